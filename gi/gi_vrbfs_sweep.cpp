// gi_vrbfs_sweep.cpp - the variable-radius sweep: the two end sections
// carried along the rails' 3-D images, every station's cubic recomputed
// between the rail points by the VRB shape mode.
#include "gi/gi_vrbfs.h"

#include "gi/gi_vrb.h"
#include "gk/bez.h"
#include "gk/gk_alloc.h"
#include "gk/nurb.h"
#include "gk/nurb_ev.h"
#include "gk/sweep.h"
#include "gk/transfrm.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_crv_uv.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/topology/kv_access.h"
#include "view/giobjects.h"

#include <cmath>
#include <cstring>

namespace {

double Dot3Sw(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Cross3Sw(const double* a, const double* b, double* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The unit normal of srf at the point nearest P.
int NormalNearSw(KV_SURFACE* srf, const double* P, double* N)
{
    // The rail records hold only a 3-D curve, so the surface parameters are found again from the
    // point by a closest-point search.
    double uv[2];
    if (kv_srf_closest_param(srf, P, 0, uv) < 0) return -1;
    return kv_srf_normal(uv[0], uv[1], srf, 1, N) < 0 ? -1 : 0;
}

// The rail's 3-D image on the face as a GK record.  0, -1 for a failed
// image, or the conversion's code.
int RailImageSw(const GI_VRBSIDE* side, GK_NURB* out)
{
    // Cleared before the first return, because GI_VrbSweep frees both records whatever happens
    // here.
    std::memset(out, 0, sizeof *out);
    KV_SURFACE* srf = kv_face_srf(side->face);
    double d[2];
    if (!srf || !side->rail || kv_domain(side->rail, d) != 0) return -1;
    KV_SPLINE* image = nullptr;
    const int rc = kv_crv_to_srf_uv(side->rail, srf, d[0], nullptr, nullptr, d[1], nullptr, nullptr,
                                    0.001, 8, &image);
    // Stays -1 unless there is an image to convert; the temporary spline is deleted whether or not
    // the conversion works.
    int result = -1;
    if (rc == 0 && image) result = GK_ConvertKV_SPLINEToNurb(image, out);
    KV_OB* ob = image;
    if (ob) kv_delete(&ob);
    return result;
}

// The end angle of shape mode 2 at the rail's start or end: from the
// rail's tangent to the end direction about the face's normal there.
int EndAngleSw(const GK_NURB* rail, KV_SURFACE* srf, double t, int side, const double* point,
               const double* dir, double* angle)
{
    double P[3], T[3], N[3];
    // The side has to match the one GI_VrbSweepSection takes at this end, or the angle would be
    // measured from one tangent and later applied to another.
    if (GK_EvNurbUnitTangent(rail, 0, t, side, P, T) < 0) return -1;
    if (NormalNearSw(srf, point, N) != 0) return -1;
    *angle = GI_SignedAngle(T, dir, N);
    return 0;
}

// The tangent T turned by w about the axis N through P.
int TurnedSw(const double* N, const double* P, double w, const double* T, double* out)
{
    // Turning T by the angle EndAngleSw measured gives back the end direction when both are
    // perpendicular to N.
    GK_XFORM x;
    if (GK_GetRotationXform(N, P, std::sin(w), std::cos(w), x) != 0) return -1;
    return GK_Xform3DVector(x, T, out) != 0 ? -1 : 0;
}

}  // namespace

// The size comes from atan2 of the cross product's length and the dot product, the sign from the
// side of n the cross product lies on. With a = (1,0,0), b = (0,1,0) and n = (0,0,1) the result is
// pi/2; with n reversed it is -pi/2. A zero vector is left unscaled and gives 0.
double GI_SignedAngle(const double* a, const double* b, const double* n)
{
    double ua[3], ub[3];
    const double la = std::sqrt(Dot3Sw(a, a)), lb = std::sqrt(Dot3Sw(b, b));
    for (int i = 0; i < 3; ++i) {
        ua[i] = la > 0 ? a[i] / la : a[i];
        ub[i] = lb > 0 ? b[i] / lb : b[i];
    }
    double c[3];
    Cross3Sw(ua, ub, c);
    const double angle = std::atan2(std::sqrt(Dot3Sw(c, c)), Dot3Sw(ua, ub));
    return Dot3Sw(c, n) < 0 ? -angle : angle;
}

// Splits a into its part along u and the rest, so u must be a unit vector while a may have any
// nonzero length. For a = (1,1,0) and u = (1,0,0) both parts are 1 and the angle is pi/4.
double GI_AngleBetween(const double* a, const double* u)
{
    const double c = Dot3Sw(a, u);
    const double p[3] = {a[0] - c * u[0], a[1] - c * u[1], a[2] - c * u[2]};
    return std::atan2(std::sqrt(Dot3Sw(p, p)), c);
}

// Unit N x T, flipped if needed so that it does not point against the chord. N = (0,0,1) and T =
// (1,0,0) give (0,1,0), or (0,-1,0) for the chord (0,-2,0).
int GI_CrossDirection(const double* chord, const double* N, const double* T, double* out)
{
    double c[3];
    Cross3Sw(N, T, c);
    const double len = std::sqrt(Dot3Sw(c, c));
    // Written as a negation so that a NaN length fails too, as does N parallel to T.
    if (!(len > 0.0)) return -1;
    const double s = Dot3Sw(c, chord) < 0 ? -1.0 / len : 1.0 / len;
    for (int i = 0; i < 3; ++i) out[i] = s * c[i];
    return 0;
}

// The callback GK_2RailSweep gets: a and b are the parameters on the first and second rail, and
// station receives the cubic between those two rail points.
int GI_VrbSweepSection(void* data, double a, double b, GK_NURB* station)
{
    const GI_VRBSECTION* d = static_cast<const GI_VRBSECTION*>(data);
    if (!d || !station || !station->cv || station->dim != 3 || station->is_rat != 0 ||
        station->order != 4 || station->cv_count != 4)
        return -1;
    const double t[2] = {a, b};
    double P[2][3], T[2][3], N[2][3], dir[2][3];
    for (int i = 0; i < 2; ++i) {
        // At the end of the domain the tangent is taken from below, since nothing lies beyond;
        // elsewhere it is taken from above.
        const int side = t[i] >= d->domain[i][1] ? -1 : 1;
        if (GK_EvNurbUnitTangent(d->rail[i], 0, t[i], side, P[i], T[i]) < 0) return -1;
        if (NormalNearSw(d->srf[i], P[i], N[i]) != 0) return -1;
    }
    // Both ends use this one chord, from the first rail to the second, so in modes 0 and 1 it
    // orients both directions.
    const double s[3] = {P[1][0] - P[0][0], P[1][1] - P[0][1], P[1][2] - P[0][2]};
    for (int i = 0; i < 2; ++i) {
        int rc = -1;
        if (d->mode == 0) {
            rc = GI_ChordInPlane(s, N[i], dir[i]);
        } else if (d->mode == 1) {
            rc = GI_CrossDirection(s, N[i], T[i], dir[i]);
        } else if (d->mode == 2) {
            const double t0 = d->domain[i][0], t1 = d->domain[i][1];
            if (t1 > t0) {
                // Linear blend of the two end angles: over a domain of 0 to 4 with angles 0.2 and
                // 0.6, t = 1 gives (1 * 0.6 + 3 * 0.2) / 4 = 0.3.
                const double w =
                    ((t[i] - t0) * d->angle[i][1] + (t1 - t[i]) * d->angle[i][0]) / (t1 - t0);
                rc = TurnedSw(N[i], P[i], w, T[i], dir[i]);
            }
        }
        if (rc != 0) return -1;
    }
    // Built in a local array, so a station that fails keeps the control points it had.
    double cv[12];
    std::memcpy(cv, P[0], sizeof P[0]);
    std::memcpy(cv + 9, P[1], sizeof P[1]);
    if (GK_CubicBezierFromEndTangents(3, P[0], dir[0], P[1], dir[1], cv + 3, cv + 6) < 0) return -1;
    // A direction that did not evaluate to a number would poison the net.
    for (double c : cv)
        if (!std::isfinite(c)) return -1;
    std::memcpy(station->cv, cv, sizeof cv);
    // Drawing the section is a side output; a failed conversion here does not fail the station.
    if (GI_VrbModeWord & GI_VRB_MAKE_SHAPES) {
        KV_SPLINE* bs = nullptr;
        if (GK_ConvertNurbToKV_SPLINE(station, &bs) == 0 && bs) {
            KV_OB* ob = bs;
            GI_AddObjectAndDraw(&ob);
        }
    }
    return 0;
}

// Images both rails in 3-D, measures the end angles for mode 2, runs the two-rail sweep and
// converts its surface. Each step runs only while result is 0, and the cleanup at the end is
// shared.
int GI_VrbSweep(GI_VRBSIDE* a, GI_VRBSIDE* b, GK_NURB* shape1, GK_NURB* shape0, int mode,
                KV_SURFACE** surface)
{
    if (surface) *surface = nullptr;
    if (mode < 0 || mode > 2 || !shape1 || !shape0 || !shape1->cv || !shape0->cv || !shape1->knot ||
        shape1->cv_count != 4 || shape0->cv_count != 4)
        return -1;
    GI_VRBSIDE* sides[2] = {a, b};
    // Zeroed here, since a failure on the first rail leaves the second one unfilled when the
    // cleanup reaches it.
    GK_NURB rail[2] = {};
    GI_VRBSECTION data{};
    data.mode = mode;
    int result = 0;
    for (int i = 0; i < 2 && result == 0; ++i) {
        result = RailImageSw(sides[i], &rail[i]);
        data.srf[i] = kv_face_srf(sides[i]->face);
        // data points into the local rail array, so it is good only during this call.
        data.rail[i] = &rail[i];
        if (result == 0 && GK_GetNurbDomain(&rail[i], &data.domain[i][0], &data.domain[i][1]) != 0)
            result = -1;
    }
    if (result == 0 && mode == 2) {
        for (int i = 0; i < 2 && result == 0; ++i)
            for (int k = 0; k < 2 && result == 0; ++k)
                result =
                    EndAngleSw(&rail[i], data.srf[i], data.domain[i][k], k == 0 ? 1 : -1,
                               sides[i]->end_point[k], sides[i]->end_dir[k], &data.angle[i][k]);
    }
    GK_NURBSRF srf{};
    if (result == 0) {
        // shape0 belongs to the start of the rail domains and shape1 to their end, the reverse of
        // the argument order.
        double* cvs[2] = {shape0->cv, shape1->cv};
        double params[2][2] = {{data.domain[0][0], data.domain[0][1]},
                               {data.domain[1][0], data.domain[1][1]}};
        GK_SWEEP_INPUT in{};
        in.shape_count = 2;
        in.shape_is_rat = 0;
        in.shape_order = 4;
        in.shape_cv_count = 4;
        // One knot vector serves both sections; shape0's own knots are not read here.
        in.shape_knot = shape1->knot;
        in.shape_cv = cvs;
        // The sweep closes only if both rails do.
        in.is_closed = GK_IsNurbClosed(&rail[0]) > 0 && GK_IsNurbClosed(&rail[1]) > 0;
        in.tolerance = a->tol;
        in.apRail[0] = &rail[0];
        in.apRail[1] = &rail[1];
        in.aRailParameter[0] = params[0];
        in.aRailParameter[1] = params[1];
        if (GK_2RailSweep(&in, &data, GI_VrbSweepSection, &srf) != GK_SUCCESS) result = -1;
    }
    if (result == 0 && surface) result = GK_ConvertNurbSrfToKV_SURFACE(&srf, surface);
    gk_free(srf.cv);
    gk_free(srf.knot[0]);
    gk_free(srf.knot[1]);
    for (GK_NURB& r : rail) GI_FreeShape(&r);
    return result;
}
