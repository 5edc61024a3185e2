// Packed DIBs: size arithmetic, pixel reading at every depth, the 24-bit
// blit and fills with their bounds, flood fill, conversion and copies, the
// checks that keep a DIB from outside from being read past its end, and the
// clipboard and device-bitmap round trips.
#include "app/app_harness.h"
#include "render/dib.h"
#include "support/headless_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace dib_test {

namespace {

struct FreeDib {
    void operator()(void* p) const { free(p); }
};
using DibPtr = std::unique_ptr<DIB, FreeDib>;

TEST(DibSizes, HeaderRowsAndTables)
{
    struct {
        int w, h, bits;
        int count, colors, rowbytes, total;
    } cases[] = {
        {1, 1, 1, 1, 2, 4, 40 + 8 + 4},       {1, 3, 0, 1, 2, 4, 40 + 8 + 12},
        {9, 2, 4, 4, 16, 8, 40 + 64 + 16},    {9, 2, 3, 4, 16, 8, 40 + 64 + 16},
        {5, 2, 24, 24, 0, 16, 40 + 32},       {5, 2, 9, 24, 0, 16, 40 + 32},
        {3, 2, 8, 8, 256, 4, 40 + 1024 + 8},  {3, 2, 5, 8, 256, 4, 40 + 1024 + 8},
        {3, 2, 32, 8, 256, 4, 40 + 1024 + 8},  // above 24 bits: 8, not 32
    };
    for (auto& c : cases) {
        DibPtr dib(CreateDIB(c.w, c.h, c.bits));
        ASSERT_TRUE(dib) << c.w << "x" << c.h << "x" << c.bits;
        EXPECT_EQ(dib->biSize, 40u);
        EXPECT_EQ(dib->biPlanes, 1);
        EXPECT_EQ(DIBBitCount(dib.get()), c.count);
        EXPECT_EQ(DIBNumColors(dib.get()), c.colors);
        EXPECT_EQ(DIBColorTableSize(dib.get()), 4 * c.colors);
        EXPECT_EQ(DIBRowBytes(dib.get()), c.rowbytes);
        EXPECT_EQ(DIBImageSize(dib.get()), c.h * c.rowbytes);
        EXPECT_EQ(DIBTotalSize(dib.get()), c.total);
        EXPECT_EQ(DIBBits(dib.get()), (uint8_t*)dib.get() + 40 + 4 * c.colors);
        EXPECT_TRUE(DIBBlockValid(dib.get(), (size_t)c.total));
    }
    EXPECT_EQ(CreateDIB(0, 5, 24), nullptr);
    EXPECT_EQ(CreateDIB(5, 0, 24), nullptr);
    EXPECT_EQ(CreateDIB(-5, 5, 24), nullptr);
    // A block the size fields of the format cannot describe.
    EXPECT_EQ(CreateDIB(100000, 100000, 24), nullptr);
}

TEST(DibSizes, RowTablePointsAtEachRow)
{
    DibPtr dib(CreateDIB(7, 5, 24));
    uint8_t** rows = DIBRowTable(dib.get());
    ASSERT_NE(rows, nullptr);
    for (int r = 0; r < 5; ++r) EXPECT_EQ(rows[r], DIBBits(dib.get()) + r * 24);
    free(rows);
}

// Pixels of every depth read through the colour table at offset 40.
TEST(DibPixels, EveryDepthReadsItsColour)
{
    auto table = [](DIB* dib, int i, int r, int g, int b) {
        RGBQUAD* t = (RGBQUAD*)((uint8_t*)dib + 40);
        t[i] = RGBQUAD{(BYTE)b, (BYTE)g, (BYTE)r, 0};
    };
    int r, g, b;
    DibPtr one(CreateDIB(9, 1, 1));
    table(one.get(), 0, 1, 2, 3);
    table(one.get(), 1, 200, 150, 100);
    DIBBits(one.get())[0] = 0x80;  // x = 0 is the top bit
    DIBBits(one.get())[1] = 0x80;  // x = 8
    for (int x = 0; x < 9; ++x) {
        ASSERT_EQ(GetDIBPixel(one.get(), x, 0, &r, &g, &b), 1);
        EXPECT_EQ(r, (x == 0 || x == 8) ? 200 : 1) << x;
    }
    DibPtr four(CreateDIB(3, 1, 4));
    table(four.get(), 5, 50, 51, 52);
    table(four.get(), 10, 60, 61, 62);
    DIBBits(four.get())[0] = 0x5A;  // x = 0 high nibble 5, x = 1 low nibble 10
    GetDIBPixel(four.get(), 0, 0, &r, &g, &b);
    EXPECT_EQ(r * 10000 + g * 100 + b, 505152);
    GetDIBPixel(four.get(), 1, 0, &r, &g, &b);
    EXPECT_EQ(r * 10000 + g * 100 + b, 606162);
    DibPtr eight(CreateDIB(2, 2, 8));
    table(eight.get(), 77, 7, 8, 9);
    DIBBits(eight.get())[4 + 1] = 77;  // row 1, x = 1
    GetDIBPixel(eight.get(), 1, 1, &r, &g, &b);
    EXPECT_EQ(r * 10000 + g * 100 + b, 70809);
    DibPtr rgb(CreateDIB(2, 2, 24));
    SetDIBPixel(rgb.get(), 1, 1, 10, 20, 30);
    EXPECT_EQ(DIBBits(rgb.get())[8 + 3], 30);  // stored blue, green, red
    GetDIBPixel(rgb.get(), 1, 1, &r, &g, &b);
    EXPECT_EQ(r * 10000 + g * 100 + b, 102030);
    // Outside the image.
    EXPECT_EQ(GetDIBPixel(rgb.get(), 2, 0, &r, &g, &b), 0);
    EXPECT_EQ(GetDIBPixel(rgb.get(), 0, -1, &r, &g, &b), 0);
    EXPECT_EQ(GetDIBPixel(rgb.get(), -1, 0, &r, &g, &b), 0);
    EXPECT_EQ(DIBPointInside(rgb.get(), 1, 1), 1);
    EXPECT_EQ(DIBPointInside(rgb.get(), 2, 1), 0);
    // SetDIBPixel ignores other depths and points outside.
    SetDIBPixel(eight.get(), 0, 0, 1, 2, 3);
    EXPECT_EQ(DIBBits(eight.get())[0], 0);
    SetDIBPixel(rgb.get(), 5, 0, 1, 2, 3);
}

TEST(DibPixels, AnIndexBeyondAShortTableReadsBlack)
{
    DibPtr dib(CreateDIB(2, 1, 8));
    dib->biClrUsed = 2;  // the table now has 2 entries; pixel values may name more
    DIBBits(dib.get())[0] = 200;
    int r = 9, g = 9, b = 9;
    GetDIBPixel(dib.get(), 0, 0, &r, &g, &b);
    EXPECT_EQ(r + g + b, 0);
}

TEST(DibPixels, FlipRows)
{
    DibPtr dib(CreateDIB(4, 10, 24));
    int y = 2;
    FlipDIBY(dib.get(), &y);
    EXPECT_EQ(y, 7);
    RECT r{1, 2, 3, 5};
    FlipRectY(dib.get(), &r);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 4);
    EXPECT_EQ(r.right, 3);
    EXPECT_EQ(r.bottom, 7);
    DRECT d{1, 2.5, 3, 5};
    FlipRectYDouble(dib.get(), &d);
    EXPECT_DOUBLE_EQ(d.top, 4);
    EXPECT_DOUBLE_EQ(d.bottom, 6.5);
}

// A DIB whose pixel (x, y) holds the colour (x, y, 7).
DibPtr Gradient(int w, int h)
{
    DibPtr dib(CreateDIB(w, h, 24));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) SetDIBPixel(dib.get(), x, y, x, y, 7);
    return dib;
}

TEST(DibBlt, CopiesBlocksThatFitAndRefusesTheRest)
{
    struct {
        int dx, dy, w, h, sx, sy;
        bool copies;
    } cases[] = {
        {0, 0, 4, 3, 0, 0, true},
        {6, 4, 4, 4, 2, 1, true},   // ends exactly at the right and top edges
        {7, 4, 4, 4, 2, 1, false},  // one pixel beyond the right edge
        {6, 5, 4, 4, 2, 1, false},  // one beyond the top
        {0, 0, 5, 2, 2, 0, false},  // beyond the source's right edge
        {0, 0, 2, 2, 0, 5, false},  // source row outside
        {-1, 0, 2, 2, 0, 0, false},
        {0, 0, -1, 2, 0, 0, false},
        {0, 0, 0, 2, 0, 0, false},  // nothing to copy
    };
    for (auto& c : cases) {
        DibPtr src = Gradient(6, 5);
        DibPtr dst(CreateDIB(10, 8, 24));
        FillDIB(dst.get(), 1, 1, 1);
        DIBBlt(dst.get(), c.dx, c.dy, c.w, c.h, src.get(), c.sx, c.sy);
        int changed = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x) {
                int r, g, b;
                GetDIBPixel(dst.get(), x, y, &r, &g, &b);
                bool inside =
                    c.copies && x >= c.dx && x < c.dx + c.w && y >= c.dy && y < c.dy + c.h;
                if (inside) {
                    EXPECT_EQ(r, x - c.dx + c.sx);
                    EXPECT_EQ(g, y - c.dy + c.sy);
                    EXPECT_EQ(b, 7);
                    ++changed;
                } else {
                    EXPECT_EQ(r + g + b, 3) << x << "," << y;
                }
            }
        EXPECT_EQ(changed, c.copies ? c.w * c.h : 0);
    }
    // Depths other than 24 are refused.
    DibPtr eight(CreateDIB(4, 4, 8)), rgb = Gradient(4, 4);
    DIBBlt(eight.get(), 0, 0, 2, 2, rgb.get(), 0, 0);
    for (int i = 0; i < DIBImageSize(eight.get()); ++i) EXPECT_EQ(DIBBits(eight.get())[i], 0);
}

TEST(DibFills, ColorRectBoundsRightAndBottomExclusive)
{
    struct {
        RECT r;
        bool fills;
    } cases[] = {
        {{1, 1, 3, 2}, true},  {{0, 0, 5, 4}, true},  // right = width reaches the last column
        {{0, 0, 6, 4}, false}, {{-1, 0, 2, 2}, false}, {{5, 0, 5, 2}, false},  // left = width
        {{0, 0, 2, 5}, false}, {{0, 4, 2, 4}, false},                          // top = height
    };
    for (auto& c : cases) {
        DibPtr dib(CreateDIB(5, 4, 24));
        SetDIBColorRect(dib.get(), &c.r, 9, 8, 7);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) {
                int r, g, b;
                GetDIBPixel(dib.get(), x, y, &r, &g, &b);
                bool in =
                    c.fills && x >= c.r.left && x < c.r.right && y >= c.r.top && y < c.r.bottom;
                EXPECT_EQ(r, in ? 9 : 0) << x << "," << y;
            }
    }
}

// Three bytes a pixel into a DIB of fewer bits would write past its rows:
// both fills leave such a DIB alone (the block is exactly its size, so an
// overrun would be caught by the address checker).
TEST(DibFills, FillsLeaveDibsOfOtherDepthsAlone)
{
    for (int bits : {1, 4, 8}) {
        DibPtr dib(CreateDIB(8, 3, bits));
        FillDIB(dib.get(), 255, 255, 255);
        RECT all{0, 0, 8, 3};
        SetDIBColorRect(dib.get(), &all, 255, 255, 255);
        for (int i = 0; i < DIBImageSize(dib.get()); ++i)
            EXPECT_EQ(DIBBits(dib.get())[i], 0) << bits;
    }
}

TEST(DibFlood, FillsTheFourConnectedRegion)
{
    // 0 = white background, # = black outline; the seed is inside the box.
    const char* picture[] = {
        "..........", ".#####....", ".#...#....", ".#...#.#..",
        ".####.#...",  // a diagonal gap: 4-connectivity does not leak through it
        "..........",
    };
    const int w = 10, h = 6;
    DibPtr dib(CreateDIB(w, h, 24));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v = picture[y][x] == '#' ? 0 : 255;
            SetDIBPixel(dib.get(), x, y, v, v, v);
        }
    FloodFillDIB(dib.get(), 3, 2, 255, 0, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int r, g, b;
            GetDIBPixel(dib.get(), x, y, &r, &g, &b);
            bool inside = y >= 2 && y <= 3 && x >= 2 && x <= 4;
            if (picture[y][x] == '#')
                EXPECT_EQ(r + g + b, 0);
            else if (inside)
                EXPECT_TRUE(r == 255 && g == 0 && b == 0) << x << "," << y;
            else
                EXPECT_TRUE(r == 255 && g == 255) << x << "," << y;
        }
    // A seed already of the colour changes nothing; a whole-image region is filled.
    DibPtr plain(CreateDIB(300, 200, 24));
    FloodFillDIB(plain.get(), 0, 0, 0, 0, 0);
    FloodFillDIB(plain.get(), 150, 100, 1, 2, 3);
    int r, g, b;
    GetDIBPixel(plain.get(), 299, 199, &r, &g, &b);
    EXPECT_EQ(r * 10000 + g * 100 + b, 10203);
    // Other depths and seeds outside do nothing.
    DibPtr eight(CreateDIB(4, 4, 8));
    FloodFillDIB(eight.get(), 1, 1, 9, 9, 9);
    FloodFillDIB(plain.get(), -1, 0, 9, 9, 9);
}

TEST(DibNew, WidenConvertAndCopy)
{
    DibPtr src = Gradient(3, 2);
    for (int grey : {0, 190}) {
        DibPtr wide(WidenDIB(src.get(), 4, grey, grey, grey));
        ASSERT_TRUE(wide);
        EXPECT_EQ(DIBWidth(wide.get()), 7);
        EXPECT_EQ(DIBHeight(wide.get()), 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 7; ++x) {
                int r, g, b;
                GetDIBPixel(wide.get(), x, y, &r, &g, &b);
                EXPECT_EQ(r, x < 3 ? x : grey);
                EXPECT_EQ(b, x < 3 ? 7 : grey);
            }
    }
    DibPtr eight(CreateDIB(3, 2, 8));
    EXPECT_EQ(WidenDIB(eight.get(), 2, 0, 0, 0), nullptr);
    RGBQUAD* t = (RGBQUAD*)((uint8_t*)eight.get() + 40);
    t[3] = RGBQUAD{30, 20, 10, 0};
    DIBBits(eight.get())[4 + 2] = 3;  // row 1, x = 2
    DibPtr rgb(ConvertDIBTo24(eight.get()));
    int r, g, b;
    GetDIBPixel(rgb.get(), 2, 1, &r, &g, &b);
    EXPECT_EQ(r * 10000 + g * 100 + b, 102030);
    DibPtr copy(CopyDIB(src.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(memcmp(DIBBits(copy.get()), DIBBits(src.get()), (size_t)DIBImageSize(src.get())), 0);
    EXPECT_EQ(CopyDIB(nullptr), nullptr);
    EXPECT_EQ(MemDup(nullptr, 4), nullptr);
    EXPECT_EQ(MemDup(src.get(), 0), nullptr);
}

// Blocks from outside: the header must agree with the data before any
// operation reads a row or a colour.
TEST(DibValidation, HeadersThatDisagreeWithTheirBlockAreRefused)
{
    DibPtr good(CreateDIB(5, 3, 8));
    const size_t size = (size_t)DIBTotalSize(good.get());
    struct {
        const char* what;
        void (*spoil)(BITMAPINFOHEADER*);
        size_t size_delta;
        bool valid;
    } cases[] = {
        {"as made", [](BITMAPINFOHEADER*) {}, 0, true},
        {"one byte short", [](BITMAPINFOHEADER*) {}, (size_t)-1, false},
        {"header size 108", [](BITMAPINFOHEADER* h) { h->biSize = 108; }, 0, false},
        {"width 0", [](BITMAPINFOHEADER* h) { h->biWidth = 0; }, 0, false},
        {"negative height", [](BITMAPINFOHEADER* h) { h->biHeight = -3; }, 0, false},
        {"huge height", [](BITMAPINFOHEADER* h) { h->biHeight = 0x7FFFFFFF; }, 0, false},
        {"huge width", [](BITMAPINFOHEADER* h) { h->biWidth = 0x7FFFFFFF; }, 0, false},
        // Sizes whose product passes 64 bits when computed in signed arithmetic.
        {"huge width and height at 24 bits",
         [](BITMAPINFOHEADER* h) {
             h->biWidth = h->biHeight = 0x7FFFFFFF;
             h->biBitCount = 24;
             h->biClrUsed = 0;
         },
         0, false},
        {"huge width and height at 1 bit",
         [](BITMAPINFOHEADER* h) {
             h->biWidth = h->biHeight = 0x7FFFFFFF;
             h->biBitCount = 1;
             h->biClrUsed = 0;
         },
         0, false},
        {"huge width and height, huge image size",
         [](BITMAPINFOHEADER* h) {
             h->biWidth = h->biHeight = 0x7FFFFFFF;
             h->biSizeImage = 0xFFFFFFFF;
         },
         0, false},
        {"2 planes", [](BITMAPINFOHEADER* h) { h->biPlanes = 2; }, 0, false},
        {"16 bits", [](BITMAPINFOHEADER* h) { h->biBitCount = 16; }, 0, false},
        {"compressed", [](BITMAPINFOHEADER* h) { h->biCompression = BI_RLE8; }, 0, false},
        {"300 colours", [](BITMAPINFOHEADER* h) { h->biClrUsed = 300; }, 0, false},
        {"fewer colours", [](BITMAPINFOHEADER* h) { h->biClrUsed = 16; }, 0, true},
        {"image size too small", [](BITMAPINFOHEADER* h) { h->biSizeImage = 4; }, 0, false},
        {"24 bits in an 8-bit block",
         [](BITMAPINFOHEADER* h) {
             h->biBitCount = 24;
             h->biWidth = 400;
         },
         0, false},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> block((uint8_t*)good.get(), (uint8_t*)good.get() + size);
        c.spoil((BITMAPINFOHEADER*)block.data());
        EXPECT_EQ(DIBBlockValid(block.data(), size + c.size_delta) != 0, c.valid) << c.what;
    }
    EXPECT_FALSE(DIBBlockValid(nullptr, 100));
    EXPECT_FALSE(DIBBlockValid(good.get(), 39));
}

// The largest packed DIB is one an int can index: 8-bit rows of 4 bytes below
// 2^31 - 1 in total are accepted, one row more is not.  Only the header is read,
// so a header alone stands in for a block that large.
TEST(DibValidation, TotalSizeStopsAtTheIntRange)
{
    const int64_t head = 40 + 4 * 256;
    const int fits = (int)((INT32_MAX - head) / 4);
    struct {
        int height;
        bool valid;
    } cases[] = {{fits, true}, {fits + 1, false}, {INT32_MAX, false}};
    for (auto& c : cases) {
        BITMAPINFOHEADER h;
        InitDIBHeader(&h, 4, c.height, 8);
        EXPECT_EQ(DIBBlockValid(&h, SIZE_MAX) != 0, c.valid) << c.height;
    }
    EXPECT_EQ(CreateDIB(INT32_MAX, INT32_MAX, 24), nullptr);
    EXPECT_EQ(CreateDIB(INT32_MAX, 1, 24), nullptr);
    EXPECT_EQ(CreateDIB(4, fits + 1, 8), nullptr);
}

using DibWindowSystem = testsupport::HeadlessTest;

TEST_F(DibWindowSystem, ClipboardRoundTripIsByteForByte)
{
    DibPtr src = Gradient(5, 3);
    CopyDIBToClipboard(src.get());
    DibPtr back(PasteDIBFromClipboard());
    ASSERT_TRUE(back);
    EXPECT_EQ(memcmp(back.get(), src.get(), (size_t)DIBTotalSize(src.get())), 0);
}

TEST_F(DibWindowSystem, PasteRefusesTextAndBadBlocks)
{
    // Only text on the clipboard.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, 6);
    memcpy(GlobalLock(text), "hello", 6);
    GlobalUnlock(text);
    SetClipboardData(CF_TEXT, text);
    CloseClipboard();
    EXPECT_EQ(PasteDIBFromClipboard(), nullptr);
    // A CF_DIB block whose header claims more rows than it holds.
    DibPtr src = Gradient(4, 4);
    size_t size = (size_t)DIBTotalSize(src.get());
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    auto* h = (BITMAPINFOHEADER*)GlobalLock(block);
    memcpy(h, src.get(), size);
    h->biHeight = 4000;
    GlobalUnlock(block);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_DIB, block);
    CloseClipboard();
    EXPECT_EQ(PasteDIBFromClipboard(), nullptr);
}

TEST_F(DibWindowSystem, DeviceBitmapRoundTrip)
{
    DibPtr src = Gradient(6, 4);
    HBITMAP bitmap = DIBToBitmap(src.get(), nullptr);
    ASSERT_NE(bitmap, nullptr);
    BITMAP bm;
    ASSERT_TRUE(GetObject(bitmap, sizeof bm, &bm));
    EXPECT_EQ(bm.bmWidth, 6);
    EXPECT_EQ(bm.bmHeight, 4);
    DibPtr back(BitmapToDIB(bitmap, nullptr));
    DeleteObject(bitmap);
    ASSERT_TRUE(back);
    EXPECT_EQ(DIBBitCount(back.get()), 24);
    EXPECT_EQ(memcmp(DIBBits(back.get()), DIBBits(src.get()), (size_t)DIBImageSize(src.get())), 0);
    // An 8-bit DIB reaches the device bitmap through its colour table.
    DibPtr eight(CreateDIB(2, 1, 8));
    ((RGBQUAD*)((uint8_t*)eight.get() + 40))[5] = RGBQUAD{3, 2, 1, 0};
    DIBBits(eight.get())[1] = 5;
    HBITMAP b8 = DIBToBitmap(eight.get(), nullptr);
    DibPtr rgb(BitmapToDIB(b8, nullptr));
    DeleteObject(b8);
    int r, g, b;
    GetDIBPixel(rgb.get(), 1, 0, &r, &g, &b);
    EXPECT_EQ(r * 10000 + g * 100 + b, 10203);
    EXPECT_EQ(DIBToBitmap(nullptr, nullptr), nullptr);
    EXPECT_EQ(BitmapToDIB(nullptr, nullptr), nullptr);
}

}  // namespace

namespace {

using DibMessages = apptest::AppTest;

TEST_F(DibMessages, RefusedCopiesAndFillsSayWhyOnTheConsole)
{
    DibPtr a = Gradient(4, 4), eight(CreateDIB(4, 4, 8));
    size_t from = apptest::ConsoleLines().size() - 1;
    DIBBlt(a.get(), 1, 0, 4, 2, a.get(), 0, 0);
    DIBBlt(eight.get(), 0, 0, 1, 1, a.get(), 0, 0);
    RECT wide{-1, 0, 2, 2}, tall{0, 0, 2, 5};
    SetDIBColorRect(a.get(), &wide, 1, 1, 1);
    SetDIBColorRect(a.get(), &tall, 1, 1, 1);
    std::string text = apptest::ConsoleTextFrom(from);
    EXPECT_NE(text.find("DIBBlt - blit request is out of bounds - DIBBlt doesn't do clipping."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Can only DIBBlt between 24 bit DIBs right now."), std::string::npos)
        << text;
    EXPECT_NE(text.find("Rect left or right out of bounds in SetDIBColorRect! l = -1 r = 2"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Rect top or bottom out of bounds in SetDIBColorRect!"), std::string::npos)
        << text;
}

}  // namespace

}  // namespace dib_test
