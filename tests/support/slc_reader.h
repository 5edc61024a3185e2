// slc_reader.h - the tests' own reader of SLC 2.0 slice files, written from
// the published layout and sharing nothing with the writer: CR LF keyword
// lines up to the byte 0x1A, 256 reserved bytes, the sampling table (a
// count byte, 16 bytes per entry), then layers (z, boundary count, per
// boundary n + 1 vertices and a gap count) until a z followed by
// 0xFFFFFFFF, which must end the file.  Header-only, so the writer's tests
// and the command's tests build it alike.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace slcread {

struct Boundary {
    uint32_t gaps = 0;
    std::vector<std::pair<float, float>> v;  // as stored: n + 1 vertices
};

struct Layer {
    float z = 0;
    std::vector<Boundary> boundaries;
};

struct TableEntry {
    float min_z, thickness, lwc, zero;
};

struct File {
    bool ok = false;
    std::string error;                // why the bytes were refused
    std::vector<std::string> header;  // keyword lines without CR LF
    size_t header_bytes = 0;          // through the 0x1A
    std::vector<TableEntry> table;
    std::vector<Layer> layers;
    float last_z = 0;

    // The header line that starts with key ("" when missing).
    std::string line(const std::string& key) const
    {
        for (const std::string& l : header)
            if (l.compare(0, key.size(), key) == 0) return l;
        return "";
    }
};

inline uint32_t le32(const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline float lefloat(const unsigned char* p)
{
    const uint32_t bits = le32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

inline File read(const std::vector<unsigned char>& b)
{
    File f;
    size_t at = 0;
    const auto fail = [&](const std::string& why) {
        f.ok = false;
        f.error = why + " at byte " + std::to_string(at);
        return f;
    };
    const auto room = [&](size_t n) { return at + n <= b.size(); };
    // Keyword lines, each ending in CR LF, up to the header end.
    while (true) {
        if (!room(1)) return fail("no header end");
        if (b[at] == 0x1A) break;
        size_t end = at;
        while (end + 1 < b.size() && !(b[end] == '\r' && b[end + 1] == '\n')) ++end;
        if (end + 1 >= b.size()) return fail("header line without CR LF");
        f.header.emplace_back(reinterpret_cast<const char*>(&b[at]), end - at);
        at = end + 2;
    }
    ++at;
    f.header_bytes = at;
    if (!room(256)) return fail("short reserved block");
    for (size_t i = 0; i < 256; ++i)
        if (b[at + i] != 0) return fail("reserved byte not zero");
    at += 256;
    if (!room(1)) return fail("no table count");
    const int entries = b[at++];
    for (int i = 0; i < entries; ++i) {
        if (!room(16)) return fail("short table");
        f.table.push_back({lefloat(&b[at]), lefloat(&b[at + 4]), lefloat(&b[at + 8]),
                           lefloat(&b[at + 12])});
        at += 16;
    }
    while (true) {
        if (!room(8)) return fail("no termination");
        const float z = lefloat(&b[at]);
        const uint32_t count = le32(&b[at + 4]);
        at += 8;
        if (count == 0xFFFFFFFFu) {
            f.last_z = z;
            break;
        }
        Layer layer;
        layer.z = z;
        for (uint32_t i = 0; i < count; ++i) {
            if (!room(8)) return fail("short boundary");
            Boundary bd;
            const uint32_t n = le32(&b[at]);
            bd.gaps = le32(&b[at + 4]);
            at += 8;
            if (n < 2 || !room(8 * static_cast<size_t>(n))) return fail("short vertices");
            for (uint32_t k = 0; k < n; ++k, at += 8)
                bd.v.emplace_back(lefloat(&b[at]), lefloat(&b[at + 4]));
            layer.boundaries.push_back(std::move(bd));
        }
        f.layers.push_back(std::move(layer));
    }
    if (at != b.size()) return fail("bytes after the termination");
    f.ok = true;
    return f;
}

// Signed area of a stored boundary (the repeated last vertex closes it):
// positive counter-clockwise.
inline double area(const Boundary& bd)
{
    double a = 0;
    for (size_t i = 1; i < bd.v.size(); ++i)
        a += (double(bd.v[i - 1].first) - bd.v[i].first) * (double(bd.v[i - 1].second) + bd.v[i].second);
    return 0.5 * a;
}

}  // namespace slcread
