// mesh_tree.cpp - the top grid of a mesh: layout, evaluation, singular
// sides and seams; and the walk over the leaves.
#include "gk/mesh_tree.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/gkmath.h"
#include "gk/knot.h"
#include "gk/meshin.h"
#include "gk/nurb_ev.h"

namespace {

// Grid vertex (i, j): the vertices are made column by column.
int grid_vertex(const GK_MESH* m, int i, int j)
{
    // Index 0 stands for "no vertex", so the grid starts at 1. With ncell[1] = 3, vertex (2, 1) is
    // 1 + 2 * 4 + 1 = 10. This holds because GK_NewMesh adds the grid vertices first, with j
    // running fastest.
    return 1 + i * (m->ncell[1] + 1) + j;
}

// Stores the evaluated point and normal of a grid vertex that already exists. GK_NewMesh calls it
// itself or hands it to eval_grid as the callback; a negative return is a failure.
int store_grid_point(GK_MESH* m, int i, int j, const double* P, const double* N)
{
    const int p = GK_AddMeshPoint(m, P);
    if (p < 0) return p;
    int n = 0;
    // A zero normal is not stored: the vertex keeps normal index 0, which GK_GetQuadCorners reads
    // back as (0, 0, 0).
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

// Depth first, children in the order 0 to 3. A nonzero result of fn ends the whole walk and is
// handed up unchanged.
int leaf_walk(GK_MESH* m, GK_MESH_QUAD* q, void* arg, GK_MESH_LEAF_FUNC fn)
{
    // The four child pointers are set together at the end of a split, so child[0] alone tells a
    // leaf from a split quad.
    if (!q->child[0]) return fn(m, q, arg);
    for (GK_MESH_QUAD* c : q->child) {
        const int rc = leaf_walk(m, c, arg, fn);
        if (rc) return rc;
    }
    return 0;
}


constexpr int kPoolBlock = 1000;
constexpr int kPoolFirst = 64;
// The bit just above the low four bits of flags, which hold the code that GK_SplitMeshQuad hands
// down from the children of a top quad.
constexpr std::uint32_t kFinal = 1u << 4;

const GK_MESH_VERTEX& vtx(const GK_MESH* m, int k)
{
    return m->vertices.a[k];
}

// Split point of a quad with children: corner 2 of child 0.
const GK_MESH_VERTEX& split_vertex(const GK_MESH* m, const GK_MESH_QUAD* q)
{
    // That corner is the centre vertex made by the split. Calling this for a leaf would follow a
    // null child.
    return vtx(m, q->child[0]->corner[2]);
}

// The child holding (u, v): values below the split point go to the lower
// and left children, equal ones to the upper and right.
GK_MESH_QUAD* child_at(const GK_MESH* m, const GK_MESH_QUAD* q, double u, double v)
{
    const GK_MESH_VERTEX& c = split_vertex(m, q);
    const bool east = u >= c.u, north = v >= c.v;
    // Child k touches corner k, counted counter-clockwise from the upper right: 0 upper right, 1
    // upper left, 2 lower left, 3 lower right.
    return q->child[north ? (east ? 0 : 1) : (east ? 3 : 2)];
}

// Compares with split points only and does not test that q holds (u, v); a point outside q still
// ends in some leaf below it.
GK_MESH_QUAD* descend(const GK_MESH* m, GK_MESH_QUAD* q, double u, double v)
{
    while (q->child[0]) q = child_at(m, q, u, v);
    return q;
}

// Room in the pool for the four children of one split.
int pool_reserve(GK_MESH* m)
{
    GK_MESH_QUAD_BLOCK* at = m->pool_current;
    // The four children of a split must lie side by side in one block, since GK_SplitMeshQuad
    // addresses them as child[0] to child[3]. Blocks are chained and not moved, so quad pointers
    // stay valid while the pool grows.
    if (at && at->used + 4 <= at->capacity) return GK_SUCCESS;
    // Blocks double from kPoolFirst quads to kPoolBlock: a small face's mesh
    // zeroes a few kilobytes, not the largest block, which weighed on a
    // shell of many faces whose meshes all live at once.
    const int capacity = at ? std::min(2 * at->capacity, kPoolBlock) : kPoolFirst;
    // The block structure already contains one quad, hence capacity - 1. Zeroed memory gives new
    // quads null children and neighbours, empty vertex lists and clear flags, which the split
    // relies on.
    GK_MESH_QUAD_BLOCK* b = static_cast<GK_MESH_QUAD_BLOCK*>(gk_alloc_zero(
        1, sizeof(GK_MESH_QUAD_BLOCK) + static_cast<std::size_t>(capacity - 1) * sizeof(GK_MESH_QUAD)));
    if (!b) return GK_OUT_OF_MEMORY;
    b->capacity = capacity;
    if (m->pool_current)
        m->pool_current->next = b;
    else
        m->pool_first = b;
    m->pool_current = b;
    return GK_SUCCESS;
}

// Needs a quad with a parent; top quads have none.
int index_in_parent(const GK_MESH_QUAD* q)
{
    for (int k = 0; k < 4; ++k)
        if (q->parent->child[k] == q) return k;
    return 0;
}

// Tests one quad: nothing for a split or final quad; a keep marks it final.
// 1 when split, 0 when not, GK_CANCEL, or a split's failure.
int test_quad(GK_MESH* m, GK_MESH_QUAD* q)
{
    // A quad may have been split earlier in the same pass to keep a neighbour's split balanced. It
    // then counts 0 here, and its children wait for the next pass.
    if (q->child[0] || mesh_quad_final(q)) return 0;
    // Results of 1 and above ask for a split, 0 keeps the quad, and a negative one becomes
    // GK_CANCEL, which GK_NewMesh treats as the end of refinement and not as a failure.
    const int r = m->quad_test(m->owner, m, q);
    if (r < 1) {
        q->flags |= kFinal;
        return r < 0 ? GK_CANCEL : 0;
    }
    const int rc = GK_SplitMeshQuad(m, q);
    return rc < 0 ? rc : 1;
}

// The side midpoints of the top quads (GK_MESH::top_mid) in two grid
// evaluations, when the library's own evaluator makes the mesh's points;
// else, or when memory runs short, null (each test then evaluates its
// own).
double* side_midpoints(const GK_MESH* m)
{
    const GK_NURBSRF* s = static_cast<const GK_NURBSRF*>(m->owner);
    // The owner may be read as a surface only when the mesh uses the library's evaluator, so that
    // comparison comes before s is dereferenced.
    if (m->eval_point != mesh_eval_point || !s || s->dim != 3) return nullptr;
    const int n0 = m->ncell[0], n1 = m->ncell[1];
    // su counts the sides of constant u and sv those of constant v. For a 2 by 3 grid they are 9
    // and 8, so the block holds 3 * 17 doubles for points and 5 more for the midpoint parameters
    // um and vm.
    const std::size_t su = static_cast<std::size_t>(n0 + 1) * n1, sv = static_cast<std::size_t>(n0) * (n1 + 1);
    double* out = static_cast<double*>(gk_alloc(sizeof(double) * (3 * (su + sv) + n0 + n1)));
    if (!out) return nullptr;
    double* um = out + 3 * (su + sv);
    double* vm = um + n0;
    for (int i = 0; i < n0; ++i) um[i] = 0.5 * (m->param[0][i] + m->param[0][i + 1]);
    for (int j = 0; j < n1; ++j) vm[j] = 0.5 * (m->param[1][j] + m->param[1][j + 1]);
    // The first call fills the constant-u sides from index 0, the second the constant-v sides from
    // index su. GK_DefaultQuadTest computes its indices from this layout.
    if (GK_EvNurbSrfGrid(s, n0 + 1, m->param[0], n1, vm, 0, 0, out) != 0 ||
        GK_EvNurbSrfGrid(s, n0, um, n1 + 1, m->param[1], 0, 0, out + 3 * su) != 0) {
        gk_free(out);
        return nullptr;
    }
    return out;
}

// One refinement pass: the top quads the first time, later the pool quads
// from the cursor to the pool's end as the pass began.  The number of
// splits or a failure.
int refine_pass(GK_MESH* m, bool first)
{
    int splits = 0;
    if (first) {
        for (int i = 0; i < m->ncell[0]; ++i)
            for (int j = 0; j < m->ncell[1]; ++j) {
                const int r = test_quad(m, &m->rows[i][j]);
                if (r < 0) return r;
                splits += r;
            }
        // The children made by the first pass start at the head of the pool, so the next pass
        // begins there.
        m->cursor_block = m->pool_first;
        m->cursor_index = 0;
        return splits;
    }
    // The end is fixed before testing starts. Splits append to the pool during the loop, and those
    // children must wait for the next pass, or a single pass could refine through several levels.
    GK_MESH_QUAD_BLOCK* end_block = m->pool_current;
    const int end_index = end_block ? end_block->used : 0;
    GK_MESH_QUAD_BLOCK* b = m->cursor_block ? m->cursor_block : m->pool_first;
    int i = m->cursor_block ? m->cursor_index : 0;
    for (; b; b = b->next, i = 0) {
        // Blocks before the end block are scanned as far as they are used; the end block stops at
        // the count taken on entry, even if it has filled further since.
        const int limit = b == end_block ? end_index : b->used;
        for (; i < limit; ++i) {
            const int r = test_quad(m, &b->quad[i]);
            if (r < 0) return r;
            splits += r;
        }
        if (b == end_block) break;
    }
    // The next pass resumes at the first quad this one did not cover. If the end block was full,
    // its inner loop runs zero times there and the scan moves on to the next block.
    m->cursor_block = end_block;
    m->cursor_index = end_index;
    return splits;
}

// With k = 2 this finds the leaf at the lower left corner of q, the end from which stitch_seam
// starts along either seam.
GK_MESH_QUAD* deepest_child(GK_MESH_QUAD* q, int k)
{
    while (q->child[0]) q = q->child[k];
    return q;
}

// Walks the leaves along the start side of closed direction d and splits
// so that no leaf there faces a split quad across the seam.
int stitch_seam(GK_MESH* m, int d)
{
    const int across = d == 0 ? 2 : 3;  // west, south
    const int along = d == 0 ? 1 : 0;   // north, east
    // Both seams start at the lower left of the domain: the west side is then followed northwards,
    // the south side eastwards.
    GK_MESH_QUAD* leaf = deepest_child(&m->rows[0][0], 2);
    while (leaf) {
        // A neighbour of the same level that is split is matched by splitting the leaf. One round
        // is enough: splits are balanced across the seam too, so the two sides differ by at most
        // one level.
        if (GK_MESH_QUAD* q = leaf->neighbour[across]) {
            if (q->child[0]) {
                const int rc = GK_SplitMeshQuad(m, leaf);
                if (rc < 0) return rc;
            }
        } else if (leaf->parent && leaf->parent->neighbour[across]) {
            const int rc = GK_SplitMeshQuad(m, leaf->parent->neighbour[across]);
            if (rc < 0) return rc;
        }
        // A missing neighbour along the seam means a coarser one, which is found through the
        // parent. The step may land on a quad that the splits above have just divided, so
        // deepest_child goes down again.
        GK_MESH_QUAD* next = leaf->neighbour[along];
        if (!next && leaf->parent) next = leaf->parent->neighbour[along];
        if (!next) break;
        // The end of the last one along wraps round when closed both ways.
        const double end = d == 0 ? vtx(m, leaf->corner[0]).v : vtx(m, leaf->corner[0]).u;
        const double start = d == 0 ? vtx(m, next->corner[2]).v : vtx(m, next->corner[2]).u;
        if (start != end) break;
        leaf = deepest_child(next, 2);
    }
    return GK_SUCCESS;
}

// Plain dot product; with the same vector twice it gives the squared length used for the edge
// limits.
double dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void sub3(const double* a, const double* b, double* r)
{
    r[0] = a[0] - b[0];
    r[1] = a[1] - b[1];
    r[2] = a[2] - b[2];
}

// (a x b) . s: positive when the turn from a to b is counter-clockwise seen against s, negative
// when clockwise, zero when a or b is zero.
double triple(const double* a, const double* b, const double* s)
{
    return (a[1] * b[2] - a[2] * b[1]) * s[0] + (a[2] * b[0] - a[0] * b[2]) * s[1] +
           (a[0] * b[1] - a[1] * b[0]) * s[2];
}

}  // namespace

// Gives other sources access to descend; quad should hold (u, v), as that is not tested.
GK_MESH_QUAD* mesh_leaf_below(const GK_MESH* pMesh, GK_MESH_QUAD* quad, double u, double v)
{
    return descend(pMesh, quad, u, v);
}

int GK_FindGridQuad(const GK_MESH* pMesh, double u, double v, int* i, int* j)
{
    const double t[2] = {u, v};
    int* out[2] = {i, j};
    for (int d = 0; d < 2; ++d) {
        int k = GK_SearchKnots(pMesh->param[d], pMesh->ncell[d] + 1, t[d]);
        // Clamped to the cells 0 to ncell - 1, so a parameter at or beyond the end of the domain
        // belongs to the last cell, which has no cell after it.
        if (k < 0) k = 0;
        if (k > pMesh->ncell[d] - 1) k = pMesh->ncell[d] - 1;
        *out[d] = k;
    }
    return GK_SUCCESS;
}

// On entry *ppQuad is a hint: null, or a quad of this mesh from which the search climbs. On return
// it is a leaf holding the point, preferably on the finer side of a shared side.
int GK_FindMeshQuad(double u, double v, GK_MESH* pMesh, GK_MESH_QUAD** ppQuad, int* side)
{
    if (!ppQuad) return GK_ILLEGAL("!ppQuad");
    const GK_MESH* m = pMesh;
    auto box = [m](const GK_MESH_QUAD* q, double* b) {
        b[0] = vtx(m, q->corner[2]).u;
        b[1] = vtx(m, q->corner[0]).u;
        b[2] = vtx(m, q->corner[2]).v;
        b[3] = vtx(m, q->corner[0]).v;
    };
    double b[4];
    GK_MESH_QUAD* q = *ppQuad;
    for (; q; q = q->parent) {
        box(q, b);
        // Half-open boxes match child_at, where equal values go up and right. Points on the far
        // end of the domain fail here at all levels and are found through the grid.
        if (u >= b[0] && u < b[1] && v >= b[2] && v < b[3]) break;
    }
    if (!q) {
        int i = 0, j = 0;
        GK_FindGridQuad(m, u, v, &i, &j);
        q = &pMesh->rows[i][j];
    }
    q = descend(m, q, u, v);
    box(q, b);
    // If the point lies on a side whose neighbour is split, the leaf moves to the neighbour's
    // child on that side. A vertex at the middle of the side is a corner of that child but not of
    // the coarser leaf.
    GK_MESH_QUAD* n = q->neighbour[1];
    // The last condition shuts out a neighbour across a seam: at v = 1 on a domain 0 to 1, the
    // quad beyond has its top at, say, 0.25, so it does not hold this v.
    if (v == b[3] && n && n->child[0] && vtx(m, n->corner[0]).v > v) {
        q = n->child[u >= split_vertex(m, n).u ? 3 : 2];
        box(q, b);
    }
    n = q->neighbour[0];
    if (u == b[1] && n && n->child[0] && vtx(m, n->corner[0]).u > u) {
        q = n->child[v < split_vertex(m, n).v ? 2 : 1];
        box(q, b);
    }
    n = q->neighbour[2];
    if (u == b[0] && n && n->child[0] && vtx(m, n->corner[2]).u < u) {
        q = n->child[v < split_vertex(m, n).v ? 3 : 0];
        box(q, b);
    }
    n = q->neighbour[3];
    if (v == b[2] && n && n->child[0] && vtx(m, n->corner[2]).v < v) {
        q = n->child[u < split_vertex(m, n).u ? 1 : 0];
        box(q, b);
    }
    // Bit k is set for side k: 1 east, 2 north, 4 west, 8 south. The lower left corner of the leaf
    // gives 8 + 4 = 12 and an interior point 0.
    if (side) *side = (v == b[2] ? 8 : v == b[3] ? 2 : 0) + (u == b[0] ? 4 : u == b[1] ? 1 : 0);
    *ppQuad = q;
    return GK_SUCCESS;
}

namespace {

// Compares parameters exactly, without tolerance. The index 0 means that no corner matches.
int corner_at(const GK_MESH* pMesh, const GK_MESH_QUAD* q, double u, double v)
{
    const GK_MESH_VERTEX* V = pMesh->vertices.a;
    for (int c : q->corner)
        if (c && V[c].u == u && V[c].v == v) return c;
    return 0;
}

}  // namespace

// Looks at the corners first, then at the vertices waiting in the leaf's list. Searches one leaf,
// the one GK_FindMeshQuad picks, and returns 0 when nothing there matches exactly.
int GK_FindMeshVertex(GK_MESH* pMesh, double u, double v)
{
    GK_MESH_QUAD* q = nullptr;
    GK_FindMeshQuad(u, v, pMesh, &q, nullptr);
    if (const int c = corner_at(pMesh, q, u, v)) return c;
    const GK_MESH_VERTEX* V = pMesh->vertices.a;
    for (int k = q->vertex_list; k; k = V[k].next_in_quad)
        if (V[k].u == u && V[k].v == v) return k;
    return 0;
}

// Like GK_FindMeshVertex, but without the waiting vertices; the leaf is handed out even when the
// result is 0.
int GK_FindMeshCorner(GK_MESH* pMesh, double u, double v, GK_MESH_QUAD** leaf)
{
    GK_MESH_QUAD* q = nullptr;
    GK_FindMeshQuad(u, v, pMesh, &q, nullptr);
    if (leaf) *leaf = q;
    return corner_at(pMesh, q, u, v);
}

// The vertex waits in the leaf's list until a split either moves it into a child or takes it as a
// corner through GK_MakeMeshVertex.
int GK_AddMeshVertexInQuad(GK_MESH* pMesh, int point, int normal, double u, double v,
                           GK_MESH_QUAD* quad)
{
    const int k = GK_AddMeshVertex(pMesh, point, normal, u, v);
    if (k < 0) return k;
    GK_MESH_QUAD* q = quad;
    // A leaf given by the caller is used without testing that it holds (u, v). A null or already
    // split quad starts a search instead, because lists belong on leaves.
    if (!q || q->child[0]) GK_FindMeshQuad(u, v, pMesh, &q, nullptr);
    pMesh->vertices.a[k].next_in_quad = q->vertex_list;
    q->vertex_list = k;
    return k;
}

// uv comes as u low, u high, v low, v high; P and N take 12 doubles each in corner order. Any of
// the three may be null.
void GK_GetQuadCorners(const GK_MESH* pMesh, const GK_MESH_QUAD* quad, double* uv, double* P,
                       double* N)
{
    if (uv) {
        uv[0] = vtx(pMesh, quad->corner[2]).u;
        uv[1] = vtx(pMesh, quad->corner[0]).u;
        uv[2] = vtx(pMesh, quad->corner[2]).v;
        uv[3] = vtx(pMesh, quad->corner[0]).v;
    }
    for (int k = 0; k < 4; ++k) {
        const GK_MESH_VERTEX& x = vtx(pMesh, quad->corner[k]);
        for (int i = 0; i < 3; ++i) {
            if (P) P[3 * k + i] = pMesh->points.a[x.point][i];
            if (N) N[3 * k + i] = x.normal ? pMesh->normals.a[x.normal][i] : 0.0;
        }
    }
}

// Returns a vertex at exactly (u, v): a waiting one if there is one, else a new one. The given
// point and normal count only for a new vertex, and 0 for either asks for an evaluation.
int GK_MakeMeshVertex(GK_MESH* pMesh, GK_MESH_QUAD* quad, int point, int normal, double u, double v)
{
    GK_MESH* m = pMesh;
    // A waiting vertex at exactly (u, v) in the list of the leaf below q.
    auto take = [m, u, v](GK_MESH_QUAD* q) {
        q = descend(m, q, u, v);
        GK_MESH_VERTEX* V = m->vertices.a;
        for (int* link = &q->vertex_list; *link; link = &V[*link].next_in_quad) {
            const int k = *link;
            // Unlinked here because the vertex is about to become a corner and must not stay in a
            // waiting list as well.
            if (V[k].u == u && V[k].v == v) {
                *link = V[k].next_in_quad;
                V[k].next_in_quad = 0;
                return k;
            }
        }
        return 0;
    };
    int k = take(quad);
    if (k) return k;
    auto across = [quad](int side) {
        GK_MESH_QUAD* n = quad->neighbour[side];
        return n ? n : quad->parent ? quad->parent->neighbour[side] : nullptr;
    };
    // A vertex on the east or north side waits in the quad beyond, since equal values go right and
    // up. The west and south sides belong to this quad. At the domain's end the quad beyond lies
    // across a seam, with other parameters, so it is not asked.
    if (u == vtx(m, quad->corner[0]).u && u < m->param[0][m->ncell[0]])
        if (GK_MESH_QUAD* n = across(0))
            if ((k = take(n))) return k;
    if (v == vtx(m, quad->corner[0]).v && v < m->param[1][m->ncell[1]])
        if (GK_MESH_QUAD* n = across(1))
            if ((k = take(n))) return k;
    // One evaluation supplies whatever is missing; an index that was given is kept and its
    // evaluated value dropped.
    if (!point || !normal) {
        double P[3], N[3] = {0, 0, 0};
        const int rc = m->eval_point(m->owner, u, v, mesh_quad_quadrant(quad), P, N);
        if (rc < 0) return rc;
        if (!point && (point = GK_AddMeshPoint(m, P)) < 0) return point;
        if (!normal && (normal = GK_AddMeshNormal(m, N)) < 0) return normal;
    }
    return GK_AddMeshVertex(m, point, normal, u, v);
}

// Splits a leaf into four and keeps neighbouring leaves within one level of each other. Children,
// corners and links are built aside and hung on the quad last. Splitting an already split quad
// succeeds without doing anything.
int GK_SplitMeshQuad(GK_MESH* pMesh, GK_MESH_QUAD* quad)
{
    if (!pMesh || !quad) return GK_ILLEGAL("!pMesh || !quad");
    if (quad->child[0]) return GK_SUCCESS;
    GK_MESH* m = pMesh;
    // Coarser neighbours first: after them the quad's children are at most
    // one level finer than anything beside them.
    if (GK_MESH_QUAD* p = quad->parent) {
        const int k = index_in_parent(quad);
        // Child k touches its parent's sides k and k + 1; the upper right child 0, for instance,
        // the east side 0 and the north side 1. The inner sides have siblings and need no test.
        // The recursion climbs one level per step, so it ends at the top quads.
        for (int s : {k, (k + 1) % 4})
            if (!quad->neighbour[s] && p->neighbour[s]) {
                const int rc = GK_SplitMeshQuad(m, p->neighbour[s]);
                if (rc < 0) return rc;
            }
    }
    // Comes after the recursion, which uses up room itself. Four side midpoints and a centre need
    // at most five vertices, points and normals.
    if (pool_reserve(m) != GK_SUCCESS || mesh_reserve(m, 5, 5, 5) != GK_SUCCESS)
        return GK_OUT_OF_MEMORY;
    const int vcount = m->vertices.count, pcount = m->points.count, ncount = m->normals.count;
    const int* c = quad->corner;
    int mid[4] = {}, seam_point[4] = {}, seam_normal[4] = {};
    bool reused[4] = {};
    for (int k = 0; k < 4; ++k) {
        const GK_MESH_QUAD* q = quad->neighbour[k];
        if (!q || !q->child[0]) continue;
        // For k = 0 this is corner 2 of the east neighbour's upper left child: the middle of the
        // shared side.
        const int mv = q->child[(k + 1) % 4]->corner[(k + 2) % 4];
        // The same vertex at the shared corner means an ordinary neighbour, whose midpoint vertex
        // can be used as it is. Otherwise the quad lies across a seam: the parameters differ, so
        // only the point is shared, and the normal too when the corner normals agree.
        if (q->corner[(k + 1) % 4] == c[k]) {
            mid[k] = mv;
            reused[k] = true;
        } else {
            seam_point[k] = vtx(m, mv).point;
            if (vtx(m, c[k]).normal == vtx(m, q->corner[(k + 1) % 4]).normal)
                seam_normal[k] = vtx(m, mv).normal;
        }
    }
    const double u0 = vtx(m, c[2]).u, u1 = vtx(m, c[0]).u;
    const double v0 = vtx(m, c[2]).v, v1 = vtx(m, c[0]).v;
    // Taken from an existing midpoint where there is one, so that the centre lines up with it
    // exactly; the searches compare parameters with ==.
    const double um = reused[1] ? vtx(m, mid[1]).u : reused[3] ? vtx(m, mid[3]).u : 0.5 * (u0 + u1);
    const double vm = reused[0] ? vtx(m, mid[0]).v : reused[2] ? vtx(m, mid[2]).v : 0.5 * (v0 + v1);
    const double at[4][2] = {{u1, vm}, {um, v1}, {u0, vm}, {um, v0}};
    int centre = 0;
    for (int k = 0; k < 5; ++k) {
        int r;
        if (k < 4) {
            if (reused[k]) continue;
            // Side k runs from corner k - 1 to corner k. If both ends have one point, as on a
            // singular side, the midpoint takes that point too.
            const int a = vtx(m, c[(k + 3) % 4]).point, b = vtx(m, c[k]).point;
            r = mid[k] = GK_MakeMeshVertex(m, quad, a == b ? a : seam_point[k], seam_normal[k],
                                           at[k][0], at[k][1]);
        } else {
            r = centre = GK_MakeMeshVertex(m, quad, 0, 0, um, vm);
        }
        if (r < 0) {
            // Only an evaluation fails here: nothing made so far stays.
            m->vertices.count = vcount;
            m->points.count = pcount;
            m->normals.count = ncount;
            return r;
        }
    }
    GK_MESH_QUAD* child = &m->pool_current->quad[m->pool_current->used];
    m->pool_current->used += 4;
    // quad_count counts leaves: one goes and four come.
    m->quad_count += 3;
    const bool top = !quad->parent;
    // Children of a top quad get the codes 1 to 4, and deeper ones copy their parent's. A leaf
    // thus keeps the number of the quarter of its top quad that it lies in.
    const std::uint32_t code = top ? 0u : (quad->flags & 0xFu);
    for (int k = 0; k < 4; ++k) {
        GK_MESH_QUAD& ch = child[k];
        ch.parent = quad;
        ch.flags = top ? static_cast<std::uint32_t>(k + 1) : code;
        // A final quad can still be split for balance; its children stay final and are not tested
        // again. Top quads do not pass the mark on, so their children are tested.
        if (!top && mesh_quad_final(quad)) ch.flags |= kFinal;
        // Child k keeps corner k and has the centre opposite. For child 0 corner 1 is the middle
        // of the north side and corner 3 the middle of the east side.
        ch.corner[k] = c[k];
        ch.corner[(k + 2) % 4] = centre;
        ch.corner[(k + 1) % 4] = mid[(k + 1) % 4];
        ch.corner[(k + 3) % 4] = mid[k];
    }
    for (int k = 0; k < 4; ++k) {
        // Siblings: for k = 0, child 1 lies west of child 0 and child 0 east of child 1.
        child[k].neighbour[(k + 2) % 4] = &child[(k + 1) % 4];
        child[(k + 1) % 4].neighbour[k] = &child[k];
    }
    for (int k = 0; k < 4; ++k) {
        GK_MESH_QUAD* q = quad->neighbour[k];
        // Beside an unsplit neighbour the child's link stays null. That is the sign of a coarser
        // neighbour, which is then reached through the parent.
        if (!q || !q->child[0]) continue;
        GK_MESH_QUAD* a = q->child[(k + 1) % 4];
        GK_MESH_QUAD* b = q->child[(k + 2) % 4];
        child[k].neighbour[k] = a;
        a->neighbour[(k + 2) % 4] = &child[k];
        child[(k + 3) % 4].neighbour[k] = b;
        b->neighbour[(k + 2) % 4] = &child[(k + 3) % 4];
    }
    GK_MESH_VERTEX* V = m->vertices.a;
    for (int k = quad->vertex_list; k;) {
        const int next = V[k].next_in_quad;
        // The same rule as child_at: equal values go right and up. Otherwise later searches would
        // look in a different leaf from the one that holds the vertex.
        const int to = V[k].u < um ? (V[k].v < vm ? 2 : 1) : (V[k].v < vm ? 3 : 0);
        V[k].next_in_quad = child[to].vertex_list;
        child[to].vertex_list = k;
        k = next;
    }
    quad->vertex_list = 0;
    // Done last: until now the quad must read as a leaf, because GK_MakeMeshVertex descends from
    // it to reach its waiting vertices.
    for (int k = 0; k < 4; ++k) quad->child[k] = &child[k];
    return GK_SUCCESS;
}

// 0 keeps the quad, a positive value asks for a split and tells which check asked, and a negative
// one is an evaluation failure. Checks that need no evaluation come first.
int GK_DefaultQuadTest(void*, GK_MESH* pMesh, GK_MESH_QUAD* quad)
{
    GK_MESH* m = pMesh;
    double uv[4], P[12], N[12];
    GK_GetQuadCorners(m, quad, uv, P, N);
    for (int i = 0; i < 4; ++i)
        if (dot3(N + 3 * ((i + 1) % 4), N + 3 * i) < m->cos_angle) return 1;
    double S[3];
    for (int i = 0; i < 3; ++i) S[i] = N[i] + N[3 + i] + N[6 + i] + N[9 + i];
    double D[4][3];
    for (int k = 0; k < 4; ++k) sub3(P + 3 * k, P + 3 * ((k + 3) % 4), D[k]);
    // Sides k - 1 and k meet at corner k - 1. A negative product means a clockwise turn seen
    // against the summed normals, hence a quad that is not convex or is folded. A collapsed side
    // gives 0 and passes.
    for (int k = 1; k < 4; ++k)
        if (triple(D[k - 1], D[k], S) < 0.0) return 2;
    if (triple(D[3], D[0], S) < 0.0) return 3;
    const double um = 0.5 * (uv[0] + uv[1]), vm = 0.5 * (uv[2] + uv[3]);
    const double at[4][2] = {{uv[1], vm}, {um, uv[3]}, {uv[0], vm}, {um, uv[2]}};
    for (int k = 0; k < 4; ++k) {
        const GK_MESH_VERTEX& a = vtx(m, quad->corner[(k + 3) % 4]);
        const GK_MESH_VERTEX& b = vtx(m, quad->corner[k]);
        const GK_MESH_QUAD* n = quad->neighbour[k];
        // Collapsed sides have nothing to measure, and a side shared with a final quad is left to
        // that quad's verdict.
        if (a.point == b.point || (n && mesh_quad_final(n))) continue;
        double M[3];
        const long top = m->top_mid && !quad->parent ? quad - &m->rows[0][0] : -1;
        if (top >= 0 && top < static_cast<long>(m->ncell[0]) * m->ncell[1]) {
            const long n1 = m->ncell[1], i = top / n1, j = top % n1;
            // In a 2 by 3 grid quad (1, 2) has top = 5. Its east side is 2 * 3 + 2 = 8, west 5,
            // south 9 + 4 + 2 = 15 and north 16, the last of the 17 points.
            const long at_mid = k == 0   ? (i + 1) * n1 + j
                                : k == 2 ? i * n1 + j
                                         : (m->ncell[0] + 1) * n1 + i * (n1 + 1) + j + (k == 1 ? 1 : 0);
            std::memcpy(M, m->top_mid + 3 * at_mid, sizeof M);
        } else if (n && n->child[0]) {
            // The split neighbour already has this midpoint as a vertex, so its point is read and
            // nothing is evaluated.
            const int mv = n->child[(k + 1) % 4]->corner[(k + 2) % 4];
            const double* X = m->points.a[vtx(m, mv).point];
            M[0] = X[0], M[1] = X[1], M[2] = X[2];
        } else if (m->eval_point == mesh_eval_point) {
            // The library's own evaluator: the point alone, without the
            // partials a normal needs.
            double* out[1] = {M};
            if (GK_EvNurbSrf(static_cast<const GK_NURBSRF*>(m->owner), nullptr, at[k][0], at[k][1], 0,
                             mesh_quad_quadrant(quad), out) != 0)
                return -1;
        } else {
            double Nm[3] = {0, 0, 0};
            const int rc = m->eval_point(m->owner, at[k][0], at[k][1], mesh_quad_quadrant(quad), M, Nm);
            if (rc < 0) return rc;
        }
        const double L2 = dot3(D[k], D[k]);
        // The ends have different point indices but the same place. A top quad is split to get
        // away from it; a deeper one is kept, without looking at its remaining sides.
        if (L2 == 0.0) return quad->parent ? 0 : 4;
        double PM[3];
        sub3(P + 3 * k, M, PM);
        // t / L2 is where the surface point projects on the chord, measured from corner k. For a
        // chord of length 4, L2 is 16 and t must lie from 4 to 12; outside that the
        // parametrisation is too uneven.
        const double t = dot3(D[k], PM);
        if (t < 0.25 * L2 || t > 0.75 * L2) return 5;
        // Squared height over the chord, by Pythagoras. With D = (4, 0) and PM = (2, 1), t is 8
        // and h2 = 5 - 64 / 16 = 1; a ratio2 of 0.01 allows 0.16, so the quad is split.
        const double h2 = dot3(PM, PM) - t * t / L2;
        if (h2 > m->ratio2 * L2 || h2 > m->max_height2 || L2 > m->max_edge2) return 6;
    }
    return 0;
}

// Goes through the top quads with j fastest. The first nonzero result of fn stops the walk and is
// returned.
int GK_ForEachMeshLeaf(GK_MESH* pMesh, void* arg, GK_MESH_LEAF_FUNC fn)
{
    for (int i = 0; i < pMesh->ncell[0]; ++i)
        for (int j = 0; j < pMesh->ncell[1]; ++j) {
            const int rc = leaf_walk(pMesh, &pMesh->rows[i][j], arg, fn);
            if (rc) return rc;
        }
    return 0;
}

// Builds the top grid, evaluates it, joins singular and closed sides, then refines and stitches
// the seams. The joining has to come before refinement, since splits and tests recognise collapsed
// sides and seams by shared point indices.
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
    // Keeps vcap inside an int: at the limit of 536870911 points, 2 * grid_points + 2 is
    // 1073741824.
    if (grid_points > 0x3FFFFFFF / 2) return GK_OUT_OF_MEMORY;
    GK_MESH* m = static_cast<GK_MESH*>(gk_alloc_zero(1, mesh_block_size(n0, n1, nullptr)));
    if (!m) return GK_OUT_OF_MEMORY;
    m->ncell[0] = n0;
    m->ncell[1] = n1;
    mesh_set_rows(m);
    // Entry 0 of these arrays is reserved as "none", and grid_vertex counts on the first vertex
    // being 1.
    m->boundaries.count = m->vertices.count = m->edges.count = m->faces.count = 1;
    m->points.count = m->normals.count = 1;
    m->quad_count = n0 * n1;
    m->owner = pInput->owner;
    m->free_owner = pInput->free_owner;
    m->eval_point = pInput->eval_point;
    m->quad_test = pInput->quad_test ? pInput->quad_test : GK_DefaultQuadTest;
    m->seconds[GK_MESH_TIME_PREPARE] = pInput->prep_seconds;
    for (int d = 0; d < 2; ++d) m->closed[d] = pInput->closed[d] > 0 ? pInput->closed[d] : 0;
    const double c = pInput->cos_angle;
    // -2 lies below any product of two unit normals, so an angle outside the range switches that
    // check off.
    m->cos_angle = c > 0.0 && c < 1.0 ? c : -2.0;
    const double r = pInput->height_ratio;
    // Stored squared, so the test needs no square root: 0.1 becomes 0.01. The fallback of 1 still
    // splits a side whose height exceeds its chord.
    m->ratio2 = r > 0.0 && r < 1.0 ? r * r : 1.0;
    const double e = pInput->max_edge, h = pInput->max_height;
    // The bound of 1e150 keeps the square from overflowing; without a usable limit, 1e300 takes
    // its place.
    m->max_edge2 = e > 0.0 && e < 1e150 ? e * e : 1e300;
    m->max_height2 = h > 0.0 && h < 1e150 ? h * h : 1e300;
    m->triangulation = pInput->triangulation;
    m->max_aspect = pInput->max_aspect;

    GK_MESH** owner_of_failure = &m;
    // Common exit for failures once the mesh exists: it frees what was built and leaves *ppMesh
    // unwritten.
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
            // The index returned equals grid_vertex(m, i, j). Point and normal stay 0 until
            // store_grid_point fills them in.
            const int k = GK_AddMeshVertex(m, 0, 0, m->param[0][i], m->param[1][j]);
            // Vertex (i, j) is the lower left corner of quad (i, j), lower right of the one to its
            // west, upper left of the one below and upper right of the one diagonally below.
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
                // Selects the quadrant that lies inside the domain: 1 in general, 2 on the last
                // column, 4 on the last row, 3 at the upper right corner.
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
        // Only the point is shared; the vertices keep their own normals. Splits then pass the same
        // point on to new midpoints along the side.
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
        // Changes the vertex's index and not the stored point; corners that already share an index
        // need no comparison.
        if (a.point != b.point &&
            GK_IsEqualPoint(3, m->points.a[a.point], m->points.a[b.point]))
            b.point = a.point;
    }
    m->seconds[GK_MESH_TIME_GRID] += GK_MeshSeconds();
    // Refinement in level-order passes; the budget is looked at between
    // passes only, and a cancelled test ends the refinement.
    const int max_depth = pInput->max_depth < 1 ? 6 : pInput->max_depth;
    const int max_quads = pInput->max_quads < 1 ? 500000 : pInput->max_quads;
    m->max_quads = max_quads;
    if (max_depth > 1 && m->quad_count < max_quads) {
        double* mids = side_midpoints(m);
        // Serves the first pass alone, which is the one that tests top quads; cleared before the
        // block is freed.
        m->top_mid = mids;
        rc = refine_pass(m, true);
        m->top_mid = nullptr;
        gk_free(mids);
        // The top grid is level 1, so max_depth = 4 allows three passes: the one above and two
        // here. A pass without splits ends the loop early.
        for (int level = 2; rc > 0 && level < max_depth && m->quad_count < max_quads; ++level)
            rc = refine_pass(m, false);
        // After a cancel the mesh is kept as far as it was refined, and the seams are still
        // stitched.
        if (rc < 0 && rc != GK_CANCEL) return fail(rc);
    }
    for (int d = 0; d < 2; ++d)
        if (m->closed[d] >= 1) {
            // Runs whatever the quad budget says, because the two sides of a seam have to match.
            rc = stitch_seam(m, d);
            if (rc < 0) return fail(rc);
        }
    if (pInput->keep_tree) m->finished = 1;
    // Leaves gained by splitting, three per split: a 2 by 3 grid with 4 splits has 18 leaves, so
    // 12.
    m->split_quads = m->quad_count - n0 * n1;
    m->seconds[GK_MESH_TIME_REFINE] += GK_MeshSeconds();
    *ppMesh = m;
    return GK_SUCCESS;
}
