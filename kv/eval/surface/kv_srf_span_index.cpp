// kv_srf_span_index.cpp: bisection over a surface's span start knots.
//
// The walk of kv_srf_find_span moves along the start node's row in u, then
// along the column it reached in v.  From a node starting the span [a, b], a
// parameter t > b stops at the last span whose start lies below min(t, tmax)
// (t on a knot takes the span ending there), t < a at the last span whose
// start is at most max(t, tmin) (t on a knot takes the span starting there),
// and a <= t <= b stays; t beyond the domain clears found.  On a regular grid
// (every node of a column on the column's cell, every node of a row on the
// row's, neighbouring columns and rows sharing a cell exactly when their
// knots are equal, links consistent) the answer is therefore the node of the
// span pair, wherever the walk starts; the build checks that regularity over
// the domain and refuses an index otherwise.
#include "kv/eval/surface/kv_srf_span_index.h"

#include <cstdint>

#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/curve/kv_span_index.h"
#include "kv/object/base/kv_alloc.h"

namespace {

struct SrfSpanIndex {
    int32_t nu, nv;   // srf->nu, srf->nv when built
    KV_SNODE* node0;  // srf->node0 and srf->noden when built
    KV_SNODE* noden;
    int32_t su, sv;   // non-empty spans in u and in v
    double* ut;       // su + 1 knots: span starts ascending, then tmax
    double* vt;       // sv + 1 likewise
    KV_SNODE** node;  // su x sv span start nodes, u span k, v span l at k sv + l
    KV_SNODE* last;   // the node of the last answer, and its spans
    int32_t last_k, last_l;
};

size_t index_bytes(int su, int sv)
{
    return sizeof(SrfSpanIndex) + (static_cast<size_t>(su) + sv + 2) * sizeof(double) +
           static_cast<size_t>(su) * static_cast<size_t>(sv) * sizeof(KV_SNODE*);
}

// Checks one direction of the domain from node0 (n steps along next) and
// counts its non-empty spans; -1 when the knots are missing, decreasing, or
// share cells other than exactly where they are equal, or the end is not
// the node the surface names.
template <bool U> int count_spans(KV_SNODE* node0, int n, const double* end_cell)
{
    auto next = [](KV_SNODE* x) { return U ? x->unext : x->vnext; };
    auto cell = [](KV_SNODE* x) { return U ? x->u : x->v; };
    int count = 0;
    KV_SNODE* x = node0;
    for (int i = 0; i < n; ++i) {
        KV_SNODE* y = next(x);
        if (!y || !cell(x) || !cell(y)) return -1;
        const double a = *cell(x), b = *cell(y);
        if (!(a <= b) || (a == b) != (cell(x) == cell(y))) return -1;
        if (b > a) ++count;
        x = y;
    }
    return cell(x) == end_cell ? count : -1;
}

SrfSpanIndex* build_srf_span_index(KV_SURFACE* srf)
{
    const int nu = srf->nu, nv = srf->nv;
    if (nu < 1 || nv < 1 || nu == INT32_MAX || nv == INT32_MAX) return nullptr;
    KV_SNODE* n0 = srf->node0;
    const int su = count_spans<true>(n0, nu, srf->noden->u);
    const int sv = count_spans<false>(n0, nv, srf->noden->v);
    if (su < 1 || sv < 1) return nullptr;
    if (static_cast<uint64_t>(su) * static_cast<uint64_t>(sv) >
        (SIZE_MAX - sizeof(SrfSpanIndex)) / sizeof(KV_SNODE*) / 2)
        return nullptr;
    // Every domain node: on its column's and row's cells, linked both ways
    // to its neighbours, the rows stacked column by column; noden where the
    // surface says.  The span start nodes go into the table on the way.
    const size_t bytes = index_bytes(su, sv);
    SrfSpanIndex* idx = static_cast<SrfSpanIndex*>(kv_alloc(bytes));
    if (!idx) return nullptr;
    idx->nu = nu;
    idx->nv = nv;
    idx->node0 = n0;
    idx->noden = srf->noden;
    idx->su = su;
    idx->sv = sv;
    idx->ut = reinterpret_cast<double*>(idx + 1);
    idx->vt = idx->ut + su + 1;
    idx->node = reinterpret_cast<KV_SNODE**>(idx->vt + sv + 1);
    idx->last = nullptr;
    idx->last_k = idx->last_l = 0;
    bool ok = true;
    KV_SNODE* below = nullptr;  // the row under the current one
    int l = 0;                  // v span of the current row
    KV_SNODE* row = n0;
    for (int j = 0; j <= nv && ok; ++j) {
        if (!row || !row->v) {
            ok = false;
            break;
        }
        const bool row_starts = j < nv && row->vnext && row->vnext->v != row->v;
        if (row_starts) idx->vt[l] = *row->v;
        int k = 0;
        KV_SNODE* x = row;
        KV_SNODE* b = below;
        for (int i = 0; i <= nu; ++i) {
            if (!x || !x->v || x->v != row->v || (i < nu && !x->unext) ||
                (i < nu && x->unext->uprev != x) ||
                (j < nv && (!x->vnext || x->vnext->vprev != x)) ||
                (b && (b->vnext != x || b->u != x->u))) {
                ok = false;
                break;
            }
            if (j == 0) {
                if (i < nu && x->unext->u != x->u) idx->ut[k] = *x->u;
                if (i == nu) idx->ut[su] = *x->u;
            }
            const bool col_starts = i < nu && x->unext->u != x->u;
            if (row_starts && col_starts) idx->node[static_cast<size_t>(k) * sv + l] = x;
            if (col_starts) ++k;
            if (i == nu && j == nv && x != srf->noden) ok = false;
            x = i < nu ? x->unext : x;
            b = b && i < nu ? b->unext : b;
        }
        if (j == nv) idx->vt[sv] = *row->v;
        if (row_starts) ++l;
        below = row;
        row = j < nv ? row->vnext : row;
    }
    if (ok && kv_prop_set(&srf->props, idx, KV_PROP_SRF_SPAN_INDEX,
                          static_cast<int>(bytes > INT32_MAX ? 0 : bytes), 0) != 1)
        ok = false;
    if (!ok) {
        kv_free(&idx, bytes);
        return nullptr;
    }
    return idx;
}

// The last k with t[k] < x (strict) or t[k] <= x, over t[0 .. n - 1]; the
// caller makes sure t[0] qualifies.  The first guess is where x would lie
// on evenly spaced knots: one or two comparisons there, a bisection of the
// side it leaves otherwise.
int last_below(const double* t, int n, double x, bool strict)
{
    auto below = [t, x, strict](int i) { return strict ? t[i] < x : t[i] <= x; };
    const double f = (x - t[0]) / (t[n] - t[0]) * n;
    const int g = f > 0.0 ? (f < n - 1 ? static_cast<int>(f) : n - 1) : 0;
    int lo = 0, hi = n;
    if (below(g)) {
        if (g + 1 >= n || !below(g + 1)) return g;
        lo = g + 1;
    } else {
        hi = g;
    }
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (below(mid))
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace

// The span the walk reaches from span k (of n, knots t[0 .. n]) for t;
// clears found outside [t[0], t[n]].
int kv_srf_span_walk(const double* kt, int n, int k, double t, int* found)
{
    const double a = kt[k], b = kt[k + 1], tmin = kt[0], tmax = kt[n];
    if (t > b) {
        if (t > tmax) *found = 0;
        return last_below(kt, n, t < tmax ? t : tmax, true);
    }
    if (t < a) {
        if (t < tmin) *found = 0;
        return last_below(kt, n, t > tmin ? t : tmin, false);
    }
    return k;
}

namespace {

KV_SNODE* lookup(KV_SURFACE* srf, KV_SNODE* start, double u, double v, int* found, int* ku, int* lv)
{
    SrfSpanIndex* idx =
        static_cast<SrfSpanIndex*>(kv_prop_get(&srf->props, KV_PROP_SRF_SPAN_INDEX));
    if (idx && (idx->nu != srf->nu || idx->nv != srf->nv || idx->node0 != srf->node0 ||
                idx->noden != srf->noden)) {
        kv_srf_span_index_drop(srf);
        idx = nullptr;
    }
    if (!idx && !(idx = build_srf_span_index(srf))) return nullptr;
    // The start node's spans; it must be the table's node for them.
    int k0, l0;
    if (start == idx->last) {
        k0 = idx->last_k;
        l0 = idx->last_l;
    } else {
        if (!start->u || !start->v) return nullptr;
        const double su = *start->u, sv = *start->v;
        if (!(su >= idx->ut[0] && su < idx->ut[idx->su] && sv >= idx->vt[0] &&
              sv < idx->vt[idx->sv]))
            return nullptr;
        k0 = last_below(idx->ut, idx->su, su, false);
        l0 = last_below(idx->vt, idx->sv, sv, false);
        if (idx->node[static_cast<size_t>(k0) * idx->sv + l0] != start) return nullptr;
    }
    int f = 1;
    const int k = kv_srf_span_walk(idx->ut, idx->su, k0, u, &f);
    const int l = kv_srf_span_walk(idx->vt, idx->sv, l0, v, &f);
    KV_SNODE* s = idx->node[static_cast<size_t>(k) * idx->sv + l];
    // The live knots must agree, or the index is stale.
    if (!s->u || !s->v || *s->u != idx->ut[k] || *s->v != idx->vt[l] || !s->unext || !s->vnext ||
        !s->unext->u || !s->vnext->v || *s->unext->u != idx->ut[k + 1] ||
        *s->vnext->v != idx->vt[l + 1]) {
        kv_srf_span_index_drop(srf);
        return nullptr;
    }
    idx->last = s;
    idx->last_k = k;
    idx->last_l = l;
    if (!f) *found = 0;
    if (ku) *ku = k;
    if (lv) *lv = l;
    return s;
}

bool lookup_args(KV_SURFACE* srf, KV_SNODE* start, int* found)
{
    return srf && start && found && srf->node0 && srf->noden && srf->noden->u && srf->noden->v;
}

}  // namespace

KV_SNODE* kv_srf_span_lookup(KV_SURFACE* srf, KV_SNODE* start, double u, double v, int* found)
{
    if (!lookup_args(srf, start, found)) return nullptr;
    if (srf->nu < KV_SPAN_INDEX_MIN && srf->nv < KV_SPAN_INDEX_MIN) return nullptr;
    return lookup(srf, start, u, v, found, nullptr, nullptr);
}

KV_SNODE* kv_srf_span_lookup_kl(KV_SURFACE* srf, KV_SNODE* start, double u, double v, int* found,
                                int* k, int* l)
{
    if (!lookup_args(srf, start, found)) return nullptr;
    return lookup(srf, start, u, v, found, k, l);
}

void kv_srf_span_index_drop(KV_SURFACE* srf)
{
    if (!srf || !srf->props) return;
    void* data = kv_prop_take(&srf->props, KV_PROP_SRF_SPAN_INDEX);
    if (data) kv_prop_free_data(&data, KV_PROP_SRF_SPAN_INDEX, 0);
}

int kv_srf_span_table(KV_SURFACE* srf, int* su, int* sv, const double** ut, const double** vt,
                      KV_SNODE* const** node)
{
    if (!srf || !srf->node0 || !srf->noden || !srf->noden->u || !srf->noden->v) return 0;
    SrfSpanIndex* idx =
        static_cast<SrfSpanIndex*>(kv_prop_get(&srf->props, KV_PROP_SRF_SPAN_INDEX));
    if (idx && (idx->nu != srf->nu || idx->nv != srf->nv || idx->node0 != srf->node0 ||
                idx->noden != srf->noden)) {
        kv_srf_span_index_drop(srf);
        idx = nullptr;
    }
    if (!idx && !(idx = build_srf_span_index(srf))) return 0;
    *su = idx->su;
    *sv = idx->sv;
    *ut = idx->ut;
    *vt = idx->vt;
    *node = idx->node;
    return 1;
}
