// mesh_cdt.cpp - trimmed meshes triangulated from their boundary
// polylines: a Delaunay triangulation of the boundary vertices in (u, v)
// scaled to the surface's lengths, the boundary edges forced into it, the
// triangles left of them kept, and interior points added: on a curved
// surface the top grid's corners, then points on the surface where a
// triangle strays from it; on a plane, points where a triangle is too
// long or too elongated for the mesh's limits.
#include "gk/mesh_cdt.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/gkmath.h"
#include "gk/mesh_tree.h"
#include "gk/mesh_tri.h"
#include "gk/meshin.h"
#include "gk/nurb_ev.h"

// Everything of this file's own lives in flat:: (sources are compiled
// several to a unit).
namespace {
namespace flat {

constexpr double kEps = 1.1102230246251565e-16;  // 2^-53
constexpr double kOrientBound = (3.0 + 16.0 * kEps) * kEps;
constexpr double kCircleBound = (10.0 + 96.0 * kEps) * kEps;

void two_sum(double a, double b, double& x, double& y)
{
    x = a + b;
    const double bv = x - a, av = x - bv;
    y = (a - av) + (b - bv);
}

void two_diff(double a, double b, double& x, double& y)
{
    x = a - b;
    const double bv = a - x, av = x + bv;
    y = (a - av) + (bv - b);
}

void two_product(double a, double b, double& x, double& y)
{
    x = a * b;
    y = std::fma(a, b, -x);
}

// h = e + b for the nonoverlapping expansion e of n components in
// increasing magnitude; zero components dropped.  The length of h (at most
// n + 1).
int grow_expansion(const double* e, int n, double b, double* h)
{
    double q = b;
    int k = 0;
    for (int i = 0; i < n; ++i) {
        double sum, err;
        two_sum(q, e[i], sum, err);
        q = sum;
        if (err != 0.0) h[k++] = err;
    }
    if (q != 0.0 || k == 0) h[k++] = q;
    return k;
}

// The sign of the exact sum of the terms (at most 32).
int sign_of_sum(const double* terms, int n)
{
    double buf[2][33];
    int cur = 0, len = 0;
    for (int i = 0; i < n; ++i) {
        if (terms[i] == 0.0) continue;
        len = grow_expansion(buf[cur], len, terms[i], buf[1 - cur]);
        cur = 1 - cur;
    }
    const double top = len ? buf[cur][len - 1] : 0.0;
    return top > 0.0 ? 1 : top < 0.0 ? -1 : 0;
}

// (x + xt) * (y + yt) as eight exact terms, negated when neg.
void product_terms(double x, double xt, double y, double yt, bool neg, double* out)
{
    const double f[2] = {x, xt}, g[2] = {y, yt};
    int k = 0;
    for (double a : f)
        for (double b : g) {
            double p, q;
            two_product(a, b, p, q);
            out[k++] = neg ? -p : p;
            out[k++] = neg ? -q : q;
        }
}

// The exact sign of the orientation determinant, where the filter of
// orient could not tell.
int orient_exact(const double* a, const double* b, const double* c)
{
    double acx, acxt, bcx, bcxt, acy, acyt, bcy, bcyt;
    two_diff(a[0], c[0], acx, acxt);
    two_diff(b[0], c[0], bcx, bcxt);
    two_diff(a[1], c[1], acy, acyt);
    two_diff(b[1], c[1], bcy, bcyt);
    double terms[16];
    product_terms(acx, acxt, bcy, bcyt, false, terms);
    product_terms(acy, acyt, bcx, bcxt, true, terms + 8);
    return sign_of_sum(terms, 16);
}

// GK_Orient2 and GK_InCircle2, for the triangulation to take inline.
inline int orient(const double* a, const double* b, const double* c)
{
    const double left = (a[0] - c[0]) * (b[1] - c[1]), right = (a[1] - c[1]) * (b[0] - c[0]);
    const double det = left - right;
    const double bound = kOrientBound * (std::fabs(left) + std::fabs(right));
    if (det > bound) return 1;
    if (-det > bound) return -1;
    // A difference of doubles is zero only between equal ones and else
    // keeps its sign: where a factor of a product is zero, that product is
    // exactly zero and the other's sign exact (points along a grid line or
    // an axis-parallel boundary, met often).
    const bool no_left = a[0] == c[0] || b[1] == c[1], no_right = a[1] == c[1] || b[0] == c[0];
    auto sign = [](double x) { return x > 0.0 ? 1 : -1; };
    if (no_left && no_right) return 0;
    if (no_left) return -sign(a[1] - c[1]) * sign(b[0] - c[0]);
    if (no_right) return sign(a[0] - c[0]) * sign(b[1] - c[1]);
    return orient_exact(a, b, c);
}

inline int in_circle(const double* a, const double* b, const double* c, const double* d)
{
    const double adx = a[0] - d[0], ady = a[1] - d[1];
    const double bdx = b[0] - d[0], bdy = b[1] - d[1];
    const double cdx = c[0] - d[0], cdy = c[1] - d[1];
    const double bc = bdx * cdy, cb = cdx * bdy, ca = cdx * ady, ac = adx * cdy, ab = adx * bdy,
                 ba = bdx * ady;
    const double al = adx * adx + ady * ady, bl = bdx * bdx + bdy * bdy, cl = cdx * cdx + cdy * cdy;
    const double det = al * (bc - cb) + bl * (ca - ac) + cl * (ab - ba);
    const double perm = (std::fabs(bc) + std::fabs(cb)) * al + (std::fabs(ca) + std::fabs(ac)) * bl +
                        (std::fabs(ab) + std::fabs(ba)) * cl;
    const double bound = kCircleBound * perm;
    return det > bound ? 1 : -det > bound ? -1 : 0;
}

}  // namespace flat
}  // namespace

int GK_Orient2(const double* a, const double* b, const double* c)
{
    return flat::orient(a, b, c);
}

int GK_InCircle2(const double* a, const double* b, const double* c, const double* d)
{
    return flat::in_circle(a, b, c, d);
}

// -------------------------------------------------------- the surface test
int GK_IsAffinePlane(const GK_NURBSRF* s)
{
    if (!s || !s->cv || !s->knot[0] || !s->knot[1] || s->dim != 3) return 0;
    const int n[2] = {s->cv_count[0], s->cv_count[1]};
    if (n[0] < 2 || n[1] < 2 || s->order[0] < 2 || s->order[1] < 2) return 0;
    const int stride = s->dim + (s->is_rat ? 1 : 0);
    const double w0 = s->is_rat ? s->cv[3] : 1.0;
    if (!(w0 != 0.0)) return 0;
    // The Greville abscissa of CV i in direction d: the mean of its
    // order - 1 knots (the record holds no end knots).
    auto greville = [&](int d, int i) {
        double sum = 0.0;
        for (int k = 0; k < s->order[d] - 1; ++k) sum += s->knot[d][i + k];
        return sum / (s->order[d] - 1);
    };
    auto point = [&](int i, int j, double* P) {
        const double* c = s->cv + static_cast<std::size_t>(i * n[1] + j) * stride;
        for (int k = 0; k < 3; ++k) P[k] = c[k] / w0;
        return s->is_rat ? c[3] : w0;
    };
    const double g0 = greville(0, 0), g1 = greville(0, n[0] - 1), h0 = greville(1, 0), h1 = greville(1, n[1] - 1);
    if (!(g1 > g0) || !(h1 > h0)) return 0;
    double O[3], Pu[3], Pv[3], A[3], B[3];
    point(0, 0, O);
    point(n[0] - 1, 0, Pu);
    point(0, n[1] - 1, Pv);
    for (int k = 0; k < 3; ++k) {
        A[k] = (Pu[k] - O[k]) / (g1 - g0);
        B[k] = (Pv[k] - O[k]) / (h1 - h0);
    }
    double size = 0.0;
    for (int i = 0; i < n[0]; ++i)
        for (int j = 0; j < n[1]; ++j) {
            double P[3];
            point(i, j, P);
            for (int k = 0; k < 3; ++k) size = std::max(size, std::fabs(P[k] - O[k]));
        }
    const double N[3] = {A[1] * B[2] - A[2] * B[1], A[2] * B[0] - A[0] * B[2], A[0] * B[1] - A[1] * B[0]};
    const double la = std::sqrt(A[0] * A[0] + A[1] * A[1] + A[2] * A[2]),
                 lb = std::sqrt(B[0] * B[0] + B[1] * B[1] + B[2] * B[2]),
                 ln = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    // A sliver of a net, or one whose directions nearly coincide, is not a
    // plane to triangulate in.
    if (!(size > 0.0) || !(ln > 1e-6 * la * lb)) return 0;
    const double tol = 1e-12 * size;
    for (int i = 0; i < n[0]; ++i)
        for (int j = 0; j < n[1]; ++j) {
            double P[3];
            if (point(i, j, P) != w0) return 0;
            const double du = greville(0, i) - g0, dv = greville(1, j) - h0;
            for (int k = 0; k < 3; ++k)
                if (!(std::fabs(O[k] + du * A[k] + dv * B[k] - P[k]) <= tol)) return 0;
        }
    return 1;
}

// ------------------------------------------------------ the triangulation
namespace {
namespace flat {

constexpr int kCannot = 1;
// The aspect a curved region's triangles may take where no limit is set.
constexpr double kFreeAspect = 4.0;
// A triangle's distance from the surface is sampled at its centroid and
// side middles, and may peak between them: the samples are held to 0.9 of
// the limit (squared here).
constexpr double kSampleMargin2 = 0.81;
constexpr int kCancelEvery = 256;

// A growable array of plain records taken from the GK heap.
template <class T> struct Buf {
    static_assert(std::is_trivially_copyable_v<T>);
    T* a = nullptr;
    int n = 0, cap = 0;
    Buf() = default;
    Buf(const Buf&) = delete;
    Buf& operator=(const Buf&) = delete;
    ~Buf() { gk_free(a); }
    bool reserve(int want)
    {
        if (want <= cap) return true;
        int c = cap ? cap : 16;
        while (c < want) c *= 2;
        T* b = static_cast<T*>(gk_realloc(a, sizeof(T) * static_cast<std::size_t>(c)));
        if (!b) return false;
        a = b;
        cap = c;
        return true;
    }
    bool push(const T& x)
    {
        if (n == cap && !reserve(n + 1)) return false;
        a[n++] = x;
        return true;
    }
    T& operator[](int i) { return a[i]; }
    const T& operator[](int i) const { return a[i]; }
};

struct Pt {
    double x[2];
    int vid;  // the mesh vertex; 0 for the frame's corners and new points
};

// Edge i of a triangle runs from v[i] to v[(i + 1) % 3]; n[i] lies across
// it.  con bit i: edge i is a boundary edge; left bit i: it is one in this
// direction (the region lies on this triangle's side).
struct Tri {
    int v[3];
    int n[3];
    unsigned char con, left;
    signed char side;  // 0 unknown, 1 in the region, 2 outside
    bool dead, refused;
    // Known bit i: the squared distance of side i's middle from the
    // surface is kept (Cdt::away2, a curved region's refinement), so the
    // triangle across need not evaluate it again.
    unsigned char known;
};

int next3(int i)
{
    return i == 2 ? 0 : i + 1;
}
int prev3(int i)
{
    return i == 0 ? 2 : i - 1;
}

// An edge on the rim of a cavity: from a to b, the triangle outside and
// its edge there, whether it is a boundary edge in either direction.
struct Rim {
    int a, b, out, out_edge;
    unsigned char con, left;
};

struct Cdt {
    Buf<Pt> p;
    Buf<Tri> t;
    Buf<int> free_slots;
    Buf<int> vt;  // per point: a live triangle holding it
    Buf<int> seen;
    int stamp = 0;
    Buf<int> cavity, queue, stack;
    Buf<Rim> rim;
    Buf<double> away2;  // per triangle side, while a curved region is refined (Tri::known)
    Buf<int> at_start;  // per point: the new triangle whose rim edge starts there
    Buf<int> on_rim;    // per point: the stamp of the last cavity whose rim it is on
    bool oom = false;
    int hint = 0;
    // Where walks start: a recent triangle per cell of a coarse grid over
    // the points, so a walk in a shuffled order stays short.
    Buf<int> cell;
    int cells = 0;
    double origin[2] = {0.0, 0.0}, inv[2] = {0.0, 0.0};

    int cell_of(const double* q) const
    {
        int at[2];
        for (int d = 0; d < 2; ++d) {
            const double x = (q[d] - origin[d]) * inv[d];
            at[d] = !(x > 0.0) ? 0 : x >= cells - 1 ? cells - 1 : static_cast<int>(x);
        }
        return at[0] * cells + at[1];
    }
    // A live triangle to walk from towards q.
    int start_for(const double* q) const
    {
        const int k = cells ? cell[cell_of(q)] : -1;
        if (k < 0 || t[k].dead || k == hint) return hint;
        auto far2 = [&](int j) {
            const double* A = xy(t[j].v[0]);
            return (A[0] - q[0]) * (A[0] - q[0]) + (A[1] - q[1]) * (A[1] - q[1]);
        };
        return far2(k) < far2(hint) ? k : hint;
    }

    const double* xy(int i) const { return p[i].x; }
    int orient(int a, int b, int c) const { return flat::orient(xy(a), xy(b), xy(c)); }

    int new_tri(int a, int b, int c)
    {
        int k;
        if (free_slots.n) {
            k = free_slots[--free_slots.n];
        } else {
            if (!t.push(Tri{}) || !seen.push(0)) {
                oom = true;
                return -1;
            }
            k = t.n - 1;
        }
        Tri& x = t[k];
        x = Tri{};
        x.v[0] = a, x.v[1] = b, x.v[2] = c;
        x.n[0] = x.n[1] = x.n[2] = -1;
        vt[a] = vt[b] = vt[c] = k;
        return k;
    }
    bool kill(int k)
    {
        t[k].dead = true;
        if (!free_slots.push(k)) {
            oom = true;
            return false;
        }
        return true;
    }
    int edge_to(int k, int nb) const
    {
        for (int i = 0; i < 3; ++i)
            if (t[k].n[i] == nb) return i;
        return -1;
    }
    int corner_of(int k, int v) const
    {
        for (int i = 0; i < 3; ++i)
            if (t[k].v[i] == v) return i;
        return -1;
    }

    // The live triangle holding the point, walking from `from`; with
    // walls, crossing a boundary edge or leaving the frame ends the walk
    // (1, *out then the triangle and *wall the edge it stopped at).  0
    // found, 1 not reached.
    int locate(const double* q, int from, bool walls, int* out, int* wall = nullptr) const
    {
        int k = from;
        const int limit = 4 * t.n + 16;
        // The edge tried first turns with every step, so no walk can cycle
        // round a point for ever.
        for (int step = 0, first = 0; step < limit; ++step, first = next3(first)) {
            int go = -1;
            const Tri& x = t[k];
            for (int s = 0, i = first; s < 3 && go < 0; ++s, i = next3(i))
                if (right_of(x.v[i], x.v[next3(i)], q)) go = i;
            if (go < 0) {
                *out = k;
                return 0;
            }
            if ((walls && (t[k].con >> go & 1)) || t[k].n[go] < 0) {
                *out = k;
                if (wall) *wall = go;
                return 1;
            }
            k = t[k].n[go];
        }
        if (walls) return 1;
        for (int j = 0; j < t.n; ++j) {
            if (t[j].dead) continue;
            const Tri& x = t[j];
            if (flat::orient(xy(x.v[0]), xy(x.v[1]), q) >= 0 && flat::orient(xy(x.v[1]), xy(x.v[2]), q) >= 0 &&
                flat::orient(xy(x.v[2]), xy(x.v[0]), q) >= 0) {
                *out = j;
                return 0;
            }
        }
        return 1;
    }

    bool right_of(int a, int b, const double* q) const { return flat::orient(xy(a), xy(b), q) < 0; }

    bool in_circle(int k, int q) const
    {
        const Tri& x = t[k];
        return flat::in_circle(xy(x.v[0]), xy(x.v[1]), xy(x.v[2]), xy(q)) > 0;
    }

    // Inserts point q into the unconstrained triangulation: triangle k0
    // (which holds it) split in three, or with its neighbour in four when q
    // lies on their edge, then edges flipped until the triangles round q
    // are Delaunay.  0, kCannot (q on a vertex), GK_OUT_OF_MEMORY.
    int insert_flipping(int q, int k0)
    {
        int on = -1;
        for (int i = 0; i < 3; ++i) {
            const int o = orient(t[k0].v[i], t[k0].v[next3(i)], q);
            if (o < 0) return kCannot;
            if (o == 0) {
                if (on >= 0) return kCannot;  // on two edges: on a vertex
                on = i;
            }
        }
        const int nb = on >= 0 ? t[k0].n[on] : -1;
        if (on >= 0 && (nb < 0 || (t[k0].con >> on & 1))) return kCannot;
        // The ring round q, counterclockwise, with what lies across each of
        // its edges (the triangle, its edge there, the edge's bits): one
        // triangle's edges, or two's when q splits their edge.
        struct Side {
            int v, out, back;
            unsigned char con, left;
        } ring[4];
        int r = 0;
        auto take = [&](int k, int from, int count) {
            for (int s = 1; s <= count; ++s) {
                const int i = (from + s) % 3;
                const int o = t[k].n[i];
                ring[r++] = Side{t[k].v[i], o, o >= 0 ? edge_to(o, k) : -1, static_cast<unsigned char>(t[k].con >> i & 1),
                                 static_cast<unsigned char>(t[k].left >> i & 1)};
            }
        };
        if (on < 0) {
            take(k0, 2, 3);
        } else {
            take(k0, on, 2);
            take(nb, edge_to(nb, k0), 2);
        }
        if (!free_slots.reserve(free_slots.n + 2) || !t.reserve(t.n + r) || !seen.reserve(seen.n + r) ||
            !stack.reserve(stack.n + r))
            return GK_OUT_OF_MEMORY;
        const signed char side = t[k0].side;
        kill(k0);
        if (on >= 0) kill(nb);
        int made[4];
        for (int j = 0; j < r; ++j) made[j] = new_tri(ring[j].v, ring[(j + 1) % r].v, q);
        for (int j = 0; j < r; ++j) {
            Tri& x = t[made[j]];
            x.side = side;
            x.con = ring[j].con;
            x.left = ring[j].left;
            x.n[0] = ring[j].out;
            x.n[1] = made[(j + 1) % r];
            x.n[2] = made[(j + r - 1) % r];
            if (ring[j].out >= 0) t[ring[j].out].n[ring[j].back] = made[j];
            stack.push(made[j]);
        }
        // Each triangle on the stack has q at corner 2; its edge 0 faces q.
        while (stack.n) {
            const int k = stack[--stack.n];
            const int m = t[k].n[0];
            if (m < 0 || (t[k].con & 1)) continue;
            const int j = edge_to(m, k);
            const int o = t[m].v[prev3(j)];
            if (!in_circle(k, o)) continue;
            // k = (a, b, q) and m = (b, a, o) become (a, o, q) and (o, b, q).
            const int a = t[k].v[0], b = t[k].v[1];
            const int kn1 = t[k].n[1], kn2 = t[k].n[2], mn1 = t[m].n[next3(j)], mn2 = t[m].n[prev3(j)];
            const unsigned kc = t[k].con, kl = t[k].left, mc = t[m].con, ml = t[m].left;
            auto bit = [](unsigned bits, int i) { return static_cast<unsigned char>(bits >> i & 1); };
            Tri& K = t[k];
            K.v[0] = a, K.v[1] = o, K.v[2] = q;
            K.n[0] = mn1, K.n[1] = m, K.n[2] = kn2;
            K.con = static_cast<unsigned char>(bit(mc, next3(j)) | bit(kc, 2) << 2);
            K.left = static_cast<unsigned char>(bit(ml, next3(j)) | bit(kl, 2) << 2);
            Tri& M = t[m];
            M.v[0] = o, M.v[1] = b, M.v[2] = q;
            M.n[0] = mn2, M.n[1] = kn1, M.n[2] = k;
            M.con = static_cast<unsigned char>(bit(mc, prev3(j)) | bit(kc, 1) << 1);
            M.left = static_cast<unsigned char>(bit(ml, prev3(j)) | bit(kl, 1) << 1);
            if (mn1 >= 0) t[mn1].n[edge_to(mn1, m)] = k;
            if (kn1 >= 0) t[kn1].n[edge_to(kn1, k)] = m;
            vt[a] = vt[o] = vt[q] = k;
            vt[b] = m;
            stack.push(k);
            stack.push(m);
        }
        hint = vt[q];
        if (cells) cell[cell_of(xy(q))] = hint;
        return GK_SUCCESS;
    }

    // Inserts point q into the cavity of the triangles round k0 (which
    // holds it) whose circumcircles hold it, no boundary edge crossed.
    // With guard, a boundary edge on the cavity's rim that q sees under
    // more than 120 degrees refuses the point (*crowded then names its
    // triangle and edge): the triangle on it would be flat, and the edge
    // cannot be split.  So does a rim vertex nearer than sqrt(near2) (the
    // nearest vertex is always on the rim).  0 inserted, kCannot refused
    // (the triangulation unchanged), GK_OUT_OF_MEMORY.
    int insert(int q, int k0, bool guard, Buf<int>* made, double near2 = 0.0, int* crowded = nullptr)
    {
        ++stamp;
        // seen: stamp in the cavity, -stamp tested and left out.
        cavity.n = 0;
        rim.n = 0;
        if (!cavity.push(k0)) return GK_OUT_OF_MEMORY;
        seen[k0] = stamp;
        for (int c = 0; c < cavity.n; ++c) {
            const int k = cavity[c];
            for (int i = 0; i < 3; ++i) {
                const int nb = t[k].n[i];
                if (nb < 0 || (t[k].con >> i & 1) || seen[nb] == stamp || seen[nb] == -stamp) continue;
                if (in_circle(nb, q)) {
                    seen[nb] = stamp;
                    if (!cavity.push(nb)) return GK_OUT_OF_MEMORY;
                } else {
                    seen[nb] = -stamp;
                }
            }
        }
        for (int c = 0; c < cavity.n; ++c) {
            const Tri& x = t[cavity[c]];
            for (int i = 0; i < 3; ++i) {
                const int nb = x.n[i];
                if (nb >= 0 && !(x.con >> i & 1) && seen[nb] == stamp) continue;
                if (nb >= 0 && seen[nb] == stamp) return kCannot;  // a slit inside the cavity
                const int a = x.v[i], b = x.v[next3(i)];
                if (orient(a, b, q) <= 0) return kCannot;
                if (guard) {
                    const double* A = xy(a);
                    const double* B = xy(b);
                    const double* Q = xy(q);
                    const double qa[2] = {A[0] - Q[0], A[1] - Q[1]}, qb[2] = {B[0] - Q[0], B[1] - Q[1]};
                    const double dot = qa[0] * qb[0] + qa[1] * qb[1];
                    if ((x.con >> i & 1) && dot < 0.0 &&
                        dot * dot > 0.25 * (qa[0] * qa[0] + qa[1] * qa[1]) * (qb[0] * qb[0] + qb[1] * qb[1])) {
                        if (crowded) crowded[0] = cavity[c], crowded[1] = i;
                        return kCannot;
                    }
                    if ((A[0] - Q[0]) * (A[0] - Q[0]) + (A[1] - Q[1]) * (A[1] - Q[1]) < near2) return kCannot;
                }
                if (on_rim[a] == stamp) return kCannot;  // the rim is not one loop round q
                on_rim[a] = stamp;
                const Rim r{a, b, nb, nb >= 0 ? edge_to(nb, cavity[c]) : -1,
                            static_cast<unsigned char>(x.con >> i & 1), static_cast<unsigned char>(x.left >> i & 1)};
                if (!rim.push(r)) return GK_OUT_OF_MEMORY;
            }
        }
        const signed char side = t[k0].side;
        if (!free_slots.reserve(free_slots.n + cavity.n) || !t.reserve(t.n + rim.n) ||
            !seen.reserve(seen.n + rim.n) || (made && !made->reserve(made->n + rim.n)))
            return GK_OUT_OF_MEMORY;
        for (int c = 0; c < cavity.n; ++c) kill(cavity[c]);
        // at_start[a]: the new triangle whose rim edge starts at a.
        for (int r = 0; r < rim.n; ++r) {
            const Rim& e = rim[r];
            const int k = new_tri(e.a, e.b, q);
            t[k].side = side;
            t[k].con = e.con;
            t[k].left = e.left;
            t[k].n[0] = e.out;
            if (e.out >= 0) t[e.out].n[e.out_edge] = k;
            at_start[e.a] = k;
            if (made) made->push(k);
        }
        for (int r = 0; r < rim.n; ++r) {
            const int k = at_start[rim[r].a];
            const int nk = at_start[rim[r].b];
            t[k].n[1] = nk;
            t[nk].n[2] = k;
        }
        hint = vt[q];
        if (cells) cell[cell_of(xy(q))] = hint;
        return GK_SUCCESS;
    }

    // Forces the boundary edge a -> b into the triangulation (the region on
    // its left).  0, kCannot (it meets a vertex or another boundary edge),
    // GK_OUT_OF_MEMORY.
    int constrain(int a, int b)
    {
        int k = vt[a];
        int i = k >= 0 && !t[k].dead ? corner_of(k, a) : -1;
        if (i < 0) return kCannot;
        // Mostly the edge is there already: round a's star by indices.
        for (int turns = 0, sk = k, si = i; turns <= t.n; ++turns) {
            if (t[sk].v[next3(si)] == b) {
                mark(sk, si);
                return GK_SUCCESS;
            }
            sk = t[sk].n[prev3(si)];
            if (sk < 0 || sk == k) break;
            si = corner_of(sk, a);
        }
        const int first = k;
        for (int turns = 0;; ++turns) {
            if (turns > t.n) return kCannot;
            const int pv = t[k].v[next3(i)], qv = t[k].v[prev3(i)];
            if (pv == b) {
                mark(k, i);
                return GK_SUCCESS;
            }
            const int op = orient(a, pv, b), oq = orient(a, qv, b);
            if (op == 0) {
                const double* A = xy(a);
                const double* P = xy(pv);
                const double* B = xy(b);
                if ((P[0] - A[0]) * (B[0] - A[0]) + (P[1] - A[1]) * (B[1] - A[1]) > 0.0) return kCannot;
            }
            if (op > 0 && oq < 0) break;
            const int nk = t[k].n[prev3(i)];
            if (nk < 0) return kCannot;
            k = nk;
            i = corner_of(k, a);
            if (i < 0 || k == first) return kCannot;
        }
        // Walk the triangles the segment crosses: pr on its right, ql on its
        // left, the edge pr -> ql the one it leaves through.
        Buf<int> crossed, left, right;
        if (!crossed.push(k) || !left.push(a) || !right.push(a)) return GK_OUT_OF_MEMORY;
        int pr = t[k].v[next3(i)], ql = t[k].v[prev3(i)];
        int e = next3(i);
        if (!right.push(pr) || !left.push(ql)) return GK_OUT_OF_MEMORY;
        for (;;) {
            if (t[k].con >> e & 1) return kCannot;
            const int nk = t[k].n[e];
            if (nk < 0 || crossed.n > t.n) return kCannot;
            k = nk;
            const int j = corner_of(k, ql);
            if (j < 0 || t[k].v[next3(j)] != pr) return kCannot;
            if (!crossed.push(k)) return GK_OUT_OF_MEMORY;
            const int w = t[k].v[prev3(j)];
            if (w == b) break;
            const int ow = orient(a, b, w);
            if (ow == 0) return kCannot;
            if (ow > 0) {
                if (!left.push(w)) return GK_OUT_OF_MEMORY;
                ql = w;
                e = next3(j);
            } else {
                if (!right.push(w)) return GK_OUT_OF_MEMORY;
                pr = w;
                e = prev3(j);
            }
        }
        if (!left.push(b) || !right.push(b)) return GK_OUT_OF_MEMORY;
        // The rim of the crossed triangles, then the two sides re-made.
        ++stamp;
        for (int c = 0; c < crossed.n; ++c) seen[crossed[c]] = stamp;
        rim.n = 0;
        for (int c = 0; c < crossed.n; ++c) {
            const Tri& x = t[crossed[c]];
            for (int m = 0; m < 3; ++m) {
                const int nb = x.n[m];
                if (nb >= 0 && seen[nb] == stamp) continue;
                const Rim r{x.v[m], x.v[next3(m)], nb, nb >= 0 ? edge_to(nb, crossed[c]) : -1,
                            static_cast<unsigned char>(x.con >> m & 1), static_cast<unsigned char>(x.left >> m & 1)};
                if (!rim.push(r)) return GK_OUT_OF_MEMORY;
            }
        }
        Buf<int> tris;  // triples of the new triangles
        if (!fan(left, 0, left.n - 1, &tris)) return GK_OUT_OF_MEMORY;
        Buf<int> rev;
        for (int c = right.n - 1; c >= 0; --c)
            if (!rev.push(right[c])) return GK_OUT_OF_MEMORY;
        if (!fan(rev, 0, rev.n - 1, &tris)) return GK_OUT_OF_MEMORY;
        for (int c = 0; c + 2 < tris.n; c += 3)
            if (orient(tris[c], tris[c + 1], tris[c + 2]) <= 0) return kCannot;
        const int count = tris.n / 3;
        if (!free_slots.reserve(free_slots.n + crossed.n) || !t.reserve(t.n + count) || !seen.reserve(seen.n + count))
            return GK_OUT_OF_MEMORY;
        const signed char side = t[crossed[0]].side;
        for (int c = 0; c < crossed.n; ++c) kill(crossed[c]);
        Buf<int> made;
        if (!made.reserve(count)) return GK_OUT_OF_MEMORY;
        for (int c = 0; c < count; ++c) {
            const int nk = new_tri(tris[3 * c], tris[3 * c + 1], tris[3 * c + 2]);
            t[nk].side = side;
            made.push(nk);
        }
        // Each new edge meets a new edge running the other way or the rim.
        for (int c = 0; c < made.n; ++c)
            for (int m = 0; m < 3; ++m) {
                Tri& x = t[made[c]];
                if (x.n[m] >= 0) continue;
                const int u = x.v[m], w = x.v[next3(m)];
                bool linked = false;
                for (int d = 0; d < made.n && !linked; ++d) {
                    if (d == c) continue;
                    Tri& y = t[made[d]];
                    for (int s = 0; s < 3; ++s)
                        if (y.v[s] == w && y.v[next3(s)] == u) {
                            x.n[m] = made[d];
                            y.n[s] = made[c];
                            linked = true;
                            break;
                        }
                }
                for (int r = 0; r < rim.n && !linked; ++r)
                    if (rim[r].a == u && rim[r].b == w) {
                        x.n[m] = rim[r].out;
                        x.con |= static_cast<unsigned char>(rim[r].con << m);
                        x.left |= static_cast<unsigned char>(rim[r].left << m);
                        if (rim[r].out >= 0) t[rim[r].out].n[rim[r].out_edge] = made[c];
                        linked = true;
                    }
                if (!linked) return kCannot;
            }
        for (int c = 0; c < made.n; ++c) {
            const int m = corner_of(made[c], a);
            if (m >= 0 && t[made[c]].v[next3(m)] == b) {
                mark(made[c], m);
                return GK_SUCCESS;
            }
        }
        return kCannot;
    }

    // Triangulates the polygon x = chain[lo] .. chain[hi] = y lying left of
    // x -> y: the apex is the vertex whose circle with x and y holds no
    // other, and the two sides are done alike.
    bool fan(const Buf<int>& chain, int lo, int hi, Buf<int>* tris)
    {
        struct Job {
            int lo, hi;
        };
        Buf<Job> jobs;
        if (!jobs.push({lo, hi})) return false;
        while (jobs.n) {
            const Job j = jobs[--jobs.n];
            if (j.hi - j.lo < 2) continue;
            const int x = chain[j.lo], y = chain[j.hi];
            int c = j.lo + 1;
            for (int m = c + 1; m < j.hi; ++m)
                if (flat::in_circle(xy(x), xy(y), xy(chain[c]), xy(chain[m])) > 0) c = m;
            if (!tris->push(x) || !tris->push(y) || !tris->push(chain[c])) return false;
            if (!jobs.push({j.lo, c}) || !jobs.push({c, j.hi})) return false;
        }
        return true;
    }

    // Appends q and inserts it guarded (made receives the new triangles);
    // a refused point is taken out again.  As insert.
    int try_point(const Pt& q, int at, Buf<int>* made, double near2, int* crowded, bool guard = true)
    {
        if (!p.push(q) || !vt.push(-1) || !at_start.push(0) || !on_rim.push(0)) return GK_OUT_OF_MEMORY;
        made->n = 0;
        const int rc = insert(p.n - 1, at, guard, made, near2, crowded);
        if (rc == kCannot) --p.n, --vt.n, --at_start.n, --on_rim.n;
        return rc;
    }

    // The end of a refinement step at triangle k, as try_point answered
    // (rc): a refused point marks k refused, so it is not tried again; an
    // inserted one's triangles are counted into *kept (the cavity's gone)
    // and those `wanted` accepts queued.  0, or a failure to pass on.
    template <class Want> int settle(int k, int rc, const Buf<int>& made, long* kept, Want wanted)
    {
        if (rc == kCannot) {
            t[k].refused = true;
            return GK_SUCCESS;
        }
        if (rc != GK_SUCCESS) return rc;
        *kept += made.n - cavity.n;
        for (int j = 0; j < made.n; ++j)
            if (wanted(made[j]) && !queue.push(made[j])) return GK_OUT_OF_MEMORY;
        return GK_SUCCESS;
    }

    // Edge i of triangle k becomes a boundary edge in its direction.
    void mark(int k, int i)
    {
        t[k].con |= static_cast<unsigned char>(1u << i);
        t[k].left |= static_cast<unsigned char>(1u << i);
        const int nb = t[k].n[i];
        if (nb >= 0) {
            const int j = edge_to(nb, k);
            if (j >= 0) t[nb].con |= static_cast<unsigned char>(1u << j);
        }
    }
};

// The triangulation's coordinates x = M (u - u0, v - v0), M upper
// triangular and positive on its diagonal (so counterclockwise stays
// counterclockwise): on a plane (u, v) -> O + du Su + dv Sv with x
// isometric, elsewhere u and v scaled by the surface's mean lengths.
struct Frame {
    double u0, v0;
    double O[3], e1[3], e2[3], N[3];
    double m00, m01, m11;

    void to_xy(double u, double v, double* x) const
    {
        const double du = u - u0, dv = v - v0;
        x[0] = m00 * du + m01 * dv;
        x[1] = m11 * dv;
    }
    void to_uv(const double* x, double* uv) const
    {
        const double dv = x[1] / m11;
        uv[0] = u0 + (x[0] - m01 * dv) / m00;
        uv[1] = v0 + dv;
    }
    void to_point(const double* x, double* P) const
    {
        for (int k = 0; k < 3; ++k) P[k] = O[k] + x[0] * e1[k] + x[1] * e2[k];
    }
};

double dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double dist2(const double* a, const double* b)
{
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

// The frame from the grid's corners; false when they span no plane.
bool make_frame(const GK_MESH* m, Frame* f)
{
    const int n0 = m->ncell[0], n1 = m->ncell[1];
    const GK_MESH_VERTEX& c00 = m->vertices.a[m->rows[0][0].corner[2]];
    const GK_MESH_VERTEX& c10 = m->vertices.a[m->rows[n0 - 1][0].corner[3]];
    const GK_MESH_VERTEX& c01 = m->vertices.a[m->rows[0][n1 - 1].corner[1]];
    if (!c00.point || !c10.point || !c01.point || !(c10.u > c00.u) || !(c01.v > c00.v)) return false;
    const double* P = m->points.a[c00.point];
    const double* Pu = m->points.a[c10.point];
    const double* Pv = m->points.a[c01.point];
    double Su[3], Sv[3];
    for (int k = 0; k < 3; ++k) {
        Su[k] = (Pu[k] - P[k]) / (c10.u - c00.u);
        Sv[k] = (Pv[k] - P[k]) / (c01.v - c00.v);
        f->O[k] = P[k];
    }
    const double lu = std::sqrt(dot3(Su, Su));
    double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2], Su[0] * Sv[1] - Su[1] * Sv[0]};
    const double ln = std::sqrt(dot3(N, N));
    if (!(lu > 0.0) || !(ln > 0.0)) return false;
    for (int k = 0; k < 3; ++k) {
        f->N[k] = N[k] / ln;
        f->e1[k] = Su[k] / lu;
    }
    f->e2[0] = f->N[1] * f->e1[2] - f->N[2] * f->e1[1];
    f->e2[1] = f->N[2] * f->e1[0] - f->N[0] * f->e1[2];
    f->e2[2] = f->N[0] * f->e1[1] - f->N[1] * f->e1[0];
    f->u0 = c00.u;
    f->v0 = c00.v;
    f->m00 = lu;
    f->m01 = dot3(Sv, f->e1);
    f->m11 = dot3(Sv, f->e2);
    return f->m11 > 0.0;
}

// Grid vertex (i, j), 0 <= i <= ncell[0], 0 <= j <= ncell[1].
int grid_vertex(const GK_MESH* m, int i, int j)
{
    const int n0 = m->ncell[0], n1 = m->ncell[1];
    const GK_MESH_QUAD& q = m->rows[i < n0 ? i : n0 - 1][j < n1 ? j : n1 - 1];
    return q.corner[i < n0 ? (j < n1 ? 2 : 1) : (j < n1 ? 3 : 0)];
}

// The scales of u and v: the longest of the first, middle and last grid
// lines' lengths over their parameter ranges; false when one is nil.
bool make_region_frame(const GK_MESH* m, Frame* f)
{
    const int n[2] = {m->ncell[0], m->ncell[1]};
    double scale[2] = {0.0, 0.0};
    for (int d = 0; d < 2; ++d)
        for (int line : {0, n[1 - d] / 2, n[1 - d]}) {
            double len = 0.0;
            for (int k = 0; k < n[d]; ++k) {
                const int a = d == 0 ? grid_vertex(m, k, line) : grid_vertex(m, line, k);
                const int b = d == 0 ? grid_vertex(m, k + 1, line) : grid_vertex(m, line, k + 1);
                const double* P = m->points.a[m->vertices.a[a].point];
                const double* Q = m->points.a[m->vertices.a[b].point];
                len += std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) +
                                 (P[2] - Q[2]) * (P[2] - Q[2]));
            }
            scale[d] = std::max(scale[d], len / (m->param[d][n[d]] - m->param[d][0]));
        }
    if (!(scale[0] > 0.0) || !(scale[1] > 0.0) || !std::isfinite(scale[0]) || !std::isfinite(scale[1])) return false;
    // How fast the normal turns along each direction, the most over the
    // grid's sides: where it turns one way only (a cylinder, a cone) a
    // triangle may run further along the other, up to the aspect limit,
    // so the direction that bends is stretched in the triangulation.
    double turn[2] = {0.0, 0.0};
    for (int d = 0; d < 2; ++d)
        for (int line = 0; line <= n[1 - d]; ++line)
            for (int k = 0; k < n[d]; ++k) {
                const GK_MESH_VERTEX& a = m->vertices.a[d == 0 ? grid_vertex(m, k, line) : grid_vertex(m, line, k)];
                const GK_MESH_VERTEX& b =
                    m->vertices.a[d == 0 ? grid_vertex(m, k + 1, line) : grid_vertex(m, line, k + 1)];
                if (!a.normal || !b.normal || a.point == b.point) continue;
                const double len = std::sqrt(dist2(m->points.a[a.point], m->points.a[b.point]));
                const double c = std::clamp(dot3(m->normals.a[a.normal], m->normals.a[b.normal]), -1.0, 1.0);
                if (len > 0.0) turn[d] = std::max(turn[d], std::acos(c) / len);
            }
    const double most = m->max_aspect >= 1.0 ? std::max(m->max_aspect, 1.4142135623730951) : kFreeAspect;
    // The length a triangle may take along v for one along u.
    double along_v = 1.0;
    if (turn[0] > 0.0 || turn[1] > 0.0)
        along_v = turn[1] > 0.0 ? std::clamp(std::sqrt(turn[0] / turn[1]), 1.0 / most, most) : most;
    f->u0 = m->param[0][0];
    f->v0 = m->param[1][0];
    f->m00 = scale[0];
    f->m01 = 0.0;
    f->m11 = scale[1] / along_v;
    return true;
}

// The size limit: the longer diagonal of the largest top quad, or
// max_edge when that is smaller.  Squared.
double size_limit2(const GK_MESH* m, const Frame& f)
{
    double big = 0.0;
    for (int i = 0; i < m->ncell[0]; ++i)
        for (int j = 0; j < m->ncell[1]; ++j) {
            const double du = m->param[0][i + 1] - m->param[0][i], dv = m->param[1][j + 1] - m->param[1][j];
            for (double s : {1.0, -1.0}) {
                const double x = f.m00 * du + s * f.m01 * dv, y = f.m11 * dv;
                big = std::max(big, x * x + y * y);
            }
        }
    return std::min(big, m->max_edge2);
}

struct Shape {
    double lmin2, lmax2, r2;
};

Shape shape_of(const Cdt& c, int k)
{
    const Tri& x = c.t[k];
    const double* A = c.xy(x.v[0]);
    const double* B = c.xy(x.v[1]);
    const double* C = c.xy(x.v[2]);
    const double ab = (B[0] - A[0]) * (B[0] - A[0]) + (B[1] - A[1]) * (B[1] - A[1]);
    const double bc = (C[0] - B[0]) * (C[0] - B[0]) + (C[1] - B[1]) * (C[1] - B[1]);
    const double ca = (A[0] - C[0]) * (A[0] - C[0]) + (A[1] - C[1]) * (A[1] - C[1]);
    const double d = (B[0] - A[0]) * (C[1] - A[1]) - (B[1] - A[1]) * (C[0] - A[0]);
    Shape s;
    s.lmin2 = std::min({ab, bc, ca});
    s.lmax2 = std::max({ab, bc, ca});
    s.r2 = d != 0.0 ? ab * bc * ca / (4.0 * d * d) : 1e300;
    return s;
}

void circumcentre(const Cdt& c, int k, double* q)
{
    const Tri& x = c.t[k];
    const double* A = c.xy(x.v[0]);
    const double bx = c.xy(x.v[1])[0] - A[0], by = c.xy(x.v[1])[1] - A[1];
    const double cx = c.xy(x.v[2])[0] - A[0], cy = c.xy(x.v[2])[1] - A[1];
    const double d = 2.0 * (bx * cy - by * cx);
    const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    q[0] = A[0] + (cy * b2 - by * c2) / d;
    q[1] = A[1] + (bx * c2 - cx * b2) / d;
}

// The boundary edges that are not dropped.
bool boundary_edge(const GK_MESH* m, int e)
{
    const GK_MESH_EDGE& E = m->edges.a[e];
    return mesh_edge_boundary(&E) && !mesh_edge_dropped(&E) && E.vertex[0] && E.vertex[1];
}

// A top-grid corner to add by region: its vertex and the square of the
// nearest a boundary vertex may lie.
struct Corner {
    int v;
    double near2;
};

// The corners of a top quad.  Only the top grid's: the tree below was
// refined by the surface isotropically, while the triangles are measured
// against the surface and refined where they stray (refine_by_surface),
// stretched along a direction that does not bend.
bool add_corners(const Frame& f, const GK_MESH* m, const GK_MESH_QUAD* q, Buf<Corner>* out)
{
    const GK_MESH_VERTEX* V = m->vertices.a;
    const double du = V[q->corner[0]].u - V[q->corner[2]].u, dv = V[q->corner[0]].v - V[q->corner[2]].v;
    const double h = 0.25 * std::min(f.m00 * du, f.m11 * dv);
    for (int k = 0; k < 4; ++k)
        if (!out->push(Corner{q->corner[k], h * h})) return false;
    return true;
}

// The boundary's segments and vertices bucketed by cells, so a grid corner
// is checked against those near it only.
struct Buckets {
    int n = 0;
    double origin[2] = {0.0, 0.0}, step[2] = {1.0, 1.0};
    Buf<int> head;        // per cell: first entry, -1 none
    Buf<int> link, item;  // per entry: the next of its cell, the segment or vertex

    void range(double lo, double hi, int d, int* c0, int* c1) const
    {
        auto cell = [&](double x) {
            const double t = (x - origin[d]) / step[d];
            return !(t > 0.0) ? 0 : t >= n - 1 ? n - 1 : static_cast<int>(t);
        };
        *c0 = cell(lo);
        *c1 = cell(hi);
    }
    bool add(double x0, double x1, double y0, double y1, int what)
    {
        int i0, i1, j0, j1;
        range(x0, x1, 0, &i0, &i1);
        range(y0, y1, 1, &j0, &j1);
        for (int i = i0; i <= i1; ++i)
            for (int j = j0; j <= j1; ++j) {
                if (!link.push(head[i * n + j]) || !item.push(what)) return false;
                head[i * n + j] = item.n - 1;
            }
        return true;
    }
};

// Whether the grid corner q crowds the boundary: inside a segment's
// diametral circle (on it included) or within sqrt(near2) of a vertex.
bool crowds(const Cdt& c, const Buckets& segs, const Buckets& verts, const Buf<int>& seg_ends,
            const double* q, double near2)
{
    int i0, i1, j0, j1;
    segs.range(q[0], q[0], 0, &i0, &i1);
    segs.range(q[1], q[1], 1, &j0, &j1);
    for (int k = segs.head[i0 * segs.n + j0]; k >= 0; k = segs.link[k]) {
        const double* A = c.xy(seg_ends[2 * segs.item[k]]);
        const double* B = c.xy(seg_ends[2 * segs.item[k] + 1]);
        if ((A[0] - q[0]) * (B[0] - q[0]) + (A[1] - q[1]) * (B[1] - q[1]) <= 0.0) return true;
    }
    const double r = std::sqrt(near2);
    verts.range(q[0] - r, q[0] + r, 0, &i0, &i1);
    verts.range(q[1] - r, q[1] + r, 1, &j0, &j1);
    for (int i = i0; i <= i1; ++i)
        for (int j = j0; j <= j1; ++j)
            for (int k = verts.head[i * verts.n + j]; k >= 0; k = verts.link[k]) {
                const double* A = c.xy(verts.item[k]);
                if ((A[0] - q[0]) * (A[0] - q[0]) + (A[1] - q[1]) * (A[1] - q[1]) < near2) return true;
            }
    return false;
}

// The point to insert for a bad triangle: its circumcentre, or when the
// triangle is too elongated and the circumcentre lies further from its
// shortest side than an apex of the limiting shape would, that apex (an
// off-centre: the triangle it makes with the side just meets the limit,
// so fewer points grade the mesh).
void steiner_point(const Cdt& c, int k, double B, bool elongated, double* q)
{
    circumcentre(c, k, q);
    if (!elongated) return;
    const Tri& x = c.t[k];
    int s = 0;
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        const double* P = c.xy(x.v[i]);
        const double* Q = c.xy(x.v[next3(i)]);
        const double l2 = (Q[0] - P[0]) * (Q[0] - P[0]) + (Q[1] - P[1]) * (Q[1] - P[1]);
        if (l2 < best) best = l2, s = i;
    }
    const double* P = c.xy(x.v[s]);
    const double* Q = c.xy(x.v[next3(s)]);
    const double mid[2] = {0.5 * (P[0] + Q[0]), 0.5 * (P[1] + Q[1])};
    const double l = std::sqrt(best);
    const double h = l * (B + std::sqrt(B * B - 0.25));
    const double d = std::hypot(q[0] - mid[0], q[1] - mid[1]);
    if (d > h) {
        q[0] = mid[0] + (q[0] - mid[0]) * (h / d);
        q[1] = mid[1] + (q[1] - mid[1]) * (h / d);
    }
}

// The surface point at (u, v), with its normal when N is given: from the
// quadrant inside the mesh's domain.  0 or a negative failure.
int surface_at(GK_MESH* m, double u, double v, double* P, double* N, int* hint = nullptr)
{
    const double u1 = m->param[0][m->ncell[0]], v1 = m->param[1][m->ncell[1]];
    const int quadrant = u >= u1 ? (v >= v1 ? 3 : 2) : (v >= v1 ? 4 : 1);
    if (!N && m->eval_point == mesh_eval_point) {
        double* out[1] = {P};
        return GK_EvNurbSrf(static_cast<const GK_NURBSRF*>(m->owner), hint, u, v, 0, quadrant, out) != 0 ? -1 : 0;
    }
    double scratch[3] = {0.0, 0.0, 0.0};
    const int rc = m->eval_point(m->owner, u, v, quadrant, P, N ? N : scratch);
    return rc < 0 ? rc : GK_SUCCESS;
}

// What a kept triangle of a curved region needs: 0 nothing, 1 a point
// inside it (its circumcentre), 2 a point at the middle of its side *side.
// The triangle is measured against the surface at the middles of its sides
// and, unless a quadratic through those middles keeps it within, at its
// centroid, each (u, v) mapped through the surface and set against the
// same place on the triangle: too far (beyond 0.9 of the height limit, or
// of the height ratio times the side, or the longest side, there) asks
// for a point.  A boundary side cannot be split: its own middle's
// distance is the least any triangle on it can keep, so the triangle is
// held to no less.  So are corner normals further apart than the angle
// limit across an inner side, and sides longer than the edge limit.  A
// negative failure of an evaluation.
int strays(GK_MESH* m, Cdt& c, int k, int* side, int* hint)
{
    Tri& x = c.t[k];
    const double* P[3];
    double uv[3][2];
    int vid[3];
    for (int i = 0; i < 3; ++i) {
        vid[i] = c.p[x.v[i]].vid;
        const GK_MESH_VERTEX& V = m->vertices.a[vid[i]];
        P[i] = m->points.a[V.point];
        uv[i][0] = V.u, uv[i][1] = V.v;
    }
    double L2[3], lmax2 = 0.0;
    for (int i = 0; i < 3; ++i) lmax2 = std::max(lmax2, L2[i] = dist2(P[i], P[next3(i)]));
    if (lmax2 > m->max_edge2) return 1;
    double d2[3], floor2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        const int j = next3(i), nb = x.n[i];
        const int back = nb >= 0 ? c.edge_to(nb, k) : -1;
        if (back >= 0 && (c.t[nb].known >> back & 1)) {
            d2[i] = c.away2[3 * nb + back];
        } else {
            double S[3];
            const int rc = surface_at(m, 0.5 * (uv[i][0] + uv[j][0]), 0.5 * (uv[i][1] + uv[j][1]), S, nullptr, hint);
            if (rc < 0) return rc;
            const double M[3] = {0.5 * (P[i][0] + P[j][0]), 0.5 * (P[i][1] + P[j][1]), 0.5 * (P[i][2] + P[j][2])};
            d2[i] = dist2(S, M);
        }
        c.away2[3 * k + i] = d2[i];
        x.known |= static_cast<unsigned char>(1u << i);
        if (x.con >> i & 1) floor2 = std::max(floor2, d2[i]);
    }
    const double ratio2 = m->ratio2 < 1.0 ? m->ratio2 : 1e300;
    // Distances within the evaluations' rounding (a millionth of a
    // millionth of the corners' size) count as none: the ratio's limit
    // shrinks with the triangle, and below that noise it could never be
    // met, the triangle split without end.
    double size = 0.0;
    for (const double* X : P) size = std::max({size, std::fabs(X[0]), std::fabs(X[1]), std::fabs(X[2])});
    const double noise2 = 1e-24 * size * size;
    // A place's limit squared.
    auto limit2 = [&](double l2) {
        return std::max({kSampleMargin2 * std::min(m->max_height2, ratio2 * l2), floor2, noise2});
    };
    // How far beyond its limit a place lies: distance squared over limit
    // squared.
    auto beyond = [&](double dd2, double l2) {
        const double lim2 = limit2(l2);
        return lim2 > 0.0 ? dd2 / lim2 : dd2 > 0.0 ? 1e300 : 0.0;
    };
    double worst = 1.0;
    int why = 0;
    for (int i = 0; i < 3; ++i) {
        if (x.con >> i & 1) continue;
        double b = beyond(d2[i], L2[i]);
        if (m->cos_angle > -1.5) {
            const int na = m->vertices.a[vid[i]].normal, nb = m->vertices.a[vid[next3(i)]].normal;
            if (na && nb && dot3(m->normals.a[na], m->normals.a[nb]) < m->cos_angle) b = 1e300;
        }
        if (b > worst) worst = b, *side = i, why = 2;
    }
    if (worst == 1e300) return why;  // a side's normals too far apart: split it
    // A quadratic through the corners and the sides' middles is at most
    // 4/9 of their distances' sum away at the centroid.
    const double guess = 4.0 / 9.0 * (std::sqrt(d2[0]) + std::sqrt(d2[1]) + std::sqrt(d2[2]));
    if (guess * guess <= worst * limit2(lmax2)) return why;
    double S[3];
    const int rc = surface_at(m, (uv[0][0] + uv[1][0] + uv[2][0]) / 3.0, (uv[0][1] + uv[1][1] + uv[2][1]) / 3.0, S,
                              nullptr, hint);
    if (rc < 0) return rc;
    double G[3];
    for (int q = 0; q < 3; ++q) G[q] = (P[0][q] + P[1][q] + P[2][q]) / 3.0;
    return beyond(dist2(S, G), lmax2) > worst ? 1 : why;
}

// Points on the surface where a kept triangle of a curved region strays
// from it (strays above), until none does or the mesh holds max_tris
// triangles: at the middle of the side that strays, else at the
// triangle's circumcentre where that falls in the region without crowding
// its boundary, else at its centroid.  Each point is evaluated on the
// surface and becomes a mesh vertex before it goes in.  0, GK_CANCEL,
// GK_OUT_OF_MEMORY or an evaluation's failure.
int refine_by_surface(GK_MESH* m, const Frame& f, Cdt& c, long kept)
{
    if (!m->eval_point) return GK_SUCCESS;
    const long max_tris = 2L * (m->max_quads > 0 ? m->max_quads : 500000);
    Buf<int>& queue = c.queue;
    queue.n = 0;
    for (int k = 0; k < c.t.n; ++k)
        if (!c.t[k].dead && c.t[k].side == 1 && !queue.push(k)) return GK_OUT_OF_MEMORY;
    Buf<int> made;
    int hint[2] = {0, 0};
    for (int head = 0; head < queue.n && kept < max_tris; ++head) {
        if (head % kCancelEvery == kCancelEvery - 1 && GK_CheckCancel() == GK_CANCEL) return GK_CANCEL;
        const int k = queue[head];
        if (c.t[k].dead || c.t[k].side != 1 || c.t[k].refused) continue;
        int side = -1;
        if (c.away2.n < 3 * c.t.n) {
            if (!c.away2.reserve(3 * c.t.n)) return GK_OUT_OF_MEMORY;
            c.away2.n = 3 * c.t.n;
        }
        const int why = strays(m, c, k, &side, hint);
        if (why < 0) return why;
        if (!why) continue;
        const Tri& x = c.t[k];
        double cand[3][2];
        int n = 0;
        if (why == 2) {
            const double* A = c.xy(x.v[side]);
            const double* B = c.xy(x.v[next3(side)]);
            cand[n][0] = 0.5 * (A[0] + B[0]), cand[n++][1] = 0.5 * (A[1] + B[1]);
        } else {
            circumcentre(c, k, cand[n]);
            if (std::isfinite(cand[n][0]) && std::isfinite(cand[n][1])) ++n;
        }
        cand[n][0] = (c.xy(x.v[0])[0] + c.xy(x.v[1])[0] + c.xy(x.v[2])[0]) / 3.0;
        cand[n][1] = (c.xy(x.v[0])[1] + c.xy(x.v[1])[1] + c.xy(x.v[2])[1]) / 3.0;
        ++n;
        int rc = kCannot;
        for (int a = 0; a < n && rc == kCannot; ++a) {
            const bool last = a == n - 1;
            int at;
            if (c.locate(cand[a], k, true, &at) != 0 || c.t[at].side != 1) continue;
            Pt q{};
            q.x[0] = cand[a][0], q.x[1] = cand[a][1];
            double uv[2], P[3], N[3] = {0.0, 0.0, 0.0};
            f.to_uv(q.x, uv);
            const int ev = surface_at(m, uv[0], uv[1], P, N);
            if (ev < 0) return ev;
            const int vcount = m->vertices.count, pcount = m->points.count, ncount = m->normals.count;
            if (mesh_reserve(m, 1, 1, 1) < 0) return GK_OUT_OF_MEMORY;
            const bool has_normal = N[0] != 0.0 || N[1] != 0.0 || N[2] != 0.0;
            q.vid = GK_AddMeshVertex(m, GK_AddMeshPoint(m, P), has_normal ? GK_AddMeshNormal(m, N) : 0, uv[0], uv[1]);
            // The centroid always lies in the triangle: it goes in unguarded,
            // however near the boundary.
            rc = c.try_point(q, at, &made, 0.0, nullptr, !last);
            if (rc != GK_SUCCESS) m->vertices.count = vcount, m->points.count = pcount, m->normals.count = ncount;
        }
        const int st = c.settle(k, rc, made, &kept, [](int) { return true; });
        if (st != GK_SUCCESS) return st;
    }
    return GK_SUCCESS;
}

int triangulate(GK_MESH* m, const Frame& f)
{
    const bool plane = m->triangulation == GK_MESH_BY_PLANE;
    Cdt c;
    // Points: the boundary edges' vertices, numbered in edge order.
    Buf<int> local;  // per mesh vertex: its point + 1, 0 none
    if (!local.reserve(m->vertices.count)) return GK_OUT_OF_MEMORY;
    std::memset(local.a, 0, sizeof(int) * static_cast<std::size_t>(m->vertices.count));
    local.n = m->vertices.count;
    Buf<int> degree;    // out minus in, per point
    Buf<int> seg_ends;  // the boundary edges as point pairs
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (int e = 1; e < m->edges.count; ++e) {
        if (!boundary_edge(m, e)) continue;
        for (int s = 0; s < 2; ++s) {
            const int v = m->edges.a[e].vertex[s];
            if (!local[v]) {
                Pt q{};
                f.to_xy(m->vertices.a[v].u, m->vertices.a[v].v, q.x);
                q.vid = v;
                if (!c.p.push(q) || !degree.push(0)) return GK_OUT_OF_MEMORY;
                local[v] = c.p.n;
                for (int d = 0; d < 2; ++d) lo[d] = std::min(lo[d], q.x[d]), hi[d] = std::max(hi[d], q.x[d]);
            }
            if (!seg_ends.push(local[v] - 1)) return GK_OUT_OF_MEMORY;
        }
        if (m->edges.a[e].vertex[0] == m->edges.a[e].vertex[1]) return kCannot;
        ++degree[local[m->edges.a[e].vertex[0]] - 1];
        --degree[local[m->edges.a[e].vertex[1]] - 1];
    }
    const int nb = c.p.n, nseg = seg_ends.n / 2;
    if (nseg < 3) return kCannot;
    for (int i = 0; i < nb; ++i)
        if (degree[i] != 0) return kCannot;  // a loop does not close
    const double span = std::max(hi[0] - lo[0], hi[1] - lo[1]);
    if (!(span > 0.0)) return kCannot;

    // By region, the top grid's corners that lie among the boundary points
    // and do not crowd the boundary.
    if (!plane) {
        Buf<Corner> corners;
        for (int i = 0; i < m->ncell[0]; ++i)
            for (int j = 0; j < m->ncell[1]; ++j)
                if (!add_corners(f, m, &m->rows[i][j], &corners)) return GK_OUT_OF_MEMORY;
        Buckets segs, verts;
        for (Buckets* b : {&segs, &verts}) {
            b->n = std::max(1, std::min(256, static_cast<int>(std::sqrt(static_cast<double>(nseg)))));
            for (int d = 0; d < 2; ++d) {
                b->origin[d] = lo[d];
                b->step[d] = hi[d] > lo[d] ? (hi[d] - lo[d]) / b->n : 1.0;
            }
            if (!b->head.reserve(b->n * b->n)) return GK_OUT_OF_MEMORY;
            b->head.n = b->n * b->n;
            for (int i = 0; i < b->head.n; ++i) b->head[i] = -1;
        }
        for (int k = 0; k < nseg; ++k) {
            const double* A = c.xy(seg_ends[2 * k]);
            const double* B = c.xy(seg_ends[2 * k + 1]);
            const double mx = 0.5 * (A[0] + B[0]), my = 0.5 * (A[1] + B[1]);
            const double r = 0.5 * std::hypot(B[0] - A[0], B[1] - A[1]);
            if (!segs.add(mx - r, mx + r, my - r, my + r, k)) return GK_OUT_OF_MEMORY;
        }
        for (int k = 0; k < nb; ++k)
            if (!verts.add(c.xy(k)[0], c.xy(k)[0], c.xy(k)[1], c.xy(k)[1], k)) return GK_OUT_OF_MEMORY;
        for (int k = 0; k < corners.n; ++k) {
            const int v = corners[k].v;
            if (local[v]) continue;
            local[v] = -1;
            Pt q{};
            f.to_xy(m->vertices.a[v].u, m->vertices.a[v].v, q.x);
            q.vid = v;
            if (q.x[0] <= lo[0] || q.x[0] >= hi[0] || q.x[1] <= lo[1] || q.x[1] >= hi[1] ||
                crowds(c, segs, verts, seg_ends, q.x, corners[k].near2))
                continue;
            if (!c.p.push(q)) return GK_OUT_OF_MEMORY;
            local[v] = c.p.n;
        }
    }
    const int frame = c.p.n;

    // The frame: a box well outside the points, as two triangles.
    const double pad = span;
    const double box[4][2] = {{lo[0] - pad, lo[1] - pad}, {hi[0] + pad, lo[1] - pad}, {hi[0] + pad, hi[1] + pad}, {lo[0] - pad, hi[1] + pad}};
    for (const auto& x : box)
        if (!c.p.push(Pt{{x[0], x[1]}, 0})) return GK_OUT_OF_MEMORY;
    // Room for the triangles of the points in (twice as many) and the
    // working lists, so they seldom grow.
    const int room = 2 * c.p.n + 64;
    if (!c.vt.reserve(c.p.n) || !c.at_start.reserve(c.p.n) || !c.on_rim.reserve(c.p.n) || !c.t.reserve(room) ||
        !c.seen.reserve(room) || !c.free_slots.reserve(64) || !c.stack.reserve(64) || !c.cavity.reserve(64) ||
        !c.rim.reserve(64))
        return GK_OUT_OF_MEMORY;
    c.vt.n = c.at_start.n = c.on_rim.n = c.p.n;
    for (int i = 0; i < c.p.n; ++i) c.vt[i] = -1, c.at_start[i] = 0, c.on_rim[i] = 0;
    const int t0 = c.new_tri(frame, frame + 1, frame + 2), t1 = c.new_tri(frame, frame + 2, frame + 3);
    if (c.oom) return GK_OUT_OF_MEMORY;
    c.t[t0].n[2] = t1;
    c.t[t1].n[0] = t0;
    c.cells = std::max(1, std::min(64, static_cast<int>(std::sqrt(frame / 4.0))));
    if (!c.cell.reserve(c.cells * c.cells)) return GK_OUT_OF_MEMORY;
    c.cell.n = c.cells * c.cells;
    for (int i = 0; i < c.cell.n; ++i) c.cell[i] = -1;
    for (int d = 0; d < 2; ++d) {
        c.origin[d] = lo[d];
        c.inv[d] = hi[d] > lo[d] ? c.cells / (hi[d] - lo[d]) : 0.0;
    }
    // The points in rounds of a fixed shuffle, each round twice the one
    // before and ordered along a Z curve: in edge order, points along a
    // line (a trim along an iso-line) would each fall in the circles of all
    // the fan before them, and in shuffled order each walk would cross the
    // whole triangulation.
    struct Keyed {
        std::uint32_t key;
        int point;
    };
    Buf<Keyed> order;
    if (!order.reserve(frame)) return GK_OUT_OF_MEMORY;
    order.n = frame;
    for (int i = 0; i < frame; ++i) {
        std::uint32_t z = 0;
        for (int d = 0; d < 2; ++d) {
            const double t = hi[d] > lo[d] ? (c.xy(i)[d] - lo[d]) / (hi[d] - lo[d]) : 0.0;
            const std::uint32_t x = static_cast<std::uint32_t>(std::clamp(t, 0.0, 1.0) * 65535.0);
            for (int b = 0; b < 16; ++b) z |= ((x >> b) & 1u) << (2 * b + d);
        }
        order[i] = Keyed{z, i};
    }
    std::uint32_t seed = 0x9E3779B9u;
    for (int i = frame - 1; i > 0; --i) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        std::swap(order[i], order[static_cast<int>(seed % static_cast<std::uint32_t>(i + 1))]);
    }
    for (int lo_i = 0, size = 16; lo_i < frame; lo_i += size, size *= 2) {
        const int hi_i = std::min(frame, lo_i + size);
        std::sort(order.a + lo_i, order.a + hi_i, [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    }
    for (int i = 0; i < frame; ++i) {
        if (i % kCancelEvery == kCancelEvery - 1 && GK_CheckCancel() == GK_CANCEL) return GK_CANCEL;
        int k;
        const double* q = c.xy(order[i].point);
        if (c.locate(q, c.start_for(q), false, &k) != 0) return kCannot;
        const int rc = c.insert_flipping(order[i].point, k);
        if (rc != GK_SUCCESS) return rc;
    }
    // The boundary edges, then which side of them each triangle lies.
    for (int k = 0; k < nseg; ++k) {
        const int rc = c.constrain(seg_ends[2 * k], seg_ends[2 * k + 1]);
        if (rc != GK_SUCCESS) return c.oom ? GK_OUT_OF_MEMORY : rc;
    }
    Buf<int> stack;
    for (int k = 0; k < c.t.n; ++k) {
        Tri& x = c.t[k];
        if (x.dead) continue;
        int want = x.v[0] >= frame || x.v[1] >= frame || x.v[2] >= frame ? 2 : 0;
        for (int i = 0; i < 3; ++i) {
            if (!(x.con >> i & 1)) continue;
            const int s = (x.left >> i & 1) ? 1 : 2;
            if (want && want != s) return kCannot;
            want = s;
        }
        if (want) {
            x.side = static_cast<signed char>(want);
            if (!stack.push(k)) return GK_OUT_OF_MEMORY;
        }
    }
    while (stack.n) {
        const int k = stack[--stack.n];
        for (int i = 0; i < 3; ++i) {
            const int nk = c.t[k].n[i];
            if (nk < 0 || (c.t[k].con >> i & 1)) continue;
            if (c.t[nk].side == c.t[k].side) continue;
            if (c.t[nk].side) return kCannot;  // the region leaks out
            c.t[nk].side = c.t[k].side;
            if (!stack.push(nk)) return GK_OUT_OF_MEMORY;
        }
    }
    // Every triangle is placed, and those kept cover the region exactly.
    double area = 0.0, loops = 0.0, scale = 0.0;
    long kept = 0;
    for (int k = 0; k < c.t.n; ++k) {
        const Tri& x = c.t[k];
        if (x.dead) continue;
        if (!x.side) return kCannot;
        if (x.side != 1) continue;
        ++kept;
        const double* A = c.xy(x.v[0]);
        const double* B = c.xy(x.v[1]);
        const double* C = c.xy(x.v[2]);
        area += (B[0] - A[0]) * (C[1] - A[1]) - (B[1] - A[1]) * (C[0] - A[0]);
        for (int i = 0; i < 3; ++i)
            if (x.left >> i & 1) {
                const double* P = c.xy(x.v[i]);
                const double* Q = c.xy(x.v[next3(i)]);
                loops += P[0] * Q[1] - Q[0] * P[1];
                scale += std::fabs(P[0] * Q[1]) + std::fabs(Q[0] * P[1]);
            }
    }
    if (!(area > 0.0) || !(std::fabs(area - loops) <= 1e-9 * scale)) return kCannot;

    // On a curved surface, points where triangles stray from it.
    if (!plane) {
        const int rc = refine_by_surface(m, f, c, kept);
        if (rc != GK_SUCCESS) return rc;
    }

    // On a plane, points where triangles are too long or too elongated.
    if (plane) {
        const double size2 = size_limit2(m, f);
        const double aspect = m->max_aspect;
        const double B = aspect < 1.0 ? 0.0 : 0.5 * std::sqrt(std::max(aspect * aspect + 1.0, 8.0));
        const long max_tris = 2L * (m->max_quads > 0 ? m->max_quads : 500000);
        // 1 too long, 2 too elongated, 0 neither (or not to be refined).
        auto bad = [&](int k) {
            const Tri& x = c.t[k];
            if (x.dead || x.side != 1 || x.refused) return 0;
            const Shape s = shape_of(c, k);
            return B > 0.0 && s.r2 > B * B * s.lmin2 ? 2 : s.lmax2 > size2 ? 1 : 0;
        };
        Buf<int>& queue = c.queue;
        for (int k = 0; k < c.t.n; ++k)
            if (bad(k) && !queue.push(k)) return GK_OUT_OF_MEMORY;
        Buf<int> made;
        for (int head = 0; head < queue.n; ++head) {
            const int k = queue[head];
            const int why = bad(k);
            if (!why) continue;
            if (kept >= max_tris) break;
            if (head % kCancelEvery == kCancelEvery - 1 && GK_CheckCancel() == GK_CANCEL) return GK_CANCEL;
            Pt q{};
            steiner_point(c, k, B, why == 2, q.x);
            // Where the point would fall beyond or crowd a boundary segment,
            // the apex of the equilateral triangle on that segment instead:
            // the segment itself cannot be split, its twin holding it too.
            int at, wall[2] = {-1, -1};
            int rc = kCannot;
            if (std::isfinite(q.x[0]) && std::isfinite(q.x[1])) {
                if (c.locate(q.x, k, true, &at, &wall[1]) != 0) {
                    if (wall[1] >= 0) wall[0] = at;
                } else if (c.t[at].side == 1) {
                    rc = c.try_point(q, at, &made, 0.0, wall);
                }
            }
            if (rc == kCannot && wall[0] >= 0 && (c.t[wall[0]].con >> wall[1] & 1)) {
                const Tri& x = c.t[wall[0]];
                const double* A = c.xy(x.v[wall[1]]);
                const double* Bp = c.xy(x.v[next3(wall[1])]);
                const double dx = Bp[0] - A[0], dy = Bp[1] - A[1];
                q.x[0] = 0.5 * (A[0] + Bp[0]) - 0.8660254037844386 * dy;
                q.x[1] = 0.5 * (A[1] + Bp[1]) + 0.8660254037844386 * dx;
                const double near2 = 0.25 * (dx * dx + dy * dy);
                if (c.locate(q.x, wall[0], true, &at) == 0 && c.t[at].side == 1)
                    rc = c.try_point(q, at, &made, near2, nullptr);
            }
            const int st = c.settle(k, rc, made, &kept, bad);
            if (st != GK_SUCCESS) return st;
        }
        // The new points become vertices on the plane.
        if (c.p.n > frame + 4) {
            const int normal = GK_AddMeshNormal(m, f.N);
            if (normal < 0) return normal;
            if (mesh_reserve(m, c.p.n - frame - 4, c.p.n - frame - 4, 0) < 0) return GK_OUT_OF_MEMORY;
            for (int i = frame + 4; i < c.p.n; ++i) {
                double P[3], uv[2];
                f.to_point(c.xy(i), P);
                f.to_uv(c.xy(i), uv);
                c.p[i].vid = GK_AddMeshVertex(m, GK_AddMeshPoint(m, P), normal, uv[0], uv[1]);
            }
        }
    }

    // The kept triangles become faces: a boundary edge is the mesh's own,
    // an inner edge is made by the first of its two triangles.
    Buf<int> edge;  // per triangle side: the mesh edge, 0 not yet
    if (!edge.reserve(3 * c.t.n)) return GK_OUT_OF_MEMORY;
    edge.n = 3 * c.t.n;
    std::memset(edge.a, 0, sizeof(int) * static_cast<std::size_t>(edge.n));
    for (int k = 0; k < c.t.n; ++k) {
        const Tri& x = c.t[k];
        if (x.dead || x.side != 1) continue;
        int e[3], r[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i) {
            const int a = c.p[x.v[i]].vid, b = c.p[x.v[next3(i)]].vid;
            if (x.con >> i & 1) {
                e[i] = GK_FindMeshEdge(m, a, b);
            } else if (edge[3 * k + i]) {
                e[i] = edge[3 * k + i];
                r[i] = 1;
            } else {
                e[i] = GK_AddMeshEdge(m, a, b);
                if (e[i] < 0) return e[i];
                edge[3 * x.n[i] + c.edge_to(x.n[i], k)] = e[i];
            }
        }
        const int face = GK_AddMeshFace(m, e[0], e[1], e[2], 0, r[0], r[1], r[2], 0);
        if (face < 0) return face;
    }
    return GK_SUCCESS;
}

}  // namespace flat
}  // namespace

int GK_TriangulateMeshRegion(GK_MESH* pMesh)
{
    if (!pMesh) return GK_ILLEGAL("!pMesh");
    if (pMesh->triangulated) return GK_SUCCESS;
    flat::Frame f{};
    const int by = pMesh->triangulation;
    if ((by != GK_MESH_BY_REGION && by != GK_MESH_BY_PLANE) || pMesh->boundaries.count <= 1 ||
        !(by == GK_MESH_BY_PLANE ? flat::make_frame(pMesh, &f) : flat::make_region_frame(pMesh, &f)))
        return flat::kCannot;
    GK_MeshSeconds();
    const int rc = flat::triangulate(pMesh, f);
    if (rc == GK_SUCCESS) pMesh->culled = pMesh->triangulated = 1;
    pMesh->seconds[GK_MESH_TIME_FILL] += GK_MeshSeconds();
    return rc;
}
