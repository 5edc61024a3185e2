// kv_srf_span_count.cpp: spans of a surface under a parameter box.
#include "kv/eval/surface/kv_srf_span_count.h"

namespace {

// Non-empty spans of the knot row (or column) from a to b overlapping
// (lo, hi); a point box inside a span counts that span.
template <class Step> int count_dir(KV_SNODE* a, KV_SNODE* b, double* KV_SNODE::*knot, Step step,
                                    double lo, double hi)
{
    int n = 0;
    for (KV_SNODE* x = a; x && x != b;) {
        KV_SNODE* y = step(x);
        if (!y || !(x->*knot) || !(y->*knot)) break;
        const double t0 = *(x->*knot), t1 = *(y->*knot);
        if (t1 > t0 && t0 < hi && t1 > lo) ++n;
        else if (t1 > t0 && lo == hi && t0 <= lo && lo < t1) ++n;
        x = y;
    }
    return n;
}

}  // namespace

int kv_srf_span_count(KV_SURFACE* srf, const KV_BOX* box)
{
    if (!srf || !box || !box->min || !box->max || !srf->node0 || !srf->noden) return 0;
    // noden's column along node0's row and noden's row along node0's column.
    KV_SNODE* ulast = srf->node0;
    while (ulast && ulast->u != srf->noden->u && ulast->unext) ulast = ulast->unext;
    KV_SNODE* vlast = srf->node0;
    while (vlast && vlast->v != srf->noden->v && vlast->vnext) vlast = vlast->vnext;
    const int nu = count_dir(srf->node0, ulast, &KV_SNODE::u, [](KV_SNODE* x) { return x->unext; },
                             box->min[0], box->max[0]);
    const int nv = count_dir(srf->node0, vlast, &KV_SNODE::v, [](KV_SNODE* x) { return x->vnext; },
                             box->min[1], box->max[1]);
    return nu * nv;
}
