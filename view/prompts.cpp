// prompts.cpp - the viewport frame's window procedure and the prompted
// values at the command line.
#include "view/prompts.h"

#include "core/command.h"
#include "core/console.h"
#include "core/interrupt.h"
#include "core/parse.h"
#include "core/vecmath.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getpoint.h"
#include "view/inputloop.h"
#include "view/viewport.h"

#include <cstdio>
#include <cstring>
#include <string>

// Rearranges the viewports when their frame is resized, and reads typed answers for commands.
// GetCommandWord is the base: it runs a message loop until the command buffer yields a word, and
// the number and text prompts parse that word, taking a lone EnterByte as Enter. The plain readers
// return 1 for success, while the prompting functions return 0 for success and -1 when cancelled.
// GetDistance works through GetPoint instead, accepting either picked points or a typed number.
LRESULT CALLBACK ViewportFrameProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (msg == WM_SIZE) {
        ArrangeViewports();
        return 0;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

namespace {

// The field a typed word is read into.
constexpr size_t kWordFieldPrompts = 500;

bool IsEnterWordPrompts(const char* word)
{
    return (unsigned char)word[0] == EnterByte && word[1] == 0;
}

}  // namespace

int GetCommandWord(char* buffer, size_t capacity)
{
    // The previous lock value is kept and put back at the end, so a call made while the lock is
    // already held does not release it.
    int lock = SetViewportCloseLock(1);
    int result = 0;
    for (;;) {
        if (CommandBuffer && CommandBuffer[0]) {
            GetNextWord(buffer, capacity);
            if (!buffer[0]) continue;  // only blanks were left
            result = strcmp(buffer, "!") != 0;
            break;
        }
        MSG msg;
        if (!GetMessage(&msg, nullptr, 0, 0)) {
            // GetMessage has consumed the quit message, so it is posted again for the outer
            // message loop to see.
            PostQuitMessage((int)msg.wParam);
            break;
        }
        // Left clicks are dropped while a word is awaited, so they never reach a window.
        if (msg.message == WM_LBUTTONDOWN) continue;
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) break;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    SetViewportCloseLock(lock);
    // Clears the word on a cancel, so a caller does not find "!" in the buffer.
    if (!result && capacity) buffer[0] = 0;
    return result;
}

int GetCommandNumber(double* out)
{
    char word[kWordFieldPrompts];
    // A cancel and a word that does not parse both give 0; there is no second try, unlike
    // ReadNumberAnswer.
    return GetCommandWord(word, sizeof word) && ParseNumberWord(word, out);
}

int GetCommandInt(int* out)
{
    char word[kWordFieldPrompts];
    return GetCommandWord(word, sizeof word) && ParseIntWord(word, out);
}

int GetCommandNumberOrEnter(double* value)
{
    char word[kWordFieldPrompts];
    if (!GetCommandWord(word, sizeof word)) return 0;
    // Enter counts as success and leaves the value alone, so the caller must store the default in
    // it beforehand.
    return IsEnterWordPrompts(word) || ParseNumberWord(word, value);
}

int GetCommandIntOrEnter(int* value)
{
    char word[kWordFieldPrompts];
    if (!GetCommandWord(word, sizeof word)) return 0;
    return IsEnterWordPrompts(word) || ParseIntWord(word, value);
}

// Asks again until the word parses, so -1 means a cancel, not a bad word. On Enter with a default,
// *value is not written.
int ReadNumberAnswer(const char* shown, int integer, int has_default, double* value)
{
    const std::string wanted = std::string("Type ") + (integer ? "a whole number" : "a number") +
                               (has_default ? ", or Enter to keep the default" : "") + ".\n";
    for (;;) {
        char word[kWordFieldPrompts];
        if (!GetCommandWord(word, sizeof word)) return -1;
        if (IsEnterWordPrompts(word)) {
            if (has_default) return 0;
            ConsolePrintf("%s", wanted.c_str());
        } else {
            double v;
            int n;
            if (integer ? ParseIntWord(word, &n) : ParseNumberWord(word, &v)) {
                *value = integer ? n : v;
                return 0;
            }
            RefuseWord(word, wanted.c_str());
        }
        // The prompt is repeated after a refusal; a null shown skips that.
        if (shown) ConsolePrompt(shown);
    }
}

int GetReal(const char* prompt, int has_default, double* value)
{
    char text[600];
    if (!prompt) prompt = "Choose a Number";
    if (has_default)
        snprintf(text, sizeof text, "%s <%g>: ", prompt, *value);
    else
        snprintf(text, sizeof text, "%s: ", prompt);
    ConsolePrompt(text);
    return ReadNumberAnswer(text, 0, has_default, value);
}

int GetInteger(const char* prompt, int has_default, int* value)
{
    char text[600];
    if (!prompt) prompt = "Choose a Number";
    if (has_default)
        snprintf(text, sizeof text, "%s <%d>: ", prompt, *value);
    else
        snprintf(text, sizeof text, "%s: ", prompt);
    ConsolePrompt(text);
    // Seeded with the current value so that Enter converts the default back unchanged. *value is
    // read even without a default, so it must be initialised.
    double v = *value;
    if (ReadNumberAnswer(text, 1, has_default, &v) != 0) return -1;
    *value = (int)v;
    return 0;
}

// text is both the default shown and the result: Enter keeps it with a default and empties it
// without one. A longer word is cut to fit size.
int GetString(const char* prompt, int has_default, char* text, size_t size)
{
    if (!text || size == 0) return -1;
    char line[600];
    if (!prompt) prompt = "Enter text";
    if (has_default)
        snprintf(line, sizeof line, "%s <%s>: ", prompt, text);
    else
        snprintf(line, sizeof line, "%s: ", prompt);
    ConsolePrompt(line);
    char word[kWordFieldPrompts];
    if (!GetCommandWord(word, sizeof word)) return -1;
    if (IsEnterWordPrompts(word)) {
        if (!has_default) text[0] = 0;
        return 0;
    }
    snprintf(text, size, "%s", word);
    return 0;
}

namespace {

// The rubber band of GetDistance: the base and the current point.
struct DISTANCEWORK {
    // Base in the first three values, current point in the last three, so the array serves
    // directly as a two-point line.
    double segment[6];
};

int DrawDistanceBand(VIEWPORT* vp, void* data)
{
    auto* work = static_cast<DISTANCEWORK*>(data);
    // Gives up the drawing when the mouse interrupts.
    if (MouseInterrupt()) return 0;
    DrawLine(vp, work->segment, 2);
    DrawPoint(vp, work->segment, 2);
    DrawTrackingPoint(vp, work->segment + 3);
    return 1;
}

void DistanceBand(GETPOINT* request)
{
    auto* work = static_cast<DISTANCEWORK*>(request->userdata);
    for (int k = 0; k < 3; ++k) work->segment[3 + k] = request->point[k];
    // A band of no length is erased instead of drawn.
    if (PointsEqual(work->segment, work->segment + 3))
        EraseDynamicDraw();
    else
        DynamicDraw(request->viewport, DrawDistanceBand, work);
}

}  // namespace

int GetDistance(GETPOINT* request)
{
    double base[3];
    if (request->hasbase) {
        for (int k = 0; k < 3; ++k) base[k] = request->base[k];
    } else {
        // A copy is used so the caller's request keeps its flags and callback for the second pick.
        GETPOINT first = *request;
        first.flags |= kGpAcceptNumber;
        int rc = GetPoint(&first);
        // 7 means a number was typed; it is taken as the distance and no second point is asked
        // for.
        if (rc == 7) {
            request->number = first.number;
            return 0;
        }
        if (rc != 0) {
            *request = first;
            return rc;
        }
        for (int k = 0; k < 3; ++k) base[k] = first.point[k];
    }
    DISTANCEWORK work;
    for (int k = 0; k < 3; ++k) work.segment[k] = work.segment[3 + k] = base[k];
    GETPOINT second = *request;
    second.flags |= kGpAcceptNumber;
    second.hasbase = 1;
    for (int k = 0; k < 3; ++k) second.base[k] = base[k];
    second.dyndraw = DistanceBand;
    // The band data lives on this stack frame, so the pointer must not outlive the call; the
    // failure path below puts the caller's own back.
    second.userdata = &work;
    int rc = GetPoint(&second);
    if (rc == 7) {
        request->number = second.number;
        return 0;
    }
    if (rc != 0) {
        // The caller's own callback and data, not the band's.
        GPDRAWCALLBACK dyndraw = request->dyndraw;
        void* userdata = request->userdata;
        *request = second;
        request->dyndraw = dyndraw;
        request->userdata = userdata;
        return rc;
    }
    // Picks at (0, 0, 0) and (3, 4, 0) give 5.
    request->number = PointDistance(base, second.point);
    return 0;
}
