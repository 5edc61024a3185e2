// kv_cake_util.cpp: patch bound slabs.
//
// The frame comes from the patch's centre partials, so subdivision keeps
// the slabs of near-flat patches thin; control points are measured in
// oblique coordinates along udir and vdir (dual vectors), which keeps the
// parallelogram tight when the partials are far from perpendicular.
//
// The net is copied once into flat coordinate arrays (on the stack up to
// degree 15); a clamped polynomial patch's centre is summed from them (a
// bicubic's by fixed weights, other degrees in the span evaluator's order);
// nets of cubic rows are measured two points at a time.
#include "kv/eval/surface/kv_cake_util.h"

#include <cmath>
#include <cstring>

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/eval/surface/kv_srf_prc_ops.h"
#include "kv/eval/surface/kv_srf_span_poly.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Fixed-size 3-vector helpers, inline: the frame code runs them often.
inline double dot_cake_util(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline void cross_cake_util(const double* a, const double* b, double* c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

inline void scale(double f, const double* a, double* r)
{
    for (int k = 0; k < 3; ++k) r[k] = f * a[k];
}

// A unit vector perpendicular to the unit vector d: d crossed with the
// coordinate axis least aligned with it.
void perpendicular(const double* d, double* out)
{
    int least = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(d[k]) < std::fabs(d[least])) least = k;
    double e[3] = {0, 0, 0};
    e[least] = 1;
    cross_cake_util(d, e, out);
    scale(1 / std::sqrt(dot_cake_util(out, out)), out, out);
}

// Two doubles operated on together (the compiler's vector extension, one
// register on every x86-64).
typedef double V2 __attribute__((vector_size(16)));
typedef long long M2 __attribute__((vector_size(16)));

inline V2 load2(const double* p)
{
    V2 r;
    std::memcpy(&r, p, sizeof r);
    return r;
}

// A row of four doubles operated on together: the wide path's, compiled
// for processors with 256-bit vectors (one register); no fused
// multiply-adds there, so its bits are the two-lane path's.
typedef double V4 __attribute__((vector_size(32)));
typedef long long M4 __attribute__((vector_size(32)));

// (Out arguments: a V4 passed by value to a call left outside the wide
// path would change the calling convention.)
inline void load4(const double* p, V4& r)
{
    std::memcpy(&r, p, sizeof r);
}

inline void store4(double* p, const V4& v)
{
    std::memcpy(p, &v, sizeof v);
}

// lo and hi widened lane by lane to take in x.
template <class V> __attribute__((always_inline)) inline void widen(V& lo, V& hi, const V& x)
{
    lo = x < lo ? x : lo;
    hi = x > hi ? x : hi;
}

constexpr int kMaxDegreeCakeUtil = 15;
constexpr double kHuge = 1e280;  // |Pu x Pv|^2 beyond it: normalise first

// The control net's Euclidean points (missing coordinates 0) in rows of
// constant v index, u index fastest, one array per coordinate; s and t
// receive the oblique coordinates, row the walk's node in each row.
struct Net {
    int nu = 0, nv = 0;  // points per row, rows
    double *x = nullptr, *y = nullptr, *z = nullptr, *s = nullptr, *t = nullptr;
    KV_SNODE** row = nullptr;

    static constexpr size_t doubles(int nu, int nv)
    {
        return 5 * static_cast<size_t>(nu) * static_cast<size_t>(nv) + static_cast<size_t>(nv);
    }
    void place(double* block)
    {
        const size_t n = static_cast<size_t>(nu) * static_cast<size_t>(nv);
        x = block;
        y = x + n;
        z = y + n;
        s = z + n;
        t = s + n;
        row = reinterpret_cast<KV_SNODE**>(t + n);
    }
};

// Copies the nu x nv net from node0; false when the grid is not that size.
// The rows are walked side by side, a column at a time: each step's node
// loads are independent of one another, so their cache misses overlap.
// NV is the row count when fixed (0: run-time).
template <int DIM, bool HOMOGENEOUS, int NV = 0> bool gather(KV_SNODE* node0, Net& net)
{
    const int nu = net.nu, nv = NV > 0 ? NV : net.nv;
    KV_SNODE* fixed[NV > 0 ? NV : 1];
    KV_SNODE** row = NV > 0 ? fixed : net.row;
    row[0] = node0;
    for (int j = 1; j < nv; ++j)
        if (!(row[j] = row[j - 1]->vnext)) return false;
    const KV_SNODE* beyond = row[nv - 1]->vnext;
    if (beyond && beyond->Pw) return false;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const KV_SNODE* n = row[j];
            if (!n || !n->Pw) return false;
            const double* Pw = n->Pw;
            const int k = j * nu + i;
            if (HOMOGENEOUS && Pw[DIM] != 0.0) {
                const double w = Pw[DIM];
                net.x[k] = Pw[0] / w;
                net.y[k] = Pw[1] / w;
                net.z[k] = DIM == 3 ? Pw[2] / w : 0.0;
            } else {
                net.x[k] = Pw[0];
                net.y[k] = Pw[1];
                net.z[k] = DIM == 3 ? Pw[2] : 0.0;
            }
            row[j] = n->unext;
        }
    for (int j = 0; j < nv; ++j)
        if (row[j] && row[j]->Pw) return false;
    return true;
}

// gather for four rows of four Euclidean 3-D points on the wide path: the
// rows walked side by side as gather walks them, then a row's coordinates
// stored whole, four at a time.
__attribute__((always_inline)) inline bool gather_rows4(KV_SNODE* node0, Net& net)
{
    KV_SNODE* row[4];
    row[0] = node0;
    for (int j = 1; j < 4; ++j)
        if (!(row[j] = row[j - 1]->vnext)) return false;
    const KV_SNODE* beyond = row[3]->vnext;
    if (beyond && beyond->Pw) return false;
    const double* Pw[4][4];
    KV_SNODE* n[4] = {row[0], row[1], row[2], row[3]};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            if (!n[j] || !n[j]->Pw) return false;
            Pw[j][i] = n[j]->Pw;
            n[j] = n[j]->unext;
        }
    for (int j = 0; j < 4; ++j) {
        if (n[j] && n[j]->Pw) return false;
        store4(net.x + 4 * j, V4{Pw[j][0][0], Pw[j][1][0], Pw[j][2][0], Pw[j][3][0]});
        store4(net.y + 4 * j, V4{Pw[j][0][1], Pw[j][1][1], Pw[j][2][1], Pw[j][3][1]});
        store4(net.z + 4 * j, V4{Pw[j][0][2], Pw[j][1][2], Pw[j][2][2], Pw[j][3][2]});
    }
    return true;
}

template <bool WIDE> bool gather_any(const KV_SURFACE* patch, Net& net)
{
    const bool homogeneous = patch->ratu == -1 || patch->ratv == -1;
    if (WIDE && patch->dim == 3 && !homogeneous && net.nv == 4 && net.nu == 4)
        return gather_rows4(patch->node0, net);
    if (patch->dim == 3 && !homogeneous && net.nv == 4)
        return gather<3, false, 4>(patch->node0, net);
    if (patch->dim == 3)
        return homogeneous ? gather<3, true>(patch->node0, net)
                           : gather<3, false>(patch->node0, net);
    return homogeneous ? gather<2, true>(patch->node0, net) : gather<2, false>(patch->node0, net);
}

// True when the m - 1 knots before the span start *a and the m after its
// end *b (at the nodes stepped to by back and next) equal them: the span's
// Bezier points are then its control points.  Nodes sharing the end's
// knot cell (as Bezier patches are built) need not read it.
bool clamped(const KV_SNODE* start, int m, KV_SNODE* KV_SNODE::*back, KV_SNODE* KV_SNODE::*next,
             double* KV_SNODE::*knot, const double* a, const double* b)
{
    auto is = [knot](const KV_SNODE* n, const double* cell) {
        const double* k = n ? n->*knot : nullptr;
        return k && (k == cell || *k == *cell);
    };
    const KV_SNODE* n = start;
    for (int k = 1; k < m; ++k)
        if (!is(n = n->*back, a)) return false;
    n = start;
    for (int k = 1; k <= m; ++k)
        if (!is(n = n->*next, b)) return false;
    return true;
}

// Bernstein values and derivatives, the cubic unrolled.
void bernstein_d1(int m, double s, double* B, double* dB)
{
    if (m == 3)
        kv_bernstein<3, true>(m, s, B, dB);
    else
        kv_bernstein<0, true>(m, s, B, dB);
}

// The column sums S_j = sum_i Bv_i c_ij and T_j (with dBv) of one
// coordinate c of the net, each in increasing i; rows of four two columns
// at a time.
void column_sums(const double* c, int mu, int mv, const double* Bv, const double* dBv, double* S,
                 double* T)
{
    if (mu == 3) {
        V2 S2[2] = {}, T2[2] = {};
        for (int i = 0; i <= mv; ++i)
            for (int h = 0; h < 2; ++h) {
                const V2 x = load2(c + 4 * i + 2 * h);
                S2[h] += Bv[i] * x;
                T2[h] += dBv[i] * x;
            }
        for (int j = 0; j < 4; ++j) {
            S[j] = S2[j / 2][j % 2];
            T[j] = T2[j / 2][j % 2];
        }
        return;
    }
    for (int j = 0; j <= mu; ++j) {
        S[j] = T[j] = 0;
        for (int i = 0; i <= mv; ++i) {
            S[j] += Bv[i] * c[i * (mu + 1) + j];
            T[j] += dBv[i] * c[i * (mu + 1) + j];
        }
    }
}

// The point and partials at unit parameters (s, t) of the Bezier net,
// summed in the order of the span evaluator's Bezier cache, so the bits
// agree with kv_eval_srf_d1 without its cache look-up; partials per unit
// parameter.
void bezier_sum(const Net& net, int mu, int mv, double s, double t, double* P, double* Ps,
                double* Pt)
{
    double Bu[kMaxDegreeCakeUtil + 1], Bv[kMaxDegreeCakeUtil + 1], dBu[kMaxDegreeCakeUtil + 1], dBv[kMaxDegreeCakeUtil + 1];
    bernstein_d1(mu, s, Bu, dBu);
    bernstein_d1(mv, t, Bv, dBv);
    const double* C[3] = {net.x, net.y, net.z};
    for (int q = 0; q < 3; ++q) {
        double S[kMaxDegreeCakeUtil + 1], T[kMaxDegreeCakeUtil + 1];
        column_sums(C[q], mu, mv, Bv, dBv, S, T);
        double p = 0, ps = 0, pt = 0;
        for (int j = 0; j <= mu; ++j) {
            p += Bu[j] * S[j];
            ps += dBu[j] * S[j];
            pt += Bu[j] * T[j];
        }
        P[q] = p;
        Ps[q] = ps;
        Pt[q] = pt;
    }
}

// bezier_sum for a bicubic net at (1/2, 1/2): Bernstein weights (1 3 3 1) / 8
// and derivative weights (-1 -1 1 1) 3/4, summed columns two at a time
// (four on the wide path, with the same sums).
template <bool WIDE> void bicubic_half_sum(const Net& net, double* P, double* Ps, double* Pt)
{
    const double* C[3] = {net.x, net.y, net.z};
    if (WIDE) {
        for (int q = 0; q < 3; ++q) {
            const double* c = C[q];
            V4 r0, r1, r2, r3;
            load4(c, r0);
            load4(c + 4, r1);
            load4(c + 8, r2);
            load4(c + 12, r3);
            const V4 S = (r0 + r3) + 3 * (r1 + r2), T = (r2 + r3) - (r0 + r1);
            P[q] = ((S[0] + S[3]) + 3 * (S[1] + S[2])) * (1.0 / 64);
            Ps[q] = ((S[2] + S[3]) - (S[0] + S[1])) * (0.75 / 8);
            Pt[q] = ((T[0] + T[3]) + 3 * (T[1] + T[2])) * (0.75 / 8);
        }
        return;
    }
    for (int q = 0; q < 3; ++q) {
        const double* c = C[q];
        V2 S[2], T[2];  // columns 0-1 and 2-3, weighted down the rows (unscaled)
        for (int h = 0; h < 2; ++h) {
            const V2 r0 = load2(c + 2 * h), r1 = load2(c + 4 + 2 * h), r2 = load2(c + 8 + 2 * h),
                     r3 = load2(c + 12 + 2 * h);
            S[h] = (r0 + r3) + 3 * (r1 + r2);
            T[h] = (r2 + r3) - (r0 + r1);
        }
        P[q] = ((S[0][0] + S[1][1]) + 3 * (S[0][1] + S[1][0])) * (1.0 / 64);
        Ps[q] = ((S[1][0] + S[1][1]) - (S[0][0] + S[0][1])) * (0.75 / 8);
        Pt[q] = ((T[0][0] + T[1][1]) + 3 * (T[0][1] + T[1][0])) * (0.75 / 8);
    }
}

// The point and partials at (uc, vc) of a polynomial 3-D one-span patch
// with clamped knots, from the gathered net.  False when the patch is not
// of that kind.
template <bool WIDE>
bool bezier_centre(const KV_SURFACE* patch, const Net& net, double uc, double vc, double* P,
                   double* Pu, double* Pv)
{
    const int mu = patch->mu, mv = patch->mv;
    if (patch->dim != 3 || patch->ratu || patch->ratv || patch->formu || patch->formv ||
        patch->nu != 1 || patch->nv != 1 || mu < 1 || mv < 1 || mu > kMaxDegreeCakeUtil ||
        mv > kMaxDegreeCakeUtil || net.nu != mu + 1 || net.nv != mv + 1)
        return false;
    const KV_SNODE* s0 = patch->node0;
    const double a = *s0->u, b = *patch->noden->u, c = *s0->v, d = *patch->noden->v;
    if (!(b > a && d > c) ||
        !clamped(s0, mu, &KV_SNODE::uprev, &KV_SNODE::unext, &KV_SNODE::u, s0->u, patch->noden->u) ||
        !clamped(s0, mv, &KV_SNODE::vprev, &KV_SNODE::vnext, &KV_SNODE::v, s0->v, patch->noden->v))
        return false;
    const double du = b - a, dv = d - c;
    const double s = (uc - a) / du, t = (vc - c) / dv;
    double Ps[3], Pt[3];
    // uc and vc are the span's middles: s and t within rounding of 1/2.
    if (mu == 3 && mv == 3 && std::fabs(s - 0.5) < 1e-12 && std::fabs(t - 0.5) < 1e-12)
        bicubic_half_sum<WIDE>(net, P, Ps, Pt);
    else
        bezier_sum(net, mu, mv, s, t, P, Ps, Pt);
    const double iu = 1.0 / du, iv = 1.0 / dv;
    for (int q = 0; q < 3; ++q) {
        Pu[q] = Ps[q] * iu;
        Pv[q] = Pt[q] * iv;
    }
    return true;
}

// The slab's extents in the frame (u, v, n) about the centre pc, the
// monotonicity of the net and its steepest leg.
struct Extent {
    double s_lo = 0, s_hi = 0, t_lo = 0, t_hi = 0, h_lo = 0, h_hi = 0;
    double w = 0;  // the largest h^2 / length^2 of a leg
    bool monotone = true;
};

// Dual vectors of the frame: s = a.D, t = b.D for D = q - pc.
void duals(const double* u, const double* v, const double* n, double* a, double* b)
{
    double nv[3], nu[3];
    cross_cake_util(n, v, nv);
    cross_cake_util(n, u, nu);
    scale(1 / dot_cake_util(nv, u), nv, a);
    scale(1 / dot_cake_util(nu, v), nu, b);
}

Extent measure(const Net& net, const double* pc, const double* a, const double* b, const double* n,
               double eps)
{
    const int nu = net.nu, nv = net.nv, count = nu * nv;
    const double *X = net.x, *Y = net.y, *Z = net.z;
    double* S = net.s;
    double* T = net.t;
    Extent e;
    for (int k = 0; k < count; ++k) {
        const double dx = X[k] - pc[0], dy = Y[k] - pc[1], dz = Z[k] - pc[2];
        const double s = a[0] * dx + a[1] * dy + a[2] * dz;
        const double t = b[0] * dx + b[1] * dy + b[2] * dz;
        const double h = n[0] * dx + n[1] * dy + n[2] * dz;
        S[k] = s;
        T[k] = t;
        e.s_lo = s < e.s_lo ? s : e.s_lo;
        e.s_hi = s > e.s_hi ? s : e.s_hi;
        e.t_lo = t < e.t_lo ? t : e.t_lo;
        e.t_hi = t > e.t_hi ? t : e.t_hi;
        e.h_lo = h < e.h_lo ? h : e.h_lo;
        e.h_hi = h > e.h_hi ? h : e.h_hi;
    }
    // s rises along every row, t along every column.
    bool down = false;
    for (int j = 0; j < nv; ++j)
        for (int i = 1; i < nu; ++i) down |= S[j * nu + i] < S[j * nu + i - 1];
    for (int k = nu; k < count; ++k) down |= T[k] < T[k - nu];
    e.monotone = !down;
    // The steepest leg's h^2 / length^2; legs shorter than eps have no
    // slope.  A select rather than a branch: the steepest is unpredictable.
    const double eps2 = eps * eps;
    auto leg = [&](int p, int q) {
        const double lx = X[q] - X[p], ly = Y[q] - Y[p], lz = Z[q] - Z[p];
        const double l2 = lx * lx + ly * ly + lz * lz;
        const double h = lx * n[0] + ly * n[1] + lz * n[2];
        const double wl = l2 < eps2 ? 0.0 : h * h / l2;
        e.w = wl > e.w ? wl : e.w;
    };
    for (int j = 0; j < nv; ++j)
        for (int i = 1; i < nu; ++i) leg(j * nu + i - 1, j * nu + i);
    for (int k = nu; k < count; ++k) leg(k - nu, k);
    return e;
}

// measure for rows of four points (cubic in u), two points at a time, with
// the same arithmetic per point and leg.  The u legs of a row are the
// differences of the row read one place on; the last lane's (to the next
// row's start) counts for nothing.
Extent measure_rows4(const Net& net, const double* pc, const double* a, const double* b,
                     const double* n, double eps)
{
    const int count = 4 * net.nv;
    const V2 zero = {0, 0};
    const V2 p0 = zero + pc[0], p1 = zero + pc[1], p2 = zero + pc[2];
    const V2 a0 = zero + a[0], a1 = zero + a[1], a2 = zero + a[2];
    const V2 b0 = zero + b[0], b1 = zero + b[1], b2 = zero + b[2];
    const V2 n0 = zero + n[0], n1 = zero + n[1], n2 = zero + n[2];
    V2 slo = zero, shi = zero, tlo = zero, thi = zero, hlo = zero, hhi = zero;
    for (int k = 0; k < count; k += 2) {
        const V2 dx = load2(net.x + k) - p0, dy = load2(net.y + k) - p1, dz = load2(net.z + k) - p2;
        const V2 s = a0 * dx + a1 * dy + a2 * dz;
        const V2 t = b0 * dx + b1 * dy + b2 * dz;
        const V2 h = n0 * dx + n1 * dy + n2 * dz;
        std::memcpy(net.s + k, &s, sizeof s);
        std::memcpy(net.t + k, &t, sizeof t);
        widen(slo, shi, s);
        widen(tlo, thi, t);
        widen(hlo, hhi, h);
    }
    Extent e;
    for (int k = 0; k < 2; ++k) {
        e.s_lo = slo[k] < e.s_lo ? slo[k] : e.s_lo;
        e.s_hi = shi[k] > e.s_hi ? shi[k] : e.s_hi;
        e.t_lo = tlo[k] < e.t_lo ? tlo[k] : e.t_lo;
        e.t_hi = thi[k] > e.t_hi ? thi[k] : e.t_hi;
        e.h_lo = hlo[k] < e.h_lo ? hlo[k] : e.h_lo;
        e.h_hi = hhi[k] > e.h_hi ? hhi[k] : e.h_hi;
    }
    M2 down = {0, 0};
    const V2 eps2 = zero + eps * eps;
    // The steepest leg's h^2 / length^2, two legs at a time; legs shorter
    // than eps have no slope.
    V2 w = zero;
    auto legs = [&](int p, int q, M2 use) {
        const V2 lx = load2(net.x + q) - load2(net.x + p), ly = load2(net.y + q) - load2(net.y + p),
                 lz = load2(net.z + q) - load2(net.z + p);
        const V2 l2 = lx * lx + ly * ly + lz * lz;
        const V2 h = lx * n0 + ly * n1 + lz * n2;
        const V2 wl = (use & (l2 >= eps2)) ? h * h / l2 : zero;
        w = wl > w ? wl : w;
    };
    const M2 both = {-1, -1}, first = {-1, 0};
    for (int r = 0; r < count; r += 4) {
        const M2 rising = load2(net.s + r + 1) < load2(net.s + r);
        down |= rising | (first & (load2(net.s + r + 3) < load2(net.s + r + 2)));
        legs(r, r + 1, both);
        legs(r + 2, r + 3, first);
    }
    for (int k = 4; k < count; k += 2) {
        down |= load2(net.t + k) < load2(net.t + k - 4);
        legs(k - 4, k, both);
    }
    e.monotone = !(down[0] | down[1]);
    e.w = w[1] > w[0] ? w[1] : w[0];
    return e;
}

// Raises w to h^2 / length^2 of the four legs (lx, ly, lz) where use is
// set and the leg's length squared is at least eps2 (shorter legs have no
// slope).
__attribute__((always_inline)) inline void steepest(const V4& lx, const V4& ly, const V4& lz,
                                                    const V4* n, const V4& eps2, const M4& use,
                                                    V4& w)
{
    const V4 l2 = lx * lx + ly * ly + lz * lz;
    const V4 h = lx * n[0] + ly * n[1] + lz * n[2];
    const V4 zero = {0, 0, 0, 0};
    const V4 wl = (use & (l2 >= eps2)) ? h * h / l2 : zero;
    w = wl > w ? wl : w;
}

// r's lanes 0 and 2: the least (LEAST) or the largest lane of a and of b,
// their halves folded onto each other, then neighbouring lanes.
template <bool LEAST>
__attribute__((always_inline)) inline void fold(const V4& a, const V4& b, V4& r)
{
    const V4 p = __builtin_shufflevector(a, b, 0, 1, 4, 5);
    const V4 q = __builtin_shufflevector(a, b, 2, 3, 6, 7);
    const V4 m = LEAST ? (q < p ? q : p) : (q > p ? q : p);
    const V4 n = __builtin_shufflevector(m, m, 1, 0, 3, 2);
    r = LEAST ? (n < m ? n : m) : (n > m ? n : m);
}

// measure_rows4 on the wide path, a row at a time: the row's u legs are
// its differences with itself moved one place on (the last lane's, with
// itself, counts for nothing), its v legs those with the row below.  The
// extremes, the steepest leg and the monotonicity are the same whatever
// the order the points and legs are taken in.
__attribute__((always_inline)) inline Extent measure_rows4_wide(const Net& net, const double* pc,
                                                                const double* a, const double* b,
                                                                const double* n, double eps)
{
    const V4 zero = {0, 0, 0, 0};
    const V4 P[3] = {zero + pc[0], zero + pc[1], zero + pc[2]};
    const V4 A[3] = {zero + a[0], zero + a[1], zero + a[2]};
    const V4 B[3] = {zero + b[0], zero + b[1], zero + b[2]};
    const V4 N[3] = {zero + n[0], zero + n[1], zero + n[2]};
    const V4 eps2 = zero + eps * eps;
    const M4 all = {-1, -1, -1, -1}, along = {-1, -1, -1, 0};
    V4 slo = zero, shi = zero, tlo = zero, thi = zero, hlo = zero, hhi = zero, w = zero;
    M4 down = {0, 0, 0, 0};
    V4 X0 = zero, Y0 = zero, Z0 = zero, T0 = zero;  // the row below
    for (int r = 0; r < net.nv; ++r) {
        V4 x, y, z;
        load4(net.x + 4 * r, x);
        load4(net.y + 4 * r, y);
        load4(net.z + 4 * r, z);
        const V4 dx = x - P[0], dy = y - P[1], dz = z - P[2];
        const V4 s = A[0] * dx + A[1] * dy + A[2] * dz;
        const V4 t = B[0] * dx + B[1] * dy + B[2] * dz;
        const V4 h = N[0] * dx + N[1] * dy + N[2] * dz;
        widen(slo, shi, s);
        widen(tlo, thi, t);
        widen(hlo, hhi, h);
        // s rises along the row (points 1-3 over 0-2), t up every column.
        down |= __builtin_shufflevector(s, s, 1, 2, 3, 3) < s;
        steepest(__builtin_shufflevector(x, x, 1, 2, 3, 3) - x,
                 __builtin_shufflevector(y, y, 1, 2, 3, 3) - y,
                 __builtin_shufflevector(z, z, 1, 2, 3, 3) - z, N, eps2, along, w);
        if (r > 0) {
            down |= t < T0;
            steepest(x - X0, y - Y0, z - Z0, N, eps2, all, w);
        }
        X0 = x;
        Y0 = y;
        Z0 = z;
        T0 = t;
    }
    V4 lo, hi, hl, hw;
    fold<true>(slo, tlo, lo);
    fold<false>(shi, thi, hi);
    fold<true>(hlo, hlo, hl);
    fold<false>(hhi, w, hw);
    Extent e;
    e.s_lo = lo[0];
    e.t_lo = lo[2];
    e.s_hi = hi[0];
    e.t_hi = hi[2];
    e.h_lo = hl[0];
    e.h_hi = hw[0];
    e.w = hw[2];
    const M4 d2 = down | __builtin_shufflevector(down, down, 2, 3, 2, 3);
    e.monotone = !(d2[0] | d2[1]);
    return e;
}

}  // namespace

KV_PATCH_BOUND* kv_patch_bound_new()
{
    return static_cast<KV_PATCH_BOUND*>(kv_alloc(sizeof(KV_PATCH_BOUND)));
}

void kv_patch_bound_free(KV_PATCH_BOUND** bound)
{
    kv_free(bound, sizeof(KV_PATCH_BOUND));
}

namespace {

// kv_bld_patch_bound past the procedural case; WIDE: on the wide path.
template <bool WIDE>
__attribute__((always_inline)) inline int build_cake_util(KV_SURFACE* patch, KV_PATCH_BOUND* bound)
{
    if (!patch || !bound || !patch->node0 || !patch->noden || patch->dim < 2 || patch->dim > 3)
        return -1;
    const double eps = 0.001 * kv_tol_dist;
    // The knot-only nodes before node0 are read last (by the clamped-knot
    // test), and lie apart from the net: fetched while the net is read.
    __builtin_prefetch(patch->node0->uprev);
    __builtin_prefetch(patch->node0->vprev);

    // The net's size by its header, else (a header at odds with its grid)
    // by walking the first row and column.  Large nets (many spans) take
    // the heap; nothing is written to bound before every step that may
    // fail has passed.
    Net net;
    net.nu = patch->nu + patch->mu;
    net.nv = patch->nv + patch->mv;
    double stack[Net::doubles(kMaxDegreeCakeUtil + 1, kMaxDegreeCakeUtil + 1)];  // every one-span net
    double* heap = nullptr;
    size_t heap_doubles = 0;
    bool gathered = false;
    for (int attempt = 0; attempt < 2 && !gathered; ++attempt) {
        if (attempt == 1) {
            net.nu = net.nv = 0;
            for (KV_SNODE* n = patch->node0; n && n->Pw; n = n->unext) ++net.nu;
            for (KV_SNODE* n = patch->node0; n && n->Pw; n = n->vnext) ++net.nv;
        }
        if (net.nu < 1 || net.nv < 1) continue;
        const size_t need = Net::doubles(net.nu, net.nv);
        if (need > sizeof stack / sizeof(double) && need > heap_doubles) {
            kv_free(&heap, heap_doubles * sizeof(double));
            heap = static_cast<double*>(kv_alloc_array(need, sizeof(double)));
            heap_doubles = heap ? need : 0;
            if (!heap) return -1;
        }
        net.place(need > sizeof stack / sizeof(double) ? heap : stack);
        gathered = gather_any<WIDE>(patch, net);
    }
    const size_t heap_bytes = heap_doubles * sizeof(double);

    const double uc = (*patch->node0->u + *patch->noden->u) / 2;
    const double vc = (*patch->node0->v + *patch->noden->v) / 2;
    double P[4] = {0, 0, 0, 0}, Pu[4] = {0, 0, 0, 0}, Pv[4] = {0, 0, 0, 0};
    if (!gathered || (!bezier_centre<WIDE>(patch, net, uc, vc, P, Pu, Pv) &&
                      kv_eval_srf_d1(uc, vc, patch, P, Pu, Pv) < 0)) {
        kv_free(&heap, heap_bytes);
        return -1;
    }
    if (patch->dim == 2) P[2] = Pu[2] = Pv[2] = 0;

    // The frame and its duals.  Unit partials u, v and n = u x v / |u x v|
    // give a = lu (Pv x N) / |N|^2 and b = lv (N x Pu) / |N|^2 with
    // N = Pu x Pv: no chain of normalisations before the net is measured.
    double u[3], v[3], n[3], a[3], b[3], N[3];
    const double lu2 = dot_cake_util(Pu, Pu), lv2 = dot_cake_util(Pv, Pv);
    cross_cake_util(Pu, Pv, N);
    const double N2 = dot_cake_util(N, N);
    const double lu = std::sqrt(lu2), lv = std::sqrt(lv2), lN = std::sqrt(N2);
    bool framed = false;
    if (lu >= eps && lv >= eps && lN >= eps * lu * lv && N2 <= kHuge) {
        scale(1 / lu, Pu, u);
        scale(1 / lv, Pv, v);
        scale(1 / lN, N, n);
        const double k = 1 / N2;
        cross_cake_util(Pv, N, a);
        scale(lu * k, a, a);
        cross_cake_util(N, Pu, b);
        scale(lv * k, b, b);
        framed = true;
    }
    if (!framed && lu >= eps && lv >= eps && !(N2 <= kHuge)) {
        // Partials too large to square twice: normalise first.
        scale(1 / lu, Pu, u);
        scale(1 / lv, Pv, v);
        cross_cake_util(u, v, n);
        const double ln = std::sqrt(dot_cake_util(n, n));
        if (ln >= eps) {
            scale(1 / ln, n, n);
            duals(u, v, n, a, b);
            framed = true;
        }
    }
    if (!framed) {
        if (lu > eps) {
            scale(1 / lu, Pu, u);
            perpendicular(u, n);
            cross_cake_util(n, u, v);
        } else if (lv > eps) {
            scale(1 / lv, Pv, v);
            perpendicular(v, n);
            cross_cake_util(v, n, u);
        } else {
            const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
            for (int k = 0; k < 3; ++k) {
                u[k] = x[k];
                v[k] = y[k];
                n[k] = z[k];
            }
        }
        duals(u, v, n, a, b);
    }

    const Extent e = net.nu != 4 ? measure(net, P, a, b, n, eps)
                     : WIDE      ? measure_rows4_wide(net, P, a, b, n, eps)
                                 : measure_rows4(net, P, a, b, n, eps);
    kv_free(&heap, heap_bytes);

    for (int k = 0; k < 3; ++k) {
        bound->udir[k] = u[k];
        bound->vdir[k] = v[k];
        bound->normal[k] = n[k];
        bound->origin[k] = P[k] + e.s_lo * u[k] + e.t_lo * v[k] + (e.h_lo + e.h_hi) / 2 * n[k];
    }
    bound->ulen = e.s_hi - e.s_lo;
    bound->vlen = e.t_hi - e.t_lo;
    bound->thick = (e.h_hi - e.h_lo) / 2;

    const double small = 0.01 * kv_tol_dist;
    bound->bend = 1.0;
    if (e.monotone && bound->ulen >= small && bound->vlen >= small) {
        const double c = dot_cake_util(u, v);
        const double w = e.w;
        const double I = 2 * w * (1 + c);
        const double J = (1 - c * c) * (1 - w) + I;
        if (J != 0) bound->bend = I / J;
    }
    return 0;
}

int build_narrow(KV_SURFACE* patch, KV_PATCH_BOUND* bound)
{
    return build_cake_util<false>(patch, bound);
}

int wide_allowed = 1;  // the test hook's setting

#if defined(__x86_64__)
__attribute__((target("avx2"))) int build_wide(KV_SURFACE* patch, KV_PATCH_BOUND* bound)
{
    return build_cake_util<true>(patch, bound);
}

bool wide_vectors()
{
    static const bool wide = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
    return wide;
}
#endif

}  // namespace

int kv_patch_bound_wide(int on)
{
    const int was = wide_allowed;
    wide_allowed = on ? 1 : 0;
    return was;
}

int kv_bld_patch_bound(KV_SURFACE* patch, KV_PATCH_BOUND* bound, int*)
{
    if (patch && bound && kv_srf_is_prc(patch)) return kv_srf_prc_patch_slab(patch, bound);
#if defined(__x86_64__)
    if (wide_allowed && wide_vectors()) return build_wide(patch, bound);
#endif
    return build_narrow(patch, bound);
}

double kv_capsule_patch_gap(const KV_CAPSULE* capsule, const KV_PATCH_BOUND* bound)
{
    const double d =
        kv_dist_seg_pgram(bound->origin, bound->normal, bound->udir, bound->vdir, bound->ulen,
                          bound->vlen, capsule->start, capsule->axis_dir, capsule->axis_len);
    const double r = capsule->radius + bound->thick;
    return r > d ? 0.0 : d - r;
}

int kv_patch_bounds_near(const KV_PATCH_BOUND* a, const KV_PATCH_BOUND* b, double x)
{
    if (!a || !b) return 1;
    double m = x + a->thick + b->thick;
    if (m < kv_tol_dist) m = kv_tol_dist;
    double best = std::sqrt((a->origin[0] - b->origin[0]) * (a->origin[0] - b->origin[0]) +
                            (a->origin[1] - b->origin[1]) * (a->origin[1] - b->origin[1]) +
                            (a->origin[2] - b->origin[2]) * (a->origin[2] - b->origin[2]));
    if (m > best) return 1;
    const KV_PATCH_BOUND* pair[2][2] = {{a, b}, {b, a}};
    for (const auto& pr : pair) {
        const KV_PATCH_BOUND* e = pr[0];
        const KV_PATCH_BOUND* o = pr[1];
        // Edges of e: along u from the origin, along v from the u end,
        // along u from the v end, along v from the origin.
        double starts[4][3];
        const double* dirs[4] = {e->udir, e->vdir, e->udir, e->vdir};
        const double lens[4] = {e->ulen, e->vlen, e->ulen, e->vlen};
        for (int k = 0; k < 3; ++k) {
            starts[0][k] = e->origin[k];
            starts[1][k] = e->origin[k] + e->ulen * e->udir[k];
            starts[2][k] = e->origin[k] + e->vlen * e->vdir[k];
            starts[3][k] = e->origin[k];
        }
        for (int i = 0; i < 4; ++i) {
            const double d = kv_dist_seg_pgram(o->origin, o->normal, o->udir, o->vdir, o->ulen,
                                               o->vlen, starts[i], dirs[i], lens[i]);
            if (d < best) {
                best = d;
                if (m > d) return 1;
            }
        }
    }
    return 0;
}
