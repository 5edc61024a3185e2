// iges_ent.h - IGES entity records and the table of entity readers.
//
// One heap block per entity: the transformation to model coordinates, the
// type's fields (one shared header space), then the variable data the
// fields point into.  GK_IGESR_FreeEntity releases it, with the blocks of
// their own that the parameter-curve lists of 141 and 508 entries past 16
// pointers take.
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

// 108 plane, and 190 plane surface read into the same record.
struct GK_IGES_PLANE {
    double frame[9];     // unit X axis, unit Y axis, unit normal
    double location[3];  // on the plane
    double plane[4];     // a x + b y + c z + d = 0
    int boundary;        // DE pointer of the bounding curve, or 0
    GK_NURBSRF* surface;  // a square patch about location
};

// 114 parametric spline surface, 128 rational B-spline surface.
struct GK_IGES_SURFACE {
    GK_NURBSRF* surface;
};

// 118 ruled surface.
struct GK_IGES_RULED {
    int curve1, curve2;
    int direction_flag, developable;
    int arc_length;  // 1 for form 0 (equal relative arc length), 0 for form 1
};

// 120 surface of revolution.
struct GK_IGES_REVOLUTION {
    double axis_start[3], axis_end[3];  // the axis line as stored, without its own transformation
    double start_angle, end_angle;      // radians
    int generatrix;
};

// 122 tabulated cylinder.
struct GK_IGES_TABULATED {
    double end[3];  // end point of the generatrix
    int directrix;
};

// 140 offset surface (the indicator vector is not kept).
struct GK_IGES_OFFSET_SURFACE {
    int base_surface;
    double distance;
};

// One trimming curve of a 141 boundary, a 142 curve on a surface or a 508
// loop element.
struct GK_IGES_BOUNDARY_ENTRY {
    int curve;       // DE pointer of the model-space curve, or 0
    int reversed;    // 1 when the curve runs against the boundary
    int preference;  // 0 none, 1 model space, 2 parameter space, 3 either
    int is_vertex;   // 1 when the loop element is a single vertex
    double vertex[3];
    int pcurve_count;
    int* pcurves;  // into room when at most 16, else a block of its own
    int room[16];
};

// 141 boundary.
struct GK_IGES_BOUNDARY {
    int surface;
    int count;
    GK_IGES_BOUNDARY_ENTRY* entries;
};

// 142 curve on a parametric surface.
struct GK_IGES_CURVE_ON_SURFACE {
    int surface;
    int count;  // always 0
    GK_IGES_BOUNDARY_ENTRY entry;
};

// 143 bounded surface, 144 trimmed surface, 510 face.
struct GK_IGES_TRIMMED_FACE {
    int tag;      // 143, 144 or 510
    int surface;  // DE pointer
    // 1: the first boundary is the outer one; 0: the surface's own boundary
    // bounds the face; 2: the list carries no such mark.
    int outer;
    int count;
    int* boundaries;
};

// 184 solid assembly, 514 shell.
struct GK_IGES_ASSEMBLY {
    int count;
    int* items;      // members, or faces
    int* matrices;   // 184: a 124 DE pointer or 0 per member; 514: null
    int* reversed;   // 514: 1 where the face is used against its orientation; 184: null
};

// 186 manifold solid B-rep object.
struct GK_IGES_BREP_OBJECT {
    int count;       // 1 + the voids
    int* items;      // shells, the outer one first
    int* reversed;   // 1 where the shell is used against its orientation
};

// 308 subfigure definition.
struct GK_IGES_SUBFIGURE {
    int depth;
    int count;
    int* members;
    char* name;  // terminated, or null
};

// 314 colour definition.
struct GK_IGES_COLOR {
    float red, green, blue;  // 0 to 1
    char* name;              // terminated, or null
};

// 402 associativity instance.
struct GK_IGES_ASSOCIATIVITY {
    int count;
    int* members;
};

// 408 singular subfigure instance.
struct GK_IGES_SUBFIGURE_INSTANCE {
    int definition;  // DE pointer of a 308
    double scale;
    double translation[3];
};

// 502 vertex list.
struct GK_IGES_VERTEX_LIST {
    int count;
    double* points;  // count points of 3 reals
};

// One edge of a 504 edge list; vertex indices count from 1.
struct GK_IGES_EDGE {
    int curve;
    int start_list, start_index;
    int end_list, end_index;
};

struct GK_IGES_EDGE_LIST {
    int count;
    GK_IGES_EDGE* edges;
};

// 508 loop.
struct GK_IGES_LOOP {
    int count;
    GK_IGES_BOUNDARY_ENTRY* entries;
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
        GK_IGES_PLANE plane;                // 108, 190
        GK_IGES_SURFACE spline_surface;     // 114
        GK_IGES_RULED ruled;                // 118
        GK_IGES_REVOLUTION revolution;      // 120
        GK_IGES_TABULATED tabulated;        // 122
        GK_IGES_SURFACE bspline_surface;    // 128
        GK_IGES_OFFSET_SURFACE offset_surface;   // 140
        GK_IGES_BOUNDARY boundary;               // 141
        GK_IGES_CURVE_ON_SURFACE curve_on_surface;  // 142
        GK_IGES_TRIMMED_FACE face;          // 143, 144, 510
        GK_Block block;                     // 150, 152 (placement all zero)
        GK_Frustrum frustrum;               // 154, 156, 192, 194
        GK_Sphere sphere;                   // 158, 168, 196
        GK_Torus torus;                     // 160, 198
        GK_IGES_ASSEMBLY assembly;          // 184, 514
        GK_IGES_BREP_OBJECT brep;           // 186
        GK_IGES_SUBFIGURE subfigure;        // 308
        GK_IGES_COLOR color;                // 314
        GK_IGES_ASSOCIATIVITY associativity;  // 402
        GK_IGES_SUBFIGURE_INSTANCE instance;  // 408
        GK_IGES_VERTEX_LIST vertex_list;    // 502
        GK_IGES_EDGE_LIST edge_list;        // 504
        GK_IGES_LOOP loop;                  // 508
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
