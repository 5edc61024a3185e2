// Point input inside the running program: typed words by mode and flags,
// tracking at viewport pixels in the three default views, ortho, grid snap,
// the distance lock, the elevator, nesting and the ways out.
#include "app/app_harness.h"
#include "core/command.h"
#include "core/frames.h"
#include "core/globals.h"
#include "core/pointhistory.h"
#include "core/settings.h"
#include "core/statusbar.h"
#include "core/vecmath.h"
#include "document/kvdraw.h"
#include "document/kvobject.h"
#include "document/object.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/intersect/face/kv_face_track.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "platform/test.h"
#include "view/getpoint.h"
#include "view/osnap.h"
#include "view/projection.h"
#include "view/tracking.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace getpoint_test {

namespace {

using apptest::AppTest;

class PointInput : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
        Ortho = 0;
        GridSnap = 0;
        SetPersistentOsnap(0);
        OsnapProjection = 0;
        ClearPointHistory();
    }
    void TearDown() override
    {
        Ortho = 0;
        GridSnap = 0;
        SetPersistentOsnap(0);
        OsnapProjection = 0;
        AppTest::TearDown();
    }
    static void Queue(const char* words)
    {
        CommandBuffer[0] = 0;
        std::string all(words);
        size_t at = 0;
        while (at < all.size()) {
            size_t end = all.find(' ', at);
            if (end == std::string::npos) end = all.size();
            std::string w = all.substr(at, end - at);
            if (!w.empty()) QueueCommandWord(w == "<enter>" ? "" : w.c_str());
            at = end + 1;
        }
    }
    // The window pixel (fractional) of a world point.
    static void PixelOf(VIEWPORT* vp, const double* p, double xy[2])
    {
        ASSERT_EQ(ProjectPointToPixel(p, xy, vp), 1);
    }
    static void Post(VIEWPORT* vp, UINT msg, int x, int y, WPARAM keys = 0)
    {
        PostMessage(vp->hwnd, msg, keys, MAKELPARAM(x, y));
    }
    // Posts a move and a left press at the pixel nearest the world point.
    static void ClickAt(VIEWPORT* vp, const double* p, WPARAM keys = 0)
    {
        double xy[2];
        PixelOf(vp, p, xy);
        int x = (int)floor(xy[0] + 0.5), y = (int)floor(xy[1] + 0.5);
        Post(vp, WM_MOUSEMOVE, x, y, keys);
        Post(vp, WM_LBUTTONDOWN, x, y, keys | MK_LBUTTON);
    }
    static void Expect3(const double* got, const double* want, double tol, const std::string& what)
    {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " [" << k << "]";
    }
    void DrainQueue()
    {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) continue;
            if (m.message == WM_CLOSE && m.hwnd == MainWindow) continue;
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }
};

void Along(const CPLANE& f, double x, double y, double z, double* out)
{
    double n[3];
    CplaneNormal(&f, n);
    for (int k = 0; k < 3; ++k) out[k] = f.origin[k] + x * f.xaxis[k] + y * f.yaxis[k] + z * n[k];
}

int AcceptHello(GETPOINT* r)
{
    return strcmp(r->string, "hello") == 0;
}

TEST_F(PointInput, TypedWordsGiveTheStatedCodeAndPoint)
{
    // A tilted active plane, so plane coordinates and world coordinates differ.
    VIEWPORT* vp = ActiveViewport;
    ASSERT_NE(vp, nullptr);
    const CPLANE tilted = {{1, 2, 5}, {0, 1, 0}, {0, 0, 1}};  // normal +x
    vp->cplane = tilted;
    const CPLANE raised = {{0, 0, 5}, {1, 0, 0}, {0, 1, 0}};
    const double last[3] = {10, 20, 30};
    const double L[3] = {1, 0, 0};  // a line along x from (2, 3, 4)
    const double origin[3] = {2, 3, 4};

    struct Case {
        const char* name;
        int mode;
        int flags;
        const char* words;
        int code;
        std::function<void(double*)> point;  // null: the point is not checked
        double number = 0;
        int positiveonly = 0;
        int hasbase = 0;
        const char* options = nullptr;
    };
    const Case cases[] = {
        {"x,y on the plane", 0, 0, "3,4", 0, [&](double* p) { Along(tilted, 3, 4, 0, p); }},
        {"x,y,z off the plane in mode 0", 0, 0, "1,2,3", 0,
         [&](double* p) { Along(tilted, 1, 2, 3, p); }},
        {"r<a in degrees", 0, 0, "5<90", 0, [&](double* p) { Along(tilted, 0, 5, 0, p); }},
        {"@x,y from the last point", 0, 0, "@1,2", 0,
         [&](double* p) {
             for (int k = 0; k < 3; ++k) p[k] = last[k] + tilted.xaxis[k] + 2 * tilted.yaxis[k];
         }},
        {"@r<a from the last point", 0, 0, "@2<180", 0,
         [&](double* p) {
             for (int k = 0; k < 3; ++k) p[k] = last[k] - 2 * tilted.xaxis[k];
         }},
        {"@x,y,z in mode 0", 0, 0, "@1,2,3", 0,
         [&](double* p) {
             double n[3];
             CplaneNormal(&tilted, n);
             for (int k = 0; k < 3; ++k)
                 p[k] = last[k] + tilted.xaxis[k] + 2 * tilted.yaxis[k] + 3 * n[k];
         }},
        {"x,y,0 in mode 1", 1, 0, "1,2,0", 0, [&](double* p) { Along(tilted, 1, 2, 0, p); }},
        // A word is a number only as a whole: a point the mode cannot take
        // is refused, not read from its first characters.
        {"1,2,3 off the plane in mode 1 is refused", 1, 0x10, "1,2,3 !", -1, nullptr},
        {"@x,y,z is refused in mode 1", 1, 0, "@1,2,3 !", -1, nullptr},
        {"mode 6 on a raised plane: height 0 accepted", 6, 0, "1,2,0", 0,
         [&](double* p) { Along(raised, 1, 2, 0, p); }},
        {"mode 6: a world point on the plane is not plane coordinates", 6, 0x10, "1,2,5 !", -1,
         nullptr},
        {"mode 2 through the plane point", 2, 0, "1,2", 0,
         [&](double* p) {
             CPLANE f = tilted;
             const double through[3] = {7, 0, 0};
             MoveCplaneToPoint(&f, through);
             Along(f, 1, 2, 0, p);
         }},
        {"a number along the line", 3, 0, "3", 0,
         [&](double* p) { PointAlongVector(origin, L, 3, p); }},
        {"behind the origin with positiveonly", 3, 0, "-2", 0,
         [&](double* p) { PointAlongVector(origin, L, -2, p); }, 0, 1},
        {"no typed point along a line: 1,2 is refused", 3, 0, "1,2 !", -1, nullptr},
        {"a number with more after it is refused", 3, 0, "0.5x 2", 0,
         [&](double* p) { PointAlongVector(origin, L, 2, p); }},
        {"a height on the elevator", 5, 0, "4", 0,
         [&](double* p) { PointAlongVector(origin, L, 4, p); }},
        {"a number with flag 0x10", 0, 0x10, "2.5", 7, nullptr, 2.5},
        {"Enter with flag 0x20", 0, 0x20, "<enter>", 1, nullptr},
        {"Enter without the flag is ignored", 0, 0, "<enter> !", -1, nullptr},
        {"u with flag 0x01", 0, 0x01, "U", 2, nullptr},
        {"an option by prefix", 0, 0, "be", 3, nullptr, 0, 0, 0, "Alpha Beta"},
        {"the string callback", 0, 0, "hello", 4, nullptr},
        {"the cancel word", 0, 0, "!", -1, nullptr},
        {"the number lock does not end the input", 0, 0, "3 !", -1, nullptr, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SetLastPoint(last);
        GETPOINT gp;
        InitGetPoint(&gp);
        gp.mode = c.mode;
        gp.flags = c.flags;
        gp.positiveonly = c.positiveonly;
        gp.hasbase = c.hasbase;
        gp.options = c.options;
        gp.plane = raised;
        gp.planepoint[0] = 7;
        for (int k = 0; k < 3; ++k) gp.lineorigin[k] = origin[k], gp.direction[k] = L[k];
        if (strcmp(c.name, "the string callback") == 0) gp.stringcallback = AcceptHello;
        Queue(c.words);
        int code = GetPoint(&gp);
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(gp.marker, 0) << c.name;
        if (c.point && code == 0) {
            double want[3];
            c.point(want);
            Expect3(gp.point, want, 1e-12, c.name);
            EXPECT_EQ(gp.typed, 1) << c.name;
            EXPECT_EQ(gp.viewport, ActiveViewport) << c.name;
            EXPECT_EQ(gp.screenpt[0], 0.0) << c.name;
        }
        if (code == 7) {
            EXPECT_EQ(gp.number, c.number) << c.name;
        }
        if (code == 3) {
            EXPECT_EQ(gp.option, 1) << c.name;
        }
        if (c.hasbase) {
            EXPECT_EQ(gp.lastdistance, 3.0) << c.name;
        }
        EXPECT_STREQ(CommandBuffer, "") << c.name;
    }
}

// Every bad form typed at a point prompt is refused with the prompt's own
// list of what it takes, and the prompt is asked again; nothing is taken
// from the first characters of a word.
TEST_F(PointInput, BadFormsAreRefusedWithWhatThePromptTakes)
{
    RegisterCommand("NotNow", [] { return 1; });
    struct Prompt {
        const char* what;
        int mode, flags, hasbase;
        const char* options;
        const char* wanted;
        const char* point;  // a point form the prompt does not take
    } prompts[] = {
        {"along a line", 3, 0, 0, nullptr, "Type a distance along the line, or pick a point.\n",
         "40,3"},
        {"in a parallel plane from a base", 2, 0, 1, nullptr,
         "Type plane coordinates (x,y @x,y r<a @r<a) or a distance from the base point, or pick a "
         "point.\n",
         "40,3,0"},
        {"free, with a number, options and Enter", 0, 0x30, 0, "Copy",
         "Type plane coordinates (x,y @x,y r<a @r<a x,y,z @x,y,z), a number, an option (Copy) or "
         "Enter, or pick a point.\n",
         "1,2,3,4"},
        {"on the construction plane", 1, 0x01, 0, nullptr,
         "Type plane coordinates (x,y @x,y r<a @r<a, or x,y,z on the plane) or undo, or pick a "
         "point.\n",
         "@1,2,3"},
        {"on the lifted plane, nothing to type", 4, 0, 0, nullptr, "Pick a point.\n", "1,2"},
    };
    for (const Prompt& p : prompts) {
        for (const char* word : {p.point, "40,3x", "0.5x", "abc", "1e999", "nan", "NotNow",
                                 "<enter>"}) {
            SCOPED_TRACE(std::string(p.what) + ": " + word);
            if (!strcmp(word, "<enter>") && (p.flags & 0x20)) continue;  // Enter is an answer there
            GETPOINT gp;
            InitGetPoint(&gp);
            gp.prompt = "Where";
            gp.mode = p.mode;
            gp.flags = p.flags;
            gp.hasbase = p.hasbase;
            gp.options = p.options;
            const double d[3] = {1, 0, 0};
            for (int k = 0; k < 3; ++k) gp.direction[k] = d[k];
            const size_t from = apptest::ConsoleLines().size() - 1;
            Queue((std::string(word) + " !").c_str());
            EXPECT_EQ(GetPoint(&gp), -1);
            EXPECT_EQ(gp.lastdistance, 0.0) << "no lock from a part of a word";
            const std::string text = apptest::ConsoleTextFrom(from);
            const std::string prompt = std::string("Where") + (p.options ? " (Copy)" : "") + ": ";
            std::string want;
            if (!strcmp(word, "NotNow"))
                want = "NotNow can't run while another command waits for input (! cancels it).\n" +
                       std::string(p.wanted);
            else if (strcmp(word, "<enter>"))
                want = std::string(word) + " isn't an answer here (! cancels the command).\n" +
                       p.wanted;
            want += prompt;
            EXPECT_NE(text.find(want), std::string::npos) << text;
        }
    }
}

TEST_F(PointInput, TheDistanceLockAndSnapWordsLastForTheRequest)
{
    struct Case {
        const char* words;
        double lock;
    } locks[] = {{"3 !", 3}, {"3 0 !", 0}, {"-2 !", 0}, {"1,2,3 !", 0}, {"3x !", 0}};
    for (const auto& c : locks) {
        GETPOINT gp;
        InitGetPoint(&gp);
        gp.mode = 1;
        gp.hasbase = 1;
        Queue(c.words);
        EXPECT_EQ(GetPoint(&gp), -1) << c.words;
        EXPECT_EQ(gp.lastdistance, c.lock) << c.words;
    }
    // Without a base point a number sets no lock.
    GETPOINT gp;
    InitGetPoint(&gp);
    Queue("3 !");
    EXPECT_EQ(GetPoint(&gp), -1);
    EXPECT_EQ(gp.lastdistance, 0.0);

    // One-shot words stay in the request; "nosnap" clears the persistent one.
    SetPersistentOsnap(4);
    InitGetPoint(&gp);
    Queue("END !");
    EXPECT_EQ(GetPoint(&gp), -1);
    EXPECT_EQ(gp.osnap, 1);
    EXPECT_EQ(GetPersistentOsnap(), 4);
    InitGetPoint(&gp);
    Queue("end nosnap !");
    EXPECT_EQ(GetPoint(&gp), -1);
    EXPECT_EQ(gp.osnap, 0);
    EXPECT_EQ(GetPersistentOsnap(), 0);
    // Tangent-to needs a base point.
    InitGetPoint(&gp);
    Queue("tan !");
    GetPoint(&gp);
    EXPECT_EQ(gp.osnap, 0);
    // "noosnap" leaves the word to the transparent commands.
    InitGetPoint(&gp);
    gp.noosnap = 1;
    Queue("end !");
    GetPoint(&gp);
    EXPECT_EQ(gp.osnap, 0);

    // "along" is refused along a line; "noelev" leaves the elevator.
    size_t from = apptest::ConsoleLines().size();
    InitGetPoint(&gp);
    gp.mode = 3;
    gp.direction[0] = 1;
    Queue("along !");
    EXPECT_EQ(GetPoint(&gp), -1);
    EXPECT_NE(apptest::ConsoleTextFrom(from - 1).find("Invalid osnap for this situation.."),
              std::string::npos);
    // "along" asks a line, then tracks along it; in a given plane the line
    // must lie in that plane.
    ActiveViewport->cplane = DefaultCplane;
    for (int mode : {0, 1}) {
        InitGetPoint(&gp);
        gp.mode = mode;
        Queue("along 1,1 5,1 3");
        ASSERT_EQ(GetPoint(&gp), 0) << mode;
        EXPECT_EQ(gp.mode, 3);
        const double want[3] = {4, 1, 0};
        Expect3(gp.point, want, 1e-12, "along");
    }
    from = apptest::ConsoleLines().size();
    InitGetPoint(&gp);
    gp.mode = 6;
    gp.plane = CPLANE{{0, 0, 5}, {1, 0, 0}, {0, 1, 0}};
    Queue("along 1,1 5,1 !");
    EXPECT_EQ(GetPoint(&gp), -1);
    EXPECT_EQ(gp.mode, 6);
    EXPECT_NE(
        apptest::ConsoleTextFrom(from - 1).find("Can't track along that line for this situation.."),
        std::string::npos);
    InitGetPoint(&gp);
    gp.mode = 5;
    gp.distance = 3;
    Queue("noelev !");
    EXPECT_EQ(GetPoint(&gp), -1);
    EXPECT_EQ(gp.mode, 0);
    EXPECT_EQ(gp.distance, 0.0);
}

TEST_F(PointInput, TangentFromWithoutACurveKeepsTheOldMode)
{
    // The click near a curve is cancelled: the outer input goes on in its
    // mode and takes the next typed point.
    for (const char* word : {"tanfrom", "perpfrom"}) {
        size_t from = apptest::ConsoleLines().size();
        GETPOINT gp;
        InitGetPoint(&gp);
        gp.mode = 1;
        Queue(word);
        QueueCommandWord("!");
        QueueCommandWord("3,4");
        EXPECT_EQ(GetPoint(&gp), 0) << word;
        EXPECT_EQ(gp.mode, 1) << word;
        std::string text = apptest::ConsoleTextFrom(from - 1);
        EXPECT_NE(text.find("Click near the curve:"), std::string::npos) << text;
    }
    // A click that finds no curve says so, and the input goes on too.  The
    // string callback sees the word before the snap words do and posts the
    // click the inner screen click then takes.
    static VIEWPORT* target;
    target = View("Top");
    ASSERT_NE(target, nullptr);
    size_t from = apptest::ConsoleLines().size();
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.mode = 6;
    gp.plane = DefaultCplane;
    gp.stringcallback = [](GETPOINT*) {
        PostMessage(target->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 30));
        return 0;
    };
    Queue("tanfrom 5,6");
    EXPECT_EQ(GetPoint(&gp), 0);
    EXPECT_EQ(gp.mode, 6);
    const double want[3] = {5, 6, 0};
    Expect3(gp.point, want, 0, "typed after the miss");
    std::string text = apptest::ConsoleTextFrom(from - 1);
    EXPECT_NE(text.find("Click near the curve:\nCouldn't find a curve there."), std::string::npos)
        << text;
}

TEST_F(PointInput, ASecondUseWithoutPreparationIsRefused)
{
    GETPOINT gp;
    InitGetPoint(&gp);
    Queue("1,1");
    ASSERT_EQ(GetPoint(&gp), 0);
    size_t boxes = headless::MessageBoxLog().size();
    headless::AnswerNextMessageBox(IDOK);
    Queue("2,2");
    EXPECT_EQ(GetPoint(&gp), -1);
    ASSERT_EQ(headless::MessageBoxLog().size(), boxes + 1);
    EXPECT_EQ(headless::MessageBoxLog().back().text,
              "GETPOINT structure not initialized properly.\nUse InitGetPoint(&gp); before every "
              "use.");
    EXPECT_STREQ(CommandBuffer, " 2,2");
    CommandBuffer[0] = 0;
    // Mode 7 without an object ends at once.
    InitGetPoint(&gp);
    gp.mode = 7;
    EXPECT_EQ(GetPoint(&gp), -1);
}

TEST_F(PointInput, EscapeCloseAndQuitEndTheInputBeforeTypedWords)
{
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    GETPOINT gp;
    // Escape.
    InitGetPoint(&gp);
    Queue("1,1");
    PostMessage(top->hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(GetPoint(&gp), -1);
    EXPECT_STREQ(CommandBuffer, " 1,1");

    // The close message of the main window is posted again.
    InitGetPoint(&gp);
    PostMessage(MainWindow, WM_CLOSE, 0, 0);
    EXPECT_EQ(GetPoint(&gp), -1);
    EXPECT_STREQ(CommandBuffer, " 1,1");
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, MainWindow, WM_CLOSE, WM_CLOSE, PM_REMOVE));

    // The quit message too.
    InitGetPoint(&gp);
    PostQuitMessage(3);
    EXPECT_EQ(GetPoint(&gp), -1);
    EXPECT_STREQ(CommandBuffer, " 1,1");
    ASSERT_TRUE(PeekMessage(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, 3u);
    CommandBuffer[0] = 0;
    EXPECT_EQ(InputDepth, 0);
    EXPECT_EQ(ViewportCloseLock, 0);
}

// The pick of a pixel meets the plane where the plane's point projects
// back onto that pixel.
void ExpectOnPixel(VIEWPORT* vp, const double* p, int x, int y, const char* what)
{
    double xy[2];
    ASSERT_EQ(ProjectPointToPixel(p, xy, vp), 1) << what;
    EXPECT_NEAR(xy[0], x, 1e-6) << what;
    EXPECT_NEAR(xy[1], y, 1e-6) << what;
}

TEST_F(PointInput, ClicksLandOnTheModesPlaneOrLineInEveryView)
{
    const char* views[] = {"Top", "Front", "Perspective"};
    for (const char* name : views) {
        VIEWPORT* vp = View(name);
        ASSERT_NE(vp, nullptr) << name;
        const CPLANE& cp = vp->cplane;
        const int x = vp->Width / 2 + 17, y = vp->Height / 2 - 11;
        std::string what = name;

        // Modes 0 and 1: on the viewport's plane, under the pixel.
        for (int mode : {0, 1}) {
            GETPOINT gp;
            InitGetPoint(&gp);
            gp.mode = mode;
            Post(vp, WM_MOUSEMOVE, x, y);
            Post(vp, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
            ASSERT_EQ(GetPoint(&gp), 0) << what << " mode " << mode;
            EXPECT_EQ(gp.viewport, vp);
            EXPECT_NEAR(DistanceToCplane(gp.point, &cp), 0, 1e-9) << what;
            ExpectOnPixel(vp, gp.point, x, y, name);
            EXPECT_EQ(gp.typed, 0);
        }
        // Mode 2: the parallel plane through a point 3 units above it.
        {
            double n[3], through[3];
            CplaneNormal(&cp, n);
            PointAlongVector(cp.origin, n, 3, through);
            GETPOINT gp;
            InitGetPoint(&gp);
            gp.mode = 2;
            for (int k = 0; k < 3; ++k) gp.planepoint[k] = through[k];
            Post(vp, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
            ASSERT_EQ(GetPoint(&gp), 0) << what;
            EXPECT_NEAR(DistanceToCplane(gp.point, &cp), 3, 1e-9) << what;
            ExpectOnPixel(vp, gp.point, x, y, name);
        }
        // Mode 6: a given plane that faces this view obliquely.
        {
            CPLANE given;
            const double o[3] = {1, -1, 2};
            double nn[3] = {0.3, -0.4, 0.8};
            double vd[3];
            VectorBetween(vp->camera, vp->target, vd);
            if (fabs(DotClamped(nn, vd)) < 1e-3) nn[0] = 0.9;
            NormalizeVector(nn);
            CplaneFromPointNormal(o, nn, &given);
            GETPOINT gp;
            InitGetPoint(&gp);
            gp.mode = 6;
            gp.plane = given;
            Post(vp, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
            ASSERT_EQ(GetPoint(&gp), 0) << what;
            EXPECT_NEAR(DistanceToCplane(gp.point, &given), 0, 1e-9) << what;
            ExpectOnPixel(vp, gp.point, x, y, name);
        }
        // Mode 3: a line across the view in the plane; the point is on the
        // line, and in a parallel view right below the pixel's plane point.
        {
            GETPOINT plain;
            InitGetPoint(&plain);
            Post(vp, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
            ASSERT_EQ(GetPoint(&plain), 0);
            GETPOINT gp;
            InitGetPoint(&gp);
            gp.mode = 3;
            for (int k = 0; k < 3; ++k)
                gp.lineorigin[k] = cp.origin[k], gp.direction[k] = cp.xaxis[k];
            Post(vp, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
            ASSERT_EQ(GetPoint(&gp), 0) << what;
            double t = CplaneXCoordinate(gp.point, &cp);
            EXPECT_NEAR(gp.distance, t, 1e-9);
            EXPECT_NEAR(CplaneYCoordinate(gp.point, &cp), 0, 1e-9) << what;
            EXPECT_NEAR(DistanceToCplane(gp.point, &cp), 0, 1e-9) << what;
            if (vp->projection == 1) {
                EXPECT_NEAR(t, CplaneXCoordinate(plain.point, &cp), 1e-9) << what;
            }
            // positiveonly refuses a pixel left of the origin; the input goes on.
            double left[3];
            PointAlongVector(cp.origin, cp.xaxis, -4, left);
            double lxy[2];
            PixelOf(vp, left, lxy);
            InitGetPoint(&gp);
            gp.mode = 3;
            gp.positiveonly = 1;
            for (int k = 0; k < 3; ++k)
                gp.lineorigin[k] = cp.origin[k], gp.direction[k] = cp.xaxis[k];
            Post(vp, WM_LBUTTONDOWN, (int)lxy[0], (int)lxy[1], MK_LBUTTON);
            QueueCommandWord("!");
            EXPECT_EQ(GetPoint(&gp), -1) << what;
        }
        DrainQueue();
    }
}

TEST_F(PointInput, EdgeOnViewsAreInvalidExceptAlongAGivenPlane)
{
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    const CPLANE upright = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    top->cplane = upright;
    const int x = top->Width / 2 + 30, y = top->Height / 2 + 5;
    // The move shows "invalid" and the click the message; both leave the
    // input running, so a string callback looks at them.
    GETPOINT gp;
    InitGetPoint(&gp);
    Post(top, WM_MOUSEMOVE, x, y);
    Post(top, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
    static HCURSOR cursor_seen;
    static std::string message_seen;
    cursor_seen = nullptr;
    message_seen.clear();
    gp.stringcallback = [](GETPOINT*) {
        cursor_seen = GetCursor();
        if (MessageWindow) {
            char text[200] = {};
            GetWindowText(MessageWindow, text, sizeof text);
            message_seen = text;
        }
        return 1;
    };
    QueueCommandWord("look");
    EXPECT_EQ(GetPoint(&gp), 4);
    EXPECT_EQ(cursor_seen, InvalidCursor);
    EXPECT_EQ(message_seen,
              "Unable to track with the mouse in that view.\nTry using the mouse in a different "
              "viewport.");

    // Mode 6 on that plane slides along its x axis.
    GETPOINT plain;
    top->cplane = DefaultCplane;
    InitGetPoint(&plain);
    Post(top, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
    ASSERT_EQ(GetPoint(&plain), 0);
    top->cplane = upright;
    InitGetPoint(&gp);
    gp.mode = 6;
    gp.plane = upright;
    Post(top, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
    ASSERT_EQ(GetPoint(&gp), 0);
    const double want[3] = {plain.point[0], 0, 0};
    Expect3(gp.point, want, 1e-9, "slides along x");
    top->cplane = DefaultCplane;
}

TEST_F(PointInput, OrthoLocksToTheNearerAxisAndCtrlInvertsIt)
{
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    const double base[3] = {1, 2, 0};
    struct Case {
        double degrees;
        WPARAM keys;
        int ortho;
        int axis;  // 0 x, 1 y, -1 free
    } cases[] = {
        {44, 0, 1, 0},           {46, 0, 1, 1},  {136, 0, 1, 0},         {226, 0, 1, 1},
        {44, MK_CONTROL, 1, -1}, {44, 0, 0, -1}, {44, MK_CONTROL, 0, 0},
    };
    for (const Case& c : cases) {
        Ortho = c.ortho;
        const double a = c.degrees * M_PI / 180, r = 6;
        const double at[3] = {base[0] + r * cos(a), base[1] + r * sin(a), 0};
        GETPOINT gp;
        InitGetPoint(&gp);
        gp.hasbase = 1;
        for (int k = 0; k < 3; ++k) gp.base[k] = base[k];
        ClickAt(top, at, c.keys);
        ASSERT_EQ(GetPoint(&gp), 0);
        std::string what = std::to_string(c.degrees) + " ortho " + std::to_string(c.ortho) +
                           (c.keys ? " ctrl" : "");
        if (c.axis == 0) {
            EXPECT_NEAR(gp.point[1], base[1], 1e-12) << what;
            EXPECT_NEAR(gp.point[0], at[0], 0.1) << what;
        } else if (c.axis == 1) {
            EXPECT_NEAR(gp.point[0], base[0], 1e-12) << what;
            EXPECT_NEAR(gp.point[1], at[1], 0.1) << what;
        } else {
            Expect3(gp.point, at, 0.1, what);
            EXPECT_GT(fabs(gp.point[1] - base[1]), 1) << what;
        }
    }
}

TEST_F(PointInput, GridSnapRoundsInThePlaneAndAlongTheOrthoRay)
{
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    top->snapsize = 1;
    struct Case {
        double at[3];
        int ortho;
        double base[3];
        double want[3];
    } cases[] = {
        // Just past the half-way values, as a pixel cannot hit them exactly.
        {{2.5 + 1e-7, 3.49, 0}, 0, {0, 0, 0}, {3, 3, 0}},
        {{-2.5 - 1e-7, -0.4, 0}, 0, {0, 0, 0}, {-3, 0, 0}},
        // Ortho to the line y = 0.5, then the grid line x = 3 on it (plain
        // grid snap would give (3, 1)).
        {{3.4, 0.9, 0}, 1, {0.25, 0.5, 0}, {3, 0.5, 0}},
        {{0.6, 4.3, 0}, 1, {0.25, 0.5, 0}, {0.25, 4, 0}},
    };
    GridSnap = 1;
    for (const Case& c : cases) {
        Ortho = c.ortho;
        GETPOINT gp;
        InitGetPoint(&gp);
        gp.viewport = top;
        gp.hasbase = c.ortho;
        for (int k = 0; k < 3; ++k) gp.base[k] = c.base[k];
        PixelOf(top, c.at, gp.screenpt);
        ASSERT_EQ(TrackPoint(&gp, c.ortho), 0);
        Expect3(gp.point, c.want, 1e-9, "grid");
    }
}

TEST_F(PointInput, TheDistanceLockHoldsPointsAtTheTypedDistance)
{
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    const double base[3] = {1, 1, 0}, at[3] = {4, 5, 0};
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.hasbase = 1;
    for (int k = 0; k < 3; ++k) gp.base[k] = base[k];
    // Words are read only when no message waits, so the click is posted by a
    // transparent command typed after the distance.
    Queue("2");
    static VIEWPORT* target;
    static double where[3];
    target = top;
    for (int k = 0; k < 3; ++k) where[k] = at[k];
    RegisterTransparentCommand("TestClickLater", [] {
        double xy[2];
        ProjectPointToPixel(where, xy, target);
        PostMessage(target->hwnd, WM_LBUTTONDOWN, MK_LBUTTON,
                    MAKELPARAM((int)floor(xy[0] + 0.5), (int)floor(xy[1] + 0.5)));
        return 1;
    });
    QueueCommandWord("TestClickLater");
    ASSERT_EQ(GetPoint(&gp), 0);
    EXPECT_EQ(gp.lastdistance, 2.0);
    EXPECT_NEAR(PointDistance(gp.point, base), 2, 1e-12);
    double u[3], v[3];
    VectorBetween(base, gp.point, u);
    VectorBetween(base, at, v);
    double c[3];
    CrossProduct(u, v, c);
    EXPECT_NEAR(VectorLength(c) / VectorLength(v), 0, 0.05);  // the same ray, up to a pixel
}

TEST_F(PointInput, ShiftClickStartsTheElevator)
{
    VIEWPORT* front = View("Front");
    VIEWPORT* persp = View("Perspective");
    ASSERT_TRUE(front && persp);
    // Shift+click on the Front plane (y = 0) at (2, 0, 1): the elevator
    // runs along that plane's normal (0, -1, 0) through the point.
    const double foot[3] = {2, 0, 1};
    GETPOINT gp;
    InitGetPoint(&gp);
    ClickAt(front, foot, MK_SHIFT);
    QueueCommandWord("4");
    ASSERT_EQ(GetPoint(&gp), 0);
    EXPECT_EQ(gp.startmode, 0);
    EXPECT_EQ(gp.mode, 5);
    EXPECT_EQ(gp.typed, 1);
    const double want[3] = {gp.lineorigin[0], gp.lineorigin[1] - 4, gp.lineorigin[2]};
    Expect3(gp.point, want, 1e-12, "typed height");
    EXPECT_NEAR(gp.lineorigin[0], 2, 0.1);
    EXPECT_NEAR(gp.lineorigin[2], 1, 0.1);

    // Shift+click in the Top view, then a click in the perspective view
    // picks a point on the vertical line through the first point.
    VIEWPORT* top = View("Top");
    const double first[3] = {1, 2, 0}, high[3] = {1, 2, 3};
    InitGetPoint(&gp);
    ClickAt(top, first, MK_SHIFT);
    ClickAt(persp, high);
    ASSERT_EQ(GetPoint(&gp), 0);
    EXPECT_EQ(gp.mode, 5);
    EXPECT_NEAR(gp.point[0], gp.lineorigin[0], 1e-12);
    EXPECT_NEAR(gp.point[1], gp.lineorigin[1], 1e-12);
    EXPECT_NEAR(gp.point[2], 3, 0.1);
    EXPECT_NEAR(gp.distance, gp.point[2], 1e-12);

    // Shift in mode 1 picks at once.
    InitGetPoint(&gp);
    gp.mode = 1;
    ClickAt(top, first, MK_SHIFT);
    ASSERT_EQ(GetPoint(&gp), 0);
    EXPECT_EQ(gp.mode, 1);
    Expect3(gp.point, first, 0.1, "mode 1 shift");
    CommandBuffer[0] = 0;
}

std::vector<int> keys_offered;

int AcceptB(GETPOINT* r)
{
    keys_offered.push_back(r->key);
    return r->key == 'B';
}

TEST_F(PointInput, KeysAreOfferedToTheKeyCallbackAfterEscape)
{
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    struct Case {
        const char* name;
        std::vector<WPARAM> keys;  // posted in this order
        bool callback;
        int code;
        std::vector<int> offered;
    } cases[] = {
        {"refused keys go on, an accepted one ends with 5",
         {'A', 'Z', 'B', 'C'},
         true,
         5,
         {'A', 'Z', 'B'}},
        {"Escape ends before the callback sees it", {VK_ESCAPE, 'B'}, true, -1, {}},
        {"Escape after a refused key", {'A', VK_ESCAPE}, true, -1, {'A'}},
        {"without a callback a key does not end the input", {'B'}, false, -1, {}},
    };
    for (const Case& c : cases) {
        keys_offered.clear();
        GETPOINT gp;
        InitGetPoint(&gp);
        if (c.callback) gp.keycallback = AcceptB;
        for (WPARAM k : c.keys) PostMessage(top->hwnd, WM_KEYDOWN, k, 0);
        QueueCommandWord("!");
        EXPECT_EQ(GetPoint(&gp), c.code) << c.name;
        EXPECT_EQ(keys_offered, c.offered) << c.name;
        if (c.code == 5) {
            EXPECT_EQ(gp.key, 'B') << c.name;
            EXPECT_STREQ(CommandBuffer, " !") << c.name;  // the typed word is still waiting
        }
        EXPECT_EQ(PointHistory.count, 0) << c.name;
        CommandBuffer[0] = 0;
        DrainQueue();
    }
}

TEST_F(PointInput, AReleasePicksOnlyWithFlag0x80)
{
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    const int x = top->Width / 2 + 23, y = top->Height / 2 - 9;
    // Without the flag a release is ignored: the typed word ends the input.
    GETPOINT gp;
    InitGetPoint(&gp);
    Post(top, WM_LBUTTONUP, x, y);
    QueueCommandWord("!");
    EXPECT_EQ(GetPoint(&gp), -1);
    EXPECT_EQ(PointHistory.count, 0);

    // With it a release picks as a press does.
    InitGetPoint(&gp);
    gp.flags = kGpPickOnRelease;
    Post(top, WM_LBUTTONUP, x, y);
    QueueCommandWord("!");
    ASSERT_EQ(GetPoint(&gp), 0);
    EXPECT_EQ(gp.viewport, top);
    EXPECT_NEAR(DistanceToCplane(gp.point, &top->cplane), 0, 1e-9);
    ExpectOnPixel(top, gp.point, x, y, "release");
    EXPECT_EQ(PointHistory.count, 1);
    EXPECT_STREQ(CommandBuffer, " !");
    CommandBuffer[0] = 0;

    // The press still comes first: the release after it is left waiting.
    InitGetPoint(&gp);
    gp.flags = kGpPickOnRelease;
    Post(top, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
    Post(top, WM_LBUTTONUP, x + 40, y + 40);
    ASSERT_EQ(GetPoint(&gp), 0);
    ExpectOnPixel(top, gp.point, x, y, "press");
    DrainQueue();
}

TEST_F(PointInput, TransparentSnapCommandsRunInsideAPointInput)
{
    // Osnap and ProjectOsnap are transparent: typed at a point prompt they
    // run, and the persistent snap set there serves the same request's
    // next click.
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    const double earlier[3] = {2, 3, 0};
    AddPointHistory(earlier);
    static VIEWPORT* target;
    target = top;
    RegisterTransparentCommand("TestClickBeside", [] {
        const double beside[3] = {2.3, 3.2, 0};
        double xy[2];
        ProjectPointToPixel(beside, xy, target);
        PostMessage(target->hwnd, WM_LBUTTONDOWN, MK_LBUTTON,
                    MAKELPARAM((int)floor(xy[0] + 0.5), (int)floor(xy[1] + 0.5)));
        return 1;
    });
    GETPOINT gp;
    InitGetPoint(&gp);
    Queue("Osnap pt ProjectOsnap TestClickBeside");
    ASSERT_EQ(GetPoint(&gp), 0);
    Expect3(gp.point, earlier, 0, "snapped by the persistent snap");
    EXPECT_EQ(gp.osnap, 0);  // no one-shot snap was typed
    EXPECT_EQ(GetPersistentOsnap(), 4);
    EXPECT_EQ(OsnapProjection, 1);
    ProjectOsnapCommand();
    EXPECT_EQ(OsnapProjection, 0);
    // The Nosnap command at a point prompt is the snap word "nosnap".
    InitGetPoint(&gp);
    Queue("Nosnap !");
    EXPECT_EQ(GetPoint(&gp), -1);
    EXPECT_EQ(GetPersistentOsnap(), 0);
}

int TestInnerCommand();
int inner_depth = 0, inner_lock = 0, inner_code = 99;

int TestInnerCommand()
{
    inner_depth = InputDepth;
    GETPOINT gp;
    InitGetPoint(&gp);
    inner_code = GetPoint(&gp);
    inner_lock = ViewportCloseLock;
    return 1;
}

TEST_F(PointInput, InputsNestAndTheHistoryFollowsTheCommand)
{
    RegisterTransparentCommand("TestInner", TestInnerCommand);
    ASSERT_EQ(ViewportCloseLock, 0);
    GETPOINT gp;
    InitGetPoint(&gp);
    Queue("TestInner 1,2 3,4");
    ASSERT_EQ(GetPoint(&gp), 0);
    EXPECT_EQ(inner_depth, 1);
    EXPECT_EQ(inner_code, 0);
    EXPECT_EQ(inner_lock, 1);  // the outer loop still holds it
    EXPECT_EQ(InputDepth, 0);
    EXPECT_EQ(ViewportCloseLock, 0);
    ASSERT_EQ(PointHistory.count, 2);
    double last[3];
    GetLastPoint(last);
    Expect3(last, gp.point, 0, "last point");
    Expect3((double*)GetListItem(&PointHistory, 1), gp.point, 0, "history");

    // Cancelled and Enter answers add nothing.
    InitGetPoint(&gp);
    gp.flags = 0x20;
    Queue("<enter>");
    EXPECT_EQ(GetPoint(&gp), 1);
    EXPECT_EQ(PointHistory.count, 2);

    // A right-button pick (flag 0x04) counts; the command bracket empties it.
    VIEWPORT* top = View("Top");
    InitGetPoint(&gp);
    gp.flags = 0x04;
    Post(top, WM_RBUTTONDOWN, 40, 40, MK_RBUTTON);
    EXPECT_EQ(GetPoint(&gp), 6);
    EXPECT_EQ(PointHistory.count, 3);
    GetLastPoint(last);
    Expect3(last, gp.point, 0, "right-button point");
    RegisterCommand("TestNothing", [] { return 1; });
    TypeLine("TestNothing");
    EXPECT_EQ(PointHistory.count, 0);
}

TEST_F(PointInput, ThePointSnapFindsTheCommandsEarlierPoints)
{
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    const double earlier[3] = {2, 3, 0};
    AddPointHistory(earlier);
    const double near[3] = {2.3, 3.2, 0};
    GETPOINT gp;
    InitGetPoint(&gp);
    QueueCommandWord("point");
    // The word is read first, then the click (a transparent word posts it).
    static VIEWPORT* target;
    static double where[3];
    target = top;
    for (int k = 0; k < 3; ++k) where[k] = near[k];
    RegisterTransparentCommand("TestClickNear", [] {
        double xy[2];
        ProjectPointToPixel(where, xy, target);
        PostMessage(target->hwnd, WM_LBUTTONDOWN, MK_LBUTTON,
                    MAKELPARAM((int)floor(xy[0] + 0.5), (int)floor(xy[1] + 0.5)));
        return 1;
    });
    QueueCommandWord("TestClickNear");
    ASSERT_EQ(GetPoint(&gp), 0);
    Expect3(gp.point, earlier, 0, "snapped");
    EXPECT_EQ(gp.osnap, 4);
}

TEST_F(PointInput, OnAnObjectTheCurveLinesFollowTheTangent)
{
    kv_init();
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
    KV_CURVE* line = kv_crv_line(a, b, 3);
    ASSERT_NE(line, nullptr);
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.mode = 7;
    gp.object = line;
    gp.viewport = top;
    gp.curveparam = 4;
    gp.showline1 = gp.showline2 = 1;
    ComputeCurveLines(&gp);
    const double half = 10000;  // ten view sizes are less
    const double l1[6] = {4, half, 0, 4, -half, 0}, l2[6] = {4 - half, 0, 0, 4 + half, 0, 0};
    Expect3(gp.line1, l1, 1e-9, "perpendicular start");
    Expect3(gp.line1 + 3, l1 + 3, 1e-9, "perpendicular end");
    Expect3(gp.line2, l2, 1e-9, "tangent start");
    Expect3(gp.line2 + 3, l2 + 3, 1e-9, "tangent end");

    // Until curve points can be picked a click misses the curve: with flag
    // 0x40 that ends the input with 8.  Another object kind is not tracked.
    InitGetPoint(&gp);
    gp.mode = 7;
    gp.object = line;
    gp.flags = 0x40;
    Post(top, WM_LBUTTONDOWN, 50, 50, MK_LBUTTON);
    EXPECT_EQ(GetPoint(&gp), 8);
    gp.viewport = top;
    EXPECT_EQ(TrackPoint(&gp, 0), -3);
    KV_SPLINE* spline = kv_bs_line(a, b, 3);
    gp.object = spline;
    EXPECT_EQ(TrackPoint(&gp, 0), -5);
    // The track callback answers first, for any mode.
    gp.trackcallback = [](GETPOINT* r) {
        r->point[0] = r->point[1] = r->point[2] = 7;
        return 1;
    };
    EXPECT_EQ(TrackPoint(&gp, 0), 0);
    EXPECT_EQ(gp.point[1], 7.0);
    kv_delete((KV_OB**)&spline);
    kv_delete((KV_OB**)&line);
}

// A sphere of radius 2 about the origin as a face of the document.
KV_FACE* SphereFace()
{
    const double O[3] = {0, 0, 0};
    int st = 0;
    KV_SURFACE* srf = kv_srf_sphere(O, 2, &st);
    if (!srf) return nullptr;
    KV_FACE* face = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, kv_srf_natural_bnd(srf, 1));
    if (!face) return nullptr;
    HEADER* h = NewKvObject(face);
    if (!h) return nullptr;
    HookupObject(h);
    RegenObject(h);
    PaintObject(h);
    return face;
}

double Dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The first crossing of the pick line of a window pixel with the sphere
// |X| = 2, forward of the line's point; false when it misses.
bool SphereHit(VIEWPORT* vp, int x, int y, double* hit)
{
    const double xy[2] = {(double)x, (double)y};
    LINE line;
    ScreenPointToLine(xy, vp, &line);
    const double a = Dot3(line.dir, line.dir), b = Dot3(line.point, line.dir),
                 c = Dot3(line.point, line.point) - 4;
    const double disc = b * b - a * c;
    if (disc < 0) return false;
    const double t = (-b - std::sqrt(disc)) / a;
    if (t < 0) return false;
    for (int k = 0; k < 3; ++k) hit[k] = line.point[k] + t * line.dir[k];
    return true;
}

// On a face the pick line is followed over the surface: the point is the
// nearest crossing along the ray and the surface point at the returned
// (u, v); the request owns its tracking record and frees it on every way
// out, a caller's record is used and kept.
TEST_F(PointInput, OnAFaceThePickLineIsTrackedOverTheSurface)
{
    KV_FACE* face = SphereFace();
    ASSERT_NE(face, nullptr);
    RunUntilIdle();
    for (const char* name : {"Top", "Front", "Perspective"}) {
        SCOPED_TRACE(name);
        VIEWPORT* vp = View(name);
        ASSERT_NE(vp, nullptr);
        double c[2];
        const double O[3] = {0, 0, 0};
        PixelOf(vp, O, c);
        const int x = (int)c[0] + 5, y = (int)c[1] - 6;
        double want[3];
        ASSERT_TRUE(SphereHit(vp, x, y, want));
        GETPOINT gp;
        InitGetPoint(&gp);
        gp.mode = 7;
        gp.object = face;
        Post(vp, WM_MOUSEMOVE, x, y);
        Post(vp, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
        ASSERT_EQ(GetPoint(&gp), 0);
        Expect3(gp.point, want, 1e-3, "the nearer crossing");
        double S[3];
        ASSERT_GE(kv_eval2_0(gp.faceu, gp.facev, face, S), 0);
        Expect3(gp.point, S, 1e-9, "the surface point at (u, v)");
        EXPECT_EQ(gp.owned, 1);
        EXPECT_EQ(gp.evaluator, nullptr);
    }
    VIEWPORT* top = View("Top");
    double far[3] = {5, 5, 0}, xy[2];
    PixelOf(top, far, xy);
    const int mx = (int)xy[0], my = (int)xy[1];
    // A click off the face ends the input with 8 under flag 0x40; without
    // it the input goes on until Escape.
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.mode = 7;
    gp.object = face;
    gp.flags = 0x40;
    Post(top, WM_LBUTTONDOWN, mx, my, MK_LBUTTON);
    EXPECT_EQ(GetPoint(&gp), 8);
    EXPECT_EQ(gp.evaluator, nullptr);
    InitGetPoint(&gp);
    gp.mode = 7;
    gp.object = face;
    const double on[3] = {0.5, 0.5, 0};
    PixelOf(top, on, xy);
    Post(top, WM_MOUSEMOVE, (int)xy[0], (int)xy[1]);
    Post(top, WM_LBUTTONDOWN, mx, my, MK_LBUTTON);
    // Escape once the move and the click are taken.
    RegisterTransparentCommand("TestEscape", [] {
        return (int)PostMessage(View("Top")->hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    QueueCommandWord("TestEscape");
    EXPECT_EQ(GetPoint(&gp), -1);
    EXPECT_EQ(gp.evaluator, nullptr);
    DrainQueue();

    // The caller's record serves the request and stays the caller's.
    KV_FACE_TRACK* rec = nullptr;
    ASSERT_NE(*kv_face_track_new(face->srf, &rec), nullptr);
    InitGetPoint(&gp);
    gp.mode = 7;
    gp.object = face;
    gp.evaluator = rec;
    ClickAt(top, on);
    ASSERT_EQ(GetPoint(&gp), 0);
    EXPECT_EQ(gp.owned, 0);
    EXPECT_EQ(gp.evaluator, rec);
    EXPECT_NE(rec->line, nullptr);
    EXPECT_NEAR(std::sqrt(Dot3(gp.point, gp.point)), 2, 1e-3);
    EXPECT_GT(gp.point[2], 0);
    kv_face_track_free(&rec);

    // The on-surface snap word picks the face near a click and follows it.
    InitGetPoint(&gp);
    QueueCommandWord("onsrf");
    POINT a;
    PixelOf(top, on, xy);
    a.x = (int)floor(xy[0] + 0.5);
    a.y = (int)floor(xy[1] + 0.5);
    ClientToScreen(top->hwnd, &a);
    headless::Click(a.x, a.y, headless::Left, 0, headless::After(10));
    headless::Click(a.x, a.y, headless::Left, 0, headless::After(20));
    ASSERT_EQ(GetPoint(&gp), 0);
    EXPECT_EQ(gp.mode, 7);
    EXPECT_EQ(gp.object, face);
    EXPECT_EQ(gp.owned, 1);
    EXPECT_EQ(gp.evaluator, nullptr);
    ASSERT_GE(kv_eval2_0(gp.faceu, gp.facev, face, far), 0);
    Expect3(gp.point, far, 1e-9, "snapped face, tracked point");
    EXPECT_GT(gp.point[2], 1.5);
}

}  // namespace

}  // namespace getpoint_test
