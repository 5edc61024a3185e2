// nurb_ev.cpp - curve and surface evaluation, unit tangents and normals.
//
// Curve spans of the orders the span forms serve are kept in power form
// (span_form.h) and evaluated by Horner's rule; wider CVs take their basis
// rows from the basis forms and sum the CVs.  A rational point of zero
// weight and other orders go through de Casteljau (a span clamped on both
// sides) or Cox-de Boor.  The surface evaluator forms the basis rows of both
// directions the same way and accumulates the homogeneous derivative table
// row of CVs by row of CVs; rational tables go through the quotient rule of
// every total order.  Nothing here allocates on the common path.
#include "gk/nurb_ev.h"

#include <cmath>
#include <cstring>

#include "gk/bez_ev.h"
#include "gk/binom.h"
#include "gk/error.h"
#include "gk/gkmath.h"
#include "gk/knot.h"
#include "gk/nurb_knot.h"
#include "gk/scratch.h"
#include "gk/span_form.h"

namespace {

inline int srf_index_nurb_ev(int a, int b)
{
    const int n = a + b;
    return n * (n + 1) / 2 + b;
}

// H[srf_index(a, b)] += sum_i sum_j Nu^(a)_i Nv^(b)_j CV(i, j) over the
// span's CVs.  CD is the CV size when it is known at compile time (the
// usual 3 and 4), 0 for any other; then `cd` says it.
// Tp: scratch of (dv + 1) * cvdim doubles.
template <int CD, int OU = 0, int OV = 0>
void accumulate(int cd, const double* base, int nv, int ou_, int ov_, int du, int dv, int D,
                const double* Bu, const double* Bv, double* Tp_, double* H)
{
    const int cvdim = CD ? CD : cd;
    const int ou = OU ? OU : ou_, ov = OV ? OV : ov_;
    // With the sizes known the row sums stay in registers: nothing can
    // alias them.
    double local[OV && CD ? OV * CD : 1];
    double* Tp = OV && CD ? local : Tp_;
    for (int i = 0; i < ou; ++i) {
        const double* row = base + static_cast<std::size_t>(i) * nv * cvdim;
        for (int m = 0; m < (dv + 1) * cvdim; ++m) Tp[m] = 0.0;
        for (int j = 0; j < ov; ++j) {
            const double* c = row + j * cvdim;
            for (int b = 0; b <= dv; ++b) {
                const double f = Bv[b * ov + j];
                double* tb = Tp + b * cvdim;
                for (int m = 0; m < cvdim; ++m) tb[m] += f * c[m];
            }
        }
        for (int a = 0; a <= du; ++a) {
            const double f = Bu[a * ou + i];
            const int bmax = (D - a) < dv ? (D - a) : dv;
            for (int b = 0; b <= bmax; ++b) {
                double* h = H + static_cast<std::size_t>(srf_index_nurb_ev(a, b)) * cvdim;
                const double* tb = Tp + b * cvdim;
                for (int m = 0; m < cvdim; ++m) h[m] += f * tb[m];
            }
        }
    }
}

// This thread's curve forms, found once.
thread_local GkFormCache* t_curve_forms = nullptr;
inline GkFormCache* curve_forms()
{
    if (!t_curve_forms) t_curve_forms = gk_curve_form_cache();
    return t_curve_forms;
}

// The curve through the span's form: 0, -1 (zero rational weight) or 1
// when the caller's general path must answer.  O and CD: the order and the
// CV size when known at compile time, else 0.
template <int O, int CD>
int curve_by_form(const GK_NURB* pNurb, int span, const double* cv, double t, int der_count,
                  double** aOut)
{
    const int dim = pNurb->dim, is_rat = pNurb->is_rat;
    const int order = O ? O : pNurb->order, cvdim = CD ? CD : dim + is_rat;
    const int p = order - 1;
    const int D = der_count < 0 ? 0 : der_count;
    const int dc = D < p ? D : p;
    const int values = is_rat ? D + 1 : dc + 1;
    if (values * cvdim > 32) return 1;  // many derivatives of a wide point
    double H[32];
    const int spans = pNurb->cv_count - p;
    if (cvdim <= GK_CURVE_FORM_MAX_WIDTH && gk_curve_forms_enabled()) {
        GkCurveAt at;
        bool kept = false;
        if constexpr (O != 0 && CD != 0)
            kept = gk_curve_form_kept<O, CD>(*curve_forms(), pNurb->knot, cv, span, t, &at);
        double scratch[GK_CURVE_FORM_SCRATCH];
        if (!kept) gk_curve_form_at(order, cvdim, pNurb->knot, cv, span, spans, t, scratch, &at);
        if (dc == 0)
            gk_curve_form_taylor<O, CD>(at, order, cvdim, 0, H);  // the point alone
        else
            gk_curve_form_taylor<O, CD>(at, order, cvdim, dc, H);
    } else {
        double rows[GK_SPAN_FORM_MAX_ORDER * GK_SPAN_FORM_MAX_ORDER];
        if constexpr (O != 0) {
            double scratch[GK_SPAN_FORM_SCRATCH];
            GkSpanAt at;
            gk_span_form_at(O, pNurb->knot, span, spans, t, scratch, &at);
            gk_span_form_rows<O>(at, dc, rows);
        } else if (!gk_span_form_rows(order, pNurb->knot, span, spans, t, dc, rows)) {
            return 1;
        }
        for (int d = 0; d <= dc; ++d) {
            double* h = H + d * cvdim;
            const double* row = rows + d * order;
            for (int i = 0; i < cvdim; ++i) h[i] = row[0] * cv[i];
            for (int j = 1; j < order; ++j) {
                const double n = row[j];
                const double* c = cv + j * cvdim;
                for (int i = 0; i < cvdim; ++i) h[i] += n * c[i];
            }
        }
    }
    if (is_rat) {
        if (H[dim] == 0.0) return 1;  // resolved or refused by the general path
        if (D == 0) {
            for (int i = 0; i < dim; ++i) H[i] /= H[dim];
        } else {
            for (int i = (dc + 1) * cvdim; i < values * cvdim; ++i) H[i] = 0.0;
            const int rc = GK_EvRationalDerivatives(dim, D, H);
            if (rc != 0) return rc;
        }
    }
    for (int d = 0; d <= D; ++d) {
        double* out = aOut[d];
        if (!out) continue;
        const double* h = H + d * cvdim;
        for (int i = 0; i < dim; ++i) out[i] = d < values ? h[i] : 0.0;
    }
    return 0;
}

}  // namespace

// ----------------------------------------------------------------- curves
namespace {

// The span of t: the hint's or the next one when t lies inside it (what
// the search would find; a sweep moves on one span at a time), else the
// search's.
inline int curve_span(const GK_NURB* pNurb, int hint, double t, int side)
{
    const int order = pNurb->order;
    const double* w = pNurb->knot + order - 2;
    const int last = pNurb->cv_count - order;
    if (hint >= 0 && hint <= last && w[hint] < t && t < w[hint + 1]) return hint;
    if (hint >= 0 && hint < last && w[hint + 1] < t && t < w[hint + 2]) return hint + 1;
    int span = hint;
    GK_GetKnotSpan(order, pNurb->cv_count, pNurb->knot, t, side, hint, &span);
    return span;
}

// The point and D - 1 derivatives (D = 1 or 2) of the usual shapes from
// a kept form of the thread's last curve: false, nothing written, when
// the general path must answer.  The same sums as curve_by_form.
template <int O, int CD, int D, int dim = 3>
inline bool kept_eval(const GK_NURB* pNurb, int span, double t, double* P, double* D1)
{
    const double* cv = pNurb->cv + static_cast<std::size_t>(span) * CD;
    GkCurveAt at;
    if (!gk_curve_form_kept<O, CD>(*curve_forms(), pNurb->knot, cv, span, t, &at)) return false;
    double H[D * CD];
    gk_curve_form_taylor<O, CD>(at, O, CD, D - 1, H);
    if (CD > dim) {
        if (H[dim] == 0.0) return false;
        if (D == 1) {
            for (int i = 0; i < dim; ++i) H[i] /= H[dim];
        } else if (GK_EvRationalDerivatives(dim, D - 1, H) != 0) {
            return false;
        }
    }
    if (P)
        for (int i = 0; i < dim; ++i) P[i] = H[i];
    if (D > 1 && D1)
        for (int i = 0; i < dim; ++i) D1[i] = H[CD + i];
    return true;
}

// kept_eval for the cubic and quadratic 3-D curves, plain or rational.
template <int D>
inline bool kept_eval_any(const GK_NURB* pNurb, int span, double t, double* P, double* D1)
{
    if (!gk_curve_forms_enabled() || pNurb->dim != 3) return false;
    const int order = pNurb->order, cvdim = 3 + pNurb->is_rat;
    if (order == 4 && cvdim == 3) return kept_eval<4, 3, D>(pNurb, span, t, P, D1);
    if (order == 3 && cvdim == 4) return kept_eval<3, 4, D>(pNurb, span, t, P, D1);
    if (order == 4 && cvdim == 4) return kept_eval<4, 4, D>(pNurb, span, t, P, D1);
    if (order == 3 && cvdim == 3) return kept_eval<3, 3, D>(pNurb, span, t, P, D1);
    return false;
}

}  // namespace

int GK_EvNurb(const GK_NURB* pNurb, int hint, double t, int der_count, int side, double** aOut)
{
    const int order = pNurb->order, cvdim = pNurb->dim + pNurb->is_rat;
    const int span = curve_span(pNurb, hint, t, side);
    const double* cv = pNurb->cv + static_cast<std::size_t>(span) * cvdim;
    const double* k = pNurb->knot + span;
    int rc = 1;
    if (order <= GK_SPAN_FORM_MAX_ORDER && k[order - 2] != k[order - 1]) {
        if (order == 4 && cvdim == 3)
            rc = curve_by_form<4, 3>(pNurb, span, cv, t, der_count, aOut);
        else if (order == 4 && cvdim == 4)
            rc = curve_by_form<4, 4>(pNurb, span, cv, t, der_count, aOut);
        else if (order == 3 && cvdim == 4)
            rc = curve_by_form<3, 4>(pNurb, span, cv, t, der_count, aOut);
        else if (order == 3 && cvdim == 3)
            rc = curve_by_form<3, 3>(pNurb, span, cv, t, der_count, aOut);
        else if (order == 2)
            rc = curve_by_form<2, 0>(pNurb, span, cv, t, der_count, aOut);
        else
            rc = curve_by_form<0, 0>(pNurb, span, cv, t, der_count, aOut);
        if (rc != 1) return rc < 0 ? rc : span;
    }
    if (k[0] == k[order - 2] && k[2 * order - 3] == k[order - 1])
        rc = GK_EvBezier(pNurb->dim, pNurb->is_rat, order, cv, k[order - 2], k[order - 1], t,
                         der_count, aOut);
    else
        rc = GK_EvNurbSpan(pNurb->dim, pNurb->is_rat, order, cv, k, t, der_count, aOut);
    return rc < 0 ? rc : span;
}

int GK_EvNurbPoint(const GK_NURB* pNurb, int hint, double t, double* Point)
{
    const int span = curve_span(pNurb, hint, t, 1);
    if (kept_eval_any<1>(pNurb, span, t, Point, nullptr)) return span;
    double* out[1] = {Point};
    return GK_EvNurb(pNurb, span, t, 0, 1, out);
}

int GK_EvNurb1Der(const GK_NURB* pNurb, int hint, double t, int side, double* Point, double* Der1)
{
    const int span = curve_span(pNurb, hint, t, side);
    if (kept_eval_any<2>(pNurb, span, t, Point, Der1)) return span;
    double* out[2] = {Point, Der1};
    return GK_EvNurb(pNurb, span, t, 1, side, out);
}

int GK_EvNurb2Der(const GK_NURB* pNurb, int hint, double t, int side, double* Point, double* Der1,
                  double* Der2)
{
    double* out[3] = {Point, Der1, Der2};
    return GK_EvNurb(pNurb, hint, t, 2, side, out);
}

int GK_EvNurbStartPoint(const GK_NURB* pNurb, double* Point)
{
    const GK_NURB* nurb = pNurb;
    if (!nurb || !nurb->knot || nurb->order < 2)
        return GK_ILLEGAL("!nurb || !nurb->knot || nurb->order < 2");
    double* out[1] = {Point};
    const int rc = GK_EvNurb(nurb, 0, nurb->knot[nurb->order - 2], 0, 1, out);
    return rc < 0 ? rc : 0;
}

int GK_EvNurbEndPoint(const GK_NURB* pNurb, double* Point)
{
    const GK_NURB* nurb = pNurb;
    if (!nurb || !nurb->knot || nurb->cv_count < 2)
        return GK_ILLEGAL("!nurb || !nurb->knot || nurb->cv_count < 2");
    double* out[1] = {Point};
    const int rc = GK_EvNurb(nurb, 0, nurb->knot[nurb->cv_count - 1], 0, -1, out);
    return rc < 0 ? rc : 0;
}

int GK_EvNurbUnitTangent(const GK_NURB* pNurb, int hint, double t, int side, double* Point,
                         double* UnitTangent)
{
    const int dim = pNurb->dim, is_rat = pNurb->is_rat, order = pNurb->order;
    const int cvdim = dim + is_rat;
    GkScratch<16> dbuf(dim);
    if (!dbuf.ok()) return GK_OUT_OF_MEMORY;
    double* D = dbuf.get();
    const int span = GK_EvNurb1Der(pNurb, hint, t, side, Point, D);
    if (span < 0) return span;
    double len = GK_VectorLength(dim, D);
    if (len > 0.0) {
        if (UnitTangent)
            for (int i = 0; i < dim; ++i) UnitTangent[i] = D[i] / len;
        return span;
    }
    if (order <= 2) {
        GK_ERROR("GK_EvNurbUnitTangent has zero length UnitTangent");
        return -3;
    }
    // The derivative vanishes: take the direction of the Bezier segment
    // between t and the nearer end of the span, which leaves t along the
    // curve's first non-vanishing derivative.
    GkScratch<64> wbuf(static_cast<std::size_t>(order) * cvdim);
    if (!wbuf.ok()) return GK_OUT_OF_MEMORY;
    double* w = wbuf.get();
    std::memcpy(w, pNurb->cv + static_cast<std::size_t>(span) * cvdim,
                static_cast<std::size_t>(order) * cvdim * sizeof(double));
    const double* k = pNurb->knot + span;
    const int p = order - 1;
    const double a = k[p - 1], b = k[p];
    const double *first, *second;
    if (t <= 0.5 * (a + b)) {
        if (GK_EvdeBoor(cvdim, order, w, k, 1, 0.0, t) != 0 ||
            GK_EvdeBoor(cvdim, order, w, k, -2, t, b) != 0) {
            GK_ERROR("GK_EvNurbUnitTangent has zero length UnitTangent");
            return -3;
        }
        first = w;               // the point at t
        second = w + 2 * cvdim;  // the third CV
    } else {
        if (GK_EvdeBoor(cvdim, order, w, k, -1, 0.0, t) != 0 ||
            GK_EvdeBoor(cvdim, order, w, k, 2, t, a) != 0) {
            GK_ERROR("GK_EvNurbUnitTangent has zero length UnitTangent");
            return -3;
        }
        first = w + (p - 2) * cvdim;  // third from last
        second = w + p * cvdim;       // the point at t
    }
    double w1 = 1.0, w2 = 1.0;
    if (is_rat) {
        w1 = first[dim];
        w2 = second[dim];
        if (w1 == 0.0 || w2 == 0.0) {
            GK_ERROR("GK_EvNurbUnitTangent has zero length UnitTangent");
            return -3;
        }
    }
    for (int i = 0; i < dim; ++i) D[i] = second[i] / w2 - first[i] / w1;
    len = GK_VectorLength(dim, D);
    if (!(len > 0.0)) {
        GK_ERROR("GK_EvNurbUnitTangent has zero length UnitTangent");
        return -3;
    }
    if (UnitTangent)
        for (int i = 0; i < dim; ++i) UnitTangent[i] = D[i] / len;
    return span;
}

// --------------------------------------------------------------- surfaces
namespace {

// The span and basis rows of one direction at parameter x (zero rows on an
// empty span): what a grid evaluation computes once per row or column.
void srf_rows(int order, int count, const double* knot, double x, int side, int hint, int d,
              int* span, double* B)
{
    GK_GetKnotSpan(order, count, knot, x, side, hint, span);
    const double* k = knot + *span;
    if (k[order - 2] == k[order - 1]) {
        for (int i = 0; i < (d + 1) * order; ++i) B[i] = 0.0;
    } else if (!gk_span_form_rows(order, knot, *span, count - order + 1, x, d, B)) {
        gk_ev_basis_rows(order, k, x, d, B);
    }
}

// The point alone for the usual orders and CV sizes: the sums of
// accumulate in the same order, so the bits are the general path's.
template <int OU, int OV, int CD>
int srf_plain_point(int dim, const double* base, int nv, const double* Bu, const double* Bv,
                    double* out)
{
    double h[CD] = {};
    for (int i = 0; i < OU; ++i) {
        const double* row = base + static_cast<std::size_t>(i) * nv * CD;
        double tp[CD] = {};
        for (int j = 0; j < OV; ++j)
            for (int m = 0; m < CD; ++m) tp[m] += Bv[j] * row[j * CD + m];
        for (int m = 0; m < CD; ++m) h[m] += Bu[i] * tp[m];
    }
    if (CD > dim) {
        const double w = h[dim];
        if (w == 0.0) return -1;
        for (int m = 0; m < dim; ++m) h[m] /= w;
    }
    if (out)
        for (int m = 0; m < dim; ++m) out[m] = h[m];
    return 0;
}

// One point of the surface from its spans and basis rows: the single-point
// and the grid evaluators both end here, so their results are the same bits.
int srf_point(const GK_NURBSRF* pNurbSrf, int su, int sv, int D, int du, int dv, const double* Bu,
              const double* Bv, double* H, double* T, double** aOut)
{
    const int dim = pNurbSrf->dim, is_rat = pNurbSrf->is_rat, cvdim = dim + is_rat;
    const int ou = pNurbSrf->order[0], ov = pNurbSrf->order[1], nv = pNurbSrf->cv_count[1];
    const int values = (D + 1) * (D + 2) / 2;
    const double* base = pNurbSrf->cv + (static_cast<std::size_t>(su) * nv + sv) * cvdim;
    if (D == 0 && ou == 4 && ov == 4 && cvdim == 3)
        return srf_plain_point<4, 4, 3>(dim, base, nv, Bu, Bv, aOut[0]);
    if (D == 0 && ou == 3 && ov == 3 && cvdim == 4)
        return srf_plain_point<3, 3, 4>(dim, base, nv, Bu, Bv, aOut[0]);
    if (D == 0 && ou == 4 && ov == 4 && cvdim == 4)
        return srf_plain_point<4, 4, 4>(dim, base, nv, Bu, Bv, aOut[0]);
    for (int i = 0; i < values * cvdim; ++i) H[i] = 0.0;
    if (ou == 4 && ov == 4 && cvdim == 3)
        accumulate<3, 4, 4>(3, base, nv, ou, ov, du, dv, D, Bu, Bv, T, H);
    else if (ou == 3 && ov == 3 && cvdim == 4)
        accumulate<4, 3, 3>(4, base, nv, ou, ov, du, dv, D, Bu, Bv, T, H);
    else if (ou == 4 && ov == 4 && cvdim == 4)
        accumulate<4, 4, 4>(4, base, nv, ou, ov, du, dv, D, Bu, Bv, T, H);
    else if (cvdim == 3)
        accumulate<3>(3, base, nv, ou, ov, du, dv, D, Bu, Bv, T, H);
    else if (cvdim == 4)
        accumulate<4>(4, base, nv, ou, ov, du, dv, D, Bu, Bv, T, H);
    else
        accumulate<0>(cvdim, base, nv, ou, ov, du, dv, D, Bu, Bv, T, H);
    if (is_rat) {
        const int rc = GK_EvRationalSrfDerivatives(dim, D, H);
        if (rc != 0) return rc;
    }
    for (int idx = 0; idx < values; ++idx)
        if (aOut[idx])
            std::memcpy(aOut[idx], H + static_cast<std::size_t>(idx) * cvdim, dim * sizeof(double));
    return 0;
}

}  // namespace

int GK_EvNurbSrf(const GK_NURBSRF* pNurbSrf, int* aHint, double s, double t, int der_count,
                 int quadrant, double** aOut)
{
    const int ou = pNurbSrf->order[0], ov = pNurbSrf->order[1];
    if (ou > GK_MAX_ORDER || ov > GK_MAX_ORDER)
        return GK_ILLEGAL("pNurbSrf->order[0] > GK_MAX_ORDER || pNurbSrf->order[1] > GK_MAX_ORDER");
    const int cvdim = pNurbSrf->dim + pNurbSrf->is_rat;
    const int nu = pNurbSrf->cv_count[0], nv = pNurbSrf->cv_count[1];
    const int side_u = (quadrant == 2 || quadrant == 3) ? -1 : 1;
    const int side_v = (quadrant == 3 || quadrant == 4) ? -1 : 1;
    const int D = der_count < 0 ? 0 : der_count;
    const int du = D < ou - 1 ? D : ou - 1;
    const int dv = D < ov - 1 ? D : ov - 1;
    double Bu[GK_MAX_ORDER * GK_MAX_ORDER], Bv[GK_MAX_ORDER * GK_MAX_ORDER];
    int su = 0, sv = 0;
    srf_rows(ou, nu, pNurbSrf->knot[0], s, side_u, aHint ? aHint[0] : 0, du, &su, Bu);
    srf_rows(ov, nv, pNurbSrf->knot[1], t, side_v, aHint ? aHint[1] : 0, dv, &sv, Bv);
    if (aHint) {
        aHint[0] = su;
        aHint[1] = sv;
    }
    const int values = (D + 1) * (D + 2) / 2;
    GkScratch<64> hbuf(static_cast<std::size_t>(values) * cvdim);
    GkScratch<GK_MAX_ORDER * 4> tbuf(static_cast<std::size_t>(dv + 1) * cvdim);
    if (!hbuf.ok() || !tbuf.ok()) return GK_OUT_OF_MEMORY;
    return srf_point(pNurbSrf, su, sv, D, du, dv, Bu, Bv, hbuf.get(), tbuf.get(), aOut);
}

int GK_EvNurbSrfGrid(const GK_NURBSRF* pNurbSrf, int count_s, const double* s, int count_t,
                     const double* t, int der_count, int quadrant, double* aOut)
{
    const int ou = pNurbSrf->order[0], ov = pNurbSrf->order[1];
    if (ou > GK_MAX_ORDER || ov > GK_MAX_ORDER)
        return GK_ILLEGAL("pNurbSrf->order[0] > GK_MAX_ORDER || pNurbSrf->order[1] > GK_MAX_ORDER");
    if (count_s <= 0 || count_t <= 0) return 0;
    const int dim = pNurbSrf->dim, cvdim = dim + pNurbSrf->is_rat;
    const int nu = pNurbSrf->cv_count[0], nv = pNurbSrf->cv_count[1];
    const int side_u = (quadrant == 2 || quadrant == 3) ? -1 : 1;
    const int side_v = (quadrant == 3 || quadrant == 4) ? -1 : 1;
    const int D = der_count < 0 ? 0 : der_count;
    const int du = D < ou - 1 ? D : ou - 1;
    const int dv = D < ov - 1 ? D : ov - 1;
    const int values = (D + 1) * (D + 2) / 2;
    // Spans and basis rows of every column and every row, computed once.
    const std::size_t row_u = static_cast<std::size_t>(du + 1) * ou;
    const std::size_t row_v = static_cast<std::size_t>(dv + 1) * ov;
    GkScratch<1> rows(row_u * count_s + row_v * count_t);
    GkScratch<1> spans(static_cast<std::size_t>(count_s) +
                       count_t);  // span indexes, exact in doubles
    GkScratch<64> hbuf(static_cast<std::size_t>(values) * cvdim);
    GkScratch<GK_MAX_ORDER * 4> tbuf(static_cast<std::size_t>(dv + 1) * cvdim);
    if (!rows.ok() || !spans.ok() || !hbuf.ok() || !tbuf.ok()) return GK_OUT_OF_MEMORY;
    double* Bu = rows.get();
    double* Bv = Bu + row_u * count_s;
    int hint = 0;
    for (int i = 0; i < count_s; ++i) {
        int span = 0;
        srf_rows(ou, nu, pNurbSrf->knot[0], s[i], side_u, hint, du, &span, Bu + row_u * i);
        spans.get()[i] = hint = span;
    }
    hint = 0;
    for (int j = 0; j < count_t; ++j) {
        int span = 0;
        srf_rows(ov, nv, pNurbSrf->knot[1], t[j], side_v, hint, dv, &span, Bv + row_v * j);
        spans.get()[count_s + j] = hint = span;
    }
    double* ptrs[64];
    if (values > 64) return GK_ILLEGAL("der_count > 9");
    for (int i = 0; i < count_s; ++i)
        for (int j = 0; j < count_t; ++j) {
            double* P = aOut + (static_cast<std::size_t>(i) * count_t + j) * values * dim;
            for (int k = 0; k < values; ++k) ptrs[k] = P + static_cast<std::size_t>(k) * dim;
            const int rc = srf_point(pNurbSrf, static_cast<int>(spans.get()[i]),
                                     static_cast<int>(spans.get()[count_s + j]), D, du, dv,
                                     Bu + row_u * i, Bv + row_v * j, hbuf.get(), tbuf.get(), ptrs);
            if (rc != 0) return rc;
        }
    return 0;
}

int GK_EvNurbSrfPoint(const GK_NURBSRF* pNurbSrf, int* aHint, double s, double t, double* Point)
{
    double* out[1] = {Point};
    return GK_EvNurbSrf(pNurbSrf, aHint, s, t, 0, 1, out);
}

int GK_EvNurbSrfNormal(const GK_NURBSRF* pNurbSrf, int* aHint, double s, double t, int quadrant,
                       double* Point, double* Su, double* Sv, double* Normal)
{
    double P[3], U[3], V[3];
    double* out1[3] = {P, U, V};
    if (GK_EvNurbSrf(pNurbSrf, aHint, s, t, 1, quadrant, out1) != 0) {
        Normal[0] = Normal[1] = Normal[2] = 0.0;
        return -1;
    }
    if (Point) std::memcpy(Point, P, sizeof P);
    if (Su) std::memcpy(Su, U, sizeof U);
    if (Sv) std::memcpy(Sv, V, sizeof V);
    const double lu = GK_VectorLength(3, U), lv = GK_VectorLength(3, V);
    if (lu > 0.0 && lv > 0.0 && !(lu < GK_SQRT_EPSILON * lv) && !(lv < GK_SQRT_EPSILON * lu)) {
        const double a[3] = {U[0] / lu, U[1] / lu, U[2] / lu};
        const double b[3] = {V[0] / lv, V[1] / lv, V[2] / lv};
        double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                       a[0] * b[1] - a[1] * b[0]};
        const double ln = GK_VectorLength(3, n);
        if (ln == 0.0) {
            Normal[0] = Normal[1] = Normal[2] = 0.0;
            return -2;
        }
        for (int i = 0; i < 3; ++i) Normal[i] = n[i] / ln;
        return 0;
    }
    // A degenerate point (pole, collapsed edge): look into the surface from
    // the side it lies on and take the normal from the second partials.
    const double* ku = pNurbSrf->knot[0];
    const double* kv = pNurbSrf->knot[1];
    int q = quadrant;
    if (s == ku[pNurbSrf->order[0] - 2])
        q = (q > 2) ? 4 : 1;
    else if (s == ku[pNurbSrf->cv_count[0] - 1])
        q = (q > 2) ? 3 : 2;
    if (t == kv[pNurbSrf->order[1] - 2])
        q = (q == 2 || q == 3) ? 2 : 1;
    else if (t == kv[pNurbSrf->cv_count[1] - 1])
        q = (q == 2 || q == 3) ? 3 : 4;
    double P2[3], U2[3], V2[3], Suu[3], Suv[3], Svv[3];
    double* out2[6] = {P2, U2, V2, Suu, Suv, Svv};
    if (GK_EvNurbSrf(pNurbSrf, aHint, s, t, 2, q, out2) != 0) return -3;
    if (GK_EvSrfNormal(q, U2, V2, Suu, Suv, Svv, Normal) < 0) return -3;
    return 0;
}
