// gi_vrbfs.h - the rail ends and cross sections of the variable-radius
// sweep between two faces: where each rail end meets its face's outer
// boundary, the direction in which the section leaves the face there, the
// two cubic end sections, and the two-rail sweep whose stations are
// recomputed by the VRB shape mode.
#pragma once

#include "gk/gk_types.h"
#include "kv/object/kv_types.h"

// One face of the sweep with its rail.  The caller fills rail, face, flag
// and tol (after clearing the record); the end fields are filled here, per
// end k (0 the rail's start, 1 its end).
struct GI_VRBSIDE {
    KV_SPLINE* rail;  // dimension 2, in the face's parameters; the caller's
    KV_FACE* face;
    int flag;    // the side flag of the face (r for the first, s for the second)
    double tol;  // coarse tolerance

    KV_TEDGE* end_edge[2];   // outer-loop edge the end lies on, or null
    double end_param[2];     // on that edge's 3-D curve, else on the rail's image
    double end_point[2][3];  // on the edge when found, else the image's end
    double end_dir[2][3];    // unit; where the section leaves the face
    int end_kind[2];         // 0 free, 1 inside an edge, 2 at a vertex
};

// What the section callback works with (filled by GI_VrbSweep).
struct GI_VRBSECTION {
    KV_SURFACE* srf[2];   // faces' surfaces, A then B
    GK_NURB* rail[2];     // the rails' 3-D images
    double domain[2][2];  // each rail's [t0, t1]
    double angle[2][2];   // shape mode 2: [rail][end], radians
    int mode;             // shape mode 0, 1 or 2
};

// GI_LocateRailEnds(A), then (B); GI_RailEndDirections(A, B), then (B, A).
// The first non-zero result, or 0.
int GI_AnalyseRailEnds(GI_VRBSIDE* a, GI_VRBSIDE* b);
// Locates both rail ends against the face's outer loop.  0; -1 a failed
// evaluation or an edge without a 3-D curve; or the 3-D image's non-zero
// code.
int GI_LocateRailEnds(GI_VRBSIDE* side);
// The end directions of own from its end kinds, towards other's end
// points.  0 when both ends got one, else -1.
int GI_RailEndDirections(GI_VRBSIDE* own, const GI_VRBSIDE* other);
// The direction at end k from the chord to the other rail's end: the chord
// in the face's tangent plane (free), the edge's tangent turned towards the
// chord (inside an edge), or by the two edges at the vertex.  0 or -1.
int GI_FreeEndDirection(GI_VRBSIDE* side, int k, const double* chord);
int GI_EdgeEndDirection(GI_VRBSIDE* side, int k, const double* chord);
int GI_VertexEndDirection(GI_VRBSIDE* side, int k, const double* chord);

// The cubic end sections from A's end point k to B's: shape1 at the rails'
// ends, shape0 at their starts (new arrays, the caller frees both records'
// knot and cv).  B's end directions are reversed in place.  0, or -1 when
// an array cannot be made (both records then hold nothing).
int GI_EndShapes(GI_VRBSIDE* a, GI_VRBSIDE* b, GK_NURB* shape1, GK_NURB* shape0);

// The two-rail sweep of the end sections along the rails' 3-D images,
// each station recomputed by shape mode 0, 1 or 2.  surface: null for no
// surface, else a new surface into *surface.  With mode bit 0x40 of the
// VRB mode word the station curves are added to the document.  0; -1 on
// failure (empty shapes and modes above 2 included); or the conversion's
// code.  The shapes are read, not freed.
int GI_VrbSweep(GI_VRBSIDE* a, GI_VRBSIDE* b, GK_NURB* shape1, GK_NURB* shape0, int mode,
                KV_SURFACE** surface);
// The sweep's section callback (data a GI_VRBSECTION): the station's cubic
// between rail A at a and rail B at b.  0, or -1 with the station left as
// it was.
int GI_VrbSweepSection(void* data, double a, double b, GK_NURB* station);

// The chord's unit direction in the tangent plane of unit normal N, or
// the unit chord itself when it runs along N.  0, or -1 for a zero chord.
int GI_ChordInPlane(const double* chord, const double* N, double* out);
// Frees a shape's arrays and clears the record.
void GI_FreeShape(GK_NURB* shape);

// The angle from a to b (normalised first), negative when (a x b) . n < 0.
double GI_SignedAngle(const double* a, const double* b, const double* n);
// The angle between a and the unit vector u.
double GI_AngleBetween(const double* a, const double* u);
// out = unit(N x T), reversed when it points away from chord.  0, or -1
// when N and T are parallel.
int GI_CrossDirection(const double* chord, const double* N, const double* T, double* out);
