// kv_cen_rad.cpp: circles through three points and circular arc shoulders.
#include "kv/eval/curve/kv_cen_rad.h"

#include <cmath>

#include "kv/construct/kv_err_hook.h"
#include "kv/construct/kv_vtol.h"
#include "kv/eval/numeric/kv_dist_misc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

// Finds the centre as the meeting point of the perpendicular bisectors of pq and qr: each starts
// at its chord's midpoint and runs along chord x normal, which stays in the circle's plane. For
// (1,0), (0,1), (-1,0) the bisectors through (0.5,0.5) and (-0.5,0.5) meet at (0,0), and the
// radius, measured to q, is 1.
int kv_cen_rad_3pt(const double* p, const double* q, const double* r, int n, double* centre,
                   double* radius, double* normal)
{
    *radius = 0.0;
    double P[3] = {0, 0, 0}, Q[3] = {0, 0, 0}, R[3] = {0, 0, 0};
    // Every n other than 2 is read as 3; in 2-D the zeroed third coordinates keep the vector work
    // in the plane z = 0.
    const int k = n == 2 ? 2 : 3;
    kv_v_copy(p, P, k);
    kv_v_copy(q, Q, k);
    kv_v_copy(r, R, k);
    if (kv_normal_3pt(P, Q, R, n, normal) != 0) return 3;
    double a[3], b[3], da[3], db[3];
    kv_v_diff(Q, P, a, 3);
    kv_v_diff(R, Q, b, 3);
    kv_v_cross(a, normal, da);
    kv_v_cross(b, normal, db);
    const bool ua = kv_v_unit(da, 3), ub = kv_v_unit(db, 3);
    if (!ua || !ub) {
        kv_v_copy(p, centre, k);
        return !ub ? 2 : 1;
    }
    double ma[3], mb[3], c[3];
    kv_v_mid(P, Q, ma, 3);
    kv_v_mid(Q, R, mb, 3);
    const int met = kv_lines_isect(ma, da, mb, db, c, 3);
    kv_v_copy(c, centre, k);
    *radius = kv_v_dist(c, Q, 3);
    return met ? 0 : 4;
}

void kv_arc_shoulder(const double* P, const double* Q, const double* C, double* shoulder,
                     double* weight, int* status)
{
    *status = 0;
    double a[3], b[3], N[3], TQ[3], TP[3];
    kv_v_diff(Q, C, a, 3);
    kv_v_diff(P, C, b, 3);
    kv_v_cross(a, b, N);
    // No plane (half circle, coincident ends, an end at the centre): the
    // caller has to split the arc, so this is a failure.
    *status = 1;
    if (!kv_v_unit(N, 3)) return;
    // Tangent directions: perpendicular to the radii and, through N, in the arc's plane.
    kv_v_cross(N, a, TQ);
    kv_v_cross(b, N, TP);
    if (!kv_v_unit(TQ, 3) || !kv_v_unit(TP, 3)) return;
    *status = 0;
    double S[3];
    kv_lines_isect(P, TP, Q, TQ, S, 3);
    kv_v_copy(S, shoulder, 3);
    // For a quarter of the unit circle from (1,0) to (0,1), S is (1,1), d is 1.4142 and the weight
    // 0.7071.
    const double d = kv_v_dist(S, C, 3);
    if (d >= kv_tol_tiny) {
        *weight = 0.5 * (kv_v_len(a, 3) + kv_v_len(b, 3)) / d;
        return;
    }
    kv_error_hook(1141, 1, 904, 1, status);
    *weight = 1.0;
    *status = 1;
}
