// kv_xss_sweep.h: the rulings of a cylinder or cone swept about its axis
// against a plane, sphere, cylinder or cone.  A ruling at angle theta meets
// the other surface in at most two points (branches +1 and -1) found in
// closed form; the evaluators give the point and its unit tangent d/dtheta
// for the curve fitters.
//
// Everything is expressed in a reference frame (origin O, unit axes u, v,
// w) chosen per pair:
//   cylinder-plane, cone-plane: plane origin, plane normal;
//   sphere-cone: the cone's apex, the cone's axis turned towards the apex;
//   cylinder-cone: the cylinder's axis start and axis;
//   cone-cone: cone B's apex and its axis turned towards it (cone A swept).
// The swept cone's ruling is X(s) = X0 + s D(theta), D = ax + k (sin e1 +
// cos e2); the swept cylinder's X(s) = X0 + r (cos e2 + sin e1) + s ax.
#pragma once

#include "kv/object/kv_types.h"

struct KV_SWEEP_REC {
    KV_SURFACE* srfA;  // the swept cylinder or cone
    KV_SURFACE* srfB;  // the other surface
    double O[3], u[3], v[3], w[3];
    double X0[3], ax[3], e1[3], e2[3];  // frame coordinates
    double k;   // slope of the swept cone
    double kB;  // cone-cone: slope of the other cone
    double r;   // radius of the swept cylinder, or of the other one
    double c[3], R;  // sphere-cone: sphere centre in the frame, radius
    int branch;
    // The interval being fitted: a double root's tangent takes its sign
    // from whether theta is the start or the end.
    double t_start, t_end;
};

// The ruling's point at theta on the branch, in world coordinates: 1, or 0
// when the ruling misses the other surface.
int kv_cyl_pln_pt(double theta, const KV_SWEEP_REC* rec, double* P, int branch);
int kv_cne_pln_pt(double theta, const KV_SWEEP_REC* rec, double* P, int branch);
int kv_sph_cne_pt(double theta, const KV_SWEEP_REC* rec, double* P, int branch);
int kv_cyl_cne_pt(double theta, const KV_SWEEP_REC* rec, double* P, int branch);
int kv_cne_cne_pt(double theta, const KV_SWEEP_REC* rec, double* P, int branch);

// Point and unit tangent (either may be null) on the record's branch: 0, or
// 1 when the ruling misses.  A tangent shorter than 1e-8 comes back zero.
int kv_cyl_pln_eval(double theta, void* rec, double* P, double* T);
int kv_cne_pln_eval(double theta, void* rec, double* P, double* T);
int kv_sph_cne_eval(double theta, void* rec, double* P, double* T);
int kv_cyl_cne_eval(double theta, void* rec, double* P, double* T);
int kv_cne_cne_eval(double theta, void* rec, double* P, double* T);

// Sphere-cone with the sphere's centre on the cone's axis: the branch is
// the circle O + cos(theta) A + sin(theta) B (world coordinates), read at
// theta: 1; 0 when the ruling misses the sphere or the branch stays at the
// apex; -1 when the centre is off the axis.
int kv_sph_cne_circle(const KV_SWEEP_REC* rec, double theta, int branch, double* O, double* A, double* B);

// The frame and the swept surface's terms of a record: the swept cone with
// apex X, unit axis a towards the apex and slope k, or the cylinder with
// axis start X, unit axis a and radius r (k 0).
void kv_sweep_rec_frame(KV_SWEEP_REC* rec, const double* O, const double* w);
void kv_sweep_rec_swept(KV_SWEEP_REC* rec, const double* X, const double* a, double k, double r);

// The angles in [0, 2 pi) where p0 + p1 cos + p2 sin vanishes (at most 2).
int kv_apex_angles(double p0, double p1, double p2, double* out);

// The pairs by their discriminant: sphere-cone, cylinder-cone, cone-cone.
enum KV_SWEEP_KIND : int { KV_SWEEP_SPH_CNE = 2, KV_SWEEP_CYL_CNE = 3, KV_SWEEP_CNE_CNE = 4 };
// The discriminant g(theta) of the ruling's quadratic.
double kv_sweep_disc(int kind, const KV_SWEEP_REC* rec, double theta);
// The angles where the two roots coincide (|g| < 1e-6 there), ascending,
// into out (room for 16): the count, or -2 when the heap fails.
int kv_sweep_double_roots(int kind, const KV_SWEEP_REC* rec, double* out);
