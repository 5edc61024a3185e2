// kv_len.cpp: arc length of curves and splines, and the cached-length record.
#include "kv/eval/curve/kv_len.h"

#include <cmath>
#include <numbers>

#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/numeric/kv_romberg.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/curve/kv_spline.h"

namespace {

constexpr int kLocalDim = 8;

bool is_power(const KV_SPLINE* bs)
{
    return bs->ctype == KV_BS_POWER || bs->ctype == KV_BS_POWER01;
}

// Euclidean coordinate c of a stored control point.
double euclid_len(const KV_SPLINE* bs, const double* Pw, int c)
{
    return bs->rat == -1 && Pw[bs->dim] != 0.0 ? Pw[c] / Pw[bs->dim] : Pw[c];
}

constexpr int kPolyDeg = 8;  // highest degree of a span the speed polynomial takes

// A power-form span's speed as polynomials in the span parameter x: the
// squared norm of the derivative (of A' W - A W' when rational, A/W the
// homogeneous form), so an evaluation is one Horner sum and a root, with
// no walk of the node list.
struct SpeedPoly {
    double a, inv;  // the frame; x = (t - a) inv unless unit
    bool unit;
    double scale;   // |dx/dt|
    int deg;        // of norm
    double norm[4 * kPolyDeg + 1];
    bool rat;
    double w[kPolyDeg + 1];  // the weight polynomial (rat)
    int m;
    KV_LEN_SPEED* general;  // for weights below kv_eps
};

double horner(const double* c, int deg, double x)
{
    double v = c[deg];
    for (int k = deg - 1; k >= 0; --k) v = c[k] + x * v;
    return v;
}

double poly_speed(double t, void* data)
{
    const SpeedPoly* sp = static_cast<const SpeedPoly*>(data);
    const double x = sp->unit ? t : (t - sp->a) * sp->inv;
    const double q = horner(sp->norm, sp->deg, x);
    // Rounding may take q below 0; a NaN must reach the integrator.
    const double n = q < 0.0 ? 0.0 : std::sqrt(q);
    if (!sp->rat) return sp->scale * n;
    const double w = horner(sp->w, sp->m, x);
    if (w < kv_eps) return kv_bs_speed(t, sp->general);
    return sp->scale * n / (w * w);
}

// The speed polynomials of a power-form span; false when it has none here
// (a procedure, a degree above kPolyDeg, too many coordinates).
bool make_speed_poly(const KV_SPLINE* bs, SpeedPoly* sp)
{
    const int m = bs->m, dim = bs->dim;
    if (!is_power(bs) || bs->props || !kv_bs_has_frame(bs) || m < 1 || m > kPolyDeg ||
        dim > kLocalDim)
        return false;
    const int np = dim + (bs->rat ? 1 : 0);
    double coef[kPolyDeg + 1][kLocalDim + 1];
    const KV_NODE* nd = bs->node0;
    for (int k = 0; k <= m; ++k, nd = nd->next) {
        if (!nd || !nd->Pw) return false;
        for (int c = 0; c < np; ++c) coef[k][c] = nd->Pw[c];
    }
    const double b = *bs->noden->t;
    sp->a = *bs->node0->t;
    sp->inv = 1.0 / (b - sp->a);
    sp->unit = bs->ctype == KV_BS_POWER01 || (!bs->rat && std::fabs(b - sp->a) <= kv_eps);
    sp->scale = sp->unit ? 1.0 : std::fabs(sp->inv);
    sp->rat = bs->rat != 0;
    sp->m = m;
    // E, the derivative's numerator, one coordinate at a time; norm sums
    // its squares.
    double E[2 * kPolyDeg - 1];  // degree 2m - 2 at most
    int de = m - 1;
    if (sp->rat) {
        de = 2 * m - 2;  // the terms of x^(2m - 1) cancel
        for (int k = 0; k <= m; ++k) sp->w[k] = coef[k][dim];
    }
    sp->deg = 2 * de;
    for (int l = 0; l <= sp->deg; ++l) sp->norm[l] = 0.0;
    for (int c = 0; c < dim; ++c) {
        for (int l = 0; l <= de; ++l) E[l] = 0.0;
        if (!sp->rat) {
            for (int j = 0; j < m; ++j) E[j] = (j + 1) * coef[j + 1][c];
        } else {
            // A' W - A W': sum over i, j of (i - j) a_i w_j x^(i + j - 1).
            for (int i = 0; i <= m; ++i)
                for (int j = 0; j <= m; ++j)
                    if (i != j) E[i + j - 1] += (i - j) * coef[i][c] * sp->w[j];
        }
        for (int i = 0; i <= de; ++i)
            for (int j = 0; j <= de; ++j) sp->norm[i + j] += E[i] * E[j];
    }
    return true;
}

}  // namespace

KV_LEN_PROP* kv_len_prop_new(double tol)
{
    KV_LEN_PROP* rec = static_cast<KV_LEN_PROP*>(kv_alloc(sizeof(KV_LEN_PROP)));
    if (!rec) return nullptr;
    rec->tol = tol;
    rec->total_len = 0.0;
    rec->spans = nullptr;
    return rec;
}

void kv_len_prop_free(KV_LEN_PROP** record)
{
    if (!record || !*record) return;
    KV_LEN_SPAN* first = (*record)->spans;
    if (first) {
        // Cut the ring once, then free along next.
        if (first->prev) first->prev->next = nullptr;
        KV_LEN_SPAN* s = first;
        while (s) {
            KV_LEN_SPAN* next = s->next;
            kv_free(&s, sizeof(KV_LEN_SPAN));
            s = next;
        }
    }
    kv_free(record, sizeof(KV_LEN_PROP));
}

KV_LEN_SPAN* kv_len_span_new(KV_LEN_SPAN* prev, KV_NODE* node)
{
    KV_LEN_SPAN* s = static_cast<KV_LEN_SPAN*>(kv_alloc(sizeof(KV_LEN_SPAN)));
    if (!s) return nullptr;
    s->node = node;
    s->span_len = 0.0;
    if (prev) {
        s->next = prev->next;
        s->prev = prev;
        prev->next->prev = s;
        prev->next = s;
    } else {
        s->next = s->prev = s;
    }
    return s;
}

double kv_arc_length_3pt(const double* P, const double* Q, const double* R, int dim)
{
    double b = 0.0, c = 0.0, d = 0.0;
    for (int i = 0; i < dim; ++i) {
        b += (P[i] - Q[i]) * (P[i] - Q[i]);
        c += (Q[i] - R[i]) * (Q[i] - R[i]);
        d += (P[i] - R[i]) * (P[i] - R[i]);
    }
    const double e = std::sqrt(c), f = std::sqrt(b);
    if (e * f <= kv_tol_tiny) return 0.0;
    const double cq = (b + c - d) / (2.0 * e * f);
    const double s = std::sqrt(std::fabs(1.0 - cq * cq));
    if (s >= kv_sqrt_eps) return std::acos(std::fmax(-1.0, std::fmin(1.0, -cq))) / s * std::sqrt(d);
    // Collinear: Q between P and R, or the full circle with Q opposite P.
    return cq < 0.0 ? e + f : std::numbers::pi * f;
}

double kv_bs_speed(double t, void* data)
{
    const KV_LEN_SPEED* sd = static_cast<const KV_LEN_SPEED*>(data);
    KV_SPLINE* bs = sd->bs;
    double* D = sd->list->next->P;
    int r;
    if (is_power(bs))
        r = bs->rat ? kv_eval_bez(t, 1, bs, sd->list) : kv_eval_pow_d1(t, bs, D);
    else
        r = kv_eval_bs(t, 1, bs, sd->list);
    if (r < 0) return 0.0;
    double s = 0.0;
    for (int c = 0; c < bs->dim; ++c) s += D[c] * D[c];
    return std::sqrt(s);
}

double kv_bs_span_length_integ(KV_SPLINE* bs, double t0, double t1, double tol, int* failed)
{
    if (failed) *failed = 0;
    if (!bs) return 0.0;
    const size_t n = static_cast<size_t>(bs->dim) + 1;
    double local[2 * (kLocalDim + 1)];
    double* v = n <= kLocalDim + 1 ? local : static_cast<double*>(kv_alloc_array(2 * n, sizeof(double)));
    if (!v) {
        if (failed) *failed = 1;
        return 0.0;
    }
    KV_CPOINT p0{}, p1{};
    KV_LEN_SPEED data{kv_set_cpt_d1(&p0, &p1, v, v + n), bs};
    double len = 0.0;
    SpeedPoly poly;
    poly.general = &data;
    const int r = make_speed_poly(bs, &poly) ? kv_romberg(poly_speed, &poly, t0, t1, tol, &len)
                                             : kv_romberg(kv_bs_speed, &data, t0, t1, tol, &len);
    if (v != local) kv_free(&v, 2 * n * sizeof(double));
    if (failed) *failed = r != 0;
    return r == 0 ? len : 0.0;
}

double kv_bs_span_length(KV_SPLINE* bs, double tol, int* failed)
{
    if (failed) *failed = 0;
    if (!bs || !bs->node || !bs->node->next) return 0.0;
    KV_NODE* a = bs->node;
    KV_NODE* b = a->next;
    if (!a->t || !b->t) return 0.0;
    const double t0 = *a->t, t1 = *b->t;
    if (t0 == t1) return 0.0;
    const int dim = bs->dim;
    if (bs->m == 1) {
        if (!a->Pw || !b->Pw) return 0.0;
        double s = 0.0;
        for (int c = 0; c < dim; ++c) {
            const double d = euclid_len(bs, b->Pw, c) - euclid_len(bs, a->Pw, c);
            s += d * d;
        }
        return std::sqrt(s);
    }
    if (bs->ctype == KV_BS_CIRCLE && dim <= kLocalDim) {
        double P[kLocalDim], Q[kLocalDim], R[kLocalDim];
        if (kv_eval_bs_pt(t0, bs, P) < 0 || kv_eval_bs_pt(0.5 * (t0 + t1), bs, Q) < 0 ||
            kv_eval_bs_pt(t1, bs, R) < 0) {
            if (failed) *failed = 1;
            return 0.0;
        }
        return kv_arc_length_3pt(P, Q, R, dim);
    }
    int f = 0;
    const double len = kv_bs_span_length_integ(bs, t0, t1, tol, &f);
    if (failed) *failed = f;
    return len;
}

double kv_bs_length(KV_SPLINE* bs, double tol, int* failures)
{
    if (failures) *failures = 0;
    if (tol <= 0.0) tol = kv_tol_dist;
    if (!bs || !bs->node0 || bs->n < 1) return 0.0;
    KV_LEN_PROP* old = static_cast<KV_LEN_PROP*>(kv_prop_get(&bs->props, KV_PROP_LENGTH));
    if (old) {
        if (old->tol - kv_tol_dist < tol) return old->total_len;
        old = static_cast<KV_LEN_PROP*>(kv_prop_take(&bs->props, KV_PROP_LENGTH));
        kv_len_prop_free(&old);
    }
    // A record that cannot be completed is dropped: the length still counts.
    KV_LEN_PROP* rec = kv_len_prop_new(tol);
    bool cache = rec != nullptr;
    const double span_tol = tol / bs->n;
    const bool pow_form = !(is_power(bs) || bs->ctype == KV_BS_CIRCLE || bs->m == 1);
    KV_SPLINE* work = nullptr;
    KV_LEN_SPAN* last = nullptr;
    double total = 0.0;
    int failed_spans = 0;
    KV_NODE* x = bs->node0;
    for (int i = 0; i < bs->n && x && x->next; ++i, x = x->next) {
        if (!x->t || !x->next->t || *x->t == *x->next->t) continue;
        bs->node = x;
        KV_SPLINE* target = bs;
        if (pow_form) {
            int err = 0;
            KV_SPLINE* w = kv_bs_span_to_pow(bs, work, &err);
            if (w) {
                work = w;
                work->node = work->node0;
                target = work;
            }
        }
        int f = 0;
        const double len = kv_bs_span_length(target, span_tol, &f);
        bs->node = x;
        if (f) ++failed_spans;
        if (cache) {
            KV_LEN_SPAN* s = kv_len_span_new(last, x);
            if (s) {
                s->span_len = len;
                if (!rec->spans) rec->spans = s;
                last = s;
            } else {
                cache = false;
            }
        }
        total += len;
    }
    kv_bez_free(&work);
    // A total in which failed spans counted 0 is no length to hand out again.
    if (cache && failed_spans == 0) {
        rec->total_len = total;
        if (!kv_prop_set(&bs->props, rec, KV_PROP_LENGTH, sizeof(KV_LEN_PROP), 2))
            kv_len_prop_free(&rec);
    } else {
        kv_len_prop_free(&rec);
    }
    if (failures) *failures = failed_spans;
    return total;
}

double kv_crv_length(KV_CURVE* crv, double tol, int* failures)
{
    if (failures) *failures = 0;
    if (!crv) return 0.0;
    if (tol < kv_tol_dist) tol = kv_tol_dist;
    if (crv->nbs > 0) tol /= crv->nbs;
    double total = 0.0;
    KV_SPLINE* bs = crv->bs0;
    for (int i = 0; bs && i < crv->nbs; ++i, bs = bs->next) {
        if (i > 0 && bs == crv->bs0) break;
        int f = 0;
        total += kv_bs_length(bs, tol, &f);
        if (f && failures) ++*failures;
    }
    return total;
}
