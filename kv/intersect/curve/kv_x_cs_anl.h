// kv_x_cs_anl.h: curve spans against planes, cylinders, cones, spheres and
// tori in closed form.  The surface's implicit function along a span's
// Bezier form is a polynomial F in the span's unit parameter (for rational
// spans the numerator of F / W^k); its roots are the candidate crossings
// and the roots of the numerator G of (F / W^k)' the nearest and farthest
// approaches.  Points are made where the curve really lies within eps of
// the surface there, at the span's crossings with the surface's knot
// iso-curves and at the span's ends; they get side codes from the events
// around them and move into the caller's header ring.
//
// Root lists need room for 8m + 2 values (m the span's degree); a count of
// -1 means the polynomial vanishes on the span.
#pragma once

#include "kv/object/kv_types.h"

// Every non-degenerate span of the member spline whose box meets the
// surface's within eps + kv_tol_dist; *failed 1 when a span reported a
// non-zero status.  The spline's first node is current afterwards.
void kv_x_cs_bs_spans(KV_SPLINE* bs, KV_XCS_HEADER* hdr, int* failed);
// One span (a one-span curve): *status 0, or the last failing step: 1 the
// per-form roots and points, 2 the iso-curve crossings, 3 the span ends, 4
// the side codes.  Points found are merged into hdr whatever failed.
void kv_x_cs_span(KV_SPLINE* span, KV_XCS_HEADER* hdr, int* status);
// The same with iso 0: the knot-line crossings only for a span whose
// polynomial vanishes (elsewhere a crossing lies within eps of the surface,
// at a root already listed), when only the points are wanted.
void kv_x_cs_span_iso(KV_SPLINE* span, KV_XCS_HEADER* hdr, int iso, int* status);
// True when the span's start, middle and end all lie farther than d from
// the analytic surface.
bool kv_xcs_span_far(KV_SPLINE* span, KV_SURFACE* srf, double d);
void kv_x_cs_bs_spans_iso(KV_SPLINE* bs, KV_XCS_HEADER* hdr, int iso, int* failed);

// Per-form functions: both root lists and the points at them into tmp's
// ring.  *status 1 when the analytic record cannot be had (nothing else
// done) or scratch memory failed, 2 when a point could not be placed or
// built; 0 at once for another form.
int kv_x_cs_pln(KV_SPLINE* span, KV_XCS_HEADER* tmp, double* listA, int* nA, double* listB,
                int* nB, int* status);
int kv_x_cs_cyl(KV_SPLINE* span, KV_XCS_HEADER* tmp, double* listA, int* nA, double* listB,
                int* nB, int* status);
int kv_x_cs_cne(KV_SPLINE* span, KV_XCS_HEADER* tmp, double* listA, int* nA, double* listB,
                int* nB, int* status);
int kv_x_cs_sph(KV_SPLINE* span, KV_XCS_HEADER* tmp, double* listA, int* nA, double* listB,
                int* nB, int* status);
int kv_x_cs_tor(KV_SPLINE* span, KV_XCS_HEADER* tmp, double* listA, int* nA, double* listB,
                int* nB, int* status);

// Root workers: 0, or -1 when scratch memory failed (both counts 0).
// Plane through O with unit normal N.
int kv_cs_pln_roots(KV_SPLINE* span, const double* O, const double* N, double* listA, int* nA,
                    double* listB, int* nB);
// Cylinder of radius r about the line through A along unit D.
int kv_cs_cyl_roots(KV_SPLINE* span, const double* A, const double* D, double r, double* listA,
                    int* nA, double* listB, int* nB);
// Sphere about Q of radius r.
int kv_cs_sph_roots(KV_SPLINE* span, const double* Q, double r, double* listA, int* nA,
                    double* listB, int* nB);
// Cone with base circle of radius R about A, unit axis D towards the apex
// at height H above the base.
int kv_cs_cne_roots(KV_SPLINE* span, const double* A, const double* D, double R, double H,
                    double* listA, int* nA, double* listB, int* nB);
// Torus about Q with unit axis D, major radius Rm and tube radius rm.
int kv_cs_tor_roots(KV_SPLINE* span, const double* Q, const double* D, double Rm, double rm,
                    double* listA, int* nA, double* listB, int* nB);

// Point C and first derivative D at t of a Bezier span (one knot interval,
// node0 to noden, m + 1 control points from node0; degree up to 12) by de
// Casteljau on its homogeneous points: true; false, nothing written, for
// any other spline.
bool kv_xcs_bez_d1(KV_SPLINE* span, double t, double* C, double* D);

// Points at the listed span parameters (list A, then list B) into tmp's
// ring; counts of 0 or -1 make nothing.  *status 2 when one failed.
void kv_xcs_pts_from_roots(KV_SPLINE* span, KV_XCS_HEADER* tmp, int nA, const double* listA,
                           int nB, const double* listB, int* status);
// One record at t on the span and (u, v) on srf, a ring of one with both
// side codes -2; null when (u, v) lies outside the surface's domain or t
// outside the span.  *error 1 when the analytic distance failed (the record
// is still made), 2 when the heap failed.
KV_CSXD* kv_bld_csxd(double t, double u, double v, KV_SPLINE* span, KV_SURFACE* srf, int* error);
// The same, handing back the curve's first derivative D1 and the surface's
// partials Su and Sv at the point (written whenever they were evaluated).
KV_CSXD* kv_bld_csxd_d1(double t, double u, double v, KV_SPLINE* span, KV_SURFACE* srf, int* error,
                        double* D1, double* Su, double* Sv);
// The same with the surface's form and record the caller looked up
// (kv_srf_form and kv_srf_form_rec) for the analytic distance.
KV_CSXD* kv_bld_csxd_form(double t, double u, double v, KV_SPLINE* span, KV_SURFACE* srf, int form,
                          const void* rec, int* error, double* D1, double* Su, double* Sv);
// A ring of one at t and uv with its points, knot flags and distance; the
// other flags and codes 0.  Null when the heap fails.
KV_CSXD* kv_csxd_new(double t, const double* uv, const double* C, const double* S, int at_t,
                     int at_u, int at_v);
// parallel (C' within kv_sqrt_eps of the tangent plane of normal N, |N| =
// nl) and md_S_to_C (CS = C - S perpendicular to C').
void kv_csxd_tan_flags(KV_CSXD* p, const double* D1, const double* CS, const double* N, double nl);
// md_C_to_su, md_C_to_sv: CS perpendicular to each partial.
void kv_csxd_perp_flags(KV_CSXD* p, const double* CS, const double* Su, const double* Sv);
// The span's crossings with the iso-curves at the surface's distinct knots
// (none at a pole side).  *status 1 when a crossing could not be computed,
// 2 when a record failed.
void kv_xcs_iso_pts(KV_SPLINE* span, KV_XCS_HEADER* tmp, int* status);
// Points at the span's two ends, as at roots.
void kv_xcs_span_end_pts(KV_SPLINE* span, KV_XCS_HEADER* tmp, int* status);
// Side codes of every point of the span's ring from the events around it;
// *status 1 when an analytic distance failed (that code left 0).
void kv_xcs_span_sides(KV_CSXD* ring, double eps, KV_SPLINE* span, KV_SURFACE* srf,
                       const double* listA, int nA, const double* listB, int nB, int* status);

// The point's domain-edge flags: u minimum, v minimum, u maximum, v maximum,
// each 1 when its parameter lies within 1e-10 of that edge.  The number set.
int kv_xcs_edge_flags(const KV_CSXD* pt, KV_SURFACE* srf, int* flags);
// Whether the curve tangent T (surface partials Su, Sv) enters or leaves
// the domain across the flagged edges (kv_xcs_edge_flags' order); a
// direction within kv_sqrt_eps of an edge does neither.
void kv_xcs_edge_cross(const int* flags, const double* T, const double* Su, const double* Sv,
                       int* entering, int* leaving);
