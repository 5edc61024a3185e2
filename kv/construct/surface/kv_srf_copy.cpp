// kv_srf_copy.cpp: surface copies, their knot vectors, and knot-vector
// splines.
#include "kv/construct/surface/kv_srf_copy.h"

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_ob.h"

namespace {

// Copies surfaces node by node, and copies their knot lines either to another surface or into an
// empty spline. Knots live in separately allocated cells that neighbouring nodes may share, so the
// copying follows cell addresses and not just values. Each knot walk begins at the grid's first
// node, found by stepping back mu - 1 columns and mv - 1 rows from node0, where the domain starts.
// kv_srf_copy picks one of three targets, settles its knots first, and then fills in control
// points, box and procedural record.
KV_SNODE* corner_of(KV_SURFACE* srf)
{
    KV_SNODE* x = srf ? srf->node0 : nullptr;
    for (int i = 1; x && i < srf->mu; ++i) x = x->uprev;
    for (int i = 1; x && i < srf->mv; ++i) x = x->vprev;
    return x;
}

KV_SNODE* step(KV_SNODE* x, bool in_u)
{
    return in_u ? x->unext : x->vnext;
}

// Knot cells of one direction: new cells shared as src shares its own,
// hung on every node of dst's columns (rows); dst's old cells freed once.
double copy_knots(KV_SURFACE* src, KV_SURFACE* dst, bool in_u)
{
    if (!src || !dst || src->mu != dst->mu || src->mv != dst->mv || src->nu != dst->nu ||
        src->nv != dst->nv)
        return 0.0;
    // The number of knot nodes on a line: a cubic direction with 2 spans has 2 + 6 - 1 = 7, node0
    // being the third and noden the fifth.
    const int count = in_u ? src->nu + 2 * src->mu - 1 : src->nv + 2 * src->mv - 1;
    KV_SNODE* s = corner_of(src);
    KV_SNODE* d = corner_of(dst);
    // Both lines must be complete and src's cells set before dst changes.
    {
        KV_SNODE* a = s;
        KV_SNODE* b = d;
        for (int i = 0; i < count; ++i, a = step(a, in_u), b = step(b, in_u))
            if (!a || !b || !(in_u ? a->u : a->v)) return 0.0;
    }
    const double* last_src = nullptr;
    double* last_new = nullptr;
    double* last_old = nullptr;
    double value = 0.0;
    for (int i = 0; i < count; ++i, s = step(s, in_u), d = step(d, in_u)) {
        const double* cell = in_u ? s->u : s->v;
        double* old = in_u ? d->u : d->v;
        // Nodes sharing a cell follow one another, so comparing with the last freed address is
        // enough to free each cell once. The address is only compared, not read.
        if (old && old != last_old) {
            last_old = old;
            kv_free(&old, sizeof(double));
        }
        double* fresh = last_new;
        // A change of address, not of value, starts a new cell: source cells A A A B give two
        // allocations, and equal knots held in separate cells stay separate.
        if (cell != last_src) {
            fresh = static_cast<double*>(kv_alloc(sizeof(double)));
            if (!fresh) {
                // Leave the rest of the line without cells; the grid's
                // release frees what was hung.
                for (KV_SNODE* r = d; r; r = step(r, in_u))
                    for (KV_SNODE* x = r; x; x = in_u ? x->vnext : x->unext)
                        (in_u ? x->u : x->v) = nullptr;
                return value;
            }
            *fresh = *cell;
        }
        // The whole column (row) through d, both ways.
        for (KV_SNODE* x = d; x; x = in_u ? x->vnext : x->unext) (in_u ? x->u : x->v) = fresh;
        // Every node of the column (row) must point to the new cell, since the old one may already
        // be freed.
        for (KV_SNODE* x = in_u ? d->vprev : d->uprev; x; x = in_u ? x->vprev : x->uprev)
            (in_u ? x->u : x->v) = fresh;
        last_src = cell;
        last_new = fresh;
        value = *fresh;
    }
    return value;
}

// Every column and row of the grid has its knot cell.
bool cells_complete(KV_SURFACE* srf)
{
    // One row and one column are enough to look at, because copy_knots sets or clears a cell
    // pointer for the whole column (row).
    KV_SNODE* c = corner_of(srf);
    for (KV_SNODE* x = c; x; x = x->unext)
        if (!x->u) return false;
    for (KV_SNODE* x = c; x; x = x->vnext)
        if (!x->v) return false;
    return c != nullptr;
}

KV_SPLINE* bs_from_knots(KV_SURFACE* srf, int dim, bool in_u)
{
    if (!srf || dim < 0 || !srf->node0) return nullptr;
    if (dim == 0) dim = srf->dim;
    const int m = in_u ? srf->mu : srf->mv;
    const int n = in_u ? srf->nu : srf->nv;
    KV_SPLINE* bs = kv_bld_bs(dim, nullptr, nullptr, 0, m, n, in_u ? srf->ratu : srf->ratv,
                              in_u ? srf->formu : srf->formv);
    if (!bs) return nullptr;
    KV_NODE* k = bs->node0;
    KV_SNODE* x = srf->node0;
    // Steps both lines back from the domain start to their first knot, m - 1 nodes earlier, so
    // that they advance in pairs below.
    for (int i = 1; i < m; ++i) {
        k = k ? k->prev : nullptr;
        x = x ? (in_u ? x->uprev : x->vprev) : nullptr;
    }
    const double* last = nullptr;
    for (int i = 0; i < 2 * m + n - 1; ++i) {
        const double* cell = x ? (in_u ? x->u : x->v) : nullptr;
        // A line that ends early or lacks a cell yields no spline rather than a partly filled one.
        if (!k || !cell) {
            KV_OB* ob = bs;
            kv_delete(&ob);
            return nullptr;
        }
        // A run of one source cell becomes a run of one new knot. For a one-span cubic with cells
        // a a a b b b, two knots are made and four nodes reuse them; i > 0 guarantees a previous
        // node.
        if (i > 0 && cell == last) {
            kv_node_set_knot(k, k->prev->t);
        } else {
            // from the spline's own block, which keeps room for its knots
            double* t = kv_node_new_knot_in(kv_block_of(k), *cell);
            if (!t) {
                KV_OB* ob = bs;
                kv_delete(&ob);
                return nullptr;
            }
            kv_node_set_knot(k, t);
        }
        last = cell;
        k = k->next;
        x = step(x, in_u);
    }
    return bs;
}

}  // namespace

double kv_srf_copy_uknots(KV_SURFACE* src, KV_SURFACE* dst)
{
    return copy_knots(src, dst, true);
}

double kv_srf_copy_vknots(KV_SURFACE* src, KV_SURFACE* dst)
{
    return copy_knots(src, dst, false);
}

KV_SURFACE* kv_srf_copy(KV_SURFACE* src, KV_SURFACE* dst)
{
    if (!src || !src->node0 || !src->noden || !src->node0->u || !src->node0->v || !src->noden->u ||
        !src->noden->v)
        return nullptr;
    KV_SURFACE* out = dst;
    // Marks a grid created by this call. Only such a grid is freed on failure; a dst passed in
    // stays with the caller.
    bool made = false;
    if (dst) {
        // The target's control arrays must hold the source's points.
        if (dst->mu != src->mu || dst->mv != src->mv || dst->nu != src->nu ||
            dst->nv != src->nv ||
            dst->dim + (dst->ratu || dst->ratv ? 1 : 0) != src->dim + (src->ratu || src->ratv ? 1 : 0))
            return nullptr;
        // Its caches describe the old values.
        kv_prop_free_all(&dst->props);
        // The kinds and dimension may differ from the old ones as long as the point size agrees: a
        // rational 2-D point and a plain 3-D point both take 3 doubles.
        dst->ratu = src->ratu;
        dst->ratv = src->ratv;
        dst->formu = src->formu;
        dst->formv = src->formv;
        dst->stype = src->stype;
        dst->dim = src->dim;
        // Values only: the target keeps its own sharing.
        KV_SNODE* s = corner_of(src);
        KV_SNODE* d = corner_of(dst);
        // Writes through the existing cells, so where dst shares one cell among several columns
        // the last value written stands.
        for (; s && d; s = s->unext, d = d->unext)
            if (s->u && d->u) *d->u = *s->u;
        s = corner_of(src);
        d = corner_of(dst);
        for (; s && d; s = s->vnext, d = d->vnext)
            if (s->v && d->v) *d->v = *s->v;
    } else if (src->nu == 1 && src->nv == 1 && kv_srf_clamped_u(src) && kv_srf_clamped_v(src)) {
        // A clamped single span has just two distinct knots each way, so the values at node0 and
        // noden settle both knot vectors.
        out = kv_bibez_new(src->mu, src->mv, src->ratu, src->ratv, src->dim);
        if (!out) return nullptr;
        made = true;
        out->formu = src->formu;
        out->formv = src->formv;
        out->stype = src->stype;
        *out->node0->u = *src->node0->u;
        *out->node0->v = *src->node0->v;
        *out->noden->u = *src->noden->u;
        *out->noden->v = *src->noden->v;
    } else {
        out = kv_bld_srf(src->dim, src->stype, src->mu, src->mv, src->nu, src->nv, src->ratu,
                         src->ratv, src->formu, src->formv);
        if (!out) return nullptr;
        made = true;
        // The returned knot value cannot signal failure, as 0 may be a real knot; hence the
        // separate check of the cells afterwards.
        kv_srf_copy_uknots(src, out);
        kv_srf_copy_vknots(src, out);
        // A knot copy that ran out of memory leaves the rest of its line
        // without cells, possibly only beyond noden.
        if (!cells_complete(out)) {
            kv_free_srf(&out);
            return nullptr;
        }
    }
    out->poleu = src->poleu;
    out->polev = src->polev;
    // Doubles per control point, the weight included; they are copied as stored, without dividing
    // by the weight.
    const int np = src->dim + (src->ratu || src->ratv ? 1 : 0);
    KV_SNODE* srow = src->node0;
    KV_SNODE* drow = out->node0;
    // Control points sit on the nodes from node0 to the end of the line, mu + nu of them: 5 for a
    // cubic with 2 spans, on the third to seventh of its 7 knot nodes.
    for (int j = 0; j < src->mv + src->nv; ++j) {
        KV_SNODE* s = srow;
        KV_SNODE* d = drow;
        for (int i = 0; i < src->mu + src->nu; ++i) {
            if (!s || !d || !s->Pw || !d->Pw) {
                if (made) kv_free_srf(&out);
                return nullptr;
            }
            for (int c = 0; c < np; ++c) d->Pw[c] = s->Pw[c];
            s = s->unext;
            d = d->unext;
        }
        srow = srow ? srow->vnext : nullptr;
        drow = drow ? drow->vnext : nullptr;
    }
    if (src->box && src->dim > 0) {
        // If no box can be made, the copy is still returned, without one.
        if (!out->box) out->box = kv_bld_mmbox(src->dim);
        if (out->box) kv_box_copy(src->box, out->box, src->dim);
    }
    if (kv_srf_prc_copy(src, out, 0) < 0 && made) {
        kv_free_srf(&out);
        return nullptr;
    }
    return out;
}

KV_SPLINE* kv_bs_from_srf_uknots(KV_SURFACE* srf, int dim)
{
    return bs_from_knots(srf, dim, true);
}

KV_SPLINE* kv_bs_from_srf_vknots(KV_SURFACE* srf, int dim)
{
    return bs_from_knots(srf, dim, false);
}
