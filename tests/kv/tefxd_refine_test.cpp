// Refinement, snapping and fusion of trimmed-edge/face records and the
// boundary stage: records of an edge crossing a cylinder and of a half
// circle touching a plane, started 1e-4 off, refine to the closed-form
// points; the own p-curve parameter of an edge whose p-curve runs in step
// or shifted along itself; snapping at the start by the reversal rules and
// onto a boundary edge's end; the fusion table; coincident records and
// hits; an edge lying on a face's plane crossing its boundary; an edge
// along the boundary; rings of one and two through every walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/face/kv_te_meet.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/intersect/face/kv_tefxd_refine.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_access.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"
#include "te_face_fixtures.h"

namespace tefxd_refine_test {

namespace {

double dist3(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

std::vector<KV_TEFXD*> recs_of(KV_TEFXD* ring)
{
    std::vector<KV_TEFXD*> v;
    KV_TEFXD* r = ring;
    while (r && v.size() < 1000) {
        v.push_back(r);
        r = r->next;
        if (r == ring) break;
    }
    return v;
}

int hit_count(KV_TEFXD* r)
{
    int n = 0;
    KV_TEFXD_HIT* h = r->hits;
    while (h) {
        ++n;
        h = h->next;
        if (h == r->hits) break;
    }
    return n;
}

// A record with one hit on face at uv.
KV_TEFXD* rec(KV_TEFXD* ring, KV_FACE* face, const double* pt, double t, const double* uv,
              int side0 = 100, int side1 = 100, KV_TEDGE* bte = nullptr, double bte_t = 1e11, int id = 0)
{
    const int tan[2] = {11111, 11111}, side[2] = {side0, side1};
    KV_TEFXD_HIT* h = kv_bld_tefxd_hit(nullptr, face, uv, tan, side, bte, bte_t);
    KV_TEFXD* r = kv_bld_tefxd(ring, id, pt, nullptr, t, 1e11, 1e11, kv_tefxd_bte_unset(), h);
    h->dist = 0;
    return r;
}

struct Group {
    KV_TEFXD_GROUP g{};
    explicit Group(KV_TEDGE* te)
    {
        g.next = g.prev = &g;
        g.te = te;
    }
    ~Group() { kv_free_tefxd_ring(&g.recs); }
    void add(KV_TEFXD* r)
    {
        if (!g.recs) g.recs = r;
    }
};

// A face on the surface bounded by its natural boundary.
KV_FACE* face_on(KV_SURFACE* s)
{
    return kvtest::natural_face(s, 1);
}

KV_SURFACE* quad(double x0, double y0, double z0, double x1, double y1, double z1, double x2,
                 double y2, double z2, double x3, double y3, double z3)
{
    const double P00[3] = {x0, y0, z0}, P10[3] = {x1, y1, z1}, P11[3] = {x2, y2, z2},
                 P01[3] = {x3, y3, z3};
    return kv_srf_bilinear_4pt(P00, P10, P11, P01);
}

// The half cylinder's edge along the half circle at z = 0.
KV_TEDGE* bottom_edge(KV_FACE* f)
{
    for (KV_TEDGE* e : kvtest::edges_of(f->ob)) {
        KV_OB* c = kv_te_edge(e);
        if (!c) continue;
        double dom[2], P[3];
        kv_domain(c, dom);
        kv_eval_crv_pt(0.5 * (dom[0] + dom[1]), c, P);
        if (std::fabs(P[2]) < 1e-12 && std::fabs(P[1] - 2) < 1e-9) return e;
    }
    return nullptr;
}

// t of the 3-D curve nearest P by dense samples and golden sections.
double nearest_t(KV_OB* c, const double* P)
{
    double dom[2];
    kv_domain(c, dom);
    auto f = [&](double t) {
        double X[3];
        kv_eval_crv_pt(t, c, X);
        return dist3(X, P);
    };
    int best = 0;
    for (int i = 1; i <= 4000; ++i)
        if (f(dom[0] + (dom[1] - dom[0]) * i / 4000) < f(dom[0] + (dom[1] - dom[0]) * best / 4000)) best = i;
    double lo = dom[0] + (dom[1] - dom[0]) * std::max(0, best - 1) / 4000;
    double hi = dom[0] + (dom[1] - dom[0]) * std::min(4000, best + 1) / 4000;
    for (int k = 0; k < 200; ++k) {
        const double a = hi - 0.618 * (hi - lo), b = lo + 0.618 * (hi - lo);
        (f(a) < f(b) ? hi : lo) = f(a) < f(b) ? b : a;
    }
    return 0.5 * (lo + hi);
}

}  // namespace

TEST(TefxdRefine, RecordsStartedOffRefineToTheClosedFormPoints)
{
    kv_init();
    KV_SHELL* sh = kvtest::cyl_pair_shell(0);
    KV_TEDGE* line = kvtest::twinned_edge(sh);  // x = 2, y = 0, z in [0, 3]
    KV_TEDGE* half = bottom_edge(sh->face0);    // radius 2 at z = 0
    ASSERT_TRUE(line && half);
    // The 3-D curves are off by more than the tolerance: the p-curves hold.
    kvtest::set_tols(line, 1e-3, 0, 0);
    half->e_tol = 1e-3;
    ASSERT_NE(kv_te_tol_class(line), 1);
    ASSERT_NE(kv_te_tol_class(half), 1);
    int st = 0;
    // A cylinder about the x axis through z = 1.5 of radius 1: the line
    // crosses it at z = 0.5 and 2.5, along its normal.
    const double ax0[3] = {-5, 0, 1.5}, ax1[3] = {5, 0, 1.5};
    KV_FACE* cyl = face_on(kv_srf_cylinder(ax0, ax1, 1, &st));
    // The plane y = 2 touching the half circle at (0, 2, 0).
    KV_FACE* pln = face_on(quad(-3, 2, -1, 3, 2, -1, 3, 2, 1, -3, 2, 1));
    struct Case {
        const char* name;
        KV_TEDGE* te;
        KV_FACE* face;
        double want[3];
        double tol;
    };
    const Case cases[] = {
        {"line crossing the cylinder low", line, cyl, {2, 0, 0.5}, 1e-9},
        {"line crossing the cylinder high", line, cyl, {2, 0, 2.5}, 1e-9},
        // Both searches count at a touch; the one nearer the record's point
        // wins, the closest-point one creeping the last 1e-8 or so.
        {"half circle touching the plane", half, pln, {0, 2, 0}, 1e-7},
    };
    for (const Case& c : cases) {
        KV_OB* E = kv_te_edge(c.te);
        const double t_true = nearest_t(E, c.want);
        Group G(c.te);
        // Started 1e-4 off along the edge and on the surface.
        // A touching point is read as one where the edge runs tangent only
        // within 1e-6 rad, so its start is off in (u, v) alone.
        const double t0 = t_true + (c.face == cyl ? 1e-4 : 1e-8);
        double P0[3], uv[2];
        kv_eval_crv_pt(t0, E, P0);
        const double off[3] = {c.want[0] + 1e-4, c.want[1] - 1e-4, c.want[2] + 1e-4};
        int e = 0;
        kv_srf_closest_pt(c.face->srf, off, uv, &e);
        G.add(rec(nullptr, c.face, P0, t0, uv));
        int state = 9, err = 9;
        kv_tefxd_refine(c.te, &G.g, &state, &err);
        EXPECT_EQ(state, 0) << c.name;
        EXPECT_EQ(err, 0) << c.name;
        KV_TEFXD* r = G.g.recs;
        EXPECT_LT(dist3(r->pt, c.want), c.tol) << c.name;
        EXPECT_NEAR(r->t, t_true, 1e-8) << c.name;
        double S[3];
        kv_eval_srf_pt(r->hits->uv[0], r->hits->uv[1], c.face->srf, S);
        EXPECT_LT(dist3(S, c.want), c.tol) << c.name;
        // With an owner: (u, v) on the own face through the p-curve, the
        // meeting classes, te_end and bte cleared.
        KV_FACE* own = kv_te_face(c.te);
        kv_eval_srf_pt(r->uv[0], r->uv[1], own->srf, S);
        EXPECT_LT(dist3(S, c.want), std::max(c.tol, 1e-8)) << c.name;
        double Q[2];
        kv_eval_crv_pt2(r->t_pe, (KV_OB*)c.te->pedge, Q);
        EXPECT_NEAR(Q[0], r->uv[0], 1e-9) << c.name;
        EXPECT_NEAR(Q[1], r->uv[1], 1e-9) << c.name;
        EXPECT_EQ(r->te_end, nullptr);
        EXPECT_EQ(r->hits->bte, nullptr);
        // Crossing faces meet at class 0; the plane y = 2 touches the
        // cylinder the half circle lies on: tangent (+-1).
        if (c.face == cyl) {
            EXPECT_EQ(r->hits->tan_own, 0) << c.name;
        } else {
            EXPECT_EQ(std::abs(r->hits->tan_own), 1) << c.name;
        }
        if (c.te->twin) {
            kv_eval_srf_pt(r->uv_twin[0], r->uv_twin[1], kv_te_face(c.te->twin)->srf, S);
            EXPECT_LT(dist3(S, c.want), std::max(c.tol, 1e-8)) << c.name;
        }
    }
    // At the touch, with the record's point the touching point itself, the
    // touching search's exact answer is the nearer one and wins.
    {
        KV_OB* E = kv_te_edge(half);
        const double want[3] = {0, 2, 0};
        const double t_true = nearest_t(E, want);
        Group G(half);
        const double off[3] = {1e-4, 2, 1e-4};
        double uv[2];
        int e = 0;
        kv_srf_closest_pt(pln->srf, off, uv, &e);
        KV_TEFXD* r = rec(nullptr, pln, want, t_true + 1e-8, uv);
        G.add(r);
        int state = 0, err = 0;
        kv_tefxd_refine(half, &G.g, &state, &err);
        EXPECT_LT(dist3(r->pt, want), 1e-10);
    }
    kvtest::del(cyl);
    kvtest::del(pln);
    kvtest::del(sh);
}

TEST(TefxdRefine, ALooseEdgeKeepsItsPointAndGetsNoParameters)
{
    kv_init();
    const double a[3] = {0, 0, -1}, b[3] = {0, 0, 1};
    KV_CURVE* c = kv_crv_line_t(0, 1, a, b, 3);
    kv_obj_box((KV_OB*)c);
    KV_TEDGE* te = kv_bld_tedge(nullptr, nullptr, nullptr, (KV_OB*)c, 0, 0, -1, 1, nullptr, 0, nullptr);
    KV_FACE* f = face_on(kvtest::plane_srf(-2, 2, -2, 2));
    Group G(te);
    const double P[3] = {1e-5, 0, 0}, uv[2] = {1e-5, 0};
    G.add(rec(nullptr, f, P, 0.5, uv));
    int state = 0, err = 0;
    kv_tefxd_refine(te, &G.g, &state, &err);
    KV_TEFXD* r = G.g.recs;
    EXPECT_EQ(r->pt[0], 1e-5);
    EXPECT_EQ(r->t, 0.5);
    EXPECT_EQ(r->uv[0], 1e11);
    EXPECT_EQ(r->t_pe, 1e11);
    EXPECT_EQ(r->hits->tan_own, 11111);
    EXPECT_EQ(r->hits->tan_twin, 11111);
    EXPECT_EQ(r->hits->bte, nullptr);
    kvtest::del(f);
    kvtest::del(te);
}

// The p-curve parameter of a refined record is the one whose surface point
// is the record's point: where the p-curve runs in step with the 3-D curve
// that is the 3-D parameter, where it runs shifted by s along itself it is
// the 3-D parameter minus s.
TEST(TefxdRefine, TheOwnParameterFollowsAShiftedPcurve)
{
    kv_init();
    const double shifts[] = {0, 1e-5, -0.25};
    for (double shift : shifts) {
        KV_FACE* f = face_on(kvtest::plane_srf(-2, 2, -2, 2));
        KV_TEDGE* te = nullptr;
        for (KV_TEDGE* e : kvtest::edges_of(f->ob)) {
            double P[3], d[2];
            KV_OB* c = kv_te_edge(e);
            if (!c || kv_domain(c, d) != 0) continue;
            kv_eval_crv_pt(0.5 * (d[0] + d[1]), c, P);
            if (std::fabs(P[1] + 2) < 1e-12) te = e;
        }
        ASSERT_TRUE(te && te->pedge) << shift;
        // The p-curve moved along itself: uv(s) is the old uv(s + shift).
        double pd[2], a[2], b[2];
        kv_domain((KV_OB*)te->pedge, pd);
        kv_eval_crv_pt2(pd[0], (KV_OB*)te->pedge, a);
        kv_eval_crv_pt2(pd[1], (KV_OB*)te->pedge, b);
        const double k = shift / (pd[1] - pd[0]);
        const double a2[2] = {a[0] + k * (b[0] - a[0]), a[1] + k * (b[1] - a[1])};
        const double b2[2] = {b[0] + k * (b[0] - a[0]), b[1] + k * (b[1] - a[1])};
        KV_OB* old = (KV_OB*)te->pedge;
        kv_delete(&old);
        te->pedge = kv_crv_line_t(pd[0], pd[1], a2, b2, 2);
        // The plane x = 0.3 crosses the edge at (0.3, -2, 0).
        KV_FACE* cut = face_on(quad(0.3, -3, -1, 0.3, 3, -1, 0.3, 3, 1, 0.3, -3, 1));
        const double want[3] = {0.3, -2, 0};
        KV_OB* E = kv_te_edge(te);
        const double t = nearest_t(E, want);
        double uv[2];
        int e = 0;
        kv_srf_closest_pt(cut->srf, want, uv, &e);
        Group G(te);
        G.add(rec(nullptr, cut, want, t, uv));
        int state = 0, err = 0;
        kv_tefxd_refine(te, &G.g, &state, &err);
        EXPECT_EQ(err, 0) << shift;
        KV_TEFXD* r = G.g.recs;
        const double tp = te->revedge ? -r->t : r->t;
        EXPECT_NEAR(r->t_pe, tp - shift, 1e-12) << shift;
        double S[3];
        kv_eval_srf_pt(r->uv[0], r->uv[1], f->srf, S);
        EXPECT_LT(dist3(S, want), 1e-12) << shift;
        kvtest::del(cut);
        kvtest::del(f);
    }
}

TEST(TefxdSnap, PointsNearTheEndsMoveOntoThemByTheReversalRules)
{
    kv_init();
    KV_SHELL* sh = kvtest::cyl_pair_shell(0);
    KV_TEDGE* te = kvtest::twinned_edge(sh);
    ASSERT_NE(te, nullptr);
    KV_OB* E = kv_te_edge(te);
    double dom[2], A[3], B[3];
    kv_domain(E, dom);
    kv_eval_crv_pt(dom[0], E, A);
    kv_eval_crv_pt(dom[1], E, B);
    const int saved = te->revedge;
    for (int rev : {0, 1}) {
        te->revedge = rev;
        Group G(te);
        const double uv[2] = {0, 0}, uv2[2] = {1, 0.5}, uv3[2] = {1.9, 0.9};
        const double nearA[3] = {A[0] + 4e-7, A[1], A[2] + 3e-8};
        const double mid[3] = {2, 0, 1.5};
        const double nearB[3] = {B[0], B[1] + 5e-7, B[2]};
        G.add(rec(nullptr, sh->face0, nearA, dom[0] + 5e-8, uv));
        rec(G.g.recs, sh->face0, mid, 0.5 * (dom[0] + dom[1]), uv2);
        // 2e-7 from the end: beyond the snapping reach.
        rec(G.g.recs, sh->face0, nearB, dom[1] - 2e-7, uv3);
        kv_tefxd_snap_ends(&G.g, te);
        const auto r = recs_of(G.g.recs);
        ASSERT_EQ(r.size(), 3u);
        EXPECT_EQ(r[0]->t, dom[0]);
        EXPECT_EQ(dist3(r[0]->pt, A), 0);
        EXPECT_EQ(r[0]->t_pe, rev ? -dom[0] : dom[0]) << rev;
        EXPECT_EQ(r[0]->t_pe_twin, rev ? dom[0] : -dom[0]) << rev;
        EXPECT_EQ(r[1]->t_pe, 1e11);
        EXPECT_EQ(r[2]->t, dom[1] - 2e-7);
        EXPECT_EQ(r[2]->pt[1], B[1] + 5e-7);
    }
    te->revedge = saved;
    // A hit on a boundary edge moves onto that edge's end.
    {
        const double p0[2] = {5, -1}, p1[2] = {5, 1};
        KV_TEDGE* bte = kvtest::line_edge(p0, p1, nullptr);
        KV_FACE* f = face_on(kvtest::plane_srf(-10, 10, -10, 10));
        const double a[3] = {0, 1, 0}, b[3] = {10, 1, 0};
        KV_CURVE* c = kv_crv_line_t(0, 1, a, b, 3);
        kv_obj_box((KV_OB*)c);
        KV_TEDGE* loose = kv_bld_tedge(nullptr, nullptr, nullptr, (KV_OB*)c, 0, 0, -1, 1, nullptr, 0, nullptr);
        Group G(loose);
        const double P[3] = {5, 1 - 3e-7, 0}, uv[2] = {5, 1};
        G.add(rec(nullptr, f, P, 0.5, uv, 100, 100, bte, 1 - 4e-8));
        kv_tefxd_snap_ends(&G.g, loose);
        EXPECT_EQ(G.g.recs->hits->bte_t, 1);
        EXPECT_EQ(G.g.recs->pt[1], 1);
        EXPECT_EQ(G.g.recs->t, 0.5);
        kvtest::del(loose);
        kvtest::del(bte);
        kvtest::del(f);
    }
    kvtest::del(sh);
}

TEST(TefxdSnap, FusionByTheTableOfWhatLiesOnTheCurveAndOnAnEdge)
{
    kv_init();
    KV_SHELL* sh = kvtest::cyl_pair_shell(0);
    KV_TEDGE* te = kvtest::twinned_edge(sh);  // x = 2, y = 0
    KV_TEDGE* some = bottom_edge(sh->face0);
    // Offsets off the curve along y: 0.3e-6 lies on it (squared distance
    // below 1e-12), 1.1e-6 and 1.2e-6 off it; any two agree within 1e-6.
    struct Case {
        double yc, yn;
        bool bc, bn;
        bool drop_c;
    };
    const Case cases[] = {
        {0, 0.3e-6, false, true, true},      // both on, n on an edge
        {0, 0.3e-6, true, false, false},     // both on, c on an edge
        {0.3e-6, 0, false, false, true},     // both on, alike: n nearer
        {0, 0.3e-6, true, true, false},      // both on, alike: c nearer
        {0.3e-6, 1.1e-6, false, true, false},  // c on, n off
        {1.1e-6, 0.3e-6, true, false, true},   // c off, n on
        {1.1e-6, 1.2e-6, false, true, false},  // both off, n on an edge: n goes
        {1.1e-6, 1.2e-6, true, false, true},   // both off, c on an edge: c goes
        {1.2e-6, 1.1e-6, false, false, true},  // both off, alike: n nearer
    };
    const double z = 1.5;
    KV_OB* E = kv_te_edge(te);
    const double Pm[3] = {2, 0, z};
    const double t = nearest_t(E, Pm);
    int k = 0;
    for (const Case& c : cases) {
        Group G(te);
        const double Pc[3] = {2, c.yc, z}, Pn[3] = {2, c.yn, z}, uv[2] = {0, 0.5};
        G.add(rec(nullptr, sh->face0, Pc, t, uv, 1, 2, c.bc ? some : nullptr, 0.2));
        rec(G.g.recs, sh->face0, Pn, t + 1e-9, uv, 2, -1, c.bn ? some : nullptr, 0.2);
        kv_tefxd_snap_ends(&G.g, te);
        const auto r = recs_of(G.g.recs);
        ASSERT_EQ(r.size(), 1u) << k;
        EXPECT_EQ(r[0]->pt[1], c.drop_c ? c.yn : c.yc) << k;
        // The kept one carries both outer codes.
        EXPECT_EQ(r[0]->hits->side0, 1) << k;
        EXPECT_EQ(r[0]->hits->side1, -1) << k;
        ++k;
    }
    // One point at parameters 1e-5 apart, and one parameter at points 2e-6
    // apart: neither pair is fused.
    {
        Group G(te);
        const double P[3] = {2, 0, z}, Q[3] = {2, 2e-6, z}, uv[2] = {0, 0.5};
        G.add(rec(nullptr, sh->face0, P, t, uv));
        rec(G.g.recs, sh->face0, P, t + 1e-5, uv);
        rec(G.g.recs, sh->face0, Q, t + 1e-5, uv);
        kv_tefxd_snap_ends(&G.g, te);
        EXPECT_EQ(recs_of(G.g.recs).size(), 3u);
    }
    // First hits a fifth of the surface's domain apart in u: both stay.
    {
        Group G(te);
        const double P[3] = {2, 0, z}, uv0[2] = {0, 0.5}, uv1[2] = {1.5, 0.5};
        G.add(rec(nullptr, sh->face0, P, t, uv0));
        rec(G.g.recs, sh->face0, P, t, uv1);
        kv_tefxd_snap_ends(&G.g, te);
        EXPECT_EQ(recs_of(G.g.recs).size(), 2u);
    }
    // On a face whose domain does not start at 0 (u, v in [-10, 10]): one
    // point, fused.
    {
        KV_FACE* pf = face_on(kvtest::plane_srf(-10, 10, -10, 10));
        Group G(te);
        const double P[3] = {2, 0, z}, uv[2] = {2, 0};
        G.add(rec(nullptr, pf, P, t, uv, 1, 2));
        rec(G.g.recs, pf, P, t, uv, 2, -1);
        kv_tefxd_snap_ends(&G.g, te);
        EXPECT_EQ(recs_of(G.g.recs).size(), 1u);
        kvtest::del(pf);
    }
    // Rings of one and three at one point: one walk, nothing paired with
    // itself.
    for (int n : {1, 3}) {
        Group G(te);
        const double P[3] = {2, 0, z}, uv[2] = {0, 0.5};
        G.add(rec(nullptr, sh->face0, P, t, uv, 1, 1));
        for (int i = 1; i < n; ++i) rec(G.g.recs, sh->face0, P, t, uv, 3, 3);
        kv_tefxd_snap_ends(&G.g, te);
        EXPECT_EQ(recs_of(G.g.recs).size(), 1u) << n;
    }
    kvtest::del(sh);
}

TEST(TefxdMerge, CoincidentRecordsAndHitsFuse)
{
    kv_init();
    KV_FACE* f = face_on(kvtest::plane_srf(-10, 10, -10, 10));
    const double p0[2] = {0, 0}, p1[2] = {0, 4};
    KV_TEDGE* bte = kvtest::line_edge(p0, p1, nullptr);
    const double a[3] = {-2, 1, 0}, b[3] = {2, 1, 0};
    KV_CURVE* c = kv_crv_line_t(0, 1, a, b, 3);
    kv_obj_box((KV_OB*)c);
    KV_TEDGE* te = kv_bld_tedge(nullptr, nullptr, nullptr, (KV_OB*)c, 0, 0, -1, 1, nullptr, 0, nullptr);
    {
        // The successor sits on its boundary edge's end: c takes its point
        // and parameters, both hits stay with c, the larger id.
        Group G(te);
        const double P[3] = {0, 1, 0}, Pn[3] = {0, 1 + 5e-7, 0}, uv[2] = {0, 1}, uvn[2] = {0, 1.0000005};
        G.add(rec(nullptr, f, P, 0.5, uv, 1, 1, bte, 0.25, -1));
        KV_TEFXD* n = rec(G.g.recs, f, Pn, 0.5 + 1e-8, uvn, 3, 3, bte, 1, 2);
        n->t_pe = 7;
        kv_tefxd_merge_coincident(&G.g);
        const auto r = recs_of(G.g.recs);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0]->id, 2);
        EXPECT_EQ(r[0]->t, 0.5 + 1e-8);
        EXPECT_EQ(r[0]->t_pe, 7);
        EXPECT_EQ(r[0]->pt[1], 1 + 5e-7);
        EXPECT_EQ(hit_count(r[0]), 2);
        // The two hits lie within 1e-6 in (u, v): one stays, its side codes
        // 3 taken over (4 and 3 win over others), with the boundary edge.
        kv_tefxd_merge_hits(&G.g);
        EXPECT_EQ(hit_count(r[0]), 1);
        EXPECT_EQ(r[0]->hits->side0, 3);
        EXPECT_EQ(r[0]->hits->bte, bte);
    }
    {
        // Hit codes: 4 is kept and brings its edge; 100 takes anything.
        Group G(te);
        const double P[3] = {0, 1, 0}, uv[2] = {0, 1};
        G.add(rec(nullptr, f, P, 0.5, uv, 100, 4, nullptr, 1e11));
        const int tan[2] = {0, 0}, side[2] = {4, -1};
        kv_bld_tefxd_hit(G.g.recs->hits, f, uv, tan, side, bte, 0.25);
        kv_tefxd_merge_hits(&G.g);
        KV_TEFXD_HIT* h = G.g.recs->hits;
        EXPECT_EQ(hit_count(G.g.recs), 1);
        EXPECT_EQ(h->side0, 4);
        EXPECT_EQ(h->side1, 4);
        EXPECT_EQ(h->bte, bte);
        EXPECT_EQ(h->bte_t, 0.25);
    }
    {
        // 2e-6 apart across the plane (in z): too far to fuse.
        Group G(te);
        const double P[3] = {0, 1, 0}, Pz[3] = {0, 1, 2e-6}, uv[2] = {0, 1};
        G.add(rec(nullptr, f, P, 0.5, uv));
        rec(G.g.recs, f, Pz, 0.5, uv);
        kv_tefxd_merge_coincident(&G.g);
        EXPECT_EQ(recs_of(G.g.recs).size(), 2u);
    }
    {
        // Rings of one and two apart: nothing fused.
        Group G(te);
        const double P[3] = {0, 1, 0}, Q[3] = {1, 1, 0}, uv[2] = {0, 1};
        G.add(rec(nullptr, f, P, 0.5, uv));
        kv_tefxd_merge_coincident(&G.g);
        EXPECT_EQ(recs_of(G.g.recs).size(), 1u);
        rec(G.g.recs, f, Q, 0.75, uv);
        kv_tefxd_merge_coincident(&G.g);
        EXPECT_EQ(recs_of(G.g.recs).size(), 2u);
    }
    kvtest::del(te);
    kvtest::del(bte);
    kvtest::del(f);
}

TEST(TefxdBndStage, AnEdgeOnTheSurfaceCrossingTheBoundary)
{
    kv_init();
    // Face a's bottom edge runs from (-3, 1) to (2, 1) in the plane of face
    // b (the square [0, 4]^2): it enters b across b's left edge at (0, 1).
    KV_SHELL* sh = kvtest::plane_pair_shell({-3, 1, 2, 1, 2, 3, -3, 3}, {0, 0, 4, 0, 4, 4, 0, 4});
    KV_FACE* fa = sh->face0;
    KV_FACE* fb = fa->next;
    KV_TEDGE* E = kvtest::edges_of(fa->ob)[0];
    KV_TEDGE* left = kvtest::edges_of(fb->ob)[3];
    Group G(E);
    // The curve-surface records of an edge on the surface: its two ends.
    const double P0[3] = {-3, 1, 0}, P1[3] = {2, 1, 0}, uv0[2] = {-3, 1}, uv1[2] = {2, 1};
    G.add(rec(nullptr, fb, P0, 0, uv0, 100, 3, nullptr, 1e11, -1));
    rec(G.g.recs, fb, P1, 1, uv1, 3, 100, nullptr, 1e11, 1);
    int state = 9, err = 9;
    kv_tefxd_bnd_stage(E, fb, &G.g, kv_tol_dist, &state, &err);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(err, 0);
    const auto r = recs_of(G.g.recs);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0]->t, 0);
    EXPECT_NEAR(r[1]->t, 0.6, 1e-12);
    EXPECT_EQ(r[2]->t, 1);
    // The crossing carries the boundary edge; outside the face nothing.
    EXPECT_EQ(r[1]->hits->bte, left);
    EXPECT_EQ(r[0]->hits->side0, 0);
    EXPECT_EQ(r[0]->hits->side1, 0);
    EXPECT_EQ(r[1]->hits->side0, 0);
    EXPECT_EQ(r[1]->hits->side1, 3);
    EXPECT_EQ(r[2]->hits->side0, 3);
    EXPECT_EQ(r[2]->hits->side1, 0);
    kvtest::del(sh);
}

TEST(TefxdBndStage, MergingBoundaryRecords)
{
    kv_init();
    KV_FACE* f = face_on(kvtest::plane_srf(-10, 10, -10, 10));
    const double p0[2] = {0, 0}, p1[2] = {0, 4};
    KV_TEDGE* bte = kvtest::line_edge(p0, p1, nullptr);
    const double a[3] = {-2, 1, 0}, b[3] = {2, 1, 0};
    KV_CURVE* c = kv_crv_line_t(0, 1, a, b, 3);
    kv_obj_box((KV_OB*)c);
    KV_TEDGE* te = kv_bld_tedge(nullptr, nullptr, nullptr, (KV_OB*)c, 0, 0, -1, 1, nullptr, 0, nullptr);
    const double P[3] = {0, 1, 0}, uv[2] = {0, 1}, Q[3] = {1, 1, 0}, uvq[2] = {1, 1};
    {
        // Along the boundary throughout: the one 4/4 record replaces all.
        Group G(te), B(te);
        G.add(rec(nullptr, f, P, 0.5, uv));
        rec(G.g.recs, f, Q, 0.75, uvq);
        B.add(rec(nullptr, f, P, 0.5, uv, 4, 4, bte, 0.25));
        KV_TEFXD* along = B.g.recs;
        int state = 0, err = 0;
        kv_tefxd_merge_bnd(&B.g, &G.g, kv_tol_dist, &state, &err);
        ASSERT_EQ(recs_of(G.g.recs).size(), 1u);
        EXPECT_EQ(G.g.recs, along);
        EXPECT_EQ(B.g.recs, nullptr);
    }
    {
        // Matched at one t and (u, v): the boundary hit replaces the
        // record's hit, taking its side codes; the id ends at 1.
        Group G(te), B(te);
        G.add(rec(nullptr, f, P, 0.5, uv, -1, 1, nullptr, 1e11, 0));
        rec(G.g.recs, f, Q, 0.75, uvq, 1, -1);
        B.add(rec(nullptr, f, P, 0.5, uv, 100, 100, bte, 0.25));
        KV_TEFXD_HIT* v = B.g.recs->hits;
        int state = 0, err = 0;
        kv_tefxd_merge_bnd(&B.g, &G.g, kv_tol_dist, &state, &err);
        const auto r = recs_of(G.g.recs);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0]->hits, v);
        EXPECT_EQ(r[0]->id, 1);
        EXPECT_EQ(v->side0, -1);
        EXPECT_EQ(v->side1, 1);
        EXPECT_EQ(v->bte, bte);
        EXPECT_EQ(B.g.recs, nullptr);
    }
    {
        // The matching hit is a record's second one.
        Group G(te), B(te);
        const double far[2] = {5, 5};
        G.add(rec(nullptr, f, P, 0.5, far, 1, 1));
        const int tan[2] = {11111, 11111}, side[2] = {-1, 1};
        KV_TEFXD_HIT* w = kv_bld_tefxd_hit(G.g.recs->hits, f, uv, tan, side, nullptr, 1e11);
        B.add(rec(nullptr, f, P, 0.5, uv, 100, 100, bte, 0.25));
        KV_TEFXD_HIT* v = B.g.recs->hits;
        int state = 0, err = 0;
        kv_tefxd_merge_bnd(&B.g, &G.g, kv_tol_dist, &state, &err);
        ASSERT_EQ(recs_of(G.g.recs).size(), 1u);
        EXPECT_EQ(hit_count(G.g.recs), 2);
        EXPECT_EQ(G.g.recs->hits->next, v);
        EXPECT_EQ(v->side0, -1);
        (void)w;
    }
    {
        // Unmatched boundary records go in by t; a smaller t comes first.
        Group G(te), B(te);
        const double R[3] = {-1, 1, 0}, uvr[2] = {-1, 1};
        G.add(rec(nullptr, f, Q, 0.75, uvq, 1, -1));
        B.add(rec(nullptr, f, R, 0.25, uvr, 100, 100, bte, 0.1));
        int state = 0, err = 0;
        kv_tefxd_merge_bnd(&B.g, &G.g, kv_tol_dist, &state, &err);
        const auto r = recs_of(G.g.recs);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0]->t, 0.25);
        EXPECT_EQ(r[1]->t, 0.75);
    }
    {
        // Two records at one point a little apart in t: the one on a
        // boundary edge stays, taking the other's start code.
        Group G(te), B(te);
        G.add(rec(nullptr, f, P, 0.5, uv, -1, 1));
        B.add(rec(nullptr, f, P, 0.55, uv, 100, 100, bte, 0.25));
        B.g.recs->hits->uv[1] = 1.5;  // beyond the (u, v) match
        int state = 0, err = 0;
        kv_tefxd_merge_bnd(&B.g, &G.g, kv_tol_dist, &state, &err);
        const auto r = recs_of(G.g.recs);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0]->t, 0.55);
        EXPECT_EQ(r[0]->hits->bte, bte);
        EXPECT_EQ(r[0]->hits->side0, -1);
    }
    {
        // No group records: the boundary ring becomes the group's.
        Group G(te), B(te);
        B.add(rec(nullptr, f, P, 0.5, uv, 100, 100, bte, 0.25));
        int state = 0, err = 0;
        kv_tefxd_merge_bnd(&B.g, &G.g, kv_tol_dist, &state, &err);
        EXPECT_EQ(recs_of(G.g.recs).size(), 1u);
        EXPECT_EQ(B.g.recs, nullptr);
    }
    kvtest::del(te);
    kvtest::del(bte);
    kvtest::del(f);
}

}  // namespace tefxd_refine_test
