// kv_fit_eval.cpp: cubic B-splines fitted to an evaluated curve.
#include "kv/construct/fit/kv_fit_eval.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/kv_vtol.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

// The cubic's point P and derivative D at a (either may be null), n
// coordinates.  The closest-point searches call it several times for every
// fitted sample: with n fixed (N > 0) the compiler lays the loops out.
template <int N>
__attribute__((always_inline)) inline void subdiv(int n_, const double* P0, const double* P1, const double* P2,
                                                  const double* P3, double a, double* P, double* D)
{
    const int n = N > 0 ? N : n_;
    // The ends and the middle have closed forms. At the ends P is the control point itself, free
    // of the rounding of the general steps, and D is three times the handle there.
    if (a == 0.0) {
        for (int i = 0; i < n; ++i) {
            if (P) P[i] = P0[i];
            if (D) D[i] = 3.0 * (P1[i] - P0[i]);
        }
        return;
    }
    if (a == 1.0) {
        for (int i = 0; i < n; ++i) {
            if (P) P[i] = P3[i];
            if (D) D[i] = 3.0 * (P3[i] - P2[i]);
        }
        return;
    }
    // Weights 1, 3, 3, 1 over 8: the coordinates 0, 1, 2, 3 give (0 + 3 + 6 + 3) / 8 = 1.5 and the
    // derivative 0.75 * (3 + 2 - 1 - 0) = 3.
    if (a == 0.5) {
        for (int i = 0; i < n; ++i) {
            if (P) P[i] = (P0[i] + 3.0 * P1[i] + 3.0 * P2[i] + P3[i]) / 8.0;
            if (D) D[i] = 0.75 * (P3[i] + P2[i] - P1[i] - P0[i]);
        }
        return;
    }
    // De Casteljau's scheme: r0 and r1 are the last pair before the point, so one pass yields both
    // the point between them and the derivative, three times their difference.
    const double b = 1.0 - a;
    for (int i = 0; i < n; ++i) {
        const double q0 = b * P0[i] + a * P1[i];
        const double q1 = b * P1[i] + a * P2[i];
        const double q2 = b * P2[i] + a * P3[i];
        const double r0 = b * q0 + a * q1;
        const double r1 = b * q1 + a * q2;
        if (P) P[i] = b * r0 + a * r1;
        if (D) D[i] = 3.0 * (r1 - r0);
    }
}

// |B(t) - X|^2 and its half derivative (B - X) . B'.
struct BEZ4 {
    int n;
    const double* P[4];
    const double* X;
};

// bez_q for n = N coordinates (N <= 16).
template <int N>
double bez_q_n(const BEZ4& b, double t, double* g)
{
    double B[N], D[N];
    subdiv<N>(N, b.P[0], b.P[1], b.P[2], b.P[3], t, B, D);
    double q = 0.0, h = 0.0;
    for (int i = 0; i < N; ++i) {
        const double r = B[i] - b.X[i];
        q += r * r;
        h += r * D[i];
    }
    if (g) *g = h;
    return q;
}

double bez_q(const BEZ4& b, double t, double* g)
{
    // The fitted curves' components: points, (u, v) points.
    if (b.n == 3) return bez_q_n<3>(b, t, g);
    if (b.n == 2) return bez_q_n<2>(b, t, g);
    double B[16], D[16];
    double q = 0.0, h = 0.0;
    // Coordinates in chunks of 16 keep the work on the stack for any n.
    for (int o = 0; o < b.n; o += 16) {
        // The last chunk may be short: n = 20 is done as 16 and 4, with both sums running on
        // across the chunks.
        const int m = std::min(16, b.n - o);
        kv_cubic_subdiv(m, b.P[0] + o, b.P[1] + o, b.P[2] + o, b.P[3] + o, t, B, D);
        for (int i = 0; i < m; ++i) {
            const double r = B[i] - b.X[o + i];
            q += r * r;
            h += r * D[i];
        }
    }
    if (g) *g = h;
    return q;
}

// |B'(t)|^2 for n = N coordinates, summed as kv_v_dot sums (long double,
// rounded once).
template <int N>
double bez_d1_norm2_n(const BEZ4& b, double t)
{
    double D[N];
    subdiv<N>(N, b.P[0], b.P[1], b.P[2], b.P[3], t, nullptr, D);
    long double s = 0;
    for (int i = 0; i < N; ++i) s += static_cast<long double>(D[i]) * D[i];
    return 0.0 + static_cast<double>(s);
}

double bez_d1_norm2(const BEZ4& b, double t)
{
    if (b.n == 3) return bez_d1_norm2_n<3>(b, t);
    if (b.n == 2) return bez_d1_norm2_n<2>(b, t);
    double D[16];
    double s = 0.0;
    for (int o = 0; o < b.n; o += 16) {
        const int m = std::min(16, b.n - o);
        kv_cubic_subdiv(m, b.P[0] + o, b.P[1] + o, b.P[2] + o, b.P[3] + o, t, nullptr, D);
        s += kv_v_dot(D, D, m);
    }
    return s;
}

// bez_q with |B'(t)|^2 (as bez_d1_norm2 gives it) from the same
// subdivision: the closest-point Newton wants both at every point it keeps.
template <int N>
double bez_q_d2_n(const BEZ4& b, double t, double* g, double* d2)
{
    double B[N], D[N];
    subdiv<N>(N, b.P[0], b.P[1], b.P[2], b.P[3], t, B, D);
    double q = 0.0, h = 0.0;
    long double s = 0;
    for (int i = 0; i < N; ++i) {
        const double r = B[i] - b.X[i];
        q += r * r;
        h += r * D[i];
        s += static_cast<long double>(D[i]) * D[i];
    }
    *g = h;
    *d2 = 0.0 + static_cast<double>(s);
    return q;
}

double bez_q_d2(const BEZ4& b, double t, double* g, double* d2)
{
    if (b.n == 3) return bez_q_d2_n<3>(b, t, g, d2);
    if (b.n == 2) return bez_q_d2_n<2>(b, t, g, d2);
    // Other sizes pay for two subdivisions here, one for the distance terms and one for the
    // squared derivative.
    const double q = bez_q(b, t, g);
    *d2 = bez_d1_norm2(b, t);
    return q;
}

// The accumulator of accepted segments: general mode keeps the control
// points of the chain without its junctions and one knot per joint;
// the intersection mode keeps whole Bezier segments.
struct ACCUM {
    // In general mode the first segment adds 4 points and a later one 2, so three segments hold 8;
    // in the intersection mode they hold 12. Either way cap * 4 points suffice.
    double* pts = nullptr;   // cap * 4 points of D doubles
    double* knots = nullptr; // cap + 1
    int nseg = 0;
    int npts = 0;
    int cap = 0;
    int D = 0;
    int x3 = 0;
    // The next segment's knot span is derived from this in kv_fit_seg_store.
    double tail2 = 0.0;  // squared last handle of the latest segment
};
// The one chain under construction, shared by the store, count and assemble functions.
// kv_fit_crv_evaluator empties it before and after a fit, so test and eval callbacks must not
// start another fit while one is running.
ACCUM g_acc;

constexpr int kGrow = 32;

int accum_grow()
{
    // Both new arrays are obtained before the old ones are released, so a failed allocation leaves
    // the stored chain as it was.
    const int cap = g_acc.cap + kGrow;
    double* pts = static_cast<double*>(kv_alloc_array(size_t(cap) * 4 * g_acc.D, sizeof(double)));
    double* kn = static_cast<double*>(kv_alloc_array(size_t(cap) + 1, sizeof(double)));
    if (!pts || !kn) {
        kv_free(&pts, 0);
        kv_free(&kn, 0);
        return -1;
    }
    if (g_acc.pts) std::memcpy(pts, g_acc.pts, sizeof(double) * size_t(g_acc.npts) * g_acc.D);
    if (g_acc.knots) std::memcpy(kn, g_acc.knots, sizeof(double) * (size_t(g_acc.nseg) + 1));
    kv_free(&g_acc.pts, 0);
    kv_free(&g_acc.knots, 0);
    g_acc.pts = pts;
    g_acc.knots = kn;
    g_acc.cap = cap;
    return 0;
}

// What stays the same through the recursion of fit_span, except that max_depth may be raised once
// and heap_failed may be set on the way.
struct FIT {
    KV_FIT_TEST_FN test;
    KV_FIT_EVAL_FN eval;
    void* data;
    int c;
    const int* dims;
    const double* lo;
    const double* hi;
    int max_depth;
    int D;
    int x3;
    // First coordinate of each component within a point of D doubles: dims 3, 2, 2 give 0, 3, 5.
    // The 64 entries are the reason for the limit on c in kv_fit_crv_evaluator.
    int off[64];
    bool heap_failed;
};

// Work of one span: the segment, samples 1 to 6, a segment point and the
// local parameters of samples 0 to 2 per component.
struct WORK {
    double* seg;
    double* st[7];
    double* sp[7];
    double* sd[7];
    double* pt;
    double* s[3];
};

size_t work_size(int c, int D)
{
    // Must agree with what work_carve hands out: segment, six samples of c parameters, point and
    // derivative, the segment point and three parameter rows. For c = 3 and D = 7 that is 28 + 102
    // + 7 + 9 = 146 doubles.
    return size_t(4 * D + 6 * (c + 2 * D) + D + 3 * c);
}

void work_carve(double* w, int c, int D, WORK* k)
{
    k->seg = w;
    w += 4 * D;
    // Entry 0 stays unset because sample 0 is the caller's middle point, which has its own
    // storage.
    for (int i = 1; i <= 6; ++i) {
        k->st[i] = w;
        w += c;
        k->sp[i] = w;
        w += D;
        k->sd[i] = w;
        w += D;
    }
    k->pt = w;
    w += D;
    for (int i = 0; i < 3; ++i) {
        k->s[i] = w;
        w += c;
    }
}

// The segment's points nearest the sample, component by component, in
// the local interval of the sample; then the caller's test.
int test_sample(FIT& f, WORK& k, int depth, int idx, const double* X)
{
    const double* seg = k.seg;
    const int D = f.D;
    for (int j = 0; j < f.c; ++j) {
        double a = 0.0, b = 1.0;
        const double s0 = k.s[0][j];
        // Samples 0 to 2 leave their segment parameters in k.s, and these bound the search for the
        // later ones. With sample 0 at 0.48 and sample 1 at 0.25, sample 3 is sought in [0.25,
        // 0.48] and sample 5 in [0, 0.25]. Samples must therefore be tested in index order.
        switch (idx) {
        case 1: b = s0; break;
        case 2: a = s0; break;
        case 3: a = std::min(k.s[1][j], s0), b = std::max(k.s[1][j], s0); break;
        case 4: a = std::min(s0, k.s[2][j]), b = std::max(s0, k.s[2][j]); break;
        case 5: b = k.s[1][j]; break;
        case 6: a = k.s[2][j]; break;
        default: break;
        }
        const int o = f.off[j], n = f.dims[j];
        double t = 0.5 * (a + b);
        // The negative bound asks for the nearest point instead of stopping at the first one
        // within a distance. If the search fails, the middle of the interval serves as the
        // parameter.
        const int r = kv_bez_closest_t(n, seg + o, seg + D + o, seg + 2 * D + o, seg + 3 * D + o,
                                       a, b, X + o, -1.0, kv_sqrt_eps, 8, &t);
        if (r < 0) t = 0.5 * (a + b);
        if (idx < 3) k.s[idx][j] = t;
        kv_cubic_subdiv(n, seg + o, seg + D + o, seg + 2 * D + o, seg + 3 * D + o, t, k.pt + o,
                        nullptr);
    }
    // The test sees the whole point only after all components have been placed in k.pt; a nonzero
    // answer rejects the sample.
    return f.test(depth, f.max_depth, f.data, f.c, f.dims, X, k.pt) != 0;
}

int store(FIT& f, const double* seg, const KV_FIT_PT* s, const KV_FIT_PT* e)
{
    // The knots follow the parameter of the first component alone.
    if (kv_fit_seg_store(seg, s->t[0], e->t[0]) != 0) {
        f.heap_failed = true;
        return -1;
    }
    return 0;
}

int fit_span(FIT& f, const KV_FIT_PT* s, const KV_FIT_PT* m, const KV_FIT_PT* e, int depth)
{
    // Builds one segment over s..e, compares it with up to seven samples, then either stores it or
    // recurses into the halves. Returns 0 when the span passed, -1 on heap failure, 1 when a half
    // did not pass, otherwise the code of a segment stored in spite of a problem: 1 to 7 for the
    // rejecting sample plus one, 8 or 9 for a failed build, 10 for a failed evaluation.
    const int c = f.c, D = f.D;
    // Room for c = 6 and D = 16 in the layout of work_size; larger work goes to the heap, so that
    // deep recursion does not take more stack.
    double local[4 * 16 + 6 * (6 + 32) + 16 + 3 * 6];
    double* heap = nullptr;
    double* w = local;
    if (D >= 16 || c > 6) {
        heap = static_cast<double*>(kv_alloc_array(work_size(c, D), sizeof(double)));
        if (!heap) {
            f.heap_failed = true;
            return -1;
        }
        w = heap;
    }
    WORK k;
    work_carve(w, c, D, &k);
    int code = 0;
    bool accept = false;
    if (kv_fit_seg_build(c, f.dims, f.x3, f.lo, f.hi, s, m, e, k.seg) != 0) {
        // A failed build at the top with no depth allowed buys one level of splitting. At the
        // depth limit no split is left, so the segment is taken without sampling, with code 8 down
        // to depth 2 and 9 below that.
        if (depth == 0 && f.max_depth == 0) f.max_depth = 1;
        if (depth >= f.max_depth) {
            code = depth > 2 ? 9 : 8;
            accept = true;
        }
    }
    KV_FIT_PT smp[7];
    smp[0] = *m;
    for (int i = 1; i <= 6; ++i) smp[i] = KV_FIT_PT{k.st[i], k.sp[i], k.sd[i]};
    // Row i names the two points whose parameters sample i halves. For a span 0..1 with its middle
    // at 0.5, samples 1 to 6 lie at 0.25, 0.75, 0.375, 0.625, 0.125 and 0.875. Rows 3 to 6 refer
    // to samples 1 and 2, which must be evaluated first.
    const KV_FIT_PT* ends[7][2] = {{s, e},          {s, m},          {m, e},         {&smp[1], m},
                                   {m, &smp[2]},    {s, &smp[1]},    {&smp[2], e}};
    // The intersection mode checks only the middle and the quarter points.
    const int last = f.x3 ? 2 : 6;
    for (int i = 0; i <= last && !accept; ++i) {
        if (i > 0) {
            for (int j = 0; j < c; ++j) k.st[i][j] = 0.5 * (ends[i][0]->t[j] + ends[i][1]->t[j]);
            if (f.eval(depth, f.max_depth, f.data, c, f.dims, ends[i][0], ends[i][1], k.st[i],
                       k.sp[i], k.sd[i]) < 0) {
                // Code 10 lies above the codes that lead to a split, so the segment is stored as
                // it stands and the failure is reported in the result.
                code = 10;
                break;
            }
        }
        // A rejection among samples 0-2 still evaluates 1 and 2: they are
        // the middles of the halves.
        if (code != 0) {
            if (i >= 2) break;
            continue;
        }
        if (test_sample(f, k, depth, i, smp[i].P)) {
            code = i + 1;
            if (i >= 2) break;
        }
    }
    int r = code;
    if (!accept && code != 0 && code <= 8 && depth < f.max_depth) {
        // The left half goes first because kv_fit_seg_store appends in order along the curve.
        // Samples 1 and 2 become the middles of the halves and live in this call's work space, so
        // that space is released only after both calls.
        const int r1 = fit_span(f, s, &smp[1], m, depth + 1);
        const int r2 = f.heap_failed ? -1 : fit_span(f, m, &smp[2], e, depth + 1);
        r = (r1 != 0 || r2 != 0) ? 1 : 0;
    } else if (store(f, k.seg, s, e) != 0) {
        r = -1;
    }
    kv_free(&heap, 0);
    return f.heap_failed ? -1 : r;
}

bool knots_complete(KV_SPLINE* bs)
{
    // Nodes can hang on either side of node0, so both directions are walked.
    for (KV_NODE* nd = bs->node0; nd; nd = nd->next)
        if (!nd->t) return false;
    for (KV_NODE* nd = bs->node0; nd; nd = nd->prev)
        if (!nd->t) return false;
    return true;
}

// One open cubic of 2k - 1 spans (double interior knots) whose control
// points are npts points of n doubles at stride D in pts.
KV_SPLINE* build_chain(int n, int k, const double* kn, const double* pts, int stride)
{
    // k segments without their junctions take 2k + 2 points. For k = 3 that is 8 points, the last
    // at index 7, and 5 spans, two of which have zero length at the double knots.
    KV_SPLINE* bs = kv_bld_bs(n, nullptr, nullptr, KV_BS_GENERAL, 3, 2 * k - 1, 0, 0);
    if (!bs) return nullptr;
    kv_set_node_first(bs, kn[0], pts, 1.0);
    int p = 1;
    for (int i = 1; i <= k; ++i) {
        kv_set_node_next(bs, &kn[i], pts + size_t(p++) * stride, 1.0);
        kv_set_node_next(bs, nullptr, pts + size_t(p++) * stride, 1.0);
    }
    // p is now 2k + 1, the index of the last point; the comparison of first and last point below
    // relies on it.
    kv_set_node_next(bs, nullptr, pts + size_t(p) * stride, 1.0);
    if (!knots_complete(bs)) {
        kv_bs_free(&bs);
        return nullptr;
    }
    bs->node = bs->node0;
    if (kv_v_same_rel(pts, pts + size_t(p) * stride, n)) bs->form = 1;
    if (kv_bs_set_box(bs) != 0) kv_bs_free(&bs);
    return bs;
}

void free_out(int c, KV_SPLINE** out)
{
    // Entries not built yet must be null, which kv_fit_crv_evaluator sees to before it assembles;
    // other callers of the assemble functions have to do the same.
    for (int j = 0; j < c; ++j) kv_bs_free(&out[j]);
}

}  // namespace

void kv_cubic_subdiv(int n, const double* P0, const double* P1, const double* P2,
                     const double* P3, double a, double* P, double* D)
{
    subdiv<0>(n, P0, P1, P2, P3, a, P, D);
}

double kv_bez_handle_len(int n, const double* T, const double* C, double d)
{
    // T must have unit length and d be the length of the chord C, not zero, so that tc / d is the
    // cosine of the angle between them. For d = 3 a tangent along the chord gives a handle of 1,
    // at 60 degrees 1.75 and at a right angle 2; turned further back, it stays at 2.
    const double tc = kv_v_dot(T, C, n);
    if (tc < 0.0) return 2.0 * d / 3.0;
    const double c = tc / d;
    return d * (2.0 - c * c) / 3.0;
}

int kv_set_cub_bez_2pt_tan(int n, const double* P0, const double* T0, const double* P3,
                           const double* T3, double* P1, double* P2)
{
    if (n <= 0) return -1;
    double C[16];
    double d2 = 0.0;
    for (int i = 0; i < n; ++i) {
        const double x = P3[i] - P0[i];
        if (i < 16) C[i] = x;
        d2 += x * x;
    }
    // Coincident ends have no chord to measure the tangents against: the handles collapse onto the
    // ends and the result is 1.
    if (d2 == 0.0) {
        for (int i = 0; i < n; ++i) P1[i] = P0[i], P2[i] = P3[i];
        return 1;
    }
    const double d = std::sqrt(d2);
    double h0, h3;
    if (n <= 16) {
        h0 = kv_bez_handle_len(n, T0, C, d);
        h3 = kv_bez_handle_len(n, T3, C, d);
    } else {
        // The same length rule as kv_bez_handle_len, with the chord recomputed on the fly because
        // C holds 16 coordinates only.
        double t0c = 0.0, t3c = 0.0;
        for (int i = 0; i < n; ++i) {
            t0c += T0[i] * (P3[i] - P0[i]);
            t3c += T3[i] * (P3[i] - P0[i]);
        }
        h0 = t0c < 0.0 ? 2.0 * d / 3.0 : d * (2.0 - (t0c / d) * (t0c / d)) / 3.0;
        h3 = t3c < 0.0 ? 2.0 * d / 3.0 : d * (2.0 - (t3c / d) * (t3c / d)) / 3.0;
    }
    for (int i = 0; i < n; ++i) {
        P1[i] = P0[i] + h0 * T0[i];
        // Both tangents point forward along the curve, so the second handle is taken off the end.
        // From (0, 0) to (3, 0) with tangents (1, 0) and (0, 1) the inner points are (1, 0) and
        // (3, -2).
        P2[i] = P3[i] - h3 * T3[i];
    }
    return 0;
}

int kv_bez_handle_scale(const double* P0, const double* P1, const double* P2, const double* P3,
                        double t, const double* M, double* k, int n)
{
    // Least squares for a common factor k on both handles that brings the point at t closest to M.
    // a0 and a3 weigh the ends as if the handles were zero, and o is what the handles add. For (0,
    // 0), (0, 1), (3, 1), (3, 0), t = 0.5 and M = (1.5, 0.9), o is (0, 0.75) and k = 0.675 /
    // 0.5625 = 1.2.
    const double s = 1.0 - t, e = 3.0 * t * s;
    const double a0 = s * s * s + 3.0 * t * s * s, a3 = t * t * t + 3.0 * t * t * s;
    double num = 0.0, den = 0.0;
    for (int i = 0; i < n; ++i) {
        const double o = e * (t * (P2[i] - P3[i]) + s * (P1[i] - P0[i]));
        num += o * (M[i] - a0 * P0[i] - a3 * P3[i]);
        den += o * o;
    }
    // The handles add nothing at t, or cancel each other there, so no factor can move the point.
    if (den == 0.0) return -1;
    *k = num / den;
    return 0;
}

int kv_bez_hermite_mid(int n, const double* P0, const double* T0, const double* P3,
                       const double* T3, const double* M, double* P1, double* P2)
{
    if (n < 1) return -2;
    if (kv_set_cub_bez_2pt_tan(n, P0, T0, P3, T3, P1, P2) != 0) return -1;
    double t = 0.5;
    // The foot of M on the first guess decides at which parameter the handles are adjusted.
    if (kv_bez_closest_t(n, P0, P1, P2, P3, 0.0, 1.0, M, -1.0, kv_sqrt_eps, 8, &t) == -2)
        return -1;
    // Close to an end the handles hardly move the curve, and the factor would be badly determined.
    t = std::clamp(t, 0.1, 0.9);
    double k = 1.0;
    // Factors outside 0.25 to 1.5 would distort the segment, and those next to 1 change nothing
    // worth having; in both cases the first handles stand and the result is still 0.
    if (kv_bez_handle_scale(P0, P1, P2, P3, t, M, &k, n) == 0 && k >= 0.25 && k <= 1.5 &&
        std::fabs(1.0 - k) > kv_sqrt_eps) {
        for (int i = 0; i < n; ++i) {
            P1[i] = P0[i] + k * (P1[i] - P0[i]);
            P2[i] = P3[i] + k * (P2[i] - P3[i]);
        }
    }
    return 0;
}

double kv_bez_closest_t_brent(int n, const double* P0, const double* P1, const double* P2,
                              const double* P3, double a, double b, double x, const double* X,
                              double tol, int max_steps)
{
    // Brent's minimisation with derivatives. x is the best parameter so far, w the second best, v
    // the one before; a and b enclose the minimum. The start x must lie in [a, b].
    const BEZ4 bz{n, {P0, P1, P2, P3}, X};
    double dx, dw, dv, du;
    double fx = bez_q(bz, x, &dx);
    double w = x, v = x, fw = fx, fv = fx;
    dw = dv = dx;
    double d = 0.0, e = 0.0;
    for (int it = 0; it < max_steps; ++it) {
        const double xm = 0.5 * (a + b);
        const double tol1 = tol * std::fabs(x) + 1e-10, tol2 = 2.0 * tol1;
        if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a)) break;
        bool bisect = true;
        if (std::fabs(e) > tol1) {
            // Twice the bracket length is a step that leaves the bracket, so a secant that cannot
            // be formed, as in the first round where w and v equal x, fails the checks below.
            double d1 = 2.0 * (b - a), d2 = d1;
            if (dw != dx) d1 = (w - x) * dx / (dx - dw);
            if (dv != dx) d2 = (v - x) * dx / (dx - dv);
            const double u1 = x + d1, u2 = x + d2;
            const bool ok1 = (a - u1) * (u1 - b) > 0.0 && dx * d1 <= 0.0;
            const bool ok2 = (a - u2) * (u2 - b) > 0.0 && dx * d2 <= 0.0;
            const double olde = e;
            e = d;
            if (ok1 || ok2) {
                d = (ok1 && ok2) ? (std::fabs(d1) < std::fabs(d2) ? d1 : d2) : (ok1 ? d1 : d2);
                // A secant step counts only when it is at most half the step before last;
                // otherwise the bracket is halved, which keeps the search from stalling.
                if (std::fabs(d) <= std::fabs(0.5 * olde)) {
                    const double u = x + d;
                    if (u - a < tol2 || b - u < tol2) d = std::copysign(tol1, xm - x);
                    bisect = false;
                }
            }
        }
        if (bisect) {
            // The slope at x tells on which side the minimum lies; halve that part.
            e = dx >= 0.0 ? a - x : b - x;
            d = 0.5 * e;
        }
        double u, fu;
        if (std::fabs(d) >= tol1) {
            u = x + d;
            fu = bez_q(bz, u, &du);
        } else {
            // Never evaluate closer than tol1 to x, where rounding would decide. If even this
            // smallest step downhill goes up, x is the minimum.
            u = x + std::copysign(tol1, d);
            fu = bez_q(bz, u, &du);
            if (fu > fx) break;
        }
        // The better of x and u stays inside the bracket and the other becomes its end.
        if (fu <= fx) {
            if (u >= x) a = x;
            else b = x;
            v = w, fv = fw, dv = dw;
            w = x, fw = fx, dw = dx;
            x = u, fx = fu, dx = du;
        } else {
            if (u < x) a = u;
            else b = u;
            if (fu <= fw || w == x) {
                v = w, fv = fw, dv = dw;
                w = u, fw = fu, dw = du;
            } else if (fu < fv || v == x || v == w) {
                v = u, fv = fu, dv = du;
            }
        }
    }
    return x;
}

int kv_bez_closest_t(int n, const double* P0, const double* P1, const double* P2,
                     const double* P3, double lo, double hi, const double* X, double bound,
                     double tol, int max_steps, double* t)
{
    // The start value must already lie in [lo, hi]; bad arguments give -1 and leave *t alone.
    if (!t || n < 1 || lo < 0.0 || hi > 1.0 || lo > hi || *t < lo || *t > hi) return -1;
    const BEZ4 bz{n, {P0, P1, P2, P3}, X};
    const int steps = std::max(5, max_steps);
    // With a bound the search stops at the first point within it; -1 marks a search for the
    // nearest point.
    const double b2 = bound >= 0.0 ? bound * bound : -1.0;
    double g;
    if (bound >= 0.0) {
        if (bez_q(bz, lo, nullptr) <= b2) return *t = lo, 1;
        if (bez_q(bz, hi, nullptr) <= b2) return *t = hi, 1;
    }
    double x = *t;
    double d2;
    double q = bez_q_d2(bz, x, &g, &d2);
    if (x == lo && g >= 0.0) return 1;
    double a = lo, b = hi;
    for (int it = 0; it < steps; ++it) {
        if (b2 >= 0.0 && q <= b2) return *t = x, 1;
        // A positive half derivative means that the distance grows with t, so the foot lies to the
        // left of x.
        if (g > 0.0) b = x;
        else if (g < 0.0) a = x;
        else return *t = x, b2 < 0.0 ? 1 : 0;
        if (b - a < tol) return *t = x, b2 < 0.0 ? 1 : 0;
        double xn = 0.5 * (a + b);
        if (d2 > 0.0) {
            // Newton without the second derivative of the curve. On a straight 0, 1, 2, 3 with X =
            // 1, x = 0.5 gives g = 1.5 and d2 = 9, and the step lands on 1/3 at once. A step out
            // of the bracket, or a zero derivative, falls back to halving.
            xn = x - g / d2;
            if (xn <= a || xn >= b) xn = 0.5 * (a + b);
        }
        double gn, d2n;
        const double qn = bez_q_d2(bz, xn, &gn, &d2n);
        // Newton brought no gain, so Brent takes over within the bracket found so far. If that
        // ends farther away, or with a value that does not compare, *t keeps the best Newton
        // parameter and the result is -2.
        if (qn >= q) {
            const double y = kv_bez_closest_t_brent(n, P0, P1, P2, P3, a, b, x, X, tol, 100);
            const double qy = bez_q(bz, y, nullptr);
            if (!(qy <= q)) return *t = x, -2;
            *t = y;
            return b2 < 0.0 || qy <= b2 ? 1 : 0;
        }
        const bool small = std::fabs(xn - x) < tol;
        x = xn, q = qn, g = gn, d2 = d2n;
        if (small) return *t = x, b2 < 0.0 || q <= b2 ? 1 : 0;
    }
    *t = x;
    // The steps ran out: without a bound this gives 0, although *t holds the last parameter
    // reached.
    return b2 >= 0.0 && q <= b2 ? 1 : 0;
}

int kv_fit_seg_build(int c, const int* dims, int x3, const double* lo, const double* hi,
                     const KV_FIT_PT* start, const KV_FIT_PT* mid, const KV_FIT_PT* end,
                     double* seg)
{
    int D = 0;
    for (int j = 0; j < c; ++j) D += dims[j];
    double* P0 = seg;
    double* P1 = seg + D;
    double* P2 = seg + 2 * D;
    double* P3 = seg + 3 * D;
    std::memcpy(P0, start->P, sizeof(double) * D);
    std::memcpy(P3, end->P, sizeof(double) * D);
    int fail = 0;
    // In general mode all coordinates form one vector with common handle lengths; in the
    // intersection mode each component gets its own.
    const int parts = x3 ? c : 1;
    for (int j = 0, o = 0; j < parts; ++j) {
        const int n = x3 ? dims[j] : D;
        if (kv_bez_hermite_mid(n, P0 + o, start->D + o, P3 + o, end->D + o, mid->P + o, P1 + o,
                               P2 + o) != 0) {
            // Inner points at the thirds of the chord make a straight segment of even speed. The
            // caller still gets a complete segment along with the failure result.
            for (int i = o; i < o + n; ++i) {
                P1[i] = (2.0 * P0[i] + P3[i]) / 3.0;
                P2[i] = (P0[i] + 2.0 * P3[i]) / 3.0;
            }
            fail = 1;
        }
        o += n;
    }
    if (!lo && !hi) return fail ? -1 : 0;
    // Component of each coordinate: a shortened handle is the component's.
    bool shortened = false;
    // Scales the whole handle of the component, not just the offending coordinate, so the tangent
    // direction is kept.
    auto shorten = [&](double* H, const double* E, int i, double f) {
        int o = 0, j = 0;
        while (o + dims[j] <= i) o += dims[j++];
        for (int q = o; q < o + dims[j]; ++q) H[q] = E[q] + f * (H[q] - E[q]);
        shortened = true;
    };
    const double min_f = 1.0 / 16.0;
    for (int i = 0; i < D; ++i) {
        for (int h = 0; h < 2; ++h) {
            double* H = h ? P2 : P1;
            const double* E = h ? P3 : P0;
            // Only an end strictly inside the range can have its handle shortened. With lo = 0, E
            // = 1 and H = -3 the factor is 1 / 4, which puts H exactly on 0. A handle that would
            // need a factor of 1/16 or less is left as it is.
            if (lo && H[i] < lo[i] && E[i] > lo[i]) {
                const double f = (E[i] - lo[i]) / (E[i] - H[i]);
                if (f > min_f) shorten(H, E, i, f);
            }
            if (hi && H[i] > hi[i] && E[i] < hi[i]) {
                const double f = (hi[i] - E[i]) / (H[i] - E[i]);
                if (f > min_f) shorten(H, E, i, f);
            }
        }
    }
    if (shortened) {
        // Shortening can make neighbouring control points of a component coincide, measured
        // against its parameter length; the build then counts as failed.
        for (int j = 0, o = 0; j < c; o += dims[j], ++j) {
            const double L = std::max(std::fabs(end->t[j] - start->t[j]), 1e-10) * kv_eps;
            for (int p = 0; p < 3; ++p)
                if (kv_v_dist2(seg + p * D + o, seg + (p + 1) * D + o, dims[j]) <= L * L) fail = 1;
        }
    }
    return fail ? -1 : 0;
}

int kv_fit_seg_store(const double* seg, double t0, double t1)
{
    // D and x3 of the accumulator must be set beforehand; they fix the layout of what is stored.
    const int D = g_acc.D;
    if (D < 1) return -1;
    if (g_acc.nseg + 1 > g_acc.cap && accum_grow() != 0) return -1;
    double* pts = g_acc.pts;
    const size_t sz = sizeof(double) * D;
    if (g_acc.x3 || g_acc.nseg == 0) {
        std::memcpy(pts + size_t(g_acc.npts) * D, seg, 4 * sz);
        g_acc.npts += 4;
        if (g_acc.nseg == 0) {
            // Ascending knots also for a range given backwards.
            const double len = std::fabs(t1 - t0);
            g_acc.knots[0] = t0;
            // A range of zero length still gets a span of 1, since later spans are multiples of
            // it.
            g_acc.knots[1] = t0 + (len > 0.0 ? len : 1.0);
        }
    } else {
        // The junction gives way to the new segment's inner points.
        const double u = kv_v_dist2(seg + D, seg, D);
        // A zero handle counts as length 1 to avoid the division by zero.
        const double w = g_acc.tail2 > 0.0 ? g_acc.tail2 : 1.0;
        const double k = g_acc.knots[g_acc.nseg], kp = g_acc.knots[g_acc.nseg - 1];
        // Spans in the ratio of the handles at the joint keep the dropped
        // junction where the segments put it.
        g_acc.knots[g_acc.nseg + 1] = k + (k - kp) * std::sqrt(u / w);
        // Overwrites the old end point with the new inner points and end, so the count rises by 2
        // only.
        std::memcpy(pts + size_t(g_acc.npts - 1) * D, seg + D, 3 * sz);
        g_acc.npts += 2;
    }
    g_acc.tail2 = kv_v_dist2(seg + 3 * D, seg + 2 * D, D);
    ++g_acc.nseg;
    return 0;
}

void kv_fit_accum_clear()
{
    kv_free(&g_acc.pts, 0);
    kv_free(&g_acc.knots, 0);
    // The layout survives the clearing, while chain and counts start afresh.
    const int D = g_acc.D, x3 = g_acc.x3;
    g_acc = ACCUM{};
    g_acc.D = D;
    g_acc.x3 = x3;
}

int kv_fit_accum_count()
{
    return g_acc.nseg;
}

int kv_fit_assemble(int c, const int* dims, double t0, double t1, KV_SPLINE** out)
{
    const int k = g_acc.nseg;
    if (k < 1) return -1;
    double* kn = g_acc.knots;
    const double L = kn[k] - kn[0], want = std::fabs(t1 - t0);
    // Scales the spans to the wanted length and keeps their ratios, on which the joints depend.
    // Knots 0, 1, 1.5 with a wanted length of 3 become 0, 2, 3. Lengths up to 1e-10 are left
    // alone.
    if (L > 1e-10 && want > 1e-10 && L != want) {
        for (int i = 1; i <= k; ++i) kn[i] = kn[0] + (kn[i] - kn[0]) * (want / L);
    }
    for (int j = 0, o = 0; j < c; o += dims[j], ++j) {
        out[j] = build_chain(dims[j], k, kn, g_acc.pts + o, g_acc.D);
        if (!out[j]) {
            free_out(c, out);
            return -1;
        }
    }
    return 0;
}

void kv_fit_c1_knots(int k, const double* lead, const double* tail, double first, double total,
                     double* knots)
{
    knots[0] = 0.0;
    if (k < 1) return;
    double span = first;
    knots[1] = span;
    for (int i = 1; i < k; ++i) {
        // The same handle ratio as in kv_fit_seg_store, using plain lengths. With first = 1, total
        // = 6, tail[0] = 1 and lead[1] = 2 the knots 0, 1, 3 are scaled to 0, 2, 6. A zero tail
        // makes this span and the later ones zero.
        span = tail[i - 1] > 0.0 ? span * lead[i] / tail[i - 1] : 0.0;
        knots[i + 1] = knots[i] + span;
    }
    if (knots[k] > 0.0) {
        const double f = total / knots[k];
        for (int i = 1; i <= k; ++i) knots[i] *= f;
    }
}

int kv_fit_assemble_x3(const int* dims, KV_SPLINE** out)
{
    const int k = g_acc.nseg, D = g_acc.D;
    if (k < 1) return -1;
    // One block for lead, tail, the k + 1 knots and the chain of 2k + 2 points, carved up in that
    // order below.
    const size_t bytes = sizeof(double) * (3 * size_t(k) + 1 + size_t(2 * k + 2) * D);
    double* w = static_cast<double*>(kv_alloc(bytes));
    if (!w) return -1;
    double* lead = w;
    double* tail = w + k;
    double* kn = w + 2 * k;
    double* chain = w + 3 * k + 1;
    const double* pts = g_acc.pts;
    // Whole 3-D control polygon; the first segment's alone.
    double total = 0.0, first = 0.0;
    for (int s = 0; s < k; ++s)
        for (int p = 0; p < 3; ++p) {
            const double d = std::sqrt(kv_v_dist2(pts + (4 * s + p) * D, pts + (4 * s + p + 1) * D, 3));
            total += d;
            if (s == 0) first += d;
        }
    // The chain without its junctions.
    int q = 0;
    for (int s = 0; s < k; ++s) {
        // The first segment keeps its start and the last its end; a single segment keeps all four
        // points.
        const int from = s == 0 ? 0 : 1, to = s == k - 1 ? 3 : 2;
        for (int p = from; p <= to; ++p)
            std::memcpy(chain + size_t(q++) * D, pts + (4 * s + p) * D, sizeof(double) * D);
    }
    int rc = 0;
    // The handle ratios differ between components, so each gets its own interior knots, while the
    // shared total gives all three the same domain.
    for (int j = 0, o = 0; j < 3; o += dims[j], ++j) {
        for (int s = 0; s < k; ++s) {
            lead[s] = std::sqrt(kv_v_dist2(pts + (4 * s + 1) * D + o, pts + (4 * s) * D + o, dims[j]));
            tail[s] = std::sqrt(kv_v_dist2(pts + (4 * s + 3) * D + o, pts + (4 * s + 2) * D + o, dims[j]));
        }
        kv_fit_c1_knots(k, lead, tail, first, total, kn);
        out[j] = build_chain(dims[j], k, kn, chain + o, D);
        if (!out[j]) {
            rc = -1;
            break;
        }
    }
    kv_free(&w, bytes);
    if (rc != 0) free_out(3, out);
    return rc;
}

int kv_fit_crv_evaluator(KV_FIT_TEST_FN test, KV_FIT_EVAL_FN eval, void* data, int c,
                         const int* dims, const double* lo, const double* hi,
                         const KV_FIT_PT* start, const KV_FIT_PT* mid, const KV_FIT_PT* end,
                         int max_depth, int depth, KV_SPLINE** out)
{
    if (!out) return -1;
    if (!test || !eval || !dims || !start || !mid || !end || c < 1 || c > 64) return -1;
    // From here on a failure leaves null entries instead of whatever the caller had there; only
    // the argument checks above return with out untouched.
    for (int j = 0; j < c; ++j) out[j] = nullptr;
    FIT f{};
    f.test = test;
    f.eval = eval;
    f.data = data;
    f.c = c;
    f.dims = dims;
    f.lo = lo;
    f.hi = hi;
    f.max_depth = std::max(max_depth, 0);
    for (int j = 0; j < c; ++j) {
        if (dims[j] < 1) return -1;
        f.off[j] = f.D;
        f.D += dims[j];
    }
    // The start depth -3 together with dims 3, 2, 2 selects the intersection mode. Recursion
    // starts at 0 for negative depths.
    f.x3 = depth == -3 && c == 3 && dims[0] == 3 && dims[1] == 2 && dims[2] == 2;
    kv_fit_accum_clear();
    // Set before the first segment is stored, since kv_fit_seg_store reads both.
    g_acc.D = f.D;
    g_acc.x3 = f.x3;
    const int r = fit_span(f, start, mid, end, std::max(depth, 0));
    // A positive code still comes with curves, built from segments that include some not passed;
    // -1 comes without.
    int rc = r;
    if (f.heap_failed || g_acc.nseg == 0) {
        rc = -1;
    } else if ((f.x3 ? kv_fit_assemble_x3(dims, out)
                     : kv_fit_assemble(c, dims, start->t[0], end->t[0], out)) != 0) {
        rc = -1;
    }
    kv_fit_accum_clear();
    return rc;
}
