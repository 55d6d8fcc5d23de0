#include "network/network_files.h"

#include <string.h>
#include <sys/stat.h>

#include "network/header_line.h"

namespace astrada {

OpenFailure open_network_files(char* name, FILE** vertex_file, FILE** edge_file) {
    *vertex_file = nullptr;
    *edge_file = nullptr;
    const size_t length = strlen(name);
    if (length < 2) return OpenFailure::NameTooShort;

    FILE* vf = fopen(name, "rb");
    if (!vf) return OpenFailure::VertexOpen;
    HeaderLine header = read_header_line(vf, "CRVD1");
    if (header != HeaderLine::Valid) {
        fclose(vf);
        return header == HeaderLine::Unreadable ? OpenFailure::VertexUnreadable : OpenFailure::VertexMagic;
    }

    name[length - 2] = 'b';
    FILE* ef = fopen(name, "rb");
    if (!ef) {
        fclose(vf);
        return OpenFailure::EdgeOpen;
    }
    header = read_header_line(ef, "CRBD1");
    if (header != HeaderLine::Valid) {
        fclose(vf);
        fclose(ef);
        return header == HeaderLine::Unreadable ? OpenFailure::EdgeUnreadable : OpenFailure::EdgeMagic;
    }
    *vertex_file = vf;
    *edge_file = ef;
    return OpenFailure::None;
}

uint64_t bytes_left(FILE* file) {
#if defined(_WIN32)
    struct _stati64 st;
    if (_fstati64(_fileno(file), &st) != 0 || !(st.st_mode & _S_IFREG)) return UINT64_MAX;
    const int64_t at = _ftelli64(file);
#else
    struct stat st;
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return UINT64_MAX;
    const int64_t at = ftello(file);
#endif
    if (at < 0 || at > st.st_size) return UINT64_MAX;
    return static_cast<uint64_t>(st.st_size - at);
}

}  // namespace astrada
