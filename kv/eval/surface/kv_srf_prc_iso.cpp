// kv_srf_prc_iso.cpp: iso-curves of procedural surfaces.
#include "kv/eval/surface/kv_srf_prc_iso.h"

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"

// Builds a curve along a parameter line of a procedural surface and evaluates it through the
// surface's own procedure. The curve carries a record holding the direction, the fixed value and
// the surface; the evaluator reads these on each call and swaps the arguments to suit. The record
// must be filled and attached before the control points are moved onto the curve, since evaluation
// finds it through the curve's property list.
KV_SPLINE* kv_srf_prc_iso_crv(KV_SURFACE* srf, KV_SPLINE* bs, int dir, double value)
{
    KV_SRF_PRC* r =
        srf ? static_cast<KV_SRF_PRC*>(kv_prop_get(&srf->props, KV_PROP_SRF_PRC)) : nullptr;
    if (!r) return nullptr;
    if (r->methods && r->methods->iso_curve) return r->methods->iso_curve(srf, bs, dir, value);
    if (bs) kv_prop_free_all(&bs->props);
    const bool made = bs == nullptr;
    KV_SPLINE* crv = kv_srf_iso_bs(dir ? 1 : 0, value, srf, bs);
    if (!crv) return nullptr;
    auto* data = static_cast<KV_SRF_ISO_DATA*>(kv_alloc_zero(1, sizeof(KV_SRF_ISO_DATA)));
    KV_BS_PRC* rec =
        data ? kv_bld_bs_prc(crv, 0.0, 1, nullptr, data, kv_srf_iso_prc_eval, kv_srf_iso_prc_free)
             : nullptr;
    bool ok = rec != nullptr;
    if (ok) {
        data->dir = dir ? 1 : 0;
        data->value = value;
        data->srf = srf;
        ok = kv_prop_set(&crv->props, rec, KV_PROP_BS_PRC, static_cast<int>(sizeof(KV_BS_PRC)),
                         1) == 1;
        // Once the record exists it owns data, so data is freed directly only in the branch where
        // no record was built.
        if (!ok) kv_bs_prc_free(&rec);  // releases the data too
    } else {
        kv_free(&data, sizeof(KV_SRF_ISO_DATA));
    }
    if (!ok) {
        // A bs passed in is not deleted, but it has already lost its property list and been
        // refilled.
        if (made) {
            KV_OB* ob = crv;
            kv_delete(&ob);
        }
        return nullptr;
    }
    kv_bs_prc_pts_at_knots(crv);
    kv_bs_set_box(crv);
    return crv;
}

int kv_srf_iso_prc_eval(double t, int d, KV_SPLINE* bs, double** out)
{
    KV_BS_PRC* r = bs ? static_cast<KV_BS_PRC*>(kv_prop_get(&bs->props, KV_PROP_BS_PRC)) : nullptr;
    if (!r || !r->data) return 2;
    const KV_SRF_ISO_DATA* data = static_cast<const KV_SRF_ISO_DATA*>(r->data);
    KV_SURFACE* srf = data->srf;
    KV_SRF_PRC* sr =
        srf ? static_cast<KV_SRF_PRC*>(kv_prop_get(&srf->props, KV_PROP_SRF_PRC)) : nullptr;
    if (!sr || !sr->methods || !sr->methods->eval) return 1;
    // The derivative order d goes to the running parameter and 0 to the fixed one, so the output
    // holds derivatives along the curve.
    const int rc = data->dir == 1 ? sr->methods->eval(t, data->value, d, 0, srf, out)
                                  : sr->methods->eval(data->value, t, 0, d, srf, out);
    // The surface procedure reports success as a positive value, whereas this evaluator reports it
    // as 0.
    return rc > 0 ? 0 : 1;
}

void kv_srf_iso_prc_free(KV_BS_PRC* record)
{
    if (record) kv_free(&record->data, sizeof(KV_SRF_ISO_DATA));
}
