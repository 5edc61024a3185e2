// mesh_tree.cpp - the top grid of a mesh: layout, evaluation, singular
// sides and seams; and the walk over the leaves.
#include "gk/mesh_tree.h"

#include <cstring>

#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/gkmath.h"

namespace {

// Grid vertex (i, j): the vertices are made column by column.
int grid_vertex(const GK_MESH* m, int i, int j)
{
    return 1 + i * (m->ncell[1] + 1) + j;
}

int store_grid_point(GK_MESH* m, int i, int j, const double* P, const double* N)
{
    const int p = GK_AddMeshPoint(m, P);
    if (p < 0) return p;
    int n = 0;
    if (N[0] != 0.0 || N[1] != 0.0 || N[2] != 0.0) {
        n = GK_AddMeshNormal(m, N);
        if (n < 0) {
            --m->points.count;  // the point goes with its vertex's normal
            return n;
        }
    }
    GK_MESH_VERTEX& v = m->vertices.a[grid_vertex(m, i, j)];
    v.point = p;
    v.normal = n;
    return GK_SUCCESS;
}

int leaf_walk(GK_MESH* m, GK_MESH_QUAD* q, void* arg, GK_MESH_LEAF_FUNC fn)
{
    if (!q->child[0]) return fn(m, q, arg);
    for (GK_MESH_QUAD* c : q->child) {
        const int rc = leaf_walk(m, c, arg, fn);
        if (rc) return rc;
    }
    return 0;
}

}  // namespace

int GK_ForEachMeshLeaf(GK_MESH* pMesh, void* arg, GK_MESH_LEAF_FUNC fn)
{
    for (int i = 0; i < pMesh->ncell[0]; ++i)
        for (int j = 0; j < pMesh->ncell[1]; ++j) {
            const int rc = leaf_walk(pMesh, &pMesh->rows[i][j], arg, fn);
            if (rc) return rc;
        }
    return 0;
}

int GK_NewMesh(const GK_MESH_INPUT* pInput, GK_MESH** ppMesh)
{
    GK_MeshSeconds();
    if (!pInput || !ppMesh || pInput->count[0] < 2 || pInput->count[1] < 2 || !pInput->param[0] ||
        !pInput->param[1] || (!pInput->eval_grid && !pInput->eval_point))
        return GK_ILLEGAL("!pInput || !ppMesh || pInput->count[d] < 2 || no evaluator");
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i + 1 < pInput->count[d]; ++i)
            if (!(pInput->param[d][i] < pInput->param[d][i + 1]))
                return GK_ILLEGAL("grid parameters do not strictly increase");
    const int cu = pInput->count[0], cv = pInput->count[1];
    const int n0 = cu - 1, n1 = cv - 1;
    const long long grid_points = static_cast<long long>(cu) * cv;
    if (grid_points > 0x3FFFFFFF / 2) return GK_OUT_OF_MEMORY;
    GK_MESH* m = static_cast<GK_MESH*>(gk_alloc_zero(1, mesh_block_size(n0, n1, nullptr)));
    if (!m) return GK_OUT_OF_MEMORY;
    m->ncell[0] = n0;
    m->ncell[1] = n1;
    mesh_set_rows(m);
    m->boundaries.count = m->vertices.count = m->edges.count = m->faces.count = 1;
    m->points.count = m->normals.count = 1;
    m->quad_count = n0 * n1;
    m->owner = pInput->owner;
    m->free_owner = pInput->free_owner;
    m->eval_point = pInput->eval_point;
    m->quad_test = pInput->quad_test;
    m->seconds[GK_MESH_TIME_PREPARE] = pInput->prep_seconds;
    for (int d = 0; d < 2; ++d) m->closed[d] = pInput->closed[d] > 0 ? pInput->closed[d] : 0;
    const double c = pInput->cos_angle;
    m->cos_angle = c > 0.0 && c < 1.0 ? c : -2.0;
    const double r = pInput->height_ratio;
    m->ratio2 = r > 0.0 && r < 1.0 ? r * r : 1.0;
    const double e = pInput->max_edge, h = pInput->max_height;
    m->max_edge2 = e > 0.0 && e < 1e150 ? e * e : 1e300;
    m->max_height2 = h > 0.0 && h < 1e150 ? h * h : 1e300;

    GK_MESH** owner_of_failure = &m;
    auto fail = [&](int rc) {
        m->owner = nullptr;  // the caller still owns it
        GK_DeleteMesh(owner_of_failure);
        return rc;
    };
    // Neighbours across the grid; the seams come after the evaluation.
    for (int i = 0; i < n0; ++i)
        for (int j = 0; j < n1; ++j) {
            GK_MESH_QUAD& q = m->rows[i][j];
            if (i + 1 < n0) q.neighbour[0] = &m->rows[i + 1][j];
            if (j + 1 < n1) q.neighbour[1] = &m->rows[i][j + 1];
            if (i > 0) q.neighbour[2] = &m->rows[i - 1][j];
            if (j > 0) q.neighbour[3] = &m->rows[i][j - 1];
        }
    for (int d = 0; d < 2; ++d) {
        m->param[d] = static_cast<double*>(gk_alloc(static_cast<std::size_t>(pInput->count[d]) * sizeof(double)));
        if (!m->param[d]) return fail(GK_OUT_OF_MEMORY);
        std::memcpy(m->param[d], pInput->param[d], static_cast<std::size_t>(pInput->count[d]) * sizeof(double));
    }
    // Grid vertices, each a corner of up to four top quads.
    const int vcap = static_cast<int>(2 * grid_points + 2);
    m->vertices.a = static_cast<GK_MESH_VERTEX*>(gk_alloc_zero(static_cast<std::size_t>(vcap), sizeof(GK_MESH_VERTEX)));
    if (!m->vertices.a) return fail(GK_OUT_OF_MEMORY);
    m->vertices.capacity = vcap;
    for (int i = 0; i < cu; ++i)
        for (int j = 0; j < cv; ++j) {
            const int k = GK_AddMeshVertex(m, 0, 0, m->param[0][i], m->param[1][j]);
            if (i < n0 && j < n1) m->rows[i][j].corner[2] = k;
            if (i > 0 && j < n1) m->rows[i - 1][j].corner[3] = k;
            if (i < n0 && j > 0) m->rows[i][j - 1].corner[1] = k;
            if (i > 0 && j > 0) m->rows[i - 1][j - 1].corner[0] = k;
        }
    m->seconds[GK_MESH_TIME_GRID] += GK_MeshSeconds();
    int rc = GK_SUCCESS;
    if (pInput->eval_grid) {
        rc = pInput->eval_grid(pInput->owner, pInput->count, pInput->param, m, store_grid_point);
    } else {
        for (int i = 0; i < cu && rc >= 0; ++i)
            for (int j = 0; j < cv && rc >= 0; ++j) {
                const int quadrant = i == n0 ? (j == n1 ? 3 : 2) : (j == n1 ? 4 : 1);
                double P[3], N[3] = {0, 0, 0};
                rc = pInput->eval_point(pInput->owner, m->param[0][i], m->param[1][j], quadrant, P, N);
                if (rc >= 0) rc = store_grid_point(m, i, j, P, N);
            }
    }
    if (rc < 0) return fail(rc);
    GK_MESH_VERTEX* V = m->vertices.a;
    // Singular sides: every grid vertex of the side takes one point.
    for (int k = 0; k < 4; ++k) {
        if (!pInput->bSing[k]) continue;
        const bool along_v = k == 0 || k == 2;
        const int fixed = k == 0 ? n0 : k == 1 ? n1 : 0;
        const int first = along_v ? grid_vertex(m, fixed, 0) : grid_vertex(m, 0, fixed);
        m->sing_vertex[k] = first;
        for (int t = 0; t < (along_v ? cv : cu); ++t)
            V[along_v ? grid_vertex(m, fixed, t) : grid_vertex(m, t, fixed)].point = V[first].point;
    }
    // Closed directions: the end side shares the start side's points (and
    // normals when periodic), and the quads see each other across the seam.
    if (m->closed[0] >= 1) {
        for (int j = 0; j < n1; ++j) {
            m->rows[n0 - 1][j].neighbour[0] = &m->rows[0][j];
            m->rows[0][j].neighbour[2] = &m->rows[n0 - 1][j];
        }
        for (int j = 0; j < cv; ++j) {
            GK_MESH_VERTEX& a = V[grid_vertex(m, n0, j)];
            const GK_MESH_VERTEX& b = V[grid_vertex(m, 0, j)];
            a.point = b.point;
            if (m->closed[0] >= 2) a.normal = b.normal;
        }
    }
    if (m->closed[1] >= 1) {
        for (int i = 0; i < n0; ++i) {
            m->rows[i][n1 - 1].neighbour[1] = &m->rows[i][0];
            m->rows[i][0].neighbour[3] = &m->rows[i][n1 - 1];
        }
        for (int i = 0; i < cu; ++i) {
            GK_MESH_VERTEX& a = V[grid_vertex(m, i, n1)];
            const GK_MESH_VERTEX& b = V[grid_vertex(m, i, 0)];
            a.point = b.point;
            if (m->closed[1] >= 2) a.normal = b.normal;
        }
    }
    // Domain corners at one place share one point.
    const int corner[4] = {grid_vertex(m, n0, n1), grid_vertex(m, 0, n1), grid_vertex(m, 0, 0),
                           grid_vertex(m, n0, 0)};
    for (int k = 0; k < 4; ++k) {
        GK_MESH_VERTEX& a = V[corner[k]];
        GK_MESH_VERTEX& b = V[corner[(k + 1) % 4]];
        if (a.point != b.point &&
            GK_IsEqualPoint(3, m->points.a[a.point], m->points.a[b.point]))
            b.point = a.point;
    }
    m->seconds[GK_MESH_TIME_GRID] += GK_MeshSeconds();
    // Refinement and seam stitching belong to the quad tree; a top grid is
    // the whole mesh at depth 1.
    if (pInput->keep_tree) m->finished = 1;
    m->split_quads = m->quad_count - n0 * n1;
    m->seconds[GK_MESH_TIME_REFINE] += GK_MeshSeconds();
    *ppMesh = m;
    return GK_SUCCESS;
}
