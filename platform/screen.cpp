// screen.cpp - the framebuffer and its dirty rectangles.
#include "platform/screen.h"

#include "platform/backend.h"

#include <sys/mman.h>

#include <algorithm>

namespace plat {

// Blocks this large are mapped with their pages populated in one call:
// one fault per page of a framebuffer costs more than the drawing.  They
// are laid on 2 MB boundaries and offered huge pages, so that a screen's
// worth takes a handful of pages instead of thousands.
constexpr size_t kMappedBytes = size_t{1} << 20;
constexpr size_t kHugePage = size_t{2} << 20;

static size_t MappedLength(size_t bytes)
{
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

void* AllocZeroedPages(size_t bytes)
{
    if (bytes < kMappedBytes) return std::calloc(bytes ? bytes : 1, 1);
    const size_t length = MappedLength(bytes);
    void* p = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
    if (p == MAP_FAILED) return nullptr;
    char* raw = static_cast<char*>(p);
    char* start = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kHugePage - 1) &
                                          ~(uintptr_t)(kHugePage - 1));
    if (start > raw) munmap(raw, (size_t)(start - raw));
    if (raw + kHugePage > start) munmap(start + length, (size_t)(raw + kHugePage - start));
    madvise(start, length, MADV_HUGEPAGE);  // advice: ordinary pages where refused
#ifdef MADV_POPULATE_WRITE
    if (madvise(start, length, MADV_POPULATE_WRITE) == 0) return start;
#endif
    for (size_t at = 0; at < length; at += 4096) start[at] = 0;  // older kernels
    return start;
}

void FreeZeroedPages(void* p, size_t bytes)
{
    if (!p) return;
    if (bytes < kMappedBytes)
        std::free(p);
    else
        munmap(p, MappedLength(bytes));
}

Screen g_screen;
static uint32_t g_last_present = 0;
static bool g_presented_once = false;

void ScreenInit(int width, int height)
{
    g_screen.width = std::max(width, 1);
    g_screen.height = std::max(height, 1);
    // A new array, all zero (see ZeroedAllocator), rather than zeros written
    // over the old one.
    decltype(g_screen.pixels)().swap(g_screen.pixels);
    g_screen.pixels.resize((size_t)g_screen.width * g_screen.height);
    g_screen.dirty.clear();
    g_presented_once = false;
}

void ScreenShutdown()
{
    g_screen = Screen{};
}

void ScreenResize(int width, int height)
{
    ScreenInit(width, height);
    ScreenMarkDirty(ScreenRect());
}

void ScreenMarkDirty(const RECT& r)
{
    RECT c = RectIntersect(r, ScreenRect());
    if (RectIsEmpty(c)) return;
    for (RECT& d : g_screen.dirty) {
        RECT i = RectIntersect(d, c);
        if (EqualRect(&i, &c)) return;  // already covered
    }
    g_screen.dirty.push_back(c);
    if (g_screen.dirty.size() > 16) {
        RECT all{0, 0, 0, 0};
        for (const RECT& d : g_screen.dirty) all = RectUnion(all, d);
        g_screen.dirty.assign(1, all);
    }
}

void ScreenFillRegion(const Region& rg, uint32_t pixel)
{
    for (const RECT& r0 : rg.rects) {
        RECT r = RectIntersect(r0, ScreenRect());
        for (int y = r.top; y < r.bottom; ++y)
            std::fill(&g_screen.pixels[(size_t)y * g_screen.width + r.left],
                      &g_screen.pixels[(size_t)y * g_screen.width + r.right], pixel);
        ScreenMarkDirty(r);
    }
}

void ScreenPresent(bool force)
{
    if (!g_backend || g_screen.dirty.empty()) return;
    uint32_t now = g_backend->now_ms();
    if (!force && g_presented_once && now - g_last_present < 15) return;
    g_presented_once = true;
    g_last_present = now;
    g_backend->present();
    g_screen.dirty.clear();
}

}  // namespace plat
