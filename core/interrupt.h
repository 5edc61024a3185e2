// interrupt.h - the message-queue polls through which long operations and
// redraws notice that the user wants them to stop.
//
// A poll looks only at the kinds of message it tests.  The message that
// makes it answer 1 is posted back unchanged (same window and parameters),
// so that after stopping the caller finds the user's key or click at the end
// of the queue and it is handled normally.  Messages of the tested kinds that
// a poll does not act on are posted back too, in their order, when it ends;
// it drops only what it is said to consume.  No poll ever removes the quit
// message.  Each first asks the queue status and returns 0 at once when
// nothing of its kinds waits, so polls are cheap between any two objects of
// a redraw.
#pragma once

#include "platform/win.h"

// 1 while a view is dragged with the mouse (set around the zoom, rotate and
// pan drags).
extern int ViewDragActive;

// Between objects of a redraw.  During a view drag: a mouse move or a left
// or right button release stops it.  Otherwise: a key-down of an interrupt
// key stops it (after ClearMouseButtonEvents).  A paint message is
// dispatched and ends the poll with 0.
int ViewportInterrupt();
// Long file and render operations: an Escape key-down stops them (and is
// consumed); a paint message is dispatched and ends the poll with 0.
int EscapePressed();
// The same test leaving the Escape in the queue, for work done while a
// point or object is being picked: the pick must still see the key.
int EscapeWaiting();
// Input loops (point, screen-point and object requests) running now.
extern int InputLoopDepth;
// Long computations and interactive loops: a key-down of any key but Shift
// and Control, a mouse move (client or frame), a left-button press or
// release or a right-button press stops them.  Paint messages are dispatched
// and polling goes on.
int MouseInterrupt();
// Dispatches at most one message (never the quit message).
void PumpOneMessage();
// Unless a mouse-button message is still to come from the user, removes the
// mouse-button messages posted back earlier, reporting each left-button
// press; nothing else is touched.
void ClearMouseButtonEvents();
// Escape, Page Up, Page Down and the four arrows.
int IsInterruptKey(int vk);
