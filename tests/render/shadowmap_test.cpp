// Shadow maps against exact visibility cast in the test: a ground plane, a
// square occluder above it and a spot light over both; for ground points
// farther than two texels (and, for "Best", the footprint) from any shadow
// edge, the segment to the apex against every occluder triangle says lit
// or shadowed, and both filters must agree.  Also: a lone plane never
// shadows itself, the map border, a point nearer the light than the map's
// range, a light that sees nothing, and each failed allocation.
#include "render/render_pixels.h"

#include "render/shadowmap.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace shadowmap_test {

namespace {

using renderpix::Vec3;

double Dot(const Vec3& a, const Vec3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec3 Sub(const Vec3& a, const Vec3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

constexpr double kApexHeight = 12, kConeRadius = 10;
constexpr int kMapSize = 256;

HEADER* AddSquare(double x0, double y0, double x1, double y1, double z)
{
    return renderpix::AddMesh({x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z}, {0, 1, 2, 0, 2, 3});
}

// The segment from P to the apex crosses a triangle of the list.
bool Blocked(const std::vector<std::array<Vec3, 3>>& occluders, const Vec3& P, const Vec3& apex)
{
    const Vec3 dir = Sub(apex, P);
    for (const auto& t : occluders) {
        const Vec3 e1 = Sub(t[1], t[0]), e2 = Sub(t[2], t[0]);
        const Vec3 pv = Cross(dir, e2);
        const double det = Dot(e1, pv);
        if (std::fabs(det) < 1e-14) continue;
        const Vec3 tv = Sub(P, t[0]);
        const double u = Dot(tv, pv) / det;
        const Vec3 qv = Cross(tv, e1);
        const double v = Dot(dir, qv) / det;
        const double s = Dot(e2, qv) / det;
        if (u >= 0 && v >= 0 && u + v <= 1 && s > 1e-9 && s < 1) return true;
    }
    return false;
}

class ShadowMaps : public renderpix::PixelTest {
protected:
    void SetUp() override
    {
        PixelTest::SetUp();
        ShadowMapSize = kMapSize;
        ShadowOffset = 0.5;
    }
    bool Begin(int shadows)
    {
        RenderShadows = shadows;
        VIEWPORT* vp = View("Top");
        return vp && BeginRender(vp);
    }
    const LIGHT& Light(int i = 0) const { return RenderWide.lights[i]; }
    double Normal(const Vec3& P, int i = 0) const
    {
        return ShadowFactor3x3(P.data(), &Light(i).view, Light(i).zmin, Light(i).zscale);
    }
    double Best(const Vec3& P, const Vec3& n = {0, 0, 1}, int i = 0) const
    {
        return ShadowFactorArea(P.data(), n.data(), RenderWide.viewport, &Light(i).view,
                                RenderWide.footprint, Light(i).zmin, Light(i).zscale);
    }
    // The ground size of a texel under the light and of the footprint.
    static double Texel() { return kApexHeight * (kConeRadius / kApexHeight) / (kMapSize / 2.0); }
    double Footprint() const { return RenderWide.footprint * RenderWide.viewport->invscale; }
};

TEST_F(ShadowMaps, AgainstExactVisibility)
{
    ASSERT_NE(AddSquare(-20, -20, 20, 20, 0), nullptr);
    ASSERT_NE(AddSquare(-2, -1.5, 2.5, 2, 4), nullptr);
    ASSERT_NE(AddSquare(3, -5, 5, -3, 7), nullptr);
    ASSERT_NE(renderpix::AddSpot({0.7, -0.4, 0}, {1, 0, 0}, {0, 1, 0}, kConeRadius, kApexHeight, 0.5), nullptr);
    const std::vector<std::array<Vec3, 3>> occluders = {
        {{{-2, -1.5, 4}, {2.5, -1.5, 4}, {2.5, 2, 4}}}, {{{-2, -1.5, 4}, {2.5, 2, 4}, {-2, 2, 4}}},
        {{{3, -5, 7}, {5, -5, 7}, {5, -3, 7}}},         {{{3, -5, 7}, {5, -3, 7}, {3, -3, 7}}}};
    const Vec3 apex = {0.7, -0.4, kApexHeight};
    for (int run = 0; run < 3; ++run) {
        const int shadows = run ? 2 : 1;
        const bool persp = run == 2;
        SCOPED_TRACE(run == 0 ? "Normal" : persp ? "Best, perspective camera" : "Best");
        RenderShadows = shadows;
        ASSERT_TRUE(BeginRender(View(persp ? "Perspective" : "Top")));
        ASSERT_NE(Light().view.zbuffer, nullptr);
        const VIEWPORT* cam = RenderWide.viewport;
        // The footprint's reach on the ground: at most its half diagonal in
        // the view plane, stretched by depth and slant.
        double reach = 0;
        if (shadows == 2) {
            const Vec3 c = {cam->camera[0], cam->camera[1], cam->camera[2]};
            // The farthest ground point checked lies within 12 of the target.
            const double depth = persp ? Dot(Sub({0, 0, 0}, c), {cam->vzaxis[0], cam->vzaxis[1], cam->vzaxis[2]}) + 12 : 1;
            const double slant = std::fabs(cam->vzaxis[2]);
            reach = std::sqrt(2.0) * RenderWide.footprint * cam->invscale * depth / slant;
        }
        const double margin = 2 * Texel() + reach;
        int lit = 0, dark = 0, wrong = 0;
        std::string first;
        for (double y = -8; y <= 8; y += 0.093)
            for (double x = -8; x <= 8; x += 0.093) {
                const Vec3 P = {x, y, 0};
                const bool blocked = Blocked(occluders, P, apex);
                bool clear = true;
                for (int k = 0; k < 8 && clear; ++k) {
                    const double a = k * M_PI / 4;
                    const Vec3 Q = {x + margin * std::cos(a), y + margin * std::sin(a), 0};
                    clear = Blocked(occluders, Q, apex) == blocked;
                }
                if (!clear) continue;
                const double f = shadows == 1 ? Normal(P) : Best(P);
                (blocked ? dark : lit)++;
                if (f != (blocked ? 0.0 : 1.0)) {
                    ++wrong;
                    if (first.empty())
                        first = std::to_string(x) + ", " + std::to_string(y) + ": " + std::to_string(f);
                }
            }
        EXPECT_EQ(wrong, 0) << "first " << first;
        EXPECT_GT(dark, persp ? 50 : 1000);
        EXPECT_GT(lit, persp ? 5000 : 10000);
        EndRender();
    }
}

// The ground alone under the light: lit everywhere its 3 x 3 block lies in
// the map, by both filters.
TEST_F(ShadowMaps, ALonePlaneNeverShadowsItself)
{
    ASSERT_NE(AddSquare(-20, -20, 20, 20, 0), nullptr);
    ASSERT_NE(renderpix::AddSpot({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, kConeRadius, kApexHeight, 0.5), nullptr);
    for (int shadows : {1, 2}) {
        ASSERT_TRUE(Begin(shadows));
        int wrong = 0;
        for (double y = -9.5; y <= 9.5; y += 0.37)
            for (double x = -9.5; x <= 9.5; x += 0.37) {
                const Vec3 P = {x, y, 0};
                wrong += (shadows == 1 ? Normal(P) : Best(P)) != 1.0;
            }
        EXPECT_EQ(wrong, 0) << shadows;
        EndRender();
    }
}

// Normal with the surface's normal, as the renderer calls it: across a
// shadow edge the lit fraction climbs from 0 to 1 in small steps as the
// point moves an eighth of a texel at a time (the block is weighed by where
// the point lies in its texel), not in jumps of a whole column of the
// block at each texel border.
TEST_F(ShadowMaps, NormalEdgesBlendWithoutSteps)
{
    ASSERT_NE(AddSquare(-20, -20, 20, 20, 0), nullptr);
    ASSERT_NE(AddSquare(-2, -1.5, 2.5, 2, 4), nullptr);
    const Vec3 apex = {0.7, -0.4, kApexHeight};
    ASSERT_NE(renderpix::AddSpot({0.7, -0.4, 0}, {1, 0, 0}, {0, 1, 0}, kConeRadius, kApexHeight, 0.5),
              nullptr);
    ASSERT_TRUE(Begin(1));
    // The occluder's edge x = 2.5 casts x = 0.7 + 1.8 * 12 / 8 on the ground.
    const double edge = apex[0] + (2.5 - apex[0]) * kApexHeight / (kApexHeight - 4);
    const Vec3 up = {0, 0, 1};
    std::vector<double> f;
    for (double x = edge - 3 * Texel(); x <= edge + 3 * Texel(); x += Texel() / 8) {
        const Vec3 P = {x, 0.2, 0};
        f.push_back(ShadowFactor3x3(P.data(), &Light().view, Light().zmin, Light().zscale, up.data()));
    }
    EXPECT_EQ(f.front(), 0);
    EXPECT_EQ(f.back(), 1);
    double step = 0;
    int falls = 0;
    for (size_t i = 1; i < f.size(); ++i) {
        step = std::max(step, f[i] - f[i - 1]);
        falls += f[i] < f[i - 1] - 1e-12;
    }
    EXPECT_EQ(falls, 0);
    EXPECT_LE(step, 0.2) << "no jump of a whole column (3 / 9) at a texel border";
    EndRender();
}

// The map's border: a block touching it is unlit under Normal; Best counts
// the samples outside the map as lit.  A point nearer the light than the
// map's range is lit under both (mended: its compare depth stops at 0).
TEST_F(ShadowMaps, BorderAndNearTheLight)
{
    ASSERT_NE(AddSquare(-20, -20, 20, 20, 0), nullptr);
    ASSERT_NE(AddSquare(-3, -3, 3, 3, 4), nullptr);
    ASSERT_NE(renderpix::AddSpot({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, kConeRadius, kApexHeight, 0.5), nullptr);
    ASSERT_TRUE(Begin(1));
    // Column 0 of the map: x = -10 (1 - 0.5 / 128) on the ground.
    const Vec3 edge = {-kConeRadius + 0.2 * Texel(), 0, 0};
    EXPECT_EQ(Normal(edge), 0);
    EXPECT_EQ(Best(edge), 1);
    EXPECT_EQ(Normal({-kConeRadius + 3 * Texel(), 0, 0}), 1);
    // Just under the apex, above the occluder's drawn texels.
    const Vec3 near = {0, 0, kApexHeight - 0.2};
    const double depth = Light().view.PZ.c * near[2] + Light().view.PZ.d;
    ASSERT_LT(depth - ShadowOffset, Light().zmin + 10 / Light().zscale);
    EXPECT_EQ(Normal(near), 1);
    EXPECT_EQ(Best(near), 1);
    // Under the occluder, for contrast.
    EXPECT_EQ(Normal({0, 0, 0}), 0);
    EXPECT_EQ(Best({0, 0, 0}), 0);
}

// A face turned away from the light casts its own depth into the map when
// back faces are drawn (no offset), and nothing when they are culled.
TEST_F(ShadowMaps, BackFacesKeepTheirDepth)
{
    // Wound clockwise seen from above: its normal points down, away from
    // the light.
    ASSERT_NE(renderpix::AddMesh({-5, -5, 2, -5, 5, 2, 5, 5, 2, 5, -5, 2}, {0, 1, 2, 0, 2, 3}), nullptr);
    ASSERT_NE(renderpix::AddSpot({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, kConeRadius, kApexHeight, 0.5), nullptr);
    for (int cull = 0; cull < 2; ++cull) {
        RenderCullBackFaces = cull;
        ASSERT_TRUE(Begin(1));
        const VIEWPORT& v = Light().view;
        const uint16_t e = v.zbuffer[(kMapSize / 2) * kMapSize + kMapSize / 2];
        if (cull) {
            EXPECT_EQ(e, 0xFFFF);
        } else {
            EXPECT_NEAR(e, std::trunc((10 - v.depthoffset) * v.depthscale), 1);
        }
        EndRender();
    }
}

// Best's samples against the rule worked in the test: a map whose lower
// left quarter occludes everything, footprints straddling its middle column; the
// footprint's corners found by rays of the test's own, put into the light's
// view by the cone's closed form, at most 4 x 4 samples from the least
// corner by the steps, each at its nearest texel.
TEST_F(ShadowMaps, BestSamplesTheFootprint)
{
    ASSERT_NE(AddSquare(-20, -20, 20, 20, 0), nullptr);
    ASSERT_NE(renderpix::AddSpot({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, kConeRadius, kApexHeight, 0.5), nullptr);
    int partial = 0;
    for (const char* title : {"Top", "Perspective"}) {
    SCOPED_TRACE(title);
    RenderShadows = 2;
    ASSERT_TRUE(BeginRender(View(title)));
    VIEWPORT& map = RenderWide.lights[0].view;
    for (int r = 0; r < kMapSize; ++r)
        for (int c = 0; c < kMapSize; ++c) map.zbuffer[r * kMapSize + c] = c < kMapSize / 2 && r < kMapSize / 2 ? 0 : 0xFFFF;
    const VIEWPORT* cam = RenderWide.viewport;
    const double scale = (kMapSize / 2.0) / (kConeRadius / kApexHeight);
    for (double footprint : {3.0, 0.4, 0.05})
        for (double px : {-0.31, -0.12, -0.02, 0.0, 0.03, 0.09, 0.2, 0.45})
            for (double py : {-0.23, -0.05, -0.04, -0.013, 0.012, 0.031, 0.047, 0.06, 0.37}) {
            SCOPED_TRACE(std::to_string(footprint) + " at " + std::to_string(px) + ", " + std::to_string(py));
            RenderWide.footprint = footprint;
            const Vec3 P = {px, py, 0};
            double s[2];
            ASSERT_EQ(ProjectPointToScreen(P.data(), s, cam), 1);
            double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
            for (int k = 0; k < 4; ++k) {
                const double xy[2] = {s[0] + (k & 1 ? footprint : -footprint), s[1] + (k & 2 ? footprint : -footprint)};
                double q[3];
                UnprojectPixel(xy, cam, q);
                double dir[3] = {cam->vzaxis[0], cam->vzaxis[1], cam->vzaxis[2]}, from[3] = {q[0], q[1], q[2]};
                if (cam->projection == 2)
                    for (int j = 0; j < 3; ++j) from[j] = cam->camera[j], dir[j] = q[j] - cam->camera[j];
                const double t = -from[2] / dir[2];
                const double h[2] = {from[0] + t * dir[0], from[1] + t * dir[1]};
                for (int j = 0; j < 2; ++j) {
                    const double m = kMapSize / 2.0 + scale * h[j] / kApexHeight;
                    lo[j] = std::min(lo[j], m);
                    hi[j] = std::max(hi[j], m);
                }
            }
            int n[2];
            for (int j = 0; j < 2; ++j)
                n[j] = std::min(4, (int)(std::floor(hi[j] + 0.5) - std::floor(lo[j] + 0.5)) + 1);
            int occluded = 0;
            for (int j = 0; j < n[1]; ++j)
                for (int i = 0; i < n[0]; ++i) {
                    const double x = lo[0] + i * (hi[0] - lo[0]) / n[0];
                    const double y = lo[1] + j * (hi[1] - lo[1]) / n[1];
                    occluded += std::floor(x + 0.5) < kMapSize / 2 && std::floor(y + 0.5) < kMapSize / 2;
                }
            const double want = double(n[0] * n[1] - occluded) / (n[0] * n[1]);
            partial += want > 0 && want < 1;
            EXPECT_NEAR(Best(P), want, 1e-12);
        }
    EndRender();
    }
    EXPECT_GE(partial, 24);
}

// A map size below 1 gives no map: the light is unshadowed.
TEST_F(ShadowMaps, NoMapBelowSizeOne)
{
    ASSERT_NE(AddSquare(-20, -20, 20, 20, 0), nullptr);
    ASSERT_NE(renderpix::AddSpot({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, kConeRadius, kApexHeight, 0.5), nullptr);
    ShadowMapSize = 0;
    ASSERT_TRUE(Begin(1));
    EXPECT_EQ(Light().view.zbuffer, nullptr);
}

// A light whose view holds no mesh in front of it lights what it reaches
// as if shadows were off.
TEST_F(ShadowMaps, ALightThatSeesNothing)
{
    ASSERT_NE(AddSquare(-20, -20, 20, 20, 0), nullptr);
    // Pointing down from below the ground, away from everything.
    ASSERT_NE(renderpix::AddSpot({0, 0, -30}, {1, 0, 0}, {0, 1, 0}, 8, 10, 0.5), nullptr);
    std::array<int, 3> colour[2];
    for (int shadows : {0, 1}) {
        ASSERT_TRUE(Begin(shadows));
        if (shadows && Light().view.zbuffer) {
            // The cone's own box is all the view holds: an empty map.
            const uint16_t* z = Light().view.zbuffer;
            EXPECT_EQ(std::count(z, z + kMapSize * kMapSize, 0xFFFF), kMapSize * kMapSize);
        }
        MakeBand(0, RenderWide.viewport->Height - 1);
        RENDERMATERIAL& m = CurrentRenderBand->material;
        m.red = m.green = m.blue = 200;
        // A point in the cone below the light, by its pixel and depth.
        const VIEWPORT* vp = RenderWide.viewport;
        const int x = (int)vp->xoff, y = (int)vp->yoff;
        double P[3];
        PixelWorldPosition(vp, x, y, 0, P);
        const double depth = (P[2] - (-25.0)) / -vp->vzaxis[2];
        uint8_t px[3];
        const double n[3] = {0, 0, 1};
        ShadePixel(px, n, x, y, depth, 0, 0);
        colour[shadows] = {px[2], px[1], px[0]};
        EndRender();
    }
    EXPECT_EQ(colour[0], colour[1]);
    EXPECT_GT(colour[1][0], 0);
}

// The depth pass into a map: a square straight under the light fills the
// texels of its projection (truncated span ends) with its depth, and
// nothing else; random triangles across every border and the near plane
// write nothing outside the map and print no clip failure.
TEST_F(ShadowMaps, TheDepthPass)
{
    ASSERT_NE(AddSquare(-5, -5, 5, 5, 2), nullptr);
    ASSERT_NE(renderpix::AddSpot({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, kConeRadius, kApexHeight, 0.5), nullptr);
    ASSERT_TRUE(Begin(1));
    const VIEWPORT& v = Light().view;
    // x = 128 + 128 (x / 10) (12 / 10) at depth 10.
    const double lo = 128 + 128 * (-5.0 / 10) * 1.2, hi = 128 + 128 * (5.0 / 10) * 1.2;
    const double units = std::trunc((10 - v.depthoffset) * v.depthscale);
    int wrong = 0;
    for (int r = 0; r < kMapSize; ++r)
        for (int c = 0; c < kMapSize; ++c) {
            const uint16_t e = v.zbuffer[r * kMapSize + c];
            const bool inside = c >= std::ceil(lo) && c < std::trunc(hi) && r >= std::ceil(lo) && r < std::trunc(hi);
            const bool outside = c < lo - 1 || c > hi + 1 || r < lo - 1 || r > hi + 1;
            if (inside) wrong += std::fabs(e - units) > 1;
            if (outside) wrong += e != 0xFFFF;
        }
    EXPECT_EQ(wrong, 0);
    EndRender();

    // Random triangles, some through the apex's plane.
    std::mt19937 rng(31135);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> pts;
    std::vector<int32_t> tris;
    for (int t = 0; t < 200; ++t)
        for (int k = 0; k < 3; ++k) {
            pts.push_back(30 * u(rng));
            pts.push_back(30 * u(rng));
            pts.push_back(6 + 10 * u(rng));
            tris.push_back(3 * t + k);
        }
    ASSERT_NE(renderpix::AddMesh(pts, tris), nullptr);
    VIEWPORT* vp = View("Top");
    RegenViewport(vp);
    ASSERT_EQ(BeginRenderState(&RenderWide, vp), 1);
    RENDERITEM* items = nullptr;
    int count = 0;
    ASSERT_EQ(CollectRenderItems(&items, &count), 1);
    LIGHT light = {};
    light.radius = kConeRadius, light.height = kApexHeight;
    light.xaxis[0] = 1, light.yaxis[1] = 1;
    light.apex[2] = kApexHeight;
    // The guarded map: a row either side.
    ASSERT_EQ(BuildShadowView(&light, 64), 1);
    std::vector<uint16_t> guarded(66 * 64, 0x5A5A);
    free(light.view.zbuffer);
    light.view.zbuffer = guarded.data() + 64;
    const size_t from = apptest::ConsoleLines().size() - 1;
    ASSERT_EQ(RenderShadowMap(&light.view, items, count), 1);
    EXPECT_EQ(apptest::ConsoleTextFrom(from).find("screwup"), std::string::npos);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(guarded[i], 0x5A5A);
        EXPECT_EQ(guarded[65 * 64 + i], 0x5A5A);
    }
    int drawn = 0;
    for (int i = 64; i < 65 * 64; ++i) drawn += guarded[i] != 0xFFFF;
    EXPECT_GT(drawn, 100);
    free(items);
}

// A light whose map could not be had lights the point under the occluder
// as if shadows were off.
TEST_F(ShadowMaps, ALightWithoutItsMapIsUnshadowed)
{
    ASSERT_NE(AddSquare(-20, -20, 20, 20, 0), nullptr);
    ASSERT_NE(AddSquare(-3, -3, 3, 3, 4), nullptr);
    ASSERT_NE(renderpix::AddSpot({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, kConeRadius, kApexHeight, 0.5), nullptr);
    std::array<int, 3> colour[3];
    for (int pass = 0; pass < 3; ++pass) {
        // Shadows off; on; on with the map's allocation refused.
        ASSERT_TRUE(Begin(pass ? 1 : 0));
        if (pass == 2) {
            FreeRenderLights(&lights_);
            void* (*saved)(size_t) = RenderAlloc;
            RenderAlloc = [](size_t) -> void* { return nullptr; };
            const int made = CreateRenderLights(RenderWide.viewport, 1, items_, count_, &lights_);
            RenderAlloc = saved;
            ASSERT_EQ(made, 1);
            RenderWide.lights = (LIGHT*)lights_.data;
            RenderWide.light_count = lights_.count;
            ASSERT_EQ(Light().view.zbuffer, nullptr);
        }
        MakeBand(0, RenderWide.viewport->Height - 1);
        RENDERMATERIAL& m = CurrentRenderBand->material;
        m.red = m.green = m.blue = 200;
        const VIEWPORT* vp = RenderWide.viewport;
        const double P[3] = {0.1, 0.2, 0};
        double xy[2];
        ASSERT_EQ(ProjectPointToScreen(P, xy, vp), 1);
        const int x = (int)std::lround(xy[0]), y = (int)std::lround(xy[1]);
        const double depth = vp->PZ.d;  // the ground z = 0 seen from above
        uint8_t px[3];
        const double n[3] = {0, 0, 1};
        ShadePixel(px, n, x, y, depth, 0, 0);
        colour[pass] = {px[2], px[1], px[0]};
        EndRender();
    }
    EXPECT_GT(colour[0][0], 0);
    EXPECT_EQ(colour[1][0], 0);  // under the occluder
    EXPECT_EQ(colour[2], colour[0]);
}

// Each allocation of the lights with maps failing in turn: no leak, every
// light still there, a light without its map unshadowed.
TEST_F(ShadowMaps, EachFailedAllocation)
{
    ASSERT_NE(AddSquare(-20, -20, 20, 20, 0), nullptr);
    ASSERT_NE(AddSquare(-3, -3, 3, 3, 4), nullptr);
    ASSERT_NE(renderpix::AddSpot({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, kConeRadius, kApexHeight, 0.5), nullptr);
    ASSERT_NE(renderpix::AddSpot({1, 0, 0}, {1, 0, 0}, {0, 1, 0}, kConeRadius, kApexHeight, 0.5), nullptr);
    RenderShadows = 1;
    VIEWPORT* vp = View("Top");
    RegenViewport(vp);
    ASSERT_EQ(BeginRenderState(&RenderWide, vp), 1);
    RENDERITEM* items = nullptr;
    int count = 0;
    ASSERT_EQ(CollectRenderItems(&items, &count), 1);
    FreeRenderBuffers();  // the depth pass has to make them again
    static int budget;
    void* (*saved)(size_t) = RenderAlloc;
    RenderAlloc = [](size_t n) -> void* { return budget-- > 0 ? calloc(1, n) : nullptr; };
    bool whole = false;
    for (int fail_at = 0; fail_at < 30 && !whole; ++fail_at) {
        SCOPED_TRACE(fail_at);
        budget = fail_at;
        LIST lights = {};
        ASSERT_EQ(CreateRenderLights(vp, 1, items, count, &lights), 1);
        ASSERT_EQ(lights.count, 2);
        int maps = 0;
        for (int i = 0; i < 2; ++i) {
            const LIGHT* l = (const LIGHT*)GetListItem(&lights, i);
            if (!l->view.zbuffer) continue;
            ++maps;
            // A map is whole: the occluder's shadow is in it.
            const double origin[3] = {0, 0, 0};
            EXPECT_EQ(ShadowFactor3x3(origin, &l->view, l->zmin, l->zscale), 0);
        }
        whole = maps == 2;
        FreeRenderLights(&lights);
    }
    RenderAlloc = saved;
    EXPECT_TRUE(whole);
    free(items);
}

}  // namespace

}  // namespace shadowmap_test
