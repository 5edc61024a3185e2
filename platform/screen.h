// screen.h - the virtual screen: one XRGB8888 framebuffer that every window
// draws straight into, clipped to its visible region.
//
// There is no compositing: the back end shows this buffer as it is.  Writes
// mark dirty rectangles; the back end presents them when the queue is pumped
// or when GdiFlush/UpdateWindow ask for it.
#pragma once

#include "platform/region.h"

#include <cstdint>
#include <vector>

namespace plat {

struct Screen {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // row-major, top row first, 0x00RRGGBB
    std::vector<RECT> dirty;       // at most a few; merged when they pile up
};

extern Screen g_screen;

void ScreenInit(int width, int height);
void ScreenShutdown();
// Reallocates the framebuffer (a resized native window); contents are lost.
void ScreenResize(int width, int height);
inline RECT ScreenRect()
{
    return RECT{0, 0, g_screen.width, g_screen.height};
}
void ScreenMarkDirty(const RECT& r);
void ScreenFillRegion(const Region& rg, uint32_t pixel);
// Hands the dirty part to the back end: always when force, else at most
// about every 15 ms of clock time.
void ScreenPresent(bool force);

inline uint32_t PixelFromColorref(COLORREF c)
{
    return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}
inline COLORREF ColorrefFromPixel(uint32_t p)
{
    return RGB((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
}

}  // namespace plat
