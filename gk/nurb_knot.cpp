// nurb_knot.cpp - de Boor, Boehm insertion, knot insertion with a
// multiplicity, trimming and seam moving.
//
// de Boor works on the blossom: CV j of a span with knots k_0..k_{2p-1}
// (p = order - 1) is f(k_j, ..., k_{j+p-1}).  The part right of t has the
// CVs f(t^(p-j), k_p, ..., k_{p+j-1}), the part left of t the CVs
// f(k_j, ..., k_{p-1}, t^j); both come from the usual triangle in place.
#include "gk/nurb_knot.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/gkmath.h"
#include "gk/knot.h"
#include "gk/nurb.h"
#include "gk/nurb_ev.h"
#include "gk/scratch.h"

namespace {

// Edits NURBS curves in place through a knot vector of order + cv_count - 2 values whose domain
// runs from knot[order-2] to knot[cv_count-1]. The kernels GK_EvdeBoor and GK_AddNurbKnotBohm take
// raw pointers to the order CVs and 2*order - 2 knots of one span, and blend weights like
// coordinates. The curve functions validate the GK_NURB, find the span, run a kernel on it and
// then repair the arrays and cv_count around it. Moving the seam builds on these: clamp both ends,
// insert a full-multiplicity knot with GK_AddNurbKnot, then rotate the arrays.
#define GK_NURB_CHECK_TEXT_NURB_KNOT                                                                         \
    "!pNurb||!pNurb->knot||!pNurb->cv||pNurb->dim<1||pNurb->is_rat<0||pNurb->is_rat>1 "            \
    "||pNurb->order<2||pNurb->cv_count<pNurb->order"                                               \
    "||!GK_AreKnotsFinite(pNurb->order,pNurb->cv_count,pNurb->knot)"

// out may be the same CV as a or b, as in the triangles below: component i is read before it is
// written, and no other component enters into it.
inline void blend(int cvdim, double* out, const double* a, double fa, const double* b, double fb)
{
    for (int i = 0; i < cvdim; ++i) out[i] = fa * a[i] + fb * b[i];
}

}  // namespace

// t may lie outside the span; the same blends then extrapolate, which GK_ExtendNurb uses. Example:
// order 3, knots 0 0 1 1, CVs 0 2 0, side -1, t = 0.5. Level 1 makes CVs 1 and 2 both 1, level 2
// keeps CV 2 at 1, so the result is 0 1 1 with the point last. The knots stay as they were, so a
// caller that keeps the CVs must write t into them.
int GK_EvdeBoor(int cvdim, int order, double* cv, const double* knot, int side, double mult_k,
                double t)
{
    const int p = order - 1;
    const double* k = knot;
    // For sides -1 and 1 a divisor below pairs a knot of index p or more with one of index p - 1
    // or less, so with nondecreasing knots this one comparison rules out a zero. With side -2 or 2
    // the caller must pick a mult_k that differs from the knots on the other side.
    if (k[p - 1] == k[p]) {
        GK_ERROR("GK_EvdeBoor: knots[degree-1] == knots[degree]");
        return -1;
    }
    if (p < 1) return 0;
    if (side == -1) {
        // If the right knots already equal t at full multiplicity, the CVs are the answer as they
        // stand. Equal left knots switch to side -2, which gives the same numbers with one
        // constant lower knot.
        if (t == k[p] && k[p] == k[2 * p - 1]) return 0;
        if (k[0] == k[p - 1]) {
            side = -2;
            mult_k = k[p - 1];
        }
    } else if (side == 1) {
        if (t == k[p - 1] && k[p - 1] == k[0]) return 0;
        if (k[p] == k[2 * p - 1]) {
            side = 2;
            mult_k = k[p];
        }
    }
    if (side < 0) {
        // Left part: level r, j from p down to r.
        for (int r = 1; r <= p; ++r) {
            // j has to run downwards: CV j needs CV j-1 from the previous level, which an upward
            // loop would already have overwritten. CV 0 keeps its value and CV p passes through
            // all p levels.
            for (int j = p; j >= r; --j) {
                const double hi = k[j + p - r];
                const double lo = (side == -2) ? mult_k : k[j - 1];
                const double d = hi - lo;
                double* c = cv + j * cvdim;
                blend(cvdim, c, c - cvdim, (hi - t) / d, c, (t - lo) / d);
            }
        }
    } else {
        // Right part: level r, j from 0 up to p - r.
        for (int r = 1; r <= p; ++r) {
            // The mirror image: CV j needs CV j+1 of the previous level, so j runs upwards. CV p
            // stays and CV 0 ends as the point at t.
            for (int j = 0; j <= p - r; ++j) {
                const double hi = (side == 2) ? mult_k : k[j + p];
                const double lo = k[j + r - 1];
                const double d = hi - lo;
                double* c = cv + j * cvdim;
                blend(cvdim, c, c, (hi - t) / d, c + cvdim, (t - lo) / d);
            }
        }
    }
    return 0;
}

// The first pass keeps the part right of t0. Its left knots are now t0 in theory but not in the
// array, so the second pass uses side -2 with mult_k = t0 instead of reading them. t0 must be
// below knot[order-1], or that pass divides by zero.
int GK_ConvertSpanToBezier(int cvdim, int order, double* cv, const double* knot, double t0,
                           double t1)
{
    int rc = GK_EvdeBoor(cvdim, order, cv, knot, 1, 0.0, t0);
    if (rc != 0) return rc;
    return GK_EvdeBoor(cvdim, order, cv, knot, -2, t0, t1);
}

int GK_AddNurbKnotBohm(int cvdim, int order, double* cv, double* knot, double t)
{
    if (order < 2 || !knot || t < knot[order - 2] || t > knot[order - 1])
        return GK_ILLEGAL("order < 2 || !knot || t < knot[order-2] || t > knot[order-1]");
    const int p = order - 1;
    // New CV p+1 is the old last CV; new CV j blends old CVs j-1 and j with
    // the factor measured from the nearer end of its knot interval.
    std::memcpy(cv + static_cast<std::size_t>(p + 1) * cvdim,
                cv + static_cast<std::size_t>(p) * cvdim, cvdim * sizeof(double));
    // Runs downwards so that CV j-1 is still the old one. lo and hi are p places apart, so len is
    // zero only if order consecutive knots are equal; an empty middle span is fine, which repeated
    // insertion of one t depends on.
    for (int j = p; j >= 1; --j) {
        const double lo = knot[j - 1], hi = knot[j + p - 1];
        const double len = hi - lo;
        double* c = cv + static_cast<std::size_t>(j) * cvdim;
        // Measuring from the nearer end makes the factor exactly 0 when t equals lo or hi, so the
        // new CV is then an exact copy of an old one.
        if (t - lo <= hi - t) {
            const double a = (t - lo) / len;
            blend(cvdim, c, c - cvdim, 1.0 - a, c, a);
        } else {
            const double b = (hi - t) / len;
            blend(cvdim, c, c - cvdim, b, c, 1.0 - b);
        }
    }
    for (int i = 2 * p - 1; i >= p; --i) knot[i + 1] = knot[i];
    knot[p] = t;
    return GK_SUCCESS;
}

// Deals with the domain ends first, then snaps t to an inner knot and counts the copies present,
// and runs one Boehm step for each missing copy. Knots are not removed: a knot that already has
// the multiplicity gives 1 and leaves the curve alone.
int GK_AddNurbKnot(GK_NURB* nurb, int realloc_cv, int realloc_knot, int t_multiplicity, double t)
{
    if (!nurb || t_multiplicity < 1) return GK_ILLEGAL("!nurb || t_multiplicity < 1");
    const GK_NURB* pNurb = nurb;
    if (!nurb_is_valid(pNurb)) return GK_ILLEGAL(GK_NURB_CHECK_TEXT_NURB_KNOT);
    const int order = nurb->order, cvdim = nurb->dim + nurb->is_rat;
    int cv_count = nurb->cv_count;
    const int mult = t_multiplicity < order - 1 ? t_multiplicity : order - 1;
    double* knot = nurb->knot;

    int span = 0;
    if (GK_GetKnotSpan(order, cv_count, knot, t, 1, 0, &span) < 0) {
        GK_ERROR("GK_AddNurbKnot: GK_GetKnotSpan() failed.");
        return -1;
    }
    const double tol =
        (std::fabs(t) + (knot[order - 1 + span] - knot[order - 2 + span])) * GK_EPSILON;
    if (t < knot[order - 2] - tol) return GK_ILLEGAL("t < knot[order-2]-tol");
    if (t > knot[cv_count - 1] + tol) return GK_ILLEGAL("t > knot[cv_count-1]+tol");

    if (std::fabs(t - knot[order - 2]) <= tol) {
        // Tests for mult equal knots ending at order-2. With order 4 and mult 3 it compares
        // knot[2] with knot[0]. A missing copy here can be supplied only by clamping, hence the
        // demand for full multiplicity.
        if (knot[order - 2] == knot[order - 1 - mult]) return 1;
        if (mult < order - 1) {
            GK_ERROR("GK_AddNurbKnot: Cannot add value knot[order-2] with mult < degree.");
            return -2;
        }
        GK_ClampNurbEnd(-1, nurb);
        return 0;
    }
    if (std::fabs(t - knot[cv_count - 1]) <= tol) {
        if (knot[cv_count - 1] == knot[cv_count + mult - 2]) return 1;
        if (mult < order - 1) {
            GK_ERROR("GK_AddNurbKnot: Cannot add value knot[cv_count-1] with mult < degree.");
            return -3;
        }
        GK_ClampNurbEnd(1, nurb);
        return 0;
    }

    int present = 0;
    const int lo = order - 2 + span, hi = order - 1 + span;
    // t takes the exact knot value so that the copies compare equal. If t sits on the lower end of
    // its span, the span moves back past the run and the new copies go in front of it. The start
    // knot is excluded because it was handled above.
    if (lo != order - 2 && std::fabs(t - knot[lo]) <= tol) {
        t = knot[lo];
        present = 1;
        while (present < order - 1 && knot[lo - present] == t) ++present;
        span -= present;  // the span that ends at the run's first knot
    } else if (hi != cv_count - 1 && std::fabs(t - knot[hi]) <= tol) {
        t = knot[hi];
        present = 1;
        while (present < order - 1 && knot[hi + present] == t) ++present;
    }
    if (present >= mult) return 1;

    // A periodic curve keeps its wrapped ends consistent after the insertion.
    enum { kNone, kStart, kEnd, kBoth } repair = kNone;
    const int n = order + cv_count - 2;
    // The wrap concerns order - 1 CVs at either end, so only a t near an end can disturb it. The
    // cheap tests come first and GK_IsNurbClosed last.
    if (order >= 3 && cv_count >= 2 * (order - 1) &&
        (t < knot[2 * order - 4] || t > knot[cv_count - order + 1]) && knot[0] != knot[order - 2] &&
        knot[n - 1] != knot[cv_count - 1] && GK_IsNurbClosed(nurb) == 2) {
        // An insertion rewrites the CVs span+1 to span+order-2 at least, and the end that it did
        // not touch is later copied from the other. With order 4 and 6 CVs, span 0 touches only
        // the start, span 2 only the end, and span 1 both, so neither end can serve as the master
        // and the curve is clamped instead.
        if (span < cv_count - 2 * order + 3)
            repair = kStart;
        else if (span <= order - 3)
            repair = kBoth;
        else
            repair = kEnd;
    }

    const int add = mult - present;
    if (realloc_knot) {
        double* k = static_cast<double*>(gk_realloc(nurb->knot, (n + add) * sizeof(double)));
        if (!k) {
            GK_ERROR("GK_AddNurbKnot");
            return GK_OUT_OF_MEMORY;
        }
        nurb->knot = k;
    }
    if (realloc_cv) {
        const std::size_t size = static_cast<std::size_t>(cv_count + add) * cvdim * sizeof(double);
        double* c = static_cast<double*>(gk_realloc(nurb->cv, size));
        if (!c) {
            GK_ERROR("GK_AddNurbKnot");
            return GK_OUT_OF_MEMORY;
        }
        nurb->cv = c;
    }
    knot = nurb->knot;
    double* cv = nurb->cv;
    // Move what lies above the span up by `add` places.
    const int cv_above = span + order, knot_above = span + 2 * order - 2;
    std::memmove(cv + static_cast<std::size_t>(cv_above + add) * cvdim,
                 cv + static_cast<std::size_t>(cv_above) * cvdim,
                 static_cast<std::size_t>(cv_count - cv_above) * cvdim * sizeof(double));
    std::memmove(knot + knot_above + add, knot + knot_above,
                 static_cast<std::size_t>(n - knot_above) * sizeof(double));
    // The gap opened above gives each step one free CV and one free knot. After a step the new t
    // is the lower middle knot of the window one place further on, so the window advances with
    // step.
    for (int step = 0; step < add; ++step) {
        const int s = span + step;
        if (GK_AddNurbKnotBohm(cvdim, order, cv + static_cast<std::size_t>(s) * cvdim, knot + s,
                               t) != 0) {
            GK_ERROR("GK_AddNurbKnot: GK_AddNurbKnotBohm() failed.");
            nurb->cv_count = cv_count;
            return -4;
        }
        ++cv_count;
        nurb->cv_count = cv_count;
    }

    switch (repair) {
    case kStart:
        // The outer knots are rebuilt before the order - 1 wrapped CVs are copied, and cv_count
        // already includes the new CVs, so the copy addresses the final end of the array.
        GK_SetPeriodicKnots(order, cv_count, knot);
        std::memcpy(cv + static_cast<std::size_t>(cv_count - order + 1) * cvdim, cv,
                    static_cast<std::size_t>(order - 1) * cvdim * sizeof(double));
        break;
    case kEnd:
        GK_SetPeriodicKnots(order, cv_count, knot);
        std::memcpy(cv, cv + static_cast<std::size_t>(cv_count - order + 1) * cvdim,
                    static_cast<std::size_t>(order - 1) * cvdim * sizeof(double));
        break;
    case kBoth:
        GK_ClampNurbEnd(-1, nurb);
        GK_ClampNurbEnd(1, nurb);
        break;
    case kNone: break;
    }
    return 0;
}

int GK_TrimNurb(double t, int side, GK_NURB* pNurb)
{
    if (side == 0) return GK_ILLEGAL("side == 0");
    if (!nurb_is_valid(pNurb)) return GK_ILLEGAL(GK_NURB_CHECK_TEXT_NURB_KNOT);
    double t0 = 0.0, t1 = 0.0;
    if (GK_GetNurbDomain(pNurb, &t0, &t1) != 0) {
        GK_ERROR("GK_TrimNurb: can't get nurb domain.");
        return -1;
    }
    if (t < t0) return GK_ILLEGAL("t < t0");
    if (t > t1) return GK_ILLEGAL("t > t1");
    if (t == t0 && side < 0) return GK_ILLEGAL("t == t0 && side < 0");
    if (t == t1 && side > 0) return GK_ILLEGAL("t == t1 && side > 0");
    const int order = pNurb->order, cvdim = pNurb->dim + pNurb->is_rat;
    const int n = order + pNurb->cv_count - 2;
    int span = 0;
    // When t falls on a knot, the search side picks the span that ends at t for side < 0 and the
    // one that starts at t for side > 0, so the kept part has no empty span at the cut.
    if (GK_GetKnotSpan(order, pNurb->cv_count, pNurb->knot, t, side < 0 ? -1 : 1, 0, &span) < 0) {
        GK_ERROR("GK_TrimNurb: can't find knot span.");
        return -2;
    }
    double* cv = pNurb->cv + static_cast<std::size_t>(span) * cvdim;
    double* knot = pNurb->knot + span;
    if (GK_EvdeBoor(cvdim, order, cv, knot, side < 0 ? -1 : 1, 0.0, t) != 0) {
        GK_ERROR("GK_TrimNurb: de Boor algorithm failed at t");
        return -2;
    }
    if (side < 0) {
        pNurb->cv_count = span + order;
        for (int i = span + order - 1; i <= span + 2 * order - 3; ++i) pNurb->knot[i] = t;
    } else {
        // Source and target overlap when span is small, hence memmove. With order 4, 7 CVs and
        // span 1, 6 CVs and 8 of the 9 knots remain, and the first 3 knots then become t. The
        // arrays keep their allocated size.
        std::memmove(pNurb->cv, cv,
                     static_cast<std::size_t>(pNurb->cv_count - span) * cvdim * sizeof(double));
        std::memmove(pNurb->knot, knot, static_cast<std::size_t>(n - span) * sizeof(double));
        for (int i = 0; i <= order - 2; ++i) pNurb->knot[i] = t;
        pNurb->cv_count -= span;
    }
    return GK_SUCCESS;
}

// The curve must be closed: this is not tested here, and the rotation drops the last CV on the
// assumption that it equals the first. The new domain starts at t and has the old length.
int GK_SetClosedNurbStart(double t, double tolerance, int realloc_cv, int realloc_knot,
                          GK_NURB* pNurb)
{
    if (!nurb_is_valid(pNurb)) return GK_ILLEGAL(GK_NURB_CHECK_TEXT_NURB_KNOT);
    double t0 = 0.0, t1 = 0.0;
    if (GK_GetNurbDomain(pNurb, &t0, &t1) != 0) {
        GK_ERROR("GK_SetClosedNurbStart: can't get nurb domain.");
        return -1;
    }
    if (t < t0 || t > t1 || tolerance < 0.0)
        return GK_ILLEGAL("t < t0 || t > t1 || tolerance < 0.0");
    const int dim = pNurb->dim;
    // If the point at t is within tolerance of the old start, t counts as the start and the curve
    // stays unchanged. Tolerance 0 skips the evaluation.
    if (t0 < t && t < t1 && tolerance > 0.0) {
        GkScratch<128> pts(2 * static_cast<std::size_t>(dim));
        if (!pts.ok()) return GK_OUT_OF_MEMORY;
        double* a = pts.get();
        double* b = a + dim;
        if (GK_EvNurbStartPoint(pNurb, a) < 0 || GK_EvNurbPoint(pNurb, 0, t, b) < 0) {
            GK_ERROR("GK_SetClosedNurbStart: can't evaluate nurb.");
            return -2;
        }
        if (GK_PointsWithinTolerance(dim, a, b, tolerance * tolerance)) t = t0;
    }
    if (t == t0) return 1;
    if (t == t1) return 2;

    const int order = pNurb->order, cvdim = dim + pNurb->is_rat;
    GK_ClampNurbEnd(-1, pNurb);
    GK_ClampNurbEnd(1, pNurb);
    // Snap t to a knot it lies on within rounding, as the insertion will.
    int span = 0;
    // GK_AddNurbKnot receives t by value and snaps its own copy. Without the same snap here, the
    // exact comparison with the inserted knot further down could fail.
    GK_GetKnotSpan(order, pNurb->cv_count, pNurb->knot, t, 1, 0, &span);
    {
        const double* k = pNurb->knot;
        const double tol =
            (std::fabs(t) + (k[order - 1 + span] - k[order - 2 + span])) * GK_EPSILON;
        if (std::fabs(t - k[order - 2 + span]) <= tol)
            t = k[order - 2 + span];
        else if (std::fabs(t - k[order - 1 + span]) <= tol)
            t = k[order - 1 + span];
    }
    const int rc = GK_AddNurbKnot(pNurb, realloc_cv, realloc_knot, order - 1, t);
    if (rc == GK_OUT_OF_MEMORY) return rc;
    // With order - 1 copies of t in place, the span starting at t has the index of the CV that is
    // the curve point at t. The rotation below cuts at that CV.
    GK_GetKnotSpan(order, pNurb->cv_count, pNurb->knot, t, 1, 0, &span);
    if (rc < 0 || span < order - 1 || span > pNurb->cv_count - 2 ||
        pNurb->knot[order - 2 + span] != t) {
        GK_ERROR("GK_SetClosedNurbStart: trouble adding knot at new start point.");
        return -3;
    }

    const int cv_count = pNurb->cv_count, n = order + cv_count - 2;
    // Large enough for either use: cv_count * cvdim doubles for the CVs, then order + cv_count - 2
    // for the knots.
    GkScratch<128> scratch(static_cast<std::size_t>(order) +
                           static_cast<std::size_t>(cv_count) * cvdim - 2);
    if (!scratch.ok()) {
        GK_ERROR("GK_SetClosedNurbStart");
        return GK_OUT_OF_MEMORY;
    }
    double* tmp = scratch.get();
    double* cv = pNurb->cv;
    double* knot = pNurb->knot;
    // CVs: old span .. cv_count-2, then old 0 .. span.
    std::memcpy(tmp, cv, static_cast<std::size_t>(cv_count) * cvdim * sizeof(double));
    // Example: order 4, 7 CVs, knots 0 0 0 1 1 1 2 2 2 and t = 1 give span 3 and head 3. The CVs
    // become old 3 4 5 followed by 0 1 2 3, so the new seam CV appears at both ends. The knots
    // become 1 1 1 2 2 2 followed by 3 3 3, the old 1 1 1 moved up by D = 2.
    const int head = cv_count - 1 - span;
    std::memcpy(cv, tmp + static_cast<std::size_t>(span) * cvdim,
                static_cast<std::size_t>(head) * cvdim * sizeof(double));
    std::memcpy(cv + static_cast<std::size_t>(head) * cvdim, tmp,
                static_cast<std::size_t>(span + 1) * cvdim * sizeof(double));
    // Knots: old span .. n-1, then old order-1 .. order-2+span shifted by
    // the domain length.
    const double D = t1 - t0;
    std::memcpy(tmp, knot, static_cast<std::size_t>(n) * sizeof(double));
    std::memcpy(knot, tmp + span, static_cast<std::size_t>(n - span) * sizeof(double));
    for (int i = 0; i < span; ++i) knot[n - span + i] = tmp[order - 1 + i] + D;
    return 0;
}
