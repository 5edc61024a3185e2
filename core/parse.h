// parse.h - reading the command queue and interpreting typed text: words,
// quoted strings, numbers, coordinate forms, options matched by unique
// prefix, and prompt texts.
//
// Blanks are the six characters 9..13 and 32; bytes of 128 and above (the
// Enter byte 0xFF included) are never blanks.  A word is a maximal run of
// non-blanks.  Letter case is ignored for A..Z only, whatever the locale.
//
// Every routine that writes into a caller's field takes the field's
// capacity (terminator included, at least 1) and never writes past it: a
// longer word is cut to fit and the routine reports the cut.  The number
// readers answer 1 and fill their output only on success; they answer 0 and
// leave it untouched otherwise, and for a null text.
#pragma once

#include <cstddef>

// 1 for the six blanks, else 0.  Pass bytes as unsigned char values.
int IsBlankChar(int ch);
const char* SkipBlanks(const char* text);
char* SkipBlanks(char* text);

// 1 when a and b are equal ignoring the case of A..Z; the prefix form
// compares the first n characters (a shorter text differs).
int SameTextIgnoringCase(const char* a, const char* b);
int SamePrefixIgnoringCase(const char* a, const char* b, size_t n);

// Queue readers.  Each takes the next item off the front of CommandBuffer
// (the rest of the queue then starts at the buffer's first byte).  They
// answer 1 when the item fit in `out`, 0 when it was cut; the whole item is
// taken either way.
//
// GetNextWord: skips blanks and copies the next word (empty when only
// blanks were left); the rest starts with the blank that ended the word.
int GetNextWord(char* out, size_t capacity);
// GetNextString: a double-quoted string without its quotes (an unclosed
// quote takes the whole rest), otherwise the next word.
int GetNextString(char* out, size_t capacity);

int CountWords(const char* text);
// Start of word n (from 0); null when the text has n words or fewer.
const char* NthWord(const char* text, int n);
// Copies word n into out; 0 (out unchanged) when it does not exist, else 1.
int CopyNthWord(char* out, size_t capacity, const char* text, int n);
// Copies the first word (empty when there is none).
void CopyFirstWord(char* out, size_t capacity, const char* text);
// 0 when name equals word n of text ignoring case; a missing word compares
// as an empty text.  Non-zero otherwise.
int CompareNthWord(const char* name, const char* text, int n);
// Ends the text at its first line feed; returns where it stopped (the new
// terminator, or the old one when there was no line feed).
char* CutAtNewline(char* text);
int CountCommas(const char* text);
int CountAngleMarks(const char* text);

// A real as "%lf" reads it, after leading blanks; characters after the
// number are ignored (12abc reads as 12).
int ParseDouble(const char* text, double* out);
// A typed value: the whole text, blanks around it aside, is one finite real
// as "%lf" reads it.  12abc, 1,2, nan, inf and 1e999 are not values.  Every
// prompt that reads a number, dialog fields included, reads it with these.
int ParseNumberWord(const char* text, double* out);
// A typed whole number: ParseNumberWord's value, integral and within int
// (3, 3.0 and 3e2 are whole numbers; 3.5 is not).
int ParseIntWord(const char* text, int* out);
// A decimal integer as "%d" reads it; a value outside int is refused.
int ParseInt(const char* text, int* out);
// A hexadecimal integer as "%x" reads it; a value outside 32 bits is refused.
int ParseHex(const char* text, unsigned* out);
// x,y,z: exactly two commas, each part a whole real (ParseNumberWord).
int ParsePoint3d(const char* text, double out[3]);
// x,y: exactly one comma, fewer than 100 characters, both parts not empty
// and whole reals.
int ParsePoint2d(const char* text, double out[2]);
// distance<angle: exactly one "<", fewer than 100 characters, both parts
// not empty and whole reals.
int ParsePolar(const char* text, double* angle, double* distance);
// a,b,c,d: exactly three commas, fewer than 100 characters, four integers.
int ParseIntQuad(const char* text, int out[4]);

// Index of the option the word names in a list separated by blanks or
// commas: an exact match (ignoring case) wins; otherwise the one option it
// is a prefix of.  -1 for none, and for several after printing
// "Ambiguous input - please uniquely identify an option.\n".
int MatchOption(const char* word, const char* options);
// "prompt (options): " or "prompt: " in a new text the caller frees with
// free(); null without memory.
char* MakePrompt(const char* prompt, const char* options);
