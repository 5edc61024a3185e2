// dwg_read_bench.cpp - the drawing reader's entities pass over 1,000,000
// records: records per second.  No peer reads these drawings.
//
// The drawing is written here (in a memory-backed folder when there is
// one): a release 11 header with no tables, then an entities section of
// lines, circles, arcs, texts, and polylines of eight vertices each closed
// by a SEQEND, under colour, linetype, elevation and handle head fields.
// Before any timing the pass is checked to hand on every record with the
// values written.  The entities follow each other, so the reader never
// positions the stream inside the pass.  Run it pinned to one core
// (taskset -c N).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/dwg/dwg.h"
#include "files/dwg/dwg_entity.h"
#include "files/dwg/dwg_load.h"

namespace {

constexpr long kDwgBenchRecords = 1000000;
constexpr uint32_t kDwgBenchStart = 2048;

struct DwgBenchBytes {
    std::vector<unsigned char> b;
    void U8(int v) { b.push_back(static_cast<unsigned char>(v)); }
    void I16(int v)
    {
        U8(v & 0xFF);
        U8((v >> 8) & 0xFF);
    }
    void I32(uint32_t v)
    {
        I16(static_cast<int>(v & 0xFFFF));
        I16(static_cast<int>(v >> 16));
    }
    void D(double d)
    {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        for (int i = 0; i < 8; ++i) U8(static_cast<int>((bits >> (8 * i)) & 0xFF));
    }
    // A record: head, colour, linetype, elevation (not for LINE), a
    // 3-byte handle, then the body.
    void Record(int type, int opt, long n, const std::vector<double>& reals, const std::string& text = "",
                bool value32 = false)
    {
        const size_t at = b.size();
        U8(type);
        U8(1 | 2 | 4 | 32);
        I16(0);
        I16(static_cast<int>(n % 7));
        I16(opt);
        U8(static_cast<int>(n % 255) + 1);
        I16(static_cast<int>(n % 5));
        if (type != DWG_LINE) D(0.25 * static_cast<double>(n % 3));
        U8(3);
        U8(static_cast<int>(n >> 16));
        U8(static_cast<int>(n >> 8));
        U8(static_cast<int>(n));
        for (size_t i = 0; i < reals.size(); ++i) {
            D(reals[i]);
            // A TEXT's string follows its height.
            if (type == DWG_TEXT && i == 2) {
                I16(static_cast<int>(text.size()));
                b.insert(b.end(), text.begin(), text.end());
            }
        }
        if (value32) I32(static_cast<uint32_t>(n));
        const size_t length = b.size() - at;
        b[at + 2] = static_cast<unsigned char>(length);
        b[at + 3] = static_cast<unsigned char>(length >> 8);
    }
};

// The types in the order written, record by record.
std::vector<unsigned char> DwgBenchDrawing(std::vector<int16_t>* types)
{
    DwgBenchBytes f;
    f.b.assign(kDwgBenchStart, 0);
    std::memcpy(f.b.data(), "AC1009", 6);
    f.b[17] = 205;
    long n = 0;
    while (n < kDwgBenchRecords) {
        const double x = static_cast<double>(n % 1000), y = static_cast<double>(n / 1000);
        switch (n % 50) {
        case 0:  // a polyline of eight vertices
            if (n + 10 > kDwgBenchRecords) break;
            f.Record(DWG_POLYLINE, 8, n, {0, 0, 1});
            types->push_back(DWG_POLYLINE);
            ++n;
            for (int v = 0; v < 8; ++v, ++n) {
                f.Record(DWG_VERTEX, 4, n, {x + v, y, 0.5});
                types->push_back(DWG_VERTEX);
            }
            f.Record(DWG_SEQEND, 0, n, {}, "", true);
            types->push_back(DWG_SEQEND);
            ++n;
            continue;
        default: break;
        }
        switch (n % 4) {
        case 0: f.Record(DWG_LINE, 1, n, {x, y, 0, x + 1, y + 1, 1, 0, 0, 1}); break;
        case 1: f.Record(DWG_CIRCLE, 0, n, {x, y, 0.5}); break;
        case 2: f.Record(DWG_ARC, 0, n, {x, y, 0.5, 0, 1.5}); break;
        default: f.Record(DWG_TEXT, 2, n, {x, y, 0.2, 0.8}, "TEXT " + std::to_string(n)); break;
        }
        types->push_back(static_cast<int16_t>(n % 4 == 0 ? DWG_LINE : n % 4 == 1 ? DWG_CIRCLE : n % 4 == 2 ? DWG_ARC : DWG_TEXT));
        ++n;
    }
    const auto end = static_cast<uint32_t>(f.b.size());
    for (int i = 0; i < 4; ++i) {
        f.b[20 + i] = static_cast<unsigned char>(kDwgBenchStart >> (8 * i));
        f.b[24 + i] = static_cast<unsigned char>(end >> (8 * i));
        f.b[28 + i] = static_cast<unsigned char>(end >> (8 * i));
    }
    return f.b;
}

struct DwgBenchCheck {
    const std::vector<int16_t>* types;
    long seen;
    long wrong;
};

int DwgBenchCheckHandler(DwgEntityEvent* event)
{
    auto* c = static_cast<DwgBenchCheck*>(event->user_data);
    const DwgEntity* e = event->entity;
    const long n = c->seen++;
    if (n >= static_cast<long>(c->types->size()) || e->type != (*c->types)[n] || e->colour != n % 255 + 1 ||
        e->handle[7] != static_cast<unsigned char>(n) || e->layer != n % 7)
        ++c->wrong;
    return 0;
}

int DwgBenchCountHandler(DwgEntityEvent* event)
{
    ++*static_cast<long*>(event->user_data);
    return 0;
}

std::string DwgBenchPath()
{
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/dwg_read_bench_" + std::to_string(getpid()) + ".dwg";
}

void BM_DwgEntitiesPass(benchmark::State& state)
{
    std::vector<int16_t> types;
    const std::vector<unsigned char> bytes = DwgBenchDrawing(&types);
    const std::string path = DwgBenchPath();
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        state.SkipWithError("cannot write the drawing");
        return;
    }
    DwgContext* context = DwgNewContext();
    const int id = DwgOpenFile(context, path.c_str());
    if (DwgLoadDrawing(context, id) != 0) {
        state.SkipWithError("the drawing does not load");
        return;
    }
    DwgBenchCheck check{&types, 0, 0};
    DwgSetEntityHandler(context, DwgBenchCheckHandler);
    DwgSetUserData(context, &check);
    const int result = DwgReadEntities(context, id);
    if (result != DWG_END || check.seen != kDwgBenchRecords || check.wrong != 0) {
        state.SkipWithError("the pass does not read the records back");
        return;
    }
    long seen = 0;
    DwgSetEntityHandler(context, DwgBenchCountHandler);
    DwgSetUserData(context, &seen);
    for (auto _ : state) {
        seen = 0;
        benchmark::DoNotOptimize(DwgReadEntities(context, id));
    }
    state.counters["records_per_s"] =
        benchmark::Counter(static_cast<double>(kDwgBenchRecords), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
    DwgFreeContext(&context);
    std::remove(path.c_str());
}
BENCHMARK(BM_DwgEntitiesPass)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
