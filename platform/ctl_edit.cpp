// ctl_edit.cpp - the edit control: one or more lines of text with a caret, a selection and the clipboard.
#include "platform/controls.h"

#include "platform/gdi.h"
#include "platform/input.h"
#include "platform/nonclient.h"
#include "platform/window.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace plat {

namespace {

// Keeps an editable text as one string and shows it in one or more lines. EditProc turns keyboard,
// mouse and clipboard messages into a caret move (EditMove) or a change (EditReplace), and both
// end by bringing the caret into view. Positions are byte offsets into the string. Lines are not
// stored: they are worked out again from text, font and width whenever a caller needs them.
// EditReplace can notify the parent, which may destroy the window, so after it a caller must fetch
// the record again through State.
constexpr int kEditMargin = 2;
// Binds changes by the user only; WM_SETTEXT and EM_REPLACESEL may go past it.
constexpr int kEditDefaultLimit = 30000;

struct EditState {
    std::string text;
    // The anchor is the fixed end of the selection and the caret the moving one; equal values mean
    // no selection. The anchor may be the larger, so take ordered ends from Sel.
    int anchor = 0, caret = 0;
    int scroll_x = 0;    // pixels
    // Counts lines as shown, so a wrapped line adds to it.
    int first_line = 0;  // multi-line
    int limit = kEditDefaultLimit;
    bool modified = false;
    bool focus = false;
    bool dragging = false;
    HFONT font = nullptr;
};

bool Multi(HWND w)
{
    return (w->style & ES_MULTILINE) != 0;
}

struct LineSpan {
    int start, end;  // end before the line break
};

// Only a CR LF pair ends a line; a lone CR or LF stays in it. "a\r\nb" gives {0,1} and {3,4}.
// There is at least one span, {0,0} for empty text, and callers index the result without testing
// for empty.
std::vector<LineSpan> HardLines(const std::string& t)
{
    std::vector<LineSpan> out;
    int start = 0, n = (int)t.size();
    for (int i = 0; i < n; ++i)
        if (t[(size_t)i] == '\r' && i + 1 < n && t[(size_t)i + 1] == '\n') {
            out.push_back(LineSpan{start, i});
            start = i + 2;
            ++i;
        }
    out.push_back(LineSpan{start, n});
    return out;
}

// The lines as shown: the CR LF breaks, and in a multi-line field without
// ES_AUTOHSCROLL also a break wherever a line would pass the right edge,
// after the last blank that keeps it inside (a word wider than the field
// is cut where it must be).  A wrapped line ends where the next begins.
std::vector<LineSpan> Lines(HWND w, const EditState* s)
{
    std::vector<LineSpan> hard = HardLines(s->text);
    if (!Multi(w) || (w->style & ES_AUTOHSCROLL)) return hard;
    const int width = (int)Client(w).right - 2 * kEditMargin;
    // With no room between the margins, wrapping would put each byte on a line of its own, so only
    // the real breaks count.
    if (width <= 0) return hard;
    const char* t = s->text.data();
    std::vector<LineSpan> out;
    for (const LineSpan& h : hard) {
        int start = h.start;
        while (start < h.end && TextWidth(s->font, t + start, h.end - start) > width) {
            // Starts one past start, so a line takes at least one byte even when that is wider
            // than the field; otherwise the outer loop would not end.
            int fit = start + 1;
            while (fit < h.end && TextWidth(s->font, t + start, fit + 1 - start) <= width) ++fit;
            int cut = fit;
            // A blank just past the edge stays on this line. "ab cd" with room for two characters
            // has fit 2 and cut 3, so the next line begins at "cd".
            if (t[fit] == ' ') {
                cut = fit + 1;
            } else {
                // Goes back to the last blank that fits. "a bcd" with room for three has fit 3 and
                // finds the blank at 1, so cut is 2. With none found, the word is split at fit.
                for (int i = fit; i > start + 1; --i)
                    if (t[i - 1] == ' ') {
                        cut = i;
                        break;
                    }
            }
            out.push_back(LineSpan{start, cut});
            start = cut;
        }
        out.push_back(LineSpan{start, h.end});
    }
    return out;
}

int LineIndexOf(const std::vector<LineSpan>& ls, int pos)
{
    for (size_t i = 0; i + 1 < ls.size(); ++i)
        if (pos <= ls[i].end) return (int)i;
    return (int)ls.size() - 1;
}

// Text typed or pasted, in the form the field keeps: CR LF line breaks in a
// multi-line field; a single-line field keeps the first line only.
std::string Normalise(HWND w, const std::string& in)
{
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '\r' || c == '\n') {
            if (!Multi(w)) break;
            // Each kind of break comes out as one CR LF; the test below skips the LF of a pair,
            // which would otherwise count as a second break.
            out += "\r\n";
            if (c == '\r' && i + 1 < in.size() && in[i + 1] == '\n') ++i;
            continue;
        }
        out += c;
    }
    return out;
}

int LineHeight(EditState* s)
{
    // At least 1, because callers divide by it.
    return std::max<int>(1, Metrics(s->font).tmHeight);
}

// Client position of a text position's caret.
POINT CaretPoint(HWND w, EditState* s, int pos)
{
    std::vector<LineSpan> ls = Lines(w, s);
    int l = LineIndexOf(ls, pos);
    // May come out negative or past the right edge when the position is scrolled out of view;
    // EnsureCaretVisible relies on that to see how far to scroll.
    int x = kEditMargin +
            TextWidth(s->font, s->text.data() + ls[(size_t)l].start, pos - ls[(size_t)l].start) -
            s->scroll_x;
    int lh = LineHeight(s);
    int y = Multi(w) ? 1 + (l - s->first_line) * lh : std::max(0, (int)(Client(w).bottom - lh) / 2);
    return POINT{x, y};
}

int PositionAt(HWND w, EditState* s, POINT p)
{
    std::vector<LineSpan> ls = Lines(w, s);
    int l = 0;
    if (Multi(w))
        l = std::clamp(s->first_line + (int)(p.y - 1) / LineHeight(s), 0, (int)ls.size() - 1);
    const LineSpan& sp = ls[(size_t)l];
    int x = p.x + s->scroll_x - kEditMargin;
    int best = sp.start, prev_w = 0;
    for (int i = sp.start + 1; i <= sp.end; ++i) {
        int wdt = TextWidth(s->font, s->text.data() + sp.start, i - sp.start);
        // Halfway across a character the position passes to its right side. With characters 8
        // pixels wide, x = 11 gives the boundary after the first and x = 12 the one after the
        // second.
        if (x >= (prev_w + wdt) / 2) best = i;
        prev_w = wdt;
    }
    return best;
}

void UpdateScrollBar(HWND w, EditState* s)
{
    if (!(w->style & WS_VSCROLL) || !Multi(w)) return;
    int n = (int)Lines(w, s).size();
    // The range ends at the last line, not the last full page, matching the clamp in EditScroll.
    SetScrollRange(w, SB_VERT, 0, std::max(0, n - 1), FALSE);
    SetScrollPos(w, SB_VERT, s->first_line, TRUE);
}

void ShowCaretAt(HWND w, EditState* s)
{
    // The caret belongs to the window with the focus, so a field without it must not move it.
    if (!s->focus) return;
    POINT p = CaretPoint(w, s, s->caret);
    SetCaretPos(p.x, p.y);
}

void EnsureCaretVisible(HWND w, EditState* s)
{
    RECT c = Client(w);
    int width = std::max<int>(1, c.right - 2 * kEditMargin);
    bool moved = false;
    if (Multi(w)) {
        int rows = std::max<int>(1, (c.bottom - 2) / LineHeight(s));
        int l = LineIndexOf(Lines(w, s), s->caret);
        if (l < s->first_line)
            s->first_line = l, moved = true;
        else if (l >= s->first_line + rows)
            s->first_line = l - rows + 1, moved = true;
    }
    POINT p = CaretPoint(w, s, s->caret);
    int x = p.x - kEditMargin;
    // Goes a quarter of the width further than needed, so that typing at an edge does not scroll
    // for each character. At width 100, x = 110 adds 36 to scroll_x and puts the caret at 74.
    if (x < 0) {
        s->scroll_x = std::max(0, s->scroll_x + x - width / 4);
        moved = true;
    } else if (x > width - 1) {
        s->scroll_x += x - width + 1 + width / 4;
        moved = true;
    }
    if (moved) {
        Redraw(w);
        UpdateScrollBar(w, s);
    }
    ShowCaretAt(w, s);
}

void EditChanged(HWND w, EditState* s)
{
    Redraw(w);
    UpdateScrollBar(w, s);
    EnsureCaretVisible(w, s);
}

std::pair<int, int> Sel(EditState* s)
{
    return {std::min(s->anchor, s->caret), std::max(s->anchor, s->caret)};
}

// Replaces the selection; by the user it obeys read-only, digits-only and
// the limit (the part that does not fit is dropped, with a beep).
bool EditReplace(HWND w, EditState* s, const std::string& raw, bool user)
{
    if (user && (w->style & ES_READONLY)) {
        MessageBeep(0);
        return false;
    }
    std::string t = Normalise(w, raw);
    // One other character refuses the whole text: pasting "12a" inserts nothing, not "12".
    if (user && (w->style & ES_NUMBER))
        for (char c : t)
            if (!isdigit((unsigned char)c)) {
                MessageBeep(0);
                return false;
            }
    auto [lo, hi] = Sel(s);
    if (user) {
        // The selection is about to go, so its length counts as free: limit 10, 8 bytes of text
        // and 3 selected leave room for 5.
        long room = (long)s->limit - ((long)s->text.size() - (hi - lo));
        if ((long)t.size() > room) {
            size_t keep = (size_t)std::max(0L, room);
            if (keep > 0 && keep < t.size() && t[keep - 1] == '\r')
                --keep;  // never half a line break
            t.resize(keep);
            MessageBeep(0);
            if (t.empty()) {
                Notify(w, EN_MAXTEXT);
                return false;
            }
        }
    }
    s->text.replace((size_t)lo, (size_t)(hi - lo), t);
    // Text, caret and modified flag are settled before the parent hears of the change, as it may
    // read the field from within EN_CHANGE. Nothing may touch s after that Notify.
    s->anchor = s->caret = lo + (int)t.size();
    s->modified = true;
    EditChanged(w, s);
    Notify(w, EN_CHANGE);
    return true;
}

// One character left or right of pos, a CR LF counting as one.
int StepChar(const std::string& t, int pos, int dir)
{
    // In "a\r\nb" a step left from 3 gives 1 and a step right from 1 gives 3, so the caret does
    // not stop inside a break.
    if (dir < 0) {
        if (pos <= 0) return 0;
        if (pos >= 2 && t[(size_t)pos - 2] == '\r' && t[(size_t)pos - 1] == '\n') return pos - 2;
        return pos - 1;
    }
    if (pos >= (int)t.size()) return (int)t.size();
    if (t[(size_t)pos] == '\r' && pos + 1 < (int)t.size() && t[(size_t)pos + 1] == '\n')
        return pos + 2;
    return pos + 1;
}

void EditMove(HWND w, EditState* s, int to, bool extend)
{
    s->caret = std::clamp(to, 0, (int)s->text.size());
    if (!extend) s->anchor = s->caret;
    // Needed even when nothing scrolls, since the highlighted part may have changed.
    Redraw(w);
    EnsureCaretVisible(w, s);
}

void EditKey(HWND w, EditState* s, int vk)
{
    bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
    std::vector<LineSpan> ls = Lines(w, s);
    int l = LineIndexOf(ls, s->caret);
    auto [lo, hi] = Sel(s);
    switch (vk) {
    case VK_LEFT:
        // Without Shift an arrow key only drops the selection and goes to its end on that side:
        // from 2 to 5 selected, Left goes to 2 and Right to 5.
        if (!shift && lo != hi)
            EditMove(w, s, lo, false);
        else
            EditMove(w, s, StepChar(s->text, s->caret, -1), shift);
        break;
    case VK_RIGHT:
        if (!shift && lo != hi)
            EditMove(w, s, hi, false);
        else
            EditMove(w, s, StepChar(s->text, s->caret, 1), shift);
        break;
    case VK_HOME: EditMove(w, s, ctrl ? 0 : ls[(size_t)l].start, shift); break;
    case VK_END: EditMove(w, s, ctrl ? (int)s->text.size() : ls[(size_t)l].end, shift); break;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
        if (!Multi(w)) break;
        int rows = std::max<int>(1, (Client(w).bottom - 2) / LineHeight(s));
        int d = vk == VK_UP ? -1 : vk == VK_DOWN ? 1 : vk == VK_PRIOR ? -rows : rows;
        int nl = std::clamp(l + d, 0, (int)ls.size() - 1);
        // Keeps the caret's x, puts y on the target row and lets PositionAt find the nearest
        // boundary there. The y set below is the exact reverse of its row sum, also for rows above
        // the first one shown.
        POINT p = CaretPoint(w, s, s->caret);
        p.y = 1 + (nl - s->first_line) * LineHeight(s);
        int save_first = s->first_line;
        int pos = PositionAt(w, s, p);
        s->first_line = save_first;
        EditMove(w, s, pos, shift);
        break;
    }
    case VK_DELETE:
        if (shift) {
            SendTo(w, WM_CUT, 0, 0);
        } else if (lo != hi) {
            EditReplace(w, s, "", true);
        } else if (s->caret < (int)s->text.size() && !(w->style & ES_READONLY)) {
            // Selects the next character and then deletes the selection, so a CR LF goes as one.
            // The read-only test comes first, or a refused delete would leave that character
            // selected.
            s->anchor = StepChar(s->text, s->caret, 1);
            EditReplace(w, s, "", true);
        }
        break;
    case VK_INSERT:
        if (shift)
            SendTo(w, WM_PASTE, 0, 0);
        else if (ctrl)
            SendTo(w, WM_COPY, 0, 0);
        break;
    default: break;
    }
}

void EditChar(HWND w, EditState* s, int ch)
{
    switch (ch) {
    case 8: {
        auto [lo, hi] = Sel(s);
        if (lo == hi) {
            if (s->caret == 0) return;
            s->anchor = StepChar(s->text, s->caret, -1);
        }
        EditReplace(w, s, "", true);
        return;
    }
    // 3, 22 and 24 are the characters that Ctrl+C, Ctrl+V and Ctrl+X produce.
    case 3: SendTo(w, WM_COPY, 0, 0); return;
    case 22: SendTo(w, WM_PASTE, 0, 0); return;
    case 24: SendTo(w, WM_CUT, 0, 0); return;
    case 13:
    case 10:
        if (Multi(w)) EditReplace(w, s, "\r\n", true);
        return;
    default:
        if (ch >= 32 && ch != 127) EditReplace(w, s, std::string(1, (char)ch), true);
        return;
    }
}

void PaintEdit(HWND w, HDC dc)
{
    auto* s = State<EditState>(w);
    if (!s) return;
    RECT c = Client(w);
    bool enabled = IsWindowEnabled(w) != 0;
    COLORREF bg = SysColor(enabled && !(w->style & ES_READONLY) ? COLOR_WINDOW : COLOR_BTNFACE);
    HBRUSH bgb = CreateSolidBrush(bg);
    FillRect(dc, &c, bgb);
    DeleteObject(bgb);
    HGDIOBJ oldf = SelectObject(dc, UseFont(s->font));
    std::vector<LineSpan> ls = Lines(w, s);
    auto [lo, hi] = Sel(s);
    bool show_sel = s->focus && lo != hi;
    int first = Multi(w) ? s->first_line : 0;
    for (int l = first; l < (int)ls.size(); ++l) {
        POINT p = CaretPoint(w, s, ls[(size_t)l].start);
        // A line partly in view is still drawn; the first one wholly below ends the loop.
        if (p.y >= c.bottom) break;
        const LineSpan& sp = ls[(size_t)l];
        // Three runs: before, inside and after the selection.
        int cuts[4] = {sp.start, std::clamp(lo, sp.start, sp.end), std::clamp(hi, sp.start, sp.end),
                       sp.end};
        int x = p.x;
        for (int k = 0; k < 3; ++k) {
            int n = cuts[k + 1] - cuts[k];
            if (n <= 0) continue;
            bool selected = show_sel && k == 1;
            SetBkMode(dc, selected ? OPAQUE : TRANSPARENT);
            SetBkColor(dc, SysColor(COLOR_HIGHLIGHT));
            SetTextColor(dc, SysColor(selected  ? COLOR_HIGHLIGHTTEXT
                                      : enabled ? COLOR_WINDOWTEXT
                                                : COLOR_GRAYTEXT));
            TextOut(dc, x, p.y, s->text.data() + cuts[k], n);
            x += TextWidth(s->font, s->text.data() + cuts[k], n);
        }
        if (!Multi(w)) break;
    }
    SelectObject(dc, oldf);
}

void EditScroll(HWND w, EditState* s, int code, int pos)
{
    int n = (int)Lines(w, s).size();
    int rows = std::max<int>(1, (Client(w).bottom - 2) / LineHeight(s));
    int f = s->first_line;
    switch (code) {
    case SB_LINEUP: --f; break;
    case SB_LINEDOWN: ++f; break;
    case SB_PAGEUP: f -= rows; break;
    case SB_PAGEDOWN: f += rows; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: f = pos; break;
    default: return;
    }
    f = std::clamp(f, 0, std::max(0, n - 1));
    // Scrolling leaves the caret's text position alone, so the caret may go out of view;
    // ShowCaretAt moves its picture along with the text.
    if (f != s->first_line) {
        s->first_line = f;
        Redraw(w);
        UpdateScrollBar(w, s);
        ShowCaretAt(w, s);
    }
}

LRESULT CALLBACK EditProc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    auto* s = State<EditState>(w);
    switch (msg) {
    case WM_NCCREATE: {
        s = Attach<EditState>(w);
        auto* cs = (const CREATESTRUCT*)lp;
        // The name may be a resource number in place of a pointer, which must not be read as a
        // string.
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName))
            s->text = Normalise(w, cs->lpszName);
        return TRUE;
    }
    case WM_NCDESTROY: Detach<EditState>(w); return 0;
    case WM_CREATE: UpdateScrollBar(w, s); return 0;
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        auto* m = (const MSG*)lp;
        // Only here does the field claim Enter for itself; otherwise a dialog may use it for its
        // default button.
        if (m && m->message == WM_KEYDOWN && m->wParam == VK_RETURN && Multi(w) &&
            (w->style & ES_WANTRETURN))
            code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_SETFONT:
        if (s) s->font = (HFONT)wp;
        if (lp) Redraw(w);
        return 0;
    case WM_GETFONT: return s ? (LRESULT)s->font : 0;
    case WM_SETTEXT:
        if (!s) return FALSE;
        s->text = Normalise(w, lp ? (const char*)lp : "");
        // The old positions may lie past the end of the new text, so they are reset before
        // EditChanged measures with them.
        s->anchor = s->caret = 0;
        s->scroll_x = 0;
        s->first_line = 0;
        s->modified = false;
        EditChanged(w, s);
        // A multi-line field does not report text set by the program.
        if (!Multi(w)) Notify(w, EN_CHANGE);
        return TRUE;
    case WM_GETTEXT: {
        auto* buf = (char*)lp;
        int size = (int)wp;
        if (!s || !buf || size <= 0) return 0;
        // Leaves room for the final zero, which the result does not count: "hello" into 4 bytes
        // gives "hel" and returns 3.
        int n = std::min<int>((int)s->text.size(), size - 1);
        memcpy(buf, s->text.data(), (size_t)n);
        buf[n] = 0;
        return n;
    }
    case WM_GETTEXTLENGTH: return s ? (LRESULT)s->text.size() : 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: return PaintWith(w, PaintEdit);
    case WM_SIZE:
        // A new width can wrap the text differently and move the caret to another line.
        if (s) EnsureCaretVisible(w, s);
        return 0;
    case WM_ENABLE: Redraw(w); return 0;
    case WM_SETFOCUS:
        if (!s) return 0;
        // Must be set before ShowCaretAt, which does nothing without the focus.
        s->focus = true;
        CreateCaret(w, nullptr, 1, LineHeight(s));
        ShowCaretAt(w, s);
        ShowCaret(w);
        Redraw(w);
        return 0;
    case WM_KILLFOCUS:
        if (!s) return 0;
        s->focus = false;
        DestroyCaret();
        Redraw(w);
        return 0;
    case WM_KEYDOWN:
        if (s) EditKey(w, s, (int)wp);
        return 0;
    case WM_CHAR:
        // The low word of lp is the repeat count. The record is looked up again for each round,
        // because EN_CHANGE may have destroyed the window in the one before.
        for (int i = 0, n = std::max(1, (int)LOWORD(lp)); i < n && State<EditState>(w); ++i)
            EditChar(w, State<EditState>(w), (int)(wp & 0xFF));
        return 0;
    case WM_LBUTTONDOWN: {
        SetFocus(w);
        // SetFocus can run other code that destroys the window, so the earlier pointer is not
        // reused.
        s = State<EditState>(w);
        if (!s) return 0;
        int pos = PositionAt(w, s, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        EditMove(w, s, pos, (wp & MK_SHIFT) != 0);
        SetCapture(w);
        s->dragging = true;
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s && s->dragging && GetCapture() == w)
            EditMove(w, s, PositionAt(w, s, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}), true);
        return 0;
    case WM_LBUTTONUP:
        if (s && s->dragging) {
            s->dragging = false;
            if (GetCapture() == w) ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED:
        if (s) s->dragging = false;
        return 0;
    case WM_VSCROLL:
        if (s) EditScroll(w, s, LOWORD(wp), (SHORT)HIWORD(wp));
        return 0;
    case WM_COPY:
    case WM_CUT: {
        if (!s) return 0;
        auto [lo, hi] = Sel(s);
        if (lo == hi) return 0;
        if (!CopyText(w, s->text.substr((size_t)lo, (size_t)(hi - lo)))) MessageBeep(0);
        // Clipboard calls can send messages too, hence the new lookup. In a read-only field
        // EditReplace refuses, so a cut only copies.
        if (msg == WM_CUT && (s = State<EditState>(w))) EditReplace(w, s, "", true);
        return 0;
    }
    case WM_PASTE: {
        std::string t;
        if (PasteText(w, &t) && (s = State<EditState>(w))) EditReplace(w, s, t, true);
        return 0;
    }
    case WM_CLEAR:
        if (s) EditReplace(w, s, "", true);
        return 0;
    case EM_GETSEL: {
        if (!s) return 0;
        auto [lo, hi] = Sel(s);
        if (wp) *(DWORD*)wp = (DWORD)lo;
        if (lp) *(DWORD*)lp = (DWORD)hi;
        // Each half of the result holds 16 bits, so larger offsets are capped at 65535; the two
        // pointers receive them in full.
        return MAKELRESULT(std::min(lo, 0xFFFF), std::min(hi, 0xFFFF));
    }
    case EM_SETSEL: {
        if (!s) return 0;
        int n = (int)s->text.size();
        int a = (int)(intptr_t)wp, b = (int)lp;
        // A negative start drops the selection where the caret stands; a negative end means the
        // end of the text, so 0 and -1 select everything.
        if (a < 0) {
            s->anchor = s->caret;
        } else {
            s->anchor = std::clamp(a, 0, n);
            s->caret = b < 0 ? n : std::clamp(b, 0, n);
        }
        Redraw(w);
        EnsureCaretVisible(w, s);
        return 0;
    }
    case EM_REPLACESEL:
        // Passing false skips the read-only, digits-only and limit rules, but the parent still
        // gets EN_CHANGE.
        if (s) EditReplace(w, s, lp ? (const char*)lp : "", false);
        return 0;
    case EM_LIMITTEXT:
        // Zero asks for the largest limit; the cap keeps the value positive as an int.
        if (s) s->limit = wp ? (int)std::min<WPARAM>(wp, 0x3FFFFFFF) : 0x3FFFFFFF;
        return 0;
    case EM_GETLIMITTEXT: return s ? s->limit : 0;
    case EM_GETMODIFY: return s && s->modified;
    case EM_SETMODIFY:
        if (s) s->modified = wp != 0;
        return 0;
    case EM_GETLINECOUNT: return s ? (LRESULT)Lines(w, s).size() : 1;
    case EM_LINEINDEX: {
        if (!s) return -1;
        const std::vector<LineSpan> ls = Lines(w, s);
        // A negative index asks for the caret's line; one past the last line gives -1.
        const int l = (int)wp < 0 ? LineIndexOf(ls, s->caret) : (int)wp;
        return l < (int)ls.size() ? ls[(size_t)l].start : -1;
    }
    case EM_LINELENGTH: {
        if (!s) return 0;
        const std::vector<LineSpan> ls = Lines(w, s);
        // The line that starts at or before the position (a wrapped line's
        // end is the next one's start).
        const int pos = std::clamp((int)wp, 0, (int)s->text.size());
        // Searches from the end, unlike LineIndexOf: with {0,3} and {3,5}, position 3 counts on
        // the second line and gives length 2.
        size_t l = ls.size() - 1;
        while (l > 0 && ls[l].start > pos) --l;
        return ls[l].end - ls[l].start;
    }
    case EM_SCROLLCARET:
        if (s) EnsureCaretVisible(w, s);
        return TRUE;
    case EM_SETREADONLY:
        if (wp)
            w->style |= ES_READONLY;
        else
            w->style &= ~ES_READONLY;
        Redraw(w);
        return TRUE;
    default: break;
    }
    return DefWindowProc(w, msg, wp, lp);
}

}  // namespace

void RegisterEditClass()
{
    RegisterControlClass("EDIT", EditProc, 0, ReleaseControlState<EditState>,
                         LoadCursor(nullptr, IDC_IBEAM));
}

}  // namespace plat
