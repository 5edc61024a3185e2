// quickshade.cpp - the quick shaded display and its commands.
#include "render/quickshade.h"

#include "core/interrupt.h"
#include "core/settings.h"
#include "core/view_types.h"
#include "document/layer.h"
#include "document/object.h"
#include "render/palette.h"
#include "render/qraster.h"
#include "render/renderbuf.h"
#include "render/renderitems.h"
#include "view/draw.h"
#include "view/raster_layer.h"
#include "view/viewdrag.h"
#include "view/viewport.h"

#include <cstring>

namespace {

// The 16.16 grey of a shade level, clamped to the ramp.
inline int32_t GreyOf(int32_t level)
{
    // Out-of-range levels take the nearest end of the ramp: -5 becomes 0 and 70 becomes 63. The
    // ramp starts after the reserved palette entries.
    level = level < 0 ? 0 : level > 63 ? 63 : level;
    return (int32_t)((ReservedColors + level) * 65536);
}

// One mesh into the viewport; nothing when the scratch arrays cannot hold it.
void ShadeMesh(VIEWPORT* vp, const RENDERMESH& m, bool cull)
{
    // This first call asks only for the capacities. The arrays are fetched after any growth, so
    // the pointers belong to the buffers in their final size.
    int point_room = 0, face_room = 0;
    GetRenderBuffers(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     &point_room, &face_room);
    if ((m.npoints > point_room || m.nfaces > face_room) &&
        !GrowRenderBuffers(m.npoints, m.nfaces))
        return;
    int16_t(*screen)[2];
    double(*exact)[2];
    uint8_t *outcodes, *use, *flags;
    int32_t *fixed, *levels;
    GetRenderBuffers(&screen, &exact, &outcodes, &use, &fixed, nullptr, &levels, &flags, nullptr,
                     nullptr);
    // Must come before the projection, which with culling on takes the use array passed here.
    ClassifyFaces(vp, m.points, m.faces, m.face_normals, m.nfaces, m.npoints, flags, use);
    VertexShades(vp, m.npoints, m.vertex_normals, levels, 63);
    // The same pair goes to the projection and to ClipShadedTriangle, so depths made at near-plane
    // crossings compare correctly with those of projected vertices.
    const double zmin = vp->depthoffset, zscale = vp->depthscale;
    if (cull)
        ProjectUsedVertices(vp, m.npoints, m.points, screen, exact, fixed, nullptr, outcodes, zmin,
                            zscale, use);
    else
        ProjectVertices(vp, m.npoints, m.points, screen, exact, fixed, nullptr, outcodes, zmin,
                        zscale);
    QVERTEX q[3];
    for (QVERTEX& v : q) v.unused = 0;
    for (int f = 0; f < m.nfaces; ++f) {
        const uint8_t flag = flags[f];
        if (flag == kFaceDegenerate || (cull && flag == kFaceBack)) continue;
        const int32_t* idx = m.faces + 3 * f;
        const uint8_t o0 = outcodes[idx[0]], o1 = outcodes[idx[1]], o2 = outcodes[idx[2]];
        // A bit shared by all three corners puts the whole triangle beyond one side or behind the
        // near plane. Corners outside different sides share none and go on to the clipper.
        if (o0 & o1 & o2) continue;
        const bool back = flag == kFaceBack;
        for (int k = 0; k < 3; ++k) {
            const int32_t i = idx[k];
            q[k].x = screen[i][0];
            q[k].y = screen[i][1];
            // A back face shows the other side of its surface, so its level changes sign: -20
            // shades as 20, while 20 becomes -20 and is clamped to 0.
            q[k].shade = GreyOf(back ? -levels[i] : levels[i]);
            q[k].depth = fixed[i] + (back ? 3000 : 0);
        }
        // The plain fill reads only position, shade and depth, so the outcode, exact coordinates
        // and world point are filled in only for triangles that need clipping.
        if ((o0 | o1 | o2) == 0) {
            FillShadedTriangle(&q[0], &q[1], &q[2]);
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            const int32_t i = idx[k];
            q[k].outcode = outcodes[i];
            q[k].ex = exact[i][0];
            q[k].ey = exact[i][1];
            const double* p = m.points + 3 * i;
            q[k].p[0] = p[0], q[k].p[1] = p[1], q[k].p[2] = p[2];
        }
        ClipShadedTriangle(&q[0], &q[1], &q[2], flag, zmin, zscale);
    }
}

// Quick-shade mode on, the viewports regenerated, the picture kept until
// the user ends the pause, then wireframe again.
int QuickShadePause(bool all)
{
    // The mode must be on before the regeneration, and off again before the last loop, or the
    // viewports would not return to wireframe.
    SetQuickShade(1);
    if (all)
        RegenAllViewports();
    else
        RegenViewport(ActiveViewport);
    ViewPauseLoop();
    SetQuickShade(0);
    // Goes by the shaded mark and not by the all argument, so a viewport shaded earlier by
    // QRender1 is regenerated as well if it still carries the mark.
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next)
        if (vp->shaded) RegenViewport(vp);
    return 1;
}

}  // namespace

int QRenderViewport(VIEWPORT* vp)
{
    if (!vp) return 0;
    // Marked before the buffer checks, so even a viewport that cannot be drawn is regenerated when
    // QuickShadePause ends.
    vp->shaded = 1;
    QuickShadeTarget = vp;
    if (!vp->bits || !vp->rows || !vp->zbuffer || vp->Width <= 0 || vp->Height <= 0) return 0;
    // Filling with 0xFF bytes sets each 16-bit depth to 0xFFFF, the empty value, which any drawn
    // depth passes.
    memset(vp->zbuffer, 0xFF, (size_t)vp->zrowbytes * (size_t)vp->zheight);
    // The boxes of objects left after an interruption are drawn in black.
    SetRasterTarget(vp);
    if (!ComputeDepthRange(vp, kQuickDepthMax)) {
        // The background the caller filled in is what there is to see.
        FlushViewport(vp);
        return 0;
    }
    const bool cull = RenderCullBackFaces != 0;
    // Polled as the wireframe regeneration polls: every kObjectsPerPoll
    // objects, not between two small ones.
    INTERRUPTFN test = RedrawInterruption == 1 ? nullptr : ViewportInterrupt;
    bool interrupted = false;
    unsigned n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next, ++n) {
        // n counts hidden and meshless objects too, and the first poll comes at the first object.
        // After an interruption there is no more polling.
        if (!interrupted && test && n % kObjectsPerPoll == 0 && test()) interrupted = true;
        RENDERMESH m;
        if (!IsObjectVisible(h) || !GetShadingMesh(h, &m)) continue;
        if (interrupted) {
            // The rest of the list is still walked, but each remaining visible mesh object costs
            // only a box.
            BBOX box = {};
            OBJCLASS* c = ClassOf(h);
            if (c->GetBox && c->GetBox(h, &box) && box.valid) DrawBBox(vp, &box, 1);
            continue;
        }
        ShadeMesh(vp, m, cull);
    }
    FlushViewport(vp);
    // An interrupted picture has been flushed to the screen all the same; 0 says only that it is
    // incomplete.
    return interrupted ? 0 : 1;
}

int QRender1()
{
    // The answer 1 means there was an active viewport, not that its picture was completed. Unlike
    // QRender, this neither pauses nor goes back to wireframe.
    if (!ActiveViewport) return 0;
    QRenderViewport(ActiveViewport);
    return 1;
}

int QRender()
{
    return QuickShadePause(false);
}

int QRenderAll()
{
    return QuickShadePause(true);
}
