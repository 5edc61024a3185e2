// exchange_io_bench.cpp - what a user waits for when a mesh of 1,000,000
// triangles (a 1001 x 501 grid of points) is saved and opened as DXF and as
// raw triangles, beside the native model file, in the running program on
// the headless window system.  Files go to /dev/shm when there is one, so
// that the figures are the program's and not the disk's.
//
// Before the timing each file is opened and checked to hold the mesh's
// triangles.  Every figure is the median of 5 runs, as MB/s of the file's
// size.  Goal: 100 MB/s or more for the exchange formats.  Run pinned to
// one core (taskset -c N).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "headless_program.h"
#include "document/mesh.h"
#include "document/object.h"
#include "files/dxffile.h"
#include "files/filecmds.h"
#include "files/modelfile.h"
#include "files/rawfile.h"

namespace {

using bench::RunUntilIdle;

void Empty()
{
    EmptyDocument();
    RunUntilIdle();
    ReleaseEmptying();
    FinishEmptying();
}

template <class F> double MedianMs(int runs, F f)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!f()) return -1;
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

bool AddGridMesh(int rows, int cols)
{
    MESHDATA md{};
    if (!InitMeshData(&md, rows * cols)) return false;
    if (!GrowMeshFaces(&md, 2 * rows * cols)) return false;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const double p[3] = {i * 0.37, j * 0.61, (i % 13) * 0.1 + (j % 7) * 0.013};
            AddMeshPoint(&md, p);
        }
    for (int i = 0; i + 1 < rows; ++i)
        for (int j = 0; j + 1 < cols; ++j) {
            const int32_t a = i * cols + j, b = a + cols;
            const int32_t f1[3] = {a, b, b + 1}, f2[3] = {a, b + 1, a + 1};
            AddMeshFace(&md, f1);
            AddMeshFace(&md, f2);
        }
    MESHOBJ* m = MakeMeshObject(&md);
    if (!m) return false;
    HookupObject(&m->header);
    return true;
}

long Triangles()
{
    long n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (MESHOBJ* m = AsMesh(h)) n += m->nfaces;
    return n;
}

double FileMb(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size / 1e6 : 0;
}

}  // namespace

int main()
{
    char folder[64];
    if (!bench::StartProgram(1600, 1000, folder)) return 1;
    const int rows = 1001, cols = 501;  // 1000 x 500 x 2 triangles
    const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::string(folder);
    const std::string base = dir + "/bront_exchange_io_" + std::to_string(getpid());
    struct Format {
        const char* name;
        std::string path;
        int (*write)(const char*, int);
        int (*read)(const char*);
    } formats[] = {
        {"native", base + ".3dm", WriteModelFile, [](const char* p) { return ReadModelFile(p, 0); }},
        {"DXF", base + ".dxf", WriteDxfFile, ReadDxfFile},
        {"raw", base + ".raw", WriteRawFile, ReadRawFile},
    };
    int status = 0;
    for (Format& f : formats) {
        Empty();
        if (!AddGridMesh(rows, cols)) return 1;
        const long triangles = Triangles();
        const double save = MedianMs(5, [&] { return f.write(f.path.c_str(), 0) == 1; });
        const double mb = FileMb(f.path);
        std::vector<double> ms;
        bool whole = true;
        for (int i = 0; i < 5; ++i) {
            Empty();
            const auto start = std::chrono::steady_clock::now();
            if (f.read(f.path.c_str()) != 1) return 1;
            ms.push_back(std::chrono::duration<double, std::milli>(
                             std::chrono::steady_clock::now() - start)
                             .count());
            whole = whole && Triangles() == triangles;
        }
        std::sort(ms.begin(), ms.end());
        const double open = ms[2];
        std::printf("%-6s %ld triangles, %7.1f MB: save %8.1f ms (%6.1f MB/s), open %8.1f ms "
                    "(%6.1f MB/s)%s\n",
                    f.name, triangles, mb, save, mb / save * 1e3, open, mb / open * 1e3,
                    whole ? "" : "  TRIANGLES LOST");
        if (!whole || save < 0) status = 1;
        unlink(f.path.c_str());
    }
    Empty();
    return bench::StopProgram(folder) || status;
}
