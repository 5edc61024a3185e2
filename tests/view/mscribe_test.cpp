// The digitizer arm in the running program, a pseudo-terminal playing the
// arm: the calibration against the frame's closed form, calibrations that
// keep the old frame, the modes and the pause that ignore the arm, the
// pedal rule, the end snap by model distance, the sketch, the messages of
// a missing port, and the port's hang-up at shutdown and on a quit.
#include "app/app_harness.h"
#include "core/command.h"
#include "core/globals.h"
#include "core/pointhistory.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/object.h"
#include "gk/gk_alloc.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "platform/test.h"
#include "support/arm_port.h"
#include "view/getpoint.h"
#include "view/mscribe.h"
#include "view/osnap.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace mscribe_test {

namespace {

using apptest::AppTest;
using testsupport::ArmPort;
using testsupport::DigitizerEnv;

// A plain aggregate, so the case tables below can brace-initialize it, and an empty {} gives the
// zero vector.
struct Vec {
    double x, y, z;
};

Vec Sub(Vec a, Vec b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double Dot(Vec a, Vec b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec Scaled(Vec a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
// The vector must not be zero: 1 / sqrt(0) is infinite and 0 times infinity is NaN, which would
// spoil a whole expected frame. Callers therefore pass only frames whose three clicks are distinct
// and not collinear.
Vec Unit(Vec a)
{
    return Scaled(a, 1 / std::sqrt(Dot(a, a)));
}
// What the arm reports: the value as a float.
Vec AsFloat(Vec a)
{
    // The narrowing matters for values such as -7.3 that a float cannot hold. Comparing the picked
    // point with the unrounded double would miss the 1e-9 tolerance, so expectations are built
    // from the rounded value.
    return {(float)a.x, (float)a.y, (float)a.z};
}

// The model point of a raw point p in the frame through o with x along a - o
// and y in the plane of b (Gram-Schmidt), the origin moved to offset.
Vec ClosedForm(Vec o, Vec a, Vec b, Vec offset, Vec p)
{
    // With o = (0, 0, 1), a = (0, 2, 1) and b = (-3, 1, 1), x becomes (0, 1, 0). The part of b - o
    // along x is 1, and removing it leaves (-3, 0, 0), so y is (-1, 0, 0).
    const Vec x = Unit(Sub(a, o));
    const Vec bo = Sub(b, o);
    const Vec y = Unit(Sub(bo, Scaled(x, Dot(bo, x))));
    // The cross product x × y, of unit length because x and y are perpendicular units. It makes
    // the frame right-handed, so a b on the other side of the x axis flips the sign of the third
    // coordinate.
    const Vec n = {x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z, x.x * y.y - x.y * y.x};
    const Vec d = Sub(p, o);
    return {offset.x + Dot(d, x), offset.y + Dot(d, y), offset.z + Dot(d, n)};
}

// Walks the document's linked list from its head. Tests take the count before and after a command
// to see whether an object was added, or removed again by Undo.
int CountHeaders()
{
    int n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) ++n;
    return n;
}

// Fixture that ties a pseudo-terminal arm to the running program. Input is scheduled ahead with
// delays, then a command or GetPoint runs and consumes it, so the helpers must queue the reports
// and keys before they start the wait.
class ArmInput : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so it has to be
        // checked here before the port and the views are used.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(port.Ok());
        RunUntilIdle();
        // With no persistent snap, a picked point is the arm's own position unless a test asks for
        // snapping.
        SetPersistentOsnap(0);
        ClearPointHistory();
        VIEWPORT* top = View("Top");
        ASSERT_TRUE(top);
        SetActiveViewport(top);
    }
    void TearDown() override
    {
        SetPersistentOsnap(0);
        AppTest::TearDown();
    }
    // Mscribe with the clicks at o, a and b (each a move with the pedal up,
    // then the press) and `answer` typed at the origin prompt.
    std::string Calibrate(Vec o, Vec a, Vec b, const char* answer)
    {
        // The six reports arrive at 100, 110, 120, 130, 140 and 150 ms. The pedal-up report ahead
        // of each press is needed because a press counts only after a release.
        uint32_t t = 100;
        for (Vec v : {o, a, b}) {
            port.ReportAfter(t, v.x, v.y, v.z, 0);
            port.ReportAfter(t + 10, v.x, v.y, v.z, 1);
            t += 20;
        }
        // Typed at 400 ms, well after the third click at 150, so the text reaches the origin
        // prompt and not a pedal wait. It is queued before Typed, which runs the command through
        // to its end.
        headless::Type(answer, headless::After(400));
        return Typed({"Mscribe"});
    }
    // Activated without a calibration (Escape at the first pedal wait): the
    // world frame.
    void Activate()
    {
        headless::Type("\x1b", headless::After(100));
        const std::string text = Typed({"Mscribe"});
        // A failure here leaves only this helper, and the calling test carries on without an arm.
        ASSERT_NE(text.find("MicroScribe Activated.\n"), std::string::npos) << text;
    }
    // A point request answered by the arm's reports (each 10 ms after the
    // one before), or by an Escape at 500 ms.
    int ArmPoint(GETPOINT* gp, const std::vector<std::pair<Vec, int>>& reports)
    {
        // Reports start at 100 ms, so up to 40 of them arrive before the Escape at 500. If none is
        // accepted, that Escape ends the request and GetPoint gives -1, which is how the tests
        // recognize ignored input.
        uint32_t t = 100;
        for (const auto& r : reports) {
            port.ReportAfter(t, r.first.x, r.first.y, r.first.z, r.second);
            t += 10;
        }
        headless::Type("\x1b", headless::After(500));
        const int rc = GetPoint(gp);
        Settle();
        ShowCommandPrompt();  // as after a command
        return rc;
    }

    // Must stay declared before env: members are initialized in declaration order, and env takes
    // its path from port. Both exist before SetUp starts the program.
    ArmPort port;
    DigitizerEnv env{port.Path().c_str()};
};

TEST_F(ArmInput, CalibrationOnATiltedSkewedFrameMapsByTheClosedForm)
{
    // x not of unit length, y neither perpendicular to it nor in a
    // coordinate plane; values exact in floats.
    const Vec o = {1.5, -2.25, 0.75}, a = {4.5, 1.75, 2.25}, b = {-0.5, 1.25, 5.5};
    const std::string text = Calibrate(o, a, b, "5,6,7\r");
    EXPECT_EQ(text,
              "Command: Mscribe\nMicroScribe Activated.\n"
              "Choose an origin with the MicroScribe.\n"
              "Choose an x axis point with the MicroScribe.\n"
              "Choose a y axis point with the MicroScribe.\n"
              "Choose a point in Bront to map origin to (enter for world origin): 5,6,7\n"
              "Command: ");
    const Vec offset = {5, 6, 7};
    // The points o and a check the frame itself: o must land on the offset (5, 6, 7), and a, about
    // 5.22 away from o, on about (10.22, 6, 7). The last point has coordinates that are not exact
    // in a float.
    const Vec points[] = {{0.125, 0.5, -3.75}, {10, 20, 30}, o, a, {-7.3, 2.9, 0.01}};
    for (const Vec& p : points) {
        GETPOINT gp;
        InitGetPoint(&gp);
        // The first report lies one unit away with the pedal up, so the press at p follows a
        // release. If the wrong report were taken, the result would be off by a whole unit.
        ASSERT_EQ(ArmPoint(&gp, {{{p.x + 1, p.y, p.z}, 0}, {p, 1}}), 0) << p.x;
        const Vec want = ClosedForm(o, a, b, offset, AsFloat(p));
        EXPECT_NEAR(gp.point[0], want.x, 1e-9) << p.x;
        EXPECT_NEAR(gp.point[1], want.y, 1e-9) << p.x;
        EXPECT_NEAR(gp.point[2], want.z, 1e-9) << p.x;
        EXPECT_EQ(gp.viewport, ActiveViewport);
    }
    // Enter at the origin prompt: the world origin.
    const Vec o2 = {0, 0, 1}, a2 = {0, 2, 1}, b2 = {-3, 1, 1};
    Calibrate(o2, a2, b2, "\r");
    GETPOINT gp;
    InitGetPoint(&gp);
    // Here p - o2 is (-2, 3, 3). Against the axes (0, 1, 0), (-1, 0, 0) and (0, 0, 1) it gives (3,
    // 2, 3), so the expected x of 3 is the arm's travel along world y.
    const Vec p = {-2, 3, 4};
    ASSERT_EQ(ArmPoint(&gp, {{{0, 0, 0}, 0}, {p, 1}}), 0);
    const Vec want = ClosedForm(o2, a2, b2, {0, 0, 0}, p);
    EXPECT_NEAR(gp.point[0], want.x, 1e-12);
    EXPECT_NEAR(gp.point[1], want.y, 1e-12);
    EXPECT_NEAR(gp.point[2], want.z, 1e-12);
    EXPECT_NEAR(gp.point[0], 3, 1e-12) << "the frame's x runs along world y";
}

TEST_F(ArmInput, CancelledAndDegenerateCalibrationsKeepTheOldFrame)
{
    // The axes are x = (1, 0, 0), y = (0, 0, 1) and normal (0, -1, 0). The probe (2, 3, 5) is (1,
    // 2, 4) from o and maps to (1, 4, -2), which differs from the world point, so a fallback to
    // the world frame would show.
    const Vec o = {1, 1, 1}, a = {3, 1, 1}, b = {1, 1, 4};  // y along world z
    Calibrate(o, a, b, "\r");
    const Vec probe = {2, 3, 5};
    const Vec want = ClosedForm(o, a, b, {0, 0, 0}, probe);
    struct Case {
        const char* name;
        Vec o, a, b;
        const char* answer;
        bool escape_at_pedal;
    } cases[] = {
        {"escape at the origin prompt", {0, 0, 0}, {0, 5, 0}, {5, 0, 0}, "\x1b", false},
        {"collinear clicks", {0, 0, 0}, {1, 1, 1}, {3, 3, 3}, "\r", false},
        {"x point on the origin", {2, 2, 2}, {2, 2, 2}, {3, 0, 0}, "\r", false},
        {"y point on the origin", {2, 2, 2}, {3, 0, 0}, {2, 2, 2}, "\r", false},
        {"escape at a pedal wait", {0, 0, 0}, {0, 5, 0}, {5, 0, 0}, "", true},
    };
    // The good calibration is not repeated between cases, so each one also relies on the earlier
    // ones having left the frame alone.
    for (const Case& c : cases) {
        if (c.escape_at_pedal) {
            // Only the origin is clicked, and the Escape at 200 ms meets the wait for the x axis
            // point. The transcript has no activation line because the arm is already active from
            // the first calibration.
            port.ReportAfter(100, c.o.x, c.o.y, c.o.z, 0);
            port.ReportAfter(110, c.o.x, c.o.y, c.o.z, 1);
            headless::Type("\x1b", headless::After(200));
            const std::string text = Typed({"Mscribe"});
            EXPECT_EQ(text,
                      "Command: Mscribe\nChoose an origin with the MicroScribe.\n"
                      "Choose an x axis point with the MicroScribe.\nCommand: ")
                << c.name;
        } else {
            Calibrate(c.o, c.a, c.b, c.answer);
        }
        GETPOINT gp;
        InitGetPoint(&gp);
        ASSERT_EQ(ArmPoint(&gp, {{{9, 9, 9}, 0}, {probe, 1}}), 0) << c.name;
        EXPECT_NEAR(gp.point[0], want.x, 1e-12) << c.name;
        EXPECT_NEAR(gp.point[1], want.y, 1e-12) << c.name;
        EXPECT_NEAR(gp.point[2], want.z, 1e-12) << c.name;
    }
}

// Runs one request per mode with the arm at a new place each time. An accepted point shows what
// the mode does to it: on the plane (2, 3, 4) becomes (2, 3, 0), and the elevator turns (3, 4, 5)
// into (0, 0, 5), keeping only the height. An ignored arm leaves the request to the Escape.
TEST_F(ArmInput, ModesAndThePauseThatIgnoreTheArm)
{
    Activate();
    struct Case {
        const char* name;
        int mode;
        bool paused;
        bool taken;
        Vec want;  // for the arm at (i + 1, i + 2, i + 3)
    } cases[] = {
        {"free", kGpFree, false, true, {1, 2, 3}},
        {"on the plane", kGpCplane, false, true, {2, 3, 0}},
        {"elevator", kGpElevator, false, true, {0, 0, 5}},
        {"along a line", kGpLine, false, false, {}},
        {"elevated plane", kGpElevatedPlane, false, false, {}},
        {"paused", kGpFree, true, false, {}},
    };
    int i = 0;
    for (const Case& c : cases) {
        if (c.paused) {
            EXPECT_EQ(Typed({"PauseMscribe"}), "Command: PauseMscribe\nMicroScribe Paused.\nCommand: ");
        }
        GETPOINT gp;
        InitGetPoint(&gp);
        gp.mode = c.mode;
        const double up[3] = {0, 0, 1};
        // The direction is world up for all the modes, so a line request has a valid axis and its
        // refusal is due to the mode alone.
        for (int k = 0; k < 3; ++k) gp.direction[k] = up[k];
        gp.plane = ActiveViewport->cplane;
        const Vec p = {i + 1.0, i + 2.0, i + 3.0};
        const int rc = ArmPoint(&gp, {{{p.x, p.y, p.z + 0.5}, 0}, {p, 1}});
        if (c.paused) {
            // Resumed before the early exit below, since the pause is a toggle that would
            // otherwise outlast the case.
            EXPECT_EQ(Typed({"PauseMscribe"}), "Command: PauseMscribe\nMicroScribe Resumed.\nCommand: ");
        }
        // Advances for ignored cases too, which keeps the arm's position in step with the row
        // number that the expected values are written for.
        ++i;
        if (!c.taken) {
            EXPECT_EQ(rc, -1) << c.name;
            continue;
        }
        ASSERT_EQ(rc, 0) << c.name;
        EXPECT_NEAR(gp.point[0], c.want.x, 1e-12) << c.name;
        EXPECT_NEAR(gp.point[1], c.want.y, 1e-12) << c.name;
        EXPECT_NEAR(gp.point[2], c.want.z, 1e-12) << c.name;
    }
}

// Pins down the pedal rule: within one request the pedal must be seen up and then down. Motion is
// not required for a press, and motion with the pedal up, or with it held from the first report
// on, picks nothing.
TEST_F(ArmInput, APressAfterAReleasePicksEvenOnAStillArm)
{
    Activate();
    struct Case {
        const char* name;
        std::vector<std::pair<Vec, int>> reports;
        bool taken;
    } cases[] = {
        {"a still press", {{{1, 1, 1}, 0}, {{1, 1, 1}, 1}}, true},
        {"a press while moving", {{{2, 2, 2}, 0}, {{2.001, 2, 2}, 1}}, true},
        {"moves with the pedal up", {{{3, 3, 3}, 0}, {{3, 4, 3}, 0}}, false},
        {"held down from before the request", {{{4, 4, 4}, 1}, {{4, 5, 4}, 1}}, false},
        {"a change below the step", {{{5, 5, 5}, 0}, {{5.00005, 5, 5}, 0}, {{5.00005, 5, 5}, 1}},
         true},
    };
    for (const Case& c : cases) {
        GETPOINT gp;
        InitGetPoint(&gp);
        const int rc = ArmPoint(&gp, c.reports);
        EXPECT_EQ(rc, c.taken ? 0 : -1) << c.name;
        if (rc == 0) {
            // Tight enough to tell 5.00005 from 5: a move too small to count as a step must still
            // show in the picked point. It leaves room for float rounding, which is below 1e-6
            // here.
            EXPECT_NEAR(gp.point[0], c.reports.back().first.x, 1e-6) << c.name;
            double q[3];
            // In the world frame the arm's current point and the picked one are the same number,
            // so the comparison below is exact.
            ASSERT_EQ(GetMscribePoint(q), 1);
            EXPECT_EQ(q[0], gp.point[0]) << c.name;
        }
    }
    // Reports while no input is waited for are not taken: at the next
    // prompt a report just beside the last one is still a move.
    port.Report(6, 6, 6, 0);
    port.Report(7, 7, 7, 0);
    RunUntilIdle();
    GETPOINT gp;
    InitGetPoint(&gp);
    EXPECT_EQ(ArmPoint(&gp, {{{7.00005, 7, 7}, 0}, {{7.00005, 7, 7}, 1}}), 0);
}

// The snap reach is a distance in model space, tried just inside and just outside 0.3. A one-shot
// or a persistent setting of 1 snaps, and in the last row a one-shot of 6 overrides the persistent
// 1, so the point stays where the arm is.
TEST_F(ArmInput, EndSnapReachesCurveEndsWithinThreeTenths)
{
    const double s[3] = {0, 0, 0}, e[3] = {10, 0, 0};
    ASSERT_TRUE(AddKvObject(kv_crv_line(s, e, 3)));
    EndUndoRecord();
    RunUntilIdle();
    Activate();
    struct Case {
        double distance;
        int oneshot, persistent;
        bool snapped;
    } cases[] = {
        {0.29, 1, 0, true},  {0.31, 1, 0, false}, {0.29, 0, 1, true},
        {0.31, 0, 1, false}, {0.29, 0, 0, false}, {0.29, 6, 1, false},
    };
    int i = 0;
    for (const Case& c : cases) {
        SetPersistentOsnap(c.persistent);
        GETPOINT gp;
        InitGetPoint(&gp);
        gp.osnap = c.oneshot;
        // Away from the end in all three directions; a different approach
        // each time so that every report moves the arm.
        const double k = (i++ % 2) ? 1 : -1;
        // The factors 0.6, 0.48 and 0.64 form a unit vector (0.36 + 0.2304 + 0.4096 = 1), so p is
        // exactly c.distance from the end. For 0.29 the offsets are 0.174, 0.1392 and 0.1856. The
        // sign k alternates the side in x.
        const Vec p = {10 + k * 0.6 * c.distance, 0.48 * c.distance, 0.64 * c.distance};
        const std::string why = std::to_string(c.distance) + " " + std::to_string(c.oneshot) +
                                " " + std::to_string(c.persistent);
        // The pedal-up report is one unit off in y, beyond the snap reach, so only the press can
        // snap.
        ASSERT_EQ(ArmPoint(&gp, {{{p.x, p.y + 1, p.z}, 0}, {p, 1}}), 0) << why;
        const Vec want = c.snapped ? Vec{10, 0, 0} : AsFloat(p);
        EXPECT_NEAR(gp.point[0], want.x, 1e-12) << why;
        EXPECT_NEAR(gp.point[1], want.y, 1e-12) << why;
        EXPECT_NEAR(gp.point[2], want.z, 1e-12) << why;
        // The request names an object only when a snap found one, so a plain arm point must leave
        // it null.
        EXPECT_EQ(gp.object != nullptr, c.snapped) << why;
    }
}

TEST_F(ArmInput, ATracedHelixSketchesOneCurveAsOneUndoStep)
{
    Activate();
    const int before = CountHeaders();
    // A helix of radius 2 rising 1 a turn, reported every 0.05 along it.
    std::vector<Vec> helix;
    for (int k = 0; k <= 300; ++k) {
        // Dividing the arc length by the helix's speed, about 2.006 per radian, spaces the points
        // 0.05 apart along the curve. 300 steps cover a length of 15, or about 1.19 turns.
        const double t = k * 0.05 / std::hypot(2.0, 1 / (2 * M_PI));
        helix.push_back(AsFloat({2 * std::cos(t), 2 * std::sin(t), t / (2 * M_PI)}));
    }
    uint32_t t = 100;
    // Starts with the pedal up, one unit above the helix, so the next report is a fresh press. The
    // closing report repeats the last point with the pedal up and ends the stroke without adding
    // length.
    port.ReportAfter(t, helix[0].x, helix[0].y, helix[0].z + 1, 0);
    for (const Vec& v : helix) port.ReportAfter(t += 10, v.x, v.y, v.z, 1);
    port.ReportAfter(t += 10, helix.back().x, helix.back().y, helix.back().z, 0);
    const std::string text = Typed({"MscribeSketch"});
    EXPECT_EQ(text, "Command: MscribeSketch\nPush and hold the pedal to sketch a curve.\nCommand: ");
    ASSERT_EQ(CountHeaders(), before + 1);

    // The points kept: the first, then each at least 0.1 from the last kept.
    std::vector<Vec> kept = {helix[0]};
    // Two steps along the arc give a chord just under 0.1, because a chord is shorter than its
    // arc, so every third point is kept. That makes 1 + 300 / 3 = 101 points, just over the bound
    // checked below.
    for (const Vec& v : helix) {
        const Vec d = Sub(v, kept.back());
        if (std::sqrt(Dot(d, d)) >= 0.1) kept.push_back(v);
    }
    ASSERT_GT(kept.size(), 100u);
    // Relies on a new object standing at the head of the document's list.
    KV_OB* curve = GetObjectKvObject(FirstHeader);
    ASSERT_TRUE(curve);
    double dom[2];
    ASSERT_EQ(kv_domain(curve, dom), 0);
    std::vector<Vec> samples;
    // 20001 samples over a length of about 15 lie under 0.001 apart on average, so the gaps
    // between them hardly count against the 0.1 tolerance.
    for (int k = 0; k <= 20000; ++k) {
        double P[3];
        ASSERT_GE(kv_eval1_0(dom[0] + (dom[1] - dom[0]) * k / 20000, curve, P), 0);
        samples.push_back({P[0], P[1], P[2]});
    }
    for (const Vec& q : kept) {
        double best = 1e300;
        // Holds the squared distance, and the root is taken once after the search.
        for (const Vec& s : samples) best = std::min(best, Dot(Sub(q, s), Sub(q, s)));
        EXPECT_LE(std::sqrt(best), 0.1) << q.x << " " << q.y << " " << q.z;
    }
    // A single Undo must take the whole curve away, however many points went into it.
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), before);
}

// A stroke becomes a curve only if it has more than two kept points and ends by lifting the pedal.
// A key typed while the pedal is held throws away even a stroke of three points, and a key before
// the press ends the wait.
TEST_F(ArmInput, TapsAndKeysSketchNothing)
{
    Activate();
    const int before = CountHeaders();
    struct Case {
        const char* name;
        std::vector<std::pair<Vec, int>> reports;
        const char* key;  // typed after the reports, null for none
    } cases[] = {
        {"a tap", {{{0, 0, 0}, 0}, {{1, 0, 0}, 1}, {{1, 0, 0}, 0}}, 0},
        {"two points", {{{0, 0, 1}, 0}, {{0, 0, 0}, 1}, {{0.5, 0, 0}, 1}, {{0.5, 0, 0}, 0}}, 0},
        {"Escape while held", {{{0, 1, 0}, 0}, {{0, 0, 0}, 1}, {{1, 0, 0}, 1}, {{2, 0, 0}, 1}}, "\x1b"},
        {"a letter while held", {{{0, 2, 0}, 0}, {{0, 0, 0}, 1}, {{1, 0, 0}, 1}, {{2, 0, 0}, 1}}, "a"},
        {"a key before the pedal", {{{0, 3, 0}, 0}}, " "},
    };
    for (const Case& c : cases) {
        uint32_t t = 100;
        for (const auto& r : c.reports) port.ReportAfter(t += 10, r.first.x, r.first.y, r.first.z, r.second);
        // Comes 50 ms after the last report, so the stroke is fully collected and still held when
        // the key arrives.
        if (c.key) headless::Type(c.key, headless::After(t + 50));
        EXPECT_EQ(Typed({"MscribeSketch"}),
                  "Command: MscribeSketch\nPush and hold the pedal to sketch a curve.\nCommand: ")
            << c.name;
        EXPECT_EQ(CountHeaders(), before) << c.name;
    }
}

// The sketch's fit and its curve in the document, with each GK and kernel
// allocation failing in turn: nothing added, or the clean run's curve (and
// nothing leaked either way).
TEST_F(ArmInput, SketchWithEachAllocationFailing)
{
    Activate();
    // Draws the same short stroke on each call and returns how many objects it added. The
    // difference is used because curves from earlier rounds stay in the document.
    auto sketch = [this] {
        uint32_t t = 100;
        port.ReportAfter(t, 0, 5, 0, 0);
        // Nine points from (0, 0) to (2, 0.64), at least 0.25 apart, so all of them pass the 0.1
        // spacing.
        for (int i = 0; i <= 8; ++i) port.ReportAfter(t += 10, 0.25 * i, 0.01 * i * i, 0, 1);
        port.ReportAfter(t += 10, 2, 0.64, 0, 0);
        const int before = CountHeaders();
        Typed({"MscribeSketch"});
        return CountHeaders() - before;
    };
    // The run without failures comes first: it proves the stroke gives a curve and supplies the
    // start point that later runs are compared with.
    ASSERT_EQ(sketch(), 1);
    double clean[3];
    ASSERT_GE(kv_ob_start_pt(GetObjectKvObject(FirstHeader), clean), 0);
    for (const bool gk : {true, false}) {
        int failed = 0;
        // Makes the nth allocation fail for n = 1, 2, 3 and so on. If a run makes 40 allocations,
        // n = 41 is not reached, that run completes normally and the loop ends.
        for (long n = 1; n < 100000; ++n) {
            gk ? gk_alloc_fail_at(n) : kv_alloc_fail_at(n);
            const int added = sketch();
            // Read before the hook is switched off on the next line, while the count still belongs
            // to this run.
            const bool reached = (gk ? gk_alloc_count() : kv_alloc_count()) >= n;
            gk ? gk_alloc_fail_at(0) : kv_alloc_fail_at(0);
            ASSERT_TRUE(added == 0 || added == 1) << n;
            if (added) {
                double p[3];
                ASSERT_GE(kv_ob_start_pt(GetObjectKvObject(FirstHeader), p), 0);
                // Compared exactly: a run that still adds a curve despite a failed allocation must
                // give the same start, not an approximation of it.
                EXPECT_EQ(p[0], clean[0]) << n;
                EXPECT_EQ(p[1], clean[1]) << n;
            } else {
                ++failed;
            }
            // Stopping at the first failure avoids repeating the same message for thousands of
            // values of n.
            if (!reached || HasFailure()) break;
        }
        // Guards against an empty test: at least one injected failure must actually have prevented
        // the curve.
        EXPECT_GT(failed, 0) << (gk ? "gk" : "kv");
    }
}

TEST_F(ArmInput, CommandsWithoutTheArm)
{
    struct Case {
        const char* env;  // null: BRONT_DIGITIZER unset
        const char* command;
        const char* transcript;
    } cases[] = {
        {nullptr, "Mscribe",
         "Command: Mscribe\nUnable to locate armdll32.dll - MicroScribe not activated.\n"
         "No digitizer port is set: BRONT_DIGITIZER names its serial device.\n"
         "Couldn't find the MicroScribe.\nCommand: "},
        {"/nonexistent/arm-port", "Mscribe",
         "Command: Mscribe\nUnable to use armdll32.dll - MicroScribe not activated.\n"
         "Digitizer port /nonexistent/arm-port: No such file or directory\n"
         "Couldn't find the MicroScribe.\nCommand: "},
        {nullptr, "MscribeSketch", "Command: MscribeSketch\nMscribe isn't activated yet.\nCommand: "},
        {nullptr, "MscribeOff", "Command: MscribeOff\nMicroScribe wasn't activated.\nCommand: "},
    };
    for (const Case& c : cases) {
        // Overrides the fixture's port for one round only. The Activate call further down depends
        // on the fixture's setting being back in force.
        DigitizerEnv scoped(c.env);
        EXPECT_EQ(Typed({c.command}), c.transcript) << c.command;
        EXPECT_FALSE(MscribeIsActive());
    }
    // The commands' answers.
    {
        DigitizerEnv none(nullptr);
        EXPECT_EQ(MscribeCommand(), 1);
        EXPECT_EQ(MscribeSketchCommand(), 0);
        EXPECT_EQ(MscribeOffCommand(), 1);
        // Called twice so that the toggle ends where it began. The typed PauseMscribe below then
        // prints Paused, not Resumed.
        EXPECT_EQ(PauseMscribeCommand(), 1);
        EXPECT_EQ(PauseMscribeCommand(), 1);
        ShowCommandPrompt();
    }
    // The pause is kept while the arm is off.
    EXPECT_EQ(Typed({"PauseMscribe"}), "Command: PauseMscribe\nMicroScribe Paused.\nCommand: ");
    // Activation succeeds and prints its message while paused, but MscribeIsActive stays false
    // until the pause is lifted.
    Activate();
    EXPECT_FALSE(MscribeIsActive());
    EXPECT_EQ(Typed({"PauseMscribe"}), "Command: PauseMscribe\nMicroScribe Resumed.\nCommand: ");
    EXPECT_TRUE(MscribeIsActive());
}

// Checks from the arm's side that the port is really closed, not just flagged off. Activating
// again must reopen the same port, and closing the program must then hang it up without a
// MscribeOff.
TEST_F(ArmInput, SwitchedOffAndShutDownTheArmSeesTheHangUp)
{
    Activate();
    EXPECT_FALSE(port.HungUp());
    EXPECT_EQ(Typed({"MscribeOff"}), "Command: MscribeOff\nMicroScribe Deactivated.\nCommand: ");
    EXPECT_TRUE(port.HungUp());
    EXPECT_FALSE(MscribeIsActive());
    Activate();
    EXPECT_FALSE(port.HungUp());
    Close();
    EXPECT_FALSE(running_);
    EXPECT_TRUE(port.HungUp()) << "shutdown closes the port";
}

TEST_F(ArmInput, MscribeRunsInsideAnotherPrompt)
{
    // The delays set the sequence, not the order of these lines: Mscribe is typed at 50 ms into
    // the open point request, this Escape leaves its calibration at 100, and the press at 210
    // answers the outer request. The Escape at 500 is only a fallback.
    headless::Type("\x1b", headless::After(100));
    headless::Type("Mscribe\r", headless::After(50));
    port.ReportAfter(200, 7, 8, 9, 0);
    port.ReportAfter(210, 7, 8, 9, 1);
    GETPOINT gp;
    InitGetPoint(&gp);
    headless::Type("\x1b", headless::After(500));
    EXPECT_EQ(GetPoint(&gp), 0);
    Settle();
    // Exact comparison is possible because small whole numbers survive the float and the world
    // frame leaves them unchanged.
    EXPECT_EQ(gp.point[0], 7);
    EXPECT_EQ(gp.point[2], 9);
}

// Reuses the arm fixture with a command name as parameter, since the calibration and the sketch
// each wait for the pedal and both must give way to a quit.
class ArmQuit : public ArmInput, public ::testing::WithParamInterface<const char*> {};

TEST_P(ArmQuit, AQuitDuringAPedalWaitEndsTheProgram)
{
    const std::string command = GetParam();
    // The sketch refuses to start without an active arm, whereas Mscribe opens the port itself.
    if (command == "MscribeSketch") Activate();
    port.ReportAfter(100, 1, 2, 3, 0);
    // The close message is posted at 150 ms, after a report with the pedal up, so it arrives while
    // the command is still waiting for a press. The wait has to end and let the program exit with
    // code 0 and the port closed.
    headless::Run([] { PostMessage(MainWindow, WM_CLOSE, 0, 0); }, headless::After(150));
    Typed({command});
    EXPECT_FALSE(running_) << command;
    EXPECT_EQ(exit_code_, 0);
    EXPECT_TRUE(port.HungUp());
}

INSTANTIATE_TEST_SUITE_P(Loops, ArmQuit, ::testing::Values("Mscribe", "MscribeSketch"));

}  // namespace

}  // namespace mscribe_test
