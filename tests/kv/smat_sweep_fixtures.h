// smat_sweep_fixtures.h - the sparse matrices' allocation-failure rows: each
// run builds its matrix under the armed failure, so every allocation of the
// build, the conversion and the solve fails in turn.  A failed conversion
// must leave the matrix as it was; a failed solve reports status 3; the
// sweep's leak check covers the pool.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "kv/eval/numeric/kv_mvs.h"
#include "kv/eval/numeric/kv_smat.h"
#include "kv/object/base/kv_ob.h"

namespace smat_sweep_fixtures {

// The value the sweep's matrices hold at (r, c), 0 for none.
inline double value_at(int r, int c)
{
    if (r == c) return 4.0 + r;
    if (c == 0 || r == 0) return 1.0;  // an arrow: elimination fills in
    return (r + 2 * c) % 5 == 0 ? 0.5 : 0.0;
}

// Rows below `lower` hold columns up to the row only.
inline int lower_rows(int n, int kind)
{
    return kind == 7 ? n / 2 : kind == 4 || kind == 6 ? n : 0;
}

inline KV_SMAT* make(int n, int kind, int block)
{
    KV_SMAT* m = kv_smat_new(n, kind);
    if (!m) return nullptr;
    m->block = block;
    m->rows = n;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            if (value_at(r, c) == 0.0 || (r < lower_rows(n, kind) && c > r)) continue;
            double* a = kv_smat_entry(m, r, c);
            if (!a) {
                kv_smat_free(m);
                return nullptr;
            }
            *a = value_at(r, c);
        }
    return m;
}

inline bool holds(KV_SMAT* m, int lower)
{
    bool same = true;
    for (int r = 0; r < m->n; ++r)
        for (int c = 0; c < m->n; ++c) {
            const double want = r < lower && c > r ? 0.0 : value_at(r, c);
            const double* a = kv_smat_find(m, r, c);
            same = same && (a ? *a : 0.0) == want;
        }
    return same;
}

// Hybrid to lists, trees to dense rows, lower rows to lists: done or the
// matrix as it was.
inline bool convert_run(KV_OB*, KV_OB** out)
{
    *out = nullptr;
    const int n = 9;
    const int steps[3][2] = {{7, 1}, {2, 5}, {6, 1}};
    bool ok = true;
    for (const auto& step : steps) {
        KV_SMAT* m = make(n, step[0], 2);
        if (!m) return false;
        const int done = kv_smat_convert(m, step[1]);
        EXPECT_EQ(m->kind, done ? step[1] : step[0]);
        EXPECT_TRUE(holds(m, lower_rows(n, step[0]))) << step[0] << " -> " << step[1];
        kv_smat_free(m);
        ok = ok && done;
    }
    return ok;
}

// The arrow system with a pool of two entries per block: the fill-in of
// the first column takes new blocks.  Twelve rows are eliminated on the
// lists, twenty on the dense copy (its work arrays and the lists written
// back fail in turn too).
inline bool solve_rows(int n)
{
    KV_SMAT* m = make(n, 1, 2);
    if (!m) return false;
    double b[20];
    for (int r = 0; r < n; ++r) {
        b[r] = 0.0;
        for (int c = 0; c < n; ++c) b[r] += value_at(r, c) * (c + 1.0);
    }
    int st = -1;
    kv_smat_solve(m, b, 1, &st);
    kv_smat_free(m);
    EXPECT_TRUE(st == 0 || st == 3) << st;
    if (st != 0) return false;
    for (int r = 0; r < n; ++r) EXPECT_NEAR(b[r], r + 1.0, 1e-12);
    return true;
}

inline bool solve_run(KV_OB*, KV_OB** out)
{
    *out = nullptr;
    return solve_rows(12);
}

inline bool solve_dense_run(KV_OB*, KV_OB** out)
{
    *out = nullptr;
    return solve_rows(20);
}

// A constrained fit of the input spline (dim 2): ends fixed, weighted
// points, exact points and, in mode 0, an exact dot row; with `aux` the
// auxiliary matrices too.  A run that fails anywhere reports it and leaves
// the spline as it was.
inline bool mvs_constrained_run(KV_OB* in, int mode, bool aux)
{
    auto* bs = (KV_SPLINE*)in;
    int st = 0;
    KV_MVS* mvs = kv_mvs_new1(in, mode, &st);
    const int first = 0, last = bs->n + bs->m - 1;
    if (mvs) kv_mvs_fix_cp(mvs, 0, &first, &st);
    if (mvs && st == 0) kv_mvs_fix_cp(mvs, 0, &last, &st);
    if (mvs && aux) kv_mvs_want_aux(mvs);
    if (mvs && st == 0) kv_mvs_prepare(mvs, &st);
    bool ok = mvs && st == 0;
    for (int i = 0; ok && i < 12; ++i) {
        const double t = 4.0 * (i + 0.5) / 12, P[2] = {t * 1.5, std::sin(t)};
        kv_mvs_add_fit_pt(mvs, 1.0, 0, &t, nullptr, &st, P, 1.0);
        ok = st == 0;
    }
    for (int i = 0; ok && i < 2; ++i) {
        const double t = 1.0 + 2.0 * i, P[2] = {t * 1.5, 0.5};
        kv_mvs_add_exact_pt(mvs, 1.0, 0, &t, nullptr, &st, P);
        ok = st == 0;
    }
    if (ok && mode == 0) {
        const double t = 2.0, n[2] = {0.0, 1.0};
        const int one = 1;
        kv_mvs_add_dot(mvs, 1.0, n, 0, &t, &one, &st);
        if (st == 0) kv_mvs_commit_exact(mvs, &st);
        ok = st == 0;
    }
    if (ok) kv_mvs_solve(mvs, &st);
    ok = ok && st == 0;
    kv_mvs_free(&mvs, nullptr);
    return ok;
}

}  // namespace smat_sweep_fixtures
