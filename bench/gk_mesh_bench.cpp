// gk_mesh_bench.cpp - surface meshing (prepare, new, trim, finish)
// against the peer kernel's incremental mesher on a face of the same
// B-spline surface, when the peer is installed (BRONT_HAVE_PEER).
//
// Trimmed cases: a 10 x 10 square plane with 100 circular holes (radius
// 0.3) and a torus with a free-form closed hole (a periodic cubic spline
// in (u, v)).  Ours gets the holes as polylines (chord height under the
// limit); the peer gets a face with the same curves as pcurves.  Checked
// before timing: the areas of both meshes within 1% of each other, our
// largest distance from the surface at vertices and edge midpoints within
// 0.01, and no edge side of ours left open; the report adds our unfilled
// edge sides and what admesh says of our STL, when admesh is installed.
//
// Cases: the rational sphere of radius 10 and the torus 20 / 5, meshed at
// angle 0.5 rad with a chord height of 0.01 (the peer: linear deflection
// 0.01, angle 0.5, one thread).  Before timing, both meshes are checked:
// area within 1% of the closed form, and our largest distance from the
// closed-form surface at vertices and edge midpoints within 0.01.  The
// report gives per side the time, triangles, triangles per second and the
// largest deviation at vertices, edge midpoints and face centroids; the
// ratio comes from medians of interleaved runs.
#include "interleave.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gk/gk_alloc.h"
#include "gk/gk_types.h"
#include "gk/mesh.h"
#include "gk/mesh_bnd.h"
#include "gk/mesh_tree.h"
#include "gk/meshin.h"
#include "gk/primitive.h"
#include "gk/transfrm.h"

#ifdef BRONT_HAVE_PEER
#include <BRep_Tool.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepLib.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <Geom2d_Circle.hxx>
#include <gp_Ax2d.hxx>
#include <gp_Circ2d.hxx>
#include <Poly_Triangulation.hxx>
#include <TColgp_Array1OfPnt2d.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Wire.hxx>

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

// The torus of both case sets: tube 5 about a circle of 20.
void torus_20_5(GK_NURBSRF* s)
{
    GK_Torus t{};
    GK_SetTorus(5.0, 20.0, &t);
    GK_NurbTorus(&t, s);
}

Case& make_case(bool torus)
{
    static Case cases[2];
    Case& c = cases[torus];
    if (c.name) return c;
    c.torus = torus;
    if (torus) {
        c.name = "torus 20 / 5";
        torus_20_5(&c.s);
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

// dist: the distance of a point from the true surface.
template <class Dist> Stats measure_by(Dist dist, const Tris& t)
{
    Stats s;
    s.triangles = static_cast<long>(t.tri.size() / 3);
    for (std::size_t k = 0; k < t.pts.size(); k += 3) s.vertex = std::max(s.vertex, dist(&t.pts[k]));
    for (std::size_t k = 0; k < t.tri.size(); k += 3) {
        const double* P[3];
        for (int i = 0; i < 3; ++i) P[i] = &t.pts[3 * static_cast<std::size_t>(t.tri[k + i])];
        double G[3], a[3], b[3];
        for (int i = 0; i < 3; ++i) {
            G[i] = (P[0][i] + P[1][i] + P[2][i]) / 3;
            a[i] = P[1][i] - P[0][i];
            b[i] = P[2][i] - P[0][i];
        }
        s.centroid = std::max(s.centroid, dist(G));
        s.area += 0.5 * std::sqrt(std::pow(a[1] * b[2] - a[2] * b[1], 2) + std::pow(a[2] * b[0] - a[0] * b[2], 2) +
                                  std::pow(a[0] * b[1] - a[1] * b[0], 2));
        for (int i = 0; i < 3; ++i) {
            const double M[3] = {0.5 * (P[i][0] + P[(i + 1) % 3][0]), 0.5 * (P[i][1] + P[(i + 1) % 3][1]),
                                 0.5 * (P[i][2] + P[(i + 1) % 3][2])};
            s.midpoint = std::max(s.midpoint, dist(M));
        }
    }
    return s;
}

[[maybe_unused]] Stats measure(const Case& c, const Tris& t)
{
    return measure_by([&c](const double* X) { return distance(c, X); }, t);
}

// The triangles of a finished mesh by the reader rule: a quadrilateral is
// two triangles, triangles without three distinct points are skipped.
// With t, the points and triangles are handed out.
long triangles_of(const GK_MESH* m, Tris* t)
{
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
    return count;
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
    const long count = triangles_of(m, t);
    GK_DeleteMesh(&m);
    return count;
}

// Meshes a case per iteration; items are triangles.
template <class C> void run(benchmark::State& state, C& (*make)(bool), long (*mesh)(const C&, Tris*))
{
    const C& c = make(state.range(0) != 0);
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
    run(state, make_case, ours);
}
BENCHMARK(BM_GkMesh)->ArgNames({"torus"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------- trimmed cases
struct TrimCase {
    const char* name;
    bool torus;
    GK_NURBSRF s{};
    double d[4];                       // the surface's domain
    std::vector<std::vector<double>> holes;  // clockwise (u, v) loops, first point repeated
    std::vector<double> spline;        // the torus hole's periodic cubic poles (u, v)
};

// The periodic uniform cubic B-spline through poles q at t in [0, n).
void spline_at(const std::vector<double>& q, double t, double* uv)
{
    const int n = static_cast<int>(q.size() / 2);
    const int i = static_cast<int>(std::floor(t));
    const double f = t - i;
    const double b[4] = {(1 - f) * (1 - f) * (1 - f) / 6, (3 * f * f * f - 6 * f * f + 4) / 6,
                         (-3 * f * f * f + 3 * f * f + 3 * f + 1) / 6, f * f * f / 6};
    uv[0] = uv[1] = 0;
    for (int k = 0; k < 4; ++k) {
        const int j = ((i + k) % n + n) % n;
        uv[0] += b[k] * q[2 * j];
        uv[1] += b[k] * q[2 * j + 1];
    }
}

TrimCase& make_trim_case(bool torus)
{
    static TrimCase cases[2];
    TrimCase& c = cases[torus];
    if (c.name) return c;
    c.torus = torus;
    if (torus) {
        c.name = "torus 20 / 5, free-form hole";
        torus_20_5(&c.s);
    } else {
        c.name = "plane 10 x 10, 100 holes";
        GK_NURBSRF& s = c.s;
        s.dim = 3;
        s.order[0] = s.order[1] = 2;
        s.cv_count[0] = s.cv_count[1] = 2;
        s.cv = static_cast<double*>(std::malloc(12 * sizeof(double)));
        const double cv[12] = {0, 0, 0, 0, 10, 0, 10, 0, 0, 10, 10, 0};
        for (int i = 0; i < 12; ++i) s.cv[i] = cv[i];
        for (int d = 0; d < 2; ++d) {
            s.knot[d] = static_cast<double*>(std::malloc(2 * sizeof(double)));
            s.knot[d][0] = 0, s.knot[d][1] = 1;
        }
    }
    const int n0 = c.s.order[0] + c.s.cv_count[0] - 2, n1 = c.s.order[1] + c.s.cv_count[1] - 2;
    c.d[0] = c.s.knot[0][c.s.order[0] - 2], c.d[1] = c.s.knot[0][n0 - c.s.order[0] + 1];
    c.d[2] = c.s.knot[1][c.s.order[1] - 2], c.d[3] = c.s.knot[1][n1 - c.s.order[1] + 1];
    const double w = c.d[1] - c.d[0], h = c.d[3] - c.d[2];
    if (!torus) {
        for (int i = 0; i < 10; ++i)
            for (int j = 0; j < 10; ++j) {
                std::vector<double> loop;
                for (int k = 0; k <= 16; ++k) {
                    const double a = -2 * kPi * (k % 16) / 16;
                    loop.push_back(0.05 + 0.1 * i + 0.03 * std::cos(a));
                    loop.push_back(0.05 + 0.1 * j + 0.03 * std::sin(a));
                }
                c.holes.push_back(loop);
            }
    } else {
        // A lobed loop, poles clockwise about the domain's middle.
        for (int k = 0; k < 9; ++k) {
            const double a = -2 * kPi * k / 9, r = 0.22 + 0.1 * std::cos(3 * a);
            c.spline.push_back(c.d[0] + w * (0.5 + r * std::cos(a)));
            c.spline.push_back(c.d[2] + h * (0.5 + 0.8 * r * std::sin(a)));
        }
        std::vector<double> loop;
        for (int k = 0; k <= 360; ++k) {
            double uv[2];
            spline_at(c.spline, 9.0 * (k % 360) / 360, uv);
            loop.push_back((uv[0] - c.d[0]) / w);
            loop.push_back((uv[1] - c.d[2]) / h);
        }
        c.holes.push_back(loop);
    }
    for (auto& loop : c.holes)
        for (std::size_t k = 0; k < loop.size(); k += 2) {
            loop[k] = c.d[0] + w * loop[k];
            loop[k + 1] = c.d[2] + h * loop[k + 1];
        }
    return c;
}

double trim_distance(const TrimCase& c, const double* X)
{
    if (c.torus) return std::fabs(std::hypot(std::hypot(X[0], X[1]) - 20.0, X[2]) - 5.0);
    return std::fabs(X[2]);
}

int g_unfilled[2];  // edge sides of ours left open, per case

// Ours, trimmed: the holes go in as refined boundaries.
long ours_trim(const TrimCase& c, Tris* t)
{
    GK_MESH_PARAMS p{};
    p.angle = kAngle;
    GK_MESH_INPUT* in = nullptr;
    if (GK_PrepareMeshInput(&c.s, 0, 0, 0, 0, &p, &in) != 0) return -1;
    in->max_height = kHeight;
    GK_MESH* m = nullptr;
    int rc = GK_NewMesh(in, &m);
    gk_free(in);
    if (rc != 0) return -1;
    std::vector<int> vi;
    for (const auto& loop : c.holes) {
        vi.clear();
        for (std::size_t k = 0; k + 2 < loop.size(); k += 2) {
            const double u = loop[k], v = loop[k + 1];
            int x = GK_FindMeshVertex(m, u, v);
            if (!x) {
                double P[3], N[3] = {0, 0, 0};
                m->eval_point(m->owner, u, v, 1, P, N);
                x = GK_AddMeshVertexInQuad(m, GK_AddMeshPoint(m, P), GK_AddMeshNormal(m, N), u, v, nullptr);
            }
            vi.push_back(x);
        }
        vi.push_back(vi[0]);
        if (GK_AddMeshBoundaryRefined(m, 1, static_cast<int>(vi.size()), vi.data(), nullptr) < 0) rc = -1;
    }
    if (rc != 0 || GK_FinishMesh(&m) != 0) {
        GK_DeleteMesh(&m);
        return -1;
    }
    if (t) {
        std::vector<int> uses(m->edges.count, 0);
        for (int k = 1; k < m->faces.count; ++k) {
            const GK_MESH_FACE* f = &m->faces.a[k];
            for (int i = 0; i < mesh_face_corner_count(f); ++i) ++uses[f->edge[i]];
        }
        int open = 0;
        for (int e = 1; e < m->edges.count; ++e) {
            const GK_MESH_EDGE& E = m->edges.a[e];
            if (mesh_edge_dropped(&E) || !E.vertex[0]) continue;
            const int want = mesh_edge_boundary(&E) ? 1 : 2;
            open += want > uses[e] ? want - uses[e] : 0;
        }
        g_unfilled[c.torus] = open;
    }
    const long count = triangles_of(m, t);
    GK_DeleteMesh(&m);
    return count;
}

[[maybe_unused]] Stats measure_trim(const TrimCase& c, const Tris& t)
{
    return measure_by([&c](const double* X) { return trim_distance(c, X); }, t);
}

// An ASCII STL of the triangles; admesh's verdict on it, when installed.
[[maybe_unused]] void admesh_report(const char* name, const Tris& t)
{
    if (std::system("command -v admesh > /dev/null 2>&1") != 0) {
        std::printf("%s: admesh not installed\n", name);
        return;
    }
    const char* path = "/tmp/gk_mesh_bench_trim.stl";
    FILE* f = std::fopen(path, "w");
    if (!f) return;
    std::fprintf(f, "solid bench\n");
    for (std::size_t k = 0; k < t.tri.size(); k += 3) {
        std::fprintf(f, " facet normal 0 0 0\n  outer loop\n");
        for (int i = 0; i < 3; ++i) {
            const double* P = &t.pts[3 * static_cast<std::size_t>(t.tri[k + i])];
            std::fprintf(f, "   vertex %.9g %.9g %.9g\n", P[0], P[1], P[2]);
        }
        std::fprintf(f, "  endloop\n endfacet\n");
    }
    std::fprintf(f, "endsolid bench\n");
    std::fclose(f);
    std::printf("%s: admesh, exact edges and normal directions (the holes' edges stay disconnected):\n", name);
    std::fflush(stdout);
    const std::string cmd = std::string("admesh --exact --normal-directions ") + path +
                            " 2>&1 | grep -E 'Number of facets|1 disconnected edge|2 disconnected|Number of parts|"
                            "Degenerate facets|Edges fixed|Facets removed|Facets added|Facets reversed|Backwards edges'";
    if (std::system(cmd.c_str()) != 0) std::printf("  (admesh gave no summary)\n");
}

void BM_GkMeshTrim(benchmark::State& state)
{
    run(state, make_trim_case, ours_trim);
}
BENCHMARK(BM_GkMeshTrim)->ArgNames({"torus"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#ifdef BRONT_HAVE_PEER
// The peer's incremental mesh of a face (one thread): its triangle count,
// and with t its points and triangles.
long peer_face(const TopoDS_Face& face, Tris* t)
{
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

long peer(const Case& c, Tris* t)
{
    Handle(Geom_BSplineSurface) s = peer_surface(c.s);
    return peer_face(BRepBuilderAPI_MakeFace(s, 1e-7), t);
}

void BM_PeerMesh(benchmark::State& state)
{
    run(state, make_case, peer);
}
BENCHMARK(BM_PeerMesh)->ArgNames({"torus"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

long peer_trim(const TrimCase& c, Tris* t)
{
    Handle(Geom_BSplineSurface) s = peer_surface(c.s);
    BRepBuilderAPI_MakeFace mf(s, 1e-7);
    if (!c.torus) {
        for (int i = 0; i < 10; ++i)
            for (int j = 0; j < 10; ++j) {
                const gp_Ax2d axis(gp_Pnt2d(0.05 + 0.1 * i, 0.05 + 0.1 * j), gp_Dir2d(1, 0));
                Handle(Geom2d_Circle) circ = new Geom2d_Circle(gp_Circ2d(axis, 0.03, Standard_False));
                TopoDS_Edge e = BRepBuilderAPI_MakeEdge(circ, s);
                BRepLib::BuildCurves3d(e);
                mf.Add(BRepBuilderAPI_MakeWire(e));
            }
    } else {
        const int n = static_cast<int>(c.spline.size() / 2);
        TColgp_Array1OfPnt2d poles(1, n);
        TColStd_Array1OfReal knots(1, n + 1);
        TColStd_Array1OfInteger mults(1, n + 1);
        for (int k = 0; k < n; ++k) poles(k + 1) = gp_Pnt2d(c.spline[2 * k], c.spline[2 * k + 1]);
        for (int k = 0; k <= n; ++k) {
            knots(k + 1) = k;
            mults(k + 1) = 1;
        }
        Handle(Geom2d_BSplineCurve) curve = new Geom2d_BSplineCurve(poles, knots, mults, 3, Standard_True);
        TopoDS_Edge e = BRepBuilderAPI_MakeEdge(curve, s);
        BRepLib::BuildCurves3d(e);
        mf.Add(BRepBuilderAPI_MakeWire(e));
    }
    if (!mf.IsDone()) return -1;
    return peer_face(mf.Face(), t);
}

void BM_PeerMeshTrim(benchmark::State& state)
{
    run(state, make_trim_case, peer_trim);
}
BENCHMARK(BM_PeerMeshTrim)->ArgNames({"torus"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Both meshes cover the same area within 1%; ours stays within the height
// and leaves no edge side open.
bool agree_trim(int k)
{
    const TrimCase& c = make_trim_case(k != 0);
    Tris a, b;
    if (ours_trim(c, &a) < 0 || peer_trim(c, &b) < 0) return false;
    const Stats o = measure_trim(c, a), p = measure_trim(c, b);
    for (int side = 0; side < 2; ++side) {
        const Stats& s = side ? p : o;
        std::printf("%s, %s: %ld triangles, area %.4f; largest distance at vertices %.2e, edge midpoints %.2e\n",
                    c.name, side ? "peer" : "ours", s.triangles, s.area, s.vertex, s.midpoint);
    }
    std::printf("%s: ours leaves %d edge sides unfilled\n", c.name, g_unfilled[k]);
    admesh_report(c.name, a);
    return std::fabs(o.area - p.area) <= 0.01 * p.area && o.vertex <= kHeight && o.midpoint <= kHeight &&
           g_unfilled[k] == 0;
}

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

// Medians of 11 interleaved runs of both sides.
template <class C> void print_ratio(const C& c, long (*a_side)(const C&, Tris*), long (*b_side)(const C&, Tris*))
{
    long n[2] = {};
    const auto [a, b] = bench::interleaved_ms(11, [&] { n[0] = a_side(c, nullptr); }, [&] { n[1] = b_side(c, nullptr); });
    const double ra = n[0] / a * 1000, rb = n[1] / b * 1000;
    std::printf("%s: ours %.1f ms, %ld triangles, %.0f triangles/s; peer %.1f ms, %ld triangles, "
                "%.0f triangles/s; ours/peer %.2fx (goal >= 2)\n",
                c.name, a, n[0], ra, b, n[1], rb, ra / rb);
}

void print_ratios()
{
    for (int k = 0; k < 2; ++k) print_ratio(make_case(k != 0), ours, peer);
    for (int k = 0; k < 2; ++k) print_ratio(make_trim_case(k != 0), ours_trim, peer_trim);
}
#endif

}  // namespace

int main(int argc, char** argv)
{
#ifdef BRONT_HAVE_PEER
    if (!agree(0) || !agree(1) || !agree_trim(0) || !agree_trim(1)) {
        std::printf("gk_mesh_bench: the meshes do not agree\n");
        return 1;
    }
#endif
    const int rc = bench::run_main(argc, argv);
#ifdef BRONT_HAVE_PEER
    if (rc == 0) print_ratios();
#endif
    return rc;
}
