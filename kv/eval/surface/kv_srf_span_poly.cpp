// kv_srf_span_poly.cpp: the per-span Bezier patch cache of surfaces and its
// point and first-partial evaluator.
//
// A span's Bezier points are blossom values of the span's B-spline net:
// b_i = f(a^(m - i), b^i) in each direction, computed by the de Boor triangle
// with the parameter a or b chosen per level.  Evaluation sums the net
// against the Bernstein values (and their derivatives) of the unit
// parameters, convex combinations throughout.
#include "kv/eval/surface/kv_srf_span_poly.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/surface/kv_srf_span_index.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"

namespace {

constexpr int kMaxDegreeSrfSpanPoly = 15;
// Largest record kept (bytes); a larger surface is evaluated by de Boor.
constexpr size_t kMaxBytes = size_t{8} << 20;

struct SrfPoly {
    int32_t nu, nv, mu, mv, dim, ratu, ratv;  // the surface's when built
    KV_SNODE* node0;
    KV_SNODE* noden;
    int32_t usable;  // 0: this path declines the surface (the record only remembers that)
    int32_t np;      // doubles per point, 3 or 4
    int32_t su, sv;  // non-empty spans in u and v
    size_t per;      // doubles per patch
    KV_SNODE* last;  // the span start node of the last call, its spans, knots and patch
    int32_t last_k, last_l;
    double a, b, c, d;
    double iu, iv;  // 1 / (b - a), 1 / (d - c): no division for them per call
    const double* patch;
    double* coef;     // su x sv patches, u span k and v span l at k sv + l
    double* ut;       // su + 1 span start knots in u, the domain end last
    double* vt;       // sv + 1 in v
    KV_SNODE** node;  // su x sv span start nodes
    unsigned char* filled;
};

bool matches(const SrfPoly* r, const KV_SURFACE* srf)
{
    return r->nu == srf->nu && r->nv == srf->nv && r->mu == srf->mu && r->mv == srf->mv &&
           r->dim == srf->dim && r->ratu == srf->ratu && r->ratv == srf->ratv &&
           r->node0 == srf->node0 && r->noden == srf->noden;
}

// The record; its span tables are copied from the span index.
SrfPoly* build_srf_span_poly(KV_SURFACE* srf)
{
    SrfPoly head{};
    head.nu = srf->nu;
    head.nv = srf->nv;
    head.mu = srf->mu;
    head.mv = srf->mv;
    head.dim = srf->dim;
    head.ratu = srf->ratu;
    head.ratv = srf->ratv;
    head.node0 = srf->node0;
    head.noden = srf->noden;
    const bool rat = srf->ratu != 0 || srf->ratv != 0;
    head.np = srf->dim + (rat ? 1 : 0);
    size_t bytes = sizeof(SrfPoly);
    const double* ut = nullptr;
    const double* vt = nullptr;
    KV_SNODE* const* node = nullptr;
    if (srf->mu >= 1 && srf->mv >= 1 && srf->mu <= kMaxDegreeSrfSpanPoly && srf->mv <= kMaxDegreeSrfSpanPoly &&
        (head.np == 3 || head.np == 4)) {
        int su = 0, sv = 0;
        // A grid the index refuses (or could not get memory for) is left to
        // de Boor until the next edit drops this record.
        if (kv_srf_span_table(srf, &su, &sv, &ut, &vt, &node) != 1) su = sv = 0;
        head.su = su;
        head.sv = sv;
        head.per = static_cast<size_t>(srf->mu + 1) * (srf->mv + 1) * head.np;
        if (su >= 1 && sv >= 1) {
            const size_t patches = static_cast<size_t>(su) * static_cast<size_t>(sv);
            const size_t each = head.per * sizeof(double) + sizeof(KV_SNODE*) + 1;
            if (patches <= kMaxBytes / each) {
                bytes += patches * each + (static_cast<size_t>(su) + sv + 2) * sizeof(double);
                head.usable = bytes <= kMaxBytes ? 1 : 0;
            }
        }
    }
    if (!head.usable) bytes = sizeof(SrfPoly);
    SrfPoly* r = static_cast<SrfPoly*>(kv_alloc(bytes));
    if (!r) return nullptr;
    *r = head;
    if (r->usable) {
        const size_t patches = static_cast<size_t>(r->su) * static_cast<size_t>(r->sv);
        r->coef = reinterpret_cast<double*>(r + 1);
        r->ut = r->coef + patches * r->per;
        r->vt = r->ut + r->su + 1;
        r->node = reinterpret_cast<KV_SNODE**>(r->vt + r->sv + 1);
        r->filled = reinterpret_cast<unsigned char*>(r->node + patches);
        std::memcpy(r->ut, ut, sizeof(double) * (r->su + 1));
        std::memcpy(r->vt, vt, sizeof(double) * (r->sv + 1));
        std::memcpy(r->node, node, sizeof(KV_SNODE*) * patches);
        std::memset(r->filled, 0, patches);
    }
    if (kv_prop_set(&srf->props, r, KV_PROP_SRF_SPAN_POLY, static_cast<int>(bytes), 0) != 1) {
        kv_free(&r, bytes);
        return nullptr;
    }
    return r;
}

// The spans (k, l) of a node of the table; false for any other node.
bool spans_of(const SrfPoly* r, const KV_SNODE* s, int* k, int* l)
{
    if (!s || !s->u || !s->v) return false;
    const double x = *s->u, y = *s->v;
    if (!(x >= r->ut[0] && x < r->ut[r->su] && y >= r->vt[0] && y < r->vt[r->sv])) return false;
    int f = 1;
    *k = kv_srf_span_walk(r->ut, r->su, r->su - 1, x, &f);
    *l = kv_srf_span_walk(r->vt, r->sv, r->sv - 1, y, &f);
    return r->node[static_cast<size_t>(*k) * r->sv + *l] == s;
}

// The Bezier points of one span in place, for `rows` rows of m + 1 points
// of np doubles at stride apart, the rows `step` apart; knots K[0 .. 2m - 1]
// with the span [K[m - 1], K[m]].  The triangle's factors depend on the
// knots alone: worked out once for all rows, each row's sums as before.
template <int MF, int NPF>
void to_bezier_rows(int m_rt, const double* K, double* pts, size_t stride, int np_rt, int rows,
                    size_t step)
{
    const int m = MF > 0 ? MF : m_rt, np = NPF > 0 ? NPF : np_rt;
    const double a = K[m - 1], b = K[m];
    const double tz = kv_tol_zero;
    constexpr int M1 = MF > 0 ? MF + 1 : kMaxDegreeSrfSpanPoly + 1;
    // al[i][j][k] of the level-j step at k of Bezier point i (j from 1).
    double al[M1][M1][M1];
    for (int i = 0; i <= m; ++i)
        for (int j = 1; j <= m; ++j) {
            const double x = j <= i ? b : a;
            for (int k = 0; k <= m - j; ++k) {
                const double lo = K[j - 1 + k];
                const double den = K[m + k] - lo;
                al[i][j][k] = std::fabs(den) < tz ? 1.0 : (x - lo) / den;
            }
        }
    double src[M1 * 4];
    double tri[M1 * 4];
    for (int r = 0; r < rows; ++r) {
        double* row = pts + static_cast<size_t>(r) * step;
        for (int k = 0; k <= m; ++k)
            for (int q = 0; q < np; ++q) src[k * np + q] = row[k * stride + q];
        for (int i = 0; i <= m; ++i) {
            std::memcpy(tri, src, sizeof(double) * (m + 1) * np);
            for (int j = 1; j <= m; ++j)
                for (int k = 0; k <= m - j; ++k) {
                    const double f = al[i][j][k];
                    const double g = 1.0 - f;
                    for (int q = 0; q < np; ++q)
                        tri[k * np + q] = g * tri[k * np + q] + f * tri[(k + 1) * np + q];
                }
            for (int q = 0; q < np; ++q) row[i * stride + q] = tri[q];
        }
    }
}

// Bicubic nets of homogeneous points, the common case, with the loops
// fixed.
void to_bezier(int m, const double* K, double* pts, size_t stride, int np, int rows, size_t step)
{
    if (m == 3 && np == 4)
        to_bezier_rows<3, 4>(m, K, pts, stride, np, rows, step);
    else if (m == 3 && np == 3)
        to_bezier_rows<3, 3>(m, K, pts, stride, np, rows, step);
    else
        to_bezier_rows<0, 0>(m, K, pts, stride, np, rows, step);
}

// The patch of span pair (k, l), whose start node is s, computed on first use.
const double* patch(SrfPoly* r, int k, int l, KV_SNODE* s)
{
    const size_t idx = static_cast<size_t>(k) * r->sv + l;
    double* C = r->coef + idx * r->per;
    if (r->filled[idx]) return C;
    const int mu = r->mu, mv = r->mv, np = r->np, dim = r->dim;
    double U[2 * kMaxDegreeSrfSpanPoly], V[2 * kMaxDegreeSrfSpanPoly];
    KV_SNODE* x = s;
    for (int i = 0; i < mu - 1 && x; ++i) x = x->uprev;
    for (int i = 0; i < 2 * mu; ++i, x = x ? x->unext : nullptr) {
        if (!x || !x->u) return nullptr;
        U[i] = *x->u;
    }
    x = s;
    for (int i = 0; i < mv - 1 && x; ++i) x = x->vprev;
    for (int i = 0; i < 2 * mv; ++i, x = x ? x->vnext : nullptr) {
        if (!x || !x->v) return nullptr;
        V[i] = *x->v;
    }
    // The net, homogeneous: C[(j (mv + 1) + i) np + q] for u index j, v index i.
    const bool to_homog = r->ratu != -1 && r->ratv != -1 && np > dim;
    KV_SNODE* col = s;
    for (int j = 0; j <= mu; ++j) {
        if (!col) return nullptr;
        KV_SNODE* y = col;
        for (int i = 0; i <= mv; ++i, y = y->vnext) {
            if (!y || !y->Pw) return nullptr;
            double* dst = C + (static_cast<size_t>(j) * (mv + 1) + i) * np;
            if (to_homog) {
                const double w = y->Pw[dim];
                for (int q = 0; q < dim; ++q) dst[q] = y->Pw[q] * w;
                dst[dim] = w;
            } else {
                for (int q = 0; q < np; ++q) dst[q] = y->Pw[q];
            }
        }
        col = col->unext;
    }
    to_bezier(mv, V, C, np, np, mu + 1, static_cast<size_t>(mv + 1) * np);
    to_bezier(mu, U, C, static_cast<size_t>(mv + 1) * np, np, mv + 1, np);
    r->filled[idx] = 1;
    return C;
}

// Homogeneous point (and with D1 the partials in s and t) of a patch into
// H[0], H[1], H[2]; MU, MV are the degrees when fixed (0: mu, mv).
template <int NP, int MU, int MV, bool D1>
void sum_patch(const double* __restrict C, int mu_rt, int mv_rt, double s, double t, double (*H)[4])
{
    const int mu = MU > 0 ? MU : mu_rt, mv = MV > 0 ? MV : mv_rt;
    double Bu[kMaxDegreeSrfSpanPoly + 1], Bv[kMaxDegreeSrfSpanPoly + 1], dBu[kMaxDegreeSrfSpanPoly + 1], dBv[kMaxDegreeSrfSpanPoly + 1];
    kv_bernstein<MU, D1>(mu, s, Bu, dBu);
    kv_bernstein<MV, D1>(mv, t, Bv, dBv);
    double P[NP] = {}, Ps[NP] = {}, Pt[NP] = {};
    for (int j = 0; j <= mu; ++j) {
        const double* cj = C + static_cast<size_t>(j) * (mv + 1) * NP;
        double S[NP] = {}, T[NP] = {};
        for (int i = 0; i <= mv; ++i) {
            for (int q = 0; q < NP; ++q) S[q] += Bv[i] * cj[i * NP + q];
            if (D1)
                for (int q = 0; q < NP; ++q) T[q] += dBv[i] * cj[i * NP + q];
        }
        for (int q = 0; q < NP; ++q) P[q] += Bu[j] * S[q];
        if (D1)
            for (int q = 0; q < NP; ++q) {
                Ps[q] += dBu[j] * S[q];
                Pt[q] += Bu[j] * T[q];
            }
    }
    for (int q = 0; q < NP; ++q) {
        H[0][q] = P[q];
        H[1][q] = Ps[q];
        H[2][q] = Pt[q];
    }
}

// Bernstein values of degree m at s and their first and second
// derivatives; M is m when fixed (0: m).
template <int M> inline void bernstein_d2_srf_span_poly(int m_rt, double s, double* B, double* dB, double* ddB)
{
    const int m = M > 0 ? M : m_rt;
    constexpr int K = M > 0 ? M + 1 : kMaxDegreeSrfSpanPoly + 1;
    const double t = 1.0 - s;
    // The values of degrees m - 1 and m - 2 met on the way to m.
    double B1[K] = {}, B2[K] = {};
    B[0] = 1.0;
    if (m == 1) B1[0] = 1.0;
    if (m == 2) B2[0] = 1.0;
    for (int j = 1; j <= m; ++j) {
        double saved = 0.0;
        for (int k = 0; k < j; ++k) {
            const double x = B[k];
            B[k] = saved + t * x;
            saved = s * x;
        }
        B[j] = saved;
        if (j == m - 1)
            for (int k = 0; k <= j; ++k) B1[k] = B[k];
        if (j == m - 2)
            for (int k = 0; k <= j; ++k) B2[k] = B[k];
    }
    const double f = static_cast<double>(m) * (m - 1);
    for (int k = 0; k <= m; ++k) {
        dB[k] = m * ((k > 0 ? B1[k - 1] : 0.0) - (k < m ? B1[k] : 0.0));
        const double a = k >= 2 ? B2[k - 2] : 0.0;
        const double b = k >= 1 && k <= m - 1 ? B2[k - 1] : 0.0;
        const double c = k <= m - 2 ? B2[k] : 0.0;
        ddB[k] = f * (a - 2.0 * b + c);
    }
}

// Homogeneous point and partials to second order in s and t of a patch
// into H[0 .. 5] (P, Ps, Pt, Pss, Pst, Ptt).  The u direction first: its
// rows of the net are contiguous.
template <int NP, int MU, int MV>
void sum_patch_d2(const double* __restrict C, int mu_rt, int mv_rt, double s, double t, double (*H)[4])
{
    const int mu = MU > 0 ? MU : mu_rt, mv = MV > 0 ? MV : mv_rt;
    constexpr int K = kMaxDegreeSrfSpanPoly + 1;
    constexpr int W = MV > 0 ? (MV + 1) * NP : K * NP;
    const int w = (mv + 1) * NP;
    double Bu[K], Bv[K], dBu[K], dBv[K], ddBu[K], ddBv[K];
    bernstein_d2_srf_span_poly<MU>(mu, s, Bu, dBu, ddBu);
    bernstein_d2_srf_span_poly<MV>(mv, t, Bv, dBv, ddBv);
    double T0[W], T1[W], T2[W];
    for (int x = 0; x < w; ++x) T0[x] = T1[x] = T2[x] = 0.0;
    for (int j = 0; j <= mu; ++j) {
        const double* __restrict cj = C + static_cast<size_t>(j) * w;
        const double b = Bu[j], db = dBu[j], ddb = ddBu[j];
        for (int x = 0; x < w; ++x) {
            T0[x] += b * cj[x];
            T1[x] += db * cj[x];
            T2[x] += ddb * cj[x];
        }
    }
    double P[NP] = {}, Ps[NP] = {}, Pt[NP] = {}, Pss[NP] = {}, Pst[NP] = {}, Ptt[NP] = {};
    for (int i = 0; i <= mv; ++i)
        for (int q = 0; q < NP; ++q) {
            const double a0 = T0[i * NP + q], a1 = T1[i * NP + q];
            P[q] += Bv[i] * a0;
            Pt[q] += dBv[i] * a0;
            Ptt[q] += ddBv[i] * a0;
            Ps[q] += Bv[i] * a1;
            Pst[q] += dBv[i] * a1;
            Pss[q] += Bv[i] * T2[i * NP + q];
        }
    for (int q = 0; q < NP; ++q) {
        H[0][q] = P[q];
        H[1][q] = Ps[q];
        H[2][q] = Pt[q];
        H[3][q] = Pss[q];
        H[4][q] = Pst[q];
        H[5][q] = Ptt[q];
    }
}

#if defined(__x86_64__)
#define KV_WIDE_SRF_SPAN_POLY __attribute__((target("avx2"), always_inline)) inline

// The v sums of the wide bicubic core: P, Ps, Pt, Pss, Pst, Ptt.
struct WideSums {
    __m256d P, Ps, Pt, Pss, Pst, Ptt;
};

// One point's u sums a0, a1, a2 (orders 0, 1, 2 in u) weighted by the v
// Bernstein values of its index into the sums.
KV_WIDE_SRF_SPAN_POLY void wide_v_step(WideSums& w, double b, double db, double ddb, const __m256d& a0,
                                       const __m256d& a1, const __m256d& a2)
{
    const __m256d B = _mm256_set1_pd(b), dB = _mm256_set1_pd(db), ddB = _mm256_set1_pd(ddb);
    w.P = _mm256_add_pd(w.P, _mm256_mul_pd(B, a0));
    w.Pt = _mm256_add_pd(w.Pt, _mm256_mul_pd(dB, a0));
    w.Ptt = _mm256_add_pd(w.Ptt, _mm256_mul_pd(ddB, a0));
    w.Ps = _mm256_add_pd(w.Ps, _mm256_mul_pd(B, a1));
    w.Pst = _mm256_add_pd(w.Pst, _mm256_mul_pd(dB, a1));
    w.Pss = _mm256_add_pd(w.Pss, _mm256_mul_pd(B, a2));
}

// Points 1, 2, 3 of a row of four 3-D points held in three vectors (lanes
// x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3), each into one vector.
KV_WIDE_SRF_SPAN_POLY __m256d wide_point1(const __m256d* T)
{
    return _mm256_permute4x64_pd(_mm256_blend_pd(T[0], T[1], 0x3), 0x93);
}
KV_WIDE_SRF_SPAN_POLY __m256d wide_point2(const __m256d* T)
{
    return _mm256_permute4x64_pd(_mm256_blend_pd(T[1], T[2], 0x1), 0x4e);
}
KV_WIDE_SRF_SPAN_POLY __m256d wide_point3(const __m256d* T)
{
    return _mm256_permute4x64_pd(T[2], 0x39);
}

// Stores lanes 0 .. 2 of x at d.
KV_WIDE_SRF_SPAN_POLY void wide_store3(double* d, const __m256d& x)
{
    _mm_storeu_pd(d, _mm256_castpd256_pd128(x));
    _mm_store_sd(d + 2, _mm256_extractf128_pd(x, 1));
}

// kv_srf_poly_eval_d2 of a bicubic patch on 256-bit vectors: sum_patch_d2's
// products added in the same order (no fused multiply-add), then
// finish_d2's steps lane by lane, so the same bits.  A polynomial net's
// rows of twelve doubles are three vectors; after the u pass each point's
// three coordinates are moved into one vector (its last lane unused) for
// the v pass.  A homogeneous point fills a vector as it is.
template <int NP>
__attribute__((target("avx2"))) int eval_bicubic_d2_wide(const double* __restrict C, double s, double t, double iu,
                                                         double iv, double (*D)[3])
{
    double Bu[4], dBu[4], ddBu[4], Bv[4], dBv[4], ddBv[4];
    bernstein_d2_srf_span_poly<3>(3, s, Bu, dBu, ddBu);
    bernstein_d2_srf_span_poly<3>(3, t, Bv, dBv, ddBv);
    const __m256d zero = _mm256_setzero_pd();
    WideSums w{zero, zero, zero, zero, zero, zero};
    if (NP == 3) {
        __m256d T0[3] = {zero, zero, zero}, T1[3] = {zero, zero, zero}, T2[3] = {zero, zero, zero};
        for (int j = 0; j < 4; ++j) {
            const double* cj = C + 12 * j;
            const __m256d b = _mm256_set1_pd(Bu[j]), db = _mm256_set1_pd(dBu[j]), ddb = _mm256_set1_pd(ddBu[j]);
            for (int x = 0; x < 3; ++x) {
                const __m256d c = _mm256_loadu_pd(cj + 4 * x);
                T0[x] = _mm256_add_pd(T0[x], _mm256_mul_pd(b, c));
                T1[x] = _mm256_add_pd(T1[x], _mm256_mul_pd(db, c));
                T2[x] = _mm256_add_pd(T2[x], _mm256_mul_pd(ddb, c));
            }
        }
        wide_v_step(w, Bv[0], dBv[0], ddBv[0], T0[0], T1[0], T2[0]);
        wide_v_step(w, Bv[1], dBv[1], ddBv[1], wide_point1(T0), wide_point1(T1), wide_point1(T2));
        wide_v_step(w, Bv[2], dBv[2], ddBv[2], wide_point2(T0), wide_point2(T1), wide_point2(T2));
        wide_v_step(w, Bv[3], dBv[3], ddBv[3], wide_point3(T0), wide_point3(T1), wide_point3(T2));
    } else {
        for (int i = 0; i < 4; ++i) {
            __m256d a0 = zero, a1 = zero, a2 = zero;
            for (int j = 0; j < 4; ++j) {
                const __m256d c = _mm256_loadu_pd(C + 16 * j + 4 * i);
                a0 = _mm256_add_pd(a0, _mm256_mul_pd(_mm256_set1_pd(Bu[j]), c));
                a1 = _mm256_add_pd(a1, _mm256_mul_pd(_mm256_set1_pd(dBu[j]), c));
                a2 = _mm256_add_pd(a2, _mm256_mul_pd(_mm256_set1_pd(ddBu[j]), c));
            }
            wide_v_step(w, Bv[i], dBv[i], ddBv[i], a0, a1, a2);
        }
    }
    // To the span's parameters: the factors of finish_d2.
    const __m256d P = w.P, Ps = _mm256_mul_pd(w.Ps, _mm256_set1_pd(iu)), Pt = _mm256_mul_pd(w.Pt, _mm256_set1_pd(iv)),
                  Pss = _mm256_mul_pd(w.Pss, _mm256_set1_pd(iu * iu)),
                  Pst = _mm256_mul_pd(w.Pst, _mm256_set1_pd(iu * iv)),
                  Ptt = _mm256_mul_pd(w.Ptt, _mm256_set1_pd(iv * iv));
    if (NP == 3) {
        wide_store3(D[0], P);  // its factor is 1
        wide_store3(D[1], Ps);
        wide_store3(D[2], Pt);
        wide_store3(D[3], Pss);
        wide_store3(D[4], Pst);
        wide_store3(D[5], Ptt);
        return 1;
    }
    // The quotient rule, weights from the last lanes.
    alignas(32) double h[6][4];
    _mm256_store_pd(h[0], P);
    _mm256_store_pd(h[1], Ps);
    _mm256_store_pd(h[2], Pt);
    _mm256_store_pd(h[3], Pss);
    _mm256_store_pd(h[4], Pst);
    _mm256_store_pd(h[5], Ptt);
    const double wt = h[0][3];
    if (wt == 0.0) return -2;
    const double inv = 1.0 / wt;
    const __m256d I = _mm256_set1_pd(inv), wu = _mm256_set1_pd(h[1][3]), wv = _mm256_set1_pd(h[2][3]),
                  wuu = _mm256_set1_pd(h[3][3]), wuv = _mm256_set1_pd(h[4][3]), wvv = _mm256_set1_pd(h[5][3]);
    const __m256d two_wu = _mm256_set1_pd(2.0 * h[1][3]), two_wv = _mm256_set1_pd(2.0 * h[2][3]);
    const __m256d p = _mm256_mul_pd(_mm256_load_pd(h[0]), I);
    const __m256d pu = _mm256_mul_pd(_mm256_sub_pd(Ps, _mm256_mul_pd(wu, p)), I);
    const __m256d pv = _mm256_mul_pd(_mm256_sub_pd(Pt, _mm256_mul_pd(wv, p)), I);
    const __m256d puu = _mm256_mul_pd(_mm256_sub_pd(_mm256_sub_pd(Pss, _mm256_mul_pd(two_wu, pu)), _mm256_mul_pd(wuu, p)), I);
    const __m256d puv = _mm256_mul_pd(
        _mm256_sub_pd(_mm256_sub_pd(_mm256_sub_pd(Pst, _mm256_mul_pd(wu, pv)), _mm256_mul_pd(wv, pu)), _mm256_mul_pd(wuv, p)), I);
    const __m256d pvv = _mm256_mul_pd(_mm256_sub_pd(_mm256_sub_pd(Ptt, _mm256_mul_pd(two_wv, pv)), _mm256_mul_pd(wvv, p)), I);
    wide_store3(D[0], p);
    wide_store3(D[1], pu);
    wide_store3(D[2], pv);
    wide_store3(D[3], puu);
    wide_store3(D[4], puv);
    wide_store3(D[5], pvv);
    return 1;
}

bool wide_vectors_srf_span_poly()
{
    static const bool wide = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
    return wide;
}
#endif

int wide_allowed_srf_span_poly = 1;  // the test hook's setting

// The point and partials D[0 .. 5] from the patch sums H in the unit
// parameters: scaled to the span's, then for a homogeneous net (NP 4) the
// quotient rule.  1, or -2 for a zero weight.
template <int NP>
__attribute__((always_inline)) inline int finish_d2(double (*H)[4], double iu, double iv, double (*D)[3])
{
    const double f[6] = {1.0, iu, iv, iu * iu, iu * iv, iv * iv};
    if (NP == 3) {
        for (int k = 0; k < 6; ++k)
            for (int q = 0; q < 3; ++q) D[k][q] = H[k][q] * f[k];
        return 1;
    }
    for (int k = 0; k < 6; ++k)
        for (int q = 0; q < 4; ++q) H[k][q] *= f[k];
    const double w = H[0][3];
    if (w == 0.0) return -2;
    const double inv = 1.0 / w;
    const double wu = H[1][3], wv = H[2][3], wuu = H[3][3], wuv = H[4][3], wvv = H[5][3];
    for (int q = 0; q < 3; ++q) {
        const double p = H[0][q] * inv;
        const double pu = (H[1][q] - wu * p) * inv;
        const double pv = (H[2][q] - wv * p) * inv;
        D[0][q] = p;
        D[1][q] = pu;
        D[2][q] = pv;
        D[3][q] = (H[3][q] - 2.0 * wu * pu - wuu * p) * inv;
        D[4][q] = (H[4][q] - wu * pv - wv * pu - wuv * p) * inv;
        D[5][q] = (H[5][q] - 2.0 * wv * pv - wvv * p) * inv;
    }
    return 1;
}


template <int NP>
void sum_any_d2(const double* C, int mu, int mv, double s, double t, double (*H)[4])
{
    if (mu == 3 && mv == 3)
        sum_patch_d2<NP, 3, 3>(C, mu, mv, s, t, H);
    else if (mu == 1 && mv == 1)
        sum_patch_d2<NP, 1, 1>(C, mu, mv, s, t, H);
    else if (mu == 2 && mv == 2)
        sum_patch_d2<NP, 2, 2>(C, mu, mv, s, t, H);
    else if (mu == 1 && mv == 2)
        sum_patch_d2<NP, 1, 2>(C, mu, mv, s, t, H);
    else if (mu == 2 && mv == 1)
        sum_patch_d2<NP, 2, 1>(C, mu, mv, s, t, H);
    else
        sum_patch_d2<NP, 0, 0>(C, mu, mv, s, t, H);
}

template <int NP, bool D1>
void sum_any(const double* C, int mu, int mv, double s, double t, double (*H)[4])
{
    if (mu == 3 && mv == 3)
        sum_patch<NP, 3, 3, D1>(C, mu, mv, s, t, H);
    else if (mu == 2 && mv == 2)
        sum_patch<NP, 2, 2, D1>(C, mu, mv, s, t, H);
    else if (mu == 1 && mv == 1)  // planes and their offsets
        sum_patch<NP, 1, 1, D1>(C, mu, mv, s, t, H);
    else if (mu == 1 && mv == 2)  // cylinders and cones: lines by arcs
        sum_patch<NP, 1, 2, D1>(C, mu, mv, s, t, H);
    else if (mu == 2 && mv == 1)
        sum_patch<NP, 2, 1, D1>(C, mu, mv, s, t, H);
    else
        sum_patch<NP, 0, 0, D1>(C, mu, mv, s, t, H);
}

// The record with the patch of (u, v) current (wrapped in closed and
// periodic directions); null when this path does not serve the pair.
SrfPoly* locate_srf_span_poly(KV_SURFACE* srf, double& u, double& v)
{
    if (!srf || !srf->node0 || !srf->noden || !srf->node0->u || !srf->node0->v || !srf->noden->u ||
        !srf->noden->v)
        return nullptr;
    SrfPoly* r = nullptr;
    for (KV_PROP* e = srf->props; e; e = e->next) {
        if (e->key == KV_PROP_SRF_PRC) return nullptr;
        if (e->key == KV_PROP_SRF_SPAN_POLY) r = static_cast<SrfPoly*>(e->data);
    }
    if (r && !matches(r, srf)) {
        kv_srf_poly_drop(srf);
        r = nullptr;
    }
    if (!r && !(r = build_srf_span_poly(srf))) return nullptr;
    if (!r->usable) return nullptr;
    if (srf->formu > 0) kv_wrap_periodic(*srf->node0->u, *srf->noden->u, &u);
    if (srf->formv > 0) kv_wrap_periodic(*srf->node0->v, *srf->noden->v, &v);
    KV_SNODE* s = srf->node;
    if (!(s && s == r->last && u >= r->a && u <= r->b && v >= r->c && v <= r->d)) {
        int k, l;
        KV_SNODE* x;
        if (s && s == r->last) {
            k = r->last_k;
            l = r->last_l;
        } else if (!spans_of(r, s ? s : srf->node0, &k, &l)) {
            k = -1;
        }
        if (k >= 0) {
            int found = 1;
            k = kv_srf_span_walk(r->ut, r->su, k, u, &found);
            l = kv_srf_span_walk(r->vt, r->sv, l, v, &found);
            x = r->node[static_cast<size_t>(k) * r->sv + l];
            srf->node = x;
            if (!found) return nullptr;
        } else {
            // A start node the table does not know: the walk answers.
            if (kv_srf_find_span(u, v, srf) != 1) return nullptr;
            x = srf->node;
            if (!spans_of(r, x, &k, &l)) return nullptr;
        }
        const double* C = patch(r, k, l, x);
        if (!C) return nullptr;
        r->last = x;
        r->last_k = k;
        r->last_l = l;
        r->a = r->ut[k];
        r->b = r->ut[k + 1];
        r->c = r->vt[l];
        r->d = r->vt[l + 1];
        r->iu = 1.0 / (r->b - r->a);
        r->iv = 1.0 / (r->d - r->c);
        r->patch = C;
    }
    return r;
}

}  // namespace

const double* kv_srf_poly_net(KV_SURFACE* srf, double u, double v)
{
    const SrfPoly* r = locate_srf_span_poly(srf, u, v);
    return r ? r->patch : nullptr;
}

int kv_srf_poly_eval(double u, double v, KV_SURFACE* srf, int d1, double* P, double* Pu, double* Pv)
{
    SrfPoly* r = locate_srf_span_poly(srf, u, v);
    if (!r) return -2;
    const double du = r->b - r->a, dv = r->d - r->c;
    const double ps = (u - r->a) / du, pt = (v - r->c) / dv;
    double H[3][4];
    const bool want_d1 = d1 != 0;
    if (r->np == 3) {
        if (want_d1)
            sum_any<3, true>(r->patch, r->mu, r->mv, ps, pt, H);
        else
            sum_any<3, false>(r->patch, r->mu, r->mv, ps, pt, H);
    } else {
        if (want_d1)
            sum_any<4, true>(r->patch, r->mu, r->mv, ps, pt, H);
        else
            sum_any<4, false>(r->patch, r->mu, r->mv, ps, pt, H);
    }
    const int dim = r->dim;
    const double iu = r->iu, iv = r->iv;
    if (r->np > dim) {
        const double w = H[0][dim];
        if (w == 0.0) return -2;
        const double inv = 1.0 / w;
        double E[4];
        for (int q = 0; q < dim; ++q) E[q] = H[0][q] * inv;
        if (P)
            for (int q = 0; q < dim; ++q) P[q] = E[q];
        if (want_d1) {
            const double wu = H[1][dim] * iu, wv = H[2][dim] * iv;
            if (Pu)
                for (int q = 0; q < dim; ++q) Pu[q] = (H[1][q] * iu - wu * E[q]) * inv;
            if (Pv)
                for (int q = 0; q < dim; ++q) Pv[q] = (H[2][q] * iv - wv * E[q]) * inv;
        }
    } else {
        if (P)
            for (int q = 0; q < dim; ++q) P[q] = H[0][q];
        if (want_d1) {
            if (Pu)
                for (int q = 0; q < dim; ++q) Pu[q] = H[1][q] * iu;
            if (Pv)
                for (int q = 0; q < dim; ++q) Pv[q] = H[2][q] * iv;
        }
    }
    return 1;
}

namespace {

// kv_srf_poly_eval_d2 and its reciprocal variant: the unit parameters by
// the span widths or by their kept reciprocals.
template <bool Recip>
__attribute__((always_inline)) inline int srf_poly_eval_d2(double u, double v, KV_SURFACE* srf,
                                                           double (*D)[3])
{
    if (!D || !srf || srf->dim != 3) return -2;
    SrfPoly* r = locate_srf_span_poly(srf, u, v);
    if (!r) return -2;
    const double du = r->b - r->a, dv = r->d - r->c;
    const double ps = Recip ? (u - r->a) * r->iu : (u - r->a) / du;
    const double pt = Recip ? (v - r->c) * r->iv : (v - r->c) / dv;
#if defined(__x86_64__)
    if (r->mu == 3 && r->mv == 3 && wide_allowed_srf_span_poly && wide_vectors_srf_span_poly())
        return r->np == 3 ? eval_bicubic_d2_wide<3>(r->patch, ps, pt, r->iu, r->iv, D)
                          : eval_bicubic_d2_wide<4>(r->patch, ps, pt, r->iu, r->iv, D);
#endif
    double H[6][4];
    if (r->np == 3) {
        sum_any_d2<3>(r->patch, r->mu, r->mv, ps, pt, H);
        return finish_d2<3>(H, r->iu, r->iv, D);
    }
    sum_any_d2<4>(r->patch, r->mu, r->mv, ps, pt, H);
    return finish_d2<4>(H, r->iu, r->iv, D);
}

}  // namespace

int kv_srf_poly_eval_d2(double u, double v, KV_SURFACE* srf, double (*D)[3])
{
    return srf_poly_eval_d2<false>(u, v, srf, D);
}

int kv_srf_poly_eval_d2_recip(double u, double v, KV_SURFACE* srf, double (*D)[3])
{
    return srf_poly_eval_d2<true>(u, v, srf, D);
}

int kv_srf_poly_wide(int on)
{
    const int was = wide_allowed_srf_span_poly;
    wide_allowed_srf_span_poly = on ? 1 : 0;
    return was;
}

void kv_srf_poly_drop(KV_SURFACE* srf)
{
    if (!srf || !srf->props) return;
    void* data = kv_prop_take(&srf->props, KV_PROP_SRF_SPAN_POLY);
    if (data) kv_prop_free_data(&data, KV_PROP_SRF_SPAN_POLY, 0);
}
