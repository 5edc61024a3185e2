// ssi_link_fixtures.h: trace points on the common lines of planes and
// cylinders (tangent unit(NB x NA), parameter directions from the
// partials), psegs made of them, and a work record with its result header.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_dir.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/intersect/ssi/kv_ssi_pseg.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "pole_fixtures.h"

namespace ssilink {

using namespace poletest;

inline const KV_SSI_TPT kBlank{};

inline std::vector<KV_SSI_TPT*> ring_of(KV_SSI_TPT* r)
{
    std::vector<KV_SSI_TPT*> out;
    for (KV_SSI_TPT* p = r; p && (out.empty() || p != r) && out.size() < 1000; p = p->next)
        out.push_back(p);
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[(i + 1) % out.size()]->prev, out[i]);
    return out;
}

inline std::vector<int> ids(KV_SSI_TPT* r)
{
    std::vector<int> v;
    for (KV_SSI_TPT* p : ring_of(r)) v.push_back(p->V_id);
    return v;
}

inline std::vector<KV_XSS_PSEG*> segs_of(KV_XSS_PSEG* r)
{
    std::vector<KV_XSS_PSEG*> out;
    for (KV_XSS_PSEG* p = r; p && (out.empty() || p != r) && out.size() < 1000; p = p->next)
        out.push_back(p);
    return out;
}

// A trace point at uvA on A and uvB on B: P on A, T = unit(NB x NA) (or
// reversed), each duv the direction of T in that surface's parameters.
inline KV_SSI_TPT* make_pt(KV_SURFACE* A, KV_SURFACE* B, double ua, double va, double ub, double vb,
                    int type, int key, double sense = 1)
{
    KV_SSI_TPT* t = kv_ssi_tpt_dup(&kBlank);
    t->type = type;
    t->V_id = key;
    t->sideA.uv[0] = ua, t->sideA.uv[1] = va;
    t->sideB.uv[0] = ub, t->sideB.uv[1] = vb;
    double X[3], Sa[3], Sva[3], NA[3], Y[3], Sb[3], Svb[3], NB[3];
    kv_eval_srf_pt_d1_normal(ua, va, A, X, Sa, Sva, NA);
    kv_eval_srf_pt_d1_normal(ub, vb, B, Y, Sb, Svb, NB);
    kv_v_copy(X, t->P, 3);
    const P3 T = unit(cross(of(NB), of(NA)));
    kv_v_scale(sense, T.data(), t->T, 3);
    int st = 0;
    kv_srf_dir_uv(t->T, Sa, Sva, t->sideA.duv, &st);
    kv_srf_dir_uv(t->T, Sb, Svb, t->sideB.duv, &st);
    EXPECT_EQ(st, 0);
    return t;
}

// The point turned to run down z (T and both directions negated).
inline KV_SSI_TPT* down(KV_SSI_TPT* t)
{
    if (t->T[2] > 0) {
        kv_v_neg(t->T, t->T, 3);
        kv_v_neg(t->sideA.duv, t->sideA.duv, 2);
        kv_v_neg(t->sideB.duv, t->sideB.duv, 2);
    }
    return t;
}

inline KV_SURFACE* plane3(const P3& P0, const P3& P1, const P3& P2)
{
    return kv_srf_plane_3pt(P0.data(), P1.data(), P2.data());
}

// A work record over two surfaces with its result header; frees both.
struct Work {
    KV_SSI_WORK w{};
    KV_XSS_HEADER res{};
    Work(KV_SURFACE* A, KV_SURFACE* B)
    {
        w.srfA = res.srfA = A;
        w.srfB = res.srfB = B;
    }
    ~Work()
    {
        kv_free_xss_pseg_list(&res.pseg0);
        kv_free_ssi_work(&w);
    }
    int points() const
    {
        int n = static_cast<int>(ring_of(w.pts).size());
        for (KV_XSS_PSEG* s : segs_of(res.pseg0)) n += static_cast<int>(ring_of(s->first).size());
        return n;
    }
};

// The cylinder of radius 1 about z (0 <= z <= 2) and the plane through its
// axis and its seam.  By default the cylinder is surface A with u turned to
// run around it (closed in u); around_u false keeps v around (closed in v),
// cyl_is_b makes the plane surface A.  u0, u1 are the cylinder's range
// around, v0, v1 its range along the axis, whichever parameter each is.
struct Seam {
    Srf C{nullptr};
    Srf Pl{nullptr};
    bool around_u, cyl_is_b;
    KV_SURFACE* A = nullptr;
    KV_SURFACE* B = nullptr;
    double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
    P3 E{};
    explicit Seam(bool around_u_ = true, bool cyl_is_b_ = false)
        : around_u(around_u_), cyl_is_b(cyl_is_b_)
    {
        const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 2};
        int st = 0;
        C.s = kv_srf_cylinder(O, Z, 1.0, &st);
        if (around_u) kv_srf_transpose(C.s);
        const int a = around_u ? 0 : 1;
        const double lo[2] = {*C.s->node0->u, *C.s->node0->v}, hi[2] = {*C.s->noden->u, *C.s->noden->v};
        u0 = lo[a], u1 = hi[a], v0 = lo[1 - a], v1 = hi[1 - a];
        double S[3];
        kv_eval_srf_pt(lo[0], lo[1], C.s, S);
        E = unit({S[0], S[1], 0});
        // The plane: origin at -2E - z, u along z, v along E: the seam at v = 3.
        const P3 P0 = comb(-2.0, E, -1.0, {0, 0, 1});
        Pl.s = plane3(P0, comb(1.0, P0, 4.0, {0, 0, 1}), comb(1.0, P0, 4.0, E));
        A = cyl_is_b ? Pl.s : C.s;
        B = cyl_is_b ? C.s : Pl.s;
    }
    // z along the axis is linear on the cylinder; on the plane it is u - 1.
    double va(double z) const { return v0 + (v1 - v0) * z / 2; }
    // The cylinder's (u, v) at `around` and height z.
    void cuv(double around, double z, double* uv) const
    {
        uv[around_u ? 0 : 1] = around;
        uv[around_u ? 1 : 0] = va(z);
    }
    // The cylinder's side record of a point.
    KV_SSI_TPT_SIDE& cside(KV_SSI_TPT* t) const { return cyl_is_b ? t->sideB : t->sideA; }
    KV_SSI_TPT* at(double around, double z, double pv, int type, int key) const
    {
        double c[2];
        cuv(around, z, c);
        KV_SSI_TPT* t = cyl_is_b ? make_pt(A, B, z + 1, pv, c[0], c[1], type, key)
                                 : make_pt(A, B, c[0], c[1], z + 1, pv, type, key);
        return down(t);
    }
    // A point of the seam at height z seen at u0 (or u1), running down.
    KV_SSI_TPT* pt(double z, bool at_end, int type, int key) const
    {
        return at(at_end ? u1 : u0, z, 3, type, key);
    }
    // A point of the opposite ruling (x = -E), inside the cylinder's box.
    KV_SSI_TPT* back(double z, int type, int key) const { return at(0.5 * (u0 + u1), z, 1, type, key); }
};

inline KV_XSS_PSEG* add_seg(KV_XSS_PSEG** ring, std::vector<KV_SSI_TPT*> pts)
{
    KV_SSI_TPT* r = nullptr;
    for (KV_SSI_TPT* p : pts) kv_ring_add_node(p, &r);
    KV_XSS_PSEG* s = kv_bld_xss_pseg(*ring, r, r->prev, 0, 0, 0, 0);
    if (!*ring) *ring = s;
    return s;
}

}  // namespace ssilink
