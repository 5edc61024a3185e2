// The resolution stage of the marching surface-surface intersection: the
// whole marching pipeline on two crossing bicubics, the depth budgets, the
// depth limit and the interrupt.
// Truths: the test's own tensor-product sums of both nets, and the sign of
// the wall's side function (the wall's x depends on u only and its z on v
// only, so a point's wall parameters come from two monotone 1-D solves).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/numeric/kv_tick.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_ssi_cnor.h"
#include "kv/intersect/ssi/kv_ssi_exbi.h"
#include "kv/intersect/ssi/kv_ssi_pseg.h"
#include "kv/intersect/ssi/kv_ssi_ring.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_ssi_resolve.h"
#include "kv/intersect/ssi/kv_ssi_util.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace ssi_resolve_test {

using namespace kvtest;

namespace {

using P3 = std::array<double, 3>;

P3 at(const SrfData& d, double u, double v)
{
    const std::vector<double> p = srf_sum(d, u, v, 1, 1, 0, 0);
    return P3{p[0], p[1], p[2]};
}

double dist(const P3& a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The whole marching pipeline up to resolution on two nets: seeds, the
// boundary stage, common normals, patch sides, then the resolution.  The
// surfaces and the result's rings belong to it.
struct Pipeline {
    SrfData da, db;
    KV_SSI_WORK w{};
    KV_XSS_HEADER res{};
    int32_t counter = 1;
    int status = 0;
    Pipeline(const SrfData& a, const SrfData& b) : Pipeline(a, make_srf(a), b, make_srf(b)) {}
    Pipeline(const SrfData& a, KV_SURFACE* sa, const SrfData& b, KV_SURFACE* sb) : da(a), db(b)
    {
        EXPECT_EQ(seed_ssi_work(&w, sa, sb, 1e-3), 0);
        res.srfA = w.srfA;
        res.srfB = w.srfB;
        kv_ssi_cnor(&w, &res, w.eps, &counter, &status);
        EXPECT_EQ(status, 0);
        kv_ssi_exbi(&w, w.eps, &counter, &status);
        EXPECT_EQ(status, 0);
    }
    void resolve() { kv_ssi_resolve(&w, &res, w.eps, &counter, &status); }
    std::vector<KV_XSS_PSEG*> psegs() { return ring(res.pseg0); }
    ~Pipeline()
    {
        kv_free_xss_pseg_list(&res.pseg0);
        kv_free_xss_refpt_list(&res.refpt0);
        KV_SURFACE* a = w.srfA;
        KV_SURFACE* b = w.srfB;
        kv_free_ssi_work(&w);
        del(a);
        del(b);
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;
};

// The parameter in [0, n] where the monotone coordinate c of the net runs
// through x along u (dir 0, at v = 0) or v (dir 1, at u = 0), by regula
// falsi (Illinois); -1 outside.
double solve_1d(const SrfData& d, int dir, int c, double x)
{
    auto f = [&](double t) { return (dir == 0 ? at(d, t, 0)[c] : at(d, 0, t)[c]) - x; };
    double lo = 0, hi = dir == 0 ? d.nu : d.nv;
    double flo = f(lo), fhi = f(hi);
    if (flo > 0 || fhi < 0) return -1;
    int last = 0;
    for (int k = 0; k < 100 && hi - lo > 1e-13; ++k) {
        const double t = (lo * fhi - hi * flo) / (fhi - flo);
        const double ft = f(t);
        if (ft == 0) return t;
        if (ft < 0) {
            lo = t;
            flo = ft;
            if (last == -1) fhi *= 0.5;
            last = -1;
        } else {
            hi = t;
            fhi = ft;
            if (last == 1) flo *= 0.5;
            last = 1;
        }
    }
    return 0.5 * (lo + hi);
}

// The side of the wall a point lies on: sign of y minus the wall's y at
// the point's x and z; 0 beyond the wall's extent.
int wall_side(const SrfData& wall, const P3& q)
{
    const double u = solve_1d(wall, 0, 0, q[0]);
    const double v = solve_1d(wall, 1, 2, q[2]);
    if (u < 0 || v < 0) return 0;
    return q[1] > at(wall, u, v)[1] ? 1 : -1;
}

double chord(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Distance from q to the segment a-b.
double seg_dist(const P3& q, const double* a, const double* b)
{
    double ab[3], aq[3], t = 0, l2 = 0;
    for (int k = 0; k < 3; ++k) {
        ab[k] = b[k] - a[k];
        aq[k] = q[k] - a[k];
        t += ab[k] * aq[k];
        l2 += ab[k] * ab[k];
    }
    t = l2 > 0 ? std::fmin(1, std::fmax(0, t / l2)) : 0;
    const double p[3] = {a[0] + t * ab[0], a[1] + t * ab[1], a[2] + t * ab[2]};
    return dist(q, p);
}

// The distance from x to the nearest chord between consecutive trace
// points of the psegs, and that distance over the chord's length (a
// chord's sag is a small part of its length).
void nearest_chord(const P3& x, const std::vector<KV_XSS_PSEG*>& psegs, double* best, double* ratio)
{
    *best = 1e9;
    *ratio = 0;
    for (KV_XSS_PSEG* s : psegs) {
        const std::vector<KV_SSI_TPT*> pts = ring(s->first);
        for (size_t j = 0; j + 1 < pts.size(); ++j) {
            const double d = seg_dist(x, pts[j]->P, pts[j + 1]->P);
            if (d >= *best) continue;
            *best = d;
            *ratio = d / std::fmax(1e-9, chord(pts[j]->P, pts[j + 1]->P));
        }
    }
}

TEST(SsiResolve, CrossingBicubicsTracedOnBothSurfaces)
{
    Pipeline run(wave_net(4), wall_net(4));
    run.resolve();
    ASSERT_EQ(run.status, 0);
    const std::vector<KV_XSS_PSEG*> psegs = run.psegs();
    // One open curve crosses the nets (one run of sign changes below): the
    // leaf pairs' pieces are joined into one pseg.
    ASSERT_EQ(psegs.size(), 1u);
    // Every trace point lies on both surfaces.
    int points = 0;
    double worst = 0;
    for (KV_XSS_PSEG* s : psegs)
        for (KV_SSI_TPT* p : ring(s->first)) {
            ++points;
            worst = std::fmax(worst, dist(at(run.da, p->sideA.uv[0], p->sideA.uv[1]), p->P));
            worst = std::fmax(worst, dist(at(run.db, p->sideB.uv[0], p->sideB.uv[1]), p->P));
        }
    EXPECT_GT(points, 2 * static_cast<int>(psegs.size()) - 1);
    EXPECT_LT(worst, 1e-5);
    // Every sign change of the wall's side along the wave's iso-lines (33
    // lines each way, 160 steps, the crossing by bisection) lies near a
    // chord of the traced points.
    int crossings = 0;
    double far = 0, worst_ratio = 0;
    for (int dir = 0; dir < 2; ++dir)
        for (int i = 0; i <= 32; ++i) {
            const double c = 0.125 * i;
            auto point = [&](double t) { return dir == 0 ? at(run.da, c, t) : at(run.da, t, c); };
            int prev = wall_side(run.db, point(0));
            for (int k = 1; k <= 160; ++k) {
                double lo = 0.025 * (k - 1), hi = 0.025 * k;
                const int side = wall_side(run.db, point(hi));
                if (side && prev && side != prev) {
                    for (int it = 0; it < 40; ++it) {
                        const double mid = 0.5 * (lo + hi);
                        (wall_side(run.db, point(mid)) == prev ? lo : hi) = mid;
                    }
                    const P3 x = point(0.5 * (lo + hi));
                    double best = 0, ratio = 0;
                    nearest_chord(x, psegs, &best, &ratio);
                    far = std::fmax(far, best);
                    worst_ratio = std::fmax(worst_ratio, ratio);
                    ++crossings;
                }
                if (side) prev = side;
            }
        }
    EXPECT_GT(crossings, 30);
    EXPECT_LT(far, 0.05);
    EXPECT_LT(worst_ratio, 0.1);
}

// A bump of one bicubic span through the plane z = c below its top: a loop
// inside the one leaf pair, with no point on any side, found only by
// splitting through the separated common normal at the top.  Truth: the
// sign of the bump's own sum's height against c along its iso-lines.
TEST(SsiResolve, LoopThroughASeparatedCommonNormal)
{
    const SrfData bump = greville_bicubic(1, 1, [](double x, double y, int, int) {
        return P3{x, y, -0.3 * ((x - 0.5) * (x - 0.5) + (y - 0.5) * (y - 0.5))};
    });
    for (double c : {-0.06, -0.08}) {
        const double P0[3] = {-1, -1, c}, P1[3] = {2, -1, c}, P2[3] = {-1, 2, c};
        Pipeline run(bump, make_srf(bump), SrfData{}, kv_srf_plane_3pt(P0, P1, P2));
        run.resolve();
        ASSERT_EQ(run.status, 0);
        const std::vector<KV_XSS_PSEG*> psegs = run.psegs();
        ASSERT_FALSE(psegs.empty()) << c;
        double worst = 0;
        for (KV_XSS_PSEG* s : psegs)
            for (KV_SSI_TPT* p : ring(s->first)) {
                worst = std::fmax(worst, dist(at(bump, p->sideA.uv[0], p->sideA.uv[1]), p->P));
                worst = std::fmax(worst, std::fabs(p->P[2] - c));
            }
        EXPECT_LT(worst, 1e-5) << c;
        int crossings = 0;
        double worst_ratio = 0;
        for (int dir = 0; dir < 2; ++dir)
            for (int i = 1; i < 40; ++i) {
                const double k = 0.025 * i;
                auto point = [&](double t) { return dir == 0 ? at(bump, k, t) : at(bump, t, k); };
                auto side = [&](double t) { return point(t)[2] > c ? 1 : -1; };
                for (int j = 1; j <= 100; ++j) {
                    double lo = 0.01 * (j - 1), hi = 0.01 * j;
                    const int prev = side(lo);
                    if (side(hi) == prev) continue;
                    for (int it = 0; it < 40; ++it) {
                        const double mid = 0.5 * (lo + hi);
                        (side(mid) == prev ? lo : hi) = mid;
                    }
                    const P3 x = point(0.5 * (lo + hi));
                    double best = 0, ratio = 0;
                    nearest_chord(x, psegs, &best, &ratio);
                    worst_ratio = std::fmax(worst_ratio, ratio);
                    ++crossings;
                }
            }
        // Trace points only where split lines cross the loop: a chord may
        // span a quarter of it, whose sag is (1 - cos 45) / (2 sin 45) =
        // 0.207 of its length; a missing arc leaves a crossing half a
        // chord or more away.
        EXPECT_GT(crossings, 20) << c;
        EXPECT_LT(worst_ratio, 0.22) << c;
        // One closed pseg: it ends at the vertex it starts from.
        ASSERT_EQ(psegs.size(), 1u) << c;
        EXPECT_EQ(psegs[0]->first->V_id, psegs[0]->last->V_id) << c;
        EXPECT_LT(chord(psegs[0]->first->P, psegs[0]->last->P), 1e-9) << c;
    }
}

// The cylinder is rational around only.
TEST(SsiResolve, DepthBudgets)
{
    SrfData bic = wave_net(2);
    SrfData sph = sphere_data(1, std::array<double, 3>{0, 0, 0}.data());
    KV_SURFACE* cubic = make_srf(bic);
    KV_SURFACE* rational = make_srf(sph);
    KV_SURFACE* prc = make_srf(bic);
    ASSERT_TRUE(cubic && rational && prc);
    ASSERT_NE(attach_srf_prc(prc, nullptr), nullptr);
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 1};
    int st = 0;
    KV_SURFACE* cyl = kv_srf_cylinder(P, Q, 1, &st);
    ASSERT_NE(cyl, nullptr);
    const double R[3] = {1, 0, 0};
    KV_SURFACE* plane = kv_srf_plane_3pt(P, R, Q);
    ASSERT_NE(plane, nullptr);
    struct Row {
        KV_SURFACE* a;
        KV_SURFACE* b;
        int budget;
    } rows[] = {{cubic, cubic, 6},       {rational, cubic, 7}, {cubic, rational, 7},
                {rational, rational, 5}, {prc, cubic, 10},     {cubic, prc, 10},
                {prc, rational, 11},     {plane, plane, 2},    {cyl, plane, 5},
                {plane, cyl, 5}};
    for (const Row& r : rows) EXPECT_EQ(kv_ssi_resolve_budget(r.a, r.b), r.budget);
    del(cubic);
    del(rational);
    del(prc);
    del(cyl);
    del(plane);
}

// Past the budget, or past 16 levels whatever the budget, a sub-pair
// answers 6 and leaves its ring alone.
TEST(SsiResolve, DepthLimit)
{
    Pipeline run(wave_net(4), wall_net(4));
    KV_SSI_PAIR_NODE* pair = nullptr;
    for (KV_SSI_PATCH_NODE* g : ring(run.w.patches))
        for (KV_SSI_PAIR_NODE* p : ring(g->pairs))
            if (!pair && p->pts) pair = p;
    ASSERT_NE(pair, nullptr);
    const int before = kv_ring_count(pair->pts);
    KV_SSI_SUBPATCH A, B;
    kv_ssi_subpatch_init(&A, run.w.srfA, nullptr);
    kv_ssi_subpatch_init(&B, run.w.srfB, nullptr);
    struct Row {
        int depth, budget, code;
    } rows[] = {{6, 6, 6}, {16, 40, 6}, {15, 15, 6}};
    for (const Row& r : rows) {
        int code = -5;
        kv_ssi_resolve_pair(r.depth, r.budget, &run.w, &run.res, &A, &B, &pair->pts, 1e-3,
                            &pair->cnpts, &run.res.pseg0, pair, &run.counter, &code, &run.status);
        EXPECT_EQ(code, r.code);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(kv_ring_count(pair->pts), before);
        EXPECT_EQ(run.res.pseg0, nullptr);
    }
}

// A pair whose five points lie closer together than any split can part (an
// entry, an exit 2e-6 ahead of it along the curve, three interior copies of
// the entry) refuses every leaf solver and every split: its points become
// loose points, and the entry and exit are linked into a pseg of their own.
TEST(SsiResolve, UnsplittablePairIsLinked)
{
    Pipeline run(wave_net(1), wall_net(1));
    KV_SSI_PAIR_NODE* pair = nullptr;
    for (KV_SSI_PATCH_NODE* g : ring(run.w.patches))
        for (KV_SSI_PAIR_NODE* p : ring(g->pairs))
            if (!pair && kv_ring_count(p->pts) == 2) pair = p;
    ASSERT_NE(pair, nullptr);
    KV_SSI_TPT* E = pair->pts;
    if (kv_ssi_code_sign(E) != -1) E = E->next;
    ASSERT_EQ(kv_ssi_code_sign(E), -1);
    KV_SSI_TPT* X = E->next;
    kv_ring_unlink(X, &pair->pts);
    kv_free_ssi_pt_ring(&X);
    double len = 0;
    for (double t : E->T) len += t * t;
    len = std::sqrt(len);
    KV_SSI_TPT* F = kv_ssi_tpt_dup(E);
    ASSERT_NE(F, nullptr);
    F->type = 1;
    F->V_id = 9001;
    const double h = 2e-6;
    for (int k = 0; k < 3; ++k) F->P[k] += h * E->T[k] / len;
    for (int k = 0; k < 2; ++k) {
        F->sideA.uv[k] += h * E->sideA.duv[k];
        F->sideB.uv[k] += h * E->sideB.duv[k];
    }
    kv_ring_add_node(F, &pair->pts);
    for (int i = 0; i < 3; ++i) {
        KV_SSI_TPT* c = kv_ssi_tpt_dup(E);
        ASSERT_NE(c, nullptr);
        c->type = 0;
        c->V_id = 9002 + i;
        kv_ring_add_node(c, &pair->pts);
    }
    const int32_t entry = E->V_id;
    run.resolve();
    ASSERT_EQ(run.status, 0);
    int linked = 0;
    for (KV_XSS_PSEG* s : run.psegs())
        if (s->first->V_id == entry && s->last->V_id == 9001 && kv_ring_count(s->first) == 2)
            ++linked;
    EXPECT_EQ(linked, 1);
    EXPECT_EQ(pair->pts, nullptr);
}

// The first leaf pair of the run whose ring holds an entry and an exit,
// with root sub-patches on both leaves' Bezier forms (borrowed: the
// destructor gives them back).
struct LeafPair {
    KV_SSI_PAIR_NODE* pair = nullptr;
    KV_SSI_SUBPATCH A{}, B{};
    explicit LeafPair(KV_SSI_WORK& w)
    {
        for (KV_SBX_NODE* L = kv_sbx_first_leaf(w.treeA); L && !pair; L = kv_sbx_next_leaf(L))
            for (KV_SBX_PARTNER* E = L->partners; E && !pair; E = E->next) {
                KV_SSI_PAIR_NODE* p = nullptr;
                if (kv_ssi_pair(&w, L->span, E->leaf->span, &p) != 0 || kv_ring_count(p->pts) != 2)
                    continue;
                pair = p;
                kv_ssi_subpatch_init(&A, w.srfA, L->span);
                kv_ssi_subpatch_init(&B, w.srfB, E->leaf->span);
                A.bez = kv_bisp_get_bez_hom(L->patch);
                B.bez = kv_bisp_get_bez_hom(E->leaf->patch);
                kv_srf_set_box(A.bez);
                kv_srf_set_box(B.bez);
            }
    }
    ~LeafPair()
    {
        A.bez = B.bez = nullptr;
        kv_ssi_subpatch_free(&A);
        kv_ssi_subpatch_free(&B);
    }
    LeafPair(const LeafPair&) = delete;
    LeafPair& operator=(const LeafPair&) = delete;
};

// The last level of the budget still runs the leaf solver; halves past the
// budget answer 6, and their points (split-line points included) become
// pool points without owner while the pair answers 1.
TEST(SsiResolve, SubPairsAtAndBeyondTheBudget)
{
    // The last level of the budget, and level 16 under a larger budget.
    for (const std::array<int, 2>& row : {std::array<int, 2>{5, 6}, std::array<int, 2>{15, 40}}) {
        Pipeline run(wave_net(2), wall_net(2));
        LeafPair lp(run.w);
        ASSERT_NE(lp.pair, nullptr);
        int code = -5;
        kv_ssi_resolve_pair(row[0], row[1], &run.w, &run.res, &lp.A, &lp.B, &lp.pair->pts, 1e-3,
                            &lp.pair->cnpts, &run.res.pseg0, lp.pair, &run.counter, &code,
                            &run.status);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(code, 0) << row[0];
        EXPECT_EQ(lp.pair->pts, nullptr);
        ASSERT_EQ(run.psegs().size(), 1u);
        EXPECT_EQ(kv_ring_count(run.res.pseg0->first), 2);
    }
    Pipeline run(wave_net(2), wall_net(2));
    LeafPair lp(run.w);
    ASSERT_NE(lp.pair, nullptr);
    // Three interior points between the entry and the exit: five points
    // refuse every leaf solver.
    KV_SSI_TPT* E = lp.pair->pts;
    KV_SSI_TPT* X = E->next;
    for (int i = 1; i <= 3; ++i) {
        KV_SSI_TPT* c = kv_ssi_tpt_dup(E);
        ASSERT_NE(c, nullptr);
        const double f = 0.25 * i;
        c->type = 0;
        c->V_id = 9000 + i;
        for (int k = 0; k < 3; ++k) c->P[k] += f * (X->P[k] - E->P[k]);
        for (int k = 0; k < 2; ++k) {
            c->sideA.uv[k] += f * (X->sideA.uv[k] - E->sideA.uv[k]);
            c->sideB.uv[k] += f * (X->sideB.uv[k] - E->sideB.uv[k]);
        }
        kv_ring_add_node(c, &lp.pair->pts);
    }
    const int pooled = kv_ring_count(run.w.pts);
    int code = -5;
    kv_ssi_resolve_pair(0, 1, &run.w, &run.res, &lp.A, &lp.B, &lp.pair->pts, 1e-3, &lp.pair->cnpts,
                        &run.res.pseg0, lp.pair, &run.counter, &code, &run.status);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(lp.pair->pts, nullptr);
    EXPECT_EQ(run.res.pseg0, nullptr);
    std::vector<int32_t> ids;
    for (KV_SSI_TPT* p : ring(run.w.pts)) {
        EXPECT_EQ(p->owner, nullptr);
        ids.push_back(p->V_id);
    }
    EXPECT_GE(static_cast<int>(ids.size()), pooled + 5);
    for (int32_t id : {E->V_id, X->V_id, 9001, 9002, 9003})
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
}

int g_ticks = 0;
int g_stop_at = 0;
int stop_hook(int, int)
{
    return ++g_ticks >= g_stop_at;
}

// The tick is polled once per leaf pair; asked to stop at pair k the stage
// answers -1 at once, keeping the psegs already made and linking nothing.
TEST(SsiResolve, TickStop)
{
    int pairs = 0;
    {
        Pipeline run(wave_net(4), wall_net(4));
        g_ticks = 0;
        g_stop_at = 1 << 30;
        KV_TICK_FN old = kv_set_tick_callback(stop_hook);
        run.resolve();
        kv_set_tick_callback(old);
        ASSERT_EQ(run.status, 0);
        pairs = g_ticks;
    }
    ASSERT_GT(pairs, 3);
    for (int k : {1, pairs / 2, pairs}) {
        Pipeline run(wave_net(4), wall_net(4));
        g_ticks = 0;
        g_stop_at = k;
        KV_TICK_FN old = kv_set_tick_callback(stop_hook);
        run.resolve();
        kv_set_tick_callback(old);
        EXPECT_EQ(run.status, -1);
        EXPECT_EQ(g_ticks, k);
        // Stopped before the first pair nothing is traced; at the last pair
        // the earlier pairs' psegs stay.
        EXPECT_EQ(run.psegs().empty(), k == 1);
    }
}

}  // namespace

}  // namespace ssi_resolve_test
