// mesh.cpp - the mesher's records and life cycle: growable 1-based arrays,
// vertices, edges and faces with their links, reversal, trimming order,
// finishing into the compact form and deletion.
#include "gk/mesh.h"

#include <chrono>
#include <cstring>
#include <new>

#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/mesh_cdt.h"
#include "gk/mesh_tri.h"

namespace {

// Growth steps in records, not bytes. The boundary array starts and grows in much smaller steps
// than the others.
constexpr int kGrowth = 1024;
constexpr int kBoundaryGrowth = 8;
// The use count takes four bits of the edge flags, bits 25 to 28, and so ranges from 0 to 15.
constexpr std::uint32_t kUseShift = 25;
constexpr std::uint32_t kUseMask = 0xFu << kUseShift;

// Room for one more record.  An array without storage gets `first` slots
// with slot 0 zeroed, later growths add `step`.  0 or GK_OUT_OF_MEMORY with
// the array unchanged.
template <class T> int reserve_one(GK_MESH_ARRAY<T>* arr, int first, int step)
{
    // Growth may move the block, so a reference or pointer to a record must be fetched again after
    // any call that adds to the same array.
    if (arr->a && arr->count < arr->capacity) return GK_SUCCESS;
    long long cap = arr->a ? static_cast<long long>(arr->capacity) + step : first;
    // Two slots are the least that can hold the unused slot 0 and one record.
    if (cap < 2) cap = 2;
    if (cap > 0x7FFFFFFF / 2) return GK_OUT_OF_MEMORY;
    T* block = static_cast<T*>(gk_realloc(arr->a, static_cast<std::size_t>(cap) * sizeof(T)));
    if (!block) return GK_OUT_OF_MEMORY;
    if (!arr->a) {
        std::memset(static_cast<void*>(block), 0, sizeof(T));
        // Counts include slot 0, so an empty array has count 1, the first record gets index 1, and
        // index 0 is free to mean none.
        arr->count = 1;
    }
    arr->a = block;
    arr->capacity = static_cast<int>(cap);
    return GK_SUCCESS;
}

// Room for n more records beyond count, growing by at least `step`.
template <class T> int reserve_n(GK_MESH_ARRAY<T>* arr, int n, int first, int step)
{
    if (arr->a && arr->count + n <= arr->capacity) return GK_SUCCESS;
    if (!arr->a) {
        // The first block must hold slot 0 as well as the n records. For n = 3000 and first = 1024
        // it gets 3001 slots, and count 1 plus 3000 just fits.
        const int rc = reserve_one(arr, first > n + 1 ? first : n + 1, step);
        if (rc != GK_SUCCESS || arr->count + n <= arr->capacity) return rc;
    }
    // Since count never exceeds capacity, adding at least n slots is enough. With 1000 records in
    // 1024 slots and n = 3000, the capacity becomes 4024.
    long long cap = static_cast<long long>(arr->capacity) + (n > step ? n : step);
    if (cap > 0x7FFFFFFF / 2) return GK_OUT_OF_MEMORY;
    T* block = static_cast<T*>(gk_realloc(arr->a, static_cast<std::size_t>(cap) * sizeof(T)));
    if (!block) return GK_OUT_OF_MEMORY;
    arr->a = block;
    arr->capacity = static_cast<int>(cap);
    return GK_SUCCESS;
}

// Shrinks the storage to the records in use; a failed shrink keeps the
// larger block, which holds the same records.
template <class T> void shrink(GK_MESH_ARRAY<T>* arr)
{
    if (!arr->a || arr->capacity <= arr->count) return;
    T* block = static_cast<T*>(gk_realloc(arr->a, static_cast<std::size_t>(arr->count) * sizeof(T)));
    if (!block) return;
    arr->a = block;
    arr->capacity = arr->count;
}

// Leaves the array in its empty state with count 1, so loops from 1 to count do nothing and the
// next reservation starts afresh.
template <class T> void release(GK_MESH_ARRAY<T>* arr)
{
    gk_free(arr->a);
    arr->a = nullptr;
    arr->capacity = 0;
    arr->count = 1;
}

// Returns the index of the new triple, or GK_OUT_OF_MEMORY. X is read after the array may have
// moved, so it must not point into that array.
int add_triple(GK_MESH_ARRAY<double[3]>* arr, const double* X)
{
    if (reserve_one(arr, kGrowth, kGrowth) != GK_SUCCESS) return GK_OUT_OF_MEMORY;
    const int k = arr->count++;
    arr->a[k][0] = X[0];
    arr->a[k][1] = X[1];
    arr->a[k][2] = X[2];
    return k;
}

// Sizes the first edge or face block from the room already made for vertices, as a grid of quads
// has about two edges and one face per vertex: 1024 vertex slots give 2048 edge slots. reserve_one
// ignores this value once the array has storage. The limit is divided by factor before comparing,
// so the product cannot overflow.
int edge_capacity_for(const GK_MESH* m, int count, int factor)
{
    const int vc = m->vertices.capacity;
    if (vc > 1) return vc > 0x3FFFFFFF / factor ? 0x3FFFFFFF : factor * vc;
    return count + kGrowth;
}

// The link to the next block is read before the current one is freed. The cursor is reset along
// with the list, as it would otherwise point into freed memory.
void free_pool(GK_MESH* m)
{
    for (GK_MESH_QUAD_BLOCK* b = m->pool_first; b;) {
        GK_MESH_QUAD_BLOCK* next = b->next;
        gk_free(b);
        b = next;
    }
    m->pool_first = m->pool_current = m->cursor_block = nullptr;
    m->cursor_index = 0;
}

// A dropped boundary loses its vertex and edge lists, a live one keeps them unless all is set, as
// it is on deletion. The chain data is freed in either case.
void free_boundary_lists(GK_MESH_BOUNDARY* b, bool all)
{
    if (all || b->dropped) {
        gk_free(b->vi);
        gk_free(b->ei);
        b->vi = b->ei = nullptr;
        b->vcnt = 0;
    }
    gk_free(b->chain_end);
    b->chain_end = nullptr;
    b->chain_count = 0;
}

// Removes the vertices that nothing uses once boundaries have cut the
// mesh, then the points and normals that no vertex or face uses; the
// survivors keep their order.  pmap and nmap have room for every point
// and normal slot.
void compact(GK_MESH* m, const int corners[4], int* pmap, int* nmap)
{
    GK_MESH_VERTEX* V = m->vertices.a;
    const int nv = m->vertices.count;
    // New vertex indices, kept in next_in_quad until the records move
    // (finishing rebuilds that list anyway).
    int used = 0;
    for (int k = 1; k < nv; ++k) {
        const GK_MESH_VERTEX& x = V[k];
        const bool corner = k == corners[0] || k == corners[1] || k == corners[2] || k == corners[3];
        // A vertex stays if an edge starts or ends at it, if it has a weld_id, or if it is one of
        // the four domain corners, which the remaining top quad refers to even when trimming has
        // cut them away.
        V[k].next_in_quad = (x.first_out || x.first_in || x.weld_id || corner) ? ++used : 0;
    }
    // When every vertex is in use the new indices equal the old ones, and the whole renumbering is
    // skipped.
    if (used + 1 < nv) {
        // An index outside the array, like one whose vertex is removed, becomes 0. Every reference
        // has to be translated before the records move, because the moves overwrite the map kept
        // inside them.
        auto to = [&](int k) { return k > 0 && k < nv ? V[k].next_in_quad : 0; };
        GK_MESH_QUAD* q = m->rows[0];
        for (int& c : q->corner) c = to(c);
        for (int& s : m->sing_vertex) s = to(s);
        for (int e = 1; e < m->edges.count; ++e)
            for (int& x : m->edges.a[e].vertex) x = to(x);
        for (int b = 1; b < m->boundaries.count; ++b) {
            GK_MESH_BOUNDARY& B = m->boundaries.a[b];
            if (B.dropped) continue;
            for (int i = 0; i < B.vcnt; ++i) B.vi[i] = to(B.vi[i]);
        }
        for (int k = 1; k < nv; ++k) {
            const int n = V[k].next_in_quad;
            if (!n) continue;
            // The new index is never above the old one, so walking upwards overwrites only records
            // that have already been handled.
            V[n] = V[k];
            V[n].index = n;
        }
        m->vertices.count = used + 1;
    }
    // Points and normals still referenced, renumbered in order.
    const int np = m->points.count, nn = m->normals.count;
    // Each map first holds marks for the entries in use, then their new indices. With points 1, 3
    // and 4 used out of 1 to 4, the marks turn into 1, 2 and 3, entry 2 stays 0 and the count
    // becomes 4.
    std::memset(pmap, 0, static_cast<std::size_t>(np) * sizeof(int));
    std::memset(nmap, 0, static_cast<std::size_t>(nn) * sizeof(int));
    for (int k = 1; k < m->vertices.count; ++k) {
        if (V[k].point > 0 && V[k].point < np) pmap[V[k].point] = 1;
        if (V[k].normal > 0 && V[k].normal < nn) nmap[V[k].normal] = 1;
    }
    // Faces can carry normals of their own at their corners, so a normal that no vertex uses may
    // still be needed here.
    for (int f = 1; f < m->faces.count; ++f)
        for (int c : m->faces.a[f].corner_normal)
            if (c > 0 && c < nn) nmap[c] = 1;
    int n = 0;
    for (int k = 1; k < np; ++k)
        if (pmap[k]) {
            pmap[k] = ++n;
            std::memmove(m->points.a[n], m->points.a[k], sizeof(double[3]));
        }
    m->points.count = n + 1;
    n = 0;
    for (int k = 1; k < nn; ++k)
        if (nmap[k]) {
            nmap[k] = ++n;
            std::memmove(m->normals.a[n], m->normals.a[k], sizeof(double[3]));
        }
    m->normals.count = n + 1;
    for (int k = 1; k < m->vertices.count; ++k) {
        V[k].point = V[k].point > 0 && V[k].point < np ? pmap[V[k].point] : 0;
        V[k].normal = V[k].normal > 0 && V[k].normal < nn ? nmap[V[k].normal] : 0;
    }
    for (int f = 1; f < m->faces.count; ++f)
        for (int& c : m->faces.a[f].corner_normal) c = c > 0 && c < nn ? nmap[c] : 0;
}

// Where the row pointers and the top quads of a mesh block start.
std::size_t rows_offset()
{
    // Rounds the size of the mesh record up to the alignment of a pointer: a size of 1001 with
    // alignment 8 would give 1008.
    return (sizeof(GK_MESH) + alignof(GK_MESH_QUAD*) - 1) / alignof(GK_MESH_QUAD*) *
           alignof(GK_MESH_QUAD*);
}

}  // namespace

// One allocation holds the mesh record, then ncell0 row pointers, then ncell0 * ncell1 top quads,
// each part aligned for its type. Returns the total bytes and, if asked, where the quads start.
// Allocation and mesh_set_rows must agree on this layout.
std::size_t mesh_block_size(int ncell0, int ncell1, std::size_t* quads_offset)
{
    const std::size_t rows = rows_offset() + static_cast<std::size_t>(ncell0) * sizeof(GK_MESH_QUAD*);
    const std::size_t quads =
        (rows + alignof(GK_MESH_QUAD) - 1) / alignof(GK_MESH_QUAD) * alignof(GK_MESH_QUAD);
    if (quads_offset) *quads_offset = quads;
    return quads + static_cast<std::size_t>(ncell0) * ncell1 * sizeof(GK_MESH_QUAD);
}

// The row pointers point into the mesh's own block, so they become stale whenever that block
// moves. Call this after each reallocation, with ncell already set to the new cell counts.
void mesh_set_rows(GK_MESH* m)
{
    std::size_t quads = 0;
    mesh_block_size(m->ncell[0], m->ncell[1], &quads);
    char* base = reinterpret_cast<char*>(m);
    m->rows = reinterpret_cast<GK_MESH_QUAD**>(base + rows_offset());
    GK_MESH_QUAD* q = reinterpret_cast<GK_MESH_QUAD*>(base + quads);
    // Cell (i, j) lies at position i * ncell[1] + j; with ncell[1] = 3, rows[2] starts at quad 6.
    for (int i = 0; i < m->ncell[0]; ++i) m->rows[i] = q + static_cast<std::size_t>(i) * m->ncell[1];
}

// ---------------------------------------------------------- flag fields
int mesh_edge_boundary(const GK_MESH_EDGE* e)
{
    return e->boundary;
}
int mesh_edge_position(const GK_MESH_EDGE* e)
{
    return e->position;
}
void mesh_set_edge_boundary(GK_MESH_EDGE* e, int boundary, int position)
{
    e->boundary = boundary;
    e->position = position;
}
int mesh_edge_use_count(const GK_MESH_EDGE* e)
{
    return static_cast<int>((e->flags & kUseMask) >> kUseShift);
}
void mesh_set_edge_use_count(GK_MESH_EDGE* e, int count)
{
    // The count saturates: values below 0 are stored as 0 and values above 15 as 15, so a large
    // count cannot spill into the neighbouring flag bits.
    const std::uint32_t c = count < 0 ? 0u : count > 15 ? 15u : static_cast<std::uint32_t>(count);
    e->flags = (e->flags & ~kUseMask) | (c << kUseShift);
}
int mesh_edge_on_domain(const GK_MESH_EDGE* e)
{
    return (e->flags & GK_MESH_EDGE_ON_DOMAIN) ? 1 : 0;
}
int mesh_edge_crease(const GK_MESH_EDGE* e)
{
    return (e->flags & GK_MESH_EDGE_CREASE) ? 1 : 0;
}
int mesh_edge_dropped(const GK_MESH_EDGE* e)
{
    return (e->flags & GK_MESH_EDGE_DROPPED) ? 1 : 0;
}
void mesh_set_edge_flag(GK_MESH_EDGE* e, std::uint32_t bit, int on)
{
    e->flags = on ? (e->flags | bit) : (e->flags & ~bit);
}

// Face flags hold the edge directions in bits 0 to 3, the reversal of the whole face in bit 4, the
// triangle mark in bit 5 and the kind in bits 7 and 8.
int mesh_face_kind(const GK_MESH_FACE* f)
{
    return static_cast<int>((f->flags >> 7) & 3u);
}
int mesh_face_edge_reversed(const GK_MESH_FACE* f, int i)
{
    return (f->flags >> i) & 1u;
}
int mesh_face_reversal_bit(const GK_MESH_FACE* f)
{
    return (f->flags >> 4) & 1u;
}
int mesh_face_is_triangle(const GK_MESH_FACE* f)
{
    return (f->flags >> 5) & 1u;
}
int mesh_face_corner_count(const GK_MESH_FACE* f)
{
    // Edge index 0 means no edge, so an empty fourth slot marks a triangle.
    return f->edge[3] ? 4 : 3;
}
int mesh_face_corner(const GK_MESH* pMesh, const GK_MESH_FACE* f, int i)
{
    const GK_MESH_EDGE& e = pMesh->edges.a[f->edge[i]];
    // Corner i is where edge i starts when the face is walked: vertex[0] of an edge run forwards,
    // vertex[1] of a reversed one.
    return e.vertex[mesh_face_edge_reversed(f, i)];
}

// Quad flags hold the quadrant in bits 0 to 3, final in bit 4, cut in bit 5 and one excluded bit
// for each corner in bits 6 to 9.
int mesh_quad_quadrant(const GK_MESH_QUAD* q)
{
    return static_cast<int>(q->flags & 0xFu);
}
int mesh_quad_final(const GK_MESH_QUAD* q)
{
    return (q->flags >> 4) & 1u;
}
int mesh_quad_cut(const GK_MESH_QUAD* q)
{
    return (q->flags >> 5) & 1u;
}
int mesh_quad_corner_excluded(const GK_MESH_QUAD* q, int k)
{
    return (q->flags >> (6 + k)) & 1u;
}

// ----------------------------------------------------------- operations
int GK_AddMeshPoint(GK_MESH* pMesh, const double* P)
{
    return add_triple(&pMesh->points, P);
}

int GK_AddMeshNormal(GK_MESH* pMesh, const double* N)
{
    return add_triple(&pMesh->normals, N);
}

int GK_AddMeshVertex(GK_MESH* pMesh, int point, int normal, double u, double v)
{
    if (reserve_one(&pMesh->vertices, kGrowth, kGrowth) != GK_SUCCESS) return GK_OUT_OF_MEMORY;
    const int k = pMesh->vertices.count++;
    GK_MESH_VERTEX& x = pMesh->vertices.a[k];
    x = GK_MESH_VERTEX{};
    x.index = k;
    x.point = point;
    x.normal = normal;
    x.u = u;
    x.v = v;
    return k;
}

// Makes room in advance, so that adding up to these numbers of records moves none of the three
// arrays. If a later reservation fails, the earlier ones keep their larger storage, which does no
// harm to their records.
int mesh_reserve(GK_MESH* pMesh, int vertices, int points, int normals)
{
    if (reserve_n(&pMesh->vertices, vertices, kGrowth, kGrowth) != GK_SUCCESS ||
        reserve_n(&pMesh->points, points, kGrowth, kGrowth) != GK_SUCCESS ||
        reserve_n(&pMesh->normals, normals, kGrowth, kGrowth) != GK_SUCCESS)
        return GK_OUT_OF_MEMORY;
    return GK_SUCCESS;
}

int GK_AddMeshEdge(GK_MESH* pMesh, int from, int to)
{
    if (from < 1 || to < 1 || from >= pMesh->vertices.count || to >= pMesh->vertices.count)
        return GK_ILLEGAL("from < 1 || to < 1 || from >= vertex count || to >= vertex count");
    // The size hint allows two edges per vertex slot and matters only for the first edge
    // allocation.
    const int first = edge_capacity_for(pMesh, pMesh->edges.count, 2);
    if (reserve_one(&pMesh->edges, first, kGrowth) != GK_SUCCESS) return GK_OUT_OF_MEMORY;
    const int k = pMesh->edges.count++;
    pMesh->edges.a[k] = GK_MESH_EDGE{};
    pMesh->edges.a[k].index = k;
    // Both indices were checked above, so the links cannot fail. An edge from a vertex to itself
    // is possible, because starts and ends are kept in separate lists.
    GK_LinkMeshEdge(pMesh, k, 0, from);
    GK_LinkMeshEdge(pMesh, k, 1, to);
    return k;
}

int mesh_add_boundary(GK_MESH* pMesh)
{
    if (reserve_one(&pMesh->boundaries, kBoundaryGrowth, kBoundaryGrowth) != GK_SUCCESS)
        return GK_OUT_OF_MEMORY;
    const int k = pMesh->boundaries.count++;
    pMesh->boundaries.a[k] = GK_MESH_BOUNDARY{};
    pMesh->boundaries.a[k].index = k;
    return k;
}

// Puts the edge at the head of one of the vertex's two lists: first_out and next_out chain the
// edges that start there, first_in and next_in those that end there. An end that is already linked
// must be unlinked first, or its old vertex's list would run on into the new one.
int GK_LinkMeshEdge(GK_MESH* pMesh, int ei, int end, int vi)
{
    if (!pMesh || ei < 1 || vi < 1) return GK_ILLEGAL("!pMesh || ei < 1 || vi < 1");
    GK_MESH_EDGE& e = pMesh->edges.a[ei];
    GK_MESH_VERTEX& v = pMesh->vertices.a[vi];
    if (end == 0) {
        e.vertex[0] = vi;
        e.next_out = v.first_out;
        v.first_out = ei;
    } else {
        e.vertex[1] = vi;
        e.next_in = v.first_in;
        v.first_in = ei;
    }
    return GK_SUCCESS;
}

int GK_UnlinkMeshEdge(GK_MESH* pMesh, int ei, int vi)
{
    GK_MESH_EDGE* E = pMesh->edges.a;
    GK_MESH_VERTEX& v = pMesh->vertices.a[vi];
    // For an edge with both ends at vi the start is taken first, so a second call is needed to
    // release the other end.
    const int end = E[ei].vertex[0] == vi ? 0 : E[ei].vertex[1] == vi ? 1 : -1;
    if (end < 0) return -1;
    // link points at the index that leads to the current edge, be it the list head or an edge's
    // next field, so removing the first entry needs no special case.
    int* link = end == 0 ? &v.first_out : &v.first_in;
    while (*link && *link != ei) link = end == 0 ? &E[*link].next_out : &E[*link].next_in;
    if (!*link) return -1;
    if (end == 0) {
        *link = E[ei].next_out;
        E[ei].next_out = 0;
    } else {
        *link = E[ei].next_in;
        E[ei].next_in = 0;
    }
    E[ei].vertex[end] = 0;
    return GK_SUCCESS;
}

// Only edges running from one vertex to the other in that direction are found; for an edge of
// either direction, call again with the two swapped. Returns 0 when there is none, and the latest
// linked one when there are several.
int GK_FindMeshEdge(const GK_MESH* pMesh, int from, int to)
{
    for (int e = pMesh->vertices.a[from].first_out; e; e = pMesh->edges.a[e].next_out)
        if (pMesh->edges.a[e].vertex[1] == to) return e;
    return 0;
}

int GK_AddMeshFace(GK_MESH* pMesh, int e0, int e1, int e2, int e3, int r0, int r1, int r2, int r3)
{
    const int edge[4] = {e0, e1, e2, e3};
    const int rev[4] = {r0 ? 1 : 0, r1 ? 1 : 0, r2 ? 1 : 0, r3 ? 1 : 0};
    const int n = e3 ? 4 : 3;
    int corner[4] = {};
    for (int i = 0; i < n; ++i) {
        if (edge[i] < 1 || edge[i] >= pMesh->edges.count)
            return GK_ILLEGAL("e0..e3 not an edge of the mesh");
        // The edges must be given in order around the face, since each corner is taken from the
        // start of its own edge and the diagonal is chosen from these corners.
        corner[i] = pMesh->edges.a[edge[i]].vertex[rev[i]];
        // A corner without a vertex or without a point yields no face. The return of 0 comes
        // before any change to the mesh, so it differs both from a new index and from the error
        // codes.
        if (corner[i] < 1 || pMesh->vertices.a[corner[i]].point == 0) return 0;
    }
    const int first = edge_capacity_for(pMesh, pMesh->faces.count, 1);
    if (reserve_one(&pMesh->faces, first, kGrowth) != GK_SUCCESS) return GK_OUT_OF_MEMORY;
    const int k = pMesh->faces.count++;
    GK_MESH_FACE& f = pMesh->faces.a[k];
    f = GK_MESH_FACE{};
    f.index = k;
    std::uint32_t kind = GK_MESH_TRIANGLE;
    if (n == 3)
        f.flags |= 1u << 5;
    else
        kind = GK_MESH_QUAD_02 +
               GK_ChooseQuadDiagonal(pMesh, 0, corner[0], corner[1], corner[2], corner[3]);
    f.flags |= kind << 7;
    for (int i = 0; i < n; ++i) {
        f.edge[i] = edge[i];
        f.flags |= static_cast<std::uint32_t>(rev[i]) << i;
        GK_MESH_EDGE& e = pMesh->edges.a[edge[i]];
        // An edge has one face slot per direction: face[0] for the face that runs it forwards,
        // face[1] for the one that runs it backwards. A further face in the same direction
        // replaces the entry, while the use count still goes up.
        e.face[rev[i]] = k;
        mesh_set_edge_use_count(&e, mesh_edge_use_count(&e) + 1);
    }
    return k;
}

// Returns 0 for the diagonal from c0 to c2 and 1 for the one from c1 to c3.
int GK_ChooseQuadDiagonal(const GK_MESH* pMesh, int check_convex, int c0, int c1, int c2, int c3)
{
    const int c[4] = {c0, c1, c2, c3};
    const GK_MESH_VERTEX* V = pMesh->vertices.a;
    if (check_convex) {
        for (int i = 0; i < 4; ++i) {
            const GK_MESH_VERTEX& a = V[c[(i + 3) % 4]];
            const GK_MESH_VERTEX& b = V[c[i]];
            const GK_MESH_VERTEX& d = V[c[(i + 1) % 4]];
            // The cross product of the edges into and out of a corner in the (u, v) plane is
            // negative where a counterclockwise quad bends inwards, and the diagonal must start
            // there to stay inside. Corners (0,0), (4,0), (1,1), (0,4) give (-3)*3 - (-1)*1 = -8
            // at corner 2, so 2 % 2 = 0 picks the diagonal from c0 to c2.
            if ((b.u - a.u) * (d.v - b.v) - (d.u - b.u) * (b.v - a.v) < 0.0) return i % 2;
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            if (V[c[i]].point == V[c[j]].point) return 0;
    auto dist2 = [&](int a, int b) {
        const double* P = pMesh->points.a[V[a].point];
        const double* Q = pMesh->points.a[V[b].point];
        const double dx = P[0] - Q[0], dy = P[1] - Q[1], dz = P[2] - Q[2];
        return dx * dx + dy * dy + dz * dz;
    };
    // The shorter diagonal in space wins. Squared lengths order the same way as lengths, and a tie
    // goes to diagonal 0.
    return dist2(c0, c2) <= dist2(c1, c3) ? 0 : 1;
}

int GK_ReverseMesh(GK_MESH* pMesh)
{
    for (int k = 1; k < pMesh->faces.count; ++k) {
        GK_MESH_FACE& f = pMesh->faces.a[k];
        const int n = mesh_face_corner_count(&f);
        int e[4], cn[4];
        std::uint32_t bits = 0;
        for (int i = 0; i < n; ++i) {
            // Edge i of the reversed face is old edge n-1-i run backwards;
            // it starts where that edge ended, at old corner (n - i) mod n.
            e[i] = f.edge[n - 1 - i];
            // Walking the edge the other way flips its direction bit, so the bit is set where the
            // old one was clear.
            if (!mesh_face_edge_reversed(&f, n - 1 - i)) bits |= 1u << i;
            cn[i] = f.corner_normal[(n - i) % n];
        }
        for (int i = 0; i < n; ++i) {
            f.edge[i] = e[i];
            f.corner_normal[i] = cn[i];
        }
        // The kind bits can stay: new corners 0, 1, 2, 3 are old corners 0, 3, 2, 1, so each
        // diagonal still joins the same pair. Bit 4 is toggled rather than set, so a second
        // reversal restores it.
        f.flags = ((f.flags & ~0xFu) | bits) ^ (1u << 4);
    }
    // Every face changed sides of its edges.
    for (int k = 1; k < pMesh->edges.count; ++k) {
        GK_MESH_EDGE& e = pMesh->edges.a[k];
        const int t = e.face[0];
        e.face[0] = e.face[1];
        e.face[1] = t;
    }
    for (int k = 1; k < pMesh->normals.count; ++k)
        for (double& x : pMesh->normals.a[k]) x = -x;
    return GK_SUCCESS;
}

int GK_GetMeshDomain(const GK_MESH* pMesh, int dir, double* t0, double* t1)
{
    if (!pMesh || dir < 0 || dir > 1) return GK_ILLEGAL("!pMesh || dir < 0 || dir > 1");
    if (t0) *t0 = pMesh->param[dir][0];
    // The last grid parameter sits at index ncell, which still holds on a finished mesh, where
    // ncell is 1 and two values remain.
    if (t1) *t1 = pMesh->param[dir][pMesh->ncell[dir]];
    return GK_SUCCESS;
}

// Returns the time since the previous call, cut to whole milliseconds, and restarts the
// measurement; the first call gives about 0. All callers share the one start time, so a call made
// just to reset it discards its result.
double GK_MeshSeconds()
{
    using clock = std::chrono::steady_clock;
    static clock::time_point last = clock::now();
    const clock::time_point now = clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
    last = now;
    return static_cast<double>(ms) / 1000.0;
}

// ----------------------------------------------------------- life cycle
int GK_TrimMesh(GK_MESH* pMesh)
{
    if (!pMesh) return GK_ILLEGAL("!pMesh");
    // Trimming is done at most once per mesh, which lets GK_FinishMesh call this whether or not
    // the caller already has.
    if (pMesh->trimmed) return GK_SUCCESS;
    pMesh->trimmed = 1;
    int rc = GK_SUCCESS;
    // Slot 0 is not a boundary, so a count above 1 means there is at least one.
    if (pMesh->boundaries.count > 1) {
        rc = SortBoundarySegments(pMesh);
        if (rc < 0) return rc;
    }
    if (GK_CheckCancel() == GK_CANCEL) return GK_CANCEL;
    // The region from its boundaries; what that cannot triangulate goes
    // the quad tree's way.
    if (pMesh->triangulation != GK_MESH_BY_TREE && pMesh->boundaries.count > 1) {
        rc = GK_TriangulateMeshRegion(pMesh);
        if (rc != 1) return rc;
    }
    // Culling has to come before the quad tree is triangulated, and this path also serves meshes
    // without boundaries.
    rc = GK_CullMesh(pMesh);
    if (rc < 0) return rc;
    if (GK_CheckCancel() == GK_CANCEL) return GK_CANCEL;
    return GK_TriangulateMesh(pMesh);
}

int GK_FinishMesh(GK_MESH** ppMesh)
{
    if (!ppMesh || !*ppMesh) return -1;
    GK_MESH* m = *ppMesh;
    if (m->finished) return GK_SUCCESS;
    m->finished = 1;
    const int rc = GK_TrimMesh(m);
    if (rc < 0) return rc;
    // Restarts the clock, so that the time added at the end covers finishing alone and not the
    // trimming before it.
    GK_MeshSeconds();
    // Everything that can fail comes first, so a failure changes nothing.
    const bool cut = m->boundaries.count > 1;
    int* pmap = nullptr;
    int* nmap = nullptr;
    // Only a mesh with boundaries is compacted, so only then are the maps needed. They are sized
    // by the counts after trimming, which stay as they are until compact runs.
    if (cut) {
        pmap = static_cast<int*>(gk_alloc(static_cast<std::size_t>(m->points.count) * sizeof(int)));
        nmap = static_cast<int*>(gk_alloc(static_cast<std::size_t>(m->normals.count) * sizeof(int)));
        if (!pmap || !nmap) {
            gk_free(pmap);
            gk_free(nmap);
            return GK_OUT_OF_MEMORY;
        }
    }
    if (m->owner && m->free_owner) m->free_owner(m->owner);
    // Cleared so that GK_DeleteMesh does not free the owner a second time.
    m->owner = nullptr;
    const int n0 = m->ncell[0], n1 = m->ncell[1];
    // The four outer corners of the grid, read while all top quads still exist: corner 0 at the
    // high end of both directions, 1 at low u and high v, 2 at the low end of both, 3 at high u
    // and low v.
    const int corners[4] = {m->rows[n0 - 1][n1 - 1].corner[0], m->rows[0][n1 - 1].corner[1],
                            m->rows[0][0].corner[2], m->rows[n0 - 1][0].corner[3]};
    free_pool(m);
    const GK_MESH_VERTEX* V = m->vertices.a;
    const double ends[2][2] = {{V[corners[2]].u, V[corners[0]].u},
                               {V[corners[2]].v, V[corners[0]].v}};
    for (int d = 0; d < 2; ++d) {
        m->param[d][0] = ends[d][0];
        m->param[d][1] = ends[d][1];
        // The two end values are stored first, so they survive the shrink, and a failed shrink
        // simply leaves a longer array.
        double* p = static_cast<double*>(gk_realloc(m->param[d], 2 * sizeof(double)));
        if (p) m->param[d] = p;
    }
    // The record keeps a single top quad; a failed shrink keeps the larger
    // block, which has room for the same layout.
    GK_MESH_QUAD single{};
    for (int k = 0; k < 4; ++k) single.corner[k] = corners[k];
    // The cell counts must be 1 before mesh_set_rows runs, because it derives the layout from
    // them.
    m->ncell[0] = m->ncell[1] = 1;
    m->quad_count = 1;
    // The mesh itself may move here. The caller's pointer is updated through ppMesh, but any other
    // copy of the old pointer is no longer valid.
    if (GK_MESH* s = static_cast<GK_MESH*>(gk_realloc(m, mesh_block_size(1, 1, nullptr)))) m = s;
    mesh_set_rows(m);
    *m->rows[0] = single;
    *ppMesh = m;

    for (int b = 1; b < m->boundaries.count; ++b) free_boundary_lists(&m->boundaries.a[b], false);
    shrink(&m->boundaries);
    shrink(&m->faces);
    shrink(&m->edges);
    // Compacting needs the single top quad in place, since it renumbers its corners, and has to
    // precede the last three shrinks, which cut the storage to the counts it lowers.
    if (cut) compact(m, corners, pmap, nmap);
    gk_free(pmap);
    gk_free(nmap);
    shrink(&m->vertices);
    shrink(&m->points);
    shrink(&m->normals);
    const int nv = m->vertices.count;
    // Chains all vertices into one list for the remaining quad: with three vertices it runs 1, 2,
    // 3 and ends with 0. This also overwrites the temporary indices compact left in the field.
    for (int k = 1; k < nv; ++k) m->vertices.a[k].next_in_quad = k + 1 < nv ? k + 1 : 0;
    m->rows[0]->vertex_list = nv > 1 ? 1 : 0;
    m->seconds[GK_MESH_TIME_FINISH] += GK_MeshSeconds();
    return GK_SUCCESS;
}

void GK_DeleteMesh(GK_MESH** ppMesh)
{
    if (!ppMesh || !*ppMesh) return;
    GK_MESH* m = *ppMesh;
    *ppMesh = nullptr;
    if (m->owner && m->free_owner) m->free_owner(m->owner);
    free_pool(m);
    gk_free(m->param[0]);
    gk_free(m->param[1]);
    release(&m->points);
    release(&m->normals);
    release(&m->vertices);
    release(&m->edges);
    release(&m->faces);
    // The lists of each boundary are freed before the array that holds their pointers.
    for (int b = 1; b < m->boundaries.count; ++b) free_boundary_lists(&m->boundaries.a[b], true);
    release(&m->boundaries);
    // Freed last, as the row pointers and top quads share this block with the record.
    gk_free(m);
}
