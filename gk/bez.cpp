// bez.cpp - Bezier CV array utilities, constructors and the cubic fit.
#include "gk/bez.h"

#include <cmath>
#include <cstring>

#include "gk/bez_clp.h"
#include "gk/bez_ev.h"
#include "gk/cubic_foot.h"
#include "gk/error.h"
#include "gk/gkmath.h"
#include "gk/scratch.h"

// Edits arrays of control points, in place where the layout allows it, and builds quadratic and
// cubic spans from points and tangents. The array operations see a CV as a run of doubles with the
// weight, if any, last; those that enlarge an array in place start at the last CV, so nothing is
// overwritten before it is read. The fit chains the constructors: the tangents give a first cubic,
// a closest-point search measures how far it misses the target, and one least-squares scaling of
// both tangent legs is kept only if it reduces that miss.
int GK_ChangeBezierDim(int dim, int is_rat, int cv_count, double* cv, int new_dim)
{
    if (dim < 1 || cv_count < 1 || is_rat < 0 || is_rat > 1 || new_dim < 1 || !cv)
        return GK_ILLEGAL(
            "dim < 1 || order < 1 || is_rat < 0 || is_rat > 1 || new_dim < 1 || !aBezCV");
    if (new_dim == dim) return 0;
    const int old_cvdim = dim + is_rat, new_cvdim = new_dim + is_rat;
    if (new_dim > dim) {
        // Each CV moves to a higher address, so both loops run downwards. Going from dim 2 to 3
        // with weights, CV 1 moves from doubles 3..5 to 4..7; a forward copy would destroy values
        // still to be read.
        for (int k = cv_count - 1; k >= 0; --k) {
            const double* src = cv + static_cast<std::size_t>(k) * old_cvdim;
            double* dst = cv + static_cast<std::size_t>(k) * new_cvdim;
            // The weight is read first because the coordinates written below can land on it: in
            // the same 2 to 3 case, CV 1's second coordinate goes to double 5, where its old
            // weight sits.
            const double w = is_rat ? src[dim] : 0.0;
            for (int i = dim - 1; i >= 0; --i) dst[i] = src[i];
            for (int i = dim; i < new_dim; ++i) dst[i] = 0.0;
            if (is_rat) dst[new_dim] = w;
        }
    } else {
        // Shrinking moves each CV to a lower or equal address, so here the walk must go forwards.
        // The array keeps its allocated size and the doubles past the new end are left as they
        // were.
        for (int k = 0; k < cv_count; ++k) {
            const double* src = cv + static_cast<std::size_t>(k) * old_cvdim;
            double* dst = cv + static_cast<std::size_t>(k) * new_cvdim;
            const double w = is_rat ? src[dim] : 0.0;
            for (int i = 0; i < new_dim; ++i) dst[i] = src[i];
            if (is_rat) dst[new_dim] = w;
        }
    }
    return 0;
}

int GK_MakeBezierRational(int dim, int cv_count, double* cv)
{
    // The array must have room for cv_count * (dim + 1) doubles. The last CV moves first, since
    // the wider CVs overlap the narrow ones that follow their source.
    for (int k = cv_count - 1; k >= 0; --k) {
        const double* src = cv + static_cast<std::size_t>(k) * dim;
        double* dst = cv + static_cast<std::size_t>(k) * (dim + 1);
        for (int i = dim - 1; i >= 0; --i) dst[i] = src[i];
        dst[dim] = 1.0;
    }
    return 0;
}

int GK_IncreaseBezierDegree(int cvdim, int order, const double* cv, double* new_cv)
{
    // From the top down, so that new_cv may be cv.
    std::memmove(new_cv + static_cast<std::size_t>(order) * cvdim,
                 cv + static_cast<std::size_t>(order - 1) * cvdim, cvdim * sizeof(double));
    for (int k = order - 1; k >= 1; --k) {
        // New CV k is k/order of old CV k-1 plus the rest of old CV k. A quadratic with CVs 0, 3,
        // 6 has order 3: k = 2 gives 2/3 * 3 + 1/3 * 6 = 4 and k = 1 gives 2, so the cubic is 0,
        // 2, 4, 6.
        const double a = static_cast<double>(k) / order;
        const double* lo = cv + static_cast<std::size_t>(k - 1) * cvdim;
        const double* hi = cv + static_cast<std::size_t>(k) * cvdim;
        double* out = new_cv + static_cast<std::size_t>(k) * cvdim;
        for (int i = 0; i < cvdim; ++i) out[i] = a * lo[i] + (1.0 - a) * hi[i];
    }
    if (new_cv != cv) std::memcpy(new_cv, cv, cvdim * sizeof(double));
    return 0;
}

int GK_SplitBezier(int cvdim, int order, const double* cv, double t, double* left, double* right)
{
    const std::size_t n = static_cast<std::size_t>(order) * cvdim;
    // The triangle is worked out inside right, so cv is copied there before left is written; that
    // order is what lets left be cv.
    if (right != cv) std::memmove(right, cv, n * sizeof(double));
    // left[0] is cv[0]; when left is cv that is already so.
    if (left != right) std::memmove(left, right, cvdim * sizeof(double));
    const double s = 1.0 - t;
    const bool half = (t == 0.5);
    for (int level = 1; level < order; ++level) {
        // Each level blends neighbours and leaves one CV fewer to change. right[0] after a level
        // is the next CV of the left part, while the entries no longer touched are already those
        // of the right part. CVs 0, 4, 4 at t = 0.5 become 2, 4, 4 and then 3, 4, 4, giving left
        // 0, 2, 3 and right 3, 4, 4 with the join shared.
        for (int j = 0; j < order - level; ++j) {
            double* p = right + static_cast<std::size_t>(j) * cvdim;
            const double* q = p + cvdim;
            if (half)
                for (int i = 0; i < cvdim; ++i) p[i] = (p[i] + q[i]) * 0.5;
            else
                for (int i = 0; i < cvdim; ++i) p[i] = s * p[i] + t * q[i];
        }
        // Passing the same array for both leaves just the CVs of [t, 1] in it, as the left ones
        // are not stored.
        if (left != right)
            std::memcpy(left + static_cast<std::size_t>(level) * cvdim, right,
                        cvdim * sizeof(double));
    }
    return 0;
}

int GK_ScaleBezierByPowers(double x, int cvdim, int order, double* cv)
{
    if (x == 1.0) return 0;
    double f = x;
    for (int k = 1; k < order; ++k) {
        double* p = cv + static_cast<std::size_t>(k) * cvdim;
        for (int i = 0; i < cvdim; ++i) p[i] *= f;
        f *= x;
    }
    return 0;
}

int GK_ReweightBezier(int cvdim, int order, double* cv, int i0, double w0, int i1, double w1)
{
    // Sorting the pair by index makes i1 - i0 non-negative, which the exponents below rely on.
    if (i1 < i0) {
        const int ti = i0;
        i0 = i1;
        i1 = ti;
        const double tw = w0;
        w0 = w1;
        w1 = tw;
    }
    if (i0 == i1 && w0 != w1) return GK_ILLEGAL("i0 == i1 && w0 != w1");
    if (w0 == 0.0 || w1 == 0.0) return GK_ILLEGAL("w0 == 0.0 || w1 == 0.0");
    // The new weights must agree in sign with each other, and so must the old ones, or the ratio
    // passed to GK_Pow would be negative.
    if (w0 < 0.0 && w1 > 0.0) return GK_ILLEGAL("w0 < 0.0 && w1 > 0.0");
    if (w0 > 0.0 && w1 < 0.0) return GK_ILLEGAL("w0 > 0.0 && w1 < 0.0");
    if (i0 < 0 || i1 > order - 1) return GK_ILLEGAL("i0 < 0 || i1 > order-1");
    const int wi = cvdim - 1;
    const double v0 = cv[static_cast<std::size_t>(i0) * cvdim + wi];
    const double v1 = cv[static_cast<std::size_t>(i1) * cvdim + wi];
    if (v0 == 0.0 || v1 == 0.0) return GK_ILLEGAL("v0 == 0.0 || v1 == 0.0");
    if (v0 < 0.0 && v1 > 0.0) return GK_ILLEGAL("v0 < 0.0 && v1 > 0.0");
    if (v0 > 0.0 && v1 < 0.0) return GK_ILLEGAL("v0 > 0.0 && v1 < 0.0");
    double m, r;
    // CV i is multiplied by r * m^i, and r and m are solved from the two wanted weights. With old
    // weights 1 at i0 = 0 and i1 = 2 and new ones 1 and 4, r = 1 and m = sqrt(4) = 2, so the
    // middle CV is doubled and the last one multiplied by 4. With i0 equal to i1 there is a single
    // condition, and m stays 1.
    if (i0 != 0 && i1 != i0) {
        m = GK_Pow((w1 / v1) * (v0 / w0), 1.0 / (i1 - i0));
        r = (w0 / v0) * GK_Pow(m, -static_cast<double>(i0));
    } else {
        r = w0 / v0;
        m = (i1 == i0) ? 1.0 : GK_Pow((w1 / v1) / r, 1.0 / i1);
    }
    // Written as a negated test so that a NaN from GK_Pow is refused too, before cv has been
    // changed.
    if (!(m > 0.0)) return -2;
    if (r != 1.0)
        for (int i = 0; i < order * cvdim; ++i) cv[i] *= r;
    GK_ScaleBezierByPowers(m, cvdim, order, cv);
    // The powers reach the two weights only up to rounding, so the requested values are stored
    // exactly.
    cv[static_cast<std::size_t>(i0) * cvdim + wi] = w0;
    cv[static_cast<std::size_t>(i1) * cvdim + wi] = w1;
    return 0;
}

// ---------------------------------------------------------- constructors
int GK_QuadraticBezierThrough3Points(int dim, const double* P0, const double* M, const double* P2,
                                     double* C1)
{
    const double d0 = GK_Distance(dim, M, P0), d1 = GK_Distance(dim, M, P2);
    if (d0 > 0.0 && d1 > 0.0) {
        // The parameter given to M is its share of the two chord lengths, and the quadratic is
        // solved for C1 there. For P0 = 0, M = 1, P2 = 4 this gives s = 0.25, f = 1 / 0.375 and C1
        // = 0.75 * f = 2.
        const double s = d0 / (d0 + d1), u = 1.0 - s;
        if (s > GK_EPSILON && u > GK_EPSILON && s < 1.0 && u < 1.0) {
            const double f = 1.0 / (2.0 * s * u);
            for (int i = 0; i < dim; ++i) C1[i] = (M[i] - u * u * P0[i] - s * s * P2[i]) * f;
            return 0;
        }
    }
    // M at or very near an end would make the division above blow up, so the CV falls back to the
    // midpoint and the span is a straight line.
    for (int i = 0; i < dim; ++i) C1[i] = 0.5 * (P0[i] + P2[i]);
    return 0;
}

int GK_CubicBezierThrough4Points(int dim, const double* P0, const double* Q1, const double* Q2,
                                 const double* P3, double* C1, double* C2)
{
    const double d0 = GK_Distance(dim, P0, Q1), d1 = GK_Distance(dim, Q1, Q2),
                 d2 = GK_Distance(dim, Q2, P3);
    const double L = d0 + d1 + d2;
    if (L <= 1e-284) {
        std::memmove(C1, Q1, dim * sizeof(double));
        std::memmove(C2, Q2, dim * sizeof(double));
        return 0;
    }
    // The interpolation system becomes singular when two parameters meet, so lengths under a
    // relative threshold go to the quadratic instead. Q is the inner point that is distinct from
    // its neighbour.
    if (d0 <= L * GK_EPSILON || d1 <= L * GK_EPSILON || d2 <= L * GK_EPSILON) {
        // Two of the points coincide: the quadratic through the other three,
        // raised to a cubic.
        const double* Q = (d0 <= L * GK_EPSILON) ? Q2 : Q1;
        GkScratch<16> mid(dim);
        if (!mid.ok()) return GK_OUT_OF_MEMORY;
        GK_QuadraticBezierThrough3Points(dim, P0, Q, P3, mid.get());
        for (int i = 0; i < dim; ++i) {
            C1[i] = (P0[i] + 2.0 * mid[i]) / 3.0;
            C2[i] = (2.0 * mid[i] + P3[i]) / 3.0;
        }
        return 0;
    }
    const double u = d0 / L, v = (d0 + d1) / L;
    const double a = 3.0 * u * (1.0 - u) * (1.0 - u), b = 3.0 * u * u * (1.0 - u);
    const double c = 3.0 * v * (1.0 - v) * (1.0 - v), d = 3.0 * v * v * (1.0 - v);
    // det equals 9uv(1-u)(1-v)(v-u), positive for 0 < u < v < 1. Evenly spaced points have u = 1/3
    // and v = 2/3, hence a = d = 4/9, b = c = 2/9 and det = 4/27.
    const double det = a * d - b * c;
    if (det <= 1e-284) {
        for (int i = 0; i < dim; ++i) {
            C1[i] = (2.0 * P0[i] + P3[i]) / 3.0;
            C2[i] = (P0[i] + 2.0 * P3[i]) / 3.0;
        }
        return 0;
    }
    const double u0 = (1.0 - u) * (1.0 - u) * (1.0 - u), u3 = u * u * u;
    const double v0 = (1.0 - v) * (1.0 - v) * (1.0 - v), v3 = v * v * v;
    for (int i = 0; i < dim; ++i) {
        // Both right-hand sides are read before C1 and C2 are written, so the outputs may be the
        // arrays of Q1 and Q2.
        const double r0 = Q1[i] - u0 * P0[i] - u3 * P3[i];
        const double r1 = Q2[i] - v0 * P0[i] - v3 * P3[i];
        const double x = (r0 * d - b * r1) / det;
        const double y = (a * r1 - c * r0) / det;
        C1[i] = x;
        C2[i] = y;
    }
    return 0;
}

int GK_CubicBezierFromEndTangents(int dim, const double* P0, const double* T0, const double* P3,
                                  const double* T3, double* C1, double* C2)
{
    GkScratch<12> Dbuf(dim);
    if (!Dbuf.ok()) return GK_OUT_OF_MEMORY;
    double* D = Dbuf.get();
    for (int i = 0; i < dim; ++i) D[i] = P3[i] - P0[i];
    const double d = GK_VectorLength(dim, D);
    if (d == 0.0) {
        std::memmove(C1, P0, dim * sizeof(double));
        std::memmove(C2, P3, dim * sizeof(double));
        return 1;
    }
    // Leg length from the cosine c between tangent and chord: d/3 when they are parallel, which
    // spaces a straight cubic evenly, rising to 2d/3 at a right angle. A tangent pointing
    // backwards keeps 2d/3, so the length has no jump at c = 0.
    auto leg = [&](const double* T) {
        const double a = GK_DotProduct(dim, T, D);
        if (a < 0.0) return (2.0 / 3.0) * d;
        const double c = a / d;
        return d * (2.0 - c * c) / 3.0;
    };
    const double l0 = leg(T0), l3 = leg(T3);
    for (int i = 0; i < dim; ++i) {
        const double c1 = P0[i] + l0 * T0[i];
        const double c2 = P3[i] - l3 * T3[i];
        C1[i] = c1;
        C2[i] = c2;
    }
    return 0;
}

int GK_GetCubicTangentScale(int dim, const double* P0, const double* C1, const double* C2,
                            const double* P3, double s, const double* M, double* pScale)
{
    *pScale = 1.0;
    const double e = 3.0 * s * (1.0 - s);
    const double f0 = (1.0 - s) * (1.0 - s) * (1.0 + 2.0 * s), f3 = s * s * (3.0 - 2.0 * s);
    double oo = 0.0, om = 0.0;
    for (int i = 0; i < dim; ++i) {
        // The cubic at s is F + h * o, where F is the point with both legs of zero length and o is
        // what the legs add. The squared distance to M is smallest at h = (o . (M - F)) / (o . o).
        const double o = e * (s * (C2[i] - P3[i]) + (1.0 - s) * (C1[i] - P0[i]));
        const double F = f0 * P0[i] + f3 * P3[i];
        oo += o * o;
        om += o * (M[i] - F);
    }
    if (oo == 0.0) return -1;
    *pScale = om / oo;
    return 0;
}

int GK_CubicBezierFit(int dim, const double* P0, const double* T0, const double* P3,
                      const double* T3, const double* M, double tolerance, double* C1, double* C2)
{
    if (tolerance < 0.0) tolerance = 0.0;
    if (GK_CubicBezierFromEndTangents(dim, P0, T0, P3, T3, C1, C2) < 0) return -1;
    // C1 and C2 already hold the tangent construction when this and the next line return early, so
    // callers get a usable cubic with codes 1 and 2.
    if (GK_DotProduct(dim, T0, T3) <= -0.9999) return 1;
    if (GK_Distance(dim, P0, P3) <= tolerance) return 2;
    const double m0 = GK_Distance(dim, M, P0), m3 = GK_Distance(dim, M, P3);
    if (m0 <= tolerance || m3 <= tolerance) return 0;
    const double s = m0 / (m0 + m3);

    GkScratch<36> buf(3 * static_cast<std::size_t>(dim));
    if (!buf.ok()) return -1;
    double* Q = buf.get();
    double* save1 = Q + dim;
    double* save2 = save1 + dim;
    auto distance_to_m = [&](double* dist) {
        double t = s;
        // The search needs a start strictly inside (0, 1), yet s can round to 1 when M is far
        // nearer P3 than P0.
        if (!(t > 0.0 && t < 1.0)) t = 0.5;
        // Newton's steps from s settle most cases for a fraction of the
        // search: a point within the tolerance, or the foot itself.
        double x = t;
        const int found = gk_foot::newton_foot(dim, P0, C1, C2, P3, 0.0, 1.0, M, tolerance * tolerance, &x);
        if (found >= 0) {
            GK_EvCubicBezier(dim, P0, C1, C2, P3, x, Q, nullptr);
            *dist = GK_Distance(dim, Q, M);
            // A positive result from Newton's steps counts only if its point is within tolerance;
            // otherwise the full search decides.
            if (found == 0 || *dist <= tolerance) return true;
        }
        if (GK_EvCubicBezierClosestPoint(dim, P0, C1, C2, P3, 0.0, 1.0, M, tolerance,
                                         GK_SQRT_EPSILON, 10, &t) < 0)
            return false;
        GK_EvCubicBezier(dim, P0, C1, C2, P3, t, Q, nullptr);
        *dist = GK_Distance(dim, Q, M);
        return true;
    };
    double dist = 0.0;
    if (!distance_to_m(&dist)) return 0;
    // Scaling is tried only for a target well inside the span and for moderate factors, as an
    // extreme h would distort the curve to reach a single point.
    if (dist > tolerance && s >= 0.1 && s <= 0.9) {
        double h = 1.0;
        if (GK_GetCubicTangentScale(dim, P0, C1, C2, P3, s, M, &h) == 0 && h >= 0.25 && h <= 1.5 &&
            std::fabs(1.0 - h) > GK_SQRT_EPSILON) {
            std::memcpy(save1, C1, dim * sizeof(double));
            std::memcpy(save2, C2, dim * sizeof(double));
            for (int i = 0; i < dim; ++i) {
                C1[i] = P0[i] + h * (C1[i] - P0[i]);
                C2[i] = P3[i] + h * (C2[i] - P3[i]);
            }
            double scaled = 0.0;
            // The negated comparison also restores the saved legs when the new distance is NaN or
            // merely equal.
            if (!distance_to_m(&scaled) || !(scaled < dist)) {
                std::memcpy(C1, save1, dim * sizeof(double));
                std::memcpy(C2, save2, dim * sizeof(double));
            }
        }
    }
    return 0;
}
