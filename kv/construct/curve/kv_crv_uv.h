// kv_crv_uv.h: curves carried between a surface's parameter plane and model
// space by fitting cubics to tolerance: the (u, v) curve of a 3-D curve on
// a surface or face and the 3-D curve of a (u, v) curve; the mapping of a
// 3-D tangent to a parameter direction behind both; kinks, straightness and
// the parameter of a 2-D curve nearest a 3-D point.
//
// Both mappings split the source at every kink (tangents more than 3
// degrees apart), fit the pieces one after another (each starting where the
// previous result ends), bring them to one degree and join them.  Failures
// come back as codes; nothing goes through the kernel error hook.
#pragma once

#include "gk/gk_types.h"
#include "kv/object/kv_types.h"

// What the fit evaluators read: the surface, the source curve and the fit
// record (its current depth picks global or local projection).  uv is the
// seed of local projections, updated by every evaluation.
struct KV_UV_FIT_CTX {
    KV_SURFACE* srf;
    KV_OB* crv;
    GK_FIT* fit;
    double uv[2];
};

// The 2-D curve of the parameters of crv (3-D) on [t0, t1] on the surface
// of ob (a surface or a face), clamped to crv's domain.  Start and end data
// are used as given when (u, v) and (du, dv) both are; else the curve's
// point and unit tangent are mapped (from the given (u, v), or a global
// projection) and a given (du, dv) replaces the mapped one.  *out receives
// a cubic, a line when it is straight within 2e-10, or the degree-1 segment
// between the end (u, v) when the fitter makes nothing; it is the caller's
// on every code.  The fitter's code of the last piece (0 success), or -1
// with nothing made: out null, ob not a surface or face (a shell
// included), a surface or curve that is not 3-D, no domain, t0 >= t1 after
// clamping, an end or middle sample that cannot be mapped, or a kink piece
// that yields no curve.
int kv_crv_to_face_uv(KV_OB* ob, KV_OB* crv, double t0, const double* uv0, const double* duv0,
                      double t1, const double* uv1, const double* duv1, double tol, int max_depth,
                      KV_SPLINE** out);

// The 3-D curve that the 2-D curve pcrv traces on srf over [t0, t1]
// (inside pcrv's domain, t0 < t1).  Given end points and tangents replace
// the computed ones.  *out a cubic, a line when straight within tol, or
// the segment between the end points when the fitter makes nothing; the
// caller's on every code.  Without end data a two-point segment along u or
// v inside the domain gives the surface's own iso-curve between its ends
// (exact, at the same parameters; raised to degree 3, rational where the
// surface is; surfaces of degree above 3 along it are fitted).  The
// fitter's code of the last piece (0 for an iso-curve), or -1 (bad
// parameters, a zero tangent, a failed evaluation, the heap failed while
// cutting an iso-curve; nothing made).
int kv_crv_to_srf_uv(KV_OB* pcrv, KV_SURFACE* srf, double t0, const double* P0, const double* T0,
                     double t1, const double* P1, const double* T1, double tol, int max_depth,
                     KV_SPLINE** out);

// The fit evaluators (ctx a KV_UV_FIT_CTX): the (u, v) and unit (du, dv) of
// the 3-D curve's point at t (up to depth 4 Newton from the previous
// sample's (u, v) when its foot is an interior local minimum no farther
// than the seed's point and reached by a step the chord warrants, else the
// global projection; deeper, 40 local steps), and the surface point and
// unit tangent of the 2-D curve's point at t.  D may be null.  0, or -1.
int kv_uv_fit_eval(void* ctx, double t, double* P, double* D);
int kv_xyz_fit_eval(void* ctx, double t, double* P, double* D);

// The first parameter in (t0, t1) where ob (a spline or curve) turns by more
// than 3 degrees: full-multiplicity interior knots of each member and the
// junctions between members.  1 with *t, else 0 with *t = t1.
int kv_crv_find_kink(KV_OB* ob, double t0, double t1, double* t);

// 1 when every control point lies within tol of the chord from the first to
// the last and within half its length plus tol of its middle; 0 otherwise;
// -1 for null or a dimension outside 1 .. 16.
int kv_bs_is_line(KV_SPLINE* bs, double tol);

// The unit (du, dv) at the surface point of P along the 3-D unit tangent T.
// steps >= 0: (u, v) is P's projection (local search of that many steps from
// uv, global for 0) and the code is the projection's (0, or the collapsed
// side 1 .. 4); steps < 0: uv is used as given and the code tells a pole
// side it lies on (1 u min, 2 v max, 3 u max, 4 v min), else 0.  The
// derivatives are those of the first quadrant (1 .. 4) that (du, dv) points
// into; outside the domain the first quadrant's, with 5 for a degenerate
// mapping at code 0.  -1 the projection failed, -2 an evaluation failed, -3
// no quadrant fits.
int kv_srf_uv_tangent(const double* P, const double* T, KV_SURFACE* srf, int steps, double* uv,
                      double* duv);

// kv_srf_uv_tangent with steps < 0 where its answer is plain: uv well
// inside one span of a pole-free surface, the partials and the mapping not
// degenerate.  There every quadrant's derivatives agree, and the surface's
// cached span polynomials give them without the general set-up.  0 with
// duv set; -2 when this path does not serve the call (duv untouched): the
// caller then asks kv_srf_uv_tangent.
int kv_srf_uv_tangent_inside(const double* P, const double* T, KV_SURFACE* srf, const double* uv,
                             double* duv);

// Unit (du, dv) with du Su + dv Sv nearest T (least squares), the partials
// first moved to the offset surface at normal distance h (when h is not 0,
// D2 holds Suu, Suv, Svv and the partials are not degenerate).  0; 1 when
// the partials or the solve were degenerate (then the larger of Su.T and
// Sv.T alone gives the direction); -1 for a zero result.
int kv_srf_dir_to_uv(const double* T, double h, const double* Su, const double* Sv,
                     const double* const* D2, double* duv);

// The parameter on the 2-D curve pcrv of the point nearest the foot of P on
// srf, searched from *t (steps raised to 20; 0 a global search).  0 or 1 on
// success; -1 pcrv cannot be evaluated at *t, -2 P cannot be projected, -3
// the curve search failed.
int kv_pcrv_closest_param(const double* P, KV_SURFACE* srf, KV_OB* pcrv, int steps, double* t);

// The parameter curve on face's surface of bs over its whole domain
// (kv_crv_to_face_uv without end data, depth 8).  *status 1 with the curve,
// else -1 and null (also when the fitter's code is negative).
KV_SPLINE* kv_bs_face_pcrv(KV_FACE* face, KV_SPLINE* bs, double tol, int* status);
