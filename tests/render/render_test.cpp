// The Render command's driver: the band table, the block means of the
// supersampled picture, whole pictures against closed forms (transparent
// sheets over the background and over faces, a lit sphere's silhouette,
// lines where edges and curves project), the line rasteriser's pixel sets
// and messages, the same bytes and console text for every worker count,
// Escape between bands, the ways a render is refused and the allocation
// sweep (0, the viewport record byte-identical, no leak).
#include "render/render_pixels.h"

#include "app/app_harness.h"
#include "core/console.h"
#include "core/globals.h"
#include "core/interrupt.h"
#include "core/workers.h"
#include "document/kvobject.h"
#include "document/layer.h"
#include "platform/test.h"
#include "render/bmpfile.h"
#include "render/dibwindow.h"
#include "render/dither.h"
#include "render/palette.h"
#include "render/render.h"
#include "render/renderlines.h"
#include "render/renderlights.h"
#include "render/transparency.h"
#include "view/viewport.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace render_test {

namespace {

using renderpix::Vec3;
using Rgb = std::array<int, 3>;

// ------------------------------------------------------------ bands

TEST(RenderBands, TableOfRows)
{
    int32_t s[16][2];
    ASSERT_EQ(PlanRenderBands(250, 100, s, 16), 3);
    EXPECT_EQ((std::vector<int>{s[0][0], s[0][1], s[1][0], s[1][1], s[2][0], s[2][1]}),
              (std::vector<int>{150, 249, 51, 150, 0, 51}));
    // A picture one row high gets its row.
    ASSERT_EQ(PlanRenderBands(1, 100, s, 16), 1);
    EXPECT_EQ(s[0][0], 0);
    EXPECT_EQ(s[0][1], 0);
    // A height whose last band would start exactly at 0 ends there.
    ASSERT_EQ(PlanRenderBands(199, 100, s, 16), 2);
    EXPECT_EQ(s[1][0], 0);
    EXPECT_EQ(s[1][1], 99);
    // Supersampled: band starts are multiples of 2f and the output rows
    // of the bands (integer divisions) tile the picture exactly once.
    struct Case {
        int H, f, band;
    } cases[] = {{600, 1, 201}, {600, 2, 301}, {1, 1, 201}, {7, 2, 301}, {250, 1, 201}, {301, 2, 301}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.H << " rows, f " << c.f);
        const int Hp = 2 * c.f * c.H + 1;
        int32_t spans[64][2];
        const int n = PlanRenderBands(Hp, c.band, spans, 64);
        std::vector<int> covered(c.H, 0);
        for (int k = 0; k < n; ++k) {
            if (k) {
                EXPECT_EQ(spans[k][1], spans[k - 1][0]);
            }
            if (spans[k][0] > 0) {
                EXPECT_EQ(spans[k][0] % (2 * c.f), 0);
            }
            const int first = spans[k][0] / (2 * c.f);
            const int rows = (spans[k][1] - 2 * c.f) / (2 * c.f) - first + 1;
            for (int r = first; r < first + rows; ++r) {
                ASSERT_GE(r, 0);
                ASSERT_LT(r, c.H);
                ++covered[r];
            }
        }
        EXPECT_EQ(spans[n - 1][0], 0);
        EXPECT_EQ(spans[0][1], Hp - 1);
        EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), c.H);
    }
}

// Every output pixel is the rounded mean of its (2f + 1)-square block,
// blocks 2f apart and sharing their edges.
TEST(RenderBands, DownsampleMeans)
{
    std::mt19937 rng(136);
    for (int f : {1, 2}) {
        SCOPED_TRACE(f);
        const int W = 13, rows = 9, side = 2 * f + 1;
        DIB* band = CreateDIB(2 * f * W + 1, 2 * f * rows + 1, 24);
        DIB* out = CreateDIB(W, rows + 4, 24);
        ASSERT_TRUE(band && out);
        for (int i = 0; i < DIBImageSize(band); ++i) DIBBits(band)[i] = (uint8_t)(rng() & 255);
        // Ties: a block of equal sums on the half.
        DownsampleBand(out, 2, rows, band, f);
        int wrong = 0;
        for (int i = 0; i < rows; ++i)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c) {
                    double sum = 0;
                    for (int dy = 0; dy < side; ++dy)
                        for (int dx = 0; dx < side; ++dx)
                            sum += DIBBits(band)[(size_t)DIBRowBytes(band) * (2 * f * i + dy) +
                                                 3 * (2 * f * x + dx) + c];
                    const int want = (int)std::floor(sum / (side * side) + 0.5);
                    wrong += DIBBits(out)[(size_t)DIBRowBytes(out) * (2 + i) + 3 * x + c] != want;
                }
        EXPECT_EQ(wrong, 0);
        // Rows outside the range untouched.
        for (int r : {0, 1, rows + 2, rows + 3})
            for (int i = 0; i < 3 * W; ++i) EXPECT_EQ(DIBBits(out)[(size_t)DIBRowBytes(out) * r + i], 0);
        free(band);
        free(out);
    }
}

// ------------------------------------------------------------ pictures

class RenderPicture : public renderpix::PixelTest {
protected:
    void SetUp() override
    {
        PixelTest::SetUp();
        saved_.use = RenderUseViewportSize;
        saved_.w = RenderWidth;
        saved_.h = RenderHeight;
        saved_.aa = RenderAntialias;
        saved_.color = RenderInColor;
        saved_.depth = DisplayDepth;
        saved_.bg = {RenderBackground[0], RenderBackground[1], RenderBackground[2]};
        saved_.workers = SetWorkerThreads(-1);
        SetWorkerThreads(saved_.workers);
        RenderBackground[0] = 20, RenderBackground[1] = 60, RenderBackground[2] = 100;
        for (int& a : RenderAmbient) a = 0;
        RenderShadows = 0;
        RenderAntialias = 0;
        RenderUseViewportSize = 1;
    }
    void TearDown() override
    {
        RenderUseViewportSize = saved_.use;
        RenderWidth = saved_.w;
        RenderHeight = saved_.h;
        RenderAntialias = saved_.aa;
        RenderInColor = saved_.color;
        DisplayDepth = saved_.depth;
        for (int k = 0; k < 3; ++k) RenderBackground[k] = saved_.bg[k];
        RenderCurvesOn = RenderEdgesOn = RenderKVEdgesOn = 0;
        RenderEscapePoll = EscapePressed;
        SetWorkerThreads(saved_.workers);
        PixelTest::TearDown();
    }

    // A square mesh at height z facing up, its colour and transparency.
    static HEADER* Quad(double x0, double y0, double x1, double y1, double z, Rgb c, int transparency = 0)
    {
        HEADER* h = renderpix::AddMesh({x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z}, {0, 1, 2, 0, 2, 3},
                                       {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
        if (h) {
            h->red = (uint8_t)c[0], h->green = (uint8_t)c[1], h->blue = (uint8_t)c[2];
            h->shine = 0;
            h->transparency = transparency;
        }
        return h;
    }
    // A sphere of latitude-longitude triangles with its own unit normals.
    static HEADER* Sphere(const Vec3& centre, double r, Rgb c, int slices = 64, int stacks = 32)
    {
        std::vector<double> p, n;
        std::vector<int32_t> t;
        for (int i = 0; i <= stacks; ++i) {
            const double th = M_PI * i / stacks;
            for (int j = 0; j < slices; ++j) {
                const double ph = 2 * M_PI * j / slices;
                const double u[3] = {std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)};
                for (int k = 0; k < 3; ++k) {
                    p.push_back(centre[k] + r * u[k]);
                    n.push_back(u[k]);
                }
            }
        }
        for (int i = 0; i < stacks; ++i)
            for (int j = 0; j < slices; ++j) {
                const int a = i * slices + j, b = i * slices + (j + 1) % slices;
                const int d = a + slices, e = b + slices;
                if (i > 0) t.insert(t.end(), {a, d, b});
                if (i < stacks - 1) t.insert(t.end(), {b, d, e});
            }
        HEADER* h = renderpix::AddMesh(p, t, n);
        if (h) {
            h->red = (uint8_t)c[0], h->green = (uint8_t)c[1], h->blue = (uint8_t)c[2];
            h->shine = 0;
        }
        return h;
    }

    // Renders the view; the console text it printed (the elapsed time as
    // "T").
    int Run(VIEWPORT* vp, std::string* text = nullptr)
    {
        const size_t from = apptest::ConsoleLines().size() - 1;
        const std::string already = apptest::CurrentLine();
        const int r = RenderViewport(vp);
        if (text) {
            // Only what the render added to the line it found.
            std::string all = apptest::ConsoleTextFrom(from);
            if (all.compare(0, already.size(), already) == 0) all.erase(0, already.size());
            *text = std::regex_replace(all, std::regex("[0-9.e+-]+ seconds elapsed"), "T seconds elapsed");
        }
        return r;
    }
    static DIB* Picture()
    {
        if (!LastRenderWindow) return nullptr;
        auto* rec = (DIBWINDOW*)GetWindowLongPtr(LastRenderWindow, 0);
        return rec ? rec->dib : nullptr;
    }
    // Red, green, blue of picture pixel (x, y), rows counted up.
    static Rgb At(const DIB* d, int x, int y)
    {
        const uint8_t* p = DIBBits(d) + (size_t)DIBRowBytes(d) * y + 3 * x;
        return {p[2], p[1], p[0]};
    }
    // The pixel a world point falls on in the view's own size.
    static std::pair<int, int> PixelOf(const VIEWPORT* vp, const Vec3& p)
    {
        ResetScreenYFlip();
        double xy[2];
        ProjectPointToScreen(p.data(), xy, vp);
        return {(int)std::lround(xy[0]), (int)std::lround(xy[1])};
    }
    Rgb Background() const { return {RenderBackground[0], RenderBackground[1], RenderBackground[2]}; }
    VIEWPORT* Top()
    {
        VIEWPORT* vp = View("Top");
        if (vp) {
            vp->showicon = 0;
            RegenViewport(vp);
        }
        return vp;
    }

    struct {
        int use, w, h, aa, color, depth, workers;
        std::array<int, 3> bg;
    } saved_ = {};
};

// Facing the headlight with no ambient and no shine a face shows its own
// colour; a sheet of level T blends as round(t c + (1 - t) under) with t =
// (255 - T) / 255 (the low byte), nearest first.
TEST_F(RenderPicture, TransparencyClosedForms)
{
    const Rgb red = {200, 40, 40}, sheet = {40, 220, 90}, far = {250, 250, 10};
    Quad(-2, -2, 0, 2, 0, red);             // opaque, left half
    Quad(-1, -1.5, 2, 1.5, 1, sheet, 100);  // over the face and the background
    Quad(0.5, -1, 2.5, 1, 2, far, 180);     // a second sheet nearer still
    Quad(-1.8, 1.6, -1.2, 1.9, 0, sheet, 50);  // at the face's very z: dropped
    Quad(1.2, -1.9, 1.8, -1.7, 3, sheet, 255);  // invisible
    Quad(-1.8, -1.9, -1.2, -1.7, 3, sheet, 256);  // opaque, no z
    VIEWPORT* vp = Top();
    ASSERT_NE(vp, nullptr);
    std::string text;
    ASSERT_EQ(Run(vp, &text), 1);
    const DIB* pic = Picture();
    ASSERT_NE(pic, nullptr);
    auto blend = [](Rgb over, int T, Rgb under) {
        const double t = (255 - (T & 255)) / 255.0;
        Rgb r;
        for (int k = 0; k < 3; ++k) r[k] = (int)std::lround(t * over[k] + (1 - t) * under[k]);
        return r;
    };
    auto blend2 = [](Rgb a, int Ta, Rgb b, int Tb, Rgb under) {
        const double ta = (255 - Ta) / 255.0, tb = (255 - Tb) / 255.0;
        Rgb r;
        for (int k = 0; k < 3; ++k)
            r[k] = (int)std::lround(ta * a[k] + (1 - ta) * tb * b[k] + (1 - ta) * (1 - tb) * under[k]);
        return r;
    };
    const Rgb bg = Background();
    struct Case {
        const char* name;
        Vec3 at;
        Rgb want;
    } cases[] = {
        {"background", {0, 2.5, 0}, bg},
        {"face", {-1.5, 0, 0}, red},
        {"sheet over the face", {-0.5, 0, 0}, blend(sheet, 100, red)},
        {"sheet over the background", {0.25, 0, 0}, blend(sheet, 100, bg)},
        {"two sheets, nearer first", {1, 0, 0}, blend2(far, 180, sheet, 100, bg)},
        {"far sheet alone", {2.25, 0, 0}, blend(far, 180, bg)},
        {"equal z behind the face is dropped", {-1.5, 1.75, 0}, red},
        {"255 is invisible", {1.5, -1.8, 0}, bg},
        {"256 blends opaque", {-1.5, -1.8, 0}, sheet},
    };
    for (const Case& c : cases) {
        const auto [x, y] = PixelOf(vp, c.at);
        EXPECT_EQ(At(pic, x, y), c.want) << c.name << " at " << x << ", " << y;
    }
    EXPECT_NE(text.find("Transparency used 0.06 megabytes.\n"), std::string::npos) << text;
}

// Fragments pile up in blocks over the whole render: the figure follows
// the count of transparent pixels (max(1, ceil(n / 5000)) blocks), and is
// 0.06 megabytes without any.
TEST_F(RenderPicture, FragmentBlocksGrowAcrossBands)
{
    VIEWPORT* vp = Top();
    ASSERT_NE(vp, nullptr);
    HEADER* h = Quad(-100, -100, 100, 100, 0, {100, 100, 100}, 0);
    std::string text;
    ASSERT_EQ(Run(vp, &text), 1);
    EXPECT_NE(text.find("Transparency used 0.06 megabytes.\n"), std::string::npos) << text;
    h->transparency = 10;  // every pixel of the view, every band
    ASSERT_EQ(Run(vp, &text), 1);
    const double pixels = (double)vp->Width * vp->Height;
    char want[64];
    snprintf(want, sizeof want, "Transparency used %.2f megabytes.\n",
             std::ceil(pixels / 5000) * 60000 / 1024 / 1024);
    EXPECT_NE(text.find(want), std::string::npos) << text;
    EXPECT_EQ(FragmentBlocks(0), 1u);
    EXPECT_EQ(FragmentBlocks(5000), 1u);
    EXPECT_EQ(FragmentBlocks(5001), 2u);
}

// A sphere seen from above under the headlight: every pixel centre more
// than a pixel inside the silhouette is drawn with base x n.z (the
// headlight along the view), every one more than a pixel outside shows
// the background.
TEST_F(RenderPicture, LitSphereSilhouette)
{
    const double R = 3;
    const Rgb base = {230, 180, 60};
    Sphere({0.5, -0.5, 0}, R, base);
    VIEWPORT* vp = Top();
    ASSERT_NE(vp, nullptr);
    ASSERT_EQ(Run(vp), 1);
    const DIB* pic = Picture();
    ASSERT_NE(pic, nullptr);
    const auto [cx, cy] = PixelOf(vp, {0.5, -0.5, 0});
    const double Rp = R * vp->scale;
    ASSERT_GT(Rp, 20);
    // The mesh's polygon silhouette lies within R cos(pi / 64) of the
    // centre.
    const double inner = Rp * std::cos(M_PI / 64) - 1, outer = Rp + 1;
    int inside = 0, outside = 0, wrong = 0, shade_wrong = 0;
    ResetScreenYFlip();
    double c[2];
    const double centre[3] = {0.5, -0.5, 0};
    ProjectPointToScreen(centre, c, vp);
    for (int y = 0; y < DIBHeight(pic); ++y)
        for (int x = 0; x < DIBWidth(pic); ++x) {
            const double d = std::hypot(x - c[0], y - c[1]);
            const Rgb got = At(pic, x, y);
            if (d > outer) {
                ++outside;
                wrong += got != Background();
            } else if (d < inner) {
                ++inside;
                wrong += got == Background();
                if (d < 0.8 * Rp) {
                    // Within the pixel's reach (a column and half a row
                    // either way: vertices are rounded to pixels and spans
                    // start at their exact ends), within 2 levels.
                    auto nz = [&](double e) {
                        const double q = std::clamp(e / Rp, 0.0, 1.0);
                        return std::sqrt(1 - q * q);
                    };
                    const double hi = nz(std::max(d - 1.2, 0.0)), lo = nz(d + 1.2);
                    for (int k = 0; k < 3; ++k)
                        shade_wrong += got[k] < base[k] * lo - 2 || got[k] > base[k] * hi + 2;
                }
            }
        }
    (void)cx, (void)cy;
    EXPECT_GT(inside, 1000);
    EXPECT_GT(outside, 1000);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(shade_wrong, 0);
}

// A box alone under a spot that lights its top and two sides at slants
// from steep to grazing: a convex solid casts no shadow on itself, so with
// Normal and Best shadows every pixel inside a lit face is the reference
// picture rendered without shadows (no acne speckles), while the ground
// beside the box does darken (the maps are in use).
TEST_F(RenderPicture, LitBoxFacesCarryNoSelfShadow)
{
    const Rgb base = {200, 200, 200};
    // Flat faces: four points of their own each, normals outward.
    const double lo[3] = {-4, -3, 0}, hi[3] = {4, 3, 6};
    std::vector<double> p, n;
    std::vector<int32_t> t;
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const int at = (int)p.size() / 3;
            const double q[4][2] = {{lo[u], lo[v]}, {hi[u], lo[v]}, {hi[u], hi[v]}, {lo[u], hi[v]}};
            for (int c = 0; c < 4; ++c) {
                double pt[3], nm[3] = {0, 0, 0};
                pt[axis] = side ? hi[axis] : lo[axis];
                pt[u] = q[c][0];
                pt[v] = q[c][1];
                nm[axis] = side ? 1 : -1;
                p.insert(p.end(), pt, pt + 3);
                n.insert(n.end(), nm, nm + 3);
            }
            if (side)
                t.insert(t.end(), {at, at + 1, at + 2, at, at + 2, at + 3});
            else
                t.insert(t.end(), {at, at + 2, at + 1, at, at + 3, at + 2});
        }
    HEADER* box = renderpix::AddMesh(p, t, n);
    ASSERT_NE(box, nullptr);
    box->red = (uint8_t)base[0], box->green = (uint8_t)base[1], box->blue = (uint8_t)base[2];
    box->shine = 0;
    ASSERT_NE(Quad(-24, -24, 24, 24, -0.001, {90, 160, 90}), nullptr);
    // The light's axis leans 60 degrees from the vertical, mostly toward
    // +x: the top lit at 60 degrees, the +x side at 30, the +y side near
    // grazing.
    const Vec3 axis = [] {
        const double a = std::sin(M_PI / 3), x = 0.98 * a, y = 0.2 * a, z = std::cos(M_PI / 3);
        const double l = std::sqrt(x * x + y * y + z * z);
        return Vec3{x / l, y / l, z / l};
    }();
    const double xl = std::hypot(axis[0], axis[2]);
    const Vec3 xa = {axis[2] / xl, 0, -axis[0] / xl};
    const Vec3 ya = {axis[1] * xa[2] - axis[2] * xa[1], axis[2] * xa[0] - axis[0] * xa[2],
                     axis[0] * xa[1] - axis[1] * xa[0]};
    const Vec3 origin = {0, 0, 3};
    const double height = 30;
    ASSERT_NE(renderpix::AddSpot(origin, xa, ya, 26, height, 0.9), nullptr);
    const Vec3 apex = {origin[0] + height * axis[0], origin[1] + height * axis[1],
                       origin[2] + height * axis[2]};
    VIEWPORT* vp = View("Perspective");
    ASSERT_NE(vp, nullptr);
    vp->showicon = 0;
    RegenViewport(vp);
    struct Keep {
        int size = ShadowMapSize;
        double offset = ShadowOffset;
        ~Keep() { ShadowMapSize = size, ShadowOffset = offset; }
    } keep;
    // The default map, and a coarse one whose texels span more depth.
    for (int size : {512, 128}) {
        SCOPED_TRACE("map " + std::to_string(size));
        ShadowMapSize = size;
        ShadowOffset = 0.5;
        DIB* pictures[3] = {};
        for (int shadows = 0; shadows < 3; ++shadows) {
            RenderShadows = shadows;
            ASSERT_EQ(Run(vp), 1);
            ASSERT_NE(Picture(), nullptr);
            pictures[shadows] = CopyDIB(Picture());
            ASSERT_NE(pictures[shadows], nullptr);
        }
        // The pixels inside each face the light sees, a tenth of the face in
        // from its edges.
        std::set<std::pair<int, int>> inside;
        for (int axis_i = 0; axis_i < 3; ++axis_i)
            for (int side = 0; side < 2; ++side) {
                const int u = (axis_i + 1) % 3, v = (axis_i + 2) % 3;
                Vec3 c = {0, 0, 0};
                c[axis_i] = side ? hi[axis_i] : lo[axis_i];
                c[u] = 0.5 * (lo[u] + hi[u]);
                c[v] = 0.5 * (lo[v] + hi[v]);
                const double facing = (side ? 1 : -1) * (apex[axis_i] - c[axis_i]);
                if (facing <= 0) continue;
                for (double a = 0.1; a <= 0.9; a += 0.01)
                    for (double b = 0.1; b <= 0.9; b += 0.01) {
                        Vec3 q = c;
                        q[u] = lo[u] + a * (hi[u] - lo[u]);
                        q[v] = lo[v] + b * (hi[v] - lo[v]);
                        inside.insert(PixelOf(vp, q));
                    }
            }
        const DIB* ref = pictures[0];
        int faces = 0, speckled[3] = {0, 0, 0};
        for (const auto& [x, y] : inside) {
            if (x < 0 || y < 0 || x >= DIBWidth(ref) || y >= DIBHeight(ref)) continue;
            ++faces;
            for (int s = 1; s < 3; ++s) speckled[s] += At(pictures[s], x, y) != At(ref, x, y);
        }
        int ground_darker = 0;
        for (int y = 0; y < DIBHeight(ref); ++y)
            for (int x = 0; x < DIBWidth(ref); ++x) {
                const Rgb r = At(ref, x, y);
                ground_darker += r[1] > r[0] && At(pictures[1], x, y) != r;
            }
        for (DIB* d : pictures) free(d);
        EXPECT_GT(faces, 2000);
        EXPECT_EQ(speckled[1], 0) << "Normal";
        EXPECT_EQ(speckled[2], 0) << "Best";
        EXPECT_GT(ground_darker, 500) << "the box casts its shadow";
    }
}

// Medium and High: each output pixel is the rounded mean of its block of
// samples.  The samples: the same view rendered without anti-aliasing
// through a viewport given the supersampled size, centre and scale by hand
// (a pixel's colour does not depend on the band it falls in).
TEST_F(RenderPicture, SupersampledPixelsAreBlockMeans)
{
    Sphere({0, 0, 0}, 2.5, {230, 180, 60}, 24, 12);
    Quad(-4, -3, 1, -1, 1, {40, 220, 90}, 120);
    RenderEdgesOn = 1;
    VIEWPORT* vp = Top();
    ASSERT_NE(vp, nullptr);
    VIEWPORT before;
    memcpy(&before, vp, sizeof before);
    const int W = vp->Width, H = vp->Height;
    for (int f : {1, 2}) {
        SCOPED_TRACE(f);
        RenderAntialias = f;
        ASSERT_EQ(Run(vp), 1);
        EXPECT_EQ(memcmp(&before, vp, sizeof before), 0);
        DIB* out = CopyDIB(Picture());
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(DIBWidth(out), W);
        ASSERT_EQ(DIBHeight(out), H);
        RenderAntialias = 0;
        vp->Width = 2 * f * W + 1, vp->Height = 2 * f * H + 1;
        vp->xoff = f * W, vp->yoff = f * H;
        vp->windowsize = std::min(vp->xoff, vp->yoff);
        vp->scale *= 2 * f;
        ASSERT_EQ(Run(vp), 1);
        memcpy(vp, &before, sizeof before);
        const DIB* samples = Picture();
        ASSERT_NE(samples, nullptr);
        ASSERT_EQ(DIBWidth(samples), 2 * f * W + 1);
        const int side = 2 * f + 1;
        int wrong = 0, not_background = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                double sum[3] = {0, 0, 0};
                for (int dy = 0; dy < side; ++dy)
                    for (int dx = 0; dx < side; ++dx) {
                        const Rgb s = At(samples, 2 * f * x + dx, 2 * f * y + dy);
                        for (int k = 0; k < 3; ++k) sum[k] += s[k];
                    }
                const Rgb got = At(out, x, y);
                for (int k = 0; k < 3; ++k)
                    wrong += got[k] != (int)std::floor(sum[k] / (side * side) + 0.5);
                not_background += got != Background();
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(not_background, 1000);
        free(out);
    }
}

// ------------------------------------------------------------ lines

class RenderLines : public RenderPicture {
protected:
    // A band over the whole view of a parallel render state; the depth
    // that gives z = 1000 after the shadow offset.
    void SetUpBand(int ystart, int yend)
    {
        Quad(-1, -1, 1, 1, 0, {100, 100, 100});
        vp_ = Top();
        ASSERT_NE(vp_, nullptr);
        ASSERT_TRUE(BeginRender(vp_));
        MakeBand(ystart, yend);
        SetRenderLineState(vp_, CurrentRenderBand->bitmap, RenderWide.zmin, RenderWide.zscale, ystart, yend);
        depth_ = RenderWide.zmin + ShadowOffset + 1000.5 / RenderWide.zscale;
    }
    void Band(int ystart, int yend)
    {
        MakeBand(ystart, yend);
        // White, so that the black of the lines shows.
        for (int r = 0; r <= yend - ystart; ++r)
            memset(CurrentRenderBand->rows[r], 255, 3 * (size_t)CurrentRenderBand->zwidth);
        SetRenderLineState(vp_, CurrentRenderBand->bitmap, RenderWide.zmin, RenderWide.zscale, ystart, yend);
    }
    std::set<std::pair<int, int>> Black() const
    {
        std::set<std::pair<int, int>> out;
        const RENDERBAND* b = CurrentRenderBand;
        for (int y = b->ystart; y <= b->yend; ++y)
            for (int x = 0; x < b->zwidth; ++x) {
                const uint8_t* p = Pixel(x, y);
                if ((p[0] | p[1] | p[2]) == 0) {
                    out.insert({x, y});
                    EXPECT_EQ(Z(x, y), 1000) << x << ", " << y;
                } else {
                    EXPECT_TRUE(Z(x, y) == 0xFFFF || Z(x, y) == 999) << x << ", " << y;
                }
            }
        return out;
    }
    std::string Text() const
    {
        const RENDERBAND* b = CurrentRenderBand;
        return b->messages ? std::string(b->messages, b->message_length) : std::string();
    }
    VIEWPORT* vp_ = nullptr;
    double depth_ = 0;
};

// Steep lines step a row at a time, the column rounded from x0 + dx t;
// other lines a column at a time, the row rounded.  Slopes in thirds keep
// the closed form off the halves.
TEST_F(RenderLines, PixelSets)
{
    SetUpBand(0, 59);
    Band(0, 59);
    struct Case {
        const char* name;
        int x0, y0, x1, y1;
    } cases[] = {
        {"horizontal", 3, 10, 23, 10}, {"vertical", 5, 2, 5, 22},   {"diagonal", 0, 0, 10, 10},
        {"steep", 2, 1, 6, 13},        {"flat", 1, 2, 13, 6},       {"steep, ends swapped", 6, 13, 2, 1},
        {"flat, leftward", 13, 2, 1, 6}, {"one pixel", 7, 7, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Band(0, 59);
        RenderLine(c.x0, c.y0, c.x1, c.y1, depth_, depth_);
        std::set<std::pair<int, int>> want;
        int x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1;
        if (y1 < y0) std::swap(x0, x1), std::swap(y0, y1);
        const int adx = std::abs(x1 - x0), ady = y1 - y0;
        if (adx < ady)
            for (int i = 0; i <= ady; ++i) want.insert({(int)std::lround(x0 + (x1 - x0) * (double)i / ady), y0 + i});
        else if (adx > 0)
            for (int i = 0; i <= adx; ++i)
                want.insert({x0 + (x1 > x0 ? i : -i), (int)std::lround(y0 + ady * (double)i / adx)});
        EXPECT_EQ(Black(), want);
        EXPECT_EQ(Text(), "");
        EXPECT_TRUE(GuardsIntact());
    }
    // Only the band's rows; a nearer surface keeps its pixels.
    Band(20, 30);
    RenderLine(5, 10, 5, 40, depth_, depth_);
    EXPECT_EQ(Black().size(), 11u);
    Band(0, 59);
    CurrentRenderBand->zbuffer[(size_t)10 * CurrentRenderBand->zwidth + 5] = 999;
    RenderLine(5, 0, 5, 20, depth_, depth_);
    EXPECT_EQ(Black().size(), 20u);
    EXPECT_TRUE(GuardsIntact());
}

// Off the image's left side: one message per outside column (flat) or per
// outside row (steep), the rest drawn.
TEST_F(RenderLines, OutsideColumnsPrint)
{
    SetUpBand(0, 59);
    Band(0, 59);
    RenderLine(-5, 0, 40, 9, depth_, depth_);
    std::string want;
    for (int x = -5; x < 0; ++x) want += "Error - x is out of bounds in RenderLine2 x = " + std::to_string(x) + "\n";
    EXPECT_EQ(Text(), want);
    EXPECT_EQ(Black().size(), 41u);
    FlushBandMessages(CurrentRenderBand);
    Band(0, 59);
    RenderLine(-5, 0, 2, 21, depth_, depth_);
    want.clear();
    int drawn = 0;
    for (int i = 0; i <= 21; ++i) {
        const long x = std::lround(-5 + i / 3.0);
        if (x < 0)
            want += "Error - x is out of bounds in RenderLine1 x = " + std::to_string(x) + "\n";
        else
            ++drawn;
    }
    EXPECT_EQ(Text(), want);
    EXPECT_EQ((int)Black().size(), drawn);
    EXPECT_TRUE(GuardsIntact());
    // Past the right side: the columns from Width on.
    FlushBandMessages(CurrentRenderBand);
    Band(0, 59);
    const int W = CurrentRenderBand->zwidth;
    RenderLine(W - 3, 5, W + 1, 5, depth_, depth_);
    EXPECT_EQ(Text(), "Error - x is out of bounds in RenderLine2 x = " + std::to_string(W) +
                          "\nError - x is out of bounds in RenderLine2 x = " + std::to_string(W + 1) + "\n");
    EXPECT_EQ(Black().size(), 3u);
    EXPECT_TRUE(GuardsIntact());
}

// A world segment leaving the image is cut at its border (no
// out-of-bounds lines), its depth kept along the cut.
TEST_F(RenderLines, EdgeLinesAreCutAtTheImage)
{
    SetUpBand(0, 59);
    Band(0, 59);
    double p0[3], p1[3], p2[3];
    PixelWorldPosition(vp_, 10, 20, depth_, p0);
    PixelWorldPosition(vp_, -20, 20, depth_, p1);
    PixelWorldPosition(vp_, 10, 50, depth_, p2);
    RenderEdgeLine(p0, p1);
    std::set<std::pair<int, int>> want;
    for (int x = 0; x <= 10; ++x) want.insert({x, 20});
    EXPECT_EQ(Black(), want);
    EXPECT_EQ(Text(), "");
    // The same from the outside end (cut at its start).
    Band(0, 59);
    RenderEdgeLine(p1, p0);
    EXPECT_EQ(Black(), want);
    EXPECT_EQ(Text(), "");
    // Inside on both ends: the whole segment.
    Band(0, 59);
    RenderEdgeLine(p0, p2);
    EXPECT_EQ(Black().size(), 31u);
    EXPECT_EQ(Text(), "");
}

// Curves of a kernel box under a sheet 0.4 and 0.6 above its top: shown
// through the first (the shadow offset is 0.5), hidden by the second;
// absent when the box's layer is hidden.  The edge switches: mesh edges
// with RenderEdges, the kernel object's with RenderKVEdges.
TEST_F(RenderPicture, CurvesAndEdgeLines)
{
    const std::string made = Typed({"box", "0,0,0", "4,3", "2"});
    ASSERT_NE(FirstHeader, nullptr);
    HEADER* box = FirstHeader;
    ASSERT_EQ(box->class_index, KvObjectClassIndex()) << made;
    VIEWPORT* vp = Top();
    ASSERT_NE(vp, nullptr);
    const Rgb grey = {150, 150, 150};
    // Pixels within one of where the box's top edge y = 0 projects at
    // x = 1 .. 3, and of the sheet's diagonal.
    auto black_near = [&](const DIB* pic, const std::vector<Vec3>& along) {
        int n = 0;
        for (const Vec3& p : along) {
            const auto [x, y] = PixelOf(vp, p);
            bool any = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) any |= At(pic, x + dx, y + dy) == Rgb{0, 0, 0};
            n += any;
        }
        return n;
    };
    const std::vector<Vec3> edge = {{1, 0, 2}, {1.5, 0, 2}, {2, 0, 2}, {2.5, 0, 2}, {3, 0, 2}};
    auto count_black = [](const DIB* pic) {
        int n = 0;
        for (int y = 0; y < DIBHeight(pic); ++y)
            for (int x = 0; x < DIBWidth(pic); ++x) n += At(pic, x, y) == Rgb{0, 0, 0};
        return n;
    };
    // The switches' commands (typed before any render: a render called
    // directly leaves the console without its prompt).
    const size_t from = apptest::ConsoleLines().size() - 1;
    TypeLine("RenderEdges");
    TypeLine("RenderKVEdges");
    TypeLine("RenderKVEdges");
    TypeLine("RenderCurves");
    const std::string said = apptest::ConsoleTextFrom(from);
    EXPECT_NE(said.find("Edge Rendering is now On"), std::string::npos) << said;
    EXPECT_NE(said.find("KV Edge Rendering is now On"), std::string::npos) << said;
    EXPECT_NE(said.find("KV Edge Rendering is now Off"), std::string::npos) << said;
    EXPECT_NE(said.find("Curve Rendering is now On"), std::string::npos) << said;
    EXPECT_EQ(RenderEdgesOn, 1);
    EXPECT_EQ(RenderKVEdgesOn, 0);
    EXPECT_EQ(RenderCurvesOn, 1);
    RenderEdgesOn = 0;
    for (double lift : {0.4, 0.6}) {
        SCOPED_TRACE(lift);
        HEADER* sheet = Quad(-1, -1, 5, 4, 2 + lift, grey);
        ASSERT_EQ(Run(vp), 1);
        const int seen = black_near(Picture(), edge);
        if (lift < 0.5)
            EXPECT_EQ(seen, 5);
        else
            EXPECT_EQ(seen, 0);
        UnhookObject(sheet);
        FreeObject(sheet);
    }
    // On a hidden layer neither the box nor its curves.
    const int layer = NewLayer("hidden136");
    ASSERT_GE(layer, 0);
    Quad(6, 0, 9, 3, 0, grey);
    ASSERT_EQ(Run(vp), 1);
    EXPECT_GT(count_black(Picture()), 20);
    box->layer = layer;
    GetLayer(layer)->on = 0;
    ASSERT_EQ(Run(vp), 1);
    EXPECT_EQ(count_black(Picture()), 0);
    GetLayer(layer)->on = 1;
    RenderCurvesOn = 0;
    // Edges: the sheet's diagonal (6, 0) - (9, 3) is a mesh edge, the box's
    // outline a kernel object's.
    const std::vector<Vec3> diagonal = {{7, 1, 0}, {7.5, 1.5, 0}, {8, 2, 0}};
    const std::vector<Vec3> outline = {{1, 0, 2}, {2, 0, 2}, {3, 0, 2}};
    struct Case {
        int edges, kvedges, mesh_seen, kv_seen;
    } cases[] = {{0, 0, 0, 0}, {1, 0, 3, 0}, {0, 1, 0, 3}, {1, 1, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.edges << c.kvedges);
        RenderEdgesOn = c.edges;
        RenderKVEdgesOn = c.kvedges;
        ASSERT_EQ(Run(vp), 1);
        EXPECT_EQ(black_near(Picture(), diagonal), c.mesh_seen);
        EXPECT_EQ(black_near(Picture(), outline), c.kv_seen);
    }
}

// Texturing and bump mapping need both u and v and an index of 0 or
// more: the first texture file is index 0 and a bump map with no texture
// before it is index 0 of its list.
TEST_F(RenderPicture, MaterialTexturesNeedUVAndAnIndex)
{
    const std::string tex = Folder() + "/flat.bmp", bump = Folder() + "/ramp.bmp";
    DIB* t = CreateDIB(8, 8, 24);
    DIB* b = CreateDIB(4, 4, 24);
    ASSERT_TRUE(t && b);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            SetDIBPixel(t, x, y, 10, 200, 30);
            if (x < 4 && y < 4) SetDIBPixel(b, x, y, x * 85, x * 85, x * 85);
        }
    ASSERT_EQ(WriteBMPFileQuiet(t, tex.c_str()), 1);
    ASSERT_EQ(WriteBMPFileQuiet(b, bump.c_str()), 1);
    free(t);
    free(b);
    VIEWPORT* vp = Top();
    ASSERT_NE(vp, nullptr);
    const Rgb base = {120, 120, 120};
    struct Case {
        const char* name;
        bool uv;
        const std::string* texture;
        const std::string* bump;
        int want;  // 0 base colour, 1 texel, 2 darker than base (bent)
    } cases[] = {
        {"texture", true, &tex, nullptr, 1},
        {"texture without u, v", false, &tex, nullptr, 0},
        {"bump map alone", true, nullptr, &bump, 2},
        {"bump map without u, v", false, nullptr, &bump, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (HEADER* h = FirstHeader; h;) {
            HEADER* next = h->next;
            UnhookObject(h);
            FreeObject(h);
            h = next;
        }
        const std::vector<double> u = {0, 1, 1, 0}, v = {0, 0, 1, 1};
        HEADER* h = renderpix::AddMesh({-2, -2, 0, 2, -2, 0, 2, 2, 0, -2, 2, 0}, {0, 1, 2, 0, 2, 3},
                                       {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, c.uv ? u : std::vector<double>{},
                                       c.uv ? v : std::vector<double>{});
        ASSERT_NE(h, nullptr);
        h->red = (uint8_t)base[0], h->green = (uint8_t)base[1], h->blue = (uint8_t)base[2];
        h->shine = 0;
        if (c.texture) h->texture = strdup(c.texture->c_str());
        if (c.bump) h->bump = strdup(c.bump->c_str());
        ASSERT_EQ(Run(vp), 1);
        const auto [x, y] = PixelOf(vp, {0.3, 0.2, 0});
        const Rgb got = At(Picture(), x, y);
        if (c.want == 0) {
            EXPECT_EQ(got, base);
        } else if (c.want == 1) {
            EXPECT_EQ(got, (Rgb{10, 200, 30}));
        } else {
            EXPECT_LT(got[0], base[0] - 5);
            EXPECT_EQ(got[0], got[1]);
        }
    }
}

// ------------------------------------------------------------ the driver

// A scene using every part: a kernel box with curves and edges, a sphere,
// a transparent sheet, a spotlight with Normal shadows.
class RenderDriver : public RenderPicture {
protected:
    void Scene()
    {
        Typed({"box", "0,0,0", "4,3", "2"});
        Sphere({-3, 2, 1}, 1.5, {230, 180, 60}, 32, 16);
        Quad(-5, -4, 6, 5, -0.5, {90, 160, 200});
        Quad(-2, -2, 2, 4, 3, {40, 220, 90}, 120);
        renderpix::AddSpot({0, 0, 12}, {1, 0, 0}, {0, -1, 0}, 9, 12, 0.6);
        RenderShadows = 1;
        RenderCurvesOn = RenderEdgesOn = RenderKVEdgesOn = 1;
    }
    std::vector<uint8_t> Bytes() const
    {
        const DIB* d = Picture();
        if (!d) return {};
        return std::vector<uint8_t>(DIBBits(d), DIBBits(d) + DIBImageSize(d));
    }
    // Pixels of the display window's client on the screen, as the render
    // left them (before any later repaint), that differ from the picture
    // (or its 8-bit copy); -1 when less than half of it is on the screen.
    static int ScreenMismatches()
    {
        auto* rec = (DIBWINDOW*)GetWindowLongPtr(LastRenderWindow, 0);
        if (!rec || !rec->dib) return -1;
        const DIB* shown = rec->copy ? rec->copy : rec->dib;
        POINT origin{0, 0};
        ClientToScreen(LastRenderWindow, &origin);
        const int W = DIBWidth(shown), H = DIBHeight(shown);
        int wrong = 0, seen = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const COLORREF c = headless::ScreenPixel(origin.x + x, origin.y + y);
                if (c == CLR_INVALID) continue;
                int r, g, b;
                GetDIBPixel(shown, x, H - 1 - y, &r, &g, &b);
                ++seen;
                wrong += c != RGB(r, g, b);
            }
        return 2 * seen < W * H ? -1 : wrong;
    }
};

int EscapeAt136 = -1, EscapePolls136 = 0;
int EscapeHook136()
{
    return EscapePolls136++ == EscapeAt136;
}

int SlowEscapeHook136()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return EscapeHook136();
}

// 0 (the main thread alone), 1, 2 and 4 workers: the same bytes and the
// same console text, with and without supersampling.
TEST_F(RenderDriver, SameBytesForEveryWorkerCount)
{
    Scene();
    VIEWPORT* vp = Top();
    ASSERT_NE(vp, nullptr);
    for (int aa : {0, 1, 2}) {
        SCOPED_TRACE(aa);
        RenderAntialias = aa;
        std::vector<uint8_t> first;
        std::string first_text;
        for (int workers : {0, 1, 2, 4}) {
            SCOPED_TRACE(workers);
            SetWorkerThreads(workers);
            std::string text;
            ASSERT_EQ(Run(vp, &text), 1);
            const std::vector<uint8_t> bytes = Bytes();
            ASSERT_FALSE(bytes.empty());
            EXPECT_EQ(ScreenMismatches(), 0) << "the window does not show the whole picture";
            if (first.empty()) {
                first = bytes;
                first_text = text;
                EXPECT_NE(text.find("Creating light and shadow data.\nRendering...\n"), std::string::npos)
                    << text;
                continue;
            }
            EXPECT_TRUE(bytes == first);
            EXPECT_EQ(text, first_text);
        }
    }
}

// Escape before band k: bands 0 .. k - 1 are in the picture, every row
// below them black; the closing lines are printed and the render answers
// 1.  The same for every worker count.
TEST_F(RenderDriver, EscapeBetweenBands)
{
    Scene();
    VIEWPORT* vp = Top();
    ASSERT_NE(vp, nullptr);
    int32_t spans[16][2];
    const int bands = PlanRenderBands(vp->Height, 100, spans, 16);
    ASSERT_GE(bands, 3);
    RenderEscapePoll = EscapeHook136;
    for (int workers : {0, 4}) {
        SetWorkerThreads(workers);
        for (int k : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << workers << " workers, Escape before band " << k);
            EscapeAt136 = k;
            EscapePolls136 = 0;
            std::string text;
            ASSERT_EQ(Run(vp, &text), 1);
            EXPECT_NE(text.find("Transparency used 0.06 megabytes.\nT seconds elapsed"), std::string::npos)
                << text;
            const DIB* pic = Picture();
            ASSERT_NE(pic, nullptr);
            const int lowest = k ? spans[k - 1][0] : vp->Height;
            int black_rows = 0, rendered_black = 0;
            for (int y = 0; y < vp->Height; ++y) {
                bool all_black = true;
                for (int x = 0; x < vp->Width; ++x) all_black &= At(pic, x, y) == Rgb{0, 0, 0};
                if (y < lowest)
                    black_rows += all_black;
                else
                    rendered_black += all_black;
            }
            EXPECT_EQ(black_rows, lowest);
            EXPECT_EQ(rendered_black, 0);
        }
    }
}

// The ways a render is refused: each answers 0 with the viewport record
// byte for byte as before and no window.
TEST_F(RenderDriver, RefusedRenders)
{
    VIEWPORT* vp = Top();
    ASSERT_NE(vp, nullptr);
    VIEWPORT before;
    memcpy(&before, vp, sizeof before);
    std::string text;
    EXPECT_EQ(Run(vp, &text), 0);
    EXPECT_EQ(text, "Nothing to render.\n");
    EXPECT_EQ(LastRenderWindow, nullptr);
    // No active viewport: 0 and silent.
    VIEWPORT* active = ActiveViewport;
    ActiveViewport = nullptr;
    const size_t from = apptest::ConsoleLines().size() - 1;
    EXPECT_EQ(Render(), 0);
    EXPECT_EQ(apptest::ConsoleTextFrom(from), "");
    ActiveViewport = active;
    // Custom sizes outside 1 .. 8192.
    Quad(-1, -1, 1, 1, 0, {100, 100, 100});
    RenderUseViewportSize = 0;
    for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-3, 5}, {8193, 10}, {10, 9000}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        RenderWidth = w, RenderHeight = h;
        EXPECT_EQ(Run(vp, &text), 0);
        EXPECT_EQ(text, "");
        EXPECT_EQ(memcmp(&before, vp, sizeof before), 0);
        EXPECT_EQ(LastRenderWindow, nullptr);
    }
    // One row (the viewport's own projection, cut to its bottom row).
    RenderUseViewportSize = 1;
    Quad(-100, -100, 100, 100, -1, {100, 100, 100});
    vp->Height = 1;
    VIEWPORT one;
    memcpy(&one, vp, sizeof one);
    ASSERT_EQ(Run(vp, &text), 1);
    EXPECT_EQ(memcmp(&one, vp, sizeof one), 0);
    // Its one row is shown too.
    EXPECT_EQ(ScreenMismatches(), 0);
    memcpy(vp, &before, sizeof before);
    ASSERT_NE(Picture(), nullptr);
    EXPECT_EQ(DIBHeight(Picture()), 1);
    // The band ran: the background, not the black of a row never drawn
    // (faces leave the image's top row to the fill rule).
    EXPECT_EQ(At(Picture(), 15, 0), Background());
    // Everything behind a perspective camera.
    RenderUseViewportSize = 1;
    VIEWPORT* persp = View("Perspective");
    ASSERT_NE(persp, nullptr);
    ASSERT_EQ(persp->projection, 2);
    persp->showicon = 0;
    RegenViewport(persp);
    for (HEADER* h = FirstHeader; h;) {
        HEADER* next = h->next;
        UnhookObject(h);
        FreeObject(h);
        h = next;
    }
    Vec3 back;
    for (int k = 0; k < 3; ++k) back[k] = persp->camera[k] + 3 * (persp->camera[k] - persp->target[k]);
    Quad(back[0] - 1, back[1] - 1, back[0] + 1, back[1] + 1, back[2], {100, 100, 100});
    VIEWPORT pbefore;
    memcpy(&pbefore, persp, sizeof pbefore);
    EXPECT_EQ(Run(persp, &text), 0);
    EXPECT_EQ(text, "Rendering...\nno objects, or all objects are behind viewpoint.\n");
    EXPECT_EQ(memcmp(&pbefore, persp, sizeof pbefore), 0);
    EXPECT_EQ(LastRenderWindow, nullptr);
}

// On an 8-bit display the window shows the dithered (or grey) copy of the
// picture, made again after every band.
TEST_F(RenderDriver, EightBitDisplayCopy)
{
    Scene();
    VIEWPORT* vp = Top();
    ASSERT_NE(vp, nullptr);
    DisplayDepth = 8;
    // With workers the copy is made only when the picture is shown; the
    // slow polls let later bands finish first, so that the copy before an
    // Escape is one not yet shown.
    RenderEscapePoll = SlowEscapeHook136;
    for (int colour : {1, 0})
    for (int workers : {0, 4})
    for (int escape_at : {-1, 2}) {
        SCOPED_TRACE(testing::Message() << colour << " colour, " << workers << " workers, Escape " << escape_at);
        RenderInColor = colour;
        SetWorkerThreads(workers);
        EscapeAt136 = escape_at;
        EscapePolls136 = 0;
        ASSERT_EQ(Run(vp), 1);
        auto* rec = (DIBWINDOW*)GetWindowLongPtr(LastRenderWindow, 0);
        ASSERT_TRUE(rec && rec->dib && rec->copy);
        EXPECT_EQ(ScreenMismatches(), 0) << "the window does not show the whole copy";
        EXPECT_EQ(rec->grey, !colour);
        DIB* want = CreateDIB(DIBWidth(rec->dib), DIBHeight(rec->dib), 8);
        uint8_t** src = DIBRowTable(rec->dib);
        uint8_t** dst = DIBRowTable(want);
        if (colour) {
            SetDIBCubeColors(want);
            OrderedDitherDIB(rec->dib, src, want, dst);
        } else {
            SetDIBShadeColors(want);
            GrayScaleDIB(rec->dib, src, want, dst);
        }
        EXPECT_EQ(DIBTotalSize(want), DIBTotalSize(rec->copy));
        EXPECT_EQ(memcmp(want, rec->copy, (size_t)DIBTotalSize(want)), 0);
        free(src);
        free(dst);
        free(want);
    }
    EscapeAt136 = -1;
}

std::atomic<int> Budget136{0};  // workers allocate too
void* FailingAlloc136(size_t n)
{
    return Budget136-- > 0 ? calloc(1, n) : nullptr;
}

// Every allocation of the render (items, lights and maps, textures, the
// bands' records, the fragment blocks while bands run) failing in turn:
// 0, the record restored, nothing leaked (LeakSanitizer at exit).  With
// workers the failures also land in the records each worker makes for
// itself (in whatever order the workers come to them).
TEST_F(RenderDriver, AllocationSweep)
{
    Scene();
    Quad(-100, -100, 100, 100, -1, {30, 30, 30}, 40);  // fragments beyond one block
    VIEWPORT* vp = Top();
    ASSERT_NE(vp, nullptr);
    VIEWPORT before;
    memcpy(&before, vp, sizeof before);
    for (int workers : {0, 4}) {
        SCOPED_TRACE(workers);
        SetWorkerThreads(workers);
        void* (*saved)(size_t) = RenderAlloc;
        RenderAlloc = FailingAlloc136;
        bool whole = false;
        int fail_at = 0;
        for (; fail_at < 400 && !whole; ++fail_at) {
            SCOPED_TRACE(fail_at);
            Budget136 = fail_at;
            const int r = RenderViewport(vp);
            EXPECT_EQ(memcmp(&before, vp, sizeof before), 0);
            whole = r == 1;
            if (LastRenderWindow) DestroyWindow(LastRenderWindow);
        }
        RenderAlloc = saved;
        EXPECT_TRUE(whole);
        EXPECT_GT(fail_at, 40);
    }
}

// The command typed at the console: its lines in order, a display window,
// the viewport record as it was.  The window shows on top of the main
// window without taking the keyboard: the lines typed next still reach
// the console and run.
TEST_F(RenderDriver, Transcript)
{
    Typed({"box", "0,0,0", "4,3", "2"});
    VIEWPORT* vp = ActiveViewport;
    ASSERT_NE(vp, nullptr);
    VIEWPORT before;
    memcpy(&before, vp, sizeof before);
    std::string text = Typed({"Render", "Sphere", "8,0,1", "2"});
    text = std::regex_replace(text, std::regex("[0-9.e+-]+ seconds elapsed"), "T seconds elapsed");
    EXPECT_EQ(text, "Command: Render\nRendering...\nTransparency used 0.06 megabytes.\nT seconds elapsed\n"
                    "Command: Sphere\nCenter point: 8,0,1\nRadius: 2\nCommand: ");
    ASSERT_NE(LastRenderWindow, nullptr);
    EXPECT_TRUE(IsWindowVisible(LastRenderWindow));
    EXPECT_EQ(GetActiveWindow(), MainWindow);
    EXPECT_EQ(GetFocus(), MainWindow);
    HWND above = GetWindow(MainWindow, GW_HWNDFIRST);
    while (above && above != MainWindow && above != LastRenderWindow) above = GetWindow(above, GW_HWNDNEXT);
    EXPECT_EQ(above, LastRenderWindow) << "the display window is under the main window";
    EXPECT_EQ(Picture()->biWidth, vp->Width);
    EXPECT_EQ(memcmp(&before, vp, sizeof before), 0);
}

// ------------------------------------------------------------ reference

// Whole pictures against a reference of the test's own: flat-faceted
// meshes (box, sphere, torus, floor), a tilted textured quad and a
// transparent sheet under the headlight, rays through every sample centre
// against every triangle in world space, the nearest opaque hit and the
// transparent ones in front of it blended nearest first, the same box
// filter for Medium and High.  A sample counts as plain when the samples
// two columns and one row either way see the same triangles (and texels)
// in the same order (vertices are rounded to pixels, which moves a shallow
// edge by more than a column), it is not at a texel's rounding boundary,
// and it lies more than two samples from the curve drawn on the box; an
// output pixel whose samples are all plain must match to one level.  The
// curve itself is drawn where it lies: along it every column has a black
// pixel (darker ones when supersampled) within one and a half of it.
class RenderReference : public RenderPicture {
protected:
    struct RefTri {
        Vec3 a, b, c, n;
        int object;
        bool textured = false;
        double ta[2] = {0, 0}, tb[2] = {0, 0}, tc[2] = {0, 0};  // u, v at a, b, c
    };
    struct RefObject {
        Rgb colour;
        int transparency;
        std::vector<Rgb> texels;  // stored rows from the bottom, tw a row
        int tw = 0, th = 0;
    };
    std::vector<RefTri> tris_;
    std::vector<RefObject> objects_;

    // Facets with their own points and normals, turned to face away from
    // `inside`.
    void AddFacets(const std::vector<std::array<Vec3, 3>>& facets, const Vec3& inside, Rgb colour,
                   int transparency = 0)
    {
        std::vector<double> p, n;
        std::vector<int32_t> f;
        const int object = (int)objects_.size();
        for (auto t : facets) {
            Vec3 e1, e2, nn;
            for (int k = 0; k < 3; ++k) e1[k] = t[1][k] - t[0][k], e2[k] = t[2][k] - t[0][k];
            nn = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            const double len = std::sqrt(nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2]);
            if (len < 1e-12) continue;
            for (double& q : nn) q /= len;
            double side = 0;
            for (int k = 0; k < 3; ++k) side += nn[k] * ((t[0][k] + t[1][k] + t[2][k]) / 3 - inside[k]);
            if (side < 0) {
                std::swap(t[1], t[2]);
                for (double& q : nn) q = -q;
            }
            for (const Vec3& v : t)
                for (int k = 0; k < 3; ++k) p.push_back(v[k]), n.push_back(nn[k]);
            const int32_t base = (int32_t)f.size();
            f.insert(f.end(), {base, base + 1, base + 2});
            tris_.push_back({t[0], t[1], t[2], nn, object});
        }
        HEADER* h = renderpix::AddMesh(p, f, n);
        ASSERT_NE(h, nullptr);
        h->red = (uint8_t)colour[0], h->green = (uint8_t)colour[1], h->blue = (uint8_t)colour[2];
        h->shine = 0;
        h->transparency = transparency;
        objects_.push_back({colour, transparency, {}, 0, 0});
    }
    // The quad P0 P1 P2 P3 (its normal by the winding) with u, v 0 to 1
    // along P0 P1 and P0 P3, textured by a 2 x 2 bitmap of four colours
    // written to the program folder.
    void AddTexturedQuad(const std::array<Vec3, 4>& P)
    {
        RefObject ob{{255, 255, 255}, 0, {}, 2, 2};
        DIB* t = CreateDIB(ob.tw, ob.th, 24);
        ASSERT_NE(t, nullptr);
        for (int row = 0; row < ob.th; ++row)
            for (int x = 0; x < ob.tw; ++x) {
                const Rgb c = {40 + 60 * x, 50 + 80 * row, 220 - 30 * x - 20 * row};
                SetDIBPixel(t, x, row, c[0], c[1], c[2]);
                ob.texels.push_back(c);
            }
        const std::string path = Folder() + "/quad_texture.bmp";
        ASSERT_EQ(WriteBMPFileQuiet(t, path.c_str()), 1);
        free(t);
        Vec3 e1, e2, n;
        for (int k = 0; k < 3; ++k) e1[k] = P[1][k] - P[0][k], e2[k] = P[3][k] - P[0][k];
        n = Unit3({e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]});
        std::vector<double> pts, normals;
        for (const Vec3& q : P)
            for (int k = 0; k < 3; ++k) pts.push_back(q[k]), normals.push_back(n[k]);
        HEADER* h = renderpix::AddMesh(pts, {0, 1, 2, 0, 2, 3}, normals, {0, 1, 1, 0}, {0, 0, 1, 1});
        ASSERT_NE(h, nullptr);
        h->red = h->green = h->blue = 255;
        h->shine = 0;
        h->texture = strdup(path.c_str());
        const int object = (int)objects_.size();
        RefTri t1{P[0], P[1], P[2], n, object, true, {0, 0}, {1, 0}, {1, 1}};
        RefTri t2{P[0], P[2], P[3], n, object, true, {0, 0}, {1, 1}, {0, 1}};
        tris_.push_back(t1);
        tris_.push_back(t2);
        objects_.push_back(ob);
    }
    static std::vector<std::array<Vec3, 3>> Grid(int nu, int nv, const std::function<Vec3(int, int)>& at)
    {
        std::vector<std::array<Vec3, 3>> out;
        for (int i = 0; i < nu; ++i)
            for (int j = 0; j < nv; ++j) {
                const Vec3 a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
                out.push_back({a, b, c});
                out.push_back({a, c, d});
            }
        return out;
    }
    void MakeScene()
    {
        // Box 3 x 2 x 1.5.
        std::vector<std::array<Vec3, 3>> box;
        const Vec3 lo = {0.5, 0.3, 0}, hi = {3.5, 2.3, 1.5};
        for (int axis = 0; axis < 3; ++axis)
            for (int side = 0; side < 2; ++side) {
                const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
                auto corner = [&](int u, int v) {
                    Vec3 q;
                    q[axis] = side ? hi[axis] : lo[axis];
                    q[a1] = u ? hi[a1] : lo[a1];
                    q[a2] = v ? hi[a2] : lo[a2];
                    return q;
                };
                box.push_back({corner(0, 0), corner(1, 0), corner(1, 1)});
                box.push_back({corner(0, 0), corner(1, 1), corner(0, 1)});
            }
        AddFacets(box, {2, 1.3, 0.75}, {200, 60, 50});
        const Vec3 sc = {-2.5, 1.2, 1.2};
        AddFacets(Grid(12, 6,
                       [&](int i, int j) {
                           const double ph = 2 * M_PI * i / 12, th = M_PI * j / 6;
                           return Vec3{sc[0] + 1.2 * std::sin(th) * std::cos(ph),
                                       sc[1] + 1.2 * std::sin(th) * std::sin(ph), sc[2] + 1.2 * std::cos(th)};
                       }),
                  sc, {230, 180, 60});
        // The torus's facets face away from the tube's centre circle:
        // added ring by ring.
        const Vec3 tc = {0.5, -2.5, 0.6};
        for (int i = 0; i < 16; ++i) {
            const double a0 = 2 * M_PI * (i + 0.5) / 16;
            const Vec3 ring = {tc[0] + 1.8 * std::cos(a0), tc[1] + 1.8 * std::sin(a0), tc[2]};
            std::vector<std::array<Vec3, 3>> strip;
            for (int j = 0; j < 8; ++j) {
                auto at = [&](int ii, int jj) {
                    const double a = 2 * M_PI * ii / 16, b = 2 * M_PI * jj / 8;
                    return Vec3{tc[0] + (1.8 + 0.6 * std::cos(b)) * std::cos(a),
                                tc[1] + (1.8 + 0.6 * std::cos(b)) * std::sin(a), tc[2] + 0.6 * std::sin(b)};
                };
                const Vec3 a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
                strip.push_back({a, b, c});
                strip.push_back({a, c, d});
            }
            // Each ring's facets as their own object would change the
            // item order only; one object per ring keeps `inside` right.
            AddFacets(strip, ring, {60, 200, 90});
        }
        AddFacets({{Vec3{-6, -6, -0.5}, Vec3{6, -6, -0.5}, Vec3{6, 6, -0.5}},
                   {Vec3{-6, -6, -0.5}, Vec3{6, 6, -0.5}, Vec3{-6, 6, -0.5}}},
                  {0, 0, -10}, {150, 150, 170});
        AddFacets({{Vec3{-3.5, -1, 2.2}, Vec3{2, -1, 2.2}, Vec3{2, 2.5, 2.2}},
                   {Vec3{-3.5, -1, 2.2}, Vec3{2, 2.5, 2.2}, Vec3{-3.5, 2.5, 2.2}}},
                  {0, 0, -10}, {40, 120, 230}, 110);
        // Beside the box, rising from 0.2 to 1.0 along x; u runs along y,
        // and its winding turns its normal down, so that the top view sees
        // its back.
        AddTexturedQuad({Vec3{3.65, -1.2, 0.2}, Vec3{3.65, 2.6, 0.2}, Vec3{5.65, 2.6, 1.0}, Vec3{5.65, -1.2, 1.0}});
    }
    // The curve on the box's top face, drawn black when curves are on.
    const Vec3 curve0_ = {2.1, 0.4, 1.5}, curve1_ = {3.4, 2.2, 1.5};

    // The sample position of a world point in the render's projection
    // (PixelWorldPosition undone).
    static std::array<double, 2> SampleOf(const VIEWPORT& v, const Vec3& P)
    {
        double d[3], a = 0, b = 0, z = 0;
        for (int k = 0; k < 3; ++k) d[k] = P[k] - v.camera[k];
        for (int k = 0; k < 3; ++k) a += d[k] * v.vxaxis[k], b += d[k] * v.vyaxis[k], z += d[k] * v.vzaxis[k];
        if (v.projection == 2) a /= z, b /= z;
        return {v.xoff + a * v.scale, v.yoff + b * v.scale};
    }
    // Distance of (x, y) from the segment a b in the plane.
    static double SegmentDistance(double x, double y, const std::array<double, 2>& a, const std::array<double, 2>& b)
    {
        const double dx = b[0] - a[0], dy = b[1] - a[1];
        double t = ((x - a[0]) * dx + (y - a[1]) * dy) / (dx * dx + dy * dy);
        t = std::clamp(t, 0.0, 1.0);
        return std::hypot(x - a[0] - t * dx, y - a[1] - t * dy);
    }

    // Hits along the ray of sample (x, y) of a view with the render's
    // projection: the nearest opaque object and the transparent ones in
    // front of it, nearest first (triangle indices).  The colour
    // with the headlight.
    struct Hits {
        std::vector<int> ids;
        Rgb colour;
        bool texel_edge = false;  // at a texel's rounding boundary
    };
    Hits Trace(const VIEWPORT& v, double x, double y) const
    {
        double P0[3], P1[3];
        PixelWorldPosition(&v, x, y, 0.5, P0);
        PixelWorldPosition(&v, x, y, 1.5, P1);
        Vec3 o, d;
        if (v.projection == 2) {
            for (int k = 0; k < 3; ++k) o[k] = v.camera[k], d[k] = P1[k] - P0[k];
        } else {
            for (int k = 0; k < 3; ++k) o[k] = P0[k] - 0.5 * (P1[k] - P0[k]), d[k] = P1[k] - P0[k];
        }
        struct Hit {
            double t;
            int tri;
            double bu, bw;  // the hit's weights of b and c
        };
        std::vector<Hit> hits;
        for (size_t i = 0; i < tris_.size(); ++i) {
            const RefTri& T = tris_[i];
            Vec3 e1, e2;
            for (int k = 0; k < 3; ++k) e1[k] = T.b[k] - T.a[k], e2[k] = T.c[k] - T.a[k];
            const Vec3 p = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
            const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
            if (std::fabs(det) < 1e-14) continue;
            const Vec3 s = {o[0] - T.a[0], o[1] - T.a[1], o[2] - T.a[2]};
            const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
            if (u < 0 || u > 1) continue;
            const Vec3 q = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
            const double w = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
            if (w < 0 || u + w > 1) continue;
            const double t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
            if (t > 0) hits.push_back({t, (int)i, u, w});
        }
        std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.t < b.t; });
        Hits out;
        const Vec3 L = Unit3({v.camera[0] - v.target[0], v.camera[1] - v.target[1], v.camera[2] - v.target[2]});
        auto shade = [&](const RefTri& T, const Rgb& c) {
            Vec3 n = T.n;
            // A face seen from behind is drawn with its normal reversed.
            if (n[0] * d[0] + n[1] * d[1] + n[2] * d[2] > 0)
                for (double& q : n) q = -q;
            const double g = std::max(0.0, n[0] * L[0] + n[1] * L[1] + n[2] * L[2]);
            return Rgb{(int)std::lround(g * c[0]), (int)std::lround(g * c[1]), (int)std::lround(g * c[2])};
        };
        // The object's colour, or the texel nearest the hit's u, v (the
        // same clamping and rounding as the render's lookup).
        auto colour_of = [&](const Hit& h) {
            const RefTri& T = tris_[h.tri];
            const RefObject& ob = objects_[T.object];
            if (!T.textured) return ob.colour;
            double uv[2];
            for (int k = 0; k < 2; ++k)
                uv[k] = std::clamp(T.ta[k] + h.bu * (T.tb[k] - T.ta[k]) + h.bw * (T.tc[k] - T.ta[k]), 0.0, 1.0);
            const double fx = (ob.tw - 1) * uv[0], fy = (ob.th - 1) * uv[1];
            if (std::fabs(fx - std::floor(fx) - 0.5) < 0.02 || std::fabs(fy - std::floor(fy) - 0.5) < 0.02)
                out.texel_edge = true;
            const int tx = (int)std::floor(fx + 0.5), ty = (int)std::floor(fy + 0.5);
            out.ids.push_back(-1 - (tx + ob.tw * ty));
            return ob.texels[(size_t)ty * ob.tw + tx];
        };
        std::vector<std::pair<Rgb, int>> sheets;
        Rgb under = Background();
        for (const Hit& h : hits) {
            const RefTri& T = tris_[h.tri];
            const int tr = objects_[T.object].transparency;
            // Triangles, not objects: neighbouring facets differ in shade.
            out.ids.push_back(h.tri);
            if (tr) {
                sheets.push_back({shade(T, objects_[T.object].colour), tr & 255});
                continue;
            }
            under = shade(T, colour_of(h));
            break;
        }
        double m = 1, acc[3] = {0, 0, 0};
        for (const auto& [c, tr] : sheets) {
            const double t = (255 - tr) / 255.0;
            for (int k = 0; k < 3; ++k) acc[k] += m * t * c[k];
            m *= 1 - t;
        }
        for (int k = 0; k < 3; ++k) out.colour[k] = std::clamp((int)std::lround(acc[k] + m * under[k]), 0, 255);
        return out;
    }
    static Vec3 Unit3(Vec3 a)
    {
        const double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        return {a[0] / l, a[1] / l, a[2] / l};
    }
};

TEST_F(RenderReference, WholePicturesHaveNoWrongPixels)
{
    MakeScene();
    const std::string line = Typed({"line", "2.1,0.4,1.5", "3.4,2.2,1.5"});
    ASSERT_EQ(FirstHeader->class_index, KvObjectClassIndex()) << line;
    RenderCurvesOn = 1;
    RenderUseViewportSize = 0;
    const int W = 64, H = 48;
    RenderWidth = W, RenderHeight = H;
    for (const char* view : {"Top", "Perspective"}) {
        VIEWPORT* vp = View(view);
        ASSERT_NE(vp, nullptr);
        vp->showicon = 0;
        // Closer in: the scene fills the small picture.
        if (vp->projection == 1)
            vp->viewplanesize = 4.5;
        else
            vp->viewplanesize *= 0.6;
        RegenViewport(vp);
        for (int f : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << view << ", anti-aliasing " << f);
            RenderAntialias = f;
            ASSERT_EQ(Run(vp), 1);
            const DIB* pic = Picture();
            ASSERT_NE(pic, nullptr);
            // The render's projection, as the driver sets it.
            VIEWPORT v;
            memcpy(&v, vp, sizeof v);
            v.xoff = (W - 1) / 2.0, v.yoff = (H - 1) / 2.0;
            v.windowsize = std::min(v.xoff, v.yoff);
            v.scale = v.windowsize / v.viewplanesize;
            const int m = 2 * f;
            int Wp = W, Hp = H;
            if (f) {
                Wp = m * W + 1, Hp = m * H + 1;
                v.xoff = f * W, v.yoff = f * H;
                v.scale *= m;
            }
            v.invscale = 1 / v.scale;
            std::vector<Hits> samples((size_t)Wp * Hp);
            for (int y = 0; y < Hp; ++y)
                for (int x = 0; x < Wp; ++x) samples[(size_t)y * Wp + x] = Trace(v, x, y);
            const auto c0 = SampleOf(v, curve0_), c1 = SampleOf(v, curve1_);
            auto plain = [&](int x, int y) {
                if (samples[(size_t)y * Wp + x].texel_edge || SegmentDistance(x, y, c0, c1) <= 2) return false;
                const std::vector<int>& ids = samples[(size_t)y * Wp + x].ids;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) {
                        const int X = std::clamp(x + dx, 0, Wp - 1), Y = std::clamp(y + dy, 0, Hp - 1);
                        if (samples[(size_t)Y * Wp + X].ids != ids) return false;
                    }
                // The image's last row and column are never filled.
                return ids.empty() || (x < Wp - 2 && y < Hp - 2);
            };
            int checked = 0, wrong = 0, objects_seen = 0;
            const int side = m + 1;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    bool all = true;
                    double sum[3] = {0, 0, 0};
                    for (int dy = 0; dy < side && all; ++dy)
                        for (int dx = 0; dx < side && all; ++dx) {
                            const int X = f ? m * x + dx : x, Y = f ? m * y + dy : y;
                            all = plain(X, Y);
                            for (int k = 0; k < 3; ++k) sum[k] += samples[(size_t)Y * Wp + X].colour[k];
                        }
                    if (!all) continue;
                    ++checked;
                    objects_seen += !samples[(size_t)(f ? m * y : y) * Wp + (f ? m * x : x)].ids.empty();
                    const Rgb got = At(pic, x, y);
                    bool bad = false;
                    for (int k = 0; k < 3; ++k)
                        bad |= std::abs(got[k] - (int)std::floor(sum[k] / (side * side) + 0.5)) > 1;
                    if (bad && wrong < 5)
                        ADD_FAILURE() << "pixel " << x << ", " << y << ": " << got[0] << " " << got[1] << " "
                                      << got[2] << " want " << sum[0] / (side * side) << " "
                                      << sum[1] / (side * side) << " " << sum[2] / (side * side);
                    wrong += bad;
                }
            EXPECT_EQ(wrong, 0);
            EXPECT_GT(checked, W * H / 3);
            EXPECT_GT(objects_seen, 150);
            // The textured quad's texels: in the top view each of them is
            // checked somewhere (at one sample a pixel, texels five pixels
            // wide leave the two-column rule few plain samples: two of them).
            std::set<int> texels_seen;
            for (int y = 0; y < Hp; ++y)
                for (int x = 0; x < Wp; ++x)
                    for (int id : samples[(size_t)y * Wp + x].ids)
                        if (id < 0 && plain(x, y)) texels_seen.insert(id);
            if (vp->projection == 1) {
                EXPECT_GE(texels_seen.size(), f ? 4u : 2u);
            }
            // The curve: along its longer extent, every step between its
            // ends (two pixels in) has a pixel within one and a half of it
            // across that is black, or, when supersampled, at most 90 % of
            // the box top's brightness there.
            const double o0[2] = {c0[0] / (f ? m : 1), c0[1] / (f ? m : 1)};
            const double o1[2] = {c1[0] / (f ? m : 1), c1[1] / (f ? m : 1)};
            const int major = std::fabs(o1[1] - o0[1]) > std::fabs(o1[0] - o0[0]) ? 1 : 0, minor = 1 - major;
            const int a = (int)std::ceil(std::min(o0[major], o1[major])) + 2;
            const int b = (int)std::floor(std::max(o0[major], o1[major])) - 2;
            int steps = 0, drawn = 0;
            for (int i = a; i <= b; ++i) {
                const double t = (i - o0[major]) / (o1[major] - o0[major]);
                const double across = o0[minor] + t * (o1[minor] - o0[minor]);
                const int sx = (int)std::lround((major ? across : i) * (f ? m : 1));
                const int sy = (int)std::lround((major ? i : across) * (f ? m : 1));
                const Rgb top = samples[(size_t)std::clamp(sy, 0, Hp - 1) * Wp + std::clamp(sx, 0, Wp - 1)].colour;
                ++steps;
                bool dark = false;
                for (int j = (int)std::floor(across - 1.5); j <= (int)std::ceil(across + 1.5); ++j) {
                    if (std::fabs(j - across) > 1.5) continue;
                    const int x = major ? j : i, y = major ? i : j;
                    if (x < 0 || x >= W || y < 0 || y >= H) continue;
                    const Rgb got = At(pic, x, y);
                    if (f == 0)
                        dark |= got == Rgb{0, 0, 0};
                    else
                        dark |= got[0] + got[1] + got[2] <= 0.9 * (top[0] + top[1] + top[2]);
                }
                drawn += dark;
            }
            EXPECT_GE(steps, 2);
            EXPECT_EQ(drawn, steps);
        }
    }
}

}  // namespace

}  // namespace render_test
