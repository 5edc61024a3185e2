// mesh_bnd.cpp - boundary portions of a mesh: checks, snapping onto the
// parameter rectangle, edges, linking into chains, side codes and the
// refinement of the quad tree at the boundary's vertices.
#include "gk/mesh_bnd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "gk/array.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/mesh_cdt.h"
#include "gk/mesh_tree.h"

namespace {

constexpr double kDomainTol = 1.490116119385e-8;
constexpr int kRefineSplits = 5;

// Side code of (u, v) from exact comparisons with the domain ends.
int side_code(double u, double v, const double* d)
{
    if (u == d[1]) return v == d[2] ? 9 : v == d[3] ? 3 : 1;
    if (u == d[0]) return v == d[2] ? 12 : v == d[3] ? 6 : 4;
    return v == d[2] ? 8 : v == d[3] ? 2 : 0;
}

// t snapped onto [t0, t1] when within tol of an end: 0, or -1 when beyond
// an end by more than tol.  *snapped is set when t fell into an end band.
int snap(double t, double t0, double t1, double tol, double* out, bool* snapped)
{
    *out = t;
    if (t <= t0 + tol) {
        if (t < t0 - tol) return -1;
        *out = t0;
        *snapped = true;
    } else if (t >= t1 - tol) {
        if (t > t1 + tol) return -1;
        *out = t1;
        *snapped = true;
    }
    return 0;
}

// Links a's end to b's start when a has no next and b no prev and the two
// vertices are one, or lie within the tolerances (a's end vertex then
// becomes b's start vertex).
void link(GK_MESH* m, int a, int b, double tu, double tv)
{
    GK_MESH_BOUNDARY* B = m->boundaries.a;
    if (B[a].next || B[b].prev || B[a].dropped || B[b].dropped) return;
    const int e = B[a].vi[B[a].vcnt - 1], s = B[b].vi[0];
    if (e != s) {
        const GK_MESH_VERTEX &x = m->vertices.a[e], &y = m->vertices.a[s];
        if (std::fabs(x.u - y.u) > tu || std::fabs(x.v - y.v) > tv) return;
        const int last = B[a].ei[B[a].vcnt - 2];
        GK_UnlinkMeshEdge(m, last, e);
        GK_LinkMeshEdge(m, last, 1, s);
        B[a].vi[B[a].vcnt - 1] = s;
    }
    B[a].next = b;
    B[b].prev = a;
}

bool on_box(const GK_MESH* m, const GK_MESH_QUAD* q, double u, double v)
{
    double b[4];
    GK_GetQuadCorners(m, q, b, nullptr, nullptr);
    return u >= b[0] && u <= b[1] && v >= b[2] && v <= b[3];
}

// Side flags of (u, v) towards the box of q: 1 at or beyond its u end, 4
// at or before its u start, 2 and 8 likewise in v.
int side_flags(const GK_MESH* m, const GK_MESH_QUAD* q, double u, double v)
{
    double b[4];
    GK_GetQuadCorners(m, q, b, nullptr, nullptr);
    return (u >= b[1] ? 1 : u <= b[0] ? 4 : 0) + (v >= b[3] ? 2 : v <= b[2] ? 8 : 0);
}

int side_index(int flag)
{
    return flag == 1 ? 0 : flag == 2 ? 1 : flag == 4 ? 2 : 3;
}

// 3-D distance between the points of vertices a and b.
double distance(const GK_MESH* m, int a, int b)
{
    const double* P = m->points.a[m->vertices.a[a].point];
    const double* Q = m->points.a[m->vertices.a[b].point];
    return std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) + (P[2] - Q[2]) * (P[2] - Q[2]));
}

// Splits the leaf at (u, v) until its shorter diagonal is at most
// sqrt(8) d, at most n times, starting the search at *from; the last leaf
// goes back in *from.  0 or a split's failure.
int refine_at(GK_MESH* m, double u, double v, double d, int dir, int n, GK_MESH_QUAD** from)
{
    const double limit = 8.0 * d * d;
    if (limit <= 0.0 || n < 1) return GK_SUCCESS;
    GK_MESH_QUAD* q = *from;
    int side = 0;
    GK_FindMeshQuad(u, v, m, &q, &side);
    // On a side the boundary moves towards: the leaf beyond it.
    for (int flag : {2, 8, 1, 4}) {
        if (!(dir & flag) || !(side & flag)) continue;
        const int k = side_index(flag);
        GK_MESH_QUAD* nb = q->neighbour[k];
        if (!nb && q->parent) nb = q->parent->neighbour[k];
        if (nb && on_box(m, nb, u, v)) q = mesh_leaf_below(m, nb, u, v);
        break;
    }
    int splits = 0;
    side = side_flags(m, q, u, v);
    for (; splits < n; ++splits) {
        double P[12];
        GK_GetQuadCorners(m, q, nullptr, P, nullptr);
        double d02 = 0, d13 = 0;
        for (int i = 0; i < 3; ++i) {
            d02 += (P[i] - P[6 + i]) * (P[i] - P[6 + i]);
            d13 += (P[3 + i] - P[9 + i]) * (P[3 + i] - P[9 + i]);
        }
        const double diag = d02 < d13 ? d02 : d13;
        if (diag <= limit || limit < 1e-10 * diag) break;
        const int rc = GK_SplitMeshQuad(m, q);
        if (rc < 0) return rc;
        q = mesh_leaf_below(m, q, u, v);
        side = side_flags(m, q, u, v);
    }
    if (splits > 0 && side) {
        const int counting = (dir == 1 || dir == 4) ? 2 | 8 : (dir == 2 || dir == 8) ? 1 | 4 : 15;
        for (int flag : {1, 2, 4, 8}) {
            if (!(side & flag & counting)) continue;
            const int k = side_index(flag);
            if (!q->neighbour[k] && q->parent && q->parent->neighbour[k]) {
                const int rc = GK_SplitMeshQuad(m, q->parent->neighbour[k]);
                if (rc < 0) return rc;
            }
        }
    }
    *from = q;
    return GK_SUCCESS;
}

// Refines at every vertex of portion b towards its nearer neighbour along
// the portion.
int refine_portion(GK_MESH* m, int b)
{
    const GK_MESH_BOUNDARY& B = m->boundaries.a[b];
    const int n = B.closed ? B.vcnt - 1 : B.vcnt;
    GK_MESH_QUAD* from = nullptr;
    for (int k = 0; k < n; ++k) {
        int prev, next;
        if (B.closed) {
            prev = B.vi[(k + n - 1) % n];
            next = B.vi[(k + 1) % n];
        } else {
            prev = B.vi[k > 0 ? k - 1 : 1];
            next = B.vi[k + 1 < n ? k + 1 : n - 2];
        }
        const GK_MESH_VERTEX* V = m->vertices.a;
        const GK_MESH_VERTEX& x = V[B.vi[k]];
        const double dp = distance(m, B.vi[k], prev), dn = distance(m, B.vi[k], next);
        if (dp <= 0.0 && dn <= 0.0) continue;
        const bool to_next = dn <= dp || dp == 0.0;
        const GK_MESH_VERTEX& o = V[to_next ? next : prev];
        const int dir = (o.u > x.u ? 1 : o.u < x.u ? 4 : 0) + (o.v > x.v ? 2 : o.v < x.v ? 8 : 0);
        const double u = x.u, v = x.v;
        const int rc = refine_at(m, u, v, to_next ? dn : dp, dir, kRefineSplits, &from);
        if (rc < 0) return rc;
    }
    return GK_SUCCESS;
}

}  // namespace

int GK_AddMeshBoundary(GK_MESH* pMesh, int inner, int refine, int vcnt, const int* vi, const int* ei)
{
    GK_MeshSeconds();
    if (!pMesh || !vi || vcnt < 2) return GK_ILLEGAL("!pMesh || !vi || vcnt < 2");
    GK_MESH* m = pMesh;
    for (int k = 0; k < vcnt; ++k)
        if (vi[k] >= m->vertices.count) return GK_ILLEGAL("vi[k] >= vertex count");
    double d[4];
    GK_GetMeshDomain(m, 0, &d[0], &d[1]);
    GK_GetMeshDomain(m, 1, &d[2], &d[3]);
    const double tu = (d[1] - d[0]) * kDomainTol, tv = (d[3] - d[2]) * kDomainTol;
    const int first = vi[0], last = vi[vcnt - 1];
    if (first != last && first > 0 && last > 0) {
        const GK_MESH_VERTEX &a = m->vertices.a[first], &b = m->vertices.a[last];
        if (std::fabs(a.u - b.u) <= tu && std::fabs(a.v - b.v) <= tv) {
            GK_ERROR("Boundary is closed but has distinct start/end vertices");
            return GK_SUCCESS;
        }
    }
    for (int k = 0; k + 1 < vcnt; ++k)
        if (vi[k] < 1 || vi[k] == vi[k + 1]) {
            GK_ERROR("Zero or duplicated vertices found");
            return GK_SUCCESS;
        }
    if (last < 1) {
        GK_ERROR("Zero vertex found");
        return GK_SUCCESS;
    }
    // Every vertex checked before any moves, so a refusal changes nothing.
    for (int k = 0; k < vcnt; ++k) {
        const GK_MESH_VERTEX& x = m->vertices.a[vi[k]];
        double u, v;
        bool snapped = false;
        if (snap(x.u, d[0], d[1], tu, &u, &snapped) < 0 || snap(x.v, d[2], d[3], tv, &v, &snapped) < 0) {
            GK_ERROR("GK_AddMeshBoundary: boundary vertex parameter not in mesh domain.");
            return GK_ILLEGAL_INPUT;
        }
        if (snapped && inner) {
            GK_ERROR("GK_AddMeshBoundary: inner boundary vertex on edge of parameter domain.");
            return GK_ILLEGAL_INPUT;
        }
    }
    if (ei) {
        for (int k = 0; k + 1 < vcnt; ++k) {
            const char* why = nullptr;
            if (ei[k] < 1 || ei[k] >= m->edges.count || m->edges.a[ei[k]].vertex[0] != vi[k])
                why = "Boundary edge does not begin at correct vertex";
            else if (m->edges.a[ei[k]].vertex[1] != vi[k + 1])
                why = "Boundary edge does not end at correct vertex";
            else if (m->edges.a[ei[k]].face[0])
                why = "Boundary edge left side attached to face";
            else if (m->edges.a[ei[k]].face[1])
                why = "Boundary edge right side attached to face";
            else if (mesh_edge_boundary(&m->edges.a[ei[k]]))
                why = "Boundary edge attached to a different boundary";
            if (why) {
                GK_ERROR("%s", why);
                return GK_SUCCESS;
            }
        }
    }
    // Records: the portion, its lists, its edges; a failure takes back
    // what was made.
    const int b = mesh_add_boundary(m);
    if (b < 0) return b;
    int* vlist = static_cast<int*>(gk_alloc(static_cast<std::size_t>(vcnt) * sizeof(int)));
    int* elist = static_cast<int*>(gk_alloc(static_cast<std::size_t>(vcnt - 1) * sizeof(int)));
    int made = 0;
    bool ok = vlist && elist;
    for (int k = 0; ok && k + 1 < vcnt; ++k) {
        if (ei) {
            elist[k] = ei[k];
            continue;
        }
        const int e = GK_AddMeshEdge(m, vi[k], vi[k + 1]);
        if (e < 0) ok = false;
        else elist[made++] = e;
    }
    if (!ok) {
        for (int k = made - 1; k >= 0; --k) {
            const GK_MESH_EDGE& e = m->edges.a[elist[k]];
            const int from = e.vertex[0], to = e.vertex[1];
            GK_UnlinkMeshEdge(m, elist[k], from);
            GK_UnlinkMeshEdge(m, elist[k], to);
        }
        m->edges.count -= made;
        gk_free(vlist);
        gk_free(elist);
        --m->boundaries.count;
        return GK_OUT_OF_MEMORY;
    }
    for (int k = 0; k < vcnt; ++k) {
        GK_MESH_VERTEX& x = m->vertices.a[vi[k]];
        bool snapped = false;
        snap(x.u, d[0], d[1], tu, &x.u, &snapped);
        snap(x.v, d[2], d[3], tv, &x.v, &snapped);
    }
    std::memcpy(vlist, vi, static_cast<std::size_t>(vcnt) * sizeof(int));
    GK_MESH_BOUNDARY& B = m->boundaries.a[b];
    B.closed = first == last;
    B.inner = inner ? 1 : 0;
    B.vcnt = vcnt;
    B.vi = vlist;
    B.ei = elist;
    for (int k = 0; k + 1 < vcnt; ++k) {
        GK_MESH_EDGE& e = m->edges.a[elist[k]];
        mesh_set_edge_boundary(&e, b, k);
        mesh_set_edge_use_count(&e, mesh_edge_use_count(&e) + 1);
    }
    if (B.closed) {
        B.next = B.prev = b;
    } else {
        for (int i = 1; i < m->boundaries.count && !(m->boundaries.a[b].next && m->boundaries.a[b].prev); ++i) {
            if (!m->boundaries.a[b].next) link(m, b, i, tu, tv);
            if (!m->boundaries.a[b].prev) link(m, i, b, tu, tv);
        }
    }
    const GK_MESH_VERTEX* V = m->vertices.a;
    GK_MESH_BOUNDARY& P = m->boundaries.a[b];
    P.start_side = side_code(V[P.vi[0]].u, V[P.vi[0]].v, d);
    P.end_side = P.closed ? P.start_side : side_code(V[P.vi[vcnt - 1]].u, V[P.vi[vcnt - 1]].v, d);
    // Vertices on a singular side take its point.
    for (int s = 0; s < 4; ++s) {
        const int sv = m->sing_vertex[s];
        if (!sv) continue;
        for (int k = 0; k < vcnt; ++k) {
            GK_MESH_VERTEX& x = m->vertices.a[P.vi[k]];
            const GK_MESH_VERTEX& y = m->vertices.a[sv];
            if ((s % 2 == 0 && x.u == y.u) || (s % 2 == 1 && x.v == y.v)) x.point = y.point;
        }
    }
    int rc = GK_SUCCESS;
    if (refine) rc = refine_portion(m, b);
    m->seconds[GK_MESH_TIME_BOUNDARIES] += GK_MeshSeconds();
    return rc;
}

int GK_AddMeshBoundaryRefined(GK_MESH* pMesh, int inner, int vcnt, const int* vi, const int* ei)
{
    // A region triangulated from its boundaries needs no finer leaves there.
    return GK_AddMeshBoundary(pMesh, inner, pMesh && pMesh->triangulation == GK_MESH_BY_TREE, vcnt, vi, ei);
}

int GK_AddOuterBoundary(GK_MESH* pMesh, int inner, int first, int last, int vcnt, const int* vi,
                        const int* ei)
{
    const int before = pMesh ? pMesh->boundaries.count : 0;
    const int rc = GK_AddMeshBoundary(pMesh, inner, 0, vcnt, vi, ei);
    if (rc < 0 || pMesh->boundaries.count == before || first < 0 || first >= last || last >= vcnt)
        return rc;
    GK_MESH_BOUNDARY& B = pMesh->boundaries.a[pMesh->boundaries.count - 1];
    if (B.vcnt != vcnt) return rc;
    B.edge_first = first;
    B.edge_last = last;
    for (int k = first; k < last; ++k) mesh_set_edge_flag(&pMesh->edges.a[B.ei[k]], GK_MESH_EDGE_ON_DOMAIN, 1);
    return rc;
}

void GK_FreeMeshBoundary(GK_MESH_BOUNDARY* b)
{
    if (!b) return;
    gk_free(b->vi);
    gk_free(b->ei);
    gk_free(b->chain_end);
    *b = GK_MESH_BOUNDARY{};
}

namespace {

constexpr std::uint32_t kQuadCut = 1u << 5;
constexpr double kCos30 = 0.8660254037844;

struct OpenEnd {
    int boundary;
    int kind;  // 0 chain start, 1 chain end
    int ring;
    int vertex;
    double u, v;
};

// Ring position counterclockwise from the north-east corner.
int ring_position(int code)
{
    switch (code) {
    case 3: return 1;
    case 2: return 2;
    case 6: return 3;
    case 4: return 4;
    case 12: return 5;
    case 8: return 6;
    case 9: return 7;
    case 1: return 8;
    default: return 0;
    }
}

int compare_ends(const void* pa, const void* pb)
{
    const OpenEnd& a = *static_cast<const OpenEnd*>(pa);
    const OpenEnd& b = *static_cast<const OpenEnd*>(pb);
    if (a.ring != b.ring) return a.ring < b.ring ? -1 : 1;
    double x = 0, y = 0;
    switch (a.ring) {
    case 2: x = b.u, y = a.u; break;
    case 4: x = b.v, y = a.v; break;
    case 6: x = a.u, y = b.u; break;
    case 8: x = a.v, y = b.v; break;
    default: return 0;
    }
    return x < y ? -1 : x > y ? 1 : 0;
}

void drop_portion(GK_MESH* m, int i)
{
    GK_MESH_BOUNDARY& B = m->boundaries.a[i];
    for (int k = B.vcnt - 2; k >= 0; --k) {
        GK_MESH_EDGE& e = m->edges.a[B.ei[k]];
        const int from = e.vertex[0], to = e.vertex[1];
        mesh_set_edge_flag(&e, GK_MESH_EDGE_DROPPED, 1);
        GK_UnlinkMeshEdge(m, B.ei[k], from);
        GK_UnlinkMeshEdge(m, B.ei[k], to);
    }
    B.dropped = 1;
}

// Drops the chain through i; a walk also stops at a portion already
// dropped, so a ring of links not through i ends.
void drop_chain(GK_MESH* m, int i)
{
    GK_MESH_BOUNDARY* B = m->boundaries.a;
    int k = i;
    do {
        if (!B[k].dropped) drop_portion(m, k);
        k = B[k].next;
    } while (k && k != i && !B[k].dropped);
    if (k == i) return;
    for (k = B[i].prev; k && k != i && !B[k].dropped; k = B[k].prev) drop_portion(m, k);
}

void drop_open(GK_MESH* m)
{
    for (int i = 1; i < m->boundaries.count; ++i)
        if (!m->boundaries.a[i].closed && !m->boundaries.a[i].dropped) drop_portion(m, i);
}

// Distance along the rectangle's edge, counterclockwise from (u start,
// v start); -1 off the edge.
double ring_distance(double u, double v, const double* d)
{
    const double w = d[1] - d[0], h = d[3] - d[2];
    if (v == d[2] && u < d[1]) return u - d[0];
    if (u == d[1] && v < d[3]) return w + (v - d[2]);
    if (v == d[3] && u > d[0]) return w + h + (d[1] - u);
    if (u == d[0]) return 2 * w + h + (d[3] - v);
    return -1.0;
}

struct RingVertex {
    double t;
    int vertex;
};

struct RingWalk {
    const double* d;
    RingVertex* out;
    int n;
};

int count_leaf(GK_MESH*, GK_MESH_QUAD*, void* arg)
{
    ++*static_cast<int*>(arg);
    return 0;
}

int collect_ring(GK_MESH* m, GK_MESH_QUAD* leaf, void* arg)
{
    RingWalk& w = *static_cast<RingWalk*>(arg);
    for (int c = 0; c < 4; ++c) {
        const GK_MESH_VERTEX& x = m->vertices.a[leaf->corner[c]];
        const double t = ring_distance(x.u, x.v, w.d);
        if (t >= 0.0) w.out[w.n++] = {t, leaf->corner[c]};
    }
    return 0;
}

// The leaf corners on the rectangle's edge, each once, counterclockwise
// from the corner at (u start, v start), with room for two more: the
// count, or GK_OUT_OF_MEMORY.  The caller frees *ring.
int ring_vertices(GK_MESH* m, const double* d, RingVertex** ring)
{
    int leaves = 0;
    GK_ForEachMeshLeaf(m, &leaves, count_leaf);
    RingVertex* r = static_cast<RingVertex*>(gk_alloc(static_cast<std::size_t>(4 * leaves + 2) * sizeof(RingVertex)));
    if (!r) return GK_OUT_OF_MEMORY;
    RingWalk w{d, r, 0};
    GK_ForEachMeshLeaf(m, &w, collect_ring);
    std::sort(r, r + w.n, [](const RingVertex& a, const RingVertex& b) {
        return a.t < b.t || (a.t == b.t && a.vertex < b.vertex);
    });
    const int n = static_cast<int>(
        std::unique(r, r + w.n, [](const RingVertex& a, const RingVertex& b) { return a.vertex == b.vertex; }) - r);
    *ring = r;
    return n;
}

void domain(const GK_MESH* m, double* d)
{
    GK_GetMeshDomain(m, 0, &d[0], &d[1]);
    GK_GetMeshDomain(m, 1, &d[2], &d[3]);
}

int add_rectangle(GK_MESH* m)
{
    double d[4];
    domain(m, d);
    RingVertex* ring = nullptr;
    const int n = ring_vertices(m, d, &ring);
    if (n < 0) return n;
    int* vi = static_cast<int*>(gk_alloc(static_cast<std::size_t>(n + 1) * sizeof(int)));
    int rc = GK_OUT_OF_MEMORY;
    if (vi) {
        for (int k = 0; k < n; ++k) vi[k] = ring[k].vertex;
        vi[n] = vi[0];
        rc = GK_AddOuterBoundary(m, 0, 0, n, n + 1, vi, nullptr);
    }
    gk_free(vi);
    gk_free(ring);
    return rc;
}

// Marks the leaf holding vertex k cut unless k is one of its corners.
void cut_leaf_at(GK_MESH_QUAD* q, int k)
{
    for (int c = 0; c < 4; ++c)
        if (q->corner[c] == k) return;
    q->flags |= kQuadCut;
}

// Marks cut the leaves with corner k on the rectangle's edge.
int cut_corner(GK_MESH* m, GK_MESH_QUAD* leaf, void* arg)
{
    const int k = *static_cast<int*>(arg);
    for (int c = 0; c < 4; ++c)
        if (leaf->corner[c] == k) leaf->flags |= kQuadCut;
    (void)m;
    return 0;
}

// x lies within a quarter of corner c's distance to o, and their normals
// are within 30 degrees: c is dropped in favour of x.
bool crowds(const GK_MESH* m, int x, int c, int o)
{
    const int nx = m->vertices.a[x].normal, nc = m->vertices.a[c].normal;
    if (!nx || !nc) return false;
    const double* a = m->normals.a[nx];
    const double* b = m->normals.a[nc];
    if (a[0] * b[0] + a[1] * b[1] + a[2] * b[2] < kCos30) return false;
    return distance(m, x, c) < 0.25 * distance(m, c, o);
}

bool is_code(int c)
{
    return ring_position(c) > 0;
}

}  // namespace

int FinishOuterBoundary(GK_MESH* pMesh, int a, int b)
{
    GK_MESH* m = pMesh;
    if (!m || a < 1 || b < 1 || a >= m->boundaries.count || b >= m->boundaries.count)
        return GK_ILLEGAL("!pMesh || bad boundary index");
    const GK_MESH_BOUNDARY &A = m->boundaries.a[a], &B = m->boundaries.a[b];
    if (!is_code(A.end_side) || !is_code(B.start_side)) return GK_ILLEGAL("end code not on the edge");
    const int E = A.vi[A.vcnt - 1], S = B.vi[0];
    const GK_MESH_VERTEX &e = m->vertices.a[E], &s = m->vertices.a[S];
    GK_MESH_QUAD *qe = nullptr, *qs = nullptr;
    if (GK_FindMeshQuad(e.u, e.v, m, &qe, nullptr) < 0 || !qe) {
        GK_ERROR("FinishOuterBoundary: Vtx and end of bnd0 is not in mesh");
        return -1;
    }
    if (GK_FindMeshQuad(s.u, s.v, m, &qs, nullptr) < 0 || !qs) {
        GK_ERROR("FinishOuterBoundary: Vtx and start of bnd1 is not in mesh");
        return -1;
    }
    double d[4];
    domain(m, d);
    RingVertex* ring = nullptr;
    const int rn = ring_vertices(m, d, &ring);
    if (rn < 0) return rn;
    // The corners strictly between E and S counterclockwise, by their
    // distance from E, in place.
    const double perimeter = 2 * (d[1] - d[0]) + 2 * (d[3] - d[2]);
    const double te = ring_distance(e.u, e.v, d), ts = ring_distance(s.u, s.v, d);
    double span = ts - te;
    if (span <= 0.0) span += perimeter;
    int nb = 0;
    for (int k = 0; k < rn; ++k) {
        double o = ring[k].t - te;
        if (o < 0.0) o += perimeter;
        if (ring[k].vertex != E && ring[k].vertex != S && o > 0.0 && o < span) ring[nb++] = {o, ring[k].vertex};
    }
    std::sort(ring, ring + nb, [](const RingVertex& x, const RingVertex& y) { return x.t < y.t; });
    int* vi = static_cast<int*>(gk_alloc(static_cast<std::size_t>(nb + 2) * sizeof(int)));
    if (!vi) {
        gk_free(ring);
        return GK_OUT_OF_MEMORY;
    }
    cut_leaf_at(qe, E);
    cut_leaf_at(qs, S);
    int n = 0;
    vi[n++] = E;
    for (int k = 0; k < nb; ++k) vi[n++] = ring[k].vertex;
    vi[n++] = S;
    gk_free(ring);
    // A corner crowding E or S goes; the rectangle's own corners stay.
    auto corner_of_rectangle = [m, &d](int k) {
        const int c = side_code(m->vertices.a[k].u, m->vertices.a[k].v, d);
        return c == 3 || c == 6 || c == 9 || c == 12;
    };
    if (n > 2 && !corner_of_rectangle(vi[1]) && crowds(m, E, vi[1], vi[2])) {
        GK_ForEachMeshLeaf(m, &vi[1], cut_corner);
        std::memmove(vi + 1, vi + 2, static_cast<std::size_t>(n - 2) * sizeof(int));
        --n;
    }
    if (n > 2 && !corner_of_rectangle(vi[n - 2]) && crowds(m, S, vi[n - 2], vi[n - 3])) {
        GK_ForEachMeshLeaf(m, &vi[n - 2], cut_corner);
        vi[n - 2] = S;
        --n;
    }
    const int rc = GK_AddOuterBoundary(m, 0, 0, n > 2 ? n - 2 : 0, n, vi, nullptr);
    gk_free(vi);
    return rc;
}

namespace {

// Twice the signed (u, v) area under portion b's edges: summed over a
// loop, positive when it runs counterclockwise.
double portion_area(const GK_MESH* m, int b)
{
    const GK_MESH_BOUNDARY& B = m->boundaries.a[b];
    const GK_MESH_VERTEX* V = m->vertices.a;
    double a = 0.0;
    for (int k = 0; k + 1 < B.vcnt; ++k) {
        const GK_MESH_VERTEX &x = V[B.vi[k]], &y = V[B.vi[k + 1]];
        a += x.u * y.v - y.u * x.v;
    }
    return a;
}

// With no chain ending on the rectangle's edge, every portion left lies on
// a loop: a closed portion, or a ring of linked ones.  True when every
// loop runs clockwise, i.e. all are holes and the rectangle's edge must be
// the outer boundary they cut; a counterclockwise loop is an outer
// boundary of its own, and the rectangle round it would keep what lies
// outside it.
bool only_holes(const GK_MESH* m)
{
    const GK_MESH_BOUNDARY* B = m->boundaries.a;
    for (int i = 1; i < m->boundaries.count; ++i) {
        if (B[i].dropped) continue;
        // Each ring once, from its lowest portion.
        double a = 0.0;
        int k = i, steps = 0;
        do {
            a += portion_area(m, k);
            k = B[k].next;
        } while (k > i && !B[k].dropped && ++steps < m->boundaries.count);
        if (k == i && a > 0.0) return false;
    }
    return true;
}
}  // namespace

int SortBoundarySegments(GK_MESH* pMesh)
{
    GK_MESH* m = pMesh;
    if (!m) return GK_ILLEGAL("!pMesh");
    if (m->sorted) return GK_SUCCESS;
    m->sorted = 1;
    const int count = m->boundaries.count;
    if (count <= 1) return GK_SUCCESS;
    GK_MeshSeconds();
    OpenEnd* ends = static_cast<OpenEnd*>(gk_alloc(static_cast<std::size_t>(2 * count) * sizeof(OpenEnd)));
    if (!ends) {
        m->sorted = 0;
        return GK_OUT_OF_MEMORY;
    }
    GK_MESH_BOUNDARY* B = m->boundaries.a;
    for (int i = 1; i < count; ++i) {
        const GK_MESH_BOUNDARY& p = B[i];
        if (p.dropped) continue;
        bool bad;
        if (p.closed)
            bad = !p.next || !p.prev || !B[p.next].closed || !B[p.prev].closed;
        else
            bad = (p.prev && B[p.prev].closed) || (!p.prev && !p.start_side) || (p.next && B[p.next].closed) ||
                  (!p.next && !p.end_side);
        if (!bad) continue;
        GK_WARNING("Mesher is skipping an illegal boudnary portion.");
        drop_chain(m, i);
    }
    int n = 0;
    for (int i = 1; i < count; ++i) {
        const GK_MESH_BOUNDARY& p = B[i];
        if (p.closed || p.dropped) continue;
        if (!p.prev && p.start_side > 0)
            ends[n++] = {i, 0, ring_position(p.start_side), p.vi[0], m->vertices.a[p.vi[0]].u, m->vertices.a[p.vi[0]].v};
        if (!p.next && p.end_side > 0) {
            const int k = p.vi[p.vcnt - 1];
            ends[n++] = {i, 1, ring_position(p.end_side), k, m->vertices.a[k].u, m->vertices.a[k].v};
        }
    }
    if (n % 2) {
        GK_WARNING("Skipping outer mesh boundary with an odd number of open ends.");
        drop_open(m);
        n = 0;
    }
    int rc = GK_SUCCESS;
    bool open = false, closed = false;
    for (int i = 1; i < count; ++i) {
        if (B[i].dropped) continue;
        (B[i].closed ? closed : open) = true;
    }
    if (n == 0) {
        if ((open || closed) && only_holes(m)) rc = add_rectangle(m);
    } else {
        GK_HeapSort(ends, n, static_cast<int>(sizeof(OpenEnd)), compare_ends);
        if (ends[0].kind == 0) {
            const OpenEnd first = ends[0];
            std::memmove(ends, ends + 1, static_cast<std::size_t>(n - 1) * sizeof(OpenEnd));
            ends[n - 1] = first;
        }
        for (int k = 0; k < n; ++k)
            if (ends[k].kind != (k % 2 == 0 ? 1 : 0)) {
                GK_ERROR("SortBoundarySegments: open ends don't alternate");
                drop_open(m);
                gk_free(ends);
                return -4;
            }
        // A join's failure leaves that stretch open; only running out of
        // memory is passed on.
        for (int k = 0; k < n; k += 2) {
            const int r = FinishOuterBoundary(m, ends[k].boundary, ends[k + 1].boundary);
            if (r == GK_OUT_OF_MEMORY) rc = r;
        }
    }
    gk_free(ends);
    // Joined chains no longer have open ends, so sorting again finishes
    // the rest.
    if (rc == GK_OUT_OF_MEMORY) m->sorted = 0;
    m->seconds[GK_MESH_TIME_SORT] += GK_MeshSeconds();
    return rc;
}
