// gi_vrb.cpp - the VRB settings words and their commands, and the radius
// laws of the variable-radius blends: the dialogue that collects radii
// along a curve and the C1 cubic (Hermite data converted to B-spline form)
// through them.
#include "gi/gi_vrb.h"

#include "gi/gi_util.h"
#include "gk/array.h"
#include "gk/gk_types.h"
#include "gk/gkmath.h"
#include "gk/interp.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

uint32_t GI_VrbModeWord = 0;
uint32_t GI_VrbDebugWord = 0;
int GI_VrbDefaultsPending = 1;

namespace {

// The yes/no questions of the mode, in the order asked.
struct VRBQUESTION {
    const char* text;
    uint32_t bit;
};

// One yes/no question offered with the bit's current value: its result;
// the bit follows the answer.
int AskVrbBit(const char* text, uint32_t bit)
{
    int yes = (GI_VrbModeWord & bit) ? 1 : 0;
    const int rc = GI_AskYesNo(text, 1, &yes);
    if (rc != 0) return rc;
    if (yes)
        GI_VrbModeWord |= bit;
    else
        GI_VrbModeWord &= ~bit;
    return 0;
}

}  // namespace

int GI_AskVrbMode()
{
    if (GI_VrbDefaultsPending) {
        GI_VrbModeWord = GI_VRB_MAKE_SURFACE | GI_VRB_EXTEND_RAILS | GI_VRB_TRIM_RAILS;
        GI_VrbDefaultsPending = 0;
    }
    double shape = GI_VrbModeWord & GI_VRB_SHAPE;
    // A cancelled number keeps the shape; the yes/no questions still follow.
    if (GI_GetNumber("VRB Mode: ", 1, 0, 1, 2, 0, 1, 1, &shape) == 0)
        GI_VrbModeWord = (GI_VrbModeWord & ~uint32_t(GI_VRB_SHAPE)) |
                         (uint32_t(int(shape)) & GI_VRB_SHAPE);
    const VRBQUESTION asked[] = {
        {"Make surface", GI_VRB_MAKE_SURFACE},
        {"Make rails", GI_VRB_MAKE_RAILS},
        {"Make shapes", GI_VRB_MAKE_SHAPES},
        {"Extend rails", GI_VRB_EXTEND_RAILS},
    };
    for (const VRBQUESTION& q : asked) {
        const int rc = AskVrbBit(q.text, q.bit);
        if (rc != 0) return rc;
    }
    // Extended rails reach the face's border, where they must be cut.
    if (GI_VrbModeWord & GI_VRB_EXTEND_RAILS) {
        GI_VrbModeWord |= GI_VRB_TRIM_RAILS;
    } else {
        const int rc = AskVrbBit("Trim rails", GI_VRB_TRIM_RAILS);
        if (rc != 0) return rc;
    }
    return AskVrbBit("Trim faces", GI_VRB_TRIM_FACES);
}

int vrbmode()
{
    GI_BeginAction();
    if (GI_AskVrbMode() != 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}

int vrbdebug()
{
    GI_BeginAction();
    GI_VrbDebugWord = 0;
    const VRBQUESTION asked[] = {
        {"Show tube A", GI_VRB_SHOW_TUBE_A},
        {"Show tube B", GI_VRB_SHOW_TUBE_B},
        {"Show rail A", GI_VRB_SHOW_RAIL_A},
        {"Show rail B", GI_VRB_SHOW_RAIL_B},
    };
    for (const VRBQUESTION& q : asked) {
        int yes = 1;
        if (GI_AskYesNo(q.text, 1, &yes) != 0) {
            GI_VrbDebugWord = 0;
            return GI_Cancel();
        }
        if (yes) GI_VrbDebugWord |= q.bit;
    }
    GI_EndAction();
    return 1;
}

// ------------------------------------------------------------ radius laws

int GI_CompareRadiusPoints(const void* a, const void* b)
{
    const double ta = static_cast<const GI_RADIUSPT*>(a)->t;
    const double tb = static_cast<const GI_RADIUSPT*>(b)->t;
    if (ta < tb) return -1;
    if (ta > tb) return 1;
    return 0;
}

namespace {

// The straight law from (t0, r0) to (t1, r1), or null.
KV_SPLINE* LinearLaw(const GI_RADIUSPT& a, const GI_RADIUSPT& b)
{
    KV_SPLINE* bez = kv_bez_new(1, 0, KV_BS_GENERAL, 1);
    double* pts[2];
    if (!bez || !kv_bez_points(bez, pts)) {
        if (bez) kv_bez_free(&bez);
        return nullptr;
    }
    pts[0][0] = a.r;
    pts[1][0] = b.r;
    *bez->node0->t = a.t;
    *bez->noden->t = b.t;
    return bez;
}

// Slope at inner point i: flat where the radius levels off or turns, else
// the central difference.
double InnerSlope(const GI_RADIUSPT* p, int i)
{
    const double r0 = p[i - 1].r, r = p[i].r, r1 = p[i + 1].r;
    if (r == r0 || r == r1) return 0;
    const bool between = (r0 < r && r < r1) || (r1 < r && r < r0);
    if (!between) return 0;
    double d = p[i + 1].t - p[i - 1].t;
    if (d < 0) d = 1;
    return (r1 - r0) / d;
}

// The C1 cubic through the points with the given slopes, or null.
KV_SPLINE* HermiteLaw(int n, const GI_RADIUSPT* p, const double* slope)
{
    const int count = 2 * n;
    double cv[2 * GI_VRB_LAW_POINTS];
    double knot[2 * GI_VRB_LAW_POINTS + 2];
    for (int i = 0; i < n; ++i) {
        cv[2 * i] = p[i].r;
        cv[2 * i + 1] = slope[i];
    }
    // Each parameter twice between one more at either end: t0 and t(n-1)
    // three times.
    int k = 0;
    knot[k++] = p[0].t;
    for (int i = 0; i < n; ++i) knot[k++] = p[i].t, knot[k++] = p[i].t;
    knot[k++] = p[n - 1].t;
    if (GK_HermiteToNurb(1, count, knot, cv) != 0) return nullptr;
    GK_NURB nurb{1, 0, 4, count, cv, knot};
    KV_SPLINE* bs = nullptr;
    if (GK_ConvertNurbToKV_SPLINE(&nurb, &bs) != 0) {
        if (bs) {
            KV_OB* ob = bs;
            kv_delete(&ob);
        }
        return nullptr;
    }
    // Equal end radii do not make the law a closed curve: a closed spline
    // answers its start's slope at its end.
    bs->form = 0;
    return bs;
}

}  // namespace

KV_SPLINE* GI_BuildRadiusLaw(int closed, int n, GI_RADIUSPT* p)
{
    if (!p || n < 2) return nullptr;
    if (n > GI_VRB_LAW_POINTS) {
        p[GI_VRB_LAW_POINTS - 1] = p[n - 1];
        n = GI_VRB_LAW_POINTS;
    }
    if (n == 2) return LinearLaw(p[0], p[1]);
    double slope[GI_VRB_LAW_POINTS];
    slope[0] = 2 * (p[1].r - p[0].r) / (p[1].t - p[0].t);
    slope[n - 1] = 2 * (p[n - 1].r - p[n - 2].r) / (p[n - 1].t - p[n - 2].t);
    if (closed) {
        // The law must meet itself smoothly where the curve closes.
        const bool same_sign = (slope[0] > 0 && slope[n - 1] > 0) || (slope[0] < 0 && slope[n - 1] < 0);
        const double s = same_sign ? (slope[0] + slope[n - 1]) / 2 : 0;
        slope[0] = slope[n - 1] = s;
    }
    for (int i = 1; i < n - 1; ++i) slope[i] = InnerSlope(p, i);
    KV_SPLINE* law = HermiteLaw(n, p, slope);
    return law ? law : LinearLaw(p[0], p[n - 1]);
}

int GI_AskRadiusAt(const char* prompt, KV_OB* curve, int pick, double* t, double* r)
{
    if (!curve || !t || !r) return -1;
    if (pick) {
        double at[3];
        const int rc = GI_GetPointOnObjectNoOpt("Point on edge  ", curve, t, at);
        if (rc != 0) return rc;
    }
    double base[3];
    if (kv_eval1_0(*t, curve, base) < 0) return -1;
    return GI_GetDistance(prompt, base, 1, 0, 0, 0, 0, *r > 0 ? 1 : 0, r);
}

int GI_AskRadiusLaw(KV_OB* curve, KV_SPLINE** law)
{
    if (!law) return -1;
    *law = nullptr;
    if (!curve) return -1;
    GI_HighlightObject(curve);
    double d[2], P0[3], P1[3];
    if (kv_domain(curve, d) != 0 || kv_eval1_0(d[0], curve, P0) < 0 ||
        kv_eval1_0(d[1], curve, P1) < 0)
        return -1;
    const int closed = GK_PointsWithinTolerance(3, P0, P1, 1e-12);
    GI_RADIUSPT pts[GI_VRB_ASKED_POINTS];
    int n = 0;
    double r = 0;
    int nonzero = 0;
    double t = d[0];
    int rc = GI_AskRadiusAt(closed ? "Start/End radius" : "Start radius", curve, 0, &t, &r);
    if (rc != 0) return rc;
    pts[n++] = {d[0], r};
    nonzero |= r > 0;
    GI_RADIUSPT end = {d[1], r};
    if (!closed) {
        t = d[1];
        rc = GI_AskRadiusAt("End radius", curve, 0, &t, &r);
        if (rc != 0) return rc;
        end.r = r;
        nonzero |= r > 0;
    }
    // The end point joins last: room for 29 between.
    while (n < GI_VRB_ASKED_POINTS - 1) {
        rc = GI_AskRadiusAt("Blend radius at this point", curve, 1, &t, &r);
        if (rc == 1) break;
        if (rc != 0) return rc;
        pts[n++] = {t, r};
        nonzero |= r > 0;
    }
    if (!nonzero) GI_Printf("At least one non-zero radius needed.");
    pts[n++] = end;
    GK_HeapSort(pts, n, sizeof pts[0], GI_CompareRadiusPoints);
    // Of equal parameters the last in sorted order survives.
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        if (i + 1 < n && pts[i + 1].t == pts[i].t) continue;
        pts[kept++] = pts[i];
    }
    KV_SPLINE* built = GI_BuildRadiusLaw(closed, kept, pts);
    if (!built) {
        GI_Printf("Unable to create a radius function.");
        return -1;
    }
    kv_bs_set_box(built);
    *law = built;
    return 0;
}
