// kv_v_value.cpp: parameter clamping and folding, powers, binomials, signed
// areas and distances between segments, lines and parallelograms.
#include "kv/eval/numeric/kv_v_value.h"

#include <cmath>
#include <cstdint>

#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

// Gathers scalar helpers for parameters, powers and binomials, and geometric measures built on the
// vector routines. The distance functions work in parameters measured along unit directions: the
// segment to parallelogram distance first tries the plane, then runs the segment pair routine over
// the four sides. Only the binomials keep state, a table built on first need, filled cell by cell
// and released by its own clean-up function.
double kv_clamp(double x, double lo, double hi)
{
    if (x < lo) return lo;
    return x < hi ? x : hi;
}

int kv_clamp_flag(double* x, double lo, double hi)
{
    // A value already on a bound is flagged as well, so 0 means strictly inside (or NaN, which is
    // left alone).
    if (*x <= lo) {
        *x = lo;
        return -1;
    }
    if (*x >= hi) {
        *x = hi;
        return 1;
    }
    return 0;
}

double kv_fold_periodic(double x, double lo, double hi)
{
    if (lo <= x && x < hi) return x;
    const double period = hi - lo;
    if (!(period > 0.0) || !std::isfinite(x)) return x;
    // fmod keeps the sign of its first argument, hence the two cases. Over 0 .. 10, x = 23 leaves
    // 3 and gives 3, while x = -3 leaves -3 and gives 10 - 3 = 7.
    const double r = std::fmod(x - lo, period);
    return r >= 0.0 ? lo + r : hi + r;
}

void kv_wrap_periodic(double lo, double hi, double* x)
{
    const double in = *x;
    // Both ends count as inside here, unlike in kv_fold_periodic, which would send hi to lo.
    if (!(in < lo || in > hi)) return;
    double folded = kv_fold_periodic(in, lo, hi);
    // A value coming from above that lands on the seam is put at hi, not lo: over 0 .. 10, 20
    // folds to 0 and becomes 10, while -10 stays at 0.
    if (in >= hi && folded - lo <= (hi - lo) * kv_eps) folded = hi;
    *x = folded;
}

int kv_lerp_w(double a, double b, double* w)
{
    // The weight comes in through w and the blend goes out through it: 0.25 between 10 and 20
    // becomes 12.5. A weight of exactly 1e15 is left as it is and answered with 1.
    if (!w || *w == 1e15) return 1;
    *w = (1.0 - *w) * a + *w * b;
    return 0;
}

int kv_argmax(const double* v, int n)
{
    if (n < 1) return -1;
    int best = 0;
    // The strict comparison keeps the first of equal values; a NaN at index 0 stays the answer,
    // since no comparison with it succeeds.
    for (int i = 1; i < n; ++i)
        if (v[i] > v[best]) best = i;
    return best;
}

int kv_argmin(const double* v, int n)
{
    if (n < 1) return -1;
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (v[i] < v[best]) best = i;
    return best;
}

double kv_pow_int(double x, int n)
{
    // Comes before any use of x, so 0 to the power 0 gives 1.
    if (n == 0) return 1.0;
    // |INT_MIN| does not fit an int: take the magnitude unsigned.
    const uint64_t e =
        n < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(n)) : static_cast<uint64_t>(n);
    double r;
    switch (e) {
    case 1: r = x; break;
    case 2: r = x * x; break;
    case 3: r = x * x * x; break;
    case 4: {
        const double x2 = x * x;
        r = x2 * x2;
        break;
    }
    case 5: {
        const double x2 = x * x;
        r = x2 * x2 * x;
        break;
    }
    case 6: {
        const double x3 = x * x * x;
        r = x3 * x3;
        break;
    }
    case 7: {
        const double x3 = x * x * x;
        r = x3 * x3 * x;
        break;
    }
    default: {
        // Table of x^(2^k) until 2^(k+1) exceeds e, then the powers present
        // in e multiplied from the largest down.
        double table[64];
        int k = 0;
        table[0] = x;
        // For e = 10 the table ends at x^8 (k = 3), and the loop below multiplies x^8 by x^2. e is
        // at most 2^31, so the 64 slots suffice.
        while (k + 1 < 64 && (uint64_t{1} << (k + 1)) <= e) {
            table[k + 1] = table[k] * table[k];
            ++k;
        }
        r = 1.0;
        for (int i = k; i >= 0; --i)
            if (e & (uint64_t{1} << i)) r *= table[i];
        break;
    }
    }
    // Negative powers are inverted once at the end, so a zero x gives an infinity.
    return n < 0 ? 1.0 / r : r;
}

// ---------------------------------------------------------------------------
// Binomial coefficients with a lazily filled table of the odd rows 7 .. 51.

namespace {

int binom_nmax = 0;
int binom_rows = 0;
double** binom_table = nullptr;
bool binom_registered = false;

void binom_setup()
{
    // The row limit follows from kv_eps. A limit of 52 gives (52 - 6) / 2 = 23 rows, for n = 7, 9
    // .. 51.
    if (binom_nmax == 0) binom_nmax = static_cast<int>(0.5 - std::log2(kv_eps));
    if (binom_table || binom_rows < 0) return;
    const int rows = (binom_nmax - 6 + (binom_nmax % 2 ? 1 : 0)) / 2;
    binom_table = static_cast<double**>(kv_alloc_zero(static_cast<size_t>(rows), sizeof(double*)));
    if (!binom_table) return;
    for (int r = 0; r < rows; ++r) {
        // Row r serves n = 2r + 7 and needs r + 1 cells, for k = 3 .. (n - 1) / 2; smaller k have
        // closed forms and larger ones are mirrored.
        binom_table[r] =
            static_cast<double*>(kv_alloc_zero(static_cast<size_t>(r) + 1, sizeof(double)));
        if (!binom_table[r]) {
            // kv_binom_free releases binom_rows rows, so the count must be cut to those already
            // allocated before it is called.
            binom_rows = r;
            kv_binom_free();
            return;
        }
    }
    binom_rows = rows;
    if (!binom_registered && kv_add_cleanup(kv_binom_free) == 0) binom_registered = true;
}

double binom_product(int n, int k)
{
    long double r = 1.0L;
    // After step i the product is itself a binomial, n - k + i over i, so each division comes out
    // whole while long double holds the product exactly. For n = 60, k = 3: 58, then 58 * 59 / 2 =
    // 1711, then 1711 * 60 / 3 = 34220.
    for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
    return static_cast<double>(r);
}

}  // namespace

double kv_binom(int n, int k)
{
    if (k < 0 || k > n) return 0.0;
    // Mirroring to the smaller k keeps the column index within the half rows of the table.
    if (k > n / 2) k = n - k;
    if (k == 0) return 1.0;
    if (k == 1) return n;
    if (k == 2) return 0.5 * n * (n - 1.0);
    binom_setup();
    if (n > binom_nmax) {
        // Beyond the table the two-term recursion would branch once per row
        // down to it; the product form costs k steps instead.
        return binom_product(n, k);
    }
    if (n % 2 == 1 && binom_table && n >= 7) {
        double& cell = binom_table[(n - 7) / 2][k - 3];
        // The coefficients stored here are positive, so 0 can mark a cell not yet computed. For n
        // = 7, k = 3 the cell becomes 15 + 20 = 35.
        if (cell == 0.0) cell = kv_binom(n - 1, k - 1) + kv_binom(n - 1, k);
        return cell;
    }
    // Even rows are not stored: their two terms come from the odd row n - 1. Small n, and a table
    // that could not be allocated, also end here and simply recurse.
    return kv_binom(n - 1, k - 1) + kv_binom(n - 1, k);
}

void kv_binom_free()
{
    if (binom_table) {
        for (int r = 0; r < binom_rows; ++r)
            kv_free(&binom_table[r], sizeof(double) * (static_cast<size_t>(r) + 1));
        kv_free(&binom_table, sizeof(double*) * static_cast<size_t>(binom_rows));
    }
    binom_rows = 0;
    // Freed through the clean-up list: a later use registers again.
    binom_registered = false;
}

// ---------------------------------------------------------------------------
// Signed areas.

double kv_v_cross2(const double* a, const double* b)
{
    return a[0] * b[1] - a[1] * b[0];
}

double kv_v_cross_nd(const double* normal, const double* a, const double* b, int dim)
{
    // In two dimensions normal is not read.
    if (dim == 2) return kv_v_cross2(a, b);
    return kv_v_trip(normal, a, b);
}

double kv_conic_shape(const double* p, const double* q, const double* r, const double* s,
                      const double* normal, int dim)
{
    double rs[3], qs[3], ps[3];
    for (int i = 0; i < dim && i < 3; ++i) {
        rs[i] = r[i] - s[i];
        qs[i] = q[i] - s[i];
        ps[i] = p[i] - s[i];
    }
    // The three areas are proportional to the barycentric coordinates of s in the triangle p, q,
    // r, and the result is the middle weight of the rational quadratic through s with end weights
    // 1. With q = (0, 0), p = (4, 0), r = (0, 4) and s = (1, 1) they are 4, 8 and 4, so the result
    // is 8 / (2 * 4) = 1, a parabola.
    const double A1 = kv_v_cross_nd(normal, rs, qs, dim);
    const double A2 = kv_v_cross_nd(normal, ps, rs, dim);
    const double A3 = kv_v_cross_nd(normal, qs, ps, dim);
    const double root = std::sqrt(std::fabs(A1 * A3));
    // Guards the division when s lies on or close to the line of a control leg.
    if (root < kv_sqrt_eps) return 1.0;
    return std::fabs(A2) / (2.0 * root);
}

// ---------------------------------------------------------------------------
// Distances.

double kv_dist_pt_line(const double* p, const double* q, const double* d, int dim)
{
    if (dim > 3) dim = 3;
    double pq[3];
    kv_v_diff(p, q, pq, dim);
    // Not divided by the squared length of d, so d must be a unit vector.
    const double along = kv_v_dot(pq, d, dim);
    double foot[3];
    kv_v_add_scaled(q, along, d, foot, dim);
    return kv_v_dist(p, foot, dim);
}

namespace {

double seg_pair_dist2(const double* P, const double* U, double s, const double* Q, const double* V,
                      double t, int dim)
{
    double sum = 0.0;
    for (int i = 0; i < dim; ++i) {
        const double d = (Q[i] + t * V[i]) - (P[i] + s * U[i]);
        sum += d * d;
    }
    return sum;
}

}  // namespace

double kv_dist2_seg_seg(const double* P, const double* U, double lp, const double* Q,
                        const double* V, double lq, double* s1, double* t1, double* s2, double* t2,
                        int* parallel, int* unique, int dim)
{
    const double c = kv_v_dot(U, V, dim);
    double w[3] = {0.0, 0.0, 0.0};
    kv_v_diff(Q, P, w, dim);
    const double e = kv_v_dot(w, V, dim);
    const double f = kv_v_dot(w, U, dim);
    // This is 1 - c * c, the squared sine for unit U and V, in a form that loses less accuracy
    // when the directions are nearly parallel.
    const double den = (1.0 - c) * (1.0 + c);
    if (den > 10.0 * kv_eps) {
        *parallel = 0;
        *unique = 1;
        // At the minimum s = f + c * t and t = c * s - e; putting the second into the first gives
        // this quotient.
        double s = (f - c * e) / den;
        double t = c * s - e;
        const double sc = kv_clamp(s, 0.0, lp);
        const double tc = kv_clamp(t, 0.0, lq);
        // The parameter that overshot its segment further stays at its end, and the other is
        // recomputed as the nearest point to that end. With no overshoot both are kept.
        const double os = std::fabs(sc - s), ot = std::fabs(tc - t);
        s = sc;
        t = tc;
        if (os > ot)
            t = kv_clamp(c * s - e, 0.0, lq);
        else if (ot > os)
            s = kv_clamp(c * t + f, 0.0, lp);
        *s1 = *s2 = s;
        *t1 = *t2 = t;
        return seg_pair_dist2(P, U, s, Q, V, t, dim);
    }
    *parallel = 1;
    // The second segment projected onto the first line runs from f to f + c * lq, and a negative c
    // reverses it. With c = 1, f = 4 and both lengths 10 it covers 4 .. 14, so the overlap is 4 ..
    // 10.
    const double lo = c > 0.0 ? f : f + c * lq;
    const double hi = c > 0.0 ? f + c * lq : f;
    if (lo <= lp && hi >= 0.0) {
        const double sa = lo > 0.0 ? lo : 0.0;
        const double ta = c * sa - e;
        const double sb = hi < lp ? hi : lp;
        const double tb = c * sb - e;
        const double da = seg_pair_dist2(P, U, sa, Q, V, ta, dim);
        const double db = seg_pair_dist2(P, U, sb, Q, V, tb, dim);
        *s1 = sa;
        *t1 = ta;
        *s2 = sb;
        *t2 = tb;
        // If only one end of the overlap touches, within 1e-12 squared, that end alone is the
        // answer rather than the mean of both.
        if (da > 1e-12 && db <= 1e-12) {
            *s1 = sb;
            *t1 = tb;
            *unique = 1;
            return db;
        }
        if (da <= 1e-12 && db > 1e-12) {
            *unique = 1;
            return da;
        }
        // An overlap that shrinks to one point (segments meeting end to
        // end) has a single nearest pair.
        *unique = sa == sb ? 1 : 0;
        return 0.5 * (da + db);
    }
    double s, t;
    // The projections are disjoint, so two ends face each other: the start of the first segment
    // with the far projected end of the second, or its finish with the near one. The sign of c
    // tells which end of the second that is.
    if (hi < 0.0) {
        s = 0.0;
        t = c > 0.0 ? lq : 0.0;
    } else {
        s = lp;
        t = c <= 0.0 ? lq : 0.0;
    }
    *unique = 1;
    *s1 = *s2 = s;
    *t1 = *t2 = t;
    return seg_pair_dist2(P, U, s, Q, V, t, dim);
}

double kv_dist_seg_pgram(const double* O, const double* N, const double* E1, const double* E2,
                         double a, double b, const double* S, const double* D, double l)
{
    double end[3], cand[3], dist;
    kv_v_add_scaled(S, l, D, end, 3);
    const double h0 = kv_v_difdot(S, O, N, 3);
    const double h1 = kv_v_difdot(end, O, N, 3);
    if ((h0 > 0.0 && h1 < 0.0) || (h0 < 0.0 && h1 > 0.0)) {
        // Height changes linearly along the segment: heights 3 and -1 over a length of 8 cross the
        // plane at 8 * 3 / 4 = 6.
        kv_v_add_scaled(S, l * h0 / (h0 - h1), D, cand, 3);
        dist = 0.0;
    } else if (std::fabs(h0) <= std::fabs(h1)) {
        kv_v_copy(S, cand, 3);
        dist = std::fabs(h0);
    } else {
        kv_v_copy(end, cand, 3);
        dist = std::fabs(h1);
    }
    double p[3];
    kv_v_diff(cand, O, p, 3);
    const double u = kv_v_dot(p, E1, 3), v = kv_v_dot(p, E2, 3);
    const double c = kv_v_dot(E1, E2, 3);
    const double det = (1.0 - c) * (1.0 + c);
    const double x = u - v * c, y = v - u * c;
    // x and y are the coordinates along E1 and E2 times det, so the limits are scaled instead of
    // dividing by a det that may be 0. If the foot lies outside, any part of the segment over the
    // interior gets no further from the plane until it passes over a side, so searching the sides
    // is enough.
    if (0.0 <= x && x <= det * a && 0.0 <= y && y <= det * b) return dist;
    // The four sides in turn.
    double corner1[3], corner2[3], corner3[3], negE1[3], negE2[3];
    kv_v_add_scaled(O, a, E1, corner1, 3);
    kv_v_add_scaled(corner1, b, E2, corner2, 3);
    kv_v_add_scaled(O, b, E2, corner3, 3);
    kv_v_neg(E1, negE1, 3);
    kv_v_neg(E2, negE2, 3);
    // The sides run round the outline from O back to O, which is why the last two use the reversed
    // directions.
    const double* starts[4] = {O, corner1, corner2, corner3};
    const double* dirs[4] = {E1, E2, negE1, negE2};
    const double lens[4] = {a, b, a, b};
    double best = -1.0;
    for (int i = 0; i < 4; ++i) {
        double s1, t1, s2, t2;
        int parallel, unique;
        const double d2 = kv_dist2_seg_seg(S, D, l, starts[i], dirs[i], lens[i], &s1, &t1, &s2, &t2,
                                           &parallel, &unique, 3);
        if (d2 < 1e-12) return std::sqrt(d2);
        if (best < 0.0 || d2 < best) best = d2;
    }
    return std::sqrt(best);
}

double kv_dist2_pt_pgram(const double* P, const double* U, const double* V, const double* W,
                         double a, double b, const double* Q, double out[2])
{
    // Plain double sums: this runs once per patch in every slab search.
    auto dot = [](const double* x, const double* y) {
        return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
    };
    auto cross = [](const double* x, const double* y, double* z) {
        z[0] = x[1] * y[2] - x[2] * y[1];
        z[1] = x[2] * y[0] - x[0] * y[2];
        z[2] = x[0] * y[1] - x[1] * y[0];
    };
    const double r[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
    double vw[3], uw[3];
    cross(V, W, vw);
    cross(U, W, uw);
    const double vuw = dot(V, uw);
    // Crossing with W removes one unknown at a time from r = s U + t V + h W: the product with V x
    // W leaves only s, the one with U x W only t.
    double s = vuw != 0.0 ? dot(r, vw) / -vuw : 0.0;
    double t = vuw != 0.0 ? dot(r, uw) / vuw : 0.0;
    const double h = dot(r, W);
    const int cs = s < 0.0 ? -1 : (s > a ? 1 : 0);
    const int ct = t < 0.0 ? -1 : (t > b ? 1 : 0);
    if (cs == 0 && ct == 0) {
        out[0] = s;
        out[1] = t;
        return h * h;
    }
    const double c = dot(U, V);
    // Squared length of ds U + dt V for unit U and V; the height is added separately, as W is
    // taken to be perpendicular to both.
    auto in_plane = [c](double ds, double dt) { return ds * ds + 2.0 * c * ds * dt + dt * dt; };
    double best = -1.0, bs = s, bt = t;
    if (cs != 0) {
        // On the side s = 0 or s = a, the foot of the point along that side.
        const double sa = cs < 0 ? 0.0 : a;
        // With U . V = 0.5, a = b = 2, s = 3 and t = 0.5, the side s = 2 has its foot at t = 0.5 +
        // 0.5 = 1, at squared distance 1 - 0.5 + 0.25 = 0.75.
        const double ta_free = t - c * (sa - s);
        const double ta = kv_clamp(ta_free, 0.0, b);
        best = in_plane(sa - s, ta - t);
        bs = sa;
        bt = ta;
        // An unclamped foot is the nearest point of the half-plane bounded by this side, which
        // contains the whole patch, so the other side need not be tried.
        if (ta == ta_free) {
            out[0] = bs;
            out[1] = bt;
            return best + h * h;
        }
    }
    if (ct != 0) {
        const double tb = ct < 0 ? 0.0 : b;
        const double sb = kv_clamp(s - c * (tb - t), 0.0, a);
        const double d = in_plane(sb - s, tb - t);
        // best is still negative when s was in range, so this side is then taken without a
        // comparison.
        if (best < 0.0 || d < best) {
            best = d;
            bs = sb;
            bt = tb;
        }
    }
    out[0] = bs;
    out[1] = bt;
    return best + h * h;
}
