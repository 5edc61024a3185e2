// The settings file at start-up and shutdown: defaults when it is missing,
// the display settings read by InitGlobals, the recent files written at
// shutdown and read back at the next start.
#include "app/app_harness.h"
#include "document/layer.h"
#include "files/recent.h"
#include "raster/line_table.h"
#include "render/palette.h"
#include "core/command.h"
#include "shell/mainwnd.h"
#include "core/settings.h"
#include "shell/startup.h"
#include "core/undo.h"
#include "view/draw.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace settings_test {

using apptest::ProgramTest;

namespace {

using SettingsTest = ProgramTest;

// Asks the file itself, not the program's variables. A missing key reads as "(none)", which tells
// it from a key that is present. The buffer has to hold the longest path tested, a little over
// 4000 characters.
std::string Read(const char* section, const char* key)
{
    char value[8192];
    GetPrivateProfileString(section, key, "(none)", value, sizeof value, SettingsPath);
    return value;
}

TEST_F(SettingsTest, AMissingFileGivesTheDefaults)
{
    // Whatever an earlier run in this process left is given back its
    // initial value at the start.
    for (double* d : {&ZoomInFactor, &ZoomOutFactor, &ExtentsBorder, &PerspectiveExtentsBorder,
                      &AbsolutePanStep, &RelativePanFactor, &AbsoluteRotateStep, &OrthoAngle,
                      &PickTolerance, &OldMeshChordRatio, &ShadowOffset})
        *d = -7;
    // None of the defaults checked below is -7, so a variable that the start does not set shows up
    // as a failure.
    for (int* i : {&RotateDivisions, &PointSize,      &ViewChangesKept,  &MeshDensityX,
                   &ShadowMapSize,   &numundo,        &RedoLimit,        &ZoomOutLinked,
                   &PanAbsolute,     &RotateAbsolute, &StopAtPoles,      &Ortho,
                   &GridSnap,        &Crosshairs,     &PointStyle,       &RedrawInterruption,
                   &RenderAntialias, &RenderShadows,  &DocumentModified, &CurrentLayer,
                   &RenderInColor,   &RenderWidth})
        *i = -7;
    ASSERT_TRUE(Start());
    EXPECT_EQ(SelectRectMode, 2);
    EXPECT_EQ(ConsoleOnTop, 1);
    EXPECT_EQ(BackgroundIndex, ShadePaletteIndex(160, 160, 160))
        << "the display has more than 8 bits";
    EXPECT_EQ(SelectIndex, ShadePaletteIndex(255, 255, 0));
    EXPECT_EQ(GridIndex, ShadePaletteIndex(192, 192, 192));
    EXPECT_EQ(ThickGridIndex, ShadePaletteIndex(192, 192, 192));
    EXPECT_EQ(GridXAxisIndex, ShadePaletteIndex(255, 0, 0));
    EXPECT_EQ(GridYAxisIndex, ShadePaletteIndex(0, 255, 0));
    // The pen holds a colour of its own, so it is checked apart from SelectIndex. PALETTERGB sets
    // a flag in the high byte, so a plain RGB value would not compare equal.
    LOGPEN lp{};
    ASSERT_TRUE(GetObject(SelectPen, sizeof lp, &lp));
    EXPECT_EQ(lp.lopnColor, PALETTERGB(255, 255, 0));

    // The values are copied when the array is built, so it has to come after Start. Whole-number
    // settings are cast to double to share the table. Angles are in radians: the rotate step of 5
    // degrees is about 0.0873.
    struct {
        const char* name;
        double value, expected;
    } options[] = {
        {"zoom in", ZoomInFactor, 0.9},
        {"zoom out", ZoomOutFactor, 1 / 0.9},
        {"extents border", ExtentsBorder, 1.1},
        {"perspective border", PerspectiveExtentsBorder, 0.9},
        {"pan step", AbsolutePanStep, 3.0},
        {"pan factor", RelativePanFactor, 0.25},
        {"rotate step", AbsoluteRotateStep, 5 * M_PI / 180},
        {"divisions", (double)RotateDivisions, 60},
        {"ortho angle", OrthoAngle, M_PI / 2},
        {"pick tolerance", PickTolerance, 5.5},
        {"point size", (double)PointSize, 2},
        {"view changes", (double)ViewChangesKept, 20},
        {"mesh density", (double)MeshDensityX, 30},
        {"chord ratio", OldMeshChordRatio, 0.03},
        {"shadow map", (double)ShadowMapSize, 512},
        {"shadow offset", ShadowOffset, 0.5},
        {"undo steps", (double)numundo, 5},
        {"redo steps", (double)RedoLimit, 5},
    };
    // This comparison allows a few units in the last place, which matters for computed values such
    // as 1 / 0.9.
    for (auto& o : options) EXPECT_DOUBLE_EQ(o.value, o.expected) << o.name;
    struct {
        const char* name;
        int value, expected;
    } flags[] = {
        {"zoom out linked", ZoomOutLinked, 1},
        {"pan absolute", PanAbsolute, 0},
        {"rotate absolute", RotateAbsolute, 0},
        {"stop at poles", StopAtPoles, 1},
        {"ortho", Ortho, 0},
        {"grid snap", GridSnap, 0},
        {"crosshairs", Crosshairs, 0},
        {"point style", PointStyle, 0},
        {"redraw", RedrawInterruption, 0},
        {"antialias", RenderAntialias, 1},
        {"shadows", RenderShadows, 1},
        {"modified", DocumentModified, 0},
        {"current layer", CurrentLayer, 0},
        {"colour", RenderInColor, 1},
        {"width", RenderWidth, 800},
    };
    for (auto& f : flags) EXPECT_EQ(f.value, f.expected) << f.name;
    // One component of an axis from each plane tells a plane that was set up from one left at
    // zero.
    EXPECT_EQ(DefaultCplane.xaxis[0], 1.0);
    EXPECT_EQ(DefaultCplane.yaxis[1], 1.0);
    EXPECT_EQ(WorldAxes.zaxis[2], 1.0);
    EXPECT_EQ(LayerCount(), 1);
    EXPECT_EQ(RecentFiles.count, 0);
    EXPECT_EQ(RecentFilesMax, 10);
    EXPECT_TRUE(ProgramIcon && CrosshairCursor && ArrowCursor && InvalidCursor && HandCursor &&
                MagCursor)
        << "the icon and cursors load from the program's resources";
    EXPECT_NE(RestoreBitmap, nullptr);
}

TEST_F(SettingsTest, DisplaySettingsAreRead)
{
    // The expected modes are 0 for window, 1 for crossing and 2 for box. In the second case blanks
    // separate the colour parts as well as commas do, and parts are clamped to 0 to 255, so 300,
    // -5, 7 becomes 255, 0, 7. In the third, "off" does not switch ConsoleOnTop off, and colours
    // with two or four parts leave the defaults.
    struct Case {
        const char* settings;
        int select_rect, console_on_top;
        int select[3], background[3];
    } cases[] = {
        {"[Stuff]\nSelectRect=crossing\nConsoleOnTop=FALSE\n[Colors]\nSelect=0,0,255\n",
         1,
         0,
         {0, 0, 255},
         {160, 160, 160}},
        {"[Stuff]\nSelectRect=Window\nConsoleOnTop=0\n[Colors]\nSelect=0 0 255\nBackground=300 , "
         "-5 , 7\n",
         0,
         0,
         {0, 0, 255},
         {255, 0, 7}},
        {"[Stuff]\nSelectRect=Box\nConsoleOnTop=off\n[Colors]\nSelect=0,0\nBackground=1,2,3,4\n",
         2,
         1,
         {255, 255, 0},
         {160, 160, 160}},
    };
    for (const Case& c : cases) {
        WriteSettings(c.settings);
        ASSERT_TRUE(Start()) << c.settings;
        EXPECT_EQ(SelectRectMode, c.select_rect) << c.settings;
        EXPECT_EQ(ConsoleOnTop, c.console_on_top) << c.settings;
        EXPECT_EQ(SelectIndex, ShadePaletteIndex(c.select[0], c.select[1], c.select[2]))
            << c.settings;
        EXPECT_EQ(BackgroundIndex,
                  ShadePaletteIndex(c.background[0], c.background[1], c.background[2]))
            << c.settings;
        // The program is closed before the file is removed, because shutdown writes to the
        // settings file and could create it again. The next case then starts from its own text
        // alone.
        Close();
        remove((Folder() + "/Bront.ini").c_str());
    }
}

// Twelve recent files with Max 10: the newest ten are read, written back
// at shutdown, the keys 11 to 30 deleted, and the next start reads the same
// ten.
TEST_F(SettingsTest, RecentFilesAreWrittenAtShutdownAndReadBack)
{
    // Key 25 lies beyond Max and beyond the twelve entries: it must not be read, and must be gone
    // after shutdown.
    std::string text = "[RecentFiles]\nMax=10\n";
    for (int i = 1; i <= 12; ++i)
        text += std::to_string(i) + "=/models/m" + std::to_string(i) + ".3dm\n";
    text += "25=/stale.3dm\n";
    WriteSettings(text.c_str());
    ASSERT_TRUE(Start());
    ASSERT_EQ(RecentFiles.count, 10);
    // Keys in the file count from 1 and RecentFile counts from 0, so key 1 is entry 0 and key 10
    // is entry 9.
    EXPECT_STREQ(RecentFile(0), "/models/m1.3dm");
    EXPECT_STREQ(RecentFile(9), "/models/m10.3dm");
    Close();
    EXPECT_EQ(Read("RecentFiles", "10"), "/models/m10.3dm");
    EXPECT_EQ(Read("RecentFiles", "11"), "(none)");
    EXPECT_EQ(Read("RecentFiles", "12"), "(none)");
    EXPECT_EQ(Read("RecentFiles", "25"), "(none)");
    EXPECT_EQ(Read("RecentFiles", "Max"), "10") << "Max is left as the user wrote it";

    // This start reads the list as the shutdown above wrote it, no longer the text made by the
    // test.
    ASSERT_TRUE(Start());
    ASSERT_EQ(RecentFiles.count, 10);
    EXPECT_STREQ(RecentFile(3), "/models/m4.3dm");
    Close();
}

// Paths of any length come back whole (a cut one names another file).
TEST_F(SettingsTest, LongRecentPathsAreKeptWhole)
{
    // With the "/" and ".3dm" added below, the paths are 304, 305, 516 and 4005 characters long.
    std::string lengths[] = {std::string(299, 'a'), std::string(300, 'b'),
                             std::string(511, 'c'), std::string(4000, 'd')};
    std::string text = "[RecentFiles]\n";
    for (int i = 0; i < 4; ++i) {
        lengths[i] = "/" + lengths[i] + ".3dm";
        text += std::to_string(i + 1) + "=" + lengths[i] + "\n";
    }
    WriteSettings(text.c_str());
    // The first run reads the text made here, the second what the first run's Close wrote, so a
    // path cut on reading or on writing is found.
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(Start());
        ASSERT_EQ(RecentFiles.count, 4);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(std::string(RecentFile(i)), lengths[i]) << i;
        Close();
    }
    EXPECT_EQ(Read("RecentFiles", "4").size(), lengths[3].size());
}

TEST_F(SettingsTest, AnEntryXEndsTheRecentList)
{
    // The X stops the reading, so "/c.3dm" after it is not loaded although its key follows in
    // order.
    WriteSettings("[RecentFiles]\n1=/a.3dm\n2=X\n3=/c.3dm\n");
    ASSERT_TRUE(Start());
    ASSERT_EQ(RecentFiles.count, 1);
    EXPECT_STREQ(RecentFile(0), "/a.3dm");
    // A newer file goes to the front; an equal one moves there; names that
    // differ in case are two files.
    snprintf(ModelFileName, sizeof ModelFileName, "%s", "/b.3dm");
    // The list goes from {/a} to {/b, /a} and then {/A, /b, /a}. Adding "/a.3dm" again moves it to
    // the front, {/a, /A, /b}, and the count stays 3. Each addition depends on ModelFileName, set
    // just before: with "Untitled.3dm" there, the last one does nothing.
    AddRecentFile("/b.3dm");
    AddRecentFile("/A.3DM");
    ASSERT_EQ(RecentFiles.count, 3);
    EXPECT_STREQ(RecentFile(0), "/A.3DM");
    EXPECT_STREQ(RecentFile(1), "/b.3dm");
    EXPECT_STREQ(RecentFile(2), "/a.3dm");
    AddRecentFile("/a.3dm");
    ASSERT_EQ(RecentFiles.count, 3);
    EXPECT_STREQ(RecentFile(0), "/a.3dm");
    snprintf(ModelFileName, sizeof ModelFileName, "%s", "Untitled.3dm");
    AddRecentFile("/c.3dm");
    EXPECT_EQ(RecentFiles.count, 3) << "nothing while the document is untitled";
    Close();
    EXPECT_EQ(Read("RecentFiles", "1"), "/a.3dm");
    EXPECT_EQ(Read("RecentFiles", "4"), "(none)");
}

// A start that fails before the settings are read must not write back the
// empty list it never loaded over the user's files.
TEST_F(SettingsTest, AStartThatFailsLeavesTheRecentFilesAlone)
{
    WriteSettings("[RecentFiles]\n1=/a.3dm\n2=/b.3dm\n");
    // The allocator is a global that later tests use too, so it is kept here and put back right
    // after the failed start.
    void* (*saved)(size_t) = LineTableAlloc;
    LineTableAlloc = [](size_t) -> void* { return nullptr; };
    // EXPECT goes on after a failure; an ASSERT would leave the test before LineTableAlloc is
    // restored, and later starts would fail as well.
    EXPECT_FALSE(Start());
    LineTableAlloc = saved;
    EXPECT_EQ(Read("RecentFiles", "1"), "/a.3dm");
    EXPECT_EQ(Read("RecentFiles", "2"), "/b.3dm");
}

// Minimised, the main window shows the program icon, which none of its
// children (viewport frame, console, status bar) may cover; it is also the
// icon a drag shows.
TEST_F(SettingsTest, TheMinimisedMainWindowShowsTheProgramIcon)
{
    ASSERT_TRUE(Start());
    ASSERT_NE(ProgramIcon, nullptr);
    EXPECT_EQ((HICON)SendMessage(MainWindow, WM_QUERYDRAGICON, 0, 0), ProgramIcon);
    ShowWindow(MainWindow, SW_MINIMIZE);
    // Lets the waiting messages run, so that the window is minimised and painted before its state
    // and pixels are read.
    RunUntilIdle();
    ASSERT_TRUE(IsIconic(MainWindow));
    POINT o{0, 0};
    // ScreenPixel and WindowFromPoint take screen coordinates, so the window's client origin is
    // converted once and the icon's pixels are counted from it.
    ClientToScreen(MainWindow, &o);
    // The icon's blue tile and the red control point at (16, 6).
    EXPECT_EQ(headless::ScreenPixel(o.x + 10, o.y + 10), RGB(0, 64, 160));
    // A second colour inside the tile shows that the icon itself was drawn, not just a blue area.
    EXPECT_EQ(headless::ScreenPixel(o.x + 16, o.y + 6), RGB(220, 0, 0));
    // A visible child over this point would be returned in place of the main window.
    EXPECT_EQ(WindowFromPoint(POINT{o.x + 16, o.y + 16}), MainWindow);
}

}  // namespace

}  // namespace settings_test
