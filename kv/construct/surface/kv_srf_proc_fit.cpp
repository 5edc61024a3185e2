// kv_srf_proc_fit.cpp: adaptive complete bicubic interpolation of evaluated
// surfaces.  The grid is always a full tensor grid of u-lines and v-lines;
// a line once marked stays in every later interpolation, so the sides
// (marked by the first pass) always carry the boundary derivatives.
#include "kv/construct/surface/kv_srf_proc_fit.h"

#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/eval/curve/kv_cub_sys.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/surface/kv_srf_setup.h"

KV_SPLINE* kv_cub_interp_complete(KV_SPLINE* bs, const double* t, int m, KV_CPOINT* pts,
                                  const double* D0, const double* D1, int dim, int* status)
{
    *status = -1;
    if (!t || m < 2 || !pts || dim < 1) return nullptr;
    std::vector<const double*> Q;
    for (KV_CPOINT* c = pts; c && static_cast<int>(Q.size()) < m; c = c->next) {
        if (!c->P) return nullptr;
        Q.push_back(c->P);
    }
    if (static_cast<int>(Q.size()) < m) return nullptr;
    for (int i = 0; i + 1 < m; ++i)
        if (!(t[i] < t[i + 1])) return nullptr;
    const bool given = bs != nullptr;
    if (given && (bs->m != 3 || bs->n != m - 1 || bs->dim != dim || bs->rat != 0 || !bs->node0))
        return nullptr;
    if (!given) {
        bs = kv_bld_bs_knots(dim, nullptr, nullptr, KV_BS_GENERAL, 3, m - 1, 0, 0, 1);
        if (!bs) return nullptr;
    }
    // node0 .. noden carry t; the clamped end runs share their end cells
    KV_NODE* x = bs->node0;
    for (int i = 0; i < m && x; ++i, x = x->next) *x->t = t[i];
    kv_bs_set_end_tangents(bs, Q[0], D0, Q[static_cast<size_t>(m - 1)], D1,
                           (D0 ? 1 : 0) + (D1 ? 2 : 0));
    bs->node = bs->node0;
    int st = 0;
    if (m > 2 && kv_cub_solve(bs, m - 2, pts->next, 1, 1, &st) != 0) {
        if (!given) kv_bs_free(&bs);
        return nullptr;
    }
    bs->node = bs->node0;
    kv_bs_set_box(bs);
    *status = st;
    return bs;
}

namespace {

// Vertex states.
constexpr int kNew = 4, kTest = 3, kPassed = 2, kActive = 1;

struct ProcLine {
    double t;
    double D0[3], D1[3];  // u-line: Sv at vmin, vmax; v-line: Su at umin, umax
    bool marked;
};

struct ProcVertex {
    double P[3];
    int state;
};

struct ProcFit {
    KV_PROC_EVAL pt, du, dv;
    void* data;
    std::vector<ProcLine> ul, vl;
    std::vector<std::vector<ProcVertex>> rows;  // rows[v-line][u-line]
    double twist[4][3];  // (umin, vmin), (umax, vmin), (umin, vmax), (umax, vmax)
};

ProcLine kv_srf_proc_uline_new(ProcFit& f, double u)
{
    ProcLine l{u, {}, {}, false};
    f.dv(u, f.vl.front().t, f.data, l.D0);
    f.dv(u, f.vl.back().t, f.data, l.D1);
    return l;
}

ProcLine kv_srf_proc_vline_new(ProcFit& f, double v)
{
    ProcLine l{v, {}, {}, false};
    f.du(f.ul.front().t, v, f.data, l.D0);
    f.du(f.ul.back().t, v, f.data, l.D1);
    return l;
}

ProcVertex kv_srf_proc_vertex_new(ProcFit& f, double u, double v, int state)
{
    ProcVertex x{{}, state};
    f.pt(u, v, f.data, x.P);
    return x;
}

// A u-line inserted before index i of the u-lines, its vertices in state.
void kv_srf_proc_add_uline(ProcFit& f, size_t i, double u, int state)
{
    f.ul.insert(f.ul.begin() + static_cast<long>(i), kv_srf_proc_uline_new(f, u));
    for (size_t j = 0; j < f.rows.size(); ++j)
        f.rows[j].insert(f.rows[j].begin() + static_cast<long>(i),
                         kv_srf_proc_vertex_new(f, u, f.vl[j].t, state));
}

void kv_srf_proc_add_vline(ProcFit& f, size_t j, double v, int state)
{
    f.vl.insert(f.vl.begin() + static_cast<long>(j), kv_srf_proc_vline_new(f, v));
    std::vector<ProcVertex> row;
    row.reserve(f.ul.size());
    for (const ProcLine& l : f.ul) row.push_back(kv_srf_proc_vertex_new(f, l.t, v, state));
    f.rows.insert(f.rows.begin() + static_cast<long>(j), std::move(row));
}

// Lines through new or failed vertices join the interpolation: the line
// along which a failed neighbour lies, or both when the vertex stands alone.
void kv_srf_proc_mark(ProcFit& f)
{
    const size_t nu = f.ul.size(), nv = f.vl.size();
    auto failed = [&](size_t i, size_t j) { return f.rows[j][i].state == kNew; };
    for (size_t j = 0; j < nv; ++j)
        for (size_t i = 0; i < nu; ++i) {
            if (!failed(i, j)) continue;
            const bool along_v = (j > 0 && failed(i, j - 1)) || (j + 1 < nv && failed(i, j + 1));
            const bool along_u = (i > 0 && failed(i - 1, j)) || (i + 1 < nu && failed(i + 1, j));
            if (along_v || !along_u) f.ul[i].marked = true;
            if (along_u || !along_v) f.vl[j].marked = true;
        }
    for (size_t j = 0; j < nv; ++j)
        for (size_t i = 0; i < nu; ++i) {
            ProcVertex& x = f.rows[j][i];
            if (f.ul[i].marked && f.vl[j].marked)
                x.state = kActive;
            else if (x.state == kNew)
                x.state = kTest;
        }
}

// The marked lines' indices: the interpolation sub-grid.
std::vector<size_t> kv_srf_proc_link_active(const std::vector<ProcLine>& lines)
{
    std::vector<size_t> idx;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].marked) idx.push_back(i);
    return idx;
}

// A chain over the given points (nodes owned by the caller's vector).
KV_CPOINT* kv_srf_proc_row_pts(std::vector<KV_CPOINT>& chain, const std::vector<double*>& pts)
{
    chain.assign(pts.size(), KV_CPOINT{});
    for (size_t k = 0; k < pts.size(); ++k) {
        chain[k].P = pts[k];
        chain[k].next = k + 1 < pts.size() ? &chain[k + 1] : nullptr;  // walked forward only
    }
    return chain.empty() ? nullptr : &chain[0];
}

// The c-th control point of every spline of the list.
std::vector<double*> kv_srf_proc_col_pts(const std::vector<KV_SPLINE*>& rows, int c)
{
    std::vector<double*> pts;
    for (KV_SPLINE* r : rows) {
        KV_NODE* x = r->node0;
        for (int k = 0; k < c; ++k) x = x->next;
        pts.push_back(x->Pw);
    }
    return pts;
}

// The spline's control points up the surface column from its first node.
void kv_srf_proc_copy_cps(KV_SPLINE* col, KV_SNODE* first)
{
    KV_SNODE* y = first;
    for (KV_NODE* x = col->node0; x && x->Pw && y; x = x->next, y = y->vnext)
        for (int k = 0; k < 3; ++k) y->Pw[k] = x->Pw[k];
}

void free_splines(std::vector<KV_SPLINE*>& list)
{
    for (KV_SPLINE*& s : list)
        if (s) kv_bs_free(&s);
    list.clear();
}

// Rows of constant v through the marked u values with their Su ends, the
// two derivative rows of Sv along vmin and vmax with the corner twists,
// then one column per control-point index with the derivative rows' points
// as its end derivatives.
KV_SURFACE* kv_srf_proc_interp(ProcFit& f, int* status)
{
    const std::vector<size_t> ui = kv_srf_proc_link_active(f.ul),
                              vi = kv_srf_proc_link_active(f.vl);
    std::vector<double> tu, tv;
    for (size_t i : ui) tu.push_back(f.ul[i].t);
    for (size_t j : vi) tv.push_back(f.vl[j].t);
    const int M = static_cast<int>(ui.size()), K = static_cast<int>(vi.size());
    std::vector<KV_SPLINE*> rows, ends, cols;
    std::vector<KV_CPOINT> chain;
    KV_SURFACE* srf = nullptr;
    int st = 0;
    auto fail = [&](int code) {
        free_splines(rows);
        free_splines(ends);
        free_splines(cols);
        *status = code;
        return nullptr;
    };
    for (size_t j : vi) {
        std::vector<double*> pts;
        for (size_t i : ui) pts.push_back(f.rows[j][i].P);
        KV_SPLINE* r = kv_cub_interp_complete(
            nullptr, tu.data(), M, kv_srf_proc_row_pts(chain, pts), f.vl[j].D0, f.vl[j].D1, 3, &st);
        if (!r) return fail(-1);
        rows.push_back(r);
    }
    for (int side = 0; side < 2; ++side) {
        std::vector<double*> pts;
        for (size_t i : ui) pts.push_back(side == 0 ? f.ul[i].D0 : f.ul[i].D1);
        KV_SPLINE* r =
            kv_cub_interp_complete(nullptr, tu.data(), M, kv_srf_proc_row_pts(chain, pts),
                                   f.twist[2 * side], f.twist[2 * side + 1], 3, &st);
        if (!r) return fail(-1);
        ends.push_back(r);
    }
    for (int c = 0; c < M + 2; ++c) {
        const std::vector<double*> pts = kv_srf_proc_col_pts(rows, c),
                                   d = kv_srf_proc_col_pts(ends, c);
        KV_SPLINE* col = kv_cub_interp_complete(
            nullptr, tv.data(), K, kv_srf_proc_row_pts(chain, pts), d[0], d[1], 3, &st);
        if (!col) return fail(-1);
        cols.push_back(col);
    }
    srf = kv_bld_srf_kn_2bs(3, rows[0], cols[0]);
    if (!srf) {
        int code = 4283;
        kv_error_hook(4283, 1, 904, 2, &code);
        return fail(code);
    }
    KV_SNODE* first = srf->node0;
    for (KV_SPLINE* col : cols) {
        kv_srf_proc_copy_cps(col, first);
        first = first->unext;
    }
    free_splines(rows);
    free_splines(ends);
    free_splines(cols);
    return srf;
}

// Mid lines between neighbouring marked lines, their vertices to be tested.
void kv_srf_proc_split_lines(ProcFit& f)
{
    for (size_t i = 0; i + 1 < f.ul.size(); ++i)
        if (f.ul[i].marked && f.ul[i + 1].marked) {
            kv_srf_proc_add_uline(f, i + 1, 0.5 * (f.ul[i].t + f.ul[i + 1].t), kTest);
            ++i;
        }
    for (size_t j = 0; j + 1 < f.vl.size(); ++j)
        if (f.vl[j].marked && f.vl[j + 1].marked) {
            kv_srf_proc_add_vline(f, j + 1, 0.5 * (f.vl[j].t + f.vl[j + 1].t), kTest);
            ++j;
        }
}

// Vertices awaiting the test pass (2) or fail (4): 1 when one failed, 0 when
// none, -1 when the surface cannot be evaluated.
int kv_srf_proc_check(ProcFit& f, KV_SURFACE* srf, double tol)
{
    int failed = 0;
    for (size_t j = 0; j < f.vl.size(); ++j)
        for (size_t i = 0; i < f.ul.size(); ++i) {
            ProcVertex& x = f.rows[j][i];
            if (x.state != kTest) continue;
            double S[3];
            if (kv_eval_srf_pt(f.ul[i].t, f.vl[j].t, srf, S) < 0) return -1;
            double e = 0;
            for (int k = 0; k < 3; ++k) e += (S[k] - x.P[k]) * (S[k] - x.P[k]);
            x.state = e <= tol * tol ? kPassed : kNew;
            if (x.state == kNew) failed = 1;
        }
    return failed;
}

void kv_srf_proc_grid_free(ProcFit& f)
{
    f.rows.clear();
    f.ul.clear();
    f.vl.clear();
}

bool increasing(const double* t, int n)
{
    if (!t || n < 2) return false;
    for (int i = 0; i + 1 < n; ++i)
        if (!(t[i] < t[i + 1])) return false;
    return true;
}

}  // namespace

KV_SURFACE* kv_srf_proc_fit(KV_PROC_EVAL pt, KV_PROC_EVAL du, KV_PROC_EVAL dv, KV_PROC_TWIST twist,
                            const double* u, int nu, const double* v, int nv, void* data,
                            double tol, int max_iter, int* iterations, int* status)
{
    *status = 0;
    *iterations = 0;
    if (!pt || !du || !dv || !twist || !increasing(u, nu) || !increasing(v, nv)) {
        *status = -1;
        return nullptr;
    }
    ProcFit f{pt, du, dv, data, {}, {}, {}, {}};
    const double u0 = u[0], u1 = u[nu - 1], v0 = v[0], v1 = v[nv - 1];
    // the v box first: the u-lines' derivatives are taken on it
    f.vl = {ProcLine{v0, {}, {}, false}, ProcLine{v1, {}, {}, false}};
    for (int i = 0; i < nu; ++i) f.ul.push_back(kv_srf_proc_uline_new(f, u[i]));
    f.vl.clear();
    for (int j = 0; j < nv; ++j) f.vl.push_back(kv_srf_proc_vline_new(f, v[j]));
    for (const ProcLine& l : f.vl) {
        std::vector<ProcVertex> row;
        for (const ProcLine& c : f.ul) row.push_back(kv_srf_proc_vertex_new(f, c.t, l.t, kNew));
        f.rows.push_back(std::move(row));
    }
    const double corners[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
    for (int k = 0; k < 4; ++k) {
        const int code = twist(corners[k][0], corners[k][1], data, f.twist[k]);
        if (code != 0) {
            *status = code;
            return nullptr;
        }
    }
    KV_SURFACE* srf = nullptr;
    for (;;) {
        kv_srf_proc_mark(f);
        if (srf) kv_delete(reinterpret_cast<KV_OB**>(&srf));
        srf = kv_srf_proc_interp(f, status);
        if (!srf) return nullptr;
        const bool more = *iterations < max_iter;
        // the mid lines are only worth their evaluations when a pass may follow
        if (more) kv_srf_proc_split_lines(f);
        ++*iterations;
        if (!more) break;
        const int c = kv_srf_proc_check(f, srf, tol);
        if (c < 0) {
            kv_delete(reinterpret_cast<KV_OB**>(&srf));
            *status = -1;
            return nullptr;
        }
        if (c == 0) break;
    }
    kv_srf_proc_grid_free(f);
    kv_srf_set_box(srf);
    kv_srf_set_forms(srf);
    return srf;
}
