// The standard controls on their own: buttons (auto check boxes, radio
// groups, BN_CLICKED only for a release over the button), the dialog item
// number calls, edit fields (typing, selection, the limit, clipboard,
// CR LF lines, EN_CHANGE) and list boxes (sorted insertion ignoring case,
// exact search, deletion, extended selection).
#include "platform/controls.h"
#include "support/headless_fixture.h"
#include "support/message_recorder.h"

#include <ostream>
#include <string>
#include <vector>

namespace controls_test {

using namespace testsupport;
using headless::After;

namespace {

// Gives a test a visible, borderless 500 by 400 popup at the screen origin as the parent of its
// controls, so a child's coordinates are also screen coordinates. The window class comes from the
// recorder, which is how Notes can read back what the controls sent to it.
class ControlsTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        // The class has to exist before CreateWindow names it; the ASSERT leaves SetUp at once if
        // registering fails.
        ASSERT_TRUE(rec.Register("Parent", 0, (HBRUSH)GetStockObject(LTGRAY_BRUSH)));
        parent = CreateWindow("Parent", "parent", WS_POPUP | WS_VISIBLE, 0, 0, 500, 400, nullptr,
                              nullptr, PlatformInstance(), nullptr);
        // Handles the messages left over from creating and showing the parent before a test adds
        // its controls.
        PumpMessages();
    }
    // The id travels in the menu argument, which CreateWindow takes as the control number for a
    // child window. The cast through intptr_t widens the int to pointer size first.
    HWND Make(const char* cls, const char* text, DWORD style, int id, int x, int y, int w, int h)
    {
        return CreateWindow(cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                            (HMENU)(intptr_t)id, nullptr, nullptr);
    }
    // Splits wParam into its low word (the control id) and high word (the notification code), in
    // order of arrival. The recorder keeps collecting until rec.Clear(), so a test clears it just
    // before the input it wants to count.
    std::vector<std::pair<int, int>> Notes()  // (id, code) of WM_COMMAND to the parent
    {
        std::vector<std::pair<int, int>> out;
        for (const Msg& m : rec.Filter({WM_COMMAND}))
            out.emplace_back(LOWORD(m.wparam), HIWORD(m.wparam));
        return out;
    }
    // The offset counts from the outer corner of the window, border included, and is turned into
    // screen coordinates. Callers pump messages before they look at the effect.
    static void ClickAt(HWND w, int dx = 5, int dy = 5, unsigned mods = 0)
    {
        RECT r;
        GetWindowRect(w, &r);
        headless::Click(r.left + dx, r.top + dy, headless::Left, mods);
    }
    // Text beyond 511 characters would be cut off, since the buffer also holds the terminating
    // zero.
    std::string Text(HWND w)
    {
        char buf[512];
        GetWindowText(w, buf, sizeof buf);
        return buf;
    }
    MessageRecorder rec;
    HWND parent = nullptr;
};

TEST_F(ControlsTest, CheckBoxesAndRadioGroups)
{
    HWND check =
        Make("BUTTON", "&Float to Top", BS_AUTOCHECKBOX | WS_TABSTOP, 109, 10, 10, 120, 16);
    HWND plain = Make("BUTTON", "Manual", BS_CHECKBOX, 110, 10, 30, 120, 16);
    // Two groups of auto radio buttons: 101-102 and 105-106.
    HWND r1 = Make("BUTTON", "Absolute", BS_AUTORADIOBUTTON | WS_GROUP, 101, 10, 60, 120, 16);
    // Without WS_GROUP this button stays in the group that r1 opened.
    HWND r2 = Make("BUTTON", "Relative", BS_AUTORADIOBUTTON, 102, 10, 80, 120, 16);
    // WS_GROUP here ends the first group and opens the second, so creation order decides who
    // belongs together.
    HWND r3 = Make("BUTTON", "Parallel", BS_AUTORADIOBUTTON | WS_GROUP, 105, 10, 100, 120, 16);
    HWND r4 = Make("BUTTON", "Perspective", BS_AUTORADIOBUTTON, 106, 10, 120, 120, 16);
    PumpMessages();
    // Drops what creation sent, so the list compared below holds just the clicks.
    rec.Clear();
    ClickAt(check);
    ClickAt(plain);
    PumpMessages();
    EXPECT_EQ(SendMessage(check, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessage(plain, BM_GETCHECK, 0, 0), BST_UNCHECKED)
        << "only auto check boxes check themselves";
    ClickAt(check);
    PumpMessages();
    EXPECT_EQ(SendMessage(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // Three clicks give three notifications in click order. The plain check box reports its click
    // too, although its state did not change.
    EXPECT_EQ(Notes(), (std::vector<std::pair<int, int>>{
                           {109, BN_CLICKED}, {110, BN_CLICKED}, {109, BN_CLICKED}}));
    EXPECT_EQ(GetFocus(), check);

    // Both groups start with a choice made. Clicking r2 must then clear r1 but not r3, which turns
    // 1,0,1,0 into 0,1,1,0; a button that cleared its siblings across the group border would show
    // up as a lost r3.
    SendMessage(r1, BM_SETCHECK, BST_CHECKED, 0);
    SendMessage(r3, BM_SETCHECK, BST_CHECKED, 0);
    ClickAt(r2);
    PumpMessages();
    std::vector<LRESULT> states;
    for (HWND r : {r1, r2, r3, r4}) states.push_back(SendMessage(r, BM_GETCHECK, 0, 0));
    EXPECT_EQ(states, (std::vector<LRESULT>{0, 1, 1, 0})) << "the other group keeps its choice";
    // Pressed, then released away from the button: nothing.
    rec.Clear();
    // The button is 120 pixels wide, so a release 300 pixels from its left edge is well outside
    // it, while the height stays that of the button.
    RECT r;
    GetWindowRect(r4, &r);
    headless::MouseDown(headless::Left, r.left + 5, r.top + 5);
    headless::MouseUp(headless::Left, r.left + 300, r.top + 5);
    PumpMessages();
    EXPECT_TRUE(Notes().empty());
    EXPECT_EQ(SendMessage(r4, BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

// One text with the expected outcome of GetDlgItemInt. The value is compared when ok is TRUE; a
// negative number is written as the UINT with the same bits.
struct IntCase {
    const char* text;
    BOOL is_signed;
    BOOL ok;
    UINT value;
};

// Googletest finds this by argument-dependent lookup and uses it to print the parameter of a
// failing case, so it must stay in the namespace of IntCase.
void PrintTo(const IntCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"' << (c.is_signed ? " signed" : "");
}

class DlgItemInt : public ControlsTest, public ::testing::WithParamInterface<IntCase> {};

TEST_P(DlgItemInt, ReadsOnlyWholeNumbers)
{
    const IntCase& c = GetParam();
    Make("EDIT", c.text, WS_BORDER, 101, 10, 10, 100, 20);
    // Starts as neither TRUE nor FALSE, so a call that forgot to write the flag fails the
    // comparison below.
    BOOL ok = 7;
    UINT v = GetDlgItemInt(parent, 101, &ok, c.is_signed);
    EXPECT_EQ(ok, c.ok);
    // A readable value also makes the trip back through SetDlgItemInt. " 30 " reads as 30, is
    // written as "30" and reads as 30 again; -5 needs the same is_signed both ways, or its bits
    // would be written as 4294967291.
    if (c.ok) {
        EXPECT_EQ(v, c.value);
        // Written back, it reads the same.
        SetDlgItemInt(parent, 101, v, c.is_signed);
        EXPECT_EQ(GetDlgItemInt(parent, 101, &ok, c.is_signed), v);
    }
}

// The long numbers sit on the borders of 32 bits. 4294967295 is the largest unsigned value and one
// more fails; signed, 2147483648 is one too many, while -2147483648 just fits. Blanks around a
// number are accepted, but a sign in unsigned mode, a trailing letter or an empty text is not.
const IntCase kInts[] = {
    {"24", FALSE, TRUE, 24},
    {" 30 ", FALSE, TRUE, 30},
    {"-5", FALSE, FALSE, 0},
    {"-5", TRUE, TRUE, (UINT)-5},
    {"", FALSE, FALSE, 0},
    {"12x", FALSE, FALSE, 0},
    {"4294967295", FALSE, TRUE, 4294967295u},
    {"4294967296", FALSE, FALSE, 0},
    {"2147483648", TRUE, FALSE, 0},
    {"-2147483648", TRUE, TRUE, 0x80000000u},
};

INSTANTIATE_TEST_SUITE_P(Texts, DlgItemInt, ::testing::ValuesIn(kInts));

TEST_F(ControlsTest, EditTypingSelectionAndLimit)
{
    HWND e = Make("EDIT", "", WS_BORDER | ES_AUTOHSCROLL, 101, 10, 10, 100, 20);
    // Typed characters go to the window with the focus, so this has to come before headless::Type.
    SetFocus(e);
    // Cleared after SetFocus, because a focus change can send a WM_COMMAND of its own and the
    // count below must be exactly the 11 characters of "Hello world".
    rec.Clear();
    headless::Type("Hello world");
    PumpMessages();
    EXPECT_EQ(Text(e), "Hello world");
    EXPECT_EQ(rec.Filter({WM_COMMAND}).size(), 11u) << "EN_CHANGE per character";
    // Shift+Home selects back to the start; typing replaces the selection.
    headless::KeyDown(VK_LEFT);
    // The caret stood at 11 behind the last letter and Left moved it to 10. Shift+Home then
    // selects 0 to 10, "Hello worl", and the J typed over it leaves "Jd".
    headless::KeyDown(VK_SHIFT, headless::Shift);
    headless::KeyDown(VK_HOME, headless::Shift);
    headless::KeyUp(VK_SHIFT);
    PumpMessages();
    DWORD a = 0, b = 0;
    SendMessage(e, EM_GETSEL, (WPARAM)&a, (LPARAM)&b);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 10u);
    headless::Type("J");
    PumpMessages();
    EXPECT_EQ(Text(e), "Jd");
    // The limit: what does not fit is dropped.
    SendMessage(e, EM_LIMITTEXT, 4, 0);
    // "Jd" holds two characters and the limit is four, so a and b go in after the J and c is
    // refused with a beep.
    headless::Type("abc");
    PumpMessages();
    EXPECT_EQ(Text(e), "Jabd") << "typed at the caret, after the J";
    EXPECT_GE(headless::BeepCount(), 1);
    // Backspace and Delete.
    headless::KeyDown(VK_HOME);
    // Delete at the start takes the J and leaves "abd"; the backspace at the end then takes the d.
    headless::KeyDown(VK_DELETE);
    headless::KeyDown(VK_END);
    headless::Type("\b");
    PumpMessages();
    EXPECT_EQ(Text(e), "ab");
    // Text set by the program is reported too, in a single-line field.
    rec.Clear();
    // The notification is sent during the call, which is why Notes can be read without pumping.
    // Text set this way also leaves the modify flag at 0, though typing came before it.
    SetWindowText(e, "set");
    EXPECT_EQ(Notes(), (std::vector<std::pair<int, int>>{{101, EN_CHANGE}}));
    EXPECT_EQ(SendMessage(e, EM_GETMODIFY, 0, 0), 0);
}

TEST_F(ControlsTest, EditClipboardRoundTrip)
{
    HWND a = Make("EDIT", "Line", WS_BORDER, 101, 10, 10, 200, 20);
    HWND b = Make("EDIT", "", WS_BORDER | ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL, 102, 10, 40,
                  200, 80);
    // From 0 to -1 selects the whole text; WM_COPY takes what is selected.
    SendMessage(a, EM_SETSEL, 0, -1);
    SendMessage(a, WM_COPY, 0, 0);
    // The copy was sent straight to its field, but Ctrl+V and the typed text are keyboard input
    // and go to the focus.
    SetFocus(b);
    headless::KeyDown('V', headless::Ctrl, {}, 0);
    headless::KeyUp('V', headless::Ctrl);
    headless::Type("\rCircle\r");
    PumpMessages();
    char buf[64];
    GetWindowText(b, buf, sizeof buf);
    EXPECT_STREQ(buf, "Line\r\nCircle\r\n") << "Enter starts a line with CR LF";
    // Two CR LF breaks make three lines, the last one empty.
    EXPECT_EQ(SendMessage(b, EM_GETLINECOUNT, 0, 0), 3);
    // Copy the multi-line text, paste into the single-line field: the
    // first line only.
    SendMessage(b, EM_SETSEL, 0, -1);
    headless::KeyDown(VK_INSERT, headless::Ctrl);
    PumpMessages();
    ASSERT_TRUE(OpenClipboard(parent));
    // The handle still belongs to the clipboard, so it is unlocked after reading and not freed.
    auto h = (HGLOBAL)GetClipboardData(CF_TEXT);
    ASSERT_TRUE(h);
    EXPECT_STREQ((const char*)GlobalLock(h), "Line\r\nCircle\r\n");
    GlobalUnlock(h);
    // The clipboard must be closed again before WM_PASTE, because the edit field has to open it
    // for itself.
    CloseClipboard();
    // With everything selected the paste replaces the old text; without this it would be inserted
    // next to it.
    SendMessage(a, EM_SETSEL, 0, -1);
    SendMessage(a, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(a), "Line");
    // Cut leaves the field empty; a read-only field refuses typing.
    SendMessage(b, EM_SETSEL, 0, -1);
    SendMessage(b, WM_CUT, 0, 0);
    EXPECT_EQ(Text(b), "");
    // ES_READONLY behaviour is switched on at run time here. It blocks the keyboard, so the two
    // letters typed next leave the text as it was.
    SendMessage(a, EM_SETREADONLY, TRUE, 0);
    SetFocus(a);
    headless::Type("zz");
    PumpMessages();
    EXPECT_EQ(Text(a), "Line");
}

// A multi-line field without ES_AUTOHSCROLL wraps a line at its right
// edge, after the last blank that keeps it inside (a word wider than the
// field is cut where it must be); CR LF breaks stay; with ES_AUTOHSCROLL
// a line runs on.  Each shown line is read back with EM_LINEINDEX and
// EM_LINELENGTH.
TEST_F(ControlsTest, EditWrapsAtTheRightEdge)
{
    struct Case {
        const char* what;
        DWORD style;
        const char* text;
        int hard;      // lines between CR LF breaks
        bool wrapped;  // more lines shown than that
    } cases[] = {
        {"words", 0, "alpha beta gamma delta epsilon zeta eta theta iota kappa", 1, true},
        {"one long word", 0, "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz", 1, true},
        {"hard breaks", 0, "alpha beta gamma delta epsilon\r\nzeta eta theta iota kappa", 2, true},
        {"short lines", 0, "alpha\r\nbeta", 2, false},
        {"runs on", ES_AUTOHSCROLL, "alpha beta gamma delta epsilon zeta eta theta iota kappa", 1,
         false},
    };
    int id = 300;
    // The cases share one spot in the parent but get ids of their own, from 301 on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND e = Make("EDIT", c.text, WS_BORDER | ES_MULTILINE | c.style, ++id, 10, 10, 90, 200);
        RECT client;
        GetClientRect(e, &client);
        const std::string text = c.text;
        // Counts the lines as shown, wrapped ones included, so more lines than the CR LF breaks
        // account for means that wrapping took place.
        const int n = (int)SendMessage(e, EM_GETLINECOUNT, 0, 0);
        EXPECT_EQ(n > c.hard, c.wrapped) << n;
        std::string joined;
        for (int l = 0; l < n; ++l) {
            const int start = (int)SendMessage(e, EM_LINEINDEX, (WPARAM)l, 0);
            // EM_LINELENGTH takes the index of a character in the line, not the line number, hence
            // start.
            const int len = (int)SendMessage(e, EM_LINELENGTH, (WPARAM)start, 0);
            // Stops before substr, where -1 would become a huge position and throw.
            ASSERT_GE(start, 0);
            std::string line = text.substr((size_t)start, (size_t)len);
            joined += line;
            if (l + 1 < n && text.compare((size_t)(start + len), 2, "\r\n") == 0) joined += "\r\n";
            // A field that scrolls sideways lets its lines pass the edge, so the width check
            // applies to wrapping fields alone.
            if (c.style & ES_AUTOHSCROLL) continue;
            while (!line.empty() && line.back() == ' ') line.pop_back();
            // The line is measured without its trailing blanks, so the blank at which it was
            // broken does not count against the width. The room allowed is the client width less 4
            // pixels.
            EXPECT_LE(plat::TextWidth((HFONT)SendMessage(e, WM_GETFONT, 0, 0), line.c_str(),
                                      (int)line.size()),
                      client.right - 4)
                << "\"" << line << "\"";
        }
        EXPECT_EQ(joined, text) << "the lines hold the text, in order, each character once";
        // The lines run from 0 to n - 1, so n is the first index with no line.
        EXPECT_EQ(SendMessage(e, EM_LINEINDEX, (WPARAM)n, 0), -1);
        DestroyWindow(e);
    }
}

TEST_F(ControlsTest, EditMouseSelection)
{
    HWND e = Make("EDIT", "abcdef", WS_BORDER, 101, 10, 10, 200, 24);
    PumpMessages();
    RECT r;
    GetWindowRect(e, &r);
    // From the left edge to far right: everything.
    headless::MouseDown(headless::Left, r.left + 2, r.top + 10);
    // The drag ends 50 pixels beyond the right edge, so the field has to keep receiving the mouse
    // after the pointer has left it.
    headless::MouseMove(r.right + 50, r.top + 10, 0, After(10));
    headless::MouseUp(headless::Left, r.right + 50, r.top + 10, 0, After(20));
    // Time moves in two steps. After 5 ms just the press is due and is handled with the button
    // still down; the next 20 ms bring the move at 10 and the release at 20.
    headless::AdvanceTime(5);
    PumpMessages();
    headless::AdvanceTime(20);
    PumpMessages();
    EXPECT_EQ(GetFocus(), e);
    // 9 is no possible position in a six-letter text, so values left unwritten would fail the
    // checks.
    DWORD a = 9, b = 9;
    SendMessage(e, EM_GETSEL, (WPARAM)&a, (LPARAM)&b);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 6u);
}

// The strings in the order they are added, and the order in which the list should then hold them.
struct SortCase {
    const char* name;
    std::vector<const char*> adds;
    std::vector<const char*> order;
};

void PrintTo(const SortCase& c, std::ostream* os)
{
    *os << c.name;
}

class SortedList : public ControlsTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(SortedList, InsertsIgnoringCase)
{
    HWND l =
        Make("LISTBOX", "", LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER, 101, 10, 10, 150, 100);
    std::vector<LRESULT> at;
    // LB_ADDSTRING answers the index given to the new string. In "Mixed" the answers are 0, 0, 0,
    // 1: a later insertion pushes earlier strings down, so just the last answer is sure to be
    // valid when the loop ends.
    for (const char* s : GetParam().adds) at.push_back(SendMessage(l, LB_ADDSTRING, 0, (LPARAM)s));
    // An ASSERT, because the loop below indexes the list by the size of the expected order.
    ASSERT_EQ(SendMessage(l, LB_GETCOUNT, 0, 0), (LRESULT)GetParam().order.size());
    for (size_t i = 0; i < GetParam().order.size(); ++i) {
        char buf[64];
        // LB_GETTEXT is not told the size of the buffer, so the strings in the table must stay
        // shorter than 64 characters.
        EXPECT_EQ(SendMessage(l, LB_GETTEXTLEN, i, 0), (LRESULT)strlen(GetParam().order[i]));
        SendMessage(l, LB_GETTEXT, i, (LPARAM)buf);
        EXPECT_STREQ(buf, GetParam().order[i]) << "position " << i;
    }
    // The last add answered the position its string took.
    char buf[64];
    SendMessage(l, LB_GETTEXT, at.back(), (LPARAM)buf);
    EXPECT_STREQ(buf, GetParam().adds.back());
}

// Strings equal but for case go behind those already there. A prefix comes before the longer
// string, and digits compare as text, which puts "10" before "2".
const SortCase kSorts[] = {
    {"Mixed", {"Main", "curves", "Alpha", "beta"}, {"Alpha", "beta", "curves", "Main"}},
    {"EqualsKeepArrivalOrder", {"main", "Main", "MAIN"}, {"main", "Main", "MAIN"}},
    {"Prefixes", {"Toolbox1", "Toolbox", "tool"}, {"tool", "Toolbox", "Toolbox1"}},
    {"Digits", {"b", "2", "10", "A"}, {"10", "2", "A", "b"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SortedList, ::testing::ValuesIn(kSorts),
                         [](const ::testing::TestParamInfo<SortCase>& i) {
                             // Becomes part of the test's name, so the case names must be unique
                             // and made of letters and digits, without blanks.
                             return std::string(i.param.name);
                         });

TEST_F(ControlsTest, ListFindDeleteAndSingleSelection)
{
    HWND l = Make("LISTBOX", "", LBS_SORT | LBS_NOTIFY | WS_BORDER, 101, 10, 10, 150, 100);
    for (const char* s : {"Main", "Curves", "Surfaces", "Main2"})
        SendMessage(l, LB_ADDSTRING, 0, (LPARAM)s);
    // Sorted, the list is Curves, Main, Main2, Surfaces. Starting from -1 searches from the top;
    // starting from 1 looks at 2, 3 and 0 first and comes back to 1.
    EXPECT_EQ(SendMessage(l, LB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM) "main"), 1);
    EXPECT_EQ(SendMessage(l, LB_FINDSTRINGEXACT, 1, (LPARAM) "MAIN"), 1)
        << "searching on wraps round";
    EXPECT_EQ(SendMessage(l, LB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM) "Mai"), LB_ERR)
        << "whole strings only";
    EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), LB_ERR);
    // Selects Main2. Deleting Main in front of it answers the 3 strings left and moves the
    // selected index from 2 to 1; deleting index 1 then removes the selected string itself.
    EXPECT_EQ(SendMessage(l, LB_SETCURSEL, 2, 0), 2);
    EXPECT_EQ(SendMessage(l, LB_DELETESTRING, 1, 0), 3);
    EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 1) << "the selection follows its item";
    EXPECT_EQ(SendMessage(l, LB_DELETESTRING, 1, 0), 2);
    EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), LB_ERR) << "and goes with it";
    EXPECT_EQ(SendMessage(l, LB_DELETESTRING, 7, 0), LB_ERR);
    rec.Clear();
    SendMessage(l, LB_SETCURSEL, 0, 0);
    EXPECT_TRUE(Notes().empty()) << "the program's own changes are not notified";
    SendMessage(l, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessage(l, LB_GETCOUNT, 0, 0), 0);
}

TEST_F(ControlsTest, ExtendedSelectionWithShiftAndCtrl)
{
    HWND l = Make("LISTBOX", "", LBS_SORT | LBS_NOTIFY | LBS_EXTENDEDSEL | WS_BORDER, 101, 10, 10,
                  150, 200);
    for (const char* s : {"a", "b", "c", "d", "e", "f"}) SendMessage(l, LB_ADDSTRING, 0, (LPARAM)s);
    PumpMessages();
    int h = (int)SendMessage(l, LB_GETITEMHEIGHT, 0, 0);
    ASSERT_GT(h, 0);
    // Gives the middle of row i counted from the window's outer edge, as ClickAt expects.
    auto row = [&](int i) { return 1 + i * h + h / 2; };  // inside the 1-pixel border
    // The plain click selects b alone, Shift extends from there to d, and Ctrl adds f while
    // keeping the rest: 011101, four items.
    ClickAt(l, 5, row(1));
    ClickAt(l, 5, row(3), headless::Shift);
    ClickAt(l, 5, row(5), headless::Ctrl);
    PumpMessages();
    std::string sel;
    // Testing for more than 0 makes the negative LB_ERR count as not selected.
    for (int i = 0; i < 6; ++i) sel += SendMessage(l, LB_GETSEL, i, 0) > 0 ? '1' : '0';
    EXPECT_EQ(sel, "011101");
    EXPECT_EQ(SendMessage(l, LB_GETSELCOUNT, 0, 0), 4);
    EXPECT_EQ(SendMessage(l, LB_SETCURSEL, 0, 0), LB_ERR) << "one-item selection does not apply";
    // Index -1 addresses the whole list, so this clears the selection in one call.
    SendMessage(l, LB_SETSEL, FALSE, -1);
    EXPECT_EQ(SendMessage(l, LB_GETSELCOUNT, 0, 0), 0);
    std::vector<std::pair<int, int>> notes = Notes();
    // One notification for each of the three clicks; the LB_SETSEL above added none.
    EXPECT_EQ(std::count(notes.begin(), notes.end(), std::make_pair(101, (int)LBN_SELCHANGE)), 3);
}

}  // namespace

namespace {

// The picture button of the button editor: its parent draws it.
TEST_F(ControlsTest, OwnerDrawnButtonsAreDrawnByTheirParentAndClick)
{
    // Static so that the handler can reach it without a capture. It outlives the test, hence the
    // clear before use when tests are repeated in one process.
    static std::vector<DRAWITEMSTRUCT> draws;
    draws.clear();
    rec.Handle(parent, WM_DRAWITEM, [](HWND, UINT, WPARAM wp, LPARAM lp) -> LRESULT {
        auto* d = (DRAWITEMSTRUCT*)lp;
        EXPECT_EQ(wp, (WPARAM)105);
        // Copies the structure, because lp is good only while the message is handled. The hDC in
        // the copy must not be used later.
        draws.push_back(*d);
        // Paints the state as a colour, so the pixel checks below can tell a drawn button from a
        // merely notified one.
        FillRect(d->hDC, &d->rcItem,
                 (HBRUSH)GetStockObject((d->itemState & ODS_SELECTED) ? BLACK_BRUSH : WHITE_BRUSH));
        return TRUE;
    });
    HWND b = Make("BUTTON", "", BS_OWNERDRAW, 105, 20, 20, 30, 30);
    PumpMessages();
    // Guards the calls of back(), which are undefined on an empty vector.
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws.back().CtlType, (UINT)ODT_BUTTON);
    EXPECT_EQ(draws.back().CtlID, 105u);
    EXPECT_EQ(draws.back().hwndItem, b);
    EXPECT_EQ(draws.back().rcItem.right, 30);
    // The button covers 20 to 49 both ways, so (35, 35) is at its middle.
    EXPECT_EQ(headless::ScreenPixel(35, 35), RGB(255, 255, 255));
    // Held down it is drawn selected; released on it, it clicks.
    rec.Clear();
    headless::MouseDown(headless::Left, 35, 35);
    PumpMessages();
    EXPECT_TRUE(draws.back().itemState & ODS_SELECTED);
    EXPECT_EQ(headless::ScreenPixel(35, 35), RGB(0, 0, 0));
    headless::MouseUp(headless::Left, 35, 35);
    PumpMessages();
    EXPECT_FALSE(draws.back().itemState & ODS_SELECTED);
    EXPECT_EQ(Notes(), (std::vector<std::pair<int, int>>{{105, BN_CLICKED}}));
}

}  // namespace

}  // namespace controls_test
