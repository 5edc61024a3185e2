// Areas, volumes and centroids against closed forms: the box integrator on
// polynomials and exponentials, its stops and its level bound; the Gauss
// rules and the quartered Gauss box; loops over
// the domain, fans, holes and clockwise loops on planes; faces on one
// bilinear span by their boundaries (MassPlaneFace); the primitive
// solids (cube, box, sphere, cylinder, cone, torus) and their areas; a
// trimmed bicubic with a double knot against Gauss quadrature of the
// test's own evaluator.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "face_shell_fixtures.h"
#include "gk/transfrm.h"
#include "kv/construct/bridge/gk_kvprim.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/mass/kv_gauss_box.h"
#include "kv/eval/mass/kv_mass_integ.h"
#include "kv/eval/mass/kv_mass_plane.h"
#include "kv/eval/mass/kv_mass_props.h"
#include "kv/eval/mass/kv_romberg_box.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/topology/kv_bnd_util.h"
#include "kv_srf_util.h"
#include "kv_topo_util.h"
#include "prim_util.h"

namespace mass_props_test {

using namespace kvtest;

namespace {

const double kPi = 3.14159265358979323846;

long g_calls = 0;

// ------------------------------------------------------------ the box

struct BoxRow {
    const char* what;
    int n;
    double lo[3], hi[3];
    double (*f)(const double* x, void*);
    double exact;
};

double cubic_1d(const double* x, void*)
{
    ++g_calls;
    return x[0] * x[0] * x[0];
}
double exp_2d(const double* x, void*)
{
    ++g_calls;
    return std::exp(x[0] + x[1]);
}
double exp_1d(const double* x, void*)
{
    ++g_calls;
    return std::exp(x[0]);
}
double sqrt_1d(const double* x, void*)
{
    ++g_calls;
    return std::sqrt(x[0]);
}
// Off every dyadic point, so no level sees the kink as a grid point.
const double kKink = 1 / kPi;
const double kKinkIntegral = 0.5 * (kKink * kKink + (1 - kKink) * (1 - kKink));
double kink_1d(const double* x, void*)
{
    ++g_calls;
    return std::fabs(x[0] - kKink);
}
// A line with rounding-sized noise: the table stops improving at once.
double noisy_1d(const double* x, void*)
{
    ++g_calls;
    const double h = std::sin(12.9898 * x[0] + 78.233) * 43758.5453;
    return x[0] + 1e-8 * (h - std::floor(h) - 0.5);
}

TEST(MassRombergBox, ClosedFormsConvergeWithinTheirTolerance)
{
    const double e = std::exp(1.0);
    const BoxRow rows[] = {
        {"cubic", 1, {0}, {2}, cubic_1d, 4.0},
        {"exp, 2 parameters", 2, {0, 0}, {1, 2}, exp_2d, (e - 1) * (e * e - 1)},
    };
    for (const BoxRow& r : rows) {
        SCOPED_TRACE(r.what);
        double v = 0, err = -1;
        EXPECT_EQ(kv_romberg_box(r.f, nullptr, r.lo, r.hi, r.n, 1e-11, 0, 20, &v, &err), 0);
        EXPECT_NEAR(v, r.exact, 1e-10);
        EXPECT_LE(err, 1e-11);
        // A loose relative tolerance stops earlier, still near.
        double v2 = 0, e2 = 0;
        g_calls = 0;
        EXPECT_EQ(kv_romberg_box(r.f, nullptr, r.lo, r.hi, r.n, 0, 1e-4, 20, &v2, &e2), 0);
        EXPECT_LE(e2, 1e-4 * std::fabs(v2));
        EXPECT_NEAR(v2, r.exact, 1e-3 * std::fabs(r.exact));
    }
}

TEST(MassRombergBox, StopsAndRefusals)
{
    const double lo[1] = {0}, hi[1] = {1};
    double v = 0, e = 0;
    // Converged only from level 2 on: a constant stopped at level 1 misses.
    g_calls = 0;
    EXPECT_EQ(kv_romberg_box(cubic_1d, nullptr, lo, hi, 1, 1e10, 0, 1, &v, &e), 1);
    EXPECT_EQ(g_calls, 3) << "two corners, then the middle";
    g_calls = 0;
    EXPECT_EQ(kv_romberg_box(cubic_1d, nullptr, lo, hi, 1, 1e10, 0, 20, &v, &e), 0);
    EXPECT_EQ(g_calls, 5) << "level 2";
    // Level 0 holds the two opposite corners only; level 1 adds the five
    // points of the 3 x 3 grid with an odd index.
    const double lo2[2] = {0, 0}, hi2[2] = {1, 1};
    g_calls = 0;
    kv_romberg_box(exp_2d, nullptr, lo2, hi2, 2, 1e10, 0, 1, &v, &e);
    EXPECT_EQ(g_calls, 2 + 5);
    // The level limit: sqrt misses a tiny tolerance after level 4.
    g_calls = 0;
    EXPECT_EQ(kv_romberg_box(sqrt_1d, nullptr, lo, hi, 1, 1e-15, 0, 4, &v, &e), 1);
    EXPECT_EQ(g_calls, 17);
    EXPECT_NEAR(v, 2.0 / 3.0, 0.01);
    EXPECT_GT(e, 1e-15);
    // A relative tolerance of 0 is raised: exp converges without an exact
    // zero change.
    EXPECT_EQ(kv_romberg_box(exp_1d, nullptr, lo, hi, 1, 0, 0, 20, &v, &e), 0);
    // Noise of 1e-8: from level 5 the error stops halving below 1e-6 |v|.
    g_calls = 0;
    EXPECT_EQ(kv_romberg_box(noisy_1d, nullptr, lo, hi, 1, 0, 0, 20, &v, &e), 1);
    EXPECT_LT(g_calls, 1 << 10) << "stopped long before level 20";
    EXPECT_NEAR(v, 0.5, 1e-8);
    // Refusals.
    EXPECT_EQ(kv_romberg_box(cubic_1d, nullptr, lo, hi, 0, 1, 0, 5, &v, &e), -1);
    EXPECT_EQ(kv_romberg_box(cubic_1d, nullptr, lo, hi, KV_ROMBERG_MAX_DIM + 1, 1, 0, 5, &v, &e), -1);
    EXPECT_EQ(kv_romberg_box(nullptr, nullptr, lo, hi, 1, 1, 0, 5, &v, &e), -1);
    EXPECT_EQ(kv_romberg_box_bounded(cubic_1d, nullptr, lo, hi, 0, 1, 0, &v, &e), -1);
}

// A kink: bounded, the table stops at level 10 and halves the box around
// the kink (six times at most), each miss adding its value and error.
TEST(MassRombergBox, BoundedIntegrationHalvesAroundAKink)
{
    const double lo[1] = {0}, hi[1] = {1};
    double v = 0, e = 0;
    g_calls = 0;
    EXPECT_EQ(kv_romberg_box_bounded(kink_1d, nullptr, lo, hi, 1, 1e-300, 0, &v, &e), 1);
    // At most 2^(KV_MASS_SPLITS + 1) - 1 runs of at most 2^10 + 1 points.
    EXPECT_LE(g_calls, ((1L << (KV_MASS_SPLITS + 1)) - 1) * ((1L << KV_MASS_LEVELS) + 1));
    // Only the halves holding the kink miss: the others are lines.
    EXPECT_LE(g_calls, (KV_MASS_SPLITS + 1) * ((1L << KV_MASS_LEVELS) + 1) + 2 * 5 * KV_MASS_SPLITS);
    const double exact = kKinkIntegral;
    EXPECT_NEAR(v, exact, 1e-8);
    EXPECT_GE(e, std::fabs(v - exact)) << "the reported error covers the true one";

    // A tolerance the level-10 run meets needs no halving.
    g_calls = 0;
    EXPECT_EQ(kv_romberg_box_bounded(kink_1d, nullptr, lo, hi, 1, 1e-3, 0, &v, &e), 0);
    EXPECT_LE(g_calls, (1L << KV_MASS_LEVELS) + 1);
}

// The vector form halves as the scalar one, each component against its
// own tolerance.
void kink_vec(const double* x, void*, double* out)
{
    ++g_calls;
    out[0] = std::fabs(x[0] - kKink);
    out[1] = x[0];
}

TEST(MassRombergBox, BoundedVectorIntegration)
{
    const double lo[1] = {0}, hi[1] = {1};
    const double a[2] = {1e-300, 1e-300}, r[2] = {0, 0};
    double v[2], e[2];
    g_calls = 0;
    EXPECT_EQ(kv_romberg_nd_bounded(kink_vec, nullptr, lo, hi, 1, 2, a, r, v, e), 1);
    EXPECT_LE(g_calls, ((1L << (KV_MASS_SPLITS + 1)) - 1) * ((1L << KV_MASS_LEVELS) + 1));
    EXPECT_NEAR(v[0], kKinkIntegral, 1e-8);
    EXPECT_NEAR(v[1], 0.5, 1e-14);
    const double loose[2] = {1e-3, 1e-3};
    EXPECT_EQ(kv_romberg_nd_bounded(kink_vec, nullptr, lo, hi, 1, 2, loose, r, v, e), 0);
    EXPECT_EQ(kv_romberg_nd_bounded(kink_vec, nullptr, lo, hi, 1, 0, loose, r, v, e), -1);
}

// ------------------------------------------------------------ Gauss rules

// Each rule integrates the monomials up to degree 2n - 1 exactly and is
// off on x^(2n); nodes ascend and are symmetric.
TEST(MassGaussBox, RulesAreExactUpToTheirDegree)
{
    for (int n = 1; n <= KV_GAUSS_MAX_POINTS; ++n) {
        SCOPED_TRACE(n);
        double x[KV_GAUSS_MAX_POINTS], w[KV_GAUSS_MAX_POINTS];
        ASSERT_EQ(kv_gauss_rule(n, x, w), 0);
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(x[i], -x[n - 1 - i], 1e-15);
            if (i > 0) {
                EXPECT_LT(x[i - 1], x[i]);
            }
            EXPECT_GT(w[i], 0);
        }
        for (int k = 0; k <= 2 * n; ++k) {
            double sum = 0;
            for (int i = 0; i < n; ++i) sum += w[i] * std::pow(x[i], k);
            const double exact = k % 2 ? 0.0 : 2.0 / (k + 1);
            if (k < 2 * n) {
                EXPECT_NEAR(sum, exact, 1e-14) << "degree " << k;
            } else {
                EXPECT_GT(std::fabs(sum - exact), 1e-13) << "degree " << k;
            }
        }
    }
    double x[1], w[1];
    EXPECT_EQ(kv_gauss_rule(0, x, w), -1);
    EXPECT_EQ(kv_gauss_rule(KV_GAUSS_MAX_POINTS + 1, x, w), -1);
}

void exp_vec(const double* x, void*, double* out)
{
    ++g_calls;
    out[0] = std::exp(x[0] + x[1]);
    out[1] = std::fabs(x[0] - kKink) * (1 + x[1]);
}

// A smooth and a kinked integrand over one box: the smooth one met at
// once, the kink quartered around until its share is met (or the depth
// runs out); the evaluations bounded by the depth, each converged
// component within its tolerance and every smooth error at least the
// true one.
TEST(MassGaussBox, SmoothBoxesMeetAtOnceKinksAreQuartered)
{
    const double e = std::exp(1.0);
    const double lo[2] = {0, 0}, hi[2] = {1, 2};
    const double truth[2] = {(e - 1) * (e * e - 1), kKinkIntegral * 4};
    // The pair of rules, then the top rule when the pair missed.
    const int pair = KV_GAUSS_LOW * KV_GAUSS_LOW + KV_GAUSS_HIGH * KV_GAUSS_HIGH;
    const int per_box = pair + KV_GAUSS_TOP * KV_GAUSS_TOP;
    struct Row {
        double a, r;
        int depth;
        int rc;
    } rows[] = {{1e-3, 0, KV_GAUSS_DEPTH, 0}, {2e-3, 0, KV_GAUSS_DEPTH, 0},
                {1e-9, 0, 2, 1}, {1e-9, 0, 0, 1}, {1e-12, 0, -3, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.a + row.r);
        const double a[2] = {row.a, row.a}, r[2] = {row.r, row.r};
        double v[2], err[2];
        g_calls = 0;
        EXPECT_EQ(kv_gauss_box(exp_vec, nullptr, lo, hi, 2, a, r, row.depth, v, err), row.rc);
        long boxes = 0;
        for (int d = 0, q = 1; d <= row.depth; ++d, q *= 4) boxes += q;
        if (row.depth <= 0) {
            EXPECT_EQ(g_calls, per_box);
        } else {
            EXPECT_LE(g_calls, boxes * per_box);
            EXPECT_GT(g_calls, per_box) << "the kink was quartered";
        }
        EXPECT_GE(err[0] + 1e-13, std::fabs(v[0] - truth[0]));
        for (int k = 0; k < 2; ++k) {
            if (row.rc == 0) {
                EXPECT_GE(err[k] + 1e-13, std::fabs(v[k] - truth[k])) << k;
                EXPECT_LE(std::fabs(v[k] - truth[k]), std::max(row.a, row.r * std::fabs(truth[k]))) << k;
                EXPECT_LE(err[k], std::max(row.a, row.r * std::fabs(v[k])) * (1 + 1e-12)) << k;
            }
        }
    }
    // Deeper than the bound is the bound: the same evaluations.
    {
        const double a[2] = {1e-12, 1e-12}, r[2] = {0, 0};
        double v[2], err[2];
        g_calls = 0;
        kv_gauss_box(exp_vec, nullptr, lo, hi, 2, a, r, KV_GAUSS_DEPTH, v, err);
        const long at_bound = g_calls;
        g_calls = 0;
        kv_gauss_box(exp_vec, nullptr, lo, hi, 2, a, r, KV_GAUSS_DEPTH + 5, v, err);
        EXPECT_EQ(g_calls, at_bound);
    }
    // The smooth component alone needs no quartering.
    double v[1], err[1];
    const double a[1] = {1e-3}, r[1] = {0};
    g_calls = 0;
    EXPECT_EQ(kv_gauss_box(exp_vec, nullptr, lo, hi, 1, a, r, KV_GAUSS_DEPTH, v, err), 0);
    EXPECT_EQ(g_calls, pair);
    EXPECT_LE(err[0], 1e-3);
    EXPECT_NEAR(v[0], truth[0], 1e-3);
    // A tighter one takes the top rule, still without quartering.
    const double a2[1] = {1e-9};
    g_calls = 0;
    EXPECT_EQ(kv_gauss_box(exp_vec, nullptr, lo, hi, 1, a2, r, KV_GAUSS_DEPTH, v, err), 0);
    EXPECT_EQ(g_calls, per_box);
    EXPECT_LE(err[0], 1e-9);
    EXPECT_NEAR(v[0], truth[0], 1e-9);
    // Refusals write nothing.
    v[0] = 7;
    EXPECT_EQ(kv_gauss_box(nullptr, nullptr, lo, hi, 1, a, r, 1, v, err), -1);
    EXPECT_EQ(kv_gauss_box(exp_vec, nullptr, lo, hi, 0, a, r, 1, v, err), -1);
    EXPECT_EQ(kv_gauss_box(exp_vec, nullptr, lo, hi, KV_ROMBERG_MAX_FNS + 1, a, r, 1, v, err), -1);
    EXPECT_EQ(kv_gauss_tensor(exp_vec, nullptr, lo, hi, 1, 0, v), -1);
    EXPECT_EQ(v[0], 7);
    EXPECT_EQ(kv_gauss_tensor(exp_vec, nullptr, lo, hi, 1, KV_GAUSS_MAX_POINTS + 1, v), -1);
    EXPECT_EQ(v[0], 7);
    // The tensor rule alone, at its smallest and largest point counts.
    for (int n : {1, 8, static_cast<int>(KV_GAUSS_MAX_POINTS)}) {
        g_calls = 0;
        EXPECT_EQ(kv_gauss_tensor(exp_vec, nullptr, lo, hi, 1, n, v), 0) << n;
        EXPECT_EQ(g_calls, n * n);
        // One point: the midpoint rule, the box's area times exp(1.5).
        EXPECT_NEAR(v[0], n == 1 ? 2 * std::exp(1.5) : truth[0], 1e-9) << n;
    }
}

// ------------------------------------------------------------ plane faces

// A plane face on (u, v, 0) over [0, 4]^2 bounded by the polygons (the
// first outer); an empty list keeps the natural boundary.
KV_FACE* plane_face(const std::vector<std::vector<double>>& loops)
{
    KV_SURFACE* srf = plane_srf(0, 4, 0, 4);
    if (loops.empty()) return natural_face(srf, 1);
    KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, nullptr);
    for (size_t i = 0; i < loops.size(); ++i) polygon_bnd(loops[i], i == 0 ? 0 : 1, f);
    return f;
}

// The circle of radius r about (cu, cv) as a p-curve loop of f.
void disc_loop(KV_FACE* f, double cu, double cv, double r, int btype, bool reversed)
{
    const double c[2] = {cu, cv}, n[3] = {0, 0, 1};
    int err = 0;
    KV_SPLINE* bs = kv_bs_circle_cr(c, r, n, 2, &err);
    ASSERT_NE(bs, nullptr);
    if (reversed) kv_bs_reverse(bs);
    KV_CURVE* pc = kv_crv_from_bs(bs);
    KV_TEDGE* te = kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, 0, 0, -1, 1, pc, 0, nullptr);
    KV_BOUNDARY* at = f->ob;
    KV_BOUNDARY* b = kv_bld_boundary(at, nullptr, f, btype, te);
    if (!f->ob) f->ob = b;
}

TEST(MassFaceArea, PlaneLoopsTable)
{
    struct Row {
        const char* what;
        std::vector<std::vector<double>> loops;
        double area;
    };
    const std::vector<Row> rows = {
        {"natural", {}, 16},
        {"the domain's corners as a polygon", {{0, 0, 4, 0, 4, 4, 0, 4}}, 16},
        {"the domain run clockwise", {{0, 0, 0, 4, 4, 4, 4, 0}}, -16},
        // A rectangle inside the domain is no natural loop.
        {"a rectangle inside", {{1, 1, 3, 1, 3, 2, 1, 2}}, 2},
        {"a rectangle inside, clockwise", {{1, 1, 1, 2, 3, 2, 3, 1}}, -2},
        {"a triangle", {{0, 0, 4, 0, 0, 3}}, 6},
        {"an L", {{0, 0, 4, 0, 4, 1, 1, 1, 1, 4, 0, 4}}, 7},
        {"a square with a square hole", {{0, 0, 4, 0, 4, 4, 0, 4}, {1, 1, 1, 2, 2, 2, 2, 1}}, 15},
        {"two holes", {{0, 0, 4, 0, 4, 4, 0, 4}, {1, 1, 1, 2, 2, 2, 2, 1}, {3, 3, 3, 3.5, 3.5, 3.5, 3.5, 3}},
         14.75},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KV_FACE* f = plane_face(r.loops);
        ASSERT_NE(f, nullptr);
        double a = 0, e = -1;
        EXPECT_EQ(kv_area_face(f, 0, 1e-10, &a, &e), 0);
        EXPECT_NEAR(a, r.area, 1e-9);
        EXPECT_GE(e, 0);
        // flipnorm changes no area; it negates a signed integral.
        f->flipnorm = 1;
        double a2 = 0;
        EXPECT_EQ(kv_area_face(f, 0, 1e-10, &a2, &e), 0);
        EXPECT_EQ(a2, a);
        double s = 0;
        EXPECT_EQ(kv_face_integ(f, kv_area_elem, nullptr, 0, 1e-10, 1, &s, &e), 0);
        EXPECT_EQ(s, -a);
        drop_ob(f);
    }
}

TEST(MassFaceArea, DomainSense)
{
    KV_FACE* nat = plane_face({});
    EXPECT_EQ(kv_bnd_domain_sense(nat->ob), 1);
    KV_FACE* cw = plane_face({{0, 0, 0, 4, 4, 4, 4, 0}});
    EXPECT_EQ(kv_bnd_domain_sense(cw->ob), -1);
    KV_FACE* inside = plane_face({{1, 1, 3, 1, 3, 2, 1, 2}});
    EXPECT_EQ(kv_bnd_natural_sense(inside->ob), 1) << "the loop's own rectangle";
    EXPECT_EQ(kv_bnd_domain_sense(inside->ob), 0) << "not the surface's";
    for (KV_FACE* f : {nat, cw, inside}) drop_ob(f);
}

TEST(MassFaceArea, DiscsAndRingOnAPlane)
{
    struct Row {
        const char* what;
        bool outer_disc;
        bool hole;
        double area;
    };
    const Row rows[] = {
        {"trimmed disc", true, false, kPi},
        {"square with a round hole", false, true, 16 - 0.25 * kPi},
        {"disc with a round hole", true, true, kPi - 0.25 * kPi},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, plane_srf(0, 4, 0, 4), 0, 0, nullptr);
        if (r.outer_disc)
            disc_loop(f, 2, 2, 1, 0, false);
        else
            polygon_bnd({0, 0, 4, 0, 4, 4, 0, 4}, 0, f);
        if (r.hole) disc_loop(f, 2, 2, 0.5, 1, true);
        double a = 0, e = 0;
        EXPECT_EQ(kv_area_face(f, 0, 1e-10, &a, &e), 0);
        EXPECT_NEAR(a, r.area, 1e-8);
        EXPECT_LE(std::fabs(a - r.area), e + 1e-12);
        drop_ob(f);
    }
}

TEST(MassFaceArea, EmptyAndBrokenObjects)
{
    double a = -1, e = -1;
    // A shell without faces, a face without loops: 0 and area 0.
    KV_SHELL* sh = kv_bld_shell(nullptr, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(kv_area_shell(sh, 0, 1e-6, &a, &e), 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(e, 0);
    KV_FACE* bare = kv_bld_face(nullptr, nullptr, nullptr, plane_srf(0, 1, 0, 1), 0, 0, nullptr);
    EXPECT_EQ(kv_area_face(bare, 0, 1e-6, &a, &e), 0);
    EXPECT_EQ(a, 0);
    // Null objects and outputs, a loop without its surface fail.
    EXPECT_EQ(kv_area_face(nullptr, 0, 1e-6, &a, &e), 2);
    EXPECT_EQ(kv_area_shell(nullptr, 0, 1e-6, &a, &e), 2);
    KV_FACE* f = plane_face({{1, 1, 3, 1, 3, 2, 1, 2}});
    EXPECT_EQ(kv_area_face(f, 0, 1e-6, nullptr, &e), 2);
    KV_BOUNDARY* b = f->ob;
    b->owner = nullptr;
    EXPECT_EQ(kv_bnd_integ(b, kv_area_elem, nullptr, 0, 1e-6, &a, &e), 2);
    b->owner = f;
    EXPECT_EQ(kv_bnd_integ(b, kv_area_elem, nullptr, 0, 1e-6, &a, &e), 0);
    EXPECT_NEAR(a, 2, 1e-12);
    EXPECT_EQ(kv_srf_integ(nullptr, kv_area_elem, nullptr, 0, 1e-6, &a, &e), 2);
    EXPECT_EQ(kv_volume_centroid(nullptr, 0.01, nullptr, &a, &e, &e), 2);
    KV_OB* s = sh;
    kv_delete(&s);
    drop_ob(bare);
    drop_ob(f);
}

// The vector loop level refuses what it cannot integrate: no loop, a loop
// without its face, a tolerance array missing.
TEST(MassFaceArea, VectorLoopRefusals)
{
    KV_FACE* f = plane_face({{1, 1, 3, 1, 3, 2, 1, 2}});
    const double c[3] = {0, 0, 0};
    const double at[4] = {1e-9, 1e-9, 1e-9, 1e-9}, rt[4] = {1e-9, 1e-9, 1e-9, 1e-9};
    double M[4], E[4];
    EXPECT_EQ(kv_bnd_integ_v(nullptr, kv_moment_elem, (void*)c, at, rt, M, E), 2);
    EXPECT_EQ(kv_bnd_integ_v(f->ob, kv_moment_elem, (void*)c, nullptr, rt, M, E), 2);
    EXPECT_EQ(kv_bnd_integ_v(f->ob, kv_moment_elem, (void*)c, at, nullptr, M, E), 2);
    KV_BOUNDARY* b = f->ob;
    b->owner = nullptr;
    EXPECT_EQ(kv_bnd_integ_v(b, kv_moment_elem, (void*)c, at, rt, M, E), 2);
    b->owner = f;
    // Given all of it: the rectangle [1, 3] x [1, 2] on z = 0, j = 0.
    EXPECT_EQ(kv_bnd_integ_v(b, kv_moment_elem, (void*)c, at, rt, M, E), 0);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(M[k], 0, 1e-12) << k;
    drop_ob(f);
}

// ------------------------------------------------------------ kinked surfaces

// S(u, v) = u E1 + v E2 + h(u) A + k(v) B with h and k piecewise linear
// between their breaks: a surface of degree 1 whose cells are planes, its
// partials jumping across the inner breaks by multiples of A and B alone.
struct Kinked {
    const char* what;
    std::vector<double> ub, h;  // breaks in u and h there
    std::vector<double> vb, k;
    double E1[3], E2[3], A[3], B[3];
    double region[4];  // the trimmed rectangle u0, v0, u1, v1
};

void kinked_point(const Kinked& s, double u, double v, double h, double k, double* P)
{
    for (int i = 0; i < 3; ++i) P[i] = u * s.E1[i] + v * s.E2[i] + h * s.A[i] + k * s.B[i];
}

KV_SURFACE* kinked_srf(const Kinked& s)
{
    SrfData d;
    d.mu = d.mv = 1;
    d.nu = static_cast<int>(s.ub.size()) - 1;
    d.nv = static_cast<int>(s.vb.size()) - 1;
    d.ku = s.ub;
    d.kv = s.vb;
    for (size_t j = 0; j < s.vb.size(); ++j)
        for (size_t i = 0; i < s.ub.size(); ++i) {
            double P[3];
            kinked_point(s, s.ub[i], s.vb[j], s.h[i], s.k[j], P);
            d.pts.insert(d.pts.end(), P, P + 3);
        }
    return make_srf(d);
}

// The area and the four moments about c of the trimmed rectangle, cell by
// cell: each cell is a plane, so its area element is constant and the
// moment element a polynomial of degree 2 in each parameter, which the
// two-point Gauss rule integrates exactly.
void kinked_truth(const Kinked& s, const double* c, double* area, double* M)
{
    *area = 0;
    for (int i = 0; i < 4; ++i) M[i] = 0;
    auto lin = [](const std::vector<double>& br, const std::vector<double>& f, size_t i, double x) {
        return f[i] + (f[i + 1] - f[i]) * (x - br[i]) / (br[i + 1] - br[i]);
    };
    const double g = 1 / std::sqrt(3.0);
    for (size_t i = 0; i + 1 < s.ub.size(); ++i)
        for (size_t j = 0; j + 1 < s.vb.size(); ++j) {
            const double u0 = std::max(s.ub[i], s.region[0]), u1 = std::min(s.ub[i + 1], s.region[2]);
            const double v0 = std::max(s.vb[j], s.region[1]), v1 = std::min(s.vb[j + 1], s.region[3]);
            if (!(u1 > u0 && v1 > v0)) continue;
            const double hu = (s.h[i + 1] - s.h[i]) / (s.ub[i + 1] - s.ub[i]);
            const double kv = (s.k[j + 1] - s.k[j]) / (s.vb[j + 1] - s.vb[j]);
            double Su[3], Sv[3], N[3];
            for (int q = 0; q < 3; ++q) {
                Su[q] = s.E1[q] + hu * s.A[q];
                Sv[q] = s.E2[q] + kv * s.B[q];
            }
            N[0] = Su[1] * Sv[2] - Su[2] * Sv[1];
            N[1] = Su[2] * Sv[0] - Su[0] * Sv[2];
            N[2] = Su[0] * Sv[1] - Su[1] * Sv[0];
            const double w = 0.25 * (u1 - u0) * (v1 - v0);
            *area += 4 * w * std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
            for (double a : {-g, g})
                for (double b : {-g, g}) {
                    const double u = 0.5 * (u0 + u1) + 0.5 * (u1 - u0) * a;
                    const double v = 0.5 * (v0 + v1) + 0.5 * (v1 - v0) * b;
                    double P[3];
                    kinked_point(s, u, v, lin(s.ub, s.h, i, u), lin(s.vb, s.k, j, v), P);
                    const double dd[3] = {P[0] - c[0], P[1] - c[1], P[2] - c[2]};
                    const double jn = dd[0] * N[0] + dd[1] * N[1] + dd[2] * N[2];
                    for (int q = 0; q < 3; ++q) M[q] += w * jn * dd[q];
                    M[3] += w * jn;
                }
        }
}

// Where the surface is only C0 across a knot line the integrand jumps
// there, and a fan crossing the line is cut at it and each side evaluated
// from its own cell; missed, the boxes straddle the jump and creep to
// their depth.  A jump in one coordinate of one partial is a jump; so is
// a line of a domain that starts away from 0.  The first row's top edge
// has a sample exactly on the line (once taken for no crossing); the last
// row's rays pass through the corner of two kinked lines, where the order
// of their crossings swaps.  Area and moments against the cells' exact
// integrals, converged at tight tolerances.
// Every evaluation of a face on the kinked surfaces: inside the surface's
// domain, and on its boundary evaluated from inside (the quadrant's side).
struct EvalCheck {
    double dom[4];
    long calls = 0, outside = 0, below = 0, above = 0;
    double split = 0;  // counts evaluations either side of u = split
};

int checked_area(double u, double v, int quadrant, KV_SURFACE* srf, void* data, double* out)
{
    auto* c = static_cast<EvalCheck*>(data);
    ++c->calls;
    const bool inside = u >= c->dom[0] && u <= c->dom[2] && v >= c->dom[1] && v <= c->dom[3];
    // Quadrants 1 and 4 look towards +u, 1 and 2 towards +v.
    const bool plus_u = quadrant == 1 || quadrant == 4, plus_v = quadrant == 1 || quadrant == 2;
    if (!inside || (u == c->dom[0] && !plus_u) || (u == c->dom[2] && plus_u) ||
        (v == c->dom[1] && !plus_v) || (v == c->dom[3] && plus_v))
        ++c->outside;
    if (u < c->split) ++c->below;
    if (u > c->split) ++c->above;
    return kv_area_elem(u, v, quadrant, srf, nullptr, out);
}

TEST(MassKinked, FansAcrossKinkedLinesAgainstTheCells)
{
    const Kinked rows[] = {
        {"Su jumping in y alone, across u = 1",
         {0, 1, 2}, {0.5, 0, 2}, {0, 1}, {0, 0},
         {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0, 0}, {0.3, 0.2, 1.7, 0.9}},
        {"Su jumping in z alone, across u = 3 of [2, 4]",
         {2, 3, 4}, {0, 1.5, -0.5}, {-1, 1}, {0, 0},
         {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, {2.25, -0.6, 3.9, 0.7}},
        {"Sv jumping in x alone, across v = 1.5 of [1, 2]^2",
         {1, 2}, {0, 0}, {1, 1.5, 2}, {0.2, 0, 0.7},
         {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {1.1, 1.05, 1.95, 1.9}},
        {"kinks both ways, on [1, 2]^2",
         {1, 1.5, 2}, {0, 0.4, 0}, {1, 1.25, 2}, {0, -0.3, 0.3},
         {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}, {1.05, 1.1, 1.9, 1.95}},
    };
    for (const Kinked& row : rows) {
        SCOPED_TRACE(row.what);
        KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, kinked_srf(row), 0, 0, nullptr);
        ASSERT_NE(f->srf, nullptr);
        const double* r = row.region;
        polygon_bnd({r[0], r[1], r[2], r[1], r[2], r[3], r[0], r[3]}, 0, f);
        const double c[3] = {0.25, -0.5, 0.125};
        double area0 = 0, M0[4];
        kinked_truth(row, c, &area0, M0);
        double a = 0, e = -1;
        EvalCheck ec;
        kv_domain(f->srf, ec.dom);
        EXPECT_EQ(kv_face_integ(f, checked_area, &ec, 0, 1e-11, 0, &a, &e), 0);
        EXPECT_NEAR(a, area0, 1e-9 * area0);
        EXPECT_GT(ec.calls, 0);
        EXPECT_EQ(ec.outside, 0);
        const double at[4] = {0, 0, 0, 0}, rt[4] = {1e-11, 1e-11, 1e-11, 1e-11};
        double M[4], E[4];
        EXPECT_EQ(kv_face_integ_v(f, kv_moment_elem, (void*)c, at, rt, 0, M, E), 0);
        for (int q = 0; q < 4; ++q) EXPECT_NEAR(M[q], M0[q], 1e-9 * (std::fabs(M0[q]) + 1)) << q;
        drop_ob(f);
    }
}

// A mirror-symmetric kink, the surface's whole domain: the two spans get
// equal shares of the absolute tolerance, so they are integrated alike
// (as many evaluations either side) and the sum keeps within the whole.
TEST(MassKinked, MirrorHalvesShareTheBudgetEqually)
{
    const Kinked sym = {"a V about u = 1.5 of [1, 2]^2",
                        {1, 1.5, 2}, {0.3, 0, 0.3}, {1, 2}, {0, 0},
                        {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, {1, 1, 2, 2}};
    KV_FACE* f = natural_face(kinked_srf(sym), 1);
    ASSERT_NE(f, nullptr);
    const double c[3] = {0, 0, 0};
    double area0 = 0, M0[4];
    kinked_truth(sym, c, &area0, M0);
    for (double tol : {1e-6, 1e-10}) {
        SCOPED_TRACE(tol);
        EvalCheck ec;
        kv_domain(f->srf, ec.dom);
        ec.split = 1.5;
        double a = 0, e = -1;
        EXPECT_EQ(kv_face_integ(f, checked_area, &ec, tol, 0, 0, &a, &e), 0);
        EXPECT_LE(e, tol);
        EXPECT_NEAR(a, area0, tol);
        EXPECT_EQ(ec.outside, 0);
        EXPECT_GT(ec.below, 0);
        EXPECT_EQ(ec.below, ec.above);
    }
    drop_ob(f);
}

// An integrand that fails fails every level (2).
int failing_elem(double, double, int, KV_SURFACE*, void*, double* out)
{
    out[0] = 0;
    return -1;
}

TEST(MassFaceArea, AFailingIntegrandFailsEveryLevel)
{
    KV_FACE* nat = plane_face({});
    KV_FACE* fan = plane_face({{1, 1, 3, 1, 3, 2, 1, 2}});
    double v = 0, e = 0;
    EXPECT_EQ(kv_face_integ(nat, failing_elem, nullptr, 0, 1e-6, 0, &v, &e), 2);
    EXPECT_EQ(kv_face_integ(fan, failing_elem, nullptr, 0, 1e-6, 0, &v, &e), 2);
    EXPECT_EQ(kv_srf_integ(nat->srf, failing_elem, nullptr, 0, 1e-6, &v, &e), 2);
    KV_SHELL* sh = cube_shell();
    EXPECT_EQ(kv_shell_integ(sh, failing_elem, nullptr, 0, 1e-6, 0, &v, &e), 2);
    for (KV_OB* o : {(KV_OB*)nat, (KV_OB*)fan, (KV_OB*)sh}) kv_delete(&o);
}

// ------------------------------------------------------------ solids

struct Solid {
    const char* what;
    KV_SHELL* sh;
    double volume, area;
    double centroid[3];
};

KV_SHELL* gk_block(double a, double b, double c, const double* at)
{
    GK_Block B{};
    GK_IdentityXform(B.xform);
    const double corner[8][3] = {{0, 0, 0}, {a, 0, 0}, {a, b, 0}, {0, b, 0},
                                 {0, 0, c}, {a, 0, c}, {a, b, c}, {0, b, c}};
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k) B.corner[i][k] = corner[i][k] + at[k];
    KV_SHELL* sh = nullptr;
    EXPECT_EQ(GK_ConvertBlockToKV_SHELL(&B, &sh), 0);
    return sh;
}

KV_SHELL* gk_sphere(double r, const double* at)
{
    GK_Sphere sp{};
    GK_GetTranslationXform(at, sp.xform);
    sp.radius = r;
    KV_SHELL* sh = nullptr;
    EXPECT_EQ(GK_ConvertSphereToKV_SHELL(&sp, &sh), 0);
    return sh;
}

KV_SHELL* gk_frustum(double r0, double r1, double h)
{
    GK_Frustrum F{};
    GK_IdentityXform(F.xform);
    F.height = h;
    F.rx[0] = F.ry[0] = r0;
    F.rx[1] = F.ry[1] = r1;
    KV_SHELL* sh = nullptr;
    EXPECT_EQ(GK_ConvertFrustrumToKV_SHELL(&F, &sh), 0);
    return sh;
}

KV_SHELL* gk_torus(double R, double r)
{
    GK_Torus t{};
    GK_IdentityXform(t.xform);
    t.maj_radius = R;
    t.min_radius = r;
    KV_SURFACE* srf = nullptr;
    EXPECT_EQ(GK_ConvertTorusToKV_SURFACE(&t, &srf), 0);
    KV_OB* ob = srf;
    return kv_shell_from_srf(&ob);
}

// The solid's volume and centroid and its area against the closed forms,
// the reported errors covering the true ones; turned inside out (every
// flipnorm toggled) it keeps them.
void expect_mass(const Solid& s, double tol)
{
    SCOPED_TRACE(s.what);
    ASSERT_NE(s.sh, nullptr);
    ASSERT_NE(s.sh->outer, 0);
    KV_PART* part = kv_part_from_shell(s.sh);
    ASSERT_NE(part, nullptr);
    for (int flipped = 0; flipped < 2; ++flipped) {
        SCOPED_TRACE(flipped ? "flipped" : "as built");
        double c[3] = {0, 0, 0}, V = 0, ce = -1, ve = -1;
        const int rc = kv_volume_centroid(part, tol, c, &V, &ce, &ve);
        EXPECT_LE(rc, 1);
        EXPECT_NEAR(V, s.volume, 1e-3 * s.volume);
        EXPECT_LE(std::fabs(V - s.volume), std::fabs(ve) + 1e-9 * s.volume);
        double off = 0;
        for (int k = 0; k < 3; ++k) off += std::fabs(c[k] - s.centroid[k]);
        EXPECT_LE(off, tol) << c[0] << " " << c[1] << " " << c[2];
        EXPECT_LE(off, ce + 1e-9);
        if (rc == 0) {
            EXPECT_LE(ce, tol);
        }
        kv_shell_flip(s.sh);
    }
    double a = 0, e = 0;
    EXPECT_LE(kv_area_shell(s.sh, 0, 1e-3, &a, &e), 1);
    EXPECT_NEAR(a, s.area, 1e-3 * s.area);
    part->oshell = nullptr;
    s.sh->owner = nullptr;
    KV_OB* p = part;
    kv_delete(&p);
    drop_ob(s.sh);
}

TEST(MassSolids, VolumeCentroidAndAreaOfThePrimitives)
{
    const double o[3] = {0, 0, 0}, at[3] = {1, -2, 0.5};
    const double R = 3, r = 1;
    const Solid rows[] = {
        {"unit cube", cube_shell(), 1, 6, {0.5, 0.5, 0.5}},
        {"box 1 x 2 x 3", gk_block(1, 2, 3, o), 6, 22, {0.5, 1, 1.5}},
        {"box moved", gk_block(1, 2, 3, at), 6, 22, {1.5, -1, 2}},
        {"sphere r 2", gk_sphere(2, at), 32 * kPi / 3, 16 * kPi, {1, -2, 0.5}},
        {"cylinder r 1.5 h 2", gk_frustum(1.5, 1.5, 2), kPi * 2.25 * 2, 2 * kPi * 2.25 + 2 * kPi * 1.5 * 2,
         {0, 0, 1}},
        {"cone r 1.5 h 2", gk_frustum(1.5, 0, 2), kPi * 2.25 * 2 / 3, kPi * 2.25 + kPi * 1.5 * 2.5,
         {0, 0, 0.5}},
        {"torus 3, 1", gk_torus(R, r), 2 * kPi * kPi * R * r * r, 4 * kPi * kPi * R * r, {0, 0, 0}},
    };
    for (const Solid& s : rows) expect_mass(s, 0.01);
}

// A parallelepiped: the box a x b x c with its top moved by s along x.
KV_SHELL* gk_tilted_prism(double a, double b, double c, double s)
{
    GK_Block B{};
    GK_IdentityXform(B.xform);
    const double corner[8][3] = {{0, 0, 0}, {a, 0, 0}, {a, b, 0}, {0, b, 0},
                                 {s, 0, c}, {a + s, 0, c}, {a + s, b, c}, {s, b, c}};
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k) B.corner[i][k] = corner[i][k];
    KV_SHELL* sh = nullptr;
    EXPECT_EQ(GK_ConvertBlockToKV_SHELL(&B, &sh), 0);
    return sh;
}

// At loose and tight tolerances alike, every reported error covers the
// true one (against the closed forms) and the answers keep within the
// tolerance asked: the balls of two trimmed faces (fans across knot
// lines where the patch is only G1), the torus and cylinder (natural
// domains and trimmed discs), and the sheared box (plane fans).
TEST(MassSolids, ReportedErrorsCoverTheTruthAtEveryTolerance)
{
    const double at[3] = {1, -2, 0.5};
    const double R = 3, r = 1;
    const double a = 1, b = 2, c = 3, sh = 1.5;
    const Solid rows[] = {
        {"two-face ball r 2", kv_sphere_shell(at, 2), 32 * kPi / 3, 16 * kPi, {1, -2, 0.5}},
        {"torus 3, 1", gk_torus(R, r), 2 * kPi * kPi * R * r * r, 4 * kPi * kPi * R * r, {0, 0, 0}},
        {"cylinder r 1.5 h 2", gk_frustum(1.5, 1.5, 2), kPi * 2.25 * 2, 2 * kPi * 2.25 + 2 * kPi * 1.5 * 2,
         {0, 0, 1}},
        {"tilted prism", gk_tilted_prism(a, b, c, sh), a * b * c, 2 * a * b + 2 * a * c + 2 * b * std::hypot(c, sh),
         {0.5 * (a + sh), 0.5 * b, 0.5 * c}},
    };
    for (const Solid& s : rows) {
        SCOPED_TRACE(s.what);
        ASSERT_NE(s.sh, nullptr);
        KV_PART* part = kv_part_from_shell(s.sh);
        ASSERT_NE(part, nullptr);
        double lo[3], hi[3];
        ASSERT_EQ(kv_get_box(s.sh, lo, hi), 0);
        const double diag = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                      (hi[2] - lo[2]) * (hi[2] - lo[2]));
        for (double f : {1e-2, 1e-4, 1e-7}) {
            SCOPED_TRACE(f);
            // The two-face ball's seam is fitted within 1.4e-8 r: its own
            // volume and area differ from the sphere's by about that.
            const double model = 1e-9;
            const double tol = f * diag;
            double cen[3] = {0, 0, 0}, V = 0, ce = -1, ve = -1;
            EXPECT_EQ(kv_volume_centroid(part, tol, cen, &V, &ce, &ve), 0);
            EXPECT_LE(std::fabs(V - s.volume), ve + model * s.volume);
            EXPECT_LE(std::fabs(V - s.volume), f * s.volume);
            double off = 0;
            for (int k = 0; k < 3; ++k) off += std::fabs(cen[k] - s.centroid[k]);
            EXPECT_LE(off, ce + model * diag);
            EXPECT_LE(ce, tol);
            double A = 0, ae = -1;
            EXPECT_EQ(kv_area_shell(s.sh, 0, f, &A, &ae), 0);
            EXPECT_LE(std::fabs(A - s.area), ae + model * s.area);
            EXPECT_LE(ae, f * A);
        }
        part->oshell = nullptr;
        s.sh->owner = nullptr;
        KV_OB* p = part;
        kv_delete(&p);
        drop_ob(s.sh);
    }
}

TEST(MassSolids, FlatOrEmptyShellsFail)
{
    double c[3], V, ce, ve;
    // A sheet: its box has no volume.
    KV_SHELL* sheet = sheet_shell(0);
    KV_PART* part = kv_part_from_shell(sheet);
    EXPECT_EQ(kv_volume_centroid(part, 0.01, c, &V, &ce, &ve), 2);
    KV_OB* p = part;
    kv_delete(&p);
    // A part without shells.
    KV_PART* empty = (KV_PART*)kv_new(KV_PART_ID);
    EXPECT_EQ(kv_volume_centroid(empty, 0.01, c, &V, &ce, &ve), 2);
    p = empty;
    kv_delete(&p);
}

// The vector part level sums its shells: a box with a flipped box inside
// (a void) has the difference as volume.
TEST(MassSolids, PartOfTwoShellsSubtractsAVoid)
{
    const double o[3] = {0, 0, 0}, in[3] = {1, 1, 1};
    KV_SHELL* outer = gk_block(3, 3, 3, o);
    KV_SHELL* inner = gk_block(1, 1, 1, in);
    kv_shell_flip(inner);
    outer->next = outer->prev = inner;
    inner->next = inner->prev = outer;
    KV_PART* part = kv_part_from_shell(outer);
    double c[3], V, ce, ve;
    EXPECT_LE(kv_volume_centroid(part, 1e-6, c, &V, &ce, &ve), 1);
    EXPECT_NEAR(V, 26, 1e-9);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[k], 1.5, 1e-6);
    KV_OB* p = part;
    kv_delete(&p);
}

// ------------------------------------------------------------ bicubic

// A bicubic over [0, 10]^2 of 10 x 10 spans with a double knot at u = 5
// (its area element only C1 there), wavy heights.
SrfData bicubic_data()
{
    SrfData d;
    d.mu = d.mv = 3;
    d.nu = 11;
    d.nv = 10;
    d.ku = {0, 0, 0, 1, 2, 3, 4, 5, 5, 6, 7, 8, 9, 10, 10, 10};
    d.kv = {0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10};
    const int cu = d.nu + d.mu, cv = d.nv + d.mv;
    for (int j = 0; j < cv; ++j)
        for (int i = 0; i < cu; ++i) {
            d.pts.push_back(10.0 * i / (cu - 1));
            d.pts.push_back(10.0 * j / (cv - 1));
            d.pts.push_back(0.6 * std::sin(0.9 * i + 0.5 * j) + 0.2 * std::cos(1.3 * j));
        }
    return d;
}

// The area over [u0, u1] x [v0, v1] by 8-point Gauss on every piece
// between knots (each split in two), from the test's own evaluator.
double gauss_area(const SrfData& d, double u0, double u1, double v0, double v1)
{
    static const double gx[8] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
                                 -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
                                 0.7966664774136267,  0.9602898564975363};
    static const double gw[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
                                 0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
                                 0.2223810344533745, 0.1012285362903763};
    auto cuts = [](double a, double b) {
        std::vector<double> c = {a};
        for (int k = 1; k <= 10; ++k)
            if (k > a && k < b) c.push_back(k);
        c.push_back(b);
        std::vector<double> half;
        for (size_t i = 0; i + 1 < c.size(); ++i) {
            half.push_back(c[i]);
            half.push_back(0.5 * (c[i] + c[i + 1]));
        }
        half.push_back(b);
        return half;
    };
    const std::vector<double> us = cuts(u0, u1), vs = cuts(v0, v1);
    double sum = 0;
    for (size_t i = 0; i + 1 < us.size(); ++i)
        for (size_t j = 0; j + 1 < vs.size(); ++j) {
            const double hu = 0.5 * (us[i + 1] - us[i]), cu = 0.5 * (us[i + 1] + us[i]);
            const double hv = 0.5 * (vs[j + 1] - vs[j]), cv = 0.5 * (vs[j + 1] + vs[j]);
            for (int a = 0; a < 8; ++a)
                for (int b = 0; b < 8; ++b) {
                    const double u = cu + hu * gx[a], v = cv + hv * gx[b];
                    const std::vector<double> Su = srf_sum(d, u, v, 1, 1, 1, 0);
                    const std::vector<double> Sv = srf_sum(d, u, v, 1, 1, 0, 1);
                    const double n[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                                         Su[0] * Sv[1] - Su[1] * Sv[0]};
                    sum += gw[a] * gw[b] * hu * hv * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                }
        }
    return sum;
}

int counted_area(double u, double v, int quadrant, KV_SURFACE* srf, void* data, double* out)
{
    ++g_calls;
    return kv_area_elem(u, v, quadrant, srf, data, out);
}

// A quadrilateral trim: its fan crosses the knot lines (and the double
// knot) slantwise, so the integrand is only C1 inside the fan's boxes.
TEST(MassBicubic, TrimmedFaceOnADoubleKnotEndsBounded)
{
    const SrfData d = bicubic_data();
    KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, make_srf(d), 0, 0, nullptr);
    const double u0 = 0.55, u1 = 9.45, v0 = 0.35, v1 = 9.65;
    polygon_bnd({u0, v0, u1, v0, u1, v1, u0, v1}, 0, f);
    const double truth = gauss_area(d, u0, u1, v0, v1);
    for (double rel : {1e-4, 1e-5}) {
        SCOPED_TRACE(rel);
        g_calls = 0;
        double a = 0, e = 0;
        const int rc = kv_face_integ(f, counted_area, nullptr, 0, rel, 0, &a, &e);
        EXPECT_LE(rc, 1);
        // Four edges of one span each: at most four fan boxes, each at most
        // 127 bounded runs of (2^10 + 1)^2 points.
        EXPECT_LE(g_calls, 4L * ((1L << (KV_MASS_SPLITS + 1)) - 1) * ((1L << KV_MASS_LEVELS) + 1) *
                               ((1L << KV_MASS_LEVELS) + 1));
        EXPECT_GE(e, std::fabs(a - truth)) << a << " vs " << truth;
        EXPECT_NEAR(a, truth, 10 * rel * truth);
    }
    drop_ob(f);
}

// An absolute tolerance alone: shared out over spans, loops and faces, the
// summed error estimates stay within it at every level.
TEST(MassBicubic, AbsoluteToleranceIsSharedOut)
{
    const SrfData d = bicubic_data();
    KV_SURFACE* srf = make_srf(d);
    const double whole = gauss_area(d, 0, 10, 0, 10);
    double a = 0, e = 0;
    EXPECT_EQ(kv_srf_integ(srf, kv_area_elem, nullptr, 1e-6, 0, &a, &e), 0);
    EXPECT_LE(e, 1e-6);
    EXPECT_NEAR(a, whole, 1e-6);
    KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, nullptr);
    polygon_bnd({0.5, 0.5, 9.5, 0.5, 9.5, 9.5, 0.5, 9.5}, 0, f);
    polygon_bnd({2, 2, 2, 3, 3, 3, 3, 2}, 1, f);
    const double truth = gauss_area(d, 0.5, 9.5, 0.5, 9.5) - gauss_area(d, 2, 3, 2, 3);
    EXPECT_EQ(kv_face_integ(f, kv_area_elem, nullptr, 1e-3, 0, 0, &a, &e), 0);
    EXPECT_LE(e, 1e-3);
    EXPECT_NEAR(a, truth, 1e-3);
    drop_ob(f);
}

// An absolute tolerance on a fan across knot lines (the double knot
// among them): the spans' pieces share it, so the summed estimate stays
// within it and covers the true error; the scalar and the vector levels
// alike, the vector's components each against their own tolerance.
TEST(MassBicubic, FanAcrossKnotLinesKeepsItsAbsoluteBudget)
{
    const SrfData d = bicubic_data();
    KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, make_srf(d), 0, 0, nullptr);
    // A rectangle off the knots: the fan from its first corner crosses
    // the lines slantwise, the spans of its far edges cut many times.
    const double u0 = 0.55, u1 = 9.45, v0 = 0.35, v1 = 9.65;
    polygon_bnd({u0, v0, u1, v0, u1, v1, u0, v1}, 0, f);
    const double truth = gauss_area(d, u0, u1, v0, v1);
    for (double tol : {1e-1, 1e-3, 1e-4}) {
        SCOPED_TRACE(tol);
        double a = 0, e = -1;
        EXPECT_EQ(kv_face_integ(f, kv_area_elem, nullptr, tol, 0, 0, &a, &e), 0);
        EXPECT_LE(e, tol);
        EXPECT_GE(e, std::fabs(a - truth) - 1e-9) << a << " vs " << truth;
        const double c[3] = {5, 5, 0};
        const double at[4] = {tol, tol, tol, tol}, rt[4] = {0, 0, 0, 0};
        double M[4], E[4];
        EXPECT_EQ(kv_face_integ_v(f, kv_moment_elem, (void*)c, at, rt, 0, M, E), 0);
        for (int k = 0; k < 4; ++k) EXPECT_LE(E[k], tol) << k;
    }
    drop_ob(f);
}

int counted_moment(double u, double v, int quadrant, KV_SURFACE* srf, void* data, double* out)
{
    ++g_calls;
    return kv_moment_elem(u, v, quadrant, srf, data, out);
}

// The two-face ball: each face a trimmed patch whose parametrisation is
// only G1 across its knot lines (the area element jumps there), its loop
// starting on one and running along it at a span's end.  Evaluated from
// the wrong side of a line, or integrated across one, the boxes crawl to
// their bounds; the r 6 ball's volume tolerance once grew with its size.
TEST(MassBall, TwoFaceBallsConvergeInBoundedEvaluations)
{
    const struct {
        double r;
        double at[3];
    } rows[] = {{1, {0, 0, 0}}, {6, {0, 0, 0}}, {6, {1, -2, 0.5}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.r);
        KV_SHELL* sh = kv_sphere_shell(row.at, row.r);
        ASSERT_NE(sh, nullptr);
        KV_PART* part = kv_part_from_shell(sh);
        ASSERT_NE(part, nullptr);
        const double V0 = 4 * kPi * row.r * row.r * row.r / 3, A0 = 4 * kPi * row.r * row.r;
        const double tol = 1e-4 * 2 * std::sqrt(3.0) * row.r;
        double c[3] = {0, 0, 0}, V = 0, ce = -1, ve = -1;
        EXPECT_EQ(kv_volume_centroid(part, tol, c, &V, &ce, &ve), 0);
        EXPECT_NEAR(V, V0, 1e-4 * V0);
        EXPECT_LE(std::fabs(V - V0), ve + 1e-9 * V0);
        double off = 0;
        for (int k = 0; k < 3; ++k) off += std::fabs(c[k] - row.at[k]);
        EXPECT_LE(off, tol);
        EXPECT_LE(off, ce);
        EXPECT_LE(ce, tol);
        double A = 0, ae = -1;
        EXPECT_EQ(kv_area_shell(sh, 0, 1e-4, &A, &ae), 0);
        EXPECT_NEAR(A, A0, 1e-4 * A0);
        EXPECT_LE(std::fabs(A - A0), ae + 1e-9 * A0);
        // The same integrations counted: a few hundred boxes of low levels
        // (before, tens of millions of evaluations).
        g_calls = 0;
        double a = 0, e = 0;
        EXPECT_EQ(kv_shell_integ(sh, counted_area, nullptr, 0, 1e-4, 0, &a, &e), 0);
        EXPECT_LE(g_calls, 200000L) << "area";
        g_calls = 0;
        const double m = 3e-4 * V0;
        const double abs_tol[4] = {m * row.r, m * row.r, m * row.r, m}, rel_tol[4] = {0, 0, 0, 0};
        double M[4], E[4];
        EXPECT_EQ(kv_part_integ_v(part, counted_moment, c, abs_tol, rel_tol, 1, M, E), 0);
        EXPECT_NEAR(M[3] / 3, V0, 1e-4 * V0);
        EXPECT_LE(g_calls, 1000000L) << "moments";
        part->oshell = nullptr;
        sh->owner = nullptr;
        KV_OB* p = part;
        kv_delete(&p);
        drop_ob(sh);
    }
}

// ------------------------------------------------------------ bilinear spans

// The corners of a quad, the polygon's area and centroid (a fan of
// triangles from its first point), and points of the bilinear map on the
// unit square.
struct Quad {
    double P[4][3];  // P00, P10, P11, P01
};

std::array<double, 3> quad_at(const Quad& q, double a, double b)
{
    std::array<double, 3> x{};
    for (int k = 0; k < 3; ++k)
        x[k] = (1 - a) * (1 - b) * q.P[0][k] + a * (1 - b) * q.P[1][k] + a * b * q.P[2][k] + (1 - a) * b * q.P[3][k];
    return x;
}

// The area (along n) and centroid of the closed polygon pts.
void polygon_mass(const std::vector<std::array<double, 3>>& pts, const double* n, double* area, double* g)
{
    *area = 0;
    g[0] = g[1] = g[2] = 0;
    for (size_t i = 1; i + 1 < pts.size(); ++i) {
        const auto& a = pts[0];
        const auto& b = pts[i];
        const auto& c = pts[i + 1];
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double t = 0.5 * (n[0] * (u[1] * v[2] - u[2] * v[1]) + n[1] * (u[2] * v[0] - u[0] * v[2]) +
                                n[2] * (u[0] * v[1] - u[1] * v[0]));
        *area += t;
        for (int k = 0; k < 3; ++k) g[k] += t * (a[k] + b[k] + c[k]) / 3;
    }
    for (int k = 0; k < 3; ++k) g[k] /= *area;
}

// Faces on one bilinear span, by the boundary path: a skewed
// parallelogram (an affine map: polygons stay polygons, a circle becomes
// an ellipse of area pi rho^2 |Su x Sv| about the circle centre's image)
// and a planar trapezoid (a bilinear map: only its natural loop has a
// closed form), each with its natural loop, a triangle inside, and the
// domain less a round hole.  On a plane j = (S - q) . N is h |N| with h =
// (P00 - q) . n constant: the moments are h A (G - q) and h A.  Every
// answer also agrees with the general fan quadrature within both errors.
TEST(MassPlaneFace, BilinearSpansAgainstClosedFormsAndTheFan)
{
    const double lu = 2, lv = 3;
    // The plane z = 0.3 x - 0.2 y + 1 for the trapezoid.
    auto lift = [](double x, double y) { return std::array<double, 3>{x, y, 0.3 * x - 0.2 * y + 1}; };
    const auto t0 = lift(0, 0), t1 = lift(4, 0), t2 = lift(3, 2), t3 = lift(1, 2);
    // Widening along u: n . (Sa x Sb) grows with a (the other's with b).
    const auto w0 = lift(0, 0), w1 = lift(4, 0), w2 = lift(4, 3), w3 = lift(0, 1);
    const struct Row {
        const char* name;
        Quad q;
        bool affine;
    } quads[] = {
        {"skewed parallelogram", {{{1, -2, 0.5}, {4, -1, 1.5}, {3, 1, 2}, {0, 0, 1}}}, true},
        {"planar trapezoid",
         {{{t0[0], t0[1], t0[2]}, {t1[0], t1[1], t1[2]}, {t2[0], t2[1], t2[2]}, {t3[0], t3[1], t3[2]}}},
         false},
        {"planar trapezoid widening along u",
         {{{w0[0], w0[1], w0[2]}, {w1[0], w1[1], w1[2]}, {w2[0], w2[1], w2[2]}, {w3[0], w3[1], w3[2]}}},
         false},
    };
    const double tri[6] = {0.2, 0.1, 0.9, 0.3, 0.4, 0.8};
    const double hole_c[2] = {0.5, 0.5}, hole_r = 0.15;  // in units of lu (the hole is a circle in (u, v))
    const double q[3] = {0.7, -0.4, 2.5};
    for (const auto& Q : quads) {
        // Su x Sv's direction: twice its value at the middle is the
        // diagonals' cross product.
        double n[3];
        const double d1[3] = {Q.q.P[2][0] - Q.q.P[0][0], Q.q.P[2][1] - Q.q.P[0][1], Q.q.P[2][2] - Q.q.P[0][2]};
        const double d2[3] = {Q.q.P[3][0] - Q.q.P[1][0], Q.q.P[3][1] - Q.q.P[1][1], Q.q.P[3][2] - Q.q.P[1][2]};
        n[0] = d1[1] * d2[2] - d1[2] * d2[1];
        n[1] = d1[2] * d2[0] - d1[0] * d2[2];
        n[2] = d1[0] * d2[1] - d1[1] * d2[0];
        const double ln = std::hypot(n[0], n[1], n[2]);
        for (double& c : n) c /= ln;
        const double h = (Q.q.P[0][0] - q[0]) * n[0] + (Q.q.P[0][1] - q[1]) * n[1] + (Q.q.P[0][2] - q[2]) * n[2];
        double Aq, Gq[3];
        polygon_mass({quad_at(Q.q, 0, 0), quad_at(Q.q, 1, 0), quad_at(Q.q, 1, 1), quad_at(Q.q, 0, 1)}, n, &Aq, Gq);
        // The affine map's circle: |Su x Sv| rho^2 pi, Su = (P10 - P00) / lu.
        double cr[3];
        {
            const double U[3] = {Q.q.P[1][0] - Q.q.P[0][0], Q.q.P[1][1] - Q.q.P[0][1], Q.q.P[1][2] - Q.q.P[0][2]};
            const double V[3] = {Q.q.P[3][0] - Q.q.P[0][0], Q.q.P[3][1] - Q.q.P[0][1], Q.q.P[3][2] - Q.q.P[0][2]};
            cr[0] = U[1] * V[2] - U[2] * V[1];
            cr[1] = U[2] * V[0] - U[0] * V[2];
            cr[2] = U[0] * V[1] - U[1] * V[0];
        }
        const double rho = hole_r * lu;
        const double Ae = kPi * rho * rho * std::hypot(cr[0], cr[1], cr[2]) / (lu * lv);
        const auto Ge = quad_at(Q.q, hole_c[0], hole_c[1]);
        double At, Gt[3];
        polygon_mass({quad_at(Q.q, tri[0], tri[1]), quad_at(Q.q, tri[2], tri[3]), quad_at(Q.q, tri[4], tri[5])}, n, &At,
                     Gt);
        const struct Loop {
            const char* name;
            int kind;  // 0 natural, 1 triangle, 2 domain less a round hole
            double A, G[3];
            bool closed;  // a closed form holds
        } loops[] = {
            {"natural loop", 0, Aq, {Gq[0], Gq[1], Gq[2]}, true},
            {"a triangle inside", 1, At, {Gt[0], Gt[1], Gt[2]}, Q.affine},
            {"the domain less a round hole", 2, Aq - Ae,
             {(Aq * Gq[0] - Ae * Ge[0]) / (Aq - Ae), (Aq * Gq[1] - Ae * Ge[1]) / (Aq - Ae),
              (Aq * Gq[2] - Ae * Ge[2]) / (Aq - Ae)},
             Q.affine},
        };
        for (const Loop& L : loops) {
            SCOPED_TRACE(std::string(Q.name) + ", " + L.name);
            KV_SURFACE* srf = kv_srf_bilinear_4pt_kn(Q.q.P[0], Q.q.P[1], Q.q.P[2], Q.q.P[3], lu, lv);
            ASSERT_NE(srf, nullptr);
            KV_FACE* f = nullptr;
            if (L.kind == 0) {
                f = natural_face(srf, 1);
            } else {
                f = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, nullptr);
                if (L.kind == 1)
                    polygon_bnd({tri[0] * lu, tri[1] * lv, tri[2] * lu, tri[3] * lv, tri[4] * lu, tri[5] * lv}, 0, f);
                else {
                    polygon_bnd({0, 0, lu, 0, lu, lv, 0, lv}, 0, f);
                    disc_loop(f, hole_c[0] * lu, hole_c[1] * lv, rho, 1, true);
                }
            }
            ASSERT_NE(f, nullptr);
            const double scale = std::fabs(h) * L.A * 10;
            const double at[4] = {1e-10 * scale, 1e-10 * scale, 1e-10 * scale, 1e-10 * scale};
            const double rt[4] = {0, 0, 0, 0};
            double M[4] = {7, 7, 7, 7}, E[4] = {7, 7, 7, 7};
            ASSERT_EQ(kv_plane_face_integ(f, kv_moment_elem, (void*)q, 4, at, rt, M, E), 0);
            double F[4], EF[4];
            ASSERT_LE(kv_face_integ_v(f, counted_moment, (void*)q, at, rt, 0, F, EF), 1);
            for (int i = 0; i < 4; ++i) {
                EXPECT_LE(E[i], at[i]) << "moment " << i;
                EXPECT_LE(std::fabs(M[i] - F[i]), E[i] + EF[i] + 1e-13 * scale) << "moment " << i << " against the fan";
                if (!L.closed) continue;
                const double truth = i < 3 ? h * L.A * (L.G[i] - q[i]) : h * L.A;
                EXPECT_NEAR(M[i], truth, 1e-11 * scale) << "moment " << i;
            }
            const double atA = 1e-11 * L.A, zero = 0;
            double area = 7, ea = 7;
            ASSERT_EQ(kv_plane_face_integ(f, kv_area_elem, nullptr, 1, &atA, &zero, &area, &ea), 0);
            EXPECT_LE(ea, atA);
            if (L.closed) {
                EXPECT_NEAR(area, L.A, 1e-12 * L.A);
            }
            double ga = 0, ge = 0;
            ASSERT_LE(kv_face_integ(f, counted_area, nullptr, 1e-11 * L.A, 0, 0, &ga, &ge), 1);
            EXPECT_LE(std::fabs(area - ga), ea + ge + 1e-14 * L.A) << "against the fan";
            // The face level takes the path: flipnorm negates the moments
            // with sign 1, never the area.
            for (int flip = 0; flip < 2; ++flip) {
                f->flipnorm = flip;
                double Mv[4], Ev[4];
                ASSERT_EQ(kv_face_integ_v(f, kv_moment_elem, (void*)q, at, rt, 1, Mv, Ev), 0);
                for (int i = 0; i < 4; ++i) EXPECT_EQ(Mv[i], (flip ? -1 : 1) * M[i]) << "moment " << i;
                double Af = 0, Ef = 0;
                ASSERT_EQ(kv_face_integ(f, kv_area_elem, nullptr, atA, 0, 0, &Af, &Ef), 0);
                EXPECT_EQ(Af, area);
            }
            drop_ob(f);
        }
    }
}

// A span warped out of its plane: the moment element stays a polynomial
// (taken, agreeing with the fan), the area element does not (declined
// unless the warp's bound is within the tolerance).  Other integrands,
// surfaces and tolerances below the rounding: declined, nothing written.
TEST(MassPlaneFace, WarpedSpansAndDeclines)
{
    const double q[3] = {0.3, 0.2, -1};
    const double zero4[4] = {0, 0, 0, 0};
    for (const double lift : {0.5, 1e-7}) {
        SCOPED_TRACE(lift);
        const double P00[3] = {0, 0, 0}, P10[3] = {2, 0, 0}, P11[3] = {2, 3, lift}, P01[3] = {0, 3, 0};
        KV_SURFACE* srf = kv_srf_bilinear_4pt_kn(P00, P10, P11, P01, 1, 1);
        ASSERT_NE(srf, nullptr);
        KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, nullptr);
        polygon_bnd({0.1, 0.1, 0.9, 0.2, 0.7, 0.9, 0.2, 0.6}, 0, f);
        disc_loop(f, 0.45, 0.45, 0.1, 1, true);
        const double at[4] = {1e-9, 1e-9, 1e-9, 1e-9};
        double M[4], E[4], F[4], EF[4];
        ASSERT_EQ(kv_plane_face_integ(f, kv_moment_elem, (void*)q, 4, at, zero4, M, E), 0);
        ASSERT_LE(kv_face_integ_v(f, counted_moment, (void*)q, at, zero4, 0, F, EF), 1);
        for (int i = 0; i < 4; ++i) EXPECT_LE(std::fabs(M[i] - F[i]), E[i] + EF[i] + 1e-13) << "moment " << i;
        double ga = 0, ge = 0;
        ASSERT_LE(kv_face_integ(f, counted_area, nullptr, 1e-10, 0, 0, &ga, &ge), 1);
        const double tol = 1e-9, zero = 0;
        double a = 7, e = 7;
        const int rc = kv_plane_face_integ(f, kv_area_elem, nullptr, 1, &tol, &zero, &a, &e);
        if (lift > 1e-3) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(a, 7);
            EXPECT_EQ(e, 7);
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_LE(std::fabs(a - ga), e + ge + 1e-13);
        }
        // The face level answers either way.
        double fa = 0, fe = 0;
        EXPECT_EQ(kv_face_integ(f, kv_area_elem, nullptr, 1e-9, 0, 0, &fa, &fe), 0);
        EXPECT_LE(std::fabs(fa - ga), fe + ge + 1e-13);
        drop_ob(f);
    }
    KV_FACE* f = plane_face({{1, 1, 3, 1, 3, 2, 1, 2}});
    const double a4[4] = {1e-6, 1e-6, 1e-6, 1e-6};
    double v[4] = {7, 7, 7, 7}, e[4] = {7, 7, 7, 7};
    EXPECT_EQ(kv_plane_face_integ(f, counted_area, nullptr, 1, a4, zero4, v, e), -1);
    EXPECT_EQ(kv_plane_face_integ(f, kv_moment_elem, nullptr, 4, a4, zero4, v, e), -1);
    EXPECT_EQ(kv_plane_face_integ(f, kv_area_elem, nullptr, 4, a4, zero4, v, e), -1);
    EXPECT_EQ(kv_plane_face_integ(nullptr, kv_area_elem, nullptr, 1, a4, zero4, v, e), -1);
    EXPECT_EQ(kv_plane_face_integ(f, kv_area_elem, nullptr, 1, zero4, zero4, v, e), -1) << "below the rounding";
    const double P[3] = {0, 0, 0}, Qa[3] = {0, 0, 2};
    int st = 0;
    KV_FACE* cyl = natural_face(kv_srf_cylinder(P, Qa, 1, &st), 1);
    ASSERT_NE(cyl, nullptr);
    EXPECT_EQ(kv_plane_face_integ(cyl, kv_area_elem, nullptr, 1, a4, zero4, v, e), -1) << "degree 2";
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i], 7);
        EXPECT_EQ(e[i], 7);
    }
    // A loop without edges ahead of the square, and the square's ring
    // broken: declined; the face level counts the empty loop as 0.
    KV_FACE* g = kv_bld_face(nullptr, nullptr, nullptr, plane_srf(0, 4, 0, 4), 0, 0, nullptr);
    g->ob = kv_bld_boundary(nullptr, nullptr, g, 0, nullptr);
    polygon_bnd({1, 1, 3, 1, 3, 2, 1, 2}, 0, g);
    ASSERT_EQ(g->ob->te0, nullptr);
    EXPECT_EQ(kv_plane_face_integ(g, kv_area_elem, nullptr, 1, a4, zero4, v, e), -1) << "an empty loop first";
    double ga = 0, ge = 0;
    EXPECT_EQ(kv_area_face(g, 0, 1e-9, &ga, &ge), 0);
    EXPECT_NEAR(ga, 2, 1e-12);
    KV_TEDGE* last = f->ob->te0->prev;
    last->next = nullptr;
    EXPECT_EQ(kv_plane_face_integ(f, kv_area_elem, nullptr, 1, a4, zero4, v, e), -1) << "a broken ring";
    last->next = f->ob->te0;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i], 7);
        EXPECT_EQ(e[i], 7);
    }
    // Taken at a loose tolerance, a square of 2 x 1.
    EXPECT_EQ(kv_plane_face_integ(f, kv_area_elem, nullptr, 1, a4, zero4, v, e), 0);
    EXPECT_NEAR(v[0], 2, 1e-14);
    drop_ob(g);
    drop_ob(cyl);
    drop_ob(f);
}

}  // namespace

}  // namespace mass_props_test
