// gridctl.cpp - the grid control: tables, their headings and the in-cell
// editor.
//
// Each table window keeps a record of its own in its first window word.  A
// heading only draws and reports clicks; the grid keeps the rows, columns,
// widths, the current cell, the first visible row, the notification record
// and the editor.  Headings follow the grid's columns and first row.
#include "platform/gridctl.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// TableOf compares a window's class with this name before it reads the window word as a Table
// pointer, so registration and lookup have to share it.
constexpr char kTableClass[] = "DUNUG3220";
constexpr char kEditClass[] = "DUN_Edit";
// Stands in for a column without an entry in widths and fills the gaps when that list grows.
constexpr int kDefaultWidth = 60;

// Every table window starts as a grid; TB_SetupTable turns the two windows it is given into
// headings.
enum Role { kGrid, kColumnHeadings, kRowHeadings };

// One record per table window, made in WM_NCCREATE and deleted in WM_NCDESTROY. Headings use the
// same type, but drawing and hit testing take rows, columns, widths and top_row from the grid they
// point to.
struct Table {
    HWND hwnd = nullptr;
    Role role = kGrid;
    // Null until TB_SetupTable links the heading, and null again once the grid is destroyed, so
    // code that starts from a heading has to test it.
    Table* grid = nullptr;  // headings: their grid
    HWND column_headings = nullptr, row_headings = nullptr;
    int rows = 0, columns = 0;
    std::vector<int> widths;
    // A current row of -1 means the grid has no rows; the column stays at 0 or above even then.
    int cur_row = -1, cur_col = 0;
    int top_row = 0;
    int options[2] = {0, 0};
    int setup_args[3] = {0, 0, 0};
    // The single record for all notifications of a grid and its headings. Each Notify overwrites
    // it, so an answer has to be read before the next one is sent.
    TBNOTIFY note{};
    char text[TB_TEXTSIZE] = {};
    std::string edit_class = "EDIT";
    DWORD edit_style = WS_CHILD | WS_BORDER;
    // Made by the first TB_StartEdit, then hidden and reused between edits; it goes away with the
    // grid.
    HWND editor = nullptr;
    bool editing = false;
    int edit_row = -1, edit_col = -1;
    // Marked empty with -2 because -1 is a real value here: HitCell reports row -1 for a column
    // heading and column -1 for a row heading.
    int press_row = -2, press_col = -2;  // cell of the last button press
    HFONT font = nullptr;
};

// The in-cell editor: the mask and the grid it belongs to, in its user word.
struct Editor {
    // Kept as a window handle, not a Table pointer, so that each use goes through TableOf and
    // finds null once the grid is gone.
    HWND grid = nullptr;
    // One character per text position: '9' takes a digit, any other character takes any printable
    // one. Its length also limits the text.
    std::string mask;
};

// Set by TB_InitTable, which has to run before an editor of kEditClass is created, because
// EditorProc passes nearly everything on to it.
WNDPROC g_edit_proc = nullptr;

// Returns null for a dead window or one of another class, whose window word would not hold a
// Table. Callers can therefore pass any handle, null included.
Table* TableOf(HWND hwnd)
{
    if (!hwnd || !IsWindow(hwnd)) return nullptr;
    char name[32];
    if (!GetClassName(hwnd, name, sizeof name) || strcasecmp(name, kTableClass) != 0)
        return nullptr;
    return reinterpret_cast<Table*>(GetWindowLongPtr(hwnd, 0));
}

// Makes no class check: the caller must know that the window runs EditorProc, since another class
// may keep something else in its user word.
Editor* EditorOf(HWND hwnd)
{
    return reinterpret_cast<Editor*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
}

int Width(const Table* g, int column)
{
    return column >= 0 && column < (int)g->widths.size() ? g->widths[column] : kDefaultWidth;
}

// A heading without a font of its own borrows the grid's, and the stock GUI font comes last.
HFONT FontOf(const Table* t)
{
    if (t->font) return t->font;
    if (t->grid && t->grid->font) return t->grid->font;
    return (HFONT)GetStockObject(DEFAULT_GUI_FONT);
}

// Measured anew on each call, so a font change needs no bookkeeping. Row headings measure with
// their own font and line up with the grid only while both fonts give the same height.
int RowHeight(const Table* t)
{
    HDC hdc = GetDC(t->hwnd);
    HGDIOBJ old = SelectObject(hdc, FontOf(t));
    TEXTMETRIC tm{};
    GetTextMetrics(hdc, &tm);
    SelectObject(hdc, old);
    ReleaseDC(t->hwnd, hdc);
    return tm.tmHeight + 4;
}

// Counts whole rows only: a client height of 100 with rows of 17 gives 5. SetCurrent relies on
// this to scroll until the current row shows completely.
int VisibleRows(const Table* g)
{
    RECT r;
    GetClientRect(g->hwnd, &r);
    int h = RowHeight(g);
    return h > 0 ? (r.bottom - r.top) / h : 0;
}

// A cell's rectangle in its table's client area: grid cells by column and
// row; column headings by column; row headings by row.
RECT CellRect(const Table* t, int column, int row)
{
    const Table* g = t->role == kGrid ? t : t->grid;
    RECT client;
    GetClientRect(t->hwnd, &client);
    RECT r = client;
    // The direction a heading does not divide keeps the full client size, which is why the -1
    // passed for it does no harm.
    if (t->role != kRowHeadings) {
        int x = 0;
        // Columns start at x 0 and do not scroll: with widths 40, 60 and 80, column 2 runs from
        // 100 to 180.
        for (int c = 0; c < column; ++c) x += Width(g, c);
        r.left = x;
        r.right = x + Width(g, column);
    }
    if (t->role != kColumnHeadings) {
        int h = RowHeight(t);
        // Rows above the first visible one get negative positions: with top_row 5 and a height of
        // 17, row 3 starts at -34.
        r.top = (row - (g ? g->top_row : 0)) * h;
        r.bottom = r.top + h;
    }
    return r;
}

// The cell under a client point; false outside every cell.
bool HitCell(const Table* t, int x, int y, int* column, int* row)
{
    const Table* g = t->role == kGrid ? t : t->grid;
    if (!g) return false;
    *column = -1;
    *row = -1;
    if (t->role != kRowHeadings) {
        int left = 0;
        // Cells include their left edge but not their right one, so with a first width of 40, x =
        // 40 already belongs to column 1.
        for (int c = 0; c < g->columns; ++c) {
            if (x >= left && x < left + Width(g, c)) *column = c;
            left += Width(g, c);
        }
        if (*column < 0) return false;
    }
    if (t->role != kColumnHeadings) {
        int h = RowHeight(t);
        // Negative y has to be refused before the division, which rounds toward zero: -5 / 17 is 0
        // and would hit the top row. Such values do arrive while the mouse is captured.
        if (h <= 0 || y < 0) return false;
        int r = g->top_row + y / h;
        if (r >= g->rows) return false;
        *row = r;
    }
    return true;
}

// Fills the grid's record and sends it to the table's parent.
void Notify(Table* t, int code, int column, int row, int key = 0, int flag = 0, HDC hdc = nullptr)
{
    // Headings fill the grid's record too; the control id and handle in the message tell the
    // parent which window is reporting.
    Table* g = t->role == kGrid ? t : t->grid;
    if (!g) return;
    TBNOTIFY& n = g->note;
    n.code = code;
    n.key = key;
    n.flag = flag;
    n.column = column;
    n.row = row;
    n.hdc = hdc;
    // Cleared for each message, so that DrawCell sees only the answer to its own question.
    n.painted = 0;
    // SendMessage returns after the parent has handled the message, so its answers are then in the
    // record. The parent may also have called back into the grid and changed its state meanwhile.
    SendMessage(GetParent(t->hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(t->hwnd), 0),
                (LPARAM)t->hwnd);
}

void RepaintHeadings(Table* g)
{
    if (g->row_headings) InvalidateRect(g->row_headings, nullptr, TRUE);
    if (g->column_headings) InvalidateRect(g->column_headings, nullptr, TRUE);
}

void RepaintCell(Table* g, int column, int row)
{
    // The extra pixel on each side takes in the lines that the left and upper neighbours draw
    // along this cell.
    RECT r = CellRect(g, column, row);
    InflateRect(&r, 1, 1);
    InvalidateRect(g->hwnd, &r, TRUE);
}

void PlaceEditor(Table* g)
{
    // The editing test makes this harmless to call after any scroll or resize.
    if (!g->editor || !g->editing) return;
    RECT r = CellRect(g, g->edit_col, g->edit_row);
    MoveWindow(g->editor, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

// Keeps the current row in view; tells the dialog when the rows moved.
void SetCurrent(Table* g, int column, int row)
{
    // Out-of-range rows are clamped, not refused: with 10 rows, 12 becomes 9 and -1 becomes 0.
    // That lets KeyDown pass its sums unchecked.
    if (g->rows <= 0)
        row = -1;
    else if (row >= g->rows)
        row = g->rows - 1;
    else if (row < 0)
        row = 0;
    // The order of the two tests matters: with no columns the first gives -1 and the second brings
    // it back to 0.
    if (column >= g->columns) column = g->columns - 1;
    if (column < 0) column = 0;
    int old_row = g->cur_row, old_col = g->cur_col, old_top = g->top_row;
    // The old cell is invalidated before top_row changes, because CellRect would otherwise give
    // its place after the scroll.
    if (old_row >= 0) RepaintCell(g, old_col, old_row);
    g->cur_row = row;
    g->cur_col = column;
    int visible = VisibleRows(g);
    // Scrolls by the least amount that shows the row: with top_row 0 and 5 visible rows, going to
    // row 7 sets top_row to 3 and shows rows 3 to 7.
    if (row >= 0 && visible > 0) {
        if (row < g->top_row)
            g->top_row = row;
        else if (row >= g->top_row + visible)
            g->top_row = row - visible + 1;
    }
    // Matters when the step above was skipped, because there are no rows or no whole row fits: a
    // first row past the end is pulled back, to 0 for an empty grid.
    if (g->top_row > 0 && g->top_row > g->rows - 1) g->top_row = g->rows > 0 ? g->rows - 1 : 0;
    if (g->top_row != old_top) {
        InvalidateRect(g->hwnd, nullptr, TRUE);
        PlaceEditor(g);
    }
    if (row >= 0) RepaintCell(g, column, row);
    // Sent last, when the new position is complete, since the dialog may act on the grid from its
    // handler. A move between columns alone sends nothing.
    if (row != old_row || g->top_row != old_top) Notify(g, TBN_ROWCHANGED, column, row);
}

void DrawCheck(HDC hdc, const RECT& cell, bool on)
{
    int size = 11;
    // Centres the box: a cell from 0 to 59 across puts its left edge at (59 - 11) / 2 = 24.
    int x = (cell.left + cell.right - size) / 2, y = (cell.top + cell.bottom - size) / 2;
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ old_pen = SelectObject(hdc, pen);
    HGDIOBJ old_brush = SelectObject(hdc, GetStockObject(WHITE_BRUSH));
    Rectangle(hdc, x, y, x + size, y + size);
    if (on) {
        // A tick from the left middle down and up to the right.
        for (int k = 0; k < 2; ++k) {
            // Drawn twice, the second time one pixel lower, to make the tick thicker.
            MoveToEx(hdc, x + 2, y + 5 + k, nullptr);
            LineTo(hdc, x + 4, y + 7 + k);
            LineTo(hdc, x + 9, y + 2 + k);
        }
    }
    // The old objects go back first, because a pen must not be deleted while it is selected into a
    // device context.
    SelectObject(hdc, old_brush);
    SelectObject(hdc, old_pen);
    DeleteObject(pen);
}

// Asks the dialog for one cell and draws it as the record says, unless the
// dialog painted it itself.
void DrawCell(Table* t, HDC hdc, int column, int row, bool current, bool focused)
{
    Table* g = t->role == kGrid ? t : t->grid;
    RECT cell = CellRect(t, column, row);
    TBNOTIFY& n = g->note;
    bool heading = t->role != kGrid;
    // The record is loaded with defaults before the dialog is asked, so it need only change what
    // differs. Emptying the text keeps the previous cell's contents from showing in a cell the
    // dialog leaves alone.
    n.text = g->text;
    g->text[0] = 0;
    n.cellkind = TB_KIND_TEXT;
    n.checkstyle = 0;
    n.textcolor = GetSysColor(heading ? COLOR_BTNTEXT : COLOR_WINDOWTEXT);
    n.backcolor = heading ? GetSysColor(COLOR_BTNFACE) : RGB(255, 255, 255);
    // Leaves the last pixel column and row to the grid lines: a cell from 0 to 60 is filled up to
    // x 58 and has its line at x 59.
    RECT inner = {cell.left, cell.top, cell.right - 1, cell.bottom - 1};
    n.rect = inner;
    Notify(t, TBN_CELLCONTENTS, column, row, 0, 0, hdc);
    bool painted = n.painted != 0;
    // The device context is good only during this paint, so it does not stay in the record.
    n.hdc = nullptr;
    if (!painted) {
        HBRUSH back = CreateSolidBrush(n.backcolor);
        FillRect(hdc, &inner, back);
        DeleteObject(back);
        if (n.cellkind == TB_KIND_CHECK) {
            DrawCheck(hdc, inner, n.checkstyle == TB_CHECK_ON);
        } else if (g->text[0]) {
            // The text is drawn from the grid's own buffer, so the dialog has to write a
            // terminated string through n.text; pointing n.text elsewhere changes nothing here.
            SetTextColor(hdc, n.textcolor);
            SetBkMode(hdc, TRANSPARENT);
            RECT clip = inner;
            clip.left += 2;
            ExtTextOut(hdc, clip.left, clip.top + 1, ETO_CLIPPED, &clip, g->text,
                       (UINT)strlen(g->text), nullptr);
        }
    }
    // Grid lines at the right and bottom of the cell.
    HPEN line = CreatePen(PS_SOLID, 1, heading ? GetSysColor(COLOR_BTNSHADOW) : RGB(192, 192, 192));
    HGDIOBJ old = SelectObject(hdc, line);
    MoveToEx(hdc, cell.right - 1, cell.top, nullptr);
    LineTo(hdc, cell.right - 1, cell.bottom - 1);
    LineTo(hdc, cell.left - 1, cell.bottom - 1);
    SelectObject(hdc, old);
    DeleteObject(line);
    if (current) {
        RECT f = inner;
        InflateRect(&f, -1, -1);
        if (focused) {
            DrawFocusRect(hdc, &f);
        } else {
            // Single lines are used because Rectangle would also fill the inside and cover the
            // contents just drawn.
            HGDIOBJ pen = SelectObject(hdc, GetStockObject(BLACK_PEN));
            MoveToEx(hdc, f.left, f.top, nullptr);
            LineTo(hdc, f.right - 1, f.top);
            LineTo(hdc, f.right - 1, f.bottom - 1);
            LineTo(hdc, f.left, f.bottom - 1);
            LineTo(hdc, f.left, f.top);
            SelectObject(hdc, pen);
        }
    }
}

void Paint(Table* t)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(t->hwnd, &ps);
    Table* g = t->role == kGrid ? t : t->grid;
    RECT client;
    GetClientRect(t->hwnd, &client);
    // The whole background is painted here because WM_ERASEBKGND reports it as already done.
    FillRect(hdc, &client, (HBRUSH)GetStockObject(t->role == kGrid ? WHITE_BRUSH : LTGRAY_BRUSH));
    if (g) {
        HGDIOBJ old_font = SelectObject(hdc, FontOf(t));
        // Only focus on the grid itself counts; while the in-cell editor has it, the current cell
        // gets the plain frame.
        bool focused = GetFocus() == g->hwnd;
        int h = RowHeight(t);
        // Rounds up so that a partly visible last row is drawn too: 100 pixels at 17 per row give
        // 6 rows, where VisibleRows counts 5.
        int last_row = h > 0 ? g->top_row + (client.bottom + h - 1) / h : 0;
        if (last_row > g->rows) last_row = g->rows;
        if (t->role == kColumnHeadings) {
            // Row -1 tells the dialog that a column heading is wanted, as column -1 does for a row
            // heading below.
            for (int c = 0; c < g->columns; ++c) DrawCell(t, hdc, c, -1, false, false);
        } else if (t->role == kRowHeadings) {
            for (int r = g->top_row; r < last_row; ++r) DrawCell(t, hdc, -1, r, false, false);
        } else {
            for (int r = g->top_row; r < last_row; ++r)
                for (int c = 0; c < g->columns; ++c) {
                    // Each drawn cell costs a message to the dialog, so cells outside the update
                    // rectangle are passed over.
                    RECT cell = CellRect(t, c, r), overlap;
                    if (!IntersectRect(&overlap, &cell, &ps.rcPaint)) continue;
                    DrawCell(t, hdc, c, r, r == g->cur_row && c == g->cur_col, focused);
                }
        }
        SelectObject(hdc, old_font);
    }
    EndPaint(t->hwnd, &ps);
}

void MouseDown(Table* t, int x, int y)
{
    Table* g = t->role == kGrid ? t : t->grid;
    if (!g) return;
    int column, row;
    if (!HitCell(t, x, y, &column, &row)) {
        // No cell HitCell reports can equal -2, so a later release will not count as being on the
        // pressed cell.
        t->press_row = t->press_col = -2;
        return;
    }
    if (t->role == kGrid) {
        // An editor that has the focus keeps it at this point; if the click is on another cell,
        // TB_EndEdit below hands the focus back to the grid.
        if (GetFocus() != g->hwnd && !(g->editing && GetFocus() == g->editor)) SetFocus(g->hwnd);
        // The edit ends before the current cell moves, so the dialog gets TBN_EDITDONE ahead of
        // TBN_ROWCHANGED.
        if (g->editing && (column != g->edit_col || row != g->edit_row)) TB_EndEdit(g->hwnd);
        SetCurrent(g, column, row);
    }
    t->press_row = row;
    t->press_col = column;
    // With the mouse captured, a release outside the window still reaches MouseUp, which clears
    // the stored press.
    SetCapture(t->hwnd);
    Notify(t, TBN_BUTTONDOWN, column, row, 0, 0);
}

void MouseUp(Table* t, int x, int y)
{
    if (GetCapture() == t->hwnd) ReleaseCapture();
    int column, row;
    if (HitCell(t, x, y, &column, &row)) {
        // Goes out as the flag of TBN_BUTTONUP: 1 when press and release were on the same cell,
        // else 0.
        int same = column == t->press_col && row == t->press_row;
        Notify(t, TBN_BUTTONUP, column, row, 0, same);
        if (t->role != kGrid) Notify(t, TBN_HEADINGCLICKED, column, row);
    }
    t->press_row = t->press_col = -2;
}

void KeyDown(Table* g, int vk)
{
    // The dialog hears of the key first, with the cell it was pressed in, before the grid moves.
    Notify(g, TBN_KEY, g->cur_col, g->cur_row, vk);
    if (!IsWindow(g->hwnd) || TableOf(g->hwnd) != g) return;
    switch (vk) {
    case VK_UP: SetCurrent(g, g->cur_col, g->cur_row - 1); break;
    case VK_DOWN: SetCurrent(g, g->cur_col, g->cur_row + 1); break;
    case VK_LEFT: SetCurrent(g, g->cur_col - 1, g->cur_row); break;
    case VK_RIGHT: SetCurrent(g, g->cur_col + 1, g->cur_row); break;
    case VK_PRIOR:
        // A page is one row less than fits, so one row stays in view as an overlap: 5 visible rows
        // move by 4. The move is at least 1, even in a very low window.
        SetCurrent(g, g->cur_col, g->cur_row - (VisibleRows(g) > 1 ? VisibleRows(g) - 1 : 1));
        break;
    case VK_NEXT:
        SetCurrent(g, g->cur_col, g->cur_row + (VisibleRows(g) > 1 ? VisibleRows(g) - 1 : 1));
        break;
    case VK_HOME: SetCurrent(g, 0, g->cur_row); break;
    case VK_END: SetCurrent(g, g->columns - 1, g->cur_row); break;
    case VK_RETURN:
        if (g->cur_row >= 0) Notify(g, TBN_ACTIVATE, g->cur_col, g->cur_row);
        break;
    default: break;
    }
}

LRESULT CALLBACK TableProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    // Still null for messages that come before WM_NCCREATE, hence the tests of t in the cases
    // below.
    Table* t = reinterpret_cast<Table*>(GetWindowLongPtr(hwnd, 0));
    switch (msg) {
    case WM_NCCREATE:
        t = new Table;
        t->hwnd = hwnd;
        SetWindowLongPtr(hwnd, 0, (LONG_PTR)t);
        break;
    case WM_NCDESTROY:
        if (t) {
            // The links are cut in both directions, because grid and headings may be destroyed in
            // either order and neither may keep a pointer or handle to the other.
            if (t->role == kGrid) {
                for (HWND h : {t->column_headings, t->row_headings})
                    if (Table* head = TableOf(h)) head->grid = nullptr;
            } else if (t->grid) {
                if (t->grid->column_headings == hwnd) t->grid->column_headings = nullptr;
                if (t->grid->row_headings == hwnd) t->grid->row_headings = nullptr;
            }
            delete t;
            SetWindowLongPtr(hwnd, 0, 0);
        }
        break;
    case WM_DESTROY:
        // Done here, while the record still exists; it is deleted only in WM_NCDESTROY.
        if (t && t->editor && IsWindow(t->editor)) DestroyWindow(t->editor);
        if (t) t->editor = nullptr;
        return 0;
    case WM_GETDLGCODE: {
        // Every key but Tab stays with the table (and its editor).
        auto* m = reinterpret_cast<const MSG*>(lparam);
        // Without DLGC_WANTALLKEYS the dialog's own key handling takes Tab and moves to the next
        // control. lparam is null when the question is not about a particular message.
        if (m && m->message == WM_KEYDOWN && m->wParam == VK_TAB)
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS;
    }
    case WM_SETFONT:
        if (t) t->font = (HFONT)wparam;
        if (lparam) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return t ? (LRESULT)t->font : 0;
    case WM_PAINT:
        if (t) {
            Paint(t);
            return 0;
        }
        break;
    case WM_ERASEBKGND: return 1;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // The frame of the current cell depends on the focus, so that cell is redrawn on both
        // changes.
        if (t && t->role == kGrid && t->cur_row >= 0) RepaintCell(t, t->cur_col, t->cur_row);
        return 0;
    case WM_LBUTTONDOWN:
        if (t) MouseDown(t, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        return 0;
    case WM_LBUTTONUP:
        if (t) MouseUp(t, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        return 0;
    case WM_KEYDOWN:
        if (t && t->role == kGrid) KeyDown(t, (int)wparam);
        return 0;
    case WM_SIZE:
        if (t && t->role == kGrid) PlaceEditor(t);
        break;
    case TBM_SETROWS:
        if (!t || t->role != kGrid) return 0;
        t->rows = (int)wparam < 0 ? 0 : (int)wparam;
        // An edit in a row that no longer exists is dropped without TBN_EDITDONE. The flag is
        // cleared before hiding, so a loss of focus at that moment finds no edit to end.
        if (t->editing && t->edit_row >= t->rows) {
            t->editing = false;
            ShowWindow(t->editor, SW_HIDE);
        }
        // A grid that was empty gets row 0 as its current row; SetCurrent turns that back into -1
        // if there are still no rows.
        SetCurrent(t, t->cur_col, t->cur_row < 0 ? 0 : t->cur_row);
        InvalidateRect(hwnd, nullptr, TRUE);
        RepaintHeadings(t);
        return 1;
    case TBM_SETCOLWIDTH:
        if (!t || t->role != kGrid || (int)wparam < 0) return 0;
        // Setting column 4 when only two widths are stored adds columns 2 and 3 at the default
        // width as well.
        if ((int)wparam >= (int)t->widths.size())
            t->widths.resize((size_t)wparam + 1, kDefaultWidth);
        t->widths[wparam] = (int)lparam;
        InvalidateRect(hwnd, nullptr, TRUE);
        RepaintHeadings(t);
        return 1;
    case TBM_SETCURROW:
        if (!t || t->role != kGrid) return 0;
        SetCurrent(t, t->cur_col, (int)wparam);
        return 1;
    case TBM_SETCURCOL:
        if (!t || t->role != kGrid) return 0;
        SetCurrent(t, (int)wparam, t->cur_row);
        return 1;
    case TBM_GETCURROW: return t && t->role == kGrid ? t->cur_row : -1;
    case TBM_SETOPTION1:
        if (t) t->options[0] = (int)wparam;
        return 1;
    case TBM_SETOPTION2:
        if (t) t->options[1] = (int)wparam;
        return 1;
    case TBM_GETNOTIFY:
        if (!t) return 0;
        // Pointed at the buffer on every request, so it is valid before the first cell has been
        // drawn. The returned record lives only as long as the window.
        t->note.text = t->text;
        return (LRESULT)&t->note;
    case TBM_REDRAWCELL:
        if (t && t->role == kGrid) RepaintCell(t, (int)wparam, (int)lparam);
        return 1;
    default: break;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

// The mask admits a character at a position.
bool Admits(const std::string& mask, size_t position, unsigned char ch)
{
    // With the mask "99X", positions 0 and 1 take digits, position 2 any printable character, and
    // position 3 nothing. The unsigned type keeps codes from 128 up from counting as negative.
    if (position >= mask.size() || ch < 32 || ch == 127) return false;
    return mask[position] == '9' ? (ch >= '0' && ch <= '9') : true;
}

LRESULT CALLBACK EditorProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    Editor* e = EditorOf(hwnd);
    switch (msg) {
    case WM_NCCREATE: SetWindowLongPtr(hwnd, GWLP_USERDATA, (LONG_PTR) new Editor); break;
    case WM_NCDESTROY: {
        // The edit control's own procedure finishes with the window before the record is deleted.
        LRESULT r = CallWindowProc(g_edit_proc, hwnd, msg, wparam, lparam);
        delete e;
        SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
        return r;
    }
    case WM_GETDLGCODE: return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN:
        // These keys never reach the edit control: the dialog gets TBN_EDITKEY and decides whether
        // to end the edit or move on.
        if (e &&
            (wparam == VK_RETURN || wparam == VK_ESCAPE || wparam == VK_UP || wparam == VK_DOWN)) {
            if (Table* g = TableOf(e->grid))
                Notify(g, TBN_EDITKEY, g->edit_col, g->edit_row, (int)wparam);
            return 0;
        }
        break;
    case WM_CHAR: {
        if (!e || wparam < 32) break;  // control characters (backspace) go to the edit field
        DWORD start = 0, end = 0;
        SendMessage(hwnd, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
        // The selection start is the position to test, because a typed character replaces the
        // selection and lands there.
        if (!Admits(e->mask, start, (unsigned char)wparam)) {
            MessageBeep(0);
            return 0;
        }
        break;
    }
    case WM_KILLFOCUS:
        if (e) {
            LRESULT r = CallWindowProc(g_edit_proc, hwnd, msg, wparam, lparam);
            // wparam is the window getting the focus. When that is the grid, the edit stays open
            // here, and MouseDown ends it if another cell was clicked.
            Table* g = TableOf(e->grid);
            // Leaving the editor (a click on a button) keeps what was typed.
            if (g && g->editing && (HWND)wparam != g->hwnd) TB_EndEdit(g->hwnd);
            return r;
        }
        break;
    default: break;
    }
    return CallWindowProc(g_edit_proc, hwnd, msg, wparam, lparam);
}

}  // namespace

BOOL TB_InitTable(HINSTANCE instance)
{
    WNDCLASS wc{};
    // A class that is already registered is left as it is, so calling this again does no harm.
    if (!GetClassInfo(instance, kTableClass, &wc)) {
        // Every press is a press: two quick clicks on a check cell toggle it twice.
        wc = WNDCLASS{};
        wc.lpfnWndProc = TableProc;
        // Room for the Table pointer that TableProc and TableOf keep at offset 0.
        wc.cbWndExtra = sizeof(void*);
        wc.hInstance = instance;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = kTableClass;
        if (!RegisterClass(&wc)) return FALSE;
    }
    WNDCLASS edit{};
    if (!GetClassInfo(nullptr, "EDIT", &edit)) return FALSE;
    // Stored before the early return below, so it is also set when the editor class already
    // exists.
    g_edit_proc = edit.lpfnWndProc;
    WNDCLASS mine{};
    if (GetClassInfo(instance, kEditClass, &mine)) return TRUE;
    edit.lpfnWndProc = EditorProc;
    edit.hInstance = instance;
    // Never less than EDIT asks for, since its own procedure still runs for these windows and may
    // use those bytes.
    edit.cbWndExtra = edit.cbWndExtra < (int)sizeof(void*) ? (int)sizeof(void*) : edit.cbWndExtra;
    edit.lpszClassName = kEditClass;
    return RegisterClass(&edit) ? TRUE : FALSE;
}

BOOL TB_SetupTable(HWND grid, HWND column_headings, HWND row_headings, int rows, int columns, int a,
                   int b, int c)
{
    Table* g = TableOf(grid);
    if (!g) return FALSE;
    g->role = kGrid;
    g->column_headings = column_headings;
    g->row_headings = row_headings;
    // A handle that is not a table window is not linked, but the grid still keeps it and
    // TB_FitHeadingToTable can place it.
    if (Table* h = TableOf(column_headings)) {
        h->role = kColumnHeadings;
        h->grid = g;
    }
    if (Table* h = TableOf(row_headings)) {
        h->role = kRowHeadings;
        h->grid = g;
    }
    g->columns = columns < 0 ? 0 : columns;
    // Widths set earlier survive for the columns that remain; new columns start at the default.
    g->widths.resize((size_t)g->columns, kDefaultWidth);
    g->setup_args[0] = a, g->setup_args[1] = b, g->setup_args[2] = c;
    // Goes through the message so that the current cell, the scroll position and the repainting
    // are handled in one place. The column count has to be set before, because SetCurrent clamps
    // against it.
    SendMessage(grid, TBM_SETROWS, (WPARAM)(rows < 0 ? 0 : rows), 0);
    return TRUE;
}

BOOL TB_SetEditClassEx(HWND grid, LPCSTR editor_class, DWORD style)
{
    Table* g = TableOf(grid);
    if (!g || !editor_class) return FALSE;
    // Read when an editor is created, so a grid that already has one keeps it.
    g->edit_class = editor_class;
    g->edit_style = style | WS_CHILD;
    return TRUE;
}

BOOL TB_FitHeadingToTable(HWND grid, int which, int)
{
    Table* g = TableOf(grid);
    if (!g) return FALSE;
    HWND heading = which == 0 ? g->column_headings : g->row_headings;
    if (!heading) return FALSE;
    RECT gr, hr;
    GetWindowRect(grid, &gr);
    GetWindowRect(heading, &hr);
    HWND parent = GetParent(grid);
    POINT a = {gr.left, gr.top}, b = {gr.right, gr.bottom};
    // MoveWindow wants the parent's client coordinates, while GetWindowRect gives screen ones.
    ScreenToClient(parent, &a);
    ScreenToClient(parent, &b);
    if (which == 0) {
        // The heading sits directly above the grid: with a row height of 17 and the grid at y 80,
        // it is 19 high and starts at 61.
        int h = RowHeight(g) + 2;
        MoveWindow(heading, a.x, a.y - h, b.x - a.x, h, TRUE);
    } else {
        // A row heading keeps its own width and ends at the grid's left edge, taking over the
        // grid's height.
        int w = hr.right - hr.left;
        MoveWindow(heading, a.x - w, a.y, w, b.y - a.y, TRUE);
    }
    return TRUE;
}

BOOL TB_StartEdit(HWND grid, LPCSTR mask)
{
    Table* g = TableOf(grid);
    if (!g || g->role != kGrid || g->cur_row < 0 || g->cur_row >= g->rows) return FALSE;
    // A running edit is finished first, so the dialog receives its text before the new cell is
    // asked for.
    if (g->editing) TB_EndEdit(grid);
    if (!g->editor || !IsWindow(g->editor)) {
        // Created hidden whatever the style says; it is shown only once it has its place and text.
        g->editor = CreateWindowEx(
            0, g->edit_class.c_str(), "", (g->edit_style | WS_CHILD) & ~WS_VISIBLE, 0, 0, 10, 10,
            grid, nullptr, (HINSTANCE)GetWindowLongPtr(grid, GWLP_HINSTANCE), nullptr);
        if (!g->editor) return FALSE;
        SendMessage(g->editor, WM_SETFONT, (WPARAM)FontOf(g), 0);
    }
    // Editors of other classes take no mask.
    char cls[32];
    // The class decides whether the user word may be read as an Editor.
    Editor* e = GetClassName(g->editor, cls, sizeof cls) && strcasecmp(cls, kEditClass) == 0
                    ? EditorOf(g->editor)
                    : nullptr;
    std::string m = mask ? mask : "";
    if (e) {
        e->grid = grid;
        e->mask = m;
    }
    // The cell's present contents start the edit.
    Notify(g, TBN_CELLCONTENTS, g->cur_col, g->cur_row);
    // Copied at once, because g->text is shared with drawing and the next painted cell overwrites
    // it.
    std::string start = g->text;
    // Text longer than the mask is cut to fit: "12345" under the mask "999" starts as "123".
    if (e && !m.empty() && start.size() > m.size()) start.resize(m.size());
    g->edit_col = g->cur_col;
    g->edit_row = g->cur_row;
    // Has to be set before PlaceEditor, which does nothing while no edit is running.
    g->editing = true;
    // Sized first: an editor too narrow for its text scrolls it sideways to
    // show the caret, and keeps that scroll when it grows.
    PlaceEditor(g);
    SetWindowText(g->editor, start.c_str());
    if (e && !m.empty()) SendMessage(g->editor, EM_LIMITTEXT, m.size(), 0);
    // Everything is selected, so the first typed character replaces the old contents.
    SendMessage(g->editor, EM_SETSEL, 0, -1);
    ShowWindow(g->editor, SW_SHOW);
    SetFocus(g->editor);
    return TRUE;
}

BOOL TB_EndEdit(HWND grid)
{
    Table* g = TableOf(grid);
    if (!g || !g->editing) return FALSE;
    // Cleared first, because hiding the editor and moving the focus below can send it
    // WM_KILLFOCUS, which calls this function again; that call then returns at once.
    g->editing = false;
    char text[TB_TEXTSIZE];
    // Read into a local buffer, since g->text may be overwritten by cells painted while the focus
    // moves.
    GetWindowText(g->editor, text, sizeof text);
    int column = g->edit_col, row = g->edit_row;
    // Asked before hiding. If the user has already gone to another control, the focus stays there.
    bool had_focus = GetFocus() == g->editor;
    ShowWindow(g->editor, SW_HIDE);
    if (had_focus) SetFocus(grid);
    snprintf(g->text, sizeof g->text, "%s", text);
    g->note.text = g->text;
    Notify(g, TBN_EDITDONE, column, row);
    // The dialog may destroy the grid while handling TBN_EDITDONE, so the handle is tested before
    // g is used again.
    if (IsWindow(grid)) RepaintCell(g, column, row);
    return TRUE;
}

BOOL TB_RedrawTable(HWND grid)
{
    Table* g = TableOf(grid);
    if (!g) return FALSE;
    InvalidateRect(grid, nullptr, TRUE);
    // Called for a heading, this redraws that heading alone.
    if (g->role == kGrid) RepaintHeadings(g);
    return TRUE;
}
