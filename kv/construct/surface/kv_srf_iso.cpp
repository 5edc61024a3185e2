// kv_srf_iso.cpp: iso-curves and boundary curves of surfaces.
#include "kv/construct/surface/kv_srf_iso.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/eval/surface/kv_snode_knot.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/eval/surface/kv_srf_prc_iso.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"

namespace {

// One direction of kind -1 is enough for the stored points to be treated as already multiplied by
// their weight, which sits at index dim.
bool homogeneous(const KV_SURFACE* srf)
{
    return srf->ratu == -1 || srf->ratv == -1;
}
// Euclidean points with a separate weight. The homogeneous kind takes precedence, because its
// points are blended linearly and must not be multiplied by the weight again.
bool weighted(const KV_SURFACE* srf)
{
    return (srf->ratu > 0 || srf->ratv > 0) && !homogeneous(srf);
}
// Doubles per stored point: a three-dimensional surface has 3, or 4 as soon as either direction is
// rational.
int srf_np(const KV_SURFACE* srf)
{
    return srf->dim + (srf->ratu || srf->ratv ? 1 : 0);
}

// kv_delete works on a base-class pointer, so it is given a local copy and the caller's own
// pointer has to be nulled separately.
void free_bs(KV_SPLINE** bs)
{
    KV_OB* ob = *bs;
    kv_delete(&ob);
    *bs = nullptr;
}

// Writes a combined (or copied) surface point into a curve point of
// kind `rat`: the surface's own values when the curve is rational, the
// Euclidean coordinates when not.
void put_point(const KV_SURFACE* srf, const double* q, int rat, double* dst)
{
    const int dim = srf->dim;
    if (rat != 0) {
        for (int c = 0; c < srf_np(srf); ++c) dst[c] = q[c];
        return;
    }
    // Only homogeneous points need dividing: with dim 3, (4, 6, 2, 2) becomes (2, 3, 1). Euclidean
    // points are copied as they are, and a zero weight leaves the values undivided.
    const double w = homogeneous(srf) && q[dim] != 0.0 ? q[dim] : 1.0;
    for (int c = 0; c < dim; ++c) dst[c] = q[c] / w;
}

// The node on node0's line along the direction that is the last of the run
// of cell (the start of the span the cell begins).
KV_SNODE* span_on_first_line(KV_SURFACE* srf, bool in_u, const double* cell)
{
    KV_SNODE* x = srf->node0;
    // Cells are compared by address, not by value, so two distinct cells that hold equal knots are
    // not confused. Nodes of a repeated knot share a cell, hence the look at the next node to find
    // the last of the run.
    while (x && !(kv_sn_knot(x, in_u) == cell &&
                  (!kv_sn_next(x, in_u) || kv_sn_knot(kv_sn_next(x, in_u), in_u) != cell)))
        x = kv_sn_next(x, in_u);
    return x;
}

}  // namespace

double kv_knot_ratio(const double* a, const double* b, double x, int left)
{
    // The identity test comes before the subtraction. For distinct cells of equal value the two
    // factors are 1 and 0, so they still sum to 1 and nothing is divided by zero.
    if (a == b) return 1.0;
    const double d = *b - *a;
    if (d == 0.0) return left ? 1.0 : 0.0;
    return left ? (x - *a) / d : (*b - x) / d;
}

// Example with p = 2, knots 0, 0, 1, 1 and t = 0.25: level 1 gives 0.75, 0.25 and level 2 gives
// 0.5625, 0.375, 0.0625, which sum to 1. The window must hold 2p cells with t in its middle span.
void kv_iso_coeffs(const double* const* K, int p, double t, double* c)
{
    // Level d holds N_(j,d) for j = p-1-d .. p-1 in c[0 .. d] (window
    // indices); each level is built from the one before, right to left.
    c[0] = 1.0;
    for (int d = 1; d <= p; ++d) {
        c[d] = 0.0;
        // Going from high to low i lets one array serve both levels: c[i] is overwritten only
        // after c[i + 1] has used it, and c[i - 1] still holds the previous level.
        for (int i = d; i >= 0; --i) {
            // With this j, both knot pairs used below start at or before K[p-1] and end at or
            // after K[p]. They enclose the middle span, so the ratios have a nonzero denominator
            // whenever that span has length.
            const int j = p - 1 - d + i;
            double v = 0.0;
            if (i > 0) v += kv_knot_ratio(K[j], K[j + d], t, 1) * c[i - 1];
            if (i < d) v += kv_knot_ratio(K[j + 1], K[j + d + 1], t, 0) * c[i];
            c[i] = v;
        }
    }
}

void kv_iso_combine(const double* c, const double* const* P, int count, int np, int dim,
                    int weighted_pts, double* Q)
{
    for (int k = 0; k < np; ++k) Q[k] = 0.0;
    // The linear case runs over all np values, so the weight of a homogeneous point is blended
    // along with its coordinates.
    if (!weighted_pts) {
        for (int i = 0; i < count; ++i)
            for (int k = 0; k < np; ++k) Q[k] += c[i] * P[i][k];
        return;
    }
    double W = 0.0;
    for (int i = 0; i < count; ++i) {
        // Each basis value is scaled by the point's weight first. With c = 0.5, 0.5, x = 0, 10 and
        // weights 1, 3 the sum W is 2 and x becomes 1.5 * 10 / 2 = 7.5.
        const double cw = c[i] * P[i][dim];
        W += cw;
        for (int k = 0; k < dim; ++k) Q[k] += cw * P[i][k];
    }
    if (W != 0.0)
        for (int k = 0; k < dim; ++k) Q[k] /= W;
    Q[dim] = W;
}

// Finds the span holding t, then walks the control lines across the fixed direction and gets one
// curve point from each: a copied surface point where t is a knot of full multiplicity, otherwise
// a blend of p + 1 points.
KV_SPLINE* kv_srf_iso_bs(int dir, double t, KV_SURFACE* srf, KV_SPLINE* bs)
{
    if (!srf || !srf->node0 || !srf->noden || !srf->node0->u || !srf->node0->v || !srf->noden->u ||
        !srf->noden->v)
        return nullptr;
    const bool fu = dir == 0;  // the fixed direction is u
    const double e = kv_tol_rel;
    const double lo = *kv_sn_knot(srf->node0, fu), hi = *kv_sn_knot(srf->noden, fu);
    if ((fu ? srf->formu : srf->formv) != 0) kv_wrap_periodic(lo, hi, &t);
    // The span search leaves its result in srf->node. The previous current node is put back
    // afterwards, so the query does not move it, except that a surface without one keeps the node
    // found.
    KV_SNODE* saved = srf->node;
    if (fu)
        kv_srf_find_span(t, *srf->node0->v, srf);
    else
        kv_srf_find_span(*srf->node0->u, t, srf);
    KV_SNODE* S = srf->node;
    srf->node = saved ? saved : S;
    KV_SNODE* nx = S ? kv_sn_next(S, fu) : nullptr;
    if (!nx || !kv_sn_knot(S, fu) || !kv_sn_knot(nx, fu)) return nullptr;
    const double ts = *kv_sn_knot(S, fu), te = *kv_sn_knot(nx, fu);
    // Rejects a value lying outside the found span by more than kv_tol_rel; smaller overshoots are
    // snapped to the knot below.
    if (t - ts < -e || te - t < -e) return nullptr;
    const int p = fu ? srf->mu : srf->mv;
    int s = 0;
    bool at_end = false;
    // Snapping makes t equal to the stored knot, so that its multiplicity s can decide between
    // copying and blending.
    if (t - ts < e) {
        t = ts;
        s = kv_snode_knot_mult(S, fu ? 0 : 1);
    } else if (te - t < e) {
        t = te;
        s = kv_snode_knot_mult(nx, fu ? 0 : 1);
        at_end = true;
    }
    // A multiplicity above the degree is capped so that r cannot go negative. For a cubic,
    // multiplicity 3 gives r = 0 and a plain copy, while multiplicity 1 gives r = 2 and the blend.
    if (s > p) s = p;
    const int r = p - s;
    // S may lie on any line of the grid. The same span is looked up on node0's line, so that
    // stepping across from there reaches all control lines.
    KV_SNODE* X = span_on_first_line(srf, fu, kv_sn_knot(S, fu));
    if (!X) return nullptr;
    // The running direction's shape and the curve's kind.
    const int mrun = fu ? srf->mv : srf->mu;
    const int nrun = fu ? srf->nv : srf->nu;
    const int rat = fu ? srf->ratv : srf->ratu;
    const int np = srf_np(srf);
    // Remembers who owns the spline: on failure one built here is freed, while one passed in stays
    // with the caller, possibly partly refilled.
    const bool made = bs == nullptr;
    if (made) {
        bs = fu ? kv_bs_from_srf_vknots(srf, 0) : kv_bs_from_srf_uknots(srf, 0);
        if (!bs) return nullptr;
    } else if (bs->m != mrun || bs->n != nrun || bs->dim != srf->dim ||
               (bs->rat != 0) != (rat != 0) || !bs->node0) {
        return nullptr;
    }
    bs->rat = rat;
    // One buffer serves both the p + 1 basis values and, behind them, the blended point Q.
    KV_SCRATCH<40> cbuf(static_cast<size_t>(p) + 1 + np);
    // Holds the 2p knot cells first and then the p + 1 control point pointers, which P addresses.
    KV_SCRATCH<40, const double*> kbuf(2 * static_cast<size_t>(p) + p + 1);
    double* c = cbuf.data();
    const double** K = kbuf.data();
    if (!c || !K) {
        if (made) free_bs(&bs);
        return nullptr;
    }
    double* Q = c + p + 1;
    const double** P = K + 2 * p;
    KV_SNODE* src = X;
    if (r == 0) {
        // The span's control points belong to X and the p nodes after it. At full multiplicity the
        // surface passes through the first of them at the span's start and through the last at its
        // end.
        if (at_end) src = kv_sn_step(X, p, fu);
    } else {
        // Starting p - 1 nodes back puts X's own knot at K[p-1] and the next one at K[p], the
        // middle span that kv_iso_coeffs expects.
        KV_SNODE* k = kv_sn_step(X, -(p - 1), fu);
        for (int i = 0; i < 2 * p; ++i, k = k ? kv_sn_next(k, fu) : nullptr) {
            if (!k || !kv_sn_knot(k, fu)) {
                if (made) free_bs(&bs);
                return nullptr;
            }
            K[i] = kv_sn_knot(k, fu);
        }
        kv_iso_coeffs(K, p, t, c);
    }
    KV_NODE* out = bs->node0;
    KV_SNODE* line = src;
    // The curve has nrun + mrun control points, one per control line. Curve node and surface line
    // advance together, and either running out early counts as failure.
    for (int l = 0; l < nrun + mrun; ++l, line = line ? kv_sn_across_next(line, fu) : nullptr,
             out = out ? out->next : nullptr) {
        bool ok = line && out && out->Pw;
        if (ok && r == 0) {
            ok = line->Pw != nullptr;
            if (ok) put_point(srf, line->Pw, rat, out->Pw);
        } else if (ok) {
            KV_SNODE* x = line;
            for (int i = 0; i <= p && ok; ++i, x = x ? kv_sn_next(x, fu) : nullptr) {
                ok = x && x->Pw;
                if (ok) P[i] = x->Pw;
            }
            if (ok) {
                // The coefficients depend only on t, so they are computed once and reused for
                // every line.
                kv_iso_combine(c, P, p + 1, np, srf->dim, weighted(srf) ? 1 : 0, Q);
                put_point(srf, Q, rat, out->Pw);
            }
        }
        if (!ok) {
            if (made) free_bs(&bs);
            return nullptr;
        }
    }
    bs->node = bs->node0;
    kv_bs_set_box(bs);
    return bs;
}

KV_SPLINE* kv_srf_iso_bs_u(double u, KV_SURFACE* srf, KV_SPLINE* bs)
{
    return kv_srf_iso_bs(0, u, srf, bs);
}

KV_SPLINE* kv_srf_iso_bs_v(double v, KV_SURFACE* srf, KV_SPLINE* bs)
{
    return kv_srf_iso_bs(1, v, srf, bs);
}

namespace {

// A null spline passes through as null. If no curve can be made the spline is deleted, even one
// that the caller of an iso-curve function handed in.
KV_CURVE* wrap(KV_SPLINE* bs)
{
    if (!bs) return nullptr;
    KV_CURVE* crv = kv_crv_from_bs(bs);
    if (!crv) {
        free_bs(&bs);
        return nullptr;
    }
    kv_set_box(crv);
    return crv;
}

}  // namespace

KV_CURVE* kv_srf_iso_crv_u(double u, KV_SURFACE* srf, KV_SPLINE* bs)
{
    return wrap(kv_srf_iso_bs(0, u, srf, bs));
}

KV_CURVE* kv_srf_iso_crv_v(double v, KV_SURFACE* srf, KV_SPLINE* bs)
{
    return wrap(kv_srf_iso_bs(1, v, srf, bs));
}

namespace {

// Iso-curve of a power-form patch at fixed u (fu) or v.
KV_SPLINE* ply_iso(double t, KV_SURFACE* srf, KV_SPLINE* bs, bool fu)
{
    if (!srf || !srf->node0 || !srf->noden || !srf->node0->u || !srf->node0->v) return nullptr;
    const double lo = *kv_sn_knot(srf->node0, fu), hi = *kv_sn_knot(srf->noden, fu);
    // Type 102 takes its parameter on [0, 1]; other types take it on the surface's own domain.
    const bool unit = srf->stype == 102;
    if (kv_srf_is_prc(srf)) {
        // The procedure works on the domain's own parameters.
        if (unit)
            t = std::fmin(std::fmax(lo + t * (hi - lo), std::fmin(lo, hi)), std::fmax(lo, hi));
        KV_SPLINE* iso = kv_srf_prc_iso_crv(srf, bs, fu ? 0 : 1, t);
        if (iso) iso->ctype = unit ? KV_BS_POWER01 : KV_BS_POWER;
        return iso;
    }
    // The power basis is evaluated in the fraction f: on the domain [2, 6] the value 3 gives 0.25.
    // A domain of zero length gives 0 rather than a division by zero.
    const double f = unit ? t : (hi != lo ? (t - lo) / (hi - lo) : 0.0);
    const int ctype = unit ? KV_BS_POWER01 : KV_BS_POWER;
    const int mfix = fu ? srf->mu : srf->mv;
    const int mrun = fu ? srf->mv : srf->mu;
    const int fixrat = fu ? srf->ratu : srf->ratv;
    const int runrat = fu ? srf->ratv : srf->ratu;
    const int np = srf_np(srf), dim = srf->dim;
    const bool made = bs == nullptr;
    if (made) {
        bs = kv_bez_new(mrun, runrat, ctype, dim);
        if (!bs) return nullptr;
    } else {
        // A spline to be refilled must have exactly one span, besides matching degree, dimension
        // and rationality, since only mrun + 1 coefficients are written.
        if (bs->m != mrun || bs->n != 1 || bs->dim != dim || (bs->rat != 0) != (runrat != 0) ||
            !bs->node0 || !bs->noden)
            return nullptr;
        bs->ctype = ctype;
    }
    KV_SCRATCH<8> acc_buf(static_cast<size_t>(np));
    double* acc = acc_buf.data();
    if (!acc) {
        if (made) kv_bez_free(&bs);
        return nullptr;
    }
    // Horner's rule along the fixed direction, from its last coefficient.
    auto horner = [&](KV_SNODE* line, int len, double* out) {
        // Node j along the fixed direction holds the coefficient of f^j, so the walk starts mfix
        // nodes on and comes back. Coefficients 1, 2, 3 at f = 0.5 give 3, then 3.5, then 2.75.
        KV_SNODE* x = kv_sn_step(line, mfix, fu);
        for (int k = 0; k < len; ++k) out[k] = 0.0;
        for (int j = mfix; j >= 0 && x; --j, x = kv_sn_prev(x, fu)) {
            if (!x->Pw) return false;
            for (int k = 0; k < len; ++k) out[k] = out[k] * f + x->Pw[k];
        }
        return true;
    };
    double W = 1.0;
    // When only the fixed direction is rational, the weight at a fixed f is a single number for
    // the whole curve. Dividing by it once gives a non-rational result.
    const bool divide = fixrat != 0 && runrat == 0;
    if (divide) {
        double tmp[1];
        // The weight polynomial is read from node0's line alone, with the same backward Horner
        // walk. A zero result counts as 1.
        KV_SNODE* x = kv_sn_step(srf->node0, mfix, fu);
        tmp[0] = 0.0;
        for (int j = mfix; j >= 0 && x; --j, x = kv_sn_prev(x, fu)) {
            if (!x->Pw) break;
            tmp[0] = tmp[0] * f + x->Pw[dim];
        }
        W = tmp[0] != 0.0 ? tmp[0] : 1.0;
    }
    KV_SNODE* line = srf->node0;
    KV_NODE* out = bs->node0;
    // Each of the mrun + 1 lines across gives one power coefficient of the curve, in order of
    // increasing power.
    for (int l = 0; l <= mrun; ++l, line = line ? kv_sn_across_next(line, fu) : nullptr,
             out = out ? out->next : nullptr) {
        if (!line || !out || !out->Pw || !horner(line, np, acc)) {
            if (made) kv_bez_free(&bs);
            return nullptr;
        }
        if (divide)
            for (int k = 0; k < dim; ++k) out->Pw[k] = acc[k] / W;
        else
            for (int k = 0; k < kv_bs_ncoord(bs); ++k) out->Pw[k] = acc[k];
    }
    *bs->node0->t = *kv_sn_knot(srf->node0, !fu);
    *bs->noden->t = *kv_sn_knot(srf->noden, !fu);
    bs->node = bs->node0;
    kv_bs_set_box(bs);
    return bs;
}

}  // namespace

KV_SPLINE* kv_ply_srf_iso_u(double u, KV_SURFACE* srf, KV_SPLINE* bs)
{
    return ply_iso(u, srf, bs, true);
}

KV_SPLINE* kv_ply_srf_iso_v(double v, KV_SURFACE* srf, KV_SPLINE* bs)
{
    return ply_iso(v, srf, bs, false);
}

KV_SPLINE* kv_srf_side_uvbs(KV_SURFACE* srf, int side)
{
    double ur[2] = {0.0, 0.0}, vr[2] = {0.0, 0.0};
    if (!srf || side < 0 || side > 3 || !srf->node0 || !srf->noden || !srf->node0->u ||
        !srf->node0->v || !srf->noden->u || !srf->noden->v)
        return nullptr;
    ur[0] = *srf->node0->u;
    ur[1] = *srf->noden->u;
    vr[0] = *srf->node0->v;
    vr[1] = *srf->noden->v;
    // Each row holds a start point and an end point in (u, v). The end of one row is the start of
    // the next, which closes the loop.
    const double pts[4][4] = {{ur[0], vr[0], ur[1], vr[0]},
                              {ur[1], vr[0], ur[1], vr[1]},
                              {ur[1], vr[1], ur[0], vr[1]},
                              {ur[0], vr[1], ur[0], vr[0]}};
    // The knots increase even on sides 2 and 3, where the point moves backwards: on side 2 with u
    // over [0, 4], parameter 1 lies at u = 3. This matches the parametrisation of kv_srf_side_bs.
    const double* kn = side == 0 || side == 2 ? ur : vr;
    KV_SPLINE* bs = kv_bld_bs(2, nullptr, nullptr, 0, 1, 1, 0, 0);
    if (!bs) return nullptr;
    double* t0 = kv_node_new_knot(kn[0]);
    double* t1 = t0 ? kv_node_new_knot(kn[1]) : nullptr;
    // The cells are not yet set into the nodes here, so freeing the spline would not release the
    // first one; it is freed by itself.
    if (!t1) {
        kv_free(&t0, sizeof(double));
        free_bs(&bs);
        return nullptr;
    }
    kv_node_set_knot(bs->node0, t0);
    kv_node_set_knot(bs->noden, t1);
    for (int c = 0; c < 2; ++c) {
        bs->node0->Pw[c] = pts[side][c];
        bs->noden->Pw[c] = pts[side][2 + c];
    }
    kv_bs_set_box(bs);
    return bs;
}

KV_CURVE* kv_srf_side_uvcrv(KV_SURFACE* srf, int side)
{
    KV_SPLINE* bs = kv_srf_side_uvbs(srf, side);
    KV_CURVE* crv = wrap(bs);
    if (crv) kv_crv_set_form(crv);
    return crv;
}

namespace {

// The control line from node along the direction as an open spline of the
// direction's knots (the whole line: n + m points).
KV_SPLINE* line_curve(KV_SURFACE* srf, bool in_u, KV_SNODE* start)
{
    KV_SPLINE* bs = in_u ? kv_bs_from_srf_uknots(srf, 0) : kv_bs_from_srf_vknots(srf, 0);
    if (!bs) return nullptr;
    // The spline is marked open whatever the surface's form, because a side is handled as a curve
    // with two ends.
    bs->form = 0;
    const int rat = in_u ? srf->ratu : srf->ratv;
    bs->rat = rat;
    KV_SNODE* x = start;
    for (KV_NODE* k = bs->node0; k && k->Pw; k = k->next, x = x ? kv_sn_next(x, in_u) : nullptr) {
        if (!x || !x->Pw) {
            free_bs(&bs);
            return nullptr;
        }
        put_point(srf, x->Pw, rat, k->Pw);
    }
    return bs;
}

// Tests three Bezier points for a circular arc: the legs from P1 must be equally long and the
// weights must fit the angle between them. The quarter circle (1,0), (1,1), (0,1) with weights 1,
// sqrt(0.5), 1 gives 0.5 on both sides.
bool arc_span(const double* P0, const double* P1, const double* P2, double w0, double w1, double w2,
              int dim)
{
    double a = 0.0, b = 0.0, dot = 0.0;
    for (int c = 0; c < dim; ++c) {
        const double x = P0[c] - P1[c], y = P2[c] - P1[c];
        a += x * x;
        b += y * y;
        dot += x * y;
    }
    a = std::sqrt(a);
    b = std::sqrt(b);
    // Rejecting tiny legs also protects the division by a * b further down.
    if (a <= kv_tol_dist || b <= kv_tol_dist) return false;
    if (std::fabs(a - b) > kv_tol_dist * (a > 1.0 ? a : 1.0)) return false;
    // The negated comparison also turns away a zero weight and a NaN, before the division by w0 *
    // w2.
    if (!(w0 * w2 > 0.0)) return false;
    // This ratio does not change when all weights are scaled together, so the end weights need not
    // be 1.
    const double k = w1 * w1 / (w0 * w2);
    // (1 - cos) / 2 is the squared sine of half the angle at P1, found without calling a
    // trigonometric function.
    const double half_sin2 = 0.5 * (1.0 - dot / (a * b));
    return std::fabs(k - half_sin2) <= 1e-9;
}

// Every span of the degree-2 rational spline is a circular arc.
bool all_arcs(KV_SPLINE* bs)
{
    if (!bs || bs->m != 2 || bs->rat == 0) return false;
    // Knots are inserted into a copy, so the side curve itself keeps its knots and points.
    KV_SPLINE* cp = kv_bs_copy(bs, nullptr, nullptr);
    if (!cp) return false;
    // Every interior knot doubled: the spans become Bezier segments.
    for (KV_NODE* x = cp->node0->next; x && x != cp->noden; x = x->next)
        if (x->t && kv_node_mult(x) < 2) kv_bs_add_knot(*x->t, 2, cp);
    bool ok = true;
    const int dim = cp->dim;
    const bool hom = cp->rat == -1;
    double pt[3][4];
    double w[3];
    int have = 0;
    // Neighbouring Bezier segments share an end point, so the last point and weight of a triple
    // become the first of the next. Five points are tested as 0, 1, 2 and then 2, 3, 4.
    for (KV_NODE* x = cp->node0; x && x->Pw && ok; x = x->next) {
        const double wt = x->Pw[dim];
        double* d = pt[have < 3 ? have : 2];
        // The arc test needs Euclidean positions, so homogeneous points are divided by their
        // weight, while the weight itself is kept for the ratio.
        for (int c = 0; c < dim && c < 4; ++c) d[c] = hom && wt != 0.0 ? x->Pw[c] / wt : x->Pw[c];
        w[have < 3 ? have : 2] = wt;
        ++have;
        if (have == 3) {
            ok = dim <= 4 && arc_span(pt[0], pt[1], pt[2], w[0], w[1], w[2], dim);
            for (int c = 0; c < 4; ++c) pt[0][c] = pt[2][c];
            w[0] = w[2];
            have = 1;
        }
    }
    // A count of 1 means the points ended exactly at the end of a segment, with no incomplete
    // triple left over.
    ok = ok && have == 1;
    free_bs(&cp);
    return ok;
}

}  // namespace

KV_SPLINE* kv_srf_side_bs(KV_SURFACE* srf, int side)
{
    if (!srf || side < 0 || side > 3 || !srf->node0 || !srf->noden) return nullptr;
    if (kv_srf_edge_singular(srf, side)) return nullptr;
    const bool runs_u = side == 0 || side == 2;
    const int across = runs_u ? srf->mv : srf->mu;
    double ur[2] = {*srf->node0->u, *srf->noden->u};
    double vr[2] = {*srf->node0->v, *srf->noden->v};
    KV_SPLINE* bs = nullptr;
    // With fewer end knots than the degree across, the surface does not pass through its outer
    // control line and the boundary must be evaluated. At full multiplicity that line is the
    // boundary curve and is copied.
    if (kv_srf_side_mult(srf, side) < across) {
        switch (side) {
        case 0: bs = kv_srf_iso_bs_v(vr[0], srf, nullptr); break;
        case 1: bs = kv_srf_iso_bs_u(ur[1], srf, nullptr); break;
        case 2: bs = kv_srf_iso_bs_v(vr[1], srf, nullptr); break;
        default: bs = kv_srf_iso_bs_u(ur[0], srf, nullptr); break;
        }
        if (bs) bs->form = 0;
    } else {
        KV_SNODE* start = srf->node0;
        if (side == 1)
            while (start->unext) start = start->unext;
        else if (side == 2)
            while (start->vnext) start = start->vnext;
        bs = line_curve(srf, runs_u, start);
    }
    if (!bs) return nullptr;
    if (side >= 2) {
        // The reversal serves the counter-clockwise direction, and the shift moves the domain's
        // start back to the surface's lower bound.
        kv_bs_reverse(bs);
        kv_bs_shift_t(side == 2 ? ur[0] : vr[0], bs);
    }
    kv_bs_clamp_ends(bs, 0);
    kv_bs_set_box(bs);
    // The circle test is tried only for surface types 2 to 5 and costs a spline copy; it is the
    // last condition checked, after the degree.
    const bool analytic = srf->stype >= 2 && srf->stype <= 5;
    if (bs->m == 1)
        bs->ctype = KV_BS_LINE;
    else if (bs->m == 2 && analytic && all_arcs(bs))
        bs->ctype = KV_BS_CIRCLE;
    else
        kv_bs_set_ctype(bs);
    bs->node = bs->node0;
    return bs;
}

KV_CURVE* kv_srf_side_crv(KV_SURFACE* srf, int side)
{
    KV_CURVE* crv = wrap(kv_srf_side_bs(srf, side));
    if (crv) kv_crv_set_form(crv);
    return crv;
}

// Exact comparison works for lines from kv_srf_side_uvbs, which copies the domain ends unchanged.
// A side run in the opposite direction gives -1.
int kv_uvline_side(KV_SPLINE* bs, KV_SURFACE* srf)
{
    if (!bs || !srf || bs->dim != 2 || bs->ctype != KV_BS_LINE || bs->m != 1 || bs->n != 1 ||
        !bs->node0 || !bs->noden || !bs->node0->Pw || !bs->noden->Pw || !srf->node0 || !srf->noden)
        return -1;
    const double u0 = *srf->node0->u, u1 = *srf->noden->u;
    const double v0 = *srf->node0->v, v1 = *srf->noden->v;
    const double x0 = bs->node0->Pw[0], y0 = bs->node0->Pw[1];
    const double x1 = bs->noden->Pw[0], y1 = bs->noden->Pw[1];
    if (x0 == u0 && y0 == v0 && x1 == u1 && y1 == v0) return 0;
    if (x0 == u1 && y0 == v0 && x1 == u1 && y1 == v1) return 1;
    if (x0 == u1 && y0 == v1 && x1 == u0 && y1 == v1) return 2;
    if (x0 == u0 && y0 == v1 && x1 == u0 && y1 == v0) return 3;
    return -1;
}

int kv_srf_cps_to_slots(int last, KV_SNODE* node, int forward, int homog, int along_u,
                        double* slots, int dim)
{
    if (!node || !slots || dim < 1 || dim > 3 || last < 0) return -1;
    KV_SNODE* x = node;
    for (int i = 0; i <= last; ++i, x = along_u ? x->unext : x->vnext) {
        if (!x || !x->Pw) return -1;
        // Backward filling mirrors the index: with last = 3, the first point goes to slot 3 and
        // the fourth to slot 0.
        double* s = slots + 4 * static_cast<size_t>(forward ? i : last - i);
        // Multiplying by the weight lets kv_slots_deboor blend linearly and divide once at the
        // end.
        if (homog) {
            const double w = x->Pw[dim];
            for (int c = 0; c < dim; ++c) s[c] = x->Pw[c] * w;
            s[dim] = w;
        } else {
            for (int c = 0; c < dim; ++c) s[c] = x->Pw[c];
        }
    }
    return 0;
}

// Works in place, so the slots are overwritten and must be refilled for another x. The knots read
// are first + 1 to last + p. With p = 2, knots 0, 0, 1, 1 there, values 0, 2, 0 and x = 0.5, level
// 1 gives 1, 1 and level 2 gives 1.
int kv_slots_deboor(double x, int first, const double* knots, double* slots, int last, int rational,
                    double* out, int dim)
{
    if (!knots || !slots || !out || dim < 1 || dim > 3 || last < first) return -1;
    const int p = last - first;
    const int n = dim + (rational ? 1 : 0);
    for (int r = 1; r <= p; ++r)
        for (int j = first; j <= last - r; ++j) {
            const double ka = knots[j + r], kb = knots[j + p + 1];
            const double a = kb == ka ? 1.0 : (x - ka) / (kb - ka);
            double* s = slots + 4 * static_cast<size_t>(j);
            const double* t = s + 4;
            // With j rising, slot j + 1 still holds the previous level when slot j is computed.
            for (int c = 0; c < n; ++c) s[c] = (1.0 - a) * s[c] + a * t[c];
        }
    const double* s = slots + 4 * static_cast<size_t>(first);
    const double w = rational && s[dim] != 0.0 ? s[dim] : 1.0;
    for (int c = 0; c < dim; ++c) out[c] = s[c] / w;
    if (rational) out[dim] = s[dim];
    return 0;
}
