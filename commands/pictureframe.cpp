// pictureframe.cpp - the PictureFrame command.
#include "commands/pictureframe.h"

#include "commands/primbuild.h"
#include "core/globals.h"
#include "core/interrupt.h"
#include "core/vecmath.h"
#include "document/kvobject.h"
#include "document/object.h"
#include "render/bitmapfile.h"
#include "render/render_alloc.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getpoint.h"
#include "view/viewport.h"

#include <cstdlib>
#include <cstring>

namespace {

// Turns a picked bitmap and two picked points into a textured rectangle object. PictureFrame fills
// one PICTUREFRAME record step by step, and TrackPictureFrame and BuildPictureFrame read it on
// every cursor move, so the pixel size, first corner and plane must be set before the second
// prompt starts. The preview and the final object both go through BuildPictureFrame, so what was
// drawn is what gets added.
int DrawPictureFrameCallback(VIEWPORT* vp, void* data)
{
    return DrawPictureFrame(vp, static_cast<PICTUREFRAME*>(data));
}

}  // namespace

int BuildPictureFrame(PICTUREFRAME* f)
{
    if (PointsNearlyEqual(f->first, f->second)) return 0;
    if (f->width < 1 || f->height < 1) return 0;
    RECTREC& r = f->rect;
    memcpy(r.frame.origin, f->first, sizeof f->first);
    // The x axis still has its full length here; the width must be taken before the normalizing
    // below reduces it to 1.
    VectorBetween(f->first, f->second, r.frame.xaxis);
    r.width = VectorLength(r.frame.xaxis);
    if (!NormalizeOrZero(r.frame.xaxis)) return 0;
    CplaneNormal(&f->cplane, r.frame.yaxis);
    if (!NormalizeOrZero(r.frame.yaxis)) return 0;
    // The double width comes first, so no integer division occurs: an 800 x 600 bitmap with
    // corners 4 apart gets height 4 * 600 / 800 = 3.
    r.height = r.width * f->height / f->width;
    return 1;
}

int DrawPictureFrame(VIEWPORT* vp, PICTUREFRAME* f)
{
    if (MouseInterrupt()) return 0;
    DrawRectangle(vp, &f->rect, 2);
    DrawPoint(vp, f->first, 2);
    DrawTrackingPoint(vp, f->second);
    return 1;
}

void TrackPictureFrame(GETPOINT* request)
{
    auto* f = static_cast<PICTUREFRAME*>(request->userdata);
    memcpy(f->second, request->point, sizeof f->second);
    if (BuildPictureFrame(f))
        DynamicDraw(request->viewport, DrawPictureFrameCallback, f);
    else
        EraseDynamicDraw();
}

int PictureFrame()
{
    char path[500] = "";
    DIB* bmp = ChooseAndReadBitmap(nullptr, MainWindow, path);
    if (!bmp) return 0;
    PICTUREFRAME f = {};
    f.width = DIBWidth(bmp);
    f.height = DIBHeight(bmp);
    // Only the pixel size is needed from the bitmap; the object later refers to the picture by its
    // path.
    free(bmp);
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.mode = kGpCplane;
    if (GetPoint(&gp) != 0) return 0;
    VIEWPORT* vp = gp.viewport ? gp.viewport : ActiveViewport;
    if (!vp) return 0;
    memcpy(f.first, gp.point, sizeof f.first);
    f.cplane = vp->cplane;
    GETPOINT second;
    InitGetPoint(&second);
    second.mode = kGpPlane;
    second.plane = f.cplane;
    second.hasbase = 1;
    memcpy(second.base, f.first, sizeof f.first);
    second.dyndraw = TrackPictureFrame;
    second.userdata = &f;
    const int rc = GetPoint(&second);
    EraseDynamicDraw();
    if (rc != 0) return 0;
    memcpy(f.second, second.point, sizeof f.second);
    if (!BuildPictureFrame(&f)) return 0;
    // Copied before the surface is made, so running out of memory here leaves nothing to undo.
    char* texture = RenderAllocation([&] { return strdup(path); });
    if (!texture) return 0;
    KV_SURFACE* srf = MakeKvPlaneFromRect(&f.rect);
    HEADER* h = srf ? NewKvObject(srf) : nullptr;
    if (!h) {
        free(texture);
        return 0;
    }
    // The header takes over the new string, so the one it held must be freed first.
    free(h->texture);
    h->texture = texture;
    AddHeader(h);
    UpdateViewports();
    return 1;
}
