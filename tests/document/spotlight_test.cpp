// The spotlight class inside the running program: its place in the class
// table, the wire cone it is made of, a light read from a scene chunk drawn
// in every viewport, picked and window-selected, mapped through its slots
// (similarities only), and the chunk's reader refusing bad blocks.
#include "app/app_harness.h"
#include "document/class_slots_check.h"
#include "core/console.h"
#include "core/settings.h"
#include "document/layer.h"
#include "document/mesh.h"
#include "document/point.h"
#include "document/spotlight.h"
#include "platform/test.h"
#include "view/projection.h"
#include "view/select.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace spotlight_test {

namespace {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

constexpr double kEps = 1e-9;

// The text printed, without the prompt the first message may follow.
std::string Printed(std::string text)
{
    if (text.rfind("Command: ", 0) == 0) text.erase(0, 9);
    return text;
}

void ExpectNear3(const double* p, const double* q, double eps, const char* what)
{
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], q[k], eps) << what << " [" << k << "]";
}

CYLINDERREC Cone(const double (&c)[3], const double (&x)[3], const double (&y)[3], double r,
                 double h)
{
    CYLINDERREC cone{};
    memcpy(cone.circle.frame.origin, c, 3 * sizeof(double));
    memcpy(cone.circle.frame.xaxis, x, 3 * sizeof(double));
    memcpy(cone.circle.frame.yaxis, y, 3 * sizeof(double));
    cone.circle.radius = r;
    cone.height = h;
    return cone;
}

// A tilted cone: base centre (1, -1, 0.5), radius 2, apex 4 along the
// normal of the axes (1, 0, 1)/sqrt 2 and (0, 1, 0).
CYLINDERREC Tilted(double height = 4)
{
    const double c[3] = {1, -1, 0.5}, x[3] = {M_SQRT1_2, 0, M_SQRT1_2}, y[3] = {0, 1, 0};
    return Cone(c, x, y, 2, height);
}

void Apex(const CYLINDERREC& cone, double* out)
{
    TopCenterPoint(&cone, out);
}

// The scene block as the format lays it out: twelve little-endian doubles.
std::vector<uint8_t> Block(const double (&v)[12])
{
    std::vector<uint8_t> b(96);
    for (int i = 0; i < 12; ++i) {
        uint64_t bits;
        memcpy(&bits, &v[i], 8);
        for (int k = 0; k < 8; ++k) b[8 * i + k] = (uint8_t)(bits >> (8 * k));
    }
    return b;
}

std::vector<uint8_t> Block(const CYLINDERREC& cone, double hotspot)
{
    const CPLANE& f = cone.circle.frame;
    const double v[12] = {f.origin[0], f.origin[1],        f.origin[2], f.xaxis[0],
                          f.xaxis[1],  f.xaxis[2],         f.yaxis[0],  f.yaxis[1],
                          f.yaxis[2],  cone.circle.radius, cone.height, hotspot};
    return Block(v);
}

class SpotlightClass : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
    }
    // The reader's way in: a block of size bytes (its data size + 1 long).
    static HEADER* Read(std::vector<uint8_t> bytes, size_t size)
    {
        bytes.resize(size + 1);
        CHUNK chunk{(char*)"Spotlight", (uint32_t)size, bytes.data()};
        return ObjectClasses[SpotlightClassIndex].ReadChunk(&chunk);
    }
    static HEADER* Read(const std::vector<uint8_t>& bytes) { return Read(bytes, bytes.size()); }
    void RegenAll()
    {
        for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) RegenViewport(vp);
    }
    // Segments whose midpoint lands well inside the back buffer, each
    // checked for a pixel of the value on or next to it; the number seen.
    static int SegmentsDrawn(VIEWPORT* vp, const SPOTLIGHTOBJ* s, int value, int* drawn)
    {
        int seen = 0;
        *drawn = 0;
        for (int i = 0; i < s->nsegments; ++i) {
            double mid[3], xy[2];
            for (int k = 0; k < 3; ++k) mid[k] = 0.5 * (s->segments[i][k] + s->segments[i][3 + k]);
            if (!ProjectPointToScreen(mid, xy, vp)) continue;
            int x = (int)std::floor(xy[0] + 0.5), y = (int)std::floor(xy[1] + 0.5);
            if (x < 2 || y < 2 || x >= vp->Width - 2 || y >= vp->Height - 2) continue;
            ++seen;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx)
                    found = vp->rows[y + dy][x + dx] == value;
            *drawn += found;
        }
        return seen;
    }
};

TEST_F(SpotlightClass, RegisteredThirdWithEverySlot)
{
    EXPECT_EQ(MeshClassIndex, 0);
    EXPECT_EQ(FindObjectClass("kv_object"), 1);
    EXPECT_EQ(SpotlightClassIndex, 2);
    EXPECT_EQ(FindObjectClass("spotlight"), 2);
    EXPECT_EQ(PointClassIndex, 3);
    const OBJCLASS& c = ObjectClasses[SpotlightClassIndex];
    ExpectEverySlot(c);
    const CYLINDERREC cone = Tilted();
    HEADER* h = NewSpotlightObject(&cone);
    ASSERT_NE(h, nullptr);
    SPOTLIGHTOBJ* s = SpotlightOf(h);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(h->layer, CurrentLayer);
    EXPECT_EQ(h->red + h->green + h->blue, 3 * 255);
    EXPECT_EQ(h->next, nullptr);
    EXPECT_EQ(s->hotspot, 0.5);
    EXPECT_EQ(s->nsegments, 34);
    EXPECT_EQ(c.CanDelete(h), 1);
    EXPECT_EQ(c.GetMesh(h, nullptr), 0);
    EXPECT_EQ(c.SetPointsOn(h) + c.SetPointsOff(h) + c.PointsAreOn(h), 0);
    double* pts = (double*)1;
    uint8_t* sel = (uint8_t*)1;
    int n = 7;
    EXPECT_EQ(c.GetPoints(h, &pts, &sel, &n), 0);
    EXPECT_TRUE(pts == nullptr && sel == nullptr && n == 0);
    CPLANE plane;
    EXPECT_EQ(c.GetPlane(h, &plane), 1);
    EXPECT_EQ(memcmp(&plane, &cone.circle.frame, sizeof plane), 0);
    // No display list yet: no screen rectangle, and a paint says so.
    double rect[4] = {-1, -1, -1, -1};
    EXPECT_EQ(c.GetScreenRect(h, FirstViewport, rect), 0);
    EXPECT_EQ(rect[0] + rect[1] + rect[2] + rect[3], 0);
    size_t from = ConsoleLines().size() - 1;
    EXPECT_EQ(c.DrawNormal(h, FirstViewport, nullptr), 1);
    EXPECT_EQ(Printed(ConsoleTextFrom(from)), "Couldn't find  dlist to paint a spotlight\n");
    FreeObject(h);
}

TEST_F(SpotlightClass, SegmentsAreTheBaseCircleAndFourLinesToTheApex)
{
    // Upright and tilted cones, and both with a negative height: the apex
    // keeps its place, the height becomes positive and the base is the same
    // circle.
    struct Case {
        CYLINDERREC cone;
        const char* what;
    } cases[] = {
        {Cone({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 3, 5), "upright"},
        {Tilted(), "tilted"},
        {Cone({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 3, -5), "upright, negative height"},
        {Tilted(-4), "tilted, negative height"},
    };
    for (const Case& c : cases) {
        HEADER* h = NewSpotlightObject(&c.cone);
        ASSERT_NE(h, nullptr);
        const SPOTLIGHTOBJ* s = SpotlightOf(h);
        double want_apex[3], apex[3], centre[3];
        Apex(c.cone, want_apex);
        Apex(s->cone, apex);
        ExpectNear3(apex, want_apex, kEps, c.what);
        EXPECT_EQ(s->cone.height, std::fabs(c.cone.height)) << c.what;
        memcpy(centre, c.cone.circle.frame.origin, sizeof centre);
        const double r = c.cone.circle.radius;
        for (int i = 0; i < 30; ++i) {
            // Base circle: each end on the circle, in the base plane, and
            // joined to the next segment.
            for (int e = 0; e < 2; ++e) {
                const double* p = s->segments[i] + 3 * e;
                double d[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
                EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), r, kEps);
                EXPECT_NEAR(DistanceToCplane(p, &c.cone.circle.frame), 0, kEps);
            }
            ExpectNear3(s->segments[i] + 3, s->segments[(i + 1) % 30], kEps, "closed");
        }
        const CPLANE& f = s->cone.circle.frame;
        const double quad[4][2] = {{r, 0}, {0, r}, {-r, 0}, {0, -r}};
        for (int q = 0; q < 4; ++q) {
            double want[3];
            for (int k = 0; k < 3; ++k)
                want[k] = centre[k] + quad[q][0] * f.xaxis[k] + quad[q][1] * f.yaxis[k];
            ExpectNear3(s->segments[30 + q], want, kEps, c.what);
            ExpectNear3(s->segments[30 + q] + 3, want_apex, kEps, c.what);
        }
        FreeObject(h);
    }
}

TEST_F(SpotlightClass, ReadLightDrawsPicksAndWindowSelectsInEveryViewport)
{
    HEADER* h = Read(Block(Tilted(), 0.75));
    ASSERT_NE(h, nullptr);
    SPOTLIGHTOBJ* s = SpotlightOf(h);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->hotspot, 0.75);
    HookupObject(h);
    RegenAll();
    int views = 0;
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
        int drawn = 0;
        int seen = SegmentsDrawn(vp, s, ObjectColorIndex(h), &drawn);
        if (seen == 0) continue;
        ++views;
        EXPECT_EQ(seen, 34) << vp->projection;
        EXPECT_EQ(drawn, seen) << vp->projection;
        DLIST* d = nullptr;
        for (DLIST* l = s->dlists; l; l = l->next)
            if (l->viewptr == vp) d = l;
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->numlines, 34);
    }
    EXPECT_GE(views, 3);

    // Picking through the selection code: a click on the line to the apex
    // in the Top view selects the light; one 30 pixels off misses it.
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    double mid[3], xy[2];
    for (int k = 0; k < 3; ++k) mid[k] = 0.5 * (s->segments[31][k] + s->segments[31][3 + k]);
    ASSERT_EQ(ProjectPointToPixel(mid, xy, top), 1);
    double rect[4];
    ASSERT_EQ(ClassOf(h)->GetScreenRect(h, top, rect), 1);
    EXPECT_LT(rect[0], rect[2]);
    // (A click on nothing would start a selection rectangle: the miss is
    // asked of the class, in back-buffer pixels.)
    const double miss[2] = {rect[2] + 20, 0.5 * (rect[1] + rect[3])};
    double d = -1;
    EXPECT_EQ(ClassOf(h)->PickDistance(h, top, miss, PickTolerance, &d), 0);
    double on[2] = {xy[0], xy[1]};
    FlipScreenY(top, on);
    EXPECT_EQ(ClassOf(h)->PickDistance(h, top, on, PickTolerance, &d), 1);
    EXPECT_LT(d, 1.5 * 1.5);  // squared pixels
    EXPECT_EQ(ClickSelect(top, xy, 0, 1), 0);
    RunUntilIdle();
    EXPECT_EQ(h->flags & kHeaderSelected, kHeaderSelected);
    // Selected, every viewport draws it in the selection colour.
    RegenAll();
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
        int drawn = 0;
        int seen = SegmentsDrawn(vp, s, SelectIndex, &drawn);
        EXPECT_EQ(drawn, seen);
    }
    ClassOf(h)->Unselect(h);

    // A window round its screen rectangle selects it; one that leaves a
    // corner out selects it only as a crossing.
    const double lo[2] = {rect[0] - 3, rect[1] - 3}, hi[2] = {rect[2] + 3, rect[3] + 3};
    const double part[2] = {0.5 * (rect[0] + rect[2]), rect[3] + 3};
    EXPECT_EQ(ClassOf(h)->selectrect(h, top, lo, hi), 1);
    EXPECT_EQ(ClassOf(h)->selectrect(h, top, part, lo), 1);
    const double far_lo[2] = {rect[2] + 10, rect[3] + 10}, far_hi[2] = {rect[2] + 40, rect[3] + 40};
    EXPECT_EQ(ClassOf(h)->selectrect(h, top, far_lo, far_hi), 0);
    // And through the rectangle gesture itself, in window pixels.
    POINT a{(int)rect[0] - 12, 0}, b{(int)rect[2] + 12, 0};
    double wa[2] = {rect[0] - 12, rect[3] + 12}, wb[2] = {rect[2] + 12, rect[1] - 12};
    FlipScreenY(top, wa);
    FlipScreenY(top, wb);
    a.y = (int)wa[1], b.y = (int)wb[1];
    ClientToScreen(top->hwnd, &a);
    ClientToScreen(top->hwnd, &b);
    SelectRectMode = 0;
    headless::MouseMove(a.x, a.y, 0);
    headless::MouseDown(headless::Left, a.x, a.y, 0);
    headless::MouseMove((a.x + b.x) / 2, (a.y + b.y) / 2, 0, headless::After(5));
    headless::MouseMove(b.x, b.y, 0, headless::After(10));
    headless::MouseUp(headless::Left, b.x, b.y, 0, headless::After(15));
    RunUntilIdle();
    headless::AdvanceTime(100);
    RunUntilIdle();
    EXPECT_EQ(h->flags & kHeaderSelected, kHeaderSelected);

    // On a hidden layer the lists are emptied and nothing is drawn.
    ClassOf(h)->Unselect(h);
    GetLayer(h->layer)->on = 0;
    RegenAll();
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
        int drawn = 0;
        SegmentsDrawn(vp, s, ObjectColorIndex(h), &drawn);
        EXPECT_LT(drawn, 4);  // a grid line may share the colour here and there
        for (DLIST* l = s->dlists; l; l = l->next) EXPECT_EQ(l->numlines, 0);
    }
    GetLayer(h->layer)->on = 1;
    FreeObject(h);
}

struct Similarity {
    double m[3][3];  // rotation times scale, possibly a reflection
    double t[3];
};

void MapSimilarity(const double* p, double* out, void* data)
{
    const Similarity* s = static_cast<const Similarity*>(data);
    double q[3];
    for (int i = 0; i < 3; ++i)
        q[i] = s->m[i][0] * p[0] + s->m[i][1] * p[1] + s->m[i][2] * p[2] + s->t[i];
    memcpy(out, q, sizeof q);
}

int Interrupted()
{
    return 1;
}

TEST_F(SpotlightClass, SlotsMoveRotateScaleAndMirrorButRefuseOtherMaps)
{
    const double c = std::cos(0.7), sn = std::sin(0.7);
    struct Case {
        Similarity map;
        int mirrored;
        double scale;
        const char* what;
    } cases[] = {
        {{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {3, -2, 7}}, 0, 1, "move"},
        {{{{c, -sn, 0}, {sn, c, 0}, {0, 0, 1}}, {0, 0, 0}}, 0, 1, "rotate about z"},
        {{{{2.5, 0, 0}, {0, 2.5, 0}, {0, 0, 2.5}}, {1, 1, 1}}, 0, 2.5, "scale"},
        {{{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {0, 0, 0}}, 1, 1, "mirror in z"},
        {{{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}}, 1, 1, "mirror in x"},
    };
    const CYLINDERREC cone = Tilted();
    for (Case& k : cases) {
        HEADER* h = NewSpotlightObject(&cone);
        ASSERT_NE(h, nullptr);
        OBJCLASS* cl = ClassOf(h);
        EXPECT_EQ(cl->CanTransform(h, MapSimilarity, &k.map, 1), 1);
        ASSERT_EQ(cl->Transform(h, MapSimilarity, &k.map, 1, k.mirrored), 1);
        const SPOTLIGHTOBJ* s = SpotlightOf(h);
        double apex[3], want_apex[3], centre[3];
        Apex(cone, want_apex);
        MapSimilarity(want_apex, want_apex, &k.map);
        MapSimilarity(cone.circle.frame.origin, centre, &k.map);
        Apex(s->cone, apex);
        ExpectNear3(apex, want_apex, 1e-9, k.what);
        ExpectNear3(s->cone.circle.frame.origin, centre, 1e-9, k.what);
        EXPECT_NEAR(s->cone.circle.radius, 2 * k.scale, 1e-9) << k.what;
        EXPECT_NEAR(s->cone.height, 4 * k.scale, 1e-9) << k.what;
        // The segments went through the map too: the lines to the apex end
        // there, and the cone rebuilt from the mapped record has the same
        // quadrant starts (in some order: a mirror swaps the axes).
        for (int q = 30; q < 34; ++q) ExpectNear3(s->segments[q] + 3, want_apex, 1e-9, k.what);
        double rebuilt[34][6];
        SpotlightSegments(&s->cone, rebuilt);
        for (int q = 30; q < 34; ++q) {
            double best = 1e300;
            for (int j = 30; j < 34; ++j) {
                double d = 0;
                for (int e = 0; e < 3; ++e) d += std::pow(rebuilt[j][e] - s->segments[q][e], 2);
                best = std::min(best, d);
            }
            EXPECT_LT(best, 1e-18) << k.what << " " << q;
        }
        FreeObject(h);
    }

    // Affine maps (2) and free-form deformations (0) are refused and leave
    // the light as it was; their previews draw nothing.
    HEADER* h = NewSpotlightObject(&cone);
    ASSERT_NE(h, nullptr);
    OBJCLASS* cl = ClassOf(h);
    Similarity stretch = {{{3, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
    std::vector<double> before((double*)SpotlightOf(h)->segments,
                               (double*)SpotlightOf(h)->segments + 34 * 6);
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    for (int kind : {0, 2}) {
        EXPECT_EQ(cl->CanTransform(h, MapSimilarity, &stretch, kind), 0);
        EXPECT_EQ(cl->Transform(h, MapSimilarity, &stretch, kind, 0), 0);
        top->dirtyrect = RECT{0, 0, 0, 0};
        EXPECT_EQ(cl->DrawTransformed(h, top, nullptr, MapSimilarity, &stretch, kind, 0), 1);
        EXPECT_EQ(top->dirtyrect.right, 0) << kind;
        EXPECT_EQ(top->dirtyrect.bottom, 0) << kind;
    }
    EXPECT_EQ(memcmp(before.data(), SpotlightOf(h)->segments, before.size() * sizeof(double)), 0);
    EXPECT_EQ(SpotlightOf(h)->cone.circle.radius, 2);
    // A similarity preview draws the mapped cone on the window; an
    // interrupted one stops at once.
    Similarity moved = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0.5, 0, 0}};
    top->dirtyrect = RECT{0, 0, 0, 0};
    EXPECT_EQ(cl->DrawTransformed(h, top, nullptr, MapSimilarity, &moved, 1, 0), 1);
    EXPECT_GT(top->dirtyrect.right, 0);
    top->dirtyrect = RECT{0, 0, 0, 0};
    EXPECT_EQ(cl->DrawTransformed(h, top, Interrupted, MapSimilarity, &moved, 1, 0), 0);
    EXPECT_EQ(top->dirtyrect.right, 0);
    FreeObject(h);
}

TEST_F(SpotlightClass, CopiesAndBoxes)
{
    const double c[3] = {0, 0, 1}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    const CYLINDERREC cone = Cone(c, x, y, 2, 3);
    HEADER* h = NewSpotlightObject(&cone);
    ASSERT_NE(h, nullptr);
    OBJCLASS* cl = ClassOf(h);
    h->layer = 0;
    h->red = 10, h->green = 20, h->blue = 30, h->shine = 40;
    SpotlightOf(h)->hotspot = 0.125;
    cl->Select(h);
    HEADER* copy = cl->MakeCopy(h);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->flags, kHeaderSelected);
    EXPECT_EQ(copy->red + copy->green + copy->blue + copy->shine, 100);
    EXPECT_EQ(SpotlightOf(copy)->hotspot, 0.125);
    EXPECT_EQ(memcmp(&SpotlightOf(copy)->cone, &cone, sizeof cone), 0);
    EXPECT_EQ(memcmp(SpotlightOf(copy)->segments, SpotlightOf(h)->segments, 34 * 6 * 8), 0);
    cl->Unselect(copy);
    EXPECT_EQ(copy->flags, 0u);
    // The box of the square around the base, raised by the height.
    BBOX box{};
    EXPECT_EQ(cl->GetBox(h, &box), 1);
    EXPECT_EQ(box.valid, 1);
    const double lo[3] = {-2, -2, 1}, hi[3] = {2, 2, 4};
    ExpectNear3(box.min, lo, kEps, "min");
    ExpectNear3(box.max, hi, kEps, "max");
    FreeObject(copy);
    FreeObject(h);
}

TEST_F(SpotlightClass, ChunkRoundTripsAndBadBlocksAreRefused)
{
    const CYLINDERREC cone = Tilted();
    HEADER* h = NewSpotlightObject(&cone);
    ASSERT_NE(h, nullptr);
    SpotlightOf(h)->hotspot = 0.3;
    void* block = nullptr;
    long size = 0;
    ASSERT_EQ(ClassOf(h)->makechunk(h, &block, &size), 1);
    ASSERT_EQ(size, 96);
    std::vector<uint8_t> bytes((uint8_t*)block, (uint8_t*)block + size);
    free(block);
    EXPECT_EQ(bytes, Block(cone, 0.3));
    HEADER* back = Read(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(memcmp(&SpotlightOf(back)->cone, &cone, sizeof cone), 0);
    EXPECT_EQ(SpotlightOf(back)->hotspot, 0.3);
    EXPECT_EQ(back->class_index, SpotlightClassIndex);
    FreeObject(back);
    // A negative height in the file reads as the same cone turned round.
    back = Read(Block(Tilted(-4), 0.5));
    ASSERT_NE(back, nullptr);
    double apex[3], want[3];
    Apex(SpotlightOf(back)->cone, apex);
    Apex(Tilted(-4), want);
    ExpectNear3(apex, want, kEps, "negative height");
    FreeObject(back);

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Bad {
        std::vector<uint8_t> bytes;
        size_t size;
        const char* what;
    };
    std::vector<Bad> bad = {
        {bytes, 95, "95 bytes"},
        {bytes, 97, "97 bytes"},
        {bytes, 0, "empty"},
        {Block(Cone(cone.circle.frame.origin, {1, 0, 0}, {-2, 0, 0}, 1, 1), 0.5), 96,
         "parallel axes"},
        {Block(Cone(cone.circle.frame.origin, {0, 0, 0}, {0, 1, 0}, 1, 1), 0.5), 96, "zero x axis"},
        {Block(Cone({1e308, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1e308, 1), 0.5), 96,
         "quadrant point overflows"},
    };
    // Every number in turn as NaN, and the radius and the hotspot infinite.
    for (int i = 0; i < 12; ++i) {
        double v[12] = {1, -1, 0.5, 1, 0, 0, 0, 1, 0, 2, 4, 0.5};
        v[i] = nan;
        bad.push_back({Block(v), 96, "NaN"});
    }
    for (int i : {9, 11}) {
        double v[12] = {1, -1, 0.5, 1, 0, 0, 0, 1, 0, 2, 4, 0.5};
        v[i] = -inf;
        bad.push_back({Block(v), 96, "infinite"});
    }
    for (const Bad& b : bad) {
        size_t from = ConsoleLines().size() - 1;
        EXPECT_EQ(Read(b.bytes, b.size), nullptr) << b.what;
        // Only the message: nothing else is printed on the way.
        EXPECT_EQ(Printed(ConsoleTextFrom(from)), "Bogus Spotlight Chunk\n") << b.what;
    }
    FreeObject(h);
}

}  // namespace

}  // namespace spotlight_test
