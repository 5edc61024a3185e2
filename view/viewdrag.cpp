// viewdrag.cpp - view drags, their commands and the pause loop.
#include "view/viewdrag.h"

#include "core/command.h"
#include "core/console.h"
#include "core/interrupt.h"
#include "core/parse.h"
#include "core/settings.h"
#include "core/vecmath.h"
#include "view/getpoint.h"
#include "view/navigate.h"
#include "view/projection.h"
#include "view/viewport.h"
#include "view/viewstack.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Changes a view while a mouse button is held, and runs the pause loop. A right-button press or
// one of the commands chooses a drag function for the viewport; FlagDrag wraps it in one undo
// step, and the function hands DragLoop a callback that turns each mouse move into a change of the
// view and a regeneration. DragLoop owns the message queue until the drag ends, so the callbacks
// see pixel positions only. RotateDrag also borrows two global rotation settings and puts them
// back.
bool IsInputMessage(UINT m)
{
    return (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST);
}

// The loop every drag runs: `moved` gets the previous and the new window
// pixel of each mouse move over the captured window.
void DragLoop(VIEWPORT* vp, int x, int y, const std::function<void(int, int, int, int)>& moved)
{
    HWND hwnd = vp->hwnd;
    SetCapture(hwnd);
    int px = x, py = y;
    // Messages held back here are posted only after the loop; posted at once, they would be
    // fetched again by the next PeekMessage, without end.
    std::vector<MSG> later;
    bool quit = false;
    WPARAM quit_code = 0;
    // A lost capture ends the drag as a release would: no release will come.
    while (GetCapture() == hwnd) {
        MSG msg;
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Sleeps while the queue is empty, then goes back to the loop's test, so a capture
            // lost without a posted message can still be noticed.
            WaitMessage();
            continue;
        }
        if (msg.message == WM_QUIT) {
            quit = true;
            quit_code = msg.wParam;
            break;
        }
        if (msg.message == WM_LBUTTONUP || msg.message == WM_RBUTTONUP) break;
        if (msg.message == WM_MOUSEMOVE && msg.hwnd == hwnd) {
            // These macros keep the sign: a captured mouse left of or above the window gives
            // negative coordinates.
            const int nx = GET_X_LPARAM(msg.lParam), ny = GET_Y_LPARAM(msg.lParam);
            moved(px, py, nx, ny);
            px = nx;
            py = ny;
        } else if (msg.message == WM_PAINT) {
            // A paint request stays pending until the window validates its area, so dropping it
            // would bring it back at once and keep the loop spinning.
            DispatchMessage(&msg);
        } else if (!IsInputMessage(msg.message) && msg.message != WM_TIMER) {
            later.push_back(msg);
        }
    }
    // When the capture has passed to another window, it is left there.
    if (GetCapture() == hwnd) ReleaseCapture();
    for (const MSG& m : later) PostMessage(m.hwnd, m.message, m.wParam, m.lParam);
    // PeekMessage has removed the quit message, so it is raised again for the message loop
    // outside.
    if (quit) PostQuitMessage((int)quit_code);
}

// The press at (x, y) is in the lower half of the window.
bool LowerHalf(const VIEWPORT* vp, int y)
{
    return y > vp->Height / 2;
}

// One zoom step of a drag: 0.995 per pixel, in when the mouse went up.
double DragZoomFactor(int dy)
{
    // Ten pixels up give 0.995^10, about 0.951, and ten down its inverse, about 1.051, so going
    // back the same way cancels the zoom. The factors multiply, so it makes no difference into how
    // many moves a drag is split.
    const double f = std::pow(0.995, std::abs(dy));
    return dy < 0 ? f : 1 / f;
}

// Shifts the target within the view plane, in model units along the view's own axes, which must be
// up to date. The picture appears to move the opposite way.
void MoveTarget(VIEWPORT* vp, double along_x, double along_y)
{
    for (int k = 0; k < 3; ++k) vp->target[k] += along_x * vp->vxaxis[k] + along_y * vp->vyaxis[k];
}

// Runs a drag with the flag the interrupt test reads set, then regenerates.
// The whole drag is one view-undo step, back to the view at the press.
int FlagDrag(VIEWPORT* vp, int x, int y, void (*drag)(VIEWPORT*, int, int))
{
    ViewDragActive = 1;
    BeginViewChange(vp);
    if (drag) drag(vp, x, y);
    EndViewChange(vp);
    // Cleared before the last regeneration, which therefore runs under the ordinary interrupt test
    // and can finish a picture that a move left partly drawn.
    ViewDragActive = 0;
    return RegenViewport(vp);
}

using DRAGFN = void (*)(VIEWPORT*, int, int);

DRAGFN PanDragFor(const VIEWPORT* vp)
{
    return vp->projection == 2 ? PanDragPerspective : PanDragParallel;
}

DRAGFN ZoomDragFor(const VIEWPORT* vp)
{
    return vp->projection == 2 ? ZoomDragPerspective : ZoomDragParallel;
}

// zm, rm and pan: the prompt, a press in a viewport, the drag from it.
int DragCommand(const char* prompt, HCURSOR cursor, DRAGFN (*pick)(const VIEWPORT*))
{
    ConsolePrompt(prompt);
    GETPOINT gp;
    InitGetScreenPoint(&gp);
    gp.cursor = cursor;
    // The drag belongs to the viewport that was clicked, which need not be the active one; pick is
    // called only now because its choice can depend on that viewport's projection.
    if (GetScreenPoint(&gp) != 0 || !gp.viewport) return 0;
    VIEWPORT* vp = gp.viewport;
    FlagDrag(vp, (int)gp.screenpt[0], (int)gp.screenpt[1], pick(vp));
    return 1;
}

// Rotation is the same in both projections; this exists only to give DragCommand a chooser of the
// expected type.
DRAGFN RotateDragFor(const VIEWPORT*)
{
    return RotateDrag;
}

}  // namespace

int RightDragView(VIEWPORT* vp, int x, int y)
{
    if (!vp) return 0;
    SetActiveViewport(vp);
    // Read once at the press: pressing or releasing a key later does not change the kind of drag.
    const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
    // Stays null with both keys down; FlagDrag then skips the drag but still regenerates the view.
    DRAGFN drag = nullptr;
    if (shift && !ctrl)
        drag = PanDragFor(vp);
    else if (ctrl && !shift)
        drag = ZoomDragFor(vp);
    else if (!shift && !ctrl)
        drag = vp->projection == 1 && IsViewAlongCplaneNormal(vp) ? PanDragParallel : RotateDrag;
    return FlagDrag(vp, x, y, drag);
}

void RotateDrag(VIEWPORT* vp, int x, int y)
{
    // RotateKey takes its step from these globals, so both are saved here and restored after the
    // loop.
    const int absolute = RotateAbsolute;
    const double step = AbsoluteRotateStep;
    RotateAbsolute = 1;
    // Decided by the press alone; tested at each move, the direction would flip when the mouse
    // crossed the middle of the window.
    const bool lower = LowerHalf(vp, y);
    DragLoop(vp, x, y, [&](int px, int py, int nx, int ny) {
        const int dx = nx - px, dy = ny - py;
        // A zero divisor makes the quotient infinite: that axis is off.
        const bool horizontal = dx != 0 && std::abs(dy) <= 3 * std::abs(dx);
        // An axis counts unless the other moved more than three times as far: dx 10 with dy 2
        // turns horizontally only, dx 6 with dy 4 turns both ways.
        const bool vertical = dy != 0 && std::abs(dx) <= 3 * std::abs(dy);
        bool turned = false;
        if (horizontal && dx != 1) {
            // 750 pixels make half a turn, so a move of 25 turns the view by 6 degrees.
            AbsoluteRotateStep = std::abs(dx) * M_PI / 750;
            // A move to the right acts as the left arrow key when the press was in the lower half,
            // and as the right arrow key in the upper half.
            const bool left = (dx > 1) == lower;
            turned |= RotateKey(vp, left ? VK_LEFT : VK_RIGHT) != 0;
        }
        if (vertical && dy != 1) {
            AbsoluteRotateStep = std::abs(dy) * M_PI / 750;
            const bool up = (dy > 1) == lower;
            turned |= RotateKey(vp, up ? VK_UP : VK_DOWN) != 0;
        }
        // One regeneration serves both turns of a diagonal move.
        if (turned) RegenViewport(vp);
    });
    RotateAbsolute = absolute;
    AbsoluteRotateStep = step;
}

void PanDragParallel(VIEWPORT* vp, int x, int y)
{
    HCURSOR old = HandCursor ? SetCursor(HandCursor) : nullptr;
    DragLoop(vp, x, y, [&](int px, int py, int nx, int ny) {
        ComputeViewFrame(vp);
        // invscale is model units per pixel. At 0.05, a move of 20 right and 10 down shifts the
        // target by -1 along x and +0.5 along y; the signs differ because window y grows
        // downwards.
        MoveTarget(vp, -(nx - px) * vp->invscale, (ny - py) * vp->invscale);
        RegenViewport(vp);
    });
    if (old) SetCursor(old);
}

void PanDragPerspective(VIEWPORT* vp, int x, int y)
{
    DragLoop(vp, x, y, [&](int px, int py, int nx, int ny) {
        if (!SetupViewportProjection(vp)) return;
        PLANEEQN plane;
        // In perspective a pixel has no single size, so both mouse positions are cast onto the
        // plane through the target facing the viewer. What lies at that depth follows the mouse.
        PlaneEqnFromPointNormal(vp->target, vp->vzaxis, &plane);
        const double was[2] = {(double)px, (double)py}, now[2] = {(double)nx, (double)ny};
        LINE a_line, b_line;
        ScreenPointToLine(was, vp, &a_line);
        ScreenPointToLine(now, vp, &b_line);
        double a[3], b[3];
        if (IntersectRayPlane(&plane, &a_line, a) != 0 || IntersectRayPlane(&plane, &b_line, b) != 0)
            return;
        // Old hit minus new hit: if they lie at 2 and 5 along x, the target moves by -3. Any
        // constant offset in the plane equations cancels out.
        MoveTarget(vp, PlaneEqnValue(a, &vp->PX) - PlaneEqnValue(b, &vp->PX),
                   PlaneEqnValue(a, &vp->PY) - PlaneEqnValue(b, &vp->PY));
        RegenViewport(vp);
    });
}

void ZoomDragParallel(VIEWPORT* vp, int x, int y)
{
    HCURSOR old = MagCursor ? SetCursor(MagCursor) : nullptr;
    SetupViewportProjection(vp);
    // The press relative to the window's centre in model units: in a window 400 wide, x = 300 at
    // 0.05 units a pixel gives u = 5. The anchor is the model point under the press, in the
    // target's plane.
    const double u = (x - vp->Width / 2) * vp->invscale, v = -(y - vp->Height / 2) * vp->invscale;
    double anchor[3];
    for (int k = 0; k < 3; ++k) anchor[k] = vp->target[k] + u * vp->vxaxis[k] + v * vp->vyaxis[k];
    DragLoop(vp, x, y, [&](int, int py, int, int ny) {
        const int dy = ny - py;
        if (dy == 0) return;
        ZoomInOut(vp, DragZoomFactor(dy));
        // The zoom has changed the scale, so the projection is set up again before the anchor is
        // projected and invscale is used.
        SetupViewportProjection(vp);
        double at[2];
        if (ProjectPointToPixel(anchor, at, vp)) {
            // Moves the target by the anchor's drift from the press: if it now appears 5 pixels to
            // the right, the target goes 5 * invscale to the right, which brings it back under
            // that pixel.
            MoveTarget(vp, (at[0] - x) * vp->invscale, -(at[1] - y) * vp->invscale);
        }
        RegenViewport(vp);
    });
    if (old) SetCursor(old);
}

// Zooms by the vertical movement alone, without holding the point under the press in place as the
// parallel drag does.
void ZoomDragPerspective(VIEWPORT* vp, int x, int y)
{
    DragLoop(vp, x, y, [&](int, int py, int, int ny) {
        const int dy = ny - py;
        if (dy == 0) return;
        ZoomInOut(vp, DragZoomFactor(dy));
        RegenViewport(vp);
    });
}

int ZoomDragCommand()
{
    return DragCommand("Click down and drag the mouse up and down to zoom.", MagCursor, ZoomDragFor);
}

int RotateDragCommand()
{
    return DragCommand("Click down and drag the mouse to rotate.", nullptr, RotateDragFor);
}

int PanDragCommand()
{
    return DragCommand("Click down and drag the mouse to pan.", HandCursor, PanDragFor);
}

int ViewPauseLoop()
{
    if (!FirstViewport) return -1;
    // While this is set a viewport ignores WM_CLOSE, so the picture's window stays. The old value
    // is put back at the end, which lets pauses nest.
    const int lock = SetViewportCloseLock(1);
    int result = -1;
    for (;;) {
        // Waiting words are used up before the loop blocks for a message; otherwise text already
        // in the buffer would sit there until the next input.
        if (CommandBuffer && CommandBuffer[0]) {
            char word[256];
            GetNextWord(word, sizeof word);
            if (!word[0]) continue;
            // The cast keeps a byte above 127 from comparing as negative where char is signed.
            if ((unsigned char)word[0] == EnterByte && !word[1]) {
                result = 0;
                break;
            }
            if (strcmp(word, "!") == 0) break;
            RunTransparentCommand(word);
            continue;
        }
        MSG msg;
        // GetMessage returns 0 for a quit, which it has taken off the queue; it is posted again
        // for the outer loop.
        if (!GetMessage(&msg, nullptr, 0, 0)) {
            PostQuitMessage((int)msg.wParam);
            break;
        }
        // Caught before dispatch, so no window sees this key press.
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) break;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    SetViewportCloseLock(lock);
    return result;
}
