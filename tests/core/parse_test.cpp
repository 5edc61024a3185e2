// The command input parser: taking words and strings off the queue, words
// in a text, number and coordinate readers, options and prompts.
#include "app/app_harness.h"
#include "core/command.h"
#include "core/parse.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace parse_test {

namespace {

// The queue is valid only between SetUp and TearDown. The ASSERT in SetUp keeps a test body from
// running when the buffers could not be allocated.
class QueueTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(AllocCommandBuffers(), 1); }
    void TearDown() override { FreeCommandBuffers(); }
    // Replaces the whole queue and checks no length, so the text with its terminator must fit in
    // CommandBuffer.
    void Queue(const char* text) { strcpy(CommandBuffer, text); }
};

// What a sequence of takes gives, and what stays queued.
TEST_F(QueueTest, TakesWordsAndStringsOffTheFront)
{
    struct Case {
        const char* queue;
        const char* takes;  // 'w' GetNextWord, 's' GetNextString
        std::vector<std::string> items;
        const char* rest;
    } cases[] = {
        {" Line 1,2,3", "w", {"Line"}, " 1,2,3"},
        {"\t\n Circle\r\n", "ww", {"Circle", ""}, ""},
        {" \xff", "w", {"\xff"}, ""},  // the Enter byte is a word of its own, never a blank
        {" \"my file.3dm\" next", "s", {"my file.3dm"}, " next"},
        {" \"unclosed rest of it", "s", {"unclosed rest of it"}, ""},
        {" plain word", "s", {"plain"}, " word"},
        {"   ", "s", {""}, ""},
        {" \"\" x", "sw", {"", "x"}, ""},
        {" a\"b c", "ss", {"a\"b", "c"}, ""},  // a quote inside a word does not start a string
    };
    for (const Case& c : cases) {
        Queue(c.queue);
        for (size_t i = 0; i < strlen(c.takes); ++i) {
            // Filled beforehand so that a take which writes nothing is told apart from one that
            // gives an empty item.
            char out[500] = "unchanged";
            int whole =
                c.takes[i] == 'w' ? GetNextWord(out, sizeof out) : GetNextString(out, sizeof out);
            EXPECT_EQ(whole, 1);
            EXPECT_EQ(out, c.items[i]) << "queue \"" << c.queue << "\", take " << i;
        }
        EXPECT_STREQ(CommandBuffer, c.rest) << "queue \"" << c.queue << "\"";
    }
}

TEST_F(QueueTest, ALongItemIsCutToTheFieldAndTakenWhole)
{
    // 700 letters exceed the 499 that fit in the field beside the terminator.
    std::string word(700, 'w');
    Queue((" " + word + " next").c_str());
    char out[500];
    EXPECT_EQ(GetNextWord(out, sizeof out), 0) << "the cut is reported";
    EXPECT_EQ(std::string(out), word.substr(0, 499));
    EXPECT_STREQ(CommandBuffer, " next") << "no tail of the word is left to run as a command";

    Queue((" \"" + word + "\" after").c_str());
    // Room for seven letters and the terminator. The take must still go past the closing quote,
    // far beyond what fits, so that only " after" stays queued.
    char small[8];
    EXPECT_EQ(GetNextString(small, sizeof small), 0);
    EXPECT_STREQ(small, "wwwwwww");
    EXPECT_STREQ(CommandBuffer, " after");
}

TEST(Words, InAText)
{
    EXPECT_EQ(CountWords(""), 0);
    EXPECT_EQ(CountWords(" \t a bb\n ccc \v"), 3);
    EXPECT_EQ(CountWords("\xe9t\xe9 \xff"), 2) << "bytes above 127 are never blanks";
    const char* t = "  zero one\ttwo ";
    // NthWord gives the text from the start of that word to the end, not the word alone;
    // CopyNthWord and CompareNthWord stop at the word's end.
    EXPECT_STREQ(NthWord(t, 0), "zero one\ttwo ");
    EXPECT_STREQ(NthWord(t, 2), "two ");
    EXPECT_EQ(NthWord(t, 3), nullptr);
    EXPECT_EQ(NthWord(t, -1), nullptr);

    // Three letters and the terminator fit, so "one" is copied whole and "zero" becomes "zer".
    // CopyNthWord returns 1 even for the cut word, unlike GetNextWord, which returns 0 for a cut.
    char out[4] = "old";
    EXPECT_EQ(CopyNthWord(out, sizeof out, t, 3), 0);
    EXPECT_STREQ(out, "old") << "a missing word leaves the field alone";
    EXPECT_EQ(CopyNthWord(out, sizeof out, t, 1), 1);
    EXPECT_STREQ(out, "one");
    EXPECT_EQ(CopyNthWord(out, sizeof out, t, 0), 1);
    EXPECT_STREQ(out, "zer") << "cut to the field";
    // With no word in the text, CopyFirstWord empties the field, where CopyNthWord leaves the old
    // content.
    CopyFirstWord(out, sizeof out, " \t ");
    EXPECT_STREQ(out, "");

    // Case is ignored, but the whole word must match: "on" is not equal to "one".
    EXPECT_EQ(CompareNthWord("ONE", t, 1), 0);
    EXPECT_NE(CompareNthWord("on", t, 1), 0);
    EXPECT_EQ(CompareNthWord("", t, 5), 0) << "a missing word compares as empty";
    EXPECT_NE(CompareNthWord("x", t, 5), 0);

    char line[] = "first\nsecond";
    // The result points at the terminator in both cases: where the newline was, or at the end of a
    // text without one.
    EXPECT_EQ(CutAtNewline(line), line + 5);
    EXPECT_STREQ(line, "first");
    char none[] = "single";
    EXPECT_EQ(CutAtNewline(none), none + 6);
    // Counts the marks, not the parts between them, so the empty part in "1,2,,3" changes nothing.
    EXPECT_EQ(CountCommas("1,2,,3"), 3);
    EXPECT_EQ(CountAngleMarks("5<30<"), 2);
    EXPECT_EQ(IsBlankChar(0xFF), 0);
    EXPECT_EQ(IsBlankChar('\v'), 1);
}

TEST(Numbers, ReadersAcceptAndRefuse)
{
    // These readers take the number at the front and ignore what follows, so "12abc" gives 12.
    // ParseNumberWord and ParseIntWord, tested further down, refuse such a text.
    struct Case {
        const char* text;
        bool ok;
        double value;
    } reals[] = {
        {"12abc", true, 12}, {"  -1.5e3", true, -1500}, {".5", true, 0.5}, {"", false, 0},
        {" \t", false, 0},   {"abc", false, 0},         {"+7", true, 7},
    };
    for (const Case& c : reals) {
        // On refusal the target must keep its old value, so it starts at -99, which no accepted
        // case gives.
        double v = -99;
        EXPECT_EQ(ParseDouble(c.text, &v), c.ok ? 1 : 0) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : -99) << c.text;
    }
    double d = 3;
    EXPECT_EQ(ParseDouble(nullptr, &d), 0);

    // A value outside the range of int is refused, not wrapped or clamped: 2147483647 is read and
    // 2147483648 is not. The twenty nines do not fit in 64 bits either.
    struct IntCase {
        const char* text;
        bool ok;
        int value;
    } ints[] = {
        {"42", true, 42},
        {" -7x", true, -7},
        {"2147483647", true, 2147483647},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"x1", false, 0},
        {"", false, 0},
    };
    for (const IntCase& c : ints) {
        int v = -99;
        EXPECT_EQ(ParseInt(c.text, &v), c.ok ? 1 : 0) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : -99) << c.text;
    }

    // Eight digits fill the 32 bits; "100000000" needs a 33rd and is refused. A single minus sign
    // is accepted and wraps, so "-1" gives 0xFFFFFFFF.
    struct HexCase {
        const char* text;
        bool ok;
        unsigned value;
    } hexes[] = {
        {"ff", true, 0xFF},      {"0x1A", true, 0x1A},      {"FFFFFFFF", true, 0xFFFFFFFFu},
        {"100000000", false, 0}, {"-1", true, 0xFFFFFFFFu}, {"g", false, 0},
        {"--1", false, 0},
    };
    for (const HexCase& c : hexes) {
        unsigned v = 99;
        EXPECT_EQ(ParseHex(c.text, &v), c.ok ? 1 : 0) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 99u) << c.text;
    }
}

// A typed value is the whole word: what a prompt or a dialog field reads.
TEST(Numbers, TypedValuesAreWholeWords)
{
    // Blanks around the number are allowed, anything else beside it is not. "1e999" is too large
    // for a double and is refused, while "1e-999" is too small and is accepted as 0. The words for
    // not-a-number and infinity are refused although strtod would read them.
    struct Case {
        const char* text;
        bool ok;
        double value;
    } reals[] = {
        {"12", true, 12},     {" -1.5e3 ", true, -1500}, {".5", true, 0.5}, {"+7", true, 7},
        {"12abc", false, 0},  {"0.5x", false, 0},        {"40,3", false, 0}, {"40,3,0", false, 0},
        {"5<30", false, 0},   {"abc", false, 0},         {"", false, 0},     {"  ", false, 0},
        {"nan", false, 0},    {"-inf", false, 0},        {"1e999", false, 0}, {"1 2", false, 0},
        {"1e-999", true, 0},  {"-0", true, 0},
    };
    for (const Case& c : reals) {
        double v = -99;
        EXPECT_EQ(ParseNumberWord(c.text, &v), c.ok ? 1 : 0) << c.text;
        // -0.0 and 0 compare equal, so the case "-0" accepts either sign of zero.
        EXPECT_EQ(v, c.ok ? c.value : -99) << c.text;
    }
    double d = 3;
    EXPECT_EQ(ParseNumberWord(nullptr, &d), 0);

    // What counts is the value, not the spelling: "3.0" and "3e2" are whole numbers and pass,
    // "3.5" is not. Both ends of the int range are accepted and the next value beyond each is
    // refused.
    struct IntCase {
        const char* text;
        bool ok;
        int value;
    } ints[] = {
        {"42", true, 42},          {"3.0", true, 3},          {"3e2", true, 300},
        {"-7", true, -7},          {"3.5", false, 0},         {"-7x", false, 0},
        {"2147483647", true, 2147483647}, {"2147483648", false, 0}, {"-2147483648", true, INT_MIN},
        {"-2147483649", false, 0}, {"abc", false, 0},        {"1e999", false, 0},
    };
    for (const IntCase& c : ints) {
        int v = -99;
        EXPECT_EQ(ParseIntWord(c.text, &v), c.ok ? 1 : 0) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : -99) << c.text;
    }
}

TEST(Numbers, CoordinateForms)
{
    double p[3] = {9, 9, 9};
    EXPECT_EQ(ParsePoint3d("1,2,3", p), 1);
    // The weights give each coordinate its own digit, 1 + 20 + 300 = 321, so swapped coordinates
    // would show.
    EXPECT_EQ(p[0] + 10 * p[1] + 100 * p[2], 321);
    EXPECT_EQ(ParsePoint3d("0, 0, 0", p), 1) << "blanks after the commas";
    EXPECT_EQ(p[0] + p[1] + p[2], 0);
    for (const char* bad : {"1,,3", "1,2", "1,2,3,4", "a,2,3", ",2,3", "1x,2,3", "1,2,3x",
                            "nan,0,0", "1e999,0,0"}) {
        // Set again for each text, because a refused one must not leave even a good first part
        // behind: "1,2,3x" has to leave 9 here, not 1.
        p[0] = 9;
        EXPECT_EQ(ParsePoint3d(bad, p), 0) << bad;
        EXPECT_EQ(p[0], 9) << bad;
    }
    // A part far longer than any fixed scratch field is read, not overrun.
    std::string longpart = std::string(5000, ' ') + "4";
    EXPECT_EQ(ParsePoint3d((longpart + ",5,6").c_str(), p), 1);
    EXPECT_EQ(p[0], 4);

    double q[2] = {9, 9};
    EXPECT_EQ(ParsePoint2d("1.5,-2", q), 1);
    EXPECT_EQ(q[0], 1.5);
    EXPECT_EQ(q[1], -2);
    EXPECT_EQ(ParsePoint2d("1,", q), 0);
    EXPECT_EQ(ParsePoint2d("1,2x", q), 0) << "a part is a whole number";
    EXPECT_EQ(ParsePolar("5<30deg", &q[0], &q[1]), 0);
    EXPECT_EQ(ParsePoint2d(",1", q), 0);
    // The texts here separate the reasons for refusal. "1," and 98 zeros make 100 characters,
    // which is too long. Without the "1" there are 99, but the first part is empty; "7" and 98
    // zeros also make 99, but have no comma. "7," and 97 zeros make 99 with both parts, and are
    // read.
    std::string hundred = "1," + std::string(98, '0');
    EXPECT_EQ(hundred.size(), 100u);
    EXPECT_EQ(ParsePoint2d(hundred.c_str(), q), 0) << "100 characters or more";
    EXPECT_EQ(ParsePoint2d(hundred.substr(1).c_str(), q), 0)
        << "99 characters but no part before the comma";
    EXPECT_EQ(ParsePoint2d(("7" + hundred.substr(2)).c_str(), q), 0) << "no comma";
    EXPECT_EQ(ParsePoint2d(("7," + std::string(97, '0')).c_str(), q), 1) << "99 characters";

    double angle = 9, distance = 9;
    // The text has the distance before the mark and the angle after it, while the angle is the
    // first output. It is handed over as typed, 30, without conversion to radians.
    EXPECT_EQ(ParsePolar("5<30", &angle, &distance), 1);
    EXPECT_EQ(angle, 30);
    EXPECT_EQ(distance, 5);
    EXPECT_EQ(ParsePolar("<30", &angle, &distance), 0) << "a text that begins with the angle mark";
    EXPECT_EQ(ParsePolar("5<", &angle, &distance), 0);
    EXPECT_EQ(ParsePolar("5<3<0", &angle, &distance), 0);

    int quad[4] = {0, 0, 0, 0};
    EXPECT_EQ(ParseIntQuad("10,20,300,400", quad), 1);
    EXPECT_EQ(quad[0] + quad[1] + quad[2] + quad[3], 730);
    EXPECT_EQ(ParseIntQuad("10,20,,400", quad), 0);
    EXPECT_EQ(ParseIntQuad("10,20,30", quad), 0);
    EXPECT_EQ(quad[0], 10);
}

TEST(Options, MatchByWholeNameOrUniquePrefix)
{
    // A whole name wins over a prefix: "line" also begins "Lines", yet gives index 1. Case is
    // ignored, blanks and commas both separate, and empty entries take no index, so "Close" is 0
    // in " , Close ,, Undo ".
    struct Case {
        const char* word;
        const char* options;
        int index;
    } cases[] = {
        {"c", "Close Undo", 0},    {"u", "Close,Undo", 1},     {"cl", "Cplane Close", 1},
        {"line", "Lines Line", 1}, {"LINES", "Lines Line", 0}, {"x", "Close Undo", -1},
        {"", "Only", 0},           {"closer", "Close", -1},    {"c", " , Close ,, Undo ", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchOption(c.word, c.options), c.index) << c.word << " in " << c.options;
}

using OptionMessages = apptest::AppTest;

TEST_F(OptionMessages, AnAmbiguousWordIsReported)
{
    EXPECT_EQ(MatchOption("c", "Cplane Close"), -1);
    // Printed while the idle prompt shows, the message follows it on its line.
    const std::vector<std::string> lines = apptest::ConsoleLines();
    // Stops the test when there are fewer than two lines, since the next line reads the second
    // from the end.
    ASSERT_GE(lines.size(), 2u) << "the message was not printed";
    EXPECT_EQ(lines.end()[-2], "Command: Ambiguous input - please uniquely identify an option.");
    // With "Only" as the single option an empty word is a unique prefix and matches; with two
    // options it is ambiguous.
    EXPECT_EQ(MatchOption("", "One Two"), -1) << "an empty word is a prefix of every option";
}

TEST(Prompts, AreBuiltWithOptionsAndColon)
{
    // No options, given as null or as an empty text, leave out the brackets. The blank before the
    // bracket comes with the options, so a null prompt still gives " (A): ".
    struct Case {
        const char* prompt;
        const char* options;
        const char* text;
    } cases[] = {
        {"Radius", "Diameter", "Radius (Diameter): "},
        {"Radius", nullptr, "Radius: "},
        {"Radius", "", "Radius: "},
        {nullptr, "A", " (A): "},
    };
    for (const Case& c : cases) {
        // The caller owns the returned text and releases it with free.
        char* text = MakePrompt(c.prompt, c.options);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
        free(text);
    }
}

}  // namespace

}  // namespace parse_test
