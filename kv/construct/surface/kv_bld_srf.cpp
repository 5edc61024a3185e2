// kv_bld_srf.cpp: surface builders and the release of the node grid.
//
// The grid is built row by row, each node linked to its left neighbour and
// to the node below as soon as it exists, so that a half-built grid is
// always a set of complete rows plus one partial row hanging off the first
// column: kv_srf_grid_free walks exactly that shape, which is what lets every
// failing builder release what it made.
#include "kv/construct/surface/kv_bld_srf.h"

#include <cmath>
#include <cstdint>

#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/surface/kv_srf_setup.h"

namespace {

// Nodes, control arrays and knot cells are cut from one block per build
// (the heap takes over should the block run short); the surface's delete
// frees them item by item, and the block goes with the last of them.
KV_SNODE* grid_node_new(KV_BLOCK* blk)
{
    return static_cast<KV_SNODE*>(kv_block_alloc(blk, sizeof(KV_SNODE)));
}
void grid_node_free(KV_SNODE** node)
{
    kv_free(node, sizeof(KV_SNODE));
}

double* knot_cell(KV_BLOCK* blk, double value)
{
    double* cell = static_cast<double*>(kv_block_alloc(blk, sizeof(double)));
    if (cell) *cell = value;
    return cell;
}

// Room for a whole grid: its nodes, control arrays and a knot cell per
// column and row.
KV_BLOCK* grid_block(int dim, int mu, int mv, int nu, int nv, int ratu, int ratv)
{
    const size_t cols = static_cast<size_t>(nu) + 2 * static_cast<size_t>(mu) - 1;
    const size_t rows = static_cast<size_t>(nv) + 2 * static_cast<size_t>(mv) - 1;
    const size_t cps = (static_cast<size_t>(nu) + mu) * (static_cast<size_t>(nv) + mv);
    const size_t np = static_cast<size_t>(dim) + (ratu || ratv ? 1 : 0);
    return kv_block_new(kv_block_bytes(cols * rows, sizeof(KV_SNODE)) +
                        kv_block_bytes(cps, np * sizeof(double)) +
                        kv_block_bytes(cols + rows, sizeof(double)));
}

KV_SNODE* grid_corner(KV_SNODE* node)
{
    if (!node) return nullptr;
    while (node->uprev) node = node->uprev;
    while (node->vprev) node = node->vprev;
    return node;
}

// Column c (0 = first column) of the row that starts at row_start.
KV_SNODE* step_u(KV_SNODE* node, int64_t steps)
{
    for (int64_t i = 0; i < steps && node; ++i) node = node->unext;
    return node;
}
KV_SNODE* step_v(KV_SNODE* node, int64_t steps)
{
    for (int64_t i = 0; i < steps && node; ++i) node = node->vnext;
    return node;
}

// Gives every node of column c the cell cells[c] and every node of row r
// the cell vcells[r] (either array may be null).
void assign_cells(KV_SURFACE* srf, double* const* ucells, double* const* vcells)
{
    KV_SNODE* row = grid_corner(srf->node0);
    for (int64_t r = 0; row; ++r, row = row->vnext) {
        int64_t c = 0;
        for (KV_SNODE* x = row; x; x = x->unext, ++c) {
            if (ucells) x->u = ucells[c];
            if (vcells) x->v = vcells[r];
        }
    }
}

bool shape_valid(int dim, int stype, int mu, int mv, int nu, int nv, int ratu, int ratv, int formu,
                 int formv)
{
    if (dim < 1 || mu < 1 || mv < 1 || nu < 1 || nv < 1) return false;
    if (ratu < -1 || ratu > 1 || ratv < -1 || ratv > 1) return false;
    if (formu < 0 || formu > 2 || formv < 0 || formv > 2) return false;
    if (stype < 0 || stype > 255) return false;
    // Node and point counts must fit the int fields the kernel keeps them
    // in and a size_t product.
    const int64_t cols = int64_t{nu} + 2 * int64_t{mu} - 1;
    const int64_t rows = int64_t{nv} + 2 * int64_t{mv} - 1;
    if (cols > INT32_MAX || rows > INT32_MAX) return false;
    if (static_cast<uint64_t>(cols) > SIZE_MAX / static_cast<uint64_t>(rows)) return false;
    if (static_cast<uint64_t>(cols * rows) > SIZE_MAX / sizeof(KV_SNODE)) return false;
    return true;
}

// Knot tolerance of a direction: kv_tol_rel, relative to the domain width when
// that is above 1.
double knot_tol(const double* k, int m, int n)
{
    if (!k) return kv_tol_rel;
    const double width = k[n + m - 1] - k[m - 1];
    return width > 1.0 ? kv_tol_rel * width : kv_tol_rel;
}

// The cells of one direction (n + 2m - 1 of them) from the values, equal
// neighbours (within tol) sharing the earlier cell; default values 0 .. n
// clamped when k is null.  False when the heap fails (cells made so far
// are freed).
bool make_cells(KV_BLOCK* blk, const double* k, int m, int n, double** cells)
{
    const int count = n + 2 * m - 1;
    const double tol = knot_tol(k, m, n);
    for (int i = 0; i < count; ++i) {
        const int col = i - (m - 1);  // index counted from node0
        const double value = k ? k[i] : static_cast<double>(col < 0 ? 0 : col > n ? n : col);
        if (i > 0 && !(value - *cells[i - 1] > tol)) {
            cells[i] = cells[i - 1];
            continue;
        }
        cells[i] = knot_cell(blk, value);
        if (!cells[i]) {
            for (int j = i - 1; j >= 0; --j)
                if (j == 0 || cells[j] != cells[j - 1]) kv_free(&cells[j], sizeof(double));
            return false;
        }
    }
    return true;
}

}  // namespace

void kv_srf_grid_free(KV_SURFACE* srf)
{
    if (!srf) return;
    KV_SNODE* any = srf->node0 ? srf->node0 : srf->noden ? srf->noden : srf->node;
    KV_SNODE* row = grid_corner(any);
    const size_t point = sizeof(double) * static_cast<size_t>(srf->dim > 0 ? srf->dim + 1 : 1);
    bool bottom = true;
    double* below_v = nullptr;  // pointers compared only, never read
    while (row) {
        KV_SNODE* next_row = row->vnext;
        double* row_v = row->v;
        if (row_v && (bottom || row_v != below_v)) {
            double* cell = row_v;
            kv_free(&cell, sizeof(double));
        }
        below_v = row_v;
        double* left_u = nullptr;
        for (KV_SNODE* x = row; x;) {
            KV_SNODE* next = x->unext;
            // Each u cell is released once, by the first bottom-row node
            // that carries it; v cells once per row run, above.
            if (bottom && x->u && (x == row || x->u != left_u)) {
                left_u = x->u;
                double* cell = x->u;
                kv_free(&cell, sizeof(double));
            } else if (bottom) {
                left_u = x->u;
            }
            kv_free(&x->Pw, point);
            grid_node_free(&x);
            x = next;
        }
        bottom = false;
        row = next_row;
    }
    srf->node0 = srf->noden = srf->node = nullptr;
}

namespace {

KV_SURFACE* build(KV_BLOCK* blk, int dim, int stype, int mu, int mv, int nu, int nv, int ratu,
                  int ratv, int formu, int formv)
{
    if (!shape_valid(dim, stype, mu, mv, nu, nv, ratu, ratv, formu, formv)) return nullptr;
    KV_SURFACE* srf = static_cast<KV_SURFACE*>(kv_new(KV_SURFACE_ID));
    if (!srf) return nullptr;
    srf->dim = dim;
    srf->stype = stype;
    srf->mu = mu;
    srf->mv = mv;
    srf->nu = nu;
    srf->nv = nv;
    srf->ratu = ratu;
    srf->ratv = ratv;
    srf->formu = formu;
    srf->formv = formv;
    srf->poleu = srf->polev = 0;
    const int64_t cols = int64_t{nu} + 2 * int64_t{mu} - 1;
    const int64_t rows = int64_t{nv} + 2 * int64_t{mv} - 1;
    const size_t np = static_cast<size_t>(dim) + (ratu || ratv ? 1 : 0);
    KV_SNODE* below_start = nullptr;
    KV_SNODE* corner = nullptr;
    bool ok = true;
    for (int64_t r = 0; r < rows && ok; ++r) {
        KV_SNODE* below = below_start;
        KV_SNODE* left = nullptr;
        for (int64_t c = 0; c < cols; ++c) {
            KV_SNODE* x = grid_node_new(blk);
            if (!x) {
                ok = false;
                break;
            }
            x->uprev = left;
            if (left) left->unext = x;
            x->vprev = below;
            if (below) below->vnext = x;
            if (!corner) corner = x;
            // node0 first, so that the release finds a half-built grid.
            if (!srf->node0) srf->node0 = corner;
            if (c == 0) below_start = x;
            if (c >= mu - 1 && r >= mv - 1) {
                x->Pw = static_cast<double*>(kv_block_alloc(blk, np * sizeof(double)));
                if (!x->Pw) {
                    ok = false;
                    break;
                }
            }
            left = x;
            if (below) below = below->unext;
        }
    }
    if (ok) {
        srf->node0 = step_v(step_u(corner, mu - 1), mv - 1);
        srf->noden = step_v(step_u(srf->node0, nu), nv);
        srf->node = srf->node0;
        srf->box = kv_bld_mmbox(dim);
        ok = srf->box != nullptr;
    }
    if (!ok) kv_free_srf(&srf);
    return srf;
}

// A builder's block around a build; null when the shape is refused.
struct GridBlock {
    KV_BLOCK* blk = nullptr;
    GridBlock(int dim, int mu, int mv, int nu, int nv, int ratu, int ratv)
    {
        if (shape_valid(dim, 0, mu, mv, nu, nv, ratu, ratv, 0, 0))
            blk = grid_block(dim, mu, mv, nu, nv, ratu, ratv);
    }
    ~GridBlock() { kv_block_done(&blk); }
};

}  // namespace

KV_SURFACE* kv_bld_srf(int dim, int stype, int mu, int mv, int nu, int nv, int ratu, int ratv,
                       int formu, int formv)
{
    GridBlock g(dim, mu, mv, nu, nv, ratu, ratv);
    return build(g.blk, dim, stype, mu, mv, nu, nv, ratu, ratv, formu, formv);
}

int kv_free_srf(KV_SURFACE** srf)
{
    if (!srf || !*srf) return 0;
    KV_OB* ob = *srf;
    kv_delete(&ob);
    *srf = nullptr;
    return 0;
}

KV_SURFACE* kv_bld_srf_kn_2bs(int dim, KV_SPLINE* a, KV_SPLINE* b)
{
    if (!a || !b || !a->node0 || !b->node0) return nullptr;
    GridBlock g(dim, a->m, b->m, a->n, b->n, a->rat, b->rat);
    KV_SURFACE* srf =
        build(g.blk, dim, 0, a->m, b->m, a->n, b->n, a->rat, b->rat, a->form, b->form);
    if (!srf) return nullptr;
    // Copies of the splines' knots, a run of shared knots staying one cell.
    // The cells are hung on the grid as they are made, so that a failure
    // part way leaves them to the grid's release.
    for (int dir = 0; dir < 2; ++dir) {
        KV_SPLINE* bs = dir == 0 ? a : b;
        KV_NODE* k = bs->node0;
        for (int i = 1; i < bs->m && k; ++i) k = k->prev;
        KV_SNODE* line = grid_corner(srf->node0);
        const double* last_src = nullptr;
        double* last_cell = nullptr;
        for (; line; line = dir == 0 ? line->unext : line->vnext, k = k ? k->next : nullptr) {
            if (!k || !k->t) {
                kv_free_srf(&srf);
                return nullptr;
            }
            double* cell = k->t == last_src ? last_cell : knot_cell(g.blk, *k->t);
            if (!cell) {
                kv_free_srf(&srf);
                return nullptr;
            }
            for (KV_SNODE* x = line; x; x = dir == 0 ? x->vnext : x->unext) {
                if (dir == 0)
                    x->u = cell;
                else
                    x->v = cell;
            }
            last_src = k->t;
            last_cell = cell;
        }
    }
    return srf;
}

KV_SURFACE* kv_bld_srf_bez(int dim, int stype, int mu, int mv, int ratu, int ratv, int formu,
                           int formv)
{
    GridBlock g(dim, mu, mv, 1, 1, ratu, ratv);
    KV_SURFACE* srf = build(g.blk, dim, stype, mu, mv, 1, 1, ratu, ratv, formu, formv);
    if (!srf) return nullptr;
    double* cells[4] = {knot_cell(g.blk, 0.0), knot_cell(g.blk, 1.0), knot_cell(g.blk, 0.0),
                        knot_cell(g.blk, 1.0)};
    if (!cells[0] || !cells[1] || !cells[2] || !cells[3]) {
        for (double*& c : cells) kv_free(&c, sizeof(double));
        kv_free_srf(&srf);
        return nullptr;
    }
    KV_SNODE* row = grid_corner(srf->node0);
    for (int r = 0; row; ++r, row = row->vnext) {
        int c = 0;
        for (KV_SNODE* x = row; x; x = x->unext, ++c) {
            x->u = c < mu ? cells[0] : cells[1];
            x->v = r < mv ? cells[2] : cells[3];
        }
    }
    return srf;
}

int kv_srf_knots_valid(const double* k, int m, int n)
{
    if (!k || m < 1 || n < 1) return 0;
    const double width = k[n + m - 1] - k[m - 1];
    if (!(width > kv_tol_rel)) return 0;
    const double tol = knot_tol(k, m, n);
    const int count = n + 2 * m - 1;
    double first = k[0];
    int run = 1;
    for (int i = 1; i < count; ++i) {
        if (!std::isfinite(k[i])) return 0;
        if (std::fabs(k[i] - first) > tol) {
            if (k[i] < first) return 0;
            first = k[i];
            run = 1;
        } else if (++run > m) {
            return 0;
        }
    }
    return std::isfinite(k[0]) ? 1 : 0;
}

KV_SURFACE* kv_bld_srf_data(int mu, int nu, const double* knots_u, int mv, int nv,
                            const double* knots_v, int stride_u, int stride_v, const double* points,
                            int dim, int rational, int* status)
{
    int local_status = 0;
    int& st = status ? *status : local_status;
    st = 0;
    if (mu < 1) return st = -1, nullptr;
    if (mv < 1) return st = -4, nullptr;
    if (nu < 1) return st = -2, nullptr;
    if (nv < 1) return st = -5, nullptr;
    if (knots_u && !kv_srf_knots_valid(knots_u, mu, nu)) return st = -3, nullptr;
    if (knots_v && !kv_srf_knots_valid(knots_v, mv, nv)) return st = -6, nullptr;
    const int r = rational ? 1 : 0;
    const int64_t np = int64_t{dim} + r;
    const int64_t cu = int64_t{nu} + mu, cv = int64_t{nv} + mv;
    if (dim < 1 || !shape_valid(dim, 0, mu, mv, nu, nv, r, r, 0, 0)) return st = -7, nullptr;
    const int64_t su = stride_u >= 1 ? stride_u : np;
    const int64_t sv = stride_v >= 1 ? stride_v : np * cu;
    if (points) {
        // Every point must lie inside an addressable array, and a weight
        // must be positive.
        const long double last =
            static_cast<long double>(cv - 1) * sv + static_cast<long double>(cu - 1) * su + np;
        if (last > static_cast<long double>(INT64_MAX)) return st = -7, nullptr;
        if (r)
            for (int64_t j = 0; j < cv; ++j)
                for (int64_t i = 0; i < cu; ++i)
                    if (!(points[j * sv + i * su + dim] > 0.0)) return st = -7, nullptr;
    }
    GridBlock g(dim, mu, mv, nu, nv, r, r);
    KV_SURFACE* srf = build(g.blk, dim, 0, mu, mv, nu, nv, r, r, 0, 0);
    if (!srf) return st = -8, nullptr;
    const int64_t ncols = int64_t{nu} + 2 * int64_t{mu} - 1;
    const int64_t nrows = int64_t{nv} + 2 * int64_t{mv} - 1;
    double** ucells =
        static_cast<double**>(kv_alloc_zero(static_cast<size_t>(ncols), sizeof(double*)));
    double** vcells =
        static_cast<double**>(kv_alloc_zero(static_cast<size_t>(nrows), sizeof(double*)));
    bool ok = ucells && vcells && make_cells(g.blk, knots_u, mu, nu, ucells);
    if (ok && !make_cells(g.blk, knots_v, mv, nv, vcells)) {
        for (int64_t j = ncols - 1; j >= 0; --j)
            if (j == 0 || ucells[j] != ucells[j - 1]) kv_free(&ucells[j], sizeof(double));
        ok = false;
    }
    if (ok) assign_cells(srf, ucells, vcells);
    kv_free(&ucells, static_cast<size_t>(ncols) * sizeof(double*));
    kv_free(&vcells, static_cast<size_t>(nrows) * sizeof(double*));
    if (!ok) {
        kv_free_srf(&srf);
        return st = -8, nullptr;
    }
    KV_SNODE* row = srf->node0;
    for (int64_t j = 0; row; ++j, row = row->vnext) {
        int64_t i = 0;
        for (KV_SNODE* x = row; x; x = x->unext, ++i) {
            double* p = x->Pw;
            if (points) {
                const double* src = points + j * sv + i * su;
                for (int64_t c = 0; c < np; ++c) p[c] = src[c];
            } else {
                for (int64_t c = 0; c < np; ++c) p[c] = 0.0;
                if (dim >= 2) {
                    p[0] = static_cast<double>(i);
                    p[1] = static_cast<double>(j);
                }
                if (r) p[dim] = 1.0;
            }
        }
    }
    if (points) {
        kv_srf_set_box(srf);
        kv_srf_set_poles(srf);
        kv_srf_set_forms(srf);
    }
    srf->node = srf->node0;
    return srf;
}
