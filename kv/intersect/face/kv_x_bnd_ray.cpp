// kv_x_bnd_ray.cpp: crossings of a ray with the parameter curves of a loop.
#include "kv/intersect/face/kv_x_bnd_ray.h"

#include <algorithm>
#include <cmath>

#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/numeric/kv_poly.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"

namespace {

// A control point read in line coordinates: x the coordinate crossed, y the
// other one, w the weight (1 for polynomial splines).
struct Cp {
    double x = 0.0, y = 0.0, w = 1.0;
};

// The stored pair is divided by the weight when rat is -1; with other non-zero values it is taken
// as it stands and only w is read. With ax 1, rat -1 and Pw (6, 4, 2) the result is x 2, y 3, w 2.
// A zero weight leaves the pair undivided, and a null Pw leaves *out unset.
bool read_cp(const double* Pw, int ax, int rat, Cp* out)
{
    if (!Pw) return false;
    const double w = rat ? Pw[2] : 1.0;
    const double d = rat == -1 && w != 0.0 ? w : 1.0;
    out->x = Pw[ax] / d;
    out->y = Pw[1 - ax] / d;
    out->w = w;
    return true;
}

// The curve point at the knot of node `mid` of a quadratic, made from the
// control points of nodes `mid` and `mid->next` with the knots of mid's
// predecessor, mid and mid's successor (the second point when the successor
// shares mid's knot, the first when the predecessor does).
bool quad_knot_pt(KV_NODE* mid, int ax, int rat, Cp* out)
{
    KV_NODE* nx = mid->next;
    Cp p, q;
    if (!nx || !read_cp(mid->Pw, ax, rat, &p) || !read_cp(nx->Pw, ax, rat, &q)) return false;
    // Knots are compared by address, not by value: nodes of a multiple knot point at the same
    // double, so no tolerance is involved here.
    if (mid->t == nx->t) {
        *out = q;
        return true;
    }
    if (!mid->prev) return false;
    if (mid->prev->t == mid->t) {
        *out = p;
        return true;
    }
    const double t0 = *mid->prev->t, t1 = *mid->t, t2 = *nx->t;
    // Distinct knot addresses can still hold equal values, and the division below would then be by
    // zero.
    if (t2 == t0) {
        *out = q;
        return true;
    }
    // Knot insertion: knots 0, 1, 4 give a = 0.25, three quarters of p and one quarter of q.
    const double a = (t1 - t0) / (t2 - t0);
    double w = (1.0 - a) * p.w + a * q.w;
    double b = a;
    // The points are already divided by their weights, so the fraction has to be weighted instead.
    // With a = 0.25, p.w = 1 and q.w = 3 the new weight is 1.5 and b = 0.75 / 1.5 = 0.5.
    if (rat && w != 0.0) b = a * q.w / w;
    if (!rat) w = 1.0;
    out->x = (1.0 - b) * p.x + b * q.x;
    out->y = (1.0 - b) * p.y + b * q.y;
    out->w = w;
    return true;
}

// Returns 0 so that a caller can pass it on as "no crossing". *fail is set after the hook has run,
// so the hook cannot leave another value there; a hook of 0 sets *fail silently.
int report(int hook, int value, int* fail)
{
    if (hook) kv_error_hook(hook, value, hook == 6004 ? 910 : 904, 2, fail);
    *fail = value;
    return 0;
}

// The height at c of the line through a and b. When both have the same x there is no such height:
// *ok is false and the 0.0 returned means nothing.
double line_at(double c, const Cp& a, const Cp& b, bool* ok)
{
    *ok = b.x != a.x;
    return *ok ? a.y + (c - a.x) / (b.x - a.x) * (b.y - a.y) : 0.0;
}

// Degree 2: the crossing on the span (A, P_k, B) or (B', P_k-1, A).
int cut_quadratic(double c, int ax, KV_SPLINE* bs, double tol, const double* ray_y, int hook,
                  bool inc, KV_NODE* nk, double* h, double* t, int* fail)
{
    const int rat = bs->rat;
    // P_k is the first control point to reach the line, so the crossing lies in one of the two
    // spans that meet at A, the curve point at the knot of P_k-1's node. A is therefore made
    // first, and its side of the line picks the span.
    KV_NODE* nk1 = nk->prev;  // node of P_k-1
    Cp Pk, Pk1, A;
    if (!nk1 || !read_cp(nk->Pw, ax, rat, &Pk) || !read_cp(nk1->Pw, ax, rat, &Pk1))
        return report(hook, 1, fail);
    if (!quad_knot_pt(nk1, ax, rat, &A)) return report(hook, 1, fail);
    if (std::fabs(c - A.x) < tol) {
        *h = A.y;
        *t = *nk1->t;
        return 1;
    }
    Cp E[3];
    double ta, tb;
    // On an increasing spline A.x below c puts the crossing after A, so the span starts there; on
    // a decreasing one the comparison turns round.
    if (inc ? A.x < c : A.x > c) {
        Cp B;
        if (!quad_knot_pt(nk, ax, rat, &B)) return report(hook, 1, fail);
        E[0] = A, E[1] = Pk, E[2] = B;
        ta = *nk1->t, tb = *nk->t;
    } else {
        // The span before A needs two more nodes, P_k-2's and its predecessor, whose knot enters
        // into the start point.
        KV_NODE* nk2 = nk1->prev;  // node of P_k-2
        if (!nk2 || !nk2->prev) return report(hook, 1, fail);
        Cp Bp;
        if (nk2->prev->t == nk2->t) {
            if (!read_cp(nk2->Pw, ax, rat, &Bp)) return report(hook, 1, fail);
        } else if (!quad_knot_pt(nk2, ax, rat, &Bp)) {
            return report(hook, 1, fail);
        }
        E[0] = Bp, E[1] = Pk1, E[2] = A;
        ta = *nk2->t, tb = *nk1->t;
    }
    // In ray mode the root is avoided where the span's bounds already settle the answer. Monotone
    // spans stay within the heights of their end points, which is the first pair of tests.
    if (ray_y) {
        const double v = *ray_y;
        if (std::max(E[0].y, E[2].y) < v) return 0;
        if (v < std::min(E[0].y, E[2].y)) return 2;
        bool ok1, ok2;
        // The leg from P_k-1 to P_k is the tangent at A, so with positive weights the arc at c
        // lies between it and the chord. With v = 5, heights 3 and 4 give 0, heights 6 and 7 give
        // 2, and 4 and 6 leave it to the exact solution.
        const double y1 = line_at(c, E[0], E[2], &ok1);
        const double y2 = line_at(c, Pk1, Pk, &ok2);
        if (ok1 && ok2) {
            if (std::max(y1, y2) < v) return 0;
            if (v < std::min(y1, y2)) return 2;
        }
    }
    // Bernstein coefficients of w(s) (x(s) - c), whose zero is the crossing. In powers of s they
    // give cc s^2 + 2 (d1 - d0) s + d0 = 0.
    const double d0 = (E[0].x - c) * E[0].w, d1 = (E[1].x - c) * E[1].w, d2 = (E[2].x - c) * E[2].w;
    const double cc = d0 - 2.0 * d1 + d2;
    double s;
    if (std::fabs(cc) >= tol) {
        // Monotone spans keep the radicand non-negative; others are clamped.
        const double r = std::sqrt(std::max(0.0, d1 * d1 - d0 * d2));
        // The slope of the quadratic at the two roots is 2r and -2r, so the direction of the
        // spline picks the root. For d = (-1, 0, 3), increasing, cc = 2, r = 1.732 and s = 0.732 /
        // 2 = 0.366.
        const double q = inc ? d0 - d1 + r : d0 - d1 - r;
        s = q / cc;
        // Dividing by a small cc magnifies rounding, so s is put once through the same equation
        // solved with the divisor d0 - d2. For d = (-1, 0.25, 2), cc = 0.5, q = 0.186 and s =
        // 0.372, and the step returns 0.372 again.
        if (std::fabs(cc) < 1.0 && d0 != d2) s = ((s - 1.0) * q + d0) / (d0 - d2);
    } else {
        // Without a quadratic term the equation is linear: d0 = -1 and d2 = 2 give s = 1/3.
        s = d0 != d2 ? d0 / (d0 - d2) : 0.0;
    }
    // The height is the weighted mean of the three control heights at s; should the weights
    // cancel, the middle one is used.
    const double b0 = (1.0 - s) * (1.0 - s) * E[0].w, b1 = 2.0 * s * (1.0 - s) * E[1].w,
                 b2 = s * s * E[2].w;
    const double den = b0 + b1 + b2;
    *h = den != 0.0 ? (b0 * E[0].y + b1 * E[1].y + b2 * E[2].y) / den : E[1].y;
    *t = ta + s * (tb - ta);
    return 1;
}

// Degree 3 and up: the span search, then one root of the power form.
int cut_general(double c, int ax, KV_SPLINE* bs, double tol, const double* ray_y, int hook,
                KV_NODE* nk, int k, double* h, double* t, int* fail)
{
    const int n = bs->n, m = bs->m;
    KV_NODE* nd = nk->prev;
    // idx is kept in step with nd, because the limits of the domain are tested by index. Nodes
    // past n - 1 carry control points but start no span, and a node sharing its successor's knot
    // starts an empty one; both are stepped over backwards.
    int idx = k - 1;
    while (idx > n - 1 && nd) nd = nd->prev, --idx;
    while (idx >= 0 && nd && nd->next && nd->t == nd->next->t) nd = nd->prev, --idx;
    if (idx < 0 || !nd || !nd->next || !nd->t || !nd->next->t) return 0;
    double L[4] = {0, 0, 0, 0}, R[4] = {0, 0, 0, 0};
    double tL = *nd->t, tR = *nd->next->t;
    // The spline's current node follows nd throughout and is left at the last span tried, so the
    // caller's bs->node is not preserved.
    bs->node = nd;
    if (kv_eval_bs_pt(tL, bs, L) != 0 || kv_eval_bs_pt(tR, bs, R) != 0)
        return report(hook, 2, fail);
    // The control point only gives a starting guess. The code compares c with the curve's values
    // at the two knots; for a decreasing span the mirrored test still makes negative mean "towards
    // the start" and positive "towards the end".
    int K = kv_t_in_interval(c, L[ax], R[ax], tol);
    int reversals = 0;
    while (K == -2 || K == 2) {
        if (K < 0) {
            KV_NODE* p = nd->prev;
            int pi = idx - 1;
            while (pi >= 0 && p && p->t == nd->t) p = p->prev, --pi;
            if (pi < 0 || !p) return 0;
            nd = p, idx = pi;
            // tR takes the old tL before tL moves on. The shared end is carried over, so each step
            // evaluates one new point only.
            tR = tL, tL = *nd->t;
            R[0] = L[0], R[1] = L[1];
            bs->node = nd;
            if (kv_eval_bs_pt(tL, bs, L) != 0) return report(hook, 2, fail);
        } else {
            KV_NODE* q = nd->next;
            // The forward walk stops at the last node of a multiple knot, so that the new span is
            // not empty. Running past n - 1 means that the line misses the spline, which is no
            // failure.
            int qi = idx + 1;
            while (qi < n && q && q->next && q->next->t == q->t) q = q->next, ++qi;
            if (qi >= n || !q || !q->next) return 0;
            nd = q, idx = qi;
            tL = tR, tR = *nd->next->t;
            L[0] = R[0], L[1] = R[1];
            bs->node = nd;
            if (kv_eval_bs_pt(tR, bs, R) != 0) return report(hook, 2, fail);
        }
        const int K2 = kv_t_in_interval(c, L[ax], R[ax], tol);
        // Codes 2, -2, 2, -2 make three reversals. The limit keeps the search from swinging for
        // ever between neighbouring spans, and this failure does not go to the hook.
        if ((K2 > 0 && K < 0) || (K2 < 0 && K > 0)) ++reversals;
        K = K2;
        if (reversals >= 3) {
            *fail = 3;
            return 0;
        }
    }
    // The line passes within tol of a span end, so the value already evaluated there is used and
    // no root is sought.
    if (K == -1 || K == 1) {
        *h = K < 0 ? L[1 - ax] : R[1 - ax];
        *t = K < 0 ? tL : tR;
        return 1;
    }
    if (ray_y) {
        if (std::max(L[1 - ax], R[1 - ax]) < *ray_y) return 0;
        if (*ray_y < std::min(L[1 - ax], R[1 - ax])) return 2;
    }
    // Scratch on the stack for the usual degrees.
    double coef_s[11], roots_s[13];
    double* pts_s[11];
    double* coef = coef_s;
    double* roots = roots_s;
    double** pts = pts_s;
    // The stack arrays hold 11 and 13 entries, just enough for the m + 1 coefficients and m + 3
    // roots of degree 10.
    const bool heap = m > 10;
    if (heap) {
        coef = static_cast<double*>(kv_alloc_array(static_cast<size_t>(m + 1), sizeof(double)));
        roots = static_cast<double*>(kv_alloc_array(static_cast<size_t>(m + 3), sizeof(double)));
        pts = static_cast<double**>(kv_alloc_array(static_cast<size_t>(m + 1), sizeof(double*)));
    }
    // Stays -3 when an allocation, the extraction of the span or its points fail, so every such
    // path ends in the one test for a single root below.
    int count = -3;
    KV_SPLINE* bez = nullptr;
    if (coef && roots && pts) bez = kv_bs_span_to_bez(bs, nullptr);
    if (bez && kv_bez_points(bez, pts)) {
        for (int i = 0; i <= m; ++i) pts[i][ax] -= c;
        *bez->node0->t = 0.0;
        *bez->noden->t = 1.0;
        bez->ctype = KV_BS_BEZIER01;
        kv_bez_to_pow(bez);
        if (kv_bez_points(bez, pts)) {
            for (int i = 0; i <= m; ++i) coef[i] = pts[i][ax];
            count = kv_poly_roots(coef, m, 0.0, 1, 1.0, 1, roots);
        }
    }
    // Read before the scratch is released, since roots may be on the heap. The failure test comes
    // after the release, so no path leaks.
    const double s = count == 1 ? roots[0] : 0.0;
    kv_bez_free(&bez);
    if (heap) {
        kv_free(&coef, sizeof(double) * static_cast<size_t>(m + 1));
        kv_free(&roots, sizeof(double) * static_cast<size_t>(m + 3));
        kv_free(&pts, sizeof(double*) * static_cast<size_t>(m + 1));
    }
    if (count != 1) return report(hook, 2, fail);
    // s runs over 0 to 1 on the extracted piece: knots 2 and 6 with s = 0.25 give tc = 3. The
    // point is then evaluated on the spline itself.
    const double tc = tL + (tR - tL) * s;
    double P[4] = {0, 0, 0, 0};
    bs->node = nd;
    if (kv_eval_bs_pt(tc, bs, P) != 0) return report(hook, 2, fail);
    *h = P[1 - ax];
    *t = tc;
    return 1;
}

}  // namespace

int kv_t_in_interval(double t, double a, double b, double tol)
{
    // The tests at a come first, so in an interval shorter than 2 tol a value near both ends gets
    // -1. From 0 to 10 with tol 1, 0.5 gives -1, 5 gives 0, 10.5 gives 1 and 12 gives 2; from 10
    // to 0, 12 gives -2. Equal ends take the lower branch.
    if (a < b) {
        if (t < a - tol) return -2;
        if (t < a + tol) return -1;
        if (t > b + tol) return 2;
        if (t > b - tol) return 1;
        return 0;
    }
    if (t > a + tol) return -2;
    if (t > a - tol) return -1;
    if (t < b - tol) return 2;
    if (t < b + tol) return 1;
    return 0;
}

void kv_bs_chord_box(KV_SPLINE* bs, double* min, double* max)
{
    if (!bs || !bs->node0) return;
    const double* last = kv_bs_last_cp(bs);
    Cp a, b;
    if (!read_cp(bs->node0->Pw, 0, bs->rat, &a) || !read_cp(last, 0, bs->rat, &b)) return;
    min[0] = std::min(a.x, b.x), max[0] = std::max(a.x, b.x);
    min[1] = std::min(a.y, b.y), max[1] = std::max(a.y, b.y);
}

int kv_x_line_bs_exact(double c, int ax, KV_SPLINE* bs, double tol, const double* ray_y, int hook,
                       double* h, double* t, int* fail)
{
    int dummy = 0;
    if (!fail) fail = &dummy;
    *fail = 0;
    if (!bs || !bs->node0 || bs->m < 1) return 0;
    Cp first, last;
    if (!read_cp(bs->node0->Pw, ax, bs->rat, &first) ||
        !read_cp(kv_bs_last_cp(bs), ax, bs->rat, &last))
        return 0;
    // Only the end points decide the direction; equal ends count as decreasing.
    const bool inc = last.x > first.x;
    // The first control point after the first one that reaches the line.
    const int ncp = bs->n + bs->m;
    KV_NODE* nk = bs->node0->next;
    int k = 1;
    Cp Pk = first;
    for (; k < ncp && nk; ++k, nk = nk->next) {
        if (!read_cp(nk->Pw, ax, bs->rat, &Pk)) return 0;
        if (inc ? Pk.x >= c : Pk.x <= c) break;
    }
    // No control point reaches the line, so it lies beyond the spline's last point.
    if (k >= ncp || !nk) return 0;
    double hh = 0.0, tt = 0.0;
    if (bs->m == 1) {
        Cp P0 = first;
        if (!nk->prev || !read_cp(nk->prev->Pw, ax, bs->rat, &P0)) return 0;
        if (std::fabs(c - Pk.x) < tol) {
            hh = Pk.y;
            tt = *nk->t;
        } else if (std::fabs(Pk.x - P0.x) < tol) {
            return report(ray_y ? 0 : hook, 2, fail);
        } else {
            // A leg from (0, 1) to (4, 9) cut at c = 1 gives a = 0.25 and the height 3.
            const double a = (c - P0.x) / (Pk.x - P0.x);
            hh = P0.y + a * (Pk.y - P0.y);
            tt = *nk->prev->t + a * (*nk->t - *nk->prev->t);
        }
    } else {
        const int r = bs->m == 2
                          ? cut_quadratic(c, ax, bs, tol, ray_y, hook, inc, nk, &hh, &tt, fail)
                          : cut_general(c, ax, bs, tol, ray_y, hook, nk, k, &hh, &tt, fail);
        // Results 0 and 2 carry no location, so *h and *t stay untouched.
        if (r != 1) return r;
    }
    if (h) *h = hh;
    if (t) *t = tt;
    return 1;
}

int kv_x_ray_bs(double u, double v, KV_SPLINE* bs, int* fail)
{
    double h = 0.0;
    const int r = kv_x_line_bs_exact(u, 0, bs, kv_tol_rel, &v, 6004, &h, nullptr, fail);
    if (r == 2) return 1;
    if (r != 1) return 0;
    // Tested before the comparison, so a height within the tolerance counts as on the curve and
    // not as above or below it.
    if (std::fabs(v - h) < kv_tol_rel) return -1;
    return v < h ? 1 : 0;
}

KV_SPLINE* kv_bnd_next_bs(KV_SPLINE* bs, KV_TEDGE** te)
{
    KV_TEDGE* e = *te;
    // The members form a ring whose bs0->prev is the last one, so any other member simply has its
    // successor.
    if (e && e->pedge && e->pedge->bs0 && bs && bs != e->pedge->bs0->prev) return bs->next;
    // On to the first member of the next edge that has one.
    KV_TEDGE* start = e;
    for (e = e ? e->next : nullptr; e; e = e->next) {
        if (e->pedge && e->pedge->bs0 && e->pedge->nbs > 0) {
            *te = e;
            return e->pedge->bs0;
        }
        // The starting edge is tested before the loop stops, so a ring whose only splines lie on
        // it returns to its own first member.
        if (e == start) break;
    }
    return nullptr;
}

int kv_ray_vertex_run(double u, double v, KV_SPLINE* bs, KV_TEDGE* te, double w)
{
    if (!bs || !bs->node0) return 0;
    Cp P0, P1;
    if (!read_cp(bs->node0->Pw, 0, bs->rat, &P0) || !read_cp(kv_bs_last_cp(bs), 0, bs->rat, &P1))
        return 0;
    // Only a spline that ends in the strip is judged, so the one merely starting there adds
    // nothing and the vertex is not counted twice.
    if (std::fabs(u - P1.x) >= w) return 0;
    // A spline lying wholly in the strip can only hold the point; the crossing itself was judged
    // by the spline that entered the strip.
    if (std::fabs(u - P0.x) < w)
        return v >= std::min(P0.y, P1.y) && v <= std::max(P0.y, P1.y) ? -1 : 0;
    const bool d1 = P1.x > P0.x;
    // Walk on to the spline that leaves the strip.
    KV_TEDGE* at = te;
    KV_SPLINE* s = bs;
    Cp S, Q;
    for (;;) {
        s = kv_bnd_next_bs(s, &at);
        // Back at the starting spline the whole loop has been walked without leaving the strip.
        if (!s || s == bs) return 0;
        if (!read_cp(kv_bs_last_cp(s), 0, s->rat, &Q) || !read_cp(s->node0->Pw, 0, s->rat, &S))
            return 0;
        if (std::fabs(Q.x - u) >= w) break;
    }
    const bool d2 = Q.x > P1.x;
    if (v >= std::min(P1.y, S.y) && v <= std::max(P1.y, S.y)) return -1;
    if (P1.y <= v) return 0;
    // Entering and leaving in the same direction is a passage. With u = 5, splines running 0 to 5
    // and 5 to 8 give 1, while 0 to 5 and 5 to 2 give 0.
    return d1 == d2 ? 1 : 0;
}

int kv_x_bnd_ray(double u, double v, KV_TEDGE* te, int* flag)
{
    int dummy = 0;
    if (!flag) flag = &dummy;
    *flag = 0;
    if (!te || !te->pedge || !te->pedge->bs0 || te->pedge->nbs < 1) return 0;
    // Counts on an edge not known to be monotone may be wrong.
    if (te->mono == 0) *flag = 1;
    int count = 0;
    KV_SPLINE* bs = te->pedge->bs0;
    for (int i = 0; i < te->pedge->nbs && bs && count >= 0; ++i, bs = bs->next) {
        // The box starts inverted, because kv_bs_chord_box writes nothing when an end point is
        // missing; such a spline is then skipped.
        double lo[2] = {0, 0}, hi[2] = {-1, -1};
        kv_bs_chord_box(bs, lo, hi);
        if (hi[0] < lo[0]) continue;
        if (hi[1] < v) continue;
        // The strip widens with the size and position of the box: from 10 to 14 it is 4 + 12 = 16
        // times the tolerance, and never less than one tolerance.
        const double w =
            kv_tol_rel * std::max(1.0, (hi[0] - lo[0]) + std::fabs(hi[0] + lo[0]) / 2.0);
        int r;
        if (lo[0] + w <= u && u <= hi[0] - w) {
            // A monotone spline whose box lies wholly above the point is crossed exactly once, so
            // no cut is needed.
            if (lo[1] > v) {
                r = 1;
            } else {
                int fail = 0;
                r = kv_x_ray_bs(u, v, bs, &fail);
                if (fail) *flag = 1;
            }
        } else {
            r = kv_ray_vertex_run(u, v, bs, te, w);
        }
        // A point on the curve overrides the count so far and ends the loop.
        if (r < 0)
            count = r;
        else
            count += r;
    }
    return count;
}
