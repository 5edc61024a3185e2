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
// Library-internal.
#pragma once

// The orders the forms serve; other orders go through Cox-de Boor.
constexpr int GK_SPAN_FORM_MAX_ORDER = 8;
// Doubles of scratch a caller lends for a form that cannot be kept.
constexpr int GK_SPAN_FORM_SCRATCH =
    2 + 2 * (GK_SPAN_FORM_MAX_ORDER - 1) + 2 * GK_SPAN_FORM_MAX_ORDER * GK_SPAN_FORM_MAX_ORDER;

// Where t lies in a span's form: the coefficients (power k of basis j at
// [k * order + j]), the unit parameter x from the form's end and dx/dt.
struct GkSpanAt {
    const double* F;
    double x, s;
};

// The form of the non-empty span `span` of the knot vector `knot` (library
// form, `spans` spans) at t; scratch holds it when it cannot be kept.
// False for an order outside 2 .. GK_SPAN_FORM_MAX_ORDER.
bool gk_span_form_at(int order, const double* knot, int span, int spans, double t,
                     double* scratch, GkSpanAt* at);

// rows[d*O + i] = the d-th derivative at t of the basis function of CV
// span + i, d = 0 .. der_count (<= O - 1).  Repeated synthetic division
// leaves the Taylor coefficients at x.
template <int O> inline void gk_span_form_rows(const GkSpanAt& at, int der_count, double* rows)
{
    constexpr int p = O - 1;
    double b[O][O];
    for (int k = 0; k < O; ++k)
        for (int j = 0; j < O; ++j) b[k][j] = at.F[k * O + j];
    double g = 1.0;
    for (int d = 0; d <= der_count; ++d) {
        for (int k = p - 1; k >= d; --k)
            for (int j = 0; j < O; ++j) b[k][j] += at.x * b[k + 1][j];
        for (int j = 0; j < O; ++j) rows[d * O + j] = b[d][j] * g;
        g *= (d + 1) * at.s;
    }
}

// The same for any order the forms serve; false (rows untouched) otherwise.
bool gk_span_form_rows(int order, const double* knot, int span, int spans, double t,
                       int der_count, double* rows);

// Test hook: the bytes one thread may keep (default 4 MB); 0 keeps nothing
// and frees what is kept.  Returns the previous limit.
long gk_span_form_limit(long bytes);
