// kv_segs_link.cpp: boundary edges split at the cut points, knot snapping
// of the split parameters, and TEDL ends re-pointed at the parts.
#include "kv/intersect/face/kv_segs_link.h"

#include <algorithm>
#include <cmath>

#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/topology/kv_te_pedge.h"
#include "kv/topology/kv_te_util.h"

namespace {

// Gaps below this are rounding, not a moved vertex.
constexpr double kNegligibleGapLink = 2.22e-15;

// The member spline of a spline or curve whose domain holds t (the last
// one that starts at or before t).
KV_SPLINE* member_at_link(KV_OB* c, double t)
{
    if (kv_type(c) == KV_SPLINE_ID) return static_cast<KV_SPLINE*>(c);
    if (kv_type(c) != KV_CURVE_ID) return nullptr;
    KV_CURVE* crv = static_cast<KV_CURVE*>(c);
    KV_SPLINE* best = nullptr;
    kv_ring_each(crv->bs0, [&](KV_SPLINE* bs) {
        double d[2];
        if (kv_domain(bs, d) == 0 && d[0] <= t && (!best || t <= d[1])) best = bs;
        return best && t <= d[1] ? 1 : 0;
    });
    return best;
}

// The knot span [a, b] (a < b) of the spline holding t, and whether it is
// the spline's first or last span.
bool span_at_link(KV_SPLINE* bs, double t, double* a, double* b, bool* first, bool* last)
{
    if (!bs || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t) return false;
    const double k0 = *bs->node0->t, kn = *bs->noden->t;
    if (!(k0 < kn) || t < k0 || t > kn) return false;
    double lo = k0, hi = kn;
    int steps = 0;
    for (KV_NODE* n = bs->node0; n && steps < 1000000; n = n->next, ++steps) {
        const double k = *n->t;
        if (k <= t && k > lo) lo = k;
        if (k > t && k < hi) hi = k;
        if (n == bs->noden) break;
    }
    if (!(lo < hi)) return false;
    *a = lo;
    *b = hi;
    *first = lo <= k0;
    *last = hi >= kn;
    return true;
}

// The point of the curve at t, mapped onto srf when given.
bool point_link(KV_OB* c, double t, KV_SURFACE* srf, double* P)
{
    double Q[3] = {0, 0, 0};
    if (kv_eval1_0(t, c, Q) < 0) return false;
    if (!srf) {
        std::copy(Q, Q + 3, P);
        return true;
    }
    return kv_eval_srf_pt(Q[0], Q[1], srf, P) >= 0;
}

// The knot a tenth of a span from t that t may move to: b before a, b not
// at the spline's end, a not at its start.  False when t stays.
bool knot_near_link(KV_OB* c, double t, double tol, KV_SURFACE* srf, double* knot)
{
    double a, b;
    bool first, last;
    if (!c || !span_at_link(member_at_link(c, t), t, &a, &b, &first, &last)) return false;
    const double s = 0.1 * (b - a);
    double Pt[3], Pk[3];
    const auto agrees = [&](double k) {
        if (std::fabs(k - t) < kv_tol_rel) return true;
        return point_link(c, t, srf, Pt) && point_link(c, k, srf, Pk) &&
               kv_te_dist3(Pt, Pk) <= tol;
    };
    if (b - t <= s && !last && agrees(b)) {
        *knot = b;
        return true;
    }
    if (t - a <= s && !first && agrees(a)) {
        *knot = a;
        return true;
    }
    return false;
}

KV_SURFACE* face_srf_link(KV_TEDGE* te)
{
    KV_FACE* f = te ? kv_te_face(te) : nullptr;
    return f ? f->srf : nullptr;
}

// The distance between P and the surface of te's face at uv; 0 when it
// cannot be had or uv is unset.
double srf_gap_link(KV_TEDGE* te, const double* uv, const double* P)
{
    KV_SURFACE* srf = face_srf_link(te);
    if (!srf || !(std::fabs(uv[0]) < 1e10 && std::fabs(uv[1]) < 1e10)) return 0;
    double S[3];
    if (kv_eval_srf_pt(uv[0], uv[1], srf, S) < 0) return 0;
    return kv_te_dist3(S, P);
}

bool uv_set_link(const double* uv)
{
    return std::fabs(uv[0]) < 1e10 && std::fabs(uv[1]) < 1e10;
}

// Records found where an edge meets a face's boundary carry no p-curve
// parameters: the unset ones are had from the 3-D point at t (left unset,
// and the split refused, when that fails).
void fill_pe_link(KV_TEFXD* rec, KV_TEDGE* te)
{
    KV_TEDGE* w = te->twin;
    const bool own = !(std::fabs(rec->t_pe) < 1e10);
    const bool twin = w && !(std::fabs(rec->t_pe_twin) < 1e10);
    if (!te->edge || (!own && !twin)) return;
    double t_own = 0, t_twin = 0;
    if (kv_te_pedge_param(te, rec->t, &t_own, w ? &t_twin : nullptr) != 0) return;
    if (own) rec->t_pe = t_own;
    if (twin) rec->t_pe_twin = t_twin;
}

void raise_tols_link(KV_TEDGE* te, double d)
{
    if (!te) return;
    te->e_tol = std::max(te->e_tol, d);
    te->pe_tol = std::max(te->pe_tol, d);
}

// Links the free edge n into te's loop just before te (after it when
// after is set).
void link_beside_link(KV_TEDGE* n, KV_TEDGE* te, bool after)
{
    if (!te->next || !te->prev) te->next = te->prev = te;
    if (after) {
        n->prev = te;
        n->next = te->next;
        te->next->prev = n;
        te->next = n;
    } else {
        n->next = te;
        n->prev = te->prev;
        te->prev->next = n;
        te->prev = n;
    }
}

void free_obs_link(KV_OB** obs, int n)
{
    for (int i = 0; i < n; ++i) kv_delete(&obs[i]);
}

// The two p-curve parts of p at tp: earlier [p0, tp] and later [tp, p1].
bool split_pcrv_link(KV_OB* p, double tp, KV_OB** earlier, KV_OB** later)
{
    double d[2];
    *earlier = *later = nullptr;
    if (!p || kv_domain(p, d) != 0) return false;
    *earlier = kv_pob1_sub(p, d[0], tp);
    *later = *earlier ? kv_pob1_sub(p, tp, d[1]) : nullptr;
    if (*earlier && *later) return true;
    kv_delete(earlier);
    return false;
}

}  // namespace

int kv_segs_snap_knot(KV_TEFXD* rec, KV_TEDGE* te)
{
    if (!rec || !te) return 0;
    KV_OB* e = te->edge;
    KV_TEDGE* w = te->twin;
    double k;
    if (e && knot_near_link(e, rec->t, std::max(te->e_tol, kv_tol_dist), nullptr, &k)) {
        rec->t = k;
        rec->t_pe = te->revedge ? -k : k;
        if (w) rec->t_pe_twin = w->revedge ? -k : k;
        return 1;
    }
    int moved = 0;
    if (te->pedge && knot_near_link(te->pedge, rec->t_pe, std::max(te->pe_tol, kv_tol_dist),
                                    face_srf_link(te), &k)) {
        rec->t_pe = k;
        moved += 2;
    }
    if (w && w->pedge &&
        knot_near_link(w->pedge, rec->t_pe_twin, std::max(w->pe_tol, kv_tol_dist),
                       face_srf_link(w), &k)) {
        rec->t_pe_twin = k;
        moved += 4;
    }
    return moved;
}

KV_TEDGE* kv_segs_split_edge(KV_TEDGE* te, KV_TEFXD* rec, int* status)
{
    if (!te || !rec || !te->pedge) {
        kv_error_hook(6098, 1, 904, 2, status);
        return nullptr;
    }
    fill_pe_link(rec, te);
    KV_OB* e = te->edge;
    KV_TEDGE* w = te->twin;
    const bool rev = te->revedge != 0;
    // Everything is made before te changes, so a failure leaves it whole.
    // parts: 0 new 3-D, 1 kept 3-D, 2 p earlier, 3 p later, 4 twin earlier,
    // 5 twin later.
    KV_OB* parts[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    double d[2] = {0, 0};
    if (e) {
        if (kv_domain(e, d) != 0 || !(parts[0] = kv_pob1_sub(e, d[0], rec->t)) ||
            !(parts[1] = kv_pob1_sub(e, rec->t, d[1]))) {
            free_obs_link(parts, 6);
            return nullptr;
        }
    }
    const double tp = e ? rec->t_pe : rec->t;
    if (!split_pcrv_link(te->pedge, tp, &parts[2], &parts[3]) ||
        (w && w->pedge && !split_pcrv_link(w->pedge, rec->t_pe_twin, &parts[4], &parts[5]))) {
        free_obs_link(parts, 6);
        kv_error_hook(6098, 1, 904, 2, status);
        return nullptr;
    }
    const bool wrev = w && w->revedge != 0;
    KV_OB* new_p = rev ? parts[3] : parts[2];
    KV_OB* keep_p = rev ? parts[2] : parts[3];
    KV_OB* new_w = wrev ? parts[5] : parts[4];
    KV_OB* keep_w = wrev ? parts[4] : parts[5];
    KV_TEDGE* nw = nullptr;
    if (w && new_w) {
        nw = kv_bld_tedge(nullptr, nullptr, w->owner, nullptr, w->e_tol, w->revedge, w->gcon,
                          w->mono, static_cast<KV_CURVE*>(new_w), w->pe_tol, nullptr);
        if (!nw) {
            free_obs_link(parts, 6);
            return nullptr;
        }
    }
    KV_TEDGE* n = kv_bld_tedge(nullptr, nullptr, te->owner, parts[0], te->e_tol, te->revedge,
                               te->gcon, te->mono, static_cast<KV_CURVE*>(new_p), te->pe_tol, nw);
    if (!n) {
        if (nw) {
            nw->pedge = nullptr;
            KV_OB* o = nw;
            kv_delete(&o);
        }
        free_obs_link(parts, 6);
        return nullptr;
    }
    // Committed: te and its twin take the later parts.
    if (e) {
        kv_delete(&te->edge);
        te->edge = parts[1];
    }
    KV_OB* old = te->pedge;
    kv_delete(&old);
    te->pedge = static_cast<KV_CURVE*>(keep_p);
    if (nw) {
        old = w->pedge;
        kv_delete(&old);
        w->pedge = static_cast<KV_CURVE*>(keep_w);
    }
    link_beside_link(n, te, rev);
    if (nw) link_beside_link(nw, w, wrev);
    if (e) {
        // The p-curves run over their 3-D parts' domains.
        const double t = rec->t;
        kv_te_crv_reparam(n->pedge, rev ? -t : d[0], rev ? -d[0] : t);
        kv_te_crv_reparam(te->pedge, rev ? -d[1] : t, rev ? -t : d[1]);
        if (nw) {
            kv_te_crv_reparam(nw->pedge, wrev ? -t : d[0], wrev ? -d[0] : t);
            kv_te_crv_reparam(w->pedge, wrev ? -d[1] : t, wrev ? -t : d[1]);
        }
    }
    // The exact vertex.
    if (e) {
        kv_te_crv_set_end(n->edge, 1, rec->pt);
        kv_te_crv_set_end(te->edge, 0, rec->pt);
    }
    double gap = 0;
    if (uv_set_link(rec->uv)) {
        kv_te_crv_set_end(n->pedge, rev ? 0 : 1, rec->uv);
        kv_te_crv_set_end(te->pedge, rev ? 1 : 0, rec->uv);
        gap = srf_gap_link(te, rec->uv, rec->pt);
    }
    if (nw && uv_set_link(rec->uv_twin)) {
        kv_te_crv_set_end(nw->pedge, wrev ? 0 : 1, rec->uv_twin);
        kv_te_crv_set_end(w->pedge, wrev ? 1 : 0, rec->uv_twin);
        gap = std::max(gap, srf_gap_link(w, rec->uv_twin, rec->pt));
    }
    if (gap >= kNegligibleGapLink) {
        gap = std::max(gap, kv_tol_dist);
        for (KV_TEDGE* x : {te, n, w, nw}) raise_tols_link(x, gap);
    }
    return n;
}

void kv_segs_link_edges(KV_TEFXD_HEAD* holder, int* status)
{
    if (!holder) return;
    kv_ring_each(holder->groups, [&](KV_TEFXD_GROUP* g) {
        KV_TEDGE* te = g->te;
        if (!te) return 0;
        KV_TEFXD* pending = nullptr;
        const int failed = kv_ring_each(g->recs, [&](KV_TEFXD* r) {
            if (r->id <= 0) return 0;
            KV_OB* c = te->edge ? te->edge : te->pedge;
            const int pos = kv_crv_param_cmp(r->t, c);
            if (pos == -1) {
                pending = r;
            } else if (pos == 1) {
                r->te_end = te;
            } else if (pos == 0) {
                if (te->edge) {
                    fill_pe_link(r, te);
                    kv_segs_snap_knot(r, te);
                }
                KV_TEDGE* n = kv_segs_split_edge(te, r, status);
                if (!n) {
                    kv_error_hook(6096, 1, 904, 2, status);
                    return 1;
                }
                r->te_end = n;
                if (pending) pending->te_end = n;
                pending = nullptr;
            }
            return 0;
        });
        if (failed) return 1;
        if (pending) pending->te_end = te;
        return 0;
    });
}

void kv_segs_chain(KV_TEFXD_HEAD* holder, KV_FACE_TEDLS** faceRecs, int* status)
{
    if (!faceRecs) return;
    // The part ending at the record with the id nearest to t; null with the
    // error reported.
    const auto repoint = [&](KV_TEDGE* ote, int id, double t) -> KV_TEDGE* {
        KV_TEFXD_GROUP* g = kv_tefxd_group_find(ote, holder);
        if (!g) {
            kv_error_hook(6358, 2, 904, 2, status);
            return nullptr;
        }
        KV_TEFXD* best = nullptr;
        kv_ring_each(g->recs, [&](KV_TEFXD* r) {
            if (r->id == id && (!best || std::fabs(r->t - t) < std::fabs(best->t - t))) best = r;
            return 0;
        });
        KV_TEDGE* to = best ? best->te_end : nullptr;
        if (to && !ote->edge && ote->twin) to = to->twin;
        if (!to) kv_error_hook(6358, 1, 904, 2, status);
        return to;
    };
    kv_ring_each(*faceRecs, [&](KV_FACE_TEDLS* fr) {
        for (KV_TEDL_CHAIN* c = fr->chains; c; c = c->next) {
            for (KV_TEDL* d = c->first; d; d = d == c->last ? nullptr : d->next) {
                if (d->ote0 && !(d->ote0 = repoint(d->ote0, d->V_id0, d->t0))) return 1;
                if (d->ote1 && !(d->ote1 = repoint(d->ote1, d->V_id1, d->t1))) return 1;
            }
        }
        return 0;
    });
}
