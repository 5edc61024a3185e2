// textio.cpp - lines, numbers and checked writes of the text formats.
#include "files/textio.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace {
// Turns a stream into lines and text into numbers, and writes text with failures remembered. Next
// takes bytes from a 65536-byte block that Fill replaces once it is used up, so one line may be
// pieced together from several blocks. The parsers accept a text only if the conversion consumes
// all of it after trimming. TextWriter holds on to a failure, so a caller can keep writing and
// check Close once.
constexpr size_t kTextBlockBytes = size_t(1) << 16;
}  // namespace

// Bytes that arrive before a stream error are still handed out; -1 comes only once fread brings
// nothing.
int TextLineReader::Fill()
{
    if (!block_) block_.reset(new char[kTextBlockBytes]);
    pos_ = 0;
    len_ = fread(block_.get(), 1, kTextBlockBytes, file_);
    if (len_ > 0) return 1;
    return ferror(file_) ? -1 : 0;
}

TextLineReader::Result TextLineReader::Next(std::string& line)
{
    line.clear();
    bool any = false, too_long = false;
    for (;;) {
        if (pos_ == len_) {
            const int f = Fill();
            if (f < 0) return kError;
            if (f == 0) {
                // A last line without an ending still counts, while a file that ends in a line
                // feed gives no extra empty line.
                if (!any) return kEnd;
                break;
            }
        }
        any = true;
        const char* from = block_.get() + pos_;
        const char* end = block_.get() + len_;
        const char* stop = from;
        while (stop != end && *stop != '\n' && *stop != '\r') ++stop;
        const size_t n = (size_t)(stop - from);
        // With cap_ 5 and "abc" held, a further "defg" has room for 2: "de" is added, and 4 > 2
        // marks the line too long.
        const size_t room = cap_ - std::min(cap_, line.size());
        line.append(from, std::min(n, room));
        if (n > room) too_long = true;
        pos_ += n;
        if (stop == end) continue;
        ++pos_;
        // The LF of a pair may be the first byte of the next block, hence the refill before
        // looking at it.
        if (*stop == '\r') {
            // CR LF is one ending; a CR alone ends the line as well.
            if (pos_ == len_ && Fill() < 0) return kError;
            if (pos_ < len_ && block_[pos_] == '\n') ++pos_;
        }
        break;
    }
    // Too long lines are counted as well, which keeps LineNumber in step with the file.
    ++number_;
    if (too_long) {
        line.clear();
        return kTooLong;
    }
    return kLine;
}

std::string_view TrimBlanks(std::string_view text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool ParseFiniteDouble(std::string_view text, double* value)
{
    text = TrimBlanks(text);
    // from_chars takes no sign of its own for '+'.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // "1.5x" fails on the end pointer, and "inf" or "nan", which from_chars accepts, on isfinite.
    // *value is untouched on failure.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

bool ParseInt32(std::string_view text, int* value)
{
    text = TrimBlanks(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    int v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // "12.0" stops at the point and 2147483648 is out of range; both are refused.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
    *value = v;
    return true;
}

std::string ShortestDouble(double value)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

std::string FixedDouble(double value, int decimals)
{
    // The largest negative double takes 311 characters with sign and point, leaving 89 for
    // decimals; a longer result comes back as an empty string.
    char buffer[400];
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return std::string();
    return std::string(buffer, r.ptr);
}

// A failure of this close is lost; only Close reports it.
TextWriter::~TextWriter()
{
    if (file_) fclose(file_);
}

void TextWriter::Put(std::string_view text)
{
    // ok_ starts false for a null stream, so this test also keeps fwrite from getting one.
    if (!ok_ || text.empty()) return;
    if (fwrite(text.data(), 1, text.size(), file_) != text.size()) ok_ = false;
}

void TextWriter::Line(std::string_view text)
{
    Put(text);
    if (ok_ && putc_unlocked('\n', file_) == EOF) ok_ = false;
}

bool TextWriter::Close()
{
    if (!file_) return false;
    // ok_ is only ever lowered, so an earlier failed write still decides the answer.
    if (fflush(file_) != 0 || ferror(file_)) ok_ = false;
    if (fclose(file_) != 0) ok_ = false;
    file_ = nullptr;
    return ok_;
}
