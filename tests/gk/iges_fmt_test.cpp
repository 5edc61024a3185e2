// Parameter texts the IGES writer puts in its lists, and the reader taking
// them back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "gk/iges/iges_fmt.h"
#include "gk/iges/igesr.h"
#include "gk_test_util.h"
#include "iges_fixture.h"

namespace iges_fmt_test {

namespace {

// Pins the layout of a real: a D exponent always, a digit on both sides of the point, and the
// length as the return value. Plain digits with D0 cover 0.1 to 123456789.125 here, while 1e-5 and
// 1e16 turn to a signed exponent of at least two digits. Negative zero keeps its sign.
TEST(IgesFormat, Reals)
{
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {1.0, "1.0D0"},
        {0.5, "0.5D0"},
        {1e-5, "1.0D-05"},
        {1.5e20, "1.5D+20"},
        {100.0, "100.0D0"},
        {-2.0, "-2.0D0"},
        {0.0, "0.0D0"},
        {-0.0, "-0.0D0"},
        {0.1, "0.1D0"},
        {123456789.125, "123456789.125D0"},
        {1e16, "1.0D+16"},
        {1.25e-300, "1.25D-300"},
        {1.0 / 3.0, "0.3333333333333333D0"},
        {-2.5e-7, "-2.5D-07"},
        {std::numeric_limits<double>::max(), "1.797693134862316D+308"},
    };
    for (const auto& c : cases) {
        char s[32];
        EXPECT_EQ(GK_IGES_FormatReal(c.x, s), static_cast<int>(std::string(c.text).size())) << c.text;
        EXPECT_STREQ(s, c.text);
    }
    // Set up before the bad values are formatted, so that their reports are caught.
    gktest::ReportCapture capture;
    for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
        // Starts as "x" so that the empty string below shows the formatter cleared the buffer on
        // failure.
        char s[32] = "x";
        EXPECT_EQ(GK_IGES_FormatReal(bad, s), GK_ILLEGAL_INPUT);
        EXPECT_STREQ(s, "");
    }
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: !isfinite(x)"));
}

TEST(IgesFormat, IntegersStringsAndDates)
{
    char s[64];
    // Written as a subtraction because 2147483648 does not fit an int. Ten digits and the sign
    // give 11.
    EXPECT_EQ(GK_IGES_FormatInteger(-2147483647 - 1, s), 11);
    EXPECT_STREQ(s, "-2147483648");
    EXPECT_EQ(GK_IGES_FormatInteger(124, s), 3);
    EXPECT_STREQ(s, "124");

    // The text ends at the first control or non-ASCII byte: "ab\ncd" keeps two characters, and a
    // leading 0x7f leaves nothing. Delimiters and blanks stay, since the count covers them. The
    // literal after \x7f is split so that "abc" is not taken for more hex digits.
    const struct {
        const char* text;
        const char* form;
    } strings[] = {
        {"MM", "2HMM"},          {"", ""},           {"ab\ncd", "2Hab"},  {"\x7f" "abc", ""},
        {"a,b;c", "5Ha,b;c"},    {"caf\xc3\xa9", "3Hcaf"}, {"  x ", "4H  x "},
    };
    for (const auto& c : strings) {
        EXPECT_EQ(GK_IGES_FormatHollerith(c.text, s, sizeof s), static_cast<int>(std::string(c.form).size()));
        EXPECT_STREQ(s, c.form);
    }
    const std::string long_text(120, 'q');
    // Returns the full length, 4 for "120H" and 120 for the text, though only seven characters and
    // the null fit in eight bytes.
    EXPECT_EQ(GK_IGES_FormatHollerith(long_text.c_str(), s, 8), 124);
    EXPECT_STREQ(s, "120Hqqq");
    EXPECT_EQ(GK_IGES_FormatHollerith(nullptr, s, sizeof s), 0);

    EXPECT_EQ(GK_IGES_FormatDate(1996, 12, 19, 14, 30, 5, s), 16);
    EXPECT_STREQ(s, "13H961219.143005");
    EXPECT_EQ(GK_IGES_FormatDate(2005, 1, 2, 3, 4, 5, s), 16);
    EXPECT_STREQ(s, "13H050102.030405");
    // The year is written with two digits, so 2100 comes out as 00, the same as 2000 would.
    EXPECT_EQ(GK_IGES_FormatDate(2100, 1, 1, 0, 0, 0, s), 16);
    EXPECT_STREQ(s, "13H000101.000000");
}

TEST(IgesFormat, ReaderTakesTheTextsBack)
{
    // Reals written and read back in a point entity: sixteen digits keep
    // the value to a few units in the last place.
    const double values[] = {1.0, 0.1, -1.0 / 3.0, 6.02214076e23, -1.602176634e-19, 12345.678901234567,
                             1e300, 5e-300, 0.0, 2.0 / 3.0, 1e-5, 1.5e20};
    // A window of three values moves along the twelve by one each time, giving ten files.
    for (size_t i = 0; i + 3 <= sizeof values / sizeof values[0]; ++i) {
        std::string params = "116";
        for (size_t k = 0; k < 3; ++k) {
            char s[32];
            GK_IGES_FormatReal(values[i + k], s);
            params += ",";
            params += s;
        }
        params += ";";
        igestest::Reader r(igestest::make_file({}, igestest::standard_global(), {{116, params}}));
        ASSERT_EQ(r.begin(), GK_SUCCESS);
        GK_IGES_ENTITY* e = nullptr;
        ASSERT_EQ(r.entity(1, &e), GK_SUCCESS) << params;
        // The bound is relative, so 0.0 has to come back exactly.
        for (size_t k = 0; k < 3; ++k)
            EXPECT_LE(std::fabs(e->point.point[k] - values[i + k]), 4e-16 * std::fabs(values[i + k])) << params;
    }
    // A string and a date in the Global section.
    char name[64], date[17];
    GK_IGES_FormatHollerith("written name", name, sizeof name);
    GK_IGES_FormatDate(2026, 12, 15, 1, 20, 42, date);
    // The formatted name and date stand in the Global text as they are, their own counts included;
    // fields left empty fall to the reader. The point entity is there to give the file a D and a P
    // section.
    igestest::Reader r(igestest::make_file(
        {}, {std::string("1H,,1H;,") + name + ",,,,32,38,6,308,15,,1.0,2,,1,0.2,", std::string(date) + ";"},
        {{116, "116,;"}}));
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    EXPECT_STREQ(r->sender_product_id, "written name");
    EXPECT_EQ(r->creation_date[0], 2026);
    EXPECT_EQ(r->creation_date[5], 42);
}

}  // namespace

}  // namespace iges_fmt_test
