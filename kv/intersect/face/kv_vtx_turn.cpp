// kv_vtx_turn.cpp: the turn of a boundary at a vertex.
#include "kv/intersect/face/kv_vtx_turn.h"

#include <cmath>

#include "kv/construct/kv_vtol.h"
#include "kv/intersect/face/kv_xff_util.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

namespace {

// Finds which way a boundary bends where one curve hands over to the next, from the sign of the
// normal's triple product with the two tangents. The curve routine obtains the tangents, checks in
// 3-D that they lie in the normal's plane, and passes them to the tangent routine. Curvature is
// evaluated only when that first answer is 3, a cusp, and the same routine is then asked again.
// 2-D input is lifted to three coordinates so that one formula serves both dimensions.
void raise3(const double* a, int dim, double* out)
{
    out[0] = a[0];
    out[1] = a[1];
    out[2] = dim > 2 ? a[2] : 0.0;
}

// Positive when a turns counter-clockwise to b about n: (1, 0, 0) and (0, 1, 0) about (0, 0, 1)
// give 1.
double triple(const double* n, const double* a, const double* b)
{
    const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                         a[0] * b[1] - a[1] * b[0]};
    return n[0] * c[0] + n[1] * c[1] + n[2] * c[2];
}

double norm3(const double* a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

}  // namespace

int kv_tan_turn(const double* normal, const double* tan1, const double* curv1, const double* tan2,
                const double* curv2, int dim)
{
    const int d = dim > 2 ? 3 : 2;
    // The normal has three coordinates whatever the tangents have.
    double n[3] = {0.0, 0.0, 1.0};
    if (normal) n[0] = normal[0], n[1] = normal[1], n[2] = normal[2];
    double a[3], b[3];
    raise3(tan1, d, a);
    raise3(tan2, d, b);
    const int cls = kv_v_angle_class(a, b, 0.5 * kv_sin2_angle_tol, 3);
    if (cls == 1) return 0;
    if (cls == -1) {
        if (!curv1 || !curv2) return 3;
        double K1[3], K2[3];
        raise3(curv1, d, K1);
        raise3(curv2, d, K2);
        const double k1 = triple(n, a, K1);
        const double k2 = triple(n, b, K2);
        // The bound scales with the mean length of the curvature vectors. Two straight curves give
        // 0 <= 0 and so return 2 here, before the sign tests below could claim them.
        if (std::fabs(k1 + k2) <= (norm3(K1) + norm3(K2)) * 0.5 * kv_eps) return 2;
        if (k1 >= 0.0 && k2 >= 0.0) return -1;
        if (k1 <= 0.0 && k2 <= 0.0) return 1;
        // The signs are strictly opposite from here on. With k1 = 0.5 and k2 = -0.2 the positive
        // one is larger and the result is -1; with k1 = 0.2 and k2 = -0.5 it is 1.
        if (k1 > 0.0 || k2 < 0.0) return std::fabs(k1) <= std::fabs(k2) ? 1 : -1;
        return std::fabs(k1) <= std::fabs(k2) ? -1 : 1;
    }
    const double x = triple(n, a, b);
    return x > 0.0 ? 1 : x < 0.0 ? -1 : 4;
}

int kv_vtx_turn(const double* normal, int rev1, double t1, KV_OB* crv1, int rev2, double t2,
                KV_OB* crv2, double* tan1, double* tan2, int* code)
{
    int dummy = 0;
    if (!code) code = &dummy;
    *code = 0;
    const int dim = crv1 ? kv_dim(crv1) : 0;
    if (dim < 2 || dim > 3 || !tan1 || !tan2) {
        *code = 1;
        return 99;
    }
    // A straight edge's direction is its chord's: no evaluation needed.
    if (!kv_crv_line_dir(crv1, tan1) && kv_eval1_tan_curv(t1, crv1, 1, nullptr, tan1, nullptr) < 0) {
        *code = 1;
        return 99;
    }
    if (rev1)
        for (int i = 0; i < dim; ++i) tan1[i] = -tan1[i];
    // The same curve at the same parameter is no corner, so the first tangent is reused and the
    // plane test is skipped.
    if (crv1 == crv2 && t1 == t2) {
        for (int i = 0; i < dim; ++i) tan2[i] = tan1[i];
        return 0;
    }
    if (!crv2 || kv_dim(crv2) != dim ||
        (!kv_crv_line_dir(crv2, tan2) && kv_eval1_tan_curv(t2, crv2, 1, nullptr, tan2, nullptr) < 0)) {
        *code = 2;
        return 99;
    }
    if (rev2)
        for (int i = 0; i < dim; ++i) tan2[i] = -tan2[i];
    if (dim == 3) {
        double n[3] = {0.0, 0.0, 1.0};
        if (normal) n[0] = normal[0], n[1] = normal[1], n[2] = normal[2];
        const double nn = norm3(n);
        // For a unit tangent the dot product is the normal's length times the sine of the angle
        // out of the plane, so the limit carries that length too.
        const double s = nn > 0.0 ? kv_sin_angle_tol * nn : kv_sin_angle_tol;
        if (std::fabs(tan1[0] * n[0] + tan1[1] * n[1] + tan1[2] * n[2]) > s) {
            *code = 3;
            return 99;
        }
        if (std::fabs(tan2[0] * n[0] + tan2[1] * n[1] + tan2[2] * n[2]) > s) {
            *code = 4;
            return 99;
        }
    }
    int r = kv_tan_turn(normal, tan1, nullptr, tan2, nullptr, dim);
    if (r == 3) {
        // T is scratch: tan1 and tan2 already hold the directions with their reversals applied.
        // The curvature vectors need no negation, because reversing a curve does not change them.
        double T[3], K1[3] = {0, 0, 0}, K2[3] = {0, 0, 0};
        if (kv_eval1_tan_curv(t1, crv1, rev1 ? 1 : -1, nullptr, T, K1) < 0) {
            *code = 1;
            return 99;
        }
        if (kv_eval1_tan_curv(t2, crv2, rev2 ? -1 : 1, nullptr, T, K2) < 0) {
            *code = 2;
            return 99;
        }
        r = kv_tan_turn(normal, tan1, K1, tan2, K2, dim);
    }
    return r;
}
