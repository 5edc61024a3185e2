// igesr_cursor.h - records and parameters of an IGES file for the reader
// and its entity readers: records read through the reader's window of the
// file, the section rules between records, and the cursor primitives that
// read delimiters, integers, reals and Hollerith strings.
//
// Every primitive returns 0, GK_UNEXPECTED_VALUE (a format violation) or
// the failure of reading a record; the optional readers also return 1 at
// the record delimiter (the list ended).  Blanks and strings continue on
// the next record of the same section when the data columns end; numbers
// never do.  Within an entity (entity_pointer set) a continuation record
// must name the same entity in columns 66-72.
#pragma once

#include <cstdint>

#include "gk/iges/igesr.h"

// Reads the record at file offset `offset` into line (cursor at column 0):
// GK_UNABLE_TO_READ past the end of the file, GK_UNABLE_TO_SEEK when the
// stream cannot be positioned, GK_UNEXPECTED_VALUE for a section change
// other than S-G, G-D, D-P (the letter is taken all the same) or for bad
// columns 65-72 of a P record.
int igesr_read_record_at(GK_IGESR_FILE* f, int64_t offset);
// The record after the current one.
int igesr_read_next_record(GK_IGESR_FILE* f);
// *bytes = count bytes of the file from offset (at most a window's worth),
// valid until the next read; the cursor does not move.  The window's
// failures as igesr_read_record_at.
int igesr_peek_bytes(GK_IGESR_FILE* f, int64_t offset, int count, const unsigned char** bytes);

// Skips blanks, going on to the next record of the section at the end of
// the data columns.
int igesr_skip_blanks(GK_IGESR_FILE* f);
// The parameter delimiter (after blanks) is consumed; anything else is
// GK_UNEXPECTED_VALUE.
int igesr_expect_delimiter(GK_IGESR_FILE* f);
// The character at the cursor is the record delimiter.
bool igesr_is_end(const GK_IGESR_FILE* f);
// The character at the cursor, 0 past the data columns.
char igesr_peek(const GK_IGESR_FILE* f);

// A required value at a delimiter is GK_UNEXPECTED_VALUE.  An optional one
// at the parameter delimiter (an empty parameter) returns 0 and leaves
// *value; at the record delimiter it returns 1.  An integer outside 32 bits
// or a real beyond the double range is GK_UNEXPECTED_VALUE.
int igesr_read_int(GK_IGESR_FILE* f, int* value, bool required);
int igesr_read_real(GK_IGESR_FILE* f, double* value, bool required);
// n values with the parameter delimiter between them.  The optional form
// returns 1 when the list ends before the n-th value; the values not read
// keep what they held.
int igesr_read_reals(GK_IGESR_FILE* f, int n, double* values, bool required);
int igesr_read_ints(GK_IGESR_FILE* f, int n, int* values);

// The count of a Hollerith string and its "H" (blanks before it skipped).
// A count beyond the characters left in the file is GK_UNEXPECTED_VALUE.
int igesr_read_hollerith_count(GK_IGESR_FILE* f, int* count);
// Reads count characters (each 32..126 or 128 and above), keeping the
// first size - 1 in text, terminated (size 0 keeps nothing).
int igesr_read_chars(GK_IGESR_FILE* f, int count, char* text, int size);
// A Hollerith string at the cursor (blanks skipped first): text keeps the
// first size - 1 characters, terminated.
int igesr_read_string(GK_IGESR_FILE* f, char* text, int size);
