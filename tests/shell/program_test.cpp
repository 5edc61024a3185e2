// The real program, run headless with a script on standard input: plain
// lines are typed into the console, the console is mirrored on standard
// output, and the end of the input closes the program.
#include "bront_test_paths.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace program_test {

namespace fs = std::filesystem;

namespace {

// A program folder of its own for each run, so the settings file written at
// closing is the run's own.
class ProgramFolder {
public:
    ProgramFolder()
    {
        std::string tmpl = (fs::temp_directory_path() / "bront-run-XXXXXX").string();
        if (mkdtemp(tmpl.data())) folder_ = tmpl;
        exe_ = folder_ + "/bront";
        std::error_code ec;
        fs::create_hard_link(BRONT_EXE, exe_, ec);
        if (ec) fs::copy_file(BRONT_EXE, exe_, ec);
    }
    ~ProgramFolder()
    {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    const std::string& exe() const { return exe_; }
    const std::string& folder() const { return folder_; }

private:
    std::string folder_, exe_;
};

// Runs bront headless with `script` on its standard input; returns the exit
// status and the standard output (standard error goes to `errors`).
int RunHeadless(const std::string& script, std::string* output = nullptr,
                const std::string& args = "", std::string* errors = nullptr,
                const ProgramFolder* where = nullptr, const std::string& env = "")
{
    ProgramFolder own;
    const ProgramFolder& pf = where ? *where : own;
    std::string in = pf.folder() + "/script.txt", err = pf.folder() + "/stderr.txt";
    FILE* f = fopen(in.c_str(), "w");
    if (!f) return -1;
    fputs(script.c_str(), f);
    fclose(f);
    std::string cmd = (env.empty() ? "" : "env " + env + " ") + pf.exe() +
                      " --headless --screen 640x480 " + args + " < " + in + " 2> " + err;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[256];
    std::string out;
    while (fgets(buf, sizeof buf, p)) out += buf;
    int status = pclose(p);
    if (output) *output = out;
    if (errors) {
        std::string e;
        if (FILE* ef = fopen(err.c_str(), "r")) {
            while (fgets(buf, sizeof buf, ef)) e += buf;
            fclose(ef);
        }
        *errors = e;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HeadlessProgram, TheConsoleIsOnTheTerminal)
{
    struct Case {
        const char* name;
        std::string script;
        std::string args;
        std::string transcript;  // the whole standard output
    } cases[] = {
        {"the prompt, then the end of the input closes", "", "", "Command: \n"},
        {"an unknown word", "hello\n", "", "Command: hello\nUnknown Command: hello\nCommand: \n"},
        {"Enter with nothing run before", "\n", "", "Command: \nCommand: \n"},
        {"Exit in any letter case ends the program before the rest is read", "eXiT\nhello\n", "",
         "Command: eXiT\nCommand: \n"},
        {"cancel words before a command are skipped", "! ! EXIT\n", "",
         "Command: !\n!\nEXIT\nCommand: \n"},
        {"each word of a line is entered on its own", "ab cd\n", "",
         "Command: ab\ncd\nUnknown Command: ab\nCommand: Unknown Command: cd\nCommand: \n"},
        {"a file named on the command line is opened first", "", "\"my model.3dm\"",
         "Command: Open \"my model.3dm\"\n"
         "File Error - Invalid filename in OpenFile - Aborting Open\nCommand: \n"},
        {"directives run between typed lines", "@key F2\n@wait 300\nexit\n", "",
         "Command: exit\nCommand: \n"},
        {"commands ask for their numbers at the console", "Undo\nNumUndo\n3\n1\nSortLayers\n", "",
         "Command: Undo\nNothing to undo.\nCommand: NumUndo\nNumber of undos (0 to disable undo) "
         "<5>: 3\n"
         "Number of redos <5>: 1\nCommand: SortLayers\nSorted layers alphabetically.\nCommand: \n"},
    };
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(RunHeadless(c.script, &out, c.args, &err), 0) << c.name << "\n" << err;
        EXPECT_EQ(out, c.transcript) << c.name;
        EXPECT_EQ(err, "") << c.name;
    }
}

// The options: --help prints the usage on standard output and ends at
// once; an unknown or incomplete option is refused with status 2 before
// anything starts, so it is never queued as a file to open.  After "--"
// every word is a file name.
TEST(HeadlessProgram, HelpAndUnknownOptions)
{
    struct Case {
        const char* args;
        int status;
        const char* out;  // standard output begins with this ("" : is empty)
        const char* err;  // the whole standard error
    } cases[] = {
        {"--help", 0, "Usage: bront [--headless] [--screen WxH] [--settings FILE] [MODEL]\n", ""},
        {"-h", 0, "Usage: bront ", ""},
        {"--help --frobnicate", 0, "Usage: bront ", ""},
        {"--frobnicate", 2, "", "bront: unknown option --frobnicate\nTry 'bront --help'.\n"},
        {"model.3dm --frobnicate", 2, "",
         "bront: unknown option --frobnicate\nTry 'bront --help'.\n"},
        {"--settings", 2, "", "bront: --settings needs a value\nTry 'bront --help'.\n"},
        {"--settings ''", 2, "", "bront: --settings needs a value\nTry 'bront --help'.\n"},
        {"-- --frobnicate", 0, "Command: Open \"--frobnicate\"\n", ""},
        {"-- --help", 0, "Command: Open \"--help\"\n", ""},
        // A screen size is two decimal numbers, from the smallest screen the
        // program can lay out its viewports on.
        {"--screen 0x0", 2, "",
         "bront: --screen 0x0 is not a size WxH from 320x240 to 16384x16384\nTry 'bront --help'.\n"},
        {"--screen abc", 2, "",
         "bront: --screen abc is not a size WxH from 320x240 to 16384x16384\nTry 'bront --help'.\n"},
        {"--screen=640x", 2, "",
         "bront: --screen 640x is not a size WxH from 320x240 to 16384x16384\nTry 'bront --help'.\n"},
        {"--screen 640x480x2", 2, "",
         "bront: --screen 640x480x2 is not a size WxH from 320x240 to 16384x16384\nTry 'bront "
         "--help'.\n"},
        {"--screen 100x100", 2, "",
         "bront: --screen 100x100 is not a size WxH from 320x240 to 16384x16384\nTry 'bront "
         "--help'.\n"},
        {"--screen 16385x500", 2, "",
         "bront: --screen 16385x500 is not a size WxH from 320x240 to 16384x16384\nTry 'bront "
         "--help'.\n"},
        {"--screen 320x240", 0, "Command: \n", ""},
        {"--screen=2000x1500", 0, "Command: \n", ""},
    };
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(RunHeadless("", &out, c.args, &err), c.status) << c.args;
        if (*c.out) {
            EXPECT_EQ(out.rfind(c.out, 0), 0u) << c.args << "\n" << out;
        } else {
            EXPECT_EQ(out, "") << c.args;
        }
        EXPECT_EQ(err, c.err) << c.args;
        EXPECT_EQ(out.find("bitmap is NULL"), std::string::npos) << c.args << "\n" << out;
    }
    // The usage names every option and the model file.
    std::string out;
    ASSERT_EQ(RunHeadless("", &out, "--help"), 0);
    for (const char* word : {"--headless", "--screen WxH", "--settings FILE", "MODEL", "--help"})
        EXPECT_NE(out.find(word), std::string::npos) << word << "\n" << out;
}

std::string ReadText(const std::string& path)
{
    std::string text;
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return text;
    char buf[256];
    while (fgets(buf, sizeof buf, f)) text += buf;
    fclose(f);
    return text;
}

// The README's script example, run as it is printed there with the built
// program in the place of scripts/run (which only builds and then runs it
// with the same arguments): its standard output is the README's block byte
// for byte, and nothing goes to standard error.
TEST(HeadlessProgram, TheReadmeExampleRunsAsPrinted)
{
    std::string readme = ReadText(BRONT_SOURCE_DIR "/README.md");
    ASSERT_FALSE(readme.empty());
    std::vector<std::string> lines;
    for (size_t at = 0; at < readme.size();) {
        size_t end = readme.find('\n', at);
        if (end == std::string::npos) end = readme.size();
        lines.push_back(readme.substr(at, end - at));
        at = end + 1;
    }
    const std::string runner = "scripts/run --headless";
    size_t i = 0;
    while (i < lines.size() && !(lines[i].rfind("    printf ", 0) == 0 &&
                                 lines[i].find("| " + runner) != std::string::npos))
        ++i;
    ASSERT_LT(i, lines.size()) << "no example piped into " << runner;
    std::string command = lines[i].substr(4);
    // The example's output: the indented block after the line that
    // introduces it.
    while (i < lines.size() && lines[i].rfind("which prints", 0) != 0) ++i;
    ASSERT_LT(i, lines.size());
    ++i;
    while (i < lines.size() && lines[i].empty()) ++i;
    std::string printed;
    for (; i < lines.size() && lines[i].rfind("    ", 0) == 0; ++i)
        printed += lines[i].substr(4) + "\n";
    ASSERT_FALSE(printed.empty());

    ProgramFolder pf;
    command.replace(command.find("scripts/run"), strlen("scripts/run"), "'" + pf.exe() + "'");
    std::string err = pf.folder() + "/stderr.txt";
    FILE* p = popen(("cd '" + pf.folder() + "' && " + command + " 2> stderr.txt").c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    EXPECT_EQ(out, printed) << command;
    EXPECT_EQ(ReadText(err), "") << command;
}

// A headless run starts from the defaults and writes no settings anywhere:
// not beside the program and not in the desktop's settings folder, even
// when those hold a file of their own.
TEST(HeadlessProgram, WithoutASettingsFileNothingIsReadOrWritten)
{
    ProgramFolder pf;
    std::string config = pf.folder() + "/config";
    fs::create_directories(config + "/bront");
    const char* planted = "[Stuff]\nWindowSize=20,30,420,330\nWindowMaximized=n\nConsoleHeight=9\n";
    for (const std::string& ini : {pf.folder() + "/Bront.ini", config + "/bront/Bront.ini"}) {
        FILE* f = fopen(ini.c_str(), "w");
        ASSERT_TRUE(f);
        fputs(planted, f);
        fclose(f);
    }
    std::string out;
    ASSERT_EQ(RunHeadless("exit\n", &out, "", nullptr, &pf, "XDG_CONFIG_HOME=" + config), 0);
    EXPECT_EQ(ReadText(pf.folder() + "/Bront.ini"), planted);
    EXPECT_EQ(ReadText(config + "/bront/Bront.ini"), planted);
}

// With --settings the run reads that file and writes its placement back.
TEST(HeadlessProgram, ClosingWritesTheNamedSettingsFile)
{
    ProgramFolder pf;
    std::string ini = pf.folder() + "/my settings.ini";
    std::string out;
    ASSERT_EQ(RunHeadless("exit\n", &out, "--settings '" + ini + "'", nullptr, &pf), 0);
    std::string text = ReadText(ini);
    EXPECT_NE(text.find("WindowMaximized=y"), std::string::npos) << text;
    EXPECT_NE(text.find("WindowSize="), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(pf.folder() + "/Bront.ini"));

    // The next run reads it back: a normal window of the stored size.
    FILE* f = fopen(ini.c_str(), "w");
    fputs("[Stuff]\nWindowSize=20,30,420,330\nWindowMaximized=n\nConsoleHeight=2\n", f);
    fclose(f);
    std::string png = pf.folder() + "/screen.png";
    ASSERT_EQ(RunHeadless("@dump window:\"Brontivane 1.0 - Untitled.3dm\" " + png + "\nexit\n",
                          &out, "--settings='" + ini + "'", nullptr, &pf),
              0);
    struct stat st;
    EXPECT_EQ(stat(png.c_str(), &st), 0);
    text = ReadText(ini);
    EXPECT_NE(text.find("WindowSize=20,30,420,330"), std::string::npos) << text;
}

// Standard input is UTF-8: characters of the program's set are typed and
// printed back as they came; a line holding one outside it is refused whole
// with a message, so nothing of it runs.
TEST(HeadlessProgram, TextOutsideAsciiIsTypedOrRefusedWhole)
{
    struct Case {
        const char* script;
        const char* transcript;
        bool refused;
    } cases[] = {
        {"Caf\xC3\xA9\n", "Command: Caf\xC3\xA9\nUnknown Command: Caf\xC3\xA9\nCommand: \n", false},
        {"\xE2\x82\xAC\n", "Command: \xE2\x82\xAC\nUnknown Command: \xE2\x82\xAC\nCommand: \n",
         false},
        {"\xE2\x98\x83Undo\n", "Command: \n", true},
        {"\xC3Undo\n", "Command: \n", true},
    };
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(RunHeadless(c.script, &out, "", &err), 0) << c.script;
        EXPECT_EQ(out, c.transcript) << c.script;
        EXPECT_EQ(err.find("outside the program's character set") != std::string::npos, c.refused)
            << err;
    }
}

TEST(HeadlessProgram, EndsCleanlyAtTheEndOfInput)
{
    std::string png =
        (fs::temp_directory_path() / ("bront-program-" + std::to_string(getpid()) + ".png"))
            .string();
    std::string out;
    EXPECT_EQ(
        RunHeadless("hello\n@move 10 10\n@click 20 30\n@key Escape\n@wait 200\n@dump screen " +
                        png + "\n",
                    &out),
        0)
        << out;
    struct stat st;
    EXPECT_EQ(stat(png.c_str(), &st), 0);
    remove(png.c_str());
    EXPECT_EQ(RunHeadless("@quit\nnever read\n", &out), 0);
    EXPECT_EQ(out.find("never"), std::string::npos);
}

// At the end of a script a changed document is given up at once, unless
// the script left an answer for the question; the status says which.
TEST(HeadlessProgram, TheEndOfInputWithUnsavedChanges)
{
    struct Case {
        const char* script;
        int status;
        bool told;  // standard error says the changes were not saved
    } cases[] = {
        {"Point\n1,2,3\n", 4, true},
        {"Point\n1,2,3\n@quit\n", 4, true},
        {"Point\n1,2,3\n@answer no\n", 0, false},
        {"hello\n", 0, false},
        {"Point\n1,2,3\nexit\n", 4, true},
    };
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(RunHeadless(c.script, &out, "", &err), c.status) << c.script << "\n" << err;
        EXPECT_EQ(err.find("the changes to Untitled.3dm were not saved") != std::string::npos,
                  c.told)
            << c.script << "\n" << err;
        EXPECT_EQ(err.find("still running"), std::string::npos) << c.script << "\n" << err;
    }
}

// A file name outside ASCII typed at the console, given on the command line
// and answered to the file dialog names the file as the system spells it.
TEST(HeadlessProgram, ANonAsciiFileNameCrossesEveryBoundary)
{
    ProgramFolder pf;
    const std::string name = pf.folder() + "/\xC3\xA9t\xC3\xA9 1.3dm";  // UTF-8 on disk
    std::string out, err;
    ASSERT_EQ(RunHeadless("Point\n1,2,3\nSaveAs \"" + name + "\"\nexit\n", &out, "", &err, &pf),
              0)
        << out << err;
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0) << out;
    EXPECT_GT(st.st_size, 50);
    // Opened from the command line, then merged through the file dialog:
    // two points, and no file error.
    const std::string two = pf.folder() + "/two.3dm";
    EXPECT_EQ(RunHeadless("@file " + name + "\nMerge\nSaveAs " + two + "\n", &out, "'" + name + "'",
                          &err, &pf),
              0)
        << out << err;
    EXPECT_EQ(out.find("File Error"), std::string::npos) << out;
    EXPECT_EQ(err, "");
    EXPECT_NE(out.find("Command: Open \"" + name + "\""), std::string::npos) << out;
    struct stat st2;
    ASSERT_EQ(stat(two.c_str(), &st2), 0) << out;
    EXPECT_GT(st2.st_size, st.st_size) << "the file's point came twice";
}

// The lines ViewInfo printed after each "Command: ViewInfo", without the
// record's address.
std::vector<std::string> ViewInfoBlocks(const std::string& out)
{
    std::vector<std::string> blocks;
    size_t at = 0;
    const std::string head = "Command: ViewInfo\n";
    while ((at = out.find(head, at)) != std::string::npos) {
        at += head.size();
        size_t end = out.find("Command:", at);
        std::string block = out.substr(at, end == std::string::npos ? end : end - at);
        blocks.push_back(block.substr(block.find('\n') + 1));
    }
    return blocks;
}

TEST(HeadlessProgram, SwapViewExchangesTheViewsOfTwoViewports)
{
    // The active viewport is the Perspective one (upper right); the click
    // lands in the Front viewport (lower right), which becomes active.
    std::string out, err;
    ASSERT_EQ(RunHeadless("ViewInfo\nSwapView\n@click 450 400\nViewInfo\nNextViewport\n"
                          "ViewInfo\n",
                          &out, "", &err),
              0)
        << err;
    std::vector<std::string> info = ViewInfoBlocks(out);
    ASSERT_EQ(info.size(), 3u) << out;
    auto has = [](const std::string& block, const char* text) {
        return block.find(text) != std::string::npos;
    };
    EXPECT_TRUE(has(info[0], "top 0.00") && has(info[0], "PERSPECTIVE")) << info[0];
    // The clicked viewport now shows the perspective view ...
    EXPECT_TRUE(has(info[1], "top 0.50") && has(info[1], "PERSPECTIVE")) << info[1];
    EXPECT_TRUE(has(info[1], "Angle1=0.00 Angle2=1.05 Angle3=0.52")) << info[1];
    // ... and the formerly active one the front view.
    EXPECT_TRUE(has(info[2], "top 0.00") && has(info[2], "PARALLEL")) << info[2];
    EXPECT_TRUE(has(info[2], "Angle1=0.00 Angle2=1.57 Angle3=0.00")) << info[2];

    // Cancelled instead of clicked: nothing changes.
    ASSERT_EQ(RunHeadless("ViewInfo\nSwapView\n!\nViewInfo\n", &out, "", &err), 0) << err;
    info = ViewInfoBlocks(out);
    ASSERT_EQ(info.size(), 2u) << out;
    EXPECT_EQ(info[0], info[1]);
    EXPECT_TRUE(has(info[1], "PERSPECTIVE"));
}

// The persistent snap: Osnap asks a name with the current one as its
// default, Nosnap clears it, ProjectOsnap toggles the projection.
TEST(HeadlessProgram, SnapCommandsAtTheConsole)
{
    struct Case {
        const char* name;
        const char* script;
        const char* transcript;
    } cases[] = {
        {"a name is kept and becomes the default; Enter keeps it",
         "Osnap\nend\nOsnap\n\nOsnap\n!\nOsnap\nPoint\nOsnap\nnone\nOsnap\n!\n",
         "Command: Osnap\nEnter persistent osnap name <nosnap>: end\n"
         "Command: Osnap\nEnter persistent osnap name <end>: \n"
         "Command: Osnap\nEnter persistent osnap name <end>: !\n"
         "Command: Osnap\nEnter persistent osnap name <end>: Point\n"
         "Command: Osnap\nEnter persistent osnap name <point>: none\n"
         "Command: Osnap\nEnter persistent osnap name <nosnap>: !\nCommand: \n"},
        {"any word of the table, in any letter case", "Osnap\nCEN\nOsnap\nperpto\nOsnap\n!\n",
         "Command: Osnap\nEnter persistent osnap name <nosnap>: CEN\n"
         "Command: Osnap\nEnter persistent osnap name <center>: perpto\n"
         "Command: Osnap\nEnter persistent osnap name <perpendicularto>: !\nCommand: \n"},
        {"one-shot-only and unknown names are refused and change nothing",
         "Osnap\nmid\nOsnap\nalong\nOsnap\ntanfrom\nOsnap\nmidpoints\nOsnap\n!\n",
         "Command: Osnap\nEnter persistent osnap name <nosnap>: mid\n"
         "Command: Osnap\nEnter persistent osnap name <midpoint>: along\n"
         "Not a valid persistent osnap name.\n"
         "Command: Osnap\nEnter persistent osnap name <midpoint>: tanfrom\n"
         "Not a valid persistent osnap name.\n"
         "Command: Osnap\nEnter persistent osnap name <midpoint>: midpoints\n"
         "Not a valid persistent osnap name.\n"
         "Command: Osnap\nEnter persistent osnap name <midpoint>: !\nCommand: \n"},
        {"Nosnap clears the persistent snap", "Osnap\nknot\nNosnap\nOsnap\n!\n",
         "Command: Osnap\nEnter persistent osnap name <nosnap>: knot\nCommand: Nosnap\n"
         "Command: Osnap\nEnter persistent osnap name <nosnap>: !\nCommand: \n"},
        {"ProjectOsnap toggles the projection", "ProjectOsnap\nprojectosnap\nProjectOsnap\n",
         "Command: ProjectOsnap\nOsnap Projection is now On\n"
         "Command: projectosnap\nOsnap Projection is now Off\n"
         "Command: ProjectOsnap\nOsnap Projection is now On\nCommand: \n"},
    };
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(RunHeadless(c.script, &out, "", &err), 0) << c.name << "\n" << err;
        EXPECT_EQ(out, c.transcript) << c.name;
        EXPECT_EQ(err, "") << c.name;
    }
}

TEST(HeadlessProgram, UnknownDirectivesAreReportedNotFatal)
{
    std::string out, err;
    EXPECT_EQ(RunHeadless("@frobnicate\n", &out, "", &err), 0);
    EXPECT_NE(err.find("unknown directive"), std::string::npos);
}

TEST(HeadlessProgram, HelpOpensItsWindowAndDirectivesTakeQuotedWords)
{
    ProgramFolder pf;
    std::string shots = pf.folder() + "/my shots";
    fs::create_directory(shots);
    struct Case {
        const char* name;
        std::string script;
        std::string transcript;
        std::string png;    // a file the script dumps ("" for none)
        const char* error;  // on standard error ("" for none)
    } cases[] = {
        {"the finder opens and a dump finds it by its quoted title",
         "Help\n@dump window:\"Help Topics\" \"" + shots + "/help a.png\"\n",
         "Command: Help\nCommand: \n", shots + "/help a.png", ""},
        {"a quoted screen dump path", "@dump screen \"" + shots + "/screen b.png\"\n",
         "Command: \n", shots + "/screen b.png", ""},
        {"no help window before Help", "@dump window:\"Help Topics\" \"" + shots + "/none.png\"\n",
         "Command: \n", "", "could not dump window:Help Topics"},
        {"an unclosed quote", "@dump screen \"" + shots + "/c.png\nHelp\n",
         "Command: Help\nCommand: \n", "", "a quote is not closed"},
    };
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(RunHeadless(c.script, &out, "", &err, &pf), 0) << c.name << "\n" << err;
        EXPECT_EQ(out, c.transcript) << c.name;
        if (*c.error) {
            EXPECT_NE(err.find(c.error), std::string::npos) << c.name << "\n" << err;
        } else {
            EXPECT_EQ(err, "") << c.name;
        }
        struct stat st;
        if (!c.png.empty()) {
            EXPECT_EQ(stat(c.png.c_str(), &st), 0) << c.name;
        }
    }
    struct stat st;
    EXPECT_NE(stat((shots + "/none.png").c_str(), &st), 0);
    EXPECT_NE(stat((shots + "/c.png").c_str(), &st), 0);
}

// Reads what the program wrote to the terminal until `until` shows (or the
// program ended or 20 s passed).
bool ReadUntil(int master, std::string* seen, const std::string& until)
{
    for (int waited = 0; waited < 20000;) {
        if (seen->find(until) != std::string::npos) return true;
        pollfd p{master, POLLIN, 0};
        int r = poll(&p, 1, 100);
        if (r == 0) {
            waited += 100;
            continue;
        }
        char buf[512];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) return seen->find(until) != std::string::npos;
        seen->append(buf, (size_t)n);
    }
    return false;
}

// Typed at a terminal, a line shows once: the terminal's own echo, which the
// console's mirror does not repeat.
TEST(HeadlessProgram, OnATerminalEachTypedLineShowsOnce)
{
    struct Case {
        const char* name;
        const char* typed;       // one line, then the end of the input
        const char* transcript;  // the whole terminal, line ends as the terminal makes them
    } cases[] = {
        {"an unknown word", "hello\n", "Command: hello\r\nUnknown Command: hello\r\nCommand: \r\n"},
        {"two words on one line", "ab cd\n",
         "Command: ab cd\r\nUnknown Command: ab\r\nCommand: Unknown Command: cd\r\nCommand: \r\n"},
        {"Enter alone", "\n", "Command: \r\nCommand: \r\n"},
        {"a directive", "@wait 10\n", "Command: @wait 10\r\n\r\n"},
    };
    ProgramFolder pf;
    for (const Case& c : cases) {
        int master = -1;
        pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execl(pf.exe().c_str(), pf.exe().c_str(), "--headless", "--screen", "640x480",
                  (char*)nullptr);
            _exit(127);
        }
        std::string seen;
        EXPECT_TRUE(ReadUntil(master, &seen, "Command: ")) << c.name << ": " << seen;
        ASSERT_EQ(write(master, c.typed, strlen(c.typed)), (ssize_t)strlen(c.typed));
        // The end of the input once the line has been handled.
        std::string before_end = c.transcript;
        before_end.erase(before_end.size() - 2);
        EXPECT_TRUE(ReadUntil(master, &seen, before_end)) << c.name << ": " << seen;
        ASSERT_EQ(write(master, "\x04", 1), 1);
        ReadUntil(master, &seen, "\x01never");
        int status = 0;
        waitpid(pid, &status, 0);
        close(master);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
        EXPECT_EQ(seen, c.transcript) << c.name;
    }
}

// Scripted navigation keys act on the active (Perspective) view: Page Up
// zooms in, Ctrl+Left pans, and Home takes each change back.  ViewInfo's
// distance and target lines show the view.
TEST(HeadlessProgram, ScriptedNavigationKeysActAsBound)
{
    std::string out, err;
    ASSERT_EQ(RunHeadless("ViewInfo\n@key pageup\nViewInfo\n@key left ctrl\nViewInfo\n"
                          "@key home\n@key home\nViewInfo\n",
                          &out, "", &err),
              0)
        << err;
    std::string seen;
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        if (line.rfind("target", 0) == 0 || line.rfind("Camera -> Target", 0) == 0)
            seen += line + "\n";
        at = end + 1;
    }
    EXPECT_EQ(seen, "target  x 0.000000  y 0.000000  z 0.000000\n"
                    "Camera -> Target distance = 100.000000\n"
                    "target  x 0.000000  y 0.000000  z 0.000000\n"
                    "Camera -> Target distance = 90.000000\n"
                    // One pan step: 0.12 x 0.25 x 90 along the view's x axis
                    // (Angle3 = pi/6 turns it to (cos, sin) of pi/6).
                    "target  x -2.338269  y -1.350000  z 0.000000\n"
                    "Camera -> Target distance = 90.000000\n"
                    "target  x 0.000000  y 0.000000  z 0.000000\n"
                    "Camera -> Target distance = 100.000000\n");
}

}  // namespace

}  // namespace program_test
