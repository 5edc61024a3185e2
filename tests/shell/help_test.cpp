// The Help command on the running program: the finder lists every command a
// user can type, and Help typed while a command waits opens that command's
// topic with the help text it registered.
#include "app/app_harness.h"
#include "core/command.h"
#include "core/globals.h"
#include "platform/test.h"
#include "shell/help.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <strings.h>
#include <vector>

namespace shell_help_test {

namespace {

using apptest::AppTest;

// The readers ask for the help window afresh at each call, so they see what it holds now; it has
// to be open by then. Control 1 is the list of topics and control 2 the text of the topic.
class HelpCommandTest : public AppTest {
protected:
    static std::vector<std::string> FinderItems()
    {
        std::vector<std::string> items;
        HWND list = GetDlgItem(headless::HelpWindow(), 1);
        int n = (int)SendMessage(list, LB_GETCOUNT, 0, 0);
        for (int i = 0; i < n; ++i) {
            char buf[200] = {};
            SendMessage(list, LB_GETTEXT, (WPARAM)i, (LPARAM)buf);
            items.push_back(buf);
        }
        return items;
    }
    static std::string View()
    {
        char buf[2000] = {};
        GetDlgItemText(headless::HelpWindow(), 2, buf, (int)sizeof buf);
        return buf;
    }
    static std::string Caption()
    {
        char buf[200] = {};
        GetWindowText(headless::HelpWindow(), buf, (int)sizeof buf);
        return buf;
    }
};

std::string Lower(std::string s)
{
    for (char& c : s) c = (char)tolower((unsigned char)c);
    return s;
}

// A command waiting for input hands a word that is no answer to it to the
// transparent commands, as the input routines do.
int WaitForAWord()
{
    // Spelled in mixed case, so the test also needs the lookup to ignore letter case.
    RunTransparentCommand("hElP");
    return 1;
}

TEST_F(HelpCommandTest, AtTheIdlePromptTheFinderListsEveryCommandOnce)
{
    TypeLine("Help");
    HWND help = headless::HelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(IsWindowVisible(help));
    EXPECT_EQ(GetWindow(help, GW_OWNER), MainWindow);
    EXPECT_EQ(Caption(), "Help Topics");
    ASSERT_TRUE(LastCommand);
    EXPECT_STREQ(LastCommand->name, "Help") << "at the idle prompt it runs like any command";

    // Every name the registry answers to, once, whatever its letter case.
    std::vector<std::string> expected;
    // An entry counts only if FindCommand returns that very entry. One hidden behind another of
    // the same name is left out, so expected holds each name once.
    for (const COMMAND* c = CommandList; c; c = c->older)
        if (FindCommand(c->name) == c) expected.push_back(Lower(c->name));
    std::vector<std::string> shown;
    for (const std::string& s : FinderItems()) shown.push_back(Lower(s));
    // Both lists are sorted because the finder's order isn't under test. Duplicates stay in, so a
    // name listed twice fails.
    std::sort(expected.begin(), expected.end());
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, expected);
    // Two empty lists would match as well; these two names rule that out.
    EXPECT_NE(std::find(shown.begin(), shown.end(), "help"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "exit"), shown.end());

    // The program goes on while the window is open.
    TypeLine("hello");
    EXPECT_EQ(apptest::ConsoleLines().end()[-2], "Unknown Command: hello");
    EXPECT_EQ(headless::HelpWindow(), help);
}

TEST_F(HelpCommandTest, WhileACommandWaitsItOpensThatCommandsTopic)
{
    ASSERT_TRUE(RegisterCommand("WaitForAWord", WaitForAWord));
    TypeLine("WaitForAWord");
    ASSERT_NE(headless::HelpWindow(), nullptr);
    EXPECT_EQ(Caption(), "WaitForAWord");
    EXPECT_EQ(View(), "WaitForAWord\r\n\r\nNo help is written for this command.");
    EXPECT_STREQ(LastCommand->name, "WaitForAWord") << "a transparent run leaves it";

    // The names are registered in another letter case than the command's, yet the topic shows the
    // command's own spelling. A line feed in the text comes out as carriage return and line feed,
    // and the second row's text replaces the first's.
    struct Case {
        const char* name;  // as registered with the text
        const char* text;
        const char* view;
    } cases[] = {
        {"waitforaword", "Waits for one word.\nThen returns.",
         "WaitForAWord\r\n\r\nWaits for one word.\r\nThen returns."},
        {"WAITFORAWORD", "Waits.", "WaitForAWord\r\n\r\nWaits."},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(RegisterCommandHelp(c.name, c.text), 1);
        TypeLine("WaitForAWord");
        EXPECT_EQ(View(), c.view) << c.name;
        HWND list = GetDlgItem(headless::HelpWindow(), 1);
        // With nothing selected LB_GETCURSEL gives -1, the read fails and this stays empty, so the
        // comparison below fails.
        char selected[100] = {};
        SendMessage(list, LB_GETTEXT, (WPARAM)SendMessage(list, LB_GETCURSEL, 0, 0),
                    (LPARAM)selected);
        EXPECT_STREQ(selected, "WaitForAWord");
    }
}

TEST_F(HelpCommandTest, HelpTextsAreKeptByName)
{
    // A null or empty name or text is refused with 0. Only the last row is stored, and it is the
    // text looked up below as LINE.
    struct Case {
        const char* name;
        const char* text;
        int result;
    } cases[] = {
        {nullptr, "text", 0}, {"", "text", 0}, {"Line", nullptr, 0}, {"Line", "", 0},
        {"Line", "Draws a line.", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(RegisterCommandHelp(c.name, c.text), c.result);
    EXPECT_STREQ(CommandHelp("LINE"), "Draws a line.");
    EXPECT_EQ(CommandHelp("NoSuchCommand"), nullptr);
    EXPECT_EQ(CommandHelp(nullptr), nullptr);
    // The file name adds 12 characters and a terminator to the folder, which fit in the 16 extra
    // bytes. The expected path joins the two directly, so ProgramFolder has to end with its own
    // separator.
    char file[ProgramPathSize + 16];
    HelpFileName(file, (int)sizeof file);
    EXPECT_EQ(std::string(file), std::string(ProgramFolder) + "bronthlp.hlp");
}

}  // namespace

}  // namespace shell_help_test
