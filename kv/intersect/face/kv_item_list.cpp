// kv_item_list.cpp: item lists of the shell steps and face deletion
// across twins.
#include "kv/intersect/face/kv_item_list.h"

#include "kv/intersect/kv_ring_owner.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_ring.h"

namespace {

// The node starts as a ring of one, linked to itself, so it can stand as a whole list or be
// spliced into one without a null check on its links.
KV_ITEM_NODE* new_item(KV_OB* item)
{
    KV_ITEM_NODE* n = static_cast<KV_ITEM_NODE*>(kv_alloc_zero(1, sizeof(KV_ITEM_NODE)));
    if (n) {
        n->item = item;
        n->next = n->prev = n;
    }
    return n;
}

// Matches by pointer identity; the non-zero return stops the walk at the first hit.
KV_ITEM_NODE* find_item(KV_ITEM_NODE* list, KV_OB* item)
{
    KV_ITEM_NODE* hit = nullptr;
    kv_ring_each(list, [&](KV_ITEM_NODE* n) {
        if (n->item != item) return 0;
        hit = n;
        return 1;
    });
    return hit;
}

// n must be a node of *list. The head moves only when n was the head, and the caller's own pointer
// to n is stale afterwards.
void unlink_node(KV_ITEM_NODE** list, KV_ITEM_NODE* n)
{
    if (n->next == n) {
        *list = nullptr;
    } else {
        n->prev->next = n->next;
        n->next->prev = n->prev;
        if (*list == n) *list = n->next;
    }
    kv_free(&n, sizeof(KV_ITEM_NODE));
}

void free_item_node(KV_ITEM_NODE* n)
{
    kv_free(&n, sizeof(KV_ITEM_NODE));
}

// 1 when te lies in the ring that starts at first (walked along next).
bool in_edge_ring(KV_TEDGE* first, KV_OB* item)
{
    bool found = false;
    kv_ring_each(first, [&](KV_TEDGE* te) {
        found = te == item;
        return found ? 1 : 0;
    });
    return found;
}

// Both callbacks return 0 whatever op does, so no edge is skipped; op has to record a failure
// itself.
template <class Op> void each_edge(KV_FACE* f, Op op)
{
    kv_ring_each(f->ob, [&](KV_BOUNDARY* b) {
        kv_ring_each(b->te0, [&](KV_TEDGE* te) {
            op(te);
            return 0;
        });
        return 0;
    });
}

}  // namespace

KV_ITEM_NODE* kv_item_add(KV_ITEM_NODE** list, KV_OB* item)
{
    if (!list) return nullptr;
    KV_ITEM_NODE* n = new_item(item);
    if (!n) return nullptr;
    KV_ITEM_NODE* head = *list;
    if (!head) {
        *list = n;
        return n;
    }
    // Inserting behind the head keeps the head but reverses later additions: A, then B, then C
    // gives A, C, B. The old head->next is needed for its prev link, so head->next is overwritten
    // last.
    n->prev = head;
    n->next = head->next;
    head->next->prev = n;
    head->next = n;
    return n;
}

KV_ITEM_NODE* kv_item_add_once(KV_ITEM_NODE** list, KV_OB* item)
{
    if (!list) return nullptr;
    if (KV_ITEM_NODE* n = find_item(*list, item)) return n;
    KV_ITEM_NODE* n = new_item(item);
    if (n) kv_ring_push(list, n);
    return n;
}

void kv_item_remove(KV_ITEM_NODE** list, KV_OB* item)
{
    if (!list) return;
    if (KV_ITEM_NODE* n = find_item(*list, item)) unlink_node(list, n);
}

void kv_item_list_free(KV_ITEM_NODE** list)
{
    kv_ring_free(list, free_item_node);
}

void kv_edge_rings_free(KV_ITEM_NODE** list)
{
    // An edge ring may be listed only once, since a second node would start from a deleted edge;
    // kv_edge_rings_dedup brings a list to that state.
    kv_ring_free(list, [](KV_ITEM_NODE* n) {
        kv_ring_delete(static_cast<KV_TEDGE*>(n->item));
        kv_free(&n, sizeof(KV_ITEM_NODE));
    });
}

void kv_edge_rings_dedup(KV_ITEM_NODE** list)
{
    if (!list || !*list) return;
    // The head has no earlier node, so it always stays and can serve as the end mark while others
    // are unlinked.
    KV_ITEM_NODE* n = (*list)->next;
    while (n != *list) {
        // Read before n may be freed.
        KV_ITEM_NODE* next = n->next;
        bool dup = false;
        for (KV_ITEM_NODE* e = *list; e != n && !dup; e = e->next)
            dup = in_edge_ring(static_cast<KV_TEDGE*>(e->item), n->item);
        if (dup) unlink_node(list, n);
        n = next;
    }
}

int kv_edge_rings_check(KV_ITEM_NODE* rings, KV_ITEM_NODE* items)
{
    return kv_ring_each(rings, [&](KV_ITEM_NODE* r) {
        KV_TEDGE* first = static_cast<KV_TEDGE*>(r->item);
        int answer = 0;
        int steps = 0;
        for (KV_TEDGE* te = first; te && !answer;) {
            // The item test comes before the link test, so a listed edge with a broken link
            // answers 1.
            if (find_item(items, te)) answer = 1;
            else if (!te->next || te->next->prev != te) answer = 2;
            else if (++steps > KV_MAX_STREAM_COUNT) answer = 2;
            te = te->next;
            if (te == first) break;
        }
        return answer;
    });
}

int kv_faces_delete_reached(KV_ITEM_NODE** faces)
{
    if (!faces || !*faces) return 0;
    // Gather first, so that a heap failure changes nothing.
    bool failed = false;
    // The ring grows while it is walked: new faces go in at the end, just before the head, so the
    // loop still reaches them. If F1 touches F2 and F2 touches F3, starting from F1 visits all
    // three.
    for (KV_ITEM_NODE* n = *faces;;) {
        KV_FACE* f = static_cast<KV_FACE*>(n->item);
        each_edge(f, [&](KV_TEDGE* te) {
            KV_FACE* other = te->twin ? kv_te_face(te->twin) : nullptr;
            if (other && other != f && !kv_item_add_once(faces, other)) failed = true;
        });
        if (failed) return -1;
        n = n->next;
        if (n == *faces) break;
    }
    // All links are cut before the first face is deleted, because this step reads te->twin->twin,
    // which may belong to another listed face.
    kv_ring_each(*faces, [](KV_ITEM_NODE* n) {
        each_edge(static_cast<KV_FACE*>(n->item), [](KV_TEDGE* te) {
            // A twin paired with some other edge keeps that link.
            if (te->twin && te->twin->twin == te) te->twin->twin = nullptr;
            te->twin = nullptr;
        });
        return 0;
    });
    kv_ring_free(faces, [](KV_ITEM_NODE* n) {
        KV_FACE* f = static_cast<KV_FACE*>(n->item);
        KV_SHELL* sh = f->owner;
        const bool alone = !f->next || f->next == f;
        // Needs the face's ring links, so it runs before they are cleared below.
        if (sh && sh->face0 == f) sh->face0 = alone ? nullptr : f->prev;
        if (!alone) {
            f->prev->next = f->next;
            f->next->prev = f->prev;
        }
        f->next = f->prev = nullptr;
        f->owner = nullptr;
        KV_OB* ob = f;
        kv_delete(&ob);
        kv_free(&n, sizeof(KV_ITEM_NODE));
    });
    return 0;
}

int kv_faces_seed_from_edges(KV_ITEM_NODE* rings, KV_ITEM_NODE** faces)
{
    if (!faces) return -1;
    int result = 0;
    kv_ring_each(rings, [&](KV_ITEM_NODE* r) {
        kv_ring_each(static_cast<KV_TEDGE*>(r->item), [&](KV_TEDGE* te) {
            KV_TEDGE* w = te->twin;
            KV_FACE* f = w ? kv_te_face(w) : nullptr;
            if (!f) return 0;
            // A seam's twin lies in the face being cut, not across it.
            if (f != kv_te_face(te) && !kv_item_add_once(faces, f)) {
                // The walk goes on after a failure, so the remaining edges are still handled and
                // -1 is returned at the end.
                result = -1;
                return 0;
            }
            // Without this back link, kv_faces_delete_reached starting at f cannot gather the face
            // being cut through this edge. The edge te keeps its own link to w.
            if (w->twin == te) w->twin = nullptr;
            return 0;
        });
        return 0;
    });
    return result;
}
