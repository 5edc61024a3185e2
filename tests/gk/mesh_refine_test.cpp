// Tests of the mesher's quad tree: the split test's reasons, balanced
// splitting, seams, point location, the faces of refined meshes, and the
// boundary portions taken into the tree.
// Refined meshes are checked against the surfaces: closed forms for the
// distance of vertices and chord midpoints, dense sampling for the chord
// height of every leaf side, and watertightness by point index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "gk/error.h"
#include "gk/mesh_bnd.h"
#include "gk/mesh_tri.h"
#include "gk/nurb_ev.h"
#include "gk/nurb_srf.h"
#include "gk_test_util.h"
#include "mesh_fixture.h"

namespace mesh_refine_test {

using namespace meshtest;

namespace {

constexpr double kPi = 3.14159265358979323846;

// ------------------------------------------------------- hand inputs
// Surfaces given by an evaluator over [0, 1] x [0, 1]; the tree is left at
// its top grid (max_depth 1) unless a test refines it.
typedef void (*Shape)(double u, double v, double* P);
Shape g_shape = nullptr;
std::vector<std::pair<double, double>> g_evaluated;

int eval_shape(void*, double u, double v, int, double* P, double* N)
{
    g_evaluated.emplace_back(u, v);
    g_shape(u, v, P);
    // Normal by central differences: only its direction matters here.
    const double h = 1e-6;
    double a[3], b[3], c[3], d[3];
    g_shape(u + h, v, a), g_shape(u - h, v, b), g_shape(u, v + h, c), g_shape(u, v - h, d);
    const double du[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    const double dv[3] = {c[0] - d[0], c[1] - d[1], c[2] - d[2]};
    N[0] = du[1] * dv[2] - du[2] * dv[1], N[1] = du[2] * dv[0] - du[0] * dv[2], N[2] = du[0] * dv[1] - du[1] * dv[0];
    const double l = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    for (int i = 0; i < 3; ++i) N[i] = l > 0 ? N[i] / l : 0.0;
    return 0;
}

GK_MESH* hand_mesh(Shape shape, int nu, int nv, int closed_u = 0, int max_depth = 1,
                   GK_MESH_QUAD_TEST test = nullptr, double max_height = 0.0)
{
    g_shape = shape;
    GK_MESH_INPUT* in = GK_NewMeshInput(nv, nu, 0, 1, 0, 1, nullptr, nullptr, nullptr);
    in->eval_point = eval_shape;
    in->closed[0] = closed_u;
    in->max_depth = max_depth;
    in->quad_test = test;
    in->max_height = max_height;
    GK_MESH* m = nullptr;
    EXPECT_EQ(GK_NewMesh(in, &m), 0);
    gk_free(in);
    g_evaluated.clear();
    return m;
}

void flat(double u, double v, double* P)
{
    P[0] = 2 * u, P[1] = v, P[2] = 0;
}

void tube(double u, double v, double* P)
{
    P[0] = std::cos(2 * kPi * u), P[1] = std::sin(2 * kPi * u), P[2] = 3 * v;
}

// ------------------------------------------------------- tree walks
struct Leaf {
    GK_MESH_QUAD* q;
    int level;
    double box[4];  // u start, u end, v start, v end
};

void collect(const GK_MESH* m, GK_MESH_QUAD* q, int level, std::vector<Leaf>* out)
{
    if (q->child[0]) {
        for (GK_MESH_QUAD* c : q->child) collect(m, c, level + 1, out);
        return;
    }
    Leaf l{q, level, {}};
    GK_GetQuadCorners(m, q, l.box, nullptr, nullptr);
    out->push_back(l);
}

std::vector<Leaf> leaves(const GK_MESH* m)
{
    std::vector<Leaf> out;
    for (int i = 0; i < m->ncell[0]; ++i)
        for (int j = 0; j < m->ncell[1]; ++j) collect(m, &m->rows[i][j], 1, &out);
    return out;
}

// Leaves sharing a stretch of side (across the u seam too when closed)
// differ by at most one level; same-level neighbour links point back.
void expect_balanced(const GK_MESH* m, bool closed_u)
{
    const auto all = leaves(m);
    auto overlap = [](double a0, double a1, double b0, double b1) {
        return std::min(a1, b1) - std::max(a0, b0) > 0;
    };
    // Leaves by where they start in u and in v.
    std::multimap<double, const Leaf*> by_u, by_v;
    for (const Leaf& l : all) {
        by_u.emplace(l.box[0], &l);
        by_v.emplace(l.box[2], &l);
    }
    for (const Leaf& a : all)
        for (int d = 0; d < 2; ++d) {
            double end = a.box[2 * d + 1];
            if (d == 0 && closed_u && end == 1.0) end = 0.0;
            const auto range = (d == 0 ? by_u : by_v).equal_range(end);
            for (auto it = range.first; it != range.second; ++it) {
                const Leaf& b = *it->second;
                const int o = 2 - 2 * d;  // the other direction's box
                if (!overlap(a.box[o], a.box[o + 1], b.box[o], b.box[o + 1])) continue;
                EXPECT_LE(std::abs(a.level - b.level), 1)
                    << "leaf at " << a.box[0] << "," << a.box[2] << " level " << a.level << " beside "
                    << b.box[0] << "," << b.box[2] << " level " << b.level;
            }
        }
    for (const Leaf& a : all)
        for (int k = 0; k < 4; ++k)
            if (const GK_MESH_QUAD* n = a.q->neighbour[k]) {
                EXPECT_EQ(n->neighbour[(k + 2) % 4], a.q);
                int la = 0, ln = 0;
                for (const GK_MESH_QUAD* p = a.q; p->parent; p = p->parent) ++la;
                for (const GK_MESH_QUAD* p = n; p->parent; p = p->parent) ++ln;
                EXPECT_EQ(la, ln);
            }
}

// Triangles by point index: each directed edge once, its reverse once,
// except along open sides of the domain (by the vertices' parameters).
void expect_watertight(const GK_MESH* m, const char* name)
{
    double d[2][2];
    GK_GetMeshDomain(m, 0, &d[0][0], &d[0][1]);
    GK_GetMeshDomain(m, 1, &d[1][0], &d[1][1]);
    std::map<std::pair<int, int>, std::pair<int, int>> directed;  // points -> count, a vertex
    std::map<std::pair<int, int>, std::pair<int, int>> verts;
    for (const auto& t : triangles(m))
        for (int i = 0; i < 3; ++i) {
            const int a = t[i], b = t[(i + 1) % 3];
            const std::pair<int, int> key{m->vertices.a[a].point, m->vertices.a[b].point};
            ++directed[key].first;
            verts[key] = {a, b};
        }
    ASSERT_FALSE(directed.empty()) << name;
    int open = 0;
    for (const auto& [key, n] : directed) {
        EXPECT_EQ(n.first, 1) << name << " edge used twice the same way";
        if (directed.count({key.second, key.first})) continue;
        const GK_MESH_VERTEX& a = m->vertices.a[verts[key].first];
        const GK_MESH_VERTEX& b = m->vertices.a[verts[key].second];
        const bool side = (a.u == b.u && !m->closed[0] && (a.u == d[0][0] || a.u == d[0][1])) ||
                          (a.v == b.v && !m->closed[1] && (a.v == d[1][0] || a.v == d[1][1]));
        EXPECT_TRUE(side) << name << " open edge inside at (" << a.u << "," << a.v << ")-(" << b.u
                          << "," << b.v << ")";
        ++open;
    }
    (void)open;
}

// ------------------------------------------------------ split tests
TEST(MeshQuadTest, FlatRectangleAndRegularGridsAreNeverSplit)
{
    // A plane meshed with every limit on: all heights are 0.
    auto plane = bilinear({0, 0, 0, 0, 2, 0, 3, 0, 0, 3, 2, 0}, 1.0, 2.0);
    GK_MESH_PARAMS p = grid_params(20);
    p.regular_grid = 0;
    p.height_ratio = 0.01;
    GK_MESH_INPUT* in = nullptr;
    ASSERT_EQ(GK_PrepareMeshInput(&plane->s, 0, 0, 0, 0, &p, &in), 0);
    in->max_height = 1e-6;
    in->max_depth = 8;
    GK_MESH* m = nullptr;
    ASSERT_EQ(GK_NewMesh(in, &m), 0);
    EXPECT_EQ(m->quad_count, m->ncell[0] * m->ncell[1]);
    EXPECT_EQ(m->split_quads, 0);
    GK_DeleteMesh(&m);
    gk_free(in);

    // A sphere that would split: not with regular_grid, not at depth 1.
    auto s = sphere(10.0);
    for (int variant = 0; variant < 3; ++variant) {
        GK_MESH_PARAMS q = grid_params(20);
        q.regular_grid = variant == 0;
        ASSERT_EQ(GK_PrepareMeshInput(&s->s, 0, 0, 0, 0, &q, &in), 0);
        in->max_height = 0.01;
        if (variant == 1) in->max_depth = 1;
        ASSERT_EQ(GK_NewMesh(in, &m), 0);
        if (variant < 2)
            EXPECT_EQ(m->split_quads, 0) << variant;
        else
            EXPECT_GT(m->split_quads, 0);
        GK_DeleteMesh(&m);
        gk_free(in);
    }
}

// East side at u = 1 is one point in space; the north side bends.
void pinched(double u, double v, double* P)
{
    P[0] = u, P[1] = v * (1 - u), P[2] = 1.2 * u * (1 - u) * v;
}

// x = u^2.3219: the middle of every u side lies at 0.2 of its chord.
void uneven(double u, double v, double* P)
{
    P[0] = std::pow(u, std::log(0.2) / std::log(0.5)), P[1] = v, P[2] = 0;
}

TEST(MeshQuadTest, ReasonsForSplitting)
{
    // Reason 5: flat, but the parametrization is far from uniform.
    GK_MESH* m = hand_mesh(uneven, 1, 1);
    EXPECT_EQ(GK_DefaultQuadTest(nullptr, m, &m->rows[0][0]), 5);
    GK_DeleteMesh(&m);
    // A tube a quarter round: normals 90 degrees apart, chord height
    // 1 - cos 45 on a chord of length sqrt 2, v sides 3 long.
    m = hand_mesh(tube, 4, 1);
    GK_MESH_QUAD* q = &m->rows[0][0];
    EXPECT_EQ(GK_DefaultQuadTest(nullptr, m, q), 0);  // no limits
    struct Limit {
        double cos_angle, ratio2, max_edge2, max_height2;
        int reason;
    } limits[] = {
        {std::cos(0.5), 1, 1e300, 1e300, 1}, {-2, 0.01, 1e300, 1e300, 6}, {-2, 0.05, 1e300, 1e300, 0},
        {-2, 1, 8.9, 1e300, 6},              {-2, 1, 9.1, 1e300, 0},      {-2, 1, 1e300, 0.08, 6},
        {-2, 1, 1e300, 0.09, 0},
    };
    for (const Limit& l : limits) {
        m->cos_angle = l.cos_angle, m->ratio2 = l.ratio2, m->max_edge2 = l.max_edge2, m->max_height2 = l.max_height2;
        EXPECT_EQ(GK_DefaultQuadTest(nullptr, m, q), l.reason) << l.cos_angle << " " << l.ratio2 << " " << l.max_edge2 << " " << l.max_height2;
    }
    GK_DeleteMesh(&m);
    // Reasons 2 and 3: a corner moved so the quad folds at corner 0 or 3.
    struct Fold {
        int corner;
        double x, y;
        int reason;
    } folds[] = {{0, -1, 1, 2}, {3, 0.5, 0.5, 3}, {1, 1.5, 0.2, 2}, {3, 2.5, -0.2, 0}};
    for (const Fold& f : folds) {
        m = hand_mesh(flat, 1, 1);
        q = &m->rows[0][0];
        double* P = m->points.a[m->vertices.a[q->corner[f.corner]].point];
        P[0] = f.x, P[1] = f.y;
        m->cos_angle = -2;
        EXPECT_EQ(GK_DefaultQuadTest(nullptr, m, q), f.reason) << f.corner;
        GK_DeleteMesh(&m);
    }
}

TEST(MeshQuadTest, CollapsedSidesStopTheTestBelowTheTop)
{
    // Two top quads up the pinched side: each has its east side at one
    // place in space with two point indices (only the domain corners are
    // merged).
    GK_MESH* m = hand_mesh(pinched, 1, 2);
    GK_MESH_QUAD* top = &m->rows[0][0];
    EXPECT_NE(m->vertices.a[top->corner[3]].point, m->vertices.a[top->corner[0]].point);
    m->max_height2 = 1e-6;
    EXPECT_EQ(GK_DefaultQuadTest(nullptr, m, top), 4);
    ASSERT_EQ(GK_SplitMeshQuad(m, top), 0);
    // Child 0's east side is of zero length: the test stops before its
    // bending north side; child 1 has the same north side and splits.
    EXPECT_EQ(GK_DefaultQuadTest(nullptr, m, top->child[0]), 0);
    EXPECT_EQ(GK_DefaultQuadTest(nullptr, m, top->child[1]), 6);
    GK_DeleteMesh(&m);
}

TEST(MeshQuadTest, SidesSharingOnePointAreNotSampled)
{
    // A sphere's grid: the quads at the poles have a side whose corners
    // share the pole's point; the test evaluates no midpoint there.
    g_shape = [](double u, double v, double* P) {
        const double a = 2 * kPi * u, b = kPi * (v - 0.5);
        P[0] = std::cos(a) * std::cos(b), P[1] = std::sin(a) * std::cos(b), P[2] = std::sin(b);
    };
    GK_MESH_INPUT* in = GK_NewMeshInput(4, 4, 0, 1, 0, 1, nullptr, nullptr, nullptr);
    in->eval_point = eval_shape;
    in->bSing[1] = in->bSing[3] = 1;
    in->closed[0] = 1;
    in->max_depth = 1;
    GK_MESH* m = nullptr;
    ASSERT_EQ(GK_NewMesh(in, &m), 0);
    gk_free(in);
    struct Case {
        int j;
        double pole_v;
    } cases[] = {{3, 1.0}, {0, 0.0}, {1, -1.0}};
    for (const Case& c : cases) {
        g_evaluated.clear();
        GK_DefaultQuadTest(nullptr, m, &m->rows[1][c.j]);
        int on_pole = 0, others = 0;
        for (const auto& [u, v] : g_evaluated) (v == c.pole_v ? on_pole : others)++;
        EXPECT_EQ(on_pole, 0) << c.j;
        EXPECT_EQ(others, 3 + (c.pole_v < 0)) << c.j;  // the other sides all sampled
    }
    GK_DeleteMesh(&m);
}

// ------------------------------------------------------------- splits
// Splits the quads that touch u = 1 low down.
int split_at_u_end(void*, GK_MESH* m, GK_MESH_QUAD* q)
{
    double uv[4];
    GK_GetQuadCorners(m, q, uv, nullptr, nullptr);
    return uv[1] == 1.0 && uv[2] < 0.3 ? 1 : 0;
}

TEST(MeshQuadTree, SeamLeavesMatchAcrossAClosedSide)
{
    // Only quads at the end of u split; the seam walk must split the
    // first column to the same sizes and share points with the last.
    GK_MESH* m = hand_mesh(tube, 4, 3, 1, 5, split_at_u_end);
    ASSERT_GT(m->split_quads, 0);
    expect_balanced(m, true);
    for (const Leaf& a : leaves(m)) {
        if (a.box[0] != 0.0) continue;
        GK_MESH_QUAD* b = nullptr;
        int side = 0;
        ASSERT_EQ(GK_FindMeshQuad(0.999999999, 0.5 * (a.box[2] + a.box[3]), m, &b, &side), 0);
        double bb[4];
        GK_GetQuadCorners(m, b, bb, nullptr, nullptr);
        EXPECT_EQ(bb[2], a.box[2]);
        EXPECT_EQ(bb[3], a.box[3]);
        // Corners across the seam: other vertices, the same points.
        EXPECT_NE(b->corner[0], a.q->corner[1]);
        EXPECT_EQ(m->vertices.a[b->corner[0]].point, m->vertices.a[a.q->corner[1]].point);
        EXPECT_EQ(m->vertices.a[b->corner[3]].point, m->vertices.a[a.q->corner[2]].point);
    }
    ASSERT_EQ(GK_TrimMesh(m), 0);
    expect_watertight(m, "tube");
    GK_DeleteMesh(&m);
}

TEST(MeshQuadTree, RandomSplitsStayBalancedAndConforming)
{
    struct Case {
        const char* name;
        Shape shape;
        int closed_u;
        unsigned seed;
    } cases[] = {{"plane", flat, 0, 1}, {"plane", flat, 0, 2}, {"tube", tube, 1, 3}, {"tube", tube, 1, 4}};
    for (const Case& c : cases) {
        GK_MESH* m = hand_mesh(c.shape, 3, 3, c.closed_u);
        std::mt19937 rng(c.seed);
        for (int n = 0; n < 120; ++n) {
            auto all = leaves(m);
            const Leaf& l = all[rng() % all.size()];
            if (l.level < 7) {
                ASSERT_EQ(GK_SplitMeshQuad(m, l.q), 0);
            }
        }
        expect_balanced(m, c.closed_u);
        // Every vertex lies where the surface is at its parameters.
        for (int k = 1; k < m->vertices.count; ++k) {
            const GK_MESH_VERTEX& x = m->vertices.a[k];
            double P[3];
            c.shape(x.u, x.v, P);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(m->points.a[x.point][i], P[i], 1e-12) << c.name;
        }
        ASSERT_EQ(GK_TrimMesh(m), 0);
        expect_watertight(m, c.name);
        GK_DeleteMesh(&m);
    }
}

TEST(MeshQuadTree, SplitReusesMidpointsAndHandsDownWaitingVertices)
{
    GK_MESH* m = hand_mesh(flat, 2, 1);
    GK_MESH_QUAD* w = &m->rows[0][0];
    GK_MESH_QUAD* e = &m->rows[1][0];
    // Vertices waiting in the west quad: one at the side's middle it will
    // take as its midpoint, one for each child.
    const double P[3] = {7, 7, 7};
    const int pt = GK_AddMeshPoint(m, P);
    const int mid = GK_AddMeshVertexInQuad(m, pt, 0, 0.25, 1.0, w);
    const int sw = GK_AddMeshVertexInQuad(m, pt, 0, 0.1, 0.1, w);
    const int ne = GK_AddMeshVertexInQuad(m, pt, 0, 0.25, 0.5, w);  // the split point: child 0
    EXPECT_EQ(GK_FindMeshVertex(m, 0.1, 0.1), sw);
    ASSERT_EQ(GK_SplitMeshQuad(m, w), 0);
    EXPECT_EQ(w->child[1]->corner[0], mid);
    EXPECT_EQ(w->vertex_list, 0);
    EXPECT_EQ(w->child[2]->vertex_list, sw);
    EXPECT_EQ(w->child[0]->corner[2], ne);  // the centre was waiting too
    EXPECT_EQ(m->quad_count, 5);
    // The east quad takes the west one's midpoint of their common side.
    const int shared = w->child[0]->corner[3];
    const int before = m->vertices.count;
    ASSERT_EQ(GK_SplitMeshQuad(m, e), 0);
    EXPECT_EQ(e->child[1]->corner[2], shared);
    EXPECT_EQ(m->vertices.count, before + 4);  // three sides and the centre
    EXPECT_EQ(e->child[1]->neighbour[2], w->child[0]);
    EXPECT_EQ(w->child[3]->neighbour[0], e->child[2]);
    EXPECT_EQ(GK_SplitMeshQuad(m, e), 0);  // split already: nothing
    EXPECT_EQ(m->quad_count, 8);
    // Vertices waiting on a quad's east and north sides sit in the lists of
    // the quads beyond; the split takes them as its midpoints.
    GK_MESH* g = hand_mesh(flat, 2, 2);
    const int east = GK_AddMeshVertexInQuad(g, pt, 0, 0.5, 0.25, nullptr);
    const int north = GK_AddMeshVertexInQuad(g, pt, 0, 0.25, 0.5, nullptr);
    EXPECT_EQ(g->rows[1][0].vertex_list, east);
    EXPECT_EQ(g->rows[0][1].vertex_list, north);
    ASSERT_EQ(GK_SplitMeshQuad(g, &g->rows[0][0]), 0);
    EXPECT_EQ(g->rows[0][0].child[0]->corner[3], east);
    EXPECT_EQ(g->rows[0][0].child[0]->corner[1], north);
    EXPECT_EQ(g->rows[1][0].vertex_list, 0);
    GK_DeleteMesh(&g);
    // Quadrant codes: 1 + k below a top quad, inherited further down.
    ASSERT_EQ(GK_SplitMeshQuad(m, e->child[2]), 0);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(mesh_quad_quadrant(e->child[k]), k + 1);
        EXPECT_EQ(mesh_quad_quadrant(e->child[2]->child[k]), 3);
    }
    GK_DeleteMesh(&m);
}

TEST(MeshQuadTree, FindQuadGoesToTheFinerNeighbour)
{
    GK_MESH* m = hand_mesh(flat, 2, 1);
    GK_MESH_QUAD* w = &m->rows[0][0];
    ASSERT_EQ(GK_SplitMeshQuad(m, w), 0);
    struct Case {
        double u, v;
        GK_MESH_QUAD* leaf;
        int side;
    } cases[] = {
        {0.5, 0.3, w->child[3], 1},   // on the east quad's west side
        {0.5, 0.5, w->child[0], 9},   // the same side at the split point
        {0.5, 0.0, w->child[3], 9},   // at the domain's south side
        {0.6, 0.3, &m->rows[1][0], 0},
        {0.25, 0.25, w->child[3], 4},
        {0.1, 0.9, w->child[1], 0},
        {1.0, 1.0, &m->rows[1][0], 3},  // the domain's end, clamped
    };
    for (const Case& c : cases) {
        GK_MESH_QUAD* q = nullptr;
        int side = -1;
        ASSERT_EQ(GK_FindMeshQuad(c.u, c.v, m, &q, &side), 0);
        EXPECT_EQ(q, c.leaf) << c.u << "," << c.v;
        EXPECT_EQ(side, c.side) << c.u << "," << c.v;
        // From a start quad anywhere the answer is the same.
        GK_MESH_QUAD* from = w->child[1];
        ASSERT_EQ(GK_FindMeshQuad(c.u, c.v, m, &from, nullptr), 0);
        EXPECT_EQ(from, c.leaf) << c.u << "," << c.v;
    }
    int i = -1, j = -1;
    EXPECT_EQ(GK_FindGridQuad(m, -5.0, 0.5, &i, &j), 0);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(j, 0);
    GK_FindGridQuad(m, 5.0, 1.0, &i, &j);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(j, 0);
    gktest::ReportCapture cap;
    EXPECT_EQ(GK_FindMeshQuad(0.5, 0.5, m, nullptr, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: !ppQuad"));
    GK_DeleteMesh(&m);
}

// ------------------------------------------------------ refinement
int g_calls = 0, g_cancel_at = 0;
int cancelling(void* owner, GK_MESH* m, GK_MESH_QUAD* q)
{
    if (++g_calls == g_cancel_at) return -1;
    return GK_DefaultQuadTest(owner, m, q);
}

int always(void*, GK_MESH*, GK_MESH_QUAD*)
{
    ++g_calls;
    return 1;
}

TEST(MeshRefine, DepthBudgetAndCancel)
{
    // Depth: every quad splits, so the leaves reach exactly max_depth.
    for (int depth : {2, 3, 4}) {
        g_calls = 0;
        GK_MESH* m = hand_mesh(flat, 2, 2, 0, depth, always);
        int deepest = 0;
        for (const Leaf& l : leaves(m)) deepest = std::max(deepest, l.level);
        EXPECT_EQ(deepest, depth);
        EXPECT_EQ(m->quad_count, 4 << (2 * (depth - 1))) << depth;  // the leaves
        GK_DeleteMesh(&m);
    }
    // Budget: looked at between passes only, so the pass that crosses it
    // runs to its end.
    g_shape = flat;
    GK_MESH_INPUT* in = GK_NewMeshInput(2, 2, 0, 1, 0, 1, nullptr, nullptr, nullptr);
    in->eval_point = eval_shape;
    in->quad_test = always;
    in->max_quads = 5;
    GK_MESH* m = nullptr;
    ASSERT_EQ(GK_NewMesh(in, &m), 0);
    EXPECT_EQ(m->quad_count, 16);  // one pass: 4 -> 16 leaves
    GK_DeleteMesh(&m);
    // Cancel: the refinement stops, the quad is final, the mesh comes out.
    auto s = sphere(10.0);
    GK_MESH_PARAMS p = grid_params(20);
    p.regular_grid = 0;
    gk_free(in);
    in = nullptr;
    ASSERT_EQ(GK_PrepareMeshInput(&s->s, 0, 0, 0, 0, &p, &in), 0);
    in->max_height = 0.001;
    in->quad_test = cancelling;
    g_calls = 0;
    g_cancel_at = 1000000;
    ASSERT_EQ(GK_NewMesh(in, &m), 0);
    const int full = m->quad_count, calls = g_calls;
    GK_DeleteMesh(&m);
    ASSERT_GT(calls, 30);
    g_calls = 0;
    g_cancel_at = 30;
    ASSERT_EQ(GK_NewMesh(in, &m), 0);
    EXPECT_EQ(g_calls, 30);
    EXPECT_LT(m->quad_count, full);
    ASSERT_EQ(GK_TrimMesh(m), 0);  // still a complete mesh
    expect_watertight(m, "cancelled sphere");
    GK_DeleteMesh(&m);
    gk_free(in);
}

// ------------------------------------------------- refined surfaces
enum Kind { kPlane, kCylinder, kSphere, kTorus, kFreeform };

struct SurfaceCase {
    const char* name;
    Kind kind;
    double max_height;
};

// Distance of X from the closed-form surface; -1 where there is none.
double closed_distance(Kind k, const double* X)
{
    if (k == kSphere) return std::fabs(std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]) - 10.0);
    if (k == kTorus) return std::fabs(std::hypot(std::hypot(X[0], X[1]) - 4.0, X[2]) - 1.0);
    if (k == kCylinder) return std::fabs(std::hypot(X[0], X[1]) - 2.0);
    return -1;
}

class MeshRefined : public ::testing::TestWithParam<SurfaceCase> {};

TEST_P(MeshRefined, WatertightWithinTheHeightAndFacingTheNormal)
{
    const SurfaceCase& c = GetParam();
    std::unique_ptr<Srf> s = c.kind == kSphere   ? sphere(10.0)
                             : c.kind == kTorus  ? torus(1.0, 4.0)
                             : c.kind == kCylinder ? cylinder(2.0, 3.0)
                             : c.kind == kFreeform ? freeform()
                                                   : bilinear({0, 0, 0, 0, 2, 1, 3, 0, 0.5, 3, 2, -1.5}, 1.0, 2.0);
    GK_MESH_PARAMS p = grid_params(8);
    p.regular_grid = 0;
    p.angle_unit = 0;
    p.angle = 0.5;
    GK_MESH_INPUT* in = nullptr;
    ASSERT_EQ(GK_PrepareMeshInput(&s->s, 0, 0, 0, 0, &p, &in), 0);
    in->max_height = c.max_height;
    in->max_depth = 12;
    GK_MESH* m = nullptr;
    ASSERT_EQ(GK_NewMesh(in, &m), 0);
    gk_free(in);
    if (c.kind != kPlane) {
        EXPECT_GT(m->split_quads, 0) << c.name;
    }
    expect_balanced(m, false);
    ASSERT_EQ(GK_TrimMesh(m), 0);
    expect_watertight(m, c.name);
    // Every leaf side (an edge along u or v) within the height, sampled
    // densely along the surface.
    double worst = 0;
    for (int e = 1; e < m->edges.count; ++e) {
        const GK_MESH_EDGE& E = m->edges.a[e];
        const GK_MESH_VERTEX &a = m->vertices.a[E.vertex[0]], &b = m->vertices.a[E.vertex[1]];
        if (a.u != b.u && a.v != b.v) continue;
        const double* A = m->points.a[a.point];
        const double* B = m->points.a[b.point];
        const double AB[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
        const double L2 = AB[0] * AB[0] + AB[1] * AB[1] + AB[2] * AB[2];
        if (L2 == 0) continue;
        for (int i = 1; i < 16; ++i) {
            const double t = i / 16.0;
            double X[3];
            GK_EvNurbSrfPoint(&s->s, nullptr, a.u + t * (b.u - a.u), a.v + t * (b.v - a.v), X);
            const double AX[3] = {X[0] - A[0], X[1] - A[1], X[2] - A[2]};
            const double w = (AX[0] * AB[0] + AX[1] * AB[1] + AX[2] * AB[2]) / L2;
            double h2 = 0;
            for (int k = 0; k < 3; ++k) h2 += (AX[k] - w * AB[k]) * (AX[k] - w * AB[k]);
            worst = std::max(worst, std::sqrt(h2));
        }
    }
    EXPECT_LE(worst, c.max_height * 1.05) << c.name;
    // Vertices on the surface; chord midpoints of the triangles within the
    // height of it; triangles facing the way the surface normal does.
    double vertex_off = 0, mid_off = 0;
    for (const auto& t : triangles(m)) {
        const double* P[3];
        for (int i = 0; i < 3; ++i) P[i] = m->points.a[m->vertices.a[t[i]].point];
        const double a[3] = {P[1][0] - P[0][0], P[1][1] - P[0][1], P[1][2] - P[0][2]};
        const double b[3] = {P[2][0] - P[0][0], P[2][1] - P[0][1], P[2][2] - P[0][2]};
        const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        double N[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i) {
            const GK_MESH_VERTEX& v = m->vertices.a[t[i]];
            double Ni[3];
            GK_EvNurbSrfNormal(&s->s, nullptr, v.u, v.v, 1, nullptr, nullptr, nullptr, Ni);
            for (int k = 0; k < 3; ++k) N[k] += Ni[k];
            const double* Q = P[(i + 1) % 3];
            const double M[3] = {0.5 * (P[i][0] + Q[0]), 0.5 * (P[i][1] + Q[1]), 0.5 * (P[i][2] + Q[2])};
            if (closed_distance(c.kind, M) >= 0) {
                vertex_off = std::max(vertex_off, closed_distance(c.kind, P[i]));
                mid_off = std::max(mid_off, closed_distance(c.kind, M));
            }
        }
        EXPECT_GT(n[0] * N[0] + n[1] * N[1] + n[2] * N[2], 0.0) << c.name;
    }
    EXPECT_LE(vertex_off, 1e-12) << c.name;
    EXPECT_LE(mid_off, c.max_height) << c.name;
    GK_DeleteMesh(&m);
}

const SurfaceCase kSurfaces[] = {
    {"plane", kPlane, 0.002},   {"cylinder", kCylinder, 0.01}, {"sphere", kSphere, 0.01},
    {"torus", kTorus, 0.005},   {"freeform", kFreeform, 0.01},
};
INSTANTIATE_TEST_SUITE_P(Gk, MeshRefined, ::testing::ValuesIn(kSurfaces),
                         [](const auto& info) { return std::string(info.param.name); });

// --------------------------------------------------------- boundaries
void square(double u, double v, double* P)
{
    P[0] = u, P[1] = v, P[2] = 0;
}

// A vertex with its own point at (u, v) on the square, in its leaf's list.
int vertex_at(GK_MESH* m, double u, double v)
{
    const double P[3] = {u, v, 0};
    return GK_AddMeshVertexInQuad(m, GK_AddMeshPoint(m, P), 0, u, v, nullptr);
}

// Everything a boundary call may change, flattened.
std::vector<double> snapshot(const GK_MESH* m)
{
    std::vector<double> s = {double(m->quad_count), double(m->vertices.count), double(m->edges.count),
                             double(m->boundaries.count), double(m->points.count)};
    for (int k = 1; k < m->vertices.count; ++k) {
        const GK_MESH_VERTEX& x = m->vertices.a[k];
        s.insert(s.end(), {x.u, x.v, double(x.point), double(x.first_out), double(x.first_in), double(x.next_in_quad)});
    }
    for (int k = 1; k < m->edges.count; ++k) {
        const GK_MESH_EDGE& e = m->edges.a[k];
        s.insert(s.end(), {double(e.vertex[0]), double(e.vertex[1]), double(e.next_out), double(e.next_in),
                           double(e.face[0]), double(e.face[1]), double(e.flags), double(e.boundary), double(e.position)});
    }
    for (int k = 1; k < m->boundaries.count; ++k) {
        const GK_MESH_BOUNDARY& b = m->boundaries.a[k];
        s.insert(s.end(), {double(b.next), double(b.prev), double(b.vcnt), double(b.start_side), double(b.end_side)});
        s.insert(s.end(), b.vi, b.vi + b.vcnt);
    }
    return s;
}

TEST(MeshBoundary, RefusedPortionsLeaveTheMeshAsItWas)
{
    GK_MESH* m = hand_mesh(square, 2, 2);
    const int a = vertex_at(m, 0.2, 0.2), b = vertex_at(m, 0.4, 0.2), c = vertex_at(m, 0.4, 0.4);
    const int near_a = vertex_at(m, 0.2 + 1e-9, 0.2), out = vertex_at(m, 1.5, 0.5);
    const int low = vertex_at(m, -1e-9, 0.3), side = vertex_at(m, 0.0, 0.6);
    const int ab = GK_AddMeshEdge(m, a, b), bc = GK_AddMeshEdge(m, b, c), ba = GK_AddMeshEdge(m, b, a);
    const int bc_left = GK_AddMeshEdge(m, b, c), bc_right = GK_AddMeshEdge(m, b, c);
    m->edges.a[bc_left].face[0] = 1;
    m->edges.a[bc_right].face[1] = 1;
    const int other = GK_AddMeshEdge(m, c, a);
    const int taken[2] = {c, a};
    const int taken_e[1] = {other};
    ASSERT_EQ(GK_AddMeshBoundary(m, 0, 0, 2, taken, taken_e), 0);
    ASSERT_EQ(m->boundaries.count, 2);
    struct Case {
        const char* text;
        int inner;
        std::vector<int> vi, ei;
        int rc;
    } cases[] = {
        {"Boundary is closed but has distinct start/end vertices", 0, {a, b, c, near_a}, {}, 0},
        {"Zero or duplicated vertices found", 0, {a, b, b, c}, {}, 0},
        {"Zero or duplicated vertices found", 0, {a, 0, c}, {}, 0},
        {"Zero vertex found", 0, {a, b, 0}, {}, 0},
        {"GK_AddMeshBoundary: boundary vertex parameter not in mesh domain.", 0, {a, out, b}, {}, GK_ILLEGAL_INPUT},
        // The first vertex would snap before the second is found outside.
        {"GK_AddMeshBoundary: boundary vertex parameter not in mesh domain.", 0, {low, out}, {}, GK_ILLEGAL_INPUT},
        {"GK_AddMeshBoundary: inner boundary vertex on edge of parameter domain.", 1, {a, b, side, a}, {}, GK_ILLEGAL_INPUT},
        {"Boundary edge does not begin at correct vertex", 0, {a, b, c}, {ba, bc}, 0},
        {"Boundary edge does not begin at correct vertex", 0, {a, b, c}, {0, bc}, 0},
        {"Boundary edge does not end at correct vertex", 0, {a, b, c}, {ab, ba}, 0},
        {"Boundary edge left side attached to face", 0, {a, b, c}, {ab, bc_left}, 0},
        {"Boundary edge right side attached to face", 0, {a, b, c}, {ab, bc_right}, 0},
        {"Boundary edge attached to a different boundary", 0, {b, c, a}, {bc, other}, 0},
        {"ILLEGAL INPUT: !pMesh || !vi || vcnt < 2", 0, {a}, {}, GK_ILLEGAL_INPUT},
    };
    for (const Case& k : cases) {
        const std::vector<double> before = snapshot(m);
        gktest::ReportCapture cap;
        EXPECT_EQ(GK_AddMeshBoundary(m, k.inner, 1, static_cast<int>(k.vi.size()), k.vi.data(),
                                     k.ei.empty() ? nullptr : k.ei.data()),
                  k.rc)
            << k.text;
        EXPECT_TRUE(cap.saw(k.text)) << k.text;
        EXPECT_EQ(snapshot(m), before) << k.text;
    }
    EXPECT_EQ(GK_AddMeshBoundary(nullptr, 0, 0, 2, taken, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_AddMeshBoundary(m, 0, 0, 2, nullptr, nullptr), GK_ILLEGAL_INPUT);
    const int beyond[2] = {a, m->vertices.count};
    EXPECT_EQ(GK_AddMeshBoundary(m, 0, 0, 2, beyond, nullptr), GK_ILLEGAL_INPUT);
    GK_DeleteMesh(&m);
}

TEST(MeshBoundary, OuterLoopSnapsOntoTheRectangleAHoleThereIsRefused)
{
    GK_MESH* m = hand_mesh(square, 2, 2);
    const double t = 0.5e-8;  // inside the snapping band of 1.49e-8
    const int loop[5] = {vertex_at(m, t, 0.3), vertex_at(m, 0.6, 0.3), vertex_at(m, 0.6, 1 - t),
                         vertex_at(m, t, 1 - t), 0};
    int vi[5];
    std::copy(loop, loop + 4, vi);
    vi[4] = vi[0];
    const std::vector<double> before = snapshot(m);
    EXPECT_EQ(GK_AddMeshBoundary(m, 1, 0, 5, vi, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_EQ(snapshot(m), before);
    ASSERT_EQ(GK_AddMeshBoundary(m, 0, 0, 5, vi, nullptr), 0);
    const GK_MESH_VERTEX* V = m->vertices.a;
    EXPECT_EQ(V[vi[0]].u, 0.0);
    EXPECT_EQ(V[vi[0]].v, 0.3);
    EXPECT_EQ(V[vi[1]].u, 0.6);
    EXPECT_EQ(V[vi[2]].v, 1.0);
    EXPECT_EQ(V[vi[3]].u, 0.0);
    EXPECT_EQ(V[vi[3]].v, 1.0);
    const GK_MESH_BOUNDARY& B = m->boundaries.a[1];
    EXPECT_EQ(B.closed, 1);
    EXPECT_EQ(B.inner, 0);
    EXPECT_EQ(B.next, 1);
    EXPECT_EQ(B.prev, 1);
    EXPECT_EQ(B.start_side, 4);
    EXPECT_EQ(B.end_side, 4);
    for (int k = 0; k < 4; ++k) {
        const GK_MESH_EDGE& e = m->edges.a[B.ei[k]];
        EXPECT_EQ(GK_FindMeshEdge(m, vi[k], vi[k + 1]), B.ei[k]);
        EXPECT_EQ(e.boundary, 1);
        EXPECT_EQ(e.position, k);
        EXPECT_EQ(mesh_edge_use_count(&e), 1);
    }
    GK_FreeMeshBoundary(&m->boundaries.a[1]);
    EXPECT_EQ(m->boundaries.a[1].vi, nullptr);
    EXPECT_EQ(m->boundaries.a[1].index, 0);
    GK_DeleteMesh(&m);
}

TEST(MeshBoundary, PortionsLinkEndToStartAndJoinNearEnds)
{
    for (int order = 0; order < 2; ++order) {
        GK_MESH* m = hand_mesh(square, 2, 2);
        const int x1 = vertex_at(m, 0.0, 0.5), x2 = vertex_at(m, 0.5, 0.5);
        const int y1 = vertex_at(m, 0.5 + 1e-9, 0.5), y2 = vertex_at(m, 1.0, 0.5);
        const int A[2] = {x1, x2}, B[2] = {y1, y2};
        const int a = order == 0 ? 1 : 2, b = 3 - a;
        ASSERT_EQ(GK_AddMeshBoundary(m, 0, 0, 2, order == 0 ? A : B, nullptr), 0);
        ASSERT_EQ(GK_AddMeshBoundary(m, 0, 0, 2, order == 0 ? B : A, nullptr), 0);
        const GK_MESH_BOUNDARY& pa = m->boundaries.a[a];
        const GK_MESH_BOUNDARY& pb = m->boundaries.a[b];
        EXPECT_EQ(pa.next, b);
        EXPECT_EQ(pb.prev, a);
        EXPECT_EQ(pa.prev, 0);
        EXPECT_EQ(pb.next, 0);
        EXPECT_EQ(pa.vi[1], y1);  // the end replaced by the start
        EXPECT_EQ(GK_FindMeshEdge(m, x1, y1), pa.ei[0]);
        EXPECT_EQ(GK_FindMeshEdge(m, x1, x2), 0);
        EXPECT_EQ(m->vertices.a[x2].first_in, 0);
        EXPECT_EQ(pa.start_side, 4);
        EXPECT_EQ(pa.end_side, 0);
        EXPECT_EQ(pb.end_side, 1);
        GK_DeleteMesh(&m);
    }
    // Side codes at the corners and sides of the rectangle.
    GK_MESH* m = hand_mesh(square, 2, 2);
    const int mid = vertex_at(m, 0.3, 0.3);
    const struct {
        double u, v;
        int code;
    } sides[] = {{0, 0, 12}, {1, 0, 9}, {1, 1, 3}, {0, 1, 6}, {0.5, 0, 8}, {0.5, 1, 2}, {1, 0.5, 1}, {0, 0.5, 4}};
    for (const auto& s : sides) {
        const int vi[2] = {GK_FindMeshVertex(m, s.u, s.v), mid};
        ASSERT_GT(vi[0], 0);
        ASSERT_EQ(GK_AddMeshBoundary(m, 0, 0, 2, vi, nullptr), 0);
        EXPECT_EQ(m->boundaries.a[m->boundaries.count - 1].start_side, s.code) << s.u << "," << s.v;
    }
    GK_DeleteMesh(&m);
}

TEST(MeshBoundary, RefinementFollowsTheSpacingUpToFiveSplits)
{
    // Leaves at the vertices split until the shorter diagonal is at most
    // sqrt 8 times the spacing (0.05: leaves of 1/16; 0.3: of 1/2).
    struct Case {
        double spacing;
        double leaf;
    } cases[] = {{0.05, 1.0 / 16}, {0.3, 0.5}};
    for (const Case& c : cases) {
        GK_MESH* m = hand_mesh(square, 1, 1);
        std::vector<int> vi;
        for (int k = 0; k < 3; ++k) vi.push_back(vertex_at(m, 0.3 + k * c.spacing, 0.4));
        ASSERT_EQ(GK_AddMeshBoundary(m, 0, 0, 3, vi.data(), nullptr), 0);
        EXPECT_EQ(m->quad_count, 1);  // no refinement asked for
        ASSERT_EQ(GK_AddMeshBoundaryRefined(m, 0, 3, vi.data(), nullptr), 0);
        for (int v : vi) {
            GK_MESH_QUAD* q = nullptr;
            GK_FindMeshQuad(m->vertices.a[v].u, m->vertices.a[v].v, m, &q, nullptr);
            double b[4];
            GK_GetQuadCorners(m, q, b, nullptr, nullptr);
            EXPECT_EQ(b[1] - b[0], c.leaf) << c.spacing;
        }
        expect_balanced(m, false);
        GK_DeleteMesh(&m);
    }
    // Two vertices far apart in (u, v) but 0.001 apart in space (the
    // spacing asks for leaves of 1/512): each vertex splits 5 times, the
    // first from the top quad, the second from the leaf of 1/4 that
    // balancing left there.
    GK_MESH* m = hand_mesh(square, 1, 1);
    const double P[3] = {0.5, 0.4, 0}, Q[3] = {0.501, 0.4, 0};
    const int vi[2] = {GK_AddMeshVertexInQuad(m, GK_AddMeshPoint(m, P), 0, 0.25, 0.4, nullptr),
                       GK_AddMeshVertexInQuad(m, GK_AddMeshPoint(m, Q), 0, 0.75, 0.4, nullptr)};
    ASSERT_EQ(GK_AddMeshBoundaryRefined(m, 0, 2, vi, nullptr), 0);
    for (double u : {0.25, 0.75}) {
        GK_MESH_QUAD* q = nullptr;
        GK_FindMeshQuad(u, 0.4, m, &q, nullptr);
        double b[4];
        GK_GetQuadCorners(m, q, b, nullptr, nullptr);
        EXPECT_EQ(b[1] - b[0], u < 0.5 ? 1.0 / 32 : 1.0 / 128) << u;
    }
    expect_balanced(m, false);
    GK_DeleteMesh(&m);
}

// A vertex on a leaf side across which the boundary does not move: the
// coarser leaf beyond that side is split to the vertex's leaf size.
TEST(MeshBoundary, LeavesAcrossTheBoundaryMatchItsLeaves)
{
    struct Case {
        double u0, v0, du, dv;  // first vertex and the step to the next
        double pu, pv;          // a point just across the vertex's leaf side
        double ratio;           // the leaf there over the vertex's leaf
    } cases[] = {
        {0.3, 0.5, 0.05, 0, 0.3, 0.5 - 1e-9, 1},  // along u on a v line
        {0.5, 0.3, 0, 0.05, 0.5 - 1e-9, 0.3, 1},  // along v on a u line
        {0.5, 0.3, 0.05, 0, 0.5 - 1e-9, 0.3, 2},  // along u on a u line
        {0.3, 0.5, 0, 0.05, 0.3, 0.5 - 1e-9, 2},  // along v on a v line
        {0.5, 1.0, 0, -0.05, 0.5 - 1e-9, 1.0, 1}, // down from the north side on a u line
    };
    for (const Case& c : cases) {
        GK_MESH* m = hand_mesh(square, 1, 1);
        const int vi[2] = {vertex_at(m, c.u0, c.v0), vertex_at(m, c.u0 + c.du, c.v0 + c.dv)};
        ASSERT_EQ(GK_AddMeshBoundaryRefined(m, 0, 2, vi, nullptr), 0);
        double own[4], across[4];
        GK_MESH_QUAD* q = nullptr;
        GK_FindMeshQuad(c.u0, c.v0, m, &q, nullptr);
        GK_GetQuadCorners(m, q, own, nullptr, nullptr);
        q = nullptr;
        GK_FindMeshQuad(c.pu, c.pv, m, &q, nullptr);
        GK_GetQuadCorners(m, q, across, nullptr, nullptr);
        EXPECT_EQ(own[1] - own[0], 1.0 / 16) << c.u0 << "," << c.v0;
        EXPECT_EQ(across[1] - across[0], c.ratio / 16) << c.u0 << "," << c.v0 << " " << c.du;
        expect_balanced(m, false);
        GK_DeleteMesh(&m);
    }
}

TEST(MeshBoundary, VerticesOnASingularSideTakeItsPoint)
{
    g_shape = [](double u, double v, double* P) {
        const double a = 2 * kPi * u, b = kPi * (v - 0.5);
        P[0] = std::cos(a) * std::cos(b), P[1] = std::sin(a) * std::cos(b), P[2] = std::sin(b);
    };
    GK_MESH_INPUT* in = GK_NewMeshInput(4, 4, 0, 1, 0, 1, nullptr, nullptr, nullptr);
    in->eval_point = eval_shape;
    in->bSing[1] = in->bSing[3] = 1;
    in->max_depth = 1;
    GK_MESH* m = nullptr;
    ASSERT_EQ(GK_NewMesh(in, &m), 0);
    gk_free(in);
    const double P[3] = {0, 0, 1};
    const int top = GK_AddMeshVertexInQuad(m, GK_AddMeshPoint(m, P), 0, 0.3, 1.0, nullptr);
    const int low = GK_AddMeshVertexInQuad(m, GK_AddMeshPoint(m, P), 0, 0.3, 0.5, nullptr);
    const int vi[2] = {top, low};
    const int before = m->vertices.a[low].point;
    ASSERT_EQ(GK_AddMeshBoundary(m, 0, 0, 2, vi, nullptr), 0);
    EXPECT_EQ(m->vertices.a[top].point, m->vertices.a[m->sing_vertex[1]].point);
    EXPECT_EQ(m->vertices.a[low].point, before);
    GK_DeleteMesh(&m);
}


// ----------------------------------------------------- sorting boundaries
typedef std::vector<std::pair<double, double>> Polygon;

double signed_area(const Polygon& p)
{
    double a = 0;
    for (std::size_t k = 0; k < p.size(); ++k) {
        const auto& x = p[k];
        const auto& y = p[(k + 1) % p.size()];
        a += x.first * y.second - y.first * x.second;
    }
    return a / 2;
}

// The loops the kept portions form through their next links, each portion
// met exactly once and each joining its successor at one vertex, with the
// edges of every portion running vertex to vertex in order.
std::vector<Polygon> loops(const GK_MESH* m)
{
    std::vector<Polygon> out;
    std::vector<int> seen(m->boundaries.count, 0);
    for (int i = 1; i < m->boundaries.count; ++i) {
        if (m->boundaries.a[i].dropped || seen[i]) continue;
        Polygon p;
        int k = i;
        do {
            const GK_MESH_BOUNDARY& b = m->boundaries.a[k];
            EXPECT_FALSE(b.dropped) << k;
            EXPECT_EQ(seen[k]++, 0) << k;
            EXPECT_GT(b.next, 0) << "portion " << k << " left open";
            if (b.next <= 0 || b.dropped) return out;
            EXPECT_EQ(b.vi[b.vcnt - 1], m->boundaries.a[b.next].vi[0]) << k;
            EXPECT_EQ(m->boundaries.a[b.next].prev, k);
            for (int j = 0; j + 1 < b.vcnt; ++j) {
                const GK_MESH_EDGE& e = m->edges.a[b.ei[j]];
                EXPECT_EQ(e.vertex[0], b.vi[j]);
                EXPECT_EQ(e.vertex[1], b.vi[j + 1]);
                const GK_MESH_VERTEX& x = m->vertices.a[b.vi[j]];
                p.emplace_back(x.u, x.v);
            }
            k = b.next;
        } while (k != i && p.size() < 100000);
        out.push_back(p);
    }
    return out;
}

// Leaf corners on the rectangle's edge, found by walking the leaves.
std::set<int> edge_corners(GK_MESH* m)
{
    std::set<int> out;
    GK_ForEachMeshLeaf(m, &out, [](GK_MESH* mm, GK_MESH_QUAD* q, void* arg) {
        for (int c = 0; c < 4; ++c) {
            const GK_MESH_VERTEX& x = mm->vertices.a[q->corner[c]];
            if (x.u == 0 || x.u == 1 || x.v == 0 || x.v == 1) static_cast<std::set<int>*>(arg)->insert(q->corner[c]);
        }
        return 0;
    });
    return out;
}

// Adds one portion through (u, v) points, reusing grid vertices there.
int add_portion(GK_MESH* m, const Polygon& pts, int inner = 0)
{
    std::vector<int> vi;
    for (const auto& p : pts) {
        int k = GK_FindMeshVertex(m, p.first, p.second);
        vi.push_back(k > 0 ? k : vertex_at(m, p.first, p.second));
    }
    if (pts.front() == pts.back()) vi.back() = vi.front();
    return GK_AddMeshBoundaryRefined(m, inner, static_cast<int>(vi.size()), vi.data(), nullptr);
}

const Polygon kHole = {{0.4, 0.8}, {0.6, 0.8}, {0.6, 0.7}, {0.4, 0.7}, {0.4, 0.8}};  // clockwise

TEST(MeshSort, OpenChainsCloseCounterclockwiseAlongTheRectangle)
{
    // Each kept region's area is worked out by hand from its polygon.
    struct Case {
        const char* name;
        std::vector<Polygon> chains;
        double area;
    } cases[] = {
        {"west to east keeps the north", {{{0, 0.4}, {0.3, 0.5}, {0.5, 0.55}}, {{0.5, 0.55}, {1, 0.4}}}, 0.5225},
        {"east to west keeps the south", {{{1, 0.4}, {0.5, 0.55}}, {{0.5, 0.55}, {0.3, 0.5}, {0, 0.4}}}, 0.4775},
        {"south to north keeps the west", {{{0.6, 0}, {0.6, 1}}}, 0.6},
        {"corner to corner", {{{0, 0}, {1, 1}}}, 0.5},
        {"two corners cut off", {{{1, 0.8}, {0.8, 1}}, {{0, 0.2}, {0.2, 0}}}, 0.96},
        // Added out of ring order: each end pairs with the next start
        // counterclockwise, not with the next one added.
        {"three corners cut off", {{{1, 0.8}, {0.8, 1}}, {{0, 0.2}, {0.2, 0}}, {{0.2, 1}, {0, 0.8}}}, 0.94},
        {"along the north side", {{{0.2, 1}, {0.2, 0.9}, {0.1, 0.9}, {0.1, 1}}}, 0.99},
        // Seven portions with the hole fill the boundary array exactly.
        {"six portions",
         {{{0, 0.4}, {0.2, 0.4}}, {{0.2, 0.4}, {0.4, 0.4}}, {{0.4, 0.4}, {0.6, 0.4}}, {{0.6, 0.4}, {0.8, 0.4}},
          {{0.8, 0.4}, {0.9, 0.4}}, {{0.9, 0.4}, {1, 0.4}}},
         0.6},
    };
    for (const Case& c : cases) {
        GK_MESH* m = hand_mesh(square, 4, 4);
        for (const Polygon& p : c.chains) ASSERT_EQ(add_portion(m, p), 0) << c.name;
        ASSERT_EQ(add_portion(m, kHole, 1), 0);
        const int added = m->boundaries.count;
        const std::set<int> rim = edge_corners(m);
        gktest::ReportCapture cap;
        ASSERT_EQ(SortBoundarySegments(m), 0) << c.name;
        EXPECT_TRUE(cap.messages().empty()) << c.name;
        std::vector<Polygon> rings = loops(m);
        ASSERT_EQ(rings.size(), 2u) << c.name;
        std::sort(rings.begin(), rings.end(), [](const Polygon& a, const Polygon& b) { return signed_area(a) > signed_area(b); });
        EXPECT_NEAR(signed_area(rings[0]), c.area, 1e-12) << c.name;
        EXPECT_NEAR(signed_area(rings[1]), -0.02, 1e-12) << c.name;
        // The outer stretches pass every leaf corner of the rim in the kept
        // part once, and none elsewhere.
        std::multiset<int> passed;
        for (int b = added; b < m->boundaries.count; ++b) {
            const GK_MESH_BOUNDARY& B = m->boundaries.a[b];
            EXPECT_FALSE(B.inner);
            for (int k = 1; k + 1 < B.vcnt; ++k) {
                passed.insert(B.vi[k]);
                EXPECT_TRUE(mesh_edge_on_domain(&m->edges.a[B.ei[k - 1]])) << c.name;
            }
            EXPECT_FALSE(mesh_edge_on_domain(&m->edges.a[B.ei[B.vcnt - 2]])) << c.name;
        }
        for (int v : rim) {
            const GK_MESH_VERTEX& x = m->vertices.a[v];
            bool on_chain = false;
            for (int b = 1; b < added; ++b)
                for (int k = 0; k < m->boundaries.a[b].vcnt; ++k) on_chain |= m->boundaries.a[b].vi[k] == v;
            if (on_chain) continue;
            // Inside the kept region: left of the chain's straight parts,
            // checked by the winding of the kept ring.
            double w = 0;
            const Polygon& r = rings[0];
            for (std::size_t k = 0; k < r.size(); ++k) {
                const auto& a = r[k];
                const auto& b = r[(k + 1) % r.size()];
                double t = std::atan2((a.first - x.u) * (b.second - x.v) - (a.second - x.v) * (b.first - x.u),
                                      (a.first - x.u) * (b.first - x.u) + (a.second - x.v) * (b.second - x.v));
                w += t;
            }
            // A rim vertex the ring runs through has winding 1/2 (or 1/4 at a
            // corner); one the ring misses has 0.
            EXPECT_EQ(passed.count(v), std::fabs(w) > 1e-9 ? 1u : 0u) << c.name << " at " << x.u << "," << x.v;
        }
        EXPECT_EQ(SortBoundarySegments(m), 0);  // once only
        GK_DeleteMesh(&m);
    }
}

TEST(MeshSort, ImpossiblePortionsAreDroppedWithTheirChains)
{
    struct Case {
        const char* name;
        std::vector<Polygon> open;
        const char* warning;
        int result;
        const char* error;
    } cases[] = {
        {"end inside", {{{0, 0.4}, {0.5, 0.5}}}, "Mesher is skipping an illegal boudnary portion.", 0, nullptr},
        {"chain through an end inside", {{{0, 0.4}, {0.5, 0.5}}, {{0.5, 0.5}, {0.5, 0.6}}},
         "Mesher is skipping an illegal boudnary portion.", 0, nullptr},
        {"start inside", {{{0.5, 0.5}, {1, 0.4}}}, "Mesher is skipping an illegal boudnary portion.", 0, nullptr},
        // Both keep the north of them: no region lies between.
        {"parallel chains", {{{0, 0.3}, {1, 0.3}}, {{0, 0.6}, {1, 0.6}}}, nullptr, -4,
         "SortBoundarySegments: open ends don't alternate"},
    };
    for (const Case& c : cases) {
        GK_MESH* m = hand_mesh(square, 4, 4);
        for (const Polygon& p : c.open) ASSERT_EQ(add_portion(m, p), 0) << c.name;
        ASSERT_EQ(add_portion(m, kHole, 1), 0);
        const int hole = m->boundaries.count - 1;
        gktest::ReportCapture cap;
        EXPECT_EQ(SortBoundarySegments(m), c.result) << c.name;
        EXPECT_TRUE(!c.warning || cap.saw(c.warning)) << c.name;
        EXPECT_TRUE(!c.error || cap.saw(c.error)) << c.name;
        for (int b = 1; b < hole; ++b) {
            const GK_MESH_BOUNDARY& B = m->boundaries.a[b];
            EXPECT_TRUE(B.dropped) << c.name << " " << b;
            for (int k = 0; k + 1 < B.vcnt; ++k) {
                EXPECT_TRUE(mesh_edge_dropped(&m->edges.a[B.ei[k]]));
                EXPECT_EQ(GK_FindMeshEdge(m, B.vi[k], B.vi[k + 1]), 0) << c.name;
            }
        }
        // Meshed untrimmed outside: the rectangle's edge closes the outer
        // boundary when the sort ran through (the hole still cuts).
        const std::vector<Polygon> rings = loops(m);
        double area = 0;
        for (const Polygon& r : rings) area += signed_area(r);
        EXPECT_NEAR(area, c.result == 0 ? 0.98 : -0.02, 1e-12) << c.name;
        GK_DeleteMesh(&m);
    }
}

TEST(MeshSort, OddOpenEndsKeepOnlyTheClosedLoops)
{
    GK_MESH* m = hand_mesh(square, 4, 4);
    ASSERT_EQ(add_portion(m, {{0, 0.4}, {1, 0.4}}), 0);
    ASSERT_EQ(add_portion(m, {{0.5, 0}, {0.5, 0.2}}), 0);
    ASSERT_EQ(add_portion(m, {{0.5, 0.2}, {0.7, 0}}), 0);
    // Linking is mutual, so an odd count needs a link made one way only:
    // the second chain's start then stands alone.
    m->boundaries.a[3].prev = 0;
    ASSERT_EQ(add_portion(m, kHole, 1), 0);
    gktest::ReportCapture cap;
    EXPECT_EQ(SortBoundarySegments(m), 0);
    EXPECT_TRUE(cap.saw("Skipping outer mesh boundary with an odd number of open ends."));
    for (int b = 1; b <= 3; ++b) EXPECT_TRUE(m->boundaries.a[b].dropped) << b;
    const std::vector<Polygon> rings = loops(m);
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_NEAR(signed_area(rings[0]) + signed_area(rings[1]), 0.98, 1e-12);
    const GK_MESH_BOUNDARY& outer = m->boundaries.a[m->boundaries.count - 1];
    EXPECT_EQ(outer.closed, 1);
    // Every leaf corner on the rim once, and the first again.
    EXPECT_EQ(std::set<int>(outer.vi, outer.vi + outer.vcnt), edge_corners(m));
    EXPECT_EQ(outer.vcnt, static_cast<int>(edge_corners(m).size()) + 1);
    for (int k = 0; k + 1 < outer.vcnt; ++k) EXPECT_TRUE(mesh_edge_on_domain(&m->edges.a[outer.ei[k]]));
    GK_DeleteMesh(&m);
}

TEST(MeshSort, RimCornersCrowdingAChainEndAreLeftOut)
{
    // Ends 0.01 from the grid points at v 0.5 (east) and 0.75 (west), whose
    // neighbours on the rim lie 0.25 away.
    for (int with_normals = 0; with_normals < 2; ++with_normals) {
        GK_MESH* m = hand_mesh(square, 4, 4);
        const double up[3] = {0, 0, 1};
        const int n = with_normals ? GK_AddMeshNormal(m, up) : 0;
        auto at = [&](double u, double v) {
            const double P[3] = {u, v, 0};
            return GK_AddMeshVertexInQuad(m, GK_AddMeshPoint(m, P), n, u, v, nullptr);
        };
        const int vi[2] = {at(0, 0.74), at(1, 0.49)};
        ASSERT_EQ(GK_AddMeshBoundary(m, 0, 0, 2, vi, nullptr), 0);
        const int east = GK_FindMeshVertex(m, 1, 0.5), west = GK_FindMeshVertex(m, 0, 0.75);
        ASSERT_GT(east, 0);
        ASSERT_GT(west, 0);
        ASSERT_EQ(SortBoundarySegments(m), 0);
        const GK_MESH_BOUNDARY& B = m->boundaries.a[2];
        const std::set<int> outer(B.vi, B.vi + B.vcnt);
        EXPECT_EQ(outer.count(east), with_normals ? 0u : 1u);
        EXPECT_EQ(outer.count(west), with_normals ? 0u : 1u);
        // E, east 0.5 and 0.75, the north corners and the three between,
        // west 0.75, S.
        EXPECT_EQ(B.vcnt, with_normals ? 8 : 10);
        // The leaves at the ends hold them inside: cut.
        for (const auto& p : {std::make_pair(1.0 - 1e-9, 0.49), std::make_pair(1e-9, 0.74)}) {
            GK_MESH_QUAD* q = nullptr;
            GK_FindMeshQuad(p.first, p.second, m, &q, nullptr);
            EXPECT_TRUE(mesh_quad_cut(q));
        }
        const std::vector<Polygon> rings = loops(m);
        ASSERT_EQ(rings.size(), 1u);
        EXPECT_GT(signed_area(rings[0]), 0);
        GK_DeleteMesh(&m);
    }
}

TEST(MeshSort, FinishRefusesEndsOffTheRim)
{
    GK_MESH* m = hand_mesh(square, 2, 2);
    ASSERT_EQ(add_portion(m, {{0, 0.4}, {0.5, 0.5}}), 0);
    ASSERT_EQ(add_portion(m, {{0.5, 0.6}, {1, 0.4}}), 0);
    EXPECT_EQ(FinishOuterBoundary(m, 1, 2), GK_ILLEGAL_INPUT);  // 1 ends inside
    EXPECT_EQ(FinishOuterBoundary(m, 2, 2), GK_ILLEGAL_INPUT);  // 2 starts inside
    EXPECT_EQ(FinishOuterBoundary(m, 2, 3), GK_ILLEGAL_INPUT);
    EXPECT_EQ(FinishOuterBoundary(nullptr, 1, 2), GK_ILLEGAL_INPUT);
    EXPECT_EQ(m->boundaries.count, 3);
    GK_DeleteMesh(&m);
}

}  // namespace

}  // namespace mesh_refine_test
