// ttrcmd.cpp - CircleTTR and ArcTTR.
//
// The centre comes from kv_fillet_crv_crv (the crossing of the two curves'
// offsets by r nearest the picks); the tangency points are the curves'
// points nearest the centre, searched locally from the offsets' crossing
// parameters; the circle or its two arcs pass through them and the middle
// point between them.
#include "commands/ttrcmd.h"

#include "core/console.h"
#include "document/kvobject.h"
#include "document/object.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_crv_offset.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_query.h"
#include "view/getobj.h"
#include "view/giprompts.h"
#include "view/viewport.h"

#include <cmath>

double CircleTTRRadius = 1.0;
double ArcTTRRadius = 1.0;

void InitTtrSettings()
{
    CircleTTRRadius = 1.0;
    ArcTTRRadius = 1.0;
}

namespace {

// Iterations of the local search for a tangency point.
constexpr int kTtrLocalSearch = 20;
// The midpoint of the tangency points closer to the centre than this part
// of the radius counts as the centre: the points are nearly opposite.
constexpr double kTtrOppositeRatio = 0.01;

int TtrFinish(int result)
{
    UnhighlightAllObjects();
    UpdateViewports();
    return result;
}

// The circle of this command: the tangency points, the middle direction,
// the centre and the radius.  1, or 0 after the command's end was made
// (cancel or failure).
struct TTRCIRCLE {
    double T1[3], T2[3], u[3], c[3], r;
};

int TtrCircle(double* radius, TTRCIRCLE* out)
{
    KV_OB* curves[2] = {nullptr, nullptr};
    double picks[2][3];
    static const char* const kPrompts[2] = {"First curve", "Second curve"};
    for (int i = 0; i < 2; ++i) {
        GETOBJ go;
        InitGetObj(&go);
        go.prompt = kPrompts[i];
        go.typefilter = kGoCurve;
        if (GetObj(&go) != 0 || !go.object || kv_type(go.object) != KV_CURVE_ID)
            return TtrFinish(0);
        curves[i] = go.object;
        for (int k = 0; k < 3; ++k) picks[i][k] = go.pickpoint[k];
    }
    double n[3];
    if (kv_crvs_coplanar(static_cast<KV_CURVE*>(curves[0]), static_cast<KV_CURVE*>(curves[1]), n) !=
        1) {
        ConsolePrintf("Curves are not coplanar.\n");
        return TtrFinish(0);
    }
    // At least 0 (a zero radius makes no circle but is kept as the answer);
    // the stored radius is offered unless it is 0.
    double r = *radius;
    const int asked = GI_GetDistance("Radius", nullptr, 1, 0.0, 0, 0.0, 0, r != 0.0 ? 1 : 0, &r);
    UnhighlightAllObjects();
    if (asked != 0) return TtrFinish(0);
    *radius = r;
    // No circle of radius 0; the offsets would read 0 as "through the
    // other pick" and give a centre off both curves.
    if (!(r > 0.0)) return TtrFinish(0);
    double t[2];
    if (kv_fillet_crv_crv(curves[0], curves[1], n, r, picks[0], picks[1], out->c, &t[0], &t[1]) !=
        0)
        return TtrFinish(0);
    double* T[2] = {out->T1, out->T2};
    for (int i = 0; i < 2; ++i)
        if (kv_crv_closest_param(curves[i], out->c, kTtrLocalSearch, &t[i]) < 0 ||
            kv_eval1_0(t[i], curves[i], T[i]) < 0)
            return TtrFinish(0);
    out->r = r;
    if (!TtrMiddleDirection(out->T1, out->T2, out->c, n, r, out->u)) return TtrFinish(0);
    return 1;
}

// c + s r u.
void TtrPointOnCircle(const TTRCIRCLE& tc, double s, double* P)
{
    for (int k = 0; k < 3; ++k) P[k] = tc.c[k] + s * tc.r * tc.u[k];
}

}  // namespace

int TtrMiddleDirection(const double* T1, const double* T2, const double* c, const double* n,
                       double r, double* u)
{
    double len = 0.0;
    for (int k = 0; k < 3; ++k) {
        u[k] = 0.5 * (T1[k] + T2[k]) - c[k];
        len += u[k] * u[k];
    }
    // Relative to the radius: with an absolute bound every small circle
    // would count as having opposite tangency points, and both arcs would
    // come out the long one.
    if (std::sqrt(len) < kTtrOppositeRatio * r) {
        const double v[3] = {T2[0] - c[0], T2[1] - c[1], T2[2] - c[2]};
        u[0] = n[1] * v[2] - n[2] * v[1];
        u[1] = n[2] * v[0] - n[0] * v[2];
        u[2] = n[0] * v[1] - n[1] * v[0];
    }
    len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    if (!(len > 0.0) || !std::isfinite(len)) return 0;
    for (int k = 0; k < 3; ++k) u[k] /= len;
    return 1;
}

int CircleTTRCommand()
{
    TTRCIRCLE tc;
    if (!TtrCircle(&CircleTTRRadius, &tc)) return 0;
    double M[3];
    TtrPointOnCircle(tc, 1.0, M);
    int status = 0;
    KV_CURVE* circle = kv_crv_circle_3pt(tc.T1, M, tc.T2, 3, &status);
    return TtrFinish(circle && AddKvObject(circle) ? 1 : 0);
}

int ArcTTRCommand()
{
    TTRCIRCLE tc;
    if (!TtrCircle(&ArcTTRRadius, &tc)) return 0;
    KV_OB* arcs[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        double M[3];
        TtrPointOnCircle(tc, i == 0 ? 1.0 : -1.0, M);
        int status = 0;
        arcs[i] = kv_crv_arc_3pt(tc.T1, M, tc.T2, 3, &status);
        if (!arcs[i]) {
            if (arcs[0]) kv_delete(&arcs[0]);
            return TtrFinish(0);
        }
    }
    // Both wrapped before either enters the document: the circle is added
    // whole or not at all.
    HEADER* h[2] = {NewKvObject(arcs[0]), nullptr};
    if (!h[0]) {
        kv_delete(&arcs[1]);
        return TtrFinish(0);
    }
    if (!(h[1] = NewKvObject(arcs[1]))) {
        FreeObject(h[0]);
        return TtrFinish(0);
    }
    for (HEADER* one : h) {
        CreateHeader(one);
        RegenObject(one);
        PaintObject(one);
    }
    return TtrFinish(1);
}
