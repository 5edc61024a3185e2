// Sum, extruded, ruled and apex surfaces, the one-span degree raise, net
// sums, the bilinear patch and the four-curve (Coons) surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_srf_coons.h"
#include "kv/construct/surface/kv_srf_ruled.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace srf_ruled_test {

using namespace kvtest;

namespace {

// The cosine of 45 degrees, which is the weight the middle pole of a quadratic quarter arc needs
// for the arc to be exactly circular.
const double kS = std::sqrt(0.5);

// Four quadratic quarter arcs over u in [0, 4], the last pole repeating the first to close the
// curve. Corner poles are given unweighted with the weight beside them: at the middle of the first
// span x = (0.25 + 0.5 kS) / (0.5 + 0.5 kS) = 0.7071, as a unit circle requires. The knot list
// holds poles + degree - 1 values, here 9 + 2 - 1 = 10.
KV_SPLINE* unit_circle()
{
    const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1};
    const double cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double cw[9] = {1, kS, 1, kS, 1, kS, 1, kS, 1};
    std::vector<double> pts;
    for (int i = 0; i < 9; ++i) pts.insert(pts.end(), {cx[i], cy[i], 0, cw[i]});
    return make_spline(3, 2, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, pts, 1);
}

// One span over [0, 1], so pts must hold exactly four poles of three coordinates; the curve starts
// at the first pole and ends at the last.
KV_SPLINE* cubic(const std::vector<double>& pts)
{
    return make_spline(3, 3, {0, 0, 0, 1, 1, 1}, pts);
}

// Only the local copy of the pointer is passed by address, so the caller's own pointer is left
// dangling and must not be used again.
void free_ob(KV_OB* o)
{
    kv_delete(&o);
}

// The evaluation status is dropped, so a failure here can show only through the coordinates the
// caller compares.
std::vector<double> pt(KV_OB* srf, double u, double v)
{
    std::vector<double> P(3);
    kv_eval2_0(u, v, srf, P.data());
    return P;
}

TEST(SrfExtrude, CircleToCylinderAndIntervals)
{
    KV_SPLINE* c = unit_circle();
    const double D[3] = {0, 0, 1};
    // The equal bounds 0, 0 give no usable v interval; the domain checks below expect [0, 1] in
    // its place.
    KV_SURFACE* cyl = kv_srf_extrude(c, D, 2, 0, 0);
    ASSERT_TRUE(cyl);
    double d[4];
    // The domain comes back as umin, vmin, umax, vmax, so d[1] and d[3] bound v.
    kv_domain(cyl, d);
    EXPECT_EQ(d[1], 0);
    EXPECT_EQ(d[3], 1);
    for (double u : {0.0, 0.7, 2.5}) {
        const std::vector<double> lo = pt(cyl, u, 0), hi = pt(cyl, u, 1);
        // The height is the length argument 2 along the unit direction, although v itself only
        // runs from 0 to 1.
        EXPECT_NEAR(hi[2] - lo[2], 2, 1e-14);
        EXPECT_NEAR(std::hypot(lo[0], lo[1]), 1, 1e-14);
    }
    EXPECT_EQ(cyl->formu, 1);
    // Bounds given in falling order must come out sorted, as v in [1, 3].
    KV_SURFACE* back = kv_srf_extrude(c, D, 2, 3, 1);
    kv_domain(back, d);
    EXPECT_EQ(d[1], 1);
    EXPECT_EQ(d[3], 3);
    free_ob(cyl);
    free_ob(back);
    free_ob(c);
}

TEST(SrfRuled, LinesFiveApartAndDirections)
{
    const double a0[3] = {0, 0, 0}, a1[3] = {4, 0, 0}, b0[3] = {0, 5, 0}, b1[3] = {4, 5, 0};
    KV_SPLINE* A = kv_bs_line_t(0, 4, a0, a1, 3);
    KV_SPLINE* B = kv_bs_line_t(0, 4, b0, b1, 3);
    // With equal bounds the ruling parameter is expected to run over the distance between the
    // curves, here 5. The last argument picks its direction: 1 rules along v, 0 along u.
    KV_SURFACE* r1 = kv_srf_ruled(A, B, 0, 0, 1);
    KV_SURFACE* r0 = kv_srf_ruled(A, B, 0, 0, 0);
    ASSERT_TRUE(r1 && r0);
    double d[4];
    kv_domain(r1, d);
    EXPECT_NEAR(d[1], 0, 0);
    EXPECT_NEAR(d[3], 5, 1e-12);
    kv_domain(r0, d);
    EXPECT_NEAR(d[2], 5, 1e-12);
    EXPECT_EQ(pt(r1, 2, 5), std::vector<double>({2, 5, 0}));
    // The same point as above with the parameters exchanged: u = 5 is now the far end of the
    // ruling and v = 2 the position along B.
    EXPECT_EQ(pt(r0, 5, 2), std::vector<double>({2, 5, 0}));
    KV_SURFACE* given = kv_srf_ruled(A, B, 1, 3, 1);
    kv_domain(given, d);
    EXPECT_EQ(d[1], 1);
    EXPECT_EQ(d[3], 3);
    // A direction other than 0 or 1 is refused.
    EXPECT_EQ(kv_srf_ruled(A, B, 0, 1, 2), nullptr);
    for (KV_OB* o : std::vector<KV_OB*>{r1, r0, given, A, B}) free_ob(o);
}

TEST(SrfToPt, ConeCollapsesToTheApex)
{
    KV_SPLINE* c = unit_circle();
    const double P[3] = {0, 0, 3};
    // The first pair of numbers is the v interval and the second the fractions of the way from P
    // to the curve at its two ends, so v = 0 is the apex and v = 1 the circle.
    KV_SURFACE* cone = kv_srf_to_pt(c, P, 0, 1, 0, 1);
    ASSERT_TRUE(cone);
    // Bit 0 of polev marks the collapsed row at the start of v.
    EXPECT_TRUE(cone->polev & 1);
    for (double u : {0.0, 1.3, 3.9}) {
        std::vector<double> apex = pt(cone, u, 0), rim = pt(cone, u, 1), mid = pt(cone, u, 0.5);
        EXPECT_NEAR(apex[2], 3, 1e-14);
        EXPECT_NEAR(std::hypot(apex[0], apex[1]), 0, 1e-14);
        EXPECT_NEAR(rim[2], 0, 1e-14);
        EXPECT_NEAR(std::hypot(mid[0], mid[1]), 0.5, 1e-14);
    }
    // Cut between the fractions 0.25 and 0.75.
    KV_SURFACE* cut = kv_srf_to_pt(c, P, 0, 1, 0.25, 0.75);
    // A quarter of the way from the apex at z = 3 to the circle at z = 0 leaves 3 - 0.25 * 3 =
    // 2.25.
    EXPECT_NEAR(pt(cut, 0, 0)[2], 2.25, 1e-14);
    free_ob(cone);
    free_ob(cut);
    free_ob(c);
}

TEST(SrfSum, TranslatesAlongTheSecondCurve)
{
    KV_SPLINE* A = cubic({0, 0, 0, 1, 1, 0, 2, -1, 0, 3, 0, 0});
    KV_SPLINE* B = cubic({5, 5, 5, 5, 6, 6, 5, 7, 5, 5, 8, 4});
    KV_SURFACE* s = kv_srf_sum(A, B);
    ASSERT_TRUE(s);
    for (double u : {0.0, 0.3, 1.0})
        for (double v : {0.0, 0.6, 1.0}) {
            double a[3], b[3];
            kv_eval1_0(u, A, a);
            kv_eval1_0(v, B, b);
            const std::vector<double> S = pt(s, u, v);
            // The surface is A(u) + B(v) - B(0), and B starts at (5, 5, 5), so 5 comes off every
            // coordinate. The row v = 0 is therefore A itself.
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(S[c], a[c] + b[c] - (c == 0 ? 5 : 5), 1e-13);
        }
    free_ob(s);
    free_ob(A);
    free_ob(B);
}

TEST(SrfBuilders, TwoDimensionalSplinesRefused)
{
    // Poles of two coordinates: each builder must answer null instead of reading a third one.
    KV_SPLINE* flat = make_spline(2, 1, {0, 1}, {0, 0, 1, 1});
    const double D[3] = {0, 0, 1}, P[3] = {0, 0, 0};
    EXPECT_EQ(kv_srf_extrude(flat, D, 1, 0, 1), nullptr);
    EXPECT_EQ(kv_srf_ruled(flat, flat, 0, 1, 1), nullptr);
    EXPECT_EQ(kv_srf_to_pt(flat, P, 0, 1, 0, 1), nullptr);
    EXPECT_EQ(kv_srf_sum(flat, flat), nullptr);
    free_ob(flat);
}

TEST(SrfBezRaise, ShapeKeptInBothDirections)
{
    const double c[3] = {0, 0, 0};
    // A rational cylinder (one span of degree 1 in v) and a bilinear patch.
    KV_SURFACE* cyl = make_srf(cylinder_data(1, 2));
    const double P00[3] = {0, 0, 0}, P01[3] = {0, 1, 1}, P10[3] = {1, 0, 2}, P11[3] = {1, 1, -1};
    KV_SURFACE* bil = kv_srf_bilinear(P00, P01, P10, P11);
    (void)c;
    struct CASE {
        KV_SURFACE* srf;
        int dir;
    } cases[] = {{cyl, 1}, {bil, 0}, {bil, 1}};
    for (CASE& k : cases) {
        // The raise works in place, so the reference shape has to be copied first. The cases share
        // bil too: its v raise starts from the net already raised in u.
        KV_SURFACE* before = static_cast<KV_SURFACE*>(kv_copy(k.srf));
        const int m = k.dir ? k.srf->mv : k.srf->mu;
        ASSERT_EQ(kv_srf_bez_raise(k.srf, k.dir), 0);
        // The second raise takes the result of the first as input, so a degree above the starting
        // one is covered as well.
        ASSERT_EQ(kv_srf_bez_raise(k.srf, k.dir), 0);
        EXPECT_EQ(k.dir ? k.srf->mv : k.srf->mu, m + 2);
        EXPECT_EQ(kv_check(k.srf), 0);
        double d[4];
        kv_domain(before, d);
        for (double fu : {0.0, 0.3, 0.8, 1.0})
            for (double fv : {0.0, 0.45, 1.0}) {
                const double u = d[0] + fu * (d[2] - d[0]), v = d[1] + fv * (d[3] - d[1]);
                const std::vector<double> a = pt(before, u, v), b = pt(k.srf, u, v);
                for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-13);
            }
        free_ob(before);
    }
    // Several spans in the direction: refused.
    KV_SURFACE* sph = make_srf(sphere_data(1, c));
    EXPECT_EQ(kv_srf_bez_raise(sph, 0), -1);
    // Degree 1 raised twice in u gives 3, and the later raises in v must have left it alone.
    EXPECT_EQ(bil->mu, 3);
    free_ob(sph);
    free_ob(cyl);
    free_ob(bil);
}

TEST(SrfAdd, SumAndDifferenceOfNets)
{
    const double P00[3] = {0, 0, 0}, P01[3] = {0, 1, 1}, P10[3] = {1, 0, 2}, P11[3] = {1, 1, -1};
    // Four equal corners make a constant patch, so adding it shifts every point by exactly (1, 1,
    // 1).
    const double Q00[3] = {1, 1, 1}, Q01[3] = {1, 1, 1}, Q10[3] = {1, 1, 1}, Q11[3] = {1, 1, 1};
    KV_SURFACE* a = kv_srf_bilinear(P00, P01, P10, P11);
    KV_SURFACE* b = kv_srf_bilinear(Q00, Q01, Q10, Q11);
    KV_SURFACE* s = kv_srf_add(a, b, 1);
    // A last argument of 0 subtracts, and a net minus itself must vanish exactly.
    KV_SURFACE* z = kv_srf_add(a, a, 0);
    ASSERT_TRUE(s && z);
    const std::vector<double> p = pt(a, 0.3, 0.7), q = pt(s, 0.3, 0.7);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(q[i], p[i] + 1, 1e-15);
    EXPECT_EQ(pt(z, 0.2, 0.9), std::vector<double>({0, 0, 0}));
    EXPECT_EQ(kv_srf_add(a, nullptr, 1), nullptr);
    for (KV_OB* o : std::vector<KV_OB*>{a, b, s, z}) free_ob(o);
}

// Smallest distance from P to any of the curves.
double dist_to(const std::vector<KV_SPLINE*>& crvs, const double* P)
{
    // If no curve yields a closest point the result stays infinite, which fails every upper bound
    // it is tested against.
    double best = INFINITY;
    for (KV_SPLINE* c : crvs) {
        double t = 0, Q[3];
        if (kv_closest_param(c, P, &t) < 0) continue;
        kv_eval1_0(t, c, Q);
        best =
            std::min(best, std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) +
                                     (P[2] - Q[2]) * (P[2] - Q[2])));
    }
    return best;
}

// Max distance of the surface's four sides from the curves.
double boundary_gap(KV_SURFACE* s, const std::vector<KV_SPLINE*>& crvs)
{
    // Takes 21 samples per side and measures one way only, from surface to curves. A curve that no
    // side follows would go unnoticed, so this alone does not prove that all curves are used.
    double d[4], worst = 0;
    kv_domain(s, d);
    for (int k = 0; k <= 20; ++k) {
        const double fu = d[0] + (d[2] - d[0]) * k / 20.0, fv = d[1] + (d[3] - d[1]) * k / 20.0;
        const double uv[4][2] = {{fu, d[1]}, {fu, d[3]}, {d[0], fv}, {d[2], fv}};
        for (const auto& p : uv) worst = std::max(worst, dist_to(crvs, pt(s, p[0], p[1]).data()));
    }
    return worst;
}

struct LOOP {
    KV_SPLINE* c[4];
};

// Four cubic sides of a warped square: C0 (0,0)-(3,0), C1 (3,0)-(3,2),
// C2 (0,2)-(3,2), C3 (0,0)-(0,2), with a corner gap g at (3, 2).
LOOP warped_loop(double g)
{
    // Only the end of C2 moves with g: for g = 0.1 it stops at y = 2.1 while C1 ends at y = 2. The
    // other three corners meet exactly.
    return {{cubic({0, 0, 0, 1, -0.5, 1, 2, 0.3, -1, 3, 0, 0}),
             cubic({3, 0, 0, 3.4, 0.6, 0.5, 3.2, 1.4, 0, 3, 2, 0.5}),
             cubic({0, 2, 0, 1, 2.5, 1, 2, 2.2, 0, 3, 2 + g, 0.5}),
             cubic({0, 0, 0, -0.3, 0.7, 0.4, 0.2, 1.3, 0.2, 0, 2, 0})}};
}

void free_loop(LOOP& l)
{
    for (KV_SPLINE* c : l.c) free_ob(c);
}

TEST(Srf4bs, ReproducesItsSidesInAnyOrderAndOrientation)
{
    LOOP l = warped_loop(0);
    std::vector<KV_SPLINE*> sides(l.c, l.c + 4);
    KV_SPLINE* rev[4];
    for (int i = 0; i < 4; ++i) {
        rev[i] = static_cast<KV_SPLINE*>(kv_copy(l.c[i]));
        // Reversal changes the spline itself, hence the copies; the originals are still needed for
        // the unflipped cases.
        kv_bs_reverse_keep_t(rev[i]);
    }
    // Must start in ascending order, because next_permutation stops after the last ordering and
    // would otherwise skip some of the six.
    int perm[3] = {1, 2, 3};
    int runs = 0;
    do {
        for (int flips = 0; flips < 8; ++flips) {
            KV_SPLINE* in[3];
            // Bit k of flips reverses the curve in slot k. With perm 2, 1, 3 and flips = 5 the
            // call gets C2 reversed, C1 as it is and C3 reversed.
            for (int k = 0; k < 3; ++k) in[k] = (flips >> k) & 1 ? rev[perm[k]] : l.c[perm[k]];
            KV_SURFACE* s = kv_srf_4bs(l.c[0], in[0], in[1], in[2]);
            ASSERT_TRUE(s) << perm[0] << perm[1] << perm[2] << " " << flips;
            EXPECT_LT(boundary_gap(s, sides), 1e-12);
            // C0 fixes u and its orientation.
            double d[4];
            kv_domain(s, d);
            EXPECT_LT(dist_to({l.c[0]}, pt(s, 0.5 * (d[0] + d[2]), d[1]).data()), 1e-12);
            const std::vector<double> corner = pt(s, d[0], d[1]);
            // C0 runs from x = 0 to x = 3, so x = 0 at the first corner shows that u starts where
            // C0 starts.
            EXPECT_NEAR(corner[0], 0, 1e-12);
            free_ob(s);
            ++runs;
        }
    } while (std::next_permutation(perm, perm + 3));
    // Six orders times eight orientation patterns.
    EXPECT_EQ(runs, 48);
    for (KV_SPLINE* r : rev) free_ob(r);
    free_loop(l);
}

TEST(Srf4bs, CornerToleranceAndOpenLoops)
{
    // The Coons corner tolerance is 100 parametric tolerances.
    for (double g : {1e-9, 1e-7}) {
        LOOP l = warped_loop(g);
        KV_SURFACE* s = kv_srf_4bs(l.c[0], l.c[1], l.c[2], l.c[3]);
        EXPECT_EQ(s != nullptr, g < 1e-8) << g;
        // For g = 1e-7 the expected result is null, so this call relies on deletion accepting a
        // null object.
        free_ob(s);
        free_loop(l);
    }
    // The fourth corner apart, whichever way the third curve runs.
    LOOP l = warped_loop(0.1);
    KV_SPLINE* r2 = static_cast<KV_SPLINE*>(kv_copy(l.c[2]));
    kv_bs_reverse_keep_t(r2);
    EXPECT_EQ(kv_srf_4bs(l.c[0], l.c[1], l.c[2], l.c[3]), nullptr);
    // Reversed, C2 begins at the displaced corner and ends at (0, 2), so the gap has to be found
    // at its other end.
    EXPECT_EQ(kv_srf_4bs(l.c[0], l.c[1], r2, l.c[3]), nullptr);
    // One side may be left out, as the next test does, but two curves are not enough.
    EXPECT_EQ(kv_srf_4bs(l.c[0], nullptr, nullptr, l.c[3]), nullptr);
    free_ob(r2);
    free_loop(l);
}

TEST(Srf4bs, ThreeCurvesCollapseOneSideAndDegreesMix)
{
    // A triangle: C0 (0,0)-(3,0), C1 (3,0)-(1,2), C3 (0,0)-(1,2).
    KV_SPLINE* a = cubic({0, 0, 0, 1, -0.5, 1, 2, 0.3, -1, 3, 0, 0});
    KV_SPLINE* b = make_spline(3, 2, {0, 0, 1, 1}, {3, 0, 0, 2.5, 1.5, 0.5, 1, 2, 0});
    KV_SPLINE* c = make_spline(3, 1, {0, 1}, {0, 0, 0, 1, 2, 0});
    // The null third curve collapses the row at vmax to the point (1, 2, 0), where b and c both
    // end.
    KV_SURFACE* s = kv_srf_4bs(a, b, nullptr, c);
    ASSERT_TRUE(s);
    double d[4];
    kv_domain(s, d);
    for (double f : {0.0, 0.4, 1.0}) {
        const std::vector<double> top = pt(s, d[0] + f * (d[2] - d[0]), d[3]);
        EXPECT_NEAR(top[0], 1, 1e-12);
        EXPECT_NEAR(top[1], 2, 1e-12);
    }
    EXPECT_EQ(s->mu, 3);
    // Opposite sides are brought to the higher of their degrees: b has 2 and c has 1, so v gets 2.
    EXPECT_EQ(s->mv, 2);
    EXPECT_LT(boundary_gap(s, {a, b, c}), 1e-12);
    free_ob(s);
    // As curves.
    KV_CURVE* ca = kv_crv_from_bs(static_cast<KV_SPLINE*>(kv_copy(a)));
    KV_CURVE* cb = kv_crv_from_bs(static_cast<KV_SPLINE*>(kv_copy(b)));
    KV_CURVE* cc = kv_crv_from_bs(static_cast<KV_SPLINE*>(kv_copy(c)));
    // Here the null is the fourth argument and c moves up to the third, so the sides must be
    // matched by their end points and not by position.
    KV_SURFACE* t = kv_srf_4crv(ca, cb, cc, nullptr);
    ASSERT_TRUE(t);
    EXPECT_LT(boundary_gap(t, {a, b, c}), 1e-12);
    for (KV_OB* o : std::vector<KV_OB*>{t, ca, cb, cc, a, b, c}) free_ob(o);
}

}  // namespace

}  // namespace srf_ruled_test
