// gi_blendc.cpp - blndc, cbf and cxfillet.
#include "gi/gi_blendc.h"

#include "core/remembered.h"
#include "gi/gi_util.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_crv_offset.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/fit/kv_fit_eval.h"
#include "gk/bez.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_query.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cmath>
#include <initializer_list>
#include <iterator>

namespace {

// Three interactive commands that build curves from picks and add them to the document: blends
// between two picked ends, tangent curves between two points on faces, and the two arcs of a
// fillet between coplanar curves. A command collects and checks its input first, then works out
// control points or arc points, and adds the results at the end. Curves built before a later one
// fails are deleted, so a cancelled construction adds nothing. The fillet radius is the one value
// kept between runs; the rest lives in local arrays.
constexpr unsigned kBlendPlanarFilter = 0x4;
// Newton steps from the fillet's own parameters to the tangent points.
constexpr int kBlendRefineSteps = 20;

// Remembered for the rest of the run.
double CxfilletRadius = 1.0;
const RememberedAnswers kBlendcRemembered(CxfilletRadius);

double DotBlend(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Normalises v in place. False leaves v untouched; the negated test catches a NaN length as well
// as zero, so the callers can cancel instead of dividing.
bool UnitBlend(double* v)
{
    const double n = std::sqrt(DotBlend(v, v));
    if (!(n > 0)) return false;
    for (int k = 0; k < 3; ++k) v[k] /= n;
    return true;
}

bool IsCurveBlend(KV_OB* ob)
{
    const int t = kv_type(ob);
    return t == KV_CURVE_ID || t == KV_SPLINE_ID;
}

// A one-span Bezier of the control points wrapped as a curve; null on
// failure.
KV_OB* BezierBlend(int order, const double* cv)
{
    KV_SPLINE* bs = nullptr;
    if (GK_ConvertBezierToKV_SPLINE(3, 0, order, cv, &bs) != 0 || !bs) return nullptr;
    KV_CURVE* c = kv_crv_from_bs(bs);
    // Until the wrap succeeds the spline still belongs to this function, so it is deleted here on
    // failure.
    if (!c) {
        KV_OB* ob = bs;
        kv_delete(&ob);
    }
    return c;
}

// Null entries are skipped, so a partly filled array can be passed whole.
void DropAllBlend(int n, KV_OB** obs)
{
    for (int i = 0; i < n; ++i)
        if (obs[i]) kv_delete(&obs[i]);
}

// Adds one curve or several: 1 done, 0 cancelled.
int AddBlend(int n, KV_OB** obs)
{
    // Reached with n 0 when blndc could not make its straight line.
    if (n == 0) return GI_Cancel();
    const int rc = n == 1 ? GI_AddObjectAndDraw(&obs[0]) : GI_AddObjectArray(&n, obs);
    if (rc != 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}

// A copy of a curve or spline as a curve (for kv_crvs_coplanar); null for
// other kinds.
KV_CURVE* CurveCopyBlend(KV_OB* ob)
{
    KV_OB* copy = ob ? kv_copy(ob) : nullptr;
    if (!copy) return nullptr;
    if (kv_type(copy) == KV_CURVE_ID) return static_cast<KV_CURVE*>(copy);
    // If the spline cannot be wrapped, control falls through to the delete below, so the copy is
    // not left behind.
    if (kv_type(copy) == KV_SPLINE_ID)
        if (KV_CURVE* c = kv_crv_from_bs(static_cast<KV_SPLINE*>(copy))) return c;
    kv_delete(&copy);
    return nullptr;
}

// One end of blndc: its point and, unless *has is false, the directions
// F and B (B already turned back along the curve).  0, or -1 to cancel.
int BlendEnd(int i, const double* base, double* P, double* F, double* B, bool* has)
{
    KV_OB* ob = nullptr;
    double prm[2] = {0, 0};
    if (GI_GetPoint(i ? "End point" : "Start point", base, 0, P, &ob, prm) != 0) return -1;
    *has = false;
    if (ob && IsCurveBlend(ob)) {
        // The tangent is evaluated from both sides of the parameter, so at a kink F and B follow
        // different pieces of the curve. P is overwritten with the evaluated point.
        if (kv_eval1_tan_curv(prm[0], ob, 1, P, F, nullptr) < 0 ||
            kv_eval1_tan_curv(prm[0], ob, -1, nullptr, B, nullptr) < 0)
            return -1;
        *has = true;
    } else if (ob && kv_type(ob) == KV_FACE_ID) {
        // The normal would be the direction input's reference, which it
        // does not use.
        double Q[3], N[3];
        // If the normal fails or no direction is given here, *has stays false and the general
        // prompt below asks once more.
        if (kv_srf_pt_normal(prm[0], prm[1], ob, 1, Q, N) >= 0 && GI_GetDirection(P, -1, F) == 0) {
            for (int k = 0; k < 3; ++k) B[k] = F[k];
            *has = true;
        }
    }
    if (!*has) {
        const int rc = GI_GetDirection(P, -1, F);
        // Declining a direction is a valid answer: F and B are left unset, so the caller must test
        // *has before reading them.
        if (rc == 1) return 0;
        if (rc != 0) return -1;
        for (int k = 0; k < 3; ++k) B[k] = F[k];
        *has = true;
    }
    // F and B now point opposite ways unless the curve has a kink here, which gives blndc its two
    // choices at this end.
    for (int k = 0; k < 3; ++k) B[k] = -B[k];
    return 0;
}

}  // namespace

// Places the middle control point of a quadratic on the ray from P along T, which must be unit
// length. Returns 1 with M at P when the two points coincide, otherwise 0.
int GI_QuadMiddlePoint(const double* P, const double* T, const double* Q, double* M)
{
    double d[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
    const double L = std::sqrt(DotBlend(d, d));
    if (L == 0) {
        for (int k = 0; k < 3; ++k) M[k] = P[k];
        return 1;
    }
    const double c = DotBlend(d, T) / L;
    // With c the cosine between chord and T, 0.5 * L / c puts M equally far from P and Q. For L 10
    // and c 0.8, k is 6.25. From 60 degrees on, k stays at L, which stops it growing without bound
    // or turning negative; both branches give 10 at c 0.5, so there is no jump.
    const double k = c > 0.5 ? 0.5 * L / c : L;
    for (int j = 0; j < 3; ++j) M[j] = P[j] + k * T[j];
    return 0;
}

int blndc()
{
    GI_BeginAction();
    double P[2][3], F[2][3], B[2][3];
    bool has[2] = {false, false};
    for (int i = 0; i < 2; ++i)
        if (BlendEnd(i, i ? P[0] : nullptr, P[i], F[i], B[i], &has[i]) != 0) return GI_Cancel();
    KV_OB* made[4] = {nullptr, nullptr, nullptr, nullptr};
    int n = 0;
    // With no direction at either end there is nothing to be tangent to, so a straight line is the
    // whole result.
    if (!has[0] && !has[1]) {
        made[n] = kv_crv_line(P[0], P[1], 3);
        if (made[n]) ++n;
        return AddBlend(n, made);
    }
    const double* dirs[2][2] = {{F[0], B[0]}, {F[1], B[1]}};
    // An end without directions gets a single pass and its dirs entries are never read. Two
    // directed ends give 2 x 2 = 4 cubics, one directed end gives 2 quadratics.
    const int passes[2] = {has[0] ? 2 : 1, has[1] ? 2 : 1};
    for (int a = 0; a < passes[0]; ++a) {
        for (int b = 0; b < passes[1]; ++b) {
            double cv[12];
            int order;
            if (has[0] && has[1]) {
                order = 4;
                for (int k = 0; k < 3; ++k) cv[k] = P[0][k], cv[9 + k] = P[1][k];
                kv_set_cub_bez_2pt_tan(3, P[0], dirs[0][a], P[1], dirs[1][b], cv + 3, cv + 6);
            } else {
                order = 3;
                for (int k = 0; k < 3; ++k) cv[k] = P[0][k], cv[6 + k] = P[1][k];
                // The middle point is built from the directed end, whichever that is; the control
                // points still run from the first pick to the second.
                if (has[0])
                    GI_QuadMiddlePoint(P[0], dirs[0][a], P[1], cv + 3);
                else
                    GI_QuadMiddlePoint(P[1], dirs[1][b], P[0], cv + 3);
            }
            KV_OB* c = BezierBlend(order, cv);
            if (!c) {
                DropAllBlend(n, made);
                return GI_Cancel();
            }
            made[n++] = c;
        }
    }
    return AddBlend(n, made);
}

int cbf()
{
    GI_BeginAction();
    double P[2][3], N[2][3], T[2][3];
    for (int i = 0; i < 2; ++i) {
        KV_OB* face = nullptr;
        double uv[2];
        if (GI_PickPointOnFace(nullptr, 0, P[i], &face, uv) != 0 || !face ||
            kv_srf_normal(uv[0], uv[1], face, 1, N[i]) < 0)
            return GI_Cancel();
    }
    const double d[3] = {P[1][0] - P[0][0], P[1][1] - P[0][1], P[1][2] - P[0][2]};
    for (int i = 0; i < 2; ++i) {
        const double dn = DotBlend(d, N[i]);
        // Removes the chord's component along the unit normal, leaving its direction in the
        // tangent plane. A chord (3, 0, 4) with normal (0, 0, 1) gives (3, 0, 0), then (1, 0, 0)
        // once normalised.
        for (int k = 0; k < 3; ++k) T[i][k] = d[k] - dn * N[i][k];
        // Fails when the two points coincide or the chord runs straight along the normal, since no
        // tangent direction is left.
        if (!UnitBlend(T[i])) return GI_Cancel();
    }
    // Sign pairs for the tangents at the first and second point, covering the four combinations
    // once each.
    static const double kSigns[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    KV_OB* made[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int c = 0; c < 4; ++c) {
        double t0[3], t1[3], cv[12];
        for (int k = 0; k < 3; ++k) {
            t0[k] = kSigns[c][0] * T[0][k];
            t1[k] = kSigns[c][1] * T[1][k];
            cv[k] = P[0][k];
            cv[9 + k] = P[1][k];
        }
        if (GK_CubicBezierFromEndTangents(3, P[0], t0, P[1], t1, cv + 3, cv + 6) != 0 ||
            !(made[c] = BezierBlend(4, cv))) {
            // Entries not reached yet are still null, so passing all four is correct at whichever
            // curve the failure occurs.
            DropAllBlend(4, made);
            return GI_Cancel();
        }
    }
    int n = 4;
    if (GI_AddObjectArray(&n, made) != 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}

int cxfillet()
{
    GI_BeginAction();
    KV_OB* curves[2] = {nullptr, nullptr};
    double picks[2][3];
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoCurve;
    go.subfilter = (int)kBlendPlanarFilter;
    go.min = go.max = 2;
    go.objects = curves;
    go.pickpoints = picks;
    if (GetObjArray(&go) != 0 || go.count != 2) return GI_Cancel();
    double N[3];
    // The coplanarity test takes curves, not splines, so it runs on temporary copies. They are
    // deleted straight after, and the fillet works on the picked objects with the normal N found
    // here.
    KV_CURVE* a = CurveCopyBlend(curves[0]);
    KV_CURVE* b = CurveCopyBlend(curves[1]);
    const int coplanar = a && b ? kv_crvs_coplanar(a, b, N) : 0;
    for (KV_CURVE* c : {a, b}) {
        KV_OB* ob = c;
        if (ob) kv_delete(&ob);
    }
    if (coplanar != 1) {
        GI_Printf("Curves are not coplanar.\n");
        return GI_Cancel();
    }
    double r = CxfilletRadius;
    const int asked = GI_GetDistance("Radius", nullptr, 1, 0.0, 0, 0.0, 1, 1, &r);
    // Highlights are cleared before the answer is tested, so a cancel does not leave them on.
    GI_UnhighlightObject(curves[0]);
    GI_UnhighlightObject(curves[1]);
    if (asked != 0) return GI_Cancel();
    // Stored only after the prompt is accepted, so a cancelled one keeps the previous radius.
    CxfilletRadius = r;
    double O[3], t[2], Pt[2][3];
    if (kv_fillet_crv_crv(curves[0], curves[1], N, r, picks[0], picks[1], O, &t[0], &t[1]) != 0)
        return GI_Cancel();
    // The fillet circle touches a curve where that curve comes closest to the centre O, so the
    // search for the nearest point, started from the fillet's parameter, sharpens the tangent
    // point.
    for (int i = 0; i < 2; ++i)
        if (kv_crv_closest_param(curves[i], O, kBlendRefineSteps, &t[i]) != 0 ||
            kv_eval1_0(t[i], curves[i], Pt[i]) < 0)
            return GI_Cancel();
    double W[3];
    // From the centre towards the middle of the chord between the tangent points, which is the
    // direction of the shorter arc's middle.
    for (int k = 0; k < 3; ++k) W[k] = 0.5 * (Pt[0][k] + Pt[1][k]) - O[k];
    // Relative to the radius: an absolute bound mistakes the middle of a
    // small fillet for a diameter's.
    if (std::sqrt(DotBlend(W, W)) < 0.01 * r) {
        // With the tangent points nearly opposite, the chord's middle falls on the centre and
        // gives no direction. N x v, perpendicular to the diameter within the curves' plane, is
        // used instead.
        const double v[3] = {Pt[1][0] - O[0], Pt[1][1] - O[1], Pt[1][2] - O[2]};
        W[0] = N[1] * v[2] - N[2] * v[1];
        W[1] = N[2] * v[0] - N[0] * v[2];
        W[2] = N[0] * v[1] - N[1] * v[0];
    }
    if (!UnitBlend(W)) return GI_Cancel();
    double M[2][3];
    for (int k = 0; k < 3; ++k) {
        // The two middles lie on opposite sides of the circle, so the arcs through them complete
        // it. With O at the origin, r 5 and tangent points (5, 0) and (0, 5), they are about
        // (3.54, 3.54) and (-3.54, -3.54).
        M[0][k] = O[k] + r * W[k];
        M[1][k] = O[k] - r * W[k];
    }
    KV_OB* arcs[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        int status = 0;
        arcs[i] = kv_crv_arc_3pt(Pt[0], M[i], Pt[1], 3, &status);
        if (!arcs[i]) {
            DropAllBlend(2, arcs);
            return GI_Cancel();
        }
    }
    GI_NotifyPick(curves[0], picks[0]);
    GI_NotifyPick(curves[1], picks[1]);
    int n = 2;
    if (GI_AddObjectArray(&n, arcs) != 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}
