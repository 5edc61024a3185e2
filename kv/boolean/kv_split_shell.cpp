// kv_split_shell.cpp: a shell split in two by a cutter (see
// kv_split_shell.h).
#include "kv/boolean/kv_split_shell.h"

#include "kv/boolean/kv_sh_csec.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/kv_convert.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"

namespace {

void split_drop(KV_SHELL** s)
{
    if (!*s) return;
    KV_OB* o = *s;
    kv_delete(&o);
    *s = nullptr;
}

// One side: the section of sa (dropped here) by cut.  0 with *part (null
// when nothing was cut); -99 when the section failed or the part fails its
// check in check mode.
int split_side(KV_SHELL* sa, KV_SHELL* cut, double tol, KV_SHELL** part)
{
    *part = nullptr;
    int status = 0;
    KV_SHELL* r = kv_sh_csec(sa, cut, tol, &status);
    split_drop(&sa);
    if (status != 0 || (r && kv_check_mode() && kv_check((KV_OB*)r) != 0)) {
        split_drop(&r);
        return -99;
    }
    *part = r;
    return 0;
}

}  // namespace

int kv_split_shell(KV_OB* ob, KV_OB* cutter, KV_LIST** result)
{
    if (!result) return -1;
    *result = nullptr;
    if (!ob || !cutter) return -2;
    double tol = 0.01;
    kv_get_tol_coarse(&tol);
    switch (kv_type(cutter)) {
    case KV_SPLINE_ID:
    case KV_CURVE_ID:
    case KV_TEDGE_ID:
    case KV_BOUNDARY_ID: {
        // Splitting a shell along a curve is not done: the curve is made
        // and dropped.
        KV_OB* crv = nullptr;
        if (kv_convert_to_crv(cutter, &crv) < 0 || !crv) {
            if (crv) kv_delete(&crv);
            return -3;
        }
        kv_delete(&crv);
        return 0;
    }
    case KV_SURFACE_ID:
    case KV_FACE_ID:
    case KV_SHELL_ID:
        break;
    default:
        return 0;
    }
    KV_SHELL* sa = nullptr;
    if (kv_convert_to_shell(ob, &sa) != 0 || !sa) {
        split_drop(&sa);
        return -3;
    }
    KV_SHELL* cut = nullptr;
    if (kv_convert_to_shell(cutter, &cut) != 0 || !cut) {
        split_drop(&cut);
        split_drop(&sa);
        return -4;
    }
    KV_SHELL* one = nullptr;
    KV_SHELL* two = nullptr;
    int rc = split_side(sa, cut, tol, &one);
    if (rc == 0 && one) {
        // The other side: a fresh copy against the cutter reversed.
        sa = nullptr;
        if (kv_convert_to_shell(ob, &sa) != 0 || !sa) {
            split_drop(&sa);
            rc = -6;
        } else {
            kv_shell_flip(cut);
            rc = split_side(sa, cut, tol, &two);
        }
    }
    split_drop(&cut);
    if (rc != 0 || !one || !two) {
        split_drop(&one);
        split_drop(&two);
        return rc;
    }
    KV_LIST* list = static_cast<KV_LIST*>(static_cast<void*>(kv_new(KV_LIST_ID)));
    if (list) {
        kv_list_add(list, one, 1);
        if (list->length == 1) {
            one = nullptr;
            kv_list_add(list, two, 1);
            if (list->length == 2) two = nullptr;
        }
    }
    if (!list || one || two) {
        split_drop(&one);
        split_drop(&two);
        if (list) {
            KV_OB* o = list;
            kv_delete(&o);
        }
        return -99;
    }
    *result = list;
    return 0;
}
