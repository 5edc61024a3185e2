// render.cpp - the render driver: view and buffers, the band loop on the
// worker pool, the copy into the picture, the release on every way out.
#include "render/render.h"

#include "core/console.h"
#include "core/interrupt.h"
#include "core/settings.h"
#include "core/workers.h"
#include "document/kvobject.h"
#include "document/object.h"
#include "render/dibwindow.h"
#include "render/dither.h"
#include "render/palette.h"
#include "render/renderbuf.h"
#include "render/renderitems.h"
#include "render/renderlights.h"
#include "render/renderlines.h"
#include "render/renderscan.h"
#include "render/renderstate.h"
#include "render/rendertex.h"
#include "render/transparency.h"
#include "view/projection.h"
#include "view/viewport.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

int (*RenderEscapePoll)() = EscapePressed;
HWND LastRenderWindow = nullptr;

namespace {

constexpr int kMaxRenderSize = 8192;

// One band record with the scratch arrays it projects into.
struct SLOTRender {
    RENDERBAND band;
    int busy;
    int made;  // the record is allocated (a worker makes its own on first use)
    // With workers and a supersampled picture, the worker box-filters its
    // band here, so that the interface thread only copies rows.
    DIB* reduced;
};

// Everything one render holds, so that every way out frees the same.
struct RUNRender {
    RENDERITEM* items;
    int count;
    LIST lights;
    DIB* output;
    DIB* copy;  // the 8-bit display copy
    uint8_t** output_rows;
    uint8_t** copy_rows;
    HWND window;  // once set, the window owns output and copy
    SLOTRender* slots;
    int slot_count;
    int32_t (*spans)[2];
    int band_count;
    uint8_t* state;  // per band: 0 waiting, 1 drawn, 2 failed
    int* slot_of;
    uint64_t* fragments;  // per band
    int next;             // the next band a worker takes
    int stop;
    bool side_by_side;  // the workers draw the bands
    int curves, edges, kvedges;  // the switches as the render began
    int f;                       // the supersampling factor
    int width;                   // of the picture
    int band_width, band_rows;   // of a band record
    int dirty_low, dirty_high;   // picture rows (counted up) copied and not yet shown; low > high: none
    int kv_class;
    int max_points, max_faces;
    std::mutex mu;
    std::condition_variable cv;
};

// A zero-filled 24- or 8-bit DIB from the seam.
DIB* NewDIBRender(int width, int height, int bits)
{
    BITMAPINFOHEADER h;
    InitDIBHeader(&h, width, height, bits);
    const size_t total = (size_t)DIBTotalSize(&h);
    auto* dib = (DIB*)RenderAlloc(total);
    if (!dib) return nullptr;
    *dib = h;
    return dib;
}

uint8_t** RowTableRender(DIB* dib)
{
    const int h = DIBHeight(dib);
    auto** rows = (uint8_t**)RenderAlloc(sizeof(uint8_t*) * (size_t)h);
    if (!rows) return nullptr;
    uint8_t* bits = DIBBits(dib);
    const size_t rb = (size_t)DIBRowBytes(dib);
    for (int r = 0; r < h; ++r) rows[r] = bits + rb * (size_t)r;
    return rows;
}

void FreeSlotRender(SLOTRender* slot)
{
    RENDERBAND* b = &slot->band;
    free(b->screen);
    free(b->exact);
    free(b->outcodes);
    free(b->use);
    free(b->depths);
    free(b->face_flags);
    free(slot->reduced);
    ReleaseRenderBand(b);
}

// The band record: bitmap, rows, z buffer, fragment store and scratch
// arrays for the largest mesh.
int MakeSlotRender(SLOTRender* slot, int width, int rows, int points, int faces, int factor, int out_width)
{
    RENDERBAND* b = &slot->band;
    // Not busy: a worker makes the record of the slot it holds.
    memset(b, 0, sizeof *b);
    slot->reduced = nullptr;
    if (factor) {
        slot->reduced = NewDIBRender(out_width, rows / (2 * factor) + 1, 24);
        if (!slot->reduced) return 0;
    }
    b->bitmap = NewDIBRender(width, rows, 24);
    b->rows = b->bitmap ? RowTableRender(b->bitmap) : nullptr;
    b->zbuffer = (uint16_t*)RenderAlloc(sizeof(uint16_t) * (size_t)width * (size_t)rows);
    b->zwidth = width;
    const size_t p = (size_t)std::max(points, 1), f = (size_t)std::max(faces, 1);
    b->screen = (int16_t(*)[2])RenderAlloc(sizeof(int16_t[2]) * p);
    b->exact = (double(*)[2])RenderAlloc(sizeof(double[2]) * p);
    b->outcodes = (uint8_t*)RenderAlloc(p);
    b->use = (uint8_t*)RenderAlloc(p);
    b->depths = (double*)RenderAlloc(sizeof(double) * p);
    b->face_flags = (uint8_t*)RenderAlloc(f);
    if (!b->rows || !b->zbuffer || !b->screen || !b->exact || !b->outcodes || !b->use ||
        !b->depths || !b->face_flags)
        return 0;
    RENDERBAND* before = CurrentRenderBand;
    CurrentRenderBand = b;
    const int ok = InitTransparency();
    CurrentRenderBand = before;
    slot->made = ok;
    return ok;
}

void DrawItemRender(RUNRender* run, RENDERBAND* b, const RENDERITEM& item)
{
    const VIEWPORT* vp = RenderWide.viewport;
    const RENDERMESH& m = item.mesh;
    const HEADER* h = item.object;
    const bool kv = h->class_index == run->kv_class;
    if (kv ? run->kvedges : run->edges)
        RenderMeshEdges(vp, b->bitmap, RenderWide.zmin, RenderWide.zscale, b->ystart, b->yend, &item);
    RENDERMATERIAL& mat = b->material;
    memset(&mat, 0, sizeof mat);
    mat.red = h->red, mat.green = h->green, mat.blue = h->blue, mat.shine = h->shine;
    mat.transparency = h->transparency;
    const bool uv = m.tex_u && m.tex_v;
    mat.texture = uv && item.texture >= 0 ? TextureBitmap(&RenderWide.textures, item.texture) : nullptr;
    mat.texturing = mat.texture != nullptr;
    mat.bump = uv && item.bump >= 0 ? TextureBitmap(&RenderWide.textures, item.bump) : nullptr;
    mat.bumping = mat.bump != nullptr;
    const bool cull = RenderWide.options.cull_back_faces != 0;
    ClassifyFaces(vp, m.points, m.faces, m.face_normals, m.nfaces, m.npoints, b->face_flags, b->use);
    if (cull)
        ProjectUsedVertices(vp, m.npoints, m.points, b->screen, b->exact, nullptr, b->depths,
                            b->outcodes, RenderWide.zmin, RenderWide.zscale, b->use);
    else
        ProjectVertices(vp, m.npoints, m.points, b->screen, b->exact, nullptr, b->depths, b->outcodes,
                        RenderWide.zmin, RenderWide.zscale);
    for (int f = 0; f < m.nfaces; ++f) {
        const uint8_t flag = b->face_flags[f];
        if (flag == kFaceDegenerate || (cull && flag == kFaceBack)) continue;
        RENDERVERTEX rv[3];
        for (int k = 0; k < 3; ++k)
            MakeRenderVertex(&rv[k], m.faces[3 * f + k], b->exact, b->depths, b->outcodes, m.points,
                             m.vertex_normals, uv ? m.tex_u : nullptr, uv ? m.tex_v : nullptr);
        if (rv[0].outcode & rv[1].outcode & rv[2].outcode) continue;
        if (flag == kFaceBack)
            for (RENDERVERTEX& r : rv) {
                r.depth += 0.0001;
                for (double& q : r.normal) q = -q;
            }
        RenderTriangle(&rv[0], &rv[1], &rv[2]);
    }
}

// Draws band k into the slot's record on the calling thread: 1, or 0 when
// memory ran out for its fragments.
int DrawBandRender(RUNRender* run, int k, SLOTRender* slot)
{
    RENDERBAND* b = &slot->band;
    RENDERBAND* before = CurrentRenderBand;
    CurrentRenderBand = b;
    b->ystart = run->spans[k][0];
    b->yend = run->spans[k][1];
    std::fill(b->zbuffer, b->zbuffer + (size_t)b->zwidth * (size_t)DIBHeight(b->bitmap), (uint16_t)0xFFFF);
    ClearTransparencyRows();
    const int* bg = RenderWide.options.background;
    FillDIB(b->bitmap, bg[0], bg[1], bg[2]);
    const uint64_t made = b->fragments->made;
    if (run->curves)
        RenderCurveLines(RenderWide.viewport, b->bitmap, RenderWide.zmin, RenderWide.zscale, b->ystart,
                         b->yend);
    for (int i = 0; i < run->count; ++i) DrawItemRender(run, b, run->items[i]);
    CompositeTransparency();
    run->fragments[k] = b->fragments->made - made;
    const int ok = !b->fragments->failed;
    CurrentRenderBand = before;
    return ok;
}

// The rows of band k in the picture when supersampled by f: first and count
// as DownsampleBand takes them.
void ReducedRowsRender(const RUNRender* run, int k, int* first, int* rows)
{
    const int f = run->f, ystart = run->spans[k][0], yend = run->spans[k][1];
    *first = ystart / (2 * f);
    *rows = (yend - 2 * f) / (2 * f) - *first + 1;
}

void ReduceBandRender(RUNRender* run, int k, SLOTRender* slot)
{
    int first, rows;
    ReducedRowsRender(run, k, &first, &rows);
    DownsampleBand(slot->reduced, 0, std::min(rows, DIBHeight(slot->reduced)), slot->band.bitmap, run->f);
}

// Copies what DownsampleBand would have written into the picture from the
// slot's reduced rows: the same rows and columns, no others.
void CopyReducedRender(RUNRender* run, int k, const SLOTRender* slot)
{
    const int f = run->f, step = 2 * f, side = 2 * f + 1;
    const DIB* band = slot->band.bitmap;
    const int band_rows = DIBHeight(band), band_width = DIBWidth(band);
    int first, rows;
    ReducedRowsRender(run, k, &first, &rows);
    int columns = 0;
    while (columns < run->width && step * columns + side <= band_width) ++columns;
    const size_t bytes = 3 * (size_t)columns;
    for (int i = 0; i < std::min(rows, DIBHeight(slot->reduced)); ++i) {
        const int out_row = first + i;
        if (out_row < 0 || out_row >= DIBHeight(run->output) || step * i + side > band_rows) continue;
        memcpy(DIBBits(run->output) + (size_t)DIBRowBytes(run->output) * (size_t)out_row,
               DIBBits(slot->reduced) + (size_t)DIBRowBytes(slot->reduced) * (size_t)i, bytes);
    }
}

void BandWorkerRender(int, void* data)
{
    auto* run = (RUNRender*)data;
    for (;;) {
        int k = -1, s = -1;
        {
            std::unique_lock<std::mutex> lock(run->mu);
            run->cv.wait(lock, [&] {
                if (run->stop || run->next >= run->band_count) return true;
                for (int i = 0; i < run->slot_count; ++i)
                    if (!run->slots[i].busy) return true;
                return false;
            });
            if (run->stop || run->next >= run->band_count) return;
            for (int i = 0; i < run->slot_count; ++i)
                if (!run->slots[i].busy) {
                    s = i;
                    break;
                }
            k = run->next++;
            run->slots[s].busy = 1;
            run->slot_of[k] = s;
        }
        SLOTRender* slot = &run->slots[s];
        // The record is made here, on first use, rather than by the
        // interface thread before the workers start: its fresh pages cost
        // as much as drawing a band, and made serially they held every
        // worker back.  A record that cannot be made fails its band.
        const int ok = (slot->made || MakeSlotRender(slot, run->band_width, run->band_rows, run->max_points,
                                                     run->max_faces, run->f, run->width)) &&
                       DrawBandRender(run, k, slot);
        if (ok && slot->reduced) ReduceBandRender(run, k, slot);
        {
            std::lock_guard<std::mutex> lock(run->mu);
            run->state[k] = ok ? 1 : 2;
        }
        run->cv.notify_all();
    }
}

void CopyBandRender(RUNRender* run, int k, const SLOTRender* slot, int f)
{
    const RENDERBAND* b = &slot->band;
    const int ystart = run->spans[k][0], yend = run->spans[k][1];
    int low = ystart, high = yend;
    if (f == 0) {
        DIBBlt(run->output, 0, ystart, DIBWidth(run->output), yend - ystart + 1, b->bitmap, 0, 0);
    } else {
        const int first = ystart / (2 * f), rows = (yend - 2 * f) / (2 * f) - first + 1;
        if (slot->reduced)
            CopyReducedRender(run, k, slot);
        else
            DownsampleBand(run->output, first, rows, b->bitmap, f);
        low = first;
        high = first + rows - 1;
    }
    low = std::max(low, 0);
    high = std::min(high, DIBHeight(run->output) - 1);
    if (low > high) return;
    if (run->dirty_low > run->dirty_high) {
        run->dirty_low = low;
        run->dirty_high = high;
    } else {
        run->dirty_low = std::min(run->dirty_low, low);
        run->dirty_high = std::max(run->dirty_high, high);
    }
}

// Shows the picture as far as it is copied (the 8-bit copy made first).
void RepaintRender(RUNRender* run)
{
    if (run->copy) {
        if (RenderWide.options.in_color)
            OrderedDitherDIB(run->output, run->output_rows, run->copy, run->copy_rows);
        else
            GrayScaleDIB(run->output, run->output_rows, run->copy, run->copy_rows);
    }
    // Only the rows copied since the last repaint change on the screen:
    // converting the whole picture again for every band would make the
    // repaint grow with the picture and hold the workers back.
    if (run->window && run->dirty_low <= run->dirty_high) {
        const int H = DIBHeight(run->output);
        RECT rows{0, H - 1 - run->dirty_high, DIBWidth(run->output), H - run->dirty_low};
        InvalidateRect(run->window, &rows, FALSE);
        UpdateWindow(run->window);
    }
    run->dirty_low = 1;
    run->dirty_high = 0;
}

// No band starts after this; returns once the workers have left.
void StopBandsRender(RUNRender* run)
{
    if (!run->side_by_side) return;
    {
        std::lock_guard<std::mutex> lock(run->mu);
        run->stop = 1;
    }
    run->cv.notify_all();
    FinishWork();
    run->side_by_side = false;
}

// The band loop: 1 when it ran to its end or stopped at Escape, 0 when a
// band ran out of memory.  *fragments: those of the bands copied.
int BandLoopRender(RUNRender* run, int f, uint64_t* fragments)
{
    const bool side_by_side = run->side_by_side;
    int ok = 1;
    bool unshown = false;  // a band copied and not yet repainted
    for (int k = 0; k < run->band_count; ++k) {
        if (RenderEscapePoll && RenderEscapePoll()) {
            if (unshown) RepaintRender(run);
            break;
        }
        SLOTRender* slot = nullptr;
        int drawn = 0;
        if (side_by_side) {
            std::unique_lock<std::mutex> lock(run->mu);
            run->cv.wait(lock, [&] { return run->state[k] != 0; });
            slot = &run->slots[run->slot_of[k]];
            drawn = run->state[k] == 1;
        } else {
            slot = &run->slots[0];
            drawn = DrawBandRender(run, k, slot);
        }
        if (!drawn) {
            ok = 0;
            break;
        }
        CopyBandRender(run, k, slot, f);
        *fragments += run->fragments[k];
        FlushBandMessages(&slot->band);
        bool next_drawn = false;
        if (side_by_side) {
            {
                std::lock_guard<std::mutex> lock(run->mu);
                slot->busy = 0;
                next_drawn = k + 1 < run->band_count && run->state[k + 1] != 0;
            }
            run->cv.notify_all();
        }
        // A band whose successor is already drawn is shown with it: the
        // picture still grows from the top, band by band, but the repaint
        // (a conversion of the whole picture) no longer holds the workers
        // back once per band.
        unshown = next_drawn;
        if (!next_drawn) RepaintRender(run);
    }
    StopBandsRender(run);
    return ok;
}

// Frees what the render holds (the picture unless a window took it) and
// gives the viewport its record back.
void EndRunRender(RUNRender* run)
{
    StopBandsRender(run);
    for (int i = 0; i < run->slot_count; ++i) FreeSlotRender(&run->slots[i]);
    free(run->slots);
    free(run->spans);
    free(run->state);
    free(run->slot_of);
    free(run->fragments);
    free(run->output_rows);
    free(run->copy_rows);
    if (!run->window) {
        free(run->output);
        free(run->copy);
    }
    FreeRenderLights(&run->lights);
    RenderWide.lights = nullptr;
    RenderWide.light_count = 0;
    FreeTextures(&RenderWide.textures);
    free(run->items);
    ReleaseRenderWide(&RenderWide);
    ResetScreenYFlip();
}

}  // namespace

int PlanRenderBands(int rendered_height, int band_height, int32_t (*spans)[2], int max)
{
    int n = 0;
    for (int start = rendered_height - band_height;; start -= band_height - 1) {
        if (start < 0 && start + band_height < 0) break;
        const int ystart = std::max(start, 0);
        const int yend = std::min(start + band_height - 1, rendered_height - 1);
        // A one-row band is a band: a picture one row high still gets its
        // row.
        if (yend < ystart) break;
        if (n < max && spans) {
            spans[n][0] = ystart;
            spans[n][1] = yend;
        }
        ++n;
        if (ystart == 0) break;
    }
    return n;
}

void DownsampleBand(DIB* output, int first, int rows, const DIB* band, int f)
{
    const int step = 2 * f, side = 2 * f + 1, n = side * side;
    const int width = DIBWidth(output), band_rows = DIBHeight(band), band_width = DIBWidth(band);
    const uint8_t* bits = DIBBits(band);
    const size_t rb = (size_t)DIBRowBytes(band);
    for (int i = 0; i < rows; ++i) {
        const int out_row = first + i, r0 = step * i;
        if (out_row < 0 || out_row >= DIBHeight(output) || r0 + side > band_rows) continue;
        uint8_t* dst = DIBBits(output) + (size_t)DIBRowBytes(output) * (size_t)out_row;
        for (int x = 0; x < width && step * x + side <= band_width; ++x) {
            int sum[3] = {0, 0, 0};
            for (int dy = 0; dy < side; ++dy) {
                const uint8_t* src = bits + rb * (size_t)(r0 + dy) + 3 * (size_t)(step * x);
                for (int dx = 0; dx < side; ++dx)
                    for (int c = 0; c < 3; ++c) sum[c] += src[3 * dx + c];
            }
            // Rounded to nearest, halves up (the sums are never negative).
            for (int c = 0; c < 3; ++c) dst[3 * x + c] = (uint8_t)((2 * sum[c] + n) / (2 * n));
        }
    }
}

int RenderViewport(VIEWPORT* vp)
{
    if (!vp) return 0;
    const uint32_t started = ElapsedMilliseconds();
    LastRenderWindow = nullptr;
    RUNRender* run = new (std::nothrow) RUNRender();
    if (!run) return 0;
    struct Deleter {
        RUNRender* r;
        ~Deleter() { delete r; }
    } deleter{run};
    if (!CollectRenderItems(&run->items, &run->count)) {
        ConsolePrintf("Nothing to render.\n");
        return 0;
    }
    if (!BeginRenderState(&RenderWide, vp)) {
        free(run->items);
        return 0;
    }
    auto fail = [&]() {
        EndRunRender(run);
        return 0;
    };
    if (!RenderUseViewportSize) {
        // Sizes from anywhere but the dialog are checked here: a picture
        // without rows or beyond the buffers' 16-bit arithmetic is refused.
        if (RenderWidth < 1 || RenderWidth > kMaxRenderSize || RenderHeight < 1 ||
            RenderHeight > kMaxRenderSize)
            return fail();
        vp->Width = RenderWidth;
        vp->Height = RenderHeight;
        vp->xoff = (vp->Width - 1) / 2.0;
        vp->yoff = (vp->Height - 1) / 2.0;
        vp->windowsize = std::min(vp->xoff, vp->yoff);
        vp->scale = vp->windowsize / vp->viewplanesize;
    }
    const int W = vp->Width, H = vp->Height;
    if (W < 1 || H < 1 || W > kMaxRenderSize || H > kMaxRenderSize) return fail();
    const int f = RenderWide.options.antialias <= 0 ? 0 : RenderWide.options.antialias == 1 ? 1 : 2;
    if (f) {
        const int m = 2 * f;
        vp->Width = m * W + 1;
        vp->Height = m * H + 1;
        vp->xoff = f * W;
        vp->yoff = f * H;
        vp->windowsize = std::min(vp->xoff, vp->yoff);
        vp->scale *= m;
    }
    const int Wp = vp->Width, Hp = vp->Height;
    vp->invscale = 1 / vp->scale;
    GetScreenXform(vp, vp->rasterproj);
    vp->bufferbox[0] = vp->bufferbox[1] = 0;
    vp->bufferbox[2] = Wp - 1;
    vp->bufferbox[3] = Hp - 1;
    memcpy(vp->clipbox, vp->bufferbox, sizeof vp->clipbox);

    run->output = NewDIBRender(W, H, 24);
    if (!run->output) return fail();
    if (CountSpotlights() > 0) ConsolePrintf("Creating light and shadow data.\n");
    if (!CreateRenderLights(vp, RenderWide.options.shadows, run->items, run->count, &run->lights))
        return fail();
    RenderWide.lights = (LIGHT*)run->lights.data;
    RenderWide.light_count = run->lights.count;
    ScreenYFactor = 1;
    ComputeItemScreenRects(run->items, run->count, vp);
    if (CountTextureNames(run->items, run->count) > 0) ConsolePrintf("Loading textures.\n");
    if (!LoadTextures(&RenderWide.textures, run->items, run->count)) return fail();
    ConsolePrintf("Rendering...\n");
    if (!ComputeDepthRange(vp, kRenderDepthMax)) return fail();
    RenderWide.zmin = vp->depthoffset;
    RenderWide.zscale = vp->depthscale;

    // The bands and a record for each worker and one more, so that a
    // worker goes on while the finished band waits for its copy.
    const int band_height = RenderWide.band_height;
    run->band_count = PlanRenderBands(Hp, band_height, nullptr, 0);
    run->spans = (int32_t(*)[2])RenderAlloc(sizeof(int32_t[2]) * (size_t)run->band_count);
    run->state = (uint8_t*)RenderAlloc((size_t)run->band_count);
    run->slot_of = (int*)RenderAlloc(sizeof(int) * (size_t)run->band_count);
    run->fragments = (uint64_t*)RenderAlloc(sizeof(uint64_t) * (size_t)run->band_count);
    if (!run->spans || !run->state || !run->slot_of || !run->fragments) return fail();
    PlanRenderBands(Hp, band_height, run->spans, run->band_count);
    for (int i = 0; i < run->count; ++i) {
        run->max_points = std::max(run->max_points, run->items[i].mesh.npoints);
        run->max_faces = std::max(run->max_faces, run->items[i].mesh.nfaces);
    }
    const int workers = ReadyWorkers();
    // Twice the workers, so that a slow band or a repaint does not leave the
    // others waiting for a record.
    const int slots = std::min(workers > 0 ? 2 * workers : 1, run->band_count);
    run->slots = (SLOTRender*)RenderAlloc(sizeof(SLOTRender) * (size_t)slots);
    if (!run->slots) return fail();
    run->f = f;
    run->width = W;
    run->band_width = Wp;
    run->band_rows = band_height;
    run->dirty_low = 1;  // nothing copied yet
    run->dirty_high = 0;
    run->slot_count = slots;  // the workers make their records
    if (workers == 0 && !MakeSlotRender(&run->slots[0], Wp, band_height, run->max_points, run->max_faces, 0, W))
        return fail();
    run->curves = RenderCurvesOn;
    run->edges = RenderEdgesOn;
    run->kvedges = RenderKVEdgesOn;
    run->kv_class = KvObjectClassIndex();

    const int grey = !RenderWide.options.in_color;
    if (DisplayDepth == 8) {
        run->copy = NewDIBRender(W, H, 8);
        run->output_rows = RowTableRender(run->output);
        run->copy_rows = run->copy ? RowTableRender(run->copy) : nullptr;
        if (!run->copy || !run->output_rows || !run->copy_rows) return fail();
        if (grey)
            SetDIBShadeColors(run->copy);
        else
            SetDIBCubeColors(run->copy);
    }
    // The workers start on the bands while this thread makes the display
    // window: its making and first paint are no longer time they wait.
    run->side_by_side = workers > 0 && StartWork(BandWorkerRender, run);
    if (workers > 0 && !run->side_by_side &&
        !MakeSlotRender(&run->slots[0], Wp, band_height, run->max_points, run->max_faces, 0, W))
        return fail();
    if (DisplayDepth == 8) {
        run->window = CreateDIBWindow(run->output, run->copy, grey);
        if (!run->window) {
            // The window freed both bitmaps.
            run->output = run->copy = nullptr;
            return fail();
        }
    } else {
        run->window = ShowDIBWindow(run->output, grey);
        if (!run->window) return fail();
    }

    LastRenderWindow = run->window;
    uint64_t fragments = 0;
    const int ok = BandLoopRender(run, f, &fragments);
    HWND window = run->window;
    if (!ok) return fail();
    FreeRenderLights(&run->lights);
    RenderWide.lights = nullptr;
    RenderWide.light_count = 0;
    FreeTextures(&RenderWide.textures);
    ConsolePrintf("Transparency used %.2f megabytes.\n",
                  (double)FragmentBlocks(fragments) * kFragmentBlockBytes / 1024 / 1024);
    EndRunRender(run);
    InvalidateRect(window, nullptr, FALSE);
    ConsolePrintf("%g seconds elapsed", (ElapsedMilliseconds() - started) / 1000.0);
    return 1;
}

int Render()
{
    VIEWPORT* vp = ActiveViewport;
    if (!vp) return 0;
    return RenderViewport(vp);
}
