// The IGES reader on hand-built files: record length, Start and Global
// sections with the warning log, the directory, entities read on demand
// with their transformation chains, the directory sort, and files that
// must be refused (each with its code, nothing left allocated, the other
// entities still readable).
#include "bront_test_paths.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gk/error.h"
#include "gk/iges/iges_ent.h"
#include "gk/iges/igesr.h"
#include "gk/iges/igesr_cursor.h"
#include "gk_test_util.h"
#include "iges_fixture.h"
#include "support/row_name.h"

namespace igesr_test {

using igestest::Entity;
using igestest::make_file;
using igestest::Reader;
using igestest::standard_global;

namespace {

const std::vector<std::string> kIgesStartLines = {"IGES reader test file"};

std::string iges_simple_file(const char* eol = "\n")
{
    return make_file(kIgesStartLines, standard_global(),
                     {{116, "116,1.,2.,3.;"}, {110, "110,0.,0.,0.,1.,2.,3.;"}}, eol);
}

// Exactly the identity, element by element.
bool iges_is_identity(const GK_XFORM M)
{
    // Compared without a tolerance: the tests using this expect a matrix that was set to the
    // identity, not one that came out close to it after a product. A NaN element also answers
    // false, since NaN differs from any number.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (M[r][c] != (r == c ? 1.0 : 0.0)) return false;
    return true;
}

// x = M p for a transform applied to a point (the test's own product).
void iges_apply_xform(const GK_XFORM M, const double p[3], double out[3])
{
    // Row-major, with the translation in the fourth column. The bottom row is not read, so a wrong
    // one would go unnoticed here. The product is written out by hand so that the expected points
    // don't depend on the library's own matrix code.
    for (int r = 0; r < 3; ++r) out[r] = M[r][0] * p[0] + M[r][1] * p[1] + M[r][2] * p[2] + M[r][3];
}

// ------------------------------------------------------------- records

TEST(IgesrRecords, LineEndsGiveTheRecordLength)
{
    // The length is 80 columns plus the characters of the line end: 80 + 1 for LF or CR alone, 80
    // + 2 for CR LF, and 80 + 4 for the four-character run, which must be taken as one line end
    // and not as blank lines.
    const struct {
        const char* eol;
        int length;
    } cases[] = {{"\n", 81}, {"\r\n", 82}, {"\r", 81}, {"\n\r\n\r", 84}};
    for (const auto& c : cases) {
        Reader r(iges_simple_file(c.eol));
        ASSERT_EQ(r.begin(), GK_SUCCESS) << c.length;
        EXPECT_EQ(r->record_length, c.length);
        EXPECT_EQ(r->DE_count, 2);
        GK_IGES_ENTITY* e = nullptr;
        // Reading the last coordinate of the second entity shows that the length was also used to
        // place the parameter records: an error of one byte per record would add up to nine bytes
        // by the line's P record, which is record index 9.
        ASSERT_EQ(r.entity(3, &e), GK_SUCCESS);
        EXPECT_EQ(e->line.end[2], 3.0);
    }
}

TEST(IgesrRecords, EightyByteRecordsWithoutLineEndsAreRefused)
{
    // Eleven records of 80 bytes are long enough to examine, so the refusal is GK_UNEXPECTED_VALUE
    // for the missing line end, not the GK_UNABLE_TO_READ that a file too short to examine gets.
    std::string file = iges_simple_file("");
    Reader r(file);
    EXPECT_EQ(r.begin(), GK_UNEXPECTED_VALUE);
    EXPECT_EQ(r->DE, nullptr);
    EXPECT_EQ(r->DE_count, 0);
}

TEST(IgesrRecords, NoStartSectionAndShortFiles)
{
    // Five records (G, two D, P, T): 405 bytes with LF, 410 with CR LF.
    for (const char* eol : {"\n", "\r\n"}) {
        // The G text in steps: 1H, declares the comma, the next comma separates, 1H; declares the
        // semicolon, and the last semicolon ends the list. This is the smallest Global section
        // used here that still declares both delimiters.
        const std::string file =
            make_file({}, {"1H,,1H;;"}, {{116, "116,4.,5.,6.;"}}, eol);
        ASSERT_EQ(file.size(), std::strlen(eol) == 1 ? 405u : 410u);
        Reader r(file);
        ASSERT_EQ(r.begin(), GK_SUCCESS);
        // Without S records the kept Start lines must all be empty strings, not leftovers, since
        // callers may print them without asking how many there were.
        for (const auto& line : r->start_line) EXPECT_STREQ(line, "");
        GK_IGES_ENTITY* e = nullptr;
        ASSERT_EQ(r.entity(1, &e), GK_SUCCESS);
        EXPECT_EQ(e->point.point[1], 5.0);
    }
    // Fewer than four whole records cannot show a line end.
    Reader tiny(make_file({}, {"1H,,1H;;"}, {}).substr(0, 3 * 81 + 80));
    EXPECT_EQ(tiny.begin(), GK_UNABLE_TO_READ);
}

TEST(IgesrRecords, StartLinesKeptUpToThirtyTwo)
{
    std::vector<std::string> start;
    // Each string is 76 or 77 characters long, over the 72 text columns of a record, so the
    // comparisons below also check the cut to 72.
    for (int i = 1; i <= 40; ++i) start.push_back("line " + std::to_string(i) + std::string(70, 'x'));
    Reader r(make_file(start, standard_global(), {{116, "116;"}}));
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    EXPECT_EQ(std::string(r->start_line[0]), igestest::columns(start[0], 72));
    // Index 31 is the last line checked as kept. Records 33 to 40 must still be read past, or the
    // G section would not be found and DE_count would not come out as 1.
    EXPECT_EQ(std::string(r->start_line[31]), igestest::columns(start[31], 72));
    EXPECT_EQ(r->DE_count, 1);
}

TEST(IgesrRecords, BeginsWhereTheStreamStands)
{
    const std::string body = iges_simple_file();
    const std::string file = std::string(100, '#') + body;
    // fmemopen wants a writable buffer and keeps using it, so the test hands over a copy that
    // stays alive until fclose.
    std::string bytes = file;
    FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    ASSERT_NE(f, nullptr);
    // The seek makes the 100 filler bytes precede the stream's position. Begin must take that
    // position as the start of record one; starting from offset 0 it would meet # characters where
    // the records should be.
    ASSERT_EQ(std::fseek(f, 100, SEEK_SET), 0);
    GK_IGESR_FILE rec{};
    // A zeroed struct with pFile set is all the set-up that Begin gets. This test drives the calls
    // by hand, without the Reader helper, because it needs its own stream position.
    rec.pFile = f;
    ASSERT_EQ(GK_IGESR_Begin(&rec), GK_SUCCESS);
    // p_start is an offset in the stream, not in the IGES data: 100 filler bytes plus one S, three
    // G and four D records of 81 bytes, 100 + 648 = 748.
    EXPECT_EQ(rec.p_start, 100 + 81 * (1 + 3 + 4));
    GK_IGES_DE* de = nullptr;
    GK_IGES_ENTITY* e = nullptr;
    ASSERT_EQ(GK_IGESR_GetDE(&rec, 3, &de), GK_SUCCESS);
    ASSERT_EQ(GK_IGESR_GetEntity(&rec, de, &e), GK_SUCCESS);
    EXPECT_EQ(e->line.end[1], 2.0);
    // End releases the directory and clears DE but must leave the stream open: the caller opened
    // it and closes it itself below, after End.
    EXPECT_EQ(GK_IGESR_End(&rec), GK_SUCCESS);
    EXPECT_EQ(rec.DE, nullptr);
    std::fclose(f);
}

// ------------------------------------------------------- Global section

TEST(IgesrGlobal, EveryParameterOfAFullList)
{
    Reader r(iges_simple_file());
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    // An empty log is part of the check: a list in which each parameter is given and in range must
    // not produce a warning.
    EXPECT_EQ(r.log(), "");
    EXPECT_STREQ(r->start_line[0], igestest::columns(kIgesStartLines[0], 72).c_str());
    EXPECT_EQ(r->param_delimiter, ',');
    EXPECT_EQ(r->record_delimiter, ';');
    EXPECT_STREQ(r->sender_product_id, "bront");
    EXPECT_STREQ(r->sender_file_name, "test.igs");
    EXPECT_STREQ(r->system_id, "tests");
    EXPECT_STREQ(r->preprocessor_version, "1.0");
    EXPECT_EQ(r->integer_bits, 32);
    EXPECT_EQ(r->single_max_power, 38);
    EXPECT_EQ(r->single_digits, 6);
    EXPECT_EQ(r->double_max_power, 308);
    EXPECT_EQ(r->double_digits, 15);
    EXPECT_STREQ(r->receiver_product_id, "recv");
    EXPECT_EQ(r->scale, 1.0);
    EXPECT_EQ(r->unit_flag, 2);
    EXPECT_STREQ(r->unit_name, "MM");
    EXPECT_EQ(r->line_weight_count, 1);
    EXPECT_EQ(r->max_line_width, 0.2054);
    const int created[6] = {1996, 12, 19, 14, 30, 0};
    const int modified[6] = {1997, 1, 1, 0, 0, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(r->creation_date[i], created[i]) << i;
        EXPECT_EQ(r->modified_date[i], modified[i]) << i;
    }
    EXPECT_EQ(r->resolution, 1.0e-6);
    EXPECT_EQ(r->max_coordinate, 100.0);
    EXPECT_STREQ(r->author, "author");
    EXPECT_STREQ(r->organization, "org");
    EXPECT_EQ(r->iges_version, 11);
    EXPECT_EQ(r->drafting_standard, 0);
}

// The 25 parameters of a G list as tokens, and the G records made of
// them, with where the delimiter after each token stands.
struct IgesGText {
    // Text of the G records, 72 columns at most as long as no single token with its delimiter is
    // longer than that.
    std::vector<std::string> lines;
    // Both numbers count from 0. The reader's warnings count lines from 1 but columns from 0, so
    // users of this add to the first number and leave the second as it is.
    std::vector<std::pair<int, int>> after;  // record index and column of token i's delimiter
};

// Fills records greedily and never splits a token from its delimiter, so a warning position can be
// worked out from the token sizes alone. Needs at least as many delims as tokens. Example with the
// token list below: 1H, and its comma take 4 columns, 1H; and its comma 4 more, so 5Hbront stands
// at 8 to 14 and its delimiter is recorded as record 0, column 15.
IgesGText iges_pack_global(const std::vector<std::string>& tokens, const std::vector<char>& delims)
{
    IgesGText g;
    std::string line;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string piece = tokens[i] + delims[i];
        // The flush comes before the position is recorded, so that a token moved to a new record
        // gets that record's index and a column counted from its start.
        if (line.size() + piece.size() > 72) {
            g.lines.push_back(line);
            line.clear();
        }
        // Taken before the piece is appended: line.size() is still the column where the token
        // starts, and adding the token's length gives the column of its delimiter.
        g.after.push_back({static_cast<int>(g.lines.size()), static_cast<int>(line.size() + tokens[i].size())});
        line += piece;
    }
    // The last record is pushed here because the loop flushes only when the next piece does not
    // fit.
    g.lines.push_back(line);
    return g;
}

// Parameter k is element k - 1. The values are all valid, so a test can replace one of them and
// know that a warning comes from that one. Where a value equals the reader's default, as 32 bits
// and scale 1.0 do, it cannot show whether it was read; unit flag 2 and version 11 differ from
// their defaults of 1 and can.
const std::vector<std::string> kIgesGTokens = {
    "1H,",  "1H;",    "5Hbront", "8Htest.igs", "5Htests", "3H1.0",  "32",
    "38",   "6",      "308",     "15",         "4Hrecv",  "1.0",    "2",
    "2HMM", "1",      "0.2054",  "13H961219.143000",      "1.0D-6", "100.0",
    "6Hauthor",       "3Horg",   "11",         "0",       "13H970101.000000"};

// Indexed by the parameter number itself, unlike the token list, which is one lower. Entries 0 to
// 2 are null because the loop starts at k = 3, and its lookup for k - 1 = 2 is skipped: parameter
// 2 does not count as a string parameter. The wording is compared exactly, including which
// messages add the note about skipping.
const char* const kIgesMissingLine[26] = {
    nullptr,
    nullptr,
    nullptr,
    "G section missing sender's product ID.",
    "G section missing file name.",
    "G section missing system ID.",
    "G section missing preprocessor version.",
    "G section missing integer bit count.",
    "G section missing max float exponent. Skipping to D section.",
    "G section missing float significant digits. Skipping to D section.",
    "G section missing max double exponent. Skipping to D section.",
    "G section missing double significant digits. Skipping to D section.",
    "G section missing receiver's product ID. Skipping to D section.",
    "G section missing model space scale. Skipping to D section.",
    "G section missing unit flag. Skipping to D section.",
    "G section missing units name. Skipping to D section.",
    "G section missing max line weight. Skipping to D section.",
    "G section missing max line thickness. Skipping to D section.",
    "G section missing file creation date. Skipping to D section.",
    "G section missing tolerance. Skipping to D section.",
    "G section missing max coordinate value. Skipping to D section.",
    "G section missing author name. Skipping to D section.",
    "G section missing organization name. Skipping to D section.",
    "G section missing iges specification. Skipping to D section.",
    "G section missing drafting standard. Skipping to D section.",
    "G section missing model last modified date.",
};

const char kIgesIncomplete[] = "G section incomplete. Using default values for missing entries.";

// The line counts from 1 and the column from 0, with two blanks between them. There is no line end
// in the text, so the log of two warnings is simply the two strings joined.
std::string iges_warning(int line, int column, const std::string& text)
{
    return "WARNING line " + std::to_string(line) + "  column " + std::to_string(column) + ": " + text;
}

// Tells which parameters log their own missing line when the record delimiter follows them
// directly. The creation date, 18, is among them. Parameters 1 and 2 are written as strings too
// but answer false, since a list that ends after them logs just the incomplete line. The caller
// asks for 2 to 24, so the modified date, 25, does not come up.
bool iges_is_string_parameter(int k)
{
    return k == 3 || k == 4 || k == 5 || k == 6 || k == 12 || k == 15 || k == 18 || k == 21 ||
           k == 22;
}

TEST(IgesrGlobal, ListCutBeforeEachParameterLogsItsLine)
{
    // One S record comes first, so the G records are file lines 2, 3, ...
    for (int k = 3; k <= 25; ++k) {
        // The record delimiter where parameter k is expected.
        std::vector<std::string> tokens(kIgesGTokens.begin(), kIgesGTokens.begin() + (k - 1));
        tokens.push_back("");
        std::vector<char> delims(tokens.size(), ',');
        delims.back() = ';';
        const IgesGText g = iges_pack_global(tokens, delims);
        Reader r(make_file(kIgesStartLines, g.lines, {{116, "116;"}}));
        ASSERT_EQ(r.begin(), GK_SUCCESS) << k;
        // The index of the G record counts from 0: one is added to count from 1, and one more for
        // the S record in front.
        const int line = g.after.back().first + 2, column = g.after.back().second;
        // Two warnings at one place and in this order: first the line for the missing parameter,
        // then the general one. Parameters after k get no line of their own.
        EXPECT_EQ(r.log(), iges_warning(line, column, kIgesMissingLine[k]) + iges_warning(line, column, kIgesIncomplete))
            << "cut before parameter " << k;
        EXPECT_EQ(r->DE_count, 1);
        // What the list did not reach keeps the defaults set before it.
        EXPECT_EQ(r->integer_bits, 32);
        EXPECT_EQ(r->scale, 1.0);
        // Parameter 14 holds the flag, so a list cut before it or earlier leaves the default 1,
        // and from k = 15 on the list's own 2 is seen. The date and version checks below turn at
        // 18 and 23 in the same way.
        EXPECT_EQ(r->unit_flag, k <= 14 ? 1 : 2);
        EXPECT_EQ(r->creation_date[0], k <= 18 ? 0 : 1996);
        // Stays 0 even for k = 25, where the creation date was read: a list that ends before the
        // modified date does not copy the creation date. An empty parameter 25 does, as the Dates
        // test shows.
        EXPECT_EQ(r->modified_date[0], 0);
        EXPECT_EQ(r->iges_version, k <= 23 ? 1 : 11);

        // The record delimiter right after parameter k - 1: a number or a
        // delimiter logs only the incomplete line, a string its own line too.
        std::vector<std::string> direct(kIgesGTokens.begin(), kIgesGTokens.begin() + (k - 1));
        std::vector<char> ends(direct.size(), ',');
        ends.back() = ';';
        const IgesGText d = iges_pack_global(direct, ends);
        Reader rd(make_file(kIgesStartLines, d.lines, {{116, "116;"}}));
        ASSERT_EQ(rd.begin(), GK_SUCCESS) << k;
        const int dl = d.after.back().first + 2, dc = d.after.back().second;
        std::string expected;
        if (iges_is_string_parameter(k - 1)) expected = iges_warning(dl, dc, kIgesMissingLine[k - 1]);
        expected += iges_warning(dl, dc, kIgesIncomplete);
        EXPECT_EQ(rd.log(), expected) << "ended after parameter " << k - 1;
    }
    // The whole list, its last date followed by the record delimiter, logs
    // nothing: nothing is missing.
    std::vector<char> ends(kIgesGTokens.size(), ',');
    // The same packing as in the loop but with all 25 tokens, so the one thing that differs from
    // the last round is the presence of the modified date.
    ends.back() = ';';
    Reader whole(make_file(kIgesStartLines, iges_pack_global(kIgesGTokens, ends).lines, {{116, "116;"}}));
    ASSERT_EQ(whole.begin(), GK_SUCCESS);
    EXPECT_EQ(whole.log(), "");
    EXPECT_EQ(whole->modified_date[0], 1997);
}

TEST(IgesrGlobal, FirstCharacterRecordDelimiterLogsOnlyIncomplete)
{
    Reader r(make_file({}, {"  ;"}, {{116, "116;"}}));
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    EXPECT_EQ(r.log(), iges_warning(1, 2, kIgesIncomplete));
    EXPECT_EQ(r->param_delimiter, ',');
    EXPECT_EQ(r->record_delimiter, ';');
    EXPECT_EQ(r->unit_flag, 1);
}

TEST(IgesrGlobal, DelimitersGivenOrEmpty)
{
    // A delimiter is in force from the moment it is declared. In the last row 1H/ makes the slash
    // the separator, blanks are skipped up to the next slash, 1H# then makes # end the list, and
    // 4Hname# is read with both. In the second row the two leading commas are two empty
    // parameters, which keep the comma and the semicolon.
    const struct {
        const char* name;
        std::vector<std::string> g;
        char pd, rd;
        const char* sender;
    } cases[] = {
        {"given", {"1H,,1H;,4Hname;"}, ',', ';', "name"},
        {"both empty", {",,4Hname;"}, ',', ';', "name"},
        {"blanks around", {"  1H, ,  ,4Hname;"}, ',', ';', "name"},
        {"others", {"1H/  /1H#/4Hname#"}, '/', '#', "name"},
    };
    for (const auto& c : cases) {
        Reader r(make_file({}, c.g, {{116, "116;"}}));
        ASSERT_EQ(r.begin(), GK_SUCCESS) << c.name;
        EXPECT_EQ(r->param_delimiter, c.pd) << c.name;
        EXPECT_EQ(r->record_delimiter, c.rd) << c.name;
        EXPECT_STREQ(r->sender_product_id, c.sender) << c.name;
    }
}

TEST(IgesrGlobal, FailedChecksKeepTheDefaultAndLogTheValueRead)
{
    // The token replaces parameter k of an otherwise valid list, and text is the warning expected
    // for it, null where the value must be taken in silence. In the warned rows the value read
    // appears in the message while the record keeps the default.
    const struct {
        int k;
        const char* token;
        const char* text;
    } cases[] = {
        {7, "-1", "G section read integer bit count = -1. Expecting positive value; will use 32."},
        {8, "0", "G section read max float exponent = 0. Expecting positive value; will use 38."},
        {9, "-6", "G section read float significant digits = -6. Expecting positive value; will use 6."},
        {10, "0", "G section read max double exponent = 0. Expecting positive value; will use 308."},
        {11, "-15", "G section read double significant digits = -15. Expecting positive value; will use 15."},
        {13, "-2.5", "G section read model space scale = -2.5. Expected a positive value; will use 1.0."},
        {14, "12", "G section read unit flag = 12. Expected a value from 1 to 10; will use 1 (inches)"},
        {14, "0", "G section read unit flag = 0. Expected a value from 1 to 10; will use 1 (inches)"},
        {23, "0", "G section read IGES specificaton = 0. Expected a positive value; will use 1."},
        {24, "-1", "G section read drafting standard = -1. Expected a nonnegative value; will use 0."},
        {7, "0", "G section read integer bit count = 0. Expecting positive value; will use 32."},
        {9, "0", "G section read float significant digits = 0. Expecting positive value; will use 6."},
        {11, "0", "G section read double significant digits = 0. Expecting positive value; will use 15."},
        {14, "11", nullptr},  // microinches: taken without a word
        {16, "-3", nullptr},  // taken as read
        {16, "2147483647", nullptr},
        {16, "-2147483648", nullptr},
    };
    for (const auto& c : cases) {
        std::vector<std::string> tokens = kIgesGTokens;
        // The new token may be longer or shorter than the old one, which shifts what follows, so
        // the list is packed again and the position comes from that packing.
        tokens[c.k - 1] = c.token;
        std::vector<char> ends(tokens.size(), ',');
        ends.back() = ';';
        const IgesGText g = iges_pack_global(tokens, ends);
        Reader r(make_file({}, g.lines, {{116, "116;"}}));
        ASSERT_EQ(r.begin(), GK_SUCCESS) << c.k;
        // The warning names the delimiter after the value, not the value's first column. For k = 7
        // and -1 the token starts at column 41 and the warning says column 43.
        const auto at = g.after[c.k - 1];
        // These files have no S record, so one is enough to turn the record index into a line
        // number; the test above adds two.
        EXPECT_EQ(r.log(), c.text ? iges_warning(at.first + 1, at.second, c.text) : "") << c.k;
        switch (c.k) {
        case 7: EXPECT_EQ(r->integer_bits, 32); break;
        case 8: EXPECT_EQ(r->single_max_power, 38); break;
        case 9: EXPECT_EQ(r->single_digits, 6); break;
        case 10: EXPECT_EQ(r->double_max_power, 308); break;
        case 11: EXPECT_EQ(r->double_digits, 15); break;
        case 13: EXPECT_EQ(r->scale, 1.0); break;
        // The one row for parameter 14 without a text is 11, which must be stored; 12 and 0 are
        // warned about and fall back to 1.
        case 14: EXPECT_EQ(r->unit_flag, c.text ? 1 : 11); break;
        // Compared as text with the token, so the two ends of the 32-bit range must come through
        // digit for digit.
        case 16: EXPECT_EQ(std::to_string(r->line_weight_count), c.token); break;
        case 23: EXPECT_EQ(r->iges_version, 1); break;
        default: EXPECT_EQ(r->drafting_standard, 0); break;
        }
    }
}

TEST(IgesrGlobal, LogHasNoLineEnds)
{
    // A long value in a message cannot overflow its line.
    std::vector<std::string> tokens = kIgesGTokens;
    // Element 12 is parameter 13, the scale. It is negative, so it has to appear in a message, and
    // its exponent is large enough that printing it in full would take over 300 digits; the
    // message must use the short form -1e+300.
    tokens[12] = "-1.0D300";
    std::vector<char> ends(tokens.size(), ',');
    ends.back() = ';';
    Reader r(make_file({}, iges_pack_global(tokens, ends).lines, {{116, "116;"}}));
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    const std::string log = r.log();
    EXPECT_NE(log.find("model space scale = -1e+300. Expected"), std::string::npos) << log;
    EXPECT_EQ(log.find('\n'), std::string::npos);
    // Without a log stream the same file reads the same.
    Reader quiet(make_file({}, iges_pack_global(tokens, ends).lines, {{116, "116;"}}), false);
    EXPECT_EQ(quiet.begin(), GK_SUCCESS);
}

TEST(IgesrGlobal, Dates)
{
    // Two-digit years turn at 60: 60 to 99 are 19xx and 00 to 59 are 20xx, so 600101 is 1960 and
    // 591231 is 2059. The 15H form gives all four digits and needs no rule. An empty creation date
    // becomes 1 January 1960, and an empty modified date takes the creation date. A date that is
    // there but malformed or out of range fails the whole Begin, unlike the numeric parameters,
    // which fall back with a warning.
    const struct {
        const char* name;
        // A field may hold a blank for its first digit: in the row with 11201X the text splits
        // into blank-1, 12, 01, the unexamined X, then blank-1, blank-2, blank-3, giving
        // 2001-12-01 01:02:03.
        const char* created;
        const char* modified;
        int rc;
        // Expected creation and modified dates as year, month, day, hour, minute, second. Rows
        // that must be refused leave them zero and never compare them.
        int c[6], m[6];
    } cases[] = {
        {"13H", "13H961219.143000", "13H051219.000000", GK_SUCCESS, {1996, 12, 19, 14, 30, 0}, {2005, 12, 19, 0, 0, 0}},
        {"15H, four-digit years", "15H19961219.143000", "15H20261215.012042", GK_SUCCESS,
         {1996, 12, 19, 14, 30, 0}, {2026, 12, 15, 1, 20, 42}},
        {"century turn", "13H600101.000000", "13H591231.235959", GK_SUCCESS, {1960, 1, 1, 0, 0, 0}, {2059, 12, 31, 23, 59, 59}},
        {"blank fields read 0, point not examined", "13H 11201X 1 2 3", "", GK_SUCCESS,
         {2001, 12, 1, 1, 2, 3}, {2001, 12, 1, 1, 2, 3}},
        {"empty creation date", "", "", GK_SUCCESS, {1960, 1, 1, 0, 0, 0}, {1960, 1, 1, 0, 0, 0}},
        {"month 13", "13H961319.143000", "", GK_UNEXPECTED_VALUE, {}, {}},
        {"day 0", "13H961200.143000", "", GK_UNEXPECTED_VALUE, {}, {}},
        {"day 32", "13H961232.143000", "", GK_UNEXPECTED_VALUE, {}, {}},
        {"hour 24", "13H961219.243000", "", GK_UNEXPECTED_VALUE, {}, {}},
        {"minute 60", "13H961219.146000", "", GK_UNEXPECTED_VALUE, {}, {}},
        {"second 60", "13H961219.143060", "", GK_UNEXPECTED_VALUE, {}, {}},
        {"a letter", "13H96121A.143000", "", GK_UNEXPECTED_VALUE, {}, {}},
        {"12H", "12H961219.14300", "", GK_UNEXPECTED_VALUE, {}, {}},
        {"modified date bad", "13H961219.143000", "13H961219.143099", GK_UNEXPECTED_VALUE, {}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> tokens = kIgesGTokens;
        // Elements 17 and 24 are parameters 18 and 25, the creation and the modified date.
        tokens[17] = c.created;
        tokens[24] = c.modified;
        // Without the added token the list would end in ,; right where parameter 25 is expected,
        // and that counts as a list cut short and leaves the date 0. The extra separator makes
        // parameter 25 present but empty, which is the case that copies the creation date.
        if (tokens[24].empty()) tokens.push_back("");  // "...,0,,;": an empty 25th parameter
        std::vector<char> ends(tokens.size(), ',');
        ends.back() = ';';
        Reader r(make_file({}, iges_pack_global(tokens, ends).lines, {{116, "116;"}}));
        ASSERT_EQ(r.begin(), c.rc) << c.name;
        if (c.rc != GK_SUCCESS) {
            // A bad date is met in the Global section, before the directory is read, so there must
            // be no directory to free.
            EXPECT_EQ(r->DE, nullptr);
            continue;
        }
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(r->creation_date[i], c.c[i]) << c.name << " " << i;
            EXPECT_EQ(r->modified_date[i], c.m[i]) << c.name << " " << i;
        }
    }
}

TEST(IgesrGlobal, StringCountBeyondTheFileIsRefusedBeforeReadingOn)
{
    // The sender's name at column 8 of the first G record: a count one more
    // than the characters after its "H" is refused there; a count of all of
    // them reads on (and fails further on, in the D section).
    const std::string base = make_file({}, {"1H,,1H;,"}, {{116, "116,;"}});
    // The file is G, two D, P and T, 405 bytes. The count field takes 12 of them from column 8, so
    // 405 - 8 - 12 = 385 characters follow the H. A count of 386 cannot be met and must be refused
    // at once; 385 can.
    for (int extra : {1, 0}) {
        const long after_h = static_cast<long>(base.size()) - 8 - 12;  // "NNNNNNNNNNNH" is 12 columns
        char count[16];
        // Eleven digits with leading zeros and the H fill the 12 columns exactly, so replacing
        // them moves nothing else in the record. The buffer has room for those and the final zero.
        std::snprintf(count, sizeof count, "%011ldH", after_h + extra);
        std::string file = base;
        file.replace(8, 12, count);
        Reader r(file);
        EXPECT_EQ(r.begin(), GK_UNEXPECTED_VALUE) << extra;
        EXPECT_EQ(r->line_number, extra ? 1 : 2) << extra;
    }
}

TEST(IgesrGlobal, StringsCrossRecordsAndAreCutToTheirFields)
{
    const std::string long_name(300, 'n');
    // 318 characters in all, which the loop below cuts into five records, so the name starts at
    // column 12 of the first and ends in the fifth.
    const std::string g = "1H,,1H;,300H" + long_name + ",2HMM;";
    std::vector<std::string> lines;
    for (size_t i = 0; i < g.size(); i += 72) lines.push_back(g.substr(i, 72));
    Reader r(make_file({}, lines, {{116, "116;"}}));
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    // The field keeps 255 characters and its final zero. The other 45 must still be read and
    // dropped: if they were not, the next parameter would start inside the name and the file name
    // would not come out as MM.
    EXPECT_EQ(std::string(r->sender_product_id), std::string(255, 'n'));
    EXPECT_STREQ(r->sender_file_name, "MM");
}

// ----------------------------------------------------------- directory

TEST(IgesrDirectory, FieldsOfBothRecords)
{
    Entity e{126, "126;"};
    e.level = 7;
    e.form = 3;
    e.color = -5;
    e.xform = 0;
    // Four two-digit fields: blank status 01, subordinate switch 02, entity use 05, hierarchy 03.
    // They are given different values so that a mix-up between the accessors shows.
    e.status = "01020503";
    e.label = "CURVE";
    e.subscript = 42;
    std::string file = make_file({}, standard_global(), {e, {116, "116,;"}});
    // Columns 41-56 of the second record and the T record are not read.
    const size_t d2 = 3 * 81 + 81;
    file.replace(d2 + 40, 16, "garbage!garbage!");
    // Overwrites the 72 text columns of the last record and leaves its section letter and number
    // alone, so the record is still recognised as the T record.
    file.replace(file.size() - 81, 72, std::string(72, '?'));
    // Nor is the parameter line count: the point's says 9 lines, it has 1.
    file.replace(6 * 81 + 24, 8, "       9");
    Reader r(file);
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    const GK_IGES_DE& de = r->DE[0];
    EXPECT_EQ(de.type, 126);
    EXPECT_EQ(de.pdata, 1);
    EXPECT_EQ(de.level, 7);
    EXPECT_EQ(de.form, 3);
    EXPECT_EQ(de.color, -5);
    EXPECT_EQ(de.sequence_number, 1);
    EXPECT_EQ(GK_IGES_BlankStatus(&de), 1);
    EXPECT_EQ(GK_IGES_SubordinateSwitch(&de), 2);
    EXPECT_EQ(GK_IGES_EntityUse(&de), 5);
    EXPECT_EQ(GK_IGES_Hierarchy(&de), 3);
    // The four status fields are packed four bits each with the blank status lowest: 1 + (2 << 4)
    // + (5 << 8) + (3 << 12) = 0x3521.
    EXPECT_EQ(de.status, 0x3521);
    // The label is kept with the blanks of its 8-column field, so code that compares labels must
    // expect them in front.
    EXPECT_STREQ(de.label, "   CURVE");
    EXPECT_EQ(de.subscript, 42);
    EXPECT_EQ(de.pline_count, 1);
    EXPECT_EQ(de.entity, nullptr);
    EXPECT_EQ(r->DE[1].sequence_number, 3);
    EXPECT_EQ(r->DE[1].pdata, 2);
    // The count is stored as the file gives it and not checked against the records there are;
    // reading the entity below must succeed all the same.
    EXPECT_EQ(r->DE[1].pline_count, 9);
    GK_IGES_ENTITY* point = nullptr;
    ASSERT_EQ(r.entity(3, &point), GK_SUCCESS);
    EXPECT_EQ(point->point.point[0], 0.0);
}

TEST(IgesrDirectory, FieldReadOnlyWhenRightJustified)
{
    std::string file = make_file({}, standard_global(), {{116, "116;"}});
    // Byte 243, the first D record after three G records. The level is the fifth 8-column field,
    // hence offset 32.
    const size_t d1 = 3 * 81;
    // A field counts only if its last column is filled, so -5 pushed to the left reads as 0. A
    // plus sign is not accepted and gives 0 too, while leading zeros are fine. With a blank
    // between digits the number stops there: the last row reads 1. Parameter data is less strict
    // and does accept a plus sign.
    const struct {
        const char* level;
        int value;
    } cases[] = {{"      -5", -5}, {"-5      ", 0}, {"     +12", 0}, {"00000012", 12}, {"  1 2  3", 1}};
    for (const auto& c : cases) {
        std::string f = file;
        f.replace(d1 + 32, 8, c.level);
        Reader r(f);
        ASSERT_EQ(r.begin(), GK_SUCCESS) << c.level;
        EXPECT_EQ(r->DE[0].level, c.value) << c.level;
    }
}

TEST(IgesrDirectory, GrowsPastAThousandEntriesAndPollsCancel)
{
    // 2345 entries are 4690 D records, so the table must grow while it is being filled. Giving
    // each entry its index as level lets the last one show that earlier contents survived the
    // growth.
    std::vector<Entity> many(2345, Entity{116, "116,1.,2.,3.;"});
    for (size_t i = 0; i < many.size(); ++i) many[i].level = static_cast<int>(i);
    const std::string file = make_file({}, standard_global(), many);
    {
        Reader r(file);
        ASSERT_EQ(r.begin(), GK_SUCCESS);
        ASSERT_EQ(r->DE_count, 2345);
        EXPECT_EQ(r->DE[2344].level, 2344);
        EXPECT_EQ(r->DE[2344].sequence_number, 4689);
        GK_IGES_ENTITY* e = nullptr;
        // Entry i has pointer 2 * i + 1, so 4689 is index 2344, the last.
        ASSERT_EQ(r.entity(4689, &e), GK_SUCCESS);
        EXPECT_EQ(e->point.point[2], 3.0);
    }
    // Static so that the lambda can use it without a capture: a lambda that captures does not
    // convert to the plain function pointer the setter takes. It is set to 0 separately because
    // the initialiser of a static runs once, even if the test is repeated in one process.
    static int polls;
    polls = 0;
    // 1 + 2000 / 128 is 16: one poll after the record length and fifteen in the directory, so the
    // cancel arrives at entry 1920 of 2345. By then the table has grown past a thousand entries,
    // and all of it must be released.
    const GK_CANCEL_FUNC old = GK_SetCancelFunction([] { return ++polls == 1 + 2000 / 128 ? GK_CANCEL : GK_SUCCESS; });
    Reader c(file);
    EXPECT_EQ(c.begin(), GK_CANCEL);
    // The cancel function is global to the library, so the old one goes back before any check;
    // otherwise later tests could be cancelled as well.
    GK_SetCancelFunction(old);
    // Once after the record length, then every 128 entries.
    EXPECT_EQ(polls, 1 + 2000 / 128);
    EXPECT_EQ(c->DE, nullptr);
}

TEST(IgesrDirectory, GetDEChecksThePointer)
{
    gktest::ReportCapture capture;
    Reader r(iges_simple_file());
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    // An address that is never followed. It lets the test tell a pointer set to null on failure
    // from one that was simply not written.
    GK_IGES_DE* de = reinterpret_cast<GK_IGES_DE*>(1);
    EXPECT_EQ(GK_IGESR_GetDE(r.get(), 3, &de), GK_SUCCESS);
    EXPECT_EQ(de, &r->DE[1]);
    // The values fail for different reasons: 2 is even, 5 is odd but would be index 2 of a table
    // of two, and 0 and -1 are below 1. The first reason has its own report text and the range
    // check another, both looked for below.
    for (int pointer : {2, 5, 0, -1}) {
        de = reinterpret_cast<GK_IGES_DE*>(1);
        EXPECT_EQ(GK_IGESR_GetDE(r.get(), pointer, &de), GK_ILLEGAL_INPUT) << pointer;
        EXPECT_EQ(de, nullptr);
    }
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: !pIGESRfile || DE_Pointer < 1 || (DE_Pointer % 2) != 1"));
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: i >= pIGESRfile->DE_count"));
    // Without a place for the answer there is nothing to clear, so this argument has its own
    // message.
    EXPECT_EQ(GK_IGESR_GetDE(r.get(), 1, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: !ppDE"));
    EXPECT_EQ(GK_IGESR_GetDE(nullptr, 1, &de), GK_ILLEGAL_INPUT);
}

TEST(IgesrDirectory, SortByKeys)
{
    // Keys, as the rows use them: 1 type and form, 2 level, 3 colour, 4 entity use, 5 blank
    // status, 6 subordinate switch, 7 label, 8 sequence number; 0 ends the list. The entities are
    // built so that ties at one key are broken by the next: pointers 1 and 7 share level 5, and
    // colours 3 and 2 then put 7 first.
    std::vector<Entity> es = {{116, "116;"}, {110, "110;"}, {116, "116;"}, {124, "124;"}};
    es[0].level = 5;
    es[1].level = 1;
    es[2].level = 9;
    es[3].level = 5;
    es[0].color = 3;
    es[3].color = 2;
    es[0].label = "B";
    es[3].label = "A";
    es[1].status = "00000500";
    es[2].status = "01000000";
    es[0].status = "00010000";
    es[3].status = "00020000";
    Reader r(make_file({}, standard_global(), es));
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    const struct {
        const char* name;
        std::vector<int> keys;
        // Expected answers are directory pointers, not table indices. For use, blank, sequence:
        // pointers 1, 5 and 7 have use 0 and come before 3 with use 5; among them 5 has blank
        // status 1 and goes last, which leaves 1, 7, 5, 3.
        std::vector<int> order;
    } cases[] = {
        {"level, color", {2, 3, 0}, {3, 7, 1, 5}},
        {"type and form", {1, 2, 0}, {3, 1, 5, 7}},
        {"label then sequence", {7, 8, 0}, {3, 5, 7, 1}},
        {"use, blank, sequence", {4, 5, 8, 0}, {1, 7, 5, 3}},
        {"subordinate, sequence", {6, 8, 0}, {3, 5, 1, 7}},
        {"sequence", {8, 0}, {1, 3, 5, 7}},
    };
    for (const auto& c : cases) {
        // Filled with -1, which no directory pointer can be, so an element that was not written
        // would fail the comparison.
        std::vector<int> index(4, -1);
        ASSERT_EQ(GK_IGESR_SortDE(r.get(), c.keys.data(), index.data()), GK_SUCCESS);
        EXPECT_EQ(index, c.order) << c.name;
    }
    // Levels 5, 1, 9 by key 2 alone.
    Reader three(make_file({}, standard_global(), {es[0], es[1], es[2]}));
    ASSERT_EQ(three.begin(), GK_SUCCESS);
    const int level_only[] = {2, 0};
    int index[3];
    ASSERT_EQ(GK_IGESR_SortDE(three.get(), level_only, index), GK_SUCCESS);
    EXPECT_EQ(std::vector<int>(index, index + 3), (std::vector<int>{3, 1, 5}));
    // Ties in every key: still every pointer once.
    const int none[] = {0};
    int all[4];
    ASSERT_EQ(GK_IGESR_SortDE(r.get(), none, all), GK_SUCCESS);
    std::vector<int> got(all, all + 4);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<int>{1, 3, 5, 7}));

    gktest::ReportCapture capture;
    EXPECT_EQ(GK_IGESR_SortDE(nullptr, level_only, index), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_IGESR_SortDE(three.get(), level_only, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: (pIGESRfile != NULL) failed"));
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: (index != NULL) failed"));
}

// ------------------------------------------------------------- entities

TEST(IgesrEntity, LinePointDirectionMatrix)
{
    Reader r(make_file(
        {}, standard_global(),
        {{110, "110,1.5D2,-2.,.5,+3.,4.E1,1E-2;"},
         {116, "116,1.,2.;"},
         {116, "116,,5.,;"},
         {123, "123, 0.,  0. , -1.0 ;"},
         {124, "124,0.,-1.,0.,10.,1.,0.,0.,20.,0.,0.,1.,30.;"},
         {116, "116,;"},
         {110, "110,1.,2.,3.,4.,5.,6.,0,0;"}}));
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    GK_IGES_ENTITY* e = nullptr;
    ASSERT_EQ(r.entity(1, &e), GK_SUCCESS);
    // Between them the six parameters cover the ways a real may be written: a D exponent (1.5D2 is
    // 150), no digit before the point, a leading plus, an E exponent after a bare point (4.E1 is
    // 40), and an exponent with no point at all (1E-2).
    const double line[6] = {150.0, -2.0, 0.5, 3.0, 40.0, 0.01};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(e->line.start[i], line[i]);
        EXPECT_EQ(e->line.end[i], line[3 + i]);
    }
    // The entry names no matrix, and its xform must then be the identity, so callers can apply it
    // without a test.
    EXPECT_TRUE(iges_is_identity(e->xform));
    ASSERT_EQ(r.entity(3, &e), GK_SUCCESS);  // cut short: the rest 0
    EXPECT_EQ(e->point.point[0], 1.0);
    EXPECT_EQ(e->point.point[1], 2.0);
    EXPECT_EQ(e->point.point[2], 0.0);
    ASSERT_EQ(r.entity(5, &e), GK_SUCCESS);  // empty parameters keep 0
    EXPECT_EQ(e->point.point[0], 0.0);
    EXPECT_EQ(e->point.point[1], 5.0);
    EXPECT_EQ(e->point.point[2], 0.0);
    ASSERT_EQ(r.entity(7, &e), GK_SUCCESS);
    EXPECT_EQ(e->direction.direction[2], -1.0);
    ASSERT_EQ(r.entity(9, &e), GK_SUCCESS);
    // Twelve values fill the top three rows in row order, with the translation as every fourth
    // value: 10, 20, 30.
    const double m[3][4] = {{0, -1, 0, 10}, {1, 0, 0, 20}, {0, 0, 1, 30}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(e->matrix.matrix[i][j], m[i][j]);
    // The bottom row is not in the file; the reader has to supply it.
    EXPECT_EQ(e->matrix.matrix[3][3], 1.0);
    EXPECT_EQ(e->matrix.cut_short, 0);
    ASSERT_EQ(r.entity(11, &e), GK_SUCCESS);
    EXPECT_EQ(e->point.point[0], 0.0);
    ASSERT_EQ(r.entity(13, &e), GK_SUCCESS);  // trailing pointers left alone
    EXPECT_EQ(e->line.end[2], 6.0);
}

TEST(IgesrEntity, SameEntityTwiceIsOneRecordReadOnce)
{
    Reader r(iges_simple_file());
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    GK_IGES_ENTITY* first = nullptr;
    ASSERT_EQ(r.entity(1, &first), GK_SUCCESS);
    first->point.point[0] = 99.0;  // a second read would bring 1.0 back
    GK_IGES_ENTITY* second = nullptr;
    ASSERT_EQ(r.entity(1, &second), GK_SUCCESS);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->point.point[0], 99.0);
    // The record hangs on the directory entry, which is how the second call finds it.
    EXPECT_EQ(r->DE[0].entity, first);
}

TEST(IgesrEntity, ChainedMatricesComposeOuterLast)
{
    // 116 -> 124 A -> 124 B: the point in model space is B (A p).
    Entity point{116, "116,1.,2.,3.;"};
    // The entries get pointers 1, 3 and 5 in the order passed to make_file, so the point names A
    // and A names B.
    point.xform = 3;
    Entity a{124, "124,0.,-1.,0.,10.,1.,0.,0.,0.,0.,0.,1.,0.;"};
    a.xform = 5;
    Entity b{124, "124,1.,0.,0.,0.,0.,0.,-1.,0.,0.,1.,0.,5.;"};
    Reader r(make_file({}, standard_global(), {point, a, b}));
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    GK_IGES_ENTITY* e = nullptr;
    ASSERT_EQ(r.entity(1, &e), GK_SUCCESS);
    // A turns (1, 2, 3) into (-2 + 10, 1, 3) = (8, 1, 3), and B turns that into (8, -3, 1 + 5) =
    // (8, -3, 6). In the opposite order the result would be (13, 1, 7), so the numbers show which
    // matrix was applied first.
    double x[3];
    iges_apply_xform(e->xform, e->point.point, x);
    EXPECT_EQ(x[0], 8.0);
    EXPECT_EQ(x[1], -3.0);
    EXPECT_EQ(x[2], 6.0);
    // The matrices keep their own xforms: A's is B, B's the identity.
    GK_IGES_ENTITY* ea = nullptr;
    ASSERT_EQ(r.entity(3, &ea), GK_SUCCESS);
    EXPECT_EQ(ea->xform[1][2], -1.0);
    EXPECT_EQ(ea->xform[2][3], 5.0);
}

TEST(IgesrEntity, FailedTransformationsLeaveTheIdentity)
{
    // Nine values reach the first element of the third row, and the rest of the matrix keeps the
    // identity. The values that were read are not an identity, so using this matrix by mistake
    // would be seen.
    Entity nine{124, "124,0.,-1.,0.,10.,1.,0.,0.,0.,0.;"};
    Entity good{124, "124,1.,0.,0.,7.,0.,1.,0.,0.,0.,0.,1.,0.;"};
    std::vector<Entity> es = {
        {116, "116,1.,2.,3.;"},  // 1: names the nine-value matrix
        nine,                    // 3
        {116, "116,1.,2.,3.;"},  // 5: names DE pointer 4 (even)
        {116, "116,1.,2.,3.;"},  // 7: names DE pointer 99 (no entry)
        {116, "116,1.,2.,3.;"},  // 9: names the nine-value matrix, read before
        {124, "124,1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.,X;"},  // 11: unreadable
        {116, "116,1.,2.,3.;"},  // 13: names the unreadable matrix
        {116, "116,1.,2.,3.;"},  // 15: names a matrix that itself names the nine-value one
        good,                    // 17
    };
    // es[i] is pointer 2 * i + 1, so es[0] is entry 1, es[4] entry 9 and es[8] entry 17. Entries
    // 1, 9 and 17 name the cut-short matrix at 3.
    es[0].xform = 3;
    es[2].xform = 4;
    es[3].xform = 99;
    es[4].xform = 3;
    es[6].xform = 11;
    es[7].xform = 17;
    es[8].xform = 3;
    Reader r(make_file({}, standard_global(), es));
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    gktest::ReportCapture capture;
    // The order matters: entry 1 causes the matrix at 3 to be read for the first time, so entry 9
    // later finds a record already there. It must see from cut_short that the matrix is no good,
    // because the second read does not report it again.
    for (int pointer : {1, 5, 7, 9, 13}) {
        GK_IGES_ENTITY* e = nullptr;
        EXPECT_EQ(r.entity(pointer, &e), GK_SUCCESS) << pointer;
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(iges_is_identity(e->xform)) << pointer;
    }
    // The nine-value matrix itself: a record, answered 1 the first time.
    GK_IGES_DE* de = nullptr;
    ASSERT_EQ(GK_IGESR_GetDE(r.get(), 3, &de), GK_SUCCESS);
    // The record exists although nobody asked for entry 3: reading the point at entry 1 made it. A
    // cut-short matrix is kept, unlike an entity that fails to read, whose entry stays without a
    // record.
    ASSERT_NE(de->entity, nullptr);
    EXPECT_EQ(de->entity->matrix.cut_short, 1);
    EXPECT_EQ(de->entity->matrix.matrix[2][0], 0.0);
    EXPECT_EQ(de->entity->matrix.matrix[2][2], 1.0);
    // The return code is 1, which has no name in the library's table, hence the text about an
    // unknown code.
    EXPECT_TRUE(capture.saw("GK_IGESR_GetEntity:\n     type = 124  DE ptr = 3  rc = Unknown return code  "
                            "Failed to read entity.\n"));
    // A good matrix whose own matrix failed is applied without it.
    GK_IGES_ENTITY* e = nullptr;
    // Entry 15 names the matrix at 17, a shift of 7 along x, which in turn names the cut-short
    // one. Only the bad link is dropped: 1 + 7 = 8, and y stays 2.
    ASSERT_EQ(r.entity(15, &e), GK_SUCCESS);
    double x[3];
    iges_apply_xform(e->xform, e->point.point, x);
    EXPECT_EQ(x[0], 8.0);
    EXPECT_EQ(x[1], 2.0);
}

TEST(IgesrEntity, NineValueMatrixReadDirectly)
{
    Reader r(make_file({}, standard_global(), {{124, "124,2.,0.,0.,1.,0.,2.,0.,2.,0.;"}}));
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    GK_IGES_ENTITY* e = nullptr;
    // 1 is neither success nor an error code: the matrix has a record that can be looked at, but
    // it was cut short. Callers that test for GK_SUCCESS alone would take it as a failure.
    EXPECT_EQ(r.entity(1, &e), 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->matrix.matrix[0][0], 2.0);
    EXPECT_EQ(e->matrix.matrix[2][0], 0.0);
    EXPECT_EQ(e->matrix.matrix[2][2], 1.0);
    EXPECT_EQ(e->matrix.matrix[2][3], 0.0);
    // Asked again: the same record, no second read.
    GK_IGES_ENTITY* again = nullptr;
    // The 1 is given on the first read only; after that cut_short in the record is what still
    // tells.
    EXPECT_EQ(r.entity(1, &again), GK_SUCCESS);
    EXPECT_EQ(again, e);
}

TEST(IgesrEntity, ChainsOfAnyLengthAndCycles)
{
    // 116 -> 124 -> 124 -> ... 10^5 translations by (1, 0, 0).
    const int n = 100000;
    std::vector<Entity> es;
    es.reserve(n + 1);
    es.push_back({116, "116,0.5,2.,3.;"});
    es.back().xform = 3;
    for (int i = 0; i < n; ++i) {
        es.push_back({124, "124,1.,0.,0.,1.,0.,1.,0.,0.,0.,0.,1.,0.;"});
        // Matrix i is element i + 1 and so has pointer 2 * (i + 1) + 1; it names its successor, 2
        // * (i + 2) + 1. The first, at 3, names 5, and the last gets 0, which ends the chain.
        es.back().xform = i + 1 < n ? 2 * (i + 2) + 1 : 0;
    }
    {
        Reader r(make_file({}, standard_global(), es));
        ASSERT_EQ(r.begin(), GK_SUCCESS);
        GK_IGES_ENTITY* e = nullptr;
        ASSERT_EQ(r.entity(1, &e), GK_SUCCESS);
        double x[3];
        iges_apply_xform(e->xform, e->point.point, x);
        // The shifts of 1 add up to 100000, and with the point's own 0.5 the sum is exact in a
        // double, so it can be compared for equality.
        EXPECT_EQ(x[0], n + 0.5);
        EXPECT_EQ(x[1], 2.0);
        // Nothing may stay behind in reserved once a read is done, for a leftover mark could be
        // taken as part of a chain by the next read. ASSERT stops at the first failure instead of
        // printing up to 100001 of them.
        for (int i = 0; i < r->DE_count; ++i) ASSERT_EQ(r->DE[i].reserved, 0);
    }
    // The last matrix names the first one again: every record on it keeps
    // the identity, and the point reads.
    es.resize(4);
    // The four entries left are the point at 1 and matrices at 3, 5 and 7. Making 7 name 3 closes
    // the ring 3, 5, 7, 3. The point is outside the ring but leads into it, and it gets the
    // identity as well.
    es[3].xform = 3;
    Reader r(make_file({}, standard_global(), es));
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    GK_IGES_ENTITY* e = nullptr;
    ASSERT_EQ(r.entity(1, &e), GK_SUCCESS);
    EXPECT_TRUE(iges_is_identity(e->xform));
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(r->DE[i].entity, nullptr);
        EXPECT_TRUE(iges_is_identity(r->DE[i].entity->xform)) << i;
        EXPECT_EQ(r->DE[i].reserved, 0);
    }
    // A matrix naming itself.
    Entity self{124, "124,1.,0.,0.,4.,0.,1.,0.,0.,0.,0.,1.,0.;"};
    // The matrix is the second entity, so its own pointer is 3: the shortest possible ring.
    self.xform = 3;
    Entity p{116, "116,1.,1.,1.;"};
    p.xform = 3;
    Reader s(make_file({}, standard_global(), {p, self}));
    ASSERT_EQ(s.begin(), GK_SUCCESS);
    ASSERT_EQ(s.entity(1, &e), GK_SUCCESS);
    EXPECT_TRUE(iges_is_identity(e->xform));
}

TEST(IgesrEntity, TypesWithoutReaders)
{
    gktest::ReportCapture capture;
    Reader r(make_file({}, standard_global(),
                       {{0, "0;"}, {999, "999,1;"}, {402, "402,1,1;"}, {1000, "1000,1;"},
                        {-3, "-3,1;"}, {116, "116,1.;"}, {101, "101,1;"}}));
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    // A non-null start value, so that the check for null after the failed call means something.
    GK_IGES_ENTITY* e = reinterpret_cast<GK_IGES_ENTITY*>(1);
    EXPECT_EQ(r.entity(1, &e), GK_NOT_SUPPORTED);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(r.entity(3, &e), GK_NOT_SUPPORTED);
    EXPECT_EQ(r.entity(5, &e), GK_NOT_SUPPORTED);
    // Types with no reader are a normal thing to meet in a file, so they are answered without a
    // report. This has to be checked before entry 7, which does report.
    EXPECT_TRUE(capture.messages().empty());
    // Type 1000 and the negative type are illegal, not just unsupported. Begin accepts them all
    // the same, so one odd entry does not cost the rest of the file.
    EXPECT_EQ(r.entity(7, &e), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("GK_IGESR_GetEntity:\n     type = 1000  DE ptr = 7  rc = GK_ILLEGAL_INPUT  "
                            "Failed to read entity.\n"));
    EXPECT_EQ(r.entity(9, &e), GK_ILLEGAL_INPUT);
    EXPECT_EQ(r.entity(11, &e), GK_SUCCESS);
    EXPECT_EQ(r.entity(13, &e), GK_NOT_SUPPORTED);
}

TEST(IgesrEntity, RecordBlockAndPointerRule)
{
    Reader r(iges_simple_file());
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    // The record is hung on a copy of the entry, so the table in the reader stays untouched and
    // the test has to free the record itself through the same copy.
    GK_IGES_DE de = r->DE[0];
    de.entity = nullptr;
    void* extra = reinterpret_cast<void*>(1);
    GK_IGES_ENTITY* e = MallocEntity(&de, 40, &extra);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(de.entity, e);
    EXPECT_TRUE(iges_is_identity(e->xform));
    // The variable data follows the record in the same block, zeroed and
    // aligned for doubles.
    auto* bytes = static_cast<unsigned char*>(extra);
    // The data must begin after the record and less than 16 bytes beyond it, which leaves room for
    // alignment padding and nothing more.
    ASSERT_GE(bytes, reinterpret_cast<unsigned char*>(e + 1));
    EXPECT_LT(bytes, reinterpret_cast<unsigned char*>(e + 1) + 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(extra) % alignof(double), 0u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(bytes[i], 0);
    // Writes all 40 bytes, so that a memory checker would catch a block allocated too small.
    std::memset(extra, 0x5a, 40);
    EXPECT_EQ(GK_IGESR_FreeEntity(&de), GK_SUCCESS);
    // With no extra bytes asked for, the data pointer must be set to null, not to the end of the
    // record. The junk value from the first call would show if it were left alone.
    EXPECT_EQ(MallocEntity(&de, 0, &extra), de.entity);
    EXPECT_EQ(extra, nullptr);
    GK_IGESR_FreeEntity(&de);

    // Two entries: DE pointers 1 and 3 name them.
    const struct {
        // Valid pointers are odd, at least 1 and at most 2 * DE_count - 1, here 3. -1 and -3 are
        // there because odd negative numbers have to fail as well.
        int pointer;
        bool valid;
    } cases[] = {{1, true}, {3, true}, {5, false}, {2, false}, {0, false}, {-1, false}, {-3, false}};
    for (const auto& c : cases) EXPECT_EQ(GK_IGES_IsValidDEPointer(r.get(), c.pointer), c.valid) << c.pointer;
}

TEST(IgesrCursor, IntegerLists)
{
    Reader r(make_file({}, standard_global(),
                       {{102, "102,3, 5 ,+7,-9;"}, {102, "102,2,2147483647,-2147483648;"}, {102, "102,1,,3;"}}));
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    int v[8] = {};
    // The cursor functions are used directly here, without a directory lookup: this puts the
    // cursor at the first P record, and the calls below depend on where the one before left it.
    ASSERT_EQ(igesr_read_record_at(r.get(), r->p_start), 0);
    ASSERT_EQ(igesr_read_ints(r.get(), 4, v), 0);  // the type and three values
    EXPECT_EQ(std::vector<int>(v, v + 4), (std::vector<int>{102, 3, 5, 7}));
    // Reading a list stops in front of the delimiter that follows its last value, so a caller that
    // wants to go on has to take that delimiter first. The next call then starts on -9.
    ASSERT_EQ(igesr_expect_delimiter(r.get()), 0);
    ASSERT_EQ(igesr_read_ints(r.get(), 1, v), 0);
    EXPECT_EQ(v[0], -9);
    // After the last value the cursor stands on the record delimiter, and that is what counts as
    // the end.
    EXPECT_TRUE(igesr_is_end(r.get()));
    ASSERT_EQ(igesr_read_next_record(r.get()), 0);
    ASSERT_EQ(igesr_read_ints(r.get(), 4, v), 0);
    EXPECT_EQ(v[2], 2147483647);
    // Written as a difference because 2147483648 does not fit in an int, so the minus sign would
    // be applied to a wider type.
    EXPECT_EQ(v[3], -2147483647 - 1);
    ASSERT_EQ(igesr_read_next_record(r.get()), 0);
    // A missing integer is an error here. In a point's coordinates an empty parameter is allowed
    // and keeps 0, so the two must not share one rule.
    EXPECT_EQ(igesr_read_ints(r.get(), 4, v), GK_UNEXPECTED_VALUE);  // an empty value
    ASSERT_EQ(igesr_read_record_at(r.get(), r->p_start), 0);
    // The list holds five integers with the type; asking for six runs into the record delimiter.
    EXPECT_EQ(igesr_read_ints(r.get(), 6, v), GK_UNEXPECTED_VALUE);  // past the list's end
}

TEST(IgesrEntity, ArgumentChecks)
{
    gktest::ReportCapture capture;
    Reader r(iges_simple_file());
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    GK_IGES_ENTITY* e = reinterpret_cast<GK_IGES_ENTITY*>(1);
    // A null place for the answer, tried first, while e still holds its junk value; the next call
    // has a place for the answer and must clear it although the file is null.
    EXPECT_EQ(GK_IGESR_GetEntity(r.get(), &r->DE[0], nullptr), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_IGESR_GetEntity(nullptr, &r->DE[0], &e), GK_ILLEGAL_INPUT);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(GK_IGESR_GetEntity(r.get(), nullptr, &e), GK_ILLEGAL_INPUT);
    // Broken values go into a copy, so the entry in the table stays good for the calls at the end.
    GK_IGES_DE copy = r->DE[0];
    copy.pdata = 0;
    EXPECT_EQ(GK_IGESR_GetEntity(r.get(), &copy, &e), GK_ILLEGAL_INPUT);
    copy = r->DE[0];
    copy.sequence_number = 0;
    EXPECT_EQ(GK_IGESR_GetEntity(r.get(), &copy, &e), GK_ILLEGAL_INPUT);
    for (const char* text :
         {"ILLEGAL INPUT: !ppEntity", "ILLEGAL INPUT: !pIGESRfile || !pDE", "ILLEGAL INPUT: pDE->pdata < 1",
          "ILLEGAL INPUT: pDE->sequence_number < 1"})
        EXPECT_TRUE(capture.saw(text)) << text;
    // With its record the entry needs no P record.
    ASSERT_EQ(r.entity(1, &e), GK_SUCCESS);
    // The copy shares the record with the table's entry. Since the record is already there it is
    // handed out before pdata is looked at, so the zero does no harm. The record must be freed
    // through just one of the two entries.
    copy = r->DE[0];
    copy.pdata = 0;
    GK_IGES_ENTITY* same = nullptr;
    EXPECT_EQ(GK_IGESR_GetEntity(r.get(), &copy, &same), GK_SUCCESS);
    EXPECT_EQ(same, e);
    EXPECT_EQ(GK_IGESR_FreeEntity(nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: !pDE"));
    EXPECT_EQ(GK_IGESR_FreeEntity(&r->DE[0]), GK_SUCCESS);
    // Clearing the pointer after the free matters because End comes later and would otherwise free
    // the record a second time.
    EXPECT_EQ(r->DE[0].entity, nullptr);
    EXPECT_EQ(GK_IGESR_End(nullptr), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_IGESR_Begin(nullptr), GK_ILLEGAL_INPUT);
    GK_IGESR_FILE no_file{};
    EXPECT_EQ(GK_IGESR_Begin(&no_file), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: (pIGESRfile != NULL) failed"));
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: (pIGESRfile->pFile != NULL) failed"));
}

// ------------------------------------------------------------ bad inputs

// A file Begin must refuse, its code, and (for the entity rows) the
// entity that fails while the others read.
struct IgesBadFile {
    // Names the test case, and with non-alphanumeric characters turned into underscores also the
    // seed file, so two rows must not differ in punctuation alone.
    const char* name;
    std::string file;
    int rc;
};

// Overwrites in place: as many bytes are replaced as text is long, so the records behind it keep
// their offsets. An offset past the end throws std::out_of_range.
std::string iges_patched(std::string file, size_t at, const std::string& text)
{
    return file.replace(at, text.size(), text);
}

std::vector<IgesBadFile> iges_bad_begin_files()
{
    const std::string good = iges_simple_file();  // S, 3 G, 4 D, 2 P, T
    // Byte offsets in the eleven-record file: records 1, 4 and 8 are the first of the G, D and P
    // sections.
    const size_t g1 = 81, d1 = 4 * 81, p1 = 8 * 81;
    // Takes out the last of the four D records, which leaves the line's entry with one record
    // instead of two.
    std::string odd_d = good;
    odd_d.erase(d1 + 81 * 3, 81);
    // A valid list with parameter k replaced, so the refusal can be put down to that token.
    auto global_with = [&](int k, const std::string& token) {
        std::vector<std::string> t = kIgesGTokens;
        t[k - 1] = token;
        std::vector<char> ends(t.size(), ',');
        ends.back() = ';';
        return make_file({}, iges_pack_global(t, ends).lines, {{116, "116;"}});
    };
    // Offsets in a record: 72 is the section letter, 73 to 79 its number, 80 the line end; in P
    // records 64 must be blank and 65 to 71 name the directory entry. Rows break one rule at a
    // time where they can: for a first number that is not positive the pair becomes 0 and 1, still
    // consecutive. The hexadecimal row matters because strtod would take 0X1P3 as 8. Numbers that
    // cannot be represented are refused, whereas numbers merely out of range get a default.
    return {
        {"empty", "", GK_UNABLE_TO_READ},
        {"three records", good.substr(0, 3 * 81 + 40), GK_UNABLE_TO_READ},
        {"control byte", iges_patched(good, 10, std::string(1, '\x01')), GK_NOT_ASCII_FILE},
        {"first letter", iges_patched(good, 72, "X"), GK_UNEXPECTED_VALUE},
        {"G before S", iges_patched(iges_patched(good, 72, "G"), g1 + 72, "S"), GK_UNEXPECTED_VALUE},
        {"unknown letter late", iges_patched(good, 5 * 81 + 72, "Q"), GK_UNEXPECTED_VALUE},
        {"eighty-byte records", iges_simple_file(""), GK_UNEXPECTED_VALUE},
        {"line ends differ", iges_patched(good, 2 * 81 + 80, "\r"), GK_UNEXPECTED_VALUE},
        {"records ending in a blank", iges_simple_file(" "), GK_UNEXPECTED_VALUE},
        {"second D numbered s + 2", iges_patched(good, d1 + 81 + 73, "      3"), GK_UNEXPECTED_VALUE},
        {"first D not positive", iges_patched(iges_patched(good, d1 + 73, "      0"), d1 + 81 + 73, "      1"), GK_UNEXPECTED_VALUE},
        {"D entry numbered out of turn", iges_patched(iges_patched(good, d1 + 73, "      3"), d1 + 81 + 73, "      4"),
         GK_UNEXPECTED_VALUE},
        {"D types differ", iges_patched(good, d1 + 81, "     117"), GK_UNEXPECTED_VALUE},
        {"odd D count", odd_d, GK_UNEXPECTED_VALUE},
        {"no P section", good.substr(0, p1), GK_UNABLE_TO_READ},
        {"G then P", std::string(good).erase(d1, 4 * 81), GK_UNEXPECTED_VALUE},
        {"P column 65", iges_patched(good, p1 + 64, "X"), GK_UNEXPECTED_VALUE},
        {"P pointer even", iges_patched(good, p1 + 65, "      2"), GK_UNEXPECTED_VALUE},
        {"P pointer blank", iges_patched(good, p1 + 65, "       "), GK_UNEXPECTED_VALUE},
        {"P pointer with a letter", iges_patched(good, p1 + 65, "    1 A"), GK_UNEXPECTED_VALUE},
        {"G first character", make_file({}, {"\x80" "1H,,1H;;"}, {{116, "116;"}}), GK_UNEXPECTED_VALUE},
        {"delimiter of two", make_file({}, {"2H,,,1H;;"}, {{116, "116;"}}), GK_UNEXPECTED_VALUE},
        {"integer not a number", global_with(7, "3X"), GK_UNEXPECTED_VALUE},
        {"integer beyond 32 bits", global_with(7, "2147483648"), GK_UNEXPECTED_VALUE},
        {"integer far beyond 32 bits", global_with(8, "99999999999999999999999"), GK_UNEXPECTED_VALUE},
        {"real to infinity", global_with(13, "1.0D999"), GK_UNEXPECTED_VALUE},
        {"real with garbage", global_with(13, "1.0Q5"), GK_UNEXPECTED_VALUE},
        {"real in hexadecimal", global_with(13, "0X1P3"), GK_UNEXPECTED_VALUE},
        {"string count beyond the file", global_with(3, "99999999999H"), GK_UNEXPECTED_VALUE},
        {"string without H", global_with(3, "5Xabcde"), GK_UNEXPECTED_VALUE},
        {"string with a control character", global_with(3, "3Ha\x7f" "b"), GK_UNEXPECTED_VALUE},
        {"number running into the next record", make_file({}, {"1H,,1H;," + std::string(62, ' ') + "32", ";"}, {{116, "116;"}}),
         GK_UNEXPECTED_VALUE},
        {"G parameter running into D", make_file({}, {"1H,,1H;,4Hname"}, {{116, "116;"}}), GK_UNEXPECTED_VALUE},
    };
}

// Empty on purpose: it ties the row type to the test, and GetParam hands out one row for each
// case.
class IgesrBadBegin : public ::testing::TestWithParam<IgesBadFile> {};

TEST_P(IgesrBadBegin, RefusedWithItsCodeAndNothingAllocated)
{
    const IgesBadFile& b = GetParam();
    Reader r(b.file);
    EXPECT_EQ(r.begin(), b.rc);
    EXPECT_EQ(r->DE, nullptr);
    EXPECT_EQ(r->DE_count, 0);
    // The read buffer has to go as well as the directory, whichever section the refusal came from.
    EXPECT_EQ(r->window, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Igesr, IgesrBadBegin, ::testing::ValuesIn(iges_bad_begin_files()),
                         testsupport::RowName());

// The test puts the entity between two good points, so it is always pointer 3, and the reports
// spell that number out.
struct IgesBadEntityRow {
    const char* name;
    Entity entity;
    // GK_IGESR_GetEntity has two answers of its own besides the named codes: -1 when the type in
    // the P record differs from the entry's, and -2 when the P record names another entry.
    int rc;
    const char* report;  // the whole text reported, or null for none
};

std::vector<IgesBadEntityRow> iges_bad_entities()
{
    // Changes the pointer that the entity's P records carry back to the directory and leaves the
    // directory itself right; 5 is the point after the bad entity.
    auto pointed = [](Entity e, int pointer) {
        e.pointer_override = pointer;
        return e;
    };
    // 4294967406 is 2^32 + 110: a reader that kept only the low 32 bits would see 110 and accept
    // the type. A line or a direction must have all its values, while a point may be cut short, so
    // those rows use 110 and 123. In the last row the parameters run on without a record delimiter
    // into a record that belongs to the next entity, which must end the read.
    return {
        {"type differs", {110, "116,1.,2.,3.;"}, -1, "GK_IGESR_GetEntity: P section entity type != DE entity type"},
        {"P record of another entry", pointed({110, "110,1.,2.,3.,4.,5.,6.;"}, 5), -2,
         "GK_IGESR_GetEntity: P section DE pointer != DE sequence number"},
        {"type unreadable", {110, "A10,1.,2.,3.,4.,5.,6.;"}, GK_UNEXPECTED_VALUE,
         "GK_IGESR_GetEntity: Failed to read P section entity type"},
        {"type beyond 32 bits", {110, "4294967406,1.;"}, GK_UNEXPECTED_VALUE,
         "GK_IGESR_GetEntity: Failed to read P section entity type"},
        {"no comma after the type", {110, "110;"}, GK_UNEXPECTED_VALUE,
         "GK_IGESR_GetEntity: Failed to find a comma after P section entity type"},
        {"line of five values", {110, "110,1.,2.,3.,4.,5.;"}, GK_UNEXPECTED_VALUE,
         "GK_IGESR_GetEntity:\n     type = 110  DE ptr = 3  rc = GK_UNEXPECTED_VALUE  Failed to read entity.\n"},
        {"line with an empty value", {110, "110,1.,2.,,4.,5.,6.;"}, GK_UNEXPECTED_VALUE,
         "GK_IGESR_GetEntity:\n     type = 110  DE ptr = 3  rc = GK_UNEXPECTED_VALUE  Failed to read entity.\n"},
        {"direction cut short", {123, "123,1.,0.;"}, GK_UNEXPECTED_VALUE,
         "GK_IGESR_GetEntity:\n     type = 123  DE ptr = 3  rc = GK_UNEXPECTED_VALUE  Failed to read entity.\n"},
        {"real to infinity", {116, "116,1.0D999,0.,0.;"}, GK_UNEXPECTED_VALUE,
         "GK_IGESR_GetEntity:\n     type = 116  DE ptr = 3  rc = GK_UNEXPECTED_VALUE  Failed to read entity.\n"},
        {"real with two points", {116, "116,1.2.3,0.,0.;"}, GK_UNEXPECTED_VALUE,
         "GK_IGESR_GetEntity:\n     type = 116  DE ptr = 3  rc = GK_UNEXPECTED_VALUE  Failed to read entity.\n"},
        {"no record delimiter: the next entity's text", {110, "110,1.,2.,3.,"}, GK_UNEXPECTED_VALUE,
         "GK_IGESR_GetEntity:\n     type = 110  DE ptr = 3  rc = GK_UNEXPECTED_VALUE  Failed to read entity.\n"},
    };
}

class IgesrBadEntity : public ::testing::TestWithParam<IgesBadEntityRow> {};

TEST_P(IgesrBadEntity, FailsAloneWithItsCodeAndReport)
{
    const IgesBadEntityRow& b = GetParam();
    // The bad entity between two good ones.
    Reader r(make_file({}, standard_global(),
                       {{116, "116,1.,2.,3.;"}, b.entity, {116, "116,4.,5.,6.;"}}));
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    GK_IGES_ENTITY* e = nullptr;
    {
        // Limited to this block so that it holds the report of the first attempt alone. The count
        // is checked too: one failure gives one report.
        gktest::ReportCapture capture;
        EXPECT_EQ(r.entity(3, &e), b.rc);
        EXPECT_EQ(e, nullptr);
        // A failed entity leaves no record behind. That is why the last call of the test reads it
        // anew and fails the same way instead of returning a half-filled record.
        EXPECT_EQ(r->DE[1].entity, nullptr);
        ASSERT_EQ(capture.messages().size(), b.report ? 1u : 0u);
        if (b.report) {
            EXPECT_EQ(capture.messages()[0], b.report);
        }
    }
    // First the entity behind the bad one, then the one before it: a failed read must not disturb
    // where the next one starts, in either direction.
    ASSERT_EQ(r.entity(5, &e), GK_SUCCESS);
    EXPECT_EQ(e->point.point[2], 6.0);
    ASSERT_EQ(r.entity(1, &e), GK_SUCCESS);
    EXPECT_EQ(e->point.point[0], 1.0);
    // Asked again, it fails again the same way.
    EXPECT_EQ(r.entity(3, &e), b.rc);
}

INSTANTIATE_TEST_SUITE_P(Igesr, IgesrBadEntity, ::testing::ValuesIn(iges_bad_entities()),
                         testsupport::RowName());

TEST(IgesrEntity, ParameterPointerBeyondTheFile)
{
    Reader r(iges_simple_file());
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    GK_IGES_DE de = r->DE[0];
    GK_IGES_ENTITY* e = nullptr;
    // The file has two P records. 27000000 records of 81 bytes are 2,187,000,000 bytes, more than
    // a signed 32-bit offset can hold, and INT32_MAX would overflow it many times over; a wrapped
    // offset could land inside the file and read something.
    for (int pdata : {3, 4, 27000000, INT32_MAX}) {  // 3 is the T record
        de.pdata = pdata;
        EXPECT_EQ(GK_IGESR_GetEntity(r.get(), &de, &e), GK_UNEXPECTED_VALUE) << pdata;
        EXPECT_EQ(de.entity, nullptr);
    }
    // The stream must still be usable after seeks to places that do not exist.
    ASSERT_EQ(r.entity(3, &e), GK_SUCCESS);
}

// ------------------------------------------------------ whole-file check

Entity entity_of_group()
{
    // The two members are pointers 17 and 19, which fit the entity list of the roots test below
    // and not other files.
    Entity group{402, "402,2,17,19;"};
    group.form = 7;
    return group;
}

// Record `index` (from 0) of a file of 81-byte records, columns [from,
// from + width) replaced by text right-justified in them.
std::string iges_with_field(std::string file, int index, int from, int width, const std::string& text)
{
    // Pads on the left to the field width: 5 in a field of 8 becomes seven blanks and the 5, since
    // directory fields count only when right-justified. The min keeps the unsigned subtraction
    // from wrapping when text is as wide as the field or wider; text that is wider would make the
    // file longer and shift what follows.
    std::string field = text;
    field.insert(0, static_cast<size_t>(width) - std::min(field.size(), static_cast<size_t>(width)), ' ');
    file.replace(static_cast<size_t>(index) * 81 + static_cast<size_t>(from), static_cast<size_t>(width), field);
    return file;
}

// A file of S 1, G 3, D 8 (four entries: two lines, the composite of them
// under the matrix, the matrix), P 4 and T 1 records.
std::string iges_check_base()
{
    // The lines are pointers 1 and 3, the composite 5 and the matrix 7. By record index S is 0, G
    // 1 to 3, D 4 to 11, P 12 to 15 and T 16; the damage table addresses records by these numbers.
    Entity composite{102, "102,2,1,3;"};
    composite.xform = 7;
    return make_file(kIgesStartLines, standard_global(),
                     {{110, "110,0.,0.,0.,1.,0.,0.;"}, {110, "110,1.,0.,0.,1.,1.,0.;"}, composite,
                      {124, "124,1.,0.,0.,1.,0.,1.,0.,2.,0.,0.,1.,3.;"}});
}

// A row for the check that follows Begin: Begin accepts each of these files, and damage is looked
// for as a substring so that a row can name just the part that matters.
struct IgesCheckRow {
    const char* name;
    std::string file;
    const char* damage;  // a part of the reason; null: the file passes
};

// Every way a begun file can fall short of a whole one, each refused with
// its reason; the tails and counts a writer may leave pass.
TEST(IgesrCheckFile, DamageTable)
{
    const std::string good = iges_check_base();
    const int t = 4 + 8 + 4;  // the T record's index
    const std::string t_record = good.substr(static_cast<size_t>(t) * 81);
    // The T record holds a letter and a seven-digit count for each section, so the counts start at
    // columns 1, 9, 17 and 25. A count above what the file holds means records are gone and is
    // refused; one below passes. In an entry's first record the 8-column fields used are the
    // parameter pointer at 8, structure 16, level 32, view 40 and matrix 48; in the second, colour
    // 16 and line count 24. Colour, structure and level give a pointer as a negative number, view
    // and matrix as a positive one.
    const std::vector<IgesCheckRow> rows = {
        {"whole", good, nullptr},
        {"line ends and an end-of-file mark after it", good + "\n\n\x1a", nullptr},
        {"last record without its line end", good.substr(0, good.size() - 1), nullptr},
        {"a blank record after the Terminate record", good + std::string(80, ' ') + "\n", nullptr},
        {"Terminate counts below the records held", iges_with_field(good, t, 25, 7, "0000001"), nullptr},
        {"a level pointing at an entry", iges_with_field(good, 4, 32, 8, "-7"), nullptr},
        {"cut inside a parameter record", good.substr(0, static_cast<size_t>(t - 1) * 81 + 40),
         "it ends inside record 16: the file is cut short"},
        {"cut after a parameter record", good.substr(0, static_cast<size_t>(t - 1) * 81),
         "it has no Terminate record: the file ends after parameter record 3"},
        {"no Terminate record", good.substr(0, static_cast<size_t>(t) * 81),
         "it has no Terminate record: the file ends after parameter record 4"},
        {"Terminate record without counts", iges_with_field(good, t, 0, 32, "end"),
         "its Terminate record does not give the section counts"},
        {"Terminate counting Start records past the end", iges_with_field(good, t, 1, 7, "0000002"),
         "its Terminate record counts 2 Start records where the file holds 1"},
        {"Terminate counting Global records past the end", iges_with_field(good, t, 9, 7, "0000009"),
         "counts 9 Global records where the file holds 3"},
        {"Terminate counting Directory records past the end", iges_with_field(good, t, 17, 7, "0000010"),
         "counts 10 Directory records where the file holds 8"},
        {"Terminate counting Parameter records past the end", iges_with_field(good, t, 25, 7, "0000099"),
         "counts 99 Parameter records where the file holds 4"},
        {"parameter pointer negative", iges_with_field(good, 4, 8, 8, "-2"),
         "entity D1 (type 110) points to parameter record -2, outside the 4 the file holds"},
        {"parameter pointer past the end", iges_with_field(good, 6, 8, 8, "5"),
         "entity D3 (type 110) points to parameter record 5, outside the 4 the file holds"},
        {"parameter line count past the end", iges_with_field(good, 5, 24, 8, "5"),
         "entity D1 (type 110) takes 5 parameter records from record 1, past the last (4)"},
        {"parameter line count negative", iges_with_field(good, 5, 24, 8, "-1"), "takes -1 parameter records"},
        {"matrix pointer negative", iges_with_field(good, 8, 48, 8, "-7"),
         "entity D5 (type 102) has a transformation matrix pointer of -7, outside the directory (D1 to D7)"},
        {"matrix pointer past the end", iges_with_field(good, 8, 48, 8, "9"),
         "has a transformation matrix pointer of 9"},
        {"view pointer even", iges_with_field(good, 4, 40, 8, "2"), "entity D1 (type 110) has a view pointer of 2"},
        {"colour pointer past the end", iges_with_field(good, 5, 16, 8, "-9"), "has a colour pointer of -9"},
        {"structure pointer past the end", iges_with_field(good, 4, 16, 8, "-11"), "has a structure pointer of -11"},
        {"parameter records numbered out of turn", iges_with_field(good, t - 1, 73, 7, "7"),
         "parameter record 4 is numbered 7"},
    };
    for (const IgesCheckRow& row : rows) {
        SCOPED_TRACE(row.name);
        Reader r(row.file);
        // ASSERT rather than EXPECT: a file that Begin refused would have nothing for the
        // whole-file check to work on.
        ASSERT_EQ(r.begin(), GK_SUCCESS);
        const int rc = GK_IGESR_CheckFile(r.get());
        if (!row.damage) {
            EXPECT_EQ(rc, GK_SUCCESS) << r->damage_text;
            EXPECT_EQ(r->damage, 0);
            continue;
        }
        EXPECT_EQ(rc, GK_UNEXPECTED_VALUE);
        // The code is also kept in the file record, so later code can ask about damage without
        // having the return value.
        EXPECT_EQ(r->damage, GK_UNEXPECTED_VALUE);
        EXPECT_NE(std::string(r->damage_text).find(row.damage), std::string::npos) << r->damage_text;
    }
    EXPECT_EQ(GK_IGESR_CheckFile(nullptr), GK_ILLEGAL_INPUT);
}

// An entity that cannot be read is damage, noted once (the first stays);
// a type without a reader and a matrix cut short are not.
TEST(IgesrCheckFile, EntitiesThatFailAreNotedAsDamage)
{
    Entity other{110, "110,1.,2.,3.,4.,5.,6.;"};
    // This entity is fifth, so its entry is 9, while its P record claims to belong to entry 1.
    other.pointer_override = 1;
    Reader r(make_file({}, standard_global(),
                       {{116, "116,1.,2.,3.;"}, {999, "999,1;"}, {124, "124,1.,0.,0.,1.;"},
                        {110, "110,1.,2.,3.;"}, other}));
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    // Passes although two of the entities cannot be read: this check looks at the records, the
    // directory and the counts, not at the parameters inside the entities.
    ASSERT_EQ(GK_IGESR_CheckFile(r.get()), GK_SUCCESS);
    GK_IGES_ENTITY* e = nullptr;
    gktest::ReportCapture quiet;
    EXPECT_EQ(r.entity(3, &e), GK_NOT_SUPPORTED);
    // Answered 1, and with damage still 0 just below: a short matrix is tolerated, as is the
    // unknown type before it.
    EXPECT_EQ(r.entity(5, &e), 1);
    EXPECT_EQ(r->damage, 0);
    EXPECT_EQ(r.entity(7, &e), GK_UNEXPECTED_VALUE);
    EXPECT_EQ(r->damage, GK_UNEXPECTED_VALUE);
    EXPECT_STREQ(r->damage_text, "entity D7 (type 110) cannot be read: its parameters cannot be read");
    // A second failure with another code. The text must still speak of D7, because the first
    // damage found is the one kept.
    EXPECT_EQ(r.entity(9, &e), -2);
    EXPECT_STREQ(r->damage_text, "entity D7 (type 110) cannot be read: its parameters cannot be read");
    // Records of another entry, as the first damage of a file.
    other.pointer_override = 3;
    Reader again(make_file({}, standard_global(), {other, {116, "116,1.,2.,3.;"}}));
    ASSERT_EQ(again.begin(), GK_SUCCESS);
    EXPECT_EQ(again.entity(1, &e), -2);
    EXPECT_STREQ(again->damage_text,
                 "entity D1 (type 110) cannot be read: its parameter records belong to another entity");
}

// The roots: entries no parameter and no directory pointer field of
// another entry names (a plane's point and direction, a composite's
// members, a matrix, a colour, a group's members are all named).
TEST(IgesrFindRoots, EntriesNoOtherNames)
{
    // The composite names entries in three ways at once: 1 and 3 among its parameters, 7 through
    // the matrix field, and 9 through the colour field, where a pointer is written as a negative
    // number.
    Entity composite{102, "102,2,1,3;"};
    composite.xform = 7;
    composite.color = -9;
    Reader r(make_file({}, standard_global(),
                       {{110, "110,0.,0.,0.,1.,0.,0.;"},                    // 1
                        {110, "110,1.,0.,0.,1.,1.,0.;"},                    // 3
                        composite,                                          // 5
                        {124, "124,1.,0.,0.,1.,0.,1.,0.,2.,0.,0.,1.,3.;"},  // 7
                        {314, "314,100.,50.,0.;"},                          // 9
                        {116, "116,1.,2.,3.;"},                             // 11
                        {123, "123,0.,0.,1.;"},                             // 13
                        {190, "190,11,13;"},                                // 15
                        {116, "116,4.,5.,6.;"},                             // 17
                        {116, "116,7.,8.,9.;"},                             // 19
                        entity_of_group()}));                               // 21
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    // Room for as many roots as there are entries, since in a file where nothing names anything
    // each of them is one.
    std::vector<int> roots(static_cast<size_t>(r->DE_count));
    int count = -1;
    ASSERT_EQ(GK_IGESR_FindRoots(r.get(), roots.data(), &count), GK_SUCCESS);
    roots.resize(static_cast<size_t>(count));
    // Left over are the composite, the plane and the group. 11 and 13 are named by the plane at
    // 15, and 17 and 19 by the group at 21. The answer is in directory order.
    EXPECT_EQ(roots, (std::vector<int>{5, 15, 21}));
    EXPECT_EQ(r->damage, 0);
    EXPECT_EQ(GK_IGESR_FindRoots(r.get(), nullptr, &count), GK_ILLEGAL_INPUT);
}

// A file of about 2.2 GB made up as it is read: a G record, one entry whose
// P record is number 27,000,000, far past 2^31 bytes.
struct IgesHugeFile {
    static constexpr int64_t kRecord = 81;
    static constexpr int64_t kP = 27000000;
    // One G and two D records, then the P records, then T: 27,000,004 records or 2,187,000,324
    // bytes.
    static constexpr int64_t kRecords = 3 + kP + 1;
    // Position in the imagined file; the next read makes its bytes from this alone, so a seek
    // costs nothing however far it goes.
    int64_t pos = 0;

    // Builds record i, counted from 0, and must return exactly 81 bytes for any i, because read()
    // finds records by dividing the position by that size.
    static std::string record_text(int64_t i)
    {
        if (i == 0) return igestest::record("1H,,1H;;", 'G', 1, "\n");
        if (i == 1) return igestest::record("     116" + std::to_string(kP).insert(0, 8 - std::to_string(kP).size(), ' ') +
                                                "       0       0       0       0       0       000000000",
                                            'D', 1, "\n");
        if (i == 2) return igestest::record("     116       0       0       1       0       0       0               0", 'D', 2, "\n");
        if (i == kRecords - 1) return igestest::record("S0000000G0000001D0000002P27000000", 'T', 1, "\n");
        // P records count from 1 and start at index 3, so p = i - 2. The entry's record, p =
        // 27,000,000, begins at byte 27,000,002 * 81 = 2,187,000,162, beyond 2^31.
        const int64_t p = i - 2;
        char text[80];
        // 64 text columns, the blank column 65 and a seven-column pointer make 72. The filler
        // records name entry 3, which is not the entry being read, so landing on one of them by a
        // wrapped offset would be noticed.
        std::snprintf(text, sizeof text, "%-64s %7d", p == kP ? "116,-1.5,2.5,1.0D9;" : "", p == kP ? 1 : 3);
        char tail[16];
        // The number field has seven columns, so the number is taken modulo 10,000,000; without
        // that the eight-digit numbers would make the record longer than 81 bytes. Record
        // 27,000,000 is therefore numbered 0.
        std::snprintf(tail, sizeof tail, "P%7lld", static_cast<long long>(p % 10000000));
        return std::string(text) + tail + "\n";
    }
    static ssize_t read(void* cookie, char* buf, size_t size)
    {
        auto* h = static_cast<IgesHugeFile*>(cookie);
        size_t n = 0;
        // A request may start in the middle of a record and span several, so each turn copies up
        // to the end of the current record. At the end of the file n stays 0, which the stream
        // takes as end of file.
        while (n < size && h->pos < kRecords * kRecord) {
            const std::string r = record_text(h->pos / kRecord);
            const size_t off = static_cast<size_t>(h->pos % kRecord);
            const size_t take = std::min(size - n, r.size() - off);
            std::memcpy(buf + n, r.data() + off, take);
            n += take;
            h->pos += static_cast<int64_t>(take);
        }
        return static_cast<ssize_t>(n);
    }
    // Keeps to the fopencookie rules: offset comes in as a displacement, goes out as the new
    // position from the start, and 0 means success. A position past the end is accepted, and
    // reading there gives nothing.
    static int seek(void* cookie, off64_t* offset, int whence)
    {
        auto* h = static_cast<IgesHugeFile*>(cookie);
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? h->pos : kRecords * kRecord;
        h->pos = base + *offset;
        *offset = h->pos;
        return 0;
    }
};

TEST(IgesrRecords, OffsetsPastTwoGigabytes)
{
    IgesHugeFile huge;
    // The order is read, write, seek, close. Null for write and close will do, as the stream is
    // opened for reading and huge is a local that needs no closing; it has to outlive the stream,
    // though.
    cookie_io_functions_t io{IgesHugeFile::read, nullptr, IgesHugeFile::seek, nullptr};
    FILE* f = fopencookie(&huge, "rb", io);
    ASSERT_NE(f, nullptr);
    GK_IGESR_FILE rec{};
    rec.pFile = f;
    ASSERT_EQ(GK_IGESR_Begin(&rec), GK_SUCCESS);
    ASSERT_EQ(rec.DE_count, 1);
    // Found after three records, so the P section's start is an ordinary small offset; it is the
    // entity read below that needs the large one.
    EXPECT_EQ(rec.p_start, 3 * 81);
    GK_IGES_ENTITY* e = nullptr;
    // The offset worked out here is past 2^31, so the product of record number and record length,
    // and the seek, must both be done in 64 bits.
    ASSERT_EQ(GK_IGESR_GetEntity(&rec, &rec.DE[0], &e), GK_SUCCESS);
    EXPECT_EQ(e->point.point[0], -1.5);
    EXPECT_EQ(e->point.point[1], 2.5);
    EXPECT_EQ(e->point.point[2], 1.0e9);
    GK_IGESR_End(&rec);
    std::fclose(f);
}

// ----------------------------------------------------------- fuzz seeds

// The seeds of the reader's fuzz target: the refused files above ("bad_"),
// files whose entity 3 fails ("ent_") and good ones ("ok_", the peer's
// files among them).  Running this test with GK_IGES_WRITE_SEEDS set to the
// corpus folder (fuzz/corpus/gk_iges) writes the hand-built ones; every run
// checks that each seed still reads as its name says.
std::vector<std::pair<std::string, std::string>> iges_hand_built_seeds()
{
    std::vector<std::pair<std::string, std::string>> seeds;
    // Makes a file name from a row name, so "G before S" becomes G_before_S. The cast is needed
    // because isalnum is undefined for negative char values.
    auto name_of = [](const char* text) {
        std::string n;
        for (const char* c = text; *c; ++c) n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return n;
    };
    for (const IgesBadFile& b : iges_bad_begin_files()) seeds.push_back({"bad_" + name_of(b.name) + ".igs", b.file});
    for (const IgesBadEntityRow& b : iges_bad_entities())
        seeds.push_back({"ent_" + name_of(b.name) + ".igs",
                         make_file({}, standard_global(), {{116, "116,1.,2.,3.;"}, b.entity, {116, "116,4.,5.,6.;"}})});
    Entity point{116, "116,1.,2.,3.;"};
    // The same chain as in the composing test: entries 1, 3 and 5, each naming the next.
    point.xform = 3;
    Entity a{124, "124,0.,-1.,0.,10.,1.,0.,0.,0.,0.,0.,1.,0.;"};
    a.xform = 5;
    Entity b{124, "124,1.,0.,0.,0.,0.,0.,-1.,0.,0.,1.,0.,5.;"};
    seeds.push_back({"ok_chain.igs", make_file({}, standard_global(), {point, a, b})});
    // Changing b after the first file was built does not affect that file, which already holds its
    // own text. B at 5 now names A at 3, so the two matrices form a ring; the file still counts as
    // good because such entities read with the identity.
    b.xform = 3;
    seeds.push_back({"ok_cycle.igs", make_file({}, standard_global(), {point, a, b})});
    seeds.push_back({"ok_simple_crlf.igs", iges_simple_file("\r\n")});
    seeds.push_back({"ok_five_records.igs", make_file({}, {"1H,,1H;;"}, {{116, "116,4.,5.,6.;"}})});
    for (const igestest::TypeFixture& t : igestest::type_fixtures())
        seeds.push_back({"ok_type_" + t.name + ".igs", make_file({}, standard_global(), t.entities)});
    // Gathers the answers that are not failures: two types without a reader, and a nine-value
    // matrix that answers 1.
    seeds.push_back({"ok_types.igs", make_file({}, standard_global(),
                                               {{0, "0;"}, {999, "999,1;"}, {123, "123,0.,0.,1.;"},
                                                {124, "124,2.,0.,0.,1.,0.,2.,0.,2.,0.;"}, {110, "110,1.,2.,3.,4.,5.,6.;"}})});
    return seeds;
}

TEST(IgesrSeeds, CorpusReadsAsNamed)
{
    namespace fs = std::filesystem;
    // Writing comes before the scan, so when the variable names the corpus folder the new files
    // are checked in the same run. Without the variable the test writes nothing.
    if (const char* to = std::getenv("GK_IGES_WRITE_SEEDS")) {
        for (const auto& [name, bytes] : iges_hand_built_seeds()) {
            std::ofstream out(fs::path(to) / name, std::ios::binary);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
    }
    int seen = 0;
    // Looks at the folder itself and does not go down into subfolders, which the next line passes
    // over. If the folder does not exist the iterator throws and the test fails.
    for (const auto& entry : fs::directory_iterator(fs::path(BRONT_SOURCE_DIR) / "fuzz/corpus/gk_iges")) {
        if (!entry.is_regular_file()) continue;  // the fuzzer's grown inputs are only replayed
        const std::string name = entry.path().filename().string();
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Reader r(bytes);
        const int rc = r.begin();
        // rfind with position 0 can match only at the start, so this is a test for the prefix. Any
        // name without bad_ has to get through Begin, including files that the hand-built list
        // does not contain.
        if (name.rfind("bad_", 0) == 0) {
            EXPECT_NE(rc, GK_SUCCESS) << name;
        } else {
            ASSERT_EQ(rc, GK_SUCCESS) << name;
            int failed = 0;
            for (int i = 0; i < r->DE_count; ++i) {
                GK_IGES_ENTITY* e = nullptr;
                const int erc = r.entity(2 * i + 1, &e);
                // Adds one for a true failure. A type without a reader and the 1 of a cut-short
                // matrix are left out, as they are in the damage checks above.
                failed += erc != GK_SUCCESS && erc != GK_NOT_SUPPORTED && erc != 1;
            }
            // An ent_ file has its bad entity between two good ones, so exactly one may fail: none
            // would mean the defect is no longer caught, and two that it spread to a neighbour.
            EXPECT_EQ(failed, name.rfind("ent_", 0) == 0 ? 1 : 0) << name;
        }
        ++seen;
    }
    // At least, not equal, because the folder also holds files from elsewhere. This fails when a
    // row was added above and the total number of seeds in the folder falls short; it compares
    // counts and not names.
    EXPECT_GE(seen, static_cast<int>(iges_hand_built_seeds().size()));
}

}  // namespace

}  // namespace igesr_test
