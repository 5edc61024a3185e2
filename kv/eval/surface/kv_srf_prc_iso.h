// kv_srf_prc_iso.h: iso-curves of procedural surfaces.  Without an
// iso-curve operation of the procedure, the control net's iso-curve is made
// procedural: a curve record (property key 23) whose evaluator evaluates
// the surface's procedure along the line, so the curve lies exactly on the
// surface while its polygon passes through curve points at its knots.
#pragma once

#include "kv/object/kv_types.h"

// The data of an iso-curve's record: the line u = value (dir 0) or
// v = value (dir 1) of the surface, which must outlive the curve.
struct KV_SRF_ISO_DATA {
    int32_t dir;
    double value;
    KV_SURFACE* srf;
};

// The iso-curve at u = value (dir 0, running in v) or v = value (dir 1):
// the procedure's iso_curve result when it has one; else the net's iso
// B-spline, made new or refilled into bs (whose property list is freed
// first), carrying the record.  Null when srf is not procedural, value lies
// outside the domain, bs does not fit, or the heap fails (a new curve is
// then released; a given bs stays the caller's).
KV_SPLINE* kv_srf_prc_iso_crv(KV_SURFACE* srf, KV_SPLINE* bs, int dir, double value);
// The curve's evaluator: the surface procedure at (t, value) with orders
// (d, 0) for dir 1, at (value, t) with (0, d) for dir 0.  0; 2 when the
// curve has no record or data; 1 when the surface's procedure is gone or
// failed.
int kv_srf_iso_prc_eval(double t, int d, KV_SPLINE* bs, double** out);
// Frees the record's data.
void kv_srf_iso_prc_free(KV_BS_PRC* record);
