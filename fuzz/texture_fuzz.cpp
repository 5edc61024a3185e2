// Fuzz target: any bytes as a render's texture and bump map (read as the
// texture list reads them), sampled over a textured, bumped quad drawn
// into a band: no crash, no read outside a bitmap.
#include "platform/imaging.h"
#include "render/dib.h"
#include "render/renderlights.h"
#include "render/renderscan.h"
#include "render/renderstate.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ImagingSetPixelLimit(1 << 20);
    size_t n = 0;
    void* block = ImagingLoadMemory(data, size, &n);
    if (!block) return 0;
    if (!DIBBlockValid(block, n)) abort();
    DIB* dib = (DIB*)block;
    const int W = 48, H = 24;
    VIEWPORT* vp = (VIEWPORT*)calloc(1, sizeof(VIEWPORT));
    vp->Width = W, vp->Height = H, vp->projection = 1;
    vp->xoff = W / 2.0, vp->yoff = H / 2.0, vp->scale = 1, vp->invscale = 1;
    vp->camera[2] = 100, vp->vzaxis[2] = -1, vp->vxaxis[0] = 1, vp->vyaxis[1] = 1;
    LIGHT head = {};
    head.type = kHeadLight;
    head.color[0] = head.color[1] = head.color[2] = 255;
    head.direction[2] = 1;
    RenderWide = {};
    RenderWide.viewport = vp;
    RenderWide.lights = &head;
    RenderWide.light_count = 1;
    RenderWide.zmin = 0, RenderWide.zscale = 100;
    RENDERBAND band = {};
    band.bitmap = CreateDIB(W, H, 24);
    band.rows = DIBRowTable(band.bitmap);
    band.zbuffer = (uint16_t*)malloc(sizeof(uint16_t) * W * H);
    for (int i = 0; i < W * H; ++i) band.zbuffer[i] = 0xFFFF;
    band.zwidth = W, band.ystart = 0, band.yend = H - 1;
    band.material.red = band.material.green = band.material.blue = 128;
    band.material.shine = 9;
    band.material.texturing = band.material.bumping = 1;
    band.material.texture = band.material.bump = dib;
    RENDERBAND* saved = CurrentRenderBand;
    CurrentRenderBand = &band;
    // u and v run past both ends so that the clamps are met too.
    const double corner[4][4] = {{-3, -2, -0.3, -0.2}, {W + 2, -1, 1.3, -0.1}, {W + 1, H + 3, 1.2, 1.4}, {-2, H + 1, -0.4, 1.1}};
    RENDERVERTEX v[4];
    for (int i = 0; i < 4; ++i) {
        RENDERVERTEX& r = v[i];
        memset(&r, 0, sizeof r);
        r.ex = r.x = corner[i][0];
        r.ey = r.y = corner[i][1];
        r.u = corner[i][2];
        r.v = corner[i][3];
        r.depth = 0.5 + 0.1 * i;
        r.normal[0] = 0.1 * i, r.normal[2] = 1;
        r.outcode = (r.ex < 0 ? 1 : r.ex > W - 1 ? 2 : 0) | (r.ey < 0 ? 4 : r.ey > H - 1 ? 8 : 0);
    }
    RenderTriangle(&v[0], &v[1], &v[2]);
    RenderTriangle(&v[0], &v[2], &v[3]);
    CurrentRenderBand = saved;
    free(band.messages);
    free(band.zbuffer);
    free(band.rows);
    free(band.bitmap);
    free(vp);
    RenderWide = {};
    free(block);
    return 0;
}
