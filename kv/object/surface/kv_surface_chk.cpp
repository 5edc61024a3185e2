// kv_surface_chk.cpp: the check and compare slots of KV_SURFACE.
//
// The check walks the grid from node0 to its corner, then the bottom row,
// the first column and every further row against the row below it, before
// anything reads a knot value or a control point through a link, so that
// a damaged grid is reported rather than read through.
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "kv/construct/kv_vtol.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "kv/object/surface/kv_surface.h"

namespace {

KV_SNODE* left(KV_SNODE* x, int steps)
{
    for (int i = 0; i < steps && x; ++i) x = x->uprev;
    return x;
}

KV_SNODE* down(KV_SNODE* x, int steps)
{
    for (int i = 0; i < steps && x; ++i) x = x->vprev;
    return x;
}

// Tests of one line of knot cells (the bottom row or the first column):
// no run longer than m (multiplicity message), neighbouring distinct cells
// more than tol apart (tolerance message).  The line holds count nodes with
// non-null cells.
int knot_line(KV_SNODE* first, bool in_u, int64_t count, int m, double tol, int mult_msg,
              int tol_msg)
{
    int run = 1;
    KV_SNODE* x = first;
    for (int64_t i = 1; i < count; ++i) {
        KV_SNODE* y = in_u ? x->unext : x->vnext;
        const double* a = in_u ? x->u : x->v;
        const double* b = in_u ? y->u : y->v;
        if (a == b) {
            if (++run > m) return mult_msg;
        } else {
            run = 1;
            // Written so that a NaN knot fails too.
            if (!(*b - *a > tol)) return tol_msg;
        }
        x = y;
    }
    return 0;
}

// Whether every knot cell of one line (the bottom row or the first column,
// count nodes) holds a finite value.
bool knots_finite(KV_SNODE* first, bool in_u, int64_t count)
{
    KV_SNODE* x = first;
    for (int64_t i = 0; i < count; ++i, x = in_u ? x->unext : x->vnext)
        if (!std::isfinite(*(in_u ? x->u : x->v))) return false;
    return true;
}

// Whether a domain [a, b] with a < b is long enough to be told apart from a
// point (below about 1e-292 the knot tolerance, a fraction of the length,
// sinks into the subnormals) and short enough for its length to be a number.
bool domain_usable(double a, double b)
{
    const double length = b - a;
    return std::isfinite(length) && length >= DBL_MIN / DBL_EPSILON;
}

}  // namespace

int kv_srf_check_slot(KV_OB* ob)
{
    KV_SURFACE* srf = static_cast<KV_SURFACE*>(ob);
    if (kv_check_class(srf->rec, KV_POB2_ID, "KV_SURFACE", sizeof(KV_SURFACE)) != 0) return 1;
    if (srf->stype == 101 || srf->stype == 102) return 54;
    if (!srf->node0) return 2;
    if (!srf->noden) return 3;
    if (srf->dim < 1) return 4;
    if (srf->mu < 1) return 5;
    if (srf->mv < 1) return 6;
    if (srf->nu < 1) return 7;
    if (srf->nv < 1) return 8;
    if (srf->ratu < -1 || srf->ratu > 1) return 9;
    if (srf->ratv < -1 || srf->ratv > 1) return 10;
    if (srf->formu < 0 || srf->formu > 2) return 11;
    if (srf->formv < 0 || srf->formv > 2) return 12;
    if (srf->stype < 0 || srf->stype > 255) return 13;
    if (srf->poleu < 0 || srf->poleu > 3) return 14;
    if (srf->polev < 0 || srf->polev > 3) return 15;
    if (srf->poleu && srf->polev) return 60;
    const int mu = srf->mu, mv = srf->mv;
    const int64_t cols = int64_t{srf->nu} + 2 * int64_t{mu} - 1;
    const int64_t rows = int64_t{srf->nv} + 2 * int64_t{mv} - 1;
    KV_SNODE* x = left(srf->node0, mu - 1);
    if (!x) return 16;
    if (x->uprev) return 17;
    x = down(srf->node0, mv - 1);
    if (!x) return 18;
    if (x->vprev) return 19;
    KV_SNODE* corner = left(down(srf->node0, mv - 1), mu - 1);
    if (!corner || corner->uprev || corner->vprev ||
        corner != down(left(srf->node0, mu - 1), mv - 1))
        return 20;

    if (!srf->node0->u) return 21;
    if (!srf->noden->u) return 22;
    if (!std::isfinite(*srf->node0->u) || !std::isfinite(*srf->noden->u)) return 61;
    if (!(*srf->noden->u > *srf->node0->u)) return 23;
    if (!domain_usable(*srf->node0->u, *srf->noden->u)) return 63;
    const double utol = kv_tol_rel * (*srf->noden->u - *srf->node0->u);
    KV_SNODE* prev = nullptr;
    int64_t n = 0;
    for (x = corner; x; prev = x, x = x->unext, ++n) {
        if (n == cols) break;
        if (x->vprev) return 24;
        if (!x->u) return 25;
        if (x->v != corner->v) return 26;
        if (x->uprev != prev) return 43;
    }
    if (n < cols) return 27;
    if (x) return 28;
    if (!knots_finite(corner, true, cols)) return 61;
    if (int r = knot_line(corner, true, cols, mu, utol, 29, 30)) return r;

    if (!srf->node0->v) return 31;
    if (!srf->noden->v) return 32;
    if (!std::isfinite(*srf->node0->v) || !std::isfinite(*srf->noden->v)) return 61;
    if (!(*srf->noden->v > *srf->node0->v)) return 33;
    if (!domain_usable(*srf->node0->v, *srf->noden->v)) return 63;
    const double vtol = kv_tol_rel * (*srf->noden->v - *srf->node0->v);
    prev = nullptr;
    n = 0;
    for (x = corner; x; prev = x, x = x->vnext, ++n) {
        if (n == rows) break;
        if (x->uprev) return 34;
        // A null v cell has no message of its own; it is reported here so
        // that the v multiplicity test never reads through it.
        if (!x->u || !x->v) return 35;
        if (x->u != corner->u) return 36;
        if (x->vprev != prev || (prev && prev->vnext != x)) return 45;
    }
    if (n < rows) return 37;
    if (x) return 38;
    if (!knots_finite(corner, false, rows)) return 61;
    if (int r = knot_line(corner, false, rows, mv, vtol, 39, 40)) return r;

    // Every row above the bottom against the row below it.
    KV_SNODE* below_row = corner;
    for (KV_SNODE* row = corner->vnext; row; below_row = row, row = row->vnext) {
        KV_SNODE* below = below_row;
        KV_SNODE* l = row;
        for (x = row->unext; x; l = x, x = x->unext) {
            below = below->unext;
            if (!below) return 46;
            if (x->u != below->u) return 41;
            if (x->v != l->v) return 42;
            if (x->uprev != l || l->unext != x) return 44;
        }
        if (below->unext) return 47;
        if (!row->vnext)
            for (x = row; x; x = x->unext)
                if (x->vnext) return 48;
    }
    if (!corner->vnext)
        for (x = corner; x; x = x->unext)
            if (x->vnext) return 48;

    const int cu = srf->mu + srf->nu, cv = srf->mv + srf->nv;
    KV_SNODE* row = srf->node0;
    for (int j = 0; j < cv; ++j, row = row->vnext) {
        x = row;
        for (int i = 0; i < cu; ++i, x = x->unext)
            if (!x->Pw) return 49;
    }
    if (mu > 1)
        for (row = corner; row; row = row->vnext) {
            x = row;
            for (int i = 0; i < mu - 1; ++i, x = x->unext)
                if (x->Pw) return 56;
        }
    if (mv > 1) {
        row = corner;
        for (int j = 0; j < mv - 1; ++j, row = row->vnext)
            for (x = row; x; x = x->unext)
                if (x->Pw) return 57;
    }
    // Non-finite coordinates before anything measures distances between
    // points or sets the pole flags from them.
    const int np = srf->dim + (srf->ratu || srf->ratv ? 1 : 0);
    row = srf->node0;
    for (int j = 0; j < cv; ++j, row = row->vnext) {
        x = row;
        for (int i = 0; i < cu; ++i, x = x->unext)
            for (int c = 0; c < np; ++c)
                if (!std::isfinite(x->Pw[c])) return 62;
    }
    if (!kv_box_finite(srf->box, srf->dim)) return 64;

    const int poleu = srf->poleu, polev = srf->polev;
    kv_srf_set_poles(srf);
    const int new_u = srf->poleu, new_v = srf->polev;
    srf->poleu = poleu;
    srf->polev = polev;
    if (new_u != poleu) return 58;
    if (new_v != polev) return 59;

    for (int side = 0; side < 4; ++side)
        if (!kv_srf_edge_singular(srf, side) && kv_srf_side_dup_pts(srf, side)) return 50;

    // Interior points against their left and lower neighbours, the last
    // interior column and row also against the right and upper ones.
    const int dim = srf->dim;
    row = srf->node0->vnext;
    for (int j = 1; j < cv - 1; ++j, row = row->vnext) {
        x = row->unext;
        for (int i = 1; i < cu - 1; ++i, x = x->unext) {
            if (kv_v_same_rel(x->Pw, x->uprev->Pw, dim) || kv_v_same_rel(x->Pw, x->vprev->Pw, dim))
                return 51;
            if (i == cu - 2 && kv_v_same_rel(x->Pw, x->unext->Pw, dim)) return 51;
            if (j == cv - 2 && kv_v_same_rel(x->Pw, x->vnext->Pw, dim)) return 51;
        }
    }

    if (srf->stype == 10 && (srf->mu != 3 || srf->mv != 3)) return 53;
    if (srf->stype >= 101 && srf->stype <= 104) {
        const int stype = srf->stype;
        srf->stype = 0;
        const int bez = kv_srf_is_bezier(srf);
        srf->stype = stype;
        if (!bez) return 52;
    }
    // Tangent continuity is a question about normals, which only 3-D
    // surfaces have.
    if (dim == 3 && !kv_is_g1(srf)) return 55;
    return 0;
}

int kv_srf_compare_slot(KV_OB* oa, KV_OB* ob)
{
    KV_SURFACE* a = static_cast<KV_SURFACE*>(oa);
    KV_SURFACE* b = static_cast<KV_SURFACE*>(ob);
    if (!a->node0 && !b->node0) return 0;
    if (!a->node0 || !b->node0) return 1;
    if (a->dim != b->dim) return 2;
    if (a->stype != b->stype) return 3;
    if (a->mu != b->mu) return 4;
    if (a->mv != b->mv) return 5;
    if (a->nu != b->nu) return 6;
    if (a->nv != b->nv) return 7;
    if (a->ratu != b->ratu) return 8;
    if (a->ratv != b->ratv) return 9;
    if (a->formu != b->formu) return 10;
    if (a->formv != b->formv) return 11;
    if (a->poleu != b->poleu) return 12;
    if (a->polev != b->polev) return 13;
    KV_SNODE* ra = left(down(a->node0, a->mv - 1), a->mu - 1);
    KV_SNODE* rb = left(down(b->node0, b->mv - 1), b->mu - 1);
    if (!ra || !rb) return 1;
    const int np = a->dim + (a->ratu || a->ratv ? 1 : 0);
    for (; ra && rb; ra = ra->vnext, rb = rb->vnext) {
        KV_SNODE* x = ra;
        KV_SNODE* y = rb;
        for (; x && y; x = x->unext, y = y->unext) {
            if (!x->Pw != !y->Pw) return 18;
            if (x->Pw && !kv_v_same_rel(x->Pw, y->Pw, np)) return 18;
            if (!x->u || !y->u || !kv_v_same_rel(x->u, y->u, 1)) return 19;
            if (!x->v || !y->v || !kv_v_same_rel(x->v, y->v, 1)) return 20;
        }
        if (x || y) return 16;
    }
    if (ra || rb) return 17;
    return 0;
}
