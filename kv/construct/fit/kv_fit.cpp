// kv_fit.cpp: fitting cubics to a tolerance.
#include "kv/construct/fit/kv_fit.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/fit/kv_interp.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/curve/kv_cub_sys.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"

namespace {

// Fits cubic splines to points within a tolerance, projects points onto splines, and refits a
// spline from its own samples. A fit first interpolates the points, then starts a coarse spline on
// uniform knots and halves the spans that stray from the interpolant until they pass or the
// interpolant is no larger, in which case it is returned instead. The refit samples a spline, fits
// the samples and tests the source between them by projection, doubling the density if needed.
// Evaluation relies on the spline's current node, which is moved as a side effect.
double d2(const double* a, const double* b, int d)
{
    double s = 0.0;
    for (int j = 0; j < d; ++j) s += (a[j] - b[j]) * (a[j] - b[j]);
    return s;
}

// Point and derivatives at t (searching the span first); false on failure.
bool eval2(KV_SPLINE* bs, double t, double* P, double* D1, double* D2)
{
    kv_bs_find_node(t, bs);
    return kv_eval_bs_d2(t, bs, P, D1, D2) >= 0;
}

int interior_knots(int n, bool periodic)
{
    // The periodic fit starts with at least three spans, the open one with at least two.
    if (n <= 10) return periodic ? 2 : 1;
    if (n <= 100) return 3;
    if (n <= 1000) return 7;
    return 15;
}

// Failing spans of one pass: their midpoints and working points.
struct SPLIT {
    double mid;
    KV_CPOINT* after;
};

// The refinement loop shared by the open and the periodic fit.  F has its
// knots, end control points (open) and working chain; returns the fit, I
// itself (F freed) or null (both freed) when the heap fails.
KV_SPLINE* refine(KV_SPLINE* F, KV_SPLINE* I, KV_CP_LIST* work, double tol, bool periodic, int* e)
{
    // Takes over F and I: on each way out, one of them is returned and the other freed, or both
    // are freed. The chain in work remains the caller's.
    const int d = I->dim;
    KV_SPLINE* span = nullptr;
    for (;;) {
        int st = 0;
        F->node = F->node0;
        // Solves for the control points on the present knots; this is repeated after each round of
        // insertions, as new knots move the whole curve.
        const int r = periodic ? kv_bs_per_cub_cps(F, work->cp1, &st)
                               : kv_cub_solve(F, F->n - 1, work->cp1->next, 1, 1, &st);
        if (r != 0) break;
        if (st) *e = 2;
        // One pass: test every span, remember the failures.
        KV_SCRATCH<32, SPLIT> splits(static_cast<size_t>(F->n));
        if (!splits.data()) break;
        int nsplit = 0;
        bool ok = true;
        // The chain holds one point per knot, so w walks in step with the knots and marks the
        // point at each span's start.
        KV_CPOINT* w = work->cp1;
        for (KV_NODE* x = F->node0; x != F->noden && ok; x = x->next, w = w->next) {
            // A span of zero length has nothing to test; w still advances with it.
            if (!(*x->next->t > *x->t)) continue;
            F->node = x;
            span = kv_bs_span_to_bez(F, span);
            if (!span) {
                ok = false;
                break;
            }
            const int near = kv_bez_near_bs(span, I, tol);
            if (near < 0) {
                ok = false;  // an untested span must not pass as a finer fit
                break;
            }
            if (near == 0) splits.data()[nsplit++] = {0.5 * (*x->t + *x->next->t), w};
        }
        if (!ok) break;
        if (nsplit == 0) {
            kv_bez_free(&span);
            F->node = F->node0;
            if (!periodic) kv_bs_set_form(F);
            if (kv_bs_set_box(F) != 0) {
                kv_bs_free(&F);
                kv_bs_free(&I);
                return nullptr;
            }
            kv_bs_free(&I);
            return F;
        }
        int added = 0;
        // Splitting waits until all spans are tested, because inserting knots during the walk
        // would change the spline being tested.
        for (int i = 0; i < nsplit && ok; ++i) {
            const SPLIT& s = splits.data()[i];
            KV_CPOINT* p = kv_cpt_insert(s.after->next, s.after, 1, d);
            if (!p) {
                ok = false;
                break;
            }
            const int k = periodic ? kv_bs_insert_knot_per(s.mid, 1, F, kv_tol_rel)
                                   : kv_bs_insert_knot(s.mid, 1, F, kv_tol_rel);
            if (k < 0 || kv_eval1_0(s.mid, I, p->P) < 0) ok = false;
            // Without a new knot, the point just added must go too, or chain and knots would no
            // longer match one to one.
            if (k <= 0) {
                kv_cpoint_free(&p, d);
                continue;
            }
            ++work->n;
            ++added;
        }
        if (!ok) break;
        // Nothing could be split, or the fit needs the interpolant's spans.
        if (added == 0 || F->n >= I->n) {
            kv_bez_free(&span);
            kv_bs_free(&F);
            return I;
        }
    }
    kv_bez_free(&span);
    kv_bs_free(&F);
    kv_bs_free(&I);
    return nullptr;
}

// A working chain of k + 2 points: first and last given, I at i h between.
KV_CP_LIST* working_list(KV_SPLINE* I, int k, double t0, double h, const double* first,
                         const double* last)
{
    KV_CP_LIST* w = kv_bld_cp_list(nullptr, nullptr, k + 2, I->dim);
    if (!w) return nullptr;
    KV_CPOINT* c = w->cp1;
    for (int j = 0; j < I->dim; ++j) c->P[j] = first[j];
    c = c->next;
    // Only the k inner points come from I; the ends are copied exactly so that rounding in the
    // evaluation cannot shift them.
    for (int i = 1; i <= k; ++i, c = c->next) {
        if (kv_eval1_0(t0 + i * h, I, c->P) < 0) {
            kv_cp_list_free(&w);
            return nullptr;
        }
    }
    for (int j = 0; j < I->dim; ++j) c->P[j] = last[j];
    return w;
}

}  // namespace

int kv_crv_pt_proj(KV_SPLINE* bs, const double* t0, double tol, const double* X, KV_PROJ* res)
{
    if (!bs || !X || !res || !bs->node0 || !bs->noden || !(tol > 0.0)) return 0;
    const int d = bs->dim;
    const double a = *bs->node0->t, b = *bs->noden->t;
    KV_SCRATCH<12> work(3 * static_cast<size_t>(d));
    if (!work.data()) return 0;
    double* P = work.data();
    double* D1 = P + d;
    double* D2 = D1 + d;
    double best_t = a, best = -1.0;
    // Records the nearest point seen so far, so the result is never worse than the best sample
    // even if an iteration wanders off.
    auto consider = [&](double t) {
        if (!eval2(bs, t, P, D1, D2)) return false;
        const double s = d2(P, X, d);
        if (best < 0.0 || s < best) best = s, best_t = t;
        return true;
    };
    // Start values: the caller's, and the nearest of nine samples.
    double starts[2] = {t0 ? std::fmin(b, std::fmax(a, *t0)) : a, a};
    // Four intervals per span, and at least eight: a curve of five spans gets 21 samples. The
    // dense scan is what lets Newton start near the global minimum and not just a local one.
    const int ns = 4 * (kv_bs_nspans(bs) > 2 ? kv_bs_nspans(bs) : 2);
    for (int i = 0; i <= ns; ++i)
        if (!consider(a + (b - a) * i / ns)) return 0;
    starts[1] = best_t;
    // Steps are iterated down to about 1e-12 of the domain length, or to tol if that is smaller.
    const double step_tol = tol * (b - a) > 0.0 ? std::fmin(tol, 1e-12 * (b - a) + 1e-300) : tol;
    for (double t : starts) {
        for (int it = 0; it < 50; ++it) {
            if (!eval2(bs, t, P, D1, D2)) return 0;
            double f = 0.0, g = 0.0;
            for (int j = 0; j < d; ++j) {
                // f and g are the first and second derivatives of half the squared distance, (P -
                // X) . C' and |C'|^2 + (P - X) . C''; the Newton step is f / g.
                f += (P[j] - X[j]) * D1[j];
                g += D1[j] * D1[j] + (P[j] - X[j]) * D2[j];
            }
            const double s = d2(P, X, d);
            if (best < 0.0 || s < best) best = s, best_t = t;
            // Where the distance is not convex the step would head for a maximum, so this start is
            // given up and the best value so far stands.
            if (g <= 0.0) break;
            // Closed curves wrap round their seam; open ones stop at an end.
            double tn = t - f / g;
            if (bs->form >= 1 && b > a) {
                // On the domain 0 to 1, a step to 1.2 continues at 0.2. At most one period is
                // taken off or added, and the clamp below catches larger steps.
                if (tn < a) tn += b - a;
                if (tn > b) tn -= b - a;
            }
            tn = std::fmin(b, std::fmax(a, tn));
            if (std::fabs(tn - t) <= step_tol) {
                t = tn;
                if (!consider(t)) return 0;
                break;
            }
            t = tn;
        }
        if (!consider(t)) return 0;
    }
    res->t = best_t;
    res->d2 = best;
    if (res->P) {
        // The scratch point belongs to the last trial, which need not be the best one, so the
        // point is evaluated again.
        if (!eval2(bs, best_t, P, D1, D2)) return 0;
        for (int j = 0; j < d; ++j) res->P[j] = P[j];
    }
    return 1;
}

int kv_bez_near_bs(KV_SPLINE* span, KV_SPLINE* ref, double tol)
{
    if (!span || !ref || !span->node0 || !span->noden || !ref->node0) return 0;
    const double ta = *span->node0->t, tb = *span->noden->t;
    kv_bs_find_node(ta, ref);
    // Reference knots after ta's node up to tb, by index from 1.
    int d = 0;
    for (KV_NODE* x = ref->node; x != ref->noden && x->next && *x->next->t <= tb; x = x->next) ++d;
    int e = 1;
    while (e <= d) e *= 2;
    // No reference knot lies beyond the first node up to tb, so there is nothing to compare and
    // the span passes.
    if (e / 2 == 0) return 1;
    KV_SCRATCH<64> kn(static_cast<size_t>(d) + 1);
    KV_SCRATCH<12> work(2 * static_cast<size_t>(ref->dim) + span->dim);
    if (!kn.data() || !work.data()) return -1;
    KV_NODE* x = ref->node;
    for (int i = 0; i <= d; ++i, x = x->next) kn.data()[i] = *x->t;
    double* R = work.data();
    double* D = R + ref->dim;
    KV_PROJ pr = {0.0, 0.0, nullptr};
    // Visits the knots coarse to fine so that a bad span is likely found early: for d = 5, e is 8
    // and the order is 4, 2, 1, 3, 5.
    for (int s = e; s >= 2; s /= 2) {
        for (int i = s / 2; i <= d; i += s) {
            const double u = kn.data()[i];
            kv_bs_find_node(u, ref);
            if (kv_eval_bs_d1(u, ref, R, D) < 0) return -1;
            double dd = 0.0;
            for (int j = 0; j < ref->dim; ++j) dd += D[j] * D[j];
            // A reference point with zero derivative counts as too far, which makes the caller
            // split the span.
            if (dd == 0.0) return 0;
            // The projection refuses a tolerance that is not positive; that is reported as "not
            // near", while a failure with a proper tolerance is an error.
            if (kv_crv_pt_proj(span, &u, tol, R, &pr) < 1) return tol > 0.0 ? -1 : 0;
            if (!(pr.d2 < tol * tol)) return 0;
        }
    }
    return 1;
}

KV_SPLINE* kv_bs_fit_pts(KV_CP_LIST* pts, double tol, const double* T0, int k0, const double* T1,
                         int k1, int param, int* err)
{
    int e = 0;
    if (err) *err = 0;
    if (!pts || pts->n < 2 || !pts->cp1 || !pts->cpn) return nullptr;
    int ie = 0;
    KV_SPLINE* I = kv_bs_interp_cub(pts, T0, k0, T1, k1, param, &ie);
    if (ie) e = 1;
    if (err) *err = e;
    if (!I) return nullptr;
    const int d = I->dim;
    KV_SCRATCH<12> tv(2 * static_cast<size_t>(d));
    if (!tv.data()) {
        kv_bs_free(&I);
        return nullptr;
    }
    double* Ts = tv.data();
    double* Te = Ts + d;
    // End directions are read from the interpolant's first and last control point pairs, so they
    // hold whether the tangents were given or estimated.
    KV_NODE* last = I->noden->next->next;
    double ls = 0.0, le = 0.0;
    for (int j = 0; j < d; ++j) {
        Ts[j] = I->node0->next->Pw[j] - I->node0->Pw[j];
        Te[j] = last->Pw[j] - last->prev->Pw[j];
        ls += Ts[j] * Ts[j], le += Te[j] * Te[j];
    }
    // Coinciding end control points give no direction to hold the fit to.
    if (ls == 0.0 || le == 0.0) {
        kv_bs_free(&I);
        if (err) *err = 3;
        return nullptr;
    }
    ls = std::sqrt(ls), le = std::sqrt(le);
    for (int j = 0; j < d; ++j) Ts[j] /= ls, Te[j] /= le;
    const int k = interior_knots(pts->n, false);
    // The interpolant already has no more spans than the coarse start would, so refining could
    // gain nothing.
    if (k + 1 >= I->n) return I;
    const double tend = *I->noden->t, h = tend / (k + 1);
    KV_CP_LIST* work = working_list(I, k, 0.0, h, pts->cp1->P, pts->cpn->P);
    KV_SPLINE* F =
        work ? kv_bld_bs_knots(d, nullptr, nullptr, KV_BS_GENERAL, 3, k + 1, 0, 0, 1) : nullptr;
    if (!F) {
        kv_cp_list_free(&work);
        kv_bs_free(&I);
        return nullptr;
    }
    KV_NODE* x = F->node0;
    // The last knot is set to tend itself, since (k + 1) * h may differ from it by rounding. With
    // tend 10 and k 3, the knots are 0, 2.5, 5, 7.5 and 10.
    for (int i = 0; i <= k + 1; ++i, x = x->next) *x->t = i == k + 1 ? tend : i * h;
    kv_bs_set_end_tangents3(F, pts->cp1->P, Ts, pts->cpn->P, Te);
    KV_SPLINE* r = refine(F, I, work, tol, false, &e);
    kv_cp_list_free(&work);
    if (err) *err = e;
    return r;
}

KV_SPLINE* kv_bs_fit_pts_per(KV_CP_LIST* pts, double tol, int param, int* err)
{
    int e = 0;
    if (err) *err = 0;
    if (!pts || pts->n < 4 || !pts->cp1) return nullptr;
    int ie = 0;
    KV_SPLINE* I = kv_bs_interp_cub_per(pts, param, &ie);
    if (ie) e = 1;
    if (err) *err = e;
    if (!I) return nullptr;
    const int d = I->dim;
    const int k = interior_knots(pts->n, true);
    if (k + 1 >= I->n) return I;
    const double t0 = *I->node0->t, t1 = *I->noden->t, h = (t1 - t0) / (k + 1);
    // The chain starts and ends with the same point, which closes the curve.
    KV_CP_LIST* work = working_list(I, k, t0, h, pts->cp1->P, pts->cp1->P);
    KV_SPLINE* F =
        work ? kv_bld_bs_knots(d, nullptr, nullptr, KV_BS_GENERAL, 3, k + 1, 0, 2, 1) : nullptr;
    if (!F) {
        kv_cp_list_free(&work);
        kv_bs_free(&I);
        return nullptr;
    }
    // Counting starts two nodes before node0, so the spacing h carries on outside the domain: with
    // t0 = 0 and h = 2.5 the first two knots are -5 and -2.5.
    int i = -2;
    for (KV_NODE* x = kv_bs_first_node(F); x; x = x->next, ++i)
        *x->t = x == F->node0 ? t0 : x == F->noden ? t1 : t0 + i * h;
    KV_SPLINE* r = refine(F, I, work, tol, true, &e);
    kv_cp_list_free(&work);
    if (err) *err = e;
    return r;
}

int kv_refit_samples(double tol)
{
    if (!(tol > 0.0)) return 0;
    if (tol > 0.1) return 17;
    if (tol < 0.0001) return 1025;
    // Between the two limits the count follows the tolerance: 0.01 gives 50 samples.
    return static_cast<int>(0.5 / tol);
}

namespace {

// Chord parameters of the sample list as the interpolation gives them.
void chord_params(KV_CP_LIST* l, double* u)
{
    u[0] = 0.0;
    int i = 1;
    // Equal neighbours still advance by kv_tol_dist, so the parameters increase strictly.
    for (KV_CPOINT* c = l->cp1; c && c->next; c = c->next, ++i)
        u[i] = u[i - 1] + std::fmax(kv_tol_dist, std::sqrt(d2(c->P, c->next->P, l->dim)));
}

}  // namespace

KV_SPLINE* kv_bs_refit(KV_SPLINE* bs, double tol, int* err)
{
    if (err) *err = 0;
    if (!bs || !(tol > 0.0) || !bs->node0 || !bs->noden) return nullptr;
    const int d = bs->dim;
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    int N = kv_refit_samples(tol);
    const int per_span = 4 * kv_bs_nspans(bs) + 1;
    // At least four sample intervals per source span on average, however loose the tolerance.
    if (N < per_span) N = per_span;
    KV_SCRATCH<12> work(2 * static_cast<size_t>(d));
    if (!work.data()) return nullptr;
    for (int round = 0; round < 6; ++round) {
        KV_CP_LIST* l = kv_bld_cp_list(nullptr, nullptr, 0, d);
        if (!l) return nullptr;
        // Parameters of the kept samples, for the check between them.
        KV_SCRATCH<64> sp(static_cast<size_t>(N));
        if (!sp.data()) {
            kv_cp_list_free(&l);
            return nullptr;
        }
        int kept = 0;
        for (int i = 0; i < N; ++i) {
            const double s = N > 1 ? std::fmin(1.0, static_cast<double>(i) / (N - 1)) : 0.0;
            const double t = std::fmin(t1, std::fmax(t0, (1 - s) * t0 + s * t1));
            if (kv_eval1_0(t, bs, work.data()) < 0) {
                kv_cp_list_free(&l);
                return nullptr;
            }
            // Samples that coincide with the one before are dropped. sp records just the kept
            // ones, so its entries stay in step with the list.
            if (l->cpn && d2(l->cpn->P, work.data(), d) <= kv_tol_tiny) continue;
            if (kv_cp_list_append(l, work.data(), d) != 0) {
                kv_cp_list_free(&l);
                return nullptr;
            }
            sp.data()[kept++] = t;
        }
        KV_SPLINE* r = nullptr;
        int fe = 0;
        if (l->n >= 3) {
            r = bs->form == 0 ? kv_bs_fit_pts(l, tol, nullptr, 0, nullptr, 0, 0, &fe)
                              : kv_bs_fit_pts_per(l, tol, 0, &fe);
        } else if (l->n == 2) {
            r = kv_bs_line(l->cp1->P, l->cpn->P, d);
        } else {
            // A single point remains when the curve has collapsed; there is nothing to fit.
            kv_cp_list_free(&l);
            if (err) *err = 1;
            return nullptr;
        }
        if (!r) {
            kv_cp_list_free(&l);
            if (err) *err = fe ? 2 : 0;
            return nullptr;
        }
        if (err) *err = fe ? 2 : 0;
        // Check the source between the samples against the result.
        bool strays = false;
        if (l->n >= 3) {
            KV_SCRATCH<64> u(static_cast<size_t>(l->n));
            if (!u.data()) {
                kv_cp_list_free(&l);
                kv_bs_free(&r);
                return nullptr;
            }
            chord_params(l, u.data());
            // Maps the chord parameters onto the result's own range, giving each projection a
            // start value close to its answer.
            const double scale = (*r->noden->t - *r->node0->t) / u.data()[l->n - 1];
            KV_PROJ pr = {0.0, 0.0, nullptr};
            for (int i = 0; i + 1 < kept && !strays; ++i) {
                const double tm = 0.5 * (sp.data()[i] + sp.data()[i + 1]);
                const double um = *r->node0->t + 0.5 * (u.data()[i] + u.data()[i + 1]) * scale;
                // A check that cannot be made fails the refit: an unchecked
                // result would differ from the one a finished check gives.
                if (kv_eval1_0(tm, bs, work.data()) < 0 ||
                    kv_crv_pt_proj(r, &um, tol, work.data(), &pr) < 1) {
                    kv_cp_list_free(&l);
                    kv_bs_free(&r);
                    if (err) *err = 0;
                    return nullptr;
                }
                // One stray midpoint is enough to discard this round.
                if (pr.d2 > tol * tol) strays = true;
            }
        }
        kv_cp_list_free(&l);
        // The sixth round's fit is handed back even if a midpoint strays.
        if (!strays || round == 5) return r;
        kv_bs_free(&r);
        // Halves each interval and keeps the old sample positions: 17 becomes 33, then 65.
        N = 2 * N - 1;
    }
    return nullptr;
}
