// loft.cpp - cubic and ruled lofts through section curves.
#include "gk/loft.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/interp.h"
#include "gk/knot.h"
#include "gk/nurb.h"

namespace {

// Only the first section describes the surface, so every other section is
// checked against it: a smaller one would otherwise be read past its end.
bool sections_compatible(int count, GK_NURB* const* S)
{
    const GK_NURB* f = S[0];
    // The order and CV count are checked before anything is computed from them, because kc, the
    // knot tolerance and every later array size rest on these two numbers.
    if (!f || f->dim < 1 || f->is_rat < 0 || f->is_rat > 1 || f->order < 2 ||
        f->cv_count < f->order || !f->cv || !f->knot)
        return false;
    const int kc = f->order + f->cv_count - 2;
    double tol = 0.0;
    // The tolerance call also rejects a first section whose knots decrease or are all equal, since
    // it then returns a nonzero code.
    if (GK_GetKnotTolerance(f->order, f->cv_count, f->knot, &tol) != 0) return false;
    for (int i = 1; i < count; ++i) {
        const GK_NURB* s = S[i];
        if (!s || s->dim != f->dim || s->is_rat != f->is_rat || s->order != f->order ||
            s->cv_count != f->cv_count || !s->cv || !s->knot)
            return false;
        // The comparison is negated so that a NaN knot fails it too; a plain test for a difference
        // above tol would let NaN through.
        for (int k = 0; k < kc; ++k)
            if (!(std::fabs(s->knot[k] - f->knot[k]) <= tol)) return false;
    }
    return true;
}

// Equal pointers mean the row is already in place. The move tolerates overlap, so a source may lie
// in the same grid as its destination.
void copy_row(double* dst, const double* src, std::size_t values)
{
    if (dst != src) std::memmove(dst, src, values * sizeof(double));
}

// Steps 1 to 5 and 7 to 8 shared by both lofts: checks, the surface's
// description, the knot arrays and the CV grid.  `cubic` picks the layout
// of direction 0.  Returns GK_SUCCESS or the failure to return.
int begin_loft(GK_LOFT_INPUT* pInput, GK_NURBSRF* pNurbSrf, bool cubic)
{
    if (!pNurbSrf) return GK_ILLEGAL("!pNurbSrf");
    // Zeroed before the other checks, so after a failure the caller sees null for each array that
    // was not yet placed in the surface.
    std::memset(pNurbSrf, 0, sizeof *pNurbSrf);
    if (!pInput) return GK_ILLEGAL("!pInput");
    const int count = pInput->count;
    const int is_closed = pInput->is_closed;
    if (count < 2 || !pInput->apNurb || !pNurbSrf || is_closed < 0 || is_closed > 2)
        return GK_ILLEGAL("count < 2 || !apNurb || !pNurbSrf || is_closed < 0 || is_closed > 2");
    if (pInput->bKnotsAreSet[0] && !pInput->aKnot[0])
        return GK_ILLEGAL("pInput->bKnotsAreSet[0] && !pInput->aKnot[0]");
    if (pInput->bKnotsAreSet[1] && !pInput->aKnot[1])
        return GK_ILLEGAL("pInput->bKnotsAreSet[1] && !pInput->aKnot[1]");
    if (is_closed && count < 3) return GK_ILLEGAL("is_closed && count < 3");
    if (!sections_compatible(count, pInput->apNurb)) return GK_ILLEGAL("incompatible sections");

    const GK_NURB* first = pInput->apNurb[0];
    GK_NURBSRF* s = pNurbSrf;
    s->dim = first->dim;
    s->is_rat = first->is_rat;
    s->order[1] = first->order;
    s->cv_count[1] = first->cv_count;
    s->order[0] = cubic ? 4 : 2;
    // A cubic loft needs two CV rows more than it has data rows, and closing repeats the first
    // section as one more data row. Five sections give 5 rows ruled and open, 6 ruled and closed,
    // 7 cubic and open, 8 cubic and closed.
    s->cv_count[0] = count + (cubic ? 2 : 0) + (is_closed ? 1 : 0);

    for (int d = 0; d < 2; ++d) {
        // A supplied array serves as storage even when its knots are not marked as set; it must
        // then hold order + cv_count - 2 doubles, and its old values are overwritten.
        double* k = pInput->aKnot[d];
        if (k) {
            pInput->aKnot[d] = nullptr;
        } else {
            k = static_cast<double*>(gk_alloc(
                static_cast<std::size_t>(s->order[d] + s->cv_count[d] - 2) * sizeof(double)));
            if (!k) {
                GK_ERROR("Out of memory");
                return GK_OUT_OF_MEMORY;
            }
        }
        s->knot[d] = k;
    }
    // In the cubic layout the domain starts at knot 2, so the parameters are written from there
    // and the two knots before them are filled in below. With order 2 the domain starts at knot 0.
    if (!pInput->bKnotsAreSet[0] &&
        GK_GetLoftParameters(count, pInput->apNurb, 1.0 - pInput->knot_bias, is_closed,
                             s->knot[0] + (cubic ? 2 : 0)) != GK_SUCCESS)
        return GK_ILLEGAL_INPUT;
    if (cubic) {
        const int n = s->cv_count[0];
        double* k = s->knot[0];
        if (is_closed == 2) {
            GK_SetPeriodicKnots(4, n, k);
        } else {
            // Both ends become triple knots, which clamps the surface to its first and last rows.
            // This also runs for knots the caller has set, so their two outermost values at each
            // end are replaced.
            k[0] = k[1] = k[2];
            k[n] = k[n + 1] = k[n - 1];
        }
    }
    if (!pInput->bKnotsAreSet[1])
        copy_row(s->knot[1], first->knot,
                 static_cast<std::size_t>(first->order + first->cv_count - 2));

    double* cv = pInput->aCV;
    if (cv) {
        pInput->aCV = nullptr;
    } else {
        cv = static_cast<double*>(gk_alloc(static_cast<std::size_t>(s->cv_count[0]) *
                                           s->cv_count[1] * (s->dim + s->is_rat) * sizeof(double)));
        if (!cv) {
            GK_ERROR("Out of memory");
            return GK_OUT_OF_MEMORY;
        }
    }
    s->cv = cv;
    return GK_SUCCESS;
}

}  // namespace

int GK_RuledLoftNurbs(GK_LOFT_INPUT* pInput, GK_NURBSRF* pNurbSrf)
{
    const int rc = begin_loft(pInput, pNurbSrf, false);
    if (rc != GK_SUCCESS) return rc;
    GK_NURBSRF* s = pNurbSrf;
    const std::size_t row = static_cast<std::size_t>(s->cv_count[1]) * (s->dim + s->is_rat);
    for (int i = 0; i < pInput->count; ++i) copy_row(s->cv + i * row, pInput->apNurb[i]->cv, row);
    // The closing row is taken from row 0 of the grid, which the loop has just filled, and makes
    // the surface end on its first section.
    if (pInput->is_closed) copy_row(s->cv + pInput->count * row, s->cv, row);
    return GK_SUCCESS;
}

int GK_LoftNurbs(GK_LOFT_INPUT* pInput, GK_NURBSRF* pNurbSrf)
{
    const int rc = begin_loft(pInput, pNurbSrf, true);
    if (rc != GK_SUCCESS) return rc;
    GK_NURBSRF* s = pNurbSrf;
    const int count = pInput->count;
    const int is_closed = pInput->is_closed;
    const int n = s->cv_count[0];
    const int rowdim = s->cv_count[1] * (s->dim + s->is_rat);
    const std::size_t row = static_cast<std::size_t>(rowdim);
    GK_NURB* const* S = pInput->apNurb;
    auto R = [&](int i) { return s->cv + static_cast<std::size_t>(i) * row; };
    if (is_closed == 2) {
        // Rows are filled from the last so that a grid already holding the
        // sections in rows 0 .. count-1 is shifted, not overwritten.
        for (int i = count - 1; i >= 0; --i) copy_row(R(i + 1), S[i]->cv, row);
        return GK_SolvePeriodicCubicInterpolant(rowdim, n, s->knot[0], s->cv);
    }
    // Data rows 0, 2 .. n-3, n-1 from sections 0, 1 .. count+is_closed-2 and
    // the last (section 0 again when closed); copied from the last down for
    // the same reason.
    copy_row(R(n - 1), S[is_closed ? 0 : count - 1]->cv, row);
    // With five open sections n is 7: section 4 goes to row 6, sections 3, 2, 1 to rows 4, 3, 2
    // and section 0 to row 0. Rows 1 and 5 stay open for the end conditions.
    for (int i = count + is_closed - 2; i >= 1; --i) copy_row(R(i + 1), S[i]->cv, row);
    copy_row(R(0), S[0]->cv, row);
    if (GK_SetInterpolationEndCondition(0, pInput->method[0], pInput->aEndVector[0], rowdim, n,
                                        s->cv, s->knot[0]) != GK_SUCCESS ||
        GK_SetInterpolationEndCondition(1, pInput->method[1], pInput->aEndVector[1], rowdim, n,
                                        s->cv, s->knot[0]) != GK_SUCCESS)
        return GK_ILLEGAL_INPUT;
    // Two open sections give n = 4, where the two data rows and the two end condition rows are the
    // whole grid, so no interior row is left to solve for.
    if (n >= 5) return GK_SolveOpenCubicInterpolant(rowdim, n, s->knot[0], s->cv);
    return GK_SUCCESS;
}
