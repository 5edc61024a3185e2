// kv_x_te_fac.cpp: the trimmed-edge/face intersection driver.
#include "kv/intersect/face/kv_x_te_fac.h"

#include <cmath>

#include "kv/intersect/curve/kv_x_cs_eps.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/intersect/face/kv_tefxd_refine.h"
#include "kv/intersect/face/kv_tefxd_stage.h"
#include "kv/intersect/face/kv_x_line_pln.h"
#include "kv/intersect/face/kv_x_te_fac_sing.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_te_sing.h"

namespace {

constexpr double kDtolXteFac = 1e-6;   // distance tolerance, the least tol
constexpr double kPtolXteFac = 1e-10;  // parametric tolerance at the edge's ends
// A stage failure that is no failure of a kernel routine: the heap refused
// the records of the curve-surface points.
constexpr int kHeapErrXteFac = 2;

// Side codes at an end of the edge point out of it: nothing lies beyond.
// side selects side0 (0) or side1 (1).
void end_codes_xtefac(KV_TEFXD* r, double t_end, int side)
{
    const bool at_end = std::fabs(r->t - t_end) < kPtolXteFac;
    KV_TEFXD_HIT* h = r->hits;
    if (!h) return;
    do {
        int32_t* c = side ? &h->side1 : &h->side0;
        if (at_end || *c == 100 || (h->bte && std::abs(*c) >= 3)) *c = 0;
        h = h->next;
    } while (h && h != r->hits);
}

// Where the edge's own face is tangent to the face, a crossing is a
// parallel one.
void double_tangent_codes_xtefac(KV_TEFXD* ring)
{
    KV_TEFXD* r = ring;
    if (!r) return;
    do {
        KV_TEFXD_HIT* h = r->hits;
        if (h) {
            do {
                if (std::abs(h->tan_own) == 1 || std::abs(h->tan_twin) == 1) {
                    if (std::abs(h->side0) == 1) h->side0 *= 2;
                    if (std::abs(h->side1) == 1) h->side1 *= 2;
                }
                h = h->next;
            } while (h && h != r->hits);
        }
        r = r->next;
    } while (r && r != ring);
}

}  // namespace

void kv_x_te_fac(KV_TEDGE* tedge, KV_FACE* face, double tol, KV_TEFXD** ring, int* status,
                 int* err)
{
    KV_TEFXD* ring_local = nullptr;
    int st_local = 0, err_local = 0;
    if (!ring) ring = &ring_local;
    if (!status) status = &st_local;
    if (!err) err = &err_local;
    if (!(tol >= kDtolXteFac)) tol = kDtolXteFac;
    *ring = nullptr;
    *status = 0;
    *err = 0;
    if (!tedge || !face) {
        *status = 1;
        return;
    }
    KV_TEDGE* E = tedge->edge ? tedge : (tedge->twin && tedge->twin->edge ? tedge->twin : nullptr);
    if (!E) {
        // No 3-D curve: only an edge along a collapsed side meets anything.
        double pole[3];
        const int side = kv_q_te_sing(tedge, 1, pole);
        if (side) kv_x_te_fac_sing(side, pole, tedge, face, tol, ring, status, err);
        if (*status || *err) kv_free_tefxd_ring(ring);
        return;
    }

    KV_TEFXD_GROUP group{};
    group.next = group.prev = &group;
    group.te = tedge;
    if (kv_x_line_plnface(tedge, face, &group, err)) {
        *ring = group.recs;
        return;
    }
    if (*err) {
        kv_free_tefxd_ring(&group.recs);
        return;
    }

    KV_XCS_HEADER xcs{};
    xcs.rec = KV_XCS_HEADER_ID;
    xcs.eps = E->e_tol + tol;
    xcs.crv = E->edge;
    xcs.srf = face->srf;
    int st = 0;
    if (face->srf) kv_x_cs_eps(&xcs, &st);
    // Frees everything made so far: a failed stage returns nothing.
    auto fail = [&](int code) {
        if (code) *err = code;
        kv_free_tefxd_ring(&group.recs);
        kv_free_xcs_pts(&xcs.csxd0);
    };
    if (st) return fail(st);
    if (!xcs.csxd0) return;
    const int on_srf = kv_xcs_has_on_srf(&xcs);
    kv_xcs_tidy_pts(&xcs);
    if (kv_tefxd_from_xcs(face, &xcs, &group)) return fail(kHeapErrXteFac);

    int state = 0;
    kv_tefxd_on_srf_check(tedge, &group, &state, err);
    if (*err) return fail(0);
    if (state == 2) return fail(0);
    kv_tefxd_refine(tedge, &group, &state, err);
    if (*err) return fail(0);
    kv_tefxd_snap_ends(&group, tedge);
    kv_tefxd_merge_coincident(&group);
    kv_tefxd_merge_hits(&group);
    kv_tefxd_classify(&group, tol, err);
    if (*err) return fail(0);
    if (on_srf) {
        kv_tefxd_bnd_stage(tedge, face, &group, tol, &state, err);
        if (*err) return fail(0);
    }
    kv_tefxd_drop_below(&group, -5);

    double dom[2];
    if (group.recs && kv_domain(E->edge, dom) >= 0) {
        end_codes_xtefac(group.recs, dom[0], 0);
        end_codes_xtefac(group.recs->prev, dom[1], 1);
    }
    double_tangent_codes_xtefac(group.recs);
    kv_tefxd_clear_cls(&group);
    kv_free_xcs_pts(&xcs.csxd0);
    *ring = group.recs;
}
