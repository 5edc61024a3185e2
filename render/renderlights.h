// renderlights.h - the lights of a render and the colour of a pixel.
//
// Every spotlight object of the document becomes a spot light: the light
// sits at the cone's apex and shines toward the base; inside the hotspot
// cone it is full, between the hotspot and the outer cone it falls off
// smoothly (3t^2 - 2t^3), outside it nothing.  A document without
// spotlights is lit by one white headlight from the camera's side.  With
// shadows on each spot light carries a depth map of the scene seen from
// its apex (shadowmap.h).
//
// A pixel's colour: the ambient share of the base colour (the object's
// colour or its texel), plus per light a diffuse share and, with a shine,
// a highlight; a highlight only arrives where the light does (the normal
// faces the light), weighted by the spot and shadow factors like the
// diffuse share.  Channels are clamped to 0 .. 255; roundings are to the
// nearest integer, halves away from zero.
#pragma once

#include "core/list.h"
#include "core/view_types.h"

#include <cstdint>

struct RENDERITEM;

constexpr int kSpotLight = 0, kHeadLight = 2;
constexpr int kLightListGrowStep = 10;

struct LIGHT {
    int32_t type;  // kSpotLight or kHeadLight
    double origin[3], xaxis[3], yaxis[3];  // the cone frame: base centre and axes
    double radius, height;
    double direction[3];  // headlight: unit vector toward the light
    VIEWPORT view;        // shadow view and depth map (zbuffer); zero without
    double zmin, zscale;  // the shadow view's depth range
    double apex[3];
    double axis[3];  // unit, from the base toward the apex
    double hotspot;  // clamped to [0, 1]
    double cos_outer, cos_hot;
    double falloff;  // 1 / (cos_hot - cos_outer), 0 when they are equal
    uint8_t color[3];  // red, green, blue
};

// Objects of the spotlight class in the document.
int CountSpotlights();
// The light list for a render through `vp`: a spot light per spotlight in
// document order (with shadows on, each with its depth map when one can be
// had), or the white headlight alone.  A spotlight whose cone has no radius
// or no height lights nothing and keeps no map.  1; 0 (list empty) when
// memory for the list ran out.
int CreateRenderLights(VIEWPORT* vp, int shadows, RENDERITEM* items, int count, LIST* lights);
// Frees every depth map and the list's block.
void FreeRenderLights(LIST* lights);
// The same for an array taken out of a list (the render state's hook).
void FreeRenderLightArray(LIGHT* lights, int count);

// The world point of pixel (x, y) at `depth` in the render viewport.
void PixelWorldPosition(const VIEWPORT* vp, double x, double y, double depth, double* P);

// Writes blue, green, red at `pixel` for the current band's material with
// the render-wide lights, ambient colour and shadow option.  The normal is
// unit or zero; (x, y) the pixel in the rendered image; u, v are read with
// texturing or bump mapping on.  A texel out of its bitmap leaves the pixel
// unwritten.
void ShadePixel(uint8_t* pixel, const double* normal, int x, int y, double depth, double u,
                double v);
