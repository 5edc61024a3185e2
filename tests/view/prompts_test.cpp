// The prompted values at the command line: numbers and integers with and
// without defaults, words, and the ways a request ends (Enter, "!",
// Escape), with clicks in a viewport ignored; a word that is not such a
// number is refused and the prompt asked again.
#include "app/app_harness.h"
#include "core/command.h"
#include "platform/test.h"
#include "view/prompts.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace prompts_test {

namespace {

using apptest::AppTest;

class PromptedValues : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
    }
};

TEST_F(PromptedValues, NumbersTakeTheirDefaultOnEnterAndRefuseOtherWords)
{
    struct Case {
        const char* word;  // "" for a bare Enter
        int has_default;
        int rc;
        double want;
        const char* shown;
    } cases[] = {
        {"", 1, 0, 2.5, "Width <2.5>: "}, {"-4e2", 1, 0, -400, "Width <2.5>: "},
        {"7", 0, 0, 7, "Width: "},        {"!", 1, -1, 2.5, "Width <2.5>: "},
    };
    for (const Case& c : cases) {
        QueueCommandWord(c.word);
        double v = 2.5;
        EXPECT_EQ(GetReal("Width", c.has_default, &v), c.rc) << "'" << c.word << "'";
        EXPECT_EQ(v, c.want) << "'" << c.word << "'";
        EXPECT_EQ(apptest::CurrentLine(), c.shown);
    }
    struct IntCase {
        const char* word;
        int want;
    } ints[] = {{"", 3}, {"12", 12}, {"7.0", 7}, {"-2e1", -20}};
    for (const IntCase& c : ints) {
        QueueCommandWord(c.word);
        int v = 3;
        EXPECT_EQ(GetInteger(nullptr, 1, &v), 0) << "'" << c.word << "'";
        EXPECT_EQ(v, c.want) << "'" << c.word << "'";
        EXPECT_EQ(apptest::CurrentLine(), "Choose a Number <3>: ");
    }
}

// Every bad form at a number prompt is refused with what the prompt takes,
// the prompt is asked again, and the value is left alone; the next good
// answer is taken.  A bare Enter without a default asks again too.
TEST_F(PromptedValues, BadWordsAreRefusedAndAskedAgain)
{
    RegisterCommand("Sphere2", [] { return 1; });
    struct Case {
        const char* word;
        const char* refusal;  // null: no refusal line, only what is wanted
    } cases[] = {
        {"40,3", "40,3 isn't an answer here (! cancels the command)."},
        {"0.5x", "0.5x isn't an answer here (! cancels the command)."},
        {"abc", "abc isn't an answer here (! cancels the command)."},
        {"1e999", "1e999 isn't an answer here (! cancels the command)."},
        {"nan", "nan isn't an answer here (! cancels the command)."},
        {"Sphere2", "Sphere2 can't run while another command waits for input (! cancels it)."},
        {"", nullptr},
    };
    for (int integer = 0; integer < 2; ++integer) {
        for (const Case& c : cases) {
            const size_t from = apptest::ConsoleLines().size() - 1;
            headless::Type((std::string(c.word) + "\r9\r").c_str());
            double v = 2.5;
            int n = 3;
            const int rc = integer ? GetInteger("Sides", 0, &n) : GetReal("Width", 0, &v);
            const std::string text = apptest::ConsoleTextFrom(from);
            EXPECT_EQ(rc, 0) << text;
            EXPECT_EQ(integer ? n : v, 9) << text;
            const std::string prompt = integer ? "Sides: " : "Width: ";
            const std::string wanted = integer ? "Type a whole number." : "Type a number.";
            std::string want = prompt + c.word + "\n";
            if (c.refusal) want += std::string(c.refusal) + "\n";
            want += wanted + "\n" + prompt + "9\n";
            EXPECT_NE(text.find(want), std::string::npos) << "'" << c.word << "'\n" << text;
        }
    }
    // A fraction is no whole number; with a default the wanted line says
    // that Enter keeps it.  "!" still cancels after a refusal.
    const size_t from = apptest::ConsoleLines().size() - 1;
    headless::Type("3.5\r!\r");
    int n = 3;
    EXPECT_EQ(GetInteger("Sides", 1, &n), -1);
    EXPECT_EQ(n, 3);
    EXPECT_NE(apptest::ConsoleTextFrom(from).find(
                  "3.5 isn't an answer here (! cancels the command).\n"
                  "Type a whole number, or Enter to keep the default.\nSides <3>: !"),
              std::string::npos)
        << apptest::ConsoleTextFrom(from);
}

TEST_F(PromptedValues, StringsTakeOneWordCutToTheirSize)
{
    char text[6] = "old";
    QueueCommandWord("");
    EXPECT_EQ(GetString("Name", 1, text, sizeof text), 0);
    EXPECT_STREQ(text, "old");
    QueueCommandWord("");
    EXPECT_EQ(GetString(nullptr, 0, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(apptest::CurrentLine(), "Enter text: ");
    QueueCommandWord("abcdefgh");
    EXPECT_EQ(GetString("Name", 0, text, sizeof text), 0);
    EXPECT_STREQ(text, "abcde");
    QueueCommandWord("!");
    EXPECT_EQ(GetString("Name", 0, text, sizeof text), -1);
    EXPECT_STREQ(text, "abcde");
}

TEST_F(PromptedValues, AClickWhileWaitingIsIgnoredAndEscapeCancels)
{
    VIEWPORT* active = ActiveViewport;
    VIEWPORT* other = active->next ? active->next : active->prev;
    ASSERT_NE(other, nullptr);
    PostMessage(other->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
    PostMessage(other->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
    headless::Type("4\r", headless::After(100));
    double v = 1;
    EXPECT_EQ(GetReal("Height", 1, &v), 0);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(ActiveViewport, active);
    headless::KeyDown(VK_ESCAPE, 0, headless::After(50));
    EXPECT_EQ(GetReal("Height", 1, &v), -1);
    EXPECT_EQ(v, 4);
}

}  // namespace

}  // namespace prompts_test
