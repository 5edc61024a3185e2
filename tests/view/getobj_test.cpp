// Picking kernel objects in the running program.  The kernel-object class
// is stood up here as far as picking reads it: each document object wraps a
// kernel curve in one display node with its Bezier span and its display
// list in the Top viewport, made by the same projection the drawing uses.
// Lines are placed at known back-buffer pixels around a click.
#include "app/app_harness.h"
#include "core/command.h"
#include "core/console.h"
#include "core/parse.h"
#include "document/kvobject.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "platform/test.h"
#include "view/chooser.h"
#include "view/cplaneobj.h"
#include "view/dlist.h"
#include "view/draw.h"
#include "view/getobj.h"
#include "view/picknear.h"
#include "view/projection.h"
#include "view/viewport.h"
#include "core/rects.h"
#include "core/vecmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace getobj_test {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

namespace {

class Picking : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
        for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
            char text[64];
            GetWindowText(vp->hwnd, text, sizeof text);
            if (strcmp(text, "Top") == 0) top_ = vp;
        }
        ASSERT_NE(top_, nullptr);
        // The click used throughout, and where it lands in the back buffer.
        wx_ = 150, wy_ = 120;
        double b[2] = {(double)wx_, (double)wy_};
        FlipScreenY(top_, b);
        // The mirror need not fall on whole pixels: the lines are placed
        // around the nearest one, a fraction of a pixel from the click.
        bx_ = b[0], by_ = floor(b[1] + 0.5);
        ASSERT_LT(fabs(by_ - b[1]), 0.05);
    }
    // The world point (z 0) of the Top view at back-buffer pixel (x, y),
    // a quarter pixel inside so that rounding either way gives the pixel.
    void WorldAt(double x, double y, double* out)
    {
        const double o[3] = {0, 0, 0}, ex[3] = {1, 0, 0};
        double po[2], px[2];
        ProjectPointToScreen(o, po, top_);
        ProjectPointToScreen(ex, px, top_);
        double s = px[0] - po[0];
        out[0] = (x + 0.25 - po[0]) / s;
        out[1] = (y + 0.25 - po[1]) / s;
        out[2] = 0;
    }
    // A wrapped line between back-buffer pixels, offsets from the click.
    KV_OB* Line(double dx0, double dy0, double dx1, double dy1)
    {
        return Polyline({{dx0, dy0}, {dx1, dy1}});
    }
    // A wrapped polyline through back-buffer pixels (offsets from the
    // click), one display span per segment.
    KV_OB* Polyline(const std::vector<std::pair<double, double>>& at)
    {
        std::vector<double> pts;
        for (auto [dx, dy] : at) {
            double p[3];
            WorldAt(bx_ + dx, by_ + dy, p);
            pts.insert(pts.end(), p, p + 3);
        }
        KV_CURVE* crv = nullptr;
        EXPECT_EQ(kv_polyline((int)at.size(), pts.data(), &crv), 0);
        auto* k = static_cast<KVOBJHEADER*>(calloc(1, sizeof(KVOBJHEADER)));
        k->header.class_index = (int16_t)KvObjectClassIndex();
        auto* node = static_cast<DISPLAYOBJ*>(calloc(1, sizeof(DISPLAYOBJ)));
        node->header = &k->header;
        node->kvobp = crv;
        crv->ksm_hanger = node;
        k->kvobject = node;
        int spans = (int)at.size() - 1;
        node->bezlist.bez = static_cast<BEZIER*>(calloc(spans, sizeof(BEZIER)));
        node->bezlist.num = node->bezlist.max = spans;
        DLIST* dl = FindOrNewDlist(&node->dlists, top_, 0, 0);
        for (int i = 0; i < spans; ++i) {
            BEZIER& b = node->bezlist.bez[i];
            b.dim = 3, b.is_rat = 1, b.order = 2;
            b.cv = static_cast<double*>(malloc(8 * sizeof(double)));
            const double* p = &pts[3 * i];
            const double* q = &pts[3 * i + 3];
            const double cv[8] = {p[0], p[1], p[2], 1, q[0], q[1], q[2], 1};
            memcpy(b.cv, cv, sizeof cv);
            BezierToScreenLines(b.cv, 2, top_, top_->rasterproj, 0.5, AddDlineCallback, dl);
        }
        DlineBounds(dl->lines, dl->numlines, &dl->rect);
        EXPECT_EQ(dl->numlines, spans);
        for (int i = 0; i < dl->numlines && i < spans; ++i) {
            const DLINE& l = dl->lines[i];
            double x0 = bx_ + at[i].first, y0 = by_ + at[i].second;
            double x1 = bx_ + at[i + 1].first, y1 = by_ + at[i + 1].second;
            // Either way round, the ends are the pixels asked for.
            bool same = (l.x1 == x0 && l.y1 == y0 && l.x2 == x1 && l.y2 == y1) ||
                        (l.x2 == x0 && l.y2 == y0 && l.x1 == x1 && l.y1 == y1);
            EXPECT_TRUE(same) << l.x1 << "," << l.y1 << " " << l.x2 << "," << l.y2;
        }
        HookupObject(&k->header);
        return crv;
    }
    void PostClick(int dx = 0, int dy = 0)
    {
        PostMessage(top_->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(wx_ + dx, wy_ + dy));
        PostMessage(top_->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(wx_ + dx, wy_ + dy));
    }
    // A click that falls due a little later, after the words queued now.
    void ClickLater(int dx = 0, int dy = 0, uint32_t ms = 20)
    {
        POINT p = {wx_ + dx, wy_ + dy};
        ClientToScreen(top_->hwnd, &p);
        headless::Click(p.x, p.y, headless::Left, 0, headless::After(ms));
    }
    static void Queue(const std::vector<const char*>& words)
    {
        for (const char* w : words) QueueCommandWord(w);
    }
    static int Highlight(KV_OB* ob) { return KvObjectNode(ob)->highlight; }

    VIEWPORT* top_ = nullptr;
    int wx_ = 0, wy_ = 0;
    double bx_ = 0, by_ = 0;
};

TEST_F(Picking, TheNearestLineIsPickedHighlightedAndThenSkipped)
{
    KV_OB* near = Line(-40, 3, 40, 3);
    KV_OB* far = Line(-40, -6, 40, -6);
    GETOBJ go;
    InitGetObj(&go);
    PostClick();
    ASSERT_EQ(GetObj(&go), 0);
    EXPECT_EQ(go.object, near);
    EXPECT_EQ(go.viewport, top_);
    EXPECT_EQ(ActiveViewport, top_);
    double want[3], next[3];
    WorldAt(bx_, by_ + 3, want);
    WorldAt(bx_ + 1, by_ + 3, next);
    const double pixel = next[0] - want[0];
    EXPECT_NEAR(go.pickpoint[0], want[0], pixel);
    EXPECT_NEAR(go.pickpoint[1], want[1], pixel);
    EXPECT_NE(Highlight(near), 0);
    EXPECT_EQ(go.marker, kGetObjMarker);  // kept for the next call
    // Highlighted, it is skipped: the farther one is picked.
    PostClick();
    ASSERT_EQ(GetObj(&go), 0);
    EXPECT_EQ(go.object, far);
    // Unless highlighted objects are allowed; 0x2000 leaves it unhighlighted.
    UnhighlightAllObjects();
    go.flags = kGoAllowHighlighted | kGoNoHighlight;
    PostClick();
    ASSERT_EQ(GetObj(&go), 0);
    EXPECT_EQ(go.object, near);
    EXPECT_EQ(Highlight(near), 0);
    // Nothing within 10 pixels: with 0x40 the click ends it (8).
    go.flags = kGoAcceptMiss;
    PostClick(0, 20);
    EXPECT_EQ(GetObj(&go), 8);
}

std::vector<std::function<void(HWND)>> g_steps;
std::vector<std::string> g_texts;

void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD)
{
    if (!ChooserWindow) return;
    char a[64], b[64];
    GetDlgItemText(ChooserWindow, kChooserText1, a, sizeof a);
    GetDlgItemText(ChooserWindow, kChooserText2, b, sizeof b);
    g_texts.push_back(std::string(a) + " " + b);
    if (g_steps.empty()) {
        KillTimer(nullptr, id);
        return;
    }
    auto step = g_steps.front();
    g_steps.erase(g_steps.begin());
    step(ChooserWindow);
}

// Words queued at a virtual time, as if typed then.
std::vector<std::pair<UINT_PTR, std::string>> g_timed;

void CALLBACK QueueTick(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    for (auto& t : g_timed)
        if (t.first == id) QueueCommandWord(t.second.c_str());
}

void QueueAt(uint32_t ms, const char* word)
{
    g_timed.emplace_back(SetTimer(nullptr, 0, ms, QueueTick), word);
}

void Press(HWND dialog, int id)
{
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

TEST_F(Picking, CandidatesWithinOnePointEightPixelsOpenTheChooser)
{
    KV_OB* through = Line(-40, 0, 40, 0);
    // Direction (3, 4) through (2, 0): |4 x 2 - 3 x 0| / 5 = 1.6 pixels away.
    KV_OB* slanted = Line(-4, -8, 32, 40);
    GETOBJ go;
    InitGetObj(&go);
    g_texts.clear();
    g_steps = {[](HWND d) { Press(d, kChooserNext); }, [](HWND d) { Press(d, IDOK); }};
    UINT_PTR timer = SetTimer(nullptr, 0, 10, Tick);
    PostClick();
    ASSERT_EQ(GetObj(&go), 0);
    KillTimer(nullptr, timer);
    const std::string name = kv_type_to_name(KV_CURVE_ID);
    ASSERT_EQ(g_texts.size(), 2u);
    EXPECT_EQ(g_texts[0], "Current Object: " + name + " #1 of 2");
    EXPECT_EQ(g_texts[1], "Current Object: " + name + " #2 of 2");
    EXPECT_EQ(go.object, slanted);  // the second, farther candidate
    EXPECT_NE(Highlight(go.object), 0);
    EXPECT_EQ(Highlight(through), 0);

    // Cancel: -1 and nothing stays highlighted.
    UnhighlightAllObjects();
    g_steps = {[](HWND d) { Press(d, IDCANCEL); }};
    timer = SetTimer(nullptr, 0, 10, Tick);
    PostClick();
    EXPECT_EQ(GetObj(&go), -1);
    KillTimer(nullptr, timer);
    EXPECT_EQ(Highlight(through) + Highlight(slanted), 0);
}

TEST_F(Picking, TwoPixelsFartherIsNotOffered)
{
    KV_OB* through = Line(-40, 0, 40, 0);
    Line(-40, 2, 40, 2);
    GETOBJ go;
    InitGetObj(&go);
    PostClick();
    ASSERT_EQ(GetObj(&go), 0);  // no chooser: a script-less dialog would fail the test
    EXPECT_EQ(go.object, through);
}

TEST_F(Picking, TypeFilterSubKindAndSubFilterDecide)
{
    Line(-40, 0, 40, 0);  // a free, open, straight curve
    int toggled = 0;
    static int* counter;
    counter = &toggled;
    RegisterTransparentCommand("s", [] {
        ++*counter;
        return 1;
    });
    struct Case {
        int typefilter, subfilter;
        std::vector<const char*> words;  // typed before the click
        int code;
    } cases[] = {
        {0, 0, {}, 0},
        {kGoCurve, 0, {}, 0},
        {kGoFace, 0, {}, 8},
        {kGoEdge | kGoBoundary, 0, {}, 8},
        {kGoShell, 0, {}, 8},  // shells only: faces and top-level objects, no curve
        {0, 0, {"f"}, 8},
        {0, 0, {"FACE"}, 8},
        {0, 0, {"crv"}, 0},
        {0, 0, {"edge"}, 8},
        {0, 0, {"bnd"}, 8},
        {0, 0, {"s"}, 8},
        {0, 0, {"f", "c"}, 0},         // the last word counts
        {0, 0x1, {}, 8},               // closed
        {0, 0x2, {}, 0},               // open
        {0, 0x4, {}, 0},               // planar
        {0, 0x8, {}, 0},               // straight
        {0, 0x3, {}, 8},               // closed and open
        {0, (int)0x80000000u, {}, 0},  // top level
        {0, 0x200, {}, 0},             // an edge's bit: ignored for a curve
    };
    for (const Case& c : cases) {
        GETOBJ go;
        InitGetObj(&go);
        go.typefilter = c.typefilter;
        go.subfilter = c.subfilter;
        go.flags = kGoAcceptMiss | kGoAllowHighlighted;
        Queue(c.words);
        ClickLater();
        std::string what = std::to_string(c.typefilter) + "/" + std::to_string(c.subfilter) +
                           (c.words.empty() ? "" : std::string(" ") + c.words[0]);
        EXPECT_EQ(GetObj(&go), c.code) << what;
        EXPECT_EQ(go.subkind, 0) << what;  // reset on return
        UnhighlightAllObjects();
    }
    EXPECT_EQ(toggled, 1);  // "s" also ran the transparent command
}

TEST_F(Picking, RequestChecksAndWords)
{
    GETOBJ go;
    InitGetObj(&go);
    go.marker = 0;
    headless::AnswerNextMessageBox(IDOK);
    EXPECT_EQ(GetObj(&go), -1);
    ASSERT_FALSE(headless::MessageBoxLog().empty());
    EXPECT_EQ(headless::MessageBoxLog().back().text,
              "GETOBJ structure not initialized properly.\nUse InitGetObj(&go); before every use.");
    struct Case {
        int flags;
        const char* options;
        std::vector<const char*> words;
        int code;
    } cases[] = {
        {0, nullptr, {"!"}, -1},
        {kGoAcceptEnter, nullptr, {""}, 1},
        {kGoAcceptUndo, nullptr, {"U"}, 2},
        {kGoAcceptNumber, nullptr, {"2.5"}, 7},
        {0, "Left Right", {"right"}, 3},
        {0, nullptr, {"undo", "2.5", "!"}, -1},  // not accepted: no effect
    };
    for (const Case& c : cases) {
        InitGetObj(&go);
        go.flags = c.flags;
        go.options = c.options;
        Queue(c.words);
        EXPECT_EQ(GetObj(&go), c.code) << c.words[0];
        if (c.code == 7) {
            EXPECT_EQ(go.number, 2.5);
        }
        if (c.code == 3) {
            EXPECT_EQ(go.option, 1);
        }
        char rest[64];
        while (CommandBuffer[0]) GetNextWord(rest, sizeof rest);
    }
    // A right press ends it with Enter allowed; Escape cancels.
    InitGetObj(&go);
    go.flags = kGoAcceptEnter;
    PostMessage(top_->hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 10));
    EXPECT_EQ(GetObj(&go), 1);
    PostMessage(top_->hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(GetObj(&go), -1);
    EXPECT_EQ(ViewportCloseLock, 0);
}

TEST_F(Picking, GetObjArrayRefusesDuplicatesAndUndoes)
{
    KV_OB* a = Line(-40, 0, 40, 0);
    KV_OB* b = Line(-40, -6, 40, -6);
    KV_OB* objects[3] = {};
    double points[3][3];
    GETOBJ go;
    InitGetObj(&go);
    go.objects = objects;
    go.pickpoints = points;
    go.min = 1;
    go.max = 3;
    go.flags = kGoAllowHighlighted;
    // a, a again (refused), undo (a goes), b, a, Enter.
    size_t from = ConsoleLines().size() - 1;
    auto pick = [this](int dy, uint32_t t) {
        POINT p = {wx_, wy_ - dy};
        ClientToScreen(top_->hwnd, &p);
        headless::Click(p.x, p.y, headless::Left, 0, headless::After(t));
    };
    pick(0, 10);
    pick(0, 20);
    QueueAt(30, "u");
    pick(-6, 40);
    pick(0, 50);
    QueueAt(60, "");
    EXPECT_EQ(GetObjArray(&go), 0);
    std::string text = ConsoleTextFrom(from);
    EXPECT_NE(text.find("Duplicate object selected."), std::string::npos) << text;
    ASSERT_EQ(go.count, 2);
    EXPECT_EQ(objects[0], b);
    EXPECT_EQ(objects[1], a);
    // Bad counts.
    for (auto [min, max, count] : {std::tuple{-1, 2, 0}, {0, 0, 0}, {3, 2, 0}, {0, 2, 2}}) {
        go.min = min, go.max = max, go.count = count;
        EXPECT_EQ(GetObjArray(&go), -1);
    }
}

TEST_F(Picking, GetObjListCancelRemovesEveryHighlight)
{
    KV_OB* a = Line(-40, 0, 40, 0);
    KV_OB* objects[4] = {};
    GETOBJ go;
    InitGetObj(&go);
    go.objects = objects;
    go.max = 4;
    go.min = 2;
    PostClick();
    Queue({"", "!"});  // Enter with too few asks again; "!" cancels
    EXPECT_EQ(GetObjList(&go), -1);
    EXPECT_EQ(go.count, 1);
    EXPECT_EQ(objects[0], a);
    EXPECT_EQ(Highlight(a), 0);
}

TEST_F(Picking, ClickNearFindsACurveWithinOneHundredPixels)
{
    KV_OB* a = Line(90, -40, 90, 40);
    size_t from = ConsoleLines().size() - 1;
    PostClick();
    EXPECT_EQ(ClickNearCurve(), a);
    PostClick(-20);  // 110 pixels away
    EXPECT_EQ(ClickNearCurve(), nullptr);
    PostClick();
    EXPECT_EQ(ClickNearFace(), nullptr);  // a free curve is no face
    std::string text = ConsoleTextFrom(from);
    EXPECT_NE(text.find("Click near the curve:\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Couldn't find a curve there.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Couldn't find a face there.\n"), std::string::npos) << text;
    // The excluded node is skipped.
    const double at[2] = {(double)wx_, (double)wy_};
    EXPECT_EQ(NearestCurveNode(at, 100, top_, KvObjectNode(a)), nullptr);
    EXPECT_EQ(NearestCurveNode(at, 89, top_, nullptr), nullptr);
}

TEST_F(Picking, CplaneObjectTakesThePlaneOfAPlanarCurve)
{
    // A bent polyline in the Top view: planar, normal along z.
    KV_OB* bent = Polyline({{-30, 0}, {0, 0}, {0, 30}});
    Line(-30, -20, 30, -20);  // straight: no frame
    const CPLANE before = top_->cplane;
    SetActiveViewport(top_);
    size_t from = ConsoleLines().size() - 1;
    POINT p = {wx_ - 15, wy_};
    ClientToScreen(top_->hwnd, &p);
    headless::Click(p.x, p.y, headless::Left, 0, headless::After(20));
    headless::Type("CplaneObject\r");
    RunUntilIdle();
    headless::AdvanceTime(100);
    RunUntilIdle();
    EXPECT_NE(ConsoleTextFrom(from).find("Choose a planar object"), std::string::npos)
        << ConsoleTextFrom(from);
    const CPLANE& got = top_->cplane;
    double n[3];
    CrossProduct(got.xaxis, got.yaxis, n);
    EXPECT_NEAR(fabs(n[2]), 1, 1e-9);
    EXPECT_NEAR(got.origin[2], 0, 1e-9);
    EXPECT_EQ(Highlight(bent), 0);  // the pick's highlight is removed
    // The straight line gives no frame: the plane stays.
    top_->cplane = before;
    p = {wx_, wy_ + 20};
    ClientToScreen(top_->hwnd, &p);
    headless::Click(p.x, p.y, headless::Left, 0, headless::After(20));
    headless::Type("CplaneObject\r");
    RunUntilIdle();
    headless::AdvanceTime(100);
    RunUntilIdle();
    EXPECT_EQ(memcmp(&top_->cplane, &before, sizeof before), 0);
}

TEST_F(Picking, SelCurveSelectsCurvesNotShowingPoints)
{
    Line(-40, 0, 40, 0);
    Line(-40, 6, 40, 6);
    size_t from = ConsoleLines().size() - 1;
    headless::Type("SelCurve\r");
    RunUntilIdle();
    int selected = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) selected += (h->flags & kHeaderSelected) != 0;
    EXPECT_EQ(selected, 2) << ConsoleTextFrom(from);
    headless::Type("None\r");
    headless::Type("SelSurface\r");
    headless::Type("SelSolid\r");
    RunUntilIdle();
    for (HEADER* h = FirstHeader; h; h = h->next) EXPECT_EQ(h->flags & kHeaderSelected, 0u);
}

}  // namespace

}  // namespace getobj_test
