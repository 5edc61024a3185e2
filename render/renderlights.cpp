// renderlights.cpp - the light list and ShadePixel.
#include "render/renderlights.h"

#include "core/vecmath.h"
#include "document/object.h"
#include "document/spotlight.h"
#include "render/rendertex.h"
#include "render/renderstate.h"
#include "render/shadowmap.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

double DotRenderlights(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Nearest integer, halves away from zero, for channel values.
double RoundRenderlights(double x)
{
    return x >= 0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
}

// Rounds, then clamps, as highlights and several lights can carry a sum past 255: 254.6 gives 255,
// and so does 300.
uint8_t ChannelRenderlights(double c)
{
    c = RoundRenderlights(c);
    return (uint8_t)(c < 0 ? 0 : c > 255 ? 255 : c);
}

// Unit vector from a to b; the cone's cosines come from these.
void UnitBetweenRenderlights(const double* a, const double* b, double* out)
{
    VectorBetween(a, b, out);
    NormalizeOrZero(out);
}

// A cone the files may hold but that bounds no light: no radius, no height,
// or not numbers.
bool DegenerateConeRenderlights(const SPOTLIGHTOBJ* s)
{
    const double r = s->cone.circle.radius, h = s->cone.height;
    return !(std::isfinite(r) && std::isfinite(h)) || r == 0 || h == 0;
}

// Turns a cone object into a light at the apex shining towards the base circle, with the cone's
// edges stored as cosines so that ShadePixel can test a pixel with one dot product.
void MakeSpotRenderlights(const SPOTLIGHTOBJ* s, LIGHT* l)
{
    const CPLANE& f = s->cone.circle.frame;
    l->type = kSpotLight;
    memcpy(l->origin, f.origin, sizeof l->origin);
    memcpy(l->xaxis, f.xaxis, sizeof l->xaxis);
    memcpy(l->yaxis, f.yaxis, sizeof l->yaxis);
    l->radius = s->cone.circle.radius;
    l->height = s->cone.height;
    l->color[0] = s->header.red;
    l->color[1] = s->header.green;
    l->color[2] = s->header.blue;
    // A fraction of the radius; held within 0 to 1 so that the fully lit inner cone never reaches
    // outside the outer one.
    l->hotspot = s->hotspot < 0 ? 0 : s->hotspot > 1 ? 1 : s->hotspot;
    CrossProduct(l->xaxis, l->yaxis, l->axis);
    NormalizeOrZero(l->axis);
    PointAlongVector(l->origin, l->axis, l->height, l->apex);
    if (DegenerateConeRenderlights(s)) {
        // Reaches no point: the spot test needs a cosine above cos outer,
        // and no clamped cosine is above 1.
        l->cos_outer = l->cos_hot = 1;
        l->falloff = 0;
        return;
    }
    // For radius 3, height 4 and hotspot 0.5, the outer edge is 5 long and cos_outer is 4 / 5 =
    // 0.8; the inner edge is about 4.272 long and cos_hot about 0.936. The falloff is then about 1
    // / 0.136, or 7.3.
    double rim[3], hot[3], d[3];
    PointAlongVector(l->origin, l->xaxis, l->radius, rim);
    PointAlongVector(l->origin, l->xaxis, l->radius * l->hotspot, hot);
    UnitBetweenRenderlights(rim, l->apex, d);
    l->cos_outer = DotClamped(d, l->axis);
    UnitBetweenRenderlights(hot, l->apex, d);
    l->cos_hot = DotClamped(d, l->axis);
    const double diff = l->cos_hot - l->cos_outer;
    // With a hotspot of 1 the cosines are equal; 0 avoids the division and goes unused, as no
    // pixel lies between the two edges.
    l->falloff = diff != 0 ? 1 / diff : 0;
}

// The null pointer afterwards allows a repeated call and tells ShadePixel that this light casts no
// shadows.
void FreeMapRenderlights(LIGHT* l)
{
    free(l->view.zbuffer);
    l->view.zbuffer = nullptr;
}

// The view vector of a pixel at P.
void ViewVectorRenderlights(const VIEWPORT* vp, const double* P, double* V)
{
    if (vp->projection == 2) {
        VectorBetween(P, vp->camera, V);
        NormalizeOrZero(V);
    } else {
        // The z axis points into the scene, the way depth grows in PixelWorldPosition, so its
        // negative points back at the viewer.
        for (int k = 0; k < 3; ++k) V[k] = -vp->vzaxis[k];
    }
}

}  // namespace

int CountSpotlights()
{
    int n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) n += SpotlightOf(h) != nullptr;
    return n;
}

// Makes one light per spotlight, in object order, and a head light only when there are none. The
// shadow map size is read from RenderWide.options, which must be filled in before this runs with
// shadows on.
int CreateRenderLights(VIEWPORT* vp, int shadows, RENDERITEM* items, int count, LIST* lights)
{
    InitList(lights, sizeof(LIGHT), kLightListGrowStep);
    for (HEADER* h = FirstHeader; h; h = h->next) {
        const SPOTLIGHTOBJ* s = SpotlightOf(h);
        if (!s) continue;
        LIGHT light = {};
        LIGHT* l = &light;
        MakeSpotRenderlights(s, l);
        if (shadows && !DegenerateConeRenderlights(s)) {
            // A light whose map cannot be had, or whose view sees nothing,
            // keeps no map: every point it reaches is lit.
            if (!BuildShadowView(l, RenderWide.options.shadow_map_size) ||
                !RenderShadowMap(&l->view, items, count)) {
                FreeMapRenderlights(l);
            } else {
                // The map's own depth range goes into the light, because ShadePixel passes it
                // along when comparing a pixel with the map.
                l->zmin = l->view.depthoffset;
                l->zscale = l->view.depthscale;
            }
        }
        // Until the light is in the list, this local holds the only pointer to its map, so a
        // failure frees that map separately before releasing the lights already listed.
        if (!AddListItem(lights, l)) {
            FreeMapRenderlights(l);
            FreeRenderLights(lights);
            return 0;
        }
    }
    if (lights->count) return 1;
    LIGHT head = {};
    head.type = kHeadLight;
    head.color[0] = head.color[1] = head.color[2] = 255;
    // A single direction for the whole picture, from target to camera; if the two coincide it is
    // zero and only ambient light remains.
    UnitBetweenRenderlights(vp->target, vp->camera, head.direction);
    return AddListItem(lights, &head) ? 1 : 0;
}

// For lights held as a plain heap array instead of a LIST; the maps go first, since freeing the
// array loses their pointers. A null array is accepted.
void FreeRenderLightArray(LIGHT* lights, int count)
{
    for (int i = 0; lights && i < count; ++i) FreeMapRenderlights(&lights[i]);
    free(lights);
}

void FreeRenderLights(LIST* lights)
{
    if (!lights) return;
    for (int i = 0; i < lights->count; ++i) FreeMapRenderlights((LIGHT*)GetListItem(lights, i));
    FreeList(lights);
}

// Undoes the projection of ProjectVertices for a y factor of +1. With xoff 400, invscale 0.005, x
// = 600 and depth 10, a is 1 in a parallel view and 10 in perspective, where offsets widen with
// depth.
void PixelWorldPosition(const VIEWPORT* vp, double x, double y, double depth, double* P)
{
    double a = (x - vp->xoff) * vp->invscale, b = (y - vp->yoff) * vp->invscale;
    if (vp->projection == 2) {
        a *= depth;
        b *= depth;
    }
    PointAlong3Vectors(vp->camera, vp->vxaxis, a, vp->vyaxis, b, vp->vzaxis, depth, P);
}

// Takes material, lights and options from CurrentRenderBand and RenderWide, so both must be set up
// first. The normal is copied, as bump mapping may bend it.
void ShadePixel(uint8_t* pixel, const double* normal, int x, int y, double depth, double u,
                double v)
{
    RENDERBAND* band = CurrentRenderBand;
    const RENDERMATERIAL& m = band->material;
    const VIEWPORT* vp = RenderWide.viewport;
    const RENDEROPTIONS& o = RenderWide.options;
    double base[3] = {m.red, m.green, m.blue};
    // When the texture or the bump lookup returns 0 the function leaves at once and the pixel
    // keeps what it held.
    if (m.texturing && m.texture && !TextureTexel(m.texture, m.texture_rows, u, v, base)) return;
    double n[3] = {normal[0], normal[1], normal[2]};
    if (m.bumping && m.bump && !BumpNormal(m.bump, m.bump_rows, u, v, n)) return;
    const double shine = m.shine;
    double amb[3];
    for (int k = 0; k < 3; ++k) amb[k] = o.ambient[k] / 255.0 * base[k];
    double c[3];
    const LIGHT* lights = RenderWide.lights;
    const int count = RenderWide.light_count;
    double P[3], V[3];
    // The head light is handled apart: it has no cone, falloff or shadow map, and the world
    // position is needed only for a highlight.
    if (count == 1 && lights[0].type == kHeadLight) {
        const double* L = lights[0].direction;
        double g = DotClamped(n, L);
        if (g < 0) g = 0;
        double highlight = 0;
        // No highlight where the light does not arrive.
        if (shine != 0 && g > 0) {
            PixelWorldPosition(vp, x, y, depth, P);
            ViewVectorRenderlights(vp, P, V);
            double R[3];
            // Mirrors the light direction about the normal; the closer the view vector is to it,
            // the stronger the highlight.
            for (int k = 0; k < 3; ++k) R[k] = 2 * g * n[k] - L[k];
            NormalizeOrZero(R);
            const double s = DotClamped(R, V);
            // A larger shine narrows the highlight: for s = 0.9, a shine of 10 adds about 89 and a
            // shine of 100 almost nothing. It is added equally to all three channels, so it is
            // white whatever the base colour.
            if (s >= 0) highlight = 255 * std::pow(s, shine);
        }
        for (int k = 0; k < 3; ++k) c[k] = amb[k] + g * base[k] + highlight;
    } else {
        PixelWorldPosition(vp, x, y, depth, P);
        if (shine != 0) ViewVectorRenderlights(vp, P, V);
        // Ambient and each light's share are rounded separately before being summed, so three
        // lights adding 0.4 each change nothing. Moving the rounding to the end would alter
        // pictures.
        for (int k = 0; k < 3; ++k) c[k] = RoundRenderlights(amb[k]);
        for (int i = 0; i < count; ++i) {
            const LIGHT& l = lights[i];
            if (l.type != kSpotLight) continue;
            double L[3];
            VectorBetween(P, l.apex, L);
            const double sq = DotRenderlights(L, L);
            if (sq < kNormalisable) {
                BandMessage(band, "normalize failure 1 - dist = %g x %g y %g z %g", sq, L[0], L[1],
                            L[2]);
            } else {
                const double len = std::sqrt(sq);
                for (double& q : L) q /= len;
            }
            const double a = DotClamped(L, l.axis);
            // The comparison is strict, which is what keeps a degenerate cone, with its cos_outer
            // of 1, from lighting anything.
            if (!(a > l.cos_outer)) continue;
            double g = DotClamped(n, L);
            if (g < 0) g = 0;
            double f = 1;
            if (a < l.cos_hot) {
                const double t = (a - l.cos_outer) * l.falloff;
                // A smooth step from 0 at the outer edge to 1 at the hotspot, level at both ends
                // so no ring shows. Half way, t = 0.5 gives 0.5; a quarter of the way, t = 0.25
                // gives about 0.156.
                f = t * t * (3 - 2 * t);
            }
            // A light without a map skips this and keeps its full cone factor; otherwise the
            // shadow mode picks the filter, and its result scales both the diffuse part and the
            // highlight.
            if (l.view.zbuffer) {
                if (o.shadows == 1)
                    f *= ShadowFactor3x3(P, &l.view, l.zmin, l.zscale, n);
                else if (o.shadows == 2)
                    f *= ShadowFactorArea(P, n, vp, &l.view, RenderWide.footprint, l.zmin,
                                          l.zscale);
            }
            double highlight = 0;
            if (shine != 0 && g > 0) {
                double R[3];
                for (int k = 0; k < 3; ++k) R[k] = 2 * g * n[k] - L[k];
                NormalizeOrZero(R);
                const double s = DotClamped(R, V);
                if (s >= 0) highlight = 255 * f * std::pow(s, shine);
            }
            const double ga = g * f;
            for (int k = 0; k < 3; ++k) {
                // The light's colour tints the highlight as well as the surface: a pure red light
                // adds nothing to green or blue.
                const double lc = l.color[k] / 255.0;
                c[k] += RoundRenderlights(lc * ga * base[k] + lc * highlight);
            }
        }
    }
    // Pixels are stored blue, green, red, while c runs red, green, blue.
    pixel[0] = ChannelRenderlights(c[2]);
    pixel[1] = ChannelRenderlights(c[1]);
    pixel[2] = ChannelRenderlights(c[0]);
}
