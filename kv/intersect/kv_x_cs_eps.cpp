// kv_x_cs_eps.cpp: final side codes and end marks of a curve-surface ring.
#include "kv/intersect/kv_x_cs_eps.h"

#include <cmath>

#include "kv/eval/kv_eval_srf.h"
#include "kv/intersect/kv_x_cs_anl.h"
#include "kv/object/kv_param.h"

namespace {

// Two passes walk the circular ring at hdr->csxd0 and rewrite each point's from and to in place.
// The order of the passes matters: the side pass can replace a -2 set by the end pass with 2,
// while the end pass overwrites whatever is there.
constexpr double kPtol = 1e-10;

int final_code(int c)
{
    switch (c) {
        case 3:
            return 1;
        case -3:
            return -1;
        case 4:
            return 0;
        case -4:
            return -2;
        default:
            return c;
    }
}

}  // namespace

void kv_xcs_mark_crv_ends(KV_XCS_HEADER* hdr)
{
    if (!hdr || !hdr->crv || !hdr->csxd0) return;
    double dom[2];
    if (kv_domain(hdr->crv, dom) < 0) return;
    KV_CSXD* p = hdr->csxd0;
    do {
        if (std::fabs(p->t - dom[0]) < kPtol) p->from = -2;
        if (std::fabs(p->t - dom[1]) < kPtol) p->to = -2;
        p = p->next;
    } while (p != hdr->csxd0);
}

void kv_xcs_fix_sides(KV_XCS_HEADER* hdr)
{
    if (!hdr || !hdr->csxd0) return;
    KV_CSXD* p = hdr->csxd0;
    do {
        p->from = final_code(p->from);
        p->to = final_code(p->to);
        int f[4];
        double X[3], T[3], S[3], Su[3], Sv[3];
        // The chain fills f, T, Su and Sv in turn; if one step fails, the point keeps its mapped
        // codes.
        if (p->parallel == 1 && hdr->srf && hdr->crv && kv_xcs_edge_flags(p, hdr->srf, f) &&
            kv_eval1_tan(p->t, hdr->crv, X, T) >= 0 &&
            kv_eval_srf_d1(p->uv[0], p->uv[1], hdr->srf, S, Su, Sv) >= 0) {
            int entering, leaving;
            kv_xcs_edge_cross(f, T, Su, Sv, &entering, &leaving);
            // Tested after the mapping: an original 3 is now 1 and stays, an original 4 is now 0
            // and can become 2.
            if (entering && p->from != 1 && p->from != -1) p->from = 2;
            if (leaving && p->to != 1 && p->to != -1) p->to = 2;
        }
        p = p->next;
    } while (p != hdr->csxd0);
}
