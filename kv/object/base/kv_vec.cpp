// kv_vec.cpp: n-vector arithmetic.  Sums of products run in long double
// (80-bit on x86) and are rounded once at the end.
#include "kv/object/base/kv_vec.h"

#include <cmath>

#include "kv/object/base/kv_init.h"

using ext = long double;

// Takes the root of a sum already rounded to double, so the square must itself fit a double: a
// single difference of 1e200 squares past the range and yields infinity, although the distance is
// representable.
double kv_v_dist(const double* a, const double* b, int n)
{
    return std::sqrt(kv_v_dist2(a, b, n));
}

double kv_v_dist_l1(const double* a, const double* b, int n)
{
    ext s = 0;
    // The subtraction is done in double and only the running sum is extended, unlike kv_v_dist2,
    // which widens first.
    for (int i = 0; i < n; ++i) s += std::fabs(a[i] - b[i]);
    return static_cast<double>(s);
}

double kv_v_dist2(const double* a, const double* b, int n)
{
    ext s = 0;
    for (int i = 0; i < n; ++i) {
        // Widening before subtracting keeps low digits that a double difference would round away
        // when the coordinates differ greatly in size.
        const ext d = static_cast<ext>(a[i]) - b[i];
        s += d * d;
    }
    return static_cast<double>(s);
}

double kv_v_dot(const double* a, const double* b, int n)
{
    ext s = 0;
    // The cast on one factor makes the whole product extended; without it each product would be
    // rounded to double before reaching the sum.
    for (int i = 0; i < n; ++i) s += static_cast<ext>(a[i]) * b[i];
    return static_cast<double>(s);
}

double kv_v_difdot(const double* p, const double* q, const double* r, int n)
{
    ext s = 0;
    for (int i = 0; i < n; ++i) s += (static_cast<ext>(p[i]) - q[i]) * r[i];
    return static_cast<double>(s);
}

double kv_v_len(const double* a, int n)
{
    return std::sqrt(kv_v_len2(a, n));
}

double kv_v_len_l1(const double* a, int n)
{
    ext s = 0;
    for (int i = 0; i < n; ++i) s += std::fabs(a[i]);
    return static_cast<double>(s);
}

double kv_v_len2(const double* a, int n)
{
    ext s = 0;
    for (int i = 0; i < n; ++i) s += static_cast<ext>(a[i]) * a[i];
    return static_cast<double>(s);
}

double kv_v_coord_sum(const double* a, int n)
{
    ext s = 0;
    for (int i = 0; i < n; ++i) s += a[i];
    return static_cast<double>(s);
}

// Expands the cross product here instead of calling kv_v_cross, whose results are stored as
// doubles; the three minors stay extended until the final sum is rounded.
double kv_v_trip(const double* a, const double* b, const double* c)
{
    const ext x = static_cast<ext>(b[1]) * c[2] - static_cast<ext>(b[2]) * c[1];
    const ext y = static_cast<ext>(b[2]) * c[0] - static_cast<ext>(b[0]) * c[2];
    const ext z = static_cast<ext>(b[0]) * c[1] - static_cast<ext>(b[1]) * c[0];
    return static_cast<double>(a[0] * x + a[1] * y + a[2] * z);
}

void kv_v_diff(const double* a, const double* b, double* r, int n)
{
    // Each pass reads index i before writing it, so r may be a or b itself. A shifted overlap such
    // as r = a + 1 would read elements already overwritten; the same holds for the other
    // element-wise loops below.
    for (int i = 0; i < n; ++i) r[i] = a[i] - b[i];
}

void kv_v_sum(const double* a, const double* b, double* r, int n)
{
    for (int i = 0; i < n; ++i) r[i] = a[i] + b[i];
}

void kv_v_sub_scaled(const double* p, double s, const double* q, double* r, int n)
{
    for (int i = 0; i < n; ++i) r[i] = p[i] - s * q[i];
}

void kv_v_add_scaled(const double* p, double s, const double* q, double* r, int n)
{
    for (int i = 0; i < n; ++i) r[i] = p[i] + s * q[i];
}

void kv_v_scale(double s, const double* p, double* r, int n)
{
    for (int i = 0; i < n; ++i) r[i] = s * p[i];
}

void kv_v_comb2(double a, const double* p, double b, const double* q, double* r, int n)
{
    // These combinations are evaluated in double, so terms that nearly cancel lose digits that the
    // extended sums above would keep.
    for (int i = 0; i < n; ++i) r[i] = a * p[i] + b * q[i];
}

void kv_v_add_comb2(const double* p, double a, const double* q, double b, const double* s,
                    double* r, int n)
{
    for (int i = 0; i < n; ++i) r[i] = p[i] + a * q[i] + b * s[i];
}

void kv_v_comb3(double a, const double* p, double b, const double* q, double c, const double* s,
                double* r, int n)
{
    for (int i = 0; i < n; ++i) r[i] = a * p[i] + b * q[i] + c * s[i];
}

void kv_v_comb2_add(double a, const double* p, double b, const double* q, const double* s,
                    double* r, int n)
{
    for (int i = 0; i < n; ++i) r[i] = a * p[i] + b * q[i] + s[i];
}

void kv_v_comb2_sub(double a, const double* p, double b, const double* q, const double* s,
                    double* r, int n)
{
    for (int i = 0; i < n; ++i) r[i] = a * p[i] + b * q[i] - s[i];
}

void kv_v_comb4(double a, const double* p, double b, const double* q, double c, const double* s,
                double d, const double* t, double* r, int n)
{
    for (int i = 0; i < n; ++i) r[i] = a * p[i] + b * q[i] + c * s[i] + d * t[i];
}

void kv_v_comb2_minus(double a, const double* p, double b, const double* q, double* r, int n)
{
    for (int i = 0; i < n; ++i) r[i] = a * p[i] - b * q[i];
}

void kv_v_scale_sub(double s, const double* p, const double* q, double* r, int n)
{
    for (int i = 0; i < n; ++i) r[i] = s * p[i] - q[i];
}

void kv_v_scale_add(double s, const double* p, const double* q, double* r, int n)
{
    for (int i = 0; i < n; ++i) r[i] = s * p[i] + q[i];
}

void kv_v_sub_scaled_to(double s, const double* p, double* q, int n)
{
    for (int i = 0; i < n; ++i) q[i] -= s * p[i];
}

void kv_v_add_scaled_to(double s, const double* p, double* q, int n)
{
    for (int i = 0; i < n; ++i) q[i] += s * p[i];
}

void kv_v_mid(const double* p, const double* q, double* r, int n)
{
    for (int i = 0; i < n; ++i) r[i] = 0.5 * (p[i] + q[i]);
}

void kv_v_neg(const double* p, double* r, int n)
{
    for (int i = 0; i < n; ++i) r[i] = -p[i];
}

void kv_v_mul(const double* p, const double* q, double* r, int n)
{
    for (int i = 0; i < n; ++i) r[i] = p[i] * q[i];
}

void kv_v_mul_scaled(double x, const double* p, const double* q, double* r, int n)
{
    for (int i = 0; i < n; ++i) r[i] = x * p[i] * q[i];
}

int kv_v_copy(const double* src, double* dst, int n)
{
    // The test only saves work when both pointers are equal. Copying runs upwards, so a dst that
    // starts inside src would read values already replaced.
    if (src != dst)
        for (int i = 0; i < n; ++i) dst[i] = src[i];
    return n;
}

void kv_v_swap(double* p, double* q, int n)
{
    for (int i = 0; i < n; ++i) {
        const double t = p[i];
        p[i] = q[i];
        q[i] = t;
    }
}

void kv_v_zero(double* p, int n)
{
    for (int i = 0; i < n; ++i) p[i] = 0.0;
}

void kv_v_set2(double x, double y, double* p)
{
    p[0] = x;
    p[1] = y;
}

void kv_v_set3(double x, double y, double z, double* p)
{
    p[0] = x;
    p[1] = y;
    p[2] = z;
}

void kv_v_cross(const double* a, const double* b, double* c)
{
    // c[0] is stored before a[0] and b[0] are read for the next two components, which is why c
    // must be a separate array.
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

int kv_v_cross_classify(const double* a, const double* b, double* c)
{
    double t[3];
    kv_v_cross(a, b, t);
    kv_v_copy(t, c, 3);
    const double la = kv_v_len(a, 3), lb = kv_v_len(b, 3);
    // Both tests are relative, so the units of the vectors do not matter. Two zero vectors pass
    // both because of <=, and code 3 has to be tested before 1 and 2.
    const bool a_small = la <= kv_eps10 * lb;
    const bool b_small = lb <= kv_eps10 * la;
    if (a_small && b_small) return 3;
    if (a_small) return 1;
    if (b_small) return 2;
    // |a x b| is |a||b| times the sine of the angle, so this bounds the sine whatever the lengths;
    // opposite directions also give 4.
    return kv_v_len(t, 3) <= kv_sqrt_eps * la * lb ? 4 : 0;
}

int kv_v_unit(double* p, int n)
{
    const double l2 = kv_v_len2(p, n);
    // Written as a negated >= so that a NaN length also takes the zeroing branch.
    if (!(l2 >= kv_eps_sq)) {
        kv_v_zero(p, n);
        return 0;
    }
    // For (3, 4) l2 is 25 and f is 0.2, giving (0.6, 0.8).
    const double f = 1.0 / std::sqrt(l2);
    for (int i = 0; i < n; ++i) p[i] *= f;
    return 1;
}

int kv_v_unit_min(const double* p, double* q, int n, double min)
{
    const double len = kv_v_len(p, n);
    // The kv_eps floor holds even when min is zero or negative. On failure q keeps the
    // unnormalised p, where kv_v_unit would zero it, so callers must check the result before using
    // q as a direction.
    if (len >= min && len >= kv_eps) {
        const double f = 1.0 / len;
        for (int i = 0; i < n; ++i) q[i] = p[i] * f;
        return 1;
    }
    kv_v_copy(p, q, n);
    return 0;
}

int kv_v_unit_or_axis(const double* p, double* q, int n, int* flag)
{
    // Cleared before the size check, so a return of 0 with flag 0 means n < 1, while -1 marks the
    // substituted axis.
    if (flag) *flag = 0;
    if (n < 1) return 0;
    kv_v_copy(p, q, n);
    if (kv_v_unit(q, n)) return 1;
    kv_v_zero(q, n);
    q[n - 1] = 1.0;
    if (flag) *flag = -1;
    return 0;
}

void kv_v_zero_small(const double* src, double* dst, int n)
{
    // The comparison is strict: a magnitude of exactly kv_eps is kept.
    for (int i = 0; i < n; ++i) dst[i] = std::fabs(src[i]) < kv_eps ? 0.0 : src[i];
}

// Builds u in the plane of two coordinates of w and completes the frame with a cross product. For
// v = (0, 0, 2): w = (0, 0, 1), k = 2, j = 0, d = 1, so u = (1, 0, 0) and x = (0, 1, 0). The three
// outputs must be distinct arrays.
void kv_v_perp_frame(const double* v, double* w, double* u, double* x)
{
    kv_v_copy(v, w, 3);
    if (!kv_v_unit(w, 3)) {
        kv_v_zero(u, 3);
        kv_v_zero(x, 3);
        return;
    }
    // k becomes the largest component of a unit vector, at least about 0.577 in magnitude, so d
    // below cannot come near zero. Ties keep the lower index.
    int k = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(w[i]) > std::fabs(w[k])) k = i;
    const int j = (k + 1) % 3;
    const double d = std::sqrt(w[j] * w[j] + w[k] * w[k]);
    kv_v_zero(u, 3);
    // Swapping the two components and negating one makes the dot product with w cancel; dividing
    // by d gives unit length.
    u[k] = -w[j] / d;
    u[j] = w[k] / d;
    kv_v_cross(w, u, x);
}

void kv_v_perp(const double* p, int flag, const double* q, double* out, int n)
{
    // Any n other than 2 or 3 leaves out untouched, and p is not read for n = 2.
    if (n == 3) {
        double t[3];
        kv_v_cross(p, q, t);
        for (int i = 0; i < 3; ++i) out[i] = flag ? -t[i] : t[i];
    } else if (n == 2) {
        // Both coordinates are saved first because out may be q. Without flag (1, 0) becomes (0,
        // 1), with it (0, -1).
        const double q0 = q[0], q1 = q[1];
        if (flag) {
            out[0] = q1;
            out[1] = -q0;
        } else {
            out[0] = -q1;
            out[1] = q0;
        }
    }
}

void kv_v_unweight(const double* src, double* dst, int n)
{
    // Both arrays hold n + 1 values and the weight must be nonzero. With n = 2, (6, 4, 2) becomes
    // (3, 2, 2); kv_v_weight turns it back.
    const double w = src[n];
    for (int i = 0; i < n; ++i) dst[i] = src[i] / w;
    dst[n] = w;
}

void kv_v_weight(const double* src, double* dst, int n)
{
    const double w = src[n];
    for (int i = 0; i < n; ++i) dst[i] = src[i] * w;
    dst[n] = w;
}

void kv_v_blend(double a, double b, const double* p, const double* q, double* r, int rational,
                int n)
{
    if (!rational) {
        // Plain points have no weight slot, so r[n] is not written here.
        for (int i = 0; i < n; ++i) r[i] = b * p[i] + a * q[i];
        return;
    }
    // p and q hold Euclidean coordinates beside their weights, not weighted ones. Taking w before
    // the loop lets r be p or q.
    const double w = a * q[n] + b * p[n];
    // A combined weight of zero has no Euclidean point; fall back to the
    // plain fraction rather than divide by it.
    const double h = w != 0.0 ? a * q[n] / w : a;
    // h is q's share of the combined weight. With a = b = 0.5, p = 0 of weight 1 and q = 1 of
    // weight 3, w is 2, h is 0.75, and the point is 0.75 with weight 2.
    for (int i = 0; i < n; ++i) r[i] = (1.0 - h) * p[i] + h * q[i];
    r[n] = w;
}

void kv_v_lerp_rat(double a, double b, const double* p, const double* q, double* r, int rational,
                   int n)
{
    // b is passed through, not derived from a, so the caller must supply 1 - a. For plain points 0
    // and 8 with a = 0.25 and b = 0.75 the result is 2.
    kv_v_blend(a, b, p, q, r, rational, n);
}
