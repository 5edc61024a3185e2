// meshin.cpp - the input of a surface mesh: grid counts from flattened
// iso-curves, grid lines at equal arc length, and the point and grid
// evaluators.
#include "gk/meshin.h"

#include <cmath>
#include <cstring>

#include "gk/arc_length.h"
#include "gk/bez_ev.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/gkmath.h"
#include "gk/knot.h"
#include "gk/meshnurb.h"
#include "gk/nurb_ev.h"
#include "gk/nurb_srf.h"
#include "gk/polyline.h"

namespace {

// Turns a NURBS surface and the caller's limits into a grid of parameter lines, and evaluates the
// surface on such a grid. Preparation flattens three iso-curves per direction, lets their lengths
// and segment counts set the two interval counts, adjusts these to the limits, and places the
// lines at equal arc length. The result is packed into one heap record that also carries the two
// evaluators and a borrowed pointer to the surface, so the surface must outlive the record.
// Throughout, direction 0 is u and 1 is v, and side arrays run east, north, west, south.
constexpr double kSqrt2Meshin = 1.4142135623730951;
constexpr double kHalfPi = 1.5707963267948966;

// Run before anything else touches the surface. Dimension 3 is required because the evaluators
// work in arrays of three coordinates and read a weight at index 3; the order limit matches the
// fixed basis buffer in mesh_eval_grid.
bool surface_ok(const GK_NURBSRF* s)
{
    if (!s || s->dim != 3 || (s->is_rat != 0 && s->is_rat != 1) || !s->cv) return false;
    for (int d = 0; d < 2; ++d) {
        if (s->order[d] < 2 || s->order[d] > GK_MAX_ORDER || s->cv_count[d] < s->order[d] ||
            !s->knot[d] || !GK_AreKnotsFinite(s->order[d], s->cv_count[d], s->knot[d]))
            return false;
        // The domain runs from knot[order - 2] to knot[cv_count - 1], so with order 4 and 4 CVs it
        // is knot[2] to knot[3]. An empty domain is refused, since no grid could be spread over
        // it.
        if (!(s->knot[d][s->order[d] - 2] < s->knot[d][s->cv_count[d] - 1])) return false;
    }
    return true;
}

// Length and significant segment count of a flattened iso-curve: runs of
// segments shorter than 1/32 of the longest count as one.  Count 0 when the
// curve flattened to nothing.
void measure(const GK_POLYLINE* p, double* length, int* count)
{
    *length = 0.0;
    *count = 0;
    if (p->count < 2) return;
    int shortest = 0, longest = 0;
    GK_GetPolylineSegmentExtremes(p, &shortest, &longest);
    GK_LengthPolyline(p, length);
    auto seg = [&](int k) {
        const double* a = p->P + k * p->dim;
        const double* b = a + p->dim;
        double s = 0.0;
        for (int i = 0; i < p->dim; ++i) s += (b[i] - a[i]) * (b[i] - a[i]);
        return std::sqrt(s);
    };
    const double lmax = seg(longest), lmin = seg(shortest);
    if (!(*length > 0.0) || !(lmax > 0.0)) {
        *length = 0.0;
        // The count stays 0 here, which the caller turns into a single interval.
        return;
    }
    const int segments = p->count - 1;
    int n = segments;
    // With segments 10, 0.1, 0.1, 10 the threshold is 0.3125: the first 10 counts one, the two
    // short ones together count one, the last 10 counts one, so n is 3 instead of 4.
    if (lmax / 32.0 > lmin) {
        n = 0;
        bool in_run = false;
        for (int k = 0; k < segments; ++k) {
            const bool small = seg(k) < lmax / 32.0;
            if (!small || !in_run) ++n;
            in_run = small;
        }
    }
    double average = *length / n;
    // Many short segments in one run can push the average above the longest segment. One segment
    // of 1 and ninety of 0.03 give length 3.7 and n = 2, an average of 1.85; capped at 1 it yields
    // a count of 4, so the run still gets its share of intervals.
    if (average > lmax) average = lmax;
    // A length that overflowed gives inf / inf here: no count rather than a
    // conversion of NaN.
    const double q = std::ceil(*length / average);
    *count = q >= 1.0 ? (q < 0x3FFFFFFF ? static_cast<int>(q) : 0x3FFFFFFF) : 0;
}

// One direction's sampling: the three positions of the other direction at
// which its iso-curves are taken and the range they are flattened over.
struct Direction {
    double t0, t1;        // the (reduced) range of the direction
    double length = 0.0;  // longest flattened iso-curve
    int count = 0;        // largest significant segment count
    int n = 1;            // intervals of the grid
    // Always length / n; it has to be recomputed whenever n changes, because the balancing and
    // limit steps compare the spacings.
    double spacing = 0.0;
    bool failed = false;  // a flattening failed: equal parameter steps
    double* iso = nullptr;  // CVs of the longest curve (cv_count x cvdim)
};

// Equal steps from t0 to exactly t1.
void equal_steps(double t0, double t1, int n, double* t)
{
    for (int i = 0; i <= n; ++i) t[i] = t0 + (t1 - t0) * i / n;
    // The formula may round to a value next to t1. The exact end matters because mesh_eval_grid
    // compares the last parameter with the domain end for equality to recognise a singular side.
    t[n] = t1;
}

}  // namespace

// The cell counts come v first, while the bounds and the arrays come u first; swapping them would
// still compile.
GK_MESH_INPUT* GK_NewMeshInput(int nv_cells, int nu_cells, double umin, double umax, double vmin,
                               double vmax, const double* uparam, const double* vparam,
                               const GK_NURBSRF* pNurbSrf)
{
    // The upper bound keeps count = cells + 1 well inside an int.
    if (nu_cells < 1 || nv_cells < 1 || nu_cells > 0x3FFFFFFF || nv_cells > 0x3FFFFFFF)
        return nullptr;
    const std::size_t nu = static_cast<std::size_t>(nu_cells) + 1;
    const std::size_t nv = static_cast<std::size_t>(nv_cells) + 1;
    std::size_t iso[2] = {0, 0};
    if (pNurbSrf) {
        const std::size_t cvdim = static_cast<std::size_t>(pNurbSrf->dim + pNurbSrf->is_rat);
        iso[0] = static_cast<std::size_t>(pNurbSrf->cv_count[0]) * cvdim;
        iso[1] = static_cast<std::size_t>(pNurbSrf->cv_count[1]) * cvdim;
    }
    // The record's size rounded up to whole doubles, so that the arrays behind it start on a
    // double boundary: a record of 100 bytes would take 13 doubles.
    const std::size_t head = (sizeof(GK_MESH_INPUT) + sizeof(double) - 1) / sizeof(double);
    // Zeroing is part of the contract: fields nobody sets later then hold 0, which for the depth,
    // the quad limit and the cosine means the default or no limit, and null for the callbacks.
    double* block = static_cast<double*>(
        gk_alloc_zero(head + nu + nv + iso[0] + iso[1], sizeof(double)));
    if (!block) return nullptr;
    GK_MESH_INPUT* in = reinterpret_cast<GK_MESH_INPUT*>(block);
    in->count[0] = static_cast<int>(nu);
    in->count[1] = static_cast<int>(nv);
    in->param[0] = block + head;
    in->param[1] = in->param[0] + nu;
    if (pNurbSrf) {
        // Without a surface both iso_cv pointers stay null, as no room was reserved for them.
        in->iso_cv[0] = in->param[1] + nv;
        in->iso_cv[1] = in->iso_cv[0] + iso[0];
    }
    // One array alone is ignored and both directions get equal steps.
    if (uparam && vparam) {
        std::memcpy(in->param[0], uparam, nu * sizeof(double));
        std::memcpy(in->param[1], vparam, nv * sizeof(double));
    } else {
        equal_steps(umin, umax, nu_cells, in->param[0]);
        equal_steps(vmin, vmax, nv_cells, in->param[1]);
    }
    return in;
}

// Fields are overwritten only where the parameters ask for something usable, so the record should
// come zeroed, as GK_NewMeshInput returns it; otherwise old limits stay in force.
void GK_SetMeshInputParams(const GK_MESH_PARAMS* pParams, GK_MESH_INPUT* pInput)
{
    pInput->height_ratio = pParams->height_ratio;
    pInput->keep_tree = pParams->keep_tree;
    pInput->max_aspect = pParams->max_aspect;
    double angle = pParams->angle;
    if (pParams->angle_unit == 1)
        angle = GK_DegreesToRadians(angle);
    else if (pParams->angle_unit == 2)
        angle = GK_GradiansToRadians(angle);
    // Only angles strictly between 0 and 90 degrees set a limit. Anything else leaves cos_angle as
    // it was, which is 0 (no limit) in a new record.
    if (angle > 0.0 && angle < kHalfPi) pInput->cos_angle = std::cos(angle);
    // The parameter counts twice the quads, so 1000 becomes 500. Values of 1 or less would halve
    // to nothing and leave the default instead.
    if (pParams->max_quads > 1) pInput->max_quads = pParams->max_quads / 2;
    // A single level is the top grid itself, hence no refinement.
    if (pParams->regular_grid) pInput->max_depth = 1;
}

int GK_PrepareMeshInput(const GK_NURBSRF* pNurbSrf, double umin, double umax, double vmin,
                        double vmax, const GK_MESH_PARAMS* pParams, GK_MESH_INPUT** ppInput)
{
    // The value returned here is dropped; the one returned by the second call, after the work is
    // done, is added to prep_seconds.
    GK_MeshSeconds();
    if (!ppInput) return GK_ILLEGAL("!ppInput");
    *ppInput = nullptr;
    if (!surface_ok(pNurbSrf) || !pParams) return GK_ILLEGAL("!pNurbSrf || !pParams");
    // This radian value serves the flattening only. GK_SetMeshInputParams converts again from
    // pParams, so the parameters themselves must stay in their original unit.
    double angle = pParams->angle;
    if (pParams->angle_unit == 1)
        angle = GK_DegreesToRadians(angle);
    else if (pParams->angle_unit == 2)
        angle = GK_GradiansToRadians(angle);

    Direction dir[2];
    GK_GetNurbSrfDomain(pNurbSrf, 0, &dir[0].t0, &dir[0].t1);
    GK_GetNurbSrfDomain(pNurbSrf, 1, &dir[1].t0, &dir[1].t1);
    int bSing[4], bClosed[2];
    for (int i = 0; i < 4; ++i) {
        // Sides are numbered from 1 in the query and from 0 in the array, so side 1 (east) lands
        // in bSing[0].
        bSing[i] = GK_IsNurbSrfSideSingular(pNurbSrf, i + 1);
        if (bSing[i] < 0) return GK_ILLEGAL("bSing[i] < 0");
    }
    for (int i = 0; i < 2; ++i) {
        bClosed[i] = GK_IsNurbSrfClosed(pNurbSrf, i);
        if (bClosed[i] < 0) return GK_ILLEGAL("bClosed[i] < 0");
    }
    // The sub-rectangle; a side it moves is neither singular nor a seam.
    const double lo[2] = {umin, vmin}, hi[2] = {umax, vmax};
    for (int d = 0; d < 2; ++d) {
        // The two directions are judged separately: an unusable u range means the whole u domain
        // while a good v range is still applied. For domain [0, 1] and range [0.25, 1] only the
        // start moves, so west loses its flag and closedness is dropped, but a pole at the east
        // side stays.
        if (!(dir[d].t0 <= lo[d] && lo[d] < hi[d] && hi[d] <= dir[d].t1)) continue;
        if (lo[d] > dir[d].t0) {
            dir[d].t0 = lo[d];
            bSing[d == 0 ? 2 : 3] = 0;
            bClosed[d] = 0;
        }
        if (hi[d] < dir[d].t1) {
            dir[d].t1 = hi[d];
            bSing[d == 0 ? 0 : 1] = 0;
            bClosed[d] = 0;
        }
    }
    // Sampling positions in each direction, a quarter away from a pole or
    // a seam, where an iso-curve would say nothing.
    double pos[2][3];
    for (int d = 0; d < 2; ++d) {
        double a = dir[d].t0, b = dir[d].t1;
        const double q = (b - a) / 4.0;
        const bool sing_end = bSing[d == 0 ? 0 : 1] != 0, sing_start = bSing[d == 0 ? 2 : 3] != 0;
        // On a range of 0 to 8, q is 2: a pole at the end gives 0, 3, 6, poles at both ends 2, 4,
        // 6, and a pole at the start alone 2, 5, 8. A closed direction without poles also gives 0,
        // 3, 6, because a curve at its end would repeat the one at its start.
        if (sing_end || (!sing_start && bClosed[d])) b -= q;
        if (sing_start) a += q;
        pos[d][0] = a;
        pos[d][1] = 0.5 * (a + b);
        pos[d][2] = b;
    }

    const int cvdim = pNurbSrf->dim + pNurbSrf->is_rat;
    const std::size_t room[2] = {static_cast<std::size_t>(pNurbSrf->cv_count[0]) * cvdim,
                                 static_cast<std::size_t>(pNurbSrf->cv_count[1]) * cvdim};
    double* work = static_cast<double*>(gk_alloc(3 * (room[0] + room[1]) * sizeof(double)));
    if (!work) return GK_OUT_OF_MEMORY;
    double* cur[2] = {work, work + room[0]};
    // The longest curves live inside the work block, so it can be freed only after their CVs have
    // been copied into the finished record.
    dir[0].iso = work + room[0] + room[1];
    dir[1].iso = dir[0].iso + room[0];
    double* params[2] = {nullptr, nullptr};
    GK_POLYLINE poly;
    GK_InitPolyline(3, &poly);
    int rc = GK_SUCCESS;
    for (int d = 0; d < 2 && rc == GK_SUCCESS; ++d) {
        GK_NURB iso{pNurbSrf->dim, pNurbSrf->is_rat, pNurbSrf->order[d], pNurbSrf->cv_count[d],
                    cur[d], pNurbSrf->knot[d]};
        // Curves running along d are taken at the positions computed for the other direction,
        // hence pos[1 - d].
        for (int k = 0; k < 3; ++k) {
            rc = GK_GetNurbSrfIsoCVs(pNurbSrf, d, pos[1 - d][k], 0, pNurbSrf->cv_count[d] - 1,
                                     cur[d]);
            if (rc == GK_SUCCESS) {
                // The flattening appends to what is there, so the count is reset to measure one
                // curve at a time while the storage is reused.
                poly.count = 0;
                rc = GK_NurbToPolyline(&iso, dir[d].t0, dir[d].t1, 1, 0, 0, angle,
                                       pParams->height_ratio, 0.0, pParams->distance_tol, 0.0,
                                       &poly);
            }
            // Running out of memory ends the preparation. Any other failure only marks the
            // direction, and the remaining positions are still tried, so the interval count can
            // still come from the curves that worked.
            if (rc == GK_OUT_OF_MEMORY) break;
            if (rc < 0) {
                dir[d].failed = true;
                rc = GK_SUCCESS;
                continue;
            }
            double length = 0.0;
            int count = 0;
            measure(&poly, &length, &count);
            // The longest curve and the largest count may come from different positions. Equal
            // lengths keep the earlier curve.
            if (length > dir[d].length) {
                dir[d].length = length;
                std::memcpy(dir[d].iso, cur[d], room[d] * sizeof(double));
            }
            if (count > dir[d].count) dir[d].count = count;
        }
    }
    GK_FreePolyline(&poly);
    if (rc != GK_SUCCESS) {
        gk_free(work);
        return rc;
    }
    for (Direction& D : dir) {
        if (D.failed) GK_WARNING("iso-curve flattening failed: equal parameter steps");
        // A length of 12 with count 4 gives a spacing of 3; a count of 0 becomes 1, so the
        // divisions by n below are defined.
        D.n = D.count > 0 ? D.count : 1;
        D.spacing = D.length / D.n;
    }
    auto respace = [&] {
        for (Direction& D : dir) D.spacing = D.length / D.n;
    };
    // Aspect balancing; a direction of no length has no spacing to balance.
    if (pParams->max_aspect >= 1.0 && dir[0].spacing > 0.0 && dir[1].spacing > 0.0) {
        const double r = pParams->max_aspect > kSqrt2Meshin ? pParams->max_aspect : kSqrt2Meshin;
        const int small = dir[0].spacing < dir[1].spacing ? 0 : 1;
        Direction& L = dir[1 - small];
        // Only the coarser direction changes, and it only gains intervals. With length 100 in 2
        // intervals against a spacing of 2 and r = 5, 50 exceeds 10, so n becomes ceil(100 / 10) =
        // 10.
        if (dir[small].spacing * r < L.spacing) {
            const double n = std::ceil(L.length / (dir[small].spacing * r));
            // The limit is applied while the value is still a double, because converting one too
            // large for an int is undefined.
            L.n = n > 0x3FFFFFFF ? 0x3FFFFFFF : static_cast<int>(n);
            L.spacing = L.length / L.n;
        }
    }
    // Count limits.
    const long long lower = pParams->min_quads;
    long long upper = pParams->max_quads / 2;
    if (pParams->max_grid_quads > 0 && pParams->max_grid_quads < upper)
        upper = pParams->max_grid_quads;
    if (upper < 1) upper = 100000;
    // The minimum wins over the maximum: min_quads 50 with max_quads 60 first gives upper 30,
    // which is then raised to 50.
    if (upper < lower) upper = lower;
    int& nu = dir[0].n;
    int& nv = dir[1].n;
    // Intervals go one at a time to the direction with the larger spacing, on a tie to the one
    // with fewer. Two lengths of 10 starting at 1 x 1 with lower 4 go to nv = 2, then nu = 2. The
    // product is formed in long long because two ints could overflow.
    while (static_cast<long long>(nu) * nv < lower) {
        const double su = dir[0].spacing, sv = dir[1].spacing;
        if (su < sv || (su == sv && nv <= nu))
            ++nv;
        else
            ++nu;
        respace();
    }
    // The finer direction loses intervals first, unless it is down to one; then, or on a tie, the
    // larger count gives way. As upper is at least 1, a product above it means the larger count is
    // at least 2, so neither count reaches 0.
    while (static_cast<long long>(nu) * nv > upper) {
        const double su = dir[0].spacing, sv = dir[1].spacing;
        if (nv >= 2 && su > sv)
            --nv;
        else if (nu >= 2 && sv > su)
            --nu;
        else if (nu <= nv)
            --nv;
        else
            --nu;
        respace();
    }
    // Grid lines at equal arc length along the longest iso-curve.
    for (int d = 0; d < 2 && rc == GK_SUCCESS; ++d) {
        Direction& D = dir[d];
        params[d] = static_cast<double*>(gk_alloc((static_cast<std::size_t>(D.n) + 1) * sizeof(double)));
        if (!params[d]) {
            rc = GK_OUT_OF_MEMORY;
            break;
        }
        double* t = params[d];
        bool placed = false;
        // A weight of zero or of the other sign puts part of the curve at
        // infinity, where the arc length does not converge.
        bool finite = true;
        for (int i = 0; pNurbSrf->is_rat && i < pNurbSrf->cv_count[d]; ++i)
            finite = finite && D.iso[i * cvdim + 3] * D.iso[3] > 0.0;
        if (!finite) GK_WARNING("iso-curve weights change sign: equal parameter steps");
        if (!D.failed && finite && D.length > 0.0) {
            // The array goes in as fractions of the total length and comes back, in place, as
            // curve parameters.
            for (int i = 0; i < D.n; ++i) t[i] = static_cast<double>(i) / D.n;
            t[D.n] = 1.0;
            // A twentieth of an interval, held between 0.00001 and 0.01: 9 intervals give 0.005,
            // while 1 interval would give 0.025 and is cut to 0.01.
            double tol = 0.05 / (D.n + 1);
            tol = tol < 0.00001 ? 0.00001 : tol > 0.01 ? 0.01 : tol;
            GK_NURB iso{pNurbSrf->dim, pNurbSrf->is_rat, pNurbSrf->order[d], pNurbSrf->cv_count[d],
                        D.iso, pNurbSrf->knot[d]};
            const int r = GK_ArcLengthPointsOnNurb(&iso, D.t0, D.t1, D.n + 1, t, tol, t, nullptr);
            if (r == GK_OUT_OF_MEMORY) {
                rc = r;
                break;
            }
            // The result is used only if both ends are hit exactly and the values rise strictly,
            // since a repeated grid line would make cells of no width. Otherwise equal_steps
            // overwrites the whole array.
            placed = r >= 0 && t[0] == D.t0 && t[D.n] == D.t1;
            for (int i = 0; placed && i < D.n; ++i) placed = t[i] < t[i + 1];
            if (!placed) GK_WARNING("arc-length grid placement failed: equal parameter steps");
        }
        if (!placed) equal_steps(D.t0, D.t1, D.n, t);
    }
    GK_MESH_INPUT* in = nullptr;
    if (rc == GK_SUCCESS) {
        in = GK_NewMeshInput(nv, nu, dir[0].t0, dir[0].t1, dir[1].t0, dir[1].t1, params[0],
                             params[1], pNurbSrf);
        if (!in) rc = GK_OUT_OF_MEMORY;
    }
    if (in) {
        for (int d = 0; d < 2; ++d) {
            std::memcpy(in->iso_cv[d], dir[d].iso, room[d] * sizeof(double));
            in->length[d] = dir[d].length;
            in->closed[d] = bClosed[d];
        }
        // Any nonzero flag is stored as 1, whereas closed keeps the query's value because 1 and 2
        // mean different things there.
        for (int i = 0; i < 4; ++i) in->bSing[i] = bSing[i] ? 1 : 0;
        in->eval_point = mesh_eval_point;
        in->eval_grid = mesh_eval_grid;
        // The cast only fits the untyped owner field; both evaluators turn it back into a pointer
        // to const.
        in->owner = const_cast<GK_NURBSRF*>(pNurbSrf);
        GK_SetMeshInputParams(pParams, in);
        in->prep_seconds += GK_MeshSeconds();
        *ppInput = in;
    }
    gk_free(params[0]);
    gk_free(params[1]);
    gk_free(work);
    return rc;
}

// ----------------------------------------------------------- evaluators
int mesh_eval_point(void* owner, double u, double v, int quadrant, double* P, double* N)
{
    const GK_NURBSRF* s = static_cast<const GK_NURBSRF*>(owner);
    const int rc = GK_EvNurbSrfNormal(s, nullptr, u, v, quadrant, P, nullptr, nullptr, N);
    // Only -1 is passed on as a failure. Other negative results count as a point without a usable
    // normal, reported as a zero vector.
    if (rc == -1) return -1;
    if (rc < 0) N[0] = N[1] = N[2] = 0.0;
    return GK_SUCCESS;
}

namespace {

// The span at x (from the right) and the values and first derivatives of
// its basis functions; a hint carries the monotone search along.
void basis(int order, int cv_count, const double* knot, double x, int* span, double* B)
{
    GK_GetKnotSpan(order, cv_count, knot, x, 1, *span, span);
    // Shifted so that k[order - 2] and k[order - 1] bound the span. When they coincide the span
    // has no width and both rows are zeroed. B holds order values followed by order first
    // derivatives.
    const double* k = knot + *span;
    if (k[order - 2] == k[order - 1])
        for (int i = 0; i < 2 * order; ++i) B[i] = 0.0;
    else
        gk_ev_basis_rows(order, k, x, 1, B);
}

}  // namespace

int mesh_eval_grid(void* owner, const int* count, double* const* param, GK_MESH* pMesh,
                   GK_MESH_STORE store)
{
    const GK_NURBSRF* s = static_cast<const GK_NURBSRF*>(owner);
    const int cu = count[0], cv = count[1];
    double d0[2], d1[2];
    GK_GetNurbSrfDomain(s, 0, &d0[0], &d1[0]);
    GK_GetNurbSrfDomain(s, 1, &d0[1], &d1[1]);
    // Singular sides the grid reaches, east, north, west, south.
    const bool sing[4] = {
        param[0][cu - 1] == d1[0] && GK_IsNurbSrfSideSingular(s, 1) == 1,
        param[1][cv - 1] == d1[1] && GK_IsNurbSrfSideSingular(s, 2) == 1,
        param[0][0] == d0[0] && GK_IsNurbSrfSideSingular(s, 3) == 1,
        param[1][0] == d0[1] && GK_IsNurbSrfSideSingular(s, 4) == 1,
    };
    auto on_side = [&](int k, int i, int j) {
        return (k == 0 && i == cu - 1) || (k == 1 && j == cv - 1) || (k == 2 && i == 0) ||
               (k == 3 && j == 0);
    };
    int hint[2] = {0, 0};
    // Singular sides are evaluated point by point before the rest, so store receives the grid
    // points out of row order.
    for (int k = 0; k < 4; ++k) {
        if (!sing[k]) continue;
        const bool along_v = k == 0 || k == 2;
        const int n = along_v ? cv : cu;
        for (int m = 0; m < n; ++m) {
            const int i = along_v ? (k == 0 ? cu - 1 : 0) : m;
            const int j = along_v ? m : (k == 1 ? cv - 1 : 0);
            bool done = false;  // a corner on an earlier singular side
            // Keeps a corner shared by two singular sides from being stored twice: with east and
            // north both singular, the north-east corner is stored for k = 0 and skipped for k =
            // 1.
            for (int e = 0; e < k; ++e) done = done || (sing[e] && on_side(e, i, j));
            if (done) continue;
            double P[3], N[3];
            if (GK_EvNurbSrfNormal(s, hint, param[0][i], param[1][j], 1, P, nullptr, nullptr, N) ==
                -1)
                return -1;
            const int rc = store(pMesh, i, j, P, N);
            if (rc < 0) return rc;
        }
    }
    // The rectangle left for the tensor evaluation, without the sides already stored. Two grid
    // columns with both west and east singular give i0 = 1 and i1 = 0, so nothing is left.
    const int i0 = sing[2] ? 1 : 0, i1 = sing[0] ? cu - 2 : cu - 1;
    const int j0 = sing[3] ? 1 : 0, j1 = sing[1] ? cv - 2 : cv - 1;
    if (i0 > i1 || j0 > j1) return GK_SUCCESS;
    // Loop order by the operation count; o is the outer direction.
    const double p = s->order[0], q = s->order[1];
    // With 10 x 10 points and orders 4 in u and 2 in v the comparison is 1640 < 560, so u becomes
    // the outer direction and the higher order is summed once per line rather than once per point.
    // Doubles keep the products from overflowing.
    const int o = (cu * p * p + q * q) * cv < (q * q * cv + p * p) * cu ? 1 : 0;
    const int in = 1 - o;
    const int oo = s->order[o], oi = s->order[in];
    const int no = s->cv_count[o], ni = s->cv_count[in];
    const int cvdim = s->dim + s->is_rat, nv = s->cv_count[1];
    const int a0 = o == 0 ? i0 : j0, a1 = o == 0 ? i1 : j1;  // outer range
    const int b0 = o == 0 ? j0 : i0, b1 = o == 0 ? j1 : i1;  // inner range
    const int nin = b1 - b0 + 1;
    // Inner spans and basis rows once; per outer line the control net
    // contracted with the outer basis and its derivative (one row of ni
    // homogeneous points each).
    const std::size_t bytes = (static_cast<std::size_t>(nin) * (2 * oi + 1) +
                               2 * static_cast<std::size_t>(ni) * cvdim) *
                              sizeof(double);
    double* work = static_cast<double*>(gk_alloc(bytes));
    if (!work) return GK_OUT_OF_MEMORY;
    double* Bin = work;
    double* span_in = Bin + static_cast<std::size_t>(nin) * 2 * oi;  // span indexes, exact
    double* Q = span_in + nin;
    double* Qd = Q + static_cast<std::size_t>(ni) * cvdim;
    int span = 0;
    for (int b = b0; b <= b1; ++b) {
        basis(oi, ni, s->knot[in], param[in][b], &span, Bin + static_cast<std::size_t>(b - b0) * 2 * oi);
        span_in[b - b0] = span;
    }
    // CVs are stored with the v index running fastest, so a step in u skips a whole row of nv
    // points and a step in v a single point.
    const std::size_t step_o = o == 0 ? static_cast<std::size_t>(nv) * cvdim : cvdim;
    const std::size_t step_i = o == 0 ? cvdim : static_cast<std::size_t>(nv) * cvdim;
    int rc = GK_SUCCESS;
    int so = 0;
    double Bo[2 * GK_MAX_ORDER];
    for (int a = a0; a <= a1 && rc == GK_SUCCESS; ++a) {
        basis(oo, no, s->knot[o], param[o][a], &so, Bo);
        for (int l = 0; l < ni; ++l) {
            double* X = Q + static_cast<std::size_t>(l) * cvdim;
            double* Y = Qd + static_cast<std::size_t>(l) * cvdim;
            for (int c = 0; c < cvdim; ++c) X[c] = Y[c] = 0.0;
            // Each of the ni inner CV positions collects the outer sum over oo consecutive CVs,
            // starting at the span found for this line; X gets the value and Y the outer
            // derivative.
            const double* C = s->cv + so * step_o + l * step_i;
            for (int k = 0; k < oo; ++k, C += step_o)
                for (int c = 0; c < cvdim; ++c) {
                    X[c] += Bo[k] * C[c];
                    Y[c] += Bo[oo + k] * C[c];
                }
        }
        for (int b = b0; b <= b1; ++b) {
            const double* B = Bin + static_cast<std::size_t>(b - b0) * 2 * oi;
            const int si = static_cast<int>(span_in[b - b0]);
            double H[4] = {}, Ho[4] = {}, Hi[4] = {};
            // Finishes the sum along the inner direction: H is the homogeneous point, Ho its
            // derivative along the outer direction and Hi along the inner one.
            for (int m = 0; m < oi; ++m) {
                const double* X = Q + static_cast<std::size_t>(si + m) * cvdim;
                const double* Y = Qd + static_cast<std::size_t>(si + m) * cvdim;
                for (int c = 0; c < cvdim; ++c) {
                    H[c] += B[m] * X[c];
                    Ho[c] += B[m] * Y[c];
                    Hi[c] += B[oi + m] * X[c];
                }
            }
            // Quotient rule, with the point divided first because both derivatives need it: H 6,
            // weight 2, Ho 10 and weight derivative 1 give the point 3 and the derivative (10 - 3)
            // / 2 = 3.5.
            if (s->is_rat && H[3] != 0.0) {
                const double w = H[3];
                for (int c = 0; c < 3; ++c) {
                    H[c] /= w;
                    Ho[c] = (Ho[c] - H[c] * Ho[3]) / w;
                    Hi[c] = (Hi[c] - H[c] * Hi[3]) / w;
                }
            }
            double N[3] = {Ho[1] * Hi[2] - Ho[2] * Hi[1], Ho[2] * Hi[0] - Ho[0] * Hi[2],
                           Ho[0] * Hi[1] - Ho[1] * Hi[0]};
            const double len = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
            // The cross product is outer by inner; with v outside the sign is turned so that the
            // normal is still partial u by partial v. A vanishing product gives a zero normal
            // instead of a division by zero.
            const double f = len > 0.0 ? (o == 0 ? 1.0 : -1.0) / len : 0.0;
            for (double& x : N) x *= f;
            // store takes the u index first whichever loop is outside.
            rc = o == 0 ? store(pMesh, a, b, H, N) : store(pMesh, b, a, H, N);
            if (rc < 0) break;
        }
    }
    gk_free(work);
    return rc;
}
