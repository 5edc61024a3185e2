// kv_srf_planar_crv.cpp: the planar face bounded by a closed planar curve.
#include "kv/construct/surface/kv_srf_planar_crv.h"

#include "kv/construct/face/kv_plane_face.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/kv_frame.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_query.h"

namespace {

// Frees the converted curve if it is still held and hands code back, so every exit after the
// conversion can clean up and return in one statement.
int drop_planar_crv(KV_CURVE** crv, int code)
{
    if (*crv) kv_delete(reinterpret_cast<KV_OB**>(crv));
    return code;
}

}  // namespace

int kv_srf_planar_crv(KV_OB* crv, KV_FACE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!crv) return -2;
    KV_OB* conv = nullptr;
    if (kv_convert_to_crv(crv, &conv) != 0 || kv_type(conv) != KV_CURVE_ID) {
        if (conv) kv_delete(&conv);
        return -3;
    }
    KV_CURVE* c = static_cast<KV_CURVE*>(conv);
    if (c->form < 1) return drop_planar_crv(&c, -4);
    double N[3];
    if (kv_crv_plane_normal(c, N) < 1) return drop_planar_crv(&c, -5);
    kv_crv_split_kinks(c);
    double P[3], T[3], B[3];
    // The frame starts at the first knot of the first span; a failed evaluation or a start tangent
    // that cannot be normalised gives -6.
    if (!c->bs0 || kv_eval_crv_d1(*c->bs0->node0->t, c, P, T) < 0 || kv_v_unit(T, 3) != 1)
        return drop_planar_crv(&c, -6);
    // N, T and B are right-handed: N = (0, 0, 1) and T = (1, 0, 0) give B = (0, 1, 0).
    kv_v_cross(N, T, B);
    KV_FACE* face = kv_bld_planar_face(&c, P, N, T, B);
    drop_planar_crv(&c, 0);
    if (!face) return -6;
    KV_OB* ob = face;
    // The check receives the address of ob, so *out is taken from ob only afterwards.
    const int check = kv_frame_check(&ob);
    *out = static_cast<KV_FACE*>(ob);
    return check;
}
