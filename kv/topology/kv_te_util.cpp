// kv_te_util.cpp: curve helpers for the trimmed-edge surgery.
#include "kv/topology/kv_te_util.h"

#include <cmath>

#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

void kv_te_crv_negate(KV_OB* crv)
{
    switch (kv_type(crv)) {
    case KV_SPLINE_ID: kv_bs_reverse(static_cast<KV_SPLINE*>(crv)); break;
    case KV_CURVE_ID: {
        auto* c = static_cast<KV_CURVE*>(crv);
        kv_crv_reverse_ring(c);
        // The reversal changes which member comes first, so the current member is set to the new
        // bs0.
        c->bs = c->bs0;
        break;
    }
    default: return;
    }
    kv_update_box(crv);
}

void kv_te_crv_reparam(KV_OB* crv, double a, double b)
{
    switch (kv_type(crv)) {
    case KV_SPLINE_ID: kv_bs_reparam(static_cast<KV_SPLINE*>(crv), a, b); break;
    case KV_CURVE_ID: kv_crv_reparam(static_cast<KV_CURVE*>(crv), a, b); break;
    default: break;
    }
}

double* kv_te_crv_end_cp(KV_OB* crv, int which, int* dim, KV_SPLINE** member)
{
    // The members form a closed ring, so the last one is found as the one before bs0. The pointer
    // returned leads into the spline itself: writing through it moves the curve, and the boxes are
    // then the caller's to refresh.
    KV_SPLINE* bs = nullptr;
    if (kv_type(crv) == KV_SPLINE_ID)
        bs = static_cast<KV_SPLINE*>(crv);
    else if (kv_type(crv) == KV_CURVE_ID && static_cast<KV_CURVE*>(crv)->bs0)
        bs = which ? static_cast<KV_CURVE*>(crv)->bs0->prev : static_cast<KV_CURVE*>(crv)->bs0;
    if (!bs || !bs->node0) return nullptr;
    if (dim) *dim = bs->dim;
    if (member) *member = bs;
    return which ? kv_bs_last_cp(bs) : bs->node0->Pw;
}

int kv_te_crv_set_end(KV_OB* crv, int which, const double* P)
{
    int dim = 0;
    KV_SPLINE* bs = nullptr;
    double* cp = kv_te_crv_end_cp(crv, which, &dim, &bs);
    if (!cp) return -1;
    // A negative rat marks homogeneous storage, where coordinates are kept multiplied by the
    // weight: P = (1, 3, 0) with weight 2 is stored as (2, 6, 0).
    const double w = bs->rat < 0 ? cp[dim] : 1.0;
    for (int i = 0; i < dim; ++i) cp[i] = P[i] * w;
    // Properties kept with the spline may not fit the moved control point, so they are dropped.
    kv_prop_free_all(&bs->props);
    kv_update_box(bs);
    if (crv != bs) kv_update_box(crv);
    return 0;
}

int kv_te_crv_end_pt(KV_OB* crv, int which, double* P)
{
    double d[2];
    if (kv_domain(crv, d) != 0) return -1;
    // The end is evaluated from the left, which stays on the last span of the domain.
    const int r = which ? kv_eval1_0_left(d[1], crv, P) : kv_eval1_0(d[0], crv, P);
    return r < 0 ? -1 : 0;
}

double kv_te_dist3(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}
