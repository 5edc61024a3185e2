// kv_xff_util.cpp: segment turning, oriented face evaluation, entry ends.
#include "kv/intersect/face/kv_xff_util.h"

#include <cmath>
#include <utility>

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/object/base/kv_vec.h"

// The exchange reverses the cross product nB x nA that tan holds, so negate 1 keeps tan true to
// the new roles. A record with stype -2 and tangent t becomes +2 with tangent -t: the start of a
// stretch along t is the end of one along -t. Fields tied to neither face (pt, side, the ring
// links) stay, and a second call with the same negate restores the record.
void kv_te_seg_swap(KV_TE_SEG* s, int negate)
{
    if (!s) return;
    std::swap(s->V_idA, s->V_idB);
    for (int i = 0; i < 2; ++i) {
        std::swap(s->uvA[i], s->uvB[i]);
        std::swap(s->duvA[i], s->duvB[i]);
    }
    std::swap(s->ornA, s->ornB);
    std::swap(s->teA, s->teB);
    std::swap(s->tA, s->tB);
    std::swap(s->contA, s->contB);
    s->stype = -s->stype;
    if (negate) {
        for (int i = 0; i < 3; ++i) s->tan[i] = -s->tan[i];
        // The parameter directions map onto tan, so they must turn whenever it does.
        for (int i = 0; i < 2; ++i) {
            s->duvA[i] = -s->duvA[i];
            s->duvB[i] = -s->duvB[i];
        }
    }
}

// Only the set's contents change. It keeps its place in the ring of sets, whose order depends on
// the two face addresses exchanged here.
void kv_fpseg_set_swap(KV_FPSEG_SET* set)
{
    if (!set) return;
    std::swap(set->faceA, set->faceB);
    kv_ring_each(set->segs, [](KV_TE_SEG* s) {
        kv_te_seg_swap(s, 1);
        return 0;
    });
}

int kv_face_eval_nrm(double u, double v, KV_FACE* face, double* P, double* Su, double* Sv,
                     double* N)
{
    if (!face) return -1;
    double p[3], su[3], sv[3];
    // Local buffers stand in for outputs the caller left null; N is passed on as it is.
    const int r = kv_eval_srf_pt_d1_normal(u, v, face->srf, P ? P : p, Su ? Su : su, Sv ? Sv : sv, N);
    if (r >= 0 && N && face->flipnorm) kv_v_neg(N, N, 3);
    return r;
}

int kv_face_pt_nrm(double u, double v, KV_FACE* face, double* P, double* N)
{
    return kv_face_eval_nrm(u, v, face, P, nullptr, nullptr, N);
}

int kv_face_nrm_d2(const double* uv, KV_FACE* face, KV_SPOINT* grid, double* N)
{
    if (!face || !face->srf || !uv || !grid || !N) return 0;
    // Success here is 1 and failure 0, unlike the negative status of the evaluators above. In the
    // grid, right steps the u derivative and down the v derivative, so right->down is the mixed
    // partial.
    if (kv_eval_srf_spt(uv[0], uv[1], 2, 2, face->srf, grid) < 0) return 0;
    const double* Pu = grid->right->P;
    const double* Pv = grid->down->P;
    const double* Puv = grid->right->down->P;
    if (kv_srf_unit_normal(uv[0], uv[1], face->srf, Pu, Pv, Puv, N) < 0) return 0;
    if (face->flipnorm) kv_v_neg(N, N, 3);
    return 1;
}

int kv_crv_dir(int rev, double t, KV_OB* crv, double* D)
{
    double P[3];
    const int r = kv_eval1_1(t, crv, P, D);
    // A parameter-space curve has two coordinates, so only as many as the curve's dimension are
    // negated; 3 is used when no positive dimension is reported.
    if (r >= 0 && rev) kv_v_neg(D, D, kv_dim(crv) > 0 ? kv_dim(crv) : 3);
    return r;
}

KV_TE_SEG* kv_fpseg_find_end(int vid, int sign, const double* dir, KV_FPSEG_SET* set)
{
    if (!set || !dir) return nullptr;
    // The best aligned, not the first that passes: ring order must not
    // choose between two candidates a few degrees apart.
    const double limit = 1.0 - kv_sin_angle_tol;
    KV_TE_SEG* best = nullptr;
    double best_dot = 0;
    kv_ring_each(set->segs, [&](KV_TE_SEG* s) {
        if (s->V_idA != vid) return 0;
        // A record with stype 0 matches neither sign, and a sign of 0 is treated like +1.
        if (sign < 0 ? s->stype >= 0 : s->stype <= 0) return 0;
        const double dot = kv_v_dot(s->tan, dir, 3);
        if (dot > limit && (!best || dot > best_dot)) {
            best = s;
            best_dot = dot;
        }
        return 0;
    });
    return best;
}

// The one spline of a spline or a one-member curve (with `plain`, a curve
// of no special form only); null for anything else.
static const KV_SPLINE* lone_spline(KV_OB* crv, bool plain)
{
    if (crv->rec == KV_SPLINE_ID) return static_cast<const KV_SPLINE*>(crv);
    if (crv->rec != KV_CURVE_ID) return nullptr;
    const KV_CURVE* c = static_cast<const KV_CURVE*>(crv);
    if (c->nbs != 1 || (plain && c->form > 0)) return nullptr;
    return c->bs0;
}

int kv_crv_line_dir(KV_OB* crv, double* T)
{
    if (!crv || !T) return 0;
    const KV_SPLINE* bs = lone_spline(crv, false);
    if (!bs || bs->m != 1 || bs->n != 1 || bs->dim < 1 || bs->dim > 3 || !bs->node0 || !bs->node0->next)
        return 0;
    const double* P0 = bs->node0->Pw;
    const double* P1 = bs->node0->next->Pw;
    if (!P0 || !P1) return 0;
    const int dim = bs->dim;
    // Stored weights: Euclidean points beside them (1) or multiplied in
    // (-1); a line with positive weights runs from the first point to the
    // second.
    double w0 = 1, w1 = 1;
    if (bs->rat != 0) {
        w0 = P0[dim];
        w1 = P1[dim];
        if (!(w0 > 0) || !(w1 > 0)) return 0;
        // Weights stored beside Euclidean points need no division. With rat -1, stored (2, 0) of
        // weight 2 and (9, 0) of weight 3 are the points 1 and 3 on the x axis, giving the
        // direction (1, 0).
        if (bs->rat == 1) w0 = w1 = 1;
    }
    double len2 = 0;
    for (int i = 0; i < dim; ++i) {
        T[i] = P1[i] / w1 - P0[i] / w0;
        len2 += T[i] * T[i];
    }
    const double len = std::sqrt(len2);
    // Written as a negated test so that a NaN length is refused too. T already holds the raw
    // difference here, so it is meaningful only when 1 is returned.
    if (!(len > kv_tol_dist * 1e-6)) return 0;
    for (int i = 0; i < dim; ++i) T[i] /= len;
    return 1;
}

int kv_crv_line_eval(KV_OB* crv, double t, double* P, double* D1)
{
    if (!crv || !P) return 0;
    const KV_SPLINE* bs = lone_spline(crv, true);
    if (!bs || bs->props || bs->rat != 0 || bs->form > 0 || bs->m != 1 || bs->n != 1 || bs->dim < 1 ||
        bs->dim > 3)
        return 0;
    const KV_NODE* n0 = bs->node0;
    const KV_NODE* n1 = bs->noden;
    if (!n0 || !n1 || n0->next != n1 || !n0->t || !n1->t || !n0->Pw || !n1->Pw) return 0;
    const double a = *n0->t, b = *n1->t;
    if (!(a < b) || !(a <= t && t <= b)) return 0;
    // The evaluator reads the span from its nearer end: the knots and the
    // points turned round past the middle.
    const bool mirrored = b - t < t - a;
    const double k0 = mirrored ? b : a, k1 = mirrored ? a : b;
    const double* R0 = mirrored ? n1->Pw : n0->Pw;
    const double* R1 = mirrored ? n0->Pw : n1->Pw;
    const double den = k1 - k0;
    const double al = std::fabs(den) > kv_eps ? (t - k0) / den : 1.0;
    const double be = 1.0 - al;
    const double dd = k1 - t;
    // Since k1 is the farther knot, dd is at least half the span in size, and the fallback to 0
    // concerns only tiny spans. In the example above f = -1/3, which yields (end - start) / 4, so
    // the mirrored case needs no sign change.
    const double f = std::fabs(dd) > kv_eps ? 1.0 / dd : 0.0;
    for (int c = 0; c < bs->dim; ++c) {
        const double x = be * R0[c] + al * R1[c];
        if (D1) D1[c] = f * (R1[c] - x);
        P[c] = x;
    }
    return 1;
}
