// kv_ssi_link.h: the end of the marching resolution: loose trace points
// paired into two-point psegs, psegs sorted by the sides of the parameter
// boxes they run along (seams of closed surfaces onto one side) and joined
// where they continue each other; and the predicates pairing uses.
//
// Sides of a parameter box: 0 v minimum, 1 u maximum, 2 v maximum, 3 u
// minimum, -1 none.  Statuses: 0, KV_BISP_HEAP (kv_bisp.h) when the heap
// fails, else the code of the routine that failed.
#pragma once

#include <cstdint>

#include "kv/intersect/ssi/kv_ssi_types.h"

// Normalises both tangents in place; with c = unit(Q - P): *cp = TP . c,
// *cq = TQ . c, *cpq = TP . TQ.  0, or 1, 2, 3 when P's tangent, Q's
// tangent or the chord is shorter than ten machine epsilons (the cosines
// are then unset).
int kv_ssi_chord_cosines(KV_SSI_TPT* P, KV_SSI_TPT* Q, double* cp, double* cq, double* cpq);
// Whether P and Q lie on one iso-line of surface A (side 0) or B (side 1)
// in coordinate w (0 u, 1 v) along which the other surface agrees: 0 not
// on one line (|wP - wQ| >= 0.001 |oP - oQ|, o the other coordinate; in a
// closed direction wP and wQ at the two ends of the domain are one line) or
// the line's middle is farther than the distance tolerance from the other
// surface; else 1 when both points run along the line from P towards Q
// (their o directions within 0.001 of the sign of oQ - oP), -1 otherwise.
// 0 with *error set when the projection fails.
int kv_ssi_iso_link_side(KV_SURFACE* A, KV_SURFACE* B, const KV_SSI_TPT* P, const KV_SSI_TPT* Q,
                         int side, int coordinate, int* error);
// Per surface: the u-line answer, else the v-line answer doubled (codes
// +-1, +-2, 0); combined: A negative -1 when B <= 0, A positive 1 when B
// >= 0, else 0; A zero the sign of B.
int kv_ssi_iso_link(KV_SURFACE* A, KV_SURFACE* B, const KV_SSI_TPT* P, const KV_SSI_TPT* Q,
                    int* codeA, int* codeB, int* error);
// The nearest point of the pool with the code sign opposite to P's such
// that, E and F being the entry and exit of the two, both tangents have a
// positive cosine (above the square root of machine epsilon: a chord
// square to them within rounding is abreast) with the chord from E to F
// and P lies ahead along its own tangent; null when none.  Tangents of the points tried come out
// normalised.
KV_SSI_TPT* kv_ssi_nearest_partner(KV_SSI_TPT* P, KV_SSI_TPT* pool);

// Pairs each loose start of work->pts with its nearest partner ahead into
// a two-point pseg of res->pseg0, whatever the two points' types (so a side
// of one surface lying on the other, whose points all carry +-2, is traced):
// along a shared iso-line of both surfaces, or along an iso-line of one
// surface on which the other lies, both tangents running along it within
// the angle tolerance; or, when either point is a crossing, when the three
// cosines of the chord exceed 0.5 (then filed under the patch pair of their
// midpoint).  A point typed at a surface side counts as a crossing when it
// lies on no side of an open direction (only on seams).  First each loose
// point on the seam of a closed surface takes the seam's value on the side
// its curve runs into (a start) or comes from (an end), and one typed at a
// side only for running along seams (across none) becomes an ordinary
// start or end.  Unpaired points stay in work->pts on every path.  Stops at
// the first non-zero *status.
void kv_ssi_link_loose_pts(KV_SSI_WORK* work, KV_XSS_HEADER* res, int* status);
// Files P and Q under the patch pair holding their midpoint (from the apex
// of their tangent lines when it exists) and re-anchors both there.
void kv_ssi_join_home(KV_SSI_TPT* P, KV_SSI_TPT* Q, KV_SSI_WORK* work, int* status);

// Regroups res->pseg0: psegs by (side on A, side on B) in the order (0, 0),
// (0, 1), .. (-1, -1), psegs along the seam of a closed direction snapped
// to side 0 or 3, and those of one group that continue each other joined.
// When a side search fails, the psegs taken so far are released.
void kv_ssi_tidy_psegs(KV_SSI_WORK* work, KV_XSS_HEADER* res, int* status);
// The side of each surface's box along which every step of the pseg runs
// (steps on the u-maximum side of a surface closed in u count as on side 3,
// likewise v), -1 none.
void kv_ssi_seg_on_box_side(KV_SURFACE* srfA, KV_SURFACE* srfB, KV_XSS_PSEG* pseg, int* sideA,
                            int* sideB, int* status);
// The side along which the step from P to its successor S runs on each
// surface (within 0.001 of the domain's width, the surface point on the
// side within the distance tolerance); P's direction code is set on each
// surface that has one.
void kv_ssi_tpt_sides(KV_SURFACE* srfA, KV_SURFACE* srfB, KV_SSI_TPT* P, KV_SSI_TPT* S,
                      int* sideA, int* sideB, int* status);
// Puts every point of the pseg exactly on side `side` of surface A
// (surface 0) or B (1), and moves an owning pair's patch of that surface
// to the span on the side.  0; -1 when the heap fails (points done so far
// stay moved).
int kv_ssi_seg_snap_side(KV_SSI_WORK* work, KV_XSS_PSEG* pseg, int surface, int side);
// 1 when X's last point and Y's first are one vertex (same V_id, tan 0,
// place, tangent, both (u, v)), 2 when Y's last and X's first are, else 0.
int kv_ssi_pseg_joins(const KV_XSS_PSEG* X, const KV_XSS_PSEG* Y);
// Joins into pseg every member of *ring that continues it, until none
// does; joined members leave the ring and are freed.
void kv_ssi_merge_psegs(KV_XSS_PSEG* pseg, KV_XSS_PSEG** ring);
