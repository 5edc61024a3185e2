// Sphere and cylinder pairs in closed form: every sample of the result
// satisfies both implicit equations, the found curves cover the closed-form
// curve, and run along nB x nA taken from the surfaces' own normals.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/analytic/kv_x_ss_quad.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv_test_util.h"
#include "xss_test_util.h"

namespace x_ss_quad_test {

namespace {

using xsst::P3;
using xsst::dot;
using xsst::sub;
using xsst::cross;
using xsst::len;
using xsst::unit;

// Implicit surfaces of the test: the signed distance of X.
struct Sph {
    P3 c;
    double r;
    // Negative inside the sphere, zero on it, positive outside, so a check against 0 catches a
    // point that is off to either side.
    double f(const P3& X) const { return len(sub(X, c)) - r; }
    // Builds the kernel surface from the same numbers that f uses, so results can be checked
    // without asking the kernel. The status is dropped, and the caller passes the pointer to a
    // Pair, which owns it.
    KV_SURFACE* make() const
    {
        int st = 0;
        return kv_srf_sphere(c.data(), r, &st);
    }
};
struct Cyl {
    P3 a, b;  // axis ends
    double r;
    // With w of unit length, the length of (X - a) x w is the distance of X from the axis line.
    // The axis ends play no part: a point beyond a or b can still give 0, so axial limits need a
    // check of their own.
    double f(const P3& X) const
    {
        const P3 w = unit(sub(b, a));
        return len(cross(sub(X, a), w)) - r;
    }
    KV_SURFACE* make() const
    {
        int st = 0;
        return kv_srf_cylinder(a.data(), b.data(), r, &st);
    }
};

// A header over two surfaces it owns.
struct Pair : xsst::Pair {
    using xsst::Pair::Pair;
    // A header without a curve list counts as zero curves, so cases that expect nothing need no
    // null check.
    int ncrvs() const { return h->x_crvs ? h->x_crvs->n : 0; }
};

using xsst::Sample;
using xsst::samples;

// The surface's oriented unit normal at its point nearest X.
P3 normal_at(KV_SURFACE* srf, const P3& X)
{
    double u = 0, v = 0;
    int st = 0;
    // Finds the parameters of X on the surface first, because the normal is evaluated from (u, v)
    // and not from a point in space.
    kv_pt_on_srf(srf, X.data(), &u, &v, 1e-3, &st);
    double P[3], N[3];
    kv_eval_srf_pt_normal(u, v, srf, P, N);
    return {N[0], N[1], N[2]};
}

// Turned angle covered by samples about centre c in the plane normal to n.
double covered(const std::vector<Sample>& s, const P3& c, const P3& n)
{
    // Without samples there is no s[0] to set the zero direction. Returning 0 also makes a missing
    // curve fail the full-turn checks.
    if (s.empty()) return 0;
    // The first sample fixes angle zero. y completes a right-handed frame, which needs n to be a
    // unit vector perpendicular to x.
    const P3 x = unit(sub(s[0].X, c)), y = cross(n, x);
    std::vector<double> a;
    for (const Sample& p : s) {
        const P3 w = sub(p.X, c);
        const double t = std::atan2(dot(w, y), dot(w, x));
        // atan2 gives negative angles for half of the turn; moving them up by a full turn lets one
        // sort put the samples in order around the circle.
        a.push_back(t < 0 ? t + 2 * M_PI : t);
    }
    std::sort(a.begin(), a.end());
    // Adds up only gaps below 0.3 rad, so a missing arc is left out of the sum. Angles 0, 0.2 and
    // 0.4 alone give 0.4, as the closing gap of about 5.88 is too wide. Evenly spaced samples need
    // at least 21 angles a turn to count as full, since 2 pi / 0.3 is about 20.9.
    double cov = 0;
    for (size_t i = 1; i < a.size(); ++i)
        if (a[i] - a[i - 1] < 0.3) cov += a[i] - a[i - 1];
    // The gap from the last angle back to the first crosses zero, so the loop over sorted
    // neighbours misses it. With it a closed circle sums to 2 pi.
    if (2 * M_PI - a.back() + a.front() < 0.3) cov += 2 * M_PI - a.back() + a.front();
    return cov;
}

// Sphere and sphere: the circle's samples on both spheres to 1e-10, on the
// closed-form circle (centre and radius) to 1e-12, the whole turn covered,
// running along nB x nA; tangencies give one point on both; nested,
// concentric, apart and coincident spheres give nothing and return 1.
TEST(XSphSph, ConfigurationsFromTheClosedForm)
{
    struct Case {
        const char* name;
        Sph a, b;
        int crvs, pts;
    } cases[] = {
        {"cut", {{0, 0, 0}, 1.5}, {{1.2, 0.4, -0.3}, 1.1}, 1, 0},
        {"cut, centres far apart", {{0.1, 0.2, 0.3}, 2}, {{-1.9, 1.8, 0.3}, 1.5}, 1, 0},
        {"equal, 2R apart: outer tangency", {{0, 0, 0}, 1}, {{2, 0, 0}, 1}, 0, 1},
        {"radii 3 and 1, 2 apart: inner tangency", {{0, 0, 0}, 3}, {{2, 0, 0}, 1}, 0, 1},
        {"nested", {{0, 0, 0}, 3}, {{1, 0, 0}, 1}, 0, 0},
        {"concentric", {{0, 0, 0}, 3}, {{0, 0, 0}, 1}, 0, 0},
        {"apart", {{0, 0, 0}, 1}, {{2.5, 0, 0}, 1}, 0, 0},
        {"coincident", {{0, 0, 0}, 1}, {{0, 0, 0}, 1}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair f(c.a.make(), c.b.make());
        int err = 0;
        ASSERT_EQ(kv_x_sph_sph(f.h, &err), 1);
        EXPECT_EQ(err, 0);
        // crvs is a yes or no here: the test does not fix how many curves make up the circle.
        EXPECT_EQ(f.ncrvs() > 0 ? 1 : 0, c.crvs);
        ASSERT_EQ(f.npts(), c.pts);
        for (int i = 0; i < f.npts(); ++i) {
            EXPECT_NEAR(c.a.f(f.pt(i)), 0, 1e-10);
            EXPECT_NEAR(c.b.f(f.pt(i)), 0, 1e-10);
        }
        // The formulas below divide by the centre distance, which is 0 for the concentric and
        // coincident cases; these expect no curve and stop here.
        if (!c.crvs) continue;
        const P3 q = sub(c.b.c, c.a.c);
        const double d = len(q);
        // Distance from A's centre along the centre line to the plane of the circle. In the first
        // case d = 1.3, so v = (1.69 + 2.25 - 1.21) / 2.6 = 1.05 and rho = sqrt(2.25 - 1.1025),
        // about 1.071.
        const double v = (d * d + c.a.r * c.a.r - c.b.r * c.b.r) / (2 * d);
        const P3 n = unit(q), M{c.a.c[0] + v * n[0], c.a.c[1] + v * n[1], c.a.c[2] + v * n[2]};
        const double rho = std::sqrt(c.a.r * c.a.r - v * v);
        const auto s = samples(f.h->x_crvs, 16);
        for (const Sample& p : s) {
            EXPECT_NEAR(c.a.f(p.X), 0, 1e-10);
            EXPECT_NEAR(c.b.f(p.X), 0, 1e-10);
            EXPECT_NEAR(len(sub(p.X, M)), rho, 1e-12);
            EXPECT_NEAR(dot(sub(p.X, M), n), 0, 1e-12);
            const P3 nA = normal_at(f.h->srfA, p.X), nB = normal_at(f.h->srfB, p.X);
            EXPECT_GT(dot(p.T, cross(nB, nA)), 0);
        }
        // The loop above passes when there are no samples; this check does not, since covered then
        // returns 0.
        EXPECT_NEAR(covered(s, M, n), 2 * M_PI, 1e-9);
    }
}

// Sphere and cylinder, both ways round.
TEST(XSphCyl, ConfigurationsFromTheClosedForm)
{
    // A coaxial cylinder of radius r meets a sphere of radius R about the origin at z = -h and z =
    // h, with h = sqrt(1.25), about 1.118. An axis starting at -0.5 therefore keeps only the upper
    // circle, and one starting at 1.2 keeps neither.
    const double R = 1.5, r = 1.0, h = std::sqrt(R * R - r * r);
    struct Case {
        const char* name;
        Sph s;
        Cyl c;
        int res;               // 0 declined
        std::vector<double> z;  // axis positions of the expected circles
        int pts;
    } cases[] = {
        {"coaxial: two circles", {{0, 0, 0}, R}, {{0, 0, -3}, {0, 0, 3}, r}, 1, {-h, h}, 0},
        {"coaxial, one circle beyond the axis range", {{0, 0, 0}, R}, {{0, 0, -0.5}, {0, 0, 3}, r}, 1, {h}, 0},
        {"coaxial, no circle in the range", {{0, 0, 0}, R}, {{0, 0, 1.2}, {0, 0, 3}, r}, 1, {}, 0},
        {"coaxial, R = r: one tangent circle", {{0, 0, 0.5}, r}, {{0, 0, -3}, {0, 0, 3}, r}, 1, {0.5}, 0},
        {"coaxial, sphere inside", {{0, 0, 0}, 0.5}, {{0, 0, -3}, {0, 0, 3}, r}, 1, {}, 0},
        {"off the axis, cutting: declined", {{0.3, 0, 0}, R}, {{0, 0, -3}, {0, 0, 3}, r}, 0, {}, 0},
        {"inside, touching", {{0.5, 0, 0}, 0.5}, {{0, 0, -3}, {0, 0, 3}, r}, 1, {}, 1},
        {"outside, touching", {{2, 0, 0}, 1}, {{0, 0, -3}, {0, 0, 3}, r}, 1, {}, 1},
        {"inside, apart", {{0.2, 0, 0}, 0.5}, {{0, 0, -3}, {0, 0, 3}, r}, 1, {}, 0},
        {"outside, apart", {{3, 0, 0}, 1}, {{0, 0, -3}, {0, 0, 3}, r}, 1, {}, 0},
    };
    for (const Case& c : cases) {
        for (int swap : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (swap ? ", swapped" : ""));
            KV_SURFACE* ss = c.s.make();
            KV_SURFACE* sc = c.c.make();
            Pair f(swap ? sc : ss, swap ? ss : sc);
            int err = 0;
            // swap tells the call that the cylinder is the first surface, so it must agree with
            // the order given to the Pair above.
            ASSERT_EQ(kv_x_sph_cyl(f.h, swap, &err), c.res);
            EXPECT_EQ(err, 0);
            EXPECT_EQ(f.npts(), c.pts);
            for (int i = 0; i < f.npts(); ++i) {
                EXPECT_NEAR(c.s.f(f.pt(i)), 0, 1e-10);
                EXPECT_NEAR(c.c.f(f.pt(i)), 0, 1e-10);
            }
            const auto s = samples(f.h->x_crvs, 16);
            ASSERT_EQ(s.empty(), c.z.empty());
            const P3 w = unit(sub(c.c.b, c.c.a));
            std::vector<std::vector<Sample>> per(c.z.size());
            for (const Sample& p : s) {
                EXPECT_NEAR(c.s.f(p.X), 0, 1e-10);
                EXPECT_NEAR(c.c.f(p.X), 0, 1e-10);
                // The three terms add up to X . w, the position along the axis direction measured
                // from the origin, which is how the z values of the cases are given.
                const double z = dot(sub(p.X, c.s.c), w) + dot(sub(c.s.c, c.c.a), w) + dot(c.c.a, w);
                size_t k = 0;
                while (k < c.z.size() && std::fabs(z - c.z[k]) > 1e-10) ++k;
                // Must stop the test before per[k] is used: k equals the size when the sample lies
                // on no expected circle.
                ASSERT_LT(k, c.z.size()) << z;
                per[k].push_back(p);
                // With equal radii the circle is a tangency, where the normals are parallel and
                // their cross product gives no direction to compare with.
                if (c.s.r != c.c.r) {
                    const P3 nA = normal_at(f.h->srfA, p.X), nB = normal_at(f.h->srfB, p.X);
                    EXPECT_GT(dot(p.T, cross(nB, nA)), 0);
                }
            }
            // Each expected circle must be covered by its own samples, so one of two going missing
            // is noticed. The centre {0, 0, z} relies on every axis in the cases lying on the z
            // axis.
            for (size_t k = 0; k < c.z.size(); ++k)
                EXPECT_NEAR(covered(per[k], {0, 0, c.z[k]}, w), 2 * M_PI, 1e-9) << c.z[k];
        }
    }
}

// Two cylinders.  Parallel ones give lines over the common axial range on
// both surfaces, in opposite directions for two lines; skew ones touching
// give one point, cutting ones are declined.
TEST(XCylCyl, ConfigurationsFromTheClosedForm)
{
    struct Case {
        const char* name;
        Cyl a, b;
        // A decline (res 0) differs from a definite empty answer (res 1, no lines or points). The
        // last case declines although the axes cross at z = 2.4, beyond the end at 2: the radius
        // of 0.5 reaches down to z = 1.9.
        int res, lines, pts;
        // Overlap of the two axial ranges: -2 to 2 and -1 to 3 give -1 to 2. Unused when no lines
        // are expected.
        double z0, z1;  // common axial range of the lines (along z)
    } cases[] = {
        {"parallel, axes 1 apart: two lines", {{0, 0, -2}, {0, 0, 2}, 1}, {{1, 0, -1}, {1, 0, 3}, 1}, 1, 2, 0, -1, 2},
        {"parallel, axes 2 apart: one tangent line", {{0, 0, -2}, {0, 0, 2}, 1}, {{0, 2, -1}, {0, 2, 3}, 1}, 1, 1, 0, -1, 2},
        {"parallel, inner tangent line", {{0, 0, -2}, {0, 0, 2}, 2}, {{1, 0, -3}, {1, 0, 1}, 1}, 1, 1, 0, -2, 1},
        {"parallel, antiparallel axes", {{0, 0, -2}, {0, 0, 2}, 1}, {{0.5, 0.5, 3}, {0.5, 0.5, -1}, 1}, 1, 2, 0, -1, 2},
        {"parallel, apart", {{0, 0, -2}, {0, 0, 2}, 1}, {{3, 0, -2}, {3, 0, 2}, 1}, 1, 0, 0, 0, 0},
        {"parallel, one inside the other", {{0, 0, -2}, {0, 0, 2}, 2}, {{0.5, 0, -2}, {0.5, 0, 2}, 1}, 1, 0, 0, 0, 0},
        {"coincident: declined", {{0, 0, -2}, {0, 0, 2}, 1}, {{0, 0, -2}, {0, 0, 2}, 1}, 0, 0, 0, 0, 0},
        {"skew, cutting: declined", {{0, 0, -2}, {0, 0, 2}, 1}, {{-3, 0, 0}, {3, 0, 0}, 0.5}, 0, 0, 0, 0, 0},
        {"skew, touching", {{0, 0, -2}, {0, 0, 2}, 1}, {{-3, 1.5, 0.3}, {3, 1.5, 0.3}, 0.5}, 1, 0, 1, 0, 0},
        {"skew, apart", {{0, 0, -2}, {0, 0, 2}, 1}, {{-3, 2, 0.3}, {3, 2, 0.3}, 0.5}, 1, 0, 0, 0, 0},
        {"skew, crossing beyond an axis end: declined", {{0, 0, -2}, {0, 0, 2}, 1}, {{-3, 0, 2.4}, {3, 0, 2.4}, 0.5}, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair f(c.a.make(), c.b.make());
        int err = 0;
        ASSERT_EQ(kv_x_cyl_cyl(f.h, &err), c.res);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(f.ncrvs(), c.lines);
        EXPECT_EQ(f.npts(), c.pts);
        for (int i = 0; i < f.npts(); ++i) {
            EXPECT_NEAR(c.a.f(f.pt(i)), 0, 1e-10);
            EXPECT_NEAR(c.b.f(f.pt(i)), 0, 1e-10);
        }
        const auto s = samples(f.h->x_crvs, 8);
        // Keeps the tangent of the last sample seen on each curve, indexed by curve number. On a
        // straight line any sample serves.
        std::vector<P3> dir(2);
        for (const Sample& p : s) {
            EXPECT_NEAR(c.a.f(p.X), 0, 1e-10);
            EXPECT_NEAR(c.b.f(p.X), 0, 1e-10);
            EXPECT_GE(p.X[2], c.z0 - 1e-12);
            EXPECT_LE(p.X[2], c.z1 + 1e-12);
            dir[p.crv] = p.T;
            const P3 nA = normal_at(f.h->srfA, p.X), nB = normal_at(f.h->srfB, p.X);
            // Along a single tangent line the normals are parallel and nB x nA vanishes, so only a
            // pair of lines has a direction to check.
            if (c.lines == 2) {
                EXPECT_GT(dot(p.T, cross(nB, nA)), 0);
            }
        }
        // For axes 1 apart the lines lie at x = 0.5, y = +-0.866. The normals there mirror each
        // other in y, which flips the sign of nB x nA along z.
        if (c.lines == 2) {
            EXPECT_LT(dot(dir[0], dir[1]), 0);
        }
        // The lines span the whole common range.
        double lo = 1e9, hi = -1e9;
        // The extent is taken over the samples of all lines together. Without samples the start
        // values remain and the checks below fail.
        for (const Sample& p : s) lo = std::min(lo, p.X[2]), hi = std::max(hi, p.X[2]);
        if (c.lines) {
            EXPECT_NEAR(lo, c.z0, 1e-12);
            EXPECT_NEAR(hi, c.z1, 1e-12);
        }
    }
}

// The sphere is first and the cylinder second, so swap = 1 names the wrong order and the other two
// calls each find one surface of the wrong kind. A null header is declined as well. Declining is
// not an error: err stays 0 through all four calls and no curve list is left behind.
TEST(XSphCyl, WrongFormsDecline)
{
    Pair f(Sph{{0, 0, 0}, 1}.make(), Cyl{{0, 0, -1}, {0, 0, 1}, 0.5}.make());
    int err = 0;
    EXPECT_EQ(kv_x_sph_cyl(f.h, 1, &err), 0);
    EXPECT_EQ(kv_x_cyl_cyl(f.h, &err), 0);
    EXPECT_EQ(kv_x_sph_sph(f.h, &err), 0);
    EXPECT_EQ(kv_x_sph_cyl(nullptr, 0, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(f.h->x_crvs, nullptr);
}

}  // namespace

}  // namespace x_ss_quad_test
