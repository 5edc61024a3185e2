// kv_conic.h: circles, circular arcs, ellipses and conic arcs as exact
// rational quadratic splines.
//
// A conic segment is a degree-2 spline with rat 1: P0 (weight 1), the
// shoulder P1 (weight w) and P2 (weight 1); w < 1 ellipse, 1 parabola,
// w > 1 hyperbola.  A circular segment of opening angle phi has
// w = cos(phi / 2).  A chain of k segments is one spline of 2k - 1 spans and
// 2k + 1 control points with double knots at the joints; each segment's
// parameter length is kv_conic_span_len, so the parameter grows roughly with
// the distance travelled.  Builders work in 3-D and keep the first d
// coordinates (d = 2 or 3).
#pragma once

#include "kv/object/kv_types.h"

// |P0 - Q| + |Q - P2| for the segment's midpoint
// Q = (1 - c)(P0 + P2) / 2 + c P1, c = w / (w + 1) (0 when w is -1).
double kv_conic_span_len(const double* P0, const double* P1, const double* P2, double w, int dim);

// Circular arc from P1 through P2 to P3.  *status: 0; 1 (null) d not 2 or 3;
// 2 (null) the points are collinear or no circle passes through them; 3 a
// segment's shoulder failed (the arc is returned all the same).
KV_SPLINE* kv_bs_arc_3pt(const double* P1, const double* P2, const double* P3, int d, int* status);
// A curve holding that arc; null unless the status is 0.
KV_CURVE* kv_crv_arc_3pt(const double* P1, const double* P2, const double* P3, int d, int* status);
// Closed circle through the three points, from P1 through P2; statuses as
// kv_bs_arc_3pt.
KV_SPLINE* kv_bs_circle_3pt(const double* P1, const double* P2, const double* P3, int d,
                            int* status);
// A curve holding that circle (its form copied); null only when the spline
// is null.
KV_CURVE* kv_crv_circle_3pt(const double* P1, const double* P2, const double* P3, int d,
                            int* status);

// Arc of radius R about P from angle a0 to a1 (radians), angle 0 on the ray
// towards S (projected into the plane normal to N in 3-D; N unused in 2-D).
// In 2-D the sweep may be negative (clockwise).  A sweep within 1e-6 / R of
// a full turn gives the closed circle.  Null when R < 1e-6, the sweep is
// too small (or negative in 3-D), or the frame cannot be built.
KV_SPLINE* kv_bs_arc(const double* P, const double* N, double R, const double* S, double a0,
                     double a1, int d);
// A chain of k conic segments (rat 1, the first d coordinates): pts holds
// 2k + 1 points of 3 coordinates (start, then shoulder and end of each
// segment), w the k shoulder weights, knots the k segment end knots after
// the start knot t0; node = node0, box made.  Null when the heap fails.
KV_SPLINE* kv_bs_conic_chain(int k, const double (*pts)[3], const double* w, double t0,
                             const double* knots, int d, int ctype, int form);
// The arcs of kv_bs_arc (3-D) from angle 0 to ends[0], ends[0] to ends[1],
// ... ends[n - 1] (ascending, none a full turn) as one spline, each in the
// segments kv_bs_arc gives it and its knots running on from the arc before,
// as the arcs joined end to end would be (ctype CIRCLE, form 1 when the
// ends meet).  Null as kv_bs_arc, or when the heap fails.
KV_SPLINE* kv_bs_arc_chain(const double* P, const double* N, double R, const double* S,
                           const double* ends, int n);
// Interface entry point: the arc about O in the plane normal to N, radius
// |S - O|, from angle A0 to A1 in degrees (angle 0 on the ray towards S,
// counter-clockwise about N; the smaller angle is taken as the start).  0
// with the spline in *out; -1 out null; -2 an input null; -3 A0 equals A1;
// -4 |S - O| not above 0; -5 the arc builder failed; -99 the result failed
// its check in check mode (deleted).
int kv_arc_center_deg(const double* O, const double* S, const double* N, double A0, double A1,
                      KV_SPLINE** out);
KV_SPLINE* kv_bs_arc2(const double* P, double R, const double* S, double a0, double a1);
KV_SPLINE* kv_bs_arc3(const double* P, const double* N, double R, const double* S, double a0,
                      double a1);

// One conic segment with weight w; ctype c, or by w when c < 0.  Knots *t0
// and *t1 when given, else 0 and the segment length.  Null when the knots do
// not increase, w <= 0 or d is not 2 or 3.
KV_SPLINE* kv_bs_conic_arc(const double* P0, const double* P1, const double* P2, double w,
                           const double* t0, const double* t1, int d, int c);
// One conic segment with w = rho / (1 - rho) (0 < rho < 1; a rho within 10
// eps of 0.5 is the parabola with w exactly 1).
KV_SPLINE* kv_bs_conic_rho(const double* P0, const double* P1, const double* P2, double rho, int d);
// The conic segment through P0 and P2 with shoulder P1 passing through Q;
// null when P0, P1, P2 are collinear.
KV_SPLINE* kv_bs_conic_4pt(const double* P0, const double* P1, const double* P2, const double* Q,
                           int d);

// Makes both end weights of a one-segment rational quadratic 1 without
// changing the curve (w1 / sqrt(w0 w2)).
void kv_bs_conic_unit_ends(KV_SPLINE* bs);

// The ctype of a conic of middle weight w (10 eps margin around 1).
int kv_conic_type(double w);

// The full circle of radius r about centre in the plane normal to `normal`
// (dim 2: the xy plane), starting at centre + r X and running towards
// centre + r Y for the frame (normal, X, Y).  *err: 1 r not above 1e-6; 2
// the normal cannot be made a unit vector; 3 the circle could not be built;
// 4 dim not 2 or 3.  Null with *err set on failure.
KV_SPLINE* kv_bs_circle_cr(const double* centre, double r, const double* normal, int dim, int* err);

// Interface entry point: the full circle of radius r about P with normal N.
// 0 with *out; -1 no output pointer; -2 P or N null or r zero; -3 r not
// above 1e-6; -4 N cannot be normalised; -5 other failures; -99 check mode
// found the result invalid.
int kv_circle(const double* P, double r, const double* N, KV_SPLINE** out);

// Elliptic arc about O with first axis direction U (radius a) and second
// axis direction V (radius b), from S to E by eccentric angle (a full
// ellipse when they meet).  The axis directions are made unit vectors, their
// lengths scaling the radii, so that the end angles are those of S and E.
// *status 1 when a segment failed (null).
KV_SPLINE* kv_bs_ellipse_arc(const double* O, const double* U, double a, const double* V, double b,
                             const double* S, const double* E, int d, int* status);
// O + cos(t) A + sin(t) B for t from g to h (up to a full turn), in up to
// four segments joined into one spline; null when |h - g| <= 1e-10 or a
// segment failed (*status 1).
KV_SPLINE* kv_bs_ellipse_angles(const double* O, const double* A, const double* B, double g,
                                double h, int d, int* status);
// One segment of at most a quarter turn (kv_bs_ellipse_small below 0.05).
KV_SPLINE* kv_bs_ellipse_piece(const double* O, const double* A, const double* B, double g,
                               double h, int d, int* status);
// One short segment: built on a widened range and cut back to its true end
// points, whose end weights are then made 1.
KV_SPLINE* kv_bs_ellipse_small(const double* O, const double* A, const double* B, double g,
                               double h, int d, int* status);

// The evaluator of a curve to fit: point and tangent (d doubles each) at t;
// 0, or non-zero when it fails.
typedef int (*KV_CONIC_EVAL_FN)(double t, void* data, double* P, double* T);
struct KV_CONIC_FIT {
    double t0, t1;
    KV_CONIC_EVAL_FN eval;
    void* data;
    int d;
    int status;  // out: 0; 1 an evaluation failed; 2 the curve is degenerate
};
// A chain of conic segments through the evaluated curve's points at the
// ends and middles of its pieces, tangent to it at the piece ends, with the
// curve's own parameters as knots; pieces are halved until each takes a
// conic (to a depth of 30 halvings).
KV_SPLINE* kv_bs_conic_fit(KV_CONIC_FIT* fit);

// Interface entry point: the elliptic arc about O whose first axis ends at
// Pa and whose second axis passes through Pb, from S to E (3-D).  0 with
// *out; -1 no output pointer; -2 a null point; -3 the builder failed; -99
// the result failed its check in check mode.
int kv_ellipse_arc(const double* O, const double* Pa, const double* Pb, const double* S,
                   const double* E, KV_SPLINE** out);
