// kv_convert.cpp: conversions between kernel classes.
#include "kv/construct/kv_convert.h"

#include "kv/construct/kv_crv_form.h"
#include "kv/construct/kv_face_srf.h"
#include "kv/object/kv_crv_join.h"
#include "kv/object/kv_init.h"
#include "kv/object/kv_ob.h"
#include "kv/object/kv_shell.h"

namespace {

// In check mode a result that fails its check is deleted: -99.
template <class T> int check_result(T** out)
{
    if (kv_check_mode() && kv_check(*out) != 0) {
        kv_delete(reinterpret_cast<KV_OB**>(out));
        *out = nullptr;
        return -99;
    }
    return 0;
}

}  // namespace

int kv_convert_to_bs(KV_OB* ob, KV_SPLINE** out)
{
    if (!out) return -1;
    *out = nullptr;
    switch (kv_type(ob)) {
    case KV_SPLINE_ID: *out = static_cast<KV_SPLINE*>(kv_copy(ob)); break;
    case KV_CURVE_ID: *out = kv_crv_to_bs(static_cast<KV_CURVE*>(ob)); break;
    default: break;
    }
    return *out ? 0 : -3;
}

int kv_convert_to_crv(KV_OB* ob, KV_OB** out)
{
    if (!out) return -1;
    *out = nullptr;
    KV_CURVE* crv = nullptr;
    switch (kv_type(ob)) {
    case KV_SPLINE_ID: {
        auto* bs = static_cast<KV_SPLINE*>(kv_copy(ob));
        if (!bs) return -3;
        crv = kv_crv_from_bs(bs);
        if (!crv) {
            kv_delete(reinterpret_cast<KV_OB**>(&bs));
            return -3;
        }
        break;
    }
    case KV_CURVE_ID: crv = static_cast<KV_CURVE*>(kv_copy(ob)); break;
    default: return -3;
    }
    if (!crv) return -3;
    crv->form = 0;
    crv->bs = crv->bs0;
    kv_crv_set_form(crv);
    if (crv->form < 0) {
        kv_delete(reinterpret_cast<KV_OB**>(&crv));
        return -9;
    }
    kv_update_box(crv);
    kv_crv_split_kinks(crv);
    crv->bs = crv->bs0;
    *out = crv;
    return 0;
}

int kv_convert_to_face(KV_OB* ob, KV_FACE** out)
{
    if (!out) return -1;
    *out = nullptr;
    switch (kv_type(ob)) {
    case KV_SURFACE_ID: {
        auto* srf = static_cast<KV_SURFACE*>(kv_copy(ob));
        if (!srf) return -3;
        *out = kv_face_from_srf(srf);
        if (!*out) {
            kv_delete(reinterpret_cast<KV_OB**>(&srf));
            return -3;
        }
        break;
    }
    case KV_FACE_ID: *out = static_cast<KV_FACE*>(kv_copy(ob)); break;
    case KV_LIST_ID:
    case KV_SRFS_LIST_ID:
    case KV_SHELL_ID:
    case KV_PART_ID:
    case KV_ASSEMBLY_ID:
        if (kv_num_components(ob) != 1) return -3;
        if (const int r = kv_convert_to_face(kv_get_component(ob, 0), out)) return r;
        break;
    default: break;
    }
    if (!*out) return -3;
    return check_result(out);
}

int kv_convert_to_shell(KV_OB* ob, KV_SHELL** out)
{
    if (!out) return -1;
    *out = nullptr;
    switch (kv_type(ob)) {
    case KV_SHELL_ID: *out = static_cast<KV_SHELL*>(kv_copy(ob)); break;
    case KV_LIST_ID:
    case KV_SRFS_LIST_ID:
    case KV_PART_ID:
    case KV_ASSEMBLY_ID:
        if (kv_num_components(ob) != 1) return -3;
        if (const int r = kv_convert_to_shell(kv_get_component(ob, 0), out)) return r;
        break;
    case KV_FACE_ID: {
        KV_FACE* face = nullptr;
        if (kv_convert_to_face(ob, &face) != 0 || !face) return -3;
        *out = kv_shell_from_faces(face);
        if (!*out) {
            kv_delete(reinterpret_cast<KV_OB**>(&face));
            return -3;
        }
        break;
    }
    default: return -3;
    }
    if (!*out) return -3;
    kv_shell_box(*out);
    return check_result(out);
}
