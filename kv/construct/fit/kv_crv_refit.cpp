// kv_crv_refit.cpp: refitting curves alone or as a compatible group.
#include "kv/construct/fit/kv_crv_refit.h"

#include <cmath>

#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_crv_uv.h"
#include "kv/construct/curve/kv_improve.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

namespace {

// Refits one curve, or a group sharing one parametrisation, by sampling start, middle and end and
// passing these with two callbacks to kv_fit_crv_evaluator. The fitter asks kv_refit_eval for
// points and tangents and kv_refit_check whether a segment is close enough; both reach the source
// curves through the KV_REFIT record, which lives on the caller's stack for the length of the fit.
// A group is treated as one curve in a space of all coordinates stacked, curve after curve.
constexpr int kMaxGroup = 128;
// Up to 16 stacked coordinates, the sample blocks fit on the stack (96 doubles); larger groups use
// the heap.
constexpr int kStackDims = 16;

// Scales v (len doubles) to unit length; false when it is zero.
bool unit_refit(double* v, int len)
{
    // The sum is tested as !(s > 0), so a NaN fails as well as a zero vector.
    double s = 0;
    for (int k = 0; k < len; ++k) s += v[k] * v[k];
    if (!(s > 0)) return false;
    s = 1.0 / std::sqrt(s);
    for (int k = 0; k < len; ++k) v[k] *= s;
    return true;
}

}  // namespace

int kv_refit_check(int, int, void* data, int c, const int* dims, const double* sample,
                   const double* seg)
{
    const double tol = static_cast<KV_REFIT*>(data)->tol;
    int off = 0;
    // Each curve is held to tol by itself: two curves both 0.8 tol off pass, though their stacked
    // distance is about 1.13 tol. With dims 3 and 2 the second curve starts at offset 3.
    for (int i = 0; i < c; ++i) {
        double d2 = 0;
        for (int k = 0; k < dims[i]; ++k) {
            const double d = sample[off + k] - seg[off + k];
            d2 += d * d;
        }
        if (d2 > tol * tol) return 1;
        off += dims[i];
    }
    return 0;
}

int kv_refit_eval(int, int, void* data, int c, const int* dims, const KV_FIT_PT*, const KV_FIT_PT*,
                  double* tm, double* Pm, double* Dm)
{
    KV_OB** curves = static_cast<KV_REFIT*>(data)->curves;
    int off = 0;
    for (int i = 0; i < c; ++i) {
        double* P[2] = {Pm + off, Dm + off};
        if (kv_eval1(tm[i], curves[i], 1, 1, P) < 0) return -1;
        off += dims[i];
    }
    // A single common factor keeps the curves' relative speeds: derivatives of lengths 3 and 4
    // become 0.6 and 0.8. Separate scaling would break the shared parametrisation.
    return unit_refit(Dm, off) ? 0 : -1;
}

int kv_crv_refit(KV_CRV_REFIT* rec)
{
    if (!rec || !rec->curve || !rec->result) return -2;
    *rec->result = nullptr;
    KV_OB* C = rec->curve;
    const int dim = kv_dim(C);
    double d[2];
    if (dim < 1 || dim > 5 || kv_domain(C, d) < 0) return -2;
    const double t0 = rec->t0, t1 = rec->t1;
    if (t0 < d[0] || t1 > d[1] || !(t1 > t0)) return -1;
    double t[3] = {t0, 0.5 * (t0 + t1), t1};
    double P[3][5], T[3][5];
    // The last sample looks left, so a kink at t1 gives the tangent belonging to the interval.
    for (int s = 0; s < 3; ++s)
        if (kv_eval1_tan_curv(t[s], C, s == 2 ? -1 : 1, P[s], T[s], nullptr) < 0) return -3;
    KV_FIT_PT pt[3];
    for (int s = 0; s < 3; ++s) pt[s] = {&t[s], P[s], T[s]};
    // A group of one: curves points at the local C, which outlives the fit call.
    KV_REFIT data{&C, rec->tol};
    KV_SPLINE* fit = nullptr;
    const int rc = kv_fit_crv_evaluator(kv_refit_check, kv_refit_eval, &data, 1, &dim, nullptr,
                                        nullptr, &pt[0], &pt[1], &pt[2], rec->option, 0, &fit);
    // The test is on the spline, not the code, since a positive code can come with a usable fit
    // that still goes through the steps below.
    if (!fit) return rc;
    if (dim <= 3) kv_bs_improve(fit, 0, 0, 1, 1e-10);
    if (fit->m > 1 && kv_bs_is_line(fit, 2e-10) == 1) {
        double A[5], B[5];
        KV_SPLINE* line = nullptr;
        if (kv_bs_end_pt(fit, 0, A) == 0 && kv_bs_end_pt(fit, 1, B) == 0)
            line = kv_bs_line_t(*fit->node0->t, *fit->noden->t, A, B, dim);
        // Without the line the cubic stands: same shape within 2e-10.
        if (line) {
            kv_set_box(line);
            KV_OB* old = fit;
            kv_delete(&old);
            fit = line;
        }
    }
    *rec->result = fit;
    return rc;
}

int kv_crvs_refit_compatible(int n, KV_OB** curves, double tol, int option, KV_SPLINE** results)
{
    if (n < 1 || n > kMaxGroup || !curves || !results) return -1;
    // Cleared before the curves are examined, so a refusal with -2 leaves nulls in every result.
    for (int i = 0; i < n; ++i) results[i] = nullptr;
    int dims[kMaxGroup];
    double t[3][kMaxGroup];
    int total = 0;
    for (int i = 0; i < n; ++i) {
        double d[2];
        if (!curves[i] || !kv_is_a(kv_type(curves[i]), KV_POB1_ID) ||
            (dims[i] = kv_dim(curves[i])) < 1 || kv_domain(curves[i], d) < 0)
            return -2;
        // Times are stored by sample, then curve, so t[s] can serve as the fitter's array of one
        // parameter per curve.
        t[0][i] = d[0];
        t[1][i] = 0.5 * (d[0] + d[1]);
        t[2][i] = d[1];
        total += dims[i];
    }
    double local[6 * kStackDims];
    double* work = total <= kStackDims
                       ? local
                       : static_cast<double*>(kv_alloc_array(6 * total, sizeof(double)));
    if (!work) return -1;
    KV_FIT_PT pt[3];
    int rc = 0;
    for (int s = 0; s < 3 && rc == 0; ++s) {
        // Points and derivatives alternate in blocks of total doubles: with total 6, the middle
        // sample has its points at 12 and its derivatives at 18.
        pt[s] = {t[s], work + 2 * s * total, work + (2 * s + 1) * total};
        int off = 0;
        for (int i = 0; i < n && rc == 0; ++i) {
            double* P[2] = {pt[s].P + off, pt[s].D + off};
            if (kv_eval1(t[s][i], curves[i], s == 2 ? -1 : 1, 1, P) < 0) rc = -3;
            off += dims[i];
        }
        if (rc == 0 && !unit_refit(pt[s].D, total)) rc = -3;
    }
    if (rc == 0) {
        KV_REFIT data{curves, tol};
        rc = kv_fit_crv_evaluator(kv_refit_check, kv_refit_eval, &data, n, dims, nullptr, nullptr,
                                  &pt[0], &pt[1], &pt[2], option, 0, results);
    }
    if (work != local) kv_release(work);
    return rc;
}
