// kv_cp_map.cpp: control-point and box-corner maps.
#include "kv/eval/surface/kv_cp_map.h"

#include "kv/eval/numeric/kv_mat.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/surface/kv_srf_setup.h"

// Moves a control net, or the corners of a box, in place through a callback. The net walk divides
// out the weight, passes a temporary 3-vector to the callback and multiplies the weight back in
// before it settles the box. The matrix transform is that same walk with kv_pt_xform_cb as
// callback and no box function, so the box is rebuilt from the moved points.
int kv_srf_map_cps(KV_SURFACE* srf, KV_MAP_FN fn, void* data, KV_MAP_FN box_fn)
{
    if (!srf || !fn) return 0;
    kv_prop_free_all(&srf->props);
    const int dim = srf->dim;
    const int k = dim < 3 ? dim : 3;
    // Homogeneous points (w x, w) are mapped by their Euclidean position.
    const bool homogeneous = srf->ratu == -1 || srf->ratv == -1;
    KV_SNODE* row = srf->node0;
    for (int j = 0; j < srf->mv + srf->nv && row; ++j, row = row->vnext) {
        KV_SNODE* x = row;
        for (int i = 0; i < srf->mu + srf->nu && x; ++i, x = x->unext) {
            if (!x->Pw) continue;
            // A weight of 0 is replaced by 1 so that the division is defined. A stored x of 6 with
            // weight 2 reaches fn as 3, and an answer of 5 goes back as 10.
            const double w = homogeneous && x->Pw[dim] != 0.0 ? x->Pw[dim] : 1.0;
            double p[3] = {0.0, 0.0, 0.0};
            for (int c = 0; c < k; ++c) p[c] = x->Pw[c] / w;
            fn(p, data);
            for (int c = 0; c < k; ++c) x->Pw[c] = p[c] * w;
        }
    }
    if (!box_fn || box_fn == fn) {
        kv_srf_set_box(srf);
        return 0;
    }
    return srf->box ? box_fn(srf->box, data) : 0;
}

int kv_box_apply(KV_BOX* box, KV_MAP_FN fn, void* data)
{
    if (!box || !fn) return 0;
    fn(box->max, data);
    return fn(box->min, data);
}

void kv_srf_xform_cps(KV_SURFACE* srf, double** rows)
{
    if (!srf || !rows || srf->dim < 1 || srf->dim > 3) return;
    KV_XFORM_DATA d = {srf->dim, rows};
    kv_srf_map_cps(srf, kv_pt_xform_cb, &d, nullptr);
}

int kv_pt_xform_cb(void* point, void* data)
{
    const KV_XFORM_DATA* d = static_cast<const KV_XFORM_DATA*>(data);
    if (!point || !d || !d->rows || d->n < 1) return 0;
    double* x = static_cast<double*>(point);
    // A weight of 0 leaves the undivided product in x.
    kv_mat_xform_pt(d->rows, x, x, d->n, d->n);
    return 0;
}
