// palette.cpp - the shading and cube palettes and 8-bit colour tables.
#include "render/palette.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Builds the 256-entry logical palettes, fills the colour tables of 8-bit DIBs with matching
// layouts and turns RGB colours into indices of those layouts. On an 8-bit display the tables are
// copied from ShadePalette or CubePalette; otherwise they are computed directly with 10 reserved
// entries at each end. DisplayDepth makes that choice and ReservedColors shifts the index ranges,
// so both must stay the same between filling a table and computing indices for it. The fill
// functions, the table functions and the index functions repeat the same offsets and have to be
// changed together.
HPALETTE ShadePalette = nullptr;
HPALETTE CubePalette = nullptr;
int DisplayDepth = 0;
int ReservedColors = 10;
int AnimationEntry = -1;

// The static colours of entries 0-9 and 246-255 (red, green, blue), used in
// the colour tables of 8-bit DIBs when the display has no palette.
static const BYTE kStaticColors[20][3] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

static bool EightBitDisplay()
{
    return DisplayDepth == 8;
}

int DisplayBitsPerPixel()
{
    HDC hdc = GetDC(nullptr);
    if (!hdc) return 0;
    int bits = GetDeviceCaps(hdc, BITSPIXEL) * GetDeviceCaps(hdc, PLANES);
    ReleaseDC(nullptr, hdc);
    return bits;
}

int ReservedColorsPerEnd()
{
    if (DisplayBitsPerPixel() != 8) return 10;
    HDC hdc = GetDC(nullptr);
    int reserved = hdc ? GetDeviceCaps(hdc, NUMRESERVED) : 0;
    if (hdc) ReleaseDC(nullptr, hdc);
    // NUMRESERVED counts both ends together, hence the halving: 24 gives 12 per end. A missing DC
    // counts as 0 and gives 10.
    return (reserved > 20 ? reserved : 20) / 2;
}

void SystemPaletteEntries(PALETTEENTRY* entries)
{
    // Cleared first so that the entries are black, not random, when the display gives no DC or no
    // palette.
    memset(entries, 0, 256 * sizeof(PALETTEENTRY));
    HDC hdc = GetDC(nullptr);
    if (hdc) {
        GetSystemPaletteEntries(hdc, 0, 256, entries);
        ReleaseDC(nullptr, hdc);
    }
    int r = ReservedColors;
    // Replaces the flags the system returned. PC_NOCOLLAPSE asks for a slot of its own for an
    // entry instead of a match with an existing colour.
    for (int i = 0; i < 256; ++i) entries[i].peFlags = (i < r || i >= 256 - r) ? 0 : PC_NOCOLLAPSE;
}

// A logical palette of 256 entries in one block.
static LOGPALETTE* NewLogPalette()
{
    // LOGPALETTE already contains one entry, so 255 more make 256.
    auto* lp = (LOGPALETTE*)calloc(1, sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
    if (!lp) return nullptr;
    lp->palVersion = 0x300;
    lp->palNumEntries = 256;
    return lp;
}

static void SetEntry(PALETTEENTRY* e, int red, int green, int blue)
{
    e->peRed = (BYTE)red;
    e->peGreen = (BYTE)green;
    e->peBlue = (BYTE)blue;
    e->peFlags = PC_NOCOLLAPSE;
}

// Builds a palette from the system entries with fill() writing the formula
// ranges; the animation entry 255 - R keeps its system colour.
static HPALETTE BuildPalette(void (*fill)(PALETTEENTRY*, int))
{
    // The stock palette is shared, yet callers may delete the result like any other, since
    // DeleteObject does no harm to a stock object.
    if (!EightBitDisplay()) return (HPALETTE)GetStockObject(DEFAULT_PALETTE);
    LOGPALETTE* lp = NewLogPalette();
    if (!lp) return nullptr;
    PALETTEENTRY* e = lp->palPalEntry;
    SystemPaletteEntries(e);
    int r = ReservedColors;
    fill(e, r);
    // Set after fill, whose ramps stop before this index. PC_RESERVED marks the entry for palette
    // animation and keeps other windows from matching colours to it.
    e[255 - r].peFlags = PC_RESERVED;
    HPALETTE palette = CreatePalette(lp);
    // CreatePalette has made its own copy of the entries.
    free(lp);
    return palette;
}

static void FillShade(PALETTEENTRY* e, int r)
{
    for (int i = 0; i < 64; ++i) SetEntry(&e[r + i], i * 255 / 63, i * 255 / 63, i * 255 / 63);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            for (int k = 0; k < 5; ++k)
                SetEntry(&e[r + 64 + 25 * i + 5 * j + k], i * 255 / 4, j * 255 / 4, k * 255 / 4);
    // The blue ramp takes what is left between the cube and the animation entry: its last index is
    // r + 189 + n = 254 - r. With r = 10, n is 45 and the ramp runs from 199 to 244.
    int n = 65 - 2 * r;
    for (int i = 0; i <= n && r + 189 + i < 255 - r; ++i)
        SetEntry(&e[r + 189 + i], 0, 0, n > 0 ? i * 255 / n : 0);
}

static void FillCube(PALETTEENTRY* e, int r)
{
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            for (int k = 0; k < 6; ++k)
                SetEntry(&e[r + 36 * i + 6 * j + k], i * 255 / 5, j * 255 / 5, k * 255 / 5);
    // The grey ramp ends at r + 216 + n = 254 - r; with r = 10, n is 18 and it covers 226 to 244.
    // For r = 19 n is 0, which the test below keeps out of the division.
    int n = 38 - 2 * r;
    for (int i = 0; i <= n && r + 216 + i < 255 - r; ++i) {
        int g = n > 0 ? i * 255 / n : 0;
        SetEntry(&e[r + 216 + i], g, g, g);
    }
}

HPALETTE CreateShadePalette()
{
    return BuildPalette(FillShade);
}
HPALETTE CreateCubePalette()
{
    return BuildPalette(FillCube);
}

HPALETTE CreateGrayPalette()
{
    LOGPALETTE* lp = NewLogPalette();
    if (!lp) return nullptr;
    for (int i = 0; i < 256; ++i) SetEntry(&lp->palPalEntry[i], i, i, i);
    HPALETTE palette = CreatePalette(lp);
    free(lp);
    return palette;
}

void RealizeGrayPalette()
{
    HPALETTE gray = CreateGrayPalette();
    if (!gray) return;
    HDC hdc = GetDC(nullptr);
    if (hdc) {
        HPALETTE old = SelectPalette(hdc, gray, TRUE);
        RealizePalette(hdc);
        // The old palette goes back before the release and the deletion, because a palette must
        // not be deleted while a DC has it selected.
        if (old) SelectPalette(hdc, old, TRUE);
        ReleaseDC(nullptr, hdc);
    }
    DeleteObject(gray);
}

// --- colour tables of 8-bit DIBs ----------------------------------------------------------------

static RGBQUAD* Table(DIB* dib)
{
    // The table is taken to start right behind a 40-byte BITMAPINFOHEADER; a DIB with a longer
    // header would be written in the wrong place.
    return (RGBQUAD*)((uint8_t*)dib + 40);
}
static bool HasFullTable(const DIB* dib)
{
    return DIBNumColors(dib) == 256;
}

static void SetQuad(RGBQUAD* q, int red, int green, int blue)
{
    q->rgbRed = (BYTE)red;
    q->rgbGreen = (BYTE)green;
    q->rgbBlue = (BYTE)blue;
}

// Copies entries first..last of a palette into the table.
static void CopyPaletteEntries(DIB* dib, HPALETTE palette, int first, int last)
{
    PALETTEENTRY e[256];
    // A palette with fewer than 256 entries fills only the front of the array; the rest then reads
    // as black.
    memset(e, 0, sizeof e);
    GetPaletteEntries(palette, 0, 256, e);
    RGBQUAD* t = Table(dib);
    for (int i = first; i <= last; ++i) SetQuad(&t[i], e[i].peRed, e[i].peGreen, e[i].peBlue);
}

void SetDIBSystemColors(DIB* dib)
{
    if (!HasFullTable(dib)) return;
    if (EightBitDisplay()) {
        CopyPaletteEntries(dib, ShadePalette, 0, 255);
        return;
    }
    RGBQUAD* t = Table(dib);
    // The first ten static colours go to 0-9 and the other ten to 246-255. Entries 10 to 245 keep
    // what they held, and the shade and cube functions write their ranges after calling this one.
    for (int i = 0; i < 10; ++i) {
        SetQuad(&t[i], kStaticColors[i][0], kStaticColors[i][1], kStaticColors[i][2]);
        SetQuad(&t[246 + i], kStaticColors[10 + i][0], kStaticColors[10 + i][1],
                kStaticColors[10 + i][2]);
    }
}

void SetDIBShadeColors(DIB* dib)
{
    if (!HasFullTable(dib)) return;
    if (EightBitDisplay()) {
        CopyPaletteEntries(dib, ShadePalette, 0, 255);
        return;
    }
    // Supplies the static colours at both ends. The fixed offsets below are those of R = 10, the
    // value ReservedColorsPerEnd returns for a display that is not 8 bits deep: greys from 10,
    // cube from 74, blue from 199.
    SetDIBSystemColors(dib);
    RGBQUAD* t = Table(dib);
    for (int i = 10; i <= 244; ++i) SetQuad(&t[i], 0, 0, 0);
    for (int i = 0; i < 64; ++i) SetQuad(&t[10 + i], i * 255 / 63, i * 255 / 63, i * 255 / 63);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            for (int k = 0; k < 5; ++k)
                SetQuad(&t[74 + 25 * i + 5 * j + k], i * 255 / 4, j * 255 / 4, k * 255 / 4);
    // Without a display palette the blue ramp runs on into the animation
    // entry: 47 entries up to 245.
    for (int i = 0; i <= 46; ++i) SetQuad(&t[199 + i], 0, 0, i * 255 / 46);
}

void SetDIBCubeColors(DIB* dib)
{
    if (!HasFullTable(dib)) return;
    if (EightBitDisplay()) {
        // Copies just the range between the reserved ends, so the table's outer entries keep what
        // they held.
        CopyPaletteEntries(dib, CubePalette, ReservedColors, 255 - ReservedColors);
        return;
    }
    SetDIBSystemColors(dib);
    RGBQUAD* t = Table(dib);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            for (int k = 0; k < 6; ++k)
                SetQuad(&t[10 + 36 * i + 6 * j + k], i * 255 / 5, j * 255 / 5, k * 255 / 5);
}

void SaveDIBColorTable(const DIB* dib, RGBQUAD* table)
{
    // The caller's array must have room for 256 entries. It stays untouched for a DIB without a
    // full table, and RestoreDIBColorTable skips the same DIBs, so the pair can be called without
    // a test.
    if (HasFullTable(dib)) memcpy(table, (const uint8_t*)dib + 40, 256 * sizeof(RGBQUAD));
}

void RestoreDIBColorTable(DIB* dib, const RGBQUAD* table)
{
    if (HasFullTable(dib)) memcpy(Table(dib), table, 256 * sizeof(RGBQUAD));
}

void SetDIBPaletteIndices(DIB* dib)
{
    if (!HasFullTable(dib)) return;
    auto* t = (uint8_t*)Table(dib);
    // The indices are 2 bytes wide and fill only the first 512 of the table's 1024 bytes; the rest
    // becomes 0. The colours are lost here, so SaveDIBColorTable has to run before.
    memset(t, 0, 256 * sizeof(RGBQUAD));
    for (int i = 0; i < 256; ++i) {
        t[2 * i] = (uint8_t)(i & 0xFF);
        t[2 * i + 1] = (uint8_t)(i >> 8);
    }
}

// --- colour to index --------------------------------------------------------------------------------

// round(v) with halves away from zero, clamped to 0..top.
static int LevelPalette(double v, int top)
{
    int n = (int)(v >= 0 ? floor(v + 0.5) : -floor(0.5 - v));
    return n < 0 ? 0 : n > top ? top : n;
}

int ShadePaletteIndex(int red, int green, int blue)
{
    int r = ReservedColors;
    // Exact greys use the finer ramp of 64 levels: 128 gives 31.6, rounded to 32, so index 42 with
    // r = 10. Other colours go to the 5-level cube: (255, 128, 0) has the levels 4, 2, 0 and gives
    // 10 + 64 + 100 + 10 = 184.
    if (red == green && green == blue) return r + LevelPalette(red * 63.0 / 255.0, 63);
    return r + 64 + 25 * LevelPalette(red * 4.0 / 255.0, 4) + 5 * LevelPalette(green * 4.0 / 255.0, 4) +
           LevelPalette(blue * 4.0 / 255.0, 4);
}

int CubePaletteIndex(int red, int green, int blue)
{
    int r = ReservedColors;
    int n = 38 - 2 * r;
    // Greys are spread over the n + 1 ramp entries: with r = 10, 128 gives level 9 of 18 and index
    // 235. Other colours take the nearest of 6 levels per component: (255, 128, 0) has 5, 3, 0 and
    // gives 10 + 180 + 18 = 208.
    if (red == green && green == blue) return r + 216 + LevelPalette((double)n * red / 255.0, n);
    return r + 36 * LevelPalette(red * 5.0 / 255.0, 5) + 6 * LevelPalette(green * 5.0 / 255.0, 5) +
           LevelPalette(blue * 5.0 / 255.0, 5);
}
