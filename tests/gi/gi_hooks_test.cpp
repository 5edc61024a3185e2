// The hooks of the kernel commands on the running program: point-or-option
// input, the object chooser, the edge pick and the temporary feedback on
// the viewport windows, each with scripted typing, clicks and chooser
// buttons.
#include "commands/cmd_fixture.h"
#include "gi/gi_util.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/base/kv_ob.h"
#include "view/chooser.h"
#include "view/erase.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace gi_hooks_test {

namespace {

using cmdtest::ExpectPoint;

class GiHooks : public cmdtest::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterCommand("GiHook", +[]() -> int {
            answer_ = hook_();
            return 1;
        });
        RegisterTransparentCommand("GiLook", +[]() -> int {
            looked_ = Window();
            return 1;
        });
    }
    void TearDown() override
    {
        GI_EndAction();
        CommandTest::TearDown();
    }
    // The hook's answer when run as a command with `typed` waiting.
    int Ask(std::function<int()> hook, const char* typed, std::string* text = nullptr)
    {
        hook_ = std::move(hook);
        answer_ = -99;
        Run("GiHook", typed, text);
        hook_ = nullptr;
        return answer_;
    }
    // The Top viewport's window pixels, row by row.
    static std::vector<COLORREF> Window()
    {
        VIEWPORT* vp = View("Top");
        POINT o{0, 0};
        ClientToScreen(vp->hwnd, &o);
        std::vector<COLORREF> px((size_t)vp->Width * (size_t)vp->Height);
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = headless::ScreenPixel(o.x + (int)(i % (size_t)vp->Width),
                                          o.y + (int)(i / (size_t)vp->Width));
        return px;
    }
    // How many of the 3 x 3 pixels around the world point differ.
    static int Changed(const std::vector<COLORREF>& now, const std::vector<COLORREF>& before,
                       const double* world)
    {
        VIEWPORT* vp = View("Top");
        int wx, wy, n = 0;
        if (!WindowPixel(vp, world, &wx, &wy)) return -1;
        for (int y = wy - 1; y <= wy + 1; ++y)
            for (int x = wx - 1; x <= wx + 1; ++x) {
                const size_t i = (size_t)y * (size_t)vp->Width + (size_t)x;
                n += now[i] != before[i];
            }
        return n;
    }
    static inline std::function<int()> hook_;
    static inline int answer_ = 0;
    static inline std::vector<COLORREF> looked_;
};

TEST_F(GiHooks, PointOrOptionAnswers)
{
    struct CASE {
        const char* what;
        const char* options;  // null: none
        int enter_mode;
        const char* typed;
        int code;
        double point[3];
        const char* left;  // the options text afterwards
    } cases[] = {
        {"a point", "Rho", -1, "3,4,0\r", 0, {3, 4, 0}, "Rho"},
        {"Enter where allowed", "Rho", -1, "\r", 1, {9, 9, 9}, "Rho"},
        {"Enter refused", nullptr, 0, "\r1,2,0\r", 0, {1, 2, 0}, ""},
        {"an option by its start", "Undo Tolerance Pline", -1, "tol\r", 3, {9, 9, 9}, "Tolerance"},
        {"the last option", "Undo Tolerance Pline", 0, "Pline\r", 3, {9, 9, 9}, "Pline"},
        {"cancelled", "Rho", -1, "!\r", -1, {9, 9, 9}, "Rho"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        char options[64] = "";
        if (c.options) std::snprintf(options, sizeof options, "%s", c.options);
        double p[3] = {9, 9, 9};
        std::string text;
        EXPECT_EQ(Ask([&] {
                      return GI_GetPointOpt("Shoulder point", c.options ? options : nullptr,
                                            nullptr, c.enter_mode, p, 0, 0);
                  },
                      c.typed, &text),
                  c.code);
        ExpectPoint(p, c.point, 1e-12, c.what);
        EXPECT_STREQ(options, c.left);
        EXPECT_NE(text.find("Shoulder point"), std::string::npos) << text;
    }
    EXPECT_EQ(GI_GetPointOpt(nullptr, nullptr, nullptr, 0, nullptr, 0, 0), -1);
}

// Segments, arrows and contour curves stay on the windows through a point
// input, each goes when taken back, EraseDynamicDraw wipes them off the
// windows and the end of the action forgets them.
TEST_F(GiHooks, FeedbackStaysThroughPointInputUntilTheActionEnds)
{
    RunUntilIdle();
    const std::vector<COLORREF> clean = Window();
    const double size = View("Top")->viewplanesize;
    const double a[3] = {-3, -2, 0}, b[3] = {3, -2, 0}, mid[3] = {0, -2, 0};
    const double at[3] = {-2, 2, 0}, east[3] = {5, 0, 0};
    // Along the arrow's shaft, and as far the other way.
    const double ahead[3] = {at[0] + 0.1 * size, 2, 0}, behind[3] = {at[0] - 0.1 * size, 2, 0};
    GI_BeginAction();
    EXPECT_EQ(GI_DrawSegment(a, b, -1, 0), 0);
    EXPECT_EQ(GI_DrawArrow(at, east, 0), 0);
    std::vector<COLORREF> now = Window();
    EXPECT_GT(Changed(now, clean, mid), 0);
    EXPECT_GT(Changed(now, clean, ahead), 0);
    EXPECT_EQ(Changed(now, clean, behind), 0);

    EraseDynamicDraw();
    EXPECT_EQ(Window(), clean);

    // During the next point input (the mouse away from them) they are back.
    const double away[3] = {2, 3, 0};
    MoveTarget(away);
    double p[3];
    EXPECT_EQ(Ask([&] { return GI_GetPointOpt("Point", nullptr, nullptr, 0, p, 0, 0); },
                  "TestMove\rGiLook\r1,1,0\r"),
              0);
    ASSERT_EQ(looked_.size(), clean.size());
    EXPECT_GT(Changed(looked_, clean, mid), 0);
    EXPECT_GT(Changed(looked_, clean, ahead), 0);
    now = Window();
    EXPECT_GT(Changed(now, clean, mid), 0);

    // Taken back one by one: the segment, then a contour shown and taken back.
    EXPECT_EQ(GI_DrawSegment(a, b, 0, 0), 0);
    now = Window();
    EXPECT_EQ(Changed(now, clean, mid), 0);
    EXPECT_GT(Changed(now, clean, ahead), 0);
    const double c0[3] = {-3, 0, 0}, c1[3] = {3, 0, 0}, cmid[3] = {1, 0, 0};
    KV_OB* contour = kv_crv_line(c0, c1, 3);
    ASSERT_NE(contour, nullptr);
    EXPECT_EQ(GI_DrawPolyline(contour, -1, 0), 0);
    EXPECT_GT(Changed(Window(), clean, cmid), 0);
    EXPECT_EQ(GI_DrawPolyline(contour, 0, 0), 0);
    EXPECT_EQ(Changed(Window(), clean, cmid), 0);

    // The end of the action clears the windows and the list: a new segment
    // comes alone.  The reversed arrow points the other way.
    GI_EndAction();
    EXPECT_EQ(Window(), clean);
    GI_BeginAction();
    EXPECT_EQ(GI_DrawSegment(a, b, -1, 0), 0);
    now = Window();
    EXPECT_GT(Changed(now, clean, mid), 0);
    EXPECT_EQ(Changed(now, clean, ahead), 0);
    EXPECT_EQ(GI_DrawArrow(at, east, 1), 0);
    now = Window();
    EXPECT_EQ(Changed(now, clean, ahead), 0);
    EXPECT_GT(Changed(now, clean, behind), 0);
    GI_EndAction();
    EXPECT_EQ(Window(), clean);
    kv_delete(&contour);
}

// Taking a segment back removes the latest one with those ends only; null
// ends draw nothing.  Arrows are a fixed share of the view long, whatever
// the direction's length.
TEST_F(GiHooks, TakingBackAndArrowLength)
{
    RunUntilIdle();
    const std::vector<COLORREF> clean = Window();
    const double a[3] = {-3, -2, 0}, b[3] = {3, -2, 0}, mid[3] = {0, -2, 0};
    const double c[3] = {-3, 2, 0}, d[3] = {3, 2, 0}, cmid[3] = {0, 2, 0};
    GI_BeginAction();
    EXPECT_EQ(GI_DrawSegment(a, b, -1, 0), 0);
    EXPECT_EQ(GI_DrawSegment(a, b, -1, 0), 0);
    EXPECT_EQ(GI_DrawSegment(c, d, -1, 0), 0);
    EXPECT_EQ(GI_DrawSegment(a, b, 0, 0), 0);
    std::vector<COLORREF> now = Window();
    EXPECT_GT(Changed(now, clean, mid), 0);
    EXPECT_GT(Changed(now, clean, cmid), 0);
    EXPECT_EQ(GI_DrawSegment(a, b, 0, 0), 0);
    now = Window();
    EXPECT_EQ(Changed(now, clean, mid), 0);
    EXPECT_GT(Changed(now, clean, cmid), 0);
    EXPECT_EQ(GI_DrawSegment(a, nullptr, -1, 0), 0);
    EXPECT_EQ(GI_DrawSegment(nullptr, b, -1, 0), 0);
    EXPECT_EQ(Window(), now);
    GI_EndAction();

    const double size = View("Top")->viewplanesize;
    const double at[3] = {-2, -2, 0}, slant[3] = {3, 4, 0};
    auto along = [&](double f, double* p) {
        p[0] = at[0] + f * size * 0.6, p[1] = at[1] + f * size * 0.8, p[2] = 0;
    };
    double on[3], beyond[3];
    along(0.15, on);
    along(0.3, beyond);
    GI_BeginAction();
    EXPECT_EQ(GI_DrawArrow(at, slant, 0), 0);
    now = Window();
    EXPECT_GT(Changed(now, clean, on), 0);
    EXPECT_EQ(Changed(now, clean, beyond), 0);
    GI_EndAction();
}

// A rubber band from the base point while the point is asked.
TEST_F(GiHooks, PointOrOptionDrawsARubberBandFromTheBase)
{
    RunUntilIdle();
    const std::vector<COLORREF> clean = Window();
    const double base[3] = {-3, 1, 0}, to[3] = {3, 1, 0}, mid[3] = {0, 1, 0};
    MoveTarget(to);
    double p[3];
    char options[16] = "Undo";
    EXPECT_EQ(Ask([&] { return GI_GetPointOpt("Point", options, base, -1, p, 0, 0); },
                  "TestMove\rGiLook\r\r"),
              1);
    ASSERT_EQ(looked_.size(), clean.size());
    EXPECT_GT(Changed(looked_, clean, mid), 0);
    EXPECT_EQ(Window(), clean);
}

std::vector<int> g_buttons;

void CALLBACK PressChooser(HWND, UINT, UINT_PTR id, DWORD)
{
    if (!ChooserWindow) return;
    if (g_buttons.empty()) {
        KillTimer(nullptr, id);
        return;
    }
    const int button = g_buttons.front();
    g_buttons.erase(g_buttons.begin());
    SendMessage(ChooserWindow, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
}

TEST_F(GiHooks, ChooseFromListFlagsTheChosenCandidate)
{
    const double p0[3] = {-2, 0, 0}, p1[3] = {2, 0, 0}, q0[3] = {-2, 1, 0}, q1[3] = {2, 1, 0};
    KV_OB* candidates[2] = {kv_crv_line(p0, p1, 3), kv_crv_line(q0, q1, 3)};
    ASSERT_NE(Wrap(candidates[0]), nullptr);
    ASSERT_NE(Wrap(candidates[1]), nullptr);
    struct CASE {
        const char* what;
        std::vector<int> buttons;
        int code;
        int chosen;  // -1 none
    } cases[] = {
        {"the first", {IDOK}, 0, 0},
        {"the next one", {kChooserNext, IDOK}, 0, 1},
        {"cancelled", {kChooserNext, IDCANCEL}, -1, -1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        KV_OB* chosen[2] = {candidates[0], candidates[0]};
        g_buttons = c.buttons;
        const UINT_PTR timer = SetTimer(nullptr, 0, 10, PressChooser);
        EXPECT_EQ(GI_ChooseFromList(2, 1, 1, candidates, chosen), c.code);
        KillTimer(nullptr, timer);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(chosen[i], i == c.chosen ? candidates[i] : nullptr) << i;
    }
    KV_OB* chosen[1];
    EXPECT_EQ(GI_ChooseFromList(0, 1, 1, candidates, chosen), -1);
    EXPECT_EQ(GI_ChooseFromList(2, 1, 1, candidates, nullptr), -1);
}

TEST_F(GiHooks, ChooseEdgePicksATrimmedEdge)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {4, 0, 0}, P2[3] = {0, 2, 0};
    KV_SURFACE* srf = kv_srf_plane_3pt(P0, P1, P2);
    ASSERT_NE(srf, nullptr);
    KV_FACE* face = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, kv_srf_natural_bnd(srf, 1));
    ASSERT_NE(Wrap(face), nullptr);
    const double at[3] = {2, 0, 0};
    MoveTarget(at);
    KV_TEDGE* edge = nullptr;
    EXPECT_EQ(Ask([&] { return GI_ChooseEdge(&edge); }, "TestClick\r"), 0);
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(kv_type(edge), KV_TEDGE_ID);
    KV_OB* curve = kv_te_edge(edge);
    ASSERT_NE(curve, nullptr);
    double d[2], m[3];
    ASSERT_EQ(kv_domain(curve, d), 0);
    ASSERT_GE(kv_eval1_0(0.5 * (d[0] + d[1]), curve, m), 0);
    ExpectPoint(m, at, 1e-9, "the picked edge's middle");

    // Cancelled: -2, and the slot gets null, never a stray address.
    edge = reinterpret_cast<KV_TEDGE*>(&curve);
    EXPECT_EQ(Ask([&] { return GI_ChooseEdge(&edge); }, "!\r"), -2);
    EXPECT_EQ(edge, nullptr);
    EXPECT_EQ(GI_ChooseEdge(nullptr), -2);
}

}  // namespace

}  // namespace gi_hooks_test
