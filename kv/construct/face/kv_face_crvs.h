// kv_face_crvs.h: faces built from two or four boundary curves: the tests
// that chain the curves (which end of a curve meets a point, whether two
// curves run the same way), the surface between two opposite curves, the
// blend of two such surfaces and the two builders.  Curves are any
// one-parameter objects (splines, curves, trimmed edges), three
// coordinates; inputs are never changed.
#pragma once

#include "kv/object/kv_types.h"

// 0 when the curve's start lies within squared distance tol2 of P (P then
// becomes the curve's end), 1 when its end does (P becomes its start), -1
// otherwise or when the curve cannot be evaluated (P unchanged).  The
// start is tried first.
int kv_crv_end_meet(double* P, KV_OB* crv, double tol2);

// 1 when A and B run the same way, 0 when opposite, 2 when undecided (the
// curves too near perpendicular), -1 when an evaluation fails.  Each
// curve's start, middle and end (from the left) with unit tangents; every
// point of one takes the nearest point of the other (the end first, then
// start and middle, only a strictly nearer one replacing it) and adds the
// dot product of their tangents; of the two sums the larger in magnitude
// (A's on a tie) decides when it reaches 3 x the sine of the angle
// tolerance.
int kv_crvs_same_dir(KV_OB* A, KV_OB* B);

// The surface between P and Q: u runs over [0, 1] from P (reversed first
// when revP is set) to Q (reversed when keepQ is 0), v follows the curves
// on [0, 1].  Splines are copied and curves merged into one spline; two of
// them are made compatible and ruled.  A trimmed edge gives its parameter
// curve on its face's surface: between two edges the rail fit (flags revP
// and keepQ), between an edge and a spline the fit from the spline as free
// curve (the edge's flag set when its curve was reversed, u turned round
// when the edge is P), both at the coarse tolerance, so that the surface
// leaves each face across the edge in its tangent plane.  Null for another
// class, an edge without parameter curve or face surface, a merge,
// compatibility or fit that fails.
KV_SURFACE* kv_srf_between_crvs(KV_OB* P, KV_OB* Q, int revP, int keepQ);

// Makes S the blend of its net and T's (same layout; control points
// i = 0..m in u, j = 0..n in v): S keeps its rows j = 0, n and, for
// 1 < i < m - 1, j = 1, n - 1; T gives its columns i = 0, m and, for
// 1 < j < n - 1, i = 1, m - 1 (rows tested first, so corners are S's);
// every other point is the average of the two, weight included.  S's box,
// poles and forms recomputed.  0; -1 for null or nets that differ in
// dimension, degrees, spans or rational kind (S unchanged).
int kv_srf_coons_blend(KV_SURFACE* S, KV_SURFACE* T);

// The face spanning A and B: side (0 or 1) picks A's end where the
// boundary starts; B's direction from which of its ends meets A's (within
// the fine tolerance), else from kv_crvs_same_dir (perpendicular counting
// as opposed).  The surface, reparametrised by its net lengths, is the
// result when tangent-continuous across its span breaks, else its shell.
// 0; -1 null result pointer or curve; -2 a side other than 0 or 1, a failed
// evaluation or surface; -99 check mode rejected the result (deleted).
int kv_face_from_2crvs(int side, KV_OB* A, KV_OB* B, KV_OB** result);

// The face bounded by four curves given in any order and direction: they
// are chained from A's side end through kv_crv_end_meet; the surfaces
// between A and the opposite curve and between the other two are made
// compatible and blended (kv_srf_coons_blend).  With a trimmed edge among
// the curves the first is raised to at least bicubic and, where both have
// a single span in a direction, given the knots at a quarter, a half and
// three quarters of it, so that the blend keeps the fits' cross tangents
// away from the corners.  Result rule as above, no check-mode validation.
// 0; -1 no result pointer; -2 a null curve, a side other than 0 or 1, a
// failed evaluation or curves that do not close into a loop; -3 a side
// surface, the raise or the compatibility failed.
int kv_face_from_4crvs(int side, KV_OB* A, KV_OB* B, KV_OB* C, KV_OB* D, KV_OB** result);

// The face at distance d from a tangent-continuous object (a surface,
// face or one-face container, converted to a face copy) on the side its
// normal points to: a face with flipnorm set is offset against its
// surface's normal.  kv_face_offset with the coarse tolerance as surface
// and split tolerance.  0; -1 no result pointer; -2 null object; -3 d is
// 0 (nothing built); -4 not tangent-continuous; -5 not convertible to a
// face; -6 the offset failed or came back untrimmed; -7 the result is not
// tangent-continuous; -99 check mode rejected it.  The object is never
// changed; nothing is left behind on failure.
int kv_offset_face(KV_OB* ob, double d, KV_OB** result);
