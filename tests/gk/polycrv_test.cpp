// Poly-curves: the counts, the conversion's examples, every arc sample on
// its circle and turning the stated way, and the refusals that keep later
// segments from being read off the wrong points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gk/polycrv.h"
#include "gk_test_util.h"

namespace polycrv_test {

using gktest::Curve;
using gktest::ReportCapture;

namespace {

struct Profile {
    std::vector<double> pts;
    std::vector<unsigned char> types;
    GK_POLYCRV crv() const
    {
        GK_POLYCRV c{};
        c.segment_count = static_cast<int>(types.size());
        c.point_count = static_cast<int>(pts.size() / 2);
        c.point = const_cast<double*>(pts.data());
        c.segment_type = const_cast<unsigned char*>(types.data());
        return c;
    }
};

// Samples the curve densely over [a, b].
std::vector<std::vector<double>> samples(const GK_NURB& n, double a, double b, int count = 64)
{
    std::vector<std::vector<double>> s;
    for (int i = 0; i <= count; ++i)
        s.push_back(gktest::reference_point(n, a + (b - a) * i / count));
    return s;
}

}  // namespace

TEST(GkPolycrv, Counts)
{
    struct Case {
        std::vector<unsigned char> types;
        int rc, is_rat, order, cv_count;
    } cases[] = {
        {{0, 0, 0}, 0, 0, 2, 4}, {{0, 1}, 0, 1, 3, 11},   {{2}, 0, 1, 3, 9},
        {{3, 0}, 0, 1, 3, 11},   {{4}, 0, 1, 3, 3},       {{130}, 0, 0, 4, 4},
        {{0, 130}, 0, 0, 4, 7},  {{1, 129}, 0, 1, 3, 11}, {{}, 0, 0, 2, 1},
        {{0, 7}, -1, 0, 0, 0},   {{127}, -1, 0, 0, 0},
    };
    ReportCapture cap;
    for (const auto& c : cases) {
        Profile p{{}, c.types};
        GK_POLYCRV crv = p.crv();
        unsigned char dummy = 0;
        if (c.types.empty()) crv.segment_type = &dummy;
        GK_NURB n;
        std::memset(&n, 0x5a, sizeof n);
        const double* cv = n.cv;
        EXPECT_EQ(GK_GetPolycrvPointCount(&crv, &n), c.rc);
        EXPECT_EQ(n.is_rat, c.is_rat);
        EXPECT_EQ(n.order, c.order);
        EXPECT_EQ(n.cv_count, c.cv_count);
        EXPECT_EQ(n.dim, c.rc == 0 ? 2 : 0);
        EXPECT_EQ(n.cv, cv);  // left alone
    }
    EXPECT_TRUE(cap.saw("GK_GetPolycrvPointCount: illegal type value."));
    GK_NURB n{};
    GK_POLYCRV bad{};
    bad.segment_count = 1;
    EXPECT_EQ(GK_GetPolycrvPointCount(&bad, &n), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: pCrv->segment_count < 0 || !pCrv->segment_type"));
    EXPECT_EQ(GK_GetPolycrvPointCount(nullptr, &n), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: !pCrv"));
    EXPECT_EQ(GK_GetPolycrvPointCount(&bad, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: !pNurb"));
}

// Three lines: a polyline of order 2 with cumulative-length knots; a zero
// length line in between is skipped.
TEST(GkPolycrv, LinesAreAPolyline)
{
    for (bool repeat : {false, true}) {
        Profile p{{0, 0, 3, 0, 3, 4, 0, 4}, {0, 0, 0}};
        if (repeat) {
            p.pts = {0, 0, 3, 0, 3, 0, 3, 4, 0, 4};
            p.types = {0, 0, 0, 0};
        }
        GK_POLYCRV crv = p.crv();
        Curve c;
        ASSERT_EQ(GK_PolycrvToNurb(&crv, 0, &c.n), GK_SUCCESS);
        EXPECT_EQ(c.n.order, 2);
        EXPECT_EQ(c.n.is_rat, 0);
        EXPECT_EQ(c.n.dim, 2);
        ASSERT_EQ(c.n.cv_count, 4);
        EXPECT_EQ(c.knots(), (std::vector<double>{0, 3, 7, 10}));
        EXPECT_EQ(c.cvs(), (std::vector<double>{0, 0, 3, 0, 3, 4, 0, 4}));
    }
}

// Arcs: every sample on its circle; the arc turns the way the signed area
// says whatever point on the arc is given (not only its midpoint); lines
// in a profile with arcs are raised with their inner CV at the midpoint.
TEST(GkPolycrv, ArcsLieOnTheirCircles)
{
    const double s = std::sin(0.35), co = std::cos(0.35);
    struct Case {
        const char* name;
        Profile p;
        double cx, cy, r;  // the arc's circle
        double sweep;      // signed angle covered
        int arc_segment;   // which segment is the arc
    } cases[] = {
        {"half turn with lines",
         {{0, 0, 1, 0, 1, 1, 2, 1, 1, 2, 0, 2}, {0, 1, 0}},
         1,
         1,
         1,
         M_PI,
         1},
        {"quarter, point off the middle", {{1, 0, 0, 0, co, s, 0, 1}, {1}}, 0, 0, 1, M_PI / 2, 0},
        {"three quarters clockwise", {{1, 0, 0, 0, co, -s, 0, 1}, {1}}, 0, 0, 1, -1.5 * M_PI, 0},
        {"full circle ccw", {{2, 0, 0, 0}, {2}}, 0, 0, 2, 2 * M_PI, 0},
        {"full circle cw then a line", {{2, 0, 0, 0, 5, 0}, {3, 0}}, 0, 0, 2, -2 * M_PI, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GK_POLYCRV crv = c.p.crv();
        Curve n;
        ASSERT_EQ(GK_PolycrvToNurb(&crv, 0, &n.n), GK_SUCCESS);
        EXPECT_EQ(n.n.is_rat, 1);
        EXPECT_EQ(n.n.order, 3);
        GK_NURB count{};
        ASSERT_EQ(GK_GetPolycrvPointCount(&crv, &count), 0);
        EXPECT_LE(n.n.cv_count, count.cv_count);
        const auto k = n.knots();
        for (size_t i = 1; i < k.size(); ++i) ASSERT_LE(k[i - 1], k[i]);
        // Segment parameter ranges: lines by length, the arc by r * angle.
        double t = 0.0, a0 = 0.0, a1 = 0.0;
        int used = 0;
        double cur[2] = {c.p.pts[0], c.p.pts[1]};  // the current point
        for (int seg = 0; seg < static_cast<int>(c.p.types.size()); ++seg) {
            const double* P = &c.p.pts[2 * used];
            if (c.p.types[seg] == 0) {
                const double len = std::hypot(P[2] - P[0], P[3] - P[1]);
                // The raised line: its inner CV is its midpoint, weight 1.
                t += len;
                used += 1;
                cur[0] = P[2];
                cur[1] = P[3];
                continue;
            }
            a0 = t;
            t += c.r * std::fabs(c.sweep);
            a1 = t;
            if (c.p.types[seg] == 1) {
                cur[0] = P[6];
                cur[1] = P[7];
            }
            used += c.p.types[seg] == 1 ? 3 : 1;
        }
        EXPECT_NEAR(k.back(), t, 1e-12 * t);
        double turned = 0.0;
        std::vector<double> prev;
        for (const auto& q : samples(n.n, a0, a1, 256)) {
            EXPECT_NEAR(std::hypot(q[0] - c.cx, q[1] - c.cy), c.r, 1e-12);
            if (!prev.empty())
                turned += std::remainder(std::atan2(q[1] - c.cy, q[0] - c.cx) -
                                             std::atan2(prev[1] - c.cy, prev[0] - c.cx),
                                         2 * M_PI);
            prev = q;
        }
        EXPECT_NEAR(turned, c.sweep, 1e-9);
        // The curve ends at the last current point.
        const auto end = gktest::reference_point(n.n, k.back(), false);
        EXPECT_NEAR(end[0], cur[0], 1e-12);
        EXPECT_NEAR(end[1], cur[1], 1e-12);
    }
    // The lines of the first case: straight quadratics with the midpoint
    // as inner CV.
    Profile p = cases[0].p;
    GK_POLYCRV crv = p.crv();
    Curve n;
    ASSERT_EQ(GK_PolycrvToNurb(&crv, 1, &n.n), GK_SUCCESS);
    ASSERT_EQ(n.n.dim, 3);
    const double* cv = n.n.cv;
    EXPECT_EQ(std::vector<double>(cv, cv + 12),
              (std::vector<double>{0, 0, 0, 1, 0.5, 0, 0, 1, 1, 0, 0, 1}));
    const int last = n.n.cv_count - 1;
    EXPECT_EQ(std::vector<double>(cv + 4 * (last - 1), cv + 4 * last + 4),
              (std::vector<double>{0.5, 2, 0, 1, 0, 2, 0, 1}));
    for (int i = 0; i < n.n.cv_count; ++i) EXPECT_EQ(cv[4 * i + 2], 0.0);
    EXPECT_EQ(std::vector<double>(n.n.knot, n.n.knot + 4), (std::vector<double>{0, 0, 1, 1}));
}

// Caller arrays of the counted size are used as they are.
TEST(GkPolycrv, CallerArraysAreUsed)
{
    Profile p{{0, 0, 1, 0, 1, 1, 2, 1, 1, 2}, {0, 1}};
    GK_POLYCRV crv = p.crv();
    GK_NURB count{};
    ASSERT_EQ(GK_GetPolycrvPointCount(&crv, &count), 0);
    std::vector<double> cv(3 * count.cv_count), knot(count.order + count.cv_count - 2);
    GK_NURB n{};
    n.cv = cv.data();
    n.knot = knot.data();
    ASSERT_EQ(GK_PolycrvToNurb(&crv, 0, &n), GK_SUCCESS);
    EXPECT_EQ(n.cv, cv.data());
    EXPECT_EQ(n.knot, knot.data());
    EXPECT_EQ(n.cv_count, 7);
}

// Refused before anything is written: types that are counted but not
// converted, too few points for the segments, an illegal type, a
// zero-radius arc, nothing left to convert.
TEST(GkPolycrv, RefusalsWriteNothing)
{
    ReportCapture cap;
    struct Case {
        Profile p;
        int rc;
    } cases[] = {
        {{{0, 0, 1, 0, 2, 0}, {4, 0}}, -1},
        {{{0, 0, 1, 0, 2, 0, 3, 0}, {0, 128}}, -1},
        {{{0, 0, 1, 0, 2, 0}, {0, 0, 0}}, -1},
        {{{0, 0, 1, 0, 1, 1, 2, 1}, {0, 1}}, -1},
        {{{0, 0, 1, 0}, {0, 9}}, -1},
        {{{0, 0, 0, 0}, {2}}, -1},
        {{{0, 0, 0, 0}, {0}}, -1},
        {{{0, 0}, {}}, -1},
    };
    for (const auto& c : cases) {
        GK_POLYCRV crv = c.p.crv();
        unsigned char dummy = 0;
        if (c.p.types.empty()) crv.segment_type = &dummy;
        GK_NURB n;
        std::memset(&n, 0x5a, sizeof n);
        GK_NURB before = n;
        EXPECT_EQ(GK_PolycrvToNurb(&crv, 0, &n), c.rc);
        EXPECT_EQ(std::memcmp(&n, &before, sizeof n), 0);
    }
    EXPECT_TRUE(cap.saw("GK_PolycrvToNurb: segment type 4 cannot be converted."));
    EXPECT_TRUE(cap.saw("GK_PolycrvToNurb: segment type 128 cannot be converted."));
    EXPECT_TRUE(cap.saw("GK_PolycrvToNurb: too few points for the segments."));
    EXPECT_EQ(GK_PolycrvToNurb(nullptr, 0, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: !pCrv || !pNurb"));
}

TEST(GkPolycrv, CreateAndFree)
{
    GK_POLYCRV c{};
    c.type_capacity = 3;
    c.point_capacity = 2;
    ASSERT_EQ(GK_CreatePolycrv(&c), GK_SUCCESS);
    ASSERT_NE(c.point, nullptr);
    ASSERT_NE(c.segment_type, nullptr);
    c.point[0] = 1.5;
    c.point[3] = 2.5;
    c.segment_type[2] = 1;
    c.type_capacity = 100;
    c.point_capacity = 50;
    ASSERT_EQ(GK_CreatePolycrv(&c), GK_SUCCESS);  // grows, keeping what was there
    EXPECT_EQ(c.point[0], 1.5);
    EXPECT_EQ(c.point[3], 2.5);
    EXPECT_EQ(c.segment_type[2], 1);
    c.point[99] = 0.0;
    c.segment_type[99] = 0;
    ASSERT_EQ(GK_FreePolycrv(&c), GK_SUCCESS);
    EXPECT_EQ(c.point, nullptr);
    EXPECT_EQ(c.segment_type, nullptr);
    ReportCapture cap;
    EXPECT_EQ(GK_CreatePolycrv(nullptr), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_FreePolycrv(nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: !pCrv"));
}

}  // namespace polycrv_test
