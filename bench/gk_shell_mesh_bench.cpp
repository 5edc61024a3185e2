// gk_shell_mesh_bench.cpp - a shell of N disjoint copies of one trimmed
// face (a bicubic height field cut down to a rectangle inside its domain,
// its copies on a square grid) meshed through the GK route
// (GK_MeshKvObject), N = 1, 10, 100, 1000, with the Mesh command's
// parameters (20 degrees, aspect 4).  Items are faces, so items per second
// give the time per face, which must not grow with N.  Before timing, every
// copy's mesh must have about as many triangles as the lone face's (within a
// sixth: the copies away from the origin come out a few triangles apart).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gk/mesh.h"
#include "gk/meshin.h"
#include "kv/construct/bridge/gk_kvmesh.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/face/kv_topo_copy.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_srf_sub.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"

namespace {

// The face: a 4 x 4-span bicubic height field over [0, 3]^2 trimmed to
// the sides of [0.3, 2.7]^2.
KV_FACE* trimmed_face()
{
    const int n = 4;
    std::vector<double> k = {0, 0};
    for (int i = 0; i <= n; ++i) k.push_back(3.0 * i / n);
    k.insert(k.end(), {3.0, 3.0});
    std::vector<double> pts;
    for (int j = 0; j < n + 3; ++j)
        for (int i = 0; i < n + 3; ++i) {
            const double x = (k[i] + k[i + 1] + k[i + 2]) / 3, y = (k[j] + k[j + 1] + k[j + 2]) / 3;
            pts.insert(pts.end(), {x, y, 0.3 * std::sin(1.7 * x + 0.4) * std::cos(1.3 * y)});
        }
    int status = 0;
    KV_SURFACE* srf = kv_bld_srf_data(3, n, k.data(), 3, n, k.data(), 0, 0, pts.data(), 3, 0, &status);
    if (!srf) return nullptr;
    const double a[2] = {0.3, 0.3}, b[2] = {2.7, 2.7};
    KV_SURFACE* sub = kv_srf_sub_copy(a, b, srf);
    KV_BOUNDARY* bnd = sub ? kv_srf_natural_bnd(sub, 1) : nullptr;
    KV_OB* s = sub;
    if (s) kv_delete(&s);
    if (!bnd) return nullptr;
    return kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, bnd);
}

KV_SHELL* copies(KV_FACE* proto, int count)
{
    const int side = static_cast<int>(std::ceil(std::sqrt(count)));
    KV_FACE* ring = nullptr;
    for (int i = 0; i < count; ++i) {
        KV_FACE* f = kv_face_copy_into(proto, &ring);
        const double d[3] = {3.5 * (i % side), 3.5 * (i / side), 0};
        if (f) kv_translate(f, d);
    }
    return kv_shell_from_faces(ring);
}

GK_MESH_PARAMS params()
{
    GK_MESH_PARAMS p{};
    p.max_aspect = 4.0;
    p.angle_unit = 1;
    p.angle = 20.0;
    const double half = 20.0 * M_PI / 180.0 / 2.0;
    p.height_ratio = (1.0 - std::cos(half)) / std::sin(half) * 0.5;
    return p;
}

long triangles(const GK_MESH* m)
{
    long t = 0;
    for (int f = 1; f < m->faces.count; ++f)
        t += mesh_face_kind(&m->faces.a[f]) == GK_MESH_TRIANGLE ? 1 : 2;
    return t;
}

// The meshes' triangle counts; empty when the route failed.
std::vector<long> mesh_counts(KV_SHELL* shell)
{
    const GK_MESH_PARAMS p = params();
    int count = 0;
    GK_MESH** a = nullptr;
    std::vector<long> out;
    if (GK_MeshKvObject(shell, &p, &count, &a) == 0)
        for (int i = 0; i < count; ++i) out.push_back(triangles(a[i]));
    for (int i = 0; i < count; ++i) GK_DeleteMesh(&a[i]);
    std::free(a);
    return out;
}

KV_FACE* g_proto = nullptr;

void BM_ShellOfCopies(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    KV_SHELL* shell = copies(g_proto, n);
    const GK_MESH_PARAMS p = params();
    for (auto _ : state) {
        int count = 0;
        GK_MESH** a = nullptr;
        const int rc = GK_MeshKvObject(shell, &p, &count, &a);
        benchmark::DoNotOptimize(rc);
        for (int i = 0; i < count; ++i) GK_DeleteMesh(&a[i]);
        std::free(a);
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetLabel("items are faces");
    KV_OB* s = shell;
    kv_delete(&s);
}
BENCHMARK(BM_ShellOfCopies)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    kv_init();
    g_proto = trimmed_face();
    KV_SHELL* one = g_proto ? copies(g_proto, 1) : nullptr;
    KV_SHELL* many = g_proto ? copies(g_proto, 100) : nullptr;
    const std::vector<long> a = one ? mesh_counts(one) : std::vector<long>{};
    const std::vector<long> b = many ? mesh_counts(many) : std::vector<long>{};
    // The copies lie away from the origin, where the mesher's tolerances
    // (relative to the coordinates) differ a little: within a sixth.
    bool same = a.size() == 1 && b.size() == 100 && a[0] > 0;
    for (long t : b) same = same && !a.empty() && std::labs(t - a[0]) * 6 <= a[0];
    if (!same) {
        std::printf("gk_shell_mesh_bench: the copies are not meshed as the lone face (%zu: %ld,"
                    " %zu: %ld .. %ld)\n",
                    a.size(), a.empty() ? -1L : a[0], b.size(),
                    b.empty() ? -1L : *std::min_element(b.begin(), b.end()),
                    b.empty() ? -1L : *std::max_element(b.begin(), b.end()));
        return 1;
    }
    std::printf("triangles per face: %ld\n", a[0]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
