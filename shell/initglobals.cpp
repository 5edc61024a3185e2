// initglobals.cpp - InitGlobals and FreeGlobals: the program-wide settings,
// palettes, pens, cursors and document lists set up at start, in their
// fixed order, from the settings globals below them and the folders' own.
#include "core/settings.h"

#include "core/command.h"
#include "core/parse.h"
#include "core/registry.h"
#include "core/settings.h"
#include "core/undo.h"
#include "document/layer.h"
#include "document/object.h"
#include "files/recent.h"
#include "render/palette.h"
#include "shell/startup.h"
#include "view/draw.h"
#include "view/projection.h"
#include "view/viewport.h"

#include "platform/win.h"

#include <cstring>
#include <initializer_list>

namespace {

// A [Colors] key turned into its shading-palette index.
int ColorIndex(const char* key, int red, int green, int blue)
{
    ReadColorSetting("Colors", key, &red, &green, &blue);
    return ShadePaletteIndex(red, green, blue);
}

void Set3(double* v, double x, double y, double z)
{
    v[0] = x, v[1] = y, v[2] = z;
}

void InitialOptionsOfViewAndDocument()
{
    Crosshairs = 0;
    PointSize = 2;
    PointStyle = 0;
    CurrentLayer = 0;
}

}  // namespace

void InitGlobals()
{
    char mode[400];
    // A missing key reads as "Combo", and any text other than the two tested below also gives mode
    // 2.
    GetPrivateProfileString("Stuff", "SelectRect", "Combo", mode, sizeof mode, SettingsPath);
    SelectRectMode = SameTextIgnoringCase(mode, "Window")     ? 0
                     : SameTextIgnoringCase(mode, "Crossing") ? 1
                                                              : 2;

    ShadePalette = CreateShadePalette();
    CubePalette = CreateCubePalette();
    DisplayDepth = DisplayBitsPerPixel();
    ReservedColors = DisplayDepth == 8 ? ReservedColorsPerEnd() : 10;
    // With 10 colours reserved at each end of an 8-bit palette this is 245, the last entry below
    // the reserved top ones. Other depths get -1 for no entry.
    AnimationEntry = DisplayDepth == 8 ? 255 - ReservedColors : -1;
    RealizeGrayPalette();

    RestoreBitmap = LoadBitmap(nullptr, OBM_RESTORE);
    BlackPen = (HPEN)GetStockObject(BLACK_PEN);
    WhitePen = (HPEN)GetStockObject(WHITE_PEN);
    ProgramIcon = LoadIcon(AppInstance, "bront");

    int grey = DisplayDepth >= 8 ? 160 : 128;
    BackgroundIndex = ColorIndex("Background", grey, grey, grey);
    int r = 255, g = 255, b = 0;
    // Read here and not through ColorIndex because the pen needs the red, green and blue values as
    // well as the index.
    ReadColorSetting("Colors", "Select", &r, &g, &b);
    SelectIndex = ShadePaletteIndex(r, g, b);
    SelectPen = CreatePen(PS_SOLID, 1, PALETTERGB(r, g, b));
    GridIndex = ColorIndex("Grid", 192, 192, 192);
    ThickGridIndex = ColorIndex("ThickGrid", 192, 192, 192);
    GridXAxisIndex = ColorIndex("GridXAxis", 255, 0, 0);
    GridYAxisIndex = ColorIndex("GridYAxis", 0, 255, 0);

    Set3(WorldAxes.origin, 0, 0, 0);
    Set3(WorldAxes.xaxis, 1, 0, 0);
    Set3(WorldAxes.yaxis, 0, 1, 0);
    Set3(WorldAxes.zaxis, 0, 0, 1);
    // The default plane is copied from the world axes, so those must be filled first.
    memcpy(DefaultCplane.origin, WorldAxes.origin, sizeof DefaultCplane.origin);
    memcpy(DefaultCplane.xaxis, WorldAxes.xaxis, sizeof DefaultCplane.xaxis);
    memcpy(DefaultCplane.yaxis, WorldAxes.yaxis, sizeof DefaultCplane.yaxis);

    InitialOptions();
    InitialOptionsOfViewAndDocument();

    // The heads are emptied before the lists and layers are set up, so start-up begins with no
    // viewport, object or undo header.
    FirstViewport = nullptr;
    FirstHeader = nullptr;
    UndoHeader = nullptr;

    InitList(&UndoList, (int)sizeof(UNDOREC), 10);
    InitList(&RedoList, (int)sizeof(UNDOREC), 10);
    InitUndoRecord(&UndoRecord);
    LoadRecentFiles();
    // The list must be initialised before CheckLayers works on the layers.
    InitList(&LayerList, (int)sizeof(LAYER), 20);
    CheckLayers();

    // The default is set first and its address passed on, so that the setting can replace it.
    ConsoleOnTop = 1;
    ReadBoolSetting("Stuff", "ConsoleOnTop", &ConsoleOnTop);

    CrosshairCursor = LoadCursor(AppInstance, "crosshair");
    ArrowCursor = LoadCursor(nullptr, IDC_ARROW);
    InvalidCursor = LoadCursor(AppInstance, "invalid");
    HandCursor = LoadCursor(AppInstance, "hand");
    MagCursor = LoadCursor(AppInstance, "mag");

    ResetScreenYFlip();
    // The folders come last, so their own steps can use the palettes, colours, lists and cursors
    // set up above. A folder without such a step has a null entry.
    for (int i = 0; i < FolderTableCount; ++i)
        if (FolderTables[i]->init_globals) FolderTables[i]->init_globals();
}

void FreeGlobals()
{
    // Released in the reverse of the start-up order, so a folder goes before those it may build
    // on, and while the shared palettes and pens still exist.
    for (int i = FolderTableCount - 1; i >= 0; --i)
        if (FolderTables[i]->free_globals) FolderTables[i]->free_globals();
    // The stock palette a display of more than 8 bits gets is not ours to delete.
    HGDIOBJ stock = GetStockObject(DEFAULT_PALETTE);
    if (ShadePalette && ShadePalette != stock) DeleteObject(ShadePalette);
    if (CubePalette && CubePalette != stock) DeleteObject(CubePalette);
    // Clearing the handles after deletion keeps a second call from deleting them twice; the same
    // holds for those below.
    ShadePalette = CubePalette = nullptr;
    if (SelectPen) DeleteObject(SelectPen);
    SelectPen = nullptr;
    if (RestoreBitmap) DeleteObject(RestoreBitmap);
    RestoreBitmap = nullptr;
    // These are stock pens, which belong to the system, so they are forgotten and not deleted.
    BlackPen = WhitePen = nullptr;
    if (ProgramIcon) DestroyIcon(ProgramIcon);
    ProgramIcon = nullptr;
    for (HCURSOR* c : {&CrosshairCursor, &InvalidCursor, &HandCursor, &MagCursor}) {
        if (*c) DestroyCursor(*c);
        *c = nullptr;
    }
    // The arrow is the system's own cursor and is therefore left out of the loop above.
    ArrowCursor = nullptr;
}
