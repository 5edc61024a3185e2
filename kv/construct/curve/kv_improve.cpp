// kv_improve.cpp: parametrisation improvement and surface windows.
#include "kv/construct/curve/kv_improve.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/surface/kv_srf_join.h"
#include "kv/construct/surface/kv_srf_net.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/surface/kv_srf_grid.h"

namespace {

// An absolute parameter tolerance, except in kv_srf_adjust_window, which multiplies it by the
// domain length when that is above 1.
constexpr double kParTolImprove = 1e-10;

// Every distinct knot value of the node list from `from` on, each once.
void scale_knots_after(KV_NODE* from, double t, double f)
{
    const double* last = nullptr;
    for (KV_NODE* x = from; x; x = x->next) {
        // The nodes of a multiple knot point at one shared double, so pointers are compared, not
        // values. Without this test a knot held by three nodes would be scaled three times.
        if (!x->t || x->t == last) continue;
        last = x->t;
        *x->t = t + f * (*x->t - t);
    }
}

double norm(const double* v, int n)
{
    double s = 0.0;
    for (int c = 0; c < n; ++c) s += v[c] * v[c];
    return std::sqrt(s);
}

// First derivative at t on the span starting at node.
bool derivative(KV_SPLINE* bs, KV_NODE* node, double t, double* D)
{
    // P only receives the position, which the callers do not need. Choosing the span through
    // bs->node is what makes the result one-sided: the same t gives the left or the right
    // derivative. The node stays moved, so match_joints resets it at its end.
    double P[8] = {};
    double* out[2] = {P, D};
    if (bs->dim > 8) return false;
    bs->node = node;
    return kv_eval_bs_span(t, 1, bs, out) == 0;
}

void match_joints(KV_SPLINE* bs)
{
    const double a = *bs->node0->t, b = *bs->noden->t;
    std::vector<double> L(static_cast<size_t>(bs->dim)), R(static_cast<size_t>(bs->dim));
    KV_NODE* x = bs->node0->next;
    while (x && x->t != bs->noden->t) {
        // first and x become the two ends of the run sharing this knot. The span left of t
        // therefore starts at first->prev and the span right of it at x.
        KV_NODE* first = x;
        while (x->next && x->next->t == x->t) x = x->next;
        const double t = *x->t;
        const bool joint = kv_node_mult(x) >= bs->m;
        KV_NODE* after = x->next;
        if (joint && derivative(bs, first->prev, t, L.data()) && derivative(bs, x, t, R.data())) {
            const double l = norm(L.data(), bs->dim), r = norm(R.data(), bs->dim);
            if (l > 0.0 && r > 0.0) {
                const double f = l / r;
                // Read again at each joint, because scaling at an earlier joint has already moved
                // the end knot.
                const double end = *bs->noden->t;
                if (std::fabs((end - t) * (1.0 - f)) > kParTolImprove) scale_knots_after(after, t, f);
            }
        }
        x = after;
    }
    bs->node = bs->node0;
    if (std::fabs(*bs->noden->t - b) > kParTolImprove) kv_bs_reparam(bs, a, b);
}

// The last node of the run holding the value, searched from node0.
KV_NODE* run_end_improve(KV_SPLINE* bs, double value)
{
    // Searched afresh before each removal, so that remove_knots holds no node pointer across a
    // call that changes the list. Null means the value is no longer an interior knot.
    for (KV_NODE* x = bs->node0->next; x && x->t != bs->noden->t; x = x->next)
        if (*x->t == value && !(x->next && x->next->t == x->t)) return x;
    return nullptr;
}

void remove_knots(KV_SPLINE* bs, double tol)
{
    // Values and multiplicities are noted before anything is removed. Interior knots 0.25, 0.5,
    // 0.5 give {0.25, 1} and {0.5, 2}, hence at most three removals.
    std::vector<std::pair<double, int>> knots;
    for (KV_NODE* x = bs->node0->next; x && x->t != bs->noden->t; x = x->next) {
        if (!knots.empty() && x->t == x->prev->t)
            ++knots.back().second;
        else
            knots.push_back({*x->t, 1});
    }
    for (const auto& k : knots) {
        bool refused = false;
        for (int i = 0; i < k.second && !refused; ++i) {
            KV_NODE* x = run_end_improve(bs, k.first);
            if (!x) break;
            bs->node = x;
            refused = kv_bs_remove_knot(bs, tol, 1) != 1;
        }
        if (refused) break;
    }
    bs->node = bs->node0;
}

}  // namespace

double kv_bs_poly_length(KV_SPLINE* bs)
{
    if (!bs || !bs->node0 || bs->dim < 1) return 0.0;
    double len = 0.0;
    // The walk ends at the first node without a control point. Points (0,0), (3,4), (3,6) give 5 +
    // 2 = 7.
    for (KV_NODE* x = bs->node0; x && x->next && x->next->Pw; x = x->next) {
        if (!x->Pw) break;
        double d2 = 0.0;
        for (int c = 0; c < bs->dim; ++c) d2 += (x->next->Pw[c] - x->Pw[c]) * (x->next->Pw[c] - x->Pw[c]);
        len += std::sqrt(d2);
    }
    return len;
}

void kv_bs_improve(KV_SPLINE* bs, int step1, int step2, int step3, double tol)
{
    if (!bs || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t) return;
    if (step1) {
        const double L = kv_bs_poly_length(bs);
        if (!(L > 0.0)) return;
        kv_bs_reparam(bs, 0.0, L);
    }
    if (step2) match_joints(bs);
    if (step3) remove_knots(bs, tol);
    bs->form = 1;
    kv_bs_tidy(bs);
}

void kv_crv_improve(KV_CURVE* crv, int step1, int step2, int step3, double tol)
{
    if (!crv || !crv->bs0) return;
    KV_SPLINE* first = crv->bs0;
    if (step1) {
        const double* prev_end = nullptr;
        double end = 0.0;
        KV_SPLINE* s = first;
        do {
            kv_bs_improve(s, 1, 0, 0, 0.0);
            if (prev_end && crv->form >= 0 && s->node0 && *s->node0->t != end) {
                // Step 1 started this member at 0, so all its knots, including those before node0,
                // are shifted by d. Members of length 2 and 3 get [0, 2] and [2, 5]. The start is
                // then set to end itself, since adding d may round and leave a tiny gap.
                const double d = end - *s->node0->t;
                const double* last = nullptr;
                KV_NODE* x = s->node0;
                while (x->prev) x = x->prev;
                for (; x; x = x->next) {
                    if (!x->t || x->t == last) continue;
                    last = x->t;
                    *x->t += d;
                }
                *s->node0->t = end;
            }
            // Taken after the shift, so the next member continues from the final position of this
            // one.
            if (s->noden) {
                end = *s->noden->t;
                prev_end = s->noden->t;
            }
            s = s->next;
        } while (s && s != first);
    }
    for (int step = 2; step <= 3; ++step) {
        if (!(step == 2 ? step2 : step3)) continue;
        KV_SPLINE* s = first;
        do {
            kv_bs_improve(s, 0, step == 2, step == 3, tol);
            s = s->next;
        } while (s && s != first);
    }
    if (first->next == first) crv->form = first->form;
}

namespace {

// Largest Euclidean length of a line of the net along the direction.
double net_length(KV_SURFACE* srf, bool in_u)
{
    const std::vector<double> net = kv_srf_net_array(srf);
    if (net.empty()) return 0.0;
    const int np = kv_srf_point_size(srf), dim = srf->dim;
    const bool homogeneous = srf->ratu < 0 || srf->ratv < 0;
    const int cu = srf->nu + srf->mu, cv = srf->nv + srf->mv;
    const int lines = in_u ? cv : cu, along = in_u ? cu : cv;
    auto pt = [&](int l, int i, int c) {
        const double* p = &net[static_cast<size_t>(in_u ? l * cu + i : i * cu + l) * np];
        return homogeneous && p[dim] != 0.0 ? p[c] / p[dim] : p[c];
    };
    double best = 0.0;
    for (int l = 0; l < lines; ++l) {
        double len = 0.0;
        for (int i = 1; i < along; ++i) {
            double d2 = 0.0;
            for (int c = 0; c < dim; ++c) d2 += (pt(l, i, c) - pt(l, i - 1, c)) * (pt(l, i, c) - pt(l, i - 1, c));
            len += std::sqrt(d2);
        }
        best = std::max(best, len);
    }
    return best;
}

// The distinct stored knots of a direction.
std::vector<double> distinct_knots(KV_SURFACE* srf, bool in_u)
{
    std::vector<double> k = kv_srf_knot_array(srf, in_u);
    // std::unique drops only neighbouring equals, which is enough because knots do not decrease.
    k.erase(std::unique(k.begin(), k.end()), k.end());
    return k;
}

// Lower (upper) limit x in [D0, D1] moved by the span rules; tol the knot
// tolerance of the direction.
double adjust(const std::vector<double>& K, double x, double tol, bool upper)
{
    // hi is the first knot above x, so A is the last one not above it. An x equal to a knot fails
    // A < x and comes back unchanged.
    auto hi = std::upper_bound(K.begin(), K.end(), x);
    if (hi == K.begin() || hi == K.end()) return x;
    const double A = *(hi - 1), B = *hi;
    if (!(A < x && x < B)) return x;
    const double w = B - A;
    if (!upper) {
        // On the span [0, 8] a lower limit of 1 goes to 0, 4 goes to 3, and 7.5 goes to 6; the
        // window never shrinks.
        if (w <= tol || x <= A + 0.25 * w) return A;
        if (x < A + 0.875 * w) return x - 0.125 * w;
        return A + 0.75 * w;
    }
    // On the span [0, 8] an upper limit of 0.5 goes to 2, 4 goes to 5, and 7 goes to 8.
    if (w > tol && x < A + 0.75 * w) return x <= A + 0.125 * w ? A + 0.25 * w : x + 0.125 * w;
    return B;
}

}  // namespace

int kv_srf_param_by_length(KV_SURFACE* srf)
{
    double u[2] = {0, 0}, v[2] = {0, 0};
    if (!srf || !srf->node0) return -1;
    kv_srf_domain_uv(srf, u, v);
    if (!(u[1] > u[0]) || !(v[1] > v[0])) return -1;
    // Both lengths are measured before either direction is changed, so a failure leaves the
    // surface untouched.
    const double Lu = net_length(srf, true), Lv = net_length(srf, false);
    if (!(Lu > 0.0) || !(Lv > 0.0)) return -1;
    kv_srf_reparam_u(srf, 0.0, Lu);
    kv_srf_reparam_v(srf, 0.0, Lv);
    return 0;
}

int kv_srf_adjust_window(KV_SURFACE* srf, double* umin, double* umax, double* vmin, double* vmax)
{
    if (!srf || !umin || !umax || !vmin || !vmax) return -1;
    double u[2] = {0, 0}, v[2] = {0, 0};
    kv_srf_domain_uv(srf, u, v);
    const double tu = u[1] - u[0] > 1.0 ? kParTolImprove * (u[1] - u[0]) : kParTolImprove;
    const double tv = v[1] - v[0] > 1.0 ? kParTolImprove * (v[1] - v[0]) : kParTolImprove;
    *umin = std::max(*umin, u[0]);
    *umax = std::min(*umax, u[1]);
    // An empty u window returns here, before the v limits are clamped.
    if (!(*umax - *umin > tu)) return -1;
    *vmin = std::max(*vmin, v[0]);
    *vmax = std::min(*vmax, v[1]);
    if (!(*vmax - *vmin > tv)) return -1;
    const std::vector<double> ku = distinct_knots(srf, true), kv = distinct_knots(srf, false);
    *umin = adjust(ku, *umin, tu, false);
    *vmin = adjust(kv, *vmin, tv, false);
    *umax = adjust(ku, *umax, tu, true);
    *vmax = adjust(kv, *vmax, tv, true);
    return 0;
}
