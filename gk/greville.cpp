// greville.cpp - interpolation at given parameters: one row of basis
// values per parameter, fixed CVs moved to the right-hand side, and a
// banded solve in place on the CVs.
#include "gk/greville.h"

#include "gk/bez_ev.h"
#include "gk/error.h"
#include "gk/gkmath.h"
#include "gk/knot.h"
#include "gk/solve.h"

int GK_GrevilleInterpolate(int dim, int is_rat, int order, int cv_count, double* cv,
                           const double* knot, int is_periodic, int cv0, int cv1, const double* gt)
{
    if (order < 2 || cv_count < order || dim < 1 || is_rat < 0 || is_rat > 1)
        return GK_ILLEGAL("order < 2 || cv_count < order || dim < 1 || is_rat < 0 || is_rat > 1");
    if (!knot || !cv || !gt) return GK_ILLEGAL("!knot || !cv || !gt");
    // The basis scratch below is sized by the largest order.
    if (order > GK_MAX_ORDER) return GK_ILLEGAL("order > GK_MAX_ORDER");
    if (is_periodic) return GK_NOT_SUPPORTED;
    if (cv0 < 0 || cv1 < cv0 || cv1 > cv_count - 1)
        return GK_ILLEGAL("cv0 < 0 || cv1 < cv0 || cv1 > cv_count-1");

    const int cvdim = dim + is_rat;
    const int m = cv1 - cv0 + 1;
    double** rows = GK_AllocateMatrix(m, m);
    if (!rows) return GK_OUT_OF_MEMORY;
    for (int r = 0; r < m; ++r)
        for (int c = 0; c < m; ++c) rows[r][c] = 0.0;

    double basis[GK_MAX_ORDER];
    int span = 0, rc = 0;
    for (int r = 0; r < m && rc == 0; ++r) {
        const double u = gt[r];
        if (GK_GetKnotSpan(order, cv_count, knot, u, 1, span, &span) != 0 || span < 0 ||
            span > cv_count - order || !(knot[order - 2 + span] < knot[order - 1 + span])) {
            rc = -1;
            break;
        }
        const double* ks = knot + span;
        gk_ev_basis_rows(order, ks, u, 0, basis);
        double* data = cv + static_cast<std::size_t>(cv0 + r) * cvdim;
        if (is_rat) {
            double w = 0.0;
            for (int c = 0; c < order; ++c)
                w += basis[c] * cv[static_cast<std::size_t>(span + c) * cvdim + dim];
            if (w == 0.0) {
                rc = -4;
                break;
            }
            for (int i = 0; i < dim; ++i) data[i] *= w;
        }
        bool touched = false;
        for (int c = 0; c < order; ++c) {
            const double N = basis[c];
            if (N == 0.0) continue;
            const int j = span + c;
            if (j < cv0 || j > cv1) {
                const double* fixed = cv + static_cast<std::size_t>(j) * cvdim;
                for (int i = 0; i < dim; ++i) data[i] -= N * fixed[i];
            } else {
                rows[r][j - cv0] += N;
                touched = true;
            }
        }
        if (!touched) rc = -2;
    }
    if (rc == 0 && GK_SolveBandedSystem(dim, cvdim, m, order, 0, rows,
                                        cv + static_cast<std::size_t>(cv0) * cvdim) != 0)
        rc = -3;
    GK_FreeMatrix(&rows);
    return rc;
}
