// kv_segs_seam.cpp: cuts ending where a seam only touches the other shell
// (see kv_segs_seam.h).
#include "kv/intersect/face/kv_segs_seam.h"

#include <algorithm>

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/topology/kv_ring.h"

namespace {

// The (u, v) of the cut's start (end 0) or end (end 1).
bool end_uv_seam(KV_TEDL* d, int end, double* uv)
{
    KV_OB* pc = d->te ? (KV_OB*)d->te->pedge : nullptr;
    double dom[2];
    return pc && kv_domain(pc, dom) == 0 && kv_eval1_0(dom[end], pc, uv) >= 0;
}

// Gives the cut ends of fr at r's point the seam side and the id; the
// number of ends taken.
int take_ends_seam(KV_FACE_TEDLS* fr, KV_TEDGE* te, KV_TEFXD* r)
{
    const double tol = std::max(te->e_tol, kv_tol_dist);
    int taken = 0;
    for (KV_TEDL_CHAIN* c = fr->chains; c; c = c->next)
        for (KV_TEDL* d = c->first; d; d = d == c->last ? nullptr : d->next)
            for (int end = 0; end < 2; ++end) {
                KV_TEDGE*& ote = end ? d->ote1 : d->ote0;
                const int id = end ? d->V_id1 : d->V_id0;
                double uv[2], P[3];
                if (ote || id <= 0 || (r->id > 0 && id != r->id) || !end_uv_seam(d, end, uv) ||
                    kv_eval_srf_pt(uv[0], uv[1], fr->face->srf, P) < 0 ||
                    kv_v_dist(P, r->pt, 3) > tol)
                    continue;
                const bool own = kv_v_dist2(uv, r->uv, 2) <= kv_v_dist2(uv, r->uv_twin, 2);
                ote = own ? te : te->twin;
                (end ? d->t1 : d->t0) = r->t;
                r->id = id;
                ++taken;
            }
    return taken;
}

}  // namespace

int kv_segs_seam_touches(KV_TEFXD_HEAD* holder, KV_FACE_TEDLS* recs)
{
    if (!holder || !recs) return 0;
    int given = 0;
    kv_ring_each(holder->groups, [&](KV_TEFXD_GROUP* g) {
        KV_TEDGE* te = g->te;
        KV_FACE* f = kv_te_face(te);
        if (!f || !te->twin || kv_te_face(te->twin) != f) return 0;
        KV_FACE_TEDLS* fr = nullptr;
        kv_ring_each(recs, [&](KV_FACE_TEDLS* x) {
            if (x->face != f) return 0;
            fr = x;
            return 1;
        });
        if (!fr) return 0;
        kv_ring_each(g->recs, [&](KV_TEFXD* r) {
            if (r->id <= 0 && take_ends_seam(fr, te, r) > 0) ++given;
            return 0;
        });
        return 0;
    });
    return given;
}
