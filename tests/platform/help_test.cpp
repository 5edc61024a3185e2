// The help engine: files handed over as topic tables, the modeless help
// window with its finder and topic view, keyword lookup, and the words of a
// script's directives.
#include "platform/backend_headless.h"
#include "support/headless_fixture.h"

#include <string>
#include <vector>

namespace platform_help_test {

using namespace testsupport;

namespace {

// Opens an owner window and hands the engine a three-topic table under a file name. The tests then
// drive WinHelp and read the result back from the help window: the finder is its control 1, the
// topic view its control 2, and the caption carries the topic's title.
class HelpEngine : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "HelpOwner";
        RegisterClass(&wc);
        owner_ = CreateWindow("HelpOwner", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                              200, nullptr, nullptr, PlatformInstance(), nullptr);
        // Handed over again for each test, because a test may replace the table registered under
        // this name.
        ASSERT_TRUE(HelpRegisterFile("/opt/b/bronthlp.hlp", kTopics, 3));
    }

    // The finder's items as shown, top to bottom.
    static std::vector<std::string> FinderItems()
    {
        std::vector<std::string> items;
        HWND list = GetDlgItem(headless::HelpWindow(), 1);
        // LB_ERR is -1, so a failed count gives an empty list.
        int n = (int)SendMessage(list, LB_GETCOUNT, 0, 0);
        for (int i = 0; i < n; ++i) {
            // LB_GETTEXT takes no buffer size, so titles must stay below 100 characters.
            char buf[100] = {};
            SendMessage(list, LB_GETTEXT, (WPARAM)i, (LPARAM)buf);
            items.push_back(buf);
        }
        return items;
    }
    static std::string View()
    {
        char buf[500] = {};
        GetDlgItemText(headless::HelpWindow(), 2, buf, (int)sizeof buf);
        return buf;
    }
    static std::string Caption()
    {
        char buf[100] = {};
        GetWindowText(headless::HelpWindow(), buf, (int)sizeof buf);
        return buf;
    }

    static const HELPTOPIC kTopics[3];
    HWND owner_ = nullptr;
};

// Each entry holds keyword, title and text. The titles are deliberately out of alphabetical order,
// which lets the tests see the finder sort them.
const HELPTOPIC HelpEngine::kTopics[3] = {
    {"Zoom command", "Zoom", "Zoom\n\nMakes the view larger."},
    {"Circle command", "Circle", "Circle\n\nDraws a circle."},
    {"Arc command", "Arc", "Arc\n\nDraws an arc."},
};

TEST_F(HelpEngine, TheFinderListsTheTopicsAndLeavesTheOwnerUsable)
{
    EXPECT_EQ(headless::HelpWindow(), nullptr) << "nothing open before it is asked for";
    ASSERT_TRUE(WinHelp(owner_, "/opt/b/bronthlp.hlp", HELP_FINDER, 0));
    PumpMessages();
    HWND help = headless::HelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(IsWindowVisible(help));
    EXPECT_EQ(GetWindow(help, GW_OWNER), owner_);
    EXPECT_TRUE(IsWindowEnabled(owner_)) << "modeless: the owner is not disabled";
    EXPECT_EQ(GetActiveWindow(), owner_) << "typing goes on where it was";
    EXPECT_EQ(FinderItems(), (std::vector<std::string>{"Arc", "Circle", "Zoom"}));
    EXPECT_EQ(Caption(), "Help Topics");
    EXPECT_EQ(View(), "");
    // On the screen, whole.
    RECT r;
    GetWindowRect(help, &r);
    // The lower limit of 100 pixels keeps an empty or collapsed window from passing as being on
    // the screen.
    EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= width_ && r.bottom <= height_ &&
                r.right - r.left > 100 && r.bottom - r.top > 100);

    // Clicking a title in the finder shows its topic.
    HWND list = GetDlgItem(help, 1);
    RECT item;
    // Item 1 of the sorted list is Circle. The rectangle is in the list's client coordinates, so
    // its centre is converted before the click.
    ASSERT_NE(SendMessage(list, LB_GETITEMRECT, 1, (LPARAM)&item), LB_ERR);
    POINT p{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
    ClientToScreen(list, &p);
    headless::Click(p.x, p.y);
    PumpMessages();
    // The table's single line feeds come back as carriage return and line feed pairs.
    EXPECT_EQ(View(), "Circle\r\n\r\nDraws a circle.");
    EXPECT_EQ(Caption(), "Circle");

    // Asking again reuses the one window.
    ASSERT_TRUE(WinHelp(owner_, "/opt/b/bronthlp.hlp", HELP_FINDER, 0));
    EXPECT_EQ(headless::HelpWindow(), help);
    // HELP_QUIT needs no file name. It destroys the window rather than hiding it, as the IsWindow
    // check shows.
    EXPECT_TRUE(WinHelp(owner_, nullptr, HELP_QUIT, 0));
    PumpMessages();
    EXPECT_EQ(headless::HelpWindow(), nullptr);
    EXPECT_FALSE(IsWindow(help));
}

// A lookup compares the whole keyword, ignoring letter case, and not the title: "Zoom" fails
// although a topic has that title. The window stays open between cases, so a failed lookup must
// also clear the caption and selection left by the Arc case before it.
TEST_F(HelpEngine, KeywordLookupOpensTheTopic)
{
    struct Case {
        const char* keyword;
        const char* view;
        const char* caption;
        // An index into the sorted finder, not into kTopics: Zoom is 2 here but 0 in the table.
        int selected;  // the finder's selection (-1: none)
    } cases[] = {
        {"Zoom command", "Zoom\r\n\r\nMakes the view larger.", "Zoom", 2},
        {"aRC COMMAND", "Arc\r\n\r\nDraws an arc.", "Arc", 0},
        {"Line command", "No topic has the keyword \"Line command\".", "Help Topics", -1},
        {"Zoom", "No topic has the keyword \"Zoom\".", "Help Topics", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        // The file name is compared ignoring letter case.
        ASSERT_TRUE(WinHelp(owner_, "/opt/b/BRONTHLP.HLP", HELP_KEY, (ULONG_PTR)c.keyword));
        PumpMessages();
        ASSERT_NE(headless::HelpWindow(), nullptr);
        EXPECT_EQ(View(), c.view);
        EXPECT_EQ(Caption(), c.caption);
        EXPECT_EQ(SendMessage(GetDlgItem(headless::HelpWindow(), 1), LB_GETCURSEL, 0, 0), c.selected);
        // A failed lookup still leaves the full list to choose from.
        EXPECT_EQ(FinderItems().size(), 3u);
    }
}

TEST_F(HelpEngine, TopicsAreCopiedAndReplacedAndUnknownFilesAreReported)
{
    {
        std::string key = "Point command", title = "Point", text = "Places a point.";
        HELPTOPIC t{key.c_str(), title.c_str(), text.c_str()};
        ASSERT_TRUE(HelpRegisterFile("/opt/b/bronthlp.hlp", &t, 1));
        ASSERT_TRUE(WinHelp(owner_, "/opt/b/bronthlp.hlp", HELP_FINDER, 0));
        // Overwrites the strings at their old length before they go out of scope. Had the engine
        // kept the pointers, the checks below would meet x's or freed memory instead of the topic.
        key.assign(key.size(), 'x');
        title.assign(title.size(), 'x');
        text.assign(text.size(), 'x');
    }
    EXPECT_EQ(FinderItems(), (std::vector<std::string>{"Point"}));
    // The keyword is looked up after the strings are gone, so key and text must both come from the
    // engine's copy.
    ASSERT_TRUE(WinHelp(owner_, "/opt/b/bronthlp.hlp", HELP_KEY, (ULONG_PTR) "point command"));
    EXPECT_EQ(View(), "Places a point.");
    // Handing the open file over again refreshes its finder.
    ASSERT_TRUE(HelpRegisterFile("/opt/b/bronthlp.hlp", kTopics, 2));
    // No WinHelp call comes between, so registering alone must update the open window. Passing a
    // count of 2 leaves Arc out.
    EXPECT_EQ(FinderItems(), (std::vector<std::string>{"Circle", "Zoom"}));

    // A null name, an empty name and a null table with a count above zero are all refused.
    EXPECT_FALSE(HelpRegisterFile(nullptr, kTopics, 1));
    EXPECT_FALSE(HelpRegisterFile("", kTopics, 1));
    EXPECT_FALSE(HelpRegisterFile("x.hlp", nullptr, 2));

    size_t boxes = headless::MessageBoxLog().size();
    // The answer is queued first because WinHelp does not return until its message box is closed.
    headless::AnswerNextMessageBox(IDOK);
    EXPECT_FALSE(WinHelp(owner_, "/opt/b/other.hlp", HELP_FINDER, 0));
    // Stops the test here if no box was logged, since back() on an empty log is undefined.
    ASSERT_EQ(headless::MessageBoxLog().size(), boxes + 1);
    EXPECT_EQ(headless::MessageBoxLog().back().text, "The help file could not be found.");
}

// Spaces and tabs separate words except inside quotes, and the leading @ is dropped. Quotes may
// start in mid-word and adjoining parts join, so "a""b c" gives ab c. An empty pair of quotes is
// an empty word, and an unclosed quote makes the line fail.
TEST(HeadlessScript, DirectiveWordsTakeQuotes)
{
    struct Case {
        const char* line;
        bool ok;
        std::vector<std::string> words;
    } cases[] = {
        {"@dump screen shots/a.png", true, {"dump", "screen", "shots/a.png"}},
        {"@dump screen \"shots/a b.png\"", true, {"dump", "screen", "shots/a b.png"}},
        {"@dump window:\"Edit Layers\" x.png", true, {"dump", "window:Edit Layers", "x.png"}},
        {"@dump  client:\"Edit  Layers\"\t\"\"", true, {"dump", "client:Edit  Layers", ""}},
        {"@file \"a\"\"b c\"", true, {"file", "ab c"}},
        {"@", true, {}},
        {"@dump screen \"shots/a b.png", false, {}},
    };
    for (const Case& c : cases) {
        // Starts with a stale word, so success has to replace the old contents. The lone "@" shows
        // it: the result must be empty.
        std::vector<std::string> words{"left over"};
        EXPECT_EQ(plat::SplitDirective(c.line, &words), c.ok) << c.line;
        // After a failure the contents of words are left unspecified.
        if (c.ok) {
            EXPECT_EQ(words, c.words) << c.line;
        }
    }
}

}  // namespace

}  // namespace platform_help_test
