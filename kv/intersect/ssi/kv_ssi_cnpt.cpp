// kv_ssi_cnpt.cpp: filing common-normal points in the patch pairs that
// hold them.
#include "kv/intersect/ssi/kv_ssi_cnpt.h"

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/curve/kv_ply.h"
#include "kv/eval/locate/kv_pt_crv_ep.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_srf_pole.h"
#include "kv/intersect/ssi/kv_srf_span_side.h"
#include "kv/intersect/ssi/kv_ssi_exbi.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_ssi_spread.h"
#include "kv/intersect/ssi/kv_ssi_util.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"

namespace {

void box_at(KV_BOX* box, const double* uv)
{
    for (int k = 0; k < 2; ++k) box->min[k] = box->max[k] = uv[k];
}

// The position of the point V at parameters uv on srf (its span into
// *span), with the located parameters into s; -1 when the heap fails.
int locate_on(KV_SURFACE* srf, KV_SBX_NODE* tree, const double* uv, const double* V,
              KV_SNODE** span, double* s)
{
    kv_srf_find_span(uv[0], uv[1], srf);
    *span = srf->node;
    s[0] = uv[0];
    s[1] = uv[1];
    KV_SBX_NODE* L = nullptr;
    if (!kv_sbx_find_leaf(tree, *span, &L) || !L->patch) return KV_CNPT_INSIDE;
    const double near = 10 * kv_tol_dist;
    for (int k = 0; k < 4; ++k)
        if (L->corner[k] && kv_v_dist(L->corner[k], V, 3) <= near) {
            kv_span_corner_uv(L->span, k, &s[0], &s[1]);
            return KV_CNPT_CORNER;
        }
    for (int k = 0; k < 4; ++k) {
        if (!L->side[k]) continue;
        KV_SPLINE* bz = kv_ply_bez(L->side[k]);
        if (!bz) return -1;
        // The side lies in its box: a point twice the reach away from the
        // box is no nearer to the side, which the search would refuse.
        const KV_BOX* box = kv_obj_box((KV_OB*)bz);
        if (box && !kv_box_pt_near(box, V, 4 * near * near, 3)) continue;
        KV_PTCRV rec{};
        if (!kv_pt_bez_closest(V, bz, near, &rec)) continue;
        const bool foot = rec.in_flag && rec.in_dist <= near;
        kv_srf_side_uv(L->span, k, foot ? rec.in_t : rec.end_t, s);
        return KV_CNPT_SIDE;
    }
    return KV_CNPT_INSIDE;
}

// The filer of the spreads: a copy of pt in the pair of the two spans, at
// the given parameters (pVa, pVb and their boxes for a point placed by
// its parameters; sA, sB at a pole side's middle).
auto copy_filer(KV_SSI_WORK* work, KV_SSI_CNPT* pt)
{
    return [=](KV_SNODE* nA, const double* uvA, int sideA, KV_SNODE* nB, const double* uvB,
               int sideB) {
        KV_SSI_PAIR_NODE* pair = nullptr;
        if (kv_ssi_pair(work, nA, nB, &pair) != 0) return -1;
        KV_SSI_CNPT* c = kv_ssi_cnpt_add(&pair->cnpts);
        if (!c || kv_ssi_cnpt_copy(pt, c) != 0) return -1;
        if (sideA >= 0 || sideB >= 0) {
            kv_v_copy(uvA, c->sA, 2);
            kv_v_copy(uvB, c->sB, 2);
        } else {
            kv_v_copy(uvA, c->pVa, 2);
            kv_v_copy(uvB, c->pVb, 2);
            box_at(c->boxA, uvA);
            box_at(c->boxB, uvB);
        }
        return 0;
    };
}

}  // namespace

int kv_ssi_cnpt_locate(KV_SSI_WORK* work, KV_SSI_CNPT* pt, KV_SNODE** spanA, KV_SNODE** spanB,
                       int* posA, int* posB, int* status)
{
    if (kv_ssi_cnpt_boxes(pt) != 0 ||
        (*posA = locate_on(work->srfA, work->treeA, pt->pVa, pt->Va, spanA, pt->sA)) < 0 ||
        (*posB = locate_on(work->srfB, work->treeB, pt->pVb, pt->Vb, spanB, pt->sB)) < 0) {
        *status = KV_BISP_HEAP;
        return -1;
    }
    return 0;
}

int kv_ssi_cnpt_spread(KV_SSI_WORK* work, KV_SSI_CNPT* pt, int* status)
{
    KV_SNODE* spanA = nullptr;
    KV_SNODE* spanB = nullptr;
    int posA = 0, posB = 0;
    if (kv_ssi_cnpt_locate(work, pt, &spanA, &spanB, &posA, &posB, status) != 0) return -1;
    int fa[4] = {0, 0, 0, 0}, fb[4] = {0, 0, 0, 0};
    const bool poleA = posA == KV_CNPT_CORNER && kv_srf_uv_on_poles(work->srfA, pt->sA, fa);
    const bool poleB = posB == KV_CNPT_CORNER && kv_srf_uv_on_poles(work->srfB, pt->sB, fb);
    int r = 0;
    if (poleA && poleB)
        r = kv_ssi_cnpt_spread_pole_pole(work, pt, fa, fb);
    else if (poleA)
        r = kv_ssi_cnpt_spread_pole_a(work, pt, fa, spanB);
    else if (poleB)
        r = kv_ssi_cnpt_spread_pole_b(work, pt, spanA, fb);
    else
        r = kv_ssi_cnpt_spread_plain(work, pt, spanA, spanB);
    if (r != 0) *status = KV_BISP_HEAP;
    return r;
}

int kv_ssi_cnpt_spread_plain(KV_SSI_WORK* work, KV_SSI_CNPT* pt, KV_SNODE* spanA, KV_SNODE* spanB)
{
    return kv_ssi_spread_cells(work, spanA, pt->sA, spanB, pt->sB, copy_filer(work, pt));
}

int kv_ssi_cnpt_spread_pole_a(KV_SSI_WORK* work, KV_SSI_CNPT* pt, const int* polesA,
                              KV_SNODE* spanB)
{
    return kv_ssi_spread_one_pole(work, false, polesA, spanB, pt->sB, copy_filer(work, pt));
}

int kv_ssi_cnpt_spread_pole_b(KV_SSI_WORK* work, KV_SSI_CNPT* pt, KV_SNODE* spanA,
                              const int* polesB)
{
    return kv_ssi_spread_one_pole(work, true, polesB, spanA, pt->sA, copy_filer(work, pt));
}

int kv_ssi_cnpt_spread_pole_pole(KV_SSI_WORK* work, KV_SSI_CNPT* pt, const int* polesA,
                                 const int* polesB)
{
    return kv_ssi_spread_two_poles(work, polesA, polesB, copy_filer(work, pt));
}
