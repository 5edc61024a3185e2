// FixCurveEnd, AttachEnd, EndBulge, Test, CurveBlendPerp, CurveEdit,
// DupEdge and the two placeholders on the running program.  Results are
// checked against Bezier closed forms sampled densely, the degree-raised
// control points worked out here, curvature from the closed-form
// derivatives, and the bump face's closed-form normal.
#include "commands/endcmds.h"
#include "commands/primbuild.h"
#include "document/bezlist.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/topology/kv_access.h"
#include "commands/pick_fixture.h"

#include <cmath>

namespace endcmds_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::ExpectPoint;
using cmdtest::ExpectPrompts;
using cmdtest::NewestObject;
using P3 = std::array<double, 3>;

const double kPi = 3.14159265358979323846;

// Evaluates by de Casteljau's scheme: round r replaces each point with the blend of itself and its
// right neighbour, so after size - 1 rounds w[0] is the curve point. Working in place is sound
// because i ascends, so w[i + 1] still holds the previous round's value. The list must not be
// empty.
P3 Bez(const std::vector<P3>& cv, double t)
{
    std::vector<P3> w = cv;
    for (size_t r = 1; r < w.size(); ++r)
        for (size_t i = 0; i + r < w.size(); ++i)
            for (int k = 0; k < 3; ++k) w[i][k] = (1 - t) * w[i][k] + t * w[i + 1][k];
    return w[0];
}

// The object matches the Bezier with these control points at dense samples
// (the object's domain mapped onto [0, 1]).
void ExpectBezierShape(KV_OB* ob, const std::vector<P3>& cv, double tol)
{
    // Points are compared at equal shares of the domain, so a curve with the right path but a
    // different parametrization fails here too.
    double d[2];
    ASSERT_EQ(kv_domain(ob, d), 0);
    for (int i = 0; i <= 200; ++i) {
        const double s = i / 200.0;
        double p[3];
        cmdtest::Eval(ob, d[0] + s * (d[1] - d[0]), p);
        const P3 want = Bez(cv, s);
        ExpectPoint(p, want.data(), tol, "sample " + std::to_string(i));
    }
}

// Unit tangent and curvature vector from two derivatives.
void TangentCurvature(const double* D1, const double* D2, double* T, double* K)
{
    // The curvature vector is D2 with its part along D1 removed, divided by |D1| squared, which
    // makes it independent of the parameter's speed. dd already carries one division by s2. D1
    // must not be zero.
    const double s2 = D1[0] * D1[0] + D1[1] * D1[1] + D1[2] * D1[2], s = std::sqrt(s2);
    const double dd = (D1[0] * D2[0] + D1[1] * D2[1] + D1[2] * D2[2]) / s2;
    for (int k = 0; k < 3; ++k) {
        T[k] = D1[k] / s;
        K[k] = (D2[k] - dd * D1[k]) / s2;
    }
}

// Point, unit tangent and curvature vector of the object at a domain end.
void ObjectEndFrame(KV_OB* ob, int end, double* P, double* T, double* K)
{
    // The ASSERTs leave only this helper, so after a failure P, T and K may be unset and the
    // caller's own comparisons still run.
    double d[2], D1[3], D2[3];
    ASSERT_EQ(kv_domain(ob, d), 0);
    ASSERT_GE(kv_eval1_2(end ? d[1] : d[0], ob, P, D1, D2), 0);
    TangentCurvature(D1, D2, T, K);
}

// 1 when a document object runs as the Bezier (21 samples, 1e-9).
bool AnyMatches(const std::vector<P3>& cv)
{
    for (HEADER* h = FirstHeader; h; h = h->next) {
        KV_OB* ob = GetObjectKvObject(h);
        double d[2];
        if (!ob || kv_domain(ob, d) != 0) continue;
        bool all = true;
        for (int i = 0; i <= 20 && all; ++i) {
            double p[3];
            // A failed evaluation clears all first, and the short circuit two lines down then
            // keeps the unset p from being read.
            if (kv_eval1_0(d[0] + i / 20.0 * (d[1] - d[0]), ob, p) < 0) all = false;
            const P3 w = Bez(cv, i / 20.0);
            all = all && cmdtest::Distance(p, w.data()) < 1e-9;
        }
        if (all) return true;
    }
    return false;
}

// Reads exactly four control points; a shorter list would be read past its end.
KV_OB* Cubic(const std::vector<P3>& cv)
{
    const double pts[4][3] = {{cv[0][0], cv[0][1], cv[0][2]}, {cv[1][0], cv[1][1], cv[1][2]},
                              {cv[2][0], cv[2][1], cv[2][2]}, {cv[3][0], cv[3][1], cv[3][2]}};
    return MakeKvBezierCubic(pts);
}

KV_OB* Line(const P3& a, const P3& b)
{
    return kv_bs_line(a.data(), b.data(), 3);
}

// Returns a + s * b, so s = -1 gives the difference a - b and a length as s steps from a along a
// unit vector b.
P3 Plus(const P3& a, const P3& b, double s = 1)
{
    return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]};
}

double Len(const P3& a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

// The tests share one pattern: wrap the objects, let the program go idle, fill clicks_ in the
// order the command will ask, then type one TestClickNext for each pick. Adding a pick to a
// transcript therefore means adding an entry to clicks_ at the same place.
class EndCommands : public cmdtest::PickTest {};

// ------------------------------------------------------------ FixCurveEnd

TEST_F(EndCommands, FixCurveEndMatchesPositionAndTangent)
{
    const std::vector<P3> a = {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}};
    HEADER* ha = Wrap(Cubic(a));
    ASSERT_NE(ha, nullptr);
    ha->red = 120;
    ha->layer = 0;
    ASSERT_NE(Wrap(Line({6, 1, 0}, {5, 3, 0})), nullptr);  // arrives at (5, 3) from (6, 1)
    RunUntilIdle();
    const int count = CountHeaders();
    // The first click is at about (2.85, 0.14), near the cubic's end (3, 0, 0), and the second is
    // near the line's end (5, 3, 0). Which end is changed and which is matched depends on these
    // positions.
    clicks_ = {Bez(a, 0.95), {5.1, 2.8, 0}};
    std::string text;
    ASSERT_EQ(Run("FixCurveEnd", "TestClickNext\rTestClickNext\r", &text), 1);
    ExpectPrompts(text, "Choose curve to change (pick near end)|"
                        "Choose curve to match it to (pick near end)");
    // The count must not grow: the changed curve takes the old one's place instead of joining it.
    ASSERT_EQ(CountHeaders(), count);
    const P3 Pb = {5, 3, 0};
    // u is the line's direction of travel as it arrives at Pb, (-1, 2, 0) over the square root of
    // 5. The third control point goes beyond Pb along u, at about (4.37, 4.26, 0), so the line
    // runs on smoothly into the cubic traversed backwards. Its distance from the end stays what it
    // was between the old last two control points.
    P3 u = {5 - 6, 3 - 1, 0};
    const double n = Len(u);
    for (double& x : u) x /= n;
    const double dist = std::sqrt(2.0);  // |(3,0) - (2,1)|
    ExpectBezierShape(NewestObject(), {a[0], a[1], Plus(Pb, u, dist), Pb}, 1e-9);
    // The replacement keeps the old curve's colour.
    EXPECT_EQ(FirstHeader->red, 120);
    // Undo swaps one curve for another, so the count alone could not show that it worked. The old
    // shape has to be present again and the new one gone.
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), count);
    EXPECT_TRUE(AnyMatches(a));
    EXPECT_FALSE(AnyMatches({a[0], a[1], Plus(Pb, u, dist), Pb}));
}

// A two-point line only moves its end; closed curves and rational ones
// change nothing, the rational one with its message.
TEST_F(EndCommands, FixCurveEndLinesClosedAndRational)
{
    ASSERT_NE(Wrap(Line({0, 0, 0}, {4, 0, 0})), nullptr);
    ASSERT_NE(Wrap(Line({6, 1, 0}, {6, 5, 0})), nullptr);
    RunUntilIdle();
    // The clicks are near (4, 0, 0) and (6, 1, 0), so the first line should now run from (0, 0, 0)
    // to (6, 1, 0).
    clicks_ = {{3.8, 0, 0}, {6, 1.2, 0}};
    ASSERT_EQ(Run("FixCurveEnd", "TestClickNext\rTestClickNext\r"), 1);
    EXPECT_TRUE(cmdtest::HasCurve({0, 0, 0}, {6, 1, 0}));
    EXPECT_EQ(CountHeaders(), 2);

    // The full turn makes this arc closed, while the quarter turn below it stays open. Both come
    // from MakeKvArc, and the two runs that follow differ only in which of them is picked first.
    ARCREC circle = {{{{0, -8, 0}, {1, 0, 0}, {0, 1, 0}}, 2}, 2 * kPi};
    ASSERT_NE(Wrap(MakeKvArc(&circle)), nullptr);
    ARCREC arc = {{{{10, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 2}, kPi / 2};
    ASSERT_NE(Wrap(MakeKvArc(&arc)), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    clicks_ = {{2, -8, 0}, {6, 4.8, 0}};
    std::string text;
    EXPECT_EQ(Run("FixCurveEnd", "TestClickNext\rTestClickNext\r", &text), 0);
    EXPECT_EQ(text.find("rational"), std::string::npos) << text;
    // Angle 1.3 is close to the quarter arc's end at pi / 2, so the pick is near (10, 2, 0). Here
    // the message is required, whereas the closed circle had to be refused without it.
    clicks_ = {{10 + 2 * std::cos(1.3), 2 * std::sin(1.3), 0}, {6, 4.8, 0}};
    EXPECT_EQ(Run("FixCurveEnd", "TestClickNext\rTestClickNext\r", &text), 0);
    EXPECT_NE(text.find("Can't change a rational curve just yet...\n"), std::string::npos) << text;
    EXPECT_EQ(Run("FixCurveEnd", "!\r"), 0);
    EXPECT_EQ(CountHeaders(), count);
}

// -------------------------------------------------------------- AttachEnd

TEST_F(EndCommands, AttachEndMovesOnlyTheEnd)
{
    const std::vector<P3> a = {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}};
    HEADER* ha = Wrap(Cubic(a));
    ASSERT_NE(ha, nullptr);
    ha->green = 77;
    ASSERT_NE(Wrap(Line({6, 1, 0}, {5, 3, 0})), nullptr);
    RunUntilIdle();
    // This pick is at t = 0.05, so the start is the end that moves. Unlike FixCurveEnd, the
    // neighbouring control point stays put, and the start direction therefore turns from (1, 1, 0)
    // to a[1] - (5, 3, 0) = (-4, -2, 0).
    clicks_ = {Bez(a, 0.05), {5.1, 2.8, 0}};
    std::string text;
    ASSERT_EQ(Run("AttachEnd", "TestClickNext\rTestClickNext\r", &text), 1);
    ExpectPrompts(text, "Choose curve to change (pick near end)|"
                        "Choose curve to match it to (pick near end)");
    ExpectBezierShape(NewestObject(), {{5, 3, 0}, a[1], a[2], a[3]}, 1e-9);
    EXPECT_EQ(FirstHeader->green, 77);
    EXPECT_EQ(CountHeaders(), 2);

    ARCREC circle = {{{{0, -8, 0}, {1, 0, 0}, {0, 1, 0}}, 2}, 2 * kPi};
    ASSERT_NE(Wrap(MakeKvArc(&circle)), nullptr);
    RunUntilIdle();
    clicks_ = {{2, -8, 0}, {5.1, 2.8, 0}};
    EXPECT_EQ(Run("AttachEnd", "TestClickNext\rTestClickNext\r", &text), 0);
    EXPECT_NE(text.find("Can only attach ends of open curves.\n"), std::string::npos) << text;
    // Three objects are the cubic, the line and the refused circle.
    EXPECT_EQ(CountHeaders(), 3);
}

// --------------------------------------------------------------- EndBulge

// The cubic raised to degree 5 by the closed form of degree elevation.
std::vector<P3> Raise3To5(const std::vector<P3>& p)
{
    // Multiplying the cubic by ((1 - t) + t) squared leaves its value alone and gives degree 5, so
    // q[i] is the sum over j of C(3, j) C(2, i - j) / C(5, i) times p[j]. For i = 1 that is 0.4
    // p[0] + 0.6 p[1]. The weights for each i add up to 1.
    const double c3[4] = {1, 3, 3, 1}, c2[3] = {1, 2, 1}, c5[6] = {1, 5, 10, 10, 5, 1};
    std::vector<P3> q(6, P3{0, 0, 0});
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 4; ++j) {
            // Outside 0 to 2 there is no degree 2 coefficient, and the index into c2 would leave
            // the array.
            if (i - j < 0 || i - j > 2) continue;
            const double w = c3[j] * c2[i - j] / c5[i];
            for (int k = 0; k < 3; ++k) q[i][k] += w * p[j][k];
        }
    return q;
}

class EndBulgeTest : public EndCommands {
protected:
    // The inner points lie at z = 1 and z = -1, so the curve is not planar and the frame checks
    // exercise all three coordinates.
    const std::vector<P3> cubic_ = {{0, 0, 0}, {2, 4, 1}, {6, 4, -1}, {8, 0, 0}};
    // Closed-form end frames of the cubic.
    void CubicFrame(int end, double* P, double* T, double* K)
    {
        // Uses the end derivatives of a cubic Bezier over [0, 1]. At the start D1 = 3 (2, 4, 1) =
        // (6, 12, 3) and D2 = 6 (2, -4, -3) = (12, -24, -18). The object's domain may differ,
        // since unit tangent and curvature do not depend on it.
        const auto& c = cubic_;
        double D1[3], D2[3];
        for (int k = 0; k < 3; ++k) {
            if (!end) {
                P[k] = c[0][k];
                D1[k] = 3 * (c[1][k] - c[0][k]);
                D2[k] = 6 * (c[2][k] - 2 * c[1][k] + c[0][k]);
            } else {
                P[k] = c[3][k];
                D1[k] = 3 * (c[3][k] - c[2][k]);
                D2[k] = 6 * (c[3][k] - 2 * c[2][k] + c[1][k]);
            }
        }
        TangentCurvature(D1, D2, T, K);
    }
};

// Enter at once: the raise alone, same shape, six control points.
TEST_F(EndBulgeTest, RaiseKeepsTheShape)
{
    ASSERT_NE(Wrap(Cubic(cubic_)), nullptr);
    RunUntilIdle();
    clicks_ = {Bez(cubic_, 0.5)};
    std::string text;
    // The second Enter answers the marker prompt with nothing, which finishes the command before
    // any marker has moved.
    ASSERT_EQ(Run("EndBulge", "TestClickNext\r\r", &text), 1);
    ExpectPrompts(text, "Choose a curve to adjust|Pick a point to adjust - enter to finish");
    ASSERT_EQ(CountHeaders(), 1);
    ExpectBezierShape(NewestObject(), cubic_, 1e-9);
    EXPECT_EQ(cmdtest::ControlPoints(NewestObject()).size(), 6u);
}

// Each interior marker moved along its bulge line: point, unit tangent
// and curvature stay at both ends.
TEST_F(EndBulgeTest, EachMarkerKeepsEndFrames)
{
    // The interior markers are 1 to 4 of the raised curve, and 0 and 5 are its ends. Markers 1 and
    // 2 govern the start frame, 3 and 4 the far one. Moving marker 1 along the tangent changes the
    // speed at the start, so the curvature can only hold if marker 2 moves as well; markers 4 and
    // 3 mirror this.
    const std::vector<P3> q = Raise3To5(cubic_);
    for (int m = 1; m <= 4; ++m) {
        SCOPED_TRACE(m);
        // Each marker starts from a fresh document, so no move builds on the previous one and the
        // count of 1 below holds.
        FreeAllObjects();
        HEADER* h = Wrap(Cubic(cubic_));
        ASSERT_NE(h, nullptr);
        h->red = 90;
        RunUntilIdle();
        // The bulge point: off the marker, across the line in x; the
        // pick lands on the bulge line.
        const P3 marker = q[(size_t)m];
        // The x shift points towards the middle of the curve from either side. For m = 1 the
        // marker (1.2, 2.4, 0.6) gives the target (2.2, 2.7, 0.6).
        const P3 target = {marker[0] + (m <= 2 ? 1.0 : -1.0), marker[1] + 0.3, marker[2]};
        clicks_ = {Bez(cubic_, 0.5), marker, target};
        ASSERT_EQ(Run("EndBulge", "TestClickNext\rTestClickNext\rTestClickNext\r\r"), 1);
        ASSERT_EQ(CountHeaders(), 1);
        EXPECT_EQ(FirstHeader->red, 90);
        KV_OB* ob = NewestObject();
        for (int end = 0; end < 2; ++end) {
            double P0[3], T0[3], K0[3], P1[3], T1[3], K1[3];
            CubicFrame(end, P0, T0, K0);
            ObjectEndFrame(ob, end, P1, T1, K1);
            ExpectPoint(P1, P0, 1e-9, "point");
            ExpectPoint(T1, T0, 1e-9, "tangent");
            ExpectPoint(K1, K0, 1e-9, "curvature");
        }
        // The moved marker lies elsewhere now: the shape changed.
        double d[2], mid[3];
        // This check is needed because a command that moved nothing would pass all the frame
        // comparisons above.
        ASSERT_EQ(kv_domain(ob, d), 0);
        cmdtest::Eval(ob, (d[0] + d[1]) / 2, mid);
        const P3 was = Bez(cubic_, 0.5);
        EXPECT_GT(cmdtest::Distance(mid, was.data()), 1e-3);
    }
}

// A quarter circle of radius 2 about the origin, from (2, 0, 0) to
// (0, 2, 0), as a rational quadratic: raised to degree 5 its ends keep
// their point, tangent and curvature 1/2 (toward the centre) whichever
// interior marker moves.  The markers are the homogeneous raise worked out
// here.
TEST_F(EndBulgeTest, RationalArcKeepsItsEndFrames)
{
    const double h = std::sqrt(0.5);
    // The rows are homogeneous, with coordinates already multiplied by the weight: the middle one
    // is the point (2, 2, 0) with weight h, the cosine of 45 degrees.
    const double pw[3][4] = {{2, 0, 0, 1}, {2 * h, 2 * h, 0, h}, {0, 2, 0, 1}};
    double qw[6][4] = {};
    const double c2[3] = {1, 2, 1}, c3[4] = {1, 3, 3, 1}, c5[6] = {1, 5, 10, 10, 5, 1};
    // The raise has to be done on the weighted rows, weight included, and divided out only
    // afterwards; raising the plain points would give different markers. Row 1 becomes about
    // (1.766, 0.566, 0, 0.883), so marker 1 is about (2, 0.641, 0), on the start tangent x = 2.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 3; ++j)
            if (i - j >= 0 && i - j <= 3)
                for (int k = 0; k < 4; ++k) qw[i][k] += c2[j] * c3[i - j] / c5[i] * pw[j][k];
    std::vector<P3> marker;
    for (auto& q : qw) marker.push_back({q[0] / q[3], q[1] / q[3], q[2] / q[3]});
    const double P[2][3] = {{2, 0, 0}, {0, 2, 0}};
    const double T[2][3] = {{0, 1, 0}, {-1, 0, 0}};
    const double K[2][3] = {{-0.5, 0, 0}, {0, -0.5, 0}};
    for (int m = 1; m <= 4; ++m) {
        SCOPED_TRACE(m);
        FreeAllObjects();
        GK_NURB arc = {3, 1, 3, 3, nullptr, nullptr};
        ASSERT_TRUE(AllocNurb(&arc));
        // One block copy fills all three control points, so cv must be laid out like pw: four
        // doubles for each point, the weight last.
        memcpy(arc.cv, pw, sizeof pw);
        const double knots[4] = {0, 0, 1, 1};
        memcpy(arc.knot, knots, sizeof knots);
        KV_SPLINE* bs = NurbToKvSpline(&arc);
        FreeNurb(&arc);
        ASSERT_NE(Wrap(bs), nullptr);
        RunUntilIdle();
        // Off the marker outward (away from the centre): the pick lands on
        // the marker's bulge line.
        const P3 at = marker[(size_t)m];
        // Besides the scaling by 1.2, the target shifts 0.4 along the tangent of the end the
        // marker belongs to, +y at the start and -x at the far end. Marker 1 gives about (2.4,
        // 1.17, 0).
        const P3 target = {at[0] * 1.2 + (m <= 2 ? 0.0 : -0.4), at[1] * 1.2 + (m <= 2 ? 0.4 : 0.0), 0};
        clicks_ = {{2 * h, 2 * h, 0}, at, target};
        ASSERT_EQ(Run("EndBulge", "TestClickNext\rTestClickNext\rTestClickNext\r\r"), 1);
        ASSERT_EQ(CountHeaders(), 1);
        KV_OB* ob = NewestObject();
        for (int end = 0; end < 2; ++end) {
            double P1[3], T1[3], K1[3];
            ObjectEndFrame(ob, end, P1, T1, K1);
            ExpectPoint(P1, P[end], 1e-9, "point");
            ExpectPoint(T1, T[end], 1e-9, "tangent");
            ExpectPoint(K1, K[end], 1e-9, "curvature");
        }
        // Off the circle in the middle now.
        double d[2], mid[3];
        ASSERT_EQ(kv_domain(ob, d), 0);
        cmdtest::Eval(ob, (d[0] + d[1]) / 2, mid);
        // The distance from the origin tells whether the curve really left the circle; an unmoved
        // arc would still have radius 2 here and would pass the frame checks.
        EXPECT_GT(std::fabs(std::hypot(mid[0], mid[1]) - 2), 1e-3);
    }
}

TEST_F(EndBulgeTest, EndMarkersRefusedAndEscapeChangesNothing)
{
    ASSERT_NE(Wrap(Cubic(cubic_)), nullptr);
    RunUntilIdle();
    // The second click falls on marker 0, the curve's own start. The refusal does not end the
    // command, so the transcript still needs its cancel.
    clicks_ = {Bez(cubic_, 0.5), cubic_[0]};
    std::string text;
    EXPECT_EQ(Run("EndBulge", "TestClickNext\rTestClickNext\r!\r", &text), 0);
    EXPECT_NE(text.find("\nCan't adjust first or last point. Choose one of the interior points.\n"),
              std::string::npos)
        << text;
    const std::vector<P3> q = Raise3To5(cubic_);
    // The marker shown is that of the raised curve, q[2] = (3, 3.6, 0.3), not a control point of
    // the cubic in the document.
    clicks_ = {Bez(cubic_, 0.5), q[2]};
    EXPECT_EQ(Run("EndBulge", "TestClickNext\rTestClickNext\r!\r", &text), 0);
    ExpectPrompts(text, "Choose a bulge - enter for no change");
    ASSERT_EQ(CountHeaders(), 1);
    ExpectBezierShape(NewestObject(), cubic_, 1e-12);
    // Four control points, not six, show that a cancel drops the degree raise as well as the
    // bulge.
    EXPECT_EQ(cmdtest::ControlPoints(NewestObject()).size(), 4u);
}

// ------------------------------------------------------------------- Test

// An arc of radius 2 continued at its end: the cubic leaves along the
// arc's tangent with curvature 0.5 toward the centre.
TEST_F(EndCommands, TestContinuesWithTheSameCurvature)
{
    ARCREC arc = {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 2}, kPi / 2};  // (2,0) to (0,2)
    ASSERT_NE(Wrap(MakeKvArc(&arc)), nullptr);
    RunUntilIdle();
    clicks_ = {{2 * std::cos(1.4), 2 * std::sin(1.4), 0}};
    std::string text;
    // The typed 1.5 is the distance of the second control point from the arc's end, giving (-1.5,
    // 2, 0), and the typed point becomes the last one. The curvature check then fixes the height
    // of the third: 1.5 * 0.5 * 1.5 * 1.5 = 1.6875 below y = 2, at 0.3125.
    ASSERT_EQ(Run("Test", "TestClickNext\r1.5\r-4,-1,0\r", &text), 1);
    ASSERT_EQ(CountHeaders(), 2);
    double P[3], T[3], K[3];
    ObjectEndFrame(NewestObject(), 0, P, T, K);
    const double P0[3] = {0, 2, 0}, T0[3] = {-1, 0, 0}, K0[3] = {0, -0.5, 0};
    ExpectPoint(P, P0, 1e-12, "start");
    ExpectPoint(T, T0, 1e-12, "tangent");
    ExpectPoint(K, K0, 1e-9, "curvature");
    const auto cv = cmdtest::ControlPoints(NewestObject());
    ASSERT_EQ(cv.size(), 4u);
    const double cv1[3] = {-1.5, 2, 0}, cv3[3] = {-4, -1, 0};
    ExpectPoint(cv[1].data(), cv1, 1e-12, "typed distance");
    ExpectPoint(cv[3].data(), cv3, 1e-12, "free point");
    EXPECT_EQ(Run("Test", "TestClickNext\r!\r"), 0);
    EXPECT_EQ(CountHeaders(), 2);
}

// --------------------------------------------------------- CurveBlendPerp

TEST_F(EndCommands, CurveBlendPerpBetweenParallelLines)
{
    ASSERT_NE(Wrap(Line({0, 0, 0}, {10, 0, 0})), nullptr);
    ASSERT_NE(Wrap(Line({0, 4, 0}, {10, 4, 0})), nullptr);
    RunUntilIdle();
    // Each line is clicked twice at the same spot, which gives the command its four picks.
    clicks_ = {{5, 0, 0}, {5, 0, 0}, {5, 4, 0}, {5, 4, 0}};
    ASSERT_EQ(Run("CurveBlendPerp", "TestClickNext\rTestClickNext\rTestClickNext\rTestClickNext\r"),
              1);
    ASSERT_EQ(CountHeaders(), 3);
    const auto cv = cmdtest::ControlPoints(NewestObject());
    ASSERT_EQ(cv.size(), 4u);
    const P3 P = cv[0], Q = cv[3];
    EXPECT_NEAR(P[1], 0, 1e-12);
    EXPECT_NEAR(Q[1], 4, 1e-12);
    EXPECT_NEAR(P[0], 5, 0.1);
    EXPECT_NEAR(Q[0], 5, 0.1);
    // The chord is measured from the control points found, because a pick can land slightly off x
    // = 5. With L close to 4 the inner points lie about 1 from their ends, near (5, 1, 0) and (5,
    // 3, 0), both on the inside of the gap.
    const double L = Len(Plus(Q, P, -1));
    const P3 up = {0, 1, 0};
    const P3 c1 = Plus(P, up, L / 4), c2 = Plus(Q, up, -L / 4);
    ExpectPoint(cv[1].data(), c1.data(), 1e-12, "CV1");
    ExpectPoint(cv[2].data(), c2.data(), 1e-12, "CV2");
}

// A chord parallel to the line has no part perpendicular to it, so nothing says to which side the
// blend should leave.
TEST_F(EndCommands, CurveBlendPerpAlongTheTangentRefused)
{
    ASSERT_NE(Wrap(Line({0, 0, 0}, {10, 0, 0})), nullptr);
    ASSERT_NE(Wrap(Line({12, 0, 0}, {16, 0, 0})), nullptr);
    RunUntilIdle();
    // Both points lie on y = 0: the chord runs along the first line.
    clicks_ = {{5, 0, 0}, {5, 0, 0}, {14, 0, 0}, {14, 0, 0}};
    std::string text;
    EXPECT_EQ(Run("CurveBlendPerp",
                  "TestClickNext\rTestClickNext\rTestClickNext\rTestClickNext\r", &text),
              0);
    EXPECT_NE(text.find("Unable to construct a blend there.\n"), std::string::npos) << text;
    EXPECT_EQ(Run("CurveBlendPerp", "TestClickNext\r!\r"), 0);
    EXPECT_EQ(CountHeaders(), 2);
}

// From the bump face's edge y = 0 the blend leaves tangent to the surface
// and across the edge: along (0, 1, h_y) of the closed form.
TEST_F(EndCommands, CurveBlendPerpFromAFaceEdge)
{
    ASSERT_NE(Wrap(cmdtest::BumpFace()), nullptr);
    ASSERT_NE(Wrap(Line({-2, 7, 0}, {6, 7, 0})), nullptr);
    RunUntilIdle();
    clicks_ = {{2, 0, 0}, {2, 0, 0}, {2, 7, 0}, {2, 7, 0}};
    ASSERT_EQ(Run("CurveBlendPerp", "TestClickNext\rTestClickNext\rTestClickNext\rTestClickNext\r"),
              1);
    const auto cv = cmdtest::ControlPoints(NewestObject());
    ASSERT_EQ(cv.size(), 4u);
    // x comes from the blend's actual start instead of the clicked 2, since the slope of the bump
    // varies along the edge. At x = 2, s is 0.5 and the slope 0.5, giving the direction (0, 1,
    // 0.5) before scaling to unit length.
    const double x = cv[0][0], s = x / 4;
    EXPECT_NEAR(cv[0][1], 0, 1e-9);
    EXPECT_NEAR(cv[0][2], 0, 1e-9);
    P3 want = {0, 1, 8 * s * (1 - s) / 4};  // d/dy of the height at y = 0
    const double n = Len(want);
    for (double& v : want) v /= n;
    // Both vectors are scaled to unit length, so only the leaving direction is tested and not the
    // distance to the second control point.
    P3 got = Plus(cv[1], cv[0], -1);
    const double g = Len(got);
    for (double& v : got) v /= g;
    ExpectPoint(got.data(), want.data(), 1e-9, "leaving direction");
}

// -------------------------------------------------------------- CurveEdit

TEST_F(EndCommands, CurveEditAddsACopyThroughTheNewPoint)
{
    const std::vector<P3> a = {{0, 0, 0}, {2, 3, 0}, {6, 3, 0}, {8, 0, 0}};
    ASSERT_NE(Wrap(Cubic(a)), nullptr);
    RunUntilIdle();
    const P3 at = Bez(a, 0.4);
    // Both picks are at t = 0.4, the point (3.104, 2.16, 0): one chooses the curve, the other the
    // place on it to drag. The typed target (4, 5, 1) also leaves the curve's plane.
    clicks_ = {at, at};
    std::string text;
    ASSERT_EQ(Run("CurveEdit", "TestClickNext\rTestClickNext\r4,5,1\r", &text), 1);
    ExpectPrompts(text, "Choose a curve to edit|kv_eval1_1 rc |Editing the curve at t = ");
    ASSERT_EQ(CountHeaders(), 2);
    const double want[3] = {4, 5, 1};
    EXPECT_LT(cmdtest::OffCurve(NewestObject(), want), 1e-9);
    // The picked curve stays as it was.
    ExpectBezierShape(GetObjectKvObject(FirstHeader->next), a, 1e-12);
    EXPECT_EQ(Run("CurveEdit", "TestClickNext\rTestClickNext\r!\r"), 0);
    EXPECT_EQ(CountHeaders(), 2);
}

// ---------------------------------------------------------------- DupEdge

TEST_F(EndCommands, DupEdgeCopiesTheEdgeCurve)
{
    ASSERT_NE(Wrap(cmdtest::BumpFace()), nullptr);
    RunUntilIdle();
    clicks_ = {{2, 0, 0}};
    std::string text;
    ASSERT_EQ(Run("DupEdge", "TestClickNext\r", &text), 1);
    ExpectPrompts(text, "Choose an edge to duplicate as a curve");
    ASSERT_EQ(CountHeaders(), 2);
    P3 a, b;
    cmdtest::CurveEnds(NewestObject(), a.data(), b.data());
    // The copy may run either way along the edge, so its ends are ordered by x before they are
    // compared.
    const P3 lo = a[0] < b[0] ? a : b, hi = a[0] < b[0] ? b : a;
    const double x0[3] = {0, 0, 0}, x1[3] = {4, 0, 0};
    ExpectPoint(lo.data(), x0, 1e-12, "start");
    ExpectPoint(hi.data(), x1, 1e-12, "end");
    for (double x = 0.25; x < 4; x += 0.5) {
        const double p[3] = {x, 0, 0};
        EXPECT_LT(cmdtest::OffCurve(NewestObject(), p), 1e-9);
    }
    EXPECT_EQ(Run("DupEdge", "!\r"), 0);
}

// ------------------------------------------------------------ placeholders

TEST_F(EndCommands, DivideAndAttachOnlyPrint)
{
    ASSERT_NE(Wrap(Line({0, 0, 0}, {10, 0, 0})), nullptr);
    RunUntilIdle();
    for (const char* name : {"Divide", "Attach"}) {
        std::string text;
        EXPECT_EQ(Run(name, "", &text), 0);
        EXPECT_NE(text.find("This isn't quite finished yet. Next beta.\n"), std::string::npos)
            << name << text;
        EXPECT_EQ(CountHeaders(), 1);
    }
    // This name is only looked up, not run, so the check covers its registration alone.
    EXPECT_NE(FindCommand("qmdivide"), nullptr);
}

}  // namespace

}  // namespace endcmds_test
