// The program's 8-bit character set against UTF-8: a table of system texts
// with the program's text or the refusal they must give, and every byte of
// the set through UTF-8 and back.
#include "platform/charset.h"

#include <gtest/gtest.h>

#include <string>

namespace charset_test {

namespace {

TEST(CharsetTest, Utf8InTheProgramsSet)
{
    struct Case {
        const char* utf8;
        const char* want;  // nullptr: refused
        size_t bad;        // where, when refused
    } cases[] = {
        {"Caf\xC3\xA9", "Caf\xE9", 0},
        {"x\xE2\x82\xACy", "x\x80y", 0},             // the euro sign has a place
        {"\xE2\x80\x9Cq\xE2\x80\x9D", "\x93q\x94", 0},  // curly quotes
        {"\xC3\xBF", "\xFF", 0},
        {"ab\xE2\x98\x83" "cd", nullptr, 2},  // a snowman has none
        {"\xC5\x81", nullptr, 0},             // nor L with a stroke
        {"Caf\xC3", nullptr, 3},              // cut short
        {"\xC0\xAF", nullptr, 0},             // overlong
        {"\xED\xA0\x80", nullptr, 0},         // a surrogate
        {"\x80", nullptr, 0},                 // a lone continuation byte
        {"\xF0\x9F\x98\x80", nullptr, 0},     // beyond the basic plane
        {"", "", 0},
    };
    for (const Case& c : cases) {
        std::string out = "unchanged";
        size_t bad = 99;
        bool ok = plat::Utf8ToCp1252(c.utf8, &out, &bad);
        EXPECT_EQ(ok, c.want != nullptr) << c.utf8;
        if (c.want) {
            EXPECT_EQ(out, c.want) << c.utf8;
        } else {
            EXPECT_EQ(out, "unchanged") << c.utf8;
            EXPECT_EQ(bad, c.bad) << c.utf8;
        }
    }
}

TEST(CharsetTest, EveryByteOfTheSetRoundTrips)
{
    int printable = 0;
    for (int b = 1; b < 256; ++b) {
        std::string one(1, (char)b);
        std::string utf8 = plat::Cp1252ToUtf8(one), back;
        bool hole = plat::Cp1252CodePoint((unsigned char)b) == 0;
        if (hole) {
            EXPECT_EQ(utf8, "\xEF\xBF\xBD") << b;
            continue;
        }
        ASSERT_TRUE(plat::Utf8ToCp1252(utf8, &back)) << b;
        EXPECT_EQ(back, one) << b;
        printable += plat::Cp1252Printable((unsigned char)b);
    }
    // 256 less 32 control codes, DEL, NUL's place and the five holes.
    EXPECT_EQ(printable, 256 - 32 - 1 - 5);
}

}  // namespace

}  // namespace charset_test
