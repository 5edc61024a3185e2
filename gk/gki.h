// gki.h - the library's text routines: the current date and time in
// universal time, a date text, and the names of the unit systems.  The
// geometry file's comment chunk and the IGES listings use them.
#pragma once

#include "gk/gk_types.h"

// Unit systems: the IGES unit flag numbering, with 0 for no units.
constexpr int GK_NO_UNITS = 0;
constexpr int GK_MICROINCHES = 11;

// The current time as time() gives it, broken down in universal time: a
// four-digit year, month 1..12, day, hour, minute, second.  Every pointer may
// be null.  0; -1 when the time cannot be had (the outputs are then
// 1970-01-01 00:00:00).
int GK_GetCurrentTime(int* year, int* month, int* date, int* hour, int* minute, int* second);

// sTime = "19 Dec 1996 14:30:05" (day, month name, year, time); at most 20
// characters and the terminator.  0; GK_ILLEGAL_INPUT for a null buffer or
// a value out of range (the buffer is then emptied).
int GK_GetTimeString(int year, int month, int date, int hour, int minute, int second, char* sTime);

// Copies the name of unit_system ("Feet", "millimeter", ...; at most 11
// characters and the terminator) in the style chosen.  A code outside 0..11
// copies nothing.  0; GK_ILLEGAL_INPUT for a null buffer.
int GK_GetUnitName(int capitalized, int singular, int unit_system, char* sUnitName);
