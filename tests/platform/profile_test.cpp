// Private profile files: a table of file contents and calls against the
// expected strings, then writes read back.
#include "platform/profile.h"
#include "platform/test.h"
#include "platform/win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace profile_test {

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::ProfileInit(plat::ProfileStore::AsGiven, "");
        char tmpl[] = "/tmp/bront-profile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/Bront.ini";
    }
    void TearDown() override
    {
        plat::ProfileInit(plat::ProfileStore::AsGiven, "");
        std::error_code ec;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir, ec);
    }
    // Makes the file look old, so that the cached copy of it is trusted.
    void Age(const std::string& file)
    {
        utimbuf t{time(nullptr) - 60, time(nullptr) - 60};
        utime(file.c_str(), &t);
    }
    std::string Get(const char* section, const char* key, const std::string& file)
    {
        char buf[64];
        GetPrivateProfileString(section, key, "none", buf, sizeof buf, file.c_str());
        return buf;
    }
    // The entries of the folder, by name.
    std::vector<std::string> Entries()
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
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
    {"ByteOrderMarkIgnored", "\xEF\xBB\xBF[Stuff]\nWindowSize=1,2,3,4\n", "Stuff", "WindowSize",
     "x", 64, "1,2,3,4", 7},
    {"ByteOrderMarkSectionNames", "\xEF\xBB\xBF[Stuff]\r\nA=1\r\n", nullptr, nullptr, "", 64,
     "Stuff\0", 6},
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

// Two programs writing the same file at once: every write lands, and no
// temporary file is left behind.
TEST_F(ProfileTest, WritersAtOnceLoseNothing)
{
    constexpr int kKeys = 40;
    pid_t kids[2];
    for (int w = 0; w < 2; ++w) {
        kids[w] = fork();
        ASSERT_GE(kids[w], 0);
        if (kids[w] == 0) {
            bool ok = true;
            for (int i = 0; i < kKeys; ++i) {
                std::string key = "K" + std::to_string(w) + "_" + std::to_string(i);
                ok &= WritePrivateProfileString(w ? "Two" : "One", key.c_str(), "v", path.c_str()) != 0;
            }
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t k : kids) {
        int status = 0;
        ASSERT_EQ(waitpid(k, &status, 0), k);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int w = 0; w < 2; ++w)
        for (int i = 0; i < kKeys; ++i) {
            std::string key = "K" + std::to_string(w) + "_" + std::to_string(i);
            EXPECT_EQ(Get(w ? "Two" : "One", key.c_str(), path), "v") << key;
        }
    EXPECT_EQ(Entries(), std::vector<std::string>{"Bront.ini"});
}

// Files the writer must not replace: a read-only one stays as it is (with
// one message however often it is written), a link stays a link and its
// target gets the change.
TEST_F(ProfileTest, ReadOnlyFilesAndLinksAreRespected)
{
    Write("[Stuff]\nA=1\n");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_FALSE(WritePrivateProfileString("Stuff", "A", "2", path.c_str()));
    EXPECT_FALSE(WritePrivateProfileString("Stuff", "B", "3", path.c_str()));
    EXPECT_EQ(Read(), "[Stuff]\nA=1\n");
    struct stat sb;
    ASSERT_EQ(stat(path.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 07777, 0444u);
    EXPECT_EQ(plat::ProfileMessages().size(), 1u);
    EXPECT_EQ(Get("Stuff", "A", path), "1") << "still read";

    std::string target = dir + "/real.ini", link = dir + "/link.ini";
    std::ofstream(target) << "[Stuff]\nA=1\n";
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(symlink("real.ini", link.c_str()), 0);
    EXPECT_TRUE(WritePrivateProfileString("Stuff", "A", "5", link.c_str()));
    struct stat lb;
    ASSERT_EQ(lstat(link.c_str(), &lb), 0);
    EXPECT_TRUE(S_ISLNK(lb.st_mode));
    ASSERT_EQ(stat(target.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 07777, 0640u) << "the target keeps its mode";
    EXPECT_EQ(Get("Stuff", "A", target), "5");
    EXPECT_EQ(Get("Stuff", "A", link), "5");
    // A link to nowhere makes its target.
    std::string dangling = dir + "/dangling.ini";
    ASSERT_EQ(symlink("made.ini", dangling.c_str()), 0);
    EXPECT_TRUE(WritePrivateProfileString("Stuff", "A", "6", dangling.c_str()));
    EXPECT_EQ(Get("Stuff", "A", dir + "/made.ini"), "6");
    ASSERT_EQ(lstat(dangling.c_str(), &lb), 0);
    EXPECT_TRUE(S_ISLNK(lb.st_mode));
}

// Settings files that are not plain small files read as empty, promptly,
// with a message; nothing is written over them.
TEST_F(ProfileTest, SpecialAndHugeFilesAreNotRead)
{
    struct Case {
        const char* name;
        void (*make)(const std::string& path);
    } cases[] = {
        {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
        {"link to the zero device", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }},
        {"folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }},
        {"too large",
         [](const std::string& p) {
             std::ofstream f(p);
             f << "[Stuff]\nA=1\n" << std::string((size_t)plat::kMaxProfileBytes, ';');
         }},
    };
    for (const Case& c : cases) {
        plat::ProfileInit(plat::ProfileStore::AsGiven, "");
        std::string p = dir + "/" + c.name;
        c.make(p);
        EXPECT_EQ(Get("Stuff", "A", p), "none") << c.name;
        EXPECT_EQ(plat::ProfileMessages().size(), 1u) << c.name;
        if (std::string(c.name) != "too large") {
            EXPECT_FALSE(WritePrivateProfileString("Stuff", "A", "2", p.c_str())) << c.name;
        }
    }
}

// A file is parsed once however often it is read, and again only after it
// changed on disk.
TEST_F(ProfileTest, ParsedOnceAndAgainWhenChanged)
{
    Write("[Stuff]\nA=1\n");
    Age(path);
    int opens = plat::ProfileFileOpens();
    for (int i = 0; i < 50; ++i) ASSERT_EQ(Get("Stuff", "A", path), "1");
    EXPECT_EQ(plat::ProfileFileOpens() - opens, 1);
    // Our own writes need no reading back.
    ASSERT_TRUE(WritePrivateProfileString("Stuff", "B", "2", path.c_str()));
    for (int i = 0; i < 10; ++i) ASSERT_EQ(Get("Stuff", "B", path), "2");
    EXPECT_EQ(plat::ProfileFileOpens() - opens, 1);
    // Changed in place by someone else, at once and with the same size.
    Write("[Stuff]\nA=7\nB=8\n");
    EXPECT_EQ(Get("Stuff", "A", path), "7");
    Write("[Stuff]\nA=9\nB=8\n");
    EXPECT_EQ(Get("Stuff", "A", path), "9");
}

// Folders the settings cannot be written in give a message and FALSE,
// never a silent loss; reading them gives the defaults.
TEST_F(ProfileTest, UnusableFoldersGiveAMessage)
{
    // A path past the system's limit, made of legal names.
    std::string deep = dir;
    while (deep.size() < 4100) deep += "/" + std::string(200, 'd');
    std::string readonly = dir + "/ro";
    ASSERT_EQ(mkdir(readonly.c_str(), 0555), 0);
    for (const std::string& folder : {deep, readonly}) {
        plat::ProfileInit(plat::ProfileStore::AsGiven, "");
        std::string p = folder + "/Bront.ini";
        EXPECT_FALSE(WritePrivateProfileString("Stuff", "A", "1", p.c_str())) << folder.size();
        EXPECT_EQ(plat::ProfileMessages().size(), 1u) << folder.size();
        EXPECT_EQ(Get("Stuff", "A", p), "none");
    }
    EXPECT_TRUE(std::filesystem::is_empty(readonly));
}

// The program's own file (a name in the program's folder) lives where the
// run says: the desktop's settings folder, a named file, or memory.
TEST_F(ProfileTest, TheProgramsOwnFileIsKeptWhereTheRunSays)
{
    std::string program = dir + "/bin", config = dir + "/config";
    ASSERT_EQ(mkdir(program.c_str(), 0755), 0);
    headless::SetModuleFileNameOverride((program + "/bront").c_str());
    std::string own = program + "/Bront.ini", other = dir + "/other.ini";
    const char* saved = getenv("XDG_CONFIG_HOME");
    std::string saved_value = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    plat::ProfileInit(plat::ProfileStore::ConfigFolder, "");
    EXPECT_TRUE(WritePrivateProfileString("Stuff", "A", "1", own.c_str()));
    EXPECT_EQ(Get("Stuff", "A", own), "1");
    EXPECT_EQ(Get("Stuff", "A", config + "/bront/Bront.ini"), "1");
    EXPECT_FALSE(std::filesystem::exists(own));
    // Other files are where they are named.
    EXPECT_TRUE(WritePrivateProfileString("Stuff", "A", "2", other.c_str()));
    EXPECT_EQ(Get("Stuff", "A", other), "2");

    std::string named = dir + "/named.ini";
    plat::ProfileInit(plat::ProfileStore::File, named);
    EXPECT_EQ(Get("Stuff", "A", own), "none");
    EXPECT_TRUE(WritePrivateProfileString("Stuff", "A", "3", own.c_str()));
    EXPECT_EQ(Get("Stuff", "A", named), "3");

    plat::ProfileInit(plat::ProfileStore::Memory, "");
    EXPECT_EQ(Get("Stuff", "A", own), "none") << "starts from the defaults";
    EXPECT_TRUE(WritePrivateProfileString("Stuff", "A", "4", own.c_str()));
    EXPECT_EQ(Get("Stuff", "A", own), "4");
    EXPECT_EQ(Get("Stuff", "A", named), "3") << "and writes nothing";
    EXPECT_EQ(Get("Stuff", "A", config + "/bront/Bront.ini"), "1");
    EXPECT_FALSE(std::filesystem::exists(own));

    if (saved)
        setenv("XDG_CONFIG_HOME", saved_value.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    headless::SetModuleFileNameOverride(nullptr);
}

// The program names files in its 8-bit set; on disk the name is UTF-8, and
// it comes back the same.
TEST_F(ProfileTest, AFileNameOutsideAsciiRoundTrips)
{
    std::string name = dir + "/caf\xE9.ini";
    ASSERT_TRUE(WritePrivateProfileString("Stuff", "A", "1", name.c_str()));
    EXPECT_TRUE(std::filesystem::exists(dir + "/caf\xC3\xA9.ini"));
    EXPECT_EQ(Get("Stuff", "A", name), "1");
}

}  // namespace

}  // namespace profile_test
