// polyline.cpp - growable polylines and their thinning by tolerance.
#include "gk/polyline.h"

#include <cmath>
#include <cstring>

#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/gkmath.h"

namespace {

// Keeps the parallel arrays of a polyline record (parameters, points, tangents) in step while
// points are appended, joined, trimmed and thinned. A null array means the record does not carry
// that value, and one capacity counts points for whichever arrays exist, so growth goes through a
// single routine that resizes them together. Thinning starts at an anchor, moves a candidate
// forward while the chord between them passes the tolerance tests, keeps the anchor and goes on
// from the last candidate that passed. Kept points are packed down in the same arrays, so thinning
// allocates nothing.
constexpr int kGrowthPolyline = 512;

// Gives every wanted array room for n points.  Arrays this call would
// create are freed again when a later one fails, so a failure leaves the
// record as it was (a grown array keeps its content and its place in the
// record).
int resize(GK_POLYLINE* p, int n, const bool want[3])
{
    double** a[3] = {&p->t, &p->P, &p->T};
    // Doubles per point: with dim 3 and n = 512, t takes 512 doubles, P and T 1536 each.
    const std::size_t width[3] = {1, static_cast<std::size_t>(p->dim),
                                  static_cast<std::size_t>(p->dim)};
    bool created[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (!want[i]) continue;
        double* block = static_cast<double*>(
            gk_realloc(*a[i], static_cast<std::size_t>(n) * width[i] * sizeof(double)));
        if (!block) {
            for (int j = 0; j < i; ++j)
                if (created[j]) {
                    gk_free(*a[j]);
                    *a[j] = nullptr;
                }
            return GK_OUT_OF_MEMORY;
        }
        // Must be noted before the pointer is overwritten; afterwards a new array and a grown one
        // look the same to the clean-up above.
        created[i] = !*a[i];
        *a[i] = block;
    }
    // Raised only once all wanted arrays have the room. After a failure the old, smaller figure
    // still holds for an array that had already grown.
    p->capacity = n;
    return GK_SUCCESS;
}

// Tests only the arrays of p, so q must carry at least those and have the same dim. Source and
// target may be the same point, as happens in thinning until the first point is dropped.
void copy_point(GK_POLYLINE* p, int to, const GK_POLYLINE* q, int from)
{
    const int dim = p->dim;
    if (p->t) p->t[to] = q->t[from];
    if (p->P) std::memmove(p->P + to * dim, q->P + from * dim, dim * sizeof(double));
    if (p->T) std::memmove(p->T + to * dim, q->T + from * dim, dim * sizeof(double));
}

}  // namespace

// Overwrites the record without freeing anything, so arrays it still owns would be lost.
int GK_InitPolyline(int dim, GK_POLYLINE* pPolyline)
{
    *pPolyline = GK_POLYLINE{};
    pPolyline->dim = dim;
    return GK_SUCCESS;
}

int GK_ReservePolyline(int count, GK_POLYLINE* pPolyline)
{
    GK_POLYLINE* p = pPolyline;
    if (p->capacity >= count) return GK_SUCCESS;
    const bool first = p->capacity == 0 && !p->t && !p->P && !p->T;
    // Once some array exists, only the existing ones grow; a missing one is not added later.
    const bool want[3] = {first || p->t, first || p->P, first || p->T};
    return resize(p, count, want);
}

int GK_AppendPolylinePoint(const double* t, const double* P, const double* T,
                           GK_POLYLINE* pPolyline)
{
    GK_POLYLINE* p = pPolyline;
    if (p->capacity == 0) {
        // The first point settles which arrays the record carries. If it brings only P, a later
        // point that also brings t is refused by the checks below.
        const bool want[3] = {t || p->t, P || p->P, T || p->T};
        if (resize(p, p->count + kGrowthPolyline, want) != GK_SUCCESS) return GK_OUT_OF_MEMORY;
    }
    // The mismatch is refused in one direction only: a null value for an array that exists is
    // accepted and leaves that entry unwritten.
    if (t && !p->t) return GK_ILLEGAL("!pPolyline->t");
    if (P && !p->P) return GK_ILLEGAL("!pPolyline->P");
    if (T && !p->T) return GK_ILLEGAL("!pPolyline->T");
    if (p->count >= p->capacity && GK_ReservePolyline(p->count + kGrowthPolyline, p) != GK_SUCCESS)
        return GK_OUT_OF_MEMORY;
    const int dim = p->dim, k = p->count;
    if (t) p->t[k] = *t;
    if (P) std::memcpy(p->P + k * dim, P, dim * sizeof(double));
    if (T) std::memcpy(p->T + k * dim, T, dim * sizeof(double));
    p->count = k + 1;
    return GK_SUCCESS;
}

void GK_FreePolyline(GK_POLYLINE* pPolyline)
{
    gk_free(pPolyline->t);
    gk_free(pPolyline->P);
    gk_free(pPolyline->T);
    *pPolyline = GK_POLYLINE{};
}

int GK_CompactPolyline(GK_POLYLINE* pPolyline)
{
    GK_POLYLINE* p = pPolyline;
    // An empty record keeps its arrays: they say which values it carries.
    if (p->count >= p->capacity || p->count == 0) return GK_SUCCESS;
    double** a[3] = {&p->t, &p->P, &p->T};
    const std::size_t width[3] = {1, static_cast<std::size_t>(p->dim),
                                  static_cast<std::size_t>(p->dim)};
    for (int i = 0; i < 3; ++i) {
        if (!*a[i]) continue;
        // A refused shrink keeps the larger block.
        double* block = static_cast<double*>(
            gk_realloc(*a[i], static_cast<std::size_t>(p->count) * width[i] * sizeof(double)));
        if (block) *a[i] = block;
    }
    // Lowered even where a shrink was refused; understating the room only makes the next append
    // reallocate.
    p->capacity = p->count;
    return GK_SUCCESS;
}

int GK_AppendPolyline(GK_POLYLINE* p1, const GK_POLYLINE* p2, int first)
{
    if (p1->dim != p2->dim) return GK_ILLEGAL("p1->dim != p2->dim");
    const bool fresh = p1->capacity == 0 && p1->count == 0 && !p1->t && !p1->P && !p1->T;
    if (!fresh) {
        // Compares presence, not addresses: both arrays exist or neither does.
        if (!p1->t != !p2->t) return GK_ILLEGAL("!p1->t || !p2->t");
        if (!p1->P != !p2->P) return GK_ILLEGAL("!p1->P || !p2->P");
        if (!p1->T != !p2->T) return GK_ILLEGAL("!p1->T || !p2->T");
    }
    if (first < 0) first = 0;
    // With 10 points in p2 and first = 4, 6 points are added; a first at or past the end adds none
    // and still succeeds.
    const int added = p2->count - first;
    if (added <= 0) return GK_SUCCESS;
    const int need = p1->count + added;
    if (need > p1->capacity) {
        const bool want[3] = {p2->t != nullptr, p2->P != nullptr, p2->T != nullptr};
        if (resize(p1, need, want) != GK_SUCCESS) return GK_OUT_OF_MEMORY;
    }
    // The count of p1 is the base of the target index, so it may rise only after the loop.
    for (int i = 0; i < added; ++i) copy_point(p1, p1->count + i, p2, first + i);
    p1->count = need;
    return GK_SUCCESS;
}

int GK_LengthPolyline(const GK_POLYLINE* pPolyline, double* length)
{
    return GK_LengthPolygon(pPolyline->dim, 0, pPolyline->count, pPolyline->P, pPolyline->dim,
                            length);
}

int GK_GetPolylineSegmentExtremes(const GK_POLYLINE* pPolyline, int* shortest, int* longest)
{
    const GK_POLYLINE* p = pPolyline;
    if (!p || p->count < 2 || !p->P) return GK_ILLEGAL("!pPolyline || pPolyline->count < 2");
    const int dim = p->dim;
    int lo = 0, hi = 0;
    double dlo = 0.0, dhi = 0.0;
    // Segment 0 seeds both results, and squares order like the lengths themselves. Points at 0, 1,
    // 4, 5 on a line give lengths 1, 3, 1, hence shortest 0 and longest 1.
    for (int k = 0; k + 1 < p->count; ++k) {
        const double d = GK_Distance(dim, p->P + k * dim, p->P + (k + 1) * dim);
        const double d2 = d * d;
        if (k == 0 || d2 < dlo) lo = k, dlo = d2;
        if (k == 0 || d2 > dhi) hi = k, dhi = d2;
    }
    if (shortest) *shortest = lo;
    if (longest) *longest = hi;
    return GK_SUCCESS;
}

namespace {

struct REDUCE {
    const GK_POLYLINE* p;
    // c is the least dot product accepted between two tangents; r2, d2 and L2 are the squared
    // ratio, distance and length limits, so the tests need no square roots.
    double c, r2, d2, L2;
    GK_POLYLINE_CURVE curve_point;  // or null
    const void* curve;
};

// Whether X lies along the chord from A (D = B - A, dd = |D|^2) within the
// distance and ratio limits.
bool near_chord(const REDUCE& r, int dim, const double* X, const double* A, const double* D,
                double dd)
{
    double V[3];
    for (int a = 0; a < dim; ++a) V[a] = X[a] - A[a];
    double pr = 0.0, vv = 0.0;
    for (int a = 0; a < dim; ++a) pr += V[a] * D[a], vv += V[a] * V[a];
    // A chord of zero length fails here for any X, because pr cannot lie strictly between 0 and 0;
    // points on a loop back to the anchor therefore stay. NaN fails too.
    if (!(0.0 < pr && pr < dd)) return false;
    // Pythagoras: squared distance from A less the squared projection. For A = (0,0), D = (10,0),
    // X = (4,1): pr = 40, vv = 17, dd = 100, so off2 = 17 - 16 = 1.
    const double off2 = vv - pr * pr / dd;
    return off2 <= r.d2 && off2 <= r.r2 * dd;
}

double dot3_polyline(int dim, const double* a, const double* b)
{
    double s = 0.0;
    for (int i = 0; i < dim; ++i) s += a[i] * b[i];
    return s;
}

// Whether the points strictly between anchor i and candidate k may go.
bool chord_holds(const REDUCE& r, int i, int k)
{
    const GK_POLYLINE* p = r.p;
    const int dim = p->dim;
    double lo = 0.0, hi = 0.0;
    if (p->t) {
        // Narrows the parameter interval slightly at both ends, in proportion to its length.
        const double shrink = (p->t[k] - p->t[i]) * GK_SQRT_EPSILON;
        lo = p->t[i] + shrink;
        hi = p->t[k] - shrink;
    }
    const double* T = p->T;
    if (T && dot3_polyline(dim, T + i * dim, T + k * dim) < r.c) return false;
    double D[3], V[3];
    for (int a = 0; a < dim; ++a) D[a] = p->P[k * dim + a] - p->P[i * dim + a];
    const double dd = dot3_polyline(dim, D, D);
    if (dd > r.L2) return false;
    for (int j = i + 1; j < k; ++j) {
        // A point whose parameter practically equals that of an end counts as its duplicate and is
        // dropped untested.
        if (p->t && !(p->t[j] > lo && p->t[j] < hi)) continue;
        if (T && (dot3_polyline(dim, T + i * dim, T + j * dim) < r.c ||
                  dot3_polyline(dim, T + j * dim, T + k * dim) < r.c))
            return false;
        if (!near_chord(r, dim, p->P + j * dim, p->P + i * dim, D, dd)) return false;
    }
    if (r.curve_point && p->t)
        for (int j = i + 1; j <= k; ++j) {
            // Repeated parameters have no stretch of curve between them, so there is no midpoint
            // to test.
            if (!(p->t[j] > p->t[j - 1])) continue;
            // A failed evaluation counts as a refusal, which keeps the points.
            if (r.curve_point(r.curve, 0.5 * (p->t[j - 1] + p->t[j]), V) < 0) return false;
            if (!near_chord(r, dim, V, p->P + i * dim, D, dd)) return false;
        }
    return true;
}

double square_or_none_polyline(double v)
{
    // The large value lets ordinary squares pass; if a product with it overflows to infinity, the
    // comparison still passes.
    return v > 0.0 ? v * v : 1e300;
}

}  // namespace

int GK_ReducePolyline(double angle, double ratio, double distance, double length, int start,
                      int end, GK_POLYLINE* pPolyline)
{
    return reduce_polyline_on_curve(angle, ratio, distance, length, start, end, pPolyline, nullptr,
                                    nullptr);
}

int reduce_polyline_on_curve(double angle, double ratio, double distance, double length, int start,
                             int end, GK_POLYLINE* pPolyline, GK_POLYLINE_CURVE curve_point,
                             const void* curve)
{
    GK_POLYLINE* p = pPolyline;
    // The chord tests work in arrays of three doubles, hence the limit on dim.
    if (!p || (p->dim != 2 && p->dim != 3) || !p->P) return 0;
    if (start < 0) start = 0;
    if (end > p->count) end = p->count;
    if (end - start < 3) return 0;
    REDUCE r{p,          0.0,        square_or_none_polyline(ratio), square_or_none_polyline(distance),
             square_or_none_polyline(length), curve_point, curve};
    // Outside this range c stays 0, and tangents more than a right angle apart still stop a chord.
    if (angle > 0.0 && angle < 0.5 * GK_PI) r.c = std::cos(angle);

    // Kept points move down as soon as they are kept: every point a later
    // test reads lies at or after the anchor, above the write position.
    int i = start, w = start;
    while (i < end) {
        // The next point is accepted without a test, so the walk always advances and ends exactly
        // at end, with the points start and end - 1 kept.
        int best = i + 1;
        for (int k = i + 2; k < end; ++k) {
            // A candidate not past the anchor in parameter is passed over without ending the
            // search.
            if (p->t && !(p->t[k] > p->t[i])) continue;
            // The first refusal ends the search, even if a farther candidate would pass.
            if (!chord_holds(r, i, k)) break;
            best = k;
        }
        copy_point(p, w++, p, i);
        i = best;
    }
    // i equals end here. If 0, 3 and 5 of the points 0 to 5 are kept, w = 3 and 3 were removed;
    // the tail then moves down by 3.
    const int removed = i - w;
    for (; i < p->count; ++i) copy_point(p, w++, p, i);
    p->count -= removed;
    return removed;
}
