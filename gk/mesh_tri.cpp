// mesh_tri.cpp - faces of the kept leaf quads, sharing edges between
// neighbouring faces, and the advancing-front fill between them and the
// trimming boundaries.
#include "gk/mesh_tri.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/mesh_tree.h"

// An edge is stored once for both faces beside it: a -> b is looked up first, then b -> a, and a
// new edge is added only when neither exists. *rev is 1 when the stored edge runs b -> a. Index 0
// stands for no edge; a negative result is the failure of the add.
int GK_GetMeshEdge(GK_MESH* pMesh, int a, int b, int* rev)
{
    int e = GK_FindMeshEdge(pMesh, a, b);
    if (e) {
        *rev = 0;
        return e;
    }
    e = GK_FindMeshEdge(pMesh, b, a);
    if (e) {
        *rev = 1;
        return e;
    }
    *rev = 0;
    return GK_AddMeshEdge(pMesh, a, b);
}

// Side k runs from corner k+3 to corner k (mod 4). mid[k] stays 0 unless the neighbour across side
// k is split. The result counts split neighbours, not nonzero midpoints; GK_MakeQuadFaces compares
// the two.
int GK_GetQuadMidpoints(const GK_MESH_QUAD* quad, int mid[4])
{
    int count = 0;
    for (int k = 0; k < 4; ++k) {
        const GK_MESH_QUAD* n = quad->neighbour[k];
        mid[k] = 0;
        if (!n || !n->child[0]) continue;
        ++count;
        // For the neighbour the shared side is its side k+2, between its corners k+1 and k+2, so
        // the middle is corner k+2 of its child k+1. For k = 0 that is child 1, corner 2.
        mid[k] = n->child[(k + 1) % 4]->corner[(k + 2) % 4];
    }
    return count;
}

namespace {

// One face through corners in order (3 or 4), its edges shared with the
// faces made before.  0 or GK_OUT_OF_MEMORY.
int face(GK_MESH* pMesh, std::initializer_list<int> corners)
{
    const int* c = corners.begin();
    const int n = static_cast<int>(corners.size());
    // Zeroed so that a triangle passes 0 as its fourth edge.
    int e[4] = {}, r[4] = {};
    for (int i = 0; i < n; ++i) {
        e[i] = GK_GetMeshEdge(pMesh, c[i], c[(i + 1) % n], &r[i]);
        if (e[i] < 0) return e[i];
    }
    const int f = GK_AddMeshFace(pMesh, e[0], e[1], e[2], e[3], r[0], r[1], r[2], r[3]);
    return f < 0 ? f : GK_SUCCESS;
}

}  // namespace

// Splits each kept leaf so that a finer neighbour's midpoint becomes a face corner instead of
// lying inside an edge; both sides then find the same half edges through GK_GetMeshEdge. The faces
// all list their corners in the quad's own turning direction, so neighbours run a shared edge in
// opposite ways. Returns 0 or the first failure.
int GK_MakeQuadFaces(GK_MESH* pMesh, GK_MESH_QUAD* quad)
{
    if (mesh_quad_cut(quad)) return GK_SUCCESS;
    if (quad->child[0]) {
        for (GK_MESH_QUAD* c : quad->child) {
            const int rc = GK_MakeQuadFaces(pMesh, c);
            if (rc < 0) return rc;
        }
        return GK_SUCCESS;
    }
    for (int k = 0; k < 4; ++k) {
        if (!mesh_quad_corner_excluded(quad, k)) continue;
        int m[4];
        GK_GetQuadMidpoints(quad, m);
        // Without corner k the quad shrinks to the triangle a, b, c, whose edge c -> a stays open
        // for the fill. For k = 0 these are corners 1, 2, 3, with p on side 2 and q on side 3.
        // Midpoints of sides k and k+1, which end at the missing corner, are not used.
        const int a = quad->corner[(k + 1) % 4], b = quad->corner[(k + 2) % 4], c = quad->corner[(k + 3) % 4];
        const int p = m[(k + 2) % 4], q = m[(k + 3) % 4];
        if (p && q) {
            const int rc = face(pMesh, {p, b, q});
            return rc < 0 ? rc : face(pMesh, {a, p, q, c});
        }
        if (p) {
            const int rc = face(pMesh, {a, p, c});
            return rc < 0 ? rc : face(pMesh, {p, b, c});
        }
        if (q) {
            const int rc = face(pMesh, {a, b, q});
            return rc < 0 ? rc : face(pMesh, {q, c, a});
        }
        return face(pMesh, {a, b, c});
    }
    int m[4];
    int count = GK_GetQuadMidpoints(quad, m);
    // A split neighbour whose midpoint vertex is 0 is reported below and then treated as unsplit,
    // so the cases go by the vertices really found.
    const int found = (m[0] != 0) + (m[1] != 0) + (m[2] != 0) + (m[3] != 0);
    for (; count > found; --count) GK_ERROR("mid_cnt = %d has a missing midpoint vertex", count);
    auto c = [quad](int k) { return quad->corner[k % 4]; };
    auto mp = [&m](int k) { return m[k % 4]; };
    switch (found) {
    case 0:
        return face(pMesh, {c(0), c(1), c(2), c(3)});
    case 1: {
        // Three triangles fan out from the single midpoint, which lies between corners k+3 and k.
        int k = 0;
        while (!m[k]) ++k;
        int rc = face(pMesh, {mp(k), c(k), c(k + 1)});
        if (rc >= 0) rc = face(pMesh, {c(k + 2), c(k + 3), mp(k)});
        if (rc >= 0) rc = face(pMesh, {c(k + 1), c(k + 2), mp(k)});
        return rc;
    }
    case 2: {
        // k is chosen so that the second midpoint is on side k+1 or k+2. Sides 0 and 3 wrap round:
        // k = 3, and the second is mp(4) = m[0].
        const int k = m[0] && (m[1] || m[2]) ? 0 : m[1] && (m[2] || m[3]) ? 1 : m[2] && m[3] ? 2 : 3;
        if (mp(k + 2)) {
            const int rc = face(pMesh, {mp(k), c(k), c(k + 1), mp(k + 2)});
            return rc < 0 ? rc : face(pMesh, {mp(k + 2), c(k + 2), c(k + 3), mp(k)});
        }
        // Midpoints on adjacent sides: a triangle cut off at corner k between them, and three more
        // that meet at corner k+2.
        int rc = face(pMesh, {mp(k), c(k), mp(k + 1)});
        if (rc >= 0) rc = face(pMesh, {mp(k + 1), c(k + 1), c(k + 2)});
        if (rc >= 0) rc = face(pMesh, {c(k + 2), c(k + 3), mp(k)});
        if (rc >= 0) rc = face(pMesh, {mp(k), mp(k + 1), c(k + 2)});
        return rc;
    }
    case 3: {
        // k is the one side without a midpoint. It stays whole as an edge of the last face, the
        // quad from corner k+3 to corner k.
        int k = 0;
        while (m[k]) ++k;
        int rc = face(pMesh, {mp(k + 1), mp(k + 2), mp(k + 3)});
        if (rc >= 0) rc = face(pMesh, {mp(k + 1), c(k + 1), mp(k + 2)});
        if (rc >= 0) rc = face(pMesh, {mp(k + 2), c(k + 2), mp(k + 3)});
        if (rc >= 0) rc = face(pMesh, {mp(k + 3), c(k + 3), c(k), mp(k + 1)});
        return rc;
    }
    default: {
        int rc = face(pMesh, {m[0], m[1], m[2], m[3]});
        for (int k = 0; k < 4 && rc >= 0; ++k) rc = face(pMesh, {mp(k), c(k), mp(k + 1)});
        return rc;
    }
    }
}

namespace {

// Fits GK_MakeQuadFaces to the leaf walk, which stops at the first nonzero result, here a failure.
int quad_faces(GK_MESH* pMesh, GK_MESH_QUAD* leaf, void*)
{
    return GK_MakeQuadFaces(pMesh, leaf);
}

}  // namespace


// ------------------------------------------------------------- the fill
namespace {

// Slack on the projection parameter in fill_edge, which runs from 0 to 1 along the front edge.
constexpr double kProjectionTol = 1.490116119385e-8;
// Edges handled between two polls for cancellation.
constexpr int kCancelEvery = 256;

// The line through P and Q: A u + B v + C > 0 left of P -> Q, with a band
// of width w around it.
struct Line {
    // The coefficients are not normalised: a value is the distance times the length of PQ, and w
    // is in the same unit, so values of different lines must not be compared.
    double A, B, C, w;
};

double eval(const Line& L, double u, double v)
{
    return L.A * u + L.B * v + L.C;
}

// The band is measured rather than assumed: all six sample points lie on the line, so any nonzero
// value there is rounding error. The last two lie 99 lengths beyond each end, which covers points
// far from a short edge.
Line make_line(double pu, double pv, double qu, double qv)
{
    Line L{pv - qv, qu - pu, qv * pu - qu * pv, 0.0};
    const double at[6][2] = {{pu, pv},
                             {qu, qv},
                             {(2 * pu + qu) / 3, (2 * pv + qv) / 3},
                             {(pu + 2 * qu) / 3, (pv + 2 * qv) / 3},
                             {100 * pu - 99 * qu, 100 * pv - 99 * qv},
                             {100 * qu - 99 * pu, 100 * qv - 99 * pv}};
    double w = 0.0;
    for (const auto& p : at) {
        const double f = std::fabs(eval(L, p[0], p[1]));
        w = f > w ? f : w;
    }
    L.w = 1.01 * w;
    return L;
}

// 1 left of the line, -1 right of it, 0 within the band, where rounding could have decided the
// sign.
int side(const Line& L, double u, double v)
{
    const double f = eval(L, u, v);
    return f > L.w ? 1 : f < -L.w ? -1 : 0;
}

// The edges that may be open, bucketed by the (u, v) cells their boxes
// touch, so a crossing check looks only near its triangle.  Full edges
// stay in their buckets and are skipped when met.
struct EdgeGrid {
    int n[2];
    double origin[2], step[2];
    int* head;   // n[0] * n[1] cells: first entry, -1 none
    int* link;   // per entry: next entry of its cell
    int* edge;   // per entry: the edge
    // capacity is the size of both link and edge.
    int count, capacity;
};

// Values outside the grid go to the border cells. With origin 0, step 0.25 and 4 cells, 0.6 gives
// cell 2 and 1.0 gives cell 3, not 4.
void cell_range(const EdgeGrid& g, double lo, double hi, int d, int* c0, int* c1)
{
    auto cell = [&](double t) {
        const double x = (t - g.origin[d]) / g.step[d];
        // The negated test also sends a NaN to cell 0, and both bounds are checked before the
        // cast, which would be undefined for a value outside int.
        return !(x > 0.0) ? 0 : x >= g.n[d] - 1 ? g.n[d] - 1 : static_cast<int>(x);
    };
    *c0 = cell(lo);
    *c1 = cell(hi);
}

// Enters e once for each cell its box touches, so a scan over several cells may meet the same edge
// again.
int grid_add(EdgeGrid* g, const GK_MESH* m, int e)
{
    const GK_MESH_EDGE& E = m->edges.a[e];
    const GK_MESH_VERTEX &a = m->vertices.a[E.vertex[0]], &b = m->vertices.a[E.vertex[1]];
    int i0, i1, j0, j1;
    cell_range(*g, std::fmin(a.u, b.u), std::fmax(a.u, b.u), 0, &i0, &i1);
    cell_range(*g, std::fmin(a.v, b.v), std::fmax(a.v, b.v), 1, &j0, &j1);
    for (int i = i0; i <= i1; ++i)
        for (int j = j0; j <= j1; ++j) {
            if (g->count >= g->capacity) {
                const int cap = g->capacity ? 2 * g->capacity : 1024;
                int* l = static_cast<int*>(gk_realloc(g->link, static_cast<std::size_t>(cap) * sizeof(int)));
                if (!l) return GK_OUT_OF_MEMORY;
                g->link = l;
                int* x = static_cast<int*>(gk_realloc(g->edge, static_cast<std::size_t>(cap) * sizeof(int)));
                if (!x) return GK_OUT_OF_MEMORY;
                g->edge = x;
                // Raised only after both arrays have grown. If the second fails, the grid still
                // owns two valid arrays for the caller to free.
                g->capacity = cap;
            }
            const int cell = i * g->n[1] + j;
            g->edge[g->count] = e;
            g->link[g->count] = g->head[cell];
            g->head[cell] = g->count++;
        }
    return GK_SUCCESS;
}

// A candidate waiting for its crossing check: the checks run in order of
// cosine, so most candidates never need one.
struct Pending {
    double cosine;
    int vertex;
    // Running number of the try; on equal cosines the higher one is checked first.
    int order;
};

// State of one fill: the front edge p0 -> p1, the open edges next to it and the best third corner
// so far. The triangle is wanted on the left of the front.
struct Search {
    GK_MESH* m;
    // Per vertex: 0 not on an open edge, else a possible corner; equal to stamp when already tried
    // in this fill.
    int* marks;
    Pending** pending;  // growable, shared between fills
    int* pending_capacity;
    int pending_count;
    int order;
    bool out_of_memory;
    const EdgeGrid* grid;  // the edges that may be open, or null for every edge
    int best;
    double best_cos;
    Line best_a, best_b;  // P1 -> c and c -> P0: the triangle lies left of both
    int p0, p1;
    double u0, v0, u1, v1;
    Line front;
    // Index of the front edge. Its two flips can share the stamp because their candidates lie on
    // opposite sides of it.
    int stamp;
    // Far ends of the incoming edge pi -> p0 and the outgoing edge p1 -> po, 0 for none; in and
    // out are the lines along them.
    int pi, po;
    Line in, out;
    bool box_on;
    // u low, u high, v low, v high.
    double box[4];
};

const GK_MESH_VERTEX& vx(const GK_MESH* m, int k)
{
    return m->vertices.a[k];
}

// 0 for a point that may be a corner, else one bit per bound it fails: 1 the front, 2 the incoming
// edge, 4 the outgoing edge, 8 to 64 the box. Without a neighbour edge its bit copies bit 1.
// Points that share a bit lie beyond the same bound, which is what search_quad tests.
int point_code(const Search& s, double u, double v)
{
    int c = side(s.front, u, v) == 1 ? 0 : 1;
    if (s.pi ? side(s.in, u, v) == -1 : (c & 1)) c |= 2;
    if (s.po ? side(s.out, u, v) == -1 : (c & 1)) c |= 4;
    if (s.box_on)
        c |= (u < s.box[0] ? 8 : 0) | (u > s.box[1] ? 16 : 0) | (v < s.box[2] ? 32 : 0) | (v > s.box[3] ? 64 : 0);
    return c;
}

int vertex_code(const Search& s, int k)
{
    if (k && (k == s.pi || k == s.po)) return 0;
    // An end of the front is never a candidate. It gets the bits of the lines it lies on, so that
    // it does not keep a quad behind them from being skipped.
    if (k == s.p0) return s.po ? 3 : 7;
    if (k == s.p1) return s.pi ? 5 : 7;
    return point_code(s, vx(s.m, k).u, vx(s.m, k).v);
}

// An edge at a and b crosses the segment from p to q.
bool crosses(const GK_MESH* m, const Line& pq, int p, int q, int a, int b)
{
    const GK_MESH_VERTEX &A = vx(m, a), &B = vx(m, b), &P = vx(m, p), &Q = vx(m, q);
    // Both pairs must lie strictly on opposite sides; touching, or an end within a band, is no
    // crossing.
    if (side(pq, A.u, A.v) * side(pq, B.u, B.v) != -1) return false;
    const Line ab = make_line(A.u, A.v, B.u, B.v);
    return side(ab, P.u, P.v) * side(ab, Q.u, Q.v) == -1;
}

// c seen from the front edge under that cosine may become the best: no
// later open edge crosses the two new edges.
bool passes(Search& s, int c, Line* la_out, Line* lb_out)
{
    GK_MESH* m = s.m;
    const GK_MESH_VERTEX& C = vx(m, c);
    const Line la = make_line(s.u1, s.v1, C.u, C.v), lb = make_line(C.u, C.v, s.u0, s.v0);
    const double fc = eval(s.front, C.u, C.v);
    // Edges up to the front's index are left out: GK_TriangulateMesh goes in index order, so they
    // have had their turn.
    const int from = s.stamp + 1;
    // 1 when edge e rejects c.
    auto rejects = [&](int e) {
        if (e < from) return false;
        const GK_MESH_EDGE& E = m->edges.a[e];
        if (mesh_edge_use_count(&E) > 1 || mesh_edge_dropped(&E)) return false;
        const int a = E.vertex[0], b = E.vertex[1];
        if (!a || !b || a == s.p0 || a == s.p1 || b == s.p0 || b == s.p1) return false;
        if (a == c || b == c) {
            const GK_MESH_VERTEX& o = vx(m, a == c ? b : a);
            // An edge at c cannot cross the new edges, but it rejects c when it leads back into
            // the angle that faces the front.
            return side(la, o.u, o.v) == 1 && side(lb, o.u, o.v) == 1;
        }
        const GK_MESH_VERTEX &A = vx(m, a), &B = vx(m, b);
        if (side(s.front, A.u, A.v) != 1 && side(s.front, B.u, B.v) != 1) return false;
        const double fa = eval(s.front, A.u, A.v), fb = eval(s.front, B.u, B.v), w = s.front.w;
        // The crossing tests are made only when an end lies between the front and its parallel
        // through c.
        const bool strip = (fa >= -w && fa <= fc + w) || (fb >= -w && fb <= fc + w);
        return strip && (crosses(m, la, s.p1, c, a, b) || crosses(m, lb, c, s.p0, a, b));
    };
    if (!s.grid) {
        for (int e = from; e < m->edges.count; ++e)
            if (rejects(e)) return false;
    } else {
        // An edge ending at c or crossing a new edge meets the triangle's box.
        const EdgeGrid& g = *s.grid;
        int i0, i1, j0, j1;
        cell_range(g, std::fmin(C.u, std::fmin(s.u0, s.u1)), std::fmax(C.u, std::fmax(s.u0, s.u1)), 0, &i0, &i1);
        cell_range(g, std::fmin(C.v, std::fmin(s.v0, s.v1)), std::fmax(C.v, std::fmax(s.v0, s.v1)), 1, &j0, &j1);
        for (int i = i0; i <= i1; ++i)
            for (int j = j0; j <= j1; ++j)
                for (int k = g.head[i * g.n[1] + j]; k >= 0; k = g.link[k])
                    if (rejects(g.edge[k])) return false;
    }
    *la_out = la;
    *lb_out = lb;
    return true;
}

// Queues c with the cosine of the angle under which it sees the front; the smallest cosine, the
// widest angle, wins. For the front (0,0) -> (1,0), (0.5,0.5) gives 0 and beats (0.5,2) with about
// 0.88.
void try_candidate(Search& s, int c)
{
    if (c == s.p0 || c == s.p1 || !s.marks[c] || s.marks[c] == s.stamp) return;
    // Stamped before any check, so a vertex that fails is not tried again when the search widens.
    s.marks[c] = s.stamp;
    const GK_MESH_VERTEX& C = vx(s.m, c);
    const double au = s.u0 - C.u, av = s.v0 - C.v, bu = s.u1 - C.u, bv = s.v1 - C.v;
    double cosine;
    if (au == 0.0 && av == 0.0)
        cosine = 3.0;
    else if (bu == 0.0 && bv == 0.0)
        cosine = 4.0;
    else
        cosine = (au * bu + av * bv) / (std::hypot(au, av) * std::hypot(bu, bv));
    // best_cos starts at 2: every true cosine gets in, while 3 and 4, for a point coinciding with
    // an end of the front, are turned away here.
    if (cosine > s.best_cos) return;
    if (s.pending_count >= *s.pending_capacity) {
        const int cap = *s.pending_capacity ? 2 * *s.pending_capacity : 64;
        auto* p = static_cast<Pending*>(gk_realloc(*s.pending, static_cast<std::size_t>(cap) * sizeof(Pending)));
        if (!p) {
            // Only noted; fill_edge returns the failure once the searches are over.
            s.out_of_memory = true;
            return;
        }
        *s.pending = p;
        *s.pending_capacity = cap;
    }
    (*s.pending)[s.pending_count++] = {cosine, c, s.order++};
}

// The candidates tried since the last call, by cosine (a tie to the one
// tried later): the first that passes its crossing check and is at most
// the best so far becomes the best.
void resolve(Search& s)
{
    Pending* p = *s.pending;
    std::sort(p, p + s.pending_count, [](const Pending& a, const Pending& b) {
        return a.cosine < b.cosine || (a.cosine == b.cosine && a.order > b.order);
    });
    for (int i = 0; i < s.pending_count && p[i].cosine <= s.best_cos; ++i) {
        Line la, lb;
        if (!passes(s, p[i].vertex, &la, &lb)) continue;
        s.best = p[i].vertex;
        s.best_cos = p[i].cosine;
        s.best_a = la;
        s.best_b = lb;
        break;
    }
    // Entries not reached are no better than the one accepted, so they can go.
    s.pending_count = 0;
}

// Goes down the tree and offers the corners and listed vertices of each leaf that may reach the
// wanted region.
void search_quad(Search& s, GK_MESH_QUAD* q)
{
    int code[4];
    for (int k = 0; k < 4; ++k) code[k] = vertex_code(s, q->corner[k]);
    const double cu = 0.5 * (vx(s.m, q->corner[0]).u + vx(s.m, q->corner[2]).u);
    const double cv = 0.5 * (vx(s.m, q->corner[0]).v + vx(s.m, q->corner[2]).v);
    // The whole subtree is skipped when corners and centre all fail the same bound. The centre is
    // always measured, unlike the fixed codes of p0, p1, pi and po.
    if (code[0] & code[1] & code[2] & code[3] & point_code(s, cu, cv)) return;
    if (q->child[0]) {
        for (GK_MESH_QUAD* c : q->child) search_quad(s, c);
        return;
    }
    const GK_MESH_VERTEX* V = s.m->vertices.a;
    for (int k = 0; k < 4; ++k) {
        const int c = q->corner[k];
        // An excluded corner counts only if some edge uses it.
        if (code[k] == 0 && (!mesh_quad_corner_excluded(q, k) || V[c].first_out || V[c].first_in)) try_candidate(s, c);
    }
    for (int k = q->vertex_list; k; k = V[k].next_in_quad)
        if (vertex_code(s, k) == 0) try_candidate(s, k);
}

void search_range(Search& s, int i0, int i1, int j0, int j1)
{
    for (int i = i0; i <= i1; ++i)
        for (int j = j0; j <= j1; ++j) search_quad(s, &s.m->rows[i][j]);
}

// The open edge at x other than ei whose far end lies strictly left of
// the front edge and turns least away from dir; 0 for none.
int neighbour_edge(const GK_MESH* m, int ei, int x, double du, double dv, const double* front)
{
    const GK_MESH_VERTEX& X = vx(m, x);
    int best = 0;
    double best_val = 0.0;
    for (int end = 0; end < 2; ++end)
        for (int e = end == 0 ? X.first_out : X.first_in; e;
             e = end == 0 ? m->edges.a[e].next_out : m->edges.a[e].next_in) {
            const GK_MESH_EDGE& E = m->edges.a[e];
            if (e == ei || mesh_edge_use_count(&E) > 1 || mesh_edge_dropped(&E)) continue;
            const GK_MESH_VERTEX& w = vx(m, E.vertex[1 - end]);
            const double wu = w.u - X.u, wv = w.v - X.v;
            // Cross product with the front direction: not strictly left means no use as a side of
            // the triangle.
            if (front[0] * (w.v - front[3]) - front[1] * (w.u - front[2]) <= 0.0) continue;
            const double len = std::hypot(wu, wv);
            if (len == 0.0) continue;
            // Cosine of the turn from dir. At (0,0) with dir (1,0), an edge to (1,1) gives 0.71
            // and is taken before one to (0,1) with 0.
            const double val = (du * wu + dv * wv) / len;
            if (!best || val > best_val) {
                best = e;
                best_val = val;
            }
        }
    return best;
}

// An open edge has an end strictly inside the triangle p0, p1, x (left of
// all three sides): the two edges at the front's ends do not close an
// empty gap there (a loop of three points round kept quads).
bool open_end_inside(const GK_MESH* m, const EdgeGrid* grid, int p0, int p1, int x)
{
    const GK_MESH_VERTEX &A = vx(m, p0), &B = vx(m, p1), &C = vx(m, x);
    const Line sides[3] = {make_line(A.u, A.v, B.u, B.v), make_line(B.u, B.v, C.u, C.v),
                           make_line(C.u, C.v, A.u, A.v)};
    auto inside = [&](int k) {
        if (k == p0 || k == p1 || k == x) return false;
        for (const Line& L : sides)
            if (side(L, vx(m, k).u, vx(m, k).v) != 1) return false;
        return true;
    };
    auto holds = [&](int e) {
        const GK_MESH_EDGE& E = m->edges.a[e];
        if (mesh_edge_use_count(&E) > 1 || mesh_edge_dropped(&E)) return false;
        return inside(E.vertex[0]) || inside(E.vertex[1]);
    };
    if (!grid) {
        for (int e = 1; e < m->edges.count; ++e)
            if (holds(e)) return true;
        return false;
    }
    int i0, i1, j0, j1;
    cell_range(*grid, std::fmin(C.u, std::fmin(A.u, B.u)), std::fmax(C.u, std::fmax(A.u, B.u)), 0, &i0, &i1);
    cell_range(*grid, std::fmin(C.v, std::fmin(A.v, B.v)), std::fmax(C.v, std::fmax(A.v, B.v)), 1, &j0, &j1);
    for (int i = i0; i <= i1; ++i)
        for (int j = j0; j <= j1; ++j)
            for (int k = grid->head[i * grid->n[1] + j]; k >= 0; k = grid->link[k])
                if (holds(grid->edge[k])) return true;
    return false;
}

// Marks 0 for the corners of face f whose edges all have two uses.
void update_marks(GK_MESH* m, int* marks, int f)
{
    // To be called after the face is added, so that its uses count. A vertex marked 0 is turned
    // away by try_candidate from then on.
    const GK_MESH_FACE& F = m->faces.a[f];
    for (int i = 0; i < mesh_face_corner_count(&F); ++i) {
        const int k = mesh_face_corner(m, &F, i);
        const GK_MESH_VERTEX& X = vx(m, k);
        bool full = true;
        for (int e = X.first_out; e && full; e = m->edges.a[e].next_out)
            full = mesh_edge_use_count(&m->edges.a[e]) >= 2;
        for (int e = X.first_in; e && full; e = m->edges.a[e].next_in)
            full = mesh_edge_use_count(&m->edges.a[e]) >= 2;
        if (full) marks[k] = 0;
    }
}

// The side of edge e facing a face that runs it from `from`: 0 (left) or
// 1; -1 when that side is taken or a boundary would be used backwards.
int usable_side(const GK_MESH* m, int e, int from)
{
    const GK_MESH_EDGE& E = m->edges.a[e];
    const int r = E.vertex[0] == from ? 0 : 1;
    if (E.face[r] || (r == 1 && mesh_edge_boundary(&E))) return -1;
    return r;
}

// Working lists of a fill: the edges that may be open (none: every edge
// is looked at) and the candidates waiting for their checks.
struct OpenList {
    EdgeGrid grid;
    bool used;
    Pending* pending;
    int pending_capacity;
};

// Makes one triangle on side flip of edge ei. Returns the face index, 0 when the side is already
// taken, the edge is dropped or no corner fits, or a negative failure.
int fill_edge(GK_MESH* m, int* marks, int ei, int flip, OpenList* open)
{
    if (!ei || flip < 0 || flip > 1) return GK_ILLEGAL("!ei || flip < 0 || flip > 1");
    const GK_MESH_EDGE& F = m->edges.a[ei];
    if (mesh_edge_dropped(&F) || F.face[flip]) return 0;
    Search s{};
    s.m = m;
    s.marks = marks;
    s.grid = open->used ? &open->grid : nullptr;
    s.pending = &open->pending;
    s.pending_capacity = &open->pending_capacity;
    s.best_cos = 2.0;
    // Flip 1 swaps the ends, so that the open side is always left of p0 -> p1.
    s.p0 = F.vertex[flip];
    s.p1 = F.vertex[1 - flip];
    s.stamp = ei;
    s.u0 = vx(m, s.p0).u, s.v0 = vx(m, s.p0).v;
    s.u1 = vx(m, s.p1).u, s.v1 = vx(m, s.p1).v;
    s.front = make_line(s.u0, s.v0, s.u1, s.v1);
    const double du = s.u1 - s.u0, dv = s.v1 - s.v0;
    const double front_in[4] = {du, dv, s.u0, s.v0}, front_out[4] = {du, dv, s.u0, s.v0};
    int ein = neighbour_edge(m, ei, s.p0, du, dv, front_in);
    int eout = neighbour_edge(m, ei, s.p1, -du, -dv, front_out);
    int rin = 0, rout = 0;
    if (ein) {
        const GK_MESH_EDGE& E = m->edges.a[ein];
        const int w = E.vertex[0] == s.p0 ? E.vertex[1] : E.vertex[0];
        // The triangle runs p0 -> p1 -> c -> p0: the incoming edge is used from its far end
        // towards p0, the outgoing one from p1.
        rin = usable_side(m, ein, w);
        if (rin < 0) {
            GK_ERROR("BOGUS INCOMING EDGE");
            ein = 0;
        } else {
            s.pi = w;
        }
    }
    if (eout) {
        rout = usable_side(m, eout, s.p1);
        if (rout < 0) {
            GK_ERROR("BOGUS OUTGOING EDGE");
            eout = 0;
        } else {
            const GK_MESH_EDGE& E = m->edges.a[eout];
            s.po = E.vertex[0] == s.p1 ? E.vertex[1] : E.vertex[0];
        }
    }
    auto finish = [&](int face) {
        if (face > 0) update_marks(m, marks, face);
        return face;
    };
    // Both neighbour edges end at the same vertex, so the gap is a triangle already and needs no
    // search and no new edge.
    if (s.pi && s.pi == s.po && !open_end_inside(m, s.grid, s.p0, s.p1, s.pi))
        return finish(GK_AddMeshFace(m, ei, eout, ein, 0, flip, rout, rin, 0));
    const double len2 = du * du + dv * dv;
    if (s.pi) {
        const GK_MESH_VERTEX& X = vx(m, s.pi);
        s.in = make_line(X.u, X.v, s.u0, s.v0);
        // Where the far end projects on the front: 0 at p0, 1 at p1. For (0,0) -> (2,0) and X =
        // (1,1) it is 0.5. A front of zero length gives -1, so X is not tried here.
        const double t = len2 > 0.0 ? ((X.u - s.u0) * du + (X.v - s.v0) * dv) / len2 : -1.0;
        if (t >= -kProjectionTol && t <= 1.0 + kProjectionTol) try_candidate(s, s.pi);
    }
    if (s.po) {
        const GK_MESH_VERTEX& X = vx(m, s.po);
        s.out = make_line(s.u1, s.v1, X.u, X.v);
        const double t = len2 > 0.0 ? (-(X.u - s.u1) * du - (X.v - s.v1) * dv) / len2 : -1.0;
        if (t >= -kProjectionTol && t <= 1.0 + kProjectionTol) try_candidate(s, s.po);
    }
    // A best corner found this early sizes the box and keeps worse candidates out of the queue.
    resolve(s);
    // The box of the front edge, the best so far and the leaves at its ends.
    double* b = s.box;
    b[0] = std::fmin(s.u0, s.u1), b[1] = std::fmax(s.u0, s.u1);
    b[2] = std::fmin(s.v0, s.v1), b[3] = std::fmax(s.v0, s.v1);
    if (s.best) {
        const GK_MESH_VERTEX& X = vx(m, s.best);
        b[0] = std::fmin(b[0], X.u), b[1] = std::fmax(b[1], X.u);
        b[2] = std::fmin(b[2], X.v), b[3] = std::fmax(b[3], X.v);
    }
    for (int end = 0; end < 2; ++end) {
        GK_MESH_QUAD* q = nullptr;
        GK_FindMeshQuad(end ? s.u1 : s.u0, end ? s.v1 : s.v0, m, &q, nullptr);
        double uv[4];
        GK_GetQuadCorners(m, q, uv, nullptr, nullptr);
        b[0] = std::fmin(b[0], uv[0]), b[1] = std::fmax(b[1], uv[1]);
        b[2] = std::fmin(b[2], uv[2]), b[3] = std::fmax(b[3], uv[3]);
    }
    int i0, j0;
    GK_FindGridQuad(m, b[0], b[2], &i0, &j0);
    int i1 = i0, j1 = j0;
    const int n0 = m->ncell[0], n1 = m->ncell[1];
    while (i1 + 1 < n0 && m->param[0][i1 + 1] <= b[1]) ++i1;
    while (j1 + 1 < n1 && m->param[1][j1 + 1] <= b[3]) ++j1;
    // The search widens in stages and stops at the first one that yields a corner. This first
    // stage takes only points within the box.
    s.box_on = true;
    search_range(s, i0, i1, j0, j1);
    resolve(s);
    if (!s.best) {
        s.box_on = false;
        // The same top quads without the box, worth a pass only where they reach beyond it.
        if (b[0] > m->param[0][i0] || b[1] < m->param[0][i1 + 1] || b[2] > m->param[1][j0] || b[3] < m->param[1][j1 + 1])
            search_range(s, i0, i1, j0, j1);
        resolve(s);
    }
    if (!s.best) {
        // Each direction grows by half the extent of the other plus one, so a long narrow range
        // widens mostly across. 4 columns by 1 row gain 1 column and 3 rows at each end, before
        // clamping to the grid.
        const int wv = (i1 - i0 + 1) / 2 + 1, wu = (j1 - j0 + 1) / 2 + 1;
        i0 = i0 - wu < 0 ? 0 : i0 - wu;
        i1 = i1 + wu >= n0 ? n0 - 1 : i1 + wu;
        j0 = j0 - wv < 0 ? 0 : j0 - wv;
        j1 = j1 + wv >= n1 ? n1 - 1 : j1 + wv;
        search_range(s, i0, i1, j0, j1);
        resolve(s);
        // Last stage: every top quad not yet covered.
        if (!s.best && (i0 > 0 || j0 > 0 || i1 < n0 - 1 || j1 < n1 - 1))
            for (int i = 0; i < n0; ++i)
                for (int j = 0; j < n1; ++j)
                    if (i < i0 || i > i1 || j < j0 || j > j1) search_quad(s, &m->rows[i][j]);
        resolve(s);
    }
    if (s.out_of_memory) return GK_OUT_OF_MEMORY;
    if (!s.best) return 0;
    const int c = s.best;
    int ra = 0, rb = 0;
    // Only looked up here, not added: a triangle refused below must leave no stray edges behind.
    int ea = GK_FindMeshEdge(m, s.p1, c);
    if (!ea && (ea = GK_FindMeshEdge(m, c, s.p1))) ra = 1;
    int eb = GK_FindMeshEdge(m, c, s.p0);
    if (!eb && (eb = GK_FindMeshEdge(m, s.p0, c))) rb = 1;
    // An existing edge whose side towards the triangle is taken would be
    // used three times: leave the gap instead.
    if ((ea && usable_side(m, ea, s.p1) < 0) || (eb && usable_side(m, eb, c) < 0)) return 0;
    const int before = m->edges.count;
    if (!ea && (ea = GK_AddMeshEdge(m, s.p1, c)) < 0) return ea;
    if (!eb && (eb = GK_AddMeshEdge(m, c, s.p0)) < 0) return eb;
    // New edges join the grid at once, since later crossing checks must see them.
    for (int e = before; e < m->edges.count && open->used; ++e) {
        const int rc = grid_add(&open->grid, m, e);
        if (rc < 0) return rc;
    }
    return finish(GK_AddMeshFace(m, ei, ea, eb, 0, flip, ra, rb, 0));
}

}  // namespace

// Fills one side of a single edge without a grid, so each check goes through the edge list. marks
// belongs to the caller, has an entry per vertex and is changed by the fill.
int GK_FillMeshEdge(GK_MESH* pMesh, int* marks, int ei, int flip)
{
    if (!pMesh || !marks || ei < 0 || ei >= pMesh->edges.count) return GK_ILLEGAL("!pMesh || !marks || ei out of range");
    OpenList work{};
    const int rc = fill_edge(pMesh, marks, ei, flip, &work);
    gk_free(work.pending);
    return rc;
}

// Makes the faces of the kept leaves first, then closes the gaps to the boundaries by filling each
// open side in edge order. The quad faces must come first, as their open edges are part of the
// front.
int GK_TriangulateMesh(GK_MESH* pMesh)
{
    if (pMesh->triangulated) return GK_SUCCESS;
    // Set before the work starts; with 1, or 2 after a cancel, a further call returns at once.
    pMesh->triangulated = 1;
    GK_MeshSeconds();
    int rc = GK_ForEachMeshLeaf(pMesh, nullptr, quad_faces);
    pMesh->seconds[GK_MESH_TIME_QUAD_FACES] += GK_MeshSeconds();
    // Entry 0 is not a boundary; without any other there is no gap to fill.
    if (rc < 0 || pMesh->boundaries.count <= 1) return rc < 0 ? rc : GK_SUCCESS;
    GK_MESH* m = pMesh;
    int* marks = static_cast<int*>(gk_alloc_zero(static_cast<std::size_t>(m->vertices.count), sizeof(int)));
    OpenList open{};
    open.used = true;
    if (!marks) return GK_OUT_OF_MEMORY;
    int count = 0;
    for (int e = 1; e < m->edges.count; ++e) {
        const GK_MESH_EDGE& E = m->edges.a[e];
        if (mesh_edge_use_count(&E) >= 2 || mesh_edge_dropped(&E)) continue;
        // Any nonzero value makes a candidate; -1 cannot equal a stamp, which is a positive edge
        // index.
        marks[E.vertex[0]] = marks[E.vertex[1]] = -1;
        ++count;
    }
    // About one open edge a cell.
    EdgeGrid& g = open.grid;
    // The square root gives about count cells in all: 10000 open edges make 101 cells a side. The
    // cap bounds the memory for head.
    const int side_cells = static_cast<int>(std::sqrt(static_cast<double>(count))) + 1;
    g.n[0] = g.n[1] = side_cells > 512 ? 512 : side_cells;
    for (int d = 0; d < 2; ++d) {
        double t0, t1;
        GK_GetMeshDomain(m, d, &t0, &t1);
        g.origin[d] = t0;
        g.step[d] = (t1 - t0) / g.n[d];
    }
    g.head = static_cast<int*>(gk_alloc(static_cast<std::size_t>(g.n[0]) * g.n[1] * sizeof(int)));
    rc = g.head ? GK_SUCCESS : GK_OUT_OF_MEMORY;
    // All bits set is -1 in every int, the mark of an empty cell.
    if (g.head) std::memset(g.head, 0xFF, static_cast<std::size_t>(g.n[0]) * g.n[1] * sizeof(int));
    for (int e = 1; e < m->edges.count && rc >= 0; ++e)
        if (mesh_edge_use_count(&m->edges.a[e]) < 2 && !mesh_edge_dropped(&m->edges.a[e])) rc = grid_add(&g, m, e);
    // The count is read again on each turn: fill_edge appends the new edges of its triangles, and
    // the loop reaches them later. This is how the front advances.
    for (int e = 1; e < m->edges.count && rc >= 0; ++e) {
        if (e % kCancelEvery == 0) {
            if (GK_CheckCancel() == GK_CANCEL) {
                // Faces made so far stay in the mesh, and the working memory is still freed below.
                m->triangulated = 2;
                rc = GK_CANCEL;
                break;
            }
        }
        if (!m->edges.a[e].face[0]) rc = fill_edge(m, marks, e, 0, &open);
        // A boundary edge takes a face on side 0 only, the region it bounds. The edge is indexed
        // afresh because the first fill may have added edges.
        if (rc >= 0 && !m->edges.a[e].face[1] && !mesh_edge_boundary(&m->edges.a[e]))
            rc = fill_edge(m, marks, e, 1, &open);
        if (rc < 0) break;
        // Drops the face index, so that a completed run returns 0.
        rc = GK_SUCCESS;
    }
    gk_free(marks);
    gk_free(g.head);
    gk_free(g.link);
    gk_free(g.edge);
    gk_free(open.pending);
    m->seconds[GK_MESH_TIME_FILL] += GK_MeshSeconds();
    return rc;
}
