// kv_ply2.h: where two polynomial segments come within eps of each other:
// shared ends, overlaps, the direct routes for lines and circles and the
// general route (capsule subdivision and Newton, kv_ply2_solve.h).  Points
// go into a ring sorted by s (the parameter on segA), then t.
#pragma once

#include <cstdint>

#include "kv/eval/curve/kv_ply.h"
#include "kv/eval/locate/kv_pt_crv_ep.h"
#include "kv/object/kv_types.h"

// The request; ring is null on entry and the caller's afterwards.
struct KV_PLY2_X {
    double eps;
    KV_PLY* segA;
    KV_PLY* segB;
    KV_CCXD* ring;
};

// Segment type: 1 (a line) for an unweighted, non-procedural degree-1
// Bezier form, else the form's curve type.
int kv_ply2_types(KV_PLY* seg);

// The whole test.  *err 1 the shared-end test failed, 2 the overlap test, 3
// the solver stage; the ring keeps what was recorded.  Returns 0.
int kv_ply2_eps(KV_PLY2_X* rec, int32_t* err);
// 1 the pair meets only at a shared end (recorded as a ring of one); 0 no
// ends meet; -1 an end is shared, the rest undecided.  *err 1 a zero end
// direction, 2 making the point failed (result 0 then).
int kv_ply2_common_end(KV_PLY2_X* rec, int32_t* err);
// 1 when one segment lies along the other (a ring of its two ends); *err 1
// when making a point failed.
int kv_ply2_overlap(KV_PLY2_X* rec, int32_t* err);
// The solver stage given the four end records (each may be null).  *err 1
// direct route, 2 end records, 3 capsule search, 4 Newton, 5 making a
// point.  Returns 0.
int kv_ply2_x_eps(KV_PLY2_X* rec, KV_PTCRV* e0, KV_PTCRV* e1, KV_PTCRV* e2, KV_PTCRV* e3,
                  int32_t* err);

// 1 when a line or circle route took the pair (its points in the ring);
// *err 1 when flagging its points failed.
int kv_ply2_direct(KV_PLY2_X* rec, int32_t* err);
// Points of X against the line L (and the circle C) appended to hdr's ring,
// s on segA's form whichever is examined (swapped: X is segB's).  1 when the
// dimensions differ, 2 (circle) when C is no circular arc; else 0.
int kv_ply2_x_line(KV_SPLINE* X, KV_SPLINE* L, KV_XCC_HEADER* hdr, int swapped);
int kv_ply2_x_circle(KV_SPLINE* X, KV_SPLINE* C, KV_XCC_HEADER* hdr, int swapped);
// The points of an end record (from_A: it projects an end of A, at the
// parameter end_t, onto B).  0, or 1 when making a point failed.
int kv_ply2_end_pts(KV_PTCRV* erec, int from_A, double end_t, KV_PLY2_X* rec);

// A free-standing point (a ring of one) at (s, t), snapped to the segment
// ends within 1e-10, with its distance, knot, perpendicularity and parallel
// flags; null with *err 1 when evaluation or the heap fails.
KV_CCXD* kv_ply2_new_pt(double s, double t, KV_PLY2_X* rec, int32_t* err);
// Inserts pt in (s, t) order: 1; or merges it into a point within tol_s and
// tol_t (flags united, side codes other than -1 taken): 0, and the caller
// frees pt.
int kv_ply2_add_pt(KV_CCXD* pt, KV_PLY2_X* rec, double tol_s, double tol_t);
// From the points left by the end records: 1 they settle the pair, 0
// subdivide, -1 the segments touch only at a shared end.
int kv_ply2_precheck(KV_PLY2_X* rec);
// 0 near (within x) and tangential, 1 near and transverse, 2 apart and
// tangential, 3 apart and transverse; -1 when evaluation failed.
int kv_ply2_pt_class(KV_SPLINE* A, double s, KV_SPLINE* B, double t, double x);
void kv_ply2_set_sides(KV_PLY2_X* rec);
// Drops points farther than eps and duplicate tangential contacts; 1 when
// making a merged contact failed.
int kv_ply2_tidy(KV_PLY2_X* rec);
// Unlinks and frees pt, handing its apart codes to its neighbours.
void kv_ply2_remove_pt(KV_PLY2_X* rec, KV_CCXD* pt);

// Side of the control points of bs (the first left out for end -1, the
// last for end 1) against the plane through P with normal v: their common
// sign, 0 when mixed or one lies on it, -2 when none was tested.  A
// procedural curve answers from its own plane test.
int kv_bs_cv_side(const double* P, const double* v, KV_SPLINE* bs, int end);
