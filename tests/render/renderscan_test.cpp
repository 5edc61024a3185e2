// The renderer's scan conversion: coverage counts of triangles whose rows
// are known in closed form, bands at the top, middle and bottom adding up
// to the whole, and seeded scenes in both projections against an oracle
// of the test's own (rays through the pixel centres against every
// triangle, colours from the headlight's closed form for flat triangles,
// u and v of a tilted textured quad from the exact ray-plane hit).  A
// pixel is compared with what the oracle gives anywhere within its reach
// (one column and half a row either way): vertices are rounded to pixels
// and a span's values start at its exact left end.  Also the clipper's
// edge cases and random triangles across every border with guard rows.
#include "render/render_pixels.h"

#include "core/console.h"
#include "render/bmpfile.h"
#include "render/polyclip.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace renderscan_test {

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
Vec3 Unit(Vec3 a)
{
    const double l = std::sqrt(Dot(a, a));
    return {a[0] / l, a[1] / l, a[2] / l};
}
Vec3 V3(const double* p)
{
    return {p[0], p[1], p[2]};
}
int RoundAway(double x)
{
    return (int)(x >= 0 ? std::floor(x + 0.5) : -std::floor(0.5 - x));
}

class RenderScan : public renderpix::PixelTest {
protected:
    // The render state of a parallel view over a small mesh, for
    // triangles given in pixels.
    VIEWPORT* ScreenSpace()
    {
        renderpix::AddMesh({-1, -1, 0, 1, -1, 0, 0, 1, 0}, {0, 1, 2});
        VIEWPORT* vp = View("Top");
        if (!BeginRender(vp)) return nullptr;
        CurrentRenderBand->material.red = 100;
        return vp;
    }
    static RENDERVERTEX Screen(double x, double y, double depth, int width, int height)
    {
        RENDERVERTEX v = {};
        v.ex = x, v.ey = y;
        v.x = RoundAway(x), v.y = RoundAway(y);
        v.depth = depth;
        v.normal[2] = 1;
        v.outcode = (x < 0 ? 1 : x > width - 1 ? 2 : 0) | (y < 0 ? 4 : y > height - 1 ? 8 : 0);
        return v;
    }
    int Drawn() const
    {
        const RENDERBAND* b = CurrentRenderBand;
        int n = 0;
        for (int y = b->ystart; y <= b->yend; ++y)
            for (int x = 0; x < b->zwidth; ++x) n += Z(x, y) != 0xFFFF;
        return n;
    }
    std::string BandText() const
    {
        const RENDERBAND* b = CurrentRenderBand;
        return b->messages ? std::string(b->messages, b->message_length) : std::string();
    }
};

// Rows from the top vertex up to the last but one, columns round(left) ..
// round(right) - 1: the counts of each row in closed form.
TEST_F(RenderScan, CoverageOfKnownTriangles)
{
    VIEWPORT* vp = ScreenSpace();
    ASSERT_NE(vp, nullptr);
    const int W = vp->Width, H = vp->Height;
    ASSERT_GE(H, 60);
    ASSERT_GE(W, 60);
    struct Case {
        const char* name;
        std::vector<std::array<double, 2>> v;
        int want;
    } cases[] = {
        // Right angle, legs 20: rows 10..29 hold 30 - y pixels.
        {"right angle", {{10, 10}, {30, 10}, {10, 30}}, 210},
        // Right edge x = 7 - 1.4 y: rows of 7, 6, 4, 3, 1.
        {"slanted", {{0, 0}, {7, 0}, {0, 5}}, 21},
        // Any winding.
        {"slanted, reversed", {{0, 5}, {7, 0}, {0, 0}}, 21},
        // All on one row, and a sliver whose span ends round together.
        {"flat", {{3, 7}, {40, 7}, {20, 7}}, 0},
        {"sliver", {{5, 5}, {5.2, 5}, {5.1, 30}}, 0},
        // A vertex on the image's corner.
        {"at the corner", {{0, 0}, {4, 0}, {0, 4}}, 4 + 3 + 2 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeBand(0, H - 1);
        const RENDERVERTEX a = Screen(c.v[0][0], c.v[0][1], 50, W, H);
        const RENDERVERTEX b = Screen(c.v[1][0], c.v[1][1], 50, W, H);
        const RENDERVERTEX d = Screen(c.v[2][0], c.v[2][1], 50, W, H);
        RenderTriangle(&a, &b, &d);
        EXPECT_EQ(Drawn(), c.want);
        EXPECT_TRUE(GuardsIntact());
        EXPECT_EQ(BandText(), "");
    }
    // A rectangle of two triangles sharing the diagonal: each pixel once,
    // 30 x 15 of them, the last row and column not drawn.
    MakeBand(0, H - 1);
    const RENDERVERTEX p[4] = {Screen(10, 10, 50, W, H), Screen(40, 10, 50, W, H),
                               Screen(40, 25, 50, W, H), Screen(10, 25, 50, W, H)};
    RenderTriangle(&p[0], &p[1], &p[2]);
    RenderTriangle(&p[0], &p[2], &p[3]);
    EXPECT_EQ(Drawn(), 450);
    EXPECT_NE(Z(10, 10), 0xFFFF);
    EXPECT_EQ(Z(40, 15), 0xFFFF);
    EXPECT_EQ(Z(15, 25), 0xFFFF);
}

// The same triangles into bands at the top, the middle and the bottom:
// each band holds exactly the whole picture's rows it covers.
TEST_F(RenderScan, BandsHoldTheirRowsOfTheWhole)
{
    VIEWPORT* vp = ScreenSpace();
    ASSERT_NE(vp, nullptr);
    const int W = vp->Width, H = vp->Height;
    std::mt19937 rng(1135);
    std::uniform_real_distribution<double> ux(-0.3 * W, 1.3 * W), uy(-0.3 * H, 1.3 * H), ud(10, 90);
    std::vector<RENDERVERTEX> tris;
    for (int i = 0; i < 60; ++i) tris.push_back(Screen(ux(rng), uy(rng), ud(rng), W, H));
    auto draw = [&] {
        for (size_t i = 0; i + 2 < tris.size(); i += 3) {
            if (tris[i].outcode & tris[i + 1].outcode & tris[i + 2].outcode) continue;
            CurrentRenderBand->material.red = 10.0 * (double)i;
            RenderTriangle(&tris[i], &tris[i + 1], &tris[i + 2]);
        }
    };
    MakeBand(0, H - 1);
    draw();
    ASSERT_EQ(BandText(), "");
    std::vector<uint16_t> whole(CurrentRenderBand->zbuffer, CurrentRenderBand->zbuffer + (size_t)W * H);
    std::vector<uint8_t> colours;
    for (int y = 0; y < H; ++y) colours.insert(colours.end(), Pixel(0, y), Pixel(0, y) + 3 * W);
    const int rows = 37;
    for (int start : {H - rows, H / 2 - rows / 2, 0}) {
        SCOPED_TRACE(start);
        MakeBand(start, start + rows - 1);
        draw();
        EXPECT_TRUE(GuardsIntact());
        EXPECT_EQ(BandText(), "");
        int wrong = 0;
        for (int y = start; y < start + rows; ++y)
            for (int x = 0; x < W; ++x) {
                wrong += Z(x, y) != whole[(size_t)y * W + x];
                wrong += memcmp(Pixel(x, y), &colours[((size_t)y * W + x) * 3], 3) != 0;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Two surfaces at the same z: the first drawn keeps the pixel.
TEST_F(RenderScan, EqualDepthKeepsTheFirstDrawn)
{
    VIEWPORT* vp = ScreenSpace();
    ASSERT_NE(vp, nullptr);
    MakeBand(0, vp->Height - 1);
    const RENDERVERTEX a = Screen(5, 5, 40, vp->Width, vp->Height);
    const RENDERVERTEX b = Screen(25, 5, 40, vp->Width, vp->Height);
    const RENDERVERTEX c = Screen(5, 25, 40, vp->Width, vp->Height);
    RENDERMATERIAL& m = CurrentRenderBand->material;
    m.red = 200, m.green = 0, m.blue = 0;
    RenderTriangle(&a, &b, &c);
    m.red = 0, m.green = 200;
    RenderTriangle(&a, &b, &c);
    EXPECT_GT(Pixel(8, 8)[2], 0);
    EXPECT_EQ(Pixel(8, 8)[1], 0);
}

// The clipper: a diamond around the image cut by all four borders is an
// octagon on the borders; a crossing of the left border lands on x = 0
// exactly; the octagon fills without a message.
TEST_F(RenderScan, ClippingEdgeCases)
{
    VIEWPORT* vp = ScreenSpace();
    ASSERT_NE(vp, nullptr);
    const int W = vp->Width, H = vp->Height;
    const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0, r = 0.75 * (W + H) / 2;
    const RENDERVERTEX diamond[4] = {Screen(cx + r, cy, 30, W, H), Screen(cx, cy + r, 30, W, H),
                                     Screen(cx - r, cy, 30, W, H), Screen(cx, cy - r, 30, W, H)};
    RENDERVERTEX out[kClipVertices];
    int m = -1;
    ASSERT_EQ(ClipPolygonToScreen(diamond, 4, out, &m), 1);
    ASSERT_EQ(m, 8);
    for (int i = 0; i < m; ++i) {
        EXPECT_EQ(out[i].outcode, 0);
        const bool on_border = out[i].ex == 0 || out[i].ex == W - 1 || out[i].ey == 0 || out[i].ey == H - 1;
        EXPECT_TRUE(on_border) << out[i].ex << ", " << out[i].ey;
    }
    MakeBand(0, H - 1);
    FillPolygon(out, m);
    EXPECT_EQ(BandText(), "");
    EXPECT_TRUE(GuardsIntact());
    // The corners of the image lie inside the diamond's cut.
    EXPECT_NE(Z(W / 2, 0), 0xFFFF);

    const RENDERVERTEX a = Screen(-10.3, 20, 30, W, H), b = Screen(10, 30, 60, W, H);
    RENDERVERTEX cut;
    ASSERT_EQ(CalcClipInt(&a, &b, 1, &cut), 1);
    EXPECT_EQ(cut.ex, 0);
    EXPECT_EQ(cut.x, 0);
    EXPECT_EQ(cut.outcode, 0);
    // Depth along the edge, parallel view: linear.
    EXPECT_NEAR(cut.depth, 30 + 30 * (10.3 / 20.3), 1e-9);

    // Two polygons wound so a chain runs back up: the message, nothing more.
    MakeBand(0, H - 1);
    const RENDERVERTEX bad[4] = {Screen(0, 0, 30, W, H), Screen(10, 5, 30, W, H),
                                 Screen(5, 2, 30, W, H), Screen(0, 10, 30, W, H)};
    FillPolygon(bad, 4);
    EXPECT_EQ(BandText(), "Error - y > ystop y = 5 ystop = 2\n");
}

// The perspective clip: two corners behind the camera leave a triangle,
// one a quadrilateral, the new corners on the near plane with normals made
// unit and u, v interpolated.
TEST_F(RenderScan, NearPlaneCuts)
{
    renderpix::AddMesh({-1, -1, 0, 1, -1, 0, 0, 1, 0}, {0, 1, 2});
    VIEWPORT* vp = View("Perspective");
    ASSERT_TRUE(BeginRender(vp));
    const Vec3 cam = V3(vp->camera), vz = V3(vp->vzaxis);
    auto at = [&](double depth, double side) {
        RENDERVERTEX v = {};
        const Vec3 p = {cam[0] + depth * vz[0] + side * vp->vxaxis[0],
                        cam[1] + depth * vz[1] + side * vp->vxaxis[1],
                        cam[2] + depth * vz[2] + side * vp->vxaxis[2]};
        memcpy(v.position, p.data(), sizeof v.position);
        v.depth = depth;
        v.normal[0] = side;
        v.normal[2] = 1;
        v.u = depth;
        v.outcode = depth < vp->nearclip ? 16 : 0;
        return v;
    };
    const RENDERVERTEX front = at(50, 1), back = at(-20, -1);
    RENDERVERTEX cut;
    ASSERT_EQ(NearClipVertex(&front, &back, &cut), 1);
    EXPECT_NEAR(cut.depth, vp->clipdist, 1e-4);
    EXPECT_GE(cut.depth, vp->nearclip);
    const double t = (50 - cut.depth) / 70;
    EXPECT_NEAR(cut.u, 50 - 70 * t, 1e-9);
    EXPECT_NEAR(std::hypot(std::hypot(cut.normal[0], cut.normal[1]), cut.normal[2]), 1, 1e-12);
    EXPECT_NEAR(cut.normal[0] / cut.normal[2], 1 - 2 * t, 1e-9);
    // Parallel to the plane, behind it or in front: no point.  (In front:
    // a plane z = -5 made for it, the edge exactly level at z = 10; the
    // render state gives the viewport back.)
    const RENDERVERTEX side = at(-20, 3);
    EXPECT_EQ(NearClipVertex(&back, &side, &cut), 0);
    vp->nearplane = {0, 0, 1, 5};
    RENDERVERTEX level[2] = {};
    level[0].position[2] = level[1].position[2] = 10;
    level[1].position[0] = 3;
    EXPECT_EQ(NearClipVertex(&level[0], &level[1], &cut), 0);
}

// A cut at an image border in perspective: depth, u and the normal
// through reciprocal depths, as the screen parameter s of the cut gives
// them in closed form: q = (qa (1 - s) / za + qb s / zb) / ((1 - s) / za + s / zb).
TEST_F(RenderScan, PerspectiveBorderCutsCarryCorrectValues)
{
    renderpix::AddMesh({-1, -1, 0, 1, -1, 0, 0, 1, 0}, {0, 1, 2});
    VIEWPORT* vp = View("Perspective");
    ASSERT_TRUE(BeginRender(vp));
    RENDERVERTEX a = {}, b = {};
    a.ex = -30, a.ey = 10, a.depth = 40, a.u = 0.25, a.normal[0] = 1, a.outcode = 1;
    b.ex = 50, b.ey = 30, b.depth = 90, b.u = 0.75, b.normal[1] = 1;
    RENDERVERTEX cut;
    ASSERT_EQ(CalcClipInt(&a, &b, 1, &cut), 1);
    const double s = 30.0 / 80;
    const double wa = (1 - s) / 40, wb = s / 90;
    EXPECT_EQ(cut.ex, 0);
    EXPECT_NEAR(cut.depth, 1 / (wa + wb), 1e-9);
    EXPECT_NEAR(cut.u, (0.25 * wa + 0.75 * wb) / (wa + wb), 1e-12);
    EXPECT_NEAR(cut.normal[0], wa / (wa + wb), 1e-12);
    EXPECT_NEAR(cut.normal[1], wb / (wa + wb), 1e-12);
    // A cut landing 0.6 above the last row is outside it (not snapped).
    const int H = vp->Height;
    a.ey = b.ey = H - 0.4;
    ASSERT_EQ(CalcClipInt(&a, &b, 1, &cut), 1);
    EXPECT_EQ(cut.outcode, 8);
    a.ey = b.ey = H - 0.6;
    ASSERT_EQ(CalcClipInt(&a, &b, 1, &cut), 1);
    EXPECT_EQ(cut.outcode, 0);
    EXPECT_EQ(cut.ey, H - 1);
}

// The clipper refuses a result with a vertex still outside, whatever made it.
struct StrayVertex {
    double ex, ey;
    int32_t outcode;
};
TEST(RenderClipSides, AVertexLeftOutsideDropsThePolygon)
{
    const StrayVertex in[3] = {{-5, 1, 1}, {5, 1, 0}, {5, 5, 0}};
    StrayVertex out[kClipVertices];
    int m = -1;
    auto stray = [](const StrayVertex* a, const StrayVertex*, int, StrayVertex* o) {
        *o = {0, a->ey, 4};  // below the image: not this pass's side
        return 1;
    };
    EXPECT_EQ(ClipPolygonAgainstSides(in, 3, out, &m, kClipVertices, stray), 0);
    auto exact = [](const StrayVertex* a, const StrayVertex*, int, StrayVertex* o) {
        *o = {0, a->ey, 0};
        return 1;
    };
    EXPECT_EQ(ClipPolygonAgainstSides(in, 3, out, &m, kClipVertices, exact), 1);
    EXPECT_EQ(m, 4);
}

// --- the oracle ----------------------------------------------------------------

struct OracleTri {
    Vec3 p[3];
    Vec3 n;         // the face normal, as drawn (reversed for a back face)
    bool back;
    std::array<double, 3> colour;  // red, green, blue by the headlight
};

class RenderScanOracle : public RenderScan {
protected:
    struct Hit {
        int tri = -1;
        double depth = 0, second = 1e300;
    };
    Vec3 RayFrom(double x, double y, Vec3* dir) const
    {
        const VIEWPORT* vp = RenderWide.viewport;
        const double xy[2] = {x, y};
        double q[3];
        UnprojectPixel(xy, vp, q);
        if (vp->projection == 2) {
            *dir = Sub(V3(q), V3(vp->camera));
            return V3(vp->camera);
        }
        *dir = V3(vp->vzaxis);
        return V3(q);
    }
    // The nearest and second-nearest hits of the ray through (x, y).
    Hit Cast(const std::vector<OracleTri>& tris, double x, double y) const
    {
        Vec3 dir;
        const Vec3 from = RayFrom(x, y, &dir);
        const Vec3 vz = V3(RenderWide.viewport->vzaxis), cam = V3(RenderWide.viewport->camera);
        Hit h;
        for (size_t i = 0; i < tris.size(); ++i) {
            const OracleTri& t = tris[i];
            const Vec3 e1 = Sub(t.p[1], t.p[0]), e2 = Sub(t.p[2], t.p[0]);
            const Vec3 pv = Cross(dir, e2);
            const double det = Dot(e1, pv);
            if (std::fabs(det) < 1e-14) continue;
            const Vec3 tv = Sub(from, t.p[0]);
            const double u = Dot(tv, pv) / det;
            const Vec3 qv = Cross(tv, e1);
            const double v = Dot(dir, qv) / det;
            if (u < 0 || v < 0 || u + v > 1) continue;
            const double s = Dot(e2, qv) / det;
            const Vec3 hit = {from[0] + s * dir[0], from[1] + s * dir[1], from[2] + s * dir[2]};
            const double depth = Dot(Sub(hit, cam), vz) + (t.back ? 0.0001 : 0);
            if (RenderWide.viewport->projection == 2 && depth < RenderWide.viewport->clipdist) continue;
            if (depth < h.depth || h.tri < 0) {
                h.second = h.tri < 0 ? h.second : h.depth;
                h.tri = (int)i;
                h.depth = depth;
            } else if (depth < h.second) {
                h.second = depth;
            }
        }
        return h;
    }
    // Distance in pixels from (x, y) into triangle t's projection
    // (negative outside).
    double Inside(const OracleTri& t, double x, double y) const
    {
        const VIEWPORT* vp = RenderWide.viewport;
        double s[3][2];
        for (int k = 0; k < 3; ++k) {
            const Vec3 d = Sub(t.p[k], V3(vp->camera));
            double a = Dot(d, V3(vp->vxaxis)), b = Dot(d, V3(vp->vyaxis));
            if (vp->projection == 2) {
                const double z = Dot(d, V3(vp->vzaxis));
                a /= z, b /= z;
            }
            s[k][0] = vp->xoff + vp->scale * a;
            s[k][1] = vp->yoff + vp->scale * b;
        }
        const double area = (s[1][0] - s[0][0]) * (s[2][1] - s[0][1]) - (s[2][0] - s[0][0]) * (s[1][1] - s[0][1]);
        double least = 1e300;
        for (int k = 0; k < 3; ++k) {
            const double* a = s[k];
            const double* b = s[(k + 1) % 3];
            const double ex = b[0] - a[0], ey = b[1] - a[1];
            const double len = std::hypot(ex, ey);
            if (len == 0) return -1;
            double d = (ex * (y - a[1]) - ey * (x - a[0])) / len;
            if (area < 0) d = -d;
            least = std::min(least, d);
        }
        return least;
    }
    double Units(double depth) const { return std::trunc((depth - RenderWide.zmin) * RenderWide.zscale); }
};

// Loose flat triangles, each its own object and colour, facing every way,
// in a parallel and a perspective view, back faces drawn and culled, bands
// at the top, the middle and the bottom: coverage, depth and colour.
TEST_F(RenderScanOracle, SeededScenesAgainstTheOracle)
{
    std::mt19937 rng(71135);
    std::uniform_real_distribution<double> u(-1, 1), c(0, 255);
    RenderAmbient[0] = 40, RenderAmbient[1] = 20, RenderAmbient[2] = 60;
    struct Loose {
        Vec3 p[3];
        Vec3 n;
        int rgb[3];
    };
    std::vector<Loose> loose;
    for (int t = 0; t < 45; ++t) {
        Loose l;
        const Vec3 centre = {7 * u(rng), 7 * u(rng), 3 * u(rng)};
        for (Vec3& p : l.p) p = {centre[0] + 4 * u(rng), centre[1] + 4 * u(rng), centre[2] + 4 * u(rng)};
        l.n = Unit(Cross(Sub(l.p[1], l.p[0]), Sub(l.p[2], l.p[0])));
        for (int& k : l.rgb) k = (int)c(rng);
        std::vector<double> pts, normals;
        for (const Vec3& p : l.p) {
            pts.insert(pts.end(), p.begin(), p.end());
            normals.insert(normals.end(), l.n.begin(), l.n.end());
        }
        HEADER* h = renderpix::AddMesh(pts, {0, 1, 2}, normals);
        ASSERT_NE(h, nullptr);
        h->red = (uint8_t)l.rgb[0], h->green = (uint8_t)l.rgb[1], h->blue = (uint8_t)l.rgb[2];
        loose.push_back(l);
    }
    int checked_colour = 0, checked_cover = 0;
    for (int cull = 0; cull < 2; ++cull)
        for (const char* title : {"Top", "Perspective"}) {
            RenderCullBackFaces = cull;
            VIEWPORT* vp = View(title);
            ASSERT_TRUE(BeginRender(vp));
            const int W = vp->Width, H = vp->Height;
            const Vec3 cam = V3(vp->camera);
            const Vec3 L = Unit(Sub(cam, V3(vp->target)));
            std::vector<OracleTri> tris;
            for (const Loose& l : loose) {
                OracleTri t;
                for (int k = 0; k < 3; ++k) t.p[k] = l.p[k];
                const Vec3 look = vp->projection == 2 ? Sub(cam, l.p[0]) : L;
                t.back = Dot(look, l.n) < 0;
                if (t.back && cull) continue;
                t.n = t.back ? Vec3{-l.n[0], -l.n[1], -l.n[2]} : l.n;
                const double g = std::max(0.0, Dot(t.n, L));
                for (int k = 0; k < 3; ++k)
                    t.colour[k] = RenderAmbient[k] / 255.0 * l.rgb[k] + g * l.rgb[k];
                tris.push_back(t);
            }
            const int rows = 41;
            for (int start : {H - rows, H / 2 - 20, 0}) {
                const std::string where = std::string(title) + (cull ? " culled" : "") + " band " + std::to_string(start);
                SCOPED_TRACE(where);
                MakeBand(start, start + rows - 1);
                DrawItems();
                EXPECT_TRUE(GuardsIntact());
                EXPECT_EQ(BandText(), "");
                int cover = 0, depth = 0, colour = 0;
                std::string first;
                for (int y = start; y < start + rows; ++y)
                    for (int x = 0; x < W; ++x) {
                        const bool drawn = Z(x, y) != 0xFFFF;
                        const Hit h = Cast(tris, x, y);
                        bool near_any = false;
                        for (const OracleTri& t : tris) near_any = near_any || Inside(t, x, y) > -1.0;
                        const bool interior = h.tri >= 0 && Inside(tris[h.tri], x, y) >= 1.0;
                        if ((interior && !drawn) || (drawn && !near_any)) {
                            ++cover;
                            if (first.empty()) first = "coverage at " + std::to_string(x) + ", " + std::to_string(y);
                        }
                        if (!interior || !drawn) continue;
                        ++checked_cover;
                        // Plainly nearest: no other triangle within a pixel
                        // (vertices are rounded), the same triangle over the
                        // whole reach, three units clear of the next surface.
                        double lo = 1e300, hi = -1e300;
                        bool plain = true;
                        for (size_t i = 0; i < tris.size() && plain; ++i)
                            if ((int)i != h.tri && Inside(tris[i], x, y) > -1.0) plain = false;
                        for (double dx : {-1.0, 0.0, 1.0})
                            for (double dy : {-0.5, 0.0, 0.5}) {
                                const Hit r = Cast(tris, x + dx, y + dy);
                                if (r.tri != h.tri || Units(r.second) - Units(r.depth) < 3) plain = false;
                                if (r.tri == h.tri) {
                                    lo = std::min(lo, Units(r.depth));
                                    hi = std::max(hi, Units(r.depth));
                                }
                            }
                        if (!plain) continue;
                        if (Z(x, y) < lo - 1 || Z(x, y) > hi + 1) {
                            ++depth;
                            if (first.empty())
                                first = "depth at " + std::to_string(x) + ", " + std::to_string(y) + ": " +
                                        std::to_string(Z(x, y)) + " not in " + std::to_string(lo) + " .. " + std::to_string(hi);
                        }
                        const uint8_t* px = Pixel(x, y);
                        for (int k = 0; k < 3; ++k) {
                            const double want = std::min(255.0, std::max(0.0, tris[h.tri].colour[k]));
                            if (std::fabs(px[2 - k] - want) > 2) {
                                ++colour;
                                if (first.empty())
                                    first = "colour at " + std::to_string(x) + ", " + std::to_string(y);
                                break;
                            }
                        }
                        ++checked_colour;
                    }
                EXPECT_EQ(cover + depth + colour, 0) << cover << " coverage, " << depth << " depth, "
                                                     << colour << " colour; first " << first;
            }
            EndRender();
        }
    EXPECT_GT(checked_cover, 5000);
    EXPECT_GT(checked_colour, 3000);
}

// A tilted textured quad in perspective: every pixel shows the texel of u,
// v at the exact ray-plane hit somewhere within its reach, unless that lies
// within 1e-3 of a texel boundary.
TEST_F(RenderScanOracle, TiltedTextureIsPerspectiveCorrect)
{
    const int T = 16;
    DIB* tex = CreateDIB(T, T, 24);
    for (int y = 0; y < T; ++y)
        for (int x = 0; x < T; ++x) SetDIBPixel(tex, x, y, 16 * x, 16 * y, 77);
    const std::string path = Folder() + "/checks.bmp";
    ASSERT_EQ(WriteBMPFileQuiet(tex, path.c_str()), 1);
    free(tex);
    RenderAmbient[0] = RenderAmbient[1] = RenderAmbient[2] = 0;
    VIEWPORT* vp = View("Perspective");
    ASSERT_NE(vp, nullptr);
    RegenViewport(vp);
    // Lit head-on by the headlight: every pixel is its texel's colour.
    const Vec3 L = Unit(Sub(V3(vp->camera), V3(vp->target)));
    const Vec3 O = {-8, -6, -2}, E1 = {16, 2, 1}, E2 = {1, 12, 5};
    std::vector<double> pts, normals;
    for (const Vec3& p : {O, Vec3{O[0] + E1[0], O[1] + E1[1], O[2] + E1[2]},
                          Vec3{O[0] + E1[0] + E2[0], O[1] + E1[1] + E2[1], O[2] + E1[2] + E2[2]},
                          Vec3{O[0] + E2[0], O[1] + E2[1], O[2] + E2[2]}}) {
        pts.insert(pts.end(), p.begin(), p.end());
        normals.insert(normals.end(), L.begin(), L.end());
    }
    const Vec3 n = Cross(E1, E2);
    const bool facing = Dot(n, L) > 0;
    std::vector<int32_t> faces = facing ? std::vector<int32_t>{0, 1, 2, 0, 2, 3} : std::vector<int32_t>{0, 2, 1, 0, 3, 2};
    HEADER* h = renderpix::AddMesh(pts, faces, normals, {0, 1, 1, 0}, {0, 0, 1, 1});
    ASSERT_NE(h, nullptr);
    h->texture = strdup(path.c_str());
    ASSERT_TRUE(BeginRender(vp));
    MakeBand(0, vp->Height - 1);
    DrawItems();
    EXPECT_EQ(BandText(), "");
    // u, v of a ray's hit: P = O + u E1 + v E2.
    const Vec3 cam = V3(vp->camera);
    auto uv_at = [&](double x, double y, double* u, double* v) {
        Vec3 dir;
        RayFrom(x, y, &dir);
        const Vec3 nn = Cross(E1, E2);
        const double s = Dot(Sub(O, cam), nn) / Dot(dir, nn);
        const Vec3 P = {cam[0] + s * dir[0], cam[1] + s * dir[1], cam[2] + s * dir[2]};
        const Vec3 d = Sub(P, O);
        // Solve d = u E1 + v E2 by the normal equations.
        const double a = Dot(E1, E1), b = Dot(E1, E2), c = Dot(E2, E2), p = Dot(d, E1), q = Dot(d, E2);
        const double det = a * c - b * b;
        *u = (p * c - q * b) / det;
        *v = (a * q - b * p) / det;
    };
    int wrong = 0, checked = 0, exact = 0;
    std::string first;
    for (int y = 0; y < vp->Height; ++y)
        for (int x = 0; x < vp->Width; ++x) {
            if (Z(x, y) == 0xFFFF) continue;
            const uint8_t* px = Pixel(x, y);
            const int tx = px[2] / 16, ty = px[1] / 16;
            ASSERT_EQ(px[0], 77);
            bool ok = false, centre = false;
            for (double dx : {0.0, -1.0, 1.0, -0.5, 0.5})
                for (double dy : {0.0, -0.5, 0.5}) {
                    double u, v;
                    uv_at(x + dx, y + dy, &u, &v);
                    u = std::clamp(u, 0.0, 1.0) * (T - 1);
                    v = std::clamp(v, 0.0, 1.0) * (T - 1);
                    const bool boundary = std::fabs(u - std::floor(u) - 0.5) < 1e-3 * (T - 1) ||
                                          std::fabs(v - std::floor(v) - 0.5) < 1e-3 * (T - 1);
                    if (boundary || (RoundAway(u) == tx && RoundAway(v) == ty)) {
                        ok = true;
                        if (dx == 0 && dy == 0) centre = true;
                    }
                }
            ++checked;
            exact += centre;
            if (!ok) {
                ++wrong;
                if (first.empty()) first = std::to_string(x) + ", " + std::to_string(y);
            }
        }
    EXPECT_EQ(wrong, 0) << "first at " << first;
    EXPECT_GT(checked, 2000);
    // Most pixels are right at their very centre.
    EXPECT_GT(exact, checked * 8 / 10);
}

// Random triangles across every border and the near plane, bands at the
// top, middle and bottom: nothing written outside the band (guard rows;
// the sanitizer sees the rest), no clip failure.
TEST_F(RenderScanOracle, RandomTrianglesAcrossEveryBorder)
{
    std::mt19937 rng(20135);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> pts;
    std::vector<int32_t> tris;
    for (int t = 0; t < 300; ++t) {
        for (int k = 0; k < 3; ++k) {
            pts.push_back(60 * u(rng));
            pts.push_back(60 * u(rng));
            pts.push_back(60 * u(rng));
            tris.push_back(3 * t + k);
        }
    }
    ASSERT_NE(renderpix::AddMesh(pts, tris), nullptr);
    for (const char* title : {"Top", "Perspective"}) {
        VIEWPORT* vp = View(title);
        // Zoomed in: most triangles cross a border; in perspective many the
        // near plane.
        vp->viewplanesize /= 3;
        ASSERT_TRUE(BeginRender(vp));
        const int H = vp->Height;
        for (int start : {H - 30, H / 2, 0}) {
            SCOPED_TRACE(std::string(title) + " " + std::to_string(start));
            MakeBand(start, std::min(H - 1, start + 29));
            DrawItems();
            EXPECT_TRUE(GuardsIntact());
            EXPECT_EQ(BandText().find("screwup"), std::string::npos) << BandText();
            EXPECT_GT(Drawn(), 0);
        }
        EndRender();
    }
}

}  // namespace

}  // namespace renderscan_test
