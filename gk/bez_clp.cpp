// bez_clp.cpp - closest points on Bezier spans and NURBS curves.
//
// The local method descends from the start value: it evaluates the ends
// and the start, brackets a minimum of the squared distance and refines it
// with Brent's method; on a NURBS curve it walks to the neighbouring span
// while the minimum sits at the span's end.  The global methods walk a
// Bezier tree, nearer child first, pruning children whose boxes lie
// farther than the best distance found.
#include "gk/bez_clp.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "gk/bez_ev.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/nurb.h"
#include "gk/gkmath.h"
#include "gk/knot.h"
#include "gk/minimize.h"
#include "gk/minimize_impl.h"
#include "gk/nurb_ev.h"
#include "gk/nurb_knot.h"
#include "gk/scratch.h"
#include "gk/solve.h"
#include "gk/tree.h"

namespace {

// Finds the parameter where a Bezier or NURBS curve comes nearest to a point, by minimising
// squared distance. The evaluators report a value and derivative and return 1 to end a search
// early, which the minimisers pass on. bezier_closest_point is the hub: it moves the target to the
// origin for a local descent, or builds or borrows a tree whose leaves call it back on smaller
// intervals. The best answer so far, the parameter limits and the nesting depth travel through
// that recursion in GK_TREE_SEARCH. NURBS curves either use the same tree search or are converted
// to Bezier form one span at a time.
constexpr double kTwoToMinus52 = 2.220446049250313e-16;

// A local descent that does not settle gives way to a search over the span's
// Bezier tree, whose leaves start local descents of their own.  Where the
// distance cannot be minimised at all (NaN control points, say) that would
// never end: below this many nested tree searches a leaf keeps the descent's
// answer instead.
constexpr int kMaxTreeDescents = 4;

// Declared early because it and the tree search call each other; depth counts the nested tree
// searches and is what ends that recursion.
int bezier_closest_point(int method, int dim, int is_rat, int order, const void* pBez, double t0,
                         double t1, const double* P, double* t, int depth);

inline double clamp(double v, double lo, double hi)
{
    // A NaN v fails both comparisons and comes back as NaN, so start values are tested with
    // isfinite before they are clamped in the closest-point methods below.
    return v < lo ? lo : (v > hi ? hi : v);
}

bool all_finite(int n, const double* v)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// The Euclidean first CV of a Bezier into p (dim values).
void first_point(int dim, int is_rat, const double* cv, double* p)
{
    const double w = is_rat ? cv[dim] : 1.0;
    // A zero weight leaves the homogeneous coordinates undivided, which avoids infinities in the
    // first distance.
    for (int i = 0; i < dim; ++i) p[i] = (w != 0.0) ? cv[i] / w : cv[i];
}

}  // namespace

// ------------------------------------------------------------ evaluators
int GK_BezierDistanceEval(void* context, double t, double* f, double* df)
{
    GK_BEZIER_DISTANCE* c = static_cast<GK_BEZIER_DISTANCE*>(context);
    double* out[2] = {c->point, c->der};
    // The CVs in the context have been translated so that the target is the origin; the point
    // itself is therefore the difference vector, and the derivative of its squared length is 2 *
    // (point . der).
    if (GK_EvBezier(c->dim, c->is_rat, c->order, c->cv, 0.0, 1.0, t, 1, out) != 0) return -1;
    *f = GK_LengthSquared(c->dim, c->point);
    *df = 2.0 * GK_DotProduct(c->dim, c->point, c->der);
    return (*f <= c->stop2) ? 1 : 0;
}

int GK_CubicBezierDistanceEval(void* context, double t, double* f, double* df)
{
    GK_CUBIC_DISTANCE* c = static_cast<GK_CUBIC_DISTANCE*>(context);
    GK_EvCubicBezier(c->dim, c->P0, c->P1, c->P2, c->P3, t, c->point, c->der);
    double ff = 0.0, dd = 0.0;
    for (int i = 0; i < c->dim; ++i) {
        // Unlike the general evaluator, this one keeps the target separate and subtracts it here,
        // so the caller's control points need no shifted copy.
        const double e = c->point[i] - c->P[i];
        ff += e * e;
        dd += e * c->der[i];
    }
    *f = ff;
    *df = 2.0 * dd;
    return (ff <= c->stop2) ? 1 : 0;
}

// ------------------------------------------------------------ minimisers
namespace {

// The cubic distance for the closest-point search, with the control points
// and target copied in and the dimension fixed.  Same arithmetic, in the
// same order, as GK_EvCubicBezier followed by GK_CubicBezierDistanceEval, so
// the search takes the same steps to the same answer.  The ends are kept:
// the bracketing evaluates them again right after the search has.
struct CubicFast {
    double c[4][3];
    double p[3];
    double stop2;
    // Meaningful only once ends is true; cubic_closest_search fills all six together.
    double t0, f0, d0, t1, f1, d1;
    bool ends;
};

template <int D> int cubic_fast_eval(void* context, double t, double* f, double* df)
{
    CubicFast* c = static_cast<CubicFast*>(context);
    if (c->ends) {
        // Exact comparison is enough, because the bracketing gets the same t0 and t1 the values
        // were stored under. Any other parameter is simply computed.
        if (t == c->t0) {
            *f = c->f0;
            *df = c->d0;
            return (c->f0 <= c->stop2) ? 1 : 0;
        }
        if (t == c->t1) {
            *f = c->f1;
            *df = c->d1;
            return (c->f1 <= c->stop2) ? 1 : 0;
        }
    }
    const double* P0 = c->c[0];
    const double* P1 = c->c[1];
    const double* P2 = c->c[2];
    const double* P3 = c->c[3];
    double pt[D], der[D];
    if (t == 0.0) {
        for (int i = 0; i < D; ++i) {
            pt[i] = P0[i];
            der[i] = 3.0 * (P1[i] - P0[i]);
        }
    } else if (t == 1.0) {
        for (int i = 0; i < D; ++i) {
            pt[i] = P3[i];
            der[i] = 3.0 * (P3[i] - P2[i]);
        }
    } else if (t == 0.5) {
        // Closed forms at the middle. CVs 0, 1, 2, 3 give the point (0 + 3 + 6 + 3) / 8 = 1.5 and
        // the derivative 0.75 * (3 + 2 - 1 - 0) = 3.
        for (int i = 0; i < D; ++i) {
            pt[i] = (P0[i] + 3.0 * P1[i] + 3.0 * P2[i] + P3[i]) / 8.0;
            der[i] = 0.75 * (P3[i] + P2[i] - P1[i] - P0[i]);
        }
    } else {
        const double s = 1.0 - t;
        for (int i = 0; i < D; ++i) {
            // de Casteljau's scheme: E is the middle blend shared by both halves, L and R are the
            // last two points before the final blend, and three times their difference is the
            // derivative.
            const double E = s * P1[i] + t * P2[i];
            const double R = t * (s * P2[i] + t * P3[i]) + s * E;
            const double L = s * (s * P0[i] + t * P1[i]) + t * E;
            pt[i] = s * L + t * R;
            der[i] = 3.0 * (R - L);
        }
    }
    double ff = 0.0, dd = 0.0;
    for (int i = 0; i < D; ++i) {
        const double e = pt[i] - c->p[i];
        ff += e * e;
        dd += e * der[i];
    }
    *f = ff;
    *df = 2.0 * dd;
    return (ff <= c->stop2) ? 1 : 0;
}

// The search itself: the ends, then a bracket and Brent's method.  eval is
// called as eval(t, &f, &df); ends, when given, is the evaluator's record
// and keeps the end values.
template <class Eval>
int cubic_closest_search(Eval&& eval, CubicFast* ends, double t0, double t1, double tolerance,
                         int max_iterations, double* t)
{
    double f0, d0, f1, d1;
    int rc = eval(t0, &f0, &d0);
    // An end that is already within the stop distance ends the search. Negative results need no
    // test here, since both cubic evaluators return only 0 or 1.
    if (rc > 0) {
        *t = t0;
        return 0;
    }
    rc = eval(t1, &f1, &d1);
    if (rc > 0) {
        *t = t1;
        return 0;
    }
    if (ends) {
        ends->t0 = t0;
        ends->f0 = f0;
        ends->d0 = d0;
        ends->t1 = t1;
        ends->f1 = f1;
        ends->d1 = d1;
        ends->ends = true;
    }
    // The start value becomes the middle of the first bracket, which is why the caller insists on
    // t0 < *t < t1.
    double lo = t0, mid = *t, hi = t1;
    rc = gk_min::bracket_minimum(eval, max_iterations, &lo, &mid, &hi);
    if (rc < 0) return -1;
    // A positive result means the evaluator asked to stop, so mid is already close enough and
    // needs no refinement.
    if (rc > 0) {
        *t = mid;
        return 0;
    }
    double tt = mid;
    rc = gk_min::nr_dbrent(eval, lo, mid, hi, kTwoToMinus52, 0.5 * tolerance, max_iterations, &tt);
    if (rc < 0) {
        GK_ERROR("GK_NRdbrent() evaluator error.");
        return -1;
    }
    *t = tt;
    return (rc == 1) ? 1 : 0;
}

}  // namespace

int GK_EvCubicBezierClosestPoint(int dim, const double* P0, const double* P1, const double* P2,
                                 const double* P3, double t0, double t1, const double* P,
                                 double stop_distance, double tolerance, int max_iterations,
                                 double* t)
{
    // Bad input is answered with -1 and no error report. The start must lie strictly inside the
    // interval; a NaN start fails the last test as well.
    if (t0 < 0.0 || t1 > 1.0 || t0 >= t1 || dim < 1 || !t || !(t0 < *t && *t < t1)) return -1;
    if (max_iterations < 5) max_iterations = 5;
    const double stop = stop_distance > 0.0 ? stop_distance : 0.0;
    if (dim <= 3) {
        CubicFast fast;
        const double* cv[4] = {P0, P1, P2, P3};
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < dim; ++i) fast.c[k][i] = cv[k][i];
        for (int i = 0; i < dim; ++i) fast.p[i] = P[i];
        fast.stop2 = stop * stop;
        fast.ends = false;
        // The evaluator inlined into the search: the same steps as through
        // a pointer.
        auto search = [&](auto dimension) {
            // The dimension arrives as a type, so it is a compile-time constant and the
            // evaluator's loops have fixed length.
            constexpr int D = decltype(dimension)::value;
            return cubic_closest_search(
                [&fast](double x, double* f, double* df) { return cubic_fast_eval<D>(&fast, x, f, df); },
                &fast, t0, t1, tolerance, max_iterations, t);
        };
        if (dim == 1) return search(std::integral_constant<int, 1>{});
        if (dim == 2) return search(std::integral_constant<int, 2>{});
        return search(std::integral_constant<int, 3>{});
    }
    // One block holds the point in its first half and the derivative in its second. Higher
    // dimensions take the evaluator with a run-time dimension and keep no record of the ends.
    GkScratch<24> scratch(2 * static_cast<std::size_t>(dim));
    if (!scratch.ok()) return -1;
    GK_CUBIC_DISTANCE ctx = {
        dim, P0, P1, P2, P3, P, stop * stop, scratch.get(), scratch.get() + dim};
    return cubic_closest_search(
        [&ctx](double x, double* f, double* df) { return GK_CubicBezierDistanceEval(&ctx, x, f, df); },
        nullptr, t0, t1, tolerance, max_iterations, t);
}

int GK_MinimizeBezierDistance(int dim, int is_rat, int order, const double* cv, double t0,
                              double t1, double stop_distance, double tolerance, double* t)
{
    if (t1 < t0) {
        const double x = t0;
        t0 = t1;
        t1 = x;
    }
    *t = clamp(*t, t0, t1);
    const double stop = stop_distance > 0.0 ? stop_distance : 0.0;
    double e = tolerance;
    const double L = t1 - t0;
    // The tolerance is raised to what doubles can resolve over the interval. If it already covers
    // the whole interval, an empty one included, the clamped start is answer enough.
    if (L * kTwoToMinus52 > e)
        e = L * kTwoToMinus52;
    else if (e >= L)
        return 0;
    // n is the number of halvings that take L down to e, and the iteration budget grows with it. L
    // = 1 with the tolerance 7.450580707947302e-9 used below gives n = 26 and a budget of 36.
    const int n = static_cast<int>(std::floor(std::log2(L / e)));
    const int budget = (n <= 19) ? 30 : (n < 91) ? n + 10 : 100;

    GkScratch<16> scratch(2 * static_cast<std::size_t>(dim));
    if (!scratch.ok()) return -1;
    GK_BEZIER_DISTANCE ctx = {
        dim, is_rat, order, cv, stop * stop, scratch.get(), scratch.get() + dim};
    double f0 = 0.0, d0 = 0.0, f1 = 0.0, d1 = 0.0, ft = 0.0, dt = 0.0;
    const int r0 = GK_BezierDistanceEval(&ctx, t0, &f0, &d0);
    const int r1 = GK_BezierDistanceEval(&ctx, t1, &f1, &d1);
    if (r0 < 0 || r1 < 0) return -1;
    const bool inside = t0 < *t && *t < t1;
    int rt = 0;
    if (inside) {
        rt = GK_BezierDistanceEval(&ctx, *t, &ft, &dt);
        if (rt < 0) return -1;
    }
    // An end wins outright only if no other sample is lower and the distance rises on entering the
    // interval, or the evaluator asked to stop there. A zero derivative is not enough, so the
    // search goes on in that case.
    if (f0 <= f1 && (!inside || f0 <= ft) && (d0 > 0.0 || r0 > 0)) {
        *t = t0;
        return 0;
    }
    if (f1 <= f0 && (!inside || f1 <= ft) && (d1 < 0.0 || r1 > 0)) {
        *t = t1;
        return 0;
    }
    if (inside && ft <= f0 && ft <= f1 && rt > 0) return 0;

    double start = *t;
    // Bracketing needs an interior start, so one sitting on an end is moved in by 1/64 of the
    // interval: on [0, 1] it becomes 1/64 or 63/64.
    if (start == t0)
        start = (63.0 * t0 + t1) / 64.0;
    else if (start == t1)
        start = (t0 + 63.0 * t1) / 64.0;
    // On a very narrow interval the weighted mean can round back onto an end; the midpoint is the
    // last resort.
    if (!(t0 < start && start < t1)) start = 0.5 * (t0 + t1);
    double lo = t0, mid = start, hi = t1;
    int rc = GK_BracketMinimum(GK_BezierDistanceEval, &ctx, budget, &lo, &mid, &hi);
    if (rc < 0) {
        *t = 0.5 * (t0 + t1);
        return -1;
    }
    if (rc == 0) {
        double tt = mid;
        rc = GK_NRdbrent(GK_BezierDistanceEval, &ctx, lo, mid, hi, kTwoToMinus52, e, budget, &tt);
        if (rc < 0) {
            GK_ERROR("evaluator error");
            return -1;
        }
        *t = tt;
        // The best parameter is stored even without convergence. bezier_closest_point takes codes
        // 2 and 3 as unsettled and turns to the tree search.
        if (rc == 2) {
            GK_WARNING("GK_NRdbrent() didn't converge.");
            return 2;
        }
        return 0;
    }
    // The evaluator asked to stop while bracketing: answer the lowest of the
    // ends and the current point.
    double fm, dm;
    const int s0 = GK_BezierDistanceEval(&ctx, t0, &f0, &d0);
    const int s1 = GK_BezierDistanceEval(&ctx, t1, &f1, &d1);
    const int sm = GK_BezierDistanceEval(&ctx, mid, &fm, &dm);
    if (s0 < 0 || s1 < 0 || sm < 0) return -1;
    double best = mid, fb = fm;
    int stopped = sm;
    if (f0 < fb) {
        best = t0;
        fb = f0;
        stopped = s0;
    }
    if (f1 < fb) {
        best = t1;
        fb = f1;
        stopped = s1;
    }
    *t = best;
    // 3 marks a doubtful answer: the bracket is still wider than e and the chosen point did not
    // itself ask to stop.
    return (hi - lo > e && stopped <= 0) ? 3 : 0;
}

// ------------------------------------------------------------ Bezier spans
int GK_ClipTreeInterval(double a, double b, double t0, double t1, double* s0, double* s1, double* s)
{
    // The results are -1 for no overlap, 0 for an interval worth searching, and 1 for an overlap
    // so small that the single value s stands for it.
    if (t1 < a || t0 > b) return -1;
    const double len = b - a;
    // Maps the limits to fractions of [a, b]. For a = 2, b = 4 and limits 3 and 10 this gives 0.5
    // and 1, with s = 0.75. If a equals b, any overlap has t0 <= a and t1 >= b, so the zero length
    // is never divided by.
    double u0 = (t0 <= a) ? 0.0 : (t0 - a) / len;
    double u1 = (t1 >= b) ? 1.0 : (t1 - a) / len;
    *s0 = u0;
    *s1 = u1;
    const double hi_edge = 0.9999999850988388;
    if (u1 <= GK_SQRT_EPSILON) {
        *s = 0.0;
        return 1;
    }
    if (u0 >= hi_edge) {
        *s = 1.0;
        return 1;
    }
    if (u1 - u0 <= GK_SQRT_EPSILON) {
        *s = 0.5 * (u0 + u1);
        return 1;
    }
    // Limits within rounding of an end are snapped onto it, so a leaf is searched right up to its
    // boundary instead of leaving a sliver out.
    if (u0 <= GK_SQRT_EPSILON) u0 = 0.0;
    if (u1 >= hi_edge) u1 = 1.0;
    *s0 = u0;
    *s1 = u1;
    *s = 0.5 * (u0 + u1);
    return 0;
}

int GK_SearchBezierTreeClosestPoint(GK_TREE_SEARCH* search, GK_TREE_BOX* node)
{
    if (!node) return 0;
    const int dim = search->dim, is_rat = search->is_rat, order = search->order;
    if (node->type == GK_TREE_SEGMENT_LEAF || node->type == GK_TREE_SPAN_LEAF) {
        const bool span_leaf = node->type == GK_TREE_SPAN_LEAF;
        // The type tag decides which structure the box belongs to, so it must be checked before
        // these casts.
        GK_TREE_SPAN* sl = span_leaf ? reinterpret_cast<GK_TREE_SPAN*>(node) : nullptr;
        GK_TREE_SEGMENT* gl = span_leaf ? nullptr : reinterpret_cast<GK_TREE_SEGMENT*>(node);
        const double a = span_leaf ? sl->t0 : gl->t0;
        const double b = span_leaf ? sl->t1 : gl->t1;
        const double* cv = span_leaf ? sl->cv : gl->cv;
        double s0 = 0.0, s1 = 1.0, s = 0.5;
        int rc = GK_ClipTreeInterval(a, b, search->t0, search->t1, &s0, &s1, &s);
        if (rc < 0) return 0;
        if (rc == 0) {
            if (span_leaf && order > 2) {
                // A span gets its own Bezier tree the first time a search reaches it, and later
                // searches reuse it through data. The leaf's box is replaced by the new tree's
                // box, so a search may modify the tree it walks.
                if (!sl->data) {
                    GK_BEZIER_TREE* bt = nullptr;
                    rc = GK_NewBezierTree(dim, is_rat, order, cv, 0, &bt);
                    if (rc != 0) return rc;
                    sl->data = bt;
                    std::memcpy(sl->box.min, bt->box.min, sizeof sl->box.min);
                    std::memcpy(sl->box.max, bt->box.max, sizeof sl->box.max);
                }
                rc = bezier_closest_point(2, dim, is_rat, order, sl->data, s0, s1, search->P, &s,
                                          search->depth);
            } else {
                // Segments and straight spans are handed to the local method with the current
                // depth, so a leaf that fails to settle can start a nested tree search until the
                // limit is reached.
                rc = bezier_closest_point(0, dim, is_rat, order, cv, s0, s1, search->P, &s,
                                          search->depth);
            }
            if (rc < 0) return rc;
        }
        // s is a fraction of the leaf's interval and is mapped back to the curve's parameter. The
        // clamp removes rounding and the small overshoot that snapping can cause.
        const double g = clamp(a + s * (b - a), search->t0, search->t1);
        double pt[3];
        double* out[1] = {pt};
        // The distance is measured on the whole curve when it is known, so that it belongs to the
        // parameter being recorded. Without it the leaf's own CVs are evaluated at the local s.
        if (search->nurb)
            rc = GK_EvNurb(search->nurb, span_leaf ? sl->span : 0, g, 0, 1, out);
        else if (search->bez_cv)
            rc = GK_EvBezier(dim, is_rat, order, search->bez_cv, 0.0, 1.0, g, 0, out);
        else
            rc = GK_EvBezier(dim, is_rat, order, cv, 0.0, 1.0, s, 0, out);
        if (rc < 0) return rc;
        const double d = GK_Distance(dim, pt, search->P);
        // The first leaf reached replaces the caller's starting guess whatever its distance; after
        // that only a strictly nearer point does, so ties keep the earlier one.
        if (!search->found || d < search->best_d) {
            search->best_t = g;
            search->best_d = d;
            search->found = 1;
        }
        return 0;
    }
    // Nothing can improve on a distance of zero, so the remaining branches are dropped.
    if (search->found && !(search->best_d > 0.0)) return 0;
    GK_TREE_NODE* inner = reinterpret_cast<GK_TREE_NODE*>(node);
    GK_TREE_BOX* child[2] = {inner->left, inner->right};
    if (!child[0] && !child[1]) return 0;
    double bound[2];
    for (int k = 0; k < 2; ++k) {
        if (child[k]) {
            double near = 0.0;
            // All three coordinates take part; those beyond dim stay 0 in search->P because the
            // search structure starts zeroed.
            GK_DistanceToBox(3, search->P, child[k]->min, child[k]->max, &near, nullptr);
            bound[k] = near;
        } else {
            // A missing child gets a bound above the best distance, which puts the existing one
            // first.
            bound[k] = 2.0 * std::fabs(search->best_d) + 1.0;
        }
    }
    const int first = (bound[1] < bound[0]) ? 1 : 0;
    for (int k = 0; k < 2; ++k) {
        const int c = (k == 0) ? first : 1 - first;
        if (!child[c]) continue;
        // Tested again for each child because the first may have lowered best_d: with bounds 1 and
        // 3, a point found at distance 2 in the first child rules out the second.
        if (search->found && !(bound[c] < search->best_d)) continue;
        const int rc = GK_SearchBezierTreeClosestPoint(search, child[c]);
        if (rc < 0) return rc;
    }
    return 0;
}

int GK_EvBezierClosestPoint(int method, int dim, int is_rat, int order, const void* pBez, double t0,
                            double t1, const double* P, double* t)
{
    return bezier_closest_point(method, dim, is_rat, order, pBez, t0, t1, P, t, 0);
}

namespace {

int bezier_closest_point(int method, int dim, int is_rat, int order, const void* pBez, double t0,
                         double t1, const double* P, double* t, int depth)
{
    if (dim < 1 || is_rat < 0 || is_rat > 1 || order < 2 || !pBez || !t)
        return GK_ILLEGAL("dim < 1 || is_rat < 0 || is_rat > 1 || order < 2 || !pBez || !t");
    if (!std::isfinite(t0) || !std::isfinite(t1))
        return GK_ILLEGAL("!isfinite(t0) || !isfinite(t1)");
    if (t0 > t1) return GK_ILLEGAL("t0 > t1");
    if (!P || method < 0 || method > 2) return GK_ILLEGAL("!P || method < 0 || method > 2");
    // The trees are built in three dimensions; the local methods take any.
    if (dim > 3 && (method == 2 || (method == 1 && order > 2))) return GK_ILLEGAL("dim > 3");
    if (!all_finite(dim, P)) return GK_ILLEGAL("!isfinite(P[i])");
    if (t0 < 0.0) t0 = 0.0;
    if (t1 > 1.0) t1 = 1.0;
    if (t0 >= t1) {
        *t = (t0 > t1) ? t1 : t0;
        return 0;
    }
    *t = (method == 0 && std::isfinite(*t)) ? clamp(*t, t0, t1) : 0.5 * (t0 + t1);
    const int cvdim = dim + is_rat;

    // A straight segment is solved directly: the foot on the infinite line, then a clamp. Distance
    // along a line has a single minimum, so the clamped parameter is the nearest within the
    // limits.
    if (order == 2 && method != 2) {
        const double* cv = static_cast<const double*>(pBez);
        GkScratch<16> ends(2 * static_cast<std::size_t>(dim));
        if (!ends.ok()) return GK_OUT_OF_MEMORY;
        double* E0 = ends.get();
        double* E1 = E0 + dim;
        double w0 = 1.0, w1 = 1.0;
        if (is_rat) {
            w0 = cv[dim];
            w1 = cv[cvdim + dim];
            if (w0 == 0.0 || w1 == 0.0) return -1;
        }
        for (int i = 0; i < dim; ++i) {
            E0[i] = cv[i] / w0;
            E1[i] = cv[cvdim + i] / w1;
        }
        double u = 0.5;
        GK_ClosestPointOnLine(dim, E0, E1, P, &u);
        double s = u;
        if (is_rat) {
            // u is a fraction of the Euclidean segment, while the curve's parameter also depends
            // on the weights. With w0 = 2, w1 = 1 and u = 0.5, r = 2 and s = 1 / 1.5 = 2/3, where
            // the curve passes through the midpoint.
            const double r = w0 / w1;
            if (!(r > 0.0)) return -1;
            s = r * u / ((r - 1.0) * u + 1.0);
        }
        *t = clamp(s, t0, t1);
        return 0;
    }

    if (method == 0) {
        const double* cv = static_cast<const double*>(pBez);
        GkScratch<24> shifted(static_cast<std::size_t>(order) * cvdim);
        if (!shifted.ok()) return GK_OUT_OF_MEMORY;
        for (int j = 0; j < order; ++j) {
            const double* src = cv + static_cast<std::size_t>(j) * cvdim;
            double* dst = shifted.get() + static_cast<std::size_t>(j) * cvdim;
            const double w = is_rat ? src[dim] : 1.0;
            // A homogeneous coordinate already carries its weight, so P must be scaled by it. For
            // the CV (10, 2) and P = 3 the result is 4, and 4 / 2 = 2 equals 5 - 3.
            for (int i = 0; i < dim; ++i) dst[i] = src[i] - P[i] * w;
            if (is_rat) dst[dim] = w;
        }
        const int rc = GK_MinimizeBezierDistance(dim, is_rat, order, shifted.get(), t0, t1, 0.0,
                                                 7.450580707947302e-9, t);
        if (rc == 0 || rc == 1) return 0;
        // At the depth limit an unsettled descent is accepted as it is, and only an evaluator
        // failure is still reported.
        if (depth >= kMaxTreeDescents) {
            if (rc < 0) return -1;
            *t = clamp(*t, t0, t1);
            return 0;
        }
    }

    if (dim > 3) return GK_ILLEGAL("dim > 3");
    GK_BEZIER_TREE* tree = nullptr;
    // With method 2 pBez is a tree owned by the caller; otherwise one is built here and released
    // before returning.
    if (method == 2) {
        tree = const_cast<GK_BEZIER_TREE*>(static_cast<const GK_BEZIER_TREE*>(pBez));
    } else {
        const int rc =
            GK_NewBezierTree(dim, is_rat, order, static_cast<const double*>(pBez), 0, &tree);
        if (rc != 0) return rc;
    }
    GK_TREE_SEARCH search = {};
    search.t0 = t0;
    search.t1 = t1;
    search.dim = dim;
    search.is_rat = is_rat;
    search.order = order;
    for (int i = 0; i < dim; ++i) search.P[i] = P[i];
    // With method 2 there are no CVs of the whole curve to hand over, so the leaves evaluate their
    // own.
    search.bez_cv = (method == 2) ? nullptr : static_cast<const double*>(pBez);
    // Only a search that took over from a failed local descent adds a level. Starting from depth
    // 0, leaves run at 1, and a leaf whose descent fails searches at 2, up to the limit.
    search.depth = depth + (method == 0 ? 1 : 0);
    // The first leaf: down the left edge from the root.
    const GK_TREE_BOX* n = &tree->box;
    while (n->type == GK_TREE_INNER) n = reinterpret_cast<const GK_TREE_NODE*>(n)->left;
    double p0[3];
    first_point(dim, is_rat, reinterpret_cast<const GK_TREE_SEGMENT*>(n)->cv, p0);
    // This first guess survives only if no leaf overlaps [t0, t1], since found is still 0.
    search.best_t = t0;
    search.best_d = GK_Distance(dim, p0, P);
    const int rc = GK_SearchBezierTreeClosestPoint(&search, &tree->box);
    *t = search.best_t;
    if (method != 2) gk_free(tree);
    return rc < 0 ? rc : 0;
}

}  // namespace

// ------------------------------------------------------------ NURBS curves
int GK_EvNurbClosestPoint(int method, const void* pNurb, double t0, double t1, const double* pPoint,
                          double* t)
{
    return GK_EvNurbTreeClosestPoint(method, pNurb, t0, t1, pPoint, t, 0);
}

int GK_EvNurbTreeClosestPoint(int method, const void* pNurb, double t0, double t1,
                              const double* pPoint, double* t, int /*control*/)
{
    if (!pNurb || t0 > t1 || !pPoint || !t || method < 0 || method > 2)
        return GK_ILLEGAL("!pNurb || t0 > t1 || !pPoint || !t || method < 0 || method > 2");
    if (!std::isfinite(t0) || !std::isfinite(t1))
        return GK_ILLEGAL("!isfinite(t0) || !isfinite(t1)");
    GK_NURB_TREE* tree = nullptr;
    const GK_NURB* nurb;
    if (method == 2) {
        // Method 2 receives a GK_NURB_TREE instead of a curve and reads the curve from it; the
        // caller keeps ownership.
        tree = const_cast<GK_NURB_TREE*>(static_cast<const GK_NURB_TREE*>(pNurb));
        nurb = tree->nurb;
    } else {
        nurb = static_cast<const GK_NURB*>(pNurb);
    }
    if (!nurb_is_valid(nurb))
        return GK_ILLEGAL(
            "!pNurb||!pNurb->knot||!pNurb->cv||pNurb->dim<1||pNurb->is_rat<0||pNurb->is_rat>1 "
            "||pNurb->order<2||pNurb->cv_count<pNurb->order"
            "||!GK_AreKnotsFinite(pNurb->order,pNurb->cv_count,pNurb->knot)");
    const int order = nurb->order, dim = nurb->dim, is_rat = nurb->is_rat, cvdim = dim + is_rat;
    if (!all_finite(dim, pPoint)) return GK_ILLEGAL("!isfinite(pPoint[i])");
    // The curve's domain runs from knot[order-2] to knot[cv_count-1]. For order 4 and 4 CVs that
    // is knot[2] to knot[3], a single span.
    const double a = nurb->knot[order - 2], b = nurb->knot[nurb->cv_count - 1];
    if (t0 < a) t0 = a;
    if (t1 > b) t1 = b;
    // Limits that miss the domain altogether cross over after clipping and are rejected.
    if (t0 > t1) return GK_ILLEGAL("t0 > t1");

    if (method != 0) {
        *t = 0.5 * (t0 + t1);
        if (t0 == t1) return 0;
        if (method == 1) {
            const int rc = GK_NewNurbTree(nurb, &tree);
            if (rc != 0) return rc;
        }
        GK_TREE_SEARCH search = {};
        search.t0 = t0;
        search.t1 = t1;
        search.dim = dim;
        search.is_rat = is_rat;
        search.order = order;
        for (int i = 0; i < dim && i < 3; ++i) search.P[i] = pPoint[i];
        search.nurb = nurb;
        double p0[3];
        int rc = GK_EvNurbPoint(nurb, 0, t0, p0);
        if (rc >= 0) {
            search.best_t = t0;
            search.best_d = GK_Distance(dim, p0, pPoint);
            rc = GK_SearchBezierTreeClosestPoint(&search, &tree->node.box);
            *t = search.best_t;
        }
        // Only a tree built in this call is freed, on success and on failure alike.
        if (method == 1) GK_FreeNurbTree(&tree);
        return rc < 0 ? rc : 0;
    }

    *t = std::isfinite(*t) ? clamp(*t, t0, t1) : 0.5 * (t0 + t1);
    if (t0 == t1) return 0;
    int span = 0;
    GK_GetKnotSpan(order, nurb->cv_count, nurb->knot, *t, 1, 0, &span);
    GkScratch<24> work(static_cast<std::size_t>(order) * cvdim);
    if (!work.ok()) return GK_OUT_OF_MEMORY;
    // Once set, the direction never reverses. Without it, a minimum at a shared knot would send
    // the walk back and forth between the two spans.
    int direction = 0;  // +1 walking forward, -1 backward
    const int last = nurb->cv_count - order;
    for (;;) {
        if (t0 >= t1) {
            *t = t0;
            return 0;
        }
        const double* k = nurb->knot + span;
        const double ka = k[order - 2], kb = k[order - 1];
        // The conversion to Bezier form overwrites its CVs, so it works on a copy and the curve
        // stays unchanged.
        std::memcpy(work.get(), nurb->cv + static_cast<std::size_t>(span) * cvdim,
                    static_cast<std::size_t>(order) * cvdim * sizeof(double));
        if (GK_ConvertSpanToBezier(cvdim, order, work.get(), k, ka, kb) != 0) return -1;
        const double L = kb - ka;
        // The limits are expressed as fractions of this span, and clamping keeps the parts that
        // lie outside it from being searched.
        const double s0 = clamp((t0 - ka) / L, 0.0, 1.0), s1 = clamp((t1 - ka) / L, 0.0, 1.0);
        double s = clamp((*t - ka) / L, 0.0, 1.0);
        const int rc =
            GK_EvBezierClosestPoint(0, dim, is_rat, order, work.get(), s0, s1, pPoint, &s);
        if (rc < 0) return rc;
        // A minimum exactly at the span's start may continue into the span before it, provided the
        // limits reach that far and the walk has not been going forwards.
        if (s == 0.0 && ka > t0 && direction <= 0) {
            int prev = span - 1;
            // Repeated knots make empty spans, which are skipped. For order 4 and knots
            // 0,0,0,1,1,2,2,2, span 1 runs from 1 to 1, so the walk goes from span 2 straight to
            // span 0.
            while (prev >= 0 && !(nurb->knot[prev + order - 2] < nurb->knot[prev + order - 1]))
                --prev;
            if (prev >= 0) {
                // The searched part is cut off at the shared knot and the next descent starts
                // there. Each step shrinks the interval and changes the span in one direction, so
                // the loop ends.
                t1 = ka;
                *t = ka;
                span = prev;
                direction = -1;
                continue;
            }
        }
        // The mirror case: a minimum at the span's end moves on to the next non-empty span, with
        // t0 raised to the shared knot.
        if (s == 1.0 && kb < t1 && direction >= 0) {
            int next = span + 1;
            while (next <= last && !(nurb->knot[next + order - 2] < nurb->knot[next + order - 1]))
                ++next;
            if (next <= last) {
                t0 = kb;
                *t = kb;
                span = next;
                direction = 1;
                continue;
            }
        }
        *t = clamp(ka + s * (kb - ka), t0, t1);
        return 0;
    }
}
