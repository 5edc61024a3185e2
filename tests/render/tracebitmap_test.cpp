// The tracing underlay: placement and editing against closed forms, and the
// pictures of the Top view checked pixel by pixel against the test's own
// mapping (pixel centre onto the frame, bitmap cell there, grey by the
// shading palette's rule); views that do not face it show the outline.
#include "render/tracebitmap.h"

#include "commands/cmd_fixture.h"
#include "core/command.h"
#include "files/modelfile.h"
#include "render/bitmapfile.h"
#include "render/dib.h"
#include "render/palette.h"
#include "view/erase.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tracebitmap_test {

namespace {

using cmdtest::CommandTest;

constexpr int kW = 64, kH = 48;

// The grey level of the test picture at column x of stored row y: levels
// change from cell to cell so a shifted cell shows.
int Level(int x, int y)
{
    return (x * 5 + y * 11) % 64;
}

// The picture's 24-bit value v = 4 level gives the shading index by the
// grey rule R + round(v x 63 / 255).
int GreyIndex(int x, int y)
{
    const int v = 4 * Level(x, y);
    return ReservedColors + (int)std::lround(v * 63.0 / 255.0);
}

struct FreeDib {
    void operator()(void* p) const { free(p); }
};

class TraceTest : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        picture_ = Folder() + "/trace.bmp";
        DIB* dib = CreateDIB(kW, kH, 24);
        ASSERT_NE(dib, nullptr);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int v = 4 * Level(x, y);
                SetDIBPixel(dib, x, y, v, v, v);
            }
        ASSERT_EQ(SaveBitmapFile(dib, picture_.c_str()), 1);
        free(dib);
        top_ = View("Top");
        ASSERT_NE(top_, nullptr);
        ActiveViewport = top_;
    }
    // TraceBitmap with the picture from (0, 0, 0) to (8, 3): an 8 x 6 underlay.
    int Place(std::string* text = nullptr, const char* typed = "0,0,0\r8,3,0\r")
    {
        headless::AnswerNextFileDialog(picture_.c_str());
        return Run("TraceBitmap", typed, text);
    }
    // Grid, axes and axis icon off so only the underlay lies in the buffer.
    static void Bare(VIEWPORT* vp)
    {
        vp->showgrid = 0;
        vp->showaxes = 0;
        vp->showicon = 0;
    }
    // Pixels inside the stored target whose grey no bitmap cell within one
    // of the pixel centre's cell has; *checked gets how many were looked at.
    static int WrongPixels(VIEWPORT* vp, int* checked)
    {
        *checked = 0;
        int wrong = 0;
        const TRACEPLACE& t = vp->traceplace;
        const int* r = vp->tracetarget;
        for (int row = r[1]; row <= r[3]; ++row)
            for (int col = r[0]; col <= r[2]; ++col) {
                const double xy[2] = {(double)col, (double)(vp->Height - 1 - row)};
                double w[3];
                if (ScreenPointToCplane(w, xy, vp) != 0) return -1;
                const double u = (w[0] - t.frame.origin[0]) * t.frame.xaxis[0] +
                                 (w[1] - t.frame.origin[1]) * t.frame.xaxis[1];
                const double v = (w[0] - t.frame.origin[0]) * t.frame.yaxis[0] +
                                 (w[1] - t.frame.origin[1]) * t.frame.yaxis[1];
                const int cx = (int)std::floor(u / t.width * kW);
                const int cy = (int)std::floor(v / t.height * kH);
                const int got = vp->rows[row][col];
                bool ok = false;
                for (int dy = -1; dy <= 1 && !ok; ++dy)
                    for (int dx = -1; dx <= 1 && !ok; ++dx) {
                        const int x = cx + dx, y = cy + dy;
                        if (x < 0 || x >= kW || y < 0 || y >= kH) continue;
                        ok = GreyIndex(x, y) == got;
                    }
                ++*checked;
                if (!ok) ++wrong;
            }
        return wrong;
    }
    // The value within one pixel of the world point's back-buffer pixel.
    static bool NearValue(VIEWPORT* vp, const double* p, int value)
    {
        double xy[2];
        if (!ProjectPointToPixel(p, xy, vp)) return false;
        const int x = (int)std::lround(xy[0]), y = vp->Height - 1 - (int)std::lround(xy[1]);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int xx = x + dx, yy = y + dy;
                if (xx >= 0 && yy >= 0 && xx < vp->Width && yy < vp->Height &&
                    vp->rows[yy][xx] == value)
                    return true;
            }
        return false;
    }
    // Points a quarter and three quarters along both diagonals and on the
    // middle of each side all show 255.
    static void ExpectOutline(VIEWPORT* vp)
    {
        double c[4][3];
        TraceCorners(&vp->traceplace, c);
        const int pairs[6][2] = {{0, 2}, {1, 3}, {0, 1}, {1, 2}, {2, 3}, {3, 0}};
        for (const auto& pr : pairs)
            for (double s : {0.25, 0.5, 0.75}) {
                double p[3];
                for (int k = 0; k < 3; ++k) p[k] = c[pr[0]][k] + s * (c[pr[1]][k] - c[pr[0]][k]);
                EXPECT_TRUE(NearValue(vp, p, 255)) << pr[0] << "-" << pr[1] << " at " << s;
            }
    }
    std::string picture_;
    VIEWPORT* top_ = nullptr;
};

void ExpectPlace(const TRACEPLACE& t, double ox, double oy, double w, double h)
{
    EXPECT_NEAR(t.frame.origin[0], ox, 1e-9);
    EXPECT_NEAR(t.frame.origin[1], oy, 1e-9);
    EXPECT_NEAR(t.frame.origin[2], 0, 1e-9);
    EXPECT_NEAR(t.width, w, 1e-9);
    EXPECT_NEAR(t.height, h, 1e-9);
}

// --- placement operations --------------------------------------------------------------------

TEST(TraceScaleFactor, RatioOfDistancesOrRefused)
{
    const struct {
        double first[3], second[3];
        int ok;
        double factor;
    } rows[] = {
        {{1, 0, 0}, {2, 0, 0}, 1, 2},
        {{0, 3, 0}, {0, 0, 1.5}, 1, 0.5},
        {{0, 0, 0}, {1, 0, 0}, 0, 0},     // first on the origin
        {{1, 0, 0}, {5e-7, 0, 0}, 0, 0},  // second within 1e-6
        {{1e-6, 0, 0}, {1, 0, 0}, 1, 1e6},
    };
    const double o[3] = {0, 0, 0};
    for (const auto& r : rows) {
        double f = -1;
        EXPECT_EQ(TraceScaleFactor(o, r.first, r.second, &f), r.ok);
        EXPECT_NEAR(f, r.factor, 1e-9 * (1 + r.factor));
    }
}

TEST(TraceRectFromCorner, WidthFromXHeightFromTheAspect)
{
    std::unique_ptr<DIB, FreeDib> bmp(CreateDIB(kW, kH, 8));
    const struct {
        double p[3];
        int ok;
        double w, h;
    } rows[] = {
        {{8, 3, 0}, 1, 8, 6},   {{-8, 3, 0}, 1, -8, 6}, {{4, -1, 0}, 1, 4, -3},
        {{2, 0, 0}, 1, 2, 0},   {{0, 0, 0}, 0, 0, 0},   {{1, 1, 1e-3}, 0, 0, 0},
        {{0, 5, 0}, 0, 0, 0},  // straight along y: no rectangle
        {{5e-7, 5, 0}, 0, 0, 0},
    };
    // A picture one pixel wide serves.
    std::unique_ptr<DIB, FreeDib> thin(CreateDIB(1, 2, 8));
    TRACEPLACE t1{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0, 0};
    const double corner[3] = {3, 1, 0};
    EXPECT_EQ(TraceRectFromCorner(&t1, thin.get(), corner), 1);
    EXPECT_EQ(t1.height, 6);
    for (const auto& r : rows) {
        TRACEPLACE t{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0, 0};
        EXPECT_EQ(TraceRectFromCorner(&t, bmp.get(), r.p), r.ok) << r.p[0] << "," << r.p[1];
        EXPECT_NEAR(t.width, r.w, 1e-12);
        EXPECT_NEAR(t.height, r.h, 1e-12);
    }
}

TEST(TraceRectFromCorner, WithoutABitmapOrAViewportNothingServes)
{
    TRACEPLACE t{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0, 0};
    const double p[3] = {8, 3, 0};
    EXPECT_EQ(TraceRectFromCorner(&t, nullptr, p), 0);
    EXPECT_EQ(t.width, 0);
    // Nothing to draw is not an interruption.
    EXPECT_EQ(DrawTraceBitmap(nullptr, nullptr), 1);
    EXPECT_EQ(TraceFacesView(nullptr), 0);
}

TEST(TraceCornerByName, CornerWordsInAnyCase)
{
    VIEWPORT vp{};
    vp.traceplace = TRACEPLACE{{{1, 2, 0}, {1, 0, 0}, {0, 1, 0}}, 8, 6};
    const struct {
        const char* word;
        int ok;
        double x, y;
    } rows[] = {{"corner1", 1, 1, 2},  {"CORNER2", 1, 9, 2}, {"Corner3", 1, 9, 8},
                {"corner4", 1, 1, 8},  {"corner5", 0, 0, 0}, {"corner", 0, 0, 0},
                {"corner1x", 0, 0, 0}, {"", 0, 0, 0}};
    for (const auto& r : rows) {
        double p[3] = {0, 0, 0};
        EXPECT_EQ(TraceCornerByName(&vp, r.word, p), r.ok) << r.word;
        EXPECT_EQ(p[0], r.x) << r.word;
        EXPECT_EQ(p[1], r.y) << r.word;
    }
}

// --- the pictures ----------------------------------------------------------------------------

TEST_F(TraceTest, PlacedInTopEveryPixelMatchesTheMapping)
{
    // The clipboard's picture stays.
    std::unique_ptr<DIB, FreeDib> mine(CreateDIB(3, 2, 24));
    SetDIBPixel(mine.get(), 1, 1, 10, 20, 30);
    CopyDIBToClipboard(mine.get());
    DocumentModified = 0;
    std::string text;
    ASSERT_EQ(Place(&text), 1) << text;
    cmdtest::ExpectPrompts(text, "Choose first corner|Choose second corner");
    EXPECT_EQ(DocumentModified, 1);
    ExpectPlace(top_->traceplace, 0, 0, 8, 6);
    EXPECT_EQ(std::string(top_->tracefile), picture_);
    {
        std::unique_ptr<DIB, FreeDib> back(PasteDIBFromClipboard());
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(DIBTotalSize(back.get()), DIBTotalSize(mine.get()));
        EXPECT_EQ(memcmp(back.get(), mine.get(), (size_t)DIBTotalSize(mine.get())), 0);
    }

    Bare(top_);
    ASSERT_EQ(RegenViewport(top_), 1);
    ASSERT_EQ(top_->tracedrawn, 1);
    // The target is where the corners project.
    double p3[2], p1[2];
    double c[4][3];
    TraceCorners(&top_->traceplace, c);
    ASSERT_TRUE(ProjectPointToPixel(c[3], p3, top_));
    ASSERT_TRUE(ProjectPointToPixel(c[1], p1, top_));
    EXPECT_EQ(top_->tracetarget[0], std::lround(p3[0]));
    EXPECT_EQ(top_->tracetarget[2], std::lround(p1[0]));
    EXPECT_EQ(top_->tracetarget[1], top_->Height - 1 - std::lround(p1[1]));
    EXPECT_EQ(top_->tracetarget[3], top_->Height - 1 - std::lround(p3[1]));
    int checked = 0;
    EXPECT_EQ(WrongPixels(top_, &checked), 0);
    EXPECT_GT(checked, 1000);

    // A repaint without regeneration stretches it again from the stored
    // rectangles.
    for (int y = 0; y < top_->Height; ++y) memset(top_->rows[y], 0, (size_t)top_->Width);
    RepaintViewportBuffer(top_);
    EXPECT_EQ(WrongPixels(top_, &checked), 0);
    EXPECT_GT(checked, 1000);
}

TEST_F(TraceTest, ZoomedPastTheEdgesTheVisiblePartSitsAtTheUnclippedPlace)
{
    ASSERT_EQ(Place(), 1);
    Bare(top_);
    const struct {
        double cx, cy, size;
    } views[] = {{0.5, 0.5, 1.0}, {7.5, 5.5, 1.0}, {4, 3, 0.5}, {4, 3, 2}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.cx);
        top_->target[0] = v.cx, top_->target[1] = v.cy, top_->target[2] = 0;
        top_->viewplanesize = v.size;
        ASSERT_EQ(RegenViewport(top_), 1);
        ASSERT_EQ(top_->tracedrawn, 1);
        int checked = 0;
        EXPECT_EQ(WrongPixels(top_, &checked), 0);
        EXPECT_GT(checked, 1000);
        const int* r = top_->tracetarget;
        EXPECT_TRUE(r[0] >= 0 && r[2] <= top_->Width - 1 && r[1] >= 0 && r[3] <= top_->Height - 1);
    }
}

TEST_F(TraceTest, PerspectiveAndARolledViewShowTheOutline)
{
    ASSERT_EQ(Place(), 1);
    VIEWPORT* persp = View("Perspective");
    ASSERT_NE(persp, nullptr);
    persp->tracebitmap = top_->tracebitmap;  // borrowed for this view only
    persp->tracerows = top_->tracerows;
    persp->traceplace = top_->traceplace;
    Bare(persp);
    ASSERT_EQ(RegenViewport(persp), 1);
    EXPECT_EQ(persp->tracedrawn, 0);
    ExpectOutline(persp);
    persp->tracebitmap = nullptr;
    persp->tracerows = nullptr;

    // Rolled by 10 degrees the edges leave the axes; by 90 and 180 degrees
    // the picture would show turned or upside down.
    Bare(top_);
    const double angle3 = top_->Angle3;
    for (double roll : {10.0, 90.0, 180.0}) {
        SCOPED_TRACE(roll);
        top_->Angle3 = angle3 + roll * M_PI / 180;
        const size_t from = cmdtest::ConsoleLines().size() - 1;
        ASSERT_EQ(RegenViewport(top_), 1);
        EXPECT_EQ(top_->tracedrawn, 0);
        // Refused as not facing upright, before any bound is tested.
        EXPECT_EQ(cmdtest::ConsoleTextFrom(from).find("target."), std::string::npos);
        ExpectOutline(top_);
        // No grey of the picture lies anywhere.
        int greys = 0;
        for (int y = 0; y < top_->Height; ++y)
            for (int x = 0; x < top_->Width; ++x)
                greys += top_->rows[y][x] != 255 && top_->rows[y][x] != BackgroundIndex;
        EXPECT_EQ(greys, 0);
        // The repaint keeps the outline.
        RepaintViewportBuffer(top_);
        ExpectOutline(top_);
    }
}

// --- editing ---------------------------------------------------------------------------------

// The placement preview: shown while the second corner gives a rectangle,
// gone again when the mouse comes back onto the first corner (the frame's
// origin), where no rectangle exists.
class TracePreview : public TraceTest {
protected:
    static inline std::vector<std::vector<COLORREF>> shots;
    static int Shot()
    {
        shots.push_back(cmdtest::WindowPixels(View("Top")));
        return 1;
    }
    static int ToFar()
    {
        const double target[3] = {9, 4, 0};
        MoveTarget(target);
        return PostMove();
    }
    static int ToOrigin()
    {
        const double origin[3] = {1, 1, 0};
        MoveTarget(origin);
        return PostMove();
    }
};

TEST_F(TracePreview, ErasedWhenTheSecondCornerIsOnTheOrigin)
{
    Bare(top_);
    RegenViewport(top_);
    RunUntilIdle();
    shots.clear();
    RegisterTransparentCommand("TraceShot", Shot);
    RegisterTransparentCommand("TraceToFar", ToFar);
    RegisterTransparentCommand("TraceToOrigin", ToOrigin);
    EXPECT_EQ(Place(nullptr,
                    "1,1,0\rTraceShot\rTraceToFar\rTraceShot\rTraceToOrigin\rTraceShot\r!\r"),
              0);
    ASSERT_EQ(shots.size(), 3u);
    // The point request's own tracking mark stays at the mouse; only pixels
    // beyond 10 of it count.
    VIEWPORT* top = View("Top");
    const double corner[3] = {1, 1, 0};
    int cx = 0, cy = 0;
    ASSERT_TRUE(WindowPixel(top, corner, &cx, &cy));
    size_t shown = 0, left = 0;
    for (size_t i = 0; i < shots[0].size(); ++i) {
        const int x = (int)(i % (size_t)top->Width), y = (int)(i / (size_t)top->Width);
        if (std::abs(x - cx) <= 10 && std::abs(y - cy) <= 10) continue;
        shown += shots[1][i] != shots[0][i];
        left += shots[2][i] != shots[0][i];
    }
    // The 8 x 6 rectangle's outline is dozens of pixels; none stays.
    EXPECT_GT(shown, 50u);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(top_->tracebitmap, nullptr);
}

TEST_F(TraceTest, PlacementAndEditsAgainstClosedForms)
{
    // A second corner toward negative x is normalised.
    ASSERT_EQ(Place(nullptr, "0,0,0\r-8,3,0\r"), 1);
    ExpectPlace(top_->traceplace, -8, 0, 8, 6);
    // A corner straight along y is asked for again.
    ASSERT_EQ(Place(nullptr, "1,1,0\r1,5,0\r9,4,0\r"), 1);
    ExpectPlace(top_->traceplace, 1, 1, 8, 6);
    ASSERT_EQ(Place(nullptr, "0,0,0\r8,3,0\r"), 1);

    struct Row {
        const char* what;
        const char* command;
        const char* typed;
        int rc;
        double ox, oy, w, h;
        const char* message;
    };
    const Row rows[] = {
        {"corner3 to corner1 moves by minus the diagonal", "MoveTrace", "corner3\rcorner1\r", 1,
         -8, -6, 8, 6, "Pick Base Point:\n"},
        {"scale by 2 about (1, 1)", "ScaleTrace", "1,1,0\r2,1,0\r3,1,0\r", 1, -1, -1, 16, 12,
         "Origin point"},
        {"second reference on the origin", "ScaleTrace", "1,1,0\r2,1,0\r1,1,0\r", 0, 0, 0, 8, 6,
         "Invalid Scale Factor\n"},
        {"align: reference points 2 apart halve it", "AdjustBitmap", "1,1,0\r0,0,0\r2,0,0\r", 1,
         -0.5, -0.5, 4, 3, "Pick the second scale reference point\n"},
        {"align: identical points", "AdjustBitmap", "1,1,0\r2,2,0\r2,2,0\r", 0, 0, 0, 8, 6,
         "invalid - the 2 scaling points must not be identical\n"},
        // A refused factor leaves the underlay where it was.
        {"align: points closer than 1e-6", "AdjustBitmap", "1,1,0\r0,0,0\r0.0000005,0,0\r", 0, 0,
         0, 8, 6, "Invalid Scale Factor\n"},
        {"move cancelled at the base", "MoveTrace", "!\r", 0, 0, 0, 8, 6, ""},
        {"move cancelled at the target", "MoveTrace", "1,1,0\r!\r", 0, 0, 0, 8, 6, ""},
        {"scale cancelled at the first", "ScaleTrace", "1,1,0\r!\r", 0, 0, 0, 8, 6, ""},
        {"scale cancelled at the second", "ScaleTrace", "1,1,0\r2,1,0\r!\r", 0, 0, 0, 8, 6, ""},
        {"align cancelled at the last", "AdjustBitmap", "1,1,0\r0,0,0\r!\r", 0, 0, 0, 8, 6, ""},
    };
    const TRACEPLACE start = top_->traceplace;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        top_->traceplace = start;
        DocumentModified = 0;
        std::string text;
        EXPECT_EQ(Run(r.command, r.typed, &text), r.rc) << text;
        EXPECT_EQ(DocumentModified, r.rc);
        ExpectPlace(top_->traceplace, r.ox, r.oy, r.w, r.h);
        if (*r.message) {
            EXPECT_NE(text.find(r.message), std::string::npos) << text;
        }
    }
}

TEST_F(TraceTest, CancelAtEveryPromptKeepsTheOldUnderlay)
{
    ASSERT_EQ(Place(), 1);
    const DIB* old = top_->tracebitmap;
    const TRACEPLACE place = top_->traceplace;
    const std::string file = top_->tracefile;
    DocumentModified = 0;
    headless::AnswerNextFileDialog(nullptr);
    EXPECT_EQ(Run("TraceBitmap", ""), 0);
    EXPECT_EQ(Place(nullptr, "!\r"), 0);
    EXPECT_EQ(Place(nullptr, "0,0,0\r!\r"), 0);
    EXPECT_EQ(top_->tracebitmap, old);
    EXPECT_EQ(memcmp(&top_->traceplace, &place, sizeof place), 0);
    EXPECT_EQ(std::string(top_->tracefile), file);
    EXPECT_EQ(DocumentModified, 0);
}

// Each of the three allocations failing: its message, nothing kept, the old
// underlay as it was (leaks show under the sanitizer).
TEST_F(TraceTest, AllocationFailuresKeepTheOldUnderlay)
{
    ASSERT_EQ(Place(), 1);
    const DIB* old = top_->tracebitmap;
    const TRACEPLACE place = top_->traceplace;
    const char* messages[] = {"Unable to allocate bitmap.\n", "unable to allocate bitmap.\n",
                              "unable to allocate bitmap.\n"};
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        DocumentModified = 0;
        TraceAllocFailAt = n;
        std::string text;
        const int rc = Place(&text, "1,1,0\r5,2,0\r");
        TraceAllocFailAt = 0;
        EXPECT_EQ(rc, 0);
        EXPECT_NE(text.find(messages[n - 1]), std::string::npos) << text;
        EXPECT_EQ(top_->tracebitmap, old);
        EXPECT_EQ(memcmp(&top_->traceplace, &place, sizeof place), 0);
        EXPECT_EQ(DocumentModified, 0);
        // The typed corners were not asked for: they fall to the command line.
        Settle();
    }
    // With the hook beyond the three, placing works.
    TraceAllocFailAt = 4;
    EXPECT_EQ(Place(nullptr, "1,1,0\r5,2,0\r"), 1);
    TraceAllocFailAt = 0;
    ExpectPlace(top_->traceplace, 1, 1, 4, 3);
}

TEST_F(TraceTest, RemoveAndSaveAndReopen)
{
    ASSERT_EQ(Place(), 1);
    Bare(top_);
    ASSERT_EQ(RegenViewport(top_), 1);
    int before[4];
    memcpy(before, top_->tracetarget, sizeof before);
    const std::string model = Folder() + "/traced.3dm";
    ASSERT_EQ(WriteModelFile(model.c_str(), 0), 1);
    ASSERT_EQ(ReadModelFile(model.c_str(), 0), 1);
    RunUntilIdle();
    VIEWPORT* vp = View("Top");
    ASSERT_NE(vp, nullptr);
    ASSERT_NE(vp->tracebitmap, nullptr);
    ExpectPlace(vp->traceplace, 0, 0, 8, 6);
    Bare(vp);
    ASSERT_EQ(RegenViewport(vp), 1);
    EXPECT_EQ(memcmp(vp->tracetarget, before, sizeof before), 0);
    int checked = 0;
    EXPECT_EQ(WrongPixels(vp, &checked), 0);

    // Remove: no underlay, no outline, the document changed.
    ActiveViewport = vp;
    DocumentModified = 0;
    EXPECT_EQ(Run("EndTrace", ""), 1);
    EXPECT_EQ(vp->tracebitmap, nullptr);
    EXPECT_EQ(vp->tracefile[0], '\0');
    EXPECT_EQ(DocumentModified, 1);
    // Again without one: still answers 1.
    EXPECT_EQ(Run("EndTrace", ""), 1);
    // Move and Scale need one.
    EXPECT_EQ(Run("MoveTrace", ""), 0);
    EXPECT_EQ(Run("ScaleTrace", ""), 0);
}

}  // namespace

}  // namespace tracebitmap_test
