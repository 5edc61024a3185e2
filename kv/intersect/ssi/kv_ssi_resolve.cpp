// kv_ssi_resolve.cpp: the resolution stage of the marching surface-surface
// intersection.
#include "kv/intersect/ssi/kv_ssi_resolve.h"

#include <algorithm>
#include <cmath>

#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/eval/numeric/kv_tick.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_ssi_cnor.h"
#include "kv/intersect/ssi/kv_ssi_connect.h"
#include "kv/intersect/ssi/kv_ssi_link.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_ssi_ring.h"
#include "kv/intersect/ssi/kv_ssi_split.h"
#include "kv/intersect/ssi/kv_ssi_split_choice.h"
#include "kv/intersect/ssi/kv_ssi_util.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/surface/kv_srf_setup.h"

namespace {

constexpr int kTickOwnerSsiResolve = 87;
// A split at a common normal raises max_depth by 1 while the depth also grows by 1, so a chain of
// such splits never uses up its budget. This fixed cap is what ends that recursion.
constexpr int kDepthCap = 16;

int max_degree(const KV_SURFACE* srf)
{
    return std::max(srf->mu, srf->mv);
}

bool rational_ssi_resolve(const KV_SURFACE* srf)
{
    return srf->ratu != 0 || srf->ratv != 0;
}

// The points of *ring become pool points (owner null) at the end of
// work->pts.
void to_pool(KV_SSI_TPT** ring, KV_SSI_WORK* work)
{
    // The owners are cleared before the splice, since afterwards a walk back to head would run
    // through the whole pool. *ring ends null, so a caller that frees its rings later cannot free
    // points the pool now holds. An empty ring changes nothing.
    KV_SSI_TPT* head = *ring;
    if (!head) return;
    KV_SSI_TPT* p = head;
    do {
        p->owner = nullptr;
        p = p->next;
    } while (p && p != head);
    kv_ring_append(&work->pts, head);
    *ring = nullptr;
}

// A root sub-patch on the leaf's Bezier form, which it borrows.
bool root_subpatch(KV_SSI_SUBPATCH* sp, KV_SBX_NODE* leaf)
{
    sp->span = leaf->span;
    // When the leaf has no patch, or the patch yields no Bezier form, bez is null and
    // kv_ssi_resolve reports a heap failure.
    sp->bez = leaf->patch ? kv_bisp_get_bez_hom(leaf->patch) : nullptr;
    if (!sp->bez) return false;
    kv_srf_set_box(sp->bez);
    // The boundary pass may have found the patch's plane already.
    sp->plane = leaf->plane;
    return true;
}

// Gives a root's borrowed patch back and frees what the sub-patch owns.
void release_root(KV_SSI_SUBPATCH* sp)
{
    // bez belongs to the leaf, so it is cleared before the free. A homogeneous copy that a split
    // stored in the root's hom does belong to the sub-patch and goes with it.
    sp->bez = nullptr;
    kv_ssi_subpatch_free(sp);
}

// The split of the pair and the two halves' recursion (steps 3 to 8).
void split_and_recurse(int depth, int max_depth, KV_SSI_WORK* work, KV_XSS_HEADER* result,
                       KV_SSI_SUBPATCH* A, KV_SSI_SUBPATCH* B, KV_SSI_TPT** ring, double eps,
                       KV_SSI_CNPT** cnpts, KV_XSS_PSEG** psegs, KV_SSI_PAIR_NODE* pair,
                       int32_t* counter, int* code, int* status)
{
    int s = 0, dir = 0;
    double t = 0;
    const int answer = kv_ssi_choose_split(A, B, pair, *ring, &s, &dir, &t, status);
    if (*status) return;
    // Nothing has been divided yet, so *ring still holds all its points for the caller to deal
    // with.
    if (answer == 0) {
        *code = KV_SSI_NO_SPLIT;
        return;
    }
    // max_depth is this call's own copy, so the extra level reaches the two halves and what lies
    // below them, not the callers above.
    if (answer == 2) ++max_depth;
    KV_SSI_SUBPATCH h1, h2;
    // Both halves are initialised before the chain below so that the frees at the end work
    // wherever the chain stops.
    kv_ssi_subpatch_init(&h1, nullptr, nullptr);
    kv_ssi_subpatch_init(&h2, nullptr, nullptr);
    KV_SSI_TPT* rings[2] = {nullptr, nullptr};
    KV_SSI_CNPT* found = nullptr;
    // The order is binding: the split line is read off h1's patch, and its hits are compared with
    // the points already dealt to the two rings. A failing step skips the rest, and the non-zero
    // status then keeps the halves from being resolved.
    if (kv_ssi_split_subpatch(s, dir, t, A, B, &h1, &h2, status) == 0 &&
        kv_ssi_divide_pts(s, dir, t, ring, &rings[0], &rings[1], status) == 0 &&
        kv_ssi_split_line_pts(s, dir, t, A, B, &h1, &h2, &rings[0], &rings[1], cnpts, pair, counter,
                              &found, status) == 0)
        kv_ssi_cnpt_process(found, pair, work, result, std::fmax(work->eps, kv_tol_dist), status);
    kv_free_ssi_cnpt_ring(&found);
    KV_SSI_SUBPATCH* halves[2] = {&h1, &h2};
    int codes[2] = {0, 0};
    // Only the split side is replaced by a half; the other sub-patch is passed whole to both
    // calls, the lower half going first.
    for (int i = 0; i < 2 && *status == 0; ++i)
        kv_ssi_resolve_pair(depth, max_depth, work, result, s == 0 ? halves[i] : A,
                            s == 0 ? B : halves[i], &rings[i], eps, cnpts, psegs, pair, counter,
                            &codes[i], status);
    if (*status == 0) {
        // A half answering KV_SSI_HALF_OPEN has an empty ring here, because its own division took
        // every point out; one answering KV_SSI_NO_SPLIT or KV_SSI_TOO_DEEP still holds its
        // points. Codes 0 and 6, for example, make this pair KV_SSI_HALF_OPEN.
        for (int i = 0; i < 2; ++i)
            if (codes[i] != KV_SSI_RESOLVED) to_pool(&rings[i], work);
        *code = codes[0] != KV_SSI_RESOLVED || codes[1] != KV_SSI_RESOLVED ? KV_SSI_HALF_OPEN
                                                                           : KV_SSI_RESOLVED;
    }
    kv_ssi_subpatch_free(&h1);
    kv_ssi_subpatch_free(&h2);
    // Rings handed to the pool are null by now, so this touches no pool point; after an error it
    // releases what the halves still hold.
    kv_free_ssi_pt_ring(&rings[0]);
    kv_free_ssi_pt_ring(&rings[1]);
}

}  // namespace

int kv_ssi_resolve_budget(KV_SURFACE* srfA, KV_SURFACE* srfB)
{
    int deg = std::max(max_degree(srfA), max_degree(srfB));
    // 5 replaces the degree, even a higher one: a degree 7 surface against a procedural one gets
    // 10, or 11 when either is rational.
    if (kv_srf_is_prc(srfA) || kv_srf_is_prc(srfB)) deg = 5;
    return 2 * deg + (rational_ssi_resolve(srfA) || rational_ssi_resolve(srfB) ? 1 : 0);
}

void kv_ssi_resolve_pair(int depth, int max_depth, KV_SSI_WORK* work, KV_XSS_HEADER* result,
                         KV_SSI_SUBPATCH* A, KV_SSI_SUBPATCH* B, KV_SSI_TPT** ring, double eps,
                         KV_SSI_CNPT** cnpts, KV_XSS_PSEG** psegs, KV_SSI_PAIR_NODE* pair,
                         int32_t* counter, int* code, int* status)
{
    *code = KV_SSI_RESOLVED;
    ++depth;
    // depth was just raised, so a top call with depth 0 and budget 6 works at depth 1, and the
    // seventh nested call is refused before it touches the ring.
    if (depth > max_depth || depth > kDepthCap) {
        *code = KV_SSI_TOO_DEEP;
        return;
    }
    KV_SSI_CONNECT c{depth, max_depth, work, A, B, ring, eps, pair, psegs, status};
    if (kv_ssi_connect_pts(&c)) return;
    // Points borrowed from the pool have to go back before the recursion unwinds, because the
    // callers free the rings they hold.
    if (*status) {
        kv_ssi_return_borrowed(ring, &work->pts);
        return;
    }
    split_and_recurse(depth, max_depth, work, result, A, B, ring, eps, cnpts, psegs, pair, counter,
                      code, status);
}

void kv_ssi_resolve(KV_SSI_WORK* work, KV_XSS_HEADER* result, double eps, int32_t* counter,
                    int* status)
{
    *status = 0;
    const int budget = kv_ssi_resolve_budget(work->srfA, work->srfB);
    for (KV_SBX_NODE* L = kv_sbx_first_leaf(work->treeA); L; L = kv_sbx_next_leaf(L))
        for (KV_SBX_PARTNER* E = L->partners; E; E = E->next) {
            if (!kv_tick(kTickOwnerSsiResolve)) {
                *status = -1;
                return;
            }
            KV_SSI_PAIR_NODE* pair = nullptr;
            if (kv_ssi_pair(work, L->span, E->leaf->span, &pair) != 0) {
                *status = KV_BISP_HEAP;
                return;
            }
            KV_SSI_SUBPATCH A, B;
            kv_ssi_subpatch_init(&A, work->srfA, nullptr);
            kv_ssi_subpatch_init(&B, work->srfB, nullptr);
            const bool made = root_subpatch(&A, L) && root_subpatch(&B, E->leaf);
            int code = KV_SSI_RESOLVED;
            if (!made)
                *status = KV_BISP_HEAP;
            else
                kv_ssi_resolve_pair(0, budget, work, result, &A, &B, &pair->pts, eps, &pair->cnpts,
                                    &result->pseg0, pair, counter, &code, status);
            // An unsplittable pair keeps no linked ring of its own: its points
            // are loose points like those of unresolved sub-pairs.
            if (*status == 0 && code != KV_SSI_RESOLVED) to_pool(&pair->pts, work);
            // The roots are released before the status test, so an error also gives the leaves'
            // patches back.
            release_root(&A);
            release_root(&B);
            if (*status) return;
        }
    // Linking waits for the last pair, since any pair may still add loose points to the pool.
    kv_ssi_link_loose_pts(work, result, status);
    if (*status == 0) kv_ssi_tidy_psegs(work, result, status);
}
