// gk_io_fixture.h - geometry files for the container tests and the fuzz
// seeds, written through the container itself, and small stream helpers.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "gk/gk_io.h"
#include "gk/typecode.h"

namespace gktest {

// Whether text is a compiler build date ("Mmm dd yyyy"). The library and the
// test are compiled apart (a cached object may carry another day), so the
// stamp is checked for its form, not compared with the test's own date.
inline bool is_build_date(const std::string& text)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (text.size() != 11 || text[3] != ' ' || text[6] != ' ') return false;
    bool month = false;
    for (const char* m : months) month = month || text.compare(0, 3, m) == 0;
    const auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    return month && (text[4] == ' ' || digit(4)) && digit(5) && digit(7) && digit(8) &&
           digit(9) && digit(10);
}

// Everything written to a stream so far (the position is kept).
inline std::vector<unsigned char> contents(FILE* f)
{
    std::fflush(f);
    const long pos = std::ftell(f);
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    std::rewind(f);
    if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    std::fseek(f, pos, SEEK_SET);
    return bytes;
}

// An unbuffered stream that takes room bytes, fails once, and then takes
// bytes again: a writer that goes on after the failure leaves a gap, which
// got shows.
struct FlakyStream {
    size_t room;
    bool failed = false;
    std::vector<unsigned char> got;

    explicit FlakyStream(size_t room_) : room(room_) {}
    FILE* open()
    {
        cookie_io_functions_t io{};
        io.write = [](void* cookie, const char* b, size_t n) -> ssize_t {
            auto* fl = static_cast<FlakyStream*>(cookie);
            if (!fl->failed) {
                if (fl->got.size() >= fl->room) {
                    // A cookie writer reports failure with 0: the C library
                    // takes -1 for a huge count of bytes written.
                    fl->failed = true;
                    return 0;
                }
                n = std::min(n, fl->room - fl->got.size());
            }
            fl->got.insert(fl->got.end(), b, b + n);
            return static_cast<ssize_t>(n);
        };
        FILE* f = fopencookie(this, "wb", io);
        if (f) std::setvbuf(f, nullptr, _IONBF, 0);
        return f;
    }
};

// A read stream over a copy of bytes: in memory, or a real temporary file
// (fmemopen cannot open an empty buffer, and refuses seeks past the end
// where a file allows them).
class MemFile {
public:
    explicit MemFile(std::vector<unsigned char> bytes, bool real_file = false)
        : bytes_(std::move(bytes))
    {
        if (bytes_.empty() || real_file) {
            f_ = std::tmpfile();
            if (f_ && !bytes_.empty()) {
                std::fwrite(bytes_.data(), 1, bytes_.size(), f_);
                std::rewind(f_);
            }
        } else {
            f_ = fmemopen(bytes_.data(), bytes_.size(), "rb");
        }
    }
    ~MemFile()
    {
        if (f_) std::fclose(f_);
    }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;
    FILE* get() const { return f_; }

private:
    std::vector<unsigned char> bytes_;
    FILE* f_ = nullptr;
};

// Writes chunks and remembers where the CRC-checked bodies lie, so that a
// test can corrupt them on purpose.
class ChunkWriter {
public:
    explicit ChunkWriter(FILE* f) : f_(f) {}
    bool ok() const { return ok_; }
    const std::vector<std::pair<long, long>>& crc_bodies() const { return crc_bodies_; }

    void value(unsigned int typecode, int v)
    {
        GK_IO_HEADER h;
        check(GK_IO_BeginChunk(typecode, v, &h, f_));
    }
    void data(unsigned int typecode, const std::vector<unsigned char>& bytes)
    {
        GK_IO_HEADER h;
        check(GK_IO_BeginChunk(typecode, 0, &h, f_));
        check(GK_IO_WriteByte(static_cast<int>(bytes.size()), bytes.data(), &h));
        check(GK_IO_EndChunk(&h));
    }
    void string(unsigned int typecode, const char* s)
    {
        GK_IO_HEADER h;
        check(GK_IO_BeginChunk(typecode, 0, &h, f_));
        check(GK_IO_WriteString(s, &h));
        check(GK_IO_EndChunk(&h));
    }
    void crc(unsigned int typecode, const std::vector<unsigned char>& body)
    {
        GK_IO_HEADER h;
        check(GK_IO_BeginChunk(typecode, 0, &h, f_));
        check(GK_IO_BeginCRC(&h));
        const long start = std::ftell(f_);
        check(GK_IO_WriteByte(static_cast<int>(body.size()), body.data(), &h));
        crc_bodies_.emplace_back(start, std::ftell(f_));
        check(GK_IO_WriteCRC(&h));
        check(GK_IO_EndChunk(&h));
    }
    // A data chunk left open for nested chunks (raw bytes may go first).
    GK_IO_HEADER open(unsigned int typecode, const std::vector<unsigned char>& raw = {})
    {
        GK_IO_HEADER h;
        check(GK_IO_BeginChunk(typecode, 0, &h, f_));
        check(GK_IO_WriteByte(static_cast<int>(raw.size()), raw.data(), &h));
        return h;
    }
    void close(GK_IO_HEADER& h, bool end_marker = true)
    {
        if (end_marker) value(TCODE_END, 0);
        check(GK_IO_EndChunk(&h));
    }

private:
    void check(int rc)
    {
        if (rc != GK_SUCCESS) ok_ = false;
    }
    FILE* f_;
    bool ok_ = true;
    std::vector<std::pair<long, long>> crc_bodies_;
};

inline std::vector<unsigned char> pattern(size_t n, unsigned seed)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<unsigned char>((i * 131 + seed * 17) ^ (i >> 3));
    return v;
}

inline std::vector<unsigned char> ints(const std::vector<int>& values)
{
    std::vector<unsigned char> v;
    for (int x : values)
        for (int k = 0; k < 4; ++k)
            v.push_back(static_cast<unsigned char>(static_cast<unsigned>(x) >> (8 * k)));
    return v;
}

// A model-shaped file: layers, named construction planes and views, a
// viewport, kernel objects with CRC-checked bodies, a light, a point and a
// mesh, empty strings and chunks, and chunks no reader knows.
inline bool write_rich_file(FILE* f, ChunkWriter& w, const char* notes = nullptr, int contact = 1)
{
    if (GK_IO_WriteFileHeader(0, "Brontivane 1.0", notes, contact, f) != GK_SUCCESS) return false;
    w.value(TCODE_CURRENT_LAYER, 1);
    for (const char* name : {"Default", ""}) {
        GK_IO_HEADER layer = w.open(TCODE_LAYER);
        w.string(TCODE_LAYER_NAME, name);
        w.value(TCODE_RGB, 0x00FF8000);
        w.value(TCODE_LAYER_VISIBLE, 1);
        w.value(TCODE_LAYER_PICKABLE, 1);
        w.value(TCODE_LAYER_FLAG_3, 0);
        w.value(TCODE_LAYER_FLAG_4, 0);
        w.value(TCODE_LAYER_RESERVED_1, 1);
        w.value(TCODE_LAYER_RESERVED_2, 1);
        w.value(TCODE_LAYER_RESERVED_3, 0);
        w.close(layer);
    }
    GK_IO_HEADER cplane = w.open(TCODE_NAMED_CPLANE);
    w.string(TCODE_VIEW_NAME, "Tilted");
    w.data(TCODE_CPLANE, pattern(88, 1));
    w.close(cplane);
    GK_IO_HEADER view = w.open(TCODE_NAMED_VIEW);
    w.string(TCODE_VIEW_NAME, "Corner");
    w.data(TCODE_VIEW, pattern(72, 2));
    w.data(TCODE_CPLANE, pattern(88, 3));
    w.value(TCODE_VIEW_VALUE_1, 1);
    w.value(TCODE_VIEW_VALUE_2, 0);
    w.value(TCODE_VIEW_VALUE_3, 1);
    w.close(view);
    GK_IO_HEADER port = w.open(TCODE_VIEWPORT);
    w.string(TCODE_VIEW_NAME, "Perspective");
    w.data(TCODE_VIEW, pattern(72, 4));
    w.data(TCODE_CPLANE, pattern(88, 5));
    w.data(TCODE_VIEWPORT_4D, pattern(32, 6));
    w.data(TCODE_VIEWPORT_D1, pattern(8, 7));
    w.data(TCODE_VIEWPORT_D2, pattern(8, 8));
    {
        auto bitmap = pattern(88, 9);
        auto name = ints({9});
        bitmap.insert(bitmap.end(), name.begin(), name.end());
        for (char c : std::string("trace.bmp")) bitmap.push_back(static_cast<unsigned char>(c));
        w.data(TCODE_VIEWPORT_BITMAP, bitmap);
    }
    w.value(TCODE_VIEW_VALUE_1, 1);
    w.close(port);
    // Kernel objects: attributes, then the body chunk, no end marker.
    GK_IO_HEADER spline = w.open(TCODE_KV_SPLINE);
    w.value(TCODE_LAYER_INDEX, 0);
    w.value(TCODE_RGB, 0x01020304);
    w.value(TCODE_OBJECT_MODE, 0);
    w.string(TCODE_OBJECT_NAME, "rail");
    w.crc(TCODE_KV_SPLINE_DATA, pattern(200, 10));
    w.close(spline, false);
    GK_IO_HEADER shell = w.open(TCODE_KV_SHELL);
    w.value(TCODE_LAYER_INDEX, 1);
    w.string(TCODE_OBJECT_TEXT, "");
    w.data(TCODE_RENDER_MESH, pattern(120, 11));
    w.crc(TCODE_KV_SHELL_DATA, pattern(9000, 12));  // longer than one read piece
    w.close(shell, false);
    GK_IO_HEADER empty = w.open(TCODE_KV_SURFACE);
    w.crc(TCODE_KV_SURFACE_DATA, {});
    w.close(empty, false);
    GK_IO_HEADER light = w.open(TCODE_LIGHT, pattern(96, 13));
    w.value(TCODE_LAYER_INDEX, 0);
    w.value(TCODE_RGB, 0x00FFFFFF);
    w.close(light);
    GK_IO_HEADER point = w.open(TCODE_POINT, pattern(24, 14));
    w.value(TCODE_LAYER_INDEX, 1);
    {
        auto user = ints({4, 3});
        for (char c : std::string("Massabc")) user.push_back(static_cast<unsigned char>(c));
        w.data(TCODE_USER_DATA, user);
    }
    w.close(point);
    {
        auto raw = ints({4, 2});
        auto points = pattern(4 * 24, 15);
        raw.insert(raw.end(), points.begin(), points.end());
        auto faces = ints({0, 1, 2, 0, 2, 3});
        raw.insert(raw.end(), faces.begin(), faces.end());
        GK_IO_HEADER mesh = w.open(TCODE_MESH, raw);
        w.data(TCODE_MESH_UV, pattern(64, 16));
        w.data(TCODE_MESH_NORMALS, pattern(96, 17));
        w.value(TCODE_LAYER_INDEX, 0);
        w.value(TCODE_RGB, 7);
        w.value(TCODE_OBJECT_MODE, 2);
        w.string(TCODE_OBJECT_NAME, "mesh");
        w.close(mesh);
    }
    // Chunks no reader knows: a value, raw data, an empty data chunk, a
    // kernel-category code that is no kernel object, and a container-shaped
    // chunk that is skipped whole.
    w.value(0x80300001u, -5);
    w.data(0x00300007u, pattern(13, 18));
    w.data(0x00300008u, {});
    w.data(0x0001000Au, pattern(3, 19));
    GK_IO_HEADER unknown = w.open(0x00300009u);
    w.value(TCODE_RGB, 1);
    w.close(unknown);
    return w.ok();
}

}  // namespace gktest
