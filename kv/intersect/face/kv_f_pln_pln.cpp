// kv_f_pln_pln.cpp: planar face pairs and straight intersection stretches.
#include "kv/intersect/face/kv_f_pln_pln.h"

#include <cmath>
#include <initializer_list>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/analytic/kv_x_ss_anl.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/object/base/kv_vec.h"

namespace {

constexpr int kPlane = 1;
// A form 21 surface is flat too, but quad_pcrv treats it as a bilinear patch, so a straight line
// in space is in general a curved arc in its (u, v).
constexpr int kPlnQuad = 21;

// The face's plane: a point and the unit normal with flipnorm applied.
bool face_plane(KV_FACE* f, double* P, double* N)
{
    if (!f || !f->srf) return false;
    const int form = kv_srf_form(f->srf);
    if (form != kPlane && form != kPlnQuad) return false;
    int st = 0;
    const KV_PLN_PROP* rec = static_cast<const KV_PLN_PROP*>(kv_srf_form_rec(f->srf, &st));
    if (!rec) return false;
    kv_v_copy(rec->origin, P, 3);
    kv_v_copy(rec->N, N, 3);
    if (f->flipnorm) kv_v_neg(N, N, 3);
    return true;
}

// Larger distance of the two segment points from the face's surface at
// their (u, v); below ten machine epsilons 0, below the distance tolerance
// the distance tolerance.
double face_tol(KV_SURFACE* srf, const KV_TE_SEG* S, const KV_TE_SEG* P, bool a_side)
{
    double worst = 0;
    for (const KV_TE_SEG* g : {S, P}) {
        const double* uv = a_side ? g->uvA : g->uvB;
        double X[3];
        if (kv_eval_srf_pt(uv[0], uv[1], srf, X) < 0) continue;
        worst = std::fmax(worst, kv_v_dist(X, g->pt, 3));
    }
    if (worst < kv_eps10) return 0.0;
    return worst < kv_tol_dist ? kv_tol_dist : worst;
}

// The quad's hyperbola arc; *heap set when only the heap stood in the way.
KV_CURVE* quad_pcrv(KV_SURFACE* srf, const double* P0, const double* P1, double t0, double t1,
                    const double* uv0, const double* uv1, bool* heap)
{
    *heap = false;
    double dom[4];
    // Both ranges must be positive because du and dv are divisors below. Leaving here, or at a
    // failed evaluation, keeps *heap false, which callers read as "no curve" and not as a memory
    // failure.
    if (!srf || kv_domain(srf, dom) != 0 || !(dom[2] > dom[0]) || !(dom[3] > dom[1])) return nullptr;
    const double du = dom[2] - dom[0], dv = dom[3] - dom[1];
    double C[4][3];  // P00, P10, P01, P11
    const double cu[4] = {dom[0], dom[2], dom[0], dom[2]}, cv[4] = {dom[1], dom[1], dom[3], dom[3]};
    for (int i = 0; i < 4; ++i)
        if (kv_eval_srf_pt(cu[i], cv[i], srf, C[i]) < 0) return nullptr;
    double Eu[3], Ev[3], W[3], Pm[3], n[3], m[3], chord[3], off[3];
    kv_v_diff(C[1], C[0], Eu, 3);
    kv_v_diff(C[2], C[0], Ev, 3);
    // W is the twist of the patch S = C0 + u' Eu + v' Ev + u'v' W, with u' and v' running from 0
    // to 1. It vanishes for a parallelogram.
    for (int c = 0; c < 3; ++c) W[c] = C[3][c] - C[2][c] - C[1][c] + C[0][c];
    if (kv_eval_srf_mid_normal(srf, Pm, n) < 0) return nullptr;
    kv_v_diff(P0, P1, chord, 3);
    // m lies in the plane at right angles to the chord, so a patch point X is on the line exactly
    // when m . (X - P0) = 0.
    kv_v_cross(n, chord, m);
    kv_v_diff(C[0], P0, off, 3);
    // Putting the patch into that condition gives d + a u' + b v' + k u'v' = 0. Solved for v' the
    // denominator is b + k u'; solved for u' it is a + k v'. These are the two factors tried
    // below.
    const double a = kv_v_dot(m, Eu, 3), b = kv_v_dot(m, Ev, 3), k = kv_v_dot(m, W, 3);
    const double d = kv_v_dot(m, off, 3);
    // Normalised end parameters.
    const double us = (uv0[0] - dom[0]) / du, ue = (uv1[0] - dom[0]) / du;
    const double vs = (uv0[1] - dom[1]) / dv, ve = (uv1[1] - dom[1]) / dv;
    // The factor of the construction in u' (v' a rational linear function
    // of u') and in v', at the start, the middle and the end.
    struct Way {
        double f[3];
        bool ok;
        double measure;
    };
    auto way = [](double base, double k, double s, double e) {
        // The factor is linear, so one sign at both ends means no pole within the stretch. A
        // wholly negative factor is negated, since only ratios count. With base 1, k 1 and ends 0
        // and 1 it is 1, 1.5, 2 and measure is 1.
        Way w{{base + k * s, base + k * 0.5 * (s + e), base + k * e}, false, 0};
        if (w.f[0] < 0)
            for (double& x : w.f) x = -x;
        w.ok = w.f[0] > 0 && w.f[1] > 0 && w.f[2] > 0;
        w.measure = std::fmin(w.f[0], std::fmin(w.f[1], w.f[2]));
        return w;
    };
    const Way wu = way(b, k, us, ue), wv = way(a, k, vs, ve);
    // The direction whose smallest factor is larger stays further from its pole; on a tie u' is
    // taken.
    const bool in_v = wv.ok && (!wu.ok || wv.measure > wu.measure);
    const bool in_u = !in_v && wu.ok;
    auto straight = [&]() {
        double d2[2];
        kv_v_diff(uv1, uv0, d2, 2);
        // Ends no more than 1e-6 apart in (u, v) give no line, and *heap stays false. The negated
        // test also turns away NaN.
        if (!(kv_v_len2(d2, 2) > 1e-12)) return static_cast<KV_CURVE*>(nullptr);
        KV_CURVE* c = kv_crv_line_t(t0, t1, uv0, uv1, 2);
        *heap = !c;
        return c;
    };
    if (!in_u && !in_v) {
        // The hyperbola falls apart into two iso-lines: along one of them
        // the patch is linear, so the straight line is exact.
        if (std::fabs(k) > kv_tol_dist && std::fabs(k * d - a * b) < kv_sqrt_eps) return straight();
        return nullptr;
    }
    const Way& w = in_v ? wv : wu;
    const double w0 = w.f[0], wm = w.f[1], w2 = w.f[2];
    // Equal factors: v' (u') is linear in u' (v'), a parallelogram's line.
    if (std::fabs(w0 - w2) <= kv_eps10 * w0) return straight();
    // Middle control point from the Bernstein coefficients of the
    // numerators (parameter times factor, both linear) over the middle
    // factor; the weights w0, wm, w2 make the arc exactly the hyperbola's.
    double M[2];
    if (in_u) {
        // For example us = 0, ue = 1, vs = 0, ve = 0.5 with factors 1, 1.5, 2 gives M[0] = 0.5 *
        // (0 * 2 + 1 * 1) / 1.5 = 1/3 and M[1] = 0.5 * (0 * 1 + 0.5 * 2) / 1.5 = 1/3. The
        // cross-over of weights belongs to the running parameter alone; the other one is already
        // linear over the factor.
        M[0] = 0.5 * (us * w2 + ue * w0) / wm;
        M[1] = 0.5 * (vs * w0 + ve * w2) / wm;
    } else {
        M[0] = 0.5 * (us * w0 + ue * w2) / wm;
        M[1] = 0.5 * (vs * w2 + ve * w0) / wm;
    }
    const double Muv[2] = {dom[0] + M[0] * du, dom[1] + M[1] * dv};
    // Equal end weights: a Moebius change of parameter with factor lambda.
    const double lambda = std::sqrt(w0 / w2);
    // Scaling the end weights to 1 leaves wm / sqrt(w0 w2) in the middle. As wm is the mean of w0
    // and w2, this exceeds 1 for unequal factors, which is what makes the conic a hyperbola: 1.5 /
    // sqrt(2) = 1.06 for factors 1 and 2.
    KV_SPLINE* bs = kv_bs_conic_arc(uv0, Muv, uv1, wm / std::sqrt(w0 * w2), &t0, &t1, 2, -1);
    if (!bs) {
        *heap = true;
        return nullptr;
    }
    // Where the arc passes the 3-D midpoint: linear in u' (v') before the
    // change to equal end weights.
    double Mid[3], um = 0, vm = 0;
    kv_v_mid(P0, P1, Mid, 3);
    const double s_den = in_u ? ue - us : ve - vs;
    // A zero s_den would be divided by below, so it counts as not placed. The arc is then dropped
    // and null returned with *heap still false.
    bool placed = kv_pt_on_plnquad(srf, Mid, &um, &vm, kv_tol_dist) != 0 && s_den != 0;
    double s = 0;
    if (placed) {
        s = in_u ? ((um - dom[0]) / du - us) / s_den : ((vm - dom[1]) / dv - vs) / s_den;
        // The same change of parameter that evened out the end weights. With factors 1 and 2
        // lambda is 0.707, and s = 0.5 becomes 0.5 / 0.854 = 0.586.
        s = s / (lambda + s * (1 - lambda));
        placed = s > 0 && s < 1;
    }
    // Moves the parameter found for the 3-D midpoint to the middle of the range, so that the arc
    // and the 3-D line agree at the start, the middle and the end.
    if (placed && !kv_bs_mobius_map(bs, t0 + s * (t1 - t0), 0.5 * (t0 + t1))) {
        *heap = true;
        placed = false;
    }
    KV_CURVE* crv = placed ? kv_crv_from_bs(bs) : nullptr;
    // The spline is deleted here only when no curve was made from it. If placed is still true, the
    // wrapping itself failed, and that is reported as a heap failure.
    if (!crv) {
        *heap = *heap || placed;
        KV_OB* o = bs;
        kv_delete(&o);
    }
    return crv;
}

// The 2-D curve of the stretch on one face.
KV_CURVE* stretch_pcrv(KV_SURFACE* srf, const double* P0, const double* P1, double len,
                       const double* uv0, const double* uv1, bool* heap)
{
    // Both branches use the range 0 to len, the same as the 3-D line built in kv_xff_line_pair, so
    // one parameter serves the edge curve and its 2-D curves.
    if (kv_srf_form(srf) == kPlnQuad) return quad_pcrv(srf, P0, P1, 0, len, uv0, uv1, heap);
    *heap = false;
    double d2[2];
    kv_v_diff(uv1, uv0, d2, 2);
    if (!(kv_v_len2(d2, 2) > 1e-12)) return nullptr;
    KV_CURVE* c = kv_crv_line_t(0, len, uv0, uv1, 2);
    *heap = !c;
    return c;
}

// Takes the pointer by value: the caller's variable is not cleared and must not be used
// afterwards.
void free_ob(KV_OB* ob)
{
    kv_delete(&ob);
}

KV_TEDL* append_entry(KV_TEDL** ring, const KV_TE_SEG* S, const KV_TE_SEG* P, KV_TEDGE* te,
                      int lhs, int rhs)
{
    KV_TEDL* head = *ring;
    // The new entry goes between the last one and the head, that is at the end of the ring. In an
    // empty ring it gets null neighbours and becomes the head.
    KV_TEDL* e = kv_bld_tedl(head, head ? head->prev : nullptr, S->V_idA, P->V_idA, te, S->side,
                             P->side, lhs, rhs);
    if (e && !head) *ring = e;
    return e;
}

}  // namespace

// Returns the number of stretches built, 0 also when a face is not planar, or -1 on failure. The
// side codes passed on are 1, -1 for face A and the reverse for face B.
int kv_f_pln_pln(KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB)
{
    if (!set || !set->segs) return 0;
    double PA[3], nA[3], PB[3], nB[3], L[3], D[3];
    if (!face_plane(set->faceA, PA, nA) || !face_plane(set->faceB, PB, nB)) return 0;
    // Parallel planes leave D zero: no segment passes the direction test.
    kv_pln_pln_line(PA, nA, PB, nB, L, D);
    return kv_xff_line_pieces(set, L, D, ftol, kv_cos_angle_tol, 0, 1, -1, -1, 1, ringA, ringB);
}

// Pairs each segment of negative stype lying on the line with the nearest one of positive stype
// further along D. A failure stops the walk with -1, but entries already appended stay in both
// rings, so the caller still has them to free.
int kv_xff_line_pieces(KV_FPSEG_SET* set, const double* L, const double* D, double tol,
                       double cos_limit, int gcon, int lhsA, int rhsA, int lhsB, int rhsB,
                       KV_TEDL** ringA, KV_TEDL** ringB)
{
    if (!set || !ringA || !ringB) return 0;
    int built = 0;
    const int r = kv_ring_each(set->segs, [&](KV_TE_SEG* S) {
        double s0, s1;
        if (S->stype >= 0 || !kv_te_seg_on_line(S, L, D, tol, cos_limit, &s0)) return 0;
        KV_TE_SEG* P = kv_te_seg_line_partner(S, L, D, tol, cos_limit, set, &s1);
        if (!P) return 0;
        const int got = kv_xff_line_pair(S, P, gcon, lhsA, rhsA, lhsB, rhsB, set, ringA, ringB);
        if (got < 0) return 1;
        built += got;
        return 0;
    });
    return r ? -1 : built;
}

// D must have unit length, since the squared distance from the line is taken as r2 - along *
// along. *s is set even when the answer is 0.
int kv_te_seg_on_line(const KV_TE_SEG* seg, const double* L, const double* D, double tol,
                      double cos_limit, double* s)
{
    double v[3];
    kv_v_diff(seg->pt, L, v, 3);
    const double r2 = kv_v_len2(v, 3);
    const double along = kv_v_dot(v, D, 3);
    if (s) *s = along;
    const double h = r2 - along * along;
    // The allowance grows with the distance from L once that exceeds 1: with tol 0.001, a point 10
    // away may be 0.01 off the line. The tangent test is one-sided, so a segment running against D
    // fails.
    return h <= tol * tol * std::fmax(1.0, r2) && kv_v_dot(seg->tan, D, 3) >= cos_limit ? 1 : 0;
}

KV_TE_SEG* kv_te_seg_line_partner(const KV_TE_SEG* seg, const double* L, const double* D,
                                  double tol, double cos_limit, KV_FPSEG_SET* set, double* s)
{
    if (!set) return nullptr;
    double s0 = 0;
    // Only the position is wanted; whether seg itself passes the test is not looked at.
    kv_te_seg_on_line(seg, L, D, tol, cos_limit, &s0);
    KV_TE_SEG* best = nullptr;
    double best_s = 0;
    kv_ring_each(set->segs, [&](KV_TE_SEG* g) {
        double sg;
        if (g == seg || g->stype <= 0 || !kv_te_seg_on_line(g, L, D, tol, cos_limit, &sg)) return 0;
        // Ends at or behind the start, or within the distance tolerance of it, are passed over.
        // For a start at 2 and ends at 1, 5 and 9, the one at 5 is chosen; of equal ends the first
        // met stays.
        if (sg > s0 + kv_tol_dist && (!best || sg < best_s)) {
            best = g;
            best_s = sg;
        }
        return 0;
    });
    if (best && s) *s = best_s;
    return best;
}

// Returns 1 when both rings gained an entry, 0 when the stretch is too short or has no 2-D curve,
// and -1 on a build failure. After 0 or -1 the rings hold nothing of this stretch.
int kv_xff_line_pair(const KV_TE_SEG* S, const KV_TE_SEG* P, int gcon, int lhsA, int rhsA,
                     int lhsB, int rhsB, KV_FPSEG_SET* set, KV_TEDL** ringA, KV_TEDL** ringB)
{
    if (!S || !P || !set || !set->faceA || !set->faceB || !ringA || !ringB) return 0;
    const double len = kv_v_dist(S->pt, P->pt, 3);
    if (len < kv_tol_dist || !(len * len > 1e-12)) return 0;
    KV_SURFACE* sA = set->faceA->srf;
    KV_SURFACE* sB = set->faceB->srf;
    const double tolA = face_tol(sA, S, P, true), tolB = face_tol(sB, S, P, false);
    KV_CURVE* line = kv_crv_line_t(0, len, S->pt, P->pt, 3);
    if (!line) return -1;
    bool heapA = false, heapB = false;
    KV_CURVE* pA = stretch_pcrv(sA, S->pt, P->pt, len, S->uvA, P->uvA, &heapA);
    // Without pA the second curve is not tried, so heapB stays false and heapA alone decides
    // between 0 and -1.
    KV_CURVE* pB = pA ? stretch_pcrv(sB, S->pt, P->pt, len, S->uvB, P->uvB, &heapB) : nullptr;
    if (!pA || !pB) {
        free_ob(line);
        free_ob(pA);
        return heapA || heapB ? -1 : 0;
    }
    // From here teA owns line and pA, so later failures free teA and not the curves.
    KV_TEDGE* teA = kv_bld_tedge(nullptr, nullptr, nullptr, line, tolA, 0, gcon, 0, pA, tolA, nullptr);
    if (!teA) {
        free_ob(line);
        free_ob(pA);
        free_ob(pB);
        return -1;
    }
    // The edge on face B has no 3-D curve of its own; it is given teA instead, along with its own
    // 2-D curve and tolerance.
    KV_TEDGE* teB = kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, tolB, 0, gcon, 0, pB, tolB, teA);
    if (!teB) {
        free_ob(teA);
        free_ob(pB);
        return -1;
    }
    KV_TEDL* eA = append_entry(ringA, S, P, teA, lhsA, rhsA);
    KV_TEDL* eB = eA ? append_entry(ringB, S, P, teB, lhsB, rhsB) : nullptr;
    if (!eB) {
        if (eA) {
            // Entries are appended at the end, so eA can be the head only if the ring was empty
            // before. The head must be cleared before eA is freed, or it would dangle. The entry
            // takes teA with it, which is why teA is freed separately only when eA was never
            // built.
            if (*ringA == eA) *ringA = nullptr;
            kv_free_tedl(&eA);
        } else {
            free_ob(teA);
        }
        free_ob(teB);
        return -1;
    }
    return 1;
}

// Null covers both a stretch with no such curve and a heap failure; the difference is not passed
// on. The range must be increasing, and the form of srf is not checked here.
KV_CURVE* kv_pln_quad_line_pcrv(KV_SURFACE* srf, const double* P0, const double* P1, double t0,
                                double t1, const double* uv0, const double* uv1)
{
    if (!srf || !P0 || !P1 || !uv0 || !uv1 || !(t1 > t0)) return nullptr;
    bool heap = false;
    return quad_pcrv(srf, P0, P1, t0, t1, uv0, uv1, &heap);
}
