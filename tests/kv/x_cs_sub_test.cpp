// Curve-surface intersection to a tolerance, subdivision route and driver.
// Truth comes from the test's own evaluators: each fixture's signed
// function (a height field's z difference by the tensor-product sum, the
// implicit sphere and cylinder) is sampled densely along the curve (the
// test's de Boor) and every sign change refined by bisection; reported
// points must lie on both objects by those evaluators, and side codes must
// match the function's sign either side.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_patch_tree.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_cake_util.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/curve/kv_bs_tree.h"
#include "kv/intersect/curve/kv_x_cs_eps.h"
#include "kv/intersect/curve/kv_x_cs_sub.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/intersect/face/kv_face_line.h"
#include "kv/intersect/face/kv_face_track.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace x_cs_sub_test {

using namespace kvtest;

namespace {

using Vec = std::vector<double>;
// The tolerance handed to the driver by every RUN. Checks of reported points add their own slack
// to it, because the test's evaluators and the differences between C and S bring in small errors
// of their own.
constexpr double kEps = 1e-6;

// Greville abscissae of the shortened knot vector: linear precision makes a
// net with these x (y) coordinates have x = u (y = v) exactly.
Vec greville(const Vec& k, int m, int n)
{
    // Coordinate i is the mean of m successive knots. For ku in height_data with m = 3 this gives
    // 0, 1/3, 1, 5/3, 7/3, 3, 11/3, 4: eight values for n = 5 spans, the empty span between the
    // two knots 2 included. The last sum reads k[n + 2m - 2], so k must hold at least n + 2m - 1
    // knots.
    Vec g;
    for (int i = 0; i < n + m; ++i) {
        double s = 0;
        for (int j = 0; j < m; ++j) s += k[static_cast<size_t>(i + j)];
        g.push_back(s / m);
    }
    return g;
}

// A bicubic height field over [0, 4] x [0, 3] with a double knot in u.
SrfData height_data()
{
    // Since x = u and y = v here, the height above any (x, y) is one evaluation at those
    // parameters, with no search for a foot point. The height function in fixtures() and the uv
    // checks in the FaceTrack test both rest on this.
    SrfData d;
    d.mu = d.mv = 3;
    d.nu = 5;
    d.nv = 3;
    d.ku = {0, 0, 0, 1, 2, 2, 3, 4, 4, 4};
    d.kv = {0, 0, 0, 1, 2, 3, 3, 3};
    const Vec gu = greville(d.ku, 3, 5), gv = greville(d.kv, 3, 3);
    // u runs fastest in the net: the inner loop writes the 8 points of one row, and 6 rows follow
    // in v. Swapping the loops would hand the surface a transposed net.
    for (size_t j = 0; j < gv.size(); ++j)
        for (size_t i = 0; i < gu.size(); ++i)
            d.pts.insert(d.pts.end(), {gu[i], gv[j],
                                       std::sin(0.9 * i + 0.4) * std::cos(0.6 * j) + 0.1 * i * j});
    return d;
}

// Turns a net of (x, y, z, w) points into (xw, yw, zw, w) and sets rat to -1 to go with that
// layout. It expects four numbers per point with plain coordinates; a second call on the result
// would multiply by the weights again. The argument is taken by value, so the caller's net is
// unchanged.
SrfData homogeneous(SrfData d)
{
    for (size_t i = 0; i < d.pts.size(); i += 4)
        for (size_t c = 0; c < 3; ++c) d.pts[i + c] *= d.pts[i + 3];
    d.rat = -1;
    return d;
}

// One surface with an independent measure of which side a point lies on. The function g knows
// nothing of patch edges, so lo and hi must keep curves over the patch: a spline stays in the
// convex hull of its control points, so a box of 0.3 to 3.7 in x keeps it inside the height
// field's [0, 4].
struct FIX {
    const char* name;
    SrfData d;
    std::function<double(const double*)> g;  // signed, either orientation
    double lo[3], hi[3];                     // where random control points go
    double u, v;                             // an interior parameter pair
};

// Shared centre of both sphere fixtures, their function sg, the pole test and the sphere row of
// the pick test. Being off the origin, it also shows up any mix-up of centre and coordinates.
const double kC[3] = {0.5, -1, 2};

std::vector<FIX> fixtures()
{
    const SrfData h = height_data();
    // The net is captured by value because the function object outlives this scope inside the
    // returned FIX.
    auto hg = [h](const double* X) { return X[2] - srf_sum(h, X[0], X[1], 1, 1, 0, 0)[2]; };
    auto sg = [](const double* X) {
        return std::sqrt((X[0] - kC[0]) * (X[0] - kC[0]) + (X[1] - kC[1]) * (X[1] - kC[1]) +
                         (X[2] - kC[2]) * (X[2] - kC[2])) -
               1.5;
    };
    // Distance from the z axis less the radius, with z ignored, so this is an endless cylinder.
    // The z range 0.3 to 2.7 given for the control points keeps the curves away from its ends.
    auto cg = [](const double* X) { return std::hypot(X[0], X[1]) - 2; };
    return {{"bicubic height field", h, hg, {0.3, 0.3, -1.5}, {3.7, 2.7, 2}, 1.3, 1.6},
            {"rational sphere", sphere_data(1.5, kC), sg, {-1.8, -3.3, -0.3}, {2.8, 1.3, 4.3}, 1.3, 0.7},
            {"homogeneous sphere", homogeneous(sphere_data(1.5, kC)), sg, {-1.8, -3.3, -0.3}, {2.8, 1.3, 4.3}, 2.6, 1.2},
            {"rational cylinder", cylinder_data(2, 3), cg, {-2.8, -2.8, 0.3}, {2.8, 2.8, 2.7}, 0.5, 0.5}};
}

// The unit normal of the sum by central differences.
void test_normal(const SrfData& d, double u, double v, double* N)
{
    // The differences are not divided by 2h, so N has the right direction but a length of the
    // order of h squared; orientation() divides by the length before using it. Both u and v must
    // lie at least h inside the domain.
    const double h = 1e-6;
    const Vec a = srf_sum(d, u + h, v, 1, 1, 0, 0), b = srf_sum(d, u - h, v, 1, 1, 0, 0);
    const Vec c = srf_sum(d, u, v + h, 1, 1, 0, 0), e = srf_sum(d, u, v - h, 1, 1, 0, 0);
    const double Su[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    const double Sv[3] = {c[0] - e[0], c[1] - e[1], c[2] - e[2]};
    N[0] = Su[1] * Sv[2] - Su[2] * Sv[1];
    N[1] = Su[2] * Sv[0] - Su[0] * Sv[2];
    N[2] = Su[0] * Sv[1] - Su[1] * Sv[0];
}

// +1 when g grows along the surface's normal Su x Sv.
int orientation(const FIX& f)
{
    // Side codes follow the surface normal, while the sign of g is fixed by its formula. Stepping
    // 1e-3 from the surface along the normal and reading g there links the two: a result of -1
    // means oracle signs must be flipped before they are compared with from and to.
    double N[3];
    test_normal(f.d, f.u, f.v, N);
    const Vec S = srf_sum(f.d, f.u, f.v, 1, 1, 0, 0);
    const double l = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    double X[3];
    for (int c = 0; c < 3; ++c) X[c] = S[static_cast<size_t>(c)] + 1e-3 * N[c] / l;
    return f.g(X) > 0 ? 1 : -1;
}

// Evaluates the curve with the test's own evaluator, not the library's, so the expected roots do
// not depend on the code under test.
double g_at(const FIX& f, KV_SPLINE* bs, double t)
{
    const Vec X = eval(bs, t);
    return f.g(X.data());
}

// Zero has its own value, so a product of two signs is negative only for a strict change from one
// side to the other.
int sgn(double x)
{
    return x > 0 ? 1 : (x < 0 ? -1 : 0);
}

// A root with the signs of g just before and after it. They are raw signs: check_against_oracle
// multiplies them by the orientation to get side codes.
struct ORACLE_ROOT {
    double t;
    int before, after;
};

// Sign changes of g along [t0, t1], refined by bisection.
std::vector<ORACLE_ROOT> oracle(const FIX& f, KV_SPLINE* bs, int samples)
{
    // Only changes of sign are recorded, so a curve that touches the surface and turns back leaves
    // no entry. This is why the comparison later on is limited to reported points that go from 1
    // to -1 or back.
    double dom[2];
    kv_domain(bs, dom);
    std::vector<ORACLE_ROOT> roots;
    double ta = dom[0], ga = g_at(f, bs, ta);
    for (int i = 1; i <= samples; ++i) {
        const double tb = dom[0] + (dom[1] - dom[0]) * i / samples, gb = g_at(f, bs, tb);
        if (sgn(ga) * sgn(gb) < 0) {
            double a = ta, b = tb;
            // The end whose sign equals that at ta moves up, the other moves down, so the change
            // stays between a and b. A cubic over [0, 2] starts with a bracket of 2/3000; 80
            // halvings take it down to the resolution of a double.
            for (int k = 0; k < 80; ++k) {
                const double m = 0.5 * (a + b);
                (sgn(g_at(f, bs, m)) == sgn(ga) ? a : b) = m;
            }
            roots.push_back({0.5 * (a + b), sgn(ga), sgn(gb)});
        }
        ta = tb;
        ga = gb;
    }
    return roots;
}

// A null csxd0 stands for no points and gives an empty list; otherwise the ring is flattened in
// its own order, starting at its head.
std::vector<KV_CSXD*> points(KV_XCS_HEADER* h)
{
    return h->csxd0 ? ring(h->csxd0) : std::vector<KV_CSXD*>{};
}

// One run of the driver, whose header is released at the end of the scope. The status starts at
// -1, so the checks for 0 also show that the driver wrote it. Curve, surface and any trees left in
// ct and st stay with the caller to free.
struct RUN {
    KV_XCS_HEADER* hdr = nullptr;
    int status = -1;
    RUN(KV_OB* crv, KV_SURFACE* srf, KV_BS_TREE** ct = nullptr, KV_PATCH_NODE** st = nullptr)
    {
        hdr = kv_bld_xcs_header(crv, srf, kEps, nullptr);
        kv_x_cs_eps_tree(hdr, &status, ct, st);
    }
    ~RUN() { kv_free_xcs_header(&hdr); }
};

// Every point on both objects; the transverse ones match the oracle's roots
// one to one with the sides of g.
void check_against_oracle(const FIX& f, KV_SURFACE* srf, KV_SPLINE* bs, int orient)
{
    KV_CURVE* crv = kv_crv_from_bs(bs);
    RUN r(crv, srf);
    EXPECT_EQ(r.status, 0);
    double dom[2];
    kv_domain(bs, dom);
    // With 3000 steps over the domain, the random cubics on [0, 2] are sampled every 1/1500 in t.
    const std::vector<ORACLE_ROOT> roots = oracle(f, bs, 3000);
    std::vector<KV_CSXD*> crossings;
    // Starts below any parameter, then holds the last t. Equal values are allowed, since two
    // points can share one parameter, as when a curve leaves and re-enters across a seam.
    double prev = -1e300;
    for (KV_CSXD* p : points(r.hdr)) {
        SCOPED_TRACE(testing::Message() << "t " << p->t << " uv " << p->uv[0] << " " << p->uv[1]);
        EXPECT_GE(p->t, prev);
        prev = p->t;
        const Vec C = eval(bs, p->t);
        const Vec S = srf_sum(f.d, p->uv[0], p->uv[1], 1, 1, 0, 0);
        for (int c = 0; c < 3; ++c) {
            // C is held to the curve within 1e-9, while the surface point at uv may lie off it by
            // the intersection tolerance plus 2e-6, that is 3e-6 per coordinate. So C is the point
            // on the curve and not one on the surface or halfway.
            EXPECT_NEAR(p->C[c], C[static_cast<size_t>(c)], 1e-9);
            EXPECT_NEAR(S[static_cast<size_t>(c)], C[static_cast<size_t>(c)], kEps + 2e-6);
        }
        // The codes 3, -3, 4 and -4 are provisional and are made final by kv_xcs_fix_sides, so
        // none of them may be left in the driver's result.
        for (int code : {p->from, p->to}) EXPECT_TRUE(code >= -2 && code <= 2) << code;
        // With codes from -2 to 2, the product is -1 only for the pairs 1, -1 and -1, 1. A touch
        // (1, 1) gives 1, and points with a 0 or a 2 in either code drop out as well. Points at
        // the curve's ends are left out because they carry an end mark in place of one side.
        if (p->t > dom[0] + 1e-9 && p->t < dom[1] - 1e-9 && p->from * p->to == -1)
            crossings.push_back(p);
    }
    size_t inner = 0;
    for (const ORACLE_ROOT& o : roots) {
        // Roots this close to an end of the curve may be reported as end points, which the filter
        // above leaves out, so they are not demanded as crossings.
        if (o.t < dom[0] + 1e-6 || o.t > dom[1] - 1e-6) continue;
        ++inner;
        SCOPED_TRACE(testing::Message() << "oracle root " << o.t);
        auto it = std::find_if(crossings.begin(), crossings.end(),
                               [&](KV_CSXD* p) { return std::fabs(p->t - o.t) < 1e-5; });
        ASSERT_NE(it, crossings.end());
        EXPECT_EQ((*it)->from, orient * o.before);
        EXPECT_EQ((*it)->to, orient * o.after);
    }
    // The loop has shown that each inner root has a crossing near it; equal counts now rule out
    // extra or doubled crossings.
    EXPECT_EQ(crossings.size(), inner);
    kv_delete_ob(reinterpret_cast<KV_OB**>(&crv));
}

// Five control points over the knots 0, 1, 2 give two cubic spans on the domain [0, 2]. The draws
// come from the shared generator, so a change in the number of draws changes each curve made after
// it.
KV_SPLINE* random_cubic(std::mt19937& rng, const FIX& f)
{
    std::uniform_real_distribution<double> x(0, 1);
    Vec pts;
    for (int i = 0; i < 5; ++i)
        for (int c = 0; c < 3; ++c) pts.push_back(f.lo[c] + x(rng) * (f.hi[c] - f.lo[c]));
    return make_spline(3, 3, {0, 0, 0, 1, 2, 2, 2}, pts);
}

// C(t) = P + t (Q - P) for t in [0, 1]: the parameter is the fraction of the way along and not a
// length.
KV_SPLINE* line(const Vec& P, const Vec& Q)
{
    return make_spline(3, 1, {0, 1}, {P[0], P[1], P[2], Q[0], Q[1], Q[2]});
}

TEST(XCsEps, DenseSamplingOnEveryFixture)
{
    std::mt19937 rng(76);
    for (const FIX& f : fixtures()) {
        SCOPED_TRACE(f.name);
        KV_SURFACE* srf = make_srf(f.d);
        ASSERT_NE(srf, nullptr);
        // Form 0 is the value TwoRoutesOneAnswer demands of its plain nets, so the fixtures are
        // held to the subdivision route and cannot slip onto the one for recognised surfaces.
        ASSERT_EQ(kv_srf_form(srf), 0);
        const int orient = orientation(f);
        std::vector<KV_SPLINE*> curves;
        for (int k = 0; k < 12; ++k) curves.push_back(random_cubic(rng, f));
        // Picks the bicubic fixture by the first letter of its name; another fixture starting with
        // b would get these lines too, though they are laid out for the height field's knots.
        if (f.name[0] == 'b') {
            // Through a patch corner at the double knot, along a knot line.
            curves.push_back(line({2, 1, -3}, {2, 1, 3}));
            // x stays at 2, so the curve runs above the double knot u = 2 from v = 0.2 to 2.8,
            // where neighbouring patches meet all the way. The next line does the same along v = 1
            // while passing the knots u = 1, 2 and 3.
            curves.push_back(line({2, 0.2, -1}, {2, 2.8, 1.5}));
            curves.push_back(line({0.5, 1, -2}, {3.5, 1, 2}));
        }
        for (size_t i = 0; i < curves.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "curve " << i);
            check_against_oracle(f, srf, curves[i], orient);
        }
        kv_delete_ob(reinterpret_cast<KV_OB**>(&srf));
    }
}

// The copy has the same net, but with stype 0 nothing marks it as a sphere, cone or the like. The
// caller asserts that its form is then 0, which sends it down the general route.
KV_SURFACE* cleared_copy(KV_SURFACE* s)
{
    KV_SURFACE* c = reinterpret_cast<KV_SURFACE*>(kv_copy(s));
    if (c) c->stype = 0;
    return c;
}

KV_SPLINE* circle(const double* P, const double* N, double R, const double* S)
{
    return kv_bs_arc(P, N, R, S, 0, 2 * M_PI, 3);
}

// The axis through both poles of the sphere nets: one point at each pole.
TEST(XCsEps, LineThroughThePoles)
{
    for (const FIX& f : fixtures()) {
        if (std::string(f.name).find("sphere") == std::string::npos) continue;
        SCOPED_TRACE(f.name);
        KV_SURFACE* srf = make_srf(f.d);
        // The line is 4 long with the centre at t = 1/2, so a radius of 1.5 puts the poles at (2 -
        // 1.5) / 4 = 0.125 and (2 + 1.5) / 4 = 0.875. At a pole a whole edge of the net shrinks to
        // one point, so many parameter pairs fit the same hit, yet one point must come out.
        KV_CURVE* crv =
            kv_crv_from_bs(line({kC[0], kC[1], kC[2] - 2}, {kC[0], kC[1], kC[2] + 2}));
        RUN r(crv, srf);
        EXPECT_EQ(r.status, 0);
        const std::vector<KV_CSXD*> p = points(r.hdr);
        ASSERT_EQ(p.size(), 2u);
        // The line starts outside, where g is positive, so the first side code equals the
        // orientation; it flips on entering the sphere and flips back on leaving.
        const int o = orientation(f);
        EXPECT_NEAR(p[0]->t, 0.125, 1e-6);
        EXPECT_NEAR(p[1]->t, 0.875, 1e-6);
        EXPECT_EQ(p[0]->from, o);
        EXPECT_EQ(p[0]->to, -o);
        EXPECT_EQ(p[1]->from, -o);
        EXPECT_EQ(p[1]->to, o);
        kv_delete_ob(reinterpret_cast<KV_OB**>(&crv));
        kv_delete_ob(reinterpret_cast<KV_OB**>(&srf));
    }
}

// A kept box marked stale is made again before the box test: here the
// stale one lies far from both objects and would turn the pair away.
TEST(XCsEps, StaleBoxesAreMadeAgain)
{
    const double far_lo[3] = {50, 50, 50}, far_hi[3] = {51, 51, 51};
    const double P0[3] = {0, 0, 0}, P1[3] = {2, 0, 0}, P2[3] = {0, 1, 0};
    for (int stale : {0, 1, 2}) {  // the curve's box, the surface's, both
        SCOPED_TRACE(stale);
        KV_SURFACE* srf = kv_srf_plane_3pt(P0, P1, P2);
        KV_CURVE* crv = kv_crv_from_bs(line({0.5, 0.5, -1}, {1.5, 0.5, 1}));
        std::vector<std::pair<KV_OB*, KV_BOX**>> kept;
        // The curve takes part for stale = 0 and 2, the surface for 1 and 2. The address of the
        // box field is stored, not its value, so that the box set by kv_put_box can be read
        // through it afterwards.
        if (stale != 1) kept.push_back({reinterpret_cast<KV_OB*>(crv), &crv->box});
        if (stale != 0) kept.push_back({reinterpret_cast<KV_OB*>(srf), &srf->box});
        for (auto& [ob, box] : kept) {
            ASSERT_EQ(kv_put_box(ob, far_lo, far_hi), 0);
            ASSERT_NE(*box, nullptr);
            kv_box_set_stale(*box);
        }
        RUN r(reinterpret_cast<KV_OB*>(crv), srf);
        const std::vector<KV_CSXD*> p = points(r.hdr);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_NEAR(p[0]->t, 0.5, 1e-12);
        EXPECT_NEAR(p[0]->uv[0], 1.0, 1e-12);  // (1, 0.5, 0) on S(u, v) = (u, v, 0)
        EXPECT_NEAR(p[0]->uv[1], 0.5, 1e-12);
        kv_delete_ob(reinterpret_cast<KV_OB**>(&crv));
        kv_delete_ob(reinterpret_cast<KV_OB**>(&srf));
    }
}

TEST(XCsEps, TwoRoutesOneAnswer)
{
    int st = 0;
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1}, B[3] = {0, 0, -2}, T[3] = {0, 0, 3};
    struct ROW {
        const char* name;
        KV_SURFACE* srf;
    };
    // Each surface is built with a recognised form and then run again as a bare net. Nothing is
    // compared with known roots here: the demand is that both routes give the same points in the
    // same order, with equal codes and parallel flags.
    std::vector<ROW> rows = {{"sphere", kv_srf_sphere(O, 2, &st)},
                             {"cylinder", kv_srf_cylinder(B, T, 1.5, &st)},
                             {"cone", kv_srf_cone(O, T, 2, 0.5, &st)},
                             {"torus", kv_srf_torus(O, Z, 3, 1, &st)}};
    const double N1[3] = {0.3, -0.2, 1}, S1[3] = {1, 0, 0.4};
    for (ROW& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.srf, nullptr);
        ASSERT_GT(kv_srf_form(row.srf), 0);
        KV_SURFACE* net = cleared_copy(row.srf);
        ASSERT_EQ(kv_srf_form(net), 0);
        // The line y = 2, z = 0 passes the z axis at distance 2. On the torus (radii 3 and 1) it
        // touches the inner circle of radius 2 at t = 0.5 and crosses the outer one of radius 4 at
        // x = -+3.46, t about 0.154 and 0.846. It misses the cylinder of radius 1.5, where both
        // routes must find nothing.
        std::vector<KV_SPLINE*> curves = {
            line({-5, 0.3, 0.4}, {5, 0.2, 1.1}),
            // Touches the sphere; the cone and the torus on a seam, where it
            // leaves the domain and comes back (codes 2).
            line({-5, 2, 0}, {5, 2, 0}),
            line({0.2, 0.1, -4}, {0.3, -0.2, 4}),
            circle(O, N1, 2.5, S1),
            make_spline(3, 3, {0, 0, 0, 1, 1, 1}, {-4, -1, -1, -1, 3, 2, 1, -3, 0.5, 4, 1, 1.5}),
        };
        for (size_t i = 0; i < curves.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "curve " << i);
            KV_CURVE* crv = kv_crv_from_bs(curves[i]);
            RUN a(crv, row.srf), b(crv, net);
            EXPECT_EQ(a.status, 0);
            EXPECT_EQ(b.status, 0);
            const std::vector<KV_CSXD*> pa = points(a.hdr), pb = points(b.hdr);
            ASSERT_EQ(pa.size(), pb.size());
            for (size_t k = 0; k < pa.size(); ++k) {
                SCOPED_TRACE(testing::Message() << "point " << k << " t " << pa[k]->t);
                EXPECT_NEAR(pa[k]->t, pb[k]->t, 1e-6);
                EXPECT_EQ(pa[k]->from, pb[k]->from);
                EXPECT_EQ(pa[k]->to, pb[k]->to);
                EXPECT_EQ(pa[k]->parallel, pb[k]->parallel);
            }
            kv_delete_ob(reinterpret_cast<KV_OB**>(&crv));
        }
        kv_delete_ob(reinterpret_cast<KV_OB**>(&net));
        kv_delete_ob(reinterpret_cast<KV_OB**>(&row.srf));
    }
}

// Node count of the whole tree, 0 for a null one. Comparing it before and after a second run shows
// whether that run split anything further.
int count_bs(const KV_BS_TREE* n)
{
    return n ? 1 + count_bs(n->left) + count_bs(n->right) : 0;
}

int count_patch(const KV_PATCH_NODE* n)
{
    return n ? 1 + count_patch(n->a) + count_patch(n->b) : 0;
}

// A planar bicubic net z = 0 over [0, 3] x [0, 3] (stype left 0).
KV_SURFACE* flat_net()
{
    SrfData d;
    d.mu = d.mv = 3;
    d.nu = d.nv = 3;
    d.ku = d.kv = {0, 0, 0, 1, 2, 3, 3, 3};
    // Gives 0, 1/3, 1, 2, 8/3, 3, so again x = u and y = v. The normal is +z, which makes code 1
    // mean z > 0 and -1 mean z < 0 in the tests on this net.
    const Vec g = greville(d.ku, 3, 3);
    for (double y : g)
        for (double x : g) d.pts.insert(d.pts.end(), {x, y, 0});
    return make_srf(d);
}

TEST(XCsEps, TreesInSlotsAreKeptAndReused)
{
    KV_SURFACE* srf = make_srf(height_data());
    KV_CURVE* crv = kv_crv_from_bs(
        make_spline(3, 3, {0, 0, 0, 1, 2, 2, 2}, {0.3, 0.3, -1, 1, 2.5, 2, 2, 0.5, -1, 3, 2.5, 2, 3.7, 1, -1}));
    // Both slots start null and the first run fills them. The second run gets the same pair, so it
    // must keep the roots and find all the splitting already done.
    KV_BS_TREE* ct = nullptr;
    KV_PATCH_NODE* pt = nullptr;
    size_t n1 = 0;
    {
        RUN r(crv, srf, &ct, &pt);
        EXPECT_EQ(r.status, 0);
        n1 = points(r.hdr).size();
        EXPECT_GT(n1, 0u);
    }
    ASSERT_NE(ct, nullptr);
    ASSERT_NE(pt, nullptr);
    KV_BS_TREE* ct0 = ct;
    KV_PATCH_NODE* pt0 = pt;
    const int nc = count_bs(ct), np = count_patch(pt);
    {
        RUN r(crv, srf, &ct, &pt);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(points(r.hdr).size(), n1);
    }
    EXPECT_EQ(ct, ct0);
    EXPECT_EQ(pt, pt0);
    EXPECT_EQ(count_bs(ct), nc);
    EXPECT_EQ(count_patch(pt), np);
    // Both RUN scopes have ended here, so their headers are gone. Counts of 0 show that neither
    // tree is still marked as held before it is freed.
    EXPECT_EQ(ct->refs, 0);
    EXPECT_EQ(pt->use, 0);
    kv_bs_tree_free(ct, 3);
    kv_patch_tree_free(&pt);
    kv_delete_ob(reinterpret_cast<KV_OB**>(&crv));
    kv_delete_ob(reinterpret_cast<KV_OB**>(&srf));
}

TEST(XCsEps, TestsBeforeTheRoutes)
{
    KV_SURFACE* srf = flat_net();
    struct ROW {
        const char* name;
        KV_SPLINE* bs;
    } rows[] = {
        {"far box", line({10, 10, 10}, {11, 12, 13})},
        // Inside the box overlap, passing beside the box's corner.
        {"line beside the box", line({-1, 2.5, -1}, {0.5, 4, 1})},
    };
    // The slots staying null show that the pair was turned away before any tree was built. In the
    // second row y - x is 3.5 all along the line but at most 3 over the square, so they cannot
    // meet; the line crosses z = 0 at (-0.25, 3.25).
    for (ROW& row : rows) {
        SCOPED_TRACE(row.name);
        KV_CURVE* crv = kv_crv_from_bs(row.bs);
        KV_BS_TREE* ct = nullptr;
        KV_PATCH_NODE* pt = nullptr;
        RUN r(crv, srf, &ct, &pt);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.hdr->csxd0, nullptr);
        EXPECT_EQ(ct, nullptr);
        EXPECT_EQ(pt, nullptr);
        kv_delete_ob(reinterpret_cast<KV_OB**>(&crv));
    }
    kv_delete_ob(reinterpret_cast<KV_OB**>(&srf));
}

// Side codes on a planar net: crossing, touching, lying in, ends on it.
TEST(XCsEps, SideCodesOnAPlanarNet)
{
    KV_SURFACE* srf = flat_net();
    struct ROW {
        const char* name;
        KV_SPLINE* bs;
        std::vector<std::array<int, 3>> want;  // from, to, parallel (-1 any) per point
    } rows[] = {
        {"crossing down", line({0.5, 0.7, 1}, {2.5, 2.2, -1}), {{1, -1, 0}}},
        {"crossing up", line({0.5, 0.7, -1}, {2.5, 1.2, 1}), {{-1, 1, 0}}},
        // z = (2t - 1)^2 / 2 over t in [0, 1]: touches at t = 1/2 from above.
        {"touching", make_spline(3, 2, {0, 0, 1, 1}, {0.5, 0.5, 0.5, 1.5, 1.5, -0.5, 2.5, 2.5, 0.5}),
         {{1, 1, 1}}},
        {"start on it", line({1.2, 1.3, 0}, {2, 2, 1}), {{-2, 1, 0}}},
        {"end on it", line({1.2, 1.3, -1}, {2, 2, 0}), {{-1, -2, 0}}},
        {"lying in a stretch",
         make_spline(3, 1, {0, 1, 2, 3}, {0.4, 0.5, 1, 1, 1, 0, 2, 1.5, 0, 2.6, 2.5, 1}),
         {{1, 0, -1}, {0, 1, -1}}},
    };
    for (ROW& row : rows) {
        SCOPED_TRACE(row.name);
        KV_CURVE* crv = kv_crv_from_bs(row.bs);
        RUN r(crv, srf);
        EXPECT_EQ(r.status, 0);
        std::vector<KV_CSXD*> p = points(r.hdr);
        // An overlap may carry interior points, all facing codes 0.
        while (p.size() > row.want.size() && row.want.size() == 2) {
            EXPECT_EQ(p[1]->from, 0);
            EXPECT_EQ(p[1]->to, 0);
            p.erase(p.begin() + 1);
        }
        ASSERT_EQ(p.size(), row.want.size());
        for (size_t i = 0; i < p.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "point " << i << " t " << p[i]->t);
            EXPECT_EQ(p[i]->from, row.want[i][0]);
            EXPECT_EQ(p[i]->to, row.want[i][1]);
            if (row.want[i][2] >= 0) {
                EXPECT_EQ(p[i]->parallel, row.want[i][2]);
            }
            EXPECT_NEAR(p[i]->C[2], 0, kEps);
        }
        kv_delete_ob(reinterpret_cast<KV_OB**>(&crv));
    }
    kv_delete_ob(reinterpret_cast<KV_OB**>(&srf));
}

TEST(XCsSub, LineHullTest)
{
    KV_SURFACE* srf = flat_net();
    // The hull test is called directly here, without the driver, so the surface's current node is
    // set by hand first.
    srf->node = srf->node0;
    KV_SPLINE* beside = line({-1, -1, 0.5}, {4, 4, 0.5});
    KV_SPLINE* near = line({-1, -1, 0.5e-6}, {4, 4, 0.5e-6});
    KV_SPLINE* across = line({1, 1, -1}, {1.2, 1.1, 1});
    KV_SPLINE* bent = make_spline(3, 2, {0, 0, 1, 1}, {-1, -1, 0.5, 1, 1, 0.5, 4, 4, 0.5});
    // The line runs 0.5 above the net: a tolerance of 1e-3 separates them, one of 0.6 does not. An
    // answer of 1 means only that they could not be told apart: bent is just as far away but has
    // degree 2, and gets 1 even at 1e-6.
    EXPECT_EQ(kv_line_bip_hull_test(beside, srf, 1e-3), 0);
    EXPECT_EQ(kv_line_bip_hull_test(beside, srf, 0.6), 1);
    EXPECT_EQ(kv_line_bip_hull_test(near, srf, 1e-9), 1);  // raised to kv_tol_dist
    EXPECT_EQ(kv_line_bip_hull_test(across, srf, 1e-6), 1);
    EXPECT_EQ(kv_line_bip_hull_test(bent, srf, 1e-6), 1);
    EXPECT_EQ(kv_line_crv_hull_test(beside, bent, 1e-3), 1);
    KV_SPLINE* aside = line({3, 0, 0}, {3, 3, 0});
    // The two lines pass about 1.89 from each other: across is at x = 1.1 when z = 0, and aside
    // stays at x = 3. That lies between the two tolerances, so the answer changes from 0 to 1.
    EXPECT_EQ(kv_line_crv_hull_test(across, aside, 1e-3), 0);
    EXPECT_EQ(kv_line_crv_hull_test(across, aside, 2.5), 1);
    for (KV_SPLINE* b : {beside, near, across, bent, aside})
        kv_delete_ob(reinterpret_cast<KV_OB**>(&b));
    kv_delete_ob(reinterpret_cast<KV_OB**>(&srf));
}

TEST(XCsSub, CapsuleSlabClasses)
{
    KV_PATCH_BOUND slab{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, 1, 0.001, 0.005};
    // Makes a capsule from (0.5, 0.5, z0) along the unit vector of (dx, 0, dz) for the given
    // length. With z0 = -0.25 and length 0.5 straight up it ends at z = 0.25 and so passes through
    // the slab around z = 0.
    auto cap = [](double z0, double dx, double dz, double len, double bend) {
        const double l = std::hypot(dx, dz);
        return KV_CAPSULE{{0.5, 0.5, z0}, {dx / l, 0, dz / l}, len, 0.001, bend};
    };
    // The rows show what each class stands for: 0 for a pair that is apart or a capsule shorter
    // than the tolerance, 1 when either one bends too much to decide, 2 for a clear crossing, 3
    // for two flat pieces running along each other. At a slope of 0.01 a bend of 0.05 in either is
    // already enough for 1.
    struct ROW {
        const char* name;
        KV_CAPSULE c;
        double slab_bend;
        int want;
    } rows[] = {
        {"apart", cap(1, 0, 1, 0.5, 0), 0.005, 0},
        {"short", cap(-0.25e-6, 0, 1, 0.5e-6, 0), 0.005, 0},
        {"bent capsule", cap(-0.25, 0, 1, 0.5, 0.3), 0.005, 1},
        {"bent slab", cap(-0.25, 0, 1, 0.5, 0), 0.3, 1},
        {"transverse", cap(-0.25, 0, 1, 0.5, 0.005), 0.005, 2},
        {"flat pair", cap(0, 1, 0.01, 0.5, 0), 0.005, 3},
        {"curving capsule along", cap(0, 1, 0.01, 0.5, 0.05), 0.005, 1},
        {"curving slab", cap(0, 1, 0.01, 0.5, 0.001), 0.05, 1},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.name);
        // All rows share one slab, so its bend is set anew each time; a row would otherwise
        // inherit the value of the one before.
        slab.bend = r.slab_bend;
        EXPECT_EQ(kv_captree_bip_class(&r.c, &slab, 1e-6), r.want);
    }
}

// The parameters of the points along the line.
std::vector<double> hits(const double* P, const double* D, KV_OB* face, int whole,
                         KV_CURVE** line = nullptr, KV_PATCH_NODE** tree = nullptr)
{
    KV_CSXD* ring = nullptr;
    int st = -1;
    const int n = kv_face_line_isect(P, D, face, whole, 1e-6, 7, line, tree, &st, &ring);
    EXPECT_EQ(st, 0);
    std::vector<double> t;
    // The points form a closed ring, so the walk stops when next comes back to the head; a null
    // ring is skipped at once. The count is then held against the returned number.
    for (KV_CSXD* p = ring; p; p = p->next == ring ? nullptr : p->next) t.push_back(p->t);
    EXPECT_EQ(static_cast<size_t>(n), t.size());
    kv_free_xcs_pts(&ring);
    return t;
}

TEST(FaceLineIsect, PickLinesFindTheCrossingsAlongTheRay)
{
    int st = 0;
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1};
    const SrfData hd = height_data();
    KV_SURFACE* sphere = make_srf(sphere_data(1.5, kC));
    KV_SURFACE* torus = kv_srf_torus(O, Z, 3, 1, &st);
    KV_SURFACE* plane = flat_net();
    KV_SURFACE* height = make_srf(hd);
    // Sphere: P + t D meets |X - c| = r at b -+ sqrt(b^2 - |P - c|^2 + r^2).
    const double Ps[3] = {kC[0] + 3, kC[1] + 0.2, kC[2] + 0.1};
    double Ds[3] = {-1, -0.05, 0.02};
    const double l = std::sqrt(Ds[0] * Ds[0] + Ds[1] * Ds[1] + Ds[2] * Ds[2]);
    // The formula above needs a unit direction; t is then a distance as well.
    for (double& x : Ds) x /= l;
    double b = 0, q = 0;
    for (int c = 0; c < 3; ++c) {
        b += Ds[c] * (kC[c] - Ps[c]);
        q += (Ps[c] - kC[c]) * (Ps[c] - kC[c]);
    }
    // Here 2.25 is the radius squared. The numbers come to b = 3.004 and w = 1.491, so the hits
    // lie at about 1.513 and 4.494. With the direction reversed they turn into -4.494 and -1.513,
    // found only when the whole line is asked for.
    const double w = std::sqrt(b * b - q + 2.25);
    const double Pz[3] = {2.2, 1.3, 5}, Dz[3] = {0, 0, -1};
    const double zt = 5 - srf_sum(hd, 2.2, 1.3, 1, 1, 0, 0)[2];
    // From x = 10 the torus is met at x = 4, 2, -2 and -4, giving 6, 8, 12 and 14. Dp is left
    // longer than 1 on purpose of the check: z falls from 2 to 0 at t = 2, whereas the distance
    // would be about 2.01, so t counts multiples of D.
    const double Pt[3] = {10, 0, 0}, Dt[3] = {-1, 0, 0}, Pp[3] = {1, 1.5, 2}, Dp[3] = {0.1, 0, -1};
    const double Dback[3] = {-Ds[0], -Ds[1], -Ds[2]};
    struct ROW {
        const char* name;
        KV_OB* face;
        const double *P, *D;
        int whole;
        std::vector<double> want;
    } rows[] = {
        {"sphere", sphere, Ps, Ds, 0, {b - w, b + w}},
        {"sphere behind", sphere, Ps, Dback, 0, {}},
        {"sphere behind, whole line", sphere, Ps, Dback, 1, {-b - w, -b + w}},
        {"torus", torus, Pt, Dt, 0, {6, 8, 12, 14}},
        {"plane", plane, Pp, Dp, 0, {2}},
        {"bicubic", height, Pz, Dz, 0, {zt}},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<double> t = hits(r.P, r.D, r.face, r.whole);
        // The line clipped to a flat box ends within tol of the face at both
        // ends: both may be reported at the one crossing.
        t.erase(std::unique(t.begin(), t.end(), [](double a, double b) { return b - a < 1e-5; }),
                t.end());
        ASSERT_EQ(t.size(), r.want.size());
        for (size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i], r.want[i], 1e-6);
    }
    // A cached line is rewritten in place and answers as a fresh one.
    KV_CURVE* line = nullptr;
    KV_PATCH_NODE* tree = nullptr;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> x(0.2, 2.8);
    KV_CURVE* first = nullptr;
    // Each ray is solved twice, with the kept line and tree and with none, and the two answers are
    // compared. The line pointer must stay that of the first pick, which shows it is rewritten and
    // not replaced.
    for (int k = 0; k < 200; ++k) {
        const double P[3] = {x(rng), x(rng), 4}, D[3] = {0.05 * (x(rng) - 1.5), 0.05, -1};
        const std::vector<double> kept = hits(P, D, height, 0, &line, &tree);
        if (k == 0) first = line;
        EXPECT_EQ(line, first);
        const std::vector<double> fresh = hits(P, D, height, 0);
        ASSERT_EQ(kept.size(), fresh.size());
        for (size_t i = 0; i < kept.size(); ++i) EXPECT_NEAR(kept[i], fresh[i], 1e-9);
    }
    // The tree was built from the height field and is freed while that surface still exists.
    kv_patch_tree_free(&tree);
    for (KV_SURFACE* s : {sphere, torus, plane, height}) kv_delete_ob(reinterpret_cast<KV_OB**>(&s));
    kv_delete_ob(reinterpret_cast<KV_OB**>(&line));
}

// One record over many picks answers as a fresh record per pick, keeping
// its line and tree; a ray pointing away finds nothing and leaves the
// outputs alone, the backward flag finds the crossing behind.
TEST(FaceTrack, PicksThroughOneRecordAnswerAsFreshRecords)
{
    const SrfData hd = height_data();
    KV_SURFACE* height = make_srf(hd);
    KV_FACE_TRACK* rec = nullptr;
    // On success the call returns the address of the slot it filled, which is why the result is
    // compared with &rec.
    ASSERT_EQ(kv_face_track_new(height, &rec), &rec);
    ASSERT_NE(rec, nullptr);
    EXPECT_GE(rec->tol, 0.001);
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> x(0.3, 2.7);
    KV_CURVE* line = nullptr;
    KV_PATCH_NODE* tree = nullptr;
    for (int k = 0; k < 1000; ++k) {
        // The ray falls straight down from z = 4, so uv must equal its x and y, and the height at
        // the hit is 4 - t. The start stays within 0.3 to 2.7, inside the field in both
        // directions.
        const double P[3] = {x(rng), x(rng), 4}, D[3] = {0, 0, -1};
        double t = -1, uv[2] = {-1, -1}, S[3];
        ASSERT_EQ(kv_face_track_pt(P, D, 0, rec, &t, uv, S), 1);
        if (k == 0) {
            line = rec->line;
            tree = rec->tree;
            ASSERT_NE(line, nullptr);
            ASSERT_NE(tree, nullptr);
        }
        EXPECT_EQ(rec->line, line);
        EXPECT_EQ(rec->tree, tree);
        // x = u and y = v on the height field; the hit lies on it.
        EXPECT_NEAR(uv[0], P[0], 1e-3);
        EXPECT_NEAR(uv[1], P[1], 1e-3);
        EXPECT_NEAR(t, 4 - srf_sum(hd, uv[0], uv[1], 1, 1, 0, 0)[2], 1e-3);
        EXPECT_NEAR(S[2], 4 - t, 1e-3);
        // Ten of the thousand picks are repeated with a new record, which also shows that the uv
        // and S outputs may be left null.
        if (k % 100 == 0) {
            KV_FACE_TRACK* fresh = nullptr;
            kv_face_track_new(height, &fresh);
            double t2 = 0;
            EXPECT_EQ(kv_face_track_pt(P, D, 0, fresh, &t2, nullptr, nullptr), 1);
            EXPECT_NEAR(t2, t, 1e-9);
            kv_face_track_free(&fresh);
            EXPECT_EQ(fresh, nullptr);
        }
    }
    const double P[3] = {1.5, 1.5, 4}, Up[3] = {0, 0, 1};
    // The value 42 marks untouched outputs: it is compared exactly after the miss.
    double t = 42, uv[2] = {42, 42}, S[3] = {42, 42, 42};
    EXPECT_EQ(kv_face_track_pt(P, Up, 0, rec, &t, uv, S), 0);
    EXPECT_EQ(t, 42);
    EXPECT_EQ(uv[0], 42);
    EXPECT_EQ(S[2], 42);
    EXPECT_EQ(kv_face_track_pt(P, Up, 1, rec, &t, nullptr, nullptr), 1);
    // Going up from z = 4, the surface is met where 4 + t equals the height at (1.5, 1.5), so t is
    // negative.
    EXPECT_NEAR(t, srf_sum(hd, 1.5, 1.5, 1, 1, 0, 0)[2] - 4, 1e-3);
    kv_face_track_free(&rec);
    EXPECT_EQ(rec, nullptr);
    kv_delete_ob(reinterpret_cast<KV_OB**>(&height));
}

}  // namespace

}  // namespace x_cs_sub_test
