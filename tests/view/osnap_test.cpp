// The snap words and names and the persistent snap, without a program
// around them.
#include "view/osnap.h"

#include <gtest/gtest.h>

#include <string>

namespace osnap_test {

namespace {

// Every word of the keyword table, in its order, with its number.
TEST(OsnapNames, EveryWordOfTheTableGivesItsNumber)
{
    const struct {
        const char* word;
        int number;
    } words[] = {
        {"nosnap", 0},
        {"near", 6},
        {"end", 1},
        {"e", 1},
        {"center", 7},
        {"cen", 7},
        {"knot", 3},
        {"mid", 2},
        {"midpoint", 2},
        {"midpt", 2},
        {"tan", 8},
        {"tangent", 8},
        {"tangentto", 8},
        {"point", 4},
        {"pt", 4},
        {"int", 5},
        {"inter", 5},
        {"intersection", 5},
        {"perp", 9},
        {"perpto", 9},
        {"perpendicular", 9},
        {"onsrf", 10},
        {"onface", 10},
        {"onsurface", 10},
        {"along", 11},
        {"alongtan", 12},
        {"alongtangent", 12},
        {"tanfrom", 12},
        {"tangentfrom", 12},
        {"alongperp", 13},
        {"alongperpendicular", 13},
        {"perpfrom", 13},
        {"perpendicularfrom", 13},
    };
    // The array takes its size from its rows, so adding or dropping a word fails here until the
    // count is changed too.
    EXPECT_EQ(std::size(words), 33u);
    for (const auto& w : words) {
        // No snap has the number -1, so a parse that returns 1 without storing anything fails even
        // for "nosnap", whose number is 0.
        int number = -1;
        EXPECT_EQ(ParseOsnapName(w.word, &number), 1) << w.word;
        EXPECT_EQ(number, w.number) << w.word;
        // Letter case is ignored.
        std::string upper = w.word;
        // toupper is undefined for negative values other than EOF, and plain char may be signed,
        // hence the cast.
        for (char& ch : upper) ch = (char)toupper((unsigned char)ch);
        // Reset, or the number left by the lower-case parse would satisfy the check below.
        number = -1;
        EXPECT_EQ(ParseOsnapName(upper.c_str(), &number), 1) << upper;
        EXPECT_EQ(number, w.number) << upper;
    }
    // Whole words only: no prefixes, no longer words, no blanks; the names
    // "none" and "perpendicularto" are not words of the table.
    for (const char* other : {"", "n", "en", "ends", "mi", "midp", "tangentt", " end", "end ",
                              "none", "perpendicularto", "snap"}) {
        // 77 is no snap number, so finding it unchanged shows that a refused word leaves the
        // caller's value alone.
        int number = 77;
        EXPECT_EQ(ParseOsnapName(other, &number), 0) << "'" << other << "'";
        EXPECT_EQ(number, 77) << "'" << other << "'";
    }
    int number = 77;
    EXPECT_EQ(ParseOsnapName(nullptr, &number), 0);
}

TEST(OsnapNames, NamesAndTheOneShotOnlyNumbers)
{
    // Indexed by snap number. A name need not parse back: number 9 is shown as "perpendicularto",
    // which the parser refuses.
    const char* const names[] = {
        "nosnap",      "end",
        "midpoint",    "knot",
        "point",       "intersection",
        "near",        "center",
        "tangentto",   "perpendicularto",
        "onsurface",   "along",
        "tangentfrom", "perpendicularfrom",
    };
    for (int n = 0; n < 14; ++n) {
        EXPECT_STREQ(OsnapName(n), names[n]) << n;
        EXPECT_EQ(IsOneShotOnlyOsnap(n), n >= 10 ? 1 : 0) << n;
    }
    // Both neighbours of the range 0 to 13 and two values far outside it fall back to "nosnap".
    for (int n : {-1, 14, 1000, -1000}) {
        EXPECT_STREQ(OsnapName(n), "nosnap") << n;
        EXPECT_EQ(IsOneShotOnlyOsnap(n), 0) << n;
    }
}

TEST(OsnapNames, ThePersistentSnapIsNeverOneShotOnly)
{
    // The setting outlives a call, so it is cleared first for the first row's previous value of 0
    // to hold.
    SetPersistentOsnap(0);
    // The rows form a chain and their order matters: each previous is the stored value of the row
    // before. Setting 10 after 9 returns 9 but stores 0, so the next row, setting 4, expects 0
    // back.
    struct {
        int set;
        int previous;
        int stored;
    } steps[] = {
        {1, 0, 1}, {9, 1, 9}, {10, 9, 0}, {4, 0, 4}, {13, 4, 0}, {11, 0, 0}, {7, 0, 7}, {0, 7, 0},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(SetPersistentOsnap(s.set), s.previous) << s.set;
        EXPECT_EQ(GetPersistentOsnap(), s.stored) << s.set;
    }
}

}  // namespace

}  // namespace osnap_test
