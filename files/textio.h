// textio.h - the line reader, number parsing and checked writer shared by
// the text exchange formats.
//
// Lines end at LF, CR LF or a lone CR, so files from any system read the
// same.  Numbers are read and written without the process locale: a
// comma-decimal locale changes no byte of a file and no value read.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

// Reads whole lines from a stream opened in binary mode.  It reads the
// stream in blocks of its own: nothing else may read that stream meanwhile.
class TextLineReader {
public:
    enum Result { kLine, kEnd, kError, kTooLong };
    // cap: the most characters a line may hold (without its ending).
    TextLineReader(FILE* file, size_t cap) : file_(file), cap_(cap) {}
    // kLine with the line in line (without its ending); kEnd at the end of
    // the file; kError when the stream failed; kTooLong when the line holds
    // more than cap characters (the rest of that line is then passed over,
    // so the next call reads the line after it).
    Result Next(std::string& line);
    // The number of the line Next last gave (1 for the first).
    long LineNumber() const { return number_; }

private:
    // Refills the block: 1 with bytes to read, 0 at the end, -1 on an error.
    int Fill();

    FILE* file_;
    size_t cap_;
    long number_ = 0;
    std::unique_ptr<char[]> block_;
    size_t pos_ = 0, len_ = 0;
};

// The text without blanks, tabs, CR and LF at either end.
std::string_view TrimBlanks(std::string_view text);
// The whole text (blanks around allowed) as a finite double or a 32-bit
// integer: true with the value, false for anything else.
bool ParseFiniteDouble(std::string_view text, double* value);
bool ParseInt32(std::string_view text, int* value);
// The shortest text that reads back as the same double.
std::string ShortestDouble(double value);
// printf's "%.*f" in the C locale.
std::string FixedDouble(double value, int decimals);

// Writes to a stream and remembers the first failure; Close tells whether
// every write, the flush and the close came through.
class TextWriter {
public:
    explicit TextWriter(FILE* file) : file_(file), ok_(file != nullptr) {}
    ~TextWriter();
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;
    void Put(std::string_view text);
    // text, then a line feed.
    void Line(std::string_view text);
    bool ok() const { return ok_; }
    // true when everything was written and the file closed; the stream is
    // closed either way.
    bool Close();

private:
    FILE* file_;
    bool ok_;
};
