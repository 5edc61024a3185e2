// The view operations on a headless viewport: zoom by factor and to a box
// (the box's corners must land inside the window), pan, dolly and lens
// steps, rotation about the world axes and about the view's own axes
// (checked against the view frame turned independently), views from
// frames, and world points read back from a depth buffer the test fills.
#include "core/frames.h"
#include "core/rects.h"
#include "core/settings.h"
#include "view/navigate.h"
#include "view/projection.h"
#include "view/view_fixture.h"
#include "view/viewstack.h"

#include "platform/win.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

namespace navigate_test {

namespace {

using viewtest::View;

// Keeps the navigation settings of the program as they were.
struct SettingsGuard {
    // These initialisers copy the globals when the guard is constructed, so the saved values are
    // the ones in force at the start of the test. A setting added to the tests needs both a member
    // here and a line in the destructor.
    double zin = ZoomInFactor, zout = ZoomOutFactor, border = ExtentsBorder,
           pborder = PerspectiveExtentsBorder, panstep = AbsolutePanStep,
           panfactor = RelativePanFactor, rotstep = AbsoluteRotateStep;
    int panabs = PanAbsolute, revpan = ReversePan, rotabs = RotateAbsolute,
        divisions = RotateDivisions, revrot = ReverseRotate, poles = StopAtPoles,
        relative = RotateRelativeToView;
    ~SettingsGuard()
    {
        ZoomInFactor = zin;
        ZoomOutFactor = zout;
        ExtentsBorder = border;
        PerspectiveExtentsBorder = pborder;
        AbsolutePanStep = panstep;
        RelativePanFactor = panfactor;
        AbsoluteRotateStep = rotstep;
        PanAbsolute = panabs;
        ReversePan = revpan;
        RotateAbsolute = rotabs;
        RotateDivisions = divisions;
        ReverseRotate = revrot;
        StopAtPoles = poles;
        RotateRelativeToView = relative;
    }
};

// Each test gets a fresh fixture, so viewports, view stacks and saved settings do not carry over
// from one test to the next.
class Navigate : public viewtest::ViewportTest {
protected:
    VIEWPORT* Make(View view, int w = 300, int h = 200)
    {
        VIEWPORT* vp = MakeViewport(w, h, view);
        // The records are zeroed, so valid starts at 0 in all of them. The tests rely on that when
        // they read a record to see whether an operation pushed the old view.
        vp->undoviews = (VIEWREC*)calloc(kViewStackSize, sizeof(VIEWREC));
        vp->redoviews = (VIEWREC*)calloc(kViewStackSize, sizeof(VIEWREC));
        vp->viewstacksize = kViewStackSize;
        return vp;
    }
    // The view, its stacks and its projection as Make left them.
    void Reset(VIEWPORT* vp, View view)
    {
        // The angles, target and sizes are set first because the projection is computed from them.
        // Emptying both stacks lets a test treat record 0 as the push of its own next step.
        viewtest::SetStandardView(vp, view);
        ClearViewUndo(vp);
        ClearViewRedo(vp);
        Reproject(vp);
    }
    void TearDown() override
    {
        // The stacks come from calloc in Make, so they are freed here while vps_ still lists the
        // viewports. The pointers are nulled so that the base teardown does not see freed memory.
        for (VIEWPORT* vp : vps_)
            if (vp) {
                free(vp->undoviews);
                free(vp->redoviews);
                vp->undoviews = vp->redoviews = nullptr;
            }
        ViewportTest::TearDown();
    }
    // As a member it is destroyed after TearDown, also when a failed ASSERT leaves the test body
    // early, so changed settings cannot leak into later tests.
    SettingsGuard guard_;
};

// A tolerance of 0 asks for exact equality, which some callers use for values that must be copied
// through unchanged.
void ExpectVec(const double* got, const double* want, double tol, const std::string& what)
{
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " [" << k << "]";
}

TEST_F(Navigate, ZoomInOutScalesSizeOrDistanceAndPushes)
{
    VIEWPORT* top = Make(View::Top);
    VIEWPORT* persp = Make(View::Perspective);
    EXPECT_EQ(ZoomInOut(top, 0.5), 1);
    // A parallel view zooms by its size, 16 * 0.5 = 8, and keeps its distance. The perspective
    // view below does the reverse: 100 * 2 = 200, with the lens size left at 0.12.
    EXPECT_DOUBLE_EQ(top->viewplanesize, 8);
    EXPECT_DOUBLE_EQ(top->distance, 100);
    EXPECT_EQ(top->undoviews[0].valid, 1);
    EXPECT_DOUBLE_EQ(top->undoviews[0].viewplanesize, 16);
    EXPECT_EQ(ZoomInOut(persp, 2), 1);
    EXPECT_DOUBLE_EQ(persp->distance, 200);
    EXPECT_DOUBLE_EQ(persp->viewplanesize, 0.12);
    // Too small a factor: nothing, nothing pushed.
    EXPECT_EQ(ZoomInOut(persp, 5e-8), 0);
    EXPECT_EQ(ZoomInOut(persp, -5e-8), 0);
    // The one accepted zoom filled record 0. A push by either refused call would have moved it
    // down and made record 1 valid.
    EXPECT_EQ(persp->undoviews[1].valid, 0);
    EXPECT_EQ(ZoomInOut(nullptr, 2), 0);
}

// After ZoomToBox every corner of the box projects inside the window; with
// the borders set to 1 the fit is tight (some corner within a pixel of an
// edge in a parallel view).
TEST_F(Navigate, ZoomToBoxFramesTheBox)
{
    ExtentsBorder = 1;
    PerspectiveExtentsBorder = 0;
    // The fixed seed gives the same boxes on each run, so a failure can be repeated.
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> coord(-30, 30), size(0.5, 20);
    for (View view : {View::Top, View::Front, View::Perspective})
        for (auto [w, h] : {std::pair{300, 200}, std::pair{200, 300}}) {
            // The wide and the tall window make the fit depend on different sides, so a fit that
            // looks only at the width or only at the height fails in one of them.
            VIEWPORT* vp = Make(view, w, h);
            for (int n = 0; n < 10; ++n) {
                Reset(vp, view);
                BBOX box = {1, {coord(rng), coord(rng), coord(rng)}, {}};
                for (int k = 0; k < 3; ++k) box.max[k] = box.min[k] + size(rng);
                ASSERT_EQ(ZoomToBox(vp, &box), 1);
                Reproject(vp);
                double corners[8][3];
                BoxCorners(&box, corners);
                // Starts huge so that the first corner replaces it, then keeps the smallest gap
                // between any corner and the outermost pixels 0, w - 1 and h - 1. In a 300 wide
                // window a corner at x = 298.7 gives 0.3, which counts as tight; one at -0.4 gives
                // a negative gap, still inside the half pixel allowed above.
                double margin = 1e300;
                for (const double* c : corners) {
                    double xy[2];
                    ASSERT_EQ(ProjectPointToPixel(c, xy, vp), 1);
                    EXPECT_GE(xy[0], -0.5);
                    EXPECT_LE(xy[0], w - 0.5);
                    EXPECT_GE(xy[1], -0.5);
                    EXPECT_LE(xy[1], h - 0.5);
                    margin = std::fmin(margin, std::fmin(std::fmin(xy[0], w - 1 - xy[0]),
                                                         std::fmin(xy[1], h - 1 - xy[1])));
                }
                if (view != View::Perspective) {
                    EXPECT_LT(margin, 1.0) << "tight";
                }
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(vp->target[k], 0.5 * (box.min[k] + box.max[k]), 1e-12);
            }
        }
}

TEST_F(Navigate, ZoomToAPointOnlyMovesTheTarget)
{
    for (View view : {View::Top, View::Perspective}) {
        VIEWPORT* vp = Make(view);
        double size = vp->viewplanesize, distance = vp->distance;
        // A valid box with min equal to max has no extent to fit. Scaling to it would shrink the
        // size or distance to nothing, so both must come through exactly unchanged.
        BBOX box = {1, {3, -4, 5}, {3, -4, 5}};
        ASSERT_EQ(ZoomToBox(vp, &box), 1);
        const double want[3] = {3, -4, 5};
        ExpectVec(vp->target, want, 0, "target");
        EXPECT_EQ(vp->viewplanesize, size);
        EXPECT_EQ(vp->distance, distance);
        // The leading valid flag is 0 here, and an empty box is refused.
        BBOX none = {};
        EXPECT_EQ(ZoomToBox(vp, &none), 0);
    }
}

TEST_F(Navigate, PanDollyAndLensSteps)
{
    struct Case {
        View view;
        int absolute, reverse, key;
        // The relative step is a quarter of the view's width at the target: 16 * 0.25 = 4 in a
        // parallel view, and 0.12 * 100 * 0.25 = 3 in perspective. The absolute rows expect 3. The
        // test sets neither RelativePanFactor nor AbsolutePanStep, so changing their defaults
        // means changing this table.
        double step;    // expected pan step
        double dx, dy;  // target movement along the view's X and Y, in steps
    } cases[] = {
        {View::Top, 0, 0, VK_LEFT, 16 * 0.25, -1, 0},
        {View::Top, 0, 0, VK_RIGHT, 4, 1, 0},
        {View::Top, 0, 0, VK_UP, 4, 0, 1},
        {View::Top, 0, 0, VK_DOWN, 4, 0, -1},
        {View::Top, 0, 1, VK_LEFT, 4, 1, 0},
        {View::Top, 0, 1, VK_UP, 4, 0, -1},
        {View::Top, 1, 0, VK_LEFT, 3, -1, 0},
        {View::Front, 0, 0, VK_UP, 4, 0, 1},
        {View::Perspective, 0, 0, VK_RIGHT, 0.12 * 0.25 * 100, 1, 0},
        {View::Perspective, 1, 0, VK_DOWN, 3, 0, -1},
    };
    VIEWPORT* views[3] = {Make(View::Top), Make(View::Front), Make(View::Perspective)};
    for (const Case& c : cases) {
        PanAbsolute = c.absolute;
        ReversePan = c.reverse;
        VIEWPORT* vp = views[c.view == View::Top ? 0 : c.view == View::Front ? 1 : 2];
        // The three viewports are shared by the rows, so each row starts from the standard view
        // again; otherwise pans would add up and record 0 could belong to an earlier row.
        Reset(vp, c.view);
        EXPECT_DOUBLE_EQ(PanStep(vp), c.step);
        double before[3] = {vp->target[0], vp->target[1], vp->target[2]};
        ASSERT_EQ(PanKey(vp, c.key), 1);
        double want[3];
        // Built on the view's own axes and not the world's, so the up key in the Front view is
        // expected to move the target along that view's Y.
        PointAlong2Vectors(before, vp->vxaxis, c.dx * c.step, vp->vyaxis, c.dy * c.step, want);
        ExpectVec(vp->target, want, 1e-12, "pan " + std::to_string(c.key));
        EXPECT_EQ(vp->undoviews[0].valid, 1);
        EXPECT_EQ(PanKey(vp, 'A'), 0);
    }
    // The last row leaves PanAbsolute at 1, and the dolly below is meant to use the relative step.
    PanAbsolute = 0;
    ReversePan = 0;
    // Dolly: along the view direction by the pan step.
    VIEWPORT* vp = views[2];
    Reset(vp, View::Perspective);
    ComputeViewFrame(vp);
    double dir[3] = {vp->vzaxis[0], vp->vzaxis[1], vp->vzaxis[2]};
    double step = PanStep(vp), want[3];
    ASSERT_EQ(Dolly(vp, 1), 1);
    // Record 0 is the newest, so after one dolly it holds the target from before the step.
    PointAlongVector(vp->undoviews[0].target, dir, step, want);
    ExpectVec(vp->target, want, 1e-9, "dolly forward");
    ASSERT_EQ(Dolly(vp, 0), 1);
    // The second push moved the original view down to record 1. Forward and back use the same
    // step, so the target must return there.
    ExpectVec(vp->target, vp->undoviews[1].target, 1e-9, "dolly back");
    // Lens: perspective only.
    ASSERT_EQ(LensZoom(vp, 1), 1);
    EXPECT_DOUBLE_EQ(vp->viewplanesize, 0.12 * ZoomInFactor);
    ASSERT_EQ(LensZoom(vp, 0), 1);
    EXPECT_DOUBLE_EQ(vp->viewplanesize, 0.12 * ZoomInFactor * ZoomOutFactor);
    VIEWPORT* top = views[0];
    Reset(top, View::Top);
    EXPECT_EQ(LensZoom(top, 1), 0);
    EXPECT_EQ(top->undoviews[0].valid, 0);
}

TEST_F(Navigate, RotateAboutTheWorldAxes)
{
    // One turn in 60 divisions, 6 degrees or about 0.105 radians. It matches RotateDivisions as
    // the test finds it, with RotateAbsolute off.
    const double step = 2 * M_PI / 60;
    struct Case {
        const char* name;
        double a2, a3;  // start
        int key, reverse, poles;
        // Up lowers Angle2 and down raises it. From 0, up would give -step: with poles it is held
        // at 0, without them it wraps to 2 pi - step. Angle3 wraps in either case, so left from 0
        // also gives 2 pi - step.
        double want2, want3;
    } cases[] = {
        {"up from Top stops at the pole", 0, 0, VK_UP, 0, 1, 0, 0},
        {"down from Top", 0, 0, VK_DOWN, 0, 1, step, 0},
        {"down from Bottom stops", M_PI, 0, VK_DOWN, 0, 1, M_PI, 0},
        {"up from Top without poles wraps", 0, 0, VK_UP, 0, 0, 2 * M_PI - step, 0},
        {"left wraps Angle3", M_PI / 2, 0, VK_LEFT, 0, 1, M_PI / 2, 2 * M_PI - step},
        {"right", M_PI / 2, 0, VK_RIGHT, 0, 1, M_PI / 2, step},
        {"right reversed", M_PI / 2, 0, VK_RIGHT, 1, 1, M_PI / 2, 2 * M_PI - step},
        {"up reversed", 1, 0, VK_UP, 1, 1, 1 + step, 0},
    };
    VIEWPORT* vp = Make(View::Top);
    for (const Case& c : cases) {
        ReverseRotate = c.reverse;
        StopAtPoles = c.poles;
        Reset(vp, View::Top);
        // Written after Reset, which would overwrite them with the angles of the standard Top
        // view.
        vp->Angle2 = c.a2;
        vp->Angle3 = c.a3;
        // The key counts as handled even when the pole stops it and the angle does not change.
        ASSERT_EQ(RotateKey(vp, c.key), 1) << c.name;
        EXPECT_NEAR(vp->Angle2, c.want2, 1e-12) << c.name;
        EXPECT_NEAR(vp->Angle3, c.want3, 1e-12) << c.name;
    }
    // The last row leaves ReverseRotate at 1, which would flip the signs expected below.
    ReverseRotate = 0;
    StopAtPoles = 1;
    // Roll: Angle1.
    Reset(vp, View::Front);
    ASSERT_EQ(RollKey(vp, VK_RIGHT), 1);
    EXPECT_NEAR(vp->Angle1, step, 1e-12);
    ASSERT_EQ(RollKey(vp, VK_LEFT), 1);
    ASSERT_EQ(RollKey(vp, VK_LEFT), 1);
    // One step right and two left add up to -step, which wraps into the range from 0 to 2 pi.
    EXPECT_NEAR(vp->Angle1, 2 * M_PI - step, 1e-12);
    EXPECT_EQ(RollKey(vp, VK_UP), 0);
    // Absolute steps, and divisions that would divide by zero.
    RotateAbsolute = 1;
    AbsoluteRotateStep = 0.25;
    ASSERT_EQ(RotateKey(vp, VK_RIGHT), 1);
    EXPECT_NEAR(vp->Angle3, 0.25, 1e-12);
    RotateAbsolute = 0;
    for (int divisions : {0, -3}) {
        RotateDivisions = divisions;
        // Record 0 was taken before the absolute step, when Angle3 was 0, while the view now
        // stands at 0.25. A push would therefore change its bytes, and the comparison would show
        // it.
        VIEWREC top = vp->undoviews[0];
        EXPECT_EQ(RotateKey(vp, VK_RIGHT), 0);
        EXPECT_EQ(RollKey(vp, VK_RIGHT), 0);
        EXPECT_EQ(memcmp(&top, &vp->undoviews[0], sizeof top), 0) << "nothing pushed";
    }
}

// Relative to the view: the view frame turns about its own Y (left,
// right), X (up, down) or Z (roll) through the target; the expected frame
// is turned here with RotateVectorAboutAxis.
TEST_F(Navigate, RotateRelativeToTheView)
{
    RotateRelativeToView = 1;
    const double step = 2 * M_PI / 60;
    struct Case {
        int key;
        bool roll;
        int axis;  // 0 X, 1 Y, 2 Z
        double angle;
    } cases[] = {
        {VK_LEFT, false, 1, -step}, {VK_RIGHT, false, 1, step}, {VK_UP, false, 0, -step},
        {VK_DOWN, false, 0, step},  {VK_LEFT, true, 2, -step},  {VK_RIGHT, true, 2, step},
    };
    VIEWPORT* vp = Make(View::Perspective);
    for (const Case& c : cases) {
        Reset(vp, View::Perspective);
        // A target away from the origin and a rolled view expose a turn made about the world
        // origin or one that ignores Angle1. The axes are derived fields, so the frame is computed
        // again after these writes.
        vp->target[0] = 2;
        vp->target[1] = -1;
        vp->Angle1 = 0.3;
        ComputeViewFrame(vp);
        double axes[3][3];
        for (int k = 0; k < 3; ++k) {
            axes[0][k] = vp->vxaxis[k];
            axes[1][k] = vp->vyaxis[k];
            axes[2][k] = vp->vzaxis[k];
        }
        // Copied out because the loop turns the rows of axes in place, the row of the rotation
        // axis among them.
        double about[3] = {axes[c.axis][0], axes[c.axis][1], axes[c.axis][2]};
        for (double* a : axes) RotateVectorAboutAxis(a, about, c.angle);
        double target[3] = {vp->target[0], vp->target[1], vp->target[2]};
        ASSERT_EQ(c.roll ? RollKey(vp, c.key) : RotateKey(vp, c.key), 1);
        ComputeViewFrame(vp);
        std::string what = std::to_string(c.key) + (c.roll ? " roll" : " rotate");
        ExpectVec(vp->target, target, 1e-12, what + " target");
        ExpectVec(vp->vxaxis, axes[0], 1e-9, what + " X");
        ExpectVec(vp->vyaxis, axes[1], 1e-9, what + " Y");
        ExpectVec(vp->vzaxis, axes[2], 1e-9, what + " Z");
        EXPECT_DOUBLE_EQ(vp->distance, 100);
    }
}

// The view set from a frame looks along minus its normal with the frame's
// x axis to the right and its y axis up.
TEST_F(Navigate, SetViewFromFrameMatchesTheFrame)
{
    std::mt19937 rng(108);
    std::uniform_real_distribution<double> coord(-1, 1);
    VIEWPORT* vp = Make(View::Top);
    // Four of the six fixed frames have a vertical normal. There Angle1 and Angle3 turn about the
    // same line, so no single pair of angles is determined, yet the resulting axes must still
    // match. Random frames would hardly ever hit this case.
    std::vector<CPLANE> frames = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},   {{1, 2, 3}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 0}, {-1, 0, 0}, {0, -1, 0}}, {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}},
        {{0, 0, 0}, {0, 1, 0}, {-1, 0, 0}},  {{0, 0, 0}, {0, -1, 0}, {0, 0, 1}},
    };
    for (int n = 0; n < 40; ++n) {
        double a[3] = {coord(rng), coord(rng), coord(rng)},
               b[3] = {coord(rng), coord(rng), coord(rng)};
        double o[3] = {coord(rng) * 10, coord(rng) * 10, coord(rng) * 10};
        CPLANE f;
        // The comma expressions turn the offsets a and b into points by adding the origin, then
        // pass the arrays on. Three points that define no plane are skipped, so fewer than 40
        // random frames may be added.
        if (!CplaneFrom3Points(o, (AddVectors(o, a, a), a), (AddVectors(o, b, b), b), &f)) continue;
        frames.push_back(f);
    }
    for (const CPLANE& f : frames) {
        // The viewport is not reset between frames, so the result must not depend on the view set
        // before.
        SetViewFromFrame(vp, &f);
        ComputeViewFrame(vp);
        double n[3];
        CplaneNormal(&f, n);
        NegateVector(n);
        std::string what = "frame x " + std::to_string(f.xaxis[0]) + "," +
                           std::to_string(f.xaxis[1]) + "," + std::to_string(f.xaxis[2]);
        ExpectVec(vp->target, f.origin, 1e-12, what + " target");
        ExpectVec(vp->vxaxis, f.xaxis, 1e-9, what + " X");
        ExpectVec(vp->vyaxis, f.yaxis, 1e-9, what + " Y");
        ExpectVec(vp->vzaxis, n, 1e-9, what + " Z");
        EXPECT_GE(vp->Angle2, 0);
        EXPECT_LE(vp->Angle2, M_PI);
    }
}

// A depth buffer filled by the test: a tilted plane in the window's left
// half, nothing in the right half.  Points read back project to their
// pixel at their depth.
class Depth : public Navigate {
protected:
    void Fill(VIEWPORT* vp)
    {
        vp->depthscale = 100;
        vp->depthoffset = 50;
        // zrowbytes counts bytes and an entry has two, so this is the row length in entries. Rows
        // are addressed by it and not by zwidth, since a row may be padded.
        int stride = vp->zrowbytes / 2;
        for (int y = 0; y < vp->zheight; ++y)
            for (int x = 0; x < vp->zwidth; ++x)
                vp->zbuffer[y * stride + x] =
                    x < vp->Width / 2 ? (uint16_t)(1000 + 20 * x + 7 * y) : 0xFFFF;
        vp->shaded = 1;
    }
    static double DepthOf(const VIEWPORT* vp, int x, int y)
    {
        // Undoes the stored scaling, so pixel (0, 0) with value 1000 lies at 1000 / 100 + 50 = 60.
        // It holds only in the filled left half. Pixel (149, 199) stores 5373, far below the
        // 0xFFFF that marks an empty pixel.
        return (1000 + 20 * x + 7 * y) / vp->depthscale + vp->depthoffset;
    }
};

TEST_F(Depth, PointsReadBackLieUnderTheirPixels)
{
    for (View view : {View::Front, View::Perspective}) {
        VIEWPORT* vp = Make(view);
        Fill(vp);
        // The pixels include two opposite corners of the filled half; 149 is its last column and
        // 199 the last row.
        for (auto [x, y] : {std::pair{0, 0}, {10, 20}, {149, 199}, {75, 100}}) {
            double p[3];
            ASSERT_EQ(DepthPointAt(vp, x, y, p), 1) << x << "," << y;
            double xy[2];
            ASSERT_EQ(ProjectPointToScreen(p, xy, vp), 1);
            EXPECT_NEAR(xy[0], x, 1e-9);
            EXPECT_NEAR(xy[1], y, 1e-9);
            EXPECT_NEAR(PlaneEqnValue(p, &vp->PZ), DepthOf(vp, x, y), 1e-9);
        }
        double p[3];
        EXPECT_EQ(DepthPointAt(vp, 200, 10, p), 0) << "empty";
        // This and the next pixel would lie in the filled half if the window went on, so only the
        // range check can turn them down. Row 200 and column 300 are one past the end.
        EXPECT_EQ(DepthPointAt(vp, -1, 10, p), 0);
        EXPECT_EQ(DepthPointAt(vp, 10, 200, p), 0);
        EXPECT_EQ(DepthPointAt(vp, 300, 10, p), 0);
    }
}

TEST_F(Depth, BoxAndSamplesOfARectangle)
{
    VIEWPORT* vp = Make(View::Perspective);
    Fill(vp);
    // Window rows 50..90 are buffer rows 2 yoff - 90 .. 2 yoff - 50.
    const double a[2] = {100, 50}, b[2] = {220, 90};
    BBOX box = {};
    ASSERT_EQ(DepthBox(vp, a, b, &box), 1);
    // Brute force over the same pixels.
    BBOX want = {};
    // The vertical flip swaps the ends, so window row 90 gives the first buffer row and 50 the
    // last, 40 rows further on.
    int y0 = (int)std::lround(2 * vp->yoff - 90), y1 = (int)std::lround(2 * vp->yoff - 50);
    for (int y = y0; y <= y1; ++y)
        for (int x = 100; x <= 220; ++x) {
            double p[3];
            if (DepthPointAt(vp, x, y, p)) GrowBox(&want, p);
        }
    ExpectVec(box.min, want.min, 1e-12, "min");
    ExpectVec(box.max, want.max, 1e-12, "max");
    // Thinner than a pixel: nothing.
    BBOX thin = {};
    // No whole pixel row lies between 50.2 and 50.4.
    const double c[2] = {100, 50.2}, d[2] = {220, 50.4};
    EXPECT_EQ(DepthBox(vp, c, d, &thin), 0);
    // All empty: nothing.
    const double e[2] = {200, 10}, f[2] = {290, 60};
    EXPECT_EQ(DepthBox(vp, e, f, &thin), 0);

    double* points = nullptr;
    int columns = 0, rows = 0;
    ASSERT_EQ(DepthSamples(vp, a, b, 7, &points, &columns, &rows, 0), 1);
    // Both ends count when the step reaches them: 120 / 7 + 1 = 18 columns, at x = 100 to 219, and
    // 40 / 7 + 1 = 6 rows. The first 8 columns, up to x = 149, have depth.
    EXPECT_EQ(columns, 120 / 7 + 1);
    EXPECT_EQ(rows, (y1 - y0) / 7 + 1);
    double deepest = 0;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            const double* p = points + 3 * (j * columns + i);
            int x = 100 + 7 * i, y = y0 + 7 * j;
            double q[3];
            if (DepthPointAt(vp, x, y, q)) {
                ExpectVec(p, q, 0, "sample");
                // The maximum is taken over the sampled pixels only, not the whole rectangle. The
                // second pass compares the filled samples with it.
                deepest = std::fmax(deepest, DepthOf(vp, x, y));
            } else {
                // With the last argument 0, an empty sample keeps its place in the grid and is
                // marked by DBL_MAX in all three coordinates.
                EXPECT_EQ(p[0], DBL_MAX);
                EXPECT_EQ(p[1], DBL_MAX);
                EXPECT_EQ(p[2], DBL_MAX);
            }
        }
    // The array belongs to the caller, and the next call overwrites the pointer.
    free(points);
    ASSERT_EQ(DepthSamples(vp, a, b, 7, &points, &columns, &rows, 1), 1);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            const double* p = points + 3 * (j * columns + i);
            double q[3];
            if (DepthPointAt(vp, 100 + 7 * i, y0 + 7 * j, q)) continue;
            // With the last argument 1, an empty sample becomes the point under its own pixel at
            // the deepest sampled depth.
            EXPECT_NEAR(PlaneEqnValue(p, &vp->PZ), deepest, 1e-9) << "filled";
            double xy[2];
            ASSERT_EQ(ProjectPointToScreen(p, xy, vp), 1);
            EXPECT_NEAR(xy[0], 100 + 7 * i, 1e-9);
        }
    free(points);
    // A step below 1 would divide by zero; an empty rectangle finds nothing.
    for (int step : {0, -2}) {
        // A junk value that is not null shows that a refused call writes the pointer itself, so a
        // caller may free it without looking at the result.
        points = (double*)1;
        EXPECT_EQ(DepthSamples(vp, a, b, step, &points, &columns, &rows, 0), 0);
        EXPECT_EQ(points, nullptr);
    }
    // Filling is on, but without a single sample there is no deepest depth to fill with, so the
    // call still fails.
    EXPECT_EQ(DepthSamples(vp, e, f, 3, &points, &columns, &rows, 1), 0);
    EXPECT_EQ(points, nullptr);
}

}  // namespace

}  // namespace navigate_test
