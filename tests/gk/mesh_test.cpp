// Tests of the mesher's records, life cycle, input preparation and the
// regular top grid.  Meshes are checked against the surfaces they come
// from: points and normals against evaluation at the vertex parameters and
// against the closed forms of sphere, cylinder and torus; closed surfaces
// must give watertight, consistently oriented triangle sets.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "gk/curve_srf.h"
#include "gk/error.h"
#include "gk/mesh_tri.h"
#include "gk/nurb_ev.h"
#include "gk/nurb_srf.h"
#include "gk_test_util.h"
#include "mesh_fixture.h"
#include "support/row_name.h"

namespace gk_mesh_test {

using namespace meshtest;

namespace {

// A mesh built by hand: four vertices of a unit square at z = 0 (the
// fourth, optionally, at the height that makes the diagonals differ).
struct HandMesh {
    GK_MESH* m = nullptr;
    HandMesh()
    {
        GK_MESH_INPUT* in = GK_NewMeshInput(1, 1, 0, 1, 0, 1, nullptr, nullptr, nullptr);
        in->eval_point = [](void*, double u, double v, int, double* P, double* N) {
            P[0] = u, P[1] = v, P[2] = 0.0;
            N[0] = 0, N[1] = 0, N[2] = 1;
            return 0;
        };
        GK_NewMesh(in, &m);
        gk_free(in);
    }
    ~HandMesh() { GK_DeleteMesh(&m); }
    // Vertex with its own new point.
    int vertex(double x, double y, double z, double u, double v)
    {
        const double P[3] = {x, y, z};
        return GK_AddMeshVertex(m, GK_AddMeshPoint(m, P), 0, u, v);
    }
};

// ------------------------------------------------------------ records
TEST(MeshRecords, EdgeListsLinkFindAndUnlink)
{
    HandMesh h;
    GK_MESH* m = h.m;
    const int a = h.vertex(0, 0, 0, 0, 0), b = h.vertex(1, 0, 0, 1, 0), c = h.vertex(0, 1, 0, 0, 1),
              d = h.vertex(1, 1, 0, 1, 1);
    // ab sits in the middle of a's outgoing list (ac, ab, ad) and of b's
    // incoming list (cb, ab, db).
    const int ad = GK_AddMeshEdge(m, a, d), db = GK_AddMeshEdge(m, d, b);
    const int ab = GK_AddMeshEdge(m, a, b), ac = GK_AddMeshEdge(m, a, c), cb = GK_AddMeshEdge(m, c, b);
    EXPECT_EQ(GK_FindMeshEdge(m, a, b), ab);
    EXPECT_EQ(GK_FindMeshEdge(m, a, d), ad);
    EXPECT_EQ(GK_FindMeshEdge(m, b, a), 0);
    EXPECT_EQ(m->vertices.a[a].first_out, ac);  // pushed at the head
    EXPECT_EQ(m->vertices.a[b].first_in, cb);
    EXPECT_EQ(GK_UnlinkMeshEdge(m, ab, c), -1);
    EXPECT_EQ(GK_UnlinkMeshEdge(m, ab, a), 0);
    EXPECT_EQ(m->edges.a[ab].vertex[0], 0);
    EXPECT_EQ(m->edges.a[ac].next_out, ad);
    EXPECT_EQ(GK_FindMeshEdge(m, a, b), 0);
    EXPECT_EQ(GK_FindMeshEdge(m, a, d), ad);
    EXPECT_EQ(GK_UnlinkMeshEdge(m, ab, b), 0);
    EXPECT_EQ(m->vertices.a[b].first_in, cb);
    EXPECT_EQ(m->edges.a[cb].next_in, db);
    EXPECT_EQ(GK_UnlinkMeshEdge(m, ab, b), -1);  // no longer an end

    gktest::ReportCapture cap;
    EXPECT_EQ(GK_LinkMeshEdge(m, 0, 0, a), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_LinkMeshEdge(nullptr, 1, 0, a), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_LinkMeshEdge(m, ab, 1, 0), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: !pMesh || ei < 1 || vi < 1"));
    EXPECT_EQ(GK_AddMeshFace(m, ac, cb, m->edges.count, 0, 0, 0, 0, 0), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_AddMeshEdge(m, a, m->vertices.count), GK_ILLEGAL_INPUT);
    EXPECT_EQ(m->faces.count, 1);
}

TEST(MeshRecords, EdgeBoundaryFieldsHoldLargeValues)
{
    // Past the old 11-bit boundary and 14-bit position fields.
    GK_MESH_EDGE e{};
    mesh_set_edge_use_count(&e, 2);
    mesh_set_edge_flag(&e, GK_MESH_EDGE_CREASE, 1);
    const int cases[][2] = {{1, 1}, {2048, 16384}, {100000, 2000000}};
    for (const auto& c : cases) {
        mesh_set_edge_boundary(&e, c[0], c[1]);
        EXPECT_EQ(mesh_edge_boundary(&e), c[0]);
        EXPECT_EQ(mesh_edge_position(&e), c[1]);
        EXPECT_EQ(mesh_edge_use_count(&e), 2);
        EXPECT_EQ(mesh_edge_crease(&e), 1);
        EXPECT_EQ(mesh_edge_on_domain(&e), 0);
        EXPECT_EQ(mesh_edge_dropped(&e), 0);
    }
}

TEST(MeshRecords, FacesRecordEdgesSidesAndKinds)
{
    HandMesh h;
    GK_MESH* m = h.m;
    const int a = h.vertex(0, 0, 0, 0, 0), b = h.vertex(1, 0, 0, 1, 0), c = h.vertex(1, 1, 0, 1, 1),
              d = h.vertex(0, 1, 0, 0, 1);
    const int ab = GK_AddMeshEdge(m, a, b), bc = GK_AddMeshEdge(m, b, c),
              dc = GK_AddMeshEdge(m, d, c), da = GK_AddMeshEdge(m, d, a);
    const int f = GK_AddMeshFace(m, ab, bc, dc, da, 0, 0, 1, 0);
    ASSERT_GT(f, 0);
    const GK_MESH_FACE* F = &m->faces.a[f];
    EXPECT_EQ(mesh_face_kind(F), GK_MESH_QUAD_02);  // equal diagonals
    EXPECT_EQ(mesh_face_is_triangle(F), 0);
    const int corners[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(mesh_face_corner(m, F, i), corners[i]);
    EXPECT_EQ(m->edges.a[ab].face[0], f);
    EXPECT_EQ(m->edges.a[dc].face[1], f);  // used reversed: the right side
    EXPECT_EQ(m->edges.a[dc].face[0], 0);
    EXPECT_EQ(mesh_edge_use_count(&m->edges.a[bc]), 1);
    const int ac = GK_AddMeshEdge(m, a, c);
    const int t = GK_AddMeshFace(m, ab, bc, ac, 0, 0, 0, 1, 0);
    EXPECT_EQ(mesh_face_kind(&m->faces.a[t]), GK_MESH_TRIANGLE);
    EXPECT_EQ(mesh_face_is_triangle(&m->faces.a[t]), 1);
    EXPECT_EQ(mesh_edge_use_count(&m->edges.a[ab]), 2);
    // A corner without a point makes no face.
    const int e = GK_AddMeshVertex(m, 0, 0, 2, 2);
    const int be = GK_AddMeshEdge(m, b, e), ea = GK_AddMeshEdge(m, e, a);
    const int faces = m->faces.count;
    EXPECT_EQ(GK_AddMeshFace(m, ab, be, ea, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(m->faces.count, faces);
    EXPECT_EQ(mesh_edge_use_count(&m->edges.a[be]), 0);
}

TEST(MeshRecords, QuadDiagonalChoice)
{
    struct Case {
        const char* name;
        double P[4][3];
        double uv[4][2];
        bool shared_01;  // corners 0 and 1 on one point
        int convex_check;
        int expected;
    };
    const Case cases[] = {
        {"equal diagonals", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, false, 0, 0},
        {"shorter 1-3", {{0, 0, 0}, {1, 0, 0}, {3, 3, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, false, 0, 1},
        {"shorter 0-2", {{0, 0, 0}, {3, -1, 0}, {1, 1, 0}, {-1, 3, 0}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, false, 0, 0},
        {"degenerate quad", {{0, 0, 0}, {0, 0, 0}, {3, 3, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true, 0, 0},
        // Corner 2 reflex in (u, v): the diagonal runs through it, though
        // 1-3 is shorter in space.
        {"reflex corner 2", {{0, 0, 0}, {1, 0, 0}, {3, 3, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {0.3, 0.3}, {0, 1}}, false, 1, 0},
        {"reflex corner 1", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 0}, {0.3, 0.6}, {1, 1}, {0, 1}}, false, 1, 1},
        {"convex, checked", {{0, 0, 0}, {1, 0, 0}, {3, 3, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, false, 1, 1},
    };
    for (const Case& c : cases) {
        HandMesh h;
        int v[4];
        for (int i = 0; i < 4; ++i) v[i] = h.vertex(c.P[i][0], c.P[i][1], c.P[i][2], c.uv[i][0], c.uv[i][1]);
        if (c.shared_01) h.m->vertices.a[v[1]].point = h.m->vertices.a[v[0]].point;
        EXPECT_EQ(GK_ChooseQuadDiagonal(h.m, c.convex_check, v[0], v[1], v[2], v[3]), c.expected) << c.name;
    }
}

// ------------------------------------------------------------ reversal
TEST(MeshReverse, TwiceRestoresAndOnceTurnsEveryFace)
{
    auto s = torus(1.0, 4.0);
    GK_MESH* m = nullptr;
    ASSERT_EQ(make_mesh(&s->s, grid_params(24), &m), 0);
    ASSERT_EQ(GK_TrimMesh(m), 0);
    // Corner normals on one face so their permutation shows.
    const double N[3] = {0, 0, 1};
    for (int i = 0; i < 4; ++i) m->faces.a[1].corner_normal[i] = GK_AddMeshNormal(m, N);
    auto snapshot = [&] {
        std::vector<double> v;
        for (int k = 1; k < m->faces.count; ++k) {
            const GK_MESH_FACE& f = m->faces.a[k];
            for (int i = 0; i < 4; ++i) v.insert(v.end(), {double(f.edge[i]), double(f.corner_normal[i])});
            v.push_back(f.flags);
        }
        for (int k = 1; k < m->normals.count; ++k) v.insert(v.end(), m->normals.a[k], m->normals.a[k] + 3);
        return v;
    };
    const auto before = snapshot();
    std::vector<std::vector<int>> corners;
    for (int k = 1; k < m->faces.count; ++k)
        corners.push_back({mesh_face_corner(m, &m->faces.a[k], 0), mesh_face_corner(m, &m->faces.a[k], 1),
                           mesh_face_corner(m, &m->faces.a[k], 2), mesh_face_corner(m, &m->faces.a[k], 3)});
    const int cn1 = m->faces.a[1].corner_normal[1], cn3 = m->faces.a[1].corner_normal[3];
    ASSERT_EQ(GK_ReverseMesh(m), 0);
    for (int k = 1; k < m->faces.count; ++k) {
        const GK_MESH_FACE* f = &m->faces.a[k];
        const auto& c = corners[k - 1];
        EXPECT_EQ(mesh_face_corner(m, f, 0), c[0]);
        EXPECT_EQ(mesh_face_corner(m, f, 1), c[3]);
        EXPECT_EQ(mesh_face_corner(m, f, 2), c[2]);
        EXPECT_EQ(mesh_face_corner(m, f, 3), c[1]);
        EXPECT_EQ(mesh_face_reversal_bit(f), 1);
        for (int i = 0; i < 4; ++i)  // the face sits on the side its direction bit names
            EXPECT_EQ(m->edges.a[f->edge[i]].face[mesh_face_edge_reversed(f, i)], k);
    }
    EXPECT_EQ(m->faces.a[1].corner_normal[1], cn3);
    EXPECT_EQ(m->faces.a[1].corner_normal[3], cn1);
    ASSERT_EQ(GK_ReverseMesh(m), 0);
    EXPECT_EQ(snapshot(), before);
    GK_DeleteMesh(&m);
}

TEST(MeshReverse, TriangleCornersBecome021)
{
    HandMesh h;
    GK_MESH* m = h.m;
    const int a = h.vertex(0, 0, 0, 0, 0), b = h.vertex(1, 0, 0, 1, 0), c = h.vertex(0, 1, 0, 0, 1);
    const int ab = GK_AddMeshEdge(m, a, b), cb = GK_AddMeshEdge(m, c, b), ca = GK_AddMeshEdge(m, c, a);
    const int f = GK_AddMeshFace(m, ab, cb, ca, 0, 0, 1, 0, 0);
    m->faces.a[f].corner_normal[1] = 7;
    GK_ReverseMesh(m);
    const GK_MESH_FACE* F = &m->faces.a[f];
    EXPECT_EQ(mesh_face_corner(m, F, 0), a);
    EXPECT_EQ(mesh_face_corner(m, F, 1), c);
    EXPECT_EQ(mesh_face_corner(m, F, 2), b);
    EXPECT_EQ(F->corner_normal[2], 7);
    EXPECT_EQ(F->edge[0], ca);
    EXPECT_EQ(F->edge[2], ab);
    EXPECT_EQ(mesh_face_is_triangle(F), 1);
}

// ---------------------------------------------------------- life cycle
int g_released = 0;
void count_release(void*)
{
    ++g_released;
}

int g_cancel_after = 0;
int cancel_query()
{
    return --g_cancel_after < 0 ? GK_CANCEL : GK_SUCCESS;
}

// A regular-grid mesh whose owner release is counted (the count starts
// at 0); the grid's parameter counts go to cu and cv.  Null on failure.
GK_MESH* owned_mesh(const GK_NURBSRF* s, int min_quads, int* cu, int* cv)
{
    GK_MESH_INPUT* in = nullptr;
    const GK_MESH_PARAMS p = grid_params(min_quads);
    if (GK_PrepareMeshInput(s, 0, 0, 0, 0, &p, &in) != 0) return nullptr;
    in->free_owner = count_release;
    *cu = in->count[0];
    *cv = in->count[1];
    GK_MESH* m = nullptr;
    GK_NewMesh(in, &m);
    gk_free(in);
    g_released = 0;
    return m;
}

TEST(MeshLifeCycle, FinishCompactsTheUntrimmedGrid)
{
    auto s = cylinder(2.0, 3.0);
    int cu = 0, cv = 0;
    GK_MESH* m = owned_mesh(&s->s, 30, &cu, &cv);
    ASSERT_NE(m, nullptr);
    double u0, u1, v0, v1;
    GK_GetNurbSrfDomain(&s->s, 0, &u0, &u1);
    GK_GetNurbSrfDomain(&s->s, 1, &v0, &v1);
    const int vertices = m->vertices.count;
    EXPECT_EQ(vertices - 1, cu * cv);
    EXPECT_EQ(GK_FinishMesh(&m), 0);
    EXPECT_EQ(g_released, 1);
    EXPECT_EQ(GK_FinishMesh(&m), 0);  // once
    EXPECT_EQ(GK_TrimMesh(m), 0);
    EXPECT_EQ(m->vertices.count, vertices);  // untrimmed: every vertex kept
    EXPECT_EQ(m->faces.count - 1, (cu - 1) * (cv - 1));
    EXPECT_EQ(m->ncell[0], 1);
    EXPECT_EQ(m->ncell[1], 1);
    EXPECT_EQ(m->quad_count, 1);
    double t0, t1;
    EXPECT_EQ(GK_GetMeshDomain(m, 0, &t0, &t1), 0);
    EXPECT_EQ(t0, u0);
    EXPECT_EQ(t1, u1);
    EXPECT_EQ(GK_GetMeshDomain(m, 1, &t0, nullptr), 0);
    EXPECT_EQ(t0, v0);
    const GK_MESH_QUAD* q = m->rows[0];
    EXPECT_EQ(m->vertices.a[q->corner[0]].u, u1);
    EXPECT_EQ(m->vertices.a[q->corner[0]].v, v1);
    EXPECT_EQ(m->vertices.a[q->corner[2]].u, u0);
    EXPECT_EQ(m->vertices.a[q->corner[2]].v, v0);
    int k = q->vertex_list, n = 0;
    for (; k; k = m->vertices.a[k].next_in_quad) EXPECT_EQ(k, ++n);
    EXPECT_EQ(n, vertices - 1);
    for (int e = 1; e < m->edges.count; ++e) {
        EXPECT_GE(mesh_edge_use_count(&m->edges.a[e]), 1);
        EXPECT_LE(mesh_edge_use_count(&m->edges.a[e]), 2);
    }
    GK_DeleteMesh(&m);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(g_released, 1);  // finishing released it already
}

TEST(MeshLifeCycle, DeleteReleasesTheOwnerOfAnUnfinishedMesh)
{
    auto s = cylinder(2.0, 3.0);
    int cu = 0, cv = 0;
    GK_MESH* m = owned_mesh(&s->s, 4, &cu, &cv);
    ASSERT_NE(m, nullptr);
    GK_DeleteMesh(&m);
    EXPECT_EQ(g_released, 1);
    GK_DeleteMesh(&m);
    GK_DeleteMesh(nullptr);
    EXPECT_EQ(GK_FinishMesh(nullptr), -1);
    EXPECT_EQ(GK_FinishMesh(&m), -1);
}

TEST(MeshLifeCycle, CancelBeforeCullingOrFacesLeavesTheMeshToDelete)
{
    auto s = cylinder(2.0, 3.0);
    for (int polls_allowed : {0, 1}) {
        GK_MESH* m = nullptr;
        ASSERT_EQ(make_mesh(&s->s, grid_params(6), &m), 0);
        g_cancel_after = polls_allowed;
        const GK_CANCEL_FUNC old = GK_SetCancelFunction(cancel_query);
        EXPECT_EQ(GK_FinishMesh(&m), GK_CANCEL) << polls_allowed;
        GK_SetCancelFunction(old);
        EXPECT_EQ(m->finished, 1);
        EXPECT_EQ(m->culled, polls_allowed);
        EXPECT_EQ(m->faces.count, 1);  // no face made
        EXPECT_EQ(GK_FinishMesh(&m), 0);  // marked finished: nothing more
        EXPECT_EQ(GK_TrimMesh(m), 0);
        GK_DeleteMesh(&m);
    }
}

TEST(MeshLifeCycle, KeepTreeIsBornFinished)
{
    auto s = cylinder(2.0, 3.0);
    GK_MESH_PARAMS p = grid_params(6);
    p.keep_tree = 1;
    GK_MESH* m = nullptr;
    ASSERT_EQ(make_mesh(&s->s, p, &m), 0);
    const int n0 = m->ncell[0];
    EXPECT_EQ(GK_FinishMesh(&m), 0);
    EXPECT_EQ(m->ncell[0], n0);
    EXPECT_EQ(m->faces.count, 1);
    EXPECT_EQ(GK_TrimMesh(m), 0);
    EXPECT_EQ(m->faces.count - 1, m->ncell[0] * m->ncell[1]);
    GK_DeleteMesh(&m);
}

// A cut mesh: an idle vertex (no edges) sits before a used one, so the
// used one moves down and every reference to it follows; a welded idle
// vertex stays; the idle vertex's point and normal go.
TEST(MeshLifeCycle, FinishAfterABoundaryRemovesIdleVertices)
{
    auto s = bilinear({0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0});
    GK_MESH* m = nullptr;
    ASSERT_EQ(make_mesh(&s->s, grid_params(4), &m), 0);
    ASSERT_EQ(GK_TriangulateMesh(m), 0);
    const double P[3] = {5, 5, 5}, Q[3] = {6, 6, 6}, N[3] = {0, 1, 0};
    const int idle = GK_AddMeshVertex(m, GK_AddMeshPoint(m, P), GK_AddMeshNormal(m, N), 0.5, 0.5);
    const int welded = GK_AddMeshVertex(m, GK_AddMeshPoint(m, Q), 0, 0.25, 0.25);
    m->vertices.a[welded].weld_id = 9;
    const int used = GK_AddMeshVertex(m, GK_AddMeshPoint(m, Q), 0, 0.75, 0.75);
    const int e = GK_AddMeshEdge(m, used, 1);
    const int b = mesh_add_boundary(m);
    ASSERT_EQ(b, 1);
    m->boundaries.a[b].vcnt = 2;
    m->boundaries.a[b].vi = static_cast<int*>(gk_alloc(2 * sizeof(int)));
    m->boundaries.a[b].vi[0] = used;
    m->boundaries.a[b].vi[1] = 1;
    m->sorted = m->culled = m->trimmed = 1;  // the trimming stages have run
    const int vertices = m->vertices.count, points = m->points.count, normals = m->normals.count;
    ASSERT_EQ(GK_FinishMesh(&m), 0);
    EXPECT_EQ(m->vertices.count, vertices - 1);
    EXPECT_EQ(m->points.count, points - 1);
    EXPECT_EQ(m->normals.count, normals - 1);
    EXPECT_EQ(m->vertices.a[idle].weld_id, 9);  // the welded one moved into the slot
    EXPECT_EQ(m->vertices.a[idle].u, 0.25);
    const int moved = used - 1;
    EXPECT_EQ(m->vertices.a[moved].u, 0.75);
    EXPECT_EQ(m->vertices.a[moved].index, moved);
    EXPECT_EQ(m->edges.a[e].vertex[0], moved);
    EXPECT_EQ(m->vertices.a[moved].first_out, e);
    EXPECT_EQ(m->boundaries.a[b].vi[0], moved);
    const double* X = m->points.a[m->vertices.a[moved].point];
    EXPECT_EQ(X[0], 6.0);
    for (int k = 1; k < idle; ++k) EXPECT_EQ(m->vertices.a[k].index, k);
    for (int k = 1; k < m->vertices.count; ++k) {
        EXPECT_LT(m->vertices.a[k].point, m->points.count);
        EXPECT_LT(m->vertices.a[k].normal, m->normals.count);
    }
    GK_DeleteMesh(&m);
}

// ------------------------------------------------------ input preparation
struct GridCase {
    const char* name;
    double length, width;  // a flat rectangle
    double max_aspect;
    int min_quads;
    int columns, rows;  // expected top quads
};

class MeshInputGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(MeshInputGrid, CountsFollowTheBalancingAndLimits)
{
    const GridCase& c = GetParam();
    auto s = bilinear({0, 0, 0, 0, c.width, 0, c.length, 0, 0, c.length, c.width, 0});
    GK_MESH_PARAMS p = grid_params(c.min_quads);
    p.max_aspect = c.max_aspect;
    GK_MESH_INPUT* in = nullptr;
    ASSERT_EQ(GK_PrepareMeshInput(&s->s, 0, 0, 0, 0, &p, &in), 0);
    EXPECT_EQ(in->count[0] - 1, c.columns);
    EXPECT_EQ(in->count[1] - 1, c.rows);
    EXPECT_NEAR(in->length[0], c.length, 1e-12);
    EXPECT_NEAR(in->length[1], c.width, 1e-12);
    // Equal arc length along a straight edge: equal steps in space.
    for (int i = 0; i < in->count[0]; ++i)
        EXPECT_NEAR(in->param[0][i], double(i) / c.columns, 1e-6) << i;
    EXPECT_EQ(in->param[0][0], 0.0);
    EXPECT_EQ(in->param[0][c.columns], 1.0);
    gk_free(in);
}

const GridCase kGridCases[] = {
    {"plane, one quad", 1, 1, 0.0, 1, 1, 1},
    {"strip, aspect 2", 10, 1, 2.0, 1, 5, 1},         // ceil(10 / (2 * 1))
    {"strip, aspect 1.2 acts as sqrt 2", 10, 1, 1.2, 1, 8, 1},
    {"strip, aspect 0.5 is off", 10, 1, 0.5, 1, 1, 1},
    {"square, minimum 2 adds a row first", 1, 1, 0.0, 2, 1, 2},
    {"square, minimum 3 then a column", 1, 1, 0.0, 3, 2, 2},
    {"strip, minimum grows the coarser direction", 4, 1, 0.0, 8, 4, 2},
};
INSTANTIATE_TEST_SUITE_P(Gk, MeshInputGrid, ::testing::ValuesIn(kGridCases), testsupport::RowName());

// A patch of 3 x 3 linear spans folded alike in u and v: equal counts and
// spacings, so the upper limit of 6 takes a row (v) away first.
TEST(MeshInput, UpperLimitOnEqualSpacingsRemovesARow)
{
    std::vector<double> cv;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) cv.insert(cv.end(), {double(i), double(j), 0.5 * (i % 2 + j % 2)});
    gktest::Surface grid(3, 0, 2, 2, 4, 4, cv, {0, 1, 2, 3}, {0, 1, 2, 3});
    GK_MESH_PARAMS p = grid_params(1);
    p.max_quads = 1000;
    GK_MESH_INPUT* in = nullptr;
    for (int limit : {0, 6}) {
        p.max_grid_quads = limit;
        ASSERT_EQ(GK_PrepareMeshInput(&grid.s, 0, 0, 0, 0, &p, &in), 0);
        EXPECT_EQ(in->count[0] - 1, 3) << limit;
        EXPECT_EQ(in->count[1] - 1, limit ? 2 : 3) << limit;
        gk_free(in);
    }
}

TEST(MeshInput, UpperLimitRemovesFromTheFinerDirection)
{
    auto s = torus(1.0, 4.0);
    GK_MESH_PARAMS p = grid_params(0);
    p.max_quads = 1000;  // the grid limit counts only below half of it
    p.max_grid_quads = 0;
    GK_MESH_INPUT* in = nullptr;
    ASSERT_EQ(GK_PrepareMeshInput(&s->s, 0, 0, 0, 0, &p, &in), 0);
    const int free_cells = (in->count[0] - 1) * (in->count[1] - 1);
    gk_free(in);
    p.max_grid_quads = 6;
    ASSERT_EQ(GK_PrepareMeshInput(&s->s, 0, 0, 0, 0, &p, &in), 0);
    EXPECT_GT(free_cells, 6);
    EXPECT_LE((in->count[0] - 1) * (in->count[1] - 1), 6);
    EXPECT_GE(in->count[0], in->count[1]);  // the long way round keeps more
    gk_free(in);
}

// A body of revolution bulging at a quarter and three quarters of its
// profile and pinched at the middle, closed at both poles: iso-curves at
// the poles would be points and the middle one the waist, so only the
// positions moved a quarter inwards see the bulges.
TEST(MeshInput, SingularSidesSampleAQuarterInwards)
{
    gktest::Curve profile(3, 0, 2, {0, 0, 0, 2, 0, 1, 1, 0, 2, 2, 0, 3, 0, 0, 4}, {0, 1, 2, 3, 4});
    GK_REVOLVE_INPUT rin{{0, 0, 0}, {0, 0, 1}, 0.0, 0.0, &profile.n};
    Srf s;
    ASSERT_EQ(GK_RevolveNurb(&rin, &s.s), 0);
    ASSERT_EQ(GK_IsNurbSrfSideSingular(&s.s, 2), 1);
    ASSERT_EQ(GK_IsNurbSrfSideSingular(&s.s, 4), 1);
    const GK_MESH_PARAMS p = grid_params(1);
    const int warnings = GK_GetWarningCount();
    GK_MESH_INPUT* in = nullptr;
    ASSERT_EQ(GK_PrepareMeshInput(&s.s, 0, 0, 0, 0, &p, &in), 0);
    EXPECT_EQ(in->bSing[1], 1);
    EXPECT_EQ(in->bSing[3], 1);
    EXPECT_EQ(in->bSing[0] + in->bSing[2], 0);
    EXPECT_EQ(in->closed[0], 1);
    // The flattened circle of radius 2 (20 degree segments), not radius 1.
    EXPECT_NEAR(in->length[0], 2 * 18 * 2.0 * std::sin(GK_PI / 18), 0.3);
    EXPECT_GT(in->length[0], 2 * GK_PI * 1.5);
    EXPECT_EQ(GK_GetWarningCount(), warnings);
    gk_free(in);
}

TEST(MeshInput, AngleLimitAndUnits)
{
    struct Case {
        int unit;
        double angle;
        double cos_angle;
    };
    const Case cases[] = {
        {1, 30.0, std::cos(GK_PI / 6)},  {2, 50.0, std::cos(GK_PI / 4)}, {0, 0.5, std::cos(0.5)},
        {1, 90.0, 0.0},  {1, 120.0, 0.0}, {1, 0.0, 0.0},
    };
    auto s = bilinear({0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0});
    for (const Case& c : cases) {
        GK_MESH_PARAMS p = grid_params(1);
        p.regular_grid = 0;
        p.angle_unit = c.unit;
        p.angle = c.angle;
        p.max_quads = 1001;
        p.height_ratio = 0.1;
        GK_MESH_INPUT* in = nullptr;
        ASSERT_EQ(GK_PrepareMeshInput(&s->s, 0, 0, 0, 0, &p, &in), 0);
        EXPECT_NEAR(in->cos_angle, c.cos_angle, 1e-15) << c.unit << " " << c.angle;
        EXPECT_EQ(in->max_quads, 500);
        EXPECT_EQ(in->max_depth, 0);
        EXPECT_EQ(in->height_ratio, 0.1);
        GK_MESH* m = nullptr;
        ASSERT_EQ(GK_NewMesh(in, &m), 0);
        EXPECT_EQ(m->cos_angle, c.cos_angle > 0 ? in->cos_angle : -2.0);
        EXPECT_EQ(m->ratio2, 0.1 * 0.1);
        EXPECT_EQ(m->max_edge2, 1e300);
        gk_free(in);
        GK_DeleteMesh(&m);
    }
}

// Flattening in gradians: a right angle is 100 gradians, so a 50-gradian
// tolerance gives a quarter circle two segments where 50 radians (taken
// as no limit below pi) would not.
TEST(MeshInput, GradiansFlattenAsGradians)
{
    auto s = cylinder(1.0, 0.01);
    int counts[2];
    for (int unit : {2, 0}) {
        GK_MESH_PARAMS p = grid_params(1);
        p.angle_unit = unit;
        p.angle = 50.0;
        GK_MESH_INPUT* in = nullptr;
        ASSERT_EQ(GK_PrepareMeshInput(&s->s, 0, 0, 0, 0, &p, &in), 0);
        counts[unit ? 0 : 1] = in->count[0] - 1;
        gk_free(in);
    }
    EXPECT_GE(counts[0], 8);
    EXPECT_LT(counts[1], counts[0]);
}

TEST(MeshInput, SubRectangleCutsSeamAndPole)
{
    auto s = sphere(10.0);
    double u0, u1, v0, v1;
    GK_GetNurbSrfDomain(&s->s, 0, &u0, &u1);
    GK_GetNurbSrfDomain(&s->s, 1, &v0, &v1);
    GK_MESH_INPUT* in = nullptr;
    const GK_MESH_PARAMS p = grid_params(4);
    const double um = 0.5 * (u0 + u1), vm = 0.5 * (v0 + v1);
    ASSERT_EQ(GK_PrepareMeshInput(&s->s, u0, um, v0, vm, &p, &in), 0);
    EXPECT_EQ(in->closed[0], 0);
    EXPECT_EQ(in->bSing[3], 1);  // south pole kept
    EXPECT_EQ(in->bSing[1], 0);
    EXPECT_EQ(in->param[0][in->count[0] - 1], um);
    EXPECT_EQ(in->param[1][in->count[1] - 1], vm);
    gk_free(in);
}

// All v-running iso-curves are points: that direction gets one interval
// and the balancing does not divide by its zero spacing.
TEST(MeshInput, DirectionOfNoLengthGetsOneInterval)
{
    gktest::Surface flat(3, 0, 2, 2, 3, 2, {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 3, 1, 0, 3, 1, 0},
                         {0, 1, 2}, {0, 1});
    GK_MESH_PARAMS p = grid_params(1);
    p.max_aspect = 2.0;
    GK_MESH_INPUT* in = nullptr;
    ASSERT_EQ(GK_PrepareMeshInput(&flat.s, 0, 0, 0, 0, &p, &in), 0);
    EXPECT_EQ(in->count[1], 2);
    EXPECT_EQ(in->length[1], 0.0);
    EXPECT_GE(in->count[0], 2);
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i + 1 < in->count[d]; ++i) EXPECT_LT(in->param[d][i], in->param[d][i + 1]);
    gk_free(in);
}

// The weights 1, -1, 1 across u put the middle of the surface at
// infinity: the v-running iso-curve there fails to flatten and the
// u-running ones have no finite arc length.  Both directions get equal
// parameter steps with warnings, in no time.
TEST(MeshInput, CurvesThroughInfinityGiveEqualSteps)
{
    std::vector<double> cv;
    const double w[3] = {1, -1, 1}, x[3] = {0, -1, 2};
    for (int i = 0; i < 3; ++i)
        for (double y : {0.0, 0.1, 1.0}) cv.insert(cv.end(), {w[i] * x[i], w[i] * (y + i), 0.0, w[i]});
    gktest::Surface s(3, 1, 3, 2, 3, 3, cv, {0, 0, 1, 1}, {0, 0.5, 1});
    GK_MESH_PARAMS p = grid_params(40);
    const int warnings = GK_GetWarningCount();
    GK_MESH_INPUT* in = nullptr;
    ASSERT_EQ(GK_PrepareMeshInput(&s.s, 0, 0, 0, 0, &p, &in), 0);
    EXPECT_EQ(GK_GetWarningCount(), warnings + 2);
    const int n = in->count[0] - 1;
    ASSERT_GE(n, 2);
    for (int i = 0; i <= n; ++i) EXPECT_NEAR(in->param[0][i], double(i) / n, 1e-15) << i;
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i + 1 < in->count[d]; ++i) EXPECT_LT(in->param[d][i], in->param[d][i + 1]);
    gk_free(in);
}

// Control points near the largest double: the flattened iso-curves are
// finite but their lengths overflow.  The input still gets counts within
// the limits and increasing parameters.
TEST(MeshInput, LengthsThatOverflowStillGiveAGrid)
{
    const double big = 1.5e308;
    gktest::Surface s(3, 0, 2, 2, 2, 2, {-big, 0, 0, big, 0, 0, -big, 1, 0, big, 1, 0}, {0, 1},
                      {0, 1});
    GK_MESH_PARAMS p = grid_params(40);
    GK_MESH_INPUT* in = nullptr;
    ASSERT_EQ(GK_PrepareMeshInput(&s.s, 0, 0, 0, 0, &p, &in), 0);
    for (int d = 0; d < 2; ++d) {
        EXPECT_GE(in->count[d], 2) << d;
        EXPECT_LE(in->count[d], 1000) << d;
        for (int i = 0; i + 1 < in->count[d]; ++i) EXPECT_LT(in->param[d][i], in->param[d][i + 1]);
    }
    gk_free(in);
}

TEST(MeshInput, PointEvaluatorFailurePassesOn)
{
    std::vector<double> cv;
    const double w[3] = {1, -1, 1}, x[3] = {0, -1, 2};
    for (int i = 0; i < 3; ++i)
        for (double y : {0.0, 1.0}) cv.insert(cv.end(), {w[i] * x[i], w[i] * (y + i), 0.0, w[i]});
    gktest::Surface s(3, 1, 3, 2, 3, 2, cv, {0, 0, 1, 1}, {0, 1});
    const double u[3] = {0, 0.5, 1}, v[2] = {0, 1};  // u = 0.5 has weight 0
    GK_MESH_INPUT* in = GK_NewMeshInput(1, 2, 0, 1, 0, 1, u, v, &s.s);
    in->owner = &s.s;
    in->eval_point = mesh_eval_point;
    GK_MESH* m = reinterpret_cast<GK_MESH*>(in);
    EXPECT_EQ(GK_NewMesh(in, &m), -1);
    EXPECT_EQ(m, reinterpret_cast<GK_MESH*>(in));
    gk_free(in);
}

TEST(MeshInput, Refusals)
{
    gktest::ReportCapture cap;
    auto s = sphere(1.0);
    const GK_MESH_PARAMS p = grid_params(1);
    EXPECT_EQ(GK_PrepareMeshInput(&s->s, 0, 0, 0, 0, &p, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: !ppInput"));
    // A zero weight on the north side.
    GK_MESH_INPUT* in = reinterpret_cast<GK_MESH_INPUT*>(&cap);
    const int nv = s->s.cv_count[1];
    for (int i = 0; i < s->s.cv_count[0]; ++i)
        for (int c = 0; c < 4; ++c) s->s.cv[(i * nv + nv - 1) * 4 + c] = 0.0;
    EXPECT_EQ(GK_PrepareMeshInput(&s->s, 0, 0, 0, 0, &p, &in), GK_ILLEGAL_INPUT);
    EXPECT_EQ(in, nullptr);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: bSing[i] < 0"));

    // A grid whose parameters do not increase makes no mesh.
    in = GK_NewMeshInput(2, 2, 1.0, 1.0, 0.0, 1.0, nullptr, nullptr, nullptr);
    in->eval_point = mesh_eval_point;
    GK_MESH* m = reinterpret_cast<GK_MESH*>(&cap);
    EXPECT_EQ(GK_NewMesh(in, &m), GK_ILLEGAL_INPUT);
    EXPECT_EQ(m, reinterpret_cast<GK_MESH*>(&cap));
    gk_free(in);
}

TEST(MeshInput, NewInputCopiesOrSteps)
{
    const double u[3] = {0, 0.1, 2}, v[2] = {-1, 1};
    GK_MESH_INPUT* in = GK_NewMeshInput(1, 2, 0, 9, 0, 9, u, v, nullptr);
    EXPECT_EQ(in->count[0], 3);
    EXPECT_EQ(in->count[1], 2);
    EXPECT_EQ(in->param[0][1], 0.1);
    EXPECT_EQ(in->param[1][0], -1.0);
    EXPECT_EQ(in->iso_cv[0], nullptr);
    gk_free(in);
    in = GK_NewMeshInput(3, 7, 0.1, 0.7, -1, 2, nullptr, nullptr, nullptr);
    EXPECT_EQ(in->param[0][7], 0.7);
    EXPECT_NEAR(in->param[0][3], 0.1 + 0.6 * 3 / 7, 1e-15);
    EXPECT_EQ(in->param[1][3], 2.0);
    gk_free(in);
    in = GK_NewMeshInput(1, 2, 0, 4, 0, 1, u, nullptr, nullptr);  // both or none
    EXPECT_EQ(in->param[0][1], 2.0);
    gk_free(in);
    EXPECT_EQ(GK_NewMeshInput(0, 3, 0, 1, 0, 1, nullptr, nullptr, nullptr), nullptr);
}

// ---------------------------------------------------- regular-grid meshes
enum Shape { kSphere, kSphereT, kCylinder, kTorus, kPlane };

struct ShapeCase {
    const char* name;
    Shape shape;
    int min_quads;
    bool use_point_evaluator;
};

std::unique_ptr<Srf> make_shape(Shape s)
{
    switch (s) {
    case kSphere: return sphere(10.0);
    case kSphereT: {
        auto t = sphere(10.0);  // poles on the west and east sides
        GK_TransposeNurbSrf(&t->s);
        return t;
    }
    case kCylinder: return cylinder(2.0, 3.0);
    case kTorus: return torus(1.0, 4.0);
    case kPlane: break;
    }
    return bilinear({0, 0, 0, 0, 2, 1, 3, 0, 0.5, 3, 2, 1.5}, 1.0, 2.0);
}

// The closed-form unit normal up to its sign.
void closed_normal(Shape s, const double* P, double* N)
{
    double c[3] = {0, 0, 0};
    if (s == kCylinder) c[2] = P[2];
    if (s == kTorus) {
        const double rho = std::hypot(P[0], P[1]);
        c[0] = 4.0 * P[0] / rho, c[1] = 4.0 * P[1] / rho;
    }
    if (s == kPlane) {
        // Both edge vectors of the patch lie in the plane x = ... : normal
        // from two of its corners' differences.
        const double a[3] = {3, 0, 0.5}, b[3] = {0, 2, 1};
        N[0] = a[1] * b[2] - a[2] * b[1], N[1] = a[2] * b[0] - a[0] * b[2], N[2] = a[0] * b[1] - a[1] * b[0];
    } else {
        for (int i = 0; i < 3; ++i) N[i] = P[i] - c[i];
    }
    const double l = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    for (int i = 0; i < 3; ++i) N[i] /= l;
}

class MeshGrid : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(MeshGrid, PointsAndNormalsLieOnTheSurface)
{
    const ShapeCase& c = GetParam();
    auto s = make_shape(c.shape);
    GK_MESH_INPUT* in = nullptr;
    const GK_MESH_PARAMS p = grid_params(c.min_quads);
    ASSERT_EQ(GK_PrepareMeshInput(&s->s, 0, 0, 0, 0, &p, &in), 0);
    if (c.use_point_evaluator) in->eval_grid = nullptr;
    GK_MESH* m = nullptr;
    ASSERT_EQ(GK_NewMesh(in, &m), 0);
    gk_free(in);
    ASSERT_EQ(GK_FinishMesh(&m), 0);
    double sign = 0.0;
    for (int k = 1; k < m->vertices.count; ++k) {
        const GK_MESH_VERTEX& v = m->vertices.a[k];
        double P[3], N[3], C[3];
        ASSERT_GE(GK_EvNurbSrfNormal(&s->s, nullptr, v.u, v.v, 1, P, nullptr, nullptr, N), 0);
        const double* X = m->points.a[v.point];
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(X[i], P[i], 1e-12 * 10) << c.name << " vertex " << k;
        ASSERT_GT(v.normal, 0) << c.name << " vertex " << k;
        const double* Y = m->normals.a[v.normal];
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(Y[i], N[i], 1e-12) << c.name << " vertex " << k;
        closed_normal(c.shape, X, C);
        const double dot = C[0] * Y[0] + C[1] * Y[1] + C[2] * Y[2];
        if (sign == 0.0) sign = dot > 0 ? 1.0 : -1.0;
        EXPECT_NEAR(dot, sign, 1e-12) << c.name << " vertex " << k;
    }
    GK_DeleteMesh(&m);
}

// Closed surfaces give a closed, consistently oriented triangle set keyed
// by point index, each triangle facing the side of the surface normals at
// its corners, and the other side after a reversal; edges on the domain's
// sides are used by one face, all others by two.
TEST_P(MeshGrid, TrianglesCloseUpAndFaceTheNormal)
{
    const ShapeCase& c = GetParam();
    auto s = make_shape(c.shape);
    GK_MESH* m = nullptr;
    ASSERT_EQ(make_mesh(&s->s, grid_params(c.min_quads), &m), 0);
    ASSERT_EQ(GK_FinishMesh(&m), 0);
    for (int e = 1; e < m->edges.count; ++e) {
        const GK_MESH_EDGE& E = m->edges.a[e];
        const GK_MESH_VERTEX &a = m->vertices.a[E.vertex[0]], &b = m->vertices.a[E.vertex[1]];
        double u0, u1, v0, v1;
        GK_GetMeshDomain(m, 0, &u0, &u1);
        GK_GetMeshDomain(m, 1, &v0, &v1);
        const bool on_domain = (a.u == b.u && (a.u == u0 || a.u == u1)) || (a.v == b.v && (a.v == v0 || a.v == v1));
        EXPECT_EQ(mesh_edge_use_count(&E), on_domain ? 1 : 2) << c.name << " edge " << e;
    }
    for (int pass = 0; pass < 2; ++pass) {
        const double side = pass == 0 ? 1.0 : -1.0;
        const auto tris = triangles(m);
        ASSERT_FALSE(tris.empty());
        std::map<std::pair<int, int>, int> directed;
        for (const auto& t : tris) {
            const double* P[3];
            for (int i = 0; i < 3; ++i) P[i] = m->points.a[m->vertices.a[t[i]].point];
            const double a[3] = {P[1][0] - P[0][0], P[1][1] - P[0][1], P[1][2] - P[0][2]};
            const double b[3] = {P[2][0] - P[0][0], P[2][1] - P[0][1], P[2][2] - P[0][2]};
            const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            for (int i = 0; i < 3; ++i) {
                const GK_MESH_VERTEX& v = m->vertices.a[t[i]];
                double N[3];
                GK_EvNurbSrfNormal(&s->s, nullptr, v.u, v.v, 1, nullptr, nullptr, nullptr, N);
                EXPECT_GT(side * (n[0] * N[0] + n[1] * N[1] + n[2] * N[2]), 0.0) << c.name << " pass " << pass;
                const double* M = m->normals.a[v.normal];  // the mesh's own normals follow
                EXPECT_GT(n[0] * M[0] + n[1] * M[1] + n[2] * M[2], 0.0) << c.name << " pass " << pass;
                ++directed[{v.point, m->vertices.a[t[(i + 1) % 3]].point}];
            }
        }
        if (c.shape == kTorus || c.shape == kSphere || c.shape == kSphereT)
            for (const auto& [edge, n] : directed) {
                EXPECT_EQ(n, 1) << c.name;
                EXPECT_EQ(directed.count({edge.second, edge.first}), 1u) << c.name << " open edge";
            }
        GK_ReverseMesh(m);
    }
    GK_DeleteMesh(&m);
}

TEST(MeshGridSeams, SeamsAndPolesSharePoints)
{
    auto s = sphere(10.0);
    GK_MESH* m = nullptr;
    ASSERT_EQ(make_mesh(&s->s, grid_params(40), &m), 0);
    const int cu = m->ncell[0] + 1, cv = m->ncell[1] + 1;
    auto vx = [&](int i, int j) { return m->vertices.a[1 + i * cv + j]; };
    EXPECT_EQ(m->closed[0], 1);
    EXPECT_EQ(m->sing_vertex[1], 1 + cv - 1);
    EXPECT_EQ(m->sing_vertex[3], 1);
    EXPECT_EQ(m->sing_vertex[0] + m->sing_vertex[2], 0);
    for (int i = 0; i < cu; ++i) {
        EXPECT_EQ(vx(i, 0).point, vx(0, 0).point);
        EXPECT_EQ(vx(i, cv - 1).point, vx(0, cv - 1).point);
    }
    for (int j = 0; j < cv; ++j) EXPECT_EQ(vx(cu - 1, j).point, vx(0, j).point);
    // Pole vertices keep normals of their own, all the pole's normal.
    const double* N = m->normals.a[vx(3, cv - 1).normal];
    EXPECT_NEAR(std::fabs(N[2]), 1.0, 1e-12);
    EXPECT_EQ(m->rows[m->ncell[0] - 1][0].neighbour[0], &m->rows[0][0]);
    EXPECT_EQ(m->rows[0][0].neighbour[2], &m->rows[m->ncell[0] - 1][0]);
    EXPECT_EQ(m->rows[0][0].neighbour[3], nullptr);
    GK_DeleteMesh(&m);
}

// A periodic tube (uniform cubic, wrapped control points) shares normals
// across its seam too.
TEST(MeshGridSeams, PeriodicSeamSharesNormals)
{
    const int n = 9;  // 6 distinct CVs around, 3 wrapped
    std::vector<double> cv;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < 2; ++j) {
            const double a = 2 * GK_PI * (i % 6) / 6;
            cv.insert(cv.end(), {std::cos(a), std::sin(a), double(j)});
        }
    std::vector<double> ku;
    for (int i = 0; i < 4 + n - 2; ++i) ku.push_back(i - 2.0);
    gktest::Surface tube(3, 0, 4, 2, n, 2, cv, ku, {0, 1});
    ASSERT_EQ(GK_IsNurbSrfClosed(&tube.s, 0), 2);
    GK_MESH* m = nullptr;
    ASSERT_EQ(make_mesh(&tube.s, grid_params(12), &m), 0);
    const int cu = m->ncell[0] + 1, cv2 = m->ncell[1] + 1;
    for (int j = 0; j < cv2; ++j) {
        const GK_MESH_VERTEX &a = m->vertices.a[1 + j], &b = m->vertices.a[1 + (cu - 1) * cv2 + j];
        EXPECT_EQ(a.point, b.point);
        EXPECT_EQ(a.normal, b.normal);
    }
    GK_DeleteMesh(&m);
}

// The south side runs out and back to its start (a loop, not a pole):
// its two domain corners are one place, so they share one point; the
// side's other vertices keep theirs.
TEST(MeshGridSeams, EqualDomainCornersShareAPoint)
{
    gktest::Surface loop(3, 0, 3, 2, 3, 2, {0, 0, 0, 0, 0, 1, 2, 1, 0, 2, 1, 1, 0, 0, 0, 1, 0, 1},
                         {0, 0, 1, 1}, {0, 1});
    ASSERT_EQ(GK_IsNurbSrfSideSingular(&loop.s, 4), 0);
    GK_MESH* m = nullptr;
    ASSERT_EQ(make_mesh(&loop.s, grid_params(4), &m), 0);
    const int cu = m->ncell[0] + 1, cv = m->ncell[1] + 1;
    auto vx = [&](int i, int j) { return m->vertices.a[1 + i * cv + j]; };
    EXPECT_EQ(vx(cu - 1, 0).point, vx(0, 0).point);
    EXPECT_NE(vx(cu - 1, cv - 1).point, vx(0, cv - 1).point);
    EXPECT_NE(vx(1, 0).point, vx(0, 0).point);
    EXPECT_NE(vx(0, cv - 1).point, vx(0, 0).point);
    GK_DeleteMesh(&m);
}

// Grid points stored by the evaluator under test, in call order.
struct StoredGridPoint {
    int i, j;
    double P[3], N[3];
};
std::vector<StoredGridPoint> g_stored_mesh_test;

int store_grid_point_mesh_test(GK_MESH*, int i, int j, const double* P, const double* N)
{
    g_stored_mesh_test.push_back({i, j, {P[0], P[1], P[2]}, {N[0], N[1], N[2]}});
    return 0;
}

// A surface whose domain is one parameter value in one direction (equal
// knots): its basis has no span to divide by.  The grid evaluator stores
// every grid point once, finite, equal to what the point evaluator gives
// there (the origin and no normal), with the empty direction either way
// round.
TEST(MeshGridEval, EmptyDomainGivesThePointEvaluatorsAnswer)
{
    for (int transposed = 0; transposed < 2; ++transposed) {
        gktest::Surface flat(3, 0, 2, 2, 2, 2, {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0}, {1, 1}, {0, 1});
        double empty[2] = {1, 1}, whole[4] = {0, 0.25, 0.5, 1};
        double* param[2] = {empty, whole};
        int count[2] = {2, 4};
        if (transposed) {
            ASSERT_EQ(GK_TransposeNurbSrf(&flat.s), 0);
            std::swap(param[0], param[1]);
            std::swap(count[0], count[1]);
        }
        g_stored_mesh_test.clear();
        ASSERT_EQ(mesh_eval_grid(&flat.s, count, param, nullptr, store_grid_point_mesh_test), 0) << transposed;
        std::map<std::pair<int, int>, int> seen;
        for (const StoredGridPoint& g : g_stored_mesh_test) {
            ++seen[{g.i, g.j}];
            double P[3], N[3];
            ASSERT_EQ(mesh_eval_point(&flat.s, param[0][g.i], param[1][g.j], 1, P, N), 0);
            for (int c = 0; c < 3; ++c) {
                EXPECT_TRUE(std::isfinite(g.P[c]) && std::isfinite(g.N[c])) << transposed;
                EXPECT_EQ(g.P[c], P[c]) << transposed << " at " << g.i << "," << g.j;
                EXPECT_EQ(g.N[c], N[c]) << transposed << " at " << g.i << "," << g.j;
            }
        }
        EXPECT_EQ(static_cast<int>(seen.size()), count[0] * count[1]) << transposed;
        for (const auto& [ij, n] : seen) EXPECT_EQ(n, 1) << transposed;
    }
}

const ShapeCase kShapes[] = {
    {"sphere", kSphere, 60, false},
    {"sphere, point evaluator", kSphere, 60, true},
    {"sphere, transposed", kSphereT, 60, false},
    {"cylinder", kCylinder, 24, false},
    {"torus", kTorus, 48, false},
    {"torus, point evaluator", kTorus, 48, true},
    {"plane", kPlane, 6, false},
};
INSTANTIATE_TEST_SUITE_P(Gk, MeshGrid, ::testing::ValuesIn(kShapes), testsupport::RowName());

}  // namespace

}  // namespace gk_mesh_test
