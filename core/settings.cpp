// settings.cpp - the settings file readers, the program-wide options and
// their initial values.
#include "core/settings.h"

#include "core/command.h"
#include "core/parse.h"
#include "core/undo.h"
#include "core/globals.h"

#include "platform/win.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

// Defines program-wide state and reads single values from the settings file. Both readers ask for
// the key with a marker text as the default, so a missing key can be told from one that is
// present, and they write to the caller only when the whole value makes sense; a caller can thus
// preset its default and ignore a 0. The options come from one macro table that is expanded twice,
// once to define the variables and once in InitialOptions to reset them.
int ConsoleOnTop = 1;
int SelectRectMode = 2;

int ReadBoolSetting(const char* section, const char* key, int* out)
{
    static const char kMissing[] = "XX_none_XX";
    char value[500];
    // The marker comes back when the section or key does not exist. Longer values are cut to the
    // 500 bytes of the buffer, terminator included.
    GetPrivateProfileString(section, key, kMissing, value, sizeof value, SettingsPath);
    if (strcmp(value, kMissing) == 0) return 0;
    // The whole value must match one of the words, in either case: "TRUE" is accepted, "yes" is
    // not.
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
    // An unknown word is treated like a missing key: *out keeps what the caller put there.
    return 0;
}

int ReadColorSetting(const char* section, const char* key, int* red, int* green, int* blue)
{
    static const char kMissing[] = "XX_none_XX";
    char value[500];
    GetPrivateProfileString(section, key, kMissing, value, sizeof value, SettingsPath);
    if (strcmp(value, kMissing) == 0) return 0;
    int rgb[3], n = 0;
    // strtok writes terminators into value, which is why a local buffer is split. Runs of
    // separators count as one, so "10, 20  30" gives three words.
    for (char* word = strtok(value, " ,\t"); word; word = strtok(nullptr, " ,\t")) {
        // The count is tested first, so a fourth word is refused before rgb[3] could be written.
        if (n == 3 || !ParseInt(word, &rgb[n])) return 0;
        ++n;
    }
    // Fewer than three numbers, an empty value included, leaves all three outputs alone.
    if (n != 3) return 0;
    int* out[3] = {red, green, blue};
    // Numbers outside 0..255 are pulled to the nearest end rather than refused: "300 -5 128" gives
    // 255, 0, 128.
    for (int i = 0; i < 3; ++i) *out[i] = rgb[i] < 0 ? 0 : rgb[i] > 255 ? 255 : rgb[i];
    return 1;
}

// These indices and the handles below only get their starting values here; InitialOptions does not
// touch them.
int BackgroundIndex = 0;
int SelectIndex = 0;
int GridIndex = 0;
int ThickGridIndex = 0;
int GridXAxisIndex = 0;
int GridYAxisIndex = 0;
HPEN SelectPen = nullptr;

HBITMAP RestoreBitmap = nullptr;
HPEN BlackPen = nullptr;
HPEN WhitePen = nullptr;
HICON ProgramIcon = nullptr;
HCURSOR CrosshairCursor = nullptr;
HCURSOR ArrowCursor = nullptr;
HCURSOR InvalidCursor = nullptr;
HCURSOR HandCursor = nullptr;
HCURSOR MagCursor = nullptr;

WORLDAXES WorldAxes;
CPLANE DefaultCplane;

// Every option below with its initial value, once: the definitions and
// InitialOptions (which gives them back at every start) both expand it.
#define SETTINGS_OPTIONS(X)                                                                        \
    X(double, ZoomInFactor, 0.9)                                                                   \
    X(double, ZoomOutFactor, 1.0 / 0.9)                                                            \
    X(int, ZoomOutLinked, 1)                                                                       \
    X(double, ExtentsBorder, 1.1)                                                                  \
    X(double, PerspectiveExtentsBorder, 0.9)                                                       \
    X(int, PanAbsolute, 0)                                                                         \
    X(double, AbsolutePanStep, 3.0)                                                                \
    X(double, RelativePanFactor, 0.25)                                                             \
    X(int, ReversePan, 0)                                                                          \
    X(int, RotateAbsolute, 0)                                                                      \
    X(double, AbsoluteRotateStep, 5.0 * M_PI / 180.0)                                              \
    X(int, RotateDivisions, 60)                                                                    \
    X(int, ReverseRotate, 0)                                                                       \
    X(int, StopAtPoles, 1)                                                                         \
    X(int, RotateRelativeToView, 0)                                                                \
    X(int, RedrawInterruption, 0)                                                                  \
    X(int, ViewChangesKept, 20)                                                                    \
    X(int, Ortho, 0)                                                                               \
    X(double, OrthoAngle, M_PI / 2)                                                                \
    X(int, GridSnap, 0)                                                                            \
    X(double, PickTolerance, 5.5)                                                                  \
    X(int, MeshDensityX, 30)                                                                       \
    X(int, MeshDensityY, 30)                                                                       \
    X(int, MeshDensityZ, 30)                                                                       \
    X(int, MeshCirclePoints, 30)                                                                   \
    X(int, MeshLayers, 30)                                                                         \
    X(double, OldMeshChordRatio, 0.03)                                                             \
    X(double, OldMeshEdgeFraction, 0.0)                                                            \
    X(double, OldMeshFirstTolerance, 0.0)                                                          \
    X(int, OldMeshDepth, 5)                                                                        \
    X(int, RenderInColor, 1)                                                                       \
    X(int, RenderAntialias, 1)                                                                     \
    X(int, RenderUseViewportSize, 1)                                                               \
    X(int, RenderWidth, 800)                                                                       \
    X(int, RenderHeight, 600)                                                                      \
    X(int, RenderCullBackFaces, 0)                                                                 \
    X(int, RenderShadows, 1)                                                                       \
    X(int, ShadowMapSize, 512)                                                                     \
    X(double, ShadowOffset, 0.5)

// The values are constant expressions, so the variables are set before any static initialiser of
// another file runs. A note taken by such an initialiser would therefore see the real first value.
#define DEFINE_OPTION(type, name, value) type name = value;
// No semicolon follows because each expanded row ends with its own.
SETTINGS_OPTIONS(DEFINE_OPTION)
#undef DEFINE_OPTION
constexpr int kRenderBackground[3] = {160, 160, 160};
// Takes its values from the same constant that InitialOptions copies back, so the two cannot drift
// apart. Arrays do not fit the rows of the table and are therefore handled separately.
int RenderBackground[3] = {kRenderBackground[0], kRenderBackground[1], kRenderBackground[2]};
int RenderAmbient[3] = {0, 0, 0};

// The options above back to their initial values (InitGlobals, at every start).
void InitialOptions()
{
// The type is dropped on purpose: keeping it would declare a local variable of the same name and
// leave the global one unchanged.
#define RESET_OPTION(type, name, value) name = value;
    // A row added to the table is reset here without further work; an option defined outside it
    // needs its own line below.
    SETTINGS_OPTIONS(RESET_OPTION)
#undef RESET_OPTION
    for (int i = 0; i < 3; ++i) RenderBackground[i] = kRenderBackground[i], RenderAmbient[i] = 0;
    // These three are not rows of the table, so their starting values are given here by hand.
    numundo = 5;
    RedoLimit = 5;
    DocumentModified = 0;
}
