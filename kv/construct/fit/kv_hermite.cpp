// kv_hermite.cpp: Hermite interpolants and constrained least squares.
#include "kv/construct/fit/kv_hermite.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_basis.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/eval/numeric/kv_solve.h"

namespace {

// Gives null when the chain ends before n links, which lets kv_bs_hermite test the real extent of
// the grid as well as its stated nv and nu.
KV_SPOINT* step_v(KV_SPOINT* p, int n)
{
    for (int i = 0; i < n && p; ++i) p = p->vnext;
    return p;
}

KV_SPOINT* step_u(KV_SPOINT* p, int n)
{
    for (int i = 0; i < n && p; ++i) p = p->unext;
    return p;
}

// A spline of degree p couples control points at most p apart, so a half-width of 19 means 39
// stored diagonals and degrees up to 19.
constexpr int kMaxHalfWidth = 19;

}  // namespace

// No system is solved: each site yields its k + 1 control points directly from its own derivatives
// and the distances to its two neighbours. Once the spline is built, every failure frees it before
// returning null.
KV_SPLINE* kv_bs_hermite(int m, int k, int dim, const double* t, KV_SP_ARRAY* data)
{
    if (m < 2 || k < 0 || dim < 1 || !t || !data || !data->sp1) return nullptr;
    if (data->nv < m || data->nu < k + 1 || data->dim < dim) return nullptr;
    // Written as a negated comparison so that a NaN parameter is refused too.
    for (int i = 0; i + 1 < m; ++i)
        if (!(t[i + 1] > t[i])) return nullptr;
    // Every site and derivative node present.
    for (int i = 0; i < m; ++i) {
        KV_SPOINT* s = step_v(data->sp1, i);
        if (!s || !step_u(s, k) || !step_u(s, k)->P) return nullptr;
    }
    const int c = 2 * k + 1;
    // With k = 1 and m = 3 this is degree 3 with 3 spans, one of them empty at the double middle
    // knot, and 6 control points, which is k + 1 per site.
    KV_SPLINE* bs = kv_bld_bs(dim, nullptr, nullptr, KV_BS_GENERAL, c, (k + 1) * (m - 2) + 1, 0, 0);
    if (!bs) return nullptr;
    // Knots: t0 c times, each interior site k + 1 times, the last c times.
    KV_NODE* x = kv_bs_first_node(bs);
    for (int i = 0; i < m && x; ++i) {
        double* kn = kv_node_new_knot_in(kv_block_of(x), t[i]);
        if (!kn) {
            kv_bs_free(&bs);
            return nullptr;
        }
        // Multiplicity k + 1 in degree 2k + 1 leaves exactly k continuous derivatives at an
        // interior site.
        const int run = (i == 0 || i == m - 1) ? c : k + 1;
        for (int r = 0; r < run && x; ++r, x = x->next) kv_node_set_knot(x, kn);
    }
    KV_SCRATCH<16, const double*> D(static_cast<size_t>(k) + 1);
    if (!D.data()) {
        kv_bs_free(&bs);
        return nullptr;
    }
    KV_NODE* cp = bs->node0;
    for (int i = 0; i < m; ++i) {
        KV_SPOINT* s = step_v(data->sp1, i);
        for (int r = 0; r <= k; ++r, s = s->unext) D.data()[r] = s->P;
        const double hp = i + 1 < m ? t[i + 1] - t[i] : 0.0;
        // Negative by intent: both steps are measured from t[i], so hm points back to the previous
        // site.
        const double hm = i > 0 ? t[i - 1] - t[i] : 0.0;
        // Control point j is the polar form of the curve at k - j copies of t[i - 1], k + 1 copies
        // of t[i] and j copies of t[i + 1], expanded about t[i]. For k = 1 that is D0 + hm/3 D1
        // and then D0 + hp/3 D1, the usual cubic handles.
        for (int j = 0; j <= k; ++j, cp = cp->next) {
            for (int q = 0; q < dim; ++q) cp->Pw[q] = 0.0;
            // The first site has no predecessor, so only forward terms remain; at the last site hp
            // = 0 removes the forward ones.
            const int amax = i > 0 ? k - j : 0;
            // Coefficient of D(a + b) by running products along a, then b.
            double ca = 1.0;
            for (int a = 0; a <= amax; ++a) {
                double cb = ca;
                for (int b = 0; b <= j; ++b) {
                    const double* Dr = D.data()[a + b];
                    for (int q = 0; q < dim; ++q) cp->Pw[q] += cb * Dr[q];
                    // For k = 2, j = 2 and a = 0 the factors run 1, 2hp/5, hp^2/20. The product
                    // reaches zero after b = j.
                    cb *= (j - b) * hp / ((c - b - a) * (b + 1.0));
                }
                ca *= (k - a - j) * hm / ((c - a) * (a + 1.0));
            }
        }
    }
    bs->node = bs->node0;
    if (kv_bs_set_box(bs) != 0) {
        kv_bs_free(&bs);
        return nullptr;
    }
    return bs;
}

// Adds each point's share to the normal equations in band form, solves them, and only then writes
// to the control points.
void kv_bs_lsq_fit(KV_SPLINE* bs, int nd, const double* params, const double* const* pts, int nfix0,
                   int nfix1, int* err)
{
    int dummy = 0;
    if (!err) err = &dummy;
    *err = -1;
    if (!bs || !bs->node0 || bs->m < 1 || bs->n < 1 || nd < 0 || (nd > 0 && (!params || !pts)) ||
        nfix0 < 0 || nfix1 < 0 || bs->rat)
        return;
    const int p = bs->m, n = bs->n, N = n + p, dim = bs->dim;
    const int free0 = nfix0, free1 = N - nfix1;  // free rows [free0, free1)
    if (p > kMaxHalfWidth) {
        *err = 1;
        return;
    }
    const int w = 2 * kMaxHalfWidth + 1;
    const size_t nk = static_cast<size_t>(n) + 2 * p - 1;
    KV_SCRATCH<64> kn(nk);
    KV_SCRATCH<16> basis(static_cast<size_t>(p) + 1);
    KV_SCRATCH<256> band(static_cast<size_t>(w) * N);
    KV_SCRATCH<64> rhs(static_cast<size_t>(N) * dim);
    KV_SCRATCH<64, double*> diags(static_cast<size_t>(w));
    KV_SCRATCH<64, double*> rows(static_cast<size_t>(N));
    KV_SCRATCH<64, KV_NODE*> nodes(static_cast<size_t>(N));
    if (!kn.data() || !basis.data() || !band.data() || !rhs.data() || !diags.data() ||
        !rows.data() || !nodes.data())
        return;
    // The offset makes knots[0] the start of the domain and knots[n] its end, with p - 1 outer
    // knots on either side. For p = 3 and n = 4 the indices run from -2 to 6.
    double* knots = kn.data() + (p - 1);
    kv_bs_get_knots(bs, knots);
    KV_NODE* x = bs->node0;
    for (int i = 0; i < N; ++i, x = x ? x->next : nullptr) {
        if (!x || !x->Pw) return;
        nodes.data()[i] = x;
    }
    for (int d = 0; d < w; ++d) diags.data()[d] = band.data() + static_cast<size_t>(d) * N;
    for (size_t i = 0; i < static_cast<size_t>(w) * N; ++i) band.data()[i] = 0.0;
    for (size_t i = 0; i < static_cast<size_t>(N) * dim; ++i) rhs.data()[i] = 0.0;
    // diags[kMaxHalfWidth + off][row] holds A[row][row + off].
    int lower = 0, upper = 0;
    int s = 0;
    for (int i = 0; i < nd; ++i) {
        const double u = params[i];
        // The span holding u, searched from the previous one.
        while (s < n - 1 && u >= knots[s + 1]) ++s;
        while (s > 0 && u < knots[s]) --s;
        while (s > 0 && !(knots[s + 1] > knots[s])) --s;
        while (s < n - 1 && !(knots[s + 1] > knots[s])) ++s;
        // Only a domain without any span of positive length gets here; the point is then left out.
        if (!(knots[s + 1] > knots[s])) continue;
        kv_basis_funs(knots + s, p, u, basis.data(), 0);
        for (int a = 0; a <= p; ++a) {
            const double va = basis.data()[a];
            const int r = s + a;
            // A skipped row loses its left and right contributions together, so the equation stays
            // consistent.
            if (!(va > 1e-10) || r < free0 || r >= free1) continue;
            for (int q = 0; q < dim; ++q) rhs.data()[r * dim + q] += va * pts[i][q];
            for (int b = 0; b <= p; ++b) {
                const int off = b - a;
                if (off > kMaxHalfWidth || -off > kMaxHalfWidth) {
                    *err = 1;
                    return;
                }
                diags.data()[kMaxHalfWidth + off][r] += va * basis.data()[b];
                if (off > upper) upper = off;
                if (-off > lower) lower = -off;
            }
        }
    }
    // Fixed rows: identity, their own values on the right.
    for (int r = 0; r < N; ++r) {
        // Free rows keep their coefficients for fixed columns. The identity rows supply those
        // values in the solve, so nothing has to be moved to the right-hand side by hand.
        if (r >= free0 && r < free1) continue;
        for (int d = 0; d < w; ++d) diags.data()[d][r] = 0.0;
        diags.data()[kMaxHalfWidth][r] = 1.0;
        for (int q = 0; q < dim; ++q) rhs.data()[r * dim + q] = nodes.data()[r]->Pw[q];
    }
    for (int r = 0; r < N; ++r) rows.data()[r] = rhs.data() + static_cast<size_t>(r) * dim;
    int bad = 0;
    // Only the diagonals in use are passed, lowest first: for a cubic with lower = upper = 3 they
    // are entries 16 to 22.
    kv_band_solve(N, diags.data() + (kMaxHalfWidth - lower), lower, upper, rows.data(), dim, &bad);
    if (bad) {
        *err = 2;
        return;
    }
    // Fixed control points are not written back, so they keep their exact values.
    for (int r = free0; r < free1; ++r)
        for (int q = 0; q < dim; ++q) nodes.data()[r]->Pw[q] = rhs.data()[r * dim + q];
    kv_bs_set_box(bs);
    *err = 0;
}
