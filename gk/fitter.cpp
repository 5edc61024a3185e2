// fitter.cpp - the recursive cubic fitter and the curve refits built on it.
//
// Each call fits one cubic Bezier span to the ends of its interval (end
// points and tangents; Hermite legs when the parameters are to be kept),
// checks it by closest points at the interval's seven inner parameters and
// any extra ones, and halves the interval where the check fails.  Accepted
// spans are appended to one growing cubic with double inner knots; without
// kept parameters the new knot step is chosen so the joint divides the two
// neighbouring legs in the ratio of the knot steps, which makes it C1.
#include "gk/fitter.h"

#include <cmath>
#include <cstring>

#include "gk/arc_length.h"
#include "gk/bez.h"
#include "gk/bez_clp.h"
#include "gk/bez_ev.h"
#include "gk/cubic_foot.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/gkmath.h"
#include "gk/knot.h"
#include "gk/nurb.h"
#include "gk/nurb_ev.h"
#include "gk/nurb_op.h"
#include "gk/nurb_srf.h"
#include "gk/scratch.h"

namespace {

// The largest fraction of a quarter an extra check may sit at.
constexpr double kMaxCheckFraction = 0.9999999850988388;

// The point passes when its distance to the target is at most the tolerance, so equality is
// accepted. A test supplied in the record replaces the distance rule altogether; the family fit
// uses this to judge its curves one by one.
bool out_of_tolerance(const GK_FIT* fit, const double* target, const double* point)
{
    if (fit->out_of_tolerance) return fit->out_of_tolerance(fit->user_data, target, point) != 0;
    const double t2 = fit->tolerance * fit->tolerance;
    // The plain sum of squares is within a few units in the last place of
    // the square of the overflow-safe distance: away from the tolerance (and
    // from underflow) it decides alike for a fraction of the work.
    if (t2 >= 1e-280 && t2 <= 1e280) {
        // Only squares within one part in 1e9 of t2 fall through to the slower distance below.
        // With tolerance 0.01, t2 is 1e-4: a sum of 0.9e-4 passes here and one of 1.1e-4 fails
        // here.
        const double s = GK_DistanceSquared(fit->dim, target, point);
        if (s < (1.0 - 1e-9) * t2) return false;
        if (s > (1.0 + 1e-9) * t2) return true;
    }
    const double d = GK_Distance(fit->dim, target, point);
    return d * d > t2;
}

// The parameter s of the point R of the span CV0..CV3 nearest target in
// [lo, hi], starting from s: Newton's steps first, taken when they reach a
// point the tolerance test accepts or settle at a minimum of the distance;
// otherwise the bracketed search from s with relative tolerance rel.  The
// search's code (0 when no search ran).
int span_foot(GK_FIT* fit, const double* CV0, const double* CV1, const double* CV2, const double* CV3,
              double lo, double hi, const double* target, double rel, double* s, double* R)
{
    const int dim = fit->dim;
    // Newton works on a copy, so when its result is refused the bracketed search still starts from
    // the caller's s.
    double x = *s;
    const int found =
        gk_foot::newton_foot(dim, CV0, CV1, CV2, CV3, lo, hi, target, fit->tolerance * fit->tolerance, &x);
    if (found >= 0) {
        GK_EvCubicBezier(dim, CV0, CV1, CV2, CV3, x, R, nullptr);
        // A found of 0 is taken as it stands. Other non-negative results must pass the fit's own
        // test, which may be a callback that newton_foot, given only the squared tolerance, knows
        // nothing about.
        if (found == 0 || !out_of_tolerance(fit, target, R)) {
            *s = x;
            return 0;
        }
    }
    const int rc = GK_EvCubicBezierClosestPoint(dim, CV0, CV1, CV2, CV3, lo, hi, target,
                                                fit->tolerance, rel, 40, s);
    // After a failed search R is not evaluated at s, so callers must look at the code before they
    // use R.
    if (rc >= 0) GK_EvCubicBezier(dim, CV0, CV1, CV2, CV3, *s, R, nullptr);
    return rc;
}

// U = V / |V|, or zero when V is zero.
void unit(int dim, const double* V, double* U)
{
    const double l = GK_VectorLength(dim, V);
    for (int i = 0; i < dim; ++i) U[i] = l > 0.0 ? V[i] / l : 0.0;
}

// Grows the result arrays for one more span.  A failed growth keeps what
// the record holds (a block that did move is kept in the record).
int grow(GK_FIT* fit)
{
    // A further span adds two control points and the first one adds four, so room for three more
    // covers an append; an empty record with no capacity always allocates here.
    if (fit->capacity >= fit->cv_count + 3) return GK_SUCCESS;
    const int capacity = fit->cv_count + 24;
    double* cv = static_cast<double*>(
        gk_realloc(fit->cv, static_cast<std::size_t>(capacity) * fit->dim * sizeof(double)));
    if (!cv) return GK_OUT_OF_MEMORY;
    // Stored at once, because gk_realloc may have moved the block and the old pointer would then
    // be dead even if the knot growth below fails.
    fit->cv = cv;
    double* knot = static_cast<double*>(
        gk_realloc(fit->knot, static_cast<std::size_t>(capacity + 3) * sizeof(double)));
    if (!knot) return GK_OUT_OF_MEMORY;
    fit->knot = knot;
    // Raised only when both blocks have grown. After a failed knot growth the old, smaller
    // capacity stands and the next call tries again.
    fit->capacity = capacity;
    return GK_SUCCESS;
}

// Appends the span P0, C1, C2, P1 over fit->t; code is the span's code.
int append_span(GK_FIT* fit, const double* P0, const double* C1, const double* C2,
                const double* P1, int code)
{
    if (grow(fit) != GK_SUCCESS) return GK_OUT_OF_MEMORY;
    const int dim = fit->dim;
    const std::size_t bytes = dim * sizeof(double);
    double* cv = fit->cv;
    double* knot = fit->knot;
    // The first span is stored whole: four control points and six knots, t[0] three times and then
    // t[8] three times. An order 4 curve here has cv_count + 2 knots, a count the code below
    // relies on.
    if (fit->cv_count == 0) {
        std::memcpy(cv, P0, bytes);
        std::memcpy(cv + dim, C1, bytes);
        std::memcpy(cv + 2 * dim, C2, bytes);
        std::memcpy(cv + 3 * dim, P1, bytes);
        for (int i = 0; i < 3; ++i) {
            knot[i] = fit->t[0];
            knot[3 + i] = fit->t[8];
        }
        fit->cv_count = 4;
        return code;
    }
    const int n = fit->cv_count, nk = n + 2;
    // At this point the last three knots are equal, so knot[nk - 4] is where the previous span
    // starts and the difference used below is that span's knot step.
    const double previous_end = knot[nk - 1];
    double e = fit->t[8];
    if (!fit->use_parameters) {
        // The previous span's last leg, from its second inner control point to its end point. This
        // must be read before the memcpy below overwrites the end point.
        const double leg = GK_Distance(dim, cv + (n - 2) * dim, cv + (n - 1) * dim);
        // Solves new step / old step = new leg / old leg. With an old step of 2, an old leg of 1
        // and a new leg of 3 the new step is 6. A zero leg on either side gives zero, infinity or
        // NaN, and the test below turns each of these into a step of 1 and code -4; the span is
        // appended all the same.
        const double L = (previous_end - knot[nk - 4]) * GK_Distance(dim, C1, P0) / leg;
        if (L > 0.0 && std::isfinite(L)) {
            e = previous_end + L;
        } else {
            e = previous_end + 1.0;
            GK_ERROR("GK_CubicNurbFitter: zero length span - changing to 1");
            code = -4;
        }
    }
    // C1 replaces the stored joint point, which is not lost: with a double knot there the curve
    // passes through the point dividing the two neighbouring legs in the ratio of the knot steps.
    // Four control points thus become six, not eight.
    std::memcpy(cv + (n - 1) * dim, C1, bytes);
    std::memcpy(cv + n * dim, C2, bytes);
    std::memcpy(cv + (n + 1) * dim, P1, bytes);
    // Rewrites only the last of the three old end knots and adds two more. The other two stay as
    // the double inner knot, as in a, a, a, b, b, b becoming a, a, a, b, b, e, e, e.
    knot[nk - 1] = knot[nk] = knot[nk + 1] = e;
    fit->cv_count = n + 2;
    return code;
}

// Level 0: trim the arrays and put the knots on [t[0], t[8]].
int finish(GK_FIT* fit, int code)
{
    if (fit->cv_count == 0) {
        GK_ERROR("GK_CubicNurbFitter: cv_count = 0");
        return code < GK_FAILURE ? code : -5;
    }
    const int n = fit->cv_count;
    if (fit->capacity > n) {
        // A refused shrink keeps the larger blocks, which serve as well.
        double* cv = static_cast<double*>(
            gk_realloc(fit->cv, static_cast<std::size_t>(n) * fit->dim * sizeof(double)));
        if (cv) fit->cv = cv;
        double* knot =
            static_cast<double*>(gk_realloc(fit->knot, static_cast<std::size_t>(n + 2) * sizeof(double)));
        if (knot) fit->knot = knot;
        if (cv && knot) fit->capacity = n;
    }
    // Steps chosen from leg lengths rarely add up to the requested interval. Mapping all knots
    // linearly keeps the ratios between steps, and with them the C1 joints.
    if (fit->knot[0] != fit->t[0] || fit->knot[n + 1] != fit->t[8])
        GK_SetKnotDomain(fit->t[0], fit->t[8], 4, n, fit->knot);
    return code;
}

}  // namespace

// Walks the seven inner parameters from coarse to fine and then the extra ones, stopping at the
// first point out of tolerance. Comparing with the closest point of the span, not with the point
// at the same parameter, lets the span run at a different speed from the curve.
int CheckFit(GK_FIT* fit, const double* const targets[5], const double* CV0, const double* CV1,
             const double* CV2, const double* CV3, double* Q, double* R)
{
    const int dim = fit->dim;
    const double* t = fit->t;
    // u[j] is the span parameter, in [0, 1], matched to the curve parameter t[j]; the ends are
    // matched to 0 and 1 from the start.
    double u[9] = {};
    u[8] = 1.0;
    // Each check searches between parameters found before it.
    static const int kFixed[7][3] = {{4, 0, 8}, {2, 0, 4}, {6, 4, 8}, {3, 2, 4},
                                     {5, 4, 6}, {1, 0, 2}, {7, 6, 8}};
    // Each row is the index to check and the two indices that bracket it. Index 4 is searched over
    // all of [0, 1]; if it lands at 0.6, index 2 is searched in [0, 0.6] and index 6 in [0.6, 1].
    // The matches therefore stay in order along the span, and the rows must keep an order in which
    // brackets are found before they are used.
    for (const auto& c : kFixed) {
        const int j = c[0];
        const double* target = targets[j / 2];
        // Even indices have their curve points ready in targets; only the odd ones cost an
        // evaluation, made into Q.
        if (j % 2) {
            if (fit->eval(fit->user_data, t[j], Q, nullptr) < 0) {
                GK_ERROR("CheckFit: eval or closest point failed");
                return -1;
            }
            target = Q;
        }
        const double lo = u[c[1]], hi = u[c[2]];
        double s = 0.5 * (lo + hi);
        // Neighbouring matches may coincide, which leaves no interval to search; the span is then
        // simply evaluated at that one parameter.
        if (!(lo < hi))
            GK_EvCubicBezier(dim, CV0, CV1, CV2, CV3, s, R, nullptr);
        else if (span_foot(fit, CV0, CV1, CV2, CV3, lo, hi, target, GK_SQRT_EPSILON, &s, R) < 0) {
            GK_ERROR("CheckFit: eval or closest point failed");
            return -1;
        }
        u[j] = s;
        if (out_of_tolerance(fit, target, R)) return 0;
    }
    if (fit->check_count <= 0 || !fit->check_t) return 1;

    const int n = fit->check_count;
    const double* ct = fit->check_t;
    // Extra checks within one percent of the interval from an end or a quarter point are skipped,
    // as those places are already covered. On [0, 1] a check at 0.505 is dropped because t[4] =
    // 0.5 has been tested.
    const double delta = (t[8] - t[0]) * 0.01;
    // The scan starts near t[0] and stops at t[8], so check_t must be in ascending order. A
    // negative index means that no entry precedes the interval, and the scan begins at the first.
    int i = GK_SearchKnots(ct, n, t[0]);
    if (i < 0) i = 0;
    for (; i < n; ++i) {
        const double tau = ct[i];
        if (tau >= t[8]) break;
        if (tau <= t[0] + delta || tau >= t[8] - delta) continue;
        // Of a run of equal values, such as a multiple knot, only the last is checked.
        if (i + 1 < n && ct[i + 1] == tau) continue;
        if (std::fabs(tau - t[2]) <= delta || std::fabs(tau - t[4]) <= delta ||
            std::fabs(tau - t[6]) <= delta)
            continue;
        // k is the quarter, from t[2k] to t[2k + 2], that holds tau. Its matched ends u[2k] and
        // u[2k + 2] then bracket the search.
        const int k = tau < t[2] - delta ? 0 : tau < t[4] - delta ? 1 : tau < t[6] - delta ? 2 : 3;
        const double a = t[2 * k], b = t[2 * k + 2];
        const double f = (tau - a) / (b - a);
        const double f_fixed = (t[2 * k + 1] - a) / (b - a);
        // The quarter's middle is one of the seven fixed checks.
        if (!(f > GK_SQRT_EPSILON && f < kMaxCheckFraction) ||
            std::fabs(f - f_fixed) <= GK_SQRT_EPSILON)
            continue;
        // A failure among the extra checks counts as a failed check and leads to a split where one
        // is allowed, whereas a failure among the seven fixed ones returns -1 and halts the fit.
        if (fit->eval(fit->user_data, tau, Q, nullptr) < 0) return 0;
        const double lo = u[2 * k], hi = u[2 * k + 2];
        // The starting guess carries tau's fraction of the quarter over to the matched span
        // parameters: f = 0.25 between 0.2 and 0.6 starts at 0.3.
        double s = f * hi + (1.0 - f) * lo;
        if (!(lo < s && s < hi))
            GK_EvCubicBezier(dim, CV0, CV1, CV2, CV3, s, R, nullptr);
        else if (span_foot(fit, CV0, CV1, CV2, CV3, lo, hi, Q, 0.001, &s, R) < 0)
            return 0;
        if (out_of_tolerance(fit, Q, R)) return 0;
    }
    return 1;
}

// Tries one span for the whole interval and, if it fails, recurses into the left half and then the
// right. That order matters because append_span can only extend the curve at its end. The record's
// t, P and D are rewritten for each half and restored afterwards, while cv and knot grow
// throughout.
int GK_CubicNurbFitter(GK_FIT* fit, int depth, int max_it)
{
    if (!fit) return GK_ILLEGAL("!fit");
    // Strict increase is what keeps the divisions by interval lengths in CheckFit defined; written
    // this way the test also refuses NaN.
    for (int j = 1; j < 9; ++j)
        if (!(fit->t[j - 1] < fit->t[j])) return GK_ILLEGAL("fit->t[j-1] >= fit->t[j]");
    // Cancelling is polled only at levels 3, 5, 7 and so on, which keeps shallow fits free of the
    // cost.
    if (depth > 2 && depth % 2 == 1 && GK_CheckCancel() == GK_CANCEL) return GK_CANCEL;
    fit->depth = depth;
    if (depth > fit->max_depth_reached) fit->max_depth_reached = depth;

    const int dim = fit->dim;
    // The halves receive pointers into this buffer through fit->P and fit->D, so it must live
    // until both recursive calls have returned.
    GkScratch<80> buf(8 * static_cast<std::size_t>(dim));
    if (!buf.ok()) return GK_OUT_OF_MEMORY;
    double* P2 = buf.get();
    double* D2 = P2 + dim;
    double* P6 = D2 + dim;
    double* D6 = P6 + dim;
    double* C1 = D6 + dim;
    double* C2 = C1 + dim;
    double* U0 = C2 + dim;  // unit end tangents, then CheckFit's scratch
    double* U1 = U0 + dim;
    double* const P0 = fit->P[0];
    double* const Pm = fit->P[1];
    double* const P1 = fit->P[2];
    const double* D0 = fit->D[0];
    const double* D1 = fit->D[2];
    const double tol = fit->tolerance;
    bool may_split = depth < max_it;

    // 0 means the legs are usable; 1 or more marks ends that say too little about the middle; a
    // negative value is the code of a failure, after which the span is appended without splitting.
    int k;
    if (fit->use_parameters) {
        // A cubic Bezier's end derivative over an interval h0 long is three times its leg divided
        // by h0, hence the third. Over an interval of length 0.5, an end derivative of length 6
        // gives a leg of length 1. Neighbouring spans share the derivative at their joint, so the
        // result is C1 in the given parameters.
        const double h = (fit->t[8] - fit->t[0]) / 3.0;
        for (int i = 0; i < dim; ++i) {
            C1[i] = P0[i] + h * D0[i];
            C2[i] = P1[i] - h * D1[i];
        }
        const double dd = GK_DotProduct(dim, D0, D1);
        // True when the end tangents are within about 0.8 degrees of opposite. A zero derivative
        // makes both sides zero and does not count.
        if (dd < -0.9999 * GK_VectorLength(dim, D0) * GK_VectorLength(dim, D1))
            k = 1;
        else if (GK_Distance(dim, P0, P1) <= tol)
            k = 2;
        else
            k = 0;
    } else {
        // The Bezier fit builds its legs from unit tangents.
        unit(dim, D0, U0);
        unit(dim, D1, U1);
        k = GK_CubicBezierFit(dim, P0, U0, P1, U1, Pm, tol, C1, C2);
        if (k < 0) {
            GK_ERROR("GK_CubicNurbFitter: GK_CubicBezierFit() failed");
            k = -1;
            // With no usable legs the inner control points go on the chord, so a straight span
            // fills the interval and the curve stays connected.
            for (int i = 0; i < dim; ++i) {
                C1[i] = 0.75 * P0[i] + 0.25 * P1[i];
                C2[i] = 0.25 * P0[i] + 0.75 * P1[i];
            }
            may_split = false;
        }
    }
    // Ends that meet or turn back tell nothing about the middle: split a
    // few levels before trusting any check.
    const bool forced = k >= 1 && may_split && depth < 3;
    bool accepted = false;
    if (k >= 0) {
        // These two points serve twice: as targets for the check and, after a split, as the
        // midpoints of the left and right halves, which then need no evaluation of their own.
        if (fit->eval(fit->user_data, fit->t[2], P2, D2) < 0 ||
            fit->eval(fit->user_data, fit->t[6], P6, D6) < 0) {
            GK_ERROR("GK_CubicNurbFitter: evaluation function failed");
            k = -2;
            may_split = false;
        } else if (!forced) {
            const double* const targets[5] = {P0, P2, Pm, P6, P1};
            // U0 and U1 are finished with as tangents by now, so their storage can be overwritten
            // as Q and R.
            const int rc = CheckFit(fit, targets, P0, C1, C2, P1, U0, U1);
            if (rc < 0) {
                GK_ERROR("GK_CubicNurbFitter: evaluation function failed in CheckFit() or worse - "
                         "recursive fitting halted.");
                k = -3;
                may_split = false;
            } else {
                accepted = rc == 1;
            }
        }
    }

    int code;
    if (may_split && k >= 0 && !accepted) {
        double t[9];
        double* P[3];
        double* D[3];
        // The halves' parameters are built from this copy, since fit->t, fit->P and fit->D are
        // overwritten in place.
        std::memcpy(t, fit->t, sizeof t);
        std::memcpy(P, fit->P, sizeof P);
        std::memcpy(D, fit->D, sizeof D);
        // The five old values t[0] to t[4] become the even entries and their midpoints the odd
        // ones. From 0, 1, ..., 8 the left half gets 0, 0.5, 1, ..., 4, and the right half below
        // gets 4, 4.5, ..., 8.
        for (int j = 0; j < 5; ++j) fit->t[2 * j] = t[j];
        for (int j = 0; j < 4; ++j) fit->t[2 * j + 1] = 0.5 * (t[j] + t[j + 1]);
        fit->P[0] = P0, fit->P[1] = P2, fit->P[2] = Pm;
        fit->D[0] = D[0], fit->D[1] = D2, fit->D[2] = D[1];
        code = GK_CubicNurbFitter(fit, depth + 1, max_it);
        // A negative code from the left half stops the fit, because spans appended after a missing
        // piece would not join up.
        if (code >= 0) {
            for (int j = 0; j < 5; ++j) fit->t[2 * j] = t[4 + j];
            for (int j = 0; j < 4; ++j) fit->t[2 * j + 1] = 0.5 * (t[4 + j] + t[5 + j]);
            fit->P[0] = Pm, fit->P[1] = P6, fit->P[2] = P1;
            fit->D[0] = D[1], fit->D[1] = D6, fit->D[2] = D[2];
            const int right = GK_CubicNurbFitter(fit, depth + 1, max_it);
            // A nonzero code from the right replaces the left one, but 0 does not: left 1 and
            // right 0 still report 1.
            if (right != 0) code = right;
        }
        // The caller's interval must be back in place on return; at level 0 finish reads t[0] and
        // t[8] to set the final domain.
        std::memcpy(fit->t, t, sizeof t);
        std::memcpy(fit->P, P, sizeof P);
        std::memcpy(fit->D, D, sizeof D);
        fit->depth = depth;
    } else {
        // A span that is still out of tolerance at the last level is appended too, with code 1, so
        // the curve has no gaps.
        code = append_span(fit, P0, C1, C2, P1, k < 0 ? k : accepted ? 0 : 1);
    }
    return depth == 0 ? finish(fit, code) : code;
}

// Always fits in increasing parameter order: a decreasing t is turned round first and the finished
// curve is reversed at the end. The evaluator therefore sees increasing intervals in both cases.
int GK_NurbFitToFunction(int dim, GK_FIT_EVAL eval, void* user_data, int use_parameters,
                         const double* t, int max_it, double tolerance, int check_count,
                         const double* check_t, GK_NURB* pNurb)
{
    double tt[9] = {};
    const bool reversed = t && t[8] < t[0];
    if (t)
        for (int i = 0; i < 9; ++i) tt[i] = reversed ? t[8 - i] : t[i];
    if (pNurb) *pNurb = GK_NURB{};
    if (!pNurb || !eval || !t || dim < 1 || max_it < 0 || !(tolerance >= 0.0))
        return GK_ILLEGAL("!nurb || !func || !t || dim < 1 || max_it < 0 || tolerance < 0.0");
    for (int i = 1; i < 9; ++i)
        if (!(tt[i - 1] < tt[i])) return GK_ILLEGAL("t[i-1] >= t[i]");
    if (check_count > 0 && !check_t) return GK_ILLEGAL("check_count > 0 && !check_t");

    GK_FIT fit{};
    fit.dim = dim;
    fit.eval = eval;
    fit.user_data = user_data;
    std::memcpy(fit.t, tt, sizeof tt);
    fit.tolerance = tolerance;
    fit.check_count = check_count > 0 ? check_count : 0;
    fit.check_t = check_t;
    fit.use_parameters = use_parameters;
    GkScratch<60> buf(6 * static_cast<std::size_t>(dim));
    if (!buf.ok()) return GK_OUT_OF_MEMORY;
    // Fills the record's starting points and derivatives at the two ends and the middle, tt[0],
    // tt[4] and tt[8], which the fitter requires on entry.
    for (int i = 0; i < 3; ++i) {
        fit.P[i] = buf.get() + i * dim;
        fit.D[i] = buf.get() + (3 + i) * dim;
        if (eval(user_data, tt[4 * i], fit.P[i], fit.D[i]) < 0) {
            GK_ERROR("GK_NurbFitToFunction: function evaluator failed.");
            return -1;
        }
    }
    const int rc = GK_CubicNurbFitter(&fit, 0, max_it);
    // Done before the code is looked at, so that after a failure the spans appended so far still
    // reach the caller, who must free them.
    GK_SetNurb(dim, 0, 4, fit.cv_count, fit.cv, fit.knot, pNurb);
    if (rc < 0) GK_ERROR("GK_NurbFitToFunction: GK_CubicNurbFitter() failed");
    if (reversed && fit.cv_count > 0) GK_ReverseNurb(pNurb);
    return rc;
}

// ------------------------------------------------------------- refitting

namespace {

// The evaluator's state for one stretch: where it ends, the curve, and the last value returned by
// the curve evaluator, handed back as the hint for the next call.
struct REFIT {
    double t1;
    const GK_NURB* nurb;
    int hint;
};

// Point and unit tangent (from the left only at the stretch's end).
int refit_eval(void* user, double t, double* P, double* D)
{
    REFIT* r = static_cast<REFIT*>(user);
    // At the stretch's end the tangent is taken from the left, since a kink may lie there and the
    // other side would give the direction of the next stretch. The comparison is exact, so the end
    // parameter must arrive unchanged.
    const int rc = D ? GK_EvNurbUnitTangent(r->nurb, r->hint, t, t == r->t1 ? -1 : 1, P, D)
                     : GK_EvNurbPoint(r->nurb, r->hint, t, P);
    if (rc < 0) return rc;
    r->hint = rc;
    return 0;
}

// Releases both arrays and clears the record, so no pointer to freed memory stays behind.
void free_nurb(GK_NURB* n)
{
    gk_free(n->cv);
    gk_free(n->knot);
    *n = GK_NURB{};
}

// One kink-free stretch t0 < t1: the fit over arc-length eighths, its
// domain [t0, t1] or (arc_length_domain) [0, L].
int refit_stretch(const GK_NURB* nurb, double t0, double t1, double tolerance,
                  int arc_length_domain, GK_NURB* out)
{
    static const double kEighths[9] = {0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1};
    double t[9];
    double L = 0.0;
    int rc = GK_ArcLengthPointsOnNurb(nurb, t0, t1, 9, kEighths, 1e-4, t, &L);
    if (rc == GK_OUT_OF_MEMORY) return rc;
    bool by_length = rc >= 0;
    // The fitter refuses parameters that do not strictly increase, so a single repeated value
    // discards the arc-length division in favour of even parameter steps.
    for (int i = 1; by_length && i < 9; ++i) by_length = t[i - 1] < t[i];
    if (!by_length) {
        for (int i = 0; i < 9; ++i) t[i] = t0 + kEighths[i] * (t1 - t0);
        L = 0.0;
        // Without a measured length the control polygon of the whole curve stands in; further down
        // it gives way to the fitted curve's own polygon when that is shorter.
        if (arc_length_domain) GK_LengthNurbPolygon(nurb, &L);
    }
    // Puts back the exact ends, which rounding may have moved, so that refit_eval recognises t1
    // and neighbouring stretches meet.
    t[0] = t0;
    t[8] = t1;
    REFIT r{t1, nurb, 0};
    // The extra checks are the curve's inner knots, cv_count - order of them starting at index
    // order - 1, where its shape can change abruptly. With order 4 and 7 control points these are
    // knots 3, 4 and 5.
    rc = GK_NurbFitToFunction(nurb->dim, refit_eval, &r, 0, t, 40, tolerance,
                              nurb->cv_count - nurb->order, nurb->knot + nurb->order - 1, out);
    if (rc < 0) {
        free_nurb(out);
        return rc == GK_OUT_OF_MEMORY ? rc : -1;
    }
    if (arc_length_domain) {
        if (!by_length) {
            double polygon = 0.0;
            if (GK_LengthNurbPolygon(out, &polygon) == GK_SUCCESS && polygon < L) L = polygon;
        }
        const double d0 = out->knot[2], d1 = out->knot[out->cv_count - 1];
        // A domain that starts at 0 and ends within 0.1 percent of L is left alone: for L = 10, an
        // end at 10.005 stays and one at 10.02 is rescaled.
        if (L > 0.0 && !(d0 == 0.0 && std::fabs(d1 - L) <= 0.001 * L))
            GK_SetKnotDomain(0.0, L, 4, out->cv_count, out->knot);
    }
    return rc;
}

// The codes of two joined fits: a failure, else 1 when either is 1.
int combine(int a, int b)
{
    const int lo = a < b ? a : b, hi = a < b ? b : a;
    return lo != 0 ? lo : hi;
}

}  // namespace

int GK_RefitNurbSegment(const GK_NURB* nurb, double t0, double t1, double tolerance,
                        double cos_kink, int arc_length_domain, GK_NURB* nurbfit)
{
    if (!nurb_is_valid(nurb) || !nurbfit || t0 == t1)
        return GK_ILLEGAL("!nurb || !nurbfit || t0 == t1");
    *nurbfit = GK_NURB{};
    // The work always runs from the smaller to the larger parameter; the finished curve is turned
    // round at the end.
    const bool swapped = t0 > t1;
    if (swapped) {
        const double s = t0;
        t0 = t1;
        t1 = s;
    }
    if (!(nurb->knot[nurb->order - 2] <= t0 && t1 <= nurb->knot[nurb->cv_count - 1]))
        return GK_ILLEGAL("t0 < nurb->knot[nurb->order-2] || nurb->knot[nurb->cv_count-1] < t1");

    // One stretch per kink, joined as they come: an imported polyline may
    // have thousands of corners.
    GK_NURB result{};
    int code = 0;
    for (double a = t0; a < t1;) {
        double b = t1;
        // At -1 or below no kink search is made and the whole range is one stretch. Otherwise the
        // search returns a knot index, and 0 leaves b at t1.
        if (cos_kink > -1.0) {
            const int i = GK_GetNextNurbKink(nurb, a, t1, cos_kink);
            if (i < 0) {
                free_nurb(&result);
                return i == GK_OUT_OF_MEMORY ? i : -1;
            }
            if (i > 0) b = nurb->knot[i];
        }
        GK_NURB piece{};
        const int rc = refit_stretch(nurb, a, b, tolerance, arc_length_domain, &piece);
        if (rc < 0) {
            free_nurb(&result);
            return rc;
        }
        // The first piece's arrays pass straight to result. Later pieces are copied in by the join
        // and then freed, whether or not the join worked.
        if (a == t0) {
            result = piece;
            code = rc;
        } else {
            GK_NURB* both[2] = {&result, &piece};
            const int jrc = GK_JoinNurbs(2, both, 1, 1, &result);
            free_nurb(&piece);
            if (jrc < 0) {
                free_nurb(&result);
                return jrc == GK_OUT_OF_MEMORY ? jrc : -1;
            }
            code = combine(code, rc);
        }
        a = b;
    }
    if (swapped) {
        GK_ReverseNurb(&result);
        // Reversing may move the domain, so it is set to start at 0 again with its length
        // unchanged.
        if (arc_length_domain) {
            const double length = result.knot[result.cv_count - 1] - result.knot[2];
            GK_SetKnotDomain(0.0, length, 4, result.cv_count, result.knot);
        }
    }
    *nurbfit = result;
    return code;
}

// --------------------------------------------------------- curve families

int evfam(void* family, double s, double* P, double* D)
{
    GK_FIT_FAMILY* f = static_cast<GK_FIT_FAMILY*>(family);
    for (int i = 0; i < f->count; ++i) {
        const GK_NURB* n = f->apNurb[i];
        double a, b;
        if (f->t) {
            a = f->t[2 * i];
            b = f->t[2 * i + 1];
        } else {
            GK_GetNurbDomain(n, &a, &b);
        }
        // This form gives exactly a at s = 0 and exactly b at s = 1, which the comparison with b
        // below needs in order to take the last derivative from the left.
        const double tau = (1.0 - s) * a + s * b;
        const int rc = D ? GK_EvNurb1Der(n, f->hint[i], tau, tau == b ? -1 : 1, P, D)
                         : GK_EvNurbPoint(n, f->hint[i], tau, P);
        if (rc < 0) return rc;
        f->hint[i] = rc;
        P += n->dim;
        if (D) {
            // Chain rule: the derivative is wanted by s, not by the curve's own parameter. Over
            // [2, 6], s = 0.25 evaluates at 3 and the derivative is multiplied by 4.
            for (int j = 0; j < n->dim; ++j) D[j] *= b - a;
            D += n->dim;
        }
    }
    return 0;
}

namespace {

// Out when any curve's part is farther than the tolerance from its target.
int family_out(void* family, const double* target, const double* point)
{
    const GK_FIT_FAMILY* f = static_cast<const GK_FIT_FAMILY*>(family);
    for (int i = 0; i < f->count; ++i) {
        const int dim = f->apNurb[i]->dim;
        const double d = GK_Distance(dim, target, point);
        // Each curve is judged alone. Two parts that are each 0.8 of the tolerance away pass,
        // though their combined distance, about 1.13 of it, would fail.
        if (d * d > f->tolerance2) return 1;
        target += dim;
        point += dim;
    }
    return 0;
}

}  // namespace

// Treats the curves as one curve whose points are all their coordinates in a row, so a single fit
// gives them common knots. Limits in t must lie inside each curve's domain, and nurbfit is cleared
// only once the arguments have passed.
int GK_NurbFitToNurbs(int count, GK_NURB** apNurb, const double* t, double tolerance,
                      double angle_tolerance, GK_NURB* nurbfit)
{
    bool curves_ok = count >= 1 && apNurb;
    for (int i = 0; curves_ok && i < count; ++i) curves_ok = nurb_is_valid(apNurb[i]);
    if (!curves_ok || !(tolerance > 0.0) || !(angle_tolerance >= 0.0) || !nurbfit)
        return GK_ILLEGAL(
            "count < 1 || !nurb || tolerance <= 0.0 || angle_tolerance < 0.0 || !nurbfit");
    int dim = 0;
    for (int i = 0; i < count; ++i) {
        dim += apNurb[i]->dim;
        if (!t) continue;
        double s0, s1;
        GK_GetNurbDomain(apNurb[i], &s0, &s1);
        if (!(t[2 * i] < t[2 * i + 1])) return GK_ILLEGAL("t[2*i] >= t[2*i+1]");
        if (t[2 * i] < s0) return GK_ILLEGAL("t[2*i] < s0");
        if (t[2 * i + 1] > s1) return GK_ILLEGAL("t[2*i+1] > s1");
    }
    *nurbfit = GK_NURB{};

    static const double kChecks[49] = {
        0.02, 0.04, 0.06, 0.08, 0.10, 0.12, 0.14, 0.16, 0.18, 0.20, 0.22, 0.24, 0.26,
        0.28, 0.30, 0.32, 0.34, 0.36, 0.38, 0.40, 0.42, 0.44, 0.46, 0.48, 0.50, 0.52,
        0.54, 0.56, 0.58, 0.60, 0.62, 0.64, 0.66, 0.68, 0.70, 0.72, 0.74, 0.76, 0.78,
        0.80, 0.82, 0.84, 0.86, 0.88, 0.90, 0.92, 0.94, 0.96, 0.98};
    // One hint per curve, because each has its own knots and a shared hint would be of no use to
    // the next curve.
    int* hint = static_cast<int*>(gk_alloc_zero(count, sizeof(int)));
    GkScratch<60> buf(6 * static_cast<std::size_t>(dim));
    if (!hint || !buf.ok()) {
        gk_free(hint);
        return GK_OUT_OF_MEMORY;
    }
    GK_FIT_FAMILY family{tolerance * tolerance, t, apNurb, hint, count};
    GK_FIT fit{};
    fit.dim = dim;
    fit.eval = evfam;
    fit.out_of_tolerance = family_out;
    fit.user_data = &family;
    for (int i = 0; i < 9; ++i) fit.t[i] = i / 8.0;
    fit.tolerance = tolerance;
    fit.check_count = 49;
    fit.check_t = kChecks;
    // Parameters are kept, so all parts advance together over [0, 1] and the knots are true family
    // parameters.
    fit.use_parameters = 1;
    for (int i = 0; i < 3; ++i) {
        fit.P[i] = buf.get() + i * dim;
        fit.D[i] = buf.get() + (3 + i) * dim;
        if (evfam(&family, 0.5 * i, fit.P[i], fit.D[i]) < 0) {
            GK_ERROR("evfam() return code < 0 in GK_NurbFitToNurbs");
            gk_free(hint);
            return -1;
        }
    }
    const int rc = GK_CubicNurbFitter(&fit, 0, 40);
    gk_free(hint);
    // Partial results are freed here and nurbfit stays empty, unlike GK_NurbFitToFunction, which
    // hands them out. Failures other than lack of memory all become -1.
    if (rc < 0) {
        gk_free(fit.cv);
        gk_free(fit.knot);
        return rc == GK_OUT_OF_MEMORY ? rc : -1;
    }
    GK_SetNurb(dim, 0, 4, fit.cv_count, fit.cv, fit.knot, nurbfit);
    return rc;
}
