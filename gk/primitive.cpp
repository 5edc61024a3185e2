// primitive.cpp - tori, spheres and frustums as NURBS surfaces.
#include "gk/primitive.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gk/circle.h"
#include "gk/curve_srf.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/nurb.h"
#include "gk/transfrm.h"

namespace {

// Within this of a pole a latitude is the pole (single precision of pi/2).
constexpr double kPoleLatitude = 1.5707963033882073;

// A temporary curve whose arrays this file allocates.
struct TempCurve {
    // Zeroed, so cv and knot start null and the curve builders allocate them.
    GK_NURB n{};
    // Runs on each return path, which is why the callers below have no clean-up code. A TempCurve
    // must not be copied, as both copies would free the same arrays.
    ~TempCurve()
    {
        gk_free(n.cv);
        gk_free(n.knot);
    }
};

// The profile arc about `center` in the xz-plane made an arc-length curve,
// then revolved about z.  0 or the failure code of the step (-1, -2, -3).
int revolve_arc(const char* who, const char* what, const double* center, double radius, double a0,
                double a1, double lon0, double lon1, GK_NURBSRF* pNurbSrf)
{
    TempCurve arc;
    double swept = 0.0;
    const int arc_rc = GK_NurbArcFromAngles(3, center, radius, a0, a1, &swept, &arc.n);
    // Tested before the general failure so that lack of memory reaches the caller under its own
    // code rather than as -1.
    if (arc_rc == GK_OUT_OF_MEMORY) return GK_OUT_OF_MEMORY;
    if (arc_rc < 0) {
        GK_ERROR("%s: Unable to create %s arc", who, what);
        return -1;
    }
    // Stretches the domain to the arc length: radius 2 and a half turn give 0 to about 6.283.
    if (GK_SetNurbDomain(0.0, radius * swept, &arc.n) != GK_SUCCESS) {
        GK_ERROR("%s: Unable to correctly parameterize %s arc", who, what);
        return -2;
    }
    GK_REVOLVE_INPUT in{};
    // The only axis coordinate set in the zeroed input, which makes the axis run from the origin
    // along z.
    in.Point1[2] = 1.0;
    in.start_angle = lon0;
    in.end_angle = lon1;
    // Borrowed from the local arc, which outlives the call below.
    in.pProfileNurb = &arc.n;
    const int rc = GK_RevolveNurb(&in, pNurbSrf);
    if (rc == GK_OUT_OF_MEMORY) return GK_OUT_OF_MEMORY;
    if (rc != 0) {
        GK_ERROR("%s: Unable to revolve minor arc", who);
        return -3;
    }
    return 0;
}

// Zero has no sign here, so a cone that ends in its apex does not count as crossing the axis.
bool opposite(double a, double b)
{
    return (a > 0.0 && b < 0.0) || (a < 0.0 && b > 0.0);
}

}  // namespace

int GK_SetTorus(double min_radius, double maj_radius, GK_Torus* pTorus)
{
    if (!pTorus) return GK_ILLEGAL("!pTorus");
    std::memset(pTorus, 0, sizeof *pTorus);
    GK_IdentityXform(pTorus->xform);
    pTorus->min_radius = min_radius;
    pTorus->maj_radius = maj_radius;
    return GK_SUCCESS;
}

int GK_NurbTorus(const GK_Torus* pTorus, GK_NURBSRF* pNurbSrf)
{
    if (!pTorus || !pNurbSrf) return GK_ILLEGAL("!pTorus || !pNurbSrf");
    // Written as a negation so that NaN is refused as well.
    if (!(pTorus->min_radius > 0.0) || !(pTorus->maj_radius > 0.0))
        return GK_ILLEGAL("pTorus->min_radius <= 0.0 || pTorus->maj_radius <= 0.0");
    // The tube's circle stands in the xz-plane at distance maj_radius from the axis; revolving it
    // sweeps out the torus.
    const double center[3] = {pTorus->maj_radius, 0.0, 0.0};
    const int rc =
        revolve_arc("GK_NurbTorus", "minor", center, pTorus->min_radius, pTorus->min_angle[0],
                    pTorus->min_angle[1], pTorus->maj_angle[0], pTorus->maj_angle[1], pNurbSrf);
    if (rc != 0) return rc;
    GK_XformNurbSrf(pTorus->xform, pNurbSrf);
    // The factor just below 1 lets radii that are equal up to rounding report 1. Radii 1 and 1
    // give 1, a tube of 1 on a ring of 2 gives 0; the surface is complete in both cases.
    return pTorus->maj_radius * 0.9999999850988388 <= pTorus->min_radius ? 1 : 0;
}

int GK_NurbSphere(const GK_Sphere* pSphere, GK_NURBSRF* pNurbSrf)
{
    if (!pSphere || !pNurbSrf) return GK_ILLEGAL("!pSphere || !pNurbSrf");
    if (!(pSphere->radius > 0.0)) return GK_ILLEGAL("pSphere->radius <= 0.0");
    double a0 = pSphere->lat_angle[0], a1 = pSphere->lat_angle[1];
    // The meridian runs upwards: the arc builder would take a descending
    // pair the long way round, through the far side of the axis.
    if (a0 > a1) std::swap(a0, a1);
    // Puts the end of the meridian on the axis. Latitudes beyond a pole are pulled back to it too,
    // so 2.0 becomes pi/2.
    if (std::fabs(a0) >= kPoleLatitude) a0 = std::copysign(0.5 * GK_PI, a0);
    if (std::fabs(a1) >= kPoleLatitude) a1 = std::copysign(0.5 * GK_PI, a1);
    // Comes after the snapping, so two latitudes that ended on the same pole, such as 1.6 and 1.7,
    // also select the whole meridian.
    if (std::fabs(a1 - a0) <= GK_SQRT_EPSILON) {
        a0 = -0.5 * GK_PI;
        a1 = 0.5 * GK_PI;
    }
    const double origin[3] = {0.0, 0.0, 0.0};
    int rc = revolve_arc("GK_NurbSphere", "profile", origin, pSphere->radius, a0, a1,
                         pSphere->lon_angle[0], pSphere->lon_angle[1], pNurbSrf);
    if (rc != 0) return rc;
    GK_XformNurbSrf(pSphere->xform, pNurbSrf);
    return GK_SUCCESS;
}

int GK_NurbFrustrum(const GK_Frustrum* pFrustrum, GK_NURBSRF* pNurbSrf)
{
    if (!pFrustrum || !pNurbSrf) return GK_ILLEGAL("!pFrustrum || !pNurbSrf");
    const GK_Frustrum& F = *pFrustrum;
    // Only an exact zero is refused; a negative height builds the side downwards.
    if (F.height == 0.0) return GK_ILLEGAL("pFrustrum->height == 0.0");
    // These tests leave two kinds of end: a point with both radii zero, or an ellipse with both
    // nonzero. Two points together would leave a line instead of a surface.
    if (F.rx[0] == 0.0 && F.ry[0] != 0.0)
        return GK_ILLEGAL("pFrustrum->rx[0] == 0.0 && pFrustrum->ry[0] != 0.0");
    if (F.rx[0] != 0.0 && F.ry[0] == 0.0)
        return GK_ILLEGAL("pFrustrum->rx[0] != 0.0 && pFrustrum->ry[0] == 0.0");
    if (F.rx[1] == 0.0 && F.ry[1] != 0.0)
        return GK_ILLEGAL("pFrustrum->rx[1] == 0.0 && pFrustrum->ry[1] != 0.0");
    if (F.rx[1] != 0.0 && F.ry[1] == 0.0)
        return GK_ILLEGAL("pFrustrum->rx[1] != 0.0 && pFrustrum->ry[1] == 0.0");
    if (F.rx[0] == 0.0 && F.rx[1] == 0.0)
        return GK_ILLEGAL("pFrustrum->rx[0] == 0.0 && pFrustrum->rx[1] == 0.0");

    double f0 = F.frac[0], f1 = F.frac[1];
    // Equal fractions, as in a zeroed record, select the whole side.
    if (f0 == f1) {
        f0 = 0.0;
        f1 = 1.0;
    }
    const double f[2] = {f0, f1};
    // v is measured along the axis, not along the slant: height 10 with fractions 0.25 and 0.75
    // gives the domain 0 to 5. An order 2 curve with 2 CVs has just these two knots.
    double seg_cv[6], seg_knot[2] = {0.0, std::fabs(f1 - f0) * std::fabs(F.height)};
    double rx[2], ry[2];  // the radii at the two ends of the side
    for (int e = 0; e < 2; ++e) {
        // Radii vary linearly up the side: from 4 at the base to 2 at the top, the radius at
        // fraction 0.25 is 3.5.
        rx[e] = F.rx[0] * (1.0 - f[e]) + F.rx[1] * f[e];
        ry[e] = F.ry[0] * (1.0 - f[e]) + F.ry[1] * f[e];
        seg_cv[3 * e] = rx[e];
        seg_cv[3 * e + 1] = 0.0;
        seg_cv[3 * e + 2] = F.height * f[e];
    }
    GK_NURB seg;
    GK_SetNurb(3, 0, 2, 2, seg_cv, seg_knot, &seg);

    // Compares the record's own radii exactly; both ends must be circular for the revolution,
    // which alone honours the angles.
    if (F.ry[0] == F.rx[0] && F.ry[1] == F.rx[1]) {
        GK_REVOLVE_INPUT in{};
        in.Point1[2] = 1.0;
        in.start_angle = F.angle[0];
        in.end_angle = F.angle[1];
        in.pProfileNurb = &seg;
        const int rc = GK_RevolveNurb(&in, pNurbSrf);
        if (rc == GK_OUT_OF_MEMORY) return GK_OUT_OF_MEMORY;
        if (rc != 0) {
            GK_ERROR("GK_NurbFrustrum: Unable to revolve line segment");
            return -3;
        }
    } else {
        // Each end's ellipse has its own ratio of radii; where an end is a
        // point its ratio does not matter and the other end's is used.
        // Proportional ends share one ratio; otherwise each end of the side
        // has its own (an end that is a point takes the other's).
        double k[2];
        // Ends of 4 by 2 and 2 by 1 share the ratio 0.5, so one path ellipse serves the whole
        // side.
        if (F.rx[0] == 0.0 || F.rx[1] == 0.0 || F.ry[0] / F.rx[0] == F.ry[1] / F.rx[1]) {
            k[0] = k[1] = F.rx[0] != 0.0 ? F.ry[0] / F.rx[0] : F.ry[1] / F.rx[1];
        } else {
            // Taken from the trimmed radii, because with unequal ratios the ratio itself changes
            // along the side.
            for (int e = 0; e < 2; ++e) k[e] = rx[e] != 0.0 ? ry[e] / rx[e] : 0.0;
            if (rx[0] == 0.0) k[0] = k[1];
            if (rx[1] == 0.0) k[1] = k[0];
        }
        const double origin[3] = {0.0, 0.0, 0.0}, A0[3] = {1.0, 0.0, 0.0};
        GK_SWING_INPUT in{};
        in.Point1[2] = 1.0;
        in.scale = 1.0;
        in.pProfileNurb = &seg;
        TempCurve path;
        // The path has semi-axis 1 along x and k along y, while the segment's x carries the real
        // size: rx = 4 with k = 0.5 gives ry = 2.
        const double A1[3] = {0.0, k[0], 0.0};
        int rc = GK_QuadraticNurbEllipse(3, origin, A0, A1, &path.n);
        in.pTrajectoryNurb = &path.n;
        if (rc == GK_SUCCESS) rc = GK_SwingNurb(&in, pNurbSrf);
        if (rc == GK_SUCCESS && k[1] != k[0]) {
            // The top row from the top's own ellipse; the same knots and
            // weights keep the rows' parameters matched, so the side is the
            // exact ruled surface between the two end ellipses.
            const double A1t[3] = {0.0, k[1], 0.0};
            // Writes into the arrays the first ellipse left in path, so the swing must already be
            // done with them.
            rc = GK_QuadraticNurbEllipse(3, origin, A0, A1t, &path.n);
            const int cvdim = 4;
            // The condition on rc keeps the rows untouched when the second ellipse failed.
            for (int i = 0; rc == GK_SUCCESS && i < pNurbSrf->cv_count[0]; ++i) {
                const double* T = path.n.cv + i * cvdim;
                // T is homogeneous, so its coordinates need the inverse of its weight; the result
                // is multiplied by the weight again when stored.
                const double s0 = 1.0 / T[3];
                double P[3];
                GK_AXIS_FRAME axis = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1.0};
                GK_SwingSurfacePoint(&axis, s0, T, 1.0, seg_cv + 3, P);
                // Each u row holds two CVs, bottom then top, of four doubles: for i = 3 the top
                // one starts at (3 * 2 + 1) * 4 = 28.
                double* out = pNurbSrf->cv + (i * 2 + 1) * cvdim;
                for (int c = 0; c < 3; ++c) out[c] = P[c] * T[3];
                out[3] = T[3];
            }
        }
        if (rc == GK_OUT_OF_MEMORY) return GK_OUT_OF_MEMORY;
        if (rc != GK_SUCCESS) {
            GK_ERROR("GK_NurbFrustrum: Unable to swing line segment");
            return -4;
        }
    }

    // Cuts apply to cylinders only, including elliptic ones.
    if (F.height > 0.0 && F.rx[1] == F.rx[0] && F.ry[1] == F.ry[0]) {
        for (int e = 0; e < 2; ++e) {
            const double* n = F.cut_normal[e];
            // The bottom normal must lean downwards and the top one upwards. Exactly vertical
            // normals need no cut, since the ends are flat already, and horizontal ones would
            // never meet the axis at one point.
            const bool cut = e == 0 ? (n[2] > -1.0 && n[2] < 0.0) : (n[2] > 0.0 && n[2] < 1.0);
            if (!cut) continue;
            // The plane passes through the axis at the end's own height: n = (0.6, 0, 0.8), height
            // 10 and f = 1 give -8, and (0, 0, 10) satisfies 8 - 8 = 0.
            const double plane[4] = {n[0], n[1], n[2], -n[2] * F.height * f[e]};
            GK_XFORM skew;
            // An end whose projection cannot be made stays flat, and the call still succeeds.
            if (GK_GetSkewProjectionXform(plane, nullptr, skew) != GK_SUCCESS) continue;
            const int cvdim = 3 + pNurbSrf->is_rat;
            for (int i = 0; i < pNurbSrf->cv_count[0]; ++i) {
                // Picks row e of v, 0 for the bottom and 1 for the top, and moves its CVs in
                // place.
                double* cv = pNurbSrf->cv + (i * pNurbSrf->cv_count[1] + e) * cvdim;
                if (pNurbSrf->is_rat)
                    GK_Xform4DPoint(skew, cv, cv);
                else
                    GK_Xform3DPoint(skew, cv, cv);
            }
        }
    }
    // Comes last because the cutting planes are given in the primitive's own coordinates.
    GK_XformNurbSrf(F.xform, pNurbSrf);
    return (opposite(F.rx[0], F.rx[1]) || opposite(F.ry[0], F.ry[1])) ? 1 : 0;
}

int GK_EvTorus(const GK_Torus* pTorus, double u, double v, int der_count, double** aOut)
{
    if (!pTorus || !aOut) return GK_ILLEGAL("!pTorus || !aOut");
    const double R = pTorus->maj_radius, r = pTorus->min_radius;
    const double cu = std::cos(u), su = std::sin(u), cv = std::cos(v), sv = std::sin(v);
    // The a-th derivatives of cos and sin, period 4.
    const double dcos_u[4] = {cu, -su, -cu, su}, dsin_u[4] = {su, cu, -su, -cu};
    const double dcos_v[4] = {cv, -sv, -cv, sv}, dsin_v[4] = {sv, cv, -sv, -cv};
    const bool placed = !GK_IsZeroXform(pTorus->xform);
    for (int n = 0; n <= der_count; ++n)
        for (int b = 0; b <= n; ++b) {
            // Triangular index: order 2 starts at 3, so the mixed partial (n = 2, b = 1) goes to
            // entry 4.
            double* out = aOut[n * (n + 1) / 2 + b];
            if (!out) continue;
            const int a = n - b;
            // R is constant in v, so it survives only without a v-derivative. For b = 1 this
            // leaves -r sin v.
            const double rho = (b == 0 ? R : 0.0) + r * dcos_v[b % 4];
            // The height r sin v does not depend on u, hence 0 as soon as one u-derivative is
            // taken.
            const double D[3] = {dcos_u[a % 4] * rho, dsin_u[a % 4] * rho,
                                 a == 0 ? r * dsin_v[b % 4] : 0.0};
            if (!placed)
                std::memcpy(out, D, sizeof D);
            else if (n == 0)
                GK_Xform3DPoint(pTorus->xform, D, out);
            else
                GK_Xform3DVector(pTorus->xform, D, out);
        }
    return GK_SUCCESS;
}
