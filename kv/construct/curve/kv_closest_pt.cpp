// kv_closest_pt.cpp: nearest points on curves by candidate search.
//
// For a polynomial span B(s) the feet of the perpendiculars from P are the
// roots of (B - P) . B'; for a rational span X / w the numerator of
// (X / w - P) . (X / w)' is (X - w P) . (X' w - X w'), of degree 3m - 2.
#include "kv/construct/curve/kv_closest_pt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/numeric/kv_heap_sort.h"
#include "kv/eval/numeric/kv_poly.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_ob.h"

namespace {

// a += b * c for polynomials of lengths la, lb, lc (lowest first).
void poly_mul_add(double* a, const double* b, int lb, const double* c, int lc, double f)
{
    for (int i = 0; i < lb; ++i)
        for (int j = 0; j < lc; ++j) a[i + j] += f * b[i] * c[j];
}

// The perpendicular polynomial of a power-form span (coefficient k of
// coordinate c in pw[k * np + c]) into out (room for 3 m + 1 values); its
// degree, -1 when it has none.  Scratch on the stack up to degree 32.  With
// turn set (2-D only) every coefficient of B - P (X - w P) is turned a
// quarter, (x, y) -> (y, -x), so the dot product becomes the cross product
// (B - P) x B' of the tangent condition.
int perp_poly(const double* P, const double* pw, int m, int dim, bool rational, double* out,
              bool turn = false)
{
    const int np = dim + (rational ? 1 : 0);
    auto coef = [&](int k, int c) { return pw[static_cast<size_t>(k) * np + c]; };
    const size_t m1 = static_cast<size_t>(m) + 1;
    KV_SCRATCH<8 * 33> scratch(8 * m1);
    if (!scratch.data()) return -1;
    double* x = scratch.data();
    double* dx = x + m1;
    double* w = dx + m1;
    double* dw = w + m1;
    double* u = dw + m1;
    double* v = u + m1;  // 2 m + 1
    if (!rational) {
        std::fill(out, out + 2 * m + 1, 0.0);
        for (int c = 0; c < dim; ++c) {
            // The turned coordinate c of B - P pairs with coordinate c of B'.
            const int cc = turn ? 1 - c : c;
            const double sgn = turn && c == 1 ? -1.0 : 1.0;
            for (int k = 0; k <= m; ++k) x[k] = sgn * (coef(k, cc) - (k == 0 ? P[cc] : 0.0));
            for (int k = 1; k <= m; ++k) dx[k - 1] = k * coef(k, c);
            if (m > 0) poly_mul_add(out, x, m + 1, dx, m, 1.0);
        }
        return m > 0 ? 2 * m - 1 : -1;
    }
    for (int k = 0; k <= m; ++k) w[k] = coef(k, dim);
    for (int k = 1; k <= m; ++k) dw[k - 1] = k * w[k];
    std::fill(out, out + 3 * m + 1, 0.0);
    if (m == 0) return -1;
    for (int c = 0; c < dim; ++c) {
        const int cc = turn ? 1 - c : c;
        const double sgn = turn && c == 1 ? -1.0 : 1.0;
        for (int k = 0; k <= m; ++k) {
            x[k] = coef(k, c);
            u[k] = sgn * (coef(k, cc) - P[cc] * w[k]);
        }
        for (int k = 1; k <= m; ++k) dx[k - 1] = k * x[k];
        std::fill(v, v + 2 * m + 1, 0.0);
        poly_mul_add(v, dx, m, w, m + 1, 1.0);
        poly_mul_add(v, x, m + 1, dw, m, -1.0);
        poly_mul_add(out, u, m + 1, v, 2 * m, 1.0);
    }
    return 3 * m - 1;
}

// Roots in [s0, s1] of the perpendicular polynomial of power-form
// coefficients pw ((m + 1) np doubles).
int coef_perp_params(const double* P, const double* pw, int m, int dim, bool rational, double s0,
                     double s1, double* params, bool turn = false)
{
    KV_SCRATCH<3 * 33 + 1> poly(3 * (static_cast<size_t>(m) + 1) + 1);
    if (!poly.data()) return -1;
    const int deg = perp_poly(P, pw, m, dim, rational, poly.data(), turn);
    if (deg < 0) return -1;
    return kv_poly_roots(poly.data(), deg, s0, 1, s1, 1, params);
}

// Roots of the perpendicular polynomial of a power-form curve in the local
// range [s0, s1].
int local_perp_params(const double* P, KV_SPLINE* bez, double s0, double s1, double* params,
                      bool turn = false)
{
    const int m = bez->m, dim = bez->dim;
    const int np = dim + (bez->rat ? 1 : 0);
    KV_SCRATCH<5 * 33> pw(static_cast<size_t>(m + 1) * np);
    if (!pw.data()) return -1;
    KV_NODE* nd = bez->node0;
    for (int k = 0; k <= m; ++k, nd = nd ? nd->next : nullptr) {
        if (!nd || !nd->Pw) return -1;
        for (int c = 0; c < np; ++c) pw.data()[static_cast<size_t>(k) * np + c] = nd->Pw[c];
    }
    return coef_perp_params(P, pw.data(), m, dim, bez->rat != 0, s0, s1, params, turn);
}

struct Ranked {
    std::vector<double> dist2;
    std::vector<int> order;
};

void rank(Ranked* r)
{
    r->order.resize(r->dist2.size());
    kv_sort_index(r->dist2.data(), r->order.data(), static_cast<int>(r->dist2.size()));
}

bool have(double best2)
{
    return !(best2 < -1.0);
}

// The search boxes of a spline, kept on its property list: every non-empty
// span's Bezier box and power form on [0, 1], and a complete binary tree of
// boxes over the spans in parameter order (leaf i at size + i), so a query
// walks the tree with a small stack and allocates nothing.  A fingerprint
// of the knots and points tells a record that no longer fits the spline
// (edited without dropping its cached data) from one that does.
struct ClosestTree {
    int32_t n, count, size, dim, np, m, rational, skipped;
    KV_NODE* node0;
    KV_NODE* noden;
    uint64_t print;
    KV_NODE** span;  // count
    double* a;       // count span starts
    double* b;       // count span ends
    double* coef;    // count (m + 1) np
    double* box;     // 2 size boxes of 2 dim: lo then hi (index 0 unused)
};

uint64_t fingerprint(KV_SPLINE* bs, int np)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](double x) {
        uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        h = (h ^ bits) * 1099511628211ull;
    };
    for (KV_NODE* x = bs->node0; x; x = x->next) {
        if (x->t) mix(*x->t);
        if (x->Pw)
            for (int c = 0; c < np; ++c) mix(x->Pw[c]);
        if (x == bs->noden) {
            // The m - 1 nodes after noden hold points too.
            KV_NODE* y = x->next;
            for (int i = 1; i < bs->m && y; ++i, y = y->next) {
                if (y->t) mix(*y->t);
                if (y->Pw)
                    for (int c = 0; c < np; ++c) mix(y->Pw[c]);
            }
            break;
        }
    }
    return h;
}

ClosestTree* build_tree(KV_SPLINE* bs)
{
    const int dim = bs->dim, m = bs->m;
    int count = 0;
    for (KV_NODE* s = bs->node0; s && s != bs->noden; s = s->next)
        if (s->t && s->next && s->next->t && *s->t < *s->next->t) ++count;
    if (count < 1) return nullptr;
    int size = 1;
    while (size < count) size *= 2;
    KV_SPLINE* bez = nullptr;
    // The power form's width: homogeneous when rational.
    const int np = dim + (bs->rat ? 1 : 0);
    const size_t per = static_cast<size_t>(m + 1) * np;
    const size_t bytes = sizeof(ClosestTree) + static_cast<size_t>(count) * sizeof(KV_NODE*) +
                         static_cast<size_t>(count) * 2 * sizeof(double) +
                         static_cast<size_t>(count) * per * sizeof(double) +
                         static_cast<size_t>(2 * size) * 2 * dim * sizeof(double);
    ClosestTree* tr = static_cast<ClosestTree*>(kv_alloc(bytes));
    if (!tr) return nullptr;
    tr->n = bs->n;
    tr->count = count;
    tr->size = size;
    tr->dim = dim;
    tr->np = np;
    tr->m = m;
    tr->rational = bs->rat != 0;
    tr->skipped = 0;
    tr->node0 = bs->node0;
    tr->noden = bs->noden;
    tr->span = reinterpret_cast<KV_NODE**>(tr + 1);
    tr->a = reinterpret_cast<double*>(tr->span + count);
    tr->b = tr->a + count;
    tr->coef = tr->b + count;
    tr->box = tr->coef + static_cast<size_t>(count) * per;
    const double inf = HUGE_VAL;
    for (int i = 0; i < 2 * size; ++i)
        for (int c = 0; c < dim; ++c) {
            tr->box[static_cast<size_t>(i) * 2 * dim + c] = inf;
            tr->box[static_cast<size_t>(i) * 2 * dim + dim + c] = -inf;
        }
    KV_NODE* saved = bs->node;
    int i = 0;
    for (KV_NODE* s = bs->node0; s && s != bs->noden; s = s->next) {
        if (!(s->t && s->next && s->next->t && *s->t < *s->next->t)) continue;
        tr->span[i] = s;
        tr->a[i] = *s->t;
        tr->b[i] = *s->next->t;
        bs->node = s;
        // A fresh (pooled) one-span curve each time: one in power form does
        // not take the next span.
        kv_bez_free(&bez);
        bez = kv_bs_span_to_bez(bs, nullptr);
        KV_BOX* bb = bez ? kv_obj_box(bez) : nullptr;
        double* lo = tr->box + static_cast<size_t>(size + i) * 2 * dim;
        double* coef = tr->coef + static_cast<size_t>(i) * per;
        if (!bb) {
            ++tr->skipped;  // the leaf keeps its empty box and is never visited
            ++i;
            continue;
        }
        for (int c = 0; c < dim; ++c) {
            lo[c] = bb->min[c];
            lo[dim + c] = bb->max[c];
        }
        kv_bez_to_pow(bez);
        KV_NODE* nd = bez->node0;
        for (int k = 0; k <= m && nd && nd->Pw; ++k, nd = nd->next)
            for (int c = 0; c < np; ++c) coef[static_cast<size_t>(k) * np + c] = nd->Pw[c];
        ++i;
    }
    kv_bez_free(&bez);
    bs->node = saved;
    for (int k = size - 1; k >= 1; --k) {
        double* x = tr->box + static_cast<size_t>(k) * 2 * dim;
        const double* l = tr->box + static_cast<size_t>(2 * k) * 2 * dim;
        const double* r = l + 2 * dim;
        for (int c = 0; c < dim; ++c) {
            x[c] = std::min(l[c], r[c]);
            x[dim + c] = std::max(l[dim + c], r[dim + c]);
        }
    }
    tr->print = fingerprint(bs, (bs->dim + (bs->rat ? 1 : 0)));
    if (kv_prop_set(&bs->props, tr, KV_PROP_CLOSEST, static_cast<int>(bytes), 0) != 1) {
        kv_free(&tr, bytes);
        return nullptr;
    }
    return tr;
}

ClosestTree* closest_tree(KV_SPLINE* bs)
{
    ClosestTree* tr = static_cast<ClosestTree*>(kv_prop_get(&bs->props, KV_PROP_CLOSEST));
    if (tr && (tr->n != bs->n || tr->node0 != bs->node0 || tr->noden != bs->noden ||
               tr->dim != bs->dim || tr->m != bs->m || tr->rational != (bs->rat != 0) ||
               tr->print != fingerprint(bs, (bs->dim + (bs->rat ? 1 : 0))))) {
        void* data = kv_prop_take(&bs->props, KV_PROP_CLOSEST);
        kv_prop_free_data(&data, KV_PROP_CLOSEST, 0);
        tr = nullptr;
    }
    return tr ? tr : build_tree(bs);
}

inline double box_dist2(const double* box, const double* p, int dim)
{
    double d2 = 0.0;
    for (int c = 0; c < dim; ++c) {
        const double lo = box[c], hi = box[dim + c];
        if (!(lo <= hi)) return HUGE_VAL;
        const double d = p[c] < lo ? lo - p[c] : p[c] > hi ? p[c] - hi : 0.0;
        d2 += d * d;
    }
    return d2;
}

// The default-candidate search over the kept tree: nearest box first,
// pruned by the best distance.  -1 when no tree could be had.
int tree_search(KV_SPLINE* bs, const double* p, double* best2, double* t, int* flag)
{
    ClosestTree* tr = closest_tree(bs);
    if (!tr) return -1;
    const int dim = tr->dim, m = tr->m, np = tr->np;
    const size_t per = static_cast<size_t>(m + 1) * np;
    if (tr->skipped && flag) *flag = 1;
    struct Item {
        int node;
        double d2;
    } stack[130];
    int top = 0;
    stack[top++] = {1, box_dist2(tr->box + 2 * dim, p, dim)};
    KV_NODE* saved = bs->node;
    KV_NODE* improved = nullptr;
    KV_SCRATCH<3 * 33 + 3> cand(3 * static_cast<size_t>(m) + 3);
    KV_SCRATCH<16> Q(static_cast<size_t>(dim));
    if (!cand.data() || !Q.data()) return -1;
    while (top > 0) {
        const Item it = stack[--top];
        if (it.d2 == HUGE_VAL || (have(*best2) && it.d2 > *best2)) continue;
        if (it.node < tr->size) {
            const int l = 2 * it.node, r = l + 1;
            const double dl = box_dist2(tr->box + static_cast<size_t>(l) * 2 * dim, p, dim);
            const double dr = box_dist2(tr->box + static_cast<size_t>(r) * 2 * dim, p, dim);
            // The nearer child on top, visited first.
            if (dl <= dr) {
                stack[top++] = {r, dr};
                stack[top++] = {l, dl};
            } else {
                stack[top++] = {l, dl};
                stack[top++] = {r, dr};
            }
            continue;
        }
        const int i = it.node - tr->size;
        KV_NODE* s = tr->span[i];
        const double a = tr->a[i], b = tr->b[i];
        double* list = cand.data();
        const int k = coef_perp_params(p, tr->coef + static_cast<size_t>(i) * per, m, dim,
                                       tr->rational != 0, 0.0, 1.0, list + 1);
        list[0] = 0.0;
        int count = 1;
        if (k >= 0) {
            count = 1 + k;
            list[count++] = 1.0;
        }
        bs->node = s;
        for (int j = 0; j < count; ++j) {
            const double u = a + (b - a) * list[j];
            if (kv_eval_bs_pt(u, bs, Q.data()) != 0) continue;
            double d2 = 0.0;
            for (int c = 0; c < dim; ++c) d2 += (Q.data()[c] - p[c]) * (Q.data()[c] - p[c]);
            if (!have(*best2) || d2 < *best2) {
                *best2 = d2;
                *t = u;
                improved = s;
            }
        }
    }
    bs->node = improved ? improved : saved;
    return improved ? 1 : 0;
}

}  // namespace

namespace {

// The feet of a procedural one-span curve in [t0, t1]: the procedure's own
// search, or the sampled one where it has none; the count, at most max.
int prc_feet(const double* P, KV_SPLINE* bs, double t0, double t1, double* out, int max)
{
    const int k = kv_bs_perp_params(P, bs, t0, t1, out, max);
    return k < 0 ? 0 : std::min(k, max);
}

}  // namespace

int kv_bez_perp_params(const double* P, KV_SPLINE* bez, double r0, double r1, double* params)
{
    if (!P || !bez || !params || !bez->node0 || !bez->noden || !bez->node0->t || !bez->noden->t)
        return -1;
    if (kv_bs_is_prc(bez)) {
        // Up to 99 feet from the procedure, over the range in its domain.
        const double a = *bez->node0->t, b = *bez->noden->t;
        const bool local = bez->ctype == KV_BS_POWER01;
        double feet[99];
        const int k = prc_feet(P, bez, local ? a + (b - a) * r0 : r0, local ? a + (b - a) * r1 : r1,
                               feet, 99);
        const int n = std::min(k, 3 * bez->m + 1);
        for (int i = 0; i < n; ++i) params[i] = local && b > a ? (feet[i] - a) / (b - a) : feet[i];
        return n;
    }
    if (bez->ctype != KV_BS_POWER && bez->ctype != KV_BS_POWER01) return -1;
    if (bez->ctype == KV_BS_POWER01) return local_perp_params(P, bez, r0, r1, params);
    const double a = *bez->node0->t, b = *bez->noden->t;
    if (!(b > a)) return -1;
    const int k = local_perp_params(P, bez, (r0 - a) / (b - a), (r1 - a) / (b - a), params);
    for (int i = 0; i < k; ++i) params[i] = a + (b - a) * params[i];
    return k;
}

int kv_bez_tan_params(const double* P, KV_SPLINE* bez, double r0, double r1, double* params)
{
    if (!P || !bez || !params || bez->dim != 2 ||
        (bez->ctype != KV_BS_POWER && bez->ctype != KV_BS_POWER01) || !bez->node0 || !bez->noden ||
        !bez->node0->t || !bez->noden->t)
        return -1;
    if (bez->ctype == KV_BS_POWER01) return local_perp_params(P, bez, r0, r1, params, true);
    const double a = *bez->node0->t, b = *bez->noden->t;
    if (!(b > a)) return -1;
    const int k = local_perp_params(P, bez, (r0 - a) / (b - a), (r1 - a) / (b - a), params, true);
    for (int i = 0; i < k; ++i) params[i] = a + (b - a) * params[i];
    return k;
}

int kv_bs_pt_search(KV_SPLINE* bs, KV_PT_CAND_FN cb, void* data, const double* p, double* best2,
                    double* t, int* flag)
{
    if (!bs || !p || !best2 || !t || bs->dim < 1 || bs->m < 1 || !bs->node0 || !bs->noden) return 0;
    if (!cb && bs->m <= 32) {
        const int r = tree_search(bs, p, best2, t, flag);
        if (r >= 0) return r;
    }
    const int dim = bs->dim, m = bs->m;
    // Non-empty spans and the boxes of their control points.
    std::vector<KV_NODE*> spans;
    Ranked ranked;
    std::vector<double> lo(dim), hi(dim);
    for (KV_NODE* s = bs->node0; s && s != bs->noden; s = s->next) {
        if (!s->t || !s->next || !s->next->t || !(*s->t < *s->next->t)) continue;
        KV_NODE* q = s;
        bool ok = true;
        for (int i = 0; i <= m && ok; ++i, q = q ? q->next : nullptr) {
            ok = q && q->Pw && (bs->rat != -1 || q->Pw[dim] > 0.0);
            for (int c = 0; ok && c < dim; ++c) {
                const double x = bs->rat == -1 ? q->Pw[c] / q->Pw[dim] : q->Pw[c];
                if (i == 0 || x < lo[c]) lo[c] = x;
                if (i == 0 || x > hi[c]) hi[c] = x;
            }
        }
        double d2 = 0.0;
        if (ok) {
            KV_BOX box = {lo.data(), hi.data()};
            d2 = kv_box_pt_dist2(&box, p, dim);
        }
        spans.push_back(s);
        ranked.dist2.push_back(d2);
    }
    rank(&ranked);
    KV_NODE* saved = bs->node;
    KV_NODE* improved = nullptr;
    KV_SPLINE* bez = nullptr;
    std::vector<double> cand(static_cast<size_t>(3 * m + 3)), Q(dim);
    for (int idx : ranked.order) {
        if (have(*best2) && ranked.dist2[idx] > *best2) break;
        KV_NODE* s = spans[idx];
        bs->node = s;
        // A fresh (pooled) one-span curve for every span: the last one is in
        // power form now, which no span can be written into.
        kv_bez_free(&bez);
        bez = kv_bs_span_to_bez(bs, nullptr);
        if (!bez) {
            if (flag) *flag = 1;
            continue;
        }
        const double a = *s->t, b = *s->next->t;
        KV_BOX* bb = kv_obj_box(bez);
        if (have(*best2) && bb && kv_box_pt_dist2(bb, p, dim) > *best2) continue;
        kv_bez_to_pow(bez);
        double* list = cand.data();
        int count = cb ? cb(bez, data, &list) : -1;
        if (count < 0) {
            list = cand.data();
            const int k = local_perp_params(p, bez, 0.0, 1.0, list + 1);
            list[0] = 0.0;
            count = 1;
            if (k >= 0) {
                count = 1 + k;
                list[count++] = 1.0;
            }
        }
        bs->node = s;
        for (int i = 0; i < count; ++i) {
            const double u = a + (b - a) * list[i];
            if (kv_eval_bs_pt(u, bs, Q.data()) != 0) continue;
            double d2 = 0.0;
            for (int c = 0; c < dim; ++c) d2 += (Q[c] - p[c]) * (Q[c] - p[c]);
            if (!have(*best2) || d2 < *best2) {
                *best2 = d2;
                *t = u;
                improved = s;
            }
        }
    }
    kv_bez_free(&bez);
    bs->node = improved ? improved : saved;
    return improved ? 1 : 0;
}

int kv_crv_pt_search(KV_CURVE* crv, KV_PT_CAND_FN cb, void* data, const double* p, double* best2,
                     double* t, int* flag)
{
    if (!crv || !crv->bs0 || crv->nbs < 1 || !p || !best2 || !t) return 0;
    // Members nearest box first; on the stack for the usual short rings.
    const size_t nbs = static_cast<size_t>(crv->nbs);
    KV_SCRATCH<16, KV_SPLINE*> members(nbs);
    KV_SCRATCH<16> dist2(nbs);
    KV_SCRATCH<16, int> order(nbs);
    if (!members.data() || !dist2.data() || !order.data()) return 0;
    int count = 0;
    KV_SPLINE* b = crv->bs0;
    for (int i = 0; i < crv->nbs && b; ++i, b = b->next) {
        KV_BOX* box = b->dim == crv->dim ? kv_obj_box(b) : nullptr;
        members.data()[count] = b;
        dist2.data()[count++] = box ? kv_box_pt_dist2(box, p, crv->dim) : 0.0;
    }
    kv_sort_index(dist2.data(), order.data(), count);
    int found = 0;
    for (int k = 0; k < count; ++k) {
        const int idx = order.data()[k];
        if (have(*best2) && dist2.data()[idx] > *best2) break;
        if (kv_bs_pt_search(members.data()[idx], cb, data, p, best2, t, flag)) {
            crv->bs = members.data()[idx];
            found = 1;
        }
    }
    return found;
}

int kv_crv_closest_pt(KV_CURVE* crv, const double* p, double* t, int* status)
{
    if (status) *status = 0;
    double best2 = -2.0;
    return kv_crv_pt_search(crv, nullptr, nullptr, p, &best2, t, nullptr);
}

int kv_bs_closest_pt(KV_SPLINE* bs, const double* p, double* t, int* status)
{
    if (status) *status = 0;
    double best2 = -2.0;
    return kv_bs_pt_search(bs, nullptr, nullptr, p, &best2, t, nullptr);
}

int kv_bez_closest_param(KV_SPLINE* bez, const double* p, double* t)
{
    if (!bez || !p || !t || bez->m < 1 || bez->dim < 1 || bez->dim > 16 || !bez->node0 ||
        !bez->noden || !bez->node0->t || !bez->noden->t)
        return 0;
    if (kv_bs_is_prc(bez)) {
        // The nearest of the procedure's feet over the domain and its ends.
        const int saved = bez->ctype;
        bez->ctype = KV_BS_POWER01;
        const double a = *bez->node0->t, b = *bez->noden->t;
        double cand[12];
        const int k = prc_feet(p, bez, a, b, cand + 2, 10);
        bez->ctype = saved;
        cand[0] = a;
        cand[1] = b;
        KV_SCRATCH<16> Q(static_cast<size_t>(bez->dim));
        int found = 0;
        double best2 = 0.0;
        for (int i = 0; Q.data() && i < k + 2; ++i) {
            if (kv_eval_bs_pt(cand[i], bez, Q.data()) != 0) continue;
            double d2 = 0.0;
            for (int j = 0; j < bez->dim; ++j) d2 += (Q.data()[j] - p[j]) * (Q.data()[j] - p[j]);
            if (!found || d2 < best2) {
                best2 = d2;
                *t = cand[i];
                found = 1;
            }
        }
        return found;
    }
    KV_SPLINE* tmp = nullptr;
    KV_SPLINE* pw = bez;
    if (bez->ctype != KV_BS_POWER && bez->ctype != KV_BS_POWER01) {
        tmp = kv_bez_copy(bez, nullptr);
        if (!tmp) return 0;
        kv_bez_to_pow(tmp);
        pw = tmp;
    }
    const double t0 = *bez->node0->t, t1 = *bez->noden->t;
    // Candidates and their points on the unit parameter.
    const int saved = pw->ctype;
    pw->ctype = KV_BS_POWER01;
    const int m = pw->m, dim = pw->dim;
    KV_SCRATCH<3 * 33 + 3> cand(3 * static_cast<size_t>(m) + 3);
    KV_SCRATCH<16> Q(static_cast<size_t>(dim) + 1);
    int found = 0;
    if (cand.data() && Q.data()) {
        double* list = cand.data();
        const int k = kv_bez_perp_params(p, pw, 0.0, 1.0, list + 1);
        list[0] = 0.0;
        int count = 1;
        if (k >= 0) {
            count = 1 + k;
            list[count++] = 1.0;
        }
        KV_CPOINT c = {nullptr, nullptr, Q.data()};
        double best2 = 0.0, best = 0.0;
        for (int i = 0; i < count; ++i) {
            if (kv_eval_bez(list[i], 0, pw, &c) != 0) continue;
            double d2 = 0.0;
            for (int j = 0; j < dim; ++j) d2 += (Q.data()[j] - p[j]) * (Q.data()[j] - p[j]);
            if (!found || d2 < best2) {
                best2 = d2;
                best = list[i];
                found = 1;
            }
        }
        if (found) *t = t0 + (t1 - t0) * best;
    }
    pw->ctype = saved;
    kv_bez_free(&tmp);
    return found;
}
