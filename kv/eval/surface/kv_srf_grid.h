// kv_srf_grid.h: small operations on a surface's node grid: exchanging u
// and v, reading the domain, copying rows of control points, and finding
// or counting particular nodes.
//
// Node indices count from node0 = (0, 0): u indices run from -(mu - 1) to
// nu + mu - 1, v indices from -(mv - 1) to nv + mv - 1; noden is (nu, nv).
#pragma once

#include "kv/object/kv_types.h"

// Exchanges u and v in place (every node's links and knot pointers, the
// surface's degrees, spans, rational kinds, forms and pole flags) and frees
// the property list.  Control points, box, stype and span cache stay valid.
void kv_srf_transpose(KV_SURFACE* srf);
// Copies len doubles of Pw from count consecutive nodes (along unext when
// along_u, else vnext) of one grid to the matching nodes of another; stops
// at a missing node or point.
void kv_snode_copy_row(KV_SNODE* from, KV_SNODE* to, int along_u, int count, int len);
// urange = (umin, umax), vrange = (vmin, vmax); either may be null.
void kv_srf_domain_uv(KV_SURFACE* srf, double* urange, double* vrange);
// Control points of the part of the surface from the span of uv1 to the
// span of uv2 (the whole net with at most one span in u and fewer than two
// in v); the span cache is left at uv2's span.  0 for a null surface.
int kv_srf_sub_cp_count(const double* uv1, const double* uv2, KV_SURFACE* srf);
// The last control node: noden moved mu - 1 along u and mv - 1 along v.
KV_SNODE* kv_srf_last_node(KV_SURFACE* srf);
// a plus the nodes passed stepping over n distinct knots from node (each
// step passes the rest of the current run, then one more node).
int kv_snode_count_u(KV_SNODE* node, int n, int a);
int kv_snode_count_v(KV_SNODE* node, int n, int a);
// iu: 0 the grid's first column, 1 node0's, 2 noden's, 3 the last; iv the
// row likewise.  Walks from node0 or noden, whichever is nearer.
KV_SNODE* kv_srf_corner_node(KV_SURFACE* srf, int iu, int iv);
// The node starting the next non-zero span after node in u (along_u) or v:
// the successor moved to the last node of its run; null when the successor
// carries the domain-end knot or is missing.
KV_SNODE* kv_srf_next_span_node(KV_SURFACE* srf, KV_SNODE* node, int along_u);
// The node at index (i, j); null outside the grid.
KV_SNODE* kv_srf_node_at(KV_SURFACE* srf, int i, int j);
// Links a row to the one above it: from `below` and `above` outwards both
// ways, the rows walked in step, a node without vnext is linked to the node
// above it when that one has no vprev (links already made stay).  Nothing
// for a null node.
void kv_srf_link_rows(KV_SNODE* below, KV_SNODE* above);
