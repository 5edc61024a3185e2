// test.cpp - the test interface: injection on the virtual clock, scripted
// answers, PNG dumps and direct pixel reads.
#include "platform/test.h"

#include "platform/backend.h"
#include "platform/backend_headless.h"
#include "platform/gdi.h"
#include "platform/screen.h"
#include "platform/window.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

namespace plat {
// Feeds scripted input to the headless back end and turns screen or bitmap pixels into PNG files
// or raw values. An input call fills a RawEvent, has DueTime resolve its When to a virtual time,
// and passes both to HeadlessSchedule. The picture calls build RGB or indexed rows in vectors they
// own and hand plain pointers to WritePng. Bitmap dumps start from the view BitmapBits returns,
// while screen dumps and ScreenPixel read g_screen directly. Most other functions forward straight
// to the back end or to the queues of scripted answers.
extern std::string g_module_override;  // system.cpp
}

using namespace plat;

namespace {

// An absolute time wins over a delay, and -1 stands for "at once". With the clock at 500, At(20)
// gives 20 and After(20) gives 520. After(0) gives -1, the same as a default When, whereas At(0)
// stays the absolute time 0.
int64_t DueTime(headless::When w)
{
    if (w.at >= 0) return w.at;
    // The clock is widened before adding, so a late time plus a delay cannot wrap at 32 bits.
    if (w.after > 0) return (int64_t)HeadlessNow() + w.after;
    return -1;
}

void Mouse(RawKind kind, int button, int x, int y, unsigned mods, headless::When w)
{
    RawEvent ev;
    ev.kind = kind;
    ev.button = button;
    ev.x = x;
    ev.y = y;
    ev.mods = mods;
    HeadlessSchedule(ev, DueTime(w));
}

// Plain-data PNG writer: libpng reports errors by longjmp, so nothing with a
// destructor may live in this frame.
bool WritePng(const char* path, int width, int height, bool indexed, const png_color* palette,
              int palette_size, png_bytep* rows)
{
    FILE* fp = fopen(path, "wb");
    if (!fp) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // The order of the tests matters: png_jmpbuf needs a live png. A libpng error in the calls
    // below jumps back here with a non-zero value, so creation failures and write failures share
    // this cleanup. The three locals it uses are not changed after setjmp, so they still hold
    // their values.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(fp);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8,
                 indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The palette has to be set before png_write_info, which writes the header chunks.
    if (indexed) png_set_PLTE(png, info, palette, palette_size);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered bytes, so a full disk may show up only here and must count as
    // failure.
    return fclose(fp) == 0;
}

bool DumpRgb(const char* path, const RECT& r)
{
    // Parts of the rectangle outside the screen are cut off. If nothing is left, the function
    // returns false before a file is created.
    RECT c = RectIntersect(r, ScreenRect());
    int w = c.right - c.left, h = c.bottom - c.top;
    if (w <= 0 || h <= 0) return false;
    std::vector<png_byte> data((size_t)w * h * 3);
    std::vector<png_bytep> rows((size_t)h);
    for (int y = 0; y < h; ++y) {
        rows[(size_t)y] = &data[(size_t)y * w * 3];
        for (int x = 0; x < w; ++x) {
            // A screen pixel holds red in bits 16-23, green in 8-15 and blue in 0-7: 0x102030 is
            // written as the bytes 10, 20, 30 hex.
            uint32_t p = g_screen.pixels[(size_t)(c.top + y) * g_screen.width + c.left + x];
            png_byte* o = &data[((size_t)y * w + x) * 3];
            o[0] = (png_byte)(p >> 16);
            o[1] = (png_byte)(p >> 8);
            o[2] = (png_byte)p;
        }
    }
    return WritePng(path, w, h, false, nullptr, 0, rows.data());
}

}  // namespace

namespace headless {

void MouseMove(int x, int y, unsigned mods, When when)
{
    Mouse(RawKind::MouseMove, 0, x, y, mods, when);
}
void MouseDown(int button, int x, int y, unsigned mods, When when)
{
    Mouse(RawKind::MouseDown, button, x, y, mods, when);
}
void MouseUp(int button, int x, int y, unsigned mods, When when)
{
    Mouse(RawKind::MouseUp, button, x, y, mods, when);
}

void Click(int x, int y, int button, unsigned mods, When when)
{
    // Both halves get the same When, so no delay is requested between press and release.
    MouseDown(button, x, y, mods, when);
    MouseUp(button, x, y, mods, when);
}

void KeyDown(int vk, unsigned mods, When when, int ch)
{
    RawEvent ev;
    ev.kind = RawKind::KeyDown;
    ev.vk = vk;
    ev.mods = mods;
    ev.ch = ch;
    HeadlessSchedule(ev, DueTime(when));
}

void KeyUp(int vk, unsigned mods, When when)
{
    RawEvent ev;
    ev.kind = RawKind::KeyUp;
    ev.vk = vk;
    ev.mods = mods;
    HeadlessSchedule(ev, DueTime(when));
}

void Type(const char* text, When when)
{
    // Reading through unsigned char keeps bytes from 0x80 up positive, both in the comparisons and
    // as the character passed on. Null text types nothing.
    for (const unsigned char* p = (const unsigned char*)text; p && *p; ++p) {
        unsigned char c = *p;
        // Characters without a mapping below, such as punctuation, keep this key code and are told
        // apart by ch alone.
        int vk = VK_PACKET;
        // Both cases of a letter share the upper-case key code: 'a' is sent as key 'A' with ch
        // 'a'. No Shift modifier is added for capitals.
        if (c >= 'a' && c <= 'z')
            vk = c - 'a' + 'A';
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            vk = c;
        else if (c == ' ')
            vk = VK_SPACE;
        else if (c == '\n' || c == '\r')
            vk = VK_RETURN;
        else if (c == '\t')
            vk = VK_TAB;
        else if (c == '\b')
            vk = VK_BACK;
        else if (c == 27)
            vk = VK_ESCAPE;
        // A newline carries '\r', the character the Enter key types. In "\r\n" each byte is its
        // own key press.
        KeyDown(vk, 0, when, c == '\n' ? '\r' : c);
        KeyUp(vk, 0, when);
    }
}

void Run(std::function<void()> fn, When when)
{
    HeadlessScheduleCall(std::move(fn), DueTime(when));
}

void FocusLoss(When when)
{
    RawEvent ev;
    ev.kind = RawKind::FocusLost;
    HeadlessSchedule(ev, DueTime(when));
}

void AdvanceTime(uint32_t ms)
{
    HeadlessAdvance(ms);
}
uint32_t Now()
{
    return HeadlessNow();
}
size_t PendingEvents()
{
    return HeadlessPending();
}

void AnswerNextMessageBox(int id)
{
    PushMessageBoxAnswer(id);
}
void AnswerNextFileDialog(const char* path)
{
    PushFileDialogAnswer(path);
}
void AnswerNextDialog(std::function<void(HWND)> script)
{
    PushDialogAnswer(std::move(script));
}
const std::vector<MessageBoxRecord>& MessageBoxLog()
{
    return HeadlessMessageBoxLog();
}
void SetStrict(bool strict)
{
    HeadlessSetStrict(strict);
}
void SetFailureHook(void (*hook)(const char*))
{
    HeadlessSetFailureHook(hook);
}

bool DumpScreenPNG(const char* path)
{
    return path && DumpRgb(path, ScreenRect());
}

bool DumpWindowPNG(HWND hwnd, const char* path, bool client_only)
{
    if (!path || !IsWindow(hwnd)) return false;
    return DumpRgb(path, client_only ? ClientScreenRect(hwnd) : WindowScreenRect(hwnd));
}

bool DumpBitmapPNG(HBITMAP bitmap, const char* path)
{
    BitmapView v = BitmapBits(bitmap);
    // The view is checked before b is used, because a null or unsuitable handle gives null bits.
    if (!v.bits || !path) return false;
    auto* b = static_cast<BitmapImpl*>(bitmap);
    bool indexed = v.bpp <= 8;
    // An indexed bitmap gets a full palette for its depth: 2, 16 or 256 entries for 1, 4 or 8
    // bits.
    int ncolors = indexed ? 1 << v.bpp : 0;
    std::vector<png_color> pal((size_t)ncolors);
    for (int i = 0; i < ncolors; ++i)
        pal[(size_t)i] = png_color{v.table[i].rgbRed, v.table[i].rgbGreen, v.table[i].rgbBlue};
    size_t bpp_out = indexed ? 1 : 3;
    std::vector<png_byte> data((size_t)v.width * v.height * bpp_out);
    std::vector<png_bytep> rows((size_t)v.height);
    for (int y = 0; y < v.height; ++y) {
        png_byte* o = &data[(size_t)y * v.width * bpp_out];
        rows[(size_t)y] = o;
        const uint8_t* row = b->Row(y);
        for (int x = 0; x < v.width; ++x) {
            switch (v.bpp) {
            // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
            case 1: o[x] = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
            // Even columns sit in the high half of the byte: 0x3A holds index 3, then 10.
            case 4: o[x] = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4); break;
            case 8: o[x] = row[x]; break;
            case 24:
                // DIB pixels are stored blue, green, red, while PNG wants red first.
                o[3 * x] = row[3 * x + 2];
                o[3 * x + 1] = row[3 * x + 1];
                o[3 * x + 2] = row[3 * x];
                break;
            default:
                // Four bytes per pixel, of which the fourth is left out of the picture.
                o[3 * x] = row[4 * x + 2];
                o[3 * x + 1] = row[4 * x + 1];
                o[3 * x + 2] = row[4 * x];
                break;
            }
        }
    }
    return WritePng(path, v.width, v.height, indexed, pal.data(), ncolors, rows.data());
}

COLORREF ScreenPixel(int x, int y)
{
    if (x < 0 || y < 0 || x >= g_screen.width || y >= g_screen.height) return CLR_INVALID;
    return ColorrefFromPixel(g_screen.pixels[(size_t)y * g_screen.width + x]);
}

COLORREF PresentedPixel(int x, int y)
{
    uint32_t rgb;
    // The tests run left to right, so a back end without read_presented is never called, and rgb
    // is read only after a successful call.
    if (!g_backend || !g_backend->read_presented || !g_backend->read_presented(x, y, &rgb))
        return CLR_INVALID;
    return ColorrefFromPixel(rgb);
}

BitmapView BitmapBits(HBITMAP bitmap)
{
    BitmapView v;
    BITMAP bm;
    // GetObject must report exactly a BITMAP before the handle is cast to BitmapImpl. Otherwise
    // the caller gets an empty view with null bits.
    if (!bitmap || GetObject(bitmap, sizeof bm, &bm) != (int)sizeof bm) return v;
    auto* b = static_cast<BitmapImpl*>(bitmap);
    // The view borrows the bitmap's own memory, so it must not be used after the bitmap is gone,
    // and writes through bits change the bitmap.
    v.bits = b->bits;
    v.width = b->width;
    v.height = b->height;
    v.bpp = b->bpp;
    v.stride = b->stride;
    v.top_down = b->top_down;
    if (b->bpp <= 8) {
        v.table = b->table.data();
        v.table_size = b->table_used;
    }
    return v;
}

int BeepCount()
{
    return HeadlessBeepCount();
}
void SetDesktopClipboard(const char* text)
{
    HeadlessSetDesktopClipboard(text);
}
bool DesktopClipboard(std::string* text)
{
    return text && HeadlessDesktopClipboard(text);
}

void SetModuleFileNameOverride(const char* path)
{
    // A std::string cannot be assigned a null pointer, so null is stored as an empty string.
    g_module_override = path ? path : "";
}

}  // namespace headless
