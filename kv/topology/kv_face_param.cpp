// kv_face_param.cpp: face reparametrisation by control-net lengths.
#include "kv/topology/kv_face_param.h"

#include <vector>

#include "kv/construct/curve/kv_improve.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/object/topology/kv_boundary.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_te_sing.h"

namespace {

// Moves a face to a new parameter domain in two phases. The first finds the domain on a probe copy
// of the surface and maps a copy of each edge's p-curve, collected as Mapped entries; a failure
// there frees the copies and leaves the face alone. The second reparametrises the surface itself,
// gives the copies to the edges, deletes the old curves and refreshes the loop boxes.
struct Mapped {
    KV_TEDGE* te;
    KV_CURVE* pedge;  // the mapped copy
};

void free_copies(std::vector<Mapped>& m)
{
    for (Mapped& x : m) {
        KV_OB* ob = x.pedge;
        if (ob) kv_delete(&ob);
    }
    m.clear();
}

// The first and last control points' coordinate c of the curve.
bool end_coords(KV_CURVE* crv, int c, double* a, double* b)
{
    KV_SPLINE* first = crv->bs0;
    KV_SPLINE* last = first ? first->prev : nullptr;
    if (!first || !last || !first->node0 || !first->node0->Pw || !last->noden) return false;
    KV_NODE* x = last->noden;
    while (x->next && x->next->Pw) x = x->next;
    if (!x->Pw) return false;
    *a = first->node0->Pw[c];
    *b = x->Pw[c];
    return true;
}

}  // namespace

int kv_face_param_by_length(KV_FACE* face)
{
    if (!face || !face->srf || !face->ob) return -1;
    KV_SURFACE* srf = face->srf;
    double u[2] = {0, 0}, v[2] = {0, 0};
    kv_srf_domain_uv(srf, u, v);
    if (!(u[1] > u[0]) || !(v[1] > v[0])) return -1;
    // The new domain, found on a copy so that the surface is changed last.
    KV_SURFACE* probe = kv_srf_copy(srf, nullptr);
    if (!probe) return -1;
    const int ok = kv_srf_param_by_length(probe);
    double U[2] = {0, 0}, V[2] = {0, 0};
    kv_srf_domain_uv(probe, U, V);
    KV_OB* pob = probe;
    kv_delete(&pob);
    if (ok != 0) return -1;
    // For u from 2 to 6 and a new length of 8, su is 2 and the offset is 0 - 2 * 2 = -4, so 2 maps
    // to 0 and 6 to 8.
    const double su = U[1] / (u[1] - u[0]), sv = V[1] / (v[1] - v[0]);
    double r0[3] = {su, 0, U[0] - su * u[0]}, r1[3] = {0, sv, V[0] - sv * v[0]}, r2[3] = {0, 0, 1};
    double* rows[3] = {r0, r1, r2};
    std::vector<Mapped> mapped;
    KV_BOUNDARY* b = face->ob;
    do {
        KV_TEDGE* te = b->te0;
        if (te) do {
                // Sides recorded before the map.
                const int side = kv_q_te_sing(te, 0, nullptr);
                KV_CURVE* c = te->pedge ? static_cast<KV_CURVE*>(kv_copy(te->pedge)) : nullptr;
                mapped.push_back({te, c});
                // An edge without a p-curve also lands here, with c null, and fails the whole
                // call.
                if (!c || kv_transform(c, rows) != 0) {
                    free_copies(mapped);
                    return -1;
                }
                double a = 0, e = 0;
                // The bounds are put in rising order, so a side running from 8 down to 0 gets the
                // domain [0, 8]; equal ends would make it empty and are skipped.
                if (side != 0 && end_coords(c, side == 2 || side == 4 ? 1 : 0, &a, &e) && a != e)
                    kv_crv_reparam(c, a < e ? a : e, a < e ? e : a);
                te = te->next;
            } while (te && te != b->te0);
        b = b->next;
    } while (b && b != face->ob);
    kv_srf_param_by_length(srf);
    for (Mapped& m : mapped) {
        KV_OB* old = m.te->pedge;
        m.pedge->owner = m.te->pedge->owner;
        m.te->pedge = m.pedge;
        // The edge owns the copy from here on.
        m.pedge = nullptr;
        if (old) kv_delete(&old);
    }
    b = face->ob;
    do {
        kv_bnd_box2d(b);
        b = b->next;
    } while (b && b != face->ob);
    return 0;
}
