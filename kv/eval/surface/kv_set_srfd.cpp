// kv_set_srfd.cpp: filling surface-point records.
#include "kv/eval/surface/kv_set_srfd.h"

#include <cmath>

#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

// The record keeps the caller's pointers, not copies, so uv, P, Pu, Pv and N must outlive it. With
// a null grid only the record is filled. A missing right or down neighbour is skipped, which lets
// a position-only grid be wired too.
void kv_set_srf_pt_rec(KV_SURFACE* srf, double* uv, double* P, double* Pu, double* Pv, double* N,
                       KV_SPOINT* grid, void* extra, KV_SRFPT* rec)
{
    rec->srf = srf;
    rec->uv = uv;
    rec->P = P;
    rec->Pu = Pu;
    rec->Pv = Pv;
    rec->N = N;
    rec->spt = grid;
    rec->extra = extra;
    if (!grid) return;
    grid->P = P;
    if (grid->right) grid->right->P = Pu;
    if (grid->down) grid->down->P = Pv;
}

namespace {

void point_of(const KV_SURFACE* srf, const KV_SNODE* nd, double* out)
{
    const bool homogeneous = srf->ratu == -1 || srf->ratv == -1;
    // Polynomial surfaces and zero weights divide by 1, so a control point at infinity yields its
    // raw coordinates.
    const double w = homogeneous && nd->Pw[srf->dim] != 0.0 ? nd->Pw[srf->dim] : 1.0;
    for (int c = 0; c < srf->dim; ++c) out[c] = nd->Pw[c] / w;
}

}  // namespace

int kv_srf_corner_pt_rec(KV_SRFPT* rec)
{
    if (!rec || !rec->srf) return 0;
    KV_SURFACE* srf = rec->srf;
    KV_SNODE* n0 = srf->node0;
    if (!n0 || !n0->Pw || !n0->unext || !n0->vnext || !n0->unext->Pw || !n0->vnext->Pw ||
        srf->dim < 1 || srf->dim > 3)
        return 0;
    const int dim = srf->dim;
    point_of(srf, n0, rec->P);
    rec->uv[0] = *n0->u;
    rec->uv[1] = *n0->v;
    const double du = *n0->unext->u - rec->uv[0];
    const double dv = *n0->vnext->v - rec->uv[1];
    // P and uv are already written when this returns; Pu, Pv and N keep their old contents.
    if (std::fabs(du) < kv_tol_rel || std::fabs(dv) < kv_tol_rel) return 0;
    // Zeros fill the coordinates a surface of dimension 1 or 2 lacks, since the cross product
    // always takes three.
    double Q[3] = {0, 0, 0}, R[3] = {0, 0, 0};
    point_of(srf, n0->unext, Q);
    point_of(srf, n0->vnext, R);
    kv_v_zero(rec->Pu, 3);
    kv_v_zero(rec->Pv, 3);
    for (int c = 0; c < dim; ++c) {
        rec->Pu[c] = (Q[c] - rec->P[c]) / du;
        rec->Pv[c] = (R[c] - rec->P[c]) / dv;
    }
    kv_v_cross(rec->Pu, rec->Pv, rec->N);
    // Relative to the partials: the same corner at any model size.
    const double scale = kv_v_len(rec->Pu, 3) * kv_v_len(rec->Pv, 3);
    const double len = kv_v_len(rec->N, 3);
    // Written as a negated comparison so that a NaN length also fails. Partials (2,0,0) and
    // (0,3,0) give scale 6 and length 6, hence N = (0,0,1).
    if (!(len > kv_eps10 * scale) || len == 0.0) {
        kv_v_zero(rec->N, 3);
        return 0;
    }
    kv_v_scale(1.0 / len, rec->N, rec->N, 3);
    return 1;
}
