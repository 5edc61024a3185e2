// kv_ssi_recs.cpp: common-normal points, trace-point rings, the boundary
// cache and the working record of a marching run.
#include "kv/intersect/ssi/kv_ssi_recs.h"

#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/locate/kv_pt_crv_ep.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/curve/kv_ccxd.h"
#include "kv/intersect/kv_ring_owner.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_ssi_util.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"

namespace {

enum { PLANE = 1, CYLINDER = 2, CONE = 3, SPHERE = 4, TORUS = 5, PLNQUAD = 21 };

// 1 for a pair of forms with a special common-normal solution.
bool special_pair(int a, int b)
{
    // A sphere or torus pairs with any form listed here, planes included. Otherwise both must be
    // curved: cylinder with cone gives 1, plane with cylinder 0.
    auto round = [](int f) { return f == SPHERE || f == TORUS; };
    auto curved = [](int f) { return f == CYLINDER || f == CONE || f == SPHERE || f == TORUS; };
    auto analytic = [&](int f) { return f == PLANE || f == PLNQUAD || curved(f); };
    if (round(a)) return analytic(b);
    if (round(b)) return analytic(a);
    return curved(a) && curved(b);
}

void cnpt_free(KV_SSI_CNPT* p)
{
    kv_box_put(&p->boxA, 2);
    kv_box_put(&p->boxB, 2);
    kv_free(&p, sizeof(KV_SSI_CNPT));
}

int box_at_ssi_recs(KV_BOX** box, const double* p)
{
    // An existing box is kept as it is, even if the point has moved since it was made.
    if (*box) return 0;
    *box = kv_box_get(2);
    if (!*box) return -1;
    kv_box_add_pt(nullptr, p, *box, 2);
    return 0;
}

void memo_free(KV_SSI_MEMO* m)
{
    // These two are given up through kv_release, whereas the point-curve records below are plain
    // blocks freed by size.
    kv_release(m->cAonB);
    kv_release(m->cBonA);
    for (int i = 0; i < 2; ++i) {
        kv_free(&m->cAonSideB[i], sizeof(KV_PTCRV));
        kv_free(&m->sideAonCB[i], sizeof(KV_PTCRV));
    }
    for (int i = 0; i < 4; ++i) {
        kv_free_ccxd(&m->xx[i]);
        kv_free_ccxd(&m->xxB[i]);
    }
    kv_free(&m, sizeof(KV_SSI_MEMO));
}

// Frees a level ring (levels 1 to 3) and everything below it.
void level_free(KV_SSI_LEVEL** ring, int level)
{
    kv_ring_free(ring, [level](KV_SSI_LEVEL* e) {
        // down has no type of its own: above level 3 it is another level ring, at level 3 a ring
        // of memos. The level passed must therefore match the real depth, or the cast is wrong.
        if (level < 3) {
            auto* down = static_cast<KV_SSI_LEVEL*>(e->down);
            level_free(&down, level + 1);
        } else {
            auto* memos = static_cast<KV_SSI_MEMO*>(e->down);
            kv_ring_free(&memos, memo_free);
        }
        kv_free(&e, sizeof(KV_SSI_LEVEL));
    });
}

}  // namespace

KV_SSI_CNPT* kv_ssi_cnpt_new(KV_SSI_CNPT* next, KV_SSI_CNPT* prev)
{
    auto* p = static_cast<KV_SSI_CNPT*>(kv_new_ring_node(next, prev, sizeof(KV_SSI_CNPT)));
    if (!p) return nullptr;
    // Clearing the whole record below would wipe the links just made, so they are saved and put
    // back.
    KV_SSI_CNPT* n = p->next;
    KV_SSI_CNPT* q = p->prev;
    *p = KV_SSI_CNPT{};
    p->next = n;
    p->prev = q;
    p->V_id = -1;
    p->dist = -1.0;
    return p;
}

KV_SSI_CNPT* kv_ssi_cnpt_add(KV_SSI_CNPT** head)
{
    if (!head) return nullptr;
    // Giving the head as next and no prev puts the point at the end of the ring, so an existing
    // head stays first.
    KV_SSI_CNPT* p = kv_ssi_cnpt_new(*head, nullptr);
    if (p && !*head) *head = p;
    return p;
}

KV_SSI_CNPT* kv_ssi_cnlist_add(KV_SSI_CNLIST* list)
{
    return list ? kv_ssi_cnpt_add(&list->cnpts) : nullptr;
}

KV_SSI_CNPT* kv_bld_ssi_cnpt(KV_SSI_CNPT* ring, int state, int V_id, const double* Va,
                             const double* Vb, const double* nA, const double* nB,
                             const double* pVa, const double* pVb, const double* sA,
                             const double* sB)
{
    KV_SSI_CNPT* p = kv_ssi_cnpt_new(ring, nullptr);
    if (!p) return nullptr;
    p->state = state;
    p->V_id = V_id;
    double dist = 0, dot = 0;
    for (int c = 0; c < 3; ++c) {
        p->Va[c] = Va[c];
        p->Vb[c] = Vb[c];
        p->nA[c] = nA[c];
        p->nB[c] = nB[c];
        // A signed distance along nA, true to scale when nA has unit length. Va = (0,0,0), Vb =
        // (0,0,-2) and nA = (0,0,1) give -2.
        dist += (Vb[c] - Va[c]) * nA[c];
        dot += nA[c] * nB[c];
    }
    for (int c = 0; c < 2; ++c) {
        p->pVa[c] = pVa[c];
        p->pVb[c] = pVb[c];
        p->sA[c] = sA[c];
        p->sB[c] = sB[c];
    }
    p->dist = dist;
    // Perpendicular normals count as not the same direction. With a null ring, the caller must
    // keep the returned point as its new head.
    p->same_dir = dot > 0 ? 1 : 0;
    return p;
}

int kv_ssi_cnpt_boxes(KV_SSI_CNPT* pt)
{
    if (!pt) return 0;
    if (box_at_ssi_recs(&pt->boxA, pt->pVa) < 0) return -1;
    return box_at_ssi_recs(&pt->boxB, pt->pVb);
}

int kv_ssi_cnpt_copy(KV_SSI_CNPT* src, KV_SSI_CNPT* dst)
{
    if (!src || !dst || src == dst) return 0;
    dst->V_id = src->V_id;
    for (int c = 0; c < 3; ++c) {
        dst->Va[c] = src->Va[c];
        dst->Vb[c] = src->Vb[c];
        dst->nA[c] = src->nA[c];
        dst->nB[c] = src->nB[c];
    }
    for (int c = 0; c < 2; ++c) {
        dst->pVa[c] = src->pVa[c];
        dst->pVb[c] = src->pVb[c];
        dst->sA[c] = src->sA[c];
        dst->sB[c] = src->sB[c];
    }
    dst->same_dir = src->same_dir;
    dst->dist = src->dist;
    // src may gain boxes here too, which is why it is not const.
    if (kv_ssi_cnpt_boxes(src) < 0 || kv_ssi_cnpt_boxes(dst) < 0) return -1;
    // Needed even after the boxes were made: a box dst already had still lies at its old
    // parameters.
    kv_box_copy(src->boxA, dst->boxA, 2);
    kv_box_copy(src->boxB, dst->boxB, 2);
    return 0;
}

int kv_ssi_cnlist_init(KV_SSI_WORK* work)
{
    // A missing work record or an existing list counts as success, so repeated calls are harmless.
    if (!work || work->cnlist) return 0;
    auto* l = static_cast<KV_SSI_CNLIST*>(kv_alloc_zero(1, sizeof(KV_SSI_CNLIST)));
    if (!l) return -1;
    // The state is set before the list is attached to work, so a failed allocation leaves work
    // unchanged.
    l->state = special_pair(kv_srf_form(work->srfA), kv_srf_form(work->srfB)) ? 0 : -1;
    work->cnlist = l;
    return 0;
}

void kv_free_ssi_cnlist(KV_SSI_CNLIST** list)
{
    if (!list || !*list) return;
    // The points go first, as the holder has the only pointer used here to reach them.
    kv_free_ssi_cnpt_ring(&(*list)->cnpts);
    kv_free(list, sizeof(KV_SSI_CNLIST));
}

void kv_free_ssi_cnpt_ring(KV_SSI_CNPT** head)
{
    kv_ring_free(head, cnpt_free);
}

void kv_free_ssi_pt_ring(KV_SSI_TPT** head)
{
    kv_ring_free(head, [](KV_SSI_TPT* p) { kv_free(&p, sizeof(KV_SSI_TPT)); });
}

void kv_free_ssi_stack(KV_SSI_STACK** stack)
{
    if (!stack || !*stack) return;
    // Starts at level 1, which level_free needs in order to find the memos at the right depth. cur
    // is only cleared, not freed separately.
    level_free(&(*stack)->top, 1);
    (*stack)->cur = nullptr;
    kv_free(stack, sizeof(KV_SSI_STACK));
}

void kv_free_ssi_work(KV_SSI_WORK* work)
{
    if (!work) return;
    // Only the contents are released; the work record itself remains the caller's.
    kv_ssi_patches_free(&work->patches);
    kv_sbx_free(&work->treeA);
    kv_sbx_free(&work->treeB);
    kv_free_ssi_stack(&work->stack);
    kv_free_ssi_pt_ring(&work->pts);
    kv_free_ssi_cnlist(&work->cnlist);
}
