// kv_interp.cpp: interpolating cubics.
#include "kv/construct/fit/kv_interp.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_raise.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/eval/curve/kv_cub_sys.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/object/base/kv_init.h"

namespace {

// Squared distance, so a length tolerance must be squared before it is compared with this.
double dist2(const double* a, const double* b, int d)
{
    double s = 0.0;
    for (int j = 0; j < d; ++j) s += (a[j] - b[j]) * (a[j] - b[j]);
    return s;
}

// The chain's points in order into pts; false when the chain is short.
bool gather(KV_CP_LIST* l, const double** pts)
{
    // Collects pointers rather than coordinates, so the chain must stay alive and unchanged while
    // pts is in use.
    KV_CPOINT* c = l->cp1;
    for (int i = 0; i < l->n; ++i, c = c->next) {
        if (!c || !c->P) return false;
        pts[i] = c->P;
    }
    return true;
}

// Compares neighbours only. A chain whose last point equals its first passes, which the periodic
// fit needs.
bool has_repeats(const double* const* pts, int n, int d)
{
    for (int i = 0; i + 1 < n; ++i)
        if (dist2(pts[i], pts[i + 1], d) <= kv_tol_tiny) return true;
    return false;
}

// Normalised copy of a given tangent into out; false when absent or too short.
bool unit_copy(const double* T, double* out, int d)
{
    if (!T) return false;
    double s = 0.0;
    for (int j = 0; j < d; ++j) s += T[j] * T[j];
    // The bound applies to the squared length, so it is a length of about 2.2e-16. NaN fails the
    // test as well, and out is left untouched.
    if (!(s >= 4.93e-32)) return false;
    s = std::sqrt(s);
    for (int j = 0; j < d; ++j) out[j] = T[j] / s;
    return true;
}

// kv_bs_param_knots is called without a result to check, so its callers use this before they
// dereference a knot.
bool knots_set(KV_SPLINE* bs)
{
    for (KV_NODE* x = kv_bs_first_node(bs); x; x = x->next)
        if (!x->t) return false;
    return true;
}

}  // namespace

// Settles the kind of each end, then the end tangents, the knots, the end control points and
// finally the inner ones, each step using the one before. A null result with *err = 0 means bad
// arguments or a failed build or solve; *err = 1 comes with a usable pointer, when the solver
// raised its status.
KV_SPLINE* kv_bs_interp_cub(KV_CP_LIST* pts, const double* T0, int k0, const double* T1, int k1,
                            int param, int* err)
{
    int e = 0;
    if (err) *err = 0;
    if (!pts || pts->n < 2 || pts->dim < 1) return nullptr;
    const int n = pts->n, d = pts->dim;
    KV_SCRATCH<16, const double*> pv(static_cast<size_t>(n));
    KV_SCRATCH<16> tv(2 * static_cast<size_t>(d));
    if (!pv.data() || !tv.data() || !gather(pts, pv.data())) return nullptr;
    const double* const* P = pv.data();
    double* ts = tv.data();
    double* te = ts + d;
    // Without an end of kind 2 two points determine just a line, which is raised from degree 1 to
    // 3 so that the caller still gets a cubic.
    if (n == 2 && k0 != 2 && k1 != 2) {
        if (dist2(P[0], P[1], d) < kv_tol_dist * kv_tol_dist) {
            if (err) *err = 3;
            return nullptr;
        }
        KV_SPLINE* bs = kv_bs_line(P[0], P[1], d);
        if (!bs) return nullptr;
        if (kv_bs_raise_degree_bez(bs) != 0 || kv_bs_raise_degree_bez(bs) != 0) {
            kv_bs_free(&bs);
            return nullptr;
        }
        return bs;
    }
    for (int j = 0; j < d; ++j) ts[j] = te[j] = 0.0;
    // A usable given tangent makes its end kind 2; kind 2 without one
    // falls back to the three-point estimate.
    if (unit_copy(T0, ts, d))
        k0 = 2;
    else if (k0 == 2)
        k0 = 0;
    // Same rule as at the start: a tangent too short to normalise counts as absent.
    if (unit_copy(T1, te, d))
        k1 = 2;
    else if (k1 == 2)
        k1 = 0;
    if (has_repeats(P, n, d)) {
        if (err) *err = 2;
        return nullptr;
    }
    // Estimated tangents for the ends without a given one.
    if (n == 2) {
        for (int j = 0; j < d; ++j) {
            if (k0 != 2) ts[j] = P[1][j] - P[0][j];
            if (k1 != 2) te[j] = P[1][j] - P[0][j];
        }
    } else {
        // The four-point estimate needs four points, so with three the kind 1 end uses the
        // three-point one.
        if (k0 == 0 || (k0 == 1 && n == 3))
            kv_tan_3pt(0, P[0], P[1], P[2], ts, d, nullptr);
        else if (k0 == 1)
            kv_end_tan_4pt(0, P[0], P[1], P[2], P[3], ts, d, nullptr);
        if (k1 == 0 || (k1 == 1 && n == 3))
            kv_tan_3pt(2, P[n - 3], P[n - 2], P[n - 1], te, d, nullptr);
        else if (k1 == 1)
            kv_end_tan_4pt(1, P[n - 4], P[n - 3], P[n - 2], P[n - 1], te, d, nullptr);
    }
    // A kind 3 end carries no tangent; its condition is passed to kv_cub_solve as 3 instead.
    if (k0 == 3)
        for (int j = 0; j < d; ++j) ts[j] = 0.0;
    if (k1 == 3)
        for (int j = 0; j < d; ++j) te[j] = 0.0;
    // n - 1 cubic spans have n + 2 control points: one for each data point and two for the end
    // conditions.
    KV_SPLINE* bs = kv_bld_bs(d, nullptr, nullptr, KV_BS_GENERAL, 3, n - 1, 0, 0);
    if (!bs) return nullptr;
    kv_bs_param_knots(bs, pts->cp1, param);
    if (!knots_set(bs)) {
        kv_bs_free(&bs);
        return nullptr;
    }
    // Derivative length: chord over knot interval at each end.
    const double h0 = *bs->node0->next->t - *bs->node0->t;
    const double h1 = *bs->noden->t - *bs->noden->prev->t;
    // Gives the tangent the speed of the first span: a unit tangent with chord 6 over a knot
    // interval of 2 becomes a derivative of length 3. An interval near zero is skipped to avoid
    // the division.
    if (k0 != 3 && h0 > kv_eps) {
        const double s = std::sqrt(dist2(P[1], P[0], d)) / h0;
        for (int j = 0; j < d; ++j) ts[j] *= s;
    }
    if (k1 != 3 && h1 > kv_eps) {
        const double s = std::sqrt(dist2(P[n - 1], P[n - 2], d)) / h1;
        for (int j = 0; j < d; ++j) te[j] *= s;
    }
    // The mask has 1 for the start and 2 for the end, so 3 asks for both tangents; a kind 3 end is
    // left out.
    kv_bs_set_end_tangents(bs, P[0], ts, P[n - 1], te, (k0 < 3 ? 1 : 0) + (k1 < 3 ? 2 : 0));
    bs->node = bs->node0;
    int st = 0;
    // Only the n - 2 inner points go in here, since the end points were handed over with the
    // tangents above.
    if (kv_cub_solve(bs, n - 2, pts->cp1->next, k0 == 3 ? 3 : 1, k1 == 3 ? 3 : 1, &st) != 0) {
        kv_bs_free(&bs);
        return nullptr;
    }
    if (st) e = 1;
    bs->node = bs->node0;
    kv_bs_set_form(bs);
    if (kv_bs_set_box(bs) != 0) {
        kv_bs_free(&bs);
        return nullptr;
    }
    if (err) *err = e;
    return bs;
}

KV_SPLINE* kv_bs_interp_cub0(KV_CP_LIST* pts, const double* T0, int k0, const double* T1, int k1,
                             int* err)
{
    return kv_bs_interp_cub(pts, T0, k0, T1, k1, 0, err);
}

// A closed cubic with S spans has S + 3 control points but only S distinct ones. Those from
// node0->next on are solved for, and the other three are copies. The knots, including those
// outside the domain, must be set before the call.
int kv_bs_per_cub_cps(KV_SPLINE* bs, KV_CPOINT* data, int* err)
{
    if (err) *err = 0;
    if (!bs || bs->n < 3 || !bs->node0 || !bs->node0->prev || !bs->noden) return -1;
    const int S = bs->n, d = bs->dim;
    KV_SCRATCH<96> work(3 * static_cast<size_t>(S));
    if (!work.data()) return -1;
    double* lo = work.data();
    double* di = lo + S;
    double* up = di + S;
    int cst = 0;
    // Row i states that the curve passes through data point i at knot i. Three control points act
    // there, the middle one being node i + 1, which is why the unknowns start at node0->next.
    if (kv_cub_coeffs(S, bs->node0->prev, lo, di, up, 1, 1, &cst) != S) return -1;
    KV_CPOINT* q = data;
    for (int i = 0; i < S; ++i, q = q->next)
        if (!q || !q->P) return -1;
    // Keep the control points for a failed solve.
    KV_SCRATCH<96> keep(static_cast<size_t>(S) * d);
    if (!keep.data()) return -1;
    KV_NODE* x = bs->node0->next;
    for (int i = 0; i < S; ++i, x = x->next)
        for (int j = 0; j < d; ++j) keep.data()[i * d + j] = x->Pw[j];
    x = bs->node0->next;
    q = data;
    // The control points hold the right-hand sides now and the solution afterwards, so their old
    // values had to be saved first.
    for (int i = 0; i < S; ++i, x = x->next, q = q->next)
        for (int j = 0; j < d; ++j) x->Pw[j] = q->P[j];
    int sst = 0;
    if (kv_cyclic_tridiag_solve(S, lo, di, up, bs->node0->next, d, &sst) != 0) {
        x = bs->node0->next;
        for (int i = 0; i < S; ++i, x = x->next)
            for (int j = 0; j < d; ++j) x->Pw[j] = keep.data()[i * d + j];
        return -1;
    }
    // Wraps the solution round: with S = 4 control point 0 copies 4, 5 copies 1 and 6 copies 2.
    // This has to follow the solve, which supplies the values.
    KV_NODE* a = bs->noden->next;
    KV_NODE* b = a->next;
    for (int j = 0; j < d; ++j) {
        bs->node0->Pw[j] = bs->noden->Pw[j];
        a->Pw[j] = bs->node0->next->Pw[j];
        b->Pw[j] = bs->node0->next->next->Pw[j];
    }
    // A status from the cyclic solve takes precedence over one from the coefficients; both still
    // return 0 with the control points replaced.
    if (err) *err = sst ? 2 : (cst ? 1 : 0);
    return 0;
}

// Uses n - 1 spans for n points. The last point shapes the knots but is not interpolated on its
// own account: the curve closes at the first point, so the chain should repeat it at the end.
KV_SPLINE* kv_bs_interp_cub_per(KV_CP_LIST* pts, int param, int* err)
{
    if (err) *err = 0;
    if (!pts || pts->n < 4 || pts->dim < 1) return nullptr;
    const int n = pts->n, d = pts->dim;
    KV_SCRATCH<16, const double*> pv(static_cast<size_t>(n));
    if (!pv.data() || !gather(pts, pv.data())) return nullptr;
    if (has_repeats(pv.data(), n, d)) {
        if (err) *err = 2;
        return nullptr;
    }
    KV_SPLINE* bs = kv_bld_bs(d, nullptr, nullptr, KV_BS_GENERAL, 3, n - 1, 0, 2);
    if (!bs) return nullptr;
    kv_bs_param_knots(bs, pts->cp1, param);
    bool ok = knots_set(bs);
    if (ok) {
        // The knots outside the domain follow the period, outermost first so
        // that the shared end doubles stay with the domain ends.
        const double t0 = *bs->node0->t, period = *bs->noden->t - t0;
        KV_NODE* b1 = bs->node0->prev;
        KV_NODE* b2 = b1->prev;
        KV_NODE* a1 = bs->noden->next;
        KV_NODE* a2 = a1->next;
        // All four values are read before any knot is replaced. With domain knots 0, 1, 3, 4, 6
        // the period is 6, giving -3 and -2 before the domain and 7 and 9 after it.
        const double v[4] = {*bs->noden->prev->prev->t - period, *bs->noden->prev->t - period,
                             *bs->node0->next->t + period, *bs->node0->next->next->t + period};
        KV_NODE* at[4] = {b2, b1, a2, a1};
        // Swaps the last two values to match the order of at, where a2 comes before a1.
        const double val[4] = {v[0], v[1], v[3], v[2]};
        for (int i = 0; i < 4 && ok; ++i) {
            double* k = kv_node_new_knot(val[i]);
            if (!k)
                ok = false;
            else
                kv_node_set_knot(at[i], k);
        }
    }
    int e = 0;
    // The solve takes its coefficients from the knots, so it runs only when all of them were set;
    // either failure leaves through the same cleanup.
    if (!ok || kv_bs_per_cub_cps(bs, pts->cp1, &e) != 0) {
        kv_bs_free(&bs);
        return nullptr;
    }
    bs->form = 2;
    bs->node = bs->node0;
    if (kv_bs_set_box(bs) != 0) {
        kv_bs_free(&bs);
        return nullptr;
    }
    if (err) *err = e;
    return bs;
}

// Makes a single rational span whose end weights are fixed at 1, leaving w1 and w2 to shape the
// inside.
KV_SPLINE* kv_bld_cubic_bez(const KV_CUBIC_BEZ* r)
{
    if (!r || !r->P0 || !r->P1 || !r->P2 || !r->P3 || r->dim < 1) return nullptr;
    KV_SPLINE* bs = kv_bld_bs(r->dim, nullptr, nullptr, KV_BS_GENERAL, 3, 1, 1, 0);
    if (!bs) return nullptr;
    kv_set_node_first(bs, r->t0, r->P0, 1.0);
    // The second node carries t1, the end of the only span. The last two are given no knot here,
    // and knots_set then refuses the spline if any node lacks one.
    kv_set_node_next(bs, &r->t1, r->P1, r->w1);
    kv_set_node_next(bs, nullptr, r->P2, r->w2);
    kv_set_node_next(bs, nullptr, r->P3, 1.0);
    if (!knots_set(bs)) {
        kv_bs_free(&bs);
        return nullptr;
    }
    bs->node = bs->node0;
    kv_bs_set_form(bs);
    if (kv_bs_set_box(bs) != 0) {
        kv_bs_free(&bs);
        return nullptr;
    }
    return bs;
}
