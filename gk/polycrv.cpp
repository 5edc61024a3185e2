// polycrv.cpp - poly-curves and their conversion to NURBS.
#include "gk/polycrv.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gk/circle.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"

// Manages planar curves stored as one type byte per segment plus a shared point array, and turns
// them into a single NURBS. Each segment starts at the last point used by the one before.
// GK_CreatePolycrv sizes both arrays from the capacities, which must be set first, with the
// pointers null or from an earlier call; GK_FreePolycrv releases them. GK_PolycrvToNurb takes
// order, rationality and a CV bound from GK_GetPolycrvPointCount, checks all segments, then
// appends lines and arcs while a running parameter t builds the knots.
int GK_CreatePolycrv(GK_POLYCRV* pCrv)
{
    if (!pCrv) return GK_ILLEGAL("!pCrv");
    if (pCrv->type_capacity > 0) {
        void* p = gk_realloc(pCrv->segment_type, static_cast<std::size_t>(pCrv->type_capacity));
        if (!p) {
            GK_ERROR("GK_CreatePolycrv");
            return GK_OUT_OF_MEMORY;
        }
        pCrv->segment_type = static_cast<unsigned char*>(p);
    }
    if (pCrv->point_capacity > 0) {
        // If this fails, the type array is already in the record, so the caller still has
        // GK_FreePolycrv to call.
        void* p = gk_realloc(pCrv->point,
                             static_cast<std::size_t>(pCrv->point_capacity) * 2 * sizeof(double));
        if (!p) {
            GK_ERROR("GK_CreatePolycrv");
            return GK_OUT_OF_MEMORY;
        }
        pCrv->point = static_cast<double*>(p);
    }
    return GK_SUCCESS;
}

// Counts and capacities stay as they are, so GK_CreatePolycrv can allocate the same sizes again.
int GK_FreePolycrv(GK_POLYCRV* pCrv)
{
    if (!pCrv) return GK_ILLEGAL("!pCrv");
    gk_free(pCrv->point);
    gk_free(pCrv->segment_type);
    pCrv->point = nullptr;
    pCrv->segment_type = nullptr;
    return GK_SUCCESS;
}

// The outputs are zeroed first, so a failure reads as an empty curve. Lines are counted apart
// because their cost, order - 1 CVs each, is known only after the highest order has been found.
// Two lines and one arc give order 3 and 1 + 8 + 2 * 2 = 13.
int GK_GetPolycrvPointCount(const GK_POLYCRV* pCrv, GK_NURB* pNurb)
{
    if (!pNurb) return GK_ILLEGAL("!pNurb");
    pNurb->dim = pNurb->is_rat = pNurb->order = pNurb->cv_count = 0;
    if (!pCrv) return GK_ILLEGAL("!pCrv");
    if (pCrv->segment_count < 0 || !pCrv->segment_type)
        return GK_ILLEGAL("pCrv->segment_count < 0 || !pCrv->segment_type");
    int lines = 0, counted = 0, is_rat = 0, order = 2;
    for (int i = 0; i < pCrv->segment_count; ++i) {
        const int type = pCrv->segment_type[i];
        if (type == 0) {
            ++lines;
        } else if (type <= 3) {
            is_rat = 1;
            // An upper bound: a full circle as a quadratic NURBS has nine CVs, and the first is
            // shared with the previous segment.
            counted += 8;
        } else if (type == 4) {
            is_rat = 1;
            counted += 2;
        } else if (type >= 128) {
            // Type 130, for example, adds 3 CVs and asks for order 4.
            counted += type - 127;
            if (type - 126 > order) order = type - 126;
        } else {
            GK_ERROR("GK_GetPolycrvPointCount: illegal type value.");
            return -1;
        }
    }
    if (is_rat && order < 3) order = 3;
    pNurb->dim = 2;
    pNurb->is_rat = is_rat;
    pNurb->order = order;
    pNurb->cv_count = 1 + counted + lines * (order - 1);
    return GK_SUCCESS;
}

namespace {

constexpr double kTwoPiPolycrv = 6.283185307179586;

// Points each type consumes; -1 for types the conversion cannot make.
int consumed(int type)
{
    // Types 2 and 3 need only a centre, since they end where they start; type 1 takes centre, a
    // point on the arc and the end.
    if (type == 0 || type == 2 || type == 3) return 1;
    if (type == 1) return 3;
    return -1;
}

bool same2(const double* a, const double* b)
{
    return a[0] == b[0] && a[1] == b[1];
}

// The arc record of segment type 1..3 from the current point P and the
// segment's points S.  The arc builder takes the arc's true midpoint, so
// for type 1 the midpoint of the arc in the chosen direction is computed
// from the centre, P and the end (the given point on the arc only picks
// the direction).
void fill_arc(int type, const double* P, const double* S, GK_Arc* arc)
{
    std::memset(arc, 0, sizeof *arc);
    arc->dim = 2;
    const double* C = S;
    arc->center[0] = C[0];
    arc->center[1] = C[1];
    arc->start[0] = P[0];
    arc->start[1] = P[1];
    if (type == 1) {
        const double* A = S + 2;
        const double* E = S + 4;
        // Positive when the centre lies left of the line from P to A. For P = (1, 0), A = (0, 1)
        // and centre (0, 0) it is 1, so the arc runs counter-clockwise. Zero, with A opposite P,
        // also counts as counter-clockwise.
        const double area = (A[0] - P[0]) * (C[1] - P[1]) - (A[1] - P[1]) * (C[0] - P[0]);
        const bool ccw = area >= 0.0;
        const double r = std::hypot(P[0] - C[0], P[1] - C[1]);
        const double a0 = std::atan2(P[1] - C[1], P[0] - C[0]);
        const double a1 = std::atan2(E[1] - C[1], E[0] - C[0]);
        // The loops below bring the sweep into (0, 2 pi], so an end equal to P means a full turn.
        // Counter-clockwise from 135 to -135 degrees, -270 becomes 90 and the midpoint lies at
        // 180.
        double sweep = ccw ? a1 - a0 : a0 - a1;
        while (sweep <= 0.0) sweep += kTwoPiPolycrv;
        while (sweep > kTwoPiPolycrv) sweep -= kTwoPiPolycrv;
        const double am = ccw ? a0 + 0.5 * sweep : a0 - 0.5 * sweep;
        arc->mid[0] = C[0] + r * std::cos(am);
        arc->mid[1] = C[1] + r * std::sin(am);
        arc->end[0] = E[0];
        arc->end[1] = E[1];
        arc->normal[2] = ccw ? 1.0 : -1.0;
    } else {
        // A full circle: the midpoint is the point opposite P, and the end is P again.
        arc->mid[0] = 2.0 * C[0] - P[0];
        arc->mid[1] = 2.0 * C[1] - P[1];
        arc->end[0] = P[0];
        arc->end[1] = P[1];
        arc->normal[2] = (type == 2) ? 1.0 : -1.0;
    }
}

}  // namespace

// Arrays already present in pNurb are filled and must hold cvdim * cv_count and order + cv_count -
// 2 doubles by the count above; null ones are allocated here and belong to the caller on success.
// The fields of pNurb are set only at the end, so a failure leaves them unchanged.
int GK_PolycrvToNurb(const GK_POLYCRV* pCrv, int make_3d, GK_NURB* pNurb)
{
    if (!pCrv || !pNurb) return GK_ILLEGAL("!pCrv || !pNurb");
    GK_NURB count{};
    const int rc = GK_GetPolycrvPointCount(pCrv, &count);
    if (rc != GK_SUCCESS) return rc;

    // Check every segment against the points before anything is written:
    // a type that is not converted would otherwise shift every later
    // segment onto the wrong points.
    const double* pt = pCrv->point;
    // Starts at 1 because the first point is the start of the curve; point used - 1 is the current
    // position.
    int used = 1, kept = 0;
    if (!pt || pCrv->point_count < 1) {
        GK_ERROR("GK_PolycrvToNurb: too few points for the segments.");
        return -1;
    }
    for (int i = 0; i < pCrv->segment_count; ++i) {
        const int type = pCrv->segment_type[i];
        const int k = consumed(type);
        if (k < 0) {
            GK_ERROR("GK_PolycrvToNurb: segment type %d cannot be converted.", type);
            return -1;
        }
        if (used + k > pCrv->point_count) {
            GK_ERROR("GK_PolycrvToNurb: too few points for the segments.");
            return -1;
        }
        const double* P = pt + 2 * (used - 1);
        const double* S = pt + 2 * used;
        if (type == 0) {
            if (!same2(P, S)) ++kept;
        } else {
            // A centre equal to the current point would mean radius zero.
            if (same2(P, S)) {
                GK_ERROR("GK_PolycrvToNurb: segment type %d cannot be converted.", type);
                return -1;
            }
            ++kept;
        }
        used += k;
    }
    if (kept == 0) {
        GK_ERROR("GK_PolycrvToNurb: no segment to convert.");
        return -1;
    }

    const int dim = make_3d ? 3 : 2;
    const int is_rat = count.is_rat;
    const int order = count.order;
    const int cvdim = dim + is_rat;
    double* cv = pNurb->cv;
    double* knot = pNurb->knot;
    double* own_cv = nullptr;
    double* own_knot = nullptr;
    if (!cv)
        cv = own_cv = static_cast<double*>(
            gk_alloc(static_cast<std::size_t>(cvdim) * count.cv_count * sizeof(double)));
    if (!knot)
        knot = own_knot = static_cast<double*>(
            gk_alloc(static_cast<std::size_t>(order + count.cv_count - 2) * sizeof(double)));
    if (!cv || !knot) {
        gk_free(own_cv);
        gk_free(own_knot);
        GK_ERROR("Out of memory");
        return GK_OUT_OF_MEMORY;
    }

    int n = 0;       // CVs written
    int kn = 0;      // knots written
    double t = 0.0;  // running parameter
    // CVs are homogeneous, so the coordinates are stored already multiplied by the weight.
    auto put = [&](const double* xy, double w) {
        double* c = cv + static_cast<std::size_t>(n) * cvdim;
        c[0] = w * xy[0];
        c[1] = w * xy[1];
        if (dim == 3) c[2] = 0.0;
        if (is_rat) c[dim] = w;
        ++n;
    };
    put(pt, 1.0);
    for (int i = 0; i < order - 1; ++i) knot[kn++] = 0.0;

    used = 1;
    for (int i = 0; i < pCrv->segment_count; ++i) {
        const int type = pCrv->segment_type[i];
        const double* P = pt + 2 * (used - 1);
        const double* S = pt + 2 * used;
        used += consumed(type);
        if (type == 0) {
            if (same2(P, S)) continue;  // a knot of full multiplicity inside the curve otherwise
            const double t1 = t + std::hypot(S[0] - P[0], S[1] - P[1]);
            // Writes the line at the common degree with evenly spaced CVs. At order 3, from (0, 0)
            // to (4, 0), it adds (2, 0) and (4, 0) and the knot t + 4 twice. The last CV is S
            // itself, so rounding cannot open the joint.
            for (int j = 1; j < order; ++j) {
                const double f = static_cast<double>(j) / (order - 1);
                const double q[2] = {(1.0 - f) * P[0] + f * S[0], (1.0 - f) * P[1] + f * S[1]};
                put(j == order - 1 ? S : q, 1.0);
                knot[kn++] = t1;
            }
            t = t1;
            continue;
        }
        GK_Arc arc;
        fill_arc(type, P, S, &arc);
        double acv[9 * 3];
        double aknot[10];
        GK_NURB a{};
        a.cv = acv;
        a.knot = aknot;
        const int arc_rc = GK_ArcToNurb(&arc, &a);
        if (arc_rc != GK_SUCCESS) {
            gk_free(own_cv);
            gk_free(own_knot);
            return arc_rc;
        }
        // The arc is quadratic and the common order with arcs present is 3
        // (higher orders come only from the types refused above), so its
        // CVs and knots are appended as they are; its first CV is the joint.
        --n;
        for (int j = 0; j < a.cv_count; ++j) {
            // Arc CVs come as (w x, w y, w); the weight is divided out because put multiplies it
            // in again.
            const double* c = acv + 3 * j;
            const double w = c[2];
            const double xy[2] = {c[0] / w, c[1] / w};
            put(xy, w);
        }
        // The first order - 1 arc knots are skipped, as the joint already has them. A nine-CV
        // circle has 10 knots and so adds 8, matching its 8 new CVs and keeping kn at order + n -
        // 2.
        for (int j = order - 1; j < a.order + a.cv_count - 2; ++j) knot[kn++] = t + aknot[j];
        t += aknot[a.order + a.cv_count - 3];
    }
    pNurb->dim = dim;
    pNurb->is_rat = is_rat;
    pNurb->order = order;
    // May be less than the counted bound, since zero-length lines are dropped.
    pNurb->cv_count = n;
    pNurb->cv = cv;
    pNurb->knot = knot;
    return GK_SUCCESS;
}
