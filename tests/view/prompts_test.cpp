// The prompted values at the command line: numbers and integers with and
// without defaults, words, and the ways a request ends (Enter, a word that
// is not a number, "!", Escape), with clicks in a viewport ignored.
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
        {"", 1, 0, 2.5, "Width <2.5>: "},     {"-4e2", 1, 0, -400, "Width <2.5>: "},
        {"abc", 1, -1, 2.5, "Width <2.5>: "}, {"7", 0, 0, 7, "Width: "},
        {"", 0, -1, 2.5, "Width: "},          {"!", 1, -1, 2.5, "Width <2.5>: "},
    };
    for (const Case& c : cases) {
        QueueCommandWord(c.word);
        double v = 2.5;
        EXPECT_EQ(GetReal("Width", c.has_default, &v), c.rc) << "'" << c.word << "'";
        EXPECT_EQ(v, c.want) << "'" << c.word << "'";
        EXPECT_EQ(apptest::CurrentLine(), c.shown);
    }
    // An integer is read as "%d" reads it: the leading digits of "7.9".
    struct IntCase {
        const char* word;
        int rc;
        int want;
    } ints[] = {{"", 0, 3}, {"12", 0, 12}, {"7.9", 0, 7}, {"x", -1, 3}};
    for (const IntCase& c : ints) {
        QueueCommandWord(c.word);
        int v = 3;
        EXPECT_EQ(GetInteger(nullptr, 1, &v), c.rc) << "'" << c.word << "'";
        EXPECT_EQ(v, c.want) << "'" << c.word << "'";
        EXPECT_EQ(apptest::CurrentLine(), "Choose a Number <3>: ");
    }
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
