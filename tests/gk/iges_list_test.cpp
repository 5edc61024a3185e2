// The listings of what the IGES reader read: the Global section of a file
// the peer wrote, line for line as read by hand from its G records; the
// Start lines; the Global listing of a file of our own writer; and the
// directory-entry line with every code, the column titles, unnamed values,
// colour pointers and the cut at the buffer's size.
#include "bront_test_paths.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gk/gki.h"
#include "gk/iges/igesr.h"
#include "gk/igesw.h"
#include "iges_fixture.h"

namespace iges_list_test {

// Line callback of the print functions; user is the vector that receives the lines. Each line is
// copied into a string, so nothing here depends on the caller's buffer after the call.
void collect(void* user, const char* line)
{
    static_cast<std::vector<std::string>*>(user)->push_back(line);
}

// Opened in binary so that the record lengths stay those on disk. A file that cannot be opened is
// reported with its name and comes back empty; EXPECT is used because ASSERT cannot return from a
// function with a value.
std::string peer_file(const char* name)
{
    std::ifstream in(std::string(BRONT_TEST_DATA) + "/iges/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(IgesList, GlobalSectionOfAPeerFile)
{
    igestest::Reader r(peer_file("box_brep.igs"));
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    std::vector<std::string> lines;
    EXPECT_EQ(GK_IGESR_PrintGlobalSection(r.get(), &lines, collect), 0);
    // G: ,,31HOpen CASCADE IGES processor 7.6,13HFilename.iges,16HOpen
    // CASCADE 7.6,31H...,32,308,15,308,15,,1.,2,2HMM,1,0.01,15H20261215.015032,
    // 1E-07,30.,4Hroot,,11,0,15H20261215.015032,;
    const std::vector<std::string> want = {
        "Software that created the model and wrote this IGES file.",
        "  Modeler:                Open CASCADE 7.6",
        "  Model Last Modified On: 15 Dec 2026 01:50:32",
        "  File Created On:        15 Dec 2026 01:50:32",
        "  IGES Preprocessor:      Open CASCADE IGES processor 7.6",
        "  IGES Version:           Unknown",
        "  Parameter delimeter = \",\" and record delimeter = \";\".",
        "Names.",
        "  Current File Name:      memory.igs",
        "  Sender's File Name:     Filename.iges",
        "  Sender's Model Name:    Open CASCADE IGES processor 7.6",
        "  Receiver's Model Name:  ",
        "  Author:                 root",
        "  Author's Organization   ",
        "Numeric precision of computer that created this file.",
        "  Integers have 32 bits.",
        "  Float Precision:  15 significant figures with exponents from -308 to 308.",
        "  Double Precision: 15 significant figures with exponents from -308 to 308.",
        "Model scale, tolerance and size.",
        "  1 real world millimeter = 1 model space unit.",
        "  Minimum discernable distance = 1e-07 model space unit.",
        "  Approximate maximum coordinate = 30 model space units.",
        "Drafting standard and line weights.",
        "  Drafting standard: None",
        "  There is one line weight and it is 0.01 millimeters thick.",
    };
    // Checked with ASSERT because the loop below indexes both vectors by the wanted size.
    ASSERT_EQ(lines.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i], want[i]) << i + 1;
    // A null record is accepted: it returns 0 and adds no line, as the unchanged size shows.
    EXPECT_EQ(GK_IGESR_PrintGlobalSection(nullptr, &lines, collect), 0);
    EXPECT_EQ(lines.size(), want.size());
}

TEST(IgesList, OurWritersFileAndItsStartLines)
{
    // Zeroed, so every text and number not set below is empty or 0 when the writer starts.
    GK_IGESW_FILE* w = static_cast<GK_IGESW_FILE*>(std::calloc(1, sizeof(GK_IGESW_FILE)));
    w->pFile = std::tmpfile();
    w->pTempFile = std::tmpfile();
    // Comes back in the listing as inches.
    w->unit_system = 1;
    w->scale = 1.0;
    w->tolerance = 0.5;
    // The longest name the reader keeps is listed whole.
    std::memset(w->file_name, 'f', 1023);
    // 255 characters and the null fill the 256 bytes given; the listing must show all 255.
    std::snprintf(w->organization, 256, "%s", std::string(255, 'o').c_str());
    w->year = 1996;
    w->month = 12;
    w->date = 19;
    w->hour = 14;
    w->minute = 30;
    w->second = 5;
    ASSERT_EQ(GK_IGESW_Begin(w), GK_SUCCESS);
    // The reader wants a D and a P section: one Null entity.
    GK_IGES_DE de{};
    // The parameter text goes in before the directory entry that owns it: the type number 0, then
    // the record delimiter. WriteDE returns 1 for this first entry.
    ASSERT_EQ(GK_IGESW_AddPInteger(0, w), 0);
    ASSERT_EQ(GK_IGESW_AddPChar(';', w), 0);
    ASSERT_EQ(GK_IGESW_WriteDE(&de, w), 1);
    ASSERT_EQ(GK_IGESW_End(w), GK_SUCCESS);
    // The bytes are read back through the stream they were written to. C asks for a repositioning
    // between writing and reading, which the seek and rewind give; the position at the end is also
    // the file's size.
    std::fseek(w->pFile, 0, SEEK_END);
    std::string bytes(static_cast<size_t>(std::ftell(w->pFile)), '\0');
    std::rewind(w->pFile);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), w->pFile), bytes.size());
    std::fclose(w->pFile);
    std::fclose(w->pTempFile);
    std::free(w);
    igestest::Reader r(bytes);
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    std::vector<std::string> lines;
    GK_IGESR_PrintGlobalSection(r.get(), &lines, collect);
    // The listing has 25 lines for this file as for the peer's, so the indexes below match the
    // full list in the test before.
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[2], "  Model Last Modified On: 19 Dec 1996 14:30:05");
    EXPECT_EQ(lines[5], "  IGES Version:           5.2");
    EXPECT_EQ(lines[9], "  Sender's File Name:     " + std::string(1023, 'f'));
    EXPECT_EQ(lines[13], "  Author's Organization   " + std::string(255, 'o'));
    EXPECT_EQ(lines[19], "  1 real world inch = 1 model space unit.");
    EXPECT_EQ(lines[20], "  Minimum discernable distance = 0.5 model space unit.");
    // The test sets no maximum coordinate and no line width, so the 5 here and the 0.01 below come
    // from the writer.
    EXPECT_EQ(lines[21], "  Approximate maximum coordinate = 5 model space units.");
    EXPECT_EQ(lines[24], "  There is one line weight and it is 0.01 inches thick.");
    std::vector<std::string> start;
    EXPECT_EQ(GK_IGESR_PrintStartSection(r.get(), &start, collect), 0);
    ASSERT_EQ(start.size(), 8u);
    EXPECT_NE(start[0].find("Bront"), std::string::npos);
    for (size_t i = 1; i < 8; ++i) EXPECT_EQ(start[i].substr(0, 2), "  ") << i;
    // A null record and a null callback both return 0, and neither adds to the eight lines already
    // collected.
    EXPECT_EQ(GK_IGESR_PrintStartSection(nullptr, &start, collect), 0);
    EXPECT_EQ(GK_IGESR_PrintStartSection(r.get(), &start, nullptr), 0);
    EXPECT_EQ(start.size(), 8u);
    // Listing stops at the first empty line.
    r->start_line[3][0] = '\0';
    start.clear();
    GK_IGESR_PrintStartSection(r.get(), &start, collect);
    EXPECT_EQ(start.size(), 3u);
}

// Works on a zeroed record filled by hand, with no file and no Begin, so that values the two files
// do not have can be listed: odd units, several line weights, numbers without a name.
TEST(IgesList, LineWeightsAndUnitsInWords)
{
    GK_IGESR_FILE* f = static_cast<GK_IGESR_FILE*>(std::calloc(1, sizeof(GK_IGESR_FILE)));
    f->unit_flag = 4;
    // Minus one still takes the singular: "-1 model space unit" below.
    f->scale = -1.0;
    f->max_coordinate = 1.0;
    f->line_weight_count = 3;
    f->max_line_width = 1.0;
    f->iges_version = -4;
    f->drafting_standard = 12;
    std::vector<std::string> lines;
    GK_IGESR_PrintGlobalSection(f, &lines, collect);
    ASSERT_EQ(lines.size(), 25u);
    // All six date fields are zero, and the listing leaves the date blank rather than printing
    // zeros.
    EXPECT_EQ(lines[2], "  Model Last Modified On: ");
    EXPECT_EQ(lines[5], "  IGES Version:           None");
    EXPECT_EQ(lines[19], "  1 real world foot = -1 model space unit.");
    EXPECT_EQ(lines[21], "  Approximate maximum coordinate = 1 model space unit.");
    EXPECT_EQ(lines[23], "  Drafting standard: Unknown");
    EXPECT_EQ(lines[24], "  There are 3 line weights.  The heaviest line is 1 foot thick.");
    // A width other than 1 and a unit flag without a name: the unit is empty text, which leaves
    // two blanks before "thick".
    f->max_line_width = 2.5;
    f->unit_flag = 40;
    lines.clear();
    GK_IGESR_PrintGlobalSection(f, &lines, collect);
    EXPECT_EQ(lines[24], "  There are 3 line weights.  The heaviest line is 2.5  thick.");
    std::free(f);
    // The name lookups tell two cases apart: numbers below the range give "None", as -4 and -1 do,
    // while numbers past the known ones give "Unknown".
    EXPECT_STREQ(GK_IGES_VersionName(11), "Unknown");
    EXPECT_STREQ(GK_IGES_VersionName(5), "ASME/ANSI Y14.26M - 1987");
    EXPECT_STREQ(GK_IGES_VersionName(99), "Unknown");
    EXPECT_STREQ(GK_IGES_DraftingStandardName(7), "JIS");
    EXPECT_STREQ(GK_IGES_DraftingStandardName(-1), "None");
}

TEST(IgesList, FormatDEEveryCode)
{
    GK_IGES_DE de{};
    de.type = 126;
    de.form = 2;
    de.level = 17;
    de.sequence_number = 31;
    de.xform = 9;
    de.subscript = 4;
    // Nine bytes: the eight characters of the label and its null.
    std::memcpy(de.label, "  CURVE1", 9);
    de.color = 2;
    // Four status values packed in four bits each, from the lowest: %b, %s, %u and %h. Here 1, 2,
    // 5 and 1 make 0x1521 and print as Off, Logically, 2D Param and Defer.
    de.status = 1 | (2 << 4) | (5 << 8) | (1 << 12);
    char s[200];
    EXPECT_EQ(GK_IGESR_FormatDE(&de, "%n|%c|%t", s, sizeof s), 0);
    EXPECT_STREQ(s, "B-Spline Crv|Red    |126");
    // Without an entry the same format gives the column titles, each as wide as its values, so a
    // title line stands over the entry lines.
    EXPECT_EQ(GK_IGESR_FormatDE(nullptr, "%n|%c|%t", s, sizeof s), 0);
    EXPECT_STREQ(s, "Entity Name |Color  |Typ");
    // Every code once, so the two long lines below also pin the width and alignment of each
    // column.
    const char* all = "%n %b %u %s %v %c %t %f %h %d %x %l %_";
    EXPECT_EQ(GK_IGESR_FormatDE(&de, all, s, sizeof s), 0);
    EXPECT_STREQ(s, "B-Spline Crv Off 2D Param Logically      17 Red     126    2 Defer        31    9   CURVE1     4");
    EXPECT_EQ(GK_IGESR_FormatDE(nullptr, all, s, sizeof s), 0);
    EXPECT_STREQ(s, "Entity Name  Vis Ent Use  Subordinate Level Color   Typ Form Hierarchy Dir E Xfrm Label    Subsc");
    // Unnamed values, colour pointers, other types, stray percent signs.
    de.type = 199;
    de.color = -5;
    de.status = 3 | (7 << 4) | (9 << 8) | (4 << 12);
    // Values without a name print as a question mark padded to the column, and a negative colour
    // prints as its number. A doubled percent sign gives one, while an unknown code and a percent
    // sign at the end are copied as they stand.
    EXPECT_EQ(GK_IGESR_FormatDE(&de, "%n|%c|%b|%s|%u|%h|%%|%q|%", s, sizeof s), 0);
    EXPECT_STREQ(s, "Not Supp    |-5     |?  |?          |?       |?        |%|%q|%");
    de.type = 198;
    de.color = 0;
    de.status = 0;
    EXPECT_EQ(GK_IGESR_FormatDE(&de, "%n|%c|%b|%s|%u|%h", s, sizeof s), 0);
    EXPECT_STREQ(s, "Toridal Srf |None   |On |Independent|Geometry|Top Down ");
    struct Row {
        int color;
        const char* text;
    };
    // Colour 9 has no name and prints as a number. The last one is nine characters in a
    // seven-column field: it widens the field and is not cut. Colour 2 was tested above.
    const Row colours[] = {{1, "Black  "}, {3, "Green  "}, {4, "Blue   "}, {5, "Yellow "},
                           {6, "Magenta"}, {7, "Cyan   "}, {8, "White  "}, {9, "9      "},
                           {-12345678, "-12345678"}};
    for (const Row& row : colours) {
        de.color = row.color;
        EXPECT_EQ(GK_IGESR_FormatDE(&de, "%c", s, sizeof s), 0);
        EXPECT_STREQ(s, row.text);
    }
}

TEST(IgesList, FormatDECutsAtTheSize)
{
    GK_IGES_DE de{};
    de.type = 110;
    char s[32];
    // Filled with a marker so that a write past the given size would show.
    std::memset(s, '#', sizeof s);
    // With a size of 8, seven characters and the null are written and -1 tells of the cut.
    EXPECT_EQ(GK_IGESR_FormatDE(&de, "%n %t", s, 8), -1);
    EXPECT_STREQ(s, "Line   ");
    EXPECT_EQ(s[8], '#');  // nothing past the size
    // Twelve columns of name, a blank and three of type are 16 characters, so 17 bytes just hold
    // them; with 16, below, the last digit is lost.
    EXPECT_EQ(GK_IGESR_FormatDE(&de, "%n %t", s, 17), 0);
    EXPECT_STREQ(s, "Line         110");
    EXPECT_EQ(GK_IGESR_FormatDE(&de, "%n %t", s, 16), -1);
    EXPECT_STREQ(s, "Line         11");
    // One byte has room for the null alone, which still counts as a cut. A size of 0 has no room
    // even for that and is refused as illegal input below, like a null format or buffer.
    EXPECT_EQ(GK_IGESR_FormatDE(&de, "%n %t", s, 1), -1);
    EXPECT_STREQ(s, "");
    EXPECT_EQ(GK_IGESR_FormatDE(&de, "%n", s, 0), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_IGESR_FormatDE(&de, nullptr, s, 8), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_IGESR_FormatDE(&de, "%n", nullptr, 8), GK_ILLEGAL_INPUT);
}

}  // namespace iges_list_test
