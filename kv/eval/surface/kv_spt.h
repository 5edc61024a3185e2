// kv_spt.h: wiring of caller-owned storage into the point structures the
// evaluators fill: surface-point derivative grids (KV_SPOINT, node (i, j)
// reached by i steps right and j steps down holds the derivative of order i
// in u and j in v), curve-point chains (KV_CPOINT, node k holds the k-th
// derivative), and the surface control node KV_SNODE.
#pragma once

#include "kv/object/base/kv_alloc.h"
#include "kv/object/kv_types.h"

// Embedded grid records of orders 1 to 4: vectors first, then nodes, both
// in rising total order and, within an order, rising v derivatives
// (P, Pu, Pv, Puu, Puv, Pvv, ...).
struct KV_SPT_GRID1 {
    double v[3][3];
    KV_SPOINT nd[3];
};
struct KV_SPT_GRID2 {
    double v[6][3];
    KV_SPOINT nd[6];
};
struct KV_SPT_GRID3 {
    double v[10][3];
    KV_SPOINT nd[10];
};
struct KV_SPT_GRID4 {
    double v[15][3];
    KV_SPOINT nd[15];
};
// Order 5: square arrays indexed [u order][v order], 21 slots used.
struct KV_SPT_GRID5 {
    double v[6][6][3];
    KV_SPOINT nd[6][6];
};

KV_SPOINT* kv_set_spt_d1(KV_SPOINT* P, KV_SPOINT* Pu, KV_SPOINT* Pv, double* vP, double* vPu,
                         double* vPv);
KV_SPOINT* kv_set_spt_d2(KV_SPOINT* P, KV_SPOINT* Pu, KV_SPOINT* Pv, KV_SPOINT* Puu, KV_SPOINT* Puv,
                         KV_SPOINT* Pvv, double* vP, double* vPu, double* vPv, double* vPuu,
                         double* vPuv, double* vPvv);
KV_SPOINT* kv_init_spt_d1(KV_SPT_GRID1* g);
KV_SPOINT* kv_init_spt_d2(KV_SPT_GRID2* g);
KV_SPOINT* kv_init_spt_d3(KV_SPT_GRID3* g);
KV_SPOINT* kv_init_spt_d4(KV_SPT_GRID4* g);
KV_SPOINT* kv_init_spt_d5(KV_SPT_GRID5* g);

KV_CPOINT* kv_set_cpt_d1(KV_CPOINT* n0, KV_CPOINT* n1, double* v0, double* v1);
KV_CPOINT* kv_set_cpt_d2(KV_CPOINT* n0, KV_CPOINT* n1, KV_CPOINT* n2, double* v0, double* v1,
                         double* v2);
KV_CPOINT* kv_set_cpt_d3(KV_CPOINT* n0, KV_CPOINT* n1, KV_CPOINT* n2, KV_CPOINT* n3, double* v0,
                         double* v1, double* v2, double* v3);
// Chains nodes[0 .. n]; node k gets the vector k * stride doubles into block.
KV_CPOINT* kv_set_cpt_array(KV_CPOINT* nodes, double* block, int n, int stride);
// kv_set_cpt_array on the cursors, which then advance past what was used.
KV_CPOINT* kv_set_cpt_pool(KV_CPOINT** nodes, double** block, int n, int stride);

// A new control node taking over Pw, u and v, linked both ways with every
// given neighbour; null when the heap fails.
KV_SNODE* kv_bld_snode(KV_SNODE* unext, KV_SNODE* uprev, KV_SNODE* vnext, KV_SNODE* vprev,
                       double* Pw, double* u, double* v);
// The same, the node cut from blk (kv_block_new; the heap when null or
// full).  kv_bld_snode uses the block of its first non-null neighbour of
// uprev, vprev, unext, vnext, so a grid built from one corner stays in the
// builder's block.
KV_SNODE* kv_bld_snode_in(KV_BLOCK* blk, KV_SNODE* unext, KV_SNODE* uprev, KV_SNODE* vnext,
                          KV_SNODE* vprev, double* Pw, double* u, double* v);
// Unlinks the node from its four neighbours, frees its point, its knot
// cells and the node; clears the pointer.
void kv_snode_free(KV_SNODE** node, int ncoord);
// Frees the control line through the node: direction 0 the column (vnext,
// vprev), any other the row (unext, uprev).  Knot cells are not freed.
void kv_snode_line_free(KV_SNODE* node, int direction, int ncoord);
