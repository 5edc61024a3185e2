// knot.cpp - span search, domains, multiplicities, the knot tolerance and
// the removal of redundant knots.
//
// The span search is logarithmic and allocates nothing; with the hint from
// the previous call, evaluation along a curve finds its span in constant
// time.  Empty spans (equal end knots) are never returned.
#include "gk/knot.h"

#include <cmath>
#include <cstring>

#include "gk/error.h"

int GK_SearchKnots(const double* a, int count, double t)
{
    if (t < a[0]) return -1;
    if (t >= a[count - 1]) return (t == a[count - 1]) ? count - 1 : count;
    if (t < a[1]) return 0;
    if (t >= a[count - 2]) return count - 2;
    // The last knot not above t, which starts a non-empty interval since
    // t < a[count - 1].  Halving without branches: the comparisons of a
    // random search cannot be predicted.
    const double* base = a;
    int n = count;
    while (n > 1) {
        const int half = n / 2;
        base = (base[half] <= t) ? base + half : base;
        n -= half;
    }
    return static_cast<int>(base - a);
}

int GK_GetKnotSpan(int order, int cv_count, const double* knot, double t, int side, int hint,
                   int* pSpan)
{
    const double* w = knot + order - 2;  // the domain knots
    const int d = cv_count - order + 2;
    if (hint < 1 || hint >= cv_count - order + 1) hint = 0;
    int offset = 0;
    int count = d;
    if (hint > 0) {
        while (hint > 0 && w[hint] == w[hint - 1]) --hint;
        if (w[hint] > t) {
            count = hint + 1;
        } else {
            offset = hint;
            if (side < 0 && w[hint] == t && hint > 0) offset = hint - 1;
            count = d - offset;
        }
    }
    const double* a = w + offset;
    int n = GK_SearchKnots(a, count, t);
    int span;
    if (n < 0) {
        span = offset;
    } else if (n >= count - 1) {
        span = offset + count - 2;
    } else {
        if (side < 0)
            while (n > 0 && a[n] == t) --n;
        span = offset + n;
    }
    // An empty span at either end of the domain (equal end knots) is
    // passed over to the nearest non-empty one, which ends or starts at
    // that knot: the domain's ends and parameters outside it are evaluated
    // on it, as at any inner knot.  The walk stays inside the domain even
    // when the domain itself is empty.
    if (w[span] == w[span + 1]) {
        if (span == 0)
            while (span < d - 2 && w[span] == w[span + 1]) ++span;
        else
            while (span > 0 && w[span] == w[span + 1]) --span;
    }
    *pSpan = span;
    return 0;
}

int GK_GetKnotDomain(int order, int cv_count, const double* knot, double* t0, double* t1)
{
    if (t0) *t0 = knot[order - 2];
    if (t1) *t1 = knot[cv_count - 1];
    return 0;
}

int GK_AreKnotsFinite(int order, int cv_count, const double* knot)
{
    const int n = order + cv_count - 2;
    if (!knot || order < 2 || cv_count < order) return 0;
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(knot[i])) return 0;
        if (i > 0 && knot[i] < knot[i - 1]) return 0;
    }
    return std::isfinite(knot[n - 1] - knot[0]) ? 1 : 0;
}

int GK_SetKnotDomain(double t0, double t1, int order, int cv_count, double* knot)
{
    if (t0 == t1 || order < 2 || cv_count < order || !knot)
        return GK_ILLEGAL("t0 == t1 || order < 2 || cv_count < order || !knot");
    const double k0 = knot[order - 2], k1 = knot[cv_count - 1];
    if (k0 == k1) return GK_ILLEGAL("k0 == k1");
    const double s = (t1 - t0) / (k1 - k0);
    int span = 0;
    GK_GetKnotSpan(order, cv_count, knot, 0.5 * (k0 + k1), 1, 0, &span);
    const int n = order + cv_count - 2;
    int m = order - 1 + span;
    if (m >= n) m = 0;
    // Each half is measured from its own end so both domain ends are exact.
    for (int i = 0; i < n; ++i) {
        const double k = knot[i];
        knot[i] = (i < m) ? t0 + (k - k0) * s : t1 + (k - k1) * s;
    }
    return GK_SUCCESS;
}

int GK_GetNurbSpanCount(int order, int cv_count, const double* knot)
{
    if (order < 2 || cv_count < order || !knot)
        return GK_ILLEGAL("order<2 || cv_count<order || !knot");
    int count = 0;
    for (int i = order - 2; i < cv_count - 1; ++i)
        if (knot[i] < knot[i + 1]) ++count;
    return count;
}

int GK_GetKnotMultiplicity(int knot_count, const double* knot, int index)
{
    if (!knot || index < 0 || index >= knot_count) return 0;
    const double v = knot[index];
    int lo = index, hi = index;
    while (lo > 0 && knot[lo - 1] == v) --lo;
    while (hi < knot_count - 1 && knot[hi + 1] == v) ++hi;
    return hi - lo + 1;
}

int GK_GetKnotTolerance(int order, int cv_count, const double* aKnot, double* pTolerance)
{
    if (pTolerance) *pTolerance = 0.0;
    if (order < 2 || cv_count < order || !aKnot || !pTolerance)
        return GK_ILLEGAL("order < 2 || cv_count < order || !aKnot || !pTolerance");
    const int n = order + cv_count - 2;
    double tol = 0.0;
    bool increased = false;
    for (int i = 0; i + 1 < n; ++i) {
        const double a = aKnot[i], b = aKnot[i + 1];
        if (b == a) continue;
        if (b < a) {
            GK_ERROR("GK_GetKnotTolerance: decreasing knot vector.");
            return -1;
        }
        increased = true;
        const double c = ((b - a) + std::fabs(b) + std::fabs(a)) * GK_EPSILON;
        if (c > tol) tol = c;
    }
    if (!increased) {
        GK_ERROR("GK_GetKnotTolerance: all knots are equal.");
        return -2;
    }
    *pTolerance = tol;
    return 0;
}

int GK_RemoveRedundantKnot(int cvdim, int order, int* pWindow, double* cv, double* knot,
                           int* pAdvance)
{
    *pAdvance = 0;
    const int count = *pWindow;
    if (count == order) return 0;
    if (knot[order - 2] >= knot[order - 1]) return GK_ILLEGAL("knot[order-2] >= knot[order-1]");
    const int knot_count = order + count - 2;
    const int mult = GK_GetKnotMultiplicity(knot_count, knot, order - 1);
    *pAdvance = mult;
    if (mult < order - 3) return 0;
    if (mult >= order) return GK_ILLEGAL("mult >= order");
    if (order + mult - 1 >= knot_count || knot[order + mult - 2] >= knot[order + mult - 1])
        return GK_ILLEGAL("knot[order + mult - 2] >= knot[order + mult - 1]");
    if (mult != order - 1) return 0;

    // A Bezier joint: compare the first derivatives from both sides.
    const double h0 = knot[order - 1] - knot[order - 2];
    const double h1 = knot[order + mult - 1] - knot[order + mult - 2];
    const double g = (order - 1) / h0, e = (order - 1) / h1;
    const double* P0 = cv + static_cast<std::size_t>(order - 2) * cvdim;
    const double* P1 = P0 + cvdim;
    const double* P2 = P1 + cvdim;
    double diff = 0.0, size = 0.0;
    for (int i = 0; i < cvdim; ++i) {
        diff += std::fabs(g * P0[i] - (g + e) * P1[i] + e * P2[i]);
        size += std::fabs(P0[i]) + std::fabs(P1[i]) + std::fabs(P2[i]);
    }
    if (diff > GK_SQRT_EPSILON * size) return 0;

    // Smooth: drop the joint CV and one copy of the joint knot.
    double* dst = cv + static_cast<std::size_t>(order - 1) * cvdim;
    std::memmove(dst, dst + cvdim,
                 static_cast<std::size_t>(count - order) * cvdim * sizeof(double));
    std::memmove(knot + order - 1, knot + order,
                 static_cast<std::size_t>(knot_count - order) * sizeof(double));
    *pWindow = count - 1;
    *pAdvance = order - 2;
    return 0;
}

int GK_RemoveRedundantKnots(GK_NURB* pNurb)
{
    if (!pNurb || !pNurb->cv || !pNurb->knot || pNurb->dim < 1 || pNurb->is_rat < 0 ||
        pNurb->is_rat > 1 || pNurb->order < 2 || pNurb->cv_count < pNurb->order)
        return GK_ILLEGAL(
            "!pNurb||!pNurb->knot||!pNurb->cv||pNurb->dim<1||pNurb->is_rat<0||pNurb->is_rat>1 "
            "||pNurb->order<2||pNurb->cv_count<pNurb->order");
    const int cvdim = pNurb->dim + pNurb->is_rat, order = pNurb->order;
    int e = 0;
    while (e < pNurb->cv_count - order) {
        int window = pNurb->cv_count - e, advance = 0;
        const int rc = GK_RemoveRedundantKnot(cvdim, order, &window,
                                              pNurb->cv + static_cast<std::size_t>(e) * cvdim,
                                              pNurb->knot + e, &advance);
        pNurb->cv_count = e + window;
        if (rc != 0) return rc;
        if (advance < 1) break;
        e += advance;
    }
    return 0;
}
