// input.h - capture, focus, activation, key state, cursor and caret state,
// private to the layer.
#pragma once

#include "platform/win.h"

#include <cstdint>

#include <string>
#include <vector>

struct WindowObj;

// Icons and cursors share one record: an ARGB image (alpha 0 is clear) with
// an optional mask of pixels that invert the screen, and a hot spot.
struct IconObj {
    int width = 0, height = 0;
    POINT hot{0, 0};
    std::vector<uint32_t> argb;
    std::vector<uint8_t> invert;
    int stock_id = 0;    // the MAKEINTRESOURCE number of a stock image, else 0
    bool shared = true;  // stock images are never freed by DestroyCursor/DestroyIcon
    std::string name;
};

namespace plat {

extern WindowObj* g_capture;
extern WindowObj* g_focus;
extern WindowObj* g_active;

// Snapshot of the modifier keys and mouse buttons carried by each queued
// input message, so GetKeyState answers for the message being processed.
enum : uint8_t {
    KsShift = 1,
    KsCtrl = 2,
    KsAlt = 4,
    KsLButton = 8,
    KsRButton = 16,
    KsMButton = 32
};
uint8_t PhysicalKeySnapshot();
void ApplyRetrievedKeyState(const MSG& msg, uint8_t snapshot);

// Activation without the disabled-window refusal of SetActiveWindow.
void ActivateTopLevel(WindowObj* top, UINT how);
// Hands activation on from a window that is leaving (hidden, minimised or
// destroyed): to its owner, else the topmost enabled visible window.
void ActivateNext(WindowObj* leaving);
// Housekeeping before a window (and its subtree) is hidden or destroyed:
// capture released, focus moved, activation handed on.
void InputBeforeHide(WindowObj* w);
void InputBeforeDestroy(WindowObj* w);
void InputAfterDisable(WindowObj* w);
// Releases the capture as a modal loop or the loss of native focus does.
void CancelCapture();

// Caret: the blink timer dispatches WM_SYSTIMER with this id.
constexpr UINT_PTR kCaretTimerId = 0xCA;
void CaretBlink(WindowObj* w);
void CaretBeforePaint(WindowObj* w);
void CaretAfterPaint(WindowObj* w);

HCURSOR StockArrowCursor();
void InputInit();
void InputShutdown();

}  // namespace plat
