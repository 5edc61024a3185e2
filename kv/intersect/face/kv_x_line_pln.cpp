// kv_x_line_pln.cpp: the straight route of the trimmed-edge/face
// intersection.
#include "kv/intersect/face/kv_x_line_pln.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/curve/kv_x_cs_anl.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/intersect/face/kv_tefxd_refine.h"
#include "kv/intersect/face/kv_tefxd_stage.h"
#include "kv/intersect/face/kv_xff_util.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_pt_class.h"

namespace {

constexpr double kDtolLinePln = 1e-6;   // distance tolerance
constexpr double kPtolLinePln = 1e-10;  // parametric tolerance
constexpr double kEpsLinePln = 2.22e-16;

// The one degree-1 span of an edge's 3-D curve, or null.
KV_SPLINE* line_span_linepln(KV_OB* crv)
{
    if (!crv) return nullptr;
    KV_SPLINE* bs = nullptr;
    if (crv->rec == KV_SPLINE_ID) {
        bs = reinterpret_cast<KV_SPLINE*>(crv);
    } else if (crv->rec == KV_CURVE_ID) {
        auto* c = reinterpret_cast<KV_CURVE*>(crv);
        if (c->nbs != 1) return nullptr;
        bs = c->bs0;
    }
    if (!bs || bs->m != 1 || bs->n != 1 || !bs->node0) return nullptr;
    return bs;
}

// The first record of the group in ring order and its first hit.
KV_TEFXD_HIT* first_hit_linepln(KV_TEFXD* r) { return r ? r->hits : nullptr; }

void drop_rec_linepln(KV_TEFXD_GROUP* group, KV_TEFXD* rec)
{
    if (group->recs == rec) group->recs = rec->next != rec ? rec->next : nullptr;
    kv_free_tefxd_rec(&rec);
}

bool boxes_meet_linepln(KV_SURFACE* srf, const double* A, const double* B)
{
    if (!srf->box || !srf->box->min || !srf->box->max) return true;
    for (int i = 0; i < 3; ++i) {
        const double lo = std::min(A[i], B[i]), hi = std::max(A[i], B[i]);
        if (lo > srf->box->max[i] + kDtolLinePln || hi < srf->box->min[i] - kDtolLinePln) return false;
    }
    return true;
}

// The unit normal of a planar surface: its plane's, kept with the form,
// else evaluated in the middle of the domain.
bool plane_normal_linepln(KV_SURFACE* srf, double* N)
{
    if (const KV_PLN_PROP* pln = kv_srf_plane_rec(srf)) {
        for (int i = 0; i < 3; ++i) N[i] = pln->N[i];
        return true;
    }
    double dom[4];
    return kv_domain(srf, dom) == 0 &&
           kv_srf_normal(0.5 * (dom[0] + dom[2]), 0.5 * (dom[1] + dom[3]), srf, 1, N) >= 0;
}

// Both line ends farther from the infinite plane than twice the end
// search's reach: neither can lie on the bounded surface, so that search
// has nothing to find.  False where the surface keeps no plane.
bool ends_off_plane_linepln(KV_SURFACE* srf, const double* A, const double* B)
{
    const KV_PLN_PROP* pln = kv_srf_plane_rec(srf);
    if (!pln) return false;
    const double* N = pln->N;
    const double reach = 2 * kDtolLinePln * std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    for (const double* X : {A, B}) {
        const double h = N[0] * (X[0] - pln->origin[0]) + N[1] * (X[1] - pln->origin[1]) +
                         N[2] * (X[2] - pln->origin[2]);
        if (!(std::fabs(h) > reach)) return false;
    }
    return true;
}

}  // namespace

int kv_line_end_pts(KV_OB* crv, double* A, double* B, double* s)
{
    if (!crv || kv_domain(crv, s) < 0) return 0;
    // A plain line's ends come from its two control points, the same bits.
    if (kv_crv_line_eval(crv, s[0], A, nullptr) && kv_crv_line_eval(crv, s[1], B, nullptr)) return 1;
    return kv_eval1_0(s[0], crv, A) >= 0 && kv_eval1_0(s[1], crv, B) >= 0 ? 1 : 0;
}

void kv_tefxd_keep_off_bnd(KV_TEFXD_GROUP* group)
{
    if (!group || !group->recs) return;
    KV_TEFXD* r = group->recs;
    KV_TEFXD* stop = r->prev;
    for (;;) {
        KV_TEFXD* nx = r->next;
        const bool last = r == stop;
        KV_TEFXD_HIT* h = first_hit_linepln(r);
        if (h && h->bte && h->bte != kv_tefxd_bte_unset()) drop_rec_linepln(group, r);
        if (last || !group->recs) break;
        r = nx;
    }
}

void kv_xcs_trim_line_ends(KV_XCS_HEADER* xcs)
{
    if (!xcs || !xcs->csxd0 || !xcs->crv) return;
    double s[2];
    if (kv_domain(xcs->crv, s) < 0) return;
    KV_CSXD* first = xcs->csxd0;
    if (std::fabs(first->t - s[0]) <= kPtolLinePln) {
        xcs->csxd0 = first->next != first ? first->next : nullptr;
        kv_free_xcs_pt(&first);
    }
    if (xcs->csxd0) {
        KV_CSXD* last = xcs->csxd0->prev;
        if (std::fabs(last->t - s[1]) <= kPtolLinePln) {
            if (xcs->csxd0 == last) xcs->csxd0 = nullptr;
            kv_free_xcs_pt(&last);
        }
    }
    while (xcs->csxd0 && xcs->csxd0->next != xcs->csxd0) {
        KV_CSXD* a = xcs->csxd0;
        KV_CSXD* b = a->next;
        if (a->dist > b->dist) {
            xcs->csxd0 = b;
            kv_free_xcs_pt(&a);
        } else {
            kv_free_xcs_pt(&b);
        }
    }
}

namespace {

// The sides of the records on the line from A (at s[0]) to B (at s[1]),
// the edge's 3-D curve crv.
void line_plane_sides_linepln(KV_TEFXD_GROUP* group, KV_OB* crv, const double* A, const double* B,
                              const double* s)
{
    KV_TEDGE* te = group->te;
    KV_TEFXD_HIT* h0 = first_hit_linepln(group->recs);
    if (!h0 || !h0->face || !h0->face->srf) return;
    KV_FACE* face = h0->face;
    KV_TEFXD* first = group->recs;
    KV_TEFXD* last = first->prev;
    if (first == last) {
        double N[3];
        double h = 0;
        if (plane_normal_linepln(face->srf, N)) {
            h = N[0] * (B[0] - A[0]) + N[1] * (B[1] - A[1]) + N[2] * (B[2] - A[2]);
            if (face->flipnorm) h = -h;
        }
        h0->side0 = h < -kEpsLinePln ? 1 : h > kEpsLinePln ? -1 : 0;
        h0->side1 = -h0->side0;
    } else {
        for (KV_TEFXD* r = first; r != last; r = r->next) {
            KV_TEFXD_HIT* a = r->hits;
            KV_TEFXD_HIT* b = r->next->hits;
            if (!a || !b || (a->side1 == 4 && b->side0 == 4)) continue;
            double P[3], u = 0, v = 0;
            int st = 0, flag = 0;
            const bool inside = kv_eval1_0(0.5 * (r->t + r->next->t), crv, P) >= 0 &&
                                kv_pt_on_srf(face->srf, P, &u, &v, 2 * kDtolLinePln, &st) == 1 &&
                                kv_face_pt_class(face, u, v, &flag) == 1;
            a->side1 = b->side0 = inside ? 3 : 0;
        }
    }
    // Records at the line's end points sit exactly on them.
    auto snap = [&](KV_TEFXD* r, const double* P, double t) {
        const double d[3] = {r->pt[0] - P[0], r->pt[1] - P[1], r->pt[2] - P[2]};
        if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] >= 1e-12) return;
        for (int i = 0; i < 3; ++i) r->pt[i] = P[i];
        r->t = t;
        r->t_pe = te->revedge ? -t : t;
        r->t_pe_twin = te->twin ? -r->t_pe : 0;
    };
    snap(first, A, s[0]);
    snap(last, B, s[1]);
    if (first->hits && std::fabs(first->t - s[0]) <= kPtolLinePln) first->hits->side0 = 0;
    if (last->hits && std::fabs(last->t - s[1]) <= kPtolLinePln) last->hits->side1 = 0;
    KV_TEFXD* r = first;
    do {
        if (KV_TEFXD_HIT* h = r->hits) {
            if (h->side0 == 100) h->side0 = 0;
            if (h->side1 == 100) h->side1 = 0;
        }
        r = r->next;
    } while (r != first);
    if (first->hits && std::abs(first->hits->side0) != 1) first->hits->side0 = 0;
    if (last->hits && std::abs(last->hits->side1) != 1) last->hits->side1 = 0;
}

}  // namespace

void kv_tefxd_line_plane_sides(KV_TEFXD_GROUP* group)
{
    if (!group || !group->recs || !group->te) return;
    KV_OB* crv = kv_te_edge(group->te);
    KV_TEFXD_HIT* h0 = first_hit_linepln(group->recs);
    if (!crv || !h0 || !h0->face || !h0->face->srf) return;
    double A[3], B[3], s[2];
    if (!kv_line_end_pts(crv, A, B, s)) return;
    line_plane_sides_linepln(group, crv, A, B, s);
}

int kv_x_line_plnface(KV_TEDGE* tedge, KV_FACE* face, KV_TEFXD_GROUP* group, int* err)
{
    int err_local = 0;
    if (!err) err = &err_local;
    if (!tedge || !face || !face->srf || !group) return 0;
    KV_OB* crv = kv_te_edge(tedge);
    KV_SPLINE* bs = line_span_linepln(crv);
    // Only a surface declared a plane can be one; asking any other for its
    // form would build (and for a fresh copy, rebuild) its record for nothing.
    const int declared = face->srf->stype;
    if (!bs || (declared != 1 && declared != 21)) return 0;
    const int form = kv_srf_form(face->srf);
    if (form != 1 && form != 21) return 0;
    KV_TEDGE* E = tedge->edge ? tedge : tedge->twin;
    double A[3], B[3], s[2];
    if (!E || !kv_line_end_pts(crv, A, B, s)) return 0;

    bs->node = bs->node0;
    // A polynomial line of one span is its own Bezier form: the searches
    // read it in place instead of a copy.
    KV_SPLINE* bez = bs->rat == 0 ? bs : kv_bs_span_to_bez(bs, nullptr);
    if (!bez) return 0;
    KV_XCS_HEADER tmp{};
    tmp.rec = KV_XCS_HEADER_ID;
    tmp.eps = kDtolLinePln;
    tmp.crv = crv;
    tmp.srf = face->srf;
    int state = 0;
    // Every way out frees the Bezier and the points; the caller frees
    // the records of a failed route.
    auto out = [&](int handled) {
        kv_free_xcs_pts(&tmp.csxd0);
        if (bez != bs) kv_bez_free(&bez);
        return handled;
    };
    // Refinement on the exact line: the edge's tolerance would let the
    // points slide along it.
    auto refine = [&](bool exact) {
        const double keep = E->e_tol;
        if (exact) E->e_tol = 0;
        kv_tefxd_refine(tedge, group, &state, err);
        E->e_tol = keep;
    };

    if (boxes_meet_linepln(face->srf, A, B)) {
        int st = 0;
        if (!ends_off_plane_linepln(face->srf, A, B)) kv_xcs_span_end_pts(bez, &tmp, &st);
        if (st) *err = st;
        if (!*err && kv_tefxd_from_xcs(face, &tmp, group)) *err = 2;
        kv_free_xcs_pts(&tmp.csxd0);
        if (*err) return out(0);
        refine(true);
        if (*err) return out(0);
        kv_tefxd_classify(group, kDtolLinePln, err);
        if (*err) return out(0);
        kv_tefxd_keep_off_bnd(group);
        kv_tefxd_drop_below(group, -5);
        kv_tefxd_bnd_stage(tedge, face, group, kDtolLinePln, &state, err);
        if (*err) return out(0);
    }
    if (!group->recs) {
        double listA[16], listB[16];
        int nA = 0, nB = 0, st = 0;
        kv_x_cs_pln(bez, &tmp, listA, &nA, listB, &nB, &st);
        if (st) {
            *err = st;
            return out(0);
        }
        kv_xcs_trim_line_ends(&tmp);
        if (kv_tefxd_from_xcs(face, &tmp, group)) *err = 2;
        kv_free_xcs_pts(&tmp.csxd0);
        if (*err) return out(0);
        refine(false);
        if (*err) return out(0);
        kv_tefxd_classify(group, kDtolLinePln, err);
        if (*err) return out(0);
        kv_tefxd_drop_below(group, -5);
    }
    // The group's own edge keeps the line's ends found above: the curve is
    // not touched between.
    if (group->te != tedge)
        kv_tefxd_line_plane_sides(group);
    else if (group->recs)
        line_plane_sides_linepln(group, crv, A, B, s);
    kv_tefxd_clear_cls(group);
    return out(1);
}
