// Opening, validating, loading and releasing the network files.
#include <string.h>

#include "astrada/route.h"
#include "common/error_text.h"
#include "common/messages.h"
#include "network/network_extras.h"
#include "network/network_files.h"
#include "network/record_reader.h"
#include "platform/memory.h"
#include "search/snap_grid.h"

namespace {

// Takes the handle by value: a reference to a packed member would not be aligned.
FILE* close_file(FILE* file) {
    if (file) fclose(file);
    return nullptr;
}

}  // namespace

bool CRoute::GetFileNames(char* name) {
    using astrada::OpenFailure;
    namespace msg = astrada::msg;

    FILE* vertex_file;
    FILE* edge_file;
    const OpenFailure failure = astrada::open_network_files(name, &vertex_file, &edge_file);
    vertexFile = vertex_file;
    edgeFile = edge_file;
    switch (failure) {
        case OpenFailure::None: return true;
        // A name shorter than two bytes has no byte to replace, so it names
        // no pair of files.
        case OpenFailure::NameTooShort:
        case OpenFailure::VertexOpen:
        case OpenFailure::VertexUnreadable:
            astrada::set_error_with_name(errorText, msg::kVertexFileUnreadable, name);
            break;
        case OpenFailure::EdgeOpen:
        case OpenFailure::EdgeUnreadable:
            astrada::set_error_with_name(errorText, msg::kEdgeFileUnreadable, name);
            break;
        case OpenFailure::VertexMagic:
        case OpenFailure::EdgeMagic: astrada::set_error_with_name(errorText, msg::kNotANetworkFile, name); break;
    }
    return false;
}

namespace {

// Reads one edge record into out, linked to the record after it.
inline void decode_edge(const uint8_t* bytes, edge& out) {
    const astrada::EdgeRecord e = astrada::decode_edge_record(bytes);
    out.segment = e.segment;
    out.length = e.length;
    out.roadClass = e.road_class;
    out.from = e.from;
    out.to = e.to;
    out.enabled = e.enabled;
    out.weight = 0.0;
    out.next = &out + 1;
}

// Reads up to count edge records into block; returns how many were read and
// ends the list after the last one.
uint32_t read_edges(astrada::RecordReader& edge_records, edge* block, uint32_t count) {
    uint32_t filled = 0;
    for (const uint8_t* e; filled < count && (e = edge_records.next(astrada::kEdgeRecordSize)); ++filled) {
        decode_edge(e, block[filled]);
    }
    if (filled) block[filled - 1].next = nullptr;
    return filled;
}

// Fills the network of route from the two streams; false on any failure,
// with its message in errorText. The caller closes the files.
//
// The vertex file is read first, then the edges of every vertex read, in one
// block for the whole network when it can be had. The result is the one of
// reading both files in step and giving each vertex a block of its own,
// which is what happens when the one block cannot be had: the same records
// filled, the same message, the same failure point.
bool read_records(CRoute& route, astrada::RecordReader& vertex_records, astrada::RecordReader& edge_records) {
    namespace msg = astrada::msg;
    using astrada::le32;

    const uint8_t* count_bytes = vertex_records.next(4);
    if (!count_bytes) {
        astrada::set_error(route.errorText, msg::kDataMissing);
        return false;
    }
    const uint32_t count = le32(count_bytes);
    // Zero-filled, so that slots a failed load leaves unfilled hold defined values.
    vertex* vertices = static_cast<vertex*>(astrada::shared_alloc(count, sizeof(vertex), true));
    if (!vertices) {
        astrada::set_error(route.errorText, msg::kNoMemoryLoad);
        return false;
    }
    route.vertexCount = count;
    route.vertices = vertices;

    // The vertex records. Until its edges are read, a slot's prevSegment
    // holds its edge count (the loader leaves it 0 in the end).
    bool loaded = true;
    uint32_t read = 0;
    uint64_t total_edges = 0;
    for (; read < count; ++read) {
        const uint8_t* r = vertex_records.next(astrada::kVertexRecordSize);
        if (!r) {
            astrada::set_error(route.errorText, msg::kDataUnreadable);
            loaded = false;
            break;
        }
        vertex& v = vertices[read];
        const astrada::VertexRecord record = astrada::decode_vertex_record(r);
        v.x = record.x;
        v.y = record.y;
        v.id = record.id;
        const uint16_t edge_count = record.edge_count;
        v.prevSegment = edge_count;
        total_edges += edge_count;
    }

    auto* extras = static_cast<astrada::NetworkExtras*>(astrada::mem_alloc(sizeof(astrada::NetworkExtras)));
    if (extras) *extras = astrada::NetworkExtras();
    astrada::header_of(vertices)->h.spare_ptr = extras;
    edge* arena = nullptr;
    if (extras && total_edges > 0 && total_edges <= SIZE_MAX / sizeof(edge)) {
        arena = static_cast<edge*>(astrada::mem_alloc(static_cast<size_t>(total_edges) * sizeof(edge)));
        extras->arena = arena;  // released as one block, if any
    }

    edge* next_block = arena;
    for (uint32_t i = 0; i < read; ++i) {
        vertex& v = vertices[i];
        const uint32_t edge_count = static_cast<uint32_t>(v.prevSegment);
        v.prevSegment = 0;
        if (edge_count == 0) continue;
        edge* block = next_block;
        if (arena) {
            next_block += edge_count;
        } else {
            block = static_cast<edge*>(astrada::mem_alloc(edge_count * sizeof(edge)));
            if (!block) {
                // Loading ends here: the later slots were never read, as far as anyone can tell.
                memset(static_cast<void*>(&vertices[i + 1]), 0, (read - i - 1) * sizeof(vertex));
                astrada::set_error(route.errorText, msg::kNoMemoryLoad);
                return false;
            }
        }
        const uint32_t filled = read_edges(edge_records, block, edge_count);
        if (filled < edge_count) {
            // Loading goes on: later vertices are still read, with empty lists.
            astrada::set_error(route.errorText, msg::kDataUnreadable);
            loaded = false;
        }
        if (filled) {
            v.edges = block;
        } else if (!arena) {
            astrada::mem_free(block);
        }
    }
    // A loaded network's coordinates never change: index them for snapping.
    if (loaded && extras) extras->grid = astrada::build_snap_grid(astrada::RecordVertices{vertices}, count);
    return loaded;
}

}  // namespace

bool CRoute::ReadRouteData() {
    astrada::RecordReader vertex_records(vertexFile);
    astrada::RecordReader edge_records(edgeFile);
    const bool loaded = read_records(*this, vertex_records, edge_records);
    vertexFile = close_file(vertexFile);
    edgeFile = close_file(edgeFile);
    return loaded;
}

void CRoute::DestroyRouteNet() {
    if (astrada::shared_unhold(vertices)) {
        astrada::NetworkExtras* extras = astrada::extras_of(vertices);
        if (extras && extras->arena) {
            astrada::mem_free(extras->arena);
        } else {
            for (uint32_t i = 0; i < vertexCount; ++i) astrada::mem_free(vertices[i].edges);
        }
        if (extras) astrada::free_snap_grid(extras->grid);
        astrada::mem_free(extras);
        astrada::shared_free(vertices);
    }
    vertices = nullptr;
    vertexCount = 0;
}
