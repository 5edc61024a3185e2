// kv_cnor.h: common normals of two analytic surfaces in closed form.
//
// A common normal is a point on each surface where the two normals are
// parallel and the segment between the points lies along them.  For the
// twelve pairs of forms among plane, sphere, cylinder, cone and torus that
// have a closed form (kv_ssi_cnlist_init marks them), kv_cnor_spec computes
// them once per marching run into the run's common-normal holder.
//
// The case handlers write candidate pairs: the i-th point of X's list and
// the i-th point of Y's list form pair i; they are generous (all sign
// combinations) and the dispatcher keeps the pairs that lie on both
// surfaces.  Handlers take (surface X, surface Y, X's list, Y's list, &err)
// and set *err (1) when an analytic record is missing, a unit step meets a
// zero vector or the heap fails; degenerate geometry (concentric spheres, a
// centre on an axis, parallel cylinder axes, a plane across a torus axis, a
// vanishing angle equation) gives no candidates and no error.
#pragma once

#include "kv/intersect/ssi/kv_ssi_types.h"
#include "kv/object/kv_types.h"

// Room for the pairs of the circle solvers.
constexpr int KV_CNOR_MAX_PAIRS = 20;

// A record of nine pointers to a caller's value arrays after one word this
// code leaves alone; what they mean is up to the users.
struct KV_PQD {
    void* head;
    void* p[9];
};
void kv_pqd_set(void* p1, void* p2, void* p3, void* p4, void* p5, void* p6, void* p7, void* p8,
                void* p9, KV_PQD* rec);

// Runs once per holder: when work->cnlist exists with state 0, the state
// becomes 1 first, then the handler of the pair of forms runs and each
// candidate pair whose points lie on A and on B within 1e-7 is appended to
// the holder's ring with V_id = ++*ids, both points, their (u, v) (also in
// sA, sB), unit normals, same_dir (1 when the normals agree) and dist the
// signed gap (Vb - Va) . nA, as every common-normal point keeps it.  An
// error (*err non-zero) stops the recording; records made before it stay.
// A handler that finds the common normals of its pair a continuum (no
// isolated points to give) answers KV_CNOR_CONTINUUM; the state then
// becomes -1, the pair left to the general search, and *err stays 0.
void kv_cnor_spec(KV_SSI_WORK* work, int* ids, int* err);
constexpr int KV_CNOR_CONTINUUM = -2;

void kv_cnor_sph_pln(KV_SURFACE* X, KV_SURFACE* Y, KV_CP_LIST* lx, KV_CP_LIST* ly, int* err);
void kv_cnor_sph_sph(KV_SURFACE* X, KV_SURFACE* Y, KV_CP_LIST* lx, KV_CP_LIST* ly, int* err);
void kv_cnor_sph_cyl(KV_SURFACE* X, KV_SURFACE* Y, KV_CP_LIST* lx, KV_CP_LIST* ly, int* err);
void kv_cnor_sph_cne(KV_SURFACE* X, KV_SURFACE* Y, KV_CP_LIST* lx, KV_CP_LIST* ly, int* err);
void kv_cnor_cyl_cyl(KV_SURFACE* X, KV_SURFACE* Y, KV_CP_LIST* lx, KV_CP_LIST* ly, int* err);
void kv_cnor_cyl_cne(KV_SURFACE* X, KV_SURFACE* Y, KV_CP_LIST* lx, KV_CP_LIST* ly, int* err);
void kv_cnor_cne_cne(KV_SURFACE* X, KV_SURFACE* Y, KV_CP_LIST* lx, KV_CP_LIST* ly, int* err);
void kv_cnor_tor_pln(KV_SURFACE* X, KV_SURFACE* Y, KV_CP_LIST* lx, KV_CP_LIST* ly, int* err);
void kv_cnor_tor_sph(KV_SURFACE* X, KV_SURFACE* Y, KV_CP_LIST* lx, KV_CP_LIST* ly, int* err);
void kv_cnor_tor_cyl(KV_SURFACE* X, KV_SURFACE* Y, KV_CP_LIST* lx, KV_CP_LIST* ly, int* err);
void kv_cnor_tor_cne(KV_SURFACE* X, KV_SURFACE* Y, KV_CP_LIST* lx, KV_CP_LIST* ly, int* err);
void kv_cnor_tor_tor(KV_SURFACE* X, KV_SURFACE* Y, KV_CP_LIST* lx, KV_CP_LIST* ly, int* err);

// The feet X1, X2 of the common perpendicular of the lines P1 + s a1 and
// P2 + t a2 (unit directions): 1 when found, 0 for parallel lines
// (|1 - (a1 . a2)^2| < 1e-10) or when the feet fail the check.
int kv_cnor_line_line(const double* P1, const double* a1, const double* P2, const double* a2,
                      double* X1, double* X2);
// Common normals of the circle (C, unit axis a, radius R) and the line (P0,
// unit l): their number (at most cap; repeats dropped), with the circle
// angles (in the frame of kv_v_perp_frame(a)), circle points S and line
// points L (3 doubles each).
int kv_cnor_circ_line(const double* C, const double* a, double R, const double* P0,
                      const double* l, double* ang, double* S, double* L, int cap);
// Common normals of two circles: their number (at most cap; a pair
// repeating an earlier one within 1e-6 at both ends is dropped), the points
// on A in PA and on B in PB.  *err 1 when a frame vector is zero.
int kv_cnor_circ_circ(const double* CA, const double* aA, double RA, const double* CB,
                      const double* aB, double RB, double* PA, double* PB, int cap, int* err);
// Spine points S (with unit tangents T) of the unit circle about c with
// axis a whose line to a cone axis point is normal both to the circle and
// to the cone of cot k about the z axis with apex at the origin: their
// number (at most 16).
int kv_cnor_tor_cne_pts(const double* c, const double* a, double k, double* S, double* T);
// The unit directions perpendicular to e (cone-frame coordinates) whose z
// component is +-s, into N (12 doubles): 4, or 0 when e runs along z.
int kv_cnor_cyl_cne_dirs(const double* e, double s, double* N);
// Points D + s e (into P, 3 doubles each) of the scaled cylinder axis whose
// meridian plane about z holds a normal of the cone of cot k that is
// perpendicular to e: 0, 1 or 2.
int kv_cnor_cyl_cne_axis_pts(const double* D, const double* e, double k, double* P);
// Normals of cone Y (unit axis e in X's frame, tan t of its half-angle,
// sign included) with component +-sX along z: 0, 2 or 4 into N (12
// doubles); 0 with *err when a unit step fails.
int kv_cnor_cne_cne_dirs(const double* e, double sX, double t, double* N, int* err);
// Points D + s e of Y's axis (into P) for the branch c = +-1: 0, 1 or 2.
int kv_cnor_cne_cne_axis_pts(const double* D, const double* e, double kX, double kY, double c,
                             double* P);
