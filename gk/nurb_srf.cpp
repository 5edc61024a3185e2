// nurb_srf.cpp - surface utilities.  Most work on the surface seen as one
// curve whose "control vertices" are whole runs of CVs across the other
// direction, so the curve operations do the work and the tensor product is
// kept by construction.
#include "gk/nurb_srf.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "gk/error.h"
#include "gk/gkmath.h"
#include "gk/knot.h"
#include "gk/nurb.h"
#include "gk/nurb_knot.h"
#include "gk/nurb_op.h"
#include "gk/scratch.h"
#include "gk/array.h"

namespace {

// The surface as a non-rational curve over direction 0 whose CVs are the
// runs of constant i; it shares the surface's arrays.
GK_NURB runs_as_curve(const GK_NURBSRF* s)
{
    GK_NURB c;
    // The weight is counted as one more coordinate, which is why is_rat can be 0 even for a
    // rational surface. With dim 3, is_rat 1 and 5 CVs in direction 1, each run becomes one point
    // of dimension 20.
    c.dim = (s->dim + s->is_rat) * s->cv_count[1];
    c.is_rat = 0;
    c.order = s->order[0];
    c.cv_count = s->cv_count[0];
    // Work on the curve writes straight into the surface. If an operation changes the count or
    // replaces an array, the caller must copy those fields back.
    c.cv = s->cv;
    c.knot = s->knot[0];
    return c;
}

}  // namespace

// Writes the CVs of the curve along dir that lies at parameter t of the other direction,
// restricted to CVs cv0..cv1 inclusive. The values stay homogeneous: weights are not divided out,
// and CVs needs room for (cv1 - cv0 + 1) * cvdim doubles.
int GK_GetNurbSrfIsoCVs(const GK_NURBSRF* pNurbSrf, int dir, double t, int cv0, int cv1,
                        double* CVs)
{
    if (!pNurbSrf || !pNurbSrf->cv || !pNurbSrf->knot[0] || !pNurbSrf->knot[1] || !CVs)
        return GK_ILLEGAL(
            "!pNurbSrf || !pNurbSrf->cv || !pNurbSrf->knot[0] || !pNurbSrf->knot[1] || !CVs");
    if (dir < 0 || dir > 1) return GK_ILLEGAL("dir < 0 || dir > 1");
    if (cv0 < 0 || cv1 >= pNurbSrf->cv_count[dir])
        return GK_ILLEGAL("cv0 < 0 || cv1 >= pNurbSrf->cv_count[dir]");
    if (cv1 - cv0 + 1 < pNurbSrf->order[dir]) return GK_ILLEGAL("cv1-cv0+1 < pNurbSrf->order[dir]");
    const int cvdim = pNurbSrf->dim + pNurbSrf->is_rat;
    const int other = 1 - dir;
    const int k = pNurbSrf->order[other], n = pNurbSrf->cv_count[other];
    const double* K = pNurbSrf->knot[other];
    const int nv = pNurbSrf->cv_count[1];
    const int run = cv1 - cv0 + 1;
    const std::size_t m = static_cast<std::size_t>(run) * cvdim;

    // Run r of the other direction, restricted to cv0..cv1 along dir.
    auto copy_run = [&](int r, double* out) {
        if (dir == 1) {
            std::memcpy(out, pNurbSrf->cv + (static_cast<std::size_t>(r) * nv + cv0) * cvdim,
                        m * sizeof(double));
        } else {
            for (int i = 0; i < run; ++i)
                std::memcpy(out + static_cast<std::size_t>(i) * cvdim,
                            pNurbSrf->cv + (static_cast<std::size_t>(cv0 + i) * nv + r) * cvdim,
                            cvdim * sizeof(double));
        }
    };

    // Only the domain knots K[k-2]..K[n-1] are searched. Span s depends on runs s..s+k-1 and knots
    // K[s]..K[s+2k-3]; k = 4 and n = 6 give spans 0 to 2. The clamps make a t outside the domain
    // use the polynomial of the end span.
    int s = GK_SearchKnots(K + k - 2, n - k + 2, t);
    if (s < 0) s = 0;
    if (s > n - k) s = n - k;
    // At a fully multiple start knot the surface passes through its first run, so copying gives
    // the exact CVs without rounding.
    if (s == 0 && K[0] == t && t == K[k - 2]) {
        copy_run(0, CVs);
        return GK_SUCCESS;
    }
    // The same shortcut at the end. With s = n - k the two indexes are n - 1 and n + k - 3, the
    // first and last knot of the end run.
    if (s == n - k && K[s + k - 1] == t && t == K[s + 2 * k - 3]) {
        copy_run(n - 1, CVs);
        return GK_SUCCESS;
    }
    // The de Boor step overwrites its input, so it works on a copy of the k runs that affect this
    // span, each treated as one point of dimension m.
    GkScratch<64> stack(m * k);
    if (!stack.ok()) return GK_OUT_OF_MEMORY;
    for (int r = 0; r < k; ++r) copy_run(s + r, stack.get() + r * m);
    // Cut from the nearer end of the span: fewer cancellations.
    const int side = t < 0.5 * (K[s + k - 2] + K[s + k - 1]) ? 1 : -1;
    const int rc = GK_EvdeBoor(static_cast<int>(m), k, stack.get(), K + s, side, 0.0, t);
    if (rc != 0) return rc;
    // Side 1 leaves the point at t in the first run, side -1 in the last.
    std::memcpy(CVs, stack.get() + (side > 0 ? 0 : (k - 1) * m), m * sizeof(double));
    return GK_SUCCESS;
}

int GK_TransposeNurbSrf(GK_NURBSRF* pNurbSrf)
{
    if (!pNurbSrf) return GK_ILLEGAL("!pNurbSrf");
    const int cvdim = pNurbSrf->dim + pNurbSrf->is_rat;
    // Source and destination are the same array, and one matrix element is a whole CV. Counts,
    // orders and knots are swapped only after this succeeds, so on failure they are left as they
    // were.
    const int rc =
        GK_TransposeMatrix(pNurbSrf->cv_count[0], pNurbSrf->cv_count[1],
                           cvdim * static_cast<int>(sizeof(double)), pNurbSrf->cv, pNurbSrf->cv);
    if (rc != 0) return rc;
    std::swap(pNurbSrf->order[0], pNurbSrf->order[1]);
    std::swap(pNurbSrf->cv_count[0], pNurbSrf->cv_count[1]);
    // Only the pointers change places, so a knot pointer saved before the call now belongs to the
    // other direction.
    std::swap(pNurbSrf->knot[0], pNurbSrf->knot[1]);
    return GK_SUCCESS;
}

int GK_ReverseNurbSrf(int direction, GK_NURBSRF* pNurbSrf)
{
    if (direction < 0 || direction > 1 || !pNurbSrf)
        return GK_ILLEGAL("direction < 0 || direction > 1 || !pNurbSrf");
    const int cvdim = pNurbSrf->dim + pNurbSrf->is_rat;
    if (cvdim < 1 || pNurbSrf->cv_count[0] < 1 || pNurbSrf->cv_count[1] < 1)
        return GK_ILLEGAL("cvdim < 1 || pNurbSrf->cv_count[0] < 1 || pNurbSrf->cv_count[1] < 1");
    // Direction 1 runs inside each row, so every row is reversed by itself and the shared knot
    // vector once, after the loop.
    if (direction == 1) {
        const int nv = pNurbSrf->cv_count[1];
        for (int i = 0; i < pNurbSrf->cv_count[0]; ++i)
            GK_ReverseArray(cvdim, nv, pNurbSrf->cv + static_cast<std::size_t>(i) * nv * cvdim);
        return GK_ReverseKnots(pNurbSrf->order[1], nv, pNurbSrf->knot[1]);
    }
    // Reversing in direction 0 reorders whole rows. The counts stay the same and the arrays are
    // shared, so nothing needs copying back.
    GK_NURB c = runs_as_curve(pNurbSrf);
    return GK_ReverseNurb(&c);
}

int GK_ExtendNurbSrf(int method, double distance, int side, int realloc_cv, int realloc_knot,
                     GK_NURBSRF* pNurbSrf)
{
    if (method < 0 || method > 1 || distance <= 0.0 || !pNurbSrf || side < 1 || side > 4)
        return GK_ILLEGAL(
            "method < 0 || method > 1 || distance <= 0.0 || !pNurbSrf || side < 1 || side > 4");
    // Sides 4 and 2 are the start and end of direction 0; sides 1 and 3 are the start and end of
    // direction 1. The latter are transposed first, because the run curve only exists for
    // direction 0.
    const bool transposed = side == 1 || side == 3;
    if (transposed) {
        const int rc = GK_TransposeNurbSrf(pNurbSrf);
        if (rc != 0) return rc;
        side = side == 1 ? 4 : 2;
    }
    // A run of cv_count[1] CVs moves sqrt(cv_count[1]) times as far as one of
    // them in the run curve's metric.
    GK_NURB c = runs_as_curve(pNurbSrf);
    // With 4 CVs per run, a distance of 3 is passed as 6. The run curve counts as non-rational, so
    // order 2 in this direction always gets method 0, even on a rational surface.
    const int rc =
        GK_ExtendNurb(method, distance * std::sqrt(static_cast<double>(pNurbSrf->cv_count[1])),
                      side == 4 ? -1 : 1, realloc_cv, realloc_knot, &c);
    // Copied back before rc is looked at, so the surface holds whatever arrays c now has.
    pNurbSrf->cv_count[0] = c.cv_count;
    pNurbSrf->knot[0] = c.knot;
    pNurbSrf->cv = c.cv;
    // Done after a failed extension too, so that the caller gets the original orientation back
    // along with the error code.
    if (transposed) GK_TransposeNurbSrf(pNurbSrf);
    return rc;
}

int GK_GetNurbSrfDomain(const GK_NURBSRF* pNurbSrf, int direction, double* t0, double* t1)
{
    if (direction < 0 || direction > 1 || !pNurbSrf)
        return GK_ILLEGAL("direction < 0 || direction > 1 || !pNurbSrf");
    // Any failure of the knot routine reaches the caller as -1.
    if (GK_GetKnotDomain(pNurbSrf->order[direction], pNurbSrf->cv_count[direction],
                         pNurbSrf->knot[direction], t0, t1) != 0) {
        GK_ERROR("GK_GetNurbSrfDomain: GK_GetKnotDomain() failed");
        return -1;
    }
    return GK_SUCCESS;
}

int GK_SetNurbSrfDomain(int direction, double t0, double t1, GK_NURBSRF* pNurbSrf)
{
    if (direction < 0 || direction > 1 || !pNurbSrf)
        return GK_ILLEGAL("direction < 0 || direction > 1 || !pNurbSrf");
    // Only the knots of this direction are passed on; the CVs keep their values.
    if (GK_SetKnotDomain(t0, t1, pNurbSrf->order[direction], pNurbSrf->cv_count[direction],
                         pNurbSrf->knot[direction]) != 0) {
        GK_ERROR("GK_SetNurbSrfDomain: GK_SetKnotDomain() failed");
        return -1;
    }
    return GK_SUCCESS;
}

// Returns 0 for open, 1 for clamped with matching end rows, and 2 for periodic.
int GK_IsNurbSrfClosed(const GK_NURBSRF* pNurbSrf, int direction)
{
    if (!pNurbSrf || direction < 0 || direction > 1)
        return GK_ILLEGAL("!pNurbSrf || direction < 0 || direction > 1");
    const int cvdim = pNurbSrf->dim + pNurbSrf->is_rat;
    const int k = pNurbSrf->order[direction], n = pNurbSrf->cv_count[direction];
    const int nu = pNurbSrf->cv_count[0], nv = pNurbSrf->cv_count[1];
    const double* K = pNurbSrf->knot[direction];
    auto at = [&](int i, int j) {
        return pNurbSrf->cv + (static_cast<std::size_t>(i) * nv + j) * cvdim;
    };
    // Knots do not decrease, so equal outer knots mean the whole end run is equal. For k = 4 and n
    // = 7 this compares K[2] with K[0] and K[8] with K[6].
    if (K[k - 2] == K[0] && K[n + k - 3] == K[n - 1]) {
        if (direction == 0) {
            // cvdim includes the weight, so the end CVs are compared in homogeneous form.
            for (int j = 0; j < nv; ++j)
                if (!GK_IsEqualPoint(cvdim, at(0, j), at(nu - 1, j))) return 0;
        } else {
            for (int i = 0; i < nu; ++i)
                if (!GK_IsEqualPoint(cvdim, at(i, 0), at(i, nv - 1))) return 0;
        }
        return 1;
    }
    if (GK_IsPeriodicKnotVector(k, n, K) == 1) {
        // In direction 0 a whole row acts as one point, so one test covers the surface; in
        // direction 1 each row must pass by itself.
        if (direction == 0) return GK_IsPeriodicCVs(cvdim * nv, k, nu, pNurbSrf->cv) == 1 ? 2 : 0;
        for (int i = 0; i < nu; ++i)
            if (GK_IsPeriodicCVs(cvdim, k, nv, at(i, 0)) != 1) return 0;
        return 2;
    }
    return 0;
}

// Returns 1 when all CVs of the side fall on one point, 0 when they do not, and -1 when a weight
// of 0 prevents the comparison.
int GK_IsNurbSrfSideSingular(const GK_NURBSRF* pNurbSrf, int side)
{
    if (!pNurbSrf || side < 1 || side > 4) return GK_ILLEGAL("!pNurbSrf || side < 1 || side > 4");
    const int d = (side == 1 || side == 3) ? 0 : 1;
    const int c = (side == 1 || side == 2) ? pNurbSrf->cv_count[d] - 1 : 0;
    const double* K = pNurbSrf->knot[d];
    // Without a full end knot run the surface edge does not lie on the outer CVs, so they would
    // say nothing about it.
    if (K[c] != K[pNurbSrf->order[d] + c - 2]) return 0;
    const int dim = pNurbSrf->dim, cvdim = dim + pNurbSrf->is_rat;
    const int nv = pNurbSrf->cv_count[1];
    const int count = pNurbSrf->cv_count[1 - d];
    auto cv = [&](int r) {
        const int i = d == 0 ? c : r, j = d == 0 ? r : c;
        return pNurbSrf->cv + (static_cast<std::size_t>(i) * nv + j) * cvdim;
    };
    GkScratch<16> buf(2 * static_cast<std::size_t>(dim));
    if (!buf.ok()) return GK_OUT_OF_MEMORY;
    double* ref = buf.get();
    double* p = ref + dim;
    // CVs with different weights can be the same point, so the comparison is made after dividing
    // by the weight.
    auto euclid = [&](const double* h, double* out) {
        const double w = pNurbSrf->is_rat ? h[dim] : 1.0;
        if (w == 0.0) return false;
        for (int i = 0; i < dim; ++i) out[i] = h[i] / w;
        return true;
    };
    if (!euclid(cv(0), ref)) return -1;
    double big = 0.0;
    for (int i = 0; i < dim; ++i) big = std::fmax(big, std::fabs(ref[i]));
    // The tolerance grows with the largest coordinate of the first point; GK_EPSILON keeps it
    // above zero near the origin.
    const double tol = std::fmax(GK_EPSILON, GK_SQRT_EPSILON * big);
    // Each CV is compared with the first one, not with its neighbour, so small steps cannot add up
    // unnoticed.
    for (int r = 1; r < count; ++r) {
        if (!euclid(cv(r), p)) return -1;
        for (int i = 0; i < dim; ++i)
            if (std::fabs(p[i] - ref[i]) > tol) return 0;
    }
    return 1;
}

int GK_LengthBezierPolygon(const GK_BEZIER* pBezier, double* length)
{
    if (!pBezier) return GK_ILLEGAL("!pBezier");
    // This measures the control polygon, not the curve; with positive weights it is an upper bound
    // for the curve's length.
    if (GK_LengthPolygon(pBezier->dim, pBezier->is_rat, pBezier->order, pBezier->cv, 0, length) !=
        0) {
        GK_ERROR("GK_LengthBezierPolygon: GK_LengthPolygon() failed");
        return -1;
    }
    return GK_SUCCESS;
}

int GK_LengthNurbPolygon(const GK_NURB* pNurb, double* length)
{
    if (!pNurb || !pNurb->knot || !pNurb->cv || pNurb->dim < 1 || pNurb->is_rat < 0 ||
        pNurb->is_rat > 1 || pNurb->order < 2 || pNurb->cv_count < pNurb->order)
        return GK_ILLEGAL(
            "!pNurb||!pNurb->knot||!pNurb->cv||pNurb->dim<1||pNurb->is_rat<0||pNurb->is_rat>1 "
            "||pNurb->order<2||pNurb->cv_count<pNurb->order");
    // The knots have no influence on the result, although a null knot array is rejected above.
    if (GK_LengthPolygon(pNurb->dim, pNurb->is_rat, pNurb->cv_count, pNurb->cv, 0, length) != 0) {
        GK_ERROR("GK_LengthNurbPolygon: GK_LengthPolygon() failed");
        return -1;
    }
    return GK_SUCCESS;
}
