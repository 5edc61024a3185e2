// arc_length.cpp - lengths by integrating the speed span by span, and
// parameters at fractions of the length by one tabulation of the whole
// curve followed by refinement of the one table interval that holds each
// target.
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

constexpr double kTwoPowMinus52 = 2.220446049250313e-16;
constexpr double kTwoPowMinus54 = 5.551115123125783e-17;

// Table interval k with a[k] <= x <= a[k+1], or -1.
int table_interval(const double* a, int count, double x)
{
    if (count < 2) return -1;
    int k = GK_SearchKnots(a, count, x);
    if (k == count - 1) k = count - 2;
    if (k < 0 || k > count - 2) return -1;
    return k;
}

}  // namespace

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
    if (pCount) *pCount = 0;

    const double span = std::fabs(t1 - t0);
    const double min_step =
        kTwoPowMinus52 * std::fmax(std::fmin(std::fabs(t0), std::fabs(t1)), span);
    const double first_step = span * 0.01;
    double polygon = 0.0;
    GK_LengthBezierPolygon(pBezier, &polygon);
    const double absolute_tol = span * polygon * kTwoPowMinus54;

    const int cvdim = pBezier->dim + pBezier->is_rat;
    const std::size_t n = static_cast<std::size_t>(cvdim) * pBezier->order;
    GkScratch<50> cv(n);
    if (!cv.ok()) {
        GK_ERROR("GK_LengthBezier");
        return GK_OUT_OF_MEMORY;
    }
    std::memcpy(cv.get(), pBezier->cv, n * sizeof(double));
    GK_BezierToPolynomial(cvdim, pBezier->order, cv.get());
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
    if (t0 < knot[order - 2]) return GK_ILLEGAL("t0 < nurb->knot[order-2]");
    if (t1 > knot[cv_count - 1]) return GK_ILLEGAL("t1 > nurb->knot[cv_count-1]");
    int span0 = 0, span1 = 0;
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
    for (int s = span0; s <= span1; ++s)
        if (knot[order + s - 2] < knot[order + s - 1]) ++spans;
    int result = 0;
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
        const double* k = knot + s;
        if (!(k[order - 2] < k[order - 1])) continue;
        const double a = std::fmax(t0, k[order - 2]);
        const double b = std::fmin(t1, k[order - 1]);
        std::memcpy(cv.get(), nurb->cv + static_cast<std::size_t>(s) * cvdim, n * sizeof(double));
        if (GK_ConvertSpanToBezier(cvdim, order, cv.get(), k, a, b) != 0) {
            GK_ERROR("GK_LengthNurb: GK_LengthBezier() failed.");
            return -3;
        }
        int count = 0;
        if (room) {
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
        total += len;
        --spans_left;
    }
    *length = total;
    if (room) {
        tab_t[kept] = t1;
        tab_s[kept] = total;
        *pCount = kept + 1;
    }
    return result;
}

int GK_ArcLengthPointsOnNurb(const GK_NURB* pNurb, double t0, double t1, int count, const double* s,
                             double fractional_tolerance, double* t, double* length)
{
    if (count < 1 || !s || s[0] < 0.0 || s[0] > 1.0)
        return GK_ILLEGAL("count < 1 || !s || s[0] < 0.0 || s[0] > 1.0");
    for (int i = 1; i < count; ++i)
        if (s[i] <= s[i - 1] || s[i] > 1.0) return GK_ILLEGAL("s[i] <= s[i-1] || s[i] > 1.0");
    if (!t) return GK_ILLEGAL("!t");
    if (length) *length = 0.0;

    int first = 0, last = count - 1;
    const bool pin_start = s[0] == 0.0;
    const bool pin_end = s[count - 1] == 1.0 && !(count == 1 && pin_start);
    if (pin_start) first = 1;
    if (pin_end) last = count - 2;
    if (pin_start) t[0] = t0;
    if (pin_end) t[count - 1] = t1;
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
    int n = 2 * (pNurb->cv_count + (last - first + 1)) + 3;
    if (n < 100) n = 100;
    constexpr int kSub = 25;
    const std::size_t span_size = static_cast<std::size_t>(cvdim) * order;
    GkScratch<1> buf(span_size + 2 * static_cast<std::size_t>(n) + 2 * kSub);
    if (!buf.ok()) {
        GK_ERROR("GK_ArcLengthPointsOnNurb");
        return GK_OUT_OF_MEMORY;
    }
    double* bez_cv = buf.get();
    double* tab_t = bez_cv + span_size;
    double* tab_s = tab_t + n;
    double* sub_t = tab_s + n;
    double* sub_s = sub_t + kSub;

    int tab_count = n;
    double L = 0.0;
    if (GK_LengthNurb(pNurb, t0, t1, fractional_tolerance, &tab_count, tab_t, tab_s, &L) != 0) {
        GK_ERROR("GK_ArcLengthPointsOnNurb: GK_LengthNurb() failed.");
        return -1;
    }
    if (length) *length = L;
    const double d = L * fractional_tolerance;
    GK_BEZIER bez{pNurb->dim, pNurb->is_rat, order, bez_cv};

    int unpinned = 0, k0 = 0;
    for (int i = first; i <= last; ++i) {
        const double target = L * s[i];
        int k = table_interval(tab_s + k0, tab_count - k0, target);
        if (k < 0) {
            GK_ERROR("GK_ArcLengthPointsOnNurb: length table corrupted.");
            return -2;
        }
        k += k0;
        k0 = k;
        if (std::fabs(tab_s[k] - target) <= d) {
            t[i] = tab_t[k];
            continue;
        }
        if (std::fabs(tab_s[k + 1] - target) <= d) {
            t[i] = tab_t[k + 1];
            continue;
        }
        const double ta = tab_t[k], tb = tab_t[k + 1];
        int span = 0;
        GK_GetKnotSpan(order, pNurb->cv_count, knot, ta, 1, 0, &span);
        const double* ks = knot + span;
        if (ta < ks[order - 2] || tb > ks[order - 1]) {
            GK_ERROR("GK_ArcLengthPointsOnNurb: tab_t interval not in nurb span");
            return -3;
        }
        std::memcpy(bez_cv, pNurb->cv + static_cast<std::size_t>(span) * cvdim,
                    span_size * sizeof(double));
        if (GK_ConvertSpanToBezier(cvdim, order, bez_cv, ks, ta, tb) != 0) {
            GK_ERROR("GK_ArcLengthPointsOnNurb: tab_t interval not in nurb span");
            return -3;
        }
        double base = tab_s[k];
        double f = (target - base) / (tab_s[k + 1] - base);
        double ua = 0.0, ub = 1.0, u = 0.0;
        bool pinned = false;
        for (int round = 0; round < 100 && !pinned; ++round) {
            if (base >= target) {
                GK_ERROR("GK_ArcLengthPointsOnNurb: should never happen, but it did");
                return -4;
            }
            int sub_count = kSub;
            double sub_len = 0.0;
            if (GK_LengthBezier(&bez, ua, ub, fractional_tolerance, &sub_count, sub_t, sub_s,
                                &sub_len) != 0) {
                GK_ERROR("GK_ArcLengthPointsOnNurb: GK_LengthBezier() failed");
                return -5;
            }
            const int j = table_interval(sub_s, sub_count, target - base);
            if (j < 0) break;
            if (std::fabs(base + sub_s[j] - target) <= d) {
                u = sub_t[j];
                pinned = true;
            } else if (std::fabs(base + sub_s[j + 1] - target) <= d) {
                u = sub_t[j + 1];
                pinned = true;
            } else {
                ua = sub_t[j];
                ub = sub_t[j + 1];
                const double sj = sub_s[j];
                f = (target - base - sj) / (sub_s[j + 1] - sj);
                base += sj;
            }
        }
        if (!pinned) {
            u = ua + f * (ub - ua);
            ++unpinned;
        }
        t[i] = ta + u * (tb - ta);
    }
    return unpinned;
}

int GK_ArcLengthPointOnNurb(const GK_NURB* pNurb, double t0, double t1, double s,
                            double fractional_tolerance, double* t, double* length)
{
    const int rc = GK_ArcLengthPointsOnNurb(pNurb, t0, t1, 1, &s, fractional_tolerance, t, length);
    if (rc < 0) GK_ERROR("GK_ArcLengthPointOnNurb");
    return rc;
}
