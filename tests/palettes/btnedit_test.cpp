// The command button editor, opened from a toolbox by Shift+Control-click
// and Shift-right-click, driven through its fields and the bitmap editor.
#include "app/app_harness.h"
#include "core/globals.h"
#include "palettes/bmpedit.h"
#include "palettes/palalloc.h"
#include "palettes/toolbox.h"
#include "platform/test.h"
#include "render/dib.h"
#include "support/dialog_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

namespace btnedit_test {

using apptest::AppTest;
using testsupport::ClickControl;
using testsupport::PumpDialog;

namespace {

// These ids have to equal the ones the editor's dialog gives its controls, since GetDlgItem finds
// no window for an id the dialog does not have.
enum : int { kTitle = 101, kLeft = 103, kRight = 104, kEditBitmap = 106, kLinkLabel = 107, kLink = 108, kFloat = 109 };

// Copies the whole bitmap, header and pixels, so that a snapshot stays valid whatever later
// happens to the strip. The strip must not be null.
std::string StripBytes(const TOOLBOXREC* t)
{
    return std::string(reinterpret_cast<const char*>(t->strip), (size_t)DIBTotalSize(t->strip));
}

class ButtonEditor : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so it has to be
        // looked for here before a toolbox is made.
        if (HasFatalFailure()) return;
        t_ = NewToolbox();
        ASSERT_NE(t_, nullptr);
        RenameToolbox(t_, "Main");
        b_ = NewToolboxButton(t_);
        SetButtonString(&b_->left_command, "Point");
        SetButtonString(&b_->title, "A point");
        UpdateToolboxBitmap(t_);
        SetWindowPos(t_->hwnd, nullptr, 300, 200, 100, 60, SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(t_->hwnd, SW_SHOWNOACTIVATE);
        RunUntilIdle();
        // Cleared last, after naming, filling and showing the toolbox, so that a later 1 can only
        // come from the editor.
        t_->modified = 0;
    }
    // Worked out from the window's current place at each call. The 14 is half of a 28 pixel cell,
    // counted from the frame and the title strip.
    POINT ButtonCentre() const
    {
        RECT wr;
        GetWindowRect(t_->hwnd, &wr);
        return POINT{wr.left + GetSystemMetrics(SM_CXFRAME) + 14,
                     wr.top + GetSystemMetrics(SM_CYFRAME) + TitleHeight - 1 + 14};
    }
    // Opens the editor as a user does, with the left button and Shift and
    // Control or the right button and Shift; the dialog is driven by the
    // script.
    void Open(bool right, std::function<void(HWND)> script)
    {
        // The script is handed over before the click, because the dialog comes up while the click
        // is being handled and must find its answer waiting.
        headless::AnswerNextDialog(std::move(script));
        POINT c = ButtonCentre();
        if (right) headless::Click(c.x, c.y, headless::Right, headless::Shift);
        else headless::Click(c.x, c.y, headless::Left, headless::Shift | headless::Ctrl);
        RunUntilIdle();
    }
    TOOLBOXREC* t_ = nullptr;
    TOOLBUTTON* b_ = nullptr;
};

TEST_F(ButtonEditor, LinkControlsOnlyWithAWorkingLink)
{
    TOOLBOXREC* other = NewToolbox();
    ASSERT_NE(other, nullptr);
    RenameToolbox(other, "Linked");
    // A link works only when a toolbox of that name exists. "Nowhere" names none, while "LINKED"
    // finds "Linked", so case does not count.
    struct Row {
        const char* link;
        int float_to_top;
        bool shown;
    } rows[] = {{"", 0, false}, {"Nowhere", 1, false}, {"LINKED", 1, true}, {"Linked", 0, true}};
    for (const Row& row : rows) {
        SetButtonString(&b_->link, row.link);
        b_->float_to_top = row.float_to_top;
        bool shown[3] = {};
        char link[64] = "";
        UINT checked = 0;
        // The two working links start with L and open the editor with the right button, the other
        // two with the left, so both gestures are covered.
        Open(row.link[0] == 'L', [&](HWND dlg) {
            int k = 0;
            for (int id : {kLinkLabel, kLink, kFloat}) shown[k++] = IsWindowVisible(GetDlgItem(dlg, id));
            GetDlgItemText(dlg, kLink, link, sizeof link);
            checked = IsDlgButtonChecked(dlg, kFloat);
            ClickControl(dlg, IDCANCEL);
            PumpDialog(dlg);
        });
        for (bool s : shown) EXPECT_EQ(s, row.shown) << row.link;
        // Hidden controls may hold anything, so the text and the check mark are compared only in
        // the rows that show them.
        if (row.shown) {
            EXPECT_STREQ(link, row.link);
            EXPECT_EQ(checked, row.float_to_top ? (UINT)BST_CHECKED : (UINT)BST_UNCHECKED);
        }
    }
}

TEST_F(ButtonEditor, CancelPutsTheStripBackAndOKKeepsIt)
{
    const std::string before = StripBytes(t_);
    std::string during;
    // A stroke in the bitmap editor, then Cancel.
    auto paint = [&](HWND dlg) {
        // The bitmap editor is a second dialog opened from within the first one's script, so its
        // own script is set just before the click on Edit Bitmap.
        headless::AnswerNextDialog([&](HWND bmp) {
            // Four pixels into the enlarged pixel (3, 3): at a zoom of 8 this would be 28, 28.
            POINT p{3 * BitmapEditorZoom() + 4, 3 * BitmapEditorZoom() + 4};
            testsupport::ClickClient(BitmapEditorWindow(0), p.x, p.y);
            PumpDialog(bmp);
            // Taken while both dialogs are still open, which shows that the stroke does not wait
            // for either to be confirmed.
            during = StripBytes(t_);
            // Command 1 is IDOK: the bitmap editor is confirmed here, and what becomes of the
            // stroke is then up to the button editor's own OK or Cancel.
            SendMessage(bmp, WM_COMMAND, 1, 0);
            PumpDialog(bmp);
        });
        ClickControl(dlg, kEditBitmap);
        PumpDialog(dlg);
    };
    Open(false, [&](HWND dlg) {
        paint(dlg);
        ClickControl(dlg, IDCANCEL);
        PumpDialog(dlg);
    });
    EXPECT_NE(during, before) << "the edit reached the strip at once";
    EXPECT_EQ(StripBytes(t_), before);
    EXPECT_EQ(t_->modified, 0);
    // The same edit confirmed stays, and the toolbox is changed.
    Open(true, [&](HWND dlg) {
        paint(dlg);
        ClickControl(dlg, IDOK);
        PumpDialog(dlg);
    });
    // The second run of paint has overwritten the first snapshot, so the strip is compared with
    // the stroke just confirmed.
    EXPECT_EQ(StripBytes(t_), during);
    EXPECT_EQ(t_->modified, 1);
}

TEST_F(ButtonEditor, WithoutTheStripCopyThereAreNoPictureEdits)
{
    const std::string before = StripBytes(t_);
    void* (*saved)(size_t) = PaletteAlloc;
    bool enabled = true;
    Open(false, [&](HWND dlg) {
        enabled = IsWindowEnabled(GetDlgItem(dlg, kEditBitmap));
        ClickControl(dlg, IDCANCEL);
        PumpDialog(dlg);
    });
    // The run with a working allocator comes first, so that the disabled button below can be put
    // down to the failing one.
    EXPECT_TRUE(enabled);
    // Every palette block fails while the dialog opens: the strip copy is
    // not had, Edit Bitmap is off and Cancel leaves the strip alone.
    PaletteAlloc = [](size_t) -> void* { return nullptr; };
    Open(false, [&](HWND dlg) {
        // Restored as the script's first act, so only blocks asked for while the dialog was being
        // set up are refused.
        PaletteAlloc = saved;
        enabled = IsWindowEnabled(GetDlgItem(dlg, kEditBitmap));
        ClickControl(dlg, IDCANCEL);
        PumpDialog(dlg);
    });
    // Restored again in case the dialog never opened and the script did not run; the global
    // pointer would otherwise spoil later tests.
    PaletteAlloc = saved;
    EXPECT_FALSE(enabled);
    ASSERT_NE(t_->strip, nullptr);
    EXPECT_EQ(StripBytes(t_), before);
}

TEST_F(ButtonEditor, TextsChangeOnOKAndRunAsTyped)
{
    // Cancel keeps the texts.
    Open(false, [&](HWND dlg) {
        SetDlgItemText(dlg, kTitle, "changed");
        ClickControl(dlg, IDCANCEL);
        PumpDialog(dlg);
    });
    EXPECT_STREQ(b_->title, "A point");
    // Two lines: both words are queued in order.
    Open(false, [&](HWND dlg) {
        char text[64] = "";
        GetDlgItemText(dlg, kTitle, text, sizeof text);
        EXPECT_STREQ(text, "A point");
        GetDlgItemText(dlg, kLeft, text, sizeof text);
        EXPECT_STREQ(text, "Point");
        SetDlgItemText(dlg, kTitle, "Two words");
        SetDlgItemText(dlg, kLeft, "Point\r\n1,2,3");
        SetDlgItemText(dlg, kRight, "Line");
        ClickControl(dlg, IDOK);
        PumpDialog(dlg);
    });
    EXPECT_STREQ(b_->title, "Two words");
    EXPECT_STREQ(b_->right_command, "Line");
    EXPECT_STREQ(b_->reserved, "");
    // Starts at the last line already there, because new output may continue on it.
    size_t from = apptest::ConsoleLines().size() - 1;
    POINT c = ButtonCentre();
    headless::Click(c.x, c.y);
    Settle();
    std::string text = apptest::ConsoleTextFrom(from);
    size_t point = text.find("Point");
    ASSERT_NE(point, std::string::npos) << text;
    // Searching from the place of "Point" proves the order as well as the presence of the second
    // line.
    EXPECT_NE(text.find("1,2,3", point), std::string::npos) << text;
    EXPECT_EQ(text.find("Unknown Command"), std::string::npos) << text;
    // A cleared left command: a click does nothing.
    Open(false, [&](HWND dlg) {
        SetDlgItemText(dlg, kLeft, "");
        ClickControl(dlg, IDOK);
        PumpDialog(dlg);
    });
    EXPECT_STREQ(b_->left_command, "");
    from = apptest::ConsoleLines().size() - 1;
    headless::Click(c.x, c.y);
    Settle();
    text = apptest::ConsoleTextFrom(from);
    EXPECT_EQ(text.find("Point"), std::string::npos) << text;
    // The right command is still "Line", so this also shows that a left click does not fall back
    // on it.
    EXPECT_EQ(text.find("Line"), std::string::npos) << text;
}

TEST_F(ButtonEditor, FloatToTopIsSetOnOK)
{
    TOOLBOXREC* other = NewToolbox();
    ASSERT_NE(other, nullptr);
    RenameToolbox(other, "Linked");
    SetButtonString(&b_->link, "Linked");
    b_->float_to_top = 0;
    Open(false, [&](HWND dlg) {
        CheckDlgButton(dlg, kFloat, BST_CHECKED);
        ClickControl(dlg, IDCANCEL);
        PumpDialog(dlg);
    });
    EXPECT_EQ(b_->float_to_top, 0) << "Cancel";
    Open(false, [&](HWND dlg) {
        // A click toggles, so it gives a checked box only if the cancelled check mark above was
        // really dropped and the box opens unchecked.
        ClickControl(dlg, kFloat);
        PumpDialog(dlg);
        ClickControl(dlg, IDOK);
        PumpDialog(dlg);
    });
    EXPECT_EQ(b_->float_to_top, 1);
    EXPECT_STREQ(b_->link, "Linked") << "the link is shown only";
}

}  // namespace

}  // namespace btnedit_test
