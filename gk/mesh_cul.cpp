// mesh_cul.cpp - cutting leaf quads against the trimming boundaries by
// scan lines along every row and column of leaves.
#include "gk/mesh_cul.h"

#include <cstring>
#include <utility>

#include "gk/array.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/mesh_tree.h"

namespace {

// Marks a leaf as cut by the boundary. Bits 6 to 9 of the same flags word hold the excluded
// corners 0 to 3, which exclude() sets and corner_check() turns into this bit.
constexpr std::uint32_t kCut = 1u << 5;
constexpr int kListGrowth = 32;
constexpr int kCacheSize = 8;

int sign(double x)
{
    return x > 0.0 ? 1 : x < 0.0 ? -1 : 0;
}

// A point in a line's own frame: x along it, y across it.
struct Pt {
    double x, y;
};

// Direction 0 is a line of constant u, so v runs along it and u across; direction 1 is a line of
// constant v. Exchanging the axes for direction 0 mirrors the plane, so callers must also reverse
// the boundary's direction there to keep the region on its left.
Pt in_frame(const GK_MESH_VERTEX& p, int dir)
{
    return dir == 0 ? Pt{p.v, p.u} : Pt{p.u, p.v};
}

int push(GK_MESH_CROSSING_LIST* l, const GK_MESH_CROSSING& c)
{
    // A failed realloc leaves the old array, count and capacity as they were, so the list's owner
    // can still free it.
    if (l->count >= l->capacity) {
        const int cap = l->capacity + kListGrowth;
        auto* a = static_cast<GK_MESH_CROSSING*>(
            gk_realloc(l->a, static_cast<std::size_t>(cap) * sizeof(GK_MESH_CROSSING)));
        if (!a) return GK_OUT_OF_MEMORY;
        l->a = a;
        l->capacity = cap;
    }
    l->a[l->count++] = c;
    return GK_SUCCESS;
}

// Kind and quadrants of vertex V on the line from its neighbours, in the
// line's frame (P and N already exchanged on a line of constant u).
void classify_vertex(Pt P, Pt V, Pt N, int* kind, int* quadrants)
{
    constexpr int NE = GK_MESH_NE, NW = GK_MESH_NW, SW = GK_MESH_SW, SE = GK_MESH_SE;
    // p and n tell on which side of the line each neighbour lies: -1 below, 1 above, 0 exactly on
    // it. The branches below go through their combinations.
    const int p = sign(P.y - V.y), n = sign(N.y - V.y);
    // Twice the signed area of the triangle P, V, N. It decides the cases where both neighbours
    // lie on one side of the line: at a left turn the region meets the line just at V, at a right
    // turn it goes on past V.
    const bool left = (P.x - V.x) * (P.y + V.y) + (V.x - N.x) * (V.y + N.y) + (N.x - P.x) * (N.y + P.y) >= 0.0;
    // k describes the line just beyond V towards larger x: 0 outside the region, 1 inside, 2
    // running along the boundary. A bit set in q means the region fills that quadrant at V.
    int k = 0, q = 0;
    if (p < 0 && n > 0) {
        // The boundary climbs, so the region is to the west. With P = (1, -1), V = (0, 0) and N =
        // (-1, 1), SW is filled since P is not west of V, but the edge to N runs through NW, so
        // that bit stays off.
        q = (P.x >= V.x ? SW : 0) | (N.x >= V.x ? NW : 0);
    } else if (p < 0 && n < 0) {
        if (!left) {
            k = 1;
            q = P.x >= V.x ? SW : N.x <= V.x ? SE : 0;
        }
    } else if (p < 0) {
        if (N.x > V.x) {
            k = 2;
            q = NE | NW | (P.x >= V.x ? SW : 0);
        } else {
            q = P.x >= V.x ? SW : 0;
        }
    } else if (p > 0 && n > 0) {
        if (!left) {
            k = 1;
            q = V.x >= P.x ? NE | SW | SE : V.x > N.x ? SW | SE : NW | SW | SE;
        }
    } else if (p > 0 && n < 0) {
        k = 1;
        q = (P.x <= V.x ? NE : 0) | (N.x <= V.x ? SE : 0);
    } else if (p > 0) {
        if (N.x < V.x) {
            k = 1;
            q = SW | SE | (P.x <= V.x ? NE : 0);
        } else {
            k = 2;
            q = P.x <= V.x ? NE : 0;
        }
    } else if (n > 0) {
        if (P.x <= V.x) {
            q = N.x >= V.x ? NW : 0;
        } else {
            k = 2;
            q = SW | SE | (N.x >= V.x ? NW : 0);
        }
    } else if (n < 0) {
        if (P.x < V.x) {
            k = 1;
            q = NE | NW | (N.x <= V.x ? SE : 0);
        } else {
            k = 2;
            q = N.x <= V.x ? SE : 0;
        }
    } else {
        k = 2;
        q = P.x < V.x ? NE | NW : SW | SE;
    }
    *kind = k;
    *quadrants = q;
}

struct Scan {
    GK_MESH* m;
    int dir;
    double value;
    GK_MESH_CROSSING_LIST* list;
};

// Adds the crossing at vertex k of portion b. Its neighbours decide the class, so at a portion's
// first or last vertex they come from the portion linked before or after it.
int record_vertex(const Scan& s, int b, int k)
{
    GK_MESH* m = s.m;
    const GK_MESH_BOUNDARY& B = m->boundaries.a[b];
    const GK_MESH_VERTEX* V = m->vertices.a;
    const int at = B.vi[k];
    int prev = at, next = at;
    if (k > 0) {
        prev = B.vi[k - 1];
    } else if (B.prev && m->boundaries.a[B.prev].vcnt >= 2) {
        // Linked portions share their end vertex, so the neighbour before it is the second last of
        // the previous portion, and below, the one after it is entry 1 of the next.
        const GK_MESH_BOUNDARY& P = m->boundaries.a[B.prev];
        prev = P.vi[P.vcnt - 2];
    } else {
        GK_ERROR("No previous boundary point");
    }
    if (k + 1 < B.vcnt) {
        next = B.vi[k + 1];
    } else if (B.next && m->boundaries.a[B.next].vcnt >= 2) {
        next = m->boundaries.a[B.next].vi[1];
    } else {
        GK_ERROR("No next boundary point");
    }
    Pt P = in_frame(V[prev], s.dir), X = in_frame(V[at], s.dir), N = in_frame(V[next], s.dir);
    // Undoes the mirroring of in_frame(), so that the region is again to the left of P, V, N as
    // classify_vertex() expects.
    if (s.dir == 0) std::swap(P, N);
    GK_MESH_CROSSING c{};
    c.position = X.x;
    // True for a vertex in the portion's edge range; an empty range, with edge_last not above
    // edge_first, holds no vertex. cull_run() lets a line that runs along the boundary from such a
    // vertex count as inside.
    c.on_edge = B.edge_last > B.edge_first && k >= B.edge_first && k <= B.edge_last;
    classify_vertex(P, X, N, &c.kind, &c.quadrants);
    return push(s.list, c);
}

// Segment k of portion b meets the line strictly between its ends.
int record_segment(const Scan& s, int b, int k)
{
    const GK_MESH_BOUNDARY& B = s.m->boundaries.a[b];
    const GK_MESH_VERTEX* V = s.m->vertices.a;
    Pt S = in_frame(V[B.vi[k]], s.dir), E = in_frame(V[B.vi[k + 1]], s.dir);
    // The ends lie strictly on opposite sides of the line, so the divisor is not zero. From (0, 0)
    // to (4, 2) with value 1 this gives x = 0 + 4 * 1 / 2 = 2.
    double x = S.x + (E.x - S.x) * (s.value - S.y) / (E.y - S.y);
    const double lo = S.x < E.x ? S.x : E.x, hi = S.x < E.x ? E.x : S.x;
    // Rounding could put x slightly outside the segment, which might upset its order among the
    // neighbouring crossings.
    x = x < lo ? lo : x > hi ? hi : x;
    if (s.dir == 0) std::swap(S, E);
    GK_MESH_CROSSING c{};
    c.position = x;
    // Taken after the swap, since the direction of travel gives the region's side: a rising
    // segment has it to the west, so the line leaves the region (kind 0), and a falling one to the
    // east, so the line enters it (kind 1).
    const bool rising = S.y < s.value;
    c.kind = rising ? 0 : 1;
    const int a = rising ? GK_MESH_NW : GK_MESH_NE, z = rising ? GK_MESH_SW : GK_MESH_SE;
    // The slope picks the quadrant the region fills: a segment rising to the right leaves NW
    // whole, one rising to the left SW, an upright one both. The extra bit tells cull_run() that
    // no boundary vertex lies here.
    c.quadrants = (E.x > S.x ? a : E.x < S.x ? z : a | z) | GK_MESH_IN_SEGMENT;
    return push(s.list, c);
}

// Vertex k is recorded by its own portion unless another portion starts
// there.
bool owns(const GK_MESH_BOUNDARY& B, int k)
{
    return k + 1 < B.vcnt || !B.next;
}

// Records where one portion meets the line, chain by chain. Because a chain is monotone in u and
// in v, it either lies on the line, misses it, or meets it once, which a binary search finds.
int scan_portion(const Scan& s, int b)
{
    const int rc = mesh_boundary_chains(s.m, b);
    if (rc < 0) return rc;
    const GK_MESH_BOUNDARY& B = s.m->boundaries.a[b];
    const int yd = s.dir == 0 ? 0 : 1;
    if (s.value < B.box_min[yd] || s.value > B.box_max[yd]) return GK_SUCCESS;
    const GK_MESH_VERTEX* V = s.m->vertices.a;
    auto y = [&](int k) { return yd == 0 ? V[B.vi[k]].u : V[B.vi[k]].v; };
    for (int c = 0; c < B.chain_count; ++c) {
        // Neighbouring chains share a vertex, the last of one being the first of the next. The
        // later chain records it, and at the end of the portion owns() decides, so a shared vertex
        // goes in once.
        const int first = c ? B.chain_end[c - 1] : 0, last = B.chain_end[c];
        const bool last_chain = c + 1 == B.chain_count;
        const double ys = y(first), ye = y(last);
        if (s.value < (ys < ye ? ys : ye) || s.value > (ys < ye ? ye : ys)) continue;
        if (ys == ye) {
            // The whole chain lies on the line.
            for (int k = first; k <= last; ++k) {
                if (k == last && !(last_chain && owns(B, k))) continue;
                const int r = record_vertex(s, b, k);
                if (r < 0) return r;
            }
            continue;
        }
        // Strictly monotone across the line: the last vertex not beyond it.
        const bool up = ys < ye;
        int lo = first, hi = last;
        // Keeps y(lo) at or before the value. For y = 0, 1, 3, 6 and value 2 it ends with lo = 1
        // and hi = 2, so segment 1 is crossed; for value 3 it ends with lo = 2, a hit on that
        // vertex.
        while (hi - lo > 1) {
            const int mid = lo + (hi - lo) / 2;
            if (up ? y(mid) <= s.value : y(mid) >= s.value)
                lo = mid;
            else
                hi = mid;
        }
        int k = lo;
        // The search does not move lo onto the chain's last vertex, so an exact hit there has to
        // be looked for separately.
        if (y(hi) == s.value) k = hi;
        int r = GK_SUCCESS;
        if (y(k) == s.value) {
            if (k < last || (last_chain && owns(B, k))) r = record_vertex(s, b, k);
        } else {
            r = record_segment(s, b, k);
        }
        if (r < 0) return r;
    }
    return GK_SUCCESS;
}

// Orders by position along the line, and at equal positions puts a crossing off the edge range
// first, so that it is the one kept when GK_GetScanCrossings() drops duplicates.
int compare_crossings(const void* pa, const void* pb)
{
    const GK_MESH_CROSSING& a = *static_cast<const GK_MESH_CROSSING*>(pa);
    const GK_MESH_CROSSING& b = *static_cast<const GK_MESH_CROSSING*>(pb);
    if (a.position != b.position) return a.position < b.position ? -1 : 1;
    return (a.on_edge != 0) - (b.on_edge != 0);
}

// ------------------------------------------------------ quad marking
GK_MESH_QUAD* across(GK_MESH_QUAD* q, int k)
{
    if (q->neighbour[k]) return q->neighbour[k];
    return q->parent ? q->parent->neighbour[k] : nullptr;
}

// A leaf that has lost two or more of its four corners counts as cut; with one lost it stays.
void corner_check(GK_MESH_QUAD* q)
{
    const int n = ((q->flags >> 6) & 1u) + ((q->flags >> 7) & 1u) + ((q->flags >> 8) & 1u) + ((q->flags >> 9) & 1u);
    if (n >= 2) q->flags |= kCut;
}

void exclude(GK_MESH_QUAD* q, int c)
{
    q->flags |= 1u << (6 + c);
    corner_check(q);
}

// Excludes the corner at vertex x of q, or of its leaf at x when q is
// split.  False when x is no corner of q.
bool exclude_at(GK_MESH_QUAD* q, int x)
{
    while (q) {
        int c = 0;
        while (c < 4 && q->corner[c] != x) ++c;
        if (c == 4) return false;
        if (!q->child[0]) {
            exclude(q, c);
            return true;
        }
        // Child c sits at corner c of its parent, so the descent follows the same vertex down to
        // the leaf that touches it.
        q = q->child[c];
    }
    return false;
}

int side_index_mesh_cul(int flag)
{
    return flag == 1 ? 0 : flag == 2 ? 1 : flag == 4 ? 2 : 3;
}

// Carries the effect of a boundary vertex on or near side k of the leaf over to whatever lies
// across that side: a leaf of the same size is cut, a split or coarser quad loses corners.
void treat_side(GK_MESH_QUAD* leaf, int k)
{
    if (GK_MESH_QUAD* n = leaf->neighbour[k]) {
        if (!n->child[0]) {
            n->flags |= kCut;
            return;
        }
        // These two children of the neighbour border the shared side. The corners excluded are the
        // ones where they meet, at the side's middle.
        GK_MESH_QUAD* a = n->child[(k + 1) % 4];
        GK_MESH_QUAD* b = n->child[(k + 2) % 4];
        exclude_at(a, a->corner[(k + 2) % 4]);
        exclude_at(b, b->corner[(k + 1) % 4]);
        return;
    }
    GK_MESH_QUAD* p = leaf->parent;
    if (!p || !p->neighbour[k]) return;
    int i = 0;
    while (i < 4 && p->child[i] != leaf) ++i;
    // Holds when the leaf borders side k of its parent. Corner i of the leaf is then also the
    // parent's corner i and an end of that side, so the coarser quad across may have it as a
    // corner too.
    if (i == k || i == (k + 3) % 4) exclude_at(p->neighbour[k], leaf->corner[i]);
}

// Excludes one vertex from the leaves that meet there. The code adds side bits, east 1, north 2,
// west 4 and south 8, so 3 is the north-east corner 0 and 12 the south-west corner 2.
void treat_corner(GK_MESH_QUAD* leaf, int code)
{
    const int c = code == 3 ? 0 : code == 6 ? 1 : code == 12 ? 2 : 3;
    const int x = leaf->corner[c];
    exclude(leaf, c);
    GK_MESH_QUAD* a = across(leaf, c);
    GK_MESH_QUAD* b = across(leaf, (c + 1) % 4);
    const bool on_a = a && exclude_at(a, x);
    const bool on_b = b && exclude_at(b, x);
    // The quad diagonally opposite is reached through either side neighbour. The second way round
    // is tried when the first finds no quad with x as a corner.
    GK_MESH_QUAD* d = on_a ? across(a, (c + 1) % 4) : nullptr;
    if (!(d && exclude_at(d, x)) && on_b) {
        d = across(b, c);
        if (d) exclude_at(d, x);
    }
}

// ------------------------------------------------------ line culling
struct Cache {
    GK_MESH_CROSSING_LIST list[kCacheSize];
    int in_use[kCacheSize];
};

// Returns the crossings of a line, reusing a list made earlier for exactly the same value. The
// pointer holds until the next call, which may shift the slots or refill the one it points to.
int cached_crossings(GK_MESH* m, Cache* cache, int dir, double value, GK_MESH_CROSSING_LIST** out)
{
    for (int i = 0; i < kCacheSize; ++i) {
        if (!cache->in_use[i] || cache->list[i].dir != dir || cache->list[i].value != value) continue;
        // A hit in the last four slots moves to the front, away from the slot that is refilled
        // when all are full. A hit in slot 5 shifts slots 0 to 4 up by one; the array pointers
        // move with their lists, so no buffer is lost or shared.
        if (i >= kCacheSize - 4) {
            const GK_MESH_CROSSING_LIST hit = cache->list[i];
            std::memmove(&cache->list[1], &cache->list[0], static_cast<std::size_t>(i) * sizeof(hit));
            std::memmove(&cache->in_use[1], &cache->in_use[0], static_cast<std::size_t>(i) * sizeof(int));
            cache->list[0] = hit;
            cache->in_use[0] = 1;
            i = 0;
        }
        *out = &cache->list[i];
        return GK_SUCCESS;
    }
    // Takes the first slot without crossings, else the last one. The slot's array is kept and
    // filled again.
    int i = 0;
    while (i < kCacheSize - 1 && cache->list[i].count != 0) ++i;
    GK_MESH_CROSSING_LIST& l = cache->list[i];
    // Cleared first so that a scan that fails halfway cannot be found later as a valid list.
    cache->in_use[i] = 0;
    const int rc = GK_GetScanCrossings(m, dir, value, &l);
    if (rc < 0) {
        l.count = 0;
        return rc;
    }
    cache->in_use[i] = 1;
    *out = &l;
    return GK_SUCCESS;
}

struct Cull {
    GK_MESH* m;
    Cache cache;
    GK_MESH_QUAD** run;
    int capacity;
};

// Rows walk east along lines of constant v (axis 0), columns north along
// lines of constant u (axis 1); upper 0 the bottom (west) line, 1 the top
// (east) line.
struct LineKind {
    int axis;
    int upper;
};

double start_of(const GK_MESH* m, const GK_MESH_QUAD* q, int axis)
{
    const GK_MESH_VERTEX& c = m->vertices.a[q->corner[2]];
    return axis == 0 ? c.u : c.v;
}

double end_of(const GK_MESH* m, const GK_MESH_QUAD* q, int axis)
{
    const GK_MESH_VERTEX& c = m->vertices.a[q->corner[0]];
    return axis == 0 ? c.u : c.v;
}

// n lies across q's side k and shares that whole side.
bool continues(const GK_MESH_QUAD* q, const GK_MESH_QUAD* n, int axis)
{
    // Compares vertex indices, not coordinates: going east, n's north-west and south-west corners
    // must be q's north-east and south-east ones. A finer or coarser quad fails this.
    return axis == 0 ? n->corner[1] == q->corner[0] && n->corner[2] == q->corner[3]
                     : n->corner[3] == q->corner[0] && n->corner[2] == q->corner[1];
}

void cut(GK_MESH_QUAD* q)
{
    q->flags |= kCut;
}

// Cuts the leaves of a run whose side on the given line is not wholly inside the region. The run
// holds leaves joined side to side in ascending order, so one pass over the sorted crossings
// serves them all.
int cull_run(Cull* c, GK_MESH_QUAD** run, int n, LineKind line)
{
    GK_MESH* m = c->m;
    // Leaves already cut at either end are left out, and a run that is cut throughout needs no
    // scan. Cut leaves in the middle stay, as setting the bit again changes nothing.
    int lo = 0, hi = n;
    while (lo < hi && mesh_quad_cut(run[lo])) ++lo;
    while (hi > lo && mesh_quad_cut(run[hi - 1])) --hi;
    if (lo == hi) return GK_SUCCESS;
    const GK_MESH_VERTEX& at = m->vertices.a[run[lo]->corner[line.upper ? 0 : 2]];
    const int dir = line.axis == 0 ? 1 : 0;
    const double value = line.axis == 0 ? at.v : at.u;
    GK_MESH_CROSSING_LIST* l = nullptr;
    const int rc = cached_crossings(m, &c->cache, dir, value, &l);
    if (rc < 0) return rc;
    const GK_MESH_CROSSING* x = l->a;
    const int count = l->count;
    // The quadrant in which a leaf lies as seen from the start and the end of its side. On a row's
    // bottom line the leaf is north-east of its start corner and north-west of its end corner.
    int smask, emask;
    if (line.axis == 0) {
        smask = line.upper ? GK_MESH_SE : GK_MESH_NE;
        emask = line.upper ? GK_MESH_SW : GK_MESH_NW;
    } else {
        smask = line.upper ? GK_MESH_NW : GK_MESH_NE;
        emask = line.upper ? GK_MESH_SW : GK_MESH_SE;
    }
    auto entering = [x](int i) { return x[i].kind == 1 || (x[i].kind == 2 && x[i].on_edge); };
    auto vertex_with = [x](int i, int mask) { return !(x[i].quadrants & GK_MESH_IN_SEGMENT) && (x[i].quadrants & mask); };
    // i0 is the first crossing where the line enters the region and i1 the one after the last such
    // entry. Everything before i0 or after i1 is outside, and with no entry at all the whole run
    // is cut.
    int i0 = -1, i1 = -1;
    for (int i = 0; i + 1 < count && i0 < 0; ++i)
        if (entering(i)) i0 = i;
    for (int i = count - 2; i >= 0 && i1 < 0; --i)
        if (entering(i)) i1 = i + 1;
    if (i0 < 0) {
        for (int k = lo; k < hi; ++k) cut(run[k]);
        return GK_SUCCESS;
    }
    auto start = [&](int k) { return start_of(m, run[k], line.axis); };
    auto end = [&](int k) { return end_of(m, run[k], line.axis); };
    const double p0 = x[i0].position, p1 = x[i1].position;
    int k = lo;
    for (; k < hi && start(k) < p0; ++k) cut(run[k]);
    // A side that starts exactly at the entry is kept if a boundary vertex is there and the region
    // fills the leaf's quadrant at it. k is not advanced, so the spans below test this leaf again.
    if (k < hi && start(k) == p0 && !vertex_with(i0, smask)) cut(run[k]);
    int t = hi - 1;
    for (; t >= lo && end(t) > p1; --t) cut(run[t]);
    if (t >= lo && end(t) == p1 && !vertex_with(i1, emask)) cut(run[t]);
    for (int s = i0; s < i1 && k < hi; ++s) {
        const double a = x[s].position, b = x[s + 1].position;
        // True if the line stays inside past b, or if b is the last crossing and lies on the edge
        // range. An end of the span close to the leaf's end then does no harm.
        const bool next_keeps = entering(s + 1) || (s + 2 == count && x[s + 1].on_edge);
        while (k < hi) {
            const double st = start(k), en = end(k), d = (en - st) / 8.0;
            // A leaf goes to the first span that reaches more than an eighth of its length past
            // its start. One that no span takes starts at or after p1 less an eighth, so it ends
            // beyond p1 and is already cut.
            if (!(st < b - d)) break;
            // A leaf reaching back over the crossing that opens its span
            // (by less than an eighth, so the span before passed it on)
            // lies partly outside.
            if (!entering(s) || st < a || (st == a && !vertex_with(s, smask)) ||
                (en == b && !vertex_with(s + 1, emask)) || (b < en + d && !next_keeps))
                cut(run[k]);
            ++k;
        }
    }
    return GK_SUCCESS;
}

// Walks a row or column from q, gathering equal leaves into runs and culling each. At a split quad
// the lower half is walked by recursion and the upper by the loop; the run buffer can be shared
// because a run is culled before the walk goes on.
int cull_line(Cull* c, GK_MESH_QUAD* q, LineKind line)
{
    const int side = line.axis == 0 ? 0 : 1;
    // Children that start the lower and the upper sub-row (sub-column).
    const int first = 2, second = line.axis == 0 ? 1 : 3;
    while (q) {
        if (q->child[0]) {
            const int rc = cull_line(c, q->child[first], line);
            if (rc < 0) return rc;
            q = q->child[second];
            continue;
        }
        int n = 0;
        GK_MESH_QUAD* next = nullptr;
        for (;;) {
            if (n >= c->capacity) {
                const int cap = c->capacity ? 2 * c->capacity : 64;
                auto* r = static_cast<GK_MESH_QUAD**>(gk_realloc(c->run, static_cast<std::size_t>(cap) * sizeof(GK_MESH_QUAD*)));
                if (!r) return GK_OUT_OF_MEMORY;
                c->run = r;
                c->capacity = cap;
            }
            c->run[n++] = q;
            GK_MESH_QUAD* nb = q->neighbour[side];
            if (nb && continues(q, nb, line.axis)) {
                // A split neighbour ends the run, and the walk resumes from it, down into its two
                // sub-rows.
                if (nb->child[0]) {
                    next = nb;
                    break;
                }
                q = nb;
                continue;
            }
            GK_MESH_QUAD* p = q->parent;
            // Where a sub-row meets a coarser quad, the lower one alone carries on into it and the
            // upper one stops, so the rest of the row is not walked twice.
            const bool lower = p && (line.axis == 0 ? (p->child[2] == q || p->child[3] == q)
                                                    : (p->child[1] == q || p->child[2] == q));
            if (lower && p->neighbour[side] && continues(p, p->neighbour[side], line.axis)) next = p->neighbour[side];
            break;
        }
        const int rc = cull_run(c, c->run, n, line);
        if (rc < 0) return rc;
        q = next;
    }
    return GK_SUCCESS;
}

}  // namespace

// Splits portion b into chains along which neither u nor v changes direction, and stores them with
// the box. Nothing is redone while chain_count is nonzero, so the vertices must not move after
// that.
int mesh_boundary_chains(GK_MESH* pMesh, int b)
{
    GK_MESH_BOUNDARY& B = pMesh->boundaries.a[b];
    if (B.chain_count || B.vcnt < 2) return GK_SUCCESS;
    int* ends = static_cast<int*>(gk_alloc(static_cast<std::size_t>(B.vcnt - 1) * sizeof(int)));
    if (!ends) return GK_OUT_OF_MEMORY;
    const GK_MESH_VERTEX* V = pMesh->vertices.a;
    int n = 0, su = 0, sv = 0;
    for (int k = 0; k + 1 < B.vcnt; ++k) {
        const int du = sign(V[B.vi[k + 1]].u - V[B.vi[k]].u), dv = sign(V[B.vi[k + 1]].v - V[B.vi[k]].v);
        // A change of sign in either coordinate ends a chain at vertex k, a step to or from zero
        // included. For (0,0), (1,1), (2,2), (1,3) the ends are 2 and 3.
        if (k > 0 && (du != su || dv != sv)) ends[n++] = k;
        su = du;
        sv = dv;
    }
    ends[n++] = B.vcnt - 1;
    const GK_MESH_VERTEX& f = V[B.vi[0]];
    B.box_min[0] = B.box_max[0] = f.u;
    B.box_min[1] = B.box_max[1] = f.v;
    // Monotone chains take their extremes at their ends, so the other vertices need no look.
    for (int c = 0; c < n; ++c) {
        const GK_MESH_VERTEX& x = V[B.vi[ends[c]]];
        B.box_min[0] = x.u < B.box_min[0] ? x.u : B.box_min[0];
        B.box_max[0] = x.u > B.box_max[0] ? x.u : B.box_max[0];
        B.box_min[1] = x.v < B.box_min[1] ? x.v : B.box_min[1];
        B.box_max[1] = x.v > B.box_max[1] ? x.v : B.box_max[1];
    }
    B.chain_end = ends;
    B.chain_count = n;
    return GK_SUCCESS;
}

// Fills the list with the crossings of one line, sorted and with distinct positions. The list's
// array is reused and grown and stays the caller's to free; after a failure its contents are
// incomplete.
int GK_GetScanCrossings(GK_MESH* pMesh, int dir, double value, GK_MESH_CROSSING_LIST* list)
{
    if (!pMesh || !list || dir < 0 || dir > 1) return GK_ILLEGAL("!pMesh || !list || dir < 0 || dir > 1");
    list->dir = dir;
    list->value = value;
    list->count = 0;
    const Scan s{pMesh, dir, value, list};
    for (int b = 1; b < pMesh->boundaries.count; ++b) {
        if (pMesh->boundaries.a[b].dropped) continue;
        const int rc = scan_portion(s, b);
        if (rc < 0) return rc;
    }
    GK_HeapSort(list->a, list->count, static_cast<int>(sizeof(GK_MESH_CROSSING)), compare_crossings);
    int n = 0;
    for (int i = 0; i < list->count; ++i)
        if (n == 0 || list->a[i].position != list->a[n - 1].position) list->a[n++] = list->a[i];
    list->count = n;
    // The frame of a constant u line has u and v exchanged, which turns NW into SE and back while
    // NE and SW stay. After this the bits refer to (u, v) for both directions.
    if (dir == 0)
        for (int i = 0; i < n; ++i) {
            int& q = list->a[i].quadrants;
            const int nw = q & GK_MESH_NW, se = q & GK_MESH_SE;
            q = (q & ~(GK_MESH_NW | GK_MESH_SE)) | (nw ? GK_MESH_SE : 0) | (se ? GK_MESH_NW : 0);
        }
    return GK_SUCCESS;
}

// Cuts the leaves that hold boundary vertices and passes the effect on to neighbours a vertex
// comes close to. Vertices in a portion's edge range are passed over.
int GK_MarkBoundaryQuads(GK_MESH* pMesh)
{
    GK_MESH* m = pMesh;
    GK_MESH_QUAD* q = nullptr;
    for (int b = 1; b < m->boundaries.count; ++b) {
        const GK_MESH_BOUNDARY& B = m->boundaries.a[b];
        if (B.dropped) continue;
        for (int k = 0; k < B.vcnt; ++k) {
            if (B.edge_last > B.edge_first && k >= B.edge_first && k <= B.edge_last) continue;
            const GK_MESH_VERTEX& x = m->vertices.a[B.vi[k]];
            int side = 0;
            GK_FindMeshQuad(x.u, x.v, m, &q, &side);
            int corner = 0;
            if (side == 1 || side == 2 || side == 4 || side == 8) {
                q->flags |= kCut;
            } else if (side) {
                corner = side;
            } else {
                q->flags |= kCut;
                double uv[4];
                GK_GetQuadCorners(m, q, uv, nullptr, nullptr);
                // Finds which sides the vertex is within a quarter of the leaf's size from. In a
                // leaf from 0 to 4 both ways, (3.2, 2) is near the east side alone, and (3.2, 3.5)
                // near east and north, code 3, which is treated as a corner.
                const int e = x.u >= 0.25 * uv[0] + 0.75 * uv[1] ? 1 : 0;
                const int n = x.v >= 0.25 * uv[2] + 0.75 * uv[3] ? 2 : 0;
                const int w = x.u <= 0.75 * uv[0] + 0.25 * uv[1] ? 4 : 0;
                const int s = x.v <= 0.75 * uv[2] + 0.25 * uv[3] ? 8 : 0;
                side = e | n | w | s;
                const int held = (e != 0) + (n != 0) + (w != 0) + (s != 0);
                if (held == 2) corner = side;
                if (held != 1) side = 0;
            }
            if (corner)
                treat_corner(q, corner);
            else if (side)
                treat_side(q, side_index_mesh_cul(side));
        }
    }
    return GK_SUCCESS;
}

int GK_CullMesh(GK_MESH* pMesh)
{
    if (!pMesh) return GK_ILLEGAL("!pMesh");
    if (pMesh->culled) return GK_SUCCESS;
    // Set before the work starts, so a second call returns at once even if this one fails.
    pMesh->culled = 1;
    // Portions are numbered from 1, so a count of 1 means there is nothing to cut against.
    if (pMesh->boundaries.count <= 1) return GK_SUCCESS;
    int rc = SortBoundarySegments(pMesh);
    if (rc < 0) return rc;
    GK_MeshSeconds();
    // Runs before the line walks so that cull_run() can pass over leaves that are already cut.
    GK_MarkBoundaryQuads(pMesh);
    Cull c{};
    c.m = pMesh;
    GK_MESH* m = pMesh;
    // Rows test the bottom and top sides of the leaves and the columns below test the west and
    // east ones, so both passes are needed to cover all four sides.
    for (int j = 0; j < m->ncell[1] && rc >= 0; ++j) {
        rc = cull_line(&c, &m->rows[0][j], {0, 0});
        if (rc >= 0) rc = cull_line(&c, &m->rows[0][j], {0, 1});
    }
    for (int i = 0; i < m->ncell[0] && rc >= 0; ++i) {
        rc = cull_line(&c, &m->rows[i][0], {1, 0});
        if (rc >= 0) rc = cull_line(&c, &m->rows[i][0], {1, 1});
    }
    // Reached after an error as well, since the loops above stop on a negative rc instead of
    // returning.
    for (GK_MESH_CROSSING_LIST& l : c.cache.list) gk_free(l.a);
    gk_free(c.run);
    m->seconds[GK_MESH_TIME_CULL] += GK_MeshSeconds();
    return rc < 0 ? rc : GK_SUCCESS;
}
