// Mesh refinement: chord and length limits checked against closed-form
// distances (sphere, torus, cylinder) and an independent closest point on a
// tensor-product sum (bicubic), mesh invariants (Euler characteristic kept,
// at most two faces per edge, no directed edge twice, closed shells
// watertight with outward normals), the face split shapes, the level count,
// ticks and the failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "kv/construct/face/kv_face_srf.h"
#include "kv/eval/mesh/kv_mrefi.h"
#include "kv/eval/mesh/kv_shtri.h"
#include "kv/eval/mesh/kv_tess.h"
#include "kv/eval/numeric/kv_tick.h"
#include "kv/object/mesh/kv_mesh.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_ring.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "shtri_fixtures.h"
#include "srf_test_grid.h"

namespace mrefi_test {

using namespace kvtest;

namespace {

using kvtest::Held;

using V3 = std::array<double, 3>;

V3 pt(const KV_MESHVERTEX* v)
{
    return {v->coordinates[0], v->coordinates[1], v->coordinates[2]};
}
double dist(const V3& a, const V3& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}
V3 lerp3(const V3& a, const V3& b, const V3& c, double s, double t)
{
    V3 p;
    for (int k = 0; k < 3; ++k) p[k] = a[k] + s * (b[k] - a[k]) + t * (c[k] - a[k]);
    return p;
}
V3 cross(const V3& a, const V3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V3 sub(const V3& a, const V3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

struct Tri {
    KV_MESHVERTEX* k[3];
};

std::vector<Tri> triangles(KV_MESH* m)
{
    std::vector<Tri> t;
    for (KV_MESHFACE* f : ring(m->faces)) {
        Tri x{};
        EXPECT_EQ(kv_mface_vertices(f, &x.k[0], &x.k[1], &x.k[2]), 0);
        t.push_back(x);
    }
    return t;
}

int euler(KV_MESH* m)
{
    return kv_mesh_count(m, 0) - kv_mesh_count(m, 1) + kv_mesh_count(m, 2);
}

// kv_check, at most two faces per edge, every face a real triangle and no
// directed edge used twice.
void expect_manifold(KV_MESH* m)
{
    EXPECT_EQ(kv_check(m), 0);
    for (KV_MESHEDGE* e : ring(m->edges)) EXPECT_LE(e->facecnt, 2u);
    std::set<std::pair<KV_MESHVERTEX*, KV_MESHVERTEX*>> directed;
    for (const Tri& t : triangles(m))
        for (int c = 0; c < 3; ++c) {
            EXPECT_NE(t.k[c], t.k[(c + 1) % 3]);
            EXPECT_TRUE(directed.insert({t.k[c], t.k[(c + 1) % 3]}).second);
        }
}

// Distance of a point from the object (independent of the kernel).
using DistFn = std::function<double(const V3&)>;

DistFn sphere_dist(double r)
{
    return [r](const V3& p) { return std::fabs(dist(p, {0, 0, 0}) - r); };
}
DistFn torus_dist(double R, double r)
{
    return [R, r](const V3& p) {
        const double q = std::hypot(p[0], p[1]) - R;
        return std::fabs(std::hypot(q, p[2]) - r);
    };
}
DistFn cylinder_dist(double r)
{
    return [r](const V3& p) { return std::fabs(std::hypot(p[0], p[1]) - r); };
}

// The largest distance of triangle sample points and of edge midpoints.
struct Dev {
    double vertex = 0, edge = 0, tri = 0, length = 0;
};

Dev deviation(KV_MESH* m, const DistFn& d)
{
    Dev out;
    for (KV_MESHVERTEX* v : ring(m->vertices)) out.vertex = std::max(out.vertex, d(pt(v)));
    for (KV_MESHEDGE* e : ring(m->edges)) {
        const V3 a = pt(e->vertex[0]), b = pt(e->vertex[1]);
        out.edge = std::max(out.edge, d(lerp3(a, b, b, 0.5, 0)));
        out.length = std::max(out.length, dist(a, b));
    }
    for (const Tri& t : triangles(m))
        for (int i = 1; i < 6; ++i)
            for (int j = 1; i + j < 6; ++j)
                out.tri = std::max(out.tri,
                                   d(lerp3(pt(t.k[0]), pt(t.k[1]), pt(t.k[2]), i / 6.0, j / 6.0)));
    return out;
}

// Closest point on the tensor-product sum by a local grid around a start
// (u, v) and Gauss-Newton with difference derivatives.
double sum_dist(const SrfData& d, const V3& p, double u, double v, double du, double dv)
{
    const double u0 = d.ku[d.mu - 1], u1 = d.ku[d.mu - 1 + d.nu];
    const double v0 = d.kv[d.mv - 1], v1 = d.kv[d.mv - 1 + d.nv];
    auto clampu = [&](double x) { return std::min(u1, std::max(u0, x)); };
    auto clampv = [&](double x) { return std::min(v1, std::max(v0, x)); };
    auto S = [&](double a, double b) {
        const auto s = srf_sum(d, clampu(a), clampv(b), 1, 1, 0, 0);
        return V3{s[0], s[1], s[2]};
    };
    double best = 1e300;
    for (int i = -8; i <= 8; ++i)
        for (int j = -8; j <= 8; ++j) {
            const double a = clampu(u + i * du / 8), b = clampv(v + j * dv / 8);
            const double e = dist(S(a, b), p);
            if (e < best) best = e, u = a, v = b;
        }
    for (int it = 0; it < 12; ++it) {
        const double h = 1e-6;
        const V3 s = S(u, v), r = sub(p, s);
        const V3 su = sub(S(u + h, v), S(u - h, v)), sv = sub(S(u, v + h), S(u, v - h));
        double a = 0, b = 0, c = 0, x = 0, y = 0;
        for (int k = 0; k < 3; ++k) {
            const double gu = su[k] / (2 * h), gv = sv[k] / (2 * h);
            a += gu * gu, b += gu * gv, c += gv * gv, x += gu * r[k], y += gv * r[k];
        }
        const double det = a * c - b * b;
        if (std::fabs(det) < 1e-30) break;
        u = clampu(u + (c * x - b * y) / det);
        v = clampv(v + (a * y - b * x) / det);
        best = std::min(best, dist(S(u, v), p));
    }
    return best;
}

// ---------------------------------------------------------------------------
// Refinement of crude surface meshes.

struct SrfCase {
    const char* name;
    SrfData (*data)();
    DistFn (*closed)();  // null: the independent closest point
    double height, length;
};

const SrfCase srf_cases[] = {
    {"sphere",
     [] {
         const double c[3] = {0, 0, 0};
         return sphere_data(2, c);
     },
     [] { return sphere_dist(2); }, 0.01, 0},
    {"torus", [] { return torus_data(3, 1); }, [] { return torus_dist(3, 1); }, 0.01, 0.8},
    {"cylinder", [] { return cylinder_data(1, 3); }, [] { return cylinder_dist(1); }, 0.005, 0.5},
    {"bicubic", [] { return patch_data(0); }, nullptr, 0.002, 0},
};

class RefineSrf : public ::testing::TestWithParam<SrfCase> {};

TEST_P(RefineSrf, MeetsChordAndLengthLimits)
{
    const SrfCase& c = GetParam();
    const SrfData d = c.data();
    KV_SURFACE* srf = make_srf(d);
    ASSERT_TRUE(srf);
    Held hs(srf);
    KV_MESH* m = nullptr;
    ASSERT_EQ(kv_tess_crude(srf, &m), 0);
    Held hm(m);
    const int chi = euler(m);
    const int faces0 = kv_mesh_count(m, 2);
    ASSERT_EQ(kv_refine_mesh(m, c.height, 0, c.length, 20, 0), 0);
    EXPECT_GT(kv_mesh_count(m, 2), faces0);
    expect_manifold(m);
    EXPECT_EQ(euler(m), chi);
    // Vertices on the surface at their parameters by the independent sum.
    for (KV_MESHVERTEX* v : ring(m->vertices)) {
        ASSERT_EQ(v->type, 2u);
        const auto s = srf_sum(d, v->parameter[0], v->parameter[1], 1, 1, 0, 0);
        EXPECT_LT(dist(pt(v), {s[0], s[1], s[2]}), 1e-10);
    }
    // Around each point, the parameter box of the triangle's corners.
    const double du = (d.ku.back() - d.ku.front()) / 8, dv = (d.kv.back() - d.kv.front()) / 8;
    DistFn df = c.closed ? c.closed() : DistFn([&](const V3& p) {
        double best = 1e300, bu = 0, bv = 0;
        for (KV_MESHVERTEX* v : ring(m->vertices)) {
            const double e = dist(pt(v), p);
            if (e < best) best = e, bu = v->parameter[0], bv = v->parameter[1];
        }
        return sum_dist(d, p, bu, bv, du, dv);
    });
    const Dev dev = deviation(m, df);
    EXPECT_LT(dev.vertex, 1e-10);
    EXPECT_LE(dev.edge, c.height * 1.05) << "edge midpoints";
    // A quadratic's linear interpolation error inside a triangle stays
    // below 4/3 of the largest edge-midpoint error.
    EXPECT_LE(dev.tri, c.height * 1.4) << "triangle samples";
    if (c.length > 0) {
        EXPECT_LE(dev.length, c.length);
    }
}

INSTANTIATE_TEST_SUITE_P(Kernel, RefineSrf, ::testing::ValuesIn(srf_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Closed shells: welded by position every edge has two triangles, each
// direction once, and the enclosed volume is positive and near the closed
// form.

struct ShellCase {
    const char* name;
    KV_SHELL* (*shell)();
    DistFn (*closed)();
    double volume;
};

const ShellCase shell_cases[] = {
    {"capped cylinder", capped_cylinder_shell,
     [] {
         // The side r = 1 for 0 <= z <= 2 and the discs at z = 0 and 2.
         return DistFn([](const V3& p) {
             const double rho = std::hypot(p[0], p[1]);
             const double side = std::hypot(rho - 1.0, p[2] - std::clamp(p[2], 0.0, 2.0));
             auto cap = [&](double z) {
                 return rho <= 1 ? std::fabs(p[2] - z) : std::hypot(rho - 1, p[2] - z);
             };
             return std::min({side, cap(0.0), cap(2.0)});
         });
     },
     2 * M_PI},
    {"torus", torus_shell, [] { return torus_dist(2, 1); }, 2 * M_PI* M_PI * 2},
    {"torus of minor radius 0.5", [] { return torus_shell_minor(0.5); },
     [] { return torus_dist(2, 0.5); }, 2 * M_PI* M_PI * 2 * 0.25},
    {"torus of minor radius 0.25", [] { return torus_shell_minor(0.25); },
     [] { return torus_dist(2, 0.25); }, 2 * M_PI* M_PI * 2 * 0.0625},
    {"sphere", two_face_sphere_shell, [] { return sphere_dist(1); }, 4 * M_PI / 3},
};

class RefineShell : public ::testing::TestWithParam<ShellCase> {};

TEST_P(RefineShell, WatertightAndOutward)
{
    const ShellCase& c = GetParam();
    KV_SHELL* shell = c.shell();
    ASSERT_TRUE(shell);
    Held hs(shell);
    KV_MESH* m = nullptr;
    ASSERT_EQ(kv_tess_crude(shell, &m), 0);
    Held hm(m);
    const double tol = 0.01;
    ASSERT_EQ(kv_refine_mesh(m, tol, 0, 0, 20, 0), 0);
    expect_manifold(m);
    // Weld equal points.
    std::vector<V3> pts;
    std::map<KV_MESHVERTEX*, int> id;
    for (KV_MESHVERTEX* v : ring(m->vertices)) {
        int k = 0;
        while (k < (int)pts.size() && dist(pts[k], pt(v)) > 1e-9) ++k;
        if (k == (int)pts.size()) pts.push_back(pt(v));
        id[v] = k;
    }
    std::map<std::pair<int, int>, int> directed;
    double volume = 0, area = 0;
    for (const Tri& t : triangles(m)) {
        const int a = id[t.k[0]], b = id[t.k[1]], e = id[t.k[2]];
        ++directed[{a, b}], ++directed[{b, e}], ++directed[{e, a}];
        const V3 n = cross(sub(pts[b], pts[a]), sub(pts[e], pts[a]));
        volume += (pts[a][0] * n[0] + pts[a][1] * n[1] + pts[a][2] * n[2]) / 6;
        area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    }
    int open = 0;
    for (const auto& [k, n] : directed) {
        EXPECT_EQ(n, 1) << "directed edge used " << n << " times";
        if (!directed.count({k.second, k.first})) ++open;
    }
    EXPECT_EQ(open, 0) << "edges with one triangle";
    EXPECT_GT(volume, 0);
    EXPECT_LE(std::fabs(volume - c.volume), 1.5 * tol * area);
    if (DistFn d = c.closed()) {
        const Dev dev = deviation(m, d);
        EXPECT_LT(dev.vertex, 1e-10);
        EXPECT_LE(dev.edge, tol * 1.05);
        // The chord rule bounds edges only: inside a triangle the error
        // of a quadratic stays below 4/3 of its edges' largest.
        EXPECT_LE(dev.tri, tol * 4 / 3 * 1.05);
    }
}

INSTANTIATE_TEST_SUITE_P(Kernel, RefineShell, ::testing::ValuesIn(shell_cases),
                         [](const auto& info) {
                             std::string s = info.param.name;
                             for (char& ch : s)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return s;
                         });

// ---------------------------------------------------------------------------
// Edge tests on curves.

KV_MESH* curve_mesh(KV_SPLINE* bs)
{
    KV_MESH* m = nullptr;
    EXPECT_EQ(kv_tess_crv(bs, &m), 0);
    return m;
}

// One edge between the curve's points at 0 and 1 without end marks (a
// single-edge polyline carries both, which leaves it without a midpoint).
KV_MESH* chord_mesh(KV_SPLINE* bs)
{
    KV_MESH* m = (KV_MESH*)kv_new(KV_MESH_ID);
    KV_MESHVERTEX* a = kv_bld_mvert_crv(bs, 0);
    KV_MESHVERTEX* b = kv_bld_mvert_crv(bs, 1);
    kv_mesh_add_vertex(a, 1, m);
    kv_mesh_add_vertex(b, 2, m);
    kv_mesh_add_edge(kv_bld_medge(a, b), 1, m);
    return m;
}

// A one-span quadratic from (0,0,0) to (1,0,0) with the middle control
// point given: its midpoint is (0.25 + b / 2, c / 2).
struct HeightCase {
    const char* name;
    double bx, by, height;
    bool split;
};

const HeightCase height_cases[] = {
    // Q = (0.5, 0.1): 0.1 off the chord.
    {"perpendicular above", 0.5, 0.2, 0.09, true},
    {"perpendicular below", 0.5, 0.2, 0.11, false},
    // Q = (0.65, 0.1): h = (-0.15, -0.1) is near the chord, so only the
    // 0.1 across it counts, not |h| = 0.18.
    {"near midpoint across", 0.8, 0.2, 0.15, false},
    {"near midpoint split", 0.8, 0.2, 0.095, true},
    // Q = (2.25, 0) on the chord's line but 1.75 from its midpoint: |h|.
    {"far midpoint", 4, 0, 1.7, true},
    {"far midpoint kept", 4, 0, 1.8, false},
};

class RefineHeight : public ::testing::TestWithParam<HeightCase> {};

TEST_P(RefineHeight, MidpointRule)
{
    const HeightCase& c = GetParam();
    KV_SPLINE* bs = make_spline(3, 2, {0, 0, 1, 1}, {0, 0, 0, c.bx, c.by, 0, 1, 0, 0});
    ASSERT_TRUE(bs);
    Held hb(bs);
    KV_MESH* m = chord_mesh(bs);
    Held hm(m);
    ASSERT_TRUE(m);
    EXPECT_EQ(kv_refine_mesh(m, c.height, 0, 0, 1, 0), c.split ? 1 : 0);
    EXPECT_EQ(kv_mesh_count(m, 1), c.split ? 2 : 1);
    // The ratio test with the same bound relative to the unit chord.
    KV_MESH* r = chord_mesh(bs);
    Held hr(r);
    EXPECT_EQ(kv_refine_mesh(r, 0, c.height, 0, 1, 0), c.split ? 1 : 0);
    EXPECT_EQ(kv_mesh_count(r, 1), c.split ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Kernel, RefineHeight, ::testing::ValuesIn(height_cases),
                         [](const auto& info) {
                             std::string s = info.param.name;
                             for (char& ch : s)
                                 if (ch == ' ') ch = '_';
                             return s;
                         });

TEST(RefineCurve, StraightEdgesSplitByLengthOnly)
{
    KV_SPLINE* bs = make_spline(3, 1, {0, 1, 2}, {0, 0, 0, 10, 0, 0, 20, 0, 0});
    ASSERT_TRUE(bs);
    Held hb(bs);
    KV_MESH* m = curve_mesh(bs);
    Held hm(m);
    EXPECT_EQ(kv_refine_mesh(m, 1e-12, 1e-12, 0, 0, 0), 0);
    EXPECT_EQ(kv_mesh_count(m, 1), 2);
    EXPECT_EQ(kv_refine_mesh(m, 1e-12, 0, 3, 0, 0), 0);
    // Two pieces of 10 -> 5 -> 2.5.
    ASSERT_EQ(kv_mesh_count(m, 1), 8);
    EXPECT_EQ(kv_check(m), 0);
    // A chain 0 -> 20 along the line, the end marks on the first and last
    // pieces only, every vertex on the line at its parameter.
    int starts = 0, ends = 0;
    for (KV_MESHEDGE* e : ring(m->edges)) {
        EXPECT_NEAR(dist(pt(e->vertex[0]), pt(e->vertex[1])), 2.5, 1e-12);
        EXPECT_LT(e->vertex[0]->coordinates[0], e->vertex[1]->coordinates[0]);
        if (e->at_end0) {
            ++starts;
            EXPECT_EQ(e->at_end0, 1u);
            EXPECT_EQ(e->vertex[0]->coordinates[0], 0);
        }
        if (e->at_end1) {
            ++ends;
            EXPECT_EQ(e->at_end1, 2u);
            EXPECT_EQ(e->vertex[1]->coordinates[0], 20);
        }
    }
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
    for (KV_MESHVERTEX* v : ring(m->vertices)) {
        EXPECT_EQ(v->type, 1u);
        EXPECT_NEAR(v->coordinates[0], 10 * v->parameter[0], 1e-12);
        EXPECT_EQ(v->coordinates[1], 0);
    }
    // Two levels only.
    KV_MESH* two = curve_mesh(bs);
    Held h2(two);
    EXPECT_EQ(kv_refine_mesh(two, 0, 0, 1, 2, 0), 1);
    EXPECT_EQ(kv_mesh_count(two, 1), 8);
}

TEST(RefineMesh, OffAndRefusals)
{
    EXPECT_EQ(kv_refine_mesh(nullptr, 1, 1, 1, 0, 0), 0);
    EXPECT_EQ(kv_mface_refine(nullptr), 0);
    EXPECT_EQ(kv_mface_count_split(nullptr), 0);
    KV_MESH* empty = (KV_MESH*)kv_new(KV_MESH_ID);
    Held he(empty);
    EXPECT_EQ(kv_refine_mesh(empty, 1, 1, 1, 0, 0), 0);
    const double c[3] = {0, 0, 0};
    KV_SURFACE* srf = make_srf(sphere_data(1, c));
    Held hs(srf);
    KV_MESH* m = nullptr;
    ASSERT_EQ(kv_tess_crude(srf, &m), 0);
    Held hm(m);
    KV_OB* before = kv_copy(m);
    Held hb(before);
    EXPECT_EQ(kv_refine_mesh(m, 0, -1, 0, 0, 0), 0);
    EXPECT_EQ(kv_compare(m, before), 0);
    // The face limit stops before a level once reached.
    const int faces = kv_mesh_count(m, 2);
    EXPECT_EQ(kv_refine_mesh(m, 1e-6, 0, 0, 0, faces), 1);
    EXPECT_EQ(kv_mesh_count(m, 2), faces);
    EXPECT_EQ(kv_refine_mesh(m, 1e-6, 0, 0, 0, faces + 1), 1);
    EXPECT_GT(kv_mesh_count(m, 2), faces);
}

// ---------------------------------------------------------------------------
// Face splits on free vertices (straight midpoints), one level.

struct SplitCase {
    const char* name;
    V3 a, b, c;
    double length;
    int faces;
    // The diagonal expected for two split sides (both ends), else unused.
    V3 d0, d1;
};

const SplitCase split_cases[] = {
    {"one side", {0, 0, 0}, {3, 0, 0}, {1.5, 1, 0}, 2, 2, {}, {}},
    {"two sides, diagonal to the first corner",
     {0, 0, 0},
     {4, 0, 0},
     {0, 1, 0},
     2,
     3,
     {0, 0, 0},
     {2, 0.5, 0}},
    {"two sides, diagonal to the last corner",
     {0, 0, 0},
     {4, 0, 0},
     {4, 1, 0},
     2,
     3,
     {2, 0.5, 0},
     {4, 0, 0}},
    {"three sides", {0, 0, 0}, {4, 0, 0}, {2, 3, 0}, 2, 4, {}, {}},
};

class RefineFace : public ::testing::TestWithParam<SplitCase> {};

TEST_P(RefineFace, SplitShapes)
{
    const SplitCase& c = GetParam();
    for (int flip = 0; flip < 2; ++flip) {
        KV_MESH* m = (KV_MESH*)kv_new(KV_MESH_ID);
        Held hm(m);
        KV_MESHVERTEX* v[3] = {kv_bld_mvert(c.a.data()), kv_bld_mvert(c.b.data()),
                               kv_bld_mvert(c.c.data())};
        for (auto* x : v) kv_mesh_add_vertex(x, 0, m);
        // Edges in both directions so that reversal bits are exercised.
        KV_MESHEDGE* e0 = kv_bld_medge(v[0], v[1]);
        KV_MESHEDGE* e1 = kv_bld_medge(v[2], v[1]);
        KV_MESHEDGE* e2 = kv_bld_medge(v[2], v[0]);
        for (auto* e : {e0, e1, e2}) kv_mesh_add_edge(e, 0, m);
        KV_MESHFACE* f =
            flip ? kv_bld_mface(e2, 1, e1, 0, e0, 1) : kv_bld_mface(e0, 0, e1, 1, e2, 0);
        ASSERT_TRUE(f);
        kv_mesh_add_face(f, 7, m);
        ASSERT_EQ(kv_refine_mesh(m, 0, 0, c.length, 1, 0), 1);
        expect_manifold(m);
        ASSERT_EQ(kv_mesh_count(m, 2), c.faces);
        EXPECT_EQ(euler(m), 1);
        EXPECT_EQ(m->faces->label, 7) << "the split face stays in place";
        // Same turn as the source, areas summing to its area.
        const V3 n0 = cross(sub(c.b, c.a), sub(c.c, c.a));
        const double s0 = flip ? -1 : 1;
        double area = 0;
        std::set<std::pair<V3, V3>> sides;
        for (const Tri& t : triangles(m)) {
            const V3 n = cross(sub(pt(t.k[1]), pt(t.k[0])), sub(pt(t.k[2]), pt(t.k[0])));
            EXPECT_GT(s0 * n[2] * n0[2], 0);
            area += std::fabs(n[2]) / 2;
            for (int k = 0; k < 3; ++k) {
                V3 p = pt(t.k[k]), q = pt(t.k[(k + 1) % 3]);
                if (q < p) std::swap(p, q);
                sides.insert({p, q});
            }
        }
        EXPECT_NEAR(area, std::fabs(n0[2]) / 2, 1e-12);
        if (c.faces == 3) {
            V3 p = c.d0, q = c.d1;
            if (q < p) std::swap(p, q);
            EXPECT_TRUE(sides.count({p, q})) << "the shorter diagonal";
        }
        // Every edge made in the level (halves and cuts) is flagged for
        // the next one; the sides left whole are not.
        int flagged = 0;
        for (KV_MESHEDGE* e : ring(m->edges)) flagged += e->flag;
        EXPECT_EQ(flagged, kv_mesh_count(m, 1) - (3 - (c.faces - 1)));
    }
}

INSTANTIATE_TEST_SUITE_P(Kernel, RefineFace, ::testing::ValuesIn(split_cases),
                         [](const auto& info) {
                             std::string s = info.param.name;
                             for (char& ch : s)
                                 if (ch == ' ' || ch == ',') ch = '_';
                             return s;
                         });

// ---------------------------------------------------------------------------
// Level count and ticks.

std::vector<std::pair<int, int>> g_ticks;
int g_stop_at = 0;

int record_tick(int done, int total)
{
    g_ticks.push_back({done, total});
    return (int)g_ticks.size() == g_stop_at;
}

struct TickHook {
    KV_TICK_FN old;
    explicit TickHook(int stop_at)
    {
        g_ticks.clear();
        g_stop_at = stop_at;
        old = kv_set_tick_callback(record_tick);
    }
    ~TickHook() { kv_set_tick_callback(old); }
};

// A free polyline of n unit edges along x.
KV_MESH* free_polyline(int n)
{
    KV_MESH* m = (KV_MESH*)kv_new(KV_MESH_ID);
    KV_MESHVERTEX* prev = nullptr;
    for (int i = 0; i <= n; ++i) {
        const double P[3] = {(double)i, 0, 0};
        KV_MESHVERTEX* v = kv_bld_mvert(P);
        kv_mesh_add_vertex(v, i + 1, m);
        if (prev) kv_mesh_add_edge(kv_bld_medge(prev, v), i, m);
        prev = v;
    }
    return m;
}

TEST(RefineMesh, LevelCountFromTheBox)
{
    struct Row {
        double diagonal;  // 0: no box
        double length;
        int levels;
    };
    const Row rows[] = {{20, 1, 10}, {5, 1, 8}, {8.5, 1, 9}, {0, 1, 10}, {20, 0, 8}};
    for (const Row& r : rows) {
        KV_MESH* m = free_polyline(1);
        Held hm(m);
        m->vertices->next->coordinates[0] = r.diagonal > 0 ? r.diagonal : 1;
        if (r.diagonal > 0) {
            ASSERT_TRUE(kv_obj_box(m));
        }
        TickHook hook(0);
        kv_refine_mesh(m, r.length > 0 ? 0 : 1e-3, 0, r.length, 0, 0);
        ASSERT_FALSE(g_ticks.empty());
        EXPECT_EQ(g_ticks.front().second, r.levels) << r.diagonal;
        if (r.diagonal > 0 && r.length > 0) {
            EXPECT_LT(m->box->max[0], m->box->min[0]) << "stale box";
        }
    }
}

TEST(RefineMesh, TickStops)
{
    // 300 unit edges split at half length: 300 splits in level 1 with a
    // poll at the 256th, then level 2.  Calls: begin, level 1, 256th split,
    // level 2.
    for (int stop = 2; stop <= 4; ++stop) {
        KV_MESH* m = free_polyline(300);
        Held hm(m);
        TickHook hook(stop);
        const int r = kv_refine_mesh(m, 0, 0, 0.6, 3, 0);
        if (stop == 2) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(kv_mesh_count(m, 1), 300);
        } else if (stop == 3) {
            EXPECT_EQ(r, -1);
            for (int k = 0; k < 3; ++k) EXPECT_EQ(kv_mesh_count(m, k), 0);
        } else {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(kv_mesh_count(m, 1), 600);
        }
        EXPECT_EQ(kv_check(m), 0);
        EXPECT_EQ(g_ticks.back(), std::make_pair(0, 0)) << "job closed";
    }
}

// ---------------------------------------------------------------------------
// Parts and assemblies go to the shell triangulation.

TEST(TessCrude, PartsAndAssemblies)
{
    KV_SHELL* cyl = capped_cylinder_shell();
    KV_SHELL* tor = torus_shell();
    ASSERT_TRUE(cyl && tor);
    std::array<int, 3> nc, nt;
    {
        KV_MESH* a = kv_tri_shell(cyl);
        KV_MESH* b = kv_tri_shell(tor);
        Held ha(a), hb(b);
        ASSERT_TRUE(a && b);
        for (int k = 0; k < 3; ++k) nc[k] = kv_mesh_count(a, k), nt[k] = kv_mesh_count(b, k);
    }
    KV_PART* p1 = kv_part_from_shell(cyl);
    KV_PART* p2 = kv_part_from_shell(tor);
    ASSERT_TRUE(p1 && p2);
    KV_MESH* m = nullptr;
    ASSERT_EQ(kv_tess_crude(p1, &m), 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(kv_mesh_count(m, k), nc[k]);
    KV_OB* ob = m;
    kv_delete(&ob);
    KV_ASSEMBLY* as = (KV_ASSEMBLY*)kv_new(KV_ASSEMBLY_ID);
    ASSERT_TRUE(as);
    Held ha(as);
    p1->next = p1->prev = p2;
    p2->next = p2->prev = p1;
    p1->owner = p2->owner = as;
    as->part0 = p1;
    ASSERT_EQ(kv_tess_crude(as, &m), 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(kv_mesh_count(m, k), nc[k] + nt[k]);
    ob = m;
    kv_delete(&ob);
    KV_ASSEMBLY* none = (KV_ASSEMBLY*)kv_new(KV_ASSEMBLY_ID);
    Held hn(none);
    EXPECT_EQ(kv_tess_crude(none, &m), -1);
    EXPECT_EQ(m, nullptr);
}

}  // namespace

}  // namespace mrefi_test
