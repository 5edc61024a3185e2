// dwg_wire_bench.cpp - the wireframe output over 1,000,000 records: segments
// per second of DwgComputeExtents, beside a bare entities pass over the same
// drawing (goal: within twice its time).  No peer.
//
// The drawing and its font are written by the tests' fixture writers (in a
// memory-backed folder when there is one): a STYLE table naming the font,
// then lines, circles, arcs across 0, texts, and polylines of eight
// vertices with bulges.  Before any timing the extents are checked against
// the records' bounds.  Run it pinned to one core (taskset -c N).  The
// first-pass case shows what a drawing's first reduction pays for its
// pool's new pages.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/dwg/dwg.h"
#include "files/dwg/dwg_entity.h"
#include "files/dwg/dwg_load.h"
#include "files/dwg/dwg_shx.h"
#include "files/dwg/dwg_wire.h"
#include "support/dwg_writer.h"
#include "support/shx_writer.h"

namespace {

namespace fx = dwgfixture;
constexpr long kWireBenchRecords = 1000000;

void WireRecord(std::vector<unsigned char>& out, int type, int opt, const fx::Bytes& body)
{
    fx::Bytes r;
    r.U8(type).U8(0).I16(8 + static_cast<int>(body.b.size())).I16(0).I16(opt);
    out.insert(out.end(), r.b.begin(), r.b.end());
    out.insert(out.end(), body.b.begin(), body.b.end());
}

std::vector<unsigned char> WireBenchDrawing()
{
    std::vector<unsigned char> e;
    long n = 0;
    while (n < kWireBenchRecords) {
        const double x = static_cast<double>(n % 1000), y = static_cast<double>(n / 1000);
        if (n % 50 == 0 && n + 10 <= kWireBenchRecords) {
            WireRecord(e, DWG_POLYLINE, 1, fx::Bytes().U8(0));
            for (int v = 0; v < 8; ++v) WireRecord(e, DWG_VERTEX, 4, fx::Bytes().D(x + v).D(y).D(0.5));
            WireRecord(e, DWG_SEQEND, 0, fx::Bytes().I32(0));
            n += 10;
            continue;
        }
        switch (n % 4) {
        case 0: WireRecord(e, DWG_LINE, 0, fx::Bytes().P3(x, y, 0).P3(x + 1, y + 1, 1)); break;
        case 1: WireRecord(e, DWG_CIRCLE, 0, fx::Bytes().D(x).D(y).D(0.5)); break;
        case 2: WireRecord(e, DWG_ARC, 0, fx::Bytes().D(x).D(y).D(0.5).D(5).D(1)); break;
        default: WireRecord(e, DWG_TEXT, 8, fx::Bytes().D(x).D(y).D(0.2).Text("TEXT").U8(0)); break;
        }
        ++n;
    }
    const std::string v = "AC1009";
    fx::WrittenEntry style = fx::Entry(DWG_STYLE, v, 0, -1);
    style.bytes[59] = 0;  // mode
    std::fill(style.bytes.begin() + 68, style.bytes.begin() + 132, 0);
    std::memcpy(style.bytes.data() + 68, "wirebench", 9);
    return fx::Drawing(v, 205, {fx::Table(DWG_STYLE, {style}, fx::EntryLength(DWG_STYLE, v, 0))}, e, {});
}

std::vector<unsigned char> WireBenchFont()
{
    shxfixture::FontDesc desc;
    desc.shapes = {shxfixture::FontShape(4, 1), {63, {0x44, 0x20, 0}}};
    for (int c : {'T', 'E', 'X'}) desc.shapes.push_back({c, {1, 0x44, 2, 0x2C, 1, 0x22, 2, 0x20, 0}});
    return shxfixture::Font(desc);
}

int WireBenchCount(DwgEntityEvent* event)
{
    ++*static_cast<long*>(event->user_data);
    return 0;
}

struct WireBenchFiles {
    WireBenchFiles()
    {
        const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        const std::string stem = dir + "/dwg_wire_bench_" + std::to_string(getpid());
        drawing = stem + ".dwg";
        font = dir + "/wirebench.shx";
        ok = fx::WriteFile(drawing, WireBenchDrawing()) && fx::WriteFile(font, WireBenchFont());
    }
    ~WireBenchFiles()
    {
        std::remove(drawing.c_str());
        std::remove(font.c_str());
    }
    std::string drawing, font;
    bool ok;
};

// Both passes over the drawing: each timed pass empties the pool and fills
// it again; with `first` the pool is freed untimed before, so its pages come
// new from the system as in a drawing's first pass.  Before any timing the
// extents are checked.
void WireBenchPasses(benchmark::State& state, bool first)
{
    WireBenchFiles files;
    DwgContext* context = DwgNewContext();
    const int id = DwgOpenFile(context, files.drawing.c_str());
    if (!files.ok || DwgLoadDrawing(context, id) != 0 || DwgComputeExtents(context, id) != 0) {
        state.SkipWithError("the drawing does not reduce");
        DwgFreeContext(&context);
        return;
    }
    DwgFile* file = DwgFindFile(context, id);
    // Lines and polylines start at x 0; the last arc (centre 998, through
    // angle 0) reaches 998.5; lines rise to z 1.
    if (file->extents_min[0] != 0 || file->extents_max[0] < 998.5 || file->extents_min[2] != 0 ||
        file->extents_max[2] != 1) {
        state.SkipWithError("the extents are not the records' bounds");
        DwgFreeContext(&context);
        return;
    }
    const double segments = static_cast<double>(DwgSegmentCount(file));
    if (!first) {
        // The segments' bits, to tell a change in the reduction from one in
        // its speed.
        std::vector<DwgSegment> all(DwgSegmentCount(file));
        DwgCopySegments(file, all.data(), all.size());
        uint64_t hash = 1469598103934665603ull;
        for (const DwgSegment& s : all) {
            unsigned char bytes[sizeof(float[6]) + sizeof(int)];
            std::memcpy(bytes, s.start, sizeof(float[3]));
            std::memcpy(bytes + sizeof(float[3]), s.end, sizeof(float[3]));
            std::memcpy(bytes + sizeof(float[6]), &s.colour, sizeof(int));
            for (unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ull;
        }
        std::printf("%zu segments, hash %016llx, extents %.17g %.17g %.17g .. %.17g %.17g %.17g\n", all.size(),
                    static_cast<unsigned long long>(hash), file->extents_min[0], file->extents_min[1],
                    file->extents_min[2], file->extents_max[0], file->extents_max[1], file->extents_max[2]);
    }
    for (auto _ : state) {
        if (first) {
            state.PauseTiming();
            DwgFreeSegments(file);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(DwgComputeExtents(context, id));
    }
    state.counters["segments_per_s"] = benchmark::Counter(segments, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["records_per_s"] =
        benchmark::Counter(static_cast<double>(kWireBenchRecords), benchmark::Counter::kIsIterationInvariantRate);
    DwgFreeContext(&context);
}

void BM_DwgComputeExtents(benchmark::State& state)
{
    WireBenchPasses(state, false);
}
BENCHMARK(BM_DwgComputeExtents)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A drawing's first pass: its pool's pages new from the system (a repeated
// pass fills the pages of the pool it empties).
void BM_DwgComputeExtentsFirstPass(benchmark::State& state)
{
    WireBenchPasses(state, true);
}
BENCHMARK(BM_DwgComputeExtentsFirstPass)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The bare pass the goal is measured against.
void BM_DwgBareEntitiesPass(benchmark::State& state)
{
    WireBenchFiles files;
    DwgContext* context = DwgNewContext();
    const int id = DwgOpenFile(context, files.drawing.c_str());
    long seen = 0;
    DwgSetEntityHandler(context, WireBenchCount);
    DwgSetUserData(context, &seen);
    if (!files.ok || DwgLoadDrawing(context, id) != 0 || DwgReadEntities(context, id) != DWG_END ||
        seen != kWireBenchRecords) {
        state.SkipWithError("the pass does not read the records");
        DwgFreeContext(&context);
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(DwgReadEntities(context, id));
    state.counters["records_per_s"] =
        benchmark::Counter(static_cast<double>(kWireBenchRecords), benchmark::Counter::kIsIterationInvariantRate);
    DwgFreeContext(&context);
}
BENCHMARK(BM_DwgBareEntitiesPass)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
