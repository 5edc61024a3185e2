// kv_tedl.cpp: trimmed-edge list records and the curve end snap.
#include "kv/intersect/face/kv_tedl.h"

#include "kv/construct/curve/kv_crv_form.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"

// Builds, splices and frees circular doubly linked rings of cut records, and moves a curve's end
// onto a given point. Records are linked as they are built, and whole rings are joined at their
// tails. Releasing a ring goes record by record through the single-record release, which closes
// the ring behind it.
KV_TEDL* kv_bld_tedl(KV_TEDL* next, KV_TEDL* prev, int V_id0, int V_id1, KV_TEDGE* te, int ff_tan0,
                     int ff_tan1, int lhs, int rhs)
{
    KV_TEDL* n = static_cast<KV_TEDL*>(kv_alloc_zero(1, sizeof(KV_TEDL)));
    if (!n) return nullptr;
    n->V_id0 = V_id0;
    n->V_id1 = V_id1;
    n->te = te;
    n->ff_tan0 = ff_tan0;
    n->ff_tan1 = ff_tan1;
    n->lhs = lhs;
    n->rhs = rhs;
    if (next && prev) {
        n->next = next;
        n->prev = prev;
        prev->next = n;
        next->prev = n;
    } else if (next || prev) {
        // Both of o's old links are overwritten, so a lone neighbour must not belong to a longer
        // ring.
        KV_TEDL* o = next ? next : prev;
        n->next = n->prev = o;
        o->next = o->prev = n;
    } else {
        n->next = n->prev = n;
    }
    return n;
}

KV_TEDL* kv_bld_tedl_empty()
{
    KV_TEDL* n = static_cast<KV_TEDL*>(kv_alloc_zero(1, sizeof(KV_TEDL)));
    if (n) n->next = n->prev = n;
    return n;
}

void kv_tedl_ring_join(KV_TEDL* ring, KV_TEDL** target)
{
    if (!ring || !target) return;
    KV_TEDL* head = *target;
    if (!head) {
        *target = ring;
        return;
    }
    // Both tails are read before relinking, because ring->prev is overwritten below. A,B joined by
    // C,D becomes A,B,C,D.
    KV_TEDL* last = head->prev;
    KV_TEDL* rlast = ring->prev;
    last->next = ring;
    ring->prev = last;
    rlast->next = head;
    head->prev = rlast;
}

int kv_free_tedl(KV_TEDL** node)
{
    if (!node || !*node) return 0;
    KV_TEDL* n = *node;
    if (n->prev && n->prev != n) n->prev->next = n->next;
    if (n->next && n->next != n) n->next->prev = n->prev;
    KV_OB* te = n->te;
    kv_delete(&te);
    kv_free(node, sizeof(KV_TEDL));
    return 0;
}

void kv_free_tedl_list(KV_TEDL** head)
{
    if (!head) return;
    KV_TEDL* n = *head;
    while (n) {
        // A record linked to itself is the last. Freeing one of two leaves the other self-linked,
        // which ends the walk.
        KV_TEDL* next = n->next != n ? n->next : nullptr;
        kv_free_tedl(&n);
        n = next;
    }
}

int kv_crv_snap_end(KV_CURVE* crv, int end, double dist, const double* target)
{
    if (!crv || !crv->bs0 || !target || (end != 0 && end != 1)) return 0;
    KV_SPLINE* bs = end == 0 ? crv->bs0 : crv->bs0->prev;
    if (!bs || bs->dim < 1 || bs->dim > 3 || !bs->node0 || !bs->noden) return 0;
    double d[2], P[3] = {0, 0, 0};
    if (kv_domain(bs, d) != 0 || kv_eval1_0(end == 0 ? d[0] : d[1], bs, P) < 0) return 0;
    if (dist > 0 && kv_v_dist(P, target, bs->dim) < dist) return 0;
    // Only on a clamped end does the curve pass through its end control point, so this must
    // precede the write.
    if (kv_bs_clamp_ends(bs, end == 0 ? -1 : 1) != 0) return 0;
    double* Pw = end == 0 ? bs->node0->Pw : kv_bs_last_cp(bs);
    if (!Pw) return 0;
    // A homogeneous point keeps its weight.
    const double w = bs->rat == -1 ? Pw[bs->dim] : 1.0;
    // With rat -1 and weight 2, a target coordinate of 3 is stored as 6.
    for (int c = 0; c < bs->dim; ++c) Pw[c] = target[c] * w;
    kv_update_box(bs);
    kv_update_box(crv);
    return 1;
}
