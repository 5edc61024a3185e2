// kv_srf_join.cpp: joining, reparametrising, shifting and reversing
// surfaces in place.
#include "kv/construct/surface/kv_srf_join.h"

#include <cmath>
#include <utility>
#include <vector>

#include "kv/construct/surface/kv_srf_net.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/surface/kv_snode_knot.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/object/base/kv_ob.h"

namespace {

// Largest difference at which two parameters still count as equal, both across a seam and at the
// joined ends.
constexpr double kParTol = 1e-10;
// Compared with a squared distance, so it allows 1e-6 between two points.
constexpr double kPointTol2 = 1e-12;

bool complete(KV_SURFACE* s)
{
    return s && s->node0 && s->noden && s->node0->u && s->node0->v && s->noden->u && s->noden->v;
}

// The nodes of the grid's first line along the direction, knot-only nodes
// included.
std::vector<KV_SNODE*> first_line(KV_SURFACE* srf, bool in_u)
{
    std::vector<KV_SNODE*> line;
    for (KV_SNODE* x = kv_srf_corner_node(srf, 0, 0); x; x = kv_sn_next(x, in_u))
        line.push_back(x);
    return line;
}

// Maps the knots linearly from the old domain onto [a, b]: going from [0, 2] to [10, 14], a knot
// at 1 moves to 12. Knots outside the domain are extrapolated by the same rule.
int reparam(KV_SURFACE* srf, bool in_u, double a, double b)
{
    if (!complete(srf)) return 0;
    // The old bounds are copied as values, because the loop overwrites the cells they come from.
    const double lo = *kv_sn_knot(srf->node0, in_u), hi = *kv_sn_knot(srf->noden, in_u);
    if (!(hi > lo)) return 0;
    // Properties are dropped before the knots change, so none that refers to the old parameters
    // survives.
    kv_prop_free_all(&srf->props);
    const std::vector<KV_SNODE*> line = first_line(srf, in_u);
    const double* last = nullptr;
    for (KV_SNODE* x : line) {
        double* cell = kv_sn_knot(x, in_u);
        // Nodes of a repeated knot share one cell. Skipping the cell just handled keeps it from
        // being mapped twice.
        if (!cell || cell == last) continue;
        last = cell;
        const double d = (*cell - lo) / (hi - lo);
        *cell = a * (1.0 - d) + b * d;
    }
    *kv_sn_knot(srf->node0, in_u) = a;
    *kv_sn_knot(srf->noden, in_u) = b;
    kv_srf_check_unit_type(srf);
    return 1;
}

// s is the new start of the domain, not an offset: [2, 5] with s = 10 becomes [10, 13].
void shift(double s, KV_SURFACE* srf, bool in_u)
{
    if (!complete(srf)) return;
    const double len = *kv_sn_knot(srf->noden, in_u) - *kv_sn_knot(srf->node0, in_u);
    reparam(srf, in_u, s, s + len);
}

// Negates the knots and reverses their order, so they still increase: the domain [2, 5] becomes
// [-5, -2].
void reverse(KV_SURFACE* srf, bool in_u)
{
    if (!complete(srf)) return;
    kv_prop_free_all(&srf->props);
    const std::vector<KV_SNODE*> line = first_line(srf, in_u);
    const size_t N = line.size();
    // The cell pointers are saved first, because the nodes they are read from get new ones line by
    // line.
    std::vector<double*> cells(N);
    for (size_t i = 0; i < N; ++i) cells[i] = kv_sn_knot(line[i], in_u);
    const double* last = nullptr;
    for (double* c : cells) {
        if (!c || c == last) continue;
        last = c;
        *c = -*c;
    }
    // Every line across: the knot cells in reverse order, and the control
    // points of the lines that carry them.
    for (KV_SNODE* l = kv_srf_corner_node(srf, 0, 0); l; l = kv_sn_across_next(l, in_u)) {
        std::vector<KV_SNODE*> nodes;
        for (KV_SNODE* x = l; x; x = kv_sn_next(x, in_u)) nodes.push_back(x);
        if (nodes.size() != N) continue;  // not a full grid; cannot happen after complete()
        for (size_t i = 0; i < N; ++i) kv_sn_knot(nodes[i], in_u) = cells[N - 1 - i];
        const int m = in_u ? srf->mu : srf->mv;
        // The first m - 1 nodes carry only knots, so just the n + m points behind them are
        // mirrored. With m = 3 and n = 2 there are 7 nodes, and points 2 and 6, 3 and 5 change
        // places.
        for (size_t i = static_cast<size_t>(m) - 1, j = N - 1; i < j; ++i, --j)
            std::swap(nodes[i]->Pw, nodes[j]->Pw);
    }
    // Values 1 and 2 swap because the two ends have changed places; other values stay.
    int& pole = in_u ? srf->poleu : srf->polev;
    if (pole == 1 || pole == 2) pole = 3 - pole;
    srf->node = srf->node0;
    kv_srf_check_unit_type(srf);
}

// a's last column and b's first control column, knots across and points.
int can_join(KV_SURFACE* a, KV_SURFACE* b, bool in_u)
{
    // join does not make this test: it compares neither the seam points nor the knots across, so a
    // caller that needs them to agree has to check first.
    if (!complete(a) || !complete(b) || a->dim != b->dim || a->mu != b->mu || a->mv != b->mv ||
        a->ratu != b->ratu || a->ratv != b->ratv || (in_u ? a->nv != b->nv : a->nu != b->nu))
        return 0;
    const int np = kv_srf_point_size(a);
    KV_SNODE* x = kv_srf_corner_node(a, in_u ? 3 : 0, in_u ? 0 : 3);
    KV_SNODE* y = kv_srf_corner_node(b, in_u ? 1 : 0, in_u ? 0 : 1);
    for (; x && y; x = kv_sn_across_next(x, in_u), y = kv_sn_across_next(y, in_u)) {
        const double* kx = kv_sn_knot(x, !in_u);
        const double* ky = kv_sn_knot(y, !in_u);
        if (!kx || !ky || std::fabs(*kx - *ky) > kParTol) return 0;
        if (x->Pw && y->Pw) {
            double d2 = 0.0;
            // For rational surfaces the weight enters the distance too, so equal positions with
            // different weights do not match.
            for (int c = 0; c < np; ++c) d2 += (x->Pw[c] - y->Pw[c]) * (x->Pw[c] - y->Pw[c]);
            if (d2 > kPointTol2) return 0;
        }
    }
    // Both lines must end together; one longer than the other means the grids do not match.
    return !x && !y ? 1 : 0;
}

bool clamped(KV_SURFACE* s, bool in_u, bool at_end)
{
    const int m = in_u ? s->mu : s->mv;
    // A degree-1 direction passes through its end control points with a single end knot, so no
    // multiplicity check is needed.
    if (m == 1) return true;
    return kv_srf_side_mult(s, in_u ? (at_end ? 1 : 3) : (at_end ? 2 : 0)) >= m;
}

// Replaces a's content by the joined surface and deletes b. When the surfaces do not fit or
// building fails, both stay as they were, and a *pb that is still set tells the caller so.
void join(KV_SURFACE* a, KV_SURFACE** pb, bool in_u)
{
    if (!pb || !complete(a) || !complete(*pb) || a == *pb) return;
    KV_SURFACE* b = *pb;
    if (a->dim != b->dim || a->mu != b->mu || a->mv != b->mv || a->ratu != b->ratu ||
        a->ratv != b->ratv || (in_u ? a->nv != b->nv : a->nu != b->nu) ||
        !clamped(a, in_u, true) || !clamped(b, in_u, false))
        return;
    const int p = in_u ? a->mu : a->mv;
    const int na = in_u ? a->nu : a->nv, nb = in_u ? b->nu : b->nv;
    const std::vector<double> ka = kv_srf_knot_array(a, in_u), kb = kv_srf_knot_array(b, in_u);
    const std::vector<double> across = kv_srf_knot_array(a, !in_u);
    const std::vector<double> neta = kv_srf_net_array(a), netb = kv_srf_net_array(b);
    if (ka.empty() || kb.empty() || across.empty() || neta.empty() || netb.empty()) return;
    const double end = *kv_sn_knot(a->noden, in_u), start = *kv_sn_knot(b->node0, in_u);
    // b's knots are moved to start where a ends: if a ends at 2 and b starts at 0, delta is 2. A
    // difference within tolerance is left alone.
    const double delta = std::fabs(start - end) > kParTol ? end - start : 0.0;
    // a's knots through its end run, then b's after its start run.
    std::vector<double> k(ka.begin(), ka.begin() + (na + 2 * p - 1));
    // b's first p knots are skipped because a's end run already stands for the seam. Two cubic
    // spans over [0, 1] and [1, 2] give 0,0,0,1,1,1,2,2,2.
    for (size_t i = static_cast<size_t>(p); i < kb.size(); ++i) k.push_back(kb[i] + delta);
    // The seam's p - 1 zero-length spans are counted too: two cubics of one span each give n = 4
    // and 7 points.
    const int n = na + nb + p - 1;
    const int np = kv_srf_point_size(a);
    const int lines = in_u ? a->nv + a->mv : a->nu + a->mu;
    const int pa = na + p, pb2 = nb + p, pn = n + p;
    std::vector<double> net(static_cast<size_t>(pn) * lines * np);
    // Index of point (i along the joined direction, l across) in a net.
    auto at = [&](int i, int l, int along) {
        // In the net u varies fastest, so the joined direction is the inner index for u and the
        // outer one for v.
        return static_cast<size_t>(in_u ? l * along + i : i * lines + l) * np;
    };
    for (int l = 0; l < lines; ++l)
        for (int i = 0; i < pn; ++i) {
            // The seam point is stored once: a's last point is kept and copying from b begins at
            // its point 1.
            const double* s =
                i < pa ? &neta[at(i, l, pa)] : &netb[at(i - pa + 1, l, pb2)];
            double* d = &net[at(i, l, pn)];
            for (int c = 0; c < np; ++c) d[c] = s[c];
        }
    KV_SURFACE* out =
        in_u ? kv_srf_from_net(a, p, n, k.data(), a->mv, a->nv, across.data(), net.data())
             : kv_srf_from_net(a, a->mu, a->nu, across.data(), p, n, k.data(), net.data());
    if (!out) return;
    // The result moves into a's own object, so pointers to a stay valid. Only after this is b
    // deleted.
    kv_srf_take_content(a, &out);
    KV_OB* ob = b;
    kv_delete(&ob);
    *pb = nullptr;
}

}  // namespace

void kv_srf_join_u(KV_SURFACE* a, KV_SURFACE** b)
{
    join(a, b, true);
}

void kv_srf_join_v(KV_SURFACE* a, KV_SURFACE** b)
{
    join(a, b, false);
}

int kv_srf_can_join_u(KV_SURFACE* a, KV_SURFACE* b)
{
    return can_join(a, b, true);
}

int kv_srf_reparam_u(KV_SURFACE* srf, double a, double b)
{
    return reparam(srf, true, a, b);
}

int kv_srf_reparam_v(KV_SURFACE* srf, double a, double b)
{
    return reparam(srf, false, a, b);
}

int kv_srf_reparam(KV_SURFACE* srf, int dir, double a, double b)
{
    // A dir other than 0 selects v.
    return reparam(srf, dir == 0, a, b);
}

void kv_srf_shift_u(double s, KV_SURFACE* srf)
{
    shift(s, srf, true);
}

void kv_srf_shift_v(double s, KV_SURFACE* srf)
{
    shift(s, srf, false);
}

void kv_srf_reverse_u(KV_SURFACE* srf)
{
    reverse(srf, true);
}

void kv_srf_reverse_v(KV_SURFACE* srf)
{
    reverse(srf, false);
}
