// The boundary stage of the marching surface-surface intersection: hits
// checked against an independent surface evaluator and closed forms of the
// analytic fixtures, against the plain leaf intersection that computes its
// own side and corner data (the cache bypassed), and the cache's rules
// (what is solved once, what is remembered, what the B pass reuses).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_ply.h"
#include "kv/eval/locate/kv_pt_srf_ep.h"
#include "kv/eval/numeric/kv_tick.h"
#include "kv/intersect/curve/kv_ccxd.h"
#include "kv/intersect/curve/kv_x_cs_sub.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_srf_span_side.h"
#include "kv/intersect/ssi/kv_ssi_bnd.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace ssi_bnd_test {

using namespace kvtest;

namespace {

using Fn = std::function<double(const double*)>;

// A marching run's working record after the seeds.
struct StageRun {
    KV_SURFACE* a;
    KV_SURFACE* b;
    double eps;
    KV_SSI_WORK w{};
    StageRun(KV_SURFACE* sa, KV_SURFACE* sb, double e) : a(sa), b(sb), eps(e)
    {
        w.srfA = a;
        w.srfB = b;
        w.eps = e;
        int st = 0;
        kv_ssi_seeds(a, b, nullptr, e, &w.treeA, &w.treeB, &st);
        EXPECT_EQ(st, 0);
        EXPECT_TRUE(w.treeA && w.treeB);
    }
    ~StageRun()
    {
        kv_free_ssi_work(&w);
        kv_delete((KV_OB**)&a);
        kv_delete((KV_OB**)&b);
    }
    StageRun(const StageRun&) = delete;
    StageRun& operator=(const StageRun&) = delete;
    double tol() const { return eps + kv_tol_dist; }
};

std::vector<KV_SBX_NODE*> leaves(KV_SBX_NODE* root)
{
    std::vector<KV_SBX_NODE*> v;
    for (KV_SBX_NODE* L = kv_sbx_first_leaf(root); L; L = kv_sbx_next_leaf(L)) v.push_back(L);
    return v;
}

std::vector<KV_CSXD*> ring(KV_CSXD* head)
{
    std::vector<KV_CSXD*> v;
    KV_CSXD* p = head;
    while (p) {
        v.push_back(p);
        p = p->next;
        if (p == head || v.size() >= 10000) break;
    }
    return v;
}

double dist(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// A hit as seen from its leaf: the point on the leaf's section.
struct Hit {
    KV_SBX_NODE* leaf;
    KV_SBX_PARTNER* entry;
    int side;
    KV_CSXD* h;
};

std::vector<Hit> hits_of(KV_SBX_NODE* tree)
{
    std::vector<Hit> v;
    for (KV_SBX_NODE* L : leaves(tree))
        for (KV_SBX_PARTNER* E = L->partners; E; E = E->next)
            for (int i = 0; i < 4; ++i)
                for (KV_CSXD* h : ring(E->hits[i])) v.push_back({L, E, i, h});
    return v;
}

// Every hit: C is the leaf's surface on side i at t, S the partner's
// surface at uv inside the partner's span, |C - S| within eps plus the
// distance tolerance; both points on the closed forms when given.  Only
// owned sides carry hits.
void check_hits(StageRun& r, int b, const std::function<std::vector<double>(double, double)>& own,
                const std::function<std::vector<double>(double, double)>& other, const Fn& fx,
                const Fn& fy)
{
    for (const Hit& x : hits_of(b ? r.w.treeB : r.w.treeA)) {
        SCOPED_TRACE(testing::Message() << "pass " << b << " side " << x.side << " t " << x.h->t);
        EXPECT_EQ(x.leaf->own[x.side], 1);
        double uv[2];
        kv_srf_side_uv(x.leaf->span, x.side, x.h->t, uv);
        const std::vector<double> C = own(uv[0], uv[1]);
        EXPECT_LT(dist(C.data(), x.h->C), 1e-8);
        const KV_SNODE* s = x.entry->leaf->span;
        EXPECT_GE(x.h->uv[0], *s->u - 1e-9);
        EXPECT_LE(x.h->uv[0], *s->unext->u + 1e-9);
        EXPECT_GE(x.h->uv[1], *s->v - 1e-9);
        EXPECT_LE(x.h->uv[1], *s->vnext->v + 1e-9);
        const std::vector<double> S = other(x.h->uv[0], x.h->uv[1]);
        EXPECT_LT(dist(S.data(), x.h->S), 1e-8);
        EXPECT_LE(dist(x.h->C, x.h->S), r.tol());
        EXPECT_NEAR(x.h->dist, dist(x.h->C, x.h->S), 1e-12);
        if (fx) {
            EXPECT_LT(std::fabs(fx(x.h->C)), 1e-8);
        }
        if (fy) {
            EXPECT_LT(std::fabs(fy(x.h->C)), r.tol());
        }
    }
}

// The hits of each leaf side and partner against the plain leaf
// intersection of the same section and patch: equal as point sets.
void check_bypass(StageRun& r, int b)
{
    KV_SURFACE* other = b ? r.a : r.b;
    int compared = 0;
    for (KV_SBX_NODE* L : leaves(b ? r.w.treeB : r.w.treeA))
        for (KV_SBX_PARTNER* E = L->partners; E; E = E->next)
            for (int i = 0; i < 4; ++i) {
                if (!L->own[i] || !L->side[i] || !E->leaf->patch) continue;
                KV_XCS_WORK xw{r.tol(), L->side[i], E->leaf->patch, nullptr, other};
                int err = 0;
                kv_x_ply_bip(&xw, &err);
                EXPECT_EQ(err, 0);
                const std::vector<KV_CSXD*> got = ring(E->hits[i]), ref = ring(xw.csxd0);
                auto covered = [](const std::vector<KV_CSXD*>& xs,
                                  const std::vector<KV_CSXD*>& ys) {
                    for (KV_CSXD* x : xs) {
                        bool found = false;
                        for (KV_CSXD* y : ys) found = found || dist(x->C, y->C) < 1e-6;
                        if (!found) return false;
                    }
                    return true;
                };
                EXPECT_TRUE(covered(got, ref)) << "pass " << b << " side " << i;
                EXPECT_TRUE(covered(ref, got)) << "pass " << b << " side " << i;
                compared += int(ref.size());
                kv_free_xcs_pts(&xw.csxd0);
            }
    EXPECT_GT(compared, 0);
}

// The cache: rings sorted ascending by key with the holder pointing at the
// lowest, up links right; counts of the filled slots by kind.
struct Slots {
    int memos = 0, aonb = 0, bona = 0, aonside = 0, sideonb = 0, xx = 0, xxb = 0;
};

template <class T> void walk_ring(T* head, void* up, const std::function<void(T*)>& f)
{
    ASSERT_NE(head, nullptr);
    T* e = head;
    do {
        EXPECT_EQ(e->up, up);
        EXPECT_EQ(e->next->prev, e);
        if (e->next != head) {
            EXPECT_TRUE(std::less<const double*>()(e->key, e->next->key));
        }
        f(e);
        e = e->next;
    } while (e != head);
}

Slots check_stack(KV_SSI_STACK* st)
{
    Slots s;
    if (!st->top) return s;
    walk_ring<KV_SSI_LEVEL>(st->top, st, [&](KV_SSI_LEVEL* l1) {
        walk_ring<KV_SSI_LEVEL>(static_cast<KV_SSI_LEVEL*>(l1->down), l1, [&](KV_SSI_LEVEL* l2) {
            walk_ring<KV_SSI_LEVEL>(
                static_cast<KV_SSI_LEVEL*>(l2->down), l2, [&](KV_SSI_LEVEL* l3) {
                    walk_ring<KV_SSI_MEMO>(
                        static_cast<KV_SSI_MEMO*>(l3->down), l3, [&](KV_SSI_MEMO* m) {
                            ++s.memos;
                            s.aonb += m->cAonB != nullptr;
                            s.bona += m->cBonA != nullptr;
                            for (int k = 0; k < 2; ++k) {
                                s.aonside += m->cAonSideB[k] != nullptr;
                                s.sideonb += m->sideAonCB[k] != nullptr;
                                EXPECT_TRUE(!m->cAonSideB[k] || (m->done & (4 << k)));
                                EXPECT_TRUE(!m->sideAonCB[k] || (m->done & (16 << k)));
                            }
                            for (int k = 0; k < 4; ++k) {
                                s.xx += m->xx[k] != nullptr;
                                s.xxb += m->xxB[k] != nullptr;
                                EXPECT_TRUE(!m->xx[k] || (m->done & (64 << k)));
                                EXPECT_TRUE(!m->xxB[k] || (m->done & (1024 << k)));
                            }
                            EXPECT_TRUE(!m->cAonB || (m->done & 1));
                            EXPECT_TRUE(!m->cBonA || (m->done & 2));
                        });
                });
        });
    });
    return s;
}

std::vector<std::pair<const KV_PLY*, const KV_PLY*>> g_solves;
void record_solve(const KV_PLY* a, const KV_PLY* b)
{
    g_solves.push_back({a, b});
}

struct HookScope {
    HookScope()
    {
        g_solves.clear();
        kv_ssi_solve_hook = record_solve;
    }
    ~HookScope() { kv_ssi_solve_hook = nullptr; }
};

double sphere_f(const double* P)
{
    return std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]) - 1;
}

// The fixtures of the whole-stage cases.
struct Case {
    const char* name;
    std::function<KV_SURFACE*()> a, b;
    std::function<std::vector<double>(double, double)> pa, pb;  // independent points
    Fn fa, fb;                                                  // closed forms
    double eps;
};

std::vector<double> kernel_point(KV_SURFACE* s, double u, double v)
{
    return srf_point(s, u, v);
}

// Two bilinear sheets of 2 x 2 spans meeting at a corner of four spans of
// each: A is z = 0.3 (x - 1) + 0.1 (x - 1)(y - 1) over [0, 2] x [0, 2], B
// the vertical plane through (1, 1, 0) along (cos 30, sin 30, 0), its knot
// lines through that point.  Corners lie on patches and sections, sides
// meet sides.
SrfData sheet_a()
{
    SrfData d;
    d.nu = d.nv = 2;
    d.ku = d.kv = {0, 1, 2};
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 2; ++i)
            d.pts.insert(d.pts.end(),
                         {double(i), double(j), 0.3 * (i - 1) + 0.1 * (i - 1) * (j - 1)});
    return d;
}

double sheet_a_f(const double* P)
{
    return P[2] - 0.3 * (P[0] - 1) - 0.1 * (P[0] - 1) * (P[1] - 1);
}

SrfData sheet_b()
{
    SrfData d;
    d.nu = d.nv = 2;
    d.ku = d.kv = {-1, 0, 1};
    const double c = std::sqrt(0.75), s = 0.5;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) d.pts.insert(d.pts.end(), {1 + c * i, 1 + s * i, double(j)});
    return d;
}

double sheet_b_f(const double* P)
{
    return -0.5 * (P[0] - 1) + std::sqrt(0.75) * (P[1] - 1);
}

std::vector<Case> cases()
{
    static const SrfData wa = wave_net(3), wl = wall_net(3);
    auto sum = [](const SrfData& d) {
        return [&d](double u, double v) { return srf_sum(d, u, v, 1, 1, 0, 0); };
    };
    std::vector<Case> cs;
    cs.push_back({"crossing bicubic nets", [] { return make_srf(wa); }, [] { return make_srf(wl); },
                  sum(wa), sum(wl), nullptr, nullptr, 1e-3});
    // Cylinder about z, radius 1 over z in [0, 2]; the plane z = 0.7 + 0.2 x
    // over [0, 2] x [0, 2], its sides through two of the cylinder's lines.
    cs.push_back(
        {"cylinder against a plane",
         [] {
             const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 2};
             int st = 0;
             return kv_srf_cylinder(P, Q, 1, &st);
         },
         [] {
             const double P0[3] = {0, 0, 0.7}, P1[3] = {2, 0, 1.1}, P2[3] = {0, 2, 0.7};
             return kv_srf_plane_3pt(P0, P1, P2);
         },
         nullptr, nullptr, [](const double* P) { return std::sqrt(P[0] * P[0] + P[1] * P[1]) - 1; },
         [](const double* P) { return (P[2] - 0.7 - 0.2 * P[0]) / std::sqrt(1.04); }, 1e-3});
    // The unit sphere (poles on the x axis) against a cylinder along x
    // through both poles.
    cs.push_back(
        {"sphere against a cylinder",
         [] {
             const double C[3] = {0, 0, 0};
             int st = 0;
             return kv_srf_sphere(C, 1, &st);
         },
         [] {
             const double P[3] = {-2, 0.2, 0}, Q[3] = {2, 0.2, 0};
             int st = 0;
             return kv_srf_cylinder(P, Q, 0.5, &st);
         },
         nullptr, nullptr, sphere_f,
         [](const double* P) { return std::sqrt((P[1] - 0.2) * (P[1] - 0.2) + P[2] * P[2]) - 0.5; },
         1e-3});
    static const SrfData sa = sheet_a(), sb = sheet_b();
    cs.push_back({"sheets meeting at a corner", [] { return make_srf(sa); },
                  [] { return make_srf(sb); }, sum(sa), sum(sb), sheet_a_f, sheet_b_f, 1e-3});
    return cs;
}

}  // namespace

// Each fixture through the seeds and the whole stage: hits on both
// surfaces, equal to the plain leaf intersection's, no side pair solved
// twice, none by the B pass; the cache released from a real run.
TEST(SsiBnd, WholeStage)
{
    Slots all;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        StageRun r(c.a(), c.b(), c.eps);
        ASSERT_TRUE(r.a && r.b);
        HookScope hook;
        int st = 0;
        r.w.stack = static_cast<KV_SSI_STACK*>(kv_alloc_zero(1, sizeof(KV_SSI_STACK)));
        ASSERT_EQ(kv_ssi_get_pass(&r.w, c.eps, 0, &st), 0);
        const size_t a_solves = g_solves.size();
        ASSERT_EQ(kv_ssi_get_pass(&r.w, c.eps, 1, &st), 0);
        EXPECT_EQ(g_solves.size(), a_solves) << "the B pass solved a side pair";
        EXPECT_GT(a_solves, 0u);
        std::set<std::pair<const KV_PLY*, const KV_PLY*>> seen(g_solves.begin(), g_solves.end());
        EXPECT_EQ(seen.size(), g_solves.size()) << "a side pair solved twice";
        using PtFn = std::function<std::vector<double>(double, double)>;
        const PtFn pa =
            c.pa ? c.pa : PtFn([&](double u, double v) { return kernel_point(r.a, u, v); });
        const PtFn pb =
            c.pb ? c.pb : PtFn([&](double u, double v) { return kernel_point(r.b, u, v); });
        check_hits(r, 0, pa, pb, c.fa, c.fb);
        check_hits(r, 1, pb, pa, c.fb, c.fa);
        EXPECT_FALSE(hits_of(r.w.treeA).empty());
        EXPECT_FALSE(hits_of(r.w.treeB).empty());
        check_bypass(r, 0);
        check_bypass(r, 1);
        const Slots s = check_stack(r.w.stack);
        all.memos += s.memos, all.aonb += s.aonb, all.bona += s.bona, all.aonside += s.aonside;
        all.sideonb += s.sideonb, all.xx += s.xx, all.xxb += s.xxb;
        kv_free_ssi_stack(&r.w.stack);
        EXPECT_EQ(r.w.stack, nullptr);
        // kv_ssi_get itself gives the same hits.
        std::vector<std::vector<double>> first;
        for (const Hit& h : hits_of(r.w.treeA)) first.push_back({h.h->C[0], h.h->C[1], h.h->C[2]});
        EXPECT_EQ(kv_ssi_get(&r.w, c.eps, &st), 0);
        std::vector<std::vector<double>> again;
        for (const Hit& h : hits_of(r.w.treeA)) again.push_back({h.h->C[0], h.h->C[1], h.h->C[2]});
        EXPECT_EQ(first, again);
    }
    // Every kind of slot was filled by some real run and released above.
    EXPECT_GT(all.memos, 0);
    EXPECT_GT(all.aonb, 0);
    EXPECT_GT(all.bona, 0);
    EXPECT_GT(all.aonside, 0);
    EXPECT_GT(all.sideonb, 0);
    EXPECT_GT(all.xxb, 0);
}

// The cylinder's own straight sections (at the knots around) cross the
// plane where the closed forms say, each found by the leaf owning it.
TEST(SsiBnd, CylinderSeamLinesMeetThePlane)
{
    const Case c = cases()[1];
    StageRun r(c.a(), c.b(), c.eps);
    int st = 0;
    ASSERT_EQ(kv_ssi_get(&r.w, c.eps, &st), 0);
    const std::vector<Hit> hs = hits_of(r.w.treeA);
    int lines = 0;
    for (KV_SBX_NODE* L : leaves(r.w.treeA))
        for (int i = 0; i < 4; ++i) {
            if (!L->own[i] || !L->side[i] || L->side[i]->bez_form->m != 1) continue;
            const double* P0 = L->side[i]->bez_form->node0->Pw;
            const double x = P0[0], y = P0[1], z = 0.7 + 0.2 * x;
            if (x < -1e-9 || y < -1e-9) continue;
            ++lines;
            int found = 0;
            for (const Hit& h : hs) {
                const double E[3] = {x, y, z};
                if (h.leaf == L && h.side == i && dist(h.h->C, E) < 1e-6) ++found;
            }
            EXPECT_EQ(found, 1) << x << " " << y;
        }
    EXPECT_EQ(lines, 2);
}

// The stop from the tick: -1, the hits of the leaves done stay, and the
// trees and the cache release cleanly.
TEST(SsiBnd, TickStopKeepsTheHitsSoFar)
{
    static int calls, stop_at;
    auto tick = [](int, int) { return ++calls >= stop_at ? 1 : 0; };
    const Case c = cases()[0];
    int full = 0;
    {
        StageRun r(c.a(), c.b(), c.eps);
        int st = 0;
        calls = 0, stop_at = 1000000;
        KV_TICK_FN old = kv_set_tick_callback(tick);
        kv_ssi_get(&r.w, c.eps, &st);
        EXPECT_EQ(st, 0);
        full = calls;
        kv_set_tick_callback(old);
    }
    ASSERT_GT(full, 3);
    // Once per leaf whose patch's net box comes within tol of the other
    // net's box.
    {
        StageRun r(c.a(), c.b(), c.eps);
        auto box = [](const double* p, size_t n, double* lo, double* hi) {
            for (int k = 0; k < 3; ++k) lo[k] = 1e300, hi[k] = -1e300;
            for (size_t i = 0; i + 2 < n; i += 3)
                for (int k = 0; k < 3; ++k)
                    lo[k] = std::min(lo[k], p[i + k]), hi[k] = std::max(hi[k], p[i + k]);
        };
        const SrfData nets[2] = {wave_net(3), wall_net(3)};
        int expect = 0;
        for (int t = 0; t < 2; ++t) {
            double olo[3], ohi[3];
            box(nets[1 - t].pts.data(), nets[1 - t].pts.size(), olo, ohi);
            for (KV_SBX_NODE* L : leaves(t ? r.w.treeB : r.w.treeA)) {
                if (!L->patch) continue;
                std::vector<double> pts;
                for (KV_SNODE* row = L->patch->bez->node0; row; row = row->vnext)
                    for (KV_SNODE* n = row; n; n = n->unext)
                        pts.insert(pts.end(), n->Pw, n->Pw + 3);
                double lo[3], hi[3];
                box(pts.data(), pts.size(), lo, hi);
                bool near = true;
                for (int k = 0; k < 3; ++k)
                    near = near && lo[k] <= ohi[k] + r.tol() && olo[k] <= hi[k] + r.tol();
                expect += near;
            }
        }
        EXPECT_EQ(full, expect);
    }
    // A pass against a surface far from every leaf polls nothing and
    // stores nothing.
    {
        StageRun r(c.a(), c.b(), c.eps);
        SrfData far = wall_net(3);
        for (size_t k = 2; k < far.pts.size(); k += 3) far.pts[k] += 10;
        KV_SURFACE* keep = r.w.srfB;
        r.w.srfB = make_srf(far);
        r.w.stack = static_cast<KV_SSI_STACK*>(kv_alloc_zero(1, sizeof(KV_SSI_STACK)));
        int st = 0;
        calls = 0, stop_at = 1000000;
        KV_TICK_FN old = kv_set_tick_callback(tick);
        EXPECT_EQ(kv_ssi_get_pass(&r.w, c.eps, 0, &st), 0);
        kv_set_tick_callback(old);
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(hits_of(r.w.treeA).empty());
        EXPECT_EQ(r.w.stack->top, nullptr);
        kv_delete((KV_OB**)&r.w.srfB);
        r.w.srfB = keep;
    }
    for (int at : {1, full / 2 + 1}) {
        StageRun r(c.a(), c.b(), c.eps);
        int st = 0;
        calls = 0, stop_at = at;
        KV_TICK_FN old = kv_set_tick_callback(tick);
        EXPECT_EQ(kv_ssi_get(&r.w, c.eps, &st), -1);
        kv_set_tick_callback(old);
        EXPECT_EQ(st, -1);
        EXPECT_EQ(calls, at);
        EXPECT_EQ(hits_of(r.w.treeA).empty(), at == 1);
        kv_free_ssi_stack(&r.w.stack);
    }
}

// The cache's bookkeeping on the bicubic nets: empty side-side results are
// solved again each time and leave no entry; a side pair whose earlier
// pair left no entry gives nothing and records nothing; a found one is
// shared with the later pair and exchanged once for the B pass; an empty
// corner result is remembered only on an entry that exists.
TEST(SsiBnd, CacheRules)
{
    const Case c = cases()[3];
    StageRun r(c.a(), c.b(), c.eps);
    KV_SSI_WORK& w = r.w;
    w.stack = static_cast<KV_SSI_STACK*>(kv_alloc_zero(1, sizeof(KV_SSI_STACK)));
    HookScope hook;
    int st = 0;
    // A leaf L with partners Q before P, Q across P's side j, and an owned
    // side i of L that meets P's side j.
    KV_SBX_NODE *L = nullptr, *P = nullptr, *Q = nullptr;
    int i = -1, j = -1, qj = -1;
    for (KV_SBX_NODE* l : leaves(w.treeA))
        for (KV_SBX_PARTNER* E = l->partners; E && !L; E = E->next)
            for (int jj = 0; jj < 4 && !L; ++jj) {
                KV_SNODE* span = nullptr;
                int entry = 0;
                KV_SBX_NODE* q = nullptr;
                if (!kv_srf_span_across(w.srfB, E->leaf->span, jj, &span, &entry)) continue;
                kv_sbx_find_leaf(w.treeB, span, &q);
                bool before = false;
                for (KV_SBX_PARTNER* F = l->partners; F != E; F = F->next) before |= F->leaf == q;
                if (!before) continue;
                for (int ii = 0; ii < 4 && !L; ++ii) {
                    if (!l->own[ii]) continue;
                    // Solved on a scratch cache to see whether they meet.
                    KV_SSI_STACK* keep = w.stack;
                    w.stack = static_cast<KV_SSI_STACK*>(kv_alloc_zero(1, sizeof(KV_SSI_STACK)));
                    const bool meet =
                        kv_ssi_side_x_side(&w, c.eps, l, ii, q, entry, &st) != nullptr;
                    kv_free_ssi_stack(&w.stack);
                    w.stack = keep;
                    if (meet) L = l, P = E->leaf, Q = q, i = ii, j = jj, qj = entry;
                }
            }
    ASSERT_TRUE(L) << "no fixture pair for the earlier-pair rule";
    g_solves.clear();
    // The earlier pair has not run: nothing, and no entry made.
    EXPECT_EQ(kv_ssi_side_x_side(&w, c.eps, L, i, P, j, &st), nullptr);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(w.stack->top, nullptr);
    EXPECT_TRUE(g_solves.empty());
    // The earlier pair solves and caches; the later one gets the same ring.
    KV_CCXD* x = kv_ssi_side_x_side(&w, c.eps, L, i, Q, qj, &st);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(g_solves.size(), 1u);
    EXPECT_EQ(kv_ssi_side_x_side(&w, c.eps, L, i, P, j, &st), x);
    EXPECT_EQ(g_solves.size(), 1u);
    const double s0 = x->s, t0 = x->t;
    // The B pass: exchanged once, then the same ring again.
    KV_CCXD* y = kv_ssi_side_x_side_b(&w, P, j, L, i, &st);
    ASSERT_EQ(y, x);
    EXPECT_EQ(y->s, t0);
    EXPECT_EQ(y->t, s0);
    EXPECT_EQ(kv_ssi_side_x_side_b(&w, Q, qj, L, i, &st), y);
    EXPECT_EQ(y->s, t0);
    ASSERT_EQ(kv_ssi_memo_find(1, w.stack, w.srfA, w.srfB, L, i, KV_SSI_SIDE, P, j, KV_SSI_SIDE),
              0);
    ASSERT_NE(w.stack->cur, nullptr);
    const int ia = 2 * (i & 1) + (j & 1), ib = (i & 1) + 2 * (j & 1);
    EXPECT_EQ(w.stack->cur->xx[ia], nullptr);
    EXPECT_EQ(w.stack->cur->xxB[ib], y);
    EXPECT_EQ(w.stack->cur->done & ((64 << ia) | (1024 << ib)), (64 << ia) | (1024 << ib));
    EXPECT_EQ(g_solves.size(), 1u);
    kv_free_ssi_stack(&w.stack);

    // Two sections that stay apart: solved every time, never an entry.
    w.stack = static_cast<KV_SSI_STACK*>(kv_alloc_zero(1, sizeof(KV_SSI_STACK)));
    std::vector<KV_SBX_NODE*> la = leaves(w.treeA), lb = leaves(w.treeB);
    // No leaf across B's side may stand in A's partner list: the pair is
    // then A's own to solve.
    auto own_pair = [&](KV_SBX_NODE* a, KV_SBX_NODE* b, int jj) {
        KV_SNODE* span = nullptr;
        int entry = 0;
        KV_SBX_NODE* q = nullptr;
        if (kv_srf_span_across(w.srfB, b->span, jj, &span, &entry))
            kv_sbx_find_leaf(w.treeB, span, &q);
        for (KV_SBX_PARTNER* F = a->partners; F; F = F->next)
            if (F->leaf == q) return false;
        return true;
    };
    KV_SBX_NODE *A = nullptr, *B = nullptr;
    int ai = -1, bj = -1;
    for (KV_SBX_NODE* a : la)
        for (KV_SBX_NODE* b : lb)
            for (int ii = 0; ii < 4 && !A; ++ii)
                for (int jj = 0; jj < 4 && !A; ++jj)
                    if (a->own[ii] && a->side[ii] && b->side[jj] && own_pair(a, b, jj) &&
                        dist(a->side[ii]->bez_form->node0->Pw, b->side[jj]->bez_form->node0->Pw) >
                            1 &&
                        dist(a->corner[0], b->corner[0]) > 1)
                        A = a, B = b, ai = ii, bj = jj;
    ASSERT_TRUE(A);
    g_solves.clear();
    EXPECT_EQ(kv_ssi_side_x_side(&w, c.eps, A, ai, B, bj, &st), nullptr);
    EXPECT_EQ(kv_ssi_side_x_side(&w, c.eps, A, ai, B, bj, &st), nullptr);
    EXPECT_EQ(g_solves.size(), 2u);
    EXPECT_EQ(w.stack->top, nullptr);
    // A far corner on a patch: nothing remembered until the entry exists.
    EXPECT_EQ(kv_ssi_corner_on_patch(&w, c.eps, A, 0, B, &st), nullptr);
    EXPECT_EQ(w.stack->top, nullptr);
    ASSERT_EQ(kv_ssi_memo_find(0, w.stack, w.srfA, w.srfB, A, 0, KV_SSI_CORNER, B, 0, KV_SSI_SPAN),
              0);
    KV_SSI_MEMO* m = w.stack->cur;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->done, 0);
    EXPECT_EQ(kv_ssi_corner_on_patch(&w, c.eps, A, 0, B, &st), nullptr);
    EXPECT_EQ(m->done, 1);
    EXPECT_EQ(m->cAonB, nullptr);
    EXPECT_EQ(st, 0);
}

// Keys against geometry on two spheres (poles in u and closed in v, then
// closed in u with poles in v): two corners share a key exactly when they
// are one point, two sides of the same parity exactly when their middles
// are one point (the seam, the sides shared by neighbours and the
// collapsed sides at a pole).
TEST(SsiBnd, ElementKeys)
{
    const double C[3] = {0, 0, 0};
    int st = 0;
    KV_SURFACE* srfs[2] = {kv_srf_sphere(C, 1, &st), make_srf(sphere_data(1, C))};
    ASSERT_TRUE(srfs[0] && srfs[1]);
    EXPECT_TRUE(srfs[0]->poleu && srfs[0]->formv);
    EXPECT_TRUE(srfs[1]->polev && srfs[1]->formu);
    for (KV_SURFACE* s : srfs) {
        KV_SBX_NODE* tree = kv_sbx_build(s, nullptr, 0);
        ASSERT_NE(tree, nullptr);
        auto key = [&](KV_SBX_NODE* L, int idx, int kind) {
            const double *k0, *k1;
            kv_ssi_elem_keys(s, L, idx, kind, &k0, &k1);
            return std::make_pair(k0, k1);
        };
        auto corner = [&](KV_SBX_NODE* L, int a) {
            return srf_point(s, a == 1 || a == 2 ? *L->span->unext->u : *L->span->u,
                             a >= 2 ? *L->span->vnext->v : *L->span->v);
        };
        auto middle = [&](KV_SBX_NODE* L, int a) {
            const KV_SNODE* n = L->span;
            const double t = (a & 1) ? 0.5 * (*n->v + *n->vnext->v) : 0.5 * (*n->u + *n->unext->u);
            double uv[2];
            kv_srf_side_uv(n, a, t, uv);
            return srf_point(s, uv[0], uv[1]);
        };
        const std::vector<KV_SBX_NODE*> ls = leaves(tree);
        int shared_corners = 0, shared_sides = 0;
        for (KV_SBX_NODE* L : ls)
            for (KV_SBX_NODE* M : ls)
                for (int a = 0; a < 4; ++a)
                    for (int b = 0; b < 4; ++b) {
                        SCOPED_TRACE(testing::Message()
                                     << L->iu0 << "," << L->iv0 << ":" << a << " " << M->iu0 << ","
                                     << M->iv0 << ":" << b);
                        const bool ck = key(L, a, KV_SSI_CORNER) == key(M, b, KV_SSI_CORNER);
                        const auto p = corner(L, a), q = corner(M, b);
                        EXPECT_EQ(ck, dist(p.data(), q.data()) < 1e-9);
                        shared_corners += ck && L != M;
                        if ((a & 1) != (b & 1)) continue;
                        const bool sk = key(L, a, KV_SSI_SIDE) == key(M, b, KV_SSI_SIDE);
                        const auto m = middle(L, a), n = middle(M, b);
                        EXPECT_EQ(sk, dist(m.data(), n.data()) < 1e-9);
                        shared_sides += sk && L != M;
                    }
        EXPECT_GT(shared_corners, 0);
        EXPECT_GT(shared_sides, 0);
        kv_sbx_free(&tree);
        kv_delete((KV_OB**)&s);
    }
}

// A curved section of the wave (its v = 0 edge over the second u span)
// against a straight knot line of a vertical grid placed through a point
// of that edge: the side-side ring holds that point alone, and the B pass
// sees it with the two curves exchanged.
TEST(SsiBnd, SideCrossingAtAKnownPoint)
{
    const SrfData wa = wave_net(3);
    const std::vector<double> Pc = srf_sum(wa, 1.3, 0, 1, 1, 0, 0);
    SrfData g;
    g.nu = g.nv = 2;
    g.ku = {-1, 0.5, 1};
    g.kv = {Pc[2] - 1, Pc[2], Pc[2] + 1};
    for (double z : g.kv)
        for (double y : g.ku) g.pts.insert(g.pts.end(), {Pc[0], y, z});
    StageRun r(make_srf(wa), make_srf(g), 1e-3);
    KV_SSI_WORK& w = r.w;
    w.stack = static_cast<KV_SSI_STACK*>(kv_alloc_zero(1, sizeof(KV_SSI_STACK)));
    auto leaf = [](KV_SBX_NODE* tree, int iu, int iv) {
        for (KV_SBX_NODE* L : leaves(tree))
            if (L->iu0 == iu && L->iv0 == iv) return L;
        return (KV_SBX_NODE*)nullptr;
    };
    KV_SBX_NODE* L = leaf(w.treeA, 1, 0);
    KV_SBX_NODE* P = leaf(w.treeB, 0, 0);
    ASSERT_TRUE(L && P && L->own[0] && P->side[2]);
    int st = 0;
    KV_CCXD* x = kv_ssi_side_x_side(&w, r.eps, L, 0, P, 2, &st);
    EXPECT_EQ(st, 0);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->next, x);
    EXPECT_NEAR(x->s, 1.3, 1e-9);
    EXPECT_NEAR(x->t, 0.0, 1e-9);
    EXPECT_LT(dist(x->A, Pc.data()), 1e-9);
    EXPECT_LT(dist(x->B, Pc.data()), 1e-9);
    KV_CCXD* y = kv_ssi_side_x_side_b(&w, P, 2, L, 0, &st);
    ASSERT_EQ(y, x);
    EXPECT_NEAR(y->s, 0.0, 1e-9);
    EXPECT_NEAR(y->t, 1.3, 1e-9);
}

// A plane whose corner lies on the cylinder's seam: the corner is a hit of
// the plane's two sections from it on both cylinder leaves beside the
// seam, each with (u, v) inside that leaf's span.
TEST(SsiBnd, CornerOnTheSeam)
{
    const double A0[3] = {0, 0, 0}, A1[3] = {0, 0, 2};
    int st = 0;
    KV_SURFACE* cyl = kv_srf_cylinder(A0, A1, 1, &st);
    ASSERT_NE(cyl, nullptr);
    ASSERT_GT(cyl->formv, 0);
    const std::vector<double> S0 = srf_point(cyl, *cyl->node0->u, *cyl->node0->v);
    const double x0 = S0[0], y0 = S0[1];
    const double P0[3] = {x0, y0, 0.9};
    const double P1[3] = {x0 - 2.5 * x0, y0 - 2.5 * y0, 1.4};
    const double P2[3] = {x0 + 1.5 * (-y0 - 0.5 * x0), y0 + 1.5 * (x0 - 0.5 * y0), 1.3};
    StageRun r(cyl, kv_srf_plane_3pt(P0, P1, P2), 1e-3);
    ASSERT_TRUE(r.b);
    ASSERT_EQ(kv_ssi_get(&r.w, r.eps, &st), 0);
    std::vector<KV_SBX_NODE*> lb = leaves(r.w.treeB);
    ASSERT_EQ(lb.size(), 1u);
    int beside = 0;
    for (KV_SBX_PARTNER* E = lb[0]->partners; E; E = E->next) {
        const KV_SNODE* s = E->leaf->span;
        if (*s->v != *cyl->node0->v && *s->vnext->v != *cyl->noden->v) continue;
        ++beside;
        for (int i : {0, 3}) {
            int found = 0;
            for (KV_CSXD* h : ring(E->hits[i]))
                if (dist(h->C, P0) < 1e-6) {
                    ++found;
                    EXPECT_GE(h->uv[1], *s->v - 1e-9);
                    EXPECT_LE(h->uv[1], *s->vnext->v + 1e-9);
                }
            EXPECT_EQ(found, 1) << "side " << i << " v " << *s->v;
        }
    }
    EXPECT_EQ(beside, 2);
}

}  // namespace ssi_bnd_test
