// Tests of trimming a mesh: quads culled against the boundaries by scan
// lines, faces of the kept leaves, and the fill between them and the
// boundaries; the whole trims again triangulated from the boundaries (by
// region, and on the plane by plane).  Trimmed meshes are checked by their
// own counts and the test's polygons, never by the mesher's numbers: every
// edge's uses tallied from the faces, every face counterclockwise in
// (u, v), every face centroid inside the trim by an even-odd test, and the
// (u, v) area of the faces equal to the polygons' area.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gk/error.h"
#include "gk/mesh_bnd.h"
#include "gk/mesh_cdt.h"
#include "gk/mesh_cul.h"
#include "gk/mesh_tri.h"
#include "gk/nurb_ev.h"
#include "gk_test_util.h"
#include "mesh_fixture.h"

namespace mesh_trim_test {

using namespace meshtest;

namespace {

constexpr double kPi = 3.14159265358979323846;
typedef std::vector<std::pair<double, double>> Polygon;

// ------------------------------------------------------------ inputs
int eval_square(void*, double u, double v, int, double* P, double* N)
{
    P[0] = u, P[1] = v, P[2] = 0;
    N[0] = 0, N[1] = 0, N[2] = 1;
    return 0;
}

// The unit square as an nu x nv top grid, split max_depth - 1 times
// everywhere when asked (the default test splits nothing on a plane),
// trimmed the way `by` says.
GK_MESH* square_mesh(int nu, int nv, int max_depth = 1, GK_MESH_QUAD_TEST test = nullptr, int by = GK_MESH_BY_TREE)
{
    GK_MESH_INPUT* in = GK_NewMeshInput(nv, nu, 0, 1, 0, 1, nullptr, nullptr, nullptr);
    in->eval_point = eval_square;
    in->max_depth = max_depth;
    in->quad_test = test;
    in->triangulation = by;
    GK_MESH* m = nullptr;
    EXPECT_EQ(GK_NewMesh(in, &m), 0);
    gk_free(in);
    return m;
}

// A vertex at (u, v): a grid or leaf vertex there, else a new one in its
// leaf's list evaluated through the mesh's own evaluator.
int vertex(GK_MESH* m, double u, double v)
{
    const int k = GK_FindMeshVertex(m, u, v);
    if (k > 0) return k;
    double P[3], N[3] = {0, 0, 0};
    m->eval_point(m->owner, u, v, 1, P, N);
    return GK_AddMeshVertexInQuad(m, GK_AddMeshPoint(m, P), GK_AddMeshNormal(m, N), u, v, nullptr);
}

// Adds a portion through the points (closed when the last equals the
// first).
int add_portion(GK_MESH* m, const Polygon& pts, int inner, bool refine = true)
{
    std::vector<int> vi;
    for (const auto& p : pts) vi.push_back(vertex(m, p.first, p.second));
    if (pts.front() == pts.back()) vi.back() = vi.front();
    return GK_AddMeshBoundary(m, inner, refine ? 1 : 0, static_cast<int>(vi.size()), vi.data(), nullptr);
}

Polygon circle(double cu, double cv, double r, int n, bool clockwise)
{
    Polygon p;
    for (int k = 0; k < n; ++k) {
        const double t = 2 * kPi * k / n * (clockwise ? -1 : 1);
        p.emplace_back(cu + r * std::cos(t), cv + r * std::sin(t));
    }
    p.push_back(p.front());
    return p;
}

double polygon_area(const Polygon& p)
{
    double a = 0;
    for (std::size_t k = 0; k + 1 < p.size(); ++k) a += p[k].first * p[k + 1].second - p[k + 1].first * p[k].second;
    return a / 2;
}

// Even-odd: (u, v) crosses the loops' edges an odd number of times going
// towards +u.
bool inside(const std::vector<Polygon>& loops, double u, double v)
{
    bool in = false;
    for (const Polygon& p : loops)
        for (std::size_t k = 0; k + 1 < p.size(); ++k) {
            const auto &a = p[k], &b = p[k + 1];
            if ((a.second > v) != (b.second > v)) {
                const double x = a.first + (b.first - a.first) * (v - a.second) / (b.second - a.second);
                if (x > u) in = !in;
            }
        }
    return in;
}

// ------------------------------------------------------------ checks
struct Tally {
    int faces = 0;
    int unfilled = 0;  // edge sides that should have a face and have none
    int overused = 0;
    int clockwise = 0;
    int outside = 0;
    double area = 0;
};

std::vector<int> corners(const GK_MESH* m, int f)
{
    std::vector<int> c;
    const GK_MESH_FACE* F = &m->faces.a[f];
    for (int i = 0; i < mesh_face_corner_count(F); ++i) c.push_back(mesh_face_corner(m, F, i));
    return c;
}

// loops: the trim as the test knows it (empty: the whole domain).
Tally tally(const GK_MESH* m, const std::vector<Polygon>& loops)
{
    Tally t;
    std::vector<int> uses(m->edges.count, 0);
    const GK_MESH_VERTEX* V = m->vertices.a;
    for (int f = 1; f < m->faces.count; ++f) {
        ++t.faces;
        const GK_MESH_FACE* F = &m->faces.a[f];
        for (int i = 0; i < mesh_face_corner_count(F); ++i) ++uses[F->edge[i]];
        const auto c = corners(m, f);
        double a = 0, cu = 0, cv = 0;
        for (std::size_t i = 0; i < c.size(); ++i) {
            const GK_MESH_VERTEX &x = V[c[i]], &y = V[c[(i + 1) % c.size()]];
            a += x.u * y.v - y.u * x.v;
            cu += x.u / c.size(), cv += x.v / c.size();
        }
        a /= 2;
        t.area += a;
        if (!(a > 0)) ++t.clockwise;
        if (!loops.empty() && !inside(loops, cu, cv)) ++t.outside;
    }
    for (int e = 1; e < m->edges.count; ++e) {
        const GK_MESH_EDGE& E = m->edges.a[e];
        if (mesh_edge_dropped(&E) || !E.vertex[0]) continue;
        const int want = mesh_edge_boundary(&E) ? 1 : 2;
        if (uses[e] > want) ++t.overused;
        t.unfilled += want - uses[e] > 0 ? want - uses[e] : 0;
        if (mesh_edge_boundary(&E) && uses[e] == 1) { EXPECT_NE(E.face[0], 0) << "boundary edge " << e << " filled on its right"; }
    }
    return t;
}

void expect_whole(const GK_MESH* m, const std::vector<Polygon>& loops, double area, const std::string& what)
{
    const Tally t = tally(m, loops);
    EXPECT_GT(t.faces, 0) << what;
    EXPECT_EQ(t.unfilled, 0) << what;
    EXPECT_EQ(t.overused, 0) << what;
    EXPECT_EQ(t.clockwise, 0) << what;
    EXPECT_EQ(t.outside, 0) << what;
    EXPECT_NEAR(t.area, area, 1e-9 * area) << what;
}

std::vector<GK_MESH_QUAD*> all_leaves(GK_MESH* m)
{
    std::vector<GK_MESH_QUAD*> out;
    GK_ForEachMeshLeaf(m, &out, [](GK_MESH*, GK_MESH_QUAD* q, void* arg) {
        static_cast<std::vector<GK_MESH_QUAD*>*>(arg)->push_back(q);
        return 0;
    });
    return out;
}

void box_of(const GK_MESH* m, const GK_MESH_QUAD* q, double* b)
{
    GK_GetQuadCorners(m, q, b, nullptr, nullptr);
}

// Squared distance from (u, v) to the segment a-b.
double seg_dist2(double u, double v, std::pair<double, double> a, std::pair<double, double> b)
{
    const double du = b.first - a.first, dv = b.second - a.second;
    double t = ((u - a.first) * du + (v - a.second) * dv) / (du * du + dv * dv);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    const double x = a.first + t * du - u, y = a.second + t * dv - v;
    return x * x + y * y;
}

// ---------------------------------------------------- culling
// The loop is the only boundary: leaves it passes through are cut, leaves
// inside it and a leaf's size away from it stay.
TEST(MeshCull, LoopCutsLeavesItCrossesAndKeepsThoseInside)
{
    GK_MESH* m = square_mesh(16, 16);
    const Polygon loop = circle(0.5, 0.5, 0.3, 40, false);
    ASSERT_EQ(add_portion(m, loop, 0), 0);
    ASSERT_EQ(GK_CullMesh(m), 0);
    int inside_kept = 0;
    for (GK_MESH_QUAD* q : all_leaves(m)) {
        double b[4];
        box_of(m, q, b);
        const double cu = 0.5 * (b[0] + b[1]), cv = 0.5 * (b[2] + b[3]), size = b[1] - b[0];
        double d2 = 1e300;
        bool crossed = false;
        for (std::size_t k = 0; k + 1 < loop.size(); ++k) {
            d2 = std::fmin(d2, seg_dist2(cu, cv, loop[k], loop[k + 1]));
            // A segment end inside the box or a segment through it.
            const auto& a = loop[k];
            crossed |= a.first > b[0] && a.first < b[1] && a.second > b[2] && a.second < b[3];
        }
        crossed |= d2 < 0.25 * size * size;
        if (crossed) { EXPECT_TRUE(mesh_quad_cut(q)) << cu << "," << cv; }
        if (inside({loop}, cu, cv) && d2 > 4 * size * size) {
            EXPECT_FALSE(mesh_quad_cut(q)) << cu << "," << cv;
            ++inside_kept;
        }
    }
    EXPECT_GT(inside_kept, 4);
    GK_DeleteMesh(&m);
}

// Leaf (1, 1) = [0.25, 0.5]^2 starts on its bottom line exactly where the
// loop crosses: at a loop vertex whose region covers the north-east
// quadrant it stays; inside a segment it is cut.
TEST(MeshCull, LeafEndingAtAVertexCrossingStaysAtASegmentCrossingIsCut)
{
    struct Case {
        Polygon loop;
        bool kept;
        const char* what;
    };
    const Case cases[] = {
        {{{0.25, 0.25}, {0.375, 0.125}, {0.875, 0.125}, {0.875, 0.875}, {0.125, 0.875}, {0.25, 0.25}}, true, "vertex"},
        {{{0.125, 0.375}, {0.375, 0.125}, {0.875, 0.125}, {0.875, 0.875}, {0.125, 0.875}, {0.125, 0.375}}, false,
         "segment"},
    };
    for (const Case& c : cases) {
        GK_MESH* m = square_mesh(4, 4);
        ASSERT_EQ(add_portion(m, c.loop, 0, false), 0);
        ASSERT_EQ(GK_CullMesh(m), 0);
        EXPECT_EQ(!mesh_quad_cut(&m->rows[1][1]), c.kept) << c.what;
        EXPECT_FALSE(mesh_quad_cut(&m->rows[2][2])) << c.what;
        GK_DeleteMesh(&m);
    }
}

TEST(MeshCull, ScanCrossingsOfALoop)
{
    GK_MESH* m = square_mesh(4, 4);
    // Counterclockwise diamond: on v = 0.5 it enters at u 0.2 (vertex)
    // and leaves at 0.8 (vertex); on v = 0.4 it crosses two segments.
    const Polygon loop = {{0.5, 0.2}, {0.8, 0.5}, {0.5, 0.8}, {0.2, 0.5}, {0.5, 0.2}};
    ASSERT_EQ(add_portion(m, loop, 0, false), 0);
    ASSERT_EQ(SortBoundarySegments(m), 0);
    GK_MESH_CROSSING_LIST l{};
    ASSERT_EQ(GK_GetScanCrossings(m, 1, 0.5, &l), 0);
    // The rectangle's own edge gives crossings at u 0 and 1.
    std::vector<std::pair<double, int>> inner;
    for (int i = 0; i < l.count; ++i)
        if (!l.a[i].on_edge) inner.emplace_back(l.a[i].position, l.a[i].kind);
    ASSERT_EQ(inner.size(), 2u);
    EXPECT_EQ(inner[0], std::make_pair(0.2, 1));
    EXPECT_EQ(inner[1], std::make_pair(0.8, 0));
    ASSERT_EQ(GK_GetScanCrossings(m, 1, 0.4, &l), 0);
    int segs = 0;
    for (int i = 0; i < l.count; ++i)
        if ((l.a[i].quadrants & GK_MESH_IN_SEGMENT) && !l.a[i].on_edge && l.a[i].position > 0 && l.a[i].position < 1) {
            ++segs;
            const double expect = l.a[i].kind == 1 ? 0.3 : 0.7;
            EXPECT_NEAR(l.a[i].position, expect, 1e-15);
        }
    EXPECT_EQ(segs, 2);
    // Lines of constant u: the diamond enters going north at v 0.2.
    ASSERT_EQ(GK_GetScanCrossings(m, 0, 0.5, &l), 0);
    inner.clear();
    for (int i = 0; i < l.count; ++i)
        if (!l.a[i].on_edge) inner.emplace_back(l.a[i].position, l.a[i].kind);
    ASSERT_EQ(inner.size(), 2u);
    EXPECT_EQ(inner[0], std::make_pair(0.2, 1));
    EXPECT_EQ(inner[1], std::make_pair(0.8, 0));
    for (int i = 1; i < l.count; ++i) EXPECT_LT(l.a[i - 1].position, l.a[i].position);
    gk_free(l.a);
    GK_DeleteMesh(&m);
}

TEST(MeshCull, ThreeRecordsAtOnePositionCollapse)
{
    GK_MESH* m = square_mesh(4, 4);
    // Two loops touching at (0.5, 0.5): on v = 0.5 three records (two
    // vertices and... ) meet at u = 0.5; only the first stays.
    const Polygon a = {{0.5, 0.5}, {0.3, 0.7}, {0.3, 0.3}, {0.5, 0.5}};
    const Polygon b = {{0.5, 0.5}, {0.7, 0.3}, {0.7, 0.7}, {0.5, 0.5}};
    const Polygon c = {{0.5, 0.5}, {0.45, 0.4}, {0.55, 0.4}, {0.5, 0.5}};
    ASSERT_EQ(add_portion(m, a, 0, false), 0);
    ASSERT_EQ(add_portion(m, b, 0, false), 0);
    ASSERT_EQ(add_portion(m, c, 0, false), 0);
    ASSERT_EQ(SortBoundarySegments(m), 0);
    GK_MESH_CROSSING_LIST l{};
    ASSERT_EQ(GK_GetScanCrossings(m, 1, 0.5, &l), 0);
    int at_half = 0;
    for (int i = 0; i < l.count; ++i) at_half += l.a[i].position == 0.5;
    EXPECT_EQ(at_half, 1);
    gk_free(l.a);
    GK_DeleteMesh(&m);
}

// The vertex classification: one record per row of the table, on a line
// of constant v through (0.5, 0.5), the vertex V = (0.5, 0.5) between P
// and N.
TEST(MeshCull, VertexClassificationTable)
{
    constexpr int NE = GK_MESH_NE, NW = GK_MESH_NW, SW = GK_MESH_SW, SE = GK_MESH_SE;
    struct Row {
        std::pair<double, double> P, N;
        int kind, quadrants;
    };
    const Row rows[] = {
        {{0.4, 0.4}, {0.6, 0.6}, 0, NW},            // below, above
        {{0.6, 0.4}, {0.4, 0.4}, 0, 0},             // below, below, left turn
        {{0.4, 0.4}, {0.6, 0.4}, 1, 0},             // below, below, right turn
        {{0.6, 0.4}, {0.9, 0.45}, 1, SW},           // the same, P beyond V
        {{0.4, 0.4}, {0.6, 0.5}, 2, NE | NW},       // below, on, N right
        {{0.6, 0.4}, {0.4, 0.5}, 0, SW},            // below, on, N left
        {{0.4, 0.6}, {0.6, 0.6}, 0, 0},             // above, above, left turn
        {{0.6, 0.6}, {0.4, 0.6}, 1, SW | SE},       // above, above, right turn
        {{0.4, 0.6}, {0.1, 0.55}, 1, NE | SW | SE}, // the same, P before V
        {{0.4, 0.6}, {0.6, 0.4}, 1, NE},            // above, below
        {{0.4, 0.6}, {0.4, 0.5}, 1, SW | SE | NE},  // above, on, N left
        {{0.6, 0.6}, {0.6, 0.5}, 2, 0},             // above, on, N right
        {{0.4, 0.5}, {0.6, 0.6}, 0, NW},            // on, above, P left
        {{0.6, 0.5}, {0.4, 0.6}, 2, SW | SE},       // on, above, P right
        {{0.4, 0.5}, {0.6, 0.4}, 1, NE | NW},       // on, below, P left
        {{0.6, 0.5}, {0.4, 0.4}, 2, SE},            // on, below, P right
        {{0.4, 0.5}, {0.6, 0.5}, 2, NE | NW},       // on, on, P left
        {{0.6, 0.5}, {0.4, 0.5}, 2, SW | SE},       // on, on, P right
    };
    int n = 0;
    for (const Row& r : rows) {
        ++n;
        GK_MESH* m = square_mesh(4, 4);
        // An open portion P -> V -> N: the sort drops it, so it is scanned
        // as it stands; both ends report a missing neighbour.
        const Polygon pts = {r.P, {0.5, 0.5}, r.N};
        ASSERT_EQ(add_portion(m, pts, 0, false), 0) << n;
        GK_MESH_CROSSING_LIST l{};
        gktest::ReportCapture cap;
        ASSERT_EQ(GK_GetScanCrossings(m, 1, 0.5, &l), 0) << n;
        bool found = false;
        for (int i = 0; i < l.count; ++i) {
            if (l.a[i].position != 0.5) continue;
            found = true;
            EXPECT_EQ(l.a[i].kind, r.kind) << "row " << n;
            EXPECT_EQ(l.a[i].quadrants, r.quadrants) << "row " << n;
        }
        EXPECT_TRUE(found) << n;
        gk_free(l.a);
        GK_DeleteMesh(&m);
    }
}

TEST(MeshCull, MissingNeighbourPointsAreReportedAndTheVertexStandsIn)
{
    GK_MESH* m = square_mesh(4, 4);
    const Polygon pts = {{0.3, 0.5}, {0.5, 0.7}, {0.7, 0.5}};
    ASSERT_EQ(add_portion(m, pts, 0, false), 0);
    gktest::ReportCapture cap;
    GK_MESH_CROSSING_LIST l{};
    ASSERT_EQ(GK_GetScanCrossings(m, 1, 0.5, &l), 0);
    EXPECT_TRUE(cap.saw("No previous boundary point"));
    EXPECT_TRUE(cap.saw("No next boundary point"));
    ASSERT_EQ(l.count, 2);
    // P = V at the start: "on the line, above, P.x <= V.x".
    EXPECT_EQ(l.a[0].kind, 0);
    EXPECT_EQ(l.a[1].kind, 2);
    gk_free(l.a);
    GK_DeleteMesh(&m);
}

// A leaf whose east end lies within an eighth of its length before a
// leaving crossing is cut; a little further off it stays.
TEST(MeshCull, OneEighthRule)
{
    struct Case {
        double right;  // the loop's east side
        bool kept;     // leaf [0.25, 0.5] x [0.25, 0.5]
    };
    const Case cases[] = {{0.5 + 0.25 / 8 - 1e-3, false}, {0.5 + 0.25 / 8 + 1e-3, true}};
    for (const Case& c : cases) {
        GK_MESH* m = square_mesh(4, 4);
        const Polygon loop = {{0.1, 0.1}, {c.right, 0.1}, {c.right, 0.9}, {0.1, 0.9}, {0.1, 0.1}};
        ASSERT_EQ(add_portion(m, loop, 0, false), 0);
        ASSERT_EQ(GK_CullMesh(m), 0);
        EXPECT_EQ(!mesh_quad_cut(&m->rows[1][1]), c.kept) << c.right;
        GK_DeleteMesh(&m);
    }
}

// Leaf (2, 1) = [0.5, 0.75] x [0.25, 0.5] pokes its corner 2 into a
// triangular hole by less than an eighth of its size along both lines
// through that corner, and no hole vertex lies near enough to exclude the
// corner: it is cut, and the mesh stays outside the hole.
TEST(MeshCull, LeafReachingBackOverAnEnteringCrossingIsCut)
{
    GK_MESH* m = square_mesh(4, 4);
    const Polygon hole = {{0.16, 0.16}, {0.16, 0.6}, {0.6, 0.16}, {0.16, 0.16}};
    ASSERT_EQ(add_portion(m, hole, 1, false), 0);
    ASSERT_EQ(GK_TrimMesh(m), 0);
    EXPECT_TRUE(mesh_quad_cut(&m->rows[2][1]));
    const Polygon rect = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    expect_whole(m, {rect, hole}, 1.0 + polygon_area(hole), "poking corner");
    GK_DeleteMesh(&m);
}

// A boundary vertex in the north-east quarter of leaf (1, 1) excludes
// corner 0 there and the same point's corner in the three quads around
// it; a second vertex in the south-east quarter excludes the leaf's
// corner 3 too, which cuts it.
TEST(MeshCull, CornerExclusionsAroundAVertex)
{
    GK_MESH* m = square_mesh(4, 4);
    const Polygon loop = {{0.1, 0.1}, {0.45, 0.45}, {0.1, 0.9}, {0.1, 0.1}};
    ASSERT_EQ(add_portion(m, loop, 0, false), 0);
    ASSERT_EQ(GK_MarkBoundaryQuads(m), 0);
    EXPECT_TRUE(mesh_quad_corner_excluded(&m->rows[1][1], 0));
    EXPECT_TRUE(mesh_quad_corner_excluded(&m->rows[2][1], 1));
    EXPECT_TRUE(mesh_quad_corner_excluded(&m->rows[1][2], 3));
    EXPECT_TRUE(mesh_quad_corner_excluded(&m->rows[2][2], 2));
    EXPECT_TRUE(mesh_quad_cut(&m->rows[1][1]));  // the vertex lies inside it
    EXPECT_FALSE(mesh_quad_cut(&m->rows[2][2]));
    GK_DeleteMesh(&m);

    m = square_mesh(4, 4);
    // A second vertex in the south-east quarter of (1, 1): quad (2, 1)
    // gets corner 1 from the first vertex and corner 2 from this one.
    const Polygon two = {{0.1, 0.1}, {0.45, 0.3}, {0.45, 0.45}, {0.1, 0.9}, {0.1, 0.1}};
    ASSERT_EQ(add_portion(m, two, 0, false), 0);
    ASSERT_EQ(GK_MarkBoundaryQuads(m), 0);
    GK_MESH_QUAD* q = &m->rows[2][1];
    EXPECT_TRUE(mesh_quad_corner_excluded(q, 1));
    EXPECT_TRUE(mesh_quad_corner_excluded(q, 2));
    EXPECT_TRUE(mesh_quad_cut(q));
    EXPECT_TRUE(mesh_quad_corner_excluded(&m->rows[2][0], 1));
    EXPECT_FALSE(mesh_quad_cut(&m->rows[2][0]));
    GK_DeleteMesh(&m);
}

// -------------------------------------------------------- quad faces
// Face corner lists of one leaf made on its own.
std::vector<std::vector<int>> faces_of(GK_MESH* m, GK_MESH_QUAD* q)
{
    const int before = m->faces.count;
    EXPECT_EQ(GK_MakeQuadFaces(m, q), 0);
    std::vector<std::vector<int>> out;
    for (int f = before; f < m->faces.count; ++f) out.push_back(corners(m, f));
    return out;
}

TEST(MeshQuadFaces, ExcludedCornerRows)
{
    // Leaf (1, 1) of a 4 x 4 grid; its east and north neighbours split
    // give midpoints on sides 0 and 1.
    struct Case {
        int excluded;
        bool split_east, split_north;
        int expect_faces;
    };
    const Case cases[] = {
        {0, false, false, 1},  // (c1, c2, c3)
        {2, true, false, 2},   // p = m0 between c3 and c0
        {2, false, true, 2},   // q = m1 between c0 and c1
        {2, true, true, 2},    // both
    };
    for (const Case& c : cases) {
        GK_MESH* m = square_mesh(4, 4);
        GK_MESH_QUAD* q = &m->rows[1][1];
        if (c.split_east) { ASSERT_EQ(GK_SplitMeshQuad(m, &m->rows[2][1]), 0); }
        if (c.split_north) { ASSERT_EQ(GK_SplitMeshQuad(m, &m->rows[1][2]), 0); }
        q->flags |= 1u << (6 + c.excluded);
        const auto f = faces_of(m, q);
        ASSERT_EQ(static_cast<int>(f.size()), c.expect_faces);
        int mid[4];
        GK_GetQuadMidpoints(q, mid);
        const int* k = q->corner;
        if (c.excluded == 0) {
            EXPECT_EQ(f[0], (std::vector<int>{k[1], k[2], k[3]}));
        } else if (c.split_east && c.split_north) {
            EXPECT_EQ(f[0], (std::vector<int>{mid[0], k[0], mid[1]}));
            EXPECT_EQ(f[1], (std::vector<int>{k[3], mid[0], mid[1], k[1]}));
        } else if (c.split_east) {
            EXPECT_EQ(f[0], (std::vector<int>{k[3], mid[0], k[1]}));
            EXPECT_EQ(f[1], (std::vector<int>{mid[0], k[0], k[1]}));
        } else {
            EXPECT_EQ(f[0], (std::vector<int>{k[3], k[0], mid[1]}));
            EXPECT_EQ(f[1], (std::vector<int>{mid[1], k[1], k[3]}));
        }
        const Tally t = tally(m, {});
        EXPECT_EQ(t.clockwise, 0);
        EXPECT_NEAR(t.area, c.excluded == 0 || !(c.split_east || c.split_north) ? 0.03125 : 0.03125, 1e-15);
        GK_DeleteMesh(&m);
    }
}

TEST(MeshQuadFaces, MidpointsEastAndNorthGiveFourTrianglesAtCorner2)
{
    GK_MESH* m = square_mesh(4, 4);
    GK_MESH_QUAD* q = &m->rows[1][1];
    ASSERT_EQ(GK_SplitMeshQuad(m, &m->rows[2][1]), 0);
    ASSERT_EQ(GK_SplitMeshQuad(m, &m->rows[1][2]), 0);
    const auto f = faces_of(m, q);
    ASSERT_EQ(f.size(), 4u);
    int mid[4];
    GK_GetQuadMidpoints(q, mid);
    for (const auto& t : f) EXPECT_EQ(t.size(), 3u);
    // Triangles through c2 and the two midpoints: (m0, m1, c2) and the ones
    // at c2's sides.
    int at_c2 = 0;
    for (const auto& t : f)
        for (int x : t) at_c2 += x == q->corner[2];
    EXPECT_EQ(at_c2, 3);
    EXPECT_EQ(f[3], (std::vector<int>{mid[0], mid[1], q->corner[2]}));
    GK_DeleteMesh(&m);
}

TEST(MeshQuadFaces, UntrimmedSurfacesGetQuadsAndPatternsWithoutFill)
{
    GK_MESH* m = square_mesh(4, 4);
    ASSERT_EQ(GK_SplitMeshQuad(m, &m->rows[1][1]), 0);
    ASSERT_EQ(GK_TrimMesh(m), 0);
    int quads = 0, triangles = 0;
    for (int f = 1; f < m->faces.count; ++f) (mesh_face_corner_count(&m->faces.a[f]) == 4 ? quads : triangles)++;
    // 15 plain leaves and 4 children quads, minus the 4 neighbours of the
    // split quad, which make 3 triangles each.
    EXPECT_EQ(quads, 15 - 4 + 4);
    EXPECT_EQ(triangles, 12);
    Tally t = tally(m, {});
    EXPECT_EQ(t.clockwise, 0);
    EXPECT_NEAR(t.area, 1.0, 1e-12);
    EXPECT_EQ(t.overused, 0);
    GK_DeleteMesh(&m);
}

// ------------------------------------------------------------- fill
TEST(MeshFill, IllegalInput)
{
    GK_MESH* m = square_mesh(2, 2);
    ASSERT_EQ(GK_TrimMesh(m), 0);
    std::vector<int> marks(m->vertices.count, -1);
    gktest::ReportCapture cap;
    EXPECT_EQ(GK_FillMeshEdge(m, marks.data(), 0, 0), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: !ei || flip < 0 || flip > 1"));
    EXPECT_EQ(GK_FillMeshEdge(m, marks.data(), 1, 2), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_FillMeshEdge(m, marks.data(), 1, -1), GK_ILLEGAL_INPUT);
    GK_DeleteMesh(&m);
}

// Builds faces by hand around a gap and fills one edge of it.
struct HandFill {
    GK_MESH* m = nullptr;
    std::vector<int> marks;
    int v(double u, double w) { return vertex(m, u, w); }
    int edge(int a, int b) { return GK_AddMeshEdge(m, a, b); }
    HandFill() { m = square_mesh(1, 1); }
    ~HandFill() { GK_DeleteMesh(&m); }
    void open_marks()
    {
        marks.assign(m->vertices.count, 0);
        for (int e = 1; e < m->edges.count; ++e)
            if (mesh_edge_use_count(&m->edges.a[e]) < 2) marks[m->edges.a[e].vertex[0]] = marks[m->edges.a[e].vertex[1]] = -1;
    }
};

// The two open edges at the front's ends meet at c: an empty triangular
// gap closes at once.  An open edge with an end inside it means the gap is
// no triangle (a three-point loop round kept leaves): the fill searches,
// and its end d seeing a-b under the widest angle is taken.
TEST(MeshFill, TriangularGapClosesAtOnceUnlessAnOpenEdgeEndsInside)
{
    struct Case {
        std::pair<double, double> d, e;
        bool inside;
    };
    const Case cases[] = {
        {{0.4, 0.6}, {0.4, 0.7}, false},
        {{0.1, 0.2}, {0.1, 0.5}, false},
        {{0.4, 0.25}, {0.4, 0.3}, true},
        {{0.4, 0.25}, {0.3, 0.6}, true},  // from inside out across c-a
    };
    for (const Case& k : cases) {
        HandFill h;
        const int a = h.v(0.2, 0.2), b = h.v(0.6, 0.2), c = h.v(0.4, 0.5);
        const int d = h.v(k.d.first, k.d.second), e = h.v(k.e.first, k.e.second);
        const int ab = h.edge(a, b);
        h.edge(b, c);
        h.edge(c, a);
        h.edge(d, e);
        h.open_marks();
        const int f = GK_FillMeshEdge(h.m, h.marks.data(), ab, 0);
        ASSERT_GT(f, 0) << k.inside;
        EXPECT_EQ(corners(h.m, f), (std::vector<int>{a, b, k.inside ? d : c})) << k.d.first << "," << k.d.second;
    }
}

TEST(MeshFill, EqualAnglesTakeTheLaterCandidate)
{
    HandFill h;
    const int a = h.v(0.25, 0.25), b = h.v(0.75, 0.25);
    // Two candidates mirrored about the front edge's bisector see it
    // under exactly one angle; each has an open edge of its own.
    const int c1 = h.v(0.375, 0.625), c2 = h.v(0.625, 0.625);
    const int ab = h.edge(a, b);
    h.edge(c1, h.v(0.375, 0.875));
    h.edge(c2, h.v(0.625, 0.875));
    h.open_marks();
    const int f = GK_FillMeshEdge(h.m, h.marks.data(), ab, 0);
    ASSERT_GT(f, 0);
    const auto c = corners(h.m, f);
    ASSERT_EQ(c.size(), 3u);
    // The leaf's vertex list is searched newest first: c1 came later.
    EXPECT_EQ(c[2], c1);
    (void)c2;
}

// The neighbour vertex across the incoming (outgoing) edge lies beyond
// the local search range but sees the front edge under a wider angle than
// the local candidate Y: it is tried first, as its projection falls on the
// front edge (at its end in the first row), and wins.
TEST(MeshFill, NeighbourVertexProjectingOntoTheFrontEdgeIsTriedFirst)
{
    struct Case {
        std::pair<double, double> p0, p1, x;
        bool incoming;
        std::pair<double, double> y, y_to;  // Y and the far end of its open edge
    };
    const Case cases[] = {
        {{0.5, 0.5}, {0.55, 0.5}, {0.55, 0.8}, true, {0.7, 0.51}, {0.7, 0.3}},
        {{0.52, 0.5}, {0.57, 0.48}, {0.66, 0.78}, false, {0.5, 0.51}, {0.3, 0.51}},
    };
    for (const Case& c : cases) {
        GK_MESH* m = square_mesh(16, 16);
        const int p0 = vertex(m, c.p0.first, c.p0.second), p1 = vertex(m, c.p1.first, c.p1.second);
        const int x = vertex(m, c.x.first, c.x.second), y = vertex(m, c.y.first, c.y.second);
        const int front = GK_AddMeshEdge(m, p0, p1);
        if (c.incoming) {
            GK_AddMeshEdge(m, x, p0);
        } else {
            GK_AddMeshEdge(m, p1, x);
        }
        GK_AddMeshEdge(m, y, vertex(m, c.y_to.first, c.y_to.second));
        std::vector<int> marks(m->vertices.count, 0);
        for (int e = 1; e < m->edges.count; ++e) marks[m->edges.a[e].vertex[0]] = marks[m->edges.a[e].vertex[1]] = -1;
        const int f = GK_FillMeshEdge(m, marks.data(), front, 0);
        ASSERT_GT(f, 0) << c.incoming;
        EXPECT_EQ(corners(m, f), (std::vector<int>{p0, p1, x})) << c.incoming;
        GK_DeleteMesh(&m);
    }
}

TEST(MeshFill, UnclosableEdgeLeavesAGapAndReturnsZero)
{
    HandFill h;
    const int a = h.v(0.3, 0.3), b = h.v(0.7, 0.3);
    const int ab = h.edge(a, b);
    // The only other front vertex lies right of the edge.
    h.edge(h.v(0.5, 0.1), h.v(0.6, 0.1));
    h.open_marks();
    EXPECT_EQ(GK_FillMeshEdge(h.m, h.marks.data(), ab, 0), 0);
    EXPECT_EQ(h.m->edges.a[ab].face[0], 0);
    EXPECT_GT(tally(h.m, {}).unfilled, 0);
    EXPECT_EQ(GK_FinishMesh(&h.m), 0);
}

TEST(MeshFill, BogusNeighbourEdgesAreReported)
{
    HandFill h;
    const int a = h.v(0.3, 0.3), b = h.v(0.7, 0.3), c = h.v(0.5, 0.6);
    const int ab = h.edge(a, b);
    // c -> a already has a face on its left (the side towards the gap).
    const int ca = h.edge(c, a), bc = h.edge(b, c);
    const int x = h.v(0.1, 0.5);
    const int ax = h.edge(a, x), xc = h.edge(x, c);
    ASSERT_GT(GK_AddMeshFace(h.m, ax, xc, ca, 0, 0, 0, 0, 0), 0);  // a x c: ca used forward
    h.m->edges.a[ca].face[1] = 0;
    h.m->edges.a[ca].face[0] = 1;
    mesh_set_edge_use_count(&h.m->edges.a[ca], 1);
    h.open_marks();
    gktest::ReportCapture cap;
    GK_FillMeshEdge(h.m, h.marks.data(), ab, 0);
    EXPECT_TRUE(cap.saw("BOGUS INCOMING EDGE"));
    (void)bc;
}

// -------------------------------------------------- trimmed meshes
const int kBy[] = {GK_MESH_BY_TREE, GK_MESH_BY_REGION, GK_MESH_BY_PLANE};
const char* const kByName[] = {"by tree", "by region", "by plane"};

TEST(MeshTrim, PlaneWithAHole)
{
    for (int by : kBy) {
        GK_MESH* m = square_mesh(8, 8, 1, nullptr, by);
        const Polygon hole = circle(0.5, 0.5, 0.23, 37, true);
        ASSERT_EQ(add_portion(m, hole, 1), 0);
        ASSERT_EQ(GK_TrimMesh(m), 0);
        const Polygon rect = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
        expect_whole(m, {rect, hole}, 1.0 + polygon_area(hole), kByName[by]);
        ASSERT_EQ(GK_FinishMesh(&m), 0);
        GK_DeleteMesh(&m);
    }
}

// Loops that never reach the rectangle's edge, each given whole (closed)
// or as a ring of open pieces: the rectangle's edge joins them only when
// every loop is a hole; a counterclockwise loop keeps just what it
// encloses.  Three-point loops hold kept leaves inside: their fill must not
// close them with one triangle over those leaves.
TEST(MeshTrim, LoopsInsideTheRectangleKeepWhatTheyEnclose)
{
    const Polygon on_grid = {{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}, {0.25, 0.25}};
    const Polygon rim = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    const Polygon diamond = {{0.45, 0.0}, {1, 0.55}, {0.55, 1}, {0, 0.45}, {0.45, 0.0}};
    const Polygon triangle = {{0.01, 0.01}, {0.99, 0.3}, {0.2, 0.99}, {0.01, 0.01}};
    const Polygon corner_triangle = {{0.0, 0.0}, {1.0, 0.3}, {0.2, 1.0}, {0.0, 0.0}};
    struct Case {
        const char* name;
        std::vector<Polygon> loops;
        int pieces;  // open pieces per loop (1: one closed portion)
        bool rectangle;
    };
    const Case cases[] = {
        {"disc", {circle(0.5, 0.5, 0.3989, 40, false)}, 1, false},
        {"small disc", {circle(0.3, 0.6, 0.05, 20, false)}, 1, false},
        {"square on the grid lines", {on_grid}, 1, false},
        {"the rectangle's own edge", {rim}, 1, false},
        {"diamond touching every side", {diamond}, 1, false},
        {"triangle", {triangle}, 1, false},
        {"triangle from a corner", {corner_triangle}, 1, false},
        {"two discs", {circle(0.25, 0.5, 0.2, 30, false), circle(0.75, 0.5, 0.2, 30, false)}, 1, false},
        {"disc with a hole", {circle(0.5, 0.5, 0.4, 50, false), circle(0.5, 0.5, 0.15, 30, true)}, 1, false},
        {"disc in two halves", {circle(0.5, 0.5, 0.3989, 40, false)}, 2, false},
        {"triangle in three sides", {triangle}, 3, false},
        {"hole alone", {circle(0.5, 0.5, 0.3, 40, true)}, 1, true},
        {"hole in two halves", {circle(0.5, 0.5, 0.3, 40, true)}, 2, true},
        {"two holes in halves", {circle(0.25, 0.5, 0.2, 30, true), circle(0.75, 0.5, 0.2, 30, true)}, 2, true},
    };
    for (const Case& c : cases)
        for (int refine = 0; refine < 2; ++refine)
            for (int by : kBy) {
            const std::string what = std::string(c.name) + (refine ? ", refined, " : ", ") + kByName[by];
            GK_MESH* m = square_mesh(8, 8, 1, nullptr, by);
            std::vector<Polygon> region;
            double area = 0;
            for (const Polygon& p : c.loops) {
                const bool hole = polygon_area(p) < 0;
                const std::size_t n = p.size() - 1;
                for (int k = 0; k < c.pieces; ++k) {
                    const std::size_t from = n * k / c.pieces, to = n * (k + 1) / c.pieces;
                    const Polygon piece(p.begin() + static_cast<long>(from), p.begin() + static_cast<long>(to) + 1);
                    ASSERT_EQ(add_portion(m, piece, hole, refine), 0) << what;
                }
                region.push_back(p);
                area += polygon_area(p);
            }
            const int added = m->boundaries.count;
            ASSERT_EQ(SortBoundarySegments(m), 0) << what;
            EXPECT_EQ(m->boundaries.count, added + (c.rectangle ? 1 : 0)) << what;
            if (c.rectangle) {
                region.push_back(rim);
                area += 1.0;
            }
            ASSERT_EQ(GK_TrimMesh(m), 0) << what;
            expect_whole(m, region, area, what);
            GK_DeleteMesh(&m);
        }
}

TEST(MeshTrim, PlaneWithAHundredHoles)
{
    for (int by : kBy) {
        GK_MESH* m = square_mesh(20, 20, 1, nullptr, by);
        const Polygon rect = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
        std::vector<Polygon> loops = {rect};
        double area = 1.0;
        for (int i = 0; i < 10; ++i)
            for (int j = 0; j < 10; ++j) {
                const Polygon h = circle(0.05 + 0.1 * i, 0.05 + 0.1 * j, 0.03 + 0.001 * ((i * 7 + j * 3) % 5), 12, true);
                ASSERT_EQ(add_portion(m, h, 1), 0);
                loops.push_back(h);
                area += polygon_area(h);
            }
        ASSERT_EQ(GK_TrimMesh(m), 0);
        expect_whole(m, loops, area, kByName[by]);
        GK_DeleteMesh(&m);
    }
}

// Trimmed surfaces: open chains from side to side, the kept part left of
// them, in unit coordinates over the surface's domain.
TEST(MeshTrim, CurvedSurfacesMeshTheirTrimmedRegionWhole)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Srf>()> surface;
        std::function<std::pair<double, double>(double)> curve;  // t in [0, 1]
        bool keep_below;  // the chain runs east to west (else west to east)
    };
    const Case cases[] = {
        {"cylinder, slanted cut round the seam", [] { return cylinder(2.0, 5.0); },
         [](double t) { return std::make_pair(1 - t, 0.5 + 0.2 * std::cos(2 * kPi * (1 - t))); }, true},
        {"sphere cap near the north pole", [] { return sphere(3.0); },
         [](double t) { return std::make_pair(t, 0.93 + 0.02 * std::sin(6 * kPi * t)); }, false},
        {"freeform, S-shaped trim", [] { return freeform(); },
         [](double t) {
             return std::make_pair(t + 0.12 * std::sin(2 * kPi * t), 0.5 + 0.25 * std::sin(2 * kPi * t));
         },
         false},
    };
    for (const Case& c : cases)
        for (int by : {GK_MESH_BY_TREE, GK_MESH_BY_REGION}) {
        const std::string name = std::string(c.name) + ", " + kByName[by];
        auto srf = c.surface();
        GK_MESH* m = nullptr;
        GK_MESH_INPUT* in = nullptr;
        const GK_MESH_PARAMS p = grid_params(64);
        ASSERT_EQ(GK_PrepareMeshInput(&srf->s, 0, 0, 0, 0, &p, &in), 0) << name;
        in->triangulation = by;
        ASSERT_EQ(GK_NewMesh(in, &m), 0) << name;
        gk_free(in);
        double d[4];
        GK_GetMeshDomain(m, 0, &d[0], &d[1]);
        GK_GetMeshDomain(m, 1, &d[2], &d[3]);
        auto at = [&d](std::pair<double, double> p) {
            return std::make_pair(d[0] + p.first * (d[1] - d[0]), d[2] + p.second * (d[3] - d[2]));
        };
        Polygon chain;
        const int n = 90;
        for (int k = 0; k <= n; ++k) chain.push_back(at(c.curve(static_cast<double>(k) / n)));
        chain.front().first = c.keep_below ? d[1] : d[0];
        chain.back().first = c.keep_below ? d[0] : d[1];
        ASSERT_EQ(add_portion(m, chain, 0), 0) << name;
        // The region: the chain, then the rectangle's edge back round.
        Polygon region = chain;
        if (c.keep_below) {
            region.emplace_back(d[0], d[2]);
            region.emplace_back(d[1], d[2]);
        } else {
            region.emplace_back(d[1], d[3]);
            region.emplace_back(d[0], d[3]);
        }
        region.push_back(region.front());
        ASSERT_EQ(GK_TrimMesh(m), 0) << name;
        expect_whole(m, {region}, polygon_area(region), name);
        ASSERT_EQ(GK_FinishMesh(&m), 0);
        GK_DeleteMesh(&m);
    }
}

// A torus (closed both ways) with a lobed hole and a cylinder with a
// hole across its seam... the hole is given as one closed loop.
TEST(MeshTrim, ClosedSurfaceWithAFreeFormHole)
{
    for (int by : {GK_MESH_BY_TREE, GK_MESH_BY_REGION}) {
    auto srf = torus(5.0, 20.0);
    GK_MESH_PARAMS p{};
    p.angle = 0.5;
    GK_MESH_INPUT* in = nullptr;
    ASSERT_EQ(GK_PrepareMeshInput(&srf->s, 0, 0, 0, 0, &p, &in), 0);
    in->max_height = 0.01;
    in->triangulation = by;
    GK_MESH* m = nullptr;
    ASSERT_EQ(GK_NewMesh(in, &m), 0);
    gk_free(in);
    double d[4];
    GK_GetMeshDomain(m, 0, &d[0], &d[1]);
    GK_GetMeshDomain(m, 1, &d[2], &d[3]);
    Polygon hole;
    for (int k = 0; k < 360; ++k) {
        const double a = -2 * kPi * k / 360, r = 0.22 + 0.1 * std::cos(3 * a);
        hole.emplace_back(d[0] + (d[1] - d[0]) * (0.5 + r * std::cos(a)), d[2] + (d[3] - d[2]) * (0.5 + 0.8 * r * std::sin(a)));
    }
    hole.push_back(hole.front());
    ASSERT_EQ(add_portion(m, hole, 1), 0);
    ASSERT_EQ(GK_TrimMesh(m), 0);
    const Polygon rect = {{d[0], d[2]}, {d[1], d[2]}, {d[1], d[3]}, {d[0], d[3]}, {d[0], d[2]}};
    const double area = (d[1] - d[0]) * (d[3] - d[2]) + polygon_area(hole);
    expect_whole(m, {rect, hole}, area, kByName[by]);
    GK_DeleteMesh(&m);
    }
}

// ------------------------------------------------ planes from boundaries
// The faces of a trimmed plane as triangles in (u, v) (the square maps
// (u, v) to (u, v, 0)), and each triangle's sides, longest and shortest,
// and whether its circumcircle is clear of the loops (a point placed in it
// would crowd no boundary segment, which the triangulation cannot split).
struct Shape {
    double lmax, lmin;
    bool clear;
};

std::vector<Shape> shapes(const GK_MESH* m, const std::vector<Polygon>& loops)
{
    std::vector<Shape> out;
    for (int f = 1; f < m->faces.count; ++f) {
        const auto c = corners(m, f);
        EXPECT_EQ(c.size(), 3u) << "face " << f;
        Shape s{0, 1e300, true};
        const GK_MESH_VERTEX &A = m->vertices.a[c[0]], &B = m->vertices.a[c[1]], &C = m->vertices.a[c[2]];
        const double bx = B.u - A.u, by = B.v - A.v, cx = C.u - A.u, cy = C.v - A.v, d = 2 * (bx * cy - by * cx);
        const double ou = A.u + (cy * (bx * bx + by * by) - by * (cx * cx + cy * cy)) / d;
        const double ov = A.v + (bx * (cx * cx + cy * cy) - cx * (bx * bx + by * by)) / d;
        const double r = std::hypot(A.u - ou, A.v - ov);
        for (const Polygon& p : loops)
            for (std::size_t k = 0; k + 1 < p.size(); ++k) s.clear = s.clear && seg_dist2(ou, ov, p[k], p[k + 1]) > r * r;
        for (std::size_t i = 0; i < c.size(); ++i) {
            const GK_MESH_VERTEX &a = m->vertices.a[c[i]], &b = m->vertices.a[c[(i + 1) % c.size()]];
            const double l = std::hypot(b.u - a.u, b.v - a.v);
            s.lmax = std::fmax(s.lmax, l), s.lmin = std::fmin(s.lmin, l);
            // Every vertex sits at its parameters on the plane.
            const double* P = m->points.a[a.point];
            EXPECT_NEAR(P[0], a.u, 1e-12);
            EXPECT_NEAR(P[1], a.v, 1e-12);
            EXPECT_EQ(P[2], 0.0);
        }
        out.push_back(s);
    }
    return out;
}

// Planes trimmed by every kind of loop the triangulation meets: convex and
// concave outlines, notches, holes near the edge and near each other,
// slivers, collinear runs.  The region is covered exactly (edge uses,
// counterclockwise faces, centroids inside, area); every triangle whose
// circumcircle is clear of the loops keeps the aspect limit (longest side
// at most sqrt(aspect^2 + 1) times the shortest, a grid quad's at that
// aspect, or 2 sqrt 2 below aspect sqrt 7) and the size limit.
TEST(MeshTrim, PlanesFromTheirBoundaries)
{
    const Polygon square = {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}, {0.1, 0.1}};
    const Polygon ell = {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.4}, {0.4, 0.4}, {0.4, 0.9}, {0.1, 0.9}, {0.1, 0.1}};
    // Five teeth 0.1 wide on a base, notches between them.
    Polygon comb = {{0.05, 0.05}, {0.95, 0.05}};
    for (int i = 4; i >= 0; --i) {
        const double left = 0.05 + 0.2 * i;
        comb.insert(comb.end(), {{left + 0.1, 0.95}, {left, 0.95}});
        if (i > 0) comb.insert(comb.end(), {{left, 0.3}, {left - 0.1, 0.3}});
    }
    comb.push_back(comb.front());
    const Polygon sliver = {{0.05, 0.5}, {0.95, 0.49}, {0.95, 0.51}, {0.05, 0.5}};
    // The unit square, its sides in quarters.
    Polygon quarters;
    for (int side = 0; side < 4; ++side)
        for (int k = 0; k < 4; ++k) {
            const double t = k / 4.0;
            const std::pair<double, double> at[4] = {{t, 0}, {1, t}, {1 - t, 1}, {0, 1 - t}};
            quarters.push_back(at[side]);
        }
    quarters.push_back(quarters.front());
    const Polygon collinear = {{0.1, 0.1}, {0.3, 0.1}, {0.5, 0.1}, {0.7, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.5, 0.9}, {0.1, 0.9}, {0.1, 0.5}, {0.1, 0.1}};
    struct Case {
        const char* name;
        std::vector<Polygon> loops;
        double aspect, max_edge;
    };
    const Case cases[] = {
        {"convex", {square}, 3, 0},
        {"concave", {ell}, 3, 0},
        {"notched comb", {comb}, 3, 0},
        {"sliver", {sliver}, 3, 0},
        {"collinear runs", {collinear}, 3, 0},
        {"hole near the edge", {square, circle(0.2, 0.5, 0.07, 24, true)}, 3, 0},
        {"holes near each other", {square, circle(0.4, 0.5, 0.1, 30, true), circle(0.62, 0.5, 0.1, 30, true)}, 3, 0},
        {"notched with a hole", {ell, circle(0.25, 0.25, 0.08, 20, true)}, 2, 0},
        {"aspect off", {square, circle(0.5, 0.5, 0.2, 40, true)}, 0, 0},
        {"aspect one, still on", {square, circle(0.5, 0.5, 0.2, 40, true)}, 1, 0},
        {"edge limit", {circle(0.5, 0.5, 0.45, 80, false), circle(0.5, 0.5, 0.2, 40, true)}, 3, 0.05},
        // A segment whose triangle's point would fall across it: the apex
        // on it goes in (elsewhere a nearer vertex or a side it would see
        // too wide refuses it).
        {"hole by a long side", {quarters, circle(0.375, 0.05, 0.025, 12, true)}, 3, 0},
    };
    for (const Case& c : cases) {
        GK_MESH_INPUT* in = GK_NewMeshInput(1, 1, 0, 1, 0, 1, nullptr, nullptr, nullptr);
        in->eval_point = eval_square;
        in->triangulation = GK_MESH_BY_PLANE;
        in->max_aspect = c.aspect;
        in->max_edge = c.max_edge;
        GK_MESH* m = nullptr;
        ASSERT_EQ(GK_NewMesh(in, &m), 0);
        gk_free(in);
        double area = 0;
        for (const Polygon& p : c.loops) {
            ASSERT_EQ(add_portion(m, p, polygon_area(p) < 0, false), 0) << c.name;
            area += polygon_area(p);
        }
        ASSERT_EQ(GK_TrimMesh(m), 0) << c.name;
        expect_whole(m, c.loops, area, c.name);
        const double limit = std::fmax(std::sqrt(c.aspect * c.aspect + 1), std::sqrt(8.0)) * (1 + 1e-9);
        int clear = 0;
        double worst = 0;
        for (const Shape& s : shapes(m, c.loops)) {
            if (!s.clear) continue;
            ++clear;
            if (c.max_edge > 0) { EXPECT_LE(s.lmax, c.max_edge * (1 + 1e-9)) << c.name; }
            worst = std::fmax(worst, s.lmax / s.lmin);
        }
        if (c.aspect > 0) { EXPECT_LE(worst, limit) << c.name; }
        std::size_t boundary_points = 0;
        for (const Polygon& p : c.loops) boundary_points += p.size() - 1;
        if (c.aspect > 0 && c.loops.size() > 1) {
            EXPECT_GT(clear, 0) << c.name;
        } else if (c.aspect == 0) {
            // Without limits, the boundary points alone: V + 2 H - 2 triangles.
            EXPECT_EQ(tally(m, c.loops).faces, static_cast<int>(boundary_points + 2 * (c.loops.size() - 1)) - 2) << c.name;
        }
        GK_DeleteMesh(&m);
    }
}

// What a plane's triangulation cannot take exactly goes the quad tree's
// way: a loop crossing itself or another, a vertex on another loop's
// segment.  GK_TriangulateMeshRegion answers 1 with the mesh untouched;
// trimming goes on and makes faces.
TEST(MeshTrim, PlaneBoundariesTheTriangulationRefuses)
{
    const Polygon bow = {{0.1, 0.1}, {0.9, 0.9}, {0.9, 0.1}, {0.1, 0.9}, {0.1, 0.1}};
    const Polygon outer = {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}, {0.1, 0.1}};
    const Polygon crossing = {{0.5, 0.5}, {0.5, 0.95}, {0.6, 0.95}, {0.6, 0.5}, {0.5, 0.5}};
    const Polygon touching = {{0.3, 0.1}, {0.4, 0.3}, {0.5, 0.3}, {0.3, 0.1}};
    const struct {
        const char* name;
        std::vector<Polygon> loops;
    } cases[] = {
        {"a bow tie", {bow}},
        {"a hole across the outline", {outer, crossing}},
        {"a hole's vertex on the outline", {outer, touching}},
    };
    for (const auto& c : cases) {
        GK_MESH* m = square_mesh(4, 4, 1, nullptr, GK_MESH_BY_PLANE);
        for (const Polygon& p : c.loops) add_portion(m, p, polygon_area(p) < 0, false);
        ASSERT_EQ(SortBoundarySegments(m), 0) << c.name;
        const int edges = m->edges.count, faces = m->faces.count;
        EXPECT_EQ(GK_TriangulateMeshRegion(m), 1) << c.name;
        EXPECT_EQ(m->edges.count, edges) << c.name;
        EXPECT_EQ(m->faces.count, faces) << c.name;
        EXPECT_EQ(m->triangulated, 0) << c.name;
        EXPECT_EQ(GK_TrimMesh(m), 0) << c.name;
        EXPECT_GT(m->faces.count, 1) << c.name;
        GK_DeleteMesh(&m);
    }
    // By tree, or without boundaries, it does nothing.
    for (int by : {GK_MESH_BY_TREE, GK_MESH_BY_PLANE}) {
        GK_MESH* m = square_mesh(2, 2, 1, nullptr, by);
        if (by == GK_MESH_BY_TREE) add_portion(m, outer, 0, false);
        EXPECT_EQ(GK_TriangulateMeshRegion(m), 1);
        GK_DeleteMesh(&m);
    }
    EXPECT_EQ(GK_TriangulateMeshRegion(nullptr), GK_ILLEGAL_INPUT);
}

// ------------------------------------------------------------ cancel
struct CancelProbe {
    static inline int calls = 0, cancel_at = 0, edges_then = 0, faces_then = 0;
    static inline GK_MESH* mesh = nullptr;
    static int query()
    {
        ++calls;
        if (calls != cancel_at) return GK_SUCCESS;
        edges_then = mesh->edges.count;
        faces_then = mesh->faces.count;
        return GK_CANCEL;
    }
};

GK_MESH* holed_mesh()
{
    GK_MESH* m = square_mesh(16, 16);
    for (int i = 0; i < 3; ++i) add_portion(m, circle(0.2 + 0.3 * i, 0.5, 0.1, 16, true), 1);
    return m;
}

TEST(MeshTrim, CancelIsPolledEvery256EdgesAndLeavesTheMeshToBeDeleted)
{
    // Polls: one before culling, one before the faces, then one per edge
    // index that is a multiple of 256.
    GK_MESH* m = holed_mesh();
    CancelProbe::calls = 0;
    CancelProbe::cancel_at = -1;
    CancelProbe::mesh = m;
    GK_CANCEL_FUNC old = GK_SetCancelFunction(&CancelProbe::query);
    ASSERT_EQ(GK_TrimMesh(m), 0);
    const int edges = m->edges.count;
    ASSERT_GT(edges, 600);
    EXPECT_EQ(CancelProbe::calls, 2 + (edges - 1) / 256);
    GK_DeleteMesh(&m);

    m = holed_mesh();
    CancelProbe::calls = 0;
    CancelProbe::cancel_at = 3;  // at edge 256
    CancelProbe::mesh = m;
    EXPECT_EQ(GK_FinishMesh(&m), GK_CANCEL);
    EXPECT_EQ(m->triangulated, 2);
    EXPECT_EQ(m->faces.count, CancelProbe::faces_then);
    EXPECT_EQ(m->edges.count, CancelProbe::edges_then);
    EXPECT_EQ(m->ncell[0], 16);  // not compacted
    GK_SetCancelFunction(old);
    GK_DeleteMesh(&m);
}

// The limits hold on the count too: a plane refined to its size limit
// stops at the quad limit (twice as many triangles), and the cancel
// query is polled as points go in.
TEST(MeshTrim, PlaneRefinementStopsAtTheLimitAndOnCancel)
{
    Polygon outer;
    for (int side = 0; side < 4; ++side)
        for (int k = 0; k < 100; ++k) {
            const double t = k / 100.0;
            const std::pair<double, double> at[4] = {{t, 0}, {1, t}, {1 - t, 1}, {0, 1 - t}};
            outer.push_back(at[side]);
        }
    outer.push_back(outer.front());
    GK_MESH_INPUT* in = GK_NewMeshInput(1, 1, 0, 1, 0, 1, nullptr, nullptr, nullptr);
    in->eval_point = eval_square;
    in->triangulation = GK_MESH_BY_PLANE;
    in->max_aspect = 3;
    in->max_edge = 0.02;
    in->max_quads = 500;
    GK_MESH* m = nullptr;
    ASSERT_EQ(GK_NewMesh(in, &m), 0);
    ASSERT_EQ(add_portion(m, outer, 0, false), 0);
    ASSERT_EQ(GK_TrimMesh(m), 0);
    const Tally t = tally(m, {outer});
    EXPECT_GE(t.faces, 1000);
    EXPECT_LE(t.faces, 1000 + 2);
    EXPECT_EQ(t.unfilled + t.overused + t.clockwise, 0);
    EXPECT_NEAR(t.area, 1.0, 1e-12);
    GK_DeleteMesh(&m);

    in->max_quads = 0;
    ASSERT_EQ(GK_NewMesh(in, &m), 0);
    gk_free(in);
    ASSERT_EQ(add_portion(m, outer, 0, false), 0);
    CancelProbe::calls = 0;
    CancelProbe::cancel_at = 2;
    CancelProbe::mesh = m;
    GK_CANCEL_FUNC old = GK_SetCancelFunction(&CancelProbe::query);
    EXPECT_EQ(GK_TrimMesh(m), GK_CANCEL);
    EXPECT_EQ(CancelProbe::calls, 2);
    GK_SetCancelFunction(old);
    GK_DeleteMesh(&m);
}

}  // namespace

}  // namespace mesh_trim_test
