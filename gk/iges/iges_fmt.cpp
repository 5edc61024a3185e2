// iges_fmt.cpp - IGES parameter texts for the writer.
#include "gk/iges/iges_fmt.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gk/error.h"

// The longest text, -2147483648, is 11 characters and fills the 12 with its terminator.
int GK_IGES_FormatInteger(int value, char* s)
{
    return std::snprintf(s, 12, "%d", value);
}

int GK_IGES_FormatReal(double x, char* s)
{
    if (!std::isfinite(x)) {
        s[0] = '\0';
        return GK_ILLEGAL("!isfinite(x)");
    }
    // The text of "%.16G" (to_chars' general form is printf's, and several
    // times faster: a file is mostly reals).
    char text[40];
    // to_chars writes no terminator; the last byte of text is held back for it.
    const std::to_chars_result r =
        std::to_chars(text, text + sizeof text - 1, x, std::chars_format::general, 16);
    *r.ptr = '\0';
    // The text is split at the exponent so that a missing point can go between the parts: 1e-05
    // becomes "1", then ".0", "D" and "-05", giving 1.0D-05.
    char* e = std::strchr(text, 'e');
    const size_t mantissa = e ? static_cast<size_t>(e - text) : std::strlen(text);
    int n = 0;
    std::memcpy(s, text, mantissa);
    n += static_cast<int>(mantissa);
    if (!std::memchr(text, '.', mantissa)) {
        s[n++] = '.';
        s[n++] = '0';
    }
    s[n++] = 'D';
    if (e) {
        const size_t rest = std::strlen(e + 1);
        std::memcpy(s + n, e + 1, rest);
        n += static_cast<int>(rest);
    } else {
        s[n++] = '0';
    }
    s[n] = '\0';
    return n;
}

int GK_IGES_FormatHollerith(const char* text, char* s, int size)
{
    int length = 0;
    while (text && static_cast<unsigned char>(text[length]) >= 32 &&
           static_cast<unsigned char>(text[length]) <= 126)
        ++length;
    if (length == 0) {
        if (size > 0) s[0] = '\0';
        return 0;
    }
    char prefix[16];
    // The prefix counts the characters kept, not those of the input: "ABC" gives 3HABC and the
    // result 5.
    const int p = std::snprintf(prefix, sizeof prefix, "%dH", length);
    if (size > 0) {
        int n = 0;
        for (int i = 0; i < p && n < size - 1; ++i) s[n++] = prefix[i];
        for (int i = 0; i < length && n < size - 1; ++i) s[n++] = text[i];
        s[n] = '\0';
    }
    // The full length is returned even when s was too small, so a call with size 0 measures the
    // text.
    return p + length;
}

int GK_IGES_FormatDate(int year, int month, int day, int hour, int minute, int second, char* s)
{
    // Adding 100 before the second remainder brings negative values into 0..99, so each field
    // stays two digits and the text fits its 17 bytes: 1999 gives 99, -1 gives 99.
    auto two = [](int v) { return (v % 100 + 100) % 100; };
    std::snprintf(s, 17, "13H%02d%02d%02d.%02d%02d%02d", two(year), two(month), two(day), two(hour),
                  two(minute), two(second));
    return 16;
}
