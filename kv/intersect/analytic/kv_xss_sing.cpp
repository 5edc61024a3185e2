// kv_xss_sing.cpp: branch records at poles, direction curves and the one-
// and two-pole branch finders.
#include "kv/intersect/analytic/kv_xss_sing.h"

#include <cmath>
#include <initializer_list>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/kv_vtol.h"
#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_bs_fun.h"
#include "kv/eval/curve/kv_cen_rad.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/curve/kv_fn_zeros.h"
#include "kv/intersect/analytic/kv_anl_rel.h"
#include "kv/intersect/curve/kv_ccxd.h"
#include "kv/intersect/curve/kv_xcc.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

bool along_u(int side)
{
    return side == 0 || side == 2;
}

// Surface derivatives to second order, row order {P, Pu, Puu, Pv, Puv, Pvv}.
struct SRF_D2 {
    double P[3], Pu[3], Puu[3], Pv[3], Puv[3], Pvv[3];
    double* ptrs[6] = {P, Pu, Puu, Pv, Puv, Pvv};
};

bool eval_d2(KV_SURFACE* srf, double u, double v, SRF_D2* d)
{
    return srf->dim == 3 && kv_eval_srf_span(u, v, 2, 2, srf, d->ptrs) > 0;
}

// The knot of the pole side.
double side_knot(const KV_SURFACE* srf, int side)
{
    switch (side) {
    case 0: return *srf->node0->v;
    case 1: return *srf->noden->u;
    case 2: return *srf->noden->v;
    default: return *srf->node0->u;
    }
}

void side_uv(const KV_SURFACE* srf, int side, double t, double* uv)
{
    const double k = side_knot(srf, side);
    uv[0] = along_u(side) ? t : k;
    uv[1] = along_u(side) ? k : t;
}

// Position codes: the running coordinate's code and the fixed one's.
void side_pos(int side, int code, int32_t* pu, int32_t* pv)
{
    const int fixed = side == 0 || side == 3 ? -2 : 2;
    *pu = along_u(side) ? code : fixed;
    *pv = along_u(side) ? fixed : code;
}

// Caches the span of uv; on an inner knot (code -1 or 1) the span that
// starts (-1) or ends (1) there along the side.
void span_for(KV_SURFACE* srf, int side, const double* uv, int code)
{
    kv_srf_find_span(uv[0], uv[1], srf);
    if (code != -1 && code != 1) return;
    const double d = code == -1 ? 1.0 : -1.0;
    kv_srf_find_span_dir(uv[0], uv[1], along_u(side) ? d : 0.0, along_u(side) ? 0.0 : d, srf);
}

// Unit direction leaving the side with second-order slope s.
void side_duv(int side, double s, double* duv)
{
    switch (side) {
    case 0: duv[0] = s, duv[1] = 1.0; break;
    case 1: duv[0] = -1.0, duv[1] = -s; break;
    case 2: duv[0] = -s, duv[1] = -1.0; break;
    default: duv[0] = 1.0, duv[1] = s; break;
    }
    kv_v_unit(duv, 2);
}

int sign_of(double x)
{
    return x > 0.0 ? 1 : (x < 0.0 ? -1 : 0);
}

// Code of x against [lo, hi] and the direction's domain [first, last].
int pos_code(double x, double lo, double hi, double first, double last)
{
    if (std::fabs(x - lo) <= kv_tol_rel) return lo == first ? -2 : -1;
    if (std::fabs(x - hi) <= kv_tol_rel) return hi == last ? 2 : 1;
    return 0;
}

// The grid walk of a side: the first node of the side row, the step along
// it and the step inwards.
KV_SNODE* side_row(KV_SURFACE* srf, int side, KV_SNODE* KV_SNODE::** along, KV_SNODE* KV_SNODE::** in)
{
    KV_SNODE* nd = srf->node0;
    if (along_u(side)) {
        *along = &KV_SNODE::unext;
        *in = side == 0 ? &KV_SNODE::vnext : &KV_SNODE::vprev;
        for (int i = 1; side == 2 && nd && i < srf->mv + srf->nv; ++i) nd = nd->vnext;
    } else {
        *along = &KV_SNODE::vnext;
        *in = side == 3 ? &KV_SNODE::unext : &KV_SNODE::uprev;
        for (int i = 1; side == 1 && nd && i < srf->mu + srf->nu; ++i) nd = nd->unext;
    }
    return nd;
}

// Homogeneous point of a grid node (weight 1 without one).
void hom_pt(const KV_SURFACE* srf, const KV_SNODE* nd, double* H, double* w)
{
    const bool rat = srf->ratu || srf->ratv;
    *w = rat ? nd->Pw[srf->dim] : 1.0;
    const bool sep = srf->ratu == 1 || srf->ratv == 1;
    for (int c = 0; c < srf->dim; ++c) H[c] = sep ? nd->Pw[c] * *w : nd->Pw[c];
}

void free_bs(KV_SPLINE** bs)
{
    if (*bs) kv_bs_free(bs);
}

// Frees what the pole-pole search holds.
struct PP_WORK {
    KV_SPLINE* D[2] = {nullptr, nullptr};
    KV_SPLINE* E[2] = {nullptr, nullptr};
    KV_CCXD* ring = nullptr;
    ~PP_WORK()
    {
        for (int i = 0; i < 2; ++i) {
            free_bs(&D[i]);
            free_bs(&E[i]);
        }
        kv_free_ccxd(&ring);
    }
};

}  // namespace

KV_XSS_SING_PT* kv_bld_sing_pt(KV_XSS_SING_PT* prev, KV_XSS_SING_PT* next)
{
    if ((prev && prev->next != next) || (next && next->prev != prev)) return nullptr;
    auto* p = static_cast<KV_XSS_SING_PT*>(kv_alloc_zero(1, sizeof(KV_XSS_SING_PT)));
    if (!p) return nullptr;
    p->prev = prev;
    p->next = next;
    if (prev) prev->next = p;
    if (next) next->prev = p;
    return p;
}

int kv_free_sing_pt(KV_XSS_SING_PT** pt)
{
    if (!pt || !*pt) return 1;
    KV_XSS_SING_PT* p = *pt;
    if (p->prev) p->prev->next = p->next;
    if (p->next) p->next->prev = p->prev;
    kv_release(p);
    *pt = nullptr;
    return 0;
}

int kv_free_sing_pts(KV_XSS_SING_PT** chain)
{
    if (!chain || !*chain) return 1;
    KV_XSS_SING_PT* first = *chain;
    while (first->prev && first->prev != *chain) first = first->prev;
    KV_XSS_SING_PT* p = first;
    do {
        KV_XSS_SING_PT* n = p->next;
        kv_release(p);
        p = n;
    } while (p && p != first);
    *chain = nullptr;
    return 0;
}

KV_SPLINE* kv_srf_pole_dir_crv(KV_SURFACE* srf, int side)
{
    if (!srf || side < 0 || side > 3 || !srf->node0 || !srf->noden || srf->dim < 1) return nullptr;
    const int dim = srf->dim;
    KV_SPLINE* knots = along_u(side) ? kv_bs_from_srf_uknots(srf, 1) : kv_bs_from_srf_vknots(srf, 1);
    if (!knots) return nullptr;
    KV_SPLINE* diff = kv_bs_same_knots(knots, dim, nullptr, nullptr, 0, 0, knots->form, 0.0);
    KV_SPLINE* row = kv_bs_same_knots(knots, dim, nullptr, nullptr, 0, 0, knots->form, 0.0);
    KV_SPLINE* wd = kv_bs_same_knots(knots, 1, nullptr, nullptr, 0, 0, knots->form, 0.0);
    KV_SPLINE* w0 = kv_bs_same_knots(knots, 1, nullptr, nullptr, 0, 0, knots->form, 0.0);
    free_bs(&knots);
    KV_SPLINE* out = nullptr;
    KV_SNODE* KV_SNODE::*along = nullptr;
    KV_SNODE* KV_SNODE::*in = nullptr;
    KV_SNODE* nd = side_row(srf, side, &along, &in);
    bool ok = diff && row && wd && w0;
    bool equal = true;
    for (KV_NODE* k = ok ? diff->node0 : nullptr; ok && k; k = k->next) {
        KV_SNODE* nx = nd ? nd->*in : nullptr;
        if (!k->Pw) break;
        if (!nd || !nx || !nd->Pw || !nx->Pw) {
            ok = false;
            break;
        }
        double H0[8], H1[8], a, b;
        hom_pt(srf, nd, H0, &a);
        hom_pt(srf, nx, H1, &b);
        if (a != b) equal = false;
        kv_v_diff(H1, H0, k->Pw, dim);
        nd = nd->*along;
    }
    if (ok && !equal) {
        // The same walk again for the rows and weights of the quotient rule.
        nd = side_row(srf, side, &along, &in);
        KV_NODE* r = row->node0;
        KV_NODE* p = wd->node0;
        KV_NODE* q = w0->node0;
        for (; r && r->Pw; r = r->next, p = p->next, q = q->next, nd = nd->*along) {
            double H0[8], H1[8], a, b;
            hom_pt(srf, nd, H0, &a);
            hom_pt(srf, nd->*in, H1, &b);
            kv_v_copy(H0, r->Pw, dim);
            p->Pw[0] = b - a;
            q->Pw[0] = a;
        }
        KV_SPLINE* s1 = kv_bs_fn_scale(w0, diff);
        KV_SPLINE* s2 = kv_bs_fn_scale(wd, row);
        out = s1 && s2 ? kv_bs_fn_sub(s1, s2) : nullptr;
        free_bs(&s1);
        free_bs(&s2);
        ok = out != nullptr;
    } else if (ok) {
        out = diff;
        diff = nullptr;
    }
    free_bs(&diff);
    free_bs(&row);
    free_bs(&wd);
    free_bs(&w0);
    if (ok && kv_bs_set_box(out) != 0) ok = false;
    if (!ok) free_bs(&out);
    return out;
}

KV_SPLINE* kv_bs_drop_coord(KV_SPLINE* bs, int i)
{
    if (!bs || bs->dim < 2 || i < 0 || i >= bs->dim || !bs->node0) return nullptr;
    const int dim = bs->dim;
    KV_SPLINE* out = kv_bs_same_knots(bs, dim - 1, nullptr, nullptr, 0, -1, bs->form, 0.0);
    if (!out) return nullptr;
    double sign = 0.0;
    for (KV_NODE *s = bs->node0, *d = out->node0; s && d && s->Pw && d->Pw; s = s->next, d = d->next) {
        // Homogeneous coordinates: the weight cancels in x_j / x_i.
        const double w = bs->rat == 1 ? s->Pw[dim] : 1.0;
        if (sign == 0.0) sign = s->Pw[i] < 0.0 ? -1.0 : 1.0;
        int c = 0;
        for (int j = 0; j < dim; ++j)
            if (j != i) d->Pw[c++] = sign * w * s->Pw[j];
        d->Pw[dim - 1] = sign * w * s->Pw[i];
    }
    return out;
}

int kv_pole_dir_frame(int side, double** d, double* T, double* W, double* X, double* Y)
{
    const double* T0 = along_u(side) ? d[3] : d[1];
    const double* S2 = along_u(side) ? d[5] : d[2];
    const double* Suv = d[4];
    kv_v_copy(T0, T, 3);
    if (side == 1 || side == 2) kv_v_neg(T, T, 3);
    const double t2 = kv_v_len2(T, 3);
    if (!(t2 > 0.0)) {
        kv_v_zero(W, 3);
        kv_v_zero(X, 3);
        kv_v_zero(Y, 3);
        return 1;
    }
    double a[3];
    kv_v_cross(T, Suv, a);
    kv_v_copy(a, W, 3);
    kv_v_unit(W, 3);
    if (side == 0 || side == 2) kv_v_neg(W, W, 3);
    kv_v_cross(a, T, X);
    kv_v_scale(1.0 / (t2 * t2), X, X, 3);
    kv_v_cross(T, S2, a);
    kv_v_cross(a, T, Y);
    kv_v_scale(1.0 / (t2 * t2), Y, Y, 3);
    return 0;
}

int kv_dir_crv_plane(KV_SPLINE* crv, double* dirs)
{
    if (!crv || !crv->node0 || !crv->noden || crv->dim != 3) return 1;
    const double t0 = *crv->node0->t, t1 = *crv->noden->t;
    auto dir_at = [&](double t, double* out) {
        return kv_eval_crv_pt(t, (KV_OB*)crv, out) >= 0 && kv_v_len2(out, 3) > 1e-12 && kv_v_unit(out, 3);
    };
    if (!dir_at(t0, dirs) || !dir_at(0.5 * (t0 + t1), dirs + 3)) return 1;
    if (dir_at(t1, dirs + 6) &&
        kv_tri_shape(dirs, dirs + 3, dirs + 6, kv_sin_angle_tol, kv_tol_dist, 3) == 0)
        return 0;
    if (!dir_at(0.75 * t0 + 0.25 * t1, dirs + 6)) return 1;
    return kv_tri_shape(dirs, dirs + 3, dirs + 6, kv_sin_angle_tol, kv_tol_dist, 3) == 0 ? 0 : 1;
}

int kv_pole_dir_common(KV_SPLINE* DA, KV_SPLINE* DB, double* sA, double* sB, int* n)
{
    *n = 0;
    double da[9], db[9];
    if (kv_dir_crv_plane(DA, da) || kv_dir_crv_plane(DB, db)) return 1;
    double c[3], q[3], r = 0.0, s[3];
    if (kv_cen_rad_3pt(da, da + 3, da + 6, 3, c, &r, q) != 0 || kv_normal_3pt(db, db + 3, db + 6, 3, s))
        return 1;
    double X[6];
    const int nx = kv_circle_x_plane(c, q, r, db, s, kv_sqrt_eps, kv_tol_dist, X, X + 3);
    if (nx == 0) return 0;
    // The polyline X1 -> 0 -> X2 reaches beyond both curves (a box bounds
    // its curve by the length of its corners).
    double size = 0.0;
    for (KV_SPLINE* D : {DA, DB}) {
        const double z = std::sqrt(kv_v_len2(D->box->min, 3) + kv_v_len2(D->box->max, 3));
        if (z > size) size = z;
    }
    double pts[9] = {};
    kv_v_scale(size, X, pts, 3);
    if (nx == 2) kv_v_scale(size, X + 3, pts + 6, 3);
    KV_SPLINE* poly = kv_bld_bs_knots(3, nullptr, nullptr, 0, 1, nx, 0, 0, 1);
    if (!poly) return -1;
    int k = 0;
    for (KV_NODE* nd = poly->node0; nd && nd->Pw && k <= nx; nd = nd->next, ++k)
        kv_v_copy(pts + 3 * k, nd->Pw, 3);
    kv_bs_set_box(poly);
    // Each curve's parameter on each leg of the polyline; a leg's pair
    // makes one common direction.
    double at[2][2];
    int found[2][2] = {};
    int rc = 0;
    KV_SPLINE* D2[2] = {DA, DB};
    for (int c2 = 0; c2 < 2 && rc == 0; ++c2) {
        KV_CCXD* ring = nullptr;
        int32_t st = 0;
        if (kv_xcc_detached(D2[c2], poly, kv_tol_dist, 0, &ring, &st) != 0 || st != 0) rc = -1;
        KV_CCXD* p = ring;
        for (int i = 0; p && rc == 0 && (i == 0 || p != ring); ++i, p = p->next) {
            const int leg = p->t < 1.0 ? 0 : 1;
            // The common point at the origin is no direction.
            if (std::fabs(p->t - 1.0) < 1e-9 || found[c2][leg]) continue;
            at[c2][leg] = p->s;
            found[c2][leg] = 1;
        }
        kv_free_ccxd(&ring);
    }
    free_bs(&poly);
    if (rc) return rc;
    for (int leg = 0; leg < nx; ++leg) {
        if (!found[0][leg] || !found[1][leg]) continue;
        sA[*n] = at[0][leg];
        sB[*n] = at[1][leg];
        ++*n;
    }
    return 0;
}

KV_XSS_SING_PT* kv_xss_sing(KV_SURFACE* A, int sideA, KV_SURFACE* B, double u, double v, int* status)
{
    int local = 0;
    int& st = status ? *status : local;
    st = 0;
    KV_SNODE* nb = B ? B->node : nullptr;
    if (!nb || !nb->unext || !nb->vnext) {
        st = 5;
        return nullptr;
    }
    const double u0 = *nb->u, u1 = *nb->unext->u, v0 = *nb->v, v1 = *nb->vnext->v;
    if (!(u1 > u0) || !(v1 > v0) || u < u0 - kv_tol_rel || u > u1 + kv_tol_rel ||
        v < v0 - kv_tol_rel || v > v1 + kv_tol_rel) {
        st = 5;
        return nullptr;
    }
    const int pbu = pos_code(u, u0, u1, *B->node0->u, *B->noden->u);
    const int pbv = pos_code(v, v0, v1, *B->node0->v, *B->noden->v);
    if (!A || !kv_srf_edge_singular(A, sideA)) {
        st = 1;
        return nullptr;
    }
    SRF_D2 b;
    double N[3];
    if (!eval_d2(B, u, v, &b)) {
        st = 3;
        return nullptr;
    }
    kv_v_cross(b.Pu, b.Pv, N);
    const double ln = kv_v_len(N, 3);
    if (!(ln > 0.0)) {
        st = 3;
        return nullptr;
    }
    double n[3];
    kv_v_scale(1.0 / ln, N, n, 3);
    const double E = kv_v_dot(b.Pu, b.Pu, 3), F = kv_v_dot(b.Pu, b.Pv, 3), G = kv_v_dot(b.Pv, b.Pv, 3);
    // The unit normal's derivatives along u and v, negated.
    double nu[3], nv[3], x[3], y[3];
    kv_v_cross(b.Puu, b.Pv, x);
    kv_v_cross(b.Pu, b.Puv, y);
    kv_v_sum(x, y, nu, 3);
    kv_v_cross(b.Puv, b.Pv, x);
    kv_v_cross(b.Pu, b.Pvv, y);
    kv_v_sum(x, y, nv, 3);
    for (double* w : {nu, nv}) {
        kv_v_scale(-1.0 / ln, w, w, 3);
        kv_v_sub_scaled(w, kv_v_dot(w, n, 3), n, w, 3);
    }

    KV_SPLINE* D = kv_srf_pole_dir_crv(A, sideA);
    KV_SPLINE* f = D ? kv_bs_same_knots(D, 1, nullptr, nullptr, 0, 0, D->form, 0.0) : nullptr;
    if (!f) {
        free_bs(&D);
        st = -1;
        return nullptr;
    }
    for (KV_NODE *s = D->node0, *d = f->node0; s && d && s->Pw && d->Pw; s = s->next, d = d->next)
        d->Pw[0] = kv_v_dot(s->Pw, n, 3);
    int zeros_failed = 0;
    KV_FN_ZERO* zeros = kv_bs_fn_zeros(f, &zeros_failed);
    free_bs(&f);
    free_bs(&D);
    if (zeros_failed) {
        st = -1;
        return nullptr;
    }

    KV_SNODE* saved = A->node;
    KV_XSS_SING_PT* first = nullptr;
    KV_XSS_SING_PT* last = nullptr;
    KV_FN_ZERO* z = zeros;
    for (; z; z = z->next) {
        KV_XSS_SING_PT* r = kv_bld_sing_pt(last, nullptr);
        if (!r) break;
        if (!first) first = r;
        last = r;
        side_uv(A, sideA, z->t, r->uvA);
        side_pos(sideA, z->where, &r->posA_u, &r->posA_v);
        r->uvB[0] = u;
        r->uvB[1] = v;
        r->posB_u = pbu;
        r->posB_v = pbv;
        span_for(A, sideA, r->uvA, z->where);
        SRF_D2 a;
        if (!eval_d2(A, r->uvA[0], r->uvA[1], &a)) continue;
        const double* T0 = along_u(sideA) ? a.Pv : a.Pu;
        const double* S2 = along_u(sideA) ? a.Pvv : a.Puu;
        const double e = kv_v_len2(T0, 3);
        if (e == 0.0) {
            r->degen = 1;
            continue;
        }
        double T[3], W[3], TS[3], c[3];
        kv_v_scale(1.0 / std::sqrt(e), T0, T, 3);
        kv_v_cross(T, a.Puv, TS);
        kv_v_copy(TS, W, 3);
        kv_v_unit(W, 3);
        if (sideA == 0 || sideA == 1) kv_v_neg(W, W, 3);
        const double ta = kv_v_dot(T, b.Pu, 3), tb = kv_v_dot(T, b.Pv, 3);
        double duv[2] = {G * ta - F * tb, E * tb - F * ta};
        // Second-order slope from B's normal curvature along T.
        const double du = duv[0] / (ln * ln), dv = duv[1] / (ln * ln);
        double kv[3];
        kv_v_scale(du, nu, kv, 3);
        kv_v_add_scaled(kv, dv, nv, kv, 3);
        const double k = kv_v_dot(kv, T, 3);
        kv_v_cross(TS, T, c);
        const double c2 = 2.0 * kv_v_dot(c, n, 3);
        kv_v_cross(T, S2, c);
        kv_v_cross(c, T, x);
        const double c3 = kv_v_dot(x, n, 3);
        const double s = c2 != 0.0 ? (e * k - c3) / c2 : 0.0;
        if (sideA == 1 || sideA == 2) {
            kv_v_neg(duv, duv, 2);
            kv_v_neg(T, T, 3);
        }
        kv_v_unit(duv, 2);
        kv_v_copy(duv, r->duvB, 2);
        side_duv(sideA, s, r->duvA);
        kv_v_copy(T, r->T, 3);
        kv_v_copy(W, r->K, 3);
        kv_v_copy(n, r->N, 3);
        r->kind = 1;
        int o = z->before < 0 && z->after > 0 ? -1 : (z->before > 0 && z->after < 0 ? 1 : 0);
        if (sideA == 2 || sideA == 3) o = -o;
        r->orient = o;
        r->mult = z->contact;
        r->reserved = 99;
        r->after_a = z->after;
        r->before_a = z->before;
        r->after_b = r->before_b = 99;
    }
    A->node = saved;
    kv_fn_zeros_free(&zeros);
    if (z) {
        kv_free_sing_pts(&first);
        st = -1;
    }
    return first;
}

KV_XSS_SING_PT* kv_xss_sing_pole_pole(KV_SURFACE* A, int sideA, KV_SURFACE* B, int sideB, int* status)
{
    int local = 0;
    int& st = status ? *status : local;
    st = 0;
    if (!A || !kv_srf_edge_singular(A, sideA)) {
        st = 1;
        return nullptr;
    }
    if (!B || !kv_srf_edge_singular(B, sideB)) {
        st = 2;
        return nullptr;
    }
    PP_WORK w;
    w.D[0] = kv_srf_pole_dir_crv(A, sideA);
    w.D[1] = kv_srf_pole_dir_crv(B, sideB);
    if (!w.D[0] || !w.D[1] || w.D[0]->dim != 3 || w.D[1]->dim != 3) {
        st = -1;
        return nullptr;
    }
    int chart = -1;
    for (int i = 0; i < 3 && chart < 0; ++i) {
        const KV_BOX* a = w.D[0]->box;
        const KV_BOX* b = w.D[1]->box;
        if ((a->min[i] > 0.0 && b->max[i] < 0.0) || (a->max[i] < 0.0 && b->min[i] > 0.0)) return nullptr;
        if ((a->min[i] >= 0.0 && b->min[i] >= 0.0) || (a->max[i] <= 0.0 && b->max[i] <= 0.0)) chart = i;
    }
    double sA[8], sB[8];
    int nx = 0;
    if (chart >= 0) {
        for (int k = 0; k < 2; ++k) {
            w.E[k] = kv_bs_drop_coord(w.D[k], chart);
            if (!w.E[k]) {
                st = -1;
                return nullptr;
            }
            kv_bs_to_euclidean(w.E[k]);
        }
        int32_t xs = 0;
        // A failed intersection (the heap) gives no records rather than some.
        if (kv_xcc_detached(w.E[0], w.E[1], kv_tol_dist, 0, &w.ring, &xs) != 0 || xs != 0) {
            st = -1;
            return nullptr;
        }
        KV_CCXD* p = w.ring;
        for (int i = 0; p && nx < 8 && (i == 0 || p != w.ring); ++i, p = p->next) {
            sA[nx] = p->s;
            sB[nx++] = p->t;
        }
    } else {
        const int rc = kv_pole_dir_common(w.D[0], w.D[1], sA, sB, &nx);
        if (rc != 0) {
            st = rc == 1 ? 3 : -1;
            return nullptr;
        }
    }

    KV_XSS_SING_PT* first = nullptr;
    KV_XSS_SING_PT* last = nullptr;
    for (int x = 0; x < nx; ++x) {
        double uvA[2], uvB[2];
        side_uv(A, sideA, sA[x], uvA);
        side_uv(B, sideB, sB[x], uvB);
        // A side parameter on an inner knot is taken with the span ending
        // there (1) and with the one starting there (-1).
        int ca[2], cb[2], na = 1, nb = 1;
        for (int k = 0; k < 2; ++k) {
            KV_SURFACE* S = k ? B : A;
            const int side = k ? sideB : sideA;
            const double* uv = k ? uvB : uvA;
            int* c = k ? cb : ca;
            int* n = k ? &nb : &na;
            const double t = along_u(side) ? uv[0] : uv[1];
            kv_srf_find_span(uv[0], uv[1], S);
            KV_SNODE* nd = S->node;
            const double lo = along_u(side) ? *nd->u : *nd->v;
            const double hi = along_u(side) ? *nd->unext->u : *nd->vnext->v;
            const double t0 = along_u(side) ? *S->node0->u : *S->node0->v;
            const double t1 = along_u(side) ? *S->noden->u : *S->noden->v;
            c[0] = pos_code(t, lo, hi, t0, t1);
            if (c[0] == 1 || c[0] == -1) {
                c[0] = 1;
                c[1] = -1;
                *n = 2;
            }
        }
        int pairs[4][2] = {{ca[0], cb[0]}};
        int np = 1;
        if (na == 2 && nb == 2) {
            const int order[4][2] = {{1, 1}, {-1, -1}, {-1, 1}, {1, -1}};
            for (int i = 0; i < 4; ++i) pairs[i][0] = order[i][0], pairs[i][1] = order[i][1];
            np = 4;
        } else if (na == 2 || nb == 2) {
            pairs[0][0] = na == 2 ? 1 : ca[0];
            pairs[0][1] = nb == 2 ? 1 : cb[0];
            pairs[1][0] = na == 2 ? -1 : ca[0];
            pairs[1][1] = nb == 2 ? -1 : cb[0];
            np = 2;
        }
        for (int i = 0; i < np; ++i) {
            KV_XSS_SING_PT* r = kv_bld_sing_pt(last, nullptr);
            if (!r) {
                kv_free_sing_pts(&first);
                st = -1;
                return nullptr;
            }
            if (!first) first = r;
            last = r;
            kv_v_copy(uvA, r->uvA, 2);
            kv_v_copy(uvB, r->uvB, 2);
            side_pos(sideA, pairs[i][0], &r->posA_u, &r->posA_v);
            side_pos(sideB, pairs[i][1], &r->posB_u, &r->posB_v);
            r->kind = 1;
            r->mult = r->reserved = 99;
            span_for(A, sideA, uvA, pairs[i][0]);
            span_for(B, sideB, uvB, pairs[i][1]);
            SRF_D2 a, b;
            double TA[3], WA[3], XA[3], YA[3], TB[3], WB[3], XB[3], YB[3];
            if (!eval_d2(A, uvA[0], uvA[1], &a) || !eval_d2(B, uvB[0], uvB[1], &b)) continue;
            kv_pole_dir_frame(sideA, a.ptrs, TA, WA, XA, YA);
            kv_pole_dir_frame(sideB, b.ptrs, TB, WB, XB, YB);
            // Least-squares slopes: sA XA - sB XB ~ YB - YA.
            double R[3];
            kv_v_diff(YB, YA, R, 3);
            const double g11 = kv_v_dot(XA, XA, 3), g12 = -kv_v_dot(XA, XB, 3), g22 = kv_v_dot(XB, XB, 3);
            const double r1 = kv_v_dot(XA, R, 3), r2 = -kv_v_dot(XB, R, 3);
            const double det = g11 * g22 - g12 * g12;
            double slA = 0.0, slB = 0.0;
            auto big = [](const double* V) {
                int k = 0;
                for (int c = 1; c < 3; ++c)
                    if (std::fabs(V[c]) > std::fabs(V[k])) k = c;
                return k;
            };
            if (det != 0.0) {
                slA = (r1 * g22 - r2 * g12) / det;
                slB = (r2 * g11 - r1 * g12) / det;
            } else if (g11 > 0.0 && g22 > 0.0) {
                slA = r1 / g11 / 2.0;
                slB = r2 / g12 / 2.0;
            } else if (g11 > 0.0) {
                const int k = big(XA);
                slA = R[k] / XA[k];
            } else if (g22 > 0.0) {
                const int k = big(XB);
                slB = -R[k] / XB[k];
            }
            side_duv(sideA, slA, r->duvA);
            side_duv(sideB, slB, r->duvB);
            kv_v_copy(TA, r->T, 3);
            kv_v_unit(r->T, 3);
            kv_v_copy(WA, r->K, 3);
            kv_v_copy(WB, r->N, 3);
            double c[3];
            kv_v_cross(WB, WA, c);
            r->orient = sign_of(kv_v_dot(c, TA, 3));
            const int s1 = sign_of(kv_v_dot(a.Puv, WB, 3));
            const int s2 = sign_of(kv_v_dot(b.Puv, WA, 3));
            r->after_a = -s1;
            r->before_a = s1;
            r->after_b = -s2;
            r->before_b = s2;
        }
    }
    return first;
}
