// The grid control in a modeless dialog: the notifications clicks and keys
// produce, rows and the current cell, the masked in-cell editor, headings
// and cells the dialog paints itself.
#include "platform/gridctl.h"
#include "platform/resources.h"
#include "support/headless_fixture.h"

#include <cstdio>
#include <string>
#include <vector>

namespace gridctl_test {

using namespace testsupport;

namespace {

using namespace rc;

// The dialog procedure tells the three tables apart by these numbers, and the expected strings
// spell them out: "101:" is the grid, "103:" the row headings.
constexpr int kGrid = 101, kColumns = 102, kRows = 103, kOther = 110;

const DialogTemplate kGridDialog = {
    "GRIDTEST",
    "Grid",
    10,
    10,
    220,
    140,
    WS_POPUP | WS_CAPTION | WS_VISIBLE,
    "MS Sans Serif",
    8,
    nullptr,
    {
        Control("", kColumns, "DUNUG3220", 0, 30, 5, 180, 10),
        Control("", kRows, "DUNUG3220", 0, 5, 16, 25, 90),
        Control("", kGrid, "DUNUG3220", WS_BORDER | WS_TABSTOP, 30, 16, 180, 90),
        PushButton("Other", kOther, 30, 112, 50, 14),
    }};

// A copy of one notification. The control's own record is reused, so its fields must be taken
// while the message is being handled.
struct Event {
    int id, code, column, row, key, flag;
    std::string text;
};

std::vector<Event> g_events;
// Points into the grid's own notification record, so it is valid only while that grid exists. Null
// means the table is still being set up.
TBNOTIFY* g_note = nullptr;
int g_painted_column = -1;  // the dialog paints this column itself

std::string Describe(const Event& e)
{
    char s[200];
    snprintf(s, sizeof s, "%d:%d c%d r%d k%d f%d %s", e.id, e.code, e.column, e.row, e.key, e.flag,
             e.text.c_str());
    return s;
}

// Has two jobs: it answers requests for cell contents on the spot and logs the other notifications
// for Events() to compare. Content requests stay out of the log, so the expected strings do not
// depend on how often something is repainted.
INT_PTR CALLBACK GridDialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM)
{
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg != WM_COMMAND) return FALSE;
    int id = LOWORD(wparam);
    if (id != kGrid && id != kColumns && id != kRows) return FALSE;
    if (!g_note) return TRUE;  // while the table is being set up
    TBNOTIFY& n = *g_note;
    if (n.code == TBN_CELLCONTENTS) {
        // Painting needs a device context. A request for this column without one falls through and
        // gets plain text instead.
        if (id == kGrid && n.column == g_painted_column && n.hdc) {
            HBRUSH b = CreateSolidBrush(RGB(0, 200, 0));
            FillRect(n.hdc, &n.rect, b);
            DeleteObject(b);
            // Tells the control that the cell is done, so the fill is left as it is.
            n.painted = 1;
        } else if (id == kGrid && n.column == 1) {
            n.cellkind = TB_KIND_CHECK;
            // Odd rows are checked and even ones are not: row 3 is on, row 2 off.
            n.checkstyle = n.row % 2 ? TB_CHECK_ON : TB_CHECK_OFF;
        } else {
            // The text names its own cell, so column 0 of row 3 reads "0,3". The editor tests rely
            // on this.
            snprintf(n.text, TB_TEXTSIZE, "%d,%d", n.column, n.row);
        }
        return TRUE;
    }
    // The text is kept for TBN_EDITDONE alone. Other events log an empty string, which is why
    // their expected lines end in a space.
    g_events.push_back(Event{id, n.code, n.column, n.row, n.key, n.flag,
                             n.code == TBN_EDITDONE ? std::string(n.text) : std::string()});
    (void)dialog;
    return TRUE;
}

class GridTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        ASSERT_TRUE(TB_InitTable(PlatformInstance()));
        ASSERT_TRUE(RegisterDialogResource(&kGridDialog));
        g_events.clear();
        g_painted_column = -1;
        // Must be cleared before CreateDialog: the pointer left by the previous test belongs to a
        // destroyed grid, and messages sent during creation would read through it.
        g_note = nullptr;
        dialog = CreateDialog(PlatformInstance(), "GRIDTEST", nullptr, GridDialogProc);
        ASSERT_TRUE(dialog);
        grid = GetDlgItem(dialog, kGrid);
        // Five rows and three columns, so the last row is 4 and the last column 2.
        ASSERT_TRUE(TB_SetupTable(grid, GetDlgItem(dialog, kColumns), GetDlgItem(dialog, kRows), 5,
                                  3, 0, 3, 0));
        // The widths are 50, 60 and 70 pixels. Cell() repeats this formula, so change both
        // together.
        for (int c = 0; c < 3; ++c) SendMessage(grid, TBM_SETCOLWIDTH, (WPARAM)c, 50 + 10 * c);
        TB_SetEditClassEx(grid, "DUN_Edit", WS_CHILD | WS_VISIBLE | WS_BORDER);
        g_note = reinterpret_cast<TBNOTIFY*>(SendMessage(grid, TBM_GETNOTIFY, 0, 0));
        ASSERT_TRUE(g_note);
        SetFocus(grid);
        PumpMessages();
        // Drops whatever taking the focus and the first painting reported, so a test starts with
        // an empty log.
        g_events.clear();
    }
    void TearDown() override
    {
        // The dialog is null when SetUp stopped at an early assertion.
        if (dialog) DestroyWindow(dialog);
        PumpMessages();
        HeadlessTest::TearDown();
    }
    // Dispatches through the dialog keyboard as the program's loops do.
    int Pump()
    {
        MSG m;
        int n = 0;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            // IsDialogMessage has already handled a message it returns true for, such as the Tab
            // that moves the focus. Dispatching that message again would deliver it twice.
            if (!IsDialogMessage(dialog, &m)) {
                TranslateMessage(&m);
                DispatchMessage(&m);
            }
            ++n;
        }
        return n;
    }
    // Works out the row height from the grid's font, as text height plus 4 pixels, so the mouse
    // positions follow the font in use.
    int RowHeight()
    {
        HDC hdc = GetDC(grid);
        HGDIOBJ old = SelectObject(hdc, (HFONT)SendMessage(grid, WM_GETFONT, 0, 0));
        TEXTMETRIC tm{};
        GetTextMetrics(hdc, &tm);
        SelectObject(hdc, old);
        ReleaseDC(grid, hdc);
        return tm.tmHeight + 4;
    }
    // Gives a screen point 20 pixels into the column and halfway down the row. Column 2 starts at
    // 50 + 60 = 110, so its x is 130 before the conversion to screen coordinates.
    POINT Cell(int column, int row)
    {
        int x = 0;
        for (int c = 0; c < column; ++c) x += 50 + 10 * c;
        POINT p = {x + 20, row * RowHeight() + RowHeight() / 2};
        ClientToScreen(grid, &p);
        return p;
    }
    // Empties the log as it reads it, so a comparison covers just what happened since the last
    // call.
    std::string Events()
    {
        std::string s;
        for (const Event& e : g_events) s += Describe(e) + "\n";
        g_events.clear();
        return s;
    }
    void Key(int vk)
    {
        headless::KeyDown(vk);
        headless::KeyUp(vk);
        Pump();
    }
    HWND dialog = nullptr, grid = nullptr;
};

TEST_F(GridTest, ClicksReportPressAndReleaseOnce)
{
    POINT a = Cell(1, 2), b = Cell(2, 2);
    headless::Click(a.x, a.y);
    Pump();
    // The click moves the current row from 0 to 2, which adds the 1145 line. The release carries
    // flag 1 because it falls on the cell that was pressed.
    EXPECT_EQ(Events(), "101:1145 c1 r2 k0 f0 \n101:1154 c1 r2 k0 f0 \n101:1150 c1 r2 k0 f1 \n");
    EXPECT_EQ(SendMessage(grid, TBM_GETCURROW, 0, 0), 2);
    // Pressed on one cell and released on another: the release counts.
    headless::MouseDown(headless::Left, a.x, a.y);
    headless::MouseUp(headless::Left, b.x, b.y);
    Pump();
    // No 1145 this time, as row 2 is already current. The release names column 2, where the button
    // came up, and its flag is 0 because the cells differ.
    EXPECT_EQ(Events(), "101:1154 c1 r2 k0 f0 \n101:1150 c2 r2 k0 f0 \n");
    // Below the last row nothing is reported.
    POINT below = Cell(0, 7);
    headless::Click(below.x, below.y);
    Pump();
    EXPECT_EQ(Events(), "");
}

TEST_F(GridTest, KeysMoveTheCurrentCellAndEnterActivatesIt)
{
    Key(VK_DOWN);
    Key(VK_RIGHT);
    Key(VK_RETURN);
    // A key is reported with the cell it was pressed in, before the move: Down shows row 0, then
    // 1145 shows row 1. Right changes the column alone and gives no 1145. Enter adds 1153 for the
    // current cell.
    EXPECT_EQ(Events(), "101:1148 c0 r0 k40 f0 \n101:1145 c0 r1 k0 f0 \n101:1148 c0 r1 k39 f0 \n"
                        "101:1148 c1 r1 k13 f0 \n101:1153 c1 r1 k0 f0 \n");
    Key(VK_ESCAPE);
    EXPECT_EQ(Events(), "101:1148 c1 r1 k27 f0 \n") << "Escape is reported to the dialog";
    // Nine presses from row 1 would reach row 10 if nothing stopped them.
    for (int i = 0; i < 9; ++i) Key(VK_DOWN);
    EXPECT_EQ(SendMessage(grid, TBM_GETCURROW, 0, 0), 4) << "stops at the last row";
    Key(VK_TAB);
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kOther)) << "Tab leaves the grid";
}

TEST_F(GridTest, RowsAndTheCurrentRow)
{
    SendMessage(grid, TBM_SETCURROW, 4, 0);
    EXPECT_EQ(SendMessage(grid, TBM_GETCURROW, 0, 0), 4);
    // Row 4 no longer exists with two rows, so the current row drops to 1, the new last one.
    SendMessage(grid, TBM_SETROWS, 2, 0);
    EXPECT_EQ(SendMessage(grid, TBM_GETCURROW, 0, 0), 1) << "kept within the rows";
    SendMessage(grid, TBM_SETCURROW, 9, 0);
    EXPECT_EQ(SendMessage(grid, TBM_GETCURROW, 0, 0), 1);
    // With no rows there is no current cell, shown as -1. The TB_StartEdit check below depends on
    // this state.
    SendMessage(grid, TBM_SETROWS, 0, 0);
    EXPECT_EQ(SendMessage(grid, TBM_GETCURROW, 0, 0), -1);
    EXPECT_FALSE(TB_StartEdit(grid, "aaaa")) << "no cell to edit";
    EXPECT_FALSE(TB_SetupTable(dialog, nullptr, nullptr, 1, 1, 0, 0, 0)) << "not a table";
}

TEST_F(GridTest, TheEditorStartsWithTheCellAndKeepsToItsMask)
{
    SendMessage(grid, TBM_SETCURROW, 3, 0);
    ASSERT_TRUE(TB_StartEdit(grid, "a999"));
    HWND editor = GetFocus();
    char cls[32];
    GetClassName(editor, cls, sizeof cls);
    EXPECT_STREQ(cls, "DUN_Edit");
    char text[64];
    GetWindowText(editor, text, sizeof text);
    // The comma stands where the mask wants a digit, so the mask's character kinds are not applied
    // to the opening text.
    EXPECT_STREQ(text, "0,3") << "the cell's contents, cut to the mask";
    g_events.clear();
    // Typing replaces the opening text. The x fits "a", 1 fits the first 9, y is refused, 2 and 3
    // fill the mask, and 4, 5 and 6 find no room.
    headless::Type("x1y23456");
    Pump();
    GetWindowText(editor, text, sizeof text);
    EXPECT_STREQ(text, "x123") << "a digit where the mask has 9, and no more than the mask";
    Key(VK_DOWN);
    Key(VK_RETURN);
    // Both keys name row 3: Down did not move the current cell and Enter did not close the editor,
    // so TB_EndEdit still has something to end.
    EXPECT_EQ(Events(), "101:1174 c0 r3 k40 f0 \n101:1174 c0 r3 k13 f0 \n")
        << "the dialog decides what keys do";
    ASSERT_TRUE(TB_EndEdit(grid));
    EXPECT_EQ(Events(), "101:1176 c0 r3 k0 f0 x123\n");
    EXPECT_EQ(GetFocus(), grid);
    EXPECT_FALSE(IsWindowVisible(editor));
    EXPECT_FALSE(TB_EndEdit(grid)) << "nothing is being edited";

    // Leaving the editor for another control ends the editing too.
    ASSERT_TRUE(TB_StartEdit(grid, "aaaaaaaa"));
    headless::Type("Z");
    Pump();
    g_events.clear();
    SetFocus(GetDlgItem(dialog, kOther));
    // Read without pumping, so the notification has to arrive during SetFocus itself.
    EXPECT_EQ(Events(), "101:1176 c0 r3 k0 f0 Z\n");
}

// The editor opens on the whole of the cell's text, selected: the
// selection's highlight on the screen is as wide as the text.
TEST_F(GridTest, TheEditorShowsTheWholeTextSelected)
{
    SendMessage(grid, TBM_SETCURROW, 2, 0);
    ASSERT_TRUE(TB_StartEdit(grid, nullptr));
    HWND editor = GetFocus();
    char text[64];
    GetWindowText(editor, text, sizeof text);
    ASSERT_STREQ(text, "0,2");
    // Paints the editor at once, since the pixels are read below without pumping messages.
    UpdateWindow(editor);
    GdiFlush();
    HDC dc = GetDC(editor);
    // Measures with the editor's own font. Another font would give a width that cannot be compared
    // with the highlight.
    HGDIOBJ old = SelectObject(dc, (HGDIOBJ)SendMessage(editor, WM_GETFONT, 0, 0));
    SIZE extent;
    GetTextExtentPoint32(dc, text, (int)strlen(text), &extent);
    SelectObject(dc, old);
    ReleaseDC(editor, dc);
    RECT r;
    GetWindowRect(editor, &r);
    // The highlight's span on a row through the text (glyphs inside it are
    // drawn in the highlight's text colour).
    int y = (r.top + r.bottom) / 2, first = -1, last = -1;
    COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    // Keeps the first and last highlighted pixels. Gaps where glyphs cover the highlight do not
    // matter, because just the two ends are used.
    for (int x = r.left; x < r.right; ++x)
        if (headless::ScreenPixel(x, y) == highlight) {
            if (first < 0) first = x - r.left;
            last = x - r.left;
        }
    ASSERT_GE(first, 0) << "the selection shows";
    // Both ends count, hence the + 1: pixels 2 to 19 make 18, which still passes for a text 19
    // wide.
    EXPECT_GE(last - first + 1, extent.cx - 1) << "the whole text is in view";
    EXPECT_LE(first, 4) << "from the editor's left edge";
    TB_EndEdit(grid);
}

TEST_F(GridTest, HeadingsAndPaintedCells)
{
    // Column headings follow the grid's columns; row headings its rows.
    TB_FitHeadingToTable(grid, 0, 3);
    TB_FitHeadingToTable(grid, 1, 5);
    RECT g, c, r;
    GetWindowRect(grid, &g);
    GetWindowRect(GetDlgItem(dialog, kColumns), &c);
    GetWindowRect(GetDlgItem(dialog, kRows), &r);
    // The headings must touch the grid: columns directly above it with the same left edge, rows
    // directly to its left with the same top.
    EXPECT_EQ(c.bottom, g.top);
    EXPECT_EQ(c.left, g.left);
    EXPECT_EQ(r.right, g.left);
    EXPECT_EQ(r.top, g.top);

    HWND rows = GetDlgItem(dialog, kRows);
    POINT p = {3, RowHeight() * 2 + 3};
    ClientToScreen(rows, &p);
    headless::Click(p.x, p.y);
    Pump();
    // A row heading reports column -1. The click ends with an extra 1155 and gives no 1145.
    EXPECT_EQ(Events(), "103:1154 c-1 r2 k0 f0 \n103:1150 c-1 r2 k0 f1 \n103:1155 c-1 r2 k0 f0 \n");

    g_painted_column = 2;
    TB_RedrawTable(grid);
    PumpMessages();
    POINT cell = Cell(2, 1);
    EXPECT_EQ(headless::ScreenPixel(cell.x, cell.y), RGB(0, 200, 0))
        << "the dialog's own paint stays";
    g_painted_column = -1;
    // Redraws one cell, column 2 of row 1, which now gets text instead of the dialog's green fill.
    SendMessage(grid, TBM_REDRAWCELL, 2, 1);
    PumpMessages();
    // Looks 35 pixels into the 70-pixel column, where the white background must have replaced the
    // green.
    EXPECT_EQ(headless::ScreenPixel(cell.x + 15, cell.y), RGB(255, 255, 255));
}

}  // namespace

}  // namespace gridctl_test
