// kv_pt_to_srf.h: perpendicular foot points on B-spline surfaces near a
// start parameter (a stand-alone Newton iteration, and one driven by the
// generic damped iteration), and 3-D curves on planar surfaces mapped into
// the plane's parameters.
#pragma once

#include "kv/eval/locate/kv_gen_iter.h"
#include "kv/object/kv_types.h"

// 0 when a foot point was reached or 10 iterations ended; 1 when the
// iteration stalled away from a perpendicular foot (|r| and |r x N| not
// below 1e-6) or no step was possible.  u, v: start in, last parameters
// out (clamped to the domain); foot (when given) the surface point there.
int kv_srf_foot_pt(KV_SURFACE* srf, const double* P, double* u, double* v, double* foot);

// The point sought by kv_srf_foot_iter and the factor that scales its
// error measure (the caller's tolerance: the measure is at most 1 when the
// squared sine of the angle between r and the normal, times the weight, is).
struct KV_FOOT_TARGET {
    double P[3];
    double weight;
};

// The generic iteration's context of the foot search.
struct KV_FOOT_ITER {
    KV_ITER_CTX it;  // first: the callbacks get this record
    KV_SURFACE* srf;
    const KV_FOOT_TARGET* target;
    int closed_u, closed_v;
    double u, v, u_target, v_target;
    double du, dv;  // the Newton step found by kv_srf_foot_step
};

// kv_gen_iter over (u, v), at most 20 steps: its result (-1 also when a
// step is impossible: a singular or indefinite system).  u and v are written
// back and rec (wired by kv_set_srf_pt_rec) is evaluated there, with its
// unit normal.
int kv_srf_foot_iter(KV_SURFACE* srf, const KV_FOOT_TARGET* target, double* u, double* v,
                     KV_SRFPT* rec);
// The callbacks: the Newton step and error measure at (u, v); the targets.
void kv_srf_foot_step(KV_ITER_CTX* ctx);
void kv_srf_foot_apply(KV_ITER_CTX* ctx);

// A planar surface, the tangents of its parametrisation and the point and
// (u, v) slots of one mapping.
struct KV_PLANE_UV_CTX {
    KV_SURFACE* srf;
    double T1[3];
    double T2[3];
    double P[3];
    double uv[2];
};

// uv of P: (u0, v0) + the coordinates of P - O along T1, T2 (O the first
// control point, (u0, v0) its knots).  A singular frame reports 6095 through
// the error hook (uv untouched).
void kv_pt_to_plane_uv(KV_PLANE_UV_CTX* ctx, int* err);
// A new 2-D spline with bs's type, degree, spans, rational flag, form and
// knots whose control points are bs's mapped by kv_pt_to_plane_uv (the
// weight third); null on a mapping error (*err set) or when the heap fails.
KV_SPLINE* kv_pcrv_on_plane(KV_SPLINE* bs, KV_PLANE_UV_CTX* ctx, int* err);
