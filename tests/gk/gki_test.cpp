// Dates and unit names of the library's text routines.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "gk/gki.h"
#include "gk_test_util.h"

namespace gki_test {

namespace {

TEST(GkText, TimeString)
{
    // The hook has to be in place before the first call, because the checks after the loop search
    // every message collected so far for an exact match.
    gktest::ReportCapture capture;
    const struct {
        int y, mo, d, h, mi, s;
        int rc;
        const char* text;
    } cases[] = {
        {1996, 12, 19, 14, 30, 5, 0, "19 Dec 1996 14:30:05"},
        {2026, 1, 2, 0, 0, 0, 0, "2 Jan 2026 00:00:00"},
        {999, 6, 30, 23, 59, 59, 0, "30 Jun  999 23:59:59"},
        {9999, 12, 31, 23, 59, 59, 0, "31 Dec 9999 23:59:59"},
        {1996, 13, 19, 14, 30, 5, GK_ILLEGAL_INPUT, ""},
        {1996, 12, 0, 14, 30, 5, GK_ILLEGAL_INPUT, ""},
        {10000, 1, 1, 0, 0, 0, GK_ILLEGAL_INPUT, ""},
        {1996, 12, 19, 24, 0, 0, GK_ILLEGAL_INPUT, ""},
        {1996, 12, 19, 0, 0, 60, GK_ILLEGAL_INPUT, ""},
    };
    for (const auto& c : cases) {
        // The longest text, such as "31 Dec 9999 23:59:59", has 20 characters, plus the
        // terminator.
        char text[21];
        // Filling the buffer first shows that a refused date empties the text instead of leaving
        // the old one.
        std::strcpy(text, "previous");
        EXPECT_EQ(GK_GetTimeString(c.y, c.mo, c.d, c.h, c.mi, c.s, text), c.rc);
        EXPECT_STREQ(text, c.text);
    }
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: year < 0 || year > 9999 || month < 1 || month > 12 || "
                            "date < 1 || date > 31"));
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: hour < 0 || hour > 23 || minute < 0 || minute > 59 || "
                            "second < 0 || second > 59"));
    EXPECT_EQ(GK_GetTimeString(1996, 12, 19, 0, 0, 0, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: !sTime"));
}

TEST(GkText, UnitNames)
{
    const struct {
        int capitalized, singular, code;
        const char* name;
    } cases[] = {
        {1, 0, 4, "Feet"},         {0, 1, 4, "foot"},       {1, 1, 0, "Unit"},
        {0, 0, 0, "units"},        {0, 1, 3, "user unit"},  {1, 0, 9, "Microns"},
        {0, 0, 11, "microinches"}, {1, 1, 2, "Millimeter"}, {0, 0, 1, "inches"},
        {1, 0, 12, "kept"},        {1, 0, -1, "kept"},
    };
    for (const auto& c : cases) {
        // Refilled for each row, so codes 12 and -1 show that an unknown unit returns 0 and leaves
        // the caller's text alone.
        char name[32] = "kept";
        EXPECT_EQ(GK_GetUnitName(c.capitalized, c.singular, c.code, name), 0);
        EXPECT_STREQ(name, c.name);
    }
    EXPECT_EQ(GK_GetUnitName(1, 1, 1, nullptr), GK_ILLEGAL_INPUT);
}

TEST(GkText, CurrentTimeIsUniversalTime)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // Clock readings on both sides of the call bracket the answer; a local time with an offset
    // from UTC would fall outside them.
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(GK_GetCurrentTime(&y, &mo, &d, &h, &mi, &s), 0);
    const std::time_t after = std::time(nullptr);
    // Seconds since 1970 from the civil calendar, without the C library.
    const int yy = mo <= 2 ? y - 1 : y;
    // Years start in March here, which puts the leap day last; 400 such years hold 146097 days.
    const int era = yy / 400, yoe = yy - era * 400;
    // Days since 1 March. For 1 January 1970, yy is 1969, era 4, yoe 369 and doy 306, so days is
    // 584388 + 135080 - 719468 = 0.
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long days = era * 146097L + (yoe * 365 + yoe / 4 - yoe / 100 + doy) - 719468;
    const long stamp = days * 86400 + h * 3600L + mi * 60L + s;
    EXPECT_GE(stamp, static_cast<long>(before));
    EXPECT_LE(stamp, static_cast<long>(after));
    // Each output is optional: null pointers are accepted and the call still succeeds.
    EXPECT_EQ(GK_GetCurrentTime(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

}  // namespace

}  // namespace gki_test
