// kv_srf_dir.cpp: parameter-space directions.
#include "kv/eval/surface/kv_srf_dir.h"

#include <cmath>

#include "kv/construct/kv_err_hook.h"
#include "kv/eval/numeric/kv_solve.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Turns a 3-D vector at a surface point into a unit step of the parameter plane, working from dot
// products with the two partials. Independent partials lead to a 2 x 2 solve; otherwise the one
// usable partial gives the direction. Failures leave through one reporter, which calls the error
// hook and sets the status.
constexpr double kTenEps = 2.220446049250313e-15;

// kv_v_dot of three-vectors, summed as it sums (long double, rounded once):
// the direction solve runs inside Newton loops, where the calls cost more
// than the sums.
inline double dot3_srf_dir(const double* a, const double* b)
{
    long double s = 0;
    for (int i = 0; i < 3; ++i) s += static_cast<long double>(a[i]) * b[i];
    return static_cast<double>(s);
}

void fail_srf_dir(int detail, int* status)
{
    int local = 0;
    int* st = status ? status : &local;
    kv_error_hook(5241, detail, 904, 2, st);
    *st = detail == 1 || detail == 4 ? 1 : detail;
}

}  // namespace

int kv_v_unit_cross(const double* a, const double* b, double* out)
{
    kv_v_cross(a, b, out);
    const double len = kv_v_len(out, 3);
    if (len <= 1.4901161193847656e-8) {
        kv_v_zero(out, 3);
        // a and b are read after out has been written, so out must not share storage with either.
        return kv_v_dot(a, b, 3) > 0.0 ? 1 : -1;
    }
    kv_v_scale(1.0 / len, out, out, 3);
    return 0;
}

void kv_srf_dir_uv(const double* W, const double* Su, const double* Sv, double* out, int* status)
{
    if (status) *status = 0;
    const double t = kTenEps;
    const double g11 = dot3_srf_dir(Su, Su), g22 = dot3_srf_dir(Sv, Sv), g12 = dot3_srf_dir(Su, Sv);
    const double r1 = dot3_srf_dir(W, Su), r2 = dot3_srf_dir(W, Sv);
    const double det = g11 * g22 - g12 * g12;
    const double gmax = std::fmax(g11, g22), w2 = dot3_srf_dir(W, W);
    // det / (g11 g22) is the squared sine of the angle between the partials, which must exceed t
    // here; a zero partial makes det 0 and falls through.
    if (std::fabs(det) > t * g11 * g22 && det != 0.0) {
        double x[2];
        if (kv_solve2(x, g11, g12, r1, g12, g22, r2)) {
            // The smallest step whose image is t |W| long.
            const double len = std::sqrt(x[0] * x[0] + x[1] * x[1]);
            if (!(len >= t * std::sqrt(w2 / gmax)) || len == 0.0) return fail_srf_dir(4, status);
            out[0] = x[0] / len;
            out[1] = x[1] / len;
        } else {
            // Cramer's numerators, that is the solution times det. Only the direction matters, so
            // just the sign of det is carried into s.
            const double p = g22 * r1 - g12 * r2, q = g11 * r2 - g12 * r1;
            const double pq = p * p + q * q;
            if (!(pq >= t * gmax * g11 * g22 * w2) || pq == 0.0) return fail_srf_dir(1, status);
            const double s = (det < 0.0 ? -1.0 : 1.0) / std::sqrt(pq);
            out[0] = p * s;
            out[1] = q * s;
        }
        // At this limit the other component is about sqrt(2t) = 6.7e-8; anything smaller snaps to
        // an exact axis direction.
        if (1.0 - std::fabs(out[1]) < t) {
            out[1] = out[1] < 0.0 ? -1.0 : 1.0;
            out[0] = 0.0;
        } else if (1.0 - std::fabs(out[0]) < t) {
            out[0] = out[0] < 0.0 ? -1.0 : 1.0;
            out[1] = 0.0;
        }
        return;
    }
    // Singular: a partial is usable when it is not negligible against the
    // other one.
    const bool u_ok = gmax > 0.0 && g11 >= t * gmax;
    const bool v_ok = gmax > 0.0 && g22 >= t * gmax;
    // gmax is the larger square, so neither partial passes only when both are zero.
    if (!u_ok && !v_ok) return fail_srf_dir(2, status);
    if (u_ok && v_ok) return fail_srf_dir(3, status);
    if (u_ok) {
        out[0] = r1 > 0.0 ? 1.0 : -1.0;
        out[1] = 0.0;
    } else {
        out[0] = 0.0;
        out[1] = r2 > 0.0 ? 1.0 : -1.0;
    }
}
