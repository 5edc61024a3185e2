// renderstate.cpp - the render state: begin, restore, release.
#include "render/renderstate.h"

#include "core/settings.h"

#include <cstdlib>
#include <cstring>

RENDERWIDE RenderWide = {};
RENDERBAND RenderBand = {};

namespace {

int Level(int antialias)
{
    return antialias < 0 ? 0 : antialias > 2 ? 2 : antialias;
}

}  // namespace

int RenderBandRows(int antialias)
{
    static const int kRows[3] = {100, 201, 301};
    return kRows[Level(antialias)];
}

double RenderPixelFootprint(int antialias)
{
    static const double kFootprint[3] = {3.0, 6.0, 12.0};
    return kFootprint[Level(antialias)];
}

void TakeRenderOptions(RENDEROPTIONS* o)
{
    o->in_color = RenderInColor;
    o->antialias = RenderAntialias;
    o->cull_back_faces = RenderCullBackFaces != 0;
    for (int k = 0; k < 3; ++k) {
        o->background[k] = RenderBackground[k];
        o->ambient[k] = RenderAmbient[k];
    }
    o->shadows = RenderShadows;
    o->shadow_map_size = ShadowMapSize;
    o->shadow_offset = ShadowOffset;
}

int BeginRenderState(RENDERWIDE* wide, VIEWPORT* vp)
{
    ReleaseRenderWide(wide);
    if (!vp) return 0;
    wide->viewport = vp;
    // Bytes, not members: the record comes back exactly as it was.
    memcpy(&wide->saved, vp, sizeof *vp);
    wide->saved_valid = 1;
    TakeRenderOptions(&wide->options);
    wide->band_height = RenderBandRows(wide->options.antialias);
    wide->footprint = RenderPixelFootprint(wide->options.antialias);
    return 1;
}

void RestoreRenderViewport(RENDERWIDE* wide)
{
    if (wide->viewport && wide->saved_valid) memcpy(wide->viewport, &wide->saved, sizeof wide->saved);
}

void ReleaseRenderBand(RENDERBAND* band)
{
    free(band->bitmap);
    free(band->rows);
    if (band->fragments && band->free_fragments) band->free_fragments(band->fragments);
    memset(band, 0, sizeof *band);
}

void ReleaseRenderWide(RENDERWIDE* wide)
{
    RestoreRenderViewport(wide);
    if (wide->lights && wide->free_lights) wide->free_lights(wide->lights, wide->light_count);
    memset(wide, 0, sizeof *wide);
}

void ReleaseRenderState(RENDERWIDE* wide, RENDERBAND* bands, int count)
{
    for (int i = 0; i < count; ++i) ReleaseRenderBand(&bands[i]);
    ReleaseRenderWide(wide);
}
