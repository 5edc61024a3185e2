// kv_spline_geo.h: the geometric and parametric slots of KV_SPLINE (draw,
// mirror, scale, transform, translate, closest parameter, domain, point-on
// test, parameter position, evaluation, spans, split) and the Bezier draw
// callback.
#pragma once

#include "kv/object/kv_types.h"

// The application's drawing of one Bezier span: count homogeneous points
// (x, y, z, w), four doubles each.  Non-zero means failure.
typedef int (*KV_BEZIER_CB)(int count, double* points);

// Installs the callback and returns the previous one (null removes it).
KV_BEZIER_CB kv_set_bezier_cb(KV_BEZIER_CB fn);
// The callback's result, or -1 when none is installed.
int kv_call_bezier_cb(int count, double* points);

int kv_bs_draw_slot(KV_OB* ob);
int kv_bs_mirror_slot(KV_OB* ob, const double* p, const double* q);
int kv_bs_scale_slot(KV_OB* ob, const double* p, double s);
int kv_bs_transform_slot(KV_OB* ob, double** rows);
int kv_bs_translate_slot(KV_OB* ob, const double* v);
int kv_bs_closest_slot(KV_OB* ob, const double* p, double* t);
int kv_bs_domain_slot(KV_OB* ob, double* out);
int kv_bs_pt_on_slot(KV_OB* ob, const double* p, double d, double* t);
int kv_bs_param_position_slot(KV_OB* ob, double t);
// Slot 38: the span at t (cursor search, side rules at knots), then the span
// evaluator.  -1 on failure; else 1 when t lies on a knot at which the
// derivative of order nd may jump (interior knots of multiplicity above
// m - nd, and the seam of a closed spline), 0 otherwise.
int kv_bs_eval_slot(double t, KV_OB* ob, int side, int nd, double** P);
int kv_bs_span_count_slot(KV_OB* ob);
int kv_bs_span_breaks_slot(KV_OB* ob, double* out);
KV_OB* kv_bs_split_slot(KV_OB* ob, double t);
