// rail_frame.cpp - rotation-minimising, planar and two-rail frames.
#include "gk/rail_frame.h"

#include <cmath>
#include <cstring>

#include "gk/bez_ev.h"
#include "gk/error.h"
#include "gk/gkmath.h"
#include "gk/knot.h"
#include "gk/nurb_ev.h"
#include "gk/nurb_knot.h"
#include "gk/ode.h"
#include "gk/scratch.h"
#include "gk/solve.h"

namespace {

// Computes frames of an origin and three axes along NURBS rails in three ways: from a fixed plane
// normal, from two rails side by side, and by carrying a starting x axis along one rail with
// minimal twist. The first two treat each parameter separately through a single-frame routine and
// pass the last span on as a search hint. The third is sequential: it walks the rail span by span
// in Bezier form, each frame starting from the previous x axis, so its parameters may not
// decrease. Single-frame routines fill the axes even in degenerate cases and report these by a
// negative code.
void cross(const double* a, const double* b, double* c)
{
    const double x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2],
                 z = a[0] * b[1] - a[1] * b[0];
    // Stored only after all three components are known, so c may be a or b.
    c[0] = x;
    c[1] = y;
    c[2] = z;
}

// V/|V| in place; false (V untouched) for a zero vector.
bool normalise_rail_frame(double* V)
{
    const double l = GK_VectorLength(3, V);
    if (!(l > 0.0)) return false;
    for (int i = 0; i < 3; ++i) V[i] /= l;
    return true;
}

// X made perpendicular to the unit T and unit; a perpendicular of T when
// nothing is left.
void project_to_normal_plane(const double* T, double* X)
{
    // Subtracts the part of X along T, which is right only for a T of length 1.
    const double d = GK_DotProduct(3, X, T);
    for (int i = 0; i < 3; ++i) X[i] -= d * T[i];
    if (!normalise_rail_frame(X)) GK_PerpendicularVector(T, X);
}

}  // namespace

// ------------------------------------------------------------ planar

int GK_GetPlanarRailFrame(const double* D, const double* N, double* X, double* Y, double* Z)
{
    // Works on a copy, so a zero derivative is found before the outputs are written.
    double z[3] = {D[0], D[1], D[2]};
    if (!normalise_rail_frame(z)) {
        // Without a rail direction the plane normal still fixes Y; the other two axes are an
        // arbitrary pair perpendicular to it.
        for (int i = 0; i < 3; ++i) Y[i] = N[i];
        GK_GetPerpendicularVectors(N, Z, X);
        normalise_rail_frame(X);
        GK_ERROR("GK_GetPlanarRailFrame: |rail derivative| = 0");
        return -1;
    }
    for (int i = 0; i < 3; ++i) Z[i] = z[i];
    double x[3];
    // X lies in the plane, across the rail: N = (0,0,1) and Z = (1,0,0) give X = (0,1,0), and then
    // Y = Z x X = (0,0,1), the normal again.
    cross(N, Z, x);
    // The rail runs along the normal here, so the plane gives no sideways direction and any
    // perpendicular pair is taken.
    if (!normalise_rail_frame(x)) {
        GK_GetPerpendicularVectors(Z, X, Y);
        GK_ERROR("GK_GetPlanarRailFrame: |Unit normal X rail derivative = 0");
        return -2;
    }
    for (int i = 0; i < 3; ++i) X[i] = x[i];
    double y[3];
    cross(Z, X, y);
    normalise_rail_frame(y);
    for (int i = 0; i < 3; ++i) Y[i] = y[i];
    return 0;
}

namespace {

// The checks the three batch routines share for one rail.
int check_params(const GK_NURB* rail, int t_count, const double* t, const char* which)
{
    (void)which;
    // Compares only the first and last parameters; order in between is left to callers that depend
    // on it.
    if (t_count > 1 && t[0] >= t[t_count - 1])
        return GK_ILLEGAL("t_count > 1 && t[0] >= t[t_count-1]");
    // The domain runs from knot[order - 2] to knot[cv_count - 1]: for order 4 and 7 CVs, from
    // knot[2] to knot[6].
    if (t[0] < rail->knot[rail->order - 2]) return GK_ILLEGAL("t[0] < rail->knot[rail->order-2]");
    if (rail->knot[rail->cv_count - 1] < t[t_count - 1])
        return GK_ILLEGAL("rail->knot[rail->cv_count-1] < t[t_count-1]");
    return GK_SUCCESS;
}

// is_rat must be exactly 0 or 1 because it is also added to the dimension to get the CV stride.
bool rail_ok(const GK_NURB* r)
{
    return r->knot && r->cv && r->order >= 2 && r->order <= GK_MAX_ORDER &&
           r->cv_count >= r->order && (r->is_rat == 0 || r->is_rat == 1);
}

}  // namespace

int GK_GetPlanarRailFrames(const double* plane_normal, const GK_NURB* rail, int t_count,
                           const double* t, GK_RAIL_FRAME* frame)
{
    if (!rail || !t || !frame || !plane_normal || t_count < 1)
        return GK_ILLEGAL("!rail || !t || !frame");
    if (rail->dim != 3 || !rail_ok(rail))
        return GK_ILLEGAL("rail->dim != 3 || !rail->knot || !rail->cv");
    if (int rc = check_params(rail, t_count, t, "t"); rc != GK_SUCCESS) return rc;
    int hint = 0;
    for (int i = 0; i < t_count; ++i) {
        double D[3];
        const int span = GK_EvNurb1Der(rail, hint, t[i], 1, frame[i].origin, D);
        if (span < 0) {
            GK_ERROR("GK_GetPlanarRailFrames: rail evalution failed");
            return -1;
        }
        hint = span;
        // The first degenerate frame ends the batch; the frames before it stay filled.
        if (GK_GetPlanarRailFrame(D, plane_normal, frame[i].x_axis, frame[i].y_axis,
                                  frame[i].z_axis) < 0) {
            GK_ERROR("GK_GetPlanarRailFrames");
            return -2;
        }
    }
    return GK_SUCCESS;
}

// ----------------------------------------------------------- two rails

int GK_Get2RailFrame(const double* P0, const double* D0, const double* P1, const double* D1,
                     double* half_width, double* origin, double* X, double* Y, double* Z)
{
    double x[3], z[3];
    for (int i = 0; i < 3; ++i) {
        if (origin) origin[i] = 0.5 * (P0[i] + P1[i]);
        x[i] = P1[i] - P0[i];
        z[i] = 0.5 * (D0[i] + D1[i]);
    }
    const double a = GK_VectorLength(3, x);
    if (half_width) *half_width = 0.5 * a;
    // With the rails apart, the line between them fixes X exactly and the mean derivative is
    // tilted to fit. P0 = (0,0,0), P1 = (2,0,0) and a mean of (1,0,1) give X = (1,0,0), Y =
    // (0,1,0), Z = (0,0,1) and half width 1.
    if (a > GK_SQRT_EPSILON) {
        for (int i = 0; i < 3; ++i) X[i] = x[i] / a;
        cross(z, X, Y);
        // The mean derivative is zero or parallel to X, so it cannot say which way is up.
        if (!normalise_rail_frame(Y)) {
            GK_GetPerpendicularVectors(X, Y, Z);
            GK_ERROR("GK_Get2RailFrame: up = 0");
            return -1;
        }
        cross(X, Y, Z);
        // A cross product of two perpendicular unit vectors already has length 1 up to rounding,
        // so this only removes that.
        if (GK_VectorLength(3, Z) != 1.0) normalise_rail_frame(Z);
        return 0;
    }
    // Rails this close count as touching, so the tiny width stored above is replaced by an exact
    // 0.
    if (half_width) *half_width = 0.0;
    // The two derivatives cancel or vanish; the world axes serve as a placeholder beside the
    // failure code.
    if (!normalise_rail_frame(z)) {
        const double e[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(X, e, 3 * sizeof(double));
        std::memcpy(Y, e + 3, 3 * sizeof(double));
        std::memcpy(Z, e + 6, 3 * sizeof(double));
        GK_ERROR("GK_Get2RailFrame: rails close together and forward = 0.");
        return -2;
    }
    for (int i = 0; i < 3; ++i) Z[i] = z[i];
    double y[3];
    // Where the rails meet, their positions give no X, so the normal of the plane of both
    // derivatives becomes Y.
    cross(D1, D0, y);
    if (GK_VectorLength(3, y) == 0.0) {
        GK_GetPerpendicularVectors(Z, X, Y);
        GK_ERROR("GK_Get2RailFrame: rails close together and (anti)parallel.");
        return -3;
    }
    // The mean lies in the plane of D0 and D1, so y is perpendicular to Z already and this removes
    // rounding only.
    const double d = GK_DotProduct(3, y, Z);
    for (int i = 0; i < 3; ++i) y[i] -= d * Z[i];
    if (!normalise_rail_frame(y)) {
        GK_GetPerpendicularVectors(Z, X, Y);
        return 1;
    }
    for (int i = 0; i < 3; ++i) Y[i] = y[i];
    cross(Y, Z, X);
    normalise_rail_frame(X);
    // Tells the caller that the axes came from the derivatives, whose sign may need turning.
    return 1;
}

int GK_Get2RailFrames(const GK_NURB* rail0, const GK_NURB* rail1, int t_count, const double* t0,
                      const double* t1, double* half_width, GK_RAIL_FRAME* frame)
{
    if (!frame) return GK_ILLEGAL("!frame");
    if (!rail0 || !t0 || !rail1 || !t1 || t_count < 1)
        return GK_ILLEGAL("!rail0 || !t0 || !rail1 || !t1");
    if (rail0->dim > 3 || rail0->dim < 2 || !rail_ok(rail0))
        return GK_ILLEGAL("rail0->dim > 3 || rail0->dim < 2 || !rail0->knot || !rail0->cv");
    if (rail1->dim > 3 || rail1->dim < 2 || !rail_ok(rail1))
        return GK_ILLEGAL("rail1->dim > 3 || rail1->dim < 2 || !rail1->knot || !rail1->cv");
    if (t_count > 1 && t0[0] >= t0[t_count - 1])
        return GK_ILLEGAL("t_count > 1 && t0[0] >= t0[t_count-1]");
    if (t_count > 1 && t1[0] >= t1[t_count - 1])
        return GK_ILLEGAL("t_count > 1 && t1[0] >= t1[t_count-1]");
    if (t0[0] < rail0->knot[rail0->order - 2])
        return GK_ILLEGAL("t0[0] < rail0->knot[rail0->order-2]");
    if (rail0->knot[rail0->cv_count - 1] < t0[t_count - 1])
        return GK_ILLEGAL("rail0->knot[rail0->cv_count-1] < t0[t_count-1]");
    if (t1[0] < rail1->knot[rail1->order - 2])
        return GK_ILLEGAL("t1[0] < rail1->knot[rail1->order-2]");
    if (rail1->knot[rail1->cv_count - 1] < t1[t_count - 1])
        return GK_ILLEGAL("rail1->knot[rail1->cv_count-1] < t1[t_count-1]");
    int hint0 = 0, hint1 = 0;
    for (int i = 0; i < t_count; ++i) {
        // Zeroed because a rail of dim 2 fills only the first two coordinates; its frames then lie
        // in z = 0.
        double P0[3] = {0, 0, 0}, D0[3] = {0, 0, 0}, P1[3] = {0, 0, 0}, D1[3] = {0, 0, 0};
        int span = GK_EvNurb1Der(rail0, hint0, t0[i], 1, P0, D0);
        if (span < 0) {
            GK_ERROR("GK_Get2RailFrames: evaluation of first rail failed");
            return -1;
        }
        // The rails may have different knots, so each keeps its own hint.
        hint0 = span;
        span = GK_EvNurb1Der(rail1, hint1, t1[i], 1, P1, D1);
        if (span < 0) {
            GK_ERROR("GK_Get2RailFrames: evaluation of second rail failed");
            return -2;
        }
        hint1 = span;
        GK_RAIL_FRAME& f = frame[i];
        const int rc = GK_Get2RailFrame(P0, D0, P1, D1, half_width ? &half_width[i] : nullptr,
                                        f.origin, f.x_axis, f.y_axis, f.z_axis);
        if (rc < 0) {
            GK_ERROR("GK_Get2RailFrames:");
            return -3;
        }
        // The derivative frame fits rails about to cross. With D0 = (1,0,1) and D1 = (-1,0,1) it
        // has X = (1,0,0), but just after the meeting rail 1 lies on the -x side. At the first
        // frame only the stretch after the meeting follows, so X and Y turn, which keeps the frame
        // right-handed.
        if (i == 0 && rc == 1)
            for (int c = 0; c < 3; ++c) {
                f.x_axis[c] = -f.x_axis[c];
                f.y_axis[c] = -f.y_axis[c];
            }
    }
    return GK_SUCCESS;
}

// ---------------------------------------------- rotation-minimising

namespace {

// One span of the rail in Bezier form, walked from the start.
struct SpanWalk {
    const GK_NURB* rail;
    int cvdim;
    // Counted from 0; span s uses the CVs s to s + order - 1.
    int span;  // current span index
    double a, b;
    // Its cv points to a buffer of order * cvdim doubles supplied by the user of the walker.
    GK_BEZIER bez;

    // Repeated knots make spans of zero length, on which the local parameter would divide by zero.
    bool empty(int s) const
    {
        return !(rail->knot[rail->order - 2 + s] < rail->knot[rail->order - 1 + s]);
    }
    void load()
    {
        a = rail->knot[rail->order - 2 + span];
        b = rail->knot[rail->order - 1 + span];
        // Conversion to Bezier form overwrites its CVs, so it works on a copy and the rail stays
        // as it is.
        std::memcpy(bez.cv, rail->cv + span * cvdim, rail->order * cvdim * sizeof(double));
        GK_ConvertSpanToBezier(cvdim, rail->order, bez.cv, rail->knot + span, a, b);
    }
    // The next non-empty span; false when there is none.
    bool next()
    {
        int s = span + 1;
        const int last = rail->cv_count - rail->order;
        while (s <= last && empty(s)) ++s;
        // Leaves without touching the state, so the walker stays on the last loaded span.
        if (s > last) return false;
        span = s;
        load();
        return true;
    }
    // Both ends map exactly to 0 and 1. A result above 1 means t lies beyond this span, which
    // tells the caller to move on.
    double local(double t) const
    {
        if (t == a) return 0.0;
        if (t == b) return 1.0;
        return (t - a) / (b - a);
    }
};

}  // namespace

int GK_Get1RailFrames(const double* UnitFrameX0, const GK_NURB* rail, int t_count, const double* t,
                      GK_RAIL_FRAME* frame)
{
    if (!rail || !t || !frame || t_count < 1) return GK_ILLEGAL("!rail || !t || !frame");
    if (rail->dim != 3 || !rail_ok(rail))
        return GK_ILLEGAL("rail->dim != 3 || !rail->knot || !rail->cv");
    if (int rc = check_params(rail, t_count, t, "t"); rc != GK_SUCCESS) return rc;
    // The walker only moves forward, so a decreasing parameter could not be reached; equal ones
    // are allowed.
    for (int i = 1; i < t_count; ++i)
        if (t[i] < t[i - 1]) return GK_ILLEGAL("t[i] < t[i-1]");

    const int cvdim = 3 + rail->is_rat;
    GkScratch<20> buffer(static_cast<std::size_t>(rail->order) * cvdim);
    if (!buffer.ok()) return GK_OUT_OF_MEMORY;
    SpanWalk w{rail, cvdim, 0, 0.0, 0.0, {3, rail->is_rat, rail->order, buffer.get()}};
    const int last = rail->cv_count - rail->order;
    int s = GK_SearchKnots(rail->knot + rail->order - 2, last + 2, t[0]);
    // Keeps the index within the spans, after which empty spans are stepped over backwards so that
    // load gets a real interval.
    if (s < 0) s = 0;
    if (s > last) s = last;
    while (s > 0 && w.empty(s)) --s;
    w.span = s;
    w.load();

    double u_prev = w.local(t[0]);
    double P[3], D1[3], D2[3], T[3], K[3], X[3];
    // The second derivative is needed for the curvature vector, the preferred starting x axis.
    if (GK_EvBezier2Der(&w.bez, u_prev, P, D1, D2) != 0) {
        GK_ERROR("GK_Get1RailFrames");
        return -1;
    }
    if (GK_EvCurvature(3, D1, D2, T, K) != 0) {
        GK_ERROR("GK_Get1RailFrames: first derivative = 0");
        return -2;
    }
    if (UnitFrameX0) {
        if (std::fabs(GK_VectorLength(3, UnitFrameX0) - 1.0) > 1e-4) {
            GK_ERROR("GK_Get1RailFrames: |UnitFrameX0| != 1");
            return GK_ILLEGAL_INPUT;
        }
        // For unit vectors this allows about 0.06 degrees off perpendicular. The given axis is
        // then used as it is, without projection.
        if (std::fabs(GK_DotProduct(3, UnitFrameX0, T)) > 0.001) {
            GK_ERROR("GK_Get1RailFrames: |UnitFrameX0 o T| > 0.001");
            return GK_ILLEGAL_INPUT;
        }
        std::memcpy(X, UnitFrameX0, sizeof X);
    } else {
        // A straight start has no curvature, and then any perpendicular of the tangent must do.
        std::memcpy(X, K, sizeof X);
        bool ok = normalise_rail_frame(X);
        if (ok) {
            // Removes what rounding left along T. The length changes with it, hence the second
            // normalisation below.
            const double d = GK_DotProduct(3, X, T);
            for (int i = 0; i < 3; ++i) X[i] -= d * T[i];
            ok = GK_VectorLength(3, X) > 0.0;
        }
        if (!ok && GK_PerpendicularVector(T, X) != 0) {
            GK_ERROR("GK_Get1RailFrames: can't get valid initial condition");
            return -3;
        }
        normalise_rail_frame(X);
    }
    std::memcpy(frame[0].origin, P, sizeof P);
    std::memcpy(frame[0].z_axis, T, sizeof T);
    std::memcpy(frame[0].x_axis, X, sizeof X);

    for (int i = 1; i < t_count; ++i) {
        double u = w.local(t[i]);
        // Carries X across each span that t has passed. With spans 0..1 and 1..3 and parameters
        // 0.5 then 2, X goes from 0.5 to 1 locally, the second span is loaded, and u = (2 - 1) / 2
        // = 0.5 is reached from 0.
        while (u > 1.0) {
            // Practically at the end of the span already, so there is nothing left to integrate.
            if (u_prev < 0.9999999999) {
                double E[3];
                // The result goes to E so that X keeps its last good value for the fallback.
                if (GK_EvBezierRPFrame(&w.bez, u_prev, 1.0, X, E) == 0) {
                    std::memcpy(X, E, sizeof E);
                } else {
                    GK_ERROR("GK_Get1RailFrames: partial bezier RPFrame ODE eval failed - "
                             "inventing frame");
                    double Tend[3];
                    // Fallback: the old X projected onto the plane across the end tangent, so the
                    // walk goes on with a usable axis.
                    if (GK_EvBezierUnitTangent(&w.bez, 1.0, nullptr, Tend) == 0)
                        project_to_normal_plane(Tend, X);
                }
            }
            if (!w.next()) break;
            // The end of one span is the start of the next, where the local parameter restarts at
            // 0; X carries over unchanged.
            u_prev = 0.0;
            u = w.local(t[i]);
        }
        if (u > 1.0) u = 1.0;  // rounding at the domain end
        GK_RAIL_FRAME& f = frame[i];
        // Origin and z axis are evaluated directly at u. Only X is integrated, so its errors do
        // not spread to them.
        if (GK_EvBezierUnitTangent(&w.bez, u, f.origin, f.z_axis) != 0) {
            GK_ERROR("GK_Get1RailFrames: eval for P and T failed.");
            return -4;
        }
        // Steps this short, repeated parameters included, skip the integration and only square X
        // to the new tangent.
        if (u - 1e-10 > u_prev) {
            double E[3];
            if (GK_EvBezierRPFrame(&w.bez, u_prev, u, X, E) == 0) {
                std::memcpy(X, E, sizeof E);
            } else {
                GK_ERROR("GK_Get1RailFrames: full bezier RPFrame ODE eval failed - inventing "
                         "frame");
                project_to_normal_plane(f.z_axis, X);
            }
        } else {
            project_to_normal_plane(f.z_axis, X);
        }
        std::memcpy(f.x_axis, X, sizeof X);
        u_prev = u;
    }
    for (int i = 0; i < t_count; ++i) {
        // Y follows from the two finished axes as Z x X, which makes each frame right-handed.
        cross(frame[i].z_axis, frame[i].x_axis, frame[i].y_axis);
        normalise_rail_frame(frame[i].y_axis);
    }
    return GK_SUCCESS;
}
