// The tolerant point-in-face test against independent distances: polygonal
// planar faces (signed distance to the edges in closed form) and a trimmed
// bicubic (distance to dense samples of its edges), random points
// classified with every wrong answer counted; the points at +-tol / 2 and
// +-2 tol, on an edge, the equidistant tie, the seam of a cylinder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "kv/construct/face/kv_topo_bld.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/face/kv_te_meet.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/topology/kv_act_fac_pt.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"
#include "te_face_fixtures.h"

namespace act_fac_pt_test {

namespace {

// A face of the plane (u, v, 0) bounded by polygons (the first outer, the
// others holes, each given in its loop direction).
KV_FACE* polygon_face(const std::vector<std::vector<double>>& loops)
{
    KV_FACE* f =
        kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(-10, 10, -10, 10), 0, 0, nullptr);
    for (size_t i = 0; i < loops.size(); ++i) kvtest::polygon_bnd(loops[i], i ? 1 : 0, f);
    kv_update_box((KV_OB*)f);
    return f;
}

double seg_dist(const double* p, const double* a, const double* b)
{
    const double ex = b[0] - a[0], ey = b[1] - a[1];
    double s = ((p[0] - a[0]) * ex + (p[1] - a[1]) * ey) / (ex * ex + ey * ey);
    s = std::clamp(s, 0.0, 1.0);
    return std::hypot(p[0] - a[0] - s * ex, p[1] - a[1] - s * ey);
}

// Even-odd containment over all loops.
bool inside_polys(const std::vector<std::vector<double>>& loops, const double* p)
{
    bool in = false;
    for (const auto& L : loops) {
        const size_t n = L.size() / 2;
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            const double* a = &L[2 * i];
            const double* b = &L[2 * j];
            if ((a[1] > p[1]) != (b[1] > p[1]) &&
                p[0] < (b[0] - a[0]) * (p[1] - a[1]) / (b[1] - a[1]) + a[0])
                in = !in;
        }
    }
    return in;
}

double signed_poly(const std::vector<std::vector<double>>& loops, const double* p)
{
    double d = 1e300;
    for (const auto& L : loops) {
        const size_t n = L.size() / 2;
        for (size_t i = 0; i < n; ++i) d = std::min(d, seg_dist(p, &L[2 * i], &L[2 * ((i + 1) % n)]));
    }
    return inside_polys(loops, p) ? d : -d;
}

// The codes that a true signed distance d allows with tolerance tol; a
// point within 1e-9 of a threshold may take either side.
bool code_fits(int code, double d, double tol, double reach)
{
    auto band = [&](double x) {
        if (x > reach) return 3;
        if (x > tol) return 2;
        if (x >= 0) return 1;
        if (x >= -tol) return -1;
        if (x >= -reach) return -2;
        return -3;
    };
    auto same = [&](int want) {
        // Beyond the reach either the distance or the exact test decides.
        if (want == 3 || want == 2) return code == 2 || code == 3;
        if (want == -3 || want == -2) return code == -2 || code == -3;
        return code == want;
    };
    return same(band(d)) || same(band(d + 1e-9)) || same(band(d - 1e-9));
}

struct Tally {
    int points = 0, wrong = 0;
};

}  // namespace

TEST(ActFacPt, PolygonalFacesAgreeWithTheClosedFormDistance)
{
    kv_init();
    const std::vector<std::vector<std::vector<double>>> shapes = {
        {{0, 0, 4, 0, 4, 3, 0, 3}},
        {{0, 0, 4, 0, 4, 2, 2, 2, 2, 4, 0, 4}},  // L, with a reflex corner
        {{-3, -3, 3, -3, 3, 3, -3, 3}, {-1, -1, -1, 1, 1, 1, 1, -1}},  // a hole
        {{0, 0, 5, 1, 3, 2, 5, 4, 0, 3}},  // a notch
    };
    std::mt19937 rng(7136);
    std::uniform_real_distribution<double> U(-4, 6), off(-2, 2), unit(0, 1);
    for (double tol : {1e-3, 0.05}) {
        Tally t;
        for (const auto& loops : shapes) {
            KV_FACE* f = polygon_face(loops);
            const double reach = tol + 1e-6;
            for (int k = 0; k < 600; ++k) {
                double p[2];
                if (k % 2) {
                    p[0] = U(rng), p[1] = U(rng);
                } else {
                    // Near a random edge: at a random multiple of tol across it.
                    const auto& L = loops[rng() % loops.size()];
                    const size_t n = L.size() / 2, i = rng() % n;
                    const double* a = &L[2 * i];
                    const double* b = &L[2 * ((i + 1) % n)];
                    const double s = unit(rng), len = std::hypot(b[0] - a[0], b[1] - a[1]);
                    const double nx = -(b[1] - a[1]) / len, ny = (b[0] - a[0]) / len;
                    const double h = off(rng) * tol;
                    p[0] = a[0] + s * (b[0] - a[0]) + h * nx;
                    p[1] = a[1] + s * (b[1] - a[1]) + h * ny;
                }
                const double d = signed_poly(loops, p);
                int code = 0, flag = -1;
                double dist = 9;
                kv_act_fac_pt(f, p, tol, &code, nullptr, nullptr, nullptr, nullptr, &dist, &flag);
                ++t.points;
                const bool ok = code_fits(code, d, tol, reach) &&
                                (std::fabs(d) > tol || std::fabs(code) > 2 || std::fabs(dist - d) < 1e-9);
                if (!ok) {
                    ++t.wrong;
                    ADD_FAILURE() << "(" << p[0] << ", " << p[1] << ") d " << d << " code " << code
                                  << " dist " << dist << " tol " << tol;
                }
            }
            kvtest::del(f);
        }
        EXPECT_EQ(t.wrong, 0) << "of " << t.points;
    }
}

TEST(ActFacPt, TrimmedBicubicAgreesWithDenseEdgeSamples)
{
    kv_init();
    KV_FACE* f = kvtest::trimmed_bicubic_face();
    // Dense samples of the four edges in space.
    std::vector<std::array<double, 3>> samples;
    std::vector<KV_TEDGE*> edges = kvtest::edges_of(f->ob);
    std::vector<std::array<double, 2>> doms;
    for (KV_TEDGE* e : edges) {
        double dom[2];
        kv_domain(e->edge, dom);
        doms.push_back({dom[0], dom[1]});
        for (int i = 0; i <= 20000; ++i) {
            std::array<double, 3> X;
            kv_eval_crv_pt(dom[0] + (dom[1] - dom[0]) * i / 20000.0, e->edge, X.data());
            samples.push_back(X);
        }
    }
    std::mt19937 rng(6150);
    std::uniform_real_distribution<double> U(0.05, 2.95), off(-2, 2);
    const double tol = 0.01;
    Tally t;
    for (int k = 0; k < 400; ++k) {
        double uv[2] = {U(rng), U(rng)};
        if (k % 2) {
            // Near an edge in the parameter plane.
            const int side = rng() % 4;
            const double h = off(rng) * tol;
            if (side == 0) uv[1] = 0.6 + h;
            if (side == 1) uv[0] = 2.5 + h;
            if (side == 2) uv[1] = 2.4 + h;
            if (side == 3) uv[0] = 0.5 + h;
        }
        double S[3];
        ASSERT_GE(kv_eval_srf_pt(uv[0], uv[1], f->srf, S), 0);
        double best = 1e300;
        for (size_t e = 0; e < edges.size(); ++e) {
            // The best of the edge's samples, refined by golden sections
            // between its neighbours.
            auto dist = [&](double t) {
                double X[3];
                kv_eval_crv_pt(t, edges[e]->edge, X);
                return std::hypot(S[0] - X[0], S[1] - X[1], S[2] - X[2]);
            };
            const size_t off = e * 20001;
            size_t k = 0;
            for (size_t i = 1; i <= 20000; ++i) {
                const auto& X = samples[off + i];
                const auto& Y = samples[off + k];
                if (std::hypot(S[0] - X[0], S[1] - X[1], S[2] - X[2]) < std::hypot(S[0] - Y[0], S[1] - Y[1], S[2] - Y[2]))
                    k = i;
            }
            const double* dm = doms[e].data();
            const double step = (dm[1] - dm[0]) / 20000;
            double lo = dm[0] + step * (k ? k - 1.0 : 0.0), hi = dm[0] + step * std::min(20000.0, k + 1.0);
            const double g = (std::sqrt(5.0) - 1) / 2;
            for (int it = 0; it < 60; ++it) {
                const double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
                if (dist(x1) < dist(x2))
                    hi = x2;
                else
                    lo = x1;
            }
            best = std::min(best, dist(0.5 * (lo + hi)));
        }
        const bool in = uv[0] > 0.5 && uv[0] < 2.5 && uv[1] > 0.6 && uv[1] < 2.4;
        const double d = in ? best : -best;
        int code = 0, flag = 0;
        double dist = 9;
        kv_act_fac_pt(f, uv, tol, &code, nullptr, nullptr, nullptr, nullptr, &dist, &flag);
        ++t.points;
        const bool ok = code_fits(code, d, tol, tol + 1e-6) &&
                        (std::fabs(code) > 2 || std::fabs(d) > tol || std::fabs(dist - d) < 1e-9);
        if (!ok) {
            ++t.wrong;
            ADD_FAILURE() << "(" << uv[0] << ", " << uv[1] << ") d " << d << " code " << code
                          << " dist " << dist;
        }
    }
    EXPECT_EQ(t.wrong, 0) << "of " << t.points;
    kvtest::del(f);
}

TEST(ActFacPt, PointsAtHalfAndTwiceTheToleranceOnAnEdgeAndFarAway)
{
    kv_init();
    KV_FACE* f = polygon_face({{0, 0, 4, 0, 4, 3, 0, 3}});
    const double tol = 0.01;
    // Edges as loose as the tolerance reach 2 tol.
    for (KV_TEDGE* e : kvtest::edges_of(f->ob)) e->e_tol = tol;
    struct Row {
        double u, v;
        int code;
        double dist;
    };
    for (Row r : {Row{2, tol / 2, 1, tol / 2}, Row{2, -tol / 2, -1, -tol / 2}, Row{2, 2 * tol, 2, 1.0},
                  Row{2, -2 * tol, -2, -1.0}, Row{2, 0, 1, 0.0}, Row{4, 1, 1, 0.0},
                  Row{2, 1.5, 3, 1.0}, Row{8, 8, -3, -1.0}}) {
        const double uv[2] = {r.u, r.v};
        int code = 0, flag = -1;
        double dist = 9, P[3] = {9, 9, 9}, t = 9, tpe = 9;
        KV_TEDGE* te = nullptr;
        EXPECT_EQ(kv_act_fac_pt(f, uv, tol, &code, P, &te, &t, &tpe, &dist, &flag), r.code);
        EXPECT_EQ(code, r.code) << r.u << " " << r.v;
        EXPECT_NEAR(dist, r.dist, 1e-12) << r.u << " " << r.v;
        EXPECT_EQ(flag, 0);
        if (std::abs(r.code) <= 2) {
            ASSERT_NE(te, nullptr);
            // The nearest edge point and its parameters.
            // On the bottom edge below (2, v), on the right edge at (4, 1).
            EXPECT_NEAR(P[0], r.u, 1e-12);
            EXPECT_NEAR(P[1], r.u == 4 ? r.v : 0.0, 1e-12);
            double X[3], Q[2];
            kv_eval_crv_pt(t, te->edge, X);
            EXPECT_NEAR(X[0], P[0], 1e-12);
            kv_eval_crv_pt2(tpe, (KV_OB*)te->pedge, Q);
            EXPECT_NEAR(Q[0], P[0], 1e-12);
            EXPECT_NEAR(Q[1], P[1], 1e-12);
        }
    }
    // The exact test decides a point on a loop far from every 3-D edge:
    // edges without 3-D curves are never within reach.
    KV_FACE* bare = polygon_face({{0, 0, 4, 0, 4, 3, 0, 3}});
    for (KV_TEDGE* e : kvtest::edges_of(bare->ob)) kv_delete(&e->edge);
    const double on[2] = {2, 0};
    int code = 0, flag = 0;
    double dist = 9;
    kv_act_fac_pt(bare, on, tol, &code, nullptr, nullptr, nullptr, nullptr, &dist, &flag);
    EXPECT_EQ(code, 4);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(dist, 0.0);
    kvtest::del(bare);
    kvtest::del(f);
}

TEST(ActFacPt, AnEquidistantTieGoesToTheOuterReading)
{
    kv_init();
    // A slit into the face along x = 2 from y = 4 down to y = 2: beside it
    // one side of the slit reads inside and the other outside, at the same
    // distance, in either order of the loop's edges.
    for (int order = 0; order < 2; ++order) {
        std::vector<double> L = {0, 0, 4, 0, 4, 4, 2, 4, 2, 2, 2, 4, 0, 4};
        if (order) std::rotate(L.begin(), L.begin() + 6, L.end());
        KV_FACE* f = polygon_face({L});
        for (double x : {2.1, 1.9}) {
            const double uv[2] = {x, 3};
            int code = 0, flag = 0;
            double dist = 9;
            kv_act_fac_pt(f, uv, 0.5, &code, nullptr, nullptr, nullptr, nullptr, &dist, &flag);
            EXPECT_EQ(code, -1) << x << " order " << order;
            EXPECT_NEAR(dist, -0.1, 1e-12);
        }
        kvtest::del(f);
    }
}

TEST(ActFacPt, AcrossTheSeamOfAClosedSurfaceTheFarEdgeDoesNotDecide)
{
    kv_init();
    kvtest::SrfData d = kvtest::cylinder_data(2, 3);
    d.formu = 1;
    KV_SURFACE* srf = kvtest::make_srf(d);
    KV_FACE* f = kvtest::natural_face(srf, 1);
    ASSERT_NE(f, nullptr);
    // Just inside the seam u = 0 (= 4 across it).
    for (double u : {1e-4, 4 - 1e-4}) {
        const double uv[2] = {u, 0.5};
        int code = 0, flag = 0;
        double dist = 9;
        KV_TEDGE* te = nullptr;
        double t = 0, tpe = 0;
        kv_act_fac_pt(f, uv, 0.01, &code, nullptr, &te, &t, &tpe, &dist, &flag);
        EXPECT_EQ(code, 1) << u;
        EXPECT_GT(dist, 0) << u;
        // The edge taken is the one on the point's side of the seam.
        double Q[2];
        ASSERT_NE(te, nullptr);
        kv_eval_crv_pt2(tpe, (KV_OB*)te->pedge, Q);
        EXPECT_LT(std::fabs(Q[0] - u), 0.01) << u;
    }
    kvtest::del(f);
}

TEST(ActFacPt, EveryToleranceClassMeasuresTheSameDistanceToACurvedFacesEdge)
{
    kv_init();
    // Points of the half cylinder near its line x = 2, y = 0 shared with a
    // plane: the distance is the chord 4 sin(theta / 2) whichever
    // representation of the edge is trusted.
    struct Row {
        int pair;
        double e, po, pt;
        int cls;
    };
    for (Row w : {Row{0, 1e-7, 1e-3, 1e-3, 1}, Row{0, 1e-3, 1e-8, 1e-3, 2}, Row{0, 1e-3, 1e-3, 1e-8, 3},
                  Row{1, 1e-3, 1e-3, 1e-3, 4}, Row{0, 1e-3, 1e-3, 1e-3, 6}}) {
        KV_SHELL* sh = kvtest::cyl_pair_shell(w.pair);
        KV_TEDGE* te = kvtest::twinned_edge(sh);
        ASSERT_NE(te, nullptr);
        kvtest::set_tols(te, w.e, w.po, w.pt);
        te->gcon = te->twin->gcon = -1;
        ASSERT_EQ(kv_te_tol_class(te), w.cls);
        KV_FACE* f = te->owner->owner;
        for (double u : {0.001, 0.005, 0.01}) {
            const double uv[2] = {u, 0.4};
            double S[3];
            ASSERT_GE(kv_eval_srf_pt(uv[0], uv[1], f->srf, S), 0);
            const double d = std::hypot(S[0] - 2, S[1]);
            int code = 0, flag = 0;
            double dist = 9, P[3], t = 0, tpe = 0;
            KV_TEDGE* got = nullptr;
            kv_act_fac_pt(f, uv, 0.05, &code, P, &got, &t, &tpe, &dist, &flag);
            EXPECT_EQ(code, 1) << "class " << w.cls << " u " << u;
            EXPECT_EQ(flag, 0);
            EXPECT_EQ(got, te);
            EXPECT_NEAR(dist, d, 1e-9) << "class " << w.cls << " u " << u;
            EXPECT_NEAR(P[0], 2, 1e-9);
            EXPECT_NEAR(P[1], 0, 1e-9);
            EXPECT_NEAR(P[2], S[2], 1e-9);
            // The p-curve parameter of the nearest point.
            double Q[2];
            kv_eval_crv_pt2(tpe, (KV_OB*)te->pedge, Q);
            EXPECT_NEAR(Q[0], 0, 1e-9);
            EXPECT_NEAR(Q[1], 0.4, 1e-9);
        }
        kvtest::del(sh);
    }
}

}  // namespace act_fac_pt_test
