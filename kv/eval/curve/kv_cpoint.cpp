// kv_cpoint.cpp: point chains and control-point lists.
#include "kv/eval/curve/kv_cpoint.h"

#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Freeing computes its size here too, so a node has to be freed with the dimension it was built
// with.
size_t coord_bytes(int dim)
{
    return sizeof(double) * static_cast<size_t>(dim > 0 ? dim : 0);
}

// A node not yet linked anywhere, cut from blk (the heap when null or full).
KV_CPOINT* new_node(KV_BLOCK* blk, int dim)
{
    if (dim > KV_MAX_STREAM_DIM) return nullptr;  // what no stream could hold
    KV_CPOINT* node = static_cast<KV_CPOINT*>(kv_block_alloc(blk, sizeof(KV_CPOINT)));
    if (!node) return nullptr;
    node->next = node->prev = nullptr;
    node->P = nullptr;
    if (dim > 0) {
        node->P = static_cast<double*>(kv_block_alloc(blk, coord_bytes(dim)));
        if (!node->P) {
            kv_free(&node, sizeof(KV_CPOINT));
            return nullptr;
        }
    }
    return node;
}

}  // namespace

// Takes memory from the block of prev, or else of next, and links the node only once it is
// complete. The cp1, cpn and n of a list that owns the chain are left to the caller.
KV_CPOINT* kv_bld_cpoint(KV_CPOINT* next, KV_CPOINT* prev, int dim)
{
    KV_BLOCK* blk = kv_block_of(prev);
    KV_CPOINT* node = new_node(blk ? blk : kv_block_of(next), dim);
    if (!node) return nullptr;
    node->next = next;
    node->prev = prev;
    if (prev) prev->next = node;
    if (next) next->prev = node;
    return node;
}

KV_CPOINT* kv_cpt_insert(KV_CPOINT* next, KV_CPOINT* prev, int count, int dim)
{
    // Nothing to insert joins prev and next directly; nodes that stood between them are unlinked
    // but not freed. The null returned here looks the same as a failed allocation.
    if (count <= 0) {
        if (prev) prev->next = next;
        if (next) next->prev = prev;
        return nullptr;
    }
    // Build the run apart, then splice it in, so a failure changes nothing.
    KV_CPOINT* first = nullptr;
    KV_CPOINT* last = nullptr;
    // One block is sized for all nodes and their coordinates, so a run normally needs a single
    // allocation.
    KV_BLOCK* blk = kv_block_new(kv_block_bytes(static_cast<size_t>(count), sizeof(KV_CPOINT)) +
                                 kv_block_bytes(static_cast<size_t>(count), coord_bytes(dim)));
    for (int i = 0; i < count; ++i) {
        KV_CPOINT* node = new_node(blk, dim);
        if (!node) {
            // The run is still unattached at this point, so freeing it cannot reach the nodes of
            // prev or next.
            kv_cpt_list_free(&first, dim);
            kv_block_done(&blk);
            return nullptr;
        }
        node->prev = last;
        if (last)
            last->next = node;
        else
            first = node;
        last = node;
    }
    kv_block_done(&blk);
    first->prev = prev;
    last->next = next;
    if (prev) prev->next = first;
    if (next) next->prev = last;
    return first;
}

// The points are made before the list is tied to its neighbours, so a failure leaves next and prev
// as they were. With n = 0 no nodes are made, and the list only records its dimension.
KV_CP_LIST* kv_bld_cp_list(KV_CP_LIST* next, KV_CP_LIST* prev, int n, int dim)
{
    if (n < 0 || dim < 0 || n > KV_MAX_STREAM_COUNT || dim > KV_MAX_STREAM_DIM) return nullptr;
    KV_CP_LIST* list = static_cast<KV_CP_LIST*>(kv_new(KV_CP_LIST_ID));
    if (!list) return nullptr;
    list->dim = dim;
    if (n > 0) {
        KV_CPOINT* first = kv_cpt_insert(nullptr, nullptr, n, dim);
        if (!first) {
            KV_OB* ob = list;
            kv_delete(&ob);
            return nullptr;
        }
        KV_CPOINT* last = first;
        while (last->next) last = last->next;
        list->cp1 = first;
        list->cpn = last;
        list->n = n;
    }
    list->next = next;
    list->prev = prev;
    if (next) next->prev = list;
    if (prev) prev->next = list;
    return list;
}

// dim should equal list->dim, because the removal of duplicates compares and frees nodes by the
// list's own dimension. With a null point the coordinates are not written here.
int kv_cp_list_append(KV_CP_LIST* list, const double* point, int dim)
{
    if (!list) return -1;
    KV_CPOINT* node = kv_bld_cpoint(nullptr, list->cpn, dim);
    if (!node) return -1;
    if (point) kv_v_copy(point, node->P, dim);
    if (!list->cp1) list->cp1 = node;
    list->cpn = node;
    ++list->n;
    return 0;
}

void kv_cp_list_free(KV_CP_LIST** list)
{
    if (!list || !*list) return;
    KV_OB* ob = *list;
    kv_delete(&ob);
    *list = nullptr;
}

void kv_cpoint_free(KV_CPOINT** pnode, int dim)
{
    if (!pnode || !*pnode) return;
    KV_CPOINT* node = *pnode;
    // Closes the gap in the chain only; a list that owns the node must correct its cp1, cpn and n
    // itself, as kv_cp_list_remove_dups does.
    if (node->prev) node->prev->next = node->next;
    if (node->next) node->next->prev = node->prev;
    kv_free(&node->P, coord_bytes(dim));
    kv_free(pnode, sizeof(KV_CPOINT));
}

void kv_cpt_list_free(KV_CPOINT** pnode, int dim)
{
    if (!pnode || !*pnode) return;
    KV_CPOINT* node = *pnode;
    // A ring is cut between the node and its successor, so the backward
    // walk ends and every node is reached once; a chain is left whole.
    KV_CPOINT* probe = node->next;
    while (probe && probe != node) probe = probe->next;
    if (probe == node) {
        node->next->prev = nullptr;
        node->next = nullptr;
    }
    // pnode may point anywhere in the chain: the walk back to its start means that nodes before it
    // are freed as well.
    KV_CPOINT* first = node;
    while (first->prev) first = first->prev;
    while (first) {
        // The successor has to be read before its node is released.
        KV_CPOINT* next = first->next;
        kv_free(&first->P, coord_bytes(dim));
        kv_free(&first, sizeof(KV_CPOINT));
        first = next;
    }
    *pnode = nullptr;
}

// Compares each node with the last one kept, not with its direct predecessor, so a run of tiny
// steps keeps a point as soon as it has drifted far enough. Equal points that are not neighbours
// both stay. kv_tol_tiny is applied to the squared distance.
int kv_cp_list_remove_dups(KV_CP_LIST* list)
{
    if (!list || list->n < 2 || !list->cp1) return 0;
    int removed = 0;
    KV_CPOINT* kept = list->cp1;
    KV_CPOINT* cur = kept->next;
    // The count is fixed before the loop and limits the walk to the nodes the list had at the
    // start, since list->n is lowered only at the end.
    const int n = list->n;
    for (int i = 1; i < n && cur; ++i) {
        KV_CPOINT* next = cur->next;
        if (kv_v_dist2(kept->P, cur->P, list->dim) <= kv_tol_tiny) {
            // The tail moves back before the node is freed, otherwise cpn would point to released
            // memory.
            if (cur == list->cpn) list->cpn = kept;
            kv_cpoint_free(&cur, list->dim);
            ++removed;
        } else {
            kept = cur;
        }
        cur = next;
    }
    list->n -= removed;
    return removed;
}

// Takes the nodes in pairs, first with second, third with fourth, so an odd count is refused.
// bound is compared with a squared distance: values 0, 1, 5, 8 give 1 and 9, so a bound of 9
// returns 1 with the pair 5 and 8.
int kv_cp_list_widest_pair(KV_CP_LIST* list, double** a, double** b, double bound)
{
    if (!list || list->n < 2 || list->n % 2 != 0) return 0;
    // Starts below zero so that a pair of coincident points can still be chosen; among equal
    // widths the first pair wins.
    double best = -1.0;
    double* best_a = nullptr;
    double* best_b = nullptr;
    KV_CPOINT* p = list->cp1;
    for (int i = 0; i + 1 < list->n && p && p->next; i += 2, p = p->next->next) {
        const double d = kv_v_dist2(p->P, p->next->P, list->dim);
        if (d > best) {
            best = d;
            best_a = p->P;
            best_b = p->next->P;
        }
    }
    if (!best_a) return 0;
    // These point into the list's own nodes and last only as long as those do. They are also set
    // when the widest pair stays below bound and the result is 0.
    if (a) *a = best_a;
    if (b) *b = best_b;
    return best >= bound ? 1 : 0;
}
