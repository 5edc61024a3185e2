// Constrained fits against the test's own model: rows from a Cox-de Boor
// basis on the full knot vector (derivatives by the recursive formula,
// one-sided at knots, rational bases by the quotient rule), fixed unknowns
// moved to the targets, ties merged into one column, and the Lagrange
// system [2 sum w a a', C'; C, 0] solved by long-double Gaussian
// elimination.  The kernel's control points must agree to 1e-10 relative,
// exact conditions hold to 1e-10, fixed points stay, tied ones are equal.
#include <gtest/gtest.h>

#include <cmath>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/eval/numeric/kv_mvs.h"
#include "kv/eval/numeric/kv_tick.h"
#include "kv_test_util.h"

namespace mvs_lagrange_test {

using namespace kvtest;

namespace {

// --- the model's basis ------------------------------------------------------

struct AXIS {
    int p;
    std::vector<double> U;  // full knot vector
    int ncp;
    bool periodic;
};

AXIS axis_of(int p, const std::vector<double>& stored, bool periodic = false)
{
    AXIS a{p, {}, 0, periodic};
    a.U.push_back(stored.front());
    a.U.insert(a.U.end(), stored.begin(), stored.end());
    a.U.push_back(stored.back());
    a.ncp = (int)a.U.size() - p - 1;
    return a;
}

// N_{i,p}^(k)(t) on the half-open spans [U_i, U_i+1) (from the right) or
// (U_i, U_i+1] (from the left).
double basis(const std::vector<double>& U, int i, int p, int k, double t, bool left)
{
    if (k > p) return 0.0;
    if (p == 0) return (left ? (U[i] < t && t <= U[i + 1]) : (U[i] <= t && t < U[i + 1])) ? 1.0 : 0.0;
    double r = 0.0;
    const double d1 = U[i + p] - U[i], d2 = U[i + p + 1] - U[i + 1];
    if (k == 0) {
        if (d1 > 0) r += (t - U[i]) / d1 * basis(U, i, p - 1, 0, t, left);
        if (d2 > 0) r += (U[i + p + 1] - t) / d2 * basis(U, i + 1, p - 1, 0, t, left);
        return r;
    }
    if (d1 > 0) r += p / d1 * basis(U, i, p - 1, k - 1, t, left);
    if (d2 > 0) r -= p / d2 * basis(U, i + 1, p - 1, k - 1, t, left);
    return r;
}

// All ncp basis derivatives of order k at t from the given side; the
// domain ends take the side inside, a periodic axis wraps t first.
std::vector<double> basis_all(const AXIS& a, int k, double t, bool left)
{
    const double lo = a.U[(size_t)a.p], hi = a.U[(size_t)a.ncp];
    if (a.periodic) {
        while (t < lo) t += hi - lo;
        while (t > hi) t -= hi - lo;
    }
    if (t >= hi) left = true;
    if (t <= lo) left = false;
    std::vector<double> out((size_t)a.ncp);
    for (int i = 0; i < a.ncp; ++i) out[(size_t)i] = basis(a.U, i, a.p, k, t, left);
    return out;
}

// --- the model's objects and system ---------------------------------------

struct OBJ {
    KV_OB* ob;
    int nvar;
    AXIS ax[2];
    int dim;
    int rat;
    // Control point (linear index) -> its stored doubles.
    std::function<double*(int)> cp;
    int ncp() const { return ax[0].ncp * (nvar == 2 ? ax[1].ncp : 1); }
};

double* spline_cp(KV_SPLINE* bs, int i)
{
    KV_NODE* nd = bs->node0;
    while (i-- > 0) nd = nd->next;
    return nd->Pw;
}

double* surface_cp(KV_SURFACE* s, int i)
{
    const int cv = s->nv + s->mv;
    KV_SNODE* nd = s->node0;
    for (int k = 0; k < i / cv; ++k) nd = nd->unext;
    for (int k = 0; k < i % cv; ++k) nd = nd->vnext;
    return nd->Pw;
}

// The coefficients of every control point for the (o0, o1) derivative at
// params, in the stored unknowns (homogeneous nets: over the weight).  Only
// orders up to 1 per variable for rational objects.
std::vector<double> coefficients(const OBJ& o, const double* params, const int* orders)
{
    const int nu = o.ax[0].ncp, nv = o.nvar == 2 ? o.ax[1].ncp : 1;
    std::vector<double> B[2][2];  // per variable: values, the ordered derivative
    for (int v = 0; v < o.nvar; ++v) {
        const int ord = orders ? orders[v] : 0;
        B[v][0] = basis_all(o.ax[v], 0, params[v], ord < 0);
        B[v][1] = basis_all(o.ax[v], std::abs(ord), params[v], ord < 0);
    }
    if (o.nvar == 1) B[1][0] = B[1][1] = {1.0};
    const int ou = orders ? std::abs(orders[0]) : 0, ov = o.nvar == 2 && orders ? std::abs(orders[1]) : 0;
    std::vector<double> out((size_t)nu * nv);
    if (!o.rat) {
        for (int i = 0; i < nu; ++i)
            for (int j = 0; j < nv; ++j) out[(size_t)i * nv + j] = B[0][1][(size_t)i] * B[1][1][(size_t)j];
        return out;
    }
    // Rational: orders (0, 0), (1, 0) or (0, 1).
    double W = 0, Wd = 0;
    std::vector<double> w((size_t)nu * nv), A(w.size()), Ad(w.size());
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const size_t k = (size_t)i * nv + j;
            w[k] = o.cp((int)k)[o.dim];
            A[k] = w[k] * B[0][0][(size_t)i] * B[1][0][(size_t)j];
            Ad[k] = w[k] * B[0][ou ? 1 : 0][(size_t)i] * B[1][ov ? 1 : 0][(size_t)j];
            W += A[k];
            Wd += Ad[k];
        }
    for (size_t k = 0; k < out.size(); ++k) {
        out[k] = (ou || ov) ? (Ad[k] * W - A[k] * Wd) / (W * W) : A[k] / W;
        if (o.rat < 0) out[k] /= w[k];
    }
    return out;
}

struct ROW {
    std::vector<double> a;  // over the model's scalar unknowns
    double b;
    bool exact;
    double w;
};

struct MODEL {
    std::vector<OBJ> objs;
    std::vector<int> first;  // first scalar unknown per object
    int total = 0;
    std::vector<ROW> rows;

    void add(const OBJ& o)
    {
        objs.push_back(o);
        first.push_back(total);
        total += o.ncp() * o.dim;
    }
    // Scalar unknown of (object, control point, coordinate).
    int unknown(int ob, int cp, int c) const { return first[(size_t)ob] + cp * objs[(size_t)ob].dim + c; }
    double& value(int k)
    {
        size_t ob = 0;
        while (ob + 1 < objs.size() && k >= first[ob + 1]) ++ob;
        const int local = k - first[ob];
        return objs[ob].cp(local / objs[ob].dim)[local % objs[ob].dim];
    }
    // One row per coordinate (coord -1) or on one coordinate.
    void point(int ob, const double* params, const int* orders, const double* target, int coord,
               bool exact, double w)
    {
        const std::vector<double> c = coefficients(objs[(size_t)ob], params, orders);
        for (int d = 0; d < objs[(size_t)ob].dim; ++d) {
            if (coord >= 0 && d != coord) continue;
            ROW r{std::vector<double>((size_t)total, 0.0), target[coord >= 0 ? 0 : d], exact, w};
            for (size_t k = 0; k < c.size(); ++k) r.a[(size_t)unknown(ob, (int)k, d)] = c[k];
            rows.push_back(r);
        }
    }
    void dot(int ob, const double* params, const int* orders, const double* vec, double target,
             bool exact, double w)
    {
        const std::vector<double> c = coefficients(objs[(size_t)ob], params, orders);
        ROW r{std::vector<double>((size_t)total, 0.0), target, exact, w};
        for (int d = 0; d < objs[(size_t)ob].dim; ++d)
            for (size_t k = 0; k < c.size(); ++k) r.a[(size_t)unknown(ob, (int)k, d)] += vec[d] * c[k];
        rows.push_back(r);
    }

    // Columns: fixed -1; tied to an earlier unknown share its column.
    // Returns the solution per scalar unknown (fixed: its value).
    bool solve(const std::vector<int>& state, std::vector<long double>& x)
    {
        std::vector<int> col((size_t)total, -1);
        int n = 0;
        for (int k = 0; k < total; ++k) {
            if (state[(size_t)k] == -2) col[(size_t)k] = n++;
            if (state[(size_t)k] >= 0) col[(size_t)k] = col[(size_t)state[(size_t)k]];
        }
        int nc = 0;
        for (const ROW& r : rows) nc += r.exact;
        const int N = n + nc;
        std::vector<long double> K((size_t)N * N, 0.0L), rhs((size_t)N, 0.0L);
        int ci = n;
        for (const ROW& r : rows) {
            std::vector<long double> a((size_t)n, 0.0L);
            long double b = r.b;
            for (int k = 0; k < total; ++k) {
                if (r.a[(size_t)k] == 0.0) continue;
                if (col[(size_t)k] < 0)
                    b -= (long double)r.a[(size_t)k] * value(k);
                else
                    a[(size_t)col[(size_t)k]] += r.a[(size_t)k];
            }
            if (r.exact) {
                for (int j = 0; j < n; ++j) {
                    K[(size_t)ci * N + j] = a[(size_t)j];
                    K[(size_t)j * N + ci] = a[(size_t)j];
                }
                rhs[(size_t)ci++] = b;
            } else {
                for (int i = 0; i < n; ++i) {
                    if (a[(size_t)i] == 0) continue;
                    for (int j = 0; j < n; ++j) K[(size_t)i * N + j] += 2 * r.w * a[(size_t)i] * a[(size_t)j];
                    rhs[(size_t)i] += 2 * r.w * a[(size_t)i] * b;
                }
            }
        }
        // Gaussian elimination with partial pivoting.
        for (int j = 0; j < N; ++j) {
            int p = j;
            for (int r = j + 1; r < N; ++r)
                if (std::fabs((double)K[(size_t)r * N + j]) > std::fabs((double)K[(size_t)p * N + j])) p = r;
            if (std::fabs((double)K[(size_t)p * N + j]) < 1e-14) return false;
            for (int c = 0; c < N; ++c) std::swap(K[(size_t)j * N + c], K[(size_t)p * N + c]);
            std::swap(rhs[(size_t)j], rhs[(size_t)p]);
            for (int r = j + 1; r < N; ++r) {
                const long double g = K[(size_t)r * N + j] / K[(size_t)j * N + j];
                if (g == 0) continue;
                for (int c = j; c < N; ++c) K[(size_t)r * N + c] -= g * K[(size_t)j * N + c];
                rhs[(size_t)r] -= g * rhs[(size_t)j];
            }
        }
        for (int r = N - 1; r >= 0; --r) {
            long double s = rhs[(size_t)r];
            for (int c = r + 1; c < N; ++c) s -= K[(size_t)r * N + c] * rhs[(size_t)c];
            rhs[(size_t)r] = s / K[(size_t)r * N + r];
        }
        x.assign((size_t)total, 0.0L);
        for (int k = 0; k < total; ++k) x[(size_t)k] = col[(size_t)k] < 0 ? value(k) : rhs[(size_t)col[(size_t)k]];
        return true;
    }
};

// --- the objects ----------------------------------------------------------

// A cubic of three spans with an interior double knot.
const std::vector<double> kCubicKnots = {0, 0, 0, 1, 2, 2, 3, 3, 3};

OBJ cubic_obj(int rat = 0)
{
    std::vector<double> pts;
    const int ncp = 7;
    for (int i = 0; i < ncp; ++i) {
        const double w = rat ? 1.0 + 0.3 * (i % 3) : 1.0;
        const double P[3] = {double(i), std::sin(1.3 * i), 0.5 * std::cos(i + 0.4)};
        for (int k = 0; k < 3; ++k) pts.push_back(rat < 0 ? w * P[k] : P[k]);
        if (rat) pts.push_back(w);
    }
    KV_SPLINE* bs = make_spline(3, 3, kCubicKnots, pts, rat);
    OBJ o{bs, 1, {axis_of(3, kCubicKnots), {}}, 3, rat, [bs](int i) { return spline_cp(bs, i); }};
    return o;
}

// A periodic quadratic: uniform knots over [0, 4], the last two control
// points repeating the first two.
OBJ periodic_obj()
{
    const std::vector<double> knots = {-1, 0, 1, 2, 3, 4, 5};
    std::vector<double> pts;
    const double ang[4] = {0, 1.7, 3.1, 4.6};
    for (int i = 0; i < 6; ++i) pts.insert(pts.end(), {std::cos(ang[i % 4]), std::sin(ang[i % 4]), 0.2 * (i % 4)});
    KV_SPLINE* bs = make_spline(3, 2, knots, pts, 0, 2);
    OBJ o{bs, 1, {axis_of(2, knots, true), {}}, 3, 0, [bs](int i) { return spline_cp(bs, i); }};
    return o;
}

// A bicubic surface of 2 x 3 spans (5 x 6 control points).
OBJ bicubic_obj(double lift)
{
    const std::vector<double> ku = {0, 0, 0, 1, 2, 2, 2}, kv = {0, 0, 0, 1, 2, 3, 3, 3};
    const int cu = 5, cv = 6;
    std::vector<double> pts;
    for (int r = 0; r < cv; ++r)
        for (int c = 0; c < cu; ++c) pts.insert(pts.end(), {double(c), double(r), lift + std::sin(c + 0.7 * r)});
    int st = 0;
    KV_SURFACE* s = kv_bld_srf_data(3, 2, ku.data(), 3, 3, kv.data(), 0, 0, pts.data(), 3, 0, &st);
    EXPECT_EQ(st, 0);
    OBJ o{s, 2, {axis_of(3, ku), axis_of(3, kv)}, 3, 0, [s](int i) { return surface_cp(s, i); }};
    return o;
}

// --- the cases ------------------------------------------------------------

struct CASE {
    const char* name;
    int mode;
    std::function<std::vector<OBJ>()> objects;
    // Fixes and ties on the kernel's table (scalar model unknowns are the
    // mode-0 numbering; in mode 1 the kernel's unknown is the control point).
    std::function<void(KV_MVS*, std::vector<int>& model_state, const MODEL&)> setup;
    // Conditions to both.
    std::function<void(KV_MVS*, MODEL&)> conditions;
};

void fix_point(KV_MVS* mvs, int mode, std::vector<int>& state, const MODEL& md, int ob, const int* idx, int cp)
{
    int st = -1;
    kv_mvs_fix_cp(mvs, ob, idx, &st);
    EXPECT_EQ(st, 0);
    (void)mode;
    for (int d = 0; d < md.objs[(size_t)ob].dim; ++d) state[(size_t)md.unknown(ob, cp, d)] = -1;
}

// Ties control point b of object ob_b to point a of object ob_a.
void tie_point(KV_MVS* mvs, int mode, std::vector<int>& state, const MODEL& md, int ob_a, int a, int ob_b,
               int b)
{
    int* table = kv_mvs_status_table(mvs);
    const int dim = md.objs[(size_t)ob_a].dim;
    if (mode == 1) {
        table[kv_mvs_first_unknown(mvs, ob_b) + b] = kv_mvs_first_unknown(mvs, ob_a) + a;
    } else {
        for (int d = 0; d < dim; ++d)
            table[kv_mvs_first_unknown(mvs, ob_b) + b * dim + d] = kv_mvs_first_unknown(mvs, ob_a) + a * dim + d;
    }
    for (int d = 0; d < dim; ++d) state[(size_t)md.unknown(ob_b, b, d)] = md.unknown(ob_a, a, d);
}

void fit(KV_MVS* mvs, MODEL& md, int ob, double t0, double t1, double w)
{
    const double params[2] = {t0, t1};
    double P[3];
    // Targets off the object, so that the fit has work to do.
    P[0] = 0.3 + t0;
    P[1] = std::cos(3 * t0 + t1);
    P[2] = 0.1 * t1 - t0 * t0 * 0.2;
    int st = -1;
    kv_mvs_add_fit_pt(mvs, 1.0, ob, params, nullptr, &st, P, w);
    EXPECT_EQ(st, 0) << t0 << " " << t1;
    md.point(ob, params, nullptr, P, -1, false, w);
}

void exact(KV_MVS* mvs, MODEL& md, int ob, const double* params, const int* orders, const double* P)
{
    int st = -1;
    kv_mvs_add_exact_pt(mvs, 1.0, ob, params, orders, &st, P);
    EXPECT_EQ(st, 0);
    md.point(ob, params, orders, P, -1, true, 0.0);
}

const CASE kCases[] = {
    {"cubic, weighted points only", 1, [] { return std::vector<OBJ>{cubic_obj()}; },
     [](KV_MVS*, std::vector<int>&, const MODEL&) {},
     [](KV_MVS* m, MODEL& md) {
         for (int i = 0; i < 25; ++i) fit(m, md, 0, 3.0 * i / 24, 0, 1.0 + 0.1 * (i % 4));
     }},
    {"cubic, exact points, a left derivative at a knot, a normal", 0,
     [] { return std::vector<OBJ>{cubic_obj()}; },
     [](KV_MVS* m, std::vector<int>& st, const MODEL& md) {
         const int idx[2] = {0, 0};
         fix_point(m, 0, st, md, 0, idx, 0);
     },
     [](KV_MVS* m, MODEL& md) {
         for (int i = 0; i < 30; ++i) fit(m, md, 0, 3.0 * (i + 0.5) / 30, 0, 1.0);
         const double t1 = 1.5, P1[3] = {2.5, 0.25, -0.5};
         exact(m, md, 0, &t1, nullptr, P1);
         const double t2 = 3.0, P2[3] = {6.2, 0.0, 0.0};
         exact(m, md, 0, &t2, nullptr, P2);
         // The second derivative coming into the double knot at 2, from
         // the left (the curve is only C1 there).
         const double tk = 2.0, D[3] = {3.0, 1.0, 0.0};
         const int left = -2;
         exact(m, md, 0, &tk, &left, D);
         // A normal condition: the tangent at 0.7 is perpendicular to n.
         const double tn = 0.7, nrm[3] = {0.0, 0.6, 0.8};
         const int one = 1;
         int st = -1;
         kv_mvs_add_dot(m, 1.0, nrm, 0, &tn, &one, &st);
         EXPECT_EQ(st, 0);
         kv_mvs_commit_exact(m, &st);
         EXPECT_EQ(st, 0);
         md.dot(0, &tn, &one, nrm, 0.0, true, 0.0);
         // And a weighted one with a target set through the row.
         const double tw = 2.4, vw[3] = {1.0, -1.0, 0.5};
         kv_mvs_add_dot(m, 2.0, vw, 0, &tw, nullptr, &st);
         kv_mvs_row_target(m)[0] = 0.75;
         kv_mvs_commit_fit(m, 3.0, &st);
         EXPECT_EQ(st, 0);
         const double v2[3] = {2.0, -2.0, 1.0};
         md.dot(0, &tw, nullptr, v2, 0.75, false, 3.0);
     }},
    {"periodic quadratic, points beyond the period", 1, [] { return std::vector<OBJ>{periodic_obj()}; },
     [](KV_MVS* m, std::vector<int>& st, const MODEL& md) {
         // The repeated points are tied to the first two.
         tie_point(m, 1, st, md, 0, 0, 0, 4);
         tie_point(m, 1, st, md, 0, 1, 0, 5);
     },
     [](KV_MVS* m, MODEL& md) {
         for (int i = 0; i < 20; ++i) fit(m, md, 0, -3.0 + 10.0 * i / 19, 0, 1.0);
     }},
    {"rational cubic, Euclidean net", 1, [] { return std::vector<OBJ>{cubic_obj(1)}; },
     [](KV_MVS*, std::vector<int>&, const MODEL&) {},
     [](KV_MVS* m, MODEL& md) {
         for (int i = 0; i < 25; ++i) fit(m, md, 0, 3.0 * i / 24, 0, 1.0);
         const double t = 0.4, D[3] = {1, 1, 1};
         const int one = 1;
         exact(m, md, 0, &t, &one, D);
     }},
    {"rational cubic, homogeneous net", 1, [] { return std::vector<OBJ>{cubic_obj(-1)}; },
     [](KV_MVS*, std::vector<int>&, const MODEL&) {},
     [](KV_MVS* m, MODEL& md) {
         for (int i = 0; i < 25; ++i) fit(m, md, 0, 3.0 * i / 24, 0, 1.0);
         const double t = 2.5, P[3] = {4, 0, 1};
         exact(m, md, 0, &t, nullptr, P);
     }},
    {"bicubic, mode 1, fixed border and a tie", 1, [] { return std::vector<OBJ>{bicubic_obj(0)}; },
     [](KV_MVS* m, std::vector<int>& st, const MODEL& md) {
         int s = -1;
         kv_mvs_fix_border(m, 0, 1, 1, 1, 1, &s);
         EXPECT_EQ(s, 0);
         const int cu = 5, cv = 6;
         for (int iu = 0; iu < cu; ++iu)
             for (int iv = 0; iv < cv; ++iv)
                 if (iv < 1 || iu >= cu - 1 || iv >= cv - 1 || iu < 1)
                     for (int d = 0; d < 3; ++d) st[(size_t)md.unknown(0, iu * cv + iv, d)] = -1;
         tie_point(m, 1, st, md, 0, 1 * cv + 2, 0, 3 * cv + 3);
     },
     [](KV_MVS* m, MODEL& md) {
         for (int i = 0; i < 8; ++i)
             for (int j = 0; j < 9; ++j) fit(m, md, 0, 2.0 * (i + 0.5) / 8, 3.0 * (j + 0.5) / 9, 1.0);
         const double uv[2] = {1.0, 1.5}, P[3] = {2.0, 2.5, 0.7};
         exact(m, md, 0, uv, nullptr, P);
         const int du[2] = {1, 0};
         const double T[3] = {2.0, 0.0, 0.3};
         exact(m, md, 0, uv, du, T);
     }},
    {"bicubic, mode 0, fixed border and a tie", 0, [] { return std::vector<OBJ>{bicubic_obj(0)}; },
     [](KV_MVS* m, std::vector<int>& st, const MODEL& md) {
         int s = -1;
         kv_mvs_fix_border(m, 0, 1, 0, 0, 1, &s);
         const int cu = 5, cv = 6;
         for (int iu = 0; iu < cu; ++iu)
             for (int iv = 0; iv < cv; ++iv)
                 if (iv < 1 || iu < 1)
                     for (int d = 0; d < 3; ++d) st[(size_t)md.unknown(0, iu * cv + iv, d)] = -1;
         // One coordinate fixed alone, one tied alone.
         const int idx[3] = {4, 5, 2};
         kv_mvs_fix_coord(m, 0, idx, &s);
         EXPECT_EQ(s, 0);
         st[(size_t)md.unknown(0, 4 * cv + 5, 2)] = -1;
         int* table = kv_mvs_status_table(m);
         table[(2 * cv + 2) * 3 + 1] = (2 * cv + 1) * 3 + 1;
         st[(size_t)md.unknown(0, 2 * cv + 2, 1)] = md.unknown(0, 2 * cv + 1, 1);
     },
     [](KV_MVS* m, MODEL& md) {
         for (int i = 0; i < 8; ++i)
             for (int j = 0; j < 9; ++j) fit(m, md, 0, 2.0 * (i + 0.5) / 8, 3.0 * (j + 0.5) / 9, 0.5);
         // A surface normal condition: both partials perpendicular to n.
         const double uv[2] = {1.3, 0.8}, n[3] = {0.0, 0.0, 1.0};
         for (int d = 0; d < 2; ++d) {
             const int ord[2] = {d == 0, d == 1};
             int st = -1;
             kv_mvs_add_dot(m, 1.0, n, 0, uv, ord, &st);
             kv_mvs_commit_exact(m, &st);
             EXPECT_EQ(st, 0);
             md.dot(0, uv, ord, n, 0.0, true, 0.0);
         }
         int st = -1;
         kv_mvs_add_exact_coord(m, 1.0, 0, uv, nullptr, 2, 1.25, &st);
         EXPECT_EQ(st, 0);
         const double one = 1.25;
         md.point(0, uv, nullptr, &one, 2, true, 0.0);
     }},
    {"two objects tied across", 1, [] { return std::vector<OBJ>{cubic_obj(), cubic_obj()}; },
     [](KV_MVS* m, std::vector<int>& st, const MODEL& md) {
         // The second curve starts where the first ends.
         tie_point(m, 1, st, md, 0, 6, 1, 0);
         const int idx[1] = {6};
         fix_point(m, 1, st, md, 1, idx, 6);
     },
     [](KV_MVS* m, MODEL& md) {
         for (int i = 0; i < 20; ++i) {
             fit(m, md, 0, 3.0 * (i + 0.5) / 20, 0, 1.0);
             fit(m, md, 1, 3.0 * (i + 0.25) / 20, 0, 2.0);
         }
         const double t = 2.5, P[3] = {7, 1, 1};
         exact(m, md, 1, &t, nullptr, P);
         const double s = 1.0, Q[3] = {1, 0, 0};
         const int left = -1;
         exact(m, md, 0, &s, &left, Q);
     }},
};

class MvsLagrange : public ::testing::TestWithParam<CASE> {};

TEST_P(MvsLagrange, AgreesWithTheDenseLagrangeSolve)
{
    const CASE& c = GetParam();
    MODEL md;
    std::vector<OBJ> objs = c.objects();
    std::vector<KV_OB*> obs;
    for (const OBJ& o : objs) {
        md.add(o);
        obs.push_back(o.ob);
    }
    int st = -1;
    KV_MVS* mvs = kv_mvs_new(obs.data(), (int)obs.size(), c.mode, &st);
    ASSERT_EQ(st, 0);
    std::vector<int> state((size_t)md.total, -2);
    c.setup(mvs, state, md);
    kv_mvs_prepare(mvs, &st);
    ASSERT_EQ(st, 0);
    c.conditions(mvs, md);
    std::vector<double> before;
    for (int k = 0; k < md.total; ++k) before.push_back(md.value(k));
    std::vector<long double> x;
    ASSERT_TRUE(md.solve(state, x));
    kv_mvs_solve(mvs, &st);
    ASSERT_EQ(st, 0);
    kv_mvs_free(&mvs, &st);
    for (int k = 0; k < md.total; ++k) {
        const double got = md.value(k);
        if (state[(size_t)k] == -1) {
            EXPECT_EQ(got, before[(size_t)k]) << "fixed " << k;
        } else {
            EXPECT_NEAR(got, (double)x[(size_t)k], 1e-10 * (1 + std::fabs((double)x[(size_t)k]))) << k;
        }
        if (state[(size_t)k] >= 0) {
            EXPECT_EQ(got, md.value(state[(size_t)k])) << "tie " << k;
        }
    }
    // The exact rows hold on the kernel's control points (the model's
    // coefficients; rational ones read the held weights).
    for (const ROW& r : md.rows) {
        if (!r.exact) continue;
        long double s = 0;
        for (int k = 0; k < md.total; ++k) s += (long double)r.a[(size_t)k] * md.value(k);
        EXPECT_NEAR((double)s, r.b, 1e-10 * (1 + std::fabs(r.b)));
    }
    for (OBJ& o : objs) kv_delete(&o.ob);
}

INSTANTIATE_TEST_SUITE_P(Fits, MvsLagrange, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CASE>& i) {
                             std::string s = i.param.name;
                             for (char& ch : s)
                                 if (!std::isalnum((unsigned char)ch)) ch = '_';
                             return s;
                         });

}  // namespace

}  // namespace mvs_lagrange_test
