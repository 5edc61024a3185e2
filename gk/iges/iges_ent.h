// iges_ent.h - IGES entity records and the table of entity readers.
//
// One heap block per entity: the transformation to model coordinates, the
// type's fields (one shared header space), then the variable data the
// fields point into.  One free releases it (GK_IGESR_FreeEntity).
#pragma once

#include <cstddef>

#include "gk/gk_types.h"
#include "gk/iges/igesr.h"

// 100 circular arc, in the plane z = zt of its own coordinates,
// counter-clockwise from start to end.
struct GK_IGES_ARC {
    double center[2];
    double start[2];
    double end[2];
    double zt;
};

// 102 composite curve.
struct GK_IGES_COMPOSITE {
    int count;
    int* members;  // count DE pointers, in order
};

// 104 conic arc: A x^2 + B x y + C y^2 + D x + E y + F = 0 in z = zt.
struct GK_IGES_CONIC {
    double coefficient[6];
    double start[2];
    double end[2];
    double zt;
};

// 106 copious data: points (forms 1, 2, 3) or a degree-1 curve (11, 12, 63).
struct GK_IGES_COPIOUS {
    int count;
    double* points;   // count points of dim reals
    double* vectors;  // form 3 only
    GK_NURB* curve;   // curve forms only
};

// 110 line.
struct GK_IGES_LINE {
    double start[3];
    double end[3];
};

// 112 parametric spline curve, 126 rational B-spline curve.
struct GK_IGES_CURVE {
    GK_NURB* curve;
};

// 116 point (the display symbol is not kept).
struct GK_IGES_POINT {
    double point[3];
};

// 123 direction, as read.
struct GK_IGES_DIRECTION {
    double direction[3];
};

// 124 transformation matrix: rows R11 R12 R13 T1, R21 .. T2, R31 .. T3 and
// 0 0 0 1.  cut_short is 1 when the list ended before its twelfth value
// (the entries not given are the identity's); such a matrix is never
// applied to the entities that name it.
struct GK_IGES_MATRIX {
    GK_XFORM matrix;
    int cut_short;
};

// 130 offset curve.
struct GK_IGES_OFFSET_CURVE {
    int base_curve;
    int offset_type;
    int function;
    int function_coordinate;
    int taper_type;
    double d1, d2, td1, td2, t1, t2;
    double normal[3];
};

struct GK_IGES_ENTITY {
    GK_XFORM xform;  // entity to model coordinates, the identity unless the entry names a matrix
    union {
        GK_IGES_ARC arc;                    // 100
        GK_IGES_COMPOSITE composite;        // 102
        GK_IGES_CONIC conic;                // 104
        GK_IGES_COPIOUS copious;            // 106
        GK_IGES_LINE line;                  // 110
        GK_IGES_CURVE spline;               // 112
        GK_IGES_POINT point;                // 116
        GK_IGES_DIRECTION direction;        // 123
        GK_IGES_MATRIX matrix;              // 124
        GK_IGES_CURVE bspline;              // 126
        GK_IGES_OFFSET_CURVE offset_curve;  // 130
    };
};

// One zeroed block: the record (xform the identity) followed by `extra`
// bytes of zeroed variable data, whose start goes to *ppExtra (may be null
// when extra is 0).  The block is attached to pDE->entity at once.  Null,
// with "MallocEntity: out of memory" reported, when the heap fails.
GK_IGES_ENTITY* MallocEntity(GK_IGES_DE* pDE, size_t extra, void** ppExtra);

// A DE pointer names an entry: positive, odd and DE_count > pointer / 2.
bool GK_IGES_IsValidDEPointer(const GK_IGESR_FILE* pIGESRfile, int DE_Pointer);

// Reads the parameters after the entity type (and its delimiter) with the
// reader of the entry's type.  GK_NOT_SUPPORTED for type 0, for a type of
// the table whose reader is not there, and for every other type from 101
// to 999; GK_ILLEGAL_INPUT for any other type; else the reader's result.
int GK_IGES_ReadEntityParameters(GK_IGESR_FILE* pIGESRfile, GK_IGES_DE* pDE);
