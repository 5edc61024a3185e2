// Stretching and palette conversions: every conversion against a second,
// pixel-at-a-time reading of its rule on random images, the worked examples,
// and the bounds behaviour (messages, beeps, pixels left as they were).
#include "render/dither.h"
#include "render/palette.h"
#include "app/app_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

namespace dither_test {

namespace {

// Owns a bitmap and its row table for one test and frees both. The member order matters: dib is
// initialised first because DIBRowTable needs it. Copying an Image would free both blocks twice,
// so pass it by reference.
struct Image {
    DIB* dib = nullptr;
    uint8_t** rows = nullptr;
    Image(int w, int h, int bits) : dib(CreateDIB(w, h, bits)), rows(DIBRowTable(dib)) {}
    ~Image()
    {
        free(rows);
        free(dib);
    }
    // One byte per column, so x is a pixel only in an 8-bit image; the 24-bit ones go through
    // GetDIBPixel and SetDIBPixel. y counts stored rows.
    uint8_t& At(int x, int y) { return rows[y][x]; }
};

// The seed fixes the picture, so a failure repeats. With greys_too about a quarter of the pixels
// become grey, and then about one in eight is overwritten with a dark colour, so the special cases
// of RefPixel come up often enough to be tested.
void RandomFill(Image& im, unsigned seed, bool greys_too)
{
    std::mt19937 rng(seed);
    for (int y = 0; y < DIBHeight(im.dib); ++y)
        for (int x = 0; x < DIBWidth(im.dib); ++x) {
            int r = rng() & 255, g = rng() & 255, b = rng() & 255;
            if (greys_too && rng() % 4 == 0) g = b = r;
            if (greys_too && rng() % 8 == 0) {  // the dark system colours and their neighbours
                // The last entry is one step of blue away from the first. It must miss the exact
                // match and fall through to the colour cube.
                static const int dark[7][3] = {{128, 0, 0},   {0, 128, 0},   {128, 128, 0}, {0, 0, 128},
                                               {128, 0, 128}, {0, 128, 128}, {128, 0, 1}};
                int k = rng() % 7;
                r = dark[k][0], g = dark[k][1], b = dark[k][2];
            }
            SetDIBPixel(im.dib, x, y, r, g, b);
        }
}

// Threshold dithering written out as "which fraction of the step does the
// value pass": levels are the floor of v / step, and the pixel rises when the
// matrix entry lies below the scaled remainder.
int RefSix(int v, int m)
{
    // Six levels, 51 apart. For v = 25 the level is 0 and the remainder 25 scales to 125, so m =
    // 124 gives 1 and m = 125 gives 0. The top level returns early because there is nothing above
    // it to rise to.
    int level = (int)std::floor(v / 51.0);
    if (level >= 5) return 5;
    int rem = v - 51 * level;
    return m < rem * 5 ? level + 1 : level;  // 255 div 51 = 5
}

int RefFive(int v, int m)
{
    // Five levels are 63.75 apart, so the comparison is multiplied by 4 to stay in integers. For v
    // = 200, 765 <= 800 but 1020 > 800, which gives level 3.
    int level = 0;
    while (level < 4 && (level + 1) * 255 <= 4 * v) ++level;
    if (level >= 4) return 4;
    // The base is truncated: level 3 starts at 765 / 4 = 191, so v = 200 leaves 9, scaled to 45,
    // and rises to level 4 where the matrix entry is below 45.
    int base = level * 255 / 4;
    return m < (v - base) * 5 ? level + 1 : level;
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3. A plain floor(v + 0.5) would turn
// -2.5 into -2.
int RoundAway(double v)
{
    return v < 0 ? -(int)std::floor(-v + 0.5) : (int)std::floor(v + 0.5);
}

// The expected palette index for one pixel. kind is the position in kConversions, so the two
// orders must stay the same. Note that the row comes before the column, the reverse of Image::At.
int RefPixel(int kind, int r, int g, int b, int row, int col)
{
    const int R = ReservedColors;
    // The matrix repeats every 8 pixels from the bitmap's own origin, so the result depends on
    // where the pixel lies and not on where a rectangle starts.
    int m = DitherMatrix[row % 8][col % 8];
    switch (kind) {
    case 0: return R + RoundAway((r + g + b) / 3.0 * 63.0 / 255.0);
    // A 6 x 6 x 6 cube with red most significant. The largest offset is 36 * 5 + 6 * 5 + 5 = 215,
    // the index that white gets in WorkedExamples.
    case 1: return R + 36 * RefSix(r, m) + 6 * RefSix(g, m) + RefSix(b, m);
    case 2:
        // Greys skip the dither and take a 64-step ramp, truncated here but rounded in the default
        // case. Grey 202 gives 49.9, hence 49 here and 50 there.
        if (r == g && g == b) return R + r * 63 / 255;
        // Colours start after the 64 greys, in a 5 x 5 x 5 cube that ends at offset 64 + 100 + 20
        // + 4 = 188.
        return R + 64 + 25 * RefFive(r, m) + 5 * RefFive(g, m) + RefFive(b, m);
    default:
        if (r == g && g == b) return R + RoundAway(r * 63.0 / 255.0);
        // Six dark colours match exactly and give indices 1 to 6, below ReservedColors, so R is
        // not added.
        if (r == 128 && g == 0 && b == 0) return 1;
        if (r == 0 && g == 128 && b == 0) return 2;
        if (r == 128 && g == 128 && b == 0) return 3;
        if (r == 0 && g == 0 && b == 128) return 4;
        if (r == 128 && g == 0 && b == 128) return 5;
        if (r == 0 && g == 128 && b == 128) return 6;
        // No dither here: each component goes to the nearest of five levels. For 128,0,1 that is
        // 2, 0 and 0, so the index is R + 64 + 50 = R + 114.
        return R + 64 + 25 * RoundAway(r * 4 / 255.0) + 5 * RoundAway(g * 4 / 255.0) +
               RoundAway(b * 4 / 255.0);
    }
}

typedef void (*WHOLE)(const DIB*, uint8_t**, DIB*, uint8_t**);
typedef void (*RECTFN)(const DIB*, uint8_t**, DIB*, uint8_t**, const RECT*);
// Pairs the whole-bitmap and rectangle forms of one conversion, so that a test can run the same
// checks over all four. The name only labels failures.
struct Conversion {
    const char* name;
    WHOLE whole;
    RECTFN rect;
};
const Conversion kConversions[] = {
    {"GrayScaleDIB", GrayScaleDIB, GrayScaleDIBRect},
    {"OrderedDitherDIB", OrderedDitherDIB, OrderedDitherDIBRect},
    {"GrayOrderedDitherDIB", GrayOrderedDitherDIB, GrayOrderedDitherDIBRect},
    {"GrayQuantizeDIB", GrayQuantizeDIB, GrayQuantizeDIBRect},
};

TEST(DitherConversion, AgreesWithReferenceOnRandomImages)
{
    // Later checks write the index out as a number, such as 53 or 10, so a different count of
    // reserved colours should stop the test here.
    ASSERT_EQ(ReservedColors, 10);
    for (int kind = 0; kind < 4; ++kind)
        for (unsigned seed = 1; seed <= 3; ++seed) {
            // The sizes are 12 x 8, 19 x 13 and 26 x 18: the matrix wraps at least once across,
            // and some widths are no multiple of 4, so the 8-bit rows carry padding.
            int w = 5 + 7 * (int)seed, h = 3 + 5 * (int)seed;
            Image src(w, h, 24), dst(w, h, 8);
            RandomFill(src, seed * 17 + kind, true);
            kConversions[kind].whole(src.dib, src.rows, dst.dib, dst.rows);
            int bad = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    int r, g, b;
                    GetDIBPixel(src.dib, x, y, &r, &g, &b);
                    int want = RefPixel(kind, r, g, b, y, x);
                    // bad goes up only on a mismatch, and only the first five are printed, so a
                    // broken conversion does not flood the log.
                    if (dst.At(x, y) != want && bad++ < 5)
                        ADD_FAILURE() << kConversions[kind].name << " (" << r << "," << g << ","
                                      << b << ") at " << x << "," << y << ": " << (int)dst.At(x, y)
                                      << " want " << want;
                }
        }
}

TEST(DitherConversion, EveryGreyLevelAndEveryDitherPosition)
{
    // All 256 greys at all 64 matrix positions, for each conversion.
    Image src(8 * 256, 8, 24), dst(8 * 256, 8, 8);
    // Each grey fills its own 8 x 8 tile. As 8 * v is a multiple of 8, every tile lines up with
    // the matrix and meets each of its entries once.
    for (int v = 0; v < 256; ++v)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) SetDIBPixel(src.dib, 8 * v + x, y, v, v, v);
    for (int kind = 0; kind < 4; ++kind) {
        kConversions[kind].whole(src.dib, src.rows, dst.dib, dst.rows);
        for (int v = 0; v < 256; ++v)
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    ASSERT_EQ(dst.At(8 * v + x, y), RefPixel(kind, v, v, v, y, 8 * v + x))
                        << kConversions[kind].name << " grey " << v;
    }
}

TEST(DitherConversion, WorkedExamples)
{
    const int R = ReservedColors;
    ASSERT_EQ(R, 10);
    Image src(8, 8, 24), dst(8, 8, 8);
    FillDIB(src.dib, 255, 255, 255);
    OrderedDitherDIB(src.dib, src.rows, dst.dib, dst.rows);
    // White is at the top level in every component, so the matrix has no say and the whole block
    // is the same index.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.At(x, y), R + 215);
    FillDIB(src.dib, 0, 0, 0);
    OrderedDitherDIB(src.dib, src.rows, dst.dib, dst.rows);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.At(x, y), R);

    // Grey 25: remainder 25 scaled to 125, so exactly the 32 matrix entries
    // below 125 lift every component.
    FillDIB(src.dib, 25, 25, 25);
    OrderedDitherDIB(src.dib, src.rows, dst.dib, dst.rows);
    int lifted = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // 53 is 10 + 36 + 6 + 1: red, green and blue are equal and meet the same matrix entry,
            // so they rise together or not at all.
            int want = DitherMatrix[y][x] < 125 ? 53 : 10;
            EXPECT_EQ(dst.At(x, y), want) << x << "," << y;
            lifted += dst.At(x, y) == 53;
        }
    EXPECT_EQ(lifted, 32);

    struct {
        WHOLE fn;
        int r, g, b, want;
    } cases[] = {
        {GrayQuantizeDIB, 128, 0, 0, 1},         {GrayQuantizeDIB, 0, 128, 128, 6},
        {GrayQuantizeDIB, 128, 0, 1, R + 114},   {GrayQuantizeDIB, 200, 200, 200, R + 49},
        {GrayOrderedDitherDIB, 200, 200, 200, R + 49}, {GrayQuantizeDIB, 202, 202, 202, R + 50},
        {GrayOrderedDitherDIB, 202, 202, 202, R + 49}, {GrayScaleDIB, 255, 255, 255, R + 63},
    };
    for (auto& c : cases) {
        FillDIB(src.dib, c.r, c.g, c.b);
        c.fn(src.dib, src.rows, dst.dib, dst.rows);
        // One pixel stands for the block: none of these cases goes through the dither, so the
        // position makes no difference.
        EXPECT_EQ(dst.At(3, 5), c.want) << c.r << "," << c.g << "," << c.b;
    }
}

TEST(DitherConversion, DestinationTableUntouchedAndMismatchesSilent)
{
    Image src(4, 4, 24), dst(4, 4, 8), small(3, 4, 8), src8(4, 4, 8);
    FillDIB(src.dib, 10, 200, 30);
    SetDIBCubeColors(dst.dib);
    // A copy of the 256 entries taken before any conversion. The live table is compared at offset
    // 40, straight after the bitmap header.
    RGBQUAD before[256];
    SaveDIBColorTable(dst.dib, before);
    for (auto& c : kConversions) {
        memset(DIBBits(dst.dib), 7, DIBImageSize(dst.dib));
        c.whole(src.dib, src.rows, dst.dib, dst.rows);
        EXPECT_EQ(memcmp(before, (uint8_t*)dst.dib + 40, sizeof before), 0) << c.name;
        // small is one column narrower than the source. It is filled with 7 so that a write by
        // either mismatched call below shows up in the loop at the end.
        memset(DIBBits(small.dib), 7, DIBImageSize(small.dib));
        c.whole(src.dib, src.rows, small.dib, small.rows);  // size mismatch
        // The null source and the null rectangle need only be survived. dst is refilled at the
        // start of the next round.
        c.whole(nullptr, src.rows, dst.dib, dst.rows);
        RECT r{0, 0, 3, 3};
        c.rect(src.dib, src.rows, dst.dib, dst.rows, nullptr);
        // Wrong twice over: an 8-bit source where 24 bits are expected, and a destination of
        // another width.
        c.rect(src8.dib, src8.rows, small.dib, small.rows, &r);
        for (int i = 0; i < DIBImageSize(small.dib); ++i) ASSERT_EQ(DIBBits(small.dib)[i], 7);
    }
}

TEST(DitherConversion, GrayShadeReadsEveryDepth)
{
    // Nine columns make a 1-bit row run into a second byte and a 4-bit row end on half a byte,
    // where unpacking mistakes would show.
    for (int bits : {1, 4, 8, 24}) {
        Image src(9, 3, bits), dst(9, 3, 8);
        std::mt19937 rng(bits);
        for (int i = 0; i < DIBNumColors(src.dib); ++i) {
            RGBQUAD* t = (RGBQUAD*)((uint8_t*)src.dib + 40);
            t[i] = RGBQUAD{(BYTE)(rng() & 255), (BYTE)(rng() & 255), (BYTE)(rng() & 255), 0};
        }
        for (int i = 0; i < DIBImageSize(src.dib); ++i) DIBBits(src.dib)[i] = (uint8_t)rng();
        GrayShadeDIB(src.dib, src.rows, dst.dib, dst.rows);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 9; ++x) {
                int r, g, b;
                ASSERT_TRUE(GetDIBPixel(src.dib, x, y, &r, &g, &b));
                // Both divisions truncate, unlike GrayScaleDIB. For 255,255,254 the mean is 254
                // and the shade 62, where the rounded rule of RefPixel gives 63.
                EXPECT_EQ(dst.At(x, y), 10 + (r + g + b) / 3 * 63 / 255) << bits;
            }
    }
}

// A nearest-sample stretch written from the mapping of the end points: the
// destination column dx samples x0 + (dx - dx0)(x1 - x0)/(dx1 - dx0).
void RefStretch(const Image& src, Image& dst, double x0, double y0, double x1, double y1, int dx0,
                int dy0, int dx1, int dy1, bool invert)
{
    // Both ends are included, so dy1 - dy0 + 1 rows are written. A single row or column would
    // divide by zero, so it keeps the starting sample instead.
    for (int k = 0; k <= dy1 - dy0; ++k) {
        double y = dy1 == dy0 ? y0 : y0 + k * ((y1 - y0) / (dy1 - dy0));
        int sy = (int)std::lround(y);
        // Only the destination row is mirrored; the source is still read from y0 towards y1.
        int drow = invert ? dy1 - k : dy0 + k;
        double x = x0;
        for (int dx = dx0; dx <= dx1; ++dx) {
            int sx = (int)std::lround(x);
            // The test is on the rounded position, so -0.4 counts as column 0. The first sample
            // outside ends the row, and the pixels after it keep their old value.
            if (sx < 0 || sy < 0 || sx >= DIBWidth(src.dib) || sy >= DIBHeight(src.dib)) break;
            dst.rows[drow][dx] = src.rows[sy][sx];
            if (dx1 != dx0) x += (x1 - x0) / (dx1 - dx0);
        }
    }
}

TEST(Stretch, AgreesWithNearestSampleReference)
{
    std::mt19937 rng(5);
    // Source ends may be fractions and may run backwards; destination ends are whole pixels, both
    // included, within 20 x 14. The halves round up: 4.5, 2.5 samples column 5, row 3.
    struct {
        double x0, y0, x1, y1;
        int dx0, dy0, dx1, dy1;
    } cases[] = {
        {0, 0, 9, 6, 0, 0, 19, 13},      // enlarge
        {0, 0, 9, 6, 2, 1, 5, 3},        // shrink
        {1.3, 0.7, 7.6, 5.2, 0, 0, 11, 9},
        {9, 6, 0, 0, 0, 0, 9, 6},        // mirrored
        {4.5, 2.5, 4.5, 2.5, 3, 3, 3, 3},  // one row and one column sample x0, y0
        {2, 1, 8, 1, 0, 5, 19, 5},       // one row
        {-0.4, 0, 9.4, 6, 0, 0, 19, 13}, // the ends round inside
    };
    Image src(10, 7, 8);
    for (int i = 0; i < DIBImageSize(src.dib); ++i) DIBBits(src.dib)[i] = (uint8_t)rng();
    for (bool invert : {false, true})
        for (auto& c : cases) {
            Image got(20, 14, 8), want(20, 14, 8);
            // Both start from the same filler, so the comparison also catches writes outside the
            // destination rectangle.
            memset(DIBBits(got.dib), 0xEE, DIBImageSize(got.dib));
            memset(DIBBits(want.dib), 0xEE, DIBImageSize(want.dib));
            (invert ? InvertStretchDIB : StretchDIB)(src.dib, src.rows, got.dib, got.rows, c.x0, c.y0,
                                                     c.x1, c.y1, c.dx0, c.dy0, c.dx1, c.dy1);
            RefStretch(src, want, c.x0, c.y0, c.x1, c.y1, c.dx0, c.dy0, c.dx1, c.dy1, invert);
            EXPECT_EQ(memcmp(DIBBits(got.dib), DIBBits(want.dib), DIBImageSize(got.dib)), 0)
                << c.x0 << " " << c.y0 << " " << c.x1 << " " << c.y1 << " invert " << invert;
        }
}

TEST(Stretch, InvertSwapsRowsAndBadRangesWriteNothing)
{
    Image src(2, 2, 8), dst(2, 2, 8);
    src.At(0, 0) = 1, src.At(1, 0) = 2, src.At(0, 1) = 3, src.At(1, 1) = 4;
    // The ends are inclusive, so 0 to 1 covers all of a 2 x 2 bitmap at a scale of one.
    InvertStretchDIB(src.dib, src.rows, dst.dib, dst.rows, 0, 0, 1, 1, 0, 0, 1, 1);
    EXPECT_EQ(dst.At(0, 0), 3);
    EXPECT_EQ(dst.At(1, 0), 4);
    EXPECT_EQ(dst.At(0, 1), 1);
    EXPECT_EQ(dst.At(1, 1), 2);

    // Ranges beyond the destination and non-8-bit DIBs are refused.
    Image guard(2, 2, 8), colour(2, 2, 24);
    // The source holds only 1 to 4, so a pixel written by a refused call could not pass for the 9.
    memset(DIBBits(guard.dib), 9, DIBImageSize(guard.dib));
    StretchDIB(src.dib, src.rows, guard.dib, guard.rows, 0, 0, 1, 1, 0, 0, 2, 1);
    StretchDIB(src.dib, src.rows, guard.dib, guard.rows, 0, 0, 1, 1, -1, 0, 1, 1);
    InvertStretchDIB(src.dib, src.rows, guard.dib, guard.rows, 0, 0, 1, 1, 0, 0, 1, 5);
    StretchDIB(colour.dib, colour.rows, guard.dib, guard.rows, 0, 0, 1, 1, 0, 0, 1, 1);
    for (int i = 0; i < DIBImageSize(guard.dib); ++i) EXPECT_EQ(DIBBits(guard.dib)[i], 9);
}

// The bounds messages go to the program's console, so these tests need the application fixture to
// read them back.
class DitherMessages : public apptest::AppTest {};

TEST_F(DitherMessages, OutOfBoundsTextsBeepsAndUntouchedPixels)
{
    // Starts at the last line already there, so that earlier console text is left out of the
    // counts.
    size_t from = apptest::ConsoleLines().size() - 1;
    Image src(4, 3, 8), dst(5, 3, 8);
    memset(DIBBits(src.dib), 1, DIBImageSize(src.dib));
    memset(DIBBits(dst.dib), 0xEE, DIBImageSize(dst.dib));
    // The source rectangle reaches one pixel beyond: the last sample of
    // every row is outside, and the rest of that row stays.
    StretchDIB(src.dib, src.rows, dst.dib, dst.rows, 0, 0, 4, 0, 0, 0, 4, 0);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.At(x, 0), 1);
    EXPECT_EQ(dst.At(4, 0), 0xEE);
    // Source row -1 is outside at the first sample, so nothing is written, and the single
    // destination row gives a single message.
    InvertStretchDIB(src.dib, src.rows, dst.dib, dst.rows, 0, -1, 1, -1, 0, 1, 1, 1);
    EXPECT_EQ(dst.At(0, 1), 0xEE);

    Image c24(3, 2, 24), c8(3, 2, 8);
    FillDIB(c24.dib, 255, 255, 255);
    int beeps = headless::BeepCount();
    // The right and bottom edges are inclusive here, unlike the usual RECT: columns -1 to 2 and
    // rows 0 to 2, on a bitmap of 3 x 2.
    RECT rect{-1, 0, 2, 2};  // column -1 on both rows, and row 2 outside
    for (auto& c : kConversions) {
        memset(DIBBits(c8.dib), 0xEE, DIBImageSize(c8.dib));
        c.rect(c24.dib, c24.rows, c8.dib, c8.rows, &rect);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_NE(c8.At(x, y), 0xEE) << c.name;
    }
    // Each conversion beeps once for column -1 on each of two rows and once for row 2. This is
    // read before the wrong-depth calls below, so they do not enter the count.
    EXPECT_EQ(headless::BeepCount() - beeps, 4 * 3);
    Image bad(3, 2, 8);
    // An 8-bit source draws the depth message. Its text names the rectangle function although the
    // whole-bitmap form was called.
    for (auto& c : kConversions) c.whole(bad.dib, bad.rows, c8.dib, c8.rows);

    std::string text = apptest::ConsoleTextFrom(from);
    auto count = [&](const std::string& s) {
        int n = 0;
        for (size_t p = text.find(s); p != std::string::npos; p = text.find(s, p + 1)) ++n;
        return n;
    };
    // This text is also the tail of the InvertStretchDIB() one; the coordinates keep the two
    // counts apart.
    EXPECT_EQ(count("StretchDIB() source out of bounds  4 0   w = 4 h = 3"), 1) << text;
    EXPECT_EQ(count("InvertStretchDIB() source out of bounds  0 -1   w = 4 h = 3"), 1) << text;
    EXPECT_EQ(count("Warning! GrayScaleDIBRect X out of bounds!"), 2);
    EXPECT_EQ(count("Warning! GrayScaleDIBRect Y out of bounds!"), 1);
    // The two ordered dithers share these texts, so the counts double: 2 x 2 rows for X and 2 x 1
    // for Y.
    EXPECT_EQ(count("Warning! DitherDIBRect X out of bounds!"), 4);
    EXPECT_EQ(count("Warning! DitherScaleDIBRect Y out of bounds!"), 2);
    EXPECT_EQ(count("Warning! GrayQuantizeDIBRect X out of bounds!"), 2);
    EXPECT_EQ(count("Warning! GrayQuantizeDIBRect Y out of bounds!"), 1);
    EXPECT_EQ(count("Called GrayScaleDIBRect with wrong color depth in bitmaps."), 1);
    EXPECT_EQ(count("Called OrderedDitherDIBRect with wrong color depth in bitmaps."), 1);
    EXPECT_EQ(count("Called GrayOrderedDitherDIBRect with wrong color depth in bitmaps."), 1);
}

TEST_F(DitherMessages, DitheredSwatchAndDisplayBitmap)
{
    DIB* swatch = DitheredColorDIB(16, 8, 25, 25, 25);
    ASSERT_NE(swatch, nullptr);
    EXPECT_EQ(DIBBitCount(swatch), 8);
    RGBQUAD cube[256];
    SaveDIBColorTable(swatch, cube);
    Image ref(16, 8, 8);
    SetDIBCubeColors(ref.dib);
    EXPECT_EQ(memcmp(cube, (uint8_t*)ref.dib + 40, sizeof cube), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(DIBBits(swatch)[y * 16 + x], DitherMatrix[y][x & 7] < 125 ? 53 : 10);
    free(swatch);
    EXPECT_EQ(DitheredColorDIB(0, 8, 1, 2, 3), nullptr);

    Image c24(4, 4, 24);
    FillDIB(c24.dib, 1, 2, 3);
    HBITMAP bm = DIBToDisplayBitmap(c24.dib, nullptr);
    ASSERT_NE(bm, nullptr);
    DeleteObject(bm);
}

// On an 8-bit display a 24-bit picture goes through the grey quantizer and
// shows in the shade palette's colours; on other displays, and for pictures
// of other depths, the picture keeps its own colours.  The program's record
// of the display (and the palette it builds for an 8-bit one) is what
// chooses, so the test sets both as an 8-bit start-up would.
TEST_F(DitherMessages, DisplayBitmapOnAnEightBitScreen)
{
    Image src(13, 7, 24);
    RandomFill(src, 77, true);
    Image pal(3, 2, 8);
    SetDIBShadeColors(pal.dib);
    // Indices 1, 41 and 81, the same in both rows, so checking row 0 below is enough.
    for (int x = 0; x < 3; ++x) pal.At(x, 0) = pal.At(x, 1) = (uint8_t)(1 + 40 * x);
    const int saved_depth = DisplayDepth;
    const HPALETTE saved_shades = ShadePalette;
    for (int depth : {8, 32}) {
        PALETTEENTRY entries[256] = {};
        DisplayDepth = depth;
        if (depth == 8) {
            ShadePalette = CreateShadePalette();
            ASSERT_NE(ShadePalette, nullptr);
            // The colours are copied out now, because the palette is deleted before the pixels are
            // compared.
            ASSERT_EQ(GetPaletteEntries(ShadePalette, 0, 256, entries), 256u);
        }
        HBITMAP bm = DIBToDisplayBitmap(src.dib, ShadePalette);
        HBITMAP bm8 = DIBToDisplayBitmap(pal.dib, ShadePalette);
        // Only the palette made for depth 8 is deleted, and only after both bitmaps are built with
        // it. At depth 32 ShadePalette is still the program's own.
        if (depth == 8) DeleteObject(ShadePalette);
        ShadePalette = saved_shades;
        // The globals go back before the ASSERTs below, which return at once on failure and would
        // otherwise leave the changed depth to later tests.
        DisplayDepth = saved_depth;
        ASSERT_NE(bm, nullptr) << depth;
        ASSERT_NE(bm8, nullptr) << depth;
        DIB* back = BitmapToDIB(bm, nullptr);
        DIB* back8 = BitmapToDIB(bm8, nullptr);
        DeleteObject(bm);
        DeleteObject(bm8);
        ASSERT_NE(back, nullptr) << depth;
        ASSERT_NE(back8, nullptr) << depth;
        ASSERT_EQ(DIBWidth(back), 13);
        ASSERT_EQ(DIBHeight(back), 7);
        int wrong = 0;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x) {
                int r, g, b, br, bg, bb;
                GetDIBPixel(src.dib, x, y, &r, &g, &b);
                GetDIBPixel(back, x, y, &br, &bg, &bb);
                if (depth == 8) {
                    // Kind 3 is the grey quantizer. Its index is looked up in the saved entries to
                    // get the colour expected on the 8-bit display; at depth 32 the source colour
                    // itself is expected.
                    const PALETTEENTRY& e = entries[RefPixel(3, r, g, b, y, x)];
                    r = e.peRed, g = e.peGreen, b = e.peBlue;
                }
                if ((br != r || bg != g || bb != b) && wrong++ < 5)
                    ADD_FAILURE() << "depth " << depth << " pixel " << x << "," << y << ": (" << br
                                  << "," << bg << "," << bb << ") for (" << r << "," << g << ","
                                  << b << ")";
            }
        for (int x = 0; x < 3; ++x) {
            int r, g, b, br, bg, bb;
            GetDIBPixel(pal.dib, x, 0, &r, &g, &b);
            GetDIBPixel(back8, x, 0, &br, &bg, &bb);
            EXPECT_EQ(RGB(br, bg, bb), RGB(r, g, b))
                << "8-bit picture, depth " << depth << " x " << x;
        }
        free(back);
        free(back8);
    }
}

}  // namespace

}  // namespace dither_test
