// gk_slc.h - the SLC slice-file writer: layers of closed 2-D contours for
// rapid-prototyping machines (SLC version 2.0).
//
// Layout: ASCII keyword lines ending in CR LF ("-SLCVER 2.0", "-UNIT MM" or
// "-UNIT INCH", "-TYPE PART", "-PACKAGE name", "-EXTENTS" with six
// fixed-width numbers, "-CHORDDEV", five constant lines), the byte 0x1A,
// 256 zero bytes, the sampling table (a count byte, then per entry minimum
// z, layer thickness, line-width compensation and a zero float), then per
// layer z, the boundary count and per boundary its vertex count (n + 1),
// 0 gaps and the n + 1 (x, y) pairs, the first repeated; last a final z and
// 0xFFFFFFFF.  Binary fields are little-endian, floats IEEE single
// precision, written field by field.
//
// The writer owns no file: the caller opens a seekable stream in binary mode
// and closes it after GK_SLC_End.  Counts and extents are patched by
// seeking.  The caller clears the record before GK_SLC_Begin.
#pragma once

#include <cstdio>

#include "gk/gk_types.h"

struct GK_SLC_INFO {
    FILE* pFile;
    int units;                      // 2 millimetres; any other value inches
    char package[32];               // header package name
    double chord_deviation;         // header value and the flattener's deviation
    double min_chord;               // flattener settings, in SLC units
    double max_chord;
    double max_relative_deviation;
    int max_depth;
    float extents[6];               // min x, y, z, max x, y, z of everything written
    int extents_valid;              // set by the first boundary or layer
    long offset_extents;            // position of the "-EXTENTS" line; 0 until written
    int table_size;                 // sampling-table entries written
    long offset_table_size;         // position of the table's count byte; 0 once closed
    int boundary_count;             // boundaries of the current layer
    long offset_boundary_count;     // position of the current layer's count; 0 before
                                    // its first boundary
    int layer_open;                 // 1 once a layer was started: its count is owed
    int write_error;                // the first failed write or seek, else 0
    int point_count;                // vertices gathered for the next boundary
    int point_capacity;
    float* points;                  // (x, y) pairs, owned by the record
};

// Writes the header, the header end, the reserved block and the table's
// placeholder count.  0 (a failed write is kept in write_error).
int GK_SLC_Begin(GK_SLC_INFO* pInfo);

// Appends a sampling-table entry; only after GK_SLC_Begin and before the
// first layer, at most 254.  0 or GK_ILLEGAL_INPUT.
int GK_SLC_AddTableEntry(double min_z, double layer_thickness, double line_width_comp,
                         GK_SLC_INFO* pInfo);

// Closes the table and the previous layer (its boundary count, 0 when it
// got none) and starts a layer at z.  0; GK_ILLEGAL_INPUT for a z that is
// not finite or would not fit the extents line.
int GK_SLC_BeginLayer(double z, GK_SLC_INFO* pInfo);

// Flattens the curve into the gathering buffer (x and y of each point) and
// drops its last point: the next curve or the contour's closure repeats it.
// The flattener's result (negative on failure, GK_CANCEL, GK_OUT_OF_MEMORY).
int GK_SLC_AddCurve(const GK_NURB* pNurb, GK_SLC_INFO* pInfo);

// Writes one closed boundary of vertex_count (x, y) pairs in the current
// layer and empties the gathering buffer, also when it refuses.  0 or
// GK_ILLEGAL_INPUT (under 3 vertices, a vertex that is not finite or would
// not fit the extents line, an inconsistent layer state: nothing written).
int GK_SLC_WriteBoundary(int vertex_count, const float* aVertex, GK_SLC_INFO* pInfo);

// Closes the last layer with a final z, writes the termination, rewrites
// the extents line and frees the buffer.  0, or the first failed write or
// seek of the whole file.
int GK_SLC_End(double z, GK_SLC_INFO* pInfo);

// One stream write of count bytes.  0, GK_UNABLE_TO_WRITE on a short write
// (kept in write_error), GK_ILLEGAL_INPUT.
int GK_SLC_WriteByte(int count, const void* ptr, GK_SLC_INFO* pInfo);
// The text without its terminator.  As GK_SLC_WriteByte.
int GK_SLC_WriteString(const char* s, GK_SLC_INFO* pInfo);
// CR, then LF when the CR was written.
int GK_SLC_WriteCRLF(GK_SLC_INFO* pInfo);
// Writes the extents line (rounded outwards to hundredths) at the current
// position, or rewrites it where it was first written.
int GK_SLC_WriteExtents(GK_SLC_INFO* pInfo);
// Seeks to the absolute offset; *old_position (when given) gets the
// position it came from.  0, GK_UNABLE_TO_SEEK (kept in write_error),
// GK_ILLEGAL_INPUT.
int GK_SLC_Seek(GK_SLC_INFO* pInfo, long offset, long* old_position);
// The flattener's point callback (context is the record): appends x and y
// as floats, growing the buffer by 2500 vertices.  0 or GK_OUT_OF_MEMORY.
int GK_SLC_AddPoint(void* pInfo, double t, const double* Point);
// The flattener's finish callback: 0.
int GK_SLC_NoOp(void* pInfo);
