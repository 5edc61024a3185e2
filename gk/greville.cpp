// greville.cpp - interpolation at given parameters, with a banded
// elimination without pivoting (the collocation matrices of B-splines at
// parameters inside their supports are totally positive, so no pivoting is
// needed and none would keep the band).
#include "gk/greville.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gk/bez_ev.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/knot.h"

namespace {

// An n x n matrix stored by rows: row r keeps columns lo[r] .. hi[r] and,
// when r < B, also the border columns B .. n-1 (where hi[r] < B).  Rows
// from B on keep lo[r] .. n-1.  The envelopes are widened so that the
// elimination's fill stays inside them: lo non-decreasing over the rows
// before B, hi a running maximum.
struct BandMatrix {
    int n = 0;
    int B = 0;
    int* lo = nullptr;
    int* hi = nullptr;
    std::size_t* off = nullptr;   // start of each row's segment
    std::size_t* boff = nullptr;  // start of each row's border (r < B)
    double* a = nullptr;

    ~BandMatrix()
    {
        gk_free(lo);
        gk_free(hi);
        gk_free(off);
        gk_free(boff);
        gk_free(a);
    }
    // Element (r, c), which must be stored.
    double& at(int r, int c)
    {
        if (r < B && c >= B) return a[boff[r] + (c - B)];
        return a[off[r] + (c - lo[r])];
    }
    bool stored(int r, int c) const
    {
        if (r < B && c >= B) return true;
        return c >= lo[r] && c <= hi[r];
    }
};

// Eliminates without pivoting and solves for m right-hand sides (rhs: n
// rows of m).  False on a zero or non-finite pivot.
bool band_solve(BandMatrix& A, int m, double* rhs)
{
    const int n = A.n, B = A.B;
    int top_end = 0;  // rows before B with lo <= i form a prefix
    for (int i = 0; i < n; ++i) {
        const double p = A.at(i, i);
        if (p == 0.0 || !std::isfinite(p)) return false;
        const double* ri = rhs + static_cast<std::size_t>(i) * m;
        const int seg_end = (i < B) ? A.hi[i] : n - 1;
        auto eliminate = [&](int r) {
            double& lead = A.at(r, i);
            const double f = lead / p;
            if (f == 0.0) return;
            lead = 0.0;
            for (int c = i + 1; c <= seg_end; ++c) {
                const double v = A.at(i, c);
                if (v != 0.0) A.at(r, c) -= f * v;
            }
            if (i < B)
                for (int c = B; c < n; ++c) {
                    const double v = A.at(i, c);
                    if (v != 0.0) A.at(r, c) -= f * v;
                }
            double* rr = rhs + static_cast<std::size_t>(r) * m;
            for (int k = 0; k < m; ++k) rr[k] -= f * ri[k];
        };
        if (top_end < i + 1) top_end = i + 1;
        while (top_end < B && A.lo[top_end] <= i) ++top_end;
        for (int r = i + 1; r < top_end && r < B; ++r) eliminate(r);
        for (int r = (B > i + 1 ? B : i + 1); r < n; ++r)
            if (A.lo[r] <= i) eliminate(r);
    }
    for (int i = n - 1; i >= 0; --i) {
        double* ri = rhs + static_cast<std::size_t>(i) * m;
        const int seg_end = (i < B) ? A.hi[i] : n - 1;
        auto take = [&](int c) {
            const double v = A.at(i, c);
            if (v == 0.0) return;
            const double* xc = rhs + static_cast<std::size_t>(c) * m;
            for (int k = 0; k < m; ++k) ri[k] -= v * xc[k];
        };
        for (int c = i + 1; c <= seg_end; ++c) take(c);
        if (i < B)
            for (int c = B; c < n; ++c) take(c);
        const double p = A.at(i, i);
        for (int k = 0; k < m; ++k) ri[k] /= p;
    }
    for (std::size_t k = 0; k < static_cast<std::size_t>(n) * m; ++k)
        if (!std::isfinite(rhs[k])) return false;
    return true;
}

}  // namespace

int GK_GrevilleInterpolate(int dim, int is_rat, int order, int cv_count, double* cv,
                           const double* knot, int is_periodic, int cv0, int cv1, const double* gt)
{
    if (order < 2 || cv_count < order || dim < 1 || is_rat < 0 || is_rat > 1)
        return GK_ILLEGAL("order < 2 || cv_count < order || dim < 1 || is_rat < 0 || is_rat > 1");
    if (!knot || !cv || !gt) return GK_ILLEGAL("!knot || !cv || !gt");
    // The basis scratch below lives on the stack, sized by the largest order.
    if (order > GK_MAX_ORDER) return GK_ILLEGAL("order > GK_MAX_ORDER");
    const double t0 = knot[order - 2], t1 = knot[cv_count - 1];
    if (is_periodic) {
        if (cv0 < 0 || cv0 > order - 2 || cv1 != cv0 + cv_count - order)
            return GK_ILLEGAL("cv0 < 0 || cv0 > order-2 || cv1 != cv0+cv_count-order");
        if (gt[cv0] < t0) return GK_ILLEGAL("gt[cv0] < knot[order-2]");
        if (gt[cv1] > t1) return GK_ILLEGAL("gt[cv1] > knot[cv_count-1]");
        if (gt[cv0] == t0 && gt[cv1] == t1)
            return GK_ILLEGAL("gt[cv0] == knot[order-2] && gt[cv1] == knot[cv_count-1]");
    } else if (cv0 < 0 || cv1 < cv0 || cv1 > cv_count - 1) {
        return GK_ILLEGAL("cv0 < 0 || cv1 < cv0 || cv1 > cv_count-1");
    }

    const int cvdim = dim + is_rat;
    const std::size_t cd = static_cast<std::size_t>(cvdim);
    const int d = cv_count - order + 1;  // the period in CVs
    auto CV = [&](int j) { return cv + static_cast<std::size_t>(j) * cd; };
    if (is_periodic && is_rat) {
        for (int j = 0; j < cv0; ++j) CV(j)[dim] = CV(d + j)[dim];
        for (int j = cv1 + 1; j < cv_count; ++j) CV(j)[dim] = CV(j - d)[dim];
    }

    const int m = cv1 - cv0 + 1;
    const auto row_param = [&](int r) { return is_periodic ? gt[cv0 + r] : gt[r]; };
    auto column = [&](int j) {
        if (!is_periodic) return (j >= cv0 && j <= cv1) ? j - cv0 : -1;
        return ((j - cv0) % m + m) % m;
    };

    // First pass: each row's span and basis values (kept for the second),
    // the right-hand sides, and the columns each row reaches.
    const std::size_t mo = static_cast<std::size_t>(m) * order;
    int* span = static_cast<int*>(gk_alloc(static_cast<std::size_t>(m) * sizeof(int)));
    double* basis = static_cast<double*>(gk_alloc(mo * sizeof(double)));
    double* rhs =
        static_cast<double*>(gk_alloc(static_cast<std::size_t>(m) * dim * sizeof(double)));
    BandMatrix A;
    A.n = m;
    A.lo = static_cast<int*>(gk_alloc(static_cast<std::size_t>(m) * sizeof(int)));
    A.hi = static_cast<int*>(gk_alloc(static_cast<std::size_t>(m) * sizeof(int)));
    A.off = static_cast<std::size_t*>(gk_alloc(static_cast<std::size_t>(m) * sizeof(std::size_t)));
    A.boff = static_cast<std::size_t*>(gk_alloc(static_cast<std::size_t>(m) * sizeof(std::size_t)));
    struct Release {
        void* p[3];
        ~Release()
        {
            for (void* q : p) gk_free(q);
        }
    } release{{span, basis, rhs}};
    if (!span || !basis || !rhs || !A.lo || !A.hi || !A.off || !A.boff) return GK_OUT_OF_MEMORY;

    // Periodic rows wrap into the last order - 1 columns; those are kept
    // apart from the band (the border) so that the wrap costs no fill.
    A.B = is_periodic ? m - (order - 1) : m;
    if (A.B < 0) A.B = 0;
    const int B = A.B;

    int hint = 0;
    for (int r = 0; r < m; ++r) {
        const double u = row_param(r);
        if (!std::isfinite(u) || u < t0 || u > t1) return -1;
        int s = 0;
        GK_GetKnotSpan(order, cv_count, knot, u, 1, hint, &s);
        hint = s;
        const double* ks = knot + s;
        if (!(ks[order - 2] < ks[order - 1])) return -1;
        span[r] = s;
        double* N = basis + static_cast<std::size_t>(r) * order;
        gk_ev_basis_rows(order, ks, u, 0, N);
        double* R = rhs + static_cast<std::size_t>(r) * dim;
        std::memcpy(R, CV(cv0 + r), static_cast<std::size_t>(dim) * sizeof(double));
        if (is_rat) {
            double w = 0.0;
            for (int i = 0; i < order; ++i) w += N[i] * CV(s + i)[dim];
            if (!std::isfinite(w)) return -1;
            if (w == 0.0) return -4;
            for (int k = 0; k < dim; ++k) R[k] *= w;
        }
        int lo = r, hi = r;
        bool reached = false;
        for (int i = 0; i < order; ++i) {
            if (N[i] == 0.0) continue;
            const int j = s + i;
            const int c = column(j);
            if (c < 0) {
                for (int k = 0; k < dim; ++k) R[k] -= N[i] * CV(j)[k];
                continue;
            }
            reached = true;
            if (r < B && c >= B) continue;  // a border column
            if (c < lo) lo = c;
            if (c > hi) hi = c;
        }
        if (!reached) return -2;
        A.lo[r] = lo;
        A.hi[r] = (r < B) ? hi : m - 1;
    }
    // Widen the envelopes so that the fill of the elimination fits.
    for (int r = B - 2; r >= 0; --r)
        if (A.lo[r + 1] < A.lo[r]) A.lo[r] = A.lo[r + 1];
    for (int r = 1; r < B; ++r)
        if (A.hi[r - 1] > A.hi[r]) A.hi[r] = A.hi[r - 1];
    std::size_t total = 0;
    for (int r = 0; r < m; ++r) {
        A.off[r] = total;
        total += static_cast<std::size_t>(A.hi[r] - A.lo[r] + 1);
        if (r < B) {
            A.boff[r] = total;
            total += static_cast<std::size_t>(m - B);
        }
    }
    A.a = static_cast<double*>(gk_alloc_zero(total ? total : 1, sizeof(double)));
    if (!A.a) return GK_OUT_OF_MEMORY;
    for (int r = 0; r < m; ++r) {
        const double* N = basis + static_cast<std::size_t>(r) * order;
        for (int i = 0; i < order; ++i) {
            const int c = column(span[r] + i);
            if (N[i] != 0.0 && c >= 0) A.at(r, c) += N[i];
        }
    }
    if (!band_solve(A, dim, rhs)) return -3;
    for (int r = 0; r < m; ++r)
        std::memcpy(CV(cv0 + r), rhs + static_cast<std::size_t>(r) * dim,
                    static_cast<std::size_t>(dim) * sizeof(double));
    if (is_periodic) {
        for (int j = 0; j < cv0; ++j) std::memcpy(CV(j), CV(d + j), cd * sizeof(double));
        for (int j = cv1 + 1; j < cv_count; ++j) std::memcpy(CV(j), CV(j - d), cd * sizeof(double));
    }
    return GK_SUCCESS;
}
