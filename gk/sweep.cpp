// sweep.cpp - one- and two-rail sweep surfaces.
#include "gk/sweep.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "gk/arc_length.h"
#include "gk/error.h"
#include "gk/fitter.h"
#include "gk/gk_alloc.h"
#include "gk/gkmath.h"
#include "gk/greville.h"
#include "gk/knot.h"
#include "gk/nurb.h"
#include "gk/nurb_ev.h"
#include "gk/nurb_srf.h"
#include "gk/rail_frame.h"
#include "gk/solve.h"
#include "gk/sweep_blend.h"

namespace {

constexpr int kStackShapes = 32;

// Resets only the two pointers; dim, order and cv_count keep their values.
void free_nurb_arrays(GK_NURB* n)
{
    gk_free(n->cv);
    gk_free(n->knot);
    n->cv = nullptr;
    n->knot = nullptr;
}

// The three pointers must be null or owned by the record. prepare_output zeroes the record first,
// so this can be called at any stage of a sweep after it.
void clear_srf(GK_NURBSRF* s)
{
    gk_free(s->cv);
    gk_free(s->knot[0]);
    gk_free(s->knot[1]);
    std::memset(s, 0, sizeof(*s));
}

// A growable list of knot values.
struct KnotList {
    // There is no destructor: GetSweepKnots either frees the array or hands it to the surface.
    double* v = nullptr;
    int count = 0;
    int capacity = 0;
    // Capacity goes 32, 64, 128 and so on. When growing fails, v still points at the old array,
    // which the caller must release.
    bool push(double x)
    {
        if (count == capacity) {
            // Keeps the doubled capacity within an int.
            if (capacity > INT_MAX / 4) return false;
            const int grown = capacity ? 2 * capacity : 32;
            void* p = gk_realloc(v, static_cast<std::size_t>(grown) * sizeof(double));
            if (!p) return false;
            v = static_cast<double*>(p);
            capacity = grown;
        }
        v[count++] = x;
        return true;
    }
};

// Length of seg over [a, b]; the parameter difference when it fails.
double segment_length(const GK_NURB* seg, double a, double b)
{
    double L = 0.0;
    if (GK_LengthNurb(seg, a, b, 1e-4, nullptr, nullptr, nullptr, &L) != 0) return b - a;
    return L;
}

// Splits the family fit's CVs (dimension d0 + d1) back into two curves that
// share copies of its knot vector.  false on memory failure (both cleared).
bool split_family(const GK_NURB* fam, int d0, int d1, GK_NURB* s0, GK_NURB* s1)
{
    // Knot vectors here hold order + cv_count - 2 values, without the extra knot that some
    // conventions add at each end.
    const int n = fam->cv_count, kc = fam->order + n - 2;
    GK_NURB* out[2] = {s0, s1};
    const int dims[2] = {d0, d1};
    for (int r = 0; r < 2; ++r) {
        out[r]->dim = dims[r];
        out[r]->is_rat = 0;
        out[r]->order = fam->order;
        out[r]->cv_count = n;
        out[r]->cv = static_cast<double*>(gk_alloc(sizeof(double) * n * dims[r]));
        out[r]->knot = static_cast<double*>(gk_alloc(sizeof(double) * kc));
        // Either failure clears both curves, so both records must come in with null array
        // pointers; otherwise the second would be freed with stale ones.
        if (!out[r]->cv || !out[r]->knot) {
            free_nurb_arrays(s0);
            free_nurb_arrays(s1);
            return false;
        }
        std::memcpy(out[r]->knot, fam->knot, sizeof(double) * kc);
        // Each family CV holds curve 0's coordinates followed by curve 1's: with d0 = d1 = 3, CV i
        // supplies doubles 6i to 6i + 2 to the first and 6i + 3 to 6i + 5 to the second.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < dims[r]; ++j)
                out[r]->cv[i * dims[r] + j] = fam->cv[i * (d0 + d1) + (r ? d0 : 0) + j];
    }
    return true;
}

// The segment curve(s) of shape segment k: seg[0] (and seg[1] with two
// rails), sharing one knot vector.  0, -1 or GK_OUT_OF_MEMORY.
int refit_segment(const GK_NURB* rail0, const GK_NURB* rail1, const double* t0, const double* t1,
                  int k, double tol, GK_NURB seg[2])
{
    // Zeroed so that the caller and split_family find null pointers where nothing was built.
    std::memset(seg, 0, 2 * sizeof(GK_NURB));
    int rc = GK_RefitNurbSegment(rail0, t0[k - 1], t0[k], tol, 0.0, 1, &seg[0]);
    if (rc == GK_OUT_OF_MEMORY) return rc;
    if (rc < 0) return -1;
    if (!rail1) return 0;
    GK_NURB r1{};
    rc = GK_RefitNurbSegment(rail1, t1[k - 1], t1[k], tol, 0.0, 1, &r1);
    if (rc < 0) {
        free_nurb_arrays(&seg[0]);
        return rc == GK_OUT_OF_MEMORY ? rc : -1;
    }
    double L0 = 0.0, L1 = 0.0;
    GK_GetNurbDomain(&seg[0], nullptr, &L0);
    GK_GetNurbDomain(&r1, nullptr, &L1);
    GK_NURB* pair[2] = {&seg[0], &r1};
    GK_NURB fam{};
    // Fitting both refits as one curve of dimension d0 + d1 is what gives the rails a common knot
    // vector.
    rc = GK_NurbFitToNurbs(2, pair, nullptr, tol, 0.0, &fam);
    const int d0 = seg[0].dim, d1 = r1.dim;
    free_nurb_arrays(&seg[0]);
    free_nurb_arrays(&r1);
    if (rc < 0) {
        free_nurb_arrays(&fam);
        return rc == GK_OUT_OF_MEMORY ? rc : -1;
    }
    // The shared domain ends at the mean of the two refits' ends: 4 and 6 give [0, 5].
    GK_SetKnotDomain(0.0, 0.5 * (L0 + L1), fam.order, fam.cv_count, fam.knot);
    const bool ok = split_family(&fam, d0, d1, &seg[0], &seg[1]);
    free_nurb_arrays(&fam);
    return ok ? 0 : GK_OUT_OF_MEMORY;
}

}  // namespace

// Both sweeps run this before touching the input, and the later steps rely on what it establishes:
// nonempty rail segments, present shapes and an order that fits the CV count. It stops at the
// first failure.
int CheckSweepInput(int rail_count, const GK_SWEEP_INPUT* pInput)
{
    if (rail_count < 1 || rail_count > 2) return GK_ILLEGAL("rail_count < 1 || rail_count > 2");
    if (!pInput) return GK_ILLEGAL("!pInput");
    if (pInput->shape_count < 2) return GK_ILLEGAL("pInput->shape_count < 2");
    if (!pInput->shape_cv) return GK_ILLEGAL("!pInput->shape_cv");
    for (int i = 0; i < pInput->shape_count - 1; ++i)
        if (!pInput->shape_cv[i]) return GK_ILLEGAL("!pInput->shape_cv[i]");
    // The last shape is read unless it is replaced: it must be there.
    if (!pInput->is_closed && !pInput->copy_last_shape &&
        !pInput->shape_cv[pInput->shape_count - 1])
        return GK_ILLEGAL("!pInput->shape_cv[pInput->shape_count-1]");
    if (pInput->shape_is_rat < 0 || pInput->shape_is_rat > 1)
        return GK_ILLEGAL("pInput->shape_is_rat < 0 || pInput->shape_is_rat > 1");
    if (pInput->shape_order < 2 || pInput->shape_order > pInput->shape_cv_count)
        return GK_ILLEGAL(
            "pInput->shape_order < 2 || pInput->shape_order > pInput->shape_cv_count");
    if (!pInput->shape_knot) return GK_ILLEGAL("!pInput->shape_knot");
    // Zero is allowed and makes sweep_rows build the surface in one round without checks.
    if (pInput->tolerance < 0.0) return GK_ILLEGAL("pInput->tolerance < 0.0");
    if (pInput->blend_option < 0 || pInput->blend_option > 1)
        return GK_ILLEGAL("pInput->blend_option < 0 || pInput->blend_option > 1");
    const int count = pInput->shape_count;
    for (int i = 0; i < rail_count; ++i) {
        const GK_NURB* r = pInput->apRail[i];
        if (!r || !r->knot || !r->cv || r->dim < 1 || r->is_rat < 0 || r->is_rat > 1 ||
            r->order < 2 || r->cv_count < r->order)
            return GK_ILLEGAL(
                "!pInput->apRail[i]||!pInput->apRail[i]->knot||!pInput->apRail[i]->cv||"
                "pInput->apRail[i]->dim<1||pInput->apRail[i]->is_rat<0||pInput->apRail[i]->"
                "is_rat>1 ||pInput->apRail[i]->order<2||pInput->apRail[i]->cv_count<pInput->"
                "apRail[i]->order");
        const double* p = pInput->aRailParameter[i];
        if (!p) return GK_ILLEGAL("!pInput->aRailParameter[i]");
        double t0 = 0.0, t1 = 0.0;
        if (GK_GetNurbDomain(r, &t0, &t1) != GK_SUCCESS)
            return GK_ILLEGAL("GK_GetNurbDomain(pInput->apRail[i],&t0, &t1) != GK_SUCCESS");
        if (t0 >= t1) return GK_ILLEGAL("t0 >= t1");
        if (p[0] < t0) return GK_ILLEGAL("pInput->aRailParameter[i][0] < t0");
        if (p[0] > t1) return GK_ILLEGAL("pInput->aRailParameter[i][0] > t1");
        if (p[count - 1] < t0)
            return GK_ILLEGAL("pInput->aRailParameter[i][pInput->shape_count-1] < t0");
        if (p[count - 1] > t1)
            return GK_ILLEGAL("pInput->aRailParameter[i][pInput->shape_count-1] > t1");
        // Strict increase guarantees that each rail segment between neighbouring shapes has a
        // positive parameter range; the negated test also refuses NaN.
        for (int j = 1; j < count; ++j)
            if (!(p[j - 1] < p[j]))
                return GK_ILLEGAL("pInput->aRailParameter[i][j-1] >= pInput->aRailParameter[i][j]");
        // A closed sweep has to use the whole rail, so the first and last parameters must equal
        // the domain ends exactly.
        if (pInput->is_closed) {
            if (t0 != p[0]) return GK_ILLEGAL("t0 != pInput->aRailParameter[i][0]");
            if (t1 != p[count - 1])
                return GK_ILLEGAL("t1 != pInput->aRailParameter[i][pInput->shape_count-1]");
        }
    }
    // Unused rail slots must be null, so input for two rails cannot pass silently into a one-rail
    // sweep.
    for (int i = rail_count; i < 2; ++i) {
        if (pInput->apRail[i]) return GK_ILLEGAL("pInput->apRail[i]");
        if (pInput->aRailParameter[i]) return GK_ILLEGAL("pInput->aRailParameter[i]");
    }
    return GK_SUCCESS;
}

// Lays the segments' knots end to end, spaced by arc length (the mean of both rails' lengths), and
// records in shape_param the accumulated position of each shape. Knots inside the sweep are
// entered once even if a segment repeats them. On success the surface owns the knots; on failure
// they are freed and the surface's pointer stays null. A knot vector that will not become periodic
// returns -2.
int GetSweepKnots(const GK_NURB* rail0, const GK_NURB* rail1, int count, const double* t0,
                  const double* t1, double tolerance, int closed, GK_NURBSRF* pNurbSrf,
                  double* shape_param)
{
    const int o = 4;
    pNurbSrf->knot[0] = nullptr;
    pNurbSrf->cv_count[0] = 0;
    KnotList K;
    int rc = 0;
    // A clamped cubic start takes three equal knots.
    for (int z = 0; z < 3 && rc == 0; ++z)
        if (!K.push(0.0)) rc = GK_OUT_OF_MEMORY;
    shape_param[0] = 0.0;
    for (int k = 1; k < count && rc == 0; ++k) {
        GK_NURB seg[2];
        rc = refit_segment(rail0, rail1, t0, t1, k, tolerance, seg);
        if (rc != 0) break;
        const int n = seg[0].cv_count;
        const double* kn = seg[0].knot;
        const int kc = o + n - 2;
        // F and c are the multiplicities of the left and right knot of the current span. The outer
        // ends of the sweep are counted as 1, or 2 when closed, instead of by their clamped
        // multiplicity.
        int F = k == 1 ? (closed ? 2 : 1) : GK_GetKnotMultiplicity(kc, kn, o - 2);
        double prev = kn[o - 2];
        // Adds the knot at segment parameter u, spaced by the arc length.
        auto add = [&](double u) {
            // prev is shared with the loop and moves on with each knot, so each length covers just
            // the stretch since the last one added.
            double d = segment_length(&seg[0], prev, u);
            if (rail1) d = 0.5 * (d + segment_length(&seg[1], prev, u));
            prev = u;
            return K.push(K.v[K.count - 1] + d);
        };
        for (int i = o - 1; i <= n - 1 && rc == 0;) {
            const int c = (k == count - 1 && i == n - 1) ? (closed ? 2 : 1)
                                                         : GK_GetKnotMultiplicity(kc, kn, i);
            // Spans between repeated knots get extra simple knots in place of the dropped repeats.
            // F = 3 and c = 3 add knots at one and two thirds of the span; F = 2 and c = 1 add one
            // at the middle.
            if (F + c > 2) {
                const int m = (F == 3 || c == 3) ? 3 : 2;
                for (int j = 1; j < m && rc == 0; ++j)
                    if (!add((j * kn[i] + (m - j) * kn[i - 1]) / m)) rc = GK_OUT_OF_MEMORY;
            }
            if (rc == 0 && !add(kn[i])) rc = GK_OUT_OF_MEMORY;
            // Steps over all copies of the knot at once, so the next span has nonzero length.
            i += c > 0 ? c : 1;
            F = c;
        }
        shape_param[k] = K.count ? K.v[K.count - 1] : 0.0;
        free_nurb_arrays(&seg[0]);
        if (rail1) free_nurb_arrays(&seg[1]);
    }
    // Taken before the last two copies of the end knot are pushed: the finished list holds
    // cv_count + 2 values, as a cubic needs.
    int cv_count = K.count;
    if (rc == 0) {
        const double last = K.v[K.count - 1];
        if (!K.push(last) || !K.push(last)) rc = GK_OUT_OF_MEMORY;
    }
    // A periodic cubic repeats three of its CVs, so fewer than six would leave fewer than three
    // distinct ones.
    if (rc == 0 && closed && cv_count < o + 2) {
        // One span: knots at its thirds; two spans: their midpoints.
        double add[2];
        if (cv_count == 4) {
            const double s0 = K.v[2], s1 = K.v[3];
            add[0] = (2.0 * s0 + s1) / 3.0;
            add[1] = (s0 + 2.0 * s1) / 3.0;
        } else {
            // With knots 0 0 0 2 6 6 6 the new ones are 1 and 4, and the rebuilt vector is 0 0 0 1
            // 2 4 6 6 6 with 7 CVs.
            add[0] = 0.5 * (K.v[2] + K.v[3]);
            add[1] = 0.5 * (K.v[3] + K.v[4]);
        }
        // These pushes only make room; the values are overwritten by the rebuild.
        if (!K.push(0.0) || !K.push(0.0)) {
            rc = GK_OUT_OF_MEMORY;
        } else {
            // Rebuild in order: 0 0 0, the inner knots with the new ones, end.
            double inner[3] = {0.0, 0.0, 0.0};  // read only when old_inner > 0; set for -O3 flow warnings
            const int old_inner = cv_count - 4;
            for (int i = 0; i < old_inner; ++i) inner[i] = K.v[3 + i];
            const double end = K.v[cv_count - 1];
            int w = 3;
            if (old_inner == 0) {
                K.v[w++] = add[0];
                K.v[w++] = add[1];
            } else {
                K.v[w++] = add[0];
                K.v[w++] = inner[0];
                K.v[w++] = add[1];
            }
            for (int z = 0; z < 3; ++z) K.v[w++] = end;
            cv_count += 2;
        }
    }
    if (rc == 0 && closed) {
        // Replaces the clamped end knots, so it has to come after all interior knots are in place.
        GK_SetPeriodicKnots(o, cv_count, K.v);
        if (!GK_IsPeriodicKnotVector(o, cv_count, K.v)) {
            GK_ERROR("non-periodic sweep rail knots");
            rc = -2;
        }
    }
    if (rc != 0) {
        gk_free(K.v);
        return rc;
    }
    // Ownership of the array passes to the surface here.
    pNurbSrf->knot[0] = K.v;
    pNurbSrf->cv_count[0] = cv_count;
    return 0;
}

// Computes an abscissa for each sweep row and selects the rows cv0 to cv1 to interpolate. An open
// sweep uses all of them, a closed one only the n - 3 distinct rows, starting with the first whose
// abscissa is not before the domain. Periodic knots -2 to 6 with n = 7 have abscissae from -1
// upward, so cv0 = 1 and cv1 = 4, at 0 to 3 in the domain [0, 4].
int GK_GetSweepGrevAb(const GK_NURBSRF* pNurbSrf, int closed, int* cv0, int* cv1, double* gt)
{
    const int o = pNurbSrf->order[0], n = pNurbSrf->cv_count[0];
    const double* k = pNurbSrf->knot[0];
    if (!k || n < o || GK_GetGrevAb(o, n, k, 0, n - 1, gt) != 0) {
        GK_ERROR("GK_GetSweepGrevAb() bogus rail knots\n");
        return -1;
    }
    const double s0 = k[o - 2], s1 = k[n - 1];
    if (!closed) {
        *cv0 = 0;
        *cv1 = n - 1;
    } else {
        int c = o - 2;
        for (int i = 0; i <= o - 2; ++i)
            if (gt[i] >= s0) {
                c = i;
                break;
            }
        *cv0 = c;
        *cv1 = c + n - o;
    }
    if (gt[*cv0] < s0 || gt[*cv1] > s1) {
        GK_ERROR("2 rail sweep has gt[cv0] < s0 or gt[cv1] > s1");
        return -1;
    }
    // On a periodic surface s0 and s1 are the same place, so using both would set two conditions
    // on one section.
    if (closed && gt[*cv0] == s0 && gt[*cv1] == s1) {
        GK_ERROR("periodic 2 rail sweep has gt[cv0] == s0 and gt[cv1] == s1\n");
        return -1;
    }
    return 0;
}

// Turns sweep parameters into rail parameters segment by segment: the fraction of the way between
// two shapes becomes the same fraction of each rail's own arc length there. With shapes at 0, 4
// and 10, gt = 7 lands half way along the rail between the second and third shape. gt must be
// increasing and stay within the shape parameters.
int GetSweepFrameAb(const GK_NURB* rail0, const GK_NURB* rail1, int count, const double* t0,
                    const double* t1, int n, const double* gt, const double* shape_param,
                    double* p0, double* p1)
{
    int start = 0;
    if (n > 0 && (gt[0] < shape_param[0] || gt[n - 1] > shape_param[count - 1]))
        return GK_ILLEGAL("gt outside the shape parameters");
    for (int k = 1; k < count && start < n; ++k) {
        int last = n - 1;
        // The last segment takes all that remains, so a value at the very end is not lost to the
        // search.
        if (k < count - 1) {
            last = GK_SearchKnots(gt, n, shape_param[k]);
            if (last > n - 1) last = n - 1;
        }
        const int cnt = last - start + 1;
        // No abscissa falls in this segment; start stays where it is for the next one.
        if (cnt <= 0) continue;
        const double c0 = shape_param[k - 1], c1 = shape_param[k];
        for (int j = 0; j < cnt; ++j) {
            const double g = gt[start + j];
            // The segment's end is set to exactly 1 instead of relying on the division to round to
            // it.
            p0[start + j] = g == c1 ? 1.0 : (g - c0) / (c1 - c0);
            // Rail 1 needs its own copy of the fractions, because the call for rail 0 overwrites
            // p0 in place.
            if (p1) p1[start + j] = p0[start + j];
        }
        for (int r = 0; r < (rail1 ? 2 : 1); ++r) {
            const GK_NURB* rail = r ? rail1 : rail0;
            const double* t = r ? t1 : t0;
            double* p = (r ? p1 : p0) + start;
            const int rc = GK_ArcLengthPointsOnNurb(rail, t[k - 1], t[k], cnt, p, 1e-4, p, nullptr);
            if (rc == GK_OUT_OF_MEMORY) return rc;
            if (rc < 0) {
                if (r)
                    GK_WARNING("GetSweepFrameAb(): GK_ArcLengthPointsOnNurb(rail1,...) failed - "
                               "using input parameterization");
                else
                    GK_WARNING("GetSweepFrameAb(): GK_ArcLengthPointsOnNurb(rail0,...) failed - "
                               "using input parameterization");
                // The fractions are worked out again from gt, since the failed call had p as its
                // output too. This maps them linearly in the rail's parameter and the sweep goes
                // on.
                for (int j = 0; j < cnt; ++j) {
                    const double g = gt[start + j];
                    const double f = g == c1 ? 1.0 : (g - c0) / (c1 - c0);
                    p[j] = t[k - 1] + f * (t[k] - t[k - 1]);
                }
            }
        }
        start = last + 1;
    }
    return 0;
}

namespace {

// Knot refinement rounds at most: each halves the spans around the
// sections that miss the tolerance.
constexpr int kRefineRounds = 6;

// What both sweeps share: the input, the shapes' sweep parameters and
// frames, and for one rail the kind of frames.
struct Sweep {
    // Borrowed from the caller for the length of the sweep.
    const GK_SWEEP_INPUT* in = nullptr;
    bool two = false;
    bool planar = false;
    double N[3] = {0, 0, 0};
    int closed = 0;
    double stack_param[kStackShapes];
    // Points at the member array until more shapes than it holds are given; the destructor
    // compares the two to decide whether to free.
    double* shape_param = stack_param;
    void* shape_block = nullptr;  // shape frames, half widths, copied last shape
    GK_RAIL_FRAME* shp = nullptr;
    double* shp_hw = nullptr;
    double* copied = nullptr;
    const double* last = nullptr;  // the last shape once the shape frames are known
    Sweep() = default;
    // Not copyable: a copy would point into the other object's stack_param and free the same
    // blocks twice.
    Sweep(const Sweep&) = delete;
    Sweep& operator=(const Sweep&) = delete;
    ~Sweep()
    {
        gk_free(shape_block);
        if (shape_param != stack_param) gk_free(shape_param);
    }
    int count() const { return in->shape_count; }
    // Doubles in one shape, and so in one sweep row: 10 rational CVs take 40.
    int shape_doubles() const { return in->shape_cv_count * (3 + in->shape_is_rat); }
};

// The working arrays of one round: the rows' sections and the checked
// ones (at most rows + shape_count + 1 each), their frames found together
// along the merged parameters, one heap block.
struct Work {
    void* block = nullptr;
    double* gt = nullptr;  // all rows' abscissae
    double* u = nullptr;   // check parameters
    double* U = nullptr;   // rows' and checks' parameters merged (+2 for the added ones)
    char* is_check = nullptr;
    double* p0 = nullptr;  // rail parameters of U
    double* p1 = nullptr;  // rail 1's (two rails)
    double* hw = nullptr;  // half widths at U (two rails)
    GK_RAIL_FRAME* F = nullptr;
    // Index 0 holds the rows, index 1 the checks, each in the order of its own parameters.
    struct Part {            // the rows' or the checks' share of the above
        GK_RAIL_FRAME* F;
        double *p0, *p1, *hw;
    } part[2] = {};
    double* iso = nullptr;   // one section of the surface
    char* mark = nullptr;    // spans to halve
    Work() = default;
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
    ~Work() { gk_free(block); }
};

// Frees the previous round's block and takes a new one sized for the present rows. All pointers
// into the old block are invalid after this, whether it succeeds or not.
bool take_work(Work* w, int rows, int count, int shape_doubles)
{
    gk_free(w->block);
    w->block = nullptr;
    // RU covers rows and checks together plus the two frame parameters that a one-rail sweep may
    // add: 7 rows and 2 shapes give R = 12 and RU = 26.
    const std::size_t R = static_cast<std::size_t>(rows) + count + 3, RU = 2 * R + 2;
    // Must stay in step with the carving below: gt and u, then four merged arrays, then three
    // arrays for each part, then one section.
    const std::size_t doubles = 2 * R + 4 * RU + 2 * 3 * R + static_cast<std::size_t>(shape_doubles);
    const std::size_t bytes =
        (RU + 2 * R) * sizeof(GK_RAIL_FRAME) + doubles * sizeof(double) + RU + R;
    w->block = gk_alloc(bytes);
    if (!w->block) return false;
    // Frames first, doubles next and single bytes last, so the byte arrays cannot misalign
    // anything.
    w->F = static_cast<GK_RAIL_FRAME*>(w->block);
    w->part[0].F = w->F + RU;
    w->part[1].F = w->part[0].F + R;
    double* d = reinterpret_cast<double*>(w->part[1].F + R);
    w->gt = d;
    w->u = d + R;
    d += 2 * R;
    w->U = d;
    w->p0 = d + RU;
    w->p1 = d + 2 * RU;
    w->hw = d + 3 * RU;
    d += 4 * RU;
    for (int k = 0; k < 2; ++k, d += 3 * R) {
        w->part[k].p0 = d;
        w->part[k].p1 = d + R;
        w->part[k].hw = d + 2 * R;
    }
    w->iso = d;
    w->is_check = reinterpret_cast<char*>(d + shape_doubles);
    w->mark = w->is_check + RU;
    return true;
}

// Output preparation shared by both sweeps: a cleared record with the
// shapes' description and its own copy of the shapes' knots.
int prepare_output(const GK_SWEEP_INPUT* in, GK_NURBSRF* s)
{
    // Any arrays already in the record are dropped without being freed. The sweep direction is
    // fixed as cubic; its CV count, knots and grid are filled in later.
    std::memset(s, 0, sizeof(*s));
    const int kc = in->shape_order + in->shape_cv_count - 2;
    double* k1 = static_cast<double*>(gk_alloc(sizeof(double) * kc));
    if (!k1) return GK_OUT_OF_MEMORY;
    std::memcpy(k1, in->shape_knot, sizeof(double) * kc);
    s->dim = 3;
    s->is_rat = in->shape_is_rat;
    s->order[0] = 4;
    s->order[1] = in->shape_order;
    s->cv_count[1] = in->shape_cv_count;
    s->knot[1] = k1;
    return GK_SUCCESS;
}

// The shapes' sweep parameters (on the stack for up to 32 shapes), the
// sweep knots and the shapes' block.  0; GK_OUT_OF_MEMORY; 1 the sweep
// knots failed.
int prepare_sweep(Sweep* S, GK_NURBSRF* s)
{
    const GK_SWEEP_INPUT* in = S->in;
    const int count = in->shape_count;
    if (count > kStackShapes) {
        S->shape_param = static_cast<double*>(gk_alloc(sizeof(double) * count));
        if (!S->shape_param) {
            // Back to the member array, so the destructor has no heap parameters to release.
            S->shape_param = S->stack_param;
            return GK_OUT_OF_MEMORY;
        }
    }
    const int rc = GetSweepKnots(in->apRail[0], S->two ? in->apRail[1] : nullptr, count,
                                 in->aRailParameter[0], S->two ? in->aRailParameter[1] : nullptr,
                                 0.5 * in->tolerance, S->closed, s, S->shape_param);
    // All failures other than memory become 1, which each public sweep then translates into its
    // own code.
    if (rc != 0) return rc == GK_OUT_OF_MEMORY ? rc : 1;
    const std::size_t C = static_cast<std::size_t>(count);
    S->shape_block = gk_alloc(C * sizeof(GK_RAIL_FRAME) +
                              (C + S->shape_doubles()) * sizeof(double));
    if (!S->shape_block) return GK_OUT_OF_MEMORY;
    S->shp = static_cast<GK_RAIL_FRAME*>(S->shape_block);
    S->shp_hw = reinterpret_cast<double*>(S->shp + C);
    S->copied = S->shp_hw + C;
    return 0;
}

// The last shape: the first for a closed sweep, the one before it carried
// into its frame with copy_last_shape (two rails: scaled by the half
// widths), else the last.
void choose_last_shape(Sweep* S, int rat)
{
    // Needs the shape frames, and for two rails the half widths, so make_sections calls it only
    // once those are known. A closed sweep takes precedence over copy_last_shape.
    const GK_SWEEP_INPUT* in = S->in;
    const int count = in->shape_count;
    S->last = in->shape_cv[count - 1];
    if (S->closed) {
        S->last = in->shape_cv[0];
    } else if (in->copy_last_shape) {
        GK_XFORM X;
        GK_GetSweepShapeXform(&S->shp[count - 2], S->two ? S->shp_hw[count - 2] : 1.0,
                              &S->shp[count - 1], S->two ? S->shp_hw[count - 1] : 1.0, 0, X);
        // Cleared because the carried shape is added into the buffer with weight 1.
        std::memset(S->copied, 0, sizeof(double) * S->shape_doubles());
        GK_AddCarriedShape(X, rat, in->shape_cv_count, in->shape_cv[count - 2], 1.0, S->copied);
        S->last = S->copied;
    }
}

// Sections: the rows' at the n abscissae gt into rows cv0 .. cv0 + n - 1 of
// a new grid of s and, with chk, the checked ones at the m parameters u
// into its rows 0 .. m - 1; both increasing.  The frames come from one
// walk along the merged parameters; their rail parameters stay in w's
// parts.  The first call also finds the shapes' frames.  0;
// GK_OUT_OF_MEMORY; -4 the frames failed; the blend's failure.
int make_sections(Sweep* S, GK_NURBSRF* s, int cv0, int n, const double* gt, GK_NURBSRF* chk,
                  int m, const double* u, Work* w)
{
    const GK_SWEEP_INPUT* in = S->in;
    const int count = in->shape_count;
    const double* sp = S->shape_param;
    const GK_NURB* rail = in->apRail[0];
    const double* t = in->aRailParameter[0];
    // last is null only until the first successful pass through the frames, so it doubles as the
    // mark that the shape frames are still to be found.
    const bool first = !S->last;
    if (!chk) m = 0;
    int nu = 0;
    // Merges two increasing lists: gt = 0, 4 and u = 2 give U = 0, 2, 4 with only the middle one
    // flagged. Equal values would go to the row first, but check_params_sweep has already removed
    // those.
    for (int i = 0, j = 0; i < n || j < m;) {
        const bool take_check = j < m && (i == n || u[j] < gt[i]);
        w->is_check[nu] = take_check;
        w->U[nu++] = take_check ? u[j++] : gt[i++];
    }
    GK_RAIL_FRAME* F = w->F;
    const double* P0 = w->p0;
    if (S->two) {
        // The shape frames are computed only in the first round and reused by later ones, since
        // the shapes do not move when knots are added.
        const int ab = GetSweepFrameAb(rail, in->apRail[1], count, t, in->aRailParameter[1], nu,
                                       w->U, sp, w->p0, w->p1);
        if (ab == GK_OUT_OF_MEMORY) return ab;
        if (ab != 0 ||
            (first && GK_Get2RailFrames(rail, in->apRail[1], count, t, in->aRailParameter[1],
                                        S->shp_hw, S->shp) != 0) ||
            GK_Get2RailFrames(rail, in->apRail[1], nu, w->p0, w->p1, w->hw, F) != 0) {
            GK_ERROR("2 rail sweep: can't get frames.\n");
            return -4;
        }
    } else {
        // Frame parameters: the first shape's put in front when the
        // sections start after it, so that the frames start at shape 0.
        const bool front = w->U[0] > sp[0];
        double* fp = w->p0;
        int nf = 0;
        if (front) fp[nf++] = t[0];
        const int ab = GetSweepFrameAb(rail, nullptr, count, t, nullptr, nu, w->U, sp, fp + nf,
                                       nullptr);
        if (ab == GK_OUT_OF_MEMORY) return ab;
        nf += nu;
        // With two shapes the shape frames are the two ends of this same walk, so it has to reach
        // shape 1 even if the sections stop short of it.
        if (first && count == 2 && w->U[nu - 1] < sp[1]) fp[nf++] = t[1];
        auto frames = [&](int k, const double* tp, GK_RAIL_FRAME* out) {
            return S->planar ? GK_GetPlanarRailFrames(S->N, rail, k, tp, out)
                             : GK_Get1RailFrames(nullptr, rail, k, tp, out);
        };
        bool ok = ab == 0 && frames(nf, fp, F) == 0;
        if (ok && first) {
            // With more than two shapes a separate walk through the shapes' own rail parameters
            // supplies their frames.
            if (count == 2) {
                S->shp[0] = F[0];
                S->shp[1] = F[nf - 1];
            } else {
                ok = frames(count, t, S->shp) == 0;
            }
        }
        if (!ok) {
            GK_ERROR("GK_1RailSweep: can't get frames.");
            return -4;
        }
        // Skips the added first frame so that index k again means the same position in F, P0 and
        // U.
        if (front) {
            ++F;
            ++P0;
        }
    }
    int at[2] = {0, 0};
    // Splits the merged results back up. Order is kept, so entry j belongs to the j-th row
    // abscissa or the j-th check parameter.
    for (int k = 0; k < nu; ++k) {
        Work::Part& p = w->part[w->is_check[k] ? 1 : 0];
        const int j = at[w->is_check[k] ? 1 : 0]++;
        p.F[j] = F[k];
        p.p0[j] = P0[k];
        if (S->two) {
            p.p1[j] = w->p1[k];
            p.hw[j] = w->hw[k];
        }
    }
    // Has to come before the blend, which reads the chosen last shape.
    if (first) choose_last_shape(S, s->is_rat);
    // The same blend builds both grids, so a check section is exactly what a row at that parameter
    // would have been.
    for (int k = 0; k < (chk ? 2 : 1); ++k) {
        const Work::Part& p = w->part[k];
        const int rc = GK_MakeSweepBlend(k ? chk : s, in->blend_exponent, in->blend_option,
                                         S->closed, k ? 0 : cv0, k ? m : n, k ? u : gt,
                                         S->two ? p.hw : nullptr, p.F, count, sp,
                                         S->two ? S->shp_hw : nullptr, S->shp, in->shape_cv,
                                         S->last);
        if (rc != GK_SUCCESS) return rc == GK_OUT_OF_MEMORY ? rc : -4;
    }
    return 0;
}

// Distance between a section of s (its CVs in a) and the section b: the
// largest over four points per span and the end.  0 or the evaluation's
// failure.
int section_gap(const GK_NURBSRF* s, double* a, double* b, double* gap)
{
    // Views on the two CV arrays that share the surface's shape knots; nothing here is owned.
    GK_NURB c[2] = {};
    double* cvs[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
        c[i].dim = 3;
        c[i].is_rat = s->is_rat;
        c[i].order = s->order[1];
        c[i].cv_count = s->cv_count[1];
        c[i].cv = cvs[i];
        c[i].knot = s->knot[1];
    }
    const double* k = s->knot[1];
    const int o = s->order[1], n = s->cv_count[1];
    double worst = 0.0;
    int hint = 0;
    // Evaluates both curves at v and keeps the larger distance in worst. The span found is passed
    // on as the next search's starting hint.
    auto at = [&](double v, int side) {
        double P[2][3];
        for (int i = 0; i < 2; ++i) {
            double* out[1] = {P[i]};
            const int span = GK_EvNurb(&c[i], hint, v, 0, side, out);
            if (span < 0) return span;
            hint = span;
        }
        const double d[3] = {P[0][0] - P[1][0], P[0][1] - P[1][1], P[0][2] - P[1][2]};
        worst = std::max(worst, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
        return 0;
    };
    // Points lie at 0, 1/4, 1/2 and 3/4 of each span; spans of zero length, between repeated
    // knots, are skipped.
    for (int i = o - 2; i < n - 1; ++i)
        for (int q = 0; q < 4 && k[i] < k[i + 1]; ++q) {
            const int rc = at(k[i] + 0.25 * q * (k[i + 1] - k[i]), 1);
            if (rc < 0) return rc;
        }
    // The domain's end is evaluated from the left, as no span lies to its right.
    const int rc = at(k[n - 1], -1);
    *gap = worst;
    return rc < 0 ? rc : 0;
}

// The check parameters of a round into w->u: the interior shapes (and the
// closing one) and half way between the interpolated rows.  Their count.
int check_params_sweep(const Sweep* S, const GK_NURBSRF* s, int cv0, int cv1, Work* w)
{
    const double* gt = w->gt;
    const double s0 = s->knot[0][2], s1 = s->knot[0][s->cv_count[0] - 1];
    double* u = w->u;
    int m = 0;
    for (int i = cv0; i < cv1; ++i) u[m++] = 0.5 * (gt[i] + gt[i + 1]);
    // An open sweep leaves out both end shapes; a closed one also checks shape 0, which sits on
    // the seam.
    for (int k = S->closed ? 0 : 1; k < S->count() - 1; ++k) u[m++] = S->shape_param[k];
    if (S->closed) {
        // Half way across the seam, with the first row moved on by one period. In the domain [0,
        // 4], rows at 0.9 and 3.9 give 4.4, which wraps to 0.4.
        double c = 0.5 * (gt[cv1] + gt[cv0] + (s1 - s0));
        if (c > s1) c -= s1 - s0;
        u[m++] = c;
    }
    // Sorted because the merge in make_sections and the scan below need increasing values.
    std::sort(u, u + m);
    m = static_cast<int>(std::unique(u, u + m) - u);
    // A check on a row is met by the interpolation, and the frames' arc
    // length points must not repeat.
    int kept = 0;
    // Both lists increase, so one pass through gt is enough, and kept never passes j, which makes
    // the in-place copy valid.
    for (int j = 0, i = cv0; j < m; ++j) {
        while (i <= cv1 && gt[i] < u[j]) ++i;
        if (i > cv1 || gt[i] != u[j]) u[kept++] = u[j];
    }
    return kept;
}

// Compares the surface with the m checked sections of chk and halves the
// sweep spans around every one off by more than the tolerance.  1 knots
// were added; 0 all sections hold; GK_OUT_OF_MEMORY; -4 an evaluation
// failed.
int refine_knots(const Sweep* S, GK_NURBSRF* s, const GK_NURBSRF* chk, int m, Work* w)
{
    // Must run after the interpolation, because it compares the finished surface with the directly
    // blended sections. After a return of 1 the grid still has the old row count, so the caller
    // has to build the rows again.
    const int o = 4, n = s->cv_count[0];
    const double* K = s->knot[0];
    const double* u = w->u;
    const std::size_t row = static_cast<std::size_t>(S->shape_doubles());
    const int spans = n - o + 1;
    std::memset(w->mark, 0, spans);
    bool any = false;
    int rc = 0;
    for (int j = 0; rc == 0 && j < m; ++j) {
        rc = GK_GetNurbSrfIsoCVs(s, 1, u[j], 0, s->cv_count[1] - 1, w->iso);
        double gap = 0.0;
        if (rc == 0) rc = section_gap(s, w->iso, chk->cv + j * row, &gap);
        if (rc != 0 || gap <= S->in->tolerance) continue;
        // The span holding u, and the one before when u is its knot.
        const int i = std::clamp(GK_SearchKnots(K + o - 2, spans + 1, u[j]), 0, spans - 1);
        w->mark[i] = 1;
        // A miss on a knot concerns the spans on both sides; on the first knot of a closed sweep
        // the neighbour is the last span.
        if (u[j] == K[o - 2 + i]) w->mark[i > 0 ? i - 1 : (S->closed ? spans - 1 : 0)] = 1;
        any = true;
    }
    if (rc != 0) return rc == GK_OUT_OF_MEMORY ? rc : -4;
    if (!any) return 0;

    int added = 0;
    // Marks are 0 or 1, so their sum is the number of new knots.
    for (int i = 0; i < spans; ++i) added += w->mark[i];
    const int n2 = n + added;
    double* K2 = static_cast<double*>(gk_alloc(sizeof(double) * (n2 + o - 2)));
    if (!K2) return GK_OUT_OF_MEMORY;
    const double s0 = K[o - 2], s1 = K[n - 1];
    int j = o - 2;
    // Knots 0 1 2 3 with the middle span marked become 0 1 1.5 2 3. A span gets one new knot per
    // round, however many checks in it failed.
    for (int i = 0; i < spans; ++i) {
        K2[j++] = K[o - 2 + i];
        if (w->mark[i]) K2[j++] = 0.5 * (K[o - 2 + i] + K[o - 1 + i]);
    }
    // Restores the clamped ends around the new interior; a closed sweep then replaces them with
    // periodic ones.
    K2[0] = K2[1] = s0;
    K2[n2 - 1] = K2[n2] = K2[n2 + 1] = s1;
    if (S->closed) GK_SetPeriodicKnots(o, n2, K2);
    // K points into this array, so nothing may read it from here on.
    gk_free(s->knot[0]);
    s->knot[0] = K2;
    s->cv_count[0] = n2;
    return 1;
}

// The rows of s at its sweep knots' abscissae, refined until every checked
// section holds the tolerance, then interpolated.  section_callback (two
// rails, optional) sees the final rows.  0; GK_OUT_OF_MEMORY; 1 the
// abscissae failed; -4 the frames failed; -5 the interpolation failed.
int sweep_rows(Sweep* S, GK_NURBSRF* s, void* user, GK_SWEEP_SECTION_FUNC section_callback)
{
    // Each round builds rows and check sections together, interpolates the rows in place, and
    // either accepts the surface or adds knots and starts again with more rows.
    const GK_SWEEP_INPUT* in = S->in;
    const int row_doubles = S->shape_doubles();
    Work w;
    // A zero or NaN tolerance gives one round without checks.
    bool last_round = !(in->tolerance > 0.0);
    for (int round = 0;; ++round) {
        // After six refinements the next round is accepted unchecked, so a hard shape ends with
        // the finest knots reached and not with an error.
        if (round == kRefineRounds) last_round = true;
        if (!take_work(&w, s->cv_count[0], S->count(), row_doubles)) return GK_OUT_OF_MEMORY;
        int cv0 = 0, cv1 = -1;
        if (GK_GetSweepGrevAb(s, S->closed, &cv0, &cv1, w.gt) != 0) return 1;
        const int n = cv1 - cv0 + 1;
        const int m = last_round ? 0 : check_params_sweep(S, s, cv0, cv1, &w);
        // Borrows the surface's knots and shape data; only the grid that make_sections puts into
        // cv is its own and is freed below.
        GK_NURBSRF chk = *s;
        chk.cv = nullptr;
        chk.cv_count[0] = m;
        int rc = make_sections(S, s, cv0, n, w.gt + cv0, m ? &chk : nullptr, m, w.u, &w);
        // Called before the interpolation, while the rows of s still are the sections themselves;
        // afterwards they hold control points that need not lie on them.
        if (rc == 0 && last_round && section_callback) {
            for (int r = 0; r < n; ++r) {
                GK_NURB view{};
                view.dim = 3;
                view.is_rat = s->is_rat;
                view.order = s->order[1];
                view.cv_count = s->cv_count[1];
                // The view points into the surface's grid, so it is valid only during the
                // callback.
                view.cv = s->cv + static_cast<std::size_t>(cv0 + r) * row_doubles;
                view.knot = s->knot[1];
                section_callback(user, w.part[0].p0[r], w.part[0].p1[r], &view);
            }
        }
        if (rc == 0) {
            // A whole row is treated as one point with row_doubles coordinates, so all shape CVs
            // are solved together.
            rc = GK_GrevilleInterpolate(row_doubles, 0, 4, s->cv_count[0], s->cv, s->knot[0],
                                        S->closed, cv0, cv1, w.gt);
            if (rc != GK_SUCCESS && rc != GK_OUT_OF_MEMORY) rc = -5;
        }
        if (rc == 0 && m) rc = refine_knots(S, s, &chk, m, &w);
        gk_free(chk.cv);
        if (rc < 0) return rc;
        if (last_round) return 0;
        // Without a change the rows stand; with a callback they are made
        // once more for it.
        if (rc == 0) {
            // The callback must see only final rows, and whether a round was final is known only
            // after its check. So the same knots are run once more as the last round.
            if (!section_callback) return 0;
            last_round = true;
        }
    }
}

}  // namespace

// Failures after the output is prepared clear the surface, so the caller gets either a complete
// surface or an empty record. Codes: -1 no rail tangent at the first shape, -2 no plane normal, -3
// the sweep knots or abscissae, -4 frames, blend or checks, -5 the interpolation.
int GK_1RailSweep(const GK_SWEEP_INPUT* pInput, GK_NURBSRF* pNurbSrf)
{
    if (!pNurbSrf) return GK_ILLEGAL("!pNurbSrf");
    if (CheckSweepInput(1, pInput) != GK_SUCCESS) {
        std::memset(pNurbSrf, 0, sizeof(*pNurbSrf));
        return GK_ILLEGAL("CheckSweepInput(1,pInput) != GK_SUCCESS");
    }
    if (prepare_output(pInput, pNurbSrf) != GK_SUCCESS) {
        GK_ERROR("GK_1RailSweep");
        return GK_OUT_OF_MEMORY;
    }
    const GK_NURB* rail = pInput->apRail[0];
    const double* t = pInput->aRailParameter[0];

    Sweep S;
    S.in = pInput;
    S.closed = pInput->is_closed ? 1 : 0;
    double P[3], T[3];
    // Only a test: the point and tangent are not used later, but a rail without a tangent at the
    // first shape is refused before the main work.
    if (GK_EvNurbUnitTangent(rail, 0, t[0], 1, P, T) < 0) {
        GK_ERROR("1RailSweep: can't evaluate rail.");
        clear_srf(pNurbSrf);
        return -1;
    }
    S.planar = pInput->frame_type == 1;
    double* N = S.N;
    if (S.planar) {
        for (int i = 0; i < 3; ++i) N[i] = pInput->plane_normal[i];
        // An all-zero normal asks for one to be derived from the plane of the rail's CVs, which is
        // possible only for a 3-D rail.
        if (N[0] == 0.0 && N[1] == 0.0 && N[2] == 0.0) {
            double eq[4];
            if (rail->dim != 3 ||
                GK_GetPlaneEquation(3, rail->is_rat, rail->cv_count, rail->cv, eq) < 0) {
                GK_ERROR("GK_1RailSweep: can't invent planar frame normal.");
                clear_srf(pNurbSrf);
                return -2;
            }
            N[0] = eq[0];
            N[1] = eq[1];
            N[2] = eq[2];
        }
        // A normal given by the caller need not have unit length; it is scaled here like the
        // derived one.
        const double len = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
        if (!(len > 0.0)) {
            GK_ERROR("GK_1RailSweep: can't invent planar frame normal.");
            clear_srf(pNurbSrf);
            return -2;
        }
        for (int i = 0; i < 3; ++i) N[i] /= len;
    }

    int rc = prepare_sweep(&S, pNurbSrf);
    if (rc == 1) GK_ERROR("GK_1RailSweep: GetSweepKnots() failed.");
    if (rc == 0) rc = sweep_rows(&S, pNurbSrf, nullptr, nullptr);
    // Joins the two sources of code 1, the sweep knots and the abscissae, into one result.
    if (rc == 1) rc = -3;
    if (rc == -5) GK_ERROR("GK_1RailSweep: Greville interpolation failed.");
    if (rc != GK_SUCCESS) {
        if (rc == GK_OUT_OF_MEMORY) GK_ERROR("GK_1RailSweep");
        clear_srf(pNurbSrf);
    }
    return rc;
}

// Follows the same path as the one-rail sweep but takes its frames from both rails and passes user
// and section_callback on to the final round. The codes differ: -2 stands for the knots or
// abscissae, and -4 covers frames, blend, checks and interpolation alike.
int GK_2RailSweep(const GK_SWEEP_INPUT* pInput, void* user, GK_SWEEP_SECTION_FUNC section_callback,
                  GK_NURBSRF* pNurbSrf)
{
    if (!pNurbSrf) return GK_ILLEGAL_INPUT;
    if (CheckSweepInput(2, pInput) != GK_SUCCESS) {
        std::memset(pNurbSrf, 0, sizeof(*pNurbSrf));
        return GK_ILLEGAL_INPUT;
    }
    if (prepare_output(pInput, pNurbSrf) != GK_SUCCESS) return GK_OUT_OF_MEMORY;
    Sweep S;
    S.in = pInput;
    S.two = true;
    S.closed = pInput->is_closed ? 1 : 0;
    int rc = prepare_sweep(&S, pNurbSrf);
    if (rc == 1) GK_ERROR("2 rail GetSweepKnots() failed.\n");
    if (rc == 0) rc = sweep_rows(&S, pNurbSrf, user, section_callback);
    if (rc == 1) rc = -2;
    // Reported in the log first, because after this the code no longer tells an interpolation
    // failure from a frame failure.
    if (rc == -5) {
        GK_ERROR("G interp failed in 2 rail sweep\n");
        rc = -4;
    }
    if (rc != GK_SUCCESS) clear_srf(pNurbSrf);
    return rc;
}
