// The reader's allocation-failure sweep: each allocation of a context and
// of an open, a table pass, the block list and the entities and block
// passes (readers, texts, extended data) fails in turn; the call reports it, keeps nothing and leaks
// nothing (the leak checker sees the rest), and a run that got through
// equals the clean one.
#include <gtest/gtest.h>

#include "files/dwg/dwg.h"
#include "files/dwg/dwg_alloc.h"
#include "files/dwg/dwg_entity.h"
#include "files/dwg/dwg_load.h"
#include "files/dwg/dwg_header.h"
#include "files/dwg/dwg_tables.h"
#include "files/dwg/dwg_shx.h"
#include "files/dwg/dwg_wire.h"
#include "support/dwg_writer.h"
#include "support/shx_writer.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the bytes the program holds.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <cstdint>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace dwg_alloc_sweep_test {

namespace fx = dwgfixture;

int Descriptors()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

struct Disarm {
    ~Disarm() { DwgAllocFailAt(0); }
};

// Page blocks: two megabytes and more come aligned to a large page; a
// block given back while nothing is kept goes back to the system at once,
// while one given back during keeping serves the next request of its size.
TEST(DwgAllocPages, LargeBlocksAlignedAndBlocksKeptOnlyWhileKeeping)
{
    constexpr size_t kLarge = size_t{2} << 20;
    for (size_t bytes : {kLarge, kLarge + 1, 3 * kLarge}) {
        void* p = DwgAllocPages(bytes);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kLarge, 0u) << bytes;
        DwgFreePages(p, bytes);
    }
    DwgKeepPages(true);
    void* kept = DwgAllocPages(4096);
    DwgFreePages(kept, 4096);
    EXPECT_EQ(DwgAllocPages(4096), kept);
    DwgFreePages(kept, 4096);
    DwgKeepPages(false);
#if defined(__SANITIZE_ADDRESS__)
    const size_t before = __sanitizer_get_current_allocated_bytes();
    void* p = DwgAllocPages(1 << 20);
    ASSERT_NE(p, nullptr);
    DwgFreePages(p, 1 << 20);
    EXPECT_LT(__sanitizer_get_current_allocated_bytes(), before + (1 << 19));
#endif
}

TEST(DwgAllocSweep, NewContext)
{
    Disarm disarm;
    int failed = 0;
    for (long n = 1;; ++n) {
        DwgAllocFailAt(n);
        DwgContext* c = DwgNewContext();
        const long made = DwgAllocCount();
        DwgAllocFailAt(0);
        if (made < n) {
            ASSERT_NE(c, nullptr);
            EXPECT_NE(c->work, nullptr);
            DwgFreeContext(&c);
            break;
        }
        EXPECT_EQ(c, nullptr) << "allocation " << n;
        ++failed;
        DwgFreeContext(&c);
    }
    EXPECT_EQ(failed, 2);  // the context and its work buffer
}

TEST(DwgAllocSweep, OpenFile)
{
    Disarm disarm;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("dwg_alloc_sweep_" + std::to_string(getpid()) + ".dwg")).string();
    ASSERT_TRUE(fx::WriteFile(path, fx::Header("AC1009", 205)));
    DwgContext* c = DwgNewContext();
    ASSERT_NE(c, nullptr);
    const int fd0 = Descriptors();
    int failed = 0;
    for (long n = 1;; ++n) {
        DwgAllocFailAt(n);
        const int id = DwgOpenFile(c, path.c_str());
        const long made = DwgAllocCount();
        DwgAllocFailAt(0);
        if (made < n) {
            ASSERT_EQ(id, 0);
            EXPECT_EQ(DwgReadHeader(c, id), 0);
            EXPECT_EQ(DwgCloseFile(c, id), 0);
            break;
        }
        EXPECT_EQ(id, -1) << "allocation " << n;
        EXPECT_EQ(c->last_error, DWG_ERR_MEMORY);
        EXPECT_EQ(c->files, nullptr);
        EXPECT_EQ(c->next_id, 0);
        EXPECT_EQ(Descriptors(), fd0);  // the stream closed again
        c->last_error = 0;
        ++failed;
    }
    EXPECT_EQ(failed, 2);  // the record and the copy of its path
    DwgFreeContext(&c);
    std::filesystem::remove(path);
}

// Each allocation of a table pass (the entry array, the *ACTIVE viewport)
// and of a block list fails in turn: -107, the table not read (the list
// null), nothing kept; a run that got through equals the clean one.
TEST(DwgAllocSweep, TablesAndBlockList)
{
    Disarm disarm;
    const std::string v = "AC1009";
    std::vector<fx::WrittenEntry> blocks;
    for (int i = 0; i < 3; ++i) {
        blocks.push_back(fx::Entry(DWG_BLOCK, v, i, 40));
        fx::PutFlags(blocks.back(), 0);
    }
    const std::string path =
        (std::filesystem::temp_directory_path() / ("dwg_alloc_sweep_t_" + std::to_string(getpid()) + ".dwg")).string();
    // VIEWPORT is empty: its pass makes the *ACTIVE viewport.
    ASSERT_TRUE(fx::WriteFile(path, fx::Drawing(v, 205, {fx::Table(DWG_BLOCK, blocks, 40)})));
    DwgContext* c = DwgNewContext();
    const int id = DwgOpenFile(c, path.c_str());
    ASSERT_EQ(DwgReadHeader(c, id), 0);
    for (int table : {DWG_BLOCK, DWG_VIEWPORT}) {
        int failed = 0;
        for (long n = 1;; ++n) {
            DwgAllocFailAt(n);
            const int result = DwgReadTable(c, id, table);
            const long made = DwgAllocCount();
            DwgAllocFailAt(0);
            if (made < n) {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(DwgTableLoaded(c, id, table), DWG_LOADED);
                break;
            }
            EXPECT_EQ(result, -1) << table << " allocation " << n;
            EXPECT_EQ(c->last_error, DWG_ERR_MEMORY);
            EXPECT_EQ(DwgTableLoaded(c, id, table), DWG_NOT_LOADED);
            EXPECT_EQ(DwgFindFile(c, id)->entries[table], nullptr);
            c->last_error = 0;
            ++failed;
        }
        EXPECT_EQ(failed, 1) << table;
    }
    int failed = 0;
    for (long n = 1;; ++n) {
        DwgBlockListItem* list = nullptr;
        int count = -1;
        DwgAllocFailAt(n);
        const int result = DwgListBlocks(c, id, &list, &count);
        const long made = DwgAllocCount();
        DwgAllocFailAt(0);
        if (made < n) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(count, 3);
            DwgFree(list);
            break;
        }
        EXPECT_EQ(result, -1);
        EXPECT_EQ(c->last_error, DWG_ERR_MEMORY);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(count, 0);
        c->last_error = 0;
        ++failed;
    }
    EXPECT_EQ(failed, 1);
    DwgFreeContext(&c);
    std::filesystem::remove(path);
}

int g_sweep_seen = 0;
int SweepCountingHandler(DwgEntityEvent*)
{
    ++g_sweep_seen;
    return 0;
}

int SweepEchoHandler(DwgContext*, int code)
{
    return code;
}

TEST(DwgAllocSweep, EntitiesAndBlockPasses)
{
    Disarm disarm;
    const std::string v = "AC1009";
    // Records that allocate: texts of each kind, extended data, a BLOCK
    // with both its texts; a LINE that allocates nothing between them.
    fx::EntityState st;
    st.version = v;
    std::vector<unsigned char> entities;
    std::vector<int> types;
    const int kinds[][2] = {{DWG_LINE, 0},     {DWG_TEXT, 0},       {DWG_ATTDEF, 0},     {DWG_ATTRIB, 0},
                            {DWG_DIMENSION, 4}, {DWG_LINE, 0},      {DWG_BLOCK_START, 6}, {DWG_LINE, 0}};
    for (int i = 0; i < 8; ++i) {
        fx::EntityHeadSpec h;
        h.type = kinds[i][0];
        h.field_flags = kinds[i][1];
        if (i == 5) {  // extended data
            h.head_flags = 64;
            h.extra_flags = 2;
            h.xdata = {1, 2, 3, 4, 5};
        }
        h.seed = i;
        const fx::WrittenEntity w = fx::EntityRecord(h, st);
        entities.insert(entities.end(), w.bytes.begin(), w.bytes.end());
        types.push_back(h.type);
    }
    fx::WrittenEntry block = fx::Entry(DWG_BLOCK, v, 0, -1);
    fx::PutFlags(block, 0);
    fx::PutBlockOffset(block, v, 0);
    fx::EntityState bs;
    bs.version = v;
    bs.depth = 1;
    std::vector<unsigned char> blocks;
    for (int type : {DWG_BLOCK_START, DWG_TEXT, DWG_ENDBLK}) {
        fx::EntityHeadSpec h;
        h.type = type;
        const fx::WrittenEntity w = fx::EntityRecord(h, bs);
        blocks.insert(blocks.end(), w.bytes.begin(), w.bytes.end());
    }
    const std::string path =
        (std::filesystem::temp_directory_path() / ("dwg_alloc_sweep_e_" + std::to_string(getpid()) + ".dwg")).string();
    ASSERT_TRUE(fx::WriteFile(
        path, fx::Drawing(v, 205, {fx::Table(DWG_BLOCK, {block}, fx::EntryLength(DWG_BLOCK, v, 0))}, entities, blocks)));
    DwgContext* c = DwgNewContext();
    const int id = DwgOpenFile(c, path.c_str());
    ASSERT_EQ(DwgLoadDrawing(c, id), 0);
    DwgSetEntityHandler(c, SweepCountingHandler);
    DwgSetErrorHandler(c, SweepEchoHandler);
    int failed = 0;
    for (long n = 1;; ++n) {
        g_sweep_seen = 0;
        DwgAllocFailAt(n);
        const int result = DwgReadEntities(c, id);
        const long made = DwgAllocCount();
        DwgAllocFailAt(0);
        if (made < n) {
            EXPECT_EQ(result, DWG_END);
            EXPECT_EQ(g_sweep_seen, 8);
            break;
        }
        ++failed;
        // The reader itself (n 1) fails before any entity; a BLOCK whose
        // texts cannot be stored gives -1, every other failure -107.
        const int at = g_sweep_seen;
        ASSERT_LT(at, 8) << n;
        EXPECT_EQ(result, n > 1 && types[at] == DWG_BLOCK_START ? -1 : -107) << "allocation " << n;
        EXPECT_EQ(c->last_error, n == 1 ? -107 : 0);
        EXPECT_EQ(DwgFindFile(c, id)->readers, nullptr);
        c->last_error = 0;
    }
    // The reader, 1 + 3 + 2 texts, one text, extended data, 2 texts.
    EXPECT_EQ(failed, 11);
    failed = 0;
    for (long n = 1;; ++n) {
        g_sweep_seen = 0;
        DwgAllocFailAt(n);
        const int result = DwgReadBlock(c, id, 0, 0);
        const long made = DwgAllocCount();
        DwgAllocFailAt(0);
        if (made < n) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(g_sweep_seen, 3);
            break;
        }
        ++failed;
        EXPECT_EQ(result, -107) << n;
        EXPECT_EQ(c->last_error, -107);
        EXPECT_EQ(g_sweep_seen, n == 1 ? 0 : 1);
        c->last_error = 0;
    }
    EXPECT_EQ(failed, 2);  // the reader and the TEXT's text
    DwgFreeContext(&c);
    std::filesystem::remove(path);
}

// The wireframe output: each allocation of DwgComputeExtents fails in
// turn over drawings that reach one kind each (mesh rows, polyface blocks,
// a 2-D polyline's push, an INSERT's push and block reader, the pool); the
// stated result, the coordinate stack balanced, the wireframe handler back.
std::vector<unsigned char> WireRecord(int type, int opt, const fx::Bytes& rest)
{
    fx::Bytes r;
    r.U8(type).U8(0).I16(8 + static_cast<int>(rest.b.size())).I16(0).I16(opt);
    r.b.insert(r.b.end(), rest.b.begin(), rest.b.end());
    return r.b;
}

TEST(DwgAllocSweep, WireframeOutput)
{
    Disarm disarm;
    const std::string v = "AC1009";
    using fx::Bytes;
    auto vertex = [](double x, double y, int flags) {
        return WireRecord(DWG_VERTEX, 8, Bytes().D(x).D(y).U8(flags));
    };
    const auto seqend = WireRecord(DWG_SEQEND, 0, Bytes().I32(0));
    struct Row {
        const char* what;
        std::vector<std::vector<unsigned char>> records;
        // By allocation from the first: the path, the reader, then the kind's.
        std::vector<int> results;
    };
    const Row rows[] = {
        {"mesh rows",
         {WireRecord(DWG_POLYLINE, 1 | 16 | 32, Bytes().U8(16 | 1).I16(2).I16(2)), vertex(0, 0, 64),
          vertex(1, 0, 64), vertex(0, 1, 64), vertex(1, 1, 64), seqend},
         {0, -107, -4, -4, -4, -4, -4}},
        {"polyface block",
         {WireRecord(DWG_POLYLINE, 1, Bytes().U8(64)), vertex(0, 0, 192), vertex(1, 0, 192),
          WireRecord(DWG_VERTEX, 8 | 16384 | 32 | 64, Bytes().U8(128).I16(1).I16(2)), seqend},
         {0, -107, -1, -4, -4}},
        {"2-D polyline push",
         {WireRecord(DWG_POLYLINE, 1, Bytes().U8(0)), vertex(0, 0, 0), vertex(1, 0, 0), seqend},
         {0, -107, -1, -4, -4}},
        // An INSERT answers 0 whatever its block pass met.
        {"insert", {WireRecord(DWG_INSERT, 0, Bytes().I16(0).D(1).D(1))}, {0, -107, -1, 0, 0, 0}},
    };
    std::vector<unsigned char> blocks = WireRecord(DWG_BLOCK_START, 0, Bytes().D(0).D(0));
    for (const auto& r : {WireRecord(DWG_LINE, 0, Bytes().P3(0, 0, 0).P3(1, 0, 0)), WireRecord(DWG_ENDBLK, 0, Bytes())})
        blocks.insert(blocks.end(), r.begin(), r.end());
    fx::WrittenEntry block = fx::Entry(DWG_BLOCK, v, 0, -1);
    fx::PutFlags(block, 0);
    fx::PutBlockOffset(block, v, 0);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("dwg_alloc_sweep_w_" + std::to_string(getpid()) + ".dwg")).string();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<unsigned char> entities;
        for (const auto& r : row.records) entities.insert(entities.end(), r.begin(), r.end());
        ASSERT_TRUE(fx::WriteFile(path, fx::Drawing(v, 205, {fx::Table(DWG_BLOCK, {block}, fx::EntryLength(DWG_BLOCK, v, 0))},
                                                    entities, blocks)));
        DwgContext* c = DwgNewContext();
        const int id = DwgOpenFile(c, path.c_str());
        ASSERT_EQ(DwgLoadDrawing(c, id), 0);
        DwgSetErrorHandler(c, SweepEchoHandler);
        ASSERT_EQ(DwgComputeExtents(c, id), 0);
        const size_t clean = DwgSegmentCount(DwgFindFile(c, id));
        EXPECT_GT(clean, 0u);
        std::vector<int> results;
        for (long n = 1;; ++n) {
            DwgAllocFailAt(n);
            const int result = DwgComputeExtents(c, id);
            const long made = DwgAllocCount();
            DwgAllocFailAt(0);
            if (made < n) {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(DwgSegmentCount(DwgFindFile(c, id)), clean);
                break;
            }
            results.push_back(result);
            EXPECT_EQ(DwgCoordDepth(), 0) << n;
            EXPECT_EQ(c->entity_handler, &DwgWireframeHandler) << n;
            EXPECT_EQ(DwgFindFile(c, id)->readers, nullptr);
            c->last_error = 0;
        }
        EXPECT_EQ(results, row.results);
        DwgFreeContext(&c);
    }
    std::filesystem::remove(path);
}

// A font load and its cache entry: the file's bytes, the font record, its
// shape table, its name and each definition fail in turn; -1, nothing
// cached, nothing leaked; then the font loads and is found again.
TEST(DwgAllocSweep, ShapeFontLoadAndCache)
{
    Disarm disarm;
    shxfixture::FontDesc desc;
    desc.shapes = {shxfixture::FontShape(4, 1), {65, {0x10, 0}}, {66, {0x14, 0}}};
    const std::string path =
        (std::filesystem::temp_directory_path() / ("dwg_alloc_sweep_f_" + std::to_string(getpid()) + ".shx")).string();
    ASSERT_TRUE(fx::WriteFile(path, shxfixture::Font(desc)));
    DwgContext* c = DwgNewContext();  // holds the cache
    int failed = 0;
    for (long n = 1;; ++n) {
        const DwgShapeFont* font = nullptr;
        DwgAllocFailAt(n);
        const int result = DwgFindShapeFont(path.c_str(), &font);
        const long made = DwgAllocCount();
        DwgAllocFailAt(0);
        if (made < n) {
            EXPECT_EQ(result, 0);
            ASSERT_NE(font, nullptr);
            EXPECT_EQ(font->above, 4);
            break;
        }
        ++failed;
        EXPECT_EQ(result, -1) << n;
        EXPECT_EQ(DwgCachedFontCount(), 0) << n;
    }
    EXPECT_EQ(failed, 7);  // bytes, record, table, name, three definitions
    // Found again without a load: no allocation at all.
    const DwgShapeFont* again = nullptr;
    DwgAllocFailAt(1);
    EXPECT_EQ(DwgFindShapeFont(path.c_str(), &again), 0);
    EXPECT_EQ(DwgAllocCount(), 0);
    DwgAllocFailAt(0);
    EXPECT_EQ(DwgCachedFontCount(), 1);
    DwgFreeContext(&c);
    EXPECT_EQ(DwgCachedFontCount(), 0);
    std::filesystem::remove(path);
}

}  // namespace dwg_alloc_sweep_test
