// kv_fit_ssx.cpp: span records and small formulas of the rational cubic
// fit of surface-surface chains.
#include "kv/eval/surface/kv_fit_ssx.h"

#include <algorithm>
#include <cmath>

#include "kv/construct/curve/kv_pcrv_fit.h"
#include "kv/construct/fit/kv_interp.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_dir.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/eval/locate/kv_x_pln.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_plane_newton.h"
#include "kv/object/base/kv_init.h"

namespace {

// Fits a rational cubic curve, span by span, to the chain along which two surfaces meet. A span
// record holds two ends with tangents and (u, v) data on both surfaces; a mid-point finder adds a
// point S and tangent Tm between them, and fit_span turns these into two inner control points, two
// weights and a shape class. The first span builds the spline, later spans are appended at its
// end, and refinement halves a span until the curve passes near the halves' own mid points. Steps
// that change an existing span work at the spline's cursor bs->node, which must stand on that
// span's start node. Because halving reads S, Tm and tm, a span must have its mid data before it
// is refined.
constexpr double kTiny2 = 1e-12;

double dist3(const double* a, const double* b)
{
    double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

double dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// S on both end tangent lines and both ends on the tangent line at S.
int line_test(const double* P0, const double* T0, const double* P1, const double* T1,
              const double* S, const double* Tm, double tol)
{
    return kv_dist_pt_line(S, P0, T0, 3) < tol && kv_dist_pt_line(S, P1, T1, 3) < tol &&
           kv_dist_pt_line(P0, S, Tm, 3) < tol && kv_dist_pt_line(P1, S, Tm, 3) < tol;
}

// The foot of S on the line P + h D lies at h = (S - P).D; 1 when that foot
// is within tol of S.
int foot_near(const double* P, const double* D, double h, const double* S, double tol)
{
    // The distance measured is the true offset from the line only if D has unit length, since h is
    // a plain dot product.
    double F[3];
    for (int i = 0; i < 3; ++i) F[i] = P[i] + h * D[i];
    return dist3(F, S) <= tol;
}

}  // namespace

// Cubic Hermite interpolation in the parameter plane, with both end directions scaled by a third
// of the chord. From (0, 0) to (3, 0) with both directions (1, 0), L is 1, the control values in u
// are 0, 1, 2, 3, and f = 0.5 gives u = 1.5.
void kv_fit_uv_interp(double f, const double* uv0, const double* duv0, const double* uv1,
                      const double* duv1, double* out)
{
    const double L = std::hypot(uv1[0] - uv0[0], uv1[1] - uv0[1]) * (1.0 / 3.0);
    // With nearly coincident ends the directions carry no usable scale, so the point is blended
    // linearly and duv0 and duv1 are ignored.
    if (L < kv_tol_dist) {
        for (int i = 0; i < 2; ++i) out[i] = (1.0 - f) * uv0[i] + f * uv1[i];
        return;
    }
    double c[4][2];
    for (int i = 0; i < 2; ++i) {
        c[0][i] = uv0[i];
        c[1][i] = uv0[i] + L * duv0[i];
        c[2][i] = uv1[i] - L * duv1[i];
        c[3][i] = uv1[i];
    }
    // De Casteljau in place: j ascends, so c[j + 1] still holds the previous round's value when
    // c[j] is overwritten.
    for (int r = 1; r < 4; ++r)
        for (int j = 0; j < 4 - r; ++j)
            for (int i = 0; i < 2; ++i) c[j][i] = (1.0 - f) * c[j][i] + f * c[j + 1][i];
    out[0] = c[0][0];
    out[1] = c[0][1];
}

// Sets the range from the two chords through S, so S must already be found. Chords of 2 and 4 give
// t1 = 6 and tm = 3; tm is the middle of the range, not the chord length at S, and replaces the
// value the mid-point finder stored.
void kv_fit_span_reparam(KV_FIT_SSX* sp)
{
    sp->t0 = 0.0;
    sp->t1 = dist3(sp->P0, sp->S) + dist3(sp->S, sp->P1);
    sp->tm = sp->t1 / 2.0;
}

// Same rule for the other span record, which also keeps both chord lengths in l0 and l1.
void kv_fit_span_reparam_b(KV_FIT_SPAN* sp)
{
    sp->l0 = dist3(sp->P0, sp->S);
    sp->l1 = dist3(sp->S, sp->P1);
    sp->t0 = 0.0;
    sp->t1 = sp->l0 + sp->l1;
    sp->ts = sp->t1 / 2.0;
}

int kv_fit_span_is_line(const KV_FIT_SSX* sp, double tol)
{
    return line_test(sp->P0, sp->T0, sp->P1, sp->T1, sp->S, sp->Tm, tol);
}

int kv_fit_span_is_line_b(const KV_FIT_SPAN* sp, double tol)
{
    return line_test(sp->P0, sp->T0, sp->P1, sp->T1, sp->S, sp->Ts, tol);
}

// A stricter straightness test than the line test: S must also lie ahead of P0, behind P1 and
// strictly between them on the chord. The tangents are taken as unit vectors. For P0 = (0,0,0), S
// = (1,0,0), P1 = (4,0,0) and both tangents (1,0,0), h0 = 1, h1 = -3 and g = 1, so the result is
// 1.
int kv_fit_span_is_chord(const KV_FIT_SSX* sp, double tol)
{
    const double* P0 = sp->P0;
    const double* P1 = sp->P1;
    const double* S = sp->S;
    double C[3], D0[3], D1[3];
    for (int i = 0; i < 3; ++i) {
        C[i] = P1[i] - P0[i];
        D0[i] = S[i] - P0[i];
        D1[i] = S[i] - P1[i];
    }
    const double c2 = dot3(C, C);
    // kTiny2 bounds squared lengths, so this accepts a span whose three points lie within 1e-6 of
    // each other, where no direction could be tested.
    if (c2 < kTiny2 && dot3(D0, D0) < kTiny2 && dot3(D1, D1) < kTiny2) return 1;
    const double h0 = dot3(D0, sp->T0);
    if (h0 < kv_tol_dist || !foot_near(P0, sp->T0, h0, S, tol)) return 0;
    // D1 runs from P1 back to S, so a curve travelling forwards along T1 gives a negative h1.
    const double h1 = dot3(D1, sp->T1);
    if (h1 > -kv_tol_dist || !foot_near(P1, sp->T1, h1, S, tol)) return 0;
    // Coincident ends leave no chord to normalise; the two tangent tests already passed decide
    // alone, and the division by len is avoided.
    if (c2 < kTiny2) return 1;
    const double len = std::sqrt(c2);
    for (int i = 0; i < 3; ++i) C[i] /= len;
    const double g = dot3(D0, C);
    // Keeps S at least kv_tol_dist inside both chord ends, so a point beyond an end is refused
    // even when it lies on the line.
    if (g < kv_tol_dist || g > len - kv_tol_dist) return 0;
    return foot_near(P0, C, g, S, tol);
}

// Class 1 is a straight span, code + 1 a span whose split values were found, and 0 the rest.
// Straightness is tested first and wins over a found conic, the reverse of kv_fit_span_class_b.
void kv_fit_span_class_c(int code, int found, KV_FIT_SSX* sp, double tol)
{
    if (kv_fit_span_is_chord(sp, tol))
        sp->cls = 1;
    else if (code > 0 && found)
        sp->cls = code + 1;
    else
        sp->cls = 0;
}

// Classifies M in the plane by its height above the chord Q0 Q1 compared with the heights at which
// the end tangents cross the same perpendicular. With Q0 = (0,0), Q1 = (2,0), M = (1,0.5) and unit
// tangents at +45 and -45 degrees, x0 = x1 = 1 and u = 0.5, which gives class 2.
void kv_fit_mid_class_2d(const double* Q0, const double* M, const double* Q1, const double* D0,
                         const double* D1, int* cls, int* status)
{
    double c[2] = {Q1[0] - Q0[0], Q1[1] - Q0[1]};
    const double len = std::hypot(c[0], c[1]);
    // Without a chord there is no frame to measure in: status becomes -1 and cls is left
    // unwritten. On the other paths status is not touched.
    if (len == 0.0) {
        *status = -1;
        return;
    }
    c[0] /= len;
    c[1] /= len;
    const double n[2] = {-c[1], c[0]};
    const double s = (M[0] - Q0[0]) * c[0] + (M[1] - Q0[1]) * c[1];
    const double F[2] = {Q0[0] + s * c[0], Q0[1] + s * c[1]};
    const double nd0 = n[0] * D0[0] + n[1] * D0[1];
    const double nd1 = n[0] * D1[0] + n[1] * D1[1];
    // For a unit D0 this is the squared cosine between the tangent and the chord. Near 0 the
    // tangent runs parallel to the perpendicular and has no single crossing with it, so the class
    // is 0 before any division.
    const double den0 = 1.0 - nd0 * nd0;
    const double den1 = 1.0 - nd1 * nd1;
    if (den0 <= kv_sqrt_eps || den1 <= kv_sqrt_eps) {
        *cls = 0;
        return;
    }
    const double F0[2] = {F[0] - Q0[0], F[1] - Q0[1]};
    const double F1[2] = {F[0] - Q1[0], F[1] - Q1[1]};
    // Solves F + x n = Q0 + k D0 for x by taking dot products with D0 and n and eliminating k; x1
    // does the same from Q1.
    const double x0 =
        ((F0[0] * D0[0] + F0[1] * D0[1]) * nd0 - (F0[0] * n[0] + F0[1] * n[1])) / den0;
    const double x1 =
        ((F1[0] * D1[0] + F1[1] * D1[1]) * nd1 - (F1[0] * n[0] + F1[1] * n[1])) / den1;
    const double u = (M[0] - F[0]) * n[0] + (M[1] - F[1]) * n[1];
    const double tol = kv_tol_dist;
    // Flat spans come first; the two later cases need both crossings on the same side of the
    // chord, with M between the chord and the nearer crossing by a margin of kv_tol_dist.
    if (std::fabs(x0) < 1e-4 && std::fabs(x1) < 1e-4 && std::fabs(u) < 1e-4)
        *cls = 1;
    else if (x0 > 1e-5 && x1 > 1e-5 && tol < u && u < std::min(x0, x1) - tol)
        *cls = 2;
    else if (x0 < -1e-5 && x1 < -1e-5 && std::max(x0, x1) + tol < u && u < -tol)
        *cls = 2;
    else
        *cls = 0;
}

namespace {

void copy(double* d, const double* s, int n)
{
    for (int i = 0; i < n; ++i) d[i] = s[i];
}

// The mid parameters and direction become the end of the first half and the start of the second,
// so both halves share exactly the same values there.
void half_uv(const KV_FIT_SSX_UV& s, KV_FIT_SSX_UV* h1, KV_FIT_SSX_UV* h2)
{
    copy(h1->uv0, s.uv0, 2);
    copy(h1->duv0, s.duv0, 2);
    copy(h1->uv1, s.uvm, 2);
    copy(h1->duv1, s.duvm, 2);
    copy(h2->uv0, s.uvm, 2);
    copy(h2->duv0, s.duvm, 2);
    copy(h2->uv1, s.uv1, 2);
    copy(h2->duv1, s.duv1, 2);
}

}  // namespace

// Each end record is 14 doubles: point at 0, tangent at 3, then (u, v) and its direction at 6 and
// 8 for side a and at 10 and 12 for side b. Mid data, parameters and class are left as they were.
void kv_fit_set_span_ends(const double* rec0, const double* rec1, KV_FIT_SSX* sp)
{
    double* P[2] = {sp->P0, sp->P1};
    double* T[2] = {sp->T0, sp->T1};
    double* uv[2][2] = {{sp->a.uv0, sp->b.uv0}, {sp->a.uv1, sp->b.uv1}};
    double* duv[2][2] = {{sp->a.duv0, sp->b.duv0}, {sp->a.duv1, sp->b.duv1}};
    const double* rec[2] = {rec0, rec1};
    for (int k = 0; k < 2; ++k) {
        copy(P[k], rec[k], 3);
        copy(T[k], rec[k] + 3, 3);
        for (int s = 0; s < 2; ++s) {
            copy(uv[k][s], rec[k] + 6 + 4 * s, 2);
            copy(duv[k][s], rec[k] + 8 + 4 * s, 2);
        }
    }
}

// The work record uses the same layout as an end record, but fills the mid point, its tangent and
// the mid parameters; tm and cls do not change.
void kv_fit_set_span_work(const double* work, KV_FIT_SSX* sp)
{
    copy(sp->S, work, 3);
    copy(sp->Tm, work + 3, 3);
    KV_FIT_SSX_UV* side[2] = {&sp->a, &sp->b};
    for (int s = 0; s < 2; ++s) {
        copy(side[s]->uvm, work + 6 + 4 * s, 2);
        copy(side[s]->duvm, work + 8 + 4 * s, 2);
    }
}

// P0 and P1 must be set beforehand, because the chord lengths are measured to them. The range t0,
// t1 is not recomputed.
void kv_fit_set_span_work_b(const double* S, const double* Ts, double ts, KV_FIT_SPAN* sp)
{
    copy(sp->S, S, 3);
    copy(sp->Ts, Ts, 3);
    sp->ts = ts;
    sp->l0 = dist3(sp->P0, sp->S);
    sp->l1 = dist3(sp->S, sp->P1);
}

// Clears the mid data and class but keeps the ends and the range, with tm back at the centre of
// that range.
void kv_fit_set_span_work_c(KV_FIT_SSX* sp)
{
    for (int i = 0; i < 3; ++i) sp->S[i] = sp->Tm[i] = 0.0;
    for (KV_FIT_SSX_UV* side : {&sp->a, &sp->b})
        for (int i = 0; i < 2; ++i) side->uvm[i] = side->duvm[i] = 0.0;
    sp->tm = (sp->t0 + sp->t1) / 2.0;
    sp->cls = 0;
}

void kv_fit_set_half_work(KV_FIT_SSX* h1, KV_FIT_SSX* h2)
{
    kv_fit_set_span_work_c(h1);
    kv_fit_set_span_work_c(h2);
}

// The conic result wins here, and the line test runs only when no conic was found.
void kv_fit_span_class_b(int code, int found, KV_FIT_SPAN* sp, double tol)
{
    if (code > 0 && found)
        sp->mode = code + 1;
    else
        sp->mode = kv_fit_span_is_line_b(sp, tol) ? 1 : 0;
}

// Splits at the mid point S and at parameter tm, wherever that lies in the range: 0, 3, 6 gives
// halves 0..3 and 3..6 with centres 1.5 and 4.5. Both outputs are cleared before sp is read, so
// neither may be sp itself. The halves have no mid point or class until they are fitted.
void kv_fit_ssx_halve_span(const KV_FIT_SSX* sp, KV_FIT_SSX* h1, KV_FIT_SSX* h2)
{
    *h1 = KV_FIT_SSX{};
    *h2 = KV_FIT_SSX{};
    copy(h1->P0, sp->P0, 3);
    copy(h1->T0, sp->T0, 3);
    copy(h1->P1, sp->S, 3);
    copy(h1->T1, sp->Tm, 3);
    copy(h2->P0, sp->S, 3);
    copy(h2->T0, sp->Tm, 3);
    copy(h2->P1, sp->P1, 3);
    copy(h2->T1, sp->T1, 3);
    h1->t0 = sp->t0;
    h1->t1 = sp->tm;
    h1->tm = (sp->t0 + sp->tm) / 2.0;
    h2->t0 = sp->tm;
    h2->t1 = sp->t1;
    h2->tm = (sp->tm + sp->t1) / 2.0;
    half_uv(sp->a, &h1->a, &h2->a);
    half_uv(sp->b, &h1->b, &h2->b);
}

namespace {

// Starting fractions in order of trial: the middle first, then pairs moving outwards on either
// side of it.
constexpr double kFracs[9] = {0.5, 0.45, 0.55, 0.4, 0.6, 0.25, 0.75, 0.125, 0.875};
// These starts move from the middle towards the span's first end only.
constexpr double kHalving[4] = {0.5, 0.25, 0.125, 0.0625};

// Point, partials and unit normal of srf at uv: 0 when the evaluation
// fails or |Pu x Pv| is not above kv_eps.
int unit_normal_at(KV_SURFACE* srf, const double* uv, double* P, double* Su, double* Sv,
                   double* N)
{
    // Only a negative result is a failure; a parameter outside the domain, which evaluates to 0,
    // is still accepted.
    if (kv_eval_srf_d1(uv[0], uv[1], srf, P, Su, Sv) < 0) return 0;
    N[0] = Su[1] * Sv[2] - Su[2] * Sv[1];
    N[1] = Su[2] * Sv[0] - Su[0] * Sv[2];
    N[2] = Su[0] * Sv[1] - Su[1] * Sv[0];
    const double len = std::sqrt(dot3(N, N));
    // Written as a negated comparison so that a NaN length is refused too.
    if (!(len > kv_eps)) return 0;
    for (int i = 0; i < 3; ++i) N[i] /= len;
    return 1;
}

// Tries each starting fraction until the two-surface iteration converges in the plane through Q
// with normal N, then fills S, Tm, both sides' mid parameters and directions, and tm. Returns 1 on
// success, 0 otherwise. Once an iteration has converged, a failing normal or direction ends the
// search without trying the remaining fractions.
int mid_pt(const double* Q, const double* N, const KV_SRF_EVAL* A, const KV_SRF_EVAL* B,
           KV_FIT_SSX* sp, int* status, const double* fracs, int nf, bool hook)
{
    const KV_SRF_EVAL* ev[2] = {A, B};
    KV_FIT_SSX_UV* su[2] = {&sp->a, &sp->b};
    for (int k = 0; k < nf; ++k) {
        const double f = fracs[k];
        double uv[2][2], P[2][3], Pu[2][3], Pv[2][3], Nr[2][3], R[3];
        KV_SRF_EVAL e[2];
        for (int s = 0; s < 2; ++s) {
            const KV_FIT_SSX_UV& d = *su[s];
            kv_fit_uv_interp(f, d.uv0, d.duv0, d.uv1, d.duv1, uv[s]);
            // The evaluation records point at local arrays and borrow only surface, cache and box
            // from the caller, so a failed start leaves the caller's points alone.
            e[s] = KV_SRF_EVAL{ev[s]->srf, uv[s],  P[s],           Pu[s],
                               Pv[s],      Nr[s], ev[s]->cache, ev[s]->uvbox};
        }
        if (kv_srf_srf_newton_pt(&e[0], &e[1], Q, N, R, 0.01 * kv_tol_dist) <= 0) continue;
        for (int s = 0; s < 2; ++s) {
            if (!unit_normal_at(ev[s]->srf, uv[s], P[s], Pu[s], Pv[s], Nr[s])) {
                if (hook) kv_error_hook(5289, s + 1, 904, 2, status);
                return 0;
            }
        }
        double Tm[3];
        // The tangent of the intersection is the cross product of the two normals. It vanishes
        // where the surfaces are tangent to each other, and swapping A and B would reverse its
        // sign.
        if (kv_v_unit_cross(Nr[0], Nr[1], Tm) != 0) {
            if (hook) kv_error_hook(5289, 3, 904, 2, status);
            return 0;
        }
        for (int i = 0; i < 3; ++i) {
            // The two surface points agree only to the iteration's tolerance, so their average is
            // taken.
            sp->S[i] = 0.5 * (P[0][i] + P[1][i]);
            sp->Tm[i] = Tm[i];
        }
        for (int s = 0; s < 2; ++s) {
            int st = 0;
            // Expresses the 3-D tangent as a direction in this surface's own parameter plane, as
            // kv_fit_uv_interp needs when the span is later halved.
            kv_srf_dir_uv(Tm, Pu[s], Pv[s], su[s]->duvm, &st);
            if (st != 0) {
                *status = st;
                return 0;
            }
            copy(su[s]->uvm, uv[s], 2);
        }
        // Takes the starting fraction, not the measured position of S. fit_span overwrites it when
        // lengths are asked for.
        sp->tm = sp->t0 + (sp->t1 - sp->t0) * f;
        return 1;
    }
    return 0;
}

}  // namespace

int kv_fit_ssx_mid_pt(const double* Q, const double* N, const KV_SRF_EVAL* A,
                      const KV_SRF_EVAL* B, KV_FIT_SSX* sp, int* status)
{
    return mid_pt(Q, N, A, B, sp, status, kFracs, 9, true);
}

// Unlike the nine-start search, this one does not call the error hook when a normal or the cross
// product fails.
int kv_fit_ssx_mid_pt_halving(const double* Q, const double* N, const KV_SRF_EVAL* A,
                              const KV_SRF_EVAL* B, KV_FIT_SSX* sp, int* status)
{
    return mid_pt(Q, N, A, B, sp, status, kHalving, 4, false);
}

namespace {

// Bounds the recursion of kv_fit_ssx_refine: counted from depth 0, levels 0 to 16 are worked and
// level 17 fails.
constexpr int kMaxDepth = 17;
constexpr double kThird = 0.3333333333;

// Inner control points and weights of a fitted span.
struct Inner {
    double A[3], B[3];
    double w1, w2;
};

// The surface-surface finder behind the generic span steps.
struct SsxMidData {
    const KV_SRF_EVAL* A;
    const KV_SRF_EVAL* B;
};

// Adapts the two-surface search to the generic finder signature; data must point to an SsxMidData
// that outlives the call.
int ssx_mid(const double* Q, const double* N, void* data, KV_FIT_SSX* sp, int* status)
{
    auto* d = static_cast<SsxMidData*>(data);
    return kv_fit_ssx_mid_pt(Q, N, d->A, d->B, sp, status);
}

// Apex, splitting plane, mid point, (lengths when asked), conic values,
// class and inner points of sp; 0 when the plane or the mid point is not
// found.
int fit_span(KV_FIT_MID_FN mid, void* data, int conic_first, KV_FIT_SSX* sp, double tol,
             int* status, bool lengths, Inner* in, KV_FIT_SHAPE_FN shape = nullptr)
{
    double Q[3], N[3];
    const int code = kv_tangent_apex(sp->P0, sp->T0, sp->P1, sp->T1, in->A, in->B);
    // The apex points are saved because kv_fit_cubic_inner_pts turns in->A and in->B into inner
    // control points in place, and the shape callback is given both sets.
    const double A0[3] = {in->A[0], in->A[1], in->A[2]}, A1[3] = {in->B[0], in->B[1], in->B[2]};
    if (!kv_fit_mid_plane(sp->P0, in->A, in->B, sp->P1, code, Q, N)) return 0;
    if (!mid(Q, N, data, sp, status)) return 0;
    // Must follow the finder, since the lengths are measured through the S it has just stored.
    if (lengths) kv_fit_span_reparam(sp);
    double a = 0.5, b = 0.5;
    int found = 0;
    // With code 1 the first value comes from the conic through S and the second stays 0.5; if that
    // fails, or for other codes, both values come from the split computation.
    if (code == 1 && kv_conic_rho_4pt(sp->P0, in->A, sp->P1, sp->S, &a)) {
        b = 0.5;
        found = 1;
    } else {
        found = kv_fit_split_params(in->A, in->B, code, Q, sp->S, tol, &a, &b);
    }
    if (conic_first)
        sp->cls = code > 0 && found ? code + 1 : (kv_fit_span_is_line(sp, tol) ? 1 : 0);
    else
        kv_fit_span_class_c(code, found, sp, tol);
    kv_fit_cubic_inner_pts(a, b, sp->P0, in->A, in->B, sp->P1, &in->w1, &in->w2);
    // Runs last, so the callback may replace the inner points and weights after the class has been
    // set.
    if (shape) shape(data, sp, code, A0, A1, in->A, in->B, &in->w1, &in->w2);
    return 1;
}

int fit_span(const KV_SRF_EVAL* A, const KV_SRF_EVAL* B, KV_FIT_SSX* sp, double tol,
             int* status, bool lengths, Inner* in)
{
    SsxMidData d{A, B};
    return fit_span(ssx_mid, &d, 0, sp, tol, status, lengths, in);
}

void set_node(KV_NODE* nd, const double* P, double w)
{
    // The coordinates are stored as given; they are not multiplied by w here.
    copy(nd->Pw, P, 3);
    nd->Pw[3] = w;
}

// 1 when the curve crosses the plane through h's S across h's Tm within
// 0.4 tol of S, searched from h's tm; the cursor is restored.  (The curve
// is tested at these points only; between them it strays further, by up to
// about a third: half the tolerance keeps the whole curve within it.)
int near_half(KV_SPLINE* bs, const KV_FIT_SSX& h, double tol)
{
    // The cursor has to survive the search, because split_in_halves takes the span to replace from
    // bs->node afterwards.
    KV_NODE* keep = bs->node;
    double t = h.tm, X[3];
    const int r = kv_x_crv_pln_newton(bs, &t, h.S, h.Tm, X, 0.01 * kv_tol_dist);
    bs->node = keep;
    return r > 0 && dist3(X, h.S) <= 0.4 * tol;
}

// Replaces the span at bs's cursor by the two fitted halves: the first
// half's inner points and its end are inserted with the knot of the
// halves' common end, the second half's inner points overwrite the span's.
// 0, or -1 when the heap fails.
int split_in_halves(KV_SPLINE* bs, const Inner* in, const KV_FIT_SSX* h1, int* status)
{
    KV_NODE* start = bs->node;
    // The old inner nodes are fetched before the insertion, which places three nodes after start.
    // The chain start, n1, n2, end becomes start, A, B, P, n1, n2, end, and n1 and n2 then serve
    // the second half.
    KV_NODE* n1 = start->next;
    KV_NODE* n2 = n1->next;
    const double* P[3] = {in[0].A, in[0].B, h1->P1};
    const double wt[3] = {in[0].w1, in[0].w2, 1.0};
    if (!kv_bs_insert_nodes(bs, start, h1->t1, 3, P, wt)) {
        *status = KV_BISP_HEAP;
        return -1;
    }
    set_node(n1, in[1].A, in[1].w1);
    set_node(n2, in[1].B, in[1].w2);
    return 0;
}

}  // namespace

KV_SPLINE* kv_fit_ssx_first_span(const KV_SRF_EVAL* A, const KV_SRF_EVAL* B, KV_FIT_SSX* sp,
                                 double tol, int* status)
{
    SsxMidData d{A, B};
    return kv_fit_first_span_by(ssx_mid, &d, 0, sp, tol, status);
}

// Builds a one-span spline on 0..t1. Null means either that the span could not be fitted or that
// the heap failed; the latter sets status to KV_BISP_HEAP.
KV_SPLINE* kv_fit_first_span_by(KV_FIT_MID_FN mid, void* data, int conic_first, KV_FIT_SSX* sp,
                                double tol, int* status, KV_FIT_SHAPE_FN shape)
{
    Inner in;
    if (!fit_span(mid, data, conic_first, sp, tol, status, true, &in, shape)) return nullptr;
    const KV_CUBIC_BEZ rec{sp->P0, in.A, in.B, sp->P1, in.w1, in.w2, sp->t0, sp->t1, 3};
    KV_SPLINE* bs = kv_bld_cubic_bez(&rec);
    if (!bs) *status = KV_BISP_HEAP;
    return bs;
}

int kv_fit_ssx_next_span(KV_SPLINE* bs, const KV_SRF_EVAL* A, const KV_SRF_EVAL* B,
                         KV_FIT_SSX* sp, double tol, int* status)
{
    SsxMidData d{A, B};
    return kv_fit_next_span_by(bs, ssx_mid, &d, 0, sp, tol, status);
}

// Appends a span to a spline with m 3 and rat 1; anything else returns 0 with status untouched.
// The fit gives a range starting at 0, which is then moved to the spline's end: a curve ending at
// 6 and a span of length 4 give 6..10 with tm = 8.
int kv_fit_next_span_by(KV_SPLINE* bs, KV_FIT_MID_FN mid, void* data, int conic_first,
                        KV_FIT_SSX* sp, double tol, int* status)
{
    if (!bs || bs->m != 3 || bs->rat != 1) return 0;
    Inner in;
    if (!fit_span(mid, data, conic_first, sp, tol, status, true, &in)) return 0;
    const double s = *bs->noden->t;
    const double len = sp->t1 - sp->t0;
    KV_NODE* last = bs->noden;
    while (last->next) last = last->next;
    const double* P[3] = {in.A, in.B, sp->P1};
    const double wt[3] = {in.w1, in.w2, 1.0};
    if (!kv_bs_insert_nodes(bs, last, s + len, 3, P, wt)) {
        *status = KV_BISP_HEAP;
        return 0;
    }
    sp->t0 = s;
    sp->tm = s + len / 2.0;
    sp->t1 = s + len;
    // The old last node is where the new span starts, so the cursor is ready for refining that
    // span.
    bs->node = last;
    return 1;
}

// Returns 1 when the present span is kept, 0 when it was replaced by two, -1 on failure. Both
// halves are fitted first, because the tests need their mid points, tm and classes.
int kv_fit_ssx_check_halves(KV_SPLINE* bs, int cls, KV_FIT_SSX* h1, KV_FIT_SSX* h2,
                            const KV_SRF_EVAL* A, const KV_SRF_EVAL* B, double tol, int* status)
{
    Inner in[2];
    if (!fit_span(A, B, h1, tol, status, false, &in[0])) return -1;
    if (!fit_span(A, B, h2, tol, status, false, &in[1])) return -1;
    KV_NODE* start = bs->node;
    KV_NODE* n1 = start->next;
    KV_NODE* n2 = n1->next;
    // When the span and both halves are straight, the inner points are laid a third of the end
    // distance along the end tangents with weight 1: ends 3 apart put them about 1 from each end.
    if (cls == 1 && h1->cls == 1 && h2->cls == 1) {
        const double L = dist3(h1->P0, h2->P1) * kThird;
        double X[3], Y[3];
        for (int i = 0; i < 3; ++i) {
            X[i] = h1->P0[i] + L * h1->T0[i];
            Y[i] = h2->P1[i] - L * h2->T1[i];
        }
        set_node(n1, X, 1.0);
        set_node(n2, Y, 1.0);
        return 1;
    }
    // Class 0 never reaches the distance test, so such a span is split each time until its class
    // changes or the depth runs out.
    if (cls > 1 && near_half(bs, *h1, tol) && near_half(bs, *h2, tol)) return 1;
    return split_in_halves(bs, in, h1, status);
}

// Same scheme with the caller's finder and acceptance test. keep must leave bs->node on the span's
// start, since the split reads it next.
int kv_fit_halves_by(KV_SPLINE* bs, KV_FIT_MID_FN mid, void* data, KV_FIT_SSX* h1, KV_FIT_SSX* h2,
                     double tol, int* status,
                     int (*keep)(KV_SPLINE* bs, const KV_FIT_SSX* h1, const KV_FIT_SSX* h2,
                                 double tol),
                     KV_FIT_SHAPE_FN shape)
{
    Inner in[2];
    if (!fit_span(mid, data, 0, h1, tol, status, false, &in[0], shape)) return -1;
    if (!fit_span(mid, data, 0, h2, tol, status, false, &in[1], shape)) return -1;
    if (keep(bs, h1, h2, tol)) return 1;
    return split_in_halves(bs, in, h1, status);
}

// Returns 1 when the whole span is accepted and 0 on a failure or at the depth limit; splits made
// before a failure stay in the spline. h1 and h2 come back from the check with their mid data
// filled, which lets the next level halve them.
int kv_fit_ssx_refine(int depth, KV_SPLINE* bs, const KV_SRF_EVAL* A, const KV_SRF_EVAL* B,
                      double tol, KV_FIT_SSX* sp, int* status)
{
    if (depth >= kMaxDepth) return 0;
    KV_FIT_SSX h1, h2;
    kv_fit_ssx_halve_span(sp, &h1, &h2);
    KV_NODE* start = bs->node;
    const int r = kv_fit_ssx_check_halves(bs, sp->cls, &h1, &h2, A, B, tol, status);
    if (r < 0) return 0;
    if (r > 0) return 1;
    // The common node of the halves is three links on, after the first half's two inner nodes. It
    // is fetched now because refining the first half may insert more nodes before it.
    KV_NODE* mid = start->next->next->next;
    bs->node = start;
    if (!kv_fit_ssx_refine(depth + 1, bs, A, B, tol, &h1, status)) return 0;
    bs->node = mid;
    return kv_fit_ssx_refine(depth + 1, bs, A, B, tol, &h2, status);
}
