// kv_small_bld.cpp: small object builders of the evaluation layer.
#include "kv/eval/curve/kv_small_bld.h"

#include "kv/eval/curve/kv_cpoint.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_cp_list.h"
#include "kv/object/base/kv_ob.h"

KV_POINT* kv_bld_point(int n, double* coords)
{
    if (n < 0) n = 0;
    // Rejected before anything is allocated, so the array remains the caller's.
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
    // The point takes the array over only here, after the last step that can fail.
    pt->array = coords;
    return pt;
}

int kv_cp_list_from_pts3(int n, const double* pts, KV_CP_LIST** list)
{
    if (!list) return -1;
    *list = nullptr;
    if (n <= 0 || !pts) return -2;
    KV_CP_LIST* l = kv_bld_cp_list(nullptr, nullptr, n, 3);
    if (!l) return -3;
    KV_CPOINT* p = l->cp1;
    // The index is formed in size_t, so 3 * i cannot overflow an int for large n.
    for (int i = 0; i < n && p; ++i, p = p->next)
        for (int c = 0; c < 3; ++c) p->P[c] = pts[3 * static_cast<size_t>(i) + c];
    // The box is set from the points and so must follow the copy. *list is filled last and stays
    // null on failure.
    kv_cp_list_set_box(l);
    *list = l;
    return 0;
}
