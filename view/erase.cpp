// erase.cpp - erasing and dynamic drawing.
#include "view/erase.h"

#include "core/globals.h"
#include "core/settings.h"
#include "render/tracebitmap.h"
#include "view/draw.h"
#include "view/grid.h"
#include "view/raster_layer.h"
#include "view/viewport.h"

#include <cmath>
#include <cstring>

// Both ranges are inclusive. A right edge past the buffer rejects the whole call, whereas the
// bottom edge is tested row by row, so rows up to ymax are still filled.
void EraseRect(VIEWPORT* vp, int l, int t, int r, int b)
{
    if (!vp || vp->disabled || !vp->rows) return;
    const int xmax = (int)vp->bufferbox[2], ymax = (int)vp->bufferbox[3];
    if (r > xmax) {
        MessageBox(MainWindow, "Error in EraseRect - x out of bounds", nullptr, MB_OK);
        return;
    }
    // Columns and rows before the buffer's first would be written outside it.
    if (l < 0) l = 0;
    if (t < 0) t = 0;
    // Must follow the clamping of l: a rectangle wholly left of the buffer, say l = -9, r = -5,
    // becomes l = 0, and r - l + 1 = -4 would turn into a huge size_t in the memset.
    if (r < l) return;
    for (int y = t; y <= b; ++y) {
        if (y > ymax) {
            MessageBox(MainWindow, "Error in EraseRect - y out of bounds", nullptr, MB_OK);
            continue;
        }
        memset(vp->rows[y] + l, BackgroundIndex, (size_t)(r - l + 1));
    }
}

static bool Selected(const HEADER* h)
{
    return (h->flags & kHeaderSelected) != 0;
}

// Draws every object whose selection is `selected`: all DrawNormal first,
// then all DrawHighlighted.
static void PaintObjects(VIEWPORT* vp, bool selected)
{
    if (!ObjectClasses) return;
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (Selected(h) == selected && ClassOf(h)->DrawNormal)
            ClassOf(h)->DrawNormal(h, vp, nullptr);
    // A separate pass, so that no object's normal drawing can cover another's highlight.
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (Selected(h) == selected && ClassOf(h)->DrawHighlighted)
            ClassOf(h)->DrawHighlighted(h, vp, nullptr);
}

// Rebuilds the lasting picture from the bottom up: background, trace bitmap, grid, unselected
// objects. Selected objects are left out; a caller that wants them paints them afterwards, as
// RepaintAllViewportBuffers does.
void RepaintViewportBuffer(VIEWPORT* vp)
{
    if (!vp || !vp->bits) return;
    FillViewportBuffer(vp, (uint8_t)BackgroundIndex);
    SetRasterTarget(vp);
    RepaintTraceBitmap(vp);
    DrawGrid(vp);
    PaintObjects(vp, false);
}

void RepaintAllViewportBuffers()
{
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next)
        if (!vp->disabled) RepaintViewportBuffer(vp);
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next)
        if (!vp->disabled && vp->bits) PaintObjects(vp, true);
}

// Takes the selected objects out of each enabled viewport's back buffer. Where possible only the
// area they cover is erased and rebuilt; otherwise the whole buffer is repainted without them.
void EraseRestore()
{
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
        if (vp->disabled || !vp->bits) continue;
        if (vp->shaded) {
            // Cleared so that later calls can take the cheaper partial path again.
            vp->shaded = 0;
            RepaintViewportBuffer(vp);
            continue;
        }
        // The partial path below puts back only background, grid and objects, so a trace bitmap
        // needs the full repaint.
        if (vp->tracebitmap) {
            RepaintViewportBuffer(vp);
            continue;
        }
        // U: the union of the selected objects' screen rectangles.
        int U[4] = {0, 0, 0, 0};
        bool any = false;
        if (ObjectClasses)
            for (HEADER* h = FirstHeader; h; h = h->next) {
                if (!Selected(h) || !ClassOf(h)->GetScreenRect) continue;
                double d[4] = {0, 0, 0, 0};
                ClassOf(h)->GetScreenRect(h, vp, d);
                int r[4] = {RoundToInt(d[0]), RoundToInt(d[1]), RoundToInt(d[2]), RoundToInt(d[3])};
                // A right or bottom edge that rounds to 0 counts as no rectangle; d starts at
                // zero, so one left unfilled is skipped too.
                if (r[2] == 0 || r[3] == 0) continue;
                // The first rectangle is copied, since merging it with the zeros in U would
                // stretch the union to the origin. {10,20,30,40} followed by {25,5,60,35} gives
                // {10,5,60,40}.
                if (!any) {
                    memcpy(U, r, sizeof U);
                    any = true;
                    continue;
                }
                U[0] = r[0] < U[0] ? r[0] : U[0];
                U[1] = r[1] < U[1] ? r[1] : U[1];
                U[2] = r[2] > U[2] ? r[2] : U[2];
                U[3] = r[3] > U[3] ? r[3] : U[3];
            }
        if (!any || (U[2] == 0 && U[3] == 0)) continue;
        // Erase and redraw the grid within the part of U inside the buffer.
        const int xmax = (int)vp->bufferbox[2], ymax = (int)vp->bufferbox[3];
        // EraseRect refuses a right edge beyond xmax, hence the clipped copy: with xmax 639, a
        // right edge of 700 becomes 639. U itself stays unclipped for the overlap test below.
        int C[4] = {U[0] < 0 ? 0 : U[0], U[1] < 0 ? 0 : U[1], U[2] > xmax ? xmax : U[2],
                    U[3] > ymax ? ymax : U[3]};
        // Fails when U lies wholly outside the buffer, e.g. left 700 with xmax 639 gives C[0] =
        // 700 > C[2] = 639.
        if (C[0] <= C[2] && C[1] <= C[3]) {
            EraseRect(vp, C[0], C[1], C[2], C[3]);
            DrawGridClipped(vp, C);
        }
        HWND owner = MainWindow;
        if (U[0] < 0) MessageBox(owner, "EraseRestore totalrect.left < 0", nullptr, MB_OK);
        if (U[1] < 0) MessageBox(owner, "EraseRestore totalrect.top < 0", nullptr, MB_OK);
        if (U[2] > xmax) MessageBox(owner, "EraseRestore totalrect.right > xmax", nullptr, MB_OK);
        if (U[3] > ymax) MessageBox(owner, "EraseRestore totalrect.bottom > ymax", nullptr, MB_OK);
        // Paint again the unselected objects whose rectangle, one pixel
        // larger to the right and down, meets U.
        for (HEADER* h = FirstHeader; h; h = h->next) {
            if (Selected(h) || !ClassOf(h)->GetScreenRect) continue;
            double d[4] = {0, 0, 0, 0};
            ClassOf(h)->GetScreenRect(h, vp, d);
            int r[4] = {RoundToInt(d[0]), RoundToInt(d[1]), RoundToInt(d[2]), RoundToInt(d[3])};
            // With U starting at column 50, an object ending at column 49 is repainted and one
            // ending at 48 is not.
            if (r[2] + 1 >= U[0] && U[2] >= r[0] && r[3] + 1 >= U[1] && U[3] >= r[1]) {
                if (ClassOf(h)->DrawNormal) ClassOf(h)->DrawNormal(h, vp, nullptr);
                if (ClassOf(h)->DrawHighlighted) ClassOf(h)->DrawHighlighted(h, vp, nullptr);
            }
        }
    }
}

// Wipes window-only drawing by copying the back buffer over each enabled viewport's dirty
// rectangle.
void EraseDynamicDraw()
{
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
        if (vp->disabled) continue;
        RECT r = vp->dirtyrect;
        // The dirty rectangle includes its last column and row, while a Windows RECT by convention
        // excludes them: columns 10 to 20 need right = 21.
        r.right += 1;
        r.bottom += 1;
        BlitViewport(vp, &r);
        // Without the reset the next dynamic drawing would keep growing the old rectangle.
        vp->dirtyrect = RECT{0, 0, 0, 0};
    }
}

// vp first, then every other enabled viewport in list order; stops when
// draw returns false.
template <class Draw> static void ForViewports(VIEWPORT* vp, Draw draw)
{
    // A null vp simply means every enabled viewport in list order.
    if (vp && !draw(vp)) return;
    for (VIEWPORT* v = FirstViewport; v; v = v->next)
        if (v != vp && !v->disabled && !draw(v)) return;
}

static void DrawTrackingSegment(VIEWPORT* vp)
{
    if (!TrackingLine) return;
    HGDIOBJ old = SelectObject(vp->hdc, GetStockObject(WHITE_PEN));
    // Flag 2 draws on the window only and grows the dirty rectangle, so the next EraseDynamicDraw
    // removes the line.
    DrawLine(vp, TrackingSegment, 2);
    if (old) SelectObject(vp->hdc, old);
}

void DynamicDraw(VIEWPORT* vp, DYNAMICDRAWFN callback, void* data)
{
    // Clears the previous dynamic picture in all enabled viewports before anything new is drawn,
    // even if the callback then stops after the first one.
    EraseDynamicDraw();
    ForViewports(vp, [&](VIEWPORT* v) {
        // The window keeps its pen until layers give the current layer's.
        HGDIOBJ old_brush = SelectObject(v->hdc, GetStockObject(WHITE_BRUSH));
        // A zero return still lets this viewport get its tracking segment and its old brush back;
        // only the remaining viewports are skipped.
        int go = callback ? callback(v, data) : 1;
        DrawTrackingSegment(v);
        if (old_brush) SelectObject(v->hdc, old_brush);
        return go != 0;
    });
}

// Like DynamicDraw, but after the callback each selected object draws itself through the point
// map. A zero from the callback or from an object ends the remaining objects and viewports.
void DynamicDrawSelected(VIEWPORT* vp, INTERRUPTFN interrupt, POINTMAPFN map, void* mapdata,
                         int kind, int mirrored, DYNAMICDRAWFN callback, void* data)
{
    EraseDynamicDraw();
    ForViewports(vp, [&](VIEWPORT* v) {
        DrawTrackingSegment(v);
        HGDIOBJ old_pen = SelectObject(v->hdc, GetStockObject(BLACK_PEN));
        bool go = !callback || callback(v, data) != 0;
        if (go && ObjectClasses)
            for (HEADER* h = FirstHeader; h && go; h = h->next)
                if (Selected(h) && ClassOf(h)->DrawTransformed)
                    go = ClassOf(h)->DrawTransformed(h, v, interrupt, map, mapdata, kind,
                                                     mirrored) != 0;
        // Reached after an interrupted draw as well, so the window DC gets its former pen back
        // either way.
        if (old_pen) SelectObject(v->hdc, old_pen);
        return go;
    });
}
