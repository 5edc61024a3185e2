// dwg_open_bench.cpp - the Open command on a drawing against the Open of
// the program's own model file holding the same objects (no peer reads
// drawings): the program on the headless window system, each file named
// to Open's dialog, from the command to the document regenerated.
//   100,000 bulged polylines: four vertices each, bulges 0.5, -0.25 and 1
//            (a half circle), every third one closed;
//   10,000 polyfaces: a 3 x 3 vertex grid each, four quadrilateral faces.
// The drawing is written by the tests' fixture writer; the model file is
// the program's Save of what the drawing's Open made.
//
// Before any timing both Opens must give the same objects: the same
// count, and, object by object in a canonical order, the same kind and the
// same geometry (each curve sampled at 9 parameters; each mesh's vertices
// and faces) within 1e-9.  A row whose Opens differ is listed, not timed.
// Then the two Opens of a row run alternately (the order swapped each
// round) on one pinned core; medians of the rounds, wall and thread cpu
// time, and the ratios drawing / model file, goal within 2x.  Each Open
// frees the document before it, so a round's figures include freeing the
// other side's objects; the staging's cost follows the heap the previous
// document left.
//
// Usage: dwg_open_bench [rounds] [polylines] [polyfaces]  (7, 100000, 10000).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/command.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/mesh.h"
#include "document/object.h"
#include "files/modelfile.h"
#include "headless_program.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "support/dwg_drawing.h"

namespace {

namespace dd = dwgdrawing;
namespace fx = dwgfixture;

dd::Drawing Polylines(int count)
{
    dd::Drawing d;
    d.entities.reserve((size_t)count);
    for (int i = 0; i < count; ++i) {
        const double x = i % 400, y = i / 400;
        fx::PlineHead h;
        h.flags = i % 3 == 0 ? 1 : 0;
        std::vector<fx::PlineVertex> v(4);
        const double px[4] = {0, 0.5, 0.5, 0}, py[4] = {0, 0, 0.5, 0.5}, bulge[4] = {0.5, -0.25, 1, 0};
        for (int k = 0; k < 4; ++k) {
            v[(size_t)k].x = x + px[k];
            v[(size_t)k].y = y + py[k];
            v[(size_t)k].bulge = bulge[k];
        }
        d.entities.push_back(fx::PolylineSequence(h, v));
    }
    return d;
}

dd::Drawing Polyfaces(int count)
{
    dd::Drawing d;
    d.entities.reserve((size_t)count);
    for (int i = 0; i < count; ++i) {
        const double x = 2.0 * (i % 100), y = 2.0 * (i / 100);
        fx::PlineHead h;
        h.flags = 64;
        h.m_count = 9;
        h.n_count = 4;
        std::vector<fx::PlineVertex> v;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                fx::PlineVertex p;
                p.x = x + 0.5 * c;
                p.y = y + 0.5 * r;
                p.z = 0.1 * ((r * 3 + c + i) % 5);
                p.flags = 128 | 64;
                v.push_back(p);
            }
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) {
                fx::PlineVertex f;
                f.flags = 128;
                const int a = r * 3 + c + 1;
                f.indices = {a, a + 1, a + 4, a + 3};
                v.push_back(f);
            }
        d.entities.push_back(fx::PolylineSequence(h, v));
    }
    return d;
}

// Each object as numbers: its kind, then curve samples or mesh vertices
// and faces.
std::vector<std::vector<double>> Objects()
{
    std::vector<std::vector<double>> all;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        std::vector<double> v;
        if (h->class_index == MeshClassIndex) {
            const MESHOBJ* m = reinterpret_cast<const MESHOBJ*>(h);
            v = {-2.0, double(m->npoints), double(m->nfaces)};
            v.insert(v.end(), m->points, m->points + 3 * m->npoints);
            v.insert(v.end(), m->faces, m->faces + 3 * m->nfaces);
        } else if (KV_OB* ob = GetObjectKvObject(h)) {
            v = {double(kv_type(ob))};
            double d[2];
            if (kv_domain(ob, d) == 0)
                for (int i = 0; i <= 8; ++i) {
                    double P[3];
                    kv_eval1_0(d[0] + (d[1] - d[0]) * i / 8, ob, P);
                    v.insert(v.end(), P, P + 3);
                }
        } else {
            v = {-1.0};
        }
        all.push_back(std::move(v));
    }
    std::sort(all.begin(), all.end());
    return all;
}

// Objects that differ between the two lists (by position after sorting);
// a count mismatch counts every missing one.
long Differences(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b)
{
    long wrong = std::labs(long(a.size()) - long(b.size()));
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        bool same = a[i].size() == b[i].size();
        for (size_t k = 0; same && k < a[i].size(); ++k)
            if (std::fabs(a[i][k] - b[i][k]) > 1e-9 * (1 + std::fabs(a[i][k]))) same = false;
        wrong += !same;
    }
    return wrong;
}

double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int CountObjects()
{
    int n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) ++n;
    return n;
}

// The Open command on the file: ms from the command to the regeneration's
// end (and the thread's cpu ms in *cpu), negative when the document came
// out empty.
double Open(const std::string& path, double* cpu = nullptr)
{
    headless::AnswerNextFileDialog(path.c_str());
    headless::AnswerNextMessageBox(IDNO);  // a changed document given up
    const auto start = std::chrono::steady_clock::now();
    const double cpu0 = CpuMs();
    RunCommand(FindCommand("Open"));
    bench::RunUntilIdle();
    const double ms = bench::Ms(start);
    if (cpu) *cpu = CpuMs() - cpu0;
    return FirstHeader ? ms : -1;
}

void Row(const char* name, const dd::Drawing& drawing, int want, int rounds, const std::string& dir)
{
    const std::string dwg = dir + "/bront_dwg_open_" + std::to_string(getpid()) + ".dwg";
    const std::string model = dir + "/bront_dwg_open_" + std::to_string(getpid()) + ".3dm";
    if (!fx::WriteFile(dwg, drawing.Bytes())) {
        std::printf("%-28s the drawing was not written\n", name);
        return;
    }
    if (Open(dwg) < 0 || WriteModelFile(model.c_str(), 0) != 1) {
        std::printf("%-28s the drawing did not open or save\n", name);
        std::remove(dwg.c_str());
        return;
    }
    const int from_dwg = CountObjects();
    const auto a = Objects();
    const bool reopened = Open(model) >= 0;
    const auto b = Objects();
    const long wrong = reopened ? Differences(a, b) + (from_dwg != want) : want;
    std::printf("%-28s %d objects from the drawing (%d written), %s; %ld wrong\n", name, from_dwg, want,
                reopened ? "model file reopened" : "MODEL FILE NOT REOPENED", wrong);
    if (wrong == 0) {
        std::vector<double> ms[2], cpu[2];
        for (int r = 0; r < rounds; ++r)
            for (int i = 0; i < 2; ++i) {
                const int side = (r + i) % 2;
                double c = 0;
                ms[side].push_back(Open(side == 0 ? dwg : model, &c));
                cpu[side].push_back(c);
            }
        const double m0 = bench::Median(ms[0]), m1 = bench::Median(ms[1]);
        const double c0 = bench::Median(cpu[0]), c1 = bench::Median(cpu[1]);
        std::printf("%-28s drawing %8.1f ms (cpu %8.1f)   model file %8.1f ms (cpu %8.1f)   drawing / model %.2fx "
                    "(cpu %.2fx; goal 2x)\n",
                    name, m0, c0, m1, c1, m0 / m1, c0 / c1);
    }
    std::remove(dwg.c_str());
    std::remove(model.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int polylines = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100000;
    const int polyfaces = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10000;
    char folder[32];
    if (!bench::StartProgram(1600, 1000, folder)) return 1;
    bench::PinToFirstCore();
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::string(folder);
    std::printf("%d rounds, alternated\n", rounds);
    Row("bulged polylines", Polylines(polylines), polylines, rounds, dir);
    Row("polyfaces", Polyfaces(polyfaces), polyfaces, rounds, dir);
    bench::ClearDocument();
    return bench::StopProgram(folder);
}
