// render_pixels.h - what the renderer's pixel tests share: mesh and
// spotlight objects in the running program's document, and a band drawn
// the way the render driver draws one (material from the object, faces
// classified and projected, back faces 0.0001 deeper with reversed
// normals, RenderTriangle), with guard rows above and below the band's
// bitmap and z buffer that no write may touch.
#pragma once

#include "app/app_harness.h"
#include "core/list.h"
#include "core/settings.h"
#include "core/vecmath.h"
#include "document/mesh.h"
#include "document/object.h"
#include "document/spotlight.h"
#include "render/dib.h"
#include "render/renderbuf.h"
#include "render/renderitems.h"
#include "render/renderlights.h"
#include "render/renderscan.h"
#include "render/renderstate.h"
#include "render/rendertex.h"
#include "view/projection.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace renderpix {

using Vec3 = std::array<double, 3>;

// A mesh object in the document; normals (three per point) and u, v given
// or left to the mesh.
inline HEADER* AddMesh(const std::vector<double>& pts, const std::vector<int32_t>& tris,
                       const std::vector<double>& normals = {}, const std::vector<double>& u = {},
                       const std::vector<double>& v = {})
{
    MESHDATA md;
    if (!InitMeshData(&md, 4)) return nullptr;
    for (size_t i = 0; i < pts.size(); i += 3) AddMeshPoint(&md, &pts[i]);
    for (size_t i = 0; i < tris.size(); i += 3) AddMeshFace(&md, &tris[i]);
    auto copy = [](const std::vector<double>& a) -> double* {
        if (a.empty()) return nullptr;
        double* p = (double*)malloc(sizeof(double) * a.size());
        memcpy(p, a.data(), sizeof(double) * a.size());
        return p;
    };
    double *n = copy(normals), *pu = copy(u), *pv = copy(v);
    MESHOBJ* m = NewMeshObject(&md, pu ? &pu : nullptr, pv ? &pv : nullptr, n ? &n : nullptr);
    free(n);
    free(pu);
    free(pv);
    FreePointArrays(reinterpret_cast<POINTARRAYS*>(&md));
    if (!m) return nullptr;
    HookupObject(&m->header);
    return &m->header;
}

// A spotlight: base centre, unit axes, radius, height, hotspot, colour.
inline HEADER* AddSpot(const Vec3& origin, const Vec3& xaxis, const Vec3& yaxis, double radius,
                       double height, double hotspot, int r = 255, int g = 255, int b = 255)
{
    CYLINDERREC cone = {};
    for (int k = 0; k < 3; ++k) {
        cone.circle.frame.origin[k] = origin[k];
        cone.circle.frame.xaxis[k] = xaxis[k];
        cone.circle.frame.yaxis[k] = yaxis[k];
    }
    cone.circle.radius = radius;
    cone.height = height;
    HEADER* h = NewSpotlightObject(&cone);
    if (!h) return nullptr;
    SpotlightOf(h)->hotspot = hotspot;
    h->red = (uint8_t)r, h->green = (uint8_t)g, h->blue = (uint8_t)b;
    HookupObject(h);
    return h;
}

constexpr int kGuardRows = 4;
constexpr uint8_t kGuardByte = 0xA5;
constexpr uint16_t kGuardZ = 0xA5A5;

// The band and render-wide state of one test render.
class PixelTest : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        saved_cull_ = RenderCullBackFaces;
        saved_shadows_ = RenderShadows;
        saved_offset_ = ShadowOffset;
        saved_size_ = ShadowMapSize;
        saved_ambient_ = {RenderAmbient[0], RenderAmbient[1], RenderAmbient[2]};
    }
    void TearDown() override
    {
        EndRender();
        RenderCullBackFaces = saved_cull_;
        RenderShadows = saved_shadows_;
        ShadowOffset = saved_offset_;
        ShadowMapSize = saved_size_;
        for (int k = 0; k < 3; ++k) RenderAmbient[k] = saved_ambient_[k];
        AppTest::TearDown();
    }

    // The render state for `vp` as the driver sets it: options, depth
    // range, lights and textures of the items.  False when a step failed.
    bool BeginRender(VIEWPORT* vp)
    {
        EndRender();
        vp->showicon = 0;
        RegenViewport(vp);
        if (!BeginRenderState(&RenderWide, vp)) return false;
        if (!CollectRenderItems(&items_, &count_)) return false;
        ScreenYFactor = 1;
        if (!CreateRenderLights(vp, RenderWide.options.shadows, items_, count_, &lights_))
            return false;
        RenderWide.lights = (LIGHT*)lights_.data;
        RenderWide.light_count = lights_.count;
        LoadTextures(&RenderWide.textures, items_, count_);
        if (!ComputeDepthRange(vp, kRenderDepthMax)) return false;
        RenderWide.zmin = vp->depthoffset;
        RenderWide.zscale = vp->depthscale;
        return true;
    }
    void EndRender()
    {
        FreeBand();
        FreeRenderLights(&lights_);
        RenderWide.lights = nullptr;
        RenderWide.light_count = 0;
        FreeTextures(&RenderWide.textures);
        free(items_);
        items_ = nullptr;
        count_ = 0;
        ReleaseRenderWide(&RenderWide);
    }

    // A band of image rows ystart .. yend, background black, z empty, with
    // guard rows either side.
    void MakeBand(int ystart, int yend)
    {
        FreeBand();
        const int w = RenderWide.viewport->Width, rows = yend - ystart + 1;
        RENDERBAND* b = CurrentRenderBand;
        memset(b, 0, sizeof *b);
        whole_ = CreateDIB(w, rows + 2 * kGuardRows, 24);
        ASSERT_NE(whole_, nullptr);
        memset(DIBBits(whole_), kGuardByte, (size_t)DIBImageSize(whole_));
        table_ = DIBRowTable(whole_);
        b->bitmap = whole_;
        b->rows = table_ + kGuardRows;
        for (int r = 0; r < rows; ++r) memset(b->rows[r], 0, (size_t)DIBRowBytes(whole_));
        zwhole_.assign((size_t)w * (rows + 2 * kGuardRows), kGuardZ);
        b->zbuffer = zwhole_.data() + (size_t)w * kGuardRows;
        std::fill(b->zbuffer, b->zbuffer + (size_t)w * rows, 0xFFFF);
        b->zwidth = w;
        b->ystart = ystart;
        b->yend = yend;
    }
    // 1 when every guard byte and entry is as it was made.
    bool GuardsIntact() const
    {
        const int rows = CurrentRenderBand->yend - CurrentRenderBand->ystart + 1;
        const int rb = DIBRowBytes(whole_);
        for (int g = 0; g < kGuardRows; ++g)
            for (int r : {g, rows + kGuardRows + g})
                for (int i = 0; i < rb; ++i)
                    if (table_[r][i] != kGuardByte) return false;
        const size_t w = (size_t)CurrentRenderBand->zwidth;
        for (size_t i = 0; i < w * kGuardRows; ++i)
            if (zwhole_[i] != kGuardZ || zwhole_[zwhole_.size() - 1 - i] != kGuardZ) return false;
        return true;
    }
    void FreeBand()
    {
        RENDERBAND* b = CurrentRenderBand;
        FlushBandMessages(b);
        free(whole_);
        free(table_);
        whole_ = nullptr;
        table_ = nullptr;
        memset(b, 0, sizeof *b);
    }
    // Draws every item into the band as the driver does.
    void DrawItems()
    {
        for (int i = 0; i < count_; ++i) DrawItem(items_[i]);
    }
    void DrawItem(const RENDERITEM& item)
    {
        RENDERBAND* b = CurrentRenderBand;
        const VIEWPORT* vp = RenderWide.viewport;
        const RENDERMESH& m = item.mesh;
        const HEADER* h = item.object;
        RENDERMATERIAL& mat = b->material;
        memset(&mat, 0, sizeof mat);
        mat.red = h->red, mat.green = h->green, mat.blue = h->blue, mat.shine = h->shine;
        const bool uv = m.tex_u && m.tex_v;
        mat.texture = uv ? TextureBitmap(&RenderWide.textures, item.texture) : nullptr;
        mat.texturing = mat.texture != nullptr;
        mat.bump = uv ? TextureBitmap(&RenderWide.textures, item.bump) : nullptr;
        mat.bumping = mat.bump != nullptr;
        int pcap = 0, fcap = 0;
        GetRenderBuffers(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &pcap, &fcap);
        if (m.npoints > pcap || m.nfaces > fcap) {
            ASSERT_EQ(GrowRenderBuffers(std::max(m.npoints, pcap), std::max(m.nfaces, fcap)), 1);
        }
        int16_t(*screen)[2];
        double(*exact)[2];
        uint8_t *outcodes, *use, *flags;
        int32_t *fixed, *shades;
        double* depths;
        GetRenderBuffers(&screen, &exact, &outcodes, &use, &fixed, &depths, &shades, &flags,
                         nullptr, nullptr);
        ClassifyFaces(vp, m.points, m.faces, m.face_normals, m.nfaces, m.npoints, flags, use);
        const bool cull = RenderWide.options.cull_back_faces != 0;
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
                                 m.vertex_normals, uv ? m.tex_u : nullptr, uv ? m.tex_v : nullptr);
            if (rv[0].outcode & rv[1].outcode & rv[2].outcode) continue;
            if (flags[f] == kFaceBack)
                for (RENDERVERTEX& r : rv) {
                    r.depth += 0.0001;
                    for (double& q : r.normal) q = -q;
                }
            RenderTriangle(&rv[0], &rv[1], &rv[2]);
        }
    }
    // Pixel (x, y) of the image (within the band): blue, green, red.
    const uint8_t* Pixel(int x, int y) const
    {
        return CurrentRenderBand->rows[y - CurrentRenderBand->ystart] + 3 * x;
    }
    uint16_t Z(int x, int y) const
    {
        const RENDERBAND* b = CurrentRenderBand;
        return b->zbuffer[(size_t)(y - b->ystart) * b->zwidth + x];
    }

    RENDERITEM* items_ = nullptr;
    int count_ = 0;
    LIST lights_ = {};
    DIB* whole_ = nullptr;
    uint8_t** table_ = nullptr;
    std::vector<uint16_t> zwhole_;
    int saved_cull_ = 0, saved_shadows_ = 0, saved_size_ = 0;
    double saved_offset_ = 0;
    std::array<int, 3> saved_ambient_ = {};
};

}  // namespace renderpix
