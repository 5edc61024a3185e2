// igesr_cursor.cpp - IGES records through the reader's window, and the
// parameter cursor.
//
// The reader keeps its own window of the file: whole parameter sections are
// read entity by entity, mostly in order, and a seek of the stream for every
// entity would throw the stream's buffer away each time.  Offsets are 64-bit
// so that a large P section cannot wrap them.
#include "gk/iges/igesr_cursor.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gk/error.h"

namespace {

constexpr int WINDOW_BYTES_IGESR_CURSOR = 1 << 16;

bool is_digit_igesr_cursor(char c) { return c >= '0' && c <= '9'; }

// Makes [offset, offset + count) present in the window.
int fill_window(GK_IGESR_FILE* f, int64_t offset, int count)
{
    if (offset >= f->window_start && offset + count <= f->window_start + f->window_length) return 0;
    if (offset < f->file_start || offset + count > f->file_end) return GK_UNABLE_TO_READ;
    if (fseeko(f->pFile, static_cast<off_t>(offset), SEEK_SET) != 0) return GK_UNABLE_TO_SEEK;
    const size_t got = std::fread(f->window, 1, WINDOW_BYTES_IGESR_CURSOR, f->pFile);
    f->window_start = offset;
    f->window_length = static_cast<int>(got);
    return static_cast<int64_t>(got) < count ? GK_UNABLE_TO_READ : 0;
}

// Columns 65-72 of a P record: a blank or "0", then blanks, at least one
// digit and blanks; a positive odd number.
bool decode_p_pointer(const char* line, int* pointer)
{
    if (line[64] != ' ' && line[64] != '0') return false;
    int i = 65;
    while (i < 72 && line[i] == ' ') ++i;
    if (i == 72 || !is_digit_igesr_cursor(line[i])) return false;
    int v = 0;
    while (i < 72 && is_digit_igesr_cursor(line[i])) v = v * 10 + (line[i++] - '0');
    while (i < 72 && line[i] == ' ') ++i;
    if (i != 72 || v <= 0 || v % 2 != 1) return false;
    *pointer = v;
    return true;
}

// The next record, for a parameter that goes on past the data columns: it
// must be of the same section and, inside an entity, of the same entity.
int continue_record(GK_IGESR_FILE* f)
{
    const char section = f->section;
    int rc = igesr_read_next_record(f);
    if (rc != 0) return rc;
    if (f->section != section) return GK_UNEXPECTED_VALUE;
    if (f->section == 'P' && f->entity_pointer > 0 && f->p_de_pointer != f->entity_pointer)
        return GK_UNEXPECTED_VALUE;
    return 0;
}

}  // namespace

int igesr_read_record_at(GK_IGESR_FILE* f, int64_t offset)
{
    const int length = f->record_length;
    int rc = fill_window(f, offset, length);
    if (rc != 0) return rc;
    std::memcpy(f->line, f->window + (offset - f->window_start), static_cast<size_t>(length));
    f->line[80] = '\0';
    f->column = 0;
    f->next_record = offset + length;
    const int64_t number = (offset - f->file_start) / length + 1;
    f->line_number = number > INT32_MAX ? INT32_MAX : static_cast<int>(number);

    const char letter = f->line[72];
    rc = 0;
    if (letter != f->section) {
        const char from = f->section;
        if (!((from == 'S' && letter == 'G') || (from == 'G' && letter == 'D') ||
              (from == 'D' && letter == 'P')))
            rc = GK_UNEXPECTED_VALUE;
        f->section = letter;
    }
    if (letter == 'P') {
        f->data_columns = 64;
        if (!decode_p_pointer(f->line, &f->p_de_pointer)) rc = GK_UNEXPECTED_VALUE;
    } else {
        f->data_columns = 72;
    }
    return rc;
}

int igesr_peek_bytes(GK_IGESR_FILE* f, int64_t offset, int count, const unsigned char** bytes)
{
    const int rc = fill_window(f, offset, count);
    *bytes = rc == 0 ? f->window + (offset - f->window_start) : nullptr;
    return rc;
}

int igesr_read_next_record(GK_IGESR_FILE* f)
{
    return igesr_read_record_at(f, f->next_record);
}

int igesr_skip_blanks(GK_IGESR_FILE* f)
{
    for (;;) {
        while (f->column < f->data_columns && f->line[f->column] == ' ') ++f->column;
        if (f->column < f->data_columns) return 0;
        const int rc = continue_record(f);
        if (rc != 0) return rc;
    }
}

char igesr_peek(const GK_IGESR_FILE* f)
{
    return f->column < f->data_columns ? f->line[f->column] : '\0';
}

bool igesr_is_end(const GK_IGESR_FILE* f)
{
    return f->column < f->data_columns && f->line[f->column] == f->record_delimiter;
}

int igesr_expect_delimiter(GK_IGESR_FILE* f)
{
    const int rc = igesr_skip_blanks(f);
    if (rc != 0) return rc;
    if (f->line[f->column] != f->param_delimiter) return GK_UNEXPECTED_VALUE;
    ++f->column;
    return 0;
}

// Blanks before a number, and what stands there: 1 record delimiter, 2
// parameter delimiter, 0 anything else.
static int before_value(GK_IGESR_FILE* f, int* rc)
{
    *rc = igesr_skip_blanks(f);
    if (*rc != 0) return 0;
    const char c = f->line[f->column];
    if (c == f->param_delimiter) return 2;
    if (c == f->record_delimiter) return 1;
    return 0;
}

int igesr_read_int(GK_IGESR_FILE* f, int* value, bool required)
{
    int rc = 0;
    const int at = before_value(f, &rc);
    if (rc != 0) return rc;
    if (at != 0) return required ? GK_UNEXPECTED_VALUE : (at == 1 ? 1 : 0);

    const char* line = f->line;
    int i = f->column;
    const int end = f->data_columns;
    bool negative = false;
    if (line[i] == '+' || line[i] == '-') negative = line[i++] == '-';
    if (i >= end || !is_digit_igesr_cursor(line[i])) return GK_UNEXPECTED_VALUE;
    int64_t v = 0;
    while (i < end && is_digit_igesr_cursor(line[i])) {
        v = v * 10 + (line[i++] - '0');
        if (v > int64_t{INT32_MAX} + 1) return GK_UNEXPECTED_VALUE;
    }
    if (i >= end) return GK_UNEXPECTED_VALUE;  // a number never runs into the next record
    if (negative) v = -v;
    if (v > INT32_MAX) return GK_UNEXPECTED_VALUE;
    *value = static_cast<int>(v);
    f->column = i;
    return igesr_skip_blanks(f);
}

int igesr_read_real(GK_IGESR_FILE* f, double* value, bool required)
{
    int rc = 0;
    const int at = before_value(f, &rc);
    if (rc != 0) return rc;
    if (at != 0) return required ? GK_UNEXPECTED_VALUE : (at == 1 ? 1 : 0);

    const char* line = f->line;
    const int start = f->column;
    const int end = f->data_columns;
    int i = start;
    if (line[i] == '+' || line[i] == '-') ++i;
    if (i < end && line[i] == '.') ++i;
    if (i >= end || !is_digit_igesr_cursor(line[i])) return GK_UNEXPECTED_VALUE;
    while (i < end && line[i] != ' ' && line[i] != f->param_delimiter &&
           line[i] != f->record_delimiter)
        ++i;
    if (i >= end) return GK_UNEXPECTED_VALUE;

    // The text, "D" read as "E"; the conversion itself takes no "+" sign.
    char text[80];
    int n = 0;
    for (int k = line[start] == '+' ? start + 1 : start; k < i; ++k)
        text[n++] = line[k] == 'D' ? 'E' : line[k];
    text[n] = '\0';
    double v = 0.0;
    const auto [ptr, ec] = std::from_chars(text, text + n, v, std::chars_format::general);
    if (ptr != text + n) return GK_UNEXPECTED_VALUE;
    if (ec == std::errc::result_out_of_range) {
        // Too small reads as the C library reads it; too large is no number.
        v = std::strtod(text, nullptr);
        if (std::isinf(v)) return GK_UNEXPECTED_VALUE;
    } else if (ec != std::errc()) {
        return GK_UNEXPECTED_VALUE;
    }
    *value = v;
    f->column = i;
    return igesr_skip_blanks(f);
}

int igesr_read_reals(GK_IGESR_FILE* f, int n, double* values, bool required)
{
    for (int i = 0; i < n; ++i) {
        int rc = 0;
        if (i > 0) {
            rc = igesr_skip_blanks(f);
            if (rc != 0) return rc;
            if (!required && igesr_is_end(f)) return 1;
            rc = igesr_expect_delimiter(f);
            if (rc != 0) return rc;
        }
        rc = igesr_read_real(f, &values[i], required);
        if (rc != 0) return rc;
    }
    return 0;
}

int igesr_read_ints(GK_IGESR_FILE* f, int n, int* values)
{
    for (int i = 0; i < n; ++i) {
        int rc = 0;
        if (i > 0 && (rc = igesr_expect_delimiter(f)) != 0) return rc;
        if ((rc = igesr_read_int(f, &values[i], true)) != 0) return rc;
    }
    return 0;
}

int igesr_read_hollerith_count(GK_IGESR_FILE* f, int* count)
{
    int rc = igesr_skip_blanks(f);
    if (rc != 0) return rc;
    const char* line = f->line;
    int i = f->column;
    const int end = f->data_columns;
    // The file offset of the record's column 0: a count is never more than
    // the characters the file still holds after its "H".
    const int64_t record = f->next_record - f->record_length;
    int64_t v = 0;
    const int first = i;
    while (i < end && is_digit_igesr_cursor(line[i])) {
        v = v * 10 + (line[i++] - '0');
        if (v > f->file_end - record) return GK_UNEXPECTED_VALUE;
    }
    if (i == first || i >= end || line[i] != 'H') return GK_UNEXPECTED_VALUE;
    if (v > f->file_end - (record + i + 1)) return GK_UNEXPECTED_VALUE;
    f->column = i + 1;
    *count = static_cast<int>(v);
    return 0;
}

int igesr_read_chars(GK_IGESR_FILE* f, int count, char* text, int size)
{
    int kept = 0;
    for (int k = 0; k < count;) {
        if (f->column >= f->data_columns) {
            const int rc = continue_record(f);
            if (rc != 0) return rc;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(f->line[f->column]);
        if (c < 32 || c == 127) return GK_UNEXPECTED_VALUE;
        if (kept + 1 < size) text[kept++] = static_cast<char>(c);
        ++f->column;
        ++k;
    }
    if (size > 0) text[kept] = '\0';
    return 0;
}

int igesr_read_string(GK_IGESR_FILE* f, char* text, int size)
{
    int count = 0;
    const int rc = igesr_read_hollerith_count(f, &count);
    if (rc != 0) return rc;
    return igesr_read_chars(f, count, text, size);
}
