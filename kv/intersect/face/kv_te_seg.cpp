// kv_te_seg.cpp: segment ends and their per-face-pair sets.
#include "kv/intersect/face/kv_te_seg.h"

#include <algorithm>
#include <cstdint>

#include "kv/intersect/kv_ring_owner.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/topology/kv_ring.h"

namespace {

// Builds, links and frees segment ends, kept in rings that hang from one set per face pair, the
// sets themselves forming a ring sorted by face addresses. Segments enter through
// kv_fpsegs_add_seg, which finds or makes the set and takes over the ring it is given. Once they
// are all in, kv_fpsegs_merge_points gives segments that share an id one common point. Freeing
// goes from the inside out: segments, then their set, then the heap cell that holds the ring.
void copy_or_zero(double* dst, const double* src, int n)
{
    for (int i = 0; i < n; ++i) dst[i] = src ? src[i] : 0.0;
}

// Sets compare by (faceA, faceB) as unsigned addresses.
bool pair_less(KV_FACE* a0, KV_FACE* b0, KV_FACE* a1, KV_FACE* b1)
{
    // Unrelated pointers have no portable order under <, so the addresses are compared as
    // integers.
    const uintptr_t x0 = reinterpret_cast<uintptr_t>(a0), x1 = reinterpret_cast<uintptr_t>(a1);
    if (x0 != x1) return x0 < x1;
    return reinterpret_cast<uintptr_t>(b0) < reinterpret_cast<uintptr_t>(b1);
}

void free_seg(KV_TE_SEG* s)
{
    kv_free(&s, sizeof(KV_TE_SEG));
}

void free_set_node(KV_FPSEG_SET* s)
{
    // The segments go first, since the set holds the only pointer used to reach them here.
    kv_free_te_segs(&s->segs);
    kv_free(&s, sizeof(KV_FPSEG_SET));
}

// Running mean of the points of one id, written back into all of them.
void merge_group(KV_TE_SEG** segs, size_t n)
{
    double mean[3] = {0, 0, 0};
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            mean[c] = (segs[i]->pt[c] + static_cast<double>(i) * mean[c]) / static_cast<double>(i + 1);
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) segs[i]->pt[c] = mean[c];
}

template <class Op> void each_seg(KV_FPSEG_SET* sets, Op op)
{
    kv_ring_each(sets, [&](KV_FPSEG_SET* s) {
        return kv_ring_each(s->segs, [&](KV_TE_SEG* g) {
            op(g);
            return 0;
        });
    });
}

}  // namespace

// Returns the new segment, not the head of the ring, and the caller's ring pointer is not changed.
// Null vectors are stored as zeros. After a failed allocation the ring is as it was.
KV_TE_SEG* kv_bld_te_seg(KV_TE_SEG* ring, int V_idA, int V_idB, const double* pt,
                         const double* tan, int stype, int side, const double* uvA,
                         const double* uvB, const double* duvA, const double* duvB, int ornA,
                         int ornB, KV_TEDGE* teA, KV_TEDGE* teB, double tA, double tB, int contA,
                         int contB)
{
    KV_TE_SEG* s = static_cast<KV_TE_SEG*>(kv_alloc_zero(1, sizeof(KV_TE_SEG)));
    if (!s) return nullptr;
    s->V_idA = V_idA;
    s->V_idB = V_idB;
    copy_or_zero(s->pt, pt, 3);
    copy_or_zero(s->tan, tan, 3);
    s->stype = stype;
    s->side = side;
    copy_or_zero(s->uvA, uvA, 2);
    copy_or_zero(s->uvB, uvB, 2);
    copy_or_zero(s->duvA, duvA, 2);
    copy_or_zero(s->duvB, duvB, 2);
    s->ornA = ornA;
    s->ornB = ornB;
    s->teA = teA;
    s->teB = teB;
    s->tA = tA;
    s->tB = tB;
    s->contA = contA;
    s->contB = contB;
    KV_TE_SEG* head = ring;
    kv_ring_push(&head, s);
    return s;
}

void kv_free_te_segs(KV_TE_SEG** ring)
{
    kv_ring_free(ring, free_seg);
}

void kv_drop_te_seg(KV_TE_SEG** head, KV_TE_SEG* g)
{
    if (!head || !g) return;
    // A segment linked to itself is the last one, so the ring becomes empty.
    if (g->next == g) {
        *head = nullptr;
    } else {
        g->prev->next = g->next;
        g->next->prev = g->prev;
        if (*head == g) *head = g->next;
    }
    // Linked to itself, g is a ring of one, so the ring release below frees it alone and not its
    // former neighbours.
    g->next = g->prev = g;
    kv_free_te_segs(&g);
}

KV_FPSEG_SET** kv_bld_fpsegs_head(KV_FPSEG_SET* ring)
{
    KV_FPSEG_SET** h = static_cast<KV_FPSEG_SET**>(kv_alloc_zero(1, sizeof(KV_FPSEG_SET*)));
    // If the cell cannot be allocated, the result is null and the ring still belongs to the
    // caller.
    if (h) *h = ring;
    return h;
}

int kv_free_fpsegs(KV_FPSEG_SET*** holder)
{
    if (!holder || !*holder) return 1;
    // The ring is reached through the cell, so it must be freed before the cell is.
    kv_free_fpseg_ring(*holder);
    kv_free(holder, sizeof(KV_FPSEG_SET*));
    return 0;
}

KV_FPSEG_SET* kv_bld_fpseg_set(KV_FPSEG_SET* after, KV_FACE* faceA, KV_FACE* faceB,
                               KV_TE_SEG* segs)
{
    KV_FPSEG_SET* s = static_cast<KV_FPSEG_SET*>(kv_alloc_zero(1, sizeof(KV_FPSEG_SET)));
    if (!s) return nullptr;
    s->faceA = faceA;
    s->faceB = faceB;
    s->segs = segs;
    KV_FPSEG_SET* head = after;
    kv_ring_push(&head, s);
    return s;
}

int kv_free_fpseg_set(KV_FPSEG_SET** set)
{
    if (!set || !*set) return 1;
    KV_FPSEG_SET* s = *set;
    // Only the neighbours are relinked. A caller whose ring head is this set must move the head on
    // before the call.
    if (s->next && s->next != s) {
        s->next->prev = s->prev;
        s->prev->next = s->next;
    }
    free_set_node(s);
    *set = nullptr;
    return 0;
}

int kv_free_fpseg_ring(KV_FPSEG_SET** holder)
{
    if (!holder) return 1;
    kv_ring_free(holder, free_set_node);
    return 0;
}

// Needs the ring sorted by pair_less, and keeps it so: the search stops at the first set past the
// pair and the new one is linked in there. With sets (2,5) and (4,1), asking for (3,9) stops at
// (4,1).
KV_FPSEG_SET* kv_fpsegs_get_set(KV_FACE* faceA, KV_FACE* faceB, KV_FPSEG_SET** ring)
{
    if (!ring) return nullptr;
    KV_FPSEG_SET* head = *ring;
    KV_FPSEG_SET* before = nullptr;  // the first set past the pair
    if (head) {
        KV_FPSEG_SET* s = head;
        do {
            if (s->faceA == faceA && s->faceB == faceB) return s;
            if (pair_less(faceA, faceB, s->faceA, s->faceB)) {
                before = s;
                break;
            }
            s = s->next;
        } while (s && s != head);
    }
    // A pair past all the others is linked at the head, which in a closed ring is also the end,
    // and *ring then stays.
    KV_FPSEG_SET* s = kv_bld_fpseg_set(before ? before : head, faceA, faceB, nullptr);
    if (!s) return nullptr;
    // The head moves only for the first set of all or for a pair smaller than the old head.
    if (!head || before == head) *ring = s;
    return s;
}

// segs may be a whole ring and belongs to the set afterwards. If the result is null, nothing was
// taken and the caller still owns it.
KV_FPSEG_SET* kv_fpsegs_add_seg(KV_FACE* faceA, KV_FACE* faceB, KV_TE_SEG* segs,
                                KV_FPSEG_SET** ring)
{
    KV_FPSEG_SET* set = kv_fpsegs_get_set(faceA, faceB, ring);
    if (!set || !segs) return set;
    if (!set->segs) {
        set->segs = segs;
        return set;
    }
    // Both tails are read before any link changes; the four assignments then join the two rings
    // into one, with the new segments at the end.
    KV_TE_SEG* last = set->segs->prev;
    KV_TE_SEG* slast = segs->prev;
    last->next = segs;
    segs->prev = last;
    slast->next = set->segs;
    set->segs->prev = slast;
    return set;
}

void kv_fpsegs_merge_points(KV_FPSEG_SET** holder)
{
    if (!holder || !*holder) return;
    // Ids also go to TEDL ends and to records that never get segments, so
    // every id that occurs is merged, gaps or not: the segments are sorted
    // by id (ring order kept within an id) and each run averaged.
    size_t n = 0;
    each_seg(*holder, [&n](KV_TE_SEG* g) {
        // Ids of 0 or less mean no shared point. The filling pass below must use the same
        // condition, or the table would be overrun or left with gaps.
        if (g->V_idA > 0) ++n;
    });
    if (n == 0) return;
    // A face pair's few segments sort in place on the stack (insertion,
    // stable as the library's sort), the heap spared.
    constexpr size_t kFew = 16;
    KV_TE_SEG* few[kFew];
    KV_TE_SEG** all = n <= kFew ? few : static_cast<KV_TE_SEG**>(kv_alloc_array(n, sizeof(KV_TE_SEG*)));
    if (all) {
        size_t i = 0;
        each_seg(*holder, [&](KV_TE_SEG* g) {
            if (g->V_idA > 0) all[i++] = g;
        });
        if (all == few) {
            for (size_t a = 1; a < n; ++a) {
                KV_TE_SEG* g = all[a];
                size_t b = a;
                // The strict comparison keeps equal ids in ring order: ids 3, 1, 3 become 1, 3, 3
                // with the two 3s not exchanged.
                for (; b > 0 && g->V_idA < all[b - 1]->V_idA; --b) all[b] = all[b - 1];
                all[b] = g;
            }
        } else {
            std::stable_sort(all, all + n,
                             [](const KV_TE_SEG* a, const KV_TE_SEG* b) { return a->V_idA < b->V_idA; });
        }
        for (size_t a = 0; a < n;) {
            size_t b = a + 1;
            while (b < n && all[b]->V_idA == all[a]->V_idA) ++b;
            merge_group(all + a, b - a);
            a = b;
        }
        if (all != few) kv_free(&all, n * sizeof(KV_TE_SEG*));
        return;
    }
    // Without room for the table: the same means, one id at a time, from
    // each id's first segment.
    each_seg(*holder, [&](KV_TE_SEG* first) {
        if (first->V_idA <= 0) return;
        bool seen = false, started = false;
        each_seg(*holder, [&](KV_TE_SEG* g) {
            if (g == first) started = true;
            // An equal id met before first means that this group has already been averaged, so
            // each id is handled once.
            if (!started && g->V_idA == first->V_idA) seen = true;
        });
        if (seen) return;
        double mean[3] = {0, 0, 0};
        double count = 0;
        each_seg(*holder, [&](KV_TE_SEG* g) {
            if (g->V_idA != first->V_idA) return;
            // The same formula and order as in merge_group, so rounding does not depend on which
            // way was taken.
            for (int c = 0; c < 3; ++c) mean[c] = (g->pt[c] + count * mean[c]) / (count + 1);
            count += 1;
        });
        each_seg(*holder, [&](KV_TE_SEG* g) {
            if (g->V_idA == first->V_idA)
                for (int c = 0; c < 3; ++c) g->pt[c] = mean[c];
        });
    });
}
