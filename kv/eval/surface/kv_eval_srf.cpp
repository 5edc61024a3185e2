// kv_eval_srf.cpp: span location and de Boor evaluation of surfaces.
//
// Work net: column k (u index) of the gathered span holds mv + 1 slots, slot
// l (v index) np doubles; N(k, l) = net + (k cap + l) np.  After de Boor in
// u, N(k, .) holds the level mu - k values (N(0, .) the point rows), whose
// scaled differences give the u derivatives; the same then runs in v on the
// columns the request needs.  The knots U[0 .. 2mu-1] (V likewise) are in
// walking order, so that [U[mu-1], U[mu]] is the span, reversed when the
// gathering ran backward; the formulas are the same in both orders.
#include "kv/eval/surface/kv_eval_srf.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "kv/construct/surface/kv_srf_query.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/eval/surface/kv_srf_span_index.h"
#include "kv/eval/surface/kv_srf_span_poly.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Finds the knot span that holds a parameter pair and evaluates points, partials and unit normals
// there. The usual path is kv_srf_locate, which wraps periodic parameters and leaves the span's
// node in srf->node, followed by kv_eval_srf_span, which reads that node; calling the latter
// directly needs an earlier location. Evaluating thus changes the surface record. The knots and
// the net live in one work area per thread, grown by reserve and overwritten by the next
// evaluation, so results are copied to the caller's vectors. The normal routines build on the
// first partials and turn to the mixed partial at collapsed edges.
struct SrfWork {
    int cap = 0;  // columns, and slots per column
    int np = 0;   // doubles per slot
    double* uk = nullptr;
    double* vk = nullptr;
    double* net = nullptr;
    double** outptr = nullptr;
    size_t nout = 0;

    void release()
    {
        // The byte counts must repeat those used at allocation, so cap, np and nout are cleared
        // after the frees. Releasing an empty area passes null pointers and zero sizes.
        kv_free(&uk, 2 * static_cast<size_t>(cap) * sizeof(double));
        kv_free(&vk, 2 * static_cast<size_t>(cap) * sizeof(double));
        kv_free(&net, static_cast<size_t>(cap) * cap * np * sizeof(double));
        kv_free(&outptr, nout * sizeof(double*));
        cap = np = 0;
        nout = 0;
    }
    ~SrfWork() { release(); }
};

thread_local SrfWork work;
// Shared by the threads, while the arrays are per thread: one registration of cleanup_work serves
// the process.
std::atomic<bool> cleanup_added{false};

// Run by kv_cleanup, which empties its list: the next reservation adds it
// again.  Other threads' arrays go at their exit.
void cleanup_work()
{
    work.release();
    cleanup_added = false;
}

// Capacity for degrees/orders up to `order` and points of np doubles.
int reserve(int order, int np)
{
    // An order needs order + 1 slots, and the floor of 33 lets orders up to 32 run without growing
    // again. Order 3 gives 33, order 40 gives 41. The result is 0 when the area already suffices,
    // 1 after growth, -1 when memory fails.
    int cap = order + 1 > 33 ? order + 1 : 33;
    if (np < 4) np = 4;
    if (cap <= work.cap && np <= work.np) return 0;
    // Neither measure shrinks. Without this, a request for wider points at a low degree would
    // replace an area already sized for a high degree.
    if (cap < work.cap) cap = work.cap;
    if (np < work.np) np = work.np;
    const size_t c = static_cast<size_t>(cap);
    const size_t nout = c * (c + 1) / 2 > KV_SRF_MAX_ENTRIES ? c * (c + 1) / 2 : KV_SRF_MAX_ENTRIES;
    double* uk = static_cast<double*>(kv_alloc_array(2 * c, sizeof(double)));
    double* vk = static_cast<double*>(kv_alloc_array(2 * c, sizeof(double)));
    double* net = nullptr;
    // Both products are checked by division before they are formed, so an extreme degree ends in
    // the failure branch and not in a short buffer.
    if (c <= SIZE_MAX / c && c * c <= SIZE_MAX / static_cast<size_t>(np))
        net = static_cast<double*>(kv_alloc_array(c * c * static_cast<size_t>(np), sizeof(double)));
    double** out = static_cast<double**>(kv_alloc_array(nout, sizeof(double*)));
    if (!uk || !vk || !net || !out) {
        kv_free(&uk, 2 * c * sizeof(double));
        kv_free(&vk, 2 * c * sizeof(double));
        kv_free(&net, c * c * np * sizeof(double));
        kv_free(&out, nout * sizeof(double*));
        return -1;
    }
    // The old area goes once the new arrays exist, so a failed growth leaves the previous one
    // usable. Its contents are not carried over, so reserve before filling.
    work.release();
    work.cap = cap;
    work.np = np;
    work.uk = uk;
    work.vk = vk;
    work.net = net;
    work.outptr = out;
    work.nout = nout;
    // exchange lets one caller register. If registration fails the flag is reset, and a later
    // growth tries again.
    if (!cleanup_added.exchange(true) && kv_add_cleanup(cleanup_work) != 0) cleanup_added = false;
    return 1;
}

inline bool rational(const KV_SURFACE* srf)
{
    return srf->ratu != 0 || srf->ratv != 0;
}

// True when points are stored as (x, w), with the weight not multiplied in; a flag of -1 in either
// direction means (w x, w).
inline bool euclidean(const KV_SURFACE* srf)
{
    return rational(srf) && srf->ratu != -1 && srf->ratv != -1;
}

inline bool domain_ok(const KV_SURFACE* srf)
{
    return srf->node0 && srf->noden && srf->node0->u && srf->node0->v && srf->noden->u &&
           srf->noden->v;
}

// Pascal's triangle for the quotient rule's low orders: every entry an
// integer the double holds exactly, so it equals kv_binom's.
constexpr int kBinomRows = 16;
struct BinomTable {
    double c[kBinomRows][kBinomRows] = {};
    constexpr BinomTable()
    {
        for (int n = 0; n < kBinomRows; ++n) {
            c[n][0] = c[n][n] = 1.0;
            for (int k = 1; k < n; ++k) c[n][k] = c[n - 1][k - 1] + c[n - 1][k];
        }
    }
};
constexpr BinomTable kBinom{};

inline double binom_low(int n, int k)
{
    return n >= 0 && n < kBinomRows && k >= 0 && k <= n ? kBinom.c[n][k] : kv_binom(n, k);
}

// Quotient rule over entries addressed by at(j, i) (dim coordinates, the
// weight at dim): every entry j <= nu, i <= nv, i + j <= max(nu, nv), in row
// order, each from earlier ones.  -1 when the weight of P is 0.  DIM is
// dim when fixed (0: dim), for the unrolled sums.
template <int DIM = 0, class AT> int quotient_rule(int nu, int nv, int dim_rt, AT at)
{
    const int dim = DIM > 0 ? DIM : dim_rt;
    const int top = nu > nv ? nu : nv;
    const double w = at(0, 0)[dim];
    if (w == 0.0) return -1;
    // With A = w P, Leibniz gives A^(j,i) as a sum of binomials times w^(p,q) P^(j-p,i-q).
    // Subtracting the terms other than w P^(j,i) and dividing by w leaves the wanted entry. For w
    // = 2, w_u = 2, P = 1.5 and A_u = 7 this gives (7 - 3) / 2 = 2. Row order matters because the
    // sum reads quotients finished earlier, and the weights at index dim stay unchanged for later
    // entries.
    const double inv = 1.0 / w;
    for (int i = 0; i <= nv; ++i) {
        const int jmax = nu < top - i ? nu : top - i;
        for (int j = 0; j <= jmax; ++j) {
            double* d = at(j, i);
            for (int q = 0; q <= i; ++q) {
                const double bq = binom_low(i, q);
                for (int p = 0; p <= j; ++p) {
                    // This term contains the entry being solved for; it is handled by the division
                    // after the sums.
                    if (p == 0 && q == 0) continue;
                    const double f = bq * binom_low(j, p) * at(p, q)[dim];
                    if (f == 0.0) continue;
                    const double* e = at(j - p, i - q);
                    for (int c = 0; c < dim; ++c) d[c] -= f * e[c];
                }
            }
            for (int c = 0; c < dim; ++c) d[c] *= inv;
        }
    }
    return 0;
}

KV_SNODE* walk(KV_SNODE* x, int steps, bool along_u, bool forward)
{
    for (int i = 0; i < steps && x; ++i)
        x = along_u ? (forward ? x->unext : x->uprev) : (forward ? x->vnext : x->vprev);
    return x;
}

// The core on the gathered net; NP is the slot size when fixed (0: np),
// MU and MV the degrees when fixed (0: the surface's), ND the orders asked
// in both directions when fixed (-1: nu and nv): fixed, the loops unroll,
// with the same arithmetic in the same order.
template <int NP, int MU = 0, int MV = 0, int ND = -1>
int eval_span(double u, double v, int nu, int nv, KV_SURFACE* srf, double** out, int np_rt)
{
    if constexpr (ND >= 0) nu = nv = ND;
    const int np = NP > 0 ? NP : np_rt;
    const int mu = MU > 0 ? MU : srf->mu, mv = MV > 0 ? MV : srf->mv, dim = srf->dim;
    const int cap = work.cap;
    KV_SNODE* S = srf->node;
    const double a = *S->u, b = *S->unext->u, c = *S->v, d = *S->vnext->v;
    // Reads the net from the end nearer to u. The differences below divide by U[mu + k - j] - u,
    // where U[mu] is the far end of the span, so in a non-empty span the divisor is at least half
    // the span long. On [0, 1] with u = 0.9 the walk runs backward and the divisor is -0.9, not
    // 0.1.
    const bool back_u = b - u <= u - a;
    const bool back_v = d - v <= v - c;
    double* __restrict U = work.uk;
    double* __restrict V = work.vk;
    double* __restrict net = work.net;
    auto N = [net, cap, np](int k, int l) { return net + (static_cast<size_t>(k) * cap + l) * np; };

    // Knots, in walking order.
    KV_SNODE* x = back_u ? walk(S, mu, true, true) : walk(S, mu - 1, true, false);
    // For mu = 3 and a span starting at knot 5, the forward walk reads knots 3 to 8 and the
    // backward walk 8 to 3. Either way U[2] and U[3] are the ends of the span, and a chain that
    // stops early fails the evaluation.
    for (int i = 0; i < 2 * mu; ++i) {
        if (!x || !x->u) return -1;
        U[i] = *x->u;
        x = back_u ? x->uprev : x->unext;
    }
    x = back_v ? walk(S, mv, false, true) : walk(S, mv - 1, false, false);
    for (int i = 0; i < 2 * mv; ++i) {
        if (!x || !x->v) return -1;
        V[i] = *x->v;
        x = back_v ? x->vprev : x->vnext;
    }
    // Control points, homogeneous.
    KV_SNODE* origin = walk(walk(S, back_u ? mu : 0, true, true), back_v ? mv : 0, false, true);
    const bool to_homog = euclidean(srf);
    KV_SNODE* col = origin;
    for (int k = 0; k <= mu; ++k) {
        KV_SNODE* y = col;
        for (int l = 0; l <= mv; ++l) {
            if (!y || !y->Pw) return -1;
            double* __restrict dst = N(k, l);
            const double* __restrict src = y->Pw;
            // The recurrences are linear in (w x, w) but not in x, so plain coordinates are
            // multiplied by their weight first.
            if (to_homog) {
                const double w = src[dim];
                for (int e = 0; e < dim; ++e) dst[e] = src[e] * w;
                dst[dim] = w;
            } else {
                for (int e = 0; e < np; ++e) dst[e] = src[e];
            }
            y = back_v ? y->vprev : y->vnext;
        }
        // No step is taken after the last column, since the chain may end there.
        if (k < mu) {
            col = back_u ? col->uprev : col->unext;
            if (!col) return -1;
        }
    }

    const double tz = kv_tol_zero;
    const int rows = mv + 1;
    // De Boor in u, on every row.
    for (int j = 1; j <= mu; ++j) {
        for (int k = 0; k <= mu - j; ++k) {
            const double lo = U[j - 1 + k];
            const double den = U[mu + k] - lo;
            // Coinciding knots would divide by 0; taking al = 1 copies the neighbouring column
            // instead. k rises, so N(k + 1) still holds the previous level when N(k) is
            // overwritten.
            const double al = std::fabs(den) < tz ? 1.0 : (u - lo) / den;
            const double be = 1.0 - al;
            double* __restrict p = N(k, 0);
            const double* __restrict q = N(k + 1, 0);
            for (int e = 0; e < rows * np; ++e) p[e] = be * p[e] + al * q[e];
        }
    }
    const int qu = mu < nu ? mu : nu;
    for (int j = 1; j <= qu; ++j) {
        const double scale = static_cast<double>(mu - j + 1);
        // k falls here so that N(k - 1) is still the lower-order value. For a line from 2 to 5
        // over [0, 1] at u = 0.25, de Boor leaves 2.75 and 5, and (5 - 2.75) / 0.75 gives the
        // slope 3.
        for (int k = qu; k >= j; --k) {
            const double den = U[mu + k - j] - u;
            const double f = std::fabs(den) < tz ? 0.0 : scale / den;
            double* __restrict p = N(k, 0);
            const double* __restrict q = N(k - 1, 0);
            for (int e = 0; e < rows * np; ++e) p[e] = f * (p[e] - q[e]);
        }
    }
    // De Boor in v, on the columns the request needs.
    for (int j = 1; j <= mv; ++j) {
        for (int l = 0; l <= mv - j; ++l) {
            const double lo = V[j - 1 + l];
            const double den = V[mv + l] - lo;
            const double al = std::fabs(den) < tz ? 1.0 : (v - lo) / den;
            const double be = 1.0 - al;
            // Columns 0 to qu hold the u derivatives by now; higher ones are leftovers of the u
            // pass and need no work in v.
            for (int k = 0; k <= qu; ++k) {
                double* __restrict p = N(k, l);
                const double* __restrict q = p + np;
                for (int e = 0; e < np; ++e) p[e] = be * p[e] + al * q[e];
            }
        }
    }
    const int qv = mv < nv ? mv : nv;
    for (int j = 1; j <= qv; ++j) {
        const double scale = static_cast<double>(mv - j + 1);
        for (int l = qv; l >= j; --l) {
            const double den = V[mv + l - j] - v;
            const double f = std::fabs(den) < tz ? 0.0 : scale / den;
            for (int k = 0; k <= qu; ++k) {
                double* __restrict p = N(k, l);
                const double* __restrict q = p - np;
                for (int e = 0; e < np; ++e) p[e] = f * (p[e] - q[e]);
            }
        }
    }
    // Orders above the degrees vanish for the homogeneous surface.
    const int top = nu > nv ? nu : nv;
    // Such slots still hold leftovers, so they are cleared before the quotient rule. A rational
    // surface has non-zero partials above its degrees, and the rule builds them in these zeroed
    // slots.
    for (int i = 0; i <= nv; ++i) {
        const int jmax = nu < top - i ? nu : top - i;
        for (int j = 0; j <= jmax; ++j)
            if (j > qu || i > qv) std::memset(N(j, i), 0, sizeof(double) * np);
    }
    // A rational net's slot holds the weight after the coordinates.
    if (rational(srf) && quotient_rule<(NP > 1 ? NP - 1 : 0)>(nu, nv, dim, N) != 0) return -1;
    // The list runs by v order, then u order within it. A null entry skips that result, and the
    // weight is not copied out.
    if (out) {
        int idx = 0;
        for (int i = 0; i <= nv; ++i) {
            const int jmax = nu < top - i ? nu : top - i;
            for (int j = 0; j <= jmax; ++j) {
                double* dst = out[idx++];
                if (dst) std::memcpy(dst, N(j, i), sizeof(double) * dim);
            }
        }
    }
    return nv + 1;
}

// Point only, the common case: no derivative bookkeeping.
template <int NP, int MU = 0, int MV = 0> int eval_span_pt(double u, double v, KV_SURFACE* srf, double* P)
{
    double* out[1] = {P};
    return eval_span<NP, MU, MV>(u, v, 0, 0, srf, out, NP);
}

// Bicubic surfaces, most of the modeller's, and the nets of the quadric
// forms (lines by arcs, arcs by arcs) take unrolled cores.
template <int NP> int eval_span_np(double u, double v, int nu, int nv, KV_SURFACE* srf, double** out)
{
    const int mu = srf->mu, mv = srf->mv;
    // out is tested because the point-only core reads out[0]; without a list the general cores
    // below still run.
    if (nu == 0 && nv == 0 && out) {
        if (mu == 3 && mv == 3) return eval_span_pt<NP, 3, 3>(u, v, srf, out[0]);
        if (mu == 1 && mv == 2) return eval_span_pt<NP, 1, 2>(u, v, srf, out[0]);
        if (mu == 2 && mv == 1) return eval_span_pt<NP, 2, 1>(u, v, srf, out[0]);
        if (mu == 2 && mv == 2) return eval_span_pt<NP, 2, 2>(u, v, srf, out[0]);
        return eval_span_pt<NP>(u, v, srf, out[0]);
    }
    if (mu == 3 && mv == 3) return eval_span<NP, 3, 3>(u, v, nu, nv, srf, out, NP);
    // First and second partials, the Newton steps' requests, in full.
    if (mu == 1 && mv == 2) {
        if (nu == 1 && nv == 1) return eval_span<NP, 1, 2, 1>(u, v, nu, nv, srf, out, NP);
        if (nu == 2 && nv == 2) return eval_span<NP, 1, 2, 2>(u, v, nu, nv, srf, out, NP);
        return eval_span<NP, 1, 2>(u, v, nu, nv, srf, out, NP);
    }
    if (mu == 2 && mv == 1) {
        if (nu == 1 && nv == 1) return eval_span<NP, 2, 1, 1>(u, v, nu, nv, srf, out, NP);
        if (nu == 2 && nv == 2) return eval_span<NP, 2, 1, 2>(u, v, nu, nv, srf, out, NP);
        return eval_span<NP, 2, 1>(u, v, nu, nv, srf, out, NP);
    }
    if (mu == 2 && mv == 2) {
        if (nu == 1 && nv == 1) return eval_span<NP, 2, 2, 1>(u, v, nu, nv, srf, out, NP);
        if (nu == 2 && nv == 2) return eval_span<NP, 2, 2, 2>(u, v, nu, nv, srf, out, NP);
        return eval_span<NP, 2, 2>(u, v, nu, nv, srf, out, NP);
    }
    return eval_span<NP>(u, v, nu, nv, srf, out, NP);
}

int grid_to_list(KV_SPOINT* grid, int nu, int nv, double** list)
{
    const int top = nu > nv ? nu : nv;
    int idx = 0;
    KV_SPOINT* row = grid;
    for (int i = 0; i <= nv; ++i) {
        const int jmax = nu < top - i ? nu : top - i;
        KV_SPOINT* node = row;
        for (int j = 0; j <= jmax; ++j) {
            // A node missing from the grid becomes a null entry, which keeps later positions
            // aligned and which the evaluator skips.
            list[idx++] = node ? node->P : nullptr;
            if (node) node = node->right;
        }
        if (row) row = row->down;
    }
    return idx;
}

}  // namespace

int kv_srf_entry_count(int nu, int nv)
{
    if (nu < 0) nu = 0;
    if (nv < 0) nv = 0;
    // The request is a clipped triangle: (2, 1) has 3 + 2 = 5 entries and (2, 2) has 3 + 2 + 1 =
    // 6. The count is 64-bit and stops at INT32_MAX, so huge orders still compare as too large in
    // the callers.
    const int64_t top = nu > nv ? nu : nv;
    int64_t count = 0;
    for (int64_t i = 0; i <= nv; ++i) {
        count += (nu < top - i ? nu : top - i) + 1;
        if (count > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int>(count);
}

int kv_srf_work_reserve(int mu, int mv)
{
    const int m = mu > mv ? mu : mv;
    // Affects the calling thread's area alone. Four doubles per slot hold a 3-D point with its
    // weight.
    return reserve(m, 4);
}

void kv_srf_work_free()
{
    work.release();
}

int kv_srf_rat_derivs(int nu, int nv, double** rows, int dim)
{
    if (!rows || dim < 1) return -1;
    if (nu < 0) nu = 0;
    if (nv < 0) nv = 0;
    const int top = nu > nv ? nu : nv;
    const int count = kv_srf_entry_count(nu, nv);
    // Later entries read earlier ones, so a list with gaps cannot be used here, unlike the
    // evaluator's output list.
    for (int i = 0; i < count; ++i)
        if (!rows[i]) return -1;
    // Row starts in the list, then entry (j, i) is rows[start[i] + j].
    KV_SCRATCH<64, int> start(static_cast<size_t>(nv) + 1);
    if (!start.data()) return -1;
    // Running sum of the row lengths: for (2, 2) the rows start at 0, 3 and 5, so the mixed
    // partial (1, 1) is rows[4].
    int s = 0;
    for (int i = 0; i <= nv; ++i) {
        start.data()[i] = s;
        s += (nu < top - i ? nu : top - i) + 1;
    }
    int* st = start.data();
    return quotient_rule(nu, nv, dim, [rows, st](int j, int i) { return rows[st[i] + j]; });
}

int kv_eval_srf_span(double u, double v, int nu, int nv, KV_SURFACE* srf, double** outptrs)
{
    if (!srf) return 0;
    // Taken before the span checks, so a procedural surface is not held to them.
    if (srf->props && kv_srf_is_prc(srf)) return kv_srf_prc_eval(u, v, nu, nv, srf, outptrs);
    if (nu < 0) nu = 0;
    if (nv < 0) nv = 0;
    if (kv_srf_entry_count(nu, nv) > KV_SRF_MAX_ENTRIES) return -1;
    KV_SNODE* S = srf->node;
    // The span comes from the cached node, not from u and v. Parameters outside that span are
    // evaluated with its polynomial, which is how points beyond the domain get extrapolated
    // values.
    if (!S || !S->unext || !S->vnext || !S->u || !S->v || !S->unext->u || !S->vnext->v) return -1;
    if (srf->dim < 1 || srf->mu < 1 || srf->mv < 1) return -1;
    const int np = srf->dim + (rational(srf) ? 1 : 0);
    // The net must also have slots for requested orders above the degrees, so the larger of the
    // two sizes it.
    int order = srf->mu > srf->mv ? srf->mu : srf->mv;
    if (nu > order) order = nu;
    if (nv > order) order = nv;
    if (order >= work.cap || np > work.np) {
        if (reserve(order, np) < 0) return -1;
    }
    // Any slot size up to the reserved one will do as the net's stride.
    switch (np) {
    case 3: return eval_span_np<3>(u, v, nu, nv, srf, outptrs);
    case 4: return eval_span_np<4>(u, v, nu, nv, srf, outptrs);
    default: return eval_span<0>(u, v, nu, nv, srf, outptrs, np);
    }
}

// Span location ------------------------------------------------------------------

namespace {

// One direction of the search from x; the span [x, x->next] of the start
// node is non-empty.  Returns the span start, *found 0 when t lies outside.
template <bool U>
KV_SNODE* search_dir(KV_SNODE* x, double t, const double* lo_cell, const double* hi_cell,
                     int* found)
{
    // At a knot the answer depends on the side the walk comes from. With knots 0, 1, 2, 3 and t =
    // 2, a start at [0, 1] ends in [1, 2], while a start at [2, 3] stays there.
    auto next = [](KV_SNODE* n) { return U ? n->unext : n->vnext; };
    auto prev = [](KV_SNODE* n) { return U ? n->uprev : n->vprev; };
    auto knot = [](KV_SNODE* n) { return U ? *n->u : *n->v; };
    const double tmin = *lo_cell, tmax = *hi_cell;
    const double a = knot(x), b = knot(next(x));
    if (t > b) {
        // Past the domain's end the last span is kept and found cleared, so the caller still gets
        // a node to extrapolate from.
        if (b >= tmax) {
            *found = 0;
            return x;
        }
        KV_SNODE* p = next(x);
        for (;;) {
            KV_SNODE* y = next(p);
            if (!y) {
                *found = 0;
                return p;
            }
            const double k = knot(y);
            // On arrival here t is greater than the knot of p, so a knot k >= t makes [p, y]
            // non-empty and repeated knots are stepped over.
            if (k >= t) return p;
            if (k >= tmax) {
                *found = 0;
                return p;
            }
            p = y;
        }
    }
    if (t < a) {
        if (a <= tmin) {
            *found = 0;
            return x;
        }
        KV_SNODE* y = x;
        for (;;) {
            KV_SNODE* p = prev(y);
            if (!p) {
                *found = 0;
                return y;
            }
            const double k = knot(p);
            // Mirror of the upward walk: the knot of y is greater than t, so the first p at or
            // below t starts a non-empty span.
            if (k <= t) return p;
            if (k <= tmin) {
                *found = 0;
                return p;
            }
            y = p;
        }
    }
    return x;
}

// The cached node as a start: it must start a non-empty span of the domain
// in both directions.
bool usable_start(const KV_SURFACE* srf, const KV_SNODE* s)
{
    if (!s || !s->unext || !s->vnext || !s->u || !s->v || !s->unext->u || !s->vnext->v)
        return false;
    const KV_SNODE* n0 = srf->node0;
    const KV_SNODE* nn = srf->noden;
    // Compared by address: nodes with the same knot share one cell, and so runs of equal knots are
    // recognised without a tolerance.
    if (s->u == nn->u || s->v == nn->v) return false;
    if (s->u == s->unext->u || s->v == s->vnext->v) return false;
    // A node beside the domain (knot-only border, or past its end) would
    // answer for parameters it does not hold.
    return *s->u >= *n0->u && *s->u < *nn->u && *s->v >= *n0->v && *s->v < *nn->v;
}

// Whether t lies beyond the spans next to x's (then the span index answers
// sooner than the walk); a guess only, both give the same node.
template <bool U> bool far_from(KV_SNODE* x, double t)
{
    KV_SNODE* n = U ? x->unext : x->vnext;
    if (t > (U ? *n->u : *n->v)) {
        KV_SNODE* nn = U ? n->unext : n->vnext;
        // A missing neighbour counts as far away, which sends the query to the index and not to a
        // walk along an incomplete chain.
        return !nn || !(U ? nn->u : nn->v) || t > (U ? *nn->u : *nn->v);
    }
    if (t < (U ? *x->u : *x->v)) {
        KV_SNODE* p = U ? x->uprev : x->vprev;
        return !p || !(U ? p->u : p->v) || t < (U ? *p->u : *p->v);
    }
    return false;
}

}  // namespace

int kv_srf_find_span(double u, double v, KV_SURFACE* srf)
{
    if (!srf || !domain_ok(srf)) return 0;
    // The last span found is tried first, so neighbouring queries stay cheap. A cached node that
    // no longer qualifies falls back to the domain's corner.
    KV_SNODE* s = usable_start(srf, srf->node) ? srf->node : srf->node0;
    if (!s->unext || !s->vnext || !s->unext->u || !s->vnext->v) return 0;
    int found = 1;
    if (far_from<true>(s, u) || far_from<false>(s, v)) {
        // A null answer from the index leads to the walk below.
        if (KV_SNODE* r = kv_srf_span_lookup(srf, s, u, v, &found)) {
            srf->node = r;
            return found;
        }
    }
    // The v search starts from the node the u search reached, so the final node is right in both
    // directions. It is stored even when found is 0, as the evaluators read it next.
    s = search_dir<true>(s, u, srf->node0->u, srf->noden->u, &found);
    s = search_dir<false>(s, v, srf->node0->v, srf->noden->v, &found);
    srf->node = s;
    return found;
}

int kv_srf_find_span_dir(double u, double v, double du, double dv, KV_SURFACE* srf)
{
    if (!srf) return 0;
    int result = kv_srf_find_span(u, v, srf);
    KV_SNODE* s = srf->node;
    if (!s || !s->unext || !s->vnext) return result;
    const double t = kv_tol_rel;
    const double a = *s->u, b = *s->unext->u;
    // On a span's lower end and heading down, the direction decides which neighbour is meant. At
    // the domain's start there is none, so the span stays and the result is 0.
    if (u < a + t && du < -t) {
        if (s->u == srf->node0->u) {
            result = 0;
        } else {
            // Steps back over the nodes sharing this knot to the last node of the preceding one,
            // the start of a non-empty span.
            KV_SNODE* p = s->uprev;
            while (p && p->uprev && p->u == s->u) p = p->uprev;
            if (p) s = p;
        }
    } else if (u > b - t && du > t) {
        if (s->unext->u == srf->noden->u) {
            result = 0;
        } else {
            // Goes to the last node of the run at the upper knot. With knots 0, 1, 1, 2, u = 1 and
            // du > 0, the span becomes [1, 2] and not the empty one between the two 1s.
            KV_SNODE* n = s->unext;
            while (n->unext && n->unext->u == n->u) n = n->unext;
            s = n;
        }
    }
    // Uses s as moved by the u step, so a direction that leaves through a corner reaches the
    // diagonal neighbour.
    const double c = *s->v, d = *s->vnext->v;
    if (v < c + t && dv < -t) {
        if (s->v == srf->node0->v) {
            result = 0;
        } else {
            KV_SNODE* p = s->vprev;
            while (p && p->vprev && p->v == s->v) p = p->vprev;
            if (p) s = p;
        }
    } else if (v > d - t && dv > t) {
        if (s->vnext->v == srf->noden->v) {
            result = 0;
        } else {
            KV_SNODE* n = s->vnext;
            while (n->vnext && n->vnext->v == n->v) n = n->vnext;
            s = n;
        }
    }
    srf->node = s;
    return result;
}

int kv_srf_locate(KV_SURFACE* srf, double* u, double* v)
{
    if (!srf || !u || !v || !domain_ok(srf)) return 0;
    // The wrapped values are written back through the pointers; callers must evaluate with these,
    // since the span was chosen for them.
    if (srf->formu > 0) kv_wrap_periodic(*srf->node0->u, *srf->noden->u, u);
    if (srf->formv > 0) kv_wrap_periodic(*srf->node0->v, *srf->noden->v, v);
    return kv_srf_find_span(*u, *v, srf);
}

// Evaluation entries ----------------------------------------------------------------

void kv_eval_srf_spt_in_span(double u, double v, int nu, int nv, KV_SURFACE* srf, KV_SPOINT* grid)
{
    if (!srf || !grid) return;
    if (nu < 0) nu = 0;
    if (nv < 0) nv = 0;
    const int count = kv_srf_entry_count(nu, nv);
    if (count > KV_SRF_MAX_ENTRIES) return;
    // The list lives on the stack: the work table would be overwritten by
    // a procedural evaluator that evaluates its base surface.
    double* list[KV_SRF_MAX_ENTRIES];
    grid_to_list(grid, nu, nv, list);
    kv_eval_srf_span(u, v, nu, nv, srf, list);
}

int kv_eval_srf_spt(double u, double v, int nu, int nv, KV_SURFACE* srf, KV_SPOINT* grid)
{
    if (!srf) return 0;
    if (kv_srf_entry_count(nu, nv) > KV_SRF_MAX_ENTRIES) return -1;
    const int found = kv_srf_locate(srf, &u, &v);
    // Location can give up before setting a node, and without one there is nothing to evaluate, so
    // this is a failure and not just an outside parameter.
    if (!srf->node) return -1;
    double* list[KV_SRF_MAX_ENTRIES];
    grid_to_list(grid, nu < 0 ? 0 : nu, nv < 0 ? 0 : nv, list);
    // Without a grid the call locates the span and reports whether the parameters lie inside.
    if (!grid) return found;
    if (kv_eval_srf_span(u, v, nu, nv, srf, list) < 0) return -1;
    return found;
}

int kv_eval_srf_pt(double u, double v, KV_SURFACE* srf, double* P)
{
    if (!srf) return 0;
    // Takes the direct formula, which needs neither a location nor the work area.
    if (kv_srf_is_bilinear(srf)) return kv_eval_bilinear(u, v, srf, P);
    const int fast = kv_srf_poly_eval(u, v, srf, 0, P, nullptr, nullptr);
    // -2 means the fast evaluator did not take the request, and the general path follows. Other
    // values are final.
    if (fast != -2) return fast;
    const int found = kv_srf_locate(srf, &u, &v);
    double* out[1] = {P};
    if (kv_eval_srf_span(u, v, 0, 0, srf, out) < 0) return -1;
    return found;
}

int kv_eval_srf_d1(double u, double v, KV_SURFACE* srf, double* P, double* Pu, double* Pv)
{
    if (!srf) return 0;
    const int fast = kv_srf_poly_eval(u, v, srf, 1, P, Pu, Pv);
    if (fast != -2) return fast;
    const int found = kv_srf_locate(srf, &u, &v);
    // Matches the entry order for (1, 1): three entries, with no mixed partial.
    double* out[3] = {P, Pu, Pv};
    if (kv_eval_srf_span(u, v, 1, 1, srf, out) < 0) return -1;
    return found;
}

int kv_eval_srf_d2(double u, double v, KV_SURFACE* srf, double* P, double* Pu, double* Pv,
                   double* Puu, double* Puv, double* Pvv)
{
    if (!srf) return 0;
    const int found = kv_srf_locate(srf, &u, &v);
    // Entries run through the u orders first, so Puu comes before Pv. Reordering this list would
    // swap results without any error.
    double* out[6] = {P, Pu, Puu, Pv, Puv, Pvv};
    if (kv_eval_srf_span(u, v, 2, 2, srf, out) < 0) return -1;
    return found;
}

int kv_srf_unit_normal(double u, double v, KV_SURFACE* srf, const double* Pu, const double* Pv,
                       const double* Puv, double* N)
{
    if (!srf || !N || !Pu || !Pv) return -1;
    N[0] = N[1] = N[2] = 0.0;
    // The box diagonal gives a length scale for judging whether a partial has vanished; 1 stands
    // in when there is no usable box.
    double diag = 1.0;
    if (srf->box && srf->box->min && srf->box->max && srf->dim >= 3 &&
        srf->box->max[0] >= srf->box->min[0]) {
        const double d = kv_v_dist(srf->box->min, srf->box->max, 3);
        if (d > 0.0) diag = d;
    }
    int code = kv_v_cross_classify(Pu, Pv, N);
    int result;
    if (kv_v_len2(N, 3) != 0.0) {
        kv_v_unit(N, 3);
        result = code != 0 ? 1 : 0;
    } else {
        result = -1;
    }
    if (!domain_ok(srf)) return result;
    const double umin = *srf->node0->u, umax = *srf->noden->u;
    const double vmin = *srf->node0->v, vmax = *srf->noden->v;
    // |Pu| times the parameter range estimates the length travelled across the surface, which
    // makes the test independent of how u is scaled. With diagonal 100 and range 2, Pu counts as
    // vanished at 50 kv_eps10 or less.
    const bool deg_u = kv_eps10 * diag >= kv_v_len(Pu, 3) * (umax - umin);
    const bool deg_v = kv_eps10 * diag >= kv_v_len(Pv, 3) * (vmax - vmin);
    if (!deg_u && !deg_v) return result;
    const double t = kv_tol_rel;
    int side = -1;
    if (srf->poleu || srf->polev) {
        // Sides are numbered 0 for v minimum, 1 for u maximum, 2 for v maximum and 3 for u
        // minimum. The pole flags propose a side, and kv_srf_edge_singular must confirm it.
        if ((srf->polev & 1) && std::fabs(v - vmin) < t)
            side = 0;
        else if ((srf->poleu & 2) && std::fabs(u - umax) < t)
            side = 1;
        else if ((srf->polev & 2) && std::fabs(v - vmax) < t)
            side = 2;
        else if ((srf->poleu & 1) && std::fabs(u - umin) < t)
            side = 3;
        if (side >= 0 && !kv_srf_edge_singular(srf, side)) side = -1;
    }
    if (side < 0) return result;
    // Along a collapsed v side it is Pu that vanishes, along a collapsed u side Pv. If the other
    // partial is the small one, the mixed partial is no substitute and the plain result stands.
    const bool vanishing = side == 0 || side == 2 ? deg_u : deg_v;
    if (!vanishing) return result;
    double mixed[3];
    if (!Puv) {
        double uu = u, vv = v;
        if (srf->formu > 0) kv_wrap_periodic(umin, umax, &uu);
        if (srf->formv > 0) kv_wrap_periodic(vmin, vmax, &vv);
        double* out[6] = {nullptr, nullptr, nullptr, nullptr, mixed, nullptr};
        // Evaluates in the span held by srf->node, so the surface must still be located where Pu
        // and Pv were taken. Entry 4 of a (2, 2) request is the mixed partial.
        if (kv_eval_srf_span(uu, vv, 2, 2, srf, out) < 0) return -1;
        Puv = mixed;
    }
    // Near a collapsed edge the vanishing partial behaves like the mixed one times the distance
    // from that edge. At v minimum Pu is about (v - vmin) Puv, giving Puv x Pv. At v maximum the
    // factor is negative, so the operands swap to keep the normal's sense. The u sides follow by
    // the same argument on Pv.
    switch (side) {
    case 0: code = kv_v_cross_classify(Puv, Pv, N); break;
    case 1: code = kv_v_cross_classify(Puv, Pu, N); break;
    case 2: code = kv_v_cross_classify(Pv, Puv, N); break;
    default: code = kv_v_cross_classify(Pu, Puv, N); break;
    }
    if (kv_v_len2(N, 3) == 0.0) return -1;
    kv_v_unit(N, 3);
    return code != 0 ? 1 : 0;
}

int kv_eval_srf_pt_d1_normal(double u, double v, KV_SURFACE* srf, double* P, double* Pu, double* Pv,
                             double* N)
{
    if (!srf || srf->dim != 3 || !N) return -1;
    double lp[3], lu[3], lv[3];
    // Local vectors replace outputs the caller does not want, because the normal needs both
    // partials regardless.
    if (!P) P = lp;
    if (!Pu) Pu = lu;
    if (!Pv) Pv = lv;
    if (kv_eval_srf_d1(u, v, srf, P, Pu, Pv) < 0) return -1;
    return kv_srf_unit_normal(u, v, srf, Pu, Pv, nullptr, N);
}

int kv_eval_srf_normal(double u, double v, KV_SURFACE* srf, double* N)
{
    return kv_eval_srf_pt_d1_normal(u, v, srf, nullptr, nullptr, nullptr, N);
}

int kv_eval_srf_pt_normal(double u, double v, KV_SURFACE* srf, double* P, double* N)
{
    return kv_eval_srf_pt_d1_normal(u, v, srf, P, nullptr, nullptr, N);
}

int kv_eval_srf_d2_normal(double u, double v, KV_SURFACE* srf, double* P, double* Pu, double* Pv,
                          double* Puu, double* Puv, double* Pvv, double* N)
{
    if (!srf || srf->dim != 3 || !N) return -1;
    double lp[3], lu[3], lv[3], luu[3], luv[3], lvv[3];
    if (!P) P = lp;
    if (!Pu) Pu = lu;
    if (!Pv) Pv = lv;
    if (!Puu) Puu = luu;
    if (!Puv) Puv = luv;
    if (!Pvv) Pvv = lvv;
    if (kv_eval_srf_d2(u, v, srf, P, Pu, Pv, Puu, Puv, Pvv) < 0) return -1;
    // Passing the mixed partial spares a second evaluation at a pole.
    return kv_srf_unit_normal(u, v, srf, Pu, Pv, Puv, N);
}

int kv_eval_srf_mid_normal(KV_SURFACE* srf, double* P, double* N)
{
    if (!srf || !domain_ok(srf)) return -1;
    const double u = 0.5 * (*srf->node0->u + *srf->noden->u);
    const double v = 0.5 * (*srf->node0->v + *srf->noden->v);
    return kv_eval_srf_pt_normal(u, v, srf, P, N);
}

// Other entries -----------------------------------------------------------------------

int kv_srf_is_bilinear(KV_SURFACE* srf)
{
    if (!srf || (srf->stype != 1 && srf->stype != 21)) return 0;
    if (srf->mu != 1 || srf->mv != 1 || srf->nu != 1 || srf->nv != 1 || rational(srf)) return 0;
    return kv_srf_is_prc(srf) ? 0 : 1;
}

int kv_eval_bilinear(double u, double v, KV_SURFACE* srf, double* P)
{
    if (!srf || !srf->node0) return 0;
    KV_SNODE* n00 = srf->node0;
    KV_SNODE* n10 = n00->unext;
    KV_SNODE* n01 = n00->vnext;
    KV_SNODE* n11 = n10 ? n10->vnext : nullptr;
    if (!n10 || !n01 || !n11 || !n00->Pw || !n10->Pw || !n01->Pw || !n11->Pw) return 0;
    if (!n00->u || !n10->u || !n00->v || !n01->v) return 0;
    const double ua = *n00->u, ub = *n10->u, va = *n00->v, vb = *n01->v;
    // Over an empty knot range the raw parameter serves as the fraction, which avoids a division
    // by 0.
    const double s = ub - ua > 0.0 ? (u - ua) / (ub - ua) : u;
    const double t = vb - va > 0.0 ? (v - va) / (vb - va) : v;
    if (P) {
        for (int c = 0; c < srf->dim; ++c)
            P[c] = (1 - s) * (1 - t) * n00->Pw[c] + s * (1 - t) * n10->Pw[c] +
                   (1 - s) * t * n01->Pw[c] + s * t * n11->Pw[c];
    }
    const double tol = kv_tol_rel;
    // P has been computed either way; outside the range, beyond the tolerance, it is an
    // extrapolation and the result is 0.
    return s >= -tol && s <= 1 + tol && t >= -tol && t <= 1 + tol ? 1 : 0;
}

void kv_eval_bibez(double u, double v, int nu, int nv, KV_SURFACE* srf, KV_SPOINT* grid)
{
    if (!srf || !grid || !srf->node0) return;
    if (nu < 0) nu = 0;
    if (nv < 0) nv = 0;
    const int count = kv_srf_entry_count(nu, nv);
    if (count > KV_SRF_MAX_ENTRIES) return;
    KV_SNODE* n0 = srf->node0;
    if (!n0->unext || !n0->vnext || !n0->u || !n0->v || !n0->unext->u || !n0->vnext->v) return;
    const double ua = *n0->u, ub = *n0->unext->u, va = *n0->v, vb = *n0->vnext->v;
    if (kv_srf_is_prc(srf)) {
        if (srf->stype != 102) {
            kv_eval_srf_spt_in_span(u, v, nu, nv, srf, grid);
            return;
        }
        // For this type u and v are fractions of the span: on a span from 2 to 6, 0.25 becomes 3
        // before evaluation.
        kv_eval_srf_spt_in_span(ua + (ub - ua) * u, va + (vb - va) * v, nu, nv, srf, grid);
        const int top = nu > nv ? nu : nv;
        KV_SPOINT* row = grid;
        for (int i = 0; i <= nv && row; ++i, row = row->down) {
            KV_SPOINT* node = row;
            const int jmax = nu < top - i ? nu : top - i;
            for (int j = 0; j <= jmax && node; ++j, node = node->right) {
                if (!node->P) continue;
                // Converts partials in the knot parameters to partials in the span fractions by
                // the chain rule. With ub - ua = 2, Pu doubles and Puu is multiplied by 4.
                const double f = kv_pow_int(ub - ua, j) * kv_pow_int(vb - va, i);
                for (int c = 0; c < srf->dim; ++c) node->P[c] *= f;
            }
        }
        return;
    }
    const int mu = srf->mu, mv = srf->mv, dim = srf->dim;
    const int np = dim + (rational(srf) ? 1 : 0);
    const int top = nu > nv ? nu : nv;
    int order = mu > mv ? mu : mv;
    if (top > order) order = top;
    if (reserve(order, np) < 0) return;
    const int cap = work.cap;
    double* net = work.net;
    auto C = [net, cap, np](int j, int i) { return net + (static_cast<size_t>(j) * cap + i) * np; };
    double s, t, du, dv;
    // Type 102 is evaluated in its own fractions. Otherwise the parameters are reduced to
    // fractions, and du, dv later bring the partials back to knot units.
    if (srf->stype == 102) {
        s = u;
        t = v;
        du = dv = 1.0;
    } else {
        s = (u - ua) / (ub - ua);
        t = (v - va) / (vb - va);
        du = 1.0 / (ub - ua);
        dv = 1.0 / (vb - va);
    }
    // Coefficients, zero beyond the degrees.
    for (int j = 0; j <= order; ++j)
        for (int i = 0; i <= order; ++i) std::memset(C(j, i), 0, sizeof(double) * np);
    KV_SNODE* colnode = n0;
    for (int j = 0; j <= mu; ++j) {
        KV_SNODE* x = colnode;
        for (int i = 0; i <= mv; ++i) {
            if (!x || !x->Pw) return;
            // The stored vectors are power-basis coefficients here, C(j, i) belonging to s^j t^i,
            // and not points of a control net.
            std::memcpy(C(j, i), x->Pw, sizeof(double) * np);
            x = x->vnext;
        }
        colnode = colnode ? colnode->unext : nullptr;
    }
    // Taylor coefficients at (s, t) by repeated Horner steps.
    const int kv_top = nv < mv ? nv : mv;
    // Each pass k settles coefficient k of the expansion about t. For 1 + 2t + 3t^2 at t = 2, the
    // first pass gives 17 in slot 0 and 8 in slot 1, the second turns 8 into 14; value 17, slope
    // 14, and 3 is half the second derivative.
    for (int j = 0; j <= mu; ++j)
        for (int k = 0; k <= kv_top; ++k)
            for (int i = mv; i >= k + 1; --i)
                for (int c = 0; c < np; ++c) C(j, i - 1)[c] += t * C(j, i)[c];
    for (int i = 0; i <= kv_top; ++i) {
        // The u passes stop at the orders wanted for this v order, as the request is a triangle.
        int ku = nu < mu ? nu : mu;
        if (top - i < ku) ku = top - i;
        for (int k = 0; k <= ku; ++k)
            for (int j = mu; j >= k + 1; --j)
                for (int c = 0; c < np; ++c) C(j - 1, i)[c] += s * C(j, i)[c];
    }
    // Coefficients of the request beyond the degrees were zeroed above and
    // never touched; a rational patch divides in the Taylor form, where the
    // product rule needs no binomial factors.
    if (np > dim) {
        const double w = C(0, 0)[dim];
        // A zero weight at the point leaves the caller's grid unwritten.
        if (w == 0.0) return;
        for (int i = 0; i <= nv; ++i) {
            const int jmax = nu < top - i ? nu : top - i;
            for (int j = 0; j <= jmax; ++j) {
                double* d = C(j, i);
                for (int q = 0; q <= i; ++q)
                    for (int p = 0; p <= j; ++p) {
                        if (p == 0 && q == 0) continue;
                        const double f = C(p, q)[dim];
                        if (f == 0.0) continue;
                        const double* e = C(j - p, i - q);
                        for (int c = 0; c < dim; ++c) d[c] -= f * e[c];
                    }
                for (int c = 0; c < dim; ++c) d[c] /= w;
            }
        }
    }
    KV_SPOINT* row = grid;
    for (int i = 0; i <= nv && row; ++i, row = row->down) {
        const int jmax = nu < top - i ? nu : top - i;
        KV_SPOINT* node = row;
        for (int j = 0; j <= jmax && node; ++j, node = node->right) {
            if (!node->P) continue;
            // A Taylor coefficient times j! i! is the partial in the fractions, and the powers of
            // du and dv rescale it. A coefficient of 3 for j = 2 gives 6, and with du = 1/2 it
            // becomes 1.5.
            double f = 1.0;
            for (int k = 2; k <= j; ++k) f *= k;
            for (int k = 2; k <= i; ++k) f *= k;
            f *= kv_pow_int(du, j) * kv_pow_int(dv, i);
            // Limited to polynomial patches, because the division gives a rational patch non-zero
            // partials beyond its degrees.
            const bool beyond = np == dim && (j > mu || i > mv);
            for (int c = 0; c < dim; ++c) node->P[c] = beyond ? 0.0 : f * C(j, i)[c];
        }
    }
}

int kv_srf_rec_unit_normal(KV_SRFPT* rec)
{
    if (!rec || !rec->srf || !rec->uv || !rec->spt || !rec->N || !rec->Pu || !rec->Pv) return 0;
    KV_SURFACE* srf = rec->srf;
    // Both types store power-basis coefficients, which the span evaluator would take for control
    // points. The cross product below reads rec->Pu and rec->Pv, which nothing here fills
    // directly, so they must refer to the vectors of the right and down nodes of rec->spt.
    if (srf->stype == 101 || srf->stype == 102)
        kv_eval_bibez(rec->uv[0], rec->uv[1], 1, 1, srf, rec->spt);
    else
        kv_eval_srf_spt_in_span(rec->uv[0], rec->uv[1], 1, 1, srf, rec->spt);
    kv_v_cross(rec->Pu, rec->Pv, rec->N);
    const double len = kv_v_len(rec->N, 3);
    // The negated test refuses NaN as well. On this return rec->N holds the unscaled cross
    // product.
    if (!(len > kv_eps)) return 0;
    for (int c = 0; c < 3; ++c) rec->N[c] /= len;
    return 1;
}

namespace {

KV_CPOINT* breaks(KV_SURFACE* srf, bool along_u)
{
    if (!srf || !domain_ok(srf)) return nullptr;
    // The loop ends on the address of the last knot's cell, so it relies on equal knots sharing a
    // cell. Knots 0, 1, 1, 2 give the list 0, 1, 2.
    const double* end_cell = along_u ? srf->noden->u : srf->noden->v;
    auto cell = [along_u](KV_SNODE* x) { return along_u ? x->u : x->v; };
    auto next = [along_u](KV_SNODE* x) { return along_u ? x->unext : x->vnext; };
    KV_CPOINT* first = kv_bld_cpoint(nullptr, nullptr, 1);
    if (!first) return nullptr;
    first->P[0] = *cell(srf->node0);
    KV_CPOINT* last = first;
    KV_SNODE* x = srf->node0;
    while (cell(x) != end_cell) {
        // To the last node of the next run of equal knots.
        KV_SNODE* y = next(x);
        if (!y) break;
        while (next(y) && cell(next(y)) == cell(y)) y = next(y);
        x = y;
        KV_CPOINT* p = kv_bld_cpoint(nullptr, last, 1);
        if (!p) {
            // The partial list is freed, so the caller gets a complete list or null. A returned
            // list belongs to the caller.
            kv_cpt_list_free(&first, 1);
            return nullptr;
        }
        p->P[0] = *cell(x);
        last = p;
    }
    return first;
}

}  // namespace

KV_CPOINT* kv_srf_u_breaks(KV_SURFACE* srf)
{
    return breaks(srf, true);
}

KV_CPOINT* kv_srf_v_breaks(KV_SURFACE* srf)
{
    return breaks(srf, false);
}

void kv_srf_uv_from_unit(const double* st, KV_SURFACE* srf, double* uv)
{
    if (!st || !srf || !uv || !domain_ok(srf)) return;
    const double umin = *srf->node0->u, umax = *srf->noden->u;
    const double vmin = *srf->node0->v, vmax = *srf->noden->v;
    // The weighted form returns the ends exactly at fractions 0 and 1, which umin + st (umax -
    // umin) could miss by rounding.
    uv[0] = (1 - st[0]) * umin + st[0] * umax;
    uv[1] = (1 - st[1]) * vmin + st[1] * vmax;
}

int kv_srf_uv_to_unit(double* st, KV_SURFACE* srf, const double* uv)
{
    if (!st || !srf || !uv || !domain_ok(srf)) return 0;
    const double umin = *srf->node0->u, umax = *srf->noden->u;
    const double vmin = *srf->node0->v, vmax = *srf->noden->v;
    int flat = 0;
    // An empty range has no fraction; the middle is reported and the result 1 tells the caller.
    // Over [2, 6] a u of 3 gives 0.25.
    if (umax - umin == 0.0) {
        st[0] = 0.5;
        flat = 1;
    } else {
        st[0] = (uv[0] - umin) / (umax - umin);
    }
    if (vmax - vmin == 0.0) {
        st[1] = 0.5;
        flat = 1;
    } else {
        st[1] = (uv[1] - vmin) / (vmax - vmin);
    }
    return flat;
}
