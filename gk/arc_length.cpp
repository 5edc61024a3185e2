// arc_length.cpp - lengths by integrating the speed span by span, and
// parameters at fractions of the length by Gauss-Legendre pieces of each
// span and Newton steps inside the piece that holds each target.
#include "gk/arc_length.h"

#include <cmath>
#include <cstring>

#include "gk/bez_ev.h"
#include "gk/error.h"
#include "gk/nurb.h"
#include "gk/gkmath.h"
#include "gk/knot.h"
#include "gk/nurb.h"
#include "gk/nurb_knot.h"
#include "gk/nurb_srf.h"
#include "gk/ode.h"
#include "gk/scratch.h"

namespace {

// The spacing of doubles just above 1. It scales the smallest step to the size of the parameters.
constexpr double kTwoPowMinus52 = 2.220446049250313e-16;
constexpr double kTwoPowMinus54 = 5.551115123125783e-17;

}  // namespace

// Right-hand side of the equation Y' = |C'(t)| that GK_LengthBezier integrates. The length so far
// has no influence on the speed, so that argument is unnamed.
int GK_LengthBezierDerivative(void* context, double t, const double*, double* dYdt)
{
    const GK_BEZIER* p = static_cast<const GK_BEZIER*>(context);
    dYdt[0] = 0.0;
    GkScratch<16> d(p->dim);
    if (!d.ok()) return -1;
    if (GK_EvPolynomial1Der(p->dim, p->is_rat, p->order, p->cv, t, nullptr, d.get()) != 0)
        return -1;
    dYdt[0] = GK_VectorLength(p->dim, d.get());
    return 0;
}

// Integrates the speed from Y = 0 at t0 with an adaptive Runge-Kutta solver, so that Y at t1 is
// the length. The steps the solver saves become the table.
int GK_LengthBezier(const GK_BEZIER* pBezier, double t0, double t1, double fractional_tolerance,
                    int* pCount, double* tab_t, double* tab_s, double* length)
{
    if (!pBezier || !pBezier->cv || !length || pBezier->dim < 1 || pBezier->is_rat < 0 ||
        pBezier->is_rat > 1 || pBezier->order < 2 || pBezier->order > GK_MAX_ORDER)
        return GK_ILLEGAL(
            "!pBezier || !pBezier->cv || !length || pBezier->dim < 1 || pBezier->is_rat < 0 || "
            "pBezier->is_rat > 1 || pBezier->order < 2 || pBezier->order > GK_MAX_ORDER");
    *length = 0.0;
    int room = pCount ? *pCount : 0;
    if (room < 3 || !tab_t || !tab_s) room = 0;
    // Cleared before the work starts, so a failed integration reports no table entries.
    if (pCount) *pCount = 0;

    const double span = std::fabs(t1 - t0);
    // Over [0, 1] the smaller end is 0 and the span decides, giving 2^-52. Over [1000, 1001] the
    // end 1000 decides, giving about 2.2e-13, which is still enough to change t when added to it.
    const double min_step =
        kTwoPowMinus52 * std::fmax(std::fmin(std::fabs(t0), std::fabs(t1)), span);
    const double first_step = span * 0.01;
    double polygon = 0.0;
    GK_LengthBezierPolygon(pBezier, &polygon);
    // Tied to the size of the curve through its control polygon: a polygon of length 8 over [0, 1]
    // gives about 4.4e-16.
    const double absolute_tol = span * polygon * kTwoPowMinus54;

    const int cvdim = pBezier->dim + pBezier->is_rat;
    const std::size_t n = static_cast<std::size_t>(cvdim) * pBezier->order;
    GkScratch<50> cv(n);
    if (!cv.ok()) {
        GK_ERROR("GK_LengthBezier");
        return GK_OUT_OF_MEMORY;
    }
    // The change to power form is done in place, so it works on a copy and the caller's control
    // points stay as they are.
    std::memcpy(cv.get(), pBezier->cv, n * sizeof(double));
    GK_BezierToPolynomial(cvdim, pBezier->order, cv.get());
    // Takes the dimensions from pBezier but points at the scratch coefficients, the form
    // GK_LengthBezierDerivative expects. It must not outlive cv.
    GK_BEZIER poly = *pBezier;
    poly.cv = cv.get();

    double Y = 0.0;
    int good = 0, bad = 0, saved = 0;
    const int rc = GK_NRodeint(1, &Y, t0, t1, fractional_tolerance, absolute_tol, first_step,
                               min_step, 10000, &good, &bad, GK_LengthBezierDerivative, &poly, rkqs,
                               room, tab_t, tab_s, room ? &saved : nullptr);
    if (rc != 0) {
        GK_ERROR("GK_LengthBezier: GK_NRodeint() failed.");
        return -1;
    }
    *length = Y;
    if (pCount) *pCount = saved;
    return 0;
}

// Cuts the curve into its non-empty knot spans, turns each into a Bezier over [0, 1] and adds up
// the results of GK_LengthBezier. The table pieces of the spans are joined into one as they
// arrive.
int GK_LengthNurb(const GK_NURB* nurb, double t0, double t1, double fractional_tolerance,
                  int* pCount, double* tab_t, double* tab_s, double* length)
{
    if (length) *length = 0.0;
    int room = pCount ? *pCount : 0;
    if (room < 3 || !tab_t || !tab_s) room = 0;
    if (pCount) *pCount = 0;
    if (!nurb_is_valid(nurb) || !length)
        return GK_ILLEGAL(
            "!nurb||!nurb->knot||!nurb->cv||nurb->dim<1||nurb->is_rat<0||nurb->is_rat>1 "
            "||nurb->order<2||nurb->cv_count<nurb->order"
            "||!GK_AreKnotsFinite(nurb->order,nurb->cv_count,nurb->knot)||!length");
    if (nurb->order > GK_MAX_ORDER) return GK_ILLEGAL("nurb->order > GK_MAX_ORDER");
    const int order = nurb->order, cv_count = nurb->cv_count, cvdim = nurb->dim + nurb->is_rat;
    const double* knot = nurb->knot;
    if (t1 <= t0) return GK_ILLEGAL("t1 <= t0");
    // The domain runs from knot[order-2] to knot[cv_count-1]. With order 4 and 7 control points
    // that is knot[2] to knot[6].
    if (t0 < knot[order - 2]) return GK_ILLEGAL("t0 < nurb->knot[order-2]");
    if (t1 > knot[cv_count - 1]) return GK_ILLEGAL("t1 > nurb->knot[cv_count-1]");
    int span0 = 0, span1 = 0;
    // The start is looked up from above and the end from below. With knots at 0, 1 and 2, a start
    // at 1 belongs to [1, 2] and an end at 1 to [0, 1], so no empty piece is met at either end.
    // The checks after both searches confirm it.
    if (GK_GetKnotSpan(order, cv_count, knot, t0, 1, 0, &span0) != 0) {
        GK_ERROR("GK_LengthNurb: GK_GetKnotSpan(..,t0,...) failed");
        return -1;
    }
    if (knot[order + span0 - 2] > t0 || knot[order + span0 - 1] <= t0)
        return GK_ILLEGAL("nurb->knot[order+span0-2] > t0 || nurb->knot[order+span0-1] <= t0");
    if (GK_GetKnotSpan(order, cv_count, knot, t1, -1, span0, &span1) != 0) {
        GK_ERROR("GK_LengthNurb: GK_GetKnotSpan(...,t1,...) failed");
        return -2;
    }
    if (knot[order + span1 - 2] >= t1 || knot[order + span1 - 1] < t1)
        return GK_ILLEGAL("nurb->knot[order+span1-2] >= t1 || nurb->knot[order+span1-1] < t1");
    if (span1 < span0 || span0 < 0 || span1 > cv_count - order)
        return GK_ILLEGAL("span1 < span0 || span0 < 0 || span1 > cv_count - order");

    int spans = 0;
    // Repeated knots make spans of zero width. They add no length and must not claim a share of
    // the table.
    for (int s = span0; s <= span1; ++s)
        if (knot[order + s - 2] < knot[order + s - 1]) ++spans;
    int result = 0;
    // Each span needs three entries, and neighbours share the one at their joint: 4 spans need 9.
    // With less room the length is still computed and 1 is returned.
    if (room && room < 2 * spans + 1) {
        GK_WARNING("Tabulation arrays too short in GK_LengthNurb - no tabulation");
        room = 0;
        result = 1;
    }

    const std::size_t n = static_cast<std::size_t>(cvdim) * order;
    GkScratch<50> cv(n);
    if (!cv.ok()) {
        GK_ERROR("GK_LengthNurb");
        return GK_OUT_OF_MEMORY;
    }
    GK_BEZIER bez{nurb->dim, nurb->is_rat, order, cv.get()};
    double total = 0.0;
    int kept = 0, spans_left = spans;
    for (int s = span0; s <= span1; ++s) {
        // Shifted so that the span's own interval is k[order-2] to k[order-1] whatever s is.
        const double* k = knot + s;
        if (!(k[order - 2] < k[order - 1])) continue;
        // Only the first and last spans can be cut short by t0 and t1; those between are used
        // whole.
        const double a = std::fmax(t0, k[order - 2]);
        const double b = std::fmin(t1, k[order - 1]);
        std::memcpy(cv.get(), nurb->cv + static_cast<std::size_t>(s) * cvdim, n * sizeof(double));
        // The Bezier runs over [0, 1] while the curve runs over [a, b]. Length does not depend on
        // the parameter, so the result needs no scaling.
        if (GK_ConvertSpanToBezier(cvdim, order, cv.get(), k, a, b) != 0) {
            GK_ERROR("GK_LengthNurb: GK_LengthBezier() failed.");
            return -3;
        }
        int count = 0;
        if (room) {
            // Shares the remaining room among the remaining spans. Room 20 for 3 spans offers 6
            // first; if all are used, 5 are kept and the next span is offered 15 / 2 = 7. The
            // minimum of 3 still fits, because at least 2 x spans + 1 entries were required above.
            count = (room - kept) / spans_left;
            if (count < 3) count = 3;
        }
        double len = 0.0;
        if (GK_LengthBezier(&bez, 0.0, 1.0, fractional_tolerance, &count,
                            room ? tab_t + kept : nullptr, room ? tab_s + kept : nullptr,
                            &len) != 0) {
            GK_ERROR("GK_LengthNurb: GK_LengthBezier() failed.");
            return -3;
        }
        if (room)
            for (int i = 0; i < count - 1; ++i, ++kept) {
                tab_t[kept] = a + tab_t[kept] * (b - a);
                tab_s[kept] += total;
            }
        // Must follow the table loop, which needs the total without this span.
        total += len;
        --spans_left;
    }
    *length = total;
    if (room) {
        // The closing entry takes t1 and the total directly, so the table ends exactly on the
        // interval and the returned length.
        tab_t[kept] = t1;
        tab_s[kept] = total;
        *pCount = kept + 1;
    }
    return result;
}

namespace {

// One span as power-basis coefficients in u over [0, 1] (c[k * cvdim + j]
// multiplies u^k) and those of its derivative (dc, order - 1 rows).
struct SpanSpeed {
    int dim, is_rat, order;
    // Both pointers refer to the caller's buffer. When load_span refills that buffer, the same
    // object measures the new span.
    const double* c;
    const double* dc;

    // Evaluates one coordinate from the highest power down, stepping by stride from row to row.
    // For 1 + 2u + 3u^2 at u = 2 it goes 3, 8, 17.
    static double horner(const double* a, int rows, int stride, double u)
    {
        double x = a[static_cast<std::size_t>(rows - 1) * stride];
        for (int k = rows - 2; k >= 0; --k) x = x * u + a[static_cast<std::size_t>(k) * stride];
        return x;
    }

    // |dC/du|; 0 where a rational weight vanishes.
    double operator()(double u) const
    {
        const int cvdim = dim + is_rat;
        double sum = 0.0;
        if (!is_rat) {
            for (int j = 0; j < dim; ++j) {
                const double x = horner(dc + j, order - 1, cvdim, u);
                sum += x * x;
            }
            return std::sqrt(sum);
        }
        const double w = horner(c + dim, order, cvdim, u);
        const double dw = horner(dc + dim, order - 1, cvdim, u);
        if (w == 0.0) return 0.0;
        for (int j = 0; j < dim; ++j) {
            // The quotient rule for x / w, arranged to divide by w twice instead of squaring it.
            // With x = 6, w = 2, x' = 5 and w' = 1 it gives (5 - 1 * 3) / 2 = 1.
            const double x =
                (horner(dc + j, order - 1, cvdim, u) - dw * horner(c + j, order, cvdim, u) / w) / w;
            sum += x * x;
        }
        return std::sqrt(sum);
    }
};

// Gauss-Legendre length of [a, b] with n = 2 * half points (x, w: the
// positive nodes and their weights).
double gauss(const SpanSpeed& f, double a, double b, const double* x, const double* w, int half)
{
    // The nodes lie in pairs around the midpoint, so half of them are stored and each weight
    // serves two samples. The half weights add up to 1: a constant speed of 3 over [0, 2] sums to
    // 6, and h = 1 leaves 6.
    const double h = 0.5 * (b - a), m = 0.5 * (a + b);
    double sum = 0.0;
    for (int i = 0; i < half; ++i) sum += w[i] * (f(m - h * x[i]) + f(m + h * x[i]));
    return sum * h;
}

// The 8-point rule is exact for polynomials up to degree 15. A speed is a square root and in
// general no polynomial, which is why walk_pieces checks the result by halving.
double gauss_length(const SpanSpeed& f, double a, double b)
{
    static const double x[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                                0.9602898564975363};
    static const double w[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                                0.1012285362903763};
    return gauss(f, a, b, x, w, 4);
}

// The 4-point rule, for the short steps of Newton.
double gauss4_length(const SpanSpeed& f, double a, double b)
{
    static const double x[2] = {0.3399810435848563, 0.8611363115940526};
    static const double w[2] = {0.6521451548625461, 0.3478548451374538};
    return gauss(f, a, b, x, w, 2);
}

// Where the cubic Hermite of the length over a piece (length len, speeds
// v0 and v1 times the piece width at its ends) reaches target, as a
// fraction of the piece; the linear guess when that fails.
double hermite_fraction(double len, double v0, double v1, double target)
{
    // len must not be 0; the caller sees to that. With v0 = v1 = len the cubic is the straight
    // line x * len, so a length of 10 and a target of 4 give 0.4.
    const double linear = target / len;
    double x = linear;
    for (int round = 0; round < 8; ++round) {
        const double x2 = x * x, x3 = x2 * x;
        const double s = (x3 - 2 * x2 + x) * v0 + (3 * x2 - 2 * x3) * len + (x3 - x2) * v1;
        const double ds = (3 * x2 - 4 * x + 1) * v0 + 6 * (x - x2) * len + (3 * x2 - 2 * x) * v1;
        // Where the cubic does not rise, or the slope is NaN, Newton cannot be trusted to head for
        // the target.
        if (!(ds > 0.0)) return linear;
        const double step = (s - target) / ds;
        x -= step;
        if (std::fabs(step) < 1e-12) break;
    }
    return x > 0.0 && x < 1.0 ? x : linear;
}

// Calls leaf(u0, u1, length) for pieces of [0, 1] from left to right, each
// split until halving changes its length by less than a tenth of the
// tolerance share of its parameter width.  False when leaf says stop.
template <class Leaf> bool walk_pieces(const SpanSpeed& f, double fractional_tolerance, Leaf&& leaf)
{
    struct Piece {
        // The estimate over [a, b] that the split into halves is compared with. It was computed
        // when the parent piece was split.
        double a, b, whole;
        int depth;
    };
    constexpr int kMaxDepth = 40;
    // A split takes one piece off and puts two back, so each level adds one entry. Forty levels
    // need 41 places.
    Piece stack[kMaxDepth + 2];
    const double whole = gauss_length(f, 0.0, 1.0);
    // The floor of 1e-13 keeps a tiny or zero tolerance from splitting on rounding noise. With
    // tolerance 1e-8 and a first estimate of 50, tol is 5e-8, and a piece a quarter wide may
    // change by 1.25e-8.
    const double tol = 0.1 * std::fmax(fractional_tolerance, 1e-13) * whole;
    int top = 0;
    stack[top++] = {0.0, 1.0, whole, 0};
    while (top > 0) {
        const Piece p = stack[--top];
        const double m = 0.5 * (p.a + p.b);
        const double l = gauss_length(f, p.a, m), r = gauss_length(f, m, p.b);
        // NaN ends the split too; the caller sees the total.
        if (!(std::fabs(l + r - p.whole) > tol * (p.b - p.a)) || p.depth == kMaxDepth) {
            // The leaf gets the sum of the two halves, the finer of the two estimates.
            if (!leaf(p.a, p.b, l + r)) return false;
            continue;
        }
        // The right half goes on first so that the left one comes off next. Callers add lengths up
        // from the start and depend on this order.
        stack[top++] = {m, p.b, r, p.depth + 1};
        stack[top++] = {p.a, m, l, p.depth + 1};
    }
    return true;
}

// The Bezier of span i of the curve over [a, b] in power form into c,
// its derivative's into dc.
void load_span(const GK_NURB* nurb, int i, double a, double b, double* c, double* dc)
{
    const int cvdim = nurb->dim + nurb->is_rat;
    const std::size_t n = static_cast<std::size_t>(cvdim) * nurb->order;
    std::memcpy(c, nurb->cv + static_cast<std::size_t>(i) * cvdim, n * sizeof(double));
    GK_ConvertSpanToBezier(cvdim, nurb->order, c, nurb->knot + i, a, b);
    GK_BezierToPolynomial(cvdim, nurb->order, c);
    // Differentiates the power form: the coefficient of u^k times k becomes that of u^(k-1), for
    // the weight as well as the coordinates.
    for (int k = 1; k < nurb->order; ++k)
        for (int j = 0; j < cvdim; ++j)
            dc[static_cast<std::size_t>(k - 1) * cvdim + j] =
                k * c[static_cast<std::size_t>(k) * cvdim + j];
}

// Calls span(i, a, b) for each non-empty span i of the curve met by [t0, t1].
template <class Span> bool walk_spans(const GK_NURB* nurb, double t0, double t1, Span&& span)
{
    const int order = nurb->order;
    const double* k = nurb->knot;
    int i = 0;
    GK_GetKnotSpan(order, nurb->cv_count, k, t0, 1, 0, &i);
    // Stops at the first span that starts at or after t1, so the last span visited is the one t1
    // ends in.
    for (; i <= nurb->cv_count - order && k[order - 2 + i] < t1; ++i) {
        const double a = t0 > k[order - 2 + i] ? t0 : k[order - 2 + i];
        const double b = t1 < k[order - 1 + i] ? t1 : k[order - 1 + i];
        if (a < b && !span(i, a, b)) return false;
    }
    return true;
}

}  // namespace

// Walks the curve once to sum its length L, then goes through the pieces in order and solves for
// each target in the piece that holds it. Both passes must see the same pieces, so that the
// running length agrees with L.
int GK_ArcLengthPointsOnNurb(const GK_NURB* pNurb, double t0, double t1, int count, const double* s,
                             double fractional_tolerance, double* t, double* length)
{
    if (count < 1 || !s || s[0] < 0.0 || s[0] > 1.0)
        return GK_ILLEGAL("count < 1 || !s || s[0] < 0.0 || s[0] > 1.0");
    // Strictly rising fractions let the targets be met in a single walk from left to right.
    for (int i = 1; i < count; ++i)
        if (s[i] <= s[i - 1] || s[i] > 1.0) return GK_ILLEGAL("s[i] <= s[i-1] || s[i] > 1.0");
    if (!t) return GK_ILLEGAL("!t");
    if (length) *length = 0.0;

    int first = 0, last = count - 1;
    // Both ends of s are read before anything is written to t, because t may be the same array.
    // Later each s[i] is likewise read before t[i] is stored.
    const bool pin_start = s[0] == 0.0;
    const bool pin_end = s[count - 1] == 1.0 && !(count == 1 && pin_start);
    if (pin_start) first = 1;
    if (pin_end) last = count - 2;
    if (pin_start) t[0] = t0;
    if (pin_end) t[count - 1] = t1;
    // Fractions such as {0, 1} leave nothing to solve. The curve is then looked at only if the
    // caller wants the length.
    if (first > last) {
        if (!length) return 0;
        const int rc =
            GK_LengthNurb(pNurb, t0, t1, fractional_tolerance, nullptr, nullptr, nullptr, length);
        if (rc < 0) {
            GK_ERROR("GK_ArcLengthPointsOnNurb: GK_LengthNurb() failed.");
            return -1;
        }
        return 0;
    }
    if (!nurb_is_valid(pNurb) || pNurb->order > GK_MAX_ORDER)
        return GK_ILLEGAL(
            "!pNurb||!pNurb->knot||!pNurb->cv||pNurb->dim<1||pNurb->is_rat<0||pNurb->is_rat>1 "
            "||pNurb->order<2||pNurb->cv_count<pNurb->order"
            "||!GK_AreKnotsFinite(pNurb->order,pNurb->cv_count,pNurb->knot)");

    const int order = pNurb->order, cvdim = pNurb->dim + pNurb->is_rat;
    const double* knot = pNurb->knot;
    if (!(t0 < t1) || t0 < knot[order - 2] || t1 > knot[pNurb->cv_count - 1])
        return GK_ILLEGAL("t1 <= t0 || t0 < nurb->knot[order-2] || t1 > nurb->knot[cv_count-1]");
    // Room for order rows of coefficients and order - 1 rows of the derivative. A rational cubic
    // in 3D takes 4 * 7 = 28 doubles.
    GkScratch<64> buf(static_cast<std::size_t>(cvdim) * (2 * order - 1));
    if (!buf.ok()) {
        GK_ERROR("GK_ArcLengthPointsOnNurb");
        return GK_OUT_OF_MEMORY;
    }
    double* c = buf.get();
    double* dc = c + static_cast<std::size_t>(cvdim) * order;
    const SpanSpeed f{pNurb->dim, pNurb->is_rat, order, c, dc};

    // The pieces once for the total, then again (kept when few) for the
    // targets in order.
    struct Piece {
        int span;
        double a, b, u0, u1, len;
    };
    constexpr int kKept = 32;
    Piece kept[kKept];
    int kept_count = 0, loaded = -1;
    double L = 0.0;
    walk_spans(pNurb, t0, t1, [&](int span, double a, double b) {
        load_span(pNurb, span, a, b, c, dc);
        loaded = span;
        return walk_pieces(f, fractional_tolerance, [&](double u0, double u1, double len) {
            if (kept_count < kKept) kept[kept_count] = {span, a, b, u0, u1, len};
            // Stops at one more than the array holds. That value means the list is incomplete and
            // the curve must be walked again.
            if (kept_count <= kKept) ++kept_count;
            L += len;
            return true;
        });
    });
    if (!std::isfinite(L)) {
        GK_ERROR("GK_ArcLengthPointsOnNurb: length failed.");
        return -1;
    }
    if (length) *length = L;
    // The tolerance as a length: 1e-6 on a total of 200 allows 2e-4.
    const double d = L * fractional_tolerance;

    int unpinned = 0, i = first;
    double so_far = 0.0;
    // Newton on the length from u0, from the Hermite guess, bisecting when
    // a step leaves the bracket; short steps add a 4-point piece.
    auto place = [&](double a, double b, double u0, double u1, double len) {
        if (i <= last && L * s[i] <= so_far + len) {
            // Speeds are per unit of u; multiplied by the piece width they become the end slopes
            // that hermite_fraction takes.
            const double h = u1 - u0, v0 = f(u0) * h, v1 = f(u1) * h;
            for (; i <= last && L * s[i] <= so_far + len; ++i) {
                // Measured from the start of the piece. With L = 10, s = 0.4 and 3 already passed,
                // it is 1.
                const double target = L * s[i] - so_far;
                double lo = u0, hi = u1;
                double u = len > 0.0 ? u0 + hermite_fraction(len, v0, v1, target) * h : u0;
                // Positive when u lies too far along, negative when it falls short. The sign
                // decides which end of the bracket moves.
                double miss = gauss_length(f, u0, u) - target;
                for (int round = 0; round < 60 && std::fabs(miss) > 0.5 * d; ++round) {
                    (miss > 0.0 ? hi : lo) = u;
                    const double speed = f(u);
                    // At zero speed there is no Newton step. Taking lo fails the bracket test on
                    // the next line, which leads to a bisection.
                    double next = speed > 0.0 ? u - miss / speed : lo;
                    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
                    // The bracket has shrunk to neighbouring doubles and u can move no further.
                    if (next == u) break;
                    // A move of at most a hundredth of the piece adds just the short stretch
                    // between u and next to the old miss. A longer one is integrated again from
                    // u0.
                    if (std::fabs(next - u) <= 0.01 * h)
                        miss += next > u ? gauss4_length(f, u, next) : -gauss4_length(f, next, u);
                    else
                        miss = gauss_length(f, u0, next) - target;
                    u = next;
                }
                // Written so that a NaN also counts as not pinned down. The parameter is stored
                // either way.
                if (!(std::fabs(miss) <= d)) ++unpinned;
                t[i] = a + u * (b - a);
            }
        }
        so_far += len;
        // False once the last target is placed, which ends the walk over pieces and spans early.
        return i <= last;
    };
    if (kept_count <= kKept) {
        for (int k = 0; k < kept_count && i <= last; ++k) {
            const Piece& p = kept[k];
            // After the first pass the buffer still holds the last span visited, so a curve with
            // one span is not loaded twice.
            if (p.span != loaded) load_span(pNurb, p.span, p.a, p.b, c, dc);
            loaded = p.span;
            place(p.a, p.b, p.u0, p.u1, p.len);
        }
    } else {
        // More pieces than the array could hold: the same walk with the same tolerance produces
        // them again in the same order.
        walk_spans(pNurb, t0, t1, [&](int span, double a, double b) {
            load_span(pNurb, span, a, b, c, dc);
            return walk_pieces(f, fractional_tolerance, [&](double u0, double u1, double len) {
                return place(a, b, u0, u1, len);
            });
        });
    }
    // Targets past the summed pieces by rounding.
    for (; i <= last; ++i) {
        // Such a target gets the end of the interval, and counts as missed only if it lies more
        // than d short of the full length.
        if (!(L - L * s[i] <= d)) ++unpinned;
        t[i] = t1;
    }
    return unpinned;
}

int GK_ArcLengthPointOnNurb(const GK_NURB* pNurb, double t0, double t1, double s,
                            double fractional_tolerance, double* t, double* length)
{
    // Passes on the count of missed targets, here 0 or 1, as well as the negative failures.
    const int rc = GK_ArcLengthPointsOnNurb(pNurb, t0, t1, 1, &s, fractional_tolerance, t, length);
    if (rc < 0) GK_ERROR("GK_ArcLengthPointOnNurb");
    return rc;
}
