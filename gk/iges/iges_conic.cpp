// iges_conic.cpp - IGES arcs, conics and lines as NURBS curves.
#include "gk/iges/iges_conic.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "gk/bez_clp.h"
#include "gk/circle.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/nurb.h"
#include "gk/nurb_knot.h"
#include "gk/solve.h"
#include "gk/transfrm.h"
#include "gk/tree.h"

namespace {

constexpr double kTwoPi_conic = 2.0 * GK_PI;

// An angle of atan2 brought into [0, 2 pi); a negative zero becomes 0.
double angle_conic(double y, double x)
{
    // atan2 yields values from -pi to pi, so the lower half plane is shifted up by one turn: the
    // direction (0, -1) gives -pi/2 and becomes 3 pi/2.
    double a = std::atan2(y, x);
    if (a < 0.0) a += kTwoPi_conic;
    // A tiny negative angle such as -1e-20 plus 2 pi rounds to 2 pi itself, which lies outside the
    // half-open range, so it is folded back to 0.
    if (a >= kTwoPi_conic || a == 0.0) a = 0.0;
    return a;
}

// The left side of the conic equation at p, with the coefficients in the order x^2, xy, y^2, x, y,
// constant. It is 0 for a point on the curve; for {1, 0, 1, 0, 0, -4} and (3, 0) it is 5.
double conic_value_conic(const double c[6], const double* p)
{
    const double x = p[0], y = p[1];
    return c[0] * x * x + c[1] * x * y + c[2] * y * y + c[3] * x + c[4] * y + c[5];
}

// Gives the record arrays for cv_doubles and knots unless it has them.
bool arrays_conic(GK_NURB* pNurb, int cv_doubles, int knots)
{
    // Arrays already present are kept without a size check, so a caller that supplies them must
    // have made them large enough. If the knot allocation fails, the new cv block stays with the
    // record.
    if (!pNurb->cv) pNurb->cv = static_cast<double*>(gk_alloc(sizeof(double) * cv_doubles));
    if (!pNurb->cv) return false;
    if (!pNurb->knot) pNurb->knot = static_cast<double*>(gk_alloc(sizeof(double) * knots));
    return pNurb->knot != nullptr;
}

// An owned copy of a curve's arrays.
bool copy_conic(const GK_NURB& from, GK_NURB* to)
{
    *to = from;
    // The struct assignment also copied the source's pointers. Clearing them before the
    // allocations means that free_conic on a failed copy cannot release the source's arrays.
    to->cv = nullptr;
    to->knot = nullptr;
    const size_t ncv = static_cast<size_t>(from.cv_count) * (from.dim + from.is_rat);
    const size_t nk = static_cast<size_t>(from.order + from.cv_count - 2);
    to->cv = static_cast<double*>(gk_alloc(sizeof(double) * ncv));
    to->knot = static_cast<double*>(gk_alloc(sizeof(double) * nk));
    if (!to->cv || !to->knot) return false;
    std::memcpy(to->cv, from.cv, sizeof(double) * ncv);
    std::memcpy(to->knot, from.knot, sizeof(double) * nk);
    return true;
}

// Works on a partly filled or zeroed record too, and clears the pointers so that a second call
// finds nothing to free.
void free_conic(GK_NURB* n)
{
    gk_free(n->cv);
    gk_free(n->knot);
    n->cv = nullptr;
    n->knot = nullptr;
}

// Keeps [a, b] of the curve (either end may be the domain's).
int trim_conic(double a, double b, GK_NURB* pNurb)
{
    double t0 = 0.0, t1 = 0.0;
    GK_GetNurbDomain(pNurb, &t0, &t1);
    int rc = 0;
    // An end at or beyond the domain end needs no cut, so its call is skipped. The far end is cut
    // first, and the near cut runs only if that succeeded.
    if (b < t1) rc = GK_TrimNurb(b, -1, pNurb);
    if (rc == 0 && a > t0) rc = GK_TrimNurb(a, 1, pNurb);
    return rc;
}

// The ellipse arc from u0 to u1 across the seam: [u0, t1] followed by
// [t0, u1] moved to start at t1, sharing the seam control point.
int join_across_seam_conic(double u0, double u1, GK_NURB* pNurb)
{
    double t0 = 0.0, t1 = 0.0;
    GK_GetNurbDomain(pNurb, &t0, &t1);
    GK_NURB a{}, b{};
    int rc = GK_SUCCESS;
    // Both pieces are cut from copies, so the caller's curve stays whole if any step up to the
    // final swap fails.
    if (!copy_conic(*pNurb, &a) || !copy_conic(*pNurb, &b)) rc = GK_OUT_OF_MEMORY;
    if (rc == 0) rc = trim_conic(u0, t1, &a);
    if (rc == 0) rc = trim_conic(t0, u1, &b);
    double* cv = nullptr;
    double* knot = nullptr;
    const int cvdim = pNurb->dim + pNurb->is_rat;
    // The seam control point is counted once. Two order 3 pieces with 3 control points and 4 knots
    // give 5 control points and 4 + 4 - 2 = 6 knots, which matches order + count - 2.
    const int count = a.cv_count + b.cv_count - 1;
    const int na = a.order + a.cv_count - 2, nb = b.order + b.cv_count - 2;
    if (rc == 0) {
        cv = static_cast<double*>(gk_alloc(sizeof(double) * count * cvdim));
        knot = static_cast<double*>(gk_alloc(sizeof(double) * (na + nb - 2)));
        if (!cv || !knot) rc = GK_OUT_OF_MEMORY;
    }
    if (rc == 0) {
        const double shift = t1 - t0;
        std::memcpy(cv, a.cv, sizeof(double) * (a.cv_count - 1) * cvdim);
        // B's first control point lands in the slot of A's last one, which the copy above left
        // out.
        std::memcpy(cv + (a.cv_count - 1) * cvdim, b.cv, sizeof(double) * b.cv_count * cvdim);
        // A's knots but its last, then B's but its first: the seam knot
        // keeps multiplicity 2 and the curve stays continuous there.
        std::memcpy(knot, a.knot, sizeof(double) * (na - 1));
        // The shift by one period makes B's knots continue from t1. With the domain [0, 1], a B
        // knot of 0.2 becomes 1.2.
        for (int i = 1; i < nb; ++i) knot[na - 2 + i] = b.knot[i] + shift;
        // t0 + (t1 - t0) may differ from t1 in the last bit, which would split the double seam
        // knot into two nearly equal ones, so the exact value is written over it.
        knot[na - 1] = t1;
        gk_free(pNurb->cv);
        gk_free(pNurb->knot);
        pNurb->cv = cv;
        pNurb->knot = knot;
        pNurb->cv_count = count;
        // The record owns the new arrays now. Clearing the locals keeps the shared cleanup below
        // from freeing them, while on failure that cleanup releases whatever was allocated.
        cv = knot = nullptr;
    }
    gk_free(cv);
    gk_free(knot);
    free_conic(&a);
    free_conic(&b);
    return rc;
}

}  // namespace

// Turns a circular arc in the plane z = zt into a rational quadratic, running counterclockwise
// from StartPoint to EndPoint. Coincident end points mean a full circle. The record's order, dim
// and is_rat are set before the arguments are checked, so they change even when the call fails.
int GK_IGES_100ToNurb(double zt, const double* Center, const double* StartPoint,
                      const double* EndPoint, int dim, GK_NURB* pNurb)
{
    if (!pNurb) return GK_ILLEGAL("!pNurb");
    pNurb->is_rat = 1;
    pNurb->order = 3;
    pNurb->cv_count = 0;
    pNurb->dim = dim;
    if (dim < 2 || dim > 3) return GK_ILLEGAL("dim < 2 || dim > 3");
    if (!Center || !StartPoint || !EndPoint)
        return GK_ILLEGAL("!Center || !StartPoint || !EndPoint");
    const double O[3] = {Center[0], Center[1], zt};
    const double S[3] = {StartPoint[0], StartPoint[1], zt};
    const double E[3] = {EndPoint[0], EndPoint[1], zt};
    const double r0 = std::hypot(S[0] - O[0], S[1] - O[1]);
    const double r1 = std::hypot(E[0] - O[0], E[1] - O[1]);
    const double a0 = angle_conic(S[1] - O[1], S[0] - O[0]);
    double a1 = angle_conic(E[1] - O[1], E[0] - O[0]);
    // Puts the end angle after the start so that the sweep is counterclockwise. A start at 3 pi/2
    // and an end at pi/2 give a1 = 5 pi/2 and a sweep of pi.
    if (a1 < a0) a1 += kTwoPi_conic;
    // The mean radius is used for the curve, and the two radii may differ by one part in ten
    // thousand of it: for r = 10, by 0.001.
    const double r = 0.5 * (r0 + r1), tol = r * 0.0001;
    if (std::fabs(r1 - r0) > tol) {
        GK_ERROR("GK_IGES_100ToNurb: |StartPoint - Center| != |EndPoint - Center|");
        return GK_ILLEGAL_INPUT;
    }
    const double dx = E[0] - S[0], dy = E[1] - S[1];
    int rc = 0;
    // End points closer than the same tolerance have no usable sweep between them. The circle is
    // then built from axes along +x and +y, so its parametrization does not depend on where
    // StartPoint lies.
    if (dx * dx + dy * dy <= tol * tol) {
        const double A0[3] = {r, 0, 0}, A1[3] = {0, r, 0};
        rc = GK_QuadraticNurbEllipse(dim, O, A0, A1, pNurb);
        if (rc != 0) {
            GK_ERROR("GK_IGES_100ToNurb: GK_QuadraticNurbEllipse() failed");
            return rc;
        }
        return GK_SetNurbDomain(0.0, kTwoPi_conic, pNurb);
    }
    // Taken after the wrap of a1, so M lies on the wanted side of the chord. For the angles 3 pi/2
    // and 5 pi/2 the middle is 2 pi, the rightmost point of the circle.
    const double mid = 0.5 * (a0 + a1);
    const double M[3] = {O[0] + r * std::cos(mid), O[1] + r * std::sin(mid), zt};
    const double N[3] = {0, 0, 1};
    rc = GK_Quadratic3dNurbArc(dim, N, O, r, S, M, E, a1 - a0, pNurb);
    if (rc != 0) {
        GK_ERROR("GK_IGES_100ToNurb: GK_Quadratic3dNurbArc() failed");
        return rc;
    }
    // The end parameters equal the end angles, so the domain may reach beyond 2 pi.
    return GK_SetNurbDomain(a0, a1, pNurb);
}

// Writes straight into the record's arrays, so the caller must provide room for 2 * dim doubles in
// cv and 2 in knot. Returns 1 when the squared length is at most GK_EPSILON; the line is filled in
// even then.
int GK_LineToNurb(const double* Point0, const double* Point1, int dim, GK_NURB* pNurb)
{
    if (!pNurb) return GK_ILLEGAL("!pNurb");
    pNurb->dim = dim;
    pNurb->order = 2;
    pNurb->cv_count = 2;
    pNurb->is_rat = 0;
    if (dim < 2 || dim > 3 || !Point0 || !Point1)
        return GK_ILLEGAL("dim < 2 || dim > 3 || !Point0 || !Point1");
    double d2 = 0.0;
    for (int a = 0; a < dim; ++a) {
        pNurb->cv[a] = Point0[a];
        pNurb->cv[dim + a] = Point1[a];
        d2 += (Point1[a] - Point0[a]) * (Point1[a] - Point0[a]);
    }
    pNurb->knot[0] = 0.0;
    pNurb->knot[1] = 1.0;
    return d2 <= GK_EPSILON ? 1 : 0;
}

// Brings the conic A x^2 + B xy + C y^2 + D x + E y + F = 0 into a frame without xy term and
// centred where possible, builds the curve there from the signs of the coefficients, and maps it
// back. form only triggers warnings and a looser parabola test. Ellipses and parabolas are
// converted, hyperbolas give GK_FAILURE, and a result of 1 means an ellipse left untrimmed.
int GK_IGES_104ToNurb(int form, const double* ConicCoeff, double zt, const double* StartPoint,
                      const double* EndPoint, int dim, GK_NURB* pNurb)
{
    if (!pNurb) return GK_ILLEGAL("!pNurb");
    pNurb->dim = dim;
    pNurb->is_rat = 0;
    pNurb->order = 2;
    pNurb->cv_count = 2;
    if (dim < 2 || dim > 3 || !ConicCoeff || !StartPoint || !EndPoint)
        return GK_ILLEGAL("dim < 2 || dim > 3 || !ConicCoeff || !StartPoint || !EndPoint");
    double c[6];
    std::memcpy(c, ConicCoeff, sizeof c);
    double m = 0.0;
    for (double v : c) m = std::fmax(m, std::fabs(v));
    if (m == 0.0) {
        GK_ERROR("GK_IGES_104ToNurb: All conic coefficients are zero.");
        return GK_ILLEGAL_INPUT;
    }
    double P0[2] = {StartPoint[0], StartPoint[1]}, P1[2] = {EndPoint[0], EndPoint[1]};
    {
        const double v0 = conic_value_conic(c, P0), v1 = conic_value_conic(c, P1);
        // Catches only gross mismatches between the end points and the equation, and merely warns.
        // With a largest coefficient of 1 the limit is 200000.
        const double limit = (m + 1.0) * 100000.0;
        if (std::fabs(v0) > limit || std::fabs(v1) > limit)
            GK_WARNING("GK_IGES_104ToNurb: conic(p0) = %g and conic(p1) = %g", v0, v1);
    }
    // Coefficients that are noise beside the largest one are dropped, so that a stray xy term does
    // not cause a rotation.
    for (double& v : c)
        if (std::fabs(v) <= m * GK_SQRT_EPSILON) v = 0.0;
    double A = c[0], B = c[1], C = c[2], D = c[3], E = c[4], F = c[5];
    double theta = 0.0;
    if (B != 0.0) {
        // The xy term vanishes when tan(2 theta) = B / (A - C); A == C would divide by zero and
        // stands for 45 degrees. For x^2 + xy + y^2 - 3 that angle gives A = 1.5 and C = 0.5.
        theta = A == C ? 0.25 * GK_PI : 0.5 * std::atan(B / (A - C));
        const double cs = std::cos(theta), sn = std::sin(theta);
        const double A1 = A * cs * cs + C * sn * sn + B * cs * sn;
        const double C1 = A * sn * sn + C * cs * cs - B * cs * sn;
        const double D1 = D * cs + E * sn;
        const double E1 = E * cs - D * sn;
        A = A1;
        C = C1;
        D = D1;
        E = E1;
        B = 0.0;
    }
    // The rotation leaves rounding residue, so the coefficients are cleaned again on their new
    // scale. x^2 + 2xy + y^2 rotates to A = 2 and a C of about 0, which must be exactly 0 to count
    // as a parabola.
    m = std::fmax(std::fmax(std::fabs(A), std::fabs(C)),
                  std::fmax(std::fmax(std::fabs(D), std::fabs(E)), std::fabs(F)));
    for (double* v : {&A, &C, &D, &E, &F})
        if (std::fabs(*v) <= m * GK_SQRT_EPSILON) *v = 0.0;
    if (A == 0.0 && C == 0.0) {
        GK_ERROR("GK_IGES_104ToNurb: Conic has degree <= 1");
        return GK_ILLEGAL_INPUT;
    }
    // A parabola in y^2 is turned another 90 degrees, because the code below expects the square
    // term in A. y^2 - x = 0 becomes x^2 + y = 0 in the turned frame. With form 3 an A that is
    // tiny beside D counts as 0.
    if (std::fabs(A) < std::fabs(C)) {
        if (form == 3 && std::fabs(A) <= std::fabs(D) * 0.0001) A = 0.0;
        if (A == 0.0) {
            theta += 0.5 * GK_PI;
            const double a = C, d = E, e = -D;
            A = a;
            C = 0.0;
            D = d;
            E = e;
        }
    }
    if (form == 3 && std::fabs(C) <= std::fabs(E) * 0.0001) C = 0.0;
    // Negating the whole equation leaves the curve unchanged and makes A positive, so the signs of
    // C and F alone tell the cases apart below.
    if (A < 0.0) {
        A = -A;
        C = -C;
        D = -D;
        E = -E;
        F = -F;
    }
    // Completing the squares moves the origin to (h, k). For x^2 - 6x + 5, h = 3 and term = (3 -
    // 6) * 3 = -9, so F becomes -4. A parabola has C = 0, so it keeps its E and k stays 0.
    double h = 0.0, k = 0.0;
    if (A != 0.0 && D != 0.0) {
        h = -D / (2.0 * A);
        const double term = (h * A + D) * h;
        F += term;
        D = 0.0;
        // The sum may cancel to rounding noise. It is judged against the term just added, because
        // an exact 0 in F marks a degenerate ellipse or hyperbola below.
        if (std::fabs(F) <= (std::fabs(term) + 1.0) * GK_SQRT_EPSILON) F = 0.0;
    }
    if (C != 0.0 && E != 0.0) {
        k = -E / (2.0 * C);
        const double term = (k * C + E) * k;
        F += term;
        E = 0.0;
        if (std::fabs(F) <= (std::fabs(term) + 1.0) * GK_SQRT_EPSILON) F = 0.0;
    }
    // Computed from the final theta, which may include the extra quarter turn. The end points and
    // the transform at the end share these values, so one undoes the other.
    const double cs = std::cos(theta), sn = std::sin(theta);
    for (double* P : {P0, P1}) {
        if (theta != 0.0) {
            const double x = cs * P[0] + sn * P[1], y = -sn * P[0] + cs * P[1];
            P[0] = x;
            P[1] = y;
        }
        P[0] -= h;
        P[1] -= k;
    }
    {
        const double n[6] = {A, 0.0, C, D, E, F};
        double mm = 0.0;
        for (double v : n) mm = std::fmax(mm, std::fabs(v));
        const double v0 = conic_value_conic(n, P0), v1 = conic_value_conic(n, P1);
        const double limit = (mm + 1.0) * 100000.0;
        if (std::fabs(v0) > limit || std::fabs(v1) > limit)
            GK_WARNING("GK_IGES_104ToNurb: (after xform) conic(p0) = %g and conic(p1) = %g", v0, v1);
    }
    // Written as a negated comparison so that a NaN is rejected too.
    if (!(A > 0.0)) {
        GK_ERROR("GK_IGES_104ToNurb: Degenerate conic");
        return GK_ILLEGAL_INPUT;
    }
    int result = 0;
    if (C > 0.0) {
        // A x^2 + C y^2 = -F needs a positive right side: F = 0 leaves a single point and F > 0
        // nothing. For x^2 + 4y^2 - 4 the half axes are 2 and 1.
        if (!(F < 0.0)) {
            GK_ERROR("GK_IGES_104ToNurb: Degenerate ellipse");
            return GK_ILLEGAL_INPUT;
        }
        if (form != 1) GK_WARNING("GK_IGES_104ToNurb: conic is an ellipse and form != 1");
        const double a = std::sqrt(-F / A), b = std::sqrt(-F / C);
        const double O[3] = {0, 0, zt}, X[3] = {a, 0, 0}, Y[3] = {0, b, 0};
        int rc = GK_QuadraticNurbEllipse(dim, O, X, Y, pNurb);
        if (rc != 0) {
            GK_ERROR("GK_IGES_104ToNurb: GK_QuadraticNurbEllipse() failed.");
            return rc;
        }
        const double dx = P1[0] - P0[0], dy = P1[1] - P0[1];
        // Coincident end points ask for the full ellipse, so nothing is trimmed. Otherwise the
        // curve parameters of both points are searched for, in x and y only.
        if (dx * dx + dy * dy > GK_EPSILON) {
            double t0 = 0.0, t1 = 0.0;
            GK_GetNurbDomain(pNurb, &t0, &t1);
            GK_NURB_TREE* tree = nullptr;
            rc = GK_NewNurbTree(pNurb, &tree);
            if (rc == GK_OUT_OF_MEMORY) return rc;
            double u0 = t0, u1 = t0;
            const double Q0[3] = {P0[0], P0[1], zt}, Q1[3] = {P1[0], P1[1], zt};
            int found = rc == 0 ? GK_EvNurbClosestPoint(2, tree, t0, t1, Q0, &u0) : rc;
            if (found == 0) found = GK_EvNurbClosestPoint(2, tree, t0, t1, Q1, &u1);
            GK_FreeNurbTree(&tree);
            if (found == GK_OUT_OF_MEMORY) return found;
            const double e = (t1 - t0) * GK_SQRT_EPSILON;
            // The seam point has two parameters, t0 and t1, and the search may return either. On
            // [0, 1] a start found at 1 with an end at 0.25 becomes 0, so that a plain trim to [0,
            // 0.25] suffices.
            if (u1 <= u0) {
                if (std::fabs(u0 - t1) <= e) u0 = t0;
                if (std::fabs(u1 - t0) <= e) u1 = t1;
            }
            // A failed search other than lack of memory, or two parameters that coincide, keeps
            // the full ellipse and reports 1 instead of an error.
            if (found != 0 || std::fabs(u0 - u1) <= e) {
                GK_WARNING("GK_IGES_104ToNurb: Can't trim ellipse; returning untrimmed ellipse.");
                result = 1;
            } else if (u0 < u1) {
                rc = trim_conic(u0, u1, pNurb);
            } else if (std::fabs(u1) <= GK_SQRT_EPSILON) {
                rc = trim_conic(u0, t1, pNurb);
            } else {
                // Here the arc runs through the seam. On [0, 1] with u0 = 0.9 and u1 = 0.2 the
                // joined curve has the domain [0.9, 1.2].
                rc = join_across_seam_conic(u0, u1, pNurb);
            }
            if (rc != 0) return rc;
        }
    } else if (C < 0.0) {
        // With F = 0 the equation describes two crossing lines instead of a hyperbola.
        if (F == 0.0) {
            GK_ERROR("GK_IGES_104ToNurb: Degenerate hyperbola");
            return GK_ILLEGAL_INPUT;
        }
        if (form != 2)
            GK_WARNING("GK_IGES_104ToNurb: conic is a hyperbola and form != 2; continuing.");
        GK_ERROR("GK_IGES_104ToNurb: hyperbolas are not converted.");
        return GK_FAILURE;
    } else if (C == 0.0) {
        // Without a y term the equation holds no parabola, and since y is a function of x here,
        // equal x values leave no arc between the end points.
        if (E == 0.0 || P0[0] == P1[0]) {
            GK_ERROR("GK_IGES_104ToNurb: Degenerate parabola");
            return GK_ILLEGAL_INPUT;
        }
        if (form != 3) GK_WARNING("GK_IGES_104ToNurb: conic is a parabola and form != 3");
        const double x0 = P0[0], x1 = P1[0];
        const double y0 = -(A * x0 * x0 + F) / E, y1 = -(A * x1 * x1 + F) / E;
        // Slopes of y = -(A x^2 + F) / E at the ends. The middle control point is where the two
        // end tangents meet: for y = x^2 from x = 0 to 2 the slopes are 0 and 4, and the tangents
        // meet at (1, 0).
        const double s0 = -2.0 * A * x0 / E, s1 = -2.0 * A * x1 / E;
        double mx = 0.0, my = 0.0, ratio = 0.0;
        const int rc = GK_Solve2x2System(s0, -1.0, s1, -1.0, s0 * x0 - y0, s1 * x1 - y1, &mx, &my,
                                         &ratio);
        if (rc != 0) {
            GK_ERROR("GK_IGES_104ToNurb: parabola leads to poorly conditioned system of eqns.");
            return rc;
        }
        // order and cv_count are raised to 3 only once there is room for 3 control points and 4
        // knots.
        if (!arrays_conic(pNurb, 3 * dim, 4)) return GK_OUT_OF_MEMORY;
        pNurb->order = 3;
        pNurb->cv_count = 3;
        // The outer control points are the given end points, not the computed y0 and y1, so the
        // arc begins and ends at the caller's data even if that is slightly off the conic.
        const double pts[3][2] = {{P0[0], P0[1]}, {mx, my}, {P1[0], P1[1]}};
        for (int i = 0; i < 3; ++i) {
            pNurb->cv[i * dim] = pts[i][0];
            pNurb->cv[i * dim + 1] = pts[i][1];
            if (dim == 3) pNurb->cv[i * dim + 2] = zt;
        }
        const double kx[4] = {x0, x0, x1, x1};
        // The middle control point lies halfway in x, so the parameter is the local x itself.
        // Knots must increase, so a run to smaller x uses -x: from 2 to -1 the knots are -2, -2,
        // 1, 1.
        for (int i = 0; i < 4; ++i) pNurb->knot[i] = x1 <= x0 ? -kx[i] : kx[i];
    } else {
        // Reached only when C is NaN, since the three comparisons before it cover every number.
        GK_ERROR("GK_IGES_104ToNurb: Degenerate conic");
        return GK_ILLEGAL_INPUT;
    }
    if (theta != 0.0 || h != 0.0 || k != 0.0) {
        // Inverse of the mapping applied to the end points: shift by (h, k), then rotate by theta.
        // z passes through unchanged, as zt was already put into the control points.
        GK_XFORM x = {{cs, -sn, 0.0, cs * h - sn * k},
                      {sn, cs, 0.0, sn * h + cs * k},
                      {0.0, 0.0, 1.0, 0.0},
                      {0.0, 0.0, 0.0, 1.0}};
        const int rc = GK_XformNurb(x, pNurb);
        if (rc < 0) return rc;
    }
    return result;
}
