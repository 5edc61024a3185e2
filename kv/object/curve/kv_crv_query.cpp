// kv_crv_query.cpp: questions about curves and their control data: closure,
// clamping and Bezier form, ends, likeness, planarity, degenerate triangles
// and quadrilaterals, and knot steps of the cursor.
#include "kv/object/curve/kv_crv_query.h"

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_area.h"
#include "kv/construct/curve/kv_bs_end.h"
#include "kv/construct/curve/kv_closest_pt.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/kv_vtol.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Gives null when the list ends before count steps, so callers must test the result. backward does
// the same along prev.
KV_NODE* forward(KV_NODE* node, int count)
{
    for (int i = 0; i < count && node; ++i) node = node->next;
    return node;
}

KV_NODE* backward(KV_NODE* node, int count)
{
    for (int i = 0; i < count && node; ++i) node = node->prev;
    return node;
}

// Compares squares, which saves the root. A missing point meets nothing, and a tolerance of zero
// asks for equal coordinates.
bool points_meet_crv_query(const double* a, const double* b, int np, double dtol)
{
    if (!a || !b) return false;
    double s = 0.0;
    for (int c = 0; c < np; ++c) {
        const double d = a[c] - b[c];
        s += d * d;
    }
    return s <= dtol * dtol;
}

}  // namespace

// Compares the nodes around node0 with those around noden: the two end nodes first, then m - 1
// neighbours on either side. In periodic data they repeat, with the knots shifted by the length of
// the domain.
int kv_bs_periodic_data(KV_SPLINE* bs, double ptol, double dtol)
{
    // With m of 1 or less there are no neighbouring nodes to compare, so the answer is 0 and
    // kv_q_closed goes on to compare the end points.
    if (!bs || bs->m <= 1 || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t) return 0;
    const double p = ptol > 0.0 ? ptol : 0.0;
    const int np = kv_bs_ncoord(bs);
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    if (!points_meet_crv_query(bs->noden->Pw, bs->node0->Pw, np, dtol)) return 0;
    // A list that does not reach m - 1 nodes beyond both ends cannot show the repetition, so a
    // missing neighbour gives 0.
    for (int k = 1; k < bs->m; ++k) {
        KV_NODE* an = forward(bs->noden, k);
        KV_NODE* a0 = forward(bs->node0, k);
        KV_NODE* bn = backward(bs->noden, k);
        KV_NODE* b0 = backward(bs->node0, k);
        if (!an || !a0 || !bn || !b0 || !an->t || !a0->t || !bn->t || !b0->t) return 0;
        // Knots are compared by their distance from their own end: on the domain [0, 5], following
        // knots 1 and 6 both lie 1 beyond it. Written as a negated test so that a NaN is refused
        // too.
        if (!(std::fabs((*an->t - t1) - (*a0->t - t0)) <= p)) return 0;
        if (!(std::fabs((t0 - *b0->t) - (t1 - *bn->t)) <= p)) return 0;
        if (!points_meet_crv_query(an->Pw, a0->Pw, np, dtol)) return 0;
    }
    return 1;
}

// Gives 2 for a spline whose end data repeats; otherwise the answer comes from comparing the two
// end points. An object that has no usable ends, or memory running out, counts as not closed.
int kv_q_closed(KV_OB* ob, double ptol, double dtol)
{
    if (!ob) return 0;
    int dim;
    double a[KV_MAX_STREAM_DIM], b[KV_MAX_STREAM_DIM];
    double* pa = a;
    double* pb = b;
    if (ob->rec == KV_SPLINE_ID) {
        KV_SPLINE* bs = static_cast<KV_SPLINE*>(ob);
        dim = bs->dim;
        if (dim < 1 || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t) return 0;
        if (kv_bs_periodic_data(bs, ptol, dtol)) return 2;
    } else {
        dim = kv_dim(ob);
        if (dim < 1 || !kv_is_a(ob->rec, KV_POB1_ID)) return 0;
    }
    // Large dimensions leave the stack arrays for one block that holds both points, pb being its
    // second half. That is why only pa is freed at the end, and with the size of the whole block.
    if (dim > KV_MAX_STREAM_DIM) {
        pa = static_cast<double*>(kv_alloc_array(2 * static_cast<size_t>(dim), sizeof(double)));
        if (!pa) return 0;
        pb = pa + dim;
    }
    bool ok;
    if (ob->rec == KV_SPLINE_ID) {
        KV_SPLINE* bs = static_cast<KV_SPLINE*>(ob);
        ok = kv_bs_end_euclid(bs, 0, pa) == 0 && kv_bs_end_euclid(bs, 1, pb) == 0;
    } else {
        // Other curves through their class: the end is taken from the left
        // so that a closed object does not wrap round to its start.
        KV_CLASS* c = kv_get_class(ob->rec);
        double dom[2];
        // A class must offer both a domain and an evaluator to have ends; the tests stand before
        // the calls so that neither is made through a null pointer.
        ok = c && c->domain && c->eval.one && c->domain(ob, dom) == 0;
        if (ok) {
            double* P0[1] = {pa};
            double* P1[1] = {pb};
            ok = c->eval.one(dom[0], ob, 1, 0, P0) >= 0 && c->eval.one(dom[1], ob, -1, 0, P1) >= 0;
        }
    }
    int result = 0;
    if (ok) {
        // A positive dtol is a distance between the ends; without one, kv_v_same_rel judges them
        // by its own tolerance.
        if (dtol > 0.0)
            result = points_meet_crv_query(pa, pb, dim, dtol) ? 1 : 0;
        else
            result = kv_v_same_rel(pa, pb, dim);
    }
    // pa differs from a only when the block was allocated, so the stack arrays are not passed to
    // kv_free.
    if (pa != a) kv_free(&pa, 2 * static_cast<size_t>(dim) * sizeof(double));
    return result;
}

// An end is clamped when its node and the m - 1 nodes outward from it share one knot; for m = 3
// that is the end node and two beyond it. Knots are compared as pointers, so equal values kept in
// separate places do not count.
int kv_bs_end_clamped(KV_SPLINE* bs, int end)
{
    if (!bs) return 0;
    // With m = 1 a single knot is already enough, so no neighbours are looked at.
    if (bs->m == 1) return 1;
    KV_NODE* e = end ? bs->noden : bs->node0;
    if (!e || !e->t) return 0;
    KV_NODE* x = e;
    for (int i = 1; i < bs->m; ++i) {
        x = end ? x->next : x->prev;
        if (!x || x->t != e->t) return 0;
    }
    return 1;
}

int kv_bs_clamped(KV_SPLINE* bs)
{
    return kv_bs_end_clamped(bs, 0) && kv_bs_end_clamped(bs, 1) ? 1 : 0;
}

int kv_bs_is_bezier(KV_SPLINE* bs)
{
    if (!bs || bs->n != 1) return 0;
    // The ctype settles the matter where it can. For other kinds a single span counts as Bezier
    // when both of its ends are clamped.
    if (bs->ctype == KV_BS_POWER || bs->ctype == KV_BS_POWER01) return 0;
    if (bs->ctype == KV_BS_BEZIER || bs->ctype == KV_BS_BEZIER01) return 1;
    return kv_bs_clamped(bs);
}

// ---------------------------------------------------------------------------
// Ends and parameters.

namespace {

using Pts = std::vector<double>;

// The Euclidean control points from node0 on, dim values each.
bool euclid_points(KV_SPLINE* bs, Pts* out)
{
    out->clear();
    if (!bs || !bs->node0 || bs->dim < 1) return false;
    const int d = bs->dim;
    // Runs to the end of the node list rather than to noden, because control points go on past the
    // end of the domain. A full list gives n + m points.
    for (KV_NODE* nd = bs->node0; nd; nd = nd->next) {
        if (!nd->Pw) return false;
        // Only kind -1 stores coordinates multiplied by the weight: in two dimensions (6, 4, 2)
        // stands for the point (3, 2).
        const double w = bs->rat == -1 ? nd->Pw[d] : 1.0;
        for (int c = 0; c < d; ++c) out->push_back(bs->rat == -1 ? nd->Pw[c] / w : nd->Pw[c]);
    }
    return true;
}

// The evaluation may move the spline's cursor, so it is saved and put back, and questions about
// ends leave the spline as found.
bool ends_of(KV_SPLINE* bs, double* a, double* b)
{
    KV_NODE* saved = bs->node;
    const bool ok = kv_bs_end_euclid(bs, 0, a) == 0 && kv_bs_end_euclid(bs, 1, b) == 0;
    bs->node = saved;
    return ok;
}

// Distance of x from the line through q along d (any length), n coordinates.
double dist_to_line(const double* x, const double* q, const double* d, int n)
{
    double dd = 0.0, xd = 0.0, xx = 0.0;
    for (int i = 0; i < n; ++i) {
        const double v = x[i] - q[i];
        dd += d[i] * d[i];
        xd += v * d[i];
        xx += v * v;
    }
    // The squared length of x - q less the squared part along d. With q = (0, 0), d = (2, 0) and x
    // = (3, 4) that is 25 - 36 / 4 = 16, a distance of 4. A zero d has no line, so the distance to
    // q is used.
    const double h = dd > 0.0 ? xx - xd * xd / dd : xx;
    // For a point on the line rounding can leave h just below zero, which would make the root a
    // NaN.
    return std::sqrt(h > 0.0 ? h : 0.0);
}

}  // namespace

// Only the start of the first member and the end of the last are compared; gaps between members in
// the middle are not noticed. x takes the two ends that are not wanted.
int kv_crv_is_closed(KV_CURVE* crv)
{
    if (!crv || !crv->bs0 || crv->dim < 1 || crv->dim > KV_MAX_STREAM_DIM) return 0;
    double a[KV_MAX_STREAM_DIM], b[KV_MAX_STREAM_DIM], x[KV_MAX_STREAM_DIM];
    KV_SPLINE* last = crv->bs0->prev ? crv->bs0->prev : crv->bs0;
    if (!ends_of(crv->bs0, a, x) || !ends_of(last, x, b)) return 0;
    return kv_v_same_dist2(a, b, kv_tol_tiny, crv->dim);
}

int kv_bs_is_closed(KV_SPLINE* bs)
{
    if (!bs || bs->dim < 1 || bs->dim > KV_MAX_STREAM_DIM) return 0;
    double a[KV_MAX_STREAM_DIM], b[KV_MAX_STREAM_DIM];
    if (!ends_of(bs, a, b)) return 0;
    return kv_v_same_dist2(a, b, kv_tol_tiny, bs->dim);
}

// Gives -1 for the start, 1 for the end and 0 for neither. The start is tested first, so on a
// closed curve the shared point is reported as the start. *t is written only on a hit.
int kv_crv_pt_at_end(const double* p, KV_CURVE* crv, double tol, double* t)
{
    if (!p || !crv || !crv->bs0 || crv->dim < 1 || crv->dim > KV_MAX_STREAM_DIM) return 0;
    double a[KV_MAX_STREAM_DIM], b[KV_MAX_STREAM_DIM], x[KV_MAX_STREAM_DIM];
    KV_SPLINE* last = crv->bs0->prev ? crv->bs0->prev : crv->bs0;
    if (!ends_of(crv->bs0, a, x) || !ends_of(last, x, b)) return 0;
    if (kv_v_same_dist(p, a, tol, crv->dim)) {
        if (t) *t = *crv->bs0->node0->t;
        return -1;
    }
    if (kv_v_same_dist(p, b, tol, crv->dim)) {
        if (t) *t = *last->noden->t;
        return 1;
    }
    return 0;
}

int kv_bs_t_at_end(KV_SPLINE* bs, double t)
{
    // -2 keeps a spline without end knots apart from -1, which means t is at the start.
    if (!bs || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t) return -2;
    if (std::fabs(t - *bs->node0->t) <= kv_tol_rel) return -1;
    if (std::fabs(t - *bs->noden->t) <= kv_tol_rel) return 1;
    return 0;
}

int kv_bs_t_is_knot(double t, KV_SPLINE* bs)
{
    if (!bs) return 0;
    // Knots rise along the list, so the first one not below t - kv_tol_rel decides: when it lies
    // beyond t + kv_tol_rel, so do all later ones. Nodes past noden are searched as well.
    for (KV_NODE* nd = bs->node0; nd; nd = nd->next)
        if (nd->t && !(*nd->t < t - kv_tol_rel)) return *nd->t < t + kv_tol_rel ? 1 : 0;
    return 0;
}

// ---------------------------------------------------------------------------
// Likeness.

int kv_bs_same_crv(KV_SPLINE* a, KV_SPLINE* b, double tol, int* dir)
{
    int dummy;
    // A caller not interested in the direction may pass null; the rest of the code can then write
    // through dir freely.
    if (!dir) dir = &dummy;
    *dir = 0;
    if (!a || !b || a->dim != b->dim || a->n != b->n || a->m != b->m || a->rat != b->rat ||
        !a->node0 || !b->node0 || !a->noden || !b->noden)
        return 0;
    // A spline has n + m control points from node0 on. The walks stop at that number, and a
    // shorter list is refused below, so the index arithmetic stays within both vectors.
    const int count = a->n + a->m;
    std::vector<double*> pa, pb;
    for (KV_NODE* nd = a->node0; nd && static_cast<int>(pa.size()) < count; nd = nd->next)
        pa.push_back(nd->Pw);
    for (KV_NODE* nd = b->node0; nd && static_cast<int>(pb.size()) < count; nd = nd->next)
        pb.push_back(nd->Pw);
    if (static_cast<int>(pa.size()) != count || static_cast<int>(pb.size()) != count) return 0;
    for (int i = 0; i < count; ++i)
        if (!pa[i] || !pb[i]) return 0;
    // For rational splines a match in the same direction also compares the weight, as one more
    // coordinate.
    const int full = a->dim + (a->rat ? 1 : 0);
    int d = 0;
    // The end points settle the direction and turn most unlike pairs away before the inner points
    // are compared. Where both directions fit, the same direction wins.
    if (kv_v_same_coord(pa[0], pb[0], tol, full) &&
        kv_v_same_coord(pa[count - 1], pb[count - 1], tol, full))
        d = 1;
    else if (kv_v_same_coord(pa[0], pb[count - 1], tol, a->dim) &&
             kv_v_same_coord(pa[count - 1], pb[0], tol, a->dim))
        d = -1;
    if (d == 0) return 0;
    const int np = d == 1 ? full : a->dim;
    // The ends have been compared already. With five points, point 1 is held against point 1 in
    // the same direction and against point 3 in the reversed one.
    for (int i = 1; i + 1 < count; ++i)
        if (!kv_v_same_coord(pa[i], pb[d == 1 ? i : count - 1 - i], tol, np)) return 0;
    // Knot intervals from node0 to noden, b's backwards for a reversal.
    std::vector<double> ka, kb;
    for (KV_NODE* nd = a->node0; nd; nd = nd->next) {
        if (!nd->t) return 0;
        ka.push_back(*nd->t);
        if (nd == a->noden) break;
    }
    for (KV_NODE* nd = b->node0; nd; nd = nd->next) {
        if (!nd->t) return 0;
        kb.push_back(*nd->t);
        if (nd == b->noden) break;
    }
    if (ka.size() != kb.size()) return 0;
    const size_t k = ka.size();
    for (size_t i = 0; i + 1 < k; ++i) {
        const double ia = ka[i + 1] - ka[i];
        // Intervals are compared rather than knots, so a shifted parameter range still matches.
        // Knots 0, 1, 3 match 5, 7, 8 reversed: b read from its end has intervals 1 and 2, as a
        // has.
        const double ib = d == 1 ? kb[i + 1] - kb[i] : kb[k - 1 - i] - kb[k - 2 - i];
        if (std::fabs(ia - ib) > kv_tol_rel) return 0;
    }
    *dir = d;
    return d;
}

int kv_bs_knots_equal(KV_SPLINE* a, KV_SPLINE* b)
{
    if (!a || !b || a->m != b->m || a->n != b->n || a->rat != b->rat) return 0;
    KV_NODE* x = a->node0;
    KV_NODE* y = b->node0;
    // Knots are held against each other by value in list order, so a shift that kv_bs_same_crv
    // would accept counts as a difference here. Control points play no part.
    for (; x && y; x = x->next, y = y->next) {
        if (!x->t || !y->t || std::fabs(*x->t - *y->t) > kv_tol_rel) return 0;
    }
    return 1;
}

namespace {

// Follows the list to its real end, which can lie past noden, as the last control point does on a
// spline with m above 1.
KV_NODE* last_cp(KV_SPLINE* bs)
{
    KV_NODE* nd = bs->node0;
    while (nd && nd->next) nd = nd->next;
    return nd;
}

}  // namespace

int kv_bs_ends_meet(KV_SPLINE* a, KV_SPLINE* b, double tol, int a_end, int b_end)
{
    if (!a || !b || !a->node0 || !b->node0) return 0;
    KV_NODE* x = a_end ? last_cp(a) : a->node0;
    KV_NODE* y = b_end ? last_cp(b) : b->node0;
    if (!x || !y || !x->Pw || !y->Pw) return 0;
    return kv_v_same_dist(x->Pw, y->Pw, tol, a->dim);
}

// One span with m + 1 control points on each side: the points must agree in Euclidean form first,
// and for rational splines the weights are then held against each other.
int kv_bez_same(KV_SPLINE* a, KV_SPLINE* b, double tol, int dir)
{
    if (!a || !b || a->dim != b->dim || a->m != b->m || a->rat != b->rat || a->n != 1 || b->n != 1)
        return 0;
    const int m = a->m, d = a->dim;
    std::vector<double*> pa, pb;
    for (KV_NODE* nd = a->node0; nd && static_cast<int>(pa.size()) <= m; nd = nd->next)
        pa.push_back(nd->Pw);
    for (KV_NODE* nd = b->node0; nd && static_cast<int>(pb.size()) <= m; nd = nd->next)
        pb.push_back(nd->Pw);
    if (static_cast<int>(pa.size()) != m + 1 || static_cast<int>(pb.size()) != m + 1) return 0;
    // Any dir other than 1 reads b backwards: with m = 3, point 0 of a is held against point 3 of
    // b.
    auto B = [&](int i) { return pb[dir == 1 ? i : m - i]; };
    for (int i = 0; i <= m; ++i) {
        if (!pa[i] || !B(i)) return 0;
        double x[KV_MAX_STREAM_DIM], y[KV_MAX_STREAM_DIM];
        if (d > KV_MAX_STREAM_DIM) return 0;
        for (int c = 0; c < d; ++c) {
            x[c] = a->rat == -1 ? pa[i][c] / pa[i][d] : pa[i][c];
            y[c] = a->rat == -1 ? B(i)[c] / B(i)[d] : B(i)[c];
        }
        if (!kv_v_same_dist(x, y, tol, d)) return 0;
    }
    if (a->rat) {
        auto wa = [&](int i) { return pa[i][d]; };
        auto wb = [&](int i) { return B(i)[d]; };
        for (int i = 1; i < m; ++i) {
            // Weights that agree outright pass without the ratio test, which is left for the
            // triples that differ.
            if (std::fabs(wa(i) - wb(i)) <= kv_sqrt_eps &&
                std::fabs(wa(i - 1) - wb(i - 1)) <= kv_sqrt_eps &&
                std::fabs(wa(i + 1) - wb(i + 1)) <= kv_sqrt_eps)
                continue;
            // Weights may differ by a reparametrisation, which keeps
            // w(i-1) w(i+1) / w(i)^2.
            const double t1 = wa(i - 1) * wa(i + 1) * wb(i) * wb(i);
            // The two ratios are multiplied out, so no weight is divided by. Weights 1, 1, 1 and
            // 1, 2, 4 give 4 on both sides, as they differ only by a reparametrisation.
            const double t2 = wa(i) * wa(i) * wb(i - 1) * wb(i + 1);
            // The tolerance grows with the two products, so scaling all the weights of a spline
            // does not change the verdict.
            if (!(std::fabs(t1 - t2) < 100.0 * kv_sqrt_eps * (std::fabs(t1) + std::fabs(t2))))
                return 0;
        }
    }
    return 1;
}

int kv_lines_coincide(const double* p, const double* d1, const double* r, const double* s,
                      const double* d2, double tol, int dim)
{
    // The points s and r must lie on the line through p along d1, and p on the line through s
    // along d2. r is needed because when p and s coincide the other two tests hold for any
    // directions.
    if (dist_to_line(s, p, d1, dim) > tol || dist_to_line(r, p, d1, dim) > tol ||
        dist_to_line(p, s, d2, dim) > tol)
        return 0;
    return kv_v_angle_class(d1, d2, 0.05 * kv_sin2_angle_tol, dim) != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Planarity.

int kv_pts_collinear(const double* p, const double* q, const double* r, int dim, int* same)
{
    int dummy;
    if (!same) same = &dummy;
    *same = 0;
    // With p and r together there is no line to measure from. The points count as collinear, and
    // *same tells points_plane that this says nothing about q.
    if (kv_v_dist(p, r, dim) < kv_tol_dist) {
        *same = 1;
        return 1;
    }
    double d[KV_MAX_STREAM_DIM];
    if (dim > KV_MAX_STREAM_DIM) return 0;
    kv_v_diff(r, p, d, dim);
    // Measures q against the endless line through p and r, so q need not lie between them.
    return dist_to_line(q, p, d, dim) <= kv_tol_dist ? 1 : 0;
}

// The result is a distance only when n has unit length, so callers must pass a unit normal.
int kv_pt_in_plane(const double* p, const double* q, const double* n)
{
    return std::fabs(kv_v_difdot(p, q, n, 3)) < kv_tol_dist ? 1 : 0;
}

namespace {

// The points of a point list as 3-D points (2-D padded with z = 0).
void pad3(const double* p, int dim, double* out)
{
    out[0] = p[0];
    out[1] = dim > 1 ? p[1] : 0.0;
    out[2] = dim > 2 ? p[2] : 0.0;
}

// Plane of a sequence of points (3-D, dim 2 or 3 input): 1 with n, -1 all
// on a line, 0 a point off the plane, -2 a coincidence before the plane
// (reported only when `coincide_fails`).
int points_plane(const Pts& P, int dim, double* n, bool coincide_fails)
{
    const int N = static_cast<int>(P.size()) / dim;
    // Fewer than three points cannot span a plane and are reported like points on one line.
    if (N < 3) return -1;
    auto at = [&](int i) { return &P[static_cast<size_t>(i) * dim]; };
    // a, b and k are the three points tried for the plane: a and b stay while k moves on past
    // points in line with them.
    int a = 0, b = 1, k = 2;
    while (k < N) {
        int same = 0;
        const int col = kv_pts_collinear(at(a), at(b), at(k), dim, &same);
        if (same) {
            if (coincide_fails) return -2;
            // When a and k coincide the pair a, b moves on by one and k is kept beyond b. From 0,
            // 1, 2 the next try is 1, 2, 3; from 0, 1, 5 it is 1, 2, 5.
            ++a;
            ++b;
            if (k <= b) k = b + 1;
            continue;
        }
        if (!col) break;
        ++k;
    }
    if (k >= N) return -1;
    double A[3], B[3], C[3];
    pad3(at(a), dim, A);
    pad3(at(b), dim, B);
    pad3(at(k), dim, C);
    kv_normal_3pt(A, B, C, dim, n);
    // Points in two dimensions all have z = 0, so none can lie off the plane.
    if (dim == 2) return 1;
    // The search has already dealt with the points up to k, so only the later ones remain to be
    // tested.
    for (int i = k + 1; i < N; ++i)
        if (!kv_pt_in_plane(at(i), A, n)) return 0;
    return 1;
}

}  // namespace

int kv_bs_plane_normal(KV_SPLINE* bs, double* n)
{
    Pts P;
    if (!euclid_points(bs, &P) || bs->dim < 2 || bs->dim > 3) return -1;
    // A coincidence found before the plane is reported as -2 here, while kv_crv_plane_normal steps
    // over it.
    const int r = points_plane(P, bs->dim, n, true);
    if (r != 1) return r;
    // On a closed spline the normal is turned over when the area sign relative to it is 1, so it
    // depends on the way the curve runs. An open spline keeps the normal as points_plane made it.
    if (bs->form > 0) {
        int s;
        if (bs->dim == 3) {
            s = kv_bs_area_sign(bs, n);
        } else {
            double area = 0.0;
            kv_bs_area2d(bs, &area);
            // The flat area is signed against the z axis, so it changes sign when n points down:
            // an area of 3 with n = (0, 0, -1) gives s = -1, and the normal stays.
            s = (area > 0.0 ? 1 : area < 0.0 ? -1 : 0) * (n[2] < 0.0 ? -1 : 1);
        }
        if (s == 1) kv_v_neg(n, n, 3);
    }
    return 1;
}

int kv_crv_plane_normal(KV_CURVE* crv, double* n)
{
    // n is set before any test, which makes it the finished answer for a curve of dimension 2 and
    // leaves it defined when the curve is null or of another dimension.
    kv_v_set3(0.0, 0.0, 1.0, n);
    if (!crv || !crv->bs0) return -1;
    if (crv->dim == 2) return 1;
    if (crv->dim != 3) return -1;
    // All control points in ring order, a member's first point skipped
    // (it repeats the end of the member before it).
    Pts P, Q;
    KV_SPLINE* b = crv->bs0;
    for (int i = 0; i < crv->nbs && b; ++i, b = b->next) {
        if (!euclid_points(b, &Q)) return -1;
        // The offset 3 is one point of three values. Keeping the repeated point would only add
        // coincidences for points_plane to step over.
        P.insert(P.end(), Q.begin() + (i > 0 ? 3 : 0), Q.end());
    }
    const int r = points_plane(P, 3, n, false);
    if (r != 1) return r;
    if (crv->form > 0 && kv_crv_area_sign(crv, n) == 1) kv_v_neg(n, n, 3);
    return 1;
}

int kv_bs_in_plane(KV_SPLINE* bs, const double* q, const double* n)
{
    Pts P;
    if (!euclid_points(bs, &P) || !q || !n) return 0;
    const int d = bs->dim;
    // Testing the control points is enough, because each curve point is a weighted mean of them:
    // if all lie in the plane, so does the curve. Splines of lower dimension are taken to lie at z
    // = 0.
    for (size_t i = 0; i + d <= P.size(); i += d) {
        double x[3];
        pad3(&P[i], d, x);
        if (!kv_pt_in_plane(x, q, n)) return 0;
    }
    return 1;
}

int kv_crv_in_plane(KV_CURVE* crv, const double* q, const double* n)
{
    if (!crv || !crv->bs0) return 0;
    KV_SPLINE* b = crv->bs0;
    for (int i = 0; i < crv->nbs && b; ++i, b = b->next)
        if (!kv_bs_in_plane(b, q, n)) return 0;
    return 1;
}

int kv_segs_plane(const double* p, const double* q, const double* r, const double* s, double* n)
{
    const double l1 = kv_v_dist(p, q, 3), l2 = kv_v_dist(r, s, 3);
    // The longer segment gives the base line, since a short one would fix the direction poorly. a
    // and b are its ends, c and e the ends of the other.
    const double* a = l1 >= l2 ? p : r;
    const double* b = l1 >= l2 ? q : s;
    const double* c = l1 >= l2 ? r : p;
    const double* e = l1 >= l2 ? s : q;
    // Both segments are shorter than kv_tol_dist, so there is no direction to build on.
    if (!(std::fmax(l1, l2) >= kv_tol_dist)) return -2;
    double D[3];
    kv_v_diff(b, a, D, 3);
    const double dc = dist_to_line(c, a, D, 3), de = dist_to_line(e, a, D, 3);
    // All four points lie on one line, which belongs to many planes, so none is chosen and n is
    // not set.
    if (dc <= kv_tol_dist && de <= kv_tol_dist) return -1;
    // The point farther from the base line fixes the normal and the nearer one is tested. For
    // (0,0,0)-(4,0,0) and (0,1,0)-(2,3,0) the far point is (2,3,0), n becomes (0,0,1), and (0,1,0)
    // lies in the plane, giving 1.
    const double* far = dc >= de ? c : e;
    const double* other = dc >= de ? e : c;
    double v[3];
    kv_v_diff(far, a, v, 3);
    kv_v_cross(D, v, n);
    kv_v_unit(n, 3);
    return kv_pt_in_plane(other, a, n);
}

int kv_4pts_coplanar(const double* p, const double* q, const double* r, const double* s)
{
    double u[3], v[3], n[3];
    kv_v_diff(p, q, u, 3);
    kv_v_diff(r, q, v, 3);
    kv_v_cross(u, v, n);
    // When p, q and r lie on a line or coincide, some plane holds them and any fourth point.
    // Returning here also keeps a vanishing normal from being scaled to unit length.
    if (kv_v_len(n, 3) <= kv_eps) return 1;
    kv_v_unit(n, 3);
    return kv_pt_in_plane(s, q, n);
}

int kv_crvs_coplanar(KV_CURVE* a, KV_CURVE* b, double* n)
{
    if (!a || !b || !a->bs0 || !b->bs0 || a->dim != 3 || b->dim != 3) return 0;
    double na[3], nb[3];
    const int ra = kv_crv_plane_normal(a, na), rb = kv_crv_plane_normal(b, nb);
    const double* fa = a->bs0->node0 ? a->bs0->node0->Pw : nullptr;
    const double* fb = b->bs0->node0 ? b->bs0->node0->Pw : nullptr;
    if (!fa || !fb) return 0;
    double pa[3], pb[3], mid[3];
    for (int c = 0; c < 3; ++c) {
        pa[c] = a->bs0->rat == -1 ? fa[c] / fa[3] : fa[c];
        pb[c] = b->bs0->rat == -1 ? fb[c] / fb[3] : fb[c];
    }
    // The common plane is put through the middle between the first control points of the two
    // curves, so a small offset between them is shared rather than charged to one.
    kv_v_mid(pa, pb, mid, 3);
    if (ra == 1 && rb == 1) {
        double c[3];
        kv_v_cross(na, nb, c);
        // For unit normals the length of the cross product is the sine of the angle between them.
        // It is small for opposite normals too, which the next step takes care of.
        if (kv_v_len(c, 3) > kv_sin_angle_tol) return 0;
        // Opposite normals would cancel when averaged, so one is turned over first.
        if (kv_v_dot(na, nb, 3) < 0.0) kv_v_neg(nb, nb, 3);
        kv_v_mid(na, nb, n, 3);
        kv_v_unit(n, 3);
        return kv_crv_in_plane(a, mid, n) && kv_crv_in_plane(b, mid, n) ? 1 : 0;
    }
    if ((ra == 1 && rb == -1) || (ra == -1 && rb == 1)) {
        // A curve on a line has no plane of its own, so the planar one supplies the normal and
        // both are tested against it.
        kv_v_copy(ra == 1 ? na : nb, n, 3);
        return kv_crv_in_plane(ra == 1 ? b : a, mid, n) && kv_crv_in_plane(ra == 1 ? a : b, mid, n)
                   ? 1
                   : 0;
    }
    if (ra == -1 && rb == -1) {
        double a0[3], a1[3], b0[3], b1[3], x[3];
        KV_SPLINE* la = a->bs0->prev ? a->bs0->prev : a->bs0;
        KV_SPLINE* lb = b->bs0->prev ? b->bs0->prev : b->bs0;
        if (!ends_of(a->bs0, a0, x) || !ends_of(la, x, a1) || !ends_of(b->bs0, b0, x) ||
            !ends_of(lb, x, b1))
            return 0;
        // Two straight curves are judged by their end points. Only a definite plane counts: curves
        // on one common line give -1 there and so 0 here.
        return kv_segs_plane(a0, a1, b0, b1, n) == 1 ? 1 : 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Degenerate shapes.

int kv_tri_shape(const double* p, const double* q, const double* r, double angle, double x, int dim)
{
    // The answer is 0 for a usable triangle, 1 when it is nearly flat, 2 when one side is very
    // short beside the longest, and 3 when it is tiny as a whole or the dimension cannot be
    // handled.
    if (dim < 1 || dim > KV_MAX_STREAM_DIM) return 3;
    const double* v[3] = {p, q, r};
    // Side i is opposite vertex i.
    double len2[3];
    for (int i = 0; i < 3; ++i) len2[i] = kv_v_dist2(v[(i + 1) % 3], v[(i + 2) % 3], dim);
    int lo = 0, hi = 0;
    for (int i = 1; i < 3; ++i) {
        if (len2[i] < len2[lo]) lo = i;
        if (len2[i] > len2[hi]) hi = i;
    }
    const double S = len2[lo], L = len2[hi];
    // Squares are compared, so this asks whether the shortest side is at most x times the longest.
    // Three equal points give 0 >= 0 and are answered here with 2, before the size test at the
    // end.
    if (x * x * L >= S) return 2;
    double a[KV_MAX_STREAM_DIM], b[KV_MAX_STREAM_DIM];
    // Vertex hi lies opposite the longest side, so the angle there is the largest and the first to
    // near a straight angle.
    kv_v_diff(v[(hi + 1) % 3], v[hi], a, dim);
    kv_v_diff(v[(hi + 2) % 3], v[hi], b, dim);
    kv_v_unit(a, dim);
    kv_v_unit(b, dim);
    double c = kv_v_dot(a, b, dim);
    // Rounding can take the product of two unit vectors just past 1 or -1, where acos has no
    // value.
    c = c > 1.0 ? 1.0 : c < -1.0 ? -1.0 : c;
    const double at = std::acos(c);
    if (3.141592653589793 - at <= angle) return 1;
    return L <= x * x ? 3 : 0;
}

int kv_quad_corner_normal(const double* p, const double* q, const double* r, const double* s,
                          double* n)
{
    double u[3], v[3];
    kv_v_diff(q, p, u, 3);
    kv_v_diff(s, p, v, 3);
    // A usable cross product at p gives 1. Otherwise a triangle of three corners may still supply
    // the normal: class 1 leaves out p, class 2 leaves out s. Then the answer is 3, or 0 when that
    // triangle is degenerate as well.
    switch (kv_v_cross_classify(u, v, n)) {
    case 0: kv_v_unit(n, 3); return 1;
    case 1:
        if (kv_tri_shape(q, r, s, kv_sin_angle_tol, kv_eps10, 3) == 0) {
            kv_normal_3pt(q, r, s, 3, n);
            return 3;
        }
        return 0;
    case 2:
        if (kv_tri_shape(p, q, r, kv_sin_angle_tol, kv_eps10, 3) == 0) {
            kv_normal_3pt(p, q, r, 3, n);
            return 3;
        }
        return 0;
    default: return 0;
    }
}

int kv_quad_class(const double* p, const double* q, const double* r, const double* s)
{
    const double* v[4] = {p, q, r, s};
    double n[4][3];
    // Each corner in turn takes the place of p. The first one without a normal of its own decides,
    // so the result is then 3 or 0 and the other corners are not looked at.
    for (int i = 0; i < 4; ++i) {
        const int c =
            kv_quad_corner_normal(v[i], v[(i + 1) % 4], v[(i + 2) % 4], v[(i + 3) % 4], n[i]);
        if (c != 1) return c;
    }
    // Each normal is compared with the next one round, the last with the first. 4 means that all
    // neighbouring corners agree within the angle tolerance, which a strongly twisted or dented
    // quadrilateral fails.
    for (int i = 0; i < 4; ++i)
        if (kv_v_dot(n[i], n[(i + 1) % 4], 3) < kv_cos_angle_tol) return 0;
    return 4;
}

// ---------------------------------------------------------------------------
// Cursor.

int kv_bs_step_knot(KV_SPLINE* bs, int dir)
{
    // A run is a row of nodes sharing one knot pointer. With runs 0 0 0, 1 1 and 2, a forward step
    // from any 0 lands on the second 1, and a backward step from the 2 lands there as well.
    if (!bs || !bs->node || (dir != 1 && dir != -1)) return 0;
    KV_NODE* nd = bs->node;
    if (dir == 1) {
        // Past the run of the current knot, then to the end of the next run.
        while (nd->next && nd->next->t == nd->t) nd = nd->next;
        // There is no later run: the cursor is left on the last node of the list, and 0 tells the
        // caller to stop.
        if (!nd->next) {
            bs->node = nd;
            return 0;
        }
        nd = nd->next;
        while (nd->next && nd->next->t == nd->t) nd = nd->next;
        bs->node = nd;
        return 1;
    }
    while (nd->prev && nd->prev->t == nd->t) nd = nd->prev;
    // Going back from the first run puts the cursor on the first node of the list and gives 0.
    if (!nd->prev) {
        bs->node = nd;
        return 0;
    }
    bs->node = nd->prev;  // the last node of the previous run
    return 1;
}

// ---------------------------------------------------------------------------
// Continuity.

namespace {

// At an interior knot of exactly full multiplicity the curve passes through
// the control point of the run's last node, and its one-sided tangents point
// along the control legs before and after that point (positive weights scale
// them, never turn them).  The legs answer as the two evaluations would,
// except where rounding could tell the two apart: an angle within the
// rounding of the tolerance, a leg short beside the coordinates or the box,
// a neighbouring knot within the evaluator's knot tolerance, weights of
// either sign or far apart.  Those, and shapes the evaluator treats apart,
// give -1 for the evaluations to settle.
int g1_from_legs(KV_SPLINE* bs, KV_NODE* at)
{
    const int dim = bs->dim;
    if (dim < 1 || dim > KV_MAX_STREAM_DIM || bs->rat < -1 || bs->rat > 1 ||
        bs->ctype == KV_BS_POWER01 || bs->ctype == KV_BS_BEZIER01 || !bs->node0 || !bs->noden ||
        !bs->node0->t || !bs->noden->t)
        return -1;
    while (at->next && at->next->t == at->t) at = at->next;
    // at now is the last node of the run. first walks back to its beginning, so that the
    // multiplicity is counted and the knot before the run can be read from first->prev.
    KV_NODE* first = at;
    int mult = 1;
    while (first->prev && first->prev->t == at->t) {
        first = first->prev;
        ++mult;
    }
    // A lower or higher multiplicity does not fit the reasoning above, and at the two end knots
    // there is no curve on one side.
    if (mult != bs->m || at->t == bs->node0->t || at->t == bs->noden->t) return -1;
    KV_NODE* before = at->prev;
    KV_NODE* after = at->next;
    if (!before || !after || !at->Pw || !before->Pw || !after->Pw || !first->prev ||
        !first->prev->t || !after->t)
        return -1;
    const double t0 = *bs->node0->t, t1 = *bs->noden->t, t = *at->t;
    const double c = (t1 - t0) * kv_eps;
    // Both neighbouring knots must be a million times farther away than the knot tolerance c,
    // which grows with the domain. The negated tests also turn NaN away.
    if (!(t0 < t && t < t1) || !(t - *first->prev->t > 1e6 * c) || !(*after->t - t > 1e6 * c))
        return -1;
    double E[3][KV_MAX_STREAM_DIM];
    double w[3];
    const KV_NODE* nodes[3] = {before, at, after};
    double scale = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double* Pw = nodes[k]->Pw;
        w[k] = bs->rat == 0 ? 1.0 : Pw[dim];
        // Rejects zero, negative, infinite and NaN weights at once, since only positive finite
        // weights keep the direction of the legs.
        if (!(w[k] > 0.0) || !std::isfinite(w[k])) return -1;
        const double div = bs->rat == -1 ? w[k] : 1.0;
        for (int i = 0; i < dim; ++i) {
            E[k][i] = Pw[i] / div;
            // The largest coordinate is remembered because the rounding error of a difference
            // grows with the size of the numbers subtracted.
            scale = std::fmax(scale, std::fabs(E[k][i]));
        }
    }
    const double wmin = std::fmin(w[0], std::fmin(w[1], w[2]));
    const double wmax = std::fmax(w[0], std::fmax(w[1], w[2]));
    const double ratio = wmax / wmin;
    double L[KV_MAX_STREAM_DIM], R[KV_MAX_STREAM_DIM];
    for (int i = 0; i < dim; ++i) {
        L[i] = E[1][i] - E[0][i];
        R[i] = E[2][i] - E[1][i];
    }
    const double ll = kv_v_len(L, dim), lr = kv_v_len(R, dim);
    const double shortest = std::fmin(ll, lr);
    if (!(ratio < 1e3) || !std::isfinite(scale) || !(shortest > 0.0)) return -1;
    // Neither evaluation may come near the zero-derivative tolerance, which
    // scales with the box.
    double size = 1.0;
    KV_BOX* box = kv_obj_box(bs);
    // A missing or inverted box leaves the size at 1.
    if (box && !(box->max[0] < box->min[0])) size = kv_v_dist(box->min, box->max, dim);
    if (!(shortest > 1e6 * kv_eps * ratio * size)) return -1;
    // The margin on the cosine grows with the weight ratio and with the coordinates beside the
    // shorter leg: a leg of length 1 at coordinates near 1000 gets about a thousand times the
    // margin of one near 1. A margin too wide to be useful is refused next.
    const double err = 1e-12 + 1e4 * kv_eps * ratio * scale / shortest;
    if (!(err < 1e-3)) return -1;
    const double dot = kv_v_dot(L, R, dim) / (ll * lr);
    // Clear cases on either side of the tolerance are answered here; a cosine within err of it
    // falls through to -1, and kv_bs_g1_at_node evaluates instead.
    if (dot >= kv_cos_angle_tol + err) return 1;
    if (dot < kv_cos_angle_tol - err) return 0;
    return -1;
}

}  // namespace

int kv_bs_g1_at_node(KV_SPLINE* bs)
{
    // Without a cursor on a knot there is no kink to report, so kv_crv_split_kinks has nothing to
    // cut.
    if (!bs || !bs->node || !bs->node->t) return 1;
    // A knot repeated fewer than m times leaves the first derivative continuous; with m = 3 even a
    // double knot does. So only runs of full multiplicity need the tangents compared.
    if (kv_node_mult(bs->node) < bs->m) return 1;
    const int legs = g1_from_legs(bs, bs->node);
    if (legs >= 0) return legs;
    // The evaluation may move the cursor, which kv_crv_split_kinks is using to walk the knots, so
    // it is put back.
    KV_NODE* saved = bs->node;
    const int g1 = kv_is_g1_at(bs, *bs->node->t);
    bs->node = saved;
    return g1;
}

int kv_bs_meet_g1(KV_SPLINE* a, KV_SPLINE* b)
{
    if (!a || !b || a->dim != b->dim || a->dim < 1 || a->dim > KV_MAX_STREAM_DIM || !a->noden ||
        !b->node0 || !a->noden->t || !b->node0->t)
        return 0;
    const int d = a->dim;
    double pa[KV_MAX_STREAM_DIM], pb[KV_MAX_STREAM_DIM];
    if (kv_bs_end_pt(a, 1, pa) != 0 || kv_bs_end_pt(b, 0, pb) != 0) return 0;
    // The ends must coincide before tangents matter, as parallel tangents across a gap do not make
    // a smooth joint.
    if (!kv_v_same_dist2(pa, pb, kv_tol_tiny, d)) return 0;
    double ta[KV_MAX_STREAM_DIM], tb[KV_MAX_STREAM_DIM];
    // At a clamped end the curve leaves along its first or last control leg, so the directions can
    // be read without evaluating. If either end is not clamped, both tangents are evaluated.
    if (kv_bs_end_clamped(a, 1) && kv_bs_end_clamped(b, 0)) {
        // The control legs at the ends, in Euclidean form.
        KV_NODE* la = a->node0;
        while (la && la->next) la = la->next;
        KV_NODE* lb = b->node0;
        if (!la || !la->prev || !la->Pw || !la->prev->Pw || !lb->next || !lb->Pw || !lb->next->Pw)
            return 0;
        for (int c = 0; c < d; ++c) {
            auto e = [&](const KV_SPLINE* s, const double* P) {
                return s->rat == -1 ? P[c] / P[d] : P[c];
            };
            ta[c] = e(a, la->Pw) - e(a, la->prev->Pw);
            tb[c] = e(b, lb->next->Pw) - e(b, lb->Pw);
        }
    } else {
        KV_NODE* sa = a->node;
        KV_NODE* sb = b->node;
        // The tangent of a is taken from the left at its end, the side on which the curve lies.
        // Both cursors are restored before a failure is looked at, so they are kept on that path
        // too.
        const int ra = kv_eval1_tan_left(*a->noden->t, a, nullptr, ta);
        const int rb = kv_eval1_tan(*b->node0->t, b, nullptr, tb);
        a->node = sa;
        b->node = sb;
        if (ra < 0 || rb < 0) return 0;
    }
    // A leg or tangent of no length has no direction, so the joint is not called smooth.
    if (!kv_v_unit(ta, d) || !kv_v_unit(tb, d)) return 0;
    // The product of unit vectors is the cosine of the angle between them. Tangents in opposite
    // directions give -1, so a curve doubling back on itself is refused.
    return kv_v_dot(ta, tb, d) >= kv_cos_angle_tol ? 1 : 0;
}

int kv_get_end_pt(KV_CURVE* crv, int end, double* P)
{
    return kv_crv_end_pt(crv, end, P) == 0 ? 0 : -1;
}

namespace {

// Stands in where the search wants a callback for candidates: it answers -1 whatever the spline
// and writes nothing.
int default_candidates(KV_SPLINE*, void*, double**)
{
    return -1;
}

}  // namespace

int kv_crv_pt_on(const double* p, KV_CURVE* crv, double tol, double* t, int* flag)
{
    int dummy;
    if (!flag) flag = &dummy;
    *flag = 0;
    if (!crv || !p || !t) return 0;
    // The ends are tried first, which settles them without a search and sets *t to the exact end
    // knot.
    if (kv_crv_pt_at_end(p, crv, tol, t) != 0) return 1;
    // The search works with squared distances, so the tolerance is squared before it goes in as
    // the starting bound.
    double best2 = tol * tol;
    int raised = 0;
    const int found = kv_crv_pt_search(crv, default_candidates, nullptr, p, &best2, t, &raised);
    if (raised) *flag = 1;
    return found;
}
