// circle.cpp - circles, arcs and ellipses as rational quadratic NURBS.
#include "gk/circle.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/gkmath.h"
#include "gk/solve.h"

namespace {

// Builds circular arcs and ellipses as order-3 rational curves and supplies the geometry they
// need: sweep angles, the centre through three points, and arc midpoints. Arcs given by points and
// arcs given by angles both pass the argument checks of GK_Quadratic3dNurbArc and reach build_arc,
// which splits the sweep into one, two or four segments and halves it with GK_ArcMidPoint. Whole
// circles given by angles go through GK_QuadraticNurbEllipse instead. CVs are stored homogeneous,
// with the coordinates already multiplied by the weight.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfSqrt2 = 0.7071067811865476;

// Gives the record arrays of the sizes asked for unless it has them.
bool ensure_arrays(GK_NURB* pNurb, int cv_doubles, int knots)
{
    // Arrays already in the record are used without a size test, so whoever supplies them must
    // leave room for the largest result, 9 CVs and 10 knots. If the knot allocation fails, a newly
    // allocated cv stays attached to the record.
    if (!pNurb->cv) {
        pNurb->cv = static_cast<double*>(gk_alloc(cv_doubles * sizeof(double)));
        if (!pNurb->cv) return false;
    }
    if (!pNurb->knot) {
        pNurb->knot = static_cast<double*>(gk_alloc(knots * sizeof(double)));
        if (!pNurb->knot) return false;
    }
    return true;
}

// The arc builder behind GK_Quadratic3dNurbArc, without its argument
// checks: internal callers may give a negative angle (clockwise about +z
// when no normal is given).
int build_arc(int dim, const double* pNormal, const double* center, double radius,
              const double* pStart, const double* pMidpoint, const double* pEnd, double angle,
              GK_NURB* pNurb)
{
    double normal[3] = {0.0, 0.0, angle < 0.0 ? -1.0 : 1.0};
    if (pNormal) std::memcpy(normal, pNormal, sizeof normal);
    angle = std::fabs(angle);
    const double zero[3] = {0.0, 0.0, 0.0};
    double c[3];
    // Three doubles are read from center even when dim is 2; the third is then dropped.
    std::memcpy(c, center ? center : zero, sizeof c);
    if (dim == 2) c[2] = 0.0;

    // The limits lie just above pi/2 and pi, so a quarter or half turn pushed up by rounding does
    // not gain segments. The 3, 5 or 9 CVs that result fit P.
    const int n = (angle <= 1.570796373608275) ? 1 : (angle <= 3.14159274721655) ? 2 : 4;
    const int count = 2 * n + 1;
    double P[9][4];
    auto lift = [&](const double* src, double* dst) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = (dim == 3) ? src[2] : 0.0;
        dst[3] = 1.0;
    };
    lift(pStart, P[0]);
    lift(pEnd, P[2 * n]);
    auto mid = [&](int a, int b, int m) {
        GK_ArcMidPoint(P[a], P[b], c, normal, P[m]);
        P[m][3] = 1.0;
    };
    if (n == 1) {
        lift(pMidpoint, P[1]);
    } else if (n == 2) {
        lift(pMidpoint, P[2]);
        mid(0, 2, 1);
        mid(2, 4, 3);
    } else {
        // The order matters: each halving reads two points placed before it. The caller's midpoint
        // splits the sweep first, so a full circle, whose ends coincide, is halved from two
        // distinct points.
        lift(pMidpoint, P[4]);
        mid(0, 4, 2);
        mid(4, 8, 6);
        mid(0, 2, 1);
        mid(2, 4, 3);
        mid(4, 6, 5);
        mid(6, 8, 7);
    }
    const double phi = angle / n;
    const double w = std::cos(0.5 * phi);
    for (int j = 1; j < count; j += 2) {
        // Turns the on-arc midpoint M into the homogeneous CV where the end tangents meet. That CV
        // is c + (M - c)/w, and times w it is M + (w - 1)c. For centre (2,0), radius 1 and a first
        // quarter turn, M = (2.707, 0.707) and w = 0.707 give (2.121, 0.707), which is the point
        // (3, 1).
        for (int i = 0; i < 3; ++i) P[j][i] = P[j][i] + (w - 1.0) * c[i];
        P[j][3] = w;
    }

    const int cvdim = dim + 1;
    if (!ensure_arrays(pNurb, count * cvdim, count + 1)) return GK_OUT_OF_MEMORY;
    pNurb->dim = dim;
    pNurb->is_rat = 1;
    pNurb->order = 3;
    pNurb->cv_count = count;
    for (int j = 0; j < count; ++j) {
        double* dst = pNurb->cv + j * cvdim;
        for (int i = 0; i < dim; ++i) dst[i] = P[j][i];
        dst[dim] = P[j][3];
    }
    // With a positive radius the knots measure arc length, otherwise the angle. Each value is
    // doubled, which gives the count + 1 knots of an order-3 curve.
    const double s = (radius > 0.0) ? radius * phi : phi;
    for (int k = 0; k <= n; ++k) {
        const double v = (k == 0) ? 0.0 : k * s;
        pNurb->knot[2 * k] = v;
        pNurb->knot[2 * k + 1] = v;
    }
    return GK_SUCCESS;
}

}  // namespace

// Works from the half arc mid to end: its half chord over the centre's distance to that chord is
// the tangent of a quarter of the sweep. On a unit half circle both lengths are 0.707, so the
// result is 4 * atan(1) = pi.
double GK_GetArcAngle(int dim, const double* end, const double* mid, const double* center)
{
    const double h = 0.5 * GK_Distance(dim, end, mid);
    const double c = GK_DistanceToMidpoint(dim, center, mid, end);
    // Mid and end opposite each other mean a full turn. The test catches c == 0 and quotients that
    // would overflow; the next one catches those that would vanish.
    if (c < 1.0 && c * DBL_MAX <= h) return kTwoPi;
    if (c > 1.0 && c * 2.2250738585072014e-308 >= h) return 0.0;
    return 4.0 * std::atan(h / c);
}

// Intersects the perpendicular bisectors of P0P1 and P1P2. For (2,0), (0,2), (0,0) the equations
// are 2x - 2y = 0 and 2y = 2, so the centre is (1,1). C is left alone on -1 but is written for
// results 1 and 2.
int GK_CircleCenter2d(const double* P0, const double* P1, const double* P2, double* C)
{
    const double a = P0[0] - P1[0], b = P0[1] - P1[1];
    const double c = P1[0] - P2[0], d = P1[1] - P2[1];
    const double r0 = a * 0.5 * (P0[0] + P1[0]) + b * 0.5 * (P0[1] + P1[1]);
    const double r1 = c * 0.5 * (P1[0] + P2[0]) + d * 0.5 * (P1[1] + P2[1]);
    double x = 0.0, y = 0.0, ratio = 0.0;
    if (GK_Solve2x2System(a, b, c, d, r0, r1, &x, &y, &ratio) != 0) return -1;
    C[0] = x;
    C[1] = y;
    const double d0 = GK_Distance(2, P0, C), d1 = GK_Distance(2, P1, C), d2 = GK_Distance(2, P2, C);
    const double mx = std::fmax(d0, std::fmax(d1, d2)), mn = std::fmin(d0, std::fmin(d1, d2));
    // The three radii must agree to a relative tolerance; a nearly singular system is reported
    // separately as 2.
    if (mx - mn > mx * GK_SQRT_EPSILON) return 1;
    if (ratio <= 0.0001) return 2;
    return 0;
}

int GK_BulgeArcMidPoint(const double* P0, const double* P1, double bulge, double* M)
{
    if (bulge == 0.0) {
        M[0] = 0.5 * (P0[0] + P1[0]);
        M[1] = 0.5 * (P0[1] + P1[1]);
        return 1;
    }
    const double L = GK_Distance(2, P0, P1);
    if (L == 0.0) return -1;
    const double Dx = (P1[0] - P0[0]) / L, Dy = (P1[1] - P0[1]) / L;
    // The midpoint lies bulge * L / 2 to the right of the direction P0 to P1, so a positive bulge
    // gives a counter-clockwise arc. From (0,0) to (2,0) with bulge 1 it is (1,-1), a half circle.
    const double f = bulge * L * 0.5;
    M[0] = 0.5 * (P0[0] + P1[0]) + f * Dy;
    M[1] = 0.5 * (P0[1] + P1[1]) - f * Dx;
    return 0;
}

int GK_ArcMidPoint2d(const double* P0, const double* P1, const double* O, double* M)
{
    const double r = GK_Distance(2, P0, O);
    // Coinciding ends mean a full circle, whose midpoint is the point opposite P0.
    if (GK_Distance(2, P0, P1) <= (r + 1.0) * GK_SQRT_EPSILON || r == 0.0) {
        M[0] = 2.0 * O[0] - P0[0];
        M[1] = 2.0 * O[1] - P0[1];
        return r == 0.0 ? -1 : 1;
    }
    const double u0[2] = {(P0[0] - O[0]) / r, (P0[1] - O[1]) / r};
    const double u1[2] = {(P1[0] - O[0]) / r, (P1[1] - O[1]) / r};
    const double s = u0[0] * u1[1] - u0[1] * u1[0];
    const double c = u0[0] * u1[0] + u0[1] * u1[1];
    // A half turn also has a sine near zero, so the cosine test lets it through. What remains has
    // no usable sweep and gets the opposite point with -1.
    if (std::fabs(s) > GK_SQRT_EPSILON || c < -0.9) {
        double theta = GK_Atan2(s, c);
        // The sweep is counter-clockwise, in [0, 2 pi). From (1,0) to (0,-1) about the origin it
        // is 3 pi/2, not -pi/2, and the midpoint is (-0.707, 0.707).
        if (theta < 0.0) theta += kTwoPi;
        const double h = 0.5 * theta, ch = std::cos(h), sh = std::sin(h);
        M[0] = O[0] + r * (u0[0] * ch - u0[1] * sh);
        M[1] = O[1] + r * (u0[0] * sh + u0[1] * ch);
        return 0;
    }
    M[0] = 2.0 * O[0] - P0[0];
    M[1] = 2.0 * O[1] - P0[1];
    return -1;
}

int GK_ArcMidPoint(const double* P0, const double* P1, const double* O, const double* N, double* M)
{
    double U[3] = {P0[0] - O[0], P0[1] - O[1], P0[2] - O[2]};
    const double r = GK_VectorLength(3, U);
    if (r == 0.0) return -1;
    for (double& u : U) u /= r;
    // V = N x U makes the 2D counter-clockwise sense a turn about N. N need not be a unit vector,
    // but one parallel to U spans no plane and gives -1 with M untouched.
    double V[3] = {N[1] * U[2] - N[2] * U[1], N[2] * U[0] - N[0] * U[2], N[0] * U[1] - N[1] * U[0]};
    const double lv = GK_VectorLength(3, V);
    if (lv == 0.0) return -1;
    for (double& v : V) v /= lv;
    const double d1[3] = {P1[0] - O[0], P1[1] - O[1], P1[2] - O[2]};
    const double q0[2] = {r, 0.0};
    const double q1[2] = {GK_DotProduct(3, d1, U), GK_DotProduct(3, d1, V)};
    const double o[2] = {0.0, 0.0};
    double m[2];
    const int rc = GK_ArcMidPoint2d(q0, q1, o, m);
    for (int i = 0; i < 3; ++i) M[i] = O[i] + m[0] * U[i] + m[1] * V[i];
    return rc;
}

int GK_QuadraticNurbEllipse(int dim, const double* center, const double* Axis0, const double* Axis1,
                            GK_NURB* pNurb)
{
    if (dim < 2 || !Axis0 || !Axis1 || !pNurb)
        return GK_ILLEGAL("dim < 2 || !Axis0 || !Axis1 || !pNurb");
    const double r0 = GK_VectorLength(dim, Axis0), r1 = GK_VectorLength(dim, Axis1);
    if (r0 == 0.0 || r1 == 0.0) return GK_ILLEGAL("r0 == 0.0 || r1 == 0.0");
    const int cvdim = dim + 1;
    if (!ensure_arrays(pNurb, 9 * cvdim, 10)) return GK_OUT_OF_MEMORY;
    // Multiples of the two axes for the nine CVs, counter-clockwise.
    static const double kA[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1};
    static const double kB[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    for (int j = 0; j < 9; ++j) {
        // Odd CVs are the corners of the box around the ellipse, weighted by cos(pi/4) for quarter
        // segments.
        const double w = (j % 2) ? kHalfSqrt2 : 1.0;
        double* dst = pNurb->cv + j * cvdim;
        for (int i = 0; i < dim; ++i) {
            const double p = (center ? center[i] : 0.0) + kA[j] * Axis0[i] + kB[j] * Axis1[i];
            dst[i] = (j % 2) ? w * p : p;
        }
        dst[dim] = w;
    }
    // For equal axis lengths D is the circumference, 2 pi r.
    const double D = GK_PI * (r0 + r1);
    const double k[10] = {0.0, 0.0, D / 4, D / 4, D / 2, D / 2, 3 * D / 4, 3 * D / 4, D, D};
    std::memcpy(pNurb->knot, k, sizeof k);
    pNurb->dim = dim;
    pNurb->is_rat = 1;
    pNurb->order = 3;
    pNurb->cv_count = 9;
    return GK_SUCCESS;
}

int GK_Quadratic3dNurbArc(int dim, const double* pNormal, const double* center, double radius,
                          const double* pStart, const double* pMidpoint, const double* pEnd,
                          double angle, GK_NURB* pNurb)
{
    if (!pNurb || dim < 2 || dim > 3 || !pStart || !pMidpoint || !pEnd || angle <= 0.0 ||
        radius < 0.0)
        return GK_ILLEGAL(
            "!pNurb || dim < 2 || dim > 3 || !pStart || !pMidpoint || !pEnd || angle <= 0.0 || "
            "radius < 0.0");
    // Beyond a full turn the segment angle passes pi and the odd weights
    // cos(phi/2) reach zero (at 4 pi): no such arc exists.
    if (angle > kTwoPi * (1.0 + GK_SQRT_EPSILON)) return GK_ILLEGAL("angle > 2*pi + tolerance");
    if (pNormal) {
        if (pNormal[0] == 0.0 && pNormal[1] == 0.0 && pNormal[2] == 0.0)
            return GK_ILLEGAL("pNormal[0] == 0.0 && pNormal[1] == 0.0 && pNormal[2] == 0.0");
        if (dim == 2 && (pNormal[0] != 0.0 || pNormal[1] != 0.0))
            return GK_ILLEGAL("dim == 2 && (pNormal[0] != 0.0 || pNormal[1] != 0.0)");
    }
    return build_arc(dim, pNormal, center, radius, pStart, pMidpoint, pEnd, angle, pNurb);
}

int GK_ArcToNurb(const GK_Arc* pArc, GK_NURB* pNurb)
{
    if (!pArc) return GK_ILLEGAL("!pArc");
    const int dim = pArc->dim;
    // Radius and sweep are both measured from mid, so it must be the true midpoint of the arc. For
    // other dimensions zeros are passed and the callee rejects the call.
    const double radius = (dim == 2 || dim == 3) ? GK_Distance(dim, pArc->mid, pArc->center) : 0.0;
    const double angle =
        (dim == 2 || dim == 3) ? GK_GetArcAngle(dim, pArc->end, pArc->mid, pArc->center) : 0.0;
    return GK_Quadratic3dNurbArc(dim, pArc->normal, pArc->center, radius, pArc->start, pArc->mid,
                                 pArc->end, angle, pNurb);
}

int GK_NurbArcFromAngles(int dim, const double* center, double radius, double angle0, double angle1,
                         double* swept, GK_NURB* pNurb)
{
    if (dim != 2 && dim != 3) return -1;
    const double zero[3] = {0.0, 0.0, 0.0};
    const double* c = center ? center : zero;
    constexpr double kFull = 6.283185213552829;
    // Equal angles mean a whole circle, as does a difference within about 1e-7 of a full turn.
    bool full = (angle1 == angle0) || std::fabs(angle1 - angle0) >= kFull;
    if (!full && angle1 < angle0) {
        // A smaller end angle wraps once: from 3 pi/2 to pi/2 sweeps pi.
        angle1 += kTwoPi;
        if (angle1 <= angle0 || angle1 - angle0 >= kFull) full = true;
    }
    // A point of the circle at angle a, in the plane of the dimension.
    auto on_circle = [&](double a, double* p) {
        if (dim == 2) {
            p[0] = c[0] + radius * std::cos(a);
            p[1] = c[1] + radius * std::sin(a);
        } else {
            p[0] = c[0] + radius * std::cos(a);
            p[1] = c[1];
            p[2] = c[2] + radius * std::sin(a);
        }
    };
    if (!full) {
        double P0[3], P1[3], PM[3];
        on_circle(angle0, P0);
        on_circle(angle1, P1);
        on_circle(0.5 * (angle0 + angle1), PM);
        // In 3D the circle lies in the xz plane and turns from x towards z, which is
        // counter-clockwise about -y.
        const double n2[3] = {0.0, 0.0, 1.0}, n3[3] = {0.0, -1.0, 0.0};
        // Passing radius 1 makes the knots run from 0 to the swept angle, whatever the real
        // radius.
        const int rc = GK_Quadratic3dNurbArc(dim, dim == 2 ? n2 : n3, c, 1.0, P0, PM, P1,
                                             angle1 - angle0, pNurb);
        if (rc == GK_SUCCESS) {
            if (swept) *swept = angle1 - angle0;
            return 0;
        }
        // Out of memory is not an arc too small to build: a whole circle in
        // its place would be a different surface.
        if (rc == GK_OUT_OF_MEMORY) return GK_OUT_OF_MEMORY;
    }
    // The first axis points at angle0 and the second a quarter turn further, so the whole circle
    // starts and ends at angle0.
    double A0[3] = {0.0, 0.0, 0.0}, A1[3] = {0.0, 0.0, 0.0};
    const double ca = std::cos(angle0), sa = std::sin(angle0);
    if (dim == 2) {
        A0[0] = radius * ca;
        A0[1] = radius * sa;
        A1[0] = -radius * sa;
        A1[1] = radius * ca;
    } else {
        A0[0] = radius * ca;
        A0[2] = radius * sa;
        A1[0] = -radius * sa;
        A1[2] = radius * ca;
    }
    const int rc = GK_QuadraticNurbEllipse(dim, c, A0, A1, pNurb);
    if (rc == GK_OUT_OF_MEMORY) return GK_OUT_OF_MEMORY;
    if (rc != GK_SUCCESS) {
        GK_ERROR("GK_RevolveNurb: GK_QuadraticNurbEllipse() failed");
        return -1;
    }
    if (swept) *swept = kTwoPi;
    return 1;
}
