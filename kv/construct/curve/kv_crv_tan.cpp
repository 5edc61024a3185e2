// kv_crv_tan.cpp: perpendicular feet from a point, nearest another point,
// and the tangent points of a planar curve seen from a point.
//
// Tangent points: every span is projected into the plane with the point at
// the origin and taken to power form; the roots of (B - P) x B' over the
// span are its tangent points, and a span on which the condition vanishes
// is a straight stretch pointing at P.  Records of neighbouring spans that
// meet at a joint are merged within a parameter tolerance.
#include "kv/construct/curve/kv_crv_tan.h"

#include <algorithm>
#include <cmath>

#include "kv/construct/curve/kv_closest_pt.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/curve/kv_crv_ring.h"

namespace {

// Feet from the point in data on a power-form span, as local parameters.
int perp_cands(KV_SPLINE* bez, void* data, double** cands)
{
    const int saved = bez->ctype;
    bez->ctype = KV_BS_POWER01;
    const int k = kv_bez_perp_params(static_cast<const double*>(data), bez, 0.0, 1.0, *cands);
    bez->ctype = saved;
    return k < 0 ? 0 : k;
}

// A unit frame (X, Y) of the plane of unit normal n.
void perp_frame(const double* n, double* X, double* Y)
{
    // The axis least aligned with n, crossed with n.
    double a[3] = {0, 0, 0};
    const double ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
    a[ax <= ay && ax <= az ? 0 : ay <= az ? 1 : 2] = 1.0;
    X[0] = a[1] * n[2] - a[2] * n[1];
    X[1] = a[2] * n[0] - a[0] * n[2];
    X[2] = a[0] * n[1] - a[1] * n[0];
    const double l = std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]);
    for (int c = 0; c < 3; ++c) X[c] /= l;
    Y[0] = n[1] * X[2] - n[2] * X[1];
    Y[1] = n[2] * X[0] - n[0] * X[2];
    Y[2] = n[0] * X[1] - n[1] * X[0];
}

struct Records {
    double* t;
    int* kind;
    int cap;
    int n;
    bool put(double x, int k)
    {
        if (n >= cap) return false;
        t[n] = x;
        kind[n++] = k;
        return true;
    }
    bool near_last(double x, double tol) const { return n > 0 && std::fabs(t[n - 1] - x) <= tol; }
};

// The records of one span [s0, s1] from its tangent roots (count k, local
// parameters; -1 when the condition vanishes).  False when the records are
// full.
bool record_span(Records* r, double s0, double s1, const double* roots, int k)
{
    const double tol = (std::fabs(s0) + std::fabs(s1)) * 2.220446049250313e-15 + 1e-10;
    if (k < 0) {
        if (r->near_last(s0, tol)) {
            if (r->kind[r->n - 1] == KV_TAN_LINE_END)
                --r->n;  // the stretches join
            else
                r->kind[r->n - 1] = KV_TAN_LINE_AT_TAN;
        } else if (!r->put(s0, KV_TAN_LINE_START)) {
            return false;
        }
        return r->put(s1, KV_TAN_LINE_END);
    }
    for (int i = 0; i < k; ++i) {
        const double x = s0 + (s1 - s0) * roots[i];
        if (i == 0 && std::fabs(x - s0) <= tol) {
            if (r->near_last(s0, tol)) {
                int& last = r->kind[r->n - 1];
                last = last == KV_TAN_LINE_END ? KV_TAN_END_AT_TAN : KV_TAN_INSIDE;
            } else if (!r->put(s0, KV_TAN_SPAN_START)) {
                return false;
            }
        } else if (i == k - 1 && std::fabs(x - s1) <= tol) {
            if (!r->put(s1, KV_TAN_SPAN_END)) return false;
        } else if (!r->put(x, KV_TAN_INSIDE)) {
            return false;
        }
    }
    return true;
}

}  // namespace

int kv_crv_perp_from_pt(KV_CURVE* crv, const double* Q, const double* P, double* t, int* status)
{
    if (status) *status = 0;
    if (!Q) return 0;
    double best2 = -2.0;
    return kv_crv_pt_search(crv, perp_cands, const_cast<double*>(Q), P, &best2, t, nullptr);
}

int kv_crv_tan_from_pt(KV_CURVE* crv, const double* P, const double* normal, double t0, double t1,
                       int cap, double* params, int* kinds, int* count, int* status)
{
    int local_status = 0;
    int& st = status ? *status : local_status;
    st = 0;
    if (count) *count = 0;
    if (!crv || !crv->bs0 || !P || !params || !kinds || !count || cap < 0 ||
        (crv->dim != 2 && crv->dim != 3)) {
        st = -1;
        return st;
    }
    const int dim = crv->dim;
    double X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
    if (dim == 3) {
        double n[3] = {0, 0, 0};
        if (normal) {
            const double l =
                std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
            if (!(l > 0.0)) return st = -1;
            for (int c = 0; c < 3; ++c) n[c] = normal[c] / l;
        } else {
            const int pl = kv_crv_plane_normal(crv, n);
            if (pl == 0) return st = 1;
            if (pl < 0) {
                // A straight curve: the plane through it and P.
                double A[3], B[3];
                kv_get_end_pt(crv, 0, A);
                kv_get_end_pt(crv, 1, B);
                const double d[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
                const double e[3] = {P[0] - A[0], P[1] - A[1], P[2] - A[2]};
                n[0] = d[1] * e[2] - d[2] * e[1];
                n[1] = d[2] * e[0] - d[0] * e[2];
                n[2] = d[0] * e[1] - d[1] * e[0];
                double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                if (!(l > 0.0)) {
                    // P on the line: any plane through it.
                    double U[3], V[3], dn[3];
                    const double ld = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                    if (!(ld > 0.0)) return st = 1;
                    for (int c = 0; c < 3; ++c) dn[c] = d[c] / ld;
                    perp_frame(dn, U, V);
                    for (int c = 0; c < 3; ++c) n[c] = U[c];
                    l = 1.0;
                }
                for (int c = 0; c < 3; ++c) n[c] /= l;
            }
        }
        perp_frame(n, X, Y);
    }
    double dom[2];
    if (kv_crv_domain(crv, dom) != 0) return st = 2;
    const double lo = std::max(t0, dom[0]), hi = std::min(t1, dom[1]);
    if (!(lo <= hi)) return st = 2;
    Records rec = {params, kinds, cap, 0};
    const double origin[2] = {0.0, 0.0};
    KV_SPLINE* bs = crv->bs0;
    bool full = false;
    for (int i = 0; i < crv->nbs && bs && !full; ++i, bs = bs->next) {
        const int m = bs->m;
        KV_SCRATCH<3 * 33 + 3> roots(3 * static_cast<size_t>(m) + 3);
        if (!roots.data()) return st = 3;
        KV_NODE* saved = bs->node;
        for (KV_NODE* s = bs->node0; s && s != bs->noden && !full; s = s->next) {
            if (!s->t || !s->next || !s->next->t || !(*s->t < *s->next->t)) continue;
            const double s0 = std::max(*s->t, lo), s1 = std::min(*s->next->t, hi);
            if (s0 > s1 || (s0 == s1 && !(lo == hi))) continue;
            bs->node = s;
            int err = 0;
            KV_SPLINE* bez = kv_bs_span_to_bez_sub(bs, s0, s1, nullptr, &err);
            if (!bez) {
                bs->node = saved;
                return st = 3;
            }
            // The span in the plane about P, on the unit parameter.
            KV_SPLINE* flat = kv_bez_new(m, bez->rat ? 1 : 0, KV_BS_BEZIER01, 2);
            KV_NODE* a = bez->node0;
            KV_NODE* b = flat ? flat->node0 : nullptr;
            bool ok = flat != nullptr;
            for (int k = 0; ok && k <= m; ++k, a = a->next, b = b->next) {
                ok = a && b && a->Pw && b->Pw;
                if (!ok) break;
                const double w = bez->rat ? a->Pw[dim] : 1.0;
                const double f = bez->rat == -1 ? 1.0 / w : 1.0;
                double x = 0.0, y = 0.0;
                for (int c = 0; c < dim; ++c) {
                    const double q = a->Pw[c] * f - P[c];
                    x += q * X[c];
                    y += q * Y[c];
                }
                b->Pw[0] = x;
                b->Pw[1] = y;
                if (bez->rat) b->Pw[2] = w;
            }
            kv_bez_free(&bez);
            if (!ok) {
                kv_bez_free(&flat);
                bs->node = saved;
                return st = 4;
            }
            kv_bez_to_pow(flat);
            const int k = kv_bez_tan_params(origin, flat, 0.0, 1.0, roots.data());
            kv_bez_free(&flat);
            if (k < -1) {
                bs->node = saved;
                return st = 4;
            }
            full = !record_span(&rec, s0, s1, roots.data(), k);
        }
        bs->node = saved;
    }
    *count = rec.n;
    return st;
}
