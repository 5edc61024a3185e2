// kv_face_rev.cpp: turning a face over; edge parameter chaining.
#include "kv/topology/kv_face_rev.h"

#include <utility>

#include "kv/construct/curve/kv_line.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/topology/kv_bnd_mono.h"

namespace {

// Turns a face over by exchanging its surface's u and v, then makes the loops fit again. Each
// loop's links are reversed, each p-curve is reversed and has its coordinates swapped, and the
// boxes follow. Last, the chaining step splits the edges, starts the 3-D curves at 0 and shifts
// the p-curves to match, according to revedge.
void swap_box2(KV_BOX* box)
{
    if (!box || !box->min || !box->max) return;
    std::swap(box->min[0], box->min[1]);
    std::swap(box->max[0], box->max[1]);
}

// Exchanges the two coordinates of every control point of every member.
void swap_pcrv_coords(KV_CURVE* crv)
{
    if (!crv || !crv->bs0) return;
    KV_SPLINE* bs = crv->bs0;
    do {
        if (bs->dim >= 2)
            for (KV_NODE* nd = bs->node0; nd; nd = nd->next)
                if (nd->Pw) std::swap(nd->Pw[0], nd->Pw[1]);
        swap_box2(bs->box);
        // Properties stored with the spline belong to the old control points.
        kv_prop_free_all(&bs->props);
        bs = bs->next;
    } while (bs && bs != crv->bs0);
    swap_box2(crv->box);
}

// Walks every edge of every loop of the face.
template <class F> bool each_edge(KV_FACE* face, F f)
{
    KV_BOUNDARY* b = face->ob;
    if (!b) return true;
    int nb = 0;
    do {
        if (!b || ++nb > KV_MAX_STREAM_COUNT) return false;
        KV_TEDGE* te = b->te0;
        int ne = 0;
        if (te) do {
                if (!te || ++ne > KV_MAX_STREAM_COUNT) return false;
                // Read before the call, so f may change the links of te.
                KV_TEDGE* nx = te->next;
                f(b, te);
                te = nx;
            } while (te != b->te0);
        b = b->next;
    } while (b != face->ob);
    return true;
}

double crv_length(KV_CURVE* crv)
{
    double d[2];
    return kv_crv_domain(crv, d) == 0 ? d[1] - d[0] : 0;
}

double ob_start(KV_OB* ob)
{
    double d[2];
    return kv_domain(ob, d) == 0 ? d[0] : 0;
}

void ob_shift_to(KV_OB* ob, double t)
{
    if (kv_type(ob) == KV_SPLINE_ID)
        kv_bs_shift_t(t, static_cast<KV_SPLINE*>(ob));
    else if (kv_type(ob) == KV_CURVE_ID)
        kv_crv_set_start_t(t, static_cast<KV_CURVE*>(ob));
    kv_set_box(ob);
}

void ob_reverse(KV_OB* ob)
{
    if (kv_type(ob) == KV_SPLINE_ID)
        kv_bs_reverse(static_cast<KV_SPLINE*>(ob));
    else if (kv_type(ob) == KV_CURVE_ID)
        kv_crv_reverse_ring(static_cast<KV_CURVE*>(ob));
}

void chain_pcrv(KV_TEDGE* te)
{
    if (!te || !te->pedge) return;
    const double L = crv_length(te->pedge);
    // A reversed edge of length 5 gets [-5, 0], so p-curve parameter -2 goes with 2 on the 3-D
    // curve. Only the start moves; the length is kept.
    kv_crv_set_start_t(te->revedge == 1 ? -L : 0, te->pedge);
    kv_set_box(te->pedge);
}

}  // namespace

void kv_face_chain_edge_params(KV_FACE* face, int* status)
{
    if (!face) return;
    int st = 0;
    kv_face_split_monotone(face, &st);
    if (st) {
        if (status) *status = st;
        return;
    }
    each_edge(face, [](KV_BOUNDARY*, KV_TEDGE* te) {
        KV_OB* E = kv_te_edge(te);
        // Without a twin no other edge depends on this curve's direction, so it can be reversed to
        // bring revedge back to 0.
        if (E && te->revedge == 1 && !te->twin && te->edge) {
            ob_reverse(te->edge);
            te->revedge = 0;
        }
        if (E && ob_start(E) != 0) ob_shift_to(E, 0);
        chain_pcrv(te);
        // The twin shares the 3-D curve just shifted, so its p-curve has to follow.
        chain_pcrv(te->twin);
    });
}

int kv_face_reverse(KV_FACE* face)
{
    if (!face || !face->srf) return -1;
    // Exchanging u and v mirrors the parameter plane and would turn counter-clockwise loops
    // clockwise, hence the reversal below. A bottom side from (0, 0) to (1, 0) ends up running
    // from (0, 1) to (0, 0), down the left side.
    kv_srf_transpose(face->srf);
    // Loops the other way round.
    KV_BOUNDARY* b = face->ob;
    if (b) do {
            if (KV_TEDGE* te0 = b->te0) {
                KV_TEDGE* te = te0;
                do {
                    KV_TEDGE* nx = te->next;
                    std::swap(te->next, te->prev);
                    te = nx;
                } while (te && te != te0);
                // On a rectangle this was the left side, which becomes the new bottom, so the loop
                // still starts there.
                b->te0 = te0->next;  // the old first edge's predecessor
            }
            b = b->next;
        } while (b && b != face->ob);
    each_edge(face, [](KV_BOUNDARY*, KV_TEDGE* te) {
        if (!te->pedge) return;
        if (kv_te_edge(te)) {
            kv_crv_reverse_ring(te->pedge);
            te->revedge = te->revedge == 1 ? 0 : 1;
        } else {
            kv_crv_reverse(te->pedge);
        }
        swap_pcrv_coords(te->pedge);
        te->gcon = -1;
        if (te->twin) te->twin->gcon = -1;
    });
    // The first walk has brought b back to the first loop.
    if (b) do {
            swap_box2(b->box);
            b = b->next;
        } while (b && b != face->ob);
    // A status from here is returned with the face already turned over; only the -1 above leaves
    // it untouched.
    int st = 0;
    kv_face_chain_edge_params(face, &st);
    return st;
}
