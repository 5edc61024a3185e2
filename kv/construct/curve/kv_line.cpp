// kv_line.cpp: lines, polylines and empty curves.
#include "kv/construct/curve/kv_line.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/kv_frame.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Builds straight lines and polylines as degree-1 splines, and the curve objects that hold them.
// The spline builders check their input and return null when it cannot make a valid line.
// curve_of_line then wraps a finished spline in a curve from kv_crv_new, so a null spline passes
// through as a null curve. The two entry points, kv_line and kv_polyline, turn null results into
// error codes and hand the finished object to kv_frame_check last.
bool finite_point(const double* P, int d)
{
    for (int c = 0; c < d; ++c)
        if (!std::isfinite(P[c])) return false;
    return true;
}

KV_SPLINE* line_spline(double t0, double t1, const double* P0, const double* P1, int d)
{
    if (!P0 || !P1 || d < 1 || d > KV_MAX_STREAM_DIM) return nullptr;
    if (!std::isfinite(t0) || !std::isfinite(t1) || !finite_point(P0, d) || !finite_point(P1, d))
        return nullptr;
    KV_SPLINE* bs = kv_bld_bs_knots(d, nullptr, nullptr, KV_BS_LINE, 1, 1, 0, 0, 1);
    if (!bs) return nullptr;
    for (int c = 0; c < d; ++c) {
        // The line is not rational, so the end points go in as they are, with no weight to
        // multiply by.
        bs->node0->Pw[c] = P0[c];
        bs->noden->Pw[c] = P1[c];
    }
    *bs->node0->t = t0;
    *bs->noden->t = t1;
    bs->node = bs->node0;
    bs->form = 0;
    kv_bs_set_box(bs);
    return bs;
}

// The curve takes the spline over as its only member.
KV_CURVE* curve_of_line(KV_SPLINE* bs)
{
    if (!bs) return nullptr;
    KV_CURVE* crv = kv_crv_new(bs->dim);
    if (!crv) {
        // The spline belongs to this function from the call on, failure included, so callers can
        // nest a builder call in the argument without leaking it.
        kv_bs_free(&bs);
        return nullptr;
    }
    // A curve keeps its splines in a closed ring; a single member has to point at itself both
    // ways.
    bs->next = bs->prev = bs;
    crv->bs0 = crv->bs = bs;
    crv->nbs = 1;
    // A box whose max lies below its min is empty; the curve then keeps the box kv_crv_new gave
    // it.
    if (bs->box && !(bs->box->max[0] < bs->box->min[0])) kv_box_copy(bs->box, crv->box, crv->dim);
    kv_crv_set_form(crv);
    return crv;
}

}  // namespace

KV_SPLINE* kv_bs_line(const double* P0, const double* P1, int d)
{
    if (!P0 || !P1 || d < 1) return nullptr;
    const double length = kv_v_dist(P0, P1, d);
    // NaN or overflowing coordinates make no length at all.
    if (!(length >= kv_tol_dist) || !std::isfinite(length)) return nullptr;
    // The parameter is the distance from P0: a line from (0,0,0) to (3,4,0) runs over [0, 5].
    return line_spline(0.0, length, P0, P1, d);
}

KV_CURVE* kv_crv_line(const double* P0, const double* P1, int d)
{
    return curve_of_line(kv_bs_line(P0, P1, d));
}

KV_SPLINE* kv_bs_line_t(double t0, double t1, const double* P0, const double* P1, int d)
{
    return line_spline(t0, t1, P0, P1, d);
}

KV_CURVE* kv_crv_line_t(double t0, double t1, const double* P0, const double* P1, int d)
{
    // The limit is the square of 1e-6. The negated comparison also turns away NaN distances.
    if (!P0 || !P1 || d < 1 || !(kv_v_dist2(P0, P1, d) > 1e-12)) return nullptr;
    return curve_of_line(kv_bs_line_t(t0, t1, P0, P1, d));
}

KV_SPLINE* kv_bs_polyline(KV_CP_LIST* list)
{
    if (!list || list->n < 2 || list->dim < 1 || !list->cp1) return nullptr;
    const int N = list->n, d = list->dim;
    KV_CPOINT* p = list->cp1;
    // All points are checked before anything is allocated. One pair too close together refuses the
    // whole polyline, since no point is dropped here; kv_polyline removes duplicates beforehand
    // for that reason.
    for (int i = 0; i < N; ++i, p = p->next) {
        if (!p || !p->P || !finite_point(p->P, d)) return nullptr;
        if (i > 0 && !(kv_v_dist2(p->prev->P, p->P, d) > 1e-12)) return nullptr;
    }
    // N points give N - 1 spans, so four points make three.
    KV_SPLINE* bs =
        kv_bld_bs(d, nullptr, nullptr, N == 2 ? KV_BS_LINE : KV_BS_GENERAL, 1, N - 1, 0, 0);
    if (!bs) return nullptr;
    double t = 0.0;
    p = list->cp1;
    KV_NODE* x = bs->node0;
    for (int i = 0; i < N; ++i, p = p->next, x = x->next) {
        if (i > 0) {
            const double step = kv_v_dist(p->prev->P, p->P, d);
            // Knots are summed chord lengths: points at 0, 3 and 7 on an axis get knots 0, 3 and
            // 7. The floor keeps them increasing should the distance round to just under the limit
            // tested above.
            t += step < 1e-6 ? 1e-6 : step;
        }
        for (int c = 0; c < d; ++c) x->Pw[c] = p->P[c];
        x->t = kv_node_new_knot_in(kv_block_of(x), t);
        if (!x->t) {
            kv_bs_free(&bs);
            return nullptr;
        }
    }
    bs->node = bs->node0;
    kv_bs_set_box(bs);
    kv_bs_set_form(bs);
    return bs;
}

KV_CURVE* kv_crv_polyline(KV_CP_LIST* list)
{
    return list ? curve_of_line(kv_bs_polyline(list)) : nullptr;
}

int kv_polyline(int N, const double* pts, KV_CURVE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (N < 1 || !pts) return -2;
    KV_CP_LIST* list = nullptr;
    if (kv_cp_list_from_array(3, N, pts, &list) != 0 || !list) return -3;
    kv_cp_list_remove_dups(list);
    int result = 0;
    // Counted after the removal: three equal points leave one, which is no curve.
    if (list->n < 2) {
        result = -4;
    } else {
        KV_CURVE* crv = kv_crv_polyline(list);
        if (!crv) {
            result = -5;
        } else {
            KV_OB* ob = crv;
            // The check may delete the object, so *out is taken from ob afterwards and not from
            // crv.
            result = kv_frame_check(&ob);
            *out = static_cast<KV_CURVE*>(ob);
        }
    }
    // The spline holds copies of the coordinates, so the list can go on success and failure alike.
    kv_cp_list_free(&list);
    return result;
}

int kv_line(const double* P0, const double* P1, KV_SPLINE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!P0 || !P1) return -2;
    KV_SPLINE* bs = kv_bs_line(P0, P1, 3);
    if (!bs) return -3;
    KV_OB* ob = bs;
    const int result = kv_frame_check(&ob);
    *out = static_cast<KV_SPLINE*>(ob);
    return result;
}

KV_CURVE* kv_crv_new(int d)
{
    if (d < 1) return nullptr;
    KV_CURVE* crv = static_cast<KV_CURVE*>(kv_new(KV_CURVE_ID));
    if (!crv) return nullptr;
    crv->dim = d;
    crv->form = 0;
    crv->box = kv_bld_mmbox(d);
    if (!crv->box) {
        kv_crv_free(&crv);
        return nullptr;
    }
    return crv;
}

void kv_crv_free(KV_CURVE** crv)
{
    if (!crv || !*crv) return;
    KV_OB* ob = *crv;
    kv_delete(&ob);
    *crv = nullptr;
}

int kv_set_box(KV_OB* ob)
{
    if (!ob || !kv_is_a(ob->rec, KV_GOB_ID)) return -1;
    // The update's own outcome is not read; success is judged by whether the object has a box
    // afterwards.
    kv_update_box(ob);
    return kv_obj_box(ob) ? 0 : -1;
}
