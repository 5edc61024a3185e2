// gk_mesh_bench.cpp - untrimmed surface meshing (prepare, new, trim,
// finish) against the peer kernel's incremental mesher on a face of the
// same B-spline surface, when the peer is installed (BRONT_HAVE_PEER).
//
// Cases: the rational sphere of radius 10 and the torus 20 / 5, meshed at
// angle 0.5 rad with a chord height of 0.01 (the peer: linear deflection
// 0.01, angle 0.5, one thread).  Before timing, both meshes are checked:
// area within 1% of the closed form, and our largest distance from the
// closed-form surface at vertices and edge midpoints within 0.01.  The
// report gives per side the time, triangles, triangles per second and the
// largest deviation at vertices, edge midpoints and face centroids; the
// ratio comes from medians of interleaved runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gk/gk_alloc.h"
#include "gk/gk_types.h"
#include "gk/mesh.h"
#include "gk/mesh_tree.h"
#include "gk/meshin.h"
#include "gk/primitive.h"
#include "gk/transfrm.h"

#ifdef BRONT_HAVE_PEER
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS_Face.hxx>

#include "peer_surface.h"
#endif

namespace {

constexpr double kHeight = 0.01;
constexpr double kAngle = 0.5;
constexpr double kPi = 3.14159265358979323846;

struct Case {
    const char* name;
    bool torus;
    GK_NURBSRF s{};
    double area;
};

Case& make_case(bool torus)
{
    static Case cases[2];
    Case& c = cases[torus];
    if (c.name) return c;
    c.torus = torus;
    if (torus) {
        c.name = "torus 20 / 5";
        GK_Torus t{};
        GK_SetTorus(5.0, 20.0, &t);
        GK_NurbTorus(&t, &c.s);
        c.area = 4 * kPi * kPi * 20.0 * 5.0;
    } else {
        c.name = "sphere r = 10";
        GK_Sphere sp{};
        GK_IdentityXform(sp.xform);
        sp.radius = 10.0;
        GK_NurbSphere(&sp, &c.s);
        c.area = 4 * kPi * 100.0;
    }
    return c;
}

double distance(const Case& c, const double* X)
{
    if (c.torus) return std::fabs(std::hypot(std::hypot(X[0], X[1]) - 20.0, X[2]) - 5.0);
    return std::fabs(std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]) - 10.0);
}

// A triangle set as flat arrays, for the checks both sides share.
struct Tris {
    std::vector<double> pts;  // 3 per point
    std::vector<int> tri;     // 3 point indices per triangle
};

struct Stats {
    long triangles = 0;
    double area = 0, vertex = 0, midpoint = 0, centroid = 0;
};

Stats measure(const Case& c, const Tris& t)
{
    Stats s;
    s.triangles = static_cast<long>(t.tri.size() / 3);
    for (std::size_t k = 0; k < t.pts.size(); k += 3) s.vertex = std::max(s.vertex, distance(c, &t.pts[k]));
    for (std::size_t k = 0; k < t.tri.size(); k += 3) {
        const double* P[3];
        for (int i = 0; i < 3; ++i) P[i] = &t.pts[3 * static_cast<std::size_t>(t.tri[k + i])];
        double G[3], a[3], b[3];
        for (int i = 0; i < 3; ++i) {
            G[i] = (P[0][i] + P[1][i] + P[2][i]) / 3;
            a[i] = P[1][i] - P[0][i];
            b[i] = P[2][i] - P[0][i];
        }
        s.centroid = std::max(s.centroid, distance(c, G));
        s.area += 0.5 * std::sqrt(std::pow(a[1] * b[2] - a[2] * b[1], 2) + std::pow(a[2] * b[0] - a[0] * b[2], 2) +
                                  std::pow(a[0] * b[1] - a[1] * b[0], 2));
        for (int i = 0; i < 3; ++i) {
            const double M[3] = {0.5 * (P[i][0] + P[(i + 1) % 3][0]), 0.5 * (P[i][1] + P[(i + 1) % 3][1]),
                                 0.5 * (P[i][2] + P[(i + 1) % 3][2])};
            s.midpoint = std::max(s.midpoint, distance(c, M));
        }
    }
    return s;
}

// Ours: the whole untrimmed pipeline.  The triangle count follows the
// reader rule: a quadrilateral is two triangles, triangles without three
// distinct points are skipped.  With t, the triangles are handed out.
long ours(const Case& c, Tris* t)
{
    GK_MESH_PARAMS p{};
    p.angle = kAngle;
    GK_MESH_INPUT* in = nullptr;
    if (GK_PrepareMeshInput(&c.s, 0, 0, 0, 0, &p, &in) != 0) return -1;
    in->max_height = kHeight;
    GK_MESH* m = nullptr;
    const int rc = GK_NewMesh(in, &m);
    gk_free(in);
    if (rc != 0 || GK_FinishMesh(&m) != 0) {
        GK_DeleteMesh(&m);
        return -1;
    }
    long count = 0;
    if (t) {
        for (int k = 1; k < m->points.count; ++k) t->pts.insert(t->pts.end(), m->points.a[k], m->points.a[k] + 3);
    }
    auto add = [&](int a, int b, int d) {
        const int pa = m->vertices.a[a].point, pb = m->vertices.a[b].point, pd = m->vertices.a[d].point;
        if (pa == pb || pb == pd || pa == pd) return;
        ++count;
        if (t) t->tri.insert(t->tri.end(), {pa - 1, pb - 1, pd - 1});
    };
    for (int k = 1; k < m->faces.count; ++k) {
        const GK_MESH_FACE* f = &m->faces.a[k];
        int v[4] = {};
        for (int i = 0; i < mesh_face_corner_count(f); ++i) v[i] = mesh_face_corner(m, f, i);
        if (mesh_face_kind(f) == GK_MESH_TRIANGLE) {
            add(v[0], v[1], v[2]);
        } else if (mesh_face_kind(f) == GK_MESH_QUAD_02) {
            add(v[0], v[1], v[2]);
            add(v[0], v[2], v[3]);
        } else {
            add(v[1], v[2], v[3]);
            add(v[0], v[1], v[3]);
        }
    }
    GK_DeleteMesh(&m);
    return count;
}

// Meshes a case per iteration; items are triangles.
void run(benchmark::State& state, long (*mesh)(const Case&, Tris*))
{
    const Case& c = make_case(state.range(0) != 0);
    long n = 0;
    for (auto _ : state) {
        n = mesh(c, nullptr);
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["triangles"] = static_cast<double>(n);
}

void BM_GkMesh(benchmark::State& state)
{
    run(state, ours);
}
BENCHMARK(BM_GkMesh)->ArgNames({"torus"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#ifdef BRONT_HAVE_PEER
long peer(const Case& c, Tris* t)
{
    Handle(Geom_BSplineSurface) s = peer_surface(c.s);
    TopoDS_Face face = BRepBuilderAPI_MakeFace(s, 1e-7);
    BRepMesh_IncrementalMesh mesher(face, kHeight, false, kAngle, false);
    TopLoc_Location loc;
    Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(face, loc);
    if (tri.IsNull()) return -1;
    if (t) {
        for (int i = 1; i <= tri->NbNodes(); ++i) {
            const gp_Pnt P = tri->Node(i);
            t->pts.insert(t->pts.end(), {P.X(), P.Y(), P.Z()});
        }
        for (int i = 1; i <= tri->NbTriangles(); ++i) {
            int a, b, d;
            tri->Triangle(i).Get(a, b, d);
            t->tri.insert(t->tri.end(), {a - 1, b - 1, d - 1});
        }
    }
    return tri->NbTriangles();
}

void BM_PeerMesh(benchmark::State& state)
{
    run(state, peer);
}
BENCHMARK(BM_PeerMesh)->ArgNames({"torus"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

Stats g_stats[2][2];  // case, side

// Both sides cover the surface (area within 1%); ours stays within the
// height at vertices and edge midpoints.
bool agree(int k)
{
    const Case& c = make_case(k != 0);
    Tris a, b;
    if (ours(c, &a) < 0 || peer(c, &b) < 0) return false;
    g_stats[k][0] = measure(c, a);
    g_stats[k][1] = measure(c, b);
    bool ok = true;
    for (int side = 0; side < 2; ++side) {
        const Stats& s = g_stats[k][side];
        const bool area_ok = std::fabs(s.area - c.area) <= 0.01 * c.area;
        std::printf("%s, %s: %ld triangles, area %.4f of %.4f; largest distance at vertices %.2e, "
                    "edge midpoints %.2e, centroids %.2e\n",
                    c.name, side ? "peer" : "ours", s.triangles, s.area, c.area, s.vertex, s.midpoint, s.centroid);
        ok = ok && area_ok;
    }
    const Stats& o = g_stats[k][0];
    return ok && o.vertex <= kHeight && o.midpoint <= kHeight;
}

double median_ms(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void print_ratios()
{
    for (int k = 0; k < 2; ++k) {
        const Case& c = make_case(k != 0);
        std::vector<double> t[2];
        long n[2] = {};
        for (int r = 0; r < 11; ++r)
            for (int w = 0; w < 2; ++w) {
                const auto start = std::chrono::steady_clock::now();
                n[w] = w == 0 ? ours(c, nullptr) : peer(c, nullptr);
                t[w].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
        const double a = median_ms(t[0]), b = median_ms(t[1]);
        const double ra = n[0] / a * 1000, rb = n[1] / b * 1000;
        std::printf("%s: ours %.1f ms, %ld triangles, %.0f triangles/s; peer %.1f ms, %ld triangles, "
                    "%.0f triangles/s; ours/peer %.2fx (goal >= 2)\n",
                    c.name, a, n[0], ra, b, n[1], rb, ra / rb);
    }
}
#endif

}  // namespace

int main(int argc, char** argv)
{
#ifdef BRONT_HAVE_PEER
    if (!agree(0) || !agree(1)) {
        std::printf("gk_mesh_bench: the meshes do not agree\n");
        return 1;
    }
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
#ifdef BRONT_HAVE_PEER
    print_ratios();
#endif
    return 0;
}
