// kv_pow_arith.cpp: power-basis polynomial arithmetic.
#include "kv/eval/curve/kv_pow_arith.h"

#include "kv/eval/curve/kv_bez.h"

void kv_poly_copy(const double* c, int n, double* out, int* deg)
{
    // With a negative n the loop does not run, so out is left untouched and the degree comes back
    // as exactly -1.
    for (int i = 0; i <= n; ++i) out[i] = c[i];
    *deg = n < 0 ? -1 : n;
}

void kv_poly_diff(const double* c, int n, double* out, int* deg)
{
    // Going upward makes it possible for out to be c: slot i - 1 is overwritten only after its old
    // value was used. The coefficients 5, 3, 2 become 3, 4 with degree 1.
    for (int i = 1; i <= n; ++i) out[i - 1] = i * c[i];
    *deg = n <= 0 ? -1 : n - 1;
}

void kv_poly_scale(double s, const double* c, int n, double* out, int* deg)
{
    // A zero result is expressed by the degree alone; out is not written, so callers must look at
    // *deg before reading it.
    if (s == 0.0 || n < 0) {
        *deg = -1;
        return;
    }
    for (int i = 0; i <= n; ++i) out[i] = s * c[i];
    *deg = n;
}

void kv_poly_add(const double* a, int na, const double* b, int nb, double* out, int* deg)
{
    const int lo = na < nb ? na : nb, hi = na > nb ? na : nb;
    // A zero polynomial has degree -1, which makes lo -1 and leaves this loop idle. The next loop
    // then takes everything from the other operand.
    for (int i = 0; i <= lo; ++i) out[i] = a[i] + b[i];
    for (int i = lo + 1; i <= hi; ++i) out[i] = na > nb ? a[i] : b[i];
    *deg = hi < 0 ? -1 : hi;
}

void kv_poly_sub(const double* a, int na, const double* b, int nb, double* out, int* deg)
{
    const int lo = na < nb ? na : nb, hi = na > nb ? na : nb;
    for (int i = 0; i <= lo; ++i) out[i] = a[i] - b[i];
    // The tail beyond the shorter operand still needs the sign of b: subtracting a degree 2 b from
    // a constant negates b's two upper coefficients.
    for (int i = lo + 1; i <= hi; ++i) out[i] = na > nb ? a[i] : -b[i];
    *deg = hi < 0 ? -1 : hi;
}

void kv_poly_mul(const double* a, int na, const double* b, int nb, double* out, int* deg)
{
    if (na < 0 || nb < 0) {
        *deg = -1;
        return;
    }
    // The products accumulate into cleared slots, so an operand sharing out would be wiped before
    // it is read.
    for (int i = 0; i <= na + nb; ++i) out[i] = 0.0;
    for (int i = 0; i <= na; ++i)
        for (int j = 0; j <= nb; ++j) out[i + j] += a[i] * b[j];
    *deg = na + nb;
}

void kv_pow_dot(KV_SPLINE* A, KV_SPLINE* B, double* out, int* deg, int dim)
{
    if (!A || !B) {
        *deg = -1;
        return;
    }
    const int na = A->m, nb = B->m;
    // Node i of A and node j of B contribute to the power i + j, as in kv_poly_mul. Weights are
    // neither multiplied in nor divided out, so for rational spans this is the dot product of the
    // numerators.
    for (int i = 0; i <= na + nb; ++i) out[i] = 0.0;
    KV_NODE* x = A->node0;
    for (int i = 0; i <= na; ++i, x = x->next) {
        KV_NODE* y = B->node0;
        for (int j = 0; j <= nb; ++j, y = y->next)
            for (int c = 0; c < dim; ++c) out[i + j] += x->Pw[c] * y->Pw[c];
    }
    *deg = na + nb;
}

void kv_pow_weight(KV_SPLINE* c, double* out, int* deg)
{
    // The constant 1 lets callers use the weight polynomial in products without treating
    // polynomial spans apart.
    if (!c || !c->rat) {
        out[0] = 1.0;
        *deg = 0;
        return;
    }
    KV_NODE* x = c->node0;
    for (int i = 0; i <= c->m; ++i, x = x->next) out[i] = x->Pw[c->dim];
    *deg = c->m;
}

KV_SPLINE* kv_pow_deriv(KV_SPLINE* c, KV_SPLINE* out)
{
    if (!c || c->m < 1) return nullptr;
    KV_SPLINE* d = out ? out : kv_bez_new(c->m - 1, c->rat, 0, c->dim);
    if (!d) return nullptr;
    const int np = c->dim + (c->rat ? 1 : 0);
    KV_NODE* x = c->node0->next;
    KV_NODE* y = d->node0;
    // Numerators and weight are differentiated separately, so for a rational span this is not the
    // derivative of the quotient; kv_pow4_eval shows the quotient rule that needs. The
    // coefficients are not rescaled by the domain length either.
    for (int i = 1; i <= c->m; ++i, x = x->next, y = y->next)
        for (int k = 0; k < np; ++k) y->Pw[k] = i * x->Pw[k];
    const double a = *c->node0->t, b = *c->node0->next->t;
    *d->node0->t = a;
    *d->noden->t = b;
    return d;
}

void kv_pow4_eval(const double* a, int m, int dim, int rat, double u, double* X, double* X1,
                  double* X2)
{
    const int np = dim + (rat ? 1 : 0);
    double v[4] = {0, 0, 0, 0}, d1[4] = {0, 0, 0, 0}, d2[4] = {0, 0, 0, 0};
    // Horner's scheme carried to two derivatives. The order d2, d1, v matters, as each update
    // needs the previous step's value of the next one. For 1 + 2t + 3t^2 at u = 1, v runs 3, 5, 6,
    // d1 runs 0, 3, 8 and d2 ends at 6.
    for (int i = m; i >= 0; --i)
        for (int c = 0; c < np; ++c) {
            d2[c] = d2[c] * u + 2.0 * d1[c];
            d1[c] = d1[c] * u + v[c];
            v[c] = v[c] * u + a[4 * i + c];
        }
    if (!rat) {
        for (int c = 0; c < dim; ++c) {
            X[c] = v[c];
            if (X1) X1[c] = d1[c];
            if (X2) X2[c] = d2[c];
        }
        return;
    }
    const double w = v[dim], w1 = d1[dim], w2 = d2[dim];
    // A weight of exactly zero leaves the homogeneous coordinates undivided instead of producing
    // infinities.
    const double inv = w != 0.0 ? 1.0 / w : 1.0;
    for (int c = 0; c < dim; ++c) {
        const double x = v[c] * inv;
        // Differentiating x w = v gives x' = (v' - w' x) / w and x'' = (v'' - 2 w' x' - w'' x) /
        // w. x1 is therefore computed even when X1 is null, because X2 needs it.
        const double x1 = (d1[c] - w1 * x) * inv;
        X[c] = x;
        if (X1) X1[c] = x1;
        if (X2) X2[c] = (d2[c] - 2.0 * w1 * x1 - w2 * x) * inv;
    }
}
