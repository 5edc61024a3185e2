// kv_ssi_pseg.cpp: joining chains of trace points into psegs, re-anchoring
// a trace point to a pair of sub-patches, small trace-point operations.
#include "kv/intersect/ssi/kv_ssi_pseg.h"

#include <cmath>

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/eval/surface/kv_srf_dir.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/intersect/analytic/kv_xss_sing.h"
#include "kv/intersect/ssi/kv_srf_pole.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

KV_SSI_TPT_SIDE* side_of_ssi_pseg(KV_SSI_TPT* P, int surface)
{
    return surface ? &P->sideB : &P->sideA;
}

// One side of a possible join: the pseg found, whether by key.
struct MATCH {
    // The distance d means something only once seg is set by place; a match by key leaves it
    // unused.
    KV_XSS_PSEG* seg = nullptr;
    bool exact = false;
    double d = 0;
};

// c (the chain's end) against e (a pseg's end): by key, or by place and
// tangent, the nearest near one kept (the earlier on a tie).
void offer(MATCH* m, KV_XSS_PSEG* seg, const KV_SSI_TPT* c, const KV_SSI_TPT* e)
{
    // A key match is final: later psegs are neither compared nor able to replace it, while a match
    // by place can still be displaced by a key match further along the ring.
    if (m->exact) return;
    if (c->V_id == e->V_id) {
        m->seg = seg;
        m->exact = true;
        return;
    }
    const double d = kv_v_dist(c->P, e->P, 3);
    // The test on seg is needed because d starts at 0, which no first candidate could beat. The
    // tangents must also point the same way, so a chain passing the spot in the opposite direction
    // is refused.
    if (d < kv_tol_dist && kv_v_dot(c->T, e->T, 3) > kv_cos_angle_tol && (!m->seg || d < m->d)) {
        m->seg = seg;
        m->d = d;
    }
}

// Accepts a null p, as an emptied pseg has no ends. Only the exact types -1 and +1 pass, so ends
// typed -2, +2 or +3 stay unjoined.
bool joinable(const KV_SSI_TPT* p, int type)
{
    return p && p->type == type && p->tan == 0;
}

// A zero or a repeated sign fails, so the branch has to change sides as it passes the pole.
bool sign_pair_ssi_pseg(int after, int before)
{
    return (after == 1 && before == -1) || (after == -1 && before == 1);
}

// The (u, v) on the pole surface S (a sub-patch) of the branch through its
// pole along P's tangent; O the other whole surface with its span cached,
// uvO P's (u, v) on it.  want: the orientation P needs; flip: the
// orientation whose score is negated.  1 with uv, 0 none, -1 with *error.
int pole_branch(KV_SURFACE* S, int side, KV_SURFACE* O, const double* uvO, const KV_SSI_TPT* P,
                int want, int flip, double* uv, int* error)
{
    int st = 0;
    // S goes in first, so the uvA of each branch record is the parameter pair on S, whichever of A
    // and B it belongs to.
    KV_XSS_SING_PT* br = kv_xss_sing(S, side, O, uvO[0], uvO[1], &st);
    if (st != 0) {
        kv_free_sing_pts(&br);
        *error = st;
        return -1;
    }
    const KV_XSS_SING_PT* best = nullptr;
    double best_score = 0;
    for (const KV_XSS_SING_PT* x = br; x; x = x->next) {
        if (x->orient == 0 || x->kind != 1 || x->degen != 0 || !sign_pair_ssi_pseg(x->after_a, x->before_a) ||
            x->orient != want)
            continue;
        // The highest score wins. For the flip orientation the branch must run against P's
        // tangent, so a dot product of -1 becomes the perfect score 1.
        double score = kv_v_dot(x->T, P->T, 3);
        if (x->orient == flip) score = -score;
        if (!best || score > best_score) best = x, best_score = score;
    }
    const int found = best && best_score > kv_cos_angle_tol ? 1 : 0;
    // best points into the list br, so its uv has to be copied out before the list is freed.
    if (found) kv_v_copy(best->uvA, uv, 2);
    kv_free_sing_pts(&br);
    return found;
}

// The (u, v) of P on sub-patch PS of surface X (sideX its record there):
// unchanged when inside; else through X's pole or by projection.  O and PO
// are the other surface and sub-patch, uvO P's (u, v) there.  1 moved, 0
// unchanged, -1 not placed (with *error when something failed).
int place_on(KV_SURFACE* X, KV_SURFACE* PS, KV_SURFACE* O, KV_SURFACE* PO, const KV_SSI_TPT* P,
             const KV_SSI_TPT_SIDE* sd, const double* uvO, bool is_a, double tol, double* uv,
             int* error)
{
    // The margin keeps a point on a shared knot in place, even when rounding has left it just
    // outside.
    if (kv_uv_in_span(sd->uv[0], sd->uv[1], PS->node0, kv_tol_rel)) return 0;
    if (sd->pole) {
        int flags[4] = {0, 0, 0, 0};
        if (!kv_srf_uv_on_poles(X, sd->uv, flags)) return -1;
        // The highest flagged side is taken when several are set. The loop has no lower bound and
        // relies on the nonzero return above meaning that at least one flag is set.
        int side = 3;
        while (!flags[side]) --side;
        double box[4];
        kv_srf_uv_box(PO, box);
        // pole_branch works on O's cached span, so that span is first set to the one under PO. The
        // middle of the box is used because a corner lies on knots shared with neighbouring spans.
        kv_srf_find_span(0.5 * (box[0] + box[2]), 0.5 * (box[1] + box[3]), O);
        // The other surface's point may lie across its seam from its
        // sub-patch (it has not been placed yet): its image there.
        double near[2] = {uvO[0], uvO[1]}, range[2][2];
        kv_srf_domain_uv(O, range[0], range[1]);
        const int closed[2] = {O->formu, O->formv};
        for (int k = 0; k < 2; ++k) {
            const double lo = box[k] - kv_tol_rel, hi = box[k + 2] + kv_tol_rel;
            const double per = range[k][1] - range[k][0];
            // Only a closed direction has a second image one period away. With domain 0 to 1 and a
            // box from 0 to 0.25, near = 1 fails the range test, 1 + 1 fails too, and 1 - 1 = 0 is
            // taken. If neither shift fits, the value stays as it was.
            if (closed[k] <= 0 || (near[k] >= lo && near[k] <= hi)) continue;
            if (near[k] + per >= lo && near[k] + per <= hi) near[k] += per;
            else if (near[k] - per >= lo && near[k] - per <= hi) near[k] -= per;
        }
        const bool entry = P->type < 0;
        // On A an entry wants orientation +1 and an exit -1; on B the two swap. Together with the
        // flip argument, an entry on either surface needs a branch along P's tangent and an exit
        // one against it.
        const int want = is_a ? (entry ? 1 : -1) : (entry ? -1 : 1);
        const int r = pole_branch(PS, side, O, near, P, want, is_a ? -1 : 1, uv, error);
        // Finding no branch and failing both give -1 here; the caller tells them apart by *error,
        // which only a failure sets.
        return r == 1 ? 1 : -1;
    }
    int err = 0;
    if (!kv_srf_closest_pt(PS, P->P, uv, &err)) {
        if (err) *error = err;
        return -1;
    }
    double Q[3];
    if (kv_eval_srf_pt(uv[0], uv[1], PS, Q) < 0) {
        *error = 1;
        return -1;
    }
    // The projection gives a point of the sub-patch however far away P is, so the distance decides
    // whether it really is the same point.
    return kv_v_dist(Q, P->P, 3) <= tol ? 1 : -1;
}

}  // namespace

int kv_ssi_code_sign(const KV_SSI_TPT* P)
{
    if (P->type >= 1 && P->type <= 3) return 1;
    if (P->type >= -3 && P->type <= -1) return -1;
    return 0;
}

int kv_ssi_dir_code(KV_SSI_TPT* P, int side, int set)
{
    if (!set) return 0;
    KV_SSI_TPT_SIDE* sd = side_of_ssi_pseg(P, side);
    const double du = sd->duv[0], dv = sd->duv[1];
    int code;
    // A tie goes to v: du = 0.3 with dv = -0.3 gives -2, and a zero direction also gives -2.
    if (std::fabs(du) > std::fabs(dv))
        code = du <= 0 ? -1 : 1;
    else
        code = dv <= 0 ? -2 : 2;
    sd->on_side = code;
    return code;
}

double kv_ssi_pt_param(int flag, int coordinate, int surface, const KV_SSI_TPT* P)
{
    const KV_SSI_TPT_SIDE* sd = surface ? &P->sideB : &P->sideA;
    return flag ? sd->duv[coordinate] : sd->uv[coordinate];
}

int kv_uv_in_span(double u, double v, const KV_SNODE* node, double tol)
{
    // The upper bounds are read through unext and vnext, so node must have a successor in both
    // directions.
    return u >= *node->u - tol && u <= *node->unext->u + tol && v >= *node->v - tol &&
                   v <= *node->vnext->v + tol
               ? 1
               : 0;
}

void kv_ssi_side_codes(const KV_SSI_TPT* chain, int* lhsA, int* lhsB, int* rhsA, int* rhsB)
{
    *lhsA = *lhsB = *rhsA = *rhsB = 0;
    const KV_SSI_TPT* p = chain;
    do {
        if (p->tan == 0 || p->type == 0) {
            *lhsA = p->sideA.lhs;
            *rhsA = p->sideA.rhs;
            *lhsB = p->sideB.lhs;
            *rhsB = p->sideB.rhs;
            return;
        }
        p = p->next;
    } while (p != chain);
}

int kv_ssi_add_pseg_piece(KV_XSS_PSEG** psegs, KV_SSI_TPT* chain)
{
    KV_SSI_TPT* S = chain;
    KV_SSI_TPT* T = chain->prev;
    MATCH after, before;
    // A chain whose ends share a key, a single point included, is stored by itself. A run from
    // below -1 to 2 or above has no joinable end, so the search is skipped for it.
    if (S->V_id != T->V_id && !(S->type < -1 && T->type >= 2) && *psegs) {
        KV_XSS_PSEG* r = *psegs;
        do {
            // S can only follow an exit and T can only precede an entry, so one pass over the ring
            // looks for both neighbours, stopping early once both are found by key.
            if (joinable(S, -1) && joinable(r->last, 1)) offer(&after, r, S, r->last);
            if (joinable(T, 1) && joinable(r->first, -1)) offer(&before, r, T, r->first);
            r = r->next;
        } while (r != *psegs && !(after.exact && before.exact));
    }
    KV_XSS_PSEG* R = after.seg;
    KV_XSS_PSEG* Q = before.seg;
    if (R) {
        kv_ring_append(&R->first, chain);
        R->last = T;
        // With R ending at b, a chain b to c and Q starting at c, R takes all three runs and both
        // points at each joint remain. When Q is R the chain closes a loop, and appending it was
        // enough.
        if (Q && Q != R) {
            kv_ring_append(&R->first, Q->first);
            R->last = Q->last;
            // Q's points now belong to R, so Q must let go of them before it is freed. The ring
            // head moves to R first if it was Q.
            Q->first = Q->last = nullptr;
            if (*psegs == Q) *psegs = R;
            kv_free_xss_pseg(&Q);
        }
        return 0;
    }
    if (Q) {
        KV_SSI_TPT* ring = chain;
        kv_ring_append(&ring, Q->first);
        // The chain now stands in front of Q's points, so only first changes; Q's last point and
        // its side codes stay.
        Q->first = S;
        return 0;
    }
    int lhsA, lhsB, rhsA, rhsB;
    kv_ssi_side_codes(chain, &lhsA, &lhsB, &rhsA, &rhsB);
    // The arguments alternate lhs and rhs per surface here, whereas kv_ssi_side_codes returns both
    // lhs codes first. Only a new pseg reads the chain's codes.
    KV_XSS_PSEG* s = kv_bld_xss_pseg(*psegs, S, T, lhsA, rhsA, lhsB, rhsB);
    if (!s) return -1;
    if (!*psegs) *psegs = s;
    return 0;
}

int kv_ssi_add_chain(KV_SSI_TPT** ring, KV_SSI_TPT* first, KV_SSI_TPT* last, KV_XSS_PSEG** psegs)
{
    // The cut must come first, since the joining takes the chain's last point from first->prev.
    // Success is 1 here but 0 in kv_ssi_add_pseg_piece.
    kv_ring_splice(ring, first, last);
    if (kv_ssi_add_pseg_piece(psegs, first) != 0) {
        kv_ring_append(ring, first);
        return 0;
    }
    return 1;
}

int kv_ssi_find_link(KV_XSS_PSEG* psegs, int32_t k1, int32_t k2, KV_XSS_PSEG** pseg,
                     KV_SSI_TPT** entry, KV_SSI_TPT** exit)
{
    *pseg = nullptr;
    KV_XSS_PSEG* s = psegs;
    for (int i = 0; s && (i == 0 || s != psegs); ++i, s = s->next) {
        KV_SSI_TPT* head = s->first;
        if (!head) continue;
        KV_SSI_TPT* e = head;
        while (!(kv_ssi_code_sign(e) == -1 && e->V_id == k1)) {
            e = e->next;
            if (e == head) break;
        }
        // The search stops at head both when head itself matches and when it has gone round
        // without a match, so the test is repeated to tell these apart.
        if (e == head && !(kv_ssi_code_sign(e) == -1 && e->V_id == k1)) continue;
        // Stopping at head means an exit lying before the entry is not accepted.
        for (KV_SSI_TPT* x = e->next; x != head; x = x->next) {
            if (kv_ssi_code_sign(x) == 1 && x->V_id == k2) {
                *pseg = s;
                *entry = e;
                *exit = x;
                return 1;
            }
        }
    }
    return 0;
}

int kv_ssi_pole_step(KV_SURFACE* A, KV_SURFACE* B, KV_SURFACE* PA, KV_SURFACE* PB, KV_SSI_TPT* P,
                     KV_SSI_PAIR_NODE* pair, double tol, int* error)
{
    int local = 0;
    int& err = error ? *error : local;
    err = 0;
    // Set before any return, so P belongs to the pair even when placing fails.
    P->owner = pair;
    // Without a closed direction a point has no second (u, v), so nothing needs moving.
    if (A->formu <= 0 && A->formv <= 0 && B->formu <= 0 && B->formv <= 0) return 1;
    double uvA[2], uvB[2];
    const int ma = place_on(A, PA, B, PB, P, &P->sideA, P->sideB.uv, true, tol, uvA, &err);
    if (ma < 0) return 0;
    // B is placed against A's new (u, v) if A moved. P's own coordinates are not written until
    // both sides have succeeded.
    const int mb = place_on(B, PB, A, PA, P, &P->sideB, ma ? uvA : P->sideA.uv, false, tol, uvB, &err);
    if (mb < 0) return 0;
    if (ma == 0 && mb == 0) return 1;
    if (ma) {
        kv_v_copy(uvA, P->sideA.uv, 2);
        kv_srf_find_span(uvA[0], uvA[1], A);
        P->sideA.patch = A->node;
    }
    if (mb) {
        kv_v_copy(uvB, P->sideB.uv, 2);
        kv_srf_find_span(uvB[0], uvB[1], B);
        P->sideB.patch = B->node;
    }
    double XA[3], SuA[3], SvA[3], NA[3], XB[3], SuB[3], SvB[3], NB[3];
    if (kv_eval_srf_pt_d1_normal(P->sideA.uv[0], P->sideA.uv[1], PA, XA, SuA, SvA, NA) < 0 ||
        kv_eval_srf_pt_d1_normal(P->sideB.uv[0], P->sideB.uv[1], PB, XB, SuB, SvB, NB) < 0) {
        err = 1;
        return 0;
    }
    double T[3];
    kv_v_cross(NB, NA, T);
    // Where the normals are nearly parallel the cross product gives no usable direction, so P
    // keeps its earlier tangent.
    if (kv_v_len_l1(T, 3) > kv_sqrt_eps) {
        kv_v_unit(T, 3);
        kv_v_copy(T, P->T, 3);
    }
    // On a pole a partial vanishes and no direction can be solved for:
    // that side keeps the branch's own, the pole side's normal.
    KV_SURFACE* srf[2] = {A, B};
    KV_SSI_TPT_SIDE* sd[2] = {&P->sideA, &P->sideB};
    const double* Su[2] = {SuA, SuB};
    const double* Sv[2] = {SvA, SvB};
    for (int k = 0; k < 2; ++k) {
        int flags[4], st = 0;
        if (kv_srf_uv_on_poles(srf[k], sd[k]->uv, flags)) continue;
        kv_srf_dir_uv(P->T, Su[k], Sv[k], sd[k]->duv, &st);
        if (st != 0) {
            err = st;
            return 0;
        }
    }
    return 1;
}

void kv_ssi_tpt_copy(const KV_SSI_TPT* src, KV_SSI_TPT* dst)
{
    *dst = *src;
    // The assignment also copied src's links, which would leave dst pointing into a ring that does
    // not hold it. dst must not be linked in a ring beforehand, as its old neighbours are not
    // updated.
    dst->next = dst->prev = dst;
}

KV_SSI_TPT* kv_ssi_tpt_dup(const KV_SSI_TPT* P)
{
    auto* t = static_cast<KV_SSI_TPT*>(kv_alloc_zero(1, sizeof(KV_SSI_TPT)));
    if (t) kv_ssi_tpt_copy(P, t);
    return t;
}

KV_SSI_TPT* kv_ssi_pair_pts(KV_SSI_TPT** ring1, KV_SSI_TPT** ring2, KV_SSI_TPT* P, KV_SSI_TPT* Q)
{
    // Both cuts come before the links are overwritten, because cutting needs the old neighbours. P
    // and Q must be different points.
    kv_ring_splice(ring1, P, P);
    kv_ring_splice(ring2, Q, Q);
    P->next = P->prev = Q;
    Q->next = Q->prev = P;
    return P;
}

void kv_ssi_take_unowned_pts(KV_SSI_TPT** ring1, KV_SSI_TPT** ring2)
{
    KV_SSI_TPT* p = *ring1;
    if (!p) return;
    // The end is fixed in advance because the head may itself be moved. The successor is likewise
    // read before unlinking, which changes the links.
    KV_SSI_TPT* last = p->prev;
    for (;;) {
        KV_SSI_TPT* next = p->next;
        const bool end = p == last;
        if (!p->owner) {
            kv_ring_unlink(p, ring1);
            kv_ring_add_node(p, ring2);
        }
        if (end) break;
        p = next;
    }
}
