// kv_line_srf.cpp: line against surface by Newton steps.
#include "kv/intersect/curve/kv_line_srf.h"

#include <cmath>

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/numeric/kv_solve.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Newton iteration on (u, v): the surface is evaluated at the current parameters, the line is cut
// with the tangent plane there, and the offset to that cut becomes the next parameter step. The
// evaluated data stay in the caller's record, so after a return they belong to the last point
// evaluated. The counter stops the loop before a 17th evaluation.
constexpr int kSteps = 17;

double clamp(double x, double lo, double hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

}  // namespace

int kv_line_srf_newton(KV_SRFPT* rec, const double* p, const double* q, double x)
{
    if (!rec || !rec->srf || !rec->uv || !rec->P || !rec->Pu || !rec->Pv || !rec->N || !p || !q)
        return 0;
    int hits = 0;
    for (int k = 1;;) {
        double* uv = rec->uv;
        if (kv_eval_srf_d1(uv[0], uv[1], rec->srf, rec->P, rec->Pu, rec->Pv) < 0) return 0;
        kv_v_cross(rec->Pu, rec->Pv, rec->N);
        kv_v_unit(rec->N, 3);
        const double qn = kv_v_dot(q, rec->N, 3);
        if (std::fabs(qn) < kv_sqrt_eps) return -1;
        double G[3], ab[2];
        // Since both dot products use N, q need not be unit: with p = 0, q = (0,0,2), S = (1,0,6),
        // N = (0,0,1), 6/2 = 3 gives G = (0,0,6).
        kv_v_add_scaled(p, kv_v_difdot(rec->P, p, rec->N, 3) / qn, q, G, 3);
        // One more step after the first hit refines the point.
        if (kv_v_dist2(rec->P, G, 3) <= x * x && ++hits == 2) return k;
        if (!kv_plane_coords(G, rec->P, rec->Pu, rec->Pv, ab)) return -2;
        uv[0] += ab[0];
        uv[1] += ab[1];
        if (rec->extra) {
            double** box = static_cast<double**>(rec->extra);
            uv[0] = clamp(uv[0], box[0][0], box[1][0]);
            uv[1] = clamp(uv[1], box[0][1], box[1][1]);
        }
        if (++k >= kSteps) return 0;
    }
}
