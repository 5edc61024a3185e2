// kv_srf_approx.cpp: least-squares bicubic approximations of evaluated
// surfaces with automatic knot refinement.
#include "kv/construct/surface/kv_srf_approx.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kv/construct/fit/kv_hermite.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/construct/surface/kv_srf_net.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/eval/locate/kv_pt_to_srf.h"
#include "kv/eval/surface/kv_snode_knot.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/surface/kv_srf_setup.h"

namespace {

// Parameter distance within which two knots count as one. It also keeps the base's interior knots
// from landing on the ends of the domain.
constexpr double kKnotTol = 1e-10;
// Degree of a new skeleton in both directions, and so also the length of its end knot runs and the
// cap on a knot's multiplicity.
constexpr int kDeg = 3;

// Clears the caller's pointer as well as deleting. The refinement loop relies on this: a null
// approx makes the next skeleton start again from the base.
void free_approx_srf(KV_SURFACE** s)
{
    if (*s) kv_delete(reinterpret_cast<KV_OB**>(s));
    *s = nullptr;
}

void free_approx_bs(KV_SPLINE** bs)
{
    if (*bs) kv_delete(reinterpret_cast<KV_OB**>(bs));
    *bs = nullptr;
}

// Inserts t with multiplicity mult (capped at the degree, counting a knot
// already within kKnotTol) into the sorted knot list.
void add_knot(std::vector<double>& k, double t, int mult)
{
    int have = 0;
    for (double x : k)
        if (std::fabs(x - t) <= kKnotTol) {
            // Takes over the stored value, so that the copies inserted below are exactly equal to
            // the knot already there and form one run, with no tiny span between them.
            t = x;
            ++have;
        }
    // Zero or negative when enough copies exist, and then nothing is inserted. With mult 2 and one
    // copy present, one more goes in.
    const int add = std::min(mult, kDeg) - have;
    for (int i = 0; i < add; ++i) k.insert(std::upper_bound(k.begin(), k.end(), t), t);
}

// k evenly spaced knots into every span of non-zero length.
void split_spans(std::vector<double>& k, int count)
{
    if (count < 1) return;
    std::vector<double> out;
    for (size_t i = 0; i < k.size(); ++i) {
        out.push_back(k[i]);
        // Repeated knots have no length between them and are only copied, so multiplicities
        // survive. A span from 0 to 1 with count 3 gains 0.25, 0.5 and 0.75.
        if (i + 1 < k.size() && k[i + 1] > k[i])
            for (int j = 1; j <= count; ++j)
                out.push_back(k[i] + j * (k[i + 1] - k[i]) / (count + 1));
    }
    k.swap(out);
}

// The stored knots (n + 2m - 1) of the approximation in one direction.
std::vector<double> skeleton_knots(KV_SURFACE* base, KV_SURFACE* approx, bool in_u, int c,
                                   int cnt, double lo, double hi)
{
    std::vector<double> k;
    const int p = in_u ? base->mu : base->mv;
    if (approx) {
        // The interior knots kept; the ends take the base's domain.
        const std::vector<double> old = kv_srf_knot_array(approx, in_u);
        const int m = in_u ? approx->mu : approx->mv;
        const int n = in_u ? approx->nu : approx->nv;
        for (int i = 0; i < m; ++i) k.push_back(lo);
        // The n - 1 interior knots follow the m leading ones. With m = 3 and n = 2 there are 7
        // stored knots and index 3 is the only interior one.
        for (int i = m; i < m + n - 1; ++i) k.push_back(old[static_cast<size_t>(i)]);
        for (int i = 0; i < m; ++i) k.push_back(hi);
    } else {
        // Without an approximation the list starts as a single cubic span, three knots at each
        // end, and the base's interior knots are added to it.
        for (int i = 0; i < kDeg; ++i) k.push_back(lo);
        for (int i = 0; i < kDeg; ++i) k.push_back(hi);
        // An explicit count c skips the base's interior knots, so the spans then come only from
        // the even division below.
        if (c <= 0) {
            KV_SNODE* x = base->node0;
            const int n = in_u ? base->nu : base->nv;
            for (int i = 0; i < n && x; ++i) {
                KV_SNODE* nx = kv_sn_next(x, in_u);
                if (!nx) break;
                // a run's last node, inside the domain
                if (i + 1 < n && kv_sn_knot(nx, in_u) != kv_sn_knot(x, in_u)) {
                    const double t = *kv_sn_knot(nx, in_u);
                    // The multiplicity is lowered along with the degree. For a cubic base a single
                    // or double knot becomes single and a triple one becomes double; for degree 5
                    // a triple knot gives max(1, 0) = 1.
                    if (t > lo + kKnotTol && t < hi - kKnotTol)
                        add_knot(k, t, std::max(1, kv_snode_knot_mult(nx, in_u ? 0 : 1) - p + 2));
                }
                x = nx;
            }
        }
    }
    // When neither c nor cnt asks for knots, the base's degree decides: degree 5 puts 2 knots in
    // every span, while degree 3 or less gives zero or a negative count, which split_spans
    // ignores.
    int extra = c > 0 ? c - 1 : cnt;
    if (extra < 1) extra = p - 3;
    split_spans(k, extra);
    return k;
}

// The sample values of one direction from the iso-curve's knots: each
// span's start and B inner values (p + 2 on the end spans, p inside),
// closed by the last knot.
std::vector<double> sample_values(KV_SPLINE* bs)
{
    std::vector<double> ts;
    std::vector<double> brk;
    KV_NODE* x = bs->node0;
    // Only increasing values are kept, so a multiple knot yields one break and no zero-length span
    // is sampled.
    for (int i = 0; i <= bs->n && x; ++i, x = x->next)
        if (brk.empty() || *x->t > brk.back()) brk.push_back(*x->t);
    const int p = bs->m;
    const size_t s = brk.size() - 1;
    for (size_t i = 0; i < s; ++i) {
        const double a = brk[i], b = brk[i + 1];
        // The end spans are sampled more densely. A cubic with three spans gets 6 + 4 + 6 + 1 = 17
        // values for its 6 control points, which leaves the least-squares fit overdetermined as
        // long as few evaluations fail.
        const int B = (i == 0 || i + 1 == s) ? p + 2 : p;
        ts.push_back(a);
        for (int j = 1; j <= B; ++j) ts.push_back(a + j * (b - a) / (B + 1));
    }
    ts.push_back(brk.back());
    return ts;
}

// Control points of a non-rational spline into (from) a flat array.
void bs_points_out(KV_SPLINE* bs, double* out)
{
    KV_NODE* x = bs->node0;
    for (int i = 0; i < bs->n + bs->m && x; ++i, x = x->next)
        for (int c = 0; c < 3; ++c) out[3 * i + c] = x->Pw[c];
}

void bs_point_set(KV_SPLINE* bs, int index, const double* P)
{
    KV_NODE* x = bs->node0;
    for (int i = 0; i < index && x; ++i) x = x->next;
    if (x)
        for (int c = 0; c < 3; ++c) x->Pw[c] = P[c];
}

}  // namespace

int kv_srf_offset_eval(double u, double v, const KV_SRF_FUNC* f, double* P)
{
    if (f->kind == 1) {
        kv_eval2_0(u, v, (KV_OB*)f->srf, P);
        return 0;
    }
    double S[3], N[3];
    const int r = kv_srf_pt_normal(u, v, (KV_OB*)f->srf, 1, S, N);
    double x = 1.0;
    if (f->kind == 2) {
        if (r != 0) return 1;
    } else {
        // A positive result, a degenerate normal, is let through here, unlike for kind 2; only a
        // negative one stops the evaluation.
        if (r < 0) return 1;
        double Q[4] = {0, 0, 0, 0};
        const int q = kv_eval2_0(u, v, (KV_OB*)f->srf2, Q);
        if (q != 0) return q;
        x = Q[0];
    }
    // The signed distance is d times x, with x left at 1 for kind 2. With d = 0.5 and x = 2 the
    // point moves by 1 along N.
    for (int c = 0; c < 3; ++c) P[c] = S[c] + f->d * x * N[c];
    return 0;
}

KV_SURFACE* kv_srf_approx_skeleton(KV_SURFACE* base, KV_SURFACE* approx, int cu, int cv, int cnt_u,
                                   int cnt_v)
{
    double dom[4];
    if (!base || kv_domain((KV_OB*)base, dom) != 0) return nullptr;
    const std::vector<double> ku = skeleton_knots(base, approx, true, cu, cnt_u, dom[0], dom[2]);
    const std::vector<double> kv = skeleton_knots(base, approx, false, cv, cnt_v, dom[1], dom[3]);
    // Inverts the stored count n + 2m - 1: 6 knots give one span, 7 give two. Each direction then
    // has n + 3 control points.
    const int nu = static_cast<int>(ku.size()) - 2 * kDeg + 1;
    const int nv = static_cast<int>(kv.size()) - 2 * kDeg + 1;
    const std::vector<double> net(static_cast<size_t>(nu + kDeg) * (nv + kDeg) * 3, 0.0);
    int st = -1;
    KV_SURFACE* s = kv_bld_srf_data(kDeg, nu, ku.data(), kDeg, nv, kv.data(), 0, 0, net.data(), 3,
                                    0, &st);
    if (!s) return nullptr;
    if (!approx) return s;
    // The new content moves into the existing object, so a caller's pointer to approx stays valid
    // through every refinement.
    kv_srf_take_content(approx, &s);
    return approx;
}

void kv_srf_approx_fit(KV_SRF_EVAL_FN eval, const KV_SRF_FUNC* f, KV_SURFACE* srf, int* err)
{
    *err = 0;
    double dom[4];
    kv_domain((KV_OB*)srf, dom);
    // The two iso-curves serve as workspaces: they supply the knots of each direction, and their
    // control points are overwritten by every fit.
    KV_SPLINE* ubs = kv_srf_iso_bs_v(dom[1], srf, nullptr);
    KV_SPLINE* vbs = kv_srf_iso_bs_u(dom[0], srf, nullptr);
    if (!ubs || !vbs) {
        free_approx_bs(&ubs);
        free_approx_bs(&vbs);
        *err = -1;
        return;
    }
    const std::vector<double> us = sample_values(ubs), vs = sample_values(vbs);
    const int ncu = ubs->n + ubs->m, ncv = vbs->n + vbs->m;
    const bool pin_u = kv_srf_clamped_u(srf) != 0, pin_v = kv_srf_clamped_v(srf) != 0;
    bool pin_v0 = pin_v, pin_v1 = pin_v;

    // u pass: one row of control points per kept v value.
    std::vector<double> rows, kept_v;
    // Sized once for a full row, because ptr keeps addresses into it; growing it inside the loop
    // would leave them dangling.
    std::vector<double> pts(us.size() * 3), pars;
    std::vector<const double*> ptr;
    for (size_t i = 0; i < vs.size(); ++i) {
        pars.clear();
        ptr.clear();
        bool first_ok = true, last_ok = true;
        for (size_t k = 0; k < us.size(); ++k) {
            double* P = &pts[3 * k];
            if (eval(us[k], vs[i], f, P) != 0) {
                // A failed end sample must release the pin at that end, or the next good sample,
                // which lies inside the domain, would be fixed as the end point.
                if (k == 0) first_ok = false;
                if (k + 1 == us.size()) last_ok = false;
                continue;
            }
            pars.push_back(us[k]);
            ptr.push_back(P);
        }
        // Starts non-zero so that a row without a single good sample is treated as a failed fit
        // and dropped.
        int fe = 2;
        if (!ptr.empty()) {
            const int f0 = pin_u && first_ok ? 1 : 0, f1 = pin_u && last_ok ? 1 : 0;
            if (f0) bs_point_set(ubs, 0, ptr.front());
            if (f1) bs_point_set(ubs, ncu - 1, ptr.back());
            kv_bs_lsq_fit(ubs, static_cast<int>(ptr.size()), pars.data(), ptr.data(), f0, f1, &fe);
        }
        if (fe < 0) {
            *err = -1;
            break;
        }
        if (fe != 0) {
            // Losing the first or last row means the outermost kept row is no longer on the
            // boundary, so the v pass must not pin its end point to it.
            if (i == 0) pin_v0 = false;
            if (i + 1 == vs.size()) pin_v1 = false;
            continue;
        }
        const size_t at = rows.size();
        rows.resize(at + static_cast<size_t>(ncu) * 3);
        bs_points_out(ubs, &rows[at]);
        kept_v.push_back(vs[i]);
    }

    // v pass: column k from the k-th control point of every kept row.
    const size_t nrow = *err < 0 ? 0 : kept_v.size();
    std::vector<const double*> col(nrow);
    std::vector<double> out(static_cast<size_t>(ncv) * 3);
    KV_SNODE* top = srf->node0;
    for (int k = 0; k < ncu && top && *err >= 0; ++k, top = top->unext) {
        // Addresses into rows are taken only now that it has stopped growing. With ncu = 4, row 2
        // and column 1 start at double (2 * 4 + 1) * 3 = 27.
        for (size_t r = 0; r < nrow; ++r) col[r] = &rows[(r * ncu + k) * 3];
        int fe = 2;
        if (nrow > 0) {
            const int f0 = pin_v0 ? 1 : 0, f1 = pin_v1 ? 1 : 0;
            if (f0) bs_point_set(vbs, 0, col.front());
            if (f1) bs_point_set(vbs, ncv - 1, col.back());
            kv_bs_lsq_fit(vbs, static_cast<int>(nrow), kept_v.data(), col.data(), f0, f1, &fe);
        }
        // A failed column keeps the points it had, and the remaining columns are still fitted
        // unless the failure is negative, which ends the loop.
        if (fe != 0) {
            *err = fe < 0 ? -1 : 1;
            continue;
        }
        bs_points_out(vbs, out.data());
        KV_SNODE* x = top;
        for (int j = 0; j < ncv && x; ++j, x = x->vnext)
            for (int c = 0; c < 3; ++c) x->Pw[c] = out[3 * static_cast<size_t>(j) + c];
    }
    free_approx_bs(&ubs);
    free_approx_bs(&vbs);
    kv_srf_set_poles(srf);
    kv_srf_set_forms(srf);
    // Runs after the points are stored, since the box depends on them.
    kv_srf_set_box(srf);
}

void kv_srf_approx_error(const KV_SRF_FUNC* f, KV_SURFACE* srf, double* max_err, double* mean_err,
                         double* u_max, double* v_max, int* count)
{
    *max_err = 0;
    *mean_err = 0;
    *count = 0;
    double dom[4];
    if (kv_domain((KV_OB*)srf, dom) != 0) return;
    *u_max = dom[0];
    *v_max = dom[1];
    int g = srf->nu * srf->mu + 1, h = srf->nv * srf->mv + 1;
    while (g * h > 1000 && (g > srf->mu || h > srf->mv)) {
        // Scales both step counts towards a product of 1000, keeping their ratio. For 61 by 61 the
        // factor is about 0.519 and both become 31. Using 1000.5 keeps the factor below 1 for any
        // product above 1000, so each pass shrinks the grid until the lower limits hold.
        const double s = std::sqrt(1000.5 / (static_cast<double>(g) * h));
        g = std::max(srf->mu, static_cast<int>(g * s));
        h = std::max(srf->mv, static_cast<int>(h * s));
    }
    double du = (dom[2] - dom[0]) / g, dv = (dom[3] - dom[1]) / h;
    // A vanishing step would hardly advance the loop. A step of 1 leaves such a narrow domain at
    // once, so one sample is taken in that direction.
    if (du < 1e-10) du = 1.0;
    if (dv < 1e-10) dv = 1.0;
    double sum = 0;
    for (double u = dom[0]; u <= dom[2];) {
        for (double v = dom[1]; v <= dom[3];) {
            double P[3], foot[3];
            double fu = u, fv = v;
            // The error is the distance to the foot point, not to srf at the same (u, v), so a
            // mere shift in parameters is not counted. Samples whose evaluation or foot point
            // fails enter neither the mean nor the count.
            if (f->srf && kv_srf_offset_eval(u, v, f, P) == 0 &&
                kv_srf_foot_pt(srf, P, &fu, &fv, foot) == 0) {
                const double e = std::sqrt((P[0] - foot[0]) * (P[0] - foot[0]) +
                                           (P[1] - foot[1]) * (P[1] - foot[1]) +
                                           (P[2] - foot[2]) * (P[2] - foot[2]));
                sum += e;
                ++*count;
                if (e > *max_err) {
                    *max_err = e;
                    *u_max = u;
                    *v_max = v;
                }
            }
            v += dv;
            // Removes the rounding gathered by repeated addition, which could otherwise push the
            // last sample past the end and lose the boundary.
            if (std::fabs(v - dom[3]) < 1e-10) v = dom[3];
        }
        u += du;
        if (std::fabs(u - dom[2]) < 1e-10) u = dom[2];
    }
    if (*count > 0) *mean_err = sum / *count;
}

KV_SURFACE* kv_srf_approx_loop(const KV_SRF_FUNC* f, KV_SURFACE* init, int cu, int cv, double tol,
                               double* max_err, double* mean_err, int* count, int* status)
{
    *status = 0;
    *max_err = *mean_err = 0;
    *count = 0;
    const bool automatic = !init && cu <= 0 && cv <= 0;
    double prev = 999.9, um = 0, vm = 0;
    int cnt_u = 0, cnt_v = 0;
    KV_SURFACE* approx = init;
    for (int i = 0;; ++i) {
        KV_SURFACE* s = kv_srf_approx_skeleton(f->srf, approx, cu, cv, cnt_u, cnt_v);
        if (!s) {
            // A surface passed in as init belongs to the caller and is not deleted on failure;
            // only one built here is.
            if (approx != init) free_approx_srf(&approx);
            *status = 1;
            return nullptr;
        }
        approx = s;
        int fe = 0;
        kv_srf_approx_fit(kv_srf_offset_eval, f, approx, &fe);
        if (fe < 0) {
            if (approx != init) free_approx_srf(&approx);
            *status = 1;
            return nullptr;
        }
        if (fe != 0) {
            *status = 1;
            break;
        }
        if (tol <= 0) break;
        // The fifth fit is measured too: the errors reported are the
        // returned surface's, never a deleted one's.
        kv_srf_approx_error(f, approx, max_err, mean_err, &um, &vm, count);
        // At most five fits are made. A small mean also ends the loop: with tol 0.01, a largest
        // error of 0.02 is accepted if the mean is below 0.001.
        if (i >= 4 || *max_err < tol || *mean_err < 0.1 * tol) break;
        if (automatic) {
            // Stops when more knots reduced the largest error by less than a tenth; the surface
            // just measured is the one returned.
            if (i > 0 && *max_err > 0.9 * prev) break;
            if (i == 0) {
                // At least one knot per span: below degree 3 the degree's
                // count would rebuild the first skeleton, whose repeat
                // fails the 0.9 rule and ends refinement unrefined.
                cnt_u = std::max(1, f->srf->mu - 2);
                cnt_v = std::max(1, f->srf->mv - 2);
            } else {
                // For a cubic base the five fits use 0, 1, 3, 5 and 7 extra knots per span, each
                // time on a skeleton rebuilt from the base.
                cnt_u += 2;
                cnt_v += 2;
            }
            free_approx_srf(&approx);
        } else {
            // The requested counts apply to the first skeleton only. From then on the surface is
            // refined in place, with one new knot halving every span.
            cu = cv = 0;
            if (i > 0 && *max_err > 0.8 * prev) return approx;
            cnt_u = cnt_v = 1;
        }
        prev = *max_err;
    }
    // The tolerance passed is a tenth of tol but at least 1e-6, so an unmeasured fit with tol 0
    // still gets a positive value.
    kv_srf_snap_poles(approx, std::max(1e-6, 0.1 * tol));
    return approx;
}

KV_SURFACE* kv_srf_approx_offset(KV_SURFACE* base, KV_SURFACE* init, KV_SURFACE* srf2, double d,
                                 int cu, int cv, double tol, double* max_err, double* mean_err,
                                 int* count, int* status)
{
    KV_SRF_FUNC f{};
    f.srf = base;
    f.d = d;
    // A zero distance takes precedence over srf2, which is then dropped and never evaluated.
    f.kind = d == 0.0 ? 1 : (srf2 ? 3 : 2);
    f.srf2 = f.kind == 3 ? srf2 : nullptr;
    return kv_srf_approx_loop(&f, init, cu, cv, tol, max_err, mean_err, count, status);
}
