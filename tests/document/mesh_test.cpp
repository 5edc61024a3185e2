// The mesh class inside the running program: its builders, normals and
// edges against closed forms, its display lists and selection tests against
// brute-force projections, transforms, copies, the two chunk formats with
// hostile input, the break-angle split, and the mesh commands typed at the
// console.
#include "app/app_harness.h"
#include "document/class_slots_check.h"
#include "core/console.h"
#include "core/project_lines.h"
#include "core/rects.h"
#include "core/settings.h"
#include "core/undo.h"
#include "core/vecmath.h"
#include "document/kvobject.h"
#include "document/layer.h"
#include "document/mesh.h"
#include "document/point.h"
#include "document/spotlight.h"
#include "gk/gk_io.h"
#include "gk/typecode.h"
#include "kv/construct/curve/kv_line.h"
#include "platform/test.h"
#include "view/chooser.h"
#include "view/dlist.h"
#include "view/hittest.h"
#include "view/projection.h"
#include "view/select.h"
#include "view/selcmds.h"
#include "view/viewport.h"
#include "core/command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace document_mesh_test {

namespace {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

// ------------------------------------------------------------- fixtures

// A heap MESHDATA of the given points and faces (the caller hands it on).
MESHDATA Data(const std::vector<double>& p, const std::vector<int32_t>& f)
{
    MESHDATA md;
    EXPECT_EQ(InitMeshData(&md, 1), 1);
    for (size_t i = 0; i < p.size(); i += 3) EXPECT_EQ(AddMeshPoint(&md, &p[i]), 1);
    for (size_t i = 0; i < f.size(); i += 3) EXPECT_EQ(AddMeshFace(&md, &f[i]), 1);
    return md;
}

// The unit box scaled to [lo, hi], vertex i at (bit 0, bit 1, bit 2);
// triangles counter-clockwise seen from outside.
MESHDATA Box(const double* lo, const double* hi)
{
    std::vector<double> p;
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k) p.push_back((i >> k) & 1 ? hi[k] : lo[k]);
    return Data(p, {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 5, 0, 5, 4,
                    2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5});
}

MESHDATA UnitBox()
{
    const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    return Box(lo, hi);
}

// A closed latitude-longitude sphere: two poles and rings x segs points,
// triangles counter-clockwise seen from outside.
MESHDATA Sphere(const double* c, double r, int rings, int segs)
{
    std::vector<double> p = {c[0], c[1], c[2] + r, c[0], c[1], c[2] - r};
    for (int i = 1; i <= rings; ++i) {
        double th = M_PI * i / (rings + 1);
        for (int j = 0; j < segs; ++j) {
            double ph = 2 * M_PI * j / segs;
            p.insert(p.end(), {c[0] + r * sin(th) * cos(ph), c[1] + r * sin(th) * sin(ph),
                               c[2] + r * cos(th)});
        }
    }
    auto at = [segs](int ring, int j) { return 2 + (ring - 1) * segs + (j % segs); };
    std::vector<int32_t> f;
    for (int j = 0; j < segs; ++j) {
        f.insert(f.end(), {0, at(1, j), at(1, j + 1)});
        f.insert(f.end(), {1, at(rings, j + 1), at(rings, j)});
        for (int i = 1; i < rings; ++i) {
            f.insert(f.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            f.insert(f.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    return Data(p, f);
}

MESHOBJ* Make(MESHDATA md)
{
    MESHOBJ* m = MakeMeshObject(&md);
    EXPECT_NE(m, nullptr);
    FreePointArrays(&md);
    return m;
}

std::set<std::pair<int, int>> UniqueEdges(const int32_t* faces, int nfaces)
{
    std::set<std::pair<int, int>> e;
    for (int f = 0; f < nfaces; ++f)
        for (int k = 0; k < 3; ++k) {
            int a = faces[3 * f + k], b = faces[3 * f + (k + 1) % 3];
            e.insert({std::min(a, b), std::max(a, b)});
        }
    return e;
}

double Centroid(const MESHOBJ* m, int f, int k)
{
    double s = 0;
    for (int i = 0; i < 3; ++i) s += m->points[3 * m->faces[3 * f + i] + k];
    return s / 3;
}

// Every face normal is unit and points away from the given centre.
void ExpectOutward(const MESHOBJ* m, const double* centre)
{
    for (int f = 0; f < m->nfaces; ++f) {
        const double* n = m->face_normals + 3 * f;
        double out = 0;
        for (int k = 0; k < 3; ++k) out += n[k] * (Centroid(m, f, k) - centre[k]);
        EXPECT_GT(out, 0) << "face " << f;
        EXPECT_NEAR(VectorLength(n), 1, 1e-12);
    }
}

HRGN CreateRectRgn(int l, int t, int r, int b)
{
    const POINT corners[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
    return CreatePolygonRgn(corners, 4, ALTERNATE);
}

using Seg = std::tuple<int, int, int, int>;

// A segment with its ends in a fixed order, for comparing lists as sets.
Seg Norm(const DLINE& l)
{
    if (l.y1 < l.y2 || (l.y1 == l.y2 && l.x1 <= l.x2)) return {l.x1, l.y1, l.x2, l.y2};
    return {l.x2, l.y2, l.x1, l.y1};
}

class MeshClass : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
        GridSnap = 0;
        Ortho = 0;
        SelectRectMode = 2;
        top_ = View("Top");
        ASSERT_NE(top_, nullptr);
        ASSERT_GE(MeshClassIndex, 0);
    }
    // The world point on z = 0 that the Top view shows at window pixel (x, y).
    void WorldAt(double x, double y, double* out)
    {
        const double o[3] = {0, 0, 0}, ex[3] = {1, 0, 0};
        double po[2], px[2];
        ProjectPointToPixel(o, po, top_);
        ProjectPointToPixel(ex, px, top_);
        double s = px[0] - po[0];
        out[0] = (x - po[0]) / s;
        out[1] = -(y - po[1]) / s;
        out[2] = 0;
    }
    // A box whose Top-view square spans window pixels (x0, y0) to (x1, y1).
    MESHDATA PixelBox(double x0, double y0, double x1, double y1, double height = 1)
    {
        double a[3], b[3];
        WorldAt(x0, y1, a);
        WorldAt(x1, y0, b);
        b[2] = height;
        return Box(a, b);
    }
    // A drag's last moves fall due before the scheduled input is drained.
    void Settle()
    {
        RunUntilIdle();
        headless::AdvanceTime(100);
        AppTest::Settle();
    }
    POINT Screen(int x, int y)
    {
        POINT p = {x, y};
        ClientToScreen(top_->hwnd, &p);
        return p;
    }
    // A rubber rectangle in the Top view, window pixels, after `at` ms.
    void Drag(int x0, int y0, int x1, int y1, uint32_t at)
    {
        POINT a = Screen(x0, y0), b = Screen(x1, y1);
        headless::MouseMove(a.x, a.y, 0, headless::After(at));
        headless::MouseDown(headless::Left, a.x, a.y, 0, headless::After(at + 5));
        headless::MouseMove((a.x + b.x) / 2, (a.y + b.y) / 2, 0, headless::After(at + 10));
        headless::MouseMove(b.x, b.y, 0, headless::After(at + 15));
        headless::MouseUp(headless::Left, b.x, b.y, 0, headless::After(at + 20));
    }
    // The back buffers of every viewport, one after another.
    static std::vector<uint8_t> Buffers()
    {
        std::vector<uint8_t> all;
        for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next)
            for (int y = 0; y < vp->Height; ++y)
                all.insert(all.end(), vp->rows[y], vp->rows[y] + vp->Width);
        return all;
    }
    static DLIST* List(MESHOBJ* m, VIEWPORT* vp) { return FindDlist(m->dlists, vp); }
    MESHOBJ* Added(MESHDATA md)
    {
        MESHOBJ* m = Make(md);
        if (m) {
            HookupObject(&m->header);
            RegenObject(&m->header);
        }
        return m;
    }

    VIEWPORT* top_ = nullptr;
};

// ------------------------------------------------------------- builders

TEST_F(MeshClass, BuildersGrowShrinkAndRefuseWithoutArrays)
{
    MESHDATA md;
    ASSERT_EQ(InitMeshData(&md, 4), 1);
    EXPECT_EQ(md.point_capacity, 4);
    EXPECT_EQ(md.face_capacity, 4);
    // Two or fewer free slots: the array grows by 1000 first.
    const double p[3] = {1, 2, 3};
    const int32_t f[3] = {0, 1, 2};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(AddMeshPoint(&md, p), 1);
        EXPECT_EQ(AddMeshFace(&md, f), 1);
    }
    EXPECT_EQ(md.point_capacity, 4);
    EXPECT_EQ(md.face_capacity, 4);
    EXPECT_EQ(AddMeshPoint(&md, p), 1);
    EXPECT_EQ(md.point_capacity, 1004);
    EXPECT_EQ(AddMeshFace(&md, f), 1);
    EXPECT_EQ(md.face_capacity, 1004);
    for (int i = 0; i < 1500; ++i) ASSERT_EQ(AddMeshPoint(&md, p), 1);
    EXPECT_EQ(md.npoints, 1503);
    EXPECT_EQ(md.point_capacity, 2004);
    EXPECT_EQ(md.points[3 * 1502 + 2], 3);
    EXPECT_EQ(ShrinkMeshData(&md), 1);
    EXPECT_EQ(md.point_capacity, 1503);
    EXPECT_EQ(md.face_capacity, 3);
    EXPECT_EQ(GrowMeshFaces(&md, 5), 1);
    EXPECT_EQ(md.face_capacity, 8);
    FreePointArrays(&md);
    EXPECT_EQ(md.points, nullptr);
    EXPECT_EQ(md.npoints + md.nfaces + md.point_capacity + md.face_capacity, 0);
    EXPECT_EQ(AddMeshPoint(&md, p), 0);
    EXPECT_EQ(AddMeshFace(&md, f), 0);
    EXPECT_EQ(InitMeshData(&md, -1), 0);
    EXPECT_EQ(md.points, nullptr);
}

// ------------------------------------------------------------- making meshes

TEST_F(MeshClass, MakeRefusesEmptyAndBadIndexesLeavingTheArrays)
{
    size_t from = ConsoleLines().size() - 1;
    MESHDATA empty;
    ASSERT_EQ(InitMeshData(&empty, 3), 1);
    EXPECT_EQ(MakeMeshObject(&empty), nullptr);
    EXPECT_NE(empty.points, nullptr);
    FreePointArrays(&empty);
    EXPECT_EQ(ConsoleTextFrom(from), apptest::CurrentLine()) << "no message";

    struct {
        std::vector<int32_t> faces;
        const char* message;
    } cases[] = {
        {{0, 1, 3}, "face index 3 out of bounds: max = 3\n"},
        {{0, 1, 2, 2, -1, 0, 7, 0, 0}, "face index -1 out of bounds: max = 3\n"},
        {{0, 1, 2, 0, 2, 1, 1, 2, 5}, "face index 5 out of bounds: max = 3\n"},
    };
    for (const auto& c : cases) {
        MESHDATA md = Data({0, 0, 0, 1, 0, 0, 0, 1, 0}, c.faces);
        const double* points = md.points;
        from = ConsoleLines().size() - 1;
        EXPECT_EQ(MakeMeshObject(&md), nullptr);
        EXPECT_NE(ConsoleTextFrom(from).find(c.message), std::string::npos)
            << ConsoleTextFrom(from);
        EXPECT_EQ(md.points, points);
        EXPECT_EQ(md.npoints, 3);
        EXPECT_EQ(md.nfaces, (int)c.faces.size() / 3);
        FreePointArrays(&md);
    }
}

TEST_F(MeshClass, BoxAndSphereAgreeWithClosedForms)
{
    MESHDATA md = UnitBox();
    double* points = md.points;
    MESHOBJ* box = MakeMeshObject(&md);
    ASSERT_NE(box, nullptr);
    // The arrays changed owner.
    EXPECT_EQ(md.points, nullptr);
    EXPECT_EQ(md.faces, nullptr);
    EXPECT_EQ(md.npoints + md.nfaces + md.point_capacity + md.face_capacity, 0);
    EXPECT_EQ(box->points, points);
    EXPECT_EQ(box->npoints, 8);
    EXPECT_EQ(box->nfaces, 12);
    EXPECT_EQ(box->nedges, 18);
    const double half[3] = {0.5, 0.5, 0.5};
    ExpectOutward(box, half);
    // Defaults.
    HEADER* h = &box->header;
    EXPECT_EQ(h->class_index, MeshClassIndex);
    EXPECT_EQ(h->red + h->green + h->blue, 3 * 255);
    EXPECT_EQ(h->shine, 0);
    EXPECT_EQ(h->layer, CurrentLayer);
    EXPECT_EQ(h->flags, 0u);
    EXPECT_EQ(box->points_on, 0);
    EXPECT_EQ(box->normals_given, 0);
    EXPECT_EQ(box->tex_u, nullptr);
    EXPECT_EQ(box->box.valid, 1);
    EXPECT_EQ(box->box.max[2], 1);
    // A vertex normal is the unweighted average of its triangles' normals:
    // corner 0 has one bottom triangle and two on each side face.
    EXPECT_NEAR(box->vertex_normals[0], -2 / 3.0, 1e-12);
    EXPECT_NEAR(box->vertex_normals[1], -2 / 3.0, 1e-12);
    EXPECT_NEAR(box->vertex_normals[2], -1 / 3.0, 1e-12);
    FreeObject(h);

    const double c[3] = {1, 2, 3};
    for (auto [rings, segs] : {std::pair{1, 3}, {5, 8}, {9, 16}}) {
        MESHOBJ* s = Make(Sphere(c, 2, rings, segs));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(2 * s->nedges, 3 * s->nfaces);
        EXPECT_EQ(s->npoints - s->nedges + s->nfaces, 2);
        ExpectOutward(s, c);
        // Every vertex normal of a sphere points outward too.
        for (int i = 0; i < s->npoints; ++i) {
            double out = 0;
            for (int k = 0; k < 3; ++k)
                out += s->vertex_normals[3 * i + k] * (s->points[3 * i + k] - c[k]);
            EXPECT_GT(out, 0);
        }
        // The edge list is exactly the set of triangle sides, each once.
        std::set<std::pair<int, int>> edges;
        for (int e = 0; e < s->nedges; ++e) {
            int a = s->edges[2 * e], b = s->edges[2 * e + 1];
            EXPECT_TRUE(edges.insert({std::min(a, b), std::max(a, b)}).second);
        }
        EXPECT_EQ(edges, UniqueEdges(s->faces, s->nfaces));
        FreeObject(&s->header);
    }
}

TEST_F(MeshClass, EdgesInInsertionOrderAndDegenerateTrianglesAddNothing)
{
    // Two triangles sharing 1-2 in opposite directions, and a degenerate one
    // (points 3 and 4 equal) whose vertex 4 nothing else uses.
    MESHOBJ* m =
        Make(Data({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0}, {0, 1, 2, 2, 1, 3, 3, 4, 1}));
    ASSERT_NE(m, nullptr);
    // Offered: (0,1) (1,2) (2,0) | (2,1) dropped, (1,3) (3,2) | (3,4) (4,1) (1,3) dropped.
    // Listed by first vertex in insertion order.
    const std::vector<int32_t> want = {0, 1, 1, 2, 1, 3, 2, 0, 3, 2, 3, 4, 4, 1};
    EXPECT_EQ(std::vector<int32_t>(m->edges, m->edges + 2 * m->nedges), want);
    const double* n = m->face_normals;
    EXPECT_EQ(n[2], 1);  // (0 1 2) faces +z
    EXPECT_EQ(n[5], 1);  // (2 1 3) faces +z as well (counter-clockwise)
    // Triangle 2 is degenerate: zero normal; vertex 4 keeps the zero normal.
    EXPECT_TRUE(n[6] == 0 && n[7] == 0 && n[8] == 0);
    const double* v4 = m->vertex_normals + 12;
    EXPECT_TRUE(v4[0] == 0 && v4[1] == 0 && v4[2] == 0);
    // Vertex 1 averages the two real faces only.
    EXPECT_EQ(m->vertex_normals[5], 1);
    // Face and vertex normal routines on their own: a triangle with two
    // equal points and one with three collinear points.
    const double p[] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0};
    const int32_t f[] = {0, 1, 2, 0, 2, 3};
    double fn[6] = {9, 9, 9, 9, 9, 9}, vn[12];
    ComputeMeshFaceNormals(2, p, f, fn);
    for (double x : fn) EXPECT_EQ(x, 0);
    ComputeMeshVertexNormals(4, 2, f, fn, vn);
    for (double x : vn) EXPECT_EQ(x, 0);
    FreeObject(&m->header);
}

// ------------------------------------------------------------- display lists

// The list of one viewport as a brute-force projection finds it: every
// unique edge once, drawn straight when both ends lie in the clip box, else
// through the segment clipper.
std::multiset<Seg> BruteList(MESHOBJ* m, VIEWPORT* vp)
{
    std::multiset<Seg> out;
    if (ViewportBoxVisibility(vp, &m->box) == 2) return out;
    auto inside = [vp](const double* p, int16_t* px) {
        double xy[2];
        if (!ProjectPointToScreen(p, xy, vp)) return false;
        if (xy[0] < vp->clipbox[0] || xy[0] > vp->clipbox[2] || xy[1] < vp->clipbox[1] ||
            xy[1] > vp->clipbox[3])
            return false;
        px[0] = (int16_t)floor(xy[0] + 0.5);
        px[1] = (int16_t)floor(xy[1] + 0.5);
        return true;
    };
    for (auto [a, b] : UniqueEdges(m->faces, m->nfaces)) {
        int16_t pa[2], pb[2];
        const double *A = m->points + 3 * a, *B = m->points + 3 * b;
        if (inside(A, pa) && inside(B, pb)) {
            out.insert(Norm(DLINE{pa[0], pa[1], pb[0], pb[1]}));
            continue;
        }
        double seg[1][6] = {{A[0], A[1], A[2], B[0], B[1], B[2]}};
        DLINE l;
        int n = 0;
        ProjectLinesToScreen(vp, seg, &l, 1, &n);
        if (n) out.insert(Norm(l));
    }
    return out;
}

TEST_F(MeshClass, DisplayListsEqualABruteForceProjectionInEveryView)
{
    Typed({"4View"});
    top_ = View("Top");
    ASSERT_NE(top_, nullptr);
    const double c[3] = {0, 0, 0};
    // A sphere inside every view, one reaching far outside, one behind the
    // perspective camera's side and a box wholly off screen.
    const double far_c[3] = {30, -10, 5}, off[3] = {1e4, 1e4, 0}, off2[3] = {1e4 + 1, 1e4 + 1, 1};
    std::vector<MESHOBJ*> meshes = {Added(Sphere(c, 3, 5, 12)), Added(Sphere(far_c, 40, 7, 10)),
                                    Added(Box(off, off2))};
    int views = 0, clipped = 0;
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next, ++views)
        for (MESHOBJ* m : meshes) {
            DLIST* d = List(m, vp);
            ASSERT_NE(d, nullptr);
            std::multiset<Seg> got;
            for (int i = 0; i < d->numlines; ++i) got.insert(Norm(d->lines[i]));
            EXPECT_EQ(got, BruteList(m, vp));
            // The smaller y first.
            for (int i = 0; i < d->numlines; ++i) EXPECT_LE(d->lines[i].y1, d->lines[i].y2);
            const int where = ViewportBoxVisibility(vp, &m->box);
            EXPECT_EQ(d->numpoints, where == 2 ? 0 : m->npoints);
            if (where == 1) ++clipped;
            SRECT r;
            DlineBounds(d->lines, d->numlines, &r);
            EXPECT_EQ(memcmp(&r, &d->rect, sizeof r), 0);
        }
    EXPECT_EQ(views, 4);
    EXPECT_GT(clipped, 0);
    // Hidden vertices drop their edges; points shown cover the viewport.
    MESHOBJ* s = meshes[0];
    s->point_hidden[0] = 1;
    s->points_on = 1;
    RegenObject(&s->header);
    DLIST* d = List(s, top_);
    EXPECT_EQ(d->numlines, s->nedges - 12);  // the pole's 12 edges
    EXPECT_EQ(d->rect.xmax, top_->Width);
    EXPECT_EQ(d->rect.ymax, top_->Height);
    // A hidden layer: an empty list.
    s->points_on = 0;
    int layer = s->header.layer;
    GetLayer(layer)->on = 0;
    RegenObject(&s->header);
    EXPECT_EQ(d->numlines, 0);
    GetLayer(layer)->on = 1;
    // ClearDlist empties, FreeDlist frees.
    RegenObject(&s->header);
    ClassOf(&s->header)->ClearDlist(&s->header, top_);
    EXPECT_EQ(d->numlines, 0);
    ClassOf(&s->header)->FreeDlist(&s->header, top_);
    EXPECT_EQ(List(s, top_), nullptr);
    double rect[4];
    EXPECT_EQ(ClassOf(&s->header)->GetScreenRect(&s->header, top_, rect), 0);
}

TEST_F(MeshClass, EqualRowsPutTheEdgesSecondVertexFirst)
{
    // One triangle in the Top view: its 0-1 side horizontal, offered as
    // (0, 1), so the list holds vertex 1's end first.
    double a[3], b[3], c[3];
    WorldAt(100, 200, a);
    WorldAt(160, 200, b);
    WorldAt(130, 150, c);
    MESHOBJ* m = Added(Data({a[0], a[1], 0, b[0], b[1], 0, c[0], c[1], 0}, {0, 1, 2}));
    DLIST* d = List(m, top_);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->numlines, 3);
    const DLINE& l = d->lines[0];
    EXPECT_EQ(l.y1, l.y2);
    EXPECT_EQ(l.x1, d->points[1].x);
    EXPECT_EQ(l.x2, d->points[0].x);
}

// ------------------------------------------------------------- selection

TEST_F(MeshClass, RegionWindowAndPickSelectWhatTheScreenShows)
{
    // A sphere around a vertex placed at back-buffer pixel (0.2, 0.2), so a
    // real vertex sits on pixel (0, 0).
    double corner[2] = {0.2, 0.2};
    FlipScreenY(top_, corner);
    double at[3];
    WorldAt(corner[0], corner[1], at);
    const double c[3] = {at[0] + 2, at[1] + 2, 0};
    MESHDATA md = Sphere(c, 2 * sqrt(2.0), 6, 8);
    // Vertex 2 replaced by the corner point.
    memcpy(md.points + 6, at, sizeof at);
    MESHOBJ* m = Added(md);
    DLIST* d = List(m, top_);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->points[2].x, 0);
    ASSERT_EQ(d->points[2].y, 0);
    HEADER* h = &m->header;
    OBJCLASS* cl = ClassOf(h);
    cl->SetPointsOn(h);
    RegenObject(h);
    // Brute force: the vertices whose rounded pixel lies in the rectangle
    // and the region.
    struct {
        double min[2], max[2];
        int region[4];
    } cases[] = {
        {{0, 0}, {40, 40}, {0, 0, 41, 41}},
        {{0, 0}, {400, 400}, {10, 10, 200, 120}},
        {{5.7, 3.2}, {90.9, 300.1}, {0, 0, 400, 400}},
        {{-50, -50}, {-1, -1}, {-60, -60, 0, 0}},
    };
    for (const auto& k : cases) {
        memset(m->point_selected, 0, (size_t)m->npoints);
        HRGN rgn = CreateRectRgn(k.region[0], k.region[1], k.region[2], k.region[3]);
        int answer = cl->selectrgn(h, top_, rgn, k.min, k.max, 0);
        std::vector<uint8_t> want((size_t)m->npoints, 0);
        int any = 0;
        for (int i = 0; i < m->npoints; ++i) {
            double xy[2];
            ASSERT_TRUE(ProjectPointToScreen(m->points + 3 * i, xy, top_));
            if (xy[0] < top_->clipbox[0] || xy[0] > top_->clipbox[2] || xy[1] < top_->clipbox[1] ||
                xy[1] > top_->clipbox[3])
                continue;
            int x = (int)floor(xy[0] + 0.5), y = (int)floor(xy[1] + 0.5);
            if (x < (int)k.min[0] || x > (int)k.max[0] || y < (int)k.min[1] || y > (int)k.max[1])
                continue;
            if (!PtInRegion(rgn, x, y)) continue;
            want[(size_t)i] = 1;
            any = 1;
        }
        DeleteObject(rgn);
        EXPECT_EQ(answer, any);
        EXPECT_EQ(std::vector<uint8_t>(m->point_selected, m->point_selected + m->npoints), want);
    }
    EXPECT_EQ(m->point_selected[2], 0);  // the last case missed it
    // The first case took the corner vertex.
    {
        HRGN rgn = CreateRectRgn(0, 0, 41, 41);
        memset(m->point_selected, 0, (size_t)m->npoints);
        cl->selectrgn(h, top_, rgn, cases[0].min, cases[0].max, 0);
        DeleteObject(rgn);
        EXPECT_EQ(m->point_selected[2], 1);
    }
    // With points off the whole mesh is selected when painting.
    cl->SetPointsOff(h);
    RegenObject(h);
    memset(m->point_selected, 0, (size_t)m->npoints);
    HRGN all = CreateRectRgn(-10, -10, 1000, 1000);
    const double lo[2] = {0, 0}, hi[2] = {2, 2};
    EXPECT_EQ(cl->selectrgn(h, top_, all, lo, hi, 1), 1);
    EXPECT_NE(h->flags & kHeaderSelected, 0u);
    cl->Unselect(h);
    EXPECT_EQ(h->flags & kHeaderSelected, 0u);
    DeleteObject(all);

    // Picking: a click on a projected edge within the radius, against the
    // nearest distance to the list's segments by brute force.
    for (double x = 0; x < 120; x += 7.3)
        for (double y = 0; y < 120; y += 5.1) {
            const double click[2] = {x, y};
            double best = 1e300;
            for (int i = 0; i < d->numlines; ++i) {
                const DLINE& l = d->lines[i];
                double ax = l.x1, ay = l.y1, bx = l.x2, by = l.y2;
                double dx = bx - ax, dy = by - ay, L = dx * dx + dy * dy;
                double t = L > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / L, 0.0, 1.0) : 0;
                best = std::min(best, hypot(x - ax - t * dx, y - ay - t * dy));
            }
            if (fabs(best - PickTolerance) < 1e-6) continue;
            double dist = -1;
            int hit = cl->PickDistance(h, top_, click, PickTolerance, &dist);
            EXPECT_EQ(hit, best <= PickTolerance ? 1 : 0) << x << " " << y;
            if (hit) {
                EXPECT_NEAR(dist, best * best, 1e-9);  // squared, like the other classes
            }
        }
}

TEST_F(MeshClass, WindowAgainstCrossingForAMeshPartlyInside)
{
    MESHOBJ* m = Added(PixelBox(200, 150, 260, 210));
    HEADER* h = &m->header;
    PaintObject(h);
    // The window reaches over half the box: the window leaves it, crossing
    // takes it.
    Drag(150, 100, 230, 260, 0);  // rightward: window
    Settle();
    EXPECT_EQ(h->flags & kHeaderSelected, 0u);
    Drag(230, 260, 150, 100, 0);  // leftward: crossing
    Settle();
    EXPECT_NE(h->flags & kHeaderSelected, 0u);
    Typed({"None"});
    // The class's crossing test on its own, against the list's segments.
    const double in_lo[2] = {0, 0}, in_hi[2] = {2000, 2000};
    const double out_lo[2] = {0, 0}, out_hi[2] = {3, 3};
    double r[4];
    ClassOf(h)->GetScreenRect(h, top_, r);
    EXPECT_EQ(ClassOf(h)->selectrect(h, top_, in_lo, in_hi), 1);
    EXPECT_EQ(ClassOf(h)->selectrect(h, top_, out_lo, out_hi), 0);
    const double edge_lo[2] = {r[0] - 2, r[1] + 5}, edge_hi[2] = {r[0] + 2, r[1] + 9};
    EXPECT_EQ(ClassOf(h)->selectrect(h, top_, edge_lo, edge_hi), 1);
}

// Every class answers its pick distance in the same measure (squared
// pixels), so the selection, comparing the answers of different classes,
// takes a point about 2 pixels from the click over a mesh edge 5 away.
TEST_F(MeshClass, PickDistanceHasTheMeasureOfTheOtherClasses)
{
    MESHOBJ* m = Added(PixelBox(200, 150, 260, 210));
    double at[3];
    WorldAt(195, 183, at);
    HEADER* p = NewPointObject(at);
    ASSERT_NE(p, nullptr);
    HookupObject(p);
    RegenObject(p);
    PaintObject(&m->header);
    PaintObject(p);
    double click[2] = {195, 180};
    FlipScreenY(top_, click);
    double to_point = -1, to_mesh = -1;
    ASSERT_EQ(ClassOf(p)->PickDistance(p, top_, click, PickTolerance, &to_point), 1);
    ASSERT_EQ(ClassOf(&m->header)->PickDistance(&m->header, top_, click, PickTolerance, &to_mesh),
              1);
    EXPECT_LT(to_point, to_mesh);
    EXPECT_NEAR(to_mesh, 25, 1e-9);
}

// The selection and the drawing call any slot of any class.
TEST_F(MeshClass, EveryRegisteredClassFillsEverySlot)
{
    ASSERT_GE(ObjectClassCount, 4);
    for (int i = 0; i < ObjectClassCount; ++i) ExpectEverySlot(ObjectClasses[i]);
}

// Select and Unselect of the point, spotlight and mesh (points off) set and
// clear the header's bit and answer 1.
TEST_F(MeshClass, SelectAndUnselectTurnTheHeadersBit)
{
    const double at[3] = {1, 2, 3};
    CYLINDERREC cone{};
    cone.circle.frame.xaxis[0] = cone.circle.frame.yaxis[1] = 1;
    cone.circle.radius = cone.height = 2;
    HEADER* point = NewPointObject(at);
    HEADER* light = NewSpotlightObject(&cone);
    MESHOBJ* mesh = Make(UnitBox());
    ASSERT_TRUE(point && light && mesh);
    for (HEADER* h : {point, light, &mesh->header}) {
        SCOPED_TRACE(ClassOf(h)->name);
        EXPECT_EQ(ClassOf(h)->Select(h), 1);
        EXPECT_NE(h->flags & kHeaderSelected, 0u);
        EXPECT_EQ(ClassOf(h)->Unselect(h), 1);
        EXPECT_EQ(h->flags & kHeaderSelected, 0u);
        FreeObject(h);
    }
}

// A click with a point, a mesh, a spotlight and a kernel curve around it at
// chosen pixel distances selects the nearest.  The nearest of each row is
// farther than the others' plain distances are large (2.5 against 3, 3
// against 4 to 6), so a class answering plain pixels would win wrongly.
// Lines sit on whole pixels (display lines are integers); the point's and
// a shown vertex's distance is to the corner of their 2-pixel pick box.  A
// chooser (candidates too close to tell) is cancelled and fails the row.
TEST_F(MeshClass, AClickSelectsTheNearestOfMixedClasses)
{
    struct Cancel {
        static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
        {
            if (ChooserWindow)
                SendMessage(ChooserWindow, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        }
    };
    enum Who { kPoint, kMesh, kLight, kCurve };
    struct Row {
        double point, mesh, light, curve;  // pixels from the click
        bool mesh_points;                  // the mesh shows its vertices
        Who nearest;
    };
    const Row rows[] = {
        {2.5, 3, 4, 5, false, kPoint}, {4, 3, 5, 6, false, kMesh},  {6, 4, 3, 5, false, kLight},
        {5, 6, 4, 3, false, kCurve},   {6, 2.5, 4, 3, true, kMesh}, {6, 2.6, 5, 2, true, kCurve},
    };
    const double cx = 300, cy = 200;
    // Window pixel of the spot whose pick-box corner lies d from the click,
    // up and right in back-buffer pixels (where the box rule takes the
    // corner nearest the click).
    auto diagonal = [&](double d, double* window) {
        double click[2] = {cx, cy};
        FlipScreenY(top_, click);
        const double a = d / std::sqrt(2.0) + 2;
        window[0] = click[0] + a;
        window[1] = click[1] + a;
        FlipScreenY(top_, window);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "row nearest " << row.nearest);
        double at[3], win[2];
        diagonal(row.point, win);
        WorldAt(win[0], win[1], at);
        HEADER* point = NewPointObject(at);
        ASSERT_NE(point, nullptr);
        HookupObject(point);
        MESHOBJ* mesh;
        if (row.mesh_points) {
            diagonal(row.mesh, win);
            // A box whose corner vertex nearest the click stands at win.
            const double up = win[1] < cy ? -40 : 40;
            mesh = Added(PixelBox(win[0], std::min(win[1], win[1] + up), win[0] + 40,
                                  std::max(win[1], win[1] + up)));
            ASSERT_NE(mesh, nullptr);
            ClassOf(&mesh->header)->SetPointsOn(&mesh->header);
            RegenObject(&mesh->header);
        } else {
            mesh = Added(PixelBox(cx + row.mesh, cy - 50, cx + row.mesh + 60, cy + 50));
            ASSERT_NE(mesh, nullptr);
        }
        // The base circle's vertex at angle 0 lies on the click's row.
        const double r_px = 20;
        CYLINDERREC cone{};
        WorldAt(cx - row.light - r_px, cy, cone.circle.frame.origin);
        double rim[3];
        WorldAt(cx - row.light, cy, rim);
        cone.circle.frame.xaxis[0] = 1;
        cone.circle.frame.yaxis[1] = 1;
        cone.circle.radius = rim[0] - cone.circle.frame.origin[0];
        cone.height = 5;
        HEADER* light = NewSpotlightObject(&cone);
        ASSERT_NE(light, nullptr);
        HookupObject(light);
        RegenObject(light);
        double c0[3], c1[3];
        WorldAt(cx - 50, cy + row.curve, c0);
        WorldAt(cx + 50, cy + row.curve, c1);
        HEADER* curve = NewKvObject(kv_crv_line(c0, c1, 3));
        ASSERT_NE(curve, nullptr);
        HookupObject(curve);
        RegenObject(curve);
        HEADER* all[] = {point, &mesh->header, light, curve};

        const double click[2] = {cx, cy};
        UINT_PTR timer = SetTimer(nullptr, 0, 10, Cancel::Tick);
        EXPECT_EQ(ClickSelect(top_, click, 0, 1), 0);
        KillTimer(nullptr, timer);
        // A mesh showing its vertices is picked by a vertex's selection byte.
        auto picked = [&](int k) {
            if (k == kMesh && row.mesh_points)
                return std::any_of(mesh->point_selected, mesh->point_selected + mesh->npoints,
                                   [](uint8_t b) { return b != 0; });
            return (all[k]->flags & kHeaderSelected) != 0;
        };
        for (int k = 0; k < 4; ++k) EXPECT_EQ(picked(k), k == row.nearest) << "object " << k;
        UnselectAll(0);
        for (HEADER* h : all) {
            UnhookObject(h);
            FreeObject(h);
        }
    }
}

TEST_F(MeshClass, SelectConnectedGrowsTheShownPointsOneRing)
{
    const double c[3] = {0, 0, 0};
    MESHOBJ* m = Added(Sphere(c, 3, 4, 6));
    MESHOBJ* hidden_points = Added(UnitBox());
    m->points_on = 1;
    m->header.flags |= kHeaderSelected;
    m->point_selected[0] = 1;              // the north pole
    hidden_points->point_selected[0] = 1;  // points off: left alone
    Typed({"SelectConnected"});
    for (int i = 0; i < m->npoints; ++i)
        EXPECT_EQ(m->point_selected[i], i == 0 || (i >= 2 && i < 8)) << i;
    Typed({"SelectConnected"});
    for (int i = 0; i < m->npoints; ++i)
        EXPECT_EQ(m->point_selected[i], i == 0 || (i >= 2 && i < 14)) << i;
    EXPECT_EQ(hidden_points->point_selected[1], 0);
}

// ------------------------------------------------------------- points and transforms

void Shift(const double* p, double* out, void* data)
{
    const double* by = static_cast<const double*>(data);
    for (int k = 0; k < 3; ++k) out[k] = p[k] + by[k];
}

void MirrorX(const double* p, double* out, void*)
{
    out[0] = -p[0];
    out[1] = p[1];
    out[2] = p[2];
}

// A shear: x += y, z scaled by 2.
void Shear(const double* p, double* out, void*)
{
    out[0] = p[0] + p[1];
    out[1] = p[1];
    out[2] = 2 * p[2];
}

TEST_F(MeshClass, TransformsMoveAllOrSelectedPointsAndKeepNormalsOutward)
{
    MESHOBJ* m = Make(UnitBox());
    HEADER* h = &m->header;
    OBJCLASS* cl = ClassOf(h);
    const double by[3] = {1, 2, 3};
    std::vector<double> before(m->points, m->points + 24);
    EXPECT_EQ(cl->CanTransform(h, Shift, (void*)by, 1), 1);
    EXPECT_EQ(cl->Transform(h, Shift, (void*)by, 1, 0), 1);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(m->points[i], before[(size_t)i] + by[i % 3]);
    EXPECT_EQ(m->box.min[2], 3);
    // Points on: nothing selected, nothing moves and CanTransform says so.
    cl->SetPointsOn(h);
    before.assign(m->points, m->points + 24);
    EXPECT_EQ(cl->CanTransform(h, Shift, (void*)by, 1), 0);
    EXPECT_EQ(cl->Transform(h, Shift, (void*)by, 1, 0), 1);
    EXPECT_EQ(std::vector<double>(m->points, m->points + 24), before);
    m->point_selected[7] = 1;
    EXPECT_EQ(cl->CanTransform(h, Shift, (void*)by, 1), 1);
    cl->Transform(h, Shift, (void*)by, 1, 0);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(m->points[i], before[(size_t)i] + (i / 3 == 7 ? by[i % 3] : 0)) << i;
    EXPECT_EQ(m->box.max[2], 7);
    // A mirror with points on leaves the triangles alone.
    std::vector<int32_t> faces(m->faces, m->faces + 36);
    cl->Transform(h, MirrorX, nullptr, 2, 1);
    EXPECT_EQ(std::vector<int32_t>(m->faces, m->faces + 36), faces);
    FreeObject(h);

    // Points off: a mirrored closed mesh keeps outward, consistent normals,
    // computed and given alike.
    const double c[3] = {2, 0, 0}, mc[3] = {-2, 0, 0};
    for (int given = 0; given < 2; ++given) {
        MESHDATA md = Sphere(c, 1, 4, 7);
        double* normals = nullptr;
        if (given) {
            normals = static_cast<double*>(malloc(sizeof(double) * 3 * (size_t)md.npoints));
            for (int i = 0; i < md.npoints; ++i)
                for (int k = 0; k < 3; ++k) normals[3 * i + k] = md.points[3 * i + k] - c[k];
        }
        MESHOBJ* s = NewMeshObject(&md, nullptr, nullptr, given ? &normals : nullptr);
        FreePointArrays(&md);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->normals_given, given);
        EXPECT_EQ(normals, nullptr);
        ClassOf(&s->header)->Transform(&s->header, MirrorX, nullptr, 2, 1);
        ExpectOutward(s, mc);
        for (int i = 0; i < s->npoints; ++i) {
            const double* n = s->vertex_normals + 3 * i;
            double out = 0;
            for (int k = 0; k < 3; ++k) out += n[k] * (s->points[3 * i + k] - mc[k]);
            EXPECT_GT(out, 0.8) << "given " << given << " vertex " << i;
            EXPECT_NEAR(VectorLength(n), 1, 1e-12);
        }
        FreeObject(&s->header);
    }

    // Given normals come back mapped and re-normalised, never averaged.
    MESHDATA md = UnitBox();
    auto* normals = static_cast<double*>(malloc(sizeof(double) * 24));
    for (int i = 0; i < 8; ++i) normals[3 * i] = 0, normals[3 * i + 1] = 1, normals[3 * i + 2] = 0;
    MESHOBJ* g = NewMeshObject(&md, nullptr, nullptr, &normals);
    FreePointArrays(&md);
    ASSERT_NE(g, nullptr);
    ClassOf(&g->header)->Transform(&g->header, Shear, nullptr, 2, 0);
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(g->vertex_normals[3 * i], 1 / sqrt(2.0), 1e-12);
        EXPECT_NEAR(g->vertex_normals[3 * i + 1], 1 / sqrt(2.0), 1e-12);
        EXPECT_NEAR(g->vertex_normals[3 * i + 2], 0, 1e-12);
    }
    FreeObject(&g->header);
}

TEST_F(MeshClass, PointsOutAndBackOnlyTheSelectionAndCopies)
{
    MESHOBJ* m = Make(UnitBox());
    HEADER* h = &m->header;
    OBJCLASS* cl = ClassOf(h);
    double* pts = nullptr;
    uint8_t* sel = nullptr;
    int n = -1;
    EXPECT_EQ(cl->GetPoints(h, &pts, &sel, &n), 0);
    EXPECT_TRUE(pts == nullptr && sel == nullptr && n == 0);
    EXPECT_EQ(cl->CanDelete(h), 1);
    cl->SetPointsOn(h);
    EXPECT_EQ(cl->PointsAreOn(h), 1);
    EXPECT_EQ(cl->CanDelete(h), 0);
    m->point_hidden[1] = m->point_hidden[4] = 1;
    m->point_selected[5] = 1;
    ASSERT_EQ(cl->GetPoints(h, &pts, &sel, &n), 1);
    ASSERT_EQ(n, 6);
    EXPECT_EQ(pts[3 * 3 + 0], 1);  // the fourth shown vertex is vertex 5 (1, 0, 1)
    EXPECT_EQ(pts[3 * 3 + 2], 1);
    EXPECT_EQ(sel[3], 1);
    // Positions handed back are ignored; the selection is written back to
    // the shown vertices in order.
    pts[0] = 99;
    sel[3] = 0;
    sel[5] = 1;
    EXPECT_EQ(cl->PutPoints(h, &pts, &sel, &n), 1);
    EXPECT_TRUE(pts == nullptr && sel == nullptr && n == 0);
    EXPECT_EQ(m->points[0], 0);
    EXPECT_EQ(m->point_selected[5], 0);
    EXPECT_EQ(m->point_selected[7], 1);
    // All hidden: an answer of 1 with nothing handed out.
    std::vector<uint8_t> hidden(m->point_hidden, m->point_hidden + 8);
    memset(m->point_hidden, 1, 8);
    EXPECT_EQ(cl->GetPoints(h, &pts, &sel, &n), 1);
    EXPECT_TRUE(pts == nullptr && sel == nullptr && n == 0);
    memcpy(m->point_hidden, hidden.data(), 8);

    // A copy carries everything listed, with its own arrays.
    m->tex_u = static_cast<double*>(calloc(8, sizeof(double)));
    m->tex_v = static_cast<double*>(calloc(8, sizeof(double)));
    m->tex_v[3] = 0.5;
    h->texture = strdup("wood.bmp");
    h->layer = 0;
    h->red = 10;
    h->shine = 7;
    h->transparency = 3;
    h->flags |= kHeaderSelected;
    HEADER* ch = CopyObject(h);
    ASSERT_NE(ch, nullptr);
    MESHOBJ* c = AsMesh(ch);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->points, m->points);
    EXPECT_EQ(memcmp(c->points, m->points, 24 * sizeof(double)), 0);
    EXPECT_EQ(memcmp(c->faces, m->faces, 36 * sizeof(int32_t)), 0);
    EXPECT_EQ(c->tex_v[3], 0.5);
    EXPECT_STREQ(ch->texture, "wood.bmp");
    EXPECT_NE(ch->texture, h->texture);
    EXPECT_EQ(ch->bump, nullptr);
    EXPECT_EQ(ch->red, 10);
    EXPECT_EQ(ch->shine, 7);
    EXPECT_EQ(ch->transparency, 3);
    EXPECT_EQ(c->points_on, 1);
    EXPECT_EQ(memcmp(c->point_hidden, m->point_hidden, 8), 0);
    EXPECT_EQ(memcmp(c->point_selected, m->point_selected, 8), 0);
    EXPECT_NE(ch->flags & kHeaderSelected, 0u);
    EXPECT_EQ(c->normals_given, 0);
    // Unselect with points on clears the points and keeps the mesh selected.
    cl->Unselect(ch);
    EXPECT_EQ(c->point_selected[7], 0);
    EXPECT_NE(ch->flags & kHeaderSelected, 0u);
    cl->SetPointsOff(ch);
    EXPECT_EQ(ch->flags & kHeaderSelected, 0u);
    RENDERMESH r;
    EXPECT_EQ(cl->GetMesh(ch, &r), 1);
    EXPECT_EQ(r.points, c->points);
    EXPECT_EQ(r.nfaces, 12);
    EXPECT_EQ(r.tex_u, c->tex_u);
    CPLANE plane;
    EXPECT_EQ(cl->GetPlane(ch, &plane), 1);
    EXPECT_EQ(plane.xaxis[0], 1);
    EXPECT_EQ(plane.yaxis[1], 1);
    FreeObject(ch);
    FreeObject(h);
}

// Counts the interrupt polls and stops at the given one (0: never).
int g_polls = 0, g_stop_at = 0;
int CountingInterrupt()
{
    ++g_polls;
    return g_stop_at && g_polls >= g_stop_at;
}

TEST_F(MeshClass, DragPreviewDrawsOnlyTheEdgesAtASelectedVertex)
{
    // A strip of three quads: bottom row b0..b3 at y = 180, top row t0..t3
    // at y = 100, x = 100, 150, 200, 250 (window pixels of the Top view).
    std::vector<double> p;
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 4; ++i) {
            double w[3];
            WorldAt(100 + 50 * i, row ? 100 : 180, w);
            p.insert(p.end(), w, w + 3);
        }
    std::vector<int32_t> f;
    for (int i = 0; i < 3; ++i) f.insert(f.end(), {i, i + 1, 4 + i + 1, i, 4 + i + 1, 4 + i});
    MESHOBJ* m = Added(Data(p, f));
    HEADER* h = &m->header;
    OBJCLASS* cl = ClassOf(h);
    cl->SetPointsOn(h);
    m->point_selected[0] = 1;  // b0
    const double by[3] = {0, 0, 0};
    top_->dirtyrect = RECT{0, 0, 0, 0};
    EXPECT_EQ(cl->DrawTransformed(h, top_, nullptr, Shift, (void*)by, 1, 0), 1);
    // b0's edges go to b1, t1 and t0: their bounds, not the strip's.
    RECT want{100, 100, 150, 180};
    EXPECT_EQ(top_->dirtyrect.left, want.left);
    EXPECT_EQ(top_->dirtyrect.top, want.top);
    EXPECT_EQ(top_->dirtyrect.right, want.right);
    EXPECT_EQ(top_->dirtyrect.bottom, want.bottom);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(m->point_selected[i], i == 0) << "marks cleared";
    // Moved: the preview follows the map for the selected vertex only.
    top_->dirtyrect = RECT{0, 0, 0, 0};
    double shift[3];
    double o[3] = {0, 0, 0}, x[3];
    WorldAt(100, 100, o);
    WorldAt(50, 100, x);
    for (int k = 0; k < 3; ++k) shift[k] = x[k] - o[k];
    cl->DrawTransformed(h, top_, nullptr, Shift, shift, 1, 0);
    EXPECT_EQ(top_->dirtyrect.left, 50);
    EXPECT_EQ(top_->dirtyrect.right, 150);
    // The interrupt test: polled on every 100th vertex and edge; a stop
    // answers 0 and still clears the marks.
    const double c[3] = {0, 0, 0};
    MESHOBJ* s = Added(Sphere(c, 1, 20, 20));  // 402 points, 780 + 400 edges
    g_polls = 0;
    g_stop_at = 0;
    ClassOf(&s->header)->SetPointsOff(&s->header);
    EXPECT_EQ(ClassOf(&s->header)
                  ->DrawTransformed(&s->header, top_, CountingInterrupt, nullptr, nullptr, 1, 0),
              1);
    EXPECT_EQ(g_polls, s->npoints / 100 + s->nedges / 100);
    s->points_on = 1;
    s->point_selected[5] = 1;
    g_polls = 0;
    g_stop_at = 2;
    EXPECT_EQ(ClassOf(&s->header)
                  ->DrawTransformed(&s->header, top_, CountingInterrupt, nullptr, nullptr, 1, 0),
              0);
    for (int i = 0; i < s->npoints; ++i) EXPECT_EQ(s->point_selected[i], i == 5) << i;
    g_stop_at = 0;
}

// ------------------------------------------------------------- scene chunk

TEST_F(MeshClass, SceneChunkRoundTripsAndRefusesBadSizes)
{
    MESHOBJ* m = Make(UnitBox());
    HEADER* h = &m->header;
    void* block = nullptr;
    long size = 0;
    size_t from = ConsoleLines().size() - 1;
    ASSERT_EQ(ClassOf(h)->makechunk(h, &block, &size), 1);
    EXPECT_EQ(size, 8 + 24 * 8 + 12 * 12);
    EXPECT_NE(ConsoleTextFrom(from).find("called mesh->makechunk() pts 8 faces 12 chunksize 344\n"),
              std::string::npos);
    std::vector<uint8_t> body((uint8_t*)block, (uint8_t*)block + size);
    free(block);
    auto read = [&](std::vector<uint8_t> b, uint32_t chunksize) {
        b.push_back(0);
        CHUNK c{(char*)"Mesh", chunksize, b.data()};
        return ClassOf(h)->ReadChunk(&c);
    };
    HEADER* back = read(body, (uint32_t)body.size());
    ASSERT_NE(back, nullptr);
    void* again = nullptr;
    long again_size = 0;
    ASSERT_EQ(ClassOf(back)->makechunk(back, &again, &again_size), 1);
    EXPECT_EQ(std::vector<uint8_t>((uint8_t*)again, (uint8_t*)again + again_size), body);
    free(again);
    FreeObject(back);

    auto with_counts = [&](int32_t np, int32_t nf) {
        std::vector<uint8_t> b = body;
        memcpy(b.data(), &np, 4);
        memcpy(b.data() + 4, &nf, 4);
        return b;
    };
    std::vector<uint8_t> longer = body;
    longer.push_back(0);
    // A point coordinate that is not finite: the last point's z.
    auto with_point = [&](double d) {
        std::vector<uint8_t> b = body;
        memcpy(b.data() + 8 + 24 * 8 - 8, &d, 8);
        return b;
    };
    struct {
        std::vector<uint8_t> bytes;
        uint32_t size;
        std::string message;
    } cases[] = {
        {std::vector<uint8_t>(body.begin(), body.begin() + 7), 7, "mesh chunk is empty\n"},
        {with_counts(0, 12), 344, "found an empty mesh.. not parsing\n"},
        {with_counts(8, 0), 344, "found an empty mesh.. not parsing\n"},
        {longer, 345,
         "error - incorrect chunksize for a mesh entity:\npts = 8 faces = 12 chunksize = 344 "
         "ch->chunksize = 345\n"},
        // Negative counts that would make the sizes agree, and counts whose
        // size wraps in 32 bits.
        {with_counts(-1, 2), 8, "error - incorrect chunksize for a mesh entity:\n"},
        {with_counts(536870926, 0x40000000), 344,
         "error - incorrect chunksize for a mesh entity:\n"},
        {with_counts(8, 12), 344, ""},
        {with_point(std::nan("")), 344, "error - a mesh point that is not finite\n"},
        {with_point(-HUGE_VAL), 344, "error - a mesh point that is not finite\n"},
    };
    cases[6].bytes[8 + 24 * 8] = 8;  // the first face index out of range
    for (auto& c : cases) {
        from = ConsoleLines().size() - 1;
        if (c.bytes.size() < c.size) c.bytes.resize(c.size);
        EXPECT_EQ(read(c.bytes, c.size), nullptr) << c.message;
        std::string text = ConsoleTextFrom(from);
        if (!c.message.empty()) {
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("face index 8 out of bounds: max = 8\n"), std::string::npos)
                << text;
        }
    }
    FreeObject(h);
}

// ------------------------------------------------------------- native chunk

std::vector<uint8_t> FileBytes(FILE* f)
{
    fflush(f);
    long end = ftell(f);
    std::vector<uint8_t> b((size_t)end);
    rewind(f);
    EXPECT_EQ(fread(b.data(), 1, b.size(), f), b.size());
    return b;
}

std::vector<uint8_t> Written(HEADER* h)
{
    FILE* f = tmpfile();
    GK_IO_HEADER chunk{};
    chunk.file = f;
    EXPECT_EQ(WriteMeshChunk(h, &chunk), GK_SUCCESS);
    std::vector<uint8_t> b = FileBytes(f);
    fclose(f);
    return b;
}

// Reads the bytes as one top-level chunk and the mesh in it; the stream
// must stand at `after` bytes past the start afterwards (-1: the end).
HEADER* ReadBack(const std::vector<uint8_t>& bytes, long after = -1)
{
    FILE* f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    GK_IO_HEADER chunk;
    HEADER* h = nullptr;
    if (GK_IO_ReadChunkHeader(&chunk, f) == GK_SUCCESS) {
        EXPECT_EQ(chunk.typecode, TCODE_MESH);
        h = ReadMeshChunk(&chunk, f);
        EXPECT_EQ(ftell(f), after < 0 ? (long)bytes.size() : after);
    }
    fclose(f);
    return h;
}

void Le32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int k = 0; k < 4; ++k) b.push_back((uint8_t)(v >> (8 * k)));
}

TEST_F(MeshClass, NativeChunkRoundTripsByteExactly)
{
    for (int variant = 0; variant < 4; ++variant) {
        MESHOBJ* m = Make(UnitBox());
        HEADER* h = &m->header;
        h->red = 1, h->green = 2, h->blue = 3, h->shine = 4;
        h->transparency = 77;
        if (variant & 1) {
            m->tex_u = static_cast<double*>(malloc(8 * sizeof(double)));
            m->tex_v = static_cast<double*>(malloc(8 * sizeof(double)));
            for (int i = 0; i < 8; ++i) m->tex_u[i] = i / 8.0, m->tex_v[i] = 1 - i / 16.0;
            m->normals_given = 1;
            m->vertex_normals[5] = 0.25;  // stored as given, never recomputed
        }
        if (variant & 2) {
            h->texture = strdup("stone.bmp");
            h->bump = strdup("");
        }
        std::vector<uint8_t> bytes = Written(h);
        // The layout's first words: the container, the counts.
        ASSERT_GE(bytes.size(), 16u);
        EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | (uint32_t)bytes[3] << 24, TCODE_MESH);
        EXPECT_EQ(bytes[8], 8);
        EXPECT_EQ(bytes[12], 12);
        HEADER* back = ReadBack(bytes);
        ASSERT_NE(back, nullptr) << variant;
        EXPECT_EQ(FirstHeader, back);  // opened, not merged: hooked up
        EXPECT_EQ(Written(back), bytes) << variant;
        MESHOBJ* b = AsMesh(back);
        EXPECT_EQ(b->normals_given, (variant & 1) ? 1 : 0);
        EXPECT_EQ(back->shine, 4);
        EXPECT_EQ(back->transparency, 77);
        if (variant & 1) {
            EXPECT_EQ(b->vertex_normals[5], 0.25);
        }
        if (variant & 2) {
            EXPECT_STREQ(back->texture, "stone.bmp");
            EXPECT_STREQ(back->bump, "");
        }
        FreeObject(back);
        FreeObject(h);
    }
}

TEST_F(MeshClass, NativeChunkRefusesHostileInputWithoutLeaks)
{
    MESHOBJ* m = Make(UnitBox());
    std::vector<uint8_t> good = Written(&m->header);
    FreeObject(&m->header);
    const size_t body = 8 + 8 + 24 * 8 + 12 * 12;  // header, counts, arrays
    // A mesh chunk built from its parts, with a trailing chunk after it
    // that the reader must not eat.
    auto chunk = [&](int32_t np, int32_t nf, const std::vector<uint8_t>& subs) {
        std::vector<uint8_t> b;
        Le32(b, TCODE_MESH);
        Le32(b, 0);
        Le32(b, (uint32_t)np);
        Le32(b, (uint32_t)nf);
        b.insert(b.end(), good.begin() + 16, good.begin() + (long)body);
        b.insert(b.end(), subs.begin(), subs.end());
        uint32_t len = (uint32_t)(b.size() - 8);
        memcpy(&b[4], &len, 4);
        return b;
    };
    auto sub = [](uint32_t code, const std::vector<uint8_t>& content) {
        std::vector<uint8_t> b;
        Le32(b, code);
        Le32(b, (uint32_t)content.size());
        b.insert(b.end(), content.begin(), content.end());
        return b;
    };
    auto value = [](uint32_t code, uint32_t v) {
        std::vector<uint8_t> b;
        Le32(b, code);
        Le32(b, v);
        return b;
    };
    auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> b;
        for (const auto& p : parts) b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    const std::vector<uint8_t> end = value(TCODE_END, 0);
    std::vector<uint8_t> name_ok = {3, 0, 0, 0, 'a', 'b', 'c'};
    std::vector<uint8_t> name_long = {9, 0, 0, 0, 'a', 'b', 'c'};
    std::vector<uint8_t> name_negative = {0xff, 0xff, 0xff, 0xff, 'a'};
    struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
    } cases[] = {
        {"plain", chunk(8, 12, end), true},
        {"unknown chunks skipped, names replaced",
         chunk(8, 12,
               cat({sub(0x00100099, {1, 2, 3}), sub(TCODE_OBJECT_NAME, name_ok),
                    sub(TCODE_OBJECT_NAME, name_ok), value(0x80100077, 5), end})),
         true},
        {"no points", chunk(0, 12, end), false},
        {"negative faces", chunk(8, -12, end), false},
        {"counts beyond the chunk", chunk(8, 13, end), false},
        {"huge counts", chunk(0x7fffffff, 0x7fffffff, end), false},
        {"missing end", chunk(8, 12, {}), false},
        {"short uv", chunk(8, 12, cat({sub(TCODE_MESH_UV, std::vector<uint8_t>(16 * 8 - 8)), end})),
         false},
        {"long normals",
         chunk(8, 12, cat({sub(TCODE_MESH_NORMALS, std::vector<uint8_t>(24 * 8 + 8)), end})),
         false},
        {"name past its chunk", chunk(8, 12, cat({sub(TCODE_OBJECT_TEXT, name_long), end})), false},
        {"negative name", chunk(8, 12, cat({sub(TCODE_OBJECT_TEXT, name_negative), end})), false},
        {"name then nothing",
         chunk(8, 12, cat({sub(TCODE_OBJECT_NAME, name_ok), sub(TCODE_MESH_UV, {1})})), false},
        {"sub-chunk past the mesh",
         chunk(8, 12, cat({sub(TCODE_OBJECT_NAME, name_ok), {1, 0, 0, 0, 50, 0, 0, 0}})), false},
    };
    // A bad face index.
    std::vector<uint8_t> bad = chunk(8, 12, end);
    bad[16 + 24 * 8 + 4] = 9;
    std::vector<uint8_t> trailer = value(TCODE_LAYER_INDEX, 3);
    for (auto& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        long mesh_end = (long)bytes.size();
        bytes.insert(bytes.end(), trailer.begin(), trailer.end());
        HEADER* h = ReadBack(bytes, mesh_end);
        EXPECT_EQ(h != nullptr, c.ok) << c.what;
        if (h) FreeObject(h);
    }
    size_t from = ConsoleLines().size() - 1;
    EXPECT_EQ(ReadBack(bad), nullptr);
    EXPECT_NE(ConsoleTextFrom(from).find("face index 9 out of bounds: max = 8\n"),
              std::string::npos);
    // Cut anywhere: refused, the stream at the file's end, nothing left
    // over (the leak checker watches).  A cut file whose counts claim a
    // large mesh must not get its arrays: the claim is checked against the
    // file first.
    std::vector<uint8_t> huge = chunk(8, 12, end);
    const uint32_t big_points = 40000000, big_length = 0x7ffffff0;
    memcpy(&huge[8], &big_points, 4);
    memcpy(&huge[4], &big_length, 4);
    std::vector<std::vector<uint8_t>> cut_files = {huge};
    for (size_t cut = 9; cut < good.size(); cut += 7)
        cut_files.emplace_back(good.begin(), good.begin() + (long)cut);
    for (const auto& b : cut_files) {
        FILE* f = tmpfile();
        fwrite(b.data(), 1, b.size(), f);
        rewind(f);
        GK_IO_HEADER ch;
        ASSERT_EQ(GK_IO_ReadChunkHeader(&ch, f), GK_SUCCESS);
        EXPECT_EQ(ReadMeshChunk(&ch, f), nullptr) << b.size();
        EXPECT_EQ(ftell(f), (long)b.size());
        fclose(f);
    }
    EXPECT_EQ(FirstHeader, nullptr);
}

TEST_F(MeshClass, MergedMeshesAreUndoneWithTheCommand)
{
    MESHOBJ* m = Make(UnitBox());
    static std::vector<uint8_t> bytes;
    bytes = Written(&m->header);
    FreeObject(&m->header);
    RegisterCommand("TestMergeMesh", [] {
        MergingFile = 1;
        HEADER* h = ReadBack(bytes);
        MergingFile = 0;
        return h ? 1 : 0;
    });
    Typed({"TestMergeMesh"});
    ASSERT_NE(FirstHeader, nullptr);
    EXPECT_EQ(FirstHeader->class_index, MeshClassIndex);
    Typed({"Undo"});
    EXPECT_EQ(FirstHeader, nullptr);
}

// ------------------------------------------------------------- break angle

// The merge as defined: every later unmerged corner equal in position and
// normal (neither zero) joins the first.
MESHDATA PairwiseBreak(const MESHDATA& md, double angle)
{
    const int nf = md.nfaces, nc = 3 * nf;
    std::vector<double> fn(3 * (size_t)nf), cn(3 * (size_t)nc, 0.0);
    ComputeMeshFaceNormals(nf, md.points, md.faces, fn.data());
    for (int c = 0; c < nc; ++c) {
        const int v = md.faces[c], h = c / 3;
        for (int f = 0; f < nf; ++f) {
            bool uses =
                md.faces[3 * f] == v || md.faces[3 * f + 1] == v || md.faces[3 * f + 2] == v;
            if (!uses || IsZeroVector(&fn[3 * (size_t)f])) continue;
            if (!(DotClamped(&fn[3 * (size_t)f], &fn[3 * (size_t)h]) > cos(angle))) continue;
            for (int k = 0; k < 3; ++k) cn[3 * (size_t)c + k] += fn[3 * (size_t)f + k];
        }
        NormalizeOrZero(&cn[3 * (size_t)c]);
    }
    std::vector<int> rep((size_t)nc, -1);
    for (int c = 0; c < nc; ++c) {
        if (rep[(size_t)c] >= 0) continue;
        rep[(size_t)c] = c;
        for (int j = c + 1; j < nc; ++j)
            if (rep[(size_t)j] < 0 && !IsZeroVector(&cn[3 * (size_t)c]) &&
                !IsZeroVector(&cn[3 * (size_t)j]) &&
                PointsEqual(md.points + 3 * md.faces[c], md.points + 3 * md.faces[j]) &&
                PointsEqual(&cn[3 * (size_t)c], &cn[3 * (size_t)j]))
                rep[(size_t)j] = c;
    }
    std::vector<int> newidx((size_t)nc, -1);
    MESHDATA out;
    InitMeshData(&out, 1);
    for (int c = 0; c < nc; ++c)
        if (rep[(size_t)c] == c) {
            newidx[(size_t)c] = out.npoints;
            AddMeshPoint(&out, md.points + 3 * md.faces[c]);
        }
    for (int f = 0; f < nf; ++f) {
        int32_t t[3];
        for (int k = 0; k < 3; ++k) t[k] = newidx[(size_t)rep[(size_t)(3 * f + k)]];
        AddMeshFace(&out, t);
    }
    return out;
}

TEST_F(MeshClass, BreakAtAngleSplitsWhereFacesMeetSharply)
{
    MESHDATA box = UnitBox();
    struct {
        double degrees;
        int points;
    } cases[] = {{180, 8}, {90, 24}, {60, 24}, {0, 36}};
    for (const auto& c : cases) {
        MESHDATA* b = BreakMeshAtAngle(&box, c.degrees * M_PI / 180);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->npoints, c.points) << c.degrees;
        EXPECT_EQ(b->nfaces, 12);
        // Positions survive: each new triangle sits where the old one was.
        for (int k = 0; k < 36; ++k)
            EXPECT_TRUE(PointsEqual(b->points + 3 * b->faces[k], box.points + 3 * box.faces[k]));
        FreeMeshData(b);
    }
    // A smooth sphere stays whole at 60 degrees; against the pairwise
    // definition on a sphere with a flat patch, a degenerate triangle and
    // duplicated positions.
    const double o[3] = {0, 0, 0};
    MESHDATA smooth = Sphere(o, 1, 8, 16);
    MESHDATA* b = BreakMeshAtAngle(&smooth, M_PI / 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->npoints, smooth.npoints);
    FreeMeshData(b);
    FreePointArrays(&smooth);
    MESHDATA s = Sphere(o, 1, 6, 9);
    for (int i = 2; i < 11; ++i) s.points[3 * i + 2] = 0.5;  // flatten the first ring
    const int32_t degenerate[3] = {3, 3, 4};
    AddMeshFace(&s, degenerate);
    const double dup[3] = {s.points[15], s.points[16], s.points[17]};
    AddMeshPoint(&s, dup);
    const int32_t twin[3] = {s.npoints - 1, 6, 7};
    AddMeshFace(&s, twin);
    for (double deg : {0.0, 10.0, 45.0, 60.0, 120.0, 180.0}) {
        MESHDATA* got = BreakMeshAtAngle(&s, deg * M_PI / 180);
        MESHDATA want = PairwiseBreak(s, deg * M_PI / 180);
        ASSERT_NE(got, nullptr);
        ASSERT_EQ(got->npoints, want.npoints) << deg;
        ASSERT_EQ(got->nfaces, want.nfaces);
        EXPECT_EQ(memcmp(got->faces, want.faces, sizeof(int32_t) * 3 * (size_t)want.nfaces), 0)
            << deg;
        EXPECT_EQ(memcmp(got->points, want.points, sizeof(double) * 3 * (size_t)want.npoints), 0);
        FreeMeshData(got);
        FreePointArrays(&want);
    }
    FreePointArrays(&s);
    // Compacting drops unused points and keeps the order.
    MESHDATA md = Data({0, 0, 0, 1, 1, 1, 2, 0, 0, 3, 3, 3, 4, 0, 0}, {4, 2, 0});
    MESHDATA* c = CompactMeshData(&md);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->npoints, 3);
    EXPECT_EQ(c->point_capacity, 3);
    EXPECT_EQ(c->points[3], 2);
    EXPECT_EQ(c->faces[0], 2);
    EXPECT_EQ(c->faces[2], 0);
    FreeMeshData(c);
    FreePointArrays(&md);
    FreePointArrays(&box);
}

// ------------------------------------------------------------- the commands

std::vector<MESHDATA> g_pending;
int TestMeshes()
{
    for (MESHDATA& md : g_pending) {
        MESHOBJ* m = MakeMeshObject(&md);
        FreePointArrays(&md);
        if (m) AddHeader(&m->header);
    }
    g_pending.clear();
    return 1;
}

TEST_F(MeshClass, PointCommandsAndBreakAngleAtTheConsole)
{
    RegisterCommand("TestMeshes", TestMeshes);
    double sc[3];
    WorldAt(300, 140, sc);
    g_pending = {PixelBox(120, 100, 200, 180, 2), Sphere(sc, 1.5, 5, 12)};
    Typed({"TestMeshes"});
    ASSERT_NE(FirstHeader, nullptr);
    MESHOBJ* sphere = AsMesh(FirstHeader);
    MESHOBJ* box = AsMesh(FirstHeader->next);
    ASSERT_TRUE(sphere && box);
    // The inner pixel and the border pixel of the marker a box vertex would
    // have in the Top view's back buffer.
    auto marker = [&](int i) {
        double xy[2];
        ProjectPointToScreen(box->points + 3 * i, xy, top_);
        int x = (int)floor(xy[0] + 0.5), y = (int)floor(xy[1] + 0.5);
        return std::pair<int, int>(top_->rows[y][x], top_->rows[y + 2][x + 2]);
    };
    const int colour = ObjectColorIndex(&box->header);
    EXPECT_NE(marker(3).first, 255);

    // PointsOn with a window around the box.
    size_t from = ConsoleLines().size() - 1;
    headless::Type("PointsOn\r");
    headless::Type("w\r", headless::After(30));
    Drag(100, 80, 220, 200, 60);
    headless::Type("\r", headless::After(150));
    Settle();
    EXPECT_EQ(box->points_on, 1);
    EXPECT_EQ(sphere->points_on, 0);
    EXPECT_EQ(marker(3), std::make_pair(255, colour));
    // A window around the box's corner at (120, 180) picks its two vertices
    // (z = 0 and z = 2), drawn in the highlight colour.
    headless::Type("w\r");
    Drag(110, 170, 130, 190, 30);
    Settle();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(box->point_selected[i], (i & 3) == 0) << i;
    EXPECT_EQ(marker(0), std::make_pair(255, SelectIndex));
    EXPECT_EQ(marker(3), std::make_pair(255, colour));
    Typed({"HidePoints"});
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(box->point_hidden[i], (i & 3) == 0) << i;
        EXPECT_EQ(box->point_selected[i], 0);
    }
    EXPECT_EQ(List(box, top_)->numlines, box->nedges - 7);  // the edges at 0 and 4 (0-4 once)
    EXPECT_NE(marker(0).first, 255);
    Typed({"RestorePoints"});
    for (int i = 0; i < 8; ++i) EXPECT_EQ(box->point_hidden[i], 0);
    EXPECT_EQ(marker(0), std::make_pair(255, colour));
    Typed({"PointsOff"});
    EXPECT_EQ(box->points_on, 0);
    EXPECT_EQ(box->header.flags & kHeaderSelected, 0u);
    EXPECT_NE(marker(3).first, 255);
    Typed({"SelMesh"});
    RegenAllViewports();
    const std::vector<uint8_t> selected = Buffers();
    Typed({"BreakAngle", ""});
    // Each selected mesh is replaced by its split, newest first: the box
    // splits along its twelve edges, the smooth sphere stays whole.
    MESHOBJ* broken_box = AsMesh(FirstHeader);
    ASSERT_NE(broken_box, nullptr);
    MESHOBJ* broken_sphere = AsMesh(FirstHeader->next);
    ASSERT_NE(broken_sphere, nullptr);
    EXPECT_EQ(FirstHeader->next->next, nullptr);
    EXPECT_EQ(broken_box->npoints, 24);
    EXPECT_EQ(broken_sphere->npoints, sphere->npoints);
    EXPECT_EQ(broken_box->header.flags & kHeaderSelected, 0u);
    const std::vector<uint8_t> after = Buffers();
    EXPECT_NE(after, selected);
    Typed({"Undo"});
    std::set<HEADER*> now;
    for (HEADER* h = FirstHeader; h; h = h->next) now.insert(h);
    EXPECT_EQ(now, (std::set<HEADER*>{&sphere->header, &box->header}));
    EXPECT_EQ(Buffers(), selected);
    Typed({"Redo"});
    now.clear();
    for (HEADER* h = FirstHeader; h; h = h->next) now.insert(h);
    EXPECT_EQ(now, (std::set<HEADER*>{&broken_sphere->header, &broken_box->header}));
    EXPECT_EQ(Buffers(), after);
    // The answer becomes the default; a cancel ends the command.
    Typed({"BreakAngle", "30"});
    EXPECT_EQ(BreakAngleDegrees, 30);
    Typed({"BreakAngle", "!"});
    EXPECT_EQ(BreakAngleDegrees, 30);
    EXPECT_EQ(ConsoleTextFrom(from), "Command: PointsOn\n"
                                     "Pick some objects and press enter.\n"
                                     "w\n"
                                     "Choose first corner: \n"
                                     "Choose other corner: \n"
                                     "Command: w\n"
                                     "Choose first corner: \n"
                                     "Choose other corner: \n"
                                     "Command: HidePoints\n"
                                     "Command: RestorePoints\n"
                                     "Command: PointsOff\n"
                                     "Command: SelMesh\n"
                                     "Command: BreakAngle\n"
                                     "Choose a break angle <60>: \n"
                                     "Command: Undo\n"
                                     "Command: Redo\n"
                                     "Command: BreakAngle\n"
                                     "Choose a break angle <60>: 30\n"
                                     "Command: BreakAngle\n"
                                     "Choose a break angle <30>: !\n"
                                     "Command: ");
    BreakAngleDegrees = 60;
}

}  // namespace

}  // namespace document_mesh_test
