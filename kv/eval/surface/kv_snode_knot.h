// kv_snode_knot.h: knot runs of a surface's node grid, and stepping along
// one direction of the grid with the direction as a flag, so that the u and
// v twins of the grid editors share one body.
#pragma once

#include "kv/object/kv_types.h"

// Multiplicity of the node's u knot (direction 0) or v knot (direction 1):
// the length of the run of nodes along that direction sharing the knot
// cell.  0 for a null node or a node without that cell.
int kv_snode_knot_mult(const KV_SNODE* node, int direction);

// Links and knot cell of a node seen along u (in_u) or along v.
inline KV_SNODE* kv_sn_next(const KV_SNODE* x, bool in_u)
{
    return in_u ? x->unext : x->vnext;
}
inline KV_SNODE* kv_sn_prev(const KV_SNODE* x, bool in_u)
{
    return in_u ? x->uprev : x->vprev;
}
inline KV_SNODE* kv_sn_across_next(const KV_SNODE* x, bool in_u)
{
    return in_u ? x->vnext : x->unext;
}
inline KV_SNODE* kv_sn_across_prev(const KV_SNODE* x, bool in_u)
{
    return in_u ? x->vprev : x->uprev;
}
inline double*& kv_sn_knot(KV_SNODE* x, bool in_u)
{
    return in_u ? x->u : x->v;
}
// n steps forward (n > 0) or back along the direction; null when the line
// ends first.
KV_SNODE* kv_sn_step(KV_SNODE* x, int n, bool in_u);
