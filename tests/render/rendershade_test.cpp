// The renderer's pixel colour against closed forms: a plane z = 0 seen from
// above, each pixel's world point found by the test's own ray-plane hit,
// and the colour the lighting model gives there computed from the light's
// cone and the point (headlight angles, the highlight at the mirror
// direction, spot on the axis, in the falloff, outside, coloured and two
// lights, hotspots 0 and 1, a zero normal, the mended highlight rows).
// Also the light list, the texture list and the texel and bump lookups.
#include "render/render_pixels.h"

#include "core/console.h"
#include "render/bitmapfile.h"
#include "render/bmpfile.h"

#include <cmath>
#include <string>

namespace rendershade_test {

namespace {

using renderpix::Vec3;

double Dot(const Vec3& a, const Vec3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec3 Unit(Vec3 a)
{
    const double l = std::sqrt(Dot(a, a));
    return {a[0] / l, a[1] / l, a[2] / l};
}
Vec3 Sub(const Vec3& a, const Vec3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double RoundHalfAway(double x)
{
    return x >= 0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
}
int Clamp255(double c)
{
    c = RoundHalfAway(c);
    return c < 0 ? 0 : c > 255 ? 255 : (int)c;
}

// The ground plane, 40 x 40 around the origin, grey 200.
HEADER* AddGround(int shine = 0, int red = 200, int green = 200, int blue = 200)
{
    HEADER* h = renderpix::AddMesh({-20, -20, 0, 20, -20, 0, 20, 20, 0, -20, 20, 0}, {0, 1, 2, 0, 2, 3});
    if (h) h->red = (uint8_t)red, h->green = (uint8_t)green, h->blue = (uint8_t)blue, h->shine = (uint8_t)shine;
    return h;
}

// A spot over the ground: base centre (cx, cy, 0), apex `height` above.
struct SpotCase {
    double cx, cy, radius, height, hotspot;
    int r, g, b;
};

// The closed form of one spot at ground point P with normal n: the
// diffuse and highlight shares of channel k before rounding.
double SpotShare(const SpotCase& s, const Vec3& P, const Vec3& n, const Vec3& V, double shine,
                 double base, int k)
{
    const Vec3 apex = {s.cx, s.cy, s.height};
    const Vec3 axis = {0, 0, 1};
    const Vec3 L = Unit(Sub(apex, P));
    const double a = Dot(L, axis);
    const double cos_outer = s.height / std::hypot(s.height, s.radius);
    const double cos_hot = s.height / std::hypot(s.height, s.radius * s.hotspot);
    if (a <= cos_outer) return 0;
    const double nl = Dot(n, L);
    const double g = nl > 0 ? nl : 0;
    double f = 1;
    if (a < cos_hot) {
        const double t = (a - cos_outer) / (cos_hot - cos_outer);
        f = 3 * t * t - 2 * t * t * t;
    }
    const double lc = (k == 0 ? s.r : k == 1 ? s.g : s.b) / 255.0;
    double highlight = 0;
    if (shine != 0 && nl > 0) {
        // The mirror of L about n.
        const Vec3 R = {2 * nl * n[0] - L[0], 2 * nl * n[1] - L[1], 2 * nl * n[2] - L[2]};
        const double sdot = Dot(Unit(R), V);
        if (sdot >= 0) highlight = 255 * f * std::pow(sdot, shine);
    }
    return RoundHalfAway(lc * g * f * base + lc * highlight);
}

class RenderShade : public renderpix::PixelTest {
protected:
    // The ground point under pixel (x, y) by the test's own ray: camera
    // through the pixel's point on the view plane, against z = 0.
    Vec3 GroundPoint(int x, int y, double* depth) const
    {
        const VIEWPORT* vp = RenderWide.viewport;
        const double xy[2] = {(double)x, (double)y};
        double q[3];
        UnprojectPixel(xy, vp, q);
        Vec3 from, dir;
        if (vp->projection == 2) {
            from = {vp->camera[0], vp->camera[1], vp->camera[2]};
            dir = Sub({q[0], q[1], q[2]}, from);
        } else {
            from = {q[0], q[1], q[2]};
            dir = {vp->vzaxis[0], vp->vzaxis[1], vp->vzaxis[2]};
        }
        const double t = -from[2] / dir[2];
        const Vec3 P = {from[0] + t * dir[0], from[1] + t * dir[1], 0};
        const Vec3 cam = {vp->camera[0], vp->camera[1], vp->camera[2]};
        *depth = Dot(Sub(P, cam), {vp->vzaxis[0], vp->vzaxis[1], vp->vzaxis[2]});
        return P;
    }
    // The pixel nearest the ground point (px, py, 0).
    void PixelAt(double px, double py, int* x, int* y) const
    {
        const double p[3] = {px, py, 0};
        double xy[2];
        ASSERT_EQ(ProjectPointToScreen(p, xy, RenderWide.viewport), 1);
        *x = (int)RoundHalfAway(xy[0]);
        *y = (int)RoundHalfAway(xy[1]);
    }
    Vec3 ViewVector(const Vec3& P) const
    {
        const VIEWPORT* vp = RenderWide.viewport;
        if (vp->projection == 2) return Unit(Sub({vp->camera[0], vp->camera[1], vp->camera[2]}, P));
        return {-vp->vzaxis[0], -vp->vzaxis[1], -vp->vzaxis[2]};
    }
    void Material(double r, double g, double b, double shine)
    {
        RENDERMATERIAL& m = CurrentRenderBand->material;
        memset(&m, 0, sizeof m);
        m.red = r, m.green = g, m.blue = b, m.shine = shine;
    }
    // ShadePixel's red, green, blue.
    std::array<int, 3> Shade(const Vec3& n, int x, int y, double depth)
    {
        uint8_t px[3] = {1, 2, 3};
        const double nn[3] = {n[0], n[1], n[2]};
        ShadePixel(px, nn, x, y, depth, 0, 0);
        return {px[2], px[1], px[0]};
    }
};

// The white headlight alone: c = amb/255 base + g base (+ 255 s^shine
// where the light arrives and s >= 0), in a parallel view from above,
// where L = V = +z and s = cos 2 theta for a normal tilted by theta.
TEST_F(RenderShade, HeadlightAgainstItsClosedForm)
{
    ASSERT_NE(AddGround(), nullptr);
    RenderAmbient[0] = 40, RenderAmbient[1] = 80, RenderAmbient[2] = 0;
    VIEWPORT* vp = View("Top");
    ASSERT_TRUE(BeginRender(vp));
    ASSERT_EQ(RenderWide.light_count, 1);
    EXPECT_EQ(RenderWide.lights[0].type, kHeadLight);
    MakeBand(0, vp->Height - 1);
    int x, y;
    PixelAt(1, 2, &x, &y);
    double depth;
    const Vec3 P = GroundPoint(x, y, &depth);
    struct Row {
        double degrees, shine;
    } rows[] = {{0, 0}, {60, 0}, {89, 0}, {120, 0}, {20, 10}, {40, 3}, {50, 5}, {100, 7}};
    const double base[3] = {100, 30, 250};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.degrees);
        Material(base[0], base[1], base[2], r.shine);
        const double th = r.degrees * M_PI / 180;
        const Vec3 n = {std::sin(th), 0, std::cos(th)};
        const double g = std::max(0.0, std::cos(th));
        const double s = std::cos(2 * th);
        const std::array<int, 3> got = Shade(n, x, y, depth);
        for (int k = 0; k < 3; ++k) {
            double c = RenderAmbient[k] / 255.0 * base[k] + g * base[k];
            if (r.shine != 0 && g > 0 && s >= 0) c += 255 * std::pow(s, r.shine);
            EXPECT_EQ(got[k], Clamp255(c)) << "channel " << k;
        }
    }
    (void)P;
}

// Spot lights on the ground in a perspective view: per channel
// round(amb/255 base) plus a rounded share per light, clamped.
TEST_F(RenderShade, SpotsAgainstTheirClosedForms)
{
    ASSERT_NE(AddGround(), nullptr);
    RenderAmbient[0] = 30, RenderAmbient[1] = 60, RenderAmbient[2] = 90;
    struct Case {
        const char* name;
        std::vector<SpotCase> spots;
        double px, py;  // the ground point
        Vec3 n;
        double shine;
    };
    const Vec3 up = {0, 0, 1};
    const Vec3 tilt = Unit({0.3, -0.2, 1});
    const std::vector<Case> cases = {
        {"on the axis", {{0, 0, 4, 8, 0.5, 255, 255, 255}}, 0, 0, up, 0},
        {"in the falloff", {{0, 0, 4, 8, 0.5, 255, 255, 255}}, 3.1, 0.4, up, 0},
        {"inside the hotspot", {{0, 0, 4, 8, 0.5, 255, 255, 255}}, 1.2, -0.5, tilt, 0},
        {"outside", {{0, 0, 4, 8, 0.5, 255, 255, 255}}, 4.5, 1.0, up, 0},
        {"coloured", {{1, 1, 5, 6, 0.3, 255, 128, 0}}, 2, 0, tilt, 0},
        {"two lights", {{0, 0, 4, 8, 0.5, 200, 100, 50}, {2, 1, 3, 5, 0.2, 50, 100, 200}}, 1.5, 0.5, tilt, 0},
        {"hotspot 1", {{0, 0, 4, 8, 1.0, 255, 255, 255}}, 3.5, 1.0, up, 0},
        {"hotspot 0", {{0, 0, 4, 8, 0.0, 255, 255, 255}}, 0.7, 0.2, up, 0},
        {"zero normal", {{0, 0, 4, 8, 0.5, 255, 255, 255}}, 0.5, 0.5, {0, 0, 0}, 12},
        {"highlight", {{0, 0, 4, 8, 0.5, 255, 255, 255}}, 0.8, -0.3, tilt, 6},
        {"highlight in the falloff", {{0, 0, 4, 8, 0.4, 255, 200, 100}}, 2.9, 0.9, tilt, 2},
        // The light reaches the point from behind the surface: no
        // highlight (mended), no diffuse share.
        {"backlit with shine", {{0, 0, 4, 8, 0.5, 255, 255, 255}}, 0.3, 0.1, {0, 0, -1}, 8},
        {"grazing", {{0, 0, 4, 8, 0.5, 255, 255, 255}}, 1.0, 1.0, Unit({1, 1, 0.05}), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh document of the ground and the case's spots.
        for (HEADER* h = FirstHeader; h;) {
            HEADER* next = h->next;
            if (SpotlightOf(h)) {
                UnhookObject(h);
                FreeObject(h);
            }
            h = next;
        }
        for (const SpotCase& s : c.spots)
            ASSERT_NE(renderpix::AddSpot({s.cx, s.cy, 0}, {1, 0, 0}, {0, 1, 0}, s.radius, s.height,
                                         s.hotspot, s.r, s.g, s.b),
                      nullptr);
        VIEWPORT* vp = View("Perspective");
        ASSERT_TRUE(BeginRender(vp));
        ASSERT_EQ(RenderWide.light_count, (int)c.spots.size());
        MakeBand(0, vp->Height - 1);
        int x, y;
        PixelAt(c.px, c.py, &x, &y);
        double depth;
        const Vec3 P = GroundPoint(x, y, &depth);
        const double base[3] = {180, 90, 240};
        Material(base[0], base[1], base[2], c.shine);
        const std::array<int, 3> got = Shade(c.n, x, y, depth);
        for (int k = 0; k < 3; ++k) {
            double acc = RoundHalfAway(RenderAmbient[k] / 255.0 * base[k]);
            for (const SpotCase& s : c.spots) acc += SpotShare(s, P, c.n, ViewVector(P), c.shine, base[k], k);
            EXPECT_NEAR(got[k], std::min(255.0, std::max(0.0, acc)), 1) << "channel " << k;
        }
        EndRender();
    }
}

// Hotspot 1: full light anywhere inside the cone; hotspot 0: below full
// off the axis; ambient 0 outside every cone: black.
TEST_F(RenderShade, HotspotsAndBlackOutsideTheCone)
{
    ASSERT_NE(AddGround(), nullptr);
    RenderAmbient[0] = RenderAmbient[1] = RenderAmbient[2] = 0;
    HEADER* spot = renderpix::AddSpot({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 4, 8, 1.0);
    ASSERT_NE(spot, nullptr);
    VIEWPORT* vp = View("Perspective");
    ASSERT_TRUE(BeginRender(vp));
    EXPECT_EQ(RenderWide.lights[0].falloff, 0);
    EXPECT_EQ(RenderWide.lights[0].cos_hot, RenderWide.lights[0].cos_outer);
    MakeBand(0, vp->Height - 1);
    Material(200, 200, 200, 0);
    int x, y;
    double depth;
    PixelAt(3.8, 0, &x, &y);
    Vec3 P = GroundPoint(x, y, &depth);
    ASSERT_LT(std::hypot(P[0], P[1]), 4);
    const double g = Dot({0, 0, 1}, Unit(Sub({0, 0, 8}, P)));
    EXPECT_EQ(Shade({0, 0, 1}, x, y, depth)[0], (int)RoundHalfAway(200 * g));
    PixelAt(4.5, 0, &x, &y);
    GroundPoint(x, y, &depth);
    EXPECT_EQ(Shade({0, 0, 1}, x, y, depth), (std::array<int, 3>{0, 0, 0}));
    EndRender();
    SpotlightOf(spot)->hotspot = 0;
    ASSERT_TRUE(BeginRender(vp));
    EXPECT_EQ(RenderWide.lights[0].cos_hot, 1);
    MakeBand(0, vp->Height - 1);
    Material(200, 200, 200, 0);
    PixelAt(1.0, 0, &x, &y);
    P = GroundPoint(x, y, &depth);
    const double full = RoundHalfAway(200 * Dot({0, 0, 1}, Unit(Sub({0, 0, 8}, P))));
    EXPECT_LT(Shade({0, 0, 1}, x, y, depth)[0], full);
    EXPECT_GT(Shade({0, 0, 1}, x, y, depth)[0], 0);
}

// The light list: headlight only without spotlights, none with one; the
// hotspot clamped; a cone without radius or height lights nothing.
TEST_F(RenderShade, TheLightList)
{
    ASSERT_NE(AddGround(), nullptr);
    VIEWPORT* vp = View("Perspective");
    ASSERT_TRUE(BeginRender(vp));
    ASSERT_EQ(RenderWide.light_count, 1);
    const LIGHT& head = RenderWide.lights[0];
    EXPECT_EQ(head.type, kHeadLight);
    EXPECT_EQ(head.color[0] + head.color[1] + head.color[2], 765);
    const Vec3 toward = Unit(Sub({vp->camera[0], vp->camera[1], vp->camera[2]},
                                 {vp->target[0], vp->target[1], vp->target[2]}));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(head.direction[k], toward[k], 1e-12);
    EXPECT_EQ(CountSpotlights(), 0);
    EndRender();

    ASSERT_NE(renderpix::AddSpot({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 3, 4, 1.7), nullptr);
    ASSERT_NE(renderpix::AddSpot({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 3, 4, -0.5), nullptr);
    EXPECT_EQ(CountSpotlights(), 2);
    ASSERT_TRUE(BeginRender(vp));
    ASSERT_EQ(RenderWide.light_count, 2);
    // Document order: newest first.
    EXPECT_EQ(RenderWide.lights[0].hotspot, 0);
    EXPECT_EQ(RenderWide.lights[1].hotspot, 1);
    for (int i = 0; i < 2; ++i) {
        const LIGHT& l = RenderWide.lights[i];
        EXPECT_EQ(l.type, kSpotLight);
        EXPECT_NEAR(l.apex[2], 4, 1e-12);
        EXPECT_NEAR(l.cos_outer, 0.8, 1e-12);  // a 3-4-5 cone
    }
    EXPECT_NEAR(RenderWide.lights[0].cos_hot, 1, 1e-12);
    EXPECT_NEAR(RenderWide.lights[0].falloff, 5, 1e-9);
    EndRender();
}

// A spotlight read with a zero radius or height: no light, no map; it
// stays the document's light (no headlight), so only ambient is left.
TEST_F(RenderShade, DegenerateConesLightNothing)
{
    ASSERT_NE(AddGround(), nullptr);
    RenderAmbient[0] = RenderAmbient[1] = RenderAmbient[2] = 51;
    RenderShadows = 1;
    ShadowMapSize = 64;
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which ? "zero height" : "zero radius");
        HEADER* spot = renderpix::AddSpot({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 4, 8, 0.5);
        ASSERT_NE(spot, nullptr);
        (which ? SpotlightOf(spot)->cone.height : SpotlightOf(spot)->cone.circle.radius) = 0;
        VIEWPORT* vp = View("Perspective");
        ASSERT_TRUE(BeginRender(vp));
        ASSERT_EQ(RenderWide.light_count, 1);
        EXPECT_EQ(RenderWide.lights[0].type, kSpotLight);
        EXPECT_EQ(RenderWide.lights[0].view.zbuffer, nullptr);
        MakeBand(0, vp->Height - 1);
        Material(100, 100, 100, 20);
        for (double px : {0.0, 0.5, 3.0, -6.0}) {
            int x, y;
            double depth;
            PixelAt(px, 0.25, &x, &y);
            GroundPoint(x, y, &depth);
            EXPECT_EQ(Shade({0, 0, 1}, x, y, depth), (std::array<int, 3>{20, 20, 20}));
        }
        EndRender();
        UnhookObject(spot);
        FreeObject(spot);
    }
}

// A pixel on a light's apex: the normalization failure line, L left as
// it was, and no crash.
TEST_F(RenderShade, ApexOnThePixelsPoint)
{
    ASSERT_NE(AddGround(), nullptr);
    ASSERT_NE(renderpix::AddSpot({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 3, 0.5), nullptr);
    VIEWPORT* vp = View("Top");
    ASSERT_TRUE(BeginRender(vp));
    MakeBand(0, vp->Height - 1);
    Material(100, 100, 100, 0);
    int x, y;
    PixelAt(0.5, 0.5, &x, &y);
    double depth;
    GroundPoint(x, y, &depth);
    // The light moved onto the pixel's own point.
    PixelWorldPosition(vp, x, y, depth, RenderWide.lights[0].apex);
    const size_t from = apptest::ConsoleLines().size() - 1;
    Shade({0, 0, 1}, x, y, depth);
    EXPECT_EQ(apptest::ConsoleTextFrom(from).find("normalize failure"), std::string::npos)
        << "printed from the band";
    FlushBandMessages(CurrentRenderBand);
    EXPECT_NE(apptest::ConsoleTextFrom(from).find("normalize failure 1"), std::string::npos);
}

// --- textures ---------------------------------------------------------------

// A w x h 24-bit picture whose texel (x, y) is (10 x, 20 y, 77).
DIB* Ramp24(int w, int h)
{
    DIB* d = CreateDIB(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) SetDIBPixel(d, x, y, 10 * x, 20 * y, 77);
    return d;
}

TEST(RenderTexel, ClampsRoundsAndReadsStoredRows)
{
    DIB* d = Ramp24(5, 4);
    ASSERT_NE(d, nullptr);
    struct Row {
        double u, v;
        int tx, ty;
    } rows[] = {
        {1.3, -0.2, 4, 0},     // clamped: last column, first stored row
        {0, 1, 0, 3},
        {0.375, 0.5, 2, 2},    // ties: 1.5 -> 2, 1.5 -> 2 (halves away from zero)
        {0.37, 0.49, 1, 1},
        {0.125, 1.0 / 6, 1, 1},  // 0.5 -> 1, 0.5 -> 1
        {-5, 7, 0, 3},
    };
    for (const Row& r : rows) {
        double rgb[3] = {-1, -1, -1};
        ASSERT_EQ(TextureTexel(d, nullptr, r.u, r.v, rgb), 1);
        EXPECT_EQ(rgb[0], 10 * r.tx) << r.u;
        EXPECT_EQ(rgb[1], 20 * r.ty) << r.v;
        EXPECT_EQ(rgb[2], 77);
    }
    // What is no number has no texel: the message, the colour untouched.
    RENDERBAND band = {};
    RENDERBAND* saved = CurrentRenderBand;
    CurrentRenderBand = &band;
    double rgb[3] = {1, 2, 3};
    EXPECT_EQ(TextureTexel(d, nullptr, std::nan(""), 0.5, rgb), 0);
    EXPECT_EQ(rgb[0], 1);
    double n[3] = {0, 0, 1};
    EXPECT_EQ(BumpNormal(d, nullptr, 0.5, std::nan(""), n), 0);
    ASSERT_NE(band.messages, nullptr);
    EXPECT_STREQ(band.messages, "out of texture bounds.\nout of bump map bounds.\n");
    free(band.messages);
    CurrentRenderBand = saved;
    free(d);
}

// One two-colour picture as 1-, 4-, 8- and 24-bit files: the same texel
// everywhere.
TEST(RenderTexel, EveryDepthGivesTheSameTexels)
{
    const int w = 7, h = 5;
    auto colour = [](int x, int y) { return (x * 3 + y * 5) % 4 < 2; };
    const int pal[2][3] = {{200, 30, 10}, {5, 90, 250}};
    std::vector<DIB*> dibs;
    for (int bits : {1, 4, 8, 24}) {
        DIB* d = CreateDIB(w, h, bits);
        ASSERT_NE(d, nullptr);
        if (bits != 24) {
            RGBQUAD* table = (RGBQUAD*)((uint8_t*)d + 40);
            for (int i = 0; i < 2; ++i) {
                table[i].rgbRed = (uint8_t)pal[i][0];
                table[i].rgbGreen = (uint8_t)pal[i][1];
                table[i].rgbBlue = (uint8_t)pal[i][2];
            }
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int c = colour(x, y);
                uint8_t* row = DIBBits(d) + (size_t)y * DIBRowBytes(d);
                if (bits == 24)
                    SetDIBPixel(d, x, y, pal[c][0], pal[c][1], pal[c][2]);
                else if (bits == 8)
                    row[x] = (uint8_t)c;
                else if (bits == 4)
                    row[x / 2] = (uint8_t)(row[x / 2] | (c << (x % 2 ? 0 : 4)));
                else
                    row[x / 8] = (uint8_t)(row[x / 8] | (c << (7 - x % 8)));
            }
        const std::string path = testing::TempDir() + "rendershade_" + std::to_string(bits) + ".bmp";
        ASSERT_EQ(WriteBMPFileQuiet(d, path.c_str()), 1);
        free(d);
        DIB* back = ReadBitmapFile(path.c_str());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(DIBBitCount(back), bits);
        dibs.push_back(back);
        remove(path.c_str());
    }
    for (int j = 0; j <= 20; ++j)
        for (int i = 0; i <= 20; ++i) {
            const double u = i / 20.0, v = j / 20.0;
            const int tx = (int)RoundHalfAway(6 * u), ty = (int)RoundHalfAway(4 * v);
            const int c = colour(tx, ty);
            for (DIB* d : dibs) {
                double rgb[3];
                ASSERT_EQ(TextureTexel(d, nullptr, u, v, rgb), 1);
                EXPECT_EQ(rgb[0], pal[c][0]) << DIBBitCount(d) << " bits at " << u << ", " << v;
                EXPECT_EQ(rgb[1], pal[c][1]);
                EXPECT_EQ(rgb[2], pal[c][2]);
            }
        }
    for (DIB* d : dibs) free(d);
}

// A linear ramp of brightness c x / 255 along the columns tilts n = +z to
// unit(c/255, 0, 1) (gradient scale one half of a two-texel difference);
// along the rows to unit(0, c/255, 1); the border and a two-wide map
// leave n alone.
TEST(RenderTexel, ABumpRampTiltsTheNormalAsItsClosedForm)
{
    const int w = 9, h = 6, c = 12;
    for (int along = 0; along < 2; ++along) {
        DIB* d = CreateDIB(w, h, 24);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int q = c * (along ? y : x);
                SetDIBPixel(d, x, y, q, q, q);
            }
        double n[3] = {0, 0, 1};
        ASSERT_EQ(BumpNormal(d, nullptr, 0.5, 0.4, n), 1);
        const Vec3 want = Unit({along ? 0 : c / 255.0, along ? c / 255.0 : 0, 1});
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(n[k], want[k], 1e-12) << along;
        double edge[3] = {0, 0, 1};
        ASSERT_EQ(BumpNormal(d, nullptr, along ? 0.5 : 1.0, along ? 0.0 : 0.5, edge), 1);
        EXPECT_EQ(edge[2], 1);
        free(d);
    }
    DIB* narrow = CreateDIB(2, 8, 24);
    for (int y = 0; y < 8; ++y) SetDIBPixel(narrow, 1, y, 255, 255, 255);
    for (double u : {0.0, 0.3, 0.5, 0.7, 1.0})
        for (double v : {0.2, 0.5, 0.8}) {
            double n[3] = {0.6, 0, 0.8};
            ASSERT_EQ(BumpNormal(narrow, nullptr, u, v, n), 1);
            EXPECT_EQ(n[0], 0.6);
            EXPECT_EQ(n[2], 0.8);
        }
    free(narrow);
}

class RenderTextureList : public renderpix::PixelTest {};

// Names differing in case share one entry and one read; an unreadable
// file prints both lines and drops the texture and the bump map of that
// name; textures come before bump maps in the list.
TEST_F(RenderTextureList, SharingAndUnreadableFiles)
{
    DIB* d = Ramp24(4, 4);
    // Only the first spelling exists: a second read of another spelling
    // would fail aloud.
    const std::string good = Folder() + "/STONE.BMP";
    ASSERT_EQ(WriteBMPFileQuiet(d, good.c_str()), 1);
    free(d);
    const std::string lower = Folder() + "/Stone.bmp", mixed = Folder() + "/stone.BMP";
    const std::string missing = Folder() + "/missing.bmp";
    auto tri = [](double dx) {
        return renderpix::AddMesh({dx, 0, 0, dx + 1, 0, 0, dx + 1, 1, 0}, {0, 1, 2}, {},
                                  {0, 1, 1}, {0, 0, 1});
    };
    HEADER* a = tri(0);
    HEADER* b = tri(2);
    HEADER* c = tri(4);
    ASSERT_TRUE(a && b && c);
    // Items follow the document, newest first: c, b, a.  Entries: the
    // textures of c, b, a (0, 1, 2), then the bump maps of b and c (3, 4).
    c->texture = strdup(missing.c_str());
    b->texture = strdup(good.c_str());
    a->texture = strdup(lower.c_str());
    b->bump = strdup(missing.c_str());
    c->bump = strdup(mixed.c_str());
    RENDERITEM* items = nullptr;
    int count = 0;
    ASSERT_EQ(CollectRenderItems(&items, &count), 1);
    ASSERT_EQ(count, 3);
    ASSERT_EQ(items[0].object, c);
    EXPECT_EQ(CountTextureNames(items, count), 5);
    const size_t from = apptest::ConsoleLines().size() - 1;
    LIST list = {};
    ASSERT_EQ(LoadTextures(&list, items, count), 1);
    const std::string text = apptest::ConsoleTextFrom(from);
    ASSERT_EQ(list.count, 5);
    EXPECT_EQ(items[0].texture, -1);  // c: the unreadable file
    EXPECT_EQ(items[0].bump, 1);      // c's bump map shares b's texture
    EXPECT_EQ(items[1].texture, 1);
    EXPECT_EQ(items[1].bump, -1);     // the unreadable name as a bump map
    EXPECT_EQ(items[2].texture, 1);   // a's other spelling
    EXPECT_EQ(items[2].bump, -1);
    EXPECT_NE(TextureBitmap(&list, 1), nullptr);
    for (int i : {0, 2, 3, 4}) EXPECT_EQ(TextureBitmap(&list, i), nullptr) << i;
    auto occurrences = [&](const std::string& s) {
        size_t n = 0;
        for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(occurrences("Loaded a texture: " + good + "\n"), 1u);
    EXPECT_EQ(occurrences("Loaded a texture:"), 1u);
    EXPECT_EQ(occurrences("Couldn't read bitmap"), 1u);
    EXPECT_EQ(occurrences("Couldn't read bitmap " + missing), 1u);
    EXPECT_EQ(occurrences("Could not load texture " + missing + "\n"), 1u);
    EXPECT_LT(text.find("Couldn't read bitmap"), text.find("Could not load texture"));
    FreeTextures(&list);
    EXPECT_EQ(list.count, 0);
    free(items);
    // No names at all: an empty list, every index -1, and success.
    for (HEADER* h : {a, b, c}) {
        free(h->texture);
        free(h->bump);
        h->texture = h->bump = nullptr;
    }
    ASSERT_EQ(CollectRenderItems(&items, &count), 1);
    EXPECT_EQ(CountTextureNames(items, count), 0);
    items[0].texture = 7;
    EXPECT_EQ(LoadTextures(&list, items, count), 1);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(items[0].texture, -1);
    FreeTextures(&list);
    free(items);
}

// Files are read at every render: a texture changed on disk between two
// loads shows its new texels.
TEST_F(RenderTextureList, FilesAreReadAtEveryLoad)
{
    const std::string path = Folder() + "/paint.bmp";
    HEADER* h = renderpix::AddMesh({0, 0, 0, 1, 0, 0, 1, 1, 0}, {0, 1, 2}, {}, {0, 1, 1}, {0, 0, 1});
    ASSERT_NE(h, nullptr);
    h->texture = strdup(path.c_str());
    RENDERITEM* items = nullptr;
    int count = 0;
    ASSERT_EQ(CollectRenderItems(&items, &count), 1);
    for (int red : {10, 240}) {
        DIB* d = CreateDIB(2, 2, 24);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) SetDIBPixel(d, x, y, red, 0, 0);
        ASSERT_EQ(WriteBMPFileQuiet(d, path.c_str()), 1);
        free(d);
        LIST list = {};
        ASSERT_EQ(LoadTextures(&list, items, count), 1);
        double rgb[3] = {};
        ASSERT_EQ(TextureTexel(TextureBitmap(&list, items[0].texture), nullptr, 0.5, 0.5, rgb), 1);
        EXPECT_EQ(rgb[0], red);
        FreeTextures(&list);
    }
    free(items);
}

// Every allocation of the texture list failing in turn: no leak, and a
// failure leaves no index pointing anywhere.
TEST_F(RenderTextureList, EachFailedAllocation)
{
    DIB* d = Ramp24(4, 4);
    const std::string good = Folder() + "/wood.bmp";
    ASSERT_EQ(WriteBMPFileQuiet(d, good.c_str()), 1);
    free(d);
    for (int k = 0; k < 3; ++k) {
        HEADER* h = renderpix::AddMesh({0, 0, 0, 1, 0, 0, 1, 1, 0}, {0, 1, 2}, {}, {0, 1, 1}, {0, 0, 1});
        ASSERT_NE(h, nullptr);
        h->texture = strdup(good.c_str());
        h->bump = strdup(k ? good.c_str() : "nothing.bmp");
    }
    RENDERITEM* items = nullptr;
    int count = 0;
    ASSERT_EQ(CollectRenderItems(&items, &count), 1);
    static int budget;
    void* (*saved)(size_t) = RenderAlloc;
    RenderAlloc = [](size_t n) -> void* { return budget-- > 0 ? calloc(1, n) : nullptr; };
    bool succeeded = false;
    for (int fail_at = 0; fail_at < 20 && !succeeded; ++fail_at) {
        budget = fail_at;
        LIST list = {};
        const int ok = LoadTextures(&list, items, count);
        if (ok) {
            succeeded = true;
            EXPECT_NE(TextureBitmap(&list, items[0].texture), nullptr);
        } else {
            EXPECT_EQ(list.count, 0);
            for (int i = 0; i < count; ++i) {
                EXPECT_EQ(items[i].texture, -1);
                EXPECT_EQ(items[i].bump, -1);
            }
        }
        FreeTextures(&list);
    }
    RenderAlloc = saved;
    EXPECT_TRUE(succeeded);
    free(items);
}

}  // namespace

}  // namespace rendershade_test
