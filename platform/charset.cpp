// charset.cpp - Windows-1252 and UTF-8.
#include "platform/charset.h"

#include <cstdint>

namespace plat {

namespace {

// Code points of bytes 0x80 to 0x9F, indexed by byte - 0x80. A 0 marks a byte with no character,
// such as 0x81.
const uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                            0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// One code point at s[i] (advancing i); false on a malformed, overlong or
// surrogate sequence.
bool NextCodePoint(const std::string& s, size_t* i, unsigned* cp)
{
    // Reading past the end gives 0, which is no continuation byte, so a sequence cut short fails
    // in the loop below.
    auto at = [&](size_t k) { return k < s.size() ? (unsigned char)s[k] : 0u; };
    unsigned c = at(*i);
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) return false;
    unsigned v = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
    for (int k = 1; k <= extra; ++k) {
        unsigned b = at(*i + (size_t)k);
        if ((b & 0xC0) != 0x80) return false;
        v = (v << 6) | (b & 0x3F);
    }
    // Least value that needs each count of extra bytes: C0 80 decodes to 0 with one extra byte,
    // below 0x80, so it is refused as overlong.
    static const unsigned kLeast[4] = {0, 0x80, 0x800, 0x10000};
    if (v < kLeast[extra] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    *i += (size_t)extra + 1;
    *cp = v;
    return true;
}

// Writes three bytes at most, so cp must be below 0x10000; the table's values and U+FFFD are.
// 0x20AC becomes E2 82 AC.
void PutUtf8(unsigned cp, std::string* out)
{
    if (cp < 0x80) {
        *out += (char)cp;
    } else if (cp < 0x800) {
        *out += (char)(0xC0 | (cp >> 6));
        *out += (char)(0x80 | (cp & 0x3F));
    } else {
        *out += (char)(0xE0 | (cp >> 12));
        *out += (char)(0x80 | ((cp >> 6) & 0x3F));
        *out += (char)(0x80 | (cp & 0x3F));
    }
}

}  // namespace

unsigned Cp1252CodePoint(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
}

// The 0 that Cp1252CodePoint gives for a table gap means not printable; 0xA0 and above always
// pass.
bool Cp1252Printable(unsigned char byte)
{
    if (byte < 0x20 || byte == 0x7F) return false;
    return Cp1252CodePoint(byte) != 0;
}

int Cp1252FromCodePoint(unsigned cp)
{
    // Code points 0x80 to 0x9F fall through to the table, which holds none of them, and give -1.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return (int)cp;
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] && kHigh[i] == cp) return 0x80 + i;
    return -1;
}

// All or nothing: *out is written only when the whole text converts. On failure *bad, if given, is
// the byte offset where the refused sequence starts.
bool Utf8ToCp1252(const std::string& utf8, std::string* out, size_t* bad)
{
    std::string text;
    size_t i = 0;
    while (i < utf8.size()) {
        size_t start = i;
        unsigned cp = 0;
        int byte = NextCodePoint(utf8, &i, &cp) ? Cp1252FromCodePoint(cp) : -1;
        if (byte < 0) {
            if (bad) *bad = start;
            return false;
        }
        text += (char)byte;
    }
    *out = text;
    return true;
}

std::string Cp1252ToUtf8(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        unsigned cp = Cp1252CodePoint(c);
        // A byte without a character becomes U+FFFD, which Utf8ToCp1252 refuses, so such text does
        // not convert back.
        PutUtf8(cp ? cp : 0xFFFD, &out);
    }
    return out;
}

}  // namespace plat
