// queue.h - the message queue's private interface.
//
// One queue for the program (single thread): posted messages, routed input,
// the quit flag, timers, and the paint state kept on the windows.  Retrieval
// order: posted, input, quit, paint, timers.
#pragma once

#include "platform/win.h"

#include <cstdint>

struct WindowObj;

namespace plat {

// Key messages carry the character they type in lParam bits 16-23, flagged
// by this bit, so TranslateMessage and a message posted back keep it.
constexpr LPARAM kKeyHasChar = LPARAM(1) << 24;

void EnqueueInput(const MSG& msg, uint8_t key_snapshot);
// Drops every queued message and timer of a window being destroyed.
void QueueForgetWindow(WindowObj* w);
// The layer's own timers (caret blink) post WM_SYSTIMER.
void SetSystemTimer(WindowObj* w, UINT_PTR id, UINT ms);
void KillSystemTimer(WindowObj* w, UINT_PTR id);
uint32_t ClockNow();
// True while a posted message with this identifier and lParam is queued.
bool PostedMessageQueued(UINT message, LPARAM lparam);
// True when any message (posted, input, quit, paint or a due timer) waits.
bool AnyMessageWaiting();
void QueueInit();
void QueueShutdown();

}  // namespace plat
