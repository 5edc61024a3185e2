// kv_reparam.cpp: reparametrisation and single knot insertion.
//
// Moebius reparametrisation: with u = s / (x + (1 - x) s) (s the new
// parameter on [0, 1]) a rational curve keeps its shape when its weights are
// multiplied by the function that is x^i at the i-th Bezier point of degree
// m; on a B-spline that function is written on the new knot vector by knot
// insertion into the one-span scalar curve with control values 1, x, ...,
// x^m, whose control values then are the factors, point by point.
#include "kv/construct/curve/kv_reparam.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/curve/kv_spline.h"

namespace {

// Applies f to every distinct knot double of the list.
template <class Fn> void each_knot(KV_SPLINE* bs, Fn f)
{
    const double* last = nullptr;
    for (KV_NODE* x = kv_bs_first_node(bs); x; x = x->next) {
        if (x->t && x->t != last) *x->t = f(*x->t);
        last = x->t;
    }
}

KV_SPLINE* last_member_reparam(KV_CURVE* crv)
{
    if (crv->bs0->prev) return crv->bs0->prev;
    KV_SPLINE* x = crv->bs0;
    for (int i = 1; i < crv->nbs && x->next; ++i) x = x->next;
    return x;
}

double first_weight(KV_SPLINE* bs)
{
    return bs->rat && bs->node0->Pw ? bs->node0->Pw[bs->dim] : 1.0;
}

double last_weight(KV_SPLINE* bs)
{
    const double* Pw = kv_bs_last_cp(bs);
    return bs->rat && Pw ? Pw[bs->dim] : 1.0;
}

// Multiplies a point's weight by f keeping the point (homogeneous points
// scale as a whole).
void scale_weight(KV_SPLINE* bs, double* Pw, double f)
{
    if (bs->rat == -1)
        for (int c = 0; c <= bs->dim; ++c) Pw[c] *= f;
    else
        Pw[bs->dim] *= f;
}

}  // namespace

int kv_bs_reparam(KV_SPLINE* bs, double a, double b)
{
    if (!kv_bs_has_frame(bs)) return -1;
    double* k0 = bs->node0->t;
    double* k1 = bs->noden->t;
    const double t0 = *k0, t1 = *k1;
    if (!(t1 != t0)) return -1;
    kv_prop_free_all(&bs->props);
    each_knot(bs, [&](double t) {
        const double d = (t - t0) / (t1 - t0);
        return a * (1.0 - d) + b * d;
    });
    *k0 = a;
    *k1 = b;
    return 0;
}

void kv_crv_reparam(KV_CURVE* crv, double a, double b)
{
    if (!crv || !crv->bs0 || !kv_bs_has_frame(crv->bs0)) return;
    KV_SPLINE* last = last_member_reparam(crv);
    if (!kv_bs_has_frame(last)) return;
    const double d0 = *crv->bs0->node0->t, d1 = *last->noden->t;
    if (!(d1 != d0)) return;
    KV_SPLINE* x = crv->bs0;
    const int limit = crv->nbs > 0 ? crv->nbs : 1;
    for (int i = 0; i < limit && x; ++i, x = x->next) {
        kv_prop_free_all(&x->props);
        each_knot(x, [&](double t) { return a + (b - a) * (t - d0) / (d1 - d0); });
        if (x->next == crv->bs0) break;
    }
    *crv->bs0->node0->t = a;
    *last->noden->t = b;
}

int kv_bs_domain01(KV_SPLINE* bs)
{
    if (!kv_bs_has_frame(bs)) return -1;
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    if (std::fabs(t1 - t0) < kv_eps) {
        kv_prop_free_all(&bs->props);
        each_knot(bs, [&](double t) { return t - t0; });
        *bs->node0->t = 0.0;
        return 0;
    }
    return kv_bs_reparam(bs, 0.0, 1.0);
}

int kv_bs_domain_from01(KV_SPLINE* bs, double a, double b)
{
    if (!kv_bs_has_frame(bs)) return -1;
    kv_prop_free_all(&bs->props);
    each_knot(bs, [&](double u) { return a * (1.0 - u) + b * u; });
    *bs->node0->t = a;
    *bs->noden->t = b;
    return 0;
}

int kv_bs_mobius01(KV_SPLINE* bs, double x)
{
    if (!kv_bs_has_frame(bs) || !(x > 0.0) || !std::isfinite(x)) return 0;
    // The weight function is written on clamped end spans; clamping keeps
    // the curve and its parametrisation.
    if (!kv_bs_clamped(bs) && kv_bs_clamp_ends(bs, 0) != 0) return 0;
    const int m = bs->m;
    auto map = [x](double u) { return u / (x + (1.0 - x) * u); };
    const double* start = bs->node0->t;
    const double* end = bs->noden->t;
    auto interior = [&](const KV_NODE* k) {
        return k->t && k->t != start && k->t != end && k->t != k->prev->t;
    };
    // The factor function on the new knots, built aside first so that a
    // failure leaves the spline as it was.
    KV_SPLINE* B = kv_bez_new(m, 0, 0, 1);
    if (!B) return 0;
    double power = 1.0;
    KV_NODE* y = B->node0;
    for (int i = 0; i <= m && y; ++i, y = y->next) {
        y->Pw[0] = power;
        power *= x;
    }
    for (KV_NODE* k = bs->node0->next; k && k != bs->noden; k = k->next)
        if (interior(k)) kv_bs_insert_knot(map(*k->t), kv_node_mult(k), B, 0.0);
    if (B->n != bs->n || (bs->rat == 0 && kv_bs_make_rat(bs) != 0)) {
        kv_bez_free(&B);
        return 0;
    }
    kv_prop_free_all(&bs->props);
    for (KV_NODE* k = bs->node0->next; k && k != bs->noden; k = k->next)
        if (interior(k)) *k->t = map(*k->t);
    y = B->node0;
    for (KV_NODE* k = bs->node0; k && y; k = k->next, y = y->next)
        if (k->Pw && y->Pw) scale_weight(bs, k->Pw, y->Pw[0]);
    kv_bez_free(&B);
    return 1;
}

int kv_bs_mobius(KV_SPLINE* bs, double x)
{
    if (!kv_bs_has_frame(bs)) return 0;
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    if (!(t1 != t0) || !(x > 0.0) || !std::isfinite(x)) return 0;
    if (!kv_bs_clamped(bs) && kv_bs_clamp_ends(bs, 0) != 0) return 0;
    // The knots are kept aside so that a failure restores them exactly
    // rather than through two linear maps.
    int count = 0;
    for (KV_NODE* k = kv_bs_first_node(bs); k; k = k->next) ++count;
    double* saved =
        static_cast<double*>(kv_alloc_array(static_cast<size_t>(count), sizeof(double)));
    if (!saved) return 0;
    int i = 0;
    for (KV_NODE* k = kv_bs_first_node(bs); k; k = k->next) saved[i++] = k->t ? *k->t : 0.0;
    kv_bs_reparam(bs, 0.0, 1.0);
    const int r = kv_bs_mobius01(bs, x);
    if (r == 1) {
        kv_bs_reparam(bs, t0, t1);
    } else {
        i = 0;
        for (KV_NODE* k = kv_bs_first_node(bs); k && i < count; k = k->next, ++i)
            if (k->t) *k->t = saved[i];
    }
    kv_free(&saved, sizeof(double) * static_cast<size_t>(count));
    return r;
}

int kv_bs_set_end_weights(KV_SPLINE* bs, double w0n, double w1n)
{
    if (!kv_bs_has_frame(bs)) return 0;
    const double w0 = first_weight(bs), w1 = last_weight(bs);
    if (w0n == 1.0 && w1n == 1.0 && w0 == 1.0 && w1 == 1.0) return 1;
    if (w0 == 0.0 || w1 == 0.0) return 0;
    const double l = w0n / w0;
    const double ratio = w1n / (w1 * l);
    if (!(ratio > 0.0) || !std::isfinite(ratio)) return 0;
    const double x = std::pow(ratio, 1.0 / bs->m);
    if (kv_bs_mobius(bs, x) != 1) return 0;
    double* last = kv_bs_last_cp(bs);
    for (KV_NODE* k = bs->node0; k; k = k->next) {
        if (!k->Pw) continue;
        if (k == bs->node0)
            scale_weight(bs, k->Pw, w0n / k->Pw[bs->dim]);
        else if (k->Pw == last)
            scale_weight(bs, k->Pw, w1n / k->Pw[bs->dim]);
        else
            scale_weight(bs, k->Pw, l);
    }
    kv_bs_set_box(bs);
    return 1;
}

int kv_bs_mobius_map(KV_SPLINE* bs, double a, double b)
{
    if (!kv_bs_has_frame(bs)) return 0;
    const double d = *bs->node0->t, c = *bs->noden->t;
    const double den = (c - a) * (b - d);
    if (den == 0.0) return 0;
    return kv_bs_mobius(bs, (c - b) * (a - d) / den);
}

int kv_ob_insert_knot(KV_OB** pob, double t)
{
    if (!pob) return -1;
    KV_OB* ob = *pob;
    if (!ob || (ob->rec != KV_SPLINE_ID && ob->rec != KV_CURVE_ID)) return -2;
    KV_SPLINE* bs;
    if (ob->rec == KV_CURVE_ID) {
        KV_CURVE* crv = static_cast<KV_CURVE*>(ob);
        if (!kv_crv_find_bs(t, crv)) return -3;
        bs = crv->bs;
    } else {
        bs = static_cast<KV_SPLINE*>(ob);
    }
    if (!kv_bs_has_frame(bs)) return -4;
    return kv_bs_insert_knot(t, 1, bs, kv_tol_rel) > 0 ? 0 : -4;
}
