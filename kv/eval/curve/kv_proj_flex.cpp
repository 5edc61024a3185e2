// kv_proj_flex.cpp: flexes of a spline's projection on a direction.
#include "kv/eval/curve/kv_proj_flex.h"

#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/eval/curve/kv_pow_arith.h"
#include "kv/eval/numeric/kv_poly.h"
#include "kv/object/base/kv_alloc.h"

namespace {

// Degrees handled: the products of the rational case stay below 3m + 1.
constexpr int kProjFlexMaxDeg = 24;
// The longest product, w times x'' w, has degree 3m - 2, so at m = 24 it needs 71 coefficients and
// the 74 slots suffice.
constexpr int kProjFlexCap = 3 * kProjFlexMaxDeg + 2;

}  // namespace

int kv_bez_proj_flex_roots(KV_SPLINE* bez, const double* p, double* ts)
{
    // Below degree 2 the second derivative of a polynomial span vanishes; above the maximum degree
    // the fixed arrays would overflow.
    if (!bez || !p || !ts || !bez->node0 || bez->m < 2 || bez->m > kProjFlexMaxDeg) return 0;
    const double a = *bez->node0->t, b = *bez->noden->t;
    const int m = bez->m, dim = bez->dim;
    const bool rat = bez->rat != 0;
    // From here on node i holds the coefficient of t^i, which the loop below relies on.
    kv_bez_to_pow(bez);
    double x[kProjFlexCap] = {}, w[kProjFlexCap] = {};
    int i = 0;
    for (KV_NODE* nd = bez->node0; nd && i <= m; nd = nd->next, ++i) {
        // Projecting the coefficients gives the projected polynomial itself, so the search works
        // on one scalar function. For a rational span this is the numerator only.
        for (int k = 0; k < dim; ++k) x[i] += nd->Pw[k] * p[k];
        w[i] = rat ? nd->Pw[dim] : (i == 0 ? 1.0 : 0.0);
    }
    double f[kProjFlexCap];
    int nf = -1;
    double x1[kProjFlexCap], x2[kProjFlexCap];
    int n1 = -1, n2 = -1;
    kv_poly_diff(x, m, x1, &n1);
    kv_poly_diff(x1, n1, x2, &n2);
    if (!rat) {
        kv_poly_copy(x2, n2, f, &nf);
    } else {
        // 2 x w'^2 + w (x'' w - x w'' - 2 x' w'): (x / w)'' times w^3.
        double w1[kProjFlexCap], w2[kProjFlexCap], s[kProjFlexCap], t[kProjFlexCap];
        double u[kProjFlexCap];
        int nw1 = -1, nw2 = -1, ns = -1, nt = -1, nu = -1;
        kv_poly_diff(w, m, w1, &nw1);
        kv_poly_diff(w1, nw1, w2, &nw2);
        kv_poly_mul(x2, n2, w, m, s, &ns);     // x'' w
        kv_poly_mul(x, m, w2, nw2, t, &nt);    // x w''
        // The subtraction may write over its own operand, but the products may not, hence the
        // separate arrays s, t and u.
        kv_poly_sub(s, ns, t, nt, s, &ns);
        kv_poly_mul(x1, n1, w1, nw1, t, &nt);  // x' w'
        kv_poly_scale(2.0, t, nt, t, &nt);
        kv_poly_sub(s, ns, t, nt, s, &ns);
        // This product has to be taken before s is reused for w'^2.
        kv_poly_mul(w, m, s, ns, u, &nu);      // w (...)
        kv_poly_mul(w1, nw1, w1, nw1, s, &ns);  // w'^2
        kv_poly_mul(x, m, s, ns, t, &nt);
        kv_poly_scale(2.0, t, nt, t, &nt);
        kv_poly_add(u, nu, t, nt, f, &nf);
    }
    // A constant or zero polynomial has no isolated roots. A polynomial span of degree 2 ends
    // here, as its second derivative is constant.
    if (nf < 1) return 0;
    double r[kProjFlexCap];
    const int nr = kv_poly_roots(f, nf, 0.0, 0, 1.0, 0, r);
    if (nr <= 0) return 0;
    // Roots are found in the span's local parameter from 0 to 1 and mapped back to its domain:
    // 0.25 on [2, 4] gives 0.75 * 2 + 0.25 * 4 = 2.5.
    for (int k = 0; k < nr; ++k) ts[k] = (1 - r[k]) * a + r[k] * b;
    return nr;
}

int kv_bs_split_proj_flex(KV_SPLINE* bs, const double* p)
{
    if (!bs || !p || !bs->node0 || bs->m < 2 || bs->m > kProjFlexMaxDeg) return 0;
    // Every span's parameters first: insertion rebuilds the node list.
    int cap = 3 * bs->m * (bs->n > 0 ? bs->n : 1), count = 0;
    // 3m slots for each span cover the 3m - 2 roots that the highest-degree product can have.
    auto* ts = static_cast<double*>(kv_alloc_array(static_cast<size_t>(cap), sizeof(double)));
    if (!ts) return -1;
    // bs->node tells kv_bs_span_to_bez which span to extract, so the loop moves it; it is put back
    // below, also after a failure.
    KV_NODE* keep = bs->node;
    bool failed = false;
    for (KV_NODE* nd = bs->node0; nd && nd != bs->noden && !failed; nd = nd->next) {
        // Repeated knots make zero-length spans, which hold no flex and cannot be mapped to [0,
        // 1].
        if (!nd->next || *nd->next->t == *nd->t) continue;
        bs->node = nd;
        KV_SPLINE* bez = kv_bs_span_to_bez(bs, nullptr);
        if (!bez) {
            failed = true;
            break;
        }
        double r[kProjFlexCap];
        // The root search turns its argument into power form, so it is given the temporary Bezier
        // span and never bs itself.
        const int nr = kv_bez_proj_flex_roots(bez, p, r);
        kv_bez_free(&bez);
        for (int k = 0; k < nr && count < cap; ++k) ts[count++] = r[k];
    }
    bs->node = keep;
    int added = 0;
    // The parameters stay valid while knots go in, because they are values and not node pointers.
    for (int k = 0; k < count && !failed; ++k) {
        const int got = kv_bs_add_knot(ts[k], 1, bs);
        if (got < 0) failed = true;
        else added += got;
    }
    kv_free(&ts, static_cast<size_t>(cap) * sizeof(double));
    return failed ? -1 : added;
}
