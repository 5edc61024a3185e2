// iges_fmt.h - the texts of IGES parameters as the writer puts them in a
// parameter list: integers, reals with a "D" exponent, Hollerith strings
// and 13H dates.  Line filling is the writer's.
#pragma once

// "%d".  s: room for 12 characters.  Returns the length.
int GK_IGES_FormatInteger(int value, char* s);

// "%.16G", with ".0" put in front of the exponent (or at the end) when
// the text has no point, the exponent letter "D", and "D0" appended when
// there is no exponent: 1.0D0, 0.5D0, 1.0D-05, 1.5D+20, 100.0D0.
// s: room for 32 characters.  Returns the length; GK_ILLEGAL_INPUT (s
// emptied) for an infinity or a NaN, which no reader takes.
int GK_IGES_FormatReal(double x, char* s);

// The Hollerith form "nH" and the text up to its first character outside
// 32..126; an empty text is the empty parameter (nothing).  Writes at most
// size - 1 characters and a terminator, like snprintf, and returns the
// length of the whole form.
int GK_IGES_FormatHollerith(const char* text, char* s, int size);

// "13HYYMMDD.HHNNSS", the year modulo 100.  s: room for 17 characters.
// Returns 16.
int GK_IGES_FormatDate(int year, int month, int day, int hour, int minute, int second, char* s);
