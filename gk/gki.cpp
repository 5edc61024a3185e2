// gki.cpp - dates, times and unit names of the GK library.
#include "gk/gki.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "gk/error.h"
#include "gk/iges/igesr.h"

namespace {

// Turns dates, unit codes and decoded IGES records into text. Codes are looked up in constant
// tables, and no state is kept between calls. The routines that fill a caller's buffer report a
// null buffer or an impossible date through GK_ILLEGAL; the listing code wraps them in helpers
// that return std::string, so a value that cannot be named becomes an empty text and the listing
// goes on. Listings leave one line at a time through a callback, while a directory entry is
// formatted into a buffer of given size.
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
    // A null target is skipped, which is what lets callers of GK_GetCurrentTime ask for some of
    // the values only.
    if (p) *p = v;
}

// The first and last entries also serve as the names for flags below and above the range. A new
// name belongs before "Unknown", and the limit 11 in GK_IGES_VersionName has to move with it.
const char* const kVersionName_gki[12] = {"None",
                                          "1.0",
                                          "ANSI Y14.26M - 1981",
                                          "2.0",
                                          "3.0",
                                          "ASME/ANSI Y14.26M - 1987",
                                          "4.0",
                                          "ASME Y14.26M - 1989",
                                          "5.0",
                                          "5.1",
                                          "5.2",
                                          "Unknown"};

// Arranged like the version names, with 8 as the last index used by GK_IGES_DraftingStandardName.
const char* const kStandardName_gki[9] = {"None", "ISO", "AFNOR", "ANSI", "BSI",
                                          "CSA",  "DIN", "JIS",   "Unknown"};

// Entity types are sparse numbers, so each is paired with its name and searched for instead of
// used as an index.
struct EntityNameGki {
    int type;
    const char* name;
};

// Each name is padded to 12 characters, the width of the "Entity Name " title, so that columns in
// a listing stay aligned.
const EntityNameGki kEntityName_gki[] = {
    {0, "Null        "},   {100, "Circular Arc"}, {102, "Compos. Crv "}, {104, "Conic Arc   "},
    {106, "Copious Data"}, {108, "Plane       "}, {110, "Line        "}, {112, "Spline Crv  "},
    {114, "Spline Srf  "}, {116, "Point       "}, {118, "Ruled Srf   "}, {120, "Srf of Rev  "},
    {122, "Tab Cylinder"}, {123, "Direction   "}, {124, "Transform   "}, {126, "B-Spline Crv"},
    {128, "B-Spline Srf"}, {130, "Offset Crv  "}, {140, "Offset Srf  "}, {141, "Boundary    "},
    {142, "Crv on Srf  "}, {143, "Bounded Srf "}, {144, "Trimmed Srf "}, {150, "Block       "},
    {152, "Wedge       "}, {154, "Cylinder    "}, {156, "Cone        "}, {158, "Sphere      "},
    {160, "Torus       "}, {168, "Ellipsoid   "}, {184, "Solid       "}, {186, "B-Rep Solid "},
    {190, "Plane Srf   "}, {192, "Cyl Srf     "}, {194, "Conical Srf "}, {196, "Sphere Srf  "},
    {198, "Toridal Srf "}, {308, "Subfig Def  "}, {314, "Color Def   "}, {402, "Assoc Inst  "},
    {408, "Subfig Inst "}, {502, "B-rep Vert  "}, {504, "B-rep Edge  "}, {508, "B-rep Loop  "},
    {510, "B-rep Face  "}, {514, "B-rep Shell "},
};

// Padded to 7 characters, matching both the "Color  " title and the %-7d used for colours without
// a name.
const char* const kColorName_gki[9] = {"None   ", "Black  ", "Red    ", "Green  ", "Blue   ",
                                       "Yellow ", "Magenta", "Cyan   ", "White  "};
const char* const kBlankName_gki[2] = {"On ", "Off"};
const char* const kSubordinateName_gki[4] = {"Independent", "Physically ", "Logically  ",
                                             "Phys & Log "};
const char* const kUseName_gki[7] = {"Geometry", "Annotate", "Def.    ", "Other   ",
                                     "Log./Pos", "2D Param", "Con. Geo"};
const char* const kHierarchyName_gki[3] = {"Top Down ", "Defer    ", "Use Prop "};

// The attribute makes the compiler check the arguments against the format string, as it does for
// printf.
std::string format_gki(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format_gki(const char* format, ...)
{
    va_list a;
    va_start(a, format);
    va_list b;
    // The measuring pass uses up the first argument list, so the writing pass needs a copy taken
    // before it.
    va_copy(b, a);
    // With a null buffer and size 0 this only returns the length needed. A negative result means a
    // formatting error and ends in an empty string.
    const int n = std::vsnprintf(nullptr, 0, format, a);
    va_end(a);
    std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The extra byte is the string's own terminator, which vsnprintf overwrites with another zero.
    if (n > 0) std::vsnprintf(s.data(), s.size() + 1, format, b);
    va_end(b);
    return s;
}

std::string date_gki(const int d[6])
{
    char text[32] = "";
    // A year below 1 stands for no date and gives an empty text. Other values out of range do so
    // too, because GK_GetTimeString empties the buffer before it checks them.
    if (d[0] >= 1) GK_GetTimeString(d[0], d[1], d[2], d[3], d[4], d[5], text);
    return text;
}

std::string unit_gki(int unit_flag, int singular)
{
    // The longest names have 11 characters, so 16 bytes are enough. The empty start value matters:
    // GK_GetUnitName leaves the buffer alone for a code outside 0..11.
    char name[16] = "";
    GK_GetUnitName(0, singular, unit_flag, name);
    return name;
}

// A named value of a field, or "?" padded to the title's width.
std::string named_gki(int value, const char* const* names, int count, const char* title)
{
    if (value >= 0 && value < count) return names[value];
    std::string s = "?";
    // The padding keeps later columns in place: under the title "Vis" an unknown value becomes "?"
    // and two blanks.
    s.resize(std::strlen(title), ' ');
    return s;
}

}  // namespace

int GK_GetCurrentTime(int* year, int* month, int* date, int* hour, int* minute, int* second)
{
    const std::time_t now = std::time(nullptr);
    // gmtime returns null for a time it cannot convert, and otherwise a pointer to shared storage,
    // so the fields are read before any further call to it.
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
    // A tm_year of 124 becomes 2024 here and skips the next step; 24 becomes 1924 and then 2024; a
    // full 2024 passes both steps unchanged.
    if (y < 200) y += 1900;
    if (y < 1970) y += 100;
    put(year, y);
    // tm_mon counts from 0, while the callers and GK_GetTimeString count months from 1.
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
    // Emptied before the range checks, so a caller that ignores the return code still holds a
    // valid, empty string.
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
    // The month index relies on the range check above. A year of fewer than four digits is padded
    // with blanks, so 96 is written as "  96".
    std::snprintf(text, sizeof text, "%d %s %4d %02d:%02d:%02d", date, kMonthName[month - 1], year,
                  hour, minute, second);
    std::memcpy(sTime, text, std::strlen(text) + 1);
    return 0;
}

int GK_GetUnitName(int capitalized, int singular, int unit_system, char* sUnitName)
{
    if (!sUnitName) return GK_ILLEGAL("!sUnitName");
    // This counts as success although nothing is written; a caller that needs a defined text must
    // preset the buffer.
    if (unit_system < 0 || unit_system > 11) return 0;
    // The style picks the column: capitalised adds 2 and plural adds 1, so unit 4 with capitalized
    // = 1 and singular = 0 reads column 3, "Feet".
    const char* name = kUnitName[unit_system][(capitalized ? 2 : 0) + (singular ? 0 : 1)];
    std::memcpy(sUnitName, name, std::strlen(name) + 1);
    return 0;
}

const char* GK_IGES_VersionName(int version)
{
    // Clamping keeps the index inside the table: -3 gives "None" and 40 gives "Unknown".
    return kVersionName_gki[version < 0 ? 0 : version > 11 ? 11 : version];
}

const char* GK_IGES_DraftingStandardName(int standard)
{
    return kStandardName_gki[standard < 0 ? 0 : standard > 8 ? 8 : standard];
}

const char* GK_IGES_EntityName(int type)
{
    for (const EntityNameGki& e : kEntityName_gki)
        if (e.type == type) return e.name;
    // Padded like the table's names, so an unlisted type does not shift the columns after it.
    return "Not Supp    ";
}

int GK_IGESR_PrintStartSection(const GK_IGESR_FILE* pIGESRfile, void* user,
                               GK_IGES_PRINT_CALLBACK callback)
{
    if (!pIGESRfile || !callback) return 0;
    // The limit is tested before the line is read, so a record with all 32 lines filled is not
    // read past its end.
    for (int i = 0; i < 32 && pIGESRfile->start_line[i][0]; ++i)
        callback(user, pIGESRfile->start_line[i]);
    return 0;
}

int GK_IGESR_PrintGlobalSection(const GK_IGESR_FILE* pIGESRfile, void* user,
                                GK_IGES_PRINT_CALLBACK callback)
{
    if (!pIGESRfile || !callback) return 0;
    const GK_IGESR_FILE& f = *pIGESRfile;
    // The text belongs to a temporary string, so a callback that wants to keep a line must copy
    // it.
    auto out = [&](const std::string& line) { callback(user, line.c_str()); };
    const char* scale_units = std::fabs(f.scale) != 1.0 ? "units" : "unit";
    out("Software that created the model and wrote this IGES file.");
    out(format_gki("  Modeler:                %s", f.system_id));
    // A date that cannot be formatted leaves just the label on this line.
    out("  Model Last Modified On: " + date_gki(f.modified_date));
    out("  File Created On:        " + date_gki(f.creation_date));
    out(format_gki("  IGES Preprocessor:      %s", f.preprocessor_version));
    out(format_gki("  IGES Version:           %s", GK_IGES_VersionName(f.iges_version)));
    out(format_gki("  Parameter delimeter = \"%c\" and record delimeter = \"%c\".",
                   f.param_delimiter, f.record_delimiter));
    out("Names.");
    out(format_gki("  Current File Name:      %s", f.file_name));
    out(format_gki("  Sender's File Name:     %s", f.sender_file_name));
    out(format_gki("  Sender's Model Name:    %s", f.sender_product_id));
    out(format_gki("  Receiver's Model Name:  %s", f.receiver_product_id));
    out(format_gki("  Author:                 %s", f.author));
    out(format_gki("  Author's Organization   %s", f.organization));
    out("Numeric precision of computer that created this file.");
    out(format_gki("  Integers have %d bits.", f.integer_bits));
    // One stored power supplies both ends of the range: 38 is printed as "from -38 to 38".
    out(format_gki("  Float Precision:  %d significant figures with exponents from %d to %d.",
                   f.single_digits, -f.single_max_power, f.single_max_power));
    out(format_gki("  Double Precision: %d significant figures with exponents from %d to %d.",
                   f.double_digits, -f.double_max_power, f.double_max_power));
    out("Model scale, tolerance and size.");
    out(format_gki("  1 real world %s = %g model space %s.", unit_gki(f.unit_flag, 1).c_str(),
                   f.scale, scale_units));
    out(format_gki("  Minimum discernable distance = %g model space %s.", f.resolution,
                   scale_units));
    out(format_gki("  Approximate maximum coordinate = %g model space %s.", f.max_coordinate,
                   f.max_coordinate != 1.0 ? "units" : "unit"));
    out("Drafting standard and line weights.");
    out(format_gki("  Drafting standard: %s", GK_IGES_DraftingStandardName(f.drafting_standard)));
    // The comparison itself is the singular flag: a width of 1.0 gives "inch", 0.5 gives "inches".
    const std::string width_unit = unit_gki(f.unit_flag, f.max_line_width == 1.0);
    if (f.line_weight_count == 1)
        out(format_gki("  There is one line weight and it is %g %s thick.", f.max_line_width,
                       width_unit.c_str()));
    else
        out(format_gki("  There are %d line weights.  The heaviest line is %g %s thick.",
                       f.line_weight_count, f.max_line_width, width_unit.c_str()));
    return 0;
}

int GK_IGESR_FormatDE(const GK_IGES_DE* pDE, const char* sFormat, char* s, int size)
{
    if (!s) return GK_ILLEGAL("!s");
    if (!sFormat) return GK_ILLEGAL("!sFormat");
    if (size < 1) return GK_ILLEGAL("size < 1");
    // The line is built at full length first; only then can the end of the function tell whether
    // it had to be cut.
    std::string line;
    for (const char* p = sFormat; *p; ++p) {
        // A "%" that ends the format has no code after it and is copied as it stands.
        if (*p != '%' || !p[1]) {
            line += *p;
            continue;
        }
        const char code = *++p;
        // A null entry turns each field into its column title, so one format string produces both
        // the heading and the rows beneath it. Numeric widths are minimums, and a longer number
        // pushes the rest to the right.
        const GK_IGES_DE* e = pDE;
        switch (code) {
        case 't': line += e ? format_gki("%3d", e->type) : "Typ"; break;
        case 'f': line += e ? format_gki("%4d", e->form) : "Form"; break;
        case 'v': line += e ? format_gki("%5d", e->level) : "Level"; break;
        case 'd': line += e ? format_gki("%5d", e->sequence_number) : "Dir E"; break;
        case 'x': line += e ? format_gki("%4d", e->xform) : "Xfrm"; break;
        case '_': line += e ? format_gki("%5d", e->subscript) : "Subsc"; break;
        // strnlen stops after 8 bytes, so a label that fills its field needs no terminator.
        case 'l': line += e ? std::string(e->label, strnlen(e->label, 8)) : "Label   "; break;
        // Values 0 to 8 index the colour names; others, negative ones included, are printed as
        // numbers, left-aligned in 7 columns.
        case 'c':
            if (!e)
                line += "Color  ";
            else if (e->color >= 0 && e->color <= 8)
                line += kColorName_gki[e->color];
            else
                line += format_gki("%-7d", e->color);
            break;
        case 'b':
            line += e ? named_gki(GK_IGES_BlankStatus(e), kBlankName_gki, 2, "Vis") : "Vis";
            break;
        case 's':
            line += e ? named_gki(GK_IGES_SubordinateSwitch(e), kSubordinateName_gki, 4,
                                  "Subordinate")
                      : "Subordinate";
            break;
        case 'u':
            line += e ? named_gki(GK_IGES_EntityUse(e), kUseName_gki, 7, "Ent Use ") : "Ent Use ";
            break;
        case 'h':
            line += e ? named_gki(GK_IGES_Hierarchy(e), kHierarchyName_gki, 3, "Hierarchy")
                      : "Hierarchy";
            break;
        case 'n': line += e ? GK_IGES_EntityName(e->type) : "Entity Name "; break;
        case '%': line += '%'; break;
        // An unknown code stays visible in the output: "%q" comes out as "%q".
        default:
            line += '%';
            line += code;
            break;
        }
    }
    // One byte is reserved for the terminator; size is at least 1 here, so the subtraction cannot
    // wrap. With size 10 and a line of 12 characters, 9 are copied and -1 is returned.
    const size_t room = static_cast<size_t>(size) - 1;
    const size_t n = line.size() < room ? line.size() : room;
    std::memcpy(s, line.data(), n);
    s[n] = '\0';
    return line.size() > room ? -1 : 0;
}
