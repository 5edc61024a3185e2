// backend.h - the small interface between the shared layer and a back end.
//
// Everything above this line (windows, queue, GDI, text) is shared.  A back
// end only shows the screen, produces raw input, keeps time and blocks.  Two
// exist: the headless one (virtual clock, scripted input; tests and the
// headless program) and the display one (one native SDL window).
#pragma once

#include "platform/win.h"

#include <cstdint>
#include <string>

namespace plat {

// Modifier bits of raw input.
enum : unsigned { ModShift = 1, ModCtrl = 2, ModAlt = 4 };

enum class RawKind {
    MouseMove,
    MouseDown,
    MouseUp,
    KeyDown,
    KeyUp,
    FocusLost,
    CloseRequest,
    ScreenResize,
    Minimized,  // the native window went into, or came out of, its icon
    Restored,
};

// One event as the user made it, before routing.  Mouse points are screen
// coordinates; button 1 left, 2 right, 3 middle.  A key-down may carry the
// cp1252 character it types (ch != 0).
struct RawEvent {
    RawKind kind = RawKind::MouseMove;
    int x = 0, y = 0;
    int button = 0;
    unsigned mods = 0;
    int vk = 0;
    int ch = 0;
    bool repeat = false;
};

constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

struct Backend {
    const char* name;
    void (*shutdown)();
    void (*present)();                  // show g_screen's dirty rectangles
    void (*pump)();                     // deliver the raw events that are due
    void (*wait)(uint32_t timeout_ms);  // block until input may be due or the time passed
    void (*idle_poll)();   // a poll found nothing (the headless clock moves 1 ms); may be null
    uint32_t (*now_ms)();  // the clock GetTickCount reads
    void (*set_cursor)(HCURSOR cursor);    // may be null
    void (*confine_pointer)(const RECT*);  // may be null
    void (*set_title)(const char* title);  // may be null
    void (*beep)();                        // may be null
    // The pixel the back end last showed at a screen point (0x00RRGGBB).
    bool (*read_presented)(int x, int y, uint32_t* rgb);
    // The desktop's text clipboard, in the program's single-byte text
    // (cp1252); may be null.  get answers false when it holds no text.
    bool (*clipboard_get)(std::string* text);
    void (*clipboard_set)(const std::string& text);
    // The native window follows the main window into and out of its icon;
    // may be null.
    void (*iconify)(bool iconic);
};

extern const Backend* g_backend;

bool HeadlessBackendInit(const PlatformOptions& options, int* width, int* height);
bool DisplayBackendInit(const PlatformOptions& options, int* width, int* height);

// Routes one raw event: updates the physical key and pointer state, finds the
// target (capture, hit test), activates, and queues the window message.
void DeliverRawEvent(const RawEvent& ev);

}  // namespace plat
