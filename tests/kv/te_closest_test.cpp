// Nearest points on trimmed edges from random starts (long and short lines,
// circles, cubics) against dense sampling, points beyond an end, and the
// nearest point of a p-curve's surface image on a cylinder; the root search
// on a curve keeps the curve's cursors.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/locate/kv_te_closest.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_curve_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"
#include "te_face_fixtures.h"

namespace te_closest_test {

namespace {

KV_TEDGE* loose_edge(KV_OB* c)
{
    kv_obj_box(c);
    return kv_bld_tedge(nullptr, nullptr, nullptr, c, 0, 0, -1, 1, nullptr, 0, nullptr);
}

double d3(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

struct Shape {
    const char* name;
    std::function<KV_OB*()> make;
    double size;  // for the offsets of the test points
};

}  // namespace

TEST(TePtClosest, RandomStartsReachTheSampledNearestPointWithinTenPasses)
{
    kv_init();
    const double o[3] = {0, 0, 0}, x100[3] = {100, 30, -20}, x1cm[3] = {0.01, 0, 0};
    const double Z[3] = {0, 0, 1}, X[3] = {1, 0, 0};
    std::vector<Shape> shapes = {
        {"100-unit line", [&] { return (KV_OB*)kv_crv_line_t(0, 1, o, x100, 3); }, 100},
        {"1 cm line", [&] { return (KV_OB*)kv_crv_line_t(0, 1, o, x1cm, 3); }, 0.01},
        {"arc of radius 5", [&] { return (KV_OB*)kv_bs_arc(o, Z, 5, X, 0, 4.5, 3); }, 5},
        {"arc of radius 0.02", [&] { return (KV_OB*)kv_bs_arc(o, Z, 0.02, X, 0.3, 2.5, 3); }, 0.02},
        {"cubic",
         [] {
             return (KV_OB*)kvtest::make_spline(3, 3, {0, 0, 0, 1, 2, 2, 2},
                                                {0, 0, 0, 1, 2, 0.5, 2, -1, 1, 3, 0, 0, 4, 1, -0.5});
         },
         4},
    };
    std::mt19937 rng(6151);
    std::uniform_real_distribution<double> unit(0, 1), sym(-1, 1);
    for (const Shape& s : shapes) {
        KV_OB* c = s.make();
        ASSERT_NE(c, nullptr) << s.name;
        KV_TEDGE* te = loose_edge(c);
        double dom[2];
        kv_domain(c, dom);
        const int N = 20000;
        std::vector<std::array<double, 3>> samp(N + 1);
        for (int i = 0; i <= N; ++i) kv_eval_crv_pt(dom[0] + (dom[1] - dom[0]) * i / N, c, samp[i].data());
        for (int k = 0; k < 40; ++k) {
            // A point off a random curve point, and a start a little away.
            const double tp = dom[0] + unit(rng) * (dom[1] - dom[0]);
            double Q[3], P[3];
            kv_eval_crv_pt(tp, c, Q);
            for (int i = 0; i < 3; ++i) P[i] = Q[i] + 0.05 * s.size * sym(rng);
            double t = std::clamp(tp + 0.1 * (dom[1] - dom[0]) * sym(rng), dom[0], dom[1]);
            double E[3] = {0, 0, 0};
            int err = 0;
            const int r = kv_te_pt_closest(P, te, 10, dom, &t, E, &err);
            EXPECT_EQ(err, 0);
            int best = 0;
            for (int i = 1; i <= N; ++i)
                if (d3(samp[i].data(), P) < d3(samp[best].data(), P)) best = i;
            const double dbest = d3(samp[best].data(), P);
            EXPECT_EQ(r, 1) << s.name << " k " << k;
            // No worse than the best sample, and beside it.
            EXPECT_LE(d3(E, P), dbest + 1e-12 * s.size) << s.name << " k " << k;
            EXPECT_LT(std::fabs(t - (dom[0] + (dom[1] - dom[0]) * best / N)), 2.0 * (dom[1] - dom[0]) / N)
                << s.name << " k " << k;
            double X2[3];
            kv_eval_crv_pt(t, c, X2);
            EXPECT_LT(d3(X2, E), 1e-12 * s.size);
        }
        // A point beyond the end: t settles on that end.
        double Pend[3], T[3];
        kv_eval_crv_pt_tan(dom[1], c, Pend, T);
        for (int i = 0; i < 3; ++i) Pend[i] += 0.3 * s.size * T[i];
        double t = 0.5 * (dom[0] + dom[1]), E[3];
        int err = 0;
        EXPECT_EQ(kv_te_pt_closest(Pend, te, 10, dom, &t, E, &err), 1) << s.name;
        EXPECT_EQ(t, dom[1]) << s.name;
        kvtest::del(te);
    }
}

TEST(TePcrvClosest, TheNearestPointOfTheCylindersBottomEdge)
{
    kv_init();
    KV_FACE* f = kvtest::natural_face(kvtest::half_cylinder_srf(), 1);
    ASSERT_NE(f, nullptr);
    // The edge along v = 0: the half circle of radius 2 at z = 0.
    KV_TEDGE* bottom = nullptr;
    for (KV_TEDGE* e : kvtest::edges_of(f->ob)) {
        double Q[2];
        kv_eval_crv_pt2(0.5, (KV_OB*)e->pedge, Q);
        if (std::fabs(Q[1]) < 1e-12 && Q[0] > 0 && Q[0] < 2) bottom = e;
    }
    ASSERT_NE(bottom, nullptr);
    for (double ang : {0.3, 1.2, 2.9}) {
        const double P[3] = {3 * std::cos(ang), 3 * std::sin(ang), 0.7};
        double t = 1.0, uv[2];
        ASSERT_EQ(kv_te_pcrv_closest(P, bottom, &t, uv, 1), 1) << ang;
        double S[3];
        kv_eval_srf_pt(uv[0], uv[1], f->srf, S);
        EXPECT_NEAR(S[0], 2 * std::cos(ang), 1e-9);
        EXPECT_NEAR(S[1], 2 * std::sin(ang), 1e-9);
        EXPECT_NEAR(S[2], 0, 1e-12);
        double Q[2];
        kv_eval_crv_pt2(t, (KV_OB*)bottom->pedge, Q);
        EXPECT_NEAR(Q[0], uv[0], 1e-12);
    }
    kvtest::del(f);
}

TEST(CrvFindRoot, RootsAcrossMembersAndTheCursorsKept)
{
    kv_init();
    // A curve of three straight members along x over [0, 3]; f(t) = 2.2 - t
    // (a Newton correction towards x = 2.2).
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {2, 0, 0}, d[3] = {3, 0, 0};
    KV_CURVE* crv = kv_crv_line_t(0, 1, a, b, 3);
    KV_CURVE* m2 = kv_crv_line_t(1, 2, b, c, 3);
    KV_CURVE* m3 = kv_crv_line_t(2, 3, c, d, 3);
    crv = kv_crv_append(crv, m2);
    crv = kv_crv_append(crv, m3);
    ASSERT_NE(crv, nullptr);
    auto f = [](double t, void* data) { return *static_cast<double*>(data) - t; };
    for (double target : {2.2, 0.7, 2.0}) {
        for (double start : {0.1, 1.5, 2.9}) {
            crv->bs = crv->bs0->next;
            KV_NODE* node = crv->bs->node;
            double t = start;
            const int r = kv_crv_find_root(&t, f, 1e-12, &target, crv, 0);
            // Without steps only the span of t and its neighbours are searched.
            const bool near = std::fabs(std::floor(start) - std::floor(target)) <= 1 || target == 2.0;
            if (near) {
                EXPECT_EQ(r, 1) << target << " from " << start;
                EXPECT_NEAR(t, target, 1e-10);
            }
            EXPECT_EQ(crv->bs, crv->bs0->next);
            EXPECT_EQ(crv->bs->node, node);
            // Steps reach it from anywhere.
            t = start;
            EXPECT_EQ(kv_crv_find_root(&t, f, 1e-12, &target, crv, 1), 1);
            EXPECT_NEAR(t, target, 1e-10);
        }
    }
    // Already a root: t does not move.
    double target = 1.25, t = 1.25 + 1e-13;
    EXPECT_EQ(kv_crv_find_root(&t, f, 1e-12, &target, crv, 0), 1);
    EXPECT_EQ(t, 1.25 + 1e-13);
    kvtest::del(m2);
    kvtest::del(m3);
    kvtest::del(crv);
}

}  // namespace te_closest_test
