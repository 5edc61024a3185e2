// kv_ply2.cpp: segment pairs: shared ends, overlaps, line and circle
// routes, end records, point making and merging, side codes and the tidy.
#include "kv/intersect/curve/kv_ply2.h"

#include <algorithm>
#include <cmath>

#include "kv/construct/curve/kv_closest_pt.h"
#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/curve/kv_con_prop.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/numeric/kv_poly.h"
#include "kv/eval/curve/kv_pow_arith.h"
#include "kv/intersect/curve/kv_ccxd.h"
#include "kv/intersect/curve/kv_ply2_solve.h"
#include "kv/intersect/curve/kv_ply_plane.h"
#include "kv/intersect/curve/kv_span_cand.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Finds where two segments A and B come within rec->eps of each other and leaves the contacts in
// rec->ring, a circular list sorted by s, then t. kv_ply2_eps first tries the cheap answers (a
// shared end, a full overlap, boxes apart), then projects the four segment ends onto the other
// segment and passes the records to kv_ply2_x_eps. That adds line or circle contacts, the end
// contacts and, if still needed, a general search or Newton. Side codes are set next, and the
// tidy, which relies on them, comes last. In from and to, -1 means the segment ends there, 0 that
// the segments stay close, 1 that they part.
constexpr double kTolPar = 1e-10;

// The vector helpers here work on three coordinates, so a higher dimension is cut to its first
// three.
int dim_of(const KV_SPLINE* bs)
{
    return bs->dim < 3 ? bs->dim : 3;
}

// Control point i (Euclidean), zero-padded to three coordinates.
void cv(KV_SPLINE* bs, int i, double* P)
{
    // The list is walked from node0 on each call, so the cost grows with i; an index past the last
    // node leaves the origin.
    KV_NODE* x = bs->node0;
    for (int k = 0; k < i && x; ++k) x = x->next;
    P[0] = P[1] = P[2] = 0.0;
    for (int c = 0; c < dim_of(bs) && x; ++c) P[c] = x->Pw[c];
}

void domain(const KV_SPLINE* bs, double* t0, double* t1)
{
    *t0 = *bs->node0->t;
    *t1 = *bs->noden->t;
}

double dist3(const double* a, const double* b)
{
    double d = 0.0;
    for (int c = 0; c < 3; ++c) d += (a[c] - b[c]) * (a[c] - b[c]);
    return std::sqrt(d);
}

double dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Point and first derivative, zero-padded; false when evaluation failed.
bool eval_d1(KV_SPLINE* bs, double t, double* P, double* D)
{
    for (int c = 0; c < 3; ++c) P[c] = D[c] = 0.0;
    return kv_eval1_1(t, bs, P, D) >= 0;
}

// Detaches the head and moves the ring on to the next point, or to null after the last one, which
// is what ends the draining loop in kv_ply2_direct.
KV_CCXD* unlink_head(KV_CCXD** ring)
{
    KV_CCXD* x = *ring;
    if (!x) return nullptr;
    if (x->next == x) {
        *ring = nullptr;
    } else {
        *ring = x->next;
        x->prev->next = x->next;
        x->next->prev = x->prev;
    }
    // The detached point becomes a ring of one. kv_ply2_add_pt relies on this: into an empty ring
    // it stores the node without touching its links.
    x->next = x->prev = x;
    return x;
}

// A one-member curve over a segment's form, unwrapped by unwrap().
KV_CURVE* wrap(KV_SPLINE* bs)
{
    return kv_crv_from_bs(bs);
}

// The curve only borrows the segment's spline, so the member pointers and count are cleared before
// kv_delete; otherwise deleting the curve could take the spline with it. Null is accepted, which
// lets the caller unwrap after a failed wrap.
void unwrap(KV_CURVE* crv)
{
    if (!crv) return;
    crv->bs0 = crv->bs = nullptr;
    crv->nbs = 0;
    KV_OB* ob = crv;
    kv_delete(&ob);
}

// The point (s, t) with its points P (on X) and Q appended to hdr.
int append_pt(KV_XCC_HEADER* hdr, double s, double t, const double* P, const double* Q, int swapped,
              int dim)
{
    // The builder is given the current head to link the new point to; the head itself has to be
    // stored here just for the first point.
    KV_CCXD* x = kv_bld_ccxd_node(hdr->ccxd0, nullptr, s, t, P, Q, dist3(P, Q), swapped, dim);
    if (!x) return 1;
    if (!hdr->ccxd0) hdr->ccxd0 = x;
    return 0;
}

// The point of a nearest-point record of P (on X at s) appended to hdr.
int append_foot(KV_XCC_HEADER* hdr, double s, const double* P, KV_SPLINE* other, int swapped,
                int dim)
{
    KV_PTCRV pr{};
    kv_pt_bez_nearest(P, other, &pr);
    // No foot inside the other segment is not a failure: zero is returned with nothing appended.
    // Contacts at segment ends come from kv_ply2_end_pts instead.
    if (!pr.in_flag) return 0;
    return append_pt(hdr, s, pr.in_t, P, pr.in_pt, swapped, dim);
}

// A Bezier piece relative to a point, homogeneous: H_i = w_i (X_i - P).
struct Piece {
    // far_from turns down higher degrees before filling H, so the fixed arrays cannot overrun.
    static constexpr int kMaxDeg = 15;
    int m;
    double H[kMaxDeg + 1][4];  // three coordinates, then the weight
};

// Every Bernstein coefficient of |H(t)|^2 - r^2 w(t)^2 is positive, or
// else the halves are, down to depth more halvings.
bool piece_far(const Piece& p, double r2, const double* bin, int depth)
{
    // Coefficient k of a product of two degree-m Bernstein forms sums bin[i] bin[k-i] a_i b_(k-i).
    // The division by the binomial of 2m over k is left out because only the sign matters. For P
    // at the origin, control points (3,0) and (3,4), unit weights and r2 = 4, the sums are 5, 10
    // and 21, so the piece is far without halving.
    const int m = p.m;
    bool far = true;
    for (int k = 0; k <= 2 * m && far; ++k) {
        double c = 0.0;
        for (int i = k > m ? k - m : 0; i <= m && i <= k; ++i) {
            const double* a = p.H[i];
            const double* b = p.H[k - i];
            c += bin[i] * bin[k - i] * (dot3(a, b) - r2 * a[3] * b[3]);
        }
        far = c > 0.0;
    }
    // Positive coefficients prove the piece far, but a negative or zero one proves nothing, so the
    // halves are tried. At depth 0 false means "not shown to be far", not "near".
    if (far || depth == 0) return far;
    // de Casteljau at 1/2: row q starts the left half and ends the right.
    Piece lo = p, hi = p, row = p;
    for (int q = 0; q <= m; ++q) {
        for (int c = 0; c < 4; ++c) {
            lo.H[q][c] = row.H[0][c];
            hi.H[m - q][c] = row.H[m - q][c];
        }
        // Going up in i lets the row be averaged in place: entry i + 1 still holds the old value
        // when entry i needs it.
        for (int i = 0; i < m - q; ++i)
            for (int c = 0; c < 4; ++c) row.H[i][c] = 0.5 * (row.H[i][c] + row.H[i + 1][c]);
    }
    return piece_far(lo, r2, bin, depth - 1) && piece_far(hi, r2, bin, depth - 1);
}

// True when no point of bs comes within r of P (Bernstein bounds of the
// squared distance over a few halvings).  Spares the end records their
// root finding when an end is plainly far from the other segment.
bool far_from(const double* P, KV_SPLINE* bs, double r)
{
    const int m = bs->m, dim = dim_of(bs);
    // False here means undecided, and the caller then does the full projection. Forms the bound
    // cannot handle can therefore be refused at no risk to the result, only at a cost in time.
    if (kv_bs_is_prc(bs) || m < 1 || m > Piece::kMaxDeg || bs->rat < 0) return false;
    Piece p{};
    p.m = m;
    double bin[Piece::kMaxDeg + 1];
    KV_NODE* x = bs->node0;
    for (int i = 0; i <= m; ++i, x = x->next) {
        if (!x) return false;
        const double w = bs->rat ? x->Pw[bs->dim] : 1.0;
        // The sign test compares |H| with r w, which matches the distance only for positive
        // weights. Written as a negation, it also refuses a NaN.
        if (!(w > 0.0)) return false;
        // Binomials by recurrence; for m = 3 this gives 1, 3, 3, 1.
        bin[i] = i == 0 ? 1.0 : bin[i - 1] * (m - i + 1) / i;
        for (int c = 0; c < dim; ++c) p.H[i][c] = w * (x->Pw[c] - P[c]);
        p.H[i][3] = w;
    }
    // Five halvings mean at most 32 smallest pieces.
    return piece_far(p, r * r, bin, 5);
}

// Candidates of a planar span X against the line through P0 along D from
// its homogeneous signed distance h: the zeros of h, then the stationary
// points of h / w (room for 2m).  The squared-distance route finds the same
// parameters as double zeros of h^2, at more cost and less accuracy.  The
// count, -1 when X lies on the line, -2 when X is not a planar form.
int line_params_2d(KV_SPLINE* X, const double* P0, const double* D, double* roots)
{
    constexpr int kMaxDeg = 15;
    const int m = X->m;
    const double len = std::hypot(D[0], D[1]);
    if (X->dim != 2 || kv_bs_is_prc(X) || m < 1 || m > kMaxDeg || !(len > 0.0)) return -2;
    // A unit normal makes h / w a true signed distance, so it can be compared with kv_tol_dist. D
    // = (3,4) gives n = (-0.8, 0.6).
    const double n[2] = {-D[1] / len, D[0] / len};
    double cv4[4 * (kMaxDeg + 1)], h[kMaxDeg + 1], w[kMaxDeg + 1], wmin = 1.0;
    kv_bs_get_cv4(X, cv4);
    for (int i = 0; i <= m; ++i) {
        w[i] = X->rat ? cv4[4 * i + 2] : 1.0;
        if (!(w[i] > 0.0)) return -2;
        // With rat -1 the coordinates are stored already multiplied by the weight, so they are
        // divided first; the other forms are taken as Euclidean. After this h[i] is weight times
        // distance in either case.
        const double f = X->rat == -1 ? 1.0 / w[i] : 1.0;
        h[i] = w[i] * ((cv4[4 * i] * f - P0[0]) * n[0] + (cv4[4 * i + 1] * f - P0[1]) * n[1]);
        wmin = i == 0 || w[i] < wmin ? w[i] : wmin;
    }
    auto negligible = [](const double* c, int deg, double bound) {
        double sum = 0.0;
        for (int i = 0; i <= deg; ++i) sum += std::fabs(c[i]);
        return sum <= bound;
    };
    // From here h holds power coefficients over 0..1, as the polynomial calls below need. The sum
    // of their absolute values bounds |h| on that interval, and w never falls below wmin, so a sum
    // within kv_tol_dist * wmin puts the whole span within tolerance of the line.
    kv_fwd_diff(h, m);
    if (negligible(h, m, kv_tol_dist * wmin)) return -1;
    // G = h' w - h w', the numerator of (h / w)'.
    double G[2 * kMaxDeg + 1], dh[kMaxDeg + 1];
    int gdeg = 0, ddeg = 0;
    // Stationary points catch a span that approaches the line without crossing it. For h = u^2 - u
    // + 0.3 and w = 1 there is no zero, but h' = 2u - 1 gives u = 0.5, where the distance is 0.05.
    kv_poly_diff(h, m, dh, &ddeg);
    if (X->rat) {
        double dw[kMaxDeg + 1], t1[2 * kMaxDeg + 1], t2[2 * kMaxDeg + 1];
        int wdeg = 0, d1 = 0, d2 = 0;
        kv_fwd_diff(w, m);
        kv_poly_diff(w, m, dw, &wdeg);
        kv_poly_mul(dh, ddeg, w, m, t1, &d1);
        kv_poly_mul(h, m, dw, wdeg, t2, &d2);
        kv_poly_sub(t1, d1, t2, d2, G, &gdeg);
    } else {
        kv_poly_copy(dh, ddeg, G, &gdeg);
    }
    int count = kv_poly_roots(h, m, 0.0, 1, 1.0, 1, roots);
    if (count < 0) count = 0;
    // A constant G has no isolated root, and a negligible one means the distance hardly changes
    // along the span, so neither is sent to the root finder.
    if (gdeg >= 1 && !negligible(G, gdeg, kv_tol_dist * wmin * wmin)) {
        const int k = kv_poly_roots(G, gdeg, 0.0, 1, 1.0, 1, roots + count);
        if (k > 0) count += k;
    }
    // The roots lie in 0..1 and are moved to X's own parameter interval, which callers evaluate
    // in.
    kv_bez_map_params(X, roots, count);
    return count;
}

// Point and first derivative of a polynomial power form (zero-padded);
// false for a rational or procedural form or when evaluation failed.
bool pow_d1(KV_SPLINE* pw, double t, double* P, double* D)
{
    if (pw->rat || kv_bs_is_prc(pw) || pw->dim > 3) return false;
    KV_CPOINT node[2];
    // The evaluator fills a linked list, the point first and the derivative second; the nodes
    // point straight at P and D, so nothing is copied back.
    node[0] = {&node[1], nullptr, P};
    node[1] = {nullptr, &node[0], D};
    for (int c = 0; c < 3; ++c) P[c] = D[c] = 0.0;
    return kv_eval_bez(t, 1, pw, node) == 0;
}

// The foot of X on B found from *t by Gauss-Newton steps on (B - X).B',
// which settle at once when X lies close to B; Y its point.  False when the
// steps leave B's interval or do not settle (the caller then solves whole).
bool foot_near(KV_SPLINE* pwB, const double* X, double* t, double* Y)
{
    double b0, b1;
    domain(pwB, &b0, &b1);
    double u = *t, D[3];
    if (!(u >= b0 && u <= b1)) return false;
    for (int k = 0; k < 8; ++k) {
        if (!pow_d1(pwB, u, Y, D)) return false;
        const double dd = dot3(D, D);
        if (!(dd > 0.0)) return false;
        double E[3];
        for (int c = 0; c < 3; ++c) E[c] = Y[c] - X[c];
        // With B(u) = (u, 0), X = (0.3, 1) and u = 0.5, E = (0.2, -1) and D = (1, 0) give du =
        // -0.2, so u = 0.3 after one step; the next pass finds du = 0 and settles.
        const double du = -dot3(E, D) / dd;
        // Returning before du is added keeps Y the point of exactly the parameter written to *t.
        // On a false return *t still holds the caller's start.
        if (std::fabs(du) <= 1e-14 * (b1 - b0)) {
            *t = u;
            return true;
        }
        u += du;
        if (!(u >= b0 && u <= b1)) return false;
    }
    return false;
}

// Distance from A(s) to B, the foot's parameter in *t (its start on entry,
// when it lies on B); -1 when unevaluable.
double dist_to_b(KV_SPLINE* A, KV_SPLINE* pwB, KV_SPLINE* B, double s, double* t)
{
    // Callers that step s a little at a time pass the same t again, so the quick foot search
    // starts close to its answer. Only when that fails is the whole closest-parameter problem
    // solved, on the power form, with the point then taken from B itself. Y is cleared in between,
    // as the quick search may have written to it.
    double X[3] = {0, 0, 0}, Y[3] = {0, 0, 0};
    if (kv_eval1_0(s, A, X) < 0) return -1.0;
    if (foot_near(pwB, X, t, Y)) return dist3(X, Y);
    for (double& c : Y) c = 0.0;
    if (!kv_bez_closest_param(pwB, X, t) || kv_eval1_0(*t, B, Y) < 0) return -1.0;
    return dist3(X, Y);
}

// A tangential touch leaves Newton short of the distance minimum, as one
// point or a run linked by side 0: replace it by the minimum, found in s
// between the run's neighbours. Overlap ends sit on segment ends and are kept.
// 1 when making the merged point failed.
int merge_touches(KV_PLY2_X* rec)
{
    KV_SPLINE* A = kv_ply_bez(rec->segA);
    KV_SPLINE* B = kv_ply_bez(rec->segB);
    KV_SPLINE* pwB = kv_ply_pow(rec->segB);
    if (!A || !B || !pwB || !rec->ring) return 0;
    double a0, a1;
    domain(A, &a0, &a1);
    KV_CCXD* first = rec->ring;
    do {
        // A run is a stretch of points joined by to == 0. The test against the head stops it from
        // wrapping round the ring.
        KV_CCXD* last = first;
        while (last->to == 0 && last->next != rec->ring) last = last->next;
        KV_CCXD* after = last->next;
        // The run counts as one touch only if no point in it sits on a segment end and each is
        // near and tangential (class 0).
        bool touch = true;
        double best = rec->eps;
        for (KV_CCXD* x = first;; x = x->next) {
            touch = touch && !x->at_s_knot && !x->at_t_knot &&
                    kv_ply2_pt_class(A, x->s, B, x->t, rec->eps) == 0;
            best = std::min(best, x->dist);
            if (x == last) break;
            // A bump between two points is two contacts, not one.
            double t = x->t;
            // Halfway between two neighbours the distance may not exceed the larger of theirs; if
            // it does, the segments separate in between and the points stay apart.
            const double mid = dist_to_b(A, pwB, B, 0.5 * (x->s + x->next->s), &t);
            touch = touch && mid >= 0.0 && mid <= std::max(x->dist, x->next->dist);
        }
        // The bracket grows until the distance passes eps, short of the
        // neighbours: from 1e-4 of A's interval, doubled; 2^kGrow x 1e-4 > 1,
        // so the last step reaches the neighbour.
        constexpr int kGrow = 14;
        const double h0 = 1e-4 * (a1 - a0);
        // The head's prev wraps to the last point, so the interval's own end is the limit there,
        // and likewise after the last run.
        const double lo0 = first == rec->ring ? a0 : first->prev->s;
        const double hi0 = after == rec->ring ? a1 : after->s;
        double lo = first->s, hi = last->s, t = first->t;
        for (int k = 0; touch && lo > lo0; ++k) {
            lo = k < kGrow ? std::max(first->s - std::ldexp(h0, k), lo0) : lo0;
            const double d = dist_to_b(A, pwB, B, lo, &t);
            if (d < 0.0 || d > rec->eps) break;
        }
        // The foot search starts again from the last point's t, since the loop above has moved t
        // off to the left end of the bracket.
        t = last->t;
        for (int k = 0; touch && hi < hi0; ++k) {
            hi = k < kGrow ? std::min(last->s + std::ldexp(h0, k), hi0) : hi0;
            const double d = dist_to_b(A, pwB, B, hi, &t);
            if (d < 0.0 || d > rec->eps) break;
        }
        KV_CCXD* x = nullptr;
        if (touch && lo < hi) {
            // Golden section, one evaluation a step, down to 1e-12 of A's
            // interval: the flat minimum tells nothing finer.
            const double g = 0.5 * (std::sqrt(5.0) - 1.0), stop = 1e-12 * (a1 - a0);
            double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
            double f1 = dist_to_b(A, pwB, B, x1, &t), f2 = dist_to_b(A, pwB, B, x2, &t);
            bool ok = f1 >= 0.0 && f2 >= 0.0;
            for (int k = 0; k < 60 && ok && hi - lo > stop; ++k) {
                // One inner value is reused at each step. On 0..1 the inner points are 0.382 and
                // 0.618; if the left one is lower, hi becomes 0.618, the old 0.382 becomes x2 and
                // only 0.236 is evaluated. Shrinking by 0.618 a step, 58 steps bring a full
                // interval below the stop width, so 60 are enough.
                if (f1 < f2) {
                    hi = x2;
                    x2 = x1;
                    f2 = f1;
                    x1 = hi - g * (hi - lo);
                    f1 = dist_to_b(A, pwB, B, x1, &t);
                    ok = f1 >= 0.0;
                } else {
                    lo = x1;
                    x1 = x2;
                    f1 = f2;
                    x2 = lo + g * (hi - lo);
                    f2 = dist_to_b(A, pwB, B, x2, &t);
                    ok = f2 >= 0.0;
                }
            }
            const double sm = 0.5 * (lo + hi);
            int32_t e = 0;
            if (ok && dist_to_b(A, pwB, B, sm, &t) >= 0.0) x = kv_ply2_new_pt(sm, t, rec, &e);
            if (e) return 1;
            // No farther than the run's best point, but for rounding: the
            // two sit on the same flat minimum.
            if (x && (x->dist > best + 1e-6 * kv_tol_dist ||
                      kv_ply2_pt_class(A, sm, B, t, rec->eps) != 0))
                kv_free_ccxd_node(&x);
        }
        // The run is kept as it is. In a do loop, continue still tests the condition at the
        // bottom, so a run that closes the ring ends the walk.
        if (!x) {
            first = after;
            continue;
        }
        // The merged point takes over the outer codes of the run, so the codes on the neighbours
        // still agree with it.
        x->from = first->from;
        x->to = last->to;
        const bool head = first == rec->ring;
        const bool whole = head && after == rec->ring;
        // Neighbour links are read before the nodes are freed: before here, after further up, and
        // n inside the loop.
        KV_CCXD* before = first->prev;
        for (KV_CCXD* y = first;;) {
            KV_CCXD* n = y->next;
            const bool end = y == last;
            kv_free_ccxd_node(&y);
            if (end) break;
            y = n;
        }
        if (whole) {
            x->next = x->prev = x;
        } else {
            x->prev = before;
            x->next = after;
            before->next = x;
            after->prev = x;
        }
        // The new head must be stored before the loop condition is tested, because the old head
        // has been freed.
        if (head) rec->ring = x;
        if (whole) break;
        first = after;
    } while (first != rec->ring);
    return 0;
}

}  // namespace

// Tells on which side of the plane through P with normal v the control points lie: 1 or -1 when
// they agree strictly, 0 when they differ or one is on the plane, -2 when there was none to test.
// end names the control point sitting at P, which is skipped: for m = 3, -1 tests points 1 to 3
// and 1 tests points 0 to 2. With positive weights a curve stays in the hull of its control
// points, so a nonzero sign holds for the whole segment.
int kv_bs_cv_side(const double* P, const double* v, KV_SPLINE* bs, int end)
{
    if (kv_bs_is_prc(bs)) return kv_bs_prc_plane_side(P, v, bs, end);
    const int first = end == -1 ? 1 : 0, last = end == 1 ? bs->m - 1 : bs->m;
    int side = -2;
    for (int i = first; i <= last; ++i) {
        double Q[3];
        cv(bs, i, Q);
        double d = 0.0;
        for (int c = 0; c < dim_of(bs); ++c) d += (Q[c] - P[c]) * v[c];
        const int sg = d > 0.0 ? 1 : (d < 0.0 ? -1 : 0);
        if (sg == 0 || (side != -2 && sg != side)) return 0;
        side = sg;
    }
    return side;
}

// Code 1 selects the line route. A plain degree-one form gets it whatever its ctype says; for the
// others the stored ctype decides.
int kv_ply2_types(KV_PLY* seg)
{
    KV_SPLINE* bz = kv_ply_bez(seg);
    if (!bz) return 0;
    if (bz->m == 1 && !bz->rat && !kv_bs_is_prc(bz)) return 1;
    return bz->ctype;
}

KV_CCXD* kv_ply2_new_pt(double s, double t, KV_PLY2_X* rec, int32_t* err)
{
    KV_SPLINE* A = kv_ply_bez(rec->segA);
    KV_SPLINE* B = kv_ply_bez(rec->segB);
    if (!A || !B) {
        *err = 1;
        return nullptr;
    }
    double a0, a1, b0, b1;
    domain(A, &a0, &a1);
    domain(B, &b0, &b1);
    int sideA = 1, sideB = 1, ks = 0, kt = 0;
    // Parameters within 1e-10 of an end, or beyond it, are put exactly on it, which lets later
    // code compare s with a0 and a1 by equality. At the upper end the tangent is taken from the
    // left, the side on which the segment exists. On 0..1, s = 0.99999999995 becomes 1 with ks = 1
    // and sideA = -1.
    if (s <= a0 + kTolPar) {
        s = a0;
        ks = 1;
    } else if (s >= a1 - kTolPar) {
        s = a1;
        ks = 1;
        sideA = -1;
    }
    if (t <= b0 + kTolPar) {
        t = b0;
        kt = 1;
    } else if (t >= b1 - kTolPar) {
        t = b1;
        kt = 1;
        sideB = -1;
    }
    double PA[3] = {0, 0, 0}, TA[3] = {0, 0, 0}, PB[3] = {0, 0, 0}, TB[3] = {0, 0, 0};
    if (kv_eval1_tan_curv(s, A, sideA, PA, TA, nullptr) < 0 ||
        kv_eval1_tan_curv(t, B, sideB, PB, TB, nullptr) < 0) {
        *err = 1;
        return nullptr;
    }
    KV_CCXD* x = kv_bld_ccxd_node(nullptr, nullptr, s, t, PA, PB, dist3(PA, PB), 0, 3);
    if (!x) {
        *err = 1;
        return nullptr;
    }
    x->at_s_knot = ks;
    x->at_t_knot = kt;
    // For unit tangents the threshold is about 1 - 1.5e-10, so directions count as parallel up to
    // an angle of roughly 1.7e-5 radians; -1 marks opposite directions.
    const double c = dot3(TA, TB), par = 1.0 - 0.01 * kv_sqrt_eps;
    x->parallel = c > par ? 1 : (c < -par ? -1 : 0);
    // Points inside both segments are taken as distance minima. At a segment end this has to be
    // checked: the gap between the two points must be square to the other segment's tangent.
    // Coincident points pass, as their gap is zero.
    x->md_A_to_B = x->md_B_to_A = 1;
    if (ks || kt) {
        double D[3];
        for (int k = 0; k < 3; ++k) D[k] = PA[k] - PB[k];
        x->md_A_to_B = std::fabs(dot3(D, TB)) < kv_sqrt_eps;
        x->md_B_to_A = std::fabs(dot3(D, TA)) < kv_sqrt_eps;
    }
    return x;
}

// Inserts pt in order of s, then t, and returns 1 when the ring has taken it. On 0 an existing
// point was close enough in both parameters and has absorbed its flags; pt then still belongs to
// the caller, who must free it.
int kv_ply2_add_pt(KV_CCXD* pt, KV_PLY2_X* rec, double tol_s, double tol_t)
{
    KV_CCXD* head = rec->ring;
    if (!head) {
        rec->ring = pt;
        return 1;
    }
    KV_CCXD* q = head;
    do {
        if (std::fabs(q->s - pt->s) < tol_s && std::fabs(q->t - pt->t) < tol_t) {
            q->at_s_knot |= pt->at_s_knot;
            q->at_t_knot |= pt->at_t_knot;
            q->md_A_to_B |= pt->md_A_to_B;
            q->md_B_to_A |= pt->md_B_to_A;
            // The code -1 does not overwrite what is already stored.
            if (pt->from != -1) q->from = pt->from;
            if (pt->to != -1) q->to = pt->to;
            return 0;
        }
        q = q->next;
    } while (q != head);
    // Before the first point that sorts after pt; the end when none does.
    KV_CCXD* after = head;
    do {
        if (after->s > pt->s || (after->s == pt->s && after->t > pt->t)) break;
        after = after->next;
    } while (after != head);
    pt->next = after;
    pt->prev = after->prev;
    after->prev->next = pt;
    after->prev = pt;
    // When after is the head, pt belongs either at the very end or before the head. With s values
    // 0.2 and 0.6, a new 0.9 is linked last and the head stays, while a new 0.1 goes to the same
    // place in the links but becomes the head.
    if (after == head && (head->s > pt->s || (head->s == pt->s && head->t > pt->t)))
        rec->ring = pt;
    return 1;
}

// Returns 1 when the segments share an end and a plane there separates them, so that the shared
// end is the whole answer; -1 when they share an end but are not shown to be separated, and the
// caller goes on to look for an overlap; 0 when no ends meet or on an error.
int kv_ply2_common_end(KV_PLY2_X* rec, int32_t* err)
{
    *err = 0;
    KV_SPLINE* A = kv_ply_bez(rec->segA);
    KV_SPLINE* B = kv_ply_bez(rec->segB);
    if (!A || !B) return 0;
    const double tol = 0.01 * kv_tol_dist;
    int ea = -1, eb = -1;
    // Index 0 is a segment's start and 1 its end; the first pair that meets is taken.
    for (int i = 0; i < 2 && ea < 0; ++i)
        for (int j = 0; j < 2 && ea < 0; ++j)
            if (kv_bs_ends_meet(A, B, tol, i, j)) {
                ea = i;
                eb = j;
            }
    if (ea < 0) return 0;
    double PA[3], NA[3], PB[3], NB[3];
    cv(A, ea ? A->m : 0, PA);
    cv(A, ea ? A->m - 1 : 1, NA);
    cv(B, eb ? B->m : 0, PB);
    cv(B, eb ? B->m - 1 : 1, NB);
    double dA[3], dB[3], uA[3] = {0, 0, 0}, uB[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c) {
        dA[c] = NA[c] - PA[c];
        dB[c] = NB[c] - PB[c];
    }
    int flag = 0;
    if (!kv_v_unit_or_axis(dA, uA, 3, &flag) || !kv_v_unit_or_axis(dB, uB, 3, &flag)) {
        *err = 1;
        return 0;
    }
    const double c = dot3(uA, uB);
    double v[3], M[3];
    if (c > kv_sqrt_eps || c < 0.0) {
        for (int k = 0; k < 3; ++k) v[k] = c > 0.0 ? uA[k] + uB[k] : uA[k] - uB[k];
    } else {
        return -1;
    }
    // The ends agree only within tolerance, so the plane goes through their midpoint, favouring
    // neither segment.
    for (int k = 0; k < 3; ++k) M[k] = 0.5 * (PA[k] + PB[k]);
    // The shared control point is left out of each test. Strictly opposite signs leave the
    // segments on different sides of the plane, with nothing more to meet.
    const int sa = kv_bs_cv_side(M, v, A, ea ? 1 : -1);
    const int sb = kv_bs_cv_side(M, v, B, eb ? 1 : -1);
    if (!(sa * sb < 0 && sa != -2 && sb != -2)) return -1;
    double a0, a1, b0, b1;
    domain(A, &a0, &a1);
    domain(B, &b0, &b1);
    KV_CCXD* x = kv_ply2_new_pt(ea ? a1 : a0, eb ? b1 : b0, rec, err);
    if (!x) {
        *err = 2;
        return 0;
    }
    // Outside A's interval there is no segment (-1); towards its inside the two part (1). Which of
    // the two is from depends on whether the contact is A's start or its end.
    x->from = ea ? 1 : -1;
    x->to = ea ? -1 : 1;
    rec->ring = x;
    return 1;
}

int kv_ply2_overlap(KV_PLY2_X* rec, int32_t* err)
{
    *err = 0;
    KV_SPLINE* A = kv_ply_bez(rec->segA);
    KV_SPLINE* B = kv_ply_bez(rec->segB);
    if (!A || !B) return 0;
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    kv_box_to_corners(kv_obj_box(A), lo, hi, dim_of(A));
    double size = 0.0;
    for (int c = 0; c < dim_of(A); ++c) size += std::fabs(lo[c]) + std::fabs(hi[c]);
    // The tolerance grows with the coordinates, whose rounding grows too: box corners (0,0) and
    // (1000,1000) give size 2000 and a factor of 1.2.
    const double tol = (1.0 + 1e-4 * size) * kv_tol_dist;
    double a0, a1, b0, b1;
    domain(A, &a0, &a1);
    domain(B, &b0, &b1);
    double t_first, t_second;
    if (kv_bez_same(A, B, tol, 1)) {
        t_first = b0;
        t_second = b1;
    } else if (kv_bez_same(A, B, tol, -1)) {
        t_first = b1;
        t_second = b0;
    } else {
        return 0;
    }
    // The contacts go at A's start and end, with B's ends in swapped order when it runs the other
    // way.
    KV_CCXD* p = kv_ply2_new_pt(a0, t_first, rec, err);
    KV_CCXD* q = p ? kv_ply2_new_pt(a1, t_second, rec, err) : nullptr;
    if (!q) {
        // p may have been built before q failed, so it is released here; p is null if it was the
        // first to fail.
        kv_free_ccxd(&p);
        *err = 1;
        return 0;
    }
    p->from = -1;
    p->to = 0;
    q->from = 0;
    q->to = -1;
    // The two points form a ring of two. The zero codes between them mark the stretch where the
    // segments run together.
    q->next = q->prev = p;
    p->next = p->prev = q;
    rec->ring = p;
    return 1;
}

int kv_ply2_x_line(KV_SPLINE* X, KV_SPLINE* L, KV_XCC_HEADER* hdr, int swapped)
{
    if (X->dim != L->dim) return 1;
    const int dim = dim_of(X);
    double P0[3], P1[3], D[3];
    cv(L, 0, P0);
    cv(L, 1, P1);
    for (int c = 0; c < 3; ++c) D[c] = P1[c] - P0[c];
    double roots[6 * 16 + 2];
    // The roots array has 98 places, and the degree limit keeps the candidates within it.
    // Returning 1 makes kv_ply2_direct give up this route without raising an error.
    if (X->m > 15) return 1;
    int n = line_params_2d(X, P0, D, roots);
    // Only -2, not a planar form, calls for the general solver. A result of -1, X lying along the
    // line, skips the loop below and leaves the contacts to the end records.
    if (n == -2) n = kv_bez_line_params(X, P0, D, roots);
    // A straight L has its foot in closed form: the projection on the chord.
    const double dd = dot3(D, D);
    const bool straight = L->m == 1 && !L->rat && !kv_bs_is_prc(L) && dd > 0.0;
    double l0, l1;
    domain(L, &l0, &l1);
    for (int i = 0; i < n; ++i) {
        double P[3] = {0, 0, 0};
        if (kv_eval1_0(roots[i], X, P) < 0) return 1;
        // Without a plain degree-one form the parameter need not run evenly along the chord, so
        // the foot is searched for on L itself.
        if (!straight) {
            if (append_foot(hdr, roots[i], P, L, swapped, dim)) return 1;
            continue;
        }
        double E[3], F[3];
        for (int c = 0; c < 3; ++c) E[c] = P[c] - P0[c];
        // For P0 = (0,0), P1 = (4,0) and P = (1,2), u = 4/16 = 0.25 and F = (1,0); with L on 2..6
        // the parameter is 3. The distance is not tested here: kv_ply2_tidy drops contacts beyond
        // eps.
        const double u = dot3(E, D) / dd;
        if (!(u >= 0.0 && u <= 1.0)) continue;
        for (int c = 0; c < 3; ++c) F[c] = (1.0 - u) * P0[c] + u * P1[c];
        if (append_pt(hdr, roots[i], l0 + u * (l1 - l0), P, F, swapped, dim)) return 1;
    }
    return 0;
}

int kv_ply2_x_circle(KV_SPLINE* X, KV_SPLINE* C, KV_XCC_HEADER* hdr, int swapped)
{
    if (X->dim != C->dim) return 1;
    const int dim = dim_of(X);
    double Q[3] = {0, 0, 0}, N[3] = {0, 0, 1}, r = 0.0;
    // The current-node pointer is set to the first node for the call and put back straight after,
    // even on failure, so the segment is left as it was found.
    KV_NODE* saved = C->node;
    C->node = C->node0;
    const int ok = kv_conic_circle(C, nullptr, Q, &r, N);
    C->node = saved;
    if (!ok) return 2;
    double roots[12 * 16 + 2];
    if (X->m > 15) return 1;
    const int n = kv_bez_circle_params(X, Q, N, r, roots);
    double x0, x1;
    domain(X, &x0, &x1);
    for (int i = 0; i < n; ++i) {
        double s = roots[i];
        // The candidates belong to the full circle, given by centre, radius and normal. Refining
        // may push one out of X's interval, hence the check that follows; append_foot then looks
        // for the partner point on the arc C itself.
        kv_bez_circle_refine(&s, X, Q, r, N, kv_sqrt_eps, 6);
        if (s < x0 || s > x1) continue;
        double P[3] = {0, 0, 0};
        if (kv_eval1_0(s, X, P) < 0) return 1;
        if (append_foot(hdr, s, P, C, swapped, dim)) return 1;
    }
    return 0;
}

int kv_ply2_direct(KV_PLY2_X* rec, int32_t* err)
{
    *err = 0;
    KV_SPLINE* A = kv_ply_bez(rec->segA);
    KV_SPLINE* B = kv_ply_bez(rec->segB);
    if (!A || !B) {
        *err = 1;
        return 0;
    }
    // Lines go before circles, so a line with a circle takes the line route. The last argument is
    // 1 when the candidates are found on B, so that s still ends up belonging to A.
    const int ta = kv_ply2_types(rec->segA), tb = kv_ply2_types(rec->segB);
    KV_XCC_HEADER hdr{};
    int r;
    if (ta == 1)
        r = kv_ply2_x_line(B, A, &hdr, 1);
    else if (tb == 1)
        r = kv_ply2_x_line(A, B, &hdr, 0);
    else if (ta == KV_BS_CIRCLE)
        r = kv_ply2_x_circle(B, A, &hdr, 1);
    else if (tb == KV_BS_CIRCLE)
        r = kv_ply2_x_circle(A, B, &hdr, 0);
    else
        return 0;
    // A failed route is no error: its partial points are freed and 0 sends the caller to the
    // general search, with rec->ring untouched.
    if (r) {
        kv_free_ccxd(&hdr.ccxd0);
        return 0;
    }
    int32_t st = 0;
    if (hdr.ccxd0) {
        // The flag setter works on curves, so both segments are wrapped for this one call. If the
        // first wrap fails the second is not tried, and st carries the failure past the
        // unwrapping.
        hdr.crvA = wrap(A);
        hdr.crvB = hdr.crvA ? wrap(B) : nullptr;
        if (hdr.crvB)
            kv_xcc_set_pt_flags(&hdr, &st);
        else
            st = 1;
        unwrap(hdr.crvA);
        unwrap(hdr.crvB);
    }
    if (st) {
        kv_free_ccxd(&hdr.ccxd0);
        *err = 1;
        return 0;
    }
    // Into s order; a double root and its stationary point become one.
    while (KV_CCXD* x = unlink_head(&hdr.ccxd0))
        if (!kv_ply2_add_pt(x, rec, kTolPar, kTolPar)) kv_free_ccxd_node(&x);
    return 1;
}

// Adds up to two contacts from the projection of one segment end: the nearest end of the other
// segment and the nearest point inside it, the latter skipped when the parameters are equal.
// from_A tells which segment end_t belongs to. A null record is valid and adds nothing.
int kv_ply2_end_pts(KV_PTCRV* erec, int from_A, double end_t, KV_PLY2_X* rec)
{
    if (!erec) return 0;
    double params[2];
    int n = 0;
    if (erec->end_flag) params[n++] = erec->end_t;
    if (erec->in_flag && (!erec->end_flag || erec->in_t != erec->end_t)) params[n++] = erec->in_t;
    for (int i = 0; i < n; ++i) {
        int32_t e = 0;
        KV_CCXD* x = from_A ? kv_ply2_new_pt(end_t, params[i], rec, &e)
                            : kv_ply2_new_pt(params[i], end_t, rec, &e);
        if (!x) return 1;
        if (!kv_ply2_add_pt(x, rec, kTolPar, kTolPar)) kv_free_ccxd_node(&x);
    }
    return 0;
}

// Classes: 0 near and tangential, 1 near and crossing, 2 apart and tangential, 3 apart and
// crossing, -1 when evaluation failed.
int kv_ply2_pt_class(KV_SPLINE* A, double s, KV_SPLINE* B, double t, double x)
{
    double PA[3], dA[3], PB[3], dB[3];
    if (!eval_d1(A, s, PA, dA) || !eval_d1(B, t, PB, dB)) return -1;
    const bool near = dist3(PA, PB) <= x;
    double cr2;
    if (dim_of(A) == 2) {
        const double c = dA[0] * dB[1] - dA[1] * dB[0];
        cr2 = c * c;
    } else {
        double C[3];
        kv_v_cross(dA, dB, C);
        cr2 = dot3(C, C);
    }
    // This compares the squared sine with 1e-4, an angle of about 0.01 radians, without dividing.
    // Directions (1,0) and (1,0.005) give 2.5e-5 and count as tangential; (1,0.02) gives 4e-4 and
    // does not. A zero derivative also counts as tangential.
    const bool tangential = cr2 <= 1e-4 * dot3(dA, dA) * dot3(dB, dB);
    return near ? (tangential ? 0 : 1) : (tangential ? 2 : 3);
}

// Decides from the contacts found so far what remains to be done: 0 asks for the general search, 1
// says the ring is already enough, -1 says the segments meet end to end on opposite sides of a
// plane, so one Newton run is enough.
int kv_ply2_precheck(KV_PLY2_X* rec)
{
    KV_CCXD* head = rec->ring;
    if (!head) return 0;
    KV_CCXD* first = nullptr;
    KV_CCXD* second = nullptr;
    KV_CCXD* x = head;
    do {
        if (x->md_A_to_B || x->md_B_to_A) {
            if (x->dist > rec->eps) return 0;
            if (!first)
                first = x;
            else if (!second && x->s != first->s && x->t != first->t)
                second = x;
        }
        x = x->next;
    } while (x != head);
    if (!first) return 0;
    KV_SPLINE* A = kv_ply_bez(rec->segA);
    KV_SPLINE* B = kv_ply_bez(rec->segB);
    if (!A || !B) return 0;
    if (second) {
        // Two curves of degrees m and n without a common part meet in at most m n points, and two
        // are known. Two lines give -1 and need no search, a line and a conic give 0, raised to
        // one sample halfway, and two cubics give 7 samples at eighths of the way.
        int count = kv_bs_is_prc(A) || kv_bs_is_prc(B) ? 10 : A->m * B->m - 2;
        if (count < 0) return 1;
        if (count == 0) count = 1;
        KV_SPLINE* pw = kv_ply_pow(rec->segB);
        if (!pw) return 0;
        for (int i = 1; i <= count; ++i) {
            const double s = first->s + i * (second->s - first->s) / (count + 1);
            double P[3] = {0, 0, 0}, t = 0.0;
            if (kv_eval1_0(s, A, P) < 0 || !kv_bez_closest_param(pw, P, &t)) return 0;
            // One near and tangential sample between the two contacts is taken as the segments
            // running together there.
            if (kv_ply2_pt_class(A, s, B, t, rec->eps) == 0) return 1;
        }
        return 0;
    }
    const int endA = kv_bs_t_at_end(A, head->s), endB = kv_bs_t_at_end(B, head->t);
    if (!(endA == -1 || endA == 1) || !(endB == -1 || endB == 1)) return 0;
    double P[3], NA[3], NB[3];
    cv(A, endA == 1 ? A->m : 0, P);
    cv(A, endA == 1 ? A->m - 1 : 1, NA);
    cv(B, endB == 1 ? B->m - 1 : 1, NB);
    double oA[3], vB[3], w[3];
    for (int c = 0; c < 3; ++c) {
        oA[c] = NA[c] - P[c];
        vB[c] = NB[c] - P[c];
    }
    if (!kv_v_unit_min(oA, oA, 3, kv_tol_dist) || !kv_v_unit_min(vB, vB, 3, kv_tol_dist)) return 0;
    double sum = 0.0;
    for (int c = 0; c < 3; ++c) {
        w[c] = oA[c] - vB[c];
        sum += std::fabs(w[c]);
    }
    // Legs leaving in the same direction cancel out, and no plane can be built from them.
    if (sum <= kv_tol_dist) return 0;
    // Only signs are used afterwards, so any positive scale will do. Legs (1,0) and (-1,0) give w
    // = (2,0), then (1,0), with A on the positive side and B on the negative.
    for (double& c : w) c /= sum;
    const int sa = kv_bs_cv_side(P, w, A, endA), sb = kv_bs_cv_side(P, w, B, endB);
    return sa * sb < 0 && sa != -2 && sb != -2 ? -1 : 0;
}

void kv_ply2_set_sides(KV_PLY2_X* rec)
{
    KV_CCXD* head = rec->ring;
    if (!head) return;
    KV_SPLINE* A = kv_ply_bez(rec->segA);
    KV_SPLINE* B = kv_ply_bez(rec->segB);
    KV_SPLINE* pwB = kv_ply_pow(rec->segB);
    if (!A || !B) return;
    double a0, a1;
    domain(A, &a0, &a1);
    const double eps = rec->eps;
    head->from = head->at_s_knot && head->s == a0 ? -1 : 1;
    for (KV_CCXD* P = head; P->next != head; P = P->next) {
        KV_CCXD* Q = P->next;
        // When either point is too far, the midpoint need not be tried: each code just tells
        // whether the point across is far. For P near and Q far, P->to = 1 and Q->from = 0.
        if (P->dist > eps || Q->dist > eps) {
            P->to = Q->dist > eps;
            Q->from = P->dist > eps;
            continue;
        }
        double X[3] = {0, 0, 0}, Y[3] = {0, 0, 0}, t = 0.0;
        // Parting is the default, so a failed evaluation never claims that the segments stay
        // close.
        int apart = 1;
        if (pwB && kv_eval1_0(0.5 * (P->s + Q->s), A, X) >= 0 && kv_bez_closest_param(pwB, X, &t) &&
            kv_eval1_0(t, B, Y) >= 0) {
            const double d = dist3(X, Y);
            apart = d * d > eps * eps;
        }
        P->to = Q->from = apart;
    }
    KV_CCXD* last = head->prev;
    last->to = last->at_s_knot && last->s == a1 ? -1 : 1;
}

// Takes pt out of the ring and frees it. A parting on one side of pt is handed to the neighbour on
// the other side: if pt->to is 1 and the previous point's to was 0, that becomes 1, since the
// stretch now spans the gap. The links at the ring's start and end are left alone, as no stretch
// crosses them.
void kv_ply2_remove_pt(KV_PLY2_X* rec, KV_CCXD* pt)
{
    if (pt->next == pt) {
        rec->ring = nullptr;
        kv_free_ccxd_node(&pt);
        return;
    }
    if (pt->to == 1 && pt != rec->ring) pt->prev->to = 1;
    if (pt->from == 1 && pt->next != rec->ring) pt->next->from = 1;
    if (pt == rec->ring) rec->ring = pt->next;
    kv_free_ccxd_node(&pt);
}

int kv_ply2_tidy(KV_PLY2_X* rec)
{
    // The scan starts afresh after each removal, because the removal may have freed the head and
    // changed the neighbours' codes.
    while (rec->ring) {
        KV_CCXD* far = nullptr;
        KV_CCXD* x = rec->ring;
        do {
            if (x->dist > rec->eps) far = x;
            x = x->next;
        } while (!far && x != rec->ring);
        if (!far) break;
        kv_ply2_remove_pt(rec, far);
    }
    if (!rec->ring) return 0;
    const double tol = kv_tol_dist;
    KV_CCXD* P = rec->ring;
    while (rec->ring && P->next != rec->ring) {
        KV_CCXD* Q = P->next;
        const bool same = P->md_A_to_B && P->md_B_to_A && P->parallel && Q->md_A_to_B &&
                          Q->md_B_to_A && Q->parallel && dist3(P->A, Q->A) <= 4.0 * tol &&
                          dist3(P->B, Q->B) <= 4.0 * tol && std::fabs(P->dist) < tol &&
                          std::fabs(P->dist - Q->dist) < 0.001 * tol;
        if (!same) {
            P = Q;
            continue;
        }
        bool drop_p, drop_q;
        // With equal end flags the closer point is kept, and on a tie the later one.
        if (P->at_s_knot == Q->at_s_knot && P->at_t_knot == Q->at_t_knot) {
            drop_q = P->dist < Q->dist;
            drop_p = !drop_q;
        } else {
            const int ps = std::abs(P->at_s_knot), pt = std::abs(P->at_t_knot);
            const int qs = std::abs(Q->at_s_knot), qt = std::abs(Q->at_t_knot);
            if (ps >= qs && pt >= qt) {
                drop_q = true;
                drop_p = false;
            } else if ((ps > qs && pt < qt) || (ps < qs && pt > qt)) {
                drop_q = drop_p = true;
            } else {
                drop_p = true;
                drop_q = false;
            }
        }
        // When Q goes, P stays in place and is compared with its new neighbour, so a cluster of
        // several points is reduced step by step.
        if (drop_q && !drop_p) {
            kv_ply2_remove_pt(rec, Q);
        } else if (drop_p && !drop_q) {
            kv_ply2_remove_pt(rec, P);
            P = Q;
        } else {
            KV_CCXD* next = Q->next;
            kv_ply2_remove_pt(rec, Q);
            kv_ply2_remove_pt(rec, P);
            if (!rec->ring) break;
            P = next;
        }
    }
    return merge_touches(rec);
}

// Builds the ring for a pair that neither a shared end nor an overlap has settled. e0 and e1 are
// the projections of A's start and end, e2 and e3 those of B; null means that end has no contact.
// The return value is 0 throughout: the result is rec->ring, and failures show in *err.
int kv_ply2_x_eps(KV_PLY2_X* rec, KV_PTCRV* e0, KV_PTCRV* e1, KV_PTCRV* e2, KV_PTCRV* e3,
                  int32_t* err)
{
    *err = 0;
    KV_SPLINE* A = kv_ply_bez(rec->segA);
    KV_SPLINE* B = kv_ply_bez(rec->segB);
    if (!A || !B) {
        *err = 1;
        return 0;
    }
    double a0, a1, b0, b1;
    domain(A, &a0, &a1);
    domain(B, &b0, &b1);
    const int ta = kv_ply2_types(rec->segA), tb = kv_ply2_types(rec->segB);
    bool direct = false;
    if (ta == 1 || tb == 1 || ta == KV_BS_CIRCLE || tb == KV_BS_CIRCLE) {
        int32_t e = 0;
        direct = kv_ply2_direct(rec, &e) != 0;
        if (e) {
            *err = 1;
            return 0;
        }
    }
    // The end contacts are needed even after the direct route, which looks only for feet inside
    // the other segment. One that repeats a known point is merged into it.
    if (kv_ply2_end_pts(e0, 1, a0, rec) || kv_ply2_end_pts(e1, 1, a1, rec) ||
        kv_ply2_end_pts(e2, 0, b0, rec) || kv_ply2_end_pts(e3, 0, b1, rec)) {
        *err = 2;
        return 0;
    }
    if (!direct) {
        const int pre = kv_ply2_precheck(rec);
        if (pre == 0) {
            int32_t e = 0;
            kv_ply2_captree_x(rec, &e);
            if (e) {
                *err = 3;
                return 0;
            }
        } else if (pre == -1) {
            KV_SPLINE* pa = kv_ply_pow(rec->segA);
            KV_SPLINE* pb = kv_ply_pow(rec->segB);
            if (!pa || !pb) {
                *err = 4;
                return 0;
            }
            double s, t, tol_s, tol_t;
            int32_t conv = 0, e = 0;
            // Newton starts from the known end contact to look for a nearby second one.
            const int r = kv_ply2_newton(pa, pb, 10, a0, a1, b0, b1, rec->ring->s, rec->ring->t,
                                         &s, &t, rec->eps, &conv, &tol_s, &tol_t, &e);
            if (e) {
                *err = 4;
                return 0;
            }
            if (r) {
                KV_CCXD* x = kv_ply2_new_pt(s, t, rec, &e);
                if (!x) {
                    *err = 5;
                    return 0;
                }
                // Using the tolerances returned by Newton, a run that came back to the starting
                // contact is merged rather than listed twice.
                if (!kv_ply2_add_pt(x, rec, tol_s, tol_t)) kv_free_ccxd_node(&x);
            }
        }
    }
    // The sides come first: the tidy passes codes on when it removes points, and its merging of
    // touches follows runs with to == 0.
    kv_ply2_set_sides(rec);
    if (kv_ply2_tidy(rec)) *err = 5;
    return 0;
}

int kv_ply2_eps(KV_PLY2_X* rec, int32_t* err)
{
    *err = 0;
    int32_t e = 0;
    const int ce = kv_ply2_common_end(rec, &e);
    if (e) {
        *err = 1;
        return 0;
    }
    // The shared end already in the ring is the full answer. Only the undecided result -1 makes an
    // overlap worth testing.
    if (ce == 1) return 0;
    if (ce == -1) {
        const int ov = kv_ply2_overlap(rec, &e);
        if (e) {
            *err = 2;
            return 0;
        }
        if (ov) return 0;
    }
    KV_SPLINE* A = kv_ply_bez(rec->segA);
    KV_SPLINE* B = kv_ply_bez(rec->segB);
    if (!A || !B) {
        *err = 3;
        return 0;
    }
    const int n = dim_of(A) < dim_of(B) ? dim_of(A) : dim_of(B);
    KV_BOX* ba = kv_obj_box(A);
    KV_BOX* bb = kv_obj_box(B);
    // Boxes farther apart than 1.42 eps leave the ring empty without an error. If a box is not
    // available the test is skipped and the search goes on.
    if (ba && bb && !kv_box_overlap(ba, bb, 1.42 * rec->eps, n)) return 0;
    KV_PTCRV recs[4];
    KV_PTCRV* use[4] = {nullptr, nullptr, nullptr, nullptr};
    KV_SPLINE* from[4] = {A, A, B, B};
    KV_SPLINE* onto[4] = {B, B, A, A};
    // The order is A's start, A's end, B's start, B's end, as kv_ply2_x_eps expects. Odd i takes
    // the last control point, which for a Bezier form is the segment's end.
    for (int i = 0; i < 4; ++i) {
        double P[3];
        cv(from[i], i % 2 ? from[i]->m : 0, P);
        recs[i] = KV_PTCRV{};
        // Twice the tolerance the projection uses: far_from never decides a close call.
        if (far_from(P, onto[i], 2.0 * std::max(rec->eps, kv_tol_dist))) continue;
        if (kv_pt_bez_closest(P, onto[i], rec->eps, &recs[i])) use[i] = &recs[i];
    }
    kv_ply2_x_eps(rec, use[0], use[1], use[2], use[3], &e);
    if (e) *err = 3;
    return 0;
}
