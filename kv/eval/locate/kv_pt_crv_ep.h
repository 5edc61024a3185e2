// kv_pt_crv_ep.h: whether a point lies on a curve within a tolerance, and
// the closest points of one-span curves.  The curve is cut into its spans;
// spans whose control points are far from the point are skipped by box
// tests, and each remaining span is solved exactly from the roots of its
// squared-distance polynomial (a procedural span by its foot operation),
// with both span ends tested as well.
#pragma once

#include <cstdint>

#include "kv/object/kv_types.h"

// What a point-on-curve test found; the caller owns it.  Accumulated over
// spans, it keeps the nearest end hit and the nearest foot point.
struct KV_PTCRV {
    int32_t end_flag;  // the nearer end lies within the tolerance
    double end_t;      // its parameter (a span end: may be an interior knot)
    double end_pt[3];
    double end_dist;
    int32_t in_flag;  // an interior foot point was found, whatever its distance
    double in_t;
    double in_pt[3];
    double in_dist;
};

// 1 when P lies within tol (at least kv_tol_dist) of the curve.  The hint's
// spline is tried first; the search stops at the first spline that holds P
// (otherwise rec holds the last spline's results).  A non-zero *err (only
// read) ends the search with 0.
int kv_pt_on_crv(const double* P, KV_CURVE* crv, const double* hint, double tol, KV_PTCRV* rec,
                 const int32_t* err);
// 1 when P lies within tol of the spline; rec gets the best end hit and the
// nearest foot point over its spans.  The spline's cursor is restored.
int kv_pt_on_bs_rec(const double* P, KV_SPLINE* bs, double tol, KV_PTCRV* rec);
// 1 when P lies within the squared tolerance of the box of the control
// points of the spline's current span.
int kv_pt_span_box_near(KV_SPLINE* bs, const double* P, double tol2);
// Fills rec from scratch for P against the one-span curve; 1 when the foot
// point lies closer than tol (at least kv_tol_dist) or the nearer end lies
// within it.  An exact pass wins over the nearest foot; the start end wins
// ties.
int kv_pt_bez_closest(const double* P, KV_SPLINE* span, double tol, KV_PTCRV* rec);
