// Start-up, the main loop, the main window's placement and closing, the
// command-line file and the keys the main window handles.
#include "app/app_harness.h"
#include "raster/line_table.h"
#include "core/command.h"
#include "core/console.h"
#include "shell/mainwnd.h"
#include "core/settings.h"
#include "shell/startup.h"
#include "core/winutil.h"
#include "view/viewport.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace startup_test {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::CurrentLine;
using apptest::ProgramTest;

namespace {

// Reads one key of the [Stuff] section straight from the settings file. A missing key comes back
// as "(none)", so a test can tell it from a key with an empty value.
std::string ReadSetting(const char* key)
{
    char value[200];
    GetPrivateProfileString("Stuff", key, "(none)", value, sizeof value, SettingsPath);
    return value;
}

TEST(WindowsVersion, OnlyNewerThan350AndNot16Bit)
{
    // The minor number matters only beside a major of 3: 3.50 is refused and 3.51 accepted, while
    // 4.0 passes with a minor of 0. The platform is judged separately, so 4.0 is refused when it
    // is Win32s.
    struct Case {
        DWORD major, minor, platform;
        int ok;
    } cases[] = {
        {3, 50, VER_PLATFORM_WIN32_NT, 0},     {3, 51, VER_PLATFORM_WIN32_NT, 1},
        {4, 0, VER_PLATFORM_WIN32_WINDOWS, 1}, {4, 0, VER_PLATFORM_WIN32s, 0},
        {3, 95, VER_PLATFORM_WIN32_NT, 1},     {2, 99, VER_PLATFORM_WIN32_NT, 0},
        {5, 0, VER_PLATFORM_WIN32_NT, 1},
    };
    for (const Case& c : cases) {
        OSVERSIONINFO v{};
        v.dwMajorVersion = c.major;
        v.dwMinorVersion = c.minor;
        v.dwPlatformId = c.platform;
        EXPECT_EQ(IsSupportedWindowsVersion(&v), c.ok)
            << c.major << "." << c.minor << " platform " << c.platform;
    }
}

using StartUpTest = ProgramTest;

TEST_F(StartUpTest, TheProgramFolderHoldsTheSettings)
{
    ASSERT_TRUE(Start());
    // ProgramFolder keeps its trailing slash, so file names are appended to it without another
    // one.
    EXPECT_EQ(std::string(ProgramFolder), Folder() + "/");
    EXPECT_EQ(std::string(SettingsPath), Folder() + "/Bront.ini");
    EXPECT_STREQ(ModelFileName, "Untitled.3dm");
    EXPECT_STREQ(CommandBuffer, "");
    EXPECT_TRUE(IsWindowVisible(MainWindow));
    EXPECT_TRUE(IsWindowVisible(ConsoleWindow));
    EXPECT_EQ(GetFocus(), MainWindow) << "typing reaches the console from the start";
    EXPECT_EQ(CurrentLine(), "Command: ");
    char title[64];
    GetWindowText(MainWindow, title, sizeof title);
    EXPECT_STREQ(title, "Brontivane 1.0 - Untitled.3dm");  // set from the start
    EXPECT_NE(FindCommand("exit"), nullptr);
}

TEST_F(StartUpTest, AClassThatCannotBeRegisteredEndsStartUp)
{
    // Another program's class of the same name is in the way.
    char name[64];
    // The class name ends in the instance handle cut to an int. The test has to build exactly the
    // name start-up will use, or the two registrations would not collide.
    snprintf(name, sizeof name, "Bront Console History %d", (int)(intptr_t)PlatformInstance());
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = PlatformInstance();
    wc.lpszClassName = name;
    ASSERT_TRUE(RegisterClass(&wc));
    // The answer is given before Start because the message box opens and has to be answered inside
    // that call.
    headless::AnswerNextMessageBox(IDOK);
    EXPECT_FALSE(Start());
    ASSERT_FALSE(headless::MessageBoxLog().empty());
    EXPECT_EQ(headless::MessageBoxLog().back().text, "Could not register window class");
    EXPECT_EQ(MainWindow, nullptr);
    EXPECT_EQ(Console, nullptr);
    EXPECT_EQ(CommandBuffer, nullptr) << "shutdown released what start-up had made";
    // The class is still registered, so WinMain runs into the same failure and needs an answer for
    // a box of its own.
    headless::AnswerNextMessageBox(IDOK);
    // WinMain takes a writable char pointer, which a string literal cannot be passed as.
    char empty[] = "";
    EXPECT_EQ(WinMain(PlatformInstance(), nullptr, empty, SW_SHOWDEFAULT), 1)
        << "a failed start is not a success";
    // A class left registered would make a later Start in this process fail in the same way.
    UnregisterClass(name, PlatformInstance());
}

// A viewport left over when the main window is gone is reported in a box
// (the console is gone by then), and released all the same.
TEST_F(StartUpTest, AViewportLeftAtShutdownIsReportedInABox)
{
    ASSERT_TRUE(Start());
    DestroyWindow(MainWindow);
    // The list has to be empty here, or the planted viewport would overwrite the pointer to a real
    // one.
    ASSERT_EQ(FirstViewport, nullptr);
    // A zeroed block is enough to stand for a leftover viewport. The test does not free it: the
    // shutdown that runs inside RunUntilIdle takes it off the list and releases it.
    FirstViewport = static_cast<VIEWPORT*>(calloc(1, sizeof(VIEWPORT)));
    size_t boxes = headless::MessageBoxLog().size();
    headless::AnswerNextMessageBox(IDOK);
    RunUntilIdle();
    ASSERT_FALSE(running_);
    ASSERT_EQ(headless::MessageBoxLog().size(), boxes + 1);
    EXPECT_EQ(headless::MessageBoxLog().back().text, "Error - FirstViewport is not NULL");
    EXPECT_EQ(headless::MessageBoxLog().back().caption, "Error") << "no caption given";
    EXPECT_EQ(FirstViewport, nullptr);
}

// A program whose path is too long to hold ends start-up with a message,
// never silently.
TEST_F(StartUpTest, AProgramPathTooLongEndsStartUpWithAMessage)
{
    // The slash in front and "/bront" behind add 7 characters, so the paths are 4093, 4097 and
    // 5007 characters long. Each must give exactly one new box, which is why the log is counted
    // afresh in every pass.
    for (size_t length : {4086u, 4090u, 5000u}) {
        std::string path = "/" + std::string(length, 'p') + "/bront";
        headless::SetModuleFileNameOverride(path.c_str());
        size_t boxes = headless::MessageBoxLog().size();
        headless::AnswerNextMessageBox(IDOK);
        EXPECT_FALSE(Start()) << length;
        ASSERT_EQ(headless::MessageBoxLog().size(), boxes + 1) << length;
        EXPECT_NE(headless::MessageBoxLog().back().text.find("too long"), std::string::npos);
    }
    // The override stays in force until it is replaced, so a path inside the test's folder is put
    // back for whatever runs next.
    headless::SetModuleFileNameOverride((Folder() + "/bront").c_str());
}

TEST_F(StartUpTest, ATableThatCannotBeBuiltEndsStartUpQuietly)
{
    // The allocator is reached through a global function pointer, which the test swaps for one
    // that always returns null. It is restored right after Start, before the checks and before the
    // second Start that needs a working allocator.
    void* (*saved)(size_t) = LineTableAlloc;
    LineTableAlloc = [](size_t) -> void* { return nullptr; };
    EXPECT_FALSE(Start());
    LineTableAlloc = saved;
    EXPECT_TRUE(headless::MessageBoxLog().empty()) << "no message for a missing table";
    EXPECT_EQ(MainWindow, nullptr);
    EXPECT_EQ(LineRoutineTable, nullptr);
    ASSERT_TRUE(Start()) << "and the next start works";
}

TEST_F(StartUpTest, PlacementComesFromTheSettingsFile)
{
    // WindowSize holds left, top, right and bottom edges. A rectangle partly off the screen is
    // moved and keeps its size: -1,10,300,300 is 301 wide and becomes 0,10,301,300. One larger
    // than the screen is cut to it, and the row with the extreme int values has a width of
    // 4294967295, more than an int holds, yet must still come out as 800. Three numbers instead of
    // four count as no placement. Without a usable WindowMaximized value the window starts
    // maximised.
    struct Case {
        const char* settings;
        bool maximized;
        RECT normal;  // empty: the platform's default
    } cases[] = {
        {"", true, {}},
        {"[Stuff]\nWindowSize=x\nWindowMaximized=n\n", false, {}},
        {"[Stuff]\nWindowSize=10,20,410,320\nWindowMaximized=n\n", false, {10, 20, 410, 320}},
        {"[Stuff]\nWindowSize=10,20,410,320\nWindowMaximized=TRUE\n", true, {10, 20, 410, 320}},
        {"[Stuff]\nWindowSize=10,10,5000,5000\nWindowMaximized=0\n",
         false,
         {0, 0, 800, 600}},  // shrunk to the 800 x 600 screen
        {"[Stuff]\nWindowSize=-1,10,300,300\nWindowMaximized=no\n",
         true,
         {0, 10, 301, 300}},  // moved onto the screen; "no" is not a no word
        {"[Stuff]\nWindowSize=100,100,101,101\nWindowMaximized=n\n",
         false,
         {}},  // below the minimum tracking size
        {"[Stuff]\nWindowSize=800,100,1200,400\nWindowMaximized=n\n", false, {}},  // off-screen
        {"[Stuff]\nWindowSize=-2147483648,0,2147483647,300\nWindowMaximized=n\n",
         false,
         {0, 0, 800, 300}},
        {"[Stuff]\nWindowSize=10,10,300\nWindowMaximized=n\n", false, {}},
    };
    // Ignored values leave the platform's default placement, whose position
    // cascades from one window to the next but whose size does not.
    SIZE fallback{0, 0};
    for (const Case& c : cases) {
        WriteSettings(c.settings);
        ASSERT_TRUE(Start()) << c.settings;
        WINDOWPLACEMENT wp{};
        wp.length = sizeof wp;
        GetWindowPlacement(MainWindow, &wp);
        const RECT& n = wp.rcNormalPosition;
        EXPECT_EQ(IsZoomed(MainWindow) != 0, c.maximized) << c.settings;
        // The first row has empty settings, so its window shows the platform's default size, and
        // later rows are compared with that. A row that sets its own placement must therefore not
        // be moved to the front.
        if (fallback.cx == 0) fallback = SIZE{n.right - n.left, n.bottom - n.top};
        // An expected rectangle whose right edge is 0 means that none is expected, and only the
        // default size is checked.
        if (c.normal.right) {
            EXPECT_TRUE(EqualRect(&n, &c.normal)) << c.settings;
        } else {
            EXPECT_EQ(n.right - n.left, fallback.cx) << c.settings;
            EXPECT_EQ(n.bottom - n.top, fallback.cy) << c.settings;
        }
        Close();
        ASSERT_FALSE(running_);
        // Closing has just written this window's placement to the file. Removing it keeps one
        // case's result from becoming the next one's settings.
        remove((Folder() + "/Bront.ini").c_str());
    }
}

TEST_F(StartUpTest, ClosingWritesThePlacementAndEndsTheLoop)
{
    WriteSettings("[Stuff]\nWindowSize=10,20,410,320\nWindowMaximized=n\n");
    ASSERT_TRUE(Start());
    // MoveWindow takes a position and a size, while the file stores edges: 30 + 500 gives the
    // right edge 530 and 40 + 400 the bottom edge 440.
    MoveWindow(MainWindow, 30, 40, 500, 400, TRUE);
    TypeLine("EXIT");
    EXPECT_FALSE(running_) << "Exit closed the main window and ended the main loop";
    EXPECT_EQ(exit_code_, 0);
    EXPECT_EQ(MainWindow, nullptr);
    EXPECT_EQ(ReadSetting("WindowSize"), "30,40,530,440");
    EXPECT_EQ(ReadSetting("WindowMaximized"), "n");

    // The second start reads what the first one wrote, so this also checks that the saved values
    // can be read back.
    ASSERT_TRUE(Start());
    EXPECT_FALSE(IsZoomed(MainWindow));
    ShowWindow(MainWindow, SW_MAXIMIZE);
    Close();
    EXPECT_EQ(ReadSetting("WindowSize"), "30,40,530,440")
        << "the normal position is kept while maximised";
    EXPECT_EQ(ReadSetting("WindowMaximized"), "y");
}

TEST_F(StartUpTest, TheConsoleHeightAndSideFollowTheSettings)
{
    WriteSettings("[Stuff]\nConsoleHeight=6\n");
    ASSERT_TRUE(Start());
    const CONSOLEPANE& p = Console->command_pane;
    EXPECT_EQ(p.rows, 6);
    RECT pane, client;
    GetWindowRect(ConsoleWindow, &pane);
    GetClientRect(MainWindow, &client);
    // The height is the rows times the font's line height plus 8 pixels that do not depend on the
    // rows; with lines of 15 pixels, six rows would give 98.
    EXPECT_EQ(pane.bottom - pane.top, 6 * p.line_height + 8);
    // The same pane at the bottom, above the status bar, when the console is
    // not on top.
    ConsoleOnTop = 0;
    // Changing the flag moves nothing by itself. A WM_SIZE with the unchanged client size makes
    // the main window lay out its children again.
    SendMessage(MainWindow, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    // SendMessage returns only after the layout is done, so the global flag can go back at once,
    // before a failed assertion could leave the test with it changed.
    ConsoleOnTop = 1;
    // GetWindowRect answers in screen coordinates, so the client area's corner is converted before
    // the two are compared.
    POINT corner{client.right, client.bottom};
    ClientToScreen(MainWindow, &corner);
    GetWindowRect(ConsoleWindow, &pane);
    ASSERT_GT(StatusBarHeight(), 0);
    EXPECT_EQ(pane.bottom, corner.y - StatusBarHeight());
    EXPECT_EQ(pane.bottom - pane.top, 6 * p.line_height + 8);
}

// Absurd placements and console heights from a hand-edited file give a
// program whose viewports still get their pictures.
TEST_F(StartUpTest, AbsurdSettingsStillGiveUsableViewports)
{
    const char* cases[] = {
        "[Stuff]\nWindowSize=100,100,101,101\nWindowMaximized=n\n",
        "[Stuff]\nConsoleHeight=100\n",
        "[Stuff]\nConsoleHeight=99999\n",
    };
    for (const char* settings : cases) {
        WriteSettings(settings);
        size_t boxes = headless::MessageBoxLog().size();
        ASSERT_TRUE(Start()) << settings;
        EXPECT_EQ(headless::MessageBoxLog().size(), boxes) << settings;
        for (const std::string& line : ConsoleLines())
            EXPECT_EQ(line.find("Error"), std::string::npos) << settings << ": " << line;
        RECT frame, pane;
        // A client rectangle starts at 0,0, so its bottom is the frame's height. On the screen of
        // 600 lines the frame must keep at least 240 and the console pane may take at most 300,
        // however many rows the file asks for.
        GetClientRect(ViewportFrameWindow, &frame);
        GetWindowRect(ConsoleWindow, &pane);
        EXPECT_GE(frame.bottom, 600 / 2 - 60) << settings;
        EXPECT_LE(pane.bottom - pane.top, 600 / 2) << settings;
        Close();
        remove((Folder() + "/Bront.ini").c_str());
    }
}

TEST_F(StartUpTest, BooleanSettings)
{
    ASSERT_TRUE(Start());
    // Letter case does not matter, but only the listed short forms count: "yes" and "off" are
    // refused. The 7 stands for an untouched output, since a refused or missing value must leave
    // the caller's default alone.
    struct Case {
        const char* value;  // null: the key is missing
        int result, out;
    } cases[] = {
        {"y", 1, 1}, {"TRUE", 1, 1}, {"1", 1, 1},   {"N", 1, 0},     {"false", 1, 0},
        {"0", 1, 0}, {"off", 0, 7},  {"yes", 0, 7}, {nullptr, 0, 7},
    };
    for (const Case& c : cases) {
        // A null value deletes the key, so the last row really tests a missing key and not the
        // "yes" written just before it.
        WritePrivateProfileString("Test", "Flag", c.value, SettingsPath);
        int out = 7;
        EXPECT_EQ(ReadBoolSetting("Test", "Flag", &out), c.result)
            << (c.value ? c.value : "missing");
        EXPECT_EQ(out, c.out) << (c.value ? c.value : "missing");
    }
}

TEST_F(StartUpTest, TheCommandLineFileIsQueuedFirst)
{
    // The test never creates this file, so Open fails, and its error line is the proof that the
    // queued command ran.
    ASSERT_TRUE(Start("my model.3dm"));
    std::vector<std::string> lines = ConsoleLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Command: Open \"my model.3dm\"");
    EXPECT_EQ(lines[1], "File Error - Invalid filename in OpenFile - Aborting Open")
        << "the Open command is the first to run";
}

using CommandLineFile = AppTest;

TEST_F(CommandLineFile, NamesAreQuotedOrRefused)
{
    // A pair of quotes around the whole name is taken off and put back by the queued command. A
    // quote inside the name is refused, as it would end the quoted word early. The longest name
    // allowed is 499 characters, which makes a queue entry of 507 with the leading blank, the word
    // Open and the quotes. A refused name leaves the queue empty.
    struct Case {
        std::string line;
        int result;
        std::string queue;
        std::string message;  // the console's line after the prompt
    } cases[] = {
        {"", 0, "", ""},
        {"a.3dm", 1, " Open \"a.3dm\"", "Open \"a.3dm\""},
        {"dir with blanks/a.3dm", 1, " Open \"dir with blanks/a.3dm\"",
         "Open \"dir with blanks/a.3dm\""},
        {"\"already quoted.3dm\"", 1, " Open \"already quoted.3dm\"",
         "Open \"already quoted.3dm\""},
        {"odd\"name", 0, "", "A file name cannot hold a double quote: odd\"name"},
        {std::string(499, 'n'), 1, " Open \"" + std::string(499, 'n') + "\"", ""},
        {std::string(600, 'n'), 0, "",
         "The file name on the command line is too long (600 characters; at most 499)."},
    };
    for (const Case& c : cases) {
        // The whole buffer is compared below, so an Open left by the previous case has to go
        // first.
        CommandBuffer[0] = 0;
        ShowCommandPrompt();
        size_t lines = ConsoleLines().size();
        EXPECT_EQ(OpenCommandLineFile(c.line.c_str()), c.result) << c.line.substr(0, 30);
        EXPECT_EQ(std::string(CommandBuffer), c.queue) << c.line.substr(0, 30);
        if (!c.message.empty()) {
            // The last line counted before the call is the prompt itself, and the text is written
            // onto that line, hence the index lines - 1.
            EXPECT_EQ(ConsoleLines()[lines - 1], "Command: " + c.message);
        }
        if (c.line.empty()) {
            EXPECT_EQ(ConsoleLines().size(), lines);
        }
    }
    CommandBuffer[0] = 0;
}

int g_count = 0;
int CountCommand()
{
    ConsolePrintf("count %d\n", ++g_count);
    return 1;
}

using MainLoop = AppTest;

TEST_F(MainLoop, OneCommandPerTurnAndThePromptAfterEach)
{
    RegisterCommand("Count", CountCommand);
    g_count = 0;
    // Both words go into the queue in one call. A turn takes one word off the front and leaves the
    // rest with its leading blank, as the " count" below shows.
    QueueCommandWord("count count");
    int code = 0;
    ASSERT_EQ(MainLoopTurn(&code), 1);
    EXPECT_EQ(g_count, 1);
    EXPECT_STREQ(CommandBuffer, " count");
    EXPECT_EQ(CurrentLine(), "Command: ");
    ASSERT_EQ(MainLoopTurn(&code), 1);
    EXPECT_EQ(g_count, 2);
    // A turn with an empty queue still returns 1: having nothing to do does not end the loop.
    ASSERT_EQ(MainLoopTurn(&code), 1);
    EXPECT_EQ(g_count, 2) << "nothing queued, nothing run";
}

TEST_F(MainLoop, KeysOfTheMainWindow)
{
    // Delete queues and echoes the Delete command, which asks for objects
    // when nothing is selected; Escape ends the request.
    headless::KeyDown(VK_DELETE);
    // The delay lets Delete run and put up its request first, so that Escape has something to
    // cancel.
    headless::KeyDown(VK_ESCAPE, 0, headless::After(20));
    RunUntilIdle();
    std::string text;
    for (const std::string& line : ConsoleLines()) text += line + "\n";
    EXPECT_NE(text.find("Command: Delete\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Pick some objects and press enter."), std::string::npos) << text;
    EXPECT_EQ(CurrentLine(), "Command: ");
    headless::KeyDown(VK_F2);
    RunUntilIdle();
    EXPECT_TRUE(IsWindowVisible(Console->history_pane.window));
    EXPECT_EQ(GetFocus(), Console->history_pane.window);
    headless::KeyDown(VK_TAB);
    RunUntilIdle();
    EXPECT_EQ(GetFocus(), MainWindow) << "Tab in a pane gives the focus back to the main window";
    // Neither key may queue a command or leave a character behind, so the prompt line has to stay
    // bare.
    headless::KeyDown(VK_PRIOR);
    headless::KeyDown(VK_LEFT, headless::Ctrl);
    RunUntilIdle();
    EXPECT_EQ(CurrentLine(), "Command: ") << "view keys without a viewport do nothing";
}

}  // namespace

}  // namespace startup_test
