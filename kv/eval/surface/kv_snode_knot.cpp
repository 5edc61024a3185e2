// kv_snode_knot.cpp: knot runs of a surface's node grid.
#include "kv/eval/surface/kv_snode_knot.h"

// Cells are compared by address, not by value: equal knots stored in separate cells count as
// separate runs. The node counts itself, so two matches behind and one ahead give 4.
int kv_snode_knot_mult(const KV_SNODE* node, int direction)
{
    if (!node) return 0;
    const bool in_u = direction == 0;
    const double* cell = in_u ? node->u : node->v;
    if (!cell) return 0;
    int run = 1;
    for (const KV_SNODE* x = kv_sn_prev(node, in_u); x && (in_u ? x->u : x->v) == cell;
         x = kv_sn_prev(x, in_u))
        ++run;
    for (const KV_SNODE* x = kv_sn_next(node, in_u); x && (in_u ? x->u : x->v) == cell;
         x = kv_sn_next(x, in_u))
        ++run;
    return run;
}

KV_SNODE* kv_sn_step(KV_SNODE* x, int n, bool in_u)
{
    // At most one loop runs; n = 0 returns x itself.
    for (; n > 0 && x; --n) x = kv_sn_next(x, in_u);
    for (; n < 0 && x; ++n) x = kv_sn_prev(x, in_u);
    return x;
}
