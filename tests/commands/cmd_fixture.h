// cmd_fixture.h - the running program for the drawing commands' tests:
// typed input and clicks queued before a command runs inside the command
// bracket (so its answer can be read and Undo takes its result back), the
// console text it printed, and the curves it left in the document.
#pragma once

#include "app/app_harness.h"
#include "core/command.h"
#include "core/console.h"
#include "core/settings.h"
#include "document/kvdraw.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/object.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "platform/test.h"
#include "view/projection.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace cmdtest {

using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

// What the viewport's window shows, row by row.
inline std::vector<COLORREF> WindowPixels(VIEWPORT* vp)
{
    POINT org{0, 0};
    ClientToScreen(vp->hwnd, &org);
    std::vector<COLORREF> px;
    for (int y = 0; y < vp->Height; ++y)
        for (int x = 0; x < vp->Width; ++x)
            px.push_back(headless::ScreenPixel(org.x + x, org.y + y));
    return px;
}

inline int CountHeaders()
{
    int n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) ++n;
    return n;
}

// The kernel object of the newest header, or null.
inline KV_OB* NewestObject()
{
    return FirstHeader ? GetObjectKvObject(FirstHeader) : nullptr;
}

inline void Eval(KV_OB* ob, double t, double* p)
{
    ASSERT_GE(kv_eval1_0(t, ob, p), 0);
}

// The ends of a curve's domain evaluated.
inline void CurveEnds(KV_OB* ob, double* a, double* b)
{
    double d[2];
    ASSERT_EQ(kv_domain(ob, d), 0);
    Eval(ob, d[0], a);
    Eval(ob, d[1], b);
}

// A bump over [0, 4] x [0, 4] as one face: x = u, y = v, and the height
// BumpHeight(x, y).
inline KV_FACE* BumpFace()
{
    const double k[4] = {0, 0, 4, 4};
    double pts[27];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double* p = pts + 3 * (3 * r + c);
            p[0] = 2 * c, p[1] = 2 * r, p[2] = (r == 1 && c == 1) ? 2 : 0;
        }
    int status = 0;
    KV_SURFACE* srf = kv_bld_srf_data(2, 1, k, 2, 1, k, 0, 0, pts, 3, 0, &status);
    if (!srf) return nullptr;
    return kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, kv_srf_natural_bnd(srf, 1));
}

// The bump's closed form: 8 s (1 - s) r (1 - r) with s = x / 4, r = y / 4.
inline double BumpHeight(double x, double y)
{
    const double s = x / 4, r = y / 4;
    return 8 * s * (1 - s) * r * (1 - r);
}

using Points = std::vector<std::array<double, 3>>;

inline void RecordPoint(const double* p, double* out, void* data)
{
    static_cast<Points*>(data)->push_back({p[0], p[1], p[2]});
    for (int k = 0; k < 3; ++k) out[k] = p[k];
}

// Every control point of the object, as the classes hand them to a map.
inline Points ControlPoints(KV_OB* ob)
{
    Points out;
    MapKvObjectPoints(ob, RecordPoint, &out);
    return out;
}

inline void ExpectPoint(const double* got, const double* want, double tol, const std::string& what)
{
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " [" << k << "]";
}

// Each of the '|'-separated prompts (with the options shown) is in the
// console text.  Typed input queued before a command is echoed after the
// first prompt, so the later prompts stand on lines of their own.
inline void ExpectPrompts(const std::string& text, const std::string& prompts)
{
    size_t at = 0;
    while (at <= prompts.size()) {
        size_t bar = prompts.find('|', at);
        if (bar == std::string::npos) bar = prompts.size();
        const std::string one = prompts.substr(at, bar - at);
        if (!one.empty()) {
            EXPECT_NE(text.find(one), std::string::npos) << one << "\n" << text;
        }
        at = bar + 1;
    }
}

class CommandTest : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
        GridSnap = 0;
        Ortho = 0;
        RegisterTransparentCommand("TestMove", PostMove);
        RegisterTransparentCommand("TestClick", PostClick);
    }
    // The word "TestMove" typed at a prompt posts a mouse move to the point
    // set here; it is handled before the next typed word is read.
    static void MoveTarget(const double* world, const char* view = "Top")
    {
        for (int k = 0; k < 3; ++k) move_at_[k] = world[k];
        move_view_ = view;
    }
    // "TestClick" posts a left click there the same way.
    static int PostClick()
    {
        VIEWPORT* vp = View(move_view_);
        int wx, wy;
        if (!vp || !WindowPixel(vp, move_at_, &wx, &wy)) return 0;
        PostMessage(vp->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(wx, wy));
        PostMessage(vp->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(wx, wy));
        return 1;
    }
    static int PostMove()
    {
        VIEWPORT* vp = View(move_view_);
        int wx, wy;
        if (!vp || !WindowPixel(vp, move_at_, &wx, &wy)) return 0;
        PostMessage(vp->hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(wx, wy));
        return 1;
    }
    static inline double move_at_[3] = {};
    static inline const char* move_view_ = "Top";
    // Runs the command inside the bracket with `typed` (lines ended by "\r")
    // waiting at the console; its answer.  The console text it printed goes
    // to *text when given.
    int Run(const char* command, const char* typed, std::string* text = nullptr)
    {
        COMMAND* c = FindCommand(command);
        EXPECT_NE(c, nullptr) << command;
        if (!c) return -1;
        // The line the command starts on, followed by its record: a full
        // console scrolls, and the line's index with it (a record found
        // further down was reused for a newer line: all held lines count).
        const int start_at = Console ? Console->last_line : 0;
        const CONSOLELINE* start = Console ? Console->lines[start_at] : nullptr;
        if (typed && *typed) headless::Type(typed);
        CommandDepth++;
        BeginUndoRecord();
        CurrentCommand = c;
        const int rc = c->handler();
        CurrentCommand = nullptr;
        EndUndoRecord();
        CommandDepth--;
        Settle();
        if (text) {
            size_t from = 0;
            for (int i = 0; Console && i <= Console->last_line && i <= start_at; ++i)
                if (Console->lines[i] == start) from = (size_t)i;
            *text = ConsoleTextFrom(from);
        }
        return rc;
    }
    // Window pixel of a world point in the viewport.
    static bool WindowPixel(VIEWPORT* vp, const double* world, int* wx, int* wy)
    {
        double xy[2];
        if (!ProjectPointToScreen(world, xy, vp)) return false;
        FlipScreenY(vp, xy);
        *wx = (int)std::floor(xy[0] + 0.5);
        *wy = (int)std::floor(xy[1] + 0.5);
        return true;
    }
    // A left click (press and release) on the world point, queued.
    void ClickAt(const double* world, const char* view = "Top")
    {
        VIEWPORT* vp = View(view);
        ASSERT_NE(vp, nullptr);
        int wx, wy;
        ASSERT_TRUE(WindowPixel(vp, world, &wx, &wy));
        PostMessage(vp->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(wx, wy));
        PostMessage(vp->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(wx, wy));
    }
    // A mouse move to the world point, queued.
    void MoveTo(const double* world, const char* view = "Top")
    {
        VIEWPORT* vp = View(view);
        ASSERT_NE(vp, nullptr);
        int wx, wy;
        ASSERT_TRUE(WindowPixel(vp, world, &wx, &wy));
        PostMessage(vp->hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(wx, wy));
    }
    // Wraps a kernel object into the document and draws it (no undo step).
    static HEADER* Wrap(KV_OB* ob)
    {
        HEADER* h = NewKvObject(ob);
        if (!h) return nullptr;
        HookupObject(h);
        RegenObject(h);
        PaintObject(h);
        return h;
    }
};

}  // namespace cmdtest
