// kv_fil_piece.cpp: fillet piece records and their rings.
#include "kv/construct/surface/kv_fil_piece.h"

#include <initializer_list>

#include "kv/eval/curve/kv_cpoint.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"

// Links fillet pieces into a circular, doubly linked ring and releases them together with what
// they hold. Freeing the whole ring repeats the single-piece free, which unlinks a piece before
// releasing it, so the remaining pieces still form a proper ring at each step. Each piece also
// carries a separate ring of points, whose last element is simply the prev of its first.
KV_FIL_PIECE* kv_bld_fil_piece(KV_FIL_PIECE* ring, KV_CPOINT* trace, int i0, int i1, int i2, int i3,
                               int i4, KV_SPLINE* spine, KV_SPLINE* cA, KV_SPLINE* cB,
                               KV_SPLINE* pcA, KV_SPLINE* pcB)
{
    // The zeroed block is what leaves srf, first and spare empty, since nothing below sets them.
    auto* p = static_cast<KV_FIL_PIECE*>(kv_alloc_zero(1, sizeof(KV_FIL_PIECE)));
    if (!p) return nullptr;
    p->trace = trace;
    const int info[5] = {i0, i1, i2, i3, i4};
    for (int k = 0; k < 5; ++k) p->info[k] = info[k];
    p->spine = spine;
    p->cA = cA;
    p->cB = cB;
    p->pcA = pcA;
    p->pcB = pcB;
    if (!ring) {
        p->next = p->prev = p;
    } else {
        p->next = ring;
        p->prev = ring->prev;
        // The old last piece is reached through ring->prev, so it must be linked to p before
        // ring->prev is overwritten.
        ring->prev->next = p;
        ring->prev = p;
    }
    return p;
}

void kv_free_fil_piece(KV_FIL_PIECE** piece)
{
    if (!piece || !*piece) return;
    KV_FIL_PIECE* p = *piece;
    if (p->next && p->next != p) {
        p->next->prev = p->prev;
        p->prev->next = p->next;
    }
    p->next = p->prev = nullptr;
    kv_cpt_list_free(&p->trace, 3);
    kv_fil_pt_free_ring(&p->first);
    for (KV_SPLINE** bs : {&p->spine, &p->cA, &p->cB, &p->pcA, &p->pcB})
        if (*bs) {
            KV_OB* o = *bs;
            kv_delete(&o);
            *bs = nullptr;
        }
    if (p->srf) {
        KV_OB* o = p->srf;
        kv_delete(&o);
        p->srf = nullptr;
    }
    kv_free(piece, sizeof(KV_FIL_PIECE));
}

void kv_fil_free_list(KV_FIL_PIECE** ring)
{
    if (!ring) return;
    while (*ring) {
        // The head moves on before its piece is freed; a piece that is its own next is the last
        // one.
        KV_FIL_PIECE* p = *ring;
        *ring = p->next != p ? p->next : nullptr;
        kv_free_fil_piece(&p);
    }
}

KV_FIL_PT* kv_fil_piece_last(const KV_FIL_PIECE* piece)
{
    return piece && piece->first ? piece->first->prev : nullptr;
}

void kv_fil_pt_free_ring(KV_FIL_PT** ring)
{
    if (!ring || !*ring) return;
    KV_FIL_PT* p = *ring;
    // Without the cut the loop would come round to the first point after freeing it.
    if (p->prev) p->prev->next = nullptr;  // cut a ring into a chain
    while (p) {
        KV_FIL_PT* n = p->next;
        kv_free(&p, sizeof(KV_FIL_PT));
        p = n;
    }
    *ring = nullptr;
}
