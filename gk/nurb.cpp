// nurb.cpp - fill, copy, record arrays, domains, reversal, dimension and
// rational form, closed/periodic classification and end clamping of
// GK_NURB records.
#include "gk/nurb.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gk/bez.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/gkmath.h"
#include "gk/knot.h"
#include "gk/nurb_knot.h"

namespace {

// The message spells out the negation of nurb_is_valid, so a change to one needs the same change
// in the other.
#define GK_NURB_CHECK_TEXT                                                                         \
    "!pNurb||!pNurb->knot||!pNurb->cv||pNurb->dim<1||pNurb->is_rat<0||pNurb->is_rat>1 "            \
    "||pNurb->order<2||pNurb->cv_count<pNurb->order"                                               \
    "||!GK_AreKnotsFinite(pNurb->order,pNurb->cv_count,pNurb->knot)"

}  // namespace

// The knot test comes last because it reads the array using order and cv_count, which must already
// have passed their own checks.
bool nurb_is_valid(const GK_NURB* n)
{
    return n && n->knot && n->cv && n->dim >= 1 && n->is_rat >= 0 && n->is_rat <= 1 &&
           n->order >= 2 && n->cv_count >= n->order &&
           GK_AreKnotsFinite(n->order, n->cv_count, n->knot);
}

// The record takes over the two pointers without copying the arrays, so they must outlive its use.
void GK_SetNurb(int dim, int is_rat, int order, int cv_count, double* cv, double* knot,
                GK_NURB* pNurb)
{
    pNurb->dim = dim;
    pNurb->is_rat = is_rat;
    pNurb->order = order;
    pNurb->cv_count = cv_count;
    pNurb->cv = cv;
    pNurb->knot = knot;
}

// Makes a copy with its own arrays. Arrays the destination held before are not freed, and a failed
// allocation shows up only as a null cv or knot beside unchanged counts, so callers must test both
// pointers.
void GK_CopyNurb(const GK_NURB* pSource, GK_NURB* pDestination)
{
    // The local copy keeps the source pointers readable after the destination is overwritten, even
    // when both arguments name the same record.
    const GK_NURB src = *pSource;
    *pDestination = src;
    pDestination->cv = nullptr;
    pDestination->knot = nullptr;
    // Rational points hold one extra number. Ten of them in dimension 3 take 10 * 4 = 40 doubles,
    // and with order 4 the knot vector has 4 + 10 - 2 = 12 entries.
    const long cvs = static_cast<long>(src.cv_count) * (src.dim + src.is_rat);
    const long knots = static_cast<long>(src.order) + src.cv_count - 2;
    if (cvs > 0 && src.cv) {
        pDestination->cv = static_cast<double*>(gk_alloc(cvs * sizeof(double)));
        if (pDestination->cv) std::memcpy(pDestination->cv, src.cv, cvs * sizeof(double));
    }
    if (knots > 0 && src.knot) {
        pDestination->knot = static_cast<double*>(gk_alloc(knots * sizeof(double)));
        if (pDestination->knot) std::memcpy(pDestination->knot, src.knot, knots * sizeof(double));
    }
}

// The pointer table and the records share one block, so freeing the returned table releases the
// records too; a record must not be freed by itself.
int GK_AllocateStructArray(int count, int struct_size, int zero, void*** papStructure)
{
    if (!papStructure) return GK_ILLEGAL("!papStructure");
    *papStructure = nullptr;
    if (count < 1) return GK_ILLEGAL("count < 1");
    if (struct_size < 1) return GK_ILLEGAL("struct_size < 1");
    std::size_t table = static_cast<std::size_t>(count) * sizeof(void*);
    // Rounds the table up to a multiple of 16 so that the records start on an aligned offset.
    // Three 8-byte pointers take 24 bytes, which becomes 32.
    table = (table + 15) & ~static_cast<std::size_t>(15);
    const std::size_t records = static_cast<std::size_t>(count) * struct_size;
    char* block = static_cast<char*>(gk_alloc(table + records));
    if (!block) return GK_OUT_OF_MEMORY;
    if (zero) std::memset(block + table, 0, records);
    void** ptrs = reinterpret_cast<void**>(block);
    for (int k = 0; k < count; ++k)
        ptrs[k] = block + table + static_cast<std::size_t>(k) * struct_size;
    *papStructure = ptrs;
    return GK_SUCCESS;
}

int GK_AllocateNurbArray(int count, int zero, GK_NURB*** papNurb)
{
    return GK_AllocateStructArray(count, static_cast<int>(sizeof(GK_NURB)), zero,
                                  reinterpret_cast<void***>(papNurb));
}

// Frees what each record points to, then the shared block. The knot and cv fields are read here,
// so an array allocated without zeroing needs both set in every record first.
void GK_FreeNurbArray(int count, GK_NURB*** papNurb)
{
    if (!papNurb || !*papNurb) return;
    GK_NURB** a = *papNurb;
    for (int k = count - 1; k >= 0; --k) {
        if (a[k]->knot) gk_free(a[k]->knot);
        if (a[k]->cv) gk_free(a[k]->cv);
    }
    gk_free(a);
    *papNurb = nullptr;
}

int GK_GetNurbDomain(const GK_NURB* pNurb, double* t0, double* t1)
{
    if (!pNurb) return GK_ILLEGAL("!pNurb");
    // The domain's two knots are read at order - 2 and cv_count - 1.
    if (!nurb_is_valid(pNurb)) return GK_ILLEGAL(GK_NURB_CHECK_TEXT);
    return GK_GetKnotDomain(pNurb->order, pNurb->cv_count, pNurb->knot, t0, t1);
}

int GK_SetNurbDomain(double t0, double t1, GK_NURB* pNurb)
{
    if (t0 >= t1 || !pNurb) return GK_ILLEGAL("t0 >= t1 || !pNurb");
    return GK_SetKnotDomain(t0, t1, pNurb->order, pNurb->cv_count, pNurb->knot);
}

// Swapping and negating keeps the knots in ascending order: 0, 0, 1, 3 becomes -3, -1, 0, 0. With
// an odd count the middle knot meets itself and is negated once.
int GK_ReverseKnots(int order, int cv_count, double* aKnot)
{
    const int n = order + cv_count - 2;
    if (n < 1 || !aKnot) return GK_ILLEGAL("i < 1 || !aKnot");
    for (int i = 0, j = n - 1; i <= j; ++i, --j) {
        const double a = aKnot[i];
        aKnot[i] = -aKnot[j];
        aKnot[j] = -a;
    }
    return GK_SUCCESS;
}

// Points and knots must be turned together; the curve is then traced backwards, and a domain [t0,
// t1] becomes [-t1, -t0].
int GK_ReverseNurb(GK_NURB* pNurb)
{
    if (!pNurb) return GK_ILLEGAL("!pNurb");
    const int rc = GK_ReverseArray(pNurb->dim + pNurb->is_rat, pNurb->cv_count, pNurb->cv);
    if (rc != 0) return rc;
    return GK_ReverseKnots(pNurb->order, pNurb->cv_count, pNurb->knot);
}

int GK_ChangeNurbDim(GK_NURB* pNurb, int realloc_cv, int dim)
{
    if (!(dim > 0)) return GK_ILLEGAL("(dim > 0) failed");
    if (!(pNurb != nullptr)) return GK_ILLEGAL("(pNurb != NULL) failed");
    if (!(pNurb->cv != nullptr)) return GK_ILLEGAL("(pNurb->cv != NULL) failed");
    if (dim == pNurb->dim) return GK_SUCCESS;
    // Wider points are laid out in the same array, so it has to grow first. Without realloc_cv the
    // caller vouches for the room: five rational points going from dimension 2 to 3 need 20
    // doubles instead of 15.
    if (dim > pNurb->dim && realloc_cv) {
        const std::size_t n = static_cast<std::size_t>(dim + pNurb->is_rat) * pNurb->cv_count;
        double* cv = static_cast<double*>(gk_realloc(pNurb->cv, n * sizeof(double)));
        if (!cv) {
            GK_ERROR("realloc() returned NULL");
            return GK_OUT_OF_MEMORY;
        }
        // Stored at once, because the old block is no longer valid after a successful realloc,
        // whatever the dimension change returns.
        pNurb->cv = cv;
    }
    const int rc = GK_ChangeBezierDim(pNurb->dim, pNurb->is_rat, pNurb->cv_count, pNurb->cv, dim);
    if (rc == GK_SUCCESS) pNurb->dim = dim;
    return rc;
}

void GK_MakeNurbRational(GK_NURB* pNurb, int realloc_cv)
{
    if (!pNurb || pNurb->is_rat || !pNurb->cv) return;
    if (realloc_cv) {
        // One more double per point makes room for the weight. Without realloc_cv the array must
        // already be that large.
        const std::size_t n = static_cast<std::size_t>(pNurb->dim + 1) * pNurb->cv_count;
        double* cv = static_cast<double*>(gk_realloc(pNurb->cv, n * sizeof(double)));
        if (!cv) return;  // the curve stays as it was
        pNurb->cv = cv;
    }
    GK_MakeBezierRational(pNurb->dim, pNurb->cv_count, pNurb->cv);
    pNurb->is_rat = 1;
}

// Compares the first 2 * order - 4 knot intervals with those s places later. For order 4 and 7
// points, s = 4 and i runs from 0 to 3, so the last read is knot 8, the final one.
int GK_IsPeriodicKnotVector(int order, int cv_count, const double* aKnot)
{
    if (order <= 1 || cv_count < order || !aKnot)
        return GK_ILLEGAL("order <= 1 || cv_count < order || !aKnot");
    if (order < 3 || cv_count < order + 2) return 0;
    const double* k = aKnot;
    const double a = std::fabs(k[cv_count - 1] - k[order - 2]) * GK_EPSILON;
    const double b = std::fabs(k[order - 1] - k[order - 3]) * GK_SQRT_EPSILON;
    const double tol = a > b ? a : b;
    const int s = cv_count - order + 1;
    for (int i = 0; i <= 2 * order - 5; ++i) {
        const double d0 = k[i + 1] - k[i];
        const double d1 = k[s + i + 1] - k[s + i];
        if (std::fabs(d0 - d1) > tol) return 0;
    }
    return 1;
}

// The first order - 1 points must equal the last order - 1. With order 4 and 7 points, points 0,
// 1, 2 are matched with 4, 5, 6.
int GK_IsPeriodicCVs(int cvdim, int order, int cv_count, const double* cv)
{
    if (order <= 1 || cv_count < order || !cv)
        return GK_ILLEGAL("order <= 1 || cv_count < order || !cv");
    if (order < 3 || cv_count < order + 2) return 0;
    const int s = cv_count - order + 1;
    for (int i = 0; i <= order - 2; ++i)
        if (!GK_IsEqualPoint(cvdim, cv + static_cast<std::size_t>(i) * cvdim,
                             cv + static_cast<std::size_t>(i + s) * cvdim))
            return 0;
    return 1;
}

int GK_IsNurbClosed(const GK_NURB* pNurb)
{
    if (!nurb_is_valid(pNurb)) return GK_ILLEGAL(GK_NURB_CHECK_TEXT);
    const int order = pNurb->order, n = pNurb->cv_count, cvdim = pNurb->dim + pNurb->is_rat;
    const double* k = pNurb->knot;
    // Equal knots at both ends make the curve start and end on its first and last points, so
    // comparing those two decides between 1 and 0. Order 2 always comes this way, since both tests
    // compare a knot with itself.
    if (k[order - 2] == k[0] && k[order + n - 3] == k[n - 1]) {
        return GK_IsEqualPoint(cvdim, pNurb->cv,
                               pNurb->cv + static_cast<std::size_t>(n - 1) * cvdim)
                   ? 1
                   : 0;
    }
    if (GK_IsPeriodicKnotVector(order, n, k) == 1 &&
        GK_IsPeriodicCVs(cvdim, order, n, pNurb->cv) == 1)
        return 2;
    return 0;
}

// Keeps the domain knots and rebuilds those outside. With order 4, 7 points and domain knots 0, 1,
// 3, 6, 10, the knots after become 11 and 13, those before -7 and -4.
int GK_SetPeriodicKnots(int order, int cv_count, double* aKnot)
{
    if (order < 2 || cv_count < order || !aKnot)
        return GK_ILLEGAL("order < 2 || cv_count < order || !aKnot");
    double* k = aKnot;
    // Must run upwards, as each new knot builds on the one just written; the loop below runs
    // downwards for the same reason.
    for (int j = 0; j <= order - 3; ++j)
        k[cv_count + j] = k[cv_count - 1 + j] + (k[order - 1 + j] - k[order - 2 + j]);
    for (int j = order - 3; j >= 0; --j)
        k[j] = k[j + 1] - (k[cv_count - order + 2 + j] - k[cv_count - order + 1 + j]);
    return GK_SUCCESS;
}

int GK_WrapPeriodicCVs(int cvdim, int order, int cv_count, double* cv)
{
    if (order <= 1 || cv_count < order || !cv)
        return GK_ILLEGAL("order <= 1 || cv_count < order || !cv");
    // The lower limit on cv_count keeps source and target apart, as memcpy requires: with order 4
    // and 6 points, points 0 to 2 go onto 3 to 5.
    if (order < 3 || cv_count < 2 * (order - 1))
        return GK_ILLEGAL("order < 3 || cv_count < 2*(order-1)");
    std::memcpy(cv + static_cast<std::size_t>(cv_count - order + 1) * cvdim, cv,
                static_cast<std::size_t>(order - 1) * cvdim * sizeof(double));
    return GK_SUCCESS;
}

// A negative side means the start, anything else the end. Order 2 has no knots outside its domain,
// so there is nothing to clamp.
void GK_ClampNurbEnd(int side, GK_NURB* pNurb)
{
    if (!nurb_is_valid(pNurb) || pNurb->order < 3) return;
    const int order = pNurb->order, n = pNurb->cv_count, cvdim = pNurb->dim + pNurb->is_rat;
    double* k = pNurb->knot;
    if (side < 0) {
        if (!(k[0] < k[order - 2])) return;
        // de Boor fails on an empty first span; the curve is then left as it is
        // rather than given knots its CVs do not match.
        if (GK_EvdeBoor(cvdim, order, pNurb->cv, k, 1, 0.0, k[order - 2]) != 0) return;
        // The knots change only after the evaluation, which needs their old values.
        for (int i = 0; i <= order - 3; ++i) k[i] = k[order - 2];
    } else {
        if (!(k[order + n - 3] > k[n - 1])) return;
        // The last span uses the final order points and the knots from the same offset: with order
        // 4 and 7 points, both start at index 3.
        double* cv = pNurb->cv + static_cast<std::size_t>(n - order) * cvdim;
        if (GK_EvdeBoor(cvdim, order, cv, k + (n - order), -1, 0.0, k[n - 1]) != 0) return;
        for (int i = n - 1; i <= order + n - 3; ++i) k[i] = k[n - 1];
    }
}
