// kv_closest_pt.cpp: nearest points on curves by candidate search.
//
// For a polynomial span B(s) the feet of the perpendiculars from P are the
// roots of (B - P) . B'; for a rational span X / w the numerator of
// (X / w - P) . (X / w)' is (X - w P) . (X' w - X w'), of degree 3m - 2.
#include "kv/construct/kv_closest_pt.h"

#include <vector>

#include "kv/eval/kv_bez.h"
#include "kv/eval/kv_crv_eval.h"
#include "kv/eval/kv_heap_sort.h"
#include "kv/eval/kv_poly.h"
#include "kv/object/kv_box.h"
#include "kv/object/kv_ob.h"

namespace {

// a += b * c for polynomials of lengths la, lb, lc (lowest first).
void poly_mul_add(double* a, const double* b, int lb, const double* c, int lc, double f)
{
    // Adds into a without clearing it, so that callers can sum over coordinates; a needs room for
    // lb + lc - 1 coefficients.
    for (int i = 0; i < lb; ++i)
        for (int j = 0; j < lc; ++j) a[i + j] += f * b[i] * c[j];
}

// The perpendicular polynomial of a power-form span (coefficient k of
// coordinate c in pw[k * np + c]); its degree, -1 when it has none.
int perp_poly(const double* P, const double* pw, int m, int dim, bool rational,
              std::vector<double>& out)
{
    const int np = dim + (rational ? 1 : 0);
    auto coef = [&](int k, int c) { return pw[static_cast<size_t>(k) * np + c]; };
    std::vector<double> x(m + 1), dx(m > 0 ? m : 1);
    if (!rational) {
        out.assign(static_cast<size_t>(2 * m) + 1, 0.0);
        for (int c = 0; c < dim; ++c) {
            // Only the constant coefficient takes P. In one dimension with B = 1 + 2s and P = 2, x
            // is (-1, 2) and dx is (2); the product -2 + 4s has its root at s = 0.5, where B is 2.
            for (int k = 0; k <= m; ++k) x[k] = coef(k, c) - (k == 0 ? P[c] : 0.0);
            for (int k = 1; k <= m; ++k) dx[k - 1] = k * coef(k, c);
            if (m > 0) poly_mul_add(out.data(), x.data(), m + 1, dx.data(), m, 1.0);
        }
        return m > 0 ? 2 * m - 1 : -1;
    }
    std::vector<double> w(m + 1), dw(m > 0 ? m : 1), u(m + 1), v(static_cast<size_t>(2 * m) + 1);
    for (int k = 0; k <= m; ++k) w[k] = coef(k, dim);
    for (int k = 1; k <= m; ++k) dw[k - 1] = k * w[k];
    out.assign(static_cast<size_t>(3 * m) + 1, 0.0);
    if (m == 0) return -1;
    for (int c = 0; c < dim; ++c) {
        for (int k = 0; k <= m; ++k) {
            x[k] = coef(k, c);
            // P is multiplied by the whole weight polynomial, so nothing is divided; x must
            // already carry its weight.
            u[k] = x[k] - P[c] * w[k];
        }
        for (int k = 1; k <= m; ++k) dx[k - 1] = k * x[k];
        std::fill(v.begin(), v.end(), 0.0);
        poly_mul_add(v.data(), dx.data(), m, w.data(), m + 1, 1.0);
        poly_mul_add(v.data(), x.data(), m + 1, dw.data(), m, -1.0);
        poly_mul_add(out.data(), u.data(), m + 1, v.data(), 2 * m, 1.0);
    }
    // This is the nominal degree. The top terms of X' w and X w' are both m x_m w_m and cancel, so
    // the leading coefficient handed to the root finder is zero up to rounding.
    return 3 * m - 1;
}

// Roots of the perpendicular polynomial of a power-form curve in the local
// range [s0, s1].
int local_perp_params(const double* P, KV_SPLINE* bez, double s0, double s1, double* params)
{
    const int m = bez->m, dim = bez->dim;
    const int np = dim + (bez->rat ? 1 : 0);
    std::vector<double> pw(static_cast<size_t>(m + 1) * np);
    KV_NODE* nd = bez->node0;
    for (int k = 0; k <= m; ++k, nd = nd ? nd->next : nullptr) {
        // The m + 1 coefficients sit on consecutive nodes; a chain that ends early gives -1.
        if (!nd || !nd->Pw) return -1;
        for (int c = 0; c < np; ++c) pw[static_cast<size_t>(k) * np + c] = nd->Pw[c];
    }
    std::vector<double> poly;
    const int deg = perp_poly(P, pw.data(), m, dim, bez->rat != 0, poly);
    if (deg < 0) return -1;
    return kv_poly_roots(poly.data(), deg, s0, 1, s1, 1, params);
}

// The order is valid only after rank() and lists the nearest entry first.
struct Ranked {
    std::vector<double> dist2;
    std::vector<int> order;
};

void rank(Ranked* r)
{
    r->order.resize(r->dist2.size());
    kv_sort_index(r->dist2.data(), r->order.data(), static_cast<int>(r->dist2.size()));
}

// A value below -1 means that nothing has been found yet. A caller may instead start with a real
// squared distance as an upper bound.
bool have(double best2)
{
    return !(best2 < -1.0);
}

}  // namespace

int kv_bez_perp_params(const double* P, KV_SPLINE* bez, double r0, double r1, double* params)
{
    if (!P || !bez || !params || (bez->ctype != KV_BS_POWER && bez->ctype != KV_BS_POWER01) ||
        !bez->node0 || !bez->noden || !bez->node0->t || !bez->noden->t)
        return -1;
    // A POWER01 curve takes and returns local parameters, a POWER curve those of its knots: on
    // knots 2 to 4, r0 = 2.5 becomes 0.25 and a local root 0.5 comes back as 3.
    if (bez->ctype == KV_BS_POWER01) return local_perp_params(P, bez, r0, r1, params);
    const double a = *bez->node0->t, b = *bez->noden->t;
    if (!(b > a)) return -1;
    const int k = local_perp_params(P, bez, (r0 - a) / (b - a), (r1 - a) / (b - a), params);
    for (int i = 0; i < k; ++i) params[i] = a + (b - a) * params[i];
    return k;
}

// Visits the spans from the nearest control-point box outwards and stops once the next box lies
// farther than the best point. Returns 1 only when some point beats the incoming *best2; otherwise
// *best2, *t and bs->node end as they came.
int kv_bs_pt_search(KV_SPLINE* bs, KV_PT_CAND_FN cb, void* data, const double* p, double* best2,
                    double* t, int* flag)
{
    if (!bs || !p || !best2 || !t || bs->dim < 1 || bs->m < 1 || !bs->node0 || !bs->noden) return 0;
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
            // The box encloses the span only while the weights are positive. When this fails, d2
            // stays 0 and the span is never pruned.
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
        // The boxes come in ascending order, so all later ones are at least as far away.
        if (have(*best2) && ranked.dist2[idx] > *best2) break;
        KV_NODE* s = spans[idx];
        bs->node = s;
        KV_SPLINE* got = kv_bs_span_to_bez(bs, bez);
        if (!got) {
            // The search goes on without this span, so with the flag set the result may not be the
            // nearest point of the whole spline.
            if (flag) *flag = 1;
            continue;
        }
        bez = got;
        const double a = *s->t, b = *s->next->t;
        // The Bezier points give a tighter box. It must be taken before kv_bez_to_pow, since power
        // coefficients do not enclose the curve. Only this span is skipped, because these boxes
        // are not in ranked order.
        KV_BOX* bb = kv_obj_box(bez);
        if (have(*best2) && bb && kv_box_pt_dist2(bb, p, dim) > *best2) continue;
        kv_bez_to_pow(bez);
        double* list = cand.data();
        // The callback sees the power form, answers in local parameters and may point list at its
        // own array; a negative count asks for the default candidates.
        int count = cb ? cb(bez, data, &list) : -1;
        if (count < 0) {
            list = cand.data();
            // Slot 0 is kept for the start of the span, the roots follow and the end comes last.
            // If the roots cannot be found, only the start is tried.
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
            // Local 0.5 on a span from 2 to 5 gives u = 3.5. The distance is then measured on the
            // spline itself, not on the extracted Bezier.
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
    std::vector<KV_SPLINE*> members;
    Ranked ranked;
    KV_SPLINE* b = crv->bs0;
    for (int i = 0; i < crv->nbs && b; ++i, b = b->next) {
        // A member without a box, or of another dimension, ranks at distance 0 and is never
        // pruned.
        KV_BOX* box = b->dim == crv->dim ? kv_obj_box(b) : nullptr;
        members.push_back(b);
        ranked.dist2.push_back(box ? kv_box_pt_dist2(box, p, crv->dim) : 0.0);
    }
    rank(&ranked);
    int found = 0;
    for (int idx : ranked.order) {
        if (have(*best2) && ranked.dist2[idx] > *best2) break;
        // All members share best2, so a point found on one shortens the search of the next;
        // crv->bs ends on the member holding the nearest point.
        if (kv_bs_pt_search(members[idx], cb, data, p, best2, t, flag)) {
            crv->bs = members[idx];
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
