// kv_x_pln.cpp: curve-plane Newton searches and span inflections.
#include "kv/eval/locate/kv_x_pln.h"

#include <cmath>

#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/numeric/kv_zeroin.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Twice the signed area of the triangle spanned by a and b: positive when b turns left of a, as
// for (1, 0) and (0, 1), which give 1. In 2-D the normal is not read and may be null; in 3-D the
// cross product is measured along it, so the result scales with its length.
double area(const double* a, const double* b, const double* normal, int dim)
{
    if (dim == 2) return a[0] * b[1] - a[1] * b[0];
    const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                         a[0] * b[1] - a[1] * b[0]};
    return kv_v_dot(c, normal, 3);
}

bool is_power(const KV_SPLINE* bs)
{
    return bs->ctype == KV_BS_POWER || bs->ctype == KV_BS_POWER01;
}

// Point and first derivative in the cached span: the one-span evaluator for
// the power forms, the B-spline evaluator otherwise.
int span_d1(KV_SPLINE* bs, double t, KV_CPOINT* list)
{
    return is_power(bs) ? kv_eval_bez(t, 1, bs, list) : kv_eval_bs(t, 1, bs, list);
}

// The search of all three variants; eval fills P and D at t.
template <class EVAL>
int pln_search(double* t, double lo, double hi, const double* Q, const double* N, int dim,
               double tol, bool test_first, KV_OB* ob, EVAL eval, double* P, double* D)
{
    // The caller's *t is written only on success, so each failing exit leaves it alone. The zeros
    // in xp and fp are not used, since the sign test starts at pass 6.
    double x = *t, xp = 0.0, fp = 0.0;
    for (int it = 1; it <= 17; ++it) {
        if (it == 15) x = hi;
        if (it == 16) x = lo;
        if (eval(x, P, D) < 0) break;
        double f = 0.0;
        for (int i = 0; i < dim; ++i) f += (Q[i] - P[i]) * N[i];
        // The derivative of f is -g, so the Newton step is x + f / g.
        const double g = kv_v_dot(D, N, dim);
        if (std::fabs(g) < kv_sqrt_eps) break;
        // The comma expression stores x and returns the pass count; P and D already belong to x.
        if (test_first && std::fabs(f) < tol) return *t = x, it;
        const double r = f / g;
        double y = x + r;
        if (y < lo) {
            // A step beyond lo is halved, then clamped; a start already at lo goes to hi. On [0,
            // 1] with x = 0.3, r = -0.5 gives 0.05, while r = -0.8 gives -0.1 and so 0. The upper
            // end mirrors this.
            y = x > lo ? x + r / 2.0 : hi;
            if (y < lo) y = lo;
        } else if (y > hi) {
            y = x >= hi ? lo : x + r / 2.0;
            if (y > hi) y = hi;
        }
        if (!test_first && std::fabs(f) < tol) {
            *t = y;
            // P and D still belong to x, so they are evaluated again at the stepped parameter; if
            // that fails, *t goes back to x.
            return eval(y, P, D) < 0 ? (*t = x, it) : it;
        }
        // Both (xp, fp) and (x, f) are evaluated points, so a change of sign brackets a root.
        // Their order is not arranged: xp may be the larger parameter. P and D are then refreshed
        // at the root found.
        if (it >= 6 && ((f < 0.0 && fp > 0.0) || (f > 0.0 && fp < 0.0))) {
            *t = kv_x_pln_brent(ob, xp, fp, x, f, Q, N, tol);
            eval(*t, P, D);
            return it;
        }
        xp = x, fp = f;
        x = y;
    }
    return 0;
}

}  // namespace

double kv_x_pln_dist(double t, void* data)
{
    auto* d = static_cast<KV_X_PLN*>(data);
    double P[16];
    if (kv_eval_crv_pt(t, d->crv, P) < 0) return 0.0;
    // The dimension comes from the curve or the spline according to the record type; whatever is
    // not a curve is read as a spline.
    const int dim = d->crv->rec == KV_CURVE_ID ? ((KV_CURVE*)d->crv)->dim : ((KV_SPLINE*)d->crv)->dim;
    double f = 0.0;
    for (int i = 0; i < dim; ++i) f += (d->Q[i] - P[i]) * d->N[i];
    return f;
}

double kv_x_pln_brent(KV_OB* crv, double t1, double f1, double t2, double f2, const double* Q,
                      const double* N, double tol)
{
    KV_X_PLN d{crv, Q, N};
    // The values f1 and f2 must have opposite signs and come from the same Q and N, since the root
    // finder takes them as given.
    return kv_zeroin_brent(t1, t2, f1, f2, tol, kv_x_pln_dist, &d);
}

int kv_x_crv_pln_newton(KV_OB* crv, double* t, const double* Q, const double* N, double* P,
                        double tol)
{
    if (!crv || !t) return 0;
    KV_SPLINE* first;
    KV_SPLINE* last;
    int dim;
    if (crv->rec == KV_CURVE_ID) {
        KV_CURVE* c = (KV_CURVE*)crv;
        if (!c->bs0) return 0;
        // The member before bs0 in the ring is the last one, so lo and hi span the whole curve. A
        // lone spline is its own first and last member.
        first = c->bs0, last = c->bs0->prev, dim = c->dim;
    } else if (crv->rec == KV_SPLINE_ID) {
        first = last = (KV_SPLINE*)crv, dim = first->dim;
    } else {
        return 0;
    }
    // X and D hold three coordinates, hence the limit on dim.
    if (dim < 1 || dim > 3 || !first->node0 || !last->noden) return 0;
    const double lo = *first->node0->t, hi = *last->noden->t;
    double X[3], D[3];
    auto eval = [crv](double x, double* A, double* B) { return kv_eval_crv_d1(x, crv, A, B); };
    const int r = pln_search(t, lo, hi, Q, N, dim, tol, false, crv, eval, X, D);
    if (r > 0 && P)
        for (int i = 0; i < dim; ++i) P[i] = X[i];
    return r;
}

int kv_x_obj_pln_newton(KV_SPLINE* bs, double* t, double tol, const double* Q, const double* N,
                        KV_CPOINT* list)
{
    if (!bs || !t || !list || !list->next || !bs->node || !bs->node->next) return 0;
    KV_NODE* keep = bs->node;
    const double lo = *keep->t, hi = *keep->next->t;
    // The lambda ignores its two array arguments and writes through list. That works because
    // pln_search is given list->P and list->next->P, the same storage, as its P and D.
    auto eval = [bs, keep, list](double x, double*, double*) {
        // Each evaluation starts from the kept span, whatever node the previous one or the root
        // finder left current.
        bs->node = keep;
        return span_d1(bs, x, list);
    };
    const int r = pln_search(t, lo, hi, Q, N, bs->dim, tol, true, (KV_OB*)bs, eval, list->P,
                             list->next->P);
    bs->node = keep;
    return r;
}

int kv_x_bs_pln_newton(KV_SPLINE* bs, double* t, const double* Q, const double* N, double* P,
                       double tol)
{
    if (!bs || !t || !bs->node || !bs->node->next || bs->dim > 3) return 0;
    KV_NODE* keep = bs->node;
    const double lo = *keep->t, hi = *keep->next->t;
    double X[4], D[4];
    KV_CPOINT c1{nullptr, nullptr, D};
    KV_CPOINT c0{&c1, nullptr, X};
    // The two records form a chain, the point in X followed by the derivative in D, and pln_search
    // reads the same two arrays.
    c1.prev = &c0;
    auto eval = [bs, keep, &c0](double x, double*, double*) {
        bs->node = keep;
        return span_d1(bs, x, &c0);
    };
    const int r = pln_search(t, lo, hi, Q, N, bs->dim, tol, false, (KV_OB*)bs, eval, X, D);
    bs->node = keep;
    if (r > 0 && P)
        for (int i = 0; i < bs->dim; ++i) P[i] = X[i];
    return r;
}

double kv_inflect_area(double t, void* data)
{
    auto* d = static_cast<KV_INFLECT*>(data);
    double P[3], D1[3], D2[3];
    if (kv_eval_bs_d2(t, d->bs, P, D1, D2) < 0) return 0.0;
    // The area of C' and C'' has the sign of the curvature, so its root is where the bending turns
    // over.
    return area(D1, D2, d->normal, d->bs->dim);
}

int kv_bs_span_inflect_rat(KV_SPLINE* bs, const double* normal, double lo, double hi, double* t)
{
    KV_INFLECT d{bs, normal};
    KV_NODE* keep = bs->node;
    const int r = kv_zeroin_guess(lo, hi, t, kv_inflect_area, 0.01 * kv_tol_dist, &d);
    // The root finder's evaluations may leave another node current, so the span is put back
    // whether or not a root was found.
    bs->node = keep;
    return r;
}

int kv_bs_span_inflect(KV_SPLINE* bs, const double* normal, double* P, double* t)
{
    if (!bs || !bs->node || !bs->node->next || bs->m <= 2 || bs->dim < 2 || bs->dim > 3) return 0;
    if (bs->dim == 3 && !normal) return 0;
    KV_NODE* span = bs->node;
    const double lo = *span->t, hi = *span->next->t;
    if (!(hi > lo)) return 0;
    // A negative s means that no closed form applied and the numeric search below has to find the
    // root.
    double s = -1.0;
    if (bs->m == 3) {
        // The span's own Bezier points: a B-spline's control points are not.
        KV_SPLINE* bez = kv_bs_span_to_bez(bs, nullptr);
        bs->node = span;
        double* p[4];
        if (!bez || !kv_bez_points(bez, p)) {
            kv_bez_free(&bez);
            return 0;
        }
        double d1[3], d2[3], d3[3];
        // The common factor 3 of the derivative is left out, since only signs and ratios of the
        // areas matter.
        for (int i = 0; i < bs->dim; ++i) {
            d1[i] = p[1][i] - p[0][i];
            d2[i] = p[2][i] - p[1][i];
            d3[i] = p[3][i] - p[2][i];
        }
        kv_bez_free(&bez);
        // Up to a positive factor, the area of C' and C'' at s in [0, 1] is K0 (1-s)^2 + 2 K1 s
        // (1-s) + K2 s^2. K0 and K2 are thus its values at the two ends of the span.
        const double K0 = area(d1, d2, normal, bs->dim);
        const double K1 = area(d1, d3, normal, bs->dim) / 2.0;
        const double K2 = area(d2, d3, normal, bs->dim);
        // An inflection at an end of the span, where K0 or K2 is about 0, is not reported; nor are
        // two inflections inside, which leave both ends with the same sign.
        if (std::fabs(K0) < kv_sqrt_eps || std::fabs(K2) < kv_sqrt_eps) return 0;
        if ((K0 > 0.0 && K2 > 0.0) || (K0 < 0.0 && K2 < 0.0)) return 0;
        if (!bs->rat) {
            // Collected by powers of s the quadratic is h s^2 - 2 (K0 - K1) s + K0. For K0 = 1, K1
            // = 0, K2 = -3: h = -2, disc = 3, a = -1.366 and b = 0.366, so s = 0.366.
            const double h = K0 - 2.0 * K1 + K2;
            const double disc = K1 * K1 - K0 * K2;
            if (std::fabs(h) >= kv_sqrt_eps) {
                if (disc < 0.0) return 0;
                const double a = ((K0 - K1) + std::sqrt(disc)) / h;
                const double b = ((K0 - K1) - std::sqrt(disc)) / h;
                if (a >= 0.0 && a <= 1.0) s = a;
                else if (b >= 0.0 && b <= 1.0) s = b;
                else return 0;
            } else if (std::fabs(K0 - K1) > kv_sqrt_eps) {
                // With h about 0 the equation is linear: K0 = 1, K1 = 0, K2 = -1 gives s = 0.5.
                s = K0 / (2.0 * (K0 - K1));
                if (s < 0.0 || s > 1.0) return 0;
            } else {
                return 0;
            }
        }
    }
    double x;
    if (s >= 0.0) {
        x = lo + s * (hi - lo);
    } else {
        // Rational splines and those with m above 3 come here and start from the middle of the
        // span.
        x = 0.5 * (lo + hi);
        if (!kv_bs_span_inflect_rat(bs, normal, lo, hi, &x)) return 0;
    }
    double X[3];
    bs->node = span;
    if (kv_eval_bs_pt(x, bs, X) < 0) return 0;
    bs->node = span;
    *t = x;
    if (P)
        for (int i = 0; i < bs->dim; ++i) P[i] = X[i];
    return 1;
}

int kv_fit_eval_span(KV_SPLINE* bs, KV_NODE* span, const double* S, const double* N, double* t,
                     double* X, double tol)
{
    if (!bs || !span || !span->next || !t || bs->dim > 3) return 0;
    const double lo = *span->t, hi = *span->next->t;
    double x = *t, P[3], D[3];
    for (int it = 1; it <= 15; ++it) {
        // Each pass starts from the given span again. The caller's own current node is not kept,
        // so bs->node may differ after the call.
        bs->node = span;
        if (kv_eval_bs_d1(x, bs, P, D) < 0) return 0;
        double f = 0.0;
        for (int i = 0; i < bs->dim; ++i) f += (S[i] - P[i]) * N[i];
        if (std::fabs(f) < tol) {
            *t = x;
            for (int i = 0; i < bs->dim; ++i) X[i] = P[i];
            return it;
        }
        const double g = kv_v_dot(D, N, bs->dim);
        if (std::fabs(g) < kv_sqrt_eps) return 0;
        x += f / g;
        // There are no restarts and no bracketing here: if the crossing lies outside the span, x
        // stays at an end until the passes run out and 0 is returned.
        if (x < lo) x = lo;
        if (x > hi) x = hi;
    }
    return 0;
}
