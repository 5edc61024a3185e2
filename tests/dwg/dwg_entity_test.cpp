// Entity records and the entities and block passes against drawings made by
// the fixture writer (random records of every decoded type under random
// head and field flags, both releases) and against hand-written bytes for
// the format's edge cases; the passes' results and the records the file
// cannot hold.
#include <gtest/gtest.h>

#include "files/dwg/dwg.h"
#include "files/dwg/dwg_alloc.h"
#include "files/dwg/dwg_entity.h"
#include "files/dwg/dwg_header.h"
#include "files/dwg/dwg_load.h"
#include "files/dwg/dwg_tables.h"
#include "support/dwg_writer.h"

#include "bront_test_paths.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace dwg_entity_test {

namespace fx = dwgfixture;

// The process id keeps parallel test processes apart. Inside one process, two uses of the same
// name mean the same file.
std::string TempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() /
            ("dwg_entity_test_" + std::to_string(getpid()) + "_" + name))
        .string();
}

// The decoded values of an entity in the writer's list order.
struct Decoded {
    // 64 bits wide, so that 32-bit file offsets and negative 16-bit values both keep their value
    // when compared.
    std::vector<int64_t> ints;
    std::vector<double> reals;
    std::vector<std::string> texts;
};

void Reals(Decoded& d, std::initializer_list<double> v)
{
    d.reals.insert(d.reals.end(), v);
}

// Points count as three reals even when the record stored two, in which case z is expected to be
// 0.
void Point(Decoded& d, const double* p)
{
    d.reals.insert(d.reals.end(), p, p + 3);
}

// A missing text and an empty one both come back as an empty string, so comparisons do not tell
// them apart. A text that is there must also have a zero right after its last character, outside
// the stated length.
std::string TextOf(const DwgText& t)
{
    if (!t.text) return std::string();
    EXPECT_EQ(t.text[t.length], '\0');
    return std::string(t.text, t.length);
}

// The body's fields by kind (ints, reals with points as three, texts), each
// in the order the writer lists them for the type.
Decoded DecodedOf(const DwgEntity& e)
{
    Decoded d;
    const auto& b = e.body;
    // Reads nothing but the body that belongs to the type. A record may be allocated just long
    // enough for its own body, as the type table test shows, so touching a larger one could run
    // past its end.
    switch (e.type) {
    case DWG_LINE:
        Point(d, b.line.start);
        Point(d, b.line.end);
        break;
    case DWG_POINT:
        Point(d, b.point.point);
        Reals(d, {b.point.angle});
        break;
    case DWG_CIRCLE:
        Point(d, b.circle.centre);
        Reals(d, {b.circle.radius});
        break;
    case DWG_TEXT:
        Point(d, b.text.insertion);
        // With the insertion before and the alignment after, a TEXT gives ten reals. The one in
        // the edge case test gives x, y, 0, then height 0.5, rotation 0, width 1, oblique 0, then
        // 0, 0, 0.
        Reals(d, {b.text.height, b.text.rotation, b.text.width, b.text.oblique});
        d.texts.push_back(TextOf(b.text.text));
        d.ints = {b.text.style, b.text.generation, b.text.horizontal, b.text.vertical};
        Point(d, b.text.alignment);
        break;
    case DWG_ARC:
        Point(d, b.arc.centre);
        Reals(d, {b.arc.radius, b.arc.start_angle, b.arc.end_angle});
        break;
    // TRACE and SOLID share the corners body with 3DFACE but are not compared on its edge flags.
    case DWG_TRACE:
    case DWG_SOLID:
        for (const auto& c : b.corners.corners) Point(d, c);
        break;
    case DWG_3DFACE:
        for (const auto& c : b.corners.corners) Point(d, c);
        d.ints = {b.corners.edge_flags};
        break;
    case DWG_BLOCK_START:
        d.ints = {b.block.flags, b.block.index};
        Point(d, b.block.base);
        d.texts = {TextOf(b.block.path), TextOf(b.block.name)};
        break;
    case DWG_ENDBLK: d.ints = {b.endblk.block_start}; break;
    case DWG_INSERT:
        d.ints = {b.insert.block, b.insert.has_attributes, b.insert.counts[0], b.insert.counts[1]};
        Point(d, b.insert.insertion);
        // The third scale factor comes after the rotation because the writer lists it there.
        // Putting the three scales together would make correct records compare as different.
        Reals(d, {b.insert.scale[0], b.insert.scale[1], b.insert.rotation, b.insert.scale[2], b.insert.spacing[0],
                  b.insert.spacing[1]});
        break;
    case DWG_ATTDEF:
    case DWG_ATTRIB: {
        const auto& a = b.attribute;
        Point(d, a.insertion);
        Reals(d, {a.height, a.rotation, a.width, a.oblique});
        Point(d, a.alignment);
        // An ATTDEF has three texts and an ATTRIB two. The unused third one must have stayed null,
        // which is checked below.
        for (int i = 0; i < (e.type == DWG_ATTDEF ? 3 : 2); ++i) d.texts.push_back(TextOf(a.texts[i]));
        if (e.type == DWG_ATTRIB) {
            EXPECT_EQ(a.texts[2].text, nullptr);
        }
        d.ints = {a.attribute_flags, a.f, a.style, a.generation, a.horizontal, a.vertical};
        break;
    }
    case DWG_SEQEND: d.ints = {b.seqend.value}; break;
    case DWG_POLYLINE:
        d.ints = {b.polyline.flags,   b.polyline.m_count,   b.polyline.n_count,
                  b.polyline.m_density, b.polyline.n_density, b.polyline.surface_type};
        Reals(d, {b.polyline.start_width, b.polyline.end_width});
        break;
    case DWG_VERTEX:
        Point(d, b.vertex.point);
        Reals(d, {b.vertex.start_width, b.vertex.end_width, b.vertex.bulge, b.vertex.t});
        d.ints = {b.vertex.flags, b.vertex.index_count};
        // The list grows with the record: flags, the count, then that many indices. A VERTEX with
        // flags 0 and indices 5, -6, 7 gives 0, 3, 5, -6, 7.
        for (int i = 0; i < b.vertex.index_count; ++i) d.ints.push_back(b.vertex.indices[i]);
        break;
    case DWG_DIMENSION: {
        const auto& m = b.dimension;
        d.ints = {m.block, m.kind, m.s};
        // Seven points make 21 reals, and the five single values follow them.
        for (const double* p : {m.p1, m.p2, m.p3, m.p4, m.p5, m.p6, m.p7}) Point(d, p);
        d.reals.insert(d.reals.end(), m.r, m.r + 5);
        d.texts = {TextOf(m.text)};
        break;
    }
    case DWG_VPORT_ENTITY:
        Point(d, b.viewport.point);
        Reals(d, {b.viewport.a, b.viewport.b});
        d.ints = {b.viewport.value};
        break;
    default: break;  // SHAPE, LINE3D: the head only
    }
    return d;
}

// What the handler saw of one entity.
struct Seen {
    int type = 0, erased = 0, layer = 0, colour = 0, linetype = 0, extra = 0;
    double elevation = 0, thickness = 0;
    int handle_length = 0;
    unsigned char handle[8] = {};
    std::vector<unsigned char> xdata;
    double extrusion[3] = {};
    uint32_t offset = 0;
    Decoded body;
};

// Copies everything out, so the comparisons made after a pass do not depend on the entity still
// existing once the handler has returned.
Seen SeenOf(const DwgEntity& e)
{
    Seen s;
    s.type = e.type;
    s.erased = e.erased;
    s.layer = e.layer;
    s.colour = e.colour;
    s.linetype = e.linetype;
    s.extra = e.extra;
    s.elevation = e.elevation;
    s.thickness = e.thickness;
    s.handle_length = e.handle_length;
    // All eight bytes are taken whatever the handle's length, so the unused leading ones are
    // compared as well.
    std::memcpy(s.handle, e.handle, 8);
    if (e.xdata) s.xdata.assign(e.xdata, e.xdata + e.xdata_length);
    // The pointer is null exactly when the length is 0; a record with an empty block of extended
    // data must not differ from one without any.
    EXPECT_EQ(e.xdata == nullptr, e.xdata_length == 0);
    std::memcpy(s.extrusion, e.extrusion, sizeof s.extrusion);
    s.offset = e.offset;
    s.body = DecodedOf(e);
    return s;
}

// The handler's record of a pass: each entity seen, and what to answer.
struct Recorder {
    std::vector<Seen> seen;
    std::vector<int> statuses;
    std::function<int(DwgEntityEvent*)> answer;
};

// Needs the context's user data to point at a Recorder. The entity is stored before the answer
// function runs, so that function already finds it in seen, and a block pass started from there
// adds its entities behind it. Without an answer function the result is 0 and the pass goes on.
int RecordingHandler(DwgEntityEvent* event)
{
    auto* r = static_cast<Recorder*>(event->user_data);
    r->seen.push_back(SeenOf(*event->entity));
    r->statuses.push_back(event->status);
    return r->answer ? r->answer(event) : 0;
}

// Counts the fields of a seen entity that differ from the written one.
int WrongFields(const Seen& s, const fx::EntityHeadSpec& h, const fx::WrittenEntity& w, std::string* first)
{
    // Every field is checked even after a mismatch, but only the first one is named. When nothing
    // differs, the caller's string is left untouched.
    int wrong = 0;
    auto check = [&](bool ok, const char* what) {
        if (ok) return;
        if (wrong++ == 0) *first = what;
    };
    check(s.type == h.type, "type");
    check(s.erased == (h.erased ? 1 : 0), "erased");
    // The spec draws the layer from 0 to 65535 while the reader keeps 16 signed bits, so a written
    // 65535 is expected back as -1.
    check(s.layer == static_cast<int16_t>(h.layer), "layer");
    check(s.colour == w.colour, "colour");
    check(s.linetype == w.linetype, "linetype");
    check(s.extra == w.extra, "extra");
    check(s.elevation == w.elevation, "elevation");
    check(s.thickness == w.thickness, "thickness");
    check(s.handle_length == w.handle_length, "handle length");
    check(std::memcmp(s.handle, w.handle, 8) == 0, "handle");
    check(s.xdata == w.xdata, "extended data");
    for (int i = 0; i < 3; ++i) check(s.extrusion[i] == w.extrusion[i], "extrusion");
    check(s.body.texts == w.texts, "texts");
    // Reals are compared exactly, with no tolerance, since reading a stored value back must not
    // change it.
    check(s.body.reals == w.reals, "reals");
    check(s.body.ints == w.ints, "ints");
    return wrong;
}

// Failures answer their own code, so each shows in a call's result; the
// calls are counted.
int g_error_calls = 0;
// With this handler a call that fails with -104 returns -104 instead of the -1 it would give
// without one, so the tests can tell the failures apart by result. The counter is global and has
// to be reset before it is checked.
int EchoHandler(DwgContext*, int code)
{
    ++g_error_calls;
    return code;
}

// A drawing's entities and blocks sections and its BLOCK table.
struct Sections {
    std::string version;
    std::vector<unsigned char> entities, blocks;
    std::vector<uint32_t> block_offsets;
    std::vector<int> block_flags;

    // Builds the table anew from the two vectors at each call, so it reflects offsets that were
    // filled in late. The vectors must have the same length, as the flags are read at the offsets'
    // index.
    std::vector<fx::WrittenEntry> BlockEntries() const
    {
        std::vector<fx::WrittenEntry> entries;
        for (size_t i = 0; i < block_offsets.size(); ++i) {
            fx::WrittenEntry e = fx::Entry(DWG_BLOCK, version, static_cast<int>(i), -1);
            fx::PutFlags(e, block_flags[i]);
            // The offset counts from the start of the blocks section, not from the start of the
            // file.
            fx::PutBlockOffset(e, version, block_offsets[i]);
            entries.push_back(e);
        }
        return entries;
    }
    int EntrySize() const { return fx::EntryLength(DWG_BLOCK, version, 0); }
    // File offsets of the sections, as the drawing lays them.
    uint32_t EntitiesStart() const
    {
        // The entities follow the header and the BLOCK table. This depends on how many blocks
        // there are but not on their content, so it is final once block_offsets has its full size.
        return static_cast<uint32_t>(fx::HeaderLength(version, 205) + block_offsets.size() * EntrySize());
    }
    // Moves with each byte added to the entities, so it may be relied on only after the last
    // entity has been written.
    uint32_t BlocksStart() const { return EntitiesStart() + static_cast<uint32_t>(entities.size()); }
    std::vector<unsigned char> Bytes() const
    {
        std::vector<fx::TableBlob> tables;
        // A drawing without blocks gets no BLOCK table at all, and its entities then start right
        // behind the header.
        if (!block_offsets.empty()) tables.push_back(fx::Table(DWG_BLOCK, BlockEntries(), EntrySize()));
        return fx::Drawing(version, 205, tables, entities, blocks);
    }
    // Starts a block: its entities follow in `blocks`.
    void StartBlock(int flags)
    {
        // The current size of the section is where the new block's first record will land, so this
        // must be called before any of its records is added.
        block_offsets.push_back(static_cast<uint32_t>(blocks.size()));
        block_flags.push_back(flags);
    }
};

// A context with one drawing of these bytes open, its header and tables
// read, and the recording handler installed.
struct Opened {
    // All instances write to the same path, so two of them must not be alive at once in one
    // process. The result of the load is kept for the test to check, because a constructor cannot
    // use gtest's ASSERT macros.
    explicit Opened(const std::vector<unsigned char>& bytes, bool echo = true)
        : path(TempPath("drawing.dwg"))
    {
        EXPECT_TRUE(fx::WriteFile(path, bytes));
        context = DwgNewContext();
        // Installed before the open, so that failures in opening and loading also return their own
        // codes.
        if (echo) DwgSetErrorHandler(context, EchoHandler);
        id = DwgOpenFile(context, path.c_str());
        load = DwgLoadDrawing(context, id);
        DwgSetEntityHandler(context, RecordingHandler);
        // The context now holds a pointer into this object, which therefore must not be copied or
        // moved while the context lives.
        DwgSetUserData(context, &recorder);
    }
    ~Opened()
    {
        // The context goes first because it still has the drawing's stream open.
        DwgFreeContext(&context);
        std::filesystem::remove(path);
    }
    DwgFile* File() const { return DwgFindFile(context, id); }
    // The types in the order they were handed on, nested block passes included, which is what the
    // tests on order compare.
    std::vector<int> Types() const
    {
        std::vector<int> t;
        for (const Seen& s : recorder.seen) t.push_back(s.type);
        return t;
    }

    std::string path;
    DwgContext* context = nullptr;
    int id = -1;
    int load = 0;
    Recorder recorder;
};

// The codes 5, 6, 10 and 18 are left out because they have no decoder and would end a pass.
// Several loops below index this with i % 20, so its length has to stay 20.
const int kDecodedTypes[] = {1, 2, 3, 4, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 19, 20, 21, 22, 23, 24};

// The draws depend on their order and number: adding, removing or moving one changes all records
// after it, and with them the seed files that the last test compares byte for byte. Plain
// remainders are used on purpose-neutral ground: mt19937 gives the same numbers on every standard
// library, while the library's distributions need not.
fx::EntityHeadSpec RandomSpec(std::mt19937& rng, int type, int seed)
{
    fx::EntityHeadSpec h;
    h.type = type;
    h.erased = (rng() & 1) != 0;
    h.head_flags = static_cast<int>(rng() & 0xFF);
    h.field_flags = static_cast<int>(rng() & 0xFFFF);
    // Face records are one VERTEX in two.
    if (type == DWG_VERTEX && (rng() & 1)) h.field_flags |= 16384;
    h.layer = static_cast<int>(rng() & 0xFFFF);
    h.extra_flags = static_cast<int>(rng() & 0xFF);
    // From 0 to 11 bytes, so records without extended data come up as well.
    h.xdata.resize(rng() % 12);
    for (unsigned char& c : h.xdata) c = static_cast<unsigned char>(rng());
    // From 0 to 8 bytes, where 8 is all the entity's handle field can hold. A handle of 9 bytes is
    // refused, as a later test shows.
    h.handle.resize(rng() % 9);
    // The high bit makes every byte nonzero, so a handle stored at the wrong end of its field
    // cannot pass for zero padding.
    for (unsigned char& c : h.handle) c = static_cast<unsigned char>(rng() | 0x80);
    h.pad = static_cast<int>(rng() % 4);
    h.seed = seed;
    return h;
}

struct Expected {
    fx::EntityHeadSpec head;
    fx::WrittenEntity written;
    uint32_t offset;
};

// Compares what a pass handed on with what was written; the number of
// wrong fields, with the first named.
int CountWrong(const std::vector<Seen>& seen, const std::vector<Expected>& expected, std::string* first)
{
    // The string must come in empty, because it also serves as the mark that nothing has been
    // named yet. It then names the first wrong field together with its entity's index and type.
    int wrong = 0;
    // With different counts the pairs would no longer belong together, so this counts as one error
    // and no fields are compared.
    if (seen.size() != expected.size()) {
        *first = "entity count";
        return 1;
    }
    for (size_t i = 0; i < seen.size(); ++i) {
        std::string what;
        const int n = WrongFields(seen[i], expected[i].head, expected[i].written, &what);
        // A wrong offset is named only if the fields were right; it is added to the count either
        // way.
        if (seen[i].offset != expected[i].offset && what.empty()) what = "offset";
        wrong += n + (seen[i].offset != expected[i].offset ? 1 : 0);
        if (first->empty() && !what.empty())
            *first = what + " of entity " + std::to_string(i) + " (type " + std::to_string(seen[i].type) + ")";
    }
    return wrong;
}

TEST(DwgEntityPass, RandomRecordsOfEveryTypeReadBackInBothPasses)
{
    for (const char* version : {"AC1006", "AC1009"}) {
        SCOPED_TRACE(version);
        // A fixed seed for each release, picked by the last character of the version string, so a
        // failing record comes back in the next run.
        std::mt19937 rng(version[5] == '9' ? 1009u : 1006u);
        Sections sec;
        sec.version = version;
        // The blocks' entry flags (no 4, which hides texts, no 128, which
        // skips the block) and their sizes are known before the entities
        // section is laid, so its start is too.
        const int flags[] = {0, 2, 64, 1 | 32};
        // Four empty offsets are put in place first because EntitiesStart counts them. Their
        // values are filled in below, while the blocks are written.
        sec.block_offsets.assign(4, 0);
        sec.block_flags.assign(flags, flags + 4);
        std::vector<Expected> entities;
        // One state runs through the whole section, since a record can depend on earlier ones: a
        // face VERTEX takes its extrusion from the POLYLINE before it. Resetting it between
        // records would produce wrong expectations.
        fx::EntityState state;
        state.version = version;
        uint32_t at = sec.EntitiesStart();
        for (int i = 0; i < 800; ++i) {
            const int type = kDecodedTypes[rng() % std::size(kDecodedTypes)];
            const fx::EntityHeadSpec h = RandomSpec(rng, type, i);
            fx::WrittenEntity w = fx::EntityRecord(h, state);
            sec.entities.insert(sec.entities.end(), w.bytes.begin(), w.bytes.end());
            entities.push_back({h, w, at});
            // Follows the file position record by record, so each expected offset is the sum of
            // the lengths before it.
            at += static_cast<uint32_t>(w.bytes.size());
        }
        std::vector<std::vector<Expected>> blocks(4);
        for (int k = 0; k < 4; ++k) {
            sec.block_offsets[k] = static_cast<uint32_t>(sec.blocks.size());
            // Each block starts with a state of its own. Flags and index are given because the
            // BLOCK entity reports those of its table entry, and the start because the ENDBLK
            // reports it.
            fx::EntityState bs;
            bs.version = version;
            bs.depth = 1;
            bs.block_flags = flags[k];
            bs.block_index = k;
            // The entities are complete at this point, so the start of the blocks section no
            // longer moves.
            bs.block_start = sec.BlocksStart() + sec.block_offsets[k];
            uint32_t pos = bs.block_start;
            // The inner loop draws again whenever an ENDBLK comes up between the first and the
            // last record. One in the middle would end the pass early, and the records behind it
            // would be missing from the comparison.
            for (int i = 0; i < 60; ++i) {
                // A BLOCK first, an ENDBLK last and only there.
                int type = i == 0 ? DWG_BLOCK_START : DWG_ENDBLK;
                while (type == DWG_ENDBLK && i > 0 && i < 59) type = kDecodedTypes[rng() % std::size(kDecodedTypes)];
                const fx::EntityHeadSpec h = RandomSpec(rng, type, 1000 * (k + 1) + i);
                fx::WrittenEntity w = fx::EntityRecord(h, bs);
                sec.blocks.insert(sec.blocks.end(), w.bytes.begin(), w.bytes.end());
                blocks[k].push_back({h, w, pos});
                pos += static_cast<uint32_t>(w.bytes.size());
            }
        }
        Opened d(sec.Bytes());
        ASSERT_EQ(d.load, 0);
        // The entities pass ends at the end of its section with DWG_END, while a block pass ends
        // at the ENDBLK with 0.
        EXPECT_EQ(DwgReadEntities(d.context, d.id), DWG_END);
        EXPECT_EQ(d.context->last_error, 0);
        std::string first;
        EXPECT_EQ(CountWrong(d.recorder.seen, entities, &first), 0) << first;
        EXPECT_EQ(std::count(d.recorder.statuses.begin(), d.recorder.statuses.end(), 0),
                  static_cast<long>(d.recorder.statuses.size()));
        for (int k = 0; k < 4; ++k) {
            // The recorder only ever appends, so the records of the previous pass have to go
            // before the next one is compared.
            d.recorder.seen.clear();
            EXPECT_EQ(DwgReadBlock(d.context, d.id, k, 7), 0) << k;
            first.clear();
            EXPECT_EQ(CountWrong(d.recorder.seen, blocks[k], &first), 0) << "block " << k << ": " << first;
        }
        // After the last pass no reader may still be linked to the drawing.
        EXPECT_EQ(d.File()->readers, nullptr);
    }
}

using fx::Bytes;

// The body of a LINE from (1, 2, 3) to (4, 5, 6), as long as head flag 4 is not set. With that
// flag, the points are read as pairs.
Bytes six_doubles()
{
    Bytes b;
    b.D(1).D(2).D(3).D(4).D(5).D(6);
    return b;
}

// A record: type, head flags, length (-1: the real one), layer, field
// flags, then the rest.
std::vector<unsigned char> Record(int type, int head_flags, int opt, const Bytes& rest, int length = -1)
{
    Bytes r;
    // The head takes 8 bytes: type, head flags, and three 16-bit values for length, layer and
    // field flags. A LINE with six doubles therefore states 8 + 48 = 56. Tests pass a length of
    // their own to make it lie, and 0 counts as such a length because only negative values ask for
    // the real one. The layer is 3 in all these records.
    r.U8(type).U8(head_flags).I16(length < 0 ? 8 + static_cast<int>(rest.b.size()) : length).I16(3).I16(opt);
    r.b.insert(r.b.end(), rest.b.begin(), rest.b.end());
    return r.b;
}

void Append(std::vector<unsigned char>& to, const std::vector<unsigned char>& record)
{
    to.insert(to.end(), record.begin(), record.end());
}

// The entities pass over these records alone.
struct EntitiesOnly {
    // With no block started there is no BLOCK table, and only the entities pass has anything to
    // read.
    EntitiesOnly(const char* version, std::initializer_list<std::vector<unsigned char>> records)
    {
        sec.version = version;
        for (const auto& r : records) Append(sec.entities, r);
    }
    Sections sec;
};

TEST(DwgEntityRecord, EdgeCasesFromHandWrittenBytes)
{
    const double x = 1.25, y = -2.5;
    Bytes six;
    six.D(1).D(2).D(3).D(4).D(5).D(6);
    Bytes handle;
    // One byte for the handle's length, its three bytes, then the points. If the handle were not
    // read, all six coordinates would be off by four bytes.
    handle.U8(3).U8(1).U8(2).U8(3).D(1).D(2).D(3).D(4).D(5).D(6);
    Bytes face;  // no point, no widths; three indices
    // Which indices follow is told by the field flags 32, 64 and 128 of the record below, one for
    // each index.
    face.I16(5).I16(-6).I16(7);
    Bytes text;
    text.D(x).D(y).D(0.5).Text("AB");
    // The order matters. The POLYLINE sets the extrusion that the face VERTEX after it must take
    // over, and the SEQEND ends that before the second VERTEX. The value of the SEQEND is all ones
    // except the lowest bit and is expected back as -2, so it is read as a signed number.
    EntitiesOnly e("AC1009", {
                                 Record(DWG_LINE, 4, 0, Bytes().D(1).D(2).D(3).D(4)),  // 2-D, no elevation read
                                 Record(DWG_LINE, 0, 0, six),                          // head flags 0
                                 Record(DWG_LINE, 32, 0, handle),                      // a 3-byte handle
                                 Record(DWG_POLYLINE, 0, 8, Bytes().D(0.6).D(0).D(0.8)),
                                 Record(DWG_VERTEX, 0, 16384 + 32 + 64 + 128, face),
                                 Record(DWG_SEQEND, 0, 0, Bytes().I32(0xFFFFFFFEu)),
                                 Record(DWG_VERTEX, 0, 0, Bytes().D(x).D(y)),
                                 Record(DWG_TEXT, 0, 0, text),
                                 Record(DWG_SHAPE, 1 | 4, 0, Bytes().U8(9).D(-7).D(0)),
                             });
    Opened d(e.sec.Bytes());
    ASSERT_EQ(d.load, 0);
    EXPECT_EQ(DwgReadEntities(d.context, d.id), DWG_END);
    const auto& s = d.recorder.seen;
    ASSERT_EQ(s.size(), 9u);
    // 2-D LINE: z = 0, elevation untouched.
    EXPECT_EQ(s[0].body.reals, (std::vector<double>{1, 2, 0, 3, 4, 0}));
    EXPECT_EQ(s[0].elevation, 0.0);
    // Head flags 0.
    EXPECT_EQ(s[1].colour, 256);
    // The values an entity takes when its head says nothing about them: linetype -1, elevation and
    // thickness 0, no handle, and extrusion (0, 0, 1).
    EXPECT_EQ(s[1].linetype, -1);
    EXPECT_EQ(s[1].elevation, 0.0);
    EXPECT_EQ(s[1].thickness, 0.0);
    EXPECT_EQ(s[1].handle_length, 0);
    EXPECT_EQ(s[1].layer, 3);
    EXPECT_EQ(s[1].extrusion[0], 0.0);
    EXPECT_EQ(s[1].extrusion[1], 0.0);
    EXPECT_EQ(s[1].extrusion[2], 1.0);
    EXPECT_EQ(s[1].body.reals, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // Handle 01 02 03 right-aligned.
    const unsigned char held[8] = {0, 0, 0, 0, 0, 1, 2, 3};
    EXPECT_EQ(s[2].handle_length, 3);
    EXPECT_EQ(std::memcmp(s[2].handle, held, 8), 0);
    EXPECT_EQ(s[2].body.reals, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // The face record: no point, three indices, the polyline's extrusion.
    EXPECT_EQ(s[4].body.reals, (std::vector<double>{0, 0, 0, 0, 0, 0, 0}));
    // Flags 0, a count of 3 and the three indices, with the negative one keeping its sign.
    EXPECT_EQ(s[4].body.ints, (std::vector<int64_t>{0, 3, 5, -6, 7}));
    // The values come from the POLYLINE's record, as the VERTEX itself stores no extrusion.
    EXPECT_EQ(s[4].extrusion[0], 0.6);
    EXPECT_EQ(s[4].extrusion[2], 0.8);
    // SEQEND keeps its value and resets the state: the next VERTEX has
    // (0, 0, 1).
    EXPECT_EQ(s[5].body.ints, (std::vector<int64_t>{-2}));
    EXPECT_EQ(s[6].extrusion[0], 0.0);
    EXPECT_EQ(s[6].extrusion[2], 1.0);
    EXPECT_EQ(s[6].body.reals, (std::vector<double>{x, y, 0, 0, 0, 0, 0}));
    // TEXT without opt 2: width 1.
    EXPECT_EQ(s[7].body.reals, (std::vector<double>{x, y, 0, 0.5, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(s[7].body.texts, (std::vector<std::string>{"AB"}));
    // SHAPE: colour byte and elevation read, the rest skipped.
    EXPECT_EQ(s[8].colour, 9);
    // The record holds one more double, which is left unread. The pass goes on by the stated
    // length and not by what was decoded.
    EXPECT_EQ(s[8].elevation, -7.0);
}

TEST(DwgEntityRecord, HandlesOfReleaseTenOnlyOutsideBlocks)
{
    // The same LINE with head bit 32 in the entities section (a handle) and
    // in a block (none: its first bytes are the points).
    Bytes with;
    // The length 2, the two handle bytes, then the six coordinates.
    with.U8(2).U8(0xAB).U8(0xCD).D(1).D(2).D(3).D(4).D(5).D(6);
    Sections sec;
    sec.version = "AC1006";
    Append(sec.entities, Record(DWG_LINE, 32, 0, with));
    sec.StartBlock(0);
    Append(sec.blocks, Record(DWG_BLOCK_START, 0, 0, Bytes().D(0).D(0)));
    // The head flag is the same as in the entities section. If a handle were taken here as well,
    // the points would begin at the wrong byte and the comparison of the reals below would fail.
    Append(sec.blocks, Record(DWG_LINE, 32, 0, six_doubles()));
    Append(sec.blocks, Record(DWG_ENDBLK, 0, 0, Bytes()));
    Opened d(sec.Bytes());
    ASSERT_EQ(d.load, 0);
    EXPECT_EQ(DwgReadEntities(d.context, d.id), DWG_END);
    EXPECT_EQ(DwgReadBlock(d.context, d.id, 0, 0), 0);
    const auto& s = d.recorder.seen;
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].handle_length, 2);
    // Handles are right-aligned in their eight bytes, so one of two bytes lies at 6 and 7.
    EXPECT_EQ(s[0].handle[6], 0xAB);
    EXPECT_EQ(s[0].handle[7], 0xCD);
    EXPECT_EQ(s[0].body.reals, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(s[2].handle_length, 0);
    EXPECT_EQ(s[2].body.reals, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // The BLOCK takes its entry's index; ENDBLK the block's start.
    EXPECT_EQ(s[1].body.ints, (std::vector<int64_t>{0, 0}));
    EXPECT_EQ(s[3].body.ints, (std::vector<int64_t>{sec.BlocksStart()}));
}

TEST(DwgEntityRecord, TypesWithoutADecoderEndThePassUnstored)
{
    // Codes inside the table that have no decoder, together with 0 and codes past its end.
    for (int type : {0, 5, 6, 10, 18, 25, 127}) {
        SCOPED_TRACE(type);
        // The LINE before the odd record must arrive. The one behind it must not, even though the
        // record's length is valid and could be used to step over it.
        EntitiesOnly e("AC1009", {Record(DWG_LINE, 0, 0, six_doubles()), Record(type, 0, 0, Bytes().D(1)),
                                  Record(DWG_LINE, 0, 0, six_doubles())});
        Opened d(e.sec.Bytes());
        g_error_calls = 0;
        EXPECT_EQ(DwgReadEntities(d.context, d.id), -1);
        // Such a type is not treated as a failure: the result is a plain -1, the handler is not
        // called and no error stays behind. The echoing handler would otherwise have returned a
        // code.
        EXPECT_EQ(g_error_calls, 0);
        EXPECT_EQ(d.recorder.seen.size(), 1u);
        EXPECT_EQ(d.context->last_error, 0);
    }
}

TEST(DwgEntityRecord, TheTypeTable)
{
    EXPECT_STREQ(DwgEntityTypeName(1), "LINE");
    EXPECT_STREQ(DwgEntityTypeName(22), "3DFACE");
    EXPECT_STREQ(DwgEntityTypeName(24), "VIEWPORT");
    // Code 18 has a name but no size. Knowing a name therefore does not mean that a record can be
    // made for it.
    EXPECT_STREQ(DwgEntityTypeName(18), "ENT18");
    for (int code : {0, 25, -1, 200}) {
        EXPECT_EQ(DwgEntityTypeName(code), nullptr) << code;
        EXPECT_EQ(DwgEntityTypeSize(code), 0u) << code;
        EXPECT_EQ(DwgNewEntityRecord(code), nullptr) << code;
    }
    for (int code : {5, 6, 10, 18}) EXPECT_EQ(DwgEntityTypeSize(code), 0u) << code;
    EXPECT_EQ(DwgEntityTypeByName("DIMENSION"), 23);
    EXPECT_EQ(DwgEntityTypeByName("VERTEX"), 20);
    EXPECT_EQ(DwgEntityTypeByName("vertex"), 0);  // letter case counts
    EXPECT_EQ(DwgEntityTypeByName("VERTE"), 0);
    EXPECT_EQ(DwgEntityTypeByName(""), 0);
    EXPECT_EQ(DwgEntityTypeByName(nullptr), 0);
    // Every named type finds itself; records hold their head and body.
    for (int code = 1; code <= 24; ++code) {
        // Runs for the types without a decoder too, so their names also have to be unique.
        EXPECT_EQ(DwgEntityTypeByName(DwgEntityTypeName(code)), code);
        const size_t size = DwgEntityTypeSize(code);
        // The types without a decoder have no record to check.
        if (size == 0) continue;
        EXPECT_GE(size, offsetof(DwgEntity, body)) << code;
        EXPECT_LE(size, sizeof(DwgEntity)) << code;
        DwgEntity* e = DwgNewEntityRecord(code);
        ASSERT_NE(e, nullptr);
        const auto* bytes = reinterpret_cast<const unsigned char*>(e);
        // The new record is zero over its full size, which the reader's defaults for absent fields
        // can build on.
        EXPECT_EQ(std::count(bytes, bytes + size, 0), static_cast<long>(size));
        DwgFree(e);
    }
    // The size ends exactly with the type's own body. LINE3D has no body, so its record is just
    // the head.
    EXPECT_EQ(DwgEntityTypeSize(DWG_DIMENSION), offsetof(DwgEntity, body) + sizeof(DwgDimensionBody));
    EXPECT_EQ(DwgEntityTypeSize(DWG_LINE3D), offsetof(DwgEntity, body));
}

TEST(DwgPasses, AHandlerAnsweringSevenAtTheThirdEntityEndsThePass)
{
    EntitiesOnly e("AC1009", {Record(DWG_LINE, 0, 0, six_doubles()), Record(DWG_LINE, 0, 0, six_doubles()),
                              Record(DWG_LINE, 0, 0, six_doubles()), Record(DWG_LINE, 0, 0, six_doubles())});
    Opened d(e.sec.Bytes());
    // The recorder stores an entity before asking for the answer, so the size is already 3 while
    // the third entity is being handled.
    d.recorder.answer = [&](DwgEntityEvent*) { return d.recorder.seen.size() == 3 ? 7 : 0; };
    g_error_calls = 0;
    // The handler's answer becomes the result unchanged. Stopping this way is not a failure, so
    // neither the error handler nor last_error is involved.
    EXPECT_EQ(DwgReadEntities(d.context, d.id), 7);
    EXPECT_EQ(d.recorder.seen.size(), 3u);
    EXPECT_EQ(g_error_calls, 0);
    EXPECT_EQ(d.context->last_error, 0);
    EXPECT_EQ(d.File()->readers, nullptr);
    // A pass again starts over; without a handler nothing is handed on and
    // the pass still ends at the section end.
    DwgSetEntityHandler(d.context, nullptr);
    EXPECT_EQ(DwgReadEntities(d.context, d.id), DWG_END);
    // Still 3, so the second pass read all four entities without handing any on.
    EXPECT_EQ(d.recorder.seen.size(), 3u);
}

TEST(DwgPasses, RefusalsOfThePasses)
{
    Sections sec;
    sec.version = "AC1009";
    Append(sec.entities, Record(DWG_LINE, 0, 0, six_doubles()));
    sec.StartBlock(0);
    Append(sec.blocks, Record(DWG_BLOCK_START, 0, 0, Bytes().D(0).D(0)));
    Append(sec.blocks, Record(DWG_ENDBLK, 0, 0, Bytes()));
    sec.StartBlock(128);  // offset past everything: never read
    // Replaces the offset StartBlock recorded. The load must still succeed, because the offset
    // would matter only when the block is read.
    sec.block_offsets.back() = 0x3FFFFFF0u;
    Opened d(sec.Bytes());
    ASSERT_EQ(d.load, 0);
    EXPECT_EQ(DwgReadEntities(nullptr, d.id), -1);
    EXPECT_EQ(DwgReadBlock(nullptr, d.id, 0, 0), -1);
    // These results are the bare codes thanks to the echoing handler. The -110 left pending does
    // not keep the next calls from reporting their own code.
    EXPECT_EQ(DwgReadEntities(d.context, d.id + 1), -110);
    EXPECT_EQ(DwgReadBlock(d.context, d.id + 1, 0, 0), -110);
    EXPECT_EQ(DwgReadBlock(d.context, d.id, 2, 0), -114);  // index = count
    EXPECT_EQ(DwgReadBlock(d.context, d.id, -1, 0), -114);
    EXPECT_EQ(d.context->last_error, -114);
    // Reset so that the checks below start without a pending error.
    d.context->last_error = 0;
    // Flag 128: 0 at once, no handler call, nothing positioned.
    EXPECT_EQ(DwgReadBlock(d.context, d.id, 1, 0), 0);
    EXPECT_TRUE(d.recorder.seen.empty());
    EXPECT_EQ(DwgReadBlock(d.context, d.id, 0, 0), 0);
    EXPECT_EQ(d.Types(), (std::vector<int>{DWG_BLOCK_START, DWG_ENDBLK}));
    // The BLOCK table not read, and the header not read.
    DwgClearTableLoaded(d.context, d.id, DWG_BLOCK);
    EXPECT_EQ(DwgReadBlock(d.context, d.id, 0, 0), -106);
    // The header's bit is cleared directly, and the code is the same as for the missing BLOCK
    // table.
    d.File()->loaded &= ~DWG_HEADER_BIT;
    EXPECT_EQ(DwgReadEntities(d.context, d.id), -106);
    EXPECT_EQ(d.File()->readers, nullptr);
}

TEST(DwgPasses, NestedBlockPassesAndTheOuterPassGoesOn)
{
    Sections sec;
    sec.version = "AC1009";
    Bytes insert0, insert1;
    // An INSERT body is the block's index followed by the insertion point. insert0 names block 0,
    // and block 0 holds insert1, which names block 1, so the nesting is two deep and ends there.
    insert0.I16(0).D(1).D(1);
    insert1.I16(1).D(2).D(2);
    Append(sec.entities, Record(DWG_LINE, 0, 0, six_doubles()));
    Append(sec.entities, Record(DWG_INSERT, 0, 0, insert0));
    Append(sec.entities, Record(DWG_ARC, 0, 0, Bytes().D(0).D(0).D(1).D(0).D(1)));
    sec.StartBlock(0);
    Append(sec.blocks, Record(DWG_BLOCK_START, 0, 0, Bytes().D(0).D(0)));
    Append(sec.blocks, Record(DWG_INSERT, 0, 0, insert1));
    // Head flag 4 makes the point a pair, so z and the angle are both expected as 0.
    Append(sec.blocks, Record(DWG_POINT, 4, 0, Bytes().D(5).D(6)));
    Append(sec.blocks, Record(DWG_ENDBLK, 0, 0, Bytes()));
    sec.StartBlock(2);
    Append(sec.blocks, Record(DWG_BLOCK_START, 0, 0, Bytes().D(0).D(0)));
    Append(sec.blocks, Record(DWG_CIRCLE, 0, 0, Bytes().D(7).D(8).D(9)));
    Append(sec.blocks, Record(DWG_ENDBLK, 0, 0, Bytes()));
    Opened d(sec.Bytes());
    ASSERT_EQ(d.load, 0);
    std::vector<int> nested;
    // Starts a block pass from inside the handler of a running pass. Its result is returned to the
    // outer pass, and 0 lets that one go on. The inner block finishes first, so its result comes
    // first in nested.
    d.recorder.answer = [&](DwgEntityEvent* event) {
        if (event->entity->type != DWG_INSERT) return 0;
        const int result = DwgReadBlock(d.context, d.id, event->entity->body.insert.block, 0);
        nested.push_back(result);
        return result;
    };
    EXPECT_EQ(DwgReadEntities(d.context, d.id), DWG_END);
    EXPECT_EQ(nested, (std::vector<int>{0, 0}));
    // Each INSERT is followed at once by the whole of its block. The POINT and the ARC come after
    // an inner pass has ended, so they show that the outer pass found its place in the file again.
    EXPECT_EQ(d.Types(), (std::vector<int>{DWG_LINE, DWG_INSERT, DWG_BLOCK_START, DWG_INSERT, DWG_BLOCK_START,
                                           DWG_CIRCLE, DWG_ENDBLK, DWG_POINT, DWG_ENDBLK, DWG_ARC}));
    const auto& s = d.recorder.seen;
    // Each block's entities are its own: the inner ENDBLK records the inner
    // block's start, the outer's the outer's; the ARC is the outer pass's.
    EXPECT_EQ(s[4].body.ints, (std::vector<int64_t>{2, 1}));
    // The inner block's start, although the outer block's pass was still open when this ENDBLK was
    // read.
    EXPECT_EQ(s[6].body.ints, (std::vector<int64_t>{sec.BlocksStart() + sec.block_offsets[1]}));
    EXPECT_EQ(s[8].body.ints, (std::vector<int64_t>{sec.BlocksStart()}));
    EXPECT_EQ(s[7].body.reals, (std::vector<double>{5, 6, 0, 0}));
    EXPECT_EQ(s[9].body.reals, (std::vector<double>{0, 0, 0, 1, 0, 1}));
    // Block passes hand on status 0; the entities pass the last error.
    EXPECT_EQ(std::count(d.recorder.statuses.begin(), d.recorder.statuses.end(), 0), 10);
    EXPECT_EQ(d.File()->readers, nullptr);
}

TEST(DwgPasses, TextsOfAnExternalReferenceBlockAreNotHandedOn)
{
    // The second round, with flag 0, is the control: the same records, with all three texts handed
    // on.
    for (int flags : {4, 0}) {
        SCOPED_TRACE(flags);
        Sections sec;
        sec.version = "AC1009";
        sec.StartBlock(flags);
        Bytes text;
        text.D(0).D(0).D(1).Text("hidden");
        Append(sec.blocks, Record(DWG_TEXT, 0, 0, text));  // before the BLOCK: handed on
        // Field flag 2 brings the first text, the path. The name is not stored and is expected
        // back empty.
        Append(sec.blocks, Record(DWG_BLOCK_START, 0, 2, Bytes().D(0).D(0).Text("other.dwg")));
        Append(sec.blocks, Record(DWG_TEXT, 0, 0, text));
        Append(sec.blocks, Record(DWG_LINE, 0, 0, six_doubles()));
        Append(sec.blocks, Record(DWG_TEXT, 0, 0, text));
        Append(sec.blocks, Record(DWG_ENDBLK, 0, 0, Bytes()));
        Opened d(sec.Bytes());
        ASSERT_EQ(d.load, 0);
        EXPECT_EQ(DwgReadBlock(d.context, d.id, 0, 0), 0);
        // The flag comes from the block's table entry but takes effect only from the BLOCK record
        // on. The text before it still arrives, and the LINE between the hidden texts is not
        // affected.
        if (flags == 4)
            EXPECT_EQ(d.Types(), (std::vector<int>{DWG_TEXT, DWG_BLOCK_START, DWG_LINE, DWG_ENDBLK}));
        else
            EXPECT_EQ(d.Types(), (std::vector<int>{DWG_TEXT, DWG_BLOCK_START, DWG_TEXT, DWG_LINE, DWG_TEXT,
                                                   DWG_ENDBLK}));
        ASSERT_GE(d.recorder.seen.size(), 2u);
        EXPECT_EQ(d.recorder.seen[1].body.texts, (std::vector<std::string>{"other.dwg", ""}));
        EXPECT_EQ(d.recorder.seen[1].body.ints, (std::vector<int64_t>{flags, 0}));
    }
}

// Records the file cannot hold: the stated code, nothing handed on for the
// bad record, the entities before it handed on.
TEST(DwgPasses, RecordsTheFileCannotHold)
{
    Bytes nine;
    nine.U8(9);
    for (int i = 0; i < 9; ++i) nine.U8(i + 1);
    nine.D(1).D(2).D(3).D(4).D(5).D(6);
    Bytes five;
    // 40 bytes, where the two points of a LINE need 48.
    five.D(1).D(2).D(3).D(4).D(5);
    Bytes textcut;
    textcut.D(0).D(0).D(1).I16(30).U8('a');  // a text longer than its record
    Bytes xcut;
    xcut.U8(2).I16(40).U8(1);  // extended data longer than its record
    struct Row {
        const char* what;
        std::vector<unsigned char> record;
        int extra_bytes;  // after the record, inside the section
    };
    // The lengths test both ends of the range. 0 and 7 are shorter than the 8-byte head, and 57 is
    // one byte more than the section has left. A pass that stepped on by a length of 0 would meet
    // the same record for ever.
    const Row rows[] = {
        {"length 0", Record(DWG_LINE, 0, 0, six_doubles(), 0), 0},
        {"length 7", Record(DWG_LINE, 0, 0, six_doubles(), 7), 0},
        {"past the section end", Record(DWG_LINE, 0, 0, six_doubles(), 8 + 48 + 1), 0},
        {"a field past the record", Record(DWG_LINE, 0, 0, five), 0},
        {"a handle of 9 bytes", Record(DWG_LINE, 32, 0, nine), 0},
        {"a text past the record", Record(DWG_TEXT, 0, 0, textcut), 0},
        {"extended data past the record", Record(DWG_LINE, 64, 0, xcut), 48},
        {"a 3-D point cut", Record(DWG_LINE, 0, 1, six_doubles()), 0},  // the extrusion is missing
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<unsigned char> rec = row.record;
        // The zeros behind the extended data record put its 40 stated bytes inside the section
        // again, though not inside the record. The check has to use the record's end to catch it.
        rec.insert(rec.end(), static_cast<size_t>(row.extra_bytes), 0);
        EntitiesOnly e("AC1009", {Record(DWG_LINE, 0, 0, six_doubles()), rec});
        Opened d(e.sec.Bytes());
        ASSERT_EQ(d.load, 0);
        g_error_calls = 0;
        EXPECT_EQ(DwgReadEntities(d.context, d.id), -104);
        // One failure is reported once, not again by each level it passes through.
        EXPECT_EQ(g_error_calls, 1);
        EXPECT_EQ(d.recorder.seen.size(), 1u);
        // A damaged record ends the pass with its code but leaves no pending error, unlike the
        // refusals with -114, which stay in last_error.
        EXPECT_EQ(d.context->last_error, 0);
        EXPECT_EQ(d.File()->readers, nullptr);
    }
}

// A handler answering 0 for every failure must not keep a pass on a record
// it cannot read.
TEST(DwgPasses, AnErrorHandlerAnsweringZeroEndsThePass)
{
    EntitiesOnly e("AC1009", {Record(DWG_LINE, 0, 0, six_doubles()), Record(DWG_LINE, 0, 0, six_doubles(), 0)});
    Opened d(e.sec.Bytes());
    // The handler's 0 would normally mean "go on". The second record states length 0, so a pass
    // that took it that way would stay on this record without end.
    DwgSetErrorHandler(d.context, [](DwgContext*, int) { return 0; });
    // The result is the handler's 0 and not DWG_END, so a caller can still tell this from a
    // section read to its end.
    EXPECT_EQ(DwgReadEntities(d.context, d.id), 0);
    EXPECT_EQ(d.recorder.seen.size(), 1u);
}

// Every cut of a drawing through its records: each complete record before
// the cut handed on, then -104, or -3 when nothing is cut; in the block
// pass -104 too, as the ENDBLK is never met.
TEST(DwgPasses, FilesCutAtEveryByteOfTheRecords)
{
    Sections sec;
    sec.version = "AC1009";
    fx::EntityState st;
    st.version = "AC1009";
    std::mt19937 rng(77);
    // Where each record ends, counted from the start of the section.
    std::vector<size_t> ends;
    sec.block_offsets.assign(1, 0);
    sec.block_flags.assign(1, 0);
    for (int i = 0; i < 12; ++i) {
        const fx::WrittenEntity w = fx::EntityRecord(RandomSpec(rng, kDecodedTypes[i % 20], i), st);
        Append(sec.entities, w.bytes);
        ends.push_back(sec.entities.size());
    }
    Append(sec.blocks, Record(DWG_BLOCK_START, 0, 0, Bytes().D(0).D(0)));
    Append(sec.blocks, Record(DWG_ENDBLK, 0, 0, Bytes()));
    const std::vector<unsigned char> whole = sec.Bytes();
    const size_t start = sec.EntitiesStart();
    // The cuts begin at the first entity because the header and the BLOCK table must be whole for
    // the load to succeed. The last round uses the uncut file.
    for (size_t cut = start; cut <= whole.size(); ++cut) {
        const std::vector<unsigned char> bytes(whole.begin(), whole.begin() + static_cast<long>(cut));
        Opened d(bytes);
        ASSERT_EQ(d.load, 0);
        const int result = DwgReadEntities(d.context, d.id);
        // Counts the records that lie wholly before the cut. A cut exactly at a record's end
        // includes that record, and one byte less does not.
        size_t complete = 0;
        while (complete < ends.size() && start + ends[complete] <= cut) ++complete;
        ASSERT_EQ(d.recorder.seen.size(), complete) << cut;
        // Once all twelve entities are there the pass ends normally, even if the blocks section
        // behind them is cut.
        ASSERT_EQ(result, complete == ends.size() ? DWG_END : -104) << cut;
        d.recorder.seen.clear();
        const int block = DwgReadBlock(d.context, d.id, 0, 0);
        // The ENDBLK is the last record of the file, so a single missing byte already breaks the
        // block pass.
        ASSERT_EQ(block, cut == whole.size() ? 0 : -104) << cut;
    }
}

// The fuzz seeds with entities: a drawing of every decoded type under
// varied flags in both releases, with two blocks, the second inserting the
// first.
TEST(DwgPasses, TheFuzzSeedsAreTheWritersDrawings)
{
    const std::string dir = std::string(BRONT_SOURCE_DIR) + "/fuzz/corpus/dwg/";
    // With this variable set, the test writes the seed files before comparing them. It is needed
    // after a change to the writer or to the random draws.
    const bool update = std::getenv("BRONT_UPDATE_DWG_SEEDS") != nullptr;
    for (const char* version : {"AC1006", "AC1009"}) {
        Sections sec;
        sec.version = version;
        std::mt19937 rng(5);
        fx::EntityState st;
        st.version = version;
        // Two rounds through the twenty types, with the flags drawn anew for each record.
        for (int i = 0; i < 40; ++i) {
            // The INSERTs name the second block, which inserts the first.
            if (kDecodedTypes[i % 20] == DWG_INSERT) {
                // A fixed record replaces the random one, whose block index would rarely name one
                // of the two blocks. No numbers are drawn for it, so the records behind it depend
                // on this shortcut too.
                Append(sec.entities, Record(DWG_INSERT, 0, 0, Bytes().I16(1).D(1).D(1)));
                continue;
            }
            Append(sec.entities, fx::EntityRecord(RandomSpec(rng, kDecodedTypes[i % 20], i), st).bytes);
        }
        Bytes insert0;
        // The second block inserts the first and the first inserts nothing, so following the
        // INSERTs comes to an end.
        insert0.I16(0).D(1).D(1);
        sec.StartBlock(0);
        Append(sec.blocks, Record(DWG_BLOCK_START, 0, 0, Bytes().D(0).D(0)));
        Append(sec.blocks, Record(DWG_LINE, 0, 0, six_doubles()));
        Append(sec.blocks, Record(DWG_ENDBLK, 0, 0, Bytes()));
        sec.StartBlock(0);
        Append(sec.blocks, Record(DWG_BLOCK_START, 0, 0, Bytes().D(0).D(0)));
        Append(sec.blocks, Record(DWG_INSERT, 0, 0, insert0));
        Append(sec.blocks, Record(DWG_ENDBLK, 0, 0, Bytes()));
        const std::vector<unsigned char> want = sec.Bytes();
        const std::string name = dir + "entities_" + version + ".dwg";
        if (update) {
            ASSERT_TRUE(fx::WriteFile(name, want));
        }
        // A missing seed file reads as empty and fails the comparison, with its name in the
        // message.
        std::ifstream in(name, std::ios::binary);
        const std::vector<unsigned char> got{std::istreambuf_iterator<char>(in), {}};
        EXPECT_TRUE(got == want) << name;
        // The seed reads whole.
        Opened d(want);
        ASSERT_EQ(d.load, 0);
        EXPECT_EQ(DwgReadEntities(d.context, d.id), DWG_END);
        // All 40 records arrive. The recorder has no answer function here, so the INSERTs are not
        // followed and add nothing to the count.
        EXPECT_EQ(d.recorder.seen.size(), 40u);
        EXPECT_EQ(DwgReadBlock(d.context, d.id, 1, 0), 0);
    }
}

}  // namespace dwg_entity_test
