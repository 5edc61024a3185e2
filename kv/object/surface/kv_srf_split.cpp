// kv_srf_split.cpp: splitting a surface at a parameter value.
#include "kv/object/surface/kv_srf_split.h"

#include "kv/construct/surface/kv_srf_kn.h"
#include "kv/construct/surface/kv_srf_sub.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

// Cuts a surface in two by inserting t as a knot, copying the result whole, then reducing the
// original to the parameter box below t and the copy to the box above it. The limits from
// kv_domain first decide whether t is so near an end that no cut is made; those exits leave the
// grid untouched.
int kv_srf_split(double t, int index, KV_SURFACE** srf, KV_SURFACE** out)
{
    if (!srf || !out) return -2;
    *out = nullptr;
    if (!*srf || (*srf)->rec != KV_SURFACE_ID) return -3;
    KV_SURFACE* s = *srf;
    double d[4];
    if ((index != 1 && index != 2) || kv_domain(s, d) != 0) return -1;
    const bool in_u = index == 1;
    const double lo = in_u ? d[0] : d[1];
    const double hi = in_u ? d[2] : d[3];
    const double len = hi - lo;
    // Length 0.5 gives e = kv_tol_rel, length 10 gives 10 * kv_tol_rel.
    const double e = len >= 1.0 ? kv_tol_rel * len : kv_tol_rel;
    if (t <= lo + e) {
        *out = s;
        *srf = nullptr;
        return 0;
    }
    if (t >= hi - e) return 0;
    const int pole = in_u ? s->poleu : s->polev;
    if (kv_srf_insert_knot(t, in_u ? s->mu : s->mv, s, in_u ? 0 : 1, e) < 0) return -1;
    KV_SURFACE* high = static_cast<KV_SURFACE*>(kv_copy(s));
    if (!high) return -1;
    const double low_a[2] = {d[0], d[1]};
    const double low_b[2] = {in_u ? t : d[2], in_u ? d[3] : t};
    const double high_a[2] = {in_u ? t : d[0], in_u ? d[1] : t};
    const double high_b[2] = {d[2], d[3]};
    kv_srf_sub(low_a, low_b, s);
    kv_srf_sub(high_a, high_b, high);
    // Flag 3 divides into 1 and 2, flag 2 into 0 and 2; the cut side gets no flag.
    const int keep_low = pole == 1 || pole == 3 ? 1 : 0;
    const int keep_high = pole == 2 || pole == 3 ? 2 : 0;
    if (in_u) {
        s->poleu = keep_low;
        high->poleu = keep_high;
    } else {
        s->polev = keep_low;
        high->polev = keep_high;
    }
    *out = high;
    return 0;
}
