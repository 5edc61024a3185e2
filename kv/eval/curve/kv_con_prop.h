// kv_con_prop.h: quadratic spans as conics: type, circle centre and radius,
// the frame of a parabolic arc.
#pragma once

#include "kv/object/kv_types.h"

// Describes the current span of bs (bs->node; a spline of one span is read
// directly, a longer one through a pooled Bezier copy of the span, released
// afterwards).  0 for a null spline, a degree other than 1 or 2, a missing
// record, a span without two following points or a dimension outside 2..3;
// 1 for degree 1 (rec untouched); otherwise the conic type written to rec
// (0 when the control triangle is degenerate).
int kv_conic_prop(KV_SPLINE* bs, KV_CONIC_PROP* rec);
// kv_conic_prop into a scratch record.
int kv_conic_type(KV_SPLINE* bs);
// 1 with centre (dim values), radius and the unit plane normal when the
// current span of bs is a circular arc; 0 otherwise.  rec (or a scratch
// record when null) is recomputed unless it already describes this spline
// and span.
int kv_conic_circle(KV_SPLINE* bs, KV_CONIC_PROP* rec, double* centre, double* radius,
                    double* normal);
// The frame of the first span of a quadratic read as a parabola: p0 its
// start, chord_dir and chord_len from start to end, axis_dir from the chord's
// middle towards the middle control point, shape the apex measure and
// normal = chord_dir x axis_dir ((0, 0, 1) in 2-D).  1, or 0 when degenerate.
int kv_parabola_frame(KV_SPLINE* bs, double* p0, double* chord_dir, double* axis_dir,
                      double* chord_len, double* shape, double* normal);
