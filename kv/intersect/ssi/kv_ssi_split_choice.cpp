// kv_ssi_split_choice.cpp: the split choice of the marching resolution.
#include "kv/intersect/ssi/kv_ssi_split_choice.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/numeric/kv_poly.h"
#include "kv/eval/surface/kv_srf_dir.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/ssi/kv_srf_pole.h"
#include "kv/intersect/ssi/kv_ssi_newton.h"
#include "kv/intersect/ssi/kv_ssi_pseg.h"
#include "kv/object/base/kv_init.h"

namespace {

bool touching(const KV_SSI_CNPT* c) { return std::fabs(c->dist) < kv_tol_dist; }

bool is_plane(KV_SURFACE* srf)
{
    const int f = kv_srf_form(srf);
    return f == 1 || f == 21;
}

// The parameters in direction dir of surface s that the split value weighs,
// each with its parameter in the other direction and its kind (0 trace
// point, 1 touching common normal, 2 boundary point), handed to f.
template <class F>
void for_each_param(int s, int dir, KV_SSI_SUBPATCH* A, KV_SSI_SUBPATCH* B, KV_SSI_TPT* ring,
                    KV_SSI_PAIR_NODE* pair, double t0, double t1, F f)
{
    const int o = 1 - dir;
    // Trace points need no range test, since kv_ssi_divide_pts has already dealt them to this
    // sub-pair. The contacts and boundary points below hang on the whole leaf pair and have to be
    // filtered. kv_ssi_split_value calls this repeatedly and relies on getting the same values
    // each time.
    for (KV_SSI_TPT* p = ring; p; p = p->next == ring ? nullptr : p->next)
        f(kv_ssi_pt_param(0, dir, s, p), kv_ssi_pt_param(0, o, s, p), 0);
    // The range is widened by the tolerance so that points on the border of the sub-patch still
    // count.
    const double lo = t0 - kv_tol_rel, hi = t1 + kv_tol_rel;
    for (KV_SSI_CNPT* c = pair->cnpts; c; c = c->next == pair->cnpts ? nullptr : c->next) {
        if (!touching(c) || kv_ssi_cnpt_in_pair(c, A->bez, B->bez) < 3) continue;
        const double x = kv_ssi_cnpt_param(c, s, dir);
        if (x > lo && x < hi) f(x, kv_ssi_cnpt_param(c, s, o), 1);
    }
    for (KV_SSI_BPT* e = pair->bpts; e; e = e->next == pair->bpts ? nullptr : e->next) {
        if (!kv_ssi_bpt_in_subpatches(e, A->bez, B->bez)) continue;
        const double* uv = s == 0 ? e->pVa : e->pVb;
        if (uv[dir] > lo && uv[dir] < hi) f(uv[dir], uv[o], 2);
    }
}

// Rule 3 of the choice: a common point of the two patches when the pair
// holds nothing.  1 with the split; 0 to go on (with *status set when an
// evaluation failed).
int loop_search(KV_SSI_SUBPATCH* A, KV_SSI_SUBPATCH* B, int* surface, int* dir, double* param,
                int* status)
{
    double a[4], b[4];
    kv_srf_uv_box(A->bez, a);
    kv_srf_uv_box(B->bez, b);
    const double loA[2] = {a[0], a[1]}, hiA[2] = {a[2], a[3]};
    const double loB[2] = {b[0], b[1]}, hiB[2] = {b[2], b[3]};
    // The search starts from the middle of both patches and is kept within their boxes.
    double uvA[2] = {0.5 * (a[0] + a[2]), 0.5 * (a[1] + a[3])};
    double uvB[2] = {0.5 * (b[0] + b[2]), 0.5 * (b[1] + b[3])};
    const int r = kv_ssi_find_common_pt(A->bez, uvA, loA, hiA, B->bez, uvB, loB, hiB, kv_tol_dist, 20);
    // For these two answers the split goes through the point found, at its u on surface A, without
    // looking at the normals.
    if (r == 3 || r == 2) {
        *surface = 0;
        *dir = 0;
        *param = uvA[0];
        return 1;
    }
    if (r != 1) return 0;
    double PA[3], SuA[3], SvA[3], NA[3], PB[3], SuB[3], SvB[3], NB[3], T[3], duv[2];
    if (kv_eval_srf_d1(uvA[0], uvA[1], A->bez, PA, SuA, SvA) < 0 ||
        kv_eval_srf_d1(uvB[0], uvB[1], B->bez, PB, SuB, SvB) < 0) {
        *status = 1;
        return 0;
    }
    // A degenerate normal or parallel normals give no curve direction. That is not an error: 0
    // sends kv_ssi_choose_split on to its general rule.
    if (kv_srf_unit_normal(uvA[0], uvA[1], A->bez, SuA, SvA, nullptr, NA) < 0 ||
        kv_srf_unit_normal(uvB[0], uvB[1], B->bez, SuB, SvB, nullptr, NB) < 0 ||
        kv_v_unit_cross(NA, NB, T) != 0)
        return 0;
    // T, the cross product of the normals, is the tangent of the intersection curve. Written in
    // A's parameters it shows where the curve moves fastest, and the split is made in that
    // direction so that its line crosses the curve: duv = (0.8, 0.3) gives a split at the point's
    // u.
    kv_srf_dir_uv(T, SuA, SvA, duv, status);
    if (*status) return 0;
    *surface = 0;
    *dir = std::fabs(duv[0]) > std::fabs(duv[1]) ? 0 : 1;
    *param = uvA[*dir];
    return 1;
}

// The deviation a t + b t^2 + g t^3 of the Hermite curve from its chord.
double deviation(const double* c, double t) { return kv_poly_eval(c, 3, t); }

// Two trace points on surface s: a split across their chord through the
// Hermite curve between them.
void split_two_pts(int s, KV_SSI_TPT* ring, const double* box, int* dir, double* ratio,
                   double* param)
{
    // P becomes the point where the curve starts and Q the one where it ends: a code sign of 1
    // marks an end. The caller guarantees exactly two points in the ring.
    KV_SSI_TPT* P = kv_ssi_code_sign(ring) == 1 ? ring->next : ring;
    KV_SSI_TPT* Q = P->next;
    double L[2], K[2], d[2], T0[2], T1[2];
    for (int k = 0; k < 2; ++k) {
        L[k] = kv_ssi_pt_param(0, k, s, P);
        K[k] = kv_ssi_pt_param(0, k, s, Q);
        d[k] = K[k] - L[k];
    }
    const double D = std::hypot(d[0], d[1]);
    // With coinciding points there is no chord to divide by. The zero ratio marks the split as a
    // poor one.
    if (D < kv_tol_rel) {
        *dir = 0;
        *param = 0.499 * K[0] + 0.501 * L[0];
        *ratio = 0;
        return;
    }
    for (int k = 0; k < 2; ++k) {
        // The tangents are scaled by the chord length to suit a curve parameter running from 0 to
        // 1.
        T0[k] = D * kv_ssi_pt_param(1, k, s, P);
        T1[k] = D * kv_ssi_pt_param(1, k, s, Q);
    }
    // c is the unit chord and n its normal, so n·T measures how far a tangent leaves the chord.
    const double c[2] = {d[0] / D, d[1] / D}, n[2] = {-c[1], c[0]};
    const double a = n[0] * T0[0] + n[1] * T0[1];
    const double nq = n[0] * T1[0] + n[1] * T1[1];
    // These are the Hermite coefficients projected on n, where the chord itself drops out. The sum
    // is zero at t = 0 and t = 1 for any tangents. With a = nq = 1 it is t - 3t^2 + 2t^3, which
    // also vanishes at t = 0.5: an S-shaped curve crossing its chord there.
    const double dev[4] = {0, a, -(2 * a + nq), a + nq};
    double roots[4], S[2] = {}, x = 0;
    double t = -1;  // the curve's parameter of the split point; < 0 on the chord
    const int nr = kv_poly_roots(dev, 3, 0, 0, 1, 0, roots);
    if (nr > 0) {
        // Of several crossings the one nearest the middle is taken. The weight x is its distance
        // from the nearer end: 0.5 for a crossing at 0.5, 0.1 for one at 0.9.
        t = roots[0];
        for (int i = 1; i < nr; ++i)
            if (std::fabs(roots[i] - 0.5) < std::fabs(t - 0.5)) t = roots[i];
        x = 0.5 - std::fabs(t - 0.5);
    } else {
        // Without a crossing, a tangent that runs against the chord means the curve turns back
        // beyond an end. The split then lies on the chord, a quarter in from that end or in the
        // middle when both turn back, and its weight 1 exceeds that of a crossing.
        const bool backP = c[0] * T0[0] + c[1] * T0[1] < -kv_tol_rel;
        const bool backQ = c[0] * T1[0] + c[1] * T1[1] < -kv_tol_rel;
        if (backP || backQ) {
            const double f = backP && backQ ? 0.5 : backQ ? 0.75 : 0.25;
            for (int k = 0; k < 2; ++k) S[k] = L[k] + f * d[k];
            x = 1;
        } else {
            // Otherwise the split goes where the curve is farthest from its chord, at a zero of
            // the derivative. With a = 2 and nq = -1 the deviation t(1 - t)(2 - t) peaks at about
            // 0.385 near t = 0.42; for a chord of length 2 the weight is 0.19. Without a usable
            // zero, t stays 0.5 and the weight 0.
            const double dd[3] = {dev[1], 2 * dev[2], 3 * dev[3]};
            double r[3];
            const int nd = kv_poly_roots(dd, 2, 0, 1, 1, 1, r);
            t = 0.5;
            if (nd == 1) {
                t = r[0];
            } else if (nd == 2) {
                t = std::fabs(deviation(dev, r[1])) > std::fabs(deviation(dev, r[0])) ? r[1] : r[0];
            }
            if (nd == 1 || nd == 2) x = deviation(dev, t) / D;
        }
    }
    // A negative t keeps the chord point set above. A t close to 0.5 is moved to 0.499, so the
    // split avoids the exact middle.
    if (t >= 0) kv_hermite_eval(2, std::fabs(t - 0.5) < 0.001 ? 0.499 : t, L, T0, K, T1, S);
    bool inside = true;
    // kv_ssi_split_subpatch refuses a parameter within tolerance of the box, and the Hermite curve
    // can bulge out of it, so such a point is replaced by one near the middle of the chord.
    for (int k = 0; k < 2; ++k)
        if (S[k] - box[k] <= kv_tol_rel || box[k + 2] - S[k] <= kv_tol_rel) inside = false;
    if (!inside)
        for (int k = 0; k < 2; ++k) S[k] = 0.501 * L[k] + 0.499 * K[k];
    // The split is made in the direction in which the chord is longer, so that its line separates
    // P from Q.
    const int k = std::fabs(c[1]) >= std::fabs(c[0]) ? 1 : 0;
    // A line through P or Q would put that point into both halves, so the split is then only
    // offered with ratio 0.
    if (std::fabs(S[k] - L[k]) >= kv_tol_rel && std::fabs(S[k] - K[k]) >= kv_tol_rel) {
        *dir = k;
        *param = S[k];
        *ratio = std::fabs(x);
    } else {
        *dir = 0;
        *param = 0.5 * (K[0] + L[0]);
        *ratio = 0;
    }
}

}  // namespace

void kv_hermite_eval(int n, double t, const double* P0, const double* T0, const double* P1,
                     const double* T1, double* out)
{
    // T0 and T1 are derivatives with respect to t. The powers are arranged so that t = 0 gives P0
    // and t = 1 gives P1.
    const double t2 = t * t, t3 = t2 * t;
    for (int k = 0; k < n; ++k)
        out[k] = P0[k] + T0[k] * t + (3 * (P1[k] - P0[k]) - 2 * T0[k] - T1[k]) * t2 +
                 (2 * (P0[k] - P1[k]) + T0[k] + T1[k]) * t3;
}

// n must be at least 1, as values[0] is read unconditionally.
void kv_min_max(int n, const double* values, double* mn, double* mx)
{
    *mn = *mx = values[0];
    for (int k = 1; k < n; ++k) {
        *mn = std::min(*mn, values[k]);
        *mx = std::max(*mx, values[k]);
    }
}

void kv_ssi_split_value(int s, KV_SSI_SUBPATCH* A, KV_SSI_SUBPATCH* B, KV_SSI_TPT* ring,
                        KV_SSI_PAIR_NODE* pair, int dir, double* quality, double* param)
{
    double box[4];
    kv_srf_uv_box(s == 0 ? A->bez : B->bez, box);
    const double t0 = box[dir], t1 = box[dir + 2], ext = t1 - t0;
    const double inf = std::numeric_limits<double>::infinity();
    int N = 0, kinds[3] = {0, 0, 0};
    double first = inf, last = -inf, omin = inf, omax = -inf, tr[2] = {0, 0}, bnd = 0;
    for_each_param(s, dir, A, B, ring, pair, t0, t1, [&](double x, double y, int kind) {
        // tr keeps the first two trace parameters and bnd the last boundary parameter; they are
        // used only when there are exactly two and one of them.
        if (kind == 0 && kinds[0] < 2) tr[kinds[0]] = x;
        if (kind == 2) bnd = x;
        ++kinds[kind];
        ++N;
        first = std::min(first, x), last = std::max(last, x);
        omin = std::min(omin, y), omax = std::max(omax, y);
    });
    *quality = 0;
    if (N == 0) {
        *param = 0.5 * (t0 + t1);
        return;
    }
    // Two trace points and a lone boundary point are parted when the boundary point lies outside
    // them by more than 1% of the extent. On [0, 1] with trace points at 0.6 and 0.8 and a
    // boundary point at 0.2, the split is at 0.4 with quality 0.4. A boundary point between them
    // goes on to the gap search.
    if (kinds[0] == 2 && kinds[1] == 0 && kinds[2] == 1) {
        double a, b;
        kv_min_max(2, tr, &a, &b);
        const double g0 = 0.01 * ext;
        if (bnd + g0 < a) {
            *param = 0.5 * (bnd + a);
            *quality = (a - bnd) / ext;
            return;
        }
        if (b + g0 < bnd) {
            *param = 0.5 * (b + bnd);
            *quality = (bnd - b) / ext;
            return;
        }
    }
    const double span = last - first;
    // When all values practically coincide there is no gap to use, so the split goes halfway to
    // the farther end of the box: a cluster at 0.3 in [0, 1] gives 0.65. The quality stays 0.
    if (span < 1e-4 * ext || span < 10 * kv_tol_dist || span < 100 * kv_tol_rel) {
        *param = t1 - last >= first - t0 ? 0.5 * (t1 + last) : 0.5 * (t0 + first);
        return;
    }
    // The gaps between consecutive distinct values, ascending: gap i follows
    // the i-th value of the sorted list (the last of equal values).
    const double g0 = 0.001 * ext, w = omax - omin;
    double lo = first, best_lo = 0, best_hi = 0, best = 0;
    int below = 0;  // values <= lo
    for_each_param(s, dir, A, B, ring, pair, t0, t1, [&](double x, double, int) { below += x <= lo; });
    // Instead of sorting, each pass finds the next larger value hi and how many points share it.
    // below counts the points up to lo, so it is also the number that a split in this gap leaves
    // underneath.
    while (below < N) {
        double hi = inf;
        int equal = 0;
        for_each_param(s, dir, A, B, ring, pair, t0, t1, [&](double x, double, int) {
            if (x <= lo) return;
            if (x < hi) hi = x, equal = 0;
            if (x == hi) ++equal;
        });
        if (equal == 0) break;  // only a value that is not a number stays uncounted
        const double g = hi - lo;
        const int i = below - 1;
        if (g > g0 && g > kv_tol_rel) {
            // The weight adds the relative size of the gap to the balance of the points around it.
            // For 0.1, 0.2, 0.8, 0.9 on [0, 1] with w = 1, the middle gap gets 0.6 / 2 + 2 / 4 =
            // 0.8 and the outer ones 0.3, so the split lands at 0.5006. Between equal weights the
            // lower gap wins.
            const double wt = g / (w + ext) + std::min(i + 1, N - i - 1) / static_cast<double>(N);
            if (wt > best) best = wt, best_lo = lo, best_hi = hi;
        }
        lo = hi;
        below += equal;
    }
    if (best > 0) {
        *param = 0.501 * best_hi + 0.499 * best_lo;
        *quality = best;
    } else {
        *param = 0.501 * last + 0.499 * first;
    }
}

void kv_ssi_split_on_srf(int s, KV_SSI_SUBPATCH* A, KV_SSI_SUBPATCH* B, KV_SSI_TPT* ring,
                         KV_SSI_PAIR_NODE* pair, const int* counts, int* dir, double* ratio,
                         double* param)
{
    KV_SSI_SUBPATCH* sp = s == 0 ? A : B;
    double box[4];
    kv_srf_uv_box(sp->bez, box);
    const double len[2] = {box[2] - box[0], box[3] - box[1]};
    const int n = counts[0];
    const bool alone = counts[1] == 0 && counts[2] == 0;
    // With no points at all the longer parameter side is halved, v when both are equal. The ratio
    // is longer over shorter, so at least 1: a 2 by 1 box gives u with ratio 2.
    if (n == 0 && alone) {
        *dir = len[0] <= len[1] ? 1 : 0;
        *ratio = len[*dir] / len[1 - *dir];
        *param = 0.5 * (box[*dir] + box[*dir + 2]);
        return;
    }
    if (n == 1 && alone) {
        // The curve's direction is reversed at an end point so that it points along the curve away
        // from the point. The split goes halfway to the side it heads for: from 0.2 towards 1 on
        // [0, 1] that is 0.6, with ratio 1.8.
        double duv[2] = {kv_ssi_pt_param(1, 0, s, ring), kv_ssi_pt_param(1, 1, s, ring)};
        if (kv_ssi_code_sign(ring) == 1) duv[0] = -duv[0], duv[1] = -duv[1];
        const int k = std::fabs(duv[1]) >= std::fabs(duv[0]) ? 1 : 0;
        const double x = kv_ssi_pt_param(0, k, s, ring);
        const double side = duv[k] <= 0 ? box[k] : box[k + 2];
        *dir = k;
        *param = 0.5 * (x + side);
        *ratio = 1 + std::fabs(side - x) / len[k];
        return;
    }
    if (n == 2 && alone) {
        split_two_pts(s, ring, box, dir, ratio, param);
        return;
    }
    double qu, qv, pu, pv;
    kv_ssi_split_value(s, A, B, ring, pair, 0, &qu, &pu);
    kv_ssi_split_value(s, A, B, ring, pair, 1, &qv, &pv);
    bool u;
    // After a split in one direction the other is favoured: following a v split, u is taken as
    // soon as its quality exceeds 0.001, even if v scores higher; following a u split, u is
    // repeated only when v has practically nothing to offer.
    if (sp->splits == 0)
        u = qu > qv;
    else if (sp->last_dir == 1)
        u = qu > 0.001 || qu > qv;
    else
        u = qv <= 0.001 && qu >= qv;
    *dir = u ? 0 : 1;
    *ratio = u ? qu : qv;
    *param = u ? pu : pv;
}

int kv_ssi_choose_split(KV_SSI_SUBPATCH* A, KV_SSI_SUBPATCH* B, KV_SSI_PAIR_NODE* pair,
                        KV_SSI_TPT* ring, int* surface, int* dir, double* param, int* status)
{
    *status = 0;
    *surface = *dir = 0;
    *param = 0;
    int s = 0, d = 0;
    double score = 0;
    // Separating a touching contact comes before all other rules. The answer 2 makes
    // split_and_recurse grant both halves an extra level.
    const KV_SSI_CNPT* c = kv_ssi_best_split_cnpt(pair, ring, A, B, &s, &d, &score, status);
    if (*status) return 0;
    if (c && score > 0.001) {
        *surface = s;
        *dir = d;
        *param = kv_ssi_cnpt_param(c, s, d);
        return 2;
    }
    int counts[3];
    kv_ssi_count_subpatch_pts(A, B, ring, pair, counts);
    // An intersection that is a closed loop inside both patches leaves no point on their borders,
    // so an empty pair is searched for one when either surface has form 0.
    if (counts[0] == 0 && counts[1] == 0 && counts[2] == 0 &&
        (kv_srf_form(A->srf) == 0 || kv_srf_form(B->srf) == 0)) {
        if (loop_search(A, B, surface, dir, param, status)) return 1;
        if (*status) return 0;
    }
    int dA, dB;
    double rA, rB, pA, pB;
    kv_ssi_split_on_srf(0, A, B, ring, pair, counts, &dA, &rA, &pA);
    kv_ssi_split_on_srf(1, A, B, ring, pair, counts, &dB, &rB, &pB);
    // Two zero ratios mean that neither surface offers a worthwhile split, and the pair ends as
    // KV_SSI_NO_SPLIT.
    if (rA == 0 && rB == 0) return 0;
    const bool planeA = is_plane(A->srf), planeB = is_plane(B->srf);
    // When just one surface is a plane, the other is split if it has any usable ratio: with A the
    // plane, rA = 2 and rB = 0.3, rB becomes 3 and B is chosen.
    if (planeA && !planeB && rB > 0) rB = rA + 1;
    if (planeB && !planeA && rA > 0) rA = rB + 1;
    // A tie goes to surface B.
    const bool useB = rB >= rA;
    *surface = useB ? 1 : 0;
    *dir = useB ? dB : dA;
    *param = useB ? pB : pA;
    return 1;
}
