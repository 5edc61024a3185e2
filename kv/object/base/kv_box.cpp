// kv_box.cpp: union, growth, distances, overlap, segment and plane tests,
// transforms, validation, comparison and the dump and stream forms of boxes.
#include "kv/object/base/kv_box.h"

#include <cmath>

#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_stream.h"

namespace {

// How far x lies outside [lo, hi]; 0 inside.
double outside(double lo, double hi, double x)
{
    if (x < lo) return lo - x;
    if (x > hi) return x - hi;
    return 0.0;
}

}  // namespace

// A null input counts as "no box", so a caller can start from nothing and merge boxes in one at a
// time. Both extremes of an axis are read before c is written, which lets c be a or b.
void kv_box_union(const KV_BOX* a, const KV_BOX* b, KV_BOX* c, int n)
{
    if (!c || (!a && !b)) return;
    if (!a) {
        kv_box_copy(b, c, n);
        return;
    }
    if (!b) {
        kv_box_copy(a, c, n);
        return;
    }
    // On one axis, [0, 2] and [1, 5] give lo = 0 and hi = 5. A gap between the boxes is swallowed
    // too: [0, 1] and [4, 5] give [0, 5].
    for (int i = 0; i < n; ++i) {
        const double lo = a->min[i] < b->min[i] ? a->min[i] : b->min[i];
        const double hi = a->max[i] > b->max[i] ? a->max[i] : b->max[i];
        c->min[i] = lo;
        c->max[i] = hi;
    }
}

void kv_box_add_pt(const KV_BOX* a, const double* p, KV_BOX* c, int n)
{
    if (!c || (!a && !p)) return;
    // With no box to grow, whatever c held is overwritten. The point list's box slot relies on
    // this to restart a stale box at its first point.
    if (!a) {
        for (int i = 0; i < n; ++i) c->min[i] = c->max[i] = p[i];
        return;
    }
    if (!p) {
        kv_box_copy(a, c, n);
        return;
    }
    for (int i = 0; i < n; ++i) {
        const double lo = p[i] < a->min[i] ? p[i] : a->min[i];
        const double hi = p[i] > a->max[i] ? p[i] : a->max[i];
        c->min[i] = lo;
        c->max[i] = hi;
    }
}

void kv_box_copy(const KV_BOX* a, KV_BOX* b, int n)
{
    if (!a || !b || a == b) return;
    for (int i = 0; i < n; ++i) {
        b->min[i] = a->min[i];
        b->max[i] = a->max[i];
    }
}

// Just axis 0 is written, so one marker serves boxes of any dimension from 1 up; the other axes
// keep their old numbers. Both corner arrays must exist.
void kv_box_set_stale(KV_BOX* a)
{
    if (!a) return;
    a->min[0] = 1.0;
    a->max[0] = -1.0;
}

int kv_box_to_corners(const KV_BOX* a, double* min, double* max, int n)
{
    if (!a) return -1;
    for (int i = 0; i < n; ++i) {
        if (min) min[i] = a->min[i];
        if (max) max[i] = a->max[i];
    }
    return 0;
}

// A corner passed as null is left as it was. Since a box does not record its dimension, an
// existing *a must already have room for n coordinates.
int kv_box_from_corners(KV_BOX** a, const double* min, const double* max, int n)
{
    if (!a || n <= 0) return -1;
    if (!*a) {
        *a = kv_bld_mmbox(n);
        if (!*a) return -1;
    }
    for (int i = 0; i < n; ++i) {
        if (min) (*a)->min[i] = min[i];
        if (max) (*a)->max[i] = max[i];
    }
    return 0;
}

int kv_box_pt_in(const double* p, const KV_BOX* a, int n)
{
    if (!p || !a) return 0;
    // The comparison is written as a negated "inside", so a NaN in the point or the box makes the
    // answer 0.
    for (int i = 0; i < n; ++i)
        if (!(a->min[i] <= p[i] && p[i] <= a->max[i])) return 0;
    return 1;
}

// Adds up the squared overshoot per axis. For the box [0, 2] x [0, 2] and p = (5, 6) the
// overshoots are 3 and 4, giving 25.
double kv_box_pt_dist2(const KV_BOX* a, const double* p, int n)
{
    if (!a || !p || n < 1) return 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = outside(a->min[i], a->max[i], p[i]);
        sum += d * d;
    }
    return sum;
}

int kv_box_pt_near(const KV_BOX* a, const double* p, double d2, int n)
{
    if (!a || !p) return 0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = outside(a->min[i], a->max[i], p[i]);
        sum += d * d;
        // The terms are squares, so the sum cannot shrink and the remaining axes cannot bring it
        // back under d2. With d2 = 4, an overshoot of 3 on the first axis settles it at 9.
        if (sum > d2) return 0;
    }
    return sum <= d2 ? 1 : 0;
}

int kv_box_inside(const KV_BOX* a, const KV_BOX* b, int n)
{
    if (!a || !b) return 0;
    for (int i = 0; i < n; ++i)
        if (!(b->min[i] <= a->min[i] && a->max[i] <= b->max[i])) return 0;
    return 1;
}

int kv_box_equal_tol(const KV_BOX* a, const KV_BOX* b, double x, int n)
{
    if (!a || !b) return 0;
    for (int i = 0; i < n; ++i)
        if (!(std::fabs(a->min[i] - b->min[i]) <= x && std::fabs(a->max[i] - b->max[i]) <= x))
            return 0;
    return 1;
}

double kv_box_box_dist2(const KV_BOX* a, const KV_BOX* b, int n)
{
    if (!a || !b || n < 1) return 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        // For boxes with min <= max at most one of the two tests can hold; the gap stays 0 when
        // the intervals touch or overlap. [0, 1] against [4, 6] gives 3.
        double gap = 0.0;
        if (b->min[i] > a->max[i])
            gap = b->min[i] - a->max[i];
        else if (a->min[i] > b->max[i])
            gap = a->min[i] - b->max[i];
        sum += gap * gap;
    }
    return sum;
}

double kv_box_box_maxdist2(const KV_BOX* a, const KV_BOX* b, int n)
{
    if (!a || !b) return 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d1 = b->max[i] - a->min[i];
        const double d2 = a->max[i] - b->min[i];
        // The farthest pair on an axis runs from one box's min to the other's max. For a = [0, 1]
        // and b = [3, 5], d1 = 5 and d2 = -2, so 5 is taken. With ordered corners the larger of
        // the two is not negative.
        const double d = d1 > d2 ? d1 : d2;
        sum += d * d;
    }
    return sum;
}

// The margin applies to each axis separately, not to the true distance: gaps of 1 on two axes pass
// with margin 1 although the boxes are about 1.41 apart. Touching boxes pass with margin 0. Both
// boxes must be non-null.
int kv_box_overlap(const KV_BOX* a, const KV_BOX* b, double margin, int n)
{
    for (int i = 0; i < n; ++i) {
        if (b->min[i] - a->max[i] > margin) return 0;
        if (a->min[i] - b->max[i] > margin) return 0;
    }
    return 1;
}

// Clips the segment's parameter range [0, 1] against the box grown by d, one axis after another.
// With the box [0, 1] x [0, 1], d = 0, p = (-1, 0.5) and q = (3, 0.5), the x axis leaves [0.25,
// 0.5], y removes nothing, and the answer is 1. The grown box has square corners, so near a corner
// the answer can be 1 a little beyond d.
int kv_box_seg_near(const KV_BOX* a, const double* p, const double* q, int n, double d)
{
    if (n < 1) return 1;
    if (!a || !p || !q) return 0;
    double tmin = 0.0, tmax = 1.0;
    for (int i = 0; i < n; ++i) {
        const double lo = a->min[i] - d;
        const double hi = a->max[i] + d;
        // Both ends on or beyond the same grown face mean a miss, without a division. Ends lying
        // exactly on the face count as beyond it.
        if ((p[i] <= lo && q[i] <= lo) || (p[i] >= hi && q[i] >= hi)) return 0;
        const double dq = q[i] - p[i];
        // An axis along which the segment hardly moves is not divided by. It has already passed
        // the test above, so it leaves the range unchanged.
        if (std::fabs(dq) >= kv_sqrt_eps) {
            // One quotient per axis: the test runs before every line's
            // intersection.
            const double inv = 1.0 / dq;
            double tin = (lo - p[i]) * inv;
            double tout = (hi - p[i]) * inv;
            // A segment running down the axis enters through hi and leaves through lo, so the two
            // parameters are swapped to keep tin <= tout.
            if (dq < 0.0) {
                const double t = tin;
                tin = tout;
                tout = t;
            }
            // The stretch inside this axis misses the stretch common to the earlier axes, so no
            // point of the segment is inside on all of them.
            if (tin > tmax || tout < tmin) return 0;
            if (tin > tmin) tmin = tin;
            if (tout < tmax) tmax = tout;
        }
    }
    return 1;
}

int kv_box_plane_near(const double* p, const double* m, const KV_BOX* a, double x)
{
    if (!p || !m || !a) return 0;
    double s = 0.0;
    // s is the signed distance of the min corner from the plane; m must have unit length for x to
    // be a distance.
    for (int i = 0; i < 3; ++i) s += (a->min[i] - p[i]) * m[i];
    if (s > x) {
        // The corner lowest along m: add the extents where m points down.
        double v = s - x;
        for (int i = 0; i < 3; ++i) {
            if (m[i] < 0.0) {
                v += (a->max[i] - a->min[i]) * m[i];
                // Every term added here is zero or negative for an ordered box, so once v reaches
                // 0 a corner is within x or across the plane. With s = 5, x = 1, m = (-1, 0, 0)
                // and an x extent of 8, v goes from 4 to -4 and the answer is 1.
                if (v <= 0.0) return 1;
            }
        }
        return 0;
    }
    // The mirrored case: the min corner is too far below, so the corner highest along m is sought
    // and extents are added where m points up.
    if (s < -x) {
        double v = s + x;
        for (int i = 0; i < 3; ++i) {
            if (m[i] > 0.0) {
                v += (a->max[i] - a->min[i]) * m[i];
                if (v >= 0.0) return 1;
            }
        }
        return 0;
    }
    return 1;
}

void kv_box_center(const KV_BOX* a, double* out, int n)
{
    if (!a || !out) return;
    for (int i = 0; i < n; ++i) out[i] = 0.5 * (a->min[i] + a->max[i]);
}

double kv_box_volume(const KV_BOX* a)
{
    if (!a) return 0.0;
    // Reads three coordinates whatever the owner's dimension, so the box must be at least 3-D.
    return (a->max[0] - a->min[0]) * (a->max[1] - a->min[1]) * (a->max[2] - a->min[2]);
}

int kv_box_translate(KV_BOX* a, const double* v, int n)
{
    if (!a || !v || !a->min || !a->max || n <= 0) return -1;
    for (int i = 0; i < n; ++i) {
        a->min[i] += v[i];
        a->max[i] += v[i];
    }
    return 0;
}

int kv_box_scale(KV_BOX* a, const double* p, double s, int n)
{
    if (!a || !p || !a->min || !a->max || n <= 0) return -1;
    for (int i = 0; i < n; ++i) {
        double lo = s * a->min[i] + (1.0 - s) * p[i];
        double hi = s * a->max[i] + (1.0 - s) * p[i];
        // A negative factor turns the box inside out; keep min below max.
        if (lo > hi) {
            const double t = lo;
            lo = hi;
            hi = t;
        }
        a->min[i] = lo;
        a->max[i] = hi;
    }
    return 0;
}

int kv_box_check(const KV_BOX* a, int n)
{
    if (!a) return 0;
    if (n < 0) return 1;
    if (n == 0) {
        if (a->min) return 2;
        if (a->max) return 3;
        return 0;
    }
    if (!a->min) return 4;
    if (!a->max) return 5;
    // Tested before the order of the corners, because a NaN compares false and would slip through
    // the test for 6.
    if (!kv_box_finite(a, n)) return 7;
    for (int i = n - 1; i >= 0; --i)
        if (a->max[i] < a->min[i]) return 6;
    return 0;
}

bool kv_box_finite(const KV_BOX* a, int n)
{
    if (!a || !a->min || !a->max) return true;
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(a->min[i]) || !std::isfinite(a->max[i])) return false;
    return true;
}

int kv_box_compare(const KV_BOX* a, const KV_BOX* b, int n)
{
    if (!a || !b || n == 0) return 0;
    if (n < 0) return 3;
    double diag2 = 0.0, dmin = 0.0, dmax = 0.0;
    for (int i = 0; i < n; ++i) {
        const double e = a->max[i] - a->min[i];
        const double u = a->min[i] - b->min[i];
        const double w = a->max[i] - b->max[i];
        diag2 += e * e;
        dmin += u * u;
        dmax += w * w;
    }
    // The sums are squared lengths, so 0.01 of the diagonal becomes 1e-4 of its square. If a spans
    // 3 by 4, diag2 = 25, the bound is 0.0025 and a corner may move by 0.05. Only a's size counts,
    // so swapping a and b can change the answer; a single-point box a needs exact equality.
    const double bound = 1e-4 * diag2;
    // Negated so that a NaN sum is reported as a difference.
    if (!(dmin <= bound)) return 4;
    if (!(dmax <= bound)) return 5;
    return 0;
}

size_t kv_box_mem_size(const KV_BOX* a, int n)
{
    if (!a) return 0;
    const size_t corner = sizeof(double) * static_cast<size_t>(n > 0 ? n : 0);
    return sizeof(KV_BOX) + (a->min ? corner : 0) + (a->max ? corner : 0);
}

int kv_box_print(const KV_BOX* a, int n)
{
    if (!a) {
        kv_printf("bounding box is NULL\n");
        return 0;
    }
    kv_printf("bounding box min");
    if (a->min) {
        for (int i = 0; i < n; ++i) kv_printf(" %10g", a->min[i]);
    } else {
        kv_printf(" is NULL");
    }
    kv_printf("\n");
    kv_printf("             max");
    if (a->max) {
        for (int i = 0; i < n; ++i) kv_printf(" %10g", a->max[i]);
    } else {
        kv_printf(" is NULL");
    }
    kv_printf("\n");
    return 0;
}

int kv_box_write(const KV_BOX* a, int n, void* stream)
{
    if (!stream) return -1;
    // A missing box or corner is stored as n = 0, the form that kv_box_read_dim accepts as
    // "absent". The corner values are not inspected, so a stale marker goes into the stream as it
    // stands.
    if (n < 0 || (n > 0 && (!a || !a->min || !a->max))) n = 0;
    if (kv_write_i32(stream, n) != 0) return -1;
    if (n == 0) return 0;
    if (kv_write_f64(stream, a->min, static_cast<size_t>(n)) != 0) return -1;
    if (kv_write_f64(stream, a->max, static_cast<size_t>(n)) != 0) return -1;
    return 0;
}

namespace {

KV_BOX* read_corners(void* stream, int n)
{
    KV_BOX* box = kv_bld_mmbox(n);
    if (!box) return nullptr;
    if (kv_read_f64(stream, box->min, static_cast<size_t>(n)) != 0 ||
        kv_read_f64(stream, box->max, static_cast<size_t>(n)) != 0) {
        // A short read may have filled part of the box; it is freed so that the caller sees either
        // a complete box or null.
        kv_mmbox_free(&box, n);
        return nullptr;
    }
    return box;
}

}  // namespace

KV_BOX* kv_box_read(void* stream)
{
    int32_t n = 0;
    // The count comes from the stream and is bounded before it sizes an allocation. Null covers
    // both "no box" and a failed read; kv_box_read_dim tells them apart.
    if (!stream || kv_read_i32(stream, &n) != 0 || n <= 0 || n > KV_MAX_STREAM_DIM) return nullptr;
    return read_corners(stream, n);
}

int kv_box_read_dim(void* stream, int dim, KV_BOX** out)
{
    *out = nullptr;
    int32_t n = 0;
    if (!stream || kv_read_i32(stream, &n) != 0) return -1;
    if (n == 0) return 0;
    // Requiring n to equal dim also bounds the allocation, provided the caller has checked its own
    // dimension first, as the point list's reader does.
    if (n < 0 || n != dim) return -1;
    *out = read_corners(stream, n);
    return *out ? 0 : -1;
}
