// kv_srf_setup.cpp: box, pole flags, closed flags and plane type of a
// surface, refreshed after its control net changed.
#include "kv/object/surface/kv_srf_setup.h"

#include "kv/construct/surface/kv_srf_query.h"
#include "kv/construct/kv_vtol.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"

// Recomputes the box over the whole control net by following the row and column links, and
// releases the surface's props even when no box can be allocated. If no node holds a point, the
// box keeps its former values.
void kv_srf_set_box(KV_SURFACE* srf)
{
    if (!srf || srf->dim < 1) return;
    if (!srf->box) srf->box = kv_bld_mmbox(srf->dim);
    kv_prop_free_all(&srf->props);
    if (!srf->box) return;
    // Homogeneous points are boxed by their Euclidean positions.
    const bool homogeneous = srf->ratu == -1 || srf->ratv == -1;
    bool first = true;
    for (KV_SNODE* row = srf->node0; row; row = row->vnext) {
        for (KV_SNODE* x = row; x; x = x->unext) {
            if (!x->Pw) continue;
            // A zero weight cannot be divided by, so such a point is taken with its raw
            // coordinates.
            const double w = homogeneous && x->Pw[srf->dim] != 0.0 ? x->Pw[srf->dim] : 1.0;
            for (int c = 0; c < srf->dim; ++c) {
                const double v = x->Pw[c] / w;
                // The first point overwrites the box, so limits from an earlier net cannot survive
                // into the new one.
                if (first || v < srf->box->min[c]) srf->box->min[c] = v;
                if (first || v > srf->box->max[c]) srf->box->max[c] = v;
            }
            first = false;
        }
    }
}

int kv_srf_set_poles(KV_SURFACE* srf)
{
    if (!srf) return -1;
    srf->poleu = srf->polev = 0;
    const int s0 = kv_srf_edge_singular(srf, 0), s1 = kv_srf_edge_singular(srf, 1);
    const int s2 = kv_srf_edge_singular(srf, 2), s3 = kv_srf_edge_singular(srf, 3);
    // Each flag packs two opposite sides, the far one counting double. With s1 = 1 and s3 = 1,
    // poleu is 3; with s1 alone it is 2.
    srf->poleu = 2 * s1 + s3;
    srf->polev = 2 * s2 + s0;
    return 0;
}

// Sets stype and returns 1 when an unclassified bilinear patch in three dimensions has its four
// corners in one plane; otherwise returns 0 and leaves stype alone.
int kv_srf_classify_plane(KV_SURFACE* srf)
{
    if (!srf || srf->stype != 0 || srf->mu != 1 || srf->mv != 1 || srf->nu != 1 || srf->nv != 1)
        return 0;
    if (srf->ratu || srf->ratv || srf->formu || srf->formv || srf->dim != 3 || !srf->node0)
        return 0;
    KV_SNODE* n00 = srf->node0;
    KV_SNODE* n10 = n00->unext;
    KV_SNODE* n01 = n00->vnext;
    KV_SNODE* n11 = n10 ? n10->vnext : nullptr;
    if (!n10 || !n01 || !n11 || !n00->Pw || !n10->Pw || !n01->Pw || !n11->Pw) return 0;
    // The corners are passed in order around the patch, with n11 before n01, not row by row.
    if (!kv_4pts_coplanar(n00->Pw, n10->Pw, n11->Pw, n01->Pw)) return 0;
    srf->stype = kv_srf_is_parallelogram(srf) ? 1 : 21;
    return 1;
}

// Decides whether each direction is closed, then tries the plane test. The result is that of the
// plane test, not whether a form changed.
int kv_srf_set_forms(KV_SURFACE* srf)
{
    if (!srf || srf->dim != 3 || !srf->node0 || !srf->noden) return 0;
    if (srf->formu == 2 && srf->formv == 2) return 0;
    if (!srf->node0->u || !srf->node0->v || !srf->noden->u || !srf->noden->v) return 0;
    const int old_u = srf->formu, old_v = srf->formv;
    // The current node is moved to the first one for the evaluations and put back before
    // returning, so a caller walking the patches does not lose its place.
    KV_SNODE* cursor = srf->node;
    srf->node = srf->node0;
    srf->formu = srf->formv = 0;
    const double u0 = *srf->node0->u, v0 = *srf->node0->v;
    const double u1 = *srf->noden->u, v1 = *srf->noden->v;
    const double um = 0.5 * (u0 + u1), vm = 0.5 * (v0 + v1);
    auto meet = [srf](double ua, double va, double ub, double vb) {
        double p[3], q[3];
        // A failed evaluation counts as sides that do not meet, which leaves the direction open.
        if (kv_eval2_0(ua, va, srf, p) < 0 || kv_eval2_0(ub, vb, srf, q) < 0) return false;
        double d2 = 0.0;
        for (int c = 0; c < 3; ++c) d2 += (p[c] - q[c]) * (p[c] - q[c]);
        return d2 <= kv_tol_tiny;
    };
    // A periodic direction stays periodic, in v as in u: the closed test
    // cannot improve on it.  Otherwise each direction is closed exactly when
    // its sides meet, whatever the flag said before (a builder may have
    // copied it from a closed curve the surface no longer follows).
    int fu = old_u;
    if (old_u < 2) {
        fu = 0;
        // The two sides are compared at both ends and in the middle. For u in [0, 1] and v in [0,
        // 2], the points at u = 0 and u = 1 must meet at v = 0, 2 and 1.
        if (meet(u0, v0, u1, v0) && meet(u0, v1, u1, v1) && meet(u0, vm, u1, vm)) fu = 1;
    }
    int fv = old_v;
    if (old_v < 2) {
        fv = 0;
        if (meet(u0, v0, u0, v1) && meet(u1, v0, u1, v1) && meet(um, v0, um, v1)) fv = 1;
    }
    srf->formu = fu;
    srf->formv = fv;
    // This has to follow the form flags, because a surface closed in either direction is refused
    // as a plane.
    const int result = kv_srf_classify_plane(srf);
    srf->node = cursor;
    return result;
}

// Boxes the (mu + 1) by (mv + 1) control points starting at the current node. A null box is
// replaced by a new one that the caller then owns; null comes back if that fails.
KV_BOX* kv_srf_patch_box(KV_SURFACE* srf, KV_BOX* box)
{
    if (!srf || srf->dim < 1 || !srf->node) return box;
    if (!box) box = kv_bld_mmbox(srf->dim);
    if (!box) return nullptr;
    const bool homogeneous = srf->ratu == -1 || srf->ratv == -1;
    bool first = true;
    KV_SNODE* row = srf->node;
    for (int j = 0; j <= srf->mv && row; ++j, row = row->vnext) {
        KV_SNODE* x = row;
        for (int i = 0; i <= srf->mu && x; ++i, x = x->unext) {
            if (!x->Pw) continue;
            const double w = homogeneous && x->Pw[srf->dim] != 0.0 ? x->Pw[srf->dim] : 1.0;
            for (int c = 0; c < srf->dim; ++c) {
                const double v = x->Pw[c] / w;
                if (first || v < box->min[c]) box->min[c] = v;
                if (first || v > box->max[c]) box->max[c] = v;
            }
            first = false;
        }
    }
    return box;
}

// Pulls a side whose neighbouring control points lie within tol onto their average, making it an
// exact pole. Returns the number of the last side collapsed plus 1, or 0 for none.
int kv_srf_snap_poles(KV_SURFACE* srf, double tol)
{
    if (!srf || !srf->node0 || srf->dim < 1) return 0;
    const int dim = srf->dim;
    KV_SNODE* end_u = srf->node0;
    while (end_u->unext) end_u = end_u->unext;
    KV_SNODE* end_v = srf->node0;
    while (end_v->vnext) end_v = end_v->vnext;
    struct Side {
        int number;
        KV_SNODE* start;
        bool along_u;
    };
    // The order decides the result when several sides collapse: with sides 3 and 1 it is 2, since
    // side 1 comes later.
    const Side sides[] = {
        {0, srf->node0, true}, {3, srf->node0, false}, {1, end_u, false}, {2, end_v, true}};
    KV_SCRATCH<16> buf(static_cast<size_t>(dim));
    double* sum = buf.data();
    if (!sum) return 0;
    int result = 0;
    for (const Side& side : sides) {
        for (int c = 0; c < dim; ++c) sum[c] = 0.0;
        int count = 0;
        bool all = true;
        const double* prev = nullptr;
        for (KV_SNODE* x = side.start; x; x = side.along_u ? x->unext : x->vnext) {
            if (!x->Pw || (prev && !kv_v_same_dist(prev, x->Pw, tol, dim))) {
                all = false;
                break;
            }
            for (int c = 0; c < dim; ++c) sum[c] += x->Pw[c];
            ++count;
            prev = x->Pw;
        }
        if (!all || count == 0) continue;
        // Moving the points in a second pass leaves a side untouched if it fails halfway. Values
        // 0.9, 1.0 and 1.1 with a tol of 0.2 become 1.0.
        for (KV_SNODE* x = side.start; x; x = side.along_u ? x->unext : x->vnext)
            for (int c = 0; c < dim; ++c) x->Pw[c] = sum[c] / count;
        result = side.number + 1;
    }
    if (result) {
        kv_srf_set_box(srf);
        kv_srf_set_forms(srf);
        kv_srf_set_poles(srf);
    }
    return result;
}
