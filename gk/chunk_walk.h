// chunk_walk.h - a reader of the whole native geometry file driven by the
// typecode table: it checks the file start, skips the comment, and walks
// every chunk, descending into containers, mixed chunks and kernel-object
// containers by their kind, checking CRC-checked bodies and string counts,
// and skipping everything else by its length.
//
// It trusts nothing in the file: every chunk must lie inside its container
// (or the file), nesting is bounded, and nothing is allocated from a size
// read from the file.  Readers of particular chunks follow the same rules;
// the walker is also what the tests and the fuzz target read files with.
#pragma once

#include <cstdio>

#include "gk/typecode.h"

// Containers nest at most this deep below the top level (depth 0).
constexpr int GK_IO_MAX_DEPTH = 32;

// Called for every chunk once its header is read, before its content; the
// end marker of a container is reported too.  A nonzero result stops the
// walk and becomes its result.
typedef int (*GK_IO_WALK_FUNC)(void* user, int depth, const GK_IO_HEADER* header,
                               GK_TCODE_KIND kind);

// Walks the chunks from the current position to the end of the file.
// GK_SUCCESS when the file ends at a chunk boundary (or inside a typecode,
// the normal end); otherwise the first failure: GK_UNEXPECTED_VALUE for a
// chunk that does not fit its container, a bad string count, a short
// kernel-object or mixed chunk, or nesting too deep; GK_CRC_FAILED;
// GK_UNABLE_TO_READ when the file ends inside a chunk; GK_UNABLE_TO_SEEK.
int GK_IO_WalkChunks(FILE* file, GK_IO_WALK_FUNC visit, void* user);

// GK_IO_ReadFileHeader (comment skipped), then GK_IO_WalkChunks.  version
// may be null.
int GK_IO_WalkFile(FILE* file, GK_IO_WALK_FUNC visit, void* user, int* version);
