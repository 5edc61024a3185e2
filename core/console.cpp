// console.cpp - the console text, its two panes, typing, selection and the
// clipboard.
//
// The panes are views of one text.  Pane geometry: text starts 4 pixels from
// the client's left and top edges; line i is drawn at row i - first_line,
// column k at view column k - first_column, one character cell each (the
// font is fixed-pitch).  A change to the text repaints only the rows it
// touched, at once, so messages show while a long command runs.
//
// Bytes are classed with the C library's character classes as unsigned
// values; only printable ones are stored.  In the headless program the
// console's text is mirrored to standard output as it is completed: each
// line once, prompts as soon as they are set, typed input when it is
// entered.
#include "core/console.h"

#include "core/command.h"
#include "core/parse.h"
#include "core/globals.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// While this is null, ConsolePrintf writes straight to standard output and the functions that work
// on the current console give up early. CreateConsole only returns its record; it does not store
// it here.
CONSOLE* Console = nullptr;
HWND ConsoleWindow = nullptr;

namespace {

// A bare 8 in the size sums below is this margin taken twice, once for each side.
constexpr int kMargin = 4;
constexpr int kEnteredField = 500;     // an entered line is handed on in a field of this size
constexpr int kMessageBuffer = 10000;  // ConsolePrintf's buffer
// One short of a full line, so typing stops a cell earlier than ConsoleAddText, which may fill a
// line to its whole capacity.
constexpr int kTypingLimit = ConsoleLineCapacity - 1;
constexpr int kMaxRows = 100;  // first bound for ConsoleHeight from the settings file

char g_command_class[64];
char g_history_class[64];
// Kept apart because the second registration can fail after the first worked;
// UnregisterConsoleClasses then undoes just the one that succeeded.
bool g_command_registered = false;
bool g_history_registered = false;
// Both brushes are made in CreateConsole, once the display's nearest colours are known, and
// deleted in UnregisterConsoleClasses.
HBRUSH g_command_brush = nullptr;
HBRUSH g_history_brush = nullptr;
CONSOLEPANE* g_caret_pane = nullptr;  // the pane whose window holds the system caret

// Mirror of the console on standard output: which line is out, and its text
// as it went out.
CONSOLELINE* g_echo_line = nullptr;
// Holds what went out for g_echo_line since the last line break. EchoPending compares it with the
// line to find what is still to be written.
std::string g_echo_text;

LRESULT CALLBACK CommandPaneProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK HistoryPaneProc(HWND, UINT, WPARAM, LPARAM);

// Every character of the program's 8-bit set but the control codes, the
// five bytes the set leaves out, and 0xFF: the command queue's Enter byte
// (a typed one would repeat the last command).
bool Printable(unsigned char c)
{
    if (c < 0x20 || c == 0x7F || c == 0xFF) return false;
    return c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D;
}

// Output and prompts go to this line. The caret's line can be an older one while the user moves
// through the text, so the editing functions compare caret_line with last_line before they change
// anything.
CONSOLELINE* LastLine(CONSOLE* c)
{
    return c->lines[c->last_line];
}
CONSOLELINE* CaretLine(CONSOLE* c)
{
    return c->lines[c->caret_line];
}

CONSOLEPANE* PaneOf(HWND hwnd)
{
    // The pointer sits in the window's extra bytes and the marker is set at the very end of
    // CreateConsole. Messages that arrive while the windows are being created or moved there find
    // no pane and get no pane handling.
    auto* p = reinterpret_cast<CONSOLEPANE*>(GetWindowLongPtr(hwnd, 0));
    return p && p->marker == ConsolePaneMarker ? p : nullptr;
}

template <class F> void ForEachPane(CONSOLE* c, F f)
{
    f(&c->command_pane);
    f(&c->history_pane);
}

// --- the standard output mirror --------------------------------------------------------

// Standard output cannot take text back: a line cut or rewritten after it
// went out (a progress count) ends there, and the line as it now reads
// follows whole.
void EchoPending(CONSOLE* c)
{
    CONSOLELINE* l = LastLine(c);
    // A different line record means that nothing of this line is out yet.
    if (g_echo_line != l) {
        g_echo_line = l;
        g_echo_text.clear();
    }
    // With "10" out and the line now "10%", only "%" is written. With "10%" out and the line now
    // "20%", the texts differ, so a line break and then the whole "20%" are written. The length
    // test comes first so that the comparison stays within the line's own text.
    const size_t out = g_echo_text.size();
    if ((size_t)l->length < out || g_echo_text.compare(0, out, l->text, out) != 0) {
        EchoToStdout("\n");
        g_echo_text.clear();
    }
    if ((size_t)l->length > g_echo_text.size()) {
        std::string s(l->text + g_echo_text.size(), (size_t)l->length - g_echo_text.size());
        EchoToStdout(s.c_str());
        g_echo_text.append(s);
    }
}

// --- repainting ----------------------------------------------------------------------------

// Repaints line `line` from column `from` to the right edge in both panes.
void RepaintLine(CONSOLE* c, int line, int from)
{
    // Rows scrolled off the top or below the client area are skipped. With a character width of 8
    // and first_column 10, column 12 starts at x = 4 + 2 * 8 = 20; a column left of the view gives
    // a smaller or negative x, which is cut to 0.
    ForEachPane(c, [&](CONSOLEPANE* p) {
        if (!IsWindow(p->window) || p->marker != ConsolePaneMarker) return;
        int row = line - p->first_line;
        if (row < 0) return;
        RECT client{};
        GetClientRect(p->window, &client);
        int x = std::max(0, kMargin + (from - p->first_column) * p->char_width);
        RECT r{x, kMargin + row * p->line_height, client.right,
               kMargin + (row + 1) * p->line_height};
        if (r.top >= client.bottom) return;
        // Erasing matters here: after a deletion the line is shorter, and painting draws only
        // existing characters, so the old last one would stay visible.
        InvalidateRect(p->window, &r, TRUE);
        UpdateWindow(p->window);
    });
}

// Repaints the rows of lines a..b (either order) in one pane.
void RepaintRows(CONSOLEPANE* p, int a, int b)
{
    // Unlike RepaintLine this only marks the area; the drawing waits for the next WM_PAINT or for
    // a caller's UpdateWindow. Callers may therefore change the selection after this call and
    // still have the new state drawn.
    if (!IsWindow(p->window)) return;
    if (a > b) std::swap(a, b);
    RECT client{};
    GetClientRect(p->window, &client);
    RECT r{0, kMargin + (a - p->first_line) * p->line_height, client.right,
           kMargin + (b - p->first_line + 1) * p->line_height};
    InvalidateRect(p->window, &r, TRUE);
}

// Each pane scrolls sideways on its own to keep the caret column in view, so both are adjusted
// although only one can own the system caret.
void PlaceCaretBoth(CONSOLE* c)
{
    PlaceConsoleCaret(&c->command_pane);
    PlaceConsoleCaret(&c->history_pane);
}

// --- selection -----------------------------------------------------------------------------

bool Before(CONSOLEPOS a, CONSOLEPOS b)
{
    return a.line < b.line || (a.line == b.line && a.column < b.column);
}
bool SamePos(CONSOLEPOS a, CONSOLEPOS b)
{
    return a.line == b.line && a.column == b.column;
}
bool HasSelection(const CONSOLEPANE* p)
{
    // Equal ends mean no selection, which is also how a pane starts out, since its record is
    // allocated zeroed.
    return !SamePos(p->selection_anchor, p->selection_end);
}
CONSOLEPOS CaretPos(CONSOLE* c)
{
    return CONSOLEPOS{c->caret_column, c->caret_line};
}

// The selected columns [*from, *to) of a line; false when it has none.
bool SelectionSpan(const CONSOLEPANE* p, int line, int* from, int* to)
{
    CONSOLEPOS s = p->selection_anchor, e = p->selection_end;
    if (Before(e, s)) std::swap(s, e);
    if (line < s.line || line > e.line) return false;
    int length = p->console->lines[line]->length;
    *from = line == s.line ? s.column : 0;
    *to = line == e.line ? e.column : length;
    *from = std::min(*from, length);
    *to = std::min(*to, length);
    return *from < *to;
}

void ClearSelection(CONSOLEPANE* p)
{
    // The rows must be marked before the ends are reset, because afterwards the old extent is
    // lost.
    if (!HasSelection(p)) return;
    RepaintRows(p, p->selection_anchor.line, p->selection_end.line);
    p->selection_anchor = p->selection_end = CaretPos(p->console);
}

// --- the text ------------------------------------------------------------------------------

// The text a line enters: without the stored prompt when it starts with it
// (letter case ignored), at most kEnteredField - 1 characters.
void EnteredText(CONSOLE* c, const CONSOLELINE* l, char* out)
{
    // The test is against the console's current prompt text, not the line's own prompt_length.
    // With the prompt "> ", the line "> go" enters "go"; a line that does not start with the
    // prompt is taken whole. The buffer at `out` must hold kEnteredField bytes.
    const char* t = l->text;
    int n = l->length;
    int pl = c->prompt_length;
    if (pl > 0 && n >= pl && SamePrefixIgnoringCase(t, c->prompt_text, (size_t)pl)) {
        t += pl;
        n -= pl;
    }
    n = std::min(n, kEnteredField - 1);
    memcpy(out, t, (size_t)n);
    out[n] = 0;
}

// Hands an entered text to the hook of the pane that has the focus.
void EnterThroughFocus(CONSOLE* c, const char* text)
{
    // Used for text that ConsoleAddText enters, which comes without a pane. When neither pane has
    // the focus, no hook is called and the text only stays on the console.
    HWND focus = GetFocus();
    CONSOLEPANE* p = focus == c->command_pane.window   ? &c->command_pane
                     : focus == c->history_pane.window ? &c->history_pane
                                                       : nullptr;
    if (p && p->line_entered) p->line_entered(text);
}

// Removes the character before the caret, on the last line only and not into its prompt.
// ConsoleAddText uses it too, for backspaces in output.
void Backspace(CONSOLE* c)
{
    CONSOLELINE* l = CaretLine(c);
    if (c->caret_line != c->last_line || c->caret_column <= l->prompt_length) return;
    int col = c->caret_column - 1;
    // With "abcd" and the caret at 3, col is 2 and one byte moves: "abd". Line text is counted by
    // `length`; no terminator is kept up, so readers must not treat it as a C string.
    memmove(l->text + col, l->text + col + 1, (size_t)(l->length - col - 1));
    l->length--;
    c->caret_column = (int16_t)col;
    RepaintLine(c, c->caret_line, col);
}

void DeleteAtCaret(CONSOLE* c)
{
    CONSOLELINE* l = CaretLine(c);
    int col = c->caret_column;
    // The caret does not move, so unlike Backspace there must be a character under it: at the end
    // of the line nothing happens.
    if (c->caret_line != c->last_line || col < l->prompt_length || col >= l->length) return;
    memmove(l->text + col, l->text + col + 1, (size_t)(l->length - col - 1));
    l->length--;
    RepaintLine(c, c->caret_line, col);
}

void TypeCharacter(CONSOLE* c, unsigned char ch)
{
    // Older lines are not edited: typing while the caret is on one continues at the end of the
    // last line.
    if (c->caret_line != c->last_line) ConsoleGoToEnd(c);
    CONSOLELINE* l = CaretLine(c);
    int col = c->caret_column;
    if (col >= kTypingLimit) {
        MessageBeep(0);
        return;
    }
    if (col >= l->length) {
        l->text[l->length++] = (char)ch;
    } else if (c->insert_mode) {
        // Inserting into a full line pushes its last character out, so the length cannot grow past
        // the buffer.
        if (l->length >= kTypingLimit) l->length--;
        memmove(l->text + col + 1, l->text + col, (size_t)(l->length - col));
        l->text[col] = (char)ch;
        l->length++;
    } else {
        l->text[col] = (char)ch;
    }
    c->caret_column = (int16_t)(col + 1);
    RepaintLine(c, c->caret_line, col);
}

// Enter on the last line starts a new line and hands the text to this pane's hook, provided the
// line is an input line. On an older line nothing is entered and the caret just returns to the
// end.
void EnterLine(CONSOLEPANE* p)
{
    CONSOLE* c = p->console;
    CONSOLELINE* l = CaretLine(c);
    char text[kEnteredField];
    // Text and kind are taken before ConsoleNewLine, and the new line is started before the hook
    // runs, so that anything the hook prints appears below the entered line.
    EnteredText(c, l, text);
    if (c->caret_line == c->last_line) {
        int kind = l->kind;
        ConsoleNewLine(c);
        ConsoleGoToEnd(c);
        if (kind == ConsoleInputKind && p->line_entered) p->line_entered(text);
    }
    // Needed again after the hook, which may have added lines, and for the case where the caret
    // was on an older line.
    ConsoleGoToEnd(c);
}

// The caret's line holds an open double quote before the caret: a blank
// typed there belongs to the quoted text (a file name), not between words.
bool InsideQuote(const CONSOLE* c)
{
    // Counting starts after the prompt, so quotes in the prompt do not matter. In `load "my` one
    // quote precedes the caret, an odd number, so a blank is text; after the closing quote the
    // count is 2 and a blank enters the line again.
    const CONSOLELINE* l = c->lines[c->caret_line];
    int quotes = 0;
    for (int k = l->prompt_length; k < c->caret_column && k < l->length; ++k)
        quotes += l->text[k] == '"';
    return quotes % 2 == 1;
}

// A blank outside quotes acts like Enter, so typing "go 3" and Enter hands on "go" and "3"
// separately. Codes that are neither handled here nor printable, such as those sent for Ctrl+C,
// Ctrl+V, Tab and Esc, add nothing; ConsoleKeyDown deals with those keys.
void ConsoleChar(CONSOLEPANE* p, int ch, int repeat)
{
    CONSOLE* c = p->console;
    for (int i = 0; i < std::max(1, repeat); ++i) {
        ClearSelection(p);
        if (ch == 8)
            Backspace(c);
        else if (ch == 32 && InsideQuote(c))
            TypeCharacter(c, ' ');
        else if (ch == 13 || ch == 10 || ch == 32)
            EnterLine(p);
        else if (ch > 0 && ch < 256 && Printable((unsigned char)ch))
            TypeCharacter(c, (unsigned char)ch);
    }
    PlaceCaretBoth(c);
}

// These keys extend the selection with Shift and drop it without. The page keys are not among
// them, since they move only the view.
bool IsCaretKey(int vk)
{
    return vk == VK_END || vk == VK_HOME || vk == VK_LEFT || vk == VK_UP || vk == VK_RIGHT ||
           vk == VK_DOWN;
}

// Moves the caret up or down one line and scrolls one row when it leaves the view. The column is
// held between the line's prompt and its end: from column 20 to a line of length 7, it lands on 7.
void MoveCaretLine(CONSOLEPANE* p, int step)
{
    CONSOLE* c = p->console;
    int line = c->caret_line + step;
    if (line < 0 || line > c->last_line) return;
    CONSOLELINE* l = c->lines[line];
    int col = std::max(std::min((int)c->caret_column, l->length), l->prompt_length);
    // The caret must be on its new line before the scroll, because ScrollConsolePane trims the
    // column to the length of the caret's line.
    c->caret_line = (int16_t)line;
    c->caret_column = (int16_t)col;
    int row = line - p->first_line;
    if (row < 0)
        ScrollConsolePane(p, -1);
    else if (row >= p->rows)
        ScrollConsolePane(p, 1);
}

// Handles the keys that are not plain text. For a shifted caret key the anchor is set before the
// switch moves the caret, and the selection's end is set to the new caret position after it; cases
// that return early skip that last part.
void ConsoleKeyDown(CONSOLEPANE* p, int vk)
{
    if (vk < VK_TAB || vk > VK_F2) return;
    CONSOLE* c = p->console;
    bool shift = GetKeyState(VK_SHIFT) < 0;
    bool ctrl = GetKeyState(VK_CONTROL) < 0;
    bool caret_key = IsCaretKey(vk);
    if (caret_key) {
        if (shift) {
            // The anchor is set once and stays while Shift is held; WM_KEYUP and losing the focus
            // clear the flag, so the next shifted key starts afresh at the caret. An empty
            // selection also starts anew.
            if (!p->shift_selecting || !HasSelection(p)) {
                p->selection_anchor = p->selection_end = CaretPos(c);
                p->shift_selecting = 1;
            }
        } else {
            ClearSelection(p);
        }
    }
    CONSOLEPOS old_end = p->selection_end;
    CONSOLELINE* l = CaretLine(c);
    switch (vk) {
    case VK_TAB: {
        HWND main_window = GetParent(c->command_pane.window);
        SetActiveWindow(main_window);
        SetFocus(main_window);
        break;
    }
    case VK_ESCAPE: ClearConsoleInput(); break;
    // Paging by one row less than the pane shows keeps a row of the previous view in sight.
    case VK_PRIOR: ScrollConsolePane(p, -(p->rows - 1)); return;
    case VK_NEXT: ScrollConsolePane(p, p->rows - 1); return;
    case VK_END:
        if (ctrl)
            ConsoleGoToEnd(c);
        else
            c->caret_column = (int16_t)l->length;
        break;
    case VK_HOME:
        if (ctrl)
            ConsoleGoToStart(c);
        else
            c->caret_column = (int16_t)l->prompt_length;
        break;
    case VK_LEFT:
        if (c->caret_column > l->prompt_length) c->caret_column--;
        break;
    case VK_RIGHT:
        if (c->caret_column < l->length && c->caret_column < kTypingLimit) c->caret_column++;
        break;
    case VK_UP: MoveCaretLine(p, -1); break;
    case VK_DOWN: MoveCaretLine(p, 1); break;
    case VK_INSERT:
        if (shift) {
            ClearSelection(p);
            ConsolePaste(p);
        } else if (ctrl) {
            ConsoleCopy(p);
        } else {
            c->insert_mode = !c->insert_mode;
            // The caret's height depends on the insert mode, and a system caret cannot be resized,
            // so it is created again.
            if (g_caret_pane) ShowConsoleCaret(g_caret_pane);
        }
        break;
    case VK_DELETE:
        if (c->caret_line == c->last_line) {
            // Only the highlight goes; the selected text stays, and DeleteAtCaret removes the one
            // character at the caret.
            ClearSelection(p);
            DeleteAtCaret(c);
        }
        break;
    // Virtual key codes of letters equal their capitals, so this matches with or without Shift.
    // Without Ctrl the letter arrives separately as WM_CHAR.
    case 'C':
        if (ctrl) ConsoleCopy(p);
        break;
    case 'V':
        if (ctrl) {
            ClearSelection(p);
            ConsolePaste(p);
        }
        break;
    case VK_F2: ToggleHistoryWindow(c); return;
    default: break;
    }
    if (caret_key && shift) {
        p->selection_end = CaretPos(c);
        // Only the rows between the old and the new end can have changed their highlight.
        RepaintRows(p, old_end.line, p->selection_end.line);
    }
    PlaceCaretBoth(c);
}

// --- painting ------------------------------------------------------------------------------

void DrawRun(HDC dc, const CONSOLEPANE* p, const CONSOLELINE* l, int from, int to, int row,
             bool selected)
{
    // Skipping empty runs lets PaintConsolePane ask for three runs per line without checking which
    // of them exist.
    if (from >= to) return;
    SetTextColor(dc, selected ? RGB(255, 255, 255) : p->text_color);
    SetBkColor(dc, selected ? RGB(128, 0, 0) : p->background);
    TextOut(dc, kMargin + (from - p->first_column) * p->char_width, kMargin + row * p->line_height,
            l->text + from, to - from);
}

// Draws the part of the text that touches `area`, split into plain, selected and plain runs. It
// changes nothing in the pane, so it can run at any time a repaint is due.
void PaintConsolePane(CONSOLEPANE* p, HDC dc, const RECT& area)
{
    CONSOLE* c = p->console;
    int lh = p->line_height, cw = p->char_width;
    // One spare row and column are taken on each side because the division cuts partial cells off.
    // With a line height of 16, an area from y 36 to 68 gives rows 1 to 5. Drawing outside the
    // area is clipped.
    int row0 = std::max(0, (area.top - kMargin) / lh - 1);
    int row1 = (area.bottom - kMargin) / lh + 1;
    int col0 = std::max(0, (area.left - kMargin) / cw - 1);
    int col1 = (area.right - kMargin) / cw + 1;
    HGDIOBJ old_font = SelectObject(dc, p->font);
    SetBkMode(dc, OPAQUE);
    for (int row = row0; row <= row1; ++row) {
        int line = p->first_line + row;
        if (line > c->last_line) break;
        const CONSOLELINE* l = c->lines[line];
        int from = p->first_column + col0;
        int to = std::min(l->length, p->first_column + col1);
        if (from >= to) continue;
        int s = 0, e = 0;
        // Without a selection both bounds go to the end, so the first run covers the whole
        // stretch. With columns 0 to 10 visible and 3 to 6 selected, the runs are 0-3, 3-6 and
        // 6-10.
        if (!SelectionSpan(p, line, &s, &e)) s = e = to;
        s = std::clamp(s, from, to);
        e = std::clamp(e, s, to);
        DrawRun(dc, p, l, from, s, row, false);
        DrawRun(dc, p, l, s, e, row, true);
        DrawRun(dc, p, l, e, to, row, false);
    }
    SelectObject(dc, old_font);
}

// --- mouse selection (History window) -------------------------------------------------------

CONSOLEPOS CellAt(CONSOLEPANE* p, int x, int y, bool limit_to_view)
{
    // Turns client pixels into a text position that exists: the line is at most the last one and
    // the column at most that line's length. With a character width of 8, x = 37 is view column
    // (37 - 4) / 8 = 4. With limit_to_view, points outside the pane count as its nearest visible
    // cell.
    CONSOLE* c = p->console;
    int row = (y - kMargin) / p->line_height;
    int col = (x - kMargin) / p->char_width;
    if (limit_to_view) {
        row = std::clamp(row, 0, std::max(0, p->rows - 1));
        col = std::clamp(col, 0, std::max(0, p->columns - 1));
    }
    int line = std::clamp(p->first_line + row, 0, c->last_line);
    int column = std::clamp(p->first_column + col, 0, c->lines[line]->length);
    return CONSOLEPOS{(int16_t)column, (int16_t)line};
}

// Starts a drag with an empty selection at the pressed cell. The capture keeps mouse messages
// coming when the pointer leaves the window; the system caret is away until SelectionRelease or a
// new focus shows it again.
void SelectionPress(CONSOLEPANE* p, int x, int y)
{
    HideConsoleCaret(p);
    ClearSelection(p);
    p->selection_anchor = p->selection_end = CellAt(p, x, y, false);
    SetCapture(p->window);
    p->dragging = 1;
}

void SelectionDrag(CONSOLEPANE* p, int x, int y)
{
    if (!p->dragging) return;
    CONSOLE* c = p->console;
    CONSOLEPOS cell = CellAt(p, x, y, true);
    // Mouse moves within one cell change nothing, so they cost no repaint.
    if (SamePos(cell, p->selection_end)) return;
    CONSOLEPOS old = p->selection_end;
    // The caret follows the pointer and may stand inside a prompt for now; SelectionRelease moves
    // it out.
    c->caret_line = cell.line;
    c->caret_column = cell.column;
    p->selection_end = cell;
    RepaintRows(p, old.line, cell.line);
    UpdateWindow(p->window);
}

void SelectionRelease(CONSOLEPANE* p, int x, int y)
{
    if (!p->dragging) return;
    CONSOLE* c = p->console;
    p->dragging = 0;
    int row = std::clamp((y - kMargin) / p->line_height, 0, std::max(0, p->rows - 1));
    int line = p->first_line + row;
    // Letting go below the last line puts the caret at the end of the text instead of in the
    // nearest cell.
    if (line > c->last_line) {
        ConsoleGoToEnd(c);
    } else {
        CONSOLEPOS cell = CellAt(p, x, y, true);
        c->caret_line = cell.line;
        c->caret_column = (int16_t)std::max((int)cell.column, c->lines[cell.line]->prompt_length);
    }
    // The end is taken from the caret, after the caret has been kept out of the prompt, so the two
    // agree for a following shifted key.
    p->selection_end = CaretPos(c);
    RepaintRows(p, p->selection_anchor.line, p->selection_end.line);
    ShowConsoleCaret(p);
    ReleaseCapture();
}

// --- window procedures ---------------------------------------------------------------------

LRESULT ConsolePaneProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    // Common to both panes; their own procedures pass on what they do not handle themselves.
    CONSOLEPANE* p = PaneOf(hwnd);
    if (!p) return DefWindowProc(hwnd, msg, wparam, lparam);
    switch (msg) {
    case WM_SIZE: p->columns = ((int)LOWORD(lparam) - 8) / p->char_width; return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint run even if no drawing is done, because otherwise the area stays
        // invalid and WM_PAINT is sent again and again.
        HDC dc = BeginPaint(hwnd, &ps);
        if (dc) PaintConsolePane(p, dc, ps.rcPaint);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_SETFOCUS: ShowConsoleCaret(p); return 0;
    case WM_KILLFOCUS:
        // The system has one caret per message queue, so the pane gives it up here and creates it
        // again on WM_SETFOCUS. A drag in progress is abandoned, as its button release may go
        // elsewhere.
        HideConsoleCaret(p);
        if (p->dragging) {
            p->dragging = 0;
            ClearSelection(p);
            ReleaseCapture();
        }
        p->shift_selecting = 0;
        return 0;
    case WM_KEYUP:
        if (wparam == VK_SHIFT) p->shift_selecting = 0;
        return 0;
    case WM_VSCROLL:
        switch ((int)LOWORD(wparam)) {
        case SB_LINEUP: ScrollConsolePane(p, -1); break;
        case SB_LINEDOWN: ScrollConsolePane(p, 1); break;
        case SB_PAGEUP: ScrollConsolePane(p, 1 - p->rows); break;
        case SB_PAGEDOWN: ScrollConsolePane(p, p->rows - 1); break;
        // The bar reports an absolute line while ScrollConsolePane takes a step, hence the
        // subtraction: position 30 with first_line 20 scrolls by 10.
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: ScrollConsolePane(p, (int)HIWORD(wparam) - p->first_line); break;
        default: break;
        }
        return 0;
    case WM_KEYDOWN: ConsoleKeyDown(p, (int)wparam); return 0;
    // The low word of lparam is the key's repeat count.
    case WM_CHAR: ConsoleChar(p, (int)(wparam & 0xFF), (int)LOWORD(lparam)); return 0;
    case WM_COPY: ConsoleCopy(p); return 0;
    case WM_PASTE:
        ConsolePaste(p);
        ClearSelection(p);
        PlaceCaretBoth(p->console);
        return 0;
    // The pane's memory belongs to the CONSOLE record, which DestroyConsole frees, so there is
    // nothing to release with the window.
    case WM_DESTROY: return 0;
    default: return DefWindowProc(hwnd, msg, wparam, lparam);
    }
}

LRESULT CALLBACK CommandPaneProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (msg == WM_WINDOWPOSCHANGING) {
        CONSOLEPANE* p = PaneOf(hwnd);
        auto* wp = reinterpret_cast<WINDOWPOS*>(lparam);
        if (p && wp && !(wp->flags & SWP_NOSIZE)) {
            // The pane is as high as its rows; it keeps its bottom edge.
            int height = p->rows * p->line_height + 8;
            // With 4 rows of 16 pixels the height is 72. A request for y 500 and height 100
            // becomes y 528 and height 72, so the bottom edge stays at 600. If the move part is
            // switched off, only the height is corrected.
            if (!(wp->flags & SWP_NOMOVE)) wp->y += wp->cy - height;
            wp->cy = height;
        }
        return 0;
    }
    return ConsolePaneProc(hwnd, msg, wparam, lparam);
}

LRESULT CALLBACK HistoryPaneProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    // Can be null during creation, so each case that uses it checks it first.
    CONSOLEPANE* p = PaneOf(hwnd);
    switch (msg) {
    case WM_MOUSEACTIVATE: SetFocus(hwnd); return MA_ACTIVATE;
    case WM_SIZE:
        if (p) {
            // Here the number of rows follows the window, whereas the command pane's rows are
            // fixed and its window follows them.
            p->columns = ((int)LOWORD(lparam) - 8) / p->char_width;
            p->rows = ((int)HIWORD(lparam) - 4) / p->line_height;
        }
        return 0;
    case WM_WINDOWPOSCHANGING: {
        auto* wp = reinterpret_cast<WINDOWPOS*>(lparam);
        // Rounds the height down to whole rows plus margins: with 16-pixel lines, 300 becomes 292
        // / 16 = 18 rows, that is 296.
        if (p && wp && !(wp->flags & SWP_NOSIZE))
            wp->cy = (wp->cy - 8) / p->line_height * p->line_height + 8;
        return 0;
    }
    case WM_SYSCOMMAND:
        // The system uses the low four bits of this value itself, so they are masked off. Closing
        // only hides the window; ToggleHistoryWindow can show it again.
        if ((wparam & 0xFFF0) == SC_CLOSE) {
            ShowWindow(hwnd, SW_HIDE);
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
        if (p) SelectionPress(p, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        return 0;
    case WM_MOUSEMOVE:
        if (p) SelectionDrag(p, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        return 0;
    case WM_LBUTTONUP:
        if (p) SelectionRelease(p, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        return 0;
    default: break;
    }
    return ConsolePaneProc(hwnd, msg, wparam, lparam);
}

void FreeConsoleRecord(CONSOLE* c)
{
    // Also accepts a half-built record, since fields not yet allocated are null and free ignores
    // them. Texts are released through line_block, which owns the line records; `lines` only holds
    // pointers into it, in an order that ConsoleNewLine changes.
    if (!c) return;
    if (c->line_block)
        for (int i = 0; i < ConsoleLineCount; ++i) free(c->line_block[i].text);
    free(c->line_block);
    free(c->prompt_text);
    free(c);
}

// Every allocation of the record, or null (nothing left allocated).
CONSOLE* AllocConsoleRecord()
{
    auto* c = static_cast<CONSOLE*>(calloc(1, sizeof(CONSOLE)));
    if (!c) return nullptr;
    c->line_block = static_cast<CONSOLELINE*>(calloc(ConsoleLineCount, sizeof(CONSOLELINE)));
    c->prompt_text = static_cast<char*>(calloc(ConsolePromptCapacity, 1));
    if (!c->line_block || !c->prompt_text) {
        FreeConsoleRecord(c);
        return nullptr;
    }
    for (int i = 0; i < ConsoleLineCount; ++i) {
        CONSOLELINE* l = &c->line_block[i];
        // One byte more than the capacity recorded below, so a line filled to `capacity` still
        // ends inside its buffer.
        l->text = static_cast<char*>(calloc(ConsoleLineCapacity + 1, 1));
        if (!l->text) {
            FreeConsoleRecord(c);
            return nullptr;
        }
        l->capacity = ConsoleLineCapacity;
        c->lines[i] = l;
    }
    c->line_count = ConsoleLineCount;
    c->insert_mode = 1;
    c->prompt_capacity = ConsolePromptCapacity;
    return c;
}

// Measures both windows by hand, because the WM_SIZE messages sent before the markers were set
// found no pane. The command pane's rows are left alone: they come from the settings.
void SizePanes(CONSOLE* c)
{
    RECT r{};
    GetClientRect(c->command_pane.window, &r);
    c->command_pane.columns = (r.right - 8) / c->command_pane.char_width;
    GetClientRect(c->history_pane.window, &r);
    c->history_pane.columns = (r.right - 8) / c->history_pane.char_width;
    c->history_pane.rows = (r.bottom - 4) / c->history_pane.line_height;
}

}  // namespace

// --- classes, creation and destruction ----------------------------------------------------

int RegisterConsoleClasses(HINSTANCE instance)
{
    // The instance handle goes into the class names, so that they differ between instances with
    // different handles.
    int id = (int)(intptr_t)instance;
    snprintf(g_command_class, sizeof g_command_class, "Bront Console Command %d", id);
    snprintf(g_history_class, sizeof g_history_class, "Bront Console History %d", id);
    WNDCLASS wc{};
    wc.lpfnWndProc = CommandPaneProc;
    wc.cbWndExtra = 4;
    wc.hInstance = instance;
    wc.hIcon = LoadIcon(instance, "bront1");
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    wc.lpszClassName = g_command_class;
    g_command_registered = RegisterClass(&wc) != 0;
    if (!g_command_registered) return 0;
    wc.lpfnWndProc = HistoryPaneProc;
    wc.hCursor = LoadCursor(nullptr, IDC_IBEAM);
    wc.lpszClassName = g_history_class;
    g_history_registered = RegisterClass(&wc) != 0;
    // On failure here the first class stays registered and flagged, so UnregisterConsoleClasses
    // can still remove it.
    return g_history_registered;
}

void UnregisterConsoleClasses(HINSTANCE instance)
{
    // Only our own: a class of the same name may belong to someone else.
    if (g_command_registered) UnregisterClass(g_command_class, instance);
    if (g_history_registered) UnregisterClass(g_history_class, instance);
    g_command_registered = g_history_registered = false;
    if (g_command_brush) DeleteObject(g_command_brush);
    if (g_history_brush) DeleteObject(g_history_brush);
    g_command_brush = g_history_brush = nullptr;
}

// Builds the record, measures the font, then creates both windows. Each failure path frees the
// record, and destroys the command window if that already exists, before returning null. The order
// matters: the history pane is copied from the finished command pane, and the markers come last.
CONSOLE* CreateConsole(HWND main_window, HINSTANCE instance)
{
    CONSOLE* c = AllocConsoleRecord();
    if (!c) return nullptr;

    CONSOLEPANE* cp = &c->command_pane;
    cp->kind = CommandPaneKind;
    cp->console = c;
    cp->font = (HFONT)GetStockObject(ANSI_FIXED_FONT);
    int rows = (int)GetPrivateProfileInt("Stuff", "ConsoleHeight", 4, SettingsPath);
    cp->rows = std::clamp(rows, 1, kMaxRows);
    cp->column_step = 10;
    cp->insert_caret_height = 2;
    cp->text_color = RGB(0, 0, 0);

    // The font is measured on a screen context, since no console window exists yet.
    HDC dc = GetDC(nullptr);
    if (!dc) {
        MessageBox(nullptr, "GetDC -> NULL DC bailing...", nullptr, MB_OK);
        FreeConsoleRecord(c);
        return nullptr;
    }
    HGDIOBJ old = SelectObject(dc, cp->font);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    SelectObject(dc, old);
    // Both sizes are divisors throughout the pane code, so they must not be 0.
    cp->char_width = std::max(1, (int)tm.tmAveCharWidth);
    cp->line_height = std::max(1, (int)tm.tmHeight);
    // A hand-edited height never leaves the viewports less than half the
    // screen (a pane taller than the main window left them no bitmap).
    int fit = (GetSystemMetrics(SM_CYSCREEN) / 2 - 8) / cp->line_height;
    // On a screen 1080 pixels high with 16-pixel lines, fit is (540 - 8) / 16 = 33, so a setting
    // of 100 ends up as 33 rows. The inner bound keeps at least one row.
    cp->rows = std::min(cp->rows, std::max(1, fit));
    // The colour the display can really show is used for both the brush and the text background,
    // so the character cells do not stand out from the empty area.
    cp->background = GetNearestColor(dc, RGB(160, 160, 160));
    COLORREF history_background = GetNearestColor(dc, RGB(192, 192, 192));
    ReleaseDC(nullptr, dc);

    cp->window = CreateWindow(g_command_class, "", WS_CHILD, 0, 0, 100, 100, main_window, nullptr,
                              instance, nullptr);
    if (!cp->window) {
        FreeConsoleRecord(c);
        return nullptr;
    }
    g_command_brush = CreateSolidBrush(cp->background);
    SetClassLongPtr(cp->window, GCLP_HBRBACKGROUND, (LONG_PTR)g_command_brush);
    SetWindowLongPtr(cp->window, 0, (LONG_PTR)cp);

    // The copy brings over the console pointer, font, cell sizes and steps. Whatever differs, such
    // as window, kind and background, must be set after it.
    CONSOLEPANE* hp = &c->history_pane;
    *hp = *cp;
    hp->window =
        CreateWindow(g_history_class, "History", WS_OVERLAPPEDWINDOW | WS_VSCROLL, CW_USEDEFAULT, 0,
                     CW_USEDEFAULT, 0, main_window, nullptr, instance, nullptr);
    if (!hp->window) {
        MessageBox(nullptr, "No history window", nullptr, MB_OK);
        DestroyWindow(cp->window);
        FreeConsoleRecord(c);
        return nullptr;
    }
    hp->kind = HistoryPaneKind;
    hp->text_color = RGB(0, 0, 0);
    hp->background = history_background;
    g_history_brush = CreateSolidBrush(hp->background);
    SetClassLongPtr(hp->window, GCLP_HBRBACKGROUND, (LONG_PTR)g_history_brush);
    SetWindowLongPtr(hp->window, 0, (LONG_PTR)hp);
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    // On a 1920 by 1080 screen this gives a window of 960 by 720 at 479, 179.
    MoveWindow(hp->window, sw / 4 - 1, sh / 6 - 1, sw / 2, sh / 3 * 2, TRUE);
    SetScrollRange(hp->window, SB_VERT, 0, c->line_count, TRUE);

    // From here on PaneOf accepts both windows, so all other fields must be set by now.
    cp->marker = hp->marker = ConsolePaneMarker;
    SizePanes(c);
    g_echo_line = c->lines[0];
    g_echo_text.clear();
    return c;
}

void DestroyConsole(CONSOLE* c)
{
    // The mirror is finished first, because it reads the lines that are freed below. The caret
    // pane pointer leads into this record and must be dropped with it.
    if (!c) return;
    // The mirror ends its last line.
    EchoPending(c);
    if (LastLine(c)->length > 0) EchoToStdout("\n");
    if (g_caret_pane && g_caret_pane->console == c) g_caret_pane = nullptr;
    g_echo_line = nullptr;
    g_echo_text.clear();
    FreeConsoleRecord(c);
}

// --- text ----------------------------------------------------------------------------------

int ConsolePrintf(const char* format, ...)
{
    // Longer messages are cut to 9999 characters.
    char buffer[kMessageBuffer];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    if (Console)
        ConsoleAddText(Console, buffer, ConsoleMessageKind);
    else
        EchoToStdout(buffer);
    return 0;
}

// Appends text at the end and makes it visible at once. Text of input kind is handed to the
// focused pane's hook at each line break, so this also serves as typed input for ConsolePaste. The
// text is read after the hook has run, so the caller must keep it unchanged until the return.
void ConsoleAddText(CONSOLE* c, const char* text, int kind)
{
    if (!c || !text) return;
    ConsoleGoToEnd(c);
    LastLine(c)->kind = kind;
    c->caret_column = (int16_t)LastLine(c)->length;
    // The leftmost column changed so far; the line is repainted from here when it ends and once
    // more at the very end.
    int repaint_from = c->caret_column;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        unsigned char ch = *p;
        CONSOLELINE* l = LastLine(c);
        if (ch == '\r' || ch == '\n') {
            // Must happen before ConsoleNewLine, which moves last_line on. The whole run of breaks
            // is then skipped, so "a\r\n\r\nb" gives the lines "a" and "b" with no blank line
            // between.
            RepaintLine(c, c->last_line, repaint_from);
            while (*p == '\r' || *p == '\n') ++p;
            char entered[kEnteredField];
            EnteredText(c, l, entered);
            ConsoleNewLine(c);
            ConsoleGoToEnd(c);
            LastLine(c)->kind = kind;
            c->caret_column = 0;
            repaint_from = 0;
            if (kind == ConsoleInputKind) {
                EnterThroughFocus(c, entered);
                // The hook may have printed: carry on at the end, whatever it left.
                ConsoleGoToEnd(c);
                LastLine(c)->kind = kind;
                c->caret_column = (int16_t)LastLine(c)->length;
                repaint_from = c->caret_column;
            }
            continue;
        }
        ++p;
        // Backspaces and bells are dropped here as well; a line break is handled above and still
        // starts a new line.
        if (l->length >= l->capacity) continue;  // a full line drops the rest of its own text
        if (Printable(ch)) {
            l->text[l->length++] = (char)ch;
        } else if (ch == 8) {
            // Backspace works at the caret, which this loop does not advance, so it is first moved
            // to the end.
            c->caret_column = (int16_t)l->length;
            Backspace(c);
            repaint_from = std::min(repaint_from, (int)c->caret_column);
        } else if (ch == 7) {
            MessageBeep(0);
        }
    }
    CONSOLELINE* l = LastLine(c);
    c->caret_column = (int16_t)l->length;
    // After "Done\n" the last line is empty, 0 equals 0, and it becomes an input line. Without
    // this, EnterLine would take what the user types there for message text and not hand it on.
    if (l->prompt_length == l->length) l->kind = ConsoleInputKind;
    RepaintLine(c, c->last_line, repaint_from);
    PlaceCaretBoth(c);
    EchoPending(c);
}

void SetConsolePrompt(CONSOLE* c, const char* text)
{
    if (!c || !text) return;
    // A longer prompt is cut so that its terminator still fits.
    int n = (int)std::min(strlen(text), (size_t)c->prompt_capacity - 1);
    memcpy(c->prompt_text, text, (size_t)n);
    c->prompt_text[n] = 0;
    c->prompt_length = n;
    // An empty last line is used for the prompt itself; one with text is finished first and stays
    // above it.
    if (LastLine(c)->length > 0) ConsoleNewLine(c);
    ConsoleGoToEnd(c);
    CONSOLELINE* l = LastLine(c);
    l->kind = ConsoleInputKind;
    memcpy(l->text, c->prompt_text, (size_t)n);
    // Equal lengths mean that nothing has been typed yet. Backspace, the caret keys and
    // ClearConsoleInput stop at prompt_length.
    l->length = l->prompt_length = n;
    c->caret_column = (int16_t)n;
    RepaintLine(c, c->last_line, 0);
    PlaceCaretBoth(c);
    EchoPending(c);
}

// True only when the last line is an input line that holds exactly this prompt and nothing typed
// after it; letter case counts.
int ConsoleShowsPrompt(const char* text)
{
    const CONSOLE* c = Console;
    if (!c || !text) return 0;
    const CONSOLELINE* l = c->lines[c->last_line];
    const int n = (int)strlen(text);
    return l->kind == ConsoleInputKind && l->length == n && l->prompt_length == n &&
           memcmp(l->text, text, (size_t)n) == 0;
}

void ClearConsoleInput()
{
    CONSOLE* c = Console;
    if (!c) return;
    CONSOLELINE* l = LastLine(c);
    // With nothing typed, the caret stays where it is, even on an older line.
    if (l->length <= l->prompt_length) return;
    l->length = l->prompt_length;
    RepaintLine(c, c->last_line, l->prompt_length);
    c->caret_line = (int16_t)c->last_line;
    c->caret_column = (int16_t)l->prompt_length;
    PlaceCaretBoth(c);
}

// Returns 1 when it hid the window and 0 when it showed it or had no console.
int ToggleHistoryWindow(CONSOLE* c)
{
    if (!c) return 0;
    HWND history = c->history_pane.window;
    if (IsWindowVisible(history)) {
        ShowWindow(history, SW_HIDE);
        SetFocus(GetParent(c->command_pane.window));
        return 1;
    }
    // Restoring first brings a minimized window back to its normal size.
    ShowWindow(history, SW_RESTORE);
    ShowWindow(history, SW_SHOW);
    SetFocus(history);
    return 0;
}

// Gives the same height that CommandPaneProc enforces, so a layout based on it fits: 4 rows of 16
// pixels make 72. The result is -1 for a missing console, an unknown kind or an unfinished pane.
int ConsolePaneHeight(CONSOLE* c, int kind)
{
    if (!c) return -1;
    const CONSOLEPANE* p = kind == CommandPaneKind   ? &c->command_pane
                           : kind == HistoryPaneKind ? &c->history_pane
                                                     : nullptr;
    if (!p || p->marker != ConsolePaneMarker) return -1;
    return p->rows * p->line_height + 8;
}

int CommandPaneHeight()
{
    return ConsolePaneHeight(Console, CommandPaneKind);
}

// Starts an empty last line, reusing the oldest one when the table is full. Callers follow up with
// ConsoleGoToEnd, because in the full case caret_line is left one past last_line.
void ConsoleNewLine(CONSOLE* c)
{
    // The finished line must be mirrored in full before the mirror moves to the next one.
    EchoPending(c);
    EchoToStdout("\n");
    if (c->last_line < c->line_count - 2) {
        c->last_line++;
        c->caret_line = (int16_t)c->last_line;
    } else {
        CONSOLELINE* oldest = c->lines[0];
        memmove(&c->lines[0], &c->lines[1], sizeof(CONSOLELINE*) * (size_t)(c->line_count - 1));
        c->lines[c->line_count - 1] = oldest;
        c->caret_line = (int16_t)(c->line_count - 1);
        // The shown text stays in place although every line moved down one index.
        ForEachPane(c, [](CONSOLEPANE* p) { p->first_line--; });
    }
    CONSOLELINE* l = CaretLine(c);
    l->length = 0;
    l->prompt_length = 0;
    l->kind = ConsoleInputKind;
    // Taken from last_line, not the caret's line, which may be the spare at this point.
    g_echo_line = LastLine(c);
    g_echo_text.clear();
}

void ConsoleGoToEnd(CONSOLE* c)
{
    c->caret_line = (int16_t)c->last_line;
    c->caret_column = (int16_t)LastLine(c)->length;
    ForEachPane(c, [c](CONSOLEPANE* p) {
        ScrollConsolePane(p, c->last_line - p->rows - p->first_line + 1);
    });
}

void ConsoleGoToStart(CONSOLE* c)
{
    c->caret_line = 0;
    c->caret_column = (int16_t)c->lines[0]->prompt_length;
    ForEachPane(c, [](CONSOLEPANE* p) { ScrollConsolePane(p, -p->first_line); });
}

// Moves the view by n lines, down for positive n, and repaints what that uncovers. The view stays
// between the first line and one empty row below the last: with last_line 50 and 4 rows,
// first_line is at most 48.
void ScrollConsolePane(CONSOLEPANE* p, int n)
{
    CONSOLE* c = p->console;
    if (!c) return;
    int old = p->first_line;
    int first = std::max(0, std::min(old + n, c->last_line - p->rows + 2));
    p->first_line = first;
    CONSOLELINE* l = CaretLine(c);
    // Done even when nothing scrolls, since callers may have put the caret on a shorter line.
    if (c->caret_column > l->length) c->caret_column = (int16_t)l->length;
    if (first == old || !IsWindow(p->window) || p->marker != ConsolePaneMarker) return;
    RECT client{}, uncovered{};
    GetClientRect(p->window, &client);
    // Moving forward in the text gives a negative distance, which shifts the picture up.
    ScrollWindowEx(p->window, 0, (old - first) * p->line_height, nullptr, nullptr, nullptr,
                   &uncovered, 0);
    // The shift also drags pieces of rows through the margins. The uncovered area is widened by a
    // margin, and the strip at the edge the text moved towards is repainted, or those pieces would
    // stay.
    InflateRect(&uncovered, 0, kMargin);
    InvalidateRect(p->window, &uncovered, TRUE);
    RECT strip = client;
    if (n > 0)
        strip.bottom = strip.top + kMargin;
    else
        strip.top = strip.bottom - kMargin;
    InvalidateRect(p->window, &strip, TRUE);
    UpdateWindow(p->window);
    if (p->kind == HistoryPaneKind) SetScrollPos(p->window, SB_VERT, first, TRUE);
}

void PlaceConsoleCaret(CONSOLEPANE* p)
{
    CONSOLE* c = p->console;
    if (!c || p->marker != ConsolePaneMarker) return;
    // Scrolls sideways in whole steps when the caret leaves the view. With 80 columns and a step
    // of 10, a caret at view column 80 moves first_column by (80 + 10 - 80) / 10 * 10 = 10,
    // leaving it at 70. To the left, first_column 20 and the caret at 15 give a step of -10.
    int d = c->caret_column - p->first_column;
    if (p->columns > 0 && d >= p->columns) {
        p->first_column += (d + p->column_step - p->columns) / p->column_step * p->column_step;
        InvalidateRect(p->window, nullptr, TRUE);
    } else if (d < 0 && p->first_column > 0) {
        p->first_column =
            std::max(0, p->first_column + (d - p->column_step) / p->column_step * p->column_step);
        InvalidateRect(p->window, nullptr, TRUE);
    }
    if (g_caret_pane != p) return;
    int y = kMargin + (c->caret_line - p->first_line) * p->line_height;
    // In insert mode the caret is a low bar under the character; otherwise it starts at the cell's
    // top and covers its full height.
    SetCaretPos(kMargin + (c->caret_column - p->first_column) * p->char_width,
                c->insert_mode ? y + p->line_height : y);
}

void ShowConsoleCaret(CONSOLEPANE* p)
{
    if (!p || p->marker != ConsolePaneMarker) return;
    int height = p->console->insert_mode ? p->insert_caret_height : p->line_height;
    if (!CreateCaret(p->window, nullptr, p->char_width, height)) return;
    // Must be set before PlaceConsoleCaret, which moves the system caret only for this pane.
    g_caret_pane = p;
    PlaceConsoleCaret(p);
    ShowCaret(p->window);
}

void HideConsoleCaret(CONSOLEPANE* p)
{
    // A pane that does not hold the caret must not destroy the one the other pane is using.
    if (!p || g_caret_pane != p) return;
    HideCaret(p->window);
    DestroyCaret();
    g_caret_pane = nullptr;
}

// --- clipboard -----------------------------------------------------------------------------

int ConsoleCopy(CONSOLEPANE* p)
{
    if (!HasSelection(p)) return 0;
    CONSOLE* c = p->console;
    size_t size = 2048, used = 0;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto fail = [&]() {
        if (block) GlobalFree(block);
        MessageBeep(0);
        return 0;
    };
    if (!block) return fail();
    int top = std::min(p->selection_anchor.line, p->selection_end.line);
    int bottom = std::max(p->selection_anchor.line, p->selection_end.line);
    for (int line = top; line <= bottom; ++line) {
        int from = 0, to = 0;
        // A line with nothing selected, such as an empty one in the middle, still adds its line
        // break.
        if (!SelectionSpan(p, line, &from, &to)) from = to = 0;
        size_t piece = (size_t)(to - from) + (line < bottom ? 2 : 0);
        // The 5 spare bytes leave room for the terminator. With 2040 bytes used and a piece of 10,
        // 2055 exceeds 2048, so the block grows to 4096.
        while (used + piece + 5 > size) {
            if (!GlobalReAlloc(block, size + 2048, GMEM_MOVEABLE | GMEM_ZEROINIT)) return fail();
            size += 2048;
        }
        char* text = static_cast<char*>(GlobalLock(block));
        if (!text) return fail();
        memcpy(text + used, c->lines[line]->text + from, (size_t)(to - from));
        used += (size_t)(to - from);
        if (line < bottom) {
            text[used++] = '\r';
            text[used++] = '\n';
        }
        text[used] = 0;
        GlobalUnlock(block);
    }
    if (!OpenClipboard(GetParent(c->command_pane.window))) return fail();
    EmptyClipboard();
    // Once this succeeds the clipboard owns the block, so it must not be freed here.
    SetClipboardData(CF_TEXT, block);
    CloseClipboard();
    return 1;
}

int ConsolePaste(CONSOLEPANE* p)
{
    CONSOLE* c = p->console;
    if (!OpenClipboard(GetParent(c->command_pane.window))) return 0;
    auto block = static_cast<HGLOBAL>(GetClipboardData(CF_TEXT));
    const char* data = block ? static_cast<const char*>(GlobalLock(block)) : nullptr;
    if (!data) {
        CloseClipboard();
        return 0;
    }
    // The block need not be terminated: read no further than its size.
    std::string text(data, strnlen(data, GlobalSize(block)));
    GlobalUnlock(block);
    CloseClipboard();

    // Lines of the text are queued as they are entered: take all of them or none.
    size_t breaks = (size_t)std::count_if(text.begin(), text.end(),
                                          [](char ch) { return ch == '\n' || ch == '\r'; });
    // Text without a break is not entered by the paste itself, so it needs no room in the queue.
    // "a\nb\n" has 4 characters and 2 breaks and asks for 8.
    if (breaks > 0 && text.size() + breaks + 2 > (size_t)CommandQueueRoom()) {
        RefuseQueueText();
        return 0;
    }

    CONSOLELINE* l = CaretLine(c);
    if (c->caret_line != c->last_line || c->caret_column >= l->length) {
        ConsoleAddText(c, text.c_str(), ConsoleInputKind);
        return 1;
    }
    // Inside the last line: the pasted text goes in at the caret.
    std::string tail(l->text + c->caret_column, (size_t)(l->length - c->caret_column));
    // With "ab" before the caret and "cd" after it, pasting "X" cuts the line to "ab", adds "X",
    // notes the caret and puts "cd" back: "abXcd". With a break in the text, as in "X\nY", the
    // hook gets "abX" and "cd" follows the "Y".
    l->length = c->caret_column;
    ConsoleAddText(c, text.c_str(), ConsoleInputKind);
    CONSOLEPOS end = CaretPos(c);
    ConsoleAddText(c, tail.c_str(), ConsoleInputKind);
    // Adding the tail left the caret at the line's end. The noted position is still valid, because
    // the tail comes from a single line and holds no break that could shift lines.
    c->caret_line = end.line;
    c->caret_column = end.column;
    PlaceCaretBoth(c);
    return 1;
}
