// kv_bs_fun.cpp: exact algebra on B-spline functions (products in the
// Bernstein basis span by span, combinations on compatible copies,
// reciprocals, weight functions, hodographs and the C1 test).
#include "kv/eval/curve/kv_bs_fun.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "kv/construct/curve/kv_bs_raise.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/object/curve/kv_bs_join.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

constexpr double kHalfPi = 1.5707963267948966;

// The 64-bit table runs to row 65; beyond it the double binomials.
double binom(int n, int k)
{
    if (n < KV_BINOMIAL_ROWS) return static_cast<double>(kv_binomial[n][k]);
    return kv_binom(n, k);
}

// Output dimension of a product type, or 0 when the operands do not fit.
int product_dim(int type, int dA, int dB, int dim_out)
{
    switch (type) {
    case KV_FN_CUSTOM: return dim_out > 0 ? dim_out : 0;
    case KV_FN_SCALE: return dA == 1 ? dB : 0;
    case KV_FN_DOT: return dA == dB ? 1 : 0;
    case KV_FN_CROSS: return dA == 3 && dB == 3 ? 3 : 0;
    case KV_FN_COMPONENT: return dA == dB ? dA : 0;
    default: return 0;
    }
}

// The default case serves KV_FN_COMPONENT: product_dim gives 0 for an unknown type, so none gets
// this far. out must not overlap P or Q, since the cross product still reads its inputs after
// writing out[0].
void apply(int type, const double* P, const double* Q, int dA, int dB, KV_FN_OP op, void* data,
           double* out)
{
    switch (type) {
    case KV_FN_CUSTOM: op(P, Q, data, out); break;
    case KV_FN_SCALE:
        for (int c = 0; c < dB; ++c) out[c] = P[0] * Q[c];
        break;
    case KV_FN_DOT:
        out[0] = 0.0;
        for (int c = 0; c < dA; ++c) out[0] += P[c] * Q[c];
        break;
    case KV_FN_CROSS:
        out[0] = P[1] * Q[2] - P[2] * Q[1];
        out[1] = P[2] * Q[0] - P[0] * Q[2];
        out[2] = P[0] * Q[1] - P[1] * Q[0];
        break;
    default:
        for (int c = 0; c < dA; ++c) out[c] = P[c] * Q[c];
        break;
    }
}

// Homogeneous coordinates and weights of a one-span curve's points.
bool homog_points(KV_SPLINE* bez, std::vector<double>& h, std::vector<double>& w)
{
    // The weight sits at index dim of each stored point. With rat 1 the coordinates are stored
    // divided by it and are multiplied back here: coordinate 2 with weight 3 gives 6. With rat -1
    // they are already homogeneous and are taken as they stand.
    const int m = bez->m, dim = bez->dim;
    std::vector<double*> pts(static_cast<size_t>(m) + 1);
    if (!kv_bez_points(bez, pts.data())) return false;
    h.assign(static_cast<size_t>((m + 1) * dim), 0.0);
    w.assign(static_cast<size_t>(m + 1), 1.0);
    for (int j = 0; j <= m; ++j) {
        const double wj = bez->rat ? pts[j][dim] : 1.0;
        w[j] = wj;
        for (int c = 0; c < dim; ++c) h[j * dim + c] = bez->rat == 1 ? pts[j][c] * wj : pts[j][c];
    }
    return true;
}

// The Bernstein product's points (dout coordinates, then the weight when
// rational) appended to out.
bool bez_product(KV_SPLINE* A, KV_SPLINE* B, int type, KV_FN_OP op, void* data, int dout,
                 bool rational, std::vector<double>& out)
{
    std::vector<double> hA, wA, hB, wB;
    if (!homog_points(A, hA, wA) || !homog_points(B, hB, wB)) return false;
    // A rational result has the weight as one more coordinate. A polynomial operand brings weights
    // of 1, so mixed pairs need no case of their own.
    const int mA = A->m, mB = B->m, m = mA + mB, np = dout + (rational ? 1 : 0);
    std::vector<double> term(static_cast<size_t>(dout) > 3 ? static_cast<size_t>(dout) : 3);
    const size_t base = out.size();
    out.resize(base + static_cast<size_t>((m + 1) * np), 0.0);
    for (int i = 0; i <= m; ++i) {
        double* R = &out[base + static_cast<size_t>(i * np)];
        // The bounds keep both j and i - j inside their operands. For two lines (mA = mB = 1) the
        // middle point i = 1 takes j = 0 and j = 1, each with factor 1 * 1 / 2, so it is the mean
        // of the two cross terms.
        for (int j = std::max(0, i - mB); j <= std::min(mA, i); ++j) {
            const double c = binom(mA, j) * binom(mB, i - j) / binom(m, i);
            apply(type, &hA[static_cast<size_t>(j * A->dim)], &hB[static_cast<size_t>((i - j) * B->dim)],
                  A->dim, B->dim, op, data, term.data());
            for (int k = 0; k < dout; ++k) R[k] += c * term[k];
            if (rational) R[dout] += c * wA[j] * wB[i - j];
        }
    }
    return true;
}

// A spline from a full knot vector (n + 2m - 1 values, equal neighbours
// sharing one double) and n + m points of dim (+1) doubles; null when the
// heap fails.  Tidying may flip the signs of homogeneous points, so
// intermediate splines whose weight is a function of its own stay untidied.
KV_SPLINE* from_arrays(int dim, int rat, int m, int n, const double* knots, const double* pts,
                       bool tidy = true)
{
    KV_SPLINE* bs = kv_bld_bs(dim, nullptr, nullptr, KV_BS_GENERAL, m, n, rat, 3);
    if (!bs) return nullptr;
    const int np = kv_bs_ncoord(bs);
    KV_NODE* nd = kv_bs_first_node(bs);
    for (int i = 0; nd; ++i, nd = nd->next) {
        // Equal knots must share one double, not just one value: c1_walk and other loops recognise
        // a repeated knot by comparing the t pointers of neighbouring nodes. The test is exact, so
        // callers pass repeated knots as identical values.
        if (i > 0 && knots[i] == knots[i - 1]) {
            kv_node_set_knot(nd, nd->prev->t);
        } else {
            double* k = kv_node_new_knot_in(kv_block_of(nd), knots[i]);
            if (!k) {
                kv_bs_free(&bs);
                return nullptr;
            }
            kv_node_set_knot(nd, k);
        }
    }
    // Points start at node0. The m - 1 nodes ahead of it carry only knots, which is why there are
    // n + 2m - 1 knots but n + m points.
    nd = bs->node0;
    for (int i = 0; i < n + m && nd; ++i, nd = nd->next)
        for (int c = 0; c < np; ++c) nd->Pw[c] = pts[i * np + c];
    if (tidy) kv_bs_tidy(bs);
    bs->node = bs->node0;
    return bs;
}

// The spline's stored coordinates (homogeneous ones as stored) as a
// polynomial spline on its knots.
KV_SPLINE* coords_as_poly(KV_SPLINE* S)
{
    // With rat -1 input this yields the numerator X of X / W, and kv_bs_weight_fn yields W.
    // Callers convert rat 1 splines first, as their stored coordinates are not yet multiplied by
    // the weights.
    KV_SPLINE* P = kv_bs_same_knots(S, S->dim, nullptr, nullptr, KV_BS_GENERAL, 0, S->form, 0.0);
    if (!P) return nullptr;
    KV_NODE* s = S->node0;
    KV_NODE* d = P->node0;
    for (int i = 0; i < S->n + S->m && s && d; ++i, s = s->next, d = d->next)
        for (int c = 0; c < S->dim; ++c) d->Pw[c] = s->Pw[c];
    return P;
}

// Takes the addresses of the callers' pointers. A spline that is to outlive the call must have its
// variable set to null first, as kv_bs_fn_combine does with Ac when it becomes the result.
void free_all(std::initializer_list<KV_SPLINE**> list)
{
    for (KV_SPLINE** p : list) kv_bs_free_list(p);
}

// The span of B holding the middle of [a, b].
KV_NODE* span_at(KV_SPLINE* B, double a, double b)
{
    // Testing the middle keeps the search independent of small differences between the two
    // splines' breakpoints. A repeated knot cannot match, because its span has no length; null
    // means that B does not cover the interval.
    const double mid = 0.5 * (a + b);
    for (KV_NODE* nd = B->node0; nd && nd != B->noden; nd = nd->next)
        if (*nd->t <= mid && mid < *nd->next->t) return nd;
    return nullptr;
}

// Appends ring b after the last member of ring a.
void ring_append(KV_SPLINE* a, KV_SPLINE* b)
{
    // Both last members are read before any link changes: once b->prev is overwritten, the end of
    // ring b can no longer be reached from b.
    KV_SPLINE* a_last = a->prev;
    KV_SPLINE* b_last = b->prev;
    a_last->next = b;
    b->prev = a_last;
    b_last->next = a;
    a->prev = b_last;
}

// Raises the lower-degree one of the two to the other's degree.
bool same_degree(KV_SPLINE* A, KV_SPLINE* B)
{
    // The raise works in place, so callers pass copies or temporaries, not a caller's input.
    if (A->m < B->m) return kv_bs_raise_degree(A, B->m) == 0;
    if (B->m < A->m) return kv_bs_raise_degree(B, A->m) == 0;
    return true;
}

// Compares counts only, not knot values. It is meaningful after the knots have been united and
// their multiplicities matched, and it then allows walking the two node lists in step.
bool same_structure(KV_SPLINE* A, KV_SPLINE* B)
{
    return A->m == B->m && A->n == B->n && A->node0 && B->node0;
}

}  // namespace

KV_SPLINE* kv_bs_weight_fn(KV_SPLINE* bs)
{
    if (!bs || !bs->node0) return nullptr;
    // The weight is stored in the same place for rat 1 and rat -1, so both kinds are read alike
    // and the input needs no conversion.
    KV_SPLINE* W = kv_bs_same_knots(bs, 1, nullptr, nullptr, KV_BS_GENERAL, 0, bs->form, 0.0);
    if (!W) return nullptr;
    KV_NODE* s = bs->node0;
    KV_NODE* d = W->node0;
    for (int i = 0; i < bs->n + bs->m && s && d; ++i, s = s->next, d = d->next)
        d->Pw[0] = bs->rat ? s->Pw[bs->dim] : 1.0;
    return W;
}

KV_SPLINE* kv_bez_fn_product(KV_SPLINE* A, KV_SPLINE* B, int type, KV_FN_OP op, void* data,
                             int dim_out)
{
    if (!A || !B || A->n != 1 || B->n != 1 || (type == KV_FN_CUSTOM && !op)) return nullptr;
    if (type == KV_FN_SCALE && A->dim != 1 && B->dim == 1) std::swap(A, B);
    const int dout = product_dim(type, A->dim, B->dim, dim_out);
    if (dout < 1) return nullptr;
    const bool rational = A->rat || B->rat;
    std::vector<double> pts;
    if (!bez_product(A, B, type, op, data, dout, rational, pts)) return nullptr;
    KV_SPLINE* R = kv_bez_new(A->m + B->m, rational ? -1 : 0, KV_BS_BEZIER, dout);
    if (!R) return nullptr;
    // Bernstein points depend only on the position within the span, so the result may be given
    // either domain without changing its points. The operands' own interval is kept only when both
    // agree on it exactly.
    const double a0 = *A->node0->t, a1 = *A->noden->t, b0 = *B->node0->t, b1 = *B->noden->t;
    const bool unit = A->ctype == KV_BS_BEZIER01 || B->ctype == KV_BS_BEZIER01 || a0 != b0 || a1 != b1;
    *R->node0->t = unit ? 0.0 : a0;
    *R->noden->t = unit ? 1.0 : a1;
    const int np = kv_bs_ncoord(R);
    KV_NODE* nd = R->node0;
    for (int i = 0; i <= R->m; ++i, nd = nd->next)
        for (int c = 0; c < np; ++c) nd->Pw[c] = pts[static_cast<size_t>(i * np + c)];
    return R;
}

KV_SPLINE* kv_bs_fn_product(KV_SPLINE* A, KV_SPLINE* B, int type, KV_FN_OP op, void* data,
                            int dim_out)
{
    if (!A || !B || !A->node0 || !B->node0 || (type == KV_FN_CUSTOM && !op)) return nullptr;
    if (type == KV_FN_SCALE && A->dim != 1 && B->dim == 1) std::swap(A, B);
    const int dout = product_dim(type, A->dim, B->dim, dim_out);
    if (dout < 1) return nullptr;
    const bool rational = A->rat || B->rat;
    const int m = A->m + B->m, np = dout + (rational ? 1 : 0);
    // Uniting the knots inserts into both splines, so the work is done on copies. Afterwards each
    // non-empty span of Ac lies within a single span of Bc, and the product there is one
    // polynomial piece.
    KV_SPLINE* Ac = kv_bs_copy(A, nullptr, nullptr);
    KV_SPLINE* Bc = kv_bs_copy(B, nullptr, nullptr);
    KV_SPLINE* bezA = nullptr;
    KV_SPLINE* bezB = nullptr;
    KV_SPLINE* R = nullptr;
    std::vector<double> pts, breaks;
    bool ok = Ac && Bc && kv_bs_union_knots(Ac, Bc, kv_tol_rel) == 0;
    for (KV_NODE* nd = ok ? Ac->node0 : nullptr; ok && nd != Ac->noden; nd = nd->next) {
        const double a = *nd->t, b = *nd->next->t;
        if (!(b > a)) continue;
        // The current node tells kv_bs_span_to_bez which span to extract, so both copies are
        // positioned before the calls.
        Ac->node = nd;
        Bc->node = span_at(Bc, a, b);
        KV_SPLINE* ea = Bc->node ? kv_bs_span_to_bez(Ac, bezA) : nullptr;
        // The Bezier curves are handed back in for reuse on the next span. The variable is
        // replaced only on success, so after a failure it still holds the earlier curve for the
        // release at the end.
        if (ea) bezA = ea;
        KV_SPLINE* eb = ea ? kv_bs_span_to_bez(Bc, bezB) : nullptr;
        if (eb) bezB = eb;
        ok = ea && eb;
        if (!ok) break;
        std::vector<double> piece;
        ok = bez_product(bezA, bezB, type, op, data, dout, rational, piece);
        // Later pieces join at the running result's last point.
        if (breaks.empty()) {
            breaks.push_back(a);
            pts.insert(pts.end(), piece.begin(), piece.end());
        } else {
            // The first np values are skipped because that point is already the last one of the
            // previous piece. Keeping it would break the point count used below.
            pts.insert(pts.end(), piece.begin() + np, piece.end());
        }
        breaks.push_back(b);
    }
    if (ok && breaks.size() >= 2) {
        // Each piece adds m points after the very first one, giving k * m + 1 = n + m in total.
        // For two spans of degree 3, n = 4: seven points, and nine knots from three breakpoints
        // repeated three times, which matches n + 2m - 1.
        const int k = static_cast<int>(breaks.size()) - 1, n = (k - 1) * m + 1;
        std::vector<double> knots;
        for (size_t i = 0; i < breaks.size(); ++i) knots.insert(knots.end(), static_cast<size_t>(m), breaks[i]);
        R = from_arrays(dout, rational ? -1 : 0, m, n, knots.data(), pts.data());
    }
    kv_bez_free(&bezA);
    kv_bez_free(&bezB);
    free_all({&Ac, &Bc});
    return R;
}

KV_SPLINE* kv_bs_fn_scale(KV_SPLINE* A, KV_SPLINE* B)
{
    return kv_bs_fn_product(A, B, KV_FN_SCALE, nullptr, nullptr, 0);
}

int kv_bs_cp_combine(KV_SPLINE* A, KV_SPLINE* B, int type, KV_FN_OP op, void* data)
{
    if (!A || !B) return 0;
    KV_NODE* p = A->node0;
    KV_NODE* q = B->node0;
    // Works node by node on A's count, so B must supply at least A->dim coordinates per point. A
    // custom op receives A's point as both input and output; type 0 without an op leaves A as it
    // is.
    for (int i = 0; i < A->n + A->m && p && q; ++i, p = p->next, q = q->next) {
        if (type == 1)
            for (int c = 0; c < A->dim; ++c) p->Pw[c] += q->Pw[c];
        else if (type == 2)
            for (int c = 0; c < A->dim; ++c) p->Pw[c] -= q->Pw[c];
        else if (op)
            op(p->Pw, q->Pw, data, p->Pw);
    }
    return 0;
}

KV_SPLINE* kv_bs_fn_combine(KV_SPLINE* A, KV_SPLINE* B, int type, KV_FN_OP op, void* data)
{
    if (!A || !B || A->dim != B->dim || type < 0 || type > 2 || (type == 0 && !op)) return nullptr;
    KV_SPLINE* Ac = kv_bs_copy(A, nullptr, nullptr);
    KV_SPLINE* Bc = kv_bs_copy(B, nullptr, nullptr);
    KV_SPLINE* R = nullptr;
    // Degrees are made equal before the knots are united, since raising the degree also changes
    // knot multiplicities. Combining control points equals combining the functions only when both
    // splines share one basis.
    bool ok = Ac && Bc && same_degree(Ac, Bc) && kv_bs_union_knots(Ac, Bc, kv_tol_rel) == 0;
    if (ok && !Ac->rat && !Bc->rat) {
        if (kv_bs_match_mults(Ac, Bc, kv_tol_rel) == 0 && same_structure(Ac, Bc)) {
            kv_bs_cp_combine(Ac, Bc, type, op, data);
            R = Ac;
            // Ownership passes to R; without this the release below would free the result.
            Ac = nullptr;
        }
    } else if (ok) {
        // Both splines are brought to homogeneous form with Bezier knots so that their weights can
        // be compared. The order matters: a polynomial one needs weights before it can be
        // converted, and the conversion applies only to rat 1.
        for (KV_SPLINE* S : {Ac, Bc}) {
            if (ok && !S->rat) ok = kv_bs_make_rat(S) == 0;
            if (ok && S->rat == 1) kv_bs_to_homogeneous(S);
            if (ok) ok = kv_bs_to_bezier_knots(S) == 0;
        }
        KV_SPLINE* WA = ok ? kv_bs_weight_fn(Ac) : nullptr;
        KV_SPLINE* WB = ok ? kv_bs_weight_fn(Bc) : nullptr;
        int dir = 0;
        // Numerators may be combined directly only over one denominator, XA / W + XB / W = (XA +
        // XB) / W. Hence the zero tolerance and the demand for the same direction.
        if (WA && WB && same_structure(Ac, Bc) && kv_bs_same_crv(WA, WB, 0.0, &dir) == 1 && dir == 1) {
            // Common weights: the homogeneous coordinates combine directly.
            kv_bs_cp_combine(Ac, Bc, type, op, data);
            R = Ac;
            Ac = nullptr;
        } else if (WA && WB) {
            // (XA WB o XB WA) / (WA WB).
            KV_SPLINE* XA = coords_as_poly(Ac);
            KV_SPLINE* XB = coords_as_poly(Bc);
            // Each numerator is multiplied by the other's weight function to reach the common
            // denominator. NA is passed before NB below because a difference depends on the order.
            KV_SPLINE* NA = XA ? kv_bs_fn_scale(WB, XA) : nullptr;
            KV_SPLINE* NB = XB ? kv_bs_fn_scale(WA, XB) : nullptr;
            // NA and NB are polynomial, so this call takes the first branch and does not recurse
            // again.
            KV_SPLINE* N = NA && NB ? kv_bs_fn_combine(NA, NB, type, op, data) : nullptr;
            KV_SPLINE* D = N ? kv_bs_fn_scale(WA, WB) : nullptr;
            // The reciprocal has D as its weight and 1 as its coordinate, so scaling N by it puts
            // N over D. The degree grows with it: two quadratics give N and D of degree 4 and a
            // result of degree 8.
            KV_SPLINE* I = D ? kv_bs_fn_recip(D) : nullptr;
            R = I ? kv_bs_fn_scale(I, N) : nullptr;
            free_all({&XA, &XB, &NA, &NB, &N, &D, &I});
        }
        free_all({&WA, &WB});
    }
    free_all({&Ac, &Bc});
    if (R) {
        R->form = 3;
        kv_bs_tidy(R);
    }
    return R;
}

KV_SPLINE* kv_bs_fn_sub(KV_SPLINE* A, KV_SPLINE* B)
{
    return kv_bs_fn_combine(A, B, 2, nullptr, nullptr);
}

KV_SPLINE* kv_bs_fn_recip(KV_SPLINE* f)
{
    if (!f || f->dim != 1 || !f->node0) return nullptr;
    KV_SPLINE* R = kv_bs_same_knots(f, 1, nullptr, nullptr, KV_BS_GENERAL, -1, f->form, 0.0);
    if (!R) return nullptr;
    KV_NODE* s = f->node0;
    KV_NODE* d = R->node0;
    for (int i = 0; i < f->n + f->m && s && d; ++i, s = s->next, d = d->next) {
        // With f = X / W the reciprocal is W / X, so coordinate and weight change places. A rat 1
        // point of value 2 and weight 3 has X = 6, and becomes coordinate 3 with weight 6, that is
        // 0.5. The values of f turn into weights, so f should have no zero on its domain.
        const double w = f->rat ? s->Pw[1] : 1.0;
        d->Pw[1] = f->rat == 1 ? s->Pw[0] * w : s->Pw[0];
        d->Pw[0] = w;
    }
    R->form = 3;
    kv_bs_tidy(R);
    return R;
}

namespace {

// The hodograph of the homogeneous curve (weights included as the last
// coordinate when rational), knots merged where the derivative is
// continuous; rat -1 for rational input.
KV_SPLINE* hodograph(KV_SPLINE* bs)
{
    const int m = bs->m, n = bs->n, dim = bs->dim, np = kv_bs_ncoord(bs);
    const int count = n + m;
    // The offset m - 1 makes knot(0) the start of the domain and knot(n) its end, with the leading
    // knots at negative indices. For m = 3 and n = 2 there are 7 knots, from knot(-2) to knot(4).
    std::vector<double> knots(static_cast<size_t>(n + 2 * m - 1));
    kv_bs_get_knots(bs, knots.data() + (m - 1));
    std::vector<double> P(static_cast<size_t>(count * np));
    KV_NODE* nd = bs->node0;
    for (int i = 0; i < count && nd; ++i, nd = nd->next) {
        const double w = bs->rat ? nd->Pw[dim] : 1.0;
        for (int c = 0; c < dim; ++c) P[i * np + c] = bs->rat == 1 ? nd->Pw[c] * w : nd->Pw[c];
        if (bs->rat) P[i * np + dim] = w;
    }
    auto knot = [&](int i) { return knots[static_cast<size_t>(i + m - 1)]; };
    const int rat = bs->rat ? -1 : 0;
    // A line's derivative is constant, but degree 0 is not built: the value is stored as a degree
    // 1 span with two equal points. One difference over the whole domain is enough because
    // kv_bs_deriv has already split the curve wherever the slope jumps.
    if (m == 1) {
        const double t0 = knot(0), t1 = knot(n);
        std::vector<double> Q(static_cast<size_t>(2 * np));
        for (int c = 0; c < np; ++c) Q[c] = Q[np + c] = (P[(count - 1) * np + c] - P[c]) / (t1 - t0);
        const double kk[2] = {t0, t1};
        return from_arrays(dim, rat, 1, 1, kk, Q.data(), rat == 0);
    }
    // Q_k = m (P_(k+1) - P_k) / (t_(k+1) - t_(k-m+1)) on the knots without
    // the first and the last.
    std::vector<double> Q(static_cast<size_t>((count - 1) * np));
    for (int k = 0; k + 1 < count; ++k) {
        // For a quadratic on the knots 0, 0, 1, 1 both differences are 1, so Q_0 = 2 (P_1 - P_0)
        // and Q_1 = 2 (P_2 - P_1). An interval of no length yields a zero point instead of a
        // division by zero.
        const double h = knot(k + 1) - knot(k - m + 1);
        for (int c = 0; c < np; ++c)
            Q[k * np + c] = h > 0.0 ? m * (P[(k + 1) * np + c] - P[k * np + c]) / h : 0.0;
    }
    const int p = m - 1;
    // Index i of dk is knot index i - (p - 1) counted from node0.
    std::vector<double> dk(knots.begin() + 1, knots.end() - 1);
    // dn must shrink with each removal so that dk keeps dn + 2p - 1 knots and Q keeps dn + p
    // points, the sizes from_arrays expects.
    int dn = n;
    const double t0 = knot(0), t1 = knot(n);
    // A full run of p + 1 inside the domain (the derivative is continuous
    // there): its last knot and the equal right-hand point go.
    for (int j = 1; j < dn;) {
        const double tj = dk[static_cast<size_t>(j + p - 1)];
        int run = 1;
        while (j + run <= dn && dk[static_cast<size_t>(j + run + p - 1)] == tj) ++run;
        // Two cubic spans on 0, 1, 2 give p = 2 and dk = 0, 0, 1, 1, 1, 2, 2 with six points. The
        // run of three at 1 exceeds p, so dk[4] and Q[3] go, leaving six knots, five points and dn
        // = 3. The same j is then examined again.
        if (tj > t0 && tj < t1 && run > p) {
            dk.erase(dk.begin() + (j + p + p - 1));
            Q.erase(Q.begin() + (j + p) * np, Q.begin() + (j + p + 1) * np);
            --dn;
            continue;
        }
        j += run;
    }
    return from_arrays(dim, rat, p, dn, dk.data(), Q.data(), rat == 0);
}

KV_SPLINE* deriv_piece(KV_SPLINE* bs)
{
    KV_SPLINE* D = hodograph(bs);
    if (!D || !bs->rat) return D;
    // (X / W)' = (W X' - W' X) / W^2, all on the homogeneous curve A.
    KV_SPLINE* A = kv_bs_copy(bs, nullptr, nullptr);
    if (A && A->rat == 1) kv_bs_to_homogeneous(A);
    // The hodograph's last coordinate is W', so the weight function of D is the derivative of the
    // weight, while that of A is W itself.
    KV_SPLINE* Wd = A ? kv_bs_weight_fn(D) : nullptr;
    KV_SPLINE* W = Wd ? kv_bs_weight_fn(A) : nullptr;
    KV_SPLINE* W2 = W ? kv_bs_fn_scale(W, W) : nullptr;
    KV_SPLINE* XD = W2 ? coords_as_poly(D) : nullptr;
    KV_SPLINE* XA = XD ? coords_as_poly(A) : nullptr;
    KV_SPLINE* T1 = XA ? kv_bs_fn_scale(W, XD) : nullptr;
    KV_SPLINE* T2 = T1 ? kv_bs_fn_scale(Wd, XA) : nullptr;
    KV_SPLINE* N = T2 ? kv_bs_fn_sub(T1, T2) : nullptr;
    KV_SPLINE* R = nullptr;
    // For m above 1, N has degree 2m - 1 and W2 has degree 2m, so N is raised by one. Only on the
    // same degree and knots can the points of N and W2 be paired as numerator and weight of one
    // spline.
    if (N && same_degree(N, W2) && kv_bs_union_knots(N, W2, kv_tol_rel) == 0 &&
        kv_bs_match_mults(N, W2, kv_tol_rel) == 0 && same_structure(N, W2)) {
        R = kv_bs_same_knots(N, N->dim, nullptr, nullptr, KV_BS_GENERAL, -1, 3, 0.0);
        if (R) {
            KV_NODE* s = N->node0;
            KV_NODE* w = W2->node0;
            KV_NODE* d = R->node0;
            for (int i = 0; i < N->n + N->m && s && w && d; ++i, s = s->next, w = w->next, d = d->next) {
                for (int c = 0; c < N->dim; ++c) d->Pw[c] = s->Pw[c];
                d->Pw[N->dim] = w->Pw[0];
            }
            kv_bs_tidy(R);
        }
    }
    free_all({&D, &A, &Wd, &W, &W2, &XD, &XA, &T1, &T2, &N});
    return R;
}

// Walks the breakpoints after `start`; see kv_bs_c1_test.
int c1_walk(KV_SPLINE* bs, KV_NODE* start, double tol, int mode)
{
    // Squared, because the loop compares squared lengths and takes no roots.
    double thr2 = tol * tol;
    if (mode == 1) {
        double a = tol;
        // At tol = 0 the sine is zero and the division is skipped; the floor kv_sqrt_eps is then
        // what the tangents are compared against.
        if (std::sin(tol) > 0.0) {
            const double b = (1.0 - std::cos(tol)) / std::sin(tol);
            if (b != 0.0) a = b;
        }
        thr2 = std::max(a * a, kv_sqrt_eps);
    }
    const int dim = bs->dim;
    KV_SCRATCH<10> dl(static_cast<size_t>(dim)), dr(static_cast<size_t>(dim)),
        pt(static_cast<size_t>(dim));
    if (!dl.data() || !dr.data() || !pt.data()) return -4;
    KV_NODE* saved = bs->node;
    const double t1 = *bs->noden->t;
    KV_NODE* nd = start;
    while (nd && nd != bs->noden) {
        KV_NODE* x = nd->next;
        while (x && x != bs->noden && *x->t == *nd->t) x = x->next;
        if (!x || x == bs->noden || !(*x->t < t1)) break;
        KV_NODE* y = x;
        while (y->next && y->next->t == x->t && y->next != bs->noden) y = y->next;
        // A knot repeated fewer than m times leaves the first derivative continuous, so it needs
        // no evaluation: on a cubic a double knot passes and a triple one is tested.
        if (kv_node_mult(x) >= bs->m) {
            double* out[2];
            out[0] = pt.data();
            out[1] = dl.data();
            // The current node selects the polynomial piece being evaluated: x->prev starts the
            // span that ends at this breakpoint, and y, the last node of the run, starts the span
            // after it. The same parameter thus gives the left and the right derivative.
            bs->node = x->prev;
            const int rl = kv_eval_bs_span(*x->t, 1, bs, out);
            out[1] = dr.data();
            bs->node = y;
            const int rr = kv_eval_bs_span(*x->t, 1, bs, out);
            // A failed evaluation shares the code -4 with a failed allocation, and the current
            // node is put back first.
            if (rl != 0 || rr != 0) {
                bs->node = saved;
                return -4;
            }
            if (mode == 1) {
                kv_v_unit(dl.data(), dim);
                kv_v_unit(dr.data(), dim);
            }
            double diff = 0.0, size = 0.0;
            for (int c = 0; c < dim; ++c) {
                diff += (dl.data()[c] - dr.data()[c]) * (dl.data()[c] - dr.data()[c]);
                size += dl.data()[c] * dl.data()[c] + dr.data()[c] * dr.data()[c];
            }
            // The second term scales with the derivatives themselves, so that with tol = 0, as
            // kv_bs_deriv calls it, rounding noise on long vectors does not count as a jump.
            const double limit = mode == 1 ? thr2 : std::max(thr2, size * kv_eps_sq);
            if (diff > limit) {
                bs->node = x;
                return 0;
            }
        }
        nd = y;
    }
    bs->node = saved;
    return 1;
}

// Together with node_at this carries a position between a spline and its copy, whose nodes are
// different objects in the same order.
int node_index(KV_SPLINE* bs, KV_NODE* target)
{
    int i = 0;
    for (KV_NODE* nd = bs->node0; nd && nd != target; nd = nd->next) ++i;
    return i;
}

KV_NODE* node_at(KV_SPLINE* bs, int i)
{
    KV_NODE* nd = bs->node0;
    while (nd && i-- > 0) nd = nd->next;
    return nd;
}

}  // namespace

int kv_bs_c1_test(KV_SPLINE* bs, double tol, int mode)
{
    if (mode < -1 || mode > 1) return -3;
    if (!bs || !bs->node0 || !bs->noden || tol < 0.0 || (mode == 1 && tol >= kHalfPi)) return -2;
    // A single span has no interior breakpoint, so the answer is 1 before the current node is even
    // looked at.
    if (bs->n <= 1) return 1;
    KV_NODE* start = bs->node ? bs->node : bs->node0;
    if (!start->t || !(*bs->node0->t <= *start->t && *start->t < *bs->noden->t)) return -1;
    if (mode == -1 && bs->rat) {
        // The homogeneous curve as a polynomial one of dim + 1 coordinates.
        KV_SPLINE* H = kv_bs_copy(bs, nullptr, nullptr);
        if (!H) return -4;
        if (H->rat == 1) kv_bs_to_homogeneous(H);
        // The weight already lies behind the coordinates of each point, so changing these two
        // fields is enough to have it evaluated as an ordinary coordinate. Both are put back
        // before the copy is released, with rat -1 because its points are homogeneous by now.
        H->rat = 0;
        ++H->dim;
        const int r = c1_walk(H, node_at(H, node_index(bs, start)), tol, 0);
        // The failing node belongs to the copy, so its position is translated to bs before the
        // copy is freed.
        if (r == 0) bs->node = node_at(bs, node_index(H, H->node));
        --H->dim;
        H->rat = -1;
        kv_bs_free(&H);
        return r;
    }
    return c1_walk(bs, start, tol, mode == 1 ? 1 : 0);
}

KV_SPLINE* kv_bs_deriv(KV_SPLINE* bs)
{
    if (!bs || !bs->node0 || !bs->noden || bs->m < 1) return nullptr;
    if (bs->n >= 2) {
        KV_NODE* saved = bs->node;
        // The test begins at the current node, so it is moved to the first one to cover the whole
        // curve, and the caller's position is restored afterwards.
        bs->node = bs->node0;
        const int r = kv_bs_c1_test(bs, 0.0, -1);
        // The parameter has to be read before the node is restored, because the test reports the
        // jump through the current node.
        const double t = bs->node->t ? *bs->node->t : 0.0;
        bs->node = saved;
        if (r < 0) return nullptr;
        if (r == 0) {
            KV_SPLINE* right = kv_bs_copy(bs, nullptr, nullptr);
            KV_SPLINE* left = right ? kv_bs_split(right, t) : nullptr;
            KV_SPLINE* d1 = left && left != right ? kv_bs_deriv(left) : nullptr;
            // The left part ends at the first jump and has none inside, while the right part may
            // have more. With jumps at 1 and 2 on [0, 3], d1 covers [0, 1] and this call returns a
            // ring for [1, 2] and [2, 3], which is appended whole.
            KV_SPLINE* d2 = d1 ? kv_bs_deriv(right) : nullptr;
            kv_bs_free_list(&right);
            if (!d2) {
                kv_bs_free_list(&d1);
                return nullptr;
            }
            ring_append(d1, d2);
            return d1;
        }
    }
    return deriv_piece(bs);
}
