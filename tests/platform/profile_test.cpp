// Private profile files: a table of file contents and calls against the
// expected strings, then writes read back.
#include "platform/win.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/bront-profile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/Bront.ini";
    }
    void TearDown() override
    {
        remove(path.c_str());
        remove((path + ".tmp").c_str());
        rmdir(dir.c_str());
    }
    void Write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    std::string Read()
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string dir, path;
};

struct ReadCase {
    const char* name;
    const char* file;  // nullptr: no file at all
    const char* section;
    const char* key;
    const char* fallback;
    DWORD size;
    const char* want;
    DWORD want_len;
};

// Parameters print as their names (test lists and CTest stay readable).
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProfileRead : public ProfileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ProfileRead, GivesTheExpectedString)
{
    const ReadCase& c = GetParam();
    if (c.file) Write(c.file);
    char buf[96];
    memset(buf, 'Z', sizeof buf);
    DWORD n = GetPrivateProfileString(c.section, c.key, c.fallback, buf, c.size, path.c_str());
    EXPECT_EQ(n, c.want_len);
    EXPECT_EQ(memcmp(buf, c.want, c.want_len + 1), 0) << "got \"" << std::string(buf, n) << "\"";
    EXPECT_EQ(buf[c.size], 'Z');  // nothing beyond the buffer
}

const char kIni[] = "; settings\r\n"
                    "[Stuff]\r\n"
                    "WindowSize=10,20,300,400\r\n"
                    "ConsoleHeight = 6 \r\n"
                    "Workspace=\"C:\\x y.ws\"\r\n"
                    "\r\n"
                    "[Colors]\r\n"
                    "Background=0 0 0\r\n";

const ReadCase kReads[] = {
    {"Plain", kIni, "Stuff", "WindowSize", "x", 64, "10,20,300,400", 13},
    {"SectionAndKeyIgnoreCase", kIni, "stuff", "WINDOWSIZE", "x", 64, "10,20,300,400", 13},
    {"BlanksAroundTrimmed", kIni, "Stuff", "ConsoleHeight", "4", 64, "6", 1},
    {"QuotesRemoved", kIni, "Stuff", "Workspace", "", 64, "C:\\x y.ws", 9},
    {"MissingKeyGivesDefault", kIni, "Stuff", "Nothing", "XX_none_XX", 64, "XX_none_XX", 10},
    {"MissingSectionGivesDefault", kIni, "Render", "WindowSize", "x", 64, "x", 1},
    {"MissingFileGivesDefault", nullptr, "Stuff", "WindowSize", "x", 64, "x", 1},
    {"NullDefaultIsEmpty", kIni, "Stuff", "Nothing", nullptr, 64, "", 0},
    {"CutToTheBuffer", kIni, "Stuff", "WindowSize", "x", 6, "10,20", 5},
    {"DefaultCutToo", kIni, "Stuff", "Nothing", "XX_none_XX", 4, "XX_", 3},
    {"KeysOfASection", kIni, "Stuff", nullptr, "", 64, "WindowSize\0ConsoleHeight\0Workspace\0",
     35},
    {"SectionNames", kIni, nullptr, nullptr, "", 64, "Stuff\0Colors\0", 13},
    {"OtherSectionNotConfused", kIni, "Colors", "Background", "", 64, "0 0 0", 5},
};

INSTANTIATE_TEST_SUITE_P(Table, ProfileRead, ::testing::ValuesIn(kReads),
                         [](const ::testing::TestParamInfo<ReadCase>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(ProfileTest, IntegersReadLeadingDigitsElseDefault)
{
    Write("[Stuff]\nA=42\nB=17abc\nC=abc\nD= -3\n");
    EXPECT_EQ(GetPrivateProfileInt("Stuff", "A", 9, path.c_str()), 42u);
    EXPECT_EQ(GetPrivateProfileInt("stuff", "b", 9, path.c_str()), 17u);
    EXPECT_EQ(GetPrivateProfileInt("Stuff", "C", 9, path.c_str()), 0u);
    EXPECT_EQ((int)GetPrivateProfileInt("Stuff", "D", 9, path.c_str()), -3);
    EXPECT_EQ(GetPrivateProfileInt("Stuff", "E", 9, path.c_str()), 9u);
}

TEST_F(ProfileTest, WritesCreateReplaceAndDelete)
{
    // A new file and section.
    ASSERT_TRUE(WritePrivateProfileString("Stuff", "WindowMaximized", "y", path.c_str()));
    EXPECT_EQ(Read(), "[Stuff]\nWindowMaximized=y\n");
    // A new key joins its section, an existing one keeps its spelling.
    ASSERT_TRUE(WritePrivateProfileString("Colors", "Grid", "1 2 3", path.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("STUFF", "Workspace", "a.ws", path.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("stuff", "windowmaximized", "n", path.c_str()));
    EXPECT_EQ(Read(), "[Stuff]\nWindowMaximized=n\nWorkspace=a.ws\n\n[Colors]\nGrid=1 2 3\n");
    // NULL value deletes the key, NULL key the section.
    ASSERT_TRUE(WritePrivateProfileString("Stuff", "WindowMaximized", nullptr, path.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("Colors", nullptr, nullptr, path.c_str()));
    EXPECT_EQ(Read(), "[Stuff]\nWorkspace=a.ws\n\n");
    // The flush call with nothing to write succeeds and changes nothing.
    EXPECT_TRUE(WritePrivateProfileString(nullptr, nullptr, nullptr, path.c_str()));
    char buf[32];
    EXPECT_EQ(GetPrivateProfileString("Stuff", "Workspace", "", buf, sizeof buf, path.c_str()), 4u);
    EXPECT_STREQ(buf, "a.ws");
}

TEST_F(ProfileTest, CommentsAndLineEndsSurviveAWrite)
{
    Write(kIni);
    ASSERT_TRUE(WritePrivateProfileString("Stuff", "ConsoleHeight", "8", path.c_str()));
    std::string s = Read();
    EXPECT_NE(s.find("; settings\r\n"), std::string::npos);
    EXPECT_NE(s.find("ConsoleHeight=8\r\n"), std::string::npos);
    EXPECT_NE(s.find("Background=0 0 0\r\n"), std::string::npos);
}

TEST_F(ProfileTest, UnwritableFileFails)
{
    std::string bad = dir + "/no/such/folder/x.ini";
    EXPECT_FALSE(WritePrivateProfileString("A", "b", "c", bad.c_str()));
}

}  // namespace
