// kv_area.cpp: signed areas of control polygons.  The polygon of a spline is
// its evaluated start point, the control points strictly between the first
// and the last, and its evaluated end point; for a closed curve the sum over
// the members is the area of the closed control polygon, whose sign is the
// curve's turning sense.
#include "kv/construct/curve/kv_area.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_end.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/object/base/kv_vec.h"

void kv_plane_axes(const double* N, double* X, double* Y)
{
    int k = 0;
    if (std::fabs(N[1]) > std::fabs(N[k])) k = 1;
    if (std::fabs(N[2]) > std::fabs(N[k])) k = 2;
    const int e = (k + 1) % 3;
    const double g = std::sqrt(N[e] * N[e] + N[k] * N[k]);
    X[0] = X[1] = X[2] = 0.0;
    if (g > 0.0) {
        X[k] = -N[e] / g;
        X[e] = N[k] / g;
    }
    kv_v_cross(N, X, Y);
}

namespace {

// Shoelace over the polygon, projecting each point with proj(p, &x, &y).
template <class Proj> int polygon_area(KV_SPLINE* bs, Proj proj, double* area)
{
    *area = 0.0;
    if (!bs || !bs->node0 || bs->dim < 1) return -1;
    KV_SCRATCH<16> scratch;
    double* P = scratch.get(static_cast<size_t>(bs->dim));
    if (!P) return -1;
    KV_NODE* saved = bs->node;
    double x0, y0, x, y, sum = 0.0;
    const int ok = kv_bs_end_euclid(bs, 0, P);
    bs->node = saved;
    if (ok != 0) return -1;
    proj(P, &x0, &y0);
    KV_NODE* last = bs->node0;
    while (last->next) last = last->next;
    for (KV_NODE* nd = bs->node0->next; nd && nd != last; nd = nd->next) {
        if (!nd->Pw) return -1;
        const double w = bs->rat ? nd->Pw[bs->dim] : 1.0;
        if (bs->rat && !(w > 0.0)) return -1;
        for (int c = 0; c < bs->dim; ++c) P[c] = bs->rat == -1 ? nd->Pw[c] / w : nd->Pw[c];
        proj(P, &x, &y);
        sum += (y + y0) * (x0 - x);
        x0 = x;
        y0 = y;
    }
    const int ok1 = kv_bs_end_euclid(bs, 1, P);
    bs->node = saved;
    if (ok1 != 0) return -1;
    proj(P, &x, &y);
    sum += (y + y0) * (x0 - x);
    *area = 0.5 * sum;
    return 0;
}

int sign_of(double v)
{
    return v > 0.0 ? 1 : v < 0.0 ? -1 : 0;
}

}  // namespace

int kv_bs_area_proj(KV_SPLINE* bs, const double* X, const double* Y, double* area)
{
    if (!bs || bs->dim != 3) {
        if (area) *area = 0.0;
        return -1;
    }
    return polygon_area(
        bs,
        [&](const double* p, double* x, double* y) {
            *x = kv_v_dot(p, X, 3);
            *y = kv_v_dot(p, Y, 3);
        },
        area);
}

int kv_bs_area2d(KV_SPLINE* bs, double* area)
{
    if (!bs || bs->dim != 2) {
        *area = 0.0;
        return -1;
    }
    return polygon_area(
        bs,
        [](const double* p, double* x, double* y) {
            *x = p[0];
            *y = p[1];
        },
        area);
}

int kv_crv_area_sign(KV_CURVE* crv, const double* N)
{
    if (!crv || !N || crv->dim != 3 || !crv->bs0) return 0;
    double X[3], Y[3];
    kv_plane_axes(N, X, Y);
    double sum = 0.0;
    KV_SPLINE* b = crv->bs0;
    for (int i = 0; i < crv->nbs && b; ++i, b = b->next) {
        double a;
        if (kv_bs_area_proj(b, X, Y, &a) != 0) return 0;
        sum += a;
    }
    return sign_of(sum);
}

int kv_bs_area_sign(KV_SPLINE* bs, const double* N)
{
    if (!bs || !N || bs->dim != 3) return 0;
    double X[3], Y[3], a;
    kv_plane_axes(N, X, Y);
    if (kv_bs_area_proj(bs, X, Y, &a) != 0) return 0;
    return sign_of(a);
}

int kv_crv_area_sign2d(KV_CURVE* crv)
{
    if (!crv || crv->dim != 2 || !crv->bs0) return 0;
    double sum = 0.0;
    KV_SPLINE* b = crv->bs0;
    for (int i = 0; i < crv->nbs && b; ++i, b = b->next) {
        double a;
        if (kv_bs_area2d(b, &a) != 0) return 0;
        sum += a;
    }
    return sign_of(sum);
}
