// kv_srf_xtd.cpp: end-span sweeps of surfaces (extension and clamping) and
// uniform knots.
#include "kv/construct/surface/kv_srf_xtd.h"

#include "kv/construct/curve/kv_bs_end.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/eval/surface/kv_snode_knot.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/surface/kv_srf_setup.h"

namespace {

// Every node of the line across the direction through x (the column
// through x for in_u) gets the cell; returns the node's old cell.
double* hang_cell(KV_SNODE* x, bool in_u, double* cell)
{
    double* old = kv_sn_knot(x, in_u);
    for (KV_SNODE* y = x; y; y = kv_sn_across_next(y, in_u)) kv_sn_knot(y, in_u) = cell;
    for (KV_SNODE* y = kv_sn_across_prev(x, in_u); y; y = kv_sn_across_prev(y, in_u))
        kv_sn_knot(y, in_u) = cell;
    return old;
}

}  // namespace

int kv_srf_end_sweep(KV_SURFACE* srf, bool in_u, int end, double t)
{
    if (!srf || !srf->node0 || !srf->noden || srf->dim < 1) return 0;
    const int m = in_u ? srf->mu : srf->mv;
    const bool rational = srf->ratu || srf->ratv;
    const int np = srf->dim + (rational ? 1 : 0);
    if (m < 1 || m > KV_SRF_SWEEP_MAX_DEGREE || np > KV_SRF_SWEEP_MAX_NP) return 0;
    const bool weighted = (srf->ratu > 0 || srf->ratv > 0) && srf->ratu >= 0 && srf->ratv >= 0;
    // The span's first node along the direction: node0, or the node before
    // noden; the window reaches m - 1 knots behind it and m after.
    KV_SNODE* dom = end == 0 ? srf->node0 : srf->noden;
    KV_SNODE* span = end == 0 ? srf->node0 : kv_sn_prev(srf->noden, in_u);
    if (!span || !kv_sn_knot(dom, in_u)) return 0;
    double P[KV_SRF_SWEEP_MAX_NP * (KV_SRF_SWEEP_MAX_DEGREE + 1)];
    double K[2 * KV_SRF_SWEEP_MAX_DEGREE];
    // Knots of the window, read once: every line shares them.
    double knots[2 * KV_SRF_SWEEP_MAX_DEGREE];
    KV_SNODE* k = kv_sn_step(span, -(m - 1), in_u);
    for (int i = 0; i < 2 * m; ++i, k = k ? kv_sn_next(k, in_u) : nullptr) {
        if (!k || !kv_sn_knot(k, in_u)) return 0;
        knots[i] = *kv_sn_knot(k, in_u);
    }
    // Walk the lines through the span node: from its line to the first and
    // the last line across.
    KV_SNODE* s0 = span;
    while (kv_sn_across_prev(s0, in_u)) s0 = kv_sn_across_prev(s0, in_u);
    for (KV_SNODE* s = s0; s; s = kv_sn_across_next(s, in_u)) {
        if (!s->Pw) continue;
        KV_SNODE* p = s;
        for (int i = 0; i <= m; ++i, p = p ? kv_sn_next(p, in_u) : nullptr)
            if (!p || !p->Pw) return 0;
    }
    for (KV_SNODE* s = s0; s; s = kv_sn_across_next(s, in_u)) {
        if (!s->Pw) continue;
        KV_SNODE* p = s;
        for (int i = 0; i <= m; ++i, p = kv_sn_next(p, in_u)) {
            double* dst = P + static_cast<size_t>(i) * np;
            for (int c = 0; c < np; ++c) dst[c] = p->Pw[c];
            if (weighted)
                for (int c = 0; c < srf->dim; ++c) dst[c] *= dst[srf->dim];
        }
        for (int i = 0; i < 2 * m; ++i) K[i] = knots[i];
        if (end == 0)
            kv_bs_knot_shift(P, K, t, m, np);
        else
            kv_bs_knot_shift_end(P, K, t, m, np);
        p = s;
        for (int i = 0; i <= m; ++i, p = kv_sn_next(p, in_u)) {
            const double* src = P + static_cast<size_t>(i) * np;
            const double w = weighted && src[srf->dim] != 0.0 ? src[srf->dim] : 1.0;
            for (int c = 0; c < srf->dim; ++c) p->Pw[c] = src[c] / w;
            if (rational) p->Pw[srf->dim] = src[srf->dim];
        }
    }
    // One shared cell from the domain end outwards.
    double* cell = kv_sn_knot(dom, in_u);
    *cell = t;
    for (KV_SNODE* x = end == 0 ? kv_sn_prev(dom, in_u) : kv_sn_next(dom, in_u); x;
         x = end == 0 ? kv_sn_prev(x, in_u) : kv_sn_next(x, in_u)) {
        double* old = hang_cell(x, in_u, cell);
        if (old == cell) continue;
        // Free each distinct cell once: a neighbour further out may still
        // hold it.
        KV_SNODE* further = end == 0 ? kv_sn_prev(x, in_u) : kv_sn_next(x, in_u);
        if (!further || kv_sn_knot(further, in_u) != old) kv_free(&old, sizeof(double));
    }
    kv_prop_free_all(&srf->props);
    return 1;
}

namespace {

int extend(KV_SURFACE* srf, bool in_u, int end, double t)
{
    if (!srf || !srf->node0 || !srf->noden) return 0;
    const double* lo = kv_sn_knot(srf->node0, in_u);
    const double* hi = kv_sn_knot(srf->noden, in_u);
    if (!lo || !hi) return 0;
    if (end == 0 ? !(*lo - t > kv_tol_rel) : !(t - *hi > kv_tol_rel)) return 0;
    if (!kv_srf_end_sweep(srf, in_u, end, t)) return 0;
    kv_srf_set_box(srf);
    kv_srf_set_poles(srf);
    kv_srf_set_forms(srf);
    return 1;
}

double uniform(KV_SURFACE* srf, bool in_u)
{
    if (!srf || !srf->node0 || !srf->noden) return 0.0;
    const int m = in_u ? srf->mu : srf->mv;
    const int n = in_u ? srf->nu : srf->nv;
    KV_SNODE* x = kv_sn_step(srf->node0, -(m - 1), in_u);
    if (!x) return 0.0;
    const int count = n + 2 * m - 1;
    // Values by index from node0: 0 up to it, i inside, n from noden on.
    // Cells are made first so that a heap failure changes nothing.
    const int cells = n + 1;
    KV_SCRATCH<64, double*> made(static_cast<size_t>(cells));
    double** fresh = made.data();
    if (!fresh) return 0.0;
    for (int i = 0; i < cells; ++i) {
        fresh[i] = kv_node_new_knot(static_cast<double>(i));
        if (!fresh[i]) {
            for (int j = 0; j < i; ++j) kv_free(&fresh[j], sizeof(double));
            return 0.0;
        }
    }
    KV_SNODE* y = x;
    for (int i = 0; i < count; ++i, y = y ? kv_sn_next(y, in_u) : nullptr)
        if (!y) {
            for (int j = 0; j < cells; ++j) kv_free(&fresh[j], sizeof(double));
            return 0.0;
        }
    double* last_old = nullptr;
    for (int i = 0; i < count; ++i, x = kv_sn_next(x, in_u)) {
        int idx = i - (m - 1);
        if (idx < 0) idx = 0;
        if (idx > n) idx = n;
        double* old = hang_cell(x, in_u, fresh[idx]);
        if (old && old != last_old) {
            last_old = old;
            kv_free(&old, sizeof(double));
        }
    }
    kv_prop_free_all(&srf->props);
    return static_cast<double>(n);
}

}  // namespace

int kv_srf_xtd_umax(KV_SURFACE* srf, double u)
{
    return extend(srf, true, 1, u);
}

int kv_srf_xtd_umin(KV_SURFACE* srf, double u)
{
    return extend(srf, true, 0, u);
}

int kv_srf_xtd_vmax(KV_SURFACE* srf, double v)
{
    return extend(srf, false, 1, v);
}

int kv_srf_xtd_vmin(KV_SURFACE* srf, double v)
{
    return extend(srf, false, 0, v);
}

double kv_srf_set_uknots_uniform(KV_SURFACE* srf)
{
    return uniform(srf, true);
}

double kv_srf_set_vknots_uniform(KV_SURFACE* srf)
{
    return uniform(srf, false);
}
