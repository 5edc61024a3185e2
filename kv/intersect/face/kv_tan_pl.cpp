// kv_tan_pl.cpp: tangent-plane tests of a touching contact.
#include "kv/intersect/face/kv_tan_pl.h"

#include <cmath>

#include "kv/construct/kv_err_hook.h"
#include "kv/intersect/face/kv_xff_util.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/topology/kv_access.h"

int kv_te_dir_along(const double* dir, double t, KV_TEDGE* te, int* status)
{
    KV_FACE* f = te ? kv_te_face(te) : nullptr;
    KV_OB* crv = te ? kv_te_edge(te) : nullptr;
    double D[4] = {0, 0, 0, 0};
    if (!f || !crv || kv_crv_dir(te->revedge != f->flipnorm ? 1 : 0, t, crv, D) < 0) {
        int local = 0;
        kv_error_hook(6858, 1, 904, 2, status ? status : &local);
        return 0;
    }
    return kv_v_dot(dir, D, 3) > 0 ? 1 : -1;
}

int kv_vec_between(const double* a, const double* b, const double* c, const double* normal)
{
    const double tau = kv_sqrt_eps;
    double x[3];
    kv_v_cross(b, a, x);
    const double t1 = kv_v_dot(normal, x, 3);
    if (std::fabs(t1) < tau) return kv_v_dot(b, a, 3) > 0 ? 1 : 0;
    if (t1 <= 0) return 0;
    kv_v_cross(a, c, x);
    const double t2 = kv_v_dot(normal, x, 3);
    if (std::fabs(t2) < tau) return kv_v_dot(c, a, 3) > 0 ? 1 : 0;
    return t2 > 0 ? 1 : 0;
}
