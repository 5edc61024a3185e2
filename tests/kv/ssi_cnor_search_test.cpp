// Common-normal points of a leaf pair: the Newton search from side hits,
// centres and plane-grid starts, the closed-range pick of the special list
// and the normal-alignment test.  Truths: closed forms of Bernstein sums
// (the bump's top), the independent tensor-product evaluator, and the
// planes' own equations.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_srf_span_side.h"
#include "kv/intersect/ssi/kv_ssi_bnd.h"
#include "kv/intersect/ssi/kv_ssi_cnor_search.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_ssi_util.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"
#include "kv_srf_util.h"

namespace ssi_cnor_search_test {

using namespace kvtest;

namespace {

using P3 = std::array<double, 3>;

// One span: the boundary net at z = -0.5, the four inner points at 1.  Its
// top is at (0.5, 0.5): z = (9/16) 1 + (7/16)(-0.5) = 0.34375.
constexpr double kTop = 0.34375;
SrfData bump()
{
    return greville_bicubic(1, 1, [](double x, double y, int i, int j) {
        const bool inner = i > 0 && i < 3 && j > 0 && j < 3;
        return P3{x, y, inner ? 1.0 : -0.5};
    });
}

// The bump mirrored in the plane z = kTop: it touches the bump at its top.
SrfData cap()
{
    return greville_bicubic(1, 1, [](double x, double y, int i, int j) {
        const bool inner = i > 0 && i < 3 && j > 0 && j < 3;
        return P3{x, y, 2 * kTop - (inner ? 1.0 : -0.5)};
    });
}

KV_SURFACE* plane_z(double z)
{
    const double P0[3] = {-1, -1, z}, P1[3] = {2, -1, z}, P2[3] = {-1, 2, z};
    return kv_srf_plane_3pt(P0, P1, P2);
}

struct Srf {
    KV_SURFACE* s;
    explicit Srf(KV_SURFACE* x) : s(x) {}
    ~Srf() { kv_delete((KV_OB**)&s); }
    Srf(const Srf&) = delete;
    Srf& operator=(const Srf&) = delete;
};

// A marching run after the seeds and the boundary stage, with every leaf
// pair searched.  The surfaces belong to the run.
struct LeafRun {
    KV_SSI_WORK w{};
    std::vector<KV_SSI_PAIR_NODE*> pairs;
    std::vector<KV_SSI_CNPT*> rings;
    int ids = 0;
    int err = 0;
    LeafRun(KV_SURFACE* a, KV_SURFACE* b, double eps)
    {
        EXPECT_EQ(seed_ssi_work(&w, a, b, eps, true), 0);
        for (KV_SBX_NODE* L = kv_sbx_first_leaf(w.treeA); L; L = kv_sbx_next_leaf(L))
            for (KV_SBX_PARTNER* e = L->partners; e; e = e->next) {
                KV_SSI_PAIR_NODE* p = nullptr;
                EXPECT_EQ(kv_ssi_pair(&w, L->span, e->leaf->span, &p), 0);
                pairs.push_back(p);
            }
    }
    // Every pair searched; all records found.
    std::vector<KV_SSI_CNPT*> search()
    {
        std::vector<KV_SSI_CNPT*> all;
        for (KV_SSI_PAIR_NODE* p : pairs) {
            KV_SSI_CNPT* ring = nullptr;
            const int n = kv_ssi_cnor_general(&w, p, &ring, &ids, &err);
            EXPECT_EQ(err, 0);
            int k = 0;
            for (KV_SSI_CNPT* q = ring; q; q = q->next == ring ? nullptr : q->next, ++k)
                all.push_back(q);
            EXPECT_EQ(n, k);
            rings.push_back(ring);
        }
        return all;
    }
    ~LeafRun()
    {
        for (KV_SSI_CNPT*& r : rings) kv_free_ssi_cnpt_ring(&r);
        KV_SURFACE* a = w.srfA;
        KV_SURFACE* b = w.srfB;
        kv_free_ssi_work(&w);
        kv_delete((KV_OB**)&a);
        kv_delete((KV_OB**)&b);
    }
    LeafRun(const LeafRun&) = delete;
    LeafRun& operator=(const LeafRun&) = delete;
};

double dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A record is a common normal of the two surfaces: its points at its
// parameters (independent evaluators), parallel normals, the segment along
// them, the flag and separation as stated.
void check_record(const KV_SSI_CNPT* r, const std::function<P3(double, double)>& a,
                  const std::function<P3(double, double)>& b)
{
    const P3 pa = a(r->pVa[0], r->pVa[1]), pb = b(r->pVb[0], r->pVb[1]);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(r->Va[c], pa[c], 1e-9);
        EXPECT_NEAR(r->Vb[c], pb[c], 1e-9);
    }
    EXPECT_NEAR(kv_v_len(r->nA, 3), 1.0, 1e-12);
    EXPECT_GE(std::fabs(dot(r->nA, r->nB)), 1 - 1e-9);
    double D[3] = {r->Vb[0] - r->Va[0], r->Vb[1] - r->Va[1], r->Vb[2] - r->Va[2]};
    const double d = kv_v_len(D, 3);
    if (d > 1e-8) {
        EXPECT_GE(std::fabs(dot(D, r->nA)), d * (1 - 1e-9));
    }
    EXPECT_NEAR(r->dist, dot(D, r->nA), 1e-12);
    EXPECT_EQ(r->same_dir, dot(r->nA, r->nB) > 0 ? 1 : 0);
}

std::function<P3(double, double)> eval_of(const SrfData& d)
{
    return [d](double u, double v) {
        const std::vector<double> p = srf_sum(d, u, v, 1, 1, 0, 0);
        return P3{p[0], p[1], p[2]};
    };
}

std::function<P3(double, double)> plane_eval(double z)
{
    // u from (-1, -1) along x, v along y, as kv_srf_plane_3pt lays them.
    return [z](double u, double v) { return P3{-1 + u, -1 + v, z}; };
}

// The bump through the plane z = 0: no side meets the other surface, and
// the searched points include the bump's top over the plane, a separated
// common normal inside the intersection loop.  Either surface first.
TEST(SsiCnorSearch, BumpThroughAPlane)
{
    const SrfData bd = bump();
    for (int plane_first = 0; plane_first < 2; ++plane_first) {
        SCOPED_TRACE(plane_first);
        KV_SURFACE* pl = plane_z(0);
        KV_SURFACE* bu = make_srf(bd);
        LeafRun r(plane_first ? pl : bu, plane_first ? bu : pl, 1e-3);
        ASSERT_FALSE(r.pairs.empty());
        const auto recs = r.search();
        EXPECT_EQ(r.ids, int(recs.size()));
        int tops = 0;
        for (KV_SSI_CNPT* p : recs) {
            check_record(p, plane_first ? plane_eval(0) : eval_of(bd),
                         plane_first ? eval_of(bd) : plane_eval(0));
            const double* onb = plane_first ? p->Vb : p->Va;
            const double* onp = plane_first ? p->Va : p->Vb;
            if (std::fabs(onb[0] - 0.5) < 1e-7 && std::fabs(onb[1] - 0.5) < 1e-7 &&
                std::fabs(onb[2] - kTop) < 1e-7 && std::fabs(onp[0] - 0.5) < 1e-7 &&
                std::fabs(onp[1] - 0.5) < 1e-7 && std::fabs(onp[2]) < 1e-12) {
                ++tops;
                EXPECT_NEAR(std::fabs(p->dist), kTop, 1e-7);
            }
        }
        EXPECT_EQ(tops, 1);
    }
}

// The plane starts: the centres, then one start per extreme inner control
// point (all four of the bump's are maxima), at most (3 - 1)(3 - 1); each
// grid start alone reaches the top.  Without a planar patch, the centres
// only.
TEST(SsiCnorSearch, PlaneGridStarts)
{
    const SrfData bd = bump();
    Srf pl(plane_z(0)), bu(make_srf(bd)), bu2(make_srf(cap()));
    double a[4][KV_SSI_NSTARTS];
    double* st[4] = {a[0], a[1], a[2], a[3]};
    int err = 0;
    for (int plane_first = 0; plane_first < 2; ++plane_first) {
        SCOPED_TRACE(plane_first);
        KV_SURFACE* A = plane_first ? pl.s : bu.s;
        KV_SURFACE* B = plane_first ? bu.s : pl.s;
        const int n = kv_ssi_cnor_plane_starts(A, B, st, &err);
        EXPECT_EQ(err, 0);
        ASSERT_EQ(n, 5);
        EXPECT_DOUBLE_EQ(st[0][0], plane_first ? 1.5 : 0.5);
        EXPECT_DOUBLE_EQ(st[2][0], plane_first ? 0.5 : 1.5);
        EXPECT_DOUBLE_EQ(st[1][0], plane_first ? 1.5 : 0.5);
        EXPECT_DOUBLE_EQ(st[3][0], plane_first ? 0.5 : 1.5);
        const int f = plane_first ? 2 : 0, p = 2 - f;
        for (int i = 1; i < n; ++i) {
            // On the bump inside its patch; on the plane under the start's
            // bump point.
            // The lines through the inner control points (x, y at 1/3 and
            // 2/3, with x = u, y = v on the bump) meet the bump under them;
            // their feet on the plane are at u = x + 1, v = y + 1.
            for (int c = 0; c < 2; ++c) {
                const double x = st[f + c][i];
                EXPECT_TRUE(std::fabs(x - 1 / 3.0) < 1e-8 || std::fabs(x - 2 / 3.0) < 1e-8) << x;
                EXPECT_NEAR(st[p + c][i], x + 1, 1e-8);
            }
            KV_SSI_CNPT* ring = nullptr;
            int ids = 7;
            const double sA[2] = {st[0][i], st[1][i]}, sB[2] = {st[2][i], st[3][i]};
            EXPECT_EQ(kv_ssi_cnor_newton_pt(A, B, sA, sB, &ring, &ids), 1);
            ASSERT_TRUE(ring);
            EXPECT_EQ(ids, 8);
            EXPECT_EQ(ring->V_id, 8);
            const double* onb = plane_first ? ring->Vb : ring->Va;
            EXPECT_NEAR(onb[2], kTop, 1e-9);
            EXPECT_EQ(ring->sA[0], sA[0]);
            EXPECT_EQ(ring->sB[1], sB[1]);
            kv_free_ssi_cnpt_ring(&ring);
        }
    }
    EXPECT_EQ(kv_ssi_cnor_plane_starts(bu.s, bu2.s, st, &err), 1);
    // A patch lent a plane's type is still no plane: its record refuses it.
    const int keep = bu.s->stype;
    bu.s->stype = 1;
    EXPECT_EQ(kv_ssi_cnor_plane_starts(bu.s, bu2.s, st, &err), 1);
    EXPECT_EQ(kv_ssi_cnor_plane_starts(bu2.s, bu.s, st, &err), 1);
    bu.s->stype = keep;
    // A ramp rising along u has no inner extremum over the plane.
    Srf ramp(make_srf(greville_bicubic(1, 1, [](double x, double y, int i, int j) {
        return P3{x, y, 0.3 * i + 0.01 * j * j};
    })));
    EXPECT_EQ(kv_ssi_cnor_plane_starts(pl.s, ramp.s, st, &err), 1);
    // A tilted plane: still at most four grid starts.
    const double P0[3] = {-1, -1, -1}, P1[3] = {2, -1, 0.5}, P2[3] = {-1, 2, -1};
    Srf tilt(kv_srf_plane_3pt(P0, P1, P2));
    const int n = kv_ssi_cnor_plane_starts(tilt.s, bu.s, st, &err);
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 5);
}

// A patch of degree 33 by 33 has 32 x 32 = 1024 inner control points, all
// maxima over the plane: the grid stops when the arrays are full and the
// centres stay in entry 0.
TEST(SsiCnorSearch, FullStartArrays)
{
    constexpr int m = 33;
    SrfData d;
    d.mu = d.mv = m;
    for (int k = 0; k < m; ++k) d.ku.push_back(0);
    for (int k = 0; k < m; ++k) d.ku.push_back(1);
    d.kv = d.ku;
    for (int j = 0; j <= m; ++j)
        for (int i = 0; i <= m; ++i) {
            const bool inner = i > 0 && i < m && j > 0 && j < m;
            d.pts.insert(d.pts.end(), {double(i) / m, double(j) / m, inner ? 1.0 : -0.5});
        }
    Srf F(make_srf(d)), P(plane_z(0));
    ASSERT_TRUE(F.s);
    std::vector<double> a(4 * KV_SSI_NSTARTS, -7.0);
    double* st[4] = {&a[0], &a[KV_SSI_NSTARTS], &a[2 * KV_SSI_NSTARTS], &a[3 * KV_SSI_NSTARTS]};
    int err = 0;
    EXPECT_EQ(kv_ssi_cnor_plane_starts(P.s, F.s, st, &err), KV_SSI_NSTARTS);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(st[0][0], 1.5);
    EXPECT_EQ(st[2][0], 0.5);
    // The last entry is a start under the patch: (1, 1) seen from the
    // second-last column and row.
    EXPECT_GT(st[2][KV_SSI_NSTARTS - 1], 0.0);
    EXPECT_LT(st[2][KV_SSI_NSTARTS - 1], 1.0);
}

// Two bicubics touching at one point: one touching record from several
// starts, each of which reaches it alone; the id counter grows once.
TEST(SsiCnorSearch, TouchingBicubicsGiveOneRecord)
{
    const SrfData ad = bump(), bd = cap();
    Srf A(make_srf(ad)), B(make_srf(bd));
    const double starts[][4] = {
        {0.5, 0.5, 0.5, 0.5}, {0.4, 0.45, 0.55, 0.6}, {0.6, 0.4, 0.45, 0.55}, {0.35, 0.6, 0.6, 0.4}};
    KV_SSI_CNPT* ring = nullptr;
    int ids = 0, added = 0;
    for (const auto& s : starts) {
        KV_SSI_CNPT* alone = nullptr;
        int ids1 = 0;
        EXPECT_EQ(kv_ssi_cnor_newton_pt(A.s, B.s, s, s + 2, &alone, &ids1), 1);
        ASSERT_TRUE(alone);
        EXPECT_NEAR(alone->Va[2], kTop, 1e-9);
        kv_free_ssi_cnpt_ring(&alone);
        added += kv_ssi_cnor_newton_pt(A.s, B.s, s, s + 2, &ring, &ids);
    }
    EXPECT_EQ(added, 1);
    EXPECT_EQ(ids, 1);
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->next, ring);
    EXPECT_EQ(ring->V_id, 1);
    // Known also behind another record of the ring.
    {
        const double V[3] = {5, 5, 5}, W[3] = {6, 6, 6}, n[3] = {0, 0, 1}, q[2] = {0.1, 0.9};
        KV_SSI_CNPT* two = kv_bld_ssi_cnpt(nullptr, 0, 9, V, W, n, n, q, q, q, q);
        int ids2 = 9;
        EXPECT_EQ(kv_ssi_cnor_newton_pt(A.s, B.s, starts[1], starts[1] + 2, &two, &ids2), 1);
        EXPECT_EQ(kv_ssi_cnor_newton_pt(A.s, B.s, starts[2], starts[2] + 2, &two, &ids2), 0);
        EXPECT_EQ(ids2, 10);
        EXPECT_EQ(two->next->next, two);
        kv_free_ssi_cnpt_ring(&two);
    }
    check_record(ring, eval_of(ad), eval_of(bd));
    EXPECT_NEAR(ring->Va[0], 0.5, 1e-8);
    EXPECT_NEAR(ring->Va[1], 0.5, 1e-8);
    EXPECT_LT(std::fabs(ring->dist), 1e-8);
    EXPECT_EQ(ring->same_dir, 1);  // both normals +z
    kv_free_ssi_cnpt_ring(&ring);

    // The whole search of the pair: the one touching record.
    LeafRun r(make_srf(ad), make_srf(bd), 1e-3);
    const auto recs = r.search();
    EXPECT_EQ(r.ids, int(recs.size()));
    int touching = 0;
    for (KV_SSI_CNPT* p : recs) {
        check_record(p, eval_of(ad), eval_of(bd));
        if (std::fabs(p->dist) < 1e-6) ++touching;
    }
    EXPECT_EQ(touching, 1);

    // A pair whose node no leaf holds: nothing, and no error.
    Srf other(make_srf(bd));
    KV_SSI_PAIR_NODE* p = nullptr;
    ASSERT_EQ(kv_ssi_pair(&r.w, r.w.treeA->span, other.s->node0, &p), 0);
    KV_SSI_CNPT* none = nullptr;
    int ids3 = 0, err = 0;
    EXPECT_EQ(kv_ssi_cnor_general(&r.w, p, &none, &ids3, &err), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(kv_ssi_cnor_general(nullptr, p, &none, &ids3, &err), 0);
}

// Starts whose iteration ends away from a common normal add nothing: the
// bump against a plane from starts whose normals stay tilted (kept in a
// corner of the bump by the patch box).
TEST(SsiCnorSearch, RejectedStartsAddNothing)
{
    const SrfData bd = bump();
    Srf bu(make_srf(bd));
    // A plane at a right angle to the bump's top: the normals are parallel
    // only where the bump's normal is horizontal, which it never is.
    const double P0[3] = {3, -1, -1}, P1[3] = {3, 2, -1}, P2[3] = {3, -1, 2};
    Srf wall(kv_srf_plane_3pt(P0, P1, P2));
    KV_SSI_CNPT* ring = nullptr;
    int ids = 4;
    const double sA[2] = {0.5, 0.5}, sB[2] = {1.5, 1.5};
    EXPECT_EQ(kv_ssi_cnor_newton_pt(bu.s, wall.s, sA, sB, &ring, &ids), 0);
    EXPECT_EQ(ring, nullptr);
    EXPECT_EQ(ids, 4);
}

// Side hits: a vertical plane across a 2 x 2-span sheet.  A leaf that did
// not make a side's section answers with the hits of the leaf across;
// every hit's start on the sheet (the side's point at t) and on the plane
// (the hit's (u, v)) is the same point, on the plane's equation.
TEST(SsiCnorSearch, SideHitsAndTheirStarts)
{
    const SrfData sd = greville_bicubic(2, 2, [](double x, double y, int, int) {
        return P3{x, y, 0.2 * (x - 1) * (y - 1) + 0.1 * x};
    });
    // x = 1.2 + 0.3 (y - 1), from z = -1 to 1.
    const double P0[3] = {0.3, -2, -1}, P1[3] = {1.5, 2, -1}, P2[3] = {0.3, -2, 1};
    auto on_plane = [](const double* X) { return X[0] - 1.2 - 0.3 * (X[1] - 1); };
    LeafRun r(kv_srf_plane_3pt(P0, P1, P2), make_srf(sd), 1e-3);
    int hits = 0, borrowed = 0;
    for (KV_SSI_PAIR_NODE* p : r.pairs) {
        KV_SBX_NODE* L = nullptr;
        ASSERT_EQ(kv_sbx_find_leaf(r.w.treeB, p->patch, &L), 1);
        for (int side = 0; side < 4; ++side) {
            KV_CSXD* h0 = kv_ssi_side_hits(&r.w, p, 1, side, L);
            if (h0 && !L->own[side]) ++borrowed;
            for (KV_CSXD* h = kv_ssi_hit_iter(h0, nullptr); h; h = kv_ssi_hit_iter(h0, h)) {
                ++hits;
                double sA[2], sB[2];
                kv_ssi_hit_start_uv(h, 1, side, p->owner->patch, p->patch, sA, sB);
                const P3 xb = eval_of(sd)(sB[0], sB[1]);
                double xa[3];
                kv_eval_srf_pt(sA[0], sA[1], r.w.srfA, xa);
                EXPECT_NEAR(on_plane(xb.data()), 0.0, 1e-7);
                EXPECT_NEAR(kv_v_dist(xa, xb.data(), 3), 0.0, 1e-7);
                // On the leaf's own side.
                const double edge = side == 0 ? *p->patch->v
                                  : side == 1 ? *p->patch->unext->u
                                  : side == 2 ? *p->patch->vnext->v
                                              : *p->patch->u;
                EXPECT_EQ(side % 2 ? sB[0] : sB[1], edge);
            }
        }
    }
    EXPECT_GT(hits, 0);
    EXPECT_GT(borrowed, 0);
    // The search from these starts gives only common normals.
    const auto recs = r.search();
    EXPECT_EQ(r.ids, int(recs.size()));
    for (KV_SSI_CNPT* p : recs) {
        double xa[3], xb[3];
        kv_eval_srf_pt(p->pVa[0], p->pVa[1], r.w.srfA, xa);
        kv_eval_srf_pt(p->pVb[0], p->pVb[1], r.w.srfB, xb);
        EXPECT_NEAR(kv_v_dist(xa, p->Va, 3), 0.0, 1e-9);
        const P3 pb = eval_of(sd)(p->pVb[0], p->pVb[1]);
        EXPECT_NEAR(kv_v_dist(pb.data(), p->Vb, 3), 0.0, 1e-9);
        EXPECT_GE(std::fabs(dot(p->nA, p->nB)), 1 - 1e-9);
    }
}

// Two near-flat patches: at a right angle their normals cannot align,
// parallel they can.
TEST(SsiCnorSearch, NormalsCanAlign)
{
    auto wavy = [](double x, double y, int i, int j) {
        return P3{x, y, 0.01 * ((i + j) % 2 ? 1 : -1)};
    };
    const SrfData flat = greville_bicubic(1, 1, wavy);
    const SrfData up = greville_bicubic(1, 1, [&](double x, double y, int i, int j) {
        const P3 p = wavy(x, y, i, j);
        return P3{p[2] + 0.5, p[1], p[0]};
    });
    const SrfData above = greville_bicubic(1, 1, [&](double x, double y, int i, int j) {
        const P3 p = wavy(x, y, i, j);
        return P3{p[0] + 0.2, p[1], p[2] + 1};
    });
    Srf a(make_srf(flat)), b(make_srf(up)), c(make_srf(above));
    auto rec = [](KV_SURFACE* s) {
        kv_srf_find_span(0.5, 0.5, s);
        KV_BISP* r = nullptr;
        int err = 0;
        kv_bisp_from_span(s, &r, &err);
        EXPECT_EQ(err, 0);
        return r;
    };
    KV_BISP* ra = rec(a.s);
    KV_BISP* rb = rec(b.s);
    KV_BISP* rc = rec(c.s);
    // A half tube along x (normals from -y over +z to +y) against the flat
    // patch turned to face y: the tube's end normals are parallel to it.
    Srf tube(make_srf(greville_bicubic(1, 1, [](double x, double, int, int j) {
        const double Y[4] = {1, 1, -1, -1}, Z[4] = {0, 1.3, 1.3, 0};
        return P3{x, Y[j], Z[j]};
    })));
    const SrfData side = greville_bicubic(1, 1, [&](double x, double y, int i, int j) {
        const P3 p = wavy(x, y, i, j);
        return P3{p[0], p[2] + 3, p[1]};
    });
    Srf sd(make_srf(side));
    KV_BISP* rt = rec(tube.s);
    KV_BISP* rs = rec(sd.s);
    int err = 0;
    EXPECT_EQ(kv_bisp_normals_can_align(rs, rt, &err), 1);
    EXPECT_EQ(kv_bisp_normals_can_align(rt, rs, &err), 1);
    kv_bisp_free(&rt);
    kv_bisp_free(&rs);
    EXPECT_EQ(kv_bisp_normals_can_align(ra, rb, &err), 0);
    EXPECT_EQ(kv_bisp_normals_can_align(rb, ra, &err), 0);
    EXPECT_EQ(kv_bisp_normals_can_align(ra, rc, &err), 1);
    EXPECT_EQ(err, 0);
    kv_bisp_free(&ra);
    kv_bisp_free(&rb);
    kv_bisp_free(&rc);
}

// The special points of the pair of spans at a (on A) and b (on B), picked
// into a new ring.
int pick_special(KV_SSI_WORK* w, KV_SNODE* a, KV_SNODE* b, KV_SSI_CNPT** out, int* ids, int* err)
{
    KV_SSI_PATCH_NODE g{};
    g.patch = a;
    KV_SSI_PAIR_NODE pr{};
    pr.owner = &g;
    pr.patch = b;
    return kv_xss_cnorm_spec(w, &pr, out, ids, err);
}

// The special list is picked by the closed ranges of the pair's spans: a
// point on the border of two A spans is copied for both pairs.
TEST(SsiCnorSearch, SpecialPointsByClosedRanges)
{
    const SrfData sd = greville_bicubic(2, 1, [](double x, double y, int, int) {
        return P3{x, y, 0};
    });
    Srf s(make_srf(sd));
    KV_SSI_WORK w{};
    w.srfA = w.srfB = s.s;
    KV_SSI_CNLIST list{1, nullptr};
    w.cnlist = &list;
    const double V[3] = {1, 0.5, 0}, n[3] = {0, 0, 1};
    const double on_border[2] = {1.0, 0.5}, right[2] = {1.5, 1.0}, mid[2] = {0.5, 0.5};
    // (pVa, pVb): the border point, one in the right span only, one whose
    // B side is in the right span.
    list.cnpts = kv_bld_ssi_cnpt(nullptr, 1, 11, V, V, n, n, on_border, mid, on_border, mid);
    kv_bld_ssi_cnpt(list.cnpts, 1, 12, V, V, n, n, right, mid, right, mid);
    kv_bld_ssi_cnpt(list.cnpts, 1, 13, V, V, n, n, mid, right, mid, right);
    KV_SNODE* left = s.s->node0;
    KV_SNODE* rs = left->unext;
    ASSERT_EQ(*rs->u, 1.0);
    struct Case {
        KV_SNODE* a;
        KV_SNODE* b;
        std::vector<int> ids;
    } cases[] = {{left, left, {11}}, {rs, left, {11, 12}}, {left, rs, {13}}, {rs, rs, {}}};
    for (const Case& c : cases) {
        KV_SSI_CNPT* out = nullptr;
        int ids = 20, err = 0;
        const int k = pick_special(&w, c.a, c.b, &out, &ids, &err);
        EXPECT_EQ(err, 0);
        ASSERT_EQ(k, int(c.ids.size()));
        KV_SSI_CNPT* q = out;
        for (int id : c.ids) {
            EXPECT_EQ(q->V_id, id);
            EXPECT_TRUE(q->boxA && q->boxB);
            q = q->next;
        }
        EXPECT_EQ(q, out);
        EXPECT_EQ(ids, 20);
        kv_free_ssi_cnpt_ring(&out);
    }
    // Not made yet: the first pair to ask runs the closed forms, which add
    // nothing for a free-form pair; the list then counts as made.
    list.state = 0;
    KV_SSI_CNPT* out = nullptr;
    int ids = 0, err = 0;
    EXPECT_EQ(pick_special(&w, left, left, &out, &ids, &err), 1);
    EXPECT_EQ(list.state, 1);
    EXPECT_EQ(ids, 0);
    kv_free_ssi_cnpt_ring(&out);
    kv_free_ssi_cnpt_ring(&list.cnpts);
}

// An analytic pair: the closed forms run once, from whichever pair asks
// first, and every pair picks the points inside its spans.  A sphere of
// radius 1 at (0, 0.2, 3) over the plane z = 0 has two common normals with
// the plane inside the plane's patch: from (0, 0.2, 2) and (0, 0.2, 4) to
// (0, 0.2, 0).
TEST(SsiCnorSearch, AnalyticPairComputedOnceAndPicked)
{
    const double C[3] = {0, 0.2, 3}, P0[3] = {-2, -2, 0}, P1[3] = {2, -2, 0}, P2[3] = {-2, 2, 0};
    int st = 0;
    KV_SSI_WORK w{};
    w.srfA = kv_srf_sphere(C, 1.0, &st);
    w.srfB = kv_srf_plane_3pt(P0, P1, P2);
    ASSERT_TRUE(w.srfA && w.srfB);
    kv_ssi_cnlist_init(&w);
    ASSERT_NE(w.cnlist, nullptr);
    // Every node of a surface's net, each once (the links may close).
    auto nodes = [](KV_SURFACE* srf) {
        std::vector<KV_SNODE*> v;
        KV_SNODE* row = srf->node0;
        for (int r = 0; row && r < 64; ++r) {
            KV_SNODE* c = row;
            for (int k = 0; c && k < 64; ++k) {
                v.push_back(c);
                c = c->unext;
                if (c == row) break;
            }
            row = row->vnext;
            if (row == srf->node0) break;
        }
        return v;
    };
    int ids = 0, err = 0, picked = 0, first_ids = -1;
    for (KV_SNODE* a : nodes(w.srfA)) {
        if (!a->unext || !a->vnext) continue;
        for (KV_SNODE* b : nodes(w.srfB)) {
            if (!b->unext || !b->vnext) continue;
            KV_SSI_CNPT* out = nullptr;
            const int k = pick_special(&w, a, b, &out, &ids, &err);
            EXPECT_EQ(err, 0);
            if (first_ids < 0) first_ids = ids;
            EXPECT_EQ(ids, first_ids);  // computed once
            KV_SSI_CNPT* q = out;
            for (int i = 0; i < k; ++i, q = q->next) {
                EXPECT_NEAR(q->Va[0], 0, 1e-9);
                EXPECT_NEAR(q->Va[1], 0.2, 1e-9);
                EXPECT_NEAR(std::fabs(q->Va[2] - 3), 1, 1e-9);
                EXPECT_NEAR(q->Vb[0], 0, 1e-9);
                EXPECT_NEAR(q->Vb[2], 0, 1e-9);
                EXPECT_NEAR(q->Vb[1], 0.2, 1e-9);
            }
            picked += k;
            kv_free_ssi_cnpt_ring(&out);
        }
    }
    EXPECT_EQ(w.cnlist->state, 1);
    EXPECT_EQ(first_ids, 2);
    EXPECT_GE(picked, 2);
    KV_OB* a = w.srfA;
    KV_OB* b = w.srfB;
    kv_free_ssi_work(&w);
    kv_delete(&a);
    kv_delete(&b);
}

}  // namespace

}  // namespace ssi_cnor_search_test
