// The IGES writer: whole files checked record by record (lengths, section
// letters, sequence numbers, the Global parameters parsed back by hand, the
// Terminate text), the parameter texts of the stated rows, round trips of
// curves and surfaces through our reader compared by their arrays and by
// dense sampling with the test's own evaluator, the failure paths (a full
// device, a temporary file that cannot be written, a section at its
// record limit), the curve form tests and the colour numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gk/circle.h"
#include "gk/error.h"
#include "gk/gki.h"
#include "gk/iges/iges_ent.h"
#include "gk/iges/iges_fmt.h"
#include "gk/iges/igesr.h"
#include "gk/igesw.h"
#include "gk/nurb.h"
#include "gk_test_util.h"
#include "iges_fixture.h"

namespace igesw_test {

using gktest::Curve;
using gktest::Surface;

// Filled by hook() while BeginChecksVerbatim has it installed. It is shared by the whole program
// and nothing empties it on its own, so a check that counts messages has to clear it first.
std::vector<std::string> g_reports;
void hook(int, const char*, int, const char* message) { g_reports.push_back(message); }

// A writer record on two anonymous temporary files.
class Writer {
public:
    // The eol argument picks the record ending: 0 is LF, 1 is CR LF and 2 is CR, as the rows of
    // OneCurveRecordsSectionsAndTerminate expect. A file's record length is therefore 81 or 82
    // bytes, and the default of 0 gives the 81 used in most tests.
    explicit Writer(int eol = 0)
    {
        // Zeroed memory matters here: the constructor sets only some of the fields, and the rest,
        // such as max_coordinate and the counters, start at zero before GK_IGESW_Begin sees them.
        rec_ = static_cast<GK_IGESW_FILE*>(std::calloc(1, sizeof(GK_IGESW_FILE)));
        // tmpfile() opens for both writing and reading, which bytes() needs to read the output
        // back, and the file disappears when it is closed.
        rec_->pFile = std::tmpfile();
        rec_->pTempFile = std::tmpfile();
        rec_->eol = eol;
        std::snprintf(rec_->file_name, sizeof rec_->file_name, "part.igs");
        std::snprintf(rec_->sender_product_id, 256, "part");
        std::snprintf(rec_->system_id, 256, "Bront");
        std::snprintf(rec_->author, 256, "tester");
        std::snprintf(rec_->organization, 256, "lab");
        rec_->unit_system = 2;
        rec_->scale = 1.0;
        rec_->tolerance = 0.001;
        // Each date and time field has a different value, so two exchanged fields would show in
        // the expected text 260203.040506.
        rec_->year = 2026;
        rec_->month = 2;
        rec_->date = 3;
        rec_->hour = 4;
        rec_->minute = 5;
        rec_->second = 6;
    }
    // The record owns whatever streams its pointers hold at this moment, which may not be those
    // the constructor opened: a test that swaps a stream closes the old one itself. The null
    // checks cover a replacement that failed to open.
    ~Writer()
    {
        if (rec_->pFile) std::fclose(rec_->pFile);
        if (rec_->pTempFile) std::fclose(rec_->pTempFile);
        std::free(rec_);
    }
    // A copy would close the same streams and free the same record a second time.
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    GK_IGESW_FILE* operator->() { return rec_; }
    GK_IGESW_FILE* get() { return rec_; }
    // The output file as it stands.
    std::string bytes()
    {
        // The size is the current position, not a search for the end, so the stream must stand at
        // its end when this is called. A writer that left the position inside the file after
        // rewriting a record would yield a truncated string here.
        std::fflush(rec_->pFile);
        const long end = std::ftell(rec_->pFile);
        std::string s(static_cast<size_t>(end), '\0');
        std::rewind(rec_->pFile);
        const size_t got = std::fread(s.data(), 1, s.size(), rec_->pFile);
        s.resize(got);
        // Returns to the end, so that a second call measures the whole file again and later writes
        // append. C also demands a seek between reading and writing on one stream.
        std::fseek(rec_->pFile, 0, SEEK_END);
        return s;
    }

private:
    GK_IGESW_FILE* rec_ = nullptr;
};

// Splits a file into records of `length` bytes.
std::vector<std::string> records(const std::string& file, size_t length)
{
    // The length includes the line ending. A remainder shorter than one record is dropped without
    // notice, so a test that cares about stray bytes must check the file size itself, as
    // OneCurveRecordsSectionsAndTerminate does.
    std::vector<std::string> r;
    for (size_t i = 0; i + length <= file.size(); i += length) r.push_back(file.substr(i, length));
    return r;
}

// Columns 1 to `width` of every record of one section, joined.
std::string section_text(const std::vector<std::string>& recs, char letter, size_t width)
{
    std::string s;
    // Index 72 is column 73, where the section letter stands. Records are joined with no
    // separator, so a string that runs over a record end becomes whole again, while padding blanks
    // stay in the text.
    for (const auto& r : recs)
        if (r[72] == letter) s += r.substr(0, width);
    return s;
}

// The Global parameters as texts, split by hand: Hollerith strings by their
// counts, everything else up to the next delimiter.
std::vector<std::string> global_params(const std::string& g)
{
    // Counting is what keeps delimiters inside strings apart from real ones. For "1H,,1H;,4Hpart"
    // the first count takes one character, the comma at index 2, then index 3 is the delimiter;
    // the results are ",", ";" and "part". A defaulted parameter comes out as an empty text.
    std::vector<std::string> out;
    size_t i = 0;
    while (i < g.size()) {
        while (i < g.size() && g[i] == ' ') ++i;
        size_t j = i;
        while (j < g.size() && std::isdigit(static_cast<unsigned char>(g[j]))) ++j;
        std::string p;
        // Digits alone do not make a string: only digits followed at once by H do. Otherwise the
        // number just scanned is part of an ordinary value, and the other branch starts again from
        // i.
        if (j < g.size() && g[j] == 'H' && j > i) {
            const size_t n = std::stoul(g.substr(i, j - i));
            p = g.substr(j + 1, n);
            i = j + 1 + n;
        } else {
            j = i;
            while (j < g.size() && g[j] != ',' && g[j] != ';') ++j;
            // Blanks at the end of a plain value are record padding, as after parameter 20, and
            // are not part of it. Strings take the branch above and keep theirs.
            p = g.substr(i, j - i);
            while (!p.empty() && p.back() == ' ') p.pop_back();
            i = j;
        }
        out.push_back(p);
        while (i < g.size() && g[i] == ' ') ++i;
        // The list stops at the record delimiter or when the text runs out, so the padding behind
        // the semicolon adds no empty parameter.
        if (i >= g.size() || g[i] == ';') break;
        ++i;  // the parameter delimiter
    }
    return out;
}

// The P text of one entity, columns 1-64 of its records joined.
std::string p_text(const std::string& file, size_t length, int pdata, int count)
{
    const auto recs = records(file, length);
    std::string s;
    int seen = 0;
    for (const auto& r : recs)
        if (r[72] == 'P' && ++seen >= pdata && seen < pdata + count) s += r.substr(0, 64);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A cubic with 5 control points in space.
Curve cubic_curve()
{
    // Knot arrays here hold order + cv_count - 2 values, so order 4 with 5 points takes 7. The
    // file lists two more, the end knots being repeated once each. The domain is 0 to 2 with one
    // inner knot at 1.
    return Curve(3, 0, 4, {0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 1, 2, 4, 0, -3},
                 {0, 0, 0, 1, 2, 2, 2});
}

// One curve, then End; the file's bytes.
std::string one_curve_file(Writer& w, GK_IGES_DE* de)
{
    // EXPECT is used instead of ASSERT because gtest's fatal assertions can only return from void
    // functions, and this one returns the file.
    EXPECT_EQ(GK_IGESW_Begin(w.get()), GK_SUCCESS);
    Curve c = cubic_curve();
    const double normal[3] = {0, 0, 0};
    // The 4.0 is the largest coordinate magnitude of cubic_curve(), and
    // GlobalParametersAndMaxCoordinateAfterEnd looks for it as parameter 20. The result 1 is the
    // directory sequence number of the first entity.
    EXPECT_EQ(GK_IGESW_WriteNurb(&c.n, 0, 0, 0, 0, 0, 4.0, normal, de, w.get()), 1);
    EXPECT_EQ(GK_IGESW_End(w.get()), GK_SUCCESS);
    return w.bytes();
}

// Runs the same file through the three line endings and walks its records once, counting per
// section. The later checks use those counts, so the Terminate record and the directory entry are
// compared with what was really found in the file.
TEST(IgeswFile, OneCurveRecordsSectionsAndTerminate)
{
    struct Row {
        int eol;
        const char* end;
    };
    for (const Row& row : {Row{0, "\n"}, Row{1, "\r\n"}, Row{2, "\r"}}) {
        SCOPED_TRACE(row.eol);
        Writer w(row.eol);
        GK_IGES_DE de{};
        const std::string file = one_curve_file(w, &de);
        const size_t length = 80 + std::strlen(row.end);
        // Fatal on purpose: with a wrong record length each column index below would point at the
        // wrong place.
        ASSERT_EQ(file.size() % length, 0u);
        const auto recs = records(file, length);
        std::string letters;
        // Indexed by the position of the section letter in "SGDPT", so counts[3] is the number of
        // P records. The P count is the one left free; the others are fixed further down.
        int counts[5] = {0, 0, 0, 0, 0};
        const std::string order = "SGDPT";
        for (const auto& r : recs) {
            EXPECT_EQ(r.substr(80), row.end);
            const size_t k = order.find(r[72]);
            ASSERT_NE(k, std::string::npos) << r;
            char seq[12];
            // Sequence numbers are right-aligned in columns 74 to 80 and start again at 1 in each
            // section, hence a counter per letter.
            std::snprintf(seq, sizeof seq, "%7d", ++counts[k]);
            EXPECT_EQ(r.substr(73, 7), seq) << r;
            // A letter is added only when it differs from the last one. A section that was split
            // or came back later would lengthen the text, for example to "SGDPDPT".
            if (letters.empty() || letters.back() != r[72]) letters += r[72];
            if (r[72] == 'P') {
                // Columns 65 to 72 of a P record point back to the first directory record of its
                // entity: a blank and the seven-digit number 1.
                EXPECT_EQ(r.substr(64, 8), " 0000001") << r;
            }
        }
        EXPECT_EQ(letters, "SGDPT");
        EXPECT_EQ(counts[0], 8);
        EXPECT_EQ(counts[1], 12);
        EXPECT_EQ(counts[2], 2);
        EXPECT_EQ(counts[4], 1);
        char t[40];
        // Four groups of a letter and seven digits fill 32 columns; 40 blanks bring the record to
        // column 72, where the T and its sequence number follow.
        std::snprintf(t, sizeof t, "S0000008G0000012D0000002P%07d", counts[3]);
        EXPECT_EQ(recs.back(), std::string(t) + std::string(40, ' ') + "T      1" + row.end);
        EXPECT_NE(recs[0].find("Bront"), std::string::npos);
        // The directory entry, column by column.
        char d1[81], d2[81];
        // Eight fields of 8 columns make 64, the status takes 8 more and the letter with its
        // sequence number the last 8. That is 80 characters, so the 81-byte buffers are exactly
        // full with their terminator.
        std::snprintf(d1, sizeof d1, "%8d%8d%8d%8d%8d%8d%8d%8d%s", 126, 1, 0, 0, 0, 0, 0, 0,
                      "00000000D      1");
        // The fourth field is the number of P records the entity takes, which a reader needs to
        // know where its parameters stop.
        std::snprintf(d2, sizeof d2, "%8d%8d%8d%8d%8d%8d%8d%8s%8d%s", 126, 0, 0, counts[3], 0, 0,
                      0, "", 0, "D      2");
        // The directory begins after 8 S and 12 G records, so its two records are at indices 20
        // and 21.
        EXPECT_EQ(recs[20].substr(0, 80), d1);
        EXPECT_EQ(recs[21].substr(0, 80), d2);
        // The writer reports back through the caller's entry: its own directory number, the first
        // P record and how many P records were used.
        EXPECT_EQ(de.sequence_number, 1);
        EXPECT_EQ(de.pdata, 1);
        EXPECT_EQ(de.pline_count, counts[3]);
    }
}

TEST(IgeswFile, GlobalParametersAndMaxCoordinateAfterEnd)
{
    Writer w;
    GK_IGES_DE de{};
    int now[6];
    // Read before the file is written, so the writer's clock reading can only be the same or
    // later.
    GK_GetCurrentTime(&now[0], &now[1], &now[2], &now[3], &now[4], &now[5]);
    const std::string file = one_curve_file(w, &de);
    const auto recs = records(file, 81);
    const auto g = global_params(section_text(recs, 'G', 72));
    ASSERT_EQ(g.size(), 25u);
    const std::vector<std::string> want = {
        ",",     ";",     "part",    "part.igs", "Bront", "Gorsk IGES Preprocessor 0003 Dec 15 2026",
        "32",    "38",    "6",       "308",      "15",    "",
        "1.0D0", "2",     "MM",      "1",        "0.2054D0", "",
        "0.001D0", "4.0D0", "tester", "lab",      "10",    "0",
        "260203.040506"};
    // Index 17 is the time the file was made, which no constant can match; it is compared with the
    // clock below.
    for (size_t i = 0; i < want.size(); ++i)
        if (i != 17) {
            EXPECT_EQ(g[i], want[i]) << "parameter " << i + 1;
        }
    // Parameter 18 is now, in universal time (the minute may turn over).
    ASSERT_EQ(g[17].size(), 13u);
    char date[16];
    std::snprintf(date, sizeof date, "%02d%02d%02d.", now[0] % 100, now[1], now[2]);
    EXPECT_EQ(g[17].substr(0, 7), date);
    const int hh = std::stoi(g[17].substr(7, 2)), nn = std::stoi(g[17].substr(9, 2));
    // Both times are turned into minutes of the day, and a difference of one is accepted. For
    // 23:59 against 00:00 the difference is 1439, which the modulus of 1439 turns into 0.
    EXPECT_LE(std::abs((hh * 60 + nn) - (now[3] * 60 + now[4])) % (24 * 60 - 1), 1);
    // The list ends with the record delimiter after parameter 25.
    EXPECT_EQ(recs[8 + 11].substr(0, 18), "13H260203.040506; ");
    // Parameter 20 stands alone on G record 8, rewritten in place.
    EXPECT_EQ(recs[8 + 7], std::string("4.0D0,") + std::string(66, ' ') + "G      8\n");
}

// Checks parameter 20 from both sides: from the limits the caller passes with each curve, and from
// GK_IGESW_GetNurbForm and GK_IGESW_UpdateMaxCoordinate, which have to work with magnitudes.
TEST(IgeswFile, MaxCoordinateIsTheLargestMagnitudeOrTenTolerances)
{
    struct Row {
        double tolerance;
        std::vector<double> written;  // max coordinates given to WriteNurb
        int use;                      // entity use flag of the curves
        const char* record;           // parameter 20's text
    };
    // In the second row the largest value is neither first nor last, so keeping only one end of
    // the list would fail. With nothing counted, 10 x 0.001 gives 0.01; in the last row 10 x 2.0 =
    // 20 wins over the 3.0 that was written.
    const Row rows[] = {
        {0.001, {}, 0, "0.01D0,"},
        {0.001, {3.0, 7.5, 2.0}, 0, "7.5D0,"},
        {0.001, {3.0, 7.5}, 5, "0.01D0,"},  // parameter curves do not count
        {2.0, {3.0}, 0, "20.0D0,"},
    };
    for (const Row& row : rows) {
        Writer w;
        w->tolerance = row.tolerance;
        ASSERT_EQ(GK_IGESW_Begin(w.get()), GK_SUCCESS);
        Curve c = cubic_curve();
        for (double m : row.written) {
            GK_IGES_DE de{};
            // The entity use flag sits in the second byte of the status, so use 5 is stored as
            // 1280.
            de.status = row.use << 8;
            EXPECT_GT(GK_IGESW_WriteNurb(&c.n, 0, 0, 0, 0, 0, m, nullptr, &de, w.get()), 0);
        }
        ASSERT_EQ(GK_IGESW_End(w.get()), GK_SUCCESS);
        const auto recs = records(w.bytes(), 81);
        // Index 15 is G record 8, following 8 S records and 7 G records. All 72 columns are
        // compared, so remains of an earlier, longer text would be noticed.
        EXPECT_EQ(recs[15].substr(0, 72), igestest::columns(row.record, 72));
    }
    // A model in negative coordinates declares its size, not ten tolerances.
    Curve neg(3, 0, 2, {-50, -1, -2, -40, -3, -4}, {0, 1});
    // The coordinates run from -50 to -1. A plain maximum would stop at -1 or at the starting 0;
    // the expected 50 comes from the absolute value of the first one.
    double m = 0.0;
    ASSERT_EQ(GK_IGESW_GetNurbForm(&neg.n, 0.001, nullptr, nullptr, nullptr, nullptr, &m, nullptr),
              GK_SUCCESS);
    EXPECT_EQ(m, 50.0);
    Writer w;
    ASSERT_EQ(GK_IGESW_Begin(w.get()), GK_SUCCESS);
    const double values[3] = {-9.0, 2.0, 3.0};
    EXPECT_EQ(GK_IGESW_UpdateMaxCoordinate(3, values, w.get()), GK_SUCCESS);
    EXPECT_EQ(w->max_coordinate, 9.0);
    // A count of zero is refused as illegal input; it is not taken as an empty update.
    EXPECT_EQ(GK_IGESW_UpdateMaxCoordinate(0, values, w.get()), GK_ILLEGAL_INPUT);
}

// Each row is written as the only entity of a file, and its P text is compared character by
// character. This pins down parameter order, knot expansion, the treatment of weights and the
// number format together.
TEST(IgeswText, ParameterTextsOfTheStatedRows)
{
    struct Row {
        const char* name;
        Curve curve;
        int reverse;
        std::string want;
    };
    // Rational points are stored multiplied by their weight, and the file wants them divided. In
    // the last row (4, 6) with weight 2 becomes 2, 3, and a third coordinate of 0 is added to the
    // plane curve. The point with weight 0 cannot be divided, so (5, 7) is written as it stands
    // while the weight list still says 0.
    Row rows[] = {
        // Weights all 2.0: polynomial, weights 1.0, points halved.
        {"equal weights",
         Curve(3, 1, 2, {2, 4, 6, 2, 8, 10, 12, 2}, {0, 1}),
         0,
         "126,1,1,0,0,1,0,0.0D0,0.0D0,1.0D0,1.0D0,1.0D0,1.0D0,1.0D0,2.0D0,3.0D0,4.0D0,5.0D0,6.0D0,"
         "0.0D0,1.0D0,0.0D0,0.0D0,0.0D0;"},
        // Reversed cubic: knots -2 x4, -1 x4; V(0) -2, V(1) -1.
        {"reversed cubic",
         Curve(3, 0, 4, {0, 0, 0, 1, 0, 0, 2, 1, 0, 3, 1, 0}, {1, 1, 1, 2, 2, 2}),
         1,
         "126,3,3,0,0,1,0,-2.0D0,-2.0D0,-2.0D0,-2.0D0,-1.0D0,-1.0D0,-1.0D0,-1.0D0,1.0D0,1.0D0,"
         "1.0D0,1.0D0,3.0D0,1.0D0,0.0D0,2.0D0,1.0D0,0.0D0,1.0D0,0.0D0,0.0D0,0.0D0,0.0D0,0.0D0,"
         "-2.0D0,-1.0D0,0.0D0,0.0D0,0.0D0;"},
        // A rational curve: weights as stored, points divided, zero weight as 1.
        {"rational",
         Curve(2, 1, 2, {1, 2, 1, 4, 6, 2, 5, 7, 0}, {0, 1, 2}),
         0,
         "126,2,1,0,0,0,0,0.0D0,0.0D0,1.0D0,2.0D0,2.0D0,1.0D0,2.0D0,0.0D0,1.0D0,2.0D0,0.0D0,"
         "2.0D0,3.0D0,0.0D0,5.0D0,7.0D0,0.0D0,0.0D0,2.0D0,0.0D0,0.0D0,0.0D0;"},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        Writer w;
        ASSERT_EQ(GK_IGESW_Begin(w.get()), GK_SUCCESS);
        GK_IGES_DE de{};
        const int pointer =
            GK_IGESW_WriteNurb(&row.curve.n, row.reverse, 0, 0, 0, 0, 1.0, nullptr, &de, w.get());
        ASSERT_EQ(pointer, 1);
        ASSERT_EQ(GK_IGESW_End(w.get()), GK_SUCCESS);
        // Records are joined without their padding: every record of these
        // short lists is cut only where a parameter could not fit.
        std::string joined;
        int seen = 0;
        for (const auto& r : records(w.bytes(), 81))
            if (r[72] == 'P' && ++seen) {
                std::string t = r.substr(0, 64);
                while (!t.empty() && t.back() == ' ') t.pop_back();
                joined += t;
            }
        EXPECT_EQ(joined, row.want);
    }
}

TEST(IgeswText, SurfaceParameterText)
{
    // Bilinear 2 x 3, u reversed, written with its directions swapped: the
    // file's first direction is v, walked forwards; u walked back.
    Surface s(3, 0, 2, 2, 2, 3, {0, 0, 0, 0, 1, 0, 0, 2, 0, 1, 0, 1, 1, 1, 1, 1, 2, 1},
              {0, 1}, {0, 1, 2});
    Writer w;
    ASSERT_EQ(GK_IGESW_Begin(w.get()), GK_SUCCESS);
    GK_IGES_DE de{};
    // The flags are indexed by the surface's own directions, u first, even though the directions
    // are exchanged on the way out. The -0.0D0 in the expected text comes from negating the u knot
    // 0: the sign of a floating-point zero survives.
    int reverse[2] = {1, 0}, closed[2] = {0, 0}, periodic[2] = {0, 0};
    ASSERT_EQ(GK_IGESW_WriteNurbSrf(&s.s, reverse, 1, closed, periodic, 1.0, &de, w.get()), 1);
    ASSERT_EQ(GK_IGESW_End(w.get()), GK_SUCCESS);
    std::string joined;
    for (const auto& r : records(w.bytes(), 81))
        if (r[72] == 'P') {
            std::string t = r.substr(0, 64);
            while (!t.empty() && t.back() == ' ') t.pop_back();
            joined += t;
        }
    // After the exchange, the first file direction, v, runs fastest in the point list. So the
    // three points of the last u row, (1,0,1), (1,1,1) and (1,2,1), come first, followed by the
    // row for u = 0.
    EXPECT_EQ(joined,
              "128,2,1,1,1,0,0,1,0,0,0.0D0,0.0D0,1.0D0,2.0D0,2.0D0,-1.0D0,-1.0D0,-0.0D0,-0.0D0,"
              "1.0D0,1.0D0,1.0D0,1.0D0,1.0D0,1.0D0,"
              "1.0D0,0.0D0,1.0D0,1.0D0,1.0D0,1.0D0,1.0D0,2.0D0,1.0D0,"
              "0.0D0,0.0D0,0.0D0,0.0D0,1.0D0,0.0D0,0.0D0,2.0D0,0.0D0,"
              "0.0D0,2.0D0,-1.0D0,-0.0D0;");
    EXPECT_EQ(de.type, 128);
}

// Drives the text functions directly to fixed columns and compares the complete records. Each
// filler length depends on what the earlier calls left in the current record, so changing one call
// shifts all cases after it.
TEST(IgeswText, LineFillingAndDates)
{
    Writer w;
    ASSERT_EQ(GK_IGESW_Begin(w.get()), GK_SUCCESS);
    // 63 columns, then a real (with the delimiter after it) goes to the next record.
    ASSERT_EQ(GK_IGESW_AddText(std::string(63, 'a').c_str(), w.get()), 0);
    // "100.0D0" and its delimiter need 8 columns and only one is left, so the record is closed
    // with a blank. The new record then holds 7 + 1 + 5 = 13 columns, and the 49 letters that
    // follow bring it to 62.
    EXPECT_EQ(GK_IGESW_AddPReal(100.0, w.get()), 0);
    EXPECT_EQ(GK_IGESW_AddPChar(',', w.get()), 0);
    EXPECT_EQ(GK_IGESW_AddPReal(1.0, w.get()), 0);
    // 62 columns: a one-digit integer still fits with its delimiter.
    ASSERT_EQ(GK_IGESW_AddText(std::string(49, 'b').c_str(), w.get()), 0);
    EXPECT_EQ(GK_IGESW_AddPInteger(7, w.get()), 0);
    EXPECT_EQ(GK_IGESW_AddPChar(',', w.get()), 0);
    // A full record: the delimiter alone moves.
    EXPECT_EQ(GK_IGESW_AddPChar(';', w.get()), 0);
    // A string: "5H" and one character must fit; the rest runs on.
    ASSERT_EQ(GK_IGESW_AddText(std::string(60, 'c').c_str(), w.get()), 0);
    // The record holds the semicolon and 60 letters, 61 columns. "5H" and one H fill it to exactly
    // 64, and ELLO opens the next.
    EXPECT_EQ(GK_IGESW_AddPString("HELLO", w.get()), 0);
    ASSERT_EQ(GK_IGESW_AddText(std::string(59, 'd').c_str(), w.get()), 0);
    // Here 4 + 59 = 63 columns are taken, so the three needed do not fit and the whole string
    // moves to a new record.
    EXPECT_EQ(GK_IGESW_AddPString("HELLO", w.get()), 0);
    // Dates: February 30 -> day 01; 16 columns or a new record.
    ASSERT_EQ(GK_IGESW_AddText(std::string(41, 'e').c_str(), w.get()), 0);
    // The string's 7 columns and 41 letters make 48, leaving exactly the 16 a date needs: "13H"
    // and 13 characters. Unlike a string, a date is not broken over two records.
    EXPECT_EQ(GK_IGESW_AddPDate(2026, 2, 30, 13, 14, 15, w.get()), 0);
    // Fields out of range are replaced one by one: month 13 and day 0 become 01, and hour 24,
    // minute 60 and second -1 become 00. The year 1969 is expected as 60.
    EXPECT_EQ(GK_IGESW_AddPDate(1969, 13, 0, 24, 60, -1, w.get()), 0);
    // A two-digit year is taken as it is, and February 29 is kept for the year 99, so the day
    // check does not look at leap years.
    EXPECT_EQ(GK_IGESW_AddPDate(99, 2, 29, 0, 0, 59, w.get()), 0);
    GK_IGES_DE de{};
    // The texts gathered so far become the parameter data of this entity. Its directory entry is
    // written after them, and being the first it gets number 1.
    ASSERT_EQ(GK_IGESW_WriteDE(&de, w.get()), 1);
    ASSERT_EQ(GK_IGESW_End(w.get()), GK_SUCCESS);
    std::vector<std::string> p;
    for (const auto& r : records(w.bytes(), 81))
        if (r[72] == 'P') p.push_back(r.substr(0, 64));
    const std::vector<std::string> want = {
        std::string(63, 'a'),
        "100.0D0,1.0D0" + std::string(49, 'b') + "7,",
        ";" + std::string(60, 'c') + "5HH",
        "ELLO" + std::string(59, 'd'),
        "5HHELLO" + std::string(41, 'e') + "13H260201.131415",
        "13H600101.00000013H990229.000059",
    };
    ASSERT_EQ(p.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(p[i], igestest::columns(want[i], 64)) << i;
}

TEST(IgeswText, RealsAsPrintfWritesThem)
{
    // Every real is "%.16G" with a "D" exponent: compared here with the C
    // library's own text over many magnitudes.
    std::mt19937_64 rng(1234);
    std::uniform_real_distribution<double> mant(-10.0, 10.0);
    std::uniform_int_distribution<int> expo(-320, 308);
    // The list covers what the random values miss: both zeros, the smallest subnormal and normal
    // numbers, the largest double, and the change of form between 1e15, which "%.16G" writes as
    // plain digits, and 1e16, which it writes as 1E+16.
    std::vector<double> values = {0.0, -0.0, 1.0, 100.0, 0.5, 1e-5, 1.5e20, 1e16, 1e15, 123456789012345678.0,
                                  5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 0.1, 1.0 / 3};
    // The products are integer arithmetic on a binary exponent: 308 gives 924, then 92, then 276,
    // and -320 gives -288. The random values therefore lie well inside the range of a double.
    for (int i = 0; i < 20000; ++i) values.push_back(std::ldexp(mant(rng), expo(rng) * 3 / 10 * 3));
    for (double x : values) {
        char want[48];
        std::snprintf(want, sizeof want, "%.16G", x);
        std::string w = want;
        // printf leaves out the exponent for moderate sizes, and then the whole text is the
        // mantissa and the exponent is "0". So 0.5 becomes 0.5D0, and 1E+16 becomes 1.0D+16, since
        // a mantissa without a point gets ".0" added.
        const size_t e = w.find('E');
        std::string mantissa = w.substr(0, e), exponent = e == std::string::npos ? "0" : w.substr(e + 1);
        if (mantissa.find('.') == std::string::npos) mantissa += ".0";
        char s[48];
        GK_IGES_FormatReal(x, s);
        ASSERT_EQ(std::string(s), mantissa + "D" + exponent) << want;
    }
}

// Each row spoils one field of a valid record and expects one report with exactly the given text,
// so the spelling of the checks is part of the tested behaviour. The values lie just outside the
// allowed range, such as 1959 or 60.
TEST(IgeswText, BeginChecksVerbatim)
{
    struct Row {
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*set)(GK_IGESW_FILE*);
        const char* text;
    };
    const Row rows[] = {
        {[](GK_IGESW_FILE* f) { f->pFile = nullptr; }, "(pIGESfile->pFile != NULL) failed"},
        {[](GK_IGESW_FILE* f) { f->pTempFile = nullptr; }, "(pIGESfile->pTempFile != NULL) failed"},
        {[](GK_IGESW_FILE* f) { f->year = 1959; }, "(pIGESfile->year >= 1960) failed"},
        {[](GK_IGESW_FILE* f) { f->month = 0; }, "(pIGESfile->month >= 1) failed"},
        {[](GK_IGESW_FILE* f) { f->month = 13; }, "(pIGESfile->month <= 12) failed"},
        {[](GK_IGESW_FILE* f) { f->date = 0; }, "(pIGESfile->date >=1) failed"},
        {[](GK_IGESW_FILE* f) { f->date = 32; }, "(pIGESfile->date <= 31) failed"},
        {[](GK_IGESW_FILE* f) { f->hour = -1; }, "(pIGESfile->hour >= 0) failed"},
        {[](GK_IGESW_FILE* f) { f->hour = 24; }, "(pIGESfile->hour <= 23) failed"},
        {[](GK_IGESW_FILE* f) { f->minute = -1; }, "(pIGESfile->minute >= 0) failed"},
        {[](GK_IGESW_FILE* f) { f->minute = 60; }, "(pIGESfile->minute <= 59) failed"},
        {[](GK_IGESW_FILE* f) { f->second = -1; }, "(pIGESfile->second >= 0) failed"},
        {[](GK_IGESW_FILE* f) { f->second = 60; }, "(pIGESfile->second <= 59) failed"},
        {[](GK_IGESW_FILE* f) { f->scale = 0.0; }, "(pIGESfile->scale > 0.0) failed"},
        {[](GK_IGESW_FILE* f) { f->unit_system = -1; },
         "(pIGESfile->unit_system >= GK_NO_UNITS) failed"},
        {[](GK_IGESW_FILE* f) { f->unit_system = 12; },
         "(pIGESfile->unit_system <= GK_MICROINCHES) failed"},
        {[](GK_IGESW_FILE* f) { f->tolerance = 0.0; }, "(pIGESfile->tolerance > 0.0) failed"},
    };
    // The previous hook is kept, so that reports of other tests do not end up in g_reports.
    const GK_REPORT_HOOK old = GK_SetReportHook(hook);
    g_reports.clear();
    EXPECT_EQ(GK_IGESW_Begin(nullptr), GK_ILLEGAL_INPUT);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], "ILLEGAL INPUT: (pIGESfile != NULL) failed");
    for (const Row& row : rows) {
        Writer w;
        // Some rows set a stream pointer to null. Without these copies the stream could neither be
        // examined afterwards nor closed by the Writer's destructor.
        FILE* out = w->pFile;
        FILE* temp = w->pTempFile;
        row.set(w.get());
        g_reports.clear();
        EXPECT_EQ(GK_IGESW_Begin(w.get()), GK_ILLEGAL_INPUT) << row.text;
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(g_reports[0], std::string("ILLEGAL INPUT: ") + row.text);
        w->pFile = out;
        w->pTempFile = temp;
        // An empty output shows that the checks run before the first record is written; a refused
        // Begin leaves the caller's file as it was.
        EXPECT_EQ(w.bytes(), "") << "nothing written";
    }
    // Year 0 is now and skips the date checks; no units writes unit flag 0.
    Writer w;
    w->year = 0;
    w->month = 99;
    w->unit_system = 0;
    g_reports.clear();
    EXPECT_EQ(GK_IGESW_Begin(w.get()), GK_SUCCESS);
    EXPECT_TRUE(g_reports.empty());
    GK_SetReportHook(old);
    ASSERT_EQ(GK_IGESW_End(w.get()), GK_SUCCESS);
    const auto g = global_params(section_text(records(w.bytes(), 81), 'G', 72));
    ASSERT_EQ(g.size(), 25u);
    EXPECT_EQ(g[13], "0");
    EXPECT_EQ(g[14], "");
    EXPECT_EQ(g[16], "1.0D0");
    // With year 0 both dates are taken from the clock, so the six date digits and the point agree.
    // The time of day is left out of the comparison.
    EXPECT_EQ(g[24].substr(0, 7), g[17].substr(0, 7));
}

// Both tables are indexed by the unit number, 0 to 11, and are compared with Global parameters 14,
// 15 and 17. A unit inserted in the middle would shift all rows after it.
TEST(IgeswText, UnitNamesAndLineWidths)
{
    const char* names[12] = {"", "INCH", "MM", "UNIT", "FT", "MI", "M", "KM", "MIL", "UM", "CM", "UIN"};
    const char* widths[12] = {"1.0D0",       "0.01D0",   "0.2054D0", "1.0D0",
                              "0.0008333333333333333D0", "1.578282828282828D-07",
                              "2.54D-05",    "2.54D-07", "0.1D0",    "254.0D0",
                              "0.0254D0",    "1000.0D0"};
    for (int u = 0; u <= 11; ++u) {
        Writer w;
        w->unit_system = u;
        ASSERT_EQ(GK_IGESW_Begin(w.get()), GK_SUCCESS);
        ASSERT_EQ(GK_IGESW_End(w.get()), GK_SUCCESS);
        const auto g = global_params(section_text(records(w.bytes(), 81), 'G', 72));
        ASSERT_EQ(g.size(), 25u);
        EXPECT_EQ(g[13], std::to_string(u));
        EXPECT_EQ(g[14], names[u]);
        EXPECT_EQ(g[16], widths[u]) << u;
    }
}

// --- round trips through our reader ---

// Writes the curves (use flag 5 for plane curves) and reads them back.
struct CurveCase {
    const char* name;
    // Not owned. It points to a curve local to the test, and one curve may serve several cases,
    // forwards and reversed.
    Curve* curve;
    int reverse;
    int swap_xy;
};

// The curve as the reader should see it: reversed and swapped by hand.
std::vector<double> expected_point(const GK_NURB& c, double t, int reverse, int swap_xy)
{
    // Reversal is written by negating the knots, so the file's parameter t belongs to -t on the
    // source curve. The cubic's domain 0 to 2 becomes -2 to 0, and the file's start at -2 is the
    // source's end at 2.
    std::vector<double> p = gktest::reference_point(c, reverse ? -t : t);
    if (swap_xy) std::swap(p[0], p[1]);
    return p;
}

// Writes all cases into one file, then reads it and compares structure, knots and dense samples.
// The source curve evaluated by the test is the reference, so the writer and reader cannot hide a
// shared error by undoing each other's mistake.
TEST(IgeswRoundTrip, CurvesReadBackEqual)
{
    GK_NURB circle{};
    const double centre[3] = {1, 2, 3}, a0[3] = {2, 0, 0}, a1[3] = {0, 0, 2};
    ASSERT_EQ(GK_QuadraticNurbEllipse(3, centre, a0, a1, &circle), GK_SUCCESS);
    Curve rational_circle;
    // This copies the struct and with it the pointers, so both variables refer to the same control
    // point and knot arrays.
    rational_circle.n = circle;
    Curve cubic = cubic_curve();
    Curve line(3, 0, 2, {0, 0, 0, 1, 1, 1, 3, -1, 2}, {0, 0.5, 2});
    Curve plane(2, 1, 3, {0, 0, 1, 1, 2, 2, 3, 0, 1}, {0, 0, 1, 1});
    Curve plane_swapped(2, 0, 3, {0, 0, 1, 2, 3, 0, 4, 5}, {0, 0, 1, 2, 2});
    CurveCase cases[] = {
        {"rational circle", &rational_circle, 0, 0}, {"cubic", &cubic, 0, 0},
        {"degree 1", &line, 0, 0},                    {"2-D rational", &plane, 0, 0},
        {"2-D swapped", &plane_swapped, 0, 1},        {"reversed cubic", &cubic, 1, 0},
        {"reversed circle", &rational_circle, 1, 0},
    };
    Writer w;
    ASSERT_EQ(GK_IGESW_Begin(w.get()), GK_SUCCESS);
    std::vector<int> pointers;
    for (const CurveCase& k : cases) {
        GK_IGES_DE de{};
        // Plane curves are marked as parameter curves. They have to come back with two
        // coordinates, although the file stores three for each point.
        if (k.curve->n.dim == 2) de.status = 5 << 8;
        int planar = 0, closed = 0, periodic = 0;
        double max = 0.0, normal[3];
        // The form is worked out first, because WriteNurb is given the planar, closed and periodic
        // flags, the largest coordinate and the normal as arguments.
        ASSERT_EQ(GK_IGESW_GetNurbForm(&k.curve->n, 0.001, nullptr, &planar, &closed, &periodic,
                                       &max, normal),
                  GK_SUCCESS);
        pointers.push_back(GK_IGESW_WriteNurb(&k.curve->n, k.reverse, k.swap_xy, planar, closed,
                                              periodic, max, normal, &de, w.get()));
        // An entity takes two directory records, so the pointers go 1, 3, 5 and so on.
        EXPECT_EQ(pointers.back(), 2 * static_cast<int>(pointers.size()) - 1);
    }
    ASSERT_EQ(GK_IGESW_End(w.get()), GK_SUCCESS);
    igestest::Reader r(w.bytes());
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    EXPECT_EQ(r->DE_count, static_cast<int>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const CurveCase& k = cases[i];
        SCOPED_TRACE(k.name);
        GK_IGES_ENTITY* e = nullptr;
        ASSERT_EQ(r.entity(pointers[i], &e), GK_SUCCESS);
        const GK_NURB& got = *e->bspline.curve;
        const GK_NURB& c = k.curve->n;
        ASSERT_EQ(got.dim, c.dim);
        ASSERT_EQ(got.order, c.order);
        ASSERT_EQ(got.cv_count, c.cv_count);
        // Equal weights are written as a polynomial curve and so come back non-rational. Comparing
        // the first two weights, at dim and 2 * dim + 1, is enough for the curves in this table.
        const bool rational = c.is_rat && c.cv[c.dim] != c.cv[2 * c.dim + 1];
        EXPECT_EQ(got.is_rat, rational ? 1 : 0);
        // Knots within 2 ulps.
        const int n = c.order + c.cv_count - 2;
        for (int j = 0; j < n; ++j) {
            // Reversal negates the knots and also turns their order round, which keeps them
            // ascending. For the cubic, entry 0 is -2, the negated last knot.
            const double want = k.reverse ? -c.knot[n - 1 - j] : c.knot[j];
            // The bound is relative, about two units in the last place; the tiny added term keeps
            // it above zero for a knot at 0.
            EXPECT_NEAR(got.knot[j], want, 4.5e-16 * std::fabs(want) + 1e-300) << j;
        }
        // The domain runs from knot[order - 2] to knot[cv_count - 1], for the cubic from index 2
        // to index 4. Outside it the basis functions no longer sum to 1.
        const double t0 = got.knot[got.order - 2], t1 = got.knot[got.cv_count - 1];
        double worst = 0.0;
        for (int s = 0; s <= 400; ++s) {
            const double t = t0 + (t1 - t0) * s / 400.0;
            const auto want = expected_point(c, t, k.reverse, k.swap_xy);
            const auto have = gktest::reference_point(got, t);
            for (int a = 0; a < c.dim; ++a) worst = std::fmax(worst, std::fabs(want[a] - have[a]));
        }
        EXPECT_LT(worst, 1e-14);
    }
}

// A surface value by the test's own basis sums (v index fastest).
std::vector<double> surface_point(const GK_NURBSRF& s, double u, double v)
{
    const auto ku = gktest::full_knots(s.order[0], s.cv_count[0], s.knot[0]);
    const auto kv = gktest::full_knots(s.order[1], s.cv_count[1], s.knot[1]);
    const auto Nu = gktest::basis_all(ku, s.order[0] - 1, 0, u, true);
    const auto Nv = gktest::basis_all(kv, s.order[1] - 1, 0, v, true);
    // A rational point carries its weight as an extra last value. The sums run over the weighted
    // values, and the division comes once at the end. Index 3 as the weight and the three results
    // mean that the surface must have dim 3.
    const int stride = s.dim + s.is_rat;
    std::vector<double> h(stride, 0.0);
    for (int i = 0; i < s.cv_count[0]; ++i)
        for (int j = 0; j < s.cv_count[1]; ++j)
            for (int a = 0; a < stride; ++a)
                h[a] += Nu[i] * Nv[j] * s.cv[(i * s.cv_count[1] + j) * stride + a];
    std::vector<double> p(3);
    for (int a = 0; a < 3; ++a) p[a] = h[a] / (s.is_rat ? h[3] : 1.0);
    return p;
}

// The tensor product of two rational quadratic curves in the xz-plane (a
// profile x = r(t), z = z(t)) swept by a circle about z: spheres and tori.
Surface revolved(const GK_NURB& profile)
{
    GK_NURB circle{};
    const double a0[3] = {1, 0, 0}, a1[3] = {0, 1, 0};
    EXPECT_EQ(GK_QuadraticNurbEllipse(3, nullptr, a0, a1, &circle), GK_SUCCESS);
    const int nu = profile.cv_count, nv = circle.cv_count;
    std::vector<double> cv;
    for (int i = 0; i < nu; ++i) {
        const double* p = profile.cv + i * 4;
        for (int j = 0; j < nv; ++j) {
            const double* q = circle.cv + j * 4;
            // Homogeneous: x = r cos, y = r sin, z, w = wp wc.
            cv.push_back(p[0] * q[0]);
            cv.push_back(p[0] * q[1]);
            cv.push_back(p[2] * q[3]);
            cv.push_back(p[3] * q[3]);
        }
    }
    std::vector<double> ku(profile.knot, profile.knot + profile.order + nu - 2);
    std::vector<double> kv(circle.knot, circle.knot + circle.order + nv - 2);
    const int order_v = circle.order;
    // The library hands over arrays that the caller releases with free(). The knots were copied
    // into ku and kv before this point.
    std::free(circle.cv);
    std::free(circle.knot);
    return Surface(3, 1, profile.order, order_v, nu, nv, cv, ku, kv);
}

// Follows the same plan as the curve test, with two directions that can be reversed separately or
// exchanged. The sphere and torus exercise weights, and the bicubic, with different sizes in u and
// v, would expose mixed-up directions.
TEST(IgeswRoundTrip, SurfacesReadBackEqual)
{
    // Sphere: half circle of radius 2 in the xz-plane, x >= 0.
    GK_NURB half{};
    const double z0[3] = {0, 0, -2}, z1[3] = {0, 0, 2}, mid[3] = {2, 0, 0}, ny[3] = {0, -1, 0};
    const double o[3] = {0, 0, 0};
    ASSERT_EQ(GK_Quadratic3dNurbArc(3, ny, o, 2.0, z0, mid, z1, GK_PI, &half), GK_SUCCESS);
    Surface sphere = revolved(half);
    // revolved() has only read the profile and copied its knots, so these arrays are no longer
    // needed by the sphere.
    std::free(half.cv);
    std::free(half.knot);
    // Torus: circle of radius 1 about (3, 0, 0) in the xz-plane.
    GK_NURB tube{};
    const double c3[3] = {3, 0, 0}, ax[3] = {1, 0, 0}, az[3] = {0, 0, 1};
    ASSERT_EQ(GK_QuadraticNurbEllipse(3, c3, ax, az, &tube), GK_SUCCESS);
    Surface torus = revolved(tube);
    std::free(tube.cv);
    std::free(tube.knot);
    // Bicubic, 5 x 4, non-rational.
    std::vector<double> cv;
    // v varies fastest, the order surface_point() also expects. The sine makes the heights
    // irregular, so a swapped or shifted point would change the sampled values.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) {
            cv.push_back(i);
            cv.push_back(j * 1.5);
            cv.push_back(std::sin(i + 2.0 * j));
        }
    Surface bicubic(3, 0, 4, 4, 5, 4, cv, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 0, 3, 3, 3});
    struct Case {
        const char* name;
        Surface* s;
        int reverse[2];
        int swap;
    };
    Case cases[] = {
        {"sphere", &sphere, {0, 0}, 0},       {"torus", &torus, {0, 0}, 0},
        {"bicubic", &bicubic, {0, 0}, 0},     {"bicubic reversed u", &bicubic, {1, 0}, 0},
        {"bicubic reversed v", &bicubic, {0, 1}, 0}, {"torus reversed both", &torus, {1, 1}, 0},
        {"bicubic swapped", &bicubic, {0, 0}, 1},
    };
    Writer w;
    ASSERT_EQ(GK_IGESW_Begin(w.get()), GK_SUCCESS);
    std::vector<int> pointers;
    for (Case& k : cases) {
        GK_IGES_DE de{};
        // The 7 stands for any nonzero flag; the writer is expected to turn it into 1 in the
        // caller's own array. The arrays are declared inside the loop so that each case starts
        // with 7 again.
        int closed[2] = {0, 7}, periodic[2] = {0, 0};
        pointers.push_back(
            GK_IGESW_WriteNurbSrf(&k.s->s, k.reverse, k.swap, closed, periodic, 5.0, &de, w.get()));
        EXPECT_EQ(closed[1], 1);  // reduced in place
        EXPECT_GT(pointers.back(), 0);
    }
    ASSERT_EQ(GK_IGESW_End(w.get()), GK_SUCCESS);
    igestest::Reader r(w.bytes());
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE(k.name);
        GK_IGES_ENTITY* e = nullptr;
        ASSERT_EQ(r.entity(pointers[i], &e), GK_SUCCESS);
        const GK_NURBSRF& got = *e->bspline_surface.surface;
        const GK_NURBSRF& s = k.s->s;
        const int d1 = k.swap ? 1 : 0;
        // The file's direction 0 is our d1.
        ASSERT_EQ(got.order[0], s.order[d1]);
        ASSERT_EQ(got.cv_count[0], s.cv_count[d1]);
        ASSERT_EQ(got.order[1], s.order[1 - d1]);
        const double a0 = got.knot[0][got.order[0] - 2], a1 = got.knot[0][got.cv_count[0] - 1];
        const double b0 = got.knot[1][got.order[1] - 2], b1 = got.knot[1][got.cv_count[1] - 1];
        double worst = 0.0;
        for (int p = 0; p <= 40; ++p)
            for (int q = 0; q <= 40; ++q) {
                // x and y are parameters in the file's directions, and uv holds the source's. For
                // the swapped case d1 is 1, so x becomes v and y becomes u; for reversed u, x = -2
                // in the file is u = 2 in the source.
                const double x = a0 + (a1 - a0) * p / 40.0, y = b0 + (b1 - b0) * q / 40.0;
                double uv[2];
                uv[d1] = k.reverse[d1] ? -x : x;
                uv[1 - d1] = k.reverse[1 - d1] ? -y : y;
                const auto want = surface_point(s, uv[0], uv[1]);
                const auto have = surface_point(got, x, y);
                for (int a = 0; a < 3; ++a) worst = std::fmax(worst, std::fabs(want[a] - have[a]));
            }
        EXPECT_LT(worst, 1e-13);
    }
}

// --- failures ---

TEST(IgeswFailure, WriteFailuresReachEnd)
{
    Curve c = cubic_curve();
    // A full device: the writes stay buffered until End flushes.
    {
        Writer w;
        // The stream from the constructor is closed here because the destructor closes only what
        // the pointer holds at the end.
        std::fclose(w->pFile);
        w->pFile = std::fopen("/dev/full", "w+b");
        ASSERT_NE(w->pFile, nullptr);
        ASSERT_EQ(GK_IGESW_Begin(w.get()), GK_SUCCESS);
        GK_IGES_DE de{};
        // The result is not checked, because the moment at which a buffered write fails depends on
        // the buffer; only the answer of End is fixed.
        GK_IGESW_WriteNurb(&c.n, 0, 0, 0, 0, 0, 1.0, nullptr, &de, w.get());
        EXPECT_EQ(GK_IGESW_End(w.get()), GK_UNABLE_TO_WRITE);
    }
    // A temporary file that cannot be written: the first P record fails and
    // every later call answers the failure.
    {
        Writer w;
        std::fclose(w->pTempFile);
        // The stream is open for reading only, so writing to it fails although opening it
        // succeeded.
        w->pTempFile = std::fopen("/dev/null", "rb");
        ASSERT_NE(w->pTempFile, nullptr);
        ASSERT_EQ(GK_IGESW_Begin(w.get()), GK_SUCCESS);
        setvbuf(w->pTempFile, nullptr, _IONBF, 0);
        GK_IGES_DE de{};
        EXPECT_EQ(GK_IGESW_WriteNurb(&c.n, 0, 0, 0, 0, 0, 1.0, nullptr, &de, w.get()),
                  GK_UNABLE_TO_WRITE);
        EXPECT_EQ(GK_IGESW_AddPInteger(1, w.get()), GK_UNABLE_TO_WRITE);
        EXPECT_EQ(GK_IGESW_WriteDE(&de, w.get()), GK_UNABLE_TO_WRITE);
        EXPECT_EQ(GK_IGESW_End(w.get()), GK_UNABLE_TO_WRITE);
    }
    // A temporary file whose records stay buffered until End flushes them.
    {
        Writer w;
        std::fclose(w->pTempFile);
        w->pTempFile = std::fopen("/dev/full", "w+b");
        ASSERT_NE(w->pTempFile, nullptr);
        ASSERT_EQ(GK_IGESW_Begin(w.get()), GK_SUCCESS);
        GK_IGES_DE de{};
        // The P records are still in the stream's buffer, so the call succeeds and returns a valid
        // pointer. A good result here does not yet prove that the data reached the device.
        EXPECT_EQ(GK_IGESW_WriteNurb(&c.n, 0, 0, 0, 0, 0, 1.0, nullptr, &de, w.get()), 1);
        EXPECT_EQ(GK_IGESW_End(w.get()), GK_UNABLE_TO_WRITE);
    }
    // A section at 9,999,999 records: the next record is dropped with -1,
    // and End says so instead of writing a file that lost it.
    {
        Writer w;
        ASSERT_EQ(GK_IGESW_Begin(w.get()), GK_SUCCESS);
        // The sequence field has seven columns, so 9,999,999 is the last number it can hold.
        // Setting the counters directly reaches the limit without writing that many records.
        w->line_count = 9999999;
        w->pdata_start = 9999999;
        GK_IGES_DE de{};
        EXPECT_EQ(GK_IGESW_WriteNurb(&c.n, 0, 0, 0, 0, 0, 1.0, nullptr, &de, w.get()), -1);
        EXPECT_EQ(GK_IGESW_AddPChar(',', w.get()), -1);
        EXPECT_EQ(GK_IGESW_End(w.get()), -1);
    }
    // A real no reader can take.
    {
        Writer w;
        ASSERT_EQ(GK_IGESW_Begin(w.get()), GK_SUCCESS);
        // NaN has no text in the file format. The refusal is kept like a failed write, and End
        // returns the same code.
        EXPECT_EQ(GK_IGESW_AddPReal(NAN, w.get()), GK_ILLEGAL_INPUT);
        EXPECT_EQ(GK_IGESW_End(w.get()), GK_ILLEGAL_INPUT);
    }
}

// --- forms and colours ---

TEST(IgeswForm, CurveForms)
{
    struct Row {
        const char* name;
        Curve curve;
        int linear, planar, closed, periodic;
        double normal[3];
        double max;
    };
    // In the tilted row the points satisfy z = x + y, so no coordinate is constant. The last row
    // starts and ends at (-7, 0), which makes it closed but not periodic, and its largest
    // magnitude of 7 comes from a negative value.
    Row rows[] = {
        {"segment", Curve(3, 0, 2, {0, 0, 0, 3, 0, 0}, {0, 1}), 1, 1, 0, 0, {0, 0, 0}, 3.0},
        {"collinear", Curve(3, 0, 2, {0, 0, 0, 1, 1, 1, 2, 2, 2}, {0, 1, 2}), 1, 1, 0, 0, {0, 0, 0}, 2.0},
        {"flat in z", Curve(3, 0, 3, {0, 0, 1, 1, 1, 1, 2, 0, 1}, {0, 0, 1, 1}), 0, 1, 0, 0, {0, 0, 1}, 2.0},
        {"flat in y", Curve(3, 0, 3, {0, 5, 0, 1, 5, 1, 2, 5, 0}, {0, 0, 1, 1}), 0, 1, 0, 0, {0, 1, 0}, 5.0},
        {"tilted plane", Curve(3, 0, 3, {0, 0, 0, 1, 0, 1, 1, 1, 2, 0, 1, 1}, {0, 0, 1, 2, 2}), 0, 1, 0, 0, {0, 0, 0}, 2.0},
        {"twisted", Curve(3, 0, 4, {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}), 0, 0, 0, 0, {0, 0, 0}, 1.0},
        {"plane curve", Curve(2, 0, 2, {-7, 0, 1, 1, -7, 0}, {0, 1, 2}), 0, 1, 1, 0, {0, 0, 1}, 7.0},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The starting values are not valid results, so an output that the function leaves
        // untouched fails the comparison.
        int linear = -1, planar = -1, closed = -1, periodic = -1;
        double max = -1, normal[3] = {9, 9, 9};
        ASSERT_EQ(GK_IGESW_GetNurbForm(&row.curve.n, 1e-9, &linear, &planar, &closed, &periodic,
                                       &max, normal),
                  GK_SUCCESS);
        EXPECT_EQ(linear, row.linear);
        EXPECT_EQ(planar, row.planar);
        EXPECT_EQ(closed, row.closed);
        EXPECT_EQ(periodic, row.periodic);
        EXPECT_EQ(max, row.max);
        // Infinitely many directions are perpendicular to a line, so only length and right angle
        // are checked; the zeros in those rows are not compared. The step of 3 to the last point
        // holds because the rows are not rational.
        if (row.linear && row.curve.n.dim == 3) {
            // Unit and perpendicular to the chord.
            const double* a = row.curve.n.cv;
            const double* b = row.curve.n.cv + (row.curve.n.cv_count - 1) * 3;
            const double dot = (b[0] - a[0]) * normal[0] + (b[1] - a[1]) * normal[1] +
                               (b[2] - a[2]) * normal[2];
            EXPECT_NEAR(dot, 0.0, 1e-15);
            EXPECT_NEAR(std::hypot(normal[0], normal[1], normal[2]), 1.0, 1e-15);
        } else if (std::string(row.name) == "tilted plane") {
            // The plane x - y ... : the normal is perpendicular to both edges.
            const double e1[3] = {1, 0, 1}, e2[3] = {0, 1, 1};
            EXPECT_NEAR(normal[0] * e1[0] + normal[1] * e1[1] + normal[2] * e1[2], 0.0, 1e-12);
            EXPECT_NEAR(normal[0] * e2[0] + normal[1] * e2[1] + normal[2] * e2[2], 0.0, 1e-12);
            EXPECT_NEAR(std::hypot(normal[0], normal[1], normal[2]), 1.0, 1e-12);
        } else {
            for (int a = 0; a < 3; ++a) EXPECT_EQ(normal[a], row.normal[a]) << a;
        }
    }
    EXPECT_EQ(GK_IGESW_GetNurbForm(nullptr, 0.1, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr),
              GK_ILLEGAL_INPUT);
    Curve all(3, 0, 2, {0, 0, 0, 1, 1, 1}, {0, 1});
    // The outputs are optional one by one: with all of them null the call still succeeds, while a
    // null curve just above is an error.
    EXPECT_EQ(GK_IGESW_GetNurbForm(&all.n, 0.1, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr),
              GK_SUCCESS);
    double tol = 0.0;
    Writer w;
    EXPECT_EQ(GK_IGESW_GetTolerance(w.get(), &tol), GK_SUCCESS);
    EXPECT_EQ(tol, 0.001);
}

TEST(IgeswColor, NumbersAndComponents)
{
    const float rgb[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                             {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    for (int n = -1; n <= 10; ++n) {
        float r = -1, g = -1, b = -1;
        const int rc = GK_IGES_GetColorRGB(n, &r, &g, &b);
        // Numbers outside 1 to 8 fall back to index 7, white, and the return code tells which side
        // was missed: 1 for below and 2 for above.
        const int i = n >= 1 && n <= 8 ? n - 1 : 7;
        EXPECT_EQ(rc, n < 1 ? 1 : n > 8 ? 2 : 0) << n;
        EXPECT_EQ(r, rgb[i][0]);
        EXPECT_EQ(g, rgb[i][1]);
        EXPECT_EQ(b, rgb[i][2]);
    }
    int c = 0;
    EXPECT_EQ(GK_IGESW_GetColorNumber(0.9f, 0.1f, 0.1f, &c), 0);
    EXPECT_EQ(c, 2);
    // Components outside 0 to 1 are clamped before the search, and the return value 1 reports it
    // while a colour is still delivered.
    EXPECT_EQ(GK_IGESW_GetColorNumber(2.0f, -1.0f, 0.5f, &c), 1);
    EXPECT_EQ(c, 2);  // (1, 0, 0.5): red and magenta tie, red is lower
    EXPECT_EQ(GK_IGESW_GetColorNumber(0.5f, 0.5f, 0.5f, &c), 0);
    EXPECT_EQ(c, 1);  // every colour ties at 0.75: black first
    // Against brute force on a grid.
    for (int i = 0; i <= 10; ++i)
        for (int j = 0; j <= 10; ++j)
            for (int k = 0; k <= 10; ++k) {
                const float x = i / 10.0f, y = j / 10.0f, z = k / 10.0f;
                int best = 0;
                double bd = 1e9;
                for (int n = 0; n < 8; ++n) {
                    const double d = (x - rgb[n][0]) * (x - rgb[n][0]) +
                                     (y - rgb[n][1]) * (y - rgb[n][1]) +
                                     (z - rgb[n][2]) * (z - rgb[n][2]);
                    // The strict comparison keeps the first of several equal distances, which is
                    // the same rule for ties that the grey case above expects: the lowest number
                    // wins.
                    if (d < bd) {
                        bd = d;
                        best = n + 1;
                    }
                }
                ASSERT_EQ(GK_IGESW_GetColorNumber(x, y, z, &c), 0);
                ASSERT_EQ(c, best) << x << " " << y << " " << z;
            }
}

}  // namespace igesw_test
