// screen.h - the virtual screen: one XRGB8888 framebuffer that every window
// draws straight into, clipped to its visible region.
//
// There is no compositing: the back end shows this buffer as it is.  Writes
// mark dirty rectangles; the back end presents them when the queue is pumped
// or when GdiFlush/UpdateWindow ask for it.
#pragma once

#include "platform/region.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace plat {

// Zeroed memory for n bytes: fresh pages, all mapped at once, for a large
// block; else from calloc.
void* AllocZeroedPages(size_t bytes);
void FreeZeroedPages(void* p, size_t bytes);

// Memory that comes zeroed, and elements made without a value left as they
// are: a large framebuffer takes fresh pages, which are zero already,
// instead of writing zeros over them.
template <class T> struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U> ZeroedAllocator(const ZeroedAllocator<U>&) {}
    T* allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        if (void* p = AllocZeroedPages(n * sizeof(T))) return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, size_t n) { FreeZeroedPages(p, n * sizeof(T)); }
    template <class U> void construct(U*) {}
    template <class U, class... A> void construct(U* p, A&&... a)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    template <class U> bool operator==(const ZeroedAllocator<U>&) const { return true; }
};

struct Screen {
    int width = 0;
    int height = 0;
    // Row-major, top row first, 0x00RRGGBB.
    std::vector<uint32_t, ZeroedAllocator<uint32_t>> pixels;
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
