// gi_vrbfs_rail.cpp - the sweep's rails made to span their faces: the half
// tubes' rails stop where the radius law ends, which may be short of the
// face's boundary or run past it; extended straight in the parameter plane
// and cut back at the outer loop they reach from edge to edge.
#include "gi/gi_vrbfs_rail.h"

#include "kv/construct/curve/kv_join.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/intersect/curve/kv_xcc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/topology/kv_pt_class.h"

#include <cmath>

namespace {

template <class T> void DropVrbfsRail(T** holder)
{
    KV_OB* ob = *holder;
    *holder = nullptr;
    if (ob) kv_delete(&ob);
}

// Whether the rail's two ends meet (the joins refuse such a curve, and it
// has no end to extend or middle to cut around).
bool ClosedVrbfsRail(KV_OB* rail, const double* t)
{
    double a[2], b[2], fine = 1e-6;
    kv_get_tol_fine(&fine);
    if (kv_eval1_0(t[0], rail, a) < 0 || kv_eval1_0(t[1], rail, b) < 0) return false;
    return std::hypot(a[0] - b[0], a[1] - b[1]) <= fine;
}

// a then b joined and merged into one new spline; null when either fails.
// The inputs stay the caller's.
KV_SPLINE* JoinVrbfsRail(KV_OB* a, KV_OB* b)
{
    KV_OB* joined = nullptr;
    if (kv_crv_join2(a, b, &joined) != 0 || !joined || kv_type(joined) != KV_CURVE_ID) {
        DropVrbfsRail(&joined);
        return nullptr;
    }
    KV_SPLINE* bs = kv_crv_to_bs(static_cast<KV_CURVE*>(joined));
    DropVrbfsRail(&joined);
    return bs;
}

// The parameter-plane border point reached from (u, v) along (Tu, Tv):
// across the border that the larger component heads for.
void BorderVrbfsRail(const double* P, const double* T, const double* dom, double* E)
{
    if (std::fabs(T[1]) < std::fabs(T[0])) {
        E[0] = T[0] > 0 ? dom[2] : dom[0];
        E[1] = P[1] + (E[0] - P[0]) * T[1] / T[0];
    } else {
        E[1] = T[1] > 0 ? dom[3] : dom[1];
        E[0] = P[0] + (E[1] - P[1]) * T[0] / T[1];
    }
}

}  // namespace

int GI_ExtendRail(KV_SPLINE** rail, KV_FACE* face)
{
    if (!rail || !*rail || !face || !face->srf) return -1;
    KV_SPLINE* bs = *rail;
    double t[2], dom[4];
    if (kv_domain(bs, t) != 0 || kv_domain(face->srf, dom) != 0) return -1;
    if (ClosedVrbfsRail(bs, t)) return 0;
    KV_CURVE* seg[2] = {nullptr, nullptr};
    for (int k = 0; k < 2; ++k) {
        double P[2], T[2], E[2];
        // The end's own side: at a knot of the rail the other side's
        // tangent would aim the extension elsewhere.
        if (kv_eval1_tan_curv(t[k], bs, k == 0 ? 1 : -1, P, T, nullptr) < 0) {
            DropVrbfsRail(&seg[0]);
            return -1;
        }
        int flag = 0;
        if (kv_pt_in_face(P[0], P[1], face->ob, &flag) != 1) continue;
        if (k == 0) T[0] = -T[0], T[1] = -T[1];
        BorderVrbfsRail(P, T, dom, E);
        // An end closer to the border than a line can be long has nothing
        // to add; any other missing segment is a failure, not a shorter
        // rail.
        if (std::hypot(E[0] - P[0], E[1] - P[1]) < kv_tol_dist) continue;
        seg[k] = k == 0 ? kv_crv_line(E, P, 2) : kv_crv_line(P, E, 2);
        if (!seg[k]) {
            DropVrbfsRail(&seg[0]);
            return -1;
        }
    }
    if (!seg[0] && !seg[1]) return 0;
    KV_SPLINE* out = bs;
    if (seg[0]) {
        out = JoinVrbfsRail(seg[0], bs);
        DropVrbfsRail(&seg[0]);
    }
    if (out && seg[1]) {
        KV_SPLINE* longer = JoinVrbfsRail(out, seg[1]);
        if (out != bs) DropVrbfsRail(&out);
        out = longer;
    }
    DropVrbfsRail(&seg[1]);
    if (!out) return -1;
    DropVrbfsRail(rail);
    *rail = out;
    return 0;
}

int GI_TrimRail(KV_SPLINE** rail, KV_FACE* face)
{
    if (!rail || !*rail || !face || !face->srf) return -1;
    double tol = 0.01;
    kv_get_tol_coarse(&tol);
    KV_OB* copy = kv_copy(*rail);
    KV_CURVE* crv = copy ? kv_crv_from_bs(static_cast<KV_SPLINE*>(copy)) : nullptr;
    if (!crv) {
        DropVrbfsRail(&copy);
        return -1;
    }
    double t[2];
    if (kv_domain(crv, t) != 0) {
        DropVrbfsRail(&crv);
        return -1;
    }
    if (ClosedVrbfsRail(crv, t)) {
        DropVrbfsRail(&crv);
        return 0;
    }
    const double mid = 0.5 * (t[0] + t[1]);
    double lo = t[0], hi = t[1];
    KV_BOUNDARY* outer = face->ob;
    KV_TEDGE* te0 = outer ? outer->te0 : nullptr;
    for (KV_TEDGE* te = te0; te; te = te->next == te0 ? nullptr : te->next) {
        if (!te->pedge) continue;
        KV_XCC_HEADER* hdr = kv_bld_xcc_header(crv, te->pedge, 2 * tol, nullptr);
        if (!hdr) {
            DropVrbfsRail(&crv);
            return -1;
        }
        int32_t status = 0;
        kv_xcc_eps(hdr, &status);
        // A search that broke down may have missed the very crossing that
        // bounds the rail: cutting at a farther one would be wrong.
        if (status == 2 || status == 3) {
            kv_free_xcc_header(&hdr);
            DropVrbfsRail(&crv);
            return -1;
        }
        if (KV_CCXD* c = status == 0 ? hdr->ccxd0 : nullptr) {
            do {
                const double p = c->s;
                if (p > lo && p < mid) lo = p;
                if (p < hi && p > mid) hi = p;
                c = c->next;
            } while (c && c != hdr->ccxd0);
        }
        kv_free_xcc_header(&hdr);
    }
    // Parameter distances carry the spine's units, whatever they are: any
    // crossing the split itself does not take for an end is cut at.
    const double window = std::fabs(t[1] - t[0]) * kv_tol_rel;
    if (lo > t[0] + window) {
        KV_OB* before = kv_pob1_split(crv, lo);
        if (!before || before == crv) {
            DropVrbfsRail(&crv);
            return -1;
        }
        DropVrbfsRail(&before);
    }
    double now[2];
    if (kv_domain(crv, now) != 0) {
        DropVrbfsRail(&crv);
        return -1;
    }
    if (hi < now[1] - std::fabs(now[1] - now[0]) * kv_tol_rel) {
        KV_OB* kept = kv_pob1_split(crv, hi);
        if (kept == crv) kept = nullptr;
        if (!kept || kv_type(kept) != KV_CURVE_ID) {
            DropVrbfsRail(&kept);
            DropVrbfsRail(&crv);
            return -1;
        }
        DropVrbfsRail(&crv);
        crv = static_cast<KV_CURVE*>(kept);
    }
    KV_SPLINE* bs = kv_crv_to_bs(crv);
    DropVrbfsRail(&crv);
    if (!bs) return -1;
    DropVrbfsRail(rail);
    *rail = bs;
    return 0;
}
