// test.h - driving the layer from tests: injected input on a virtual clock,
// scripted answers to modal boxes, and reading back pixels.
//
// Only meaningful on the headless back end.  Input is routed exactly like
// live input (capture, hit test, activation) when it falls due: at once by
// default, or at a virtual time, so events can be scheduled before calling
// a function that runs its own message loop.
#pragma once

#include "platform/win.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace headless {

enum : unsigned { Shift = 1, Ctrl = 2, Alt = 4 };  // modifier keys held during an event
enum : int { Left = 1, Right = 2, Middle = 3 };    // mouse buttons

// When an injected event falls due: now, at an absolute virtual time, or
// some milliseconds from now.
struct When {
    int64_t at = -1;
    int64_t after = -1;
};
inline When At(uint32_t ms)
{
    return When{(int64_t)ms, -1};
}
inline When After(uint32_t ms)
{
    return When{-1, (int64_t)ms};
}

void MouseMove(int x, int y, unsigned mods = 0, When when = {});
void MouseDown(int button, int x, int y, unsigned mods = 0, When when = {});
void MouseUp(int button, int x, int y, unsigned mods = 0, When when = {});
void Click(int x, int y, int button = Left, unsigned mods = 0, When when = {});
// A key-down may carry the character it types (cp1252), as text input would.
void KeyDown(int vk, unsigned mods = 0, When when = {}, int ch = 0);
void KeyUp(int vk, unsigned mods = 0, When when = {});
// Key-down (with its character) and key-up for each character.
void Type(const char* text, When when = {});
// The native window lost the input focus (capture is released).
void FocusLoss(When when = {});
// Runs fn when it falls due, in order with the events: a device outside the
// program (the digitizer arm on its port) acting at a virtual time.
void Run(std::function<void()> fn, When when = {});
// Moves the virtual clock, delivering scheduled events at their times.
void AdvanceTime(uint32_t ms);
uint32_t Now();
size_t PendingEvents();

// Answers for the next modal boxes, taken in order.  An unanswered box takes
// its least destructive button and, in strict mode, reports a failure.
void AnswerNextMessageBox(int id);
void AnswerNextFileDialog(const char* path);  // nullptr: Cancel
void AnswerNextDialog(std::function<void(HWND dialog)> script);
struct MessageBoxRecord {
    std::string caption;
    std::string text;
    UINT type = 0;
    int answer = 0;
    bool scripted = false;
};
const std::vector<MessageBoxRecord>& MessageBoxLog();
void SetStrict(bool strict);
// Called with a description when the layer sees a scripting fault (an
// unanswered box in strict mode, a wait that could never end).
void SetFailureHook(void (*hook)(const char* what));

// Pictures for people; assert on bytes (ScreenPixel, BitmapBits) instead.
// 1-, 4- and 8-bit DIB sections are written as indexed PNGs with their
// colour tables, so back buffers can be inspected byte for byte.
bool DumpScreenPNG(const char* path);
bool DumpWindowPNG(HWND hwnd, const char* path, bool client_only);
bool DumpBitmapPNG(HBITMAP bitmap, const char* path);
COLORREF ScreenPixel(int x, int y);
// What the back end last showed at a screen point (either back end);
// CLR_INVALID outside it.
COLORREF PresentedPixel(int x, int y);

struct BitmapView {
    uint8_t* bits = nullptr;
    int width = 0, height = 0, bpp = 0;
    int stride = 0;         // bytes per stored row
    bool top_down = false;  // false: the first stored row is the bottom one
    const RGBQUAD* table = nullptr;
    int table_size = 0;
};
BitmapView BitmapBits(HBITMAP bitmap);

int BeepCount();
// The desktop's text clipboard as the headless back end stands in for it
// (the program's CF_TEXT is bridged to it): null empties it.
void SetDesktopClipboard(const char* text);
// False when it holds no text.
bool DesktopClipboard(std::string* text);
// GetModuleFileName reports this path (a program folder made by a test).
void SetModuleFileNameOverride(const char* path);
// The help engine's window while it is open, else null: its finder is the
// child with id 1 (a list box), its topic view the child with id 2.
HWND HelpWindow();

}  // namespace headless
