// ob_func_fixtures.h: shells for the section, horizon and reflection tests
// and sweep rows.
#pragma once

#include "kv/boolean/kv_bool.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/kv_types.h"

namespace kvtest {

// The box [-1, 1]^2 x [0, 1] less the cylinder of radius 0.5 about the z
// axis running through it; null when a step failed.
inline KV_OB* holed_box()
{
    const double P[3] = {-1, -1, 0}, D[3] = {2, 2, 1};
    KV_SHELL* box = nullptr;
    if (kv_block_corner_diag(P, D, &box) != 0) return nullptr;
    const double A[3] = {0, 0, -1}, B[3] = {0, 0, 2};
    KV_OB* cyl = nullptr;
    KV_OB* res = nullptr;
    if (kv_cylinder(A, B, 0.5, 1, &cyl) == 0) kv_bool_difference(box, cyl, &res);
    KV_OB* ob = box;
    kv_delete(&ob);
    if (cyl) kv_delete(&cyl);
    return res;
}

}  // namespace kvtest
