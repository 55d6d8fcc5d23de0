// The hierarchy file NAME.vd.cch beside a network: the order and the arcs of
// a hierarchy, for the network files whose contents have the fingerprint it
// names. docs/hierarchy.md gives the format. Saving writes a temporary file
// and renames it, so that the file is there whole or not at all; loading
// checks the checksum over every byte and then the hierarchy's rules before
// anything trusts it.
#ifndef ASTRADA_HIERARCHY_HIERARCHY_FILE_H
#define ASTRADA_HIERARCHY_HIERARCHY_FILE_H

#include <stddef.h>
#include <stdint.h>

#include "hierarchy/hierarchy.h"

namespace astrada {

enum class HierarchyRead { Ok, Missing, Stale, Damaged, NoMemory };

// The name of a network's hierarchy file, in storage of the library's own
// (mem_free it); null when it cannot be had.
char* hierarchy_file_name(const char* vertex_file);

// Why is set for every answer but Ok, naming the file.
HierarchyRead read_hierarchy(const char* path, const GraphView& graph, uint64_t fingerprint, Hierarchy* hierarchy,
                             char* why, size_t why_size);

// Anything but Ok comes with why (naming the file), and nothing is left
// behind.
enum class Written { Ok, NoMemory, Failed };
Written write_hierarchy(const char* path, const Hierarchy& hierarchy, uint64_t fingerprint, char* why, size_t why_size);

// The fingerprint of a pair of network files: a hash of both files' bytes.
enum class Fingerprinted { Ok, NoMemory, Unreadable };
Fingerprinted fingerprint_files(const char* vertex_file, const char* edge_file, uint64_t* fingerprint);

}  // namespace astrada

#endif
