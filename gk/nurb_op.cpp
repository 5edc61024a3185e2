// nurb_op.cpp - degree raising by interpolation at the Greville abscissae
// of the raised knot vector, joins, extensions, kinks and compatible sets.
#include "gk/nurb_op.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gk/arc_length.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/gkmath.h"
#include "gk/knot.h"
#include "gk/nurb.h"
#include "gk/nurb_ev.h"
#include "gk/greville.h"
#include "gk/nurb_knot.h"
#include "gk/scratch.h"

namespace {

// Builds curves from curves: raises degrees, gives sets a common domain, order, knot vector and
// rationality, joins, extends, and lines parameters up at tangent breaks. Making a set compatible
// runs domain, degree, knots and rational form in that order, and joining reuses the degree
// raising on a tail that lives inside the result's arrays. A nonzero realloc flag lets an array be
// reallocated; zero obliges the caller to have left room for the final size. The kink search
// yields knot indices for GK_ReparametrizeNurbAtKinks, and these hold only as long as no knot is
// inserted.
#define GK_NURB_CHECK_TEXT_NURB_OP                                                                         \
    "!pNurb||!pNurb->knot||!pNurb->cv||pNurb->dim<1||pNurb->is_rat<0||pNurb->is_rat>1 "            \
    "||pNurb->order<2||pNurb->cv_count<pNurb->order"                                               \
    "||!GK_AreKnotsFinite(pNurb->order,pNurb->cv_count,pNurb->knot)"

// A range test, so it depends on the library's codes lying between GK_NOT_SUPPORTED and
// GK_FAILURE. GK_IncreaseNurbDegree uses it to turn a helper's private code into GK_FAILURE.
bool is_library_code(int rc)
{
    return rc >= GK_NOT_SUPPORTED && rc <= GK_FAILURE;
}

// Ints on the stack for small counts, on the C heap beyond.
template <std::size_t N> class IntScratch {
public:
    // A failed allocation leaves data_ null, which ok() reports, so callers test ok() before
    // indexing. The elements start uninitialised.
    explicit IntScratch(std::size_t count)
    {
        if (count > N) data_ = heap_ = static_cast<int*>(gk_alloc(count * sizeof(int)));
    }
    ~IntScratch() { gk_free(heap_); }
    // A copied data_ would point into the other object's local_, and a copied heap_ would be freed
    // twice.
    IntScratch(const IntScratch&) = delete;
    IntScratch& operator=(const IntScratch&) = delete;
    bool ok() const { return data_ != nullptr; }
    int& operator[](std::size_t i) { return data_[i]; }
    int* get() { return data_; }

private:
    int local_[N];
    int* heap_ = nullptr;
    int* data_ = local_;
};

// Grows an array to `count` doubles when allowed.  False only when a
// reallocation failed (the old array is kept).
bool grow_nurb_op(double** array, std::size_t count, int allowed)
{
    // With reallocation off this reports success without looking at the size; having room is then
    // the caller's duty.
    if (!allowed) return true;
    double* p = static_cast<double*>(gk_realloc(*array, count * sizeof(double)));
    if (!p) return false;
    *array = p;
    return true;
}

}  // namespace

// ------------------------------------------------------------ degree

int GK_GetRaisedDegreeKnotCount(const GK_NURB* pNurb, int degree)
{
    if (!pNurb || degree < 1 || pNurb->order < 2 || pNurb->cv_count < pNurb->order)
        return GK_ILLEGAL(
            "!pNurb || degree < 1 || pNurb->order < 2 || pNurb->cv_count < pNurb->order");
    const int count = pNurb->order + pNurb->cv_count - 2;
    // A lower or equal degree needs no new knots, so the present count is returned and not an
    // error.
    if (degree + 1 <= pNurb->order) return count;
    const int span_count = GK_GetNurbSpanCount(pNurb->order, pNurb->cv_count, pNurb->knot);
    if (span_count < 1) return GK_ILLEGAL("span_count < 1");
    // Each distinct knot of the domain, span_count + 1 of them, gains one copy per degree.
    // Quadratic knots 0 0 1 2 2 have 2 spans; raised to cubic they need 5 + 3 * 1 = 8 knots,
    // namely 0 0 0 1 1 2 2 2.
    return count + (span_count + 1) * (degree + 1 - pNurb->order);
}

// Samples the old curve at as many parameters as the raised curve has CVs and solves for those
// CVs. The result has full multiplicity at both ends, so a curve that came in unclamped is clamped
// afterwards. Returns 1 if the degree is already right and 2 if it is higher, both without change;
// callers treat only negative values as failure.
int GK_IncreaseNurbDegree(GK_NURB* pNurb, int realloc_cv, int realloc_knot, int degree)
{
    if (!pNurb || degree < 1) return GK_ILLEGAL("!pNurb || degree < 1");
    if (!pNurb->knot || !pNurb->cv) return GK_ILLEGAL("!pNurb->knot || !pNurb->cv");
    if (pNurb->order < 2 || pNurb->cv_count < pNurb->order)
        return GK_ILLEGAL("pNurb->order < 2 || pNurb->cv_count < pNurb->order");
    const int order = pNurb->order, cv_count = pNurb->cv_count;
    const int n = degree + 1;
    if (n == order) return 1;
    if (n < order) return 2;
    if (n > GK_MAX_ORDER) return GK_ILLEGAL("degree+1 > GK_MAX_ORDER");
    const int knot_count = GK_GetRaisedDegreeKnotCount(pNurb, degree);
    if (knot_count < 0) return GK_ILLEGAL_INPUT;
    // Inverts knot count = order + cv_count - 2: the 8 cubic knots of 0 0 0 1 1 2 2 2 belong to 6
    // CVs.
    const int new_cv_count = knot_count - n + 2;
    const int cvdim = pNurb->dim + pNurb->is_rat;
    const int old_knot_count = order + cv_count - 2;
    const double* K = pNurb->knot;
    const double t0 = K[order - 2], t1 = K[cv_count - 1];

    // The raised knots, written into scratch first so that a bad vector is
    // found before anything is touched.
    GkScratch<64> knots(knot_count);
    if (!knots.ok()) {
        GK_ERROR("Out of memory");
        return GK_OUT_OF_MEMORY;
    }
    int w = 0;
    for (int i = 0; i < n - 1; ++i) knots[w++] = t0;
    for (int i = order - 1; i <= cv_count - 2;) {
        const double v = K[i];
        int j = i;
        while (j + 1 <= cv_count - 2 && K[j + 1] == v) ++j;
        const int mult = j - i + 1;
        if (v > t0 && v < t1) {
            // Up to order - 1 copies are accepted. At that limit the raised knot gets n - 1
            // copies, which is again full multiplicity, so a kink stays a kink.
            if (mult >= order) return GK_ILLEGAL_KNOTS;
            for (int r = 0; r < mult + n - order; ++r) {
                // Keeps the last n - 1 places for the end knots, which the loop after this one
                // writes without a bounds test.
                if (w >= knot_count - (n - 1)) return GK_ILLEGAL_KNOTS;
                knots[w++] = v;
            }
        } else {
            // A knot at a domain end past the end knots: that end has
            // multiplicity order or more.
            return GK_ILLEGAL_KNOTS;
        }
        i = j + 1;
    }
    for (int i = 0; i < n - 1; ++i) knots[w++] = t1;
    if (w != knot_count) return GK_ILLEGAL_KNOTS;

    // Scratch copies of the old curve, which is evaluated while the new
    // CVs are written (possibly over the old arrays).
    const std::size_t old_cv_size = static_cast<std::size_t>(cv_count) * cvdim;
    const std::size_t new_cv_size = static_cast<std::size_t>(new_cv_count) * cvdim;
    double* old_cv = static_cast<double*>(gk_alloc(old_cv_size * sizeof(double)));
    double* old_knot = static_cast<double*>(gk_alloc(old_knot_count * sizeof(double)));
    double* g = static_cast<double*>(gk_alloc(new_cv_count * sizeof(double)));
    // With a realloc flag the new array is separate and the curve keeps its old one until success;
    // without it the new values go straight into the curve's own array. release() therefore frees
    // new_cv and new_knot only under their flags.
    double* new_cv =
        realloc_cv ? static_cast<double*>(gk_alloc(new_cv_size * sizeof(double))) : pNurb->cv;
    double* new_knot =
        realloc_knot ? static_cast<double*>(gk_alloc(knot_count * sizeof(double))) : pNurb->knot;
    auto release = [&]() {
        gk_free(old_cv);
        gk_free(old_knot);
        gk_free(g);
        if (realloc_cv) gk_free(new_cv);
        if (realloc_knot) gk_free(new_knot);
    };
    if (!old_cv || !old_knot || !g || !new_cv || !new_knot) {
        release();
        GK_ERROR("Out of memory");
        return GK_OUT_OF_MEMORY;
    }
    std::memcpy(old_cv, pNurb->cv, old_cv_size * sizeof(double));
    std::memcpy(old_knot, pNurb->knot, old_knot_count * sizeof(double));
    std::memcpy(new_knot, knots.get(), knot_count * sizeof(double));

    // Interpolating the homogeneous curve at the Greville abscissae of the
    // raised space reproduces it: the raised space contains it.
    GK_NURB old_h{cvdim, 0, order, cv_count, old_cv, old_knot};
    // old_h passes the weight off as an ordinary coordinate (dim = cvdim, is_rat = 0), so
    // evaluation gives homogeneous values with no division. new_cv first holds these samples, one
    // per abscissa in g, and GK_GrevilleInterpolate replaces them by the CVs in the same array.
    int rc = GK_GetGrevAb(n, new_cv_count, new_knot, 0, new_cv_count - 1, g);
    for (int i = 0; rc == 0 && i < new_cv_count; ++i)
        if (GK_EvNurbPoint(&old_h, 0, g[i], new_cv + static_cast<std::size_t>(i) * cvdim) < 0)
            rc = GK_FAILURE;
    if (rc == 0)
        rc = GK_GrevilleInterpolate(cvdim, 0, n, new_cv_count, new_cv, new_knot, 0, 0,
                                    new_cv_count - 1, g);
    // order and cv_count have not been changed yet, so putting the old values back into arrays
    // that were used in place restores the curve completely.
    if (rc != 0) {
        if (!realloc_cv) std::memcpy(pNurb->cv, old_cv, old_cv_size * sizeof(double));
        if (!realloc_knot) std::memcpy(pNurb->knot, old_knot, old_knot_count * sizeof(double));
        release();
        return is_library_code(rc) ? rc : GK_FAILURE;
    }
    // The old array goes back to gk_free, so a curve passed with a realloc flag must own an array
    // from the same allocator.
    if (realloc_cv) {
        gk_free(pNurb->cv);
        pNurb->cv = new_cv;
    }
    if (realloc_knot) {
        gk_free(pNurb->knot);
        pNurb->knot = new_knot;
    }
    pNurb->order = n;
    pNurb->cv_count = new_cv_count;
    gk_free(old_cv);
    gk_free(old_knot);
    gk_free(g);
    return GK_SUCCESS;
}

// ------------------------------------------------------- compatible sets

int GK_MakeNurbsDegreeCompatible(int count, GK_NURB** apNurb, int realloc_cv, int realloc_knot)
{
    if (count < 2 || !apNurb || !apNurb[0] || apNurb[0]->order < 2)
        return GK_ILLEGAL("count < 2 || !apNurb || !apNurb[0] || apNurb[0]->order < 2");
    int order = apNurb[0]->order;
    for (int i = 1; i < count; ++i) {
        if (!apNurb[i] || apNurb[i]->order < 2)
            return GK_ILLEGAL("!apNurb[i] || apNurb[i]->order < 2");
        if (apNurb[i]->order > order) order = apNurb[i]->order;
    }
    for (int i = 0; i < count; ++i) {
        // Curves already at the highest order return 1, which is not a failure. The pointers and
        // orders were checked beforehand, but curves raised before a later failure keep their new
        // degree.
        const int rc = GK_IncreaseNurbDegree(apNurb[i], realloc_cv, realloc_knot, order - 1);
        if (rc < 0) return rc;
    }
    return GK_SUCCESS;
}

int GK_MakeNurbsRationalCompatible(int count, GK_NURB** apNurb, int realloc_cv)
{
    if (count < 2 || !apNurb) return GK_ILLEGAL("count < 2 || !apNurb");
    int any = 0;
    for (int i = 0; i < count; ++i) {
        if (!apNurb[i]) return GK_ILLEGAL("!apNurb[i]");
        if (apNurb[i]->is_rat) any = 1;
    }
    if (!any) return GK_SUCCESS;
    for (int i = 0; i < count; ++i) {
        if (apNurb[i]->is_rat) continue;
        GK_MakeNurbRational(apNurb[i], realloc_cv);
        // The outcome is read from is_rat and not from a return value: a curve still non-rational
        // after the call is taken as out of memory.
        if (!apNurb[i]->is_rat) {
            GK_ERROR("Out of memory");
            return GK_OUT_OF_MEMORY;
        }
    }
    return GK_SUCCESS;
}

int GK_MakeNurbsDomainCompatible(double t0, double t1, int count, GK_NURB** apNurb)
{
    if (count < 2 || !apNurb) return GK_ILLEGAL("count < 2 || !apNurb");
    for (int i = 0; i < count; ++i)
        if (!nurb_is_valid(apNurb[i])) return GK_ILLEGAL(GK_NURB_CHECK_TEXT_NURB_OP);
    // t1 <= t0 asks for the domain to be chosen here: the longest one wins and the first wins a
    // tie. Domains [0,1], [2,5] and [0,3] give [2,5]. GK_MakeNurbsKnotCompatible calls it this way
    // with 0, 0.
    if (t1 <= t0) {
        double best = -1.0;
        for (int i = 0; i < count; ++i) {
            double a = 0.0, b = 0.0;
            GK_GetNurbDomain(apNurb[i], &a, &b);
            if (b - a > best) {
                best = b - a;
                t0 = a;
                t1 = b;
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        const int rc = GK_SetNurbDomain(t0, t1, apNurb[i]);
        if (rc != 0) return rc;
    }
    return GK_SUCCESS;
}

int GK_MergeKnotVectors(int order, int cv_count0, const double* aKnot0, int cv_count1,
                        const double* aKnot1, double tolerance, double* aMerged)
{
    if (order < 2 || cv_count0 < order || cv_count1 < order || !aKnot0 || !aKnot1)
        return GK_ILLEGAL(
            "order < 2 || cv_count0 < order || cv_count1 < order || !aKnot0 || !aKnot1");
    // The domain ends must agree exactly, while the knots outside the domain may differ by the
    // tolerance. GK_MakeNurbsKnotCompatible sets a common domain first for this reason.
    if (aKnot0[order - 2] != aKnot1[order - 2])
        return GK_ILLEGAL("aKnot0[order-2] != aKnot1[order-2]");
    if (aKnot0[cv_count0 - 1] != aKnot1[cv_count1 - 1])
        return GK_ILLEGAL("aKnot0[cv_count0-1] != aKnot1[cv_count1-1]");
    for (int j = 0; j < order - 2; ++j) {
        const int i0 = j, i1 = j;
        if (std::fabs(aKnot0[i0] - aKnot1[i1]) > tolerance)
            return GK_ILLEGAL("fabs(aKnot0[i0] - aKnot1[i1]) > tolerance");
    }
    for (int j = 0; j < order - 2; ++j) {
        const int i0 = cv_count0 + j, i1 = cv_count1 + j;
        if (std::fabs(aKnot0[i0] - aKnot1[i1]) > tolerance)
            return GK_ILLEGAL("fabs(aKnot0[i0] - aKnot1[i1]) > tolerance");
    }
    // Inner knots merged from the end backwards; the count of merged inner
    // knots is found first, then they are written from the back.
    auto merge = [&](double* inner_end) {
        // Equal knots are paired off one to one, so a merged knot has the larger of the two
        // multiplicities and not their sum. With order 4, inner knots 1 1 2 and 1 3 come out from
        // the back as 3, 2, 1 (paired) and 1, which makes 4 inner knots and 8 CVs. Two knots
        // within the tolerance but not equal become their mean.
        int i0 = cv_count0 - 2, i1 = cv_count1 - 2, count = 0;
        while (i0 >= order - 1 || i1 >= order - 1) {
            double v;
            if (i0 >= order - 1 && i1 >= order - 1) {
                const double a = aKnot0[i0], b = aKnot1[i1];
                if (std::fabs(a - b) <= tolerance) {
                    v = a == b ? a : 0.5 * (a + b);
                    --i0;
                    --i1;
                } else if (a > b) {
                    v = a;
                    --i0;
                } else {
                    v = b;
                    --i1;
                }
            } else if (i0 >= order - 1) {
                v = aKnot0[i0--];
            } else {
                v = aKnot1[i1--];
            }
            ++count;
            if (inner_end) inner_end[-count] = v;
        }
        return count;
    };
    // With a null target the walk just counts, because the place of the last inner knot depends on
    // the total. A caller can likewise pass a null aMerged to learn the CV count and size its
    // buffer as order + cv_count - 2 doubles.
    const int inner = merge(nullptr);
    const int cv_count = inner + order;
    if (aMerged) {
        for (int j = 0; j < order - 2; ++j) {
            const double a = aKnot0[j], b = aKnot1[j];
            aMerged[j] = a == b ? a : 0.5 * (a + b);
        }
        aMerged[order - 2] = aKnot0[order - 2];
        // Points one past the inner knots; merge writes downwards from there to index order - 1.
        // aMerged must not overlap the inputs, which are still being read.
        merge(aMerged + order - 1 + inner);
        aMerged[cv_count - 1] = aKnot0[cv_count0 - 1];
        for (int j = 0; j < order - 2; ++j) {
            const double a = aKnot0[cv_count0 + j], b = aKnot1[cv_count1 + j];
            aMerged[cv_count + j] = a == b ? a : 0.5 * (a + b);
        }
    }
    return cv_count;
}

// Gives the curves one domain, one order and matching outer knots, merges the knot vectors into
// one and then inserts into each curve what it lacks. The curves are changed on the way, so after
// a failure they may have new domains, degrees or knots.
int GK_MakeNurbsKnotCompatible(double tolerance, int count, GK_NURB** apNurb, int realloc_cv,
                               int realloc_knot)
{
    if (count < 2 || !apNurb) return GK_ILLEGAL("count < 2 || !apNurb");
    for (int i = 0; i < count; ++i)
        if (!nurb_is_valid(apNurb[i])) return GK_ILLEGAL(GK_NURB_CHECK_TEXT_NURB_OP);
    if (GK_MakeNurbsDomainCompatible(0.0, 0.0, count, apNurb) != 0) {
        GK_ERROR("GK_MakeNurbsKnotCompatible: GK_MakeNurbsDomainCompatible() failed.");
        return -1;
    }
    // A tolerance of zero or less leaves the choice to the curves: the largest of their own knot
    // tolerances and the argument serves for the whole set.
    double tol = tolerance > 0.0 ? tolerance : 0.0;
    for (int i = 0; i < count; ++i) {
        const GK_NURB* c = apNurb[i];
        double kt = 0.0;
        const int rc = GK_GetKnotTolerance(c->order, c->cv_count, c->knot, &kt);
        if (rc == -2) {
            GK_ERROR("GK_MakeNurbsKnotCompatible: all knots are equal.");
            return -3;
        }
        if (rc != 0) {
            GK_ERROR("GK_MakeNurbsKnotCompatible: GK_GetKnotTolerance() faile.");
            return -2;
        }
        if (kt > tol) tol = kt;
    }
    if (!(tol > 0.0)) {
        GK_ERROR("GK_MakeNurbsKnotCompatible: all knots are equal.");
        return -3;
    }
    for (int i = 0; i < count; ++i) {
        const GK_NURB* c = apNurb[i];
        for (int k = c->order - 1; k <= c->cv_count - 1; ++k) {
            const double d = c->knot[k] - c->knot[k - 1];
            // Distinct neighbours must lie more than two tolerances apart. Then no merged value
            // can be within tol of both, and snapping cannot collapse two knots of a curve into
            // one.
            if (d != 0.0 && d <= 2.0 * tol) {
                GK_ERROR("GK_MakeNurbsKnotCompatible: knots too close together.");
                return -4;
            }
        }
    }
    int rc = GK_MakeNurbsDegreeCompatible(count, apNurb, realloc_cv, realloc_knot);
    if (rc != 0) return rc;
    const int order = apNurb[0]->order;

    // The curves stay periodic only if each of them is and their outer knots agree with those of
    // the first. A single exception has the whole set clamped, since GK_MergeKnotVectors refuses
    // outer knots that differ.
    bool periodic = GK_IsNurbClosed(apNurb[0]) == 2;
    for (int i = 1; periodic && i < count; ++i) {
        const GK_NURB* c = apNurb[i];
        if (GK_IsNurbClosed(c) != 2) {
            periodic = false;
            break;
        }
        for (int j = 0; j < order - 2 && periodic; ++j) {
            if (std::fabs(c->knot[j] - apNurb[0]->knot[j]) > tol) periodic = false;
            if (std::fabs(c->knot[c->cv_count + j] - apNurb[0]->knot[apNurb[0]->cv_count + j]) >
                tol)
                periodic = false;
        }
    }
    for (int i = 0; i < count; ++i) {
        GK_NURB* c = apNurb[i];
        if (periodic) {
            // Copies the outer knots exactly, so that differences within tol do not reach the
            // merge.
            for (int j = 0; j < order - 2; ++j) {
                c->knot[j] = apNurb[0]->knot[j];
                c->knot[c->cv_count + j] = apNurb[0]->knot[apNurb[0]->cv_count + j];
            }
        } else {
            GK_ClampNurbEnd(-1, c);
            GK_ClampNurbEnd(1, c);
        }
    }

    // Merge all knot vectors into one, snapping each curve's knots onto
    // merged values within the tolerance first.
    int max_knots = 0;
    for (int i = 0; i < count; ++i)
        if (apNurb[i]->order + apNurb[i]->cv_count - 2 > max_knots)
            max_knots = apNurb[i]->order + apNurb[i]->cv_count - 2;
    // cap counts the doubles in one half of the buffer. The lower half holds the vector merged so
    // far, the upper half receives the next merge, which is then copied down; input and output of
    // a merge therefore never overlap.
    std::size_t cap = 2 * static_cast<std::size_t>(max_knots);
    double* merged = static_cast<double*>(gk_alloc(2 * cap * sizeof(double)));
    if (!merged) {
        GK_ERROR("Out of memory.");
        return GK_OUT_OF_MEMORY;
    }
    int m = apNurb[0]->cv_count;
    std::memcpy(merged, apNurb[0]->knot, (order + m - 2) * sizeof(double));
    for (int i = 1; i < count; ++i) {
        GK_NURB* c = apNurb[i];
        const int mk = order + m - 2;
        // Snapping makes near values equal bit for bit. The insertion pass further down counts
        // copies with ==, and a knot off by rounding would look missing there.
        for (int k = 0; k < order + c->cv_count - 2; ++k)
            for (int j = 0; j < mk; ++j)
                if (c->knot[k] != merged[j] && std::fabs(c->knot[k] - merged[j]) <= tol) {
                    c->knot[k] = merged[j];
                    break;
                }
        const int mc = GK_MergeKnotVectors(order, m, merged, c->cv_count, c->knot, tol, nullptr);
        if (mc < 0) {
            gk_free(merged);
            return mc;
        }
        // The size comes from the counting call, so the buffer grows before the writing call. The
        // new size is doubled to leave slack for the curves to come, and only the lower half is
        // carried over.
        if (static_cast<std::size_t>(order + mc - 2) > cap) {
            cap = 2 * static_cast<std::size_t>(order + mc - 2);
            double* p = static_cast<double*>(gk_alloc(2 * cap * sizeof(double)));
            if (!p) {
                gk_free(merged);
                GK_ERROR("Out of memory.");
                return GK_OUT_OF_MEMORY;
            }
            std::memcpy(p, merged, mk * sizeof(double));
            gk_free(merged);
            merged = p;
        }
        GK_MergeKnotVectors(order, m, merged, c->cv_count, c->knot, tol, merged + cap);
        m = mc;
        std::memcpy(merged, merged + cap, (order + m - 2) * sizeof(double));
    }

    for (int i = 0; i < count && rc == 0; ++i) {
        GK_NURB* c = apNurb[i];
        const int cvdim = c->dim + c->is_rat;
        // Makes room for the final size in one go, because the insertions below are told not to
        // reallocate. Without the realloc flags the arrays must already hold m CVs and order + m -
        // 2 knots.
        if (c->cv_count < m) {
            if (!grow_nurb_op(&c->cv, static_cast<std::size_t>(m) * cvdim, realloc_cv) ||
                !grow_nurb_op(&c->knot, static_cast<std::size_t>(order + m - 2), realloc_knot)) {
                GK_ERROR("Out of memory.");
                rc = GK_OUT_OF_MEMORY;
                break;
            }
        }
        const double a = merged[order - 2], b = merged[m - 1];
        // Walks the merged inner knots one run of equal values at a time, so that GK_AddNurbKnot
        // gets the full multiplicity in a single call. The ends are left out, as the outer knots
        // were matched above.
        for (int k = order - 1; k <= m - 2 && rc == 0;) {
            const double v = merged[k];
            int j = k;
            while (j + 1 <= m - 2 && merged[j + 1] == v) ++j;
            const int mult = j - k + 1;
            if (v > a && v < b) {
                int have = 0;
                for (int q = 0; q < order + c->cv_count - 2; ++q)
                    if (c->knot[q] == v) ++have;
                if (have < mult && GK_AddNurbKnot(c, 0, 0, mult, v) < 0) rc = -1;
            }
            k = j + 1;
        }
        // An inserted knot adds one CV, so reaching exactly m confirms that the curve now has as
        // many knots as the merged vector; a surplus or a shortfall is reported.
        if (rc != 0 || c->cv_count != m) {
            GK_ERROR("GK_MakeNurbsKnotCompatible: Unable to add knot.");
            rc = -1;
        }
    }
    gk_free(merged);
    return rc;
}

int GK_MakeNurbsCompatible(double tolerance, int count, GK_NURB** apNurb, int realloc_cv,
                           int realloc_knot)
{
    // The rational step comes last and adds a weight per CV to the counts settled here. The
    // dimensions of the curves are neither compared nor changed.
    const int rc = GK_MakeNurbsKnotCompatible(tolerance, count, apNurb, realloc_cv, realloc_knot);
    if (rc != 0) return rc;
    return GK_MakeNurbsRationalCompatible(count, apNurb, realloc_cv);
}

// ------------------------------------------------------------------ join

int GK_JoinNurbs(int count, GK_NURB** apNurb, int realloc_cv, int realloc_knot, GK_NURB* pNurb)
{
    if (count < 1 || !apNurb || !pNurb) return GK_ILLEGAL("count < 1 || !apNurb || !pNurb");
    for (int i = 0; i < count; ++i)
        if (!nurb_is_valid(apNurb[i])) return GK_ILLEGAL(GK_NURB_CHECK_TEXT_NURB_OP);
    // The result may be the first curve, which is extended where it lies. A later curve is ruled
    // out because it would be overwritten before it is read.
    for (int i = 1; i < count; ++i)
        if (apNurb[i] == pNurb) return GK_ILLEGAL("apNurb[i] == pNurb");
    int order = 0, dim = 0, is_rat = 0;
    for (int i = 0; i < count; ++i) {
        // The result takes the highest order, the largest dimension, and becomes rational as soon
        // as one curve is.
        if (apNurb[i]->order > order) order = apNurb[i]->order;
        if (apNurb[i]->dim > dim) dim = apNurb[i]->dim;
        if (apNurb[i]->is_rat) is_rat = 1;
    }
    if (order > GK_MAX_ORDER) return GK_ILLEGAL("order > GK_MAX_ORDER");
    int knot_total = order - 1;
    for (int i = 0; i < count; ++i) {
        const int k = GK_GetRaisedDegreeKnotCount(apNurb[i], order - 1);
        if (k < 0) return k;
        // A joint shares order - 1 knots, so a further curve adds its raised count less that many.
        // Two cubic Bezier curves with 6 knots each give 3 + 3 + 3 = 9 knots and 7 CVs.
        knot_total += k - order + 1;
    }
    const int cv_total = knot_total - order + 2;
    const int cvdim = dim + is_rat;
    const std::size_t cv_size = static_cast<std::size_t>(cv_total) * cvdim;

    // Keep the first curve's own values while the result is set up.
    const GK_NURB first = *apNurb[0];
    if (!pNurb->cv || pNurb->cv == first.cv) {
        double* p = nullptr;
        if (!pNurb->cv)
            p = static_cast<double*>(gk_alloc(cv_size * sizeof(double)));
        else if (realloc_cv)
            p = static_cast<double*>(gk_realloc(pNurb->cv, cv_size * sizeof(double)));
        else
            p = pNurb->cv;
        if (!p) {
            GK_ERROR("Out of memory");
            return GK_OUT_OF_MEMORY;
        }
        pNurb->cv = p;
    } else if (!grow_nurb_op(&pNurb->cv, cv_size, realloc_cv)) {
        GK_ERROR("Out of memory");
        return GK_OUT_OF_MEMORY;
    }
    if (!pNurb->knot) {
        pNurb->knot = static_cast<double*>(gk_alloc(knot_total * sizeof(double)));
        if (!pNurb->knot) {
            GK_ERROR("Out of memory");
            return GK_OUT_OF_MEMORY;
        }
    } else if (!grow_nurb_op(&pNurb->knot, knot_total, realloc_knot)) {
        GK_ERROR("Out of memory");
        return GK_OUT_OF_MEMORY;
    }
    // If the result is the first curve, its data is already in place and only the arrays had to
    // grow.
    if (pNurb != apNurb[0]) {
        std::memmove(pNurb->cv, first.cv,
                     static_cast<std::size_t>(first.cv_count) * (first.dim + first.is_rat) *
                         sizeof(double));
        std::memmove(pNurb->knot, first.knot, (first.order + first.cv_count - 2) * sizeof(double));
        pNurb->dim = first.dim;
        pNurb->is_rat = first.is_rat;
        pNurb->order = first.order;
        pNurb->cv_count = first.cv_count;
    }

    // Clamped, raised, widened and made rational in place: the arrays have
    // the final size already.
    auto normalise = [&](GK_NURB* c) {
        // Clamping comes first because the joint needs the first and last CV to be curve points.
        // No step may reallocate: in the loop below c is a view into the middle of the result's
        // arrays, which cannot be resized on its own.
        GK_ClampNurbEnd(-1, c);
        GK_ClampNurbEnd(1, c);
        int rc = GK_IncreaseNurbDegree(c, 0, 0, order - 1);
        if (rc < 0) return rc;
        rc = GK_ChangeNurbDim(c, 0, dim);
        if (rc < 0) return rc;
        if (is_rat) GK_MakeNurbRational(c, 0);
        return 0;
    };
    int rc = normalise(pNurb);
    if (rc != 0) return rc;

    for (int i = 1; i < count; ++i) {
        const GK_NURB* src = apNurb[i];
        GkScratch<8> last_cv(cvdim);
        if (!last_cv.ok()) {
            GK_ERROR("Out of memory");
            return GK_OUT_OF_MEMORY;
        }
        const std::size_t tail_cv = static_cast<std::size_t>(pNurb->cv_count - 1) * cvdim;
        // The tail starts on top of the present last CV, so that CV is saved before the copy below
        // destroys it. Its weight is needed afterwards.
        std::memcpy(last_cv.get(), pNurb->cv + tail_cv, cvdim * sizeof(double));
        const double end = pNurb->knot[pNurb->cv_count - 1];
        // The view begins at the last CV and at the first of the order - 1 end knots, so the
        // copied curve overlays the shared part of the joint. The copy still has its own order and
        // dimension and is brought to the common form where it lies.
        GK_NURB tail{src->dim,      src->is_rat,         src->order,
                     src->cv_count, pNurb->cv + tail_cv, pNurb->knot + pNurb->cv_count - 1};
        std::memcpy(tail.cv, src->cv,
                    static_cast<std::size_t>(src->cv_count) * (src->dim + src->is_rat) *
                        sizeof(double));
        std::memcpy(tail.knot, src->knot, (src->order + src->cv_count - 2) * sizeof(double));
        rc = normalise(&tail);
        if (rc != 0) return rc;
        // Scaling the homogeneous CVs by one factor leaves the shape alone and makes the weight of
        // the tail's first CV match the weight it replaces. With a previous end weight of 2 and w0
        // = 4, f is 0.5. A zero w0 cannot be matched and gives -2.
        if (is_rat) {
            const double w0 = tail.cv[dim];
            if (w0 == 0.0) return -2;
            const double f = last_cv[dim] / w0;
            if (f != 1.0)
                for (std::size_t k = 0; k < static_cast<std::size_t>(tail.cv_count) * cvdim; ++k)
                    tail.cv[k] *= f;
        }
        const double start = tail.knot[order - 2];
        const double shift = end - start;
        // The knots equal to the tail's start get end itself and not a rounded sum, so the joint
        // is a single knot of full multiplicity.
        for (int k = 0; k < order + tail.cv_count - 2; ++k)
            tail.knot[k] = tail.knot[k] == start ? end : tail.knot[k] + shift;
        // One CV is shared: the tail's first CV has taken the place of the old last one. The two
        // points are not compared, so the caller must pass curves that already meet.
        pNurb->cv_count += tail.cv_count - 1;
    }
    return GK_SUCCESS;
}

// ------------------------------------------------------------- extension

int GK_ExtendNurb(int method, double distance, int side, int realloc_cv, int realloc_knot,
                  GK_NURB* pNurb)
{
    if (method < 0 || method > 1 || distance <= 0.0 || !pNurb || (side != -1 && side != 1))
        return GK_ILLEGAL(
            "method < 0 || method > 1 || distance <= 0.0 || !pNurb || (side != -1 && side != 1)");
    if (!nurb_is_valid(pNurb)) return GK_ILLEGAL(GK_NURB_CHECK_TEXT_NURB_OP);
    if (pNurb->order > GK_MAX_ORDER) return GK_ILLEGAL("pNurb->order > GK_MAX_ORDER");
    const int order = pNurb->order, dim = pNurb->dim, is_rat = pNurb->is_rat;
    const int cvdim = dim + is_rat;
    // Continuing a non-rational polyline segment is already straight, so the shape asked for by
    // method 1 comes without added CVs.
    if (!is_rat && order == 2) method = 0;
    const int add = method == 1 ? order - 1 : 0;
    int n = pNurb->cv_count;
    // The growth precedes the fetching of K and of the CV pointers below, because a reallocation
    // may move the arrays.
    if (add) {
        if (!grow_nurb_op(&pNurb->cv, static_cast<std::size_t>(n + add) * cvdim, realloc_cv) ||
            !grow_nurb_op(&pNurb->knot, static_cast<std::size_t>(order + n - 2 + add), realloc_knot)) {
            GK_ERROR("Out of memory");
            return GK_OUT_OF_MEMORY;
        }
    }
    GK_ClampNurbEnd(side, pNurb);

    GkScratch<150> buf(3 * static_cast<std::size_t>(dim));
    if (!buf.ok()) {
        GK_ERROR("Out of memory");
        return GK_OUT_OF_MEMORY;
    }
    double* P = buf.get();
    double* T = P + dim;
    double* D = T + dim;
    double* K = pNurb->knot;
    const double t_end = side < 0 ? K[order - 2] : K[n - 1];
    // The end is evaluated from inside the domain.
    if (GK_EvNurb1Der(pNurb, side < 0 ? 0 : n - order, t_end, -side, P, D) < 0 ||
        GK_EvNurbUnitTangent(pNurb, side < 0 ? 0 : n - order, t_end, -side, P, T) < 0) {
        GK_ERROR("GK_ExtendNurb(): |derivative at end| = %g", 0.0);
        return -1;
    }
    // The parameter moves s/|C'| to cover distance s.
    const double L = GK_VectorLength(dim, D);
    int rc = 0;
    if (L <= GK_EPSILON) {
        GK_ERROR("GK_ExtendNurb(): |derivative at end| = %g", L);
        rc = -1;
    }
    // Here the parameter step distance / L would be at most GK_SQRT_EPSILON, which gives -2
    // without an error text. The opposite case, a speed tiny against the distance, would need a
    // huge step and gives -1.
    if (distance <= L * GK_SQRT_EPSILON) {
        rc = -2;
    } else if (L <= distance * GK_SQRT_EPSILON && rc == 0) {
        GK_ERROR("GK_ExtendNurb(): |derivative at end| = %g and extension distance = %g", L,
                 distance);
        rc = -1;
    }
    if (rc != 0) return rc;
    const double s = side > 0 ? distance : -distance;
    // With a speed of 4 at parameter 1, a distance of 2 to the right gives t_new = 1 + 2 / 4 =
    // 1.5. On the left s is negative, so the domain grows downwards.
    const double t_new = t_end + s / L;

    if (method == 0) {
        if (side > 0) {
            double* cv = pNurb->cv + static_cast<std::size_t>(n - order) * cvdim;
            // t_new lies beyond the last span, so de Boor extrapolates it: the same polynomial
            // pieces run on and the existing shape is kept. The distance is met only
            // approximately, as the speed was measured at the old end.
            rc = GK_EvdeBoor(cvdim, order, cv, K + (n - order), -1, 0.0, t_new);
            if (rc != 0) return rc;
            // Writes order - 1 copies, so the extended end is clamped again and fits the CVs that
            // de Boor left for a full-multiplicity knot.
            for (int i = n - 1; i <= order + n - 3; ++i) K[i] = t_new;
        } else {
            rc = GK_EvdeBoor(cvdim, order, pNurb->cv, K, 1, 0.0, t_new);
            if (rc != 0) return rc;
            for (int i = 0; i <= order - 2; ++i) K[i] = t_new;
        }
        return GK_SUCCESS;
    }

    // Method 1: a straight span of order - 1 new CVs, all with the end
    // weight, so the old curve keeps every CV and knot it had.
    const double w = is_rat ? (side > 0 ? pNurb->cv[static_cast<std::size_t>(n - 1) * cvdim + dim]
                                        : pNurb->cv[dim])
                            : 1.0;
    const int knot_count = order + n - 2;
    // The order - 1 old end knots remain and become an inner knot of full multiplicity, which
    // separates the straight span from the curve.
    if (side > 0) {
        for (int i = 0; i < add; ++i) K[knot_count + i] = t_new;
    } else {
        // On the left the old data moves up by add places first, which puts the old end CV at
        // index add; the new CVs fill the places below it.
        std::memmove(K + add, K, knot_count * sizeof(double));
        std::memmove(pNurb->cv + static_cast<std::size_t>(add) * cvdim, pNurb->cv,
                     static_cast<std::size_t>(n) * cvdim * sizeof(double));
        for (int i = 0; i < add; ++i) K[i] = t_new;
    }
    // New CV i steps away from the kept end CV (i = 1 .. add, the last one
    // the new end D = P + s T); in Euclidean terms they are evenly spaced.
    for (int i = 1; i <= add; ++i) {
        // With order 4 the fractions are 1/3, 2/3 and 1. Equal weights and even spacing make the
        // new span run at constant speed, and the distance over the step distance / L is L again,
        // so the speed matches that of the old end.
        const double f = static_cast<double>(i) / add;
        double* cv = side > 0 ? pNurb->cv + static_cast<std::size_t>(n - 1 + i) * cvdim
                              : pNurb->cv + static_cast<std::size_t>(add - i) * cvdim;
        for (int k = 0; k < dim; ++k) cv[k] = w * (P[k] + f * s * T[k]);
        if (is_rat) cv[dim] = w;
    }
    pNurb->cv_count = n + add;
    return GK_SUCCESS;
}

// ----------------------------------------------------------------- kinks

int GK_GetNextNurbKink(const GK_NURB* pNurb, double t0, double t1, double cos_tolerance)
{
    if (!nurb_is_valid(pNurb)) return GK_ILLEGAL(GK_NURB_CHECK_TEXT_NURB_OP);
    const int order = pNurb->order, n = pNurb->cv_count, dim = pNurb->dim;
    const double* K = pNurb->knot;
    int span = 0;
    // The search starts in the span of t0 and the loop after it skips knots up to and including
    // t0. A caller can therefore pass the last kink's parameter and get the next one.
    GK_GetKnotSpan(order, n, K, t0, 1, 0, &span);
    int i = span + order - 2;
    while (i < n - 1 && K[i] <= t0) ++i;
    GkScratch<20> buf(2 * static_cast<std::size_t>(dim));
    if (!buf.ok()) return GK_OUT_OF_MEMORY;
    double* TL = buf.get();
    double* TR = TL + dim;
    for (; i < n - 1; ++i) {
        // t1 is excluded as well, so with the domain ends as limits neither end is reported as a
        // kink.
        if (K[i] >= t1) return 0;
        while (i + 1 < n - 1 && K[i + 1] == K[i]) ++i;
        // A tangent break is looked for only where order - 1 knots coincide. i stands on the last
        // knot of the run: for order 3 and knots 0 0 1 1 2 2 the run of ones ends at i = 3, K[2]
        // equals K[3], and a kink there returns 3.
        if (K[i - order + 2] != K[i]) continue;
        int rc = GK_EvNurbUnitTangent(pNurb, i - order + 2, K[i], -1, nullptr, TL);
        if (rc < 0) return rc;
        rc = GK_EvNurbUnitTangent(pNurb, i - order + 2, K[i], 1, nullptr, TR);
        if (rc < 0) return rc;
        // Both tangents have unit length, so the dot product is the cosine of the turning angle.
        // The value 0 can mean none, because an inner knot has index order - 1 or more.
        if (GK_DotProduct(dim, TL, TR) < cos_tolerance) return i;
    }
    return 0;
}

int GK_GetNurbKinks(const GK_NURB* pNurb, double t0, double t1, double cos_tolerance,
                    int* aKinkIndex)
{
    if (!nurb_is_valid(pNurb)) return GK_ILLEGAL(GK_NURB_CHECK_TEXT_NURB_OP);
    int count = 0;
    double t = t0;
    while (t < t1) {
        const int k = GK_GetNextNurbKink(pNurb, t, t1, cos_tolerance);
        if (k < 0) return k;
        if (k == 0) break;
        // aKinkIndex has no size argument. Call once with a null array to get the count and again
        // with an array that large, as GK_GetNurbsKinks does.
        if (aKinkIndex) aKinkIndex[count] = k;
        ++count;
        // Restarting at the kink's own parameter makes progress, since the search looks strictly
        // beyond it.
        t = pNurb->knot[k];
    }
    return count;
}

// Moves the domain start to 0 and then stretches the knots section by section until kink m sits at
// aTarget[m]. aTarget needs kink_count + 1 values, the last being the new domain end. The CVs need
// no change because the sections meet at full-multiplicity knots, where each can be scaled on its
// own.
int GK_ReparametrizeNurbAtKinks(int kink_count, const int* aKinkIndex, const double* aTarget,
                                int order, int cv_count, double* knot)
{
    if (kink_count < 0 || (kink_count > 0 && !aKinkIndex) || !aTarget || order < 2 ||
        cv_count < order || !knot)
        return GK_ILLEGAL(
            "kink_count < 0 || (kink_count > 0 && !aKinkIndex) || !aTarget || order < 2 || "
            "cv_count < order || !knot");
    const int knot_count = order + cv_count - 2;
    const double shift = knot[order - 2];
    for (int i = 0; i < knot_count; ++i) knot[i] -= shift;
    int prev = order - 2;
    double prev_value = 0.0;
    for (int m = 0; m <= kink_count; ++m) {
        const int idx = m < kink_count ? aKinkIndex[m] : cv_count - 1;
        // The indices must rise strictly and stay inside the domain; index cv_count - 1 is used
        // for the closing section.
        if (idx <= prev || idx > cv_count - 1) return GK_ILLEGAL("aKinkIndex out of order");
        const double old = knot[idx], target = aTarget[m];
        if (!(old > prev_value) || !(target > prev_value))
            return GK_ILLEGAL("target <= previous target");
        const double scale = (target - prev_value) / (old - prev_value);
        // Knots beyond the section are carried along and scaled again in their turn, which keeps
        // the vector ordered. Order 2, knots 0 1 3, targets 2 and 4: the first pass gives 0 2 6,
        // the second scales by (4 - 2) / (6 - 2) and gives 0 2 4. Copies of the kink knot receive
        // the target itself, so the run stays exactly equal.
        for (int i = prev + 1; i < knot_count; ++i)
            knot[i] = knot[i] == old ? target : prev_value + (knot[i] - prev_value) * scale;
        prev = idx;
        prev_value = target;
    }
    return GK_SUCCESS;
}

int GK_GetNurbsKinks(double cos_tolerance, int count, GK_NURB** apNurb, int* pMaxKinkCount,
                     double** paKinkParameter)
{
    // The outputs are cleared before the tests, so a caller that gets an error finds null and
    // nothing to free, unless the failure comes after the count has been stored.
    if (pMaxKinkCount) *pMaxKinkCount = 0;
    if (paKinkParameter) *paKinkParameter = nullptr;
    if (count < 1 || !apNurb) return GK_ILLEGAL("count < 1 || !apNurb");
    for (int i = 0; i < count; ++i)
        if (!apNurb[i]) return GK_ILLEGAL("!apNurb[i]");
    if (!pMaxKinkCount || !paKinkParameter) return GK_ILLEGAL("!pMaxKinkCount || !paKinkParameter");

    IntScratch<20> kinks(count);
    if (!kinks.ok()) return GK_OUT_OF_MEMORY;
    int total = 0, K = 0, with_kinks = 0, ref = -1;
    for (int i = 0; i < count; ++i) {
        const GK_NURB* c = apNurb[i];
        if (!nurb_is_valid(c)) return GK_ILLEGAL(GK_NURB_CHECK_TEXT_NURB_OP);
        const int k = GK_GetNurbKinks(c, c->knot[c->order - 2], c->knot[c->cv_count - 1],
                                      cos_tolerance, nullptr);
        if (k < 0) return k;
        kinks[i] = k;
        total += k;
        if (k > 0) ++with_kinks;
        // ref keeps the first curve that reaches the highest kink count K.
        if (k > K) {
            K = k;
            ref = i;
        }
    }
    *pMaxKinkCount = K;
    IntScratch<80> index(total + 1);
    IntScratch<20> offset(count);
    if (!index.ok() || !offset.ok()) return GK_OUT_OF_MEMORY;
    // A second search stores the indices of all curves in one array, those of curve i starting at
    // offset[i]. Curves without kinks take no room.
    for (int i = 0, at = 0; i < count; ++i) {
        offset[i] = at;
        const GK_NURB* c = apNurb[i];
        if (kinks[i] > 0)
            GK_GetNurbKinks(c, c->knot[c->order - 2], c->knot[c->cv_count - 1], cos_tolerance,
                            index.get() + at);
        at += kinks[i];
    }

    // With fewer than two kinked curves there are no kinks to line up against each other, so a
    // common domain is enough and that curve's own kink parameters are returned.
    if (with_kinks < 2) {
        if (count >= 2) {
            const int rc = GK_MakeNurbsDomainCompatible(0.0, 0.0, count, apNurb);
            if (rc != 0) return rc;
        }
        if (K > 0) {
            double* out = static_cast<double*>(gk_alloc(K * sizeof(double)));
            if (!out) return GK_OUT_OF_MEMORY;
            // Read after the domain change, so the values lie in the common domain. The indices
            // still hold because no knots were added. The caller receives the array and has to
            // release it.
            for (int j = 0; j < K; ++j) out[j] = apNurb[ref]->knot[index[offset[ref] + j]];
            *paKinkParameter = out;
        }
        return GK_SUCCESS;
    }

    // Section lengths of every curve with kinks (K + 1 sections at most
    // each), the common length of section j the largest among the curves
    // with K kinks.
    GkScratch<100> len(static_cast<std::size_t>(total + count) + 2 * (K + 1));
    // The section lengths come first, total + count at most, followed by common and param with K +
    // 1 places each.
    if (!len.ok()) return GK_OUT_OF_MEMORY;
    double* common = len.get() + total + count;
    double* param = common + (K + 1);
    for (int i = 0, at = 0; i < count; ++i) {
        const GK_NURB* c = apNurb[i];
        const int k = kinks[i];
        if (k == 0) continue;
        double a = c->knot[c->order - 2];
        for (int j = 0; j <= k; ++j) {
            const double b = j < k ? c->knot[index[offset[i] + j]] : c->knot[c->cv_count - 1];
            double l = 0.0;
            // If the length cannot be computed, the parameter width of the section stands in for
            // it.
            if (GK_LengthNurb(c, a, b, 0.001, nullptr, nullptr, nullptr, &l) != 0) l = b - a;
            len[at + j] = l;
            a = b;
        }
        at += k + 1;
    }
    for (int j = 0; j <= K; ++j) common[j] = 0.0;
    for (int i = 0, at = 0; i < count; ++i) {
        if (kinks[i] == 0) continue;
        // Curves with fewer kinks have other sections and cannot be compared one to one, so they
        // have no say here. The offset at still has to step over their lengths, in the same order
        // in which they were stored.
        if (kinks[i] == K)
            for (int j = 0; j <= K; ++j)
                if (len[at + j] > common[j]) common[j] = len[at + j];
        at += kinks[i] + 1;
    }
    double sum = 0.0;
    for (int j = 0; j <= K; ++j) {
        sum += common[j];
        param[j] = sum;  // param[K] is the common total
    }
    const double common_total = param[K];

    double* out = static_cast<double*>(gk_alloc(K * sizeof(double)));
    if (!out) return GK_OUT_OF_MEMORY;
    // Copies K values and leaves out param[K], which is the end of the domain and not a kink.
    std::memcpy(out, param, K * sizeof(double));

    GkScratch<80> target(static_cast<std::size_t>(K) + 1);
    if (!target.ok()) {
        gk_free(out);
        return GK_OUT_OF_MEMORY;
    }
    for (int i = 0, at = 0; i < count; ++i) {
        GK_NURB* c = apNurb[i];
        const int k = kinks[i];
        int rc = 0;
        // A curve without kinks is only stretched to [0, common_total]; the others get the same
        // domain through their last target.
        if (k == 0) {
            rc = GK_SetNurbDomain(0.0, common_total, c);
        } else {
            if (k == K) {
                for (int j = 0; j < K; ++j) target[j] = param[j];
            } else {
                // Own kinks at their scaled arc-length positions, each moved
                // to the nearest common parameter still free for it.
                double own_total = 0.0;
                for (int j = 0; j <= k; ++j) own_total += len[at + j];
                // Brings the curve's own length to the common total so that its kink positions can
                // be compared with param.
                const double scale = own_total > 0.0 ? common_total / own_total : 1.0;
                double own = 0.0;
                int idx = -1;
                for (int m = 0; m < k; ++m) {
                    own += len[at + m];
                    const double q = own * scale;
                    ++idx;
                    // Moves on while the next parameter is nearer and enough are left for the
                    // remaining kinks. With param 1 2 3, total 4 and one kink at q = 2, idx goes
                    // from 0 to 1 and stops there. The test K - idx > k - m keeps one parameter
                    // for each later kink, and the ++idx before the loop keeps the choices
                    // strictly rising.
                    while (idx + 1 < K &&
                           std::fabs(param[idx + 1] - q) < std::fabs(param[idx] - q) &&
                           K - idx > k - m)
                        ++idx;
                    target[m] = param[idx];
                }
            }
            target[k] = common_total;
            // The indices found before are still valid, since reparametrizing changes knot values
            // but not their number. On failure the result array is freed here, as the caller never
            // gets to see it.
            rc = GK_ReparametrizeNurbAtKinks(k, index.get() + offset[i], target.get(), c->order,
                                             c->cv_count, c->knot);
            at += k + 1;
        }
        if (rc != 0) {
            gk_free(out);
            return rc;
        }
    }
    *paKinkParameter = out;
    return GK_SUCCESS;
}
