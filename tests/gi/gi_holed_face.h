// gi_holed_face.h - a square face with a round hole, for the commands that
// refuse trimmed faces.
#pragma once

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/topology/kv_bnd_from_crvs.h"

#include <cmath>

namespace holedface {

// The square [x0, x0 + s] x [y0, y0 + s] of z = 0 with a hole of radius
// s / 4 about its centre; null when the hole cannot be added either way.
inline KV_FACE* HoledSquare(double x0, double y0, double s)
{
    const double a[3] = {x0, y0, 0}, b[3] = {x0 + s, y0, 0}, c[3] = {x0, y0 + s, 0};
    KV_FACE* face = kv_face_from_srf(kv_srf_plane_3pt(a, b, c));
    const double C[3] = {x0 + s / 2, y0 + s / 2, 0}, N[3] = {0, 0, 1}, S[3] = {x0 + s, y0 + s / 2, 0};
    for (int dir = 0; face && dir < 2; ++dir) {
        KV_CURVE* circle = kv_crv_from_bs(kv_bs_arc(C, N, s / 4, S, 0, 2 * M_PI, 3));
        if (dir) kv_crv_reverse(circle);
        int st = 0;
        const bool ok = kv_face_add_hole(circle, face, 1e-7, 1e-9, &st) == 0;
        KV_OB* o = circle;
        kv_delete(&o);
        if (ok) return face;
    }
    KV_OB* o = face;
    kv_delete(&o);
    return nullptr;
}

}  // namespace holedface
