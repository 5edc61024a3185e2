// The help texts on the running program: the Help finder lists every name a
// user can type, each with a text; the kernel family's topics carry their
// own help rows word for word; transparent commands and the plain names the
// application takes over from the family say so.
#include "app/app_harness.h"
#include "core/command.h"
#include "gi/gi_help.h"
#include "platform/test.h"
#include "shell/help.h"
#include "shell/help_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

namespace shell_help_texts_test {

namespace {

using apptest::AppTest;

std::string Lower(std::string s)
{
    for (char& c : s) c = (char)tolower((unsigned char)c);
    return s;
}

std::string Joined(const std::set<std::string>& names)
{
    std::string s;
    for (const std::string& n : names) s += " " + n;
    return s;
}

// The fourteen plain names the application takes over from the kernel family.
const char* const kHidden[] = {"Align",   "Conic",  "Dir",   "Divide", "Ellipse", "Flowline", "Helix",
                               "Help",    "Mesh",   "Offset", "Print", "Scale",   "Split",    "Trim"};

class HelpTextsTest : public AppTest {
protected:
    static std::set<std::string> FinderItems()
    {
        std::set<std::string> items;
        HWND list = GetDlgItem(headless::HelpWindow(), 1);
        int n = (int)SendMessage(list, LB_GETCOUNT, 0, 0);
        for (int i = 0; i < n; ++i) {
            char buf[200] = {};
            SendMessage(list, LB_GETTEXT, (WPARAM)i, (LPARAM)buf);
            items.insert(Lower(buf));
        }
        return items;
    }
    static std::string View()
    {
        char buf[2000] = {};
        GetDlgItemText(headless::HelpWindow(), 2, buf, (int)sizeof buf);
        return buf;
    }
};

std::set<std::string> ExpectedTopics()
{
    std::set<std::string> expected;
    for (const char** row = GI_HelpTable; row[0]; row += 3) {
        expected.insert(Lower(row[0]));
        expected.insert("qm" + Lower(row[0]));
    }
    for (int i = 0; i < ApplicationHelpTextCount; ++i) expected.insert(Lower(ApplicationHelpTexts[i].name));
    return expected;
}

// Every topic the finder lists has a text, and none is a name without a
// row of its own.
TEST_F(HelpTextsTest, EveryTopicHasItsText)
{
    TypeLine("Help");
    ASSERT_NE(headless::HelpWindow(), nullptr);
    const std::set<std::string> shown = FinderItems();
    const std::set<std::string> expected = ExpectedTopics();
    std::set<std::string> extra;
    std::set_difference(shown.begin(), shown.end(), expected.begin(), expected.end(),
                        std::inserter(extra, extra.end()));
    EXPECT_TRUE(extra.empty()) << "registered without a help text:" << Joined(extra);
    EXPECT_GT(shown.size(), 500u);
    for (const std::string& name : shown) {
        const char* text = CommandHelp(name.c_str());
        EXPECT_TRUE(text && *text) << name;
    }
    std::set<std::string> rows;
    for (int i = 0; i < ApplicationHelpTextCount; ++i)
        EXPECT_TRUE(rows.insert(Lower(ApplicationHelpTexts[i].name)).second)
            << "two rows for " << ApplicationHelpTexts[i].name;
    EXPECT_EQ(ApplicationHelpTextCount, 312);
}

// The family's commands under both names and the application's under each
// of its names: 518 topics once every command of the table is registered.
// A name not registered yet is named.
TEST_F(HelpTextsTest, TheFinderListsAll518Topics)
{
    const std::set<std::string> expected = ExpectedTopics();
    EXPECT_EQ(expected.size(), 518u);
    TypeLine("Help");
    ASSERT_NE(headless::HelpWindow(), nullptr);
    const std::set<std::string> shown = FinderItems();
    std::set<std::string> missing;
    std::set_difference(expected.begin(), expected.end(), shown.begin(), shown.end(),
                        std::inserter(missing, missing.end()));
    EXPECT_TRUE(missing.empty()) << "not registered:" << Joined(missing);
    EXPECT_EQ(shown.size(), 518u);
}

// Transparent commands say they may run inside another; no other does.
TEST_F(HelpTextsTest, TransparentCommandsSaySo)
{
    int transparent = 0;
    for (const COMMAND* c = CommandList; c; c = c->older) {
        if (FindCommand(c->name) != c) continue;
        const char* text = CommandHelp(c->name);
        ASSERT_TRUE(text) << c->name;
        const bool says = std::string(text).find("May run inside another command.") != std::string::npos;
        EXPECT_EQ(says, c->transparent != 0) << c->name << ": " << text;
        transparent += c->transparent != 0;
    }
    EXPECT_EQ(transparent, 38);
}

// The application's text of a name it takes over names the qm alias that
// still reaches the family's command, which keeps the family's own text.
TEST_F(HelpTextsTest, TakenOverNamesNameTheirAlias)
{
    for (const char* name : kHidden) {
        const char* text = CommandHelp(name);
        ASSERT_TRUE(text) << name;
        const std::string alias = "qm" + Lower(name);
        EXPECT_NE(std::string(text).find(alias), std::string::npos) << name << ": " << text;
        const char* family = FamilyHelpText(name);
        ASSERT_TRUE(family) << name;
        EXPECT_STREQ(CommandHelp(alias.c_str()), family) << alias;
        EXPECT_STRNE(text, family) << name;
    }
    // And every other name the family shares with the registry is its own.
    for (const char** row = GI_HelpTable; row[0]; row += 3) {
        const bool hidden = std::any_of(std::begin(kHidden), std::end(kHidden),
                                        [&](const char* h) { return !strcasecmp(h, row[0]); });
        if (!hidden) {
            EXPECT_STREQ(CommandHelp(row[0]), FamilyHelpText(row[0])) << row[0];
        }
    }
}

// The family's rows word for word, typos included; its empty rows filled.
TEST_F(HelpTextsTest, FamilyTopicsCarryTheirRows)
{
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"torhelix", "Create a toridal helix."},
        {"qmtorhelix", "Create a toridal helix."},
        {"QMCHECK", "Determine if an object if valid."},
        {"qmhelp", "Lists Geometry Interface functions."},
        {"length", "Determine the length of a curve"},
        {"qmwriteOBJFile", "Write an Alias / Wavefront .OBJ file"},
    };
    for (const Case& c : cases) EXPECT_STREQ(CommandHelp(c.name), c.text) << c.name;

    int rows = 0;
    for (const char** row = GI_HelpTable; row[0]; row += 3, ++rows) {
        const std::string alias = "qm" + std::string(row[0]);
        const char* text = CommandHelp(alias.c_str());
        ASSERT_TRUE(text && *text) << alias;
        if (*row[1]) {
            EXPECT_STREQ(text, row[1]) << alias;
        }
    }
    EXPECT_EQ(rows, 110);

    for (const char* name : {"rb", "ffblend", "ffb", "ss"}) {
        const char* plain = CommandHelp(name);
        ASSERT_TRUE(plain && *plain) << name;
        EXPECT_STREQ(CommandHelp(("qm" + std::string(name)).c_str()), plain) << name;
    }
    EXPECT_EQ(FamilyHelpFillCount, 4);
    EXPECT_EQ(FamilyHelpText("Line"), nullptr);
    EXPECT_EQ(FamilyHelpText(nullptr), nullptr);
    EXPECT_STREQ(FamilyHelpText("TORHELIX"), "Create a toridal helix.");
}

// Help typed while a command waits shows that command's text.
TEST_F(HelpTextsTest, HelpInsideACommandShowsItsText)
{
    struct Case {
        const char* command;
        const char* topic;
        const char* starts;
    } cases[] = {
        {"Line", "Line", "Makes a line: \"Beginning point of line\""},
        {"qmtrim", "qmtrim", "Trim an object by cutting it with other objects."},
    };
    for (const Case& c : cases) {
        Typed({c.command, "Help", "!"});
        ASSERT_NE(headless::HelpWindow(), nullptr) << c.command;
        std::string want = std::string(c.topic) + "\r\n\r\n" + CommandHelp(c.topic);
        EXPECT_EQ(View(), want) << c.command;
        EXPECT_EQ(View().find(std::string(c.topic) + "\r\n\r\n" + c.starts), 0u) << View();
        EXPECT_EQ(apptest::CurrentLine(), "Command: ") << c.command;
    }
}

}  // namespace

}  // namespace shell_help_texts_test
