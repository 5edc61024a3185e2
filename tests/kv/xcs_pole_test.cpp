// Circles through a sphere beside its poles and across its seam: every
// crossing once, on each route that intersects the pair (the driver, the
// span-by-span closed forms, the subdivision of trees) and after the
// ring's tidying.  Beside a pole the parameter along the collapsed side
// is all but free, so finds of one crossing from the patches around the
// pole carry far-apart parameters; they must come out as one point, and
// two true crossings near the pole must stay two.  The subdivision route
// merges finds only as they are inserted, where two finds at nearby
// parameters with like distances stay two; its ring is judged once
// tidied, as its face callers read it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/curve/kv_x_cs_anl.h"
#include "kv/intersect/curve/kv_x_cs_eps.h"
#include "kv/intersect/curve/kv_x_cs_sub.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/intersect/ssi/kv_srf_pole.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv_test_util.h"

namespace xcs_pole_test {

using V3 = std::array<double, 3>;

class XcsPole : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kv_init(); }
};

V3 unit(V3 a)
{
    const double l = std::hypot(a[0], a[1], a[2]);
    return {a[0] / l, a[1] / l, a[2] / l};
}

V3 cross(const V3& a, const V3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double gap(const V3& a, const double* b)
{
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// The sphere |X| = 2 and a frame read from its net: `axis` towards the pole
// at the end of u, `seam` the direction of the seam's meridian (v at the
// start of its range) across the axis, `side` the third.  A place is given
// by its angle from that pole and its angle about the axis from the seam.
struct Sphere {
    KV_SURFACE* srf = nullptr;
    V3 axis{}, seam{}, side{};
    double box[4] = {0, 0, 0, 0};

    Sphere()
    {
        const double O[3] = {0, 0, 0};
        int st = 0;
        srf = kv_srf_sphere(O, 2, &st);
        if (!srf || kv_srf_uv_box(srf, box) != 0) return;
        double P[3], M[3];
        kv_eval_srf_pt(box[2], 0.5 * (box[1] + box[3]), srf, P);
        kv_eval_srf_pt(0.5 * (box[0] + box[2]), box[1], srf, M);
        axis = unit({P[0], P[1], P[2]});
        const double m = M[0] * axis[0] + M[1] * axis[1] + M[2] * axis[2];
        seam = unit({M[0] - m * axis[0], M[1] - m * axis[1], M[2] - m * axis[2]});
        side = cross(axis, seam);
    }
    ~Sphere()
    {
        KV_OB* o = (KV_OB*)srf;
        kv_delete(&o);
    }
    V3 at(double from_pole, double about) const
    {
        const double c = std::cos(from_pole), s = std::sin(from_pole);
        V3 p;
        for (int k = 0; k < 3; ++k)
            p[k] = 2 * (c * axis[k] + s * (std::cos(about) * seam[k] + std::sin(about) * side[k]));
        return p;
    }
};

// The circle on the diameter PQ in the plane through P, Q and the centre:
// it meets the sphere's great circle in that plane, and so the sphere, at
// P and Q alone.  It starts 30 degrees behind its top, so that P and Q sit
// 120 and 300 degrees on, off the joints of its arcs.
KV_CURVE* circle_through(const V3& P, const V3& Q)
{
    double m[3], d[3], e[3];
    for (int k = 0; k < 3; ++k) m[k] = 0.5 * (P[k] + Q[k]);
    const double r = 0.5 * std::hypot(Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]);
    for (int k = 0; k < 3; ++k) d[k] = (Q[k] - P[k]) / (2 * r);
    const double md = m[0] * d[0] + m[1] * d[1] + m[2] * d[2];
    for (int k = 0; k < 3; ++k) e[k] = m[k] - md * d[k];
    const V3 eu = unit({e[0], e[1], e[2]});
    const V3 n = cross({d[0], d[1], d[2]}, eu);
    double start[3];
    for (int k = 0; k < 3; ++k) start[k] = m[k] + r * (std::sqrt(0.75) * eu[k] + 0.5 * d[k]);
    return kv_crv_from_bs(kv_bs_arc(m, n.data(), r, start, 0, 2 * M_PI, 3));
}

// Every expected point found once, each record within eps of both
// objects, nothing else; the records are listed when it fails.
std::string match(const KV_XCS_HEADER* h, const std::vector<V3>& want, double eps)
{
    std::vector<const KV_CSXD*> got;
    kv_ring_each(h->csxd0, [&](KV_CSXD* p) {
        got.push_back(p);
        return 0;
    });
    std::string out;
    if (got.size() != want.size())
        out = "found " + std::to_string(got.size()) + ", expected " + std::to_string(want.size());
    for (const V3& w : want) {
        int hits = 0;
        for (const KV_CSXD* g : got) hits += gap(w, g->C) < 1e-7;
        if (hits != 1) out += " a point found " + std::to_string(hits) + " times";
    }
    for (const KV_CSXD* g : got) {
        const double r = std::hypot(g->C[0], g->C[1], g->C[2]);
        if (std::fabs(r - 2) > eps || g->dist > eps) out += " a record off the sphere";
    }
    if (!out.empty())
        for (const KV_CSXD* g : got) {
            char b[400];
            std::snprintf(b, sizeof b,
                          "\n  t %.15g uv %.15g %.15g dist %.3g C %.9g %.9g %.9g S %.9g %.9g %.9g "
                          "%d/%d p%d fl%d%d%d%d%d%d",
                          g->t, g->uv[0], g->uv[1], g->dist, g->C[0], g->C[1], g->C[2], g->S[0],
                          g->S[1], g->S[2], g->from, g->to, g->parallel, g->at_t_knot, g->at_u_knot,
                          g->at_v_knot, g->md_S_to_C, g->md_C_to_su, g->md_C_to_sv);
            out += b;
        }
    return out;
}

enum Route { DRIVER, SPANS, TREES };

// The pair intersected on one route into a new header.
KV_XCS_HEADER* run(Route route, KV_CURVE* crv, KV_SURFACE* srf, double eps)
{
    KV_XCS_HEADER* h = kv_bld_xcs_header((KV_OB*)crv, srf, eps, nullptr);
    int st = -1, failed = -1, error = -1;
    switch (route) {
    case DRIVER:
        kv_x_cs_eps(h, &st);
        EXPECT_EQ(st, 0);
        break;
    case SPANS:
        kv_x_cs_bs_spans(crv->bs0, h, &failed);
        kv_xcs_mark_crv_ends(h);
        EXPECT_EQ(failed, 0);
        break;
    case TREES:
        error = 0;
        kv_x_cs_trees(h, nullptr, nullptr, 0, 0, &error);
        kv_xcs_fix_sides(h);
        kv_xcs_mark_crv_ends(h);
        EXPECT_EQ(error, 0);
        break;
    }
    return h;
}

TEST_F(XcsPole, CrossingsBesidePolesAndSeamsComeOnce)
{
    struct ROW {
        const char* name;
        double p[2], q[2];  // angle from the end-of-u pole, angle about the axis from the seam
        bool trees = true;  // the subdivision route is run too
    };
    const double pi = M_PI, far[2] = {1.9, 2.4};
    const ROW rows[] = {
        {"through the pole", {0, 0}, {far[0], far[1]}},
        {"1e-7 off the pole on the seam's meridian", {1e-7, 0}, {far[0], far[1]}},
        {"1e-7 off the pole a hair after the seam", {1e-7, 1e-9}, {far[0], far[1]}},
        {"1e-7 off the pole a hair before the seam", {1e-7, -1e-9}, {far[0], far[1]}},
        {"1.15e-7 off the pole, 0.9 about", {1.15e-7, 0.9}, {far[0], far[1]}},
        {"1.15e-7 off the pole, a quarter about", {1.15e-7, 0.5 * pi}, {far[0], far[1]}},
        {"1.15e-7 off the pole, half about", {1.15e-7, pi}, {far[0], far[1]}},
        {"3e-7 off the pole, 4 about", {3e-7, 4}, {far[0], far[1]}},
        {"1e-5 off the pole, 4 about", {1e-5, 4}, {far[0], far[1]}},
        {"1e-7 off the other pole", {pi - 1e-7, 1}, {1.2, 2.4}},
        {"through the seam", {1.0, 0}, {far[0], far[1]}},
        {"a hair after the seam", {1.0, 1e-9}, {far[0], far[1]}},
        {"a hair before the seam", {1.0, -1e-9}, {far[0], far[1]}},
        {"through the seam near the pole", {1e-4, 0}, {far[0], far[1]}},
        // Two crossings beside one pole at distinct points along the curve.
        {"twice, 1e-4 either side of the pole", {1e-4, 0.5}, {1e-4, 0.5 + pi}},
        {"twice, 5e-6 either side of the pole", {5e-6, 2}, {5e-6, 2 + pi}},
        {"twice, at the pole and 2e-5 from it", {0, 0}, {2e-5, 1}},
    };
    Sphere s;
    ASSERT_NE(s.srf, nullptr);
    const double eps = 1e-6;
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<V3> want = {s.at(row.p[0], row.p[1]), s.at(row.q[0], row.q[1])};
        KV_CURVE* crv = circle_through(want[0], want[1]);
        ASSERT_NE(crv, nullptr);
        for (Route route : {DRIVER, SPANS, TREES}) {
            if (route == TREES && !row.trees) continue;
            SCOPED_TRACE(route == DRIVER ? "driver" : route == SPANS ? "spans" : "trees");
            KV_XCS_HEADER* h = run(route, crv, s.srf, eps);
            if (route != TREES) {
                EXPECT_EQ(match(h, want, eps), "");
            }
            kv_xcs_tidy_pts(h);
            EXPECT_EQ(match(h, want, eps), "") << "tidied";
            kv_free_xcs_header(&h);
        }
        KV_OB* o = (KV_OB*)crv;
        kv_delete(&o);
    }
}

// Lines across the pole in the sphere's tangent plane there, and sunk
// below it: a touch at the pole is one point; sunk by more than eps the
// line crosses twice, so close together along it (the line is long) that
// the parameter windows hold both, yet apart in space and along the
// collapsed side: two points.
TEST_F(XcsPole, LinesAcrossThePole)
{
    struct ROW {
        const char* name;
        double depth;  // below the tangent plane at the pole
        int touch;     // 1 one point, the touch at the pole
    };
    const ROW rows[] = {
        {"touching at the pole", 0, 1},
        {"1e-4 below", 1e-4, 0},
        {"1e-3 below", 1e-3, 0},
    };
    Sphere s;
    ASSERT_NE(s.srf, nullptr);
    const double eps = 1e-6;
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        const double x = 2 - row.depth, y = std::sqrt(4 - x * x);
        double a[3], b[3];
        std::vector<V3> want(row.touch ? 1 : 2);
        for (int k = 0; k < 3; ++k) {
            a[k] = x * s.axis[k] - 300 * s.side[k];
            b[k] = x * s.axis[k] + 300 * s.side[k];
            for (size_t i = 0; i < want.size(); ++i)
                want[i][k] = x * s.axis[k] + (i ? -y : y) * s.side[k];
        }
        KV_CURVE* crv = kv_crv_line_t(0, 1, a, b, 3);
        ASSERT_NE(crv, nullptr);
        for (Route route : {DRIVER, SPANS, TREES}) {
            SCOPED_TRACE(route == DRIVER ? "driver" : route == SPANS ? "spans" : "trees");
            KV_XCS_HEADER* h = run(route, crv, s.srf, eps);
            EXPECT_EQ(match(h, want, eps), "");
            if (row.touch && h->csxd0) {
                EXPECT_EQ(h->csxd0->parallel, 1);
            }
            kv_xcs_tidy_pts(h);
            EXPECT_EQ(match(h, want, eps), "") << "tidied";
            kv_free_xcs_header(&h);
        }
        KV_OB* o = (KV_OB*)crv;
        kv_delete(&o);
    }
}

}  // namespace xcs_pole_test
