// Closest and touching points of trimmed edges against closed forms and
// dense sampling: skew, crossing and parallel straight edges, a cubic and
// a face's cubic edge against lines (random starts, misses counted); lines
// against a plane, a cylinder and a sphere, a line tangent to a cylinder
// and a circle touching a plane, an edge whose nearest approach lies
// beyond its end; the root search bracketing across a closed curve's seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/eval/locate/kv_te_closest.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/topology/kv_access.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"
#include "te_face_fixtures.h"

namespace te_srf_closest_test {

namespace {

KV_TEDGE* loose(KV_OB* c)
{
    kv_obj_box(c);
    return kv_bld_tedge(nullptr, nullptr, nullptr, c, 0, 0, -1, 1, nullptr, 0, nullptr);
}

KV_TEDGE* loose_line(const double* a, const double* b)
{
    return loose((KV_OB*)kv_crv_line_t(0, 1, a, b, 3));
}

double dist3(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Distance of P from the infinite line through a along d.
double line_dist(const double* P, const double* a, const double* b)
{
    const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double w[3] = {P[0] - a[0], P[1] - a[1], P[2] - a[2]};
    const double s = (w[0] * d[0] + w[1] * d[1] + w[2] * d[2]) / (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double f[3] = {a[0] + s * d[0], a[1] + s * d[1], a[2] + s * d[2]};
    return dist3(P, f);
}

// The parameter of crv nearest the line a-b: the best of dense samples,
// then golden sections in the bracket around it.
double nearest_to_line(KV_OB* crv, const double* a, const double* b)
{
    double dom[2];
    kv_domain(crv, dom);
    auto f = [&](double t) {
        double P[3];
        kv_eval_crv_pt(t, crv, P);
        return line_dist(P, a, b);
    };
    const int N = 20000;
    int best = 0;
    double fb = 1e300;
    for (int i = 0; i <= N; ++i) {
        const double v = f(dom[0] + (dom[1] - dom[0]) * i / N);
        if (v < fb) fb = v, best = i;
    }
    double lo = dom[0] + (dom[1] - dom[0]) * std::max(0, best - 1) / N;
    double hi = dom[0] + (dom[1] - dom[0]) * std::min(N, best + 1) / N;
    const double g = 0.5 * (std::sqrt(5.0) - 1);
    for (int k = 0; k < 200; ++k) {
        const double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
        if (f(x1) < f(x2))
            hi = x2;
        else
            lo = x1;
    }
    return 0.5 * (lo + hi);
}

struct SrfRun {
    int r = -9;
    double t = 0, uv[2] = {0, 0}, E[3] = {0, 0, 0}, S[3] = {0, 0, 0};
    int err = 0;
};

// Runs touch (or closest) from t0 and the (u, v) of the surface point
// nearest Pstart, boxes the edge's and the surface's domains.
SrfRun srf_run(bool touch, KV_TEDGE* te, KV_SURFACE* srf, double t0, const double* Pstart,
               const double* tbox_in = nullptr)
{
    SrfRun R;
    double tbox[2], sd[4];
    kv_domain(kv_te_edge(te), tbox);
    if (tbox_in) tbox[0] = tbox_in[0], tbox[1] = tbox_in[1];
    kv_domain((KV_OB*)srf, sd);
    const double ubox[2] = {sd[0], sd[2]}, vbox[2] = {sd[1], sd[3]};
    int e = 0;
    kv_srf_closest_pt(srf, Pstart, R.uv, &e);
    R.t = t0;
    auto fn = touch ? kv_te_srf_touch : kv_te_srf_closest;
    R.r = fn(te, srf, 20, tbox, ubox, vbox, &R.t, &R.uv[0], &R.uv[1], R.E, R.S, &R.err);
    return R;
}

}  // namespace

TEST(TeTeClosest, StraightEdgesAgainstTheirClosedForms)
{
    kv_init();
    struct Case {
        const char* name;
        double a0[3], a1[3], b0[3], b1[3];
        double s0, t0;
        double s, t;       // the closed-form answer
        double gap;        // |PA - PB| there
    };
    const Case cases[] = {
        {"skew", {0, 0, 0}, {2, 0, 0}, {1, -1, 1}, {1, 1, 1}, 0.2, 0.9, 0.5, 0.5, 1},
        {"crossing", {0, 0, 0}, {2, 2, 0}, {0, 2, 0}, {2, 0, 0}, 0.1, 0.8, 0.5, 0.5, 0},
        {"crossing off centre", {-1, 0, 0}, {3, 0, 0}, {0.5, -2, 0}, {0.5, 6, 0}, 0.9, 0.1, 0.375, 0.25, 0},
        // The skew pair's nearest approach lies past B's end: t clamps to 1
        // and s follows to the foot of B(1).
        {"past an end", {0, 0, 0}, {2, 0, 0}, {1, -3, 1}, {1, -1, 1}, 0.2, 0.2, 0.5, 1, std::sqrt(2.0)},
    };
    for (const Case& c : cases) {
        KV_TEDGE* A = loose_line(c.a0, c.a1);
        KV_TEDGE* B = loose_line(c.b0, c.b1);
        double s = c.s0, t = c.t0, PA[3], PB[3];
        int err = 7;
        kv_te_te_closest(A, B, &s, &t, PA, PB, &err);
        EXPECT_EQ(err, 0) << c.name;
        EXPECT_NEAR(s, c.s, 1e-12) << c.name;
        EXPECT_NEAR(t, c.t, 1e-12) << c.name;
        EXPECT_NEAR(dist3(PA, PB), c.gap, 1e-12) << c.name;
        double X[3];
        kv_eval_crv_pt(s, kv_te_edge(A), X);
        EXPECT_LT(dist3(X, PA), 1e-14) << c.name;
        kvtest::del(A);
        kvtest::del(B);
    }
}

TEST(TeTeClosest, ParallelEdgesAreSingularAtOnceAndOnlyClamped)
{
    kv_init();
    const double a0[3] = {0, 0, 0}, a1[3] = {1, 0, 0}, b0[3] = {0, 1, 0}, b1[3] = {1, 1, 0};
    KV_TEDGE* A = loose_line(a0, a1);
    KV_TEDGE* B = loose_line(b0, b1);
    const double starts[][2] = {{0.3, 0.7}, {1.4, -0.2}, {-3, 0.5}};
    const double want[][2] = {{0.3, 0.7}, {1, 0}, {0, 0.5}};
    for (int i = 0; i < 3; ++i) {
        double s = starts[i][0], t = starts[i][1], PA[3], PB[3];
        int err = 0;
        kv_te_te_closest(A, B, &s, &t, PA, PB, &err);
        EXPECT_EQ(s, want[i][0]) << i;
        EXPECT_EQ(t, want[i][1]) << i;
        EXPECT_NEAR(PA[0], want[i][0], 1e-15);
        EXPECT_NEAR(PB[0], want[i][1], 1e-15);
        EXPECT_NEAR(PB[1], 1, 1e-15);
    }
    // Without point outputs the parameters are still written.
    double s = 2, t = 2;
    kv_te_te_closest(A, B, &s, &t, nullptr, nullptr, nullptr);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(t, 1);
    kvtest::del(A);
    kvtest::del(B);
}

TEST(TeTeClosest, CubicEdgesAgainstLinesFromRandomStartsMissNothing)
{
    kv_init();
    KV_FACE* f = kvtest::trimmed_bicubic_face();
    std::vector<KV_TEDGE*> face_edges = kvtest::edges_of(f->ob);
    KV_OB* cubic = (KV_OB*)kvtest::make_spline(3, 3, {0, 0, 0, 1, 2, 2, 2},
                                               {0, 0, 0, 1, 2, 0.5, 2, -1, 1, 3, 0, 0, 4, 1, -0.5});
    KV_TEDGE* loose_cubic = loose(cubic);
    std::mt19937 rng(6151);
    std::uniform_real_distribution<double> sym(-1, 1);
    int runs = 0, misses = 0;
    // Each edge against lines across the middle of its 3-D curve.
    std::vector<KV_TEDGE*> edges = {loose_cubic, face_edges[0], face_edges[1]};
    for (KV_TEDGE* E : edges) {
        KV_OB* crv = kv_te_edge(E);
        double dom[2];
        kv_domain(crv, dom);
        for (int k = 0; k < 12; ++k) {
            const double tm = dom[0] + (0.2 + 0.6 * (k + 0.5) / 12) * (dom[1] - dom[0]);
            double M[3], T[3];
            kv_eval_crv_pt_tan(tm, crv, M, T);
            // A line through a point 0.2 off the curve, across the tangent.
            const double off[3] = {M[0] + 0.1 * sym(rng), M[1] + 0.1 * sym(rng), M[2] + 0.2};
            const double dir[3] = {-T[1] + 0.3 * sym(rng), T[0] + 0.3 * sym(rng), 0.5 * sym(rng)};
            const double la[3] = {off[0] - 3 * dir[0], off[1] - 3 * dir[1], off[2] - 3 * dir[2]};
            const double lb[3] = {off[0] + 3 * dir[0], off[1] + 3 * dir[1], off[2] + 3 * dir[2]};
            KV_TEDGE* L = loose_line(la, lb);
            const double s_true = nearest_to_line(crv, la, lb);
            double P[3];
            kv_eval_crv_pt(s_true, crv, P);
            const double d_true = line_dist(P, la, lb);
            // Starts a little away from the truth on both.
            double s = std::clamp(s_true + 0.03 * (dom[1] - dom[0]) * sym(rng), dom[0], dom[1]);
            double t = 0.5 + 0.03 * sym(rng), PA[3], PB[3];
            int err = 0;
            kv_te_te_closest(E, L, &s, &t, PA, PB, &err);
            ++runs;
            const bool hit = err == 0 && std::fabs(dist3(PA, PB) - d_true) < 1e-9 &&
                             std::fabs(s - s_true) < 1e-6 * (dom[1] - dom[0]);
            if (!hit) ++misses;
            EXPECT_TRUE(hit) << "edge " << E << " k " << k << " s " << s << " vs " << s_true
                             << " d " << dist3(PA, PB) << " vs " << d_true;
            kvtest::del(L);
        }
    }
    RecordProperty("runs", runs);
    RecordProperty("misses", misses);
    kvtest::del(loose_cubic);
    kvtest::del(f);
}

// The unit direction d of the cylinder's mid-domain point from its axis
// (far from its seam) and p = z x d.
void cyl_frame(KV_SURFACE* cyl, double* d, double* p)
{
    double sd[4], M[3];
    kv_domain((KV_OB*)cyl, sd);
    kv_eval_srf_pt(0.5 * (sd[0] + sd[2]), 0.5 * (sd[1] + sd[3]), cyl, M);
    const double r = std::hypot(M[0], M[1]);
    d[0] = M[0] / r, d[1] = M[1] / r, d[2] = 0;
    p[0] = -d[1], p[1] = d[0], p[2] = 0;
}

// a d + b p + z e3.
std::vector<double> at(const double* d, const double* p, double a, double b, double z)
{
    return {a * d[0] + b * p[0], a * d[1] + b * p[1], z};
}

TEST(TeSrfClosest, LinesAgainstPlaneCylinderAndSphere)
{
    kv_init();
    int st = 0;
    const double o[3] = {0, 0, 0}, top[3] = {0, 0, 5};
    KV_SURFACE* plane = kvtest::plane_srf(-10, 10, -10, 10);
    KV_SURFACE* cyl = kv_srf_cylinder(o, top, 2, &st);
    KV_SURFACE* sph = kv_srf_sphere(o, 2, &st);
    ASSERT_TRUE(plane && cyl && sph);
    double d[3], p[3];
    cyl_frame(cyl, d, p);
    const double s5 = 2 / std::sqrt(9.25);
    struct Case {
        const char* name;
        KV_SURFACE* srf;
        std::vector<double> a, b;
        double t0;
        std::vector<double> start;  // a point for the start (u, v)
        double t;                   // the closed form
        std::vector<double> E, S;
    };
    const Case cases[] = {
        {"line crossing the plane", plane, {0, 0, -1}, {2, 1, 3}, 0.35, {0.7, 0.4, 0}, 0.25,
         {0.5, 0.25, 0}, {0.5, 0.25, 0}},
        {"line crossing the cylinder", cyl, at(d, p, 0, 0, 1), at(d, p, 4, 0, 3), 0.45,
         at(d, p, 1.9, 0.3, 1.9), 0.5, at(d, p, 2, 0, 2), at(d, p, 2, 0, 2)},
        {"line passing the cylinder", cyl, at(d, p, 3, -2, 1), at(d, p, 3, 2, 1), 0.4,
         at(d, p, 1.9, 0.4, 1.3), 0.5, at(d, p, 3, 0, 1), at(d, p, 2, 0, 1)},
        {"line above the sphere", sph, {-2, 0.5, 3}, {2, 0.5, 3}, 0.6, {0.3, 0.2, 1.9}, 0.5,
         {0, 0.5, 3}, {0, 0.5 * s5, 3 * s5}},
    };
    for (const Case& c : cases) {
        KV_TEDGE* te = loose_line(c.a.data(), c.b.data());
        SrfRun R = srf_run(false, te, c.srf, c.t0, c.start.data());
        EXPECT_EQ(R.r, 1) << c.name;
        EXPECT_EQ(R.err, 0) << c.name;
        EXPECT_NEAR(R.t, c.t, 1e-9) << c.name;
        EXPECT_LT(dist3(R.E, c.E.data()), 1e-9) << c.name;
        EXPECT_LT(dist3(R.S, c.S.data()), 1e-9) << c.name;
        double X[3];
        kv_eval_srf_pt(R.uv[0], R.uv[1], c.srf, X);
        EXPECT_LT(dist3(X, R.S), 1e-12) << c.name;
        // A crossing gives touch no tangent point: it fails or stops on a
        // side of the boxes, never converges.
        if (dist3(c.E.data(), c.S.data()) == 0) {
            SrfRun T = srf_run(true, te, c.srf, c.t0, c.start.data());
            EXPECT_NE(T.r, 1) << c.name;
        }
        kvtest::del(te);
    }
    KV_OB* obs[3] = {plane, cyl, sph};
    for (KV_OB* ob : obs) kv_delete(&ob);
}

TEST(TeSrfClosest, PastTheEndOfTheTBoxItSettlesOnTheEnd)
{
    kv_init();
    KV_SURFACE* plane = kvtest::plane_srf(-10, 10, -10, 10);
    // Rising away from z = 0: the nearest approach is at t = 0 and beyond.
    const double a[3] = {0.3, 0.2, 1}, b[3] = {1.3, 0.2, 2};
    KV_TEDGE* te = loose_line(a, b);
    const double start[3] = {0.8, 0.2, 0};
    SrfRun R = srf_run(false, te, plane, 0.5, start);
    EXPECT_EQ(R.r, -1);
    EXPECT_EQ(R.t, 0);
    EXPECT_LT(dist3(R.E, a), 1e-12);
    const double foot[3] = {0.3, 0.2, 0};
    EXPECT_LT(dist3(R.S, foot), 1e-12);
    // Started at the solution the search knows it has settled only on its
    // third evaluation: a limit of two gives up, three converge.
    {
        const double a2[3] = {0, 0, -1}, b2[3] = {2, 1, 3};
        KV_TEDGE* cross = loose_line(a2, b2);
        const double tb[2] = {0, 1}, ub[2] = {-10, 10}, vb[2] = {-10, 10};
        for (int limit : {2, 3}) {
            double t = 0.25, u = 0.5, v = 0.25, E[3], S[3];
            int err = 0;
            EXPECT_EQ(kv_te_srf_closest(cross, plane, limit, tb, ub, vb, &t, &u, &v, E, S, &err),
                      limit == 3 ? 1 : 0);
            EXPECT_EQ(t, 0.25);
        }
        kvtest::del(cross);
    }
    // A narrower box above the approach: t on its low end again, the foot
    // of that end point.
    const double box[2] = {0.6, 0.9};
    SrfRun R2 = srf_run(false, te, plane, 0.7, start, box);
    EXPECT_EQ(R2.r, -1);
    EXPECT_EQ(R2.t, 0.6);
    const double foot2[3] = {0.9, 0.2, 0};
    EXPECT_LT(dist3(R2.S, foot2), 1e-12);
    kvtest::del(te);
    KV_OB* ob = plane;
    kv_delete(&ob);
}

TEST(TeSrfClosest, AStartOffTheSurfaceAndASurfaceThatCannotBeEvaluated)
{
    kv_init();
    KV_SURFACE* plane = kvtest::plane_srf(-10, 10, -10, 10);
    const double a[3] = {0, 0, -1}, b[3] = {2, 1, 3};
    KV_TEDGE* cross = loose_line(a, b);
    const double tb[2] = {0, 1}, ub[2] = {-10, 10}, vb[2] = {-10, 10};
    const double X[3] = {0.5, 0.25, 0};
    // The first (u, v) lies outside the domain: the plane continued there
    // still leads to the crossing at t = 1/4.
    {
        double t = 0.4, u = 12, v = -11, E[3], S[3];
        int err = 0;
        EXPECT_EQ(kv_te_srf_closest(cross, plane, 20, tb, ub, vb, &t, &u, &v, E, S, &err), 1);
        EXPECT_NEAR(t, 0.25, 1e-12);
        EXPECT_LT(dist3(E, X), 1e-12);
        EXPECT_LT(dist3(S, X), 1e-12);
    }
    // A net the evaluator refuses is a failure, not a converged answer.
    {
        const int dim = plane->dim;
        plane->dim = 0;
        double t = 0.25, u = 0.5, v = 0.25;
        int err = 0;
        for (auto fn : {kv_te_srf_closest, kv_te_srf_touch})
            EXPECT_EQ(fn(cross, plane, 20, tb, ub, vb, &t, &u, &v, nullptr, nullptr, &err), 0);
        plane->dim = dim;
    }
    kvtest::del(cross);
    KV_OB* ob = plane;
    kv_delete(&ob);
}

TEST(TeSrfTouch, TangentLineAndTouchingCircleConverge)
{
    kv_init();
    int st = 0;
    const double o[3] = {0, 0, 0}, top[3] = {0, 0, 5};
    KV_SURFACE* cyl = kv_srf_cylinder(o, top, 2, &st);
    KV_SURFACE* plane = kvtest::plane_srf(-10, 10, -10, 10);
    ASSERT_TRUE(cyl && plane);
    // A line tangent to the cylinder at 2 d + 1.5 z.
    double d[3], p[3];
    cyl_frame(cyl, d, p);
    const std::vector<double> a = at(d, p, 2, -1, 1.5), b = at(d, p, 2, 1, 1.5);
    KV_TEDGE* line = loose_line(a.data(), b.data());
    const std::vector<double> want_line = at(d, p, 2, 0, 1.5), line_start = at(d, p, 2 * std::cos(0.1), 2 * std::sin(0.1), 1.6);
    // A circle of radius 1 about (0, 0, 1) in the xz plane touching z = 0
    // at the origin.
    const double c[3] = {0, 0, 1}, n[3] = {0, 1, 0}, x[3] = {1, 0, 0};
    KV_OB* circ = (KV_OB*)kv_bs_arc(c, n, 1, x, 0, 6, 3);
    ASSERT_NE(circ, nullptr);
    KV_TEDGE* circle = loose(circ);
    double dom[2];
    kv_domain(circ, dom);
    double t_low = dom[0], zmin = 1e300;
    for (int i = 0; i <= 6000; ++i) {
        const double t = dom[0] + (dom[1] - dom[0]) * i / 6000;
        double P[3];
        kv_eval_crv_pt(t, circ, P);
        if (P[2] < zmin) zmin = P[2], t_low = t;
    }
    const double want_circle[3] = {0, 0, 0};
    // A line tangent to a sphere at a point of no zero coordinate.
    KV_SURFACE* sph = kv_srf_sphere(o, 2, &st);
    ASSERT_NE(sph, nullptr);
    const double q0[3] = {0.3, -0.5, 0.81}, ql = std::sqrt(0.09 + 0.25 + 0.6561);
    const double want_sph[3] = {2 * q0[0] / ql, 2 * q0[1] / ql, 2 * q0[2] / ql};
    const double dir[3] = {0.8, 0.48, 0.0};  // perpendicular to q0: 0.24 - 0.24 + 0
    const double sa[3] = {want_sph[0] - dir[0], want_sph[1] - dir[1], want_sph[2] - dir[2]};
    const double sb[3] = {want_sph[0] + dir[0], want_sph[1] + dir[1], want_sph[2] + dir[2]};
    KV_TEDGE* sline = loose_line(sa, sb);
    const double sph_start[3] = {want_sph[0] + 0.05, want_sph[1] + 0.03, want_sph[2] - 0.04};
    struct Case {
        const char* name;
        KV_TEDGE* te;
        KV_SURFACE* srf;
        double t0;
        const double* start;
        const double* want;
    };
    const double circle_start[3] = {0.1, 0.05, 0};
    const Case cases[] = {
        {"line tangent to the cylinder", line, cyl, 0.4, line_start.data(), want_line.data()},
        {"circle touching the plane", circle, plane, t_low + 0.02 * (dom[1] - dom[0]), circle_start,
         want_circle},
        {"line tangent to the sphere", sline, sph, 0.45, sph_start, want_sph},
    };
    // At a tangency the closest-point system has a double root (Newton
    // creeps to it); the touching system keeps a simple one.
    for (const Case& k : cases) {
        SrfRun R = srf_run(true, k.te, k.srf, k.t0, k.start);
        EXPECT_EQ(R.r, 1) << k.name;
        EXPECT_LT(dist3(R.E, k.want), 1e-9) << k.name;
        EXPECT_LT(dist3(R.S, k.want), 1e-9) << k.name;
    }
    kvtest::del(line);
    kvtest::del(circle);
    kvtest::del(sline);
    KV_OB* obs[3] = {cyl, plane, sph};
    for (KV_OB* ob : obs) kv_delete(&ob);
}

TEST(TeSrfClosest, ACubicCrossingAPlaneFromRandomStartsMissesNothing)
{
    kv_init();
    KV_OB* cubic = (KV_OB*)kvtest::make_spline(3, 3, {0, 0, 0, 1, 2, 2, 2},
                                               {0, 0, 0, 1, 2, 0.5, 2, -1, 1, 3, 0, 0, 4, 1, -0.5});
    KV_TEDGE* te = loose(cubic);
    KV_SURFACE* plane = kvtest::plane_srf(-10, 10, -10, 10);
    // Where z changes sign, by bisection on the curve (z > 0 inside).
    double lo = 1.0, hi = 2.0, P[3];
    for (int k = 0; k < 200; ++k) {
        const double m = 0.5 * (lo + hi);
        kv_eval_crv_pt(m, cubic, P);
        (P[2] > 0 ? lo : hi) = m;
    }
    const double t_true = 0.5 * (lo + hi);
    double X[3];
    kv_eval_crv_pt(t_true, cubic, X);
    ASSERT_NEAR(X[2], 0, 1e-12);
    std::mt19937 rng(6152);
    std::uniform_real_distribution<double> sym(-1, 1);
    int misses = 0;
    for (int k = 0; k < 40; ++k) {
        const double t0 = t_true + 0.1 * sym(rng);
        double Q[3];
        kv_eval_crv_pt(t0, cubic, Q);
        const double start[3] = {Q[0] + 0.1 * sym(rng), Q[1] + 0.1 * sym(rng), 0};
        SrfRun R = srf_run(false, te, plane, t0, start);
        const bool hit = R.r == 1 && std::fabs(R.t - t_true) < 1e-9 && dist3(R.E, X) < 1e-9 &&
                         dist3(R.S, X) < 1e-9;
        if (!hit) ++misses;
    }
    EXPECT_EQ(misses, 0);
    RecordProperty("misses", misses);
    kvtest::del(te);
    KV_OB* ob = plane;
    kv_delete(&ob);
}

TEST(CrvFindRoot, TheBracketReachesAcrossAClosedCurvesSeam)
{
    kv_init();
    // A closed circle; f pulls t towards a target just before the seam, and
    // the search starts just after it (in the first span).
    const double c[3] = {0, 0, 0}, n[3] = {0, 0, 1}, x[3] = {1, 0, 0};
    KV_SPLINE* bs = kv_bs_arc(c, n, 1, x, 0, 2 * M_PI, 3);
    ASSERT_NE(bs, nullptr);
    KV_CURVE* crv = kv_crv_from_bs(bs);
    ASSERT_NE(crv, nullptr);
    ASSERT_GE(crv->form, 1);
    double dom[2];
    kv_crv_domain(crv, dom);
    double target = dom[1] - 0.01 * (dom[1] - dom[0]);
    auto f = [](double t, void* data) {
        return *static_cast<double*>(data) - t;
    };
    double t = dom[0] + 0.001 * (dom[1] - dom[0]);
    KV_SPLINE* cur = crv->bs;
    KV_NODE* node = cur->node;
    // Within t's span f keeps its sign; the span before (the last one,
    // around the seam) holds the root.
    EXPECT_EQ(kv_crv_find_root(&t, f, 1e-13, &target, crv, 0), 1);
    EXPECT_NEAR(t, target, 1e-12);
    EXPECT_EQ(crv->bs, cur);
    EXPECT_EQ(cur->node, node);
    kvtest::del(crv);
}

}  // namespace te_srf_closest_test
