// stl_write_bench.cpp - binary STL writing against the machine's memory
// bandwidth and against the peer's STL writer (BRONT_HAVE_PEER), on the
// same triangles in the same run.
//
// The mesh is a UV sphere of about 200 000 triangles (a 10 MB file).  Each
// iteration writes the whole file to a memory-backed file system
// (/dev/shm when present), so the figure is the writer's and not the
// disk's; --dir=FOLDER writes to FOLDER instead (a disk's file system, as
// a user's export goes), and the summary also writes to /dev/null.  bytes_per_second is the file size over the time taken; the
// memcpy case copies a buffer of the same size, the bandwidth the writer is
// measured against (the goal is half of it).  Before any timing the peer's
// file and ours are compared facet by facet: the same vertices bit for bit
// and normals within float rounding.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gk/mesh_stl.h"
#include "gk/solve.h"

#ifdef BRONT_HAVE_PEER
#include <OSD_Path.hxx>
#include <Poly_Triangulation.hxx>
#include <RWStl.hxx>
#endif

namespace {

struct Mesh {
    std::vector<double> xyz;  // 3 per node
    std::vector<int> tri;     // 3 node indices per triangle, counter-clockwise from outside
    size_t triangles() const { return tri.size() / 3; }
    size_t file_size() const { return 84 + 50 * triangles(); }
};

// A sphere of radius 7 off the origin, rings x segments quads split in two;
// the poles' degenerate halves are left out.
const Mesh& sphere()
{
    static const Mesh m = [] {
        Mesh s;
        const int rings = 250, segs = 400;
        const double pi = std::acos(-1.0);
        for (int i = 0; i <= rings; ++i) {
            const double th = pi * i / rings;
            for (int j = 0; j < segs; ++j) {
                const double ph = 2.0 * pi * j / segs;
                s.xyz.push_back(1.5 + 7.0 * std::sin(th) * std::cos(ph));
                s.xyz.push_back(-2.0 + 7.0 * std::sin(th) * std::sin(ph));
                s.xyz.push_back(0.25 + 7.0 * std::cos(th));
            }
        }
        auto id = [&](int i, int j) { return i * segs + (j % segs); };
        for (int i = 0; i < rings; ++i)
            for (int j = 0; j < segs; ++j) {
                const int a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
                if (i != 0) s.tri.insert(s.tri.end(), {a, b, d});
                if (i != rings - 1) s.tri.insert(s.tri.end(), {d, b, c});
            }
        return s;
    }();
    return m;
}

// The folder the files go to: --dir=FOLDER on the command line (a real
// disk's file system), else /dev/shm where present.
std::string scratch_dir;

std::string scratch_path(const char* name)
{
    const std::string dir = !scratch_dir.empty()                  ? scratch_dir
                            : access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                               : "/tmp";
    return dir + "/bront_bench_" + std::to_string(getpid()) + "_" + name + ".stl";
}

bool write_ours(const Mesh& m, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    GK_STL_FILE stl;
    bool ok = GK_STL_Begin(1, f, 0, nullptr, &stl) == 0;
    ok = ok && GK_STL_AddFacets(m.xyz.data(), m.tri.data(), static_cast<int>(m.triangles()),
                                &stl) == 0;
    ok = GK_STL_End(&stl) == 0 && ok;
    return std::fclose(f) == 0 && ok;
}

// The file system's share: bytes already made, written in 64 KB blocks to a
// file opened the same way.
bool write_bytes(const std::vector<unsigned char>& b, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    for (size_t off = 0; ok && off < b.size(); off += 65536) {
        const size_t n = std::min<size_t>(65536, b.size() - off);
        ok = fwrite_unlocked(b.data() + off, 1, n, f) == n;
    }
    return std::fclose(f) == 0 && ok;
}

#ifdef BRONT_HAVE_PEER
// Reading back and comparing what the two writers made.
std::vector<unsigned char> slurp(const std::string& path)
{
    std::vector<unsigned char> b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    unsigned char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    return b;
}

float get_float(const unsigned char* b)
{
    const unsigned bits = b[0] | (b[1] << 8) | (b[2] << 16) | (unsigned(b[3]) << 24);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Empty when the two binary files hold the same facets in the same order,
// else what differs first.
std::string compare_stl(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    if (a.size() != b.size() || a.size() < 84)
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    if (std::memcmp(&a[80], &b[80], 4) != 0) return "facet counts differ";
    for (size_t off = 84; off + 50 <= a.size(); off += 50) {
        const std::string at = "facet " + std::to_string((off - 84) / 50);
        if (std::memcmp(&a[off + 12], &b[off + 12], 36) != 0) return at + ": vertices differ";
        for (int i = 0; i < 3; ++i)
            if (std::fabs(get_float(&a[off + 4 * i]) - get_float(&b[off + 4 * i])) > 1e-5f)
                return at + ": normals differ";
    }
    return {};
}
#endif

void BM_StlWriteOurs(benchmark::State& state)
{
    const Mesh& m = sphere();
    const std::string path = scratch_path("ours");
    for (auto _ : state)
        if (!write_ours(m, path)) {
            state.SkipWithError("our STL writer failed");
            break;
        }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * m.file_size()));
    state.counters["facets"] = static_cast<double>(m.triangles());
}
BENCHMARK(BM_StlWriteOurs)->Unit(benchmark::kMillisecond);

// The normal routine alone, per facet, over the same triangles.
void BM_StlNormalsOnly(benchmark::State& state)
{
    const Mesh& m = sphere();
    const double* p = m.xyz.data();
    for (auto _ : state)
        for (size_t t = 0; t < m.triangles(); ++t) {
            const int* v = &m.tri[3 * t];
            double n[3];
            GK_NormalTo3Points(p + 3 * v[0], p + 3 * v[1], p + 3 * v[2], n);
            benchmark::DoNotOptimize(n);
        }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * m.triangles()));
}
BENCHMARK(BM_StlNormalsOnly)->Unit(benchmark::kMillisecond);

void BM_MemcpySameSize(benchmark::State& state)
{
    const size_t n = sphere().file_size();
    std::vector<unsigned char> src(n, 0x5a), dst(n, 0);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), n);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_MemcpySameSize)->Unit(benchmark::kMillisecond);

#ifdef BRONT_HAVE_PEER
Handle(Poly_Triangulation) peer_mesh(const Mesh& m)
{
    const int nodes = static_cast<int>(m.xyz.size() / 3), tris = static_cast<int>(m.triangles());
    Handle(Poly_Triangulation) t = new Poly_Triangulation(nodes, tris, false);
    for (int i = 0; i < nodes; ++i)
        t->SetNode(i + 1, gp_Pnt(m.xyz[3 * i], m.xyz[3 * i + 1], m.xyz[3 * i + 2]));
    for (int i = 0; i < tris; ++i)
        t->SetTriangle(i + 1, Poly_Triangle(m.tri[3 * i] + 1, m.tri[3 * i + 1] + 1,
                                            m.tri[3 * i + 2] + 1));
    return t;
}

void BM_StlWritePeer(benchmark::State& state)
{
    const Mesh& m = sphere();
    const Handle(Poly_Triangulation) t = peer_mesh(m);
    const std::string path = scratch_path("peer");
    const OSD_Path osd(path.c_str());
    for (auto _ : state)
        if (!RWStl::WriteBinary(t, osd)) {
            state.SkipWithError("the peer's STL writer failed");
            break;
        }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * m.file_size()));
}
BENCHMARK(BM_StlWritePeer)->Unit(benchmark::kMillisecond);

// Both writers must produce the same facets, or the timings compare
// different work.
bool same_triangles()
{
    const Mesh& m = sphere();
    const std::string ours = scratch_path("check_ours"), peer = scratch_path("check_peer");
    const bool wrote = write_ours(m, ours) && RWStl::WriteBinary(peer_mesh(m), OSD_Path(peer.c_str()));
    const std::string diff = wrote ? compare_stl(slurp(ours), slurp(peer)) : "a writer failed";
    std::remove(ours.c_str());
    std::remove(peer.c_str());
    if (!diff.empty()) std::fprintf(stderr, "stl_write_bench: the files differ: %s\n", diff.c_str());
    return diff.empty();
}
#endif

// Median wall time in ms of reps runs of each writer, interleaved so that a
// change in the machine's load hits both alike.
std::vector<double> interleaved_medians(const std::vector<std::function<bool()>>& runs, int reps)
{
    std::vector<std::vector<double>> t(runs.size());
    for (int r = 0; r < reps; ++r)
        for (size_t i = 0; i < runs.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            if (!runs[i]()) return {};
            t[i].push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
    std::vector<double> med;
    for (auto& v : t) {
        std::sort(v.begin(), v.end());
        med.push_back(v[v.size() / 2]);
    }
    return med;
}

void print_ratios()
{
    const Mesh& m = sphere();
    const std::string ours = scratch_path("ratio_ours");
    std::vector<unsigned char> src(m.file_size(), 0x5a), dst(m.file_size(), 0);
    std::vector<std::function<bool()>> runs = {
        [&] { return write_ours(m, ours); },
        [&] { return write_ours(m, "/dev/null"); },
        [&] {
            std::memcpy(dst.data(), src.data(), src.size());
            benchmark::DoNotOptimize(dst.data());
            return true;
        },
        [&] { return write_bytes(src, ours); },
    };
#ifdef BRONT_HAVE_PEER
    const Handle(Poly_Triangulation) t = peer_mesh(m);
    const std::string peer = scratch_path("ratio_peer");
    const OSD_Path osd(peer.c_str());
    runs.push_back([&] { return RWStl::WriteBinary(t, osd); });
    const OSD_Path null("/dev/null");
    runs.push_back([&] { return RWStl::WriteBinary(t, null); });
#endif
    const std::vector<double> med = interleaved_medians(runs, 15);
    std::remove(ours.c_str());
#ifdef BRONT_HAVE_PEER
    std::remove(peer.c_str());
#endif
    if (med.empty()) {
        std::printf("stl_write_bench: a writer failed\n");
        return;
    }
    const double mb = static_cast<double>(m.file_size()) / 1e6;
    std::printf("\nSTL binary write, %.1f MB, medians of 15 interleaved runs:\n", mb);
    std::printf("  ours   %8.2f ms  %7.0f MB/s\n", med[0], mb / med[0] * 1e3);
    std::printf("  memcpy %8.2f ms  %7.0f MB/s  ours at %.2f of memcpy's bandwidth (goal 0.5)\n",
                med[2], mb / med[2] * 1e3, med[2] / med[0]);
    std::printf("  finished bytes, 64 KB writes %8.2f ms  %7.0f MB/s  (the file system's share)\n",
                med[3], mb / med[3] * 1e3);
    if (med.size() > 4)
        std::printf("  peer   %8.2f ms  %7.0f MB/s  peer/ours %.2fx (goal >= 2)\n", med[4],
                    mb / med[4] * 1e3, med[4] / med[0]);
    if (med.size() > 4)
        std::printf("  the file system's share is %.2f of the peer's time (2x needs ours <= 0.5)\n",
                    med[3] / med[4]);
    // To /dev/null: the writers without the file system's share.
    std::printf("  ours to /dev/null %8.2f ms  %7.0f MB/s\n", med[1], mb / med[1] * 1e3);
    if (med.size() > 5)
        std::printf("  peer to /dev/null %8.2f ms  %7.0f MB/s  peer/ours %.2fx\n", med[5],
                    mb / med[5] * 1e3, med[5] / med[1]);
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--dir=", 6) == 0) {
            scratch_dir = argv[i] + 6;
            for (int j = i; j < argc; ++j) argv[j] = argv[j + 1];  // argv[argc] is null
            --argc;
            --i;
        }
#ifdef BRONT_HAVE_PEER
    if (!same_triangles()) return 1;
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_ratios();
    return 0;
}
