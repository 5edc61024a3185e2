// wmf_reader.h - the tests' own reader of metafiles, written from the
// published record layout and sharing nothing with the writer: the
// placeable header and its checksum, the 18-byte header, a walk over the
// records that must end exactly at the end-of-file record, and a replay of
// the drawing records with the object table (created objects take the
// lowest free slot; a select or delete must name a live one).  Header-only,
// so the fuzz target and both test programs build it alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace wmfread {

// Parses a metafile from memory or disk into its headers and records, then turns the records into
// a list of drawn shapes that a test can compare. Read checks the sizes and copies each record's
// parameters; ReadPath loads a file and hands it to Read. Replay takes the parsed File, keeps the
// object table, the selected objects, the current position and the text colour, and copies that
// state into each shape it emits. Both report trouble as text, leaving in the output what was
// gathered up to that point.
struct Record {
    uint32_t size = 0;  // words
    uint16_t function = 0;
    // What follows the size and function words, so a record that Read accepts has size - 3 entries
    // here.
    std::vector<uint16_t> params;
};

struct File {
    bool placeable = false;
    int16_t box[4] = {0, 0, 0, 0};  // left, top, right, bottom
    uint16_t inch = 0;
    // The stored and the computed value are both kept; Read does not compare them, so a mismatch
    // is for the caller to notice.
    uint16_t checksum = 0, checksum_computed = 0;
    uint16_t type = 0, header_words = 0, version = 0, objects = 0;
    uint32_t size_words = 0, max_record = 0;
    std::vector<Record> records;
};

inline uint16_t Le16(const uint8_t* p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}
inline uint32_t Le32(const uint8_t* p)
{
    return (uint32_t)Le16(p) | (uint32_t)Le16(p + 2) << 16;
}

// Empty on success, else what is wrong.
inline std::string Read(const uint8_t* data, size_t n, File* out)
{
    *out = File{};
    size_t at = 0;
    if (n >= 4 && Le32(data) == 0x9AC6CDD7u) {
        if (n < 22) return "placeable header cut";
        out->placeable = true;
        for (int k = 0; k < 4; ++k) out->box[k] = (int16_t)Le16(data + 6 + 2 * k);
        out->inch = Le16(data + 14);
        // The exclusive or of the first ten words, bytes 0 to 19; the stored checksum follows them
        // at byte 20.
        for (int k = 0; k < 10; ++k) out->checksum_computed ^= Le16(data + 2 * k);
        out->checksum = Le16(data + 20);
        at = 22;
    }
    // Cannot wrap below zero: at is 0, or 22 once n is known to be at least 22.
    if (n - at < 18) return "header cut";
    const uint8_t* h = data + at;
    out->type = Le16(h);
    out->header_words = Le16(h + 2);
    out->version = Le16(h + 4);
    out->size_words = Le32(h + 6);
    out->objects = Le16(h + 10);
    out->max_record = Le32(h + 12);
    if (out->type != 1 && out->type != 2) return "bad type";
    if (out->header_words != 9) return "bad header size";
    // The size counts 16-bit words from this header on, leaving out the placeable one. Widening to
    // 64 bits keeps a huge count from wrapping round to a match.
    if ((uint64_t)out->size_words * 2 != n - at) return "size is not the file's";
    at += 18;
    uint32_t largest = 0;
    while (true) {
        if (n - at < 6) return "record cut";
        Record r;
        r.size = Le32(data + at);
        r.function = Le16(data + at + 4);
        // The size and function fields alone fill three words. A smaller size would also stall the
        // walk: at zero it would never advance.
        if (r.size < 3) return "record under 3 words";
        if ((uint64_t)r.size * 2 > n - at) return "record past the end";
        for (uint32_t k = 3; k < r.size; ++k) r.params.push_back(Le16(data + at + 2 * k));
        at += (size_t)r.size * 2;
        if (r.size > largest) largest = r.size;
        const bool eof = r.function == 0;
        out->records.push_back(std::move(r));
        if (eof) break;
    }
    if (out->records.back().size != 3) return "end record not 3 words";
    if (at != n) return "bytes after the end record";
    // The end record counts towards the largest, so a file with no other record must give 3 here.
    if (largest != out->max_record) return "largest record is not the header's";
    return "";
}

inline std::string ReadPath(const std::string& path, File* out)
{
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return "cannot open " + path;
    uint8_t buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + got);
    fclose(f);
    // An empty file arrives as zero bytes and comes back as "header cut" before any byte is read.
    return Read(bytes.data(), bytes.size(), out);
}

struct Pen {
    int width = 1;
    uint32_t color = 0;  // 0x00BBGGRR
};
struct Shape {
    uint16_t function = 0;  // the record's
    std::vector<int> xy;    // x0 y0 x1 y1 ... (boxes: left top right bottom)
    Pen pen;
    uint32_t brush = 0;
    uint32_t text_color = 0;
    int font_height = 0;
    std::string face, text;
};
struct Play {
    std::vector<Shape> shapes;  // segments (LineTo, one per polyline piece), boxes, polygons, texts
    int creates = 0;
    int most_live = 0;
};

// Replays the drawing: empty on success, else what is wrong.
inline std::string Replay(const File& f, Play* out)
{
    *out = Play{};
    struct Obj {
        bool live = false;
        uint16_t kind = 0;
        std::vector<uint16_t> p;
    };
    std::vector<Obj> table;
    // Slots in the object table, -1 while nothing is selected; shapes then keep the defaults of
    // Pen and Shape.
    int pen = -1, brush = -1, font = -1;
    int x = 0, y = 0;
    uint32_t text_color = 0;
    // Low word first, as in the file; gives 0 when the parameters end too early.
    auto color = [](const std::vector<uint16_t>& p, size_t i) {
        return i + 1 < p.size() ? (uint32_t)p[i] | (uint32_t)p[i + 1] << 16 : 0u;
    };
    auto s16 = [](uint16_t v) { return (int)(int16_t)v; };
    auto shape = [&](uint16_t fn) {
        Shape s;
        s.function = fn;
        if (pen >= 0) {
            s.pen.width = s16(table[pen].p[1]);
            s.pen.color = color(table[pen].p, 3);
        }
        if (brush >= 0) s.brush = color(table[brush].p, 1);
        if (font >= 0) {
            s.font_height = s16(table[font].p[0]);
            // The face name starts at parameter 9, two characters to a word with the low byte
            // first. A record with just the nine required parameters gives an empty name.
            for (size_t k = 9; k < table[font].p.size(); ++k)
                for (int b = 0; b < 2; ++b) {
                    const char c = (char)(table[font].p[k] >> (8 * b));
                    // Moves both counters past their ends, so the zero byte stops the inner and
                    // the outer loop.
                    if (!c) k = table[font].p.size(), b = 2;
                    else s.face += c;
                }
        }
        s.text_color = text_color;
        return s;
    };
    auto need = [](const Record& r, size_t n) { return r.params.size() >= n; };
    for (const Record& r : f.records) {
        const auto& p = r.params;
        switch (r.function) {
        case 0x02FA:
        case 0x02FB:
        case 0x02FC: {
            const size_t least = r.function == 0x02FA ? 5 : r.function == 0x02FC ? 4 : 9;
            if (!need(r, least)) return "short create record";
            // Later records name objects by slot number, so the choice matters: after creating 0
            // and 1 and deleting 0, the next object must become 0 again.
            size_t slot = 0;
            while (slot < table.size() && table[slot].live) ++slot;
            if (slot == table.size()) table.emplace_back();
            table[slot] = Obj{true, r.function, p};
            ++out->creates;
            int live = 0;
            for (const Obj& o : table) live += o.live;
            if (live > out->most_live) out->most_live = live;
            // The table never shrinks, so its size is the highest number of slots needed so far,
            // whatever has been deleted since.
            if (table.size() > f.objects) return "more objects than the header's table";
            break;
        }
        case 0x012D:
        case 0x01F0: {
            if (!need(r, 1) || p[0] >= table.size() || !table[p[0]].live) return "no object in that slot";
            if (r.function == 0x01F0) {
                table[p[0]].live = false;
                // Deselected as well, or shapes would go on using the dead object and then
                // whatever is created next in its slot.
                if (pen == p[0]) pen = -1;
                if (brush == p[0]) brush = -1;
                if (font == p[0]) font = -1;
                break;
            }
            const uint16_t kind = table[p[0]].kind;
            (kind == 0x02FA ? pen : kind == 0x02FC ? brush : font) = p[0];
            break;
        }
        case 0x0214:
        case 0x0213:
            if (!need(r, 2)) return "short move or line";
            if (r.function == 0x0213) {
                Shape s = shape(r.function);
                // The parameters hold y before x: {20, 10} draws from the current position to x
                // 10, y 20. That end then becomes the current position, as it does for a plain
                // move.
                s.xy = {x, y, s16(p[1]), s16(p[0])};
                out->shapes.push_back(s);
            }
            x = s16(p[1]);
            y = s16(p[0]);
            break;
        case 0x0418:
        case 0x041B: {
            if (!need(r, 4)) return "short box";
            Shape s = shape(r.function);
            // The record stores bottom, right, top, left; reading it backwards gives the order xy
            // uses.
            s.xy = {s16(p[3]), s16(p[2]), s16(p[1]), s16(p[0])};
            out->shapes.push_back(s);
            break;
        }
        case 0x0324:
        case 0x0325: {
            // A point count, then x and y for each point, so 3 points need 7 parameters. Unlike
            // moves and boxes, these are already in x, y order.
            if (!need(r, 1) || p.size() < 1 + 2 * (size_t)p[0]) return "short polygon";
            Shape s = shape(r.function);
            for (size_t k = 1; k < 1 + 2 * (size_t)p[0]; ++k) s.xy.push_back(s16(p[k]));
            out->shapes.push_back(s);
            break;
        }
        case 0x0209:
            if (!need(r, 2)) return "short text colour";
            text_color = color(p, 0);
            break;
        case 0x0521: {
            if (!need(r, 1)) return "short text";
            // Characters are packed two to a word, rounded up: 5 take 3 words, p[1] to p[3], with
            // y in p[4] and x in p[5].
            const size_t n = p[0], words = (n + 1) / 2;
            if (p.size() < 1 + words + 2) return "short text";
            Shape s = shape(r.function);
            for (size_t k = 0; k < n; ++k) s.text += (char)(p[1 + k / 2] >> (8 * (k % 2)));
            s.xy = {s16(p[1 + words + 1]), s16(p[1 + words])};
            out->shapes.push_back(s);
            break;
        }
        default: break;
        }
    }
    return "";
}

}  // namespace wmfread
