// kv_xff_util.h: small operations the face-face driver and the shell
// boolean steps share: turning a segment or a face-pair set around (A and
// B exchanged), face points and normals with the face's orientation
// applied, curve directions, and the segment at the end of an entry.
#pragma once

#include "kv/intersect/face/kv_xff_types.h"

// Exchanges the A and B fields of the segment (ids, uv, duv, orientation
// flags, edges, edge parameters, contact codes) and negates stype; with
// negate set tan, duvA and duvB are negated too (after the exchange).
void kv_te_seg_swap(KV_TE_SEG* seg, int negate);
// Exchanges faceA and faceB and turns every segment with negate 1.
void kv_fpseg_set_swap(KV_FPSEG_SET* set);

// Point, partials and unit normal of the face's surface at (u, v), the
// normal negated when the face's flipnorm is set.  -1 for a null face,
// else the evaluator's result (negative on failure).
int kv_face_eval_nrm(double u, double v, KV_FACE* face, double* P, double* Su, double* Sv,
                     double* N);
// kv_face_eval_nrm without the partials.
int kv_face_pt_nrm(double u, double v, KV_FACE* face, double* P, double* N);
// The unit normal from a second-order evaluation, valid where the first
// partials are parallel (a pole); the caller's grid (P, Pu, Pv, Puu, Puv,
// Pvv) is filled.  Negated with flipnorm.  1, or 0 for a failure or a null
// face.
int kv_face_nrm_d2(const double* uv, KV_FACE* face, KV_SPOINT* grid, double* N);
// First derivative of the curve at t, negated when rev is set; the
// evaluator's result (negative on failure).
int kv_crv_dir(int rev, double t, KV_OB* crv, double* D);
// The unit direction of a straight curve, a single span of degree one with
// positive weights, read from its two control points (dim coordinates);
// the same at every parameter.  0 for any other curve or coincident ends.
int kv_crv_line_dir(KV_OB* crv, double* T);
// A plain straight curve (one polynomial span of degree one, 1 to 3
// coordinates, no procedural form, not periodic) evaluated at t in its
// domain with the evaluator's own arithmetic: the point and, where D1 is
// given, the first derivative, the same bits the evaluator gives.  0 for
// any other curve or a t outside the domain (nothing written): evaluate
// it the usual way.
int kv_crv_line_eval(KV_OB* crv, double t, double* P, double* D1);

// The segment of the set at an entry's end: V_idA = vid, stype of the
// given sign (-1 an entry's start, +1 its end) and tan within the angle
// tolerance of the unit direction dir (tan . dir > 1 - sin(angle tol));
// of those the best aligned, the first on equal dots.  Null when none.
KV_TE_SEG* kv_fpseg_find_end(int vid, int sign, const double* dir, KV_FPSEG_SET* set);
