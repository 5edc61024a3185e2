// kv_srf_bez_split.cpp: de Casteljau split of a one-patch surface.
//
// Each row (u split) or column (v split) of mu + 1 points is subdivided in
// place: at level i the first point of the row becomes point mu - i of the
// second surface's row, then the first i points are replaced by
// (1 - f) P_j + f P_j+1.  What is left in the row is the right part.
#include "kv/construct/surface/kv_srf_bez_split.h"

#include <cmath>

#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/eval/surface/kv_snode_knot.h"
#include "kv/eval/surface/kv_srf_prc_ops.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/object/base/kv_box.h"

namespace {

int point_size(const KV_SURFACE* s)
{
    return s->dim + (s->ratu || s->ratv ? 1 : 0);
}

bool one_patch(const KV_SURFACE* s)
{
    return s->nu == 1 && s->nv == 1 && s->node0 && s->noden && s->node0->u && s->node0->v &&
           s->noden->u && s->noden->v;
}

// Sets the knot cell of x along the direction to value, with every cell of
// equal old value that runs on from x backwards (forward) along it.
void set_run(KV_SNODE* x, bool in_u, bool forward, double value)
{
    double* cell = kv_sn_knot(x, in_u);
    const double old = *cell;
    *cell = value;
    for (KV_SNODE* y = forward ? kv_sn_next(x, in_u) : kv_sn_prev(x, in_u); y;
         y = forward ? kv_sn_next(y, in_u) : kv_sn_prev(y, in_u)) {
        double* c = kv_sn_knot(y, in_u);
        if (!c || (c != cell && *c != old)) break;
        *c = value;
    }
}

// The subdivision of one line, NP doubles per point (0: np at run time).
template <int NP> void casteljau(double* const* a, double* const* b, int m, double f, int np_rt)
{
    const int np = NP > 0 ? NP : np_rt;
    const double g = 1.0 - f;
    for (int i = m; i >= 0; --i) {
        double* dst = b[m - i];
        const double* p0 = a[0];
        for (int c = 0; c < np; ++c) dst[c] = p0[c];
        for (int j = 0; j < i; ++j) {
            double* p = a[j];
            const double* q = a[j + 1];
            for (int c = 0; c < np; ++c) p[c] = g * p[c] + f * q[c];
        }
    }
}

// The m + 1 points of the lines of a and b that start at la and lb;
// false when either line is missing or shorter.
bool line_points(KV_SNODE* la, KV_SNODE* lb, bool in_u, int m, double** pa, double** pb)
{
    for (int k = 0; k <= m; ++k) {
        if (!la || !lb || !la->Pw || !lb->Pw) return false;
        pa[k] = la->Pw;
        pb[k] = lb->Pw;
        la = kv_sn_next(la, in_u);
        lb = kv_sn_next(lb, in_u);
    }
    return true;
}

void to_homogeneous(double* const* pts, int count, int dim)
{
    for (int k = 0; k < count; ++k)
        for (int c = 0; c < dim; ++c) pts[k][c] *= pts[k][dim];
}

void to_euclidean(double* const* pts, int count, int dim)
{
    for (int k = 0; k < count; ++k) {
        const double w = pts[k][dim];
        if (w == 0.0) continue;
        for (int c = 0; c < dim; ++c) pts[k][c] /= w;
    }
}

void reset_unit_type(KV_SURFACE* s)
{
    if (s->stype != 102 && s->stype != 104) return;
    if (*s->node0->u != 0.0 || *s->noden->u != 1.0 || *s->node0->v != 0.0 || *s->noden->v != 1.0)
        s->stype = 0;
}

int split(KV_SURFACE* a, double t, KV_SURFACE* b, bool in_u)
{
    if (!a || !b || a == b) return 0;
    // A half whose freeze failed at a node still holds the exact
    // subdivision of the net there: split all the same.
    if (a->props && kv_srf_is_prc(a)) {
        const int r = kv_srf_prc_split(a, in_u ? 0 : 1, t, b);
        return r == 0 || r == -2 ? 1 : 0;
    }
    if (!one_patch(a) || !one_patch(b) || a->mu != b->mu || a->mv != b->mv || a->dim < 1 ||
        point_size(a) != point_size(b) || a->stype == 101 || a->stype == 102)
        return 0;
    const int m = in_u ? a->mu : a->mv;  // degree along the split
    const int np = point_size(a), dim = a->dim;
    const bool euclidean = (a->ratu > 0 || a->ratv > 0) && a->ratu >= 0 && a->ratv >= 0;
    KV_SCRATCH<2 * 34, double*> ptr_buf(2 * (static_cast<size_t>(m) + 1));
    double** pa = ptr_buf.data();
    if (!pa) return 0;
    double** pb = pa + m + 1;
    // Every line must hold its m + 1 points before anything changes.
    KV_SNODE *la = a->node0, *lb = b->node0;
    for (; la && lb; la = kv_sn_across_next(la, in_u), lb = kv_sn_across_next(lb, in_u))
        if (!line_points(la, lb, in_u, m, pa, pb)) return 0;
    if (la || lb) return 0;

    const double lo = *kv_sn_knot(a->node0, in_u), hi = *kv_sn_knot(a->noden, in_u);
    double s = t, f = 0.0;
    if (a->stype == 104) {
        s = lo + t * (hi - lo);
        f = t;
    } else if (std::fabs(hi - lo) >= 1e-20) {
        f = (t - lo) / (hi - lo);
    }

    b->ratu = a->ratu;
    b->ratv = a->ratv;
    b->dim = a->dim;
    b->stype = a->stype;
    const double across_lo = *kv_sn_knot(a->node0, !in_u);
    const double across_hi = *kv_sn_knot(a->noden, !in_u);
    set_run(b->node0, !in_u, false, across_lo);
    set_run(b->noden, !in_u, true, across_hi);
    set_run(b->node0, in_u, false, lo);
    set_run(b->noden, in_u, true, s);
    set_run(a->node0, in_u, false, s);

    for (la = a->node0, lb = b->node0; la && lb;
         la = kv_sn_across_next(la, in_u), lb = kv_sn_across_next(lb, in_u)) {
        line_points(la, lb, in_u, m, pa, pb);
        if (euclidean) to_homogeneous(pa, m + 1, dim);
        switch (np) {
        case 3: casteljau<3>(pa, pb, m, f, np); break;
        case 4: casteljau<4>(pa, pb, m, f, np); break;
        default: casteljau<0>(pa, pb, m, f, np); break;
        }
        if (euclidean) {
            to_euclidean(pa, m + 1, dim);
            to_euclidean(pb, m + 1, dim);
        }
    }

    // The start side's pole goes with the left part.
    if (in_u) {
        b->poleu = a->poleu & 1;
        a->poleu &= 2;
        b->polev = a->polev;
        a->formu = b->formu = 0;
        b->formv = a->formv;
    } else {
        b->polev = a->polev & 1;
        a->polev &= 2;
        b->poleu = a->poleu;
        a->formv = b->formv = 0;
        b->formu = a->formu;
    }
    reset_unit_type(a);
    reset_unit_type(b);
    kv_prop_free_all(&a->props);
    kv_prop_free_all(&b->props);
    kv_box_set_stale(a->box);
    kv_box_set_stale(b->box);
    a->node = a->node0;
    b->node = b->node0;
    return 1;
}

}  // namespace

int kv_srf_bez_split_u(KV_SURFACE* srf, double t, KV_SURFACE* second)
{
    return split(srf, t, second, true);
}

int kv_srf_bez_split_v(KV_SURFACE* srf, double t, KV_SURFACE* second)
{
    return split(srf, t, second, false);
}
