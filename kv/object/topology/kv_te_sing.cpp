// kv_te_sing.cpp: the singular-edge test.
#include "kv/object/topology/kv_te_sing.h"

#include <cmath>

#include "kv/construct/kv_vtol.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

namespace {

// Decides whether a trimmed edge is a straight segment along a collapsed side of its face's
// surface, and finds the pole there. Cheap tests on the edge and its 2-D segment come first, then
// the side is matched against the surface's domain, and last the pole is evaluated. The relative
// comparison here serves the strict test of the knots.
bool same(double a, double b)
{
    return kv_v_same_rel(&a, &b, 1) != 0;
}

}  // namespace

int kv_q_te_sing(KV_TEDGE* te, int strict, double* pole)
{
    if (!te || te->twin || te->edge) return 0;
    KV_CURVE* pc = te->pedge;
    if (!pc || pc->rec != KV_CURVE_ID || pc->nbs != 1 || !pc->bs0) return 0;
    KV_SPLINE* bs = pc->bs0;
    if (bs->dim != 2 || bs->m != 1 || bs->n != 1 || bs->rat != 0 || !bs->node0 || !bs->noden ||
        bs->node0->next != bs->noden || !bs->node0->Pw || !bs->noden->Pw || !bs->node0->t ||
        !bs->noden->t)
        return 0;
    KV_FACE* face = kv_te_face(te);
    KV_SURFACE* srf = face ? face->srf : nullptr;
    double dom[4];
    if (!srf || srf->rec != KV_SURFACE_ID || kv_domain(srf, dom) != 0) return 0;
    const double umin = dom[0], vmin = dom[1], umax = dom[2], vmax = dom[3];
    // Tolerances scale with the domain: a u range of 0 .. 2 gives tu = 2e-10.
    const double tu = (umax - umin) * 1e-10, tv = (vmax - vmin) * 1e-10;
    const double* s = bs->node0->Pw;
    const double* e = bs->noden->Pw;
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    int side = 0;
    // Constant v means bottom or top, constant u left or right. With strict, a top segment from u
    // = 5 to u = 2 needs knots 2 and 5.
    if (std::fabs(s[0] - e[0]) > tu && std::fabs(s[1] - e[1]) <= tv) {
        if (std::fabs(s[1] - vmin) <= tv && kv_srf_edge_singular(srf, 0))
            side = 1;
        else if (std::fabs(s[1] - vmax) <= tv && kv_srf_edge_singular(srf, 2))
            side = 3;
        // Bottom runs with u, top against it.
        if (side && strict &&
            !(side == 1 ? same(t0, s[0]) && same(t1, e[0]) : same(t0, e[0]) && same(t1, s[0])))
            side = 0;
    } else if (std::fabs(s[0] - e[0]) <= tu) {
        if (std::fabs(s[0] - umin) <= tu && kv_srf_edge_singular(srf, 3))
            side = 4;
        else if (std::fabs(s[0] - umax) <= tu && kv_srf_edge_singular(srf, 1))
            side = 2;
        // Right runs with v, left against it.
        if (side && strict &&
            !(side == 2 ? same(t0, s[1]) && same(t1, e[1]) : same(t0, e[1]) && same(t1, s[1])))
            side = 0;
    }
    if (!side) return 0;
    // The query is not free of side effects: it moves the surface's node back to node0.
    srf->node = srf->node0;
    double scratch[16];
    double* out = pole;
    double* heap = nullptr;
    if (!out) {
        if (srf->dim <= 16) {
            out = scratch;
        } else {
            heap =
                static_cast<double*>(kv_alloc_array(static_cast<size_t>(srf->dim), sizeof(double)));
            // The heap is used only when the caller gave no pole, so the side is still a full
            // answer.
            if (!heap) return side;
            out = heap;
        }
    }
    kv_eval_srf_pt(s[0], s[1], srf, out);
    kv_free(&heap, sizeof(double));
    return side;
}
