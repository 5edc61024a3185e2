// The console: adding text and its line rules, the history's limit, typing
// and entering lines, caret keys and selection, the clipboard, the History
// window, and what the panes show.
#include "app/app_harness.h"
#include "core/command.h"
#include "core/console.h"
#include "shell/mainwnd.h"

#include <cstring>
#include <string>
#include <vector>

namespace console_test {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;
using apptest::CurrentLine;

namespace {

std::vector<std::string> g_entered;

int RecordEntered(const char* text)
{
    g_entered.emplace_back(text);
    return 1;
}

class ConsoleTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        g_entered.clear();
    }
    // Starts an empty current line and returns its index.
    int FreshLine()
    {
        ConsoleNewLine(Console);
        ConsoleGoToEnd(Console);
        return Console->last_line;
    }
    // Types into the main window (which forwards characters to the command
    // pane) and dispatches, without running the queue.
    void Keys(const char* text)
    {
        headless::Type(text);
        PumpMessages();
    }
    void Key(int vk, unsigned mods = 0)
    {
        headless::KeyDown(vk, mods);
        headless::KeyUp(vk, mods);
        PumpMessages();
    }
    void RecordBothPanes()
    {
        Console->command_pane.line_entered = RecordEntered;
        Console->history_pane.line_entered = RecordEntered;
    }
    std::string ClipboardText()
    {
        std::string s;
        if (!OpenClipboard(nullptr)) return s;
        if (auto h = static_cast<HGLOBAL>(GetClipboardData(CF_TEXT))) {
            s = static_cast<const char*>(GlobalLock(h));
            GlobalUnlock(h);
        }
        CloseClipboard();
        return s;
    }
};

TEST_F(ConsoleTest, AddedTextFollowsTheLineRules)
{
    std::string x300(300, 'x');
    struct Case {
        std::string text;
        std::vector<std::string> lines;  // from the fresh line on
    } cases[] = {
        {"one\ntwo\n", {"one", "two", ""}},
        {"a\r\nb\n", {"a", "b", ""}},
        {"w\n\n\nv", {"w", "v"}},
        {x300, {x300.substr(0, 255)}},
        // A full line drops the rest of its own text only; the next line goes on.
        {x300 + "\nnext\n" + x300 + "y\nlast",
         {x300.substr(0, 255), "next", x300.substr(0, 255), "last"}},
        // Bytes are classed as unsigned values: accented letters are kept,
        // the Enter byte 0xFF and control bytes are dropped, never taken
        // for a break or a blank.
        {"\xff\xe9"
         "ab\x01"
         "c\x7f\n",
         {"\xe9"
          "abc",
          ""}},
        {"ab\bc\n", {"ac", ""}},
    };
    for (const Case& c : cases) {
        int from = FreshLine();
        ConsoleAddText(Console, c.text.c_str(), ConsoleMessageKind);
        std::vector<std::string> lines = ConsoleLines();
        std::vector<std::string> got(lines.begin() + from, lines.end());
        EXPECT_EQ(got, c.lines) << "text of " << c.text.size()
                                << " bytes: " << c.text.substr(0, 20);
        EXPECT_EQ(Console->caret_line, Console->last_line);
        EXPECT_EQ(Console->caret_column, (int)got.back().size());
    }
    int beeps = headless::BeepCount();
    ConsoleAddText(Console, "bell\a\n", ConsoleMessageKind);
    EXPECT_EQ(headless::BeepCount(), beeps + 1);
    EXPECT_EQ(ConsoleLines().end()[-2], "bell");
}

TEST_F(ConsoleTest, PrintfCutsTextThatDoesNotFitItsBuffer)
{
    int from = FreshLine();
    std::string line(49, 'm');
    std::string text;
    while (text.size() < 12000) text += line + "\n";
    ConsolePrintf("%s", text.c_str());
    std::string shown = ConsoleTextFrom((size_t)from);
    EXPECT_EQ(shown, text.substr(0, 9999)) << "9999 characters and no more";
    ConsolePrintf("%d %s %.2f\n", 42, "is", 3.14159);
    // 9999 = 199 lines of 50 and 49 characters of the next line, which the
    // next message continues.
    EXPECT_EQ(ConsoleLines().end()[-2], std::string(49, 'm') + "42 is 3.14");
}

TEST_F(ConsoleTest, TheHistoryKeepsItsNewestLines)
{
    for (int i = 0; i < 600; ++i) ConsolePrintf("L%d\n", i);
    std::vector<std::string> lines = ConsoleLines();
    ASSERT_EQ(Console->last_line, ConsoleLineCount - 2);
    ASSERT_EQ(lines.size(), 499u);
    EXPECT_EQ(lines.back(), "");
    std::vector<std::string> expected;
    for (int i = 102; i < 600; ++i) expected.push_back("L" + std::to_string(i));
    expected.push_back("");
    EXPECT_EQ(lines, expected) << "the 498 newest messages and the current line";

    // A History window scrolled back keeps showing the same text when the
    // oldest line goes.
    CONSOLEPANE* h = &Console->history_pane;
    h->first_line = 100;
    CONSOLELINE* top = Console->lines[100];
    ConsoleNewLine(Console);
    EXPECT_EQ(h->first_line, 99);
    EXPECT_EQ(Console->lines[99], top);
    ConsoleGoToEnd(Console);
}

TEST_F(ConsoleTest, EnteringLines)
{
    RecordBothPanes();
    struct Case {
        const char* typed;
        std::vector<std::string> entered;
    } cases[] = {
        {"Line\r", {"Line"}},
        {"Circle 5\r", {"Circle", "5"}},  // Space enters the line as Enter does
        {"\r", {""}},
        {"ab\b\bxy\r", {"xy"}},
        {"\b\b\bq\r", {"q"}},  // Backspace never reaches the prompt
    };
    for (const Case& c : cases) {
        ShowCommandPrompt();
        g_entered.clear();
        Keys(c.typed);
        EXPECT_EQ(g_entered, c.entered) << c.typed;
        EXPECT_EQ(CommandBuffer[0], 0) << "the hook, not the queue, took it";
    }
    // A line that does not start with the stored prompt is entered whole;
    // the prompt is recognised ignoring letter case.
    g_entered.clear();
    FreshLine();
    Keys("dir\r");
    SetConsolePrompt(Console, "Go>");
    FreshLine();  // typed, not a prompt line
    Keys("GO>x\r");
    SetConsolePrompt(Console, "Go>");
    EXPECT_EQ(g_entered, (std::vector<std::string>{"dir", "x"}));
}

// The caret keys act in the pane that has the focus: the History window
// (the main window keeps them for the viewports).
TEST_F(ConsoleTest, EnterOnAnOlderLineEntersNothing)
{
    RecordBothPanes();
    ConsolePrintf("older\n");
    ShowCommandPrompt();
    Key(VK_F2);
    Keys("ab");
    Key(VK_UP);
    EXPECT_EQ(Console->caret_line, Console->last_line - 1);
    Keys("\r");
    EXPECT_TRUE(g_entered.empty());
    EXPECT_EQ(Console->caret_line, Console->last_line);
    EXPECT_EQ(CurrentLine(), "Command: ab");
    Key(VK_UP);
    Key(VK_DELETE);
    EXPECT_EQ(ConsoleLines().end()[-2], "Command: older") << "Delete on an older line does nothing";
    Keys("c");
    EXPECT_EQ(CurrentLine(), "Command: abc") << "typing on an older line goes to the end first";
}

TEST_F(ConsoleTest, InsertAndOverwriteAndTheLineLimit)
{
    ShowCommandPrompt();
    Key(VK_F2);
    Keys("abcd");
    Key(VK_LEFT);
    Key(VK_LEFT);
    Keys("X");
    EXPECT_EQ(CurrentLine(), "Command: abXcd");
    Key(VK_INSERT);
    EXPECT_EQ(Console->insert_mode, 0);
    Keys("Y");
    EXPECT_EQ(CurrentLine(), "Command: abXYd") << "overwrite replaces in the middle";
    Key(VK_END);
    Keys("Z");
    EXPECT_EQ(CurrentLine(), "Command: abXYdZ") << "and appends at the end";
    Key(VK_INSERT);
    Key(VK_HOME);
    EXPECT_EQ(Console->caret_column, 9) << "Home stops at the prompt";
    Key(VK_LEFT);
    EXPECT_EQ(Console->caret_column, 9);
    Key(VK_DELETE);
    EXPECT_EQ(CurrentLine(), "Command: bXYdZ");
    ClearConsoleInput();
    EXPECT_EQ(CurrentLine(), "Command: ");

    // Typing stops at 254 characters with a beep.
    std::string many(260, 'k');
    int beeps = headless::BeepCount();
    Keys(many.c_str());
    EXPECT_EQ(CurrentLine().size(), 254u);
    EXPECT_EQ(headless::BeepCount(), beeps + 260 - (254 - 9));
    // Inserting into a full line drops its last character.
    Key(VK_HOME);
    Keys("j");
    EXPECT_EQ(CurrentLine().size(), 254u);
    EXPECT_EQ(CurrentLine().substr(0, 11), "Command: jk");
    Key(VK_ESCAPE);
    EXPECT_EQ(CurrentLine(), "Command: ");
    Key(VK_F2);
    ASSERT_EQ(GetFocus(), MainWindow);
    Keys("abc");
    EXPECT_EQ(CurrentLine(), "Command: abc") << "characters typed anywhere in the main window";
    Key(VK_ESCAPE);
    EXPECT_EQ(CurrentLine(), "Command: ") << "Escape in the main window clears the input";
}

TEST_F(ConsoleTest, SelectionCopiesTheSameTextEitherWay)
{
    FreshLine();
    ConsolePrintf("first line\nsecond line\nthird\n");
    ShowCommandPrompt();
    Key(VK_F2);
    HWND history = Console->history_pane.window;
    ASSERT_EQ(GetFocus(), history);
    CONSOLEPANE* h = &Console->history_pane;
    // Character cells of the History window on the screen.
    auto cell = [&](int column, int line) {
        POINT p{4 + (column - h->first_column) * h->char_width + 1,
                4 + (line - h->first_line) * h->line_height + 1};
        ClientToScreen(history, &p);
        return p;
    };
    int second = Console->last_line - 2;
    POINT a = cell(3, second - 1), b = cell(6, second);
    std::string copies[2];
    for (int k = 0; k < 2; ++k) {
        POINT from = k ? b : a, to = k ? a : b;
        headless::MouseDown(headless::Left, from.x, from.y);
        headless::MouseMove(to.x, to.y);
        headless::MouseUp(headless::Left, to.x, to.y);
        PumpMessages();
        Key('C', headless::Ctrl);
        copies[k] = ClipboardText();
    }
    EXPECT_EQ(copies[0], "st line\r\nsecond");
    EXPECT_EQ(copies[1], copies[0]) << "dragged upwards";

    // Shift and the caret keys select from the caret.
    ShowCommandPrompt();
    Keys("abc");
    Key(VK_HOME, headless::Shift);
    Key(VK_INSERT, headless::Ctrl);
    EXPECT_EQ(ClipboardText(), "abc");
}

TEST_F(ConsoleTest, PastingIntoTheHistoryWindowEntersItsLines)
{
    RecordBothPanes();
    HGLOBAL block = GlobalAlloc(GHND, 32);
    strcpy(static_cast<char*>(GlobalLock(block)), "Circle\r\nLi");
    GlobalUnlock(block);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_TEXT, block);
    CloseClipboard();

    ShowCommandPrompt();
    Key(VK_F2);
    Key(VK_INSERT, headless::Shift);
    EXPECT_EQ(g_entered, (std::vector<std::string>{"Circle"}));
    EXPECT_EQ(CurrentLine(), "Li");
    // Pasted inside a line, the text goes in at the caret.
    Keys("ne");
    Key(VK_LEFT);
    Key('V', headless::Ctrl);
    EXPECT_EQ(g_entered, (std::vector<std::string>{"Circle", "LinCircle"}));
    EXPECT_EQ(CurrentLine(), "Lie") << "the line's tail follows the pasted text";
    EXPECT_EQ(Console->caret_column, 2) << "the caret stays where the pasted text ended";
}

TEST_F(ConsoleTest, TheHistoryWindowHidesAndComesBack)
{
    ConsolePrintf("kept\n");
    HWND history = Console->history_pane.window;
    EXPECT_FALSE(IsWindowVisible(history)) << "hidden until asked for";
    Key(VK_F2);
    EXPECT_TRUE(IsWindowVisible(history));
    SendMessage(history, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(IsWindow(history)) << "the close box only hides it";
    EXPECT_FALSE(IsWindowVisible(history));
    EXPECT_EQ(ToggleHistoryWindow(Console), 0);
    EXPECT_TRUE(IsWindowVisible(history));
    EXPECT_EQ(GetFocus(), history);
    EXPECT_EQ(ConsoleLines().end()[-2], "Command: kept");
    Key(VK_F2);
    EXPECT_FALSE(IsWindowVisible(history));
    EXPECT_EQ(GetFocus(), MainWindow);
}

TEST_F(ConsoleTest, ThePanesShowTheText)
{
    // The command pane lies across the top of the main window's client area,
    // as high as its rows.
    RECT pane, client;
    GetWindowRect(ConsoleWindow, &pane);
    GetClientRect(MainWindow, &client);
    POINT origin{0, 0};
    ClientToScreen(MainWindow, &origin);
    CONSOLEPANE* p = &Console->command_pane;
    EXPECT_EQ(pane.left, origin.x);
    EXPECT_EQ(pane.top, origin.y);
    EXPECT_EQ(pane.right - pane.left, client.right);
    EXPECT_EQ(pane.bottom - pane.top, 4 * p->line_height + 8);
    EXPECT_EQ(CommandPaneHeight(), 4 * p->line_height + 8);
    EXPECT_EQ(ConsolePaneHeight(Console, 3), -1);

    // Typed text is drawn in the text colour on the pane's grey, in the
    // newest row.
    ShowCommandPrompt();
    PumpMessages();
    auto ink_in_cell = [&](int column) {
        int row = Console->last_line - p->first_line;
        int dark = 0;
        for (int y = 0; y < p->line_height; ++y)
            for (int x = 0; x < p->char_width; ++x) {
                COLORREF c = headless::ScreenPixel(pane.left + 4 + column * p->char_width + x,
                                                   pane.top + 4 + row * p->line_height + y);
                dark += GetRValue(c) < 80;
            }
        return dark;
    };
    EXPECT_EQ(ink_in_cell(10), 0);
    EXPECT_EQ(headless::ScreenPixel(pane.left + 2, pane.top + 2), RGB(160, 160, 160));
    Keys("W");
    PumpMessages();
    EXPECT_GT(ink_in_cell(9), 0) << "the W after the prompt";
    EXPECT_GT(ink_in_cell(0), 0) << "the prompt's C";
}

}  // namespace

namespace {

// Characters of the whole 8-bit set, typed and pasted, reach the console
// line; control codes and the set's holes do not.
TEST_F(ConsoleTest, TheWholeCharacterSetIsTyped)
{
    struct Case {
        const char* typed;  // in the program's set, one key each
        const char* shown;
    } cases[] = {
        {"Caf\xE9", "Caf\xE9"},
        {"\x80\x93x\x94\xFE", "\x80\x93x\x94\xFE"},
        {"a\x81" "b\x9D" "c", "abc"},  // holes of the set type nothing
        {"a\xFF" "b", "ab"},            // nor the Enter byte
    };
    for (const Case& c : cases) {
        SetFocus(MainWindow);
        for (const char* p = c.typed; *p; ++p) {
            headless::KeyDown(VK_PACKET, 0, {}, (unsigned char)*p);
            headless::KeyUp(VK_PACKET);
        }
        RunUntilIdle();
        EXPECT_EQ(apptest::CurrentLine(), std::string("Command: ") + c.shown) << c.typed;
        headless::KeyDown(VK_ESCAPE);
        headless::KeyUp(VK_ESCAPE);
        RunUntilIdle();
    }
    // Pasted through the clipboard.
    ASSERT_TRUE(OpenClipboard(MainWindow));
    EmptyClipboard();
    const char text[] = "\xE9t\xE9";
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, sizeof text);
    memcpy(GlobalLock(h), text, sizeof text);
    GlobalUnlock(h);
    SetClipboardData(CF_TEXT, h);
    CloseClipboard();
    SendMessage(ConsoleWindow, WM_PASTE, 0, 0);
    EXPECT_EQ(apptest::CurrentLine(), std::string("Command: \xE9t\xE9"));
}

}  // namespace

}  // namespace console_test
