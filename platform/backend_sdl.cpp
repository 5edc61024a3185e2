// backend_sdl.cpp - the display back end: one native SDL window that shows
// the virtual screen.
//
// Every window of the program lives inside this one native window; the
// framebuffer is blitted to the window surface (no renderer, so it works
// under Xvfb).  Input arrives as raw events in screen coordinates.  A text
// input event that follows a key-down in the same pump is attached to it as
// the character it types.
//
// Cursors of the layer's stock are the desktop's own; the program's cursor
// resources become colour cursors (a pixel that inverts the screen shows
// black, SDL cursors cannot invert).  CF_TEXT reaches the desktop's
// clipboard converted between cp1252 and UTF-8.  A beep flashes the active
// caption (there is no sound).  Minimising the native window minimises the
// main window (its owned windows go with it) and the other way round.
#include "platform/armlib.h"
#include "platform/backend.h"
#include "platform/charset.h"

#include "platform/input.h"
#include "platform/nonclient.h"
#include "platform/resources.h"
#include "platform/screen.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace plat {

namespace {

// SDL is loaded when the display back end starts, so that a headless run
// never maps it nor the libraries it brings (sound, X11, Wayland, D-Bus:
// most of the program's start-up in the dynamic loader).  The pointers
// hide SDL's own declarations in this file.
#define BRONT_SDL_FUNCTIONS(X) X(SDL_CreateColorCursor) X(SDL_CreateRGBSurfaceWithFormat) \
    X(SDL_CreateRGBSurfaceWithFormatFrom) X(SDL_CreateSystemCursor) X(SDL_CreateWindow) \
    X(SDL_Delay) X(SDL_DestroyWindow) X(SDL_FreeCursor) X(SDL_FreeSurface) X(SDL_GetClipboardText) \
    X(SDL_GetDefaultCursor) X(SDL_GetDisplayBounds) X(SDL_GetDisplayUsableBounds) X(SDL_GetError) \
    X(SDL_GetModState) X(SDL_GetRGB) X(SDL_GetTicks64) X(SDL_GetWindowBordersSize) \
    X(SDL_GetWindowDisplayIndex) X(SDL_GetWindowPosition) X(SDL_GetWindowSize) \
    X(SDL_GetWindowSurface) X(SDL_HasClipboardText) X(SDL_Init) X(SDL_LockSurface) \
    X(SDL_MinimizeWindow) X(SDL_PollEvent) X(SDL_Quit) X(SDL_RestoreWindow) \
    X(SDL_SetClipboardText) X(SDL_SetCursor) X(SDL_SetHint) X(SDL_SetWindowIcon) \
    X(SDL_SetWindowMouseRect) X(SDL_SetWindowPosition) X(SDL_SetWindowSize) X(SDL_SetWindowTitle) \
    X(SDL_StartTextInput) X(SDL_UnlockSurface) X(SDL_UpdateWindowSurfaceRects) X(SDL_UpperBlit) \
    X(SDL_WaitEvent) X(SDL_WaitEventTimeout) X(SDL_free)

#define BRONT_SDL_POINTER(name) decltype(&::name) name = nullptr;
BRONT_SDL_FUNCTIONS(BRONT_SDL_POINTER)
#undef BRONT_SDL_POINTER

// false and why when the library or one of its functions is missing.
bool LoadSdl(std::string* why)
{
    static void* lib = nullptr;
    if (lib) return true;
    void* l = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!l) {
        const char* e = dlerror();
        *why = e ? e : "libSDL2-2.0.so.0 not found";
        return false;
    }
#define BRONT_SDL_LOAD(name)                                              \
    name = reinterpret_cast<decltype(name)>(dlsym(l, #name));      \
    if (!name) {                                                    \
        *why = "libSDL2-2.0.so.0 has no " #name;                    \
        dlclose(l);                                                 \
        return false;                                               \
    }
    BRONT_SDL_FUNCTIONS(BRONT_SDL_LOAD)
#undef BRONT_SDL_LOAD
    lib = l;
    return true;
}

SDL_Window* g_window = nullptr;
SDL_Surface* g_frame = nullptr;  // wraps g_screen.pixels
const uint32_t* g_frame_pixels = nullptr;
SDL_Cursor* g_cursors[SDL_NUM_SYSTEM_CURSORS] = {};
std::map<HCURSOR, SDL_Cursor*> g_image_cursors;
bool g_icon_set = false;

void DropFrame()
{
    if (g_frame) SDL_FreeSurface(g_frame);
    g_frame = nullptr;
    g_frame_pixels = nullptr;
}

bool EnsureFrame()
{
    if (g_frame && g_frame_pixels == g_screen.pixels.data() && g_frame->w == g_screen.width &&
        g_frame->h == g_screen.height)
        return true;
    DropFrame();
    g_frame =
        SDL_CreateRGBSurfaceWithFormatFrom(g_screen.pixels.data(), g_screen.width, g_screen.height,
                                           32, g_screen.width * 4, SDL_PIXELFORMAT_RGB888);
    g_frame_pixels = g_screen.pixels.data();
    return g_frame != nullptr;
}

void SdlPresent()
{
    if (!g_window || !EnsureFrame()) return;
    SDL_Surface* ws = SDL_GetWindowSurface(g_window);
    if (!ws) return;
    std::vector<SDL_Rect> rects;
    for (const RECT& r : g_screen.dirty) {
        SDL_Rect sr{r.left, r.top, r.right - r.left, r.bottom - r.top};
        SDL_Rect dr = sr;
        SDL_BlitSurface(g_frame, &sr, ws, &dr);
        rects.push_back(sr);
    }
    if (!rects.empty()) SDL_UpdateWindowSurfaceRects(g_window, rects.data(), (int)rects.size());
}

unsigned Mods()
{
    SDL_Keymod m = SDL_GetModState();
    unsigned r = 0;
    if (m & KMOD_SHIFT) r |= ModShift;
    if (m & KMOD_CTRL) r |= ModCtrl;
    if (m & KMOD_ALT) r |= ModAlt;
    return r;
}

int VirtualKey(SDL_Keycode k)
{
    if (k >= SDLK_a && k <= SDLK_z) return 'A' + (k - SDLK_a);
    if (k >= SDLK_0 && k <= SDLK_9) return '0' + (k - SDLK_0);
    if (k >= SDLK_F1 && k <= SDLK_F12) return VK_F1 + (k - SDLK_F1);
    switch (k) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    default: return 0;
    }
}

std::string Utf8Text(const std::string& s)
{
    return Cp1252ToUtf8(s);
}

void SdlBeep();

// Typed text in the program's set; text with a character outside it is
// refused whole with a beep (typing part of it would make another word).
bool TextOfInput(const char* utf8, std::string* text)
{
    if (Utf8ToCp1252(utf8, text)) return true;
    SdlBeep();
    return false;
}

void TypePacket(unsigned char c)
{
    RawEvent raw;
    raw.mods = Mods();
    raw.kind = RawKind::KeyDown;
    raw.vk = VK_PACKET;
    raw.ch = c;
    DeliverRawEvent(raw);
    raw.kind = RawKind::KeyUp;
    raw.ch = 0;
    DeliverRawEvent(raw);
}

void SdlPump()
{
    std::vector<SDL_Event> events;
    SDL_Event e;
    while (SDL_PollEvent(&e)) events.push_back(e);
    for (size_t i = 0; i < events.size(); ++i) {
        const SDL_Event& ev = events[i];
        RawEvent raw;
        raw.mods = Mods();
        switch (ev.type) {
        case SDL_MOUSEMOTION:
            raw.kind = RawKind::MouseMove;
            raw.x = ev.motion.x;
            raw.y = ev.motion.y;
            DeliverRawEvent(raw);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            raw.kind = ev.type == SDL_MOUSEBUTTONDOWN ? RawKind::MouseDown : RawKind::MouseUp;
            raw.x = ev.button.x;
            raw.y = ev.button.y;
            raw.button = ev.button.button == SDL_BUTTON_RIGHT    ? 2
                         : ev.button.button == SDL_BUTTON_MIDDLE ? 3
                                                                 : 1;
            DeliverRawEvent(raw);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            raw.kind = ev.type == SDL_KEYDOWN ? RawKind::KeyDown : RawKind::KeyUp;
            raw.vk = VirtualKey(ev.key.keysym.sym);
            raw.repeat = ev.key.repeat != 0;
            std::string text;
            bool typed = false;
            if (ev.type == SDL_KEYDOWN && i + 1 < events.size() &&
                events[i + 1].type == SDL_TEXTINPUT) {
                typed = TextOfInput(events[i + 1].text.text, &text);
                ++i;
                if (typed && !text.empty()) raw.ch = (unsigned char)text[0];
                if (!raw.vk && typed) raw.vk = VK_PACKET;
            }
            if (raw.vk) DeliverRawEvent(raw);
            // More characters from one key (a dead key and its letter).
            for (size_t k = 1; typed && k < text.size(); ++k) TypePacket((unsigned char)text[k]);
            break;
        }
        case SDL_TEXTINPUT: {
            // Text with no key of its own (composed characters).
            std::string text;
            if (TextOfInput(ev.text.text, &text))
                for (unsigned char c : text) TypePacket(c);
            break;
        }
        case SDL_WINDOWEVENT:
            switch (ev.window.event) {
            case SDL_WINDOWEVENT_FOCUS_LOST:
                raw.kind = RawKind::FocusLost;
                DeliverRawEvent(raw);
                break;
            case SDL_WINDOWEVENT_LEAVE:
                // Hover loops end when the pointer is outside every window.
                raw.kind = RawKind::MouseMove;
                raw.x = -1;
                raw.y = -1;
                DeliverRawEvent(raw);
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                raw.kind = RawKind::ScreenResize;
                raw.x = ev.window.data1;
                raw.y = ev.window.data2;
                if (raw.x > 0 && raw.y > 0) DeliverRawEvent(raw);
                break;
            case SDL_WINDOWEVENT_EXPOSED: ScreenMarkDirty(ScreenRect()); break;
            case SDL_WINDOWEVENT_MINIMIZED:
            case SDL_WINDOWEVENT_RESTORED:
                raw.kind = ev.window.event == SDL_WINDOWEVENT_MINIMIZED ? RawKind::Minimized
                                                                        : RawKind::Restored;
                DeliverRawEvent(raw);
                break;
            default: break;
            }
            break;
        case SDL_QUIT:
            raw.kind = RawKind::CloseRequest;
            DeliverRawEvent(raw);
            break;
        default: break;
        }
    }
    ArmPoll();
}

// The arm's port wakes no SDL wait: while it reports, waits are short.
constexpr uint32_t kArmPollMs = 10;

void SdlWait(uint32_t timeout)
{
    if (ArmReporting()) timeout = std::min(timeout, kArmPollMs);
    if (timeout == kWaitForever)
        SDL_WaitEvent(nullptr);
    else
        SDL_WaitEventTimeout(nullptr, (int)std::min<uint32_t>(timeout, 0x7FFFFFFF));
}

uint32_t SdlNow()
{
    return (uint32_t)SDL_GetTicks64();
}

// An ARGB surface of an image; pixels that invert the screen become black.
SDL_Surface* ImageSurface(const IconObj* ic)
{
    SDL_Surface* surf =
        SDL_CreateRGBSurfaceWithFormat(0, ic->width, ic->height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surf) return nullptr;
    for (int y = 0; y < ic->height; ++y) {
        auto* row = (uint32_t*)((uint8_t*)surf->pixels + (size_t)y * surf->pitch);
        for (int x = 0; x < ic->width; ++x) {
            size_t i = (size_t)y * ic->width + x;
            row[x] = ic->invert[i] ? 0xFF000000u : ic->argb[i];
        }
    }
    return surf;
}

void SdlSetCursor(HCURSOR c)
{
    SDL_SystemCursor which = SDL_SYSTEM_CURSOR_ARROW;
    if (c && !c->stock_id && c->width > 0 && c->height > 0) {
        SDL_Cursor*& cur = g_image_cursors[c];
        if (!cur) {
            if (SDL_Surface* surf = ImageSurface(c)) {
                cur = SDL_CreateColorCursor(surf, c->hot.x, c->hot.y);
                SDL_FreeSurface(surf);
            }
        }
        if (cur) {
            SDL_SetCursor(cur);
            return;
        }
    }
    if (c) {
        switch (c->stock_id) {
        case 0x7F02: which = SDL_SYSTEM_CURSOR_IBEAM; break;
        case 0x7F03: which = SDL_SYSTEM_CURSOR_WAIT; break;
        case 0x7F04: which = SDL_SYSTEM_CURSOR_CROSSHAIR; break;
        case 0x7F05: which = SDL_SYSTEM_CURSOR_SIZEALL; break;
        case 0x7F06: which = SDL_SYSTEM_CURSOR_NO; break;
        case 0x7F07: which = SDL_SYSTEM_CURSOR_SIZENWSE; break;
        case 0x7F08: which = SDL_SYSTEM_CURSOR_SIZENESW; break;
        case 0x7F09: which = SDL_SYSTEM_CURSOR_SIZEWE; break;
        case 0x7F0A: which = SDL_SYSTEM_CURSOR_SIZENS; break;
        default: break;
        }
    }
    if (!g_cursors[which]) g_cursors[which] = SDL_CreateSystemCursor(which);
    if (g_cursors[which]) SDL_SetCursor(g_cursors[which]);
}

// The part of a rectangle of the native window (window coordinates) that
// lies on the window's display and inside the window; false when less than
// two pixels either way remain.
bool ClipToDisplay(const SDL_Rect& r, SDL_Rect* out)
{
    int wx = 0, wy = 0, ww = 0, wh = 0;
    SDL_GetWindowPosition(g_window, &wx, &wy);
    SDL_GetWindowSize(g_window, &ww, &wh);
    int index = SDL_GetWindowDisplayIndex(g_window);
    SDL_Rect bounds;
    if (index < 0 || SDL_GetDisplayBounds(index, &bounds) != 0) return false;
    // In display coordinates: the rectangle, the window and the display.
    long left = std::max({(long)wx + r.x, (long)wx, (long)bounds.x});
    long top = std::max({(long)wy + r.y, (long)wy, (long)bounds.y});
    long right = std::min({(long)wx + r.x + r.w, (long)wx + ww, (long)bounds.x + bounds.w});
    long bottom = std::min({(long)wy + r.y + r.h, (long)wy + wh, (long)bounds.y + bounds.h});
    if (right - left < 2 || bottom - top < 2) return false;
    *out = SDL_Rect{(int)(left - wx), (int)(top - wy), (int)(right - left), (int)(bottom - top)};
    return true;
}

void SdlConfine(const RECT* r)
{
    if (!g_window) return;
    if (!r) {
        SDL_SetWindowMouseRect(g_window, nullptr);
        return;
    }
    // The native clip is made of pointer barriers, which the X server
    // refuses (and SDL's error handler then ends the process) for any part
    // lying off the display.  So the clip is cut to the display's visible
    // part of the window; when nothing of it is visible, the pointer is not
    // clipped natively and the capture alone keeps the drag going.
    SDL_Rect sr{r->left, r->top, r->right - r->left, r->bottom - r->top};
    SDL_Rect cut;
    if (!ClipToDisplay(sr, &cut)) {
        SDL_SetWindowMouseRect(g_window, nullptr);
        return;
    }
    SDL_SetWindowMouseRect(g_window, &cut);
}

void SdlSetTitle(const char* title)
{
    if (!g_window || !title) return;
    SDL_SetWindowTitle(g_window, Utf8Text(title).c_str());
    // The program's icon, once it has been registered.
    if (!g_icon_set) {
        if (HICON icon = ResourceIcon("bront")) {
            if (SDL_Surface* surf = ImageSurface(icon)) {
                SDL_SetWindowIcon(g_window, surf);
                SDL_FreeSurface(surf);
                g_icon_set = true;
            }
        }
    }
}

bool SdlClipboardGet(std::string* text)
{
    if (!SDL_HasClipboardText()) return false;
    char* t = SDL_GetClipboardText();
    if (!t) return false;
    bool ok = Utf8ToCp1252(t, text);
    SDL_free(t);
    if (!ok) {
        // A paste with a character outside the set is refused whole.
        SdlBeep();
        return false;
    }
    return !text->empty();
}

void SdlClipboardSet(const std::string& text)
{
    SDL_SetClipboardText(Utf8Text(text).c_str());
}

void SdlIconify(bool iconic)
{
    if (!g_window) return;
    if (iconic)
        SDL_MinimizeWindow(g_window);
    else
        SDL_RestoreWindow(g_window);
}

// No sound: the active caption flashes instead.
void SdlBeep()
{
    if (!InvertActiveCaption()) return;
    ScreenPresent(true);
    SDL_Delay(60);
    InvertActiveCaption();
    ScreenPresent(true);
}

void SdlShutdown()
{
    DropFrame();
    SDL_SetCursor(SDL_GetDefaultCursor());
    for (SDL_Cursor*& c : g_cursors) {
        if (c) SDL_FreeCursor(c);
        c = nullptr;
    }
    for (auto& [ic, c] : g_image_cursors)
        if (c) SDL_FreeCursor(c);
    g_image_cursors.clear();
    g_icon_set = false;
    if (g_window) SDL_DestroyWindow(g_window);
    g_window = nullptr;
    SDL_Quit();
}

bool SdlReadPresented(int x, int y, uint32_t* rgb)
{
    SDL_Surface* ws = g_window ? SDL_GetWindowSurface(g_window) : nullptr;
    if (!ws || x < 0 || y < 0 || x >= ws->w || y >= ws->h) return false;
    if (SDL_MUSTLOCK(ws) && SDL_LockSurface(ws) != 0) return false;
    const auto* p =
        (const uint8_t*)ws->pixels + (size_t)y * ws->pitch + (size_t)x * ws->format->BytesPerPixel;
    uint32_t v = 0;
    memcpy(&v, p, ws->format->BytesPerPixel > 4 ? 4 : ws->format->BytesPerPixel);
    uint8_t r, g, b;
    SDL_GetRGB(v, ws->format, &r, &g, &b);
    if (SDL_MUSTLOCK(ws)) SDL_UnlockSurface(ws);
    *rgb = ((uint32_t)r << 16) | ((uint32_t)g << 8) | b;
    return true;
}

const Backend kDisplay = {
    "display", SdlShutdown,      SdlPresent,      SdlPump,         SdlWait,
    nullptr,   SdlNow,           SdlSetCursor,    SdlConfine,      SdlSetTitle,
    SdlBeep,   SdlReadPresented, SdlClipboardGet, SdlClipboardSet, SdlIconify,
};

}  // namespace

bool DisplayBackendInit(const PlatformOptions& options, int* width, int* height)
{
    std::string why;
    if (!LoadSdl(&why)) {
        fprintf(stderr, "bront: cannot open the display: %s\n", why.c_str());
        return false;
    }
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "1");
    SDL_SetHint(SDL_HINT_VIDEO_HIGHDPI_DISABLED, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "bront: cannot open the display: %s\n", SDL_GetError());
        return false;
    }
    // Without a size given, the screen is the display's usable area (the
    // desktop less its panels), less the frame the window manager adds.
    SDL_Rect usable{0, 0, 1280, 800};
    bool fit = options.width <= 0 || options.height <= 0;
    if (fit && SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 1280, 800};
    *width = fit ? std::max(usable.w, 64) : options.width;
    *height = fit ? std::max(usable.h, 64) : options.height;
    int x = fit ? usable.x : (int)SDL_WINDOWPOS_UNDEFINED;
    int y = fit ? usable.y : (int)SDL_WINDOWPOS_UNDEFINED;
    g_window = SDL_CreateWindow("Bront", x, y, *width, *height, SDL_WINDOW_RESIZABLE);
    if (!g_window) {
        fprintf(stderr, "bront: cannot create the window: %s\n", SDL_GetError());
        SDL_Quit();
        return false;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    if (fit && SDL_GetWindowBordersSize(g_window, &top, &left, &bottom, &right) == 0 &&
        (top | left | bottom | right) != 0 && *width - left - right >= 64 &&
        *height - top - bottom >= 64) {
        *width -= left + right;
        *height -= top + bottom;
        SDL_SetWindowSize(g_window, *width, *height);
        SDL_SetWindowPosition(g_window, usable.x + left, usable.y + top);
    }
    SDL_StartTextInput();
    g_backend = &kDisplay;
    return true;
}

}  // namespace plat
