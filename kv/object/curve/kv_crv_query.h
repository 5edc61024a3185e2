// kv_crv_query.h: questions about one-parameter objects and their control
// data: closure and periodicity, clamped ends, Bezier form, ends and
// parameters, likeness, planarity, degenerate shapes, knot steps.
#pragma once

#include "kv/object/kv_types.h"

// 2 periodic control data, 1 closed (start and end points meet within dtol,
// or relative to their size when dtol <= 0), 0 open (also for an object
// without dimension or domain).
int kv_q_closed(KV_OB* ob, double ptol, double dtol);

// The periodic part of that test for a spline of degree above 1: 1 when the
// control data wrap around (points within dtol, knot intervals within ptol).
int kv_bs_periodic_data(KV_SPLINE* bs, double ptol, double dtol);

// 1 when the end knot (end 1) or start knot (end 0) has full multiplicity;
// always 1 for degree 1; 0 for null.
int kv_bs_end_clamped(KV_SPLINE* bs, int end);
int kv_bs_clamped(KV_SPLINE* bs);
// 1 when the spline is one Bezier span (power bases never are).
int kv_bs_is_bezier(KV_SPLINE* bs);

// Ends and parameters ------------------------------------------------------------

// 1 when the start of bs0 and the end of the last member meet (squared
// distance at most kv_tol_tiny), else 0 (also for null).
int kv_crv_is_closed(KV_CURVE* crv);
// The same for the spline's own ends.
int kv_bs_is_closed(KV_SPLINE* bs);
// -1 (t = start knot) when p lies within tol of the curve's start, 1 (t =
// end knot) within tol of its end, else 0; the start is tested first.
int kv_crv_pt_at_end(const double* p, KV_CURVE* crv, double tol, double* t);
// -1 within kv_tol_rel of t0, 1 of t1, else 0; -2 for null.
int kv_bs_t_at_end(KV_SPLINE* bs, double t);
// 1 when a knot from node0 on lies within kv_tol_rel of t.
int kv_bs_t_is_knot(double t, KV_SPLINE* bs);

// Likeness -------------------------------------------------------------------------

// 1 the same curve in the same direction, -1 reversed, 0 not (also stored in
// *dir): equal dim, n, m and rat; control points within tol (sum of the
// coordinate differences) and knot intervals within kv_tol_rel.
int kv_bs_same_crv(KV_SPLINE* a, KV_SPLINE* b, double tol, int* dir);
// 1 when m, n and rat agree and the knots from node0 on agree within
// kv_tol_rel.
int kv_bs_knots_equal(KV_SPLINE* a, KV_SPLINE* b);
// 1 when a's last (a_end != 0) or first control point and b's last or first
// lie within distance tol.
int kv_bs_ends_meet(KV_SPLINE* a, KV_SPLINE* b, double tol, int a_end, int b_end);
// 1 when two one-span splines have the same control points within distance
// tol, b forwards (dir 1) or backwards; rational pairs may differ by a
// reparametrisation of the weights.
int kv_bez_same(KV_SPLINE* a, KV_SPLINE* b, double tol, int dir);
// 1 when the segment from p along d1 (ending at r) and the line through s
// along d2 lie on one line within tol.
int kv_lines_coincide(const double* p, const double* d1, const double* r, const double* s,
                      const double* d2, double tol, int dim);

// Planarity ------------------------------------------------------------------------

// 1 when q lies within kv_tol_dist of the line through p and r (*same 0), or
// when p and r are closer than kv_tol_dist (*same 1); else 0.
int kv_pts_collinear(const double* p, const double* q, const double* r, int dim, int* same);
// 1 planar with unit normal n (3 doubles), -1 all control points on a line,
// 0 not planar.  A closed curve whose area along n is positive gets -n.
int kv_crv_plane_normal(KV_CURVE* crv, double* n);
// The same for one spline; -2 when a later control point coincides with the
// first before a plane is found.
int kv_bs_plane_normal(KV_SPLINE* bs, double* n);
// 1 when every control point lies in the plane through q with normal n.
int kv_crv_in_plane(KV_CURVE* crv, const double* q, const double* n);
int kv_bs_in_plane(KV_SPLINE* bs, const double* q, const double* n);
// 1 when both curves lie in one plane, its unit normal in n.
int kv_crvs_coplanar(KV_CURVE* a, KV_CURVE* b, double* n);
// 1 with unit normal n when segments p-q and r-s lie in one plane; 0 when
// not; -1 all four on one line; -2 both segments shorter than kv_tol_dist.
int kv_segs_plane(const double* p, const double* q, const double* r, const double* s, double* n);
// 1 when |(p - q) . n| < kv_tol_dist (3-D).
int kv_pt_in_plane(const double* p, const double* q, const double* n);
// 1 when the four points lie in one plane (a degenerate p, q, r counts).
int kv_4pts_coplanar(const double* p, const double* q, const double* r, const double* s);

// Degenerate shapes ----------------------------------------------------------------

// 0 proper triangle, 1 flat (the widest angle within `angle` of pi), 2 one
// side short (x^2 L >= S for the smallest and largest squared sides), 3 all
// sides short (L <= x^2).
int kv_tri_shape(const double* p, const double* q, const double* r, double angle, double x,
                 int dim);
// 1 with the unit normal (q - p) x (s - p) at corner p; 3 when a side at p
// is negligible and the other three points make a proper triangle (n its
// normal); 0 degenerate.
int kv_quad_corner_normal(const double* p, const double* q, const double* r, const double* s,
                          double* n);
// 4 proper quadrilateral, 3 a triangle, 0 degenerate or not flat enough.
int kv_quad_class(const double* p, const double* q, const double* r, const double* s);

// Cursor ---------------------------------------------------------------------------

// Moves the cursor to the next distinct knot (dir 1, onto the last node of
// its run) or the previous one (dir -1, onto the last node of that run, the
// start of the span before): 1, or 0 when the list ends first (the cursor
// then rests on the end node) or dir is neither.
int kv_bs_step_knot(KV_SPLINE* bs, int dir);

// Continuity --------------------------------------------------------------------

// 1 when the curve is tangent-continuous at the cursor's knot: always when
// its multiplicity is below the degree, else by kv_is_g1_at; the cursor is
// restored.  1 for null.
int kv_bs_g1_at_node(KV_SPLINE* bs);
// 1 when a's end meets b's start and the curve turns there by less than the
// angle tolerance (control legs at clamped ends, unit tangents otherwise).
int kv_bs_meet_g1(KV_SPLINE* a, KV_SPLINE* b);
// The curve's start (end 0) or end (1) point: 0, or -1.
int kv_get_end_pt(KV_CURVE* crv, int end, double* P);
// 1 with the parameter in *t when p lies within tol of the curve (its ends
// tested first), else 0; *flag (starts 0) 1 when the search skipped a span.
int kv_crv_pt_on(const double* p, KV_CURVE* crv, double tol, double* t, int* flag);
