// kv_surface.cpp: the KV_SURFACE class record and the slots the surface
// builders and evaluators rest on.
#include "kv/object/kv_init.h"
#include "kv/object/kv_surface.h"

#include <cmath>

#include "kv/construct/kv_bld_srf.h"
#include "kv/eval/kv_eval_srf.h"
#include "kv/eval/kv_mmbox.h"
#include "kv/eval/kv_prop.h"
#include "kv/eval/kv_scratch.h"
#include "kv/eval/kv_v_value.h"
#include "kv/object/kv_alloc.h"
#include "kv/object/kv_box.h"
#include "kv/object/kv_ob.h"

namespace {

KV_SURFACE* as_srf(KV_OB* ob)
{
    return static_cast<KV_SURFACE*>(ob);
}

KV_OB* srf_create()
{
    return kv_alloc_ob(KV_SURFACE_ID, sizeof(KV_SURFACE));
}

int srf_delete(KV_OB** pob)
{
    KV_SURFACE* srf = as_srf(*pob);
    kv_mmbox_free(&srf->box, srf->dim);
    kv_prop_free_all(&srf->props);
    kv_srf_grid_free(srf);
    kv_free(pob, sizeof(KV_SURFACE));
    return 0;
}

int srf_dim(KV_OB* ob)
{
    return as_srf(ob)->dim;
}

int srf_domain(KV_OB* ob, double* out)
{
    KV_SURFACE* srf = as_srf(ob);
    if (!srf->node0 || !srf->noden || !srf->node0->u || !srf->node0->v || !srf->noden->u ||
        !srf->noden->v)
        return -1;
    if (out) {
        out[0] = *srf->node0->u;
        out[1] = *srf->node0->v;
        out[2] = *srf->noden->u;
        out[3] = *srf->noden->v;
    }
    return 0;
}

// The record, every grid node with its control point, one double where a
// node's u cell differs from its left neighbour's and one where its v cell
// differs from the node below's, and the box.
size_t srf_mem_size(KV_OB* ob)
{
    KV_SURFACE* srf = as_srf(ob);
    size_t size = sizeof(KV_SURFACE);
    const size_t point = sizeof(double) * static_cast<size_t>(srf->dim > 0 ? srf->dim : 0) +
                         (srf->ratu || srf->ratv ? sizeof(double) : 0);
    KV_SNODE* row = srf->node0 ? srf->node0 : srf->noden;
    if (row) {
        while (row->uprev) row = row->uprev;
        while (row->vprev) row = row->vprev;
    }
    for (; row; row = row->vnext)
        for (KV_SNODE* x = row; x; x = x->unext) {
            size += sizeof(KV_SNODE);
            if (x->u && (!x->uprev || x->uprev->u != x->u)) size += sizeof(double);
            if (x->v && (!x->vprev || x->vprev->v != x->v)) size += sizeof(double);
            if (x->Pw) size += point;
        }
    return size + kv_box_mem_size(srf->box, srf->dim);
}

KV_CLASS surface_class = {
    .parent = 0,
    .name = "KV_SURFACE",
    .reserved = 0,
    .size = sizeof(KV_SURFACE),
    .create = srf_create,
    .del = srf_delete,
    .mem_size = srf_mem_size,
    .dim = srf_dim,
    .domain = srf_domain,
    .num_params = 2,
    .eval = {.two = kv_srf_eval_slot},
};

}  // namespace

int kv_srf_eval_slot(double u, double v, KV_OB* ob, int quadrant, int n, double** P)
{
    KV_SURFACE* srf = as_srf(ob);
    if (!srf || !P || n < 0) return -1;
    if (n == 0 && kv_srf_is_bilinear(srf)) {
        kv_eval_bilinear(u, v, srf, P[0]);
        return 0;
    }
    double dom[4];
    if (srf_domain(ob, dom) != 0) return -1;
    if (srf->formu > 0) kv_wrap_periodic(dom[0], dom[2], &u);
    if (srf->formv > 0) kv_wrap_periodic(dom[1], dom[3], &v);
    const bool from_left = quadrant == 2 || quadrant == 3;
    const bool from_below = quadrant == 3 || quadrant == 4;
    const double tu = kv_tol_rel * (dom[2] - dom[0]), tv = kv_tol_rel * (dom[3] - dom[1]);
    // A closed direction approached from below its start is the end of
    // its last span.
    if (from_left && srf->formu > 0 && std::fabs(u - dom[0]) <= tu) u += dom[2] - dom[0];
    if (from_below && srf->formv > 0 && std::fabs(v - dom[1]) <= tv) v += dom[3] - dom[1];
    kv_srf_find_span_dir(u, v, from_left ? -1.0 : 1.0, from_below ? -1.0 : 1.0, srf);
    // The caller's order (by total order) to the span evaluator's (by v
    // order).
    const int count = (n + 1) * (n + 2) / 2;
    KV_SCRATCH<28, double*> list(static_cast<size_t>(count));
    double** L = list.data();
    if (!L) return -1;
    for (int i = 0; i <= n; ++i) {
        const int row = i * (n + 1) - i * (i - 1) / 2;  // start of v order i
        for (int j = 0; j + i <= n; ++j) {
            const int k = i + j;
            L[row + j] = P[k * (k + 1) / 2 + i];
        }
    }
    return kv_eval_srf_span(u, v, n, n, srf, L) < 0 ? -1 : 0;
}

KV_CLASS** kv_register_surface(KV_CLASS** table)
{
    surface_class.parent = KV_POB2_ID;
    table[KV_SURFACE_ID] = &surface_class;
    return table;
}
