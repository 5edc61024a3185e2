// kv_small_bld.cpp: small object builders of the evaluation layer.
#include "kv/eval/kv_small_bld.h"

#include "kv/object/kv_alloc.h"
#include "kv/object/kv_ob.h"

// Wraps a coordinate array in a new point object: the point keeps the caller's pointer itself, or
// a zeroed array when none is given, and a failed call leaves the caller's array alone.
KV_POINT* kv_bld_point(int n, double* coords)
{
    if (n < 0) n = 0;
    if (coords && n == 0) return nullptr;
    KV_POINT* pt = static_cast<KV_POINT*>(kv_new(KV_POINT_ID));
    if (!pt) return nullptr;
    if (!coords && n > 0) {
        coords = static_cast<double*>(kv_alloc_zero(static_cast<size_t>(n), sizeof(double)));
        if (!coords) {
            KV_OB* ob = pt;
            kv_delete(&ob);
            return nullptr;
        }
    }
    pt->dim = n;
    pt->array = coords;
    return pt;
}
