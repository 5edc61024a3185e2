// The table pass and the lookups against drawings made by the fixture
// writer: every decoded field of every table in both releases, the lookups
// over names, cases, counts and unread tables, the viewport made from the
// header, and tables the file cannot hold.
#include <gtest/gtest.h>

#include "files/dwg/dwg.h"
#include "files/dwg/dwg_alloc.h"
#include "files/dwg/dwg_header.h"
#include "files/dwg/dwg_tables.h"
#include "support/dwg_writer.h"

#include "bront_test_paths.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace dwg_tables_test {

namespace fx = dwgfixture;

// The process id keeps test processes running at the same time apart. Within one process a name
// gives the same path each time, so two Opened objects share one file; a test that makes a second
// one must be done reading through the first.
std::string TempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() /
            ("dwg_tables_test_" + std::to_string(getpid()) + "_" + name))
        .string();
}

// Failures answer their own code, so each shows in a call's result.
int EchoHandler(DwgContext*, int code)
{
    return code;
}

// A context with one drawing of these bytes open and its header read.
struct Opened {
    // The checks are EXPECT because GoogleTest's ASSERT macros return from the function, which a
    // constructor does not allow. A drawing that fails to open therefore goes on into the test
    // body. An Opened must not be copied, since both copies would free the same context.
    explicit Opened(const std::vector<unsigned char>& bytes) : path(TempPath("drawing.dwg"))
    {
        EXPECT_TRUE(fx::WriteFile(path, bytes));
        context = DwgNewContext();
        // Set before the open, so that a failure in opening or in the header already answers its
        // own code.
        DwgSetErrorHandler(context, EchoHandler);
        id = DwgOpenFile(context, path.c_str());
        // DwgReadTable answers DWG_ERR_NOT_READ for a drawing whose header has not been read, so
        // this comes before any table read.
        EXPECT_EQ(DwgReadHeader(context, id), 0);
    }
    ~Opened()
    {
        // The context goes first and the file after it, so the drawing is no longer open when its
        // path is removed.
        DwgFreeContext(&context);
        std::filesystem::remove(path);
    }
    // Looked up afresh on each call, so tests see the file's present state after a read has
    // replaced or dropped an array.
    DwgFile* File() const { return DwgFindFile(context, id); }
    int Loaded(int table) const { return DwgTableLoaded(context, id, table); }

    std::string path;
    DwgContext* context = nullptr;
    int id = -1;
};

// The decoded values of an entry in the writer's field order.
struct Decoded {
    // The three lists are compared position by position with the writer's, so the order inside
    // each list matters, while the order between the lists does not.
    std::vector<int64_t> ints;
    std::vector<double> reals;
    std::vector<std::string> texts;
};

void AddReals(Decoded& d, const double* v, int n)
{
    d.reals.insert(d.reals.end(), v, v + n);
}

// Flattens an entry struct into the lists of Decoded. The pushes must follow the writer's field
// order for each kind of value. A table without a case, such as APPID, gives three empty lists,
// which match a written entry that has no further values.
Decoded DecodedOf(int table, const void* entry)
{
    Decoded d;
    switch (table) {
    // The entry's index is left out here, because the reader supplies it and the file does not;
    // the test compares it on its own.
    case DWG_BLOCK: d.ints.push_back(static_cast<const DwgBlockEntry*>(entry)->offset); break;
    case DWG_DIMSTYLE: {
        const auto* e = static_cast<const DwgDimstyleEntry*>(entry);
        AddReals(d, e->reals, 15);
        for (uint16_t b : e->bytes) d.ints.push_back(b);
        // Built with an explicit length, so the whole raw field is compared, including bytes after
        // a zero. The texts of LTYPE and STYLE are taken up to their first zero instead.
        for (const auto& t : e->texts16) d.texts.emplace_back(reinterpret_cast<const char*>(t), sizeof t);
        for (const auto& t : e->texts33) d.texts.emplace_back(reinterpret_cast<const char*>(t), sizeof t);
        for (int16_t s : e->shorts) d.ints.push_back(s);
        AddReals(d, e->reals2, 2);
        break;
    }
    case DWG_LAYER: {
        const auto* e = static_cast<const DwgLayerEntry*>(entry);
        d.ints = {e->colour, e->l};
        break;
    }
    case DWG_LTYPE: {
        const auto* e = static_cast<const DwgLtypeEntry*>(entry);
        d.texts.emplace_back(e->description);
        d.ints = {e->a, e->dash_count};
        d.reals.push_back(e->p);
        // Takes as many dashes as the decoded count says, so a wrong count also shows as a wrong
        // number of reals.
        AddReals(d, e->dashes, e->dash_count);
        break;
    }
    case DWG_STYLE: {
        const auto* e = static_cast<const DwgStyleEntry*>(entry);
        d.reals = {e->s1, e->s2, e->s3, e->s4};
        d.ints = {e->mode};
        d.texts = {e->font, e->big_font};
        break;
    }
    case DWG_UCS: {
        const auto* e = static_cast<const DwgUcsEntry*>(entry);
        AddReals(d, e->u1, 3);
        AddReals(d, e->u2, 3);
        AddReals(d, e->u3, 3);
        break;
    }
    case DWG_VIEW: {
        const auto* e = static_cast<const DwgViewEntry*>(entry);
        // Two elements of q are listed, because the entry in the file supplies two; the third has
        // to stay zero.
        d.reals = {e->p, e->q[0], e->q[1], e->r, e->s[0], e->s[1], e->s[2], e->t[0], e->t[1], e->t[2],
                   e->u, e->w, e->x, e->y};
        d.ints = {e->m, e->n};
        if (e->q[2] != 0.0) d.reals.push_back(e->q[2]);  // shows as a wrong count
        break;
    }
    case DWG_VIEWPORT: {
        const auto* e = static_cast<const DwgVportEntry*>(entry);
        AddReals(d, e->a, 4);
        AddReals(d, e->b, 3);
        AddReals(d, e->c, 3);
        d.reals.push_back(e->d);
        d.reals.push_back(e->e);
        AddReals(d, e->f, 2);
        AddReals(d, e->g, 4);
        for (int16_t h : e->h) d.ints.push_back(h);
        d.reals.push_back(e->i);
        AddReals(d, e->j, 2);
        AddReals(d, e->k, 2);
        AddReals(d, e->l, 2);
        // The third elements of f and j are not in the file's entry. If either is set, one extra
        // real makes the list lengths differ and WrongFields answers 1000. An entry made from the
        // header does fill f[2], so this function does not suit it.
        if (e->f[2] != 0.0 || e->j[2] != 0.0) d.reals.push_back(1.0);
        break;
    }
    default: break;
    }
    return d;
}

// What the reader is to make of a written entry: texts keep one byte less
// than their field (DIMSTYLE's raw fields keep all), a block offset loses
// its top two bits, a STYLE with mode bit 1 has no big font.
Decoded ExpectedOf(int table, const fx::WrittenEntry& w)
{
    // The texts start empty because they need trimming first; integers and reals are taken over as
    // written.
    Decoded d{w.ints, w.reals, {}};
    for (const std::string& t : w.texts) d.texts.push_back(table == DWG_DIMSTYLE ? t : t.substr(0, t.size() - 1));
    // Keeps the low 30 bits: 0x80000123 and 0x40000123 both become 0x123.
    if (table == DWG_BLOCK) d.ints[0] &= 0x3FFFFFFF;
    // Of the writer's modes 0, 1, 4, 128, 5, 129 and 2, this clears the big font for 1, 5 and 129.
    // Mode 128 keeps both texts in the entry; there it is the font lookups that answer an empty
    // text.
    if (table == DWG_STYLE && (d.ints[0] & 1)) d.texts[1].clear();
    return d;
}

// Counts the differing fields. Lists of unequal length give 1000 at once, both to stand out from
// an ordinary count and because the loops below index both sides by the length of the first.
int WrongFields(const Decoded& got, const Decoded& want)
{
    int wrong = 0;
    if (got.ints.size() != want.ints.size() || got.reals.size() != want.reals.size() ||
        got.texts.size() != want.texts.size())
        return 1000;
    for (size_t i = 0; i < got.ints.size(); ++i) wrong += got.ints[i] != want.ints[i];
    // Compared by their bytes, so the value must come through bit for bit: a NaN equals the same
    // NaN, and -0.0 differs from 0.0.
    for (size_t i = 0; i < got.reals.size(); ++i)
        wrong += std::memcmp(&got.reals[i], &want.reals[i], sizeof(double)) != 0;
    for (size_t i = 0; i < got.texts.size(); ++i) wrong += got.texts[i] != want.texts[i];
    return wrong;
}

// Several tests rely on this number in their literals: the seven block flags, the entries renamed
// by index, the style modes, the descriptors with count 7 and the cut at 7 * 40 bytes. Change them
// together.
constexpr int kEntriesPerTable = 7;

// The size is the room given to each entry in the file and has to be at least the longest entry's
// length, since a table has one entry size for all its entries.
std::vector<fx::WrittenEntry> Entries(int table, const std::string& version, int size)
{
    std::vector<fx::WrittenEntry> v;
    for (int i = 0; i < kEntriesPerTable; ++i) v.push_back(fx::Entry(table, version, i, size));
    return v;
}

// Entries of one table can differ in length, while the descriptor holds a single size, so the
// longest one decides.
int LongestEntry(int table, const std::string& version)
{
    int n = 0;
    for (int i = 0; i < kEntriesPerTable; ++i) n = std::max(n, fx::EntryLength(table, version, i));
    return n;
}

TEST(DwgTablePass, EveryFieldOfEveryTableReadsBack)
{
    for (const char* version : {"AC1006", "AC1009"}) {
        SCOPED_TRACE(version);
        // Kept beside the blobs, because the comparison after the read needs the values and not
        // just the bytes.
        std::vector<std::vector<fx::WrittenEntry>> written(DWG_TABLE_COUNT);
        std::vector<fx::TableBlob> blobs;
        for (int t = 0; t < DWG_TABLE_COUNT; ++t) {
            // Larger than the decoder takes: the rest is ignored.
            const int size = LongestEntry(t, version) + 13;
            written[t] = Entries(t, version, size);
            blobs.push_back(fx::Table(t, written[t], size));
        }
        // One drawing holds all the tables, so a wrong offset or entry size in one descriptor
        // cannot pass unseen as it might with a table alone in its file.
        Opened d(fx::Drawing(version, 205, blobs));
        const bool release11 = std::string(version) == "AC1009";
        for (int t = 0; t < DWG_TABLE_COUNT; ++t) {
            SCOPED_TRACE(t);
            const int result = DwgReadTable(d.context, d.id, t);
            EXPECT_EQ(result, 0);
            if (t == DWG_APPID && !release11) {
                // "AC1006" has no APPID descriptor: an empty table, not read.
                EXPECT_EQ(d.Loaded(t), DWG_NOT_LOADED);
                continue;
            }
            // An ASSERT, because the loop below walks the array and there is none if the table is
            // not loaded.
            ASSERT_EQ(d.Loaded(t), DWG_LOADED);
            const DwgFile* f = d.File();
            ASSERT_EQ(f->held[t], kEntriesPerTable);
            const auto* base = static_cast<const unsigned char*>(f->entries[t]);
            // The array is untyped, so the step from one entry to the next comes from the table
            // info. A size there that differs from the real struct would misplace each entry after
            // the first.
            const size_t size = DwgGetTableInfo(t)->size;
            int wrong = 0;
            for (int i = 0; i < kEntriesPerTable; ++i) {
                const fx::WrittenEntry& w = written[t][i];
                // The entry structs begin with the same head, so it can be read before the table's
                // own type matters.
                const auto* head = reinterpret_cast<const DwgEntryHead*>(base + size * i);
                if (t == DWG_VIEWPORTENT) {
                    // Read for their length and left empty.
                    wrong += head->flags != 0 || head->name[0] != 0 || head->extra != 0;
                    continue;
                }
                wrong += head->flags != w.flags;
                wrong += std::string(head->name) != w.name;
                // The extra short exists in "AC1009" entries; for "AC1006" the reader has to leave
                // 0 and must not take the next field for it.
                wrong += head->extra != (release11 ? w.extra : 0);
                // The index is the entry's place in the table, counted by the reader from 0.
                if (t == DWG_BLOCK) wrong += reinterpret_cast<const DwgBlockEntry*>(head)->index != i;
                wrong += WrongFields(DecodedOf(t, head), ExpectedOf(t, w));
            }
            // Differences are summed over the table, so a broken field gives one failure with a
            // count and not one per entry.
            EXPECT_EQ(wrong, 0);
        }
        // Covers the whole pass, the missing APPID table of "AC1006" included: reading an empty
        // table is not an error.
        EXPECT_EQ(d.context->last_error, 0);
    }
}

TEST(DwgTablePass, TheTableInfoNamesSizesAndBits)
{
    const char* names[] = {"APPID", "BLOCK", "DIMSTYLE", "LAYER", "LTYPE",
                           "STYLE", "UCS", "VIEW", "VIEWPORT", "VIEWPORTENT"};
    // The bits are not simply 1 << t: 32 is skipped, so STYLE at index 5 has 64 and VIEWPORTENT at
    // index 9 has 1024. Code that shifts by the table index would be wrong from STYLE on.
    const uint32_t bits[] = {1, 2, 4, 8, 16, 64, 128, 256, 512, 1024};
    for (int t = 0; t < DWG_TABLE_COUNT; ++t) {
        ASSERT_NE(DwgGetTableInfo(t), nullptr);
        EXPECT_STREQ(DwgGetTableInfo(t)->name, names[t]);
        EXPECT_EQ(DwgGetTableInfo(t)->bit, bits[t]);
        EXPECT_EQ(DwgGetTableInfo(t)->bit, DwgTableBit(t));
    }
    // -1 and 10 are the nearest indices outside the valid range 0 to 9.
    EXPECT_EQ(DwgGetTableInfo(-1), nullptr);
    EXPECT_EQ(DwgGetTableInfo(10), nullptr);
    EXPECT_EQ(sizeof(DwgBlockListItem), 36u);
}

// The entries of the lookup drawing: names, flags and modes the cases ask.
std::vector<unsigned char> LookupDrawing()
{
    const std::string v = "AC1009";
    std::vector<fx::WrittenEntry> layers = Entries(DWG_LAYER, v, 50);
    fx::PutName(layers[1], "WALLS");
    fx::PutName(layers[2], "walls");  // a later match is not the first
    // Fills the 32-byte name field with no room for a terminator; the reader keeps 31 characters.
    fx::PutName(layers[3], std::string(32, 'Q'));
    fx::PutName(layers[4], "ZZ Top");
    // The signs are the ASCII neighbours of the letter ranges: '@' and '[' enclose A to Z, '`' and
    // '{' enclose a to z. Each lies 32 from its partner, as a capital does from its small letter,
    // so a case folding with a range one too wide, or one that just flips that bit, would make '['
    // equal to '{'.
    fx::PutName(layers[5], "az@[`{");
    std::vector<fx::WrittenEntry> blocks = Entries(DWG_BLOCK, v, 45);
    // Each flag stands alone in its entry, so the block list shows for each of them whether it
    // hides a block.
    const int block_flags[kEntriesPerTable] = {0, 1, 4, 2, 16, 128, 64};
    for (int i = 0; i < kEntriesPerTable; ++i) fx::PutFlags(blocks[i], block_flags[i]);
    std::vector<fx::WrittenEntry> ports = Entries(DWG_VIEWPORT, v, 300);
    // Two entries match when case is ignored, and the earlier one is in small letters. An exact
    // comparison would pick entry 4, the right lookup picks entry 2.
    fx::PutName(ports[2], "*active");
    fx::PutName(ports[4], "*ACTIVE");
    // LTYPE and DIMSTYLE are left out and the tests do not read them, which gives the lookups
    // their unread tables.
    return fx::Drawing(v, 205,
                       {fx::Table(DWG_LAYER, layers, 50), fx::Table(DWG_BLOCK, blocks, 45),
                        fx::Table(DWG_STYLE, Entries(DWG_STYLE, v, 250), 250),
                        fx::Table(DWG_VIEWPORT, ports, 300),
                        fx::Table(DWG_APPID, Entries(DWG_APPID, v, 35), 35)});
}

TEST(DwgLookups, NamesIndicesFontsAndTheActiveViewport)
{
    Opened d(LookupDrawing());
    for (int t : {DWG_LAYER, DWG_BLOCK, DWG_STYLE, DWG_VIEWPORT, DWG_APPID})
        ASSERT_EQ(DwgReadTable(d.context, d.id, t), 0);
    // Room for the longest text asked for, a font name of 63 characters and its terminator.
    char name[64];
    // A value no lookup gives, so an index that was left alone can be told from one that was
    // stored.
    int16_t index = -5;
    struct Case {
        const char* what;
        int result;
        int expected;
        std::string got;
        std::string want;
    };
    std::vector<Case> cases;
    // The lookup runs as an argument, before this body, so the buffer already holds its answer.
    // The text is copied because the next call reuses the buffer, and it is read just for result
    // 0, since a refused call need not have filled it.
    auto named = [&](const char* what, int result, int expected, const std::string& want) {
        cases.push_back({what, result, expected, result == 0 ? std::string(name) : std::string(), want});
    };
    named("layer 0", DwgGetLayerName(d.context, d.id, 0, name), 0, "Layer_Ent0");
    named("layer 32 chars", DwgGetLayerName(d.context, d.id, 3, name), 0, std::string(31, 'Q'));
    // The count is the first index past the end, as the entries run from 0 to 6.
    named("layer at count", DwgGetLayerName(d.context, d.id, kEntriesPerTable, name), DWG_ERR_TABLE_INDEX, "");
    named("layer -1", DwgGetLayerName(d.context, d.id, -1, name), DWG_ERR_TABLE_INDEX, "");
    named("entry name", DwgGetTableEntryName(d.context, d.id, DWG_VIEWPORT, 4, name), 0, "*ACTIVE");
    // A bad table number answers the same code as a bad entry index.
    named("entry name table 10", DwgGetTableEntryName(d.context, d.id, 10, 0, name), DWG_ERR_TABLE_INDEX, "");
    named("block 6", DwgGetBlockName(d.context, d.id, 6, name), 0, "Block_Ent6");
    named("appid 2", DwgGetAppidName(d.context, d.id, 2, name), 0, "Appid_Ent2");
    named("style 5", DwgGetStyleName(d.context, d.id, 5, name), 0, "Style_Ent5");
    named("ltype unread", DwgGetLtypeName(d.context, d.id, 0, name), DWG_ERR_TABLE_NOT_READ, "");
    named("dimstyle unread", DwgGetDimstyleName(d.context, d.id, 0, name), DWG_ERR_TABLE_NOT_READ, "");
    named("unknown id", DwgGetLayerName(d.context, 77, 0, name), DWG_ERR_ID, "");
    named("table name", DwgGetTableName(d.context, d.id, 9, name), 0, "VIEWPORTENT");
    named("table name 10", DwgGetTableName(d.context, d.id, 10, name), DWG_ERR_TABLE_INDEX, "");
    // Style modes of the writer by entry: 0, 1, 4, 128, 5, 129, 2.
    const std::string font = fx::Entry(DWG_STYLE, "AC1009", 0, -1).texts[0].substr(0, 63);
    // Font fields are 64 bytes, of which the reader keeps 63.
    const std::string big = fx::Entry(DWG_STYLE, "AC1009", 0, -1).texts[1].substr(0, 63);
    named("font mode 0", DwgGetStyleFont(d.context, d.id, 0, name), 0, font);
    named("big font mode 0", DwgGetStyleBigFont(d.context, d.id, 0, name), 0, big);
    // A missing font is a success with an empty text, not an error. With mode bit 1 the big font
    // is missing and the font itself stays.
    named("big font mode 1", DwgGetStyleBigFont(d.context, d.id, 1, name), 0, "");
    named("font mode 1", DwgGetStyleFont(d.context, d.id, 1, name), 0,
          fx::Entry(DWG_STYLE, "AC1009", 1, -1).texts[0].substr(0, 63));
    named("big font mode 4", DwgGetStyleBigFont(d.context, d.id, 2, name), 0,
          fx::Entry(DWG_STYLE, "AC1009", 2, -1).texts[1].substr(0, 63));
    // With mode 128 both texts come back empty, although the entry still holds what the file had.
    named("font mode 128", DwgGetStyleFont(d.context, d.id, 3, name), 0, "");
    named("big font mode 128", DwgGetStyleBigFont(d.context, d.id, 3, name), 0, "");
    named("big font mode 2", DwgGetStyleBigFont(d.context, d.id, 6, name), 0,
          fx::Entry(DWG_STYLE, "AC1009", 6, -1).texts[1].substr(0, 63));
    named("font at count", DwgGetStyleFont(d.context, d.id, 7, name), DWG_ERR_TABLE_INDEX, "");
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.what;
        EXPECT_EQ(c.got, c.want) << c.what;
    }

    struct Find {
        // The six find functions share this signature, so one table of cases can drive them.
        int (*call)(DwgContext*, int, const char*, int16_t*);
        const char* name;
        int result;
        int index;
    };
    // Must outlive the table below, which keeps its c_str() pointer. It finds entry 3, written as
    // 32 capital Qs, because the stored name has 31.
    static const std::string q31(31, 'q');
    // Names match whole and without regard to case: "walls" and "WALLS" both give 1, the first of
    // two matches, while the prefix "Layer_Ent" and the empty name find nothing. Each failing row
    // expects the index to stay at -5.
    const Find finds[] = {
        {DwgFindLayer, "zz tOP", 0, 4},         {DwgFindLayer, "AZ@[`{", 0, 5},
        {DwgFindLayer, "az@{`[", -1, -5},       {DwgFindLayer, "walls", 0, 1},          {DwgFindLayer, "WALLS", 0, 1},
        {DwgFindLayer, "layer_ent6", 0, 6},     {DwgFindLayer, "Layer_Ent", -1, -5},
        {DwgFindLayer, "", -1, -5},             {DwgFindLayer, q31.c_str(), 0, 3},
        {DwgFindBlock, "BLOCK_ENT2", 0, 2},     {DwgFindAppid, "appid_ent6", 0, 6},
        {DwgFindStyle, "style_ent0", 0, 0},     {DwgFindLtype, "x", DWG_ERR_TABLE_NOT_READ, -5},
        {DwgFindDimstyle, "x", DWG_ERR_TABLE_NOT_READ, -5},
    };
    for (const Find& f : finds) {
        index = -5;
        // Cleared for each case, so the check on last_error below sees what this call stored and
        // not what an earlier refusal left.
        d.context->last_error = 0;
        EXPECT_EQ(f.call(d.context, d.id, f.name, &index), f.result) << f.name;
        EXPECT_EQ(index, f.index) << f.name;
        // Not found stores nothing.
        if (f.result == -1) {
            EXPECT_EQ(d.context->last_error, 0) << f.name;
        }
    }

    d.context->last_error = 0;
    const DwgVportEntry* active = nullptr;
    ASSERT_EQ(DwgGetActiveVport(d.context, d.id, &active), 0);
    // The answer points into the table's own array and is no copy, so it lasts no longer than that
    // array, which a new read replaces.
    EXPECT_EQ(active, static_cast<const DwgVportEntry*>(d.File()->entries[DWG_VIEWPORT]) + 2);
    EXPECT_EQ(DwgTableCount(d.context, d.id, DWG_LAYER), kEntriesPerTable);
    // An unread table counts 0 entries.
    EXPECT_EQ(DwgTableCount(d.context, d.id, DWG_LTYPE), 0);
}

TEST(DwgLookups, BlockListLeavesOutFlaggedBlocks)
{
    Opened d(LookupDrawing());
    DwgBlockListItem* list = nullptr;
    int count = -1;
    EXPECT_EQ(DwgListBlocks(d.context, d.id, &list, &count), DWG_ERR_TABLE_NOT_READ);
    // DwgReadTable hands a pending code to the handler before anything else, and EchoHandler would
    // return it. Without this reset the read below would answer DWG_ERR_TABLE_NOT_READ.
    d.context->last_error = 0;
    ASSERT_EQ(DwgReadTable(d.context, d.id, DWG_BLOCK), 0);
    ASSERT_EQ(DwgListBlocks(d.context, d.id, &list, &count), 0);
    // Flags 0, 1, 4, 2, 16, 128, 64: entries 0, 3 and 6 are ordinary.
    ASSERT_EQ(count, 3);
    const int kept[] = {0, 3, 6};
    for (int i = 0; i < 3; ++i) {
        const fx::WrittenEntry w = fx::Entry(DWG_BLOCK, "AC1009", kept[i], -1);
        EXPECT_EQ(std::string(list[i].name), w.name);
        // Compared as unsigned with the top two bits removed, as the written offsets carry one of
        // them.
        EXPECT_EQ(static_cast<uint32_t>(list[i].offset), static_cast<uint32_t>(w.ints[0]) & 0x3FFFFFFFu);
    }
    // Odd entries carry the top bit, even ones the next.
    EXPECT_EQ(static_cast<uint32_t>(fx::Entry(DWG_BLOCK, "AC1009", 3, -1).ints[0]) >> 30, 2u);
    // The list belongs to the caller and is released with DwgFree.
    DwgFree(list);
    // The table is read by now, so the -1 comes from the missing list pointer.
    EXPECT_EQ(DwgListBlocks(d.context, d.id, nullptr, &count), -1);
}

TEST(DwgLookups, BlockListOfOnlyFlaggedBlocksIsEmpty)
{
    std::vector<fx::WrittenEntry> blocks = Entries(DWG_BLOCK, "AC1009", 45);
    for (auto& b : blocks) fx::PutFlags(b, 1 | 4);
    Opened d(fx::Drawing("AC1009", 205, {fx::Table(DWG_BLOCK, blocks, 45)}));
    ASSERT_EQ(DwgReadTable(d.context, d.id, DWG_BLOCK), 0);
    // The list pointer starts off non-null and the count at -1, so the null and the 0 below must
    // have been stored by the call.
    DwgBlockListItem dummy{};
    DwgBlockListItem* list = &dummy;
    int count = -1;
    EXPECT_EQ(DwgListBlocks(d.context, d.id, &list, &count), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0);
}

TEST(DwgLookups, NoActiveViewportAmongTheEntries)
{
    Opened d(fx::Drawing("AC1009", 205, {fx::Table(DWG_VIEWPORT, Entries(DWG_VIEWPORT, "AC1009", 300), 300)}));
    const DwgVportEntry* active = nullptr;
    EXPECT_EQ(DwgGetActiveVport(d.context, d.id, &active), DWG_ERR_TABLE_NOT_READ);
    d.context->last_error = 0;
    ASSERT_EQ(DwgReadTable(d.context, d.id, DWG_VIEWPORT), 0);
    d.context->last_error = 0;
    // Entries without a "*ACTIVE" among them answer a plain -1 with no error stored. The viewport
    // made from the header appears for a VIEWPORT table with no entries at all.
    EXPECT_EQ(DwgGetActiveVport(d.context, d.id, &active), -1);
    EXPECT_EQ(d.context->last_error, 0);
    EXPECT_EQ(active, nullptr);
}

// Header doubles and shorts of the longest header, rewritten in a variant.
void PutReal(std::vector<unsigned char>& bytes, int format, int at, int element, double value)
{
    // Fields are named by their offset in the longest header; FieldOffset turns that into the
    // place in the given format. Element 1 lies 8 bytes after element 0.
    const fx::Field* f = fx::FieldAt(at);
    ASSERT_NE(f, nullptr) << at;
    const int place = fx::FieldOffset(*f, "AC1009", format) + 8 * element;
    // Copied by bytes, because the place in the file need not be aligned for a double.
    std::memcpy(&bytes[place], &value, 8);
}

double HeaderReal(int at, int element)
{
    // Works from the field's description and not from the drawing's bytes, so a value rewritten by
    // PutReal does not show here. The offset must be that of a known field, as the pointer is used
    // unchecked.
    return fx::RealValue(*fx::FieldAt(at), element);
}

int16_t HeaderShort(int at)
{
    return static_cast<int16_t>(fx::IntValue(*fx::FieldAt(at), 0));
}

TEST(DwgActiveVport, MadeFromTheHeaderInTheLongestAndAShortVariant)
{
    for (int format : {205, 80}) {
        SCOPED_TRACE(format);
        std::vector<unsigned char> bytes = fx::Drawing("AC1009", format, {});
        // (a - b) / c = (-10.5 - 0.5) / 2 = -5.5: truncated toward zero.
        PutReal(bytes, format, 184, 1, -10.5);
        PutReal(bytes, format, 168, 1, 0.5);
        PutReal(bytes, format, 224, 0, 2.0);
        Opened d(bytes);
        // An unread table is refused before the null pointer matters.
        EXPECT_EQ(DwgGetActiveVport(d.context, d.id, nullptr), DWG_ERR_TABLE_NOT_READ);
        d.context->last_error = 0;
        ASSERT_EQ(DwgReadTable(d.context, d.id, DWG_VIEWPORT), 0);
        // Unlike the other tables, an empty VIEWPORT counts as loaded after a read, because it
        // then holds the entry made from the header.
        EXPECT_EQ(d.Loaded(DWG_VIEWPORT), DWG_LOADED);
        const DwgVportEntry* v = nullptr;
        ASSERT_EQ(DwgGetActiveVport(d.context, d.id, &v), 0);
        EXPECT_EQ(v->head.flags, 64);
        EXPECT_STREQ(v->head.name, "*ACTIVE");
        EXPECT_EQ(v->head.extra, -1);
        // Listed in the same order as got_reals below. The value for e is the literal 2.0, as
        // PutReal rewrote that field. The third element of f comes from the header, while that of
        // j is 0.
        const double want_reals[] = {
            0, 0, 1, 1,                                                            // a
            HeaderReal(1091, 0), HeaderReal(1091, 1), HeaderReal(1091, 2),         // b
            HeaderReal(569, 0), HeaderReal(569, 1), HeaderReal(569, 2),            // c
            HeaderReal(1123, 0), 2.0,                                              // d, e
            HeaderReal(200, 0), HeaderReal(200, 1), HeaderReal(200, 2),            // f
            1.5, HeaderReal(1115, 0), HeaderReal(1131, 0), HeaderReal(1139, 0),    // g
            HeaderReal(266, 0),                                                    // i
            HeaderReal(250, 0), HeaderReal(250, 1), 0,                             // j
            HeaderReal(234, 0), HeaderReal(234, 1), HeaderReal(280, 0), HeaderReal(280, 1),  // k, l
        };
        const double got_reals[] = {v->a[0], v->a[1], v->a[2], v->a[3], v->b[0], v->b[1], v->b[2],
                                    v->c[0], v->c[1], v->c[2], v->d,    v->e,    v->f[0], v->f[1],
                                    v->f[2], v->g[0], v->g[1], v->g[2], v->g[3], v->i,    v->j[0],
                                    v->j[1], v->j[2], v->k[0], v->k[1], v->l[0], v->l[1]};
        // Catches a value added to one list and not to the other before the loop can run past the
        // shorter one.
        static_assert(sizeof want_reals == sizeof got_reals);
        int wrong = 0;
        for (size_t i = 0; i < std::size(want_reals); ++i) {
            wrong += want_reals[i] != got_reals[i];
            if (want_reals[i] != got_reals[i]) ADD_FAILURE() << "real " << i;
        }
        // The -5 is the truncated -5.5 worked out above; rounding down would give -6.
        const int16_t want_h[] = {HeaderShort(1147), -5, HeaderShort(833), HeaderShort(1294), 0, 0, 0,
                                  HeaderShort(276)};
        // The message counts from 1, so v->h[1] is reported as h2.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(v->h[i], want_h[i]) << "h" << i + 1;
        EXPECT_EQ(wrong, 0);
        // Index lookups follow the file's count, which is 0.
        char name[32];
        EXPECT_EQ(DwgGetTableEntryName(d.context, d.id, DWG_VIEWPORT, 0, name), DWG_ERR_TABLE_INDEX);
    }
}

TEST(DwgActiveVport, H2OfAZeroOrHugeDivisor)
{
    struct Row {
        double a, b, c;
        int16_t h2;
    };
    // A quotient is cut toward zero, then held to the 16-bit range: 7.9 gives 7, -7.9 gives -7,
    // 1e9 gives 32767 and -1e9 gives -32768. Where no finite quotient exists the answer is 0: 1 /
    // 0, 0 / 0, a NaN operand, and 2e300 / 1e-300, which overflows a double though its divisor is
    // not zero.
    const Row rows[] = {
        {7.9, 0.0, 1.0, 7},     {-7.9, 0.0, 1.0, -7},          {1.0, 1.0, 0.0, 0},
        {1.0, 0.0, 0.0, 0},     {1e300, -1e300, 1e-300, 0},    {1e9, 0.0, 1.0, 32767},
        {-1e9, 0.0, 1.0, -32768}, {NAN, 0.0, 1.0, 0},          {32767.9, 0.0, 1.0, 32767},
    };
    for (const Row& r : rows) {
        std::vector<unsigned char> bytes = fx::Drawing("AC1009", 205, {});
        PutReal(bytes, 205, 184, 1, r.a);
        PutReal(bytes, 205, 168, 1, r.b);
        PutReal(bytes, 205, 224, 0, r.c);
        Opened d(bytes);
        ASSERT_EQ(DwgReadTable(d.context, d.id, DWG_VIEWPORT), 0);
        const DwgVportEntry* v = nullptr;
        ASSERT_EQ(DwgGetActiveVport(d.context, d.id, &v), 0);
        EXPECT_EQ(v->h[1], r.h2) << r.a << " " << r.b << " " << r.c;
    }
}

TEST(DwgTablePass, EmptyTablesStayNotReadAndReadingAgainReplaces)
{
    Opened d(fx::Drawing("AC1009", 205, {fx::Table(DWG_LAYER, Entries(DWG_LAYER, "AC1009", 40), 40)}));
    char name[32];
    // The second round reads LAYER while the array of the first is still held.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(DwgReadTable(d.context, d.id, DWG_LTYPE), 0);
        // The read succeeds, yet with no entries the table stays unloaded, so lookups answer "not
        // read" and not a bad index.
        EXPECT_EQ(d.Loaded(DWG_LTYPE), DWG_NOT_LOADED);
        EXPECT_EQ(d.File()->entries[DWG_LTYPE], nullptr);
        EXPECT_EQ(DwgGetLtypeName(d.context, d.id, 0, name), DWG_ERR_TABLE_NOT_READ);
        d.context->last_error = 0;
        // Read twice: the old array goes (the leak checker watches).
        EXPECT_EQ(DwgReadTable(d.context, d.id, DWG_LAYER), 0);
        EXPECT_EQ(DwgGetLayerName(d.context, d.id, 6, name), 0);
        EXPECT_STREQ(name, "Layer_Ent6");
    }
}

TEST(DwgTablePass, LoadedBitsByHand)
{
    Opened d(fx::Drawing("AC1009", 205, {fx::Table(DWG_LAYER, Entries(DWG_LAYER, "AC1009", 40), 40)}));
    char name[32];
    // Marked without a read: nothing is held, so no index answers.
    EXPECT_EQ(DwgMarkTableLoaded(d.context, d.id, DWG_LAYER), 0);
    EXPECT_EQ(d.Loaded(DWG_LAYER), DWG_LOADED);
    // The loaded bit is checked first and the count of held entries second, so the code changes
    // from "not read" to a bad index.
    EXPECT_EQ(DwgGetLayerName(d.context, d.id, 0, name), DWG_ERR_TABLE_INDEX);
    int16_t index = 0;
    EXPECT_EQ(DwgFindLayer(d.context, d.id, "Layer_Ent0", &index), -1);
    d.context->last_error = 0;
    EXPECT_EQ(DwgReadTable(d.context, d.id, DWG_LAYER), 0);
    // Cleared: lookups refuse, the array stays until re-read or close.
    EXPECT_EQ(DwgClearTableLoaded(d.context, d.id, DWG_LAYER), 0);
    EXPECT_EQ(d.Loaded(DWG_LAYER), DWG_NOT_LOADED);
    EXPECT_EQ(DwgGetLayerName(d.context, d.id, 0, name), DWG_ERR_TABLE_NOT_READ);
    // Setting the bit again brings the kept entries back without a read.
    EXPECT_EQ(DwgMarkTableLoaded(d.context, d.id, DWG_LAYER), 0);
    EXPECT_EQ(DwgGetLayerName(d.context, d.id, 0, name), 0);
    EXPECT_EQ(DwgClearTableLoaded(d.context, d.id, DWG_LAYER), 0);
    d.context->last_error = 0;
    EXPECT_EQ(DwgReadTable(d.context, d.id, DWG_LAYER), 0);  // replaces the kept array
    // An unknown id answers -1 and stores nothing.
    EXPECT_EQ(DwgMarkTableLoaded(d.context, 99, DWG_LAYER), -1);
    EXPECT_EQ(DwgClearTableLoaded(d.context, 99, DWG_LAYER), -1);
    EXPECT_EQ(d.context->last_error, 0);
    // A bad table number, by contrast, is stored as an error.
    EXPECT_EQ(DwgMarkTableLoaded(d.context, d.id, 10), DWG_ERR_TABLE_INDEX);
    EXPECT_EQ(d.context->last_error, DWG_ERR_TABLE_INDEX);
    EXPECT_EQ(DwgMarkTableLoaded(nullptr, d.id, DWG_LAYER), -1);
}

// Counts over the whole of RefusalsInOrder, the one test that installs this handler.
int CountingHandlerCalls = 0;
int CountingHandler(DwgContext*, int code)
{
    ++CountingHandlerCalls;
    return code;
}

TEST(DwgTablePass, RefusalsInOrder)
{
    const std::vector<unsigned char> bytes =
        fx::Drawing("AC1009", 205, {fx::Table(DWG_LAYER, Entries(DWG_LAYER, "AC1009", 40), 40)});
    // Opened by hand, because Opened would read the header and the refusal for an unread header
    // could not be reached.
    const std::string path = TempPath("refusals.dwg");
    ASSERT_TRUE(fx::WriteFile(path, bytes));
    DwgContext* c = DwgNewContext();
    DwgSetErrorHandler(c, CountingHandler);
    const int id = DwgOpenFile(c, path.c_str());
    EXPECT_EQ(DwgReadTable(nullptr, id, DWG_LAYER), -1);
    EXPECT_EQ(DwgReadTable(c, id, 10), DWG_ERR_TABLE_INDEX);
    EXPECT_EQ(DwgReadTable(c, id, -1), DWG_ERR_TABLE_INDEX);
    c->last_error = 0;
    // The context has one drawing open, so the next id is unknown.
    EXPECT_EQ(DwgReadTable(c, id + 1, DWG_LAYER), DWG_ERR_ID);
    // The pending code goes to the handler again before the header check.
    EXPECT_EQ(DwgReadTable(c, id, DWG_LAYER), DWG_ERR_ID);
    c->last_error = 0;
    EXPECT_EQ(DwgReadTable(c, id, DWG_LAYER), DWG_ERR_NOT_READ);
    c->last_error = 0;
    ASSERT_EQ(DwgReadHeader(c, id), 0);
    EXPECT_EQ(DwgReadTable(c, id, DWG_LAYER), 0);
    // One call each for table 10, table -1, the unknown id, the pending code and the unread
    // header. The null context has no handler to call, and the good reads add nothing.
    EXPECT_EQ(CountingHandlerCalls, 5);
    DwgFreeContext(&c);
    std::filesystem::remove(path);
}

// A drawing whose LAYER descriptor says what the row says.
TEST(DwgTablePass, TablesTheFileCannotHold)
{
    const std::string v = "AC1009";
    const std::vector<unsigned char> good = fx::Drawing(v, 205, {fx::Table(DWG_LAYER, Entries(DWG_LAYER, v, 40), 40)});
    // The first table starts right behind the header, so this is the true offset of LAYER.
    const uint32_t at = static_cast<uint32_t>(fx::HeaderLength(v, 205));
    struct Row {
        const char* what;
        fx::Descriptor desc;
        int result;
        bool allocates;  // a refused count or place is refused before the array
    };
    // Seven entries of 40 bytes take 280; eight need 320, more than the file has. With size 0 any
    // count takes no room, so 65,536 has to be refused by the limit on the count itself, while
    // seven such entries pass and fail in decoding. Offset 2^32 - 1 plus 40 would wrap to 39 in 32
    // bits and seem to fit. A LAYER entry needs 39 bytes: 36 runs out after the array is made, 39
    // is just enough.
    const Row rows[] = {
        {"as written", {40, 7, at}, 0, true},
        {"count 2^32 - 1", {40, 0xFFFFFFFFu, at}, DWG_ERR_SHORT, false},
        {"count 65,536", {0, 65536, at}, DWG_ERR_SHORT, false},
        {"count 65,536 of size 1", {1, 65536, at}, DWG_ERR_SHORT, false},
        {"one entry too many", {40, 8, at}, DWG_ERR_SHORT, false},
        {"offset past the end", {40, 1, at + 10000}, DWG_ERR_SHORT, false},
        {"offset at 2^32 - 1", {40, 1, 0xFFFFFFFFu}, DWG_ERR_SHORT, false},
        {"entry shorter than its fields", {36, 7, at}, DWG_ERR_SHORT, true},
        {"entry of the fields exactly", {39, 7, at}, 0, true},
        {"entry of size 0", {0, 7, at}, DWG_ERR_SHORT, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<unsigned char> bytes = good;
        fx::SetDescriptor(bytes, v, 205, DWG_LAYER, r.desc);
        // Opened before the counting starts, so the context's own allocations are not in the
        // count.
        Opened d(bytes);
        DwgAllocFailAt(1000000);  // counts the allocations, fails none here
        EXPECT_EQ(DwgReadTable(d.context, d.id, DWG_LAYER), r.result);
        // A good read makes one allocation, the array. A count or place that cannot fit must be
        // refused with none, so that a false count cannot ask for a huge block.
        EXPECT_EQ(DwgAllocCount(), r.allocates ? 1 : 0);
        DwgAllocFailAt(0);
        EXPECT_EQ(d.Loaded(DWG_LAYER), r.result == 0 ? DWG_LOADED : DWG_NOT_LOADED);
        if (r.result != 0) {
            // Holds as well for the rows that did allocate: an array whose decoding failed must
            // not stay behind.
            EXPECT_EQ(d.File()->entries[DWG_LAYER], nullptr);
            EXPECT_EQ(d.context->last_error, r.result);
        }
    }
}

// The largest count a 16-bit index reaches reads whole.
TEST(DwgTablePass, AHugeTableOfTheLargestCount)
{
    const std::string v = "AC1006";
    const int size = fx::EntryLength(DWG_LAYER, v, 0);
    const fx::WrittenEntry e = fx::Entry(DWG_LAYER, v, 0, size);
    // Put together by hand from one repeated entry, with the count set apart from the bytes.
    fx::TableBlob blob{DWG_LAYER, size, 65535, {}};
    for (int i = 0; i < 65535; ++i) blob.bytes.insert(blob.bytes.end(), e.bytes.begin(), e.bytes.end());
    Opened d(fx::Drawing(v, 205, {blob}));
    ASSERT_EQ(DwgReadTable(d.context, d.id, DWG_LAYER), 0);
    EXPECT_EQ(d.File()->held[DWG_LAYER], 65535);
    char name[32];
    // The highest index, 65534, must not be cut to a signed 16-bit value, which would make it -2.
    EXPECT_EQ(DwgGetLayerName(d.context, d.id, 65534, name), 0);
    EXPECT_EQ(std::string(name), e.name);
    EXPECT_EQ(DwgGetLayerName(d.context, d.id, 65535, name), DWG_ERR_TABLE_INDEX);
    // One more entry, all of them in the file: the count alone refuses it.
    blob.count = 65536;
    // The bytes grow with the count, so the check against the file's end has nothing to refuse.
    blob.bytes.insert(blob.bytes.end(), e.bytes.begin(), e.bytes.end());
    Opened more(fx::Drawing(v, 205, {blob}));
    EXPECT_EQ(DwgReadTable(more.context, more.id, DWG_LAYER), DWG_ERR_SHORT);
    EXPECT_EQ(more.Loaded(DWG_LAYER), DWG_NOT_LOADED);
}

TEST(DwgTablePass, AFailedReadLeavesTheTableNotRead)
{
    const std::string v = "AC1009";
    Opened d(fx::Drawing(v, 205, {fx::Table(DWG_LAYER, Entries(DWG_LAYER, v, 40), 40)}));
    ASSERT_EQ(DwgReadTable(d.context, d.id, DWG_LAYER), 0);
    // The descriptor now says one entry more than the file holds.
    d.File()->tables[DWG_LAYER].count = 8;
    // Eight entries of 40 bytes need 320 where the file has 280. The array of the good read goes
    // too, so no lookup can answer from old entries.
    EXPECT_EQ(DwgReadTable(d.context, d.id, DWG_LAYER), DWG_ERR_SHORT);
    EXPECT_EQ(d.Loaded(DWG_LAYER), DWG_NOT_LOADED);
    EXPECT_EQ(d.File()->entries[DWG_LAYER], nullptr);
}

TEST(DwgTablePass, DashesBeyondFifteenAreDropped)
{
    const std::string v = "AC1006";
    fx::WrittenEntry e = fx::Entry(DWG_LTYPE, v, 0, -1);
    // Rewrite the dash count to 200 and give the entry room for all of them.
    const size_t count_at = 1 + 32 + 48 + 1;
    // The count follows 82 bytes: flags 1, name 32, description 48 and one byte for a. "AC1006"
    // entries have no extra short, which would move it.
    e.bytes[count_at] = 200;
    // Behind the count come p with 8 bytes and then the dashes, from byte 91 on; 200 of them make
    // an entry of 1691 bytes. The bytes of p stay as written, which the last check relies on.
    e.bytes.resize(count_at + 1 + 8 + 200 * 8, 0);
    for (int i = 0; i < 200; ++i) {
        const double d = 0.5 + i;
        std::memcpy(&e.bytes[count_at + 1 + 8 + 8 * i], &d, 8);
    }
    const int size = static_cast<int>(e.bytes.size());
    Opened d(fx::Drawing(v, 205, {fx::Table(DWG_LTYPE, {e}, size)}));
    ASSERT_EQ(DwgReadTable(d.context, d.id, DWG_LTYPE), 0);
    const auto* lt = static_cast<const DwgLtypeEntry*>(d.File()->entries[DWG_LTYPE]);
    // The stored count is limited along with the dashes, so code that loops up to dash_count stays
    // inside the array.
    EXPECT_EQ(lt->dash_count, 15);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(lt->dashes[i], 0.5 + i);
    EXPECT_EQ(lt->p, e.reals[0]);
}

TEST(DwgTablePass, FilesCutAtEveryByteOfTheTables)
{
    const std::string v = "AC1009";
    const std::vector<unsigned char> whole = fx::Drawing(
        v, 205, {fx::Table(DWG_LAYER, Entries(DWG_LAYER, v, 40), 40), fx::Table(DWG_STYLE, Entries(DWG_STYLE, v, 220), 220)});
    const size_t start = static_cast<size_t>(fx::HeaderLength(v, 205));
    // Starts at the full header, so Opened still succeeds at each length, and stops one byte short
    // of the whole file.
    for (size_t n = start; n < whole.size(); ++n) {
        Opened d(std::vector<unsigned char>(whole.begin(), whole.begin() + static_cast<long>(n)));
        // LAYER comes first and takes 7 * 40 = 280 bytes: a cut at start + 279 refuses it and one
        // at start + 280 does not.
        const bool layers_fit = n >= start + 7 * 40;
        EXPECT_EQ(DwgReadTable(d.context, d.id, DWG_LAYER), layers_fit ? 0 : DWG_ERR_SHORT) << n;
        // A refused LAYER leaves DWG_ERR_SHORT pending, and the STYLE read would then return that
        // same code without looking at its table.
        d.context->last_error = 0;
        // STYLE is the last table, so each cut takes at least one of its bytes.
        EXPECT_EQ(DwgReadTable(d.context, d.id, DWG_STYLE), DWG_ERR_SHORT) << n;
        EXPECT_EQ(d.Loaded(DWG_STYLE), DWG_NOT_LOADED);
    }
}

// Fuzz seeds: all ten tables of two entries each in both releases, kept
// equal to the writer's; BRONT_UPDATE_DWG_SEEDS=1 writes them again.
TEST(DwgTablePass, TheFuzzSeedsAreTheWritersDrawings)
{
    const std::string dir = std::string(BRONT_SOURCE_DIR) + "/fuzz/corpus/dwg/";
    // Any value turns the update on, "0" or an empty one included, as just the presence of the
    // variable is tested.
    const bool update = std::getenv("BRONT_UPDATE_DWG_SEEDS") != nullptr;
    for (const char* version : {"AC1006", "AC1009"}) {
        std::vector<fx::TableBlob> blobs;
        for (int t = 0; t < DWG_TABLE_COUNT; ++t) {
            const int size = std::max(fx::EntryLength(t, version, 0), fx::EntryLength(t, version, 1));
            blobs.push_back(fx::Table(t, {fx::Entry(t, version, 0, size), fx::Entry(t, version, 1, size)}, size));
        }
        const std::vector<unsigned char> want = fx::Drawing(version, 205, blobs);
        const std::string name = dir + "tables_" + version + ".dwg";
        if (update) {
            // The comparison below still runs after an update, so it also proves that the file was
            // written whole.
            ASSERT_TRUE(fx::WriteFile(name, want));
        }
        std::ifstream in(name, std::ios::binary);
        // A seed that is missing reads as no bytes and fails the comparison. After a change to the
        // fixture writer the seeds must be written again.
        const std::vector<unsigned char> got{std::istreambuf_iterator<char>(in), {}};
        // Compared inside EXPECT_TRUE, so a failure names the file and does not print two long
        // byte lists.
        EXPECT_TRUE(got == want) << name;
        // The seed reads whole.
        Opened d(want);
        // This includes APPID in "AC1006", which is empty there and still answers 0.
        for (int t = 0; t < DWG_TABLE_COUNT; ++t) EXPECT_EQ(DwgReadTable(d.context, d.id, t), 0) << t;
    }
}

}  // namespace dwg_tables_test
