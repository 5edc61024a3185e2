// Sections swept along rails, checked point by point against closed forms
// sampled densely over the whole surface: cylinders, cones, tori, annuli,
// ruled surfaces and the blend of two sections carried along two rails;
// several sections joined without gaps; the failure codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "kv/construct/surface/kv_srf_net.h"
#include "kv/construct/surface/kv_sweep_rails.h"
#include "kv/object/base/kv_param.h"
#include "kv_test_util.h"

namespace sweep_rails_test {

using namespace kvtest;

namespace {

const double kR = std::sqrt(0.5);
constexpr double kPi = 3.14159265358979323846;

// The circle of radius r about c in the plane spanned by the unit vectors
// a (start direction) and b, from c + r a towards c + r b.
KV_SPLINE* circle(const double* c, double r, const double* a, const double* b)
{
    const double x[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, y[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double w[9] = {1, kR, 1, kR, 1, kR, 1, kR, 1};
    std::vector<double> p;
    for (int i = 0; i < 9; ++i) {
        for (int k = 0; k < 3; ++k) p.push_back(c[k] + r * (x[i] * a[k] + y[i] * b[k]));
        p.push_back(w[i]);
    }
    return make_spline(3, 2, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, p, 1);
}

KV_SPLINE* cubic(const std::vector<double>& p)
{
    return make_spline(3, 3, {0, 0, 0, 1, 1, 1}, p);
}

KV_SPLINE* line(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> p = a;
    p.insert(p.end(), b.begin(), b.end());
    return make_spline(3, 1, {0, 1}, p);
}

const double kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1}, kO[3] = {0, 0, 0};

struct Domain {
    double u0, u1, v0, v1;
};

Domain domain(KV_SURFACE* s)
{
    double d[4] = {0, 0, 0, 0};
    EXPECT_EQ(kv_domain(s, d), 0);
    return {d[0], d[2], d[1], d[3]};  // kv_domain gives u0 v0 u1 v1
}

// The largest |f| over a 41 x 41 grid of the domain; f gets (u, v, P).
double worst(KV_SURFACE* s, const std::function<double(double, double, const double*)>& f)
{
    const Domain d = domain(s);
    double w = 0;
    for (int i = 0; i <= 40; ++i)
        for (int j = 0; j <= 40; ++j) {
            const double u = d.u0 + (d.u1 - d.u0) * i / 40, v = d.v0 + (d.v1 - d.v0) * j / 40;
            double P[3];
            EXPECT_GE(kv_eval2_0(u, v, s, P), 0);
            w = std::max(w, std::fabs(f(u, v, P)));
        }
    return w;
}

struct Sweep {
    KV_SURFACE* srf = nullptr;
    int rc = -100;
    Sweep(KV_OB* r1, KV_OB* r2, std::vector<KV_SPLINE*> secs)
    {
        std::vector<KV_OB*> obs(secs.begin(), secs.end());
        rc = kv_sweep_rails(r1, r2, (int)obs.size(), obs.data(), &srf);
    }
    ~Sweep()
    {
        if (srf) del(srf);
    }
};

}  // namespace

TEST(SweepRails, CircleAlongLineThroughSeamIsCylinder)
{
    KV_SPLINE* sec = circle(kO, 1, kX, kY);
    KV_SPLINE* rail = line({1, 0, 0}, {1, 0, 5});
    Sweep s(rail, nullptr, {sec});
    ASSERT_EQ(s.rc, 0);
    const Domain d = domain(s.srf);
    EXPECT_NEAR(d.u0, 0, 1e-12);
    EXPECT_NEAR(d.u1, 5, 1e-12);  // the rail's length
    EXPECT_NEAR(d.v1, 8, 1e-12);  // the circle's control polygon
    EXPECT_LT(worst(s.srf, [](double, double, const double* P) { return std::hypot(P[0], P[1]) - 1; }), 1e-9);
    EXPECT_LT(worst(s.srf, [](double u, double, const double* P) { return P[2] - u; }), 1e-9);
    del(sec);
    del(rail);
}

TEST(SweepRails, CoaxialCirclesAlongGeneratorAreCone)
{
    const double c2[3] = {0, 0, 4};
    KV_SPLINE* a = circle(kO, 1, kX, kY);
    KV_SPLINE* b = circle(c2, 2, kX, kY);
    KV_SPLINE* rail = line({1, 0, 0}, {2, 0, 4});
    Sweep s(rail, nullptr, {a, b});
    ASSERT_EQ(s.rc, 0);
    EXPECT_LT(worst(s.srf, [](double, double, const double* P) {
                  return std::hypot(P[0], P[1]) - (1 + P[2] / 4);
              }),
              1e-9);
    // The ends are the two circles.
    const Domain d = domain(s.srf);
    EXPECT_LT(worst(s.srf, [&](double u, double, const double* P) {
                  return u == d.u0 ? P[2] : u == d.u1 ? P[2] - 4 : 0.0;
              }),
              1e-9);
    del(a);
    del(b);
    del(rail);
}

TEST(SweepRails, CircleAroundCircleIsTorus)
{
    // Rail radius 3 in the xy plane; the section of radius 1 about (2, 0, 0)
    // starts on it.
    const double c[3] = {2, 0, 0};
    KV_SPLINE* rail = circle(kO, 3, kX, kY);
    KV_SPLINE* sec = circle(c, 1, kX, kZ);
    Sweep s(rail, nullptr, {sec});
    ASSERT_EQ(s.rc, 0);
    EXPECT_LT(worst(s.srf, [](double, double, const double* P) {
                  const double r = std::hypot(P[0], P[1]) - 2;
                  return r * r + P[2] * P[2] - 1;
              }),
              1e-9);
    // Each section stands in the plane through the axis at its angle: at
    // u the angle is u / (rail length) of a full turn measured along the
    // arc's rational parametrisation, so only the planes are compared.
    EXPECT_LT(worst(s.srf, [&](double u, double, const double* P) {
                  double Q[3];
                  kv_eval2_0(u, domain(s.srf).v0, s.srf, Q);
                  return P[0] * Q[1] - P[1] * Q[0];
              }),
              1e-9);
    del(rail);
    del(sec);
}

TEST(SweepRails, SegmentAroundCircleIsAnnulusOrCylinder)
{
    struct CASE {
        const char* name;
        std::vector<double> end;
        std::function<double(double, const double*)> off;
    };
    const CASE cases[] = {
        {"radial: annulus", {5, 0, 0},
         [](double v, const double* P) { return std::hypot(P[0], P[1]) - 3 - v + std::fabs(P[2]); }},
        {"axial: cylinder", {3, 0, 2},
         [](double v, const double* P) { return std::hypot(P[0], P[1]) - 3 + std::fabs(P[2] - v); }},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SPLINE* rail = circle(kO, 3, kX, kY);
        KV_SPLINE* sec = line({3, 0, 0}, c.end);
        Sweep s(rail, nullptr, {sec});
        ASSERT_EQ(s.rc, 0);
        EXPECT_NEAR(domain(s.srf).v1, 2, 1e-12);
        EXPECT_LT(worst(s.srf, [&](double, double v, const double* P) { return c.off(v, P); }), 1e-9);
        del(rail);
        del(sec);
    }
}

TEST(SweepRails, LineSectionsBetweenCubicRailsAreRuled)
{
    KV_SPLINE* r1 = cubic({0, 0, 0, 1, 1, 0.5, 2, -1, 1, 3, 0, 0});
    KV_SPLINE* r2 = cubic({0, 2, 0, 1, 3, 1, 2, 2, -1, 3, 3, 0});
    KV_SPLINE* sec = line({0, 0, 0}, {0, 2, 0});
    Sweep s(r1, r2, {sec});
    ASSERT_EQ(s.rc, 0);
    const Domain d = domain(s.srf);
    // Cross curves straight from rail 1 to rail 2 at the same rail parameter.
    EXPECT_LT(worst(s.srf, [&](double u, double v, const double* P) {
                  const double t = (u - d.u0) / (d.u1 - d.u0), f = (v - d.v0) / (d.v1 - d.v0);
                  const std::vector<double> A = eval(r1, t), B = eval(r2, t);
                  double e = 0;
                  for (int k = 0; k < 3; ++k) e = std::max(e, std::fabs(P[k] - ((1 - f) * A[k] + f * B[k])));
                  return e;
              }),
              1e-9);
    del(r1);
    del(r2);
    del(sec);
}

// Two straight parallel rails written as cubics and two cubic sections: the
// first section carried along, blended into the second by t^2 (3 - 2t).
TEST(SweepRails, TwoSectionsBlendAlongParallelRails)
{
    KV_SPLINE* r1 = cubic({0, 0, 0, 0, 0, 2, 0, 0, 4, 0, 0, 6});
    KV_SPLINE* r2 = cubic({4, 0, 0, 4, 0, 2, 4, 0, 4, 4, 0, 6});
    KV_SPLINE* s1 = cubic({0, 0, 0, 1, 1, 0, 3, 1, 0, 4, 0, 0});
    KV_SPLINE* s2 = cubic({0, 0, 6, 1, -2, 6, 3, 2, 6, 4, 0, 6});
    Sweep s(r1, r2, {s1, s2});
    ASSERT_EQ(s.rc, 0);
    const Domain d = domain(s.srf);
    EXPECT_NEAR(d.u1, 6, 1e-12);
    EXPECT_LT(worst(s.srf, [&](double u, double v, const double* P) {
                  const double t = u / 6, w = (v - d.v0) / (d.v1 - d.v0), W = t * t * (3 - 2 * t);
                  const std::vector<double> A = eval(s1, w), B = eval(s2, w);
                  const double want[3] = {(1 - W) * A[0] + W * B[0], (1 - W) * A[1] + W * B[1], 6 * t};
                  double e = 0;
                  for (int k = 0; k < 3; ++k) e = std::max(e, std::fabs(P[k] - want[k]));
                  return e;
              }),
              1e-9);
    del(r1);
    del(r2);
    del(s1);
    del(s2);
}

TEST(SweepRails, ThreeSectionsJoinWithoutGaps)
{
    KV_SPLINE* r1 = cubic({0, 0, 0, 0, 0, 2, 0, 0, 4, 0, 0, 6});
    KV_SPLINE* r2 = cubic({4, 0, 0, 4, 0, 2, 4, 0, 4, 4, 0, 6});
    KV_SPLINE* s1 = cubic({0, 0, 0, 1, 1, 0, 3, 1, 0, 4, 0, 0});
    KV_SPLINE* s2 = cubic({0, 0, 3, 1, -1, 3, 3, -1, 3, 4, 0, 3});
    KV_SPLINE* s3 = cubic({0, 0, 6, 1, 2, 6, 3, 0.5, 6, 4, 0, 6});
    Sweep s(r1, r2, {s1, s2, s3});
    ASSERT_EQ(s.rc, 0);
    const Domain d = domain(s.srf);
    EXPECT_NEAR(d.u1, 6, 1e-9);
    // The v knots are the sections' (one cubic span), and every section
    // lies on the surface at its rail position.
    const std::vector<double> kv = kv_srf_knot_array(s.srf, false);
    ASSERT_EQ(kv.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(kv[i], i < 3 ? d.v0 : d.v1) << i;
    KV_SPLINE* secs[3] = {s1, s2, s3};
    for (int i = 0; i < 3; ++i) {
        const double u = 3.0 * i;
        for (int j = 0; j <= 20; ++j) {
            const double w = j / 20.0;
            double P[3];
            ASSERT_GE(kv_eval2_0(u, d.v0 + w * (d.v1 - d.v0), s.srf, P), 0);
            const std::vector<double> want = eval(secs[i], w);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(P[k], want[k], 1e-9) << i << " " << j;
        }
    }
    // No step across the join.
    for (int j = 0; j <= 20; ++j) {
        const double v = d.v0 + j * (d.v1 - d.v0) / 20;
        double a[3], b[3];
        kv_eval2_0(3 - 1e-9, v, s.srf, a);
        kv_eval2_0(3 + 1e-9, v, s.srf, b);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-7);
    }
    for (KV_SPLINE* c : {r1, r2, s1, s2, s3}) del(c);
}

TEST(SweepRails, ThreeSectionsOnClosedRailInOrder)
{
    KV_SPLINE* rail = circle(kO, 3, kX, kY);
    std::vector<KV_SPLINE*> secs;
    for (int i = 0; i < 3; ++i) {
        const double a = 2 * kPi * i / 3;
        const double dir[3] = {std::cos(a), std::sin(a), 0}, c[3] = {2 * dir[0], 2 * dir[1], 0};
        secs.push_back(circle(c, 1, dir, kZ));
    }
    Sweep s(rail, nullptr, secs);
    ASSERT_EQ(s.rc, 0);
    EXPECT_LT(worst(s.srf, [](double, double, const double* P) {
                  const double r = std::hypot(P[0], P[1]) - 2;
                  return r * r + P[2] * P[2] - 1;
              }),
              1e-9);
    // From the seam through 120 to 240 degrees, the angle growing with u.
    const Domain d = domain(s.srf);
    double last = -1;
    for (int i = 0; i <= 40; ++i) {
        double P[3];
        kv_eval2_0(d.u0 + (d.u1 - d.u0) * i / 40, d.v0, s.srf, P);
        double a = std::atan2(P[1], P[0]);
        if (a < -1e-9) a += 2 * kPi;
        EXPECT_GT(a, last - 1e-12) << i;
        last = a;
    }
    EXPECT_NEAR(last, 4 * kPi / 3, 1e-7);
    del(rail);
    for (KV_SPLINE* c : secs) del(c);
}

TEST(SweepRails, FailureCodes)
{
    KV_SPLINE* rail = line({0, 0, 0}, {10, 0, 0});
    KV_SPLINE* sec = line({0, 0, 0}, {0, 2, 0});
    KV_SPLINE* far = line({5, 5, 0}, {5, 7, 0});
    const double c[3] = {0, 1, 0};
    KV_SPLINE* touch = circle(c, 1, kX, kY);
    KV_OB* one[1] = {sec};
    KV_OB* with_null[2] = {sec, nullptr};
    std::vector<KV_OB*> many(101, sec);
    KV_OB* away[1] = {far};
    KV_OB* tangent[2] = {sec, touch};
    KV_SURFACE* out = nullptr;
    struct CASE {
        const char* name;
        KV_OB* r1;
        KV_OB* r2;
        int count;
        KV_OB** secs;
        KV_SURFACE** out;
        int rc;
    };
    const CASE cases[] = {
        {"no output", rail, nullptr, 1, one, nullptr, -1},
        {"no array", rail, nullptr, 1, nullptr, &out, -2},
        {"no sections", rail, nullptr, 0, one, &out, -2},
        {"101 sections", rail, nullptr, 101, many.data(), &out, -2},
        {"a null section", rail, nullptr, 2, with_null, &out, -2},
        {"no rail", nullptr, nullptr, 1, one, &out, -3},
        {"no section end on the rail", rail, nullptr, 1, away, &out, -4},
        {"a section tangent to the rail", rail, nullptr, 2, tangent, &out, -2},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(kv_sweep_rails(k.r1, k.r2, k.count, k.secs, k.out), k.rc);
        EXPECT_EQ(out, nullptr);
    }
    del(rail);
    del(sec);
    del(far);
    del(touch);
}

TEST(SweepRails, LaterBadPairHandsBackThePartialSurface)
{
    // The third section crosses the rail in its middle: no end meets it.
    KV_SPLINE* rail = line({0, 0, 0}, {10, 0, 0});
    KV_SPLINE* a = line({0, 0, 0}, {0, 2, 0});
    KV_SPLINE* b = line({4, 0, 0}, {4, 2, 0});
    KV_SPLINE* c = line({8, -1, 0}, {8, 1, 0});
    Sweep s(rail, nullptr, {a, b, c});
    EXPECT_EQ(s.rc, 1);
    ASSERT_NE(s.srf, nullptr);
    EXPECT_NEAR(domain(s.srf).u1, 4, 1e-9);
    for (KV_SPLINE* x : {rail, a, b, c}) del(x);
}

TEST(SweepPair, ClosedRailWithTwoSections)
{
    KV_SPLINE* rail = circle(kO, 3, kX, kY);
    KV_SPLINE* a = line({3, 0, 0}, {4, 0, 0});
    KV_SPLINE* b = line({3, 0, 0}, {3, 0, 1});
    const double t[2] = {0, 4};
    KV_SURFACE* out = nullptr;
    EXPECT_EQ(kv_sweep_pair(rail, t, nullptr, nullptr, a, b, &out, nullptr, nullptr), -2);
    EXPECT_EQ(out, nullptr);
    for (KV_SPLINE* x : {rail, a, b}) del(x);
}

TEST(SweepHelpers, SecondRailOfRailWhoseEndsMeetIsRefused)
{
    // An open rail that comes back to within the distance tolerance of its
    // start has no chord to scale by; a chord just above it has.
    for (double gap : {5e-7, 2e-6}) {
        KV_SPLINE* rail = cubic({0, 0, 0, 2, 2, 0, -2, 2, 0, gap, 0, 0});
        KV_SPLINE* a = line({0, 0, 0}, {0, 0, 1});
        KV_SPLINE* b = line({gap, 0, 0}, {gap, 0, 2});
        KV_SPLINE* r2 = kv_sweep_second_rail(rail, a, b, 0);
        EXPECT_EQ(r2 == nullptr, gap < 1e-6) << gap;
        if (r2) {
            // Moved to a's far end, scaled by 1 / gap and turned to b's.
            const std::vector<double> e = eval(r2, 1.0);
            EXPECT_NEAR(e[2], 2, 1e-9);
            del(r2);
        }
        for (KV_SPLINE* x : {rail, a, b}) del(x);
    }
}

TEST(SweepHelpers, SnapCutAndSeamParameters)
{
    KV_SPLINE* bs = make_spline(3, 3, {0, 0, 0, 1, 2, 3, 3, 3},
                                {0, 0, 0, 1, 0, 0, 2, 1, 0, 3, 0, 0, 4, 1, 0, 5, 0, 0});
    struct SNAP {
        double t, want;
    };
    for (const SNAP& c : std::vector<SNAP>{{1.005, 1}, {1.02, 1.02}, {1.995, 2}, {0.5, 0.5}, {3, 3}})
        EXPECT_EQ(kv_snap_to_knot(bs, c.t), c.want) << c.t;
    // Cut to [0.5, 2.005] given backwards: the end snaps to the knot 2.
    const std::vector<double> P = eval(bs, 1.5);
    ASSERT_EQ(kv_sweep_cut_rail(&bs, 2.005, 0.5), 0);
    double d[2];
    ASSERT_EQ(kv_domain(bs, d), 0);
    EXPECT_NEAR(d[0], 0.5, 1e-12);
    EXPECT_NEAR(d[1], 2, 1e-12);
    const std::vector<double> Q = eval(bs, 1.5);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(P[(size_t)k], Q[(size_t)k], 1e-12);
    del(bs);

    KV_SPLINE* ring = circle(kO, 1, kX, kY);
    struct SEAM {
        std::vector<double> in, out;
    };
    const SEAM seams[] = {
        {{4, 1, 2}, {0, 1, 2}},           // first at the end: the start
        {{1, 2, 0}, {1, 2, 4}},           // last at the start: the end
        {{0, 3, 2, 1}, {4, 3, 2, 1}},     // against the rail
        {{1, 2}, {1, 2}},                 // two sections: untouched
    };
    for (const SEAM& s : seams) {
        std::vector<double> p = s.in;
        kv_sweep_fix_seam_params(ring, p.data(), (int)p.size());
        EXPECT_EQ(p, s.out);
    }
    del(ring);
}

}  // namespace sweep_rails_test
