// kv_poly.cpp: real roots of power-form polynomials and of quadratics.
//
// kv_poly_roots works down the chain of derivatives: each level is the
// derivative of the one above it, normalised by its coefficient sum and with
// negligible leading terms dropped.  The levels are then solved from the
// bottom up: the roots of a level's derivative cut the interval into pieces
// on which the level is monotone, so each piece holds at most one root,
// found by the bracketed root finder when the values at its ends change
// sign.  A piece end whose value is negligible is itself a root (a multiple
// root where the derivative vanishes too); the piece beyond it cannot hold
// another one.  The chain is built in one scratch block rather than by
// recursion, so the degree never limits the stack.
#include "kv/eval/numeric/kv_poly.h"

#include <cmath>
#include <cstdint>

#include "kv/eval/numeric/kv_scratch.h"
#include "kv/eval/numeric/kv_zeroin.h"
#include "kv/object/base/kv_init.h"

double kv_poly_eval(const double* c, int n, double t)
{
    if (n < 0) return 0.0;
    double v = c[n];
    for (int k = n - 1; k >= 0; --k) v = v * t + c[k];
    return v;
}

void kv_poly_deriv(const double* c, int n, double* d)
{
    for (int k = 1; k <= n; ++k) d[k - 1] = k * c[k];
}

int kv_poly_normalize(const double* c, double* out, int count)
{
    double s = 0.0;
    for (int k = 0; k < count; ++k) s += std::fabs(c[k]);
    if (!(s >= 1e-20)) return 1;
    for (int k = 0; k < count; ++k) out[k] = c[k] / s;
    return 0;
}

int kv_sign_tol(double value, double tol)
{
    if (value > tol) return 1;
    if (value < -tol) return -1;
    return 0;
}

// ---------------------------------------------------------------------------
// kv_poly_roots

namespace {

bool opposite(double a, double b)
{
    return (a < 0.0 && b > 0.0) || (a > 0.0 && b < 0.0);
}

// Appends r, or replaces the last root by the midpoint when r lies within
// h of it (one root found twice through rounding).  A list already holding
// cap roots takes no more: rounding must not write past the caller's room.
void push_root(double* roots, int* count, int cap, double r, double h)
{
    if (*count > 0 && std::fabs(r - roots[*count - 1]) < h)
        roots[*count - 1] = 0.5 * (r + roots[*count - 1]);
    else if (*count < cap)
        roots[(*count)++] = r;
}

// The roots of one level of degree >= 2 given its ncrit critical points
// inside (t0, t1), ascending.
int level_roots(const double* p, int deg, double h, double t0, int closed0, double t1, int closed1,
                const double* crit, int ncrit, double* roots)
{
    KV_POLY_REC rec = {p, deg};
    int count = 0;
    double left = t0;
    double fl = kv_poly_eval(p, deg, t0);
    // A negligible value at t0 is a root there; the monotone piece that
    // starts at it holds no other.
    bool skip = false;
    if (std::fabs(fl) <= h) {
        if (closed0) roots[count++] = t0;
        skip = true;
    }
    for (int i = 0; i <= ncrit && count <= deg; ++i) {
        const bool last = i == ncrit;
        const double end = last ? t1 : crit[i];
        const double fe = kv_poly_eval(p, deg, end);
        const bool end_root = std::fabs(fe) < h;
        if (!skip && !end_root && opposite(fl, fe))
            push_root(roots, &count, deg + 1, kv_zeroin(left, end, 0.0, kv_poly_eval_cb, &rec), h);
        skip = false;
        if (end_root) {
            if (!last || closed1) push_root(roots, &count, deg + 1, end, h);
            skip = true;
        }
        left = end;
        fl = fe;
    }
    return count;
}

int linear_root(const double* p, double h, double t0, int closed0, double t1, int closed1,
                double* roots)
{
    double r = -p[0] / p[1];
    const bool after0 = closed0 ? t0 < r + h : t0 < r - h;
    const bool before1 = closed1 ? r - h < t1 : r + h < t1;
    if (!after0 || !before1) return 0;
    if (r < t0 && closed0) r = t0;
    if (r > t1 && closed1) r = t1;
    roots[0] = r;
    return 1;
}

}  // namespace

int kv_poly_roots(const double* c, int n, double t0, int closed0, double t1, int closed1,
                  double* roots)
{
    if (!c || n < 0) return -1;
    // Level L (0 = the polynomial) keeps its coefficients and its roots in
    // rows of n + 1 doubles; at most n levels, the last of degree <= 1.
    const size_t row = static_cast<size_t>(n) + 1;
    if (row > SIZE_MAX / row / 3) return -2;
    KV_SCRATCH<3 * 21 * 21> scratch;
    double* block = scratch.get(3 * row * row);
    if (!block) return -2;
    double* coef = block;
    double* lroots = block + row * row;
    double* info = block + 2 * row * row;  // per level: degree, h, result
    const double span = std::fabs(t0) + std::fabs(t1);

    int levels = 0;
    const double* src = c;
    int srcn = n;
    for (;;) {
        double* p = coef + static_cast<size_t>(levels) * row;
        double* lv = info + static_cast<size_t>(levels) * 3;
        double s = 0.0;
        for (int k = 0; k <= srcn; ++k) s += std::fabs(src[k]);
        const double h = span * (srcn + 1) * kv_eps;
        ++levels;
        if (!std::isfinite(s) || h >= s) {
            lv[0] = -1.0;  // negligible: the level has no usable roots
            break;
        }
        for (int k = 0; k <= srcn; ++k) p[k] = src[k] / s;
        int deg = srcn;
        while (deg > 0 && std::fabs(p[deg]) < h) --deg;
        lv[0] = deg;
        lv[1] = h;
        if (deg < 2) break;
        double* next = coef + static_cast<size_t>(levels) * row;
        kv_poly_deriv(p, deg, next);
        src = next;
        srcn = deg - 1;
    }

    for (int L = levels - 1; L >= 0; --L) {
        double* lv = info + static_cast<size_t>(L) * 3;
        double* r = lroots + static_cast<size_t>(L) * row;
        const double* p = coef + static_cast<size_t>(L) * row;
        const int c0 = L == 0 ? closed0 : 0;
        const int c1 = L == 0 ? closed1 : 0;
        int result;
        if (lv[0] < 0.0) {
            result = -1;
        } else {
            const int deg = static_cast<int>(lv[0]);
            const double h = lv[1];
            if (deg == 0) {
                result = 0;
            } else if (deg == 1) {
                result = linear_root(p, h, t0, c0, t1, c1, r);
            } else {
                // A derivative without usable roots leaves one monotone piece.
                const double below = (info + static_cast<size_t>(L + 1) * 3)[2];
                const int ncrit = below > 0.0 ? static_cast<int>(below) : 0;
                result = level_roots(p, deg, h, t0, c0, t1, c1,
                                     lroots + static_cast<size_t>(L + 1) * row, ncrit, r);
            }
        }
        lv[2] = result;
    }
    const int count = static_cast<int>(info[2]);
    for (int i = 0; i < count; ++i) roots[i] = lroots[i];
    return count;
}

// ---------------------------------------------------------------------------
// kv_poly_roots2

int kv_poly_roots2(const double* c, int n, double t0, int closed0, double t1, int closed1,
                   double* roots)
{
    if (!c || n < 0) return -1;
    double s = 0.0;
    for (int k = 0; k <= n; ++k) s += std::fabs(c[k]);
    if (!(s >= 1e-20) || !std::isfinite(s)) return -1;
    int deg = n;
    while (deg > 0 && !(std::fabs(c[deg]) / s > kv_eps)) --deg;
    if (deg == 0) return 0;
    // Level j (degree j, 1 <= j <= deg) holds the (deg - j)-th derivative of
    // the normalised polynomial, then the level's roots.
    const size_t row = static_cast<size_t>(deg) + 2;
    if (row > SIZE_MAX / row / 2) return -2;
    KV_SCRATCH<2 * 22 * 22> scratch;
    double* block = scratch.get(2 * row * row);
    if (!block) return -2;
    auto coef = [&](int j) { return block + static_cast<size_t>(j) * row; };
    auto lroot = [&](int j) { return block + (row + static_cast<size_t>(j)) * row; };
    for (int k = 0; k <= deg; ++k) coef(deg)[k] = c[k] / s;
    for (int j = deg - 1; j >= 1; --j) kv_poly_deriv(coef(j + 1), j + 1, coef(j));

    const double near = (std::fabs(t0) + std::fabs(t1)) * kv_eps10;
    int nbelow = 0;  // roots of the level below (the derivative)
    int count = 0;
    for (int j = 1; j <= deg; ++j) {
        const double* q = coef(j);
        const double* seps = j > 1 ? lroot(j - 1) : nullptr;
        double* out = lroot(j);
        count = 0;
        double left = t0;
        int sl = kv_sign_tol(kv_poly_eval(q, j, t0), kv_eps10);
        for (int i = 0; i <= nbelow && count <= j; ++i) {
            const bool last = i == nbelow;
            const double sep = last ? t1 : seps[i];
            const int ss = kv_sign_tol(kv_poly_eval(q, j, sep), last ? 0.0 : kv_eps10);
            // A zero at the separator is a root there (a multiple root when
            // the separator is a critical point); a zero at the left end was
            // such a root already, and the monotone piece after it holds none.
            double r = 0.0;
            bool found = false;
            if (ss == 0) {
                r = sep;
                found = true;
            } else if (sl != 0 && ss != sl) {
                r = kv_poly_zeroin(q, j, left, sep);
                found = true;
            }
            if (found && !(i == 0 && std::fabs(r - t0) <= near)) out[count++] = r;
            left = sep;
            sl = ss;
        }
        if (count > 0 && std::fabs(out[count - 1] - t1) <= near) --count;
        nbelow = count;
    }

    // The ends, when the polynomial vanishes there and no interior root
    // stands for that zero already.
    const double* p = coef(deg);
    const double* inner = lroot(deg);
    const double f0 = kv_poly_eval(p, deg, t0), f1 = kv_poly_eval(p, deg, t1);
    const bool add0 =
        closed0 && std::fabs(f0) <= kv_eps10 &&
        (count == 0 || std::fabs(f0) < std::fabs(kv_poly_eval(p, deg, 0.5 * (t0 + inner[0]))));
    const bool add1 =
        closed1 && std::fabs(f1) <= kv_eps10 &&
        (count == 0 ||
         std::fabs(f1) < std::fabs(kv_poly_eval(p, deg, 0.5 * (inner[count - 1] + t1))));
    int total = 0;
    if (add0) roots[total++] = t0;
    for (int i = 0; i < count && total <= n; ++i) roots[total++] = inner[i];
    if (add1 && total <= n && !(total > 0 && roots[total - 1] == t1)) roots[total++] = t1;
    return total;
}

int kv_poly_has_root_near(const double* c, int n, double x)
{
    if (!c || n < 0) return 0;
    KV_SCRATCH<24> scratch;
    double* r = scratch.get(static_cast<size_t>(n) + 1);
    if (!r) return 0;
    const int k = kv_poly_roots2(c, n, x - 2.0 * kv_tol_rel, 1, x + 2.0 * kv_tol_rel, 1, r);
    for (int i = 0; i < k; ++i)
        if (std::fabs(x - r[i]) < kv_tol_rel) return 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Bracketed search on a polynomial.

namespace {

// The polynomial of the running kv_poly_zeroin.  Saved and restored around
// each search, so a search started from inside another one's callback does
// not disturb it.
const double* zeroin_c = nullptr;
int zeroin_n = -1;

}  // namespace

double kv_poly_zeroin_cb(double t, void*)
{
    return zeroin_c ? kv_poly_eval(zeroin_c, zeroin_n, t) : 0.0;
}

double kv_poly_eval_cb(double t, void* data)
{
    const KV_POLY_REC* rec = static_cast<const KV_POLY_REC*>(data);
    return kv_poly_eval(rec->c, rec->n, t);
}

double kv_poly_zeroin(const double* c, int n, double a, double b)
{
    const double* saved_c = zeroin_c;
    const int saved_n = zeroin_n;
    zeroin_c = c;
    zeroin_n = n;
    const double r = kv_zeroin(a, b, 0.0, kv_poly_zeroin_cb, nullptr);
    zeroin_c = saved_c;
    zeroin_n = saved_n;
    return r;
}

// ---------------------------------------------------------------------------
// Quadratics.

int kv_quad_roots(double a, double b, double c, double* roots)
{
    const double e = kv_eps;
    if (std::fabs(a) < e * (std::fabs(c) + std::fabs(b) + e)) {
        if (std::fabs(b) < e * (e + std::fabs(c))) return std::fabs(c) < e ? -1 : 0;
        roots[0] = -c / b;
        return 1;
    }
    // Scaled so that the largest coefficient is 1: b^2 and 4ac neither
    // overflow nor underflow.
    const double S = std::fmax(std::fabs(a), std::fmax(std::fabs(b), std::fabs(c)));
    const double as = a / S, bs = b / S, cs = c / S;
    const double D = bs * bs - 4.0 * as * cs;
    // The rounding error of D is a few ulps of b^2 + 4|ac|: within that, the
    // roots touch (a tangency) and count as one double root.
    if (std::fabs(D) <= kv_eps10 * (bs * bs + 4.0 * std::fabs(as * cs))) {
        roots[0] = -bs / (2.0 * as);
        return 1;
    }
    if (D < 0.0) return 0;
    const double q = -(bs + (bs >= 0.0 ? 1.0 : -1.0) * std::sqrt(D));
    double r1 = q / (2.0 * as), r2 = 2.0 * cs / q;
    if (r1 > r2) {
        const double t = r1;
        r1 = r2;
        r2 = t;
    }
    roots[0] = r1;
    roots[1] = r2;
    return 2;
}

namespace {

void set_pair(double* r, double x, double w)
{
    r[0] = x;
    r[1] = w;
}

// Non-negative x, unit length.
void tidy_pair(double* r)
{
    if (r[0] < 0.0 || (r[0] == 0.0 && r[1] < 0.0)) {
        r[0] = -r[0];
        r[1] = -r[1];
    }
    const double len = std::hypot(r[0], r[1]);
    if (len > 0.0) {
        r[0] /= len;
        r[1] /= len;
    }
}

}  // namespace

int kv_quad_roots_homog(double a, double b, double c, double tol, double* r1, double* r2)
{
    const double m = std::fmax(kv_eps, tol);
    const double fa = std::fabs(a), fb = std::fabs(b), fc = std::fabs(c);
    set_pair(r1, 0.0, 0.0);
    set_pair(r2, 0.0, 0.0);
    if (!(fa + fb + fc >= kv_eps_sq)) return -1;
    if (fa + fc < fb * m) {
        set_pair(r1, 1.0, 0.0);  // infinity
        set_pair(r2, 0.0, 1.0);  // 0
        return 2;
    }
    if (fb + fc < fa * m) {
        set_pair(r1, 0.0, 1.0);
        set_pair(r2, 0.0, 1.0);
        return 1;
    }
    if (fa + fb < fc * m) {
        set_pair(r1, 1.0, 0.0);
        set_pair(r2, 1.0, 0.0);
        return 1;
    }
    const double S = fa + fb + fc;
    const double as = a / S, bs = b / S, cs = c / S;
    double D = bs * bs - 4.0 * as * cs;
    if (std::fabs(D) <= m) {
        // Near a tangency: the factored form loses less to cancellation.
        const double g = std::sqrt(std::fabs(4.0 * as * cs));
        D = (bs + g) * (bs - g);
    }
    if (D < -m) return 0;
    const double root = std::sqrt(std::fmax(D, 0.0));
    const double q = -(bs + (bs >= 0.0 ? 1.0 : -1.0) * root);
    set_pair(r1, q, 2.0 * as);
    tidy_pair(r1);
    if (root <= std::fabs(bs) * m) {
        set_pair(r2, r1[0], r1[1]);
        return 1;
    }
    set_pair(r2, 2.0 * cs, q);
    tidy_pair(r2);
    if (r1[1] > r2[1]) {
        double t[2] = {r1[0], r1[1]};
        set_pair(r1, r2[0], r2[1]);
        set_pair(r2, t[0], t[1]);
    }
    return 2;
}

int kv_quad_roots_homog_eps(double a, double b, double c, double* r1, double* r2)
{
    return kv_quad_roots_homog(a, b, c, 5.0 * kv_eps, r1, r2);
}
