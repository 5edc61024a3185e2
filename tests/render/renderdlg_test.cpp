// The Rendering Options dialog on the running program: each field given
// the texts a user might type (stored or kept), the radio groups and the
// back-face box, the colour swatches through the colour dialog (Cancel
// keeps the old colour), an anti-aliasing level out of range, and the
// Render menu's item.
#include "app/app_harness.h"
#include "support/dialog_driver.h"
#include "core/globals.h"
#include "core/settings.h"
#include "platform/test.h"
#include "render/colordlg.h"
#include "render/renderdlg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>

namespace renderdlg_test {

namespace fs = std::filesystem;

namespace {

using Steps = testsupport::DialogSteps;
using testsupport::ClickClient;
using testsupport::ClickControl;
using testsupport::PumpDialog;

// Each test hands over scripted steps for a dialog before the command that opens it, since the
// command does not return to the test until the dialog has closed. The steps run while the dialog
// is up, click and type in its controls, and copy what they see into locals captured by reference,
// which the test checks afterwards. What OK stored is read from the Render and Shadow globals.
// Those outlive a test, so the fixture resets them at the end.
void Answer(Steps steps) { testsupport::AnswerDialog(std::move(steps)); }

// Reads the colour on the screen at the middle of the control, so it tests what was painted and
// not a stored value. A client rectangle starts at 0,0, so half of right and bottom is its centre:
// a 20 by 10 control is read at 10,5.
COLORREF ControlPixel(HWND dialog, int id)
{
    HWND c = GetDlgItem(dialog, id);
    RECT r;
    GetClientRect(c, &r);
    POINT p = {r.right / 2, r.bottom / 2};
    ClientToScreen(c, &p);
    return headless::ScreenPixel(p.x, p.y);
}

class RenderOptionsTest : public apptest::AppTest {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/bront-renderdlg-XXXXXX";
        // mkdtemp writes the final name into its argument, hence a writable array and not a
        // literal.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        cache_ = tmpl;
        // Set before the base SetUp so that the program starts with the temporary cache directory
        // in its environment.
        setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
        AppTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // tested for here before going on.
        if (HasFatalFailure()) return;
        FILE* f = fopen((Folder() + "/colors.txt").c_str(), "w");
        // The order matters: the swatch test picks Blue by its place as the second row.
        fputs("Red 255 0 0\nBlue 0 0 255\n", f);
        fclose(f);
        ReadNamedColors();
    }
    void TearDown() override
    {
        InitialOptions();
        AppTest::TearDown();
        unsetenv("XDG_CACHE_HOME");
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing out of TearDown.
        fs::remove_all(cache_, ec);
    }
    std::string Run(Steps steps) { return RunNested({std::move(steps)}); }
    // The first steps answer the dialog, the next ones the colour dialog it
    // opens.
    std::string RunNested(std::vector<Steps> dialogs)
    {
        // All the answers are queued in opening order before the command is typed, the outer
        // dialog's first.
        for (Steps& steps : dialogs) Answer(std::move(steps));
        // Starts at the last console line, the prompt still waiting for input, so the returned
        // text includes the typed command. With 5 lines it starts at index 4. The console must
        // hold at least one line, or the unsigned subtraction wraps.
        const size_t from = apptest::ConsoleLines().size() - 1;
        TypeLine("RenderOptions");
        return apptest::ConsoleTextFrom(from);
    }
    std::string cache_;
};

TEST_F(RenderOptionsTest, TheDefaultsShowAndOkWithoutChangesKeepsThem)
{
    std::string caption, texts[4];
    bool checks[17] = {};
    const std::string text = Run({[&] {
        HWND d = GetActiveWindow();
        char buf[64];
        GetWindowText(d, buf, sizeof buf);
        caption = buf;
        // Ids 101 to 117 land in slots 0 to 16; the checks below index by id - 101 and rely on
        // that range.
        for (int id = 101; id <= 117; ++id) checks[id - 101] = IsDlgButtonChecked(d, id) == BST_CHECKED;
        const int ids[4] = {kRenderWidthField, kRenderHeightField, kRenderMapSizeField, kRenderOffsetField};
        for (int k = 0; k < 4; ++k) {
            GetDlgItemText(d, ids[k], buf, sizeof buf);
            texts[k] = buf;
        }
        EXPECT_EQ(ControlPixel(d, kRenderBackgroundSwatch), RGB(160, 160, 160));
        EXPECT_EQ(ControlPixel(d, kRenderAmbientSwatch), RGB(0, 0, 0));
        // Painted 2 pixels past the control on every side (its device
        // context clips that): the whole control, corners included.
        HWND swatch = GetDlgItem(d, kRenderAmbientSwatch);
        RECT r;
        GetClientRect(swatch, &r);
        // Right and bottom lie just outside the rectangle, so the last pixel is one less on each
        // axis.
        for (POINT corner : {POINT{0, 0}, POINT{r.right - 1, r.bottom - 1}}) {
            ClientToScreen(swatch, &corner);
            EXPECT_EQ(headless::ScreenPixel(corner.x, corner.y), RGB(0, 0, 0));
        }
        ClickControl(d, IDOK);
    }});
    EXPECT_EQ(text, "Command: RenderOptions\nCommand: ");
    EXPECT_EQ(caption, "Rendering Options");
    for (int id : {kRenderBackfacesBox, kRenderColorButton, kRenderMediumAntialias, kRenderViewportSize,
                   kRenderNormalShadows})
        EXPECT_TRUE(checks[id - 101]) << id;
    for (int id : {kRenderGraysButton, kRenderNoAntialias, kRenderHighAntialias, kRenderCustomSize, kRenderNoShadows,
                   kRenderBestShadows})
        EXPECT_FALSE(checks[id - 101]) << id;
    EXPECT_EQ(texts[0], "800");
    EXPECT_EQ(texts[1], "600");
    EXPECT_EQ(texts[2], "512");
    EXPECT_EQ(texts[3], "0.500");
    // The box and the global are opposites: Render Backfaces checked means culling is 0.
    EXPECT_EQ(RenderCullBackFaces, 0);
    EXPECT_EQ(RenderInColor, 1);
    EXPECT_EQ(RenderAntialias, 1);
    EXPECT_EQ(RenderUseViewportSize, 1);
    EXPECT_EQ(RenderWidth, 800);
    EXPECT_EQ(RenderHeight, 600);
    EXPECT_EQ(RenderShadows, 1);
    EXPECT_EQ(ShadowMapSize, 512);
    EXPECT_EQ(ShadowOffset, 0.5);
    EXPECT_EQ(RenderBackground[0], 160);
    EXPECT_EQ(RenderAmbient[2], 0);
}

TEST_F(RenderOptionsTest, TypedTextsAreStoredOrKept)
{
    // What each field holds after OK, from its default, for a typed text:
    // sizes take a whole number in 1..8192, the offset any finite number;
    // only a text that is one number all through is read.
    struct Row {
        const char* text;
        int size;  // width, height and map size alike; -1: kept
        double offset;  // NAN: kept
    } rows[] = {
        {"abc", -1, NAN},         {"1024", 1024, 1024.0},  {"0", -1, 0.0},      {"-5", -1, -5.0},
        {"99999999999", -1, 99999999999.0},                {"nan", -1, NAN},    {"inf", -1, NAN},
        {" 0.25", -1, 0.25},      {"8192", 8192, 8192.0},  {"8193", -1, 8193.0}, {"12abc", -1, NAN},
        {"700abc", -1, NAN},      {"0.3x", -1, NAN},       {"700 1", -1, NAN},  {"700.5", -1, 700.5},
        {"7e2", 700, 700.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Back to the defaults for each row, so that a kept value can't be one left by the row
        // before.
        InitialOptions();
        Run({[&] {
            HWND d = GetActiveWindow();
            for (int id : {kRenderWidthField, kRenderHeightField, kRenderMapSizeField, kRenderOffsetField})
                SetDlgItemText(d, id, row.text);
            ClickControl(d, IDOK);
        }});
        // -1 can mark "kept" because no valid size is below 1. For "700.5" the sizes stay 800, 600
        // and 512 while the offset becomes 700.5.
        EXPECT_EQ(RenderWidth, row.size < 0 ? 800 : row.size);
        EXPECT_EQ(RenderHeight, row.size < 0 ? 600 : row.size);
        EXPECT_EQ(ShadowMapSize, row.size < 0 ? 512 : row.size);
        // NAN needs isnan, as it compares unequal even to itself.
        EXPECT_EQ(ShadowOffset, std::isnan(row.offset) ? 0.5 : row.offset);
    }
}

TEST_F(RenderOptionsTest, ButtonsAreStoredByOkAndNotByCancel)
{
    auto choose = [&](int cancel_or_ok) {
        Run({[&] {
                 HWND d = GetActiveWindow();
                 for (int id : {kRenderBackfacesBox, kRenderGraysButton, kRenderHighAntialias, kRenderCustomSize,
                                kRenderBestShadows})
                     ClickControl(d, id);
             },
             [&] { ClickControl(GetActiveWindow(), cancel_or_ok); }});
    };
    // Cancel goes first, from the defaults. The back-face box toggles, so a choice wrongly stored
    // here would also be flipped back by the second round.
    choose(IDCANCEL);
    EXPECT_EQ(RenderCullBackFaces, 0);
    EXPECT_EQ(RenderInColor, 1);
    EXPECT_EQ(RenderAntialias, 1);
    EXPECT_EQ(RenderUseViewportSize, 1);
    EXPECT_EQ(RenderShadows, 1);
    choose(IDOK);
    EXPECT_EQ(RenderCullBackFaces, 1) << "unchecking Render Backfaces culls them";
    EXPECT_EQ(RenderInColor, 0);
    EXPECT_EQ(RenderAntialias, 2);
    EXPECT_EQ(RenderUseViewportSize, 0);
    EXPECT_EQ(RenderShadows, 2);
    // Shown as stored the next time.
    bool backfaces = true, grays = false;
    Run({[&] {
        HWND d = GetActiveWindow();
        backfaces = IsDlgButtonChecked(d, kRenderBackfacesBox) == BST_CHECKED;
        grays = IsDlgButtonChecked(d, kRenderGraysButton) == BST_CHECKED;
        headless::KeyDown(VK_ESCAPE);
        headless::KeyUp(VK_ESCAPE);
    }});
    EXPECT_FALSE(backfaces);
    EXPECT_TRUE(grays);
}

TEST_F(RenderOptionsTest, AnAntialiasingLevelOutOfRangeShowsAndKeepsTheNearest)
{
    for (auto [held, shown] : {std::pair{7, kRenderHighAntialias}, std::pair{-3, kRenderNoAntialias}}) {
        RenderAntialias = held;
        bool checked = false;
        // The init capture makes a plain copy, since a structured binding can't portably be
        // captured by reference before C++20.
        Run({[&, shown = shown] {
            HWND d = GetActiveWindow();
            checked = IsDlgButtonChecked(d, shown) == BST_CHECKED;
            ClickControl(d, IDOK);
        }});
        EXPECT_TRUE(checked) << held;
        // Relies on the level ids being consecutive from kRenderNoAntialias: held -3 must come
        // back as 0.
        EXPECT_EQ(RenderAntialias, shown - kRenderNoAntialias) << held;
    }
}

TEST_F(RenderOptionsTest, SwatchesOpenTheColourDialogAndCancelKeepsTheOldColour)
{
    // Kept outside the steps because the first one sets the handle and the second uses it once the
    // colour dialog has closed.
    HWND d = nullptr;
    COLORREF shown = 0;
    auto pick_blue = [&](int swatch, int close) {
        RunNested({{[&, swatch] {
                        d = GetActiveWindow();
                        ClickControl(d, swatch);
                    },
                    [&, swatch, close] {
                        shown = ControlPixel(d, swatch);
                        ClickControl(d, close);
                    }},
                   {[] {
                        HWND list = GetDlgItem(ColorDialogWindow, kColorNameList);
                        const int h = ColorListItemHeight();
                        // One and a half row heights down is the middle of the second row: with h
                        // = 16, y = 24 falls within 16 to 31.
                        ClickClient(list, 10, h + h / 2);  // Blue
                    },
                    [] { ClickControl(ColorDialogWindow, IDOK); }}});
    };
    pick_blue(kRenderBackgroundSwatch, IDCANCEL);
    EXPECT_EQ(shown, RGB(0, 0, 255)) << "the swatch shows the working colour";
    EXPECT_EQ(RenderBackground[0], 160);
    EXPECT_EQ(RenderBackground[1], 160);
    EXPECT_EQ(RenderBackground[2], 160);
    pick_blue(kRenderAmbientSwatch, IDOK);
    EXPECT_EQ(RenderAmbient[0], 0);
    EXPECT_EQ(RenderAmbient[1], 0);
    EXPECT_EQ(RenderAmbient[2], 255);
    // The blue cancelled in the first round must not come back with this OK.
    EXPECT_EQ(RenderBackground[0], 160);
}

TEST_F(RenderOptionsTest, TheRenderMenuOpensIt)
{
    bool opened = false;
    Answer({[&] {
        HWND d = GetActiveWindow();
        opened = GetDlgItem(d, kRenderOffsetField) != nullptr;
        ClickControl(d, IDCANCEL);
    }});
    // Posted, so nothing opens until RunUntilIdle takes the message from the queue; the answer is
    // already waiting by then. A zero high word and a zero last argument are how a menu choice
    // arrives.
    PostMessage(MainWindow, WM_COMMAND, MAKEWPARAM(904, 0), 0);
    RunUntilIdle();
    EXPECT_TRUE(opened);
}

}  // namespace

}  // namespace renderdlg_test
