// gk_types.h - records, return codes and constants shared by the whole GK
// geometry library and by every caller of it (the bridge, the commands, the
// file code).  Plain records only: the functions that work on them live in
// the headers named after their source files (nurb.h, nurb_ev.h, ...).
//
// Storage conventions, relied on everywhere:
//  - A control vertex (CV) has cvdim = dim + is_rat doubles; a rational CV is
//    homogeneous {w*x, w*y, w*z, w}.
//  - A knot vector omits the two textbook end knots: order + cv_count - 2
//    non-decreasing values.  Span i (0 <= i <= cv_count - order) runs over
//    [knot[order-2+i], knot[order-1+i]], uses cv[i .. i+order-1] and
//    knot[i .. i+2*order-3]; the domain is [knot[order-2], knot[cv_count-1]].
//  - In a GK_NURBSRF the CV (i, j) starts at cv + (i*cv_count[1] + j)*cvdim
//    (the v index runs fastest).
//  - A GK_XFORM acts on column vectors (x, y, z, 1); the translation is
//    column 3; A*B applies B first.
#pragma once

#include <cstddef>
#include <cstdio>

static_assert(sizeof(int) == 4, "GK records use 32-bit int fields");

// ---------------------------------------------------------------- codes
// Every GK function returns GK_SUCCESS or a negative code; many also return
// small codes of their own (documented with each function).  Only the codes
// below have names; the numbers between them are not assigned.
constexpr int GK_SUCCESS = 0;
constexpr int GK_FAILURE = -32100;
constexpr int GK_ILLEGAL_INPUT = -32101;
constexpr int GK_CANCEL = -32102;
constexpr int GK_OUT_OF_MEMORY = -32103;
constexpr int GK_ILLEGAL_KNOTS = -32110;
constexpr int GK_ILLEGAL_CVS = -32111;
constexpr int GK_ILLEGAL_NURB = -32112;
constexpr int GK_UNABLE_TO_WRITE = -32130;
constexpr int GK_UNABLE_TO_READ = -32131;
constexpr int GK_UNABLE_TO_SEEK = -32132;
constexpr int GK_END_OF_FILE = -32133;
constexpr int GK_CRC_FAILED = -32134;
constexpr int GK_UNEXPECTED_VALUE = -32135;
constexpr int GK_NOT_ASCII_FILE = -32136;
constexpr int GK_NOT_SUPPORTED = -32137;

// ----------------------------------------------------------- tolerances
// The library's two numeric tolerances: the relative tolerance (the square
// root of the double epsilon, as the library has always written it) and the
// double-precision epsilon.  Identities and degenerate cases are decided by
// exact comparisons with 0.0 and 1.0.
constexpr double GK_SQRT_EPSILON = 1.490116119385e-8;
constexpr double GK_EPSILON = 2.220446049250313e-16;
constexpr double GK_PI = 3.141592653589793;

// The largest curve or surface order the evaluators accept.  Scratch arrays
// of the span evaluators are sized by it and live on the stack; larger
// orders are refused with GK_ILLEGAL_INPUT instead of overrunning them.
constexpr int GK_MAX_ORDER = 32;

// ------------------------------------------------------------- records
// A NURBS curve.  The record owns cv and knot (C heap); the record itself
// lives wherever the caller puts it.
struct GK_NURB {
    int dim;       // >= 1: 1 scalar function, 2 plane curve, 3 space curve
    int is_rat;    // 0 or 1
    int order;     // degree + 1, >= 2
    int cv_count;  // >= order
    double* cv;    // cv_count CVs of dim + is_rat doubles
    double* knot;  // order + cv_count - 2 knots
};

// A tensor-product NURBS surface; direction 0 is u, direction 1 is v.
struct GK_NURBSRF {
    int dim;
    int is_rat;
    int order[2];
    int cv_count[2];
    double* knot[2];  // order[d] + cv_count[d] - 2 knots each
    double* cv;       // cv_count[0] x cv_count[1] CVs, v index fastest
};

// One Bezier span over [0, 1].
struct GK_BEZIER {
    int dim;
    int is_rat;
    int order;
    double* cv;  // order CVs of dim + is_rat doubles
};

// A 4x4 transform, row by row: element [r][c].
typedef double GK_XFORM[4][4];

// The arc record: the arc runs counter-clockwise about normal from start
// through mid to end.  In 2-D the third coordinates are ignored.
struct GK_Arc {
    double center[3];
    double normal[3];
    double start[3];
    double mid[3];
    double end[3];
    int dim;  // 2 or 3
};

// Primitive solids.  Each begins with its placement, which maps the
// primitive's own coordinates (axis along z, base at the origin) to world
// coordinates; a placement of all zeros means "already in world
// coordinates" and is left alone by the transform appliers.
struct GK_Torus {
    GK_XFORM xform;
    double maj_radius;    // distance of the tube's centre circle from the axis
    double min_radius;    // tube radius
    double maj_angle[2];  // revolution about z; equal values: a full turn
    double min_angle[2];  // on the tube circle, from +x towards +z
};

struct GK_Sphere {
    GK_XFORM xform;
    double radius;
    double lon_angle[2];  // revolution about z
    double lat_angle[2];  // -pi/2 south pole .. pi/2 north pole
};

struct GK_Frustrum {
    GK_XFORM xform;
    double height;            // non-zero, may be negative
    double rx[2];             // radii along x at the base [0] and the top [1]
    double ry[2];             // radii along y
    double angle[2];          // revolution about z
    double frac[2];           // part of the height covered; equal: 0 and 1
    double cut_normal[2][3];  // planes cutting a cylinder's bottom and top
};

struct GK_Block {
    GK_XFORM xform;
    double corner[8][3];  // four bottom corners, then the four above them
};

struct GK_Wedge {
    GK_XFORM xform;
    double corner[6][3];  // three bottom corners, then the three above them
};

// An extruded outline, filled by the DWG import and read by the bridge; the
// library only moves its placement.
struct GK_Slab {
    GK_XFORM xform;
    double height;
    double height2;
    int segment_count;
    int point_count;
    int segment_capacity;
    int point_capacity;
    double (*point)[2];     // the outline's 2-D points
    unsigned char* is_arc;  // one flag per segment, non-zero: an arc
};

// The material between an edge and a flat (chamfer) or round (fillet)
// profile, swept along the edge: extruded along z by a, or revolved about z
// from angle 0 to angle a (radians) when revolve is non-zero.  The plane
// normals give mitred ends of an extrusion (start plane through the
// origin, end plane through (0, 0, a)); a start z of exactly -1 and an end
// z of exactly 1 mean square ends.
struct GK_Chamfer {
    GK_XFORM xform;
    double a;
    double start_normal[3];
    double end_normal[3];
    double point[3][3];  // the corner [0] and the two side points
    int revolve;
};

struct GK_Fillet {
    GK_XFORM xform;
    double a;
    double start_normal[3];
    double end_normal[3];
    double corner[3];
    GK_NURB profile;  // the round profile, normally an arc
    int revolve;
};

// --------------------------------------------- surfaces made from curves
// Input of GK_ExtrudeNurb: the profile (2-D or 3-D) moves along Direction.
struct GK_EXTRUDE_INPUT {
    double Direction[3];
    double unused;  // callers zero it
    GK_NURB* pProfileNurb;
};

// Input of GK_RevolveNurb: the 3-D profile turns about the axis from Point0
// to Point1, counter-clockwise from start_angle to end_angle (radians).
struct GK_REVOLVE_INPUT {
    double Point0[3];
    double Point1[3];
    double start_angle;
    double end_angle;
    GK_NURB* pProfileNurb;
};

// Input of GK_SwingNurb: the 3-D profile is turned and scaled about the
// axis Point0-Point1 by the 3-D trajectory (scale 0 means 1).
struct GK_SWING_INPUT {
    double Point0[3];
    double Point1[3];
    double scale;
    GK_NURB* pProfileNurb;
    GK_NURB* pTrajectoryNurb;
};

// A frame along a sweep rail: unit axes with x_axis x y_axis = z_axis.
struct GK_RAIL_FRAME {
    double origin[3];
    double x_axis[3];
    double y_axis[3];
    double z_axis[3];
};

// ------------------------------------------------- interpolation input
// Input of GK_InterpolatePointsToNurb.  Callers clear the whole record
// before filling it; the six leading words are never read.
struct GK_CURVE_INTERP_INPUT {
    int reserved[6];
    double knot_bias;       // spacing exponent 1 - knot_bias: 0 chord, 1 uniform
    double* aCV;            // optional CV storage (dim x n); taken by the result
    double* aKnot;          // optional knot storage (n + 2); taken by the result
    double* aEndVector[2];  // vectors of end conditions 3..7 (dim doubles)
    double* aPoint;         // count points of dim doubles
    int dim;                // >= 1
    int count;              // >= 2, >= 3 when closed
    int is_closed;          // 0 open, 1 closed (clamped seam), 2 periodic
    int bKnotsAreSet;       // nonzero: the data parameters are in aKnot[2..]
    int method[2];          // end conditions 0..7 at the start and the end
};

// Input of GK_LoftNurbs and GK_RuledLoftNurbs.  Callers clear the record
// before filling it; the six leading words are never read.
struct GK_LOFT_INPUT {
    int reserved[6];
    double knot_bias;       // section spacing exponent 1 - knot_bias
    double* aCV;            // optional CV grid storage; taken by the result
    double* aKnot[2];       // optional knot storage per direction; taken
    double* aEndVector[2];  // end-condition vectors (one CV row), cubic loft
    GK_NURB** apNurb;       // the count sections, compatible curves
    int count;              // >= 2, >= 3 when closed
    int is_closed;          // 0 open, 1 closed, 2 periodic
    int bKnotsAreSet[2];    // nonzero: aKnot[d] already holds the knots
    int method[2];          // end conditions 0..7, cubic loft
};

// A plane profile of lines and circular arcs: the first point is the start,
// and each segment type consumes the points after the current point.
struct GK_POLYCRV {
    int segment_count;            // types stored in segment_type
    int point_count;              // points stored in point
    int type_capacity;            // bytes allocated for segment_type
    int point_capacity;           // points allocated for point
    double* point;                // two doubles (x, y) per point
    unsigned char* segment_type;  // one type per segment
};

// ------------------------------------------------------------- callbacks
// Printf-like output routine the application installs (its console).
typedef int (*GK_PRINT_FUNC)(const char* format, ...);

// A scalar function of one parameter with its derivative, minimised by the
// closest-point searches: negative on failure, 0 to go on, positive when the
// value is good enough to stop at once.
typedef int (*GK_EVALUATOR)(void* context, double t, double* f, double* df);

// --------------------------------------------------------- Bezier trees
// Node kinds.  Every node starts with a GK_TREE_BOX, so a child pointer can
// be looked at through its box and then converted to its own record.
constexpr int GK_TREE_INNER = 2;
constexpr int GK_TREE_SEGMENT_LEAF = 9;
constexpr int GK_TREE_SPAN_LEAF = 17;
constexpr int GK_TREE_NURB_HEADER = 1030;

struct GK_TREE_BOX {
    int type;
    double min[3];
    double max[3];  // the union of the children's boxes for inner nodes
};

struct GK_TREE_NODE {
    GK_TREE_BOX box;  // type GK_TREE_INNER (or the header's type)
    GK_TREE_BOX* left;
    GK_TREE_BOX* right;
};

// A leaf of a NURBS tree: one non-empty span as a Bezier.
struct GK_TREE_SPAN {
    GK_TREE_BOX box;  // type GK_TREE_SPAN_LEAF
    double t0, t1;    // the span's parameter interval
    double* cv;       // its Bezier CVs (inside the tree's block)
    int span;         // its span index in the curve
    void* data;       // attached by searches (a Bezier tree); freed with the tree
};

// A leaf of a Bezier tree: one equal-parameter segment of the Bezier.
struct GK_TREE_SEGMENT {
    GK_TREE_BOX box;  // type GK_TREE_SEGMENT_LEAF
    double t0, t1;    // within [0, 1]
    double* cv;
};

// The head of a NURBS tree block; its node is the root.  The block holds,
// in order: this header, the span leaves in span order, the inner nodes,
// then the spans' Bezier CVs (neighbouring spans share their joint CV).
struct GK_NURB_TREE {
    GK_TREE_NODE node;  // type GK_TREE_NURB_HEADER
    int span_count;
    GK_TREE_SPAN* leaf;   // the first span leaf
    int closed;           // GK_IsNurbClosed of the curve: 0, 1 or 2
    const GK_NURB* nurb;  // kept alive by the caller while the tree is used
};

// A Bezier tree is one block: 2^depth - 1 inner nodes (the first is the
// root), 2^depth segment leaves, then the segments' CVs.  It is addressed by
// its root node and freed with one free().
typedef GK_TREE_NODE GK_BEZIER_TREE;

// ------------------------------------------------------ chunk container
// The record of one chunk of the geometry file being written or just read
// (gk_io.h).  Owned by the caller, usually a local; nested chunks need one
// record each.  Every operation that starts a chunk or reads a chunk header
// first clears the whole record.
struct GK_IO_HEADER {
    unsigned int typecode;  // bit 31 set: a value chunk
    int length;             // data chunk: content length; value chunk: the value
    long long offset;       // writing: stream position of the length field, else 0
    FILE* file;
    int crc_on;          // nonzero: bytes written or read through the record feed crc
    unsigned short crc;  // CRC register
    // Reading: stream position just past the chunk (its content, for a data
    // chunk), so that a container's reader stops at the container's end
    // instead of eating its parent's chunks; 0 when not known.
    long long end;
};

// ------------------------------------------------------ fitting records
// The curve a fit follows: the point at t into P (dim doubles) and, when D
// is not null, the derivative into D.  Negative on failure.
typedef int (*GK_FIT_EVAL)(void* user_data, double t, double* P, double* D);
// Nonzero when point is not acceptable for target.
typedef int (*GK_FIT_TEST)(void* user_data, const double* target, const double* point);

// The record of the recursive cubic fitter (fitter.h).  Callers clear it,
// fill the fields above cv_count, and free knot and cv after use; the
// fitter allocates and grows them.  The result is a C1 cubic with double
// inner knots.
struct GK_FIT {
    int dim;
    GK_FIT_EVAL eval;
    GK_FIT_TEST out_of_tolerance;  // null: squared distance above tolerance^2
    void* user_data;               // passed to both callbacks
    double t[9];                   // current interval: t[0] start, t[4] middle, t[8] end
    double* P[3];                  // points at t[0], t[4], t[8]
    double* D[3];                  // derivatives at t[0], t[4], t[8]
    double tolerance;
    int check_count;  // extra check parameters, increasing
    const double* check_t;
    int cv_count;  // the result so far
    int capacity;  // CVs the result arrays hold
    double* knot;
    double* cv;
    int depth;              // level of the current call
    int max_depth_reached;  // deepest level reached
    int use_parameters;     // nonzero: Hermite spans, parameters as knots
};

// ------------------------------------------------------------ polylines
// A growable polyline whose points may carry a curve parameter and a unit
// tangent.  Caller-owned; the record owns its three optional arrays.
// Invariant: 0 <= count <= capacity.
struct GK_POLYLINE {
    int dim;       // coordinates per point
    int count;     // points held
    int capacity;  // points the arrays can hold
    double* t;     // parameter per point, or null
    double* P;     // dim coordinates per point, or null
    double* T;     // dim coordinates of the unit tangent per point, or null
};
