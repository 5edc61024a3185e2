// kv_x_te_fac_sing.cpp: the pole route of the trimmed-edge/face
// intersection.
#include "kv/intersect/face/kv_x_te_fac_sing.h"

#include <algorithm>
#include <cmath>

#include "kv/construct/kv_err_hook.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/analytic/kv_xss_sing.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/object/base/kv_param.h"
#include "kv/topology/kv_act_fac_pt.h"

namespace {

constexpr double kPtolSing = 1e-10;  // parametric tolerance

// The one straight, non-rational one-span member of a p-curve, or null.
KV_SPLINE* pcrv_segment_sing(KV_CURVE* pc)
{
    if (!pc || pc->nbs != 1 || !pc->bs0) return nullptr;
    KV_SPLINE* bs = pc->bs0;
    if (bs->rat != 0 || bs->n != 1 || !bs->node0 || !bs->noden) return nullptr;
    return bs;
}

// Unit tangent of a neighbouring edge's p-curve at the corner it shares
// with the side: the previous edge at its end, the next at its start.
bool corner_tan_sing(KV_TEDGE* nb, bool at_end, double* T)
{
    // A missing neighbour or p-curve gives false, which makes the caller reject the branch at that
    // corner.
    if (!nb || !nb->pedge) return false;
    double dom[2], P[3], D[3];
    KV_OB* pc = reinterpret_cast<KV_OB*>(nb->pedge);
    if (kv_domain(pc, dom) < 0) return false;
    // At the end of the domain the tangent is taken from the left, because the curve has no span
    // beyond its last knot.
    const int r = at_end ? kv_eval1_tan_left(dom[1], pc, P, D) : kv_eval1_tan(dom[0], pc, P, D);
    if (r < 0) return false;
    T[0] = D[0];
    T[1] = D[1];
    return true;
}

}  // namespace

// Finds the pole on the face's surface, checks that it lies on the face, then asks kv_xss_sing for
// the branches leaving the pole and turns each accepted one into a record. A branch's kind doubles
// as the verdict: 1 is kept, and 2 is set here to have the final pass free it. *err is written
// only on failure; kv_x_te_fac clears it before the call.
void kv_x_te_fac_sing(int side, const double* pole, KV_TEDGE* tedge, KV_FACE* face, double tol,
                      KV_TEFXD** ring, int* status, int* err)
{
    KV_TEFXD* ring_local = nullptr;
    int st_local = 0, err_local = 0;
    if (!ring) ring = &ring_local;
    if (!status) status = &st_local;
    if (!err) err = &err_local;
    *ring = nullptr;
    *status = 0;
    if (!tedge || !pole || side < 1 || side > 4) return;
    if (!face || !face->srf) {
        *status = 91;
        return;
    }
    KV_SURFACE* fs = face->srf;
    // The pole on the face's surface.
    double uv[2] = {0, 0};
    int e = 0;
    // No closest point without an error code means no meeting, so the ring stays empty with status
    // 0.
    if (!kv_srf_closest_pt(fs, pole, uv, &e)) {
        if (e) *status = 92;
        return;
    }
    fs->node = fs->node0;
    double S[3];
    if (kv_eval_srf_pt(uv[0], uv[1], fs, S) < 0) {
        *status = 92;
        return;
    }
    const double d2 = (S[0] - pole[0]) * (S[0] - pole[0]) + (S[1] - pole[1]) * (S[1] - pole[1]) +
                      (S[2] - pole[2]) * (S[2] - pole[2]);
    // Squared distances are compared, so with tol 1e-6 the limit is 1e-12. A gap of exactly tol is
    // rejected, and the negated test also turns away a NaN.
    if (!(d2 < tol * tol)) return;
    int code = 0, flag = 0;
    KV_TEDGE* bte = nullptr;
    double bt = 1e11, bt_pe = 1e11, dist = 1;
    kv_act_fac_pt(face, uv, tol, &code, nullptr, &bte, &bt, &bt_pe, &dist, &flag);
    // Past this test and the next one only -2, -1, 1, 2 and 3 remain; -3 and -4 end without a
    // record and without an error.
    if (flag || code == 0 || code > 3 || code < -4) {
        *status = 92;
        return;
    }
    if (code == -3 || code == -4) return;

    // The side's segment in the own face's parameters.
    KV_SPLINE* seg = pcrv_segment_sing(tedge->pedge);
    KV_SURFACE* own = tedge->owner && tedge->owner->owner ? tedge->owner->owner->srf : nullptr;
    const bool along_u = side == 1 || side == 3;
    const bool reversed = side == 3 || side == 4;
    // Index of the surface parameter that varies along the side: 0 for u, 1 for v. It selects the
    // coordinate in pts and uvA, and the low and high bounds as sdom[c] and sdom[c + 2].
    const int c = along_u ? 0 : 1;
    double sdom[4];
    double pts[2][2] = {{0, 0}, {0, 0}}, kn[2] = {0, 0};
    bool fits = seg && own && kv_domain(own, sdom) == 0 &&
                kv_domain(reinterpret_cast<KV_OB*>(tedge->pedge), kn) >= 0 &&
                kv_eval1_0(kn[0], reinterpret_cast<KV_OB*>(tedge->pedge), pts[0]) >= 0 &&
                kv_eval1_0(kn[1], reinterpret_cast<KV_OB*>(tedge->pedge), pts[1]) >= 0;
    double a = fits ? pts[0][c] : 0, b = fits ? pts[1][c] : 0;
    // Sides 3 and 4 are run against their parameter, so the swap makes a the low end and b the
    // high one.
    if (reversed) std::swap(a, b);
    const double lo_d = fits ? sdom[c] : 0, hi_d = fits ? sdom[c + 2] : 0;
    const double ktol = kPtolSing * std::max(1.0, std::fabs(hi_d - lo_d));
    // The knots must equal the side's own parameter range, since g below is computed directly from
    // uvA. On side 3, a p-curve from u = 1 to u = 0 over knots 0 to 1 passes: after the swap a = 0
    // and b = 1.
    if (!fits || std::fabs(kn[0] - a) > ktol || std::fabs(kn[1] - b) > ktol) {
        kv_error_hook(7396, 1, 904, 2, err);
        return;
    }
    const double k = kPtolSing * (hi_d - lo_d);
    const double lo = std::max(lo_d, a - k), hi = std::min(hi_d, b + k);

    int xs = 0;
    KV_XSS_SING_PT* chain = kv_xss_sing(own, side - 1, fs, uv[0], uv[1], &xs);
    if (xs) {
        kv_free_sing_pts(&chain);
        *status = 93;
        return;
    }
    // The branches outside the window are no business of this edge.
    while (chain && (chain->uvA[c] < lo || chain->uvA[c] > hi)) {
        KV_XSS_SING_PT* nx = chain->next;
        kv_free_sing_pt(&chain);
        chain = nx;
    }
    if (!chain) return;
    for (KV_XSS_SING_PT* p = chain->next; p;) {
        KV_XSS_SING_PT* nx = p->next;
        if (p->uvA[c] < lo || p->uvA[c] > hi) kv_free_sing_pt(&p);
        p = nx;
    }
    KV_XSS_SING_PT* last = chain;
    while (last->next) last = last->next;

    // In a loop of one edge the neighbour is the edge itself; it counts as none, so branches at
    // the corners are dropped.
    KV_TEDGE* prev = tedge->prev != tedge ? tedge->prev : nullptr;
    KV_TEDGE* next = tedge->next != tedge ? tedge->next : nullptr;
    bool heap_failed = false;
    // On a reversed side the edge parameter falls as uvA[c] rises, so the chain is walked from its
    // other end.
    for (KV_XSS_SING_PT* p = reversed ? last : chain; p; p = reversed ? p->prev : p->next) {
        if (p->kind != 1) continue;
        // Mirrors the side's parameter into the edge's: with a = 0 and b = 1, a branch at 0.25 on
        // a reversed side gets g = 0.75.
        const double g = reversed ? a + b - p->uvA[c] : p->uvA[c];
        if (g < a + k || g > b - k) {
            // At a corner the branch must turn into the face from the
            // neighbouring edge.
            double T[2];
            const bool ok = g < a + k ? corner_tan_sing(prev, true, T) : corner_tan_sing(next, false, T);
            // The sign of the 2-D cross product tells the turn. With T = (1, 0), a branch
            // direction (0, 1) gives 1 and is kept, while (0, -1) gives -1 and is dropped; a
            // parallel one gives 0 and is kept.
            if (!ok || T[0] * p->duvA[1] - T[1] * p->duvA[0] < 0) {
                p->kind = 2;
                continue;
            }
        }
        // Running the side backwards exchanges what lies before and after the branch.
        int s0 = reversed ? p->after_a : p->before_a, s1 = reversed ? p->before_a : p->after_a;
        if (p->mult > 1) {
            s0 *= 2;
            s1 *= 2;
        }
        const int tan[2] = {0, 0}, sides[2] = {s0, s1};
        // Code 3 takes no boundary edge: the hit gets a null edge, 1e11 as its parameter and 1 as
        // its distance.
        const bool off_edge = code > 2;
        KV_TEFXD_HIT* h = kv_bld_tefxd_hit(nullptr, face, uv, tan, sides, off_edge ? nullptr : bte,
                                           off_edge ? 1e11 : bt);
        const double uvs[4] = {p->uvA[0], p->uvA[1], 1e11, 1e11};
        KV_TEFXD* r = h ? kv_bld_tefxd(*ring, 0, pole, uvs, g, g, 1e11, nullptr, h) : nullptr;
        if (!r) {
            // No record took the hit over, so it is released here; the loop then stops and the
            // whole ring is dropped at the end.
            kv_free_tefxd_hit(&h);
            heap_failed = true;
            p->kind = 2;
            break;
        }
        if (!*ring) *ring = r;
        for (int i = 0; i < 3; ++i) {
            h->N[i] = p->N[i];
            r->K[i] = p->K[i];
        }
        h->dist = off_edge ? 1 : dist;
        // The record now holds the branch, so the pass below must not free it.
        r->sing = p;
    }
    // Unlink the chain; the accepted branches belong to their records.
    for (KV_XSS_SING_PT* p = chain; p;) {
        KV_XSS_SING_PT* nx = p->next;
        p->next = p->prev = nullptr;
        // After a heap failure the branches not yet reached still have kind 1, so the kind alone
        // no longer shows which ones a record holds; the ring is searched instead.
        if (p->kind != 1 || heap_failed) {
            // A branch already handed to a record stays with it.
            bool owned = false;
            for (KV_TEFXD* r = *ring; r && !owned; r = r->next == *ring ? nullptr : r->next)
                owned = r->sing == p;
            if (!owned) kv_free_sing_pt(&p);
        }
        p = nx;
    }
    if (heap_failed) {
        kv_free_tefxd_ring(ring);
        *err = 2;
    }
}
