// The toolbox command's dialog driven as a user would: clicks on its list
// and buttons, its sub-dialogs and questions answered as they open.  The
// list's items are read back from the screen against the stated drawing.
#include "app/app_harness.h"
#include "core/globals.h"
#include "palettes/layout.h"
#include "palettes/toolbox.h"
#include "palettes/workspace.h"
#include "platform/test.h"
#include "support/dialog_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace toolboxdlg_test {

using apptest::AppTest;
using testsupport::AnswerDialog;
using testsupport::ClickClient;
using testsupport::ClickControl;

namespace {

// Control ids of the toolbox dialog. Enabled walks the ids from kOpen (102) to kDelete (109) as
// one run, so those eight must stay consecutive and in this order, or its digits change meaning.
enum : int {
    kList = 101, kOpen = 102, kClose = 103, kNewToolbox = 104, kNewButton = 105,
    kButtonSize = 106, kImport = 107, kRename = 108, kDelete = 109,
};

// Item 0 stands for all rows. ClickEntry multiplies this one height by the index, which holds for
// a list whose rows are equally tall.
int ItemHeight(HWND dialog)
{
    return (int)SendDlgItemMessage(dialog, kList, LB_GETITEMHEIGHT, 0, 0);
}

// A click on the list's entry `index`.
void ClickEntry(HWND dialog, int index)
{
    // Aims at the middle of the row: with a height of 20, entry 1 is clicked at y = 20 + 10 = 30.
    // The point is in client coordinates, so it hits the right entry while the list is scrolled to
    // its top.
    const int h = ItemHeight(dialog);
    ClickClient(GetDlgItem(dialog, kList), 40, index * h + h / 2);
}

// Reads the names back in the order the list box holds them, which is also the order that
// ClickEntry counts in. An empty list gives an empty vector.
std::vector<std::string> Entries(HWND dialog)
{
    std::vector<std::string> v;
    HWND list = GetDlgItem(dialog, kList);
    int n = (int)SendMessage(list, LB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) {
        // LB_GETTEXT takes no buffer size, so the buffer must be larger than any name in the list.
        // The longest one in these tests has 99 characters.
        char text[128] = "";
        SendMessage(list, LB_GETTEXT, (WPARAM)i, (LPARAM)text);
        v.push_back(text);
    }
    return v;
}

// The enabled state of Open, Close, New Toolbox, New Button, Button Size,
// Import, Rename and Delete as eight 0/1 digits.
std::string Enabled(HWND dialog)
{
    std::string s;
    // The digits follow the ids, so "00100100" means that New Toolbox (104) and Import (107) are
    // enabled and the other six are not.
    for (int id = kOpen; id <= kDelete; ++id) s += IsWindowEnabled(GetDlgItem(dialog, id)) ? '1' : '0';
    return s;
}

// Builds toolboxes directly through the palette functions, so that a test starts from a known set
// before the command opens the dialog.
class ToolboxesDialog : public AppTest {
protected:
    // Gives back a named toolbox with `buttons` new buttons, drawn and sized. The bitmap update
    // and the resize come after the button loop, so they work on the final number of buttons.
    TOOLBOXREC* Make(const char* name, bool shown, int buttons = 1)
    {
        TOOLBOXREC* t = NewToolbox();
        EXPECT_NE(t, nullptr);
        RenameToolbox(t, name);
        for (int i = 0; i < buttons; ++i) NewToolboxButton(t);
        UpdateToolboxBitmap(t);
        ResizeToolbox(t);
        // Shown without activation, so the window that was active before stays active. A toolbox
        // made with `shown` false is left as NewToolbox created it.
        if (shown) ShowWindow(t->hwnd, SW_SHOWNOACTIVATE);
        RunUntilIdle();
        return t;
    }
    // Docks a toolbox on the given side and takes the next dock number. The counter moves on by
    // one here, which the import test relies on when it predicts the number of the next docked
    // toolbox. The layout runs last because it needs the side and the order.
    void Dock(TOOLBOXREC* t, int side)
    {
        DockToolboxWindow(t);
        t->dock_side = side;
        t->dock_order = NextDockOrder++;
        LayoutMainWindow();
        RunUntilIdle();
    }
    // Types the command; the dialog is driven by the steps, each followed by
    // what it caused.
    void Run(testsupport::DialogSteps steps)
    {
        // The steps are handed over before the command is typed, because the dialog opens and is
        // worked through while the command runs. When Run returns, a test can look at the results.
        AnswerDialog(std::move(steps));
        TypeLine("toolbox");
    }
    // Joins the caption and text of the newest message box as "caption: text", or gives an empty
    // string when no box has been logged.
    static std::string LastBox()
    {
        const auto& log = headless::MessageBoxLog();
        return log.empty() ? "" : log.back().caption + ": " + log.back().text;
    }
};

TEST_F(ToolboxesDialog, OpenCloseAndDoubleClickFollowTheSelectionAndTheListShowsIt)
{
    // One shown and one hidden toolbox, so that both states of the check mark, and of Open and
    // Close, come up in one run.
    TOOLBOXREC* alpha = Make("Alpha", true);
    TOOLBOXREC* beta = Make("Beta", false);
    HWND dlg = nullptr;
    // Reads an entry's pixels: its fill at the right, and whether the check
    // mark's black pixels are at (left + 2, bottom - 16).
    auto fill = [&](int index) {
        HWND list = GetDlgItem(dlg, kList);
        RECT r;
        SendMessage(list, LB_GETITEMRECT, (WPARAM)index, (LPARAM)&r);
        // Three pixels in from the right edge and at half height, a place clear of the check mark
        // at the left. The screen is read in screen coordinates, hence the conversion that
        // follows.
        POINT p{r.right - 3, (r.top + r.bottom) / 2};
        ClientToScreen(list, &p);
        return headless::ScreenPixel(p.x, p.y);
    };
    auto checked = [&](int index) {
        HWND list = GetDlgItem(dlg, kList);
        RECT r;
        SendMessage(list, LB_GETITEMRECT, (WPARAM)index, (LPARAM)&r);
        // The mark differs from the item's fill somewhere in its 13 x 13,
        // within the item.
        COLORREF back = fill(index);
        // Scans 13 rows, from bottom - 16 to bottom - 4, and 13 columns, from left + 2 to left +
        // 14.
        for (int y = r.bottom - 16; y < r.bottom - 3; ++y)
            for (int x = r.left + 2; x < r.left + 15; ++x) {
                // In an item shorter than 16 pixels the scan starts above it. For an item from 0
                // to 14 the rows -2 and -1 are skipped, so that a neighbour's pixels are not taken
                // for the mark.
                if (y < r.top) continue;
                POINT p{x, y};
                ClientToScreen(list, &p);
                // The comparison is with the item's own fill and not with a fixed colour, so it
                // works for a white entry and for the black selected one.
                if (headless::ScreenPixel(p.x, p.y) != back) return true;
            }
        return false;
    };
    std::vector<std::string> states;
    // The dialog is the active window when the first step runs. The later steps share its handle
    // through `dlg`, which is captured by reference and still null while this list of steps is
    // built.
    Run({[&] { dlg = GetActiveWindow(); },
         [&] {
             // Painting is forced before the pixels are read. Otherwise the screen could still
             // show what was there before the last change.
             UpdateWindow(dlg);
             EXPECT_EQ(Entries(dlg), (std::vector<std::string>{"Alpha", "Beta"}));
             states.push_back(Enabled(dlg));
             EXPECT_EQ(fill(0), RGB(255, 255, 255));
             EXPECT_TRUE(checked(0)) << "Alpha is shown";
             EXPECT_FALSE(checked(1)) << "Beta is hidden";
             ClickEntry(dlg, 0);
         },
         [&] {
             // Alpha is now selected and shown: Open is off, and Close and the rest are on.
             states.push_back(Enabled(dlg));
             UpdateWindow(GetDlgItem(dlg, kList));
             EXPECT_EQ(fill(0), RGB(0, 0, 0)) << "the selected entry";
             ClickControl(dlg, kClose);
         },
         [&] {
             EXPECT_FALSE(IsWindowVisible(alpha->hwnd));
             // The selection is still on Alpha, now hidden, so Open and Close have changed places.
             states.push_back(Enabled(dlg));
             UpdateWindow(GetDlgItem(dlg, kList));
             EXPECT_FALSE(checked(0));
             ClickEntry(dlg, 1);
         },
         [&] { ClickControl(dlg, kOpen); },
         [&] {
             EXPECT_TRUE(IsWindowVisible(beta->hwnd));
             states.push_back(Enabled(dlg));
             UpdateWindow(GetDlgItem(dlg, kList));
             EXPECT_TRUE(checked(1));
             // A double-click hides a shown toolbox.
             ClickEntry(dlg, 1);
             // Both clicks are sent in the same step, with nothing run between them, so that they
             // arrive as a double-click and not as two separate selections.
             ClickEntry(dlg, 1);
         },
         [&] {
             EXPECT_FALSE(IsWindowVisible(beta->hwnd));
             states.push_back(Enabled(dlg));
             ClickControl(dlg, IDOK);
         }});
    // The five snapshots in order: nothing selected, Alpha shown, Alpha closed, Beta opened, Beta
    // hidden by the double-click. The second and third digits of the pattern stay tied to the
    // toolbox's visibility, not to which one is selected.
    EXPECT_EQ(states, (std::vector<std::string>{"00100100", "01111111", "10111111", "01111111",
                                                "10111111"}));
    EXPECT_FALSE(IsWindow(dlg));
}

TEST_F(ToolboxesDialog, NewToolboxAndNewButtons)
{
    HWND dlg = nullptr;
    TOOLBOXREC* made = nullptr;
    // Starts with no toolbox at all, so the first generated name is noname00 and its entry has
    // index 0.
    Run({[&] { dlg = GetActiveWindow(); },
         [&] { ClickControl(dlg, kNewToolbox); },
         [&] {
             EXPECT_EQ(Entries(dlg), (std::vector<std::string>{"noname00"}));
             made = FindToolbox("noname00");
             // A failed ASSERT inside a lambda leaves just that step, not the test. That is why
             // `made` is checked again after Run before it is used.
             ASSERT_NE(made, nullptr);
             EXPECT_TRUE(IsWindowVisible(made->hwnd));
             EXPECT_FALSE(IsWindowEnabled(made->hwnd)) << "toolboxes are disabled under the dialog";
             ClickEntry(dlg, 0);
         },
         [&] { ClickControl(dlg, kNewButton); },
         [&] { ClickControl(dlg, kNewButton); },
         [&] { ClickControl(dlg, kNewButton); },
         [&] { ClickControl(dlg, IDOK); }});
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(ButtonCount(made), 3);
    // The dialog disabled the toolbox while it was open, so closing it must give the window back
    // to the user.
    EXPECT_TRUE(IsWindowEnabled(made->hwnd));
}

TEST_F(ToolboxesDialog, ButtonSizeTakesFourTo256OnFloatingToolboxesOnly)
{
    // A docked and a floating toolbox. In the list Docked comes first, so it is entry 0 and Float
    // is entry 1.
    TOOLBOXREC* docked = Make("Docked", true);
    Dock(docked, 1);
    TOOLBOXREC* t = Make("Float", true);
    // One picture: a 24 x 24 frame of colour around grey, a red pixel at its
    // centre (12, 12).
    DIB* pic = CreateDIB(24, 24, 24);
    FillDIB(pic, 0, 0, 255);
    SetDIBPixel(pic, 12, 12, 255, 0, 0);
    SetButtonImage(t->first_button, pic);
    free(pic);
    UpdateToolboxBitmap(t);
    HWND dlg = nullptr;
    // Queues the answer to the size sub-dialog: width in control 101, height in 102, then the
    // given button. It has to be queued before the click that opens the sub-dialog, and it
    // captures by value because it runs after this call has returned.
    auto size_answer = [](const char* w, const char* h, int button) {
        headless::AnswerNextDialog([=](HWND sub) {
            SetDlgItemText(sub, 101, w);
            SetDlgItemText(sub, 102, h);
            ClickControl(sub, button);
            testsupport::PumpDialog(sub);
        });
    };
    std::vector<std::pair<int, int>> sizes;
    // Builds a step for later. The two texts and the button are copied into it, as the parameters
    // are gone by the time it runs, while `dlg` is taken by reference because the first step fills
    // it in.
    auto step_size = [&](const char* w, const char* h, int button) {
        return [&, w, h, button] {
            size_answer(w, h, button);
            ClickControl(dlg, kButtonSize);
        };
    };
    // Runs as a step of its own, after the size click has had its effect, and records the size
    // that is then in force.
    auto note = [&] { sizes.push_back({t->button_width, t->button_height}); };
    Run({[&] { dlg = GetActiveWindow(); },
         [&] { ClickEntry(dlg, 0); },  // Docked
         [&] {
             // The refusal opens a message box from within the click, so its answer must be
             // waiting before the button is pressed.
             headless::AnswerNextMessageBox(IDOK);
             ClickControl(dlg, kButtonSize);
         },
         [&] {
             EXPECT_EQ(LastBox(),
                       "Can't change button size: You can only change the button size on a floating "
                       "toolbox. You can drag the toolbox to make it floating, and then change the "
                       "button size");
             ClickEntry(dlg, 1);  // Float
         },
         step_size("3", "30", IDOK), note, step_size("300", "30", IDOK), note,
         step_size("4x", "30", IDOK), note, step_size("-4", "30", IDOK), note,
         step_size("10", "30", IDCANCEL), note, step_size("4", "30", IDOK), note,
         step_size("256", "256", IDOK), note, [&] { ClickControl(dlg, IDOK); }});
    EXPECT_EQ(docked->button_width, 24);
    // The seven notes: 3, 300, "4x" and -4 are refused as widths and the cancelled 10 is dropped,
    // which leaves 24 x 24 five times. Then both limits, 4 and 256, are taken.
    std::vector<std::pair<int, int>> want = {{24, 24}, {24, 24}, {24, 24}, {24, 24},
                                             {24, 24}, {4, 30}, {256, 256}};
    EXPECT_EQ(sizes, want);
    // 24 x 24 -> 4 x 30 -> 256 x 256: cropped to the middle columns, then
    // centred; the middle pixel's column survives the crop.
    DIB* now = GetButtonImage(t->first_button);
    ASSERT_NE(now, nullptr);
    // Stored rows: the 4 x 30 crop took columns 10..13 and put the rows 3
    // lower, the red pixel at (2, 15); 256 x 256 centres that at
    // (126 + 2, 113 + 15).
    int r = 0, g = 0, b = 0;
    GetDIBPixel(now, 128, 128, &r, &g, &b);
    EXPECT_EQ(RGB(r, g, b), RGB(255, 0, 0)) << "the red pixel";
    GetDIBPixel(now, 127, 128, &r, &g, &b);
    EXPECT_EQ(RGB(r, g, b), RGB(0, 0, 255));
    // Four columns centred in 256 begin at (256 - 4) / 2 = 126, so column 125 is the nearest one
    // outside the picture and must have the grey background.
    GetDIBPixel(now, 125, 128, &r, &g, &b);
    EXPECT_EQ(RGB(r, g, b), RGB(190, 190, 190)) << "outside the picture";
    free(now);
}

TEST_F(ToolboxesDialog, RenameRefusesTakenAndEmptyNames)
{
    TOOLBOXREC* main = Make("Main", true);
    Make("Other", true);
    HWND dlg = nullptr;
    // Longer than a toolbox name can be. The checks below expect its first 99 characters to be
    // kept.
    const std::string long_name(120, 'x');
    Run({[&] { dlg = GetActiveWindow(); },
         [&] { ClickEntry(dlg, 0); },
         [&] {
             headless::AnswerNextDialog([&](HWND sub) {
                 char text[128] = "";
                 GetDlgItemText(sub, 101, text, sizeof text);
                 // The edit field opens with the current name in it.
                 EXPECT_STREQ(text, "Main");
                 struct Row {
                     const char* name;
                     const char* box;
                 } rows[] = {
                     {"MAIN", "Duplicate Name: A Toolbox named MAIN is already in use. Please choose a different name."},
                     {"other", "Duplicate Name: A Toolbox named other is already in use. Please choose a different name."},
                     // No caption of its own: the system's.
                     {"", "Error: Invalid Name. Please choose a different name."},
                 };
                 // "MAIN" is the toolbox's own name in capitals and is refused as well, so the
                 // comparison ignores case and does not leave out the toolbox being renamed. After
                 // a refusal the sub-dialog stays open, which lets the loop try the next name in
                 // the same window.
                 for (const Row& row : rows) {
                     SetDlgItemText(sub, 101, row.name);
                     headless::AnswerNextMessageBox(IDOK);
                     ClickControl(sub, IDOK);
                     testsupport::PumpDialog(sub);
                     EXPECT_EQ(LastBox(), row.box);
                     EXPECT_TRUE(IsWindow(sub)) << row.name;
                 }
                 SetDlgItemText(sub, 101, long_name.c_str());
                 ClickControl(sub, IDOK);
                 testsupport::PumpDialog(sub);
             });
             // Clicked last in this step, because the answer above has to be queued before the
             // sub-dialog opens.
             ClickControl(dlg, kRename);
         },
         [&] {
             // The renamed entry has moved from first to second place, as "x..." sorts after
             // "Other".
             EXPECT_EQ(Entries(dlg), (std::vector<std::string>{"Other", std::string(99, 'x')}));
             ClickControl(dlg, IDOK);
         }});
    // The pointer from before the rename still leads to the toolbox: the name changed within the
    // same record.
    EXPECT_EQ(std::string(main->name), std::string(99, 'x'));
}

TEST_F(ToolboxesDialog, DeleteUnlessNoAndLinksStayDead)
{
    Make("Gone", true);
    TOOLBOXREC* keep = Make("Keep", true);
    // A link holds the target's name as text. The check at the end expects this text to outlive
    // the toolbox that it names.
    SetButtonString(&keep->first_button->link, "Gone");
    HWND dlg = nullptr;
    Run({[&] { dlg = GetActiveWindow(); },
         [&] { ClickEntry(dlg, 0); },  // Gone
         [&] {
             // The first attempt is answered No, and the next step checks that the toolbox is
             // still there before it tries again with Yes.
             headless::AnswerNextMessageBox(IDNO);
             ClickControl(dlg, kDelete);
         },
         [&] {
             EXPECT_EQ(LastBox(), "Delete Toolbox?: Do you want to delete the toolbox named Gone?");
             EXPECT_NE(FindToolbox("Gone"), nullptr);
             headless::AnswerNextMessageBox(IDYES);
             ClickControl(dlg, kDelete);
         },
         [&] {
             EXPECT_EQ(Entries(dlg), (std::vector<std::string>{"Keep"}));
             EXPECT_EQ(Enabled(dlg), "00100100") << "nothing is selected";
             ClickControl(dlg, IDOK);
         }});
    EXPECT_EQ(FindToolbox("Gone"), nullptr);
    EXPECT_STREQ(keep->first_button->link, "Gone");
}

TEST_F(ToolboxesDialog, ImportTakesTheChosenToolboxes)
{
    // The file: Main (one button), Second, and Dock docked at the left.
    TOOLBOXREC* m = Make("Main", false, 1);
    // Second is listed in the import dialog but not chosen there, so it shows that an unchosen
    // toolbox stays out.
    Make("Second", false, 2);
    TOOLBOXREC* d = Make("Dock", true, 3);
    Dock(d, 1);
    const std::string ws = Folder() + "/some.ws";
    ASSERT_EQ(WriteWorkspace(ws.c_str()), 1);
    // Clears the toolboxes just written, so that the import meets a different set with a Main of
    // its own. The counts of one and four buttons tell the two Mains apart.
    DestroyAllToolboxes();
    // Here: Main with four buttons, and a docked toolbox.
    m = Make("Main", true, 4);
    TOOLBOXREC* here = Make("Here", true);
    Dock(here, 1);
    // Read after Here has been docked, so it is the number that the imported Dock should receive
    // in place of the one in the file.
    const int next = NextDockOrder;

    HWND dlg = nullptr;
    // The import dialog: the names listed, Main and Dock chosen.
    auto choose = [&](bool expect_listed) {
        // Two answers are queued, in the order the dialogs open: the file dialog first, then the
        // list of names found in that file.
        headless::AnswerNextFileDialog(ws.c_str());
        headless::AnswerNextDialog([=](HWND sub) {
            char path[512] = "";
            GetDlgItemText(sub, 102, path, sizeof path);
            EXPECT_EQ(std::string(path), ws);
            HWND list = GetDlgItem(sub, 101);
            if (expect_listed) {
                EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 3);
            }
            int h = (int)SendMessage(list, LB_GETITEMHEIGHT, 0, 0);
            // Sorted: Dock, Main, Second.
            ClickClient(list, 20, h / 2);
            testsupport::PumpDialog(sub);
            POINT p{20, h + h / 2};
            ClientToScreen(list, &p);
            // Ctrl adds the second row to the selection. A plain click would drop Dock and choose
            // Main alone.
            headless::Click(p.x, p.y, headless::Left, headless::Ctrl);
            testsupport::PumpDialog(sub);
            ClickControl(sub, IDOK);
            testsupport::PumpDialog(sub);
        });
    };
    Run({[&] { dlg = GetActiveWindow(); },
         [&] {
             choose(true);
             // No means keeping both: the toolbox here stays Main and the file's comes in as
             // Main001. Dock meets no toolbox of its name, so one answer is enough.
             headless::AnswerNextMessageBox(IDNO);
             ClickControl(dlg, kImport);
         },
         [&] {
             EXPECT_EQ(LastBox(), "Duplicate Toolbox Name: A Toolbox named Main is already in use. "
                                  "Do you want to overwrite it?");
             EXPECT_EQ(Entries(dlg),
                       (std::vector<std::string>{"Dock", "Here", "Main", "Main001"}));
             ASSERT_NE(FindToolbox("Main001"), nullptr);
             EXPECT_EQ(ButtonCount(FindToolbox("Main001")), 1);
             // The same record as before the import, so the existing Main was left in place and
             // not rebuilt.
             EXPECT_EQ(FindToolbox("Main"), m);
             EXPECT_EQ(FindToolbox("Second"), nullptr);
             TOOLBOXREC* dock = FindToolbox("Dock");
             ASSERT_NE(dock, nullptr);
             EXPECT_EQ(dock->dock_side, 1);
             EXPECT_EQ(dock->dock_order, next);
             EXPECT_EQ(NextDockOrder, next + 1);
             EXPECT_EQ(GetParent(dock->hwnd), MainWindow) << "docked: a child of the main window";
             EXPECT_TRUE(IsWindowVisible(FindToolbox("Main001")->hwnd)) << "hidden in the file";
             // Again, Yes: Main is replaced, Dock too (asked the same way).
             choose(true);
             // Two answers this time, since Main and Dock both exist now and a question is asked
             // for each.
             headless::AnswerNextMessageBox(IDYES);
             headless::AnswerNextMessageBox(IDYES);
             ClickControl(dlg, kImport);
         },
         [&] {
             EXPECT_EQ(Entries(dlg),
                       (std::vector<std::string>{"Dock", "Here", "Main", "Main001"}));
             // Looked up by name again, because the overwrite replaced the toolbox that `m`
             // pointed to.
             ASSERT_NE(FindToolbox("Main"), nullptr);
             EXPECT_EQ(ButtonCount(FindToolbox("Main")), 1) << "the file's Main";
             ClickControl(dlg, IDOK);
         }});
}

}  // namespace

}  // namespace toolboxdlg_test
