// kv_bs_end.cpp: knot-insertion sweeps on one span and the exact end values
// of a spline.  Inserting the end knot m times into the window of the end
// span (Boehm's algorithm) turns the end control point into the curve's end
// point, whether the end was clamped or not.
#include "kv/construct/curve/kv_bs_end.h"

#include <cmath>

#include "kv/eval/curve/kv_node.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/object/base/kv_init.h"

namespace {

// The sweep of kv_bs_knot_shift.  A divisor not above min_den gives a = 0,
// or with `stop` ends the sweep there (false; P and K are then partly swept).
bool sweep_start(double* P, double* K, double t, int m, int np, double min_den, bool stop)
{
    for (int pass = 0; pass < m; ++pass) {
        // Q_(j+1) = (1 - a) P_j + a P_(j+1), a = (t - K[j]) / (K[j+m] - K[j]);
        // going up, P_(j+1) is still the old point when P_j is replaced.
        for (int j = 0; j < m; ++j) {
            const double den = K[j + m] - K[j];
            double a = 0.0;
            if (den > min_den)
                a = (t - K[j]) / den;
            else if (stop)
                return false;
            double* p = P + static_cast<size_t>(j) * np;
            const double* q = p + np;
            for (int c = 0; c < np; ++c) p[c] = (1.0 - a) * p[c] + a * q[c];
        }
        for (int j = 0; j + 1 < m; ++j) K[j] = K[j + 1];
        K[m - 1] = t;
    }
    return true;
}

// Mirror a window: parameter u -> -u reverses the points and the knots.
void mirror_window(double* P, double* K, int m, int np)
{
    for (int i = 0, j = m; i < j; ++i, --j) {
        double* a = P + static_cast<size_t>(i) * np;
        double* b = P + static_cast<size_t>(j) * np;
        for (int c = 0; c < np; ++c) {
            const double x = a[c];
            a[c] = b[c];
            b[c] = x;
        }
    }
    for (int i = 0, j = 2 * m - 1; i < j; ++i, --j) {
        const double x = K[i];
        K[i] = -K[j];
        K[j] = -x;
    }
}

}  // namespace

void kv_bs_knot_shift(double* P, double* K, double t, int m, int np)
{
    sweep_start(P, K, t, m, np, 0.0, false);
}

void kv_bs_knot_shift_end(double* P, double* K, double t, int m, int np)
{
    mirror_window(P, K, m, np);
    sweep_start(P, K, -t, m, np, 0.0, false);
    mirror_window(P, K, m, np);
}

bool kv_bs_knot_shift_checked(double* P, double* K, double t, int m, int np)
{
    return sweep_start(P, K, t, m, np, kv_eps, true);
}

bool kv_bs_knot_shift_end_checked(double* P, double* K, double t, int m, int np)
{
    mirror_window(P, K, m, np);
    const bool ok = sweep_start(P, K, -t, m, np, kv_eps, true);
    mirror_window(P, K, m, np);
    return ok;
}

namespace {

KV_NODE* step_back(KV_NODE* node, int count)
{
    for (int i = 0; i < count && node; ++i) node = node->prev;
    return node;
}

}  // namespace

bool kv_bs_load_window(const KV_SPLINE* bs, KV_NODE* s, double* P, double* K, bool homogeneous)
{
    const int m = bs->m, np = kv_bs_ncoord(bs);
    KV_NODE* k = step_back(s, m - 1);
    for (int i = 0; i < 2 * m; ++i, k = k ? k->next : nullptr) {
        if (!k || !k->t) return false;
        K[i] = *k->t;
    }
    KV_NODE* p = s;
    for (int i = 0; i <= m; ++i, p = p ? p->next : nullptr) {
        if (!p || !p->Pw) return false;
        double* dst = P + static_cast<size_t>(i) * np;
        for (int c = 0; c < np; ++c) dst[c] = p->Pw[c];
        if (homogeneous && bs->rat == 1)
            for (int c = 0; c < bs->dim; ++c) dst[c] *= dst[bs->dim];
    }
    return true;
}

namespace {

// A clamped end: the window's m knots on the end's side all equal the end
// knot, so every insertion step weighs the neighbouring point by exactly 0
// and the end control point comes out as it went in.  That holds for finite
// points, barring a negative zero, which the neighbour's +0 added to it can
// turn positive; those, and windows the load would refuse, are left to the
// insertions.  True with the end point (as the window holds it) in out.
bool clamped_end_value(const KV_SPLINE* bs, KV_NODE* s, int end, double* out, bool homogeneous)
{
    const int m = bs->m, np = kv_bs_ncoord(bs), dim = bs->dim;
    KV_NODE* start = step_back(s, m - 1);
    double knot = 0.0;
    KV_NODE* k = start;
    for (int i = 0; i < 2 * m; ++i, k = k->next) {
        if (!k || !k->t) return false;
        if (i == (end == 0 ? m - 1 : m)) knot = *k->t;
    }
    if (!std::isfinite(knot)) return false;
    k = start;
    for (int i = 0; i < 2 * m; ++i, k = k->next)
        if ((end == 0 ? i < m : i >= m) && *k->t != knot) return false;
    const bool scale = homogeneous && bs->rat == 1;
    auto value = [&](const double* Pw, int c) { return scale && c < dim ? Pw[c] * Pw[dim] : Pw[c]; };
    const double* wanted = nullptr;
    KV_NODE* p = s;
    for (int i = 0; i <= m; ++i, p = p->next) {
        if (!p || !p->Pw) return false;
        if (i == (end == 0 ? 0 : m)) wanted = p->Pw;
        for (int c = 0; c < np; ++c)
            if (!std::isfinite(value(p->Pw, c))) return false;
    }
    for (int c = 0; c < np; ++c)
        if (value(wanted, c) == 0.0 && std::signbit(value(wanted, c))) return false;
    for (int c = 0; c < np; ++c) out[c] = value(wanted, c);
    return true;
}

int end_value(KV_SPLINE* bs, int end, double* out, bool homogeneous)
{
    if (!bs || !out || !bs->node0 || !bs->noden || bs->m < 1 || bs->dim < 1 || bs->n < 1) return -1;
    const int m = bs->m, np = kv_bs_ncoord(bs);
    // The first (last) span of non-zero length.
    KV_NODE* s = nullptr;
    if (end == 0) {
        for (KV_NODE* x = bs->node0; x && x != bs->noden; x = x->next)
            if (x->t && x->next && x->next->t && *x->t < *x->next->t) {
                s = x;
                break;
            }
    } else {
        for (KV_NODE* x = bs->noden; x && x != bs->node0; x = x->prev)
            if (x->t && x->prev && x->prev->t && *x->prev->t < *x->t) {
                s = x->prev;
                break;
            }
    }
    if (!s) return -1;
    if (clamped_end_value(bs, s, end, out, homogeneous)) return 0;
    const size_t npts = static_cast<size_t>(m + 1) * static_cast<size_t>(np);
    const size_t total = npts + 2 * static_cast<size_t>(m);
    KV_SCRATCH<160> scratch(total);
    double* work = scratch.data();
    if (!work) return -1;
    double* P = work;
    double* K = work + npts;
    int result = -1;
    if (kv_bs_load_window(bs, s, P, K, homogeneous)) {
        const double* value;
        if (end == 0) {
            kv_bs_knot_shift(P, K, K[m - 1], m, np);
            value = P;
        } else {
            kv_bs_knot_shift_end(P, K, K[m], m, np);
            value = P + static_cast<size_t>(m) * np;
        }
        for (int c = 0; c < np; ++c) out[c] = value[c];
        result = 0;
    }
    return result;
}

}  // namespace

int kv_bs_end_raw(KV_SPLINE* bs, int end, double* out)
{
    return end_value(bs, end, out, false);
}

int kv_bs_end_euclid(KV_SPLINE* bs, int end, double* P)
{
    if (!bs || !P || bs->dim < 1) return -1;
    KV_SCRATCH<17> scratch(static_cast<size_t>(kv_bs_ncoord(bs)));
    double* value = scratch.data();
    if (!value) return -1;
    const int result = end_value(bs, end, value, true);
    if (result == 0) {
        const double w = bs->rat ? value[bs->dim] : 1.0;
        for (int c = 0; c < bs->dim; ++c) P[c] = w != 0.0 && w != 1.0 ? value[c] / w : value[c];
    }
    return result;
}
