// kv_xss_sweep.cpp: ruling points and evaluators of the swept pairs.
#include "kv/intersect/analytic/kv_xss_sweep.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "kv/intersect/analytic/kv_xss_util.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/base/kv_init.h"

namespace {

constexpr double kTwoPiXssSweep = 6.283185307179586;

void to_world(const KV_SWEEP_REC* r, const double* x, double* X)
{
    for (int i = 0; i < 3; ++i) X[i] = r->O[i] + x[0] * r->u[i] + x[1] * r->v[i] + x[2] * r->w[i];
}
void dir_to_world(const KV_SWEEP_REC* r, const double* x, double* X)
{
    for (int i = 0; i < 3; ++i) X[i] = x[0] * r->u[i] + x[1] * r->v[i] + x[2] * r->w[i];
}
void to_frame(const KV_SWEEP_REC* r, const double* X, double* x)
{
    x[0] = kv_v_dot(X, r->u, 3);
    x[1] = kv_v_dot(X, r->v, 3);
    x[2] = kv_v_dot(X, r->w, 3);
}

// The cone's ruling direction D and its first two angle derivatives.
void ruling(const KV_SWEEP_REC* r, double th, double* D, double* D1, double* D2)
{
    const double s = std::sin(th), c = std::cos(th), k = r->k;
    for (int i = 0; i < 3; ++i) {
        D[i] = r->ax[i] + k * (s * r->e1[i] + c * r->e2[i]);
        D1[i] = k * (c * r->e1[i] - s * r->e2[i]);
        D2[i] = -k * (s * r->e1[i] + c * r->e2[i]);
    }
}

// The quadratic A s^2 + 2 B s + C of the ruling X0 + s D against the
// quadric m . x^2 = C0, with first and second angle derivatives and the
// discriminant g = B^2 - A C.
struct Quad {
    double A, B, C, A1, B1, A2, B2, g, g1, g2;
    double D[3], D1[3];
};

Quad quad_of(const KV_SWEEP_REC* r, double th, const double* m, double C0)
{
    Quad q{};
    double D2[3];
    ruling(r, th, q.D, q.D1, D2);
    const double* P = r->X0;
    for (int i = 0; i < 3; ++i) {
        q.A += m[i] * q.D[i] * q.D[i];
        q.B += m[i] * P[i] * q.D[i];
        q.C += m[i] * P[i] * P[i];
        q.A1 += 2.0 * m[i] * q.D[i] * q.D1[i];
        q.B1 += m[i] * P[i] * q.D1[i];
        q.A2 += 2.0 * m[i] * (q.D1[i] * q.D1[i] + q.D[i] * D2[i]);
        q.B2 += m[i] * P[i] * D2[i];
    }
    q.C -= C0;
    q.g = q.B * q.B - q.A * q.C;
    q.g1 = 2.0 * q.B * q.B1 - q.A1 * q.C;
    q.g2 = 2.0 * q.B1 * q.B1 + 2.0 * q.B * q.B2 - q.A2 * q.C;
    return q;
}

// Root s and ds/dtheta of the quadratic on the branch: false for none.
// Below gdbl the point is the double root -B / A; below gband the tangent
// follows the double-root rule, with gtan the band of g' there.  cone:
// cone-cone's limit as A tends to 0 instead of the linear root.
bool quad_root(const Quad& q, int br, double sgn, bool cone, double gdbl, double gband,
               double gtan, double* s, double* s1, bool* along)
{
    *along = false;
    if (q.g < -1e-8) return false;
    if (std::fabs(q.A) < 1e-8) {
        if (!cone) {
            // A ruling parallel to the cylinder's axis: one crossing.
            if (q.B == 0.0) return false;
            *s = -q.C / (2.0 * q.B);
            *s1 = q.C * q.B1 / (2.0 * q.B * q.B);
            return true;
        }
        // (br sqrt(g) - B) / A as A tends to 0, in the conjugate form C /
        // (-B - br sqrt(g)): finite only on the branch whose numerator
        // vanishes with A.
        const double sg = std::sqrt(std::fmax(q.g, 0.0));
        const double den = -q.B - br * sg;
        if (std::fabs(den) < 1e-8) return false;
        *s = q.C / den;
        *s1 = q.C * (q.B1 + (sg > 0.0 ? br * q.g1 / (2.0 * sg) : 0.0)) / (den * den);
        return true;
    }
    const double sg = std::sqrt(std::fmax(q.g, 0.0));
    *s = q.g < gdbl ? -q.B / q.A : (br * sg - q.B) / q.A;
    if (q.g >= gband) {
        *s1 = (br * q.g1 / (2.0 * sg) - q.B1 - *s * q.A1) / q.A;
    } else if (q.g1 > gtan || q.g1 < -gtan) {
        *along = true;
        *s1 = q.g1 > 0 ? br : -br;
    } else {
        *s = -q.B / q.A;
        *s1 = (br * sgn * std::sqrt(std::fabs(q.g2) / 2.0) - q.B1 - *s * q.A1) / q.A;
    }
    return true;
}

double side_of(const KV_SWEEP_REC* r, double th)
{
    return th == r->t_start ? 1.0 : th == r->t_end ? -1.0 : 0.0;
}

// X0 + s D and its tangent s' D + s D' (or +-D along the ruling), in the
// world; unit tangent, zero when shorter than 1e-8.
void cone_out(const KV_SWEEP_REC* r, double s, double s1, bool along, const double* D,
              const double* D1, double* P, double* T)
{
    double x[3];
    for (int i = 0; i < 3; ++i) x[i] = r->X0[i] + s * D[i];
    if (P) to_world(r, x, P);
    if (!T) return;
    double t[3];
    for (int i = 0; i < 3; ++i) t[i] = along ? s1 * D[i] : s1 * D[i] + s * D1[i];
    dir_to_world(r, t, T);
    if (kv_v_len(T, 3) < 1e-8 || !kv_v_unit(T, 3)) T[0] = T[1] = T[2] = 0.0;
}

int cyl_pln(double th, const KV_SWEEP_REC* r, double* P, double* T)
{
    const double s0 = std::sin(th), c0 = std::cos(th), an = r->ax[2];
    if (std::fabs(an) < 1e-12) return 0;
    double rad[3], drad[3], x[3];
    for (int i = 0; i < 3; ++i) {
        rad[i] = r->r * (c0 * r->e2[i] + s0 * r->e1[i]);
        drad[i] = r->r * (c0 * r->e1[i] - s0 * r->e2[i]);
    }
    const double s = -(r->X0[2] + rad[2]) / an, s1 = -drad[2] / an;
    for (int i = 0; i < 3; ++i) x[i] = r->X0[i] + rad[i] + s * r->ax[i];
    if (P) to_world(r, x, P);
    if (T) {
        double t[3];
        for (int i = 0; i < 3; ++i) t[i] = drad[i] + s1 * r->ax[i];
        dir_to_world(r, t, T);
        if (kv_v_len(T, 3) < 1e-8 || !kv_v_unit(T, 3)) T[0] = T[1] = T[2] = 0.0;
    }
    return 1;
}

int cne_pln(double th, const KV_SWEEP_REC* r, double* P, double* T)
{
    double D[3], D1[3], D2[3];
    ruling(r, th, D, D1, D2);
    if (std::fabs(D[2]) < 1e-12) return 0;
    const double s = -r->X0[2] / D[2], s1 = r->X0[2] * D1[2] / (D[2] * D[2]);
    cone_out(r, s, s1, false, D, D1, P, T);
    return 1;
}

// The sphere-cone ruling's parameter s and ds/dtheta on the branch, with
// D and D' at th: false when the ruling misses the sphere.
bool sph_cne_root(const KV_SWEEP_REC* r, double th, int br, double* D, double* D1, double* s_out,
                  double* s1_out, bool* along_out)
{
    double D2[3];
    ruling(r, th, D, D1, D2);
    const double kk = 1.0 + r->k * r->k;
    const double t = kv_v_dot(D, r->c, 3), t1 = kv_v_dot(D1, r->c, 3), t2 = kv_v_dot(D2, r->c, 3);
    const double g = t * t - kk * (kv_v_dot(r->c, r->c, 3) - r->R * r->R);
    if (g < -1e-8) return false;
    const double g1 = 2.0 * t * t1, g2 = 2.0 * (t1 * t1 + t * t2);
    double s, s1;
    bool along = false;
    if (g < 1e-8) {
        s = t / kk;
        if (g1 > 1e-8 || g1 < -1e-8) {
            along = true;
            s1 = g1 > 0 ? br : -br;
        } else {
            const double sg = side_of(r, th);
            s1 = sg == 0.0 ? 0.0 : (t1 + br * sg * std::sqrt(std::fmax(g2, 0.0) / 2.0)) / kk;
        }
        // A double root only below 1e-12; between, the branches part.
        if (g >= 1e-12) s = (t + br * std::sqrt(g)) / kk;
    } else {
        s = (t + br * std::sqrt(g)) / kk;
        s1 = (t1 + br * g1 / (2.0 * std::sqrt(g))) / kk;
    }
    *s_out = s;
    *s1_out = s1;
    *along_out = along;
    return true;
}

int sph_cne(double th, const KV_SWEEP_REC* r, int br, double* P, double* T)
{
    double D[3], D1[3], s, s1;
    bool along;
    if (!sph_cne_root(r, th, br, D, D1, &s, &s1, &along)) return 0;
    cone_out(r, s, s1, along, D, D1, P, T);
    return 1;
}

int quad_pt(double th, const KV_SWEEP_REC* r, int br, double* P, double* T, bool cone)
{
    const double m[3] = {1.0, 1.0, cone ? -r->kB * r->kB : 0.0};
    const Quad q = quad_of(r, th, m, cone ? 0.0 : r->r * r->r);
    const double gdbl = cone ? 1e-12 * std::fmax(1.0, q.A) : 1e-8;
    const double gband = cone ? DBL_EPSILON : 1e-8;
    double s, s1;
    bool along;
    if (!quad_root(q, br, side_of(r, th), cone, gdbl, gband, gband, &s, &s1, &along)) return 0;
    cone_out(r, s, s1, along, q.D, q.D1, P, T);
    return 1;
}

}  // namespace

void kv_sweep_rec_frame(KV_SWEEP_REC* rec, const double* O, const double* w)
{
    kv_v_copy(O, rec->O, 3);
    kv_v_perp_frame(w, rec->w, rec->u, rec->v);
}

void kv_sweep_rec_swept(KV_SWEEP_REC* rec, const double* X, const double* a, double k, double r)
{
    double d[3], ax[3];
    kv_v_diff(X, rec->O, d, 3);
    to_frame(rec, d, rec->X0);
    to_frame(rec, a, ax);
    kv_v_perp_frame(ax, rec->ax, rec->e1, rec->e2);
    rec->k = k;
    rec->r = r;
}

int kv_cyl_pln_pt(double theta, const KV_SWEEP_REC* rec, double* P, int)
{
    return cyl_pln(theta, rec, P, nullptr);
}
int kv_cne_pln_pt(double theta, const KV_SWEEP_REC* rec, double* P, int)
{
    return cne_pln(theta, rec, P, nullptr);
}
int kv_sph_cne_pt(double theta, const KV_SWEEP_REC* rec, double* P, int branch)
{
    return sph_cne(theta, rec, branch, P, nullptr);
}
int kv_cyl_cne_pt(double theta, const KV_SWEEP_REC* rec, double* P, int branch)
{
    return quad_pt(theta, rec, branch, P, nullptr, false);
}
int kv_cne_cne_pt(double theta, const KV_SWEEP_REC* rec, double* P, int branch)
{
    return quad_pt(theta, rec, branch, P, nullptr, true);
}

int kv_cyl_pln_eval(double theta, void* rec, double* P, double* T)
{
    return cyl_pln(theta, static_cast<KV_SWEEP_REC*>(rec), P, T) ? 0 : 1;
}
int kv_cne_pln_eval(double theta, void* rec, double* P, double* T)
{
    return cne_pln(theta, static_cast<KV_SWEEP_REC*>(rec), P, T) ? 0 : 1;
}
int kv_sph_cne_eval(double theta, void* rec, double* P, double* T)
{
    auto* r = static_cast<KV_SWEEP_REC*>(rec);
    return sph_cne(theta, r, r->branch, P, T) ? 0 : 1;
}
int kv_sph_cne_circle(const KV_SWEEP_REC* rec, double theta, int branch, double* O, double* A, double* B)
{
    // t = D . c does not turn with the ruling when c lies on the axis, and
    // then neither does the ruling's parameter s.  A centre within the
    // distance tolerance of the axis counts as on it: the circles stay
    // within that tolerance of both surfaces.
    const double off = std::hypot(kv_v_dot(rec->e1, rec->c, 3), kv_v_dot(rec->e2, rec->c, 3));
    if (off > kv_tol_dist) return -1;
    double D[3], D1[3], s, s1;
    bool along;
    if (!sph_cne_root(rec, theta, branch, D, D1, &s, &s1, &along)) return 0;
    if (std::fabs(s * rec->k) < 1e-9) return 0;
    double x[3], a[3], b[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = rec->X0[i] + s * rec->ax[i];
        a[i] = s * rec->k * rec->e2[i];
        b[i] = s * rec->k * rec->e1[i];
    }
    to_world(rec, x, O);
    dir_to_world(rec, a, A);
    dir_to_world(rec, b, B);
    return 1;
}

int kv_cyl_cne_eval(double theta, void* rec, double* P, double* T)
{
    auto* r = static_cast<KV_SWEEP_REC*>(rec);
    return quad_pt(theta, r, r->branch, P, T, false) ? 0 : 1;
}
int kv_cne_cne_eval(double theta, void* rec, double* P, double* T)
{
    auto* r = static_cast<KV_SWEEP_REC*>(rec);
    return quad_pt(theta, r, r->branch, P, T, true) ? 0 : 1;
}

int kv_apex_angles(double p0, double p1, double p2, double* out)
{
    // p1 cos + p2 sin = rho cos(theta - phi).
    const double rho = std::hypot(p1, p2);
    if (rho < 1e-12 || std::fabs(p0) > rho) return 0;
    const double phi = std::atan2(p2, p1), a = std::acos(std::fmax(-1.0, std::fmin(1.0, -p0 / rho)));
    int n = 0;
    for (double t : {phi + a, phi - a}) {
        while (t < 0.0) t += kTwoPiXssSweep;
        while (t >= kTwoPiXssSweep) t -= kTwoPiXssSweep;
        if (n == 1 && std::fabs(t - out[0]) < 1e-12) break;
        out[n++] = t;
    }
    return n;
}

double kv_sweep_disc(int kind, const KV_SWEEP_REC* rec, double theta)
{
    if (kind == KV_SWEEP_SPH_CNE) {
        double D[3], D1[3], D2[3];
        ruling(rec, theta, D, D1, D2);
        const double t = kv_v_dot(D, rec->c, 3);
        return t * t - (1.0 + rec->k * rec->k) * (kv_v_dot(rec->c, rec->c, 3) - rec->R * rec->R);
    }
    const bool cone = kind == KV_SWEEP_CNE_CNE;
    const double m[3] = {1.0, 1.0, cone ? -rec->kB * rec->kB : 0.0};
    return quad_of(rec, theta, m, cone ? 0.0 : rec->r * rec->r).g;
}

namespace {

// Power-basis coefficients of the polynomial through (x_i, y_i), n points.
void interp_power(const double* x, const double* y, int n, double* coef)
{
    double dd[5];
    for (int i = 0; i < n; ++i) dd[i] = y[i];
    for (int j = 1; j < n; ++j)
        for (int i = n - 1; i >= j; --i) dd[i] = (dd[i] - dd[i - 1]) / (x[i] - x[i - j]);
    // Horner from the highest divided difference.
    for (int i = 0; i < n; ++i) coef[i] = 0.0;
    coef[0] = dd[n - 1];
    for (int i = n - 2; i >= 0; --i) {
        for (int k = n - 1; k >= 1; --k) coef[k] = coef[k - 1] - x[i] * coef[k];
        coef[0] = dd[i] - x[i] * coef[0];
    }
}

}  // namespace

int kv_sweep_double_roots(int kind, const KV_SWEEP_REC* rec, double* out)
{
    // g is a(cos) + sin b(cos), a of degree 4 and b of 3: a and b from the
    // even and odd parts at Chebyshev angles.
    double xa[5], ya[5], xb[4], yb[4], A[5], B[4];
    for (int j = 0; j < 5; ++j) {
        const double t = M_PI * (j + 0.5) / 5.0;
        xa[j] = std::cos(t);
        ya[j] = 0.5 * (kv_sweep_disc(kind, rec, t) + kv_sweep_disc(kind, rec, -t));
    }
    for (int j = 0; j < 4; ++j) {
        const double t = M_PI * (j + 0.5) / 4.0;
        xb[j] = std::cos(t);
        yb[j] = 0.5 * (kv_sweep_disc(kind, rec, t) - kv_sweep_disc(kind, rec, -t)) / std::sin(t);
    }
    interp_power(xa, ya, 5, A);
    interp_power(xb, yb, 4, B);
    double t[16];
    const int n = kv_trig_poly_roots(A, 4, B, 3, t);
    if (n == -2) return -2;
    int m = 0;
    for (int i = 0; i < n; ++i)
        if (std::fabs(kv_sweep_disc(kind, rec, t[i])) < 1e-6) out[m++] = t[i];
    return m;
}
