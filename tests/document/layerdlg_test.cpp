// The layer chooser and the Edit Layers dialog, answered by scripts that
// type and click the way a user does.
#include "app/app_harness.h"
#include "support/dialog_driver.h"
#include "document/layer.h"
#include "document/layerdlg.h"
#include "document/test_objects.h"
#include "core/command.h"
#include "shell/mainwnd.h"
#include "core/undo.h"

#include "platform/gridctl.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace layerdlg_test {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;
using testobj::Find;

namespace {

// Control ids of the Edit Layers dialog; they must agree with the ids the dialog gives its
// controls.
constexpr int kGrid = 101, kColumnHeadings = 102, kRowHeadings = 103;
constexpr int kNew = 104, kDelete = 105, kSetCurrent = 106, kCurrentName = 107;
// Widths in pixels of the name, Show, Pick and colour columns. CellCentre adds them up, so a
// change of the dialog's columns has to be made here too.
const int kWidths[4] = {210, 40, 40, 60};

using testsupport::ClickControl;
using testsupport::Keys;

void ClickAt(HWND window, int x, int y) { testsupport::ClickClient(window, x, y); }

// The height of a row of the grid: its font's height and a margin.
int RowHeight(HWND grid)
{
    HDC hdc = GetDC(grid);
    // A fresh device context does not hold the grid's font, so that font is selected before
    // measuring and the old one put back before the release.
    HGDIOBJ old = SelectObject(hdc, (HFONT)SendMessage(grid, WM_GETFONT, 0, 0));
    TEXTMETRIC tm{};
    GetTextMetrics(hdc, &tm);
    SelectObject(hdc, old);
    ReleaseDC(grid, hdc);
    return tm.tmHeight + 4;
}

// The centre of a cell of the grid, in its client coordinates.
POINT CellCentre(HWND grid, int column, int row)
{
    // Sums the columns to the left, then adds half of the cell itself. Column 3 gives 210 + 40 +
    // 40 + 30 = 320, and row 1 with a height of 20 gives 20 + 10 = 30. This holds only while the
    // grid is not scrolled.
    int x = 0;
    for (int c = 0; c < column; ++c) x += kWidths[c];
    int h = RowHeight(grid);
    return POINT{x + kWidths[column] / 2, row * h + h / 2};
}

void ClickCell(HWND dialog, int column, int row)
{
    HWND grid = GetDlgItem(dialog, kGrid);
    POINT p = CellCentre(grid, column, row);
    ClickAt(grid, p.x, p.y);
}

std::string ItemText(HWND dialog, int id)
{
    char text[300];
    GetDlgItemText(dialog, id, text, sizeof text);
    return text;
}

// Fixture that starts each test with Default at index 0 and Parts at index 1, the row numbers the
// scripts rely on. The scripts act on the open dialog, and the tests check the table after Run has
// returned.
class LayerDialogTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        testobj::Register();
        NewLayer("Parts");
    }
    // Runs a command whose dialog the script answers; the console text it
    // left.
    std::string Run(const char* command, std::function<void(HWND)> script)
    {
        // The script has to be waiting before the command is typed, because the dialog is opened
        // and answered before TypeLine returns. For the same reason a script may capture the
        // caller's locals by reference.
        headless::AnswerNextDialog(std::move(script));
        size_t from = ConsoleLines().size() - 1;
        TypeLine(command);
        return ConsoleTextFrom(from);
    }
    // The bar separates names that may contain spaces, such as "Layer 3".
    static std::string Names()
    {
        std::string s;
        for (int i = 0; i < LayerCount(); ++i) s += std::string(i ? "|" : "") + GetLayer(i)->name;
        return s;
    }
    // The message boxes in the order they appeared, each as its caption, a colon and its text.
    static std::vector<std::string> BoxTexts()
    {
        std::vector<std::string> v;
        for (const auto& m : headless::MessageBoxLog()) v.push_back(m.caption + ": " + m.text);
        return v;
    }
};

TEST_F(LayerDialogTest, RenameHideAndFreezeFromTheKeyboard)
{
    // Cleared after the set-up, so that a 1 at the end comes from the dialog.
    DocumentModified = 0;
    std::string caption;
    Run("Layer", [&](HWND dialog) {
        char text[64];
        GetWindowText(dialog, text, sizeof text);
        caption = text;
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kGrid)) << "the grid has the focus";
        EXPECT_EQ(ItemText(dialog, kCurrentName), "Default");
        // Row 1: a new name, then hidden and frozen, then OK.
        Keys({VK_DOWN, VK_RETURN});
        headless::Type("Wires");
        // The first Return ends the name editor, each Right moves one column on and the Return
        // after it toggles the cell: first Show, then Pick. Tab leaves the grid, so the last
        // Return confirms the dialog and does not toggle another cell.
        Keys({VK_RETURN, VK_RIGHT, VK_RETURN, VK_RIGHT, VK_RETURN, VK_TAB, VK_RETURN});
    });
    EXPECT_EQ(caption, "Edit Layers");
    EXPECT_EQ(Names(), "Default|Wires");
    EXPECT_EQ(GetLayer(1)->on, 0);
    EXPECT_EQ(GetLayer(1)->thawed, 0);
    EXPECT_EQ(GetLayer(0)->on, 1);
    EXPECT_EQ(DocumentModified, 1);
}

TEST_F(LayerDialogTest, CancelAndEscapeDropTheChanges)
{
    // The three ways out are the Cancel button, Escape in the grid and Escape while the name is
    // still being edited.
    for (int how = 0; how < 3; ++how) {
        DocumentModified = 0;
        Run("Layer", [how](HWND dialog) {
            Keys({VK_DOWN, VK_RETURN});
            headless::Type("Gone");
            if (how == 2) {
                // Escape in the editor closes the whole dialog, so the script has nothing left to
                // answer.
                Keys({VK_ESCAPE});  // in the editor
                return;
            }
            // Finishes the name and hides the layer first, so there are two accepted changes for
            // the dialog to drop.
            Keys({VK_RETURN, VK_RIGHT, VK_RETURN});
            if (how == 0)
                ClickControl(dialog, IDCANCEL);
            else
                Keys({VK_ESCAPE});  // in the grid
        });
        EXPECT_EQ(Names(), "Default|Parts") << how;
        EXPECT_EQ(GetLayer(1)->on, 1) << how;
        EXPECT_EQ(DocumentModified, 0) << how;
    }
}

// Up and Down in the editor carry the editing to the row above or below;
// a name is cut to 47 characters; a click elsewhere keeps what was typed.
TEST_F(LayerDialogTest, TheEditorMovesBetweenRows)
{
    NewLayer("Third");
    Run("Layer", [](HWND dialog) {
        Keys({VK_RETURN});
        headless::Type("Alpha");
        Keys({VK_DOWN});
        headless::Type(std::string(60, 'x').c_str());
        Keys({VK_DOWN});
        headless::Type("Gamma");
        // Editing goes from row 2 back to row 0, where "First" replaces the "Alpha" typed earlier.
        // The editor is still open when OK is clicked, so the click itself has to store the name.
        Keys({VK_UP, VK_UP});
        headless::Type("First");
        ClickControl(dialog, IDOK);
    });
    ASSERT_EQ(LayerCount(), 3);
    EXPECT_STREQ(GetLayer(0)->name, "First");
    // The editor's limit is lower than that of NewLayer, which keeps up to 255 characters.
    EXPECT_EQ(std::string(GetLayer(1)->name), std::string(47, 'x'));
    EXPECT_STREQ(GetLayer(2)->name, "Gamma");
}

TEST_F(LayerDialogTest, ClicksToggleOnceAndRowHeadingsChooseTheRow)
{
    Run("Layer", [](HWND dialog) {
        ClickCell(dialog, 1, 1);  // Show of Parts
        ClickCell(dialog, 2, 0);  // Pick of Default
        HWND rows = GetDlgItem(dialog, kRowHeadings);
        RECT r;
        GetClientRect(rows, &r);
        // One and a half row heights down is the middle of row 1: with a height of 20 that is 30.
        // Set Current then applies to Parts.
        ClickAt(rows, r.right / 2, RowHeight(GetDlgItem(dialog, kGrid)) * 3 / 2);
        ClickControl(dialog, kSetCurrent);
        ClickControl(dialog, IDOK);
    });
    // The first click switched Parts off, but as the current layer it is on again when the command
    // has ended.
    EXPECT_EQ(GetLayer(1)->on, 1) << "the current layer is always shown";
    // A click that counted twice would have put this back to 1.
    EXPECT_EQ(GetLayer(0)->thawed, 0);
    EXPECT_EQ(CurrentLayer, 1);
}

TEST_F(LayerDialogTest, NewSetCurrentAndDeleteOfANewRow)
{
    std::string shown;
    Run("Layer", [&](HWND dialog) {
        ClickControl(dialog, kNew);
        ClickControl(dialog, kNew);
        // A new row becomes the chosen one, so this makes row 3 current, the second of the two
        // added.
        ClickControl(dialog, kSetCurrent);
        // The first new row, then Delete.
        ClickCell(dialog, 0, 2);
        ClickControl(dialog, kDelete);
        ClickControl(dialog, IDOK);
    });
    EXPECT_EQ(Names(), "Default|Parts|Layer 3");
    // Row 2 was deleted below the current index 3, which therefore became 2 and still means "Layer
    // 3".
    EXPECT_EQ(CurrentLayer, 2) << "the working current layer moved down with the deletion";
}

TEST_F(LayerDialogTest, TheCurrentLayerCannotBeDeleted)
{
    // Answers are queued ahead, since the box appears while the script is still clicking.
    headless::AnswerNextMessageBox(IDOK);
    Run("Layer", [](HWND dialog) {
        // The grid opens on row 0, which is the current layer, so Delete is refused without
        // choosing a row. The dialog stays open afterwards and needs the Escape.
        ClickControl(dialog, kDelete);
        Keys({VK_ESCAPE});
    });
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0], "Can't delete this layer: Can't delete the current layer.");
    EXPECT_EQ(Names(), "Default|Parts");
}

// Deleting a layer that holds objects asks first; Yes destroys them for good
// (undo cannot bring them back), and the deletion stays even when the
// dialog is cancelled.
TEST_F(LayerDialogTest, DeletingALayerWithObjectsDestroysThem)
{
    NewLayer("Other");
    TypeLine("MakeObjects 4");
    // Parts gets objects 1 and 2, Other gets object 4, and object 3 stays on Default. That leaves
    // objects both before and after the deleted layer.
    Find(1)->header.layer = 1;
    Find(2)->header.layer = 1;
    Find(4)->header.layer = 2;
    int live = testobj::Live();
    // The answers are used in order: the first Delete is declined and changes nothing, so the
    // second one asks again and is confirmed.
    headless::AnswerNextMessageBox(IDNO);
    headless::AnswerNextMessageBox(IDYES);
    Run("Layer", [](HWND dialog) {
        Keys({VK_DOWN});
        ClickControl(dialog, kDelete);
        ClickControl(dialog, kDelete);
        ClickControl(dialog, IDCANCEL);
    });
    std::vector<std::string> boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "Layer is being used: This layer is being used by one or more objects.\n"
                        "Deleting this layer will destroy all the objects on the layer.\n"
                        "This cannot be recovered with undo.\n"
                        "Are you sure you want to delete this layer and the objects on it?");
    // The mask picks out the Yes and No buttons and the exclamation icon, and leaves other style
    // bits free.
    EXPECT_EQ(headless::MessageBoxLog()[0].type & (MB_YESNO | MB_ICONEXCLAMATION),
              MB_YESNO | MB_ICONEXCLAMATION);
    EXPECT_EQ(Names(), "Default|Other");
    EXPECT_EQ(testobj::Live(), live - 2);
    EXPECT_EQ(Find(1), nullptr);
    // Other moved from index 2 to 1, and the object's index must follow or it would point past the
    // table.
    EXPECT_EQ(Find(4)->header.layer, 1) << "objects of later layers follow their layer";
    EXPECT_EQ(Find(3)->header.layer, 0);
    TypeLine("Undo");
    EXPECT_EQ(testobj::Text(testobj::DocumentIds()), "")
        << "undo takes back the creation of what is left";
    TypeLine("Redo");
    // Only the two survivors come back, the newer one first; objects 1 and 2 must not return
    // through the history.
    EXPECT_EQ(testobj::Text(testobj::DocumentIds()), "4 3");
}

TEST_F(LayerDialogTest, ALayerOnlyDeletedObjectsUseClearsTheUndoHistory)
{
    NewLayer("Other");
    TypeLine("MakeObjects 2");
    // Object 1 is about to enter the undo pool with Parts as its layer, while object 2 stays in
    // the document on Other.
    Find(1)->header.layer = 1;
    Find(2)->header.layer = 2;
    TypeLine("DeleteObjects 1 .");
    int live = testobj::Live();
    Run("Layer", [](HWND dialog) {
        Keys({VK_DOWN});
        ClickControl(dialog, kDelete);
        ClickControl(dialog, IDOK);
    });
    EXPECT_TRUE(headless::MessageBoxLog().empty()) << "no question";
    EXPECT_EQ(Names(), "Default|Other");
    // The history still held an object of the deleted layer, so it is dropped as a whole, both the
    // list and its header.
    EXPECT_EQ(UndoList.count, 0);
    EXPECT_EQ(UndoHeader, nullptr);
    // Live also counts objects in the undo pool, so the one fewer is object 1, freed together with
    // the history.
    EXPECT_EQ(testobj::Live(), live - 1);
    EXPECT_EQ(Find(2)->header.layer, 1);
}

TEST_F(LayerDialogTest, TheGridShowsTheTable)
{
    GetLayer(1)->red = 255;
    GetLayer(1)->green = 0;
    GetLayer(1)->blue = 0;
    COLORREF swatch = 0, heading = 0;
    std::string title;
    Run("Layer", [&](HWND dialog) {
        HWND grid = GetDlgItem(dialog, kGrid);
        POINT c = CellCentre(grid, 3, 1);
        // Pixels are read from the screen while the dialog is still open, so the points have to be
        // turned into screen coordinates first.
        ClientToScreen(grid, &c);
        swatch = headless::ScreenPixel(c.x, c.y);
        HWND rows = GetDlgItem(dialog, kRowHeadings);
        POINT h = {2, RowHeight(grid) / 2};
        ClientToScreen(rows, &h);
        heading = headless::ScreenPixel(h.x, h.y);
        // The grid and its headings pass questions to the dialog through this shared record. The
        // test fills it in as a heading would, sends the notification, and reads the answer from
        // the same text field.
        auto* note = reinterpret_cast<TBNOTIFY*>(SendMessage(grid, TBM_GETNOTIFY, 0, 0));
        // What the column headings ask for.
        note->code = TBN_CELLCONTENTS;
        note->column = 2;
        // Row -1 stands for the heading above the column and not for a layer.
        note->row = -1;
        // Emptied first, so that the title can only come from the dialog's reply.
        note->text[0] = 0;
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(kColumnHeadings, 0),
                    (LPARAM)GetDlgItem(dialog, kColumnHeadings));
        title = note->text;
        Keys({VK_ESCAPE});
    });
    EXPECT_EQ(swatch, RGB(255, 0, 0)) << "the colour column shows the layer's colour";
    EXPECT_EQ(heading, RGB(0, 0, 128)) << "the current row's heading is navy";
    EXPECT_EQ(title, "Pick");
}

// The cases run in order on one document, and each starts from the current layer and the states
// the one before it left.
TEST_F(LayerDialogTest, TheChooserCommands)
{
    struct Case {
        const char* command;
        const char* caption;
        int choose;  // -1: Cancel
        bool double_click;
    } cases[] = {
        {"SetLayer", "Set Current Layer", 1, false},
        {"SetLayer", "Set Current Layer", -1, false},
        {"ChangeLayer", "Pick layer for object", 0, true},
        {"FreezeAll", "Choose the layer not to freeze", 0, false},
        {"HideAll", "Choose the layer not to hide", 1, false},
    };
    TypeLine("MakeObjects 2");
    TypeLine("SelectObjects 1 .");
    // Written directly after the selection is made, because a command that ended with Parts hidden
    // would unselect object 1, which ChangeLayer needs later. The first SetLayer shows Parts again
    // in time.
    Find(1)->header.layer = 1;
    GetLayer(1)->on = 0;
    for (const Case& c : cases) {
        std::string caption, listed;
        // The start value -2 differs from the -1 a list box gives for no selection. The current
        // layer is noted now because the command may change it.
        int selected = -2, current_before = CurrentLayer;
        DocumentModified = 0;
        Run(c.command, [&](HWND dialog) {
            char text[80];
            GetWindowText(dialog, text, sizeof text);
            caption = text;
            HWND list = GetDlgItem(dialog, 101);
            selected = (int)SendMessage(list, LB_GETCURSEL, 0, 0);
            int n = (int)SendMessage(list, LB_GETCOUNT, 0, 0);
            for (int i = 0; i < n; ++i) {
                // LB_GETTEXT is told no buffer size, so the layer names used here must fit in the
                // 80 characters.
                SendMessage(list, LB_GETTEXT, (WPARAM)i, (LPARAM)text);
                listed += std::string(i ? "|" : "") + text;
            }
            if (c.choose < 0) {
                Keys({VK_ESCAPE});
                return;
            }
            // Setting the selection by message sends the dialog no notification, so the double
            // click has to be sent separately.
            SendMessage(list, LB_SETCURSEL, (WPARAM)c.choose, 0);
            if (c.double_click) {
                SendMessage(dialog, WM_COMMAND, MAKEWPARAM(101, LBN_DBLCLK), (LPARAM)list);
                return;
            }
            ClickControl(dialog, IDOK);
        });
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(listed, "Default|Parts");
        EXPECT_EQ(selected, current_before) << "the current layer is selected at first";
        std::string cmd = c.command;
        if (cmd == "SetLayer" && c.choose == 1) {
            EXPECT_EQ(CurrentLayer, 1);
            EXPECT_EQ(GetLayer(1)->on, 1);
            EXPECT_EQ(GetLayer(1)->thawed, 1);
            EXPECT_EQ(DocumentModified, 1);
        } else if (cmd == "SetLayer") {
            EXPECT_EQ(CurrentLayer, 1) << "cancelled: unchanged";
            EXPECT_EQ(DocumentModified, 0);
        } else if (cmd == "ChangeLayer") {
            // The selected object 1 moves from Parts to Default; object 2 was on Default all
            // along.
            EXPECT_EQ(Find(1)->header.layer, 0);
            EXPECT_EQ(Find(2)->header.layer, 0);
            EXPECT_EQ(DocumentModified, 1);
        } else if (cmd == "FreezeAll") {
            EXPECT_EQ(GetLayer(0)->thawed, 1);
            EXPECT_EQ(GetLayer(1)->thawed, 0);
            // The chosen layer also becomes current: Parts was current and is now frozen, so the
            // index goes from 1 to 0.
            EXPECT_EQ(CurrentLayer, 0);
        } else {
            EXPECT_EQ(GetLayer(0)->on, 0);
            EXPECT_EQ(GetLayer(1)->on, 1);
            // HideAll does the same the other way, moving from the hidden Default to the chosen
            // Parts.
            EXPECT_EQ(CurrentLayer, 1);
        }
    }
}

TEST_F(LayerDialogTest, TheMenuItemOpensTheDialog)
{
    bool opened = false;
    headless::AnswerNextDialog([&](HWND dialog) {
        // Stays false when no dialog appears, and also when one without the grid does.
        opened = GetDlgItem(dialog, kGrid) != nullptr;
        Keys({VK_ESCAPE});
    });
    // A menu choice arrives as WM_COMMAND with a zero high word and no window. It is posted, so
    // nothing happens until RunUntilIdle handles the message.
    PostMessage(MainWindow, WM_COMMAND, MAKEWPARAM(823, 0), 0);
    RunUntilIdle();
    EXPECT_TRUE(opened);
}

}  // namespace

}  // namespace layerdlg_test
