// kv_x_ob_ob.cpp: the pair dispatch of kv_x_ob_ob.
#include "kv/intersect/face/kv_x_ob_ob.h"

#include "kv/intersect/face/kv_isect.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"

namespace {

// The values from CURVE to SHELL index the rows and columns of kTable, so reordering them or
// adding one means changing the table with them. OTHER is -1 and must be filtered out before any
// lookup.
enum Group { OTHER = -1, CURVE, LIST, SURFACE, FACE, SHELL };

Group group_of(KV_OB* ob)
{
    switch (kv_type(ob)) {
    case KV_SPLINE_ID:
    case KV_CURVE_ID:
    case KV_TEDGE_ID:
    case KV_BOUNDARY_ID:
        return CURVE;
    case KV_LIST_ID:
    case KV_CRVS_LIST_ID:
        return LIST;
    case KV_SURFACE_ID:
        return SURFACE;
    case KV_FACE_ID:
        return FACE;
    case KV_SHELL_ID:
        return SHELL;
    default:
        return OTHER;
    }
}

// Fits a face routine that yields only curves to the PairFn signature. The unused count and points
// stay at the 0 and null that kv_x_ob_ob sets first.
int face_face(KV_OB* x, KV_OB* y, int*, double**, KV_OB** res)
{
    return kv_isect_face_face(x, y, res);
}

int shell_obj(KV_OB* x, KV_OB* y, int*, double**, KV_OB** res)
{
    return kv_isect_shell_obj(x, y, res);
}

using PairFn = int (*)(KV_OB*, KV_OB*, int*, double**, KV_OB**);

// Each intersector takes its two objects in a fixed order, and swap restores it. With a surface as
// x and a curve as y, row 2, column 0 holds kv_isect_crv_srf with swap true, so the curve is still
// passed first.
struct Cell {
    PairFn fn;
    bool swap;  // pass (y, x)
};

// Row: the group of x; column: the group of y.
const Cell kTable[5][5] = {
    {{kv_isect_crv_crv, false},
     {kv_isect_crv_list, false},
     {kv_isect_crv_srf, false},
     {kv_isect_crv_face, false},
     {kv_isect_crv_shell, false}},
    {{kv_isect_crv_list, true},
     {kv_isect_list_list, false},
     {kv_isect_list_srf, true},
     {kv_isect_list_face, true},
     {kv_isect_list_shell, true}},
    {{kv_isect_crv_srf, true},
     {kv_isect_list_srf, false},
     {kv_isect_srf_srf, false},
     {face_face, false},
     {shell_obj, false}},
    {{kv_isect_crv_face, true},
     {kv_isect_list_face, false},
     {face_face, false},
     {face_face, false},
     {shell_obj, false}},
    {{kv_isect_crv_shell, true},
     {kv_isect_list_shell, false},
     {shell_obj, false},
     {shell_obj, false},
     {shell_obj, false}},
};

}  // namespace

int kv_x_ob_ob(KV_OB* x, KV_OB* y, int* count, double** pts, KV_OB** res)
{
    if (!count || !pts || !res) return -1;
    *count = 0;
    *pts = nullptr;
    *res = nullptr;
    if (!x || !y) return -2;
    const Group gx = group_of(x);
    const Group gy = group_of(y);
    // This must come before the lookup, since OTHER would index the table at -1.
    if (gx == OTHER || gy == OTHER) return 0;
    const Cell& c = kTable[gx][gy];
    const int rc = c.swap ? c.fn(y, x, count, pts, res) : c.fn(x, y, count, pts, res);
    if (rc != 0) {
        if (*res) kv_delete(res);
        *res = nullptr;
        return rc;
    }
    // Only the result object is checked and deleted here; *count and *pts stay as the intersector
    // left them, also with -99.
    if (kv_check_mode() && *res && kv_check(*res) != 0) {
        kv_delete(res);
        *res = nullptr;
        return -99;
    }
    return 0;
}
