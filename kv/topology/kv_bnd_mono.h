// kv_bnd_mono.h: boundary loops made ready for the crossing searches: the
// joints between consecutive parameter curves closed (or bridged across a
// pole), and every parameter curve split into member splines monotone in u
// and in v.  Also the average length of a surface's iso-curves.
//
// The split keeps every curve's shape and parameters: the parts keep the
// parameters of the spline they came from.  Failures report through the
// kernel error hook: 6156 (detail 1 a joint check or a split failed, detail
// 2 a turning parameter could not be found), after 6077 and 6085 from the
// turn search.
#pragma once

#include "kv/object/kv_types.h"

// Joint codes of kv_bnd_joint.
enum : int {
    KV_JOINT_OPEN = -3,  // gap wider than the joint bound, left open
    KV_JOINT_EXACT = 0,  // the ends coincide exactly
    KV_JOINT_TINY = 1,   // gap below 10 machine epsilons, closed
    KV_JOINT_REL = 2,    // gap below 1e-10, closed
    KV_JOINT_DIST = 3,   // gap below the distance tolerance, closed
    KV_JOINT_WIDE = 10,  // wider gap, closed
    KV_JOINT_POLE = 20,  // gap across a pole, bridged by a new trimmed edge
};

// The joint from the end of te1's parameter curve to the start of te2's:
// a gap across a pole side of srf (kv_srf_uv_on_poles) is bridged by a new
// edge along the side (no 3-D curve, gcon -1, mono 1) inserted between the
// two; a gap wider in u or v than the larger of the edges' pe_tol and 1e-4
// of the domain's width in that coordinate (the surface's domain, else the
// box of both parameter curves) is left open (KV_JOINT_OPEN); any other gap
// is closed coordinate by coordinate (an axis-parallel end leg keeps its
// value, else both ends move to the midpoint) and the legs at the joint are
// snapped.  The joint code; -1 when a parameter curve is missing.
int kv_bnd_joint(KV_TEDGE* te1, KV_TEDGE* te2, KV_SURFACE* srf);
// Every joint from first to last along next (mode 1 adds the joint from
// first's predecessor, 2 the joint to last's successor, 3 both): the
// largest code; 0 when first is last; -2 as soon as one of the inner joints
// lacks a parameter curve; -1 for a null first or last; KV_JOINT_OPEN, with
// nothing changed, when an inner joint is too wide to close.
int kv_bnd_check_joints(KV_TEDGE* first, KV_TEDGE* last, KV_SURFACE* srf, int mode);
// The joints checked (mode 0), then every parameter curve from first to last
// split into monotone member splines; the edges whose splines all finished
// get mono 1.  Returns last, or null with the hook's status in *err (6156
// detail 1 with the loop unchanged when a joint is left open).
KV_TEDGE* kv_bnd_split_monotone(KV_TEDGE* first, KV_TEDGE* last, KV_SURFACE* srf, int* err);

// The first parameter after `after` (+ 1e-10) where the 2-D spline turns in
// u or v, walking its spans: a knot where the directions on its two sides
// differ, the vertex of a quadratic span, or for higher degrees the first
// root inside a span of a mixed coordinate's derivative (from the span's
// power form), where a knot of full multiplicity is then inserted.  A span
// whose Bezier polygon is mixed without such a root ends the search at its
// end knot.  Spans passed with mixed polygons are refined on the way
// (kv_bs_refine_mixed), so the curve keeps its shape but may gain knots.
// The spline's end parameter when it does not turn.  On failure `after`,
// with *err set through the hook: 6077 detail 1 after a failed refinement,
// detail 2 when a span's forms cannot be made.
double kv_bs_next_turn(KV_SPLINE* bs, double after, int* err);
// Refinement of the spans of bs in [t0, t1] whose control polygons are
// mixed: a knot at the middle of every span, then every stretch of spans
// still mixed that a span monotone in u and v follows refined the same way.
// *calls counts the calls of one refinement (the caller sets it to 0); from
// the 32nd on a call reports 6085 detail 1 (as does a failed insertion), and
// a call whose nested call failed reports 6085 detail 2.  0, or -1.
int kv_bs_refine_mixed(KV_SPLINE* bs, double t0, double t1, int* calls, int* err);
// Legs within 10 machine epsilons of axis-parallel made exactly so: the
// first leg (second point takes the first's u, else its v) and the last leg
// (second-last point takes the last's).  1 when anything changed.
int kv_bs_snap_end_legs(KV_SPLINE* bs);
// The first-leg test on bs and the last-leg test on the spline before it in
// its ring (bs itself when alone): the two sides of a cut.
int kv_bs_snap_cut_legs(KV_SPLINE* bs);

// Every edge of the loop with mono 0 split at its turns (kv_bnd_split_monotone
// on that edge); the number of edges split; the loop's 2-D box recomputed
// when anything was split.  *status set on error.
int kv_bnd_split_monotone_all(KV_BOUNDARY* bnd, int* status);
// kv_bnd_split_monotone_all over the boundaries of the face: the total
// number of edges split, 0 on error (*status set).
int kv_face_split_monotone(KV_FACE* face, int* status);

// Average length of count (at least 1) iso-curves of the surface at evenly
// spaced interior parameters of u (in_u) or v, each measured as the polygon
// through its knot intervals' ends and midpoints.  0 when none can be made.
double kv_srf_avg_iso_length(KV_SURFACE* srf, int in_u, int count);
