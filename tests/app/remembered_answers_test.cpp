// The answers commands keep for the rest of the run: ForgetRememberedAnswers
// gives each noted variable (a number, an array, a record) its first value,
// and a program started again offers the first defaults, not the answers
// of the run before it.
#include "commands/cmd_fixture.h"
#include "core/remembered.h"

#include <gtest/gtest.h>

#include <string>

namespace remembered_answers_test {

namespace {

struct Pair {
    int n;
    double x;
};

double Number = 1.5;
int Counts[3] = {1, 2, 3};
Pair Record = {4, -0.25};
const RememberedAnswers kTestRemembered(Number, Counts, Record);

TEST(RememberedAnswers, ForgetGivesEachNotedVariableItsFirstValue)
{
    Number = 7;
    Counts[0] = Counts[2] = 9;
    Record = {0, 3};
    ForgetRememberedAnswers();
    EXPECT_EQ(Number, 1.5);
    EXPECT_EQ(Counts[0], 1);
    EXPECT_EQ(Counts[1], 2);
    EXPECT_EQ(Counts[2], 3);
    EXPECT_EQ(Record.n, 4);
    EXPECT_EQ(Record.x, -0.25);
    // Forgetting again changes nothing.
    ForgetRememberedAnswers();
    EXPECT_EQ(Number, 1.5);
    EXPECT_EQ(Counts[2], 3);
}

class AnswersOfARun : public cmdtest::CommandTest {};

// An answer, given and then cancelled past, is offered next in the same
// run; a new start offers the first default again.
TEST_F(AnswersOfARun, AreForgottenByTheNextStart)
{
    const struct {
        const char* command;
        const char* answer;  // typed, then a cancel
        const char* ask;     // typed to see the default, then a cancel
        const char* kept;    // the prompt with the answer
        const char* first;   // the prompt with the first default
    } cases[] = {
        {"fltc", "Radius\r2.5\r!\r", "Radius\r!\r", "Radius<2.5>", "Radius<0>"},
        {"Polygon", "7\r!\r", "!\r", "Number of sides <7>", "Number of sides <4>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        std::string text;
        Run(c.command, c.answer, &text);
        Run(c.command, c.ask, &text);
        cmdtest::ExpectPrompts(text, c.kept);
        Close();
        ASSERT_TRUE(Start());
        Run(c.command, c.ask, &text);
        cmdtest::ExpectPrompts(text, c.first);
        EXPECT_EQ(text.find(c.kept), std::string::npos) << text;
    }
}

// The arm paused while off stays paused for the run only: a new start
// finds it running (a run left paused made the next one's arm ignore
// every report).
TEST_F(AnswersOfARun, ANewStartFindsTheArmNotPaused)
{
    const std::string paused = "Command: PauseMscribe\nMicroScribe Paused.\nCommand: ";
    EXPECT_EQ(Typed({"PauseMscribe"}), paused);
    Close();
    ASSERT_TRUE(Start());
    EXPECT_EQ(Typed({"PauseMscribe"}), paused);
    EXPECT_EQ(Typed({"PauseMscribe"}), "Command: PauseMscribe\nMicroScribe Resumed.\nCommand: ");
}

}  // namespace

}  // namespace remembered_answers_test
