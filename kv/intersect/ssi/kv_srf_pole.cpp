// kv_srf_pole.cpp: pole sides of a surface's parameter rectangle.
#include "kv/intersect/ssi/kv_srf_pole.h"

#include <cmath>

#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"

// Tells which collapsed sides of a surface's parameter rectangle a (u, v) lies on, and brings such
// a parameter to one agreed value. The box is read first, the side flags are worked out from it,
// and the fix uses both.
int kv_srf_uv_box(KV_SURFACE* srf, double* box)
{
    box[0] = box[1] = box[2] = box[3] = 0;
    if (!srf || kv_domain(srf, box) != 0) {
        box[0] = box[1] = box[2] = box[3] = 0;
        return -1;
    }
    return 0;
}

int kv_srf_uv_on_poles(KV_SURFACE* srf, const double* uv, int* flags)
{
    flags[0] = flags[1] = flags[2] = flags[3] = 0;
    double box[4];
    if (!srf || kv_srf_uv_box(srf, box) != 0) return 0;
    const double p = 1e-10;
    if ((srf->polev & 1) && std::fabs(uv[1] - box[1]) < p) flags[0] = 1;
    if ((srf->poleu & 2) && std::fabs(uv[0] - box[2]) < p) flags[1] = 1;
    if ((srf->polev & 2) && std::fabs(uv[1] - box[3]) < p) flags[2] = 1;
    if ((srf->poleu & 1) && std::fabs(uv[0] - box[0]) < p) flags[3] = 1;
    // Across a seam the opposite side is the same curve of points.
    if (srf->formv > 0 && (flags[0] || flags[2])) flags[0] = flags[2] = 1;
    if (srf->formu > 0 && (flags[1] || flags[3])) flags[1] = flags[3] = 1;
    return flags[0] || flags[1] || flags[2] || flags[3];
}

int kv_srf_uv_pole_fix(KV_SURFACE* srf, double* uv)
{
    int flags[4];
    if (!kv_srf_uv_on_poles(srf, uv, flags)) return 1;
    double box[4];
    kv_srf_uv_box(srf, box);
    // A pole on a v side wins when both kinds are flagged, so a single parameter moves: with u
    // running from 0 to 4, u becomes 2 and v stays as it was.
    if (flags[0] || flags[2])
        uv[0] = 0.5 * (box[0] + box[2]);
    else
        uv[1] = 0.5 * (box[1] + box[3]);
    return 1;
}
