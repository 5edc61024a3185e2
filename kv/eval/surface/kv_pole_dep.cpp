// kv_pole_dep.cpp: curves leaving a surface pole.
#include "kv/eval/surface/kv_pole_dep.h"

#include <cmath>
#include <vector>

#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_pt_on_crv.h"
#include "kv/object/base/kv_init.h"

namespace {

// Finds the parameter point and direction in which a curve with a given 3-D tangent leaves or
// enters a surface pole, a side whose points collapse into one. The departure routine picks the
// flagged sides that lie at the point, turns their spans one by one into Bezier patches and asks
// the root routine for candidates along the collapsed side. It then evaluates the patch at those
// candidates and keeps the first whose tangent agrees with the given direction. The surface's node
// cursor selects the span to convert, so it is saved first and restored on the way out.
KV_SNODE* grid_at(KV_SURFACE* s, int k, int l)
{
    KV_SNODE* x = s->node0;
    for (int i = 0; i < k && x; ++i) x = x->unext;
    for (int j = 0; j < l && x; ++j) x = x->vnext;
    return x;
}

// Euclidean point and weight of a patch control point.
void euclid(const KV_SURFACE* s, const double* Pw, double* X, double* w)
{
    // The weight follows the coordinates at Pw[dim]. A flag of -1 marks coordinates stored
    // multiplied by the weight, so they are divided; a zero weight leaves them undivided.
    const bool rat = s->ratu || s->ratv;
    *w = rat ? Pw[s->dim] : 1.0;
    const bool homog = s->ratu == -1 || s->ratv == -1;
    for (int c = 0; c < 3; ++c) X[c] = c < s->dim ? (homog && *w != 0.0 ? Pw[c] / *w : Pw[c]) : 0.0;
}

void cross(const double* a, const double* b, double* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The span corners along one side, in parameter order.
std::vector<KV_SNODE*> side_spans(KV_SURFACE* srf, int side)
{
    // Sides 0, 1, 2, 3 are v low, u high, v high and u low. Repeated knots give empty spans, which
    // are skipped: with u knots 0, 0, 1, 1 the second node starts the one span. For the high
    // sides, last_u and last_v find the start of the last non-empty span, since a span is
    // addressed by its low corner.
    const double u1 = *srf->noden->u, v1 = *srf->noden->v;
    auto last_u = [&]() {
        KV_SNODE* last = srf->node0;
        for (KV_SNODE* x = srf->node0; x && x->unext && *x->u < u1; x = x->unext)
            if (*x->unext->u > *x->u) last = x;
        return last;
    };
    auto last_v = [&]() {
        KV_SNODE* last = srf->node0;
        for (KV_SNODE* y = srf->node0; y && y->vnext && *y->v < v1; y = y->vnext)
            if (*y->vnext->v > *y->v) last = y;
        return last;
    };
    std::vector<KV_SNODE*> out;
    if (side == 0 || side == 2) {
        KV_SNODE* row = side == 0 ? srf->node0 : last_v();
        // The row node at the first control column.
        for (KV_SNODE* x = row; x && x->unext && *x->u < u1; x = x->unext)
            if (*x->unext->u > *x->u) out.push_back(x);
    } else {
        KV_SNODE* col = side == 3 ? srf->node0 : last_u();
        for (KV_SNODE* y = col; y && y->vnext && *y->v < v1; y = y->vnext)
            if (*y->vnext->v > *y->v) out.push_back(y);
    }
    return out;
}

}  // namespace

int kv_bip_pole_roots(KV_SURFACE* patch, const double* d, int mode, int side, double* u,
                      double* v, double* du, double* dv)
{
    if (!patch || !d || side < 0 || side > 3 || patch->dim != 3) return 0;
    const int mu = patch->mu, mv = patch->mv;
    const bool along_u = side == 0 || side == 2;
    const int m = along_u ? mu : mv;
    if (m < 1) return 0;
    double P0[3], w0 = 1.0;
    // Since the side is collapsed, one of its corner control points is enough to give the pole.
    const int pk = side == 1 ? mu : 0, pl = side == 2 ? mv : 0;
    KV_SNODE* p = grid_at(patch, pk, pl);
    if (!p) return 0;
    euclid(patch, p->Pw, P0, &w0);
    // Q holds the control row next to the pole, relative to the pole. At the pole the derivative
    // across the side is parallel to the sum of B_j(s) * w_j * Q_j, so these vectors describe the
    // directions in which the patch leaves it.
    std::vector<double> Q(static_cast<size_t>(3 * (m + 1))), w(static_cast<size_t>(m + 1));
    for (int j = 0; j <= m; ++j) {
        KV_SNODE* x = side == 0   ? grid_at(patch, j, 1)
                      : side == 2 ? grid_at(patch, j, mv - 1)
                      : side == 3 ? grid_at(patch, 1, j)
                                  : grid_at(patch, mu - 1, j);
        if (!x) return 0;
        double X[3];
        euclid(patch, x->Pw, X, &w[static_cast<size_t>(j)]);
        for (int c = 0; c < 3; ++c) Q[static_cast<size_t>(3 * j + c)] = X[c] - P0[c];
    }
    // n is the normal of the plane that the leaving direction must lie in. Mode 1 takes d itself
    // as that normal; otherwise it is N x d, which makes the plane contain both d and the tangent
    // plane's normal.
    double n[3] = {d[0], d[1], d[2]};
    if (mode != 1) {
        // A half-turn span has its first and last directions parallel: the
        // tangent plane comes from the best-conditioned pair instead.
        double N[3] = {0, 0, 0}, best = 0.0;
        for (int i = 0; i <= m; ++i)
            for (int j = i + 1; j <= m; ++j) {
                double c[3];
                cross(&Q[static_cast<size_t>(3 * i)], &Q[static_cast<size_t>(3 * j)], c);
                const double len = dot(c, c);
                if (len > best) {
                    best = len;
                    N[0] = c[0];
                    N[1] = c[1];
                    N[2] = c[2];
                }
            }
        // If no two rows span a plane there is no tangent plane to work in, and no root is
        // reported.
        if (!(best > 0.0)) return 0;
        cross(N, d, n);
    }
    std::vector<double> coef(static_cast<size_t>(m + 1)), roots(static_cast<size_t>(m + 1));
    // The weights belong in the coefficients, or the roots of a rational patch would shift. For Q
    // = (1, 0, 0), (0, 1, 0), (-1, 0, 0), unit weights and d = (0, 1, 0), N is (0, 0, 1), n is
    // (-1, 0, 0) and the coefficients are -1, 0, 1. The root is s = 0.5, where the direction is
    // (0, 0.5, 0), along d. A root may equally point against d; the caller sorts that out.
    for (int j = 0; j <= m; ++j) coef[static_cast<size_t>(j)] = dot(&Q[static_cast<size_t>(3 * j)], n) * w[static_cast<size_t>(j)];
    const int count = kv_bern_roots(coef.data(), m, 0.0, 1, 1.0, 1, roots.data());
    if (count < 0) return -1;
    const double a = along_u ? *patch->node0->u : *patch->node0->v;
    const double b = along_u ? *patch->noden->u : *patch->noden->v;
    const double fixed = along_u ? (side == 0 ? *patch->node0->v : *patch->noden->v)
                                 : (side == 3 ? *patch->node0->u : *patch->noden->u);
    for (int i = 0; i < count; ++i) {
        const double s = roots[static_cast<size_t>(i)];
        // s is mapped from the unit range to the patch's knots: 0.25 on [2, 4] gives 2.5. The
        // direction written below points from the side into the patch.
        const double t = (1.0 - s) * a + s * b;
        u[i] = along_u ? t : fixed;
        v[i] = along_u ? fixed : t;
        du[i] = side == 3 ? 1.0 : (side == 1 ? -1.0 : 0.0);
        dv[i] = side == 0 ? 1.0 : (side == 2 ? -1.0 : 0.0);
    }
    return count;
}

int kv_srf_pole_departure(KV_SURFACE* srf, const double* P, const double* d, int outward,
                          double* uv, double* duv, int* err)
{
    if (err) *err = 0;
    if (!srf || !P || !d || !uv || !duv || srf->dim != 3 || !srf->node0 || !srf->noden) return 0;
    if (!srf->poleu && !srf->polev) return 0;
    if (std::sqrt(dot(d, d)) < kv_eps10) return 0;
    const double u0 = *srf->node0->u, v0 = *srf->node0->v, u1 = *srf->noden->u, v1 = *srf->noden->v;
    // The evaluations and conversions below work through the cursor, so each later exit puts this
    // node back.
    KV_SNODE* saved = srf->node;
    // The entries follow the side numbers: bit 1 of polev or poleu marks the low end of that
    // parameter (sides 0 and 3), bit 2 the high end (sides 2 and 1).
    const bool flag[4] = {(srf->polev & 1) != 0, (srf->poleu & 2) != 0, (srf->polev & 2) != 0,
                          (srf->poleu & 1) != 0};
    // One corner on each side stands for the whole side, since a pole side maps to a single point.
    const double corner[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    bool at[4] = {false, false, false, false};
    bool any = false;
    for (int s = 0; s < 4; ++s) {
        if (!flag[s]) continue;
        double X[3];
        if (kv_eval_srf_pt(corner[s][0], corner[s][1], srf, X) < 0) continue;
        const double e[3] = {X[0] - P[0], X[1] - P[1], X[2] - P[2]};
        // The tolerance is compared with the squared distance. More than one side can match, for
        // instance when both ends of the surface meet at P.
        at[s] = dot(e, e) <= kv_tol_tiny;
        any = any || at[s];
    }
    srf->node = saved;
    if (!any) return 0;
    const double dlen = std::sqrt(dot(d, d));
    KV_SURFACE* patch = nullptr;
    int found = 0;
    for (int s = 0; s < 4 && !found; ++s) {
        if (!at[s]) continue;
        for (KV_SNODE* corner_node : side_spans(srf, s)) {
            srf->node = corner_node;
            int e = 0;
            // The previous patch is handed back in and replaced by the result, so a single patch
            // is held and freed once at the end. A null result without an error code skips just
            // this span, with the held patch kept for the next.
            KV_SURFACE* got = kv_srf_span_to_bibez(srf, patch, &e);
            if (!got) {
                if (e) {
                    if (err) *err = e;
                    srf->node = saved;
                    kv_bibez_free(&patch);
                    return 0;
                }
                continue;
            }
            patch = got;
            const int m = (s == 0 || s == 2) ? patch->mu : patch->mv;
            std::vector<double> cu(static_cast<size_t>(m + 1)), cv(cu.size()), cdu(cu.size()), cdv(cu.size());
            // Mode 2 takes the tangent plane branch. The four arrays have m + 1 slots, enough for
            // the at most m isolated roots of a degree m polynomial.
            const int n = kv_bip_pole_roots(patch, d, 2, s, cu.data(), cv.data(), cdu.data(), cdv.data());
            if (n < 0) {
                if (err) *err = 1;
                srf->node = saved;
                kv_bibez_free(&patch);
                return 0;
            }
            for (int i = 0; i < n && !found; ++i) {
                double du = cdu[static_cast<size_t>(i)], dv = cdv[static_cast<size_t>(i)];
                // The roots come with directions into the patch; for outward they are reversed, so
                // on side 0 (0, 1) becomes (0, -1) and T is the tangent of a curve running into
                // the pole.
                if (outward) {
                    du = -du;
                    dv = -dv;
                }
                double X[3], Su[3], Sv[3];
                if (kv_eval_srf_d1(cu[static_cast<size_t>(i)], cv[static_cast<size_t>(i)], patch, X, Su, Sv) < 0) continue;
                const double T[3] = {du * Su[0] + dv * Sv[0], du * Su[1] + dv * Sv[1], du * Su[2] + dv * Sv[2]};
                // The plane condition also holds for the opposite direction, and the signed cosine
                // test rejects it. A zero T fails as well, since 0 > 0 is false.
                if (dot(T, d) > std::sqrt(dot(T, T)) * dlen * kv_cos_angle_tol) {
                    uv[0] = cu[static_cast<size_t>(i)];
                    uv[1] = cv[static_cast<size_t>(i)];
                    duv[0] = du;
                    duv[1] = dv;
                    found = 1;
                }
            }
            if (found) break;
        }
    }
    kv_bibez_free(&patch);
    srf->node = saved;
    return found;
}
