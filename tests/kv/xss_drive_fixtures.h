// xss_drive_fixtures.h: a plane and an arch standing on it along three of
// its sides, with a working record over their one-leaf trees, one pair
// node and hand-made traces along the arch's sides.
#pragma once

#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_ssi_fit.h"
#include "kv/intersect/ssi/kv_ssi_pseg.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_ssi_ring.h"
#include "kv/intersect/ssi/kv_ssi_util.h"
#include "kv/intersect/ssi/kv_xss_header.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_vec.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace xssdrive {

// The plane z = 0 (u = x, v = y over [-0.5, 1.5]^2) and B: z = 4 v u (1 - u)
// over [0, 1]^2 (x = u, y = v), which stands on the plane along its sides
// v = 0, u = 0 and u = 1 and is tangent to it only at the ends of v = 0.
inline kvtest::SrfData plane_z0(int spans = 1)
{
    kvtest::SrfData d;
    d.nu = d.nv = spans;
    d.ku.clear();
    for (int i = 0; i <= spans; ++i) d.ku.push_back(-0.5 + 2.0 * i / spans);
    d.kv = d.ku;
    for (double y : d.kv)
        for (double x : d.ku) d.pts.insert(d.pts.end(), {x, y, 0});
    return d;
}

inline kvtest::SrfData arch()
{
    kvtest::SrfData d;
    d.mu = 2;
    d.ku = {0, 0, 1, 1};
    d.kv = {0, 1};
    const double z[2][3] = {{0, 0, 0}, {0, 2, 0}};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) d.pts.insert(d.pts.end(), {0.5 * i, 1.0 * j, z[j][i]});
    return d;
}

struct Arch {
    KV_SURFACE* A;
    KV_SURFACE* B = kvtest::make_srf(arch());
    KV_SSI_WORK w{};
    KV_XSS_HEADER h{};
    KV_SSI_PAIR_NODE* pair = nullptr;
    bool ok = false;
    // The plane in spans x spans; the pair node is that of A's span at
    // (0.5, 0.5) with B's one span.
    explicit Arch(int spans = 1) : A(kvtest::make_srf(plane_z0(spans)))
    {
        if (!A || !B) return;
        w.srfA = h.srfA = A;
        w.srfB = h.srfB = B;
        w.eps = h.eps = 1e-6;
        w.ftol = h.ftol = 1e-5;
        int status = 0;
        ok = kv_ssi_seeds(A, B, nullptr, 1e-6, &w.treeA, &w.treeB, &status) == 0 && w.treeA &&
             w.treeB && kv_srf_find_span(0.5, 0.5, A) == 1 &&
             kv_ssi_pair(&w, A->node, w.treeB->span, &pair) == 0;
    }
    ~Arch()
    {
        kv_free_xss_lists(&h);
        kv_free_ssi_work(&w);
        kvtest::del(A);
        kvtest::del(B);
    }
    Arch(const Arch&) = delete;
    Arch& operator=(const Arch&) = delete;
    // A trace point at (x, y) on both surfaces moving along (dx, dy).
    KV_SSI_TPT* pt(double x, double y, double dx, double dy, int type, int key, bool onv, bool onu)
    {
        KV_SSI_TPT blank{};
        KV_SSI_TPT* p = kv_ssi_tpt_dup(&blank);
        if (!p) return nullptr;
        p->owner = pair;
        p->V_id = key;
        p->type = type;
        p->tan = key % 3;
        const double P[3] = {x, y, 0}, T[3] = {dx, dy, 0};
        kv_v_copy(P, p->P, 3);
        kv_v_copy(T, p->T, 3);
        for (KV_SSI_TPT_SIDE* s : {&p->sideA, &p->sideB}) {
            s->uv[0] = x, s->uv[1] = y;
            s->duv[0] = dx, s->duv[1] = dy;
        }
        p->sideA.patch = w.treeA->span;
        p->sideB.patch = w.treeB->span;
        p->sideB.on_vside = onv;
        p->sideB.on_uside = onu;
        return p;
    }
    // A traced pseg of n + 1 points from (x0, y0) to (x1, y1) along a side
    // of B (onv: v fixed, else u fixed).
    KV_XSS_PSEG* trace(double x0, double y0, double x1, double y1, int n, bool onv, int key, int codes = 1)
    {
        const double L = std::hypot(x1 - x0, y1 - y0), dx = (x1 - x0) / L, dy = (y1 - y0) / L;
        KV_SSI_TPT* ring = nullptr;
        for (int k = 0; k <= n; ++k) {
            const double f = static_cast<double>(k) / n;
            const int type = k == 0 ? -2 : k == n ? 2 : 0;
            KV_SSI_TPT* p = pt(x0 + f * (x1 - x0), y0 + f * (y1 - y0), dx, dy, type, key + k, onv, !onv);
            if (!p) {
                kv_free_ssi_pt_ring(&ring);
                return nullptr;
            }
            kv_ring_append(&ring, p);
        }
        KV_XSS_PSEG* s = kv_bld_xss_pseg(h.pseg0, ring, ring->prev, codes, -codes, 2 * codes, -2 * codes);
        if (!s) kv_free_ssi_pt_ring(&ring);
        if (!h.pseg0) h.pseg0 = s;
        return s;
    }
};

inline KV_CURVE* segment(double x0, double y0, double x1, double y1)
{
    const double P[3] = {x0, y0, 0}, Q[3] = {x1, y1, 0};
    KV_SPLINE* bs = kv_bs_segment(P, Q, 3);
    KV_CURVE* c = bs ? kv_crv_from_bs(bs) : nullptr;
    if (!c) kv_bs_free(&bs);
    return c;
}

inline void start_of(KV_CURVE* c, double* P)
{
    double dom[2];
    kv_crv_domain(c, dom);
    kv_eval_crv_pt(dom[0], c, P);
}

// A working header with three csegs (codes 0, lhsA -10, rhsB +10) and two
// refpts.
struct Results {
    KV_XSS_HEADER h{};
    bool ok = true;
    Results()
    {
        const int codes[3][4] = {{0, 0, 0, 0}, {-10, 1, 0, 0}, {0, 0, -1, 10}};
        for (int k = 0; k < 3 && ok; ++k) {
            KV_CURVE* crv = segment(k, 0, k, 1);
            KV_XSS_CSEG* c = crv ? kv_bld_xss_cseg(h.cseg0, k, k + 1, crv, nullptr, nullptr, 0, 0, codes[k][0],
                                                   codes[k][1], codes[k][2], codes[k][3])
                                 : nullptr;
            if (!c) kv_crv_free(&crv);
            ok = c != nullptr;
            if (!h.cseg0) h.cseg0 = c;
        }
        const double z[3] = {}, uv[2] = {};
        for (int k = 0; k < 2 && ok; ++k) {
            const double Va[3] = {7.0 + k, 8, 9};
            KV_XSS_REFPT* r = kv_bld_xss_refpt(h.refpt0, k, Va, z, uv, uv, 0, 0);
            ok = r != nullptr;
            if (!h.refpt0) h.refpt0 = r;
        }
    }
    ~Results() { kv_free_xss_lists(&h); }
    Results(const Results&) = delete;
    Results& operator=(const Results&) = delete;
};

}  // namespace xssdrive
