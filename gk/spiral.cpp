// spiral.cpp - helices, spirals, torus spirals and swept helices.
#include "gk/spiral.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "gk/arc_length.h"
#include "gk/bez.h"
#include "gk/error.h"
#include "gk/fitter.h"
#include "gk/gk_alloc.h"
#include "gk/gkmath.h"
#include "gk/interp.h"
#include "gk/knot.h"
#include "gk/nurb.h"
#include "gk/nurb_ev.h"
#include "gk/primitive.h"
#include "gk/rail_frame.h"

namespace {

// Works in place; on false v keeps its old values, so callers can report a degenerate direction
// without having divided by zero.
bool unitize(double* v)
{
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Written as a negated test so that a NaN length is refused along with a zero one.
    if (!(len > 0.0)) return false;
    for (int i = 0; i < 3; ++i) v[i] /= len;
    return true;
}

// The fitter's extra checks i T/m, i < m, m = ceil(10 T) (none below 11);
// the array is allocated by the caller from *m.
int check_count(double T)
{
    // T = 2 gives 20 checks; T = 1 gives 10, which is below 11 and so becomes 0; T = 1.05 gives
    // ceil(10.5) = 11. Callers must bound T first, since the cast to int is undefined for a value
    // out of range.
    const double m = std::ceil(10.0 * T);
    return m < 11.0 ? 0 : static_cast<int>(m);
}

// Fits eval over [0, T] with the nine parameters k T / 8.
int fit_turns(GK_FIT_EVAL eval, void* record, double T, int limit, double tolerance,
              GK_NURB* out)
{
    double t[9];
    // Eighths of the whole range whatever T is: T = 2 starts the fit from 0, 0.25, 0.5 and so on
    // up to 2.
    for (int k = 0; k <= 8; ++k) t[k] = k * T / 8.0;
    t[8] = T;
    const int m = check_count(T);
    double* checks = nullptr;
    // With no checks the pointer stays null and the fitter is told a count of 0.
    if (m > 0) {
        checks = static_cast<double*>(gk_alloc(sizeof(double) * m));
        if (!checks) return GK_OUT_OF_MEMORY;
        // The end T is left out of the checks: T = 2 with m = 20 gives 0, 0.1, ... 1.9.
        for (int i = 0; i < m; ++i) checks[i] = i * T / m;
    }
    const int rc = GK_NurbFitToFunction(3, eval, record, 1, t, limit, tolerance, m, checks, out);
    gk_free(checks);
    return rc;
}

// What ev_torus_curve receives through the fitter's void pointer. The torus is borrowed, so both
// it and this record must live until the fit returns.
struct TorusCurve {
    const GK_Torus* torus;
    int n;
};

// Over x in [0, n] the first torus angle runs once through 2 pi and the second n times, so for
// whole n the curve ends where it began. Any evaluator failure is reported to the fitter as -1.
int ev_torus_curve(void* data, double x, double* P, double* D)
{
    const TorusCurve* c = static_cast<const TorusCurve*>(data);
    const double twopi = 2.0 * GK_PI;
    double Su[3], Sv[3];
    // The partials go to local arrays and are asked for only when the caller wants a derivative.
    double* out[3] = {P, D ? Su : nullptr, D ? Sv : nullptr};
    const int rc = GK_EvTorus(c->torus, twopi * x / c->n, twopi * x, D ? 1 : 0, out);
    if (rc != GK_SUCCESS) return -1;
    // Chain rule: the first angle changes by 2 pi / n per unit of x and the second by 2 pi, so the
    // partials are weighted by those rates.
    if (D)
        for (int i = 0; i < 3; ++i) D[i] = Su[i] * twopi / c->n + Sv[i] * twopi;
    return 0;
}

// Overwrites the record without releasing anything, so an output record must not own arrays when
// it comes in. Null is accepted because the second helix is optional.
void clear_nurb(GK_NURB* n)
{
    if (n) std::memset(n, 0, sizeof(*n));
}

// For failed fits: releases whatever the fitter left in the record and zeroes it, so the caller
// gets no pointers to freed arrays.
void free_nurb_spiral(GK_NURB* n)
{
    if (!n) return;
    gk_free(n->cv);
    gk_free(n->knot);
    std::memset(n, 0, sizeof(*n));
}

}  // namespace

// With r0 = 1, dr = 0.5, pitch = 2 and omega = 2 pi, t = 1 gives origin + 1.5 X + 2 Z and the
// derivative 0.5 X + 3 pi Y + 2 Z. The untyped record lets the function serve as the fitter's
// evaluator.
int GK_EvSpiral(void* spiral, double t, double* P, double* D)
{
    const GK_SPIRAL* s = static_cast<const GK_SPIRAL*>(spiral);
    const double th = s->omega * t, c = std::cos(th), sn = std::sin(th);
    // Nothing keeps r positive: radii of opposite sign carry the curve through the axis, and a
    // negative r places the point on the opposite side.
    const double r = s->r0 + t * s->dr;
    for (int i = 0; i < 3; ++i) {
        P[i] = s->origin[i] + r * c * s->X[i] + r * sn * s->Y[i] + s->pitch * t * s->Z[i];
        // Product rule: dr times the turning direction, plus r times omega along the direction a
        // quarter turn ahead, plus the constant rise.
        if (D)
            D[i] = s->pitch * s->Z[i] + (s->dr * c - r * s->omega * sn) * s->X[i] +
                   (s->dr * sn + r * s->omega * c) * s->Y[i];
    }
    return 0;
}

// StartPoint only supplies a direction. Its distance from the axis and its height along it are
// dropped, so the curve begins at AxisStart + r0 X, which need not be StartPoint itself.
int GK_NurbFitToSpiral(const double* AxisStart, const double* AxisDirection,
                       const double* StartPoint, double pitch, double turn_count, double r0,
                       double r1, double tolerance, GK_NURB* helix)
{
    if (!helix) return -1;
    // Cleared ahead of the other checks so that each later failure leaves an empty record.
    clear_nurb(helix);
    if (!AxisStart || !AxisDirection || !StartPoint || !helix) {
        (void)GK_ILLEGAL("!AxisStart || !AxisDirection || !StartPoint || !helix");
        return -1;
    }
    // The radius change per turn divides by the turn count.
    if (turn_count == 0.0) {
        (void)GK_ILLEGAL("turn_count == 0.0");
        return -1;
    }
    // Both radii and the pitch at zero would shrink the whole curve to the axis start.
    if (r0 == 0.0 && r1 == 0.0 && pitch == 0.0) {
        (void)GK_ILLEGAL("r0 == 0.0 && r1 == 0.0 && pitch == 0.0");
        return -1;
    }
    // The parameter runs over the magnitude; the sign only survives in omega. A negative count
    // therefore still climbs in the direction given by pitch.
    const double T = std::fabs(turn_count);
    // The check parameters are an array of ceil(10 T) doubles.
    if (!std::isfinite(T) || 10.0 * T > INT_MAX / 8) {
        (void)GK_ILLEGAL("turn_count too large");
        return -1;
    }
    GK_SPIRAL s{};
    std::memcpy(s.origin, AxisStart, sizeof s.origin);
    std::memcpy(s.Z, AxisDirection, sizeof s.Z);
    if (!unitize(s.Z)) {
        GK_ERROR("Length(Z) <= 0");
        return -1;
    }
    double V[3];
    for (int i = 0; i < 3; ++i) V[i] = StartPoint[i] - AxisStart[i];
    // Removes the axial part of V: with the axis along z from the origin, StartPoint (3, 0, 5) has
    // along = 5 and leaves (3, 0, 0), so X = (1, 0, 0).
    const double along = V[0] * s.Z[0] + V[1] * s.Z[1] + V[2] * s.Z[2];
    for (int i = 0; i < 3; ++i) s.X[i] = V[i] - along * s.Z[i];
    // Fails when StartPoint lies on the axis, where no start direction exists.
    if (!unitize(s.X)) {
        GK_ERROR("Length(X) <= 0");
        return -1;
    }
    GK_CrossProduct(s.Z, s.X, s.Y, nullptr);
    // Z and X are already perpendicular unit vectors, so this only takes out rounding.
    if (!unitize(s.Y)) {
        GK_ERROR("Length(Y) <= 0");
        return -1;
    }
    s.pitch = pitch;
    s.r0 = r0;
    // Spread over the magnitude: r0 = 1, r1 = 3 and turn_count = -4 give dr = 0.5 and reach r1 at
    // t = 4.
    s.dr = (r1 - r0) / T;
    s.omega = turn_count > 0.0 ? 2.0 * GK_PI : -2.0 * GK_PI;
    // Grows with the logarithm of the turns: T = 1000 gives ceil(log2 4000) + 1 = 13, while T = 8
    // gives 6 and is raised to 10.
    int limit = static_cast<int>(std::ceil(std::log2(4.0 * T))) + 1;
    if (limit < 10) limit = 10;
    if (limit > 40) limit = 40;
    const int rc = fit_turns(GK_EvSpiral, &s, T, limit, tolerance, helix);
    // Tested ahead of the general failure so that running out of memory keeps its own code instead
    // of turning into -2.
    if (rc == GK_OUT_OF_MEMORY) {
        free_nurb_spiral(helix);
        return rc;
    }
    if (rc < 0) {
        free_nurb_spiral(helix);
        return -2;
    }
    return rc;
}

int GK_NurbFitToTorusSpiral(const GK_Torus* pTorus, int turn_count, double tolerance,
                            GK_NURB* pNurb)
{
    if (!pNurb) return GK_ILLEGAL("(pNurb != NULL) failed");
    clear_nurb(pNurb);
    if (!pTorus) return GK_ILLEGAL("(pTorus != NULL) failed");
    if (!(turn_count > 0)) return GK_ILLEGAL("(turn_count > 0) failed");
    // The negated form refuses a NaN tolerance as well.
    if (!(tolerance > 0.0)) return GK_ILLEGAL("(tolerance > 0.0) failed");
    // The same bound as for the plain spiral: it keeps ten checks per turn, at eight bytes each,
    // within an int.
    if (turn_count > INT_MAX / 80) return GK_ILLEGAL("(turn_count <= INT_MAX/80) failed");
    // Six per turn up to five turns (1 gives 6, 5 gives 30), then a flat 32.
    const int limit = turn_count > 5 ? 32 : 6 * turn_count;
    TorusCurve c{pTorus, turn_count};
    const int rc = fit_turns(ev_torus_curve, &c, turn_count, limit, tolerance, pNurb);
    if (rc < 0) free_nurb_spiral(pNurb);
    return rc;
}

namespace {
// Declared early because the public function, which validates the records and lifts plane rails,
// comes before the body.
int swept_helix(const GK_NURB* pRail, double rail_t0, double rail_t1, const double* StartPoint,
                double pitch, double turn_count, double radius0, double radius1,
                int points_per_turn, GK_NURB* pHelix, GK_NURB* pHelix2);
}  // namespace

// Checks only the records and radii here; StartPoint, pitch and the turn count are checked in
// swept_helix, once the rail's domain is known.
int GK_NurbFitToSweptHelix(const GK_NURB* pRail, double rail_t0, double rail_t1,
                           const double* StartPoint, double pitch, double turn_count,
                           double radius0, double radius1, int points_per_turn, GK_NURB* pHelix,
                           GK_NURB* pHelix2)
{
    if (!pHelix) return GK_ILLEGAL("(pHelix != NULL) failed");
    clear_nurb(pHelix);
    clear_nurb(pHelix2);
    if (!(points_per_turn >= 4)) return GK_ILLEGAL("(points_per_turn >= 4) failed");
    // With both radii zero the helix would fall onto the rail and the knot domain computed in
    // swept_helix would have no length.
    if (!(radius0 != 0.0 || radius1 != 0.0))
        return GK_ILLEGAL("(radius0 != 0.0 || radius1 != 0.0) failed");
    if (!(pRail && pRail->knot && pRail->cv && pRail->dim > 0 && pRail->is_rat >= 0 &&
          pRail->is_rat <= 1 && pRail->order >= 2 && pRail->cv_count >= pRail->order))
        return GK_ILLEGAL("(pRail&&pRail->knot&&pRail->cv&&pRail->dim>0 &&pRail->is_rat>=0&&"
                          "pRail->is_rat<=1&&pRail->order>=2&&pRail->cv_count>=pRail->order) "
                          "failed");
    if (!(pRail->dim >= 2 && pRail->dim <= 3))
        return GK_ILLEGAL("(pRail->dim >= 2 && pRail->dim <= 3) failed");
    if (pRail->dim == 3)
        return swept_helix(pRail, rail_t0, rail_t1, StartPoint, pitch, turn_count, radius0,
                           radius1, points_per_turn, pHelix, pHelix2);
    // The frames take 3-D rails: a plane rail is lifted to z = 0.
    GK_NURB lifted = *pRail;
    // Doubles per CV after lifting; the plane rail has one fewer, so a rational one grows from 3
    // to 4.
    const std::size_t cvdim = static_cast<std::size_t>(3 + pRail->is_rat);
    lifted.cv = static_cast<double*>(gk_alloc(sizeof(double) * cvdim * pRail->cv_count));
    if (!lifted.cv) return GK_OUT_OF_MEMORY;
    // The CVs are copied in their packed 2-D layout and then spread out in place, which is why the
    // buffer is sized for the wider layout from the start.
    std::memcpy(lifted.cv, pRail->cv, sizeof(double) * (cvdim - 1) * pRail->cv_count);
    GK_ChangeBezierDim(2, pRail->is_rat, pRail->cv_count, lifted.cv, 3);
    lifted.dim = 3;
    const int rc = swept_helix(&lifted, rail_t0, rail_t1, StartPoint, pitch, turn_count, radius0,
                               radius1, points_per_turn, pHelix, pHelix2);
    // Only the CVs belong to the lifted record; its knots are still those of pRail.
    gk_free(lifted.cv);
    return rc;
}

namespace {

// GK_NurbFitToSweptHelix past its record checks, on a 3-D rail.
int swept_helix(const GK_NURB* pRail, double rail_t0, double rail_t1, const double* StartPoint,
                double pitch, double turn_count, double radius0, double radius1,
                int points_per_turn, GK_NURB* pHelix, GK_NURB* pHelix2)
{
    double d0 = 0.0, d1 = 0.0;
    GK_GetNurbDomain(pRail, &d0, &d1);
    // A reversed, empty or NaN range fails this test and selects the whole domain.
    if (rail_t0 < rail_t1) {
        if (rail_t0 < d0) rail_t0 = d0;
        if (rail_t1 > d1) rail_t1 = d1;
    } else {
        rail_t0 = d0;
        rail_t1 = d1;
    }
    int closed = 0;
    // Tested after clamping: a helix is periodic only if it covers the closed rail completely,
    // since a part of it has two separate ends.
    if (rail_t0 == d0 && rail_t1 == d1) closed = GK_IsNurbClosed(pRail) > 0 ? 1 : 0;
    // Clamping can empty a range outside the domain: on [0, 1], a request for [2, 3] becomes 2 to
    // 1 and is refused here.
    if (!(rail_t0 < rail_t1)) return GK_ILLEGAL("(rail_t0 < rail_t1) failed");
    if (!StartPoint) return GK_ILLEGAL("(StartPoint != NULL) failed");

    double P[3] = {0, 0, 0}, T[3] = {0, 0, 0};
    if (GK_EvNurbUnitTangent(pRail, 0, rail_t0, 1, P, T) < 0) {
        GK_ERROR("GK_NurbFitToSweptHelix: rail'(t0) = 0");
        return -1;
    }
    double V[3], X0[3];
    for (int i = 0; i < 3; ++i) V[i] = StartPoint[i] - (i < pRail->dim ? P[i] : 0.0);
    if (V[0] == 0.0 && V[1] == 0.0 && V[2] == 0.0) {
        GK_ERROR("GK_NurbFitToSweptHelix: StartPoint = rail(t0)");
        return -2;
    }
    const double vt = V[0] * T[0] + V[1] * T[1] + V[2] * T[2];
    // Keeps the part of V perpendicular to the rail's tangent. It seeds the first frame, so only
    // its direction counts; the distance comes from radius0.
    for (int i = 0; i < 3; ++i) X0[i] = V[i] - vt * T[i];
    if (!unitize(X0)) {
        GK_ERROR("GK_NurbFitToSweptHelix: StartPoint - rail(t0) parallel to rail'(t0)");
        return -3;
    }
    if (!(turn_count != 0.0 || pitch != 0.0))
        return GK_ILLEGAL("(turn_count != 0.0 || pitch != 0.0) failed");
    double L = 0.0;
    bool have_length = false;
    // Pitch matters only here: a rail of length 10 with pitch 2 gets 5 turns, and a negative pitch
    // gives a negative count, winding the other way.
    if (turn_count == 0.0) {
        if (GK_LengthNurb(pRail, rail_t0, rail_t1, 0.001, nullptr, nullptr, nullptr, &L) != 0) {
            GK_ERROR("GK_NurbFitToSweptHelix: Cannot get length of rail");
            return -4;
        }
        have_length = true;
        turn_count = L / pitch;
    }
    // Points are counted from the magnitude; the sign only turns the angles.
    const double turns = std::fabs(turn_count);
    const double want = static_cast<double>(points_per_turn) * turns;
    // n + 2 CVs of three doubles must be indexable by an int.
    if (!std::isfinite(want) || want > static_cast<double>(INT_MAX / 3 - 3))
        return GK_ILLEGAL("(points_per_turn*turn_count <= limit) failed");
    // Truncates: 12 points per turn over 2.3 turns gives 27 samples. Short helices are raised to
    // 4.
    int n = static_cast<int>(want);
    if (n < 4) n = 4;
    // A closed helix leaves out the last sample, since on a periodic curve the end knot is the
    // start again.
    const int m = closed ? n - 1 : n;
    const int cv_count = n + 2;

    // Block: s, parameters, frames.
    const std::size_t un = static_cast<std::size_t>(n);
    void* block = gk_alloc(un * (2 * sizeof(double) + sizeof(GK_RAIL_FRAME)));
    double* cv1 = static_cast<double*>(gk_alloc(sizeof(double) * 3 * cv_count));
    double* kn1 = static_cast<double*>(gk_alloc(sizeof(double) * (cv_count + 2)));
    double* cv2 = nullptr;
    double* kn2 = nullptr;
    if (pHelix2) {
        cv2 = static_cast<double*>(gk_alloc(sizeof(double) * 3 * cv_count));
        kn2 = static_cast<double*>(gk_alloc(sizeof(double) * (cv_count + 2)));
    }
    // For failures before the interpolation, while this function owns all five allocations. It
    // must not be called after block has been freed on its own.
    auto release = [&] {
        gk_free(block);
        gk_free(cv1);
        gk_free(kn1);
        gk_free(cv2);
        gk_free(kn2);
    };
    if (!block || !cv1 || !kn1 || (pHelix2 && (!cv2 || !kn2))) {
        release();
        return GK_OUT_OF_MEMORY;
    }
    // Layout in memory: n frames, then the n fractions s, then the n rail parameters tp.
    GK_RAIL_FRAME* frame = static_cast<GK_RAIL_FRAME*>(block);
    double* s = reinterpret_cast<double*>(frame + n);
    double* tp = s + n;
    for (int i = 0; i < n; ++i) s[i] = static_cast<double>(i) / (n - 1);
    s[n - 1] = 1.0;
    double Lp = 0.0;
    int rc = GK_ArcLengthPointsOnNurb(pRail, rail_t0, rail_t1, n, s, 0.001, tp, &Lp);
    if (rc == GK_OUT_OF_MEMORY) {
        release();
        return rc;
    }
    bool ok = rc >= 0;
    // Repeated or falling parameters are treated like a failed length computation, and the samples
    // are then spaced evenly in the rail's parameter.
    for (int i = 1; ok && i < n; ++i)
        if (!(tp[i - 1] < tp[i])) ok = false;
    if (ok) {
        L = Lp;
    } else {
        for (int i = 0; i < n; ++i) tp[i] = rail_t0 + s[i] * (rail_t1 - rail_t0);
        tp[0] = rail_t0;
        tp[n - 1] = rail_t1;
        // L now serves only to size the knot domain. If it cannot be had, 0 will do: turn_count
        // was given and is nonzero here, so the domain keeps a positive length.
        if (!have_length &&
            GK_LengthNurb(pRail, rail_t0, rail_t1, 0.001, nullptr, nullptr, nullptr, &L) != 0)
            L = 0.0;
    }
    rc = GK_Get1RailFrames(X0, pRail, n, tp, frame);
    if (rc != 0) {
        GK_ERROR("GK_NurbFitToSweptHelix: Could not get frames");
        release();
        // A positive failure code is turned into -1 so that callers can rely on the sign.
        return rc < 0 ? rc : -1;
    }
    // Knots 0 .. n-1 from index 2, clamped or periodic ends.
    for (int i = 0; i < n; ++i) kn1[2 + i] = i;
    if (closed) {
        GK_SetPeriodicKnots(4, cv_count, kn1);
    } else {
        kn1[0] = kn1[1] = 0.0;
        kn1[n + 2] = kn1[n + 3] = n - 1;
    }
    const double span = (2.0 * GK_PI * turns + L) * (std::fabs(radius0) + std::fabs(radius1)) / 2.0;
    GK_SetKnotDomain(0.0, span, 4, cv_count, kn1);
    if (kn2) std::memcpy(kn2, kn1, sizeof(double) * (cv_count + 2));
    // turns has lost its sign, so it is put back into the angle here.
    const double sign = turn_count < 0.0 ? -1.0 : 1.0;
    for (int i = 0; i < m; ++i) {
        // The radius is linear in the fraction s, not in the angle: from 1 to 3, s = 0.5 gives 2.
        const double r = (1.0 - s[i]) * radius0 + s[i] * radius1;
        const double th = sign * 2.0 * GK_PI * turns * s[i];
        const double c = std::cos(th), sn = std::sin(th);
        for (int j = 0; j < 3; ++j) {
            const double off = r * (c * frame[i].x_axis[j] + sn * frame[i].y_axis[j]);
            // Samples start at slot 1 because slots 0 and n + 1 belong to the end conditions.
            cv1[3 * (i + 1) + j] = frame[i].origin[j] + off;
            // Subtracting the same offset puts the point across the rail, which is half a turn of
            // phase.
            if (cv2) cv2[3 * (i + 1) + j] = frame[i].origin[j] - off;
        }
    }
    double* cvs[2] = {cv1, cv2};
    for (int h = 0; h < 2 && rc == 0; ++h) {
        double* cv = cvs[h];
        if (!cv) continue;
        if (closed) {
            rc = GK_SolvePeriodicCubicInterpolant(3, cv_count, kn1, cv);
        } else {
            // A clamped cubic passes through its end CVs, so the first and last samples are copied
            // there before the interior is solved.
            std::memcpy(cv, cv + 3, 3 * sizeof(double));
            std::memcpy(cv + 3 * (n + 1), cv + 3 * n, 3 * sizeof(double));
            GK_SetInterpolationEndCondition(2, 0, nullptr, 3, cv_count, cv, kn1);
            rc = GK_SolveOpenCubicInterpolant(3, cv_count, kn1, cv);
        }
    }
    gk_free(block);
    if (rc != 0) {
        gk_free(cv1);
        gk_free(kn1);
        gk_free(cv2);
        gk_free(kn2);
        return rc;
    }
    // The CV and knot arrays pass to the output records here and must not be freed afterwards.
    // Until this point the outputs stay cleared, so an earlier failure needs no cleanup of them.
    GK_SetNurb(3, 0, 4, cv_count, cv1, kn1, pHelix);
    if (pHelix2) GK_SetNurb(3, 0, 4, cv_count, cv2, kn2, pHelix2);
    return 0;
}

}  // namespace
