// kv_x_pln_section.cpp: plane and cylinder cut by a parallelogram plane
// patch.  Every bound of the answer (the patch's four sides, a plane
// surface's four sides, a cylinder's two end circles) is an affine function
// of the cut's point, so along a line it is linear in the line's parameter
// and around an ellipse it is a + b cos(theta) + c sin(theta): the pieces
// come from the roots of those, without any marching.
#include "kv/intersect/analytic/kv_x_pln_section.h"

#include <algorithm>
#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"

namespace {

constexpr double kTwoPiPlnSection = 6.283185307179586476925286766559;

// The parallelogram origin + alpha U + beta V, alpha and beta in [0, 1]:
// for a point X in its plane, alpha = ga . (X - origin), beta likewise.
struct Parallelogram {
    double O[3], N[3], ga[3], gb[3];
};

// A degree-1 net of four corners forming a parallelogram (a plane
// surface of any stype, the section patches among them): P00 + u U + v V
// over the unit square in its own scaling, normal U x V as the surface's.
bool parallelogram_of(KV_SURFACE* srf, Parallelogram* p)
{
    if (srf->dim != 3 || srf->mu != 1 || srf->mv != 1 || srf->nu != 1 || srf->nv != 1 ||
        srf->ratu || srf->ratv || kv_srf_is_prc(srf))
        return false;
    KV_SNODE* n0 = srf->node0;
    if (!n0 || !n0->unext || !n0->vnext || !n0->unext->vnext) return false;
    double P00[3], P10[3], P01[3], P11[3];
    if (!kv_srf_ctl_pt(srf, n0, P00) || !kv_srf_ctl_pt(srf, n0->unext, P10) ||
        !kv_srf_ctl_pt(srf, n0->vnext, P01) || !kv_srf_ctl_pt(srf, n0->unext->vnext, P11))
        return false;
    double U[3], V[3], W[3];
    kv_v_diff(P10, P00, U, 3);
    kv_v_diff(P01, P00, V, 3);
    for (int k = 0; k < 3; ++k) W[k] = P11[k] - P10[k] - P01[k] + P00[k];
    if (kv_v_len(W, 3) > kv_tol_dist) return false;
    kv_v_cross(U, V, p->N);
    if (!(kv_v_len(p->N, 3) > kv_tol_dist * (kv_v_len(U, 3) + kv_v_len(V, 3))) || !kv_v_unit(p->N, 3))
        return false;
    // Dual basis of (U, V) within the plane: ga . U = 1, ga . V = 0, ...
    const double uu = kv_v_dot(U, U, 3), vv = kv_v_dot(V, V, 3), uv = kv_v_dot(U, V, 3);
    const double det = uu * vv - uv * uv;
    for (int k = 0; k < 3; ++k) {
        p->ga[k] = (vv * U[k] - uv * V[k]) / det;
        p->gb[k] = (uu * V[k] - uv * U[k]) / det;
    }
    kv_v_copy(P00, p->O, 3);
    return true;
}

// Up to eight affine bounds g(X) = k + G . X >= 0 on the cut's points.
struct Bounds {
    double k[8], G[8][3];
    int n = 0;
    void add(const double* grad, double c)
    {
        kv_v_copy(grad, G[n], 3);
        k[n++] = c;
    }
    // 0 <= g . (X - O) <= top.
    void add_range(const double* g, const double* O, double top)
    {
        const double c = kv_v_dot(g, O, 3);
        add(g, -c);
        double m[3];
        kv_v_neg(g, m, 3);
        add(m, top + c);
    }
    void add_parallelogram(const Parallelogram& p)
    {
        add_range(p.ga, p.O, 1.0);
        add_range(p.gb, p.O, 1.0);
    }
    bool inside(const double* X) const
    {
        for (int i = 0; i < n; ++i)
            if (k[i] + kv_v_dot(G[i], X, 3) < 0.0) return false;
        return true;
    }
};

int emit(KV_CURVE* c, KV_CURVE** out, int* n, int max)
{
    if (!c) return -2;
    if (*n >= max) {
        KV_OB* o = c;
        kv_delete(&o);
        return -1;
    }
    out[(*n)++] = c;
    return 0;
}

void drop_all(KV_CURVE** out, int n)
{
    for (int i = 0; i < n; ++i) {
        KV_OB* o = out[i];
        if (o) kv_delete(&o);
        out[i] = nullptr;
    }
}

// The segment of the line P + t D (D unit) kept by the bounds, as a curve
// on [0, length] running along D: 0 with the curve, 1 nothing kept, or
// emit's failure.
int clipped_line(const double* P, const double* D, const Bounds& b, double tol, KV_CURVE** out,
                 int* n, int max)
{
    double lo = -1e300, hi = 1e300;
    for (int i = 0; i < b.n; ++i) {
        const double g0 = b.k[i] + kv_v_dot(b.G[i], P, 3), g1 = kv_v_dot(b.G[i], D, 3);
        if (g1 > 0.0)
            lo = std::max(lo, -g0 / g1);
        else if (g1 < 0.0)
            hi = std::min(hi, -g0 / g1);
        else if (g0 < 0.0)
            return 1;
    }
    // The line builder takes nothing shorter than 1e-6.
    if (!(hi - lo > std::max(tol, 1e-6))) return 1;
    double A[3], B[3];
    kv_v_add_scaled(P, lo, D, A, 3);
    kv_v_add_scaled(P, hi, D, B, 3);
    return emit(kv_crv_line_t(0.0, hi - lo, A, B, 3), out, n, max);
}

int plane_plane(const Parallelogram& a, const Parallelogram& p, double tol, KV_CURVE** out,
                int max)
{
    // The march runs along N_B x N_A with B the patch.
    double D[3];
    kv_v_cross(p.N, a.N, D);
    const double s = kv_v_len(D, 3);
    if (s < kv_sqrt_eps) return -1;
    kv_v_scale(1.0 / s, D, D, 3);
    // The point of both planes nearest the patch's origin.
    const double ha = kv_v_difdot(a.O, p.O, a.N, 3), c = kv_v_dot(a.N, p.N, 3);
    double P[3];
    // P = p.O + x (a.N - c p.N): in p's plane, and on a's plane when
    // x (1 - c^2) = ha.
    const double x = ha / (1.0 - c * c);
    for (int k = 0; k < 3; ++k) P[k] = p.O[k] + x * (a.N[k] - c * p.N[k]);
    Bounds b;
    b.add_parallelogram(a);
    b.add_parallelogram(p);
    int n = 0;
    const int rc = clipped_line(P, D, b, tol, out, &n, max);
    if (rc < 0) {
        drop_all(out, n);
        return rc;
    }
    return n;
}

struct Cylinder {
    double C[3], a[3], e1[3], e2[3];  // end circle's centre, unit axis, frame
    double R, L;
    int orient;
};

KV_SNODE* last_along(KV_SNODE* nd, int dir)
{
    while (nd && (dir == 1 ? nd->unext : nd->vnext)) nd = dir == 1 ? nd->unext : nd->vnext;
    return nd;
}

bool cylinder_of(KV_SURFACE* srf, Cylinder* c)
{
    if (kv_srf_form(srf) != KV_SRF_CYLINDER) return false;
    int st = 0;
    const auto* r = static_cast<const KV_CYL_PROP*>(kv_srf_form_rec(srf, &st));
    if (!r || !(r->radius > 0.0) || !(r->length > 0.0)) return false;
    // Only whole circles: a part cylinder's edge would bound the cut too.
    const int around = r->pdir == 1 ? 2 : 1;
    double P0[3], P1[3];
    if (!kv_srf_ctl_pt(srf, srf->node0, P0) ||
        !kv_srf_ctl_pt(srf, last_along(srf->node0, around), P1) ||
        kv_v_dist(P0, P1, 3) > kv_tol_dist)
        return false;
    kv_v_copy(r->start, c->C, 3);
    kv_v_copy(r->axis, c->a, 3);
    double d[3];
    kv_v_diff(P0, c->C, d, 3);
    kv_v_sub_scaled(d, kv_v_dot(d, c->a, 3), c->a, d, 3);
    if (!kv_v_unit(d, 3)) return false;
    kv_v_copy(d, c->e1, 3);
    kv_v_cross(c->a, c->e1, c->e2);
    c->R = r->radius;
    c->L = r->length;
    c->orient = r->orient;
    return true;
}

// The cylinder's point at angle th and height s.
void cyl_point(const Cylinder& c, double th, double s, double* X)
{
    const double cs = std::cos(th), sn = std::sin(th);
    for (int k = 0; k < 3; ++k) X[k] = c.C[k] + c.R * (cs * c.e1[k] + sn * c.e2[k]) + s * c.a[k];
}

// A plane holding the axis direction: the rulings where it meets the
// cylinder (two, one touching, none).
int cylinder_rulings(const Cylinder& c, const Parallelogram& p, const Bounds& b, double tol,
                     KV_CURVE** out, int max)
{
    // The plane is N . X = N . O; on the circle N . (C + R(cos e1 + sin e2))
    // = N . O, i.e. m1 cos + m2 sin = h.
    const double h = kv_v_difdot(p.O, c.C, p.N, 3) / c.R;
    const double m1 = kv_v_dot(p.N, c.e1, 3), m2 = kv_v_dot(p.N, c.e2, 3);
    const double m = std::hypot(m1, m2);
    if (!(m > 0.0)) return -1;
    const double phi = std::atan2(m2, m1);
    double th[2];
    int nt = 0;
    const double q = h / m;
    const bool touching = std::fabs(std::fabs(h) - m) * c.R <= tol;
    if (touching) {
        th[nt++] = q > 0.0 ? phi : phi + kTwoPiPlnSection / 2;
    } else if (std::fabs(q) < 1.0) {
        const double w = std::acos(q);
        th[nt++] = phi - w;
        th[nt++] = phi + w;
    }
    int n = 0;
    for (int i = 0; i < nt; ++i) {
        double P[3], NA[3], D[3];
        cyl_point(c, th[i], 0.0, P);
        kv_v_diff(P, c.C, NA, 3);
        kv_v_scale(c.orient, NA, NA, 3);
        kv_v_copy(c.a, D, 3);
        // Along N_B x N_A: the ruling's direction is +/- the axis.
        double T[3];
        kv_v_cross(p.N, NA, T);
        if (!touching && kv_v_dot(T, D, 3) < 0.0) kv_v_neg(D, D, 3);
        const int rc = clipped_line(P, D, b, tol, out, &n, max);
        if (rc < 0) {
            drop_all(out, n);
            return rc;
        }
    }
    return n;
}

// Roots in [0, 2 pi) of k + b cos(th) + c sin(th).
int sinusoid_roots(double k, double b, double c, double* th)
{
    const double m = std::hypot(b, c);
    if (!(m > 0.0) || std::fabs(k) > m) return 0;
    const double phi = std::atan2(c, b), w = std::acos(std::clamp(-k / m, -1.0, 1.0));
    int n = 0;
    for (double t : {phi - w, phi + w}) {
        while (t < 0.0) t += kTwoPiPlnSection;
        while (t >= kTwoPiPlnSection) t -= kTwoPiPlnSection;
        th[n++] = t;
    }
    return w > 0.0 ? 2 : 1;
}

// An oblique plane: the ellipse (a circle when the plane is square to the
// axis), made as the circle arc at the end carried along the axis onto the
// plane, an affine map that keeps the weights and so the curve exact.
int cylinder_ellipse(const Cylinder& c, const Parallelogram& p, const Bounds& b, double tol,
                     KV_CURVE** out, int max)
{
    const double na = kv_v_dot(p.N, c.a, 3);
    // Height on the axis at angle th: s = s0 - (R / na)(m1 cos + m2 sin).
    const double s0 = kv_v_difdot(p.O, c.C, p.N, 3) / na;
    const double m1 = kv_v_dot(p.N, c.e1, 3) * c.R / na, m2 = kv_v_dot(p.N, c.e2, 3) * c.R / na;
    // The point: X = C + s0 a + cos (R e1 - m1 a) + sin (R e2 - m2 a).
    double X0[3], Xc[3], Xs[3];
    for (int k = 0; k < 3; ++k) {
        X0[k] = c.C[k] + s0 * c.a[k];
        Xc[k] = c.R * c.e1[k] - m1 * c.a[k];
        Xs[k] = c.R * c.e2[k] - m2 * c.a[k];
    }
    auto at = [&](double th, double* X) {
        const double cs = std::cos(th), sn = std::sin(th);
        for (int k = 0; k < 3; ++k) X[k] = X0[k] + cs * Xc[k] + sn * Xs[k];
    };
    const Bounds& all = b;
    double roots[16];
    int nr = 0;
    for (int i = 0; i < all.n; ++i)
        nr += sinusoid_roots(all.k[i] + kv_v_dot(all.G[i], X0, 3), kv_v_dot(all.G[i], Xc, 3),
                             kv_v_dot(all.G[i], Xs, 3), roots + nr);
    std::sort(roots, roots + nr);
    // The arcs between consecutive roots whose middles lie inside, joined
    // where nothing changed at the root between them or where the gap
    // between them is shorter than tol (a side of the patch touching the
    // ellipse): an angle gap g spans at most g R / |N . a| of it.
    const double gap = tol * std::fabs(na) / c.R;
    double from[16], to[16];
    int na2 = 0;
    if (nr == 0) {
        double X[3];
        at(0.0, X);
        if (all.inside(X)) from[na2] = 0.0, to[na2++] = kTwoPiPlnSection;
    } else {
        for (int i = 0; i < nr; ++i) {
            const double t0 = roots[i], t1 = i + 1 < nr ? roots[i + 1] : roots[0] + kTwoPiPlnSection;
            if (!(t1 - t0 > 0.0)) continue;
            double X[3];
            at(0.5 * (t0 + t1), X);
            if (!all.inside(X)) continue;
            if (na2 > 0 && t0 - to[na2 - 1] <= gap)
                to[na2 - 1] = t1;
            else
                from[na2] = t0, to[na2++] = t1;
        }
        // The last arc running on into the first across angle 0.
        if (na2 > 1 && from[0] + kTwoPiPlnSection - to[na2 - 1] <= gap) {
            from[0] = from[na2 - 1] - kTwoPiPlnSection;
            --na2;
        }
        // One arc closing on itself: the whole ellipse.
        if (na2 == 1 && from[0] + kTwoPiPlnSection - to[0] <= gap) to[0] = from[0] + kTwoPiPlnSection;
    }
    // Carry along a onto the plane: X' = X + a (N . (O - X)) / na.
    double M[16] = {0};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) M[4 * i + j] = (i == j ? 1.0 : 0.0) - c.a[i] * p.N[j] / na;
        M[4 * i + 3] = c.a[i] * kv_v_dot(p.N, p.O, 3) / na;
    }
    M[15] = 1.0;
    const bool square = std::fabs(std::fabs(na) - 1.0) <= kv_sqrt_eps;
    int n = 0;
    for (int i = 0; i < na2; ++i) {
        const double sweep = to[i] - from[i];
        if (c.R * sweep <= tol) continue;
        double S[3];
        kv_v_sum(c.C, c.e1, S, 3);
        KV_SPLINE* bs = kv_bs_arc(c.C, c.a, c.R, S, from[i], to[i], 3);
        if (!bs) {
            drop_all(out, n);
            return -2;
        }
        KV_CURVE* crv = kv_crv_from_bs(bs);
        if (!crv) kv_bs_free(&bs);
        if (crv && kv_transform_4x4(crv, M) != 0) {
            KV_OB* o = crv;
            kv_delete(&o);
            crv = nullptr;
        }
        if (crv && !square) crv->bs0->ctype = KV_BS_ELLIPSE;
        if (crv) {
            // Along N_B x N_A, compared at the arc's middle.
            const double th = 0.5 * (from[i] + to[i]);
            double NA[3], T[3], dX[3];
            const double cs = std::cos(th), sn = std::sin(th);
            for (int k = 0; k < 3; ++k) {
                NA[k] = c.orient * (cs * c.e1[k] + sn * c.e2[k]);
                dX[k] = -sn * Xc[k] + cs * Xs[k];
            }
            kv_v_cross(p.N, NA, T);
            if (kv_v_dot(T, dX, 3) < 0.0) kv_crv_reverse(crv);
        }
        const int rc = emit(crv, out, &n, max);
        if (rc < 0) {
            drop_all(out, n);
            return rc;
        }
    }
    return n;
}

}  // namespace

int kv_x_pln_section(KV_SURFACE* srf, KV_SURFACE* pln, double tol, KV_CURVE** out, int max)
{
    Parallelogram p, a;
    if (!srf || !pln || !out || max < 1 || !parallelogram_of(pln, &p)) return -1;
    if (parallelogram_of(srf, &a)) return plane_plane(a, p, tol, out, max);
    Cylinder c;
    if (!cylinder_of(srf, &c)) return -1;
    Bounds b;
    b.add_parallelogram(p);
    // The surface runs from height 0 to L along the axis.
    b.add_range(c.a, c.C, c.L);
    if (std::fabs(kv_v_dot(p.N, c.a, 3)) > kv_sqrt_eps) return cylinder_ellipse(c, p, b, tol, out, max);
    return cylinder_rulings(c, p, b, tol, out, max);
}

int kv_x_plane_cut(KV_SURFACE* srf, const double* P, const double* N, double tol, KV_CURVE** out, int max)
{
    Cylinder c;
    if (!srf || !P || !N || !out || max < 1 || !cylinder_of(srf, &c)) return -1;
    // The cylinder's routines read the plane's point and normal only.
    Parallelogram p{};
    kv_v_copy(P, p.O, 3);
    kv_v_copy(N, p.N, 3);
    if (!kv_v_unit_min(p.N, p.N, 3, 0.0)) return -1;
    Bounds b;
    b.add_range(c.a, c.C, c.L);
    if (std::fabs(kv_v_dot(p.N, c.a, 3)) > kv_sqrt_eps) return cylinder_ellipse(c, p, b, tol, out, max);
    return cylinder_rulings(c, p, b, tol, out, max);
}
