// kv_srf_ruled.cpp: tensor-product, sum, extruded and ruled surfaces, and
// the control-net tools of the four-curve surface.
#include "kv/construct/surface/kv_srf_ruled.h"

#include <utility>
#include <vector>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/construct/surface/kv_srf_net.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/curve/kv_spline.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "kv/topology/kv_bnd_mono.h"

namespace {

// Euclidean control points of a spline, weight last when rational (stride
// dim + 1, weight 1 when polynomial).
std::vector<double> euclid_cps(KV_SPLINE* bs)
{
    // Reads n + m control points from node0 on. A negative rat marks coordinates stored already
    // multiplied by the weight, so they are divided here: stored (2, 4, 6) with weight 2 comes out
    // as 1, 2, 3, 2. A positive rat is stored Euclidean and is copied as it stands.
    std::vector<double> out;
    const int d = bs->dim;
    int count = bs->n + bs->m;
    for (KV_NODE* nd = bs->node0; nd && count > 0; nd = nd->next, --count) {
        const double w = bs->rat ? nd->Pw[d] : 1.0;
        // A zero weight cannot be divided out, so such a point keeps its stored coordinates.
        for (int c = 0; c < d; ++c)
            out.push_back(bs->rat < 0 && w != 0 ? nd->Pw[c] / w : nd->Pw[c]);
        out.push_back(w);
    }
    return out;
}

// Call this last, once the control points and the end knots are final: forms, poles and box are
// set for the surface as it stands at the call.
void finish_srf_ruled(KV_SURFACE* srf)
{
    srf->node = srf->node0;
    kv_srf_set_forms(srf);
    kv_srf_set_poles(srf);
    kv_srf_set_box(srf);
}

// Taking B's first point (data) away makes the row j = 0 reproduce A. With A_i x = 5, B_0 x = 2
// and B_j x = 6 the result is 5 + 6 - 2 = 9.
void sum_rule(void* data, const double* a, const double* b, double* S)
{
    const double* b0 = static_cast<const double*>(data);
    for (int c = 0; c < 3; ++c) S[c] = a[c] + b[c] - b0[c];
}

bool is3d(KV_SPLINE* bs)
{
    return kv_bs_has_frame(bs) && bs->dim == 3;
}

// Writes the interval [t0, t1] of the one-span linear direction, or [0, L]
// with L the average length of four rulings when they are equal.
void set_linear_interval(KV_SURFACE* srf, bool v_linear, double t0, double t1)
{
    // The test is exact equality. The ruling length is measured on the surface, so the control
    // points must be written before this call; a length that is zero or not a number falls back to
    // 1, which keeps the interval from being empty.
    if (t0 == t1) {
        t0 = 0;
        t1 = kv_srf_avg_iso_length(srf, v_linear ? 1 : 0, 4);
        if (!(t1 > 0)) t1 = 1;
    }
    // One span of degree 1 has just two knots, at node0 and noden, so writing these two cells
    // resets the whole linear direction.
    if (v_linear) {
        *srf->node0->v = t0;
        *srf->noden->v = t1;
    } else {
        *srf->node0->u = t0;
        *srf->noden->u = t1;
    }
}

// Two rows (or columns) from the control points of two splines of one
// shape, the linear direction one span of degree 1.
struct TWO_ROWS {
    // Borrowed pointers to flat rows of stride 4 (x, y, z, weight); the vectors must outlive the
    // build that uses them.
    const std::vector<double>* a;
    const std::vector<double>* b;
};

}  // namespace

// The knots and the node grid come from the builder; this function then visits the na by nb net
// and lets fn place each point. A node without point storage drops the half-built surface and
// gives null.
KV_SURFACE* kv_srf_2bs_fn(KV_SPLINE* A, KV_SPLINE* B, KV_SRF_COMBINE_FN fn, void* data)
{
    if (!kv_bs_has_frame(A) || !kv_bs_has_frame(B) || !fn) return nullptr;
    KV_SURFACE* srf = kv_bld_srf_kn_2bs(3, A, B);
    if (!srf) return nullptr;
    // The kind is 1 even for a spline whose rat is negative, because euclid_cps has already
    // divided the weights out of the coordinates.
    srf->ratu = A->rat ? 1 : 0;
    srf->ratv = B->rat ? 1 : 0;
    const bool rat = srf->ratu || srf->ratv;
    const std::vector<double> pa = euclid_cps(A), pb = euclid_cps(B);
    // The stride has one more entry than the dimension, as euclid_cps appends a weight for
    // polynomial splines too.
    const int da = A->dim + 1, db = B->dim + 1;
    const int na = A->n + A->m, nb = B->n + B->m;
    for (int j = 0; j < nb; ++j)
        for (int i = 0; i < na; ++i) {
            KV_SNODE* nd = kv_srf_node_at(srf, i, j);
            if (!nd || !nd->Pw) {
                kv_delete(reinterpret_cast<KV_OB**>(&srf));
                return nullptr;
            }
            const double* a = &pa[static_cast<size_t>(i) * da];
            const double* b = &pb[static_cast<size_t>(j) * db];
            double S[4] = {0, 0, 0, 1};
            fn(data, a, b, S);
            // Only the three coordinates are taken from the rule; anything it puts in S[3] is
            // ignored and the weight is formed separately below.
            for (int c = 0; c < 3; ++c) nd->Pw[c] = S[c];
            // The product keeps the tensor-product weights: 0.5 from A and 0.8 from B give 0.4,
            // and a polynomial side counts as 1.
            if (rat) nd->Pw[3] = (A->rat ? a[A->dim] : 1.0) * (B->rat ? b[B->dim] : 1.0);
        }
    finish_srf_ruled(srf);
    return srf;
}

KV_SURFACE* kv_srf_sum(KV_SPLINE* A, KV_SPLINE* B)
{
    if (!is3d(A) || !is3d(B)) return nullptr;
    const std::vector<double> pb = euclid_cps(B);
    // A local copy is enough, since the rule reads it only while kv_srf_2bs_fn runs.
    double b0[3] = {pb[0], pb[1], pb[2]};
    KV_SURFACE* srf = kv_srf_2bs_fn(A, B, sum_rule, b0);
    if (!srf) return nullptr;
    if (srf->formu == 0) srf->formu = A->form;
    if (srf->formv == 0) srf->formv = B->form;
    return srf;
}

KV_SURFACE* kv_srf_extrude(KV_SPLINE* C, const double* D, double s, double t0, double t1)
{
    if (!is3d(C) || !D) return nullptr;
    double a = t0, b = t1;
    // The interval is put in order but the end points are not exchanged, so C stays at the low
    // end. With t0 = 2 and t1 = 0, v runs from 0 to 2, with C at 0 and C + s D at 2.
    if (t1 < t0) std::swap(a, b);
    if (t0 == t1) {
        a = 0;
        b = 1;
    }
    // The line starts at the origin, so its first point adds no offset in the sum and the first
    // row is C itself.
    const double P0[3] = {0, 0, 0}, P1[3] = {s * D[0], s * D[1], s * D[2]};
    KV_SPLINE* L = kv_bs_line_t(a, b, P0, P1, 3);
    if (!L) return nullptr;
    KV_SURFACE* srf = kv_srf_sum(C, L);
    kv_delete(reinterpret_cast<KV_OB**>(&L));
    return srf;
}

namespace {

void rows_rule(void* data, const double* a, const double* b, double* S)
{
    // a: the curve's control point with its index in a[4]; b: the linear
    // direction's point, its first coordinate 0 or 1 choosing the row.
    auto* rows = static_cast<TWO_ROWS*>(data);
    // The exact comparison with 0 is sound because the caller passes the row number 0 or 1
    // converted to double.
    const std::vector<double>& src = b[0] == 0 ? *rows->a : *rows->b;
    const size_t k = static_cast<size_t>(a[4]) * 4;
    for (int c = 0; c < 3; ++c) S[c] = src[k + c];
}

// The ruled surface on rows ra, rb (stride 4: x, y, z, w) over the knots of
// the curve K; v_linear as for direction 1.
KV_SURFACE* ruled_rows(KV_SPLINE* K, const std::vector<double>& ra, const std::vector<double>& rb,
                       bool v_linear, double t0, double t1)
{
    // An index spline carrying the curve's knots: its control point i holds
    // (0, 0, 0, 0, i) so that the rule can find row entries by index.
    KV_SPLINE* idx = static_cast<KV_SPLINE*>(kv_copy(K));
    const double P0[1] = {0}, P1[1] = {1};
    KV_SPLINE* lin = kv_bs_line_t(0, 1, P0, P1, 1);
    if (!idx || !lin) {
        kv_delete(reinterpret_cast<KV_OB**>(&idx));
        kv_delete(reinterpret_cast<KV_OB**>(&lin));
        return nullptr;
    }
    TWO_ROWS rows{&ra, &rb};
    const int n = K->n + K->m;
    const int rat = K->rat;
    // The copy and the unit line lend their knots, and their order decides which direction is
    // linear. The points written below come from ra and rb, not from these two splines.
    KV_SURFACE* srf = kv_bld_srf_kn_2bs(3, v_linear ? idx : lin, v_linear ? lin : idx);
    if (srf) {
        srf->ratu = v_linear && rat ? 1 : 0;
        srf->ratv = !v_linear && rat ? 1 : 0;
        // The test on srf ends the outer loop after a failed node: the inner break leaves just one
        // loop, and this relies on kv_delete clearing the pointer.
        for (int k = 0; k < n && srf; ++k)
            for (int r = 0; r < 2; ++r) {
                KV_SNODE* nd = v_linear ? kv_srf_node_at(srf, k, r) : kv_srf_node_at(srf, r, k);
                if (!nd || !nd->Pw) {
                    kv_delete(reinterpret_cast<KV_OB**>(&srf));
                    break;
                }
                // The index reaches rows_rule through this local array, which must have five
                // entries because the rule reads a[4].
                double a[5] = {0, 0, 0, 0, static_cast<double>(k)};
                const double b[2] = {static_cast<double>(r), 1};
                double S[3];
                rows_rule(&rows, a, b, S);
                for (int c = 0; c < 3; ++c) nd->Pw[c] = S[c];
                // Each row brings its own weights, so the two boundary curves may be weighted
                // differently even though K alone decides whether the surface is rational.
                if (rat) nd->Pw[3] = (r == 0 ? ra : rb)[static_cast<size_t>(k) * 4 + 3];
            }
    }
    kv_delete(reinterpret_cast<KV_OB**>(&idx));
    kv_delete(reinterpret_cast<KV_OB**>(&lin));
    if (!srf) return nullptr;
    // The order matters: the points are in place for measuring rulings, and the final knots are in
    // place before the derived fields are set.
    set_linear_interval(srf, v_linear, t0, t1);
    finish_srf_ruled(srf);
    return srf;
}

}  // namespace

KV_SURFACE* kv_srf_ruled(KV_SPLINE* A, KV_SPLINE* B, double t0, double t1, int direction)
{
    if (!is3d(A) || !is3d(B) || (direction != 0 && direction != 1)) return nullptr;
    std::vector<double> ra = euclid_cps(A), rb = euclid_cps(B);
    // As many control points as the shorter spline has.
    const size_t n = ra.size() < rb.size() ? ra.size() : rb.size();
    ra.resize(n);
    rb.resize(n);
    // ruled_rows indexes both rows by A's control-point count, so they must be at least that long.
    // For splines of equal count, neither the trim nor this padding changes anything.
    if (ra.size() < static_cast<size_t>(A->n + A->m) * 4) {
        ra.resize(static_cast<size_t>(A->n + A->m) * 4, 0.0);
        rb.resize(ra.size(), 0.0);
    }
    return ruled_rows(A, ra, rb, direction == 1, t0, t1);
}

KV_SURFACE* kv_srf_to_pt(KV_SPLINE* C, const double* P, double t0, double t1, double a, double b)
{
    if (!is3d(C) || !P) return nullptr;
    const std::vector<double> pc = euclid_cps(C);
    std::vector<double> ra(pc.size()), rb(pc.size());
    for (size_t k = 0; k < pc.size(); k += 4) {
        for (int c = 0; c < 3; ++c) {
            // Each row is C scaled about P: factor 0 collapses it to P, 1 gives C. With P x = 2, C
            // x = 6 and a = 0.5 the result is 2 + 0.5 * 4 = 4.
            ra[k + c] = P[c] + a * (pc[k + c] - P[c]);
            rb[k + c] = P[c] + b * (pc[k + c] - P[c]);
        }
        // Scaling about a point is an affine map, so both rows keep C's weights unchanged.
        ra[k + 3] = rb[k + 3] = pc[k + 3];
    }
    return ruled_rows(C, ra, rb, true, t0, t1);
}

KV_SURFACE* kv_srf_bilinear(const double* P00, const double* P01, const double* P10,
                            const double* P11)
{
    if (!P00 || !P01 || !P10 || !P11) return nullptr;
    const double Z[1] = {0}, O[1] = {1};
    KV_SPLINE* a = kv_bs_line_t(0, 1, Z, O, 1);
    KV_SPLINE* b = kv_bs_line_t(0, 1, Z, O, 1);
    KV_SURFACE* srf = a && b ? kv_bld_srf_kn_2bs(3, a, b) : nullptr;
    kv_delete(reinterpret_cast<KV_OB**>(&a));
    kv_delete(reinterpret_cast<KV_OB**>(&b));
    if (!srf) return nullptr;
    // The first index follows u and the second v, matching the (i, j) order of kv_srf_node_at.
    const double* P[2][2] = {{P00, P01}, {P10, P11}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            KV_SNODE* nd = kv_srf_node_at(srf, i, j);
            for (int c = 0; c < 3; ++c) nd->Pw[c] = P[i][j][c];
        }
    finish_srf_ruled(srf);
    return srf;
}

int kv_srf_bez_raise(KV_SURFACE* srf, int dir)
{
    if (!srf || !srf->node0 || (dir != 0 && dir != 1)) return -1;
    const bool in_u = dir == 0;
    // The blend below is the Bezier degree raise, which holds for a single polynomial piece.
    if ((in_u ? srf->nu : srf->nv) != 1) return -1;
    const int p = in_u ? srf->mu : srf->mv;
    const int count = (in_u ? srf->nv + srf->mv : srf->nu + srf->mu);
    const int rat = srf->ratu || srf->ratv ? (srf->ratu ? srf->ratu : srf->ratv) : 0;
    const int np = srf->dim + (rat ? 1 : 0);
    // The raised surface on knot splines of the two directions.
    KV_SPLINE* ku = kv_bs_from_srf_uknots(srf, 1);
    KV_SPLINE* kv = kv_bs_from_srf_vknots(srf, 1);
    KV_SPLINE* one = in_u ? ku : kv;
    KV_SPLINE* raised = nullptr;
    if (one) {
        double d0 = *one->node0->t, d1 = *one->noden->t;
        raised = kv_bld_bs_knots(1, nullptr, nullptr, 0, p + 1, 1, 0, 0, 1);
        // The raised knots are moved to the old domain so that existing parameter values keep
        // their meaning. If that fails, raised is dropped and the build below is skipped.
        if (raised && kv_bs_reparam(raised, d0, d1) != 0)
            kv_delete(reinterpret_cast<KV_OB**>(&raised));
    }
    KV_SURFACE* out = nullptr;
    if (ku && kv && raised) {
        // The rational kind sizes the surface's points; the knot spline
        // itself holds none.
        raised->rat = one->rat;
        out = kv_bld_srf_kn_2bs(srf->dim, in_u ? raised : ku, in_u ? kv : raised);
        raised->rat = 0;
    }
    KV_SPLINE* sp[3] = {ku, kv, raised};
    for (KV_SPLINE* s : sp) kv_delete(reinterpret_cast<KV_OB**>(&s));
    // srf has only been read up to here, so this failure leaves it as it was.
    if (!out) return -1;
    out->ratu = srf->ratu;
    out->ratv = srf->ratv;
    out->stype = 0;
    out->formu = srf->formu;
    out->formv = srf->formv;
    out->poleu = srf->poleu;
    out->polev = srf->polev;
    std::vector<double> P(static_cast<size_t>((p + 1) * np)), Q(static_cast<size_t>((p + 2) * np));
    // Each of the count lines along the raised direction is treated on its own: p + 1 points are
    // read into P and p + 2 are written from Q.
    for (int r = 0; r < count; ++r) {
        for (int i = 0; i <= p; ++i) {
            KV_SNODE* nd = in_u ? kv_srf_node_at(srf, i, r) : kv_srf_node_at(srf, r, i);
            for (int c = 0; c < np; ++c) P[i * np + c] = nd->Pw[c];
            if (rat > 0)  // homogeneous for the blend
                for (int c = 0; c < srf->dim; ++c) P[i * np + c] *= P[i * np + srf->dim];
        }
        for (int i = 0; i <= p + 1; ++i) {
            const double f = static_cast<double>(i) / (p + 1);
            for (int c = 0; c < np; ++c) {
                const double lo = i > 0 ? P[(i - 1) * np + c] : 0;
                const double hi = i <= p ? P[i * np + c] : 0;
                // Inner points blend two neighbours and the ends are copied exactly. For p = 2 and
                // values 0, 3, 6: f = 1/3 gives 2 and f = 2/3 gives 4, so the raised row is 0, 2,
                // 4, 6.
                Q[i * np + c] = i == 0 ? hi : i == p + 1 ? lo : f * lo + (1 - f) * hi;
            }
            // Undoes the multiplication made on reading. A negative rat is already homogeneous in
            // storage, so it skips both steps.
            if (rat > 0) {
                const double w = Q[i * np + srf->dim];
                for (int c = 0; c < srf->dim; ++c) Q[i * np + c] /= w;
            }
            KV_SNODE* nd = in_u ? kv_srf_node_at(out, i, r) : kv_srf_node_at(out, r, i);
            for (int c = 0; c < np; ++c) nd->Pw[c] = Q[i * np + c];
        }
    }
    // The raised grid replaces the old one; the header and the box stay.
    std::swap(srf->box, out->box);
    kv_srf_take_content(srf, &out);
    kv_prop_free_all(&srf->props);
    // The span cache must point into the new grid, because the old nodes have been replaced.
    srf->node = srf->node0;
    return 0;
}

KV_SURFACE* kv_srf_add(KV_SURFACE* a, KV_SURFACE* b, int flag)
{
    if (!a || !b) return nullptr;
    // One layout: the walk below pairs the nets point by point.
    if (a->dim != b->dim || a->mu != b->mu || a->mv != b->mv || a->nu != b->nu || a->nv != b->nv)
        return nullptr;
    const bool ra = a->ratu || a->ratv, rb = b->ratu || b->ratv;
    // The copy must have room for weights, so b is the base when it alone is rational. When just
    // one input is rational, its weights stay in the result through this copy.
    KV_SURFACE* out = static_cast<KV_SURFACE*>(kv_copy(!ra && rb ? b : a));
    if (!out) return nullptr;
    const int dim = out->dim;
    for (int j = 0; j < a->nv + a->mv; ++j)
        for (int i = 0; i < a->nu + a->mu; ++i) {
            KV_SNODE* na = kv_srf_node_at(a, i, j);
            KV_SNODE* nb = kv_srf_node_at(b, i, j);
            KV_SNODE* no = kv_srf_node_at(out, i, j);
            if (!na || !nb || !no) continue;
            for (int c = 0; c < dim; ++c)
                no->Pw[c] = flag ? na->Pw[c] + nb->Pw[c] : na->Pw[c] - nb->Pw[c];
            // Replaces the copied weight: 2 and 3 give 6. The coordinates above are combined as
            // stored, without regard to the weights.
            if (ra && rb) no->Pw[dim] = na->Pw[dim] * nb->Pw[dim];
        }
    // A sum has neither input's analytic type; the plane test below may
    // find one again.
    out->stype = 0;
    out->ratu = a->ratu || b->ratu ? 1 : 0;
    out->ratv = a->ratv || b->ratv ? 1 : 0;
    // The properties came with the copied input and do not describe the combined net.
    kv_prop_free_all(&out->props);
    kv_srf_set_forms(out);
    kv_srf_set_poles(out);
    kv_srf_set_box(out);
    return out;
}
