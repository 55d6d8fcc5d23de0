// Opening a pair of network files: the vertex file by the name given, its
// header line, then the edge file, named by replacing the second-to-last
// byte of the name with 'b', and its header line. CRoute's Init and the
// shared network's open both go this way, so that they accept the same
// pairs; each turns the failures into messages of its own.
#ifndef ASTRADA_NETWORK_NETWORK_FILES_H
#define ASTRADA_NETWORK_NETWORK_FILES_H

#include <stdint.h>
#include <stdio.h>

namespace astrada {

enum class OpenFailure {
    None,
    NameTooShort,      // no second-to-last byte to replace
    VertexOpen,        // the vertex file cannot be opened
    VertexUnreadable,  // not one byte of its header line can be read
    VertexMagic,       // "CRVD1" is not in its header line
    EdgeOpen,
    EdgeUnreadable,
    EdgeMagic,  // "CRBD1" is not in its header line
};

// On success both files are open, each at the first byte after its header
// line. The edge file's name is written into `name` itself once the vertex
// file's header line is found valid, and stays there whatever follows. On
// failure no file is left open and both handles are null.
OpenFailure open_network_files(char* name, FILE** vertex_file, FILE** edge_file);

// What is left of a file from where it stands, or UINT64_MAX when that
// cannot be told (not a regular file): counts are held against it before
// anything is obtained for them.
uint64_t bytes_left(FILE* file);

}  // namespace astrada

#endif
