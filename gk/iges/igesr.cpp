// igesr.cpp - the IGES reader: record length, Start, Global and Directory
// sections, entities on demand with their transformation chains, the
// directory sort and the warning log.
//
// Files come from outside: every count and offset is checked against what
// the file holds before anything is allocated or read on, numbers outside
// their type are refused, and a transformation chain of any length is
// walked without recursion.
#include "gk/iges/igesr.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "gk/array.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/iges/iges_ent.h"
#include "gk/iges/iges_read.h"
#include "gk/iges/igesr_cursor.h"
#include "gk/transfrm.h"

namespace {

// The window is one 64 KiB buffer that begin() allocates and fills once; the record length is
// probed from the bytes already in it, so the probe needs no read of its own.
constexpr int WINDOW_BYTES = 1 << 16;
// Five records of the longest length tried, 5 x 84 = 420 bytes. The probe itself looks at four
// records, at most 4 x 84 = 336 bytes, and the control-character test covers the whole 420.
constexpr int PROBE_BYTES = 420;
// Entries, not bytes: read_directory enlarges its array by this many at a time.
constexpr int DE_GROWTH = 1000;

// ------------------------------------------------------------ warning log

__attribute__((format(printf, 2, 3))) void log_warning(const GK_IGESR_FILE* f, const char* format, ...)
{
    // Without a log file this does nothing, so callers log without testing for one first.
    if (!f->pLogFile) return;
    char text[1024];
    const int line = f->pFile ? f->line_number : 0;
    const int column = f->pFile ? f->column : 0;
    // The prefix is far shorter than the buffer whatever the two integers are, so n stays below
    // 1024 and the size left for the message cannot wrap. A message that is too long is cut by
    // vsnprintf, not written past the end.
    const int n = std::snprintf(text, sizeof text, "WARNING line %d  column %d: ", line, column);
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + n, sizeof text - static_cast<size_t>(n), format, args);
    va_end(args);
    std::fputs(text, f->pLogFile);
}

// ---------------------------------------------------------- record length

bool follows(char from, char to)
{
    // The argument order is previous letter, then next letter. S, G, D, P may repeat, but T is
    // accepted only straight after P and D is not accepted after S, so a file without Global
    // records is refused.
    switch (to) {
    case 'S': return from == 'S';
    case 'G': return from == 'S' || from == 'G';
    case 'D': return from == 'G' || from == 'D';
    case 'P': return from == 'D' || from == 'P';
    case 'T': return from == 'P';
    default: return false;
    }
}

bool is_section_letter(char c)
{
    return c == 'S' || c == 'G' || c == 'D' || c == 'P' || c == 'T';
}

// The record length from the bytes at the start of the file: 80 columns
// and one to four line-end bytes, the same in the first four records.  A
// short file is probed on the records it holds.
int probe_record_length(const unsigned char* b, int n, int* length)
{
    // 324 bytes is four records of the shortest length, 81. Below that the comparison across four
    // records cannot be made at all.
    if (n < 4 * 81) return GK_UNABLE_TO_READ;
    // The bytes are unsigned, so those above 127 pass here; what is refused is a control character
    // other than carriage return and line feed, which also turns away tabs and most binary files
    // early.
    for (int i = 0; i < n; ++i)
        if (b[i] < 32 && b[i] != '\r' && b[i] != '\n') return GK_NOT_ASCII_FILE;
    // Index 72 is column 73, which holds the section letter. It lies at the same place in the
    // first record for every length tried, so it can be tested before the length is known.
    if (b[72] != 'S' && b[72] != 'G') return GK_UNEXPECTED_VALUE;
    // Lengths are tried from short to long. In a file with CR LF ends, 81 fails because b[80] is
    // the CR while b[81 + 80] is still the last column of the second record; at 82 both line-end
    // bytes agree in all four records.
    for (int L = 81; L <= 84; ++L) {
        if (4 * L > n) break;
        bool fits = true;
        for (int k = 80; k < L && fits; ++k) {
            if (b[k] >= 32) fits = false;
            for (int r = 1; r < 4 && fits; ++r)
                if (b[r * L + k] != b[k]) fits = false;
        }
        // A length that does not fit is no error yet; the next one is tried, and the file is
        // refused only after 84 has failed too.
        if (!fits) continue;
        bool known = true;
        // A second proof of the length: with a wrong one, column 73 of the later records would
        // fall on other text. A miss moves on to the next length.
        for (int r = 0; r < 4; ++r)
            if (!is_section_letter(static_cast<char>(b[r * L + 72]))) known = false;
        if (!known) continue;
        // From here the length is taken as found, so letters in an impossible order, such as S
        // followed by D, refuse the file instead of trying a longer record.
        for (int r = 1; r < 4; ++r)
            if (!follows(static_cast<char>(b[(r - 1) * L + 72]), static_cast<char>(b[r * L + 72])))
                return GK_UNEXPECTED_VALUE;
        *length = L;
        return GK_SUCCESS;
    }
    return GK_UNEXPECTED_VALUE;
}

// --------------------------------------------------------- Global section

enum GKind { G_DELIMITER, G_RECORD_DELIMITER, G_STRING, G_INT, G_REAL, G_DATE };

// A 13H date (YYMMDD.HHNNSS), or a 15H one with a four-digit year: every
// character but the point a blank or a digit, a field of blanks reads 0.
int parse_date(const char* text, int count, int date[6])
{
    // The point sits behind year, month and day: index 6 in the 13-character form, index 8 in the
    // 15-character one. The hour, minute and second follow from point + 1 in both.
    const int year_digits = count == 15 ? 4 : 2;
    const int point = year_digits + 4;
    // The character at the point's place is exempt from the test and is not looked at again.
    for (int i = 0; i < count; ++i)
        if (i != point && text[i] != ' ' && (text[i] < '0' || text[i] > '9'))
            return GK_UNEXPECTED_VALUE;
    // Skips leading blanks, then reads digits up to the field's end, so " 7", "07" and "7 " give
    // 7. The widest field is four digits, so v cannot overflow.
    auto field = [&](int at, int width) {
        int v = 0, i = at;
        while (i < at + width && text[i] == ' ') ++i;
        while (i < at + width && text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i++] - '0');
        return v;
    };
    int year = field(0, year_digits);
    const int month = field(year_digits, 2), day = field(year_digits + 2, 2);
    const int hour = field(point + 1, 2), minute = field(point + 3, 2), second = field(point + 5, 2);
    // A blank month or day reads 0 and is refused here, while a blank hour, minute or second
    // passes as 0. The day is held against 31 whatever the month is.
    if (second > 59 || minute > 59 || hour > 23 || day < 1 || day > 31 || month < 1 || month > 12)
        return GK_UNEXPECTED_VALUE;
    // Two-digit years fall into 1960 to 2059: 60 becomes 1960 and stays, 24 becomes 1924 and then
    // 2024, 59 becomes 1959 and then 2059.
    if (year_digits == 2) {
        year += 1900;
        if (year < 1960) year += 100;
    }
    // The result is stored after every check has passed, so a refused date leaves the caller's
    // array as it was.
    date[0] = year;
    date[1] = month;
    date[2] = day;
    date[3] = hour;
    date[4] = minute;
    date[5] = second;
    return GK_SUCCESS;
}

int read_date(GK_IGESR_FILE* f, int date[6])
{
    // The count is checked against the two known forms before any character is read, which also
    // keeps it within text: 15 characters and one more for the terminator.
    int count = 0;
    int rc = igesr_read_hollerith_count(f, &count);
    if (rc != 0) return rc;
    if (count != 13 && count != 15) return GK_UNEXPECTED_VALUE;
    char text[16];
    rc = igesr_read_chars(f, count, text, sizeof text);
    if (rc != 0) return rc;
    return parse_date(text, count, date);
}

// Indexed by the parameter's number, 1 to 25. The entries for 0 and the two delimiters are null,
// which is why each use tests the pointer before logging.
const char* const kMissing[26] = {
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

// The numbers that fall to the default are 3 to 6, 12, 15, 21 and 22. string_field must have a
// place for each of them, so a change here needs the matching change there.
GKind kind_of(int k)
{
    switch (k) {
    case 1: return G_DELIMITER;
    case 2: return G_RECORD_DELIMITER;
    case 7: case 8: case 9: case 10: case 11: case 14: case 16: case 23: case 24: return G_INT;
    case 13: case 17: case 19: case 20: return G_REAL;
    case 18: case 25: return G_DATE;
    default: return G_STRING;
    }
}

// The string field of parameter k and its size.
char* string_field(GK_IGESR_FILE* f, int k, int* size)
{
    // The default serves parameter 22, the one string parameter without a case of its own. The
    // size goes back with the pointer because the fields differ in length and the reader must be
    // told its limit.
    switch (k) {
    case 3: *size = sizeof f->sender_product_id; return f->sender_product_id;
    case 4: *size = sizeof f->sender_file_name; return f->sender_file_name;
    case 5: *size = sizeof f->system_id; return f->system_id;
    case 6: *size = sizeof f->preprocessor_version; return f->preprocessor_version;
    case 12: *size = sizeof f->receiver_product_id; return f->receiver_product_id;
    case 15: *size = sizeof f->unit_name; return f->unit_name;
    case 21: *size = sizeof f->author; return f->author;
    default: *size = sizeof f->organization; return f->organization;
    }
}

// Takes an integer parameter's value, or logs why the default stays.
void take_int(GK_IGESR_FILE* f, int k, int v)
{
    // A refused value is only logged: the field already holds the default that set_defaults gave
    // it, and the numbers named in the messages have to agree with those defaults. The default
    // case is parameter 24.
    switch (k) {
    case 7:
        if (v > 0) f->integer_bits = v;
        else log_warning(f, "G section read integer bit count = %d. Expecting positive value; will use 32.", v);
        break;
    case 8:
        if (v > 0) f->single_max_power = v;
        else log_warning(f, "G section read max float exponent = %d. Expecting positive value; will use 38.", v);
        break;
    case 9:
        if (v > 0) f->single_digits = v;
        else log_warning(f, "G section read float significant digits = %d. Expecting positive value; will use 6.", v);
        break;
    case 10:
        if (v > 0) f->double_max_power = v;
        else log_warning(f, "G section read max double exponent = %d. Expecting positive value; will use 308.", v);
        break;
    case 11:
        if (v > 0) f->double_digits = v;
        else log_warning(f, "G section read double significant digits = %d. Expecting positive value; will use 15.", v);
        break;
    case 14:
        // 11 (microinches) is taken although the message names 10 as the last.
        if (v >= 1 && v <= 11) f->unit_flag = v;
        else log_warning(f, "G section read unit flag = %d. Expected a value from 1 to 10; will use 1 (inches)", v);
        break;
    // Taken as it stands, zero and negative values included; code that divides by this count has
    // to check it first.
    case 16: f->line_weight_count = v; break;
    case 23:
        if (v >= 1) f->iges_version = v;
        else log_warning(f, "G section read IGES specificaton = %d. Expected a positive value; will use 1.", v);
        break;
    default:
        if (v >= 0) f->drafting_standard = v;
        else log_warning(f, "G section read drafting standard = %d. Expected a nonnegative value; will use 0.", v);
        break;
    }
}

void take_real(GK_IGESR_FILE* f, int k, double v)
{
    // Only the scale has a range to keep. The other three are stored as read, and the default case
    // is parameter 20.
    switch (k) {
    case 13:
        if (v > 0.0) f->scale = v;
        else log_warning(f, "G section read model space scale = %g. Expected a positive value; will use 1.0.", v);
        break;
    case 17: f->max_line_width = v; break;
    case 19: f->resolution = v; break;
    default: f->max_coordinate = v; break;
    }
}

void log_incomplete(const GK_IGESR_FILE* f)
{
    log_warning(f, "G section incomplete. Using default values for missing entries.");
}

// Parameters 1 to 25.  A list that ends early is no failure: the missing
// parameters keep their defaults.
int read_global_parameters(GK_IGESR_FILE* f)
{
    // On entry the current line is the first Global record. On success the position may still be
    // inside the section, and begin() skips whatever records are left.
    int rc = igesr_skip_blanks(f);
    if (rc != 0) return rc;
    const unsigned char first = static_cast<unsigned char>(f->line[f->column]);
    // The first character must be printable and not a blank, 33 to 126. The cast keeps a byte
    // above 127 from turning negative where char is signed.
    if (first < 33 || first > 126) return GK_UNEXPECTED_VALUE;

    for (int k = 1; k <= 25; ++k) {
        const GKind kind = kind_of(k);
        rc = igesr_skip_blanks(f);
        if (rc != 0) return rc;
        // Both delimiters are compared through the file's fields, not as constants, since
        // parameters 1 and 2 may change them. After "1H/" the next test already expects '/', as in
        // "1H//1H;/".
        const char c = f->line[f->column];
        // The list ended where a value was due, for instance in "...,;". The parameter's own line
        // is logged first, then the general one, and the section still counts as read.
        if (c == f->record_delimiter) {
            if (kMissing[k]) log_warning(f, "%s", kMissing[k]);
            log_incomplete(f);
            return GK_SUCCESS;
        }
        // The delimiter is not stepped over here. The common tail of the loop finds it again and
        // moves past it, so an empty parameter and a filled one advance in the same way.
        if (c == f->param_delimiter) {
            // An empty parameter keeps its default; the dates get theirs now.
            if (k == 18) {
                // An empty date becomes 1 January 1960, midnight. This differs from a list that
                // ends before parameter 18, which leaves the six zeros of set_defaults.
                const int d[6] = {1960, 1, 1, 0, 0, 0};
                std::memcpy(f->creation_date, d, sizeof d);
            } else if (k == 25) {
                // Parameter 18 comes before 25, so the creation date is settled by now, either
                // read or defaulted.
                std::memcpy(f->modified_date, f->creation_date, sizeof f->modified_date);
            }
        } else {
            switch (kind) {
            case G_DELIMITER:
            case G_RECORD_DELIMITER: {
                int count = 0;
                if ((rc = igesr_read_hollerith_count(f, &count)) != 0) return rc;
                // A delimiter is a one-character string such as "1H,". Any other count means the
                // text is not a delimiter, and going on would split every later parameter in the
                // wrong place.
                if (count != 1) return GK_UNEXPECTED_VALUE;
                char text[2];
                if ((rc = igesr_read_chars(f, 1, text, sizeof text)) != 0) return rc;
                if (kind == G_DELIMITER) f->param_delimiter = text[0];
                else f->record_delimiter = text[0];
                break;
            }
            case G_STRING: {
                int size = 0;
                char* field = string_field(f, k, &size);
                if ((rc = igesr_read_string(f, field, size)) != 0) return rc;
                break;
            }
            case G_INT: {
                int v = 0;
                if ((rc = igesr_read_int(f, &v, true)) != 0) return rc;
                take_int(f, k, v);
                break;
            }
            case G_REAL: {
                double v = 0.0;
                if ((rc = igesr_read_real(f, &v, true)) != 0) return rc;
                take_real(f, k, v);
                break;
            }
            case G_DATE:
                if ((rc = read_date(f, k == 18 ? f->creation_date : f->modified_date)) != 0) return rc;
                break;
            }
        }
        if (k == 25) break;  // nothing after the 25th parameter is read
        rc = igesr_skip_blanks(f);
        if (rc != 0) return rc;
        const char after = f->line[f->column];
        // Stepping past the delimiter puts the next round on the first character of the next
        // value, or on another delimiter when that value is empty.
        if (after == f->param_delimiter) {
            ++f->column;
            continue;
        }
        // Something other than a delimiter follows the value, so the reading has lost its place;
        // guessing where the next parameter starts would fill the wrong fields.
        if (after != f->record_delimiter) return GK_UNEXPECTED_VALUE;
        // The list ends after this parameter.  A string (or date) read up to
        // the record delimiter logs its own "missing" line as well.
        if (c != f->param_delimiter && (kind == G_STRING || kind == G_DATE) && kMissing[k])
            log_warning(f, "%s", kMissing[k]);
        log_incomplete(f);
        return GK_SUCCESS;
    }
    return GK_SUCCESS;
}

// -------------------------------------------------------------- directory

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A fixed field counts only when its last column is a digit; it is read
// from its first non-blank character, a minus sign allowed.
int decode_field(const char* p, int width)
{
    // In eight columns "      12" gives 12 and "     -12" gives -12, but "12      " gives 0
    // because its last column is blank. Fields here are at most eight digits wide, so the value
    // fits an int and can be negated.
    if (!is_digit(p[width - 1])) return 0;
    int i = 0;
    while (i < width && p[i] == ' ') ++i;
    bool negative = false;
    if (i < width && p[i] == '-') {
        negative = true;
        ++i;
    }
    int v = 0;
    while (i < width && is_digit(p[i])) v = v * 10 + (p[i++] - '0');
    return negative ? -v : v;
}

// The fields of one entry from its two records (80 columns each).
void decode_entry(const char* r1, const char* r2, GK_IGES_DE* e)
{
    // The array comes from gk_realloc with its new part unset. Clearing the entry gives it a null
    // entity, which free_directory and GetEntity test, and zero in reserved and named, which the
    // chain walk and FindRoots rely on.
    std::memset(e, 0, sizeof *e);
    e->sequence_number = decode_field(r1 + 73, 7);
    // Four two-digit numbers are packed into four bits each, the leftmost lowest. "00010100" holds
    // 0, 1, 1, 0 and becomes 0x0110. The mask keeps a number above 15 from spilling into its
    // neighbour.
    e->status = (decode_field(r1 + 70, 2) & 15) << 12 | (decode_field(r1 + 68, 2) & 15) << 8 |
                (decode_field(r1 + 66, 2) & 15) << 4 | (decode_field(r1 + 64, 2) & 15);
    e->label_display = decode_field(r1 + 56, 8);
    e->xform = decode_field(r1 + 48, 8);
    e->view = decode_field(r1 + 40, 8);
    e->level = decode_field(r1 + 32, 8);
    e->line_font = decode_field(r1 + 24, 8);
    e->structure = decode_field(r1 + 16, 8);
    e->pdata = decode_field(r1 + 8, 8);
    e->type = decode_field(r1, 8);
    e->subscript = decode_field(r2 + 64, 8);
    // The eight characters are copied with their blanks, so two labels that differ in blank
    // padding compare as different in the sort.
    std::memcpy(e->label, r2 + 56, 8);
    e->label[8] = '\0';
    e->form = decode_field(r2 + 32, 8);
    e->pline_count = decode_field(r2 + 24, 8);
    e->color = decode_field(r2 + 16, 8);
    e->line_weight = decode_field(r2 + 8, 8);
}

void free_directory(GK_IGESR_FILE* f)
{
    // DE_count grows only after an entry has been decoded, so each entry visited has a valid or
    // null entity pointer, even when the directory was given up halfway.
    if (f->DE)
        for (int i = 0; i < f->DE_count; ++i) GK_IGESR_FreeEntity(&f->DE[i]);
    gk_free(f->DE);
    f->DE = nullptr;
    f->DE_count = 0;
}

int read_directory(GK_IGESR_FILE* f)
{
    int capacity = 0;
    int rc = GK_SUCCESS;
    // Each round starts with the first record of a pair in f->line and ends with the record after
    // the pair loaded, so the loop's test looks at the section of the next pair.
    while (f->section == 'D') {
        char first[81];
        // Reading the next record replaces f->line, so the first half of the entry has to be
        // copied out before the second is fetched.
        std::memcpy(first, f->line, sizeof first);
        if ((rc = igesr_read_next_record(f)) != 0) return rc;
        const char* second = f->line;
        const int s = decode_field(first + 73, 7);
        const int s2 = decode_field(second + 73, 7);
        const int number = f->DE_count + 1;
        // The pair must repeat the type in its first eight columns and carry the numbers due at
        // this place: the third entry has records 5 and 6, and 6 / 2 = 3. This ensures that DE[i]
        // has sequence number 2 * i + 1, on which GK_IGESR_GetDE and GK_IGESR_FindRoots depend.
        if (second[72] != 'D' || std::memcmp(first, second, 8) != 0 || s <= 0 || s2 != s + 1 ||
            s2 % 2 != 0 || s2 / 2 != number)
            return GK_UNEXPECTED_VALUE;
        if (f->DE_count == capacity) {
            const size_t bytes = (static_cast<size_t>(capacity) + DE_GROWTH) * sizeof(GK_IGES_DE);
            // The result goes to a separate pointer first. If the request fails, f->DE still owns
            // the old block and GK_IGESR_Begin can free it with its entries.
            auto* grown = static_cast<GK_IGES_DE*>(gk_realloc(f->DE, bytes));
            if (!grown) return GK_OUT_OF_MEMORY;
            f->DE = grown;
            capacity += DE_GROWTH;
        }
        decode_entry(first, second, &f->DE[f->DE_count]);
        ++f->DE_count;
        // A directory can be long, so a cancel request is looked for once in every 128 entries.
        if (f->DE_count % 128 == 0 && (rc = GK_CheckCancel()) != GK_SUCCESS) return rc;
        if ((rc = igesr_read_next_record(f)) != 0) return rc;
    }
    if (f->section != 'P') return GK_UNEXPECTED_VALUE;
    // The block is cut to size when less than nine tenths is in use: 850 entries of 1000 are
    // trimmed, 950 are left. Resizing has to be over here, because GK_IGESR_GetDE later hands out
    // pointers into this array.
    if (f->DE_count > 0 && f->DE_count < capacity * 9.0 / 10.0) {
        auto* exact = static_cast<GK_IGES_DE*>(
            gk_realloc(f->DE, static_cast<size_t>(f->DE_count) * sizeof(GK_IGES_DE)));
        if (!exact) return GK_OUT_OF_MEMORY;
        f->DE = exact;
    }
    // next_record lies one record past the current one, which is the first P record. Parameter
    // pointers are counted from this offset.
    f->p_start = f->next_record - f->record_length;
    return GK_SUCCESS;
}

void set_defaults(GK_IGESR_FILE* f)
{
    // Nothing is released here: DE and window are simply set to null. A file that is already open
    // must go through GK_IGESR_End before it is begun again, or both blocks are lost. pFile and
    // pLogFile are the caller's and are left alone.
    std::memset(f->start_line, 0, sizeof f->start_line);
    f->param_delimiter = ',';
    f->record_delimiter = ';';
    f->sender_product_id[0] = f->sender_file_name[0] = f->system_id[0] = '\0';
    f->preprocessor_version[0] = f->receiver_product_id[0] = f->unit_name[0] = '\0';
    f->author[0] = f->organization[0] = '\0';
    f->integer_bits = 32;
    f->single_max_power = 38;
    f->single_digits = 6;
    f->double_max_power = 308;
    f->double_digits = 15;
    f->scale = 1.0;
    f->unit_flag = 1;
    f->line_weight_count = 1;
    f->max_line_width = 0.0;
    f->resolution = 0.0;
    f->max_coordinate = 0.0;
    f->iges_version = 1;
    f->drafting_standard = 0;
    std::memset(f->creation_date, 0, sizeof f->creation_date);
    std::memset(f->modified_date, 0, sizeof f->modified_date);
    f->DE_count = 0;
    f->DE = nullptr;
    f->record_length = 0;
    f->data_columns = 72;
    f->section = 'S';
    std::memset(f->line, 0, sizeof f->line);
    f->column = 0;
    f->p_start = 0;
    f->p_de_pointer = 0;
    f->line_number = 0;
    f->entity_pointer = 0;
    f->window = nullptr;
    f->window_start = 0;
    f->window_length = 0;
    f->s_records = f->g_records = 0;
    f->damage = 0;
    f->damage_text[0] = '\0';
    f->untrimmed_count = 0;
}

int begin(GK_IGESR_FILE* f)
{
    FILE* in = f->pFile;
    // The IGES data starts at the stream's current position, which need not be 0. Later offsets
    // are built on file_start, so it must be taken before the seek to the end.
    f->file_start = ftello(in);
    if (f->file_start < 0 || fseeko(in, 0, SEEK_END) != 0) return GK_UNABLE_TO_SEEK;
    f->file_end = ftello(in);
    if (f->file_end < f->file_start || fseeko(in, f->file_start, SEEK_SET) != 0) return GK_UNABLE_TO_SEEK;

    f->window = static_cast<unsigned char*>(gk_alloc(WINDOW_BYTES));
    if (!f->window) return GK_OUT_OF_MEMORY;
    f->window_start = f->file_start;
    f->window_length = static_cast<int>(std::fread(f->window, 1, WINDOW_BYTES, in));
    // A short read is not an error in itself; the probe gets the bytes there are and decides
    // whether they are enough.
    const int probe = f->window_length < PROBE_BYTES ? f->window_length : PROBE_BYTES;
    int rc = probe_record_length(f->window, probe, &f->record_length);
    if (rc != GK_SUCCESS) return rc;
    if ((rc = GK_CheckCancel()) != GK_SUCCESS) return rc;

    if ((rc = igesr_read_record_at(f, f->file_start)) != 0) return rc;
    for (int n = 0; f->section == 'S'; ++n) {
        // The first 32 Start records are kept as text, cut to their 72 data columns. Later ones
        // are still counted, since GK_IGESR_CheckFile compares the count with the Terminate
        // record.
        if (n < 32) {
            std::memcpy(f->start_line[n], f->line, 72);
            f->start_line[n][72] = '\0';
        }
        ++f->s_records;
        if ((rc = igesr_read_next_record(f)) != 0) return rc;
    }
    f->section = 'G';
    // The offset of the first Global record, taken before the parameters are read because reading
    // them moves on through the section.
    const int64_t g_start = f->next_record - f->record_length;
    if ((rc = read_global_parameters(f)) != GK_SUCCESS) return rc;
    // The parameter list may end before the section does; the records left over are passed by
    // until another section letter turns up.
    while (f->section == 'G')
        if ((rc = igesr_read_next_record(f)) != 0) return rc;
    // The distance from the first Global record to the record just loaded, in records. With
    // 82-byte records, a Global section from 82 and a first D record at 328 give (328 - 82) / 82 =
    // 3.
    f->g_records = static_cast<int>((f->next_record - f->record_length - g_start) / f->record_length);
    if (f->section != 'D') return GK_UNEXPECTED_VALUE;
    return read_directory(f);
}

// ------------------------------------------------------------------ damage

// The first damage stays: later ones follow from it.
void note_damage_v(GK_IGESR_FILE* f, int rc, const char* format, va_list args)
{
    if (f->damage) return;
    f->damage = rc;
    std::vsnprintf(f->damage_text, sizeof f->damage_text, format, args);
}

__attribute__((format(printf, 3, 4))) void note_damage(GK_IGESR_FILE* f, int rc, const char* format, ...)
{
    // The work is in the va_list form so that refuse_file, itself variadic, can pass its own
    // arguments on to it.
    va_list args;
    va_start(args, format);
    note_damage_v(f, rc, format, args);
    va_end(args);
}

const char* failure_words(int rc)
{
    // The values -1 and -2 are the ones read_entity returns for a type that does not match and for
    // a record that names another entry; they must be changed in both places together.
    switch (rc) {
    case -1: return "its parameters are of another type";
    case -2: return "its parameter records belong to another entity";
    case GK_UNABLE_TO_READ:
    case GK_END_OF_FILE: return "its parameters run past the end of the file";
    case GK_UNABLE_TO_SEEK: return "the file cannot be positioned";
    case GK_ILLEGAL_INPUT: return "no reader takes its type or parameter pointer";
    default: return "its parameters cannot be read";
    }
}

// A failed read of an entity's parameters is damage; a type without a
// reader is not, nor a matrix cut short (read all the same).
void note_entity_failure(GK_IGESR_FILE* f, const GK_IGES_DE* de, int rc)
{
    // Lack of memory keeps its own code, so that it can be told from a bad file. Other negative
    // codes are kept too, and the positive ones are recorded as GK_UNEXPECTED_VALUE.
    if (rc == GK_SUCCESS || rc == 1 || rc == GK_NOT_SUPPORTED) return;
    if (rc == GK_OUT_OF_MEMORY)
        note_damage(f, rc, "memory ran out reading entity D%d (type %d)", de->sequence_number, de->type);
    else
        note_damage(f, rc < 0 ? rc : GK_UNEXPECTED_VALUE, "entity D%d (type %d) cannot be read: %s",
                    de->sequence_number, de->type, failure_words(rc));
}

// ----------------------------------------------------------------- entities

int report_get_entity(const char* text, int rc)
{
    // Returns the code it was given, so a failed check can report and set its result in one
    // statement.
    GK_ERROR("GK_IGESR_GetEntity: %s", text);
    return rc;
}

// Steps of GetEntity up to the record: seek, type and pointer checks, the
// type's reader and the report of a failed read.
int read_entity(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    const int64_t length = f->record_length;
    // Whole records from the start of the P section to the end of the file. The Terminate record
    // is among them, so this is a bound for the seek and not the exact count that
    // GK_IGESR_CheckFile uses.
    const int64_t records = (f->file_end - f->p_start) / length;
    if (pDE->pdata > records) return GK_UNEXPECTED_VALUE;
    // The setting is cleared for the jump to the entity's first record, which may have nothing to
    // do with the record read before, and put back before returning, so that the caller's own
    // value survives this call.
    const int saved_pointer = f->entity_pointer;
    f->entity_pointer = 0;
    f->section = 'P';
    // Parameter pointers count from 1: record 1 lies at p_start, and record 3 of an 82-byte file
    // at p_start + 164.
    int rc = igesr_read_record_at(f, f->p_start + length * (pDE->pdata - 1));
    if (rc == 0) {
        // Every record the entity goes on to must be its own.
        f->entity_pointer = pDE->sequence_number;
        int type = 0;
        rc = igesr_read_int(f, &type, true);
        if (rc != 0) {
            report_get_entity("Failed to read P section entity type", rc);
        } else if (type != pDE->type) {
            // The type stands in both sections and must agree, since the reader is chosen for the
            // directory entry and would take another type's parameters for its own.
            rc = report_get_entity("P section entity type != DE entity type", -1);
        } else if (f->p_de_pointer != pDE->sequence_number) {
            // The type alone could match by chance when a pointer leads to a neighbour of the same
            // kind; the back pointer in the record shows whose parameters these are.
            rc = report_get_entity("P section DE pointer != DE sequence number", -2);
        } else if (type != 0 && (rc = igesr_expect_delimiter(f)) != 0) {
            report_get_entity("Failed to find a comma after P section entity type", rc);
        } else {
            rc = GK_IGES_ReadEntityParameters(f, pDE);
            const char* text = nullptr;
            // A type without a reader leaves no entity and is passed over without an error
            // message. An entity together with this code, or success without an entity,
            // contradicts itself and is reported.
            if (rc == GK_NOT_SUPPORTED) {
                if (pDE->entity) text = "Read entity but return code = GK_NOT_SUPPORTED.";
            } else if (rc != GK_SUCCESS) {
                text = "Failed to read entity.";
            } else if (!pDE->entity) {
                text = "Failed to read entity but return code = GK_SUCCESS.";
            }
            if (text)
                GK_ERROR("GK_IGESR_GetEntity:\n     type = %d  DE ptr = %d  rc = %s  %s\n", type,
                         pDE->sequence_number, GK_GetReturnCodeName(rc), text);
        }
    }
    f->entity_pointer = saved_pointer;
    return rc;
}

// A matrix entity whose own read failed, or that was cut short, is not
// applied to the entities that name it.
bool usable_transform(const GK_IGES_DE* X, int rc)
{
    // A matrix cut short may have been read with success and have an entity, so its flag has to be
    // asked as well; applying it would misplace the geometry that names it.
    if (rc != GK_SUCCESS || !X->entity) return false;
    return !(X->type == 124 && X->entity->matrix.cut_short);
}

// The transformation of a freshly read entity: the chain of entries named
// by the xform fields is read link by link, then composed from its far end
// back, each record's xform becoming its link's xform times the link's
// matrix.  No call depth grows with the chain.  While the walk runs, each
// entry on the chain holds in `reserved` the entry before it (and whether
// it may be applied), so a chain that comes back onto itself is seen at
// once; such a chain leaves every record on it the identity.
void compose_transformations(GK_IGESR_FILE* f, GK_IGES_DE* E)
{
    // A back link is 1 for E and index + 2 for a directory entry, which leaves 0 to mean "not on
    // the chain". It is stored doubled, with the low bit for "may be applied": behind DE[5] a
    // usable link holds 7 * 2 + 1 = 15, and 15 / 2 - 2 is 5 again.
    constexpr int ROOT = 1;  // back link of the first link: E itself
    E->reserved = ROOT;
    GK_IGES_DE* last = E;
    bool cycle = false;
    while (last->xform > 0) {
        GK_IGES_DE* X = nullptr;
        // A pointer outside the directory ends the chain here; the links found so far are still
        // composed.
        if (GK_IGESR_GetDE(f, last->xform, &X) != GK_SUCCESS) break;
        // A nonzero mark means the walk has been at this entry before, E included. Without the
        // test a chain that closes on itself would never end.
        if (X->reserved != 0) {
            cycle = true;
            break;
        }
        // An entity that was read earlier already carries its full composed transformation, so the
        // walk can stop at it and need not follow its xform again.
        const bool cached = X->entity != nullptr;
        const int rc = cached ? GK_SUCCESS : read_entity(f, X);
        note_entity_failure(f, X, rc);
        // E is the pointer the caller passed in, so it gets the fixed code instead of an index
        // worked out from the array.
        const int back = last == E ? ROOT : static_cast<int>(last - f->DE) + 2;
        X->reserved = back * 2 + (usable_transform(X, rc) ? 1 : 0);
        last = X;
        if (cached || !X->entity) break;
    }
    // From the far end back to E, so each link's own transformation is final before its parent
    // uses it. For E to A to B, A first gets B's xform times B's matrix, and E then gets A's xform
    // times A's matrix.
    for (GK_IGES_DE* X = last; X != E;) {
        const int back = X->reserved / 2;
        GK_IGES_DE* parent = back == ROOT ? E : &f->DE[back - 2];
        // After a cycle the loop still runs to the end, because it also clears the marks. A link
        // that may not be applied leaves its parent's transformation as the parent's reader set
        // it.
        if (!cycle && (X->reserved & 1)) {
            GK_IGES_ENTITY* target = parent->entity;
            // A link of another type has no matrix to contribute and passes on just the
            // transformation it has gathered itself. The parent's entity is never null here, since
            // the walk goes past a link only when that link has one.
            if (X->type == 124)
                GK_MultiplyXform(X->entity->xform, X->entity->matrix.matrix, target->xform);
            else
                std::memcpy(target->xform, X->entity->xform, sizeof(GK_XFORM));
        }
        // The mark must go back to 0 on every link, or the next walk through this entry would take
        // it for a cycle.
        X->reserved = 0;
        X = parent;
    }
    E->reserved = 0;
}

// What the comparison needs besides two indices. The key list ends with a 0 and may be null; both
// pointers are borrowed for the length of the sort.
struct SORT_CONTEXT {
    const GK_IGES_DE* DE;
    const int* keys;
};

// Compares instead of subtracting, since the difference of two ints can overflow and turn the
// order round.
int compare_int(int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); }

int compare_entries(void* context, int i, int j)
{
    const auto* c = static_cast<const SORT_CONTEXT*>(context);
    const GK_IGES_DE* a = &c->DE[i];
    const GK_IGES_DE* b = &c->DE[j];
    // Keys are tried in the caller's order, and the first that tells the two entries apart
    // decides. With keys for level and colour, colour counts only between entries of equal level.
    for (const int* key = c->keys; key && *key; ++key) {
        int d = 0;
        switch (*key) {
        case GK_IGES_SORT_TYPE:
            d = compare_int(a->type, b->type);
            if (!d) d = compare_int(a->form, b->form);
            break;
        case GK_IGES_SORT_LEVEL: d = compare_int(a->level, b->level); break;
        case GK_IGES_SORT_COLOR: d = compare_int(a->color, b->color); break;
        case GK_IGES_SORT_USE: d = compare_int(GK_IGES_EntityUse(a), GK_IGES_EntityUse(b)); break;
        case GK_IGES_SORT_BLANK: d = compare_int(GK_IGES_BlankStatus(a), GK_IGES_BlankStatus(b)); break;
        case GK_IGES_SORT_SUBORDINATE:
            d = compare_int(GK_IGES_SubordinateSwitch(a), GK_IGES_SubordinateSwitch(b));
            break;
        case GK_IGES_SORT_LABEL:
            d = std::strncmp(a->label, b->label, 8);
            if (!d) d = compare_int(a->subscript, b->subscript);
            break;
        // Sequence numbers differ between any two entries, so this key, given last, leaves no
        // ties.
        case GK_IGES_SORT_SEQUENCE: d = compare_int(a->sequence_number, b->sequence_number); break;
        // An unknown key compares as equal and is passed over, so it changes nothing in the order.
        default: break;
        }
        if (d) return d;
    }
    return 0;
}

}  // namespace

int GK_IGESR_Begin(GK_IGESR_FILE* pIGESRfile)
{
    if (!pIGESRfile) return GK_ILLEGAL("(pIGESRfile != NULL) failed");
    if (!pIGESRfile->pFile) return GK_ILLEGAL("(pIGESRfile->pFile != NULL) failed");
    // Must come before begin(): the clean-up below frees DE and window, which have to be null or
    // owned by then. The caller has to set pFile beforehand.
    set_defaults(pIGESRfile);
    const int rc = begin(pIGESRfile);
    // A failed start leaves no memory for the caller to release. The stream itself stays open and
    // remains the caller's.
    if (rc != GK_SUCCESS) {
        free_directory(pIGESRfile);
        gk_free(pIGESRfile->window);
        pIGESRfile->window = nullptr;
        pIGESRfile->window_length = 0;
    }
    return rc;
}

int GK_IGESR_GetDE(GK_IGESR_FILE* pIGESRfile, int DE_Pointer, GK_IGES_DE** ppDE)
{
    if (!ppDE) return GK_ILLEGAL("!ppDE");
    *ppDE = nullptr;
    // DE pointers are the numbers of an entry's first record and therefore odd; an even one names
    // the second half of an entry.
    if (!pIGESRfile || DE_Pointer < 1 || (DE_Pointer % 2) != 1)
        return GK_ILLEGAL("!pIGESRfile || DE_Pointer < 1 || (DE_Pointer %% 2) != 1");
    // Integer division turns the pointer into an index: D1 gives 0, D7 gives 3. This holds because
    // read_directory accepts entries only in unbroken sequence.
    const int i = DE_Pointer / 2;
    if (i >= pIGESRfile->DE_count) return GK_ILLEGAL("i >= pIGESRfile->DE_count");
    *ppDE = &pIGESRfile->DE[i];
    return GK_SUCCESS;
}

int GK_IGESR_GetEntity(GK_IGESR_FILE* pIGESRfile, GK_IGES_DE* pDE, GK_IGES_ENTITY** ppEntity)
{
    if (!ppEntity) return GK_ILLEGAL("!ppEntity");
    *ppEntity = nullptr;
    if (!pIGESRfile || !pDE) return GK_ILLEGAL("!pIGESRfile || !pDE");
    // An entity is read once and kept in its directory entry. Later calls return GK_SUCCESS even
    // if the first gave another code beside the entity, so a caller that cares must look at the
    // first result.
    if (pDE->entity) {
        *ppEntity = pDE->entity;
        return GK_SUCCESS;
    }
    // Parameter pointers start at 1. The failure is noted as damage as well, because a caller that
    // goes through the whole file may pass over the return code.
    if (pDE->pdata < 1) {
        note_entity_failure(pIGESRfile, pDE, GK_ILLEGAL_INPUT);
        return GK_ILLEGAL("pDE->pdata < 1");
    }
    if (pDE->sequence_number < 1) return GK_ILLEGAL("pDE->sequence_number < 1");
    if (!pIGESRfile->pFile || !pIGESRfile->window)
        return GK_ILLEGAL("!pIGESRfile->pFile || !pIGESRfile->window");

    const int rc = read_entity(pIGESRfile, pDE);
    note_entity_failure(pIGESRfile, pDE, rc);
    *ppEntity = pDE->entity;
    // An entity can be present although rc is not GK_SUCCESS. It is then still composed and handed
    // out together with the code, so the two have to be looked at separately.
    if (!pDE->entity) return rc;
    // Comes after the read because the result is written into the entity itself. Matrix entities
    // read on the way stay in their own entries, with their transformations composed for later
    // calls.
    if (pDE->xform > 0) compose_transformations(pIGESRfile, pDE);
    return rc;
}

namespace {

// The damage of the whole-file check: noted, and GK_UNEXPECTED_VALUE.
__attribute__((format(printf, 2, 3))) int refuse_file(GK_IGESR_FILE* f, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    note_damage_v(f, GK_UNEXPECTED_VALUE, format, args);
    va_end(args);
    return GK_UNEXPECTED_VALUE;
}

// A pointer field of a directory entry: 0, or an entry's DE pointer.
bool field_names_entry(const GK_IGESR_FILE* f, int v)
{
    return v == 0 || GK_IGES_IsValidDEPointer(f, v);
}

// The directory entry's own fields against the P section of `p_count`
// records and the directory.
int check_entry(GK_IGESR_FILE* f, const GK_IGES_DE* e, int p_count)
{
    const int at = e->sequence_number, type = e->type;
    // This test comes first, so the sum in the next one starts from a record that exists.
    if (e->pdata < 1 || e->pdata > p_count)
        return refuse_file(f, "entity D%d (type %d) points to parameter record %d, outside the %d the file holds",
                           at, type, e->pdata, p_count);
    // An entity at record 10 with 3 records ends at 10 + 3 - 1 = 12, which must not pass p_count.
    // The sum is made in 64 bits, so large fields cannot overflow it.
    if (e->pline_count < 0 || int64_t{e->pdata} + e->pline_count - 1 > p_count)
        return refuse_file(f, "entity D%d (type %d) takes %d parameter records from record %d, past the last (%d)",
                           at, type, e->pline_count, e->pdata, p_count);
    // Matrix, view and label display point or are 0; the others are
    // values unless negative, when they point.
    const struct {
        const char* name;
        int value;
        bool pointer_when_positive;
    } fields[] = {
        {"transformation matrix", e->xform, true}, {"view", e->view, true},
        {"label display", e->label_display, true}, {"structure", e->structure, false},
        {"line font", e->line_font, false},       {"level", e->level, false},
        {"colour", e->color, false},
    };
    for (const auto& field : fields) {
        const int v = field.value;
        // A matrix pointer of -7 is refused outright, whereas a colour of -7 must name the entry
        // D7 and a colour of 7 is a plain value that is not looked up.
        const bool bad = field.pointer_when_positive ? v < 0 || !field_names_entry(f, v)
                                                     : v < 0 && !field_names_entry(f, -v);
        if (bad)
            return refuse_file(f, "entity D%d (type %d) has a %s pointer of %d, outside the directory (D1 to D%d)",
                               at, type, field.name, v, 2 * f->DE_count - 1);
    }
    return GK_SUCCESS;
}

// The four counts of a Terminate record, "S%7dG%7dD%7dP%7d".
bool terminate_counts(const unsigned char* r, int counts[4])
{
    const char letters[4] = {'S', 'G', 'D', 'P'};
    for (int k = 0; k < 4; ++k) {
        // Each count takes eight columns, a letter and seven digits right-aligned, so the fields
        // start at columns 1, 9, 17 and 25.
        const char* field = reinterpret_cast<const char*>(r) + 8 * k;
        // The last column must be a digit, since decode_field would read a field without one as 0
        // and a blank count would then pass as a real zero.
        if (field[0] != letters[k] || !is_digit(field[7])) return false;
        for (int i = 1; i < 8; ++i)
            if (field[i] != ' ' && !is_digit(field[i])) return false;
        counts[k] = decode_field(field + 1, 7);
    }
    return true;
}

}  // namespace

int GK_IGESR_CheckFile(GK_IGESR_FILE* pIGESRfile)
{
    GK_IGESR_FILE* f = pIGESRfile;
    // The file must have been begun successfully: a length below 81 means that the probe never
    // settled one, and the divisions below depend on it.
    if (!f || !f->pFile || !f->window || f->record_length < 81)
        return GK_ILLEGAL("!pIGESRfile || !pIGESRfile->pFile || !pIGESRfile->window");
    const int64_t L = f->record_length;
    const int64_t total = f->file_end - f->file_start;
    int64_t records = total / L;
    const int rest = static_cast<int>(total % L);
    const unsigned char* b = nullptr;
    int rc = 0;
    // A last record may lack its line end; any other tail is line ends and
    // end-of-file marks.
    if (rest >= 80) {
        ++records;
    } else if (rest > 0) {
        // Bytes up to the blank and the mark 0x1A may trail the last record. Any visible character
        // there belongs to a record that was not finished.
        if ((rc = igesr_peek_bytes(f, f->file_start + records * L, rest, &b)) != 0) return rc;
        for (int i = 0; i < rest; ++i)
            if (b[i] > ' ' && b[i] != 0x1A)
                return refuse_file(f, "it ends inside record %lld: the file is cut short",
                                   static_cast<long long>(records + 1));
    }
    // The number of records before the P section, which is also the index from 0 of its first
    // record.
    const int64_t p_first = (f->p_start - f->file_start) / L;
    // Blank records after the last one are no records.
    for (; records > p_first; --records) {
        if ((rc = igesr_peek_bytes(f, f->file_start + (records - 1) * L, 80, &b)) != 0) return rc;
        bool blank = true;
        // Control characters count as blank too, so a record padded with zeros or end-of-file
        // marks is dropped like one of spaces.
        for (int i = 0; i < 80 && blank; ++i) blank = b[i] <= ' ';
        if (!blank) break;
    }
    if (records <= p_first) return refuse_file(f, "it has no parameter records: the file is cut short");
    const int64_t last = f->file_start + (records - 1) * L;
    if ((rc = igesr_peek_bytes(f, last, 80, &b)) != 0) return rc;
    // The Terminate record is left out: with 100 records and 40 before the P section, indices 40
    // to 98 are parameter records, so the count is 59.
    const int p_count = static_cast<int>(records - 1 - p_first);
    if (b[72] != 'T') {
        // A file that breaks off within the P section gets its own message with the number of the
        // last record found, which tells how much of it arrived.
        if (b[72] == 'P')
            return refuse_file(f, "it has no Terminate record: the file ends after parameter record %d",
                               decode_field(reinterpret_cast<const char*>(b) + 73, 7));
        return refuse_file(f, "its last record is not the Terminate record");
    }
    int counts[4] = {0, 0, 0, 0};
    if (!terminate_counts(b, counts))
        return refuse_file(f, "its Terminate record does not give the section counts");
    // In the order of the letters S, G, D, P. Each directory entry takes two records, hence the
    // doubling.
    const int held[4] = {f->s_records, f->g_records, 2 * f->DE_count, p_count};
    const char* const names[4] = {"Start", "Global", "Directory", "Parameter"};
    // Only a count above what is held is refused, since that means records are missing; a smaller
    // count is let through.
    for (int k = 0; k < 4; ++k)
        if (counts[k] > held[k])
            return refuse_file(f, "its Terminate record counts %d %s records where the file holds %d", counts[k],
                               names[k], held[k]);
    // The P records run from 1 up to the Terminate record.
    for (const int64_t i : {int64_t{0}, int64_t{p_count} - 1}) {
        // An empty P section would make the last index -1; with a single record both rounds look
        // at the same one. Testing the two ends shows a gap or a shift in the numbering without
        // reading the whole section.
        if (i < 0) continue;
        if ((rc = igesr_peek_bytes(f, f->p_start + i * L, 80, &b)) != 0) return rc;
        const int number = decode_field(reinterpret_cast<const char*>(b) + 73, 7);
        if (b[72] != 'P' || number != i + 1)
            return refuse_file(f, "parameter record %lld is numbered %d", static_cast<long long>(i + 1), number);
    }
    for (int i = 0; i < f->DE_count; ++i)
        if ((rc = check_entry(f, &f->DE[i], p_count)) != GK_SUCCESS) return rc;
    return GK_SUCCESS;
}

int GK_IGESR_FindRoots(GK_IGESR_FILE* pIGESRfile, int* roots, int* count)
{
    // The roots array must have room for DE_count values, because in a directory where no entry
    // names another each one is a root.
    if (!pIGESRfile || !roots || !count) return GK_ILLEGAL("!pIGESRfile || !roots || !count");
    GK_IGESR_FILE* f = pIGESRfile;
    *count = 0;
    // Reading an entity marks the entries its parameters name.
    for (int i = 0; i < f->DE_count; ++i) {
        // The entity pointer itself is not used here; the call is made for the marks it leaves. A
        // failed read does not stop the search unless memory ran out, and the damage stays noted
        // in the file.
        GK_IGES_ENTITY* e = nullptr;
        if (GK_IGESR_GetEntity(f, &f->DE[i], &e) == GK_OUT_OF_MEMORY) return GK_OUT_OF_MEMORY;
    }
    auto mark = [f](int v) {
        // Values that do not name an entry are ignored, so the fields can be passed in without a
        // check. v / 2 is the same index rule as in GK_IGESR_GetDE.
        if (GK_IGES_IsValidDEPointer(f, v)) f->DE[v / 2].named = 1;
    };
    for (int i = 0; i < f->DE_count; ++i) {
        const GK_IGES_DE& e = f->DE[i];
        // The first three fields are pointers when positive. The four below are pointers only when
        // negative, so a positive level or colour must not mark the entry that happens to have
        // that number.
        for (int v : {e.xform, e.view, e.label_display}) mark(v);
        for (int v : {e.structure, e.line_font, e.level, e.color})
            if (v < 0) mark(-v);
    }
    // The roots come out in directory order, as DE pointers and not as indices: entry 0 gives 1,
    // entry 4 gives 9.
    for (int i = 0; i < f->DE_count; ++i)
        if (!f->DE[i].named) roots[(*count)++] = 2 * i + 1;
    return GK_SUCCESS;
}

int GK_IGESR_FreeEntity(GK_IGES_DE* pDE)
{
    if (!pDE) return GK_ILLEGAL("!pDE");
    GK_IGES_ENTITY* e = pDE->entity;
    // Entities of types 141 and 508 own parameter curves that hang off their entries as separate
    // blocks. These must go first, since the entries are reached through the entity.
    if (e && pDE->type == 141) igesr_free_entry_pcurves(e->boundary.entries, e->boundary.count);
    if (e && pDE->type == 508) igesr_free_entry_pcurves(e->loop.entries, e->loop.count);
    gk_free(e);
    // Clearing the pointer prevents a second release and lets GK_IGESR_GetEntity read the entity
    // again. Entities that used a freed matrix keep their own copy of the result.
    pDE->entity = nullptr;
    return GK_SUCCESS;
}

int GK_IGESR_End(GK_IGESR_FILE* pIGESRfile)
{
    if (!pIGESRfile) return GK_ILLEGAL("(pIGESRfile != NULL) failed");
    // Pointers to directory entries and entities obtained earlier are invalid after this. The
    // stream is not closed here.
    free_directory(pIGESRfile);
    gk_free(pIGESRfile->window);
    pIGESRfile->window = nullptr;
    pIGESRfile->window_length = 0;
    return GK_SUCCESS;
}

int GK_IGESR_SortDE(const GK_IGESR_FILE* pIGESRfile, const int* keys, int* index)
{
    if (!pIGESRfile) return GK_ILLEGAL("(pIGESRfile != NULL) failed");
    if (!index) return GK_ILLEGAL("(index != NULL) failed");
    SORT_CONTEXT context{pIGESRfile->DE, keys};
    // The index array must hold DE_count values. The directory itself is not moved, so existing DE
    // pointers keep their meaning. With null keys every pair compares as equal.
    GK_SortIndex(0, &context, index, pIGESRfile->DE_count, compare_entries);
    // The sort works on indices from 0; callers get DE pointers, so 0, 1, 2 become 1, 3, 5 and can
    // be passed to GK_IGESR_GetDE.
    for (int i = 0; i < pIGESRfile->DE_count; ++i) index[i] = 2 * index[i] + 1;
    return GK_SUCCESS;
}
