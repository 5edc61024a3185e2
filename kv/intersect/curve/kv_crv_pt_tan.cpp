// kv_crv_pt_tan.cpp: point and tangents set on a curve at a parameter.
#include "kv/intersect/curve/kv_crv_pt_tan.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/eval/numeric/kv_dist_misc.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"

namespace {

constexpr double kSnap = 1e-10;
// Size of the coordinate arrays on the stack. The public functions that edit curves turn away
// larger dimensions before these are used.
constexpr int kMaxDim = 16;

// Euclidean coordinates of a control point, whatever the rational kind.
void cp_get(const KV_SPLINE* bs, const KV_NODE* nd, double* out)
{
    // With rat -1 the stored coordinates are multiplied by the weight: (4, 2) with weight 2 is the
    // point (2, 1).
    const double w = bs->rat == -1 ? nd->Pw[bs->dim] : 1.0;
    for (int c = 0; c < bs->dim; ++c) out[c] = nd->Pw[c] / w;
}

void cp_set(const KV_SPLINE* bs, KV_NODE* nd, const double* p)
{
    // The weight itself stays, so a moved point changes position only.
    const double w = bs->rat == -1 ? nd->Pw[bs->dim] : 1.0;
    for (int c = 0; c < bs->dim; ++c) nd->Pw[c] = p[c] * w;
}

KV_NODE* last_cp(KV_SPLINE* bs)
{
    KV_NODE* nd = bs->noden;
    // noden is the first node of the end knot, and the last control point lies m - 1 nodes on: 2
    // nodes further for m 3.
    for (int i = 1; nd && i < bs->m; ++i) nd = nd->next;
    return nd;
}

// The control point that lies on the curve at knot t of full multiplicity:
// the last node of t's run.
KV_NODE* point_node(KV_SPLINE* bs, double t)
{
    KV_NODE* end = last_cp(bs);
    KV_NODE* best = bs->node0;
    for (KV_NODE* nd = bs->node0; nd && nd->t; nd = nd->next) {
        if (*nd->t > t + kSnap) break;
        // Keeps advancing through equal knots, so the last node of the run wins. It is the first
        // control point of the span that follows.
        best = nd;
        if (nd == end) break;
    }
    return best;
}

// Where the point sits: its knot value unless it is an end node.
struct SPOT {
    // Holds a code and a knot value instead of a node, because inserting knots changes the node
    // list; locate() finds the node afresh after each insertion.
    int code;
    double t;
};

KV_NODE* locate(KV_SPLINE* bs, const SPOT& s)
{
    if (s.code == KV_PT_TAN_START) return bs->node0;
    if (s.code == KV_PT_TAN_END) return last_cp(bs);
    return point_node(bs, s.t);
}

KV_NODE* step(KV_NODE* nd, int side, int n)
{
    for (int i = 0; nd && i < n; ++i) nd = side == 0 ? nd->next : nd->prev;
    return nd;
}

// Sets the tangent on one side of the point by moving the neighbouring control point: side 0 the
// one after it, side 1 the one before. A missing neighbour gives 0 with nothing moved.
int side_tan(int side, KV_SPLINE* bs, const SPOT& at, const double* P, const double* T)
{
    const int dim = bs->dim;
    double Ts[kMaxDim];
    // T runs along the curve, so on side 1 it is turned round; Ts always points from P towards the
    // control point being placed.
    for (int c = 0; c < dim; ++c) Ts[c] = side == 0 ? T[c] : -T[c];
    KV_NODE* nd = locate(bs, at);
    // The next distinct knot on that side gets multiplicity 2 at least, so
    // the moved control point leaves the spans beyond it alone.
    KV_NODE* K = step(nd, side, side == 0 ? 1 : bs->m);
    if (!K || !K->t) return 0;
    // Taken as a value, since K may not be the right node after the insertion.
    const double tk = *K->t;
    if (kv_node_mult(K) < 2 && kv_bs_insert_knot(tk, 2, bs, kSnap) < 0) return -1;
    nd = locate(bs, at);
    double old[kMaxDim], A[kMaxDim], A2[kMaxDim];
    cp_get(bs, nd, old);
    // With m 2 a single control point shapes both ends of the span. Moving it freely would also
    // turn the tangent at a2.
    if (bs->m == 2) {
        KV_NODE* a = step(nd, side, 1);
        KV_NODE* a2 = step(nd, side, 2);
        if (!a || !a2 || !a->Pw || !a2->Pw) return 0;
        cp_get(bs, a, A);
        cp_get(bs, a2, A2);
        double D[kMaxDim], X[kMaxDim];
        kv_v_diff(A, A2, D, dim);
        const double leg = kv_v_len(D, dim);
        const double leg0 = kv_v_dist(A, old, dim);
        // Puts the point where the new tangent line meets the old line through A2, which keeps
        // both tangents. It is accepted only if it lies forward on both lines by more than a
        // quarter of the old legs.
        if (kv_v_unit(D, dim) && kv_lines_isect(P, Ts, A2, D, X, dim) &&
            kv_v_difdot(X, A2, D, dim) > 0.25 * leg && kv_v_difdot(X, P, Ts, dim) > 0.25 * leg0) {
            cp_set(bs, a, X);
            return 0;
        }
        const double tp = at.code == KV_PT_TAN_START ? *bs->node0->t
                          : at.code == KV_PT_TAN_END ? *bs->noden->t
                                                     : at.t;
        // Otherwise the span is cut halfway, at 0.5 for knots 0 and 1. The extra control point
        // keeps the far tangent while the near one moves.
        if (kv_bs_insert_knot(0.5 * (tp + tk), 1, bs, kSnap) < 0) return -1;
        nd = locate(bs, at);
    }
    KV_NODE* a = step(nd, side, 1);
    KV_NODE* a2 = step(nd, side, 2);
    if (!a || !a2 || !a->Pw || !a2->Pw) return 0;
    cp_get(bs, a, A);
    cp_get(bs, a2, A2);
    // old is still the curve's present point, not P, because the old leg lengths are needed here.
    kv_tan_cp_place(P, Ts, old, A, A2, dim);
    cp_set(bs, a, A);
    return 0;
}

// Edits a copy and leaves bs as it is; a copy whose edit fails is freed.
int set_on_copy(KV_SPLINE* bs, int code, double* t, const double* P, const double* U,
                const double* W, KV_SPLINE** out)
{
    *out = kv_bs_copy(bs, nullptr, nullptr);
    if (!*out) return -1;
    if (kv_bs_set_pt_tan_at(*out, code, t, P, U, W) != 0) {
        kv_bs_free(out);
        return -1;
    }
    return 0;
}

}  // namespace

// Puts cp1 on the ray from P along T, which must be a unit vector, trying to keep the ratio e of
// the two old legs. For cp0 = P = (0, 0), cp1 (0, 2), cp2 (3, 2) and T (1, 0), e is 1.5 and x
// becomes 1.62, with legs of 1.62 and 2.43.
void kv_tan_cp_place(const double* P, const double* T, const double* cp0, double* cp1,
                     const double* cp2, int dim)
{
    const double L0 = kv_v_dist(cp1, cp0, dim);
    const double tol = kv_tol_dist;
    double cand[2];
    int nc = 0;
    double D2 = 0, g = 0;
    if (L0 > 0) {
        const double e = kv_v_dist(cp2, cp1, dim) / L0;
        D2 = kv_v_dist2(cp2, P, dim);
        const double b = kv_v_difdot(cp2, P, T, dim);
        // The ratio condition is f x^2 + g x + D2 = 0, where D2 + g x + x^2 is the squared
        // distance from the new cp1 to cp2.
        const double f = 1 - e * e;
        g = -2 * b;
        const double disc = g * g - 4 * f * D2;
        if (std::fabs(f) > tol && disc >= 0) {
            const double s = std::sqrt(disc);
            const double x1 = (s - g) / (2 * f), x2 = -(g + s) / (2 * f);
            // A root under a quarter of the old leg is dropped when the other is above it, which
            // also removes negative ones. If both are under it, both stay as candidates.
            const double q = L0 / 4;
            if (x1 < q) {
                if (x2 > q) {
                    cand[nc++] = x2;
                } else {
                    cand[nc++] = x1;
                    cand[nc++] = x2;
                }
            } else if (x2 < q) {
                cand[nc++] = x1;
            } else {
                cand[nc++] = x1;
                cand[nc++] = x2;
            }
        } else if (std::fabs(f) <= tol && std::fabs(g) > tol) {
            // Equal legs make the equation linear: cp2 at distance 2 straight along T gives D2 4
            // and g -4, so x is 1.
            cand[nc++] = -D2 / g;
        }
    }
    // The length of the two new legs.
    auto legs = [&](double x) { return x + std::sqrt(std::fmax(0.0, D2 + x * (g + x))); };
    // The old leg length is the fallback. With L0 0 there are no candidates and cp1 lands on P.
    double x = L0;
    if (nc == 1) {
        if (legs(cand[0]) <= legs(L0)) x = cand[0];
    } else if (nc == 2) {
        const double m0 = legs(L0), m1 = legs(cand[0]), m2 = legs(cand[1]);
        // Candidates that both lengthen the pair of legs are refused and L0 stays.
        if (!(m1 > m0 && m2 > m0)) {
            const double d1 = std::fabs(m0 - m1), d2 = std::fabs(m0 - m2);
            if (m0 <= m2) {
                if (d2 >= d1) x = cand[0];
            } else if (d2 <= d1) {
                x = cand[1];
            }
        }
    }
    kv_v_add_scaled(P, x, T, cp1, dim);
}

// Moves only the neighbour of node. Unlike kv_bs_set_pt_tan_at it neither writes P to the curve
// nor calls kv_bs_set_box. T must be of unit length, and an inner node should be the last of a
// knot of multiplicity m, as it is looked up again by its value.
int kv_bs_set_side_tan(int side, KV_SPLINE* bs, KV_NODE* node, const double* P, const double* T)
{
    if (!bs || !node || !P || !T || bs->dim > kMaxDim) return -1;
    SPOT at{KV_PT_TAN_INSIDE, node->t ? *node->t : 0};
    if (node == bs->node0) at.code = KV_PT_TAN_START;
    else if (node == last_cp(bs)) at.code = KV_PT_TAN_END;
    return side_tan(side, bs, at, P, T);
}

int kv_bs_set_pt_tan_at(KV_SPLINE* bs, int code, double* t, const double* P, const double* U,
                        const double* W)
{
    if (!bs || !t || !P || !U || !W || bs->dim > kMaxDim) return -1;
    if (code == KV_PT_TAN_INSIDE && kv_bs_find_node(*t, bs)) {
        KV_NODE* nd = bs->node;
        KV_NODE* nx = nd->next;
        // A parameter within 1e-10 of a knot becomes that knot, so the insertion below raises the
        // existing knot instead of adding a near duplicate. At the first or last knot the edit
        // turns into an end edit.
        if (nd->t && std::fabs(*t - *nd->t) <= kSnap) {
            *t = *nd->t;
            if (nd == bs->node0) code = KV_PT_TAN_START;
        } else if (nx && nx->t && std::fabs(*t - *nx->t) <= kSnap) {
            *t = *nx->t;
            if (nx == bs->noden) code = KV_PT_TAN_END;
        }
    }
    // A knot of multiplicity m makes the curve pass through a control point there, which can then
    // be set to P.
    if (code == KV_PT_TAN_INSIDE && kv_bs_insert_knot(*t, bs->m, bs, kSnap) < 0) return -1;
    const SPOT at{code, *t};
    if (bs->m > 1) {
        // W is the tangent leaving the point and U the one arriving, so an end edit uses just one
        // of them. With m 1 there is no separate control point to carry a tangent.
        if (code != KV_PT_TAN_END && side_tan(0, bs, at, P, W) != 0) return -1;
        if (code != KV_PT_TAN_START && side_tan(1, bs, at, P, U) != 0) return -1;
    }
    KV_NODE* nd = locate(bs, at);
    if (!nd || !nd->Pw) return -1;
    // Written last: both side_tan calls read the old position to measure the old legs.
    cp_set(bs, nd, P);
    bs->node = bs->node0;
    return kv_bs_set_box(bs);
}

// Returns 0 when done, and also when a tangent has zero length and nothing is changed; 1 when t is
// not on the curve, 2 for forms 2 and -1, and -1 on bad input or a failed edit.
int kv_crv_set_pt_tan_at(KV_CURVE* crv, double* t, const double* P, const double* U,
                         const double* W)
{
    if (!crv || !t || !P || !U || !W || !crv->bs0) return -1;
    if (crv->form == 2 || crv->form == -1) return 2;
    const int dim = crv->dim;
    if (dim < 1 || dim > kMaxDim) return -1;
    double u[kMaxDim], w[kMaxDim];
    for (int c = 0; c < dim; ++c) {
        // Copied because kv_v_unit scales in place and the caller's tangents must stay as given.
        u[c] = U[c];
        w[c] = W[c];
    }
    if (!kv_v_unit(u, dim) || !kv_v_unit(w, dim)) return 0;
    if (!kv_crv_find_bs(*t, crv)) return 1;
    KV_SPLINE* bs = crv->bs;
    double d[2];
    if (kv_domain(bs, d) != 0) return 1;
    // The spline pair to edit: (first, code) and optionally (second, start).
    KV_SPLINE* first = bs;
    KV_SPLINE* second = nullptr;
    int code = KV_PT_TAN_INSIDE;
    double tt = *t;
    if (std::fabs(tt - d[0]) <= kSnap) {
        tt = d[0];
        // A start shared with an earlier member is edited twice, as the end of bs->prev and as the
        // start of bs, so that both members keep meeting at P.
        if (bs != crv->bs0) {
            first = bs->prev;
            second = bs;
            code = KV_PT_TAN_END;
        } else {
            code = KV_PT_TAN_START;
        }
    } else if (std::fabs(tt - d[1]) <= kSnap) {
        tt = d[1];
        code = KV_PT_TAN_END;
        // The members form a ring; when next leads back to bs0 this is the curve's end and just
        // one member is edited.
        if (bs->next != crv->bs0) second = bs->next;
    }
    // Edited on copies, installed only when every edit succeeded.
    KV_SPLINE* a = nullptr;
    KV_SPLINE* b = nullptr;
    // Each edit may snap its own parameter, so the two get separate copies.
    double ta = tt, tb = tt;
    if (set_on_copy(first, code, &ta, P, u, w, &a) != 0) return -1;
    if (second && set_on_copy(second, KV_PT_TAN_START, &tb, P, u, w, &b) != 0) {
        // Nothing has been installed yet, so freeing the first copy leaves the curve as it was.
        kv_bs_free(&a);
        return -1;
    }
    kv_bs_replace(first, &a);
    if (second) kv_bs_replace(second, &b);
    crv->bs = first;
    *t = ta;
    // Refreshed after the replacements, so that the curve's box takes in the new members; t is
    // likewise written back only when all went well.
    kv_update_box(crv);
    return 0;
}
