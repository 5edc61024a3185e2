// The command registry, queue and dispatcher, driven the way a user drives
// them: lines typed at the console, run by the idle main loop.
#include "app/app_harness.h"
#include "core/command.h"
#include "core/console.h"
#include "core/parse.h"

#include <cstring>
#include <string>
#include <vector>

namespace command_test {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

namespace {

int g_runs = 0;
int g_depth_seen = -1;
COMMAND* g_current_seen = nullptr;

int TestCommand()
{
    ++g_runs;
    g_depth_seen = CommandDepth;
    g_current_seen = CurrentCommand;
    ConsolePrintf("test ran %d\n", g_runs);
    return 1;
}

int OtherCommand()
{
    ConsolePrintf("other ran\n");
    return 1;
}

// Takes a string and a number, as a command's input routines would.
int EchoCommand()
{
    char text[500], word[500];
    GetNextString(text, sizeof text);
    if (strcmp(text, "!") == 0) {
        ConsolePrintf("Echo cancelled\n");
        return 0;
    }
    GetNextWord(word, sizeof word);
    double number = 0;
    if (strcmp(word, "!") == 0 || !ParseDouble(word, &number)) {
        ConsolePrintf("Echo cancelled\n");
        return 0;
    }
    ConsolePrintf("Echo: [%s] %g\n", text, number);
    return 1;
}

class Dispatch : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        g_runs = 0;
        g_depth_seen = -1;
        g_current_seen = nullptr;
        test_ = RegisterCommand("Test", TestCommand);
        RegisterCommand("Echo", EchoCommand);
    }
    // Types the lines and returns the console text they produced, from the
    // prompt line they were typed on.
    std::string Session(const std::vector<std::string>& lines)
    {
        size_t from = ConsoleLines().size() - 1;
        for (const std::string& l : lines) TypeLine(l.c_str());
        return ConsoleTextFrom(from);
    }
    COMMAND* test_ = nullptr;
};

TEST_F(Dispatch, TypedLinesRunCommands)
{
    struct Case {
        std::vector<std::string> typed;
        std::string console;
        int runs;
    } cases[] = {
        {{"hello"}, "Command: hello\nUnknown Command: hello\nCommand: ", 0},
        {{"tEsT"}, "Command: tEsT\ntest ran 1\nCommand: ", 1},
        {{"TEST", ""}, "Command: TEST\ntest ran 1\nCommand: \nTest\ntest ran 2\nCommand: ", 2},
        // Enter before any command ran only shows the prompt again.
        {{""}, "Command: \nCommand: ", 0},
        {{"! ! test"}, "Command: !\n!\ntest\ntest ran 1\nCommand: ", 1},
        {{"!"}, "Command: !\nCommand: ", 0},
        // An Enter that follows a skipped "!" is looked up as a name (the
        // byte is not printable, so the name shows empty).
        {{"! "}, "Command: !\n\nUnknown Command: \nCommand: ", 0},
        // Two names in one line: the second runs after the prompt came back.
        {{"test test"}, "Command: test\ntest\ntest ran 1\nCommand: test ran 2\nCommand: ", 2},
        // A blank inside quotes is typed, not entered: the quoted text is
        // echoed on one line.
        {{"echo \"two words\" 12.5"},
         "Command: echo\n\"two words\"\n12.5\nEcho: [two words] 12.5\nCommand: ",
         0},
        {{"echo !"}, "Command: echo\n!\nEcho cancelled\nCommand: ", 0},
    };
    for (const Case& c : cases) {
        g_runs = 0;
        LastCommand = nullptr;
        std::string typed;
        for (const std::string& t : c.typed) typed += "[" + t + "]";
        EXPECT_EQ(Session(c.typed), c.console) << "typed " << typed;
        EXPECT_EQ(g_runs, c.runs) << "typed " << typed;
        EXPECT_STREQ(CommandBuffer, "") << "typed " << typed;
    }
}

TEST_F(Dispatch, TheNewestRegistrationOfANameHidesTheOlder)
{
    RegisterCommand("TEST", OtherCommand);
    EXPECT_EQ(FindCommand("test")->handler, OtherCommand);
    EXPECT_EQ(FindCommand("Echo")->handler, EchoCommand);
    EXPECT_EQ(FindCommand("Tes"), nullptr);
    // The kernel command family registers first: its first row (the
    // Boolean union) is the oldest, its qm alias next.
    COMMAND* oldest = CommandList;
    while (oldest->older) oldest = oldest->older;
    EXPECT_STREQ(oldest->name, "bu");
    EXPECT_EQ(FindCommand("qmbu")->older, oldest);
    EXPECT_EQ(Session({"test"}), "Command: test\nother ran\nCommand: ");
    EXPECT_EQ(CommandList->newer, nullptr);
    EXPECT_EQ(CommandList->older->newer, CommandList);
}

TEST_F(Dispatch, TheBracketAndTheLastCommand)
{
    RunCommand(test_);
    EXPECT_EQ(g_depth_seen, 1);
    EXPECT_EQ(g_current_seen, test_);
    EXPECT_EQ(CommandDepth, 0);
    EXPECT_EQ(CurrentCommand, nullptr);
    EXPECT_EQ(LastCommand, test_);
    EXPECT_EQ(DocumentModified, 0)
        << "a command that changes nothing leaves the document unmodified";

    // Enter after Delete repeats the command that ran before Delete.
    COMMAND* del = RegisterCommand("Delete", OtherCommand);
    RunCommand(del);
    EXPECT_EQ(LastCommand, test_);
    ShowCommandPrompt();
    EXPECT_EQ(Session({""}), "Command: \nTest\ntest ran 2\nCommand: ");

    RunCommand(nullptr);
    COMMAND* empty = RegisterCommand("Empty", nullptr);
    RunCommand(empty);
    EXPECT_EQ(LastCommand, test_) << "a record without a handler is not run";
}

TEST_F(Dispatch, TransparentCommands)
{
    COMMAND* t = RegisterTransparentCommand("Peek", TestCommand);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->transparent, 1);
    EXPECT_EQ(RunTransparentCommand("nothing"), 0);
    EXPECT_EQ(RunTransparentCommand("echo"), 1) << "a word naming a plain command is consumed";
    EXPECT_EQ(g_runs, 0) << "but not run";
    EXPECT_EQ(RunTransparentCommand("PEEK"), 1);
    EXPECT_EQ(g_runs, 1);
    EXPECT_EQ(g_depth_seen, 0) << "run directly, outside the bracket";
    EXPECT_EQ(LastCommand, nullptr);
    // At the idle prompt it runs like any other command.
    ShowCommandPrompt();
    EXPECT_EQ(Session({"peek"}), "Command: peek\ntest ran 2\nCommand: ");
    EXPECT_EQ(LastCommand, t);
}

TEST_F(Dispatch, ProducersAppendItems)
{
    struct Case {
        int (*producer)(const char*);
        const char* text;
        const char* queue;
        const char* echo;  // the echo after the prompt, or null
    } cases[] = {
        {QueueCommandWord, "Line", " Line", nullptr},
        {QueueCommandWord, "", " \xff", nullptr},
        {QueueCommand, "", " \xff", nullptr},
        {QueueCommand, "ZoomX 1.1", " ZoomX 1.1", "ZoomX 1.1"},
        {QueueCancelAndCommand, "Line", " ! Line", "Line"},
    };
    for (const Case& c : cases) {
        CommandBuffer[0] = 0;
        ShowCommandPrompt();
        size_t lines = ConsoleLines().size();
        EXPECT_EQ(c.producer(c.text), 1);
        EXPECT_STREQ(CommandBuffer, c.queue) << c.text;
        if (c.echo)
            EXPECT_EQ(ConsoleLines().end()[-2], std::string("Command: ") + c.echo) << c.text;
        else
            EXPECT_EQ(ConsoleLines().size(), lines) << c.text;
    }
    CommandBuffer[0] = 0;
}

TEST_F(Dispatch, AFullQueueRefusesTextAndKeepsWhatItHolds)
{
    // Fill the queue to 3 bytes short of its capacity.
    std::string held = " " + std::string(CommandBufferSize - 1 - 1 - 3, 'a');
    strcpy(CommandBuffer, held.c_str());
    EXPECT_EQ(CommandQueueRoom(), 3);
    int beeps = headless::BeepCount();
    EXPECT_EQ(QueueCommandWord("abc"), 0) << "a blank and three bytes do not fit in three";
    EXPECT_EQ(QueueCancelAndCommand("x"), 0);
    EXPECT_EQ(headless::BeepCount(), beeps + 2);
    EXPECT_EQ(std::string(CommandBuffer), held);
    EXPECT_EQ(ConsoleLines().end()[-2], "The command queue is full: the text was not queued.");
    EXPECT_EQ(QueueCommandWord("ab"), 1) << "exactly the room left";
    EXPECT_EQ(CommandQueueRoom(), 0);
    EXPECT_EQ(std::string(CommandBuffer), held + " ab");
    CommandBuffer[0] = 0;
}

TEST_F(Dispatch, APasteLargerThanTheQueueIsRefusedWhole)
{
    auto put_clipboard = [](const std::string& text) {
        HGLOBAL h = GlobalAlloc(GHND, text.size() + 1);
        memcpy(GlobalLock(h), text.c_str(), text.size() + 1);
        GlobalUnlock(h);
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        SetClipboardData(CF_TEXT, h);
        CloseClipboard();
    };
    // Pasted lines are entered through the pane that has the focus: the
    // History window, shown with F2.
    headless::KeyDown(VK_F2);
    RunUntilIdle();
    ASSERT_EQ(GetFocus(), Console->history_pane.window);
    QueueCommandWord("test");
    std::string big;
    while (big.size() < (size_t)CommandBufferSize) big += "test\r\n";
    put_clipboard(big);
    int beeps = headless::BeepCount();
    headless::KeyDown('V', headless::Ctrl);
    PumpMessages();  // the key, without running the queue
    EXPECT_EQ(headless::BeepCount(), beeps + 1);
    EXPECT_STREQ(CommandBuffer, " test") << "the queue holds what it held";
    EXPECT_EQ(ConsoleLines().end()[-2],
              "Command: The command queue is full: the text was not queued.");
    RunUntilIdle();
    EXPECT_EQ(g_runs, 1);

    put_clipboard("test\r\ntest\r\n");
    size_t from = ConsoleLines().size() - 1;
    headless::KeyDown('V', headless::Ctrl);
    RunUntilIdle();
    EXPECT_EQ(g_runs, 3) << "a paste that fits runs its lines";
    EXPECT_EQ(ConsoleTextFrom(from),
              "Command: test\ntest\ntest ran 2\nCommand: test ran 3\nCommand: ");
}

TEST_F(Dispatch, BlanksOnlyAreConsumedSilently)
{
    QueueCommandWord("   \t ");
    size_t from = ConsoleLines().size() - 1;
    RunUntilIdle();
    EXPECT_STREQ(CommandBuffer, "");
    EXPECT_EQ(ConsoleTextFrom(from), "Command: \nCommand: ");
}

}  // namespace

}  // namespace command_test
