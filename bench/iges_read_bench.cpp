// iges_read_bench.cpp - reading a large IGES file: the GK reader (Begin,
// every entity, End) against the peer's reader parsing the same file
// (BRONT_HAVE_PEER), in the same run, interleaved.
//
// The file is made at run time by the peer's IGES writer: 10^5 line
// segments added as curves (type 110) and 10^4 points added as vertices
// (116), about 35 MB, in a memory-backed folder (/dev/shm when present).
// Without the peer a file of the same entities is written here.  Before any
// timing every line and point ours reads is checked against what the peer
// reads from the same file (within 2 units in the last place).  The goal is
// ours at least twice as fast as the peer's parse.  Run it pinned to one
// core (taskset -c N).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gk/iges/iges_ent.h"
#include "gk/iges/iges_fmt.h"
#include "gk/iges/igesr.h"

#ifdef BRONT_HAVE_PEER
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <GC_MakeSegment.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <IGESControl_Controller.hxx>
#include <IGESControl_Reader.hxx>
#include <IGESControl_Writer.hxx>
#include <IGESData_IGESModel.hxx>
#include <IGESGeom_Line.hxx>
#include <IGESGeom_Point.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <TopoDS_Vertex.hxx>
#endif

namespace {

constexpr int kSegments = 100000;
constexpr int kPoints = 10000;

// Coordinates with all their digits in use, spread over a few hundred
// units.
void segment_ends(int i, double a[3], double b[3])
{
    const double t = 0.001 * i;
    a[0] = 100.0 * std::sin(t) + 0.1 * i / 7.0;
    a[1] = 100.0 * std::cos(1.3 * t) - 3.0 / (i + 1.0);
    a[2] = 50.0 * std::sin(0.7 * t + 1.0);
    b[0] = a[0] + std::cos(3.1 * t);
    b[1] = a[1] + std::sin(2.9 * t) / 3.0;
    b[2] = a[2] - 0.25 * std::cos(t);
}

void point_at(int i, double p[3])
{
    p[0] = 37.0 * std::cos(0.01 * i) + i / 11.0;
    p[1] = -12.5 + 0.003 * i * i / 101.0;
    p[2] = std::exp(-0.0001 * i) * 9.0;
}

std::string scratch_path(const char* name)
{
    const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return dir + "/bront_bench_" + std::to_string(getpid()) + "_" + name + ".igs";
}

#ifdef BRONT_HAVE_PEER
bool write_file(const std::string& path)
{
    IGESControl_Controller::Init();
    IGESControl_Writer w("MM", 0);
    for (int i = 0; i < kSegments; ++i) {
        double a[3], b[3];
        segment_ends(i, a, b);
        Handle(Geom_TrimmedCurve) seg = GC_MakeSegment(gp_Pnt(a[0], a[1], a[2]), gp_Pnt(b[0], b[1], b[2]));
        if (!w.AddGeom(seg)) return false;
    }
    for (int i = 0; i < kPoints; ++i) {
        double p[3];
        point_at(i, p);
        if (!w.AddShape(BRepBuilderAPI_MakeVertex(gp_Pnt(p[0], p[1], p[2])).Vertex())) return false;
    }
    w.ComputeModel();
    return w.Write(path.c_str());
}
#else
// The same entities in the peer's layout, one P record each.
bool write_file(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    auto rec = [&](const std::string& text, char letter, int n) {
        std::fprintf(f, "%-72.72s%c%7d\n", text.c_str(), letter, n);
    };
    rec("", 'S', 1);
    rec("1H,,1H;,4Hbent,8Hbent.igs,4Hbent,4Hbent,32,308,15,308,15,,1.,2,2HMM,1,", 'G', 1);
    rec("0.01,13H260101.000000,1E-07,200.,4Hbent,,11,0,13H260101.000000;", 'G', 2);
    const int count = kSegments + kPoints;
    for (int i = 0; i < count; ++i) {
        char line[80];
        const int type = i < kSegments ? 110 : 116;
        std::snprintf(line, sizeof line, "%8d%8d%8d%8d%8d%8d%8d%8d%8s", type, i + 1, 0, 0, 0, 0, 0, 0, "00000000");
        rec(line, 'D', 2 * i + 1);
        std::snprintf(line, sizeof line, "%8d%8d%8d%8d%8d%8s%8s%8s%8d", type, 0, 0, 1, 0, "", "", "", 0);
        rec(line, 'D', 2 * i + 2);
    }
    for (int i = 0; i < count; ++i) {
        double v[6];
        int n = 3;
        if (i < kSegments) {
            segment_ends(i, v, v + 3);
            n = 6;
        } else {
            point_at(i - kSegments, v);
        }
        std::string text = std::to_string(i < kSegments ? 110 : 116);
        for (int k = 0; k < n; ++k) {
            char s[32];
            std::snprintf(s, sizeof s, "%.10g", v[k]);
            text += ",";
            text += s;
        }
        text += ";";
        char line[80];
        std::snprintf(line, sizeof line, "%-64.64s %7d", text.c_str(), 2 * i + 1);
        rec(line, 'P', i + 1);
    }
    char t[80];
    std::snprintf(t, sizeof t, "S%7dG%7dD%7dP%7d", 1, 2, 2 * count, count);
    rec(t, 'T', 1);
    return std::fclose(f) == 0;
}
#endif

// Ours: Begin, every entity, End.  The number of records made, or -1.
long read_ours(const std::string& path, std::vector<double>* values = nullptr)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    auto* r = static_cast<GK_IGESR_FILE*>(std::calloc(1, sizeof(GK_IGESR_FILE)));
    r->pFile = f;
    long made = -1;
    if (GK_IGESR_Begin(r) == GK_SUCCESS) {
        made = 0;
        for (int i = 0; i < r->DE_count; ++i) {
            GK_IGES_ENTITY* e = nullptr;
            if (GK_IGESR_GetEntity(r, &r->DE[i], &e) != GK_SUCCESS || !e) continue;
            ++made;
            if (values) {
                if (r->DE[i].type == 110) {
                    values->insert(values->end(), e->line.start, e->line.start + 3);
                    values->insert(values->end(), e->line.end, e->line.end + 3);
                } else if (r->DE[i].type == 116) {
                    values->insert(values->end(), e->point.point, e->point.point + 3);
                }
            }
        }
        GK_IGESR_End(r);
    }
    std::free(r);
    std::fclose(f);
    return made;
}

#ifdef BRONT_HAVE_PEER
long read_peer(const std::string& path, std::vector<double>* values = nullptr)
{
    IGESControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return -1;
    const Handle(IGESData_IGESModel) model = reader.IGESModel();
    const long n = model->NbEntities();
    if (values)
        for (int i = 1; i <= n; ++i) {
            const Handle(IGESData_IGESEntity) ent = model->Entity(i);
            if (const Handle(IGESGeom_Line) line = Handle(IGESGeom_Line)::DownCast(ent)) {
                for (const gp_Pnt& p : {line->StartPoint(), line->EndPoint()})
                    values->insert(values->end(), {p.X(), p.Y(), p.Z()});
            } else if (const Handle(IGESGeom_Point) point = Handle(IGESGeom_Point)::DownCast(ent)) {
                const gp_Pnt p = point->Value();
                values->insert(values->end(), {p.X(), p.Y(), p.Z()});
            }
        }
    return n;
}

// Units in the last place between two doubles of the same sign.
long ulps(double a, double b)
{
    if (a == b) return 0;
    if ((a < 0) != (b < 0)) return std::fabs(a - b) < 1e-300 ? 0 : 1L << 40;
    long long ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    return static_cast<long>(std::llabs(ia - ib));
}

// Before any timing: both readers see the same numbers.
bool same_values(const std::string& path)
{
    std::vector<double> ours, peer;
    const long made = read_ours(path, &ours);
    const long entities = read_peer(path, &peer);
    std::printf("iges_read_bench: ours made %ld records, the peer read %ld entities, %zu values each side\n",
                made, entities, ours.size());
    if (ours.size() != peer.size() || ours.empty()) {
        std::fprintf(stderr, "iges_read_bench: %zu values against the peer's %zu\n", ours.size(), peer.size());
        return false;
    }
    long worst = 0;
    size_t wrong = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const long u = ulps(ours[i], peer[i]);
        worst = std::max(worst, u);
        wrong += u > 2;
    }
    std::printf("iges_read_bench: values within %ld ulps of the peer's, %zu beyond 2\n", worst, wrong);
    return wrong == 0;
}
#endif

const std::string& file_path()
{
    static const std::string path = [] {
        const std::string p = scratch_path("read");
        if (!write_file(p)) {
            std::fprintf(stderr, "iges_read_bench: could not write %s\n", p.c_str());
            std::exit(1);
        }
        return p;
    }();
    return path;
}

void BM_IgesReadOurs(benchmark::State& state)
{
    long made = 0;
    for (auto _ : state) made = read_ours(file_path());
    state.counters["records"] = static_cast<double>(made);
}

#ifdef BRONT_HAVE_PEER
void BM_IgesReadPeer(benchmark::State& state)
{
    long n = 0;
    for (auto _ : state) n = read_peer(file_path());
    state.counters["entities"] = static_cast<double>(n);
}
#endif

void print_ratio()
{
    std::vector<std::function<void()>> runs = {[] { read_ours(file_path()); }};
#ifdef BRONT_HAVE_PEER
    runs.push_back([] { read_peer(file_path()); });
#endif
    std::vector<std::vector<double>> t(runs.size());
    for (int round = 0; round < 9; ++round)
        for (size_t i = 0; i < runs.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            runs[i]();
            t[i].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    FILE* f = std::fopen(file_path().c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    const double mb = std::ftell(f) / 1e6;
    std::fclose(f);
    std::vector<double> med;
    for (auto& v : t) {
        std::sort(v.begin(), v.end());
        med.push_back(v[v.size() / 2]);
    }
    std::printf("\nIGES read, %.1f MB, %d entities, medians of 9 interleaved runs:\n", mb, kSegments + kPoints);
    std::printf("  ours  %8.1f ms  %6.0f MB/s\n", med[0], mb / med[0] * 1e3);
    if (med.size() > 1)
        std::printf("  peer  %8.1f ms  %6.0f MB/s  peer/ours %.2fx (goal >= 2)\n", med[1], mb / med[1] * 1e3,
                    med[1] / med[0]);
}

}  // namespace

int main(int argc, char** argv)
{
#ifdef BRONT_HAVE_PEER
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
    if (!same_values(file_path())) {
        std::remove(file_path().c_str());
        return 1;
    }
#endif
    print_ratio();
    benchmark::RegisterBenchmark("BM_IgesReadOurs", BM_IgesReadOurs)->Unit(benchmark::kMillisecond);
#ifdef BRONT_HAVE_PEER
    benchmark::RegisterBenchmark("BM_IgesReadPeer", BM_IgesReadPeer)->Unit(benchmark::kMillisecond);
#endif
    benchmark::Initialize(&argc, argv);
    if (!benchmark::ReportUnrecognizedArguments(argc, argv)) benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(file_path().c_str());
    return 0;
}
