// kv_bld_spt.cpp: building and freeing point grids.
#include "kv/eval/surface/kv_bld_spt.h"

#include <cstdint>

#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"

namespace {

size_t point_bytes(int dim)
{
    return sizeof(double) * static_cast<size_t>(dim > 0 ? dim : 0);
}

// A node with a zeroed point of dim doubles, linked after uprev and above
// vprev, cut from blk while it lasts (else from the heap); null when the
// heap fails (nothing is left then).
KV_SPOINT* zero_node(KV_BLOCK* blk, KV_SPOINT* uprev, KV_SPOINT* vprev, int dim)
{
    double* P = nullptr;
    if (dim > 0) {
        P = static_cast<double*>(kv_block_alloc(blk, point_bytes(dim)));
        if (!P) return nullptr;
    }
    KV_SPOINT* node = static_cast<KV_SPOINT*>(kv_block_alloc(blk, sizeof(KV_SPOINT)));
    if (!node) {
        kv_free(&P, point_bytes(dim));
        return nullptr;
    }
    node->uprev = uprev;
    node->vprev = vprev;
    node->P = P;
    if (uprev) uprev->unext = node;
    if (vprev) vprev->vnext = node;
    return node;
}

// Frees the nodes of a grid whose top row may be incomplete, row by row
// from the bottom: the serpentine walk would lose such a row.
void free_rows(KV_SPOINT* first, int dim)
{
    while (first) {
        KV_SPOINT* up = first->vnext;
        KV_SPOINT* node = first;
        while (node) {
            KV_SPOINT* next = node->unext;
            kv_sp_node_free(&node, dim);
            node = next;
        }
        first = up;
    }
}

}  // namespace

KV_SPOINT* kv_sp_node_new(KV_SPOINT* unext, KV_SPOINT* uprev, KV_SPOINT* vnext, KV_SPOINT* vprev,
                          double* P)
{
    KV_SPOINT* node = static_cast<KV_SPOINT*>(kv_alloc_zero(1, sizeof(KV_SPOINT)));
    if (!node) return nullptr;
    node->unext = unext;
    node->uprev = uprev;
    node->vnext = vnext;
    node->vprev = vprev;
    node->P = P;
    if (unext) unext->uprev = node;
    if (uprev) uprev->unext = node;
    if (vnext) vnext->vprev = node;
    if (vprev) vprev->vnext = node;
    return node;
}

KV_SPOINT* kv_sp_grid_new(int nu, int nv, int dim)
{
    if (nu < 1 || nv < 1 || dim < 0) return nullptr;
    // One block holds every node and point: a grid is made whole and, but
    // for a node taken out here and there, freed whole.  A grid whose block
    // cannot be had is built node by node from the heap.
    const size_t count = static_cast<size_t>(nu) * static_cast<size_t>(nv);
    KV_BLOCK* blk = kv_block_new(kv_block_bytes(count, sizeof(KV_SPOINT)) +
                                 (dim > 0 ? kv_block_bytes(count, point_bytes(dim)) : 0));
    KV_SPOINT* first = nullptr;
    KV_SPOINT* below = nullptr;  // first node of the row below
    for (int i = 0; i < nv; ++i) {
        KV_SPOINT* row = zero_node(blk, nullptr, below, dim);
        if (!row) {
            free_rows(first, dim);
            kv_block_done(&blk);
            return nullptr;
        }
        if (!first) first = row;
        KV_SPOINT* prev = row;
        for (int j = 1; j < nu; ++j) {
            KV_SPOINT* under = prev->vprev ? prev->vprev->unext : nullptr;
            KV_SPOINT* node = zero_node(blk, prev, under, dim);
            if (!node) {
                free_rows(first, dim);
                kv_block_done(&blk);
                return nullptr;
            }
            prev = node;
        }
        below = row;
    }
    kv_block_done(&blk);
    return first;
}

int kv_sp_node_free(KV_SPOINT** node, int dim)
{
    if (!node || !*node) return 0;
    KV_SPOINT* n = *node;
    if (n->uprev) n->uprev->unext = n->unext;
    if (n->unext) n->unext->uprev = n->uprev;
    if (n->vprev) n->vprev->vnext = n->vnext;
    if (n->vnext) n->vnext->vprev = n->vprev;
    kv_free(&n->P, point_bytes(dim));
    kv_free(node, sizeof(KV_SPOINT));
    return 0;
}

int kv_sp_grid_free(KV_SPOINT** first, int dim)
{
    if (!first || !*first) return 0;
    KV_SPOINT* cur = *first;
    while (cur) {
        KV_SPOINT* next = cur->unext ? cur->unext : cur->uprev ? cur->uprev : cur->vnext;
        kv_sp_node_free(&cur, dim);
        cur = next;
    }
    *first = nullptr;
    return 0;
}

KV_SP_ARRAY* kv_sp_array_new(int nu, int nv, int dim)
{
    if (nu < 0 || nv < 0 || dim < 0 || (nu == 0) != (nv == 0)) return nullptr;
    // Every node holds its links and point: refuse sizes whose total cannot
    // be counted.
    const uint64_t nodes = static_cast<uint64_t>(nu) * static_cast<uint64_t>(nv);
    if (nodes > SIZE_MAX / (sizeof(KV_SPOINT) + point_bytes(dim))) return nullptr;
    KV_SP_ARRAY* a = static_cast<KV_SP_ARRAY*>(kv_new(KV_SP_ARRAY_ID));
    if (!a) return nullptr;
    a->dim = dim;
    if (dim > 0) {
        a->box = kv_bld_mmbox(dim);
        if (!a->box) {
            kv_sp_array_free(&a);
            return nullptr;
        }
    }
    if (nodes > 0) {
        a->sp1 = kv_sp_grid_new(nu, nv, dim);
        if (!a->sp1) {
            kv_sp_array_free(&a);
            return nullptr;
        }
        a->nu = nu;
        a->nv = nv;
        KV_SPOINT* last = a->sp1;
        while (last->unext) last = last->unext;
        while (last->vnext) last = last->vnext;
        a->spn = last;
    }
    return a;
}

void kv_sp_array_free(KV_SP_ARRAY** array)
{
    if (!array || !*array) return;
    KV_OB* ob = *array;
    kv_delete(&ob);
    *array = nullptr;
}
