// editpts.cpp - control-point, edit-point and iso-curve surface editing.
#include "gk/editpts.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "gk/array.h"
#include "gk/bez_ev.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/gkmath.h"
#include "gk/greville.h"
#include "gk/knot.h"
#include "gk/nurb.h"
#include "gk/nurb_srf.h"
#include "gk/solve.h"

namespace {

// Distinct CVs of a curve edited as open, closed or periodic.
int distinct_cvs(int is_closed, int order, int cv_count)
{
    // A closed curve stores its first CV again at the end, a periodic one repeats its first order
    // - 1 CVs. With order 4 and 10 CVs that leaves 9 distinct CVs when closed and 7 when periodic.
    if (is_closed == 1) return cv_count - 1;
    if (is_closed == 2) return cv_count - order + 1;
    return cv_count;
}

// Must run after any change to the distinct CVs, or the curve opens at the seam. The copied row
// has cvdim doubles, so the weight goes along with the coordinates.
void close_cvs(int is_closed, int cvdim, int order, int cv_count, double* cv)
{
    if (is_closed == 1)
        std::memcpy(cv + static_cast<std::size_t>(cv_count - 1) * cvdim, cv,
                    sizeof(double) * cvdim);
    else if (is_closed == 2)
        GK_WrapPeriodicCVs(cvdim, order, cv_count, cv);
}

// Span index at t (from the right) and the full-order basis values of its
// CVs into b.
int basis_at(const edit_info* ei, double t, int hint, double* b)
{
    // The span index is also the index of the first CV that acts at t, so b[j] belongs to CV span
    // + j. The local table limits the order to GK_MAX_ORDER, which GK_EditNurbPointsBegin checks.
    int span = 0;
    GK_GetKnotSpan(ei->order, ei->cv_count, ei->knot, t, 1, hint, &span);
    double table[GK_MAX_ORDER * GK_MAX_ORDER];
    if (GK_EvBasisFunctions(ei->order, ei->knot + span, t, table) != 0) return -1;
    // The last row of the table holds the values of full order; for order 4 it starts at entry 12.
    std::memcpy(b, table + (ei->order - 1) * ei->order, sizeof(double) * ei->order);
    return span;
}

// Row k of cp: the curve point at t[k] (Euclidean) and, rational, its
// weight.  The span, or -2 for a zero weight.
int refresh_point(const edit_info* ei, int k, int hint)
{
    // The sum is formed in homogeneous coordinates and divided only at the end. The weight stays
    // in the row because GK_EditNurbPoints needs it to turn an edited point back into homogeneous
    // form. When the weight is zero the row is left undivided.
    double b[GK_MAX_ORDER];
    const int span = basis_at(ei, ei->t[k], hint, b);
    if (span < 0) return span;
    const int cvdim = ei->dim + ei->is_rat;
    double* p = ei->cp[k];
    for (int c = 0; c < cvdim; ++c) p[c] = 0.0;
    for (int j = 0; j < ei->order; ++j) {
        const double* cv = ei->cv + static_cast<std::size_t>(span + j) * cvdim;
        for (int c = 0; c < cvdim; ++c) p[c] += b[j] * cv[c];
    }
    if (ei->is_rat) {
        const double w = p[ei->dim];
        if (w == 0.0) return -2;
        for (int c = 0; c < ei->dim; ++c) p[c] /= w;
    }
    return span;
}

// For records built by GK_EditNurbPointsBegin, whose parts are separate blocks; a record of
// GK_NewEditInfo is one single block and goes through GK_FreeEditPoints. The record is cleared on
// creation, so a half-built one can be released here too. The caller's own t is not freed, only
// t_owned.
void free_info(edit_info* ei)
{
    if (!ei) return;
    gk_free(ei->t_owned);
    if (ei->fixed) GK_FreeMatrix(&ei->fixed);
    gk_free(ei->M_range);
    if (ei->M) GK_FreeMatrix(&ei->M);
    if (ei->cp) GK_FreeMatrix(&ei->cp);
    gk_free(ei);
}

}  // namespace

int GK_NewEditInfo(GK_NURB* nurb, int is_closed, edit_info** edit_info_addr, int* cp_count_addr,
                   double*** cp_addr)
{
    // The outputs are cleared ahead of the checks, so they read as empty after a failure.
    if (edit_info_addr) *edit_info_addr = nullptr;
    if (cp_count_addr) *cp_count_addr = 0;
    if (cp_addr) *cp_addr = nullptr;
    if (is_closed < 0 || is_closed > 2 || !edit_info_addr || !cp_count_addr || !cp_addr || !nurb)
        return GK_ILLEGAL(
            "is_closed < 0 || is_closed > 2 || !edit_info_addr || !cp_count_addr || !cp_addr || "
            "!nurb");
    if (nurb->cv_count < nurb->order || nurb->order < 2)
        return GK_ILLEGAL("nurb->cv_count < nurb->order || nurb->order < 2");
    if (nurb->dim < 1 || !nurb->cv) return GK_ILLEGAL("nurb->dim < 1 || !nurb->cv");
    const int count = distinct_cvs(is_closed, nurb->order, nurb->cv_count);
    if (count < 1) return GK_ILLEGAL("nurb->cv_count < nurb->order || nurb->order < 2");
    const int cvdim = nurb->dim + nurb->is_rat;
    // The number of row pointers is rounded up to an even count, 5 becoming 6, so that the doubles
    // behind them start at a multiple of 8 bytes even where a pointer has 4.
    const std::size_t table = (static_cast<std::size_t>(count) + 1) & ~static_cast<std::size_t>(1);
    const std::size_t bytes = table * sizeof(double*) +
                              static_cast<std::size_t>(count) * nurb->dim * sizeof(double) +
                              sizeof(edit_info);
    // One block holds the row pointers, then the points, then the record, so one free releases
    // everything and the rows must not be freed separately.
    char* block = static_cast<char*>(gk_alloc(bytes));
    if (!block) return GK_OUT_OF_MEMORY;
    double** rows = reinterpret_cast<double**>(block);
    double* pts = reinterpret_cast<double*>(block + table * sizeof(double*));
    edit_info* ei = reinterpret_cast<edit_info*>(pts + static_cast<std::size_t>(count) * nurb->dim);
    std::memset(ei, 0, sizeof(*ei));
    for (int i = 0; i < count; ++i) {
        rows[i] = pts + static_cast<std::size_t>(i) * nurb->dim;
        const double* cv = nurb->cv + static_cast<std::size_t>(i) * cvdim;
        const double w = nurb->is_rat ? cv[nurb->dim] : 1.0;
        // The caller edits Euclidean points, so the weight is divided out. A CV of weight zero has
        // no such point and shows its stored coordinates.
        for (int c = 0; c < nurb->dim; ++c) rows[i][c] = w != 0.0 ? cv[c] / w : cv[c];
    }
    ei->dim = nurb->dim;
    ei->is_rat = nurb->is_rat;
    ei->order = nurb->order;
    ei->cv_count = nurb->cv_count;
    // Knots and CVs are borrowed, not copied: the curve's arrays must outlive the record, and
    // GK_SetNurbCVsFromEditInfo writes straight into them.
    ei->knot = nurb->knot;
    ei->cv = nurb->cv;
    ei->is_closed = is_closed;
    ei->t_count = count;
    ei->cp = rows;
    ei->cv0 = 0;
    ei->cv1 = count - 1;
    *edit_info_addr = ei;
    *cp_count_addr = count;
    *cp_addr = rows;
    return GK_SUCCESS;
}

int GK_SetNurbCVsFromEditInfo(edit_info* ei)
{
    if (!ei) return GK_ILLEGAL("!edit_info");
    const int cvdim = ei->dim + ei->is_rat;
    for (int i = 0; i < ei->t_count; ++i) {
        double* cv = ei->cv + static_cast<std::size_t>(i) * cvdim;
        if (ei->is_rat) {
            // The weight already in the curve is kept and multiplied back in: with weight 0.5 an
            // edited point (4, 2) is stored as (2, 1). A CV of weight zero is skipped, so changes
            // to its row are ignored.
            const double w = cv[ei->dim];
            if (w == 0.0) continue;
            for (int c = 0; c < ei->dim; ++c) cv[c] = ei->cp[i][c] * w;
        } else {
            for (int c = 0; c < ei->dim; ++c) cv[c] = ei->cp[i][c];
        }
    }
    // Only the distinct CVs have rows in cp, so the repeated ones at the end are renewed from
    // them.
    close_cvs(ei->is_closed, cvdim, ei->order, ei->cv_count, ei->cv);
    return GK_SUCCESS;
}

void GK_FreeEditPoints(edit_info** edit_info_addr)
{
    if (!edit_info_addr || !*edit_info_addr) return;
    // The record of GK_NewEditInfo lives in the block that starts with cp.
    void* block = (*edit_info_addr)->cp;
    *edit_info_addr = nullptr;
    // The record lies inside this block, so cp had to be read out of it before the free. The cp
    // rows handed to the caller die with it.
    gk_free(block);
}

int GK_EditNurbPointsBegin(GK_NURB* nurb, int is_closed, int cv0, int cv1, int t_count,
                           const double* t, const double* point_factor, double tension,
                           double stiffness, edit_info** edit_info_addr, double*** cp_addr)
{
    if (edit_info_addr) *edit_info_addr = nullptr;
    if (cp_addr) *cp_addr = nullptr;
    if (!edit_info_addr || !cp_addr || !nurb || !t || t_count < 1)
        return GK_ILLEGAL("!edit_info_addr || !cp_addr || !nurb || !t || t_count < 1");
    if (tension < 0.0 || stiffness < 0.0 || cv0 < 0 || cv1 <= cv0)
        return GK_ILLEGAL("tension < 0.0 || stiffness < 0.0 || cv0 < 0 || cv1 <= cv0");
    if (nurb->dim < 1 || nurb->order < 2 || nurb->cv_count < nurb->order)
        return GK_ILLEGAL("nurb->dim < 1 || nurb->order < 2 || nurb->cv_count < nurb->order");
    if (!nurb->knot || !nurb->cv) return GK_ILLEGAL("!nurb->knot || !nurb->cv");
    if (cv1 >= nurb->cv_count) return GK_ILLEGAL("cv1 >= nurb->cv_count");
    if (is_closed < 0 || is_closed > 2) return GK_ILLEGAL("is_closed < 0 || is_closed > 2");
    // basis_at and refresh_point work in fixed arrays sized by GK_MAX_ORDER, so a higher order
    // would run past them.
    if (nurb->order > GK_MAX_ORDER) return GK_ILLEGAL("nurb->order > GK_MAX_ORDER");
    const int order = nurb->order, cv_count = nurb->cv_count;
    const int N = distinct_cvs(is_closed, order, cv_count);
    // A range that starts on the seam but leaves distinct CVs out cannot
    // move the seam CV: its copy at the other end is not in the range.
    if (is_closed == 1) {
        // With 10 CVs the distinct ones are 0 to 8: a range 0 to 5 becomes 1 to 5, while 0 to 9
        // becomes 0 to 8 and keeps the seam CV.
        if (cv0 == 0 && cv1 < cv_count - 2) cv0 = 1;
        if (cv1 > cv_count - 2) cv1 = cv_count - 2;
    } else if (is_closed == 2) {
        // With order 4 and 10 CVs the distinct ones are 0 to 6, and the first three are repeated
        // at the end. A range 0 to 4 therefore shrinks to 3 to 4, while 1 to 6 is left alone.
        if (cv0 < order - 1 && cv1 < cv_count - order) cv0 = order - 1;
        if (cv1 > cv_count - order) cv1 = cv_count - order;
    }
    // Clipping can empty a periodic range: with order 4, a range 0 to 2 of 10 CVs turns into 3 to
    // 2.
    if (cv0 > cv1) return GK_ILLEGAL("cv0 > cv1");
    const int n = cv1 - cv0 + 1;
    const int dim = nurb->dim, rat = nurb->is_rat, cvdim = dim + rat;

    edit_info* ei = static_cast<edit_info*>(gk_alloc(sizeof(edit_info)));
    if (!ei) return GK_OUT_OF_MEMORY;
    std::memset(ei, 0, sizeof(*ei));
    ei->dim = dim;
    ei->is_rat = rat;
    ei->order = order;
    ei->cv_count = cv_count;
    ei->knot = nurb->knot;
    ei->cv = nurb->cv;
    ei->is_closed = is_closed;
    ei->t_count = t_count;
    // Parameters and curve arrays are borrowed. GK_EditNurbPoints evaluates at t again after each
    // edit, so the array must stay valid as long as the record.
    ei->t = t;
    ei->cv0 = cv0;
    ei->cv1 = cv1;
    ei->cp = GK_AllocateMatrix(t_count, cvdim);
    ei->M = GK_AllocateMatrix(n, t_count);
    ei->M_range = static_cast<int(*)[2]>(gk_alloc(sizeof(int[2]) * n));
    // Needed only when some distinct CV lies outside the range. A null pointer later means that
    // there is no fixed part to take off.
    if (cv0 >= 1 || cv1 < N - 1) ei->fixed = GK_AllocateMatrix(t_count, dim);
    // Working arrays: A (t_count x n, becomes U), V (n x n), w.
    double** A = GK_AllocateMatrix(t_count, n);
    double** V = GK_AllocateMatrix(n, n);
    double* w = static_cast<double*>(gk_alloc(sizeof(double) * n));
    int rc = 0;
    if (!ei->cp || !ei->M || !ei->M_range || ((cv0 >= 1 || cv1 < N - 1) && !ei->fixed) || !A ||
        !V || !w)
        rc = GK_OUT_OF_MEMORY;
    if (rc == 0) {
        for (int k = 0; k < t_count; ++k) {
            for (int c = 0; c < n; ++c) A[k][c] = 0.0;
            if (ei->fixed)
                for (int c = 0; c < dim; ++c) ei->fixed[k][c] = 0.0;
        }
        // Each parameter's span serves as the search hint for the next one.
        int hint = 0;
        for (int k = 0; k < t_count && rc == 0; ++k) {
            double b[GK_MAX_ORDER];
            const int span = basis_at(ei, t[k], hint, b);
            if (span < 0) {
                rc = -3;
                break;
            }
            hint = span;
            // This fills the row of cp that the caller will drag, so the points start out on the
            // curve as it stands.
            if (refresh_point(ei, k, span) == -2) {
                GK_ERROR("rational nurb has zero denominator\n");
                rc = -2;
                break;
            }
            const double f = point_factor ? point_factor[k] : 1.0;
            for (int j = 0; j < order; ++j) {
                if (b[j] == 0.0) continue;
                // Repeated CVs are folded onto their originals, so one unknown stands for both
                // copies. For a periodic curve with order 4 and N = 7, span 6 uses the CVs 6, 0, 1
                // and 2.
                const int i = (span + j) % N;
                const double* cv = nurb->cv + static_cast<std::size_t>(i) * cvdim;
                if (i < cv0 || i > cv1) {
                    // The share of the CVs that stay put is stored with a minus sign, in
                    // homogeneous form as the CVs are, so adding it to a target point leaves what
                    // the movable CVs have to supply.
                    for (int c = 0; c < dim; ++c) ei->fixed[k][c] -= b[j] * cv[c];
                } else {
                    const double wi = rat ? cv[dim] : 1.0;
                    // The unknowns are Euclidean CVs, so their weights go into the coefficients.
                    // The value is added, not assigned, because two basis functions can fold onto
                    // the same CV.
                    A[k][i - cv0] += b[j] * wi * f;
                }
            }
        }
    }
    if (rc == 0) {
        // Factors the matrix as U diag(w) V^T, with U replacing A. The next call turns w into
        // reciprocals in place, so the two have to run in this order.
        const int s = GK_NRsvd(30, t_count, n, A, w, V);
        if (s == GK_OUT_OF_MEMORY) {
            rc = s;
        } else if (s != 0) {
            GK_ERROR("GK_NRsvd() failed in GK_EditNurbPointsBegin");
            rc = -3;
        } else if (GK_InvertSingularValues(n, w) == 0) {
            GK_ERROR("W is all zeros.");
            rc = -4;
        }
    }
    if (rc == 0) {
        double big = 0.0;
        for (int r = 0; r < n; ++r)
            for (int k = 0; k < t_count; ++k) {
                double v = 0.0;
                // Forms V diag(1/w) U^T, the pseudo-inverse, with one row per movable CV and one
                // column per parameter. Storing it makes each later edit a plain matrix product
                // with no new solve.
                for (int j = 0; j < n; ++j) v += V[r][j] * w[j] * A[k][j];
                ei->M[r][k] = v;
                if (std::fabs(v) > big) big = std::fabs(v);
            }
        const double small = big * GK_EPSILON / 2.0;  // 2^-52 of the largest
        for (int r = 0; r < n; ++r) {
            // These start values describe an empty range: a loop from -1 to -2 does not run, so a
            // row of negligible entries costs nothing and yields zero.
            int first = -1, last = -2;
            for (int k = 0; k < t_count; ++k) {
                if (std::fabs(ei->M[r][k]) <= small) {
                    ei->M[r][k] = 0.0;
                } else {
                    // The range spans the first to the last entry kept. A row 0, 0.3, 0, 0.1, 0
                    // gets 1 to 3, and the zero between them is still visited.
                    if (first < 0) first = k;
                    last = k;
                }
            }
            if (big == 0.0) {
                first = 0;
                last = t_count - 1;
            }
            ei->M_range[r][0] = first;
            ei->M_range[r][1] = last;
        }
    }
    // The working arrays are released before the result is looked at, so success and failure share
    // this step.
    if (A) GK_FreeMatrix(&A);
    if (V) GK_FreeMatrix(&V);
    gk_free(w);
    if (rc != 0) {
        // Releases whatever was built so far. The parameter array is not touched, so
        // GK_GetNurbEditPoints still has to free its own after a failure.
        free_info(ei);
        return rc;
    }
    *edit_info_addr = ei;
    *cp_addr = ei->cp;
    return 0;
}

// Expects the caller to have changed coordinates in cp and to have left the weight column alone.
// The movable CVs are computed afresh from all the points, not adjusted by a difference, so the
// call can be repeated after each drag.
int GK_EditNurbPoints(edit_info* ei)
{
    if (!ei) return GK_ILLEGAL("!edit_info");
    const int dim = ei->dim, cvdim = dim + ei->is_rat;
    for (int i = ei->cv0; i <= ei->cv1; ++i) {
        const int r = i - ei->cv0;
        double* cv = ei->cv + static_cast<std::size_t>(i) * cvdim;
        const double wi = ei->is_rat ? cv[dim] : 1.0;
        for (int c = 0; c < dim; ++c) {
            double v = 0.0;
            for (int k = ei->M_range[r][0]; k <= ei->M_range[r][1]; ++k) {
                const double* p = ei->cp[k];
                // Brings the point back to homogeneous form, the form the fixed part is stored in.
                double pk = ei->is_rat ? p[c] * p[dim] : p[c];
                // Take order 2, knots 0, 1, 2, a fixed CV 4 and t = 0.5. The fixed part is -2, so
                // dragging the point to 9 leaves 7 for the next CV, whose factor is 0.5. It
                // becomes 14, and halfway between 4 and 14 is 9.
                if (ei->fixed) pk += ei->fixed[k][c];
                v += ei->M[r][k] * pk;
            }
            // The product gives a Euclidean CV, and the weight turns it back into the stored form.
            // The weight itself is never changed by an edit.
            cv[c] = v * wi;
        }
    }
    // The seam copies must be renewed before the points are evaluated below, since spans near the
    // end read them.
    close_cvs(ei->is_closed, cvdim, ei->order, ei->cv_count, ei->cv);
    int hint = 0;
    // The rows are overwritten with points of the edited curve. When there are more points than
    // movable CVs, they may differ from what the caller asked for.
    for (int k = 0; k < ei->t_count; ++k) {
        const int span = refresh_point(ei, k, hint);
        if (span >= 0) hint = span;
    }
    return 0;
}

int GK_GetNurbEditPoints(GK_NURB* pNurb, int is_closed, edit_info** edit_info_addr,
                         int* ep_count_addr, double*** ep_addr)
{
    if (edit_info_addr) *edit_info_addr = nullptr;
    if (ep_count_addr) *ep_count_addr = 0;
    if (ep_addr) *ep_addr = nullptr;
    if (!pNurb || !edit_info_addr || !ep_count_addr || !ep_addr || !pNurb->knot ||
        pNurb->order < 2 || pNurb->cv_count < pNurb->order)
        return GK_ILLEGAL("!pNurb || !edit_info_addr || !ep_count_addr || !ep_addr");
    // Any value other than 1 or 2 is treated as an open curve here, whereas GK_NewEditInfo refuses
    // it.
    if (is_closed != 1 && is_closed != 2) is_closed = 0;
    const int order = pNurb->order, cv_count = pNurb->cv_count;
    double* g = static_cast<double*>(gk_alloc(sizeof(double) * cv_count));
    if (!g) return GK_OUT_OF_MEMORY;
    // One Greville abscissa per CV gives as many edit points as unknowns, so the system in
    // GK_EditNurbPointsBegin is square.
    GK_GetGrevAb(order, cv_count, pNurb->knot, 0, cv_count - 1, g);
    int count = cv_count;
    if (is_closed == 1) {
        // The last abscissa lies on the seam, at the same curve point as the first, and would
        // repeat its equation.
        count = cv_count - 1;
    } else if (is_closed == 2) {
        const double d0 = pNurb->knot[order - 2], d1 = pNurb->knot[cv_count - 1];
        // Periodic abscissae can begin before the domain. With order 4, 7 CVs and knots 0 to 8 the
        // domain is [2, 6] and the abscissae start 1, 2, 3; one is skipped, and the four kept are
        // 2, 3, 4 and 5.
        int skip = 0;
        while (skip < order - 2 && g[skip] < d0) ++skip;
        count = cv_count - order + 1;
        // The kept abscissae ascend, so testing the two ends is enough to know that they all lie
        // in the domain.
        if (g[skip] < d0 || g[skip + count - 1] > d1) {
            gk_free(g);
            return -5;
        }
        if (skip) std::memmove(g, g + skip, sizeof(double) * count);
    }
    // The range covers all distinct CVs, so there is no fixed part. With a single distinct CV the
    // range is 0 to 0, which the call refuses.
    const int rc = GK_EditNurbPointsBegin(pNurb, is_closed, 0, count - 1, count, g, nullptr, 0.0,
                                          0.0, edit_info_addr, ep_addr);
    if (rc != 0) {
        gk_free(g);
        return rc;
    }
    (*edit_info_addr)->t_owned = g;
    *ep_count_addr = count;
    return 0;
}

int GK_FreeEditInfo(edit_info** edit_info_addr)
{
    if (!edit_info_addr) return GK_ILLEGAL("!edit_info_addr");
    // The caller's pointer is cleared even when it leads to an error, so a second call finds null
    // and is refused instead of freeing twice.
    edit_info* ei = *edit_info_addr;
    *edit_info_addr = nullptr;
    if (!ei) return GK_ILLEGAL("!ei");
    free_info(ei);
    return 0;
}

namespace {

// Frees the CVs of the iso-curves but not their knots, which belong to the surface. Clearing the
// record afterwards makes GK_EditNurbSrf refuse it.
void free_srf_edit(GK_NURBSRF_EDIT* rec)
{
    if (rec->iso)
        for (int i = 0; i < rec->iso_count; ++i) gk_free(rec->iso[i].cv);
    gk_free(rec->iso);
    gk_free(rec->grid);
    gk_free(rec->gt);
    std::memset(rec, 0, sizeof(*rec));
}

}  // namespace

int GK_EditNurbSrfBegin(GK_NURBSRF* pNurbSrf, int direction, GK_NURBSRF_EDIT* rec)
{
    if (!rec) return GK_ILLEGAL("!rec");
    std::memset(rec, 0, sizeof(*rec));
    if (!pNurbSrf || !pNurbSrf->cv || !pNurbSrf->knot[0] || !pNurbSrf->knot[1] ||
        pNurbSrf->dim < 1 || pNurbSrf->is_rat < 0 || pNurbSrf->is_rat > 1 ||
        pNurbSrf->order[0] < 2 || pNurbSrf->order[1] < 2 ||
        pNurbSrf->cv_count[0] < pNurbSrf->order[0] || pNurbSrf->cv_count[1] < pNurbSrf->order[1])
        return GK_ILLEGAL("!pNurbSrf");
    const int cvdim = pNurbSrf->dim + pNurbSrf->is_rat;
    const long long cells =
        static_cast<long long>(pNurbSrf->cv_count[0]) * pNurbSrf->cv_count[1] * cvdim;
    if (cells > INT_MAX) return GK_ILLEGAL("cv_count[0]*cv_count[1]*cvdim > INT_MAX");
    rec->pNurbSrf = pNurbSrf;
    // Only the lowest bit of direction counts.
    rec->swapped = direction & 1;
    // A shallow copy that shares the knot arrays with the caller's surface. After the swap below
    // direction 0 runs across the iso-curves and direction 1 along them, so the rest of the code
    // handles one layout.
    rec->srf = *pNurbSrf;
    if (rec->swapped) {
        for (int d = 0; d < 2; ++d) {
            rec->srf.order[d] = pNurbSrf->order[1 - d];
            rec->srf.cv_count[d] = pNurbSrf->cv_count[1 - d];
            rec->srf.knot[d] = pNurbSrf->knot[1 - d];
        }
    }
    GK_NURBSRF& s = rec->srf;
    const int rows = s.cv_count[0], cols = s.cv_count[1];
    rec->grid = static_cast<double*>(gk_alloc(sizeof(double) * cells));
    rec->gt = static_cast<double*>(gk_alloc(sizeof(double) * rows));
    rec->iso = static_cast<GK_NURB*>(gk_alloc(sizeof(GK_NURB) * rows));
    if (!rec->grid || !rec->gt || !rec->iso) {
        gk_free(rec->iso);
        rec->iso = nullptr;
        free_srf_edit(rec);
        return GK_OUT_OF_MEMORY;
    }
    // Cleared so that a failure while the curves are being filled finds null cv pointers in those
    // not reached yet.
    std::memset(rec->iso, 0, sizeof(GK_NURB) * rows);
    rec->iso_count = rows;
    if (rec->swapped)
        GK_TransposeMatrix(pNurbSrf->cv_count[0], pNurbSrf->cv_count[1],
                           static_cast<int>(sizeof(double)) * cvdim, pNurbSrf->cv, rec->grid);
    else
        std::memcpy(rec->grid, pNurbSrf->cv, sizeof(double) * cells);
    // From here on the work is done on the private grid; the caller's CVs are not changed until
    // GK_EditNurbSrfEnd.
    s.cv = rec->grid;
    GK_GetGrevAb(s.order[0], rows, s.knot[0], 0, rows - 1, rec->gt);
    if (GK_IsNurbSrfClosed(&s, 0) == 2) {
        // The distinct rows from the first whose abscissa is in the domain.
        const int o = s.order[0];
        // With order 4, 7 rows and knots 0 to 8 the domain starts at 2 and the abscissae are 1, 2,
        // 3 and so on. The first row is then 1, and the 7 - 4 + 1 = 4 curves stand for the rows 1
        // to 4.
        int first = o - 2;
        for (int i = 0; i < o - 2; ++i)
            if (rec->gt[i] >= s.knot[0][o - 2]) {
                first = i;
                break;
            }
        rec->periodic = 1;
        rec->row0 = first;
        rec->iso_count = rows - o + 1;
    }
    for (int i = 0; i < rec->iso_count; ++i) {
        GK_NURB& c = rec->iso[i];
        c.dim = s.dim;
        c.is_rat = s.is_rat;
        c.order = s.order[1];
        c.cv_count = cols;
        c.knot = s.knot[1];
        c.cv = static_cast<double*>(gk_alloc(sizeof(double) * cols * cvdim));
        // Curve i is taken at the abscissa of grid row row0 + i, the same pairing that
        // GK_EditNurbSrf uses when it puts the curves back.
        const double at = rec->gt[rec->row0 + i];
        const int rc = c.cv ? GK_GetNurbSrfIsoCVs(&s, 1, at, 0, cols - 1, c.cv) : GK_OUT_OF_MEMORY;
        if (rc != 0) {
            free_srf_edit(rec);
            // Running out of memory is passed on as such; other failures of the iso-curve
            // evaluation are reported as illegal input.
            return rc == GK_OUT_OF_MEMORY ? rc : GK_ILLEGAL_INPUT;
        }
    }
    return 0;
}

// The caller edits the CVs in rec->iso and then calls this. The curves are kept apart from the
// grid, which the interpolation overwrites, so each call starts from the curves again and can be
// repeated.
int GK_EditNurbSrf(GK_NURBSRF_EDIT* rec)
{
    if (!rec || !rec->grid || !rec->iso) return GK_ILLEGAL("!rec");
    GK_NURBSRF& s = rec->srf;
    const int cvdim = s.dim + s.is_rat, cols = s.cv_count[1];
    const std::size_t row = static_cast<std::size_t>(cols) * cvdim;
    for (int i = 0; i < rec->iso_count; ++i)
        std::memcpy(rec->grid + (rec->row0 + i) * row, rec->iso[i].cv, sizeof(double) * row);
    // Each grid row is passed as one point of cols * cvdim plain coordinates, so a single solve
    // covers the whole surface. Weights are interpolated like any other coordinate, which suits
    // CVs stored in homogeneous form.
    return GK_GrevilleInterpolate(static_cast<int>(row), 0, s.order[0], s.cv_count[0], rec->grid,
                                  s.knot[0], rec->periodic, rec->row0,
                                  rec->row0 + rec->iso_count - 1, rec->gt);
}

int GK_EditNurbSrfEnd(GK_NURBSRF_EDIT* rec)
{
    if (!rec) return 0;
    GK_NURBSRF* srf = rec->pNurbSrf;
    // A record whose GK_EditNurbSrfBegin failed has been cleared, so nothing is written for it.
    // Without any edit the grid still holds the original CVs, and the surface gets the same values
    // back.
    if (rec->grid && srf && srf->cv) {
        const int cvdim = srf->dim + srf->is_rat;
        if (rec->swapped)
            GK_TransposeMatrix(rec->srf.cv_count[0], rec->srf.cv_count[1],
                               static_cast<int>(sizeof(double)) * cvdim, rec->grid, srf->cv);
        else
            std::memcpy(srf->cv, rec->grid,
                        sizeof(double) * srf->cv_count[0] * srf->cv_count[1] * cvdim);
    }
    free_srf_edit(rec);
    return 0;
}
