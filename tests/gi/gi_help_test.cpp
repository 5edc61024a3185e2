// The kernel command family's registration and its help listing, typed at
// the running program's console: the listing on the console and in a file
// against golden files written from the command table by hand, the
// one-time sort, the 60-column wrap, and the failures of writehelp.
#include "bront_test_paths.h"
#include "commands/cmd_fixture.h"
#include "core/command.h"
#include "gi/gi_help.h"
#include "gi/gi_util.h"
#include "shell/help.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace gi_help_test {

namespace {

using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class GiHelp : public cmdtest::CommandTest {
protected:
    // The console text from the listing's title line to the end.
    static std::string Listing(const std::string& text)
    {
        const size_t at = text.find("Geometry Interface Functions");
        return at == std::string::npos ? std::string() : text.substr(at);
    }
};

TEST_F(GiHelp, PlainNamesAndAliases)
{
    // The application's Help hides the plain name; qm reaches the family in
    // any letter case.
    COMMAND* plain = FindCommand("help");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->handler, Help);
    for (const char* name : {"qmhelp", "QMHELP", "QmHeLp"}) {
        COMMAND* c = FindCommand(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->handler, help) << name;
    }
    for (const char* name : {"writehelp", "qmwritehelp", "QMWRITEHELP"}) {
        COMMAND* c = FindCommand(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->handler, writehelp) << name;
    }
}

// The console listing (DEBUG rows left out), then the file listing (all
// rows); the table is sorted once: a swap after the first listing shows.
TEST_F(GiHelp, ListingsEqualTheirGoldenFilesAndSortOnce)
{
    const size_t from = ConsoleLines().size() - 1;
    TypeLine("QMHELP");
    const std::string console = ConsoleTextFrom(from);
    const std::string golden = ReadFile(std::string(BRONT_TEST_DATA) + "/gi/help_console.txt");
    ASSERT_FALSE(golden.empty());
    // The golden text starts with the two empty lines of the title.
    const size_t title = console.find("Geometry Interface Functions");
    ASSERT_NE(title, std::string::npos) << console;
    ASSERT_GE(title, 2u);
    EXPECT_EQ(console.substr(title - 2, 2), "\n\n") << console.substr(0, title);
    const std::string want = golden.substr(2);
    EXPECT_EQ(console.substr(title, want.size()), want);
    EXPECT_EQ(GI_HelpSortCount(), 1);

    const std::string path = Folder() + "/help.txt";
    headless::AnswerNextFileDialog(path.c_str());
    std::string text;
    EXPECT_EQ(Run("writehelp", "", &text), 1);
    EXPECT_EQ(text.find("*Cancel*"), std::string::npos);
    EXPECT_EQ(ReadFile(path), ReadFile(std::string(BRONT_TEST_DATA) + "/gi/help_file.txt"));

    // Swapping the first two rows by hand: a later listing keeps the swap.
    const char* row[3];
    for (int k = 0; k < 3; ++k) row[k] = GI_HelpTable[k];
    for (int k = 0; k < 3; ++k) GI_HelpTable[k] = GI_HelpTable[3 + k];
    for (int k = 0; k < 3; ++k) GI_HelpTable[3 + k] = row[k];
    const std::string again = Folder() + "/again.txt";
    headless::AnswerNextFileDialog(again.c_str());
    EXPECT_EQ(Run("qmwritehelp", ""), 1);
    const std::string swapped = ReadFile(again);
    EXPECT_LT(swapped.find("  ffblend:"), swapped.find("  ffb:"));
    for (int k = 0; k < 3; ++k) GI_HelpTable[3 + k] = GI_HelpTable[k];
    for (int k = 0; k < 3; ++k) GI_HelpTable[k] = row[k];
}

TEST_F(GiHelp, WritehelpCancelledOrUnwritable)
{
    const std::string too_long = Folder() + "/" + std::string(300, 'n') + ".txt";
    struct CASE {
        const char* name;
        const char* path;  // the dialog's answer; null cancels
        bool replace;      // the file exists: "replace it?" answered Yes
    } cases[] = {
        {"cancelled", nullptr, false},
        {"a file that cannot be opened", too_long.c_str(), false},
        // Opens, but every write fails: no success is reported.
        {"a full device", "/dev/full", true},
    };
    for (const CASE& c : cases) {
        headless::AnswerNextFileDialog(c.path);
        if (c.replace) headless::AnswerNextMessageBox(IDYES);
        std::string text;
        EXPECT_EQ(Run("qmwritehelp", "", &text), 0) << c.name;
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << c.name << "\n" << text;
    }
}

// Long texts: lines of at most 60 characters cut at the last blank.
TEST_F(GiHelp, WrapAtSixtyColumns)
{
    const std::string sixty(60, 'a');
    struct CASE {
        const char* name;
        std::string text;
        std::string lines;
    } cases[] = {
        {"62 with a blank at 60", sixty + " b", "    " + sixty + "\n    b\n"},
        {"61 ending in a blank", sixty + " ", "    " + sixty + "\n"},
        {"two blanks at the cut", sixty + "  bc", "    " + sixty + "\n     bc\n"},
        {"an early blank", "ab " + std::string(70, 'c'),
         "    ab\n    " + std::string(60, 'c') + "\n    " + std::string(10, 'c') + "\n"},
        {"empty", "", ""},
    };
    for (const CASE& c : cases) {
        FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        GI_WriteWrapped(f, c.text.c_str());
        std::rewind(f);
        std::string got;
        for (int ch; (ch = std::fgetc(f)) != EOF;) got += (char)ch;
        std::fclose(f);
        EXPECT_EQ(got, c.lines) << c.name;
    }
}

}  // namespace

}  // namespace gi_help_test
