// gi_ffb.h - ffb: a blend surface between two faces along a chain of
// boundary edges on each, swept between the chains as two rails with
// sections that leave each face tangentially and with its normal
// curvature; the five section shapes; and the end-curvature placement that
// ss shares.
#pragma once

#include "gk/gk_types.h"
#include "gk/sweep.h"
#include "kv/object/kv_types.h"

// One picked edge of a chain (zeroed when made).
struct GI_CHAINNODE {
    GI_CHAINNODE* next;
    GI_CHAINNODE* prev;
    KV_TEDGE* edge;   // the document's
    KV_FACE* face;    // the edge's owner's owner
    KV_CURVE* curve;  // working copy of the edge's 3-D curve, emptied into the chain curve
    double start;     // the edge's range within the chain curve
    double end;
    int reversed;  // 1 when the edge runs against the chain
};

struct GI_EDGECHAIN {
    GI_CHAINNODE* nodes;  // first node, in running order
    KV_CURVE* curve;      // made once the chain's picking ends
    double start;         // used range; end < start runs backwards
    double end;
    double seam;  // a closed chain restarted at the picked start: its old parameter
};

// The command's working record, zeroed at the start of every run.
struct GI_FFB {
    GI_EDGECHAIN chain[2];
    double tolerance;  // half the coarse tolerance
    double cos_limit;  // tangent test of edge joins
    int shape_type;    // index into the section table
    int end_type;
    int sweep_mode;  // 1 while the sweep calls the section functions
    GK_NURB* start_section;
    GK_NURB* end_section;
    KV_SURFACE* result;
};

// Section functions (the sweep's callback protocol): user is the GI_FFB,
// t1 and t2 the rail parameters; the section's first and last three
// control points are set in place.  The result is not used.
int GI_FfbPlanar(void* ffb, double t1, double t2, GK_NURB* section);
int GI_FfbPerpendicular(void* ffb, double t1, double t2, GK_NURB* section);
int GI_FfbChord(void* ffb, double t1, double t2, GK_NURB* section);
int GI_FfbSmooth(void* ffb, double t1, double t2, GK_NURB* section);
int GI_FfbNatural(void* ffb, double t1, double t2, GK_NURB* section);

// The section table by stored type (0 .. 4); null outside it.
GK_SWEEP_SECTION_FUNC GI_FfbSectionFunc(int type);

// Handlers: 1 on every way out.
int ffb();

// Per rail: the edge's point P, unit tangent T, its face surface's (u, v)
// there, unit normal N and B = T x N, and the face.  0, or -1 when a rail
// has no node, face or evaluation there (outputs of that rail unset).
int GI_FfbFrames(GI_FFB* ffb, const double* t, double (*P)[3], double (*T)[3], double (*N)[3],
                 double (*B)[3], double (*uv)[2], KV_FACE** F);
// A chain-curve parameter mapped back onto the nodes' parametrisation.
double GI_FfbSeamParam(const GI_EDGECHAIN* chain, double t);
// The node whose range holds |t|; a |t| outside every range by rounding
// gives the nearer end node; null for an empty chain.
GI_CHAINNODE* GI_FfbNodeAt(const GI_EDGECHAIN* chain, double t);
// The parameter on the node's trimmed edge for |t|.
double GI_FfbEdgeParam(const GI_CHAINNODE* node, double t);
// The surface of the face of the node at t, or null.
KV_SURFACE* GI_FfbSurfaceAt(const GI_EDGECHAIN* chain, double t);
// K = the surface's normal curvature vector at uv in direction d (N the
// unit normal): 0, or -1 with K zero when it cannot be evaluated.
int GI_FfbNormalCurvature(KV_SURFACE* srf, const double* uv, const double* d, const double* N,
                          double* K);

// Moves the third control point from the end (end 0 the domain start, 1
// its end) so that the curve's curvature vector there becomes K (across the
// leg), the first two points and every weight held; the second derivative
// gets `along` times the unit leg (from the end point to the second point)
// as its component along the leg.  The curve's own knots are used, so any
// clamped B-spline end works.  0, or -1 (curve unchanged) for a curve of
// order below 3, fewer than 3 control points, dimension other than 3,
// a zero weight, a zero first leg or a degenerate knot span.
int GI_SetEndCurvature(GK_NURB* curve, int end, const double* K, double along);

// Chains.
int GI_FfbPickEdge(KV_TEDGE** edge, const char* prompt);
int GI_FfbChainHas(const KV_TEDGE* edge, const GI_CHAINNODE* first);
int GI_FfbJoinCode(const GI_CHAINNODE* first, KV_TEDGE* edge, double T, double cos_limit);
int GI_FfbChainAdd(int code, GI_EDGECHAIN* chain, KV_TEDGE* edge);
int GI_FfbChainClosed(const GI_CHAINNODE* first, double T);
// 0, or -1 (chain curve null, nodes' copies released) when a copy fails.
int GI_FfbChainCurve(GI_EDGECHAIN* chain);
// Frees the chain's nodes and their copies and its curve.
void GI_FfbFreeChain(GI_EDGECHAIN* chain);
int GI_FfbPickChains(GI_FFB* ffb);

// Shapes and ranges.
int GI_FfbShapeEndOnRail(KV_OB* shape, int k, KV_CURVE* rail, double T, double* t);
int GI_FfbPickShapes(GI_FFB* ffb);
int GI_FfbRanges(GI_FFB* ffb);
// Restarts a closed chain curve at s so that the range runs forward to e
// (has_e 0: the whole loop); seam = s.  0, or -1 when a split fails (the
// curve then keeps what it has).
int GI_FfbRestartClosed(GI_EDGECHAIN* chain, double s, double e, int has_e);

// Build.
int GI_FfbEndSection(GI_FFB* ffb, double t1, double t2, GK_SWEEP_SECTION_FUNC func,
                     GK_NURB* section);
int GI_FfbBuild(GI_FFB* ffb);
// Frees both sections (records and arrays) and clears them.
void GI_FfbFreeSections(GI_FFB* ffb);
