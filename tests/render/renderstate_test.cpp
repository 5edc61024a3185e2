// The render state: the viewport record comes back byte for byte after the
// render changed every field a render changes; band rows and pixel
// footprint by anti-aliasing level; the options as they were at the start;
// the release frees what the state owns (through the hooks of lights and
// fragment stores) and leaves every field empty.
#include "core/settings.h"
#include "core/view_types.h"
#include "render/dib.h"
#include "render/renderstate.h"
#include "view/view_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace renderstate_test {

namespace {

int g_rs_lights_freed = 0, g_rs_light_count = 0, g_rs_stores_freed = 0;
void RenderStateFreeLights(LIGHT* lights, int count)
{
    ++g_rs_lights_freed;
    g_rs_light_count = count;
    free(lights);
}
void RenderStateFreeStore(FRAGMENTSTORE* store)
{
    ++g_rs_stores_freed;
    free(store);
}

template <class T> bool RenderStateAllZero(const T& t)
{
    static const T zero = {};
    return memcmp(&t, &zero, sizeof t) == 0;
}

using RenderState = viewtest::ViewportTest;

TEST_F(RenderState, TheViewportComesBackByteForByte)
{
    VIEWPORT* vp = MakeViewport(300, 200, viewtest::View::Perspective);
    std::vector<uint8_t> before(sizeof *vp);
    memcpy(before.data(), vp, sizeof *vp);
    RENDERWIDE* wide = (RENDERWIDE*)calloc(1, sizeof(RENDERWIDE));
    ASSERT_EQ(BeginRenderState(wide, vp), 1);
    EXPECT_EQ(wide->viewport, vp);
    // Every field a render changes: size, centres, scales, boxes, screen
    // transforms, depth buffer and depth range.
    uint16_t band_z[16];
    vp->Width = 1201, vp->Height = 801;
    vp->xoff = 600, vp->yoff = 400, vp->windowsize = 400;
    vp->scale *= 4, vp->invscale /= 4;
    for (int k = 0; k < 4; ++k) vp->bufferbox[k] = vp->clipbox[k] = 17 * k;
    for (int k = 0; k < 16; ++k) vp->rasterproj[k] = vp->windowproj[k] = k;
    vp->zbuffer = band_z;
    vp->zwidth = 1204, vp->zheight = 301, vp->zrowbytes = 2408;
    vp->depthoffset = 3.5, vp->depthscale = 1e4;
    RestoreRenderViewport(wide);
    EXPECT_EQ(memcmp(vp, before.data(), sizeof *vp), 0);
    vp->Width = 5;
    ReleaseRenderWide(wide);
    EXPECT_EQ(memcmp(vp, before.data(), sizeof *vp), 0);
    EXPECT_TRUE(RenderStateAllZero(*wide));
    // Released twice, or without a viewport: nothing happens.
    ReleaseRenderWide(wide);
    EXPECT_EQ(BeginRenderState(wide, nullptr), 0);
    EXPECT_TRUE(RenderStateAllZero(*wide));
    free(wide);
}

TEST(RenderStateTable, BandRowsFootprintAndOptions)
{
    struct Row {
        int antialias, rows;
        double footprint;
    } rows[] = {{0, 100, 3.0}, {1, 201, 6.0}, {2, 301, 12.0}, {-1, 100, 3.0}, {7, 301, 12.0}};
    for (const Row& r : rows) {
        EXPECT_EQ(RenderBandRows(r.antialias), r.rows) << r.antialias;
        EXPECT_EQ(RenderPixelFootprint(r.antialias), r.footprint) << r.antialias;
    }
    const int aa = RenderAntialias, cull = RenderCullBackFaces, shadows = RenderShadows;
    RenderAntialias = 2;
    RenderCullBackFaces = 1;
    RenderShadows = 2;
    VIEWPORT vp = {};
    RENDERWIDE* wide = (RENDERWIDE*)calloc(1, sizeof(RENDERWIDE));
    ASSERT_EQ(BeginRenderState(wide, &vp), 1);
    EXPECT_EQ(wide->band_height, 301);
    EXPECT_EQ(wide->footprint, 12.0);
    EXPECT_EQ(wide->options.antialias, 2);
    EXPECT_EQ(wide->options.cull_back_faces, 1);
    EXPECT_EQ(wide->options.shadows, 2);
    EXPECT_EQ(wide->options.shadow_map_size, ShadowMapSize);
    EXPECT_EQ(wide->options.shadow_offset, ShadowOffset);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(wide->options.background[k], RenderBackground[k]);
        EXPECT_EQ(wide->options.ambient[k], RenderAmbient[k]);
    }
    // The options are the render's own: a change during it is not seen.
    RenderAntialias = 0;
    EXPECT_EQ(wide->options.antialias, 2);
    RenderAntialias = aa;
    RenderCullBackFaces = cull;
    RenderShadows = shadows;
    ReleaseRenderWide(wide);
    free(wide);
}

TEST(RenderStateRelease, EveryFieldEmptiedAndEveryBlockFreed)
{
    VIEWPORT vp = {};
    RENDERWIDE* wide = (RENDERWIDE*)calloc(1, sizeof(RENDERWIDE));
    ASSERT_EQ(BeginRenderState(wide, &vp), 1);
    wide->zmin = 1, wide->zscale = 2;
    wide->lights = (LIGHT*)calloc(3, 64);  // three records of the lights to come
    wide->light_count = 3;
    wide->free_lights = RenderStateFreeLights;
    RENDERBAND bands[2] = {};
    for (RENDERBAND& b : bands) {
        b.bitmap = CreateDIB(64, 201, 24);
        b.rows = (uint8_t**)calloc(201, sizeof(uint8_t*));
        b.ystart = 100, b.yend = 300;
        b.material.red = 255;
        b.material.transparency = 0x80;
        b.fragments = (FRAGMENTSTORE*)calloc(1, 64);
        b.free_fragments = RenderStateFreeStore;
    }
    g_rs_lights_freed = g_rs_stores_freed = 0;
    ReleaseRenderState(wide, bands, 2);
    EXPECT_EQ(g_rs_lights_freed, 1);
    EXPECT_EQ(g_rs_light_count, 3);
    EXPECT_EQ(g_rs_stores_freed, 2);
    EXPECT_TRUE(RenderStateAllZero(*wide));
    for (const RENDERBAND& b : bands) EXPECT_TRUE(RenderStateAllZero(b));
    free(wide);

    // Release hooks with nothing to release are not called.
    RENDERWIDE* bare = (RENDERWIDE*)calloc(1, sizeof(RENDERWIDE));
    bare->free_lights = RenderStateFreeLights;
    RENDERBAND hook_only = {};
    hook_only.free_fragments = RenderStateFreeStore;
    g_rs_lights_freed = g_rs_stores_freed = 0;
    ReleaseRenderState(bare, &hook_only, 1);
    EXPECT_EQ(g_rs_lights_freed, 0);
    EXPECT_EQ(g_rs_stores_freed, 0);
    EXPECT_TRUE(RenderStateAllZero(*bare));
    EXPECT_TRUE(RenderStateAllZero(hook_only));
    free(bare);
}

}  // namespace

}  // namespace renderstate_test
