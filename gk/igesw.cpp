// igesw.cpp - the IGES writer.
#include "gk/igesw.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "gk/bez_ev.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/gki.h"
#include "gk/iges/iges_fmt.h"
#include "gk/iges/igesr.h"
#include "gk/nurb.h"
#include "gk/solve.h"

namespace {

// Sequence numbers fill seven columns of a record and seven digits of each Terminate count, so
// 9999999 is the largest value that keeps a record at 80 columns.
constexpr int kMaxRecords_igesw = 9999999;

// Each entry becomes one Start record; the number of entries has to match the loop bound in
// write_start_igesw.
const char* const kStartLine_igesw[8] = {
    "This file was written by Bront, a NURBS modeler.",
    "  Bront modeling group",
    "  12 Knot Vector Lane",
    "  Control Point City 00000",
    "  Voice: +1 000 555 0100",
    "  Fax: +1 000 555 0101",
    "  E-mail: info@bront.example",
    "  Web: http://www.bront.example",
};

const char* const kPreprocessor_igesw = "Gorsk IGES Preprocessor 0003 Dec 15 2026";

// Parameters 15 and 17 by unit system.
const char* const kUnitName_igesw[12] = {"",  "INCH", "MM", "UNIT", "FT", "MI",
                                         "M", "KM",   "MIL", "UM", "CM", "UIN"};
// Indexed by unit_system like the names above, so both tables must keep the order of the unit
// constants. Begin checks the range of unit_system before either one is read.
const double kLineWidth_igesw[12] = {1.0,
                                     0.01,
                                     0.2054,
                                     1.0,
                                     0.0008333333333333333,
                                     1.5782828282828283e-07,
                                     2.54e-05,
                                     2.54e-07,
                                     0.1,
                                     254.0,
                                     0.0254,
                                     1000.0};

// Row i is colour number i + 1. The row order also settles ties in GetColorNumber, and the last
// row is the fallback of GetColorRGB.
const float kIgesColor_igesw[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                      {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};

// Latches the first negative result and hands rc back unchanged, so a caller can return the call
// directly. A later failure does not replace the first.
int keep_igesw(GK_IGESW_FILE* f, int rc)
{
    if (rc < 0 && f->failure == 0) f->failure = rc;
    return rc;
}

const char* eol_igesw(const GK_IGESW_FILE* f)
{
    return f->eol == 1 ? "\r\n" : f->eol == 2 ? "\r" : "\n";
}

// Must agree with eol_igesw: 80 columns plus two bytes for CR LF or one otherwise. End sizes its
// block copy of the P records by this number.
int record_bytes_igesw(const GK_IGESW_FILE* f) { return f->eol == 1 ? 82 : 81; }

// Writes 80 columns and the line end.
int put_record_igesw(GK_IGESW_FILE* f, FILE* out, const char* text80)
{
    const char* e = eol_igesw(f);
    const size_t n = std::strlen(e);
    if (std::fwrite(text80, 1, 80, out) != 80 || std::fwrite(e, 1, n, out) != n)
        return keep_igesw(f, GK_UNABLE_TO_WRITE);
    return 0;
}

// Pads, numbers and writes the pending record. With nothing pending it does nothing, so callers
// may end a record freely without producing blank ones.
int end_record_igesw(GK_IGESW_FILE* f)
{
    if (f->failure) return f->failure;
    if (f->column == 0) return 0;
    // Tested before the count is raised: record 9999999 is still written, and the attempt at one
    // more latches -1.
    if (f->line_count >= kMaxRecords_igesw) return keep_igesw(f, -1);
    char* s = f->line;
    for (int i = f->column; i < f->data_columns; ++i) s[i] = ' ';
    char tail[32];
    // Columns 65-72 of a P record point back to the entity's first directory record, which WriteDE
    // writes only later, so its number is predicted from d_count. After two entities d_count is 4
    // and the field is " 0000005".
    if (f->section == 'P') {
        std::snprintf(tail, sizeof tail, " %07d", f->d_count + 1);
        std::memcpy(s + 64, tail, 8);
    }
    ++f->line_count;
    std::snprintf(tail, sizeof tail, "%c%7d", f->section, f->line_count);
    // Only the eight characters are copied, not the terminator; the line is written by length and
    // is never a C string.
    std::memcpy(s + 72, tail, 8);
    f->column = 0;
    return put_record_igesw(f, f->pOut, s);
}

// Closes the current section and opens the one named by letter. The pending record is ended first,
// because it needs the old section's letter, count and data width.
int set_section_igesw(GK_IGESW_FILE* f, char letter)
{
    int rc = end_record_igesw(f);
    if (rc != 0) return rc;
    // The letter is the section being entered while line_count still belongs to the one just left:
    // entering G stores the Start total and entering D stores the Global total. The D total is
    // kept by WriteDE, and End reads the P total before switching to T.
    switch (letter) {
    case 'G': f->s_count = f->line_count; break;
    case 'D': f->g_count = f->line_count; break;
    case 'S':
    case 'P':
    case 'T': break;
    default: return -1;
    }
    f->data_columns = letter == 'P' ? 64 : 72;
    f->section = letter;
    f->line_count = 0;
    return 0;
}

// Appends n characters that must stay on one record (moved to a new one
// when they and `spare` more columns do not fit).
int add_word_igesw(GK_IGESW_FILE* f, const char* text, int n, int spare)
{
    if (f->failure) return f->failure;
    int rc = 0;
    // With spare 1 a number keeps a column for the delimiter after it. In a P record at column 60,
    // three characters plus one reach 64 and fit; four characters would need 65 and start a new
    // record. The word is not split, so n must not exceed data_columns.
    if (f->column + n + spare > f->data_columns) rc = end_record_igesw(f);
    if (rc != 0) return rc;
    std::memcpy(f->line + f->column, text, static_cast<size_t>(n));
    f->column += n;
    return 0;
}

// Appends characters one by one, ending records as they fill.
int add_run_igesw(GK_IGESW_FILE* f, const char* text, int n)
{
    for (int i = 0; i < n; ++i) {
        // A full record is ended only when another character arrives, so text that exactly fills
        // the columns leaves no empty record behind it.
        if (f->column >= f->data_columns) {
            const int rc = end_record_igesw(f);
            if (rc != 0) return rc;
        }
        f->line[f->column++] = text[i];
    }
    return 0;
}

// Both streams are needed from the start, since directory records go to one while parameter
// records collect in the other. A failure here is returned without being latched.
int check_begin_igesw(const GK_IGESW_FILE* f)
{
    if (!f) return GK_ILLEGAL("(pIGESfile != NULL) failed");
    if (!f->pFile) return GK_ILLEGAL("(pIGESfile->pFile != NULL) failed");
    if (!f->pTempFile) return GK_ILLEGAL("(pIGESfile->pTempFile != NULL) failed");
    return 0;
}

int write_start_igesw(GK_IGESW_FILE* f)
{
    int rc = set_section_igesw(f, 'S');
    for (int i = 0; i < 8 && rc == 0; ++i) {
        rc = GK_IGESW_AddText(kStartLine_igesw[i], f);
        if (rc == 0) rc = end_record_igesw(f);
    }
    return rc;
}

// Writes the Global parameters in their fixed order. The lambdas share rc, so after the first
// failure the remaining calls do nothing and that failure is returned. The array now holds year,
// month, day, hour, minute and second.
int write_global_igesw(GK_IGESW_FILE* f, const int now[6])
{
    const char d = f->param_delimiter;
    int rc = set_section_igesw(f, 'G');
    // An empty text adds no characters, but its delimiter still follows, which leaves an empty
    // parameter and keeps the later ones in position.
    auto text = [&](const char* s) {
        if (rc == 0) rc = GK_IGESW_AddPString(s, f);
        if (rc == 0) rc = GK_IGESW_AddPChar(d, f);
    };
    auto integer = [&](int i) {
        if (rc == 0) rc = GK_IGESW_AddPInteger(i, f);
        if (rc == 0) rc = GK_IGESW_AddPChar(d, f);
    };
    auto real = [&](double x) {
        if (rc == 0) rc = GK_IGESW_AddPReal(x, f);
        if (rc == 0) rc = GK_IGESW_AddPChar(d, f);
    };
    // One record per group, so that a file with short texts has its
    // parameter 20 on G record 8 and twelve G records in all.
    auto next = [&]() {
        if (rc == 0) rc = end_record_igesw(f);
    };
    // The first two parameters declare the delimiters themselves, written as 1H, and 1H; and must
    // match the characters that Begin stores in param_delimiter and record_delimiter.
    text(",");
    text(";");
    text(f->sender_product_id);
    next();
    text(f->file_name);
    next();
    text(f->system_id);
    next();
    text(f->preprocessor_version);
    next();
    integer(32);
    integer(38);
    integer(6);
    integer(308);
    integer(15);
    text(f->receiver_product_id);
    next();
    real(f->scale);
    integer(f->unit_system);
    text(kUnitName_igesw[f->unit_system]);
    integer(1);
    real(kLineWidth_igesw[f->unit_system]);
    next();
    if (rc == 0) rc = GK_IGESW_AddPDate(now[0], now[1], now[2], now[3], now[4], now[5], f);
    if (rc == 0) rc = GK_IGESW_AddPChar(d, f);
    real(f->tolerance);
    // Parameter 20 alone on its record, so that End can rewrite it.
    next();
    if (rc == 0) {
        // The record before has just been ended, so the stream stands at column 1 of the record to
        // be rewritten. The offset is kept in an int, hence the upper limit.
        const long at = std::ftell(f->pOut);
        if (at < 0 || at > 0x7fffffff) return keep_igesw(f, GK_UNABLE_TO_WRITE);
        f->max_coordinate_position = static_cast<int>(at);
    }
    // A provisional value: no entity has been written yet, so this is only the starting value set
    // by Begin.
    real(f->max_coordinate);
    next();
    text(f->author);
    next();
    text(f->organization);
    next();
    integer(10);
    integer(0);
    next();
    if (rc == 0) {
        // Year 0 means that no modification date was given, and the time of writing is used, the
        // same reading of the clock as in the earlier date.
        if (f->year == 0)
            rc = GK_IGESW_AddPDate(now[0], now[1], now[2], now[3], now[4], now[5], f);
        else
            rc = GK_IGESW_AddPDate(f->year, f->month, f->date, f->hour, f->minute, f->second, f);
    }
    if (rc == 0) rc = GK_IGESW_AddPChar(f->record_delimiter, f);
    if (rc == 0) rc = end_record_igesw(f);
    return rc;
}

// True when the curve or surface can be written with unit weights: it has none, or all are exactly
// equal. Weights 2, 2, 2 qualify, because the common factor is divided out of the coordinates
// later. w points to the first weight and stride leads to the next.
bool is_polynomial_igesw(int is_rat, int count, int stride, const double* w)
{
    if (!is_rat) return true;
    for (int i = 1; i < count; ++i)
        if (w[static_cast<size_t>(i) * stride] != w[0]) return false;
    return true;
}

// Writes the knots of one direction: the ends twice, negated and reversed
// when asked.
int add_knots_igesw(GK_IGESW_FILE* f, int order, int cv_count, const double* knot, int reverse)
{
    // The library stores order + cv_count - 2 knots and the file needs two more, so the loop runs
    // from -1 to n and repeats the first and last. For order 4 with 4 points, 0 0 0 1 1 1 is
    // written as 0 0 0 0 1 1 1 1.
    const int n = order + cv_count - 2;
    int rc = 0;
    for (int i = -1; i <= n && rc == 0; ++i) {
        const int j = i < 0 ? 0 : i >= n ? n - 1 : i;
        // Reading backwards and negating keeps the knots non-decreasing: 0 0 1 3 3 becomes -3 -3
        // -1 0 0 before the ends are doubled.
        const double k = reverse ? -knot[n - 1 - j] : knot[j];
        rc = GK_IGESW_AddPReal(k, f);
        if (rc == 0) rc = GK_IGESW_AddPChar(f->param_delimiter, f);
    }
    return rc;
}

// The divisor of a control point's coordinates.
double divisor_igesw(int is_rat, bool polynomial, double w)
{
    if (!is_rat) return 1.0;
    // A zero weight cannot be divided out, so the coordinates of such a point are written as
    // stored.
    if (w == 0.0) return 1.0;
    if (polynomial) return w == 1.0 ? 1.0 : w;
    return w;
}

// The parameter interval in the stored knot layout: order 4 with 4 points gives knot[2] to
// knot[3]. Reversal negates and exchanges the ends, so the interval stays ascending and agrees
// with the knots from add_knots_igesw.
void range_igesw(int order, int cv_count, const double* knot, int reverse, double range[2])
{
    if (reverse) {
        range[0] = -knot[cv_count - 1];
        range[1] = -knot[order - 2];
    } else {
        range[0] = knot[order - 2];
        range[1] = knot[cv_count - 1];
    }
}

}  // namespace

int GK_IGESW_AddPChar(char c, GK_IGESW_FILE* pIGESfile)
{
    if (pIGESfile->failure) return pIGESfile->failure;
    return add_run_igesw(pIGESfile, &c, 1);
}

// The reserved column keeps the delimiter on the same record as the number. A latched failure is
// answered by add_word_igesw.
int GK_IGESW_AddPInteger(int i, GK_IGESW_FILE* pIGESfile)
{
    char s[16];
    const int n = GK_IGES_FormatInteger(i, s);
    return add_word_igesw(pIGESfile, s, n, 1);
}

int GK_IGESW_AddPReal(double x, GK_IGESW_FILE* pIGESfile)
{
    if (pIGESfile->failure) return pIGESfile->failure;
    char s[40];
    const int n = GK_IGES_FormatReal(x, s);
    // A value that cannot be formatted is latched, because leaving it out would shift every
    // parameter after it.
    if (n < 0) return keep_igesw(pIGESfile, n);
    return add_word_igesw(pIGESfile, s, n, 1);
}

// Delimiters go between the values only; the caller adds the one that closes the list, which may
// be the record delimiter.
int GK_IGESW_AddPReals(int n, const double* x, GK_IGESW_FILE* pIGESfile)
{
    int rc = pIGESfile->failure;
    for (int i = 0; i < n && rc == 0; ++i) {
        if (i > 0) rc = GK_IGESW_AddPChar(pIGESfile->param_delimiter, pIGESfile);
        if (rc == 0) rc = GK_IGESW_AddPReal(x[i], pIGESfile);
    }
    return rc;
}

int GK_IGESW_AddPString(const char* text, GK_IGESW_FILE* pIGESfile)
{
    if (pIGESfile->failure) return pIGESfile->failure;
    int length = 0;
    // The string ends at the first character outside 32..126, not just at the terminator: "abc", a
    // tab and "def" give 3Habc. The count must equal the characters written, as a reader relies on
    // it to find the next delimiter.
    while (text && static_cast<unsigned char>(text[length]) >= 32 &&
           static_cast<unsigned char>(text[length]) <= 126)
        ++length;
    if (length == 0) return 0;
    char prefix[16];
    const int p = std::snprintf(prefix, sizeof prefix, "%dH", length);
    // The count, its H and the first character stay on one record; the rest of the text may run on
    // to following records.
    int rc = add_word_igesw(pIGESfile, prefix, p, 1);
    if (rc == 0) rc = add_run_igesw(pIGESfile, text, length);
    return rc;
}

// Writes plain characters with no Hollerith count, as the Start section needs. A null text adds
// nothing.
int GK_IGESW_AddText(const char* text, GK_IGESW_FILE* pIGESfile)
{
    if (pIGESfile->failure) return pIGESfile->failure;
    return add_run_igesw(pIGESfile, text, text ? static_cast<int>(std::strlen(text)) : 0);
}

int GK_IGESW_AddPDate(int year, int month, int day, int hour, int minute, int second,
                      GK_IGESW_FILE* pIGESfile)
{
    // February allows 29 days in any year; leap years are not worked out.
    static const int kDays_igesw[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Fields out of range are replaced, not refused. Years 0 to 99 are taken as two-digit years,
    // and from 1970 on the last two digits are used, so 2026 gives 26.
    if (year < 0 || (year >= 100 && year < 1970)) year = 60;
    if (month < 1 || month > 12) month = 1;
    // The month has to be corrected first because it indexes the table. April 31 becomes April 1.
    if (day < 1 || day > kDays_igesw[month - 1]) day = 1;
    if (hour < 0 || hour > 23) hour = 0;
    if (minute < 0 || minute > 59) minute = 0;
    if (second < 0 || second > 59) second = 0;
    char s[20];
    const int n = GK_IGES_FormatDate(year % 100, month, day, hour, minute, second, s);
    // The date is not split between records, but no column is reserved, so its delimiter may open
    // the next record.
    return add_word_igesw(pIGESfile, s, n, 0);
}

int GK_IGESW_Begin(GK_IGESW_FILE* pIGESfile)
{
    int rc = check_begin_igesw(pIGESfile);
    if (rc != 0) return rc;
    GK_IGESW_FILE* f = pIGESfile;
    // The other date fields are checked only when a year is given, since year 0 makes the writer
    // ignore them.
    if (f->year != 0) {
        if (f->year < 1960) return GK_ILLEGAL("(pIGESfile->year >= 1960) failed");
        if (f->month < 1) return GK_ILLEGAL("(pIGESfile->month >= 1) failed");
        if (f->month > 12) return GK_ILLEGAL("(pIGESfile->month <= 12) failed");
        if (f->date < 1) return GK_ILLEGAL("(pIGESfile->date >=1) failed");
        if (f->date > 31) return GK_ILLEGAL("(pIGESfile->date <= 31) failed");
        if (f->hour < 0) return GK_ILLEGAL("(pIGESfile->hour >= 0) failed");
        if (f->hour > 23) return GK_ILLEGAL("(pIGESfile->hour <= 23) failed");
        if (f->minute < 0) return GK_ILLEGAL("(pIGESfile->minute >= 0) failed");
        if (f->minute > 59) return GK_ILLEGAL("(pIGESfile->minute <= 59) failed");
        if (f->second < 0) return GK_ILLEGAL("(pIGESfile->second >= 0) failed");
        if (f->second > 59) return GK_ILLEGAL("(pIGESfile->second <= 59) failed");
    }
    // Written as a negated comparison so that a NaN is refused too.
    if (!(f->scale > 0.0)) return GK_ILLEGAL("(pIGESfile->scale > 0.0) failed");
    if (f->unit_system < GK_NO_UNITS)
        return GK_ILLEGAL("(pIGESfile->unit_system >= GK_NO_UNITS) failed");
    if (f->unit_system > GK_MICROINCHES)
        return GK_ILLEGAL("(pIGESfile->unit_system <= GK_MICROINCHES) failed");
    if (!(f->tolerance > 0.0)) return GK_ILLEGAL("(pIGESfile->tolerance > 0.0) failed");

    // All running state is set again here, including an earlier failure, so only the caller's own
    // fields need to be filled in before the call.
    f->failure = 0;
    f->pOut = f->pFile;
    f->param_delimiter = ',';
    f->record_delimiter = ';';
    // The reported maximum starts at ten tolerances and only grows, so it stays positive even for
    // a file with no entities.
    f->max_coordinate = 10.0 * f->tolerance;
    f->max_coordinate_position = 0;
    f->s_count = f->g_count = f->d_count = 0;
    f->line_count = f->column = f->pdata_start = 0;
    f->section = 'S';
    f->data_columns = 72;
    std::snprintf(f->preprocessor_version, sizeof f->preprocessor_version, "%s",
                  kPreprocessor_igesw);
    int now[6];
    GK_GetCurrentTime(&now[0], &now[1], &now[2], &now[3], &now[4], &now[5]);

    rc = write_start_igesw(f);
    if (rc == 0) rc = write_global_igesw(f, now);
    // Entering D stores the Global record count. No directory text passes through the line buffer:
    // WriteDE formats those records itself.
    if (rc == 0) rc = set_section_igesw(f, 'D');
    if (rc == 0) {
        // The stream changes only after the Global section is complete. From here on the line
        // buffer feeds the temporary file, until End switches it back.
        f->pOut = f->pTempFile;
        rc = set_section_igesw(f, 'P');
    }
    if (rc != 0) return f->failure ? f->failure : GK_UNABLE_TO_WRITE;
    return GK_SUCCESS;
}

int GK_IGESW_End(GK_IGESW_FILE* pIGESfile)
{
    int rc = check_begin_igesw(pIGESfile);
    if (rc != 0) return rc;
    GK_IGESW_FILE* f = pIGESfile;
    if (f->failure) return f->failure;
    // Text still pending belongs to the P section and must reach the temporary file before pOut is
    // changed.
    if ((rc = end_record_igesw(f)) != 0) return rc;
    f->pOut = f->pFile;

    // Parameter 20: columns 1-72 of its record, in place.
    char text[80];
    const int n = GK_IGES_FormatReal(f->max_coordinate, text);
    if (n < 0) return keep_igesw(f, n);
    // Only the 72 data columns are replaced, so the section letter, sequence number and line end
    // already there stay intact. The position is saved and restored because the P records must
    // follow the last directory record.
    text[n] = f->param_delimiter;
    for (int i = n + 1; i < 72; ++i) text[i] = ' ';
    const long here = std::ftell(f->pFile);
    if (here < 0 || std::fseek(f->pFile, f->max_coordinate_position, SEEK_SET) != 0 ||
        std::fwrite(text, 1, 72, f->pFile) != 72 || std::fseek(f->pFile, here, SEEK_SET) != 0)
        return keep_igesw(f, GK_UNABLE_TO_WRITE);

    // The temporary file turns from writing to reading here, and C requires a flush or a
    // repositioning between the two.
    if (std::fflush(f->pFile) != 0 || std::fflush(f->pTempFile) != 0)
        return keep_igesw(f, GK_UNABLE_TO_WRITE);
    if (std::fseek(f->pTempFile, 0, SEEK_SET) != 0) return keep_igesw(f, GK_UNABLE_TO_READ);
    const int bytes = record_bytes_igesw(f);
    char* block = static_cast<char*>(gk_alloc(200 * static_cast<size_t>(bytes)));
    if (!block) return keep_igesw(f, GK_OUT_OF_MEMORY);
    rc = 0;
    // P is still the current section, so line_count is the number of records to copy. 450 records
    // go in blocks of 200, 200 and 50.
    for (int left = f->line_count; left > 0 && rc == 0;) {
        const int count = left < 200 ? left : 200;
        const size_t size = static_cast<size_t>(count) * static_cast<size_t>(bytes);
        if (std::fread(block, 1, size, f->pTempFile) != size)
            rc = GK_UNABLE_TO_READ;
        else if (std::fwrite(block, 1, size, f->pFile) != size)
            rc = GK_UNABLE_TO_WRITE;
        left -= count;
    }
    gk_free(block);
    if (rc != 0) return keep_igesw(f, rc);
    // Taken before the section change, which resets line_count to zero.
    const int p_count = f->line_count;
    if ((rc = set_section_igesw(f, 'T')) != 0) return rc;
    char t[40];
    const int tn = std::snprintf(t, sizeof t, "S%07dG%07dD%07dP%07d", f->s_count, f->g_count,
                                 f->d_count, p_count);
    if ((rc = add_run_igesw(f, t, tn)) != 0) return rc;
    if ((rc = end_record_igesw(f)) != 0) return rc;
    if (std::fflush(f->pFile) != 0) return keep_igesw(f, GK_UNABLE_TO_WRITE);
    return GK_SUCCESS;
}

// Turns the parameter text added since the last call into one entity. sequence_number, pdata and
// pline_count of the DE are filled in here, so values the caller put there are overwritten.
int GK_IGESW_WriteDE(GK_IGES_DE* pDE, GK_IGESW_FILE* pIGESfile)
{
    if (!pIGESfile) return GK_ILLEGAL("!pIGESfile");
    if (!pDE) return GK_ILLEGAL("!pDE");
    GK_IGESW_FILE* f = pIGESfile;
    if (f->failure) return f->failure;
    // The last text record must be ended while d_count still has its old value, because its back
    // pointer is made from it.
    int rc = end_record_igesw(f);
    if (rc != 0) return rc;
    // An entity takes two directory records, and both numbers must fit in seven digits.
    if (f->d_count > kMaxRecords_igesw - 2) return keep_igesw(f, -1);
    pDE->sequence_number = f->d_count + 1;
    // With 10 records before this entity and 13 now, the text starts at record 11 and takes 3
    // records; the next entity then counts from 13.
    pDE->pdata = f->pdata_start + 1;
    pDE->pline_count = f->line_count - f->pdata_start;
    f->pdata_start = f->line_count;
    const int s = pDE->status;
    char r[100];
    // The status holds four fields of four bits, lowest first, each printed as two digits: 0x0500
    // becomes 00000500. Directory records go straight to the output while the text waits in the
    // temporary file.
    std::snprintf(r, sizeof r, "%8d%8d%8d%8d%8d%8d%8d%8d%02d%02d%02d%02dD%7d", pDE->type, pDE->pdata,
                  pDE->structure, pDE->line_font, pDE->level, pDE->view, pDE->xform,
                  pDE->label_display, s & 15, (s >> 4) & 15, (s >> 8) & 15, (s >> 12) & 15,
                  f->d_count + 1);
    if ((rc = put_record_igesw(f, f->pFile, r)) != 0) return rc;
    char label[9];
    int length = 0;
    while (length < 8 && pDE->label[length]) ++length;
    for (int i = 0; i < 8; ++i) {
        // The label is right-justified, so "ABC" gets five blanks before it; j is negative in the
        // padding. Unprintable characters become blanks to keep the columns aligned.
        const int j = i - (8 - length);
        const unsigned char c = j >= 0 ? static_cast<unsigned char>(pDE->label[j]) : ' ';
        label[i] = c >= 32 && c <= 126 ? static_cast<char>(c) : ' ';
    }
    label[8] = '\0';
    std::snprintf(r, sizeof r, "%8d%8d%8d%8d%8d%8d%8d%s%8dD%7d", pDE->type, pDE->line_weight,
                  pDE->color, pDE->pline_count, pDE->form, 0, 0, label, pDE->subscript,
                  f->d_count + 2);
    if ((rc = put_record_igesw(f, f->pFile, r)) != 0) return rc;
    f->d_count += 2;
    // Checked only after both records are written and counted, so an interruption leaves the
    // directory and the counters in step. Its result is returned but not latched.
    if ((rc = GK_CheckCancel()) != 0) return rc;
    return pDE->sequence_number;
}

int GK_IGESW_GetTolerance(const GK_IGESW_FILE* pIGESfile, double* pTolerance)
{
    if (!pIGESfile || !pTolerance) return GK_ILLEGAL("!pIGESfile || !pTolerance");
    *pTolerance = pIGESfile->tolerance;
    return GK_SUCCESS;
}

// The maximum only rises, so entities may be reported in any order.
int GK_IGESW_UpdateMaxCoordinate(int n, const double* values, GK_IGESW_FILE* pIGESfile)
{
    if (n < 1 || !values || !pIGESfile) return GK_ILLEGAL("dim < 1 || !pPoint || !pIGESfile");
    for (int i = 0; i < n; ++i)
        if (std::fabs(values[i]) > pIGESfile->max_coordinate)
            pIGESfile->max_coordinate = std::fabs(values[i]);
    return GK_SUCCESS;
}

// Classifies a curve for the flags that WriteNurb takes. The tests build on each other: closure
// rules out a line, and a line decides how its plane is chosen.
int GK_IGESW_GetNurbForm(const GK_NURB* pNurb, double tolerance, int* pIsLinear, int* pIsPlanar,
                         int* pIsClosed, int* pIsPeriodic, double* pMaxCoordinate, double* normal)
{
    if (!pNurb || pNurb->dim < 2 || pNurb->dim > 3)
        return GK_ILLEGAL("!pNurb || pNurb->dim < 2 || pNurb->dim > 3");
    const int dim = pNurb->dim, stride = dim + pNurb->is_rat;
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    int rc = GK_GetNurbBox(dim, pNurb->is_rat, pNurb->order, pNurb->cv_count, pNurb->cv,
                           pNurb->knot, lo, hi);
    if (rc != 0) return rc;
    // A negative answer is a failure, any positive one means closed, and 2 means periodic as well.
    const int closed_form = GK_IsNurbClosed(pNurb);
    if (closed_form < 0) return closed_form;
    const int closed = closed_form > 0 ? 1 : 0, periodic = closed_form == 2 ? 1 : 0;

    // Euclidean ends.
    double P0[3] = {0, 0, 0}, P1[3] = {0, 0, 0};
    const double* c0 = pNurb->cv;
    const double* c1 = pNurb->cv + static_cast<size_t>(pNurb->cv_count - 1) * stride;
    for (int a = 0; a < dim; ++a) {
        // A zero weight is replaced by 1 to avoid a division by zero.
        const double w0 = pNurb->is_rat && c0[dim] != 0.0 ? c0[dim] : 1.0;
        const double w1 = pNurb->is_rat && c1[dim] != 0.0 ? c1[dim] : 1.0;
        P0[a] = c0[a] / w0;
        P1[a] = c1[a] / w1;
    }
    int linear = 0;
    if (!closed) {
        if (pNurb->cv_count == 2)
            linear = 1;
        else
            // The line test reads its end points as stored (weighted).
            linear = GK_ArePointsOnLine(dim, pNurb->is_rat, pNurb->cv_count - 2, pNurb->cv + stride,
                                        c0, c1, tolerance, nullptr) == 1;
    }
    int planar = 0;
    double N[3] = {0, 0, 0};
    if (dim == 2) {
        planar = 1;
        N[2] = 1.0;
    } else if (linear) {
        // A line lies in many planes, so any unit direction's perpendicular serves as the normal.
        double D[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
        const double length = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
        if (length > 0.0)
            for (double& v : D) v /= length;
        planar = GK_PerpendicularVector(D, N) == 0;
        if (!planar) N[0] = N[1] = N[2] = 0.0;
    } else {
        // A box no thicker than the tolerance along an axis settles the matter without the general
        // test: points all at z = 5 give the normal 0 0 1. Z is tried first, then y and x.
        for (int a = 2; a >= 0 && !planar; --a)
            if (hi[a] - lo[a] <= tolerance) {
                planar = 1;
                N[a] = 1.0;
            }
        if (!planar) {
            planar = GK_ArePointsPlanar(pNurb->is_rat, pNurb->cv_count, pNurb->cv, tolerance,
                                        nullptr, N) == 1;
            if (!planar) N[0] = N[1] = N[2] = 0.0;
        }
    }
    double m = 0.0;
    for (int a = 0; a < dim; ++a) m = std::fmax(m, std::fmax(std::fabs(lo[a]), std::fabs(hi[a])));
    if (pIsLinear) *pIsLinear = linear;
    if (pIsPlanar) *pIsPlanar = planar;
    if (pIsClosed) *pIsClosed = closed;
    if (pIsPeriodic) *pIsPeriodic = periodic;
    if (pMaxCoordinate) *pMaxCoordinate = m;
    if (normal) std::memcpy(normal, N, sizeof N);
    return GK_SUCCESS;
}

int GK_IGESW_WriteNurb(const GK_NURB* pNurb, int reverse, int swap_xy, int planar, int closed,
                       int periodic, double max_coordinate, const double* normal, GK_IGES_DE* pDE,
                       GK_IGESW_FILE* pIGESfile)
{
    if (!pNurb || pNurb->dim < 2 || pNurb->dim > 3)
        return GK_ILLEGAL("!pNurb || pNurb->dim < 2 || pNurb->dim > 3");
    if (!pDE || !pIGESfile) return GK_ILLEGAL("!pDE || !pIGESfile");
    GK_IGESW_FILE* f = pIGESfile;
    if (f->failure) return f->failure;
    const int dim = pNurb->dim, stride = dim + pNurb->is_rat;
    const int order = pNurb->order, cvs = pNurb->cv_count;
    pDE->type = 126;
    // Clears the highest status field, which WriteDE prints as the last two digits.
    pDE->status &= ~0xF000;
    pDE->structure = 0;
    const bool poly = is_polynomial_igesw(pNurb->is_rat, cvs, stride, pNurb->cv + dim);
    const char d = f->param_delimiter;
    // The file holds the highest control point index and the degree, not the counts: 7 points of
    // order 4 give 126, 6, 3.
    const int head[7] = {126, cvs - 1, order - 1, planar ? 1 : 0, closed ? 1 : 0, poly ? 1 : 0,
                         periodic ? 1 : 0};
    int rc = 0;
    for (int i = 0; i < 7 && rc == 0; ++i) {
        rc = GK_IGESW_AddPInteger(head[i], f);
        if (rc == 0) rc = GK_IGESW_AddPChar(d, f);
    }
    if (rc == 0) rc = add_knots_igesw(f, order, cvs, pNurb->knot, reverse);
    // Reversal is done by indexing, so the weights and points follow the reversed knots and the
    // caller's curve is left unchanged.
    auto at = [&](int i) { return pNurb->cv + static_cast<size_t>(reverse ? cvs - 1 - i : i) * stride; };
    for (int i = 0; i < cvs && rc == 0; ++i) {
        rc = GK_IGESW_AddPReal(poly ? 1.0 : at(i)[dim], f);
        if (rc == 0) rc = GK_IGESW_AddPChar(d, f);
    }
    for (int i = 0; i < cvs && rc == 0; ++i) {
        const double* c = at(i);
        // Stored coordinates are multiplied by their weight and the file wants them divided out: 4
        // 6 8 with weight 2 is written as 2 3 4. This holds for equal weights too, where the
        // weight itself is written as 1.
        const double w = divisor_igesw(pNurb->is_rat, poly, pNurb->is_rat ? c[dim] : 1.0);
        double p[3] = {c[0] / w, c[1] / w, dim == 3 ? c[2] / w : 0.0};
        if (swap_xy) std::swap(p[0], p[1]);
        rc = GK_IGESW_AddPReals(3, p, f);
        if (rc == 0) rc = GK_IGESW_AddPChar(d, f);
    }
    double range[2];
    range_igesw(order, cvs, pNurb->knot, reverse, range);
    if (rc == 0) rc = GK_IGESW_AddPReals(2, range, f);
    if (rc == 0) rc = GK_IGESW_AddPChar(d, f);
    const double zero[3] = {0, 0, 0};
    if (rc == 0) rc = GK_IGESW_AddPReals(3, normal ? normal : zero, f);
    if (rc == 0) rc = GK_IGESW_AddPChar(f->record_delimiter, f);
    if (rc != 0) {
        pDE->type = 0;
        const int de = GK_IGESW_WriteDE(pDE, f);
        return de < 0 ? de : 0;
    }
    rc = GK_IGESW_WriteDE(pDE, f);
    // Entity use 5 marks a curve in a surface's parameter space; its coordinates are not model
    // lengths and stay out of the file's maximum.
    if (rc > 0 && GK_IGES_EntityUse(pDE) != 5) GK_IGESW_UpdateMaxCoordinate(1, &max_coordinate, f);
    return rc;
}

int GK_IGESW_WriteNurbSrf(const GK_NURBSRF* pNurbSrf, int* reverse, int swap_uv, int* closed,
                          int* periodic, double max_coordinate, GK_IGES_DE* pDE,
                          GK_IGESW_FILE* pIGESfile)
{
    if (!pNurbSrf || pNurbSrf->dim != 3) return GK_ILLEGAL("!pNurbSrf || pNurbSrf->dim != 3");
    if (!pDE || !pIGESfile) return GK_ILLEGAL("!pDE || !pIGESfile");
    GK_IGESW_FILE* f = pIGESfile;
    if (f->failure) return f->failure;
    const GK_NURBSRF& s = *pNurbSrf;
    int rev[2] = {reverse ? reverse[0] : 0, reverse ? reverse[1] : 0};
    int cl[2] = {0, 0}, per[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        if (closed) cl[k] = closed[k] = closed[k] ? 1 : 0;
        if (periodic) per[k] = periodic[k] = periodic[k] ? 1 : 0;
    }
    // d1 is the stored direction that is written first. Everything given per direction is picked
    // through d1 and d2, so swapping exchanges orders, knots, flags and points together.
    const int d1 = swap_uv ? 1 : 0, d2 = 1 - d1;
    const int stride = 3 + s.is_rat;
    const int count = s.cv_count[0] * s.cv_count[1];
    pDE->type = 128;
    pDE->status &= ~0xF000;
    pDE->structure = 0;
    const bool poly = is_polynomial_igesw(s.is_rat, count, stride, s.cv + 3);
    const char d = f->param_delimiter;
    const int head[10] = {128,     s.cv_count[d1] - 1, s.cv_count[d2] - 1, s.order[d1] - 1,
                          s.order[d2] - 1, cl[d1], cl[d2], poly ? 1 : 0, per[d1], per[d2]};
    int rc = 0;
    for (int i = 0; i < 10 && rc == 0; ++i) {
        rc = GK_IGESW_AddPInteger(head[i], f);
        if (rc == 0) rc = GK_IGESW_AddPChar(d, f);
    }
    if (rc == 0) rc = add_knots_igesw(f, s.order[d1], s.cv_count[d1], s.knot[d1], rev[d1]);
    if (rc == 0) rc = add_knots_igesw(f, s.order[d2], s.cv_count[d2], s.knot[d2], rev[d2]);
    const int n1 = s.cv_count[d1], n2 = s.cv_count[d2];
    // Maps file order to storage, where the second index runs fastest. For 3 by 4 points, at(1, 2)
    // is point 1 * 4 + 2 = 6; with the directions swapped it is 2 * 4 + 1 = 9.
    auto at = [&](int i1, int i2) {
        int idx[2];
        idx[d1] = rev[d1] ? n1 - 1 - i1 : i1;
        idx[d2] = rev[d2] ? n2 - 1 - i2 : i2;
        return s.cv + (static_cast<size_t>(idx[0]) * s.cv_count[1] + idx[1]) * stride;
    };
    // The first written direction runs fastest in the file, and the points below must use the same
    // order as the weights.
    for (int i2 = 0; i2 < n2 && rc == 0; ++i2)
        for (int i1 = 0; i1 < n1 && rc == 0; ++i1) {
            rc = GK_IGESW_AddPReal(poly ? 1.0 : at(i1, i2)[3], f);
            if (rc == 0) rc = GK_IGESW_AddPChar(d, f);
        }
    for (int i2 = 0; i2 < n2 && rc == 0; ++i2)
        for (int i1 = 0; i1 < n1 && rc == 0; ++i1) {
            const double* c = at(i1, i2);
            const double w = divisor_igesw(s.is_rat, poly, s.is_rat ? c[3] : 1.0);
            const double p[3] = {c[0] / w, c[1] / w, c[2] / w};
            rc = GK_IGESW_AddPReals(3, p, f);
            if (rc == 0) rc = GK_IGESW_AddPChar(d, f);
        }
    double r1[2], r2[2];
    // The intervals use the same direction and reversal as the knots written above, or they would
    // not match them.
    range_igesw(s.order[d1], n1, s.knot[d1], rev[d1], r1);
    range_igesw(s.order[d2], n2, s.knot[d2], rev[d2], r2);
    if (rc == 0) rc = GK_IGESW_AddPReals(2, r1, f);
    if (rc == 0) rc = GK_IGESW_AddPChar(d, f);
    if (rc == 0) rc = GK_IGESW_AddPReals(2, r2, f);
    if (rc == 0) rc = GK_IGESW_AddPChar(f->record_delimiter, f);
    if (rc != 0) {
        pDE->type = 0;
        const int de = GK_IGESW_WriteDE(pDE, f);
        return de < 0 ? de : 0;
    }
    rc = GK_IGESW_WriteDE(pDE, f);
    if (rc > 0) GK_IGESW_UpdateMaxCoordinate(1, &max_coordinate, f);
    return rc;
}

int GK_IGESW_GetColorNumber(float r, float g, float b, int* pColor)
{
    float c[3] = {r, g, b};
    int clamped = 0;
    for (float& v : c) {
        if (v < 0.0f) {
            v = 0.0f;
            clamped = 1;
        } else if (v > 1.0f) {
            v = 1.0f;
            clamped = 1;
        }
    }
    // Larger than any possible squared distance, which is at most 3 after clamping, so the first
    // colour is always taken as a start.
    double best = 5.0;
    int number = 1;
    for (int i = 0; i < 8; ++i) {
        double d = 0.0;
        for (int a = 0; a < 3; ++a) {
            const double e = static_cast<double>(c[a]) - kIgesColor_igesw[i][a];
            d += e * e;
        }
        // The strict comparison gives a tie to the lower number: 0.5 0 0 is 0.25 from both black
        // and red, and the answer is 1.
        if (d < best) {
            best = d;
            number = i + 1;
        }
    }
    if (pColor) *pColor = number;
    return clamped;
}

int GK_IGES_GetColorRGB(int color, float* pR, float* pG, float* pB)
{
    int rc = 0;
    int i = color - 1;
    // A number outside the table still yields a usable colour, white at index 7, while rc tells
    // which side it missed. Each output pointer may be null.
    if (color < 1) {
        rc = 1;
        i = 7;
    } else if (color > 8) {
        rc = 2;
        i = 7;
    }
    if (pR) *pR = kIgesColor_igesw[i][0];
    if (pG) *pG = kIgesColor_igesw[i][1];
    if (pB) *pB = kIgesColor_igesw[i][2];
    return rc;
}
