// kv_srf_query.cpp: side multiplicities, collapsed sides and the
// parallelogram test of a surface's first patch.
#include "kv/construct/surface/kv_srf_query.h"

#include <cmath>
#include <utility>

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/eval/surface/kv_snode_knot.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/object/base/kv_init.h"

namespace {

// Only the first coordinate is tested for order, which is enough to turn away a box whose ends are
// still inverted; a box of zero width passes.
bool box_usable(const KV_SURFACE* srf)
{
    return srf->box && srf->box->min && srf->box->max && srf->box->max[0] >= srf->box->min[0];
}

// The squared diagonal over all dim coordinates: a box of 3 by 4 by 0 gives 25. It reads min and
// max without a test, so callers must check the box first.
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
    // Sides run 0 at the lowest v, 1 at the highest u, 2 at the highest v and 3 at the lowest u.
    // For 1 and 2 the walk first crosses the net to its far edge; the caller then follows unext
    // when along_u is set, else vnext.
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

// Starts at the end node of the side and walks outwards, away from the domain, counting nodes that
// refer to the same knot. A cubic direction with a clamped end counts 3: the end node and the two
// beyond it.
int kv_srf_side_mult(KV_SURFACE* srf, int side)
{
    if (!srf || side < 0 || side > 3 || !srf->node0 || !srf->noden) return 0;
    KV_SNODE* x = side == 0 || side == 3 ? srf->node0 : srf->noden;
    const bool by_u = side == 1 || side == 3;
    const double* cell = by_u ? x->u : x->v;
    int count = 0;
    // Knot cells are compared by address, not by value, so an equal knot stored in a cell of its
    // own ends the count.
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
    // As soon as one pole flag is set, the flags answer for all four sides and no geometry is
    // read. Bit 1 stands for the low end and bit 2 for the high end: with polev 2 and poleu 0,
    // side 2 gives 1 and the others 0.
    if (srf->poleu || srf->polev) {
        const int flag = side == 0 || side == 2 ? srf->polev : srf->poleu;
        const int bit = side == 0 || side == 3 ? 1 : 2;
        return (flag & bit) ? 1 : 0;
    }
    const int across = side == 0 || side == 2 ? srf->mv : srf->mu;
    // Below full multiplicity the outer row of control points need not lie on the boundary, so
    // their coincidence would not prove a collapsed side.
    if (kv_srf_side_mult(srf, side) < across) return 0;
    const int dim = srf->dim;
    if (dim < 1) return 0;
    const bool homogeneous = srf->ratu == -1 || srf->ratv == -1;
    // This limit is held against squared distances, so with a box the allowed distance is the
    // diagonal times the square root of kv_eps.
    const double limit = box_usable(srf) ? box_diag2(srf) * kv_eps : kv_tol_tiny;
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
        // A zero weight leaves the stored coordinates undivided instead of producing infinities.
        for (int c = 0; c < dim; ++c) dst[c] = w != 0.0 ? x->Pw[c] / w : x->Pw[c];
        if (!have_first) {
            have_first = true;
            continue;
        }
        double d2 = 0.0;
        for (int c = 0; c < dim; ++c) d2 += (p[c] - first[c]) * (p[c] - first[c]);
        // Each point is measured from the first one rather than from its neighbour, so many small
        // steps cannot add up to a long side that still passes.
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
    // Edge vectors, not squared lengths: a squared-length test against a
    // distance tolerance passes any small quad and refuses large true ones.
    const int k = srf->dim < 3 ? srf->dim : 3;
    const bool homogeneous = srf->ratu == -1 || srf->ratv == -1;
    auto at = [&](const KV_SNODE* x, int c) {
        const double w = homogeneous ? x->Pw[srf->dim] : 1.0;
        return w != 0.0 ? x->Pw[c] / w : x->Pw[c];
    };
    double a = 0.0, b = 0.0;
    for (int c = 0; c < k; ++c) {
        // The difference of opposite edges comes to P10 + P01 - P00 - P11, zero for a
        // parallelogram. Corners (0,0), (2,0), (1,1), (3,1) give 0; moving the last to (3.5,1)
        // gives a miss of 0.5, which is compared with kv_tol_dist as a length.
        const double da = (at(n10, c) - at(n00, c)) - (at(n11, c) - at(n01, c));
        const double db = (at(n01, c) - at(n00, c)) - (at(n11, c) - at(n10, c));
        a += da * da;
        b += db * db;
    }
    return std::sqrt(a) <= kv_tol_dist && std::sqrt(b) <= kv_tol_dist ? 1 : 0;
}

namespace {

// The m - 1 knots beyond each end carry the end's knot value.
bool clamped_dir(KV_SURFACE* srf, bool in_u)
{
    if (!srf || !srf->node0 || !srf->noden) return false;
    const int m = in_u ? srf->mu : srf->mv;
    // Degree 1 needs no knots beyond the ends, so there is nothing to compare.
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
        // Values are compared here, exactly and without a tolerance, so repeated knots count as
        // clamped even when they sit in separate cells, unlike in kv_srf_side_mult.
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
    // The stype decides before the knots do: 101 and 102 are refused, 104 is accepted unread, and
    // any other single patch must be clamped in both directions.
    if (srf->stype == 101 || srf->stype == 102) return 0;
    if (srf->stype == 104) return 1;
    return kv_srf_clamped_u(srf) && kv_srf_clamped_v(srf) ? 1 : 0;
}

int kv_srf_side_dup_pts_tol(KV_SURFACE* srf, int side, double tol)
{
    if (!srf || side < 0 || side > 3 || srf->dim < 1 || !srf->node0) return 0;
    const int flag = side == 0 || side == 2 ? srf->polev : srf->poleu;
    const int bit = side == 0 || side == 3 ? 1 : 2;
    // On a flagged pole the points coincide by design, so they are not reported as duplicates.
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
        // A weight this close to zero cannot be divided by and is reported like a duplicate.
        if (std::fabs(w) <= kv_eps) return 1;
        for (int c = 0; c < dim; ++c) cur[c] = x->Pw[c] / w;
        if (have) {
            double d2 = 0.0;
            for (int c = 0; c < dim; ++c) d2 += (cur[c] - prev[c]) * (cur[c] - prev[c]);
            // Only neighbours are compared: points at 0, 1 and 1.0001 with tol 0.001 give 1 at the
            // third, while a side that returns to an earlier point is not caught.
            if (std::sqrt(d2) <= tol) return 1;
        }
        // Swapping the two halves of the buffer makes the current point the previous one without
        // copying.
        std::swap(prev, cur);
        have = true;
    }
    return 0;
}

int kv_srf_side_dup_pts(KV_SURFACE* srf, int side)
{
    if (!srf) return 0;
    // The tolerance is a length, hence the square root, and it grows with the surface's size;
    // without a box it falls back to kv_tol_dist.
    const double tol = srf->box && srf->box->min && srf->box->max
                           ? std::sqrt(box_diag2(srf)) * kv_eps
                           : kv_tol_dist;
    return kv_srf_side_dup_pts_tol(srf, side, tol);
}

namespace {

int nspans(KV_SURFACE* srf, bool in_u)
{
    if (!srf || !srf->node0) return 0;
    const int n = in_u ? srf->nu : srf->nv;
    int count = 0;
    KV_SNODE* x = srf->node0;
    for (int i = 0; i < n; ++i) {
        KV_SNODE* y = kv_sn_next(x, in_u);
        if (!y) break;
        // A step between two nodes that share a knot cell is an empty span and is not counted:
        // cells a, b, b, c are three steps but two spans.
        if (kv_sn_knot(y, in_u) != kv_sn_knot(x, in_u)) ++count;
        x = y;
    }
    return count;
}

bool periodic(KV_SURFACE* srf, bool in_u)
{
    // Form 2 alone is not enough: a clamped end, whose outer nodes share the end's knot cell, is
    // ruled out below. A missing outer node does not rule the direction out, and for degree 1 the
    // form decides.
    if (!srf || !srf->node0 || !srf->noden || (in_u ? srf->formu : srf->formv) != 2) return false;
    const int m = in_u ? srf->mu : srf->mv;
    KV_SNODE* lo = srf->node0;
    KV_SNODE* hi = srf->noden;
    for (int i = 1; i < m; ++i) {
        lo = lo ? kv_sn_prev(lo, in_u) : nullptr;
        hi = hi ? kv_sn_next(hi, in_u) : nullptr;
        if (lo && kv_sn_knot(lo, in_u) == kv_sn_knot(srf->node0, in_u)) return false;
        if (hi && kv_sn_knot(hi, in_u) == kv_sn_knot(srf->noden, in_u)) return false;
    }
    return true;
}

double side_tol(KV_SURFACE* srf)
{
    return srf->box && srf->box->min && srf->box->max ? std::sqrt(box_diag2(srf)) * kv_eps
                                                      : kv_tol_dist;
}

int on_knot(double t, KV_SURFACE* srf, bool in_u)
{
    if (!srf || !srf->node0 || !srf->noden) return 0;
    // kv_srf_find_span leaves the span it found in srf->node, so the cursor is saved and put back,
    // and the query does not disturb the caller's position.
    KV_SNODE* saved = srf->node;
    KV_SNODE* cur = saved ? saved : srf->node0;
    // The search wants both parameters; the one not asked about is taken from the cursor node's
    // own knot.
    const double* other = in_u ? cur->v : cur->u;
    if (!other) return 0;
    const int found = in_u ? kv_srf_find_span(t, *other, srf) : kv_srf_find_span(*other, t, srf);
    KV_SNODE* s = srf->node;
    srf->node = saved;
    (void)found;
    if (!s || !kv_sn_next(s, in_u)) return 0;
    const double* start = kv_sn_knot(s, in_u);
    const double* end = kv_sn_knot(kv_sn_next(s, in_u), in_u);
    if (!start || !end) return 0;
    const double e = kv_tol_rel;
    const double lo = *kv_sn_knot(srf->node0, in_u);
    const double hi = *kv_sn_knot(srf->noden, in_u);
    // Outside the domain the distance tested at the end turns negative and would pass: with start
    // 0 and t = -0.5, t - start is below e. Both domain ends are therefore checked first, still
    // allowing e beyond them.
    if (start == kv_sn_knot(srf->node0, in_u) && lo - e > t) return 0;
    if (end == kv_sn_knot(srf->noden, in_u) && t > hi + e) return 0;
    return t - *start < e || *end - t < e ? 1 : 0;
}

}  // namespace

int kv_srf_nspans_u(KV_SURFACE* srf)
{
    return nspans(srf, true);
}

int kv_srf_nspans_v(KV_SURFACE* srf)
{
    return nspans(srf, false);
}

int kv_srf_periodic_u(KV_SURFACE* srf)
{
    return periodic(srf, true) ? 1 : 0;
}

int kv_srf_periodic_v(KV_SURFACE* srf)
{
    return periodic(srf, false) ? 1 : 0;
}

int kv_srf_side_end_legs(KV_SURFACE* srf, int side)
{
    if (!srf || side < 0 || side > 3 || srf->dim < 1 || !srf->node0) return 0;
    const int flag = side == 0 || side == 2 ? srf->polev : srf->poleu;
    const int bit = side == 0 || side == 3 ? 1 : 2;
    // A flagged pole counts as having zero-length end legs, the opposite of its answer in
    // kv_srf_side_dup_pts_tol.
    if (flag & bit) return 1;
    const int across = side == 0 || side == 2 ? srf->mv : srf->mu;
    if (kv_srf_side_mult(srf, side) < across) return 0;
    const double tol = side_tol(srf);
    const int dim = srf->dim;
    const bool homogeneous = srf->ratu == -1 || srf->ratv == -1;
    bool along_u = false;
    KV_SNODE* first = side_start(srf, side, &along_u);
    KV_SNODE* last = first;
    while (last && kv_sn_next(last, along_u)) last = kv_sn_next(last, along_u);
    auto close = [&](const KV_SNODE* a, const KV_SNODE* b) {
        if (!a || !b || !a->Pw || !b->Pw) return false;
        const double wa = homogeneous && a->Pw[dim] != 0.0 ? a->Pw[dim] : 1.0;
        const double wb = homogeneous && b->Pw[dim] != 0.0 ? b->Pw[dim] : 1.0;
        double d2 = 0.0;
        for (int c = 0; c < dim; ++c) {
            const double d = a->Pw[c] / wa - b->Pw[c] / wb;
            d2 += d * d;
        }
        return std::sqrt(d2) <= tol;
    };
    if (!first || !last || first == last) return 0;
    // Only the first and last legs of the side's control polygon matter; coincident points further
    // in are ignored.
    return close(first, kv_sn_next(first, along_u)) || close(kv_sn_prev(last, along_u), last) ? 1
                                                                                              : 0;
}

int kv_srf_pole_side(KV_SURFACE* srf, double u, double v)
{
    if (!srf || !srf->node0 || !srf->noden || !srf->node0->u || !srf->noden->u || !srf->node0->v ||
        !srf->noden->v)
        return -1;
    const double u0 = *srf->node0->u, u1 = *srf->noden->u;
    const double v0 = *srf->node0->v, v1 = *srf->noden->v;
    // The margins scale with the parameter range, so the test works alike on a domain of length 1
    // or 1000.
    const double eu = (u1 - u0) * kv_eps10;
    const double ev = (v1 - v0) * kv_eps10;
    // The sides are tried in order 0 to 3, so at a corner where two collapsed sides meet the lower
    // number wins. The cheap parameter test comes first and spares the walk along the control
    // points.
    if (std::fabs(v - v0) <= ev && kv_srf_edge_singular(srf, 0)) return 0;
    if (std::fabs(u - u1) <= eu && kv_srf_edge_singular(srf, 1)) return 1;
    if (std::fabs(v - v1) <= ev && kv_srf_edge_singular(srf, 2)) return 2;
    if (std::fabs(u - u0) <= eu && kv_srf_edge_singular(srf, 3)) return 3;
    return -1;
}

int kv_srf_pole_code(KV_SURFACE* srf, double u, double v)
{
    // Without pole flags the answer is 0, even where kv_srf_pole_side would find a collapsed side
    // from the control points.
    if (!srf || (srf->poleu == 0 && srf->polev == 0)) return 0;
    // Indexed by side: negative codes are the v sides, positive the u sides, with size 1 at the
    // low end and 2 at the high end. Side 2 thus gives -2.
    static const int code[4] = {-1, 2, -2, 1};
    const int side = kv_srf_pole_side(srf, u, v);
    return side < 0 ? 0 : code[side];
}

int kv_srf_u_on_knot(double u, KV_SURFACE* srf)
{
    return on_knot(u, srf, true);
}

int kv_srf_v_on_knot(double v, KV_SURFACE* srf)
{
    return on_knot(v, srf, false);
}

int kv_srf_is_planar(KV_SURFACE* srf, double tol, double* P, double* N)
{
    if (!srf || !srf->node0 || !srf->noden || !P || !N) return 0;
    // The candidate plane is the tangent plane at the middle of the domain; once evaluated, P and
    // N stay filled in even when the surface proves not to be planar.
    const double u = 0.5 * (*srf->node0->u + *srf->noden->u);
    const double v = 0.5 * (*srf->node0->v + *srf->noden->v);
    if (kv_eval_srf_pt_normal(u, v, srf, P, N) < 0) return 0;
    return kv_srf_is_planar_pn(srf, tol, P, N);
}

int kv_srf_is_planar_pn(KV_SURFACE* srf, double tol, const double* P, const double* N)
{
    if (!srf || !srf->node0 || !P || !N || srf->dim < 3) return 0;
    if (kv_srf_is_prc(srf)) return 0;
    // A homogeneous point is divided by its weight first: its stored
    // coordinates are w times the point and would be judged at w's scale.
    const bool homogeneous = srf->ratu == -1 || srf->ratv == -1;
    for (KV_SNODE* col = srf->node0; col; col = col->unext)
        for (KV_SNODE* x = col; x; x = x->vnext) {
            // A node without a control point is skipped here, whereas the side tests above give up
            // with 0.
            if (!x->Pw) continue;
            const double w = homogeneous && x->Pw[srf->dim] != 0.0 ? x->Pw[srf->dim] : 1.0;
            double d = 0.0;
            // N must have unit length for d to be a distance: with a normal of length 2, a point
            // half of tol away would already measure tol.
            for (int c = 0; c < 3; ++c) d += (x->Pw[c] / w - P[c]) * N[c];
            if (std::fabs(d) > tol) return 0;
        }
    return 1;
}
