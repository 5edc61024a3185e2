// The headless program: it reads its script from standard input, types
// plain lines, runs directives, and ends cleanly at the end of the input.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs bront headless with `script` on its standard input; returns the exit status.
int RunHeadless(const std::string& script, std::string* output = nullptr)
{
    std::string in = "/tmp/bront-script-" + std::to_string(getpid()) + ".txt";
    FILE* f = fopen(in.c_str(), "w");
    if (!f) return -1;
    fputs(script.c_str(), f);
    fclose(f);
    std::string cmd = std::string(BRONT_EXE) + " --headless --screen 320x240 < " + in + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[256];
    std::string out;
    while (fgets(buf, sizeof buf, p)) out += buf;
    int status = pclose(p);
    remove(in.c_str());
    if (output) *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HeadlessProgram, EndsCleanlyAtTheEndOfInput)
{
    std::string png = "/tmp/bront-program-" + std::to_string(getpid()) + ".png";
    std::string out;
    EXPECT_EQ(RunHeadless("hello\n@move 10 10\n@click 20 30\n@key Escape\n@wait 200\n@dump screen " + png + "\n", &out), 0)
        << out;
    struct stat st;
    EXPECT_EQ(stat(png.c_str(), &st), 0);
    remove(png.c_str());
    EXPECT_EQ(RunHeadless(""), 0);
    EXPECT_EQ(RunHeadless("@quit\nnever read\n"), 0);
}

TEST(HeadlessProgram, UnknownDirectivesAreReportedNotFatal)
{
    std::string out;
    EXPECT_EQ(RunHeadless("@frobnicate\n", &out), 0);
    EXPECT_NE(out.find("unknown directive"), std::string::npos);
}

} // namespace
