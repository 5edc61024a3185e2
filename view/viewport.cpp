// viewport.cpp - viewport records, windows, layouts, back buffers and
// regeneration.
#include "view/viewport.h"

#include "document/kvdraw.h"
#include "document/object.h"
#include "render/dib.h"
#include "render/palette.h"
#include "render/quickshade.h"
#include "render/tracebitmap.h"
#include "core/command.h"
#include "core/console.h"
#include "core/frames.h"
#include "core/interrupt.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/statusbar.h"
#include "core/workers.h"
#include "view/axisicon.h"
#include "view/dlist.h"
#include "view/grid.h"
#include "view/projection.h"
#include "view/raster_layer.h"
#include "view/select.h"
#include "view/viewdrag.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

VIEWPORT* FirstViewport = nullptr;
VIEWPORT* ActiveViewport = nullptr;
VIEWPORT* MaximizedViewport = nullptr;
int ViewportCloseLock = 0;
int QuickShadeMode = 0;

static REGENCALLBACK g_regen_callback = nullptr;
static void* g_regen_data = nullptr;
static char g_class_name[64];

// The style of a viewport window that is not maximised.
static const DWORD kViewportStyle =
    WS_CHILD | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX | WS_CLIPSIBLINGS;
// A maximised viewport: a thin border and no caption.
static const DWORD kMaximizedStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_CLIPSIBLINGS;

static void RemoveRestoreItem();
static void AddRestoreItem();

static VIEWPORT* FromWindow(HWND hwnd)
{
    return (VIEWPORT*)GetWindowLongPtr(hwnd, 0);
}

const char* ViewportClassName()
{
    snprintf(g_class_name, sizeof g_class_name, "Bront Viewport %d Class",
             (int)(intptr_t)AppInstance);
    return g_class_name;
}

// --- back buffer -----------------------------------------------------------------------------------

static void FreeBackBuffer(VIEWPORT* vp)
{
    if (vp->bitmap) {
        if (vp->memdc && vp->oldbitmap) SelectObject(vp->memdc, vp->oldbitmap);
        DeleteObject(vp->bitmap);
        vp->bitmap = nullptr;
    }
    free(vp->bitmapinfo);
    vp->bitmapinfo = nullptr;
    free(vp->rows);
    vp->rows = nullptr;
    free(vp->zbuffer);
    vp->zbuffer = nullptr;
    vp->bits = nullptr;
    vp->imagesize = vp->rowbytes = 0;
    vp->zwidth = vp->zheight = vp->zrowbytes = 0;
}

int CreateViewportBackBuffer(VIEWPORT* vp)
{
    FreeBackBuffer(vp);
    if (vp->Width == 0 || vp->Height == 0) return 1;
    // The header with a 256-entry table: the system colours and the
    // shading palette.
    auto* info = (BITMAPINFOHEADER*)calloc(1, sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    if (!info) return 0;
    InitDIBHeader(info, vp->Width, vp->Height, 8);
    SetDIBShadeColors(info);
    if (ShadePalette) {
        SelectPalette(vp->hdc, ShadePalette, FALSE);
        RealizePalette(vp->hdc);
    }
    void* bits = nullptr;
    HBITMAP bitmap =
        CreateDIBSection(vp->hdc, (const BITMAPINFO*)info, DIB_RGB_COLORS, &bits, nullptr, 0);
    int width4 = (vp->Width + 3) & ~3;
    auto** rows = (uint8_t**)malloc(sizeof(uint8_t*) * (size_t)vp->Height);
    auto* zbuffer = (uint16_t*)malloc(sizeof(uint16_t) * (size_t)width4 * (size_t)vp->Height);
    if (!bitmap || !rows || !zbuffer) {
        if (bitmap) DeleteObject(bitmap);
        free(info);
        free(rows);
        free(zbuffer);
        return 0;
    }
    vp->bitmap = bitmap;
    vp->bitmapinfo = info;
    vp->bits = (uint8_t*)bits;
    vp->imagesize = DIBImageSize(info);
    vp->rowbytes = DIBRowBytes(info);
    HGDIOBJ first = SelectObject(vp->memdc, bitmap);
    if (!vp->oldbitmap) vp->oldbitmap = (HBITMAP)first;
    vp->rows = rows;
    for (int y = 0; y < vp->Height; ++y) rows[y] = vp->bits + (size_t)vp->rowbytes * y;
    // Empty until a quick render fills it: depth reads before one find nothing.
    std::fill(zbuffer, zbuffer + (size_t)width4 * (size_t)vp->Height, (uint16_t)0xFFFF);
    vp->zbuffer = zbuffer;
    vp->zwidth = width4;
    vp->zheight = vp->Height;
    vp->zrowbytes = 2 * width4;
    return 1;
}

void FillViewportBuffer(VIEWPORT* vp, uint8_t index)
{
    if (vp->bits) memset(vp->bits, index, (size_t)vp->imagesize);
}

// --- blitting --------------------------------------------------------------------------------------

void PrepBlitViewport(VIEWPORT* vp)
{
    if (vp->disabled || !vp->showicon) return;
    DrawAxisIcon(vp);
}

void BlitViewport(VIEWPORT* vp, const RECT* rect)
{
    if (vp->disabled) return;
    RECT r;
    if (rect)
        r = *rect;
    else
        GetClientRect(vp->hwnd, &r);
    if (r.right <= r.left || r.bottom <= r.top) return;
    BitBlt(vp->hdc, r.left, r.top, r.right - r.left, r.bottom - r.top, vp->memdc, r.left, r.top,
           SRCCOPY);
    GdiFlush();
}

void FlushViewport(VIEWPORT* vp)
{
    PrepBlitViewport(vp);
    BlitViewport(vp, nullptr);
}

void PrepBlitAllViewports()
{
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) PrepBlitViewport(vp);
}

void BlitAllViewports()
{
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) BlitViewport(vp, nullptr);
}

void FlushAllViewports()
{
    PrepBlitAllViewports();
    BlitAllViewports();
}

void UpdateViewports()
{
    FlushAllViewports();
}

// --- records and the list --------------------------------------------------------------------------

static void SetDefaultView(VIEWPORT* vp)
{
    vp->frame[0] = 0, vp->frame[1] = 0, vp->frame[2] = 0.5, vp->frame[3] = 1.0;
    vp->target[0] = vp->target[1] = vp->target[2] = 0;
    vp->Angle1 = vp->Angle2 = vp->Angle3 = 0;
    vp->distance = 100.0;
    vp->cplane = CPLANE{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    vp->gridspacing = 1.0;
    vp->snapsize = 1.0;
    vp->gridlines = 70;
    vp->thickfreq = 5;
    vp->showgrid = vp->showaxes = vp->showicon = 1;
    vp->projection = 1;
    vp->viewplanesize = 16.0;
    vp->clipdist = 1e-5;
}

VIEWPORT* CreateViewport()
{
    auto* vp = (VIEWPORT*)calloc(1, sizeof(VIEWPORT));
    if (!vp) return nullptr;
    vp->undoviews = (VIEWREC*)calloc(kViewStackSize, sizeof(VIEWREC));
    vp->redoviews = (VIEWREC*)calloc(kViewStackSize, sizeof(VIEWREC));
    vp->viewstacksize = kViewStackSize;
    if (!vp->undoviews || !vp->redoviews) {
        free(vp->undoviews);
        free(vp->redoviews);
        free(vp);
        return nullptr;
    }
    vp->hwnd = CreateWindow(ViewportClassName(), "Viewport", kViewportStyle, 0, 0, 0, 0,
                            ViewportFrameWindow, nullptr, AppInstance, nullptr);
    if (!vp->hwnd) {
        free(vp->undoviews);
        free(vp->redoviews);
        free(vp);
        return nullptr;
    }
    vp->hdc = GetDC(vp->hwnd);
    vp->memdc = CreateCompatibleDC(vp->hdc);
    if (ShadePalette) {
        SelectPalette(vp->hdc, ShadePalette, FALSE);
        SelectPalette(vp->memdc, ShadePalette, FALSE);
    }
    SelectObject(vp->hdc, GetStockObject(WHITE_BRUSH));
    SelectObject(vp->memdc, GetStockObject(WHITE_BRUSH));
    SetBkMode(vp->memdc, TRANSPARENT);
    SetDefaultView(vp);
    BuildGrid(vp);
    SetWindowLongPtr(vp->hwnd, 0, (LONG_PTR)vp);
    vp->next = FirstViewport;
    if (FirstViewport) FirstViewport->prev = vp;
    FirstViewport = vp;
    return vp;
}

void DestroyViewport(VIEWPORT* vp)
{
    if (!vp) return;
    if (ActiveViewport == vp) ActiveViewport = nullptr;
    if (MaximizedViewport == vp) {
        MaximizedViewport = nullptr;
        RemoveRestoreItem();
    }
    if (vp->prev)
        vp->prev->next = vp->next;
    else if (FirstViewport == vp)
        FirstViewport = vp->next;
    if (vp->next) vp->next->prev = vp->prev;
    vp->prev = vp->next = nullptr;
    if (ObjectClasses)
        for (HEADER* h = FirstHeader; h; h = h->next)
            if (ClassOf(h)->FreeDlist) ClassOf(h)->FreeDlist(h, vp);
    ForgetDlistViewStamp(vp);
    FreeBackBuffer(vp);
    FreeGrid(vp);
    free(vp->tracebitmap);
    free(vp->tracerows);
    free(vp->undoviews);
    free(vp->redoviews);
    HGDIOBJ stock_palette = GetStockObject(DEFAULT_PALETTE);
    if (vp->memdc) {
        SelectObject(vp->memdc, GetStockObject(WHITE_BRUSH));
        SelectPalette(vp->memdc, (HPALETTE)stock_palette, FALSE);
        DeleteDC(vp->memdc);
    }
    if (vp->hwnd && IsWindow(vp->hwnd)) SetWindowLongPtr(vp->hwnd, 0, 0);
    if (vp->hdc) {
        SelectPalette(vp->hdc, (HPALETTE)stock_palette, FALSE);
        ReleaseDC(vp->hwnd, vp->hdc);
    }
    free(vp);
}

void DestroyAllViewports()
{
    while (FirstViewport) {
        VIEWPORT* head = FirstViewport;
        DestroyWindow(head->hwnd);
        // A window already gone cannot deliver its destroy message.
        if (FirstViewport == head) DestroyViewport(head);
    }
}

int CountViewports()
{
    int n = 0;
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) ++n;
    return n;
}

VIEWPORT* LastViewport()
{
    VIEWPORT* vp = FirstViewport;
    while (vp && vp->next) vp = vp->next;
    return vp;
}

int IsViewportWindow(HWND hwnd)
{
    if (!hwnd || !IsWindow(hwnd) || GetParent(hwnd) != ViewportFrameWindow) return 0;
    char name[64];
    GetClassName(hwnd, name, sizeof name);
    return strcmp(name, ViewportClassName()) == 0;
}

int CursorInViewport()
{
    POINT p;
    GetCursorPos(&p);
    return IsViewportWindow(WindowFromPoint(p));
}

void InvalidateAllViewports()
{
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) InvalidateRect(vp->hwnd, nullptr, FALSE);
}

void SetActiveViewport(VIEWPORT* vp)
{
    if (!vp || vp == ActiveViewport) return;
    VIEWPORT* old = ActiveViewport;
    ActiveViewport = vp;
    if (old && old->hwnd) DefWindowProc(old->hwnd, WM_NCACTIVATE, 0, 0);
    DefWindowProc(vp->hwnd, WM_NCACTIVATE, 1, 0);
}

int SetViewportCloseLock(int lock)
{
    int previous = ViewportCloseLock;
    ViewportCloseLock = lock;
    return previous;
}

// --- layouts ---------------------------------------------------------------------------------------

static bool FrameSize(int* w, int* h)
{
    RECT r;
    if (!ViewportFrameWindow || !GetClientRect(ViewportFrameWindow, &r)) return false;
    *w = r.right - r.left;
    *h = r.bottom - r.top;
    return true;
}

void PlaceViewportWindow(VIEWPORT* vp)
{
    if (IsIconic(vp->hwnd) || vp->disabled) return;
    int W, H;
    if (!FrameSize(&W, &H)) return;
    if (vp == MaximizedViewport) {
        MoveWindow(vp->hwnd, -1, 0, W + 2, H, TRUE);
        return;
    }
    int x0 = RoundToInt(vp->frame[0] * W) - 1, y0 = RoundToInt(vp->frame[1] * H) - 1;
    int x1 = RoundToInt(vp->frame[2] * W), y1 = RoundToInt(vp->frame[3] * H);
    vp->placed = 1;
    MoveWindow(vp->hwnd, x0, y0, x1 - x0, y1 - y0, TRUE);
}

void ArrangeViewports()
{
    if (MaximizedViewport) {
        PlaceViewportWindow(MaximizedViewport);
        return;
    }
    int W, H;
    if (!FrameSize(&W, &H)) return;
    HANDLE batch = BeginDeferWindowPos(CountViewports());
    for (VIEWPORT* vp = FirstViewport; vp && batch; vp = vp->next) {
        if (vp->disabled || IsIconic(vp->hwnd)) continue;
        int x0 = RoundToInt(vp->frame[0] * W) - 1, y0 = RoundToInt(vp->frame[1] * H) - 1;
        int x1 = RoundToInt(vp->frame[2] * W) + 1, y1 = RoundToInt(vp->frame[3] * H) + 1;
        vp->placed = 1;
        batch = DeferWindowPos(batch, vp->hwnd, nullptr, x0, y0, x1 - x0, y1 - y0,
                               SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (batch) EndDeferWindowPos(batch);
    ArrangeIconicWindows(ViewportFrameWindow);
}

// One viewport of a layout: made, framed, titled and viewed; NULL when it
// could not be made.
static VIEWPORT* LayoutViewport(const char* title, double l, double t, double r, double b)
{
    VIEWPORT* vp = CreateViewport();
    if (!vp) return nullptr;
    vp->frame[0] = l, vp->frame[1] = t, vp->frame[2] = r, vp->frame[3] = b;
    SetWindowText(vp->hwnd, title);
    return vp;
}

void ShowLaidOut(VIEWPORT* vp)
{
    if (!vp) return;
    PlaceViewportWindow(vp);
    ShowWindow(vp->hwnd, SW_SHOW);
    BringWindowToTop(vp->hwnd);
}

static void SetPerspective(VIEWPORT* vp)
{
    vp->projection = 2;
    vp->Angle2 = M_PI / 3;
    vp->Angle3 = M_PI / 6;
    vp->viewplanesize = 0.12;
}

static void SetFront(VIEWPORT* vp)
{
    vp->cplane = CPLANE{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    vp->Angle2 = M_PI / 2;
    BuildGrid(vp);
}

static void SetRight(VIEWPORT* vp)
{
    vp->cplane = CPLANE{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    vp->Angle2 = M_PI / 2;
    vp->Angle3 = M_PI / 2;
    BuildGrid(vp);
}

// One viewport of a layout: its title, frame fractions and view (none for
// the top view every viewport starts with).
struct LAIDOUTVIEW {
    const char* title;
    double l, t, r, b;
    void (*set)(VIEWPORT* vp);
};

// Replaces the viewports with a layout's, made, placed and shown in order;
// the perspective view becomes the active one.
static void MakeLayout(const LAIDOUTVIEW* views, int count)
{
    DestroyAllViewports();
    VIEWPORT* perspective = nullptr;
    for (int i = 0; i < count; ++i) {
        const LAIDOUTVIEW& v = views[i];
        VIEWPORT* vp = LayoutViewport(v.title, v.l, v.t, v.r, v.b);
        if (vp && v.set) v.set(vp);
        if (v.set == SetPerspective) perspective = vp;
        ShowLaidOut(vp);
    }
    SetActiveViewport(perspective);
}

void CreateDefaultViewports()
{
    static const LAIDOUTVIEW kThree[] = {
        {"Top", 0, 0, 0.5, 1.0, nullptr},
        {"Perspective", 0.5, 0, 1.0, 0.5, SetPerspective},
        {"Front", 0.5, 0.5, 1.0, 1.0, SetFront},
    };
    MakeLayout(kThree, 3);
}

void Create4Viewports()
{
    static const LAIDOUTVIEW kFour[] = {
        {"Top", 0, 0, 0.5, 0.5, nullptr},
        {"Front", 0, 0.5, 0.5, 1.0, SetFront},
        {"Right", 0.5, 0.5, 1.0, 1.0, SetRight},
        {"Perspective", 0.5, 0, 1.0, 0.5, SetPerspective},
    };
    MakeLayout(kFour, 4);
}

static void SetStyle(VIEWPORT* vp, DWORD style)
{
    SetWindowLong(vp->hwnd, GWL_STYLE, (LONG_PTR)style);
    SetWindowPos(vp->hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

static void Shrink(VIEWPORT* vp)
{
    SetWindowPos(vp->hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The main menu's restore item comes and goes with the maximised viewport.
static void RemoveRestoreItem()
{
    HMENU menu = MainWindow ? GetMenu(MainWindow) : nullptr;
    if (menu && DeleteMenu(menu, kRestoreItem, MF_BYCOMMAND)) DrawMenuBar(MainWindow);
}

static void AddRestoreItem()
{
    HMENU menu = MainWindow ? GetMenu(MainWindow) : nullptr;
    if (!menu) return;
    AppendMenu(menu, MF_BITMAP | MF_HELP, kRestoreItem, (LPCSTR)RestoreBitmap);
    DrawMenuBar(MainWindow);
}

void MaximizeViewport(VIEWPORT* vp)
{
    if (!vp) return;
    if (MaximizedViewport) {
        VIEWPORT* old = MaximizedViewport;
        MaximizedViewport = nullptr;
        SetStyle(old, kViewportStyle);
        old->disabled = 1;
        RemoveRestoreItem();
    }
    for (VIEWPORT* v = FirstViewport; v; v = v->next) {
        ShowWindow(v->hwnd, SW_HIDE);
        v->disabled = 1;
        Shrink(v);
    }
    vp->disabled = 0;
    MaximizedViewport = vp;
    SetStyle(vp, kMaximizedStyle);
    ShowWindow(vp->hwnd, SW_SHOW);
    PlaceViewportWindow(vp);
    AddRestoreItem();
}

void RestoreViewports()
{
    RemoveRestoreItem();
    VIEWPORT* m = MaximizedViewport;
    if (!m) {
        ConsolePrintf("Error - couldn't find the maximized viewport to restore\n");
        return;
    }
    m->disabled = 1;
    Shrink(m);
    SetStyle(m, kViewportStyle | WS_VISIBLE);
    MaximizedViewport = nullptr;
    for (VIEWPORT* v = FirstViewport; v; v = v->next) {
        v->disabled = 0;
        ShowWindow(v->hwnd, SW_SHOW);
    }
    ArrangeViewports();
}

void CenterWindow(HWND hwnd)
{
    if (!hwnd || !IsWindow(hwnd)) return;
    RECT r;
    GetWindowRect(hwnd, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// --- painting and regeneration -----------------------------------------------------------------------

void PaintViewport(VIEWPORT* vp)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(vp->hwnd, &ps);
    RECT client;
    GetClientRect(vp->hwnd, &client);
    const RECT& r = ps.rcPaint;
    if (!vp->bitmap) {
        ConsolePrintf("Error - bitmap is NULL\n");
    } else if (client.right == vp->Width && client.bottom == vp->Height && r.right > r.left &&
               r.bottom > r.top) {
        if (ShadePalette) {
            SelectPalette(hdc, ShadePalette, FALSE);
            RealizePalette(hdc);
        }
        BitBlt(hdc, r.left, r.top, r.right - r.left, r.bottom - r.top, vp->memdc, r.left, r.top,
               SRCCOPY);
    }
    EndPaint(vp->hwnd, &ps);
}

uint32_t ElapsedMilliseconds()
{
    using namespace std::chrono;
    return (uint32_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {

// The object list of a regeneration: the headers in document order and the
// class of each.
struct REGENORDER {
    std::vector<HEADER*> headers;
    std::vector<int16_t> classes;
};

// Regenerations begun: one that finds the count moved since its own start
// knows another ran inside it (from a message its polls dispatched).
unsigned g_regens = 0;
size_t g_threads_from = 4096;
bool g_wait_for_workers = false;
size_t g_flattened_ahead = 0;

// The objects of a walk go to the workers in chunks of this many, a poll's
// worth.
constexpr size_t kChunkObjects = kObjectsPerPoll;

// A chunk's state: free; a worker's, being flattened; flattened by it; or
// taken by the regeneration's own thread, which then flattens its objects
// itself as if there were no workers (a worker still at it is not waited
// for, and what it makes is not used).
enum : int { kChunkFree, kChunkTaken, kChunkMade, kChunkMine };

// One chunk: its state, its objects' chords and, per object, the end of its
// records.  On cache lines of its own: the workers write to their chunks all
// the time, and lines shared with another's would go to and fro between
// the processors.
struct alignas(64) CHUNK {
    std::atomic<int> state{kChunkFree};
    KVFLATTENED flat;
    std::vector<size_t> ends;
};

// What the workers share with the regenerations: the walk's objects, a
// copy of each view to flatten for (one, or every viewport's when all are
// regenerated), the chunks (those of the first view, then the second's and
// so on), the next chunk to take and whether to stop.
struct AHEADJOB {
    HEADER* const* headers;
    const int16_t* classes;
    size_t count;
    int kv;
    std::vector<SCREENVIEW> views;
    size_t per_view;  // chunks of one view
    std::vector<std::unique_ptr<CHUNK>>* chunks;
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
};

// The job of the regeneration that runs the workers, if one does.
AHEADJOB* g_running_job = nullptr;

// A worker takes free chunks in order until none is left or it is told to
// stop.  It reads only what no regeneration changes (the display trees and
// their spans) and writes only the chunks it took.
void FlattenChunks(int, void* data)
{
    AHEADJOB& job = *static_cast<AHEADJOB*>(data);
    const size_t chunks = job.per_view * job.views.size();
    while (!job.stop.load(std::memory_order_relaxed)) {
        const size_t c = job.next.fetch_add(1, std::memory_order_relaxed);
        if (c >= chunks) return;
        const SCREENVIEW& view = job.views[c / job.per_view];
        CHUNK& chunk = *(*job.chunks)[c];
        int free = kChunkFree;
        if (!chunk.state.compare_exchange_strong(free, kChunkTaken, std::memory_order_acquire))
            continue;
        chunk.flat.chords.clear();
        chunk.flat.nodes.clear();
        chunk.ends.clear();
        const size_t from = c % job.per_view * kChunkObjects;
        const size_t end = std::min(job.count, from + kChunkObjects);
        for (size_t k = from; k < end; ++k) {
            // What the objects a little further on will read first, asked
            // for now, as the drawing does: their chains of reads overlap.
            ReadKvSpansAhead(job.headers, job.classes, job.count, k, job.kv);
            if (job.classes[k] == job.kv) FlattenKvAhead(job.headers[k], view, &chunk.flat);
            chunk.ends.push_back(chunk.flat.nodes.size());
        }
        chunk.state.store(kChunkMade, std::memory_order_release);
    }
}

// The object list of the outermost regeneration, kept while the list
// stays the same, and how deep regenerations are nested now.
REGENORDER g_kept;
uint32_t g_kept_changes = 0;
int g_depth = 0;

// The object list in order with each object's class, kept while the list
// stays the same: a walk of its links would wait on memory object by
// object, where the arrays let what each object will read be asked for
// ahead of use, and the second pass need not read the headers again.  A
// regeneration started from within one (by a message its polls dispatch)
// takes an order of its own.
REGENORDER& OrderToWalk(REGENORDER* own)
{
    REGENORDER& order = g_depth == 0 ? g_kept : *own;
    if (&order == own || g_kept_changes != ObjectListChanges || order.headers.empty() ||
        order.headers.front() != FirstHeader) {
        order.headers.clear();
        order.classes.clear();
        for (HEADER* h = FirstHeader; h; h = h->next) {
            order.headers.push_back(h);
            order.classes.push_back(h->class_index);
        }
        if (&order == &g_kept) g_kept_changes = ObjectListChanges;
    }
    return order;
}

std::vector<std::unique_ptr<CHUNK>> g_chunks;
AHEADJOB g_job;

// When every viewport is regenerated, the workers flatten for all of them
// in one round, the next viewports' chunks while this thread draws the
// current one.  The plan: the viewports in the round's order, the object
// list it was made for and the viewport whose regeneration RegenAllViewports
// calls now.  Each regeneration of the round checks that its view and the
// list are still those the chunks are made for; any other regeneration
// (one run inside another, or called from the callback) ends the round.
struct AHEADPLAN {
    bool live = false;
    std::vector<VIEWPORT*> vps;
    uint32_t changes = 0;
    const VIEWPORT* calling = nullptr;
};
AHEADPLAN g_plan;

bool SameView(const SCREENVIEW& a, const SCREENVIEW& b)
{
    return std::memcmp(a.proj, b.proj, sizeof a.proj) == 0 &&
           std::memcmp(a.clip, b.clip, sizeof a.clip) == 0 && a.perspective == b.perspective;
}

// The view the viewport's regeneration will flatten for, as far as it can
// be told without changing the viewport: false when its size changes (its
// regeneration then makes a new back buffer first).
bool ViewToCome(const VIEWPORT* vp, SCREENVIEW* view)
{
    RECT rc;
    if (vp->disabled || !GetClientRect(vp->hwnd, &rc)) return false;
    if (rc.right - rc.left != vp->Width || rc.bottom - rc.top != vp->Height || vp->Width <= 0 ||
        vp->Height <= 0)
        return false;
    VIEWPORT copy = *vp;
    if (!SetupViewportProjection(&copy)) return false;
    BuildViewportProjections(&copy);
    TakeScreenView(&copy, view);
    return true;
}

// The chunks of `views` views, free.
void FreeChunks(size_t views)
{
    g_job.per_view = (g_job.count + kChunkObjects - 1) / kChunkObjects;
    const size_t need = g_job.per_view * views;
    while (g_chunks.size() < need) g_chunks.push_back(std::make_unique<CHUNK>());
    for (size_t c = 0; c < need; ++c) g_chunks[c]->state.store(kChunkFree);
    g_job.chunks = &g_chunks;
    g_job.next.store(0);
    g_job.stop.store(false);
}

// Stops the workers' round, if one runs, and ends the plan.
void StopAhead()
{
    if (g_running_job) g_running_job->stop.store(true);
    FinishWork();
    g_running_job = nullptr;
    g_plan.live = false;
}

// A round for every viewport, when the model is large enough for the
// workers and more than one viewport will be regenerated.
void PlanAhead()
{
    g_plan.live = false;
    if (g_depth != 0 || g_running_job || !ObjectClasses) return;
    const int kv = KvObjectClassIndex();
    if (kv < 0) return;
    g_plan.vps.clear();
    g_job.views.clear();
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
        SCREENVIEW view;
        if (vp->disabled) continue;
        if (!ViewToCome(vp, &view)) return;
        g_plan.vps.push_back(vp);
        g_job.views.push_back(view);
    }
    if (g_plan.vps.size() < 2) return;
    REGENORDER& order = OrderToWalk(nullptr);
    if (order.headers.size() < g_threads_from || ReadyWorkers() <= 0) return;
    g_job.headers = order.headers.data();
    g_job.classes = order.classes.data();
    g_job.count = order.headers.size();
    g_job.kv = kv;
    FreeChunks(g_plan.vps.size());
    if (!StartWork(FlattenChunks, &g_job)) return;
    g_running_job = &g_job;
    g_plan.changes = ObjectListChanges;
    g_plan.live = true;
}

// The place in the live plan of the viewport whose regeneration begins, or
// -1 when it is not the one RegenAllViewports calls now (or that one is
// not in the plan: it was disabled).
int PlannedView(const VIEWPORT* vp)
{
    if (!g_plan.live || g_depth != 0 || !vp || vp != g_plan.calling) return -1;
    g_plan.calling = nullptr;
    for (size_t i = 0; i < g_plan.vps.size(); ++i)
        if (g_plan.vps[i] == vp) return (int)i;
    return -1;
}

}  // namespace

size_t SetRegenWorkersAwaited(bool wait)
{
    g_wait_for_workers = wait;
    return g_flattened_ahead;
}

size_t SetRegenThreadsFrom(size_t objects)
{
    const size_t before = g_threads_from;
    g_threads_from = objects;
    return before;
}

int RegenViewport(VIEWPORT* vp)
{
    // One begun inside another stops the outer one's workers: nothing they
    // read changes while they run.  So does any other but the next of a
    // round planned for every viewport (a disabled one does nothing).
    int planned = PlannedView(vp);
    if (planned < 0 && !(vp && vp->disabled)) StopAhead();
    const unsigned regen = ++g_regens;
    if (!vp || vp->disabled || !SetupViewportProjection(vp) || vp->Width == 0 || vp->Height == 0)
        return 0;
    SetRasterTarget(vp);
    BuildViewportProjections(vp);
    FillViewportBuffer(vp, (uint8_t)BackgroundIndex);
    // A shaded picture has neither grid nor axes nor tracing underlay.
    if (QuickShadeMode) return QRenderViewport(vp);
    vp->shaded = 0;
    DrawTraceBitmap(vp, nullptr);
    ProjectGrid(vp);
    DrawGrid(vp);

    // Polls and the clock are asked every kObjectsPerPoll objects: between
    // two small objects either costs more than drawing one.  The partial
    // picture is shown once a second of real time (the headless clock moves
    // with the polls themselves).
    INTERRUPTFN test = RedrawInterruption == 1 ? nullptr : ViewportInterrupt;
    uint32_t due = ElapsedMilliseconds() + 1000;
    auto stopped = [&](unsigned n) {
        if (n % kObjectsPerPoll != 0) return false;
        if (test && test()) return true;
        if ((int32_t)(ElapsedMilliseconds() - due) > 0) {
            FlushViewport(vp);
            due = ElapsedMilliseconds() + 1000;
        }
        return false;
    };
    bool complete = true;
    if (ObjectClasses) {
        // A planned round's chunks are taken while the view and the object
        // list are those they were made for; else the round ends (before
        // the list the workers read is made again) and this viewport has a
        // round of its own.
        if (planned >= 0) {
            SCREENVIEW now;
            TakeScreenView(vp, &now);
            if (g_job.stop.load() || g_plan.changes != ObjectListChanges ||
                g_kept_changes != ObjectListChanges || g_kept.headers.empty() ||
                g_kept.headers.front() != FirstHeader ||
                !SameView(now, g_job.views[(size_t)planned]))
                StopAhead(), planned = -1;
        }
        REGENORDER own;
        REGENORDER& order = OrderToWalk(&own);
        ++g_depth;
        const std::vector<HEADER*>& headers = order.headers;
        const std::vector<int16_t>& classes = order.classes;
        const size_t count = headers.size();
        // The reads of the kernel objects ahead are asked for link by link
        // (see ReadKvDrawAhead), so that the misses of several objects
        // overlap instead of stalling the drawing one by one.
        const int kv = KvObjectClassIndex();
        const bool kv_direct = kv >= 0 && KvDrawSlotsStandard(&ObjectClasses[kv]);
        const uint32_t stamp = DlistViewStamp(vp);
        const VIEWPORT* outer_vp = nullptr;
        uint32_t outer_stamp = 0;
        SetKvRegenWalk(vp, stamp, &outer_vp, &outer_stamp);
        auto ahead = [&](size_t n) {
            ReadKvDrawAhead(headers.data(), classes.data(), count, n, kv);
        };
        // In a large model the kernel objects' chords are made by the
        // workers ahead of the drawing: they take chunks of the walk in
        // order, and this thread, coming to a chunk, takes what they made
        // of it or, when they have not made it yet, does it itself.  A
        // regeneration run inside this one (it stops the workers first) may
        // have changed what the chunks were made from: the rest is then
        // done here.  So is all that follows a chunk in which nothing the
        // workers made was needed (the view unchanged, the lines kept).  In
        // a round planned for every viewport the chunks of this one may be
        // made already.
        g_flattened_ahead = 0;
        bool threaded = g_depth == 1 && count >= g_threads_from && kv >= 0;
        if (planned >= 0 && (!threaded || g_job.headers != headers.data() || g_job.count != count))
            StopAhead(), planned = -1;
        const size_t base = planned >= 0 ? (size_t)planned * g_job.per_view : 0;
        if (planned < 0 && threaded && ReadyWorkers() > 0) {
            g_job.headers = headers.data();
            g_job.classes = classes.data();
            g_job.count = count;
            g_job.kv = kv;
            g_job.views.assign(1, SCREENVIEW{});
            TakeScreenView(vp, &g_job.views[0]);
            FreeChunks(1);
            threaded = StartWork(FlattenChunks, &g_job) != 0;
            if (threaded) g_running_job = &g_job;
        } else if (planned < 0) {
            threaded = false;
        }
        const bool last = planned < 0 || (size_t)planned + 1 == g_plan.vps.size();
        auto stop_workers = [&] {
            StopAhead();
            threaded = false;
        };
        CHUNK* made = nullptr;  // the workers' chunk of object n, if taken
        size_t used = 0;        // its records used so far
        // Each object's list is emptied just before it is made again; those
        // an interruption leaves unreached are emptied after the pass.
        size_t n = 0;
        for (; n < count; ++n) {
            if (stopped((unsigned)n)) {
                complete = false;
                break;
            }
            if (threaded && g_regens != regen) stop_workers(), made = nullptr;
            if (threaded && n % kChunkObjects == 0) {
                if (made && used == 0 && !made->flat.nodes.empty() && !g_wait_for_workers)
                    stop_workers();
                made = nullptr;
                used = 0;
            }
            if (threaded && n % kChunkObjects == 0) {
                CHUNK& chunk = *g_chunks[base + n / kChunkObjects];
                if (g_wait_for_workers)
                    while (chunk.state.load(std::memory_order_acquire) != kChunkMade)
                        std::this_thread::yield();
                int state = kChunkFree;
                if (!chunk.state.compare_exchange_strong(state, kChunkMine,
                                                         std::memory_order_acq_rel,
                                                         std::memory_order_acquire) &&
                    state == kChunkMade)
                    made = &chunk;
            }
            ahead(n);
            HEADER* h = headers[n];
            if (kv_direct && classes[n] == kv) {
                // The kernel objects' own slots, called as one.
                int took = 0;
                const size_t i = n % kChunkObjects, first = made && i ? made->ends[i - 1] : 0;
                const int drawn =
                    made ? RegenDrawKv(h, vp, test, &made->flat, first, made->ends[i] - first,
                                       &took)
                         : RegenDrawKv(h, vp, test, nullptr, 0, 0, nullptr);
                used += (size_t)took;
                g_flattened_ahead += took > 0;
                if (!drawn) {
                    complete = false;
                    ++n;
                    break;
                }
                continue;
            }
            OBJCLASS* c = &ObjectClasses[classes[n]];
            if (c->ClearDlist) c->ClearDlist(h, vp);
            if (classes[n] == PointClassIndex) continue;
            if (made && classes[n] == kv) {
                const size_t i = n % kChunkObjects, first = i ? made->ends[i - 1] : 0;
                int took = 0;
                RegenKvDlistAhead(h, vp, made->flat, first, made->ends[i] - first, &took);
                used += (size_t)took;
                g_flattened_ahead += took > 0;
            } else if (c->RegenDlist) {
                c->RegenDlist(h, vp);
            }
            if (c->DrawNormal && !c->DrawNormal(h, vp, test)) {
                complete = false;
                ++n;
                break;
            }
        }
        // The workers may still read the objects ahead; in a planned round
        // they go on with the next viewports'.
        if (threaded && last) stop_workers();
        for (; n < count; ++n) {
            OBJCLASS* c = &ObjectClasses[classes[n]];
            if (c->ClearDlist) c->ClearDlist(headers[n], vp);
        }
        // While no node is highlighted the kernel objects draw nothing here;
        // whether one is is asked again after anything that may dispatch.
        bool lit = !kv_direct || AnyNodeHighlighted();
        for (n = 0; complete && n < count; ++n) {
            if (stopped((unsigned)n)) {
                complete = false;
                break;
            }
            if (n % kObjectsPerPoll == 0 && kv_direct) lit = AnyNodeHighlighted();
            if (!lit && classes[n] == kv) continue;
            OBJCLASS* c = &ObjectClasses[classes[n]];
            if (c->DrawHighlighted && !c->DrawHighlighted(headers[n], vp, test)) complete = false;
            if (kv_direct) lit = AnyNodeHighlighted();
        }
        SetKvRegenWalk(outer_vp, outer_stamp, nullptr, nullptr);
        --g_depth;
    }
    DrawTraceOutline(vp);
    if (g_regen_callback) g_regen_callback(vp, g_regen_data);
    FlushViewport(vp);
    return complete ? 1 : 0;
}

void RegenAllViewports()
{
    // Shading takes no chords: no workers to flatten ahead for it.
    if (!QuickShadeMode) PlanAhead();
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
        g_plan.calling = vp;
        RegenViewport(vp);
    }
    g_plan.calling = nullptr;
    if (g_plan.live) StopAhead();
}

void SetRegenCallback(REGENCALLBACK fn, void* data)
{
    g_regen_callback = fn;
    g_regen_data = data;
}

void ClearRegenCallback()
{
    SetRegenCallback(nullptr, nullptr);
}

int SetQuickShade(int on)
{
    int previous = QuickShadeMode;
    QuickShadeMode = on;
    return previous;
}

// --- the window procedure ----------------------------------------------------------------------------

static void MinMaxInfo(MINMAXINFO* mm)
{
    int W = 0, H = 0;
    FrameSize(&W, &H);
    mm->ptMaxSize = POINT{W, H};
    mm->ptMaxPosition = POINT{0, 0};
    mm->ptMinTrackSize =
        POINT{2 * GetSystemMetrics(SM_CXSIZE) + 2 * GetSystemMetrics(SM_CXFRAME) + 40,
              2 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) + 40};
}

// A sum of 2 % steps with its rounding noise removed (so 1.0 stays exact);
// any other fraction as it is.
static double KeepStep(double f)
{
    double s = SnapToStep(0.02, f);
    return fabs(f - s) < 1e-9 ? s : f;
}

// Requested positions snap to 2 % steps of the frame; windows the program
// places keep their stored fractions.
static void SnapPosition(VIEWPORT* vp, WINDOWPOS* wp)
{
    int placed = vp->placed;
    vp->placed = 0;
    if (IsZoomed(vp->hwnd) || IsIconic(vp->hwnd) || IsIconic(ViewportFrameWindow) ||
        IsIconic(MainWindow) || vp->disabled || vp == MaximizedViewport)
        return;
    bool moves = !(wp->flags & SWP_NOMOVE), sizes = !(wp->flags & SWP_NOSIZE);
    if (!moves && !sizes) return;
    int W, H;
    if (!FrameSize(&W, &H) || W < 2 || H < 2) return;
    double fl = SnapToStep(0.02, (double)wp->x / W), ft = SnapToStep(0.02, (double)wp->y / H);
    double fr = SnapToStep(0.02, (double)(wp->x + wp->cx) / W),
           fb = SnapToStep(0.02, (double)(wp->y + wp->cy) / H);
    int L = RoundToInt(W * fl), T = RoundToInt(H * ft), R = RoundToInt(W * fr),
        B = RoundToInt(H * fb);
    if (L < 0) L = 0, fl = 0;
    if (T < 0) T = 0, ft = 0;
    int w0 = 2 * GetSystemMetrics(SM_CXSIZE) + 2 * GetSystemMetrics(SM_CXFRAME) + 50;
    int h0 = 2 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) + 50;
    bool room = w0 < W && h0 < H;
    if (moves && !sizes && room && !placed) {
        // A move keeps the size: the far edges follow, and the window is
        // sized to the fractions it will be saved with.
        fr = KeepStep(fl + vp->frame[2] - vp->frame[0]);
        fb = KeepStep(ft + vp->frame[3] - vp->frame[1]);
        R = RoundToInt(W * fr), B = RoundToInt(H * fb);
        sizes = true;
        wp->flags &= ~SWP_NOSIZE;
    }
    if (moves && room) {
        if (!placed) vp->frame[0] = fl, vp->frame[1] = ft;
        wp->x = L - 1;
        wp->y = T - 1;
    }
    if (sizes && room) {
        if (!placed) vp->frame[2] = fr, vp->frame[3] = fb;
        wp->cx = R - L + 1 + (fr == 1.0 ? 1 : 0);
        wp->cy = B - T + 1;
    }
    if (ConsoleOnTop && wp->y == -1) {
        wp->y = 0;
        wp->cy -= 1;
    }
}

void ShowPixelCoordinates(VIEWPORT* vp, int x, int y)
{
    const double xy[2] = {(double)x, (double)y};
    double p[3];
    if (ScreenPointToCplane(p, xy, vp) != 0) return;
    if (GetKeyState(VK_CONTROL) < 0) CplanePointSnap(vp, p, 1, 1, 1);
    ShowCoordinates(p);
    ClearStatusValue();
}

static void MouseMoveInViewport(VIEWPORT* vp, LPARAM lparam)
{
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    ShowPixelCoordinates(vp, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
}

LRESULT ViewportMessage(VIEWPORT* vp, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_SIZE:
        if (!(MainWindow && IsIconic(MainWindow)) && !IsIconic(hwnd) && !vp->disabled)
            RegenViewport(vp);
        return 0;
    case WM_DESTROY: DestroyViewport(vp); return 0;
    case WM_GETMINMAXINFO: MinMaxInfo((MINMAXINFO*)lparam); return 0;
    case WM_MOUSEACTIVATE:
        if (vp != ActiveViewport) SetActiveViewport(vp);
        return MA_ACTIVATE;
    case WM_WINDOWPOSCHANGING: SnapPosition(vp, (WINDOWPOS*)lparam); return 0;
    case WM_SYSCOMMAND:
        switch (wparam & 0xFFF0) {
        case SC_MAXIMIZE: MaximizeViewport(vp); return 0;
        case SC_RESTORE: {
            ShowWindow(hwnd, SW_HIDE);
            LRESULT r = DefWindowProc(hwnd, msg, wparam, lparam);
            PlaceViewportWindow(vp);
            ShowWindow(hwnd, SW_SHOW);
            return r;
        }
        default: return DefWindowProc(hwnd, msg, wparam, lparam);
        }
    case WM_MOUSEMOVE: MouseMoveInViewport(vp, lparam); return 0;
    case WM_PAINT:
        if (vp->disabled)
            ValidateRect(hwnd, nullptr);
        else
            PaintViewport(vp);
        return 0;
    case WM_CLOSE:
        if (ViewportCloseLock) return 0;
        if (CountViewports() <= 1) {
            ConsolePrintf("Can't close the last viewport.\n");
            return 0;
        }
        {
            // Closing the maximised viewport leaves the maximised state: the
            // others, hidden and disabled behind it, come back.
            bool was_maximized = vp == MaximizedViewport;
            DestroyWindow(hwnd);
            if (was_maximized) {
                for (VIEWPORT* v = FirstViewport; v; v = v->next) {
                    v->disabled = 0;
                    ShowWindow(v->hwnd, SW_SHOW);
                }
                ArrangeViewports();
            }
        }
        SetActiveViewport(FirstViewport);
        return 0;
    case WM_SETCURSOR:
        if (LOWORD(lparam) == HTCLIENT) return TRUE;
        break;
    default: break;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

LRESULT CALLBACK ViewportWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    VIEWPORT* vp = FromWindow(hwnd);
    if (!vp) return DefWindowProc(hwnd, msg, wparam, lparam);
    switch (msg) {
    case WM_LBUTTONDOWN:
        // At the command prompt a click selects; Shift keeps the selection.
        if (CommandDepth == 0) {
            double at[2] = {(double)GET_X_LPARAM(lparam), (double)GET_Y_LPARAM(lparam)};
            ClickSelect(vp, at, (wparam & MK_SHIFT) != 0, 0);
        }
        return 0;
    case WM_RBUTTONDOWN:
        RightDragView(vp, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        return 0;
    default: return ViewportMessage(vp, hwnd, msg, wparam, lparam);
    }
}
