// gk_test_util.h - fixtures shared by the GK tests: records that own their
// C-heap arrays, and an evaluator written from the textbook definition of
// B-splines (full knot vector, recursive basis), independent of the
// library's code paths.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "gk/gk_types.h"

namespace gktest {

// A GK_NURB whose arrays live on the C heap (the library may realloc them).
struct Curve {
    GK_NURB n{};
    Curve() = default;
    Curve(int dim, int is_rat, int order, const std::vector<double>& cv,
          const std::vector<double>& knot)
    {
        n.dim = dim;
        n.is_rat = is_rat;
        n.order = order;
        n.cv_count = static_cast<int>(cv.size()) / (dim + is_rat);
        n.cv = static_cast<double*>(std::malloc(cv.size() * sizeof(double)));
        n.knot = static_cast<double*>(std::malloc(knot.size() * sizeof(double)));
        std::memcpy(n.cv, cv.data(), cv.size() * sizeof(double));
        std::memcpy(n.knot, knot.data(), knot.size() * sizeof(double));
    }
    Curve(const Curve&) = delete;
    Curve& operator=(const Curve&) = delete;
    ~Curve()
    {
        std::free(n.cv);
        std::free(n.knot);
    }
    int cvdim() const { return n.dim + n.is_rat; }
    std::vector<double> cvs() const
    {
        return std::vector<double>(n.cv, n.cv + n.cv_count * cvdim());
    }
    std::vector<double> knots() const
    {
        return std::vector<double>(n.knot, n.knot + n.order + n.cv_count - 2);
    }
    double t0() const { return n.knot[n.order - 2]; }
    double t1() const { return n.knot[n.cv_count - 1]; }
};

struct Surface {
    GK_NURBSRF s{};
    Surface(int dim, int is_rat, int ou, int ov, int nu, int nv, const std::vector<double>& cv,
            const std::vector<double>& ku, const std::vector<double>& kv)
    {
        s.dim = dim;
        s.is_rat = is_rat;
        s.order[0] = ou;
        s.order[1] = ov;
        s.cv_count[0] = nu;
        s.cv_count[1] = nv;
        s.cv = static_cast<double*>(std::malloc(cv.size() * sizeof(double)));
        s.knot[0] = static_cast<double*>(std::malloc(ku.size() * sizeof(double)));
        s.knot[1] = static_cast<double*>(std::malloc(kv.size() * sizeof(double)));
        std::memcpy(s.cv, cv.data(), cv.size() * sizeof(double));
        std::memcpy(s.knot[0], ku.data(), ku.size() * sizeof(double));
        std::memcpy(s.knot[1], kv.data(), kv.size() * sizeof(double));
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    ~Surface()
    {
        std::free(s.cv);
        std::free(s.knot[0]);
        std::free(s.knot[1]);
    }
};

// The textbook knot vector: the library's knots with one extra knot at
// each end (their values do not matter on the domain).
inline std::vector<double> full_knots(int order, int cv_count, const double* knot)
{
    const int n = order + cv_count - 2;
    std::vector<double> u(n + 2);
    u[0] = knot[0] - 1.0;
    for (int i = 0; i < n; ++i) u[i + 1] = knot[i];
    u[n + 1] = knot[n - 1] + 1.0;
    return u;
}

// All basis functions of every degree up to p and their derivatives, by
// the definition over the whole knot vector: degree 0 on half-open
// intervals (`right` chooses the limit from the right or the left at a
// knot), then N_{i,q} = (t-u_i)/(u_{i+q}-u_i) N_{i,q-1} +
// (u_{i+q+1}-t)/(u_{i+q+1}-u_{i+1}) N_{i+1,q-1}, and derivatives by
// differentiating that recurrence.  Returns d^k N_{i,p}(t) for all i.
inline std::vector<double> basis_all(const std::vector<double>& u, int p, int k, double t,
                                     bool right)
{
    const int m = static_cast<int>(u.size()) - 1;  // intervals
    // der[j][q][i]: j-th derivative of N_{i,q}.
    std::vector<std::vector<std::vector<double>>> der(
        k + 1, std::vector<std::vector<double>>(p + 1, std::vector<double>(m, 0.0)));
    for (int i = 0; i < m; ++i)
        der[0][0][i] = right ? ((u[i] <= t && t < u[i + 1]) ? 1.0 : 0.0)
                             : ((u[i] < t && t <= u[i + 1]) ? 1.0 : 0.0);
    for (int q = 1; q <= p; ++q)
        for (int i = 0; i + q + 1 <= m; ++i) {
            double v = 0.0;
            const double d0 = u[i + q] - u[i], d1 = u[i + q + 1] - u[i + 1];
            if (d0 != 0.0) v += (t - u[i]) / d0 * der[0][q - 1][i];
            if (d1 != 0.0) v += (u[i + q + 1] - t) / d1 * der[0][q - 1][i + 1];
            der[0][q][i] = v;
        }
    for (int j = 1; j <= k; ++j)
        for (int q = 1; q <= p; ++q)
            for (int i = 0; i + q + 1 <= m; ++i) {
                double v = 0.0;
                const double d0 = u[i + q] - u[i], d1 = u[i + q + 1] - u[i + 1];
                if (d0 != 0.0) v += q / d0 * der[j - 1][q - 1][i];
                if (d1 != 0.0) v -= q / d1 * der[j - 1][q - 1][i + 1];
                der[j][q][i] = v;
            }
    return der[k][p];
}

// Homogeneous k-th derivative of the curve (all cvdim values).
inline std::vector<double> reference_homogeneous(const GK_NURB& c, double t, int k, bool right)
{
    const int cvdim = c.dim + c.is_rat;
    const auto u = full_knots(c.order, c.cv_count, c.knot);
    const auto N = basis_all(u, c.order - 1, k, t, right);
    std::vector<double> h(cvdim, 0.0);
    for (int i = 0; i < c.cv_count; ++i) {
        const double b = N[i];
        for (int j = 0; j < cvdim; ++j) h[j] += b * c.cv[i * cvdim + j];
    }
    return h;
}

// Euclidean point of the curve by the definition (right limit by default).
inline std::vector<double> reference_point(const GK_NURB& c, double t, bool right = true)
{
    auto h = reference_homogeneous(c, t, 0, right);
    std::vector<double> p(c.dim);
    const double w = c.is_rat ? h[c.dim] : 1.0;
    for (int j = 0; j < c.dim; ++j) p[j] = h[j] / w;
    return p;
}

// Euclidean derivatives up to `der` by the quotient rule written out
// directly (Leibniz on A = w C): C^(k) = (A^(k) - sum_{j>=1} C(k,j) w^(j) C^(k-j)) / w.
inline std::vector<std::vector<double>> reference_derivatives(const GK_NURB& c, double t, int der,
                                                              bool right = true)
{
    std::vector<std::vector<double>> h;
    for (int k = 0; k <= der; ++k) h.push_back(reference_homogeneous(c, t, k, right));
    std::vector<std::vector<double>> out(der + 1, std::vector<double>(c.dim));
    for (int k = 0; k <= der; ++k) {
        for (int d = 0; d < c.dim; ++d) {
            double v = h[k][d];
            if (c.is_rat) {
                double binom = 1.0;
                for (int j = 1; j <= k; ++j) {
                    binom = binom * (k - j + 1) / j;
                    v -= binom * h[j][c.dim] * out[k - j][d];
                }
                v /= h[0][c.dim];
            }
            out[k][d] = v;
        }
    }
    return out;
}

inline double dist(const std::vector<double>& a, const double* b)
{
    double s = 0.0;
    for (size_t i = 0; i < a.size(); ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

inline double norm(const std::vector<double>& a)
{
    double s = 0.0;
    for (double v : a) s += v * v;
    return std::sqrt(s);
}

// A clamped uniform knot vector in library form: order-1 copies of 0, the
// inner knots 1..spans-1, order-1 copies of `spans`.
inline std::vector<double> clamped_knots(int order, int cv_count)
{
    std::vector<double> k;
    const int spans = cv_count - order + 1;
    for (int i = 0; i < order - 1; ++i) k.push_back(0.0);
    for (int i = 1; i < spans; ++i) k.push_back(i);
    for (int i = 0; i < order - 1; ++i) k.push_back(spans);
    return k;
}

}  // namespace gktest

#include <string>

#include "gk/error.h"

namespace gktest {

// Collects the library's report texts while alive (the reporting routines
// only count; the debug hook lets a test see what was reported).
class ReportCapture {
public:
    ReportCapture()
    {
        messages().clear();
        old_ = GK_SetReportHook(&ReportCapture::hook);
    }
    ~ReportCapture() { GK_SetReportHook(old_); }
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;
    static std::vector<std::string>& messages()
    {
        static std::vector<std::string> m;
        return m;
    }
    bool saw(const std::string& text) const
    {
        for (const auto& m : messages())
            if (m == text) return true;
        return false;
    }

private:
    static void hook(int, const char*, int, const char* message) { messages().push_back(message); }
    GK_REPORT_HOOK old_;
};

inline double dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline void cross3(const double* a, const double* b, double* c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// The nine homogeneous CVs (dim coordinates, then the weight) of the
// rational quadratic circle C + r (cos a X + sin a Y) over circle_knots().
inline std::vector<double> circle_cvs(int dim, const double* C, const double* X, const double* Y,
                                      double r)
{
    const double w = std::sqrt(0.5);
    const double xy[9][2] = {{1, 0},   {1, 1},  {0, 1},  {-1, 1}, {-1, 0},
                             {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    std::vector<double> cv;
    for (int i = 0; i < 9; ++i) {
        const double wi = i % 2 ? w : 1.0;
        for (int c = 0; c < dim; ++c) cv.push_back(wi * (C[c] + r * (xy[i][0] * X[c] + xy[i][1] * Y[c])));
        cv.push_back(wi);
    }
    return cv;
}

inline std::vector<double> circle_knots()
{
    return {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
}

// Euclidean surface point by the definition (tensor product of the
// textbook bases; limits from the right but at the domain ends).
inline std::vector<double> reference_srf_point(const GK_NURBSRF& s, double u, double v)
{
    const int cvdim = s.dim + s.is_rat;
    const auto ku = full_knots(s.order[0], s.cv_count[0], s.knot[0]);
    const auto kv = full_knots(s.order[1], s.cv_count[1], s.knot[1]);
    const auto Nu = basis_all(ku, s.order[0] - 1, 0, u, u < s.knot[0][s.cv_count[0] - 1]);
    const auto Nv = basis_all(kv, s.order[1] - 1, 0, v, v < s.knot[1][s.cv_count[1] - 1]);
    std::vector<double> h(cvdim, 0.0);
    for (int i = 0; i < s.cv_count[0]; ++i)
        for (int j = 0; j < s.cv_count[1]; ++j) {
            const double b = Nu[i] * Nv[j];
            const double* cv = s.cv + (i * s.cv_count[1] + j) * cvdim;
            for (int c = 0; c < cvdim; ++c) h[c] += b * cv[c];
        }
    std::vector<double> p(s.dim);
    for (int c = 0; c < s.dim; ++c) p[c] = h[c] / (s.is_rat ? h[s.dim] : 1.0);
    return p;
}

}  // namespace gktest
