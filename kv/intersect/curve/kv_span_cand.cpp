// kv_span_cand.cpp: span candidates against points, lines and circles.
//
// The control points are read homogeneously (coordinates times weights) and
// every scalar the distance needs (a coordinate offset, a coordinate in a
// frame, a height over a plane) becomes a Bernstein polynomial, turned into
// power form by forward differences; the products and sums are exact
// power-basis arithmetic, and the root finder works on [0, 1].
#include "kv/intersect/curve/kv_span_cand.h"

#include <cmath>
#include <vector>

#include "kv/eval/numeric/kv_poly.h"
#include "kv/eval/curve/kv_pow_arith.h"
#include "kv/intersect/curve/kv_ply_plane.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Reduces the distance from a span to a point, line or circle to the roots of polynomials.
// Span::load checks the curve and separates points from weights, and must succeed before the other
// members are used; poly then makes power-form polynomials that carry one factor of the weight W.
// The three solvers combine these into a numerator F over a power of W, test it for vanishing, and
// collect its roots and those of its derivative's numerator. Roots stay on [0, 1] until a final
// step maps them to the knot interval. kv_bez_circle_refine instead improves one candidate already
// in that interval.
struct PolySpanCand {
    std::vector<double> c;
    // -1 means no polynomial yet, which squared_offset uses to recognise its first term. Otherwise
    // c holds at least deg + 1 coefficients, lowest power first.
    int deg = -1;
    explicit PolySpanCand(int room = 0) : c(static_cast<size_t>(room > 0 ? room : 1), 0.0) {}
};

PolySpanCand mul(const PolySpanCand& a, const PolySpanCand& b)
{
    PolySpanCand r(a.deg + b.deg + 1);
    kv_poly_mul(a.c.data(), a.deg, b.c.data(), b.deg, r.c.data(), &r.deg);
    return r;
}

PolySpanCand add(const PolySpanCand& a, const PolySpanCand& b)
{
    PolySpanCand r((a.deg > b.deg ? a.deg : b.deg) + 1);
    kv_poly_add(a.c.data(), a.deg, b.c.data(), b.deg, r.c.data(), &r.deg);
    return r;
}

PolySpanCand sub(const PolySpanCand& a, const PolySpanCand& b)
{
    PolySpanCand r((a.deg > b.deg ? a.deg : b.deg) + 1);
    kv_poly_sub(a.c.data(), a.deg, b.c.data(), b.deg, r.c.data(), &r.deg);
    return r;
}

PolySpanCand scale(double s, const PolySpanCand& a)
{
    PolySpanCand r(a.deg + 1);
    kv_poly_scale(s, a.c.data(), a.deg, r.c.data(), &r.deg);
    return r;
}

PolySpanCand diff(const PolySpanCand& a)
{
    // A constant asks for room 0 here; the constructor still gives one slot, so kv_poly_diff gets
    // a real buffer.
    PolySpanCand r(a.deg);
    kv_poly_diff(a.c.data(), a.deg, r.c.data(), &r.deg);
    return r;
}

// num' den - num den': the numerator of (num / den)'.
PolySpanCand quotient_numerator(const PolySpanCand& num, const PolySpanCand& den)
{
    // Span::load admits positive weights only, so den has no zero on the span and this numerator
    // vanishes exactly where the derivative does. For num = u and den = 1 + u it is (1 + u) - u =
    // 1.
    return sub(mul(diff(num), den), mul(num, diff(den)));
}

bool vanishes(const PolySpanCand& p, double bound)
{
    double sum = 0.0;
    // Powers of u are at most 1 on [0, 1], so the sum bounds |p| over the span. It can exceed the
    // true maximum: 1 - 2u + u^2 sums to 4 but stays within 1. A true result proves p small; a
    // false one does not prove it large.
    for (int i = 0; i <= p.deg; ++i) sum += std::fabs(p.c[i]);
    return sum <= bound;
}

// The span's control points: Euclidean points (three coordinates, zeros
// beyond dim) and weights (1 when not rational).
struct Span {
    int m = 0, dim = 0, rat = 0;
    double wmin = 1.0;
    std::vector<double> E, w;

    bool load(KV_SPLINE* s)
    {
        if (!s || !s->node0 || !s->noden || s->m < 1 || s->dim < 1 || s->dim > 3 ||
            !(*s->noden->t > *s->node0->t))
            return false;
        m = s->m;
        dim = s->dim;
        rat = s->rat;
        std::vector<double> cv(4 * (static_cast<size_t>(m) + 1), 0.0);
        kv_bs_get_cv4(s, cv.data());
        E.assign(3 * (static_cast<size_t>(m) + 1), 0.0);
        w.assign(static_cast<size_t>(m) + 1, 1.0);
        for (int i = 0; i <= m; ++i) {
            if (rat) w[i] = cv[4 * i + dim];
            if (rat && !(w[i] > 0.0)) return false;
            // With rat -1 the coordinates arrive multiplied by the weight and are divided back:
            // (4, 2) with weight 2 becomes (2, 1).
            const double f = rat == -1 ? 1.0 / w[i] : 1.0;
            for (int c = 0; c < dim; ++c) E[3 * i + c] = cv[4 * i + c] * f;
            if (i == 0 || w[i] < wmin) wmin = w[i];
        }
        return true;
    }

    // The power form of the homogeneous scalar w_i f(E_i).
    template <class F> PolySpanCand poly(F f) const
    {
        PolySpanCand p(m + 1);
        // f must be affine in the coordinates: only then do the values w_i f(E_i) blend to W f(C)
        // along the curve C. Squares are therefore formed later by mul. For m = 1 without weights,
        // values 3 and 5 become 3 + 2u.
        for (int i = 0; i <= m; ++i) p.c[i] = w[i] * f(&E[3 * i]);
        kv_fwd_diff(p.c.data(), m);
        p.deg = m;
        return p;
    }

    PolySpanCand weight() const
    {
        // Degree 0 rather than m keeps products with W from raising the degree for a span without
        // weights.
        if (!rat) {
            PolySpanCand one(1);
            one.c[0] = 1.0;
            one.deg = 0;
            return one;
        }
        return poly([](const double*) { return 1.0; });
    }

    // The homogeneous squared distance from P: sum of (X_c - W P_c)^2.
    PolySpanCand squared_offset(const double* P) const
    {
        PolySpanCand S;
        for (int c = 0; c < dim; ++c) {
            const PolySpanCand d = poly([&](const double* e) { return e[c] - P[c]; });
            S = S.deg < 0 ? mul(d, d) : add(S, mul(d, d));
        }
        return S;
    }

    // wmin^k: the weights a polynomial of k weight factors carries at least.
    double wpow(int k) const { return rat ? std::pow(wmin, k) : 1.0; }
};

// The roots of p in [0, 1] appended to out (unmapped).
int roots01(const PolySpanCand& p, std::vector<double>& out)
{
    if (p.deg < 1) return 0;
    std::vector<double> r(static_cast<size_t>(p.deg) + 1);
    const int n = kv_poly_roots(p.c.data(), p.deg, 0.0, 1, 1.0, 1, r.data());
    for (int i = 0; i < n; ++i) out.push_back(r[i]);
    // The root finder's negative results also become 0 here, so callers test vanishes first to
    // recognise a polynomial that is zero throughout.
    return n > 0 ? n : 0;
}

int finish(KV_SPLINE* span, const std::vector<double>& u, double* roots)
{
    // Nothing is sorted or merged, so a parameter found by both polynomials is listed twice; roots
    // needs room for all of u.
    for (size_t i = 0; i < u.size(); ++i) roots[i] = u[i];
    kv_bez_map_params(span, roots, static_cast<int>(u.size()));
    return static_cast<int>(u.size());
}

}  // namespace

void kv_bez_map_params(KV_SPLINE* span, double* roots, int n)
{
    if (!span || !roots) return;
    const double t0 = *span->node0->t, t1 = *span->noden->t;
    // On the interval 2 to 6, 0.25 becomes 3.
    for (int i = 0; i < n; ++i) roots[i] = t0 + roots[i] * (t1 - t0);
}

void kv_bez_map_roots(KV_SPLINE* span, const double* poly, int deg, double lo, double hi,
                      double* roots, int* n)
{
    if (!n || *n <= 0 || !roots) return;
    int first = 0, last = *n - 1;
    if (roots[first] == lo && !kv_poly_has_root_near(poly, deg, lo)) ++first;
    // If a lone root was dropped at lo, first is 1 and last is 0; the test last >= first keeps it
    // from being examined again, and count becomes 0.
    if (last >= first && roots[last] == hi && !kv_poly_has_root_near(poly, deg, hi)) --last;
    const int count = last - first + 1;
    for (int i = 0; i < count; ++i) roots[i] = roots[first + i];
    kv_bez_map_params(span, roots, count);
    *n = count;
}

void kv_crv_pt_dist_roots(KV_SPLINE* span, const double* P, double x, double* meets, int* nmeet,
                          double* stats, int* nstat)
{
    *nmeet = *nstat = 0;
    Span s;
    if (!P || !s.load(span)) return;
    const PolySpanCand S = s.squared_offset(P);
    const PolySpanCand W = s.weight();
    const PolySpanCand W2 = mul(W, W);
    const PolySpanCand F = sub(S, scale(x * x, W2));
    const PolySpanCand G = quotient_numerator(F, W2);
    // When the distance is within tol of |x|, its square is within this unit of x^2, about 6e-6
    // for x = 3 and tol = 1e-6. F carries two weight factors and G four, hence wpow(2) and wpow(4)
    // below.
    const double tol = kv_tol_dist, unit = tol * (2.0 * std::fabs(x) + tol);
    std::vector<double> u;
    if (vanishes(F, unit * s.wpow(2))) {
        *nmeet = -1;
    } else {
        *nmeet = roots01(F, u);
        for (int i = 0; i < *nmeet; ++i) meets[i] = u[i];
        kv_bez_map_roots(span, F.c.data(), F.deg, 0.0, 1.0, meets, nmeet);
    }
    u.clear();
    if (vanishes(G, unit * s.wpow(4))) {
        *nstat = -1;
    } else {
        *nstat = roots01(G, u);
        for (int i = 0; i < *nstat; ++i) stats[i] = u[i];
        kv_bez_map_roots(span, G.c.data(), G.deg, 0.0, 1.0, stats, nstat);
    }
}

int kv_bez_line_params(KV_SPLINE* span, const double* P0, const double* D, double* roots)
{
    Span s;
    if (!P0 || !D || !roots || !s.load(span)) return 0;
    // Entries 0 and 1 of P0 and D are read even for a 1-D span, the third only for a 3-D one.
    double D3[3] = {D[0], D[1], s.dim > 2 ? D[2] : 0.0}, U[3], V[3], T[3];
    const double P3[3] = {P0[0], P0[1], s.dim > 2 ? P0[2] : 0.0};
    if (!kv_v_unit(D3, 3)) return 0;
    kv_v_perp_frame(D3, T, U, V);
    auto along = [&](const double* A) {
        return [A, &P3](const double* e) {
            return (e[0] - P3[0]) * A[0] + (e[1] - P3[1]) * A[1] + (e[2] - P3[2]) * A[2];
        };
    };
    const PolySpanCand x = s.poly(along(U)), y = s.poly(along(V));
    // F is W^2 times the squared distance and so never changes sign: a meeting is a double root,
    // and a root of G too. For the distance 2u - 1, F = 4u^2 - 4u + 1 and G = 8u - 4 both vanish
    // at 0.5.
    const PolySpanCand F = add(mul(x, x), mul(y, y));
    const PolySpanCand W = s.weight();
    const PolySpanCand W2 = mul(W, W);
    const double tol2 = kv_tol_dist * kv_tol_dist;
    if (vanishes(F, tol2 * s.wpow(2))) return -1;
    const PolySpanCand G = quotient_numerator(F, W2);
    std::vector<double> u;
    roots01(F, u);
    if (!vanishes(G, tol2 * s.wpow(4))) roots01(G, u);
    return finish(span, u, roots);
}

int kv_bez_circle_params(KV_SPLINE* span, const double* Q, const double* N, double r, double* roots)
{
    Span s;
    if (!Q || !N || !roots || !s.load(span)) return 0;
    const double Q3[3] = {Q[0], Q[1], s.dim > 2 ? Q[2] : 0.0};
    const double N3[3] = {N[0], N[1], s.dim > 2 ? N[2] : 0.0};
    const PolySpanCand h = s.poly([&](const double* e) {
        return (e[0] - Q3[0]) * N3[0] + (e[1] - Q3[1]) * N3[1] + (e[2] - Q3[2]) * N3[2];
    });
    const PolySpanCand S = s.squared_offset(Q3);
    const PolySpanCand W = s.weight();
    const PolySpanCand W2 = mul(W, W);
    const PolySpanCand W4 = mul(W2, W2);
    const PolySpanCand A = sub(S, scale(r * r, W2));
    // H / W^4 is the product of the squared distances to the circle's nearest and farthest points,
    // free of square roots. In the circle's plane, with r = 1 and a point 2 from the centre, A is
    // 3 and H is 9 = 1 * 9. N must have unit length, or h is no height.
    const PolySpanCand H = add(mul(A, A), scale(4.0 * r * r, mul(mul(h, h), W2)));
    const double tol = kv_tol_dist, unit = tol * (2.0 * std::fabs(r) + tol);
    if (vanishes(H, unit * unit * s.wpow(4))) return -1;
    const PolySpanCand K = quotient_numerator(H, W4);
    std::vector<double> u;
    roots01(H, u);
    if (!vanishes(K, unit * unit * s.wpow(8))) roots01(K, u);
    return finish(span, u, roots);
}

void kv_bez_circle_refine(double* cand, KV_SPLINE* span, const double* Q, double r, const double* N,
                          double hmin, int maxit)
{
    Span s;
    if (!cand || !Q || !N || !s.load(span)) return;
    const int m = s.m;
    // Homogeneous power coefficients, weight at index dim.
    std::vector<double> a(4 * (static_cast<size_t>(m) + 1), 0.0);
    for (int c = 0; c <= s.dim; ++c) {
        const PolySpanCand p = c < s.dim ? s.poly([c](const double* e) { return e[c]; }) : s.weight();
        for (int i = 0; i <= p.deg; ++i) a[4 * i + c] = p.c[i];
    }
    const double t0 = *span->node0->t, t1 = *span->noden->t, k = 1.0 / (t1 - t0);
    const double Q3[3] = {Q[0], Q[1], s.dim > 2 ? Q[2] : 0.0};
    const double N3[3] = {N[0], N[1], s.dim > 2 ? N[2] : 0.0};
    double t = *cand, accepted = *cand, prev_h = 0.0, prev_change = 0.0;
    for (int it = 0; it < maxit; ++it) {
        double X[3] = {0, 0, 0}, X1[3] = {0, 0, 0}, X2[3] = {0, 0, 0};
        kv_pow4_eval(a.data(), m, s.dim, s.rat, (t - t0) * k, X, X1, X2);
        double dd = 0, dN = 0, d1d = 0, d1N = 0, d1d1 = 0, dX2 = 0, X2N = 0;
        for (int c = 0; c < 3; ++c) {
            // kv_pow4_eval works in the unit parameter; k and k^2 turn its derivatives into
            // derivatives by t.
            X1[c] *= k;
            X2[c] *= k * k;
            const double d = X[c] - Q3[c];
            dd += d * d;
            dN += d * N3[c];
            d1d += X1[c] * d;
            d1N += X1[c] * N3[c];
            d1d1 += X1[c] * X1[c];
            dX2 += d * X2[c];
            X2N += X2[c] * N3[c];
        }
        const double rho2 = dd - dN * dN;
        if (rho2 < 1e-12) break;  // on the axis: every circle point is as near
        const double rho = std::sqrt(rho2);
        const double rho2_1 = 2.0 * (d1d - dN * d1N);
        const double rho2_2 = 2.0 * (d1d1 + dX2 - d1N * d1N - dN * X2N);
        // The squared distance to the circle is dd - 2 r rho + r^2, with rho the distance from the
        // axis; h is its first derivative and h1 its second.
        const double h = 2.0 * d1d - r * rho2_1 / rho;
        if (it > 0) {
            // A trial is accepted only once h there is at most half the previous one: 0.8 then 0.3
            // is accepted, a following 0.2 is not. The trial made in the last pass is never
            // evaluated, so maxit = 1 leaves *cand unchanged.
            if (std::fabs(h) > 0.5 * std::fabs(prev_h)) break;
            accepted = t;
        }
        if (it > 0 && std::fabs(h) < kv_eps) break;
        const double h1 =
            2.0 * (d1d1 + dX2) - r * (rho2_2 / rho - rho2_1 * rho2_1 / (2.0 * rho * rho2));
        if (std::fabs(h1) < hmin) break;
        double tn = t - h / h1;
        tn = tn < t0 ? t0 : (tn > t1 ? t1 : tn);
        // accepted equals t here, so this demands that each step be at most half the one before.
        if (it > 0 && std::fabs(accepted - tn) > 0.5 * prev_change) break;
        prev_change = std::fabs(tn - t);
        prev_h = h;
        t = tn;
    }
    *cand = accepted;
}

int kv_pt_bez_nearest(const double* P, KV_SPLINE* span, KV_PTCRV* rec)
{
    // The outcome of this call is not examined, so the returned 1 says nothing about how near P
    // lies.
    kv_pt_bez_closest(P, span, kv_tol_dist, rec);
    if (rec) rec->end_flag = 1;
    return 1;
}
