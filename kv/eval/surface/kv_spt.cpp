// kv_spt.cpp: derivative grids, curve-point chains and surface control
// nodes.  Everything but kv_bld_snode wires caller storage.
#include "kv/eval/surface/kv_spt.h"

#include "kv/object/base/kv_alloc.h"

namespace {

// Position of node (i, j) in a record ordered by total order, then v order.
int grid_index(int i, int j)
{
    // The orders below s fill s(s + 1)/2 slots, and j counts within order s. Node (1, 1) has s =
    // 2, so it lands at 3 + 1 = 4, after P, Pu, Pv and Puu.
    const int s = i + j;
    return s * (s + 1) / 2 + j;
}

// Both arrays need (order + 1)(order + 2)/2 entries: 3, 6, 10 and 15 for orders 1 to 4. The
// returned node is the position, from which the others are reached by links.
KV_SPOINT* wire_grid(double (*v)[3], KV_SPOINT* nd, int order)
{
    for (int s = 0; s <= order; ++s)
        for (int j = 0; j <= s; ++j) {
            const int i = s - j;
            KV_SPOINT* x = &nd[grid_index(i, j)];
            x->P = v[grid_index(i, j)];
            // Nodes of the highest order get no right or down link; the index would otherwise run
            // past the arrays, and walkers rely on the null to stop.
            x->right = s < order ? &nd[grid_index(i + 1, j)] : nullptr;
            x->down = s < order ? &nd[grid_index(i, j + 1)] : nullptr;
            x->left = i > 0 ? &nd[grid_index(i - 1, j)] : nullptr;
            x->up = j > 0 ? &nd[grid_index(i, j - 1)] : nullptr;
        }
    return &nd[0];
}

void link_right(KV_SPOINT* a, KV_SPOINT* b)
{
    a->right = b;
    b->left = a;
}

void link_down(KV_SPOINT* a, KV_SPOINT* b)
{
    a->down = b;
    b->up = a;
}

// Has to run on a node before any linking, because it wipes all four links.
void clear_links(KV_SPOINT* x, double* v)
{
    x->right = x->left = x->down = x->up = nullptr;
    x->P = v;
}

}  // namespace

// The three nodes may lie anywhere in the caller's storage, unlike those of kv_init_spt_d1, which
// sit in one record. Links not set here stay null.
KV_SPOINT* kv_set_spt_d1(KV_SPOINT* P, KV_SPOINT* Pu, KV_SPOINT* Pv, double* vP, double* vPu,
                         double* vPv)
{
    clear_links(P, vP);
    clear_links(Pu, vPu);
    clear_links(Pv, vPv);
    link_right(P, Pu);
    link_down(P, Pv);
    return P;
}

KV_SPOINT* kv_set_spt_d2(KV_SPOINT* P, KV_SPOINT* Pu, KV_SPOINT* Pv, KV_SPOINT* Puu, KV_SPOINT* Puv,
                         KV_SPOINT* Pvv, double* vP, double* vPu, double* vPv, double* vPuu,
                         double* vPuv, double* vPvv)
{
    // All six nodes are cleared before the first link is made; clearing one later would erase
    // links its neighbours had already set on it.
    clear_links(P, vP);
    clear_links(Pu, vPu);
    clear_links(Pv, vPv);
    clear_links(Puu, vPuu);
    clear_links(Puv, vPuv);
    clear_links(Pvv, vPvv);
    link_right(P, Pu);
    link_down(P, Pv);
    link_right(Pu, Puu);
    link_down(Pu, Puv);
    // Puv is reached both ways, down from Pu and right from Pv, so its up link is Pu and its left
    // link is Pv. An evaluator may take either path to the same vector.
    link_right(Pv, Puv);
    link_down(Pv, Pvv);
    return P;
}

KV_SPOINT* kv_init_spt_d1(KV_SPT_GRID1* g)
{
    return wire_grid(g->v, g->nd, 1);
}
KV_SPOINT* kv_init_spt_d2(KV_SPT_GRID2* g)
{
    return wire_grid(g->v, g->nd, 2);
}
KV_SPOINT* kv_init_spt_d3(KV_SPT_GRID3* g)
{
    return wire_grid(g->v, g->nd, 3);
}
KV_SPOINT* kv_init_spt_d4(KV_SPT_GRID4* g)
{
    return wire_grid(g->v, g->nd, 4);
}

// Cannot share wire_grid, as this record is indexed by [i][j] instead of by rising total order.
// Slots with i + j > 5 are neither written nor linked.
KV_SPOINT* kv_init_spt_d5(KV_SPT_GRID5* g)
{
    for (int i = 0; i <= 5; ++i)
        for (int j = 0; i + j <= 5; ++j) {
            KV_SPOINT* x = &g->nd[i][j];
            x->P = g->v[i][j];
            x->right = i + j < 5 ? &g->nd[i + 1][j] : nullptr;
            x->down = i + j < 5 ? &g->nd[i][j + 1] : nullptr;
            x->left = i > 0 ? &g->nd[i - 1][j] : nullptr;
            x->up = j > 0 ? &g->nd[i][j - 1] : nullptr;
        }
    return &g->nd[0][0];
}

// Both ends are closed with null, so leftover links from an earlier use of the nodes do not
// survive.
KV_CPOINT* kv_set_cpt_d1(KV_CPOINT* n0, KV_CPOINT* n1, double* v0, double* v1)
{
    n0->prev = nullptr;
    n0->next = n1;
    n1->prev = n0;
    n1->next = nullptr;
    n0->P = v0;
    n1->P = v1;
    return n0;
}

KV_CPOINT* kv_set_cpt_d2(KV_CPOINT* n0, KV_CPOINT* n1, KV_CPOINT* n2, double* v0, double* v1,
                         double* v2)
{
    // The shorter chain is wired first and ends at n1 with a null; the next line reopens that end
    // to append n2.
    kv_set_cpt_d1(n0, n1, v0, v1);
    n1->next = n2;
    n2->prev = n1;
    n2->next = nullptr;
    n2->P = v2;
    return n0;
}

KV_CPOINT* kv_set_cpt_d3(KV_CPOINT* n0, KV_CPOINT* n1, KV_CPOINT* n2, KV_CPOINT* n3, double* v0,
                         double* v1, double* v2, double* v3)
{
    // Same extension as for order 2: the null after n2 is replaced by the link to n3.
    kv_set_cpt_d2(n0, n1, n2, v0, v1, v2);
    n2->next = n3;
    n3->prev = n2;
    n3->next = nullptr;
    n3->P = v3;
    return n0;
}

// n is the highest derivative order, not the count, so n + 1 nodes are written, and n = 0 gives a
// single unlinked node. With a null block the chain is still linked but its vectors are null, to
// be set later.
KV_CPOINT* kv_set_cpt_array(KV_CPOINT* nodes, double* block, int n, int stride)
{
    if (!nodes || n < 0) return nullptr;
    for (int k = 0; k <= n; ++k) {
        nodes[k].prev = k > 0 ? &nodes[k - 1] : nullptr;
        nodes[k].next = k < n ? &nodes[k + 1] : nullptr;
        // The cast makes the offset a size_t product, so a long chain with a wide stride does not
        // overflow int.
        nodes[k].P = block ? block + static_cast<size_t>(k) * stride : nullptr;
    }
    return &nodes[0];
}

// Lets several chains be cut one after another from two shared arrays. With n = 3 and stride 4 a
// call uses 4 nodes and 16 doubles, and the next chain starts right behind them. The caller has to
// size both arrays for the sum of the calls, since no end is checked.
KV_CPOINT* kv_set_cpt_pool(KV_CPOINT** nodes, double** block, int n, int stride)
{
    if (!nodes || !block || n < 0) return nullptr;
    KV_CPOINT* first = kv_set_cpt_array(*nodes, *block, n, stride);
    *nodes += n + 1;
    *block += static_cast<size_t>(n + 1) * stride;
    return first;
}

KV_SNODE* kv_bld_snode(KV_SNODE* unext, KV_SNODE* uprev, KV_SNODE* vnext, KV_SNODE* vprev,
                       double* Pw, double* u, double* v)
{
    // A grid builder's block, found through any neighbour, holds the node too.
    KV_BLOCK* blk = kv_block_of(uprev);
    // The search goes on while no block has been found, so a neighbour without one does not end
    // it. If none has a block, blk stays null.
    if (!blk) blk = kv_block_of(vprev);
    if (!blk) blk = kv_block_of(unext);
    if (!blk) blk = kv_block_of(vnext);
    return kv_bld_snode_in(blk, unext, uprev, vnext, vprev, Pw, u, v);
}

// Writes the node's own links and the matching back link in each neighbour. Passing both uprev and
// unext therefore inserts the node between them, replacing their old links to each other.
KV_SNODE* kv_bld_snode_in(KV_BLOCK* blk, KV_SNODE* unext, KV_SNODE* uprev, KV_SNODE* vnext,
                          KV_SNODE* vprev, double* Pw, double* u, double* v)
{
    KV_SNODE* node = static_cast<KV_SNODE*>(kv_block_alloc(blk, sizeof(KV_SNODE)));
    // Leaves before any neighbour is touched, so on failure the grid is as it was and Pw, u and v
    // are still the caller's to release.
    if (!node) return nullptr;
    node->unext = unext;
    node->uprev = uprev;
    node->vnext = vnext;
    node->vprev = vprev;
    node->Pw = Pw;
    node->u = u;
    node->v = v;
    if (unext) unext->uprev = node;
    if (uprev) uprev->unext = node;
    if (vnext) vnext->vprev = node;
    if (vprev) vprev->vnext = node;
    return node;
}

// The neighbours on either side are joined to each other, so the row and the column stay walkable
// without the node. Its knot cells are freed as well, so no remaining node may still use them.
// ncoord is the number of doubles in Pw.
void kv_snode_free(KV_SNODE** pnode, int ncoord)
{
    if (!pnode || !*pnode) return;
    KV_SNODE* node = *pnode;
    if (node->unext) node->unext->uprev = node->uprev;
    if (node->uprev) node->uprev->unext = node->unext;
    if (node->vnext) node->vnext->vprev = node->vprev;
    if (node->vprev) node->vprev->vnext = node->vnext;
    kv_free(&node->Pw, sizeof(double) * static_cast<size_t>(ncoord > 0 ? ncoord : 0));
    kv_free(&node->u, sizeof(double));
    kv_free(&node->v, sizeof(double));
    kv_free(pnode, sizeof(KV_SNODE));
}

// Nothing is relinked: nodes in the adjacent lines still point at the freed ones, and the caller
// must reset those links before following them. The caller's own pointer is not cleared either.
void kv_snode_line_free(KV_SNODE* node, int direction, int ncoord)
{
    if (!node) return;
    const size_t bytes = sizeof(double) * static_cast<size_t>(ncoord > 0 ? ncoord : 0);
    KV_SNODE* fwd = direction == 0 ? node->vnext : node->unext;
    KV_SNODE* back = direction == 0 ? node->vprev : node->uprev;
    while (fwd) {
        // The link is read before the node holding it is freed.
        KV_SNODE* next = direction == 0 ? fwd->vnext : fwd->unext;
        kv_free(&fwd->Pw, bytes);
        kv_free(&fwd, sizeof(KV_SNODE));
        fwd = next;
    }
    while (back) {
        KV_SNODE* prev = direction == 0 ? back->vprev : back->uprev;
        kv_free(&back->Pw, bytes);
        kv_free(&back, sizeof(KV_SNODE));
        back = prev;
    }
    // The starting node goes last; both walks began from its links and never free it themselves.
    kv_free(&node->Pw, bytes);
    kv_free(&node, sizeof(KV_SNODE));
}
