// kv_srf_query.cpp: side multiplicities, collapsed sides and the
// parallelogram test of a surface's first patch.
#include "kv/construct/kv_srf_query.h"

#include <cmath>
#include <utility>

#include "kv/eval/kv_scratch.h"
#include "kv/object/kv_init.h"

namespace {

bool box_usable(const KV_SURFACE* srf)
{
    // Only the first coordinate is tested for order: a maximum below the minimum there counts as
    // having no box.
    return srf->box && srf->box->min && srf->box->max && srf->box->max[0] >= srf->box->min[0];
}

// The squared diagonal over all dim coordinates; the caller has to check the box and its two
// corner arrays first.
double box_diag2(const KV_SURFACE* srf)
{
    double d2 = 0.0;
    for (int c = 0; c < srf->dim; ++c) {
        const double d = srf->box->max[c] - srf->box->min[c];
        d2 += d * d;
    }
    return d2;
}

// First control node of the side and the link that walks it.
KV_SNODE* side_start(KV_SURFACE* srf, int side, bool* along_u)
{
    // Every side is walked with rising parameter, so sides 2 and 3 run against their
    // counter-clockwise sense. Sides 1 and 2 follow the links to the last node, beyond noden,
    // because the control points extend past it.
    KV_SNODE* x = srf->node0;
    switch (side) {
    case 0: *along_u = true; return x;
    case 1:
        while (x && x->unext) x = x->unext;
        *along_u = false;
        return x;
    case 2:
        while (x && x->vnext) x = x->vnext;
        *along_u = true;
        return x;
    default: *along_u = false; return x;
    }
}

}  // namespace

int kv_srf_side_mult(KV_SURFACE* srf, int side)
{
    if (!srf || side < 0 || side > 3 || !srf->node0 || !srf->noden) return 0;
    KV_SNODE* x = side == 0 || side == 3 ? srf->node0 : srf->noden;
    const bool by_u = side == 1 || side == 3;
    const double* cell = by_u ? x->u : x->v;
    int count = 0;
    // Compares the addresses of the knot cells, not their values: a neighbour counts only while it
    // shares the corner's cell. clamped_dir below compares values instead.
    while (x && (by_u ? x->u : x->v) == cell) {
        ++count;
        switch (side) {
        case 0: x = x->vprev; break;
        case 1: x = x->unext; break;
        case 2: x = x->vnext; break;
        default: x = x->uprev; break;
        }
    }
    return count;
}

int kv_srf_edge_singular(KV_SURFACE* srf, int side)
{
    if (!srf || side < 0 || side > 3) return 0;
    // One set flag decides for all four sides. With polev = 2 and poleu = 0, side 2 answers 1 and
    // the others answer 0, without a look at the control points.
    if (srf->poleu || srf->polev) {
        const int flag = side == 0 || side == 2 ? srf->polev : srf->poleu;
        const int bit = side == 0 || side == 3 ? 1 : 2;
        return (flag & bit) ? 1 : 0;
    }
    const int across = side == 0 || side == 2 ? srf->mv : srf->mu;
    // Below full multiplicity the surface's edge is not the curve of the outermost control points,
    // so their coincidence would prove nothing about it.
    if (kv_srf_side_mult(srf, side) < across) return 0;
    const int dim = srf->dim;
    if (dim < 1) return 0;
    const bool homogeneous = srf->ratu == -1 || srf->ratv == -1;
    const double limit = box_usable(srf) ? box_diag2(srf) * kv_eps : kv_tol_tiny;
    // One buffer holds two points: the side's first, which stays fixed, and the current one.
    // Measuring each point from the first keeps small steps from adding up unnoticed.
    KV_SCRATCH<16> buf(2 * static_cast<size_t>(dim));
    double* first = buf.data();
    if (!first) return 0;
    double* p = first + dim;
    bool along_u = false;
    KV_SNODE* x = side_start(srf, side, &along_u);
    bool have_first = false;
    for (; x; x = along_u ? x->unext : x->vnext) {
        if (!x->Pw) return 0;
        const double w = homogeneous ? x->Pw[dim] : 1.0;
        double* dst = have_first ? p : first;
        // A zero weight leaves the coordinates undivided, which avoids a division by zero.
        for (int c = 0; c < dim; ++c) dst[c] = w != 0.0 ? x->Pw[c] / w : x->Pw[c];
        if (!have_first) {
            have_first = true;
            continue;
        }
        double d2 = 0.0;
        for (int c = 0; c < dim; ++c) d2 += (p[c] - first[c]) * (p[c] - first[c]);
        if (d2 > limit) return 0;
    }
    return have_first ? 1 : 0;
}

int kv_srf_is_parallelogram(KV_SURFACE* srf)
{
    if (!srf || !srf->node0) return 0;
    KV_SNODE* n00 = srf->node0;
    KV_SNODE* n10 = n00->unext;
    KV_SNODE* n01 = n00->vnext;
    KV_SNODE* n11 = n10 ? n10->vnext : nullptr;
    if (!n10 || !n01 || !n11 || !n00->Pw || !n10->Pw || !n01->Pw || !n11->Pw) return 0;
    const int k = srf->dim < 3 ? srf->dim : 3;
    auto len2 = [k](const double* a, const double* b) {
        double s = 0.0;
        for (int c = 0; c < k; ++c) s += (a[c] - b[c]) * (a[c] - b[c]);
        return s;
    };
    // a compares the two sides along u, b the two along v. Corners (0,0), (4,0), (1,1), (3,1) give
    // a = 16 - 4 = 12, so the answer is 0; with (5,1) as the last corner both differences vanish
    // and it is 1.
    const double a = len2(n10->Pw, n00->Pw) - len2(n11->Pw, n01->Pw);
    const double b = len2(n01->Pw, n00->Pw) - len2(n11->Pw, n10->Pw);
    return std::fabs(a) <= kv_tol_dist && std::fabs(b) <= kv_tol_dist ? 1 : 0;
}

namespace {

// The m - 1 knots beyond each end carry the end's knot value.
bool clamped_dir(KV_SURFACE* srf, bool in_u)
{
    if (!srf || !srf->node0 || !srf->noden) return false;
    const int m = in_u ? srf->mu : srf->mv;
    // Degree 1 has no margin knots to compare, so it passes without a walk.
    if (m == 1) return true;
    auto knot = [in_u](const KV_SNODE* x) { return in_u ? x->u : x->v; };
    const double* a = knot(srf->node0);
    const double* b = knot(srf->noden);
    if (!a || !b) return false;
    KV_SNODE* lo = srf->node0;
    KV_SNODE* hi = srf->noden;
    for (int i = 1; i < m; ++i) {
        lo = lo ? (in_u ? lo->uprev : lo->vprev) : nullptr;
        hi = hi ? (in_u ? hi->unext : hi->vnext) : nullptr;
        if (!lo || !hi || !knot(lo) || !knot(hi)) return false;
        // The comparison is exact: a margin knot that differs by rounding alone makes the
        // direction unclamped.
        if (*knot(lo) != *a || *knot(hi) != *b) return false;
    }
    return true;
}

}  // namespace

int kv_srf_clamped_u(KV_SURFACE* srf)
{
    return clamped_dir(srf, true) ? 1 : 0;
}

int kv_srf_clamped_v(KV_SURFACE* srf)
{
    return clamped_dir(srf, false) ? 1 : 0;
}

int kv_srf_is_bezier(KV_SURFACE* srf)
{
    if (!srf || srf->nu != 1 || srf->nv != 1) return 0;
    // The representation type settles these cases before the knots are read; only other types go
    // through the clamping test.
    if (srf->stype == 101 || srf->stype == 102) return 0;
    if (srf->stype == 104) return 1;
    return kv_srf_clamped_u(srf) && kv_srf_clamped_v(srf) ? 1 : 0;
}

int kv_srf_side_dup_pts_tol(KV_SURFACE* srf, int side, double tol)
{
    if (!srf || side < 0 || side > 3 || srf->dim < 1 || !srf->node0) return 0;
    const int flag = side == 0 || side == 2 ? srf->polev : srf->poleu;
    const int bit = side == 0 || side == 3 ? 1 : 2;
    // A side flagged as a pole is expected to repeat its point, so it is not reported as having
    // duplicates.
    if (flag & bit) return 0;
    const int dim = srf->dim;
    const bool homogeneous = srf->ratu == -1 || srf->ratv == -1;
    KV_SCRATCH<16> buf(2 * static_cast<size_t>(dim));
    double* prev = buf.data();
    if (!prev) return 0;
    double* cur = prev + dim;
    bool along_u = false;
    bool have = false;
    for (KV_SNODE* x = side_start(srf, side, &along_u); x; x = along_u ? x->unext : x->vnext) {
        if (!x->Pw) return 0;
        const double w = homogeneous ? x->Pw[dim] : 1.0;
        if (std::fabs(w) <= kv_eps) return 1;
        for (int c = 0; c < dim; ++c) cur[c] = x->Pw[c] / w;
        if (have) {
            double d2 = 0.0;
            for (int c = 0; c < dim; ++c) d2 += (cur[c] - prev[c]) * (cur[c] - prev[c]);
            if (std::sqrt(d2) <= tol) return 1;
        }
        // Exchanging the pointers makes the current point the previous one without copying. Only
        // neighbours along the side are compared, so equal points further apart go unnoticed.
        std::swap(prev, cur);
        have = true;
    }
    return 0;
}

int kv_srf_side_dup_pts(KV_SURFACE* srf, int side)
{
    if (!srf) return 0;
    // The root is taken because this tolerance is a plain distance, whereas kv_srf_edge_singular
    // compares squared ones.
    const double tol = srf->box && srf->box->min && srf->box->max
                           ? std::sqrt(box_diag2(srf)) * kv_eps
                           : kv_tol_dist;
    return kv_srf_side_dup_pts_tol(srf, side, tol);
}
