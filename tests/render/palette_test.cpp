// Palettes: colour-to-index lookups against the written layouts, and the
// colour tables of 8-bit DIBs checked entry by entry and by round trip
// (every colour of a table maps back to its own index).
#include "render/palette.h"
#include "support/headless_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace palette_test {

namespace {

struct Rgb {
    int r, g, b;
};

Rgb Entry(const DIB* dib, int i)
{
    const RGBQUAD& q = ((const RGBQUAD*)((const uint8_t*)dib + 40))[i];
    return {q.rgbRed, q.rgbGreen, q.rgbBlue};
}

TEST(PaletteIndex, WorkedExamplesWithTenReservedColours)
{
    ASSERT_EQ(ReservedColors, 10);
    struct {
        int r, g, b, shade, cube;
    } cases[] = {
        {128, 128, 128, 42, 10 + 216 + 9},  // grey 128: round(31.62) = 32; cube round(9.04) = 9
        {255, 0, 0, 174, 190},
        {0, 0, 255, 78, 15},
        {255, 255, 255, 73, 244},
        {0, 0, 0, 10, 226},
        {0, 255, 0, 94, 40},
        {32, 96, 160, 10 + 64 + 25 * 1 + 5 * 2 + 3, 10 + 36 * 1 + 6 * 2 + 3},  // levels by rounding
        {255, 255, 254, 10 + 64 + 124, 10 + 215},
    };
    for (auto& c : cases) {
        EXPECT_EQ(ShadePaletteIndex(c.r, c.g, c.b), c.shade) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(CubePaletteIndex(c.r, c.g, c.b), c.cube) << c.r << "," << c.g << "," << c.b;
    }
}

// On a display of more than 8 bits the tables hold the fixed layouts.
TEST(PaletteTables, ShadeColoursAndTheirIndicesAgree)
{
    DIB* dib = CreateDIB(4, 4, 8);
    SetDIBShadeColors(dib);
    // Static colours at both ends.
    EXPECT_EQ(Entry(dib, 1).r, 128);
    EXPECT_EQ(Entry(dib, 9).b, 240);
    EXPECT_EQ(Entry(dib, 246).g, 251);
    EXPECT_EQ(Entry(dib, 255).r + Entry(dib, 255).g + Entry(dib, 255).b, 765);
    // Every grey and cube entry maps back to itself; the five greys of the
    // cube map to the nearest grey of the ramp.
    for (int i = 10; i <= 198; ++i) {
        Rgb c = Entry(dib, i);
        int back = ShadePaletteIndex(c.r, c.g, c.b);
        if (i >= 74 && c.r == c.g && c.g == c.b) {
            Rgb d = Entry(dib, back);
            EXPECT_TRUE(back >= 10 && back < 74 && abs(d.r - c.r) <= 2 && d.r == d.g && d.g == d.b)
                << i;
        } else {
            EXPECT_EQ(back, i) << i;
        }
    }
    // The blue ramp runs to 255 at entry 245.
    EXPECT_EQ(Entry(dib, 199).b, 0);
    EXPECT_EQ(Entry(dib, 245).b, 255);
    EXPECT_EQ(Entry(dib, 245).r + Entry(dib, 245).g, 0);
    for (int i = 199; i <= 245; ++i) EXPECT_EQ(Entry(dib, i).b, (i - 199) * 255 / 46);
    free(dib);
}

TEST(PaletteTables, CubeColoursAndTheirIndicesAgree)
{
    DIB* dib = CreateDIB(4, 4, 8);
    SetDIBCubeColors(dib);
    for (int i = 10; i <= 225; ++i) {
        Rgb c = Entry(dib, i);
        int back = CubePaletteIndex(c.r, c.g, c.b);
        if (c.r == c.g && c.g == c.b)
            EXPECT_GE(back, 226) << i;  // greys go to the grey ramp
        else
            EXPECT_EQ(back, i) << i;
    }
    // 226..245 keep what they held (black from CreateDIB).
    for (int i = 226; i <= 245; ++i)
        EXPECT_EQ(Entry(dib, i).r + Entry(dib, i).g + Entry(dib, i).b, 0);
    free(dib);
}

TEST(PaletteTables, OnlyFullTablesAreTouched)
{
    DIB* rgb = CreateDIB(4, 4, 24);
    DIB* copy = (DIB*)malloc((size_t)DIBTotalSize(rgb));
    memcpy(copy, rgb, (size_t)DIBTotalSize(rgb));
    SetDIBShadeColors(rgb);
    SetDIBCubeColors(rgb);
    SetDIBPaletteIndices(rgb);
    EXPECT_EQ(memcmp(rgb, copy, (size_t)DIBTotalSize(rgb)), 0);
    DIB* four = CreateDIB(4, 4, 4);
    SetDIBShadeColors(four);
    EXPECT_EQ(Entry(four, 1).r, 0);
    free(rgb);
    free(copy);
    free(four);
}

TEST(PaletteTables, IndicesFormAndRestore)
{
    DIB* dib = CreateDIB(2, 2, 8);
    SetDIBShadeColors(dib);
    RGBQUAD saved[256];
    SaveDIBColorTable(dib, saved);
    SetDIBPaletteIndices(dib);
    const uint8_t* t = (const uint8_t*)dib + 40;
    for (int i = 0; i < 256; ++i) EXPECT_EQ(t[2 * i] | (t[2 * i + 1] << 8), i);
    for (int i = 512; i < 1024; ++i) EXPECT_EQ(t[i], 0);
    RestoreDIBColorTable(dib, saved);
    EXPECT_EQ(memcmp(t, saved, sizeof saved), 0);
    free(dib);
}

using PaletteDisplay = testsupport::HeadlessTest;

TEST_F(PaletteDisplay, ATrueColourDisplayUsesTheStockPalette)
{
    EXPECT_EQ(DisplayBitsPerPixel(), 32);
    EXPECT_EQ(ReservedColorsPerEnd(), 10);
    HPALETTE stock = (HPALETTE)GetStockObject(DEFAULT_PALETTE);
    EXPECT_EQ(CreateShadePalette(), stock);
    EXPECT_EQ(CreateCubePalette(), stock);
    RealizeGrayPalette();  // makes and deletes its palette
    HPALETTE grey = CreateGrayPalette();
    PALETTEENTRY e[256];
    ASSERT_EQ(GetPaletteEntries(grey, 0, 256, e), 256u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(e[i].peRed, i);
        EXPECT_EQ(e[i].peFlags, PC_NOCOLLAPSE);
    }
    DeleteObject(grey);
}

// The layouts of an 8-bit display, built with the palette state set as
// start-up would set it there (R = 10): formula ranges, the animation entry
// and the system entries' flags.
TEST_F(PaletteDisplay, EightBitLayouts)
{
    int saved_depth = DisplayDepth;
    DisplayDepth = 8;
    HPALETTE shade = CreateShadePalette();
    HPALETTE cube = CreateCubePalette();
    ASSERT_NE(shade, GetStockObject(DEFAULT_PALETTE));
    PALETTEENTRY s[256], c[256];
    ASSERT_EQ(GetPaletteEntries(shade, 0, 256, s), 256u);
    ASSERT_EQ(GetPaletteEntries(cube, 0, 256, c), 256u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(s[i].peFlags, 0);
        EXPECT_EQ(s[255 - i].peFlags, 0);
    }
    EXPECT_EQ(s[245].peFlags, PC_RESERVED);
    EXPECT_EQ(c[245].peFlags, PC_RESERVED);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(s[10 + i].peRed, i * 255 / 63);
    EXPECT_EQ(s[74 + 25 * 4 + 5 * 2 + 1].peGreen, 127);
    EXPECT_EQ(s[244].peBlue, 255);
    EXPECT_EQ(s[244].peFlags, PC_NOCOLLAPSE);
    EXPECT_EQ(c[10 + 36 * 5].peRed, 255);
    EXPECT_EQ(c[244].peRed, 255);
    EXPECT_EQ(c[226].peRed, 0);
    // On 8 bits a DIB's tables copy the palettes.
    ShadePalette = shade;
    CubePalette = cube;
    DIB* dib = CreateDIB(1, 1, 8);
    SetDIBShadeColors(dib);
    EXPECT_EQ(Entry(dib, 100).g, s[100].peGreen);
    SetDIBCubeColors(dib);
    EXPECT_EQ(Entry(dib, 100).g, c[100].peGreen);
    free(dib);
    ShadePalette = CubePalette = nullptr;
    DeleteObject(shade);
    DeleteObject(cube);
    DisplayDepth = saved_depth;
}

}  // namespace

}  // namespace palette_test
