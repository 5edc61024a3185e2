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

struct GK_IGESR_FILE;
struct GK_IGES_DE;

// Receives one line of a listing.
typedef void (*GK_IGES_PRINT_CALLBACK)(void* user, const char* line);

// The names of the IGES version flag (clamped to 0..11) and of the
// drafting standard flag (clamped to 0..8).
const char* GK_IGES_VersionName(int version);
const char* GK_IGES_DraftingStandardName(int standard);
// The entity name of an IGES type, 12 characters ("Not Supp    " for a
// type without one).
const char* GK_IGES_EntityName(int type);

// The Start lines read, in order, up to the first empty one or 32.  0;
// nothing for a null record or callback.
int GK_IGESR_PrintStartSection(const GK_IGESR_FILE* pIGESRfile, void* user,
                               GK_IGES_PRINT_CALLBACK callback);
// The Global section in words, 25 lines (strings kept whole).  0; nothing
// for a null record or callback.
int GK_IGESR_PrintGlobalSection(const GK_IGESR_FILE* pIGESRfile, void* user,
                                GK_IGES_PRINT_CALLBACK callback);
// s (size bytes) = sFormat with each %-code replaced by a field of the
// entry, or by the field's column title when pDE is null: %t type, %f form,
// %v level, %d sequence number, %x transformation, %_ subscript, %l label,
// %c colour, %b blank status, %s subordinate switch, %u entity use, %h
// hierarchy, %n entity name, %% "%"; a "%" before any other character is
// kept with it.  0; -1 when the line was cut to fit size (terminated);
// GK_ILLEGAL_INPUT for a null s or sFormat or a size below 1.
int GK_IGESR_FormatDE(const GK_IGES_DE* pDE, const char* sFormat, char* s, int size);
