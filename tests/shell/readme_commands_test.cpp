// The README's list of commands is the program's command registry: every
// name a user can type, in the README's own block.  With BRONT_UPDATE_README
// set the test writes the block instead of comparing it (after a command is
// added or renamed).
#include "bront_test_paths.h"
#include "support/headless_run.h"
#include "app/app_harness.h"
#include "core/command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

namespace readme_commands_test {

namespace {

const char kReadmeListStart[] =
    "<!-- The list below is generated from the command registry; "
    "tests/shell/readme_commands_test.cpp keeps it so. -->\n";
const char kReadmeListEnd[] = "<!-- End of the generated list. -->\n";

using testsupport::ReadWholeFile;

struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const
    {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

// Every registered name once (a later registration of a name hides the
// earlier ones), in the order of the alphabet, wrapped as the README's
// paragraphs are.
std::string RegistryBlock()
{
    std::set<std::string, NoCase> names;
    for (COMMAND* c = CommandList; c; c = c->older) names.insert(c->name);
    std::string block, line;
    for (const std::string& name : names) {
        const std::string item = "`" + name + "`,";
        if (!line.empty() && line.size() + 1 + item.size() > 76) {
            block += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + item;
    }
    if (!line.empty()) {
        line.pop_back();  // the last name ends the list without a comma
        block += line + ".\n";
    }
    return block;
}

class ReadmeCommands : public apptest::AppTest {};

TEST_F(ReadmeCommands, TheListIsTheRegistry)
{
    const std::string path = BRONT_SOURCE_DIR "/README.md";
    std::string readme = ReadWholeFile(path);
    ASSERT_FALSE(readme.empty()) << path;
    const size_t start = readme.find(kReadmeListStart);
    ASSERT_NE(start, std::string::npos) << "the README has no generated list of commands";
    const size_t from = start + sizeof kReadmeListStart - 1;
    const size_t end = readme.find(kReadmeListEnd, from);
    ASSERT_NE(end, std::string::npos) << "the README's generated list has no end";
    const std::string want = RegistryBlock();
    ASSERT_GT(want.size(), 1000u) << "the registry is nearly empty";
    if (getenv("BRONT_UPDATE_README")) {
        readme.replace(from, end - from, want);
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(readme.data(), 1, readme.size(), f);
        fclose(f);
        return;
    }
    EXPECT_EQ(readme.substr(from, end - from), want)
        << "the README's list of commands differs from the registry; run this test with "
           "BRONT_UPDATE_README=1 to write it";
}

}  // namespace

}  // namespace readme_commands_test
