// shx_writer.h - writes test shape fonts from the file format's description,
// independently of the reader: a 30-byte header (the 17-character title, the
// version text at bytes 18-21, first, last and count), the index of
// (number, length) pairs and the definitions, all 16-bit little-endian.
// Each field can be set off its true value to make broken fonts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shxfixture {

struct Shape {
    int number;
    std::vector<unsigned char> bytes;
};

// Shape 0, which gives the font's above and below: they lie 4 and 3 bytes
// before its end.
inline Shape FontShape(int above, int below)
{
    return {0, {static_cast<unsigned char>(above), static_cast<unsigned char>(below), 2, 0}};
}

struct FontDesc {
    std::string title = "AutoCAD-86 shapes";
    std::string version = " 1.0";
    std::vector<Shape> shapes;
    // Header and index fields as written; -1 takes the true value.
    int first = -1, last = -1, count = -1;
    std::vector<int> lengths;  // index lengths as written, by entry (-1 true)
};

inline void PutU16(std::vector<unsigned char>& out, size_t at, int v)
{
    out[at] = static_cast<unsigned char>(v & 0xFF);
    out[at + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

inline std::vector<unsigned char> Font(const FontDesc& desc)
{
    std::vector<unsigned char> out(30, 0);
    for (size_t i = 0; i < desc.title.size() && i < 18; ++i) out[i] = static_cast<unsigned char>(desc.title[i]);
    for (size_t i = 0; i < desc.version.size() && i < 4; ++i)
        out[18 + i] = static_cast<unsigned char>(desc.version[i]);
    out[22] = '\r';
    out[23] = '\n';
    int lo = 65535, hi = 0;
    for (const Shape& s : desc.shapes) {
        lo = s.number < lo ? s.number : lo;
        hi = s.number > hi ? s.number : hi;
    }
    if (desc.shapes.empty()) lo = hi = 0;
    PutU16(out, 24, desc.first >= 0 ? desc.first : lo);
    PutU16(out, 26, desc.last >= 0 ? desc.last : hi);
    PutU16(out, 28, desc.count >= 0 ? desc.count : static_cast<int>(desc.shapes.size()));
    for (size_t k = 0; k < desc.shapes.size(); ++k) {
        const size_t at = out.size();
        out.resize(at + 4);
        PutU16(out, at, desc.shapes[k].number);
        const int length = k < desc.lengths.size() && desc.lengths[k] >= 0
                               ? desc.lengths[k]
                               : static_cast<int>(desc.shapes[k].bytes.size());
        PutU16(out, at + 2, length);
    }
    for (const Shape& s : desc.shapes) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    return out;
}

}  // namespace shxfixture
