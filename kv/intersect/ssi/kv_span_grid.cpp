// kv_span_grid.cpp: span grids of surfaces and parameter curves traced
// through them (see the header).
#include "kv/intersect/ssi/kv_span_grid.h"

#include <algorithm>
#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_uv.h"
#include "kv/construct/curve/kv_improve.h"
#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_crv_srf_deriv.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_pole_dep.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/locate/kv_pt_to_srf.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/curve/kv_ccxd.h"
#include "kv/intersect/curve/kv_xcc.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/base/kv_param.h"
#include <vector>

namespace {

// Last node of a run of nodes sharing node's knot along u (v): its span is
// the one of non-zero length.
KV_SNODE* last_of_u_run(KV_SNODE* n)
{
    while (n->unext && *n->unext->u == *n->u) n = n->unext;
    return n;
}
KV_SNODE* last_of_v_run(KV_SNODE* n)
{
    while (n->vnext && *n->vnext->v == *n->v) n = n->vnext;
    return n;
}

// Reaches the corner cell from any cell of the grid, so callers may pass whichever cell they hold.
KV_SPAN_CELL* first_cell(KV_SPAN_CELL* c)
{
    while (c && c->uprev) c = c->uprev;
    while (c && c->vprev) c = c->vprev;
    return c;
}

// Both next links are read before f runs on the cell, so f may free it.
template <class F> void each_cell(KV_SPAN_CELL* grid, F f)
{
    for (KV_SPAN_CELL* row = first_cell(grid); row;) {
        KV_SPAN_CELL* next_row = row->unext;
        for (KV_SPAN_CELL* c = row; c;) {
            KV_SPAN_CELL* nv = c->vnext;
            f(c);
            c = nv;
        }
        row = next_row;
    }
}

// The neighbour across side i and its side number there.
KV_SPAN_CELL* across(KV_SPAN_CELL* c, int i, int* j)
{
    *j = (i + 2) % 4;
    // Sides are 0 low v, 1 high u, 2 high v, 3 low u. *j is set even when no cell lies across.
    switch (i) {
    case 0: return c->vprev;
    case 1: return c->unext;
    case 2: return c->vnext;
    default: return c->uprev;
    }
}

double len3(const double* a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
double dist3(const double* a, const double* b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return len3(d);
}

// Closed at both ends: a point on a shared side is held by both cells, and the caller's order of
// testing decides.
bool cell_holds(const KV_SPAN_CELL* c, double u, double v, double tu, double tv)
{
    double b[4];
    kv_span_cell_box(c, b);
    return u >= b[0] - tu && u <= b[1] + tu && v >= b[2] - tv && v <= b[3] + tv;
}

// (u, v) of P on srf: a pole departure along d first, else the nearest
// point.  0 when neither answers.
int place_on_srf(KV_SURFACE* srf, const double* P, const double* d, double* uv, int* error)
{
    // A 0 does not imply that *error was set: the error is written only when one of the searches
    // reported one, and it is not cleared here.
    double duv[2];
    int e = 0;
    if (kv_srf_pole_departure(srf, P, d, 0, uv, duv, &e) == 1) return 1;
    if (kv_srf_closest_pt(srf, P, uv, &e) == 1) return 1;
    if (e) *error = e;
    return 0;
}

// As place_on_srf for a point P lying within tol of the surface near the
// parameters seed (where the curve crosses a cell side): the Newton foot
// from seed, when within tol of P, is the nearest point the global search
// would settle on, found without projecting onto every span whose box
// holds P.
int place_near(KV_SURFACE* srf, const double* P, const double* d, const double* seed, double tol,
               double* uv, int* error)
{
    double duv[2];
    int e = 0;
    if (kv_srf_pole_departure(srf, P, d, 0, uv, duv, &e) == 1) return 1;
    double u = seed[0], v = seed[1], Q[3];
    // The current span is put back after the Newton search, whatever its outcome.
    KV_SNODE* keep = srf->node;
    const bool near = kv_srf_project_newton(srf, P, &u, &v, Q, -1.0) && dist3(P, Q) <= tol;
    srf->node = keep;
    // A foot farther than tol from P may be the wrong one, so the global search decides instead.
    if (!near) return place_on_srf(srf, P, d, uv, error);
    uv[0] = u;
    uv[1] = v;
    return 1;
}

}  // namespace

void kv_span_cell_box(const KV_SPAN_CELL* c, double* box)
{
    KV_SNODE* n = c->node;
    // The order is [u low, u high, v low, v high]. The high bounds come from the next different
    // knot, so repeated knots are passed over; without one the box has zero width.
    box[0] = box[1] = *n->u;
    box[2] = box[3] = *n->v;
    for (KV_SNODE* m = n->unext; m; m = m->unext)
        if (*m->u != box[0]) {
            box[1] = *m->u;
            break;
        }
    for (KV_SNODE* m = n->vnext; m; m = m->vnext)
        if (*m->v != box[2]) {
            box[3] = *m->v;
            break;
        }
}

// Makes one cell per span of non-zero length, linked to its neighbours in u and v. A row here is a
// run of cells along v at one u, and rows follow each other through unext. Knots u 0, 0, 1, 2, 2
// and v 0, 0, 1, 1 give two rows of one cell each. Patches and side crossings are filled in later,
// on demand.
KV_SPAN_CELL* kv_srf_span_tree(KV_SURFACE* srf)
{
    if (!srf || !srf->node0 || !srf->noden) return nullptr;
    const double u_last = *srf->noden->u, v_last = *srf->noden->v;
    KV_SPAN_CELL* grid = nullptr;
    KV_SPAN_CELL* above = nullptr;  // first cell of the previous row
    for (KV_SNODE* row = last_of_u_run(srf->node0); row && *row->u != u_last;) {
        KV_SPAN_CELL* first = nullptr;
        KV_SPAN_CELL* prev = nullptr;
        KV_SPAN_CELL* up = above;
        for (KV_SNODE* nd = last_of_v_run(row); nd && *nd->v != v_last;) {
            auto* c = static_cast<KV_SPAN_CELL*>(kv_alloc_zero(1, sizeof(KV_SPAN_CELL)));
            if (!c) {
                if (prev) prev->vnext = nullptr;
                // The cells of an unfinished row already hang on the previous row through unext,
                // so freeing from grid reaches them. In the first row grid is still null and takes
                // the row itself.
                if (first && !grid) grid = first;
                if (grid) kv_srf_span_tree_free(0, &grid);
                else if (first) kv_srf_span_tree_free(0, &first);
                return nullptr;
            }
            c->node = nd;
            if (prev) {
                prev->vnext = c;
                c->vprev = prev;
            } else {
                first = c;
            }
            // up moves along the previous row in step with the new one; both rows have the same v
            // knots, so cells face each other one to one.
            if (up) {
                up->unext = c;
                c->uprev = up;
                up = up->vnext;
            }
            prev = c;
            nd = nd->vnext ? last_of_v_run(nd->vnext) : nullptr;
        }
        if (!first) break;
        if (!grid) grid = first;
        above = first;
        row = row->unext ? last_of_u_run(row->unext) : nullptr;
    }
    return grid;
}

// Mode 1 drops the side crossings only, so the grid and its patches can serve another curve; mode
// 2 drops the patches only; mode 0 drops both and then the cells.
void kv_srf_span_tree_free(int mode, KV_SPAN_CELL** grid)
{
    if (!grid || !*grid) return;
    each_cell(*grid, [mode](KV_SPAN_CELL* c) {
        if (mode == 0 || mode == 1)
            for (int i = 0; i < 4; ++i) {
                // A ring shared by two cells is freed through the cell with side_own 1; the one
                // with 2 only forgets its pointer. Resetting side_own makes kv_span_cell_sides
                // compute the side again.
                if (c->side_own[i] == 1) kv_free_ccxd(&c->side_x[i]);
                c->side_x[i] = nullptr;
                c->side_own[i] = 0;
            }
        if (mode == 0 || mode == 2) {
            if (c->patch) kv_bibez_free(&c->patch);
            if (c->patch2) kv_bibez_free(&c->patch2);
        }
    });
    if (mode != 0) return;
    each_cell(*grid, [](KV_SPAN_CELL* c) {
        // Unlink so that the walk of the remaining cells stays in the grid.
        if (c->unext) c->unext->uprev = nullptr;
        if (c->vnext) c->vnext->vprev = nullptr;
        kv_free(&c, sizeof(KV_SPAN_CELL));
    });
    *grid = nullptr;
}

// Walks cell by cell towards the node's knots, u before v. The low bound belongs to a cell and the
// high one to the next: u = 1 between [0, 1] and [1, 2] leads to [1, 2]. Null when the node lies
// outside the grid.
KV_SPAN_CELL* kv_span_cell_find(KV_SPAN_CELL* cell, KV_SNODE* node)
{
    if (!cell || !node) return nullptr;
    const double u = *node->u, v = *node->v;
    for (;;) {
        double b[4];
        kv_span_cell_box(cell, b);
        KV_SPAN_CELL* to = nullptr;
        if (u >= b[1] && cell->unext)
            to = cell->unext;
        else if (u < b[0] && cell->uprev)
            to = cell->uprev;
        else if (v >= b[3] && cell->vnext)
            to = cell->vnext;
        else if (v < b[2] && cell->vprev)
            to = cell->vprev;
        if (!to) {
            // A node on the grid's last knot belongs to the last cell.
            const bool in_u = u >= b[0] && u <= b[1];
            const bool in_v = v >= b[2] && v <= b[3];
            return in_u && in_v ? cell : nullptr;
        }
        cell = to;
    }
}

// Intersects the curve with the four boundary curves of the cell's patch and keeps a ring of
// crossings per side. Sides already done are skipped, so repeated calls are cheap, but the rings
// belong to one curve: clear them with kv_srf_span_tree_free in mode 1 before using another.
void kv_span_cell_sides(KV_SPLINE* bs, double tol, KV_SPAN_CELL* cell, KV_SURFACE* srf,
                        int* error)
{
    if (!bs || !cell || !srf) return;
    for (int i = 0; i < 4; ++i) {
        if (cell->side_own[i]) continue;
        // The patch is made on first use and kept in the cell; the surface's current span is
        // restored afterwards.
        if (!cell->patch) {
            KV_SNODE* keep = srf->node;
            srf->node = cell->node;
            int err = 0;
            cell->patch = kv_srf_span_to_bibez(srf, nullptr, &err);
            srf->node = keep;
            if (!cell->patch) {
                *error = err ? err : 1;
                return;
            }
        }
        KV_CCXD* ring = nullptr;
        KV_SPLINE* side = kv_srf_side_bs(cell->patch, i);
        if (side) {
            // Sides 2 and 3 are turned round and moved to start at the cell's low u or v. A
            // crossing's t can then be read as u on sides 0 and 2 and as v on sides 1 and 3, and
            // it means the same to the cell across.
            if (i >= 2) {
                double b[4];
                kv_span_cell_box(cell, b);
                kv_bs_reverse(side);
                kv_bs_shift_t(i == 2 ? b[0] : b[2], side);
            }
            int32_t st = 0;
            const int r = kv_xcc_detached(bs, side, std::max(tol, kv_tol_dist), 0, &ring, &st);
            KV_OB* ob = side;
            // The side curve goes away here while the crossings stay in use.
            kv_delete(&ob);
            if (r != 0 || st != 0) {
                kv_free_ccxd(&ring);
                *error = st ? st : 1;
                return;
            }
        } else if (!kv_srf_edge_singular(cell->patch, i)) {
            // Only a collapsed side has no curve.
            *error = 1;
            return;
        }
        cell->side_x[i] = ring;
        // Set even for a collapsed side with an empty ring, so that the side counts as done.
        cell->side_own[i] = 1;
        int j;
        KV_SPAN_CELL* nb = across(cell, i, &j);
        // The cell across sees the same crossings on its opposite side; 2 marks them as borrowed.
        if (nb && !nb->side_own[j]) {
            nb->side_x[j] = ring;
            nb->side_own[j] = 2;
        }
    }
}

// Mode 0 asks whether t itself is a crossing on some side and returns the first side that has one.
// Mode 1 looks for the nearest way out of the cell after t over all four sides. The outputs are
// the curve parameter, the parameter along the side and the side number, and they are written only
// when the result is 1.
int kv_span_cell_exit(double t, KV_SPAN_CELL* cell, int mode, double* t_out, double* s_out,
                      int* side_out)
{
    const double ptol = kv_tol_rel;
    int found = 0;
    for (int i = 0; i < 4; ++i) {
        KV_CCXD* ring = cell->side_x[i];
        if (!ring) continue;
        KV_CCXD* x = ring;
        while (x->s < t - ptol && x->next != ring) x = x->next;
        if (x->s < t - ptol) continue;
        const bool at_t = std::fabs(x->s - t) <= ptol;
        if (mode == 0) {
            if (!at_t) continue;
            // Several entries can share t, so all within ptol are tried.
            for (KV_CCXD* y = x;; y = y->next) {
                if (std::fabs(y->s - t) > ptol) break;
                if (y->md_A_to_B && y->md_B_to_A) {
                    *t_out = t;
                    *s_out = x->t;
                    *side_out = i;
                    return 1;
                }
                if (y->next == ring) break;
            }
            continue;
        }
        // A crossing at t is where the curve came in, so normally only later ones count.
        double beyond = t + ptol;
        if (at_t) {
            // A run along the side: where it ends is where the curve may leave.
            KV_CCXD* y = x;
            while (y->to == 0 && y->next != ring && y->next->from == 0) y = y->next;
            // Lowered to just before the end of the run so that this end itself can be the way
            // out: for a run from 0.2 to 0.5 the crossing at 0.5 qualifies.
            if (y != x) beyond = y->s - ptol;
            x = y;
        }
        for (KV_CCXD* y = x;; y = y->next) {
            if (y->s > beyond && y->md_A_to_B && y->md_B_to_A) {
                // A parallel run that starts here and ends in a later crossing
                // is not a way out yet.
                const bool run = y->parallel && y->to == 0 && y->next != ring;
                if (!run) {
                    // The earliest crossing over the sides wins; within ptol the lower side number
                    // keeps its place.
                    if (!found || y->s < *t_out - ptol) {
                        *t_out = y->s;
                        *s_out = y->t;
                        *side_out = i;
                        found = 1;
                    }
                    break;
                }
            }
            if (y->next == ring) break;
        }
    }
    return found;
}

namespace {

// UP and UM are one cell up and down in u, VP and VM the same in v; STAY keeps the cell and NONE_
// means no step.
enum Move { NONE_, STAY, UP, UM, VP, VM };
// Up to two steps, a then b; a diagonal neighbour needs both.
struct Path {
    Move a, b;
};
// The cell to try first and its alternative for one position and heading of the curve. R = 2, S =
// 0 gives UP with no alternative; R = 0, S = -1 gives STAY with VM as the alternative.
struct Entry {
    Path first, second;
};
constexpr Path kNone{NONE_, NONE_};
constexpr Path kStay{STAY, NONE_};
// Rows R = -2 .. 2, columns S = -2 .. 2.
constexpr Entry kTable[5][5] = {
    {{{UM, VM}, kNone}, {{UM, NONE_}, {VM, UM}}, {{UM, NONE_}, kNone}, {{UM, NONE_}, {VP, UM}},
     {{UM, VP}, kNone}},
    {{{VM, NONE_}, {UM, VM}}, {kNone, kNone}, {kStay, {UM, NONE_}}, {kNone, kNone},
     {{VP, NONE_}, {UM, VP}}},
    {{{VM, NONE_}, kNone}, {kStay, {VM, NONE_}}, {kStay, kNone}, {kStay, {VP, NONE_}},
     {{VP, NONE_}, kNone}},
    {{{VM, NONE_}, {UP, VM}}, {kNone, kNone}, {kStay, {UP, NONE_}}, {kNone, kNone},
     {{VP, NONE_}, {UP, VP}}},
    {{{UP, VM}, kNone}, {{UP, NONE_}, {VM, UP}}, {{UP, NONE_}, kNone}, {{UP, NONE_}, {VP, UP}},
     {{UP, VP}, kNone}},
};

// Null at the edge of the grid as well as for NONE_.
KV_SPAN_CELL* step(KV_SPAN_CELL* c, Move m)
{
    switch (m) {
    case STAY: return c;
    case UP: return c->unext;
    case UM: return c->uprev;
    case VP: return c->vnext;
    case VM: return c->vprev;
    default: return nullptr;
    }
}

// The cell a path leads to; at the grid's edge the single steps that exist
// (first and other), *edge set.
KV_SPAN_CELL* follow(KV_SPAN_CELL* c, Path p, KV_SPAN_CELL** other, int* edge)
{
    *other = nullptr;
    if (p.a == NONE_) return nullptr;
    KV_SPAN_CELL* m = step(c, p.a);
    if (m && p.b != NONE_) m = step(m, p.b);
    if (m) return m;
    *edge = 1;
    // The full path leaves the grid, so its steps are tried one by one from c. If only the second
    // exists it is moved to the front, and if neither does the cell itself is returned.
    KV_SPAN_CELL* a = step(c, p.a);
    KV_SPAN_CELL* b = p.b != NONE_ ? step(c, p.b) : nullptr;
    if (!a) std::swap(a, b);
    *other = b;
    return a ? a : c;
}

// Rates smaller than kv_tol_rel count as no movement in that direction.
int sign_step(double d) { return d >= kv_tol_rel ? 1 : (d <= -kv_tol_rel ? -1 : 0); }
int toward0(int r) { return r > 0 ? r - 1 : (r < 0 ? r + 1 : 0); }

}  // namespace

// Decides between two cells for the stretch of curve starting at t, by comparing where the curve
// next leaves each. *on_side is set when the curve runs along the side they share. Null without
// *error means the test point lay in neither.
KV_SPAN_CELL* kv_span_cell_choose(KV_SPLINE* bs, double t, KV_SURFACE* srf, KV_SPAN_CELL* a,
                                  KV_SPAN_CELL* b, double tol, int* on_side, int* error)
{
    *on_side = 0;
    kv_span_cell_sides(bs, tol, a, srf, error);
    if (!*error) kv_span_cell_sides(bs, tol, b, srf, error);
    if (*error) return nullptr;
    const double ptol = kv_tol_rel;
    double ta, tb, s;
    int side;
    const int ea = kv_span_cell_exit(t, a, 1, &ta, &s, &side);
    const int eb = kv_span_cell_exit(t, b, 1, &tb, &s, &side);
    // When only one cell has a later crossing, that cell is taken without looking at any point.
    if (ea != eb) return ea ? a : b;
    double tq;
    // With no exit from either, the curve's end is tested. Exits at different parameters choose
    // the earlier one: ta = 0.4 and tb = 0.7 give a. For equal exits the point halfway from t to
    // the exit is tested.
    if (!ea && !eb)
        tq = *bs->noden->t;
    else if (std::fabs(ta - tb) >= ptol)
        return ta < tb ? a : b;
    else
        tq = 0.5 * (t + ta);
    double P[3], D[3], uv[2];
    if (kv_eval_crv_d1(tq, (KV_OB*)bs, P, D) < 0 || !place_on_srf(srf, P, D, uv, error)) {
        // A failed placement that reported no code still has to be told apart from a point lying
        // in neither cell.
        if (!*error) *error = 1;
        return nullptr;
    }
    // Only when both cells are left at the same place can the stretch between be lying on the
    // common side.
    if (ea) {
        double ba[4], bb[4];
        kv_span_cell_box(a, ba);
        kv_span_cell_box(b, bb);
        const double tu = kv_tol_dist, tv = kv_tol_dist;
        // The shared side: a's u or v bound that is b's opposite one.
        if ((ba[1] == bb[0] || ba[0] == bb[1]) && std::fabs(uv[0] - (ba[1] == bb[0] ? ba[1] : ba[0])) <= tu)
            *on_side = 1;
        if ((ba[3] == bb[2] || ba[2] == bb[3]) && std::fabs(uv[1] - (ba[3] == bb[2] ? ba[3] : ba[2])) <= tv)
            *on_side = 1;
    }
    // On the common bound both tests hold, so a has precedence.
    if (cell_holds(a, uv[0], uv[1], 0, 0)) return a;
    if (cell_holds(b, uv[0], uv[1], 0, 0)) return b;
    return nullptr;
}

// Finds the cell the curve enters when it goes on from t at (u, v). The position relative to the
// cell's sides and the direction in (u, v) are coded into a table index, the table names one or
// two candidate cells, and kv_span_cell_choose settles doubtful cases. *flag 1 marks an answer the
// caller should not take as settled: the edge of the grid was met, the curve follows a side, or
// the current cell was kept for want of a better one.
KV_SPAN_CELL* kv_span_cell_next(KV_SURFACE* srf, KV_SPLINE* bs, double tol, double t, double u,
                                double v, KV_SPAN_CELL* cell, int* flag, int* error)
{
    *flag = 0;
    if (!cell) return nullptr;
    double b[4];
    kv_span_cell_box(cell, b);
    double C[4][3];
    // Corners in the order (low, low), (high, low), (high, high), (low, high).
    const double cu[4] = {b[0], b[1], b[1], b[0]}, cv[4] = {b[2], b[2], b[3], b[3]};
    for (int k = 0; k < 4; ++k)
        if (kv_eval_srf_pt(cu[k], cv[k], srf, C[k]) < 0) return nullptr;
    t = std::clamp(t, *bs->node0->t, *bs->noden->t);
    double Q[3], D[3], duv[2];
    if (kv_eval_crv_d1(t, (KV_OB*)bs, Q, D) < 0) return nullptr;
    int e = 0;
    if (kv_srf_dir_uv_at(srf, D, u, v, duv, &e) != 1 || e) return nullptr;
    const double dt = kv_tol_dist;
    // Codes a coordinate as -2 on the low bound, 2 on the high one and 0 between. Distance in
    // space to the side's end corners counts as well: next to a collapsed side the parameter along
    // it says little. At a corner both coordinates get a code. The low side is tested first and
    // wins when both match.
    auto code = [&](double x, double lo, double hi, int c_lo0, int c_lo1, int c_hi0, int c_hi1) {
        if (std::fabs(x - lo) <= dt || dist3(Q, C[c_lo0]) <= dt || dist3(Q, C[c_lo1]) <= dt) return -2;
        if (std::fabs(x - hi) <= dt || dist3(Q, C[c_hi0]) <= dt || dist3(Q, C[c_hi1]) <= dt) return 2;
        return 0;
    };
    int cu_ = code(u, b[0], b[1], 0, 3, 1, 2);
    int cv_ = code(v, b[2], b[3], 0, 1, 3, 2);
    // Not on a side by tolerance, so a margin of a tenth of the cell is used and only the nearer
    // side kept. In the cell [0, 2] x [0, 1] the point (0.15, 0.05) is inside both margins; 0.15
    // >= 0.05 clears the u code and leaves v at -2.
    if (cu_ == 0 && cv_ == 0) {
        const double mu = 0.1 * (b[1] - b[0]), mv = 0.1 * (b[3] - b[2]);
        const double du_ = std::min(u - b[0], b[1] - u), dv_ = std::min(v - b[2], b[3] - v);
        cu_ = u - b[0] <= mu ? -2 : (b[1] - u <= mu ? 2 : 0);
        cv_ = v - b[2] <= mv ? -2 : (b[3] - v <= mv ? 2 : 0);
        if (cu_ && cv_) {
            if (du_ >= dv_)
                cu_ = 0;
            else
                cv_ = 0;
        }
    }
    if (cu_ || cv_) {
        double N[3];
        const double l = len3(D);
        if (kv_eval_srf_normal(u, v, srf, N) < 0 || l <= 0) return nullptr;
        // Near a side the heading decides the cell, so a curve leaving the tangent plane by more
        // than a tenth of its speed, about 6 degrees, gets no answer.
        if (std::fabs(N[0] * D[0] + N[1] * D[1] + N[2] * D[2]) / l > 0.1) return nullptr;
    }
    // Combines side and heading. On the high u side moving outward 2 + 1 = 3 becomes 2, moving
    // along the side 2 becomes 1, and moving inward 1 becomes 0; a point between the sides ends at
    // 0 whatever its heading. The index therefore stays within -2 .. 2, as the table needs.
    const int R = toward0(cu_ + sign_step(duv[0]));
    const int S = toward0(cv_ + sign_step(duv[1]));
    const Entry& en = kTable[R + 2][S + 2];
    int edge = 0;
    KV_SPAN_CELL* other1 = nullptr;
    KV_SPAN_CELL* other2 = nullptr;
    KV_SPAN_CELL* cand = follow(cell, en.first, &other1, &edge);
    KV_SPAN_CELL* second = follow(cell, en.second, &other2, &edge);
    // Without an alternative from the table, the other single step of a cut-off diagonal serves as
    // one. Equal candidates need no choice.
    if (!second) second = other1;
    if (second == cand) second = nullptr;
    if (edge) *flag = 1;
    int on_side = 0;
    if (cand && second) {
        KV_SPAN_CELL* ch = kv_span_cell_choose(bs, t, srf, cand, second, tol, &on_side, error);
        if (*error) return nullptr;
        // The curve follows a side of the current cell, so the cell is kept rather than switched
        // back and forth.
        if (cand == cell && on_side) {
            *flag = 1;
            return cell;
        }
        cand = ch;
    }
    // Reached when the table has no path, as at a corner with no movement, or when the point
    // tested lay in neither candidate.
    if (!cand) {
        *flag = 1;
        return cell;
    }
    if (cand == cell) return cell;
    // A different cell must also win against the current one before it is accepted; this keeps the
    // curve in its cell when it merely touches the side.
    KV_SPAN_CELL* ch = kv_span_cell_choose(bs, t, srf, cand, cell, tol, &on_side, error);
    if (*error) return nullptr;
    if (on_side || !ch || ch == cell) {
        *flag = 1;
        return cell;
    }
    return cand;
}

// As kv_span_cell_next, but when that answer is missing or flagged on a closed direction it asks
// again from the opposite end of the parameter range. *u and *v change only when such a second try
// succeeds, and the caller recognises a seam crossing by that change.
KV_SPAN_CELL* kv_span_cell_next_seam(KV_SURFACE* srf, KV_SPLINE* bs, double tol, double t,
                                     double* u, double* v, KV_SPAN_CELL* cell, int* flag,
                                     int* error)
{
    KV_SPAN_CELL* c = kv_span_cell_next(srf, bs, tol, t, *u, *v, cell, flag, error);
    if (*error || (c && !*flag)) return c;
    double ur[2], vr[2];
    kv_srf_domain_uv(srf, ur, vr);
    // The tolerance grows with the length of the range but never falls below kv_tol_rel.
    const double pu = kv_tol_rel * std::max(1.0, ur[1] - ur[0]);
    const double pv = kv_tol_rel * std::max(1.0, vr[1] - vr[0]);
    auto other_end = [](double x, const double* r, double p, double* out) {
        if (std::fabs(x - r[0]) <= p) *out = r[1];
        else if (std::fabs(x - r[1]) <= p) *out = r[0];
        else return false;
        return true;
    };
    double wu = *u, wv = *v;
    const bool can_u = srf->formu >= 1 && other_end(*u, ur, pu, &wu);
    const bool can_v = srf->formv >= 1 && other_end(*v, vr, pv, &wv);
    // The u seam, the v seam, then both together; the last is tried only where both coordinates
    // are on a seam.
    const double tries[3][2] = {{wu, *v}, {*u, wv}, {wu, wv}};
    const bool use[3] = {can_u, can_v, can_u && can_v};
    for (int k = 0; k < 3; ++k) {
        if (!use[k]) continue;
        // Start from the cell at the other end of the range.
        KV_SNODE* keep = srf->node;
        // Moves the surface's current span to the trial point to look up its cell, and the old one
        // is put back straight after.
        kv_srf_find_span(tries[k][0], tries[k][1], srf);
        KV_SPAN_CELL* at = kv_span_cell_find(cell, srf->node);
        srf->node = keep;
        if (!at) continue;
        int f = 0;
        KV_SPAN_CELL* r = kv_span_cell_next(srf, bs, tol, t, tries[k][0], tries[k][1], at, &f, error);
        if (*error) return nullptr;
        // Only an unflagged answer proves the seam was crossed; otherwise the next combination is
        // tried.
        if (r && !f) {
            *u = tries[k][0];
            *v = tries[k][1];
            *flag = 0;
            return r;
        }
    }
    // No seam helped, so the first answer stands with its flag.
    return c;
}

namespace {

// Releases the portions made so far.
void drop(KV_CURVE** c)
{
    KV_OB* ob = *c;
    kv_delete(&ob);
    *c = nullptr;
}

// The parameter step that moves the curve by the distance tolerance.
double param_tol(KV_SPLINE* bs, double tol)
{
    // Takes ten times the tolerance at the average speed over the control polygon. A length of 100
    // over a range of 1 with 0.001 in force gives 10 * 0.001 * 1 / 100 = 0.0001.
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    double len = 0;
    for (KV_NODE* n = bs->node0; n && n != bs->noden; n = n->next)
        if (n->next && n->Pw && n->next->Pw) {
            double a[3], b[3];
            for (int k = 0; k < 3; ++k) {
                // Points of a rational curve are stored multiplied by their weight and are divided
                // out before measuring.
                const double wa = bs->rat == -1 ? n->Pw[3] : 1, wb = bs->rat == -1 ? n->next->Pw[3] : 1;
                a[k] = n->Pw[k] / wa;
                b[k] = n->next->Pw[k] / wb;
            }
            len += dist3(a, b);
        }
    const double span = t1 - t0;
    // A polygon without length has no speed, so a fraction of the range is used.
    return len > 0 ? 10 * std::max(tol, kv_tol_dist) * span / len : kv_tol_rel * span;
}


// The foot (u, v) on srf of C(t) (seeded by uv) and the rates d(u, v)/dt
// just left and right of t, from [Su Sv] (du, dv) = C' in least squares
// (C0 knots of the curve keep both sides).  False at a degenerate frame.
bool foot_rates(KV_SURFACE* srf, KV_SPLINE* bs, double t, double tl, double tr, double* uv,
                double* dl, double* dr)
{
    double C[3], D[3], P[3], Su[3], Sv[3];
    if (kv_eval_crv_pt(t, (KV_OB*)bs, C) < 0) return false;
    // uv is input and output: the search starts from it and leaves the foot there.
    if (kv_srf_closest_param(srf, C, 20, uv) < 0) return false;
    if (kv_eval2_1(uv[0], uv[1], (KV_OB*)srf, P, Su, Sv) < 0) return false;
    const double a = Su[0] * Su[0] + Su[1] * Su[1] + Su[2] * Su[2];
    const double b = Su[0] * Sv[0] + Su[1] * Sv[1] + Su[2] * Sv[2];
    const double c = Sv[0] * Sv[0] + Sv[1] * Sv[1] + Sv[2] * Sv[2];
    const double det = a * c - b * b;
    // det / (a c) is the squared sine of the angle between Su and Sv, so the bound refuses frames
    // closer to parallel than about 1e-6 radians, and any with a vanishing derivative, whatever
    // their scale.
    if (!(a > 0) || !(det > 1e-12 * a * c)) return false;
    for (int k = 0; k < 2; ++k) {
        double* d = k ? dr : dl;
        if (kv_eval_crv_d1(k ? tr : tl, (KV_OB*)bs, P, D) < 0) return false;
        const double r = Su[0] * D[0] + Su[1] * D[1] + Su[2] * D[2];
        const double q = Sv[0] * D[0] + Sv[1] * D[1] + Sv[2] * D[2];
        // Cramer's rule on the normal equations. Su = (2, 0, 0), Sv = (0, 1, 0) and C' = (4, 3, 0)
        // give a = 4, b = 0, c = 1, r = 8, q = 3, det = 4 and so the rates 2 and 3.
        d[0] = (c * r - b * q) / det;
        d[1] = (a * q - b * r) / det;
    }
    return true;
}

// The (u, v) curve of bs on [ts, te] with p(t) the foot of C(t) at the same
// t: cubic Hermite pieces on the curve's own parameter, halved until S(p(t))
// is within tol of C(t).  uv0 (and uv1 when given) fix the ends.  Null when
// a foot or rate cannot be had (a pole; *made 0, the caller falls back to
// a fit) or the spline cannot be made (*made -1).
KV_SPLINE* pull_back_in_t(KV_SURFACE* srf, KV_SPLINE* bs, double ts, double te, const double* uv0,
                          const double* uv1, double tol, int* made)
{
    *made = 0;
    // One sample of the pull-back: the parameter, its foot and the rates just before and just
    // after it.
    struct FOOT {
        double t, uv[2], dl[2], dr[2];
    };
    // Offset for the one-sided rates. It is clamped to [ts, te] in sample, so an end never reads
    // the curve outside its stretch.
    const double dt = 1e-11 * (te - ts);
    auto sample = [&](double t, const double* seed, FOOT* k) {
        k->t = t;
        k->uv[0] = seed[0], k->uv[1] = seed[1];
        return foot_rates(srf, bs, t, std::max(t - dt, ts), std::min(t + dt, te), k->uv, k->dl, k->dr);
    };
    // Uses the rate after a and the rate before b, so a corner of the curve sitting at a sample
    // does not disturb the pieces on either side.
    auto hermite = [](const FOOT& a, const FOOT& b, double t, double* uv) {
        const double h = b.t - a.t, s = (t - a.t) / h, s2 = s * s, s3 = s2 * s;
        const double h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2,
                     h11 = s3 - s2;
        for (int i = 0; i < 2; ++i)
            uv[i] = h00 * a.uv[i] + h10 * h * a.dr[i] + h01 * b.uv[i] + h11 * h * b.dl[i];
    };
    // A piece across a knot of the curve meets the jump of its higher
    // derivatives there and is halved again and again around it: a failed
    // piece is cut at its inner knot nearest its middle instead.
    std::vector<double> knots;
    const double kgap = 1e-9 * (te - ts);
    for (KV_NODE* n = bs->node0; n; n = n->next) {
        // Keeps each inner knot once in rising order, which the binary search below needs, and
        // leaves out those practically at an end.
        if (n->t && *n->t > ts + kgap && *n->t < te - kgap && (knots.empty() || *n->t > knots.back()))
            knots.push_back(*n->t);
        if (n == bs->noden) break;
    }
    std::vector<FOOT> done, todo;
    FOOT f;
    if (!sample(ts, uv0, &f)) return nullptr;
    // The rates come from the search, but the position is the caller's, so that neighbouring
    // portions meet.
    f.uv[0] = uv0[0], f.uv[1] = uv0[1];
    done.push_back(f);
    if (!sample(te, uv1 ? uv1 : uv0, &f)) return nullptr;
    if (uv1) f.uv[0] = uv1[0], f.uv[1] = uv1[1];
    todo.push_back(f);
    int guard = 0;
    while (!todo.empty()) {
        // Each pass accepts a piece or cuts it; the bound ends a subdivision that does not settle.
        if (++guard > 4096) return nullptr;
        const FOOT l = done.back(), r = todo.back();
        bool ok = true;
        // Checks the seven inner points at eighths of the piece, comparing curve and surface at
        // the same t. The distance therefore covers parametrisation as well as shape.
        for (int j = 1; j < 8 && ok; ++j) {
            const double t = l.t + (r.t - l.t) * j / 8;
            double uv[2], S[3], C[3];
            hermite(l, r, t, uv);
            if (kv_eval2_0(uv[0], uv[1], (KV_OB*)srf, S) < 0 || kv_eval_crv_pt(t, (KV_OB*)bs, C) < 0)
                return nullptr;
            ok = std::hypot(S[0] - C[0], S[1] - C[1], S[2] - C[2]) <= tol;
        }
        if (ok) {
            done.push_back(r);
            todo.pop_back();
            continue;
        }
        // A piece this short that still misses the tolerance is given up, which lets the caller
        // try the fit.
        if (r.t - l.t < 1e-6 * (te - ts)) return nullptr;
        double seed[2];
        double tm = 0.5 * (l.t + r.t);
        auto k = std::upper_bound(knots.begin(), knots.end(), l.t + kgap);
        // Starts above any possible distance from the middle, so an inner knot always beats plain
        // halving. On [0, 1] with knots at 0.3 and 0.9 the distances are 0.2 and 0.4, and the cut
        // falls at 0.3.
        double best = r.t - l.t;
        for (; k != knots.end() && *k < r.t - kgap; ++k)
            if (std::fabs(*k - 0.5 * (l.t + r.t)) < best) best = std::fabs(*k - 0.5 * (l.t + r.t)), tm = *k;
        // The rejected piece is still close enough to start the search for the new foot.
        hermite(l, r, tm, seed);
        if (!sample(tm, seed, &f)) return nullptr;
        todo.push_back(f);
    }
    // Bezier pieces joined with double knots where both rates agree (C1),
    // triple knots at the curve's corners.
    const int N = static_cast<int>(done.size()) - 1;
    std::vector<double> cv, knot;
    // The end knots are triple, so a cubic has two more knots than control points: one piece has 4
    // points and 6 knots, two smoothly joined pieces have 6 and 8, and two pieces with a corner
    // have 7 and 9.
    cv.insert(cv.end(), {done[0].uv[0], done[0].uv[1]});
    knot.insert(knot.end(), 3, done[0].t);
    for (int i = 0; i < N; ++i) {
        FOOT &l = done[i], &r = done[i + 1];
        const double h = (r.t - l.t) / 3;
        // Rates equal to 1e-7 of their size count as smooth. Both are then set to their mean
        // before the control points are formed, since this piece uses dl and the next one dr.
        const bool smooth = i + 1 < N && std::hypot(r.dl[0] - r.dr[0], r.dl[1] - r.dr[1]) <=
                                             1e-7 * (std::hypot(r.dl[0], r.dl[1]) + std::hypot(r.dr[0], r.dr[1]));
        if (smooth)
            for (int k = 0; k < 2; ++k) r.dl[k] = r.dr[k] = 0.5 * (r.dl[k] + r.dr[k]);
        cv.insert(cv.end(), {l.uv[0] + h * l.dr[0], l.uv[1] + h * l.dr[1], r.uv[0] - h * r.dl[0],
                             r.uv[1] - h * r.dl[1]});
        // At a smooth join the point follows from its two neighbours and the double knot, so it is
        // left out. A corner and the very end need it written down.
        if (!smooth) cv.insert(cv.end(), {r.uv[0], r.uv[1]});
        knot.insert(knot.end(), i + 1 < N ? (smooth ? 2 : 3) : 3, r.t);
    }
    GK_NURB nurb{2, 0, 4, static_cast<int>(cv.size() / 2), cv.data(), knot.data()};
    KV_SPLINE* out = nullptr;
    // The samples were good and only the conversion failed, so -1 keeps the caller from trying the
    // fit.
    if (GK_ConvertNurbToKV_SPLINE(&nurb, &out) != 0 || !out) {
        *made = -1;
        return nullptr;
    }
    return out;
}

}  // namespace

// Traces the curve through the grid cell by cell: find the cell entered, find where the curve
// leaves it, pull that portion back into (u, v), then shift it so that portions stay continuous
// over a seam and join them all. *status is 0 for the direct result on a plane, 1 for a curve made
// of portions and -1 for none; null may come without *error, for instance when the start is off
// the surface.
KV_SPLINE* kv_crv_on_srf_pieces(KV_SPLINE* bs, KV_SURFACE* srf, KV_SPAN_CELL* grid, double tol,
                                double ptol, int* status, int* error)
{
    *status = -1;
    if (!bs || !srf || !grid || bs->dim != 3 || !bs->node0 || !bs->noden) return nullptr;
    // On a plane a curve this simple is mapped directly through the frame at the first node,
    // without using the grid.
    if (bs->m <= 2 && kv_srf_form(srf) == 1) {
        KV_PLANE_UV_CTX ctx{};
        ctx.srf = srf;
        double P[3];
        if (kv_eval_srf_d1(*srf->node0->u, *srf->node0->v, srf, P, ctx.T1, ctx.T2) < 0) return nullptr;
        int err = 0;
        KV_SPLINE* p = kv_pcrv_on_plane(bs, &ctx, &err);
        if (err) *error = err;
        if (p) *status = 0;
        return p;
    }
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    const double ttol = param_tol(bs, tol);
    double Q[3], D[3], uv[2];
    if (kv_eval_crv_d1(t0, (KV_OB*)bs, Q, D) < 0 || !place_on_srf(srf, Q, D, uv, error)) return nullptr;
    double S[3];
    // A start that does not lie on the surface ends the attempt before anything is allocated.
    if (kv_eval_srf_pt(uv[0], uv[1], srf, S) < 0 || dist3(S, Q) > tol + kv_tol_dist) return nullptr;
    kv_srf_find_span(uv[0], uv[1], srf);
    KV_SPAN_CELL* cell = kv_span_cell_find(grid, srf->node);
    if (!cell) return nullptr;
    kv_span_cell_sides(bs, tol, cell, srf, error);
    if (*error) return nullptr;
    double te, s;
    int side;
    bool start_on_side = kv_span_cell_exit(t0, cell, 0, &te, &s, &side) == 1;
    // On a closed curve the start point can be recorded as a crossing at the end parameter
    // instead.
    if (bs->form >= 1 && !start_on_side) start_on_side = kv_span_cell_exit(t1, cell, 0, &te, &s, &side) == 1;

    double ur[2], vr[2];
    kv_srf_domain_uv(srf, ur, vr);
    double shift[2] = {0, 0};  // unwraps the portions after a seam
    KV_CURVE* parts = kv_crv_new(2);
    if (!parts) {
        *error = 1;
        return nullptr;
    }
    parts->form = 0;
    double ts = t0;
    double last_end[2] = {0, 0};
    int guard = 0;
    // The second condition makes one portion even when the whole curve is shorter than ttol.
    while (ts < t1 - ttol || (parts->nbs == 0 && ts < t1)) {
        if (++guard > 100000) break;
        int flag = 0;
        double wu = uv[0], wv = uv[1];
        cell = kv_span_cell_next_seam(srf, bs, tol, ts, &wu, &wv, cell, &flag, error);
        if (!cell || *error) break;
        // The position jumped to the other end of the range, and the jump is collected here. With
        // u running over [0, 6], going from 6 to 0 adds 6, so the next portion carries on from 6
        // instead of starting again at 0.
        if (wu != uv[0]) shift[0] += uv[0] - wu;
        if (wv != uv[1]) shift[1] += uv[1] - wv;
        uv[0] = wu;
        uv[1] = wv;
        kv_span_cell_sides(bs, tol, cell, srf, error);
        if (*error) break;
        // search moves past crossings that do not end the portion, while ts stays at its start. te
        // is t1 unless a real exit turns up.
        double search = ts;
        te = t1;
        int te_side = -1;
        double te_s = 0;
        for (;;) {
            double tx;
            if (!kv_span_cell_exit(search, cell, 1, &tx, &s, &side)) break;
            if (tx >= t1 - ttol) break;
            // This close to the start it is the crossing the curve came in by; a portion this
            // short is not worth cutting.
            if (tx - ts < ttol) {
                search = tx;
                continue;
            }
            // A side touched and left again keeps the curve in this cell.
            double P[3], uvx[2];
            int f = 0;
            double b[4];
            kv_span_cell_box(cell, b);
            // A side fixes one coordinate and s gives the other: side 1 yields (b[1], s), side 0
            // yields (s, b[2]).
            const double at_side[2] = {side == 1 ? b[1] : (side == 3 ? b[0] : s),
                                       side == 0 ? b[2] : (side == 2 ? b[3] : s)};
            if (kv_eval_crv_d1(tx, (KV_OB*)bs, P, D) < 0 ||
                !place_near(srf, P, D, at_side, tol + kv_tol_dist, uvx, error)) {
                if (!*error) *error = 1;
                break;
            }
            // At a seam the point is taken at the end of the range this cell
            // touches.
            if (srf->formu >= 1 && std::fabs(uvx[0] - ur[0]) <= kv_tol_rel && b[1] == ur[1]) uvx[0] = ur[1];
            if (srf->formu >= 1 && std::fabs(uvx[0] - ur[1]) <= kv_tol_rel && b[0] == ur[0]) uvx[0] = ur[0];
            if (srf->formv >= 1 && std::fabs(uvx[1] - vr[0]) <= kv_tol_rel && b[3] == vr[1]) uvx[1] = vr[1];
            if (srf->formv >= 1 && std::fabs(uvx[1] - vr[1]) <= kv_tol_rel && b[2] == vr[0]) uvx[1] = vr[0];
            double wx = uvx[0], wy = uvx[1];
            KV_SPAN_CELL* at = kv_span_cell_next_seam(srf, bs, tol, tx, &wx, &wy, cell, &f, error);
            if (*error) break;
            // The comparison with uvx matters: the same cell reached with changed coordinates
            // means the curve went over the seam, and that does end the portion.
            if (at == cell && wx == uvx[0] && wy == uvx[1]) {
                search = tx;
                continue;
            }
            te = tx;
            te_side = side;
            te_s = s;
            break;
        }
        if (*error) break;
        // A portion covering the whole curve is copied instead of cut.
        KV_SPLINE* sub = (ts <= t0 && te >= t1) ? kv_bs_copy(bs, nullptr, nullptr) : kv_bs_sub(ts, te, bs);
        if (!sub) {
            *error = 1;
            break;
        }
        // The ends where known: the tracked start and the side crossing, with
        // the curve's directions there.
        double duv0[2], uv1[2], duv1[2], P[3];
        double cb[4];
        kv_span_cell_box(cell, cb);
        bool have0 = kv_eval_crv_d1(ts, (KV_OB*)bs, P, D) >= 0;
        int e0 = 0;
        have0 = have0 && kv_srf_dir_uv_at(srf, D, uv[0], uv[1], duv0, &e0) == 1 && !e0;
        bool have1 = te_side >= 0;
        if (have1) {
            // Set from the cell's own bound rather than from a search, so the end lies exactly on
            // the side.
            uv1[0] = te_side == 1 ? cb[1] : (te_side == 3 ? cb[0] : te_s);
            uv1[1] = te_side == 0 ? cb[2] : (te_side == 2 ? cb[3] : te_s);
            int e1 = 0;
            // Without a direction at the end, its position is not imposed either and the end is
            // left to the pull-back.
            have1 = kv_eval_crv_d1(te, (KV_OB*)bs, P, D) >= 0 &&
                    kv_srf_dir_uv_at(srf, D, uv1[0], uv1[1], duv1, &e1) == 1 && !e1;
        }
        KV_SPLINE* out = nullptr;
        KV_SNODE* keep = srf->node;
        // The surface's current span follows the cell while the portion is made, and is restored
        // below on success and failure alike.
        srf->node = cell->node;
        // p(t) follows C(t) in parameter; the fit only where no rate is had.
        int made = 0;
        out = pull_back_in_t(cell->patch, bs, ts, te, uv, have1 ? uv1 : nullptr, ptol, &made);
        // The fit is used only when made is 0, that is when no foot or rate was to be had; a
        // conversion failure is final.
        const int rc = out ? 0
                       : made < 0 ? -1
                           : kv_crv_to_face_uv(cell->patch, sub, ts, uv, have0 ? duv0 : nullptr, te,
                                               have1 ? uv1 : nullptr, have1 ? duv1 : nullptr, ptol,
                                               8, &out);
        srf->node = keep;
        KV_OB* ob = sub;
        kv_delete(&ob);
        // A fit short of the tolerance counts as no result.
        if (rc != 0 || !out) {
            if (out) {
                ob = out;
                kv_delete(&ob);
            }
            *error = -1;
            break;
        }
        // A rational (u, v) curve keeps its weight in the third coordinate and its points
        // multiplied by it, so a shift of 6 on a point of weight 2 adds 12.
        const int w = out->rat == -1 ? 1 : 0;
        KV_NODE* last = out->node0;
        for (int i = 0; i < out->n + out->m; ++i, last = last->next) {
            const double wt = w ? last->Pw[2] : 1.0;
            last->Pw[0] += shift[0] * wt;
            last->Pw[1] += shift[1] * wt;
            if (i == out->n + out->m - 1) break;
        }
        // The portions meet exactly where one ended.
        if (parts->nbs > 0) {
            // Overwrites the first point with the end of the portion before, removing the small
            // difference between two separate computations.
            const double wt = w ? out->node0->Pw[2] : 1.0;
            out->node0->Pw[0] = last_end[0] * wt;
            out->node0->Pw[1] = last_end[1] * wt;
        }
        const double we = w ? last->Pw[2] : 1.0;
        last_end[0] = last->Pw[0] / we;
        last_end[1] = last->Pw[1] / we;
        // The tracked position loses the shift again, because cells and sides are expressed in the
        // surface's own range.
        uv[0] = last_end[0] - shift[0];
        uv[1] = last_end[1] - shift[1];
        kv_crv_add_bs(parts, out);
        ts = te;
    }
    // Leaving the loop early counts as a failure even when no code was given; a partial curve is
    // not returned.
    if (*error || ts < t1 - ttol) {
        if (!*error) *error = -1;
        drop(&parts);
        return nullptr;
    }
    KV_SPLINE* res = kv_crv_to_bs(parts);
    drop(&parts);
    if (!res) {
        *error = 1;
        return nullptr;
    }
    // A closed curve that crossed no seam in total also ends where it began in (u, v), so its last
    // point is made equal to the first. With a shift left over the ends differ by a whole range
    // and must stay apart.
    if (bs->form >= 1 && start_on_side && shift[0] == 0 && shift[1] == 0 && res->n + res->m > 1) {
        KV_NODE* last = res->node0;
        for (int i = 1; i < res->n + res->m; ++i) last = last->next;
        for (int k = 0; k < 2 + (res->rat ? 1 : 0); ++k) last->Pw[k] = res->node0->Pw[k];
        // Knot removal only: a change of the parametrisation would part p(t)
        // from the 3-D curve's t.
        kv_bs_improve(res, 0, 0, 1, ptol);
    }
    *status = 1;
    return res;
}

// Runs the tracing on a grid made for this one call and frees it on every path. The result is
// either a curve with *error 0 or null with *error set.
KV_SPLINE* kv_bs_to_pcrv(KV_SPLINE* bs, KV_SURFACE* srf, double tol, double ptol, int* error)
{
    *error = 0;
    KV_SPAN_CELL* grid = kv_srf_span_tree(srf);
    if (!grid) {
        *error = 1;
        return nullptr;
    }
    int status = 0;
    KV_SPLINE* p = kv_crv_on_srf_pieces(bs, srf, grid, tol, ptol, &status, error);
    kv_srf_span_tree_free(0, &grid);
    // A curve that came back together with an error is discarded, as the caller receives null and
    // could not free it.
    if (*error && p) {
        KV_OB* ob = p;
        kv_delete(&ob);
    }
    // The tracing can decline without a code, for a start off the surface for example; here that
    // becomes -1.
    if (!p && !*error) *error = -1;
    return *error ? nullptr : p;
}
