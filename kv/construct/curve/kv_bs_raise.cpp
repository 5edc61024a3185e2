// kv_bs_raise.cpp: degree elevation by blossoming.
//
// The control point Q_j of the raised spline (degree q = p + 1, knots u) is
// its blossom at u_(j+1) .. u_(j+q); the blossom of the raised curve is the
// average of the p-argument blossoms of the original with one argument left
// out.  Each p-argument blossom is a de Boor triangle on the original span
// that carries the polynomial piece, fed one argument per level.  Rational
// splines are raised in homogeneous form.
#include "kv/construct/curve/kv_bs_raise.h"

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_bs_trim.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/base/kv_init.h"

namespace {

// A spline's knots and homogeneous control points as plain arrays, with the
// standard (phantom) end knots added: U has N + p + 1 values for N points.
struct Flat {
    int p = 0, dim = 0, np = 0, rat = 0;
    std::vector<double> U;
    std::vector<double> P;  // N points of np values, weights multiplied in
    int N() const { return np ? static_cast<int>(P.size()) / np : 0; }
};

bool flatten(KV_SPLINE* bs, Flat* f)
{
    f->p = bs->m;
    f->dim = bs->dim;
    f->rat = bs->rat;
    f->np = bs->dim + (bs->rat ? 1 : 0);
    f->U.clear();
    f->P.clear();
    KV_NODE* first = kv_bs_first_node(bs);
    for (KV_NODE* nd = first; nd; nd = nd->next) {
        if (!nd->t) return false;
        f->U.push_back(*nd->t);
    }
    if (f->U.empty()) return false;
    f->U.insert(f->U.begin(), f->U.front());
    f->U.push_back(f->U.back());
    for (KV_NODE* nd = bs->node0; nd; nd = nd->next) {
        if (!nd->Pw) return false;
        const double w = bs->rat == 1 ? nd->Pw[bs->dim] : 1.0;
        for (int c = 0; c < f->np; ++c)
            f->P.push_back(bs->rat == 1 && c < bs->dim ? nd->Pw[c] * w : nd->Pw[c]);
    }
    return f->N() + f->p + 1 == static_cast<int>(f->U.size());
}

// A new spline from knots (standard vector, phantoms included) and
// homogeneous points; equal knot values share one double.
KV_SPLINE* unflatten(const Flat& f, int ctype, int form)
{
    const int n = f.N() - f.p;
    if (n < 1) return nullptr;
    KV_SPLINE* bs = kv_bld_bs(f.dim, nullptr, nullptr, ctype, f.p, n, f.rat, form);
    if (!bs) return nullptr;
    KV_NODE* nd = kv_bs_first_node(bs);
    double* shared = nullptr;
    for (size_t i = 1; i + 1 < f.U.size() && nd; ++i, nd = nd->next) {
        if (!shared || *shared != f.U[i]) {
            shared = kv_node_new_knot_in(kv_block_of(nd), f.U[i]);
            if (!shared) {
                kv_bs_free(&bs);
                return nullptr;
            }
        }
        nd->t = shared;
    }
    nd = bs->node0;
    for (int i = 0; i < f.N() && nd; ++i, nd = nd->next) {
        const double* h = &f.P[static_cast<size_t>(i) * f.np];
        const double w = f.rat == 1 ? h[f.dim] : 1.0;
        for (int c = 0; c < f.np; ++c) nd->Pw[c] = f.rat == 1 && c < f.dim ? h[c] / w : h[c];
    }
    bs->node = bs->node0;
    return bs;
}

// The blossom of the piece on the non-empty span [U_r, U_(r+1)] at the p
// arguments x, into out (np values).
void blossom(const Flat& f, int r, const double* x, double* out, std::vector<double>& work)
{
    const int p = f.p, np = f.np;
    work.assign(f.P.begin() + static_cast<long>(r - p) * np,
                f.P.begin() + static_cast<long>(r + 1) * np);
    for (int k = 1; k <= p; ++k)
        for (int i = p; i >= k; --i) {
            const int gi = r - p + i;
            const double left = f.U[gi], right = f.U[gi + p + 1 - k];
            const double a = (x[k - 1] - left) / (right - left);
            double* di = &work[static_cast<size_t>(i) * np];
            const double* dm = di - np;
            for (int c = 0; c < np; ++c) di[c] = (1.0 - a) * dm[c] + a * di[c];
        }
    for (int c = 0; c < np; ++c) out[c] = work[static_cast<size_t>(p) * np + c];
}

// The raised flat form of a clamped spline's flat form.
bool raise_flat(const Flat& f, Flat* g)
{
    const int p = f.p, q = p + 1, np = f.np;
    g->p = q;
    g->dim = f.dim;
    g->np = np;
    g->rat = f.rat;
    g->U.clear();
    for (size_t i = 0; i < f.U.size(); ++i) {
        g->U.push_back(f.U[i]);
        if (i + 1 == f.U.size() || f.U[i + 1] != f.U[i])
            g->U.push_back(f.U[i]);  // one more copy at the end of each run
    }
    const int N = static_cast<int>(g->U.size()) - q - 1;
    g->P.assign(static_cast<size_t>(N) * np, 0.0);
    std::vector<double> args(p > 0 ? p : 1), value(np), work;
    for (int j = 0; j < N; ++j) {
        int s = -1;
        for (int k = j; k <= j + q && k + 1 < static_cast<int>(g->U.size()); ++k)
            if (g->U[k] < g->U[k + 1]) {
                s = k;
                break;
            }
        if (s < 0) return false;
        // The same span in the original vector: the last copy of its start.
        int r = -1;
        for (int i = 0; i + 1 < static_cast<int>(f.U.size()); ++i)
            if (f.U[i] == g->U[s] && f.U[i + 1] > f.U[i]) r = i;
        if (r < p || r >= f.N()) return false;
        double* Q = &g->P[static_cast<size_t>(j) * np];
        for (int leave = 0; leave < q; ++leave) {
            int a = 0;
            for (int k = 0; k < q; ++k)
                if (k != leave) args[a++] = g->U[j + 1 + k];
            blossom(f, r, args.data(), value.data(), work);
            for (int c = 0; c < np; ++c) Q[c] += value[c];
        }
        for (int c = 0; c < np; ++c) Q[c] /= q;
    }
    return true;
}

bool is_bezier_chain(KV_SPLINE* S)
{
    if (!kv_bs_clamped(S)) return false;
    for (KV_NODE* nd = S->node0; nd && nd != S->noden; nd = nd->next) {
        if (!nd->t || !nd->next || !nd->next->t) return false;
        if (nd->t != nd->next->t && nd->next != S->noden && kv_node_mult(nd->next) != S->m)
            return false;
    }
    return true;
}

}  // namespace

KV_SPLINE* kv_bs_raise_degree1(KV_SPLINE* S)
{
    if (!S) return nullptr;
    KV_SPLINE* copy = kv_bs_copy(S, nullptr, nullptr);
    if (!copy) return nullptr;
    Flat f, g;
    KV_SPLINE* raised = nullptr;
    if (kv_bs_clamp_ends(copy, 0) == 0 && flatten(copy, &f) && raise_flat(f, &g))
        raised = unflatten(g, KV_BS_GENERAL, copy->form);
    kv_bs_free(&copy);
    if (raised) kv_bs_set_box(raised);
    return raised;
}

int kv_bs_raise_degree(KV_SPLINE* S, int m)
{
    if (!S) return 2;
    if (m < S->m || m > KV_MAX_STREAM_DEGREE) return -1;
    if (m == S->m) return 0;
    // Clamp a copy first, so that a refusal leaves S as it was.
    KV_SPLINE* copy = kv_bs_copy(S, nullptr, nullptr);
    if (!copy) return -1;
    if (kv_bs_clamp_ends(copy, 0) != 0) {
        kv_bs_free(&copy);
        return 1;
    }
    kv_bs_replace(S, &copy);
    while (S->m < m) {
        KV_SPLINE* E = kv_bs_raise_degree1(S);
        if (!E) return -1;
        kv_bs_replace(S, &E);
    }
    kv_bs_tidy(S);
    return 0;
}

int kv_bs_raise_degree_bez(KV_SPLINE* S)
{
    if (!S) return -1;
    if (!is_bezier_chain(S)) {
        KV_SPLINE* E = kv_bs_raise_degree1(S);
        if (!E) return -1;
        kv_bs_replace(S, &E);
        return 0;
    }
    // Segment by segment: Q0 = P0, Qi = i/(m+1) P(i-1) + (1 - i/(m+1)) Pi,
    // Q(m+1) = Pm; every run of knots gains one copy.
    Flat f, g;
    if (!flatten(S, &f)) return -1;
    const int p = f.p, np = f.np;
    g.p = p + 1;
    g.dim = f.dim;
    g.np = np;
    g.rat = f.rat;
    for (size_t i = 0; i < f.U.size(); ++i) {
        g.U.push_back(f.U[i]);
        if (i + 1 == f.U.size() || f.U[i + 1] != f.U[i]) g.U.push_back(f.U[i]);
    }
    const int segments = (f.N() - 1) / p;
    for (int s = 0; s < segments; ++s) {
        const double* P = &f.P[static_cast<size_t>(s) * p * np];
        if (s == 0) g.P.insert(g.P.end(), P, P + np);
        for (int i = 1; i <= p; ++i) {
            const double a = static_cast<double>(i) / (p + 1);
            for (int c = 0; c < np; ++c)
                g.P.push_back(a * P[(i - 1) * np + c] + (1.0 - a) * P[i * np + c]);
        }
        g.P.insert(g.P.end(), P + static_cast<size_t>(p) * np, P + static_cast<size_t>(p + 1) * np);
    }
    KV_SPLINE* E = unflatten(g, KV_BS_GENERAL, S->form);
    if (!E) return -1;
    kv_bs_replace(S, &E);
    kv_bs_set_box(S);
    return 0;
}

int kv_bs_norm_weights(KV_SPLINE* S)
{
    if (!S || S->rat == 0 || !S->node0) return 0;
    const int d = S->dim;
    double sum = 0.0;
    for (KV_NODE* nd = S->node0; nd; nd = nd->next)
        if (nd->Pw) sum += std::fabs(nd->Pw[d]);
    if (!(sum > 0.0) || !std::isfinite(sum)) return 0;
    const double f = (S->n + S->m) / sum;
    for (KV_NODE* nd = S->node0; nd; nd = nd->next) {
        if (!nd->Pw) continue;
        if (S->rat == -1)
            for (int c = 0; c < d; ++c) nd->Pw[c] *= f;
        nd->Pw[d] *= f;
    }
    return 0;
}

namespace {

// The last node of the run holding node's knot, searching forwards.
KV_NODE* run_end(KV_NODE* node)
{
    while (node->next && node->next->t == node->t) node = node->next;
    return node;
}

bool at_end(KV_SPLINE* bs, KV_NODE* node)
{
    return node->t == bs->noden->t;
}

}  // namespace

void kv_bs_snap_knots(KV_SPLINE* A, double a, KV_SPLINE* B, double b)
{
    const double d = a + b;
    if (!A || !B || !(d > kv_eps) || !A->node0 || !B->node0 || !A->noden || !B->noden) return;
    KV_NODE* fa = run_end(A->node0);
    KV_NODE* gb = run_end(B->node0);
    // Each step advances at least one walk, so the loop ends.
    for (;;) {
        const double f = *fa->t, g = *gb->t;
        const bool enda = at_end(A, fa), endb = at_end(B, gb);
        KV_NODE* na = enda ? nullptr : run_end(fa->next);
        KV_NODE* nb = endb ? nullptr : run_end(gb->next);
        if (std::fabs(f - g) < d) {
            if (f == g || (f < g && (enda || *na->t >= g)) || (f > g && (endb || *nb->t >= f))) {
                const double v = g + (f - g) * b / d;
                *fa->t = v;
                *gb->t = v;
                if (enda || endb) return;
                fa = na;
                gb = nb;
            } else if (f < g) {
                fa = na;
            } else {
                gb = nb;
            }
        } else {
            if (enda && endb) return;
            if (enda)
                gb = nb;
            else if (endb)
                fa = na;
            else if (std::fabs(*na->t - g) >= std::fabs(*nb->t - f))
                gb = nb;
            else
                fa = na;
        }
    }
}

int kv_bs_match_mults(KV_SPLINE* A, KV_SPLINE* B, double x)
{
    if (!A || !B) return 1;
    struct Knot {
        double t;
        int mult;
    };
    auto interior = [](KV_SPLINE* bs) {
        std::vector<Knot> out;
        if (!bs->node0 || !bs->noden) return out;
        for (KV_NODE* nd = run_end(bs->node0); nd && nd->next && !at_end(bs, nd->next);) {
            nd = nd->next;
            out.push_back({*nd->t, kv_node_mult(nd)});
            nd = run_end(nd);
        }
        return out;
    };
    const std::vector<Knot> ka = interior(A), kb = interior(B);
    size_t i = 0, j = 0;
    while (i < ka.size() && j < kb.size()) {
        const double f = ka[i].t, g = kb[j].t;
        if (std::fabs(f - g) <= x) {
            const int e = ka[i].mult, h = kb[j].mult;
            if (h < e && h < B->m) {
                if (kv_bs_add_knot(g, e < B->m ? e : B->m, B) < 0) return 1;
            } else if (e < h && e < A->m) {
                if (kv_bs_add_knot(f, h < A->m ? h : A->m, A) < 0) return 1;
            }
            ++i;
            ++j;
        } else if (f < g) {
            ++i;
        } else {
            ++j;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Bezier knots and compatible pairs.

namespace {

// The distinct knot values strictly inside the domain, ascending.
std::vector<double> interior_knots(KV_SPLINE* bs)
{
    std::vector<double> out;
    if (!bs || !bs->node0 || !bs->noden) return out;
    const double* last = bs->node0->t;
    for (KV_NODE* nd = bs->node0->next; nd && nd->t != bs->noden->t; nd = nd->next) {
        if (nd->t && nd->t != last) out.push_back(*nd->t);
        last = nd->t;
    }
    return out;
}

bool domain_of(KV_SPLINE* bs, double* a, double* b)
{
    if (!bs || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t) return false;
    *a = *bs->node0->t;
    *b = *bs->noden->t;
    return true;
}

}  // namespace

int kv_bs_to_bezier_knots(KV_SPLINE* S)
{
    double t0, t1;
    if (!domain_of(S, &t0, &t1)) return -1;
    if (kv_bs_trim(t0, t1, S) < 0) return -1;
    for (double t : interior_knots(S))
        if (kv_bs_insert_knot(t, S->m, S, kv_tol_rel) < 0) return -1;
    S->node = S->node0;
    kv_bs_set_box(S);
    return 0;
}

int kv_bs_union_knots(KV_SPLINE* A, KV_SPLINE* B, double x)
{
    double a0, a1, b0, b1;
    if (!A || !B || x < 0.0 || !domain_of(A, &a0, &a1) || !domain_of(B, &b0, &b1) || a0 == a1 ||
        b0 == b1)
        return 1;
    if (a0 != b0 || a1 != b1) {
        kv_bs_domain01(A);
        kv_bs_domain01(B);
    }
    // The two lists of distinct interior knots walked together: a value of
    // one without a partner within x in the other is inserted there.
    const std::vector<double> ka = interior_knots(A), kb = interior_knots(B);
    size_t i = 0, j = 0;
    while (i < ka.size() || j < kb.size()) {
        const double g = i < ka.size() ? ka[i] : INFINITY;
        const double f = j < kb.size() ? kb[j] : INFINITY;
        if (f - x > g) {
            if (kv_bs_insert_knot(g, 1, B, 0.0) < 0) return 1;
            ++i;
        } else if (g > f + x) {
            if (kv_bs_insert_knot(f, 1, A, 0.0) < 0) return 1;
            ++j;
        } else {
            ++i;
            ++j;
        }
    }
    A->node = A->node0;
    B->node = B->node0;
    return 0;
}

int kv_bs_make_compatible(KV_SPLINE* A, double a, KV_SPLINE* B, double b)
{
    if (!A || !B) return 1;
    if (A->m < B->m && kv_bs_raise_degree(A, B->m) != 0) return 1;
    if (B->m < A->m && kv_bs_raise_degree(B, A->m) != 0) return 1;
    kv_bs_norm_weights(A);
    kv_bs_norm_weights(B);
    // A step that runs out of memory leaves the pair unlike each other:
    // report it rather than hand back a pair that only looks compatible.
    if (A->rat != 0 || B->rat != 0) {
        if (A->rat == 0 && kv_bs_make_rat(A) != 0) return 1;
        if (B->rat == 0 && kv_bs_make_rat(B) != 0) return 1;
        // One rational kind for the pair: weights beside the coordinates.
        if (A->rat != B->rat) {
            if (A->rat == -1) kv_bs_to_euclidean(A);
            if (B->rat == -1) kv_bs_to_euclidean(B);
        }
        if (kv_bs_set_end_weights(A, 1.0, 1.0) == 0 || kv_bs_set_end_weights(B, 1.0, 1.0) == 0)
            return 1;
    }
    double a0, a1, b0, b1;
    if (!domain_of(A, &a0, &a1) || !domain_of(B, &b0, &b1) || !(a1 > a0) || !(b1 > b0)) return 0;
    const double c0 = 0.5 * (a0 + b0), c1 = 0.5 * (a1 + b1), L = c1 - c0;
    kv_bs_reparam(A, c0, c1);
    kv_bs_reparam(B, c0, c1);
    kv_bs_snap_knots(A, a * L / (a1 - a0), B, b * L / (b1 - b0));
    if (kv_bs_union_knots(A, B, kv_tol_rel) != 0) return 1;
    if (kv_bs_match_mults(A, B, kv_tol_rel) != 0) return 1;
    return 0;
}

int kv_bs_compatible(KV_SPLINE* A, KV_SPLINE* B)
{
    return kv_bs_make_compatible(A, kv_tol_rel, B, kv_tol_rel);
}
