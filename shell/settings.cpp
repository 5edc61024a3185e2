// settings.cpp - the settings file readers.
#include "shell/settings.h"

#include "render/palette.h"
#include "shell/parse.h"
#include "shell/startup.h"

#include "platform/win.h"
#include "view/projection.h"

#include <cstring>
#include <initializer_list>

// Reads yes/no and colour values from the settings file and turns them at start-up into the
// palette indices, pen and options that other code shares as globals. The two readers change their
// outputs only on success, so callers load a default first and may ignore the result. InitGlobals
// makes the palettes before it turns a colour into an index, and FreeGlobals deletes and nulls the
// handles.
int ConsoleOnTop = 1;

int ReadBoolSetting(const char* section, const char* key, int* out)
{
    static const char kMissing[] = "XX_none_XX";
    char value[500];
    GetPrivateProfileString(section, key, kMissing, value, sizeof value, SettingsPath);
    // The marker comes back when the key or section is absent, which tells a missing key from one
    // that is present but empty.
    if (strcmp(value, kMissing) == 0) return 0;
    for (const char* yes : {"y", "true", "1"})
        if (SameTextIgnoringCase(value, yes)) {
            *out = 1;
            return 1;
        }
    for (const char* no : {"n", "false", "0"})
        if (SameTextIgnoringCase(value, no)) {
            *out = 0;
            return 1;
        }
    return 0;
}

int ReadColorSetting(const char* section, const char* key, int* red, int* green, int* blue)
{
    static const char kMissing[] = "XX_none_XX";
    char value[500];
    GetPrivateProfileString(section, key, kMissing, value, sizeof value, SettingsPath);
    if (strcmp(value, kMissing) == 0) return 0;
    int rgb[3], n = 0;
    for (char* word = strtok(value, " ,\t"); word; word = strtok(nullptr, " ,\t")) {
        // The count is tested before ParseInt gets an address, so a fourth word such as in "10 20
        // 30 40" refuses the whole value instead of writing past rgb.
        if (n == 3 || !ParseInt(word, &rgb[n])) return 0;
        ++n;
    }
    if (n != 3) return 0;
    int* out[3] = {red, green, blue};
    // Reached only with three good integers, so a failure never leaves a half-set colour; "300 -5
    // 20" gives 255, 0, 20.
    for (int i = 0; i < 3; ++i) *out[i] = rgb[i] < 0 ? 0 : rgb[i] > 255 ? 255 : rgb[i];
    return 1;
}

int BackgroundIndex = 0;
int SelectIndex = 0;
int GridIndex = 0;
int ThickGridIndex = 0;
int GridXAxisIndex = 0;
int GridYAxisIndex = 0;
HPEN SelectPen = nullptr;
HBITMAP RestoreBitmap = nullptr;
int RedrawInterruption = 0;

// A [Colors] key turned into its shading-palette index.
static int ColorIndex(const char* key, int red, int green, int blue)
{
    // The result can be ignored: without a usable key the parameters still hold the caller's
    // defaults.
    ReadColorSetting("Colors", key, &red, &green, &blue);
    return ShadePaletteIndex(red, green, blue);
}

void InitGlobals()
{
    ShadePalette = CreateShadePalette();
    CubePalette = CreateCubePalette();
    DisplayDepth = DisplayBitsPerPixel();
    ReservedColors = DisplayDepth == 8 ? ReservedColorsPerEnd() : 10;
    // With 10 reserved colours per end this is entry 245, the last one below the reserved 246 to
    // 255.
    AnimationEntry = DisplayDepth == 8 ? 255 - ReservedColors : -1;
    RealizeGrayPalette();
    RestoreBitmap = LoadBitmap(nullptr, OBM_RESTORE);

    int grey = DisplayDepth >= 8 ? 160 : 128;
    BackgroundIndex = ColorIndex("Background", grey, grey, grey);
    int r = 255, g = 255, b = 0;
    // Read here and not through ColorIndex because the pen needs the three components as well as
    // the index.
    ReadColorSetting("Colors", "Select", &r, &g, &b);
    SelectIndex = ShadePaletteIndex(r, g, b);
    SelectPen = CreatePen(PS_SOLID, 1, PALETTERGB(r, g, b));
    GridIndex = ColorIndex("Grid", 192, 192, 192);
    ThickGridIndex = ColorIndex("ThickGrid", 192, 192, 192);
    GridXAxisIndex = ColorIndex("GridXAxis", 255, 0, 0);
    GridYAxisIndex = ColorIndex("GridYAxis", 0, 255, 0);

    ConsoleOnTop = 1;
    ReadBoolSetting("Stuff", "ConsoleOnTop", &ConsoleOnTop);
    ResetScreenYFlip();
}

void FreeGlobals()
{
    // The stock palette a display of more than 8 bits gets is not ours to delete.
    HGDIOBJ stock = GetStockObject(DEFAULT_PALETTE);
    if (ShadePalette && ShadePalette != stock) DeleteObject(ShadePalette);
    if (CubePalette && CubePalette != stock) DeleteObject(CubePalette);
    ShadePalette = CubePalette = nullptr;
    if (SelectPen) DeleteObject(SelectPen);
    SelectPen = nullptr;
    if (RestoreBitmap) DeleteObject(RestoreBitmap);
    RestoreBitmap = nullptr;
}
