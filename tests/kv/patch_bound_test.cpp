// Patch bound slabs: containment of control nets and dense samples (by the
// independent tensor-product evaluator), flatness of planar nets, the
// degenerate frames and folded nets, and the point, capsule and slab-slab
// distances against brute-force sampling of the parallelograms.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "kv/eval/surface/kv_cake_util.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace patch_bound_test {

namespace {

using kvtest::SrfData;
using V3 = std::vector<double>;

class PatchBound : public ::testing::Test {
protected:
    void SetUp() override { kv_init_globals(); }
};

double dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A one-span patch of degrees mu x mv over [0, 1]^2 from Euclidean points
// (u fastest) and weights (empty: polynomial); rat -1 stores (w x, w).
SrfData bezier(int mu, int mv, const std::vector<V3>& pts, const std::vector<double>& w,
               int rat)
{
    SrfData d;
    d.mu = mu;
    d.mv = mv;
    d.ku.assign(mu, 0.0);
    d.ku.insert(d.ku.end(), mu, 1.0);
    d.kv.assign(mv, 0.0);
    d.kv.insert(d.kv.end(), mv, 1.0);
    d.rat = w.empty() ? 0 : rat;
    for (size_t i = 0; i < pts.size(); ++i) {
        const double f = d.rat == -1 ? w[i] : 1.0;
        for (int k = 0; k < 3; ++k) d.pts.push_back(pts[i][k] * f);
        if (d.rat) d.pts.push_back(w[i]);
    }
    return d;
}

// Oblique coordinates (s, t) and height h of q in the slab's frame.
V3 slab_coords(const KV_PATCH_BOUND& b, const V3& q)
{
    double d[3];
    for (int k = 0; k < 3; ++k) d[k] = q[k] - b.origin[k];
    const double h = dot3(d, b.normal);
    for (int k = 0; k < 3; ++k) d[k] -= h * b.normal[k];
    const double uu = dot3(b.udir, b.udir), uv = dot3(b.udir, b.vdir), vv = dot3(b.vdir, b.vdir);
    const double du = dot3(d, b.udir), dv = dot3(d, b.vdir);
    const double det = uu * vv - uv * uv;
    return {(du * vv - dv * uv) / det, (dv * uu - du * uv) / det, h};
}

::testing::AssertionResult inside(const KV_PATCH_BOUND& b, const V3& q, double tol)
{
    const V3 c = slab_coords(b, q);
    if (c[0] < -tol || c[0] > b.ulen + tol || c[1] < -tol || c[1] > b.vlen + tol ||
        std::fabs(c[2]) > b.thick + tol)
        return ::testing::AssertionFailure()
               << "(" << q[0] << ", " << q[1] << ", " << q[2] << ") at s " << c[0] << " of "
               << b.ulen << ", t " << c[1] << " of " << b.vlen << ", h " << c[2] << " of "
               << b.thick;
    return ::testing::AssertionSuccess();
}

void expect_frame(const KV_PATCH_BOUND& b)
{
    EXPECT_NEAR(dot3(b.udir, b.udir), 1, 1e-12);
    EXPECT_NEAR(dot3(b.vdir, b.vdir), 1, 1e-12);
    EXPECT_NEAR(dot3(b.normal, b.normal), 1, 1e-12);
    EXPECT_NEAR(dot3(b.normal, b.udir), 0, 1e-12);
    EXPECT_NEAR(dot3(b.normal, b.vdir), 0, 1e-12);
    EXPECT_GE(b.bend, 0);
    EXPECT_LE(b.bend, 1);
}

KV_PATCH_BOUND build(const SrfData& d)
{
    KV_SURFACE* s = kvtest::make_srf(d);
    KV_PATCH_BOUND b{};
    int err = 0;
    EXPECT_EQ(kv_bld_patch_bound(s, &b, &err), 0);
    kvtest::del(s);
    return b;
}

// A random (mu + 1) x (mv + 1) net, u fastest: over a jittered grid, or
// points anywhere; weights in w for rat.
std::vector<V3> random_net(std::mt19937& rng, int mu, int mv, bool grid, int rat,
                           std::vector<double>& w)
{
    std::uniform_real_distribution<double> uni(-1, 1), wt(0.4, 2.5);
    std::vector<V3> pts;
    w.clear();
    for (int j = 0; j <= mv; ++j)
        for (int i = 0; i <= mu; ++i) {
            if (grid)
                pts.push_back({i + 0.3 * uni(rng), j + 0.3 * uni(rng), 0.5 * uni(rng)});
            else
                pts.push_back({3 * uni(rng), 3 * uni(rng), 3 * uni(rng)});
            if (rat) w.push_back(wt(rng));
        }
    return pts;
}

TEST_F(PatchBound, SlabHoldsNetAndSurface)
{
    std::mt19937 rng(53);
    struct Case {
        const char* name;
        int mu, mv, rat;
        bool grid;  // a net over a jittered grid, else points anywhere
    } cases[] = {
        {"bicubic over a grid", 3, 3, 0, true},  {"bicubic anywhere", 3, 3, 0, false},
        {"rational bicubic", 3, 3, 1, true},     {"homogeneous bicubic", 3, 3, -1, true},
        {"rational anywhere", 3, 3, 1, false},   {"quadratic by cubic", 2, 3, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int rep = 0; rep < 12; ++rep) {
            std::vector<double> w;
            const std::vector<V3> pts = random_net(rng, c.mu, c.mv, c.grid, c.rat, w);
            const SrfData d = bezier(c.mu, c.mv, pts, w, c.rat);
            const KV_PATCH_BOUND b = build(d);
            expect_frame(b);
            for (const V3& q : pts) EXPECT_TRUE(inside(b, q, 1e-9));
            for (int j = 0; j <= 20; ++j)
                for (int i = 0; i <= 20; ++i)
                    EXPECT_TRUE(inside(b, kvtest::srf_sum(d, i / 20.0, j / 20.0, 1, 1, 0, 0), 1e-9));
        }
    }
}

// A surface of degrees mu x mv with nu x nv spans over the given knots (all
// knots: nu + 2 mu - 1), its net a gently curved sheet; weights for rat.
SrfData sheet(int mu, int mv, int nu, int nv, std::vector<double> ku, std::vector<double> kv,
              int rat)
{
    SrfData d;
    d.mu = mu;
    d.mv = mv;
    d.nu = nu;
    d.nv = nv;
    d.ku = std::move(ku);
    d.kv = std::move(kv);
    d.rat = rat;
    for (int j = 0; j < nv + mv; ++j)
        for (int i = 0; i < nu + mu; ++i) {
            const double w = 1 + 0.3 * ((i + 2 * j) % 3);
            const double x = i + 0.2 * j, y = j + 0.1 * std::sin(2.0 * i);
            const double p[3] = {x, y, 0.2 * std::sin(0.9 * i) * std::cos(0.7 * j)};
            for (double c : p) d.pts.push_back(rat == -1 ? c * w : c);
            if (rat) d.pts.push_back(w);
        }
    return d;
}

std::vector<double> clamped_knots(int m, int n, double a, double b)
{
    std::vector<double> k(m - 1, a);
    for (int i = 0; i <= n; ++i) k.push_back(a + (b - a) * i / n);
    k.insert(k.end(), m - 1, b);
    return k;
}

TEST_F(PatchBound, FrameFollowsTheCentrePartials)
{
    struct Case {
        const char* name;
        SrfData d;
    } cases[] = {
        {"bicubic", sheet(3, 3, 1, 1, clamped_knots(3, 1, 0, 1), clamped_knots(3, 1, 0, 1), 0)},
        {"bicubic off the unit square",
         sheet(3, 3, 1, 1, clamped_knots(3, 1, 2, 2.5), clamped_knots(3, 1, -1, 3), 0)},
        {"cubic span of unclamped knots", sheet(3, 3, 1, 1, {-2, -1, 0, 1, 2.5, 3}, {0, 0, 0, 1, 1, 1}, 0)},
        {"cubic by quintic", sheet(3, 5, 1, 1, clamped_knots(3, 1, 0, 1), clamped_knots(5, 1, 0, 1), 0)},
        {"quadratic by cubic", sheet(2, 3, 1, 1, clamped_knots(2, 1, 0, 1), clamped_knots(3, 1, 0, 1), 0)},
        {"rational bicubic", sheet(3, 3, 1, 1, clamped_knots(3, 1, 0, 1), clamped_knots(3, 1, 0, 1), 1)},
        {"three by three spans", sheet(3, 3, 3, 3, clamped_knots(3, 3, 0, 1), clamped_knots(3, 3, 0, 1), 0)},
        {"net of 17 x 17 points (past the stack)",
         sheet(3, 3, 14, 14, clamped_knots(3, 14, 0, 1), clamped_knots(3, 14, 0, 1), -1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SrfData& d = c.d;
        const KV_PATCH_BOUND b = build(d);
        expect_frame(b);
        const double u0 = d.ku[d.mu - 1], u1 = d.ku[d.nu + d.mu - 1];
        const double v0 = d.kv[d.mv - 1], v1 = d.kv[d.nv + d.mv - 1];
        const double uc = (u0 + u1) / 2, vc = (v0 + v1) / 2;
        const V3 Su = kvtest::srf_sum(d, uc, vc, 1, 1, 1, 0), Sv = kvtest::srf_sum(d, uc, vc, 1, 1, 0, 1);
        const double lu = std::sqrt(dot3(Su.data(), Su.data())), lv = std::sqrt(dot3(Sv.data(), Sv.data()));
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(b.udir[k], Su[k] / lu, 1e-12);
            EXPECT_NEAR(b.vdir[k], Sv[k] / lv, 1e-12);
        }
        // The slab holds the centre, the net and samples of the surface.
        const V3 centre = kvtest::srf_sum(d, uc, vc, 1, 1, 0, 0);
        EXPECT_TRUE(inside(b, centre, 1e-9));
        const int np = 3 + (d.rat ? 1 : 0);
        for (size_t i = 0; i < d.pts.size(); i += np) {
            const double f = d.rat == -1 ? d.pts[i + 3] : 1.0;
            EXPECT_TRUE(inside(b, {d.pts[i] / f, d.pts[i + 1] / f, d.pts[i + 2] / f}, 1e-9));
        }
        for (int j = 0; j <= 10; ++j)
            for (int i = 0; i <= 10; ++i)
                EXPECT_TRUE(inside(b, kvtest::srf_sum(d, u0 + (u1 - u0) * i / 10, v0 + (v1 - v0) * j / 10, 1, 1, 0, 0), 1e-9));
    }
}

// Partials whose cross product squared overflows (coordinates near 1e150):
// the frame still follows them and the slab holds the net.
TEST_F(PatchBound, HugeNetKeepsTheFrame)
{
    SrfData d = sheet(3, 3, 1, 1, clamped_knots(3, 1, 0, 1), clamped_knots(3, 1, 0, 1), 0);
    for (double& c : d.pts) c *= 1e150;
    const KV_PATCH_BOUND b = build(d);
    expect_frame(b);
    const V3 Su = kvtest::srf_sum(d, 0.5, 0.5, 1, 1, 1, 0), Sv = kvtest::srf_sum(d, 0.5, 0.5, 1, 1, 0, 1);
    const double lu = std::hypot(Su[0], Su[1], Su[2]), lv = std::hypot(Sv[0], Sv[1], Sv[2]);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(b.udir[k], Su[k] / lu, 1e-12);
        EXPECT_NEAR(b.vdir[k], Sv[k] / lv, 1e-12);
    }
    for (size_t i = 0; i < d.pts.size(); i += 3)
        EXPECT_TRUE(inside(b, {d.pts[i], d.pts[i + 1], d.pts[i + 2]}, 1e-9 * 1e150));
    EXPECT_GT(b.ulen, 1e149);
}

// The bend from the net's steepest leg: w the largest (leg . normal)^2 /
// |leg|^2 over the legs between neighbours along u and along v, c = udir .
// vdir, bend = I / J with I = 2 w (1 + c) and J = (1 - c^2)(1 - w) + I.
// One point of a tilted plane net is lifted; u legs are the shorter, so its
// u leg is the steepest.
TEST_F(PatchBound, BendFollowsTheSteepestLeg)
{
    struct Case {
        const char* name;
        int mu, mv, nu, nv;
        int li, lj;  // the lifted point
    } cases[] = {
        {"2 x 2 net", 1, 1, 1, 1, 0, 0},
        {"3 x 4, first of a row", 2, 3, 1, 1, 0, 2},
        {"4 x 4, first of a row", 3, 3, 1, 1, 0, 1},
        {"4 x 4, last of a row", 3, 3, 1, 1, 3, 2},
        {"4 x 4, top row", 3, 3, 1, 1, 1, 3},
        {"5 x 3, middle of the last row", 4, 2, 1, 1, 2, 2},
        {"two spans by one, first of the last row", 3, 2, 2, 1, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SrfData d;
        d.mu = c.mu;
        d.mv = c.mv;
        d.nu = c.nu;
        d.nv = c.nv;
        d.ku = clamped_knots(c.mu, c.nu, 0, 1);
        d.kv = clamped_knots(c.mv, c.nv, 0, 1);
        const int cu = c.nu + c.mu, cv = c.nv + c.mv;
        std::vector<V3> net;
        for (int j = 0; j < cv; ++j)
            for (int i = 0; i < cu; ++i) {
                const double x = 0.5 * i, y = j;
                net.push_back({x, y, 0.1 * x + 0.05 * y + (i == c.li && j == c.lj ? 0.3 : 0.0)});
                d.pts.insert(d.pts.end(), net.back().begin(), net.back().end());
            }
        const KV_PATCH_BOUND b = build(d);
        double w = 0;
        auto leg = [&](const V3& p, const V3& q) {
            const double l[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
            const double h = dot3(l, b.normal);
            w = std::max(w, h * h / dot3(l, l));
        };
        for (int j = 0; j < cv; ++j)
            for (int i = 0; i < cu; ++i) {
                if (i + 1 < cu) leg(net[j * cu + i], net[j * cu + i + 1]);
                if (j + 1 < cv) leg(net[j * cu + i], net[(j + 1) * cu + i]);
            }
        const double cc = dot3(b.udir, b.vdir);
        const double I = 2 * w * (1 + cc), J = (1 - cc * cc) * (1 - w) + I;
        EXPECT_GT(w, 0.03);
        EXPECT_NEAR(b.bend, I / J, 1e-12);
    }
}

TEST_F(PatchBound, FailedBuildLeavesTheBoundAlone)
{
    // A large net takes the heap; refused, the call fails and writes
    // nothing.  A one-span net needs no heap at all.
    struct Case {
        const char* name;
        SrfData d;
        int result;
    } cases[] = {
        {"17 x 17 points", sheet(3, 3, 14, 14, clamped_knots(3, 14, 0, 1), clamped_knots(3, 14, 0, 1), 0), -1},
        {"one bicubic span", sheet(3, 3, 1, 1, clamped_knots(3, 1, 0, 1), clamped_knots(3, 1, 0, 1), 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SURFACE* s = kvtest::make_srf(c.d);
        KV_PATCH_BOUND b, before;
        std::memset(&b, 0x5a, sizeof b);
        before = b;
        int err = 0;
        kv_alloc_fail_at(1);
        const int r = kv_bld_patch_bound(s, &b, &err);
        kv_alloc_fail_at(0);
        EXPECT_EQ(r, c.result);
        if (r < 0) {
            EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0);
        }
        EXPECT_EQ(kv_bld_patch_bound(s, &b, &err), 0);
        kvtest::del(s);
    }
}

// A net in the plane z = 0.3 x - 0.2 y + 1, monotone in both directions.
SrfData planar(int rat)
{
    std::vector<V3> pts;
    std::vector<double> w;
    for (int j = 0; j <= 3; ++j)
        for (int i = 0; i <= 3; ++i) {
            const double x = i + 0.2 * std::sin(3.0 * i + j), y = j + 0.1 * i;
            pts.push_back({x, y, 0.3 * x - 0.2 * y + 1});
            if (rat) w.push_back(1 + 0.2 * ((i + 2 * j) % 3));
        }
    return bezier(3, 3, pts, w, rat);
}

TEST_F(PatchBound, PlanarPatchIsFlat)
{
    for (int rat : {0, -1}) {
        SCOPED_TRACE(rat);
        const SrfData d = planar(rat);
        const KV_PATCH_BOUND b = build(d);
        EXPECT_NEAR(b.thick, 0, 1e-12);
        EXPECT_NEAR(b.bend, 0, 1e-12);
        const double n[3] = {-0.3, 0.2, 1};
        EXPECT_NEAR(std::fabs(dot3(b.normal, n)), std::sqrt(dot3(n, n)), 1e-12);

        // A point of the patch is on the slab with tolerance 0, and its
        // oblique coordinates give it back; lifted off the plane it needs
        // the tolerance.
        double st[2];
        EXPECT_EQ(kv_pt_near_patch_bound(&b, b.origin, 0, st), 1);
        EXPECT_EQ(st[0], 0);
        EXPECT_EQ(st[1], 0);
        const V3 p = kvtest::srf_sum(d, 0.3, 0.7, 1, 1, 0, 0);
        EXPECT_EQ(kv_pt_near_patch_bound(&b, p.data(), 1e-12, st), 1);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(b.origin[k] + st[0] * b.udir[k] + st[1] * b.vdir[k], p[k], 1e-12);
        V3 q = p;
        for (int k = 0; k < 3; ++k) q[k] += 1e-3 * b.normal[k];
        EXPECT_EQ(kv_pt_near_patch_bound(&b, q.data(), 0.9e-3, st), 0);
        EXPECT_EQ(kv_pt_near_patch_bound(&b, q.data(), 1.1e-3, st), 1);
    }
}

TEST_F(PatchBound, DegenerateNetsBendFully)
{
    struct Case {
        const char* name;
        double (*x)(int i, int j);  // the net point's coordinates
        double (*y)(int i, int j);
        double (*z)(int i, int j);
        int frame;  // 0 from the partials, 1 udir along Pu, 2 coordinate axes
    } cases[] = {
        {"folded in u", [](int i, int) { return i == 2 ? -1.0 : double(i); },
         [](int, int j) { return double(j); }, [](int, int) { return 0.0; }, 0},
        {"folded in v", [](int i, int) { return double(i); },
         [](int, int j) { return j == 1 ? 3.5 : double(j); }, [](int i, int j) { return 0.1 * i * j; },
         0},
        {"narrower than 0.01 kv_tol_dist", [](int i, int) { return 1e-9 * i; },
         [](int, int j) { return double(j); }, [](int, int) { return 0.0; }, 0},
        {"partials parallel", [](int i, int j) { return double(i + j); },
         [](int, int) { return 0.0; }, [](int, int) { return 0.0; }, 1},
        {"one point", [](int, int) { return 2.0; }, [](int, int) { return 3.0; },
         [](int, int) { return 4.0; }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<V3> pts;
        for (int j = 0; j <= 3; ++j)
            for (int i = 0; i <= 3; ++i) pts.push_back({c.x(i, j), c.y(i, j), c.z(i, j)});
        const SrfData d = bezier(3, 3, pts, {}, 0);
        const KV_PATCH_BOUND b = build(d);
        expect_frame(b);
        EXPECT_EQ(b.bend, 1.0);
        for (const V3& q : pts) EXPECT_TRUE(inside(b, q, 1e-9));
        if (c.frame == 1) {
            EXPECT_NEAR(b.udir[0], 1, 1e-12);
            EXPECT_NEAR(dot3(b.udir, b.vdir), 0, 1e-12);
        }
        if (c.frame == 2) {
            EXPECT_EQ(V3(b.udir, b.udir + 3), (V3{1, 0, 0}));
            EXPECT_EQ(V3(b.vdir, b.vdir + 3), (V3{0, 1, 0}));
            EXPECT_EQ(V3(b.normal, b.normal + 3), (V3{0, 0, 1}));
            EXPECT_EQ(V3(b.origin, b.origin + 3), (V3{2, 3, 4}));
        }
    }
}

TEST_F(PatchBound, CapsuleGap)
{
    // The unit square at z = 0, 0.1 thick on each side.
    const KV_PATCH_BOUND b{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, 1, 0.1, 0};
    struct Case {
        const char* name;
        KV_CAPSULE cap;
        double gap;
    } cases[] = {
        {"crossing", {{0.5, 0.5, -1}, {0, 0, 1}, 2, 0.01, 0}, 0},
        {"above, parallel", {{0, 0.5, 1}, {1, 0, 0}, 1, 0.2, 0}, 1 - 0.2 - 0.1},
        {"beside, past an edge", {{3, 0.5, 0}, {0, 1, 0}, 4, 0.5, 0}, 2 - 0.5 - 0.1},
        {"touching", {{0.5, 0.5, 0.5}, {0, 0, 1}, 1, 0.4, 0}, 0},
        {"towards a corner", {{2, 2, 0}, {1 / std::sqrt(2.0), 1 / std::sqrt(2.0), 0}, 1, 0, 0},
         std::sqrt(2.0) - 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(kv_capsule_patch_gap(&c.cap, &b), c.gap, 1e-12);
    }
}

// A slab of a random parallelogram.
KV_PATCH_BOUND random_slab(std::mt19937& rng)
{
    std::uniform_real_distribution<double> uni(-1, 1), len(0.2, 1.5), th(0, 0.1);
    KV_PATCH_BOUND b{};
    double u[3], v[3];
    for (int k = 0; k < 3; ++k) {
        b.origin[k] = 1.5 * uni(rng);
        u[k] = uni(rng);
        v[k] = uni(rng);
    }
    const double lu = std::sqrt(dot3(u, u)), lv = std::sqrt(dot3(v, v));
    for (int k = 0; k < 3; ++k) {
        b.udir[k] = u[k] / lu;
        b.vdir[k] = v[k] / lv;
    }
    b.normal[0] = b.udir[1] * b.vdir[2] - b.udir[2] * b.vdir[1];
    b.normal[1] = b.udir[2] * b.vdir[0] - b.udir[0] * b.vdir[2];
    b.normal[2] = b.udir[0] * b.vdir[1] - b.udir[1] * b.vdir[0];
    const double ln = std::sqrt(dot3(b.normal, b.normal));
    for (double& c : b.normal) c /= ln;
    b.ulen = len(rng);
    b.vlen = len(rng);
    b.thick = th(rng);
    return b;
}

// Distance from q to the segment p + l d, 0 <= l <= len (d unit).
double seg_dist(const double* q, const double* p, const double* d, double len)
{
    double w[3];
    for (int k = 0; k < 3; ++k) w[k] = q[k] - p[k];
    const double l = std::clamp(dot3(w, d), 0.0, len);
    for (int k = 0; k < 3; ++k) w[k] -= l * d[k];
    return std::sqrt(dot3(w, w));
}

// Distance from q to the parallelogram: the height when q projects inside,
// else the nearest of the four edges.
double pgram_dist(const KV_PATCH_BOUND& b, const double* q)
{
    const V3 c = slab_coords(b, V3(q, q + 3));
    if (c[0] >= 0 && c[0] <= b.ulen && c[1] >= 0 && c[1] <= b.vlen) return std::fabs(c[2]);
    double pu[3], pv[3];
    for (int k = 0; k < 3; ++k) {
        pu[k] = b.origin[k] + b.ulen * b.udir[k];
        pv[k] = b.origin[k] + b.vlen * b.vdir[k];
    }
    return std::min({seg_dist(q, b.origin, b.udir, b.ulen), seg_dist(q, b.origin, b.vdir, b.vlen),
                     seg_dist(q, pu, b.vdir, b.vlen), seg_dist(q, pv, b.udir, b.ulen)});
}

// Least distance from a grid of the points of a to b, and the other way
// round; exceeds the true distance by at most a grid cell's diagonal.
double sampled_dist(const KV_PATCH_BOUND& a, const KV_PATCH_BOUND& b, int n, double* slack)
{
    double best = 1e300;
    for (const auto& pr : {std::pair{&a, &b}, std::pair{&b, &a}})
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                const KV_PATCH_BOUND& p = *pr.first;
                double q[3];
                for (int k = 0; k < 3; ++k)
                    q[k] = p.origin[k] + p.ulen * i / n * p.udir[k] + p.vlen * j / n * p.vdir[k];
                best = std::min(best, pgram_dist(*pr.second, q));
            }
    *slack = std::min(std::hypot(a.ulen, a.vlen), std::hypot(b.ulen, b.vlen)) / n;
    return best;
}

TEST_F(PatchBound, SlabsNearAgreesWithSampledDistance)
{
    std::mt19937 rng(4153);
    std::uniform_real_distribution<double> extra(0, 0.4);
    int near = 0, apart = 0;
    for (int rep = 0; rep < 60; ++rep) {
        const KV_PATCH_BOUND a = random_slab(rng), b = random_slab(rng);
        const double x = extra(rng);
        const double m = std::max(x + a.thick + b.thick, kv_tol_dist);
        double slack = 0;
        const double d = sampled_dist(a, b, 60, &slack);
        const int got = kv_patch_bounds_near(&a, &b, x);
        EXPECT_EQ(got, kv_patch_bounds_near(&b, &a, x)) << rep;
        if (d < m) {
            EXPECT_EQ(got, 1) << rep << ": sampled " << d << " margin " << m;
            ++near;
        } else if (d - slack > m) {
            EXPECT_EQ(got, 0) << rep << ": sampled " << d << " margin " << m;
            ++apart;
        }
    }
    EXPECT_GT(near, 5);
    EXPECT_GT(apart, 5);
}

// The point test against the test's own parallelogram distance: points over,
// beside and beyond random slabs (two skewed to within 6 degrees, one flat),
// on the edges and a hair either side of them, at heights a hair inside and
// outside thick + tol; (s, t) must name a parallelogram point at that
// distance.
TEST_F(PatchBound, PointTestAgainstTheParallelogramDistance)
{
    std::mt19937 rng(2053);
    std::vector<KV_PATCH_BOUND> slabs;
    for (int rep = 0; rep < 16; ++rep) slabs.push_back(random_slab(rng));
    for (double c : {0.995, -0.995}) {
        KV_PATCH_BOUND b = random_slab(rng);
        const double* u = b.udir;
        const double* n = b.normal;
        const double w[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2],
                             n[0] * u[1] - n[1] * u[0]};
        for (int k = 0; k < 3; ++k) b.vdir[k] = c * u[k] + std::sqrt(1 - c * c) * w[k];
        slabs.push_back(b);
    }
    slabs.back().thick = 0;
    const double along[] = {-0.4, -1e-9, 0, 0.3, 0.5, 1, 1 + 1e-9, 1.4};  // of ulen, vlen
    const double up[] = {0, 0.5, 1 - 1e-9, 1 + 1e-9, 2, -0.5, -(1 - 1e-9), -(1 + 1e-9)};  // of r
    int in = 0, out = 0;
    for (size_t i = 0; i < slabs.size(); ++i) {
        const KV_PATCH_BOUND& b = slabs[i];
        for (double tol : {0.0, 1e-3}) {
            const double r = b.thick + tol;
            for (double fs : along)
                for (double ft : along)
                    for (double fh : up) {
                        double q[3];
                        for (int k = 0; k < 3; ++k)
                            q[k] = b.origin[k] + fs * b.ulen * b.udir[k] + ft * b.vlen * b.vdir[k] +
                                   fh * r * b.normal[k];
                        const double d = pgram_dist(b, q);
                        double st[2] = {-1, -1};
                        const int got = kv_pt_near_patch_bound(&b, q, tol, st);
                        SCOPED_TRACE(::testing::Message()
                                     << "slab " << i << " tol " << tol << " at " << fs << ", " << ft
                                     << ", " << fh);
                        if (std::fabs(d - r) > 1e-12 * (1 + r)) {
                            EXPECT_EQ(got, d <= r ? 1 : 0) << d << " against " << r;
                            ++(d <= r ? in : out);
                        }
                        EXPECT_GE(st[0], 0);
                        EXPECT_LE(st[0], b.ulen);
                        EXPECT_GE(st[1], 0);
                        EXPECT_LE(st[1], b.vlen);
                        double f[3];
                        for (int k = 0; k < 3; ++k)
                            f[k] = q[k] - (b.origin[k] + st[0] * b.udir[k] + st[1] * b.vdir[k]);
                        EXPECT_NEAR(std::sqrt(dot3(f, f)), d, 1e-12);
                        if (fs >= 0 && fs <= 1 && ft >= 0 && ft <= 1) {
                            EXPECT_NEAR(st[0], fs * b.ulen, 1e-12);
                            EXPECT_NEAR(st[1], ft * b.vlen, 1e-12);
                        }
                    }
        }
    }
    EXPECT_GT(in, 2000);
    EXPECT_GT(out, 2000);

    // Exactly on the slab's surface (dyadic numbers: no rounding) is near,
    // over the parallelogram and beside it; so is a point of a flat slab
    // with tolerance 0.
    struct On {
        double thick, q[3], tol;
    } on[] = {
        {0.25, {0.5, 0.5, 0.5}, 0.25}, {0.25, {0.5, 0.5, -0.25}, 0}, {0.25, {1.5, 0.5, 0}, 0.25},
        {0.25, {0.25, -0.25, 0}, 0},   {0, {0.5, 0.75, 0}, 0},        {0, {0, 0, 0}, 0},
    };
    for (const On& c : on) {
        const KV_PATCH_BOUND a{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, 1, c.thick, 0};
        double st[2];
        EXPECT_EQ(kv_pt_near_patch_bound(&a, c.q, c.tol, st), 1)
            << c.q[0] << ", " << c.q[1] << ", " << c.q[2];
        EXPECT_EQ(st[0], std::clamp(c.q[0], 0.0, 1.0));
        EXPECT_EQ(st[1], std::clamp(c.q[1], 0.0, 1.0));
    }
}

TEST_F(PatchBound, StackedSlabsAndTheMarginFloor)
{
    struct Case {
        const char* name;
        double gap, thick, x;
        int near;
        double shift = 0.9;
    } cases[] = {
        {"gap below x + both thicknesses", 0.25, 0.1, 0.06, 1},
        {"gap above x + both thicknesses", 0.27, 0.1, 0.06, 0},
        {"margin raised to kv_tol_dist", 0.5e-6, 0, 0, 1},
        {"beyond kv_tol_dist", 2e-6, 0, 0, 0},
        {"origins within the margin", 0.25, 0.1, 0.06, 1, 0},
        {"origins just beyond the margin", 0.27, 0.1, 0.06, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two unit squares, the upper one mostly shifted sideways so the
        // origins are far apart.
        const KV_PATCH_BOUND lo{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, 1, c.thick, 0};
        const KV_PATCH_BOUND hi{{c.shift, c.shift, c.gap}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, 1, c.thick, 0};
        EXPECT_EQ(kv_patch_bounds_near(&lo, &hi, c.x), c.near);
        EXPECT_EQ(kv_patch_bounds_near(&hi, &lo, c.x), c.near);
    }
    const KV_PATCH_BOUND any{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, 1, 0, 0};
    EXPECT_EQ(kv_patch_bounds_near(nullptr, &any, 0), 1);
    EXPECT_EQ(kv_patch_bounds_near(&any, nullptr, 0), 1);
}

TEST_F(PatchBound, NewAndFree)
{
    KV_PATCH_BOUND* b = kv_patch_bound_new();
    ASSERT_NE(b, nullptr);
    KV_SURFACE* s = kvtest::make_srf(planar(1));
    int err = 0;
    EXPECT_EQ(kv_bld_patch_bound(s, b, &err), 0);
    EXPECT_EQ(kv_bld_patch_bound(nullptr, b, &err), -1);
    kv_patch_bound_free(&b);
    EXPECT_EQ(b, nullptr);
    kv_patch_bound_free(&b);
    kvtest::del(s);
}

// The builder's two paths: four lanes (nets of four-point rows, where the
// processor has 256-bit vectors) and two lanes (kept by the test hook).
// Each slab is checked on its own against the net and the independent
// evaluator, and the two must agree bit for bit.
class PatchBoundPaths : public PatchBound {
protected:
    void TearDown() override { kv_patch_bound_wide(1); }

    // [0] the two-lane path's slab, [1] the default path's.
    std::array<KV_PATCH_BOUND, 2> build_both(KV_SURFACE* s)
    {
        std::array<KV_PATCH_BOUND, 2> b;
        for (int wide : {0, 1}) {
            std::memset(&b[wide], 0, sizeof b[wide]);
            kv_patch_bound_wide(wide);
            int err = 0;
            EXPECT_EQ(kv_bld_patch_bound(s, &b[wide], &err), 0);
        }
        kv_patch_bound_wide(1);
        EXPECT_EQ(std::memcmp(&b[0], &b[1], sizeof b[0]), 0) << "the two paths disagree";
        return b;
    }
    std::array<KV_PATCH_BOUND, 2> build_both(const SrfData& d)
    {
        KV_SURFACE* s = kvtest::make_srf(d);
        const std::array<KV_PATCH_BOUND, 2> b = build_both(s);
        kvtest::del(s);
        return b;
    }
};

TEST_F(PatchBoundPaths, SlabsHoldNetAndSurfaceOnBothPaths)
{
    std::mt19937 rng(5353);
    struct Case {
        const char* name;
        int dim, mu, mv, rat;
        bool grid;  // a net over a jittered grid, else points anywhere
    } cases[] = {
        {"bicubic over a grid", 3, 3, 3, 0, true},
        {"bicubic anywhere", 3, 3, 3, 0, false},
        {"homogeneous bicubic", 3, 3, 3, -1, true},
        {"cubic by linear (two rows of four)", 3, 3, 1, 0, true},
        {"cubic by quadratic (three rows of four)", 3, 3, 2, 0, true},
        {"cubic by quintic (six rows of four)", 3, 3, 5, 0, false},
        {"quadratic by cubic (four rows of three)", 3, 2, 3, 0, true},
        {"plane bicubic", 2, 3, 3, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int rep = 0; rep < 8; ++rep) {
            std::vector<double> w;
            std::vector<V3> pts = random_net(rng, c.mu, c.mv, c.grid, c.rat, w);
            if (c.dim == 2)
                for (V3& q : pts) q[2] = 0;
            SrfData d = bezier(c.mu, c.mv, pts, w, c.rat);
            if (c.dim == 2) {
                std::vector<double> xy;
                for (size_t i = 0; i < d.pts.size(); i += 3)
                    xy.insert(xy.end(), {d.pts[i], d.pts[i + 1]});
                d.pts = xy;
                d.dim = 2;
            }
            for (const KV_PATCH_BOUND& b : build_both(d)) {
                expect_frame(b);
                for (const V3& q : pts) EXPECT_TRUE(inside(b, q, 1e-9));
                for (int j = 0; j <= 20; ++j)
                    for (int i = 0; i <= 20; ++i) {
                        V3 q = kvtest::srf_sum(d, i / 20.0, j / 20.0, 1, 1, 0, 0);
                        q.resize(3, 0.0);
                        EXPECT_TRUE(inside(b, q, 1e-9));
                    }
            }
        }
    }
}

// A plane net (z = 0.1 x + 0.05 y) with one point lifted, at every place of
// a 4 x 4 and a 4 x 3 grid; the closer spacing decides which legs are the
// steepest (along the rows or up the columns).  The bend follows the
// steepest leg found by going over every leg here.
TEST_F(PatchBoundPaths, SteepestLegAtEveryPlace)
{
    struct Case {
        const char* name;
        int mv;
        double dx, dy;  // spacing of the grid
    } cases[] = {
        {"4 x 4, rows closer", 3, 0.5, 1.0},
        {"4 x 4, columns closer", 3, 1.0, 0.5},
        {"4 x 3, rows closer", 2, 0.5, 1.0},
        {"4 x 3, columns closer", 2, 1.0, 0.5},
    };
    for (const Case& c : cases)
        for (int lj = 0; lj <= c.mv; ++lj)
            for (int li = 0; li <= 3; ++li) {
                SCOPED_TRACE(testing::Message() << c.name << ", lifted " << li << ", " << lj);
                std::vector<V3> net;
                for (int j = 0; j <= c.mv; ++j)
                    for (int i = 0; i <= 3; ++i) {
                        const double x = c.dx * i, y = c.dy * j;
                        net.push_back(
                            {x, y, 0.1 * x + 0.05 * y + (i == li && j == lj ? 0.3 : 0.0)});
                    }
                for (const KV_PATCH_BOUND& b : build_both(bezier(3, c.mv, net, {}, 0))) {
                    double w = 0;
                    auto leg = [&](const V3& p, const V3& q) {
                        const double l[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
                        const double h = dot3(l, b.normal);
                        w = std::max(w, h * h / dot3(l, l));
                    };
                    for (int j = 0; j <= c.mv; ++j)
                        for (int i = 0; i <= 3; ++i) {
                            if (i < 3) leg(net[j * 4 + i], net[j * 4 + i + 1]);
                            if (j < c.mv) leg(net[j * 4 + i], net[(j + 1) * 4 + i]);
                        }
                    const double cc = dot3(b.udir, b.vdir);
                    const double I = 2 * w * (1 + cc), J = (1 - cc * cc) * (1 - w) + I;
                    EXPECT_GT(w, 0.03);
                    EXPECT_NEAR(b.bend, I / J, 1e-12);
                }
            }
}

// Legs shorter than eps = 0.001 kv_tol_dist have no slope: on a flat 4 x 4
// grid one point is moved onto its neighbour along a row or up a column,
// then 0.3 eps on and 0.3 eps off the plane (a leg 0.42 eps long).  The
// slab stays flat; counted, that leg would bend it by half a right angle.
TEST_F(PatchBoundPaths, ShortLegHasNoSlope)
{
    const double eps = 0.001 * kv_tol_dist;
    for (int along = 0; along < 2; ++along)
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(testing::Message() << (along ? "along a row" : "up a column") << ", leg "
                                            << k);
            std::vector<V3> net;
            for (int j = 0; j <= 3; ++j)
                for (int i = 0; i <= 3; ++i) net.push_back({double(i), double(j), 0.0});
            const int near = along ? 4 + k : 4 * k + 1, far = along ? near + 1 : near + 4;
            net[far] = net[near];
            net[far][along ? 0 : 1] += 0.3 * eps;
            net[far][2] = 0.3 * eps;
            for (const KV_PATCH_BOUND& b : build_both(bezier(3, 3, net, {}, 0))) {
                EXPECT_LT(b.bend, 1e-12);
                EXPECT_LT(b.thick, eps);
            }
        }
}

// A flat 4 x 4 net over a slanted grid folded back once, at every leg
// along a row and every leg up a column: the net is no longer monotone and
// the bend is full.  Unfolded, the slab of the plane net is flat.
TEST_F(PatchBoundPaths, FoldAtEveryLeg)
{
    auto flat = [](int i, int j) { return V3{i + 0.2 * j, j + 0.1 * i, 0.3 * i - 0.2 * j}; };
    std::vector<V3> net;
    for (int j = 0; j <= 3; ++j)
        for (int i = 0; i <= 3; ++i) net.push_back(flat(i, j));
    for (const KV_PATCH_BOUND& b : build_both(bezier(3, 3, net, {}, 0))) {
        EXPECT_NEAR(b.thick, 0, 1e-12);
        EXPECT_NEAR(b.bend, 0, 1e-12);
    }
    for (int along = 0; along < 2; ++along)
        for (int line = 0; line <= 3; ++line)
            for (int k = 0; k < 3; ++k) {
                SCOPED_TRACE(testing::Message()
                             << (along ? "row " : "column ") << line << ", leg " << k);
                // The far end of leg k moved to just before its near end,
                // in the same plane.
                std::vector<V3> folded = net;
                const int i = along ? k + 1 : line, j = along ? line : k + 1;
                folded[j * 4 + i] = along ? flat(k, j) : flat(i, k);
                for (int c = 0; c < 3; ++c)
                    folded[j * 4 + i][c] -= 0.25 * (net[j * 4 + i][c] - folded[j * 4 + i][c]);
                for (const KV_PATCH_BOUND& b : build_both(bezier(3, 3, folded, {}, 0))) {
                    EXPECT_EQ(b.bend, 1.0);
                    for (const V3& q : folded) EXPECT_TRUE(inside(b, q, 1e-9));
                }
            }
}

// A header at odds with its grid: a patch labelled bicubic whose net has a
// fifth row or column, or lacks its fourth (made with that degree, then
// relabelled).  A longer grid is read whole: the slab holds all its
// points.  A shorter one cannot be evaluated as labelled: the build fails
// on both paths and leaves the bound alone.
TEST_F(PatchBoundPaths, HeaderAtOddsWithTheGrid)
{
    struct Case {
        const char* name;
        int mu, mv;  // the degrees the net is made with
        bool in_u;   // the degree relabelled 3 is mu, else mv
        bool longer;
    } cases[] = {
        {"fifth row", 3, 4, false, true},
        {"fifth column", 4, 3, true, true},
        {"no fourth row", 3, 2, false, false},
        {"no fourth column", 2, 3, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<V3> pts;
        for (int j = 0; j <= c.mv; ++j)
            for (int i = 0; i <= c.mu; ++i)
                pts.push_back({i + 0.1 * j, j - 0.1 * i, 0.2 * std::sin(1.0 + i * j)});
        KV_SURFACE* s = kvtest::make_srf(bezier(c.mu, c.mv, pts, {}, 0));
        int& degree = c.in_u ? s->mu : s->mv;
        const int made = degree;
        degree = 3;
        if (c.longer)
            for (const KV_PATCH_BOUND& b : build_both(s))
                for (const V3& q : pts) EXPECT_TRUE(inside(b, q, 1e-9));
        else
            for (int wide : {0, 1}) {
                kv_patch_bound_wide(wide);
                KV_PATCH_BOUND b, before;
                std::memset(&b, 0x5a, sizeof b);
                before = b;
                int err = 0;
                EXPECT_EQ(kv_bld_patch_bound(s, &b, &err), -1);
                EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0);
            }
        degree = made;
        kvtest::del(s);
    }
}

}  // namespace

}  // namespace patch_bound_test
