// layout.cpp - the main window's client area: console, docked palettes and
// the viewport frame share it.
#include "palettes/layout.h"

#include "core/console.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/statusbar.h"
#include "core/winutil.h"
#include "palettes/toolbox.h"

#include "platform/win.h"

#include <climits>

namespace {

bool DockedAndShown(const TOOLBOXREC* t)
{
    return t->dock_side >= 1 && t->dock_side <= 4 && t->hwnd &&
           (GetWindowLong(t->hwnd, GWL_STYLE) & WS_VISIBLE);
}

// The docked toolbox that comes after (order, place) in ascending dock
// order; equal orders follow list order, so none is ever passed over.
TOOLBOXREC* NextDockedInLayout(long long order, int place, int* its_place)
{
    TOOLBOXREC* best = nullptr;
    int best_place = 0, k = 0;
    for (TOOLBOXREC* t = ToolboxList; t; t = t->next, ++k) {
        if (t->dock_side < 1 || t->dock_side > 4) continue;
        // Position breaks ties. Orders 5, 5, 2 at places 0, 1, 2 are visited as place 2, then 0,
        // then 1.
        bool after = t->dock_order > order || (t->dock_order == order && k > place);
        if (!after) continue;
        // Strictly less, so the earliest in the list wins among equal orders.
        if (!best || t->dock_order < best->dock_order) {
            best = t;
            best_place = k;
        }
    }
    *its_place = best_place;
    return best;
}

// Strips can take more than there is: a client area 50 wide less a 58-pixel strip leaves -8, which
// becomes 0.
int NonNegative(int v)
{
    return v > 0 ? v : 0;
}

// Cuts the toolbox's strip off r, so the next toolbox is placed in what remains. The grid is
// stored before MoveWindow, so the record already matches the new size when the window hears of
// it.
void PlaceDocked(TOOLBOXREC* t, RECT* r)
{
    // A cell is the button plus 4 pixels. A 24-pixel button gives 28, hence a side strip 58 wide
    // or a top strip 30 high.
    const int cw = t->button_width + 4, ch = t->button_height + 4;
    const int width = NonNegative(r->right - r->left), height = NonNegative(r->bottom - r->top);
    int x = r->left, y = r->top, w, h;
    if (t->dock_side == 1 || t->dock_side == 2) {
        w = 2 * cw + 2;
        h = height;
        t->columns = 2;
        // Whole cells count: a height of 100 with 28-pixel cells gives 3 rows. It can be 0 when no
        // room is left.
        t->rows = h / ch;
        if (t->dock_side == 1) {
            r->left += w;
        } else {
            // The position uses the old right edge, so it is taken before r shrinks.
            x = r->right - w;
            r->right -= w;
        }
    } else {
        w = width;
        h = ch + 2;
        t->columns = w / cw;
        t->rows = 1;
        if (t->dock_side == 3) {
            r->top += h;
        } else {
            y = r->bottom - h;
            r->bottom -= h;
        }
    }
    MoveWindow(t->hwnd, x, y, w, h, TRUE);
}

}  // namespace

void LayoutMainWindow()
{
    if (!MainWindow || !IsWindow(MainWindow) || IsIconic(MainWindow)) return;
    RECT r;
    GetClientRect(MainWindow, &r);
    int width = r.right - r.left;
    if (StatusBar && StatusBar->window) {
        int bar_height = StatusBarHeight();
        MoveWindow(StatusBar->window, r.left, r.bottom - bar_height, width, bar_height, TRUE);
        r.bottom -= bar_height;
    }
    int console_height = CommandPaneHeight();
    if (ConsoleWindow && console_height > 0) {
        if (ConsoleOnTop) {
            MoveWindow(ConsoleWindow, r.left, r.top, width, console_height, TRUE);
            r.top += console_height;
        } else {
            MoveWindow(ConsoleWindow, r.left, r.bottom - console_height, width, console_height,
                       TRUE);
            r.bottom -= console_height;
        }
    }
    // Lower than any int order, so even a toolbox with the smallest possible order comes after the
    // starting point.
    long long order = LLONG_MIN;
    int place = -1;
    for (TOOLBOXREC* t; (t = NextDockedInLayout(order, place, &place)) != nullptr;) {
        // Advances for hidden toolboxes too; otherwise the loop would find the same one again for
        // ever.
        order = t->dock_order;
        if (DockedAndShown(t)) PlaceDocked(t, &r);
    }
    if (ViewportFrameWindow)
        MoveWindow(ViewportFrameWindow, r.left, r.top, NonNegative(r.right - r.left),
                   NonNegative(r.bottom - r.top), TRUE);
}
