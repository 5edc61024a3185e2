// MeshToNurb and CurveSeam on the running program.  The side adjacency is
// checked against tables worked out by hand; the shells against the mesh
// they came from (one face per proper triangle, every shared side twinned
// once, the twin's p-curve running back along the straight side between
// the two mesh points) and the kernel's own check; the reseamed circle
// against the circle's closed form.
#include "commands/meshnurbcmds.h"
#include "commands/primbuild.h"
#include "core/frames.h"
#include "document/attribute.h"
#include "document/kvmesh.h"
#include "document/layer.h"
#include "document/meshprim.h"
#include "gk/gk_alloc.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_face_tools.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "commands/pick_fixture.h"

#include <cstring>
#include <functional>
#include <map>
#include <utility>

namespace meshtonurb_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::ExpectPoint;
using cmdtest::ExpectPrompts;
using Ints = std::vector<int32_t>;

const double kPi = 3.14159265358979323846;

// A mesh object outside the document (FreeObject), or null.
MESHOBJ* MakeMesh(const std::vector<double>& pts, const Ints& tris)
{
    MESHDATA md;
    if (!InitMeshData(&md, 4)) return nullptr;
    for (size_t i = 0; i < pts.size(); i += 3) AddMeshPoint(&md, &pts[i]);
    for (size_t i = 0; i < tris.size(); i += 3) AddMeshFace(&md, &tris[i]);
    MESHOBJ* m = MakeMeshObject(&md);
    FreePointArrays(reinterpret_cast<POINTARRAYS*>(&md));
    return m;
}

MESHOBJ* FromData(MESHDATA* md)
{
    MESHOBJ* m = md ? MakeMeshObject(md) : nullptr;
    FreeMeshData(md);
    return m;
}

// The regular octahedron of radius 2, its faces outward.
MESHOBJ* Octahedron()
{
    return MakeMesh({2, 0, 0, -2, 0, 0, 0, 2, 0, 0, -2, 0, 0, 0, 2, 0, 0, -2},
                    {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5});
}

MESHOBJ* MeshSphere(int n, int m)
{
    const CIRCLEREC c = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 3};
    return FromData(BuildMeshSphere(&c, n, m));
}

// The unit sphere shell meshed through the GK mesher, equal points welded.
MESHOBJ* WeldedGkSphere()
{
    kv_init();
    KV_OB* shell = kv_sphere_shell(nullptr, 1.0);
    MESHARRAYS r;
    const int ok = shell ? MeshKvObjectArrays(shell, &r, 30.0, 4.0, 0, 400, 0, 0) : 0;
    kv_delete(&shell);
    if (!ok) return nullptr;
    std::map<std::array<double, 3>, int32_t> index;
    std::vector<double> pts;
    std::vector<int32_t> map((size_t)r.npoints);
    for (int i = 0; i < r.npoints; ++i) {
        const std::array<double, 3> p = {r.points[3 * i], r.points[3 * i + 1], r.points[3 * i + 2]};
        auto [at, fresh] = index.emplace(p, (int32_t)index.size());
        if (fresh) pts.insert(pts.end(), p.begin(), p.end());
        map[(size_t)i] = at->second;
    }
    Ints tris;
    for (int f = 0; f < r.nfaces; ++f) {
        const int32_t t[3] = {map[r.faces[3 * f]], map[r.faces[3 * f + 1]], map[r.faces[3 * f + 2]]};
        if (t[0] != t[1] && t[1] != t[2] && t[2] != t[0]) tris.insert(tris.end(), t, t + 3);
    }
    FreeMeshArrays(&r);
    return MakeMesh(pts, tris);
}

struct Adjacency {
    int nedges = 0;
    Ints edges, face_edges, edge_faces;
};

bool Adjacent(const MESHOBJ* m, Adjacency* out)
{
    int32_t *e = nullptr, *fe = nullptr, *ef = nullptr;
    if (!BuildMeshAdjacency(m, &out->nedges, &e, &fe, &ef)) {
        EXPECT_EQ(out->nedges, 0);
        EXPECT_TRUE(!e && !fe && !ef);
        return false;
    }
    out->edges.assign(e, e + 2 * out->nedges);
    out->edge_faces.assign(ef, ef + 2 * out->nedges);
    out->face_edges.assign(fe, fe + 3 * m->nfaces);
    free(e);
    free(fe);
    free(ef);
    return true;
}

std::vector<KV_FACE*> FacesOf(KV_SHELL* sh)
{
    std::vector<KV_FACE*> out;
    KV_FACE* f = sh ? sh->face0 : nullptr;
    if (f) do {
            out.push_back(f);
            f = f->next;
        } while (f && f != sh->face0);
    return out;
}

std::vector<KV_TEDGE*> EdgesOf(KV_FACE* f)
{
    std::vector<KV_TEDGE*> out;
    KV_TEDGE* te = f->ob ? f->ob->te0 : nullptr;
    if (te) do {
            out.push_back(te);
            te = te->next;
        } while (te && te != f->ob->te0);
    return out;
}

// The point of the face at parameter t of the trimmed edge's p-curve.
void OnFace(KV_TEDGE* te, double t, double* p)
{
    double uv[2];
    ASSERT_GE(kv_eval1_0(t, te->pedge, uv), 0);
    KV_FACE* f = te->owner->owner;
    ASSERT_GE(kv_eval2_0(uv[0], uv[1], f->srf, p), 0);
}

// Checks the shell made from the mesh: a face per listed triangle, laid on
// its corners; each side's trimmed edge either carries its own straight
// 3-D curve between the two mesh points or runs back along its twin's; the
// listed number of twinned pairs.
void ExpectShellOfMesh(KV_SHELL* sh, const MESHOBJ* m, const Ints& made, int pairs,
                       const std::string& what)
{
    ASSERT_NE(sh, nullptr) << what;
    EXPECT_EQ(kv_check(sh), 0) << what;
    const std::vector<KV_FACE*> faces = FacesOf(sh);
    ASSERT_EQ(faces.size(), made.size()) << what;
    int twinned = 0;
    for (size_t k = 0; k < faces.size(); ++k) {
        const int32_t* tri = m->faces + 3 * made[k];
        const std::vector<KV_TEDGE*> te = EdgesOf(faces[k]);
        ASSERT_EQ(te.size(), 3u) << what;
        EXPECT_EQ(faces[k]->owner, sh);
        for (int s = 0; s < 3; ++s) {
            const double* a = m->points + 3 * tri[s];
            const double* b = m->points + 3 * tri[(s + 1) % 3];
            double d[2], p[3];
            ASSERT_EQ(kv_domain(te[s]->pedge, d), 0);
            for (int i = 0; i <= 4; ++i) {
                const double w = i / 4.0, t = d[0] + w * (d[1] - d[0]);
                const double want[3] = {a[0] + w * (b[0] - a[0]), a[1] + w * (b[1] - a[1]),
                                        a[2] + w * (b[2] - a[2])};
                OnFace(te[s], t, p);
                ExpectPoint(p, want, 1e-9, what + " p-curve");
                if (te[s]->edge) {
                    ASSERT_GE(kv_eval1_0(t, te[s]->edge, p), 0);
                    ExpectPoint(p, want, 1e-9, what + " 3-D curve");
                }
            }
            KV_TEDGE* tw = te[s]->twin;
            if (!tw) {
                EXPECT_NE(te[s]->edge, nullptr) << what;
                continue;
            }
            EXPECT_EQ(tw->twin, te[s]) << what;
            EXPECT_NE(tw->owner, te[s]->owner) << what;
            // The smaller point index starts the side that keeps the curve.
            const bool keeps = tri[s] < tri[(s + 1) % 3];
            EXPECT_EQ(te[s]->edge != nullptr, keeps) << what;
            EXPECT_EQ(te[s]->revedge, keeps ? 0 : 1) << what;
            if (keeps) {
                ++twinned;
                // The twin at -t is the curve's point at t.
                double c[2], q[3];
                ASSERT_EQ(kv_domain(te[s]->edge, c), 0);
                ASSERT_EQ(kv_domain(tw->pedge, d), 0);
                EXPECT_NEAR(d[0], -c[1], 1e-12) << what;
                EXPECT_NEAR(d[1], -c[0], 1e-12) << what;
                const double t = 0.3 * c[0] + 0.7 * c[1];
                ASSERT_GE(kv_eval1_0(t, te[s]->edge, p), 0);
                OnFace(tw, -t, q);
                ExpectPoint(q, p, 1e-9, what + " twin");
            }
        }
    }
    EXPECT_EQ(twinned, pairs) << what;
}

Ints Iota(int n)
{
    Ints out((size_t)n);
    for (int i = 0; i < n; ++i) out[(size_t)i] = i;
    return out;
}

class MeshToNurb : public cmdtest::PickTest {
protected:
    void TearDown() override
    {
        for (MESHOBJ* m : loose_) FreeObject(&m->header);
        loose_.clear();
        PickTest::TearDown();
    }
    // Kept until the test ends.
    MESHOBJ* Keep(MESHOBJ* m)
    {
        if (m) loose_.push_back(m);
        return m;
    }
    std::vector<MESHOBJ*> loose_;
};

// Hand-worked tables: a side run from the larger to the smaller index
// without a partner gets no edge; edges are numbered by start point; a side
// run back becomes the second face of every edge of its two points still
// without one, and its own slot names the last of them.
TEST_F(MeshToNurb, AdjacencyTables)
{
    struct Case {
        const char* what;
        Ints tris;
        int nedges;
        Ints edges, edge_faces, face_edges;
    };
    const Case cases[] = {
        {"two triangles on side 1-2", {0, 1, 2, 2, 1, 3}, 3,
         {0, 1, 1, 2, 1, 3}, {0, -1, 0, 1, 1, -1}, {0, 1, -1, 1, 2, -1}},
        {"numbered by start point, not by face", {3, 4, 5, 0, 1, 2}, 4,
         {0, 1, 1, 2, 3, 4, 4, 5}, {1, -1, 1, -1, 0, -1, 0, -1}, {2, 3, -1, 0, 1, -1}},
        {"side 0-1 run twice forward, once back", {0, 1, 2, 0, 1, 3, 1, 0, 4}, 5,
         {0, 1, 0, 1, 0, 4, 1, 2, 1, 3},
         {0, 2, 1, 2, 2, -1, 0, -1, 1, -1},
         {0, 3, -1, 1, 4, -1, 1, 2, -1}},
        // Side 1 runs 0-1, side 2 back: the edge's two faces are the same one.
        {"equal indices make no side", {0, 0, 1}, 1, {0, 1}, {0, 0}, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<double> pts;
        for (int i = 0; i < 6; ++i) pts.insert(pts.end(), {double(i), double(i * i), 0});
        MESHOBJ* m = Keep(MakeMesh(pts, c.tris));
        ASSERT_NE(m, nullptr) << c.what;
        Adjacency a;
        ASSERT_TRUE(Adjacent(m, &a)) << c.what;
        EXPECT_EQ(a.nedges, c.nedges) << c.what;
        EXPECT_EQ(a.edges, c.edges) << c.what;
        EXPECT_EQ(a.edge_faces, c.edge_faces) << c.what;
        EXPECT_EQ(a.face_edges, c.face_edges) << c.what;
        // Without faces nothing is joined, with or without an edge.
        const std::vector<KV_FACE*> no_faces((size_t)m->nfaces, nullptr);
        for (int i = 0; i < m->nfaces; ++i)
            for (int s = 0; s < 3; ++s)
                EXPECT_EQ(JoinTriangleEdges(no_faces.data(), a.face_edges.data(),
                                            a.edge_faces.data(), i, s),
                          0)
                    << c.what;
    }
    // More sides than 32-bit edge numbers hold: refused before anything is
    // read or allocated.
    MESHOBJ huge{};
    huge.npoints = 3;
    huge.nfaces = INT32_MAX / 3 + 1;
    Adjacency none;
    EXPECT_FALSE(Adjacent(&huge, &none));
}

// Two consistently oriented triangles on one side: the face running the
// side from 1 to 2 keeps its curve, the other runs back along it.  The
// third side pair of a non-manifold side is left alone (its slot names the
// other forward edge).
TEST_F(MeshToNurb, TrianglesJoinedAlongSharedSides)
{
    kv_init();
    struct Case {
        const char* what;
        std::vector<double> pts;
        Ints tris;
        int pairs;
    };
    const Case cases[] = {
        {"two triangles", {0, 0, 0, 4, 0, 0, 0, 3, 0, 4, 3, 1}, {0, 1, 2, 2, 1, 3}, 1},
        {"side 0-1 shared by three",
         {0, 0, 0, 4, 0, 0, 2, 3, 0, 2, 0, 3, 2, -2, -2},
         {0, 1, 2, 0, 1, 3, 1, 0, 4},
         1},
    };
    for (const Case& c : cases) {
        MESHOBJ* m = Keep(MakeMesh(c.pts, c.tris));
        ASSERT_NE(m, nullptr);
        KV_SHELL* sh = MeshToKvShell(m);
        ExpectShellOfMesh(sh, m, Iota(m->nfaces), c.pairs, c.what);
        KV_OB* ob = sh;
        kv_delete(&ob);
    }
}

// The octahedron with every triangle's corner order reversed: its faces
// point inwards.
MESHOBJ* InsideOutOctahedron()
{
    MESHOBJ* m = Octahedron();
    if (m)
        for (int f = 0; f < m->nfaces; ++f) std::swap(m->faces[3 * f + 1], m->faces[3 * f + 2]);
    return m;
}

// Closed meshes give closed shells: every trimmed edge twinned, outer by
// the way the triangles face.
TEST_F(MeshToNurb, ClosedMeshesGiveClosedShells)
{
    kv_init();
    struct Case {
        const char* what;
        MESHOBJ* mesh;
        int outer;
    };
    const Case cases[] = {
        {"octahedron", Keep(Octahedron()), 1},
        {"octahedron inside out", Keep(InsideOutOctahedron()), -1},
        {"mesh sphere 8 x 3", Keep(MeshSphere(8, 3)), 1},
        {"GK-meshed sphere, welded", Keep(WeldedGkSphere()), 1},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.mesh, nullptr) << c.what;
        KV_SHELL* sh = MeshToKvShell(c.mesh);
        ASSERT_NE(sh, nullptr) << c.what;
        EXPECT_EQ(sh->outer, c.outer) << c.what;
        // A closed triangle mesh has 3 F / 2 sides.
        ExpectShellOfMesh(sh, c.mesh, Iota(c.mesh->nfaces), 3 * c.mesh->nfaces / 2, c.what);
        for (KV_FACE* f : FacesOf(sh))
            for (KV_TEDGE* te : EdgesOf(f)) EXPECT_NE(te->twin, nullptr) << c.what;
        KV_OB* ob = sh;
        kv_delete(&ob);
    }
}

// A triangle without a face (corners coinciding or on one line) is skipped
// with its joins: its neighbours keep their own curves, the rest are made
// and joined.  Nothing but such triangles: no shell.
TEST_F(MeshToNurb, TrianglesWithoutFaceSkipped)
{
    kv_init();
    // 0-1-2 and 2-1-3 share side 1-2; 4 lies on 0, 5 halfway along 1-3.
    const std::vector<double> pts = {0, 0, 0, 4, 0, 0, 0, 3, 0, 4, 3, 1, 0, 0, 0, 4, 1.5, 0.5};
    struct Case {
        const char* what;
        Ints tris;
        Ints made;
    };
    const Case cases[] = {
        {"coincident corners across side 0-1", {0, 1, 2, 2, 1, 3, 1, 0, 4}, {0, 1}},
        {"coincident corners first", {1, 0, 4, 0, 1, 2, 2, 1, 3}, {1, 2}},
        {"collinear corners across side 1-3", {0, 1, 2, 3, 1, 5, 2, 1, 3}, {0, 2}},
    };
    for (const Case& c : cases) {
        MESHOBJ* m = Keep(MakeMesh(pts, c.tris));
        ASSERT_NE(m, nullptr) << c.what;
        KV_SHELL* sh = MeshToKvShell(m);
        ExpectShellOfMesh(sh, m, c.made, 1, c.what);
        KV_OB* ob = sh;
        kv_delete(&ob);
    }
    MESHOBJ* none = Keep(MakeMesh(pts, {1, 0, 4, 3, 1, 5}));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(MeshToKvShell(none), nullptr);
}

// The command on the selected mesh only: one new shell, the meshes stay,
// one Undo takes the shell away.
TEST_F(MeshToNurb, CommandMakesAShellOfEachSelectedMesh)
{
    kv_init();
    MESHOBJ* picked = Octahedron();
    MESHOBJ* other = MeshSphere(6, 2);
    ASSERT_TRUE(picked && other);
    for (MESHOBJ* m : {other, picked}) {
        HookupObject(&m->header);
        RegenObject(&m->header);
    }
    picked->header.flags |= kHeaderSelected;
    const int count = CountHeaders();
    const std::string text = Typed({"MeshToNurb"});
    EXPECT_NE(text.find("Command: MeshToNurb"), std::string::npos) << text;
    ASSERT_EQ(CountHeaders(), count + 1);
    KV_OB* ob = cmdtest::NewestObject();
    ASSERT_NE(ob, nullptr);
    ASSERT_EQ(kv_type(ob), KV_SHELL_ID);
    auto* sh = static_cast<KV_SHELL*>(ob);
    EXPECT_EQ(FacesOf(sh).size(), 8u);
    EXPECT_EQ(kv_check(sh), 0);
    EXPECT_EQ(AsMesh(FirstHeader->next), picked);
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), count);
    EXPECT_EQ(AsMesh(FirstHeader), picked);
}

// ----------------------------------------------------------------- CurveSeam

// A circle of radius 3 about the origin, starting at (3, 0, 0) and running
// counter-clockwise seen from the top.
KV_OB* Circle3()
{
    ARCREC arc = {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 3}, 2 * kPi};
    KV_SPLINE* bs = MakeKvArc(&arc);
    return bs ? kv_crv_from_bs(bs) : nullptr;
}

// The curve is the circle of radius 3 in the plane z = 0 (on it at 33
// samples), starting at angle a0 and running clockwise once round.
void ExpectClockwiseCircleFrom(KV_OB* ob, double a0, double tol, const std::string& what)
{
    double d[2], p[3];
    ASSERT_EQ(kv_domain(ob, d), 0);
    double last = a0;
    for (int i = 0; i <= 32; ++i) {
        cmdtest::Eval(ob, d[0] + (d[1] - d[0]) * i / 32, p);
        EXPECT_NEAR(std::hypot(p[0], p[1]), 3, 1e-9) << what;
        EXPECT_NEAR(p[2], 0, 1e-12) << what;
        // The angle unwrapped from the start on, each step falling by less
        // than a quarter turn: a step the other way would fall by nearly a
        // whole turn.
        double a = std::atan2(p[1], p[0]);
        const double from = i == 0 ? a0 + kPi : last + 1e-9;
        while (a > from) a -= 2 * kPi;
        while (a < from - 2 * kPi) a += 2 * kPi;
        if (i == 0) {
            EXPECT_NEAR(a, a0, tol) << what;
        } else {
            EXPECT_GT(a, last - kPi / 2) << what << " sample " << i;
        }
        if (i == 32) {
            EXPECT_NEAR(a, a0 - 2 * kPi, tol) << what;
        }
        last = a;
    }
}

TEST_F(MeshToNurb, MoveCurveSeamReversesClosedAndOpenCurves)
{
    kv_init();
    KV_OB* circle = Circle3();
    ASSERT_NE(circle, nullptr);
    auto* crv = static_cast<KV_CURVE*>(circle);
    double d[2];
    ASSERT_EQ(kv_domain(circle, d), 0);
    // A quarter of the way along is the quarter point (0, 3, 0) of the
    // circle's arcs; elsewhere the start is the input's point at t.
    for (double f : {0.25, 0.6}) {
        const double t = d[0] + f * (d[1] - d[0]);
        KV_OB* moved = MoveCurveSeam(crv, t);
        ASSERT_NE(moved, nullptr);
        double at[3], start[3], end[3];
        cmdtest::Eval(circle, t, at);
        cmdtest::CurveEnds(moved, start, end);
        ExpectPoint(start, at, 1e-9, "start");
        ExpectPoint(end, at, 1e-9, "end");
        if (f == 0.25) {
            const double quarter[3] = {0, 3, 0};
            ExpectPoint(start, quarter, 1e-12, "quarter");
        }
        ExpectClockwiseCircleFrom(moved, std::atan2(at[1], at[0]), 1e-9, "closed");
        kv_delete(&moved);
    }
    // At an end or outside the domain nothing is split off: the copy as it
    // was.
    for (double t : {d[0], d[1], d[0] - 1, d[1] + 1}) {
        KV_OB* same = MoveCurveSeam(crv, t);
        ASSERT_NE(same, nullptr) << t;
        EXPECT_EQ(kv_compare(same, circle), 0) << t;
        kv_delete(&same);
    }
    // An open curve comes back whole and reversed.
    const double a[3] = {0, 0, 0}, b[3] = {4, 2, 0};
    KV_OB* line = kv_crv_line(a, b, 3);
    ASSERT_NE(line, nullptr);
    double ld[2];
    ASSERT_EQ(kv_domain(line, ld), 0);
    KV_OB* back = MoveCurveSeam(static_cast<KV_CURVE*>(line), 0.3 * ld[0] + 0.7 * ld[1]);
    ASSERT_NE(back, nullptr);
    double bd[2], p[3];
    ASSERT_EQ(kv_domain(back, bd), 0);
    for (int i = 0; i <= 8; ++i) {
        const double w = i / 8.0;
        cmdtest::Eval(back, bd[0] + w * (bd[1] - bd[0]), p);
        const double want[3] = {b[0] - w * b[0], b[1] - w * b[1], 0};
        ExpectPoint(p, want, 1e-9, "open reversed");
    }
    kv_delete(&back);
    kv_delete(&line);
    kv_delete(&circle);
}

// The transcript: the circle picked, a point picked a quarter of the way
// round; the new circle starts there and runs the other way; Undo brings
// the old one back.  Escape at the second prompt leaves it all.
TEST_F(MeshToNurb, CurveSeamTranscript)
{
    kv_init();
    ASSERT_NE(Wrap(Circle3()), nullptr);
    RunUntilIdle();
    clicks_ = {{-3, 0, 0}, {0, 3, 0}};
    const std::string text = Typed({"CurveSeam", "TestClickNext", "TestClickNext"});
    ExpectPrompts(text, "Command: CurveSeam|Choose a closed curve|Choose new seam point");
    ASSERT_EQ(CountHeaders(), 1);
    KV_OB* ob = cmdtest::NewestObject();
    ASSERT_NE(ob, nullptr);
    // The click lands within a pixel of the quarter point.
    ExpectClockwiseCircleFrom(ob, kPi / 2, 0.05, "transcript");
    EXPECT_EQ(AnyNodeHighlighted(), 0);
    Typed({"Undo"});
    ASSERT_EQ(CountHeaders(), 1);
    double s[3], e[3];
    cmdtest::CurveEnds(cmdtest::NewestObject(), s, e);
    const double seam[3] = {3, 0, 0};
    ExpectPoint(s, seam, 1e-12, "undone");
    // Cancelled at the seam point: the old circle stays, nothing lit.
    KV_OB* before = cmdtest::NewestObject();
    clicks_ = {{-3, 0, 0}};
    EXPECT_EQ(Run("CurveSeam", "TestClickNext\r!\r"), 0);
    EXPECT_EQ(CountHeaders(), 1);
    EXPECT_EQ(cmdtest::NewestObject(), before);
    EXPECT_EQ(AnyNodeHighlighted(), 0);
    // An open curve is not picked: the prompt stays until the cancel.
    const double a[3] = {5, 5, 0}, b[3] = {9, 5, 0};
    ASSERT_NE(Wrap(kv_crv_line(a, b, 3)), nullptr);
    RunUntilIdle();
    clicks_ = {{7, 5, 0}};
    std::string open;
    EXPECT_EQ(Run("CurveSeam", "TestClickNext\r!\r", &open), 0);
    const size_t asked = open.find("Choose a closed curve");
    ASSERT_NE(asked, std::string::npos) << open;
    EXPECT_EQ(open.find("Choose new seam point", asked), std::string::npos) << open;
    double s2[3], e2[3];
    cmdtest::CurveEnds(cmdtest::NewestObject(), s2, e2);
    ExpectPoint(s2, a, 1e-12, "open curve kept");
}

// The new circle takes what the user gave the old one: name, layer,
// colour and shine, transparency, texture and bump files, attributes.
TEST_F(MeshToNurb, CurveSeamKeepsTheCurvesLook)
{
    kv_init();
    HEADER* old = Wrap(Circle3());
    ASSERT_NE(old, nullptr);
    const int layer = NewLayer("Seams");
    ASSERT_GE(layer, 0);
    old->layer = layer;
    old->red = 10, old->green = 20, old->blue = 30, old->shine = 40;
    old->transparency = 55;
    old->string = strdup("rim");
    old->texture = strdup("wood.bmp");
    old->bump = strdup("dents.bmp");
    ASSERT_EQ(SetTextAttribute(old, "first", "one"), 1);
    ASSERT_EQ(SetTextAttribute(old, "second", "two"), 1);
    RunUntilIdle();
    clicks_ = {{-3, 0, 0}, {0, 3, 0}};
    Typed({"CurveSeam", "TestClickNext", "TestClickNext"});
    ASSERT_EQ(CountHeaders(), 1);
    HEADER* h = FirstHeader;
    ASSERT_NE(h, old);
    EXPECT_EQ(h->layer, layer);
    EXPECT_EQ(std::vector<int>({h->red, h->green, h->blue, h->shine}), std::vector<int>({10, 20, 30, 40}));
    EXPECT_EQ(h->transparency, 55);
    auto text = [](const char* t) { return std::string(t ? t : "(null)"); };
    EXPECT_EQ(text(h->string), "rim");
    EXPECT_EQ(text(h->texture), "wood.bmp");
    EXPECT_EQ(text(h->bump), "dents.bmp");
    std::vector<std::string> names;
    for (ATTRIBUTE* a = h->attributes; a; a = a->next)
        names.push_back(std::string(a->name) + "=" + static_cast<const char*>(a->value));
    EXPECT_EQ(names, (std::vector<std::string>{"second=two", "first=one"}));
}

// ------------------------------------------------------------------ sweeps

// The allocation-failure sweeps, in a suite of their own.
class AllocSweepMeshToNurb : public MeshToNurb {};

// Runs `run` with the n-th allocation from the kernel heap (gk false) or
// the GK heap failing, n = 1, 2, ... until a run makes fewer than n.  run
// answers whether it succeeded; `check` then compares what it made with
// the clean run's (the heap disarmed).  A failed run must have met the
// failed allocation.  The number of failed runs.
int SweepAllocations(bool gk, const std::function<bool()>& run, const std::function<void(long)>& check)
{
    int failures = 0;
    for (long n = 1; n < 100000; ++n) {
        gk ? gk_alloc_fail_at(n) : kv_alloc_fail_at(n);
        const bool ok = run();
        const bool failed = (gk ? gk_alloc_count() : kv_alloc_count()) >= n;
        gk ? gk_alloc_fail_at(0) : kv_alloc_fail_at(0);
        if (ok) {
            check(n);
        } else {
            ++failures;
            EXPECT_TRUE(failed) << (gk ? "GK" : "kernel") << " heap, n=" << n;
        }
        if (!failed || ::testing::Test::HasFailure()) break;
    }
    return failures;
}

TEST_F(AllocSweepMeshToNurb, BuildMeshAdjacency)
{
    MESHOBJ* m = Keep(MeshSphere(5, 2));
    ASSERT_NE(m, nullptr);
    Adjacency clean, a;
    ASSERT_TRUE(Adjacent(m, &clean));
    const int failures = SweepAllocations(
        true, [&] { return Adjacent(m, &a); },
        [&](long n) {
            EXPECT_EQ(a.edges, clean.edges) << n;
            EXPECT_EQ(a.face_edges, clean.face_edges) << n;
            EXPECT_EQ(a.edge_faces, clean.edge_faces) << n;
        });
    EXPECT_EQ(failures, 6);
}

// Each kernel and GK allocation of the shell build failing in turn: no
// shell (and nothing leaked), or the clean run's shell.
TEST_F(AllocSweepMeshToNurb, MeshToKvShell)
{
    kv_init();
    // The octahedron with a coincident-corner triangle glued on.
    MESHOBJ* m = Keep(MakeMesh(
        {2, 0, 0, -2, 0, 0, 0, 2, 0, 0, -2, 0, 0, 0, 2, 0, 0, -2, 2, 0, 0},
        {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5, 4, 0, 6}));
    ASSERT_NE(m, nullptr);
    KV_OB* clean = MeshToKvShell(m);
    ASSERT_NE(clean, nullptr);
    for (bool gk : {false, true}) {
        KV_OB* sh = nullptr;
        const int failures = SweepAllocations(
            gk, [&] { return (sh = MeshToKvShell(m)) != nullptr; },
            [&](long n) {
                EXPECT_EQ(kv_compare(sh, clean), 0) << n;
                EXPECT_EQ(kv_check(sh), 0) << n;
                kv_delete(&sh);
            });
        EXPECT_GT(failures, gk ? 5 : 50);
    }
    kv_delete(&clean);
}

TEST_F(AllocSweepMeshToNurb, MoveCurveSeam)
{
    kv_init();
    KV_OB* circle = Circle3();
    ASSERT_NE(circle, nullptr);
    double d[2];
    ASSERT_EQ(kv_domain(circle, d), 0);
    const double t = d[0] + 0.6 * (d[1] - d[0]);
    auto* crv = static_cast<KV_CURVE*>(circle);
    KV_OB* clean = MoveCurveSeam(crv, t);
    ASSERT_NE(clean, nullptr);
    KV_OB* moved = nullptr;
    const int failures = SweepAllocations(
        false, [&] { return (moved = MoveCurveSeam(crv, t)) != nullptr; },
        [&](long n) {
            EXPECT_EQ(kv_compare(moved, clean), 0) << n;
            kv_delete(&moved);
        });
    EXPECT_GT(failures, 0);
    kv_delete(&clean);
    kv_delete(&circle);
}

}  // namespace

}  // namespace meshtonurb_test
