// kv_pt_srf_ep.h: distance, foot point and (u, v) of a point on a surface,
// in closed form for planes, cylinders, cones, spheres and tori and by the
// global nearest-point search for every other surface; the record form also
// tests the point against the iso-curves at the surface's knots.
//
// Distances are signed (positive on the side the axis or normal points
// away to) for plane, cylinder, sphere and torus, and never negative for
// the cone and the general search.  A distance equal to the tolerance is
// accepted.  The foot's (u, v) come from the form's domain test at the
// kernel distance tolerance.  The error word is only handed on.
#pragma once

#include <cstdint>

#include "kv/eval/locate/kv_pt_crv_ep.h"
#include "kv/object/kv_types.h"

// Owned by the caller; nothing in it is allocated.
struct KV_PT_SRF_REC {
    int32_t u_knot_hit;  // on the iso-curve at a distinct u knot
    double u_knot;
    KV_PTCRV u_knot_rec;
    int32_t v_knot_hit;
    double v_knot;
    KV_PTCRV v_knot_rec;
    int32_t on_srf;  // within the tolerance and (u, v) in the domain
    double u, v;
    double foot[3];
    double dist;
};

// 1 when P lies within tol of the surface with its foot in the domain.
// The distance is written whenever it was computed; u and v when the
// foot was placed.
int kv_pt_srf_ep(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, double* dist,
                 int* err);
// The same with the form and record the caller looked up (kv_srf_form and
// kv_srf_form_rec) for a plane, planar quad, cylinder, cone, sphere or
// torus; 0 at once for another form or no record.
int kv_pt_srf_ep_form(KV_SURFACE* srf, int form, void* rec, const double* P, double* u, double* v,
                      double tol, double* dist, int* err);
// Fills rec (work_uv receives the general search's (u, v)): 1 when P lies
// on the surface or on one of its knot lines.
int kv_pt_srf_ep_rec(const double* P, KV_SURFACE* srf, double tol, double* work_uv,
                     KV_PT_SRF_REC* rec, int* err);

// The per-form workers: 0 at once for a surface of another form.  A point
// that gives no foot (on a cylinder's axis or at a sphere's centre within
// tol of the radius, on a torus's axis) answers 0.
int kv_pt_pln_ep(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, double* dist,
                 int* err);
int kv_pt_cyl_ep(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, double* dist,
                 int* err);
int kv_pt_cne_ep(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, double* dist,
                 int* err);
int kv_pt_sph_ep(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, double* dist,
                 int* err);
int kv_pt_tor_ep(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, double* dist,
                 int* err);
int kv_pt_pln_ep_rec(const double* P, KV_SURFACE* srf, double tol, double* work_uv,
                     KV_PT_SRF_REC* rec, int* err);
int kv_pt_cyl_ep_rec(const double* P, KV_SURFACE* srf, double tol, double* work_uv,
                     KV_PT_SRF_REC* rec, int* err);
int kv_pt_cne_ep_rec(const double* P, KV_SURFACE* srf, double tol, double* work_uv,
                     KV_PT_SRF_REC* rec, int* err);
int kv_pt_sph_ep_rec(const double* P, KV_SURFACE* srf, double tol, double* work_uv,
                     KV_PT_SRF_REC* rec, int* err);
int kv_pt_tor_ep_rec(const double* P, KV_SURFACE* srf, double tol, double* work_uv,
                     KV_PT_SRF_REC* rec, int* err);

// P against the iso-curves at each distinct u knot and then each distinct
// v knot, domain edges included (fields 1 to 6 of rec); each pass stops at
// its first hit.  1 when either hit.
int kv_pt_srf_knot_lines(KV_SURFACE* srf, const double* P, KV_PT_SRF_REC* rec, double tol,
                         int* err);
