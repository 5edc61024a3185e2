// The developers' commands on the running program: their transcripts
// (Debug, Angle, commands, dumpclasses, pcrvlen, the bad-object commands),
// the files WriteBadObjects leaves and what they read back as, the view
// TestMaxSpeed leaves against 100 Right-arrow steps, TestRefit's curve
// against the circle it refits, CurvaSrf's circle against a cylinder's
// radius and TestFrame's axes on the window.
#include "commands/pick_fixture.h"
#include "core/console.h"
#include "core/globals.h"
#include "document/kvpoints.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_stream.h"
#include "shell/testcmds.h"
#include "view/navigate.h"
#include "view/viewcmds.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace testcmds_test {

using namespace cmdtest;

class TestCommands : public PickTest {
protected:
    void SetUp() override
    {
        PickTest::SetUp();
        if (HasFatalFailure()) return;
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        cwd_ = here;
        ASSERT_EQ(chdir(Folder().c_str()), 0);
    }
    void TearDown() override
    {
        if (!cwd_.empty()) {
            EXPECT_EQ(chdir(cwd_.c_str()), 0);
        }
        DebugState = 0;
        PickTest::TearDown();
    }
    std::string cwd_;
};

namespace {

// A face whose outer boundary claims to be an inner one: the check fails,
// the stream carries it as it is.
KV_FACE* BadFace(double dx)
{
    KV_FACE* f = BumpFace();
    if (!f) return nullptr;
    const double v[3] = {dx, 0, 0};
    kv_translate(f, v);
    f->ob->btype = 1;
    return f;
}

}  // namespace

TEST_F(TestCommands, DebugTogglesAndSaysSo)
{
    std::string a, b;
    EXPECT_EQ(Run("Debug", "", &a), 1);
    EXPECT_EQ(DebugState, 1);
    EXPECT_EQ(Run("Debug", "", &b), 1);
    EXPECT_EQ(DebugState, 0);
    EXPECT_NE(a.find("Debug state = 1\n"), std::string::npos) << a;
    EXPECT_NE(b.find("Debug state = 0\n"), std::string::npos) << b;
    // Without a debugger the breakpoint is no trap.
    EXPECT_EQ(Run("break", ""), 1);
    ASSERT_NE(FindCommand("Debug"), nullptr);
    EXPECT_EQ(FindCommand("Debug")->transparent, 1);
    EXPECT_EQ(FindCommand("break")->transparent, 1);
    EXPECT_EQ(FindCommand("TestZClip")->transparent, 1);
    EXPECT_EQ(FindCommand("Angle")->transparent, 0);
}

TEST_F(TestCommands, AngleBetweenTwoTypedLines)
{
    struct Case {
        const char* typed;
        int answer;
        const char* text;  // null: nothing printed
    } cases[] = {
        {"0,0,0\r1,0,0\r5,5,0\r9,5,0\r", 1, "Angle is 0\n"},
        {"0,0,0\r1,0,0\r5,5,0\r1,5,0\r", 1, "Angle is 180\n"},
        {"0,0,0\r0,3,0\r1,1,1\r4,1,1\r", 1, "Angle is 90\n"},
        {"0,0,0\r2,2,0\r0,0,0\r0,0,7\r", 1, "Angle is 90\n"},
        {"0,0,0\r1,1,0\r0,0,0\r0,4,0\r", 1, "Angle is 45\n"},
        {"!\r", 0, nullptr},
        {"0,0,0\r1,0,0\r!\r", 0, nullptr},
        {"0,0,0\r0,0,0\r!\r", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string text;
        EXPECT_EQ(Run("Angle", c.typed, &text), c.answer) << text;
        if (c.text) {
            EXPECT_NE(text.find(c.text), std::string::npos) << text;
            ExpectPrompts(text, "Beginning of line 1|End of line 1|Beginning of line 2|End of line 2");
        } else {
            EXPECT_EQ(text.find("Angle is"), std::string::npos) << text;
        }
    }
}

TEST_F(TestCommands, CommandsListsTheRegistryNewestFirst)
{
    RegisterCommand("TestcmdsFirst", [] { return 1; });
    RegisterCommand("TestcmdsSecond", [] { return 1; });
    std::string text;
    EXPECT_EQ(Run("commands", "", &text), 1);
    std::vector<std::string> want;  // newest first
    for (COMMAND* c = CommandList; c; c = c->older) want.push_back(c->name);
    std::vector<std::string> got;
    for (size_t a = 0; a < text.size();) {
        size_t b = text.find('\n', a);
        if (b == std::string::npos) b = text.size();
        if (b > a) got.push_back(text.substr(a, b - a));
        a = b + 1;
    }
    // The printed names end the text in registry order, the oldest last.
    // The console keeps its newest lines only: with more names than it
    // holds, the newest scroll off the top.
    size_t matched = 0;
    while (matched < got.size() && matched < want.size() &&
           got[got.size() - 1 - matched] == want[want.size() - 1 - matched])
        ++matched;
    const size_t room = ConsoleLineCount - 20;
    EXPECT_GE(matched, std::min(want.size(), room)) << text.substr(0, 200);
    if (want.size() < room) {
        EXPECT_EQ(matched, want.size());
        EXPECT_NE(text.find("\nTestcmdsSecond\nTestcmdsFirst\n"), std::string::npos);
    }
    // The oldest registration ends the list before the closing blank line.
    ASSERT_FALSE(want.empty());
    EXPECT_NE(text.find("\n" + want.back() + "\n\n"), std::string::npos);
}

TEST_F(TestCommands, DumpClassesListsTheObjectClassesByIndex)
{
    std::string text;
    EXPECT_EQ(Run("dumpclasses", "", &text), 1);
    EXPECT_NE(text.find("\n" + std::to_string(ObjectClassCount) + " classes\n"), std::string::npos)
        << text;
    const std::string kv = "  Class " + std::to_string(KvObjectClassIndex()) + ": kv_object\n";
    EXPECT_NE(text.find(kv), std::string::npos) << text;
    for (int i = 0; i < ObjectClassCount; ++i)
        EXPECT_NE(text.find("  Class " + std::to_string(i) + ": "), std::string::npos) << i;
}

// Two bad faces and a good one: selected, written in list order (newest
// first) and read back equal; a second run overwrites; a name taken by a
// folder and an object the stream refuses are reported and leave no file.
TEST_F(TestCommands, BadObjectsAreSelectedAndWrittenInListOrder)
{
    HEADER* older = Wrap(BadFace(0));
    HEADER* good = Wrap(BumpFace());
    HEADER* newer = Wrap(BadFace(10));
    ASSERT_TRUE(older && good && newer);
    RunUntilIdle();
    std::string text;
    EXPECT_EQ(Run("SelectBadObjects", "", &text), 1);
    EXPECT_TRUE(older->flags & kHeaderSelected);
    EXPECT_TRUE(newer->flags & kHeaderSelected);
    EXPECT_FALSE(good->flags & kHeaderSelected);
    EXPECT_NE(text.find("ERROR"), std::string::npos) << text;

    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(Run("WriteBadObjects", "", &text), 1);
        EXPECT_NE(text.find("Wrote bad object to bad0.kv\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Wrote bad object to bad1.kv\n"), std::string::npos) << text;
        EXPECT_LT(text.find("bad0.kv"), text.find("bad1.kv"));
        EXPECT_FALSE(std::filesystem::exists("bad2.kv"));
        HEADER* order[2] = {newer, older};
        for (int i = 0; i < 2; ++i) {
            FILE* f = std::fopen(("bad" + std::to_string(i) + ".kv").c_str(), "rb");
            ASSERT_NE(f, nullptr);
            KV_OB* back = kv_read(f);
            std::fclose(f);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(kv_compare(GetObjectKvObject(order[i]), back), 0) << i;
            kv_delete(&back);
        }
    }

    // bad0.kv a folder: that name fails with the system's reason, bad1.kv
    // is still written.
    ASSERT_TRUE(std::filesystem::remove("bad0.kv"));
    std::filesystem::create_directory("bad0.kv");
    EXPECT_EQ(Run("WriteBadObjects", "", &text), 1);
    EXPECT_NE(text.find(std::string("File Error - Unable to write bad0.kv: ") + std::strerror(EISDIR) +
                        "\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Wrote bad object to bad0.kv"), std::string::npos) << text;
    EXPECT_NE(text.find("Wrote bad object to bad1.kv\n"), std::string::npos) << text;
    std::filesystem::remove("bad0.kv");

    // A boundary type the writer refuses: reported, the part removed.
    reinterpret_cast<KV_FACE*>(GetObjectKvObject(newer))->ob->btype = 7;
    EXPECT_EQ(Run("WriteBadObjects", "", &text), 1);
    EXPECT_NE(text.find("File Error - Unable to write bad0.kv: "), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists("bad0.kv"));
    EXPECT_NE(text.find("Wrote bad object to bad1.kv\n"), std::string::npos) << text;
    reinterpret_cast<KV_FACE*>(GetObjectKvObject(newer))->ob->btype = 1;
}

TEST_F(TestCommands, DebugDatabaseChecksCurvesFacesAndShellsAndBeepsAtTheRest)
{
    const double a[3] = {0, 0, 0}, b[3] = {3, 0, 0}, p[3] = {5, 5, 0};
    ASSERT_NE(Wrap(kv_bs_line(a, b, 3)), nullptr);
    ASSERT_NE(Wrap(BumpFace()), nullptr);
    KV_POINT* pt = static_cast<KV_POINT*>(kv_new(KV_POINT_ID));
    pt->dim = 3;
    pt->array = static_cast<double*>(kv_alloc_array(3, sizeof(double)));
    for (int k = 0; k < 3; ++k) pt->array[k] = p[k];
    HEADER* wrapped = Wrap(pt);
    RunUntilIdle();
    int kvobjects = 0, others = 0;
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (h->class_index == KvObjectClassIndex()) {
            const int t = kv_type(GetObjectKvObject(h));
            ++kvobjects;
            if (t != KV_CURVE_ID && t != KV_FACE_ID && t != KV_SHELL_ID) ++others;
        }
    const int beeps = headless::BeepCount();
    std::string text;
    EXPECT_EQ(Run("DebugDatabase", "", &text), 1);
    EXPECT_EQ(headless::BeepCount() - beeps, others);
    EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
    if (wrapped && wrapped->class_index == KvObjectClassIndex()) {
        EXPECT_NE(text.find("Bogus object id = " + std::to_string(KV_POINT_ID) + "\n"), std::string::npos)
            << text;
    }
    EXPECT_GE(kvobjects, 2);
}

TEST_F(TestCommands, TestMaxSpeedTurnsTheViewAsOneHundredRightArrows)
{
    VIEWPORT* vp = ActiveViewport;
    ASSERT_NE(vp, nullptr);
    // The same steps on a copy of the record's angles: the view the command
    // must leave.
    VIEWPORT copy = *vp;
    for (int i = 0; i < 100; ++i) RotateKey(&copy, VK_RIGHT);
    const double want[3] = {copy.Angle1, copy.Angle2, copy.Angle3};
    std::string text;
    EXPECT_EQ(Run("TestMaxSpeed", "", &text), 1);
    EXPECT_NE(text.find("Time to regen viewport 100 times = "), std::string::npos) << text;
    EXPECT_NE(text.find(" seconds\n"), std::string::npos) << text;
    EXPECT_NEAR(vp->Angle1, want[0], 1e-9);
    EXPECT_NEAR(vp->Angle2, want[1], 1e-9);
    EXPECT_NEAR(vp->Angle3, want[2], 1e-9);
    VIEWPORT* saved = ActiveViewport;
    ActiveViewport = nullptr;
    EXPECT_EQ(Run("TestMaxSpeed", "", &text), 0);
    EXPECT_EQ(text.find("Time to regen"), std::string::npos) << text;
    ActiveViewport = saved;
}

TEST_F(TestCommands, PcrvlenGivesTheWidthOfThePickedEdgesParameterCurve)
{
    ASSERT_NE(Wrap(BumpFace()), nullptr);
    RunUntilIdle();
    std::string text;
    // The side v = 0 runs from (0, 0) to (4, 0) in the parameter plane.
    EXPECT_EQ(RunWithClicks("pcrvlen", std::vector<P3>{{2, 0, 0}}, "@", &text), 1) << text;
    EXPECT_NE(text.find("domain width = 4\n"), std::string::npos) << text;
    EXPECT_EQ(RunWithClicks("pcrvlen", std::vector<P3>{}, "!\r", &text), 0);
    EXPECT_EQ(text.find("domain width"), std::string::npos) << text;
}

// The refit of a circle of radius 2 stays within 0.05 of it, replaces it in
// one undo step and keeps its control points shown; when the new curve
// cannot join the document the picked one stays.
TEST_F(TestCommands, TestRefitReplacesTheCurveWithinItsTolerance)
{
    const double a[3] = {2, 0, 0}, b[3] = {0, 2, 0}, c[3] = {-2, 0, 0};
    int status = 0;
    HEADER* h = Wrap(kv_crv_circle_3pt(a, b, c, 3, &status));
    ASSERT_NE(h, nullptr);
    RunUntilIdle();
    KV_OB* circle = GetObjectKvObject(h);
    SetKvPointsMode(circle, 1);

    KvObjectFailWrap(1);
    std::string text;
    EXPECT_EQ(RunWithClicks("TestRefit", std::vector<P3>{{0, -2, 0}}, "@", &text), 0);
    KvObjectFailWrap(0);
    ASSERT_EQ(CountHeaders(), 1);
    EXPECT_EQ(FirstHeader, h);

    EXPECT_EQ(RunWithClicks("TestRefit", std::vector<P3>{{0, -2, 0}}, "@", &text), 1) << text;
    ASSERT_EQ(CountHeaders(), 1);
    ASSERT_NE(FirstHeader, h);
    KV_OB* fit = NewestObject();
    double d[2];
    ASSERT_EQ(kv_domain(fit, d), 0);
    double worst = 0;
    for (int i = 0; i <= 400; ++i) {
        double p[3];
        Eval(fit, d[0] + (d[1] - d[0]) * i / 400, p);
        worst = std::fmax(worst, std::fabs(std::hypot(p[0], p[1]) - 2) + std::fabs(p[2]));
    }
    EXPECT_LE(worst, 0.05);
    EXPECT_EQ(GetKvPointsMode(fit), 1);
    EXPECT_TRUE(FirstHeader->flags & kHeaderSelected);
    Typed({"Undo"});
    ASSERT_EQ(CountHeaders(), 1);
    EXPECT_EQ(FirstHeader, h);
    EXPECT_EQ(RunWithClicks("TestRefit", std::vector<P3>{}, "!\r", &text), 0);
}

// Across a straight edge of a cylinder of radius 2 the circle of normal
// curvature has radius 2 and its centre on the axis.
TEST_F(TestCommands, CurvaSrfCircleAcrossACylindersStraightEdge)
{
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 5};
    int status = 0;
    KV_SURFACE* srf = kv_srf_cylinder(P, Q, 2.0, &status);
    ASSERT_NE(srf, nullptr);
    KV_FACE* face = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, kv_srf_natural_bnd(srf, 1));
    ASSERT_NE(face, nullptr);
    HEADER* h = Wrap(face);
    ASSERT_NE(h, nullptr);
    RunUntilIdle();
    KV_OB* top = GetObjectKvObject(h);
    ASSERT_EQ(kv_type(top), KV_FACE_ID);
    int straight = 0;
    KV_BOUNDARY* bnd = reinterpret_cast<KV_FACE*>(top)->ob;
    KV_TEDGE* te = bnd->te0;
    do {
        KV_OB* edge = te->edge;
        if (edge && kv_type(edge) == KV_CURVE_ID) {
            double d[2], s[3], e[3], m[3];
            ASSERT_EQ(kv_domain(edge, d), 0);
            Eval(edge, d[0], s);
            Eval(edge, d[1], e);
            Eval(edge, 0.5 * (d[0] + d[1]), m);
            if (std::fabs(s[2] - e[2]) > 1) {  // a ruling, not a circle
                ++straight;
                CIRCLEREC circle;
                ASSERT_EQ(CurvaSrfCircle(edge, m, &circle), 1);
                EXPECT_NEAR(circle.radius, 2.0, 1e-6);
                EXPECT_NEAR(circle.frame.origin[0], 0, 1e-6);
                EXPECT_NEAR(circle.frame.origin[1], 0, 1e-6);
                EXPECT_NEAR(circle.frame.origin[2], m[2], 1e-6);
                // Its y axis runs across the edge, as -(T x N): the side the
                // direction segment is drawn to.
                double uv[2], N[3], t, C[3], T[3];
                KV_SURFACE* s = reinterpret_cast<KV_FACE*>(top)->srf;
                ASSERT_GE(kv_srf_closest_param(s, m, 0, uv), 0);
                ASSERT_GE(kv_srf_normal(uv[0], uv[1], s, 1, N), 0);
                ASSERT_GE(kv_crv_closest_param(edge, m, 0, &t), 0);
                ASSERT_GE(kv_eval1_tan(t, edge, C, T), 0);
                const double D[3] = {-(T[1] * N[2] - T[2] * N[1]), -(T[2] * N[0] - T[0] * N[2]),
                                     -(T[0] * N[1] - T[1] * N[0])};
                const double len = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(circle.frame.yaxis[k], D[k] / len, 1e-9);
            } else {
                // Along a circular side the normal curvature across it, along
                // the ruling, is zero: no circle.
                CIRCLEREC circle;
                EXPECT_EQ(CurvaSrfCircle(edge, m, &circle), 0);
            }
        }
        te = te->next;
    } while (te && te != bnd->te0);
    EXPECT_GE(straight, 1);
    // A curve that belongs to no face has no circle.
    const double a[3] = {0, 0, 0}, b[3] = {3, 0, 0};
    KV_CURVE* loose = kv_crv_line(a, b, 3);
    CIRCLEREC circle;
    EXPECT_EQ(CurvaSrfCircle(loose, a, &circle), 0);
    KV_OB* l = loose;
    kv_delete(&l);
    // The command itself: a point answers 1, Escape 0.
    EXPECT_EQ(Run("CurvaSrf", "0,0,0\r"), 1);
    EXPECT_EQ(Run("CurvaSrf", "!\r"), 0);
}

// While TestFrame tracks the bump's top, Top shows a red segment along +x
// and a green one along +y from the point (the face's normal is +z there).
TEST_F(TestCommands, TestFrameDrawsRedAndGreenAxesOnTheWindow)
{
    ASSERT_NE(Wrap(BumpFace()), nullptr);
    RunUntilIdle();
    static std::vector<COLORREF> seen;
    seen.clear();
    RegisterTransparentCommand("TestcmdsPeek", [] {
        seen = WindowPixels(View("Top"));
        return 1;
    });
    // Off the iso-curves the highlight draws; the normal is tilted there, so
    // the axes leave the point only roughly along x and y in Top.
    static const double centre[3] = {1.3, 2.7, BumpHeight(1.3, 2.7)};
    RegisterTransparentCommand("TestcmdsMove", [] {
        MoveTarget(centre);
        return PostMove();
    });
    // The axis icon has red and green of its own: only new pixels count.
    const std::vector<COLORREF> before = WindowPixels(View("Top"));
    // One line at a time, so that each click and move is handled before
    // the next word arrives.
    clicks_.assign(1, P3{2, 0, 0});
    const std::string text = Typed({"TestFrame", "TestClickNext", "TestcmdsMove", "TestcmdsPeek", "!"}, 100);
    EXPECT_NE(text.find("Choose a point"), std::string::npos) << text;
    VIEWPORT* top = View("Top");
    ASSERT_EQ(seen.size(), static_cast<size_t>(top->Width) * top->Height);
    int wx = 0, wy = 0, ux = 0, uy = 0;
    ASSERT_TRUE(WindowPixel(top, centre, &wx, &wy));
    const double unit[3] = {centre[0] + 1, centre[1], centre[2]};
    ASSERT_TRUE(WindowPixel(top, unit, &ux, &uy));
    const double L = std::hypot(ux - wx, uy - wy);  // pixels of one unit
    ASSERT_GT(L, 4);
    // Within a unit of the point: a red run and a green run leaving it at
    // right angles (the slope there tilts the frame a little out of Top).
    int red = 0, green = 0;
    double rdir[2] = {0, 0}, gdir[2] = {0, 0};
    for (int y = 0; y < top->Height; ++y)
        for (int x = 0; x < top->Width; ++x) {
            const size_t at = static_cast<size_t>(y) * top->Width + x;
            const COLORREF c = seen[at];
            if (c == before[at] || std::hypot(x - wx, y - wy) > L + 2) continue;
            double* dir = c == RGB(255, 0, 0) ? rdir : c == RGB(0, 255, 0) ? gdir : nullptr;
            if (!dir) continue;
            ++(dir == rdir ? red : green);
            dir[0] += x - wx;
            dir[1] += y - wy;
        }
    EXPECT_GE(red, 0.6 * L);
    EXPECT_GE(green, 0.6 * L);
    const double cosine = (rdir[0] * gdir[0] + rdir[1] * gdir[1]) /
                          (std::hypot(rdir[0], rdir[1]) * std::hypot(gdir[0], gdir[1]));
    EXPECT_LT(std::fabs(cosine), 0.3);
    EXPECT_GT(std::hypot(rdir[0], rdir[1]) / red, 0.3 * L);  // away from the point, not round it
    EXPECT_EQ(UnhighlightAllObjects(), 0) << "highlights cleared";
}

TEST_F(TestCommands, TestZClipSetsTheDepthAsClipDistanceAndKeepsItOnCancel)
{
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    const double at[3] = {1, 1, 3};
    const double want = PlaneEqnValue(at, &top->PZ);
    EXPECT_EQ(Run("TestZClip", "1,1,3\r"), 1);
    // A typed point is taken in the active viewport.
    VIEWPORT* vp = ActiveViewport;
    ASSERT_NE(vp, nullptr);
    EXPECT_NEAR(vp->clipdist, PlaneEqnValue(at, &vp->PZ), 1e-9);
    (void)want;
    const double kept = vp->clipdist;
    EXPECT_EQ(Run("TestZClip", "!\r"), 0);
    EXPECT_EQ(vp->clipdist, kept);
}

// The viewport report is ViewInfo's; its last rows end without a line
// break, and a null viewport prints nothing.
TEST_F(TestCommands, ViewportReportRows)
{
    VIEWPORT* vp = ActiveViewport;
    ASSERT_NE(vp, nullptr);
    size_t from = ConsoleLines().size() - 1;
    PrintViewportInfo(nullptr);
    EXPECT_EQ(ConsoleTextFrom(from), ConsoleLines().back());
    std::string text;
    EXPECT_EQ(Run("ViewInfo", "", &text), 1);
    char first[128];
    std::snprintf(first, sizeof first, "Viewport * = %p  next=%p prev=%p\n", (void*)vp, (void*)vp->next,
                  (void*)vp->prev);
    EXPECT_NE(text.find(first), std::string::npos) << text;
    char last[128];
    std::snprintf(last, sizeof last, "Width = %d Height = %d viewptr->disabled = %d", vp->Width, vp->Height,
                  vp->disabled);
    EXPECT_NE(text.find(last), std::string::npos) << text;
    EXPECT_NE(text.find(" xoff = "), std::string::npos);
    EXPECT_EQ(text.find("window size = " + std::string("\n")), std::string::npos);
}

}  // namespace testcmds_test
