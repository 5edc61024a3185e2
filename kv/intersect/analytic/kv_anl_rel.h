// kv_anl_rel.h: how two bounded analytic surfaces lie to each other, read
// from their analytic records before a pair routine builds curves, and the
// circle-plane cut they share.  Pure geometry: no allocation.  Each test
// writes only the outputs of the case it returns; a line runs from p to q
// with unit direction r, a second line from s to p2 with direction p3.
// c' = max(1e-12 / (4 (Ra + Rb)), kv_tol_dist) is the tangency band of the
// two-surface tests; axes are parallel when |Da . Db| > 1 - kv_sqrt_eps.
#pragma once

#include "kv/object/kv_types.h"

// 0 none, 1 general curves, 2 tangent point (p4), 3 or 4 tangent line (3
// for equal orientations inside, opposite outside), 5 two lines, 6
// coincident.  Parallel axes report |Rb - Ra| plus the mean axis distance
// over the common stretch in *dev.
int kv_cyl_cyl_rel(KV_SURFACE* sa, KV_SURFACE* sb, const KV_CYL_PROP* a, const KV_CYL_PROP* b,
                   double t, double* p, double* q, double* r, double* s, double* p2, double* p3,
                   double* p4, double* dev);
// 0 none (nested or concentric), 1 apart, 2 internal tangent point, 3
// external tangent point (centre), 4 coincident, 5 a circle (centre,
// normal, radius and its class on either sphere).
int kv_sph_sph_rel(KV_SURFACE* sa, KV_SURFACE* sb, const KV_SPH_PROP* a, const KV_SPH_PROP* b,
                   double t, double* centre, double* normal, double* radius, int* class_a,
                   int* class_b);
// -1 failure, 0 none, 1 ellipse, 2 circle (centre p4), 3 or 4 tangent
// line, 5 two lines.
int kv_cyl_pln_rel(KV_SURFACE* sp, KV_SURFACE* sc, const KV_PLN_PROP* pln, const KV_CYL_PROP* cyl,
                   double t, double* p, double* q, double* r, double* s, double* p2, double* p3,
                   double* p4);
// 0 none, 4 tangent point (centre), 1, 2 or 3 a circle of that class.
int kv_sph_pln_rel(KV_SURFACE* sp, KV_SURFACE* ss, const KV_PLN_PROP* pln, const KV_SPH_PROP* sph,
                   double t, double* centre, double* radius);
// 1 another circle, 2 a latitude, 3 a meridian of the sphere.
int kv_sph_circle_class(KV_SURFACE* srf, const KV_SPH_PROP* sph, const double* centre,
                        const double* normal, double radius, double t, double sinA);
// -1 failure or degenerate cone, 0 none, 1 ellipse, 2 circle, 3 parabola,
// 4 hyperbola, 5 or 6 tangent line, 7 two lines, 8 apex point only, 9 a
// single touching point (p4).
int kv_cne_pln_rel(KV_SURFACE* sp, KV_SURFACE* sc, const KV_PLN_PROP* pln, const KV_CNE_PROP* cne,
                   double t, double* p, double* q, double* r, double* s, double* p2, double* p3,
                   double* p4);
// The circle (centre P, unit axis U, radius rho) against the plane: parallel
// to it 1 above, 2 below, 0 in it; cut by it 5 (two points); touching 4
// above, 6 below; apart 3 above, 7 below; -1 when it touches or misses
// while its centre lies in the plane.
int kv_circle_pln_class(const double* P, const double* U, double rho, const double* O,
                        const double* N, double t, double sinA, double* x1, double* x2);
// 0 none, 1 general curve, 2 tangent point (r), 3 or 4 tangent circle
// (centre p), 5, 6 or 7 one or two circles (centres p, q).
int kv_sph_cyl_rel(KV_SURFACE* sc, KV_SURFACE* ss, const KV_CYL_PROP* cyl, const KV_SPH_PROP* sph,
                   double t, double* p, double* q, double* r);

// The circle (centre c, unit normal q, radius a) cut by the plane through r
// with unit normal s: the number of points (0, 1 tangent, 2).  Planes whose
// normals differ by less than minlen are parallel; the tangency band is
// tol^2 / (8 a), at least kv_tol_dist.
int kv_circle_x_plane(const double* c, const double* q, double a, const double* r,
                      const double* s, double minlen, double tol, double* x1, double* x2);
