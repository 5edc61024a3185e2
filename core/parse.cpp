// parse.cpp - the command input parser.
//
// Taking an item off the queue copies the unread rest into the spare buffer
// and exchanges the two buffers, so the queue always begins at the first
// byte of CommandBuffer.  Numbers are read with the C library's conversions
// (the program never changes the "C" locale), range-checked so that no
// input can make a conversion undefined.
#include "core/parse.h"

#include "core/command.h"
#include "core/console.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Works on unsigned values and touches A..Z only, so 'Q' (81) becomes 'q' (113) while bytes of 128
// and above come back unchanged. tolower would depend on the locale.
int FoldCase(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

bool IsBlank(char c)
{
    // The cast matters where char is signed: byte 0xFF would otherwise arrive as -1 instead of
    // 255.
    return IsBlankChar((unsigned char)c) != 0;
}

// Copies n bytes of src into out, cut to the capacity; 1 when nothing was cut.
int CopyCut(char* out, size_t capacity, const char* src, size_t n)
{
    // Without room for even a terminator nothing is written; only an empty source then counts as
    // copied whole.
    if (!out || capacity == 0) return n == 0;
    // One byte is held back for the terminator. With capacity 5 the word "circle" gives m = 4, so
    // out receives "circ" and the answer is 0.
    size_t m = n < capacity - 1 ? n : capacity - 1;
    memcpy(out, src, m);
    out[m] = 0;
    return m == n;
}

// Makes `rest` (a pointer into CommandBuffer) the new front of the queue.
void KeepRest(const char* rest)
{
    size_t n = strlen(rest);
    // n + 1 takes the terminator along. The spare buffer must have room for the whole unread rest,
    // since no size is checked here.
    memmove(SpareCommandBuffer, rest, n + 1);
    // After the exchange, pointers taken into the old queue no longer point into the current one.
    // The readers therefore copy their item to the caller before they call KeepRest.
    std::swap(CommandBuffer, SpareCommandBuffer);
}

const char* WordEnd(const char* p)
{
    while (*p && !IsBlank(*p)) ++p;
    return p;
}

// Splits text at every `sep` into parts; false when the count differs.
bool SplitExactly(const char* text, char sep, size_t parts, std::string* out)
{
    size_t k = 0;
    const char* start = text;
    for (const char* p = text;; ++p) {
        if (*p == sep || *p == 0) {
            // Tested before the store, so out never needs more than `parts` elements: "1,2,3,4"
            // split into 3 stops here when the fourth piece ends.
            if (k == parts) return false;
            // Two separators in a row, or one at either end, yield an empty part rather than being
            // skipped; the callers decide whether to accept it.
            out[k++].assign(start, (size_t)(p - start));
            if (*p == 0) break;
            start = p + 1;
        }
    }
    // Catches too few parts: "1,2" split into 3 ends with k = 2.
    return k == parts;
}

}  // namespace

int IsBlankChar(int ch)
{
    return (ch >= 9 && ch <= 13) || ch == 32;
}

const char* SkipBlanks(const char* text)
{
    while (*text && IsBlank(*text)) ++text;
    return text;
}

char* SkipBlanks(char* text)
{
    return const_cast<char*>(SkipBlanks(static_cast<const char*>(text)));
}

int SameTextIgnoringCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (FoldCase((unsigned char)*a) != FoldCase((unsigned char)*b)) return 0;
        // The characters are already known to match, so a terminator in a is also one in b and
        // both texts end together.
        if (!*a) return 1;
    }
}

int SamePrefixIgnoringCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (FoldCase((unsigned char)a[i]) != FoldCase((unsigned char)b[i])) return 0;
        // Both texts ended before n characters, which counts as equal and keeps the loop from
        // reading past the terminators.
        if (!a[i]) return 1;
    }
    return 1;
}

int GetNextWord(char* out, size_t capacity)
{
    // Without a queue the caller still gets an empty text, so out can be read after either answer.
    if (!CommandBuffer) return CopyCut(out, capacity, "", 0);
    const char* word = SkipBlanks(CommandBuffer);
    const char* end = WordEnd(word);
    int whole = CopyCut(out, capacity, word, (size_t)(end - word));
    // The rest starts at the blank or terminator that ended the word, even if the copy was cut;
    // the lost tail is not offered again as the next word.
    KeepRest(end);
    return whole;
}

int GetNextString(char* out, size_t capacity)
{
    if (!CommandBuffer) return CopyCut(out, capacity, "", 0);
    const char* p = SkipBlanks(CommandBuffer);
    // Nothing has been taken from the queue yet, so GetNextWord can start over from the same
    // front.
    if (*p != '"') return GetNextWord(out, capacity);
    const char* text = p + 1;
    const char* close = strchr(text, '"');
    const char* end = close ? close : text + strlen(text);
    int whole = CopyCut(out, capacity, text, (size_t)(end - text));
    // Steps over the closing quote, which would otherwise open a new string at the next read. For
    // "a b" c with the quotes typed, out gets a b and the queue keeps the blank and c. With no
    // closing quote the queue becomes empty.
    KeepRest(close ? close + 1 : end);
    return whole;
}

int CountWords(const char* text)
{
    int n = 0;
    // p stands on the first character of a word at each test. Blanks after the last word are
    // skipped to the terminator, so they do not count as another word.
    for (const char* p = SkipBlanks(text); *p; p = SkipBlanks(WordEnd(p))) ++n;
    return n;
}

const char* NthWord(const char* text, int n)
{
    if (n < 0) return nullptr;
    const char* p = SkipBlanks(text);
    for (int i = 0; *p; ++i, p = SkipBlanks(WordEnd(p)))
        if (i == n) return p;
    return nullptr;
}

int CopyNthWord(char* out, size_t capacity, const char* text, int n)
{
    const char* w = NthWord(text, n);
    if (!w) return 0;
    CopyCut(out, capacity, w, (size_t)(WordEnd(w) - w));
    return 1;
}

void CopyFirstWord(char* out, size_t capacity, const char* text)
{
    const char* w = SkipBlanks(text);
    CopyCut(out, capacity, w, (size_t)(WordEnd(w) - w));
}

int CompareNthWord(const char* name, const char* text, int n)
{
    const char* w = NthWord(text, n);
    size_t len = w ? (size_t)(WordEnd(w) - w) : 0;
    // Equal lengths turn the prefix comparison below into a comparison of whole words; "LINE" does
    // not match the word "LINES". A missing word has length 0 and so equals only an empty name.
    if (strlen(name) != len) return 1;
    return SamePrefixIgnoringCase(name, w ? w : "", len) ? 0 : 1;
}

char* CutAtNewline(char* text)
{
    char* p = strchr(text, '\n');
    if (!p) return text + strlen(text);
    *p = 0;
    return p;
}

int CountCommas(const char* text)
{
    int n = 0;
    for (; *text; ++text) n += *text == ',';
    return n;
}

int CountAngleMarks(const char* text)
{
    int n = 0;
    for (; *text; ++text) n += *text == '<';
    return n;
}

int ParseDouble(const char* text, double* out)
{
    if (!text) return 0;
    const char* p = SkipBlanks(text);
    if (!*p) return 0;
    char* end = nullptr;
    double v = strtod(p, &end);
    // strtod leaves end at the start when it finds no number, which tells "abc" apart from a typed
    // 0.
    if (end == p) return 0;
    *out = v;
    return 1;
}

int ParseNumberWord(const char* text, double* out)
{
    if (!text) return 0;
    const char* p = SkipBlanks(text);
    if (!*p) return 0;
    char* end = nullptr;
    const double v = strtod(p, &end);
    // A value too small to represent reads as (nearly) 0 and is taken; one
    // too large reads as infinite and is not.
    if (end == p || *SkipBlanks(end) || !std::isfinite(v)) return 0;
    *out = v;
    return 1;
}

int ParseIntWord(const char* text, int* out)
{
    double v;
    // The order counts: v is set only if ParseNumberWord succeeds, and the range is checked before
    // the cast because converting a double outside int is undefined. 3e2 gives 300, while 3e9 is
    // integral but above INT_MAX and is refused.
    if (!ParseNumberWord(text, &v) || v != std::floor(v) || v < INT_MIN || v > INT_MAX) return 0;
    *out = (int)v;
    return 1;
}

int ParseInt(const char* text, int* out)
{
    if (!text) return 0;
    const char* p = SkipBlanks(text);
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an older ERANGE would otherwise refuse
    // a good number.
    errno = 0;
    long v = strtol(p, &end, 10);
    // ERANGE catches overflow where long is as narrow as int; the comparisons with INT_MIN and
    // INT_MAX catch it where long is wider.
    if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX) return 0;
    *out = (int)v;
    return 1;
}

int ParseHex(const char* text, unsigned* out)
{
    if (!text) return 0;
    const char* p = SkipBlanks(text);
    // The sign is taken off here because strtoull would negate in its own wider type: "-1" would
    // become a huge value and fail the UINT_MAX test. Negated as unsigned instead, it gives
    // 0xFFFFFFFF.
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    // strtoul would take a second sign; "%x" does not.
    if (*p == '-' || *p == '+' || IsBlank(*p)) return 0;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(p, &end, 16);
    if (end == p || errno == ERANGE || v > UINT_MAX) return 0;
    *out = negative ? 0u - (unsigned)v : (unsigned)v;
    return 1;
}

int ParsePoint3d(const char* text, double out[3])
{
    if (!text || CountCommas(text) != 2) return 0;
    std::string part[3];
    double v[3];
    if (!SplitExactly(text, ',', 3, part)) return 0;
    for (int i = 0; i < 3; ++i)
        if (!ParseNumberWord(part[i].c_str(), &v[i])) return 0;
    // Copied only after all three parts were read, so a bad third part cannot leave out half
    // changed.
    for (int i = 0; i < 3; ++i) out[i] = v[i];
    return 1;
}

int ParsePoint2d(const char* text, double out[2])
{
    if (!text || CountCommas(text) != 1 || strlen(text) >= 100) return 0;
    std::string part[2];
    double v[2];
    if (!SplitExactly(text, ',', 2, part) || part[0].empty() || part[1].empty()) return 0;
    if (!ParseNumberWord(part[0].c_str(), &v[0]) || !ParseNumberWord(part[1].c_str(), &v[1]))
        return 0;
    out[0] = v[0];
    out[1] = v[1];
    return 1;
}

int ParsePolar(const char* text, double* angle, double* distance)
{
    if (!text || CountAngleMarks(text) != 1 || strlen(text) >= 100) return 0;
    std::string part[2];
    // The distance is typed first although the angle is the first output: "5<45" stores 45 in
    // angle and 5 in distance. The angle is passed on as typed, with no change of unit.
    double d, a;
    if (!SplitExactly(text, '<', 2, part) || part[0].empty() || part[1].empty()) return 0;
    if (!ParseNumberWord(part[0].c_str(), &d) || !ParseNumberWord(part[1].c_str(), &a)) return 0;
    *distance = d;
    *angle = a;
    return 1;
}

int ParseIntQuad(const char* text, int out[4])
{
    if (!text || CountCommas(text) != 3 || strlen(text) >= 100) return 0;
    std::string part[4];
    int v[4];
    if (!SplitExactly(text, ',', 4, part)) return 0;
    for (int i = 0; i < 4; ++i)
        if (part[i].empty() || !ParseInt(part[i].c_str(), &v[i])) return 0;
    for (int i = 0; i < 4; ++i) out[i] = v[i];
    return 1;
}

int MatchOption(const char* word, const char* options)
{
    if (!word || !options) return -1;
    size_t wlen = strlen(word);
    int index = 0, prefix_index = -1, prefixes = 0;
    const char* p = options;
    for (;;) {
        while (*p && (IsBlank(*p) || *p == ',')) ++p;
        if (!*p) break;
        const char* start = p;
        while (*p && !IsBlank(*p) && *p != ',') ++p;
        size_t len = (size_t)(p - start);
        // An exact match returns at once, even after earlier prefix matches: "lin" against "Line
        // Lin" gives 1, not an ambiguity.
        if (len == wlen && SamePrefixIgnoringCase(start, word, len)) return index;
        if (len >= wlen && SamePrefixIgnoringCase(start, word, wlen)) {
            // Only the first prefix match is remembered; the count decides after the loop whether
            // it was the only one. "c" against "Copy,Circle" counts 2 and is refused, "ci" gives
            // 1.
            if (prefixes++ == 0) prefix_index = index;
        }
        ++index;
    }
    if (prefixes > 1) {
        ConsolePrintf("Ambiguous input - please uniquely identify an option.\n");
        return -1;
    }
    return prefixes == 1 ? prefix_index : -1;
}

char* MakePrompt(const char* prompt, const char* options)
{
    if (!prompt) prompt = "";
    bool with_options = options && *options;
    // The 50 spare bytes cover the fixed characters of either format and the terminator, at most
    // six in all.
    size_t size = strlen(prompt) + (with_options ? strlen(options) : 0) + 50;
    char* text = static_cast<char*>(malloc(size));
    if (!text) return nullptr;
    if (with_options)
        snprintf(text, size, "%s (%s): ", prompt, options);
    else
        snprintf(text, size, "%s: ", prompt);
    return text;
}
