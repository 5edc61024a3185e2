// gk_kv.cpp: GK NURBS records to kernel splines and surfaces and back.
#include "kv/construct/bridge/gk_kv.h"

#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/gkmath.h"
#include "kv/construct/fit/kv_fit.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/surface/kv_srf_kn.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/surface/kv_snode_knot.h"
#include "kv/construct/kv_convert.h"
#include "gk/nurb.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/surface/kv_srf_setup.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Gives the nodes from `first` on (count of them, stepping with step) the
// knots in order, one shared double per run of equal values.  false when a
// new run does not increase or the heap fails.  With a block the doubles
// come from it (the heap once it is full), beside the nodes, as a copy of
// the spline would hold them.
template <class NODE, class STEP, class CELL>
bool assign_knots(NODE* first, int count, const double* knot, STEP step, CELL cell, KV_BLOCK* blk = nullptr)
{
    // The cell of the current run of equal knots. Equal knots share one address, and the
    // multiplicity loops below compare addresses rather than values, so a second cell for the same
    // value would break them.
    double* run = nullptr;
    NODE* nd = first;
    for (int i = 0; i < count; ++i, nd = step(nd)) {
        if (!nd) return false;
        // Equality is exact: 0, 0, 1, 2, 2 makes three cells, while two knots that differ in the
        // last digit make two.
        if (!run || *run != knot[i]) {
            // Only a new run can decrease, so the test is made here. It leaves the nodes from here
            // on without a knot, and the caller must delete the object.
            if (run && *run >= knot[i]) return false;
            run = blk ? kv_node_new_knot_in(blk, knot[i]) : static_cast<double*>(kv_alloc(sizeof(double)));
            if (!run) return false;
            *run = knot[i];
        }
        cell(nd) = run;
    }
    return true;
}

// Nodes with a null knot after a failed assignment own no cell yet; the
// cells already handed out are freed by the object's delete.
void negate_if_negative_weight(KV_SPLINE* bs)
{
    // The sign of the first weight speaks for all, since record_values_ok has refused mixed signs.
    // Negating whole homogeneous points leaves the curve in place, but it must happen before the
    // division by the weights.
    const int w = bs->dim;
    if (!bs->node0 || !bs->node0->Pw || bs->node0->Pw[w] >= 0) return;
    for (KV_NODE* nd = bs->node0; nd; nd = nd->next)
        if (nd->Pw)
            for (int c = 0; c <= w; ++c) nd->Pw[c] = -nd->Pw[c];
}

// Interior knots above the degree are removed down to it, one copy at a
// time (a removal rebuilds the node list, so the walk starts again).  A copy
// is removed only when the curve stays within the distance tolerance (the
// control points at the break coincide); false when one cannot be.
bool reduce_spline_mults(KV_SPLINE* bs)
{
    // Each pass removes one copy, so the count bounds the passes.
    for (int guard = bs->n + 2 * bs->m; guard > 0; --guard) {
        KV_NODE* hit = nullptr;
        // The walk starts after node0 and stops at the cell of the last knot, so the repeated end
        // knots are left alone. For degree 2 an inner knot held three times is hit and loses one
        // copy.
        for (KV_NODE* nd = bs->node0->next; nd && nd->t != bs->noden->t; nd = nd->next)
            if (kv_node_mult(nd) > bs->m) {
                hit = nd;
                break;
            }
        if (!hit) break;
        // The removal acts on the current node, which therefore has to be set first and put back
        // to node0 on both ways out.
        bs->node = hit;
        if (!kv_bs_remove_knot(bs, kv_tol_dist, 1)) {
            bs->node = bs->node0;
            return false;
        }
    }
    bs->node = bs->node0;
    return true;
}

// The record's numbers a kernel object can hold: finite knots spanning a
// domain of positive length, finite control values, and weights that are
// all positive (or, for sign_rule, all negative: the curve is negated).
// Reports and returns false otherwise.
bool record_values_ok(int dim, int is_rat, int count, const double* cv, int nk, const double* knot,
                      int d0, int d1)
{
    // Every knot is tested, also those outside the domain, because all of them are stored in the
    // object.
    for (int i = 0; i < nk; ++i)
        if (!std::isfinite(knot[i])) {
            GK_ERROR("ILLEGAL INPUT: !isfinite(knot[i])");
            return false;
        }
    // (A domain that runs backwards is a decrease: -2 later.)
    if (knot[d1] == knot[d0]) {
        GK_ERROR("ILLEGAL INPUT: knot[cv_count-1] == knot[order-2]");
        return false;
    }
    // Numbers per control value, the weight last when there is one.
    const int np = dim + is_rat;
    int pos = 0, neg = 0;
    // Each weight counts as positive, negative or, when zero, as neither; a zero weight thus keeps
    // both counts below the total.
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < np; ++c)
            if (!std::isfinite(cv[i * np + c])) {
                GK_ERROR("ILLEGAL INPUT: !isfinite(cv[i])");
                return false;
            }
        if (is_rat) {
            const double w = cv[i * np + dim];
            if (w > 0) ++pos;
            if (w < 0) ++neg;
        }
    }
    // With a count of 0 both tallies equal it, so a call that only wants the knots checked passes
    // here.
    if (is_rat && pos != count && neg != count) {
        GK_ERROR("ILLEGAL INPUT: a weight is zero or the weights differ in sign");
        return false;
    }
    return true;
}

KV_SNODE* srf_corner(KV_SURFACE* srf)
{
    // node0 carries the first control point, but the knot arrays begin at nodes before it in both
    // directions; walking back gives the node from which assign_knots can count.
    KV_SNODE* c = srf->node0;
    while (c && c->uprev) c = c->uprev;
    while (c && c->vprev) c = c->vprev;
    return c;
}

// As for splines, per direction: a copy is removed only when the largest
// change it makes stays within the distance tolerance; false otherwise.
bool reduce_srf_mults(KV_SURFACE* srf, int dir)
{
    const int m = dir == 0 ? srf->mu : srf->mv;
    auto step = [dir](KV_SNODE* s) { return dir == 0 ? s->unext : s->vnext; };
    auto cell = [dir](KV_SNODE* s) { return dir == 0 ? s->u : s->v; };
    // Cells are told apart by address, which works because assign_knots gives a run of equal knots
    // a single one.
    double* first = cell(srf->node0);
    double* lastc = cell(srf->noden);
    // Along the row (or column) through node0.
    for (KV_SNODE* nd = step(srf->node0); nd && cell(nd) != lastc;) {
        double* c = cell(nd);
        // Only inner runs longer than the degree are touched: the run at the start is skipped
        // here, and the loop ends at the last knot's cell.
        const int k = kv_snode_knot_mult(nd, dir);
        if (c != first && k > m) {
            for (int i = 0; i < k - m; ++i) {
                srf->node = nd;
                int err = 0;
                // The first call, with the flag 1, only measures the change; the second one
                // removes. A refused copy therefore leaves the surface as the earlier removals
                // left it. The negated test also refuses a NaN change.
                const double change = kv_srf_remove_knot(srf, dir, -1, 1, &err);
                if (err || !(change <= kv_tol_dist)) {
                    srf->node = srf->node0;
                    return false;
                }
                kv_srf_remove_knot(srf, dir, -1, 0, &err);
                if (err) {
                    srf->node = srf->node0;
                    return false;
                }
                // The node may be gone: find the run again from node0.
                nd = srf->node0;
                while (nd && cell(nd) != c) nd = step(nd);
                // m copies of the knot always stay, so the run can be found by its cell as long as
                // the row is whole.
                if (!nd) break;
            }
        }
        if (!nd) break;
        while (nd && cell(nd) == c) nd = step(nd);
    }
    srf->node = srf->node0;
    return true;
}

}  // namespace

// The steps depend on each other: knots, then homogeneous points, then the division by the
// weights, then the removal of excess knots, which needs the points, and last the form and class,
// which the removal can change. -2 stands for knots that decrease or a failed knot allocation, -3
// for an inner knot above the degree that cannot be removed.
int GK_ConvertNurbToKV_SPLINE(const GK_NURB* pNurb, KV_SPLINE** bs_addr)
{
    if (!bs_addr) {
        GK_ERROR("ILLEGAL INPUT: !bs_addr");
        return GK_ILLEGAL_INPUT;
    }
    *bs_addr = nullptr;
    if (!pNurb || !pNurb->knot || !pNurb->cv || pNurb->dim < 1 || pNurb->is_rat < 0 ||
        pNurb->is_rat > 1 || pNurb->order < 2 || pNurb->cv_count < pNurb->order) {
        GK_ERROR("ILLEGAL INPUT: !pNurb||!pNurb->knot||!pNurb->cv||pNurb->dim<1||pNurb->is_rat<0||"
                 "pNurb->is_rat>1 ||pNurb->order<2||pNurb->cv_count<pNurb->order");
        return GK_ILLEGAL_INPUT;
    }
    // A record has order + cv_count - 2 knots, and its domain runs from knot[order - 2] to
    // knot[cv_count - 1]. Order 3 with 4 control values has 5 knots and the domain knot[1] to
    // knot[3].
    if (!record_values_ok(pNurb->dim, pNurb->is_rat, pNurb->cv_count, pNurb->cv,
                          pNurb->order + pNurb->cv_count - 2, pNurb->knot, pNurb->order - 2,
                          pNurb->cv_count - 1))
        return GK_ILLEGAL_INPUT;
    // Order 4 with 7 control values becomes degree 3 with 4 spans, zero-length ones included.
    const int m = pNurb->order - 1, n = pNurb->cv_count - pNurb->order + 1;
    // -1 marks points stored multiplied by their weight, as the record has them;
    // kv_bs_to_euclidean changes this below.
    KV_SPLINE* bs = kv_bld_bs(pNurb->dim, nullptr, nullptr, 0, m, n, pNurb->is_rat ? -1 : 0, 0);
    if (!bs) return GK_OUT_OF_MEMORY;
    const int nk = pNurb->order + pNurb->cv_count - 2;
    KV_NODE* first = kv_bs_first_node(bs);
    if (!assign_knots(
            first, nk, pNurb->knot, [](KV_NODE* nd) { return nd->next; },
            [](KV_NODE* nd) -> double*& { return nd->t; }, kv_block_of(first))) {
        kv_delete(reinterpret_cast<KV_OB**>(&bs));
        return -2;
    }
    const int np = pNurb->dim + pNurb->is_rat;
    const double* src = pNurb->cv;
    // Control values start at node0; the nodes before it take part only with their knots.
    for (KV_NODE* nd = bs->node0; nd && nd->Pw; nd = nd->next, src += np)
        std::memcpy(nd->Pw, src, sizeof(double) * np);
    if (pNurb->is_rat) {
        negate_if_negative_weight(bs);
        kv_bs_to_euclidean(bs);
    } else {
        kv_bs_set_box(bs);
    }
    // This has to follow the loading of the points, as the removal measures how far the curve
    // would move.
    if (!reduce_spline_mults(bs)) {
        kv_delete(reinterpret_cast<KV_OB**>(&bs));
        return -3;
    }
    bs->form = kv_q_closed(bs, 1e-10, 1e-6);
    // Judged after the removal, since the number of spans may have dropped.
    if (bs->m == 1 && bs->n == 1 && bs->rat == 0)
        bs->ctype = KV_BS_LINE;
    else
        bs->ctype = kv_bs_is_bezier(bs) ? KV_BS_BEZIER : 0;
    bs->node = bs->node0;
    *bs_addr = bs;
    return 0;
}

// The same order of steps as for a spline, with the knots and the multiplicities handled once per
// direction. The result is owned by the caller, and a failure leaves *srf_addr null.
int GK_ConvertNurbSrfToKV_SURFACE(const GK_NURBSRF* s, KV_SURFACE** srf_addr)
{
    if (!srf_addr) {
        GK_ERROR("ILLEGAL INPUT: !srf_addr");
        return GK_ILLEGAL_INPUT;
    }
    *srf_addr = nullptr;
    if (!s || !s->knot[0] || !s->knot[1] || !s->cv || s->dim < 1 || s->is_rat < 0 ||
        s->is_rat > 1 || s->order[0] < 2 || s->order[1] < 2 || s->cv_count[0] < s->order[0] ||
        s->cv_count[1] < s->order[1]) {
        GK_ERROR("ILLEGAL INPUT: !pNurbSrf||!pNurbSrf->knot[0]||!pNurbSrf->knot[1]||!pNurbSrf->cv||"
                 "pNurbSrf->dim<1||pNurbSrf->is_rat<0||pNurbSrf->is_rat>1 ||pNurbSrf->order[0]<2||"
                 "pNurbSrf->order[1]<2||pNurbSrf->cv_count[0]<pNurbSrf->order[0]||"
                 "pNurbSrf->cv_count[1]<pNurbSrf->order[1]");
        return GK_ILLEGAL_INPUT;
    }
    const int count = s->cv_count[0] * s->cv_count[1];
    // The control values are checked once, with the u knots; the second call passes a count of 0
    // and looks at the v knots only.
    if (!record_values_ok(s->dim, s->is_rat, count, s->cv, s->order[0] + s->cv_count[0] - 2,
                          s->knot[0], s->order[0] - 2, s->cv_count[0] - 1) ||
        !record_values_ok(s->dim, s->is_rat, 0, s->cv, s->order[1] + s->cv_count[1] - 2, s->knot[1],
                          s->order[1] - 2, s->cv_count[1] - 1))
        return GK_ILLEGAL_INPUT;
    const int mu = s->order[0] - 1, mv = s->order[1] - 1;
    const int rat = s->is_rat ? -1 : 0;
    KV_SURFACE* srf =
        kv_bld_srf(s->dim, 0, mu, mv, s->cv_count[0] - mu, s->cv_count[1] - mv, rat, rat, 0, 0);
    if (!srf) return GK_OUT_OF_MEMORY;
    KV_SNODE* corner = srf_corner(srf);
    const int nku = s->order[0] + s->cv_count[0] - 2, nkv = s->order[1] + s->cv_count[1] - 2;
    // Only the row and the column through the corner get knots here; the rest of the net takes its
    // cells from them below.
    bool ok = assign_knots(
                  corner, nku, s->knot[0], [](KV_SNODE* nd) { return nd->unext; },
                  [](KV_SNODE* nd) -> double*& { return nd->u; }) &&
              assign_knots(
                  corner, nkv, s->knot[1], [](KV_SNODE* nd) { return nd->vnext; },
                  [](KV_SNODE* nd) -> double*& { return nd->v; });
    if (!ok) {
        kv_free_srf(&srf);
        return -2;
    }
    // Rows are visited from the corner upwards and along u, so a node's lower and left neighbours
    // already have their cells. The pointers are copied, not the values, so a whole column shares
    // one u cell and a whole row one v cell.
    for (KV_SNODE* row = corner; row; row = row->vnext)
        for (KV_SNODE* nd = row; nd; nd = nd->unext) {
            if (nd->vprev) nd->u = nd->vprev->u;
            if (nd->uprev) nd->v = nd->uprev->v;
        }
    const int np = s->dim + s->is_rat;
    const double* src = s->cv;
    // The record runs through v fastest. In a net of 3 by 4 the value at u index 1 and v index 2
    // is number 6.
    for (KV_SNODE* col = srf->node0; col && col->Pw; col = col->unext)
        for (KV_SNODE* nd = col; nd && nd->Pw; nd = nd->vnext, src += np)
            std::memcpy(nd->Pw, src, sizeof(double) * np);
    if (s->is_rat)
        kv_srf_to_euclidean(srf);
    else
        kv_srf_set_box(srf);
    // The removals need the points in place, and the poles and forms below are taken from the net
    // they leave.
    if (!reduce_srf_mults(srf, 0) || !reduce_srf_mults(srf, 1)) {
        kv_free_srf(&srf);
        return -3;
    }
    kv_srf_set_poles(srf);
    kv_srf_set_forms(srf);
    srf->node = srf->node0;
    *srf_addr = srf;
    return 0;
}

namespace {

// The knots of a node run: m - 1 back from node0, then K forward; the
// one-span Bezier and power types give m copies of each end.  K, or 0 for
// a missing node or knot or a knot below its predecessor.
template <class NODE, class STEP, class BACK, class CELL>
int read_knots(const NODE* node0, const NODE* noden, int m, int K, int type, STEP step, BACK back,
               CELL cell, double* knot)
{
    int nk = 0;
    // The range test relies on the power and Bezier types having consecutive values. Callers pass
    // a type only for a single span, where K = 2m, so the 2m knots written here fill their array
    // exactly.
    if (type >= KV_BS_POWER && type <= KV_BS_BEZIER01 && node0 && noden && cell(node0) &&
        cell(noden)) {
        // The 01 types run over 0 to 1 whatever their nodes hold.
        const bool unit = type == KV_BS_POWER01 || type == KV_BS_BEZIER01;
        for (int i = 0; i < m; ++i) knot[nk++] = unit ? 0.0 : *cell(node0);
        for (int i = 0; i < m; ++i) knot[nk++] = unit ? 1.0 : *cell(noden);
        return nk;
    }
    const NODE* nd = node0;
    // Falling off the start of the list leaves nd null, no knot is read and the result is 0.
    for (int i = 0; i < m - 1 && nd; ++i) nd = back(nd);
    for (; nd && nk < K; nd = step(nd)) {
        // A knot may equal its predecessor but not lie below it.
        if (!cell(nd) || (nk && *cell(nd) < knot[nk - 1])) return 0;
        knot[nk++] = *cell(nd);
    }
    return nk == K ? nk : 0;
}

// A new array of count doubles for *out; false (and *out null) when the
// heap fails.
bool new_array(size_t count, double** out)
{
    *out = static_cast<double*>(gk_alloc(sizeof(double) * (count ? count : 1)));
    return *out != nullptr;
}

}  // namespace

// The array is the caller's and goes back through gk_free. Degree 3 with 2 spans gives 7 knots. A
// result of 0 comes with *knots null whenever knots itself was given.
int GK_GetSplineKnotArray(const KV_SPLINE* bs, double** knots)
{
    if (!knots) return 0;
    *knots = nullptr;
    if (!bs || bs->m < 1 || bs->n < 1) return 0;
    const int m = bs->m, K = bs->n + 2 * m - 1;
    if (!new_array(static_cast<size_t>(K), knots)) return 0;
    const int nk = read_knots(
        bs->node0, bs->noden, m, K, bs->n == 1 ? bs->ctype : 0,
        [](const KV_NODE* x) { return x->next; }, [](const KV_NODE* x) { return x->prev; },
        [](const KV_NODE* x) { return x->t; }, *knots);
    if (nk == 0) {
        gk_free(*knots);
        *knots = nullptr;
    }
    return nk;
}

int GK_GetSplineCVArray(const KV_SPLINE* bs, double** cv)
{
    if (!cv) return 0;
    *cv = nullptr;
    if (!bs || bs->m < 1 || bs->n < 1 || bs->dim < 1) return 0;
    // One number more per point when there is a weight, for either way of storing it.
    const int count = bs->m + bs->n, np = bs->dim + (bs->rat != 0);
    if (!new_array(static_cast<size_t>(count) * np, cv)) return 0;
    int got = 0;
    for (const KV_NODE* nd = bs->node0; got < count; nd = nd->next, ++got) {
        // A list shorter than degree plus spans, or a node without a point, gives up the whole
        // array instead of returning a part.
        if (!nd || !nd->Pw) {
            gk_free(*cv);
            *cv = nullptr;
            return 0;
        }
        // The index is widened before the product, so a large net of values does not overflow an
        // int.
        double* dst = *cv + static_cast<size_t>(got) * np;
        std::memcpy(dst, nd->Pw, sizeof(double) * np);
        // Homogeneous out: w x, w y, w z, w.
        if (bs->rat == 1)
            for (int c = 0; c < bs->dim; ++c) dst[c] *= dst[bs->dim];
    }
    return got;
}

// dir 0 reads the u knots along the row through node0, dir 1 the v knots along the column; one
// line suffices, as all rows and columns share their knots.
int GK_GetSurfaceKnotArray(const KV_SURFACE* srf, int dir, double** knots)
{
    if (!knots) return 0;
    *knots = nullptr;
    if (!srf || (dir != 0 && dir != 1)) return 0;
    const int m = dir == 0 ? srf->mu : srf->mv, n = dir == 0 ? srf->nu : srf->nv;
    if (m < 1 || n < 1) return 0;
    const int K = n + 2 * m - 1;
    if (!new_array(static_cast<size_t>(K), knots)) return 0;
    const int nk = read_knots(
        srf->node0, srf->noden, m, K, n == 1 ? srf->stype : 0,
        [dir](const KV_SNODE* x) { return dir == 0 ? x->unext : x->vnext; },
        [dir](const KV_SNODE* x) { return dir == 0 ? x->uprev : x->vprev; },
        [dir](const KV_SNODE* x) { return dir == 0 ? x->u : x->v; }, *knots);
    if (nk == 0) {
        gk_free(*knots);
        *knots = nullptr;
    }
    return nk;
}

int GK_GetSurfaceCVArray(const KV_SURFACE* srf, int* counts, double** cv)
{
    if (!cv || !counts) return 0;
    *cv = nullptr;
    // Cleared before the checks, so a failure leaves 0 by 0 and never a stale size.
    counts[0] = counts[1] = 0;
    if (!srf || srf->mu < 1 || srf->nu < 1 || srf->mv < 1 || srf->nv < 1 || srf->dim < 1)
        return 0;
    const int cu = srf->mu + srf->nu, cw = srf->mv + srf->nv;
    // ratu decides the width and weighting, ratv only when ratu is 0.
    const int flag = srf->ratu ? srf->ratu : srf->ratv;
    const int np = srf->dim + (flag ? 1 : 0);
    if (!new_array(static_cast<size_t>(cu) * cw * np, cv)) return 0;
    int got = 0;
    const KV_SNODE* col = srf->node0;
    // u is the outer and v the inner step, the layout GK_ConvertNurbSrfToKV_SURFACE reads, so a
    // net goes out and back in the same order.
    for (int i = 0; i < cu; ++i, col = col->unext) {
        const KV_SNODE* nd = col;
        for (int j = 0; j < cw; ++j, nd = nd->vnext, ++got) {
            if (!nd || !nd->Pw) {
                gk_free(*cv);
                *cv = nullptr;
                return 0;
            }
            double* dst = *cv + static_cast<size_t>(got) * np;
            std::memcpy(dst, nd->Pw, sizeof(double) * np);
            // A positive flag means plain coordinates beside the weight, which are multiplied out
            // here; a negative one means they already are.
            if (flag > 0)
                for (int c = 0; c < srf->dim; ++c) dst[c] *= dst[srf->dim];
        }
        // Tested before the loop steps on, because a column missing too early would otherwise be
        // followed through a null pointer.
        if (!col->unext && i + 1 < cu) {
            gk_free(*cv);
            *cv = nullptr;
            return 0;
        }
    }
    counts[0] = cu;
    counts[1] = cw;
    return got;
}

int GK_ConvertKV_SPLINEToNurb(const KV_SPLINE* bs, GK_NURB* pNurb)
{
    if (!pNurb) {
        GK_ERROR("ILLEGAL INPUT: !pNurb");
        return GK_ILLEGAL_INPUT;
    }
    // Cleared first, so that after any failure the record holds no pointers that a caller might
    // free.
    std::memset(pNurb, 0, sizeof *pNurb);
    if (!bs) {
        GK_ERROR("ILLEGAL INPUT: !bs");
        return GK_ILLEGAL_INPUT;
    }
    if (bs->m < 1 || bs->n < 1 || bs->dim < 1) {
        GK_ERROR("ILLEGAL INPUT: bs->m < 1 || bs->n < 1 || bs->dim < 1");
        return GK_ILLEGAL_INPUT;
    }
    // A span held in power form exports its Bezier control points.
    if (bs->n == 1 && (bs->ctype == KV_BS_POWER || bs->ctype == KV_BS_POWER01)) {
        // The work is done on a copy, as the input is const. The copy is then typed as Bezier, so
        // the call below does not come back here.
        KV_SPLINE* bez = kv_bs_copy(const_cast<KV_SPLINE*>(bs), nullptr, nullptr);
        if (!bez) return -3;
        kv_pow_to_bez(bez);
        // The unit variant is kept, since read_knots takes the domain 0 to 1 from the type.
        bez->ctype = bs->ctype == KV_BS_POWER01 ? KV_BS_BEZIER01 : KV_BS_BEZIER;
        const int rc = GK_ConvertKV_SPLINEToNurb(bez, pNurb);
        kv_delete(reinterpret_cast<KV_OB**>(&bez));
        return rc;
    }
    const int m = bs->m, n = bs->n, K = n + 2 * m - 1;
    double* knot = nullptr;
    // A short count frees what was returned. The record is filled only once both arrays exist, and
    // then owns them.
    if (GK_GetSplineKnotArray(bs, &knot) != K) {
        gk_free(knot);
        return -2;
    }
    const int count = m + n;
    double* cv = nullptr;
    if (GK_GetSplineCVArray(bs, &cv) != count) {
        gk_free(cv);
        gk_free(knot);
        return -3;
    }
    pNurb->dim = bs->dim;
    pNurb->is_rat = bs->rat != 0;
    pNurb->order = m + 1;
    pNurb->cv_count = count;
    pNurb->cv = cv;
    pNurb->knot = knot;
    return 0;
}

// One span over 0 to 1: order 4 gets the knots 0, 0, 0, 1, 1, 1. There are no inner knots, so
// nothing has to be reduced, and all failures return -1.
int GK_ConvertBezierToKV_SPLINE(int dim, int is_rat, int order, const double* cv,
                                KV_SPLINE** bs_addr)
{
    if (!bs_addr) return -1;
    *bs_addr = nullptr;
    if (dim < 1 || order < 2 || !cv || is_rat < 0 || is_rat > 1) return -1;
    const int m = order - 1;
    std::vector<double> knot(2 * m);
    for (int i = 0; i < m; ++i) knot[m + i] = 1.0;
    // The domain here lies between the last 0 and the first 1, at indices m - 1 and m.
    if (!record_values_ok(dim, is_rat, order, cv, 2 * m, knot.data(), m - 1, m)) return -1;
    KV_SPLINE* bs = kv_bld_bs(dim, nullptr, nullptr, 0, m, 1, is_rat ? -1 : 0, 0);
    if (!bs) return -1;
    if (!assign_knots(
            kv_bs_first_node(bs), 2 * m, knot.data(), [](KV_NODE* nd) { return nd->next; },
            [](KV_NODE* nd) -> double*& { return nd->t; })) {
        kv_delete(reinterpret_cast<KV_OB**>(&bs));
        return -1;
    }
    const int np = dim + is_rat;
    const double* src = cv;
    for (KV_NODE* nd = bs->node0; nd && nd->Pw; nd = nd->next, src += np)
        std::memcpy(nd->Pw, src, sizeof(double) * np);
    if (is_rat) {
        negate_if_negative_weight(bs);
        kv_bs_to_euclidean(bs);
    } else {
        kv_bs_set_box(bs);
    }
    bs->form = kv_q_closed(bs, 1e-10, 1e-6);
    bs->node = bs->node0;
    *bs_addr = bs;
    return 0;
}

namespace {

int ob_to_nurb(KV_OB* ob, GK_NURB* pNurb)
{
    switch (ob->rec) {
    case KV_SPLINE_ID: return GK_ConvertKV_SPLINEToNurb(static_cast<KV_SPLINE*>(ob), pNurb);
    case KV_CURVE_ID:
    case KV_BOUNDARY_ID: {
        // A single component is exported as it is, without the detour of a conversion. It still
        // belongs to ob and is not deleted.
        if (kv_num_components(ob) == 1) {
            KV_OB* c = kv_get_component(ob, 0);
            if (!c) return GK_ILLEGAL_INPUT;
            return ob_to_nurb(c, pNurb);
        }
        KV_SPLINE* bs = nullptr;
        // Several components are joined into a temporary spline, which belongs to this function
        // and is deleted once its numbers are in the record.
        if (kv_convert_to_bs(ob, &bs) != 0 || !bs) return -3;
        const int rc = GK_ConvertKV_SPLINEToNurb(bs, pNurb);
        kv_delete(reinterpret_cast<KV_OB**>(&bs));
        return rc;
    }
    case KV_TEDGE_ID: {
        KV_TEDGE* te = static_cast<KV_TEDGE*>(ob);
        KV_OB* edge = kv_te_edge(te);
        if (!edge) return GK_ILLEGAL_INPUT;
        const int rc = ob_to_nurb(edge, pNurb);
        // The edge is exported in its own direction and the record turned afterwards, so the
        // shared edge stays unchanged. A failed export leaves nothing to turn.
        if (rc == 0 && te->revedge == 1) GK_ReverseNurb(pNurb);
        return rc;
    }
    default: return GK_ILLEGAL_INPUT;
    }
}

}  // namespace

int GK_ConvertKV_OBToNurb(KV_OB* ob, GK_NURB* pNurb)
{
    if (!pNurb) {
        GK_ERROR("ILLEGAL INPUT: !pNurb");
        return GK_ILLEGAL_INPUT;
    }
    std::memset(pNurb, 0, sizeof *pNurb);
    if (!ob) {
        GK_ERROR("ILLEGAL INPUT: !ob");
        return GK_ILLEGAL_INPUT;
    }
    // The check mode is off while temporaries are made, and restored to what it was. Nothing
    // returns between the two calls, so it is put back after a failed export too.
    const int was_on = kv_check_mode();
    if (was_on) kv_check_mode_off();
    const int rc = ob_to_nurb(ob, pNurb);
    if (was_on) kv_check_mode_on();
    return rc;
}

int GK_ConvertKV_SURFACEToNurbSrf(const KV_SURFACE* srf, GK_NURBSRF* pNurbSrf)
{
    if (!pNurbSrf) {
        GK_ERROR("ILLEGAL INPUT: !pNurbSrf");
        return GK_ILLEGAL_INPUT;
    }
    std::memset(pNurbSrf, 0, sizeof *pNurbSrf);
    if (!srf) {
        GK_ERROR("ILLEGAL INPUT: !srf");
        return GK_ILLEGAL_INPUT;
    }
    if (srf->mu < 1 || srf->nu < 1 || srf->mv < 1 || srf->nv < 1 || srf->dim < 1) {
        GK_ERROR("ILLEGAL INPUT: srf->mu < 1 || srf->nu < 1 || srf->mv < 1 || srf->nv < 1 || "
                 "srf->dim < 1");
        return GK_ILLEGAL_INPUT;
    }
    double* ku = nullptr;
    double* kv = nullptr;
    // When the u knots fail the v knots are not read and kv stays null. Both counts must match
    // exactly, or the arrays would not fit the orders and sizes written below.
    if (GK_GetSurfaceKnotArray(srf, 0, &ku) != srf->nu + 2 * srf->mu - 1 ||
        GK_GetSurfaceKnotArray(srf, 1, &kv) != srf->nv + 2 * srf->mv - 1) {
        gk_free(ku);
        gk_free(kv);
        return -2;
    }
    const int cu = srf->mu + srf->nu, cv = srf->mv + srf->nv;
    int counts[2] = {0, 0};
    double* pts = nullptr;
    // The total and both counts are compared, so a net of the same size but other proportions is
    // not taken.
    if (GK_GetSurfaceCVArray(srf, counts, &pts) != cu * cv || counts[0] != cu || counts[1] != cv) {
        gk_free(pts);
        gk_free(ku);
        gk_free(kv);
        return -3;
    }
    pNurbSrf->dim = srf->dim;
    // Either direction being rational makes the record so, which matches the point width chosen in
    // GK_GetSurfaceCVArray.
    pNurbSrf->is_rat = srf->ratu || srf->ratv;
    pNurbSrf->order[0] = srf->mu + 1;
    pNurbSrf->order[1] = srf->mv + 1;
    pNurbSrf->cv_count[0] = cu;
    pNurbSrf->cv_count[1] = cv;
    pNurbSrf->knot[0] = ku;
    pNurbSrf->knot[1] = kv;
    pNurbSrf->cv = pts;
    return 0;
}

namespace {

bool all_finite(const double* v, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// A new record holding the given arrays, or null (the arrays freed).
GK_NURB* new_nurb_record(const GK_NURB& fill)
{
    // The arrays pass to this function with the call: into the record, or freed when it cannot be
    // made, so the caller must not free them afterwards.
    GK_NURB* rec = static_cast<GK_NURB*>(malloc(sizeof(GK_NURB)));
    if (!rec) {
        free(fill.cv);
        free(fill.knot);
        return nullptr;
    }
    *rec = fill;
    return rec;
}

}  // namespace

// Checks the input, makes a line straight away for two points without tangents, and otherwise fits
// a spline and exports it. Input errors give GK_ILLEGAL_INPUT, failures after that -1, and
// *nurb_addr stays null in both cases.
int GK_ConvertPointsToNurb(int dim, int point_count, const double* points, double tolerance,
                           int is_closed, const double* start_tangent, const double* end_tangent,
                           int parametrisation, GK_NURB** nurb_addr)
{
    if (!nurb_addr) {
        GK_ERROR("ILLEGAL INPUT: !nurb_addr");
        return GK_ILLEGAL_INPUT;
    }
    *nurb_addr = nullptr;
    if (point_count < 2) {
        GK_ERROR("ILLEGAL INPUT: point_count < 2");
        return GK_ILLEGAL_INPUT;
    }
    // Going to a second point and straight back encloses nothing.
    if (is_closed && point_count == 2) {
        GK_ERROR("ILLEGAL INPUT: is_closed && point_count == 2");
        return GK_ILLEGAL_INPUT;
    }
    if (!points || dim < 1) {
        GK_ERROR("ILLEGAL INPUT: !points || dim < 1");
        return GK_ILLEGAL_INPUT;
    }
    const size_t nd = static_cast<size_t>(point_count) * dim;
    if (!all_finite(points, nd) || !std::isfinite(tolerance) ||
        (start_tangent && !all_finite(start_tangent, dim)) ||
        (end_tangent && !all_finite(end_tangent, dim))) {
        GK_ERROR("ILLEGAL INPUT: a point, tangent or the tolerance is not finite");
        return GK_ILLEGAL_INPUT;
    }
    // The line's domain is as long as the line: (0,0) and (3,4) give order 2 with the knots 0 and
    // 5. The tolerance plays no part, as the ends are met exactly.
    if (!is_closed && point_count == 2 && !start_tangent && !end_tangent) {
        const double d = GK_Distance(dim, points, points + dim);
        // Two coincident points bound no curve: a zero domain is no record.
        if (!(d > 0.0)) return -1;
        double* cv = static_cast<double*>(malloc(sizeof(double) * 2 * dim));
        double* knot = static_cast<double*>(malloc(sizeof(double) * 2));
        if (!cv || !knot) {
            free(cv);
            free(knot);
            return -1;
        }
        std::memcpy(cv, points, sizeof(double) * 2 * dim);
        knot[0] = 0.0;
        knot[1] = d;
        *nurb_addr = new_nurb_record({dim, 0, 2, 2, cv, knot});
        return *nurb_addr ? 0 : -1;
    }
    // A closed curve returns to its first point.
    std::vector<double> pts(points, points + nd);
    // The first point is taken from the caller's array and not from pts, whose storage may move
    // during the insertion.
    if (is_closed) pts.insert(pts.end(), points, points + dim);
    KV_CP_LIST* list = nullptr;
    if (kv_cp_list_from_array(dim, static_cast<int>(pts.size() / dim), pts.data(), &list) != 0)
        return -1;
    // The caller's 1 and 2 become 0 and 2 for the fit, and any other value becomes 1.
    const int param = parametrisation == 1 ? 0 : parametrisation == 2 ? 2 : 1;
    int err = 0;
    // An open curve, or a closed one with an end tangent, goes through the fit with end
    // conditions, where 2 announces a given tangent and 1 none. The other closed curves take the
    // periodic fit, which has no tangents.
    KV_SPLINE* bs = !is_closed || end_tangent
                        ? kv_bs_fit_pts(list, tolerance, start_tangent, start_tangent ? 2 : 1,
                                        end_tangent, end_tangent ? 2 : 1, param, &err)
                        : kv_bs_fit_pts_per(list, tolerance, param, &err);
    kv_cp_list_free(&list);
    if (!bs) return -1;
    GK_NURB rec;
    // The export copies the numbers into arrays of its own, so the spline can be deleted at once,
    // whether it succeeded or not.
    const int rc = GK_ConvertKV_SPLINEToNurb(bs, &rec);
    kv_delete(reinterpret_cast<KV_OB**>(&bs));
    if (rc != 0) return -1;
    *nurb_addr = new_nurb_record(rec);
    return *nurb_addr ? 0 : -1;
}
