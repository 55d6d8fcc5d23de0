// Opening, validating, loading and releasing the network files.
#include <string.h>

#include "astrada/route.h"
#include "engine/error_text.h"
#include "engine/messages.h"
#include "network/header_line.h"
#include "network/network_extras.h"
#include "network/record_reader.h"
#include "platform/memory.h"
#include "search/snap_grid.h"

namespace {

constexpr size_t kVertexRecordSize = 14;
constexpr size_t kEdgeRecordSize = 17;

// Takes the handle by value: a reference to a packed member would not be aligned.
FILE* close_file(FILE* file) {
    if (file) fclose(file);
    return nullptr;
}

}  // namespace

bool CRoute::GetFileNames(char* name) {
    using astrada::HeaderLine;
    namespace msg = astrada::msg;

    // The edge file's name replaces the second-to-last byte; a shorter name
    // has none, so it names no pair of files.
    const size_t length = strlen(name);
    if (length < 2) {
        astrada::set_error_with_name(errorText, msg::kVertexFileUnreadable, name);
        return false;
    }

    vertexFile = fopen(name, "rb");
    if (!vertexFile) {
        astrada::set_error_with_name(errorText, msg::kVertexFileUnreadable, name);
        return false;
    }
    HeaderLine header = astrada::read_header_line(vertexFile, "CRVD1");
    if (header != HeaderLine::Valid) {
        astrada::set_error_with_name(
            errorText, header == HeaderLine::Unreadable ? msg::kVertexFileUnreadable : msg::kNotANetworkFile, name);
        vertexFile = close_file(vertexFile);
        return false;
    }

    name[length - 2] = 'b';  // stays in the host's buffer whatever follows
    edgeFile = fopen(name, "rb");
    if (!edgeFile) {
        astrada::set_error_with_name(errorText, msg::kEdgeFileUnreadable, name);
        vertexFile = close_file(vertexFile);
        return false;
    }
    header = astrada::read_header_line(edgeFile, "CRBD1");
    if (header != HeaderLine::Valid) {
        astrada::set_error_with_name(
            errorText, header == HeaderLine::Unreadable ? msg::kEdgeFileUnreadable : msg::kNotANetworkFile, name);
        vertexFile = close_file(vertexFile);
        edgeFile = close_file(edgeFile);
        return false;
    }
    return true;
}

namespace {

// Reads one edge record into out, linked to the record after it.
inline void decode_edge(const uint8_t* e, edge& out) {
    using astrada::le16;
    using astrada::le32s;
    out.segment = le32s(e);
    out.length = le16(e + 4);
    out.roadClass = e[6];
    out.from = le32s(e + 7);
    out.to = le32s(e + 11);
    out.enabled = e[15];
    out.weight = 0.0;
    out.next = &out + 1;
}

// Reads up to count edge records into block; returns how many were read and
// ends the list after the last one.
uint32_t read_edges(astrada::RecordReader& edge_records, edge* block, uint32_t count) {
    uint32_t filled = 0;
    for (const uint8_t* e; filled < count && (e = edge_records.next(kEdgeRecordSize)); ++filled) {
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
    using astrada::le16;
    using astrada::le32;
    using astrada::le32s;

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
        const uint8_t* r = vertex_records.next(kVertexRecordSize);
        if (!r) {
            astrada::set_error(route.errorText, msg::kDataUnreadable);
            loaded = false;
            break;
        }
        vertex& v = vertices[read];
        v.x = le32s(r);
        v.y = le32s(r + 4);
        v.id = le32(r + 8);
        const uint16_t edge_count = le16(r + 12);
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
    if (loaded && extras) extras->grid = astrada::build_snap_grid(vertices, count);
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
