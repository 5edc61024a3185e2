// shadowmap.h - the depth maps of spot lights and the shadow tests.
//
// A light's map is the scene seen from the apex through its cone: a square
// of s x s unsigned 16-bit depths (0xFFFF empty) in a perspective view
// whose centre is s/2, rendered by a depth-only copy of the camera pass
// (no band, span ends truncated).  A shaded point is moved toward the light
// by the shadow offset and compared with the map ten depth units below its
// own depth, never below 0: "Normal" filters the 3 x 3 texels around it,
// "Best" samples up to 4 x 4 points over the pixel's footprint on the
// tangent plane.
#pragma once

#include "core/view_types.h"

#include <cstdint>

struct LIGHT;
struct RENDERITEM;

// The near clip plane of a shadow view lies this fraction of the cone's
// height in front of the apex (well above the 1e-6 depth limit).
constexpr double kShadowNearFraction = 1e-4;
constexpr double kShadowNearLimit = 1e-6;

// One polygon vertex of the depth pass.
struct SHADOWVERTEX {
    double x, y;    // the rounded map point
    double ex, ey;  // the exact map point
    double depth;
    int32_t outcode;
    double position[3];
};

// Fills the light's shadow view for a map of size x size and allocates the
// map (RenderAlloc): 1, or 0 without a map (a size below 1, no memory).
int BuildShadowView(LIGHT* light, int size);
// Renders the map of a shadow view: 1, or 0 when the view has no map, no
// depth range (nothing in front of the light) or no scratch arrays for a
// mesh.
int RenderShadowMap(VIEWPORT* view, const RENDERITEM* items, int count);

void MakeShadowVertex(SHADOWVERTEX* out, int i, const double (*exact)[2], const double* depths,
                      const uint8_t* outcodes, const double* points);
void ShadowTriangle(VIEWPORT* view, const SHADOWVERTEX* v0, const SHADOWVERTEX* v1,
                    const SHADOWVERTEX* v2);
int ShadowNearClipVertex(const VIEWPORT* view, const SHADOWVERTEX* a, const SHADOWVERTEX* b,
                         SHADOWVERTEX* out);
int ShadowClipPolygon(const VIEWPORT* view, const SHADOWVERTEX* in, int n, SHADOWVERTEX* out,
                      int* m);
int ShadowCalcClipInt(const VIEWPORT* view, const SHADOWVERTEX* a, const SHADOWVERTEX* b,
                      int side, SHADOWVERTEX* out);
void ShadowFillPolygon(VIEWPORT* view, const SHADOWVERTEX* v, int n);

// The shadow edge: x and 1/depth.
struct SHADOWEDGE {
    double x, dx;
    double w, dw;
};
void ShadowSetupEdge(SHADOWEDGE* e, const SHADOWVERTEX* from, const SHADOWVERTEX* to);
void ShadowStepEdge(SHADOWEDGE* e);
void ShadowSetupSpan(SHADOWEDGE* span, const SHADOWEDGE* left, const SHADOWEDGE* right);
void ShadowSpan(VIEWPORT* view, int row, const SHADOWEDGE* left, const SHADOWEDGE* right);

// The lit fraction 0 .. 1 of world point P ("Normal"): 0 when its 3 x 3
// block leaves the map or P is not in front of the light.  With the
// surface's unit normal n, each texel is weighed by how much of it lies
// within a texel of P's exact place (edges blend instead of stepping a
// whole texel) and compared with the depth of P's tangent plane there,
// less its slope across a texel (a slanted lit face does not shadow
// itself); without it, the plain count of the block at P's own depth.
double ShadowFactor3x3(const double* P, const VIEWPORT* view, double zmin, double zscale,
                       const double* n = nullptr);
// The lit fraction over the footprint ("Best"); samples outside the map
// are lit; 0 when a corner ray misses the tangent plane or a projection
// fails.
double ShadowFactorArea(const double* P, const double* n, const VIEWPORT* camera,
                        const VIEWPORT* view, double footprint, double zmin, double zscale);
// 1 when (column, row) is in the map and its entry is below `depth` (both
// unsigned 16-bit).
int ShadowMapOccludes(int column, int row, int depth, const VIEWPORT* view);
