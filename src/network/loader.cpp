// Opening, validating, loading and releasing the network files.
#include <string.h>

#include "astrada/route.h"
#include "engine/error_text.h"
#include "engine/messages.h"
#include "network/header_line.h"
#include "network/record_reader.h"
#include "platform/memory.h"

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

// Fills the network of route from the two streams; false on any failure,
// with its message in errorText. The caller closes the files.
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

    bool loaded = true;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = vertex_records.next(kVertexRecordSize);
        if (!r) {
            astrada::set_error(route.errorText, msg::kDataUnreadable);
            return false;
        }
        vertex& v = vertices[i];
        v.x = le32s(r);
        v.y = le32s(r + 4);
        v.id = le32(r + 8);
        v.cost = 0.0;
        v.estimate = 0.0;
        v.prevSegment = 0;
        v.closed = 0;
        v.edges = nullptr;
        const uint16_t edge_count = le16(r + 12);
        if (edge_count == 0) continue;

        auto* block = static_cast<edge*>(astrada::mem_alloc(edge_count * sizeof(edge)));
        if (!block) {
            astrada::set_error(route.errorText, msg::kNoMemoryLoad);
            return false;
        }
        uint32_t filled = 0;
        for (; filled < edge_count; ++filled) {
            const uint8_t* e = edge_records.next(kEdgeRecordSize);
            if (!e) {
                // Loading goes on: later vertices are still read, with empty lists.
                astrada::set_error(route.errorText, msg::kDataUnreadable);
                loaded = false;
                break;
            }
            edge& out = block[filled];
            out.segment = le32s(e);
            out.length = le16(e + 4);
            out.roadClass = e[6];
            out.from = le32s(e + 7);
            out.to = le32s(e + 11);
            out.enabled = e[15];
            out.weight = 0.0;
            out.next = &block[filled + 1];
        }
        if (filled == 0) {
            astrada::mem_free(block);
            continue;
        }
        block[filled - 1].next = nullptr;
        v.edges = block;
    }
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
        for (uint32_t i = 0; i < vertexCount; ++i) astrada::mem_free(vertices[i].edges);
        astrada::shared_free(vertices);
    }
    vertices = nullptr;
    vertexCount = 0;
}
