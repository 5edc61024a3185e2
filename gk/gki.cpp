// gki.cpp - dates, times and unit names of the GK library.
#include "gk/gki.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "gk/error.h"

namespace {

const char* const kMonthName[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Lower-case singular, lower-case plural, capitalised singular, capitalised
// plural, by unit code.
const char* const kUnitName[12][4] = {
    {"unit", "units", "Unit", "Units"},
    {"inch", "inches", "Inch", "Inches"},
    {"millimeter", "millimeters", "Millimeter", "Millimeters"},
    {"user unit", "user units", "User unit", "User units"},
    {"foot", "feet", "Foot", "Feet"},
    {"mile", "miles", "Mile", "Miles"},
    {"meter", "meters", "Meter", "Meters"},
    {"kilometer", "kilometers", "Kilometer", "Kilometers"},
    {"mil", "mils", "Mil", "Mils"},
    {"micron", "microns", "Micron", "Microns"},
    {"centimeter", "centimeters", "Centimeter", "Centimeters"},
    {"microinch", "microinches", "Microinch", "Microinches"},
};

void put(int* p, int v)
{
    if (p) *p = v;
}

}  // namespace

int GK_GetCurrentTime(int* year, int* month, int* date, int* hour, int* minute, int* second)
{
    const std::time_t now = std::time(nullptr);
    const std::tm* t = now == static_cast<std::time_t>(-1) ? nullptr : std::gmtime(&now);
    if (!t) {
        put(year, 1970);
        put(month, 1);
        put(date, 1);
        put(hour, 0);
        put(minute, 0);
        put(second, 0);
        return -1;
    }
    // Run times have disagreed on whether the year counts from 1900; these
    // two steps give four digits either way.
    int y = t->tm_year;
    if (y < 200) y += 1900;
    if (y < 1970) y += 100;
    put(year, y);
    put(month, t->tm_mon + 1);
    put(date, t->tm_mday);
    put(hour, t->tm_hour);
    put(minute, t->tm_min);
    put(second, t->tm_sec);
    return 0;
}

int GK_GetTimeString(int year, int month, int date, int hour, int minute, int second, char* sTime)
{
    if (!sTime) return GK_ILLEGAL("!sTime");
    sTime[0] = 0;
    if (year < 0 || year > 9999 || month < 1 || month > 12 || date < 1 || date > 31)
        return GK_ILLEGAL(
            "year < 0 || year > 9999 || month < 1 || month > 12 || date < 1 || date > 31");
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return GK_ILLEGAL(
            "hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59");
    // The checks bound the text to 20 characters; format into a local so a
    // caller's exact-size buffer is never overrun.
    char text[32];
    std::snprintf(text, sizeof text, "%d %s %4d %02d:%02d:%02d", date, kMonthName[month - 1], year,
                  hour, minute, second);
    std::memcpy(sTime, text, std::strlen(text) + 1);
    return 0;
}

int GK_GetUnitName(int capitalized, int singular, int unit_system, char* sUnitName)
{
    if (!sUnitName) return GK_ILLEGAL("!sUnitName");
    if (unit_system < 0 || unit_system > 11) return 0;
    const char* name = kUnitName[unit_system][(capitalized ? 2 : 0) + (singular ? 0 : 1)];
    std::memcpy(sUnitName, name, std::strlen(name) + 1);
    return 0;
}
