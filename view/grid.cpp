// grid.cpp - the construction grid.
#include "view/grid.h"

#include "core/console.h"
#include "core/frames.h"
#include "core/project_lines.h"
#include "core/settings.h"
#include "view/raster_layer.h"

#include <cstdlib>

// Builds a viewport's construction grid as 3-D segments, projects them to screen lines and draws
// those into the raster layer. BuildGrid must run first and again when the plane, spacing or line
// counts change; ProjectGrid then has to follow each change of view, because drawing uses nothing
// but the projected lines and their visible counts. All the state lives in the viewport, which
// owns four allocated arrays. Freeing them also nulls the pointers and zeroes the counts, so it
// can be repeated, and BuildGrid relies on those zeros when it fills the arrays.
void FreeGrid(VIEWPORT* vp)
{
    free(vp->thinsegs);
    free(vp->thinlines);
    free(vp->thicksegs);
    free(vp->thicklines);
    vp->thinsegs = vp->thicksegs = nullptr;
    vp->thinlines = vp->thicklines = nullptr;
    vp->numthin = vp->visiblethin = vp->numthick = vp->visiblethick = 0;
    vp->visiblexaxis = vp->visibleyaxis = 0;
}

static void Seg(double* seg, const double* o, double a, const double* u, double b, const double* v,
                double c, double d)
{
    // From o + a u + b v to o + c u + d v.
    for (int k = 0; k < 3; ++k) {
        seg[k] = o[k] + a * u[k] + b * v[k];
        seg[3 + k] = o[k] + c * u[k] + d * v[k];
    }
}

int BuildGrid(VIEWPORT* vp)
{
    CrossProduct(vp->cplane.xaxis, vp->cplane.yaxis, vp->cplanenormal);
    FreeGrid(vp);
    const int n = vp->gridlines, f = vp->thickfreq;
    const double s = vp->gridspacing;
    int thick = 0, thin = 0;
    // Each i stands for two lines, one per direction. With n = 10 and f = 5, the five values -10,
    // -5, 0, 5 and 10 give 10 thick lines and the other 16 give 32 thin ones. Testing f first
    // avoids a division by zero and makes all lines thin.
    for (int i = -n; i <= n; ++i) (f != 0 && i % f == 0 ? thick : thin) += 2;
    // At least one element is requested, because malloc(0) may return null and would look like a
    // failure below.
    vp->thinsegs = (double(*)[6])malloc(sizeof(double[6]) * (size_t)(thin ? thin : 1));
    vp->thinlines = (DLINE*)malloc(sizeof(DLINE) * (size_t)(thin ? thin : 1));
    vp->thicksegs = (double(*)[6])malloc(sizeof(double[6]) * (size_t)(thick ? thick : 1));
    vp->thicklines = (DLINE*)malloc(sizeof(DLINE) * (size_t)(thick ? thick : 1));
    if (!vp->thinsegs || !vp->thinlines || !vp->thicksegs || !vp->thicklines) {
        ConsolePrintf("Error allocating grid memory\n");
        FreeGrid(vp);
        return 0;
    }
    const double* O = vp->cplane.origin;
    const double* X = vp->cplane.xaxis;
    const double* Y = vp->cplane.yaxis;
    const double half = n * s;
    for (int family = 0; family < 2; ++family)
        for (int i = -n; i <= n; ++i) {
            // Must stay the same test as in the counting loop, or the arrays would be overrun.
            bool is_thick = f != 0 && i % f == 0;
            double* seg = is_thick ? vp->thicksegs[vp->numthick++] : vp->thinsegs[vp->numthin++];
            if (family == 0)
                Seg(seg, O, i * s, X, -half, Y, i * s, half);  // along y at x = i s
            else
                Seg(seg, O, -half, X, i * s, Y, half, i * s);  // along x at y = i s
        }
    // The axes run from the origin in the positive direction only, half the grid's width: 10 lines
    // at spacing 2 give a length of 20.
    Seg(vp->xaxisseg, O, 0, X, 0, Y, half, 0);
    Seg(vp->yaxisseg, O, 0, X, 0, Y, 0, half);
    return 1;
}

void ProjectGrid(VIEWPORT* vp)
{
    // Zeroed first, so that a hidden grid or hidden axes leave nothing to draw from an earlier
    // projection.
    vp->visiblethin = vp->visiblethick = vp->visiblexaxis = vp->visibleyaxis = 0;
    if (vp->showgrid && vp->thinsegs) {
        ProjectLinesToScreen(vp, vp->thinsegs, vp->thinlines, vp->numthin, &vp->visiblethin);
        ProjectLinesToScreen(vp, vp->thicksegs, vp->thicklines, vp->numthick, &vp->visiblethick);
    }
    if (vp->showaxes) {
        ProjectLinesToScreen(vp, (const double(*)[6])vp->xaxisseg, &vp->xaxisline, 1,
                             &vp->visiblexaxis);
        ProjectLinesToScreen(vp, (const double(*)[6])vp->yaxisseg, &vp->yaxisline, 1,
                             &vp->visibleyaxis);
    }
}

static void Draw(VIEWPORT* vp, const int* rect)
{
    SetRasterTarget(vp);
    auto one = [rect](const DLINE& l) {
        const short seg[4] = {l.x1, l.y1, l.x2, l.y2};
        rect ? RasterLineClipped(seg, rect) : RasterLine(seg);
    };
    auto two = [rect](const DLINE& l) {
        const short seg[4] = {l.x1, l.y1, l.x2, l.y2};
        rect ? RasterThickLineClipped(seg, rect) : RasterThickLine(seg);
    };
    // Later lines cover earlier ones where they cross, so the order is thin, thick, then the axes
    // on top.
    if (vp->showgrid) {
        SetRasterValue((uint8_t)GridIndex);
        for (int i = 0; i < vp->visiblethin; ++i) one(vp->thinlines[i]);
        SetRasterValue((uint8_t)ThickGridIndex);
        for (int i = 0; i < vp->visiblethick; ++i) two(vp->thicklines[i]);
    }
    if (vp->showaxes) {
        SetRasterValue((uint8_t)GridXAxisIndex);
        if (vp->visiblexaxis) two(vp->xaxisline);
        SetRasterValue((uint8_t)GridYAxisIndex);
        if (vp->visibleyaxis) two(vp->yaxisline);
    }
}

void DrawGrid(VIEWPORT* vp)
{
    Draw(vp, nullptr);
}
void DrawGridClipped(VIEWPORT* vp, const int rect[4])
{
    Draw(vp, rect);
}
