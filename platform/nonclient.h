// nonclient.h - the default handling of the window frame, private to the
// layer: painting and hit testing of frames, captions, caption buttons,
// menu bars, vertical scroll bars and icons; the system commands; and the
// loops that move and size windows and track scroll bars and caption
// buttons.
#pragma once

#include "platform/win.h"

struct WindowObj;

namespace plat {

// Handles the frame messages of DefWindowProc (WM_NCPAINT, WM_NCACTIVATE,
// WM_NCHITTEST, the non-client buttons, WM_SYSCOMMAND and the system keys);
// false for any other message.
bool NonClientDefault(WindowObj* w, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result);
void PaintNonClient(WindowObj* w);
LRESULT NonClientHitTest(WindowObj* w, POINT screen_pt);
// The cursor the frame shows for a hit-test code (the sizing arrows).
HCURSOR NonClientCursor(LRESULT hit);
// The rectangle of a caption (window coordinates); empty without one.
RECT CaptionRect(const WindowObj* w);
// The part of the caption its title is drawn in (window coordinates),
// between the system-menu box and the caption buttons.
RECT CaptionTextRect(const WindowObj* w);
// The menu bar's band (window coordinates); empty without one.
RECT MenuBarRect(const WindowObj* w);
// A 3-D edge along the inside of r: light top-left and dark bottom-right,
// the other way round when sunken.
void DrawBevel(HDC dc, const RECT& r, bool sunken);
// Inverts the caption (or the whole frame of a window without one) of the
// active window on the screen: the visible beep.  Twice restores it; false
// when there is nothing to flash.
bool InvertActiveCaption();
// Inverts a frame of thickness t along the inside of r on the screen, each
// pixel once, so drawing it twice restores the screen.
void InvertDragFrame(const RECT& r, int t);

}  // namespace plat
