// render_pixels_bench.cpp - the renderer's pixel stages on their own, in
// the program running on the headless window system (one core, medians of
// 9 rounds, the first argument):
//   fill:   a 1600 x 1000 image of 100 spheres (100k triangles) on a ground
//           plane, drawn band by band (100 rows) with the headlight, in
//           Mpixel/s of shaded pixels; interleaved with a plain float
//           edge-function rasteriser of this file on the same triangles,
//           calling the same ShadePixel for its pixels;
//   shade:  ShadePixel in ns per pixel over the ground: headlight; two
//           spots; two spots with Normal and with Best shadows; textured
//           and bumped;
//   maps:   RenderShadowMap of the scene in ms at 512 and 2048.
// No peer does these stages alone: figures only; the frame goal belongs to
// the whole render.

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/settings.h"
#include "document/mesh.h"
#include "document/meshprim.h"
#include "document/object.h"
#include "document/spotlight.h"
#include "headless_program.h"
#include "render/renderbuf.h"
#include "render/renderitems.h"
#include "render/renderlights.h"
#include "render/renderscan.h"
#include "render/renderstate.h"
#include "render/rendertex.h"
#include "render/shadowmap.h"
#include "view/navigate.h"
#include "view/projection.h"

namespace {

using bench::RunUntilIdle;
using bench::Median;
using bench::TimeMs;

// Takes ownership of md: the mesh object is built from it and md is then freed here, whether or
// not an object came out. A null md or a failed build adds nothing to the document, and the caller
// isn't told.
void AddMeshData(MESHDATA* md)
{
    MESHOBJ* m = md ? MakeMeshObject(md) : nullptr;
    FreeMeshData(md);
    if (m) HookupObject(&m->header);
}

// Hooks up a 24 x 18 rectangle at z = -0.5 as two triangles sharing the diagonal 0-2. Both are
// wound counterclockwise seen from above, so their front faces up, toward the camera. Returns null
// when no object could be made.
HEADER* AddGround()
{
    MESHDATA md;
    InitMeshData(&md, 4);
    const double p[4][3] = {{-12, -9, -0.5}, {12, -9, -0.5}, {12, 9, -0.5}, {-12, 9, -0.5}};
    for (auto& q : p) AddMeshPoint(&md, q);
    const int32_t f[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (auto& t : f) AddMeshFace(&md, t);
    double *u = (double*)malloc(4 * sizeof(double)), *v = (double*)malloc(4 * sizeof(double));
    const double us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    memcpy(u, us, sizeof us);
    memcpy(v, vs, sizeof vs);
    // The coordinate arrays go in by address; whatever u and v hold after the call is freed here.
    MESHOBJ* m = NewMeshObject(&md, &u, &v, nullptr);
    free(u);
    free(v);
    FreePointArrays(reinterpret_cast<POINTARRAYS*>(&md));
    if (!m) return nullptr;
    HookupObject(&m->header);
    return &m->header;
}

// Buffers for one strip of the image, reused for each strip in turn. The bitmap and the row table
// are released by hand at the end of main, while z frees itself.
struct Band {
    DIB* bitmap = nullptr;
    uint8_t** rows = nullptr;
    std::vector<uint16_t> z;
};

// The render state as the driver sets it (lights built by the caller).
RENDERITEM* Items(int* count)
{
    // The array passes to the caller, who releases it with free.
    RENDERITEM* items = nullptr;
    CollectRenderItems(&items, count);
    return items;
}

// Takes one item through face classification, projection and triangle setup into the current band.
// It reads RenderWide and CurrentRenderBand, so the viewport, depth range, lights and band buffers
// must be set before the call.
void DrawItem(const RENDERITEM& item, bool cull)
{
    const VIEWPORT* vp = RenderWide.viewport;
    const RENDERMESH& m = item.mesh;
    RENDERMATERIAL& mat = CurrentRenderBand->material;
    // Clears what the previous item or shading test left in the shared material, texture pointers
    // included.
    memset(&mat, 0, sizeof mat);
    mat.red = item.object->red, mat.green = item.object->green, mat.blue = item.object->blue;
    mat.shine = 20;
    int pcap = 0, fcap = 0;
    GetRenderBuffers(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &pcap, &fcap);
    // Growing has to come before the buffer pointers are fetched below. Taking the larger of need
    // and capacity keeps one buffer from shrinking when just the other is too small.
    if (m.npoints > pcap || m.nfaces > fcap) GrowRenderBuffers(std::max(m.npoints, pcap), std::max(m.nfaces, fcap));
    int16_t(*screen)[2];
    double(*exact)[2];
    uint8_t *outcodes, *use, *flags;
    int32_t *fixed, *shades;
    double* depths;
    GetRenderBuffers(&screen, &exact, &outcodes, &use, &fixed, &depths, &shades, &flags, nullptr, nullptr);
    // Runs before projection because the use marks it is given are what ProjectUsedVertices goes
    // by when culling.
    ClassifyFaces(vp, m.points, m.faces, m.face_normals, m.nfaces, m.npoints, flags, use);
    if (cull)
        ProjectUsedVertices(vp, m.npoints, m.points, screen, exact, nullptr, depths, outcodes,
                            RenderWide.zmin, RenderWide.zscale, use);
    else
        ProjectVertices(vp, m.npoints, m.points, screen, exact, nullptr, depths, outcodes,
                        RenderWide.zmin, RenderWide.zscale);
    for (int f = 0; f < m.nfaces; ++f) {
        if (flags[f] == kFaceDegenerate || (cull && flags[f] == kFaceBack)) continue;
        RENDERVERTEX rv[3];
        for (int k = 0; k < 3; ++k)
            MakeRenderVertex(&rv[k], m.faces[3 * f + k], exact, depths, outcodes, m.points,
                             m.vertex_normals, nullptr, nullptr);
        // A bit left after the AND means all three corners lie outside the same limit, so nothing
        // can show. A triangle with corners outside different limits may still cross the view and
        // goes on.
        if (rv[0].outcode & rv[1].outcode & rv[2].outcode) continue;
        RenderTriangle(&rv[0], &rv[1], &rv[2]);
    }
}

// The float rasteriser: projected points, edge functions over each
// triangle's box within the band, 1/depth interpolated, ShadePixel for the
// pixels that win the 16-bit depth test.
struct FloatFill {
    std::vector<double> sx, sy, w;
    std::vector<double> nrm;
    void Draw(const RENDERITEM& item, int ystart, int yend, uint8_t** rows, uint16_t* z, int W)
    {
        const VIEWPORT* vp = RenderWide.viewport;
        const RENDERMESH& m = item.mesh;
        RENDERMATERIAL& mat = CurrentRenderBand->material;
        memset(&mat, 0, sizeof mat);
        mat.red = item.object->red, mat.green = item.object->green, mat.blue = item.object->blue;
        mat.shine = 20;
        sx.resize(m.npoints), sy.resize(m.npoints), w.resize(m.npoints);
        for (int i = 0; i < m.npoints; ++i) {
            const double* p = m.points + 3 * i;
            const double d = vp->PZ.a * p[0] + vp->PZ.b * p[1] + vp->PZ.c * p[2] + vp->PZ.d;
            double x = vp->PX.a * p[0] + vp->PX.b * p[1] + vp->PX.c * p[2] + vp->PX.d;
            double y = vp->PY.a * p[0] + vp->PY.b * p[1] + vp->PY.c * p[2] + vp->PY.d;
            // The division by depth gives perspective; any other projection keeps x and y as they
            // are.
            if (vp->projection == 2) x /= d, y /= d;
            sx[i] = vp->xoff + vp->scale * x, sy[i] = vp->yoff + vp->scale * y, w[i] = 1 / d;
        }
        for (int f = 0; f < m.nfaces; ++f) {
            const int32_t* t = m.faces + 3 * f;
            const double x0 = sx[t[0]], y0 = sy[t[0]], x1 = sx[t[1]], y1 = sy[t[1]], x2 = sx[t[2]], y2 = sy[t[2]];
            const double area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
            // area is twice the signed area. Corners (0,0), (10,0), (0,10) give 100; swapping two
            // of them gives -100. Back faces and zero-area triangles thus drop out here, which
            // also keeps the division for inv valid.
            if (area <= 0) continue;
            const int xmin = std::max(0, (int)std::floor(std::min({x0, x1, x2})));
            const int xmax = std::min(W - 1, (int)std::ceil(std::max({x0, x1, x2})));
            // Both ends are inclusive. A triangle wholly outside the band gets ymin > ymax, so its
            // loops do nothing.
            const int ymin = std::max(ystart, (int)std::floor(std::min({y0, y1, y2})));
            const int ymax = std::min(yend, (int)std::ceil(std::max({y0, y1, y2})));
            const double inv = 1 / area;
            for (int y = ymin; y <= ymax; ++y)
                for (int x = xmin; x <= xmax; ++x) {
                    // Weights of the three corners at the pixel. For (0,0), (10,0), (0,10) and
                    // pixel (2,3): b0 = (8*7 - 2*3)/100 = 0.5, b1 = (6 + 14)/100 = 0.2, b2 = 0.3.
                    const double b0 = ((x1 - x) * (y2 - y) - (x2 - x) * (y1 - y)) * inv;
                    const double b1 = ((x2 - x) * (y0 - y) - (x0 - x) * (y2 - y)) * inv;
                    const double b2 = 1 - b0 - b1;
                    if (b0 < 0 || b1 < 0 || b2 < 0) continue;
                    // In perspective 1/depth, not depth, is linear across the screen: halfway
                    // between depths 10 and 30 this gives 1/(0.05 + 0.0167) = 15, not 20.
                    const double depth = 1 / (b0 * w[t[0]] + b1 * w[t[1]] + b2 * w[t[2]]);
                    const uint16_t zz = DepthToZ(depth, RenderWide.zmin, RenderWide.zscale);
                    uint16_t& e = z[(size_t)(y - ystart) * W + x];
                    // Smaller is nearer, and a tie keeps the earlier pixel, so a shared edge at
                    // equal depth isn't shaded twice. A value of 0xFFFF can't beat the cleared
                    // buffer.
                    if (zz >= e) continue;
                    e = zz;
                    double n[3];
                    for (int k = 0; k < 3; ++k)
                        n[k] = b0 * m.vertex_normals[3 * t[0] + k] + b1 * m.vertex_normals[3 * t[1] + k] +
                               b2 * m.vertex_normals[3 * t[2] + k];
                    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    // A blend of differing unit normals is shorter than 1, so the length is
                    // restored before shading.
                    for (double& q : n) q /= l;
                    ShadePixel(rows[y - ystart] + 3 * x, n, x, y, depth, 0, 0);
                }
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // An argument that isn't a number reads as 0 and becomes one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    bench::PinToFirstCore();
    char folder[32];
    if (!bench::StartProgram(1700, 1200, folder)) return 1;
    VIEWPORT* vp = bench::SizedView("Perspective", 1600, 1000);
    if (!vp) return 1;
    vp->showicon = 0;
    vp->Angle1 = 0, vp->Angle2 = 0.9, vp->Angle3 = 0.4;
    vp->target[0] = vp->target[1] = vp->target[2] = 0;
    vp->distance = 30;
    vp->viewplanesize = 0.25;
    RegenViewport(vp);
    std::printf("viewport %d x %d\n", vp->Width, vp->Height);
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i) {
            // Centres run from -7.2 to 7.2 in x and -4.5 to 4.5 in y. The steps of 1.6 and 1.0
            // exceed the diameter 0.9, so the spheres don't touch, and their lowest point, -0.45,
            // stays just above the ground.
            const CIRCLEREC s = {{{i * 1.6 - 7.2, j * 1.0 - 4.5, 0}, {1, 0, 0}, {0, 1, 0}}, 0.45};
            AddMeshData(BuildMeshSphere(&s, 32, 16));
        }
    HEADER* ground = AddGround();
    RegenViewport(vp);

    const int W = vp->Width, H = vp->Height, rows = 100;
    BeginRenderState(&RenderWide, vp);
    ScreenYFactor = 1;
    // Must precede the next line, which copies the resulting offset and scale. Both rasterisers
    // turn depth into 16 bits with this pair.
    ComputeDepthRange(vp, kRenderDepthMax);
    RenderWide.zmin = vp->depthoffset, RenderWide.zscale = vp->depthscale;
    int count = 0;
    // Collected once the spheres and ground are in the document. The spotlights come later, so all
    // tests work on this same list.
    RENDERITEM* items = Items(&count);
    LIST lights = {};
    CreateRenderLights(vp, 0, items, count, &lights);
    // RenderWide merely points into the list; the pointer has to be renewed whenever the lights
    // are rebuilt.
    RenderWide.lights = (LIGHT*)lights.data, RenderWide.light_count = lights.count;
    Band band;
    band.bitmap = CreateDIB(W, rows, 24);
    band.rows = DIBRowTable(band.bitmap);
    band.z.resize((size_t)W * rows);
    RENDERBAND* b = CurrentRenderBand;
    b->bitmap = band.bitmap, b->rows = band.rows, b->zbuffer = band.z.data(), b->zwidth = W;

    // --- fill ---
    long shaded = 0;
    // Draws the whole image with one of the two rasterisers, reusing the same band buffers. Given
    // a pixels pointer, it also adds up the covered pixels.
    auto frame = [&](bool ours, long* pixels) {
        FloatFill ff;
        // Works from the highest rows down to row 0. With H = 1050 the starts are 950, 850, ...,
        // 50, -50, and the last is clipped to rows 0 to 49.
        for (int start = H - rows; start > -rows; start -= rows) {
            // Depths of the previous band would otherwise hide this band's pixels.
            std::fill(band.z.begin(), band.z.end(), 0xFFFF);
            b->ystart = std::max(start, 0), b->yend = std::min(start + rows - 1, H - 1);
            // Both rasterisers project every item afresh in each band, so repeated vertex work is
            // part of both times.
            for (int i = 0; i < count; ++i) {
                if (ours)
                    DrawItem(items[i], true);
                else
                    ff.Draw(items[i], b->ystart, b->yend, band.rows, band.z.data(), W);
            }
            if (pixels)
                for (uint16_t e : band.z) *pixels += e != 0xFFFF;
        }
    };
    // An untimed frame supplies the pixel count used for both rates, keeping the counting out of
    // the timings.
    frame(true, &shaded);
    std::vector<double> ours, plain;
    for (int r = 0; r < rounds; ++r) {
        // The two alternate within a round, so slow drift in machine speed falls on both alike.
        ours.push_back(TimeMs([&] { frame(true, nullptr); }));
        plain.push_back(TimeMs([&] { frame(false, nullptr); }));
    }
    std::printf("\nfill, 100k triangles + ground, %ld pixels shaded (headlight, shine 20)\n", shaded);
    // Pixels per ms divided by 1000 is Mpixel/s: 1.6 million pixels in 20 ms give 80. In the ratio
    // below, less than 1 means scan conversion is faster.
    std::printf("  scan conversion   %7.2f ms  %6.2f Mpixel/s\n", Median(ours), shaded / Median(ours) / 1e3);
    std::printf("  float rasteriser  %7.2f ms  %6.2f Mpixel/s  (ratio %.2f)\n", Median(plain),
                shaded / Median(plain) / 1e3, Median(ours) / Median(plain));

    // --- ShadePixel ---
    std::vector<double> gx, gy, gd;
    for (int y = 50; y < H - 50; y += 7)
        for (int x = 50; x < W - 50; x += 7) {
            double xy[2] = {(double)x, (double)y}, q[3];
            UnprojectPixel(xy, vp, q);
            double dir[3] = {q[0] - vp->camera[0], q[1] - vp->camera[1], q[2] - vp->camera[2]};
            // Follows the camera ray to the ground plane. From camera height 10 with dir z = -1, t
            // = 10.5 and the point lands at z = -0.5. Its depth along PZ is stored, so the timed
            // loop does no projection.
            const double t = (-0.5 - vp->camera[2]) / dir[2];
            const double P[3] = {vp->camera[0] + t * dir[0], vp->camera[1] + t * dir[1], -0.5};
            gx.push_back(x), gy.push_back(y);
            gd.push_back(vp->PZ.a * P[0] + vp->PZ.b * P[1] + vp->PZ.c * P[2] + vp->PZ.d);
        }
    DIB* tex = CreateDIB(256, 256, 24);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) SetDIBPixel(tex, x, y, x, y, (x ^ y) & 255);
    // Times ShadePixel over the stored ground pixels with whatever lights RenderWide holds at the
    // call, and overwrites the band's material.
    auto shade_ns = [&](const char* name, bool textured) {
        RENDERMATERIAL& m = b->material;
        memset(&m, 0, sizeof m);
        m.red = 180, m.green = 160, m.blue = 120, m.shine = 20;
        if (textured) m.texturing = m.bumping = 1, m.texture = m.bump = tex;
        uint8_t px[3];
        const double n[3] = {0, 0, 1};
        std::vector<double> t;
        for (int r = 0; r < rounds; ++r)
            t.push_back(TimeMs([&] {
                for (size_t i = 0; i < gx.size(); ++i)
                    ShadePixel(px, n, (int)gx[i], (int)gy[i], gd[i], gx[i] / W, gy[i] / H);
            }));
        // Milliseconds times 1e6 are nanoseconds: 2 ms over 20000 pixels is 100 ns each.
        std::printf("  %-30s %7.1f ns per pixel\n", name, Median(t) * 1e6 / gx.size());
    };
    std::printf("\nShadePixel over %zu ground pixels\n", gx.size());
    shade_ns("headlight", false);
    shade_ns("headlight, textured and bumped", true);
    FreeRenderLights(&lights);
    const CYLINDERREC c1 = {{{{-3, 0, -0.5}, {1, 0, 0}, {0, 1, 0}}, 9}, 14};
    const CYLINDERREC c2 = {{{{4, 2, -0.5}, {1, 0, 0}, {0, 1, 0}}, 7}, 10};
    HookupObject(NewSpotlightObject(&c1));
    HookupObject(NewSpotlightObject(&c2));
    for (int shadows = 0; shadows <= 2; ++shadows) {
        // Set before the lights are built, as the lights and the shading are meant to share one
        // shadow mode: 0 none, 1 Normal, 2 Best.
        RenderWide.options.shadows = shadows;
        RenderWide.options.shadow_map_size = 512;
        CreateRenderLights(vp, shadows, items, count, &lights);
        RenderWide.lights = (LIGHT*)lights.data, RenderWide.light_count = lights.count;
        shade_ns(shadows == 0 ? "two spots" : shadows == 1 ? "two spots, Normal shadows" : "two spots, Best shadows", false);
        if (shadows == 0) shade_ns("two spots, textured and bumped", true);
        FreeRenderLights(&lights);
    }
    // The list these pointed into has just been freed.
    RenderWide.lights = nullptr, RenderWide.light_count = 0;

    // --- maps ---
    std::printf("\nRenderShadowMap, 100k triangles + ground\n");
    for (int size : {512, 2048}) {
        LIGHT l = {};
        // Needs a spotlight at the head of the object list; hooking up another object after the
        // two spots could break this.
        const SPOTLIGHTOBJ* s = SpotlightOf(FirstHeader);
        memcpy(l.origin, s->cone.circle.frame.origin, sizeof l.origin);
        memcpy(l.xaxis, s->cone.circle.frame.xaxis, sizeof l.xaxis);
        memcpy(l.yaxis, s->cone.circle.frame.yaxis, sizeof l.yaxis);
        l.radius = s->cone.circle.radius, l.height = s->cone.height;
        // Adding the height to z alone works because both spots have the world x and y axes in
        // their frame, so the cone's axis is world z.
        l.apex[0] = l.origin[0], l.apex[1] = l.origin[1], l.apex[2] = l.origin[2] + l.height;
        BuildShadowView(&l, size);
        std::vector<double> t;
        for (int r = 0; r < rounds; ++r) t.push_back(TimeMs([&] { RenderShadowMap(&l.view, items, count); }));
        std::printf("  %4d x %-4d %8.2f ms\n", size, size, Median(t));
        // Each size builds its own view, so its depth buffer is released before the next one.
        free(l.view.zbuffer);
    }
    free(tex);
    free(items);
    // Detaches the band first, so the shared render state keeps no pointers to the memory freed
    // next.
    b->bitmap = nullptr, b->rows = nullptr, b->zbuffer = nullptr;
    free(band.bitmap);
    free(band.rows);
    ReleaseRenderWide(&RenderWide);
    (void)ground;
    return bench::StopProgram(folder);
}
