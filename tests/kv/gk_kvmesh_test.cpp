// Kernel objects through the GK mesher.  Closed shells are checked by
// their own triangles against closed forms: welded (by weld number, and
// again by position) every edge has two triangles, one each way; the
// enclosed volume is positive and near the solid's; every vertex lies on
// the surface and every edge midpoint within the chord height the angle
// allows, also after a rotation.  Faces: the domain narrowed to the trim,
// the grid size of a many-boundary face, links and creases along shared
// edges, the edge angles, degenerate holes, many edges; curves to
// polylines; the argument checks and cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/mesh.h"
#include "gk/polyline.h"
#include "gk/meshin.h"
#include "kv/construct/bridge/gk_kvmesh.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_access.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"
#include "shtri_fixtures.h"

namespace gk_kvmesh_test {

using namespace kvtest;

namespace {

using V3 = std::array<double, 3>;

struct Held {
    KV_OB* ob = nullptr;
    explicit Held(KV_OB* o) : ob(o) {}
    ~Held()
    {
        if (ob) kv_delete(&ob);
    }
};

// The meshes of one call, deleted with the array.
struct Meshes {
    int count = 0;
    GK_MESH** a = nullptr;
    ~Meshes()
    {
        for (int i = 0; i < count; ++i) GK_DeleteMesh(&a[i]);
        std::free(a);
    }
};

// Messages reported through the GK error routine during a test.
std::vector<std::string>* g_messages = nullptr;
void keep_message(int, const char*, int, const char* message)
{
    if (g_messages) g_messages->push_back(message);
}
struct Messages {
    std::vector<std::string> list;
    GK_REPORT_HOOK old;
    Messages() : old(GK_SetReportHook(keep_message)) { g_messages = &list; }
    ~Messages()
    {
        GK_SetReportHook(old);
        g_messages = nullptr;
    }
    bool has(const std::string& s) const
    {
        return std::find(list.begin(), list.end(), s) != list.end();
    }
};

GK_MESH_PARAMS params(double angle_degrees)
{
    GK_MESH_PARAMS p{};
    p.max_aspect = 4.0;
    p.min_quads = 8;
    p.angle_unit = 1;
    p.angle = angle_degrees;
    p.height_ratio = std::tan(angle_degrees * M_PI / 180.0 / 4.0) / 2.0;
    return p;
}

V3 point(const GK_MESH* m, int v)
{
    const double* P = m->points.a[m->vertices.a[v].point];
    return {P[0], P[1], P[2]};
}

// The triangles of a finished mesh as its readers take them.
std::vector<std::array<int, 3>> triangles(const GK_MESH* m)
{
    std::vector<std::array<int, 3>> out;
    auto add = [&](int a, int b, int c) {
        const int pa = m->vertices.a[a].point, pb = m->vertices.a[b].point,
                  pc = m->vertices.a[c].point;
        if (pa && pb && pc && pa != pb && pb != pc && pa != pc) out.push_back({a, b, c});
    };
    for (int f = 1; f < m->faces.count; ++f) {
        const GK_MESH_FACE* F = &m->faces.a[f];
        int c[4] = {0, 0, 0, 0};
        for (int i = 0; i < mesh_face_corner_count(F); ++i) c[i] = mesh_face_corner(m, F, i);
        const int kind = mesh_face_kind(F);
        if (kind == GK_MESH_TRIANGLE) {
            add(c[0], c[1], c[2]);
        } else if (kind == GK_MESH_QUAD_02) {
            add(c[0], c[1], c[2]), add(c[0], c[2], c[3]);
        } else {
            add(c[1], c[2], c[3]), add(c[0], c[1], c[3]);
        }
    }
    return out;
}

// Union-find over (mesh, point) keys.
struct Weld {
    std::map<std::pair<int, int>, int> key;
    std::vector<int> parent;
    int id(int mesh, int pt)
    {
        auto [it, fresh] = key.try_emplace({mesh, pt}, (int)parent.size());
        if (fresh) parent.push_back(it->second);
        return find(it->second);
    }
    int find(int x) { return parent[x] == x ? x : parent[x] = find(parent[x]); }
    void join(int a, int b) { parent[find(a)] = find(b); }
};

struct Soup {
    std::vector<V3> pts;                    // per welded id, a representative
    std::vector<std::array<int, 3>> tris;  // welded ids
    std::vector<std::array<V3, 3>> geo;    // the triangles' own points
};

// All triangles of the meshes; by_weld: vertices tied by their point and
// by weld numbers, else by position within tie (0: equal coordinates, as a
// file of facets is joined).
Soup soup(const Meshes& ms, bool by_weld, double tie = 1e-9)
{
    Soup s;
    Weld w;
    std::map<int, int> weld_first;
    std::vector<std::tuple<int, int, V3>> verts;
    for (int i = 0; i < ms.count; ++i) {
        const GK_MESH* m = ms.a[i];
        for (int v = 1; v < m->vertices.count; ++v) {
            const int k = w.id(i, m->vertices.a[v].point);
            const int weld = m->vertices.a[v].weld_id;
            if (by_weld && weld) {
                auto [it, fresh] = weld_first.try_emplace(weld, k);
                if (!fresh) w.join(k, it->second);
            }
        }
    }
    std::vector<V3> rep;
    std::map<int, int> dense;
    auto welded = [&](int i, int v) {
        const V3 P = point(ms.a[i], v);
        int root = w.id(i, ms.a[i]->vertices.a[v].point);
        if (!by_weld) {
            for (size_t q = 0; q < rep.size(); ++q) {
                const V3& R = rep[q];
                if (tie > 0 ? std::hypot(R[0] - P[0], R[1] - P[1], R[2] - P[2]) < tie : R == P)
                    return (int)q;
            }
            rep.push_back(P);
            return (int)rep.size() - 1;
        }
        auto [it, fresh] = dense.try_emplace(root, (int)rep.size());
        if (fresh) rep.push_back(P);
        return it->second;
    };
    for (int i = 0; i < ms.count; ++i)
        for (const auto& t : triangles(ms.a[i])) {
            s.tris.push_back({welded(i, t[0]), welded(i, t[1]), welded(i, t[2])});
            s.geo.push_back({point(ms.a[i], t[0]), point(ms.a[i], t[1]), point(ms.a[i], t[2])});
        }
    s.pts = rep;
    return s;
}

using Dist = std::function<double(const V3&)>;

struct ShellCase {
    const char* name;
    KV_SHELL* (*make)();
    Dist dist;       // distance from the surface, closed form
    double volume;   // of the solid
    double radius;   // largest curvature radius, for the chord bound
};

double capped_cylinder_dist(const V3& p)
{
    const double rho = std::hypot(p[0], p[1]);
    const double zc = std::clamp(p[2], 0.0, 2.0);
    const double side = std::hypot(rho - 1.0, p[2] - zc);
    auto cap = [&](double z) { return rho <= 1 ? std::fabs(p[2] - z) : std::hypot(rho - 1, p[2] - z); };
    return std::min({side, cap(0.0), cap(2.0)});
}

const ShellCase shell_cases[] = {
    {"sphere", two_face_sphere_shell,
     [](const V3& p) { return std::fabs(std::hypot(p[0], p[1], p[2]) - 1.0); }, 4 * M_PI / 3, 1.0},
    {"torus", torus_shell,
     [](const V3& p) { return std::fabs(std::hypot(std::hypot(p[0], p[1]) - 2.0, p[2]) - 1.0); },
     2 * M_PI * M_PI * 2, 3.0},
    {"capped_cylinder", capped_cylinder_shell, capped_cylinder_dist, 2 * M_PI, 1.0},
};

// Rotation by 30 degrees about (1, 2, 3) through the origin, and back.
const double kAxis[3] = {1, 2, 3}, kOrigin[3] = {0, 0, 0};
V3 unrotate(const V3& p)
{
    const double n = std::sqrt(14.0), k[3] = {1 / n, 2 / n, 3 / n};
    const double a = -30.0 * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const double kp = k[0] * p[0] + k[1] * p[1] + k[2] * p[2];
    const V3 kx = {k[1] * p[2] - k[2] * p[1], k[2] * p[0] - k[0] * p[2], k[0] * p[1] - k[1] * p[0]};
    V3 r;
    for (int i = 0; i < 3; ++i) r[i] = p[i] * c + kx[i] * s + k[i] * kp * (1 - c);
    return r;
}

class GkMeshShell : public ::testing::TestWithParam<std::tuple<ShellCase, bool>> {};

TEST_P(GkMeshShell, WatertightOutwardOnTheSurface)
{
    const ShellCase& c = std::get<0>(GetParam());
    const bool rotated = std::get<1>(GetParam());
    KV_SHELL* shell = c.make();
    ASSERT_TRUE(shell);
    Held hs(shell);
    if (rotated) {
        ASSERT_EQ(kv_rotate(shell, kOrigin, kAxis, 30.0), 0);
    }
    const double angle = 20.0;
    GK_MESH_PARAMS p = params(angle);
    Meshes ms;
    ASSERT_EQ(GK_MeshKvObject(shell, &p, &ms.count, &ms.a), 0);
    ASSERT_GE(ms.count, 1);
    const Dist d = [&](const V3& q) { return c.dist(rotated ? unrotate(q) : q); };
    for (int mode = 0; mode < 3; ++mode) {
        const bool by_weld = mode == 0;
        SCOPED_TRACE(mode == 0 ? "welded by number" : mode == 1 ? "welded by position" : "by equal coordinates");
        const Soup s = soup(ms, by_weld, mode == 2 ? 0.0 : 1e-9);
        std::map<std::pair<int, int>, int> directed;
        double volume = 0, area = 0;
        for (size_t t = 0; t < s.tris.size(); ++t) {
            const auto& T = s.tris[t];
            for (int k = 0; k < 3; ++k) ++directed[{T[k], T[(k + 1) % 3]}];
            const V3 &A = s.geo[t][0], &B = s.geo[t][1], &C = s.geo[t][2];
            const V3 u = {B[0] - A[0], B[1] - A[1], B[2] - A[2]},
                     v = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
            const V3 n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                          u[0] * v[1] - u[1] * v[0]};
            volume += (A[0] * n[0] + A[1] * n[1] + A[2] * n[2]) / 6;
            area += 0.5 * std::hypot(n[0], n[1], n[2]);
        }
        int twice = 0, open = 0;
        for (const auto& [k, n] : directed) {
            if (n != 1) ++twice;
            if (!directed.count({k.second, k.first})) ++open;
        }
        EXPECT_EQ(twice, 0) << "directed edges used more than once";
        EXPECT_EQ(open, 0) << "edges with one triangle";
        // The chord height of an arc whose end normals are the angle apart,
        // on the largest curvature radius.
        const double h = c.radius * (1 - std::cos(angle * M_PI / 360.0));
        EXPECT_GT(volume, 0);
        EXPECT_LE(std::fabs(volume - c.volume), h * area);
        if (!by_weld) continue;
        double vmax = 0, emax = 0;
        for (const auto& T : s.geo)
            for (int k = 0; k < 3; ++k) {
                const V3 &A = T[k], &B = T[(k + 1) % 3];
                vmax = std::max(vmax, d(A));
                emax = std::max(emax, d({(A[0] + B[0]) / 2, (A[1] + B[1]) / 2, (A[2] + B[2]) / 2}));
            }
        EXPECT_LT(vmax, 1e-10);
        EXPECT_LE(emax, h);
    }
}

INSTANTIATE_TEST_SUITE_P(Kernel, GkMeshShell,
                         ::testing::Combine(::testing::ValuesIn(shell_cases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_rotated" : "");
                         });

// ---------------------------------------------------------------------------
// Shells inside out: flipped faces give inward normals, a negative volume.

TEST(GkMeshKvObject, InsideOutSphereHasInwardNormals)
{
    KV_SHELL* shell = kv_sphere_shell(nullptr, -1.0);
    Held hs(shell);
    GK_MESH_PARAMS p = params(20.0);
    Meshes ms;
    ASSERT_EQ(GK_MeshKvObject(shell, &p, &ms.count, &ms.a), 0);
    const Soup s = soup(ms, true);
    double volume = 0;
    for (const auto& T : s.geo) {
        const V3 &A = T[0], &B = T[1], &C = T[2];
        volume += (A[0] * (B[1] * C[2] - B[2] * C[1]) - A[1] * (B[0] * C[2] - B[2] * C[0]) +
                   A[2] * (B[0] * C[1] - B[1] * C[0])) /
                  6;
    }
    EXPECT_NEAR(volume, -4 * M_PI / 3, 0.1);
    // Every mesh normal points inwards too.
    for (int i = 0; i < ms.count; ++i)
        for (int v = 1; v < ms.a[i]->vertices.count; ++v) {
            const GK_MESH_VERTEX& V = ms.a[i]->vertices.a[v];
            if (!V.normal) continue;
            const double* N = ms.a[i]->normals.a[V.normal];
            const double* P = ms.a[i]->points.a[V.point];
            EXPECT_LT(N[0] * P[0] + N[1] * P[1] + N[2] * P[2], 0);
        }
}

// ---------------------------------------------------------------------------
// Argument checks, classes and cancel.

int cancel_always()
{
    return GK_CANCEL;
}

TEST(GkMeshKvObject, ArgumentsClassesAndCancel)
{
    KV_SHELL* shell = two_face_sphere_shell();
    Held hs(shell);
    KV_OB* spline = (KV_OB*)make_spline(3, 1, {0, 1}, {0, 0, 0, 1, 0, 0});
    Held hb(spline);
    GK_MESH_PARAMS p = params(20.0);
    struct Case {
        const char* name;
        KV_OB* ob;
        const GK_MESH_PARAMS* params;
        bool out;
        bool cancel;
        int rc;
        const char* message;
    } cases[] = {
        {"no output", shell, &p, false, false, GK_ILLEGAL_INPUT, "ILLEGAL INPUT: !pppMesh"},
        {"no object", nullptr, &p, true, false, GK_ILLEGAL_INPUT, "ILLEGAL INPUT: !ob || !pParams"},
        {"no parameters", shell, nullptr, true, false, GK_ILLEGAL_INPUT,
         "ILLEGAL INPUT: !ob || !pParams"},
        {"a spline", spline, &p, true, false, GK_ILLEGAL_INPUT, nullptr},
        {"cancelled", shell, &p, true, true, GK_CANCEL, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Messages msg;
        GK_CANCEL_FUNC old = GK_SetCancelFunction(c.cancel ? cancel_always : nullptr);
        int count = 7;
        GK_MESH** meshes = reinterpret_cast<GK_MESH**>(&count);
        EXPECT_EQ(GK_MeshKvObject(c.ob, c.params, &count, c.out ? &meshes : nullptr), c.rc);
        GK_SetCancelFunction(old);
        EXPECT_EQ(count, 0);
        if (c.out) {
            EXPECT_EQ(meshes, nullptr);
        }
        if (c.message) {
            EXPECT_TRUE(msg.has(c.message));
        }
    }
}

// A surface and a face each give one mesh; a shell one per face, numbered.
TEST(GkMeshKvObject, OneMeshPerSurfaceOrFace)
{
    KV_SHELL* shell = two_face_sphere_shell();
    Held hs(shell);
    GK_MESH_PARAMS p = params(20.0);
    for (KV_OB* ob : {(KV_OB*)shell->face0->srf, (KV_OB*)shell->face0, (KV_OB*)shell}) {
        Meshes ms;
        ASSERT_EQ(GK_MeshKvObject(ob, &p, &ms.count, &ms.a), 0);
        const int want = ob == (KV_OB*)shell ? 2 : 1;
        ASSERT_EQ(ms.count, want);
        for (int i = 0; i < ms.count; ++i) {
            EXPECT_EQ(ms.a[i]->id, i + 1);
            EXPECT_GT(triangles(ms.a[i]).size(), 8u);
            for (int v = 1; v < ms.a[i]->vertices.count; ++v) {
                const V3 P = point(ms.a[i], v);
                EXPECT_NEAR(std::hypot(P[0], P[1], P[2]), 1.0, 1e-10);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Faces on the plane (u, v, 0): the mesh covers exactly the trimmed region.

double mesh_area(const GK_MESH* m)
{
    double a = 0;
    for (const auto& t : triangles(m)) {
        const V3 A = point(m, t[0]), B = point(m, t[1]), C = point(m, t[2]);
        a += 0.5 * ((B[0] - A[0]) * (C[1] - A[1]) - (B[1] - A[1]) * (C[0] - A[0]));
    }
    return a;
}

std::vector<double> rect(double u0, double v0, double u1, double v1)
{
    return {u0, v0, u1, v0, u1, v1, u0, v1};
}

// The domain shrinks to the trim's box where the box lies more than 1/64
// of the extent inside; the mesh covers the trimmed area.
TEST(GkMeshKvFace, DomainNarrowedToTheTrim)
{
    struct Case {
        std::vector<double> outer;
        double dom[4];  // u0, u1, v0, v1 expected
    } cases[] = {
        {rect(4, 3, 6, 7), {4, 6, 3, 7}},
        {rect(0.1, 0.15, 9.9, 9.7), {0, 10, 0, 9.7}},  // 10/64 = 0.15625
        {rect(0.16, 0, 10, 10), {0.16, 10, 0, 10}},
    };
    GK_MESH_PARAMS p = params(20.0);
    for (const Case& c : cases) {
        KV_FACE* face = plane_face(10, 10, c.outer, {});
        Held hf((KV_OB*)face);
        GK_MESH* m = nullptr;
        ASSERT_EQ(MeshKvFace(face, &p, &m), 0);
        double d[4];
        GK_GetMeshDomain(m, 0, &d[0], &d[1]);
        GK_GetMeshDomain(m, 1, &d[2], &d[3]);
        for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(d[k], c.dom[k]) << k;
        EXPECT_NEAR(mesh_area(m), polygon_area(c.outer), 1e-9);
        GK_DeleteMesh(&m);
    }
}

// Grid size from the trim: three boundaries give at least 10 x 10 quads,
// two at least 7 x 7, even with a minimum of 6 quads.
TEST(GkMeshKvFace, GridSizeFromTheBoundaries)
{
    const std::vector<double> outer = rect(0, 0, 10, 10);
    const std::vector<double> hole1 = {2, 2, 2, 4, 4, 4, 4, 2}, hole2 = {6, 6, 6, 8, 8, 8, 8, 6};
    struct Case {
        std::vector<std::vector<double>> holes;
        int min;
    } cases[] = {{{hole1, hole2}, 100}, {{hole1}, 49}};
    GK_MESH_PARAMS p = params(20.0);
    p.min_quads = 6;
    for (const Case& c : cases) {
        KV_FACE* face = plane_face(10, 10, outer, c.holes);
        Held hf((KV_OB*)face);
        GK_NURBSRF srf{};
        GK_MESH_INPUT* in = nullptr;
        ASSERT_EQ(PrepareKvFaceMeshInput(face, &p, &srf, &in), 0);
        EXPECT_GE((in->count[0] - 1) * (in->count[1] - 1), c.min);
        gk_free(in);
        std::free(srf.cv), std::free(srf.knot[0]), std::free(srf.knot[1]);
        GK_MESH* m = nullptr;
        ASSERT_EQ(MeshKvFace(face, &p, &m), 0);
        double area = polygon_area(outer);
        for (const auto& h : c.holes) area += polygon_area(h);  // holes run clockwise
        EXPECT_NEAR(mesh_area(m), area, 1e-9);
        GK_DeleteMesh(&m);
    }
}

// A face of many edges (more than the stack holds) and a hole that is one
// closed edge: a triangle is kept, a polyline of three points (there and
// back) is dropped with the message.
KV_BOUNDARY* closed_edge_hole(KV_FACE* face, const std::vector<double>& uv)
{
    std::vector<double> knots, p2, p3;
    const size_t n = uv.size() / 2;
    for (size_t i = 0; i <= n; ++i) {
        knots.push_back((double)i);
        const double* q = &uv[2 * (i % n)];
        p2.insert(p2.end(), {q[0], q[1]});
        p3.insert(p3.end(), {q[0], q[1], 0.0});
    }
    KV_SPLINE* pe = make_spline(2, 1, knots, p2);
    KV_SPLINE* e = make_spline(3, 1, knots, p3);
    pe->form = e->form = 1;
    kv_obj_box((KV_OB*)pe);
    kv_obj_box((KV_OB*)e);
    KV_CURVE* pc = kv_crv_from_bs(pe);
    pc->form = 1;
    kv_obj_box((KV_OB*)pc);
    KV_TEDGE* te = kv_bld_tedge(nullptr, nullptr, nullptr, (KV_OB*)e, 0, 0, -1, 1, pc, 0, nullptr);
    KV_BOUNDARY* bnd = kv_bld_boundary(face->ob, nullptr, face, 1, te);
    kv_update_box((KV_OB*)bnd);
    return bnd;
}

TEST(GkMeshKvFace, ManyEdgesAndClosedHoles)
{
    std::vector<double> outer;
    for (int i = 0; i < 40; ++i) {
        const double a = 2 * M_PI * i / 40;
        outer.insert(outer.end(), {5 + 4 * std::cos(a), 5 + 4 * std::sin(a)});
    }
    const std::vector<double> tri = {4, 4, 5, 6, 6, 4};  // clockwise, a hole
    struct Case {
        const char* name;
        std::vector<double> hole;
        double hole_area;
        bool message;
    } cases[] = {
        {"no hole", {}, 0, false},
        {"triangle", tri, polygon_area(tri), false},
        {"there and back, tiny", {4, 4, 4.001, 4.001}, 0, true},
    };
    GK_MESH_PARAMS p = params(20.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KV_FACE* face = plane_face(10, 10, outer, {});
        Held hf((KV_OB*)face);
        if (!c.hole.empty()) closed_edge_hole(face, c.hole);
        Messages msg;
        GK_MESH* m = nullptr;
        ASSERT_EQ(MeshKvFace(face, &p, &m), 0);
        EXPECT_NEAR(mesh_area(m), polygon_area(outer) + c.hole_area, 1e-9);
        EXPECT_EQ(msg.has("Mesher will ignore degenerate closed boundary"), c.message);
        GK_DeleteMesh(&m);
    }
}

// ---------------------------------------------------------------------------
// Shared edges: linked vertices coincide, partners name each other, the
// crease bit where the faces fold (cylinder to cap) and not where they are
// smooth (the sphere's seam).

TEST(GkMeshKvShell, LinksAndCreases)
{
    struct Case {
        KV_SHELL* (*make)();
        bool crease;
    } cases[] = {{capped_cylinder_shell, true}, {two_face_sphere_shell, false}};
    GK_MESH_PARAMS p = params(20.0);
    for (const Case& c : cases) {
        KV_SHELL* shell = c.make();
        Held hs(shell);
        Meshes ms;
        ASSERT_EQ(GK_MeshKvObject(shell, &p, &ms.count, &ms.a), 0);
        int linked = 0;
        for (int i = 0; i < ms.count; ++i) {
            const GK_MESH* m = ms.a[i];
            for (int e = 1; e < m->edges.count; ++e) {
                const GK_MESH_EDGE& E = m->edges.a[e];
                if (!E.partner_mesh) {
                    EXPECT_FALSE(mesh_edge_crease(&E));
                    continue;
                }
                ++linked;
                ASSERT_GE(E.partner_mesh, 1);
                ASSERT_LE(E.partner_mesh, ms.count);
                const GK_MESH* o = ms.a[E.partner_mesh - 1];
                const GK_MESH_EDGE& F = o->edges.a[E.partner_edge];
                EXPECT_EQ(F.partner_mesh, m->id);
                EXPECT_EQ(F.partner_edge, e);
                EXPECT_EQ(mesh_edge_crease(&E), c.crease ? 1 : 0);
                // The same segment, either way round, with shared weld numbers
                // (a grid vertex reused on the boundary keeps its own point).
                const V3 a0 = point(m, E.vertex[0]), a1 = point(m, E.vertex[1]);
                const V3 b0 = point(o, F.vertex[0]), b1 = point(o, F.vertex[1]);
                auto near = [](const V3& x, const V3& y) {
                    return std::hypot(x[0] - y[0], x[1] - y[1], x[2] - y[2]) < 1e-12;
                };
                const bool same = near(a0, b0) && near(a1, b1);
                const bool swapped = near(a0, b1) && near(a1, b0);
                EXPECT_TRUE(same || swapped);
                const int wa = m->vertices.a[E.vertex[0]].weld_id;
                EXPECT_NE(wa, 0);
                EXPECT_EQ(wa, o->vertices.a[same ? F.vertex[0] : F.vertex[1]].weld_id);
            }
        }
        EXPECT_GT(linked, 0);
    }
}

// Uniform size re-samples the large face to the smallest face's cells, but
// never beyond the top-grid limit.
TEST(GkMeshKvShell, UniformSizeCappedAtTheGridLimit)
{
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 400};
    KV_OB* cyl = nullptr;
    ASSERT_EQ(kv_cylinder(P, Q, 1.0, 1, &cyl), 0);
    Held hc(cyl);
    GK_MESH_PARAMS p = params(20.0);
    p.uniform_size = 1;
    p.max_quads = 2000;
    Meshes ms;
    ASSERT_EQ(GK_MeshKvObject(cyl, &p, &ms.count, &ms.a), 0);
    ASSERT_EQ(ms.count, 3);
    // The side's top grid is at most 1000 quads, refined along the two
    // circles; uncapped it would have about 4000 (17000 faces).
    const GK_MESH* side = ms.a[0];
    EXPECT_LT(side->faces.count, 6000);
    EXPECT_GT(side->faces.count, 1000);
}

// The quad budget of a shell: grids grow to the minimum quad count and
// shrink to the shell's maximum, each face keeping its share.
TEST(GkMeshKvShell, QuadBudget)
{
    KV_SHELL* shell = two_face_sphere_shell();
    Held hs(shell);
    auto faces = [&](int min_quads, int max_grid_quads) {
        GK_MESH_PARAMS p = params(80.0);
        p.height_ratio = 0;
        p.min_quads = min_quads;
        p.max_grid_quads = max_grid_quads;
        p.regular_grid = 1;  // faces from the top grid and the trim fill only
        // Coarse edges, so the boundaries split few quads.
        Meshes ms;
        EXPECT_EQ(GK_MeshKvObject(shell, &p, &ms.count, &ms.a), 0);
        std::vector<int> n;
        for (int i = 0; i < ms.count; ++i) n.push_back(ms.a[i]->faces.count - 1);
        return n;
    };
    const std::vector<int> plain = faces(400, 0), grown = faces(2000, 0), shrunk = faces(400, 30);
    ASSERT_EQ(plain.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        // Five times the quads; a thirteenth of them, the trim's fill left.
        EXPECT_GT(grown[i], 3 * plain[i]) << i;
        EXPECT_LT(shrunk[i], 0.7 * plain[i]) << i;
    }
    EXPECT_EQ(grown[0], grown[1]);  // congruent faces, equal shares
    // A shell maximum of ten quads a face or less is no budget.
    EXPECT_EQ(faces(400, 20), plain);
}

// ---------------------------------------------------------------------------
// Edge angles and curve polylines.

TEST(GkMeshKvCurve, EdgeAngle)
{
    struct Case {
        int unit;
        double angle, want;
    } cases[] = {{1, 8, 5}, {1, 30, 15}, {1, 3, 3}, {1, 10, 5}, {1, 5, 5}, {1, 0, 0},
                 {2, 100, 45}, {0, 0.5, 0.25 * 180 / M_PI}};
    for (const Case& c : cases) {
        GK_MESH_PARAMS p{};
        p.angle_unit = c.unit;
        p.angle = c.angle;
        EXPECT_NEAR(MeshEdgeAngle(&p), c.want * M_PI / 180, 1e-15) << c.unit << " " << c.angle;
    }
}

std::vector<V3> polyline_of(KV_OB* ob, int first, int* rc)
{
    GK_MESH_PARAMS p = params(10.0);
    GK_POLYLINE pl;
    GK_InitPolyline(3, &pl);
    *rc = GK_KvCurveToPolyline(ob, &p, first, &pl);
    std::vector<V3> out;
    for (int i = 0; i < pl.count; ++i) out.push_back({pl.P[3 * i], pl.P[3 * i + 1], pl.P[3 * i + 2]});
    GK_FreePolyline(&pl);
    return out;
}

// The sphere's seam: a closed curve of eight arcs on the first face's
// edge, the second face's edge walks it backwards; the boundaries do the
// same; every point on the unit sphere.
TEST(GkMeshKvCurve, CurvesEdgesAndBoundaries)
{
    KV_SHELL* shell = two_face_sphere_shell();
    Held hs(shell);
    KV_TEDGE* e1 = shell->face0->ob->te0;
    KV_TEDGE* e2 = shell->face0->next->ob->te0;
    ASSERT_EQ(e2->revedge, 1);
    ASSERT_EQ(e2->edge, nullptr);
    int rc = 0;
    const std::vector<V3> curve = polyline_of(e1->edge, 1, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_GE(curve.size(), 8u * 4);
    for (const V3& q : curve) EXPECT_NEAR(std::hypot(q[0], q[1], q[2]), 1.0, 1e-12);
    EXPECT_EQ(polyline_of((KV_OB*)e1, 1, &rc), curve);
    EXPECT_EQ(polyline_of((KV_OB*)shell->face0->ob, 1, &rc), curve);
    std::vector<V3> back = polyline_of((KV_OB*)e2, 1, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(back.size(), curve.size());
    for (size_t i = 0; i < curve.size(); ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[i][k], curve[curve.size() - 1 - i][k], 1e-12);
    EXPECT_EQ(polyline_of((KV_OB*)shell->face0->next->ob, 1, &rc).size(), curve.size());
    // Without the first flag the start point is left to the caller.
    EXPECT_EQ(polyline_of(e1->edge, 0, &rc).size(), curve.size() - 1);
    // A spline alone.
    KV_OB* line = (KV_OB*)make_spline(3, 1, {0, 2}, {0, 0, 0, 2, 0, 0});
    Held hl(line);
    EXPECT_EQ(polyline_of(line, 1, &rc), (std::vector<V3>{{0, 0, 0}, {2, 0, 0}}));
    // Other classes, an edge without any curve, cancel.
    Messages msg;
    EXPECT_TRUE(polyline_of((KV_OB*)shell, 1, &rc).empty());
    EXPECT_EQ(rc, GK_ILLEGAL_INPUT);
    KV_FACE* bare = plane_face(1, 1, rect(0, 0, 1, 1), {});
    Held hb((KV_OB*)bare);
    KV_TEDGE* te = bare->ob->te0;
    KV_OB* keep = te->edge;
    te->edge = nullptr;
    polyline_of((KV_OB*)te, 1, &rc);
    te->edge = keep;
    EXPECT_EQ(rc, GK_ILLEGAL_INPUT);
    GK_CANCEL_FUNC old = GK_SetCancelFunction(cancel_always);
    polyline_of(line, 1, &rc);
    GK_SetCancelFunction(old);
    EXPECT_EQ(rc, GK_CANCEL);
}

}  // namespace

}  // namespace gk_kvmesh_test
