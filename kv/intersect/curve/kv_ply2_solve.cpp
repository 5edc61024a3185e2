// kv_ply2_solve.cpp: capsule search and Newton's method for segment pairs.
#include "kv/intersect/curve/kv_ply2_solve.h"

#include <cmath>

#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/curve/kv_local_cubic.h"
#include "kv/eval/numeric/kv_poly.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/intersect/curve/kv_ccxd.h"
#include "kv/intersect/curve/kv_ply_plane.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Finds where two curve segments come close by pairing nodes of two capsule trees, dropping pairs
// farther apart than eps and solving the close ones iteratively. Control runs from
// kv_ply2_captree_x into the recursive kv_ply2_cap_pair, where kv_ply2_cap_class decides between
// splitting and the two solving routes. Both routes run kv_ply2_newton, which turns to
// kv_ply2_cubic_step when its linear system is close to singular. Points leave through record into
// the ring of the shared KV_PLY2_X. Trees are split on the Bezier forms, while Newton evaluates
// the power forms.
constexpr double kTolParPly2Solve = 1e-10;

// Point and derivatives 0 .. 3 on the stack, as an evaluation list.
struct Derivs {
    KV_CPOINT node[4];
    double P[4][4];
    Derivs()
    {
        // The nodes point into this object's own rows, so a copied Derivs would still write to the
        // original; keep each one in place.
        for (int i = 0; i < 4; ++i) {
            node[i].P = P[i];
            node[i].next = i < 3 ? &node[i + 1] : nullptr;
            node[i].prev = i > 0 ? &node[i - 1] : nullptr;
            for (double& c : P[i]) c = 0.0;
        }
    }
    bool eval(KV_SPLINE* pw, double t, int n)
    {
        // Clearing first makes orders that the evaluator does not fill read as zero instead of as
        // values from the previous call.
        for (auto& row : P)
            for (double& c : row) c = 0.0;
        return kv_eval_bez(t, n, pw, node) == 0;
    }
};

double dotn(const double* a, const double* b, int n)
{
    double d = 0.0;
    for (int c = 0; c < n; ++c) d += a[c] * b[c];
    return d;
}

// Parameter window of a node: its interval widened by what the distance
// tolerance is in parameter along the capsule.
void window(const KV_CAPTREE* node, double* lo, double* hi)
{
    // An interval of 0.5 on an axis of length 10 gives 0.05 of parameter per unit length, so the
    // margin is 0.05 * kv_tol_dist plus the constant. A zero-length axis leaves the constant
    // alone.
    const double len = node->capsule->axis_len;
    const double margin =
        (len > 0.0 ? (node->t1 - node->t0) / len * kv_tol_dist : 0.0) + kTolParPly2Solve;
    *lo = node->t0 - margin;
    *hi = node->t1 + margin;
}

void domain_ply2_solve(const KV_SPLINE* bs, double* t0, double* t1)
{
    *t0 = *bs->node0->t;
    *t1 = *bs->noden->t;
}

// Makes the point and adds it; 1 when making it failed.
int record(KV_PLY2_X* rec, double s, double t, double tol_s, double tol_t)
{
    int32_t e = 0;
    KV_CCXD* x = kv_ply2_new_pt(s, t, rec, &e);
    if (!x) return 1;
    // A result of 0 means the point was merged into another one, so the new node is still owned
    // here and has to be freed; after 1 it belongs to the ring.
    if (!kv_ply2_add_pt(x, rec, tol_s, tol_t)) kv_free_ccxd_node(&x);
    return 0;
}

}  // namespace

// The order of the tests matters: distance and length reject first, then strongly bent capsules go
// back for splitting because their axis says little about the curve's direction, and only then are
// the axis directions compared.
int kv_ply2_cap_class(const KV_CAPSULE* capA, const KV_CAPSULE* capB, double eps, int dim)
{
    const double d = kv_cap_dist(capA, capB, dim);
    if (d > eps) return 0;
    if (capA->axis_len < 0.01 * kv_tol_dist || capB->axis_len < 0.01 * kv_tol_dist) return 0;
    if (capA->bend > 0.09 || capB->bend > 0.09) return 1;
    const double g = dotn(capA->axis_dir, capB->axis_dir, dim);
    // For unit axis directions this is the squared sine of their angle; the product form keeps
    // digits that 1 - g * g would lose near parallel.
    const double m = (1.0 + g) * (1.0 - g);
    // The more the pieces bend, the steeper their axes must cross. With both bends at 0.01 the
    // limit is about 0.04, an angle of roughly 11.5 degrees.
    if (m > 2.0 * (capA->bend + capB->bend) + kv_sqrt_eps) return d <= kv_tol_dist ? 2 : 3;
    const double r = capA->axis_len < capB->axis_len ? capA->axis_len : capB->axis_len;
    // The shorter axis drifts sideways by about sqrt(m) * r. Once that is below about 3.16 eps,
    // halving separates little, so the pair is solved now; exactly parallel axes, with m = 0, end
    // here for any positive eps.
    if (10.0 * eps * eps > m * r * r) return 3;
    return 1;
}

// Both curves are modelled as heights over a line through the midpoint M along the mean tangent r,
// and the step goes to where the heights agree or come closest. *err is set but not cleared here,
// so the caller must start it at 0.
void kv_ply2_cubic_step(KV_CPOINT* listB, KV_CPOINT* listA, int dim, int deg, double lo, double hi,
                        double* dt, double* ds, int32_t* err)
{
    *dt = *ds = 0.0;
    const int n = dim < 3 ? dim : 3;
    double TB[3] = {0, 0, 0}, TA[3] = {0, 0, 0}, r[3] = {0, 0, 0};
    for (int c = 0; c < n; ++c) {
        TB[c] = listB->next->P[c];
        TA[c] = listA->next->P[c];
    }
    if (!kv_v_unit(TB, 3) || !kv_v_unit(TA, 3)) {
        *err = 1;
        return;
    }
    // After the flip the unit tangents have a dot product of at least 0, so their sum cannot
    // cancel, even for curves that run in opposite directions.
    const double flip = dotn(TA, TB, 3) < 0.0 ? -1.0 : 1.0;
    for (int c = 0; c < 3; ++c) r[c] = TB[c] + flip * TA[c];
    if (!kv_v_unit(r, 3)) {
        *err = 1;
        return;
    }
    double Dv[3] = {0, 0, 0}, M[3] = {0, 0, 0}, c1 = 0.0;
    for (int c = 0; c < n; ++c) {
        Dv[c] = listB->P[c] - listA->P[c];
        M[c] = 0.5 * (listB->P[c] + listA->P[c]);
        c1 += std::fabs(Dv[c]);
    }
    // Coinciding points leave both steps at 0 without an error. This return also protects the
    // division by c1 below.
    if (c1 <= kv_eps * kv_tol_dist) return;
    double nv[3] = {0, 0, 0};
    if (n == 2) {
        nv[0] = -r[1];
        nv[1] = r[0];
        if (dotn(nv, Dv, 2) < 0.0) nv[0] = -nv[0], nv[1] = -nv[1];
    } else {
        double u[3], a[3];
        for (int c = 0; c < 3; ++c) u[c] = Dv[c] / c1;
        // The double cross product leaves the part of the gap perpendicular to r. It vanishes when
        // the gap runs along r, and then a perpendicular from the frame serves instead.
        kv_v_cross(r, u, a);
        kv_v_cross(a, r, nv);
        if (std::fabs(nv[0]) + std::fabs(nv[1]) + std::fabs(nv[2]) <= kv_eps) {
            double w[3], x[3];
            kv_v_perp_frame(r, w, nv, x);
        }
        if (!kv_v_unit(nv, 3)) {
            *err = 1;
            return;
        }
    }
    double yB[4], tB[4], yA[4], tA[4];
    if (kv_crv_local_cubic(listB, deg, M, r, nv, yB, tB, n) ||
        kv_crv_local_cubic(listA, deg, M, r, nv, yA, tA, n)) {
        *err = 1;
        return;
    }
    const double fact[4] = {1, 1, 2, 6};
    double g[4], gd[3];
    // Dividing the derivatives by factorials gives the coefficients of the height difference as a
    // cubic; gd holds those of its slope.
    for (int k = 0; k < 4; ++k) g[k] = (yB[k] - yA[k]) / fact[k];
    for (int k = 0; k < 3; ++k) gd[k] = (k + 1) * g[k + 1];
    auto gabs = [&](double X) { return std::fabs(g[0] + X * (g[1] + X * (g[2] + X * g[3]))); };
    double roots[4];
    const int nr = kv_poly_roots(g, 3, lo, 0, hi, 0, roots);
    if (nr == -2) {
        *err = 1;
        return;
    }
    double X = 0.0;
    if (nr > 0) {
        // Among several agreements the one nearest 0 is taken, which is the smallest move from the
        // current points.
        X = roots[0];
        for (int i = 1; i < nr; ++i)
            if (std::fabs(roots[i]) < std::fabs(X)) X = roots[i];
    } else {
        double pos = hi, neg = lo;
        // Without a root, the nearest turning points on each side of 0 replace the range ends as
        // candidates. For g = 0.5 - X + X^2 on -1 to 1 the slope vanishes at 0.5, where the height
        // is 0.25 against 0.5 at X = 0, so X becomes 0.5.
        if (nr == 0) {
            double cr[3];
            const int nc = kv_poly_roots(gd, 2, lo, 0, hi, 0, cr);
            bool have_pos = false, have_neg = false;
            for (int i = 0; i < nc; ++i) {
                if (cr[i] > 0.0 && (!have_pos || cr[i] < pos)) {
                    pos = cr[i];
                    have_pos = true;
                }
                if (cr[i] < 0.0 && (!have_neg || cr[i] > neg)) {
                    neg = cr[i];
                    have_neg = true;
                }
            }
        }
        X = 0.0;
        if (gabs(pos) < gabs(X)) X = pos;
        if (gabs(neg) < gabs(X)) X = neg;
    }
    *dt = kv_taylor_eval(X, tB, 3);
    *ds = kv_taylor_eval(X, tA, 3);
}

// Each pass evaluates both curves, judges the previous step and then computes the next one. A stop
// on the step tests therefore leaves A and B evaluated at the very sv and tv that are returned.
int kv_ply2_newton(KV_SPLINE* powA, KV_SPLINE* powB, int N, double s_lo, double s_hi, double t_lo,
                   double t_hi, double s_start, double t_start, double* s, double* t, double eps,
                   int32_t* conv, double* tol_s, double* tol_t, int32_t* err)
{
    *err = 0;
    *conv = 0;
    const int dim = powA->dim < 3 ? powA->dim : 3;
    double sv = s_start, tv = t_start, ts = 0.0, tt = 0.0;
    double step = 1.0, prev = 1.0;
    double Aold[3] = {0, 0, 0}, Bold[3] = {0, 0, 0};
    Derivs A, B;
    bool evaluated = false;
    // Common exit for the outputs. If nothing was evaluated it returns 0 with both merge
    // tolerances at 3e-10; otherwise they grow with the last step taken.
    auto finish = [&](int stationary_ok) {
        *s = sv;
        *t = tv;
        *tol_s = 3.0 * (ts + kTolParPly2Solve);
        *tol_t = 3.0 * (tt + kTolParPly2Solve);
        if (!evaluated) return 0;
        double Dv[3], d2 = 0.0;
        for (int c = 0; c < dim; ++c) {
            Dv[c] = B.P[0][c] - A.P[0][c];
            d2 += Dv[c] * Dv[c];
        }
        *conv = std::sqrt(d2) <= eps;
        double q = 0.0;
        const double aa = dotn(A.P[1], A.P[1], dim), bb = dotn(B.P[1], B.P[1], dim);
        // q sums the squared parts of the gap along each tangent. A gap perpendicular to both
        // gives 0 however wide it is, so a near miss counts as stationary while *conv stays 0. A
        // vanishing tangent is left out to avoid dividing by zero.
        if (aa > 0.0) q += std::pow(dotn(Dv, A.P[1], dim), 2) / aa;
        if (bb > 0.0) q += std::pow(dotn(Dv, B.P[1], dim), 2) / bb;
        return stationary_ok && q < 1e-12 ? 1 : 0;
    };
    for (int k = 0; k < N; ++k) {
        // The first pass takes half a step without curvature; the second derivatives then enter
        // with weights 0.1, 0.5 and 1, since they can mislead far from the solution.
        const double D = k == 0 ? 0.5 : 1.0;
        double w = k == 0 ? 0.0 : (k == 1 ? 0.1 : (k == 2 ? 0.5 : 1.0));
        if (!B.eval(powB, tv, 2) || !A.eval(powA, sv, 2)) {
            *err = 1;
            break;
        }
        evaluated = true;
        if (k >= 1) {
            if (step == 0.0) break;
            // A step that shrank to under a quarter of the one before is still converging and goes
            // on. Otherwise the loop ends once the parameters barely move or both points moved by
            // at most 1e-6.
            if (step >= 0.25 * prev) {
                if (step <= kTolParPly2Solve) break;
                double ma = 0.0, mb = 0.0;
                for (int c = 0; c < dim; ++c) {
                    ma += (A.P[0][c] - Aold[c]) * (A.P[0][c] - Aold[c]);
                    mb += (B.P[0][c] - Bold[c]) * (B.P[0][c] - Bold[c]);
                }
                if (ma <= 1e-12 && mb <= 1e-12) break;
            }
        }
        for (int c = 0; c < 3; ++c) {
            Aold[c] = A.P[0][c];
            Bold[c] = B.P[0][c];
        }
        double Dv[3] = {0, 0, 0};
        for (int c = 0; c < dim; ++c) Dv[c] = B.P[0][c] - A.P[0][c];
        const double aa = dotn(A.P[1], A.P[1], dim), bb = dotn(B.P[1], B.P[1], dim);
        const double ab = dotn(A.P[1], B.P[1], dim);
        // Far from a meeting the curvature terms only slow the step (to a
        // crawl between nearly parallel pieces): Gauss-Newton there.
        if (dotn(Dv, Dv, dim) > 100.0 * eps * eps) w = 0.0;
        const double gs = -dotn(Dv, A.P[1], dim), gt = -dotn(Dv, B.P[1], dim);
        const double H11 = w * dotn(A.P[2], Dv, dim) - aa;
        const double H22 = bb + w * dotn(B.P[2], Dv, dim);
        // The first equation is used with its sign reversed, which is why ab * ab is added here
        // and not subtracted.
        const double det = H11 * H22 + ab * ab;
        double ds, dt;
        // The test is relative, so it does not depend on the size of the curves. With w at 0, det
        // is ab * ab - aa * bb, which vanishes when the tangents are parallel.
        if (std::fabs(det) > 1e4 * kv_eps * (std::fabs(H11 * H22) + ab * ab)) {
            ds = (gs * H22 - ab * gt) / det;
            dt = (H11 * gt + ab * gs) / det;
        } else {
            // Nearly tangent: step from cubic models about the common tangent,
            // A taken where it crosses B's normal plane.
            if (!B.eval(powB, tv, 3)) {
                *err = 1;
                break;
            }
            // A form of at most 16 coefficients has degree 15 or less, so its roots fit this
            // array; the limit and the array size must change together.
            double roots[16];
            int nr;
            if (kv_bs_is_prc(powA))
                nr = kv_bs_plane_params(B.P[0], B.P[1], powA, roots, 10);
            else if (powA->m + 1 <= 16)
                nr = kv_ply_plane_roots(powA, B.P[0], B.P[1], roots);
            else
                nr = 0;
            // When A yields no crossing with B's normal plane there is nothing to model, and the
            // current points are judged as they stand.
            if (nr <= 0) return finish(1);
            double sx = roots[0];
            Derivs T;
            double best = -1.0;
            if (T.eval(powA, sx, 0)) {
                double d = 0.0;
                for (int c = 0; c < dim; ++c) d += std::pow(T.P[0][c] - B.P[0][c], 2);
                best = d;
            }
            // The crossing closest to B's point wins, so that the cubic models compare
            // neighbouring stretches of the curves; these later roots must also lie in the window.
            for (int i = 1; i < nr; ++i) {
                if (roots[i] < s_lo || roots[i] > s_hi || !T.eval(powA, roots[i], 0)) continue;
                double d = 0.0;
                for (int c = 0; c < dim; ++c) d += std::pow(T.P[0][c] - B.P[0][c], 2);
                if (best < 0.0 || d < best) {
                    best = d;
                    sx = roots[i];
                }
            }
            Derivs As;
            if (!As.eval(powA, sx, 3)) {
                *err = 1;
                break;
            }
            const double K = 1.0 + 2.0 * kv_tol_dist;
            int32_t e = 0;
            kv_ply2_cubic_step(B.node, As.node, dim, 3, (t_lo - tv) * K, (t_hi - tv) * K, &dt, &ds,
                               &e);
            if (e) {
                *err = 1;
                break;
            }
            // The cubic step is measured from sx, so this turns it into a step from sv.
            ds += sx - sv;
        }
        // Clamping keeps the iterate in its window. If both parameters are held at a border the
        // step becomes 0 and the next pass stops.
        const double sn = kv_clamp(sv + D * ds, s_lo, s_hi);
        const double tn = kv_clamp(tv + D * dt, t_lo, t_hi);
        ts = std::fabs(sn - sv);
        tt = std::fabs(tn - tv);
        sv = sn;
        tv = tn;
        prev = step;
        step = ts + tt;
    }
    return finish(1);
}

int kv_ply2_cross(KV_PLY2_X* rec, KV_CAPTREE* nodeA, KV_CAPTREE* nodeB, int32_t* err)
{
    if (nodeA->capsule->axis_len < kv_eps || nodeB->capsule->axis_len < kv_eps) {
        *err = 1;
        return 0;
    }
    KV_SPLINE* pa = kv_ply_pow(rec->segA);
    KV_SPLINE* pb = kv_ply_pow(rec->segB);
    if (!pa || !pb) {
        *err = 1;
        return 0;
    }
    double slo, shi, tlo, thi;
    window(nodeA, &slo, &shi);
    window(nodeB, &tlo, &thi);
    double s, t, tol_s, tol_t;
    int32_t conv = 0, e = 0;
    // One start at the window centres is enough, as this route is for axes that clearly cross.
    // conv is not consulted, so a stationary pair farther apart than eps also goes to record.
    const int r = kv_ply2_newton(pa, pb, 10, slo, shi, tlo, thi, 0.5 * (slo + shi),
                                 0.5 * (tlo + thi), &s, &t, rec->eps, &conv, &tol_s, &tol_t, &e);
    if (e) {
        *err = 1;
        return r;
    }
    if (r && record(rec, s, t, tol_s, tol_t)) *err = 2;
    return r;
}

int kv_ply2_near(KV_PLY2_X* rec, KV_CAPTREE* nodeA, KV_CAPTREE* nodeB, int32_t* err)
{
    KV_SPLINE* pa = kv_ply_pow(rec->segA);
    KV_SPLINE* pb = kv_ply_pow(rec->segB);
    if (!pa || !pb) {
        *err = 1;
        return 0;
    }
    double a0, a1, b0, b1;
    domain_ply2_solve(pa, &a0, &a1);
    domain_ply2_solve(pb, &b0, &b1);
    double slo, shi, tlo, thi;
    window(nodeA, &slo, &shi);
    window(nodeB, &tlo, &thi);
    const double sign = dotn(nodeA->capsule->axis_dir, nodeB->capsule->axis_dir, 3) > 0.0 ? 1 : -1;
    // The second and third starts pair matching ends: when the axes run in opposite directions,
    // the high end of s goes with the low end of t. Nearly parallel pieces can have more than one
    // close approach.
    const double starts[3][2] = {{0.5 * (slo + shi), 0.5 * (tlo + thi)},
                                 {shi, sign > 0 ? thi : tlo},
                                 {slo, sign > 0 ? tlo : thi}};
    bool have = false;
    double s1 = 0.0, t1 = 0.0;
    int r = 0;
    for (int i = 0; i < 3; ++i) {
        double s, t, tol_s, tol_t;
        int32_t conv = 0, e = 0;
        r = kv_ply2_newton(pa, pb, 10, slo, shi, tlo, thi, starts[i][0], starts[i][1], &s, &t,
                           rec->eps, &conv, &tol_s, &tol_t, &e);
        if (e) {
            *err = 1;
            continue;
        }
        // Strict comparisons reject results held at a window border or at a segment end. The
        // windows are slightly wider than their intervals, so a point on an inner split boundary
        // still passes.
        const bool inside = r == 1 && s > slo && s < shi && s > a0 && s < a1 && t > tlo &&
                            t < thi && t > b0 && t < b1;
        if (!inside) continue;
        // Only the first start's result is compared here, and closeness in either parameter counts
        // as a repeat; the other starts rely on the merge in kv_ply2_add_pt.
        if (i > 0 && have && (std::fabs(s - s1) < tol_s || std::fabs(t - t1) < tol_t)) continue;
        if (record(rec, s, t, tol_s, tol_t)) {
            *err = 2;
            continue;
        }
        if (i == 0) {
            have = true;
            s1 = s;
            t1 = t;
        }
    }
    // This is the result of the last start alone, so 0 does not mean that no point was recorded.
    return r;
}

// *err is left alone on success, and a later failure overwrites an earlier code, so the caller
// sets it to 0 before the first call.
void kv_ply2_cap_pair(KV_PLY2_X* rec, KV_CAPTREE* nodeA, KV_CAPTREE* nodeB, int32_t* err)
{
    KV_SPLINE* A = kv_ply_bez(rec->segA);
    KV_SPLINE* B = kv_ply_bez(rec->segB);
    if (!A || !B) {
        *err = 3;
        return;
    }
    const int dim = A->dim < 3 ? A->dim : 3;
    int cls = kv_ply2_cap_class(nodeA->capsule, nodeB->capsule, rec->eps, dim);
    if (cls == 1) {
        // An interval too short to halve would split into itself.
        const double ma = 0.5 * (nodeA->t0 + nodeA->t1), mb = 0.5 * (nodeB->t0 + nodeB->t1);
        // Two neighbouring doubles average to one of themselves. Such a pair is solved instead of
        // split, which also ends the recursion.
        if (!(ma > nodeA->t0 && ma < nodeA->t1) || !(mb > nodeB->t0 && mb < nodeB->t1)) cls = 3;
    }
    int32_t e = 0;
    switch (cls) {
    case 1: {
        // A node is met once for each partner it is paired with, so it may already have children
        // when it arrives here.
        kv_captree_split(nodeA, A, &e);
        if (!e) kv_captree_split(nodeB, B, &e);
        if (e) {
            *err = 3;
            return;
        }
        KV_CAPTREE* as[2] = {nodeA->left, nodeA->right};
        KV_CAPTREE* bs[2] = {nodeB->left, nodeB->right};
        for (KV_CAPTREE* a : as)
            for (KV_CAPTREE* b : bs) kv_ply2_cap_pair(rec, a, b, err);
        return;
    }
    case 2:
        kv_ply2_cross(rec, nodeA, nodeB, &e);
        if (e) *err = 1;
        return;
    case 3:
        kv_ply2_near(rec, nodeA, nodeB, &e);
        if (e) *err = 2;
        return;
    default:
        return;
    }
}

void kv_ply2_captree_x(KV_PLY2_X* rec, int32_t* err)
{
    *err = 0;
    int32_t e = 0;
    KV_CAPTREE* ra = kv_ply_captree(rec->segA, &e);
    if (e || !ra) {
        *err = 1;
        return;
    }
    KV_CAPTREE* rb = kv_ply_captree(rec->segB, &e);
    if (e || !rb) {
        // The first tree is owned here and must be released when the second cannot be built.
        kv_captree_free(&ra);
        *err = 1;
        return;
    }
    int32_t pe = 0;
    // The search reports into its own variable, because its codes differ from those of this
    // function and are reduced to 2.
    kv_ply2_cap_pair(rec, ra, rb, &pe);
    if (pe) *err = 2;
    kv_captree_free(&ra);
    kv_captree_free(&rb);
}
