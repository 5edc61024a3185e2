// The mesher route from kernel objects to triangle arrays: the bridge's
// parameters, one GK mesh's conversion by split code, concatenation, and
// whole closed shells meshed into watertight, outward, textured arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <utility>
#include <vector>

#include "document/kvmesh.h"
#include "document/mesh_closure.h"
#include "gk/gk_alloc.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/mesh/kv_mesh.h"
#include "kv/object/base/kv_ob.h"

namespace kvmesh_test {

namespace {

using meshtest::ExpectClosedOutwardTextured;
using meshtest::ExpectOnTheSurface;

// Most settings must arrive unchanged, but the requested minimum of 7 comes out as min_quads 3.
// The second call, with zeros and the last two switches exchanged, shows that a zero angle gives a
// zero height ratio and that the switches are not mixed up.
TEST(MeshKvParams, ValuesHandedToTheBridge)
{
    GK_MESH_PARAMS p;
    SetMeshKvParams(&p, 20.0, 4.0, 7, 5000, 1, 0);
    EXPECT_EQ(p.max_aspect, 4.0);
    EXPECT_EQ(p.min_quads, 3);
    EXPECT_EQ(p.max_quads, 5000);
    EXPECT_EQ(p.uniform_size, 1);
    EXPECT_EQ(p.regular_grid, 0);
    EXPECT_EQ(p.angle_unit, 1);
    EXPECT_EQ(p.angle, 20.0);
    EXPECT_EQ(p.max_grid_quads, 0);
    EXPECT_EQ(p.keep_tree, 0);
    EXPECT_EQ(p.distance_tol, 0.0);
    // Sagitta over chord of an arc turning through 20 degrees: tan(5 deg) / 2.
    EXPECT_NEAR(p.height_ratio, std::tan(5.0 * M_PI / 180.0) / 2.0, 1e-15);
    // A literal beside the formula: tan(5 degrees) is about 0.08749 and half of it 0.04374, within
    // 5e-5 of 0.0437.
    EXPECT_NEAR(p.height_ratio, 0.0437, 5e-5);
    SetMeshKvParams(&p, 0.0, 4.0, 0, 0, 0, 1);
    EXPECT_EQ(p.height_ratio, 0.0);
    EXPECT_EQ(p.min_quads, 0);
    EXPECT_EQ(p.regular_grid, 1);
}

// A hand-made GK mesh of one cell over u in [0, 2], v in [10, 12]: vertex 2
// has no edge; corners c0..c3 are vertices 1, 3, 4, 5 (output 0..3), the
// fourth side used from its second end.
struct HandMesh {
    // Slot 0 of each array is a placeholder, because index 0 stands for "none" in the links; real
    // entries start at 1.
    std::vector<GK_MESH_VERTEX> v;
    std::vector<GK_MESH_EDGE> e;
    std::vector<GK_MESH_FACE> f;
    std::vector<std::array<double, 3>> pts, nrm;
    // Texture coordinates are expected as the position within these ranges: u = 2, v = 10 gives
    // ((2 - 0) / 2, (10 - 10) / 2) = (1, 0). Starting v at 10 exposes a conversion that forgets to
    // subtract the lower end.
    double pu[2] = {0, 2}, pv[2] = {10, 12};
    GK_MESH m{};

    // kind is the split code stored in the cell's flags; fourth tells whether the cell has its
    // fourth side or ends after three.
    HandMesh(int kind, bool fourth)
    {
        v.resize(6);
        const double uv[6][2] = {{0, 0}, {0, 10}, {1, 11}, {2, 10}, {2, 12}, {0, 12}};
        // Point numbers differ from vertex numbers from vertex 2 onward, so a conversion that
        // confuses the two picks wrong coordinates. Vertex 2 gets point 5, at (9, 9, 9), which
        // would stand out in the output.
        const int point[6] = {0, 1, 5, 2, 3, 4};
        for (int i = 1; i < 6; ++i) {
            v[i] = GK_MESH_VERTEX{};
            v[i].index = i;
            v[i].point = point[i];
            v[i].normal = point[i];
            v[i].u = uv[i][0];
            v[i].v = uv[i][1];
            // Zero links mark vertex 2 as having no edge, which is what must keep it out of the
            // output.
            v[i].first_out = v[i].first_in = i == 2 ? 0 : 1;
        }
        e.resize(5);
        // Edge 4 runs from vertex 1 to vertex 5, while the walk round the cell goes from 5 to 1;
        // this is the side that is used backwards.
        const int ends[5][2] = {{0, 0}, {1, 3}, {3, 4}, {4, 5}, {1, 5}};
        for (int i = 1; i < 5; ++i) {
            e[i] = GK_MESH_EDGE{};
            e[i].index = i;
            e[i].vertex[0] = ends[i][0];
            e[i].vertex[1] = ends[i][1];
            mesh_set_edge_use_count(&e[i], 1);
        }
        f.resize(2);
        f[1] = GK_MESH_FACE{};
        f[1].index = 1;
        f[1].edge[0] = 1, f[1].edge[1] = 2, f[1].edge[2] = 3, f[1].edge[3] = fourth ? 4 : 0;
        // Bit 3 belongs to the reversed fourth side, and the split code starts at bit 7. For kind
        // 2 the value is 8 + 256 = 264.
        f[1].flags = (1u << 3) | ((std::uint32_t)kind << 7);
        pts = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {9, 9, 9}};
        nrm = {{0, 0, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}};
        m.ncell[0] = m.ncell[1] = 1;
        m.param[0] = pu;
        m.param[1] = pv;
        link();
    }
    // The mesh borrows the vectors' storage, so this must run again after a resize, which can move
    // the data and changes the counts. Counts include the placeholder slot. The param pointers
    // lead into this same object, so a copied HandMesh would still refer to the original.
    void link()
    {
        m.vertices = {(int)v.size(), (int)v.size(), v.data()};
        m.edges = {(int)e.size(), (int)e.size(), e.data()};
        m.faces = {(int)f.size(), (int)f.size(), f.data()};
        m.points = {(int)pts.size(), (int)pts.size(), reinterpret_cast<double(*)[3]>(pts.data())};
        m.normals = {(int)nrm.size(), (int)nrm.size(), reinterpret_cast<double(*)[3]>(nrm.data())};
    }
};

// With no triangles the range is empty and so is the vector, which lets tests compare against {}.
std::vector<int> Faces(const MESHARRAYS& r)
{
    return std::vector<int>(r.faces, r.faces + 3 * (size_t)r.nfaces);
}

TEST(GkMeshToArrays, VerticesWithEdgesAndTexture)
{
    HandMesh h(2, true);
    MESHARRAYS r;
    ASSERT_EQ(GkMeshToArrays(&h.m, &r), 1);
    ASSERT_EQ(r.npoints, 4);  // vertex 2 has no edge
    // Each row holds x, y, z, then the texture u and v, in the order of the cell's corners.
    const double want[4][5] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {1, 1, 0, 1, 1}, {0, 1, 0, 0, 1}};
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(r.points[3 * k + c], want[k][c]) << k;
        EXPECT_EQ(r.normals[3 * k + 2], 1.0) << k;
        EXPECT_EQ(r.tex_u[k], want[k][3]) << k;
        EXPECT_EQ(r.tex_v[k], want[k][4]) << k;
    }
    FreeMeshArrays(&r);
}

TEST(GkMeshToArrays, TrianglesBySplitCode)
{
    // Code 2 cuts the cell along corners 0 and 2, code 3 along corners 1 and 3. A triangle is
    // dropped when two of its own corners share a point, so the shared pair decides which half, if
    // any, goes.
    struct Case {
        const char* name;
        int kind;
        bool fourth;
        int to, from;  // corner `to` gets corner `from`'s point (to -1: none)
        std::vector<int> faces;
    } cases[] = {
        {"code 1, fourth edge: one triangle", 1, true, -1, -1, {0, 1, 2}},
        {"code 1 triangle", 1, false, -1, -1, {0, 1, 2}},
        {"code 2", 2, true, -1, -1, {0, 1, 2, 0, 2, 3}},
        {"code 2 without a fourth corner", 2, false, -1, -1, {0, 1, 2}},
        {"code 3", 3, true, -1, -1, {1, 2, 3, 1, 3, 0}},
        {"code 3 without a fourth corner", 3, false, -1, -1, {}},
        {"code 0", 0, true, -1, -1, {}},
        {"code 1, c1 shares c0's point", 1, true, 1, 0, {}},
        {"code 1, c2 shares c1's point", 1, true, 2, 1, {}},
        {"code 2, c1 shares c0's point", 2, true, 1, 0, {0, 2, 3}},
        {"code 2, c3 shares c0's point", 2, true, 3, 0, {0, 1, 2}},
        {"code 2, c3 shares c1's point", 2, true, 3, 1, {0, 1, 2, 0, 2, 3}},
        {"code 3, c3 shares c0's point", 3, true, 3, 0, {1, 2, 3}},
        {"code 3, c2 shares c1's point", 3, true, 2, 1, {1, 3, 0}},
        {"code 3, c2 shares c0's point", 3, true, 2, 0, {1, 2, 3, 1, 3, 0}},
    };
    const int vertex_of_corner[4] = {1, 3, 4, 5};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandMesh h(c.kind, c.fourth);
        // Only the point number is shared; the two vertices stay separate. For code 2 with corner
        // 1 on corner 0's point, triangle 0, 1, 2 collapses and 0, 2, 3 stays. With corner 3 on
        // corner 1's point, no triangle holds both corners, so both triangles stay.
        if (c.to >= 0) h.v[vertex_of_corner[c.to]].point = h.v[vertex_of_corner[c.from]].point;
        MESHARRAYS r;
        ASSERT_EQ(GkMeshToArrays(&h.m, &r), 1);
        // The expected numbers are output vertex numbers, which stay the same when two vertices
        // share a point.
        EXPECT_EQ(Faces(r), c.faces);
        FreeMeshArrays(&r);
    }
}

TEST(GkMeshToArrays, CornersEndAtAnUnusedEdgeOrPointZero)
{
    {
        HandMesh h(2, true);
        // Edge 3 is the cell's third side, so the walk stops after the corners supplied by edges 1
        // and 2, too few for a triangle.
        mesh_set_edge_use_count(&h.e[3], 0);  // only two corners
        MESHARRAYS r;
        ASSERT_EQ(GkMeshToArrays(&h.m, &r), 1);
        EXPECT_EQ(r.nfaces, 0);
        FreeMeshArrays(&r);
    }
    {
        HandMesh h(2, true);
        // Vertex 4 supplies the third corner. Point 0 is the placeholder, so the walk ends there,
        // again with two corners.
        h.v[4].point = 0;  // corner 2 without a point
        MESHARRAYS r;
        ASSERT_EQ(GkMeshToArrays(&h.m, &r), 1);
        EXPECT_EQ(r.nfaces, 0);
        FreeMeshArrays(&r);
    }
    {
        HandMesh h(2, true);
        // Leaves just the placeholder face. A mesh without cells is a success with an empty
        // record, not a failure.
        h.f.resize(1);  // no cell
        h.link();
        MESHARRAYS r;
        ASSERT_EQ(GkMeshToArrays(&h.m, &r), 1);
        EXPECT_EQ(r.npoints, 0);
        EXPECT_EQ(r.nfaces, 0);
        EXPECT_EQ(r.points, nullptr);
    }
}

TEST(AppendMeshArrays, SecondFacesShiftedByFirstPoints)
{
    HandMesh h1(2, true), h2(3, true);
    // `empty` is zeroed because it is used as an input; the other records are left unset, as the
    // calls below have to fill them.
    MESHARRAYS a, b, out, empty{};
    ASSERT_EQ(GkMeshToArrays(&h1.m, &a), 1);
    ASSERT_EQ(GkMeshToArrays(&h2.m, &b), 1);
    ASSERT_EQ(AppendMeshArrays(&a, &b, &out), 1);
    EXPECT_EQ(out.npoints, 8);
    // The second mesh alone gives 1, 2, 3, 1, 3, 0; adding the first mesh's 4 points turns this
    // into 5, 6, 7, 5, 7, 4.
    EXPECT_EQ(Faces(out), (std::vector<int>{0, 1, 2, 0, 2, 3, 5, 6, 7, 5, 7, 4}));
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(out.tex_u[4 + k], b.tex_u[k]);
        EXPECT_EQ(out.tex_v[4 + k], b.tex_v[k]);
        for (int c = 0; c < 3; ++c) {
            // The offset 12 is the first mesh's 4 points times 3 coordinates.
            EXPECT_EQ(out.points[12 + 3 * k + c], b.points[3 * k + c]);
            EXPECT_EQ(out.normals[12 + 3 * k + c], b.normals[3 * k + c]);
        }
    }
    FreeMeshArrays(&out);
    // With no points in the first record the shift is 0, so the faces must equal the second
    // record's own.
    ASSERT_EQ(AppendMeshArrays(&empty, &b, &out), 1);
    EXPECT_EQ(Faces(out), Faces(b));
    FreeMeshArrays(&out);
    // Counts that the record cannot hold are refused before any size is formed.
    MESHARRAYS big = a;
    // `big` is a shallow copy that shares a's arrays, so it must not be freed itself. INT32_MAX
    // plus b's 4 points does not fit the int count.
    big.npoints = INT32_MAX;
    EXPECT_EQ(AppendMeshArrays(&big, &b, &out), 0);
    // `out` still held the pointers freed above, so a refusal has to clear the record; otherwise a
    // later free would release them twice.
    EXPECT_EQ(out.points, nullptr);
    EXPECT_EQ(out.npoints, 0);
    big = a;
    big.nfaces = INT32_MAX;
    EXPECT_EQ(AppendMeshArrays(&big, &b, &out), 0);
    EXPECT_EQ(out.faces, nullptr);
    // Both inputs still own their arrays after the appends, since the joined records were separate
    // copies and were freed on their own.
    FreeMeshArrays(&a);
    FreeMeshArrays(&b);
}

// ------------------------------------------------------------ closed shells

KV_OB* SphereShell()
{
    // Each maker initialises the kernel itself, so any test can run alone or in any order.
    kv_init();
    return kv_sphere_shell(nullptr, 1.0);
}
KV_OB* TorusShell()
{
    kv_init();
    const double C[3] = {0, 0, 0}, N[3] = {0, 0, 1};
    int status = 0;
    // The ring radius is 2 and the tube radius 1, so the outer equator lies at distance 3 from the
    // axis; TorusDist has the same 2 built in.
    KV_OB* srf = kv_srf_torus(C, N, 2.0, 1.0, &status);
    return srf ? kv_shell_from_srf(&srf) : nullptr;
}
KV_OB* CappedCylinderShell()
{
    kv_init();
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 2};
    KV_OB* out = nullptr;
    // A shell can be left behind even when the call reports an error, so it is deleted here; the
    // test sees the failure through the returned pointer.
    if (kv_cylinder(P, Q, 1.0, 1, &out) != 0 && out) kv_delete(&out);
    return out;
}

KV_OB* BoxShell()
{
    kv_init();
    // D is the diagonal from corner P, not the opposite corner, so the box ends at (1, 3.5, 3.5),
    // the bounds that BoxDist uses. Three different side lengths would expose swapped axes.
    const double P[3] = {-1, 0.5, 2}, D[3] = {2, 3, 1.5};
    KV_SHELL* out = nullptr;
    const int rc = kv_block_corner_diag(P, D, &out);
    // kv_delete needs the address of a base pointer, so the shell is held through one from here
    // on.
    KV_OB* ob = out;
    if (rc != 0 && ob) kv_delete(&ob);
    return ob;
}

KV_OB* ThinTorusShell(double r)
{
    kv_init();
    const double C[3] = {0, 0, 0}, N[3] = {0, 0, 1};
    int status = 0;
    KV_OB* srf = kv_srf_torus(C, N, 2.0, r, &status);
    return srf ? kv_shell_from_srf(&srf) : nullptr;
}

// Measures how far p is from the tube's centre circle, then compares that with the tube radius.
// For p = (3, 0, 0) and r = 1: 3 - 2 = 1, and 1 - 1 = 0, so p is on the surface. The absolute
// value makes it work inside the tube too.
double TorusDist(const double* p, double r)
{
    return std::fabs(std::hypot(std::hypot(p[0], p[1]) - 2.0, p[2]) - r);
}

// Takes the smallest distance to the three parts of the surface. The centre (0, 0, 1) is 1 from
// the side and 1 from both caps, so the result is 1.
double CappedCylinderDist(const double* p)
{
    const double rho = std::hypot(p[0], p[1]);
    // Clamping z to 0..2 measures to the nearest point of the finite side; beyond an end that
    // point lies on the rim.
    const double side = std::hypot(rho - 1.0, p[2] - std::clamp(p[2], 0.0, 2.0));
    // Over the disk the nearest point is straight above or below; outside it, the nearest point is
    // on the rim.
    auto cap = [&](double z) { return rho <= 1 ? std::fabs(p[2] - z) : std::hypot(rho - 1, p[2] - z); };
    return std::min({side, cap(0.0), cap(2.0)});
}

double BoxDist(const double* p)
{
    // The box [-1, 1] x [0.5, 3.5] x [2, 3.5]: distance to its surface.
    const double lo[3] = {-1, 0.5, 2}, hi[3] = {1, 3.5, 3.5};
    // `out` adds up the squared excess beyond the box, while `in` keeps the smallest depth below a
    // face. For (2, 2, 3) the excess is 1 in x, giving 1; for (0, 2, 2.5) there is none, and the
    // depth to the face z = 2 gives 0.5.
    double out = 0, in = 1e300;
    for (int k = 0; k < 3; ++k) {
        const double d = std::max({lo[k] - p[k], p[k] - hi[k], 0.0});
        out += d * d;
        in = std::min({in, p[k] - lo[k], hi[k] - p[k]});
    }
    return out > 0 ? std::sqrt(out) : std::max(in, 0.0);
}

// `volume` is that of the exact smooth solid, and `dist` must describe the same placement and size
// that `make` builds; change them together.
struct ShellCase {
    const char* name;
    KV_OB* (*make)();
    double volume;
    double (*dist)(const double*);  // closed form
};

const ShellCase shell_cases[] = {
    {"sphere", SphereShell, 4 * M_PI / 3,
     [](const double* p) { return std::fabs(std::hypot(p[0], p[1], p[2]) - 1.0); }},
    {"torus", TorusShell, 2 * M_PI * M_PI * 2, [](const double* p) { return TorusDist(p, 1.0); }},
    {"capped cylinder", CappedCylinderShell, 2 * M_PI, CappedCylinderDist},
    {"box", BoxShell, 2 * 3 * 1.5, BoxDist},
    {"torus of minor radius 0.5", [] { return ThinTorusShell(0.5); }, 2 * M_PI * M_PI * 2 * 0.25,
     [](const double* p) { return TorusDist(p, 0.5); }},
    {"torus of minor radius 0.25", [] { return ThinTorusShell(0.25); },
     2 * M_PI * M_PI * 2 * 0.0625, [](const double* p) { return TorusDist(p, 0.25); }},
};

TEST(MeshKvObjectArrays, ClosedShellsWatertightOutwardTextured)
{
    for (const ShellCase& c : shell_cases) {
        SCOPED_TRACE(c.name);
        KV_OB* shell = c.make();
        ASSERT_NE(shell, nullptr);
        MESHARRAYS r;
        ASSERT_EQ(MeshKvObjectArrays(shell, &r, 20.0, 4.0, 0, 0, 0, 0), 1);
        // The shell is deleted before the arrays are examined, so they must not refer to the
        // kernel object's memory.
        kv_delete(&shell);
        ExpectClosedOutwardTextured(r, c.volume);
        // Normals 20 degrees apart at most: the height of an arc of 20
        // degrees on the largest curvature radius (3, the torus's outside).
        ExpectOnTheSurface(r, c.dist, [](double) { return 3 * (1 - std::cos(10 * M_PI / 180)); });
        FreeMeshArrays(&r);
    }
}

// The kernel route at a chord height of 0.03 of the chord: the corner
// normals at a capped cylinder's rims once pointed inward where a rim
// tangent swung past the triangle's other side.
TEST(MeshKVObject, ClosedShellsWatertightOutwardTextured)
{
    for (const ShellCase& c : shell_cases) {
        SCOPED_TRACE(c.name);
        KV_OB* shell = c.make();
        ASSERT_NE(shell, nullptr);
        MESHARRAYS r{};
        // This route fills separate output pointers instead of a record, so the record is zeroed
        // above and its fields are passed one by one.
        ASSERT_EQ(MeshKVObject(shell, &r.npoints, &r.points, &r.normals, &r.tex_u, &r.tex_v, &r.nfaces,
                               &r.faces, 0.03, 0.0, 0.0, 5),
                  1);
        kv_delete(&shell);
        ExpectClosedOutwardTextured(r, c.volume, true);
        // The allowed distance grows with the length passed in, plus 5 percent of slack: a length
        // of 0.5 allows 0.03 * 0.5 * 1.05 = 0.01575.
        ExpectOnTheSurface(r, c.dist, [](double length) { return 0.03 * length * 1.05; });
        FreeMeshArrays(&r);
    }
}

// A sphere surface with its pole vertices marked singular: each becomes one
// point per triangle around it.  (The crude tessellation leaves the mark to
// its caller, so the test sets it.)
TEST(KvMeshToArrays, PoleVertexOncePerFace)
{
    kv_init();
    const double C[3] = {0, 0, 0};
    int status = 0;
    KV_OB* srf = kv_srf_sphere(C, 1.0, &status);
    ASSERT_NE(srf, nullptr);
    KV_MESH* mesh = RefineKvObjectMesh(srf, 0.03, 0.0, 0.0, 5);
    ASSERT_NE(mesh, nullptr);
    int marked = 0;
    // The vertices form a ring, so the loop tests for the starting vertex at its end; a test at
    // the top would stop before the first one. The ring must not be empty.
    KV_MESHVERTEX* v = mesh->vertices;
    do {
        // On the unit sphere |z| = 1 holds just at the poles. The comma keeps the count inside the
        // if, so a vertex is counted exactly when it is marked.
        if (std::fabs(std::fabs(v->coordinates[2]) - 1.0) < 1e-12) v->singular = v->coordinates[2] > 0 ? 3 : 1, ++marked;
        v = v->next;
    } while (v != mesh->vertices);
    // Both poles have to be found; there may be more marks, since a pole can be present as several
    // mesh vertices.
    ASSERT_GE(marked, 2);
    MESHARRAYS r;
    ASSERT_EQ(KvMeshToArrays(mesh, &r), 1);
    KV_OB* ob = mesh;
    kv_delete(&ob);
    kv_delete(&srf);
    for (double z : {-1.0, 1.0}) {
        // Collects the output points lying at this pole; they coincide in position, so they are
        // told apart by index.
        std::vector<int> at;
        for (int i = 0; i < r.npoints; ++i)
            if (std::hypot(r.points[3 * i], r.points[3 * i + 1], r.points[3 * i + 2] - z) < 1e-9) at.push_back(i);
        std::map<int, int> per_point;
        int uses = 0;
        for (int t = 0; t < r.nfaces; ++t)
            for (int k = 0; k < 3; ++k)
                if (std::find(at.begin(), at.end(), r.faces[3 * t + k]) != at.end()) ++uses, ++per_point[r.faces[3 * t + k]];
        // More than two uses means that several triangles really meet at the pole; otherwise the
        // checks below would prove little.
        EXPECT_GT(uses, 2) << z;
        // If 8 triangles meet at the pole there must be 8 points there, and the loop below
        // requires each to serve one corner. Together they rule out shared points as well as
        // unused ones.
        EXPECT_EQ((int)at.size(), uses) << z;
        for (const auto& [p, n] : per_point) EXPECT_EQ(n, 1) << z;
    }
    FreeMeshArrays(&r);
}

TEST(MeshKvObjectArrays, BridgeFailureGivesNothing)
{
    MESHARRAYS r;
    // A leftover value, so that the zero found below must have been written by the failing call.
    r.npoints = 5;
    EXPECT_EQ(MeshKvObjectArrays(nullptr, &r, 20.0, 4.0, 0, 0, 0, 0), 0);
    EXPECT_EQ(r.npoints, 0);
    EXPECT_EQ(r.points, nullptr);
}

// Each GK or kernel allocation failing in turn: 0 with the record empty
// (the leak checker watches the GK meshes and arrays), or the clean run's
// arrays when the failure was got round.
TEST(AllocSweepMeshKvObjectArrays, FailsCleanlyAtEveryAllocation)
{
    KV_OB* shell = SphereShell();
    ASSERT_NE(shell, nullptr);
    // Puts the counts and every array into one vector, so a single comparison covers the whole
    // result. Counts and indices are ints, which a double holds exactly.
    auto flat = [](const MESHARRAYS& r) {
        std::vector<double> out{(double)r.npoints, (double)r.nfaces};
        out.insert(out.end(), r.points, r.points + 3 * (size_t)r.npoints);
        out.insert(out.end(), r.normals, r.normals + 3 * (size_t)r.npoints);
        out.insert(out.end(), r.tex_u, r.tex_u + r.npoints);
        out.insert(out.end(), r.tex_v, r.tex_v + r.npoints);
        out.insert(out.end(), r.faces, r.faces + 3 * (size_t)r.nfaces);
        return out;
    };
    MESHARRAYS r;
    // The sweep meshes the shell again for each allocation, so the angle of 60 degrees and the
    // limit of 64 keep each run small.
    ASSERT_EQ(MeshKvObjectArrays(shell, &r, 60.0, 4.0, 2, 64, 0, 0), 1);
    const std::vector<double> clean = flat(r);
    FreeMeshArrays(&r);
    // Pass 0 fails GK allocations and pass 1 kernel ones. The three choices on `heap` below must
    // agree, or the hook of one allocator would be judged by the count of the other.
    for (int heap = 0; heap < 2; ++heap) {
        int failures = 0;
        for (long n = 1; n < 100000; ++n) {
            heap == 0 ? gk_alloc_fail_at(n) : kv_alloc_fail_at(n);
            const int rc = MeshKvObjectArrays(shell, &r, 60.0, 4.0, 2, 64, 0, 0);
            const long made = heap == 0 ? gk_alloc_count() : kv_alloc_count();
            heap == 0 ? gk_alloc_fail_at(0) : kv_alloc_fail_at(0);
            // The planned failure was reached if at least n allocations were asked for; if not,
            // the run was undisturbed and the sweep is complete.
            const bool failed = made >= n;
            if (rc == 0) {
                ++failures;
                EXPECT_TRUE(failed) << "heap " << heap << " n=" << n;
                EXPECT_EQ(r.points, nullptr);
                EXPECT_EQ(r.faces, nullptr);
                EXPECT_EQ(r.npoints, 0);
                EXPECT_EQ(r.nfaces, 0);
            } else {
                // Getting round a failed allocation is allowed, but not with a different mesh: the
                // arrays must equal the clean run's exactly.
                EXPECT_EQ(flat(r), clean) << "heap " << heap << " n=" << n;
                FreeMeshArrays(&r);
            }
            if (!failed || ::testing::Test::HasFailure()) break;
        }
        // Just the GK pass must show at least one refusal; for the kernel pass the test makes no
        // such demand.
        if (heap == 0) {
            EXPECT_GT(failures, 0) << "no GK allocation failed";
        }
    }
    kv_delete(&shell);
}

}  // namespace

namespace {

// Each allocation of the arrays failing in turn: 0 with the record empty,
// the kernel mesh unchanged (a second conversion gives the clean arrays).
TEST(AllocSweepKvMeshToArrays, FailsCleanlyAtEveryAllocation)
{
    KV_OB* shell = SphereShell();
    ASSERT_NE(shell, nullptr);
    // The mesh is made once, before the sweep, and converted again in each pass. A conversion that
    // altered it, even while failing, would show up as a difference from the clean arrays.
    KV_MESH* mesh = RefineKvObjectMesh(shell, 0.2, 0.0, 0.0, 2);
    ASSERT_NE(mesh, nullptr);
    MESHARRAYS r;
    ASSERT_EQ(KvMeshToArrays(mesh, &r), 1);
    const std::vector<int> clean = Faces(r);
    const std::vector<double> points(r.points, r.points + 3 * (size_t)r.npoints);
    FreeMeshArrays(&r);
    int failures = 0;
    for (long n = 1; n < 1000; ++n) {
        // The source is a kernel mesh, but the conversion's allocations are counted by the GK
        // allocator, so that is the hook to arm.
        gk_alloc_fail_at(n);
        const int rc = KvMeshToArrays(mesh, &r);
        const bool failed = gk_alloc_count() >= n;
        gk_alloc_fail_at(0);
        if (rc == 0) {
            ++failures;
            EXPECT_TRUE(failed) << n;
            EXPECT_EQ(r.points, nullptr) << n;
            EXPECT_EQ(r.faces, nullptr) << n;
            EXPECT_EQ(r.npoints, 0) << n;
        } else {
            EXPECT_EQ(Faces(r), clean) << n;
            EXPECT_EQ(std::vector<double>(r.points, r.points + 3 * (size_t)r.npoints), points) << n;
            FreeMeshArrays(&r);
        }
        if (!failed || ::testing::Test::HasFailure()) break;
    }
    // At least six different allocations must each have led to a refusal, so a sweep that stopped
    // early does not pass.
    EXPECT_GT(failures, 5);
    KV_OB* ob = mesh;
    kv_delete(&ob);
    kv_delete(&shell);
}

}  // namespace

namespace {

// More vertices than three per face cannot be laid out: "Mesh error", 0.
TEST(KvMeshToArrays, MoreVerticesThanThreePerFaceRefused)
{
    KV_OB* shell = SphereShell();
    ASSERT_NE(shell, nullptr);
    KV_MESH* mesh = RefineKvObjectMesh(shell, 0.2, 0.0, 0.0, 2);
    ASSERT_NE(mesh, nullptr);
    // Selector 2 counts faces and 0 counts vertices.
    const int nf = kv_mesh_count(mesh, 2), nv = kv_mesh_count(mesh, 0);
    ASSERT_GT(nf, 0);
    // Adds 3 * nf - nv + 1 vertices, which brings the total to 3 * nf + 1, one above the limit.
    // With 8 faces and 6 vertices, i runs from 6 to 24 and adds 19, giving 25 against a limit of
    // 24.
    for (int i = nv; i <= 3 * nf; ++i) {
        // The x values start beyond the unit sphere and grow by 1, so no added vertex coincides
        // with another or with the mesh. They belong to no face, so the face count stays as it
        // was.
        const double P[3] = {5.0 + i, 0, 0};
        ASSERT_EQ(kv_mesh_add_vertex(kv_bld_mvert(P), 0, mesh), 0);
    }
    MESHARRAYS r;
    // A leftover count that the refusal has to reset to zero.
    r.npoints = 3;
    EXPECT_EQ(KvMeshToArrays(mesh, &r), 0);
    EXPECT_EQ(r.npoints, 0);
    EXPECT_EQ(r.points, nullptr);
    KV_OB* ob = mesh;
    kv_delete(&ob);
    kv_delete(&shell);
}

}  // namespace

}  // namespace kvmesh_test
