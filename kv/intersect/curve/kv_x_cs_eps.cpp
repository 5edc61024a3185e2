// kv_x_cs_eps.cpp: the curve-surface driver (route choice), final side
// codes and end marks of its ring.
#include "kv/intersect/curve/kv_x_cs_eps.h"

#include <cmath>

#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/curve/kv_x_cs_anl.h"
#include "kv/intersect/curve/kv_x_cs_sub.h"
#include "kv/intersect/curve/kv_xcs_analytic.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

namespace {

constexpr double kPtolXCsEps = 1e-10;

int final_code(int c)
{
    switch (c) {
        case 3:
            return 1;
        case -3:
            return -1;
        case 4:
            return 0;
        case -4:
            return -2;
        default:
            return c;
    }
}

// Where points share a parameter: those without from 2 first, then those
// coming from outside with to 2, then those coming from outside that stay
// (the order the ring's insertion gives them).
int outside_rank(const KV_CSXD* p)
{
    return p->from != 2 ? 0 : p->to == 2 ? 1 : 2;
}

// The codes 2 of the final pass were not there when the points went into
// the ring: points of one parameter are put into the insertion order again
// (a stable exchange of neighbours, the groups being small).
void seat_outside_codes(KV_XCS_HEADER* hdr)
{
    KV_CSXD* head = hdr->csxd0;
    bool moved = true;
    while (moved) {
        moved = false;
        for (KV_CSXD* a = head; a->next != head; a = a->next) {
            KV_CSXD* b = a->next;
            if (std::fabs(b->t - a->t) >= kPtolXCsEps || outside_rank(a) <= outside_rank(b)) continue;
            moved = true;
            if (b->next == a) {  // a ring of two: b leads
                head = b;
                break;
            }
            // a, b -> b, a
            a->prev->next = b;
            b->next->prev = a;
            a->next = b->next;
            b->prev = a->prev;
            b->next = a;
            a->prev = b;
            if (a == head) head = b;
            break;
        }
    }
    hdr->csxd0 = head;
}

}  // namespace

void kv_xcs_mark_crv_ends(KV_XCS_HEADER* hdr)
{
    if (!hdr || !hdr->crv || !hdr->csxd0) return;
    double dom[2];
    if (kv_domain(hdr->crv, dom) < 0) return;
    KV_CSXD* p = hdr->csxd0;
    do {
        if (std::fabs(p->t - dom[0]) < kPtolXCsEps) p->from = -2;
        if (std::fabs(p->t - dom[1]) < kPtolXCsEps) p->to = -2;
        p = p->next;
    } while (p != hdr->csxd0);
}

void kv_xcs_fix_sides(KV_XCS_HEADER* hdr)
{
    if (!hdr || !hdr->csxd0) return;
    KV_CSXD* p = hdr->csxd0;
    do {
        // Only a side found over the patch itself holds against the domain
        // edge; a weak side was judged from beyond the patch, where the
        // curve has left the domain.
        const bool strong_from = p->from == 1 || p->from == -1;
        const bool strong_to = p->to == 1 || p->to == -1;
        p->from = final_code(p->from);
        p->to = final_code(p->to);
        int f[4];
        double X[3], T[3], S[3], Su[3], Sv[3];
        if (p->parallel == 1 && hdr->srf && hdr->crv && kv_xcs_edge_flags(p, hdr->srf, f) &&
            kv_eval1_tan(p->t, hdr->crv, X, T) >= 0 &&
            kv_eval_srf_d1(p->uv[0], p->uv[1], hdr->srf, S, Su, Sv) >= 0) {
            int entering, leaving;
            kv_xcs_edge_cross(f, T, Su, Sv, &entering, &leaving);
            if (entering && !strong_from) p->from = 2;
            if (leaving && !strong_to) p->to = 2;
        }
        p = p->next;
    } while (p != hdr->csxd0);
    seat_outside_codes(hdr);
}

namespace {

// A surface's or curve's kept box read in place when it is current (the
// box slots' own test); else through the slot, which makes it.  Every
// request asks both, and the slot's class look-up costs more than the box.
KV_BOX* kept_box(KV_OB* ob)
{
    KV_BOX* b = nullptr;
    if (ob->rec == KV_SURFACE_ID) {
        const auto* s = reinterpret_cast<const KV_SURFACE*>(ob);
        if (s->dim >= 1) b = s->box;
    } else if (ob->rec == KV_CURVE_ID) {
        const auto* c = reinterpret_cast<const KV_CURVE*>(ob);
        if (c->dim >= 1) b = c->box;
    }
    return b && b->min && b->max && !(b->max[0] < b->min[0]) ? b : kv_obj_box(ob);
}

// The box and line tests and the route of kv_x_cs_eps_tree.
void run(KV_XCS_HEADER* hdr, int& st, KV_BS_TREE** crv_tree, KV_PATCH_NODE** srf_tree, int iso)
{
    KV_CURVE* crv = reinterpret_cast<KV_CURVE*>(hdr->crv);
    const double e = hdr->eps + kv_tol_dist;
    KV_BOX* sb = kept_box(hdr->srf);
    KV_BOX* cb = kept_box(crv);
    if (sb && cb && !kv_box_overlap(cb, sb, e, 3)) return;
    KV_SPLINE* bs = crv->bs0;
    if (sb && crv->nbs == 1 && bs->m == 1 && !bs->rat && bs->node0 &&
        bs->node0->next == bs->noden && !kv_bs_is_prc(bs) &&
        !kv_box_seg_near(sb, bs->node0->Pw, bs->noden->Pw, 3, e))
        return;
    if (kv_x_cs_closed(hdr)) return;
    bool ran = false;
    switch (kv_srf_form(hdr->srf)) {
    case 1:
    case 21:
    case 2:
    case 3:
    case 4:
    case 5:
        for (int i = 0; i < crv->nbs && bs; ++i, bs = bs->next) {
            KV_BOX* mb = kv_obj_box(bs);
            if (sb && mb && !kv_box_overlap(mb, sb, e, 3)) continue;
            ran = true;
            int failed = 0;
            kv_x_cs_bs_spans_iso(bs, hdr, iso, &failed);
            if (failed) st = 1;
        }
        break;
    default: break;
    }
    if (!ran) {
        int error = 0;
        kv_x_cs_trees(hdr, crv_tree, srf_tree, crv_tree != nullptr, srf_tree != nullptr, &error);
        kv_xcs_fix_sides(hdr);
        if (error) st = 2;
    }
}

}  // namespace

int kv_x_cs_eps(KV_XCS_HEADER* hdr, int* status)
{
    return kv_x_cs_eps_tree(hdr, status, nullptr, nullptr);
}

int kv_x_cs_eps_tree(KV_XCS_HEADER* hdr, int* status, KV_BS_TREE** crv_tree,
                     KV_PATCH_NODE** srf_tree)
{
    return kv_x_cs_eps_iso(hdr, status, crv_tree, srf_tree, 1);
}

int kv_x_cs_eps_iso(KV_XCS_HEADER* hdr, int* status, KV_BS_TREE** crv_tree,
                    KV_PATCH_NODE** srf_tree, int iso)
{
    int local = 0;
    int& st = status ? *status : local;
    st = 0;
    if (!hdr || !hdr->crv || !hdr->srf) return 0;
    KV_OB* given = hdr->crv;
    // A lone spline stands as a one-member curve for the call.
    KV_CURVE one{};
    if (given->rec == KV_SPLINE_ID) {
        KV_SPLINE* b = reinterpret_cast<KV_SPLINE*>(given);
        one.rec = KV_CURVE_ID;
        one.dim = b->dim;
        one.nbs = 1;
        one.form = b->form;
        one.bs0 = one.bs = b;
        one.box = kv_obj_box(b);
        hdr->crv = &one;
    } else if (given->rec != KV_CURVE_ID) {
        return 0;
    }
    KV_CURVE* crv = reinterpret_cast<KV_CURVE*>(hdr->crv);
    if (crv->bs0 && crv->nbs >= 1) run(hdr, st, crv_tree, srf_tree, iso);
    hdr->crv = given;
    kv_xcs_mark_crv_ends(hdr);
    return 0;
}
