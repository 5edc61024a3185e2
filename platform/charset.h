// charset.h - the program's 8-bit character set (Windows-1252) and UTF-8,
// the system's.  The program's text (window text, messages, file names
// inside the program) is in the 8-bit set; what comes from or goes to the
// system (typed and pasted text, standard input and output, the command
// line, paths handed to the file system) is converted at the boundary.
#pragma once

#include <string>

namespace plat {

// The code point of a byte of the set; 0 for the five bytes it leaves out.
unsigned Cp1252CodePoint(unsigned char byte);
// True when the byte is a character one can see or a blank (not a control
// code and not one of the bytes the set leaves out).
bool Cp1252Printable(unsigned char byte);
// The byte of a code point, or -1 when the set has no place for it.
int Cp1252FromCodePoint(unsigned cp);
// UTF-8 text in the 8-bit set.  False (out unchanged) when the text is not
// valid UTF-8 or holds a character with no place in the set; *bad then
// gets that character's byte offset.
bool Utf8ToCp1252(const std::string& utf8, std::string* out, size_t* bad = nullptr);
// 8-bit text as UTF-8 (the five bytes the set leaves out become U+FFFD).
std::string Cp1252ToUtf8(const std::string& text);

}  // namespace plat
