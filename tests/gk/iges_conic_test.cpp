// IGES arcs, conics and lines as NURBS curves, checked by dense sampling
// with the test's own evaluator against closed forms: points on the circle
// or the conic (its equation's residual, scaled by the size of its terms),
// the ends, the counter-clockwise sense and the domain; the stated rows;
// and each refused case by its report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "gk/error.h"
#include "gk/iges/iges_conic.h"
#include "gk/nurb.h"
#include "gk_test_util.h"

namespace iges_conic_test {

// The report hook is a plain function with no context argument, so it can reach only file-scope
// state. Tests empty this list before a call whose reports they compare, because messages pile up
// across calls.
std::vector<std::string> g_messages;
void hook(int, const char*, int, const char* message) { g_messages.push_back(message); }

// Owns the arrays that a conversion allocates, releasing them with free. The record starts zeroed,
// so when a conversion is refused and leaves the pointers null, the destructor's free does
// nothing. An Owned must not be copied, since both copies would free the same arrays.
struct Owned {
    GK_NURB n{};
    ~Owned()
    {
        std::free(n.cv);
        std::free(n.knot);
    }
    // The knot vector holds order + cv_count - 2 values, without the extra knot at each end, so
    // the domain runs from knot[order - 2] to knot[cv_count - 1]. With order 3 and 3 CVs there are
    // 4 knots, and the domain is knot[1] to knot[2].
    double t0() const { return n.knot[n.order - 2]; }
    double t1() const { return n.knot[n.cv_count - 1]; }
    std::vector<double> at(double t) const { return gktest::reference_point(n, t); }
};

constexpr double kPi = 3.141592653589793;

TEST(Iges100, StatedRows)
{
    // A quarter circle starting at angle 0. The curve is parametrised by angle, so its domain is
    // expected to be 0 to pi/2.
    const double O[2] = {0, 0}, S[2] = {1, 0}, E[2] = {0, 1};
    Owned q;
    ASSERT_EQ(GK_IGES_100ToNurb(0.0, O, S, E, 2, &q.n), GK_SUCCESS);
    EXPECT_EQ(q.n.dim, 2);
    EXPECT_EQ(q.t0(), 0.0);
    EXPECT_NEAR(q.t1(), kPi / 2, 1e-15);
    Owned full;
    // Equal start and end points mean the whole circle, not an empty arc, so the domain is 2 pi
    // long.
    ASSERT_EQ(GK_IGES_100ToNurb(5.0, O, S, S, 3, &full.n), GK_SUCCESS);
    EXPECT_EQ(full.t0(), 0.0);
    EXPECT_NEAR(full.t1(), 2 * kPi, 1e-15);
    for (int i = 0; i <= 100; ++i) {
        const auto p = full.at(full.t0() + (full.t1() - full.t0()) * i / 100.0);
        EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-15);
        EXPECT_NEAR(p[2], 5.0, 1e-14);
    }
    // Radii 1 and 1.001 are refused with their report.
    const GK_REPORT_HOOK old = GK_SetReportHook(hook);
    // Emptied first so that the size check below counts the reports of this call alone.
    g_messages.clear();
    const double far[2] = {0, 1.001};
    Owned bad;
    EXPECT_EQ(GK_IGES_100ToNurb(0.0, O, S, far, 2, &bad.n), GK_ILLEGAL_INPUT);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], "GK_IGES_100ToNurb: |StartPoint - Center| != |EndPoint - Center|");
    g_messages.clear();
    EXPECT_EQ(GK_IGES_100ToNurb(0.0, O, S, E, 4, &bad.n), GK_ILLEGAL_INPUT);
    // at() throws when no report arrived, where operator[] on an empty vector would be undefined.
    EXPECT_EQ(g_messages.at(0), "ILLEGAL INPUT: dim < 2 || dim > 3");
    // The refused call has still written the header fields: dim holds the 4 that was passed in,
    // and order is 3.
    EXPECT_EQ(bad.n.dim, 4);
    EXPECT_EQ(bad.n.order, 3);
    GK_SetReportHook(old);
}

TEST(Iges100, RandomArcsLieOnTheirCircles)
{
    std::mt19937 rng(134);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 300; ++trial) {
        const double O[2] = {50 * u(rng), 50 * u(rng)};
        // Spreads the radii evenly in scale, from about 0.018 to about 54.6, so that small arcs
        // far from the origin are tried as well as large ones.
        const double r = std::exp(4 * u(rng));
        const double a0 = kPi * (1 + u(rng));  // [0, 2 pi)
        // The span runs from 0.0003 pi to 1.9999 pi. It stays clear of 0 and 2 pi, where start and
        // end would coincide and the arc would be taken for a full circle.
        const double span = kPi * (1.0001 + 0.9998 * u(rng));  // (0, 2 pi)
        const double S[2] = {O[0] + r * std::cos(a0), O[1] + r * std::sin(a0)};
        const double E[2] = {O[0] + r * std::cos(a0 + span), O[1] + r * std::sin(a0 + span)};
        Owned c;
        ASSERT_EQ(GK_IGES_100ToNurb(1.5, O, S, E, 3, &c.n), GK_SUCCESS) << trial;
        // The domain is the angles.
        EXPECT_NEAR(c.t0(), a0, 1e-12);
        EXPECT_NEAR(c.t1() - c.t0(), span, 1e-9);
        const auto p0 = c.at(c.t0()), p1 = c.at(c.t1());
        // Tolerances grow with r + 50, the size of the coordinates, because the centre lies up to
        // 50 from each axis and its rounding error carries into the points.
        EXPECT_NEAR(p0[0], S[0], 1e-12 * (r + 50));
        EXPECT_NEAR(p0[1], S[1], 1e-12 * (r + 50));
        EXPECT_NEAR(p1[0], E[0], 1e-9 * (r + 50));
        EXPECT_NEAR(p1[1], E[1], 1e-9 * (r + 50));
        double last = a0, worst = 0.0;
        for (int i = 1; i <= 200; ++i) {
            const auto p = c.at(c.t0() + (c.t1() - c.t0()) * i / 200.0);
            // The radial error is measured against r plus the centre's distance from the origin.
            // Subtracting a far centre cancels leading digits, so an error relative to r alone
            // would blame the curve for that loss.
            worst = std::fmax(worst, std::fabs(std::hypot(p[0] - O[0], p[1] - O[1]) - r) /
                                         (r + std::hypot(O[0], O[1])));
            EXPECT_NEAR(p[2], 1.5, 1e-14);
            // Counter-clockwise: the angle grows.
            double a = std::atan2(p[1] - O[1], p[0] - O[0]);
            while (a < last - 1e-9) a += 2 * kPi;
            // atan2 gives an angle in one turn, and the loop above lifts it by full turns until it
            // is not below the last one. A backward step would therefore come out as nearly 2 pi
            // and fail here. The limit is twice the mean step of span / 200, because a rational
            // arc does not run at an even angular speed.
            EXPECT_LT(a - last, span / 100) << trial;
            last = a;
        }
        EXPECT_LT(worst, 1e-14) << trial;
        // Together with the step limit this shows that the samples swept the whole span once,
        // including arcs longer than half a turn.
        EXPECT_NEAR(last, a0 + span, 1e-9);
    }
}

// The conic of an ellipse with semi-axes a, b turned by phi about (cx, cy).
void ellipse_coefficients(double a, double b, double phi, double cx, double cy, double c[6])
{
    // With a = 2, b = 1, no turn and the centre at the origin this gives A = 1/4, B = 0, C = 1 and
    // a constant of -1, which is x^2/4 + y^2 = 1.
    const double cs = std::cos(phi), sn = std::sin(phi);
    // ((x' cs + y' sn)/a)^2 + ((-x' sn + y' cs)/b)^2 = 1 with x' = x - cx.
    const double A = cs * cs / (a * a) + sn * sn / (b * b);
    const double B = 2 * cs * sn * (1 / (a * a) - 1 / (b * b));
    const double C = sn * sn / (a * a) + cs * cs / (b * b);
    c[0] = A;
    c[1] = B;
    c[2] = C;
    // The linear terms make the gradient (2Ax + By + D, 2Cy + Bx + E) vanish at (cx, cy), which
    // moves the centre there.
    c[3] = -2 * A * cx - B * cy;
    c[4] = -2 * C * cy - B * cx;
    // The constant makes the conic's value at the centre -1, the same as for the ellipse before it
    // was moved.
    c[5] = A * cx * cx + B * cx * cy + C * cy * cy - 1;
}

// |Q(p)| over the sum of its terms' magnitudes.
double residual(const double c[6], const std::vector<double>& p)
{
    // Dividing by the size of the terms lets one bound serve conics of any scale or position. For
    // the unit circle, (1, 0) gives |1 - 1| / 2 = 0, while (1.1, 0) gives 0.21 / 2.21, about
    // 0.095. At least one term must be nonzero at p, or 0/0 yields NaN and the bound fails.
    const double x = p[0], y = p[1];
    const double t[6] = {c[0] * x * x, c[1] * x * y, c[2] * y * y, c[3] * x, c[4] * y, c[5]};
    double sum = 0.0, size = 0.0;
    for (double v : t) {
        sum += v;
        size += std::fabs(v);
    }
    return std::fabs(sum) / size;
}

TEST(Iges104, StatedRows)
{
    const double unit[6] = {1, 0, 1, 0, 0, -1};
    const double S[2] = {1, 0}, E[2] = {0, 1};
    Owned whole;
    ASSERT_EQ(GK_IGES_104ToNurb(1, unit, 0.0, S, S, 2, &whole.n), GK_SUCCESS);
    EXPECT_EQ(GK_IsNurbClosed(&whole.n), 1);
    const auto seam = whole.at(whole.t0());
    EXPECT_NEAR(seam[0], 1.0, 1e-15);  // starts at its own seam
    EXPECT_NEAR(seam[1], 0.0, 1e-15);
    Owned quarter;
    ASSERT_EQ(GK_IGES_104ToNurb(1, unit, 0.0, S, E, 2, &quarter.n), GK_SUCCESS);
    // The arc is symmetric about the 45 degree line, so the middle parameter must land on it.
    const auto mid = quarter.at(0.5 * (quarter.t0() + quarter.t1()));
    EXPECT_NEAR(mid[0], std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(mid[1], std::sqrt(0.5), 1e-12);
    // x^2 + 4y^2 - 4 = 0 from (2, 0) to (-2, 0): the upper half.
    const double half[6] = {1, 0, 4, 0, 0, -4};
    const double P0[2] = {2, 0}, P1[2] = {-2, 0};
    Owned upper;
    ASSERT_EQ(GK_IGES_104ToNurb(1, half, 0.0, P0, P1, 3, &upper.n), GK_SUCCESS);
    // The ends are left out because y is 0 there. The samples between them must have y above 0,
    // which tells the counter-clockwise half from the lower one.
    for (int i = 1; i < 50; ++i) {
        const auto p = upper.at(upper.t0() + (upper.t1() - upper.t0()) * i / 50.0);
        EXPECT_GT(p[1], 0.0);
        EXPECT_LT(residual(half, p), 1e-14);
    }
    // y^2 = 4x: a parabola turned by a quarter, from the start to the end.
    const double para[6] = {0, 0, 1, -4, 0, 0};
    // Both points satisfy y^2 = 4x: (-2)^2 = 4 * 1 and 4^2 = 4 * 4.
    const double Q0[2] = {1, -2}, Q1[2] = {4, 4};
    Owned p;
    ASSERT_EQ(GK_IGES_104ToNurb(3, para, 0.0, Q0, Q1, 2, &p.n), GK_SUCCESS);
    // A parabola arc is a single quadratic polynomial, so it needs no weights and has order 3.
    EXPECT_EQ(p.n.is_rat, 0);
    EXPECT_EQ(p.n.order, 3);
    const auto a = p.at(p.t0()), b = p.at(p.t1());
    EXPECT_NEAR(a[0], 1.0, 1e-14);
    EXPECT_NEAR(a[1], -2.0, 1e-14);
    EXPECT_NEAR(b[0], 4.0, 1e-14);
    EXPECT_NEAR(b[1], 4.0, 1e-14);
    for (int i = 0; i <= 50; ++i)
        EXPECT_LT(residual(para, p.at(p.t0() + (p.t1() - p.t0()) * i / 50.0)), 1e-12);
    // A hyperbola: GK_FAILURE and no curve.
    const double hyper[6] = {1, 0, -1, 0, 0, -1};
    Owned h;
    // The form matches the conic here, so the failure comes from the hyperbola itself and not from
    // a wrong form number.
    EXPECT_EQ(GK_IGES_104ToNurb(2, hyper, 0.0, S, S, 2, &h.n), GK_FAILURE);
    EXPECT_EQ(h.n.cv, nullptr);
}

TEST(Iges104, TurnedAndMovedEllipseArcs)
{
    std::mt19937 rng(104);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int across = 0;
    for (int trial = 0; trial < 200; ++trial) {
        // Each semi-axis lies between about 0.14 and 7.4 independently of the other, so either one
        // can be the longer.
        const double a = std::exp(2 * u(rng)), b = std::exp(2 * u(rng));
        const double phi = kPi * u(rng), cx = 20 * u(rng), cy = 20 * u(rng);
        double c[6];
        ellipse_coefficients(a, b, phi, cx, cy, c);
        const double s0 = kPi * (1 + u(rng)), span = kPi * (1.001 + 0.998 * u(rng));
        // Maps the ellipse's own angle s to a point by scaling with the semi-axes, turning by phi
        // and moving to the centre. own_angle below undoes these steps in reverse order.
        auto on = [&](double s, double* P) {
            const double x = a * std::cos(s), y = b * std::sin(s);
            P[0] = cx + x * std::cos(phi) - y * std::sin(phi);
            P[1] = cy + x * std::sin(phi) + y * std::cos(phi);
        };
        double S[2], E[2];
        on(s0, S);
        on(s0 + span, E);
        Owned k;
        const int rc = GK_IGES_104ToNurb(1, c, 0.0, S, E, 2, &k.n);
        ASSERT_EQ(rc, GK_SUCCESS) << trial;
        const auto p0 = k.at(k.t0()), p1 = k.at(k.t1());
        const double size = a + b + std::hypot(cx, cy);
        EXPECT_NEAR(p0[0], S[0], 1e-9 * size) << trial;
        EXPECT_NEAR(p0[1], S[1], 1e-9 * size);
        EXPECT_NEAR(p1[0], E[0], 1e-9 * size);
        EXPECT_NEAR(p1[1], E[1], 1e-9 * size);
        // The ellipse's own angle grows along the curve (counter-clockwise)
        // and covers the span.
        auto own_angle = [&](const std::vector<double>& p) {
            const double x = p[0] - cx, y = p[1] - cy;
            const double xr = x * std::cos(phi) + y * std::sin(phi);
            const double yr = -x * std::sin(phi) + y * std::cos(phi);
            return std::atan2(yr / b, xr / a);
        };
        double last = own_angle(p0), total = 0.0, worst = 0.0;
        for (int i = 1; i <= 300; ++i) {
            const auto p = k.at(k.t0() + (k.t1() - k.t0()) * i / 300.0);
            worst = std::fmax(worst, residual(c, p));
            double s = own_angle(p);
            // Angles wrap at pi, so the difference is brought back to at most half a turn. From
            // 3.1 to -3.1 the raw step is -6.2, which becomes about 0.083.
            double step = s - last;
            while (step < -kPi) step += 2 * kPi;
            while (step > kPi) step -= 2 * kPi;
            EXPECT_GE(step, -1e-12) << trial;
            total += step;
            last = s;
        }
        EXPECT_LT(worst, 1e-12) << trial;
        // The summed steps separate the wanted arc from its complement, which has the same ends.
        EXPECT_NEAR(total, span, 1e-8) << trial;
        // The conversion frame's seam is the ellipse's axis at angle phi or
        // phi + pi/2 (the larger coefficient's axis comes first); count
        // the arcs that cross either.
        if (std::fmod(s0, kPi / 2) + span > kPi / 2) ++across;
    }
    // Guards the test itself: enough of the random arcs must cross an axis direction for the seam
    // handling to be exercised. An arc counts when its span carries s0 past the next multiple of
    // pi/2.
    EXPECT_GT(across, 50);
}

TEST(Iges104, EllipseAcrossTheSeamIsOneCurve)
{
    // The unit circle from 300 to 60 degrees: the seam at 0 is inside.
    const double unit[6] = {1, 0, 1, 0, 0, -1};
    // The points at -60 and 60 degrees, so the arc has to run through angle 0, and its middle is
    // (1, 0).
    const double S[2] = {0.5, -std::sqrt(0.75)}, E[2] = {0.5, std::sqrt(0.75)};
    Owned k;
    ASSERT_EQ(GK_IGES_104ToNurb(1, unit, 2.0, S, E, 3, &k.n), GK_SUCCESS);
    const auto mid = k.at(0.5 * (k.t0() + k.t1()));
    EXPECT_NEAR(mid[0], 1.0, 1e-12);
    EXPECT_NEAR(mid[1], 0.0, 1e-12);
    EXPECT_NEAR(mid[2], 2.0, 1e-14);
    // Knots non-decreasing, multiplicity at most 2 inside (C0 joints).
    const int n = k.n.order + k.n.cv_count - 2;
    for (int i = 1; i < n; ++i) EXPECT_LE(k.n.knot[i - 1], k.n.knot[i]);
    // For the quadratic pieces an inner knot occurring three times would let the curve break
    // apart. The loop compares knots two places apart and leaves out the first and last knot.
    for (int i = 1; i + 2 < n - 1; ++i) EXPECT_FALSE(k.n.knot[i] == k.n.knot[i + 2]) << i;
    // A sixth of the circumference... of angle: 120 degrees, on the circle.
    double worst = 0.0;
    for (int i = 0; i <= 200; ++i) {
        const auto p = k.at(k.t0() + (k.t1() - k.t0()) * i / 200.0);
        worst = std::fmax(worst, std::fabs(std::hypot(p[0], p[1]) - 1.0));
        // The short way round keeps x at or above 0.5, while the long way would reach x = -1.
        EXPECT_GE(p[0], 0.5 - 1e-12);
    }
    EXPECT_LT(worst, 1e-14);
}

TEST(Iges104, ParabolasKeepEndsAndTangents)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 100; ++trial) {
        // y' = q x'^2 in a frame turned by phi about (cx, cy).
        const double q = std::exp(u(rng)) * (u(rng) < 0 ? -1 : 1);
        const double phi = kPi * u(rng), cx = 5 * u(rng), cy = 5 * u(rng);
        const double cs = std::cos(phi), sn = std::sin(phi);
        // x' = (x-cx) cs + (y-cy) sn, y' = -(x-cx) sn + (y-cy) cs; q x'^2 - y' = 0.
        double c[6];
        // The products satisfy B^2 = 4AC only up to rounding, so the conversion must still
        // recognise the conic as a parabola at that level.
        c[0] = q * cs * cs;
        c[1] = 2 * q * cs * sn;
        c[2] = q * sn * sn;
        c[3] = -2 * q * cs * cs * cx - 2 * q * cs * sn * cy + sn;
        c[4] = -2 * q * sn * sn * cy - 2 * q * cs * sn * cx - cs;
        c[5] = q * (cs * cx + sn * cy) * (cs * cx + sn * cy) - (sn * cx - cs * cy);
        auto on = [&](double xp, double* P) {
            const double yp = q * xp * xp;
            P[0] = cx + xp * cs - yp * sn;
            P[1] = cy + xp * sn + yp * cs;
        };
        const double x0 = 2 * u(rng), x1 = 2 * u(rng);
        // Arcs with nearly equal ends are skipped, so fewer than 100 trials may run.
        if (std::fabs(x1 - x0) < 0.1) continue;
        double S[2], E[2];
        on(x0, S);
        on(x1, E);
        Owned k;
        ASSERT_EQ(GK_IGES_104ToNurb(3, c, 0.0, S, E, 2, &k.n), GK_SUCCESS) << trial;
        const auto p0 = k.at(k.t0()), p1 = k.at(k.t1());
        EXPECT_NEAR(p0[0], S[0], 1e-9);
        EXPECT_NEAR(p0[1], S[1], 1e-9);
        EXPECT_NEAR(p1[0], E[0], 1e-9);
        EXPECT_NEAR(p1[1], E[1], 1e-9);
        double worst = 0.0;
        for (int i = 0; i <= 100; ++i)
            worst = std::fmax(worst, residual(c, k.at(k.t0() + (k.t1() - k.t0()) * i / 100.0)));
        EXPECT_LT(worst, 1e-12) << trial;
        // End tangents: along the parabola's tangent (1, 2 q x') in its frame.
        for (int end = 0; end < 2; ++end) {
            const double t = end ? k.t1() : k.t0(), xp = end ? x1 : x0;
            // Takes the first derivative, entry 1 of the result, with the last argument true at
            // the start of the domain and false at the end.
            const auto d = gktest::reference_derivatives(k.n, t, 1, end == 0)[1];
            // The frame's tangent (1, 2 q x') turned by phi. At the vertex, x' = 0, it is just
            // (cs, sn).
            const double tx = cs - 2 * q * xp * sn, ty = sn + 2 * q * xp * cs;
            // Divided by both lengths this is the sine of the angle between the two directions, so
            // neither the curve's speed nor its sense of travel affects the check.
            const double cross = d[0] * ty - d[1] * tx;
            EXPECT_LT(std::fabs(cross) / (std::hypot(d[0], d[1]) * std::hypot(tx, ty)), 1e-12);
        }
    }
}

TEST(Iges104, RefusedConicsReportTheirText)
{
    struct Row {
        double c[6];
        int form;
        int rc;
        const char* text;
    };
    // The coefficients decide what is converted, not the form number. An ellipse given form 3 or a
    // parabola given form 1 is reported and still succeeds. The refused rows have no proper curve:
    // x^2 + y^2 = -1 has no real points, x^2 = 1 is two parallel lines, and x^2 - (y - 0.1)^2 = 0
    // is two crossing lines.
    const Row rows[] = {
        {{0, 0, 0, 0, 0, 0}, 1, GK_ILLEGAL_INPUT, "GK_IGES_104ToNurb: All conic coefficients are zero."},
        {{0, 0, 0, 1, 1, 1}, 1, GK_ILLEGAL_INPUT, "GK_IGES_104ToNurb: Conic has degree <= 1"},
        {{1, 0, 1, 0, 0, 1}, 1, GK_ILLEGAL_INPUT, "GK_IGES_104ToNurb: Degenerate ellipse"},
        {{1, 0, -1, 0, 0, 0}, 2, GK_ILLEGAL_INPUT, "GK_IGES_104ToNurb: Degenerate hyperbola"},
        // Two crossing lines whose constant is left at rounding level once
        // the squares are completed: it counts as 0.
        {{1, 0, -1, 0, 0.2, -0.01}, 2, GK_ILLEGAL_INPUT, "GK_IGES_104ToNurb: Degenerate hyperbola"},
        {{1, 0, -1, -0.2, 0, 0.01}, 2, GK_ILLEGAL_INPUT, "GK_IGES_104ToNurb: Degenerate hyperbola"},
        {{1, 0, 0, 0, 0, -1}, 3, GK_ILLEGAL_INPUT, "GK_IGES_104ToNurb: Degenerate parabola"},
        {{1, 0, -1, 0, 0, -1}, 1, GK_FAILURE,
         "GK_IGES_104ToNurb: conic is a hyperbola and form != 2; continuing."},
        {{1, 0, 1, 0, 0, -1}, 3, GK_SUCCESS, "GK_IGES_104ToNurb: conic is an ellipse and form != 1"},
        {{0, 0, 1, -4, 0, 0}, 1, GK_SUCCESS, "GK_IGES_104ToNurb: conic is a parabola and form != 3"},
    };
    const GK_REPORT_HOOK old = GK_SetReportHook(hook);
    for (const Row& row : rows) {
        // Both points lie on y^2 = 4x but not on the other conics, so further reports may follow.
        // For that reason just the first message is compared.
        const double S[2] = {1, 2}, E[2] = {4, 4};
        Owned k;
        g_messages.clear();
        EXPECT_EQ(GK_IGES_104ToNurb(row.form, row.c, 0.0, S, E, 2, &k.n), row.rc) << row.text;
        ASSERT_FALSE(g_messages.empty()) << row.text;
        EXPECT_EQ(g_messages[0], row.text);
    }
    // A point far off the conic is warned about and the conic still converts.
    const double unit[6] = {1, 0, 1, 0, 0, -1};
    const double far[2] = {1000, 0}, S[2] = {1, 0};
    Owned k;
    g_messages.clear();
    EXPECT_EQ(GK_IGES_104ToNurb(1, unit, 0.0, far, S, 2, &k.n), GK_SUCCESS);
    ASSERT_GE(g_messages.size(), 1u);
    // The values are the conic evaluated at the two points: 1000^2 - 1 = 999999 at the first and 1
    // - 1 = 0 at the second.
    EXPECT_EQ(g_messages[0], "GK_IGES_104ToNurb: conic(p0) = 999999 and conic(p1) = 0");
    GK_SetReportHook(old);
}

TEST(IgesLine, FillsTheCallersArrays)
{
    // GK_LineToNurb writes into storage that the caller provides, so the record points at stack
    // arrays and must not be held in an Owned, which would free them.
    double cv[6], knot[2];
    GK_NURB n{};
    n.cv = cv;
    n.knot = knot;
    const double P[3] = {1, 2, 3}, Q[3] = {4, 5, 6};
    EXPECT_EQ(GK_LineToNurb(P, Q, 3, &n), 0);
    EXPECT_EQ(std::vector<double>(cv, cv + 6), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(knot[0], 0.0);
    EXPECT_EQ(knot[1], 1.0);
    EXPECT_EQ(n.order, 2);
    EXPECT_EQ(n.is_rat, 0);
    // Coincident points give 1 instead of 0, yet the control points are written all the same. In
    // two dimensions the second one starts at cv[2].
    EXPECT_EQ(GK_LineToNurb(P, P, 2, &n), 1);
    EXPECT_EQ(cv[2], 1.0);
    EXPECT_EQ(cv[3], 2.0);
    EXPECT_EQ(GK_LineToNurb(P, nullptr, 2, &n), GK_ILLEGAL_INPUT);
}

}  // namespace iges_conic_test
