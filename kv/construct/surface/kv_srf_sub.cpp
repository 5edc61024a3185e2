// kv_srf_sub.cpp: sub-surfaces over a parameter rectangle, in place.
#include "kv/construct/surface/kv_srf_sub.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kv/construct/surface/kv_srf_kn.h"
#include "kv/construct/surface/kv_srf_net.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/construct/kv_vtol.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/eval/surface/kv_snode_knot.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/surface/kv_srf_setup.h"

namespace {

constexpr double kSnap = 1e-10;

// The kept corner on the low side of x in one direction: the span start S
// (or, when x lies within kSnap of S's upper knot, the last node of that
// knot's run).  *clamp gets the value to clamp at.
KV_SNODE* low_corner(KV_SNODE* S, bool in_u, double x, double* clamp)
{
    KV_SNODE* up = kv_sn_next(S, in_u);
    *clamp = x;
    if (up && std::fabs(*kv_sn_knot(up, in_u) - x) <= kSnap) {
        while (kv_sn_next(up, in_u) &&
               kv_sn_knot(kv_sn_next(up, in_u), in_u) == kv_sn_knot(up, in_u))
            up = kv_sn_next(up, in_u);
        *clamp = *kv_sn_knot(up, in_u);
        return up;
    }
    return S;
}

// The node whose successor is the kept upper corner in one direction.
KV_SNODE* high_corner(KV_SNODE* E, bool in_u, double x, double* clamp)
{
    *clamp = x;
    if (std::fabs(*kv_sn_knot(E, in_u) - x) <= kSnap) {
        *clamp = *kv_sn_knot(E, in_u);
        KV_SNODE* f = E;
        while (kv_sn_prev(f, in_u) && kv_sn_knot(kv_sn_prev(f, in_u), in_u) == kv_sn_knot(E, in_u))
            f = kv_sn_prev(f, in_u);
        KV_SNODE* r = kv_sn_prev(f, in_u);
        return r ? r : E;
    }
    return E;
}

// Grid index (column, row) of a node, counted from the grid's first node.
void grid_index(const KV_SNODE* x, int* i, int* j)
{
    *i = *j = 0;
    for (const KV_SNODE* y = x->uprev; y; y = y->uprev) ++*i;
    for (const KV_SNODE* y = x->vprev; y; y = y->vprev) ++*j;
}

// A rectangle clipped to the domain, its clamping values and its kept
// corner nodes: A the lower-left span node, R the upper-right one.
struct Cut {
    double u0, u1, v0, v1;
    double ua, va, ub, vb;
    double cua, cva, cub, cvb;
    KV_SNODE* A;
    KV_SNODE* R;
};

bool find_cut(const double* uva, const double* uvb, KV_SURFACE* srf, Cut* c)
{
    if (!srf || !uva || !uvb || !srf->node0 || !srf->noden || !srf->node0->u || !srf->noden->u ||
        !srf->node0->v || !srf->noden->v)
        return false;
    if (uva[0] + kSnap > uvb[0] || uva[1] + kSnap > uvb[1]) return false;
    c->u0 = *srf->node0->u;
    c->u1 = *srf->noden->u;
    c->v0 = *srf->node0->v;
    c->v1 = *srf->noden->v;
    c->ua = std::max(uva[0], c->u0);
    c->va = std::max(uva[1], c->v0);
    c->ub = std::min(uvb[0], c->u1);
    c->vb = std::min(uvb[1], c->v1);
    if (c->ua + kSnap > c->ub || c->va + kSnap > c->vb) return false;
    kv_srf_find_span(c->ua, c->va, srf);
    if (!srf->node) return false;
    // Lower-left: the u corner on the span's row, then the v corner on its
    // column; upper-right likewise.
    c->A = low_corner(srf->node, true, c->ua, &c->cua);
    c->A = low_corner(c->A, false, c->va, &c->cva);
    kv_srf_find_span(c->ub, c->vb, srf);
    if (!srf->node) return false;
    c->R = high_corner(srf->node, true, c->ub, &c->cub);
    c->R = high_corner(c->R, false, c->vb, &c->cvb);
    return true;
}

// The type after a cut: a special type whose corners came within 1e-8 of
// each other is dropped, and so are the [0, 1] patch types on any other
// domain.  Then the derived fields.
void finish_cut(KV_SURFACE* srf, const Cut& c)
{
    const double a[2] = {c.ua, c.va}, b[2] = {c.ub, c.vb};
    if (srf->stype != 0 && kv_v_same_coord(a, b, 100.0 * kSnap, 2)) srf->stype = 0;
    kv_srf_check_unit_type(srf);
    srf->node = srf->node0;
    kv_srf_set_box(srf);
    kv_srf_set_poles(srf);
    kv_srf_set_forms(srf);
}

}  // namespace

void kv_srf_cut_grid(KV_SNODE* A, KV_SNODE* B, KV_SURFACE* srf)
{
    if (!srf || !A || !B) return;
    KV_SNODE* corner = A;
    while (corner->uprev) corner = corner->uprev;
    while (corner->vprev) corner = corner->vprev;
    int cols = 0, rows = 0;
    for (KV_SNODE* x = corner; x; x = x->unext) ++cols;
    for (KV_SNODE* x = corner; x; x = x->vnext) ++rows;
    KV_SCRATCH<256, KV_SNODE*> gbuf(static_cast<size_t>(cols) * rows);
    KV_SNODE** g = gbuf.data();
    if (!g) return;
    int ia = -1, ja = -1, ib = -1, jb = -1;
    KV_SNODE* row = corner;
    for (int j = 0; j < rows; ++j, row = row ? row->vnext : nullptr) {
        KV_SNODE* x = row;
        for (int i = 0; i < cols; ++i, x = x ? x->unext : nullptr) {
            if (!x) return;  // not a full grid
            g[j * cols + i] = x;
            if (x == A) ia = i, ja = j;
            if (x == B) ib = i, jb = j;
        }
    }
    if (ia < 0 || ib < 0 || ib < ia || jb < ja) return;
    const int c_lo = ia - (srf->mu - 1), c_hi = ib + (srf->mu - 1);
    const int r_lo = ja - (srf->mv - 1), r_hi = jb + (srf->mv - 1);
    if (c_lo < 0 || r_lo < 0 || c_hi >= cols || r_hi >= rows) return;
    auto at = [&](int i, int j) { return g[j * cols + i]; };
    // Knot cells of dropped columns and rows, each once, unless a kept
    // neighbour shares it.
    double* last = nullptr;
    for (int i = 0; i < cols; ++i) {
        if (i >= c_lo && i <= c_hi) continue;
        double* cell = at(i, 0)->u;
        const double* keep = i < c_lo ? at(c_lo, 0)->u : at(c_hi, 0)->u;
        if (cell && cell != keep && cell != last) {
            last = cell;
            kv_free(&cell, sizeof(double));
        }
    }
    last = nullptr;
    for (int j = 0; j < rows; ++j) {
        if (j >= r_lo && j <= r_hi) continue;
        double* cell = at(0, j)->v;
        const double* keep = j < r_lo ? at(0, r_lo)->v : at(0, r_hi)->v;
        if (cell && cell != keep && cell != last) {
            last = cell;
            kv_free(&cell, sizeof(double));
        }
    }
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            KV_SNODE* x = at(i, j);
            const bool kept = i >= c_lo && i <= c_hi && j >= r_lo && j <= r_hi;
            if (!kept || i < ia || j < ja) kv_free(&x->Pw, sizeof(double));
            if (!kept) {
                kv_free(&x, sizeof(KV_SNODE));
                continue;
            }
            if (i == c_lo) x->uprev = nullptr;
            if (i == c_hi) x->unext = nullptr;
            if (j == r_lo) x->vprev = nullptr;
            if (j == r_hi) x->vnext = nullptr;
        }
    srf->node0 = srf->node = A;
    srf->noden = B;
    int nu = 0, nv = 0;
    for (KV_SNODE* x = A; x && x->u != B->u; x = x->unext) ++nu;
    for (KV_SNODE* x = A; x && x->v != B->v; x = x->vnext) ++nv;
    srf->nu = nu;
    srf->nv = nv;
    kv_prop_free_all(&srf->props);
}

void kv_srf_sub(const double* uva, const double* uvb, KV_SURFACE* srf)
{
    Cut c;
    if (!find_cut(uva, uvb, srf, &c)) return;
    KV_SNODE* B = c.R->unext ? c.R->unext->vnext : nullptr;
    if (!B) return;
    kv_srf_cut_grid(c.A, B, srf);
    if (c.ua > c.u0 + kSnap || c.ub < c.u1 - kSnap) {
        kv_srf_sub_u(c.cua, c.cub, srf);
        srf->formu = 0;
    }
    if (c.va > c.v0 + kSnap || c.vb < c.v1 - kSnap) {
        kv_srf_sub_v(c.cva, c.cvb, srf);
        srf->formv = 0;
    }
    finish_cut(srf, c);
}

KV_SURFACE* kv_srf_span_copy(int nus, int nvs, KV_SURFACE* srf)
{
    if (!srf || !srf->node || nus < 1 || nvs < 1) return nullptr;
    const std::vector<double> ku = kv_srf_knot_array(srf, true), kv = kv_srf_knot_array(srf, false);
    const std::vector<double> net = kv_srf_net_array(srf);
    if (ku.empty() || kv.empty() || net.empty()) return nullptr;
    int i0 = 0, j0 = 0;
    grid_index(srf->node, &i0, &j0);
    const int mu = srf->mu, mv = srf->mv;
    // The window: mu - 1 knot-only columns before the span node, nus spans
    // and mu - 1 columns after; the same in v.
    const int ci = i0 - (mu - 1), cj = j0 - (mv - 1);
    const int nku = nus + 2 * mu - 1, nkv = nvs + 2 * mv - 1;
    if (ci < 0 || cj < 0 || ci + nku > static_cast<int>(ku.size()) ||
        cj + nkv > static_cast<int>(kv.size()))
        return nullptr;
    const int np = kv_srf_point_size(srf), cols = srf->nu + mu;
    std::vector<double> w;
    w.reserve(static_cast<size_t>(nus + mu) * (nvs + mv) * np);
    for (int j = 0; j < nvs + mv; ++j)
        for (int i = 0; i < nus + mu; ++i) {
            const double* p = &net[(static_cast<size_t>(cj + j) * cols + (ci + i)) * np];
            w.insert(w.end(), p, p + np);
        }
    KV_SURFACE* out =
        kv_srf_from_net(srf, mu, nus, &ku[ci], mv, nvs, &kv[cj], w.data());
    if (!out) return nullptr;
    out->stype = srf->stype;
    kv_srf_check_unit_type(out);
    return out;
}

KV_SURFACE* kv_srf_sub_copy(const double* uva, const double* uvb, KV_SURFACE* srf)
{
    Cut c;
    if (!find_cut(uva, uvb, srf, &c)) return nullptr;
    int ia = 0, ja = 0, ir = 0, jr = 0;
    grid_index(c.A, &ia, &ja);
    grid_index(c.R, &ir, &jr);
    if (ir < ia || jr < ja) return nullptr;
    srf->node = c.A;
    KV_SURFACE* out = kv_srf_span_copy(ir - ia + 1, jr - ja + 1, srf);
    if (!out) return nullptr;
    kv_srf_sub_u(c.cua, c.cub, out);
    kv_srf_sub_v(c.cva, c.cvb, out);
    // The clamp refuses point sizes beyond its limits; such a copy is not
    // the asked part.
    if (!kv_srf_clamped_u(out) || !kv_srf_clamped_v(out) || *out->node0->u != c.cua ||
        *out->noden->u != c.cub || *out->node0->v != c.cva || *out->noden->v != c.cvb) {
        kv_free_srf(&out);
        return nullptr;
    }
    out->formu = out->formv = 0;
    finish_cut(out, c);
    return out;
}
