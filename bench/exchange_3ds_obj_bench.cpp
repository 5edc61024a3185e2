// exchange_3ds_obj_bench.cpp - what a user waits for when 3D Studio and OBJ
// files are saved (and 3D Studio files opened) in the running program on
// the headless window system; no peer reads or writes these here.  Files
// go to /dev/shm when there is one, so that the figures are the program's
// and not the disk's.
//
// 3D Studio: 16 grid meshes of 180 x 180 points (64 082 triangles each,
// under the format's 16-bit counts), about 1 000 000 triangles in all,
// saved and opened; each open is checked to bring back every triangle.
// OBJ: the faces of 91 rows of a sphere, a box and a capped cylinder (1001
// trimmed faces) saved as free-form surfaces; the file is checked to hold
// one "surf" per face.  Every figure is the median of 5 runs.  Run pinned
// to one core (taskset -c N).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "headless_program.h"
#include "document/kvobject.h"
#include "document/mesh.h"
#include "document/object.h"
#include "files/3dsfile.h"
#include "files/filecmds.h"
#include "files/objfile.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/surface/kv_prim_entry.h"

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
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

bool AddGridMesh(int rows, int cols, double x0)
{
    MESHDATA md{};
    if (!InitMeshData(&md, rows * cols)) return false;
    if (!GrowMeshFaces(&md, 2 * rows * cols)) return false;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const double p[3] = {x0 + i * 0.37, j * 0.61, (i % 13) * 0.1 + (j % 7) * 0.013};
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

// 91 rows of a sphere, a box and a cylinder: their faces.
int AddSolids()
{
    int faces = 0;
    for (int k = 0; k < 91; ++k) {
        const double x = (k % 10) * 30.0, y = (k / 10) * 10.0;
        KV_OB* shells[3] = {};
        const double C[3] = {x, y, 0};
        shells[0] = kv_sphere_shell(C, 1 + 0.02 * k);
        const double P[3] = {x + 10, y, 0}, D[3] = {2.0, 2.0, 2.0};
        KV_SHELL* box = nullptr;
        kv_block_corner_diag(P, D, &box);
        shells[1] = box;
        const double B[3] = {x + 20, y, 0}, T[3] = {x + 20, y, 3};
        kv_cylinder(B, T, 1, 1, &shells[2]);
        for (KV_OB* s : shells) {
            if (!s) return -1;
            auto* sh = static_cast<KV_SHELL*>(s);
            KV_FACE* f = sh->face0;
            do {
                ++faces;
                f = f->next;
            } while (f && f != sh->face0);
            if (!AddKvObject(s)) return -1;
        }
    }
    return faces;
}

double FileMb(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size / 1e6 : 0;
}

int CountSurf(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return -1;
    char line[512];
    int n = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "surf ", 5) == 0) ++n;
    std::fclose(f);
    return n;
}

}  // namespace

int main()
{
    char folder[64];
    if (!bench::StartProgram(1600, 1000, folder)) return 1;
    const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::string(folder);
    const std::string base = dir + "/bront_exchange_3ds_obj_" + std::to_string(getpid());
    int status = 0;

    // 3D Studio: save and open.
    {
        const std::string path = base + ".3ds";
        Empty();
        for (int k = 0; k < 16; ++k)
            if (!AddGridMesh(180, 180, k * 80.0)) return 1;
        const long triangles = Triangles();
        const double save = MedianMs(5, [&] { return Write3dsFile(path.c_str(), 0) == 1; });
        const double mb = FileMb(path);
        std::vector<double> ms;
        bool whole = true;
        for (int i = 0; i < 5; ++i) {
            Empty();
            const auto start = std::chrono::steady_clock::now();
            if (Read3dsFile(path.c_str()) != 1) return 1;
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            whole = whole && Triangles() == triangles;
        }
        std::sort(ms.begin(), ms.end());
        std::printf("3DS  %ld triangles, %6.1f MB: save %8.1f ms (%6.1f MB/s), open %8.1f ms (%6.1f MB/s)%s\n",
                    triangles, mb, save, mb / save * 1e3, ms[2], mb / ms[2] * 1e3, whole ? "" : "  TRIANGLES LOST");
        if (!whole || save < 0) status = 1;
        unlink(path.c_str());
    }

    // OBJ: save.
    {
        const std::string path = base + ".obj";
        Empty();
        const int faces = AddSolids();
        if (faces < 0) return 1;
        const double save = MedianMs(5, [&] { return WriteObjFile(path.c_str(), 0) == 1; });
        const int surfs = CountSurf(path);
        std::printf("OBJ  %d faces, %6.1f MB: save %8.1f ms (%6.1f MB/s)%s\n", faces, FileMb(path), save,
                    FileMb(path) / save * 1e3, surfs == faces ? "" : "  FACES LOST");
        if (surfs != faces || save < 0) status = 1;
        unlink(path.c_str());
    }
    Empty();
    return bench::StopProgram(folder) || status;
}
