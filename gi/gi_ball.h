// gi_ball.h - the rolling-ball blend between two faces: ball positions in
// planes across the spine where the faces meet (each face cut by the plane,
// the cuts offset by the radius, the offsets meeting at the centre), the
// contact rails, their extension to the faces' boundaries, refinement where
// a rail leaves its face, repair where the contact paths fold, the quintic
// cross-sections and the surface lofted through them.
#pragma once

#include "gk/gk_types.h"
#include "kv/object/kv_types.h"

struct GI_BALLSAMPLE;
struct GI_BALLBLEND;

// The section at one position into a zeroed GK curve (new arrays): 0, or a
// negative code (nothing left in the curve).
typedef int (*GI_BALL_SECTION_FUNC)(GI_BALLBLEND* blend, GI_BALLSAMPLE* sample, GK_NURB* section);

// One ball position (zeroed when made).  A position made from the rails
// alone (outside the spine's domain, or by the end extension) has only t,
// rail_t, the contacts and their (u, v), and from_rails 1: its spine_uv is
// zero, which a real spine point may also be.
struct GI_BALLSAMPLE {
    GI_BALLSAMPLE* next;
    GI_BALLSAMPLE* prev;
    KV_CURVE* cut[2];     // the plane's cut of surface A and surface B, owned
    KV_CURVE* offset[2];  // the cuts offset by the radius, owned
    KV_SURFACE* plane;    // the square section patch, owned
    double t;             // spine parameter
    double cut_t[2];      // the spine point's parameter on each cut
    double centre_t[2];   // the centre's parameter on each offset
    double rail_t[2];     // this position's parameter on each rail
    double normal[2][3];  // unit face normals N_A, N_B at the spine point
    double axis[3];       // V = unit(N_B x N_A), the plane's normal
    double spine_point[3];
    double spine_uv[2][2];
    double centre[3];
    double contact[2][3];
    double contact_uv[2][2];
    int crossing;  // 0, or 1 + the face whose contact paths cross here
    int from_rails;
};

// One blend between two faces (zeroed by its maker).
struct GI_BALLBLEND {
    GI_BALLBLEND* next;
    GI_BALLBLEND* prev;
    GI_BALL_SECTION_FUNC section;
    KV_FACE* face[2];    // the document's
    KV_CURVE* rail[2];   // contact curves on face A and face B, owned
    KV_CURVE* spine;     // owned
    double pick[2][3];   // where the faces were picked
    int side[2];         // offset side per face: 0 toward V x T, 1 away
    double radius;
    double tolerance;    // the kernel's coarse tolerance
    KV_SURFACE* result;  // the blend surface, owned until handed out
    GI_BALLSAMPLE* samples;  // increasing spine parameter
};

// ------------------------------------------------------------ positions

// Makes the spine when there is none (intersection of the faces' surfaces,
// then improved), then a position at each knot value that begins a
// non-empty span and at the spine's end; positions that fail are left out.
// 0, or the spine step's failure.
int GI_BallSampleSpine(GI_BALLBLEND* blend);
// The spine as the single intersection curve of the two surfaces (all three
// curves taken out of the intersection).  Several curves: "Select edge to
// blend." and the object chooser; the chosen one becomes the spine.  0, or
// -1 without a spine (nothing found, or the chooser cancelled).
int GI_BallSpineFromFaces(KV_SURFACE* srfA, KV_SURFACE* srfB, double fine, double tol,
                          KV_CURVE** spine, KV_CURVE** pcrvA, KV_CURVE** pcrvB);
// Appends the sample at the list's end; null is ignored.
void GI_BallAppendSample(GI_BALLBLEND* blend, GI_BALLSAMPLE* sample);
// The position at spine parameter t into *sample: 0, or -1 / a kernel code
// (nothing in *sample).  A position lost after its plane was made leaves
// its cut curves, offsets and patch in the document.
int GI_BallSampleAt(GI_BALLBLEND* blend, double t, GI_BALLSAMPLE** sample);
// The steps of GI_BallSampleAt: 0, -1 when nothing is found, or the code
// of the kernel operation that failed (the curve intersector's are
// positive).
int GI_BallSectionPlane(GI_BALLBLEND* blend, GI_BALLSAMPLE* sample);
int GI_BallSectionCurves(GI_BALLBLEND* blend, GI_BALLSAMPLE* sample);
int GI_BallOffsetCurves(GI_BALLBLEND* blend, GI_BALLSAMPLE* sample);
int GI_BallExtendSectionCurves(GI_BALLBLEND* blend, GI_BALLSAMPLE* sample);
int GI_BallCentre(GI_BALLBLEND* blend, GI_BALLSAMPLE* sample);
int GI_BallContacts(GI_BALLBLEND* blend, GI_BALLSAMPLE* sample);
// Intersects curves A and B mapped into the plane through Q with normal V
// (x along X, y along V x X): the intersector's header with each point's
// distance between the untransformed curves at its parameters; the
// intersector's status, or -2 when a copy or the header cannot be made
// (*header then null).  The header's curves are A and B themselves.
int GI_BallIntersectInPlane(const double* Q, const double* V, const double* X, KV_CURVE* A,
                            KV_CURVE* B, double tol, KV_XCC_HEADER** header);

// ------------------------------------------------------- rails and surface

// Both rails through the contacts at the positions' t (rail_t set to t):
// 0, or -1 with no rail (fewer than two positions, a failed interpolation).
int GI_BallRails(GI_BALLBLEND* blend);
// Extends the blend at an end that stops inside both faces by a position
// made from the contact paths continued to the boundaries; *added 1 when a
// position was added.  Nothing without both rails.  0, or -1.
int GI_BallExtendEnds(GI_BALLBLEND* blend, int* added);
// Face i's contact path continued beyond end j (0 start, 1 end) to the
// face's boundary: a start extension ends at the contact, an end extension
// starts there.  Null when none reaches the contact, or without the rail's
// tangent or the face's normal there.
KV_CURVE* GI_BallExtensionCurve(int i, int j, GI_BALLBLEND* blend);
// One refinement pass: a position halfway where a rail point lies inside
// its face but off it.  *inserted 1 when one was inserted.  0, -1, or the
// code of a failed insertion.
int GI_BallRefine(GI_BALLBLEND* blend, int* inserted);
// 1 when p lies on the face within sqrt(tol2) or outside its trim, 0 inside
// the trim but off the surface, -1 on failure.
int GI_BallOnFace(KV_FACE* face, const double* p, double tol2);
// A new position halfway between s and its successor: its code.
int GI_BallInsertMidSample(GI_BALLBLEND* blend, GI_BALLSAMPLE* s);
// Marks positions whose contact segments in a face's parameter plane cross
// (*found 1 when any); returns 0.
int GI_BallFindCrossings(GI_BALLBLEND* blend, int* found);
// 1 when segment PQ meets RS (touching and collinear count), else 0.
int GI_SegmentsCross(const double* P, const double* Q, const double* R, const double* S);
// Repairs every marked run short of the last position: the last repair's
// result, 0 when none.
int GI_BallRepairCrossings(GI_BALLBLEND* blend);
// Replaces the contacts from the position before first up to stop by cubic
// paths pulled onto the faces, then rebuilds the rails: 0, 1 when no repair
// can be made (nothing changed), -1 on failure.
int GI_BallRepairRun(GI_BALLBLEND* blend, GI_BALLSAMPLE* first, GI_BALLSAMPLE* stop);
// The quintic section at the position (GI_BALL_SECTION_FUNC).
int GI_BallSection(GI_BALLBLEND* blend, GI_BALLSAMPLE* sample, GK_NURB* section);
// The rolling direction W from the contacts and their normals.
void GI_BallRollDirection(const double* PA, const double* NA, const double* PB, const double* NB,
                          double* W);
// The surface's normal curvature vector at uv in direction d (N its unit
// normal): 0, or -1 with K zero.
int GI_BallNormalCurvature(KV_SURFACE* srf, const double* uv, const double* d, const double* N,
                           double* K);
// The blend surface through the sections into blend->result: 0, or -1.
int GI_BallLoft(GI_BALLBLEND* blend);
// Frees the arrays of count sections.
void GI_BallFreeSections(GK_NURB* sections, int count);

// The blend pipeline for one record: positions, rails, the end extension
// (extend 1), up to four refinement passes, the crossing repair, and the
// loft when the status is then 0.  print 1 prints "blend " first.  The
// status after the crossing step.
int GI_BallBlend(GI_BALLBLEND* blend, int print, int extend);

// Frees the positions, both rails and the spine; the list pointer cleared.
// The blend surface and the record itself stay the caller's.
void GI_BallFree(GI_BALLBLEND* blend);
// Deletes the position's patch, cuts and offsets, then the position.
void GI_BallSampleFree(GI_BALLSAMPLE* sample);
