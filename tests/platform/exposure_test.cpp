// What a window leaves behind: after any run of moves, resizes, shows, hides
// and raises of overlapping windows and children (some under hidden
// parents), every screen pixel shows the topmost visible window there, or
// the desktop, once the paints are done.  The expected screen comes from the
// test's own painter's model of the windows, not from the layer's regions.
#include "support/headless_fixture.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace exposure_test {

using namespace testsupport;

namespace {

LRESULT CALLBACK SolidProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT c;
        GetClientRect(hwnd, &c);
        HBRUSH b = CreateSolidBrush((COLORREF)GetWindowLongPtr(hwnd, GWL_USERDATA));
        FillRect(dc, &c, b);
        DeleteObject(b);
        EndPaint(hwnd, &ps);
        return 0;
    }
    default: return DefWindowProc(hwnd, msg, wparam, lparam);
    }
}

struct Model {
    HWND hwnd = nullptr;
    int parent = -1;  // index of the parent in the model, -1 for a top-level window
    RECT rect{};      // relative to the parent's client area (screen for a top-level one)
    bool visible = true;
    COLORREF colour = 0;
};

class ExposureTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        WNDCLASS wc{};
        wc.lpfnWndProc = SolidProc;
        wc.lpszClassName = "Solid";
        wc.hInstance = PlatformInstance();
        ASSERT_TRUE(RegisterClass(&wc));
        PumpMessages();
        desktop_ = headless::ScreenPixel(1, 1);
    }

    int Add(int parent, RECT r, bool visible)
    {
        Model m;
        m.parent = parent;
        m.rect = r;
        m.visible = visible;
        m.colour = RGB(20 + 37 * (int)windows_.size() % 200, 200 - 23 * (int)windows_.size() % 150,
                       90 + 11 * (int)windows_.size());
        DWORD style = (parent < 0 ? (DWORD)WS_POPUP : (DWORD)WS_CHILD) | (visible ? (DWORD)WS_VISIBLE : 0u);
        m.hwnd = CreateWindowEx(0, "Solid", "", style, r.left, r.top, r.right - r.left,
                                r.bottom - r.top, parent < 0 ? nullptr : windows_[parent].hwnd,
                                nullptr, PlatformInstance(), nullptr);
        EXPECT_TRUE(m.hwnd);
        SetWindowLongPtr(m.hwnd, GWL_USERDATA, (LONG_PTR)m.colour);
        InvalidateRect(m.hwnd, nullptr, TRUE);
        windows_.push_back(m);
        // Newer windows lie above older siblings.
        (parent < 0 ? top_order_ : children_order_[parent]).insert(
            (parent < 0 ? top_order_ : children_order_[parent]).begin(), (int)windows_.size() - 1);
        return (int)windows_.size() - 1;
    }

    // Whose pixel the screen should show at (x, y): the desktop is -1.
    int Owner(int x, int y) const
    {
        for (int t : top_order_) {
            const Model& m = windows_[t];
            if (!m.visible || !Inside(m.rect, x, y)) continue;
            int at = t;
            auto kids = children_order_.find(t);
            if (kids != children_order_.end())
                for (int c : kids->second) {
                    const Model& k = windows_[c];
                    RECT s = k.rect;
                    OffsetRect(&s, m.rect.left, m.rect.top);
                    if (k.visible && Inside(s, x, y)) {
                        at = c;
                        break;
                    }
                }
            return at;
        }
        return -1;
    }

    static bool Inside(const RECT& r, int x, int y)
    {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    }

    // Compares the painted screen with the model on a 3-pixel grid and along
    // every window's edges, where a stale strip would show first.
    int Mismatches(std::vector<POINT>* first) const
    {
        std::vector<POINT> probes;
        for (int y = 0; y < height_; y += 3)
            for (int x = 0; x < width_; x += 3) probes.push_back(POINT{x, y});
        for (const Model& m : windows_) {
            RECT r = m.rect;
            if (m.parent >= 0)
                OffsetRect(&r, windows_[m.parent].rect.left, windows_[m.parent].rect.top);
            for (int x = r.left - 1; x <= r.right; ++x) {
                probes.push_back(POINT{x, r.top - 1});
                probes.push_back(POINT{x, r.top});
                probes.push_back(POINT{x, r.bottom - 1});
                probes.push_back(POINT{x, r.bottom});
            }
            for (int y = r.top - 1; y <= r.bottom; ++y) {
                probes.push_back(POINT{r.left - 1, y});
                probes.push_back(POINT{r.left, y});
                probes.push_back(POINT{r.right - 1, y});
                probes.push_back(POINT{r.right, y});
            }
        }
        int bad = 0;
        for (const POINT& p : probes) {
            if (p.x < 0 || p.y < 0 || p.x >= width_ || p.y >= height_) continue;
            int o = Owner(p.x, p.y);
            COLORREF want = o < 0 ? desktop_ : windows_[o].colour;
            if (headless::ScreenPixel(p.x, p.y) != want) {
                if (bad == 0 && first) first->push_back(p);
                ++bad;
            }
        }
        return bad;
    }

    std::vector<Model> windows_;
    std::vector<int> top_order_;                     // top-level windows, top first
    std::map<int, std::vector<int>> children_order_;  // each parent's children, top first
    COLORREF desktop_ = 0;
};

TEST_F(ExposureTest, EveryPixelShowsTheTopmostWindowAfterEachChange)
{
    // Top-level windows overlapping one another and the screen's edges; the
    // parent of two children starts hidden.
    int a = Add(-1, RECT{20, 20, 260, 200}, true);
    int b = Add(-1, RECT{150, 100, 420, 330}, true);
    int c = Add(-1, RECT{380, 40, 660, 240}, true);
    int d = Add(-1, RECT{100, 250, 300, 500}, false);
    int e = Add(-1, RECT{-30, 300, 120, 420}, true);
    Add(a, RECT{10, 10, 90, 70}, true);
    Add(a, RECT{60, 40, 200, 150}, true);
    Add(b, RECT{-20, 30, 100, 120}, true);  // sticks out of its parent
    Add(d, RECT{20, 20, 120, 90}, true);
    Add(d, RECT{50, 60, 180, 200}, false);
    Add(c, RECT{100, 50, 250, 180}, true);
    (void)e;
    PumpMessages();
    std::vector<POINT> first;
    ASSERT_EQ(Mismatches(&first), 0);

    uint32_t seed = 12345;
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 8) % (uint32_t)n);
    };
    for (int step = 0; step < 160; ++step) {
        int i = next((int)windows_.size());
        Model& m = windows_[i];
        int kind = next(5);
        if (kind == 0) {  // move
            int dx = next(161) - 80, dy = next(121) - 60;
            OffsetRect(&m.rect, dx, dy);
            SetWindowPos(m.hwnd, nullptr, m.rect.left, m.rect.top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        } else if (kind == 1) {  // resize, now and then to nothing
            int w = next(5) == 0 ? 0 : 20 + next(260), h = 20 + next(200);
            m.rect.right = m.rect.left + w;
            m.rect.bottom = m.rect.top + h;
            MoveWindow(m.hwnd, m.rect.left, m.rect.top, w, h, TRUE);
        } else if (kind == 2) {  // hide or show
            m.visible = !m.visible;
            ShowWindow(m.hwnd, m.visible ? SW_SHOWNA : SW_HIDE);
        } else if (kind == 3) {  // move and show together
            OffsetRect(&m.rect, next(41) - 20, next(41) - 20);
            m.visible = true;
            SetWindowPos(m.hwnd, nullptr, m.rect.left, m.rect.top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        } else {  // raise among its siblings
            std::vector<int>& order = m.parent < 0 ? top_order_ : children_order_[m.parent];
            order.erase(std::find(order.begin(), order.end(), i));
            order.insert(order.begin(), i);
            SetWindowPos(m.hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        PumpMessages();
        first.clear();
        int bad = Mismatches(&first);
        ASSERT_EQ(bad, 0) << "step " << step << ", window " << i << ", change " << kind
                          << "; first wrong pixel at " << first[0].x << "," << first[0].y;
    }
}

}  // namespace

}  // namespace exposure_test
