// mesh_stl.h - the STL writer: triangles to a binary or ASCII STL file.
//
// Binary layout (little-endian, written byte by byte): an 80-byte header
// ("Gorsk Binary STL ( <build date> )", CR LF, blanks, LF at byte 78, CR at
// byte 79), the unsigned 32-bit facet count (patched by GK_STL_End), then 50
// bytes per facet: normal, vertex 0, 1, 2 as single-precision floats, and a
// zero 16-bit attribute word.  ASCII: "solid OBJECT", seven lines per facet
// with every number as "%.6e" in the C locale, "endsolid OBJECT"; each line
// ends in CR LF, written as such.
//
// The writer owns no file: the caller opens it ("wb", or "w" for ASCII) and
// closes it after GK_STL_End.  A binary file must be seekable.
#pragma once

#include <cstdio>

#include "gk/gk_types.h"

struct GK_STL_FILE {
    FILE* pFile;
    int binary;       // 1 binary, 0 ASCII
    int facet_count;  // facets written in full so far
    int has_xform;    // 1: xform is applied to every vertex
    GK_XFORM xform;   // the given transform, or the identity
};

// Clears the record and starts the file.  xform (16 doubles, row by row) is
// required when has_xform is set.  0; -2 when the start cannot be written;
// GK_ILLEGAL_INPUT.
int GK_STL_Begin(int binary, FILE* pFile, int has_xform, const double* xform,
                 GK_STL_FILE* pSTLFile);
// Writes one facet with the unit normal of its vertex order after the
// transform (binary: a normalised cross product of two edges; ASCII:
// GK_NormalTo3Points; zero for a triangle of coincident or exactly
// collinear points, which is still written) and counts it once it is
// written in full.  0; -1 when a write
// fails; GK_ILLEGAL_INPUT.
int GK_STL_AddFacet(const double* P0, const double* P1, const double* P2, GK_STL_FILE* pSTLFile);
// Writes count facets, triangle t of vertices points + 3 * triangles[3t ..
// 3t + 2], as GK_STL_AddFacet would; binary facets go to the stream in
// blocks of at least 64 KB, and after a short write facet_count holds the
// facets written in full.  0; -1 when a write fails; GK_ILLEGAL_INPUT.
int GK_STL_AddFacets(const double* points, const int* triangles, int count,
                     GK_STL_FILE* pSTLFile);
// Finishes the file: binary, patches the facet count; ASCII, the last line.
// Flushes, so that a failed write is seen here at the latest.  0;
// GK_UNABLE_TO_WRITE or GK_UNABLE_TO_SEEK (a binary file on a stream that
// cannot seek); GK_ILLEGAL_INPUT.  The stream stays open.
int GK_STL_End(GK_STL_FILE* pSTLFile);

// value as 4 bytes, least significant first.  0; -1 on a short write.
int GK_STL_WriteInt(unsigned int value, FILE* pFile);
// Each value rounded to a float, 4 bytes each, least significant first.
// 0; -1 at the first short write.
int GK_STL_WriteFloats(const double* values, int count, FILE* pFile);

// Test hook: 0 keeps the binary batch entry on its 128-bit path even where
// 256-bit vectors are available (the bytes are the same either way).
// Returns the previous setting.
int GK_STL_Wide(int on);
