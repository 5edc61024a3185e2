// axisicon.cpp - the world-axes icon.
#include "view/axisicon.h"

#include "core/vecmath.h"
#include "view/projection.h"

#include <cmath>

namespace {

// Draws three short axis lines with letters into a corner of a viewport's back buffer, turned the
// way the world axes appear there. Each axis is projected from the view target, the three results
// are scaled together so that the longest has a fixed pixel length, and they are painted from far
// to near. Colours and pens are shared by all viewports; the pens are null until colours are set.
COLORREF AxisColors[3] = {PALETTERGB(255, 0, 0), PALETTERGB(0, 255, 0), PALETTERGB(0, 0, 255)};
HPEN AxisPens[3] = {};

constexpr int kIconMargin = 35;
// The extra 0.1 keeps the longest axis at 30 pixels when its coordinate is truncated to an int,
// even if rounding leaves it slightly short.
constexpr double kIconLength = 30.1;

// The order to draw the axes in (0 x, 1 y, 2 z), farthest first; ties as
// the icon has always broken them.
void DrawingOrder(const double* depth, int* order)
{
    const double dx = depth[0], dy = depth[1], dz = depth[2];
    if (dz >= dx && dz >= dy) {
        order[0] = 2;
        order[1] = dx > dy ? 0 : 1;
    } else if (dx >= dy) {
        order[0] = 0;
        order[1] = dz > dy ? 2 : 1;
    } else {
        order[0] = 1;
        order[1] = dx > dz ? 0 : 2;
    }
    // The indices add up to 3, so the remaining axis is what is left. Depths 1, 3, 2 give y, then
    // z, then x.
    order[2] = 3 - order[0] - order[1];
}

}  // namespace

void SetAxisIconColors(COLORREF x, COLORREF y, COLORREF z)
{
    DeleteAxisIconPens();
    const COLORREF colors[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        AxisColors[i] = colors[i];
        AxisPens[i] = CreatePen(PS_SOLID, 1, colors[i]);
    }
}

void DeleteAxisIconPens()
{
    for (HPEN& pen : AxisPens) {
        if (pen) DeleteObject(pen);
        pen = nullptr;
    }
}

void DrawAxisIcon(VIEWPORT* vp)
{
    if (!vp || !vp->memdc) return;
    // Close views use a shorter probe, 0.2 at distance 2, so the axis ends stay near the target.
    // The scaling below evens out the drawn size.
    const double L = vp->distance >= 5 ? 1.0 : 0.1 * vp->distance;
    double start[2], v[3][2], depth[3];
    if (!ProjectPointToPixel(vp->target, start, vp)) return;
    for (int i = 0; i < 3; ++i) {
        double end[3] = {vp->target[0], vp->target[1], vp->target[2]};
        end[i] += L;
        double xy[2];
        if (!ProjectPointToPixel(end, xy, vp)) return;
        v[i][0] = xy[0] - start[0];
        v[i][1] = xy[1] - start[1];
        depth[i] = PlaneEqnValue(end, &vp->PZ);
    }
    double m = 0;
    for (auto& a : v) {
        const double sq = a[0] * a[0] + a[1] * a[1];
        if (sq >= 1e-15) m = std::fmax(m, std::sqrt(sq));
    }
    // All three axes collapsed to a point; going on would divide by zero.
    if (m <= 0) return;
    for (auto& a : v) {
        a[0] *= kIconLength / m;
        a[1] *= kIconLength / m;
    }
    int order[3];
    DrawingOrder(depth, order);
    const int ox = kIconMargin, oy = vp->Height - kIconMargin;
    static const char* const kLetters[3] = {"x", "y", "z"};
    const int oldmode = SetBkMode(vp->memdc, TRANSPARENT);
    const COLORREF oldcolor = GetTextColor(vp->memdc);
    for (int i : order) {
        // This axis points along the line of sight and has no direction to draw.
        if (std::fabs(v[i][0]) < 1e-6 && std::fabs(v[i][1]) < 1e-6) continue;
        const int ex = ox + (int)v[i][0], ey = oy + (int)v[i][1];
        if (AxisPens[i]) SelectObject(vp->memdc, AxisPens[i]);
        MoveToEx(vp->memdc, ox, oy, nullptr);
        LineTo(vp->memdc, ex, ey);
        SetTextColor(vp->memdc, AxisColors[i]);
        TextOut(vp->memdc, ex + 3, ey - 10, kLetters[i], 1);
    }
    SetTextColor(vp->memdc, oldcolor);
    SetBkMode(vp->memdc, oldmode);
    // Leaves no axis pen selected, because GDI cannot properly delete a pen that is still selected
    // into a device context.
    SelectObject(vp->memdc, GetStockObject(BLACK_PEN));
}
