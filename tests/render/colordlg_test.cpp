// The named colours and the colour dialog: the colour file's lines as a
// table (each edge of its syntax), then the dialog on the running program,
// driven by steps that click and type the way a user does: testcolor on
// black, a named colour's fields, 400 typed as the hue, a double click,
// Escape, out-of-range file colours, and Edit Layers' colour cell.
#include "app/app_harness.h"
#include "support/dialog_driver.h"
#include "core/command.h"
#include "core/globals.h"
#include "core/list.h"
#include "document/layer.h"
#include "platform/test.h"
#include "render/colordlg.h"
#include "render/colormodel.h"
#include "render/colorwheel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace colordlg_test {

namespace fs = std::filesystem;

namespace {

// Checks the named-colour table through its text form, and the colour dialog by playing user input
// into it while it is open. NamedColors, ColorDialogWindow and ColorDialogWheel are globals that
// the tests and the program share, so the fixtures set up and tear down around them. A dialog test
// queues its steps first and then makes the call that opens the dialog, because that call returns
// only once the dialog has closed. The last step of each list therefore has to close it. Where a
// step clicks or types, the effect is generally checked in the next step.
const NAMEDCOLOR& Entry(int i)
{
    return *static_cast<const NAMEDCOLOR*>(GetListItem(&NamedColors, i));
}

// Joins the table as "name red green blue" with "|" between entries, so one string comparison
// covers count, order and values. An empty table gives an empty string.
std::string Entries()
{
    std::string s;
    for (int i = 0; i < NamedColors.count; ++i) {
        const NAMEDCOLOR& c = Entry(i);
        s += (i ? "|" : "") + std::string(c.name) + " " + std::to_string(c.red) + " " + std::to_string(c.green) +
             " " + std::to_string(c.blue);
    }
    return s;
}

class NamedColorFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X's in place with the name it picked.
        char tmpl[] = "/tmp/bront-colors-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        folder_ = tmpl;
    }
    void TearDown() override
    {
        // The table is global, so it is emptied here to keep one test's entries out of the next.
        FreeNamedColors();
        std::error_code ec;
        // The overload with an error code does not throw, so a failed removal cannot disturb the
        // test's outcome.
        fs::remove_all(folder_, ec);
    }
    // The table read from a file holding exactly these bytes.
    std::string Read(const std::string& bytes, int* result = nullptr)
    {
        const std::string path = folder_ + "/colors.txt";
        FILE* f = fopen(path.c_str(), "wb");
        // Written by length in binary mode, so NUL bytes and CR LF pairs reach the file unchanged.
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        const int r = ReadNamedColorsFile(path.c_str());
        if (result) *result = r;
        return Entries();
    }
    std::string folder_;
};

TEST_F(NamedColorFile, LinesOfFourWordsAreColours)
{
    const std::string name492(492, 'n');
    const std::string long499 = name492 + " 1 2 3";  // 498 characters
    // 493 letters and " 4 5 6" make 499 characters, and the "7" is the 500th. It falls into a
    // second part of one word, which gives no entry, so blue stays 6 and does not become 67.
    const std::string long500 = std::string(493, 'm') + " 4 5 6" + "7";
    const std::string part = std::string("P 7 8 9") + std::string(492, ' ');  // 499 characters
    // The first two parts are padded with spaces to 499 characters each, so the cuts fall exactly
    // before "Q" and before "ZZ". That is 499 + 499 + 2 = 1000, and the last part has too few
    // words to be a colour.
    const std::string long1000 = part + "Q 10 11 12" + std::string(489, ' ') + "ZZ";
    struct Row {
        const char* what;
        // A std::string and not a C string, because two rows contain NUL bytes and pass their
        // length explicitly, 21 and 25.
        std::string bytes;
        std::string entries;
    } rows[] = {
        {"one entry", "Red 255 0 0\n", "Red 255 0 0"},
        {"a two-word name", "Dark Red 139 0 0\n", ""},
        {"two numbers", "Half 1 2\n", ""},
        {"a letter for a number", "Bad 1 2 x\n", ""},
        {"trailing characters after digits", "Abc 12abc 5 6\n", "Abc 12 5 6"},
        {"signs and numbers out of range stay", "Hot +300 -5 256\n", "Hot 300 -5 256"},
        {"duplicates stay", "Dup 1 1 1\nDup 2 2 2\n", "Dup 1 1 1|Dup 2 2 2"},
        {"no comment syntax", "#x 1 2 3\n# 1 2 3\n; a b c\n", "#x 1 2 3|# 1 2 3"},
        {"CR LF line ends", "Crlf 1 2 3\r\nNext 4 5 6\r\n", "Crlf 1 2 3|Next 4 5 6"},
        {"tabs and vertical white space", "\tTab\t4\t5\t6\v\f\n", "Tab 4 5 6"},
        {"empty and blank lines", "\n   \n\t\n", ""},
        {"no final line feed", "Last 9 8 7", "Last 9 8 7"},
        {"a number too large for an int", "Huge 99999999999 1 2\n", ""},
        {"499 characters and the line feed", long499 + "\n", name492 + " 1 2 3"},
        {"500 characters: two parts", long500 + "\n", std::string(493, 'm') + " 4 5 6"},
        {"1000 characters: three parts", long1000 + "\n", "P 7 8 9|Q 10 11 12"},
        {"a NUL ends what is read of a line", std::string("Nul 1 2 3\0junk 9 9 9\n", 21), "Nul 1 2 3"},
        {"a line that starts with NUL", std::string("\0Hidden 1 2 3\nSeen 3 2 1\n", 25), "Seen 3 2 1"},
        {"empty file", "", ""},
    };
    for (const Row& row : rows) {
        // Starts at a value the test does not expect, so 1 has to come from the read itself. Every
        // row expects 1, since a file that opens counts as read even when no line gives a colour.
        int result = -1;
        EXPECT_EQ(Read(row.bytes, &result), row.entries) << row.what;
        EXPECT_EQ(result, 1) << row.what;
    }
    // The splitting rows depend on these exact lengths; an edit to the strings above that shifts
    // them is caught here.
    EXPECT_EQ(long499.size(), 498u);
    EXPECT_EQ(long500.size(), 500u);
    EXPECT_EQ(long1000.size(), 1000u);
}

TEST_F(NamedColorFile, AMissingFileLeavesTheTableEmptyAndAReadReplacesIt)
{
    Read("Red 255 0 0\nBlue 0 0 255\n");
    EXPECT_EQ(NamedColors.count, 2);
    EXPECT_EQ(NamedColors.grow_step, 50);
    // A failed read returns 0 and also drops the two colours loaded before, so stale entries do
    // not remain.
    EXPECT_EQ(ReadNamedColorsFile((folder_ + "/none.txt").c_str()), 0);
    EXPECT_EQ(NamedColors.count, 0);
    std::string many;
    // 120 entries are more than twice the grow step of 50, so the table has to grow repeatedly and
    // still hold the last one intact.
    for (int i = 0; i < 120; ++i) many += "c" + std::to_string(i) + " 1 2 3\n";
    Read(many);
    ASSERT_EQ(NamedColors.count, 120);
    EXPECT_STREQ(Entry(119).name, "c119");
}

// --- the dialog on the running program -------------------------------------------------------

using Steps = testsupport::DialogSteps;
using testsupport::ClickClient;
using testsupport::ClickControl;
using testsupport::PumpDialog;

// Has to come before the call that opens the dialog, since that call does not return while the
// dialog is up.
void Answer(Steps steps) { testsupport::AnswerDialog(std::move(steps)); }

// Item i of the named-colour list, clicked (twice for a double click).
void ClickColor(int i, bool twice = false)
{
    HWND list = GetDlgItem(ColorDialogWindow, kColorNameList);
    const int h = ColorListItemHeight();
    // The middle of row i, counted from the top of the list: with rows 16 high, item 2 is clicked
    // at y = 40. This holds only while the list is not scrolled.
    ClickClient(list, 10, i * h + h / 2);
    if (twice) ClickClient(list, 10, i * h + h / 2);
}

void Key(int vk) { testsupport::Keys({vk}); }

std::string Field(HWND dialog, int id)
{
    char text[64] = "";
    GetDlgItemText(dialog, id, text, sizeof text);
    return text;
}

// Text that is no number reads as 0, as does an empty field, so tests that must tell these apart
// compare the string from Field instead.
int FieldInt(HWND dialog, int id)
{
    return atoi(Field(dialog, id).c_str());
}

// The order matters: tests pick entries by index, with 0 Red, 1 Orange, 2 Blue and 3 Hot, and
// expect five in all. Hot is out of the byte range on purpose.
const char kColors[] = "Red 255 0 0\nOrange 255 165 0\nBlue 0 0 255\nHot 300 -5 128\nGrey 128 128 128\n";

class ColorDialogTest : public apptest::ProgramTest {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/bront-colordlg-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        cache_ = tmpl;
        // Set before the program starts, so that it caches under this test's own folder, where the
        // first dialog test looks for the ring file.
        setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
        ProgramTest::SetUp();
        // Has to exist before Start, because the program reads the colours at start-up.
        FILE* f = fopen((Folder() + "/colors.txt").c_str(), "w");
        fputs(kColors, f);
        fclose(f);
        ASSERT_TRUE(Start());
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the program's fixture first, then the variable, and last the
        // folder it cached into.
        ProgramTest::TearDown();
        unsetenv("XDG_CACHE_HOME");
        std::error_code ec;
        fs::remove_all(cache_, ec);
    }
    // Types the command; the console text it left.
    std::string Run(const char* command, Steps steps) { return RunNested(command, {std::move(steps)}); }
    // The first steps answer the command's dialog, the next ones the dialog
    // it opens, and so on.
    std::string RunNested(const char* command, std::vector<Steps> dialogs)
    {
        // All lists are queued before the command is typed, in the order in which the dialogs will
        // open.
        for (Steps& steps : dialogs) Answer(std::move(steps));
        // Counts from the last console line, the one already holding the prompt, so the returned
        // text begins with "Command: " and the typed command.
        const size_t from = apptest::ConsoleLines().size() - 1;
        TypeLine(command);
        return apptest::ConsoleTextFrom(from);
    }
    // EditColorRGB called as a dialog of the program calls it.
    int Edit(uint8_t rgb[3], Steps steps)
    {
        Answer(std::move(steps));
        const int r = EditColorRGB(MainWindow, &rgb[0], &rgb[1], &rgb[2]);
        // The global handle has to be cleared by the time the call returns, whichever way the
        // dialog was closed.
        EXPECT_EQ(ColorDialogWindow, nullptr);
        return r;
    }
    std::string cache_;
};

TEST_F(ColorDialogTest, TestcolorOpensOnBlackAndOkOrEscapeChangeNothing)
{
    EXPECT_EQ(NamedColors.count, 5) << "read at start-up from the program's folder";
    // Both keys are expected to leave the same console text and an unmodified document, as the
    // command only shows the dialog.
    for (int key : {VK_RETURN, VK_ESCAPE}) {
        // Not empty, so the check for an empty caption below also proves that the step ran.
        std::string caption = "?";
        const std::string text = Run("testcolor", {
            [&] {
                HWND d = ColorDialogWindow;
                ASSERT_NE(d, nullptr);
                char buf[64];
                GetWindowText(d, buf, sizeof buf);
                caption = buf;
                EXPECT_EQ(GetFocus(), GetDlgItem(d, kColorNameList)) << "the list has the focus";
                EXPECT_EQ(SendDlgItemMessage(d, kColorNameList, LB_GETCOUNT, 0, 0), 5);
                EXPECT_EQ(SendDlgItemMessage(d, kColorNameList, LB_GETCURSEL, 0, 0), 0);
                // Walks the control ids from hue to blue, which relies on the fields having
                // consecutive ids.
                for (int id = kColorHueField; id <= kColorBlueField; ++id) EXPECT_EQ(Field(d, id), "0") << id;
                EXPECT_EQ(GetDlgItem(d, IDCANCEL), nullptr) << "no Cancel button";
                EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, kColorWheelPlace)));
                EXPECT_TRUE(IsWindowVisible(ColorDialogWheel));
                Key(key);
            }});
        EXPECT_EQ(caption, "");
        // Just the typed line and the next prompt: the command prints no message of its own.
        EXPECT_EQ(text, "Command: testcolor\nCommand: ");
        EXPECT_EQ(DocumentModified, 0);
    }
    EXPECT_TRUE(fs::exists(cache_ + "/bront/bront1.dat")) << "the ring was cached";
}

TEST_F(ColorDialogTest, ANamedColourShowsItsFieldsAndTyped400ShowsRed)
{
    // Set by the first step and captured by reference, so the later steps can use the same handle.
    HWND d = nullptr;
    Run("testcolor", {
        [&] {
            d = ColorDialogWindow;
            ClickColor(1);  // Orange 255 165 0
        },
        [&] {
            // Truncated: 165/255 may come back a hair below 165.
            EXPECT_EQ(FieldInt(d, kColorHueField), 38);  // 60 x 165 / 255 = 38.8 degrees
            EXPECT_EQ(FieldInt(d, kColorSatField), 255);
            EXPECT_EQ(FieldInt(d, kColorValField), 255);
            EXPECT_EQ(FieldInt(d, kColorRedField), 255);
            // Accepts 164 or 165, as the fraction is truncated and may land just below 165.
            EXPECT_NEAR(FieldInt(d, kColorGreenField), 164.5, 0.5);
            EXPECT_EQ(FieldInt(d, kColorBlueField), 0);
            ClickColor(2);  // Blue
        },
        [&] {
            EXPECT_EQ(FieldInt(d, kColorHueField), 239) << "240 degrees, truncated from the radians";
            ClickControl(d, kColorHueField);
        },
        [&] {
            // Emptied first, so the typed characters form exactly 400 and are not added to the 239
            // left from Blue.
            SetDlgItemText(d, kColorHueField, "");
            headless::Type("400");
        },
        [&] {
            EXPECT_EQ(Field(d, kColorHueField), "400") << "the field typed in keeps its text";
            EXPECT_EQ(Field(d, kColorRedField), "255");
            EXPECT_EQ(Field(d, kColorGreenField), "0");
            EXPECT_EQ(Field(d, kColorBlueField), "0");
            double h, s, v;
            GetColorWheelHSV(ColorDialogWheel, &h, &s, &v);
            // 400 is held at 360 degrees and not wrapped to 40. A full turn is red again, which is
            // why the RGB fields show 255, 0, 0.
            EXPECT_NEAR(h, 2 * M_PI, 1e-12);
            ClickControl(d, kColorValField);
        },
        [&] {
            // Not a number, or a number with more after it: ignored.
            double h, s, v;
            for (const char* text : {"abc", "12abc"}) {
                SetDlgItemText(d, kColorValField, text);
                GetColorWheelHSV(ColorDialogWheel, &h, &s, &v);
                // The wheel keeps full value through both texts, so "12abc" is not taken as 12
                // here, unlike a number in the colour file.
                EXPECT_EQ(v, 1.0) << text;
            }
            EXPECT_EQ(Field(d, kColorRedField), "255");
            // A value of 100: the colour darkens, the other fields follow.
            SetDlgItemText(d, kColorValField, "100");
            GetColorWheelHSV(ColorDialogWheel, &h, &s, &v);
            // The value field runs from 0 to 255 and the wheel from 0 to 1. Pure red at 100/255
            // gives a red field of 100.
            EXPECT_EQ(v, 100 / 255.0);
            EXPECT_EQ(Field(d, kColorRedField), "100");
            EXPECT_EQ(Field(d, kColorHueField), "360") << "no longer focused: rewritten from the wheel";
            // Out of range: clamped to 255.
            SetDlgItemText(d, kColorValField, "300");
            GetColorWheelHSV(ColorDialogWheel, &h, &s, &v);
            EXPECT_EQ(v, 1.0);
            ClickControl(d, kColorGreenField);
        },
        [&] {
            // An RGB field acts only when all three read.
            SetDlgItemText(d, kColorGreenField, "x");
            double h, s, v;
            GetColorWheelHSV(ColorDialogWheel, &h, &s, &v);
            EXPECT_NEAR(h, 2 * M_PI, 1e-12) << "green does not read: nothing changed";
            // Red is back at 255 because the value was clamped to full above, and blue is 0, so
            // this completes yellow.
            SetDlgItemText(d, kColorGreenField, "255");
            // (255, 255, 0) is yellow, 60 degrees; pi / 3 in degrees truncates
            // to 59 or 60 as the last bit falls.
            EXPECT_NEAR(FieldInt(d, kColorHueField), 59.5, 0.5) << "yellow";
            EXPECT_EQ(Field(d, kColorGreenField), "255");
            Key(VK_ESCAPE);
        },
    });
}

TEST_F(ColorDialogTest, EditColorRGBKeepsUntouchedColoursAndTakesADoubleClick)
{
    uint8_t c[3] = {12, 200, 77};
    // OK without touching anything has to return the very same bytes, so the trip through the
    // dialog may not shift a channel by rounding.
    EXPECT_EQ(Edit(c, {[] { ClickControl(ColorDialogWindow, IDOK); }}), 1);
    EXPECT_EQ(c[0], 12);
    EXPECT_EQ(c[1], 200);
    EXPECT_EQ(c[2], 77);
    // Red is selected before Escape, so a dialog that wrote its choice out early would leave 255,
    // 0, 0 here.
    EXPECT_EQ(Edit(c, {[] { ClickColor(0); }, [] { Key(VK_ESCAPE); }}), 0);
    EXPECT_EQ(c[0], 12) << "Escape leaves the bytes";
    EXPECT_EQ(c[1], 200);
    EXPECT_EQ(c[2], 77);
    EXPECT_EQ(Edit(c, {[] { ClickColor(2, true); }}), 1) << "a double click closes the dialog";
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[1], 0);
    EXPECT_EQ(c[2], 255);
    // Closing with the system menu's close cancels as well.
    EXPECT_EQ(Edit(c, {[] { SendMessage(ColorDialogWindow, WM_SYSCOMMAND, SC_CLOSE, 0); }}), 0);
    // Blue from the double click is still there, so the cancelled call left the bytes alone.
    EXPECT_EQ(c[2], 255);
}

TEST_F(ColorDialogTest, AFileColourOutsideTheBytesIsClampedWhenChosen)
{
    // None of the expected results is 0.5, so each channel has to be written by the dialog to
    // pass.
    double r = 0.5, g = 0.5, b = 0.5;
    Answer({[] { ClickColor(3); }, [] {
                   // The wheel holds it as read; the fields show what it clamps to.
                   EXPECT_EQ(Field(ColorDialogWindow, kColorRedField), "255");
                   EXPECT_EQ(Field(ColorDialogWindow, kColorGreenField), "0");
                   ClickControl(ColorDialogWindow, IDOK);
               }});
    EXPECT_EQ(ColorDialog(MainWindow, &r, &g, &b), 1);
    // 300/255 is about 1.18 and is held at 1, -5 is raised to 0, and 128 is in range and stays
    // 128/255.
    EXPECT_EQ(r, 1.0);
    EXPECT_EQ(g, 0.0);
    EXPECT_NEAR(b, 128 / 255.0, 1e-12);
    uint8_t c[3] = {1, 2, 3};
    EXPECT_EQ(Edit(c, {[] { ClickColor(3, true); }}), 1);
    // Clamped before it is narrowed to a byte: plain truncation would turn 300 into 44 and -5 into
    // 251.
    EXPECT_EQ(c[0], 255);
    EXPECT_EQ(c[1], 0);
    EXPECT_EQ(c[2], 128);
}

TEST_F(ColorDialogTest, WithoutItsWheelOkKeepsTheColourGiven)
{
    // Without the window class the dialog cannot create its wheel, which leaves ColorDialogWheel
    // null.
    UnregisterColorWheelClass();
    double r = 0.2, g = 0.4, b = 0.6;
    Answer({[] {
        EXPECT_EQ(ColorDialogWheel, nullptr);
        ClickControl(ColorDialogWindow, IDOK);
    }});
    EXPECT_EQ(ColorDialog(MainWindow, &r, &g, &b), 1);
    // Compared exactly: with no wheel to read a colour from, the caller's values have to come back
    // untouched.
    EXPECT_EQ(r, 0.2);
    EXPECT_EQ(g, 0.4);
    EXPECT_EQ(b, 0.6);
    // Registered again for whatever runs later in the same process.
    EXPECT_TRUE(RegisterColorWheelClass());
}

TEST_F(ColorDialogTest, TheListDrawsEachNameWithItsSwatch)
{
    Run("testcolor", {[] {
                          HWND list = GetDlgItem(ColorDialogWindow, kColorNameList);
                          RECT rc;
                          GetClientRect(list, &rc);
                          const int h = ColorListItemHeight();
                          // Row 2 (Blue, not selected): swatch blue at the right, white at the left.
                          POINT swatch = {rc.right - 20, 2 * h + h / 2}, left = {1, 2 * h + 1};
                          // ScreenPixel reads in screen coordinates, so each point taken from the
                          // list's client area is converted first.
                          ClientToScreen(list, &swatch);
                          ClientToScreen(list, &left);
                          EXPECT_EQ(headless::ScreenPixel(swatch.x, swatch.y), RGB(0, 0, 255));
                          EXPECT_EQ(headless::ScreenPixel(left.x, left.y), RGB(255, 255, 255));
                          // Row 3 (Hot 300 -5 128): the low bytes, 44 251 128.
                          POINT hot = {rc.right - 20, 3 * h + h / 2};
                          ClientToScreen(list, &hot);
                          // 300 - 256 = 44 and -5 + 256 = 251. The swatch paints the wrapped
                          // bytes, while choosing the same entry clamps it to 255 and 0.
                          EXPECT_EQ(headless::ScreenPixel(hot.x, hot.y), RGB(44, 251, 128));
                          // Row 0 is selected: its text part inverted, its swatch not.
                          POINT sel = {rc.right - 60, h / 2}, red = {rc.right - 20, h / 2};
                          ClientToScreen(list, &sel);
                          ClientToScreen(list, &red);
                          EXPECT_EQ(headless::ScreenPixel(sel.x, sel.y), RGB(0, 0, 0));
                          EXPECT_EQ(headless::ScreenPixel(red.x, red.y), RGB(255, 0, 0));
                          // Its name is drawn (inverted: light on black).
                          int lit = 0;
                          for (int y = 0; y < h; ++y)
                              for (int x = 0; x < 40; ++x) {
                                  POINT q = {x, y};
                                  ClientToScreen(list, &q);
                                  const COLORREF c = headless::ScreenPixel(q.x, q.y);
                                  // Skips the first three columns and counts light pixels only,
                                  // since the selected row has a black background. Red alone is
                                  // enough to tell light from black.
                                  if (GetRValue(c) > 128 && x >= 3) ++lit;
                              }
                          EXPECT_GT(lit, 10) << "the first item's name";
                          Key(VK_ESCAPE);
                      }});
}

// --- Edit Layers' colour cell ------------------------------------------------------------------

TEST_F(ColorDialogTest, TheLayerColourCellOpensTheDialog)
{
    LAYER* l = GetLayer(0);
    ASSERT_NE(l, nullptr);
    // Differs from both Red and Blue in every channel, so any change made through the dialog
    // shows.
    l->red = 10, l->green = 20, l->blue = 30;
    // Has to match the grid's column widths. The colour cell is the fourth, so its middle lies at
    // 210 + 40 + 40 + 30 = 320.
    const int widths[4] = {210, 40, 40, 60};
    auto click_cell = [&](HWND dialog) {
        HWND grid = GetDlgItem(dialog, 101);
        HDC hdc = GetDC(grid);
        // The row height follows the font, so it is measured with the grid's own one; the previous
        // font is put back before the context is released.
        HGDIOBJ old = SelectObject(hdc, (HFONT)SendMessage(grid, WM_GETFONT, 0, 0));
        TEXTMETRIC tm{};
        GetTextMetrics(hdc, &tm);
        SelectObject(hdc, old);
        ReleaseDC(grid, hdc);
        const int row_h = tm.tmHeight + 4;
        // Half a row down from the top is the first row, which shows layer 0.
        ClickClient(grid, widths[0] + widths[1] + widths[2] + widths[3] / 2, row_h / 2);
    };
    // Declared outside the steps because the step after the colour dialog closes needs the handle
    // the first step found.
    HWND layer_dialog = nullptr;
    // Escape in the colour dialog: the layer keeps its colour.
    RunNested("Layer", {{[&] {
                              layer_dialog = GetActiveWindow();
                              click_cell(layer_dialog);
                          },
                          [&] {
                              // Runs only once the nested colour dialog has closed, although it
                              // belongs to the first list: that list waits while the second one
                              // plays.
                              EXPECT_EQ(ColorDialogWindow, nullptr);
                              EXPECT_EQ(GetFocus(), GetDlgItem(layer_dialog, 101)) << "the grid has the focus back";
                              ClickControl(layer_dialog, IDOK);
                          }},
                         {[&] {
                              EXPECT_NE(ColorDialogWindow, nullptr);
                              // Red is selected and then abandoned, so a choice that leaked into
                              // the layer would show as 255, 0, 0.
                              ClickColor(0);
                          },
                          [&] { Key(VK_ESCAPE); }}});
    // The layer dialog itself was closed with OK, so the unchanged colour is due to Escape in the
    // inner dialog.
    EXPECT_EQ(GetLayer(0)->red, 10);
    EXPECT_EQ(GetLayer(0)->green, 20);
    EXPECT_EQ(GetLayer(0)->blue, 30);
    // OK with Blue: the cell shows it at once, and the layer has it after OK.
    COLORREF cell = 0;
    RunNested("Layer", {{[&] {
                              layer_dialog = GetActiveWindow();
                              click_cell(layer_dialog);
                          },
                          [&] {
                              HWND grid = GetDlgItem(layer_dialog, 101);
                              POINT p = {widths[0] + widths[1] + widths[2] + widths[3] / 2, 4};
                              ClientToScreen(grid, &p);
                              // Sampled before OK is clicked in the layer dialog, so it proves
                              // that the cell is repainted as soon as the colour dialog returns.
                              cell = headless::ScreenPixel(p.x, p.y);
                              EXPECT_EQ(GetFocus(), grid);
                              ClickControl(layer_dialog, IDOK);
                          }},
                         {[&] { ClickColor(2); }, [&] { ClickControl(ColorDialogWindow, IDOK); }}});
    EXPECT_EQ(cell, RGB(0, 0, 255));
    EXPECT_EQ(GetLayer(0)->red, 0);
    EXPECT_EQ(GetLayer(0)->green, 0);
    EXPECT_EQ(GetLayer(0)->blue, 255);
}

}  // namespace

}  // namespace colordlg_test
