// The point class inside the running program: the Point command from a
// typed point and from a click, its marker in the back buffers, undo and
// redo, and the class's slots (screen rectangle, picking, rectangles and
// regions, copies, transforms, the scene chunk, annotations).
#include "app/app_harness.h"
#include "document/class_slots_check.h"
#include "core/console.h"
#include "core/settings.h"
#include "core/undo.h"
#include "document/attribute.h"
#include "document/layer.h"
#include "document/point.h"
#include "platform/test.h"
#include "view/draw.h"
#include "view/projection.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace point_test {

namespace {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

// Fixture for tests that need the program running. Its helpers convert between world points and
// back-buffer pixels, where rows count upward from the bottom of the view.
class PointClass : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // A fatal failure in the base set-up returns only from that function, so it has to be
        // tested here before the program is driven any further.
        if (HasFatalFailure()) return;
        RunUntilIdle();
        // Both settings are cleared so that a picked point stays where the mouse put it; the click
        // test allows barely half a pixel of error.
        GridSnap = 0;
        Ortho = 0;
    }
    // The back-buffer pixel a marker at p is centred on; false off screen.
    static bool MarkerPixel(VIEWPORT* vp, const double* p, int* x, int* y)
    {
        // Adding 0.5 before floor rounds to the nearest pixel, for negative values too: 12.6
        // becomes 13 and -0.6 becomes -1.
        double xy[2];
        if (!ProjectPointToScreen(p, xy, vp)) return false;
        *x = (int)std::floor(xy[0] + 0.5);
        *y = (int)std::floor(xy[1] + 0.5);
        // The margin of 3 lets callers read up to three pixels to each side of the centre without
        // leaving the row array.
        return *x >= 3 && *y >= 3 && *x < vp->Width - 3 && *y < vp->Height - 3;
    }
    // A world point on the Top view's plane at back-buffer pixel (x, y).
    static void WorldAt(VIEWPORT* vp, double x, double y, double* out)
    {
        // The flip works in place and has to come first, because the ray to the construction plane
        // is found from window pixels. A failed ASSERT returns from this helper alone and may
        // leave out unset.
        double xy[2] = {x, y};
        FlipScreenY(vp, xy);  // to window pixels
        ASSERT_EQ(ScreenPointToCplane(out, xy, vp), 0);
    }
    static HEADER* Made(const double* p)
    {
        // ASSERT needs a void function, so a null result is only recorded here and still reaches
        // the caller. The object is not linked into the document; its test frees it or hooks it
        // up.
        HEADER* h = NewPointObject(p);
        EXPECT_NE(h, nullptr);
        return h;
    }
};

TEST_F(PointClass, RegisteredByNameWithEverySlot)
{
    ASSERT_GE(PointClassIndex, 0);
    EXPECT_EQ(FindObjectClass("point"), PointClassIndex);
    const OBJCLASS& c = ObjectClasses[PointClassIndex];
    ExpectEverySlot(c);
    const double p[3] = {1, 2, 3};
    HEADER* h = Made(p);
    EXPECT_EQ(h->layer, CurrentLayer);
    EXPECT_EQ(h->red + h->green + h->blue, 3 * 255);
    EXPECT_EQ(h->next, nullptr);
    EXPECT_EQ(c.SetPointsOn(h), 0);
    EXPECT_EQ(c.PointsAreOn(h), 0);
    // The outputs start with junk that is never dereferenced. A GetPoints that returned 0 without
    // writing them would leave 1, 1 and 7 behind and fail the checks below.
    double* pts = (double*)1;
    uint8_t* sel = (uint8_t*)1;
    int n = 7;
    EXPECT_EQ(c.GetPoints(h, &pts, &sel, &n), 0);
    EXPECT_EQ(pts, nullptr);
    EXPECT_EQ(sel, nullptr);
    EXPECT_EQ(n, 0);
    FreeObject(h);
}

TEST_F(PointClass, TypedPointIsMarkedInEveryViewportUndoneAndRedone)
{
    std::string text = Typed({"Point", "1,2,3"});
    EXPECT_NE(text.find("Command: Point\nChoose a point: 1,2,3\nCommand: "), std::string::npos)
        << text;
    HEADER* h = FirstHeader;
    ASSERT_NE(h, nullptr);
    ASSERT_NE(PointLocation(h), nullptr);
    EXPECT_EQ(PointLocation(h)[0], 1);
    EXPECT_EQ(PointLocation(h)[1], 2);
    EXPECT_EQ(PointLocation(h)[2], 3);
    const double p[3] = {1, 2, 3};
    // Counts the viewports actually examined. Without it, a point that projected off screen
    // everywhere would skip every check and still pass.
    int shown = 0;
    auto expect_marker = [&](bool present) {
        for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
            int x, y;
            if (!MarkerPixel(vp, p, &x, &y)) continue;
            ++shown;
            if (present) {
                // RasterMarker: the inner 3 x 3 in 255, the border in the value.
                EXPECT_EQ(vp->rows[y][x], 255);
                // The two opposite corners, two pixels out on each axis, fix both the 5 x 5 extent
                // of the marker and its centring on the projected point.
                EXPECT_EQ(vp->rows[y - 2][x - 2], ObjectColorIndex(h));
                EXPECT_EQ(vp->rows[y + 2][x + 2], ObjectColorIndex(h));
            } else {
                // The colour of h is read even while the point is undone, so the undo record has
                // to keep the header alive. Redo is then expected to link the same header back,
                // not a copy.
                EXPECT_NE(vp->rows[y - 2][x - 2], ObjectColorIndex(h));
            }
        }
    };
    expect_marker(true);
    EXPECT_EQ(shown, 3);
    Typed({"Undo"});
    EXPECT_EQ(FirstHeader, nullptr);
    shown = 0;
    expect_marker(false);
    EXPECT_EQ(shown, 3);
    Typed({"Redo"});
    ASSERT_EQ(FirstHeader, h);
    h = FirstHeader;
    expect_marker(true);
}

TEST_F(PointClass, AClickInTheTopViewPlacesAPointOnTheTopPlane)
{
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    // Mouse input is given in screen coordinates, so the client origin of the viewport is added to
    // each position.
    POINT org{0, 0};
    ClientToScreen(top->hwnd, &org);
    // The offsets from the centre differ in size and sign, so swapped axes or a wrongly flipped y
    // would land the point elsewhere.
    const int cx = top->Width / 2 + 37, cy = top->Height / 2 - 21;
    // The command is typed first so that the click answers its request for a point. Nothing is
    // checked until RunUntilIdle has let the program work through the input.
    headless::Type("Point\r");
    headless::MouseMove(org.x + cx, org.y + cy, 0, headless::After(40));
    headless::Click(org.x + cx, org.y + cy, headless::Left, 0, headless::After(60));
    RunUntilIdle();
    HEADER* h = FirstHeader;
    ASSERT_NE(h, nullptr);
    const double* p = PointLocation(h);
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p[2], 0, 1e-9);
    double xy[2];
    ASSERT_EQ(ProjectPointToPixel(p, xy, top), 1);
    // A click names a whole pixel, so projecting the point back may differ by up to half a pixel;
    // the extra 0.01 absorbs rounding.
    EXPECT_NEAR(xy[0], cx, 0.51);
    EXPECT_NEAR(xy[1], cy, 0.51);
    EXPECT_EQ(apptest::CurrentLine(), "Command: ");
    Typed({"Undo"});
    EXPECT_EQ(FirstHeader, nullptr);
}

TEST_F(PointClass, CancelledRequestMakesNothing)
{
    // The exclamation mark answers the request by cancelling it, which must leave no object and
    // bring back the plain command prompt.
    Typed({"Point", "!"});
    EXPECT_EQ(FirstHeader, nullptr);
    EXPECT_EQ(apptest::CurrentLine(), "Command: ");
}

TEST_F(PointClass, ScreenRectangleIsClampedOrEmpty)
{
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    const double W = top->Width, H = top->Height;
    // want holds the minimum x and y, then the maximum x and y. The box reaches 4 pixels each way
    // and is clamped to the view: x = 2 gives -2 to 6, kept as 0 to 6. At W + 3 it starts at W - 1
    // and survives as one column; at W + 5 it starts past the view and becomes all zeros.
    struct Case {
        double x, y;
        double want[4];
        const char* what;
    } cases[] = {
        {100, 80, {96, 76, 104, 84}, "inside"},
        {2, 80, {0, 76, 6, 84}, "2 pixels inside the left edge"},
        {W + 5, 80, {0, 0, 0, 0}, "just off the right edge"},
        {W + 3, 80, {W - 1, 76, W - 1, 84}, "its box still reaches the last column"},
        {100, -5, {0, 0, 0, 0}, "below the first row"},
        {100, H - 2, {96, H - 6, 104, H - 1}, "at the top"},
    };
    for (const Case& c : cases) {
        double p[3];
        WorldAt(top, c.x, c.y, p);
        HEADER* h = Made(p);
        // The filler -9 shows that all four values are written even when the rectangle is empty.
        // The return value is 1 in that case too, so a caller has to tell emptiness from the
        // zeros.
        double r[4] = {-9, -9, -9, -9};
        EXPECT_EQ(ClassOf(h)->GetScreenRect(h, top, r), 1);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(r[k], c.want[k], 1e-6) << c.what << " " << k;
        FreeObject(h);
    }
    // Behind a perspective camera: no projection, no rectangle.
    VIEWPORT* persp = View("Perspective");
    ASSERT_NE(persp, nullptr);
    double behind[3];
    // Mirrors the target through the camera, giving a point on the view axis as far behind the
    // camera as the target is in front.
    for (int k = 0; k < 3; ++k)
        behind[k] = persp->camera[k] + (persp->camera[k] - persp->target[k]);
    HEADER* h = Made(behind);
    double r[4] = {-9, -9, -9, -9};
    EXPECT_EQ(ClassOf(h)->GetScreenRect(h, persp, r), 1);
    for (double v : r) EXPECT_EQ(v, 0);
    FreeObject(h);
}

TEST_F(PointClass, PickRectangleAndRegionTests)
{
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    double p[3];
    WorldAt(top, 200, 150, p);
    HEADER* h = Made(p);
    OBJCLASS* c = ClassOf(h);
    // d2 is a squared distance in pixels. With a pick radius of 5.5 the limit is 30.25: the click
    // at (207, 150) is 5 and 2 from the corner (202, 152), so 29 hits, while (208, 150) gives 36 +
    // 4 = 40 and misses.
    struct Pick {
        double x, y;
        int hit;
        double d2;
    } picks[] = {
        {200, 150, 1, 0},  // on the point
        {202, 148, 1, 0},  // inside its box
        // Outside the box the distance is measured to the corner toward
        // the click, (202, 152) for these.
        {206, 150, 1, 20},
        {205, 155, 1, 18},
        {207, 150, 1, 29},
        {208, 150, 0, 0},
    };
    for (const Pick& k : picks) {
        const double click[2] = {k.x, k.y};
        double d = -1;
        EXPECT_EQ(c->PickDistance(h, top, click, 5.5, &d), k.hit) << k.x << "," << k.y;
        if (k.hit) {
            EXPECT_NEAR(d, k.d2, 1e-6) << k.x << "," << k.y;
        }
    }
    // The point is at (200, 150). The second rectangle has it exactly on a corner, which counts as
    // inside, and the third gives its y bounds in reverse order and must still hit. The last two
    // miss by one pixel on one axis.
    struct Rect {
        double x0, y0, x1, y1;
        int in;
    } rects[] = {
        {190, 140, 210, 160, 1}, {200, 150, 210, 160, 1}, {190, 160, 210, 140, 1},
        {201, 140, 210, 160, 0}, {190, 151, 210, 160, 0},
    };
    for (const Rect& r : rects) {
        const double mn[2] = {r.x0, r.y0}, mx[2] = {r.x1, r.y1};
        EXPECT_EQ(c->selectrect(h, top, mn, mx), r.in) << r.x0 << "," << r.y0;
    }
    // A concave lasso: the point lies in its bounding box but in the notch,
    // then inside an arm.
    const POINT notch[] = {{180, 130}, {220, 130}, {220, 170}, {201, 170},
                           {201, 140}, {199, 140}, {199, 170}, {180, 170}};
    HRGN rgn = CreatePolygonRgn(notch, (int)std::size(notch), ALTERNATE);
    ASSERT_NE(rgn, nullptr);
    const double mn[2] = {180, 130}, mx[2] = {220, 170};
    // The last argument asks for the object to be selected on a hit. Here the point falls in the
    // slot from x = 199 to 201, so the flag has to stay clear despite the request.
    EXPECT_EQ(c->selectrgn(h, top, rgn, mn, mx, 1), 0);
    EXPECT_EQ(h->flags & kHeaderSelected, 0u);
    DeleteObject(rgn);
    const POINT box[] = {{180, 130}, {220, 130}, {220, 170}, {180, 170}};
    rgn = CreatePolygonRgn(box, 4, ALTERNATE);
    // The region contains the point, but this maximum x of 199 stops just short of 200. Both the
    // bounds and the region must accept a point.
    const double small_max[2] = {199, 170};
    EXPECT_EQ(c->selectrgn(h, top, rgn, mn, small_max, 1), 0) << "outside the given bounds";
    // With 0 as the last argument a hit is only reported; the same call with 1 below also sets the
    // selected flag.
    EXPECT_EQ(c->selectrgn(h, top, rgn, mn, mx, 0), 1);
    EXPECT_EQ(h->flags & kHeaderSelected, 0u);
    EXPECT_EQ(c->selectrgn(h, top, rgn, mn, mx, 1), 1);
    EXPECT_EQ(h->flags & kHeaderSelected, kHeaderSelected);
    DeleteObject(rgn);
    FreeObject(h);
}

// Transform callback: data points to three doubles that are added to the coordinates.
void Shift(const double* in, double* out, void* data)
{
    const double* d = static_cast<const double*>(data);
    for (int k = 0; k < 3; ++k) out[k] = in[k] + d[k];
}

TEST_F(PointClass, CopiesTransformsBoxesAndChunks)
{
    // 1e-300 is far below the range of a float, so any detour through single precision would turn
    // it into 0 and fail the byte comparisons.
    const double p[3] = {1.5, -2.25, 1e-300};
    HEADER* h = Made(p);
    OBJCLASS* c = ClassOf(h);
    h->layer = 0;
    h->red = 10, h->green = 20, h->blue = 30, h->shine = 40;
    // Selected before copying, to show that the copy carries the flag over and that clearing it on
    // the copy leaves no other flag set.
    c->Select(h);
    HEADER* copy = c->MakeCopy(h);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, h);
    EXPECT_EQ(memcmp(PointLocation(copy), p, sizeof p), 0);
    EXPECT_EQ(copy->red + copy->green + copy->blue + copy->shine, 100);
    EXPECT_EQ(copy->flags, kHeaderSelected);
    c->Unselect(copy);
    EXPECT_EQ(copy->flags, 0u);

    // These sums are exact in binary, 1.5 + 1 = 2.5 and -2.25 + 1 = -1.25, so the results can be
    // compared without a tolerance.
    double delta[3] = {1, 1, 1};
    EXPECT_EQ(c->CanTransform(copy, Shift, delta, 0), 1);
    EXPECT_EQ(c->Transform(copy, Shift, delta, 0, 0), 1);
    EXPECT_EQ(PointLocation(copy)[0], 2.5);
    BBOX box{};
    EXPECT_EQ(c->GetBox(copy, &box), 1);
    EXPECT_EQ(box.valid, 1);
    EXPECT_EQ(box.min[1], -1.25);
    EXPECT_EQ(box.max[1], -1.25);

    // makechunk allocates the block and the caller releases it with free. The 24 bytes are the
    // three coordinates at 8 bytes each, with no header of their own.
    void* block = nullptr;
    long size = 0;
    ASSERT_EQ(c->makechunk(h, &block, &size), 1);
    ASSERT_EQ(size, 24);
    // Little-endian doubles: 1.5 is 0x3FF8000000000000.
    EXPECT_EQ(static_cast<uint8_t*>(block)[7], 0x3F);
    EXPECT_EQ(static_cast<uint8_t*>(block)[6], 0xF8);
    // The chunk only borrows the block: the same bytes are read again below and freed at the end,
    // so ReadChunk must neither keep nor free them.
    CHUNK chunk{(char*)"Point", 24, block};
    HEADER* back = c->ReadChunk(&chunk);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(memcmp(PointLocation(back), p, sizeof p), 0);
    EXPECT_EQ(back->class_index, PointClassIndex);
    // Starts at the last existing line rather than after it, since the message may be appended to
    // the line that is still open. It is taken again before each later read so that an earlier
    // message cannot satisfy the search.
    size_t from = ConsoleLines().size() - 1;
    chunk.chunksize = 23;
    EXPECT_EQ(c->ReadChunk(&chunk), nullptr);
    EXPECT_NE(ConsoleTextFrom(from).find("Bogus Point Chunk!"), std::string::npos);
    // A coordinate that is not finite is as bogus as a wrong size.
    chunk.chunksize = 24;
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL})
        for (int k = 0; k < 3; ++k) {
            // A fresh copy for each round keeps the other two coordinates valid, so each rejection
            // is due to the one bad value at byte 8 * k.
            std::vector<uint8_t> bytes(static_cast<uint8_t*>(block),
                                       static_cast<uint8_t*>(block) + 24);
            memcpy(bytes.data() + 8 * k, &bad, 8);
            chunk.data = bytes.data();
            from = ConsoleLines().size() - 1;
            EXPECT_EQ(c->ReadChunk(&chunk), nullptr) << k << " " << bad;
            EXPECT_NE(ConsoleTextFrom(from).find("Bogus Point Chunk!"), std::string::npos);
        }
    free(block);
    FreeObject(back);
    FreeObject(copy);
    FreeObject(h);
}

TEST_F(PointClass, HiddenLayerAndAnnotationsChangeTheDrawing)
{
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    double p[3];
    WorldAt(top, 200, 150, p);
    HEADER* h = Made(p);
    // A new object stands alone; it has to be linked into the document before RegenViewport can
    // draw it.
    HookupObject(h);
    int x, y;
    ASSERT_TRUE(MarkerPixel(top, p, &x, &y));
    RegenViewport(top);
    int value = ObjectColorIndex(h);
    EXPECT_EQ(top->rows[y - 2][x - 2], value);
    EXPECT_EQ(top->rows[y][x], 255);

    // On a hidden layer: nothing at all.
    GetLayer(h->layer)->on = 0;
    RegenViewport(top);
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) EXPECT_NE(top->rows[y + dy][x + dx], value);
    GetLayer(h->layer)->on = 1;

    // Both annotations: a black dot with the text over the point, an arrow
    // along +x, and no marker.
    ASSERT_EQ(SetTextAttribute(h, kAnnotateDot, "A"), 1);
    ATTRIBUTE* arrow = AddAttribute(h, kAnnotateArrow);
    ASSERT_NE(arrow, nullptr);
    // invscale is the world size of one pixel in this view, so the arrow is 40 pixels long at any
    // zoom.
    double v[3] = {40 * top->invscale, 0, 0};
    arrow->value = malloc(sizeof v);
    memcpy(arrow->value, v, sizeof v);
    arrow->size = (int32_t)sizeof v;
    RegenViewport(top);
    // The back buffer holds palette indexes. The colour table follows the 40-byte
    // BITMAPINFOHEADER, and comparing its entries finds black whichever index stands for it.
    const RGBQUAD* table = (const RGBQUAD*)((const uint8_t*)top->bitmapinfo + 40);
    auto black = [&](int px, int py) {
        const RGBQUAD& q = table[top->rows[py][px]];
        return q.rgbRed == 0 && q.rgbGreen == 0 && q.rgbBlue == 0;
    };
    // Drawn on the memory DC in window rows: allow a row either way.
    auto black_near = [&](int px, int py) {
        return black(px, py - 1) || black(px, py) || black(px, py + 1);
    };
    // A black disc around the point with the white text inside, and no
    // marker pixel.
    EXPECT_TRUE(black(x - 7, y));
    EXPECT_TRUE(black(x + 7, y));
    EXPECT_TRUE(black(x, y + 7));
    EXPECT_TRUE(black(x, y - 7));
    // Counts the pixels of the central 7 x 7 square that are not black. More than 3 shows that the
    // text was drawn over the disc, without depending on the exact shape of the letter.
    int text_pixels = 0;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            text_pixels += !black(x + dx, y + dy);
            EXPECT_NE(top->rows[y + dy][x + dx], value);
        }
    EXPECT_GT(text_pixels, 3);
    // The arrow's shaft runs right of the dot to the tip 40 pixels away,
    // the head filled; nothing black above or below it.
    EXPECT_TRUE(black_near(x + 20, y));
    EXPECT_TRUE(black_near(x + 38, y));
    EXPECT_TRUE(black_near(x + 33, y + 1) && black_near(x + 33, y - 1));
    EXPECT_FALSE(black_near(x + 20, y + 6));
    EXPECT_FALSE(black_near(x + 45, y));
    // Without the dot the arrow still replaces the marker.
    RemoveAttribute(h, FindAttribute(h, kAnnotateDot));
    RegenViewport(top);
    EXPECT_NE(top->rows[y][x], 255);
    EXPECT_NE(top->rows[y - 2][x - 2], value);
    EXPECT_TRUE(black_near(x + 5, y));
    FreeObject(h);  // unlinks it
}

// Points that are not finite or lie far off: nothing of them becomes an
// integer pixel before it is clipped.  Off screen nothing is drawn; an
// arrow from far away to a tip in view is drawn clipped.
TEST_F(PointClass, FarAndNonFinitePointsAreClippedBeforeTheyArePixels)
{
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    const double nan = std::nan(""), inf = HUGE_VAL;
    // Copies the visible bytes of each row into one vector, so that two drawings of the view can
    // be compared as a whole.
    auto pixels = [top] {
        std::vector<uint8_t> all;
        for (int y = 0; y < top->Height; ++y)
            all.insert(all.end(), top->rows[y], top->rows[y] + top->Width);
        return all;
    };
    RegenViewport(top);
    const std::vector<uint8_t> blank = pixels();
    auto arrow_of = [](HEADER* h, const double* v) {
        ATTRIBUTE* a = AddAttribute(h, kAnnotateArrow);
        ASSERT_NE(a, nullptr);
        a->value = malloc(3 * sizeof(double));
        memcpy(a->value, v, 3 * sizeof(double));
        a->size = (int32_t)(3 * sizeof(double));
    };
    // Besides NaN and infinities, the values pass the integer limits in turn: 3e9 exceeds a 32-bit
    // int, 1e19 exceeds a 64-bit one, and 1e300 is beyond both.
    const double far[][3] = {{nan, 0, nan},      {inf, 0, -inf}, {1e300, 0, 0},
                             {-1e300, 1e300, 0}, {3e9, 0, 0},    {0, -1e19, 0}};
    const double toward[3] = {-1e300, 0, 0}, bad[3] = {nan, 1, 1};
    for (const auto& p : far)
        for (int mode = 0; mode < 4; ++mode) {
            SCOPED_TRACE(std::to_string(p[0]) + "," + std::to_string(p[1]) + " mode " +
                         std::to_string(mode));
            HEADER* h = Made(p);
            if (mode & 1) SetTextAttribute(h, kAnnotateDot, "far");
            if (mode & 2) arrow_of(h, mode == 2 ? toward : bad);
            HookupObject(h);
            for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
                RegenViewport(vp);
                // These calls feed the same coordinates to the other slots that turn points into
                // pixels. Their results are not compared; the calls just have to cope with the
                // values.
                ClassOf(h)->DrawTransformed(h, vp, nullptr, nullptr, nullptr, 0, 0);
                double rect[4], d = 0;
                ClassOf(h)->GetScreenRect(h, vp, rect);
                const double click[2] = {100, 100};
                ClassOf(h)->PickDistance(h, vp, click, 5, &d);
            }
            // Mode 2 is left out because its arrow may properly show: from (1e300, 0, 0) the
            // vector leads exactly back to the origin.
            if (mode != 2) {
                EXPECT_TRUE(pixels() == blank);
            }
            FreeObject(h);
        }

    // An arrow from 1e12 units off to the left, its tip in view: the shaft
    // is drawn from the left edge to the tip.
    const int tx = top->Width * 2 / 3, ty = top->Height / 2;
    double tip[3];
    WorldAt(top, tx, ty, tip);
    // Near 1e12 neighbouring doubles are about 0.00012 apart, so adding the vector back restores
    // the tip closely enough for a pixel test.
    const double from[3] = {tip[0] - 1e12, tip[1], tip[2]}, v[3] = {1e12, 0, 0};
    HEADER* h = Made(from);
    arrow_of(h, v);
    HookupObject(h);
    RegenViewport(top);
    const RGBQUAD* table = (const RGBQUAD*)((const uint8_t*)top->bitmapinfo + 40);
    auto black_near = [&](int px, int py) {
        for (int dy = -1; dy <= 1; ++dy) {
            const RGBQUAD& q = table[top->rows[py + dy][px]];
            if (q.rgbRed == 0 && q.rgbGreen == 0 && q.rgbBlue == 0) return true;
        }
        return false;
    };
    // Samples near the left edge, half way along and just before the tip show that clipping kept
    // the whole visible shaft at its proper height. The check 8 pixels past the tip shows that the
    // clipped arrow still ends there.
    for (int x : {2, tx / 2, tx - 15}) EXPECT_TRUE(black_near(x, ty)) << x;
    EXPECT_FALSE(black_near(tx + 8, ty));
    FreeObject(h);
}

}  // namespace

}  // namespace point_test
