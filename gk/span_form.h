// span_form.h - the basis functions of a knot span in power form, kept per
// thread and per knot vector, for the curve and surface evaluators.
//
// A span's form is the order basis polynomials expanded about both ends of
// the span (in the unit parameter from each end); a parameter is evaluated
// from the nearer end, so a clamped end gives its CV exactly.  The form
// depends on nothing but the order and the span's 2*order - 2 knots, which
// are kept with it and compared on every use: a knot edit rebuilds the form,
// and the CVs are read on every call, so a CV edit needs nothing.  One
// (knots, span, parameter) gives the same bits whatever was evaluated
// before, cached or not.
//
// A curve's span is kept the same way in power form: its coordinates as
// polynomials of the unit parameter about either end (the basis forms times
// the span's CVs), with the span's knots and CVs beside them, all compared
// on every use, so any edit of either (or another curve at the same
// address) rebuilds it.
//
// Library-internal.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The orders the forms serve; other orders go through Cox-de Boor.
constexpr int GK_SPAN_FORM_MAX_ORDER = 8;
// Doubles of scratch a caller lends for a form that cannot be kept.
constexpr int GK_SPAN_FORM_SCRATCH =
    2 + 2 * (GK_SPAN_FORM_MAX_ORDER - 1) + 2 * GK_SPAN_FORM_MAX_ORDER * GK_SPAN_FORM_MAX_ORDER;

// The widest CV (doubles) the curve forms serve, and the doubles of scratch
// a caller lends for a curve form that cannot be kept.
constexpr int GK_CURVE_FORM_MAX_WIDTH = 4;
constexpr int GK_CURVE_FORM_SCRATCH = GK_SPAN_FORM_SCRATCH + 2 + 2 * (GK_SPAN_FORM_MAX_ORDER - 1) +
                                      3 * GK_SPAN_FORM_MAX_ORDER * GK_CURVE_FORM_MAX_WIDTH;

// The unit parameter x of t in the span ending in knots k[p - 1], k[p]
// from the nearer end and dx/dt, inv being 1 / (k[p] - k[p - 1]): true
// when measured from k[p].
inline bool gk_span_unit(const double* k, int p, double inv, double t, double* x, double* s)
{
    *x = (t - k[p - 1]) * inv;
    *s = inv;
    if (*x <= 0.5) return false;
    *x = (k[p] - t) * inv;
    *s = -inv;
    return true;
}

// out[d*cols + m] = the d-th derivative at t of polynomial m, d = 0 ..
// der_count (<= rows - 1), the polynomials given by their coefficients
// (power k of polynomial m at [k * cols + m]) in x, x at t, dx/dt = s:
// repeated synthetic division leaves the Taylor coefficients at x, so the
// value alone is one Horner pass.  R and C: rows and cols when known at
// compile time, else 0 (then rows_, cols_ say them).
template <int R, int C>
inline void gk_power_taylor(const double* coef, double x, double s, int rows_, int cols_,
                            int der_count, double* out)
{
    const int rows = R ? R : rows_, cols = C ? C : cols_;
    const int p = rows - 1;
    double b[R ? R : GK_SPAN_FORM_MAX_ORDER][C ? C : GK_CURVE_FORM_MAX_WIDTH];
    for (int k = 0; k < rows; ++k)
        for (int m = 0; m < cols; ++m) b[k][m] = coef[k * cols + m];
    double g = 1.0;
    for (int d = 0; d <= der_count; ++d) {
        for (int k = p - 1; k >= d; --k)
            for (int m = 0; m < cols; ++m) b[k][m] += x * b[k + 1][m];
        for (int m = 0; m < cols; ++m) out[d * cols + m] = b[d][m] * g;
        g *= (d + 1) * s;
    }
}

// Where t lies in a span's form: the coefficients (power k of basis j at
// [k * order + j]), the unit parameter x from the form's end and dx/dt.
struct GkSpanAt {
    const double* F;
    double x, s;
};

// The form of the non-empty span `span` of the knot vector `knot` (library
// form, `spans` spans) at t; scratch holds it when it cannot be kept.
// False for an order outside 2 .. GK_SPAN_FORM_MAX_ORDER.
bool gk_span_form_at(int order, const double* knot, int span, int spans, double t, double* scratch,
                     GkSpanAt* at);

// rows[d*O + i] = the d-th derivative at t of the basis function of CV
// span + i, d = 0 .. der_count (<= O - 1).
template <int O> inline void gk_span_form_rows(const GkSpanAt& at, int der_count, double* rows)
{
    gk_power_taylor<O, O>(at.F, at.x, at.s, O, O, der_count, rows);
}

// The same for any order the forms serve; false (rows untouched) otherwise.
bool gk_span_form_rows(int order, const double* knot, int span, int spans, double t, int der_count,
                       double* rows);

// One thread's kept forms of one kind: entries of one knot vector, order
// and width (0 for basis forms) each, `slots` slots of span s mod slots.
constexpr int GK_FORM_ENTRIES = 8;
struct GkFormEntry {
    const double* knot;
    int order, width, slots;
    double* mem;
};
struct GkFormCache {
    GkFormEntry e[GK_FORM_ENTRIES];
    int last, victim;
};

// Doubles per curve slot: span index, 1 / (b - a), the span's 2p knots, its
// order CVs, the coefficients about a and about b.
constexpr int gk_curve_form_stride(int order, int width)
{
    return 2 + 2 * (order - 1) + 3 * order * width;
}

// This thread's curve forms.
GkFormCache* gk_curve_form_cache();

// Whether n doubles have the same bits.
inline bool gk_same_bits(const double* x, const double* y, int n)
{
    std::uint64_t diff = 0;
    for (int i = 0; i < n; ++i) {
        std::uint64_t a, b;
        std::memcpy(&a, x + i, sizeof a);
        std::memcpy(&b, y + i, sizeof b);
        diff |= a ^ b;
    }
    return diff == 0;
}

// Where t lies in a curve span's power form: the coefficients (power k of
// coordinate m at [k * width + m]), the unit parameter x from the form's
// end and dx/dt.
struct GkCurveAt {
    const double* C;
    double x, s;
};

// The power form of the non-empty span `span` of a curve of `order` whose
// knot vector (library form, `spans` spans) is `knot` and whose span's
// first CV (width doubles each) is at `cv`, at t; scratch holds it when it
// cannot be kept.  False for an order or width the forms do not serve.
bool gk_curve_form_at(int order, int width, const double* knot, const double* cv, int span,
                      int spans, double t, double* scratch, GkCurveAt* at);

// Whether a curve slot holds the span `span` with knots k (2p) and CVs cv
// (n doubles).
inline bool gk_curve_slot_holds(const double* slot, int span, const double* k, int p,
                                const double* cv, int n)
{
    return slot[0] == span && gk_same_bits(slot + 2, k, 2 * p) &&
           gk_same_bits(slot + 2 + 2 * p, cv, n);
}

// The kept power form of a span, checked as gk_curve_form_at checks it,
// when the thread's last-used entry is this curve's and holds it: the
// common case of a sweep, with the sizes known.  False when the caller
// must go through gk_curve_form_at.
template <int O, int W>
inline bool gk_curve_form_kept(const GkFormCache& c, const double* knot, const double* cv, int span,
                               double t, GkCurveAt* at)
{
    constexpr int p = O - 1, stride = gk_curve_form_stride(O, W);
    const GkFormEntry& e = c.e[c.last];
    if (e.knot != knot || e.order != O || e.width != W || !e.mem) return false;
    const int s = span < e.slots ? span : span % e.slots;
    const double* slot = e.mem + static_cast<std::size_t>(s) * stride;
    const double* k = knot + span;
    if (!gk_curve_slot_holds(slot, span, k, p, cv, O * W)) return false;
    const bool far = gk_span_unit(k, p, slot[1], t, &at->x, &at->s);
    at->C = slot + 2 + 2 * p + (far ? 2 : 1) * O * W;
    return true;
}

// H[d*width + m] = the d-th derivative at t of coordinate m, d = 0 ..
// der_count (<= O - 1); O and W are the order and width, or 0 when known
// only at run time (then `order`, `width` say them).
template <int O, int W>
inline void gk_curve_form_taylor(const GkCurveAt& at, int order, int width, int der_count,
                                 double* H)
{
    gk_power_taylor<O, W>(at.C, at.x, at.s, order, width, der_count, H);
}

// Test and benchmark hook: whether curves evaluate through the power forms
// (default) or through the basis rows; returns the previous setting.
bool gk_curve_forms(bool on);
extern std::atomic<bool> gk_curve_forms_on;
inline bool gk_curve_forms_enabled()
{
    return gk_curve_forms_on.load(std::memory_order_relaxed);
}

// Test hook: the bytes one thread may keep of each kind of form (default
// 4 MB); 0 keeps nothing and frees what is kept.  Returns the previous limit.
long gk_span_form_limit(long bytes);
