// Analytic surface pairs: coincidence tests at deviations just inside and
// just outside the tolerance (the deviations built into the fixtures), the
// plane relation against the line worked out by hand, and the dispatch
// checked cell by cell against the pair routines called directly with the
// swap the table must give, every result point lying on both surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/locate/kv_pt_srf_ep.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/analytic/kv_x_ss_anl.h"
#include "kv/intersect/analytic/kv_x_ss_quad.h"
#include "kv/intersect/analytic/kv_x_ss_sweep.h"
#include "kv/intersect/analytic/kv_xss_spec.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv_srf_util.h"
#include "xss_test_util.h"

namespace xss_spec_test {

namespace {

using xsst::P3;
using xsst::cross;
using xsst::dot;
using xsst::sub;
using xsst::unit;

// The three points give a corner and the ends of its two sides, so {0,0,0}, {1,0,0}, {0,1,0} is
// the unit square in z = 0. Swapping the last two turns the normal over.
KV_SURFACE* plane(const P3& p0, const P3& p1, const P3& p2)
{
    return kv_srf_plane_3pt(p0.data(), p1.data(), p2.data());
}
// The corners go round the boundary. The calls in this file give trapezoids, whose unequal
// opposite sides keep them apart from the parallelograms that plane() makes.
KV_SURFACE* quad(const P3& a, const P3& b, const P3& c, const P3& d)
{
    return kv_srf_bilinear_4pt(a.data(), b.data(), c.data(), d.data());
}
KV_SURFACE* cyl(const P3& a, const P3& b, double r)
{
    int st = 0;
    return kv_srf_cylinder(a.data(), b.data(), r, &st);
}
// r0 is the radius at a and r1 the radius at b. The build status is dropped here, as in the other
// builders, so a caller has just the returned pointer to go by.
KV_SURFACE* cone(const P3& a, const P3& b, double r0, double r1)
{
    int st = 0;
    return kv_srf_cone(a.data(), b.data(), r0, r1, &st);
}
KV_SURFACE* sphere(const P3& c, double r)
{
    int st = 0;
    return kv_srf_sphere(c.data(), r, &st);
}
// The axis is fixed along z; a tilted torus has to be built with kv_srf_torus directly.
KV_SURFACE* torus(const P3& c, double R, double r)
{
    int st = 0;
    const double n[3] = {0, 0, 1};
    return kv_srf_torus(c.data(), n, R, r, &st);
}

// Owns both surfaces and deletes them at the end of the scope, also when an ASSERT returns early.
// Do not copy it: the copy would delete the same two surfaces again.
struct Two {
    KV_SURFACE* a;
    KV_SURFACE* b;
    Two(KV_SURFACE* x, KV_SURFACE* y) : a(x), b(y) {}
    ~Two()
    {
        // kv_delete takes the address of a KV_OB pointer, hence the casts. It works on the loop's
        // own copy, so a and b keep their old values, which is harmless this late in their life.
        for (KV_OB* s : {(KV_OB*)a, (KV_OB*)b}) kv_delete(&s);
    }
};

// A list that was never created counts as empty, so results can be compared without a null test
// first.
int ncrvs(KV_CRVS_LIST* l)
{
    return l ? l->n : 0;
}

TEST(PlnPlnRel, LineApartParallel)
{
    // A: z = 0 over [-2, 2]^2; B: 2x - z = 1, crossing A along x = 0.5.
    const P3 b0{0, -2, -1}, b1{0, 2, -1}, b2{1, -2, 1};
    {
        Two s(plane({-2, -2, 0}, {2, -2, 0}, {-2, 2, 0}), plane(b0, b1, b2));
        double P[3], D[3], dev = 0;
        int st = 0;
        ASSERT_EQ(kv_pln_pln_rel(s.a, s.b, 1e-6, P, D, &dev, &st), 1);
        EXPECT_EQ(st, 0);
        EXPECT_NEAR(P[2], 0.0, 1e-14);
        // Together with z = 0 this puts P at x = 0.5 on both planes; y is left free, since any
        // point of the line will do.
        EXPECT_NEAR(2 * P[0] - P[2], 1.0, 1e-14);
        const P3 nA{0, 0, 1}, nB = unit(cross(sub(b1, b0), sub(b2, b0)));
        // The order B x A fixes the sign of the direction. Here nB is (2, 0, -1) / sqrt 5 and nA
        // is (0, 0, 1), so the line must run along (0, -1, 0); the opposite direction fails.
        const P3 want = unit(cross(nB, nA));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(D[k], want[k], 1e-14);
    }
    // The result is 1 for a crossing line, 2 for parallel planes closer than the tolerance and 0
    // otherwise. Parallel rows expect their gap as dev, unsigned even when B faces the other way;
    // the row whose planes are not parallel expects 1e11.
    struct Case {
        const char* name;
        P3 p0, p1, p2;  // B; A is z = 0 over [0, 1]^2
        int want;
        double dev;
    } cases[] = {
        // z = x - 2.5: the planes meet at x = 2.5, outside both quads.
        {"corners on one side of each other", {3, 0, 0.5}, {3, 1, 0.5}, {4, 0, 1.5}, 0, 1e11},
        {"parallel 2e-6 apart", {0, 0, 2e-6}, {1, 0, 2e-6}, {0, 1, 2e-6}, 0, 2e-6},
        {"parallel 0.5e-6 apart", {0, 0, 5e-7}, {1, 0, 5e-7}, {0, 1, 5e-7}, 2, 5e-7},
        {"parallel 1e-6 apart: not below the tolerance", {0, 0, 1e-6}, {1, 0, 1e-6}, {0, 1, 1e-6}, 0, 1e-6},
        {"facing away 0.5e-6 apart", {0, 0, 5e-7}, {0, 1, 5e-7}, {1, 0, 5e-7}, 2, 5e-7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Two s(plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), plane(c.p0, c.p1, c.p2));
        double P[3], D[3], dev = 0;
        int st = 0;
        EXPECT_EQ(kv_pln_pln_rel(s.a, s.b, 1e-6, P, D, &dev, &st), c.want);
        // For the 1e11 row this demands exact equality, because neighbouring doubles there are
        // about 1.5e-5 apart.
        EXPECT_NEAR(dev, c.dev, 1e-12);
    }
}

// Each form pair, the second surface moved by 0.9 and by 1.1 times the
// tolerance: coincident, then not, with that deviation reported.
TEST(XssSpecCoincide, JustInsideAndJustOutside)
{
    const double t = 1e-3;
    // d has to be the very deviation the coincidence test reports. For the cones that is the
    // radius difference square to the axis: measured square to the slanted side, whose slope is
    // 0.5, 1.1e-3 would shrink to about 0.98e-3 and wrongly count as inside.
    struct Case {
        const char* name;
        std::function<KV_SURFACE*(double)> make;  // the surface moved by d
    } cases[] = {
        {"planes", [](double d) { return plane({0, 0, d}, {2, 0, d}, {0, 2, d}); }},
        {"plane and quad", [](double d) { return quad({0, 0, d}, {2, 0, d}, {1.5, 2, d}, {0.5, 2, d}); }},
        {"cylinders", [](double d) { return cyl({0, 0, 0}, {0, 0, 3}, 1 + d); }},
        {"cones", [](double d) { return cone({0, 0, 0}, {0, 0, 3}, 0.5 + d, 2 + d); }},
        {"spheres", [](double d) { return sphere({d, 0, 0}, 1); }},
        {"tori", [](double d) { return torus({0, 0, 0}, 2, 0.5 + d); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (double f : {0.9, 1.1}) {
            Two s(c.make(0), c.make(f * t));
            double dev = 0;
            int st = 0;
            EXPECT_EQ(kv_xss_spec_coincide(s.a, s.b, t, &dev, &st), f < 1 ? 1 : 0) << f;
            EXPECT_EQ(st, 0);
            EXPECT_NEAR(dev, f * t, 1e-9) << f;
        }
    }
}

TEST(XssSpecCoincide, ConesAndFormMismatches)
{
    double dev = 0;
    int st = 0;
    {
        // The same cone built from its other end, so the axis direction and the order of the radii
        // are both reversed; neither may affect the result.
        Two s(cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), cone({0, 0, 3}, {0, 0, 0}, 2, 0.5));
        EXPECT_EQ(kv_cne_cne_coincide(s.a, s.b, 1e-6, &dev, &st), 1);
        EXPECT_LT(dev, 1e-9);
    }
    {
        // Axis moved by 0.01 and both radii larger by 0.01: the radius
        // difference must not cancel the offset.
        Two s(cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), cone({0.01, 0, 0}, {0.01, 0, 3}, 0.51, 2.01));
        EXPECT_EQ(kv_cne_cne_coincide(s.a, s.b, 1e-3, &dev, &st), 0);
        // At the +x side the offset and the larger radius add up: 0.01 + 0.51 against 0.5 is 0.02.
        // At the -x side they cancel, 0.01 - 0.51 against -0.5, so a check there alone would see
        // no gap.
        EXPECT_NEAR(dev, 0.02, 1e-9);
        EXPECT_EQ(kv_xss_spec_coincide(s.a, s.b, 1e-3, &dev, &st), 0);
    }
    {
        // Axes 0.1 radian apart through one apex.
        Two s(cone({0, 0, 0}, {0, 0, 3}, 0, 2), cone({0, 0, 0}, {3 * std::sin(0.1), 0, 3 * std::cos(0.1)}, 0, 2));
        // The apexes and the end radii agree, so the difference shows up in the axes: their far
        // ends are about 0.3 apart, far above the tolerance.
        EXPECT_EQ(kv_cne_cne_coincide(s.a, s.b, 1e-3, &dev, &st), 0);
    }
    {
        // The form tests of the two workers, either way round.
        Two s(cone({0, 0, 0}, {0, 0, 3}, 1, 2), cyl({0, 0, 0}, {0, 0, 3}, 1));
        // Both pairs touch, which makes the form the deciding point: cone and cylinder share the
        // unit circle at z = 0, and the torus reaches 2 + 0.5 = 2.5, the sphere's radius, at its
        // outer equator.
        Two t(torus({0, 0, 0}, 2, 0.5), sphere({0, 0, 0}, 2.5));
        for (int swap : {0, 1}) {
            EXPECT_EQ(kv_cne_cne_coincide(swap ? s.b : s.a, swap ? s.a : s.b, 1e-3, &dev, &st), 0);
            EXPECT_EQ(kv_tor_tor_coincide(swap ? t.b : t.a, swap ? t.a : t.b, 1e-3, &dev, &st), 0);
            EXPECT_EQ(dev, 1e11);
        }
    }
    {
        // Cones on one axis line but apart along it: nothing in common.
        Two s(cone({0, 0, 0}, {0, 0, 1}, 0.5, 1), cone({0, 0, 2}, {0, 0, 3}, 1.5, 2));
        // Both are pieces of one infinite cone, with radius 0.5 + z / 2, so axis, slope and radii
        // all fit. What separates them is their extent, z from 0 to 1 against 2 to 3.
        EXPECT_EQ(kv_cne_cne_coincide(s.a, s.b, 1e-3, &dev, &st), 0);
    }
    // A free-form surface gives -1, while analytic surfaces that do not coincide give 0. The
    // surfaces are built as the table is initialised and handed to a Two in the loop, so a row can
    // be used once.
    struct Case {
        const char* name;
        KV_SURFACE* a;
        KV_SURFACE* b;
        int want;
    } cases[] = {
        {"free-form", kvtest::make_srf(kvtest::wave_data()), plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), -1},
        {"plane and sphere", plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), sphere({0, 0, 0}, 1), 0},
        {"cylinder and cone", cyl({0, 0, 0}, {0, 0, 3}, 1), cone({0, 0, 0}, {0, 0, 3}, 1, 2), 0},
        {"tilted tori", torus({0, 0, 0}, 2, 0.5), nullptr, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null b stands for the tilted torus, filled in here because torus() cannot tilt its
        // axis. This is why the loop takes its row by non-const reference.
        if (!c.b) {
            int s2 = 0;
            const double n[3] = {0, 1, 1}, o[3] = {0, 0, 0};
            c.b = kv_srf_torus(o, n, 2, 0.5, &s2);
        }
        Two s(c.a, c.b);
        EXPECT_EQ(kv_xss_spec_coincide(s.a, s.b, 1e-3, &dev, &st), c.want);
        EXPECT_EQ(kv_xss_spec_coincide(s.b, s.a, 1e-3, &dev, &st), c.want);
    }
}

// One surface per form and a second of each for the equal-form pairs; every
// pair meets in a configuration its routine solves.
KV_SURFACE* first_of(int form)
{
    switch (form) {
    case KV_SRF_PLANE: return plane({-5, -5, 0.5}, {5, -5, 2}, {-5, 5, 0.5});
    case KV_SRF_PLNQUAD: return quad({-4, 0.2, -4}, {4, 0.2, -4}, {3, 0.2, 4}, {-3, 0.2, 4});
    case KV_SRF_CYLINDER: return cyl({0.3, 0, -3}, {0.3, 0, 4}, 0.8);
    case KV_SRF_CONE: return cone({0, 0, 0}, {0, 0, 3}, 0.5, 2);
    // A form without its own case ends up as a sphere; the kv_srf_form assertions in
    // EveryCellReachedWithItsSwap then stop the test.
    default: return sphere({0.3, 0, 1.5}, 1.5);
    }
}
// Used when both forms are equal. The cylinders have parallel axes 0.5 apart and so cross in two
// lines at x = 0.55; the spheres have centres 1 apart and cross in a circle in the plane x = 0.8.
KV_SURFACE* second_of(int form)
{
    switch (form) {
    case KV_SRF_PLANE: return plane({0.3, -5, -5}, {0.3, 5, -5}, {0.3, -5, 5});
    case KV_SRF_PLNQUAD: return quad({-4, -4, 0.9}, {4, -4, 0.9}, {3, 4, 0.9}, {-3, 4, 0.9});
    case KV_SRF_CYLINDER: return cyl({0.8, 0, -3}, {0.8, 0, 4}, 0.8);
    case KV_SRF_CONE: return cone({0.2, 0, -1}, {0.2, 0, 4}, 2, 0.4);
    default: return sphere({1.3, 0, 1.5}, 1.5);
    }
}

// The pair table written out independently: 0 none, else the routine and
// its swap.
struct Cell {
    int (*two)(KV_XSS_3D_HEADER*, int*);
    int (*swapped)(KV_XSS_3D_HEADER*, int, int*);
    int swap;
};

Cell want_cell(int a, int b)
{
    const int P = KV_SRF_PLANE, Q = KV_SRF_PLNQUAD, Y = KV_SRF_CYLINDER, K = KV_SRF_CONE, S = KV_SRF_SPHERE;
    // The comparison is ordered, so a mixed pair needs an entry for both orders, with opposite
    // swaps.
    auto is = [&](int x, int y) { return a == x && b == y; };
    if ((a == P || a == Q) && (b == P || b == Q)) return {kv_x_pln_pln, nullptr, 0};
    if (is(P, Y)) return {nullptr, kv_x_cyl_pln, 1};
    if (is(Y, P)) return {nullptr, kv_x_cyl_pln, 0};
    if (is(P, K)) return {nullptr, kv_x_cne_pln, 1};
    if (is(K, P)) return {nullptr, kv_x_cne_pln, 0};
    // The sphere routine takes quads as well as planes. The cylinder and cone routines are listed
    // for planes alone, so a quad with either of them falls through to the empty cell.
    if (is(P, S) || is(Q, S)) return {nullptr, kv_x_sph_pln, 1};
    if (is(S, P) || is(S, Q)) return {nullptr, kv_x_sph_pln, 0};
    if (is(Y, Y)) return {kv_x_cyl_cyl, nullptr, 0};
    if (is(Y, K)) return {nullptr, kv_x_cyl_cne, 0};
    if (is(K, Y)) return {nullptr, kv_x_cyl_cne, 1};
    if (is(Y, S)) return {nullptr, kv_x_sph_cyl, 1};
    if (is(S, Y)) return {nullptr, kv_x_sph_cyl, 0};
    if (is(K, K)) return {kv_x_cne_cne, nullptr, 0};
    if (is(K, S)) return {nullptr, kv_x_sph_cne, 1};
    if (is(S, K)) return {nullptr, kv_x_sph_cne, 0};
    if (is(S, S)) return {kv_x_sph_sph, nullptr, 0};
    return {nullptr, nullptr, 0};
}

// A sample passes when kv_pt_srf_ep returns 1 for both surfaces at 1e-4, ten times the 1e-5 the
// pairs are built with.
void expect_on_both(KV_XSS_3D_HEADER* h)
{
    for (const xsst::Sample& s : xsst::samples(h->x_crvs, 8)) {
        for (KV_SURFACE* srf : {h->srfA, h->srfB}) {
            double u, v, d = 0;
            int err = 0;
            EXPECT_EQ(kv_pt_srf_ep(srf, s.X.data(), &u, &v, 1e-4, &d, &err), 1)
                << s.X[0] << " " << s.X[1] << " " << s.X[2];
        }
    }
}

TEST(XssSpec, EveryCellReachedWithItsSwap)
{
    const int forms[] = {KV_SRF_PLANE, KV_SRF_PLNQUAD, KV_SRF_CYLINDER, KV_SRF_CONE, KV_SRF_SPHERE};
    int routines = 0;
    for (int a : forms) {
        for (int b : forms) {
            SCOPED_TRACE(std::to_string(a) + " x " + std::to_string(b));
            // Equal forms need two different surfaces, since identical ones would be taken as
            // coincident and never reach the pair routine.
            auto make_b = [&] { return a == b ? second_of(b) : first_of(b); };
            // Two separate headers with their own surfaces, because the dispatch and the direct
            // call both write their results into the header they are given.
            xsst::Pair by_spec(first_of(a), make_b(), 1e-5);
            xsst::Pair direct(first_of(a), make_b(), 1e-5);
            ASSERT_EQ(kv_srf_form(by_spec.h->srfA), a);
            ASSERT_EQ(kv_srf_form(by_spec.h->srfB), b);
            int st = 0, err = 0;
            const int got = kv_xss_spec(by_spec.h, 1e-6, &st);
            EXPECT_EQ(st, 0);
            const Cell c = want_cell(a, b);
            if (!c.two && !c.swapped) {
                EXPECT_EQ(got, 0);
                // The lists must still be null, not merely empty: a pair without a routine leaves
                // the header untouched.
                EXPECT_EQ(by_spec.h->x_crvs, nullptr);
                EXPECT_EQ(by_spec.h->x_pts, nullptr);
                continue;
            }
            ++routines;
            const int ref = c.two ? c.two(direct.h, &err) : c.swapped(direct.h, c.swap, &err);
            // Without this, two calls that both failed with 0 would agree and pass.
            EXPECT_NE(ref, 0);
            EXPECT_EQ(got, ref);
            EXPECT_GT(ncrvs(by_spec.h->x_crvs) + by_spec.npts(), 0);
            EXPECT_EQ(ncrvs(by_spec.h->x_crvs), ncrvs(direct.h->x_crvs));
            EXPECT_EQ(by_spec.npts(), direct.npts());
            EXPECT_EQ(ncrvs(by_spec.h->x_crvs_ov), 0);
            expect_on_both(by_spec.h);
        }
    }
    // Of the 5 x 5 = 25 cells, four have no routine: quad with cylinder and quad with cone, in
    // both orders. The count guards against an entry missing from want_cell, which would otherwise
    // just expect 0.
    EXPECT_EQ(routines, 21);
}

TEST(XssSpec, CoincidenceFirstAtTheDistanceTolerance)
{
    int st = 0;
    {
        // Coincident spheres: the region's boundary, no circle.
        xsst::Pair f(sphere({0, 0, 0}, 1), sphere({0, 0, 0}, 1));
        EXPECT_EQ(kv_xss_spec(f.h, 1e-6, &st), 1);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(ncrvs(f.h->x_crvs), 0);
        EXPECT_GT(ncrvs(f.h->x_crvs_ov), 0);
    }
    {
        xsst::Pair f(torus({0, 0, 0}, 2, 0.5), torus({0, 0, 0}, 2, 0.5));
        // No pair routine takes a torus, so a result of 1 can come from the coincidence test
        // alone.
        EXPECT_EQ(kv_xss_spec(f.h, 1e-6, &st), 1);
        EXPECT_EQ(ncrvs(f.h->x_crvs), 0);
    }
    {
        // Overlapping rectangles: their common square.
        xsst::Pair f(plane({0, 0, 0}, {2, 0, 0}, {0, 2, 0}), plane({1, 1, 0}, {3, 1, 0}, {1, 3, 0}));
        EXPECT_EQ(kv_xss_spec(f.h, 1e-6, &st), 1);
        // The common square runs from 1 to 2 in x and y; its four sides are the four curves.
        EXPECT_EQ(ncrvs(f.h->x_crvs_ov), 4);
    }
    {
        // 1e-4 apart with eps 1e-3: parallel planes for the pair routine
        // (nothing), although the region test at eps would find a square.
        xsst::Pair f(plane({0, 0, 0}, {2, 0, 0}, {0, 2, 0}), plane({1, 1, 1e-4}, {3, 1, 1e-4}, {1, 3, 1e-4}));
        // The 1 says that the pair was handled, not that anything was found. The gap of 1e-4 is
        // below eps, so the empty overlap list shows that eps is not what decides coincidence
        // here.
        EXPECT_EQ(kv_xss_spec(f.h, 1e-3, &st), 1);
        EXPECT_EQ(ncrvs(f.h->x_crvs_ov), 0);
        // This has to follow the check above, as it fills the same x_crvs_ov list that must be
        // empty there.
        EXPECT_EQ(kv_xss_spec_ovl(f.h, 1e-3, &st), 1);
        EXPECT_EQ(ncrvs(f.h->x_crvs_ov), 4);
    }
    // The first four pairs do meet; they give 0 because their forms have no routine. The tube of
    // the torus, of radius 0.5, runs through the sphere of radius 0.7, for example. The last pair
    // has a routine but lies 3 apart, so it is turned away before.
    struct Case {
        const char* name;
        KV_SURFACE* a;
        KV_SURFACE* b;
    } none[] = {
        {"quad and cylinder", first_of(KV_SRF_PLNQUAD), first_of(KV_SRF_CYLINDER)},
        {"cylinder and quad", first_of(KV_SRF_CYLINDER), first_of(KV_SRF_PLNQUAD)},
        {"torus and plane", torus({0, 0, 0}, 2, 0.5), plane({-5, -5, 0.1}, {5, -5, 0.1}, {-5, 5, 0.1})},
        {"sphere and torus", sphere({2, 0, 0}, 0.7), torus({0, 0, 0}, 2, 0.5)},
        {"boxes apart", sphere({0, 0, 0}, 1), sphere({5, 0, 0}, 1)},
    };
    for (const Case& c : none) {
        SCOPED_TRACE(c.name);
        xsst::Pair f(c.a, c.b);
        EXPECT_EQ(kv_xss_spec(f.h, 1e-6, &st), 0);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(f.h->x_crvs, nullptr);
        EXPECT_EQ(f.h->x_crvs_ov, nullptr);
        EXPECT_EQ(f.h->x_pts, nullptr);
    }
    EXPECT_EQ(kv_xss_spec(nullptr, 1e-6, &st), 0);
    {
        xsst::Pair f(sphere({0, 0, 0}, 1), sphere({5, 0, 0}, 1));
        EXPECT_EQ(kv_xss_spec_ovl(f.h, 1e-6, &st), 0);
        EXPECT_EQ(kv_xss_spec_ovl(nullptr, 1e-6, &st), 0);
    }
}

}  // namespace

}  // namespace xss_spec_test
