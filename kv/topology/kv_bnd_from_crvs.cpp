// kv_bnd_from_crvs.cpp: loops from curves on a face, holes, and the edge
// split inside a loop.
#include "kv/topology/kv_bnd_from_crvs.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_gcon.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/eval/locate/kv_pt_to_srf.h"
#include "kv/eval/surface/kv_set_srfd.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/eval/locate/kv_srf_newton.h"
#include "kv/intersect/ssi/kv_span_grid.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/topology/kv_boundary.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/topology/kv_bnd_mono.h"
#include "kv/topology/kv_face_query.h"

namespace {

// A new curve around bs's ring with bs's form; bs is freed when the heap
// fails.
KV_CURVE* wrap(KV_SPLINE* bs, int dim)
{
    KV_CURVE* c = kv_crv_new(dim);
    if (!c) {
        kv_free_bld_ring((KV_OB**)&bs);
        return nullptr;
    }
    kv_crv_add_bs(c, bs);
    c->form = bs->form;
    return c;
}

void free_ob(KV_OB* ob)
{
    if (ob) kv_free_bld_ring(&ob);
}

// Every member's box and the curve's box made anew; false when one could
// not be had (the heap failed).
bool boxes(KV_CURVE* c)
{
    if (!c) return false;
    KV_SPLINE* bs = c->bs0;
    for (int i = 0; i < c->nbs && bs; ++i, bs = bs->next)
        if (kv_bs_set_box(bs) != 0) return false;
    return kv_set_box((KV_OB*)c) == 0 && c->box;
}

// The edge of one member: its copy as 3-D curve and its pull-back as
// parameter curve (whose boxes are made anew: the pull-back may come
// without them when the heap failed).  Null with *status or nothing set on failure.
KV_TEDGE* member_edge(KV_SPLINE* bs, KV_SURFACE* srf, KV_SPAN_CELL** grid, double e_tol,
                      double pe_tol, int* status)
{
    int res = -1, err = 0;
    KV_SPLINE* p = kv_crv_on_srf_pieces(bs, srf, *grid, e_tol, pe_tol, &res, &err);
    kv_srf_span_tree_free(1, grid);
    if (err || res < 0 || !p) {
        if (err) *status = err;
        if (p) kv_free_bld_ring((KV_OB**)&p);
        return nullptr;
    }
    KV_CURVE* pc = wrap(p, 2);
    KV_SPLINE* b3 = pc ? kv_bs_copy(bs, nullptr, nullptr) : nullptr;
    KV_CURVE* ec = b3 ? wrap(b3, 3) : nullptr;
    KV_TEDGE* te = ec ? kv_bld_tedge(nullptr, nullptr, nullptr, (KV_OB*)ec, e_tol, 0, -1, 0, pc,
                                     res > 0 ? pe_tol : 0.0, nullptr)
                      : nullptr;
    if (!te) {
        free_ob((KV_OB*)ec);
        free_ob((KV_OB*)pc);
    } else if (!boxes(pc)) {
        free_ob((KV_OB*)te);
        te = nullptr;
    }
    return te;
}

KV_SPLINE* last_bs(KV_CURVE* c) { return c && c->bs0 ? c->bs0->prev : nullptr; }

// a's end and b's start moved to their midpoint; false when the boxes
// could not be made anew.
bool meet(KV_CURVE* a, KV_CURVE* b)
{
    kv_bs_meet_ends(last_bs(a), b->bs0);
    return boxes(a) && boxes(b);
}

// Ends of the parameter curve: its first (end 0) or last control point.
const double* end_pt(KV_CURVE* c, int end)
{
    KV_SPLINE* s = end ? last_bs(c) : c->bs0;
    KV_NODE* n = end ? kv_bs_last_node(s) : s->node0;
    return n->Pw;
}

// One loop per member: a ring of one-edge boundaries of type -1.
KV_BOUNDARY* loops_per_member(KV_CURVE* crv, KV_FACE* face, KV_SPAN_CELL** grid, double e_tol,
                              double pe_tol, int* status)
{
    KV_BOUNDARY* first = nullptr;
    KV_SPLINE* bs = crv->bs0;
    for (int i = 0; i < crv->nbs; ++i, bs = bs->next) {
        KV_TEDGE* te = member_edge(bs, face->srf, grid, e_tol, pe_tol, status);
        KV_BOUNDARY* b =
            te ? kv_bld_boundary(first, nullptr, face, -1, te) : nullptr;
        if (!b) {
            free_ob((KV_OB*)te);
            free_ob((KV_OB*)first);
            return nullptr;
        }
        if (!first) first = b;
    }
    return first;
}

// One chained loop, each edge split monotone.
KV_BOUNDARY* chained_loop(KV_CURVE* crv, KV_FACE* face, KV_SPAN_CELL** grid, double e_tol,
                          double pe_tol, int* status)
{
    KV_SURFACE* srf = face->srf;
    KV_TEDGE* first = nullptr;
    KV_TEDGE* last = nullptr;
    KV_SPLINE* bs = crv->bs0;
    for (int i = 0; i < crv->nbs; ++i, bs = bs->next) {
        KV_TEDGE* te = member_edge(bs, srf, grid, e_tol, pe_tol, status);
        if (!te) {
            free_ob((KV_OB*)first);
            return nullptr;
        }
        if (last) {
            te->next = first;
            te->prev = last;
            last->next = te;
            first->prev = te;
        } else {
            first = te;
        }
        int err = 0;
        if ((last && !meet(last->pedge, te->pedge)) ||
            !kv_bnd_split_monotone(te, te, srf, &err) || err) {
            if (err) *status = err;
            free_ob((KV_OB*)first);
            return nullptr;
        }
        last = first->prev;
    }
    int type = -1;
    if (crv->form >= 1 && last) {
        double ur[2], vr[2];
        kv_srf_domain_uv(srf, ur, vr);
        const double* a = end_pt(last->pedge, 1);
        const double* b = end_pt(first->pedge, 0);
        if (std::fabs(a[0] - b[0]) < 0.25 * (ur[1] - ur[0]) &&
            std::fabs(a[1] - b[1]) < 0.25 * (vr[1] - vr[0])) {
            type = -2;
            if (!meet(last->pedge, first->pedge)) {
                free_ob((KV_OB*)first);
                return nullptr;
            }
        }
    }
    KV_BOUNDARY* b = first ? kv_bld_boundary(nullptr, nullptr, face, type, first) : nullptr;
    if (!b) free_ob((KV_OB*)first);
    return b;
}

// Each loop of the ring brought into the domain of a surface closed in u
// or v: a curve starting on the seam is pulled back onto either side of it,
// and one that then runs away from the domain lies a whole period outside.
// A loop whose parameter box leaves the domain in a closed direction and
// fits it once moved by whole periods is moved; any other loop (one that
// truly crosses the seam) is left as it is.  False when a box could not be
// made anew.
bool into_domain(KV_BOUNDARY* ring, KV_SURFACE* srf)
{
    double r[2][2];
    kv_srf_domain_uv(srf, r[0], r[1]);
    const int form[2] = {srf->formu, srf->formv};
    KV_BOUNDARY* b = ring;
    do {
        double lo[2] = {0, 0}, hi[2] = {0, 0};
        bool any = false;
        KV_TEDGE* te = b->te0;
        do {
            const KV_BOX* x = te->pedge ? te->pedge->box : nullptr;
            if (!x) return true;
            for (int k = 0; k < 2; ++k) {
                lo[k] = any ? std::fmin(lo[k], x->min[k]) : x->min[k];
                hi[k] = any ? std::fmax(hi[k], x->max[k]) : x->max[k];
            }
            any = true;
            te = te->next;
        } while (te && te != b->te0);
        double v[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            const double P = r[k][1] - r[k][0], slack = 1e-6 * P;
            if (form[k] <= 0 || !(P > 0) || (lo[k] >= r[k][0] - slack && hi[k] <= r[k][1] + slack)) continue;
            const double n = std::round((r[k][0] + r[k][1] - lo[k] - hi[k]) / (2 * P));
            if (lo[k] + n * P >= r[k][0] - slack && hi[k] + n * P <= r[k][1] + slack) v[k] = n * P;
        }
        if (v[0] != 0 || v[1] != 0) {
            te = b->te0;
            do {
                if (kv_translate((KV_OB*)te->pedge, v) != 0 || !boxes(te->pedge)) return false;
                te = te->next;
            } while (te && te != b->te0);
        }
        b = b->next;
    } while (b && b != ring);
    return true;
}

}  // namespace

KV_BOUNDARY* kv_bld_bnds_from_crvs(KV_CURVE* crv, KV_FACE* face, double e_tol, double pe_tol,
                                   int* status)
{
    if (!crv || !face || !face->srf || !crv->bs0 || crv->nbs < 1) return nullptr;
    KV_SPAN_CELL* grid = kv_srf_span_tree(face->srf);
    if (!grid) return nullptr;
    KV_BOUNDARY* b = crv->form < 0
                         ? loops_per_member(crv, face, &grid, e_tol, pe_tol, status)
                         : chained_loop(crv, face, &grid, e_tol, pe_tol, status);
    if (b && !into_domain(b, face->srf)) {
        free_ob((KV_OB*)b);
        b = nullptr;
    }
    if (b) kv_bnd_box2d(b);
    kv_srf_span_tree_free(0, &grid);
    return b;
}

int kv_face_add_hole(KV_CURVE* crv, KV_FACE* face, double e_tol, double pe_tol, int* status)
{
    if (!crv || !face) return 0;
    if (!face->ob) return 3;
    KV_BOUNDARY* ring = kv_bld_bnds_from_crvs(crv, face, e_tol, pe_tol, status);
    if (!ring) return 1;
    KV_BOUNDARY* b = ring;
    if (ring->next != ring) {
        // only the first loop is kept: the rest of the ring is freed
        KV_BOUNDARY* rest = ring->next;
        rest->prev = ring->prev;
        ring->prev->next = rest;
        ring->next = ring->prev = ring;
        free_ob((KV_OB*)rest);
    }
    if (kv_bnd_orient(b) < 1) {
        kv_free_bld_ob((KV_OB**)&b);
        return 2;
    }
    b->btype = 1;
    // at the end of the ring: just before the face's first boundary
    kv_ring_append(&face->ob, b, face);
    return 0;
}

void kv_te_split_fix(int reversed, KV_CURVE* rest3d, KV_CURVE* first2d, KV_CURVE* rest2d,
                     KV_SURFACE* srf, int* status)
{
    if (!rest3d || !rest3d->bs0 || !first2d || !rest2d || !rest2d->bs0 || !srf) return;
    KV_NODE* n0 = rest3d->bs0->node0;
    double P[3];
    const double w = rest3d->bs0->rat < 0 ? n0->Pw[3] : 1.0;
    for (int c = 0; c < 3; ++c) P[c] = n0->Pw[c] / w;
    double k = *n0->t;
    KV_SPT_GRID1 g;
    KV_SPOINT* grid = kv_init_spt_d1(&g);
    double uv[2] = {0.0, 0.0}, N[3] = {0.0, 0.0, 0.0};
    KV_SRFPT rec;
    kv_set_srf_pt_rec(srf, uv, g.v[0], g.v[1], g.v[2], N, grid, nullptr, &rec);
    if (kv_srf_form(srf) == 1) {
        if (!kv_srf_corner_pt_rec(&rec)) return;
        KV_PLANE_UV_CTX ctx{};
        ctx.srf = srf;
        for (int c = 0; c < 3; ++c) {
            ctx.T1[c] = rec.Pu[c];
            ctx.T2[c] = rec.Pv[c];
            ctx.P[c] = P[c];
        }
        int err = 0;
        kv_pt_to_plane_uv(&ctx, &err);
        if (err) {
            *status = err;
            return;
        }
        uv[0] = ctx.uv[0];
        uv[1] = ctx.uv[1];
    } else {
        const double* s = rest2d->bs0->node0->Pw;
        const double sw = rest2d->bs0->rat < 0 ? s[2] : 1.0;
        uv[0] = s[0] / sw;
        uv[1] = s[1] / sw;
        double q[3];
        if (kv_srf_newton_proj(P, &rec, q, 0.01 * kv_tol_dist) <= 0) return;
    }
    if (reversed) k = -k;
    KV_SPLINE* a = last_bs(first2d);
    KV_SPLINE* b = rest2d->bs0;
    for (KV_NODE* x = a->noden; x; x = x->next) *x->t = k;
    for (KV_NODE* x = b->node0; x; x = x->prev) *x->t = k;
    KV_NODE* pa = kv_bs_last_node(a);
    const double wa = a->rat < 0 ? pa->Pw[2] : 1.0;
    const double wb = b->rat < 0 ? b->node0->Pw[2] : 1.0;
    for (int c = 0; c < 2; ++c) {
        pa->Pw[c] = uv[c] * wa;
        b->node0->Pw[c] = uv[c] * wb;
    }
    kv_bs_set_box(a);
    kv_bs_set_box(b);
    kv_set_box((KV_OB*)first2d);
    kv_set_box((KV_OB*)rest2d);
}

KV_TEDGE* kv_te_split_in_loop(double t, KV_TEDGE* te, int* status)
{
    int dummy = 0;
    if (!status) status = &dummy;
    if (!te || !te->pedge || !te->edge ||
        (te->edge->rec != KV_CURVE_ID && te->edge->rec != KV_SPLINE_ID)) {
        *status = -1;
        return nullptr;
    }
    const int gcon = kv_te_gcon(te, status);
    const int rev = te->revedge == 1;
    // a spline edge is carried on as a curve of one member
    KV_CURVE* e = nullptr;
    if (te->edge->rec == KV_CURVE_ID) {
        e = kv_crv_copy((KV_CURVE*)te->edge, nullptr);
    } else if (KV_SPLINE* c = kv_bs_copy((KV_SPLINE*)te->edge, nullptr, nullptr)) {
        e = wrap(c, 3);
    }
    KV_CURVE* p = e ? kv_crv_copy(te->pedge, nullptr) : nullptr;
    KV_CURVE* e1 = p ? kv_crv_split(e, t) : nullptr;
    KV_CURVE* p1 = e1 && e1 != e ? kv_crv_split(p, rev ? -t : t) : nullptr;
    bool ok = p1 && p1 != p;
    if (ok && te->pe_tol > kv_eps) {
        int st = 0;
        KV_FACE* face = kv_te_face(te);
        kv_te_split_fix(rev, e, p1, p, face ? face->srf : nullptr, &st);
        if (st) {
            *status = st;
            ok = false;
        }
    } else if (!ok) {
        *status = -1;
    }
    // Not reversed: the new edge takes the first parts and goes before te.
    // Reversed: it takes the first 3-D part with the parameter rest and
    // goes after te, which takes the first parameter part.
    KV_TEDGE* ne = nullptr;
    if (ok) {
        ne = rev ? kv_bld_tedge(te->next, te, te->owner, (KV_OB*)e1, te->e_tol, te->revedge, gcon,
                                te->mono, p, te->pe_tol, nullptr)
                 : kv_bld_tedge(te, te->prev, te->owner, (KV_OB*)e1, te->e_tol, te->revedge, gcon,
                                te->mono, p1, te->pe_tol, nullptr);
        if (!ne) *status = -1;
    }
    if (!ne) {
        if (e1 != e) free_ob((KV_OB*)e1);
        if (p1 != p) free_ob((KV_OB*)p1);
        free_ob((KV_OB*)e);
        free_ob((KV_OB*)p);
        return nullptr;
    }
    KV_OB* old_e = te->edge;
    KV_OB* old_p = (KV_OB*)te->pedge;
    te->edge = (KV_OB*)e;
    te->pedge = rev ? p1 : p;
    free_ob(old_e);
    free_ob(old_p);
    return ne;
}

KV_OB* kv_te_split_slot(KV_OB* ob, double s)
{
    KV_TEDGE* te = (KV_TEDGE*)ob;
    const int rev = te->revedge == 1;
    int err = 0;
    KV_TEDGE* ne = kv_te_split_in_loop(rev ? -s : s, te, &err);
    if (!ne) return nullptr;
    if (rev) {
        // the slot's callers take the part before s as te's predecessor and
        // keep te for the rest: the curves change places and the new edge
        // moves before te
        KV_OB* e = te->edge;
        KV_CURVE* p = te->pedge;
        te->edge = ne->edge;
        te->pedge = ne->pedge;
        ne->edge = e;
        ne->pedge = p;
        ne->prev->next = ne->next;
        ne->next->prev = ne->prev;
        ne->next = te;
        ne->prev = te->prev;
        te->prev->next = ne;
        te->prev = ne;
    }
    return (KV_OB*)ne;
}
