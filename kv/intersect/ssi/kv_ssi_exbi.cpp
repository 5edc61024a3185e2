// kv_ssi_exbi.cpp: the patch-side stage of the marching surface-surface
// intersection.
//
// A converged hit of the start pass closer than a tenth of the distance
// tolerance, and not within ten tolerances of a touching common-normal
// point, is either
// - a known vertex (a boundary point of kind 1..5 within the tolerance):
//   when the loose ring already holds that vertex it only lifts those
//   points' codes to +-2 (a hit on the surface's own side, off poles);
//   else the branch points through a pole, or one trace point refined from
//   the boundary point and its copy (codes -1/+1, or -2/+2 on the surface's
//   side), go to the loose ring;
// - or an ordinary crossing: a trace point in the pair of each span pair
//   the hit borders, under a new vertex number.
#include "kv/intersect/ssi/kv_ssi_exbi.h"

#include <cmath>

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/curve/kv_ply.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_srf_pole.h"
#include "kv/intersect/ssi/kv_srf_span_side.h"
#include "kv/intersect/ssi/kv_ssi_pole.h"
#include "kv/intersect/ssi/kv_ssi_pseg.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_ssi_spread.h"
#include "kv/intersect/ssi/kv_ssi_ring.h"
#include "kv/intersect/ssi/kv_ssi_util.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/object/base/kv_vec.h"

namespace {

// The first failure recorded stays in the status word, and the fixed -1 lets a ring callback
// report the failure and end in one return statement.
int heap_fail(int* status)
{
    if (*status == 0) *status = KV_BISP_HEAP;
    return -1;
}

// A boundary point in the pair of spans nA and nB; corners and sides where
// not given (-2) are found from the parameters.
int file_bpt(KV_SSI_WORK* work, int32_t vid, const double* Va, const double* Vb, KV_SNODE* nA,
             const double* uvA, int cA, int sA, KV_SNODE* nB, const double* uvB, int cB, int sB,
             int kind)
{
    // The -2 marker sits on the corner alone: when it is set, the lookup replaces corner and side
    // together, so a side passed with it is lost. A corner of -1 is a real answer (no corner) and
    // leaves the given side as it is.
    if (cA == -2) kv_span_uv_where(nA, uvA[0], uvA[1], &cA, &sA);
    if (cB == -2) kv_span_uv_where(nB, uvB[0], uvB[1], &cB, &sB);
    KV_SSI_PAIR_NODE* pair = nullptr;
    if (kv_ssi_pair(work, nA, nB, &pair) != 0) return -1;
    return kv_ssi_bld_bpt(work, vid, Va, Vb, uvA, uvB, cA, sA, cB, sB, kind, pair) ? 0 : -1;
}

// The filer of the spreads: a boundary point of the kind under vid.
auto bpt_filer(KV_SSI_WORK* work, const double* Va, const double* Vb, int kind, int32_t vid)
{
    // The capture copies the pointers Va and Vb, not the coordinates, so the filer must be used up
    // while the caller's arrays live. The spread functions below build it inside the call that
    // consumes it, and kv_ssi_bld_bpt copies the coordinates into each point.
    return [=](KV_SNODE* nA, const double* uvA, int sA, KV_SNODE* nB, const double* uvB, int sB) {
        // A side of 0 or more comes from a pole spread and is kept with corner -1; a negative side
        // asks file_bpt for a lookup. For example sA = 3 files corner -1, side 3, while sA = -1
        // passes corner -2 and both values are found from uvA.
        return file_bpt(work, vid, Va, Vb, nA, uvA, sA < 0 ? -2 : -1, sA, nB, uvB, sB < 0 ? -2 : -1,
                        sB, kind);
    };
}

// The three starts of the refinement from a boundary point: its two
// points, A's point alone, B's point alone (each with both points'
// parameters).  1 with the result when one ends within the distance
// tolerance.
bool refine(KV_SURFACE* A, KV_SURFACE* B, const KV_SSI_BPT* b, double* uvA, double* uvB)
{
    const double* starts[3][4] = {
        {b->pVa, b->pVb, b->Va, b->Vb},
        {b->pVa, b->pVb, b->Va, b->Va},
        {b->pVa, b->pVb, b->Vb, b->Vb},
    };
    // The first start that succeeds wins. Each attempt is handed the same uvA and uvB, so after a
    // false answer they must not be used.
    for (const auto& s : starts) {
        double PA[3], PB[3], d = 0;
        if (kv_ssi_corner_pt(A, B, s[0], s[1], s[2], s[3], uvA, uvB, PA, PB, &d) >= 1 &&
            d <= kv_tol_dist)
            return true;
    }
    return false;
}

// The start pass's answer at a known boundary point b.
void start_at_bpt(KV_SSI_WORK* work, const KV_SSI_HITREF* ref, const KV_SSI_BPT* b, int* status)
{
    KV_SURFACE* A = work->srfA;
    KV_SURFACE* B = work->srfB;
    // One vertex number is shared by the boundary points of every pair the vertex was spread to,
    // so hits from several leaves can arrive here with the same V_id. The key test keeps a second
    // entry and exit from being added for it.
    if (kv_ssi_ring_has_key(work->pts, b->V_id)) {
        if (!kv_ssi_hit_on_srf_bnd(work, ref) || b->poleA || b->poleB) return;
        kv_ring_each(work->pts, [b](KV_SSI_TPT* p) {
            // Only the size of the code changes, never its sign, so entries stay entries and exits
            // stay exits; a code of 0 is left alone.
            if (p->V_id == b->V_id && p->type < 0) p->type = -2;
            if (p->V_id == b->V_id && p->type > 0) p->type = 2;
            return 0;
        });
        return;
    }
    if (b->poleA || b->poleB) {
        KV_SSI_TPT* pts = nullptr;
        if (b->poleA && b->poleB) {
            pts = kv_ssi_pole_pole_pts(A, B, b->sideA, b->sideB, nullptr, b->V_id);
        } else if (b->poleA) {
            // The search leaves its result in B->node, which the next statement reads, so it has
            // to come first. The span is searched on the surface that is not at a pole; the pole
            // surface is described by its side number alone.
            kv_srf_find_span(b->pVb[0], b->pVb[1], B);
            pts = kv_ssi_pole_pts(1, A, B, B->node, b->sideA, b->pVb, nullptr, b->V_id);
        } else {
            kv_srf_find_span(b->pVa[0], b->pVa[1], A);
            pts = kv_ssi_pole_pts(0, A, B, A->node, b->sideB, b->pVa, nullptr, b->V_id);
        }
        kv_ring_append(&work->pts, pts);
        return;
    }
    double uvA[2], uvB[2];
    // A refinement that does not converge is not an error: the hit gives no trace point and the
    // status is left as it was.
    if (!refine(A, B, b, uvA, uvB)) return;
    kv_srf_find_span(uvA[0], uvA[1], A);
    // The node is saved before the second search, so it stays right even if A and B are the same
    // surface object.
    KV_SNODE* nA = A->node;
    kv_srf_find_span(uvB[0], uvB[1], B);
    KV_SNODE* nB = B->node;
    int err = 0;
    // The pair argument is null because these points go to the loose ring, where a point has no
    // owning pair. Sides of -1 and a null hit go with it, since the place comes from the refined
    // parameters and not from the hit.
    KV_SSI_TPT* neg =
        kv_ssi_bnd_trace_pt(A, B, nA, nB, -1, -1, nullptr, uvA, uvB, nullptr, b->V_id, &err);
    if (!neg) {
        // A null result with err at 0 only means that no point could be made; the heap status is
        // set for a nonzero err alone.
        if (err) heap_fail(status);
        return;
    }
    // The copy is made before either point enters the ring, so on failure the first can be freed
    // by itself and the ring never holds an entry without its exit.
    KV_SSI_TPT* pos = kv_ssi_tpt_dup(neg);
    if (!pos) {
        kv_free_ssi_pt_ring(&neg);
        heap_fail(status);
        return;
    }
    const int code = kv_ssi_hit_on_srf_bnd(work, ref) ? 2 : 1;
    neg->type = -code;
    pos->type = code;
    kv_ring_append(&work->pts, neg);
    kv_ring_append(&work->pts, pos);
}

// An ordinary crossing: a trace point in each span pair it borders.
void start_ordinary(KV_SSI_WORK* work, const KV_SSI_HITREF* ref, int32_t* counter, int* status)
{
    KV_SNODE* nodesA[2];
    KV_SNODE* nodesB[2];
    double uvA[4], uvB[4], PA[3], PB[3];
    int sides[2];
    const int n = kv_ssi_hit_nodes(work, ref, nodesA, nodesB, uvA, uvB, PA, PB, sides);
    // The number is taken once, before the loop, so the points in both span pairs share it. It is
    // used up even when no trace point results, so vertex numbers are distinct but may have gaps.
    const int32_t vid = ++*counter;
    // X is the surface whose patch side was hit and Y the one it was hit on. The node and
    // parameter arrays stay in A, B order, so each has to be swapped by the same test.
    const bool x_is_a = ref->flag == 1;
    KV_SURFACE* X = x_is_a ? work->srfA : work->srfB;
    KV_SURFACE* Y = x_is_a ? work->srfB : work->srfA;
    for (int k = 0; k < n && *status == 0; ++k) {
        KV_SSI_PAIR_NODE* pair = nullptr;
        if (kv_ssi_pair(work, nodesA[k], nodesB[k], &pair) != 0) {
            heap_fail(status);
            return;
        }
        KV_SNODE* nX = x_is_a ? nodesA[k] : nodesB[k];
        KV_SNODE* nY = x_is_a ? nodesB[k] : nodesA[k];
        // Parameters are packed two to a span pair: k = 0 reads elements 0 and 1, k = 1 reads
        // elements 2 and 3.
        const double* uvX = (x_is_a ? uvA : uvB) + 2 * k;
        const double* uvY = (x_is_a ? uvB : uvA) + 2 * k;
        int err = 0;
        KV_SSI_TPT* t = kv_ssi_bnd_trace_pt(X, Y, nX, nY, ref->flag, sides[k], ref->hit, uvX, uvY,
                                            pair, vid, &err);
        // Without an error only this span pair is passed over; the other one the hit borders is
        // still tried.
        if (!t) {
            if (err) heap_fail(status);
            continue;
        }
        // The code is adjusted for this span pair before the point is filed, so the pair's ring
        // receives the point with its final code.
        t->type = kv_ssi_bnd_code_adjust(X, Y, nX, nY, ref->flag, sides[k], t->type);
        kv_ssi_pair_add_pt(t, pair);
    }
}

// A class or start pass over the leaves of A (b 0) or B (b 1): f(pair,
// leaf, entry) for each partner entry with a hit; stops on the status.
template <class F> void each_entry(KV_SSI_WORK* work, bool b, int* status, F f)
{
    for (KV_SBX_NODE* L = kv_sbx_first_leaf(b ? work->treeB : work->treeA); L && *status == 0;
         L = kv_sbx_next_leaf(L))
        for (KV_SBX_PARTNER* E = L->partners; E && *status == 0; E = E->next) {
            // Entries without hits are passed over before the pair is requested, since that
            // request can itself fail on the heap.
            if (!E->hits[0] && !E->hits[1] && !E->hits[2] && !E->hits[3]) continue;
            KV_SSI_PAIR_NODE* pair = nullptr;
            KV_SNODE* own = L->span;
            KV_SNODE* other = E->leaf->span;
            // The pair is keyed by A's span first and B's second, whichever tree is walked, so
            // both passes reach the same node for the same two spans.
            if (kv_ssi_pair(work, b ? other : own, b ? own : other, &pair) != 0) {
                heap_fail(status);
                return;
            }
            f(pair, L, E);
        }
}

void classes(KV_SSI_WORK* work, bool b, int32_t* counter, int* status)
{
    each_entry(work, b, status, [&](KV_SSI_PAIR_NODE* pair, KV_SBX_NODE* L, KV_SBX_PARTNER* E) {
        // Classes run upward within a side because kv_ssi_exbi_side_class looks for boundary
        // points of kind 1 up to its own class. A place filed as class 1 therefore suppresses a
        // later hit of class 3 there, but not the other way round.
        for (int side = 0; side < 4; ++side)
            for (int cls = 1; cls <= 5 && E->hits[side] && *status == 0; ++cls)
                kv_ssi_exbi_side_class(work, counter, b ? 0 : 1, side, cls, pair, L, E, status);
    });
}

void starts(KV_SSI_WORK* work, bool b, int32_t* counter, int* status)
{
    each_entry(work, b, status, [&](KV_SSI_PAIR_NODE* pair, KV_SBX_NODE* L, KV_SBX_PARTNER* E) {
        for (int side = 0; side < 4; ++side)
            kv_ring_each(E->hits[side], [&](KV_CSXD* h) {
                if (!h->md_C_to_su || !h->md_C_to_sv || !h->md_S_to_C) return 0;
                KV_SSI_HITREF ref;
                // Class 0 is passed because the start pass does not sort hits by class. The record
                // lives on the stack and is valid only during the call below.
                kv_ssi_hitref_set(&ref, b ? 0 : 1, L, E, side, h, 0);
                kv_ssi_exbi_start(work, pair, &ref, counter, status);
                return *status;
            });
    });
}

}  // namespace

// Repacks the separate u and v lists of kv_span_cells_at into pairs. Up to four cells can hold a
// point, as at a crossing of two knot lines, so nodes needs room for 4 entries and uvs for 8; cell
// 3 is written to uvs[6] and uvs[7].
int kv_ssi_span_cells(KV_SURFACE* srf, KV_SNODE* node, const double* uv, KV_SNODE** nodes,
                      double* uvs)
{
    double us[4] = {uv[0]}, vs[4] = {uv[1]};
    nodes[0] = node;
    const int n = kv_span_cells_at(srf, nodes, us, vs);
    for (int k = 0; k < n; ++k) uvs[2 * k] = us[k], uvs[2 * k + 1] = vs[k];
    return n;
}

KV_SSI_BPT* kv_ssi_bld_bpt(KV_SSI_WORK* work, int32_t vid, const double* Va, const double* Vb,
                           const double* pVa, const double* pVb, int cornerA, int sideA,
                           int cornerB, int sideB, int kind, KV_SSI_PAIR_NODE* pair)
{
    auto* b = static_cast<KV_SSI_BPT*>(kv_alloc_zero(1, sizeof(KV_SSI_BPT)));
    if (!b) return nullptr;
    b->V_id = vid;
    kv_v_copy(Va, b->Va, 3);
    kv_v_copy(Vb, b->Vb, 3);
    kv_v_copy(pVa, b->pVa, 2);
    kv_v_copy(pVb, b->pVb, 2);
    b->dist = kv_v_dist(Va, Vb, 3);
    b->cornerA = cornerA;
    b->sideA = sideA;
    b->cornerB = cornerB;
    b->sideB = sideB;
    int flags[4];
    // The call wants room for four side flags, but only its return value is kept; flags is
    // scratch.
    b->poleA = kv_srf_uv_on_poles(work->srfA, pVa, flags);
    b->poleB = kv_srf_uv_on_poles(work->srfB, pVb, flags);
    b->kind = kind;
    kv_ring_append(&pair->bpts, b, pair);
    return b;
}

// Both class passes must end before the first start pass: kv_ssi_exbi_start decides between a
// known vertex and an ordinary crossing by looking in pair->bpts, which the class passes fill. A
// vertex found only from B's sides would otherwise be taken for an ordinary crossing in A's start
// pass. One counter runs through all four passes.
void kv_ssi_exbi(KV_SSI_WORK* work, double, int32_t* counter, int* status)
{
    kv_ssi_exbi_classes_a(work, counter, status);
    if (*status == 0) kv_ssi_exbi_classes_b(work, counter, status);
    if (*status == 0) kv_ssi_exbi_starts_a(work, counter, status);
    if (*status == 0) kv_ssi_exbi_starts_b(work, counter, status);
}

void kv_ssi_exbi_classes_a(KV_SSI_WORK* work, int32_t* counter, int* status)
{
    classes(work, false, counter, status);
}

void kv_ssi_exbi_classes_b(KV_SSI_WORK* work, int32_t* counter, int* status)
{
    classes(work, true, counter, status);
}

void kv_ssi_exbi_starts_a(KV_SSI_WORK* work, int32_t* counter, int* status)
{
    starts(work, false, counter, status);
}

void kv_ssi_exbi_starts_b(KV_SSI_WORK* work, int32_t* counter, int* status)
{
    starts(work, true, counter, status);
}

void kv_ssi_exbi_side_class(KV_SSI_WORK* work, int32_t* counter, int flag, int side, int cls,
                            KV_SSI_PAIR_NODE* pair, KV_SBX_NODE* leaf, KV_SBX_PARTNER* partner,
                            int* status)
{
    // A leaf without this side curve, or a partner without a patch, has nothing to classify and is
    // no error, whereas a null from either conversion below is reported as a heap failure.
    if (!leaf->side[side] || !partner->leaf->patch) return;
    KV_SPLINE* sec = kv_ply_bez(leaf->side[side]);
    KV_SURFACE* patch = kv_bisp_get_bez_hom(partner->leaf->patch);
    if (!sec || !patch) {
        heap_fail(status);
        return;
    }
    const double tol = kv_tol_dist;
    kv_ring_each(partner->hits[side], [&](KV_CSXD* h) {
        // Written as a negated less-than so that a NaN distance is rejected too; a hit at exactly
        // the tolerance is out.
        if (!(h->dist < tol) || kv_ssi_hit_class(h, sec, patch) != cls) return 0;
        KV_SSI_HITREF ref;
        kv_ssi_hitref_set(&ref, flag, leaf, partner, side, h, cls);
        double d = 0;
        // The spread below adds to the pairs' bpts while this ring is being walked, so a later hit
        // at the same place finds the earlier one's point here and takes no new number.
        if (kv_ssi_nearest_edgept(pair->bpts, cls, &ref, &d) && d <= tol) return 0;
        if (kv_ssi_nearest_contact(pair->cnpts, h, &d) && d <= 10 * tol) return 0;
        if (kv_ssi_exbi_spread(work, &ref, ++*counter) != 0) return heap_fail(status);
        return 0;
    });
}

// Only the first node and parameter pair of each surface are passed on, because the spread finds
// the neighbouring spans itself. The pole flags pa and pb tell it which sides to run along.
int kv_ssi_exbi_spread(KV_SSI_WORK* work, const KV_SSI_HITREF* ref, int32_t vid)
{
    KV_SNODE* nodesA[2];
    KV_SNODE* nodesB[2];
    double uvA[4], uvB[4], Va[3], Vb[3];
    int sides[2];
    kv_ssi_hit_nodes(work, ref, nodesA, nodesB, uvA, uvB, Va, Vb, sides);
    int pa[4], pb[4];
    const bool onA = kv_srf_uv_on_poles(work->srfA, uvA, pa) != 0;
    const bool onB = kv_srf_uv_on_poles(work->srfB, uvB, pb) != 0;
    if (onA && onB) return kv_ssi_spread_pole_pole(work, Va, Vb, pa, pb, vid);
    if (onA) return kv_ssi_spread_pole_a(work, Va, Vb, pa, nodesB[0], uvB, ref->cls, vid);
    if (onB) return kv_ssi_spread_pole_b(work, Va, Vb, nodesA[0], uvA, pb, ref->cls, vid);
    return kv_ssi_spread_plain(work, Va, Vb, nodesA[0], uvA, nodesB[0], uvB, ref->cls, vid);
}

int kv_ssi_spread_plain(KV_SSI_WORK* work, const double* Va, const double* Vb, KV_SNODE* nodeA,
                        const double* uvA, KV_SNODE* nodeB, const double* uvB, int kind,
                        int32_t vid)
{
    return kv_ssi_spread_cells(work, nodeA, uvA, nodeB, uvB, bpt_filer(work, Va, Vb, kind, vid));
}

int kv_ssi_spread_pole_a(KV_SSI_WORK* work, const double* Va, const double* Vb, const int* polesA,
                         KV_SNODE* nodeB, const double* uvB, int kind, int32_t vid)
{
    // The false says that the pole is on A, so nodeB and uvB describe the ordinary point;
    // kv_ssi_spread_pole_b passes true with the roles exchanged.
    return kv_ssi_spread_one_pole(work, false, polesA, nodeB, uvB,
                                  bpt_filer(work, Va, Vb, kind, vid));
}

int kv_ssi_spread_pole_b(KV_SSI_WORK* work, const double* Va, const double* Vb, KV_SNODE* nodeA,
                         const double* uvA, const int* polesB, int kind, int32_t vid)
{
    return kv_ssi_spread_one_pole(work, true, polesB, nodeA, uvA,
                                  bpt_filer(work, Va, Vb, kind, vid));
}

int kv_ssi_spread_pole_pole(KV_SSI_WORK* work, const double* Va, const double* Vb,
                            const int* polesA, const int* polesB, int32_t vid)
{
    // The hit's own class is dropped for kind 1, which falls inside the 1..cls range of every
    // class lookup, so such a vertex is found by all later passes.
    return kv_ssi_spread_two_poles(work, polesA, polesB, bpt_filer(work, Va, Vb, 1, vid));
}

void kv_ssi_exbi_start(KV_SSI_WORK* work, KV_SSI_PAIR_NODE* pair, const KV_SSI_HITREF* ref,
                       int32_t* counter, int* status)
{
    const double tol = kv_tol_dist;
    const KV_CSXD* hit = ref->hit;
    // This limit is ten times tighter than that of the class pass. With a tolerance of 0.001, a
    // hit at 0.0005 can become a boundary point but starts no trace point.
    if (hit->dist > 0.1 * tol) return;
    double d = 0;
    if (kv_ssi_nearest_contact(pair->cnpts, hit, &d) && d <= 10 * tol) return;
    // The limit of 5 admits every kind the class passes file. The pointer is tested before d
    // because d still holds the contact distance, or 0, if no boundary point is found.
    const KV_SSI_BPT* b = kv_ssi_nearest_edgept(pair->bpts, 5, ref, &d);
    if (b && d <= tol)
        start_at_bpt(work, ref, b, status);
    else
        start_ordinary(work, ref, counter, status);
}

void kv_span_side_mid(const KV_SNODE* node, int side, double* u, double* v)
{
    // The node must have a successor in both directions, so the last knot of a row or column is
    // not a valid argument. For a span with u 0..2 and v 0..1, side 0 gives (1, 0), side 1 (2,
    // 0.5), side 2 (1, 1) and side 3 (0, 0.5).
    const double u0 = *node->u, u1 = *node->unext->u, v0 = *node->v, v1 = *node->vnext->v;
    *u = side == 1 ? u1 : (side == 3 ? u0 : 0.5 * (u0 + u1));
    *v = side == 0 ? v0 : (side == 2 ? v1 : 0.5 * (v0 + v1));
}

// Corners run round the span from (low u, low v): 1 is high u, 2 is high in both, 3 is high v.
// Side i thus joins corner i to corner i + 1, and side 3 returns to corner 0.
void kv_span_corner_uv(const KV_SNODE* node, int corner, double* u, double* v)
{
    *u = corner == 1 || corner == 2 ? *node->unext->u : *node->u;
    *v = corner == 2 || corner == 3 ? *node->vnext->v : *node->v;
}
