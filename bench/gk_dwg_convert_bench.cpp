// gk_dwg_convert_bench.cpp - a drawing of 1,000,000 entities converted into
// geometry records: records and entities per second.  No peer reads these
// drawings.
//
// The drawing is written by the tests' fixture writer (in a memory-backed
// folder when there is one): lines, circles with extrusions, arcs, solids
// and texts at the top, and every 50th entity an INSERT of a block that
// inserts a second block four times, turned and scaled unequally, so that
// about half of the entities arrive through nested block passes.  Before any
// timing the conversion is checked to end whole with every entity counted
// and the records expected.  Run it pinned to one core (taskset -c N).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/dwg/dwg.h"
#include "files/dwg/dwg_entity.h"
#include "files/dwg/gk_dwg.h"
#include "support/dwg_writer.h"

namespace {

namespace fx = dwgfixture;

// Counts entities as the converter meets them, block contents included at each pass, so the
// drawing itself holds fewer top-level records: 520,864 for this total.
constexpr long kConvertBenchEntities = 1000000;
const std::string kConvertBenchVersion = "AC1009";

// Each writer returns the object itself, so a body can be chained on a temporary; that temporary
// lives until the record call it is passed to has returned.
struct ConvertBenchBytes {
    std::vector<unsigned char> b;
    ConvertBenchBytes& U8(int v)
    {
        // Only the low eight bits are kept, which is why callers may pass a shifted number without
        // masking it.
        b.push_back(static_cast<unsigned char>(v));
        return *this;
    }
    ConvertBenchBytes& I16(int v)
    {
        U8(v & 0xFF);
        return U8((v >> 8) & 0xFF);
    }
    // Bytes go out from the least significant up by shifting the bit pattern, so the result does
    // not depend on the host's byte order.
    ConvertBenchBytes& D(double d)
    {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        for (int i = 0; i < 8; ++i) U8(static_cast<int>((bits >> (8 * i)) & 0xFF));
        return *this;
    }
    ConvertBenchBytes& Text(const std::string& t)
    {
        // A 16-bit length precedes the characters and no terminator follows: "TEXT" becomes 4, 0
        // and four letters.
        I16(static_cast<int>(t.size()));
        b.insert(b.end(), t.begin(), t.end());
        return *this;
    }
};

// A record: colour (BYBLOCK inside blocks), layer, a 3-byte handle, the body.
void ConvertBenchRecord(std::vector<unsigned char>& out, int type, int layer, int opt, long n,
                        const ConvertBenchBytes& body, bool elevation = false, double z = 0)
{
    ConvertBenchBytes r;
    // The fixed head is eight bytes. Its first I16(0) holds the place of the length at offsets 2
    // and 3, filled in once the body is known. The flag with value 4 must be set exactly when the
    // elevation is written.
    r.U8(type).U8(1 | 32 | (elevation ? 4 : 0)).I16(0).I16(layer).I16(opt);
    r.U8(static_cast<int>(n % 3));  // 0 BYBLOCK, 1, 2
    if (elevation) r.D(z);
    // The handle is a byte count and then the number, high byte first: n = 70000 gives 3, 1, 17,
    // 112. Numbers must stay below 2^24 to remain distinct.
    r.U8(3).U8(static_cast<int>(n >> 16)).U8(static_cast<int>(n >> 8)).U8(static_cast<int>(n));
    r.b.insert(r.b.end(), body.b.begin(), body.b.end());
    // The length covers the head too. A line has 8 + 1 for the colour + 4 for the handle + 48 for
    // six doubles = 61 bytes.
    const size_t length = r.b.size();
    r.b[2] = static_cast<unsigned char>(length);
    r.b[3] = static_cast<unsigned char>(length >> 8);
    out.insert(out.end(), r.b.begin(), r.b.end());
}

// One simple entity by its number; the record kind it delivers.
int ConvertBenchSimple(std::vector<unsigned char>& out, long n, int layer)
{
    // Entities are laid out on a grid 1000 wide: n = 12345 lies at x = 345, y = 12.
    const double x = static_cast<double>(n % 1000), y = static_cast<double>(n / 1000 % 1000);
    switch (n % 5) {
    case 0:
        ConvertBenchRecord(out, DWG_LINE, layer, 0, n,
                           ConvertBenchBytes().D(x).D(y).D(0).D(x + 1).D(y + 2).D(1));
        return GK_EXPORT_LINE;
    case 1:
        // The extrusion (0.6, 0, -0.8) has unit length and is tilted off the z axis, so the circle
        // does not stay in a plane of constant z.
        ConvertBenchRecord(out, DWG_CIRCLE, layer, 1, n,
                           ConvertBenchBytes().D(x).D(y).D(0.5).D(0.6).D(0).D(-0.8));
        return GK_EXPORT_NURB;
    case 2:
        // The start angle 6 is greater than the end angle 1.5, so the arc passes through angle
        // zero.
        ConvertBenchRecord(out, DWG_ARC, layer, 0, n,
                           ConvertBenchBytes().D(x).D(y).D(0.5).D(6).D(1.5));
        return GK_EXPORT_NURB;
    case 3:
        // The corners go in zigzag order, the fourth diagonally opposite the first, not around the
        // outline.
        ConvertBenchRecord(
            out, DWG_SOLID, layer, 0, n,
            ConvertBenchBytes().D(x).D(y).D(x + 1).D(y).D(x).D(y + 1).D(x + 1).D(y + 1));
        return GK_EXPORT_QUADRANGLE;
    default:
        ConvertBenchRecord(out, DWG_TEXT, layer, 1, n,
                           ConvertBenchBytes().D(x).D(y).D(0.2).Text("TEXT").D(0.3));
        return GK_EXPORT_TEXT;
    }
}

void ConvertBenchInsert(std::vector<unsigned char>& out, long n, int block, double x, double y,
                        double rotation, double sx, double sy)
{
    ConvertBenchBytes b;
    // The block is given by its index in the block table, 0 for LEAF and 1 for MID. The option
    // bits passed below and the values after the insertion point describe the same layout, so they
    // must change together.
    b.I16(block).D(x).D(y).D(sx).D(sy).D(rotation).D(1).D(0).D(0).D(1);
    ConvertBenchRecord(out, DWG_INSERT, 1, 1 | 2 | 4 | 8 | 256, n, b, true, 0.5);
}

// The two totals are worked out while the bytes are written, independently of the converter, and
// are what its first run is checked against.
struct ConvertBenchDrawing {
    std::vector<unsigned char> bytes;
    long entities = 0;  // every entity the conversion counts
    long records = 0;   // every record it delivers
};

// LEAF: eight simple entities; MID: LEAF four times; the top: simple
// entities and every 50th one an INSERT of MID.
ConvertBenchDrawing ConvertBenchMake()
{
    ConvertBenchDrawing d;
    std::vector<unsigned char> blocks, entities;
    // Block heads are written by hand because, with flags 0, they carry neither the colour nor the
    // handle that ConvertBenchRecord puts in.
    const auto block_head = [](std::vector<unsigned char>& out, const char* name) {
        ConvertBenchBytes b;
        b.D(1).D(2).D(0).Text(name);
        ConvertBenchBytes r;
        r.U8(DWG_BLOCK_START).U8(0).I16(0).I16(0).I16(1 | 4);
        r.b.insert(r.b.end(), b.b.begin(), b.b.end());
        // One length byte is enough here: 34 bytes plus the name, 38 for LEAF, stays below 256.
        r.b[2] = static_cast<unsigned char>(r.b.size());
        out.insert(out.end(), r.b.begin(), r.b.end());
    };
    const auto block_end = [](std::vector<unsigned char>& out) {
        const unsigned char r[] = {DWG_ENDBLK, 0, 8, 0, 0, 0, 0, 0};
        out.insert(out.end(), r, r + 8);
    };
    std::vector<uint32_t> offsets;
    offsets.push_back(0);
    block_head(blocks, "LEAF");
    long leaf_records = 2;  // its groups
    for (long i = 0; i < 8; ++i) {
        ConvertBenchSimple(blocks, i, 2);
        ++leaf_records;
    }
    block_end(blocks);
    // Taken after LEAF's end and before MID's head, so it is the position of MID's first byte
    // within the block bytes.
    offsets.push_back(static_cast<uint32_t>(blocks.size()));
    block_head(blocks, "MID");
    // The x scale is 2 while the y scale alternates between 0.5 and -1, so every pass is scaled
    // unequally and the odd ones are mirrored as well.
    for (int i = 0; i < 4; ++i)
        ConvertBenchInsert(blocks, i, 0, 3.0 * i, 1, 0.4 * i, 2, i % 2 ? -1 : 0.5);
    block_end(blocks);
    // This comes to 47, the 10 for each LEAF being its head, eight entities and end.
    const long mid_entities =
        1 + 1 + 4 * (1 + 10) + 1;  // the INSERT, BLOCK, 4 x (INSERT, LEAF), ENDBLK
    // With 10 records for each LEAF this makes 42, fewer than the 47 entities.
    const long mid_records = 2 + 4 * leaf_records;
    long n = 0;
    while (d.entities < kConvertBenchEntities) {
        // An INSERT goes in only if all of its 47 entities still fit; otherwise a simple entity
        // takes its number. Fifty numbers give 49 + 47 = 96 entities, so 10,416 rounds reach
        // 999,936 and 64 simple ones end the loop at exactly 1,000,000, with 947,920 records.
        if (n % 50 == 49 && d.entities + mid_entities <= kConvertBenchEntities) {
            ConvertBenchInsert(entities, n, 1, static_cast<double>(n % 1000), 7,
                               0.1 * static_cast<double>(n % 7), 1.5, -2);
            d.entities += mid_entities;
            d.records += mid_records;
        } else {
            ConvertBenchSimple(entities, n, static_cast<int>(n % 3));
            ++d.entities;
            ++d.records;
        }
        ++n;
    }
    std::vector<fx::TableBlob> tables;
    std::vector<fx::WrittenEntry> layers;
    const int colours[3] = {7, 1, 3};
    // Records name layers by index, 0 to 2, so this table needs an entry for each number used
    // above.
    for (int i = 0; i < 3; ++i) {
        fx::WrittenEntry e = fx::Entry(DWG_LAYER, kConvertBenchVersion, i, -1);
        fx::PutName(e, i == 0 ? "0" : "L" + std::to_string(i));
        fx::PutFlags(e, 0);
        // The colour is patched in place, low byte first, four bytes before the end of the entry.
        const size_t at = e.bytes.size() - 4;
        e.bytes[at] = static_cast<unsigned char>(colours[i]);
        e.bytes[at + 1] = 0;
        layers.push_back(e);
    }
    tables.push_back(
        fx::Table(DWG_LAYER, layers, fx::EntryLength(DWG_LAYER, kConvertBenchVersion, 0)));
    std::vector<fx::WrittenEntry> entries;
    // The order must match both the offsets and the indices that the INSERTs use: LEAF first, MID
    // second.
    for (int i = 0; i < 2; ++i) {
        fx::WrittenEntry e = fx::Entry(DWG_BLOCK, kConvertBenchVersion, i, -1);
        fx::PutName(e, i == 0 ? "LEAF" : "MID");
        fx::PutFlags(e, 0);
        fx::PutBlockOffset(e, kConvertBenchVersion, offsets[static_cast<size_t>(i)]);
        entries.push_back(e);
    }
    tables.push_back(
        fx::Table(DWG_BLOCK, entries, fx::EntryLength(DWG_BLOCK, kConvertBenchVersion, 0)));
    d.bytes = fx::Drawing(kConvertBenchVersion, 205, tables, entities, blocks);
    return d;
}

int ConvertBenchCount(void* user, GK_Export* record)
{
    auto* count = static_cast<long*>(user);
    ++*count;
    // Reading a coordinate through DoNotOptimize keeps the access to the delivered record from
    // being dropped.
    benchmark::DoNotOptimize(record->geometry.point[0]);
    return 0;
}

std::string ConvertBenchPath()
{
    // The process number in the name keeps benchmarks running at the same time from overwriting
    // each other's drawing.
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/gk_dwg_convert_bench_" + std::to_string(getpid()) + ".dwg";
}

// Google Benchmark may call this several times while it settles the iteration count; each call
// builds, checks and removes its own drawing outside the timed loop.
void BM_DwgConvertDrawing(benchmark::State& state)
{
    const ConvertBenchDrawing drawing = ConvertBenchMake();
    const std::string path = ConvertBenchPath();
    if (!fx::WriteFile(path, drawing.bytes)) {
        state.SkipWithError("cannot write the drawing");
        return;
    }
    DwgContext* context = DwgNewContext();
    const int id = DwgOpenFile(context, path.c_str());
    long records = 0;
    GK_DwgOptions options{};
    options.callback = ConvertBenchCount;
    // The callback counts through this pointer, so the variable must outlive the converter and can
    // be reset between passes.
    options.user_data = &records;
    GK_DwgConverter* converter = NewDwgConverter(&options);
    const int result = ConvertDwgDrawing(converter, context, id);
    // Both totals are compared as well as the result, so a conversion that ends without error but
    // loses a block pass is not timed.
    if (result != 0 || converter->entity_count != drawing.entities || records != drawing.records) {
        state.SkipWithError("the conversion does not deliver the drawing");
        FreeDwgConverter(&converter);
        DwgFreeContext(&context);
        std::remove(path.c_str());
        return;
    }
    for (auto _ : state) {
        // Both counts start again for each pass; the callback only ever adds, so records would
        // otherwise run on from pass to pass.
        converter->entity_count = 0;
        records = 0;
        benchmark::DoNotOptimize(ConvertDwgDrawing(converter, context, id));
    }
    // This counter kind multiplies the value by the iterations and divides by the measured time,
    // so the totals of one drawing are given, not sums over the loop.
    state.counters["records_per_s"] = benchmark::Counter(
        static_cast<double>(drawing.records), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["entities_per_s"] = benchmark::Counter(
        static_cast<double>(drawing.entities), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB"] = static_cast<double>(drawing.bytes.size()) / 1e6;
    FreeDwgConverter(&converter);
    DwgFreeContext(&context);
    std::remove(path.c_str());
}
BENCHMARK(BM_DwgConvertDrawing)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
