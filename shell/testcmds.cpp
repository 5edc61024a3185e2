// testcmds.cpp - the developers' commands; see testcmds.h.
#include "shell/testcmds.h"

#include "core/command.h"
#include "core/console.h"
#include "core/frames.h"
#include "core/globals.h"
#include "core/interrupt.h"
#include "core/vecmath.h"
#include "document/bezlist.h"
#include "document/kvanalysis.h"
#include "document/kvobject.h"
#include "document/kvpoints.h"
#include "document/kvutil.h"
#include "document/object.h"
#include "gi/gi_util.h"
#include "gk/fitter.h"
#include "gk/gkmath.h"
#include "gk/nurb.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_stream.h"
#include "kv/object/curve/kv_closest.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getobj.h"
#include "view/getpoint.h"
#include "view/giobjects.h"
#include "view/lineinput.h"
#include "view/navigate.h"
#include "view/viewport.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Runs the developers' console commands, which try out picking, dynamic drawing, curve fitting and
// the kernel object checks. An interactive command fills a GETPOINT or GETOBJ request; where it
// sets a tracking callback, that callback works out geometry at the tracked point, and two of the
// three pass a record and a draw function to DynamicDraw. A failed pick or failed geometry makes
// such a command return 0. The commands that walk the document through ForEachKvObject return 1
// even when single objects fail.
constexpr double kPi = 3.14159265358979323846;

// The document's kernel objects in list order (newest first).
template <class F> void ForEachKvObject(F f)
{
    const int kvclass = KvObjectClassIndex();
    // The next link is read after f returns, so f must not delete the object it is handed.
    for (HEADER* h = FirstHeader; h; h = h->next) {
        if (h->class_index != kvclass) continue;
        KV_OB* ob = GetObjectKvObject(h);
        if (ob) f(h, ob);
    }
}

// ---------------------------------------------------------------------------
// TestZClip: the depth of the tracked point is the clip distance.

void ZClipTrack(GETPOINT* request)
{
    VIEWPORT* vp = request->viewport;
    if (!vp) return;
    vp->clipdist = PlaneEqnValue(request->point, &vp->PZ);
    RegenViewport(vp);
}

// ---------------------------------------------------------------------------
// TestFrame: the face's tangent frame at the tracked point.

struct FRAMEDRAW {
    // Each axis is one segment, start point then end point, as DrawLine takes it.
    double sx[6];
    double sy[6];
};

void DrawWithPen(VIEWPORT* vp, const double* segment, COLORREF color)
{
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ old = SelectObject(vp->hdc, pen);
    DrawLine(vp, segment, 2);
    // The old pen goes back first, because GDI must not delete a pen that is still selected into a
    // device context.
    SelectObject(vp->hdc, old);
    DeleteObject(pen);
}

int DrawFrameAxes(VIEWPORT* vp, void* data)
{
    // Tested before a pen exists, so an interrupted draw has nothing to release.
    if (MouseInterrupt()) return 0;
    const auto* f = static_cast<const FRAMEDRAW*>(data);
    DrawWithPen(vp, f->sx, RGB(255, 0, 0));
    DrawWithPen(vp, f->sy, RGB(0, 255, 0));
    return 1;
}

void FrameTrack(GETPOINT* request)
{
    double n[3];
    if (kv_srf_normal(request->faceu, request->facev, static_cast<KV_OB*>(request->object), 1, n) <
        0) {
        // Without a normal there is no frame here, so the one drawn for an earlier point is
        // removed.
        EraseDynamicDraw();
        return;
    }
    CPLANE frame;
    for (int k = 0; k < 3; ++k) frame.origin[k] = request->point[k];
    CplaneAxesFromNormal(n, frame.xaxis, frame.yaxis);
    FRAMEDRAW f;
    CplaneAxisSegments(&frame, f.sx, f.sy, nullptr);
    DynamicDraw(request->viewport, DrawFrameAxes, &f);
}

// ---------------------------------------------------------------------------
// CurvaSrf: the normal curvature across the snapped edge curve.

struct CURVADRAW {
    double P[3];
    double PD[6];  // P to P + D
    double PK[6];  // P to P + k
    CIRCLEREC circle;
};

int DrawCurva(VIEWPORT* vp, void* data)
{
    auto* c = static_cast<CURVADRAW*>(data);
    DrawLine(vp, c->PD, 2);
    DrawLine(vp, c->PK, 2);
    DrawCircle(vp, &c->circle, 2);
    return 1;
}

bool Unit(const double* v, double* out)
{
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Written as a negated test so that a NaN length is refused along with zero; out is then left
    // untouched.
    if (!(len > 0)) return false;
    for (int k = 0; k < 3; ++k) out[k] = v[k] / len;
    return true;
}

void Cross(const double* a, const double* b, double* out)
{
    // The inputs are still read after out[0] is written, so out must not be the same array as a or
    // b.
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The circle of normal curvature of the face's surface at the point,
// across the edge curve through it: 1 with the drawing record filled.
int CurvaAcross(KV_OB* curve, const double* point, CURVADRAW* out)
{
    if (!curve || kv_type(curve) != KV_CURVE_ID) return 0;
    // Climbs from curve to edge to loop to face; a curve without owners ends as a null face and is
    // refused below.
    KV_OB* edge = kv_owner(curve);
    KV_OB* loop = edge ? kv_owner(edge) : nullptr;
    KV_OB* face = loop ? kv_owner(loop) : nullptr;
    if (!face || kv_type(face) != KV_FACE_ID) return 0;
    KV_SURFACE* srf = reinterpret_cast<KV_FACE*>(face)->srf;
    if (!srf) return 0;
    double uv[2], N[3], t, C[3], T[3];
    if (kv_srf_closest_param(srf, point, 0, uv) < 0) return 0;
    if (kv_srf_normal(uv[0], uv[1], srf, 1, N) < 0) return 0;
    if (kv_crv_closest_param(curve, point, 0, &t) < 0) return 0;
    if (kv_eval1_tan(t, curve, C, T) < 0) return 0;
    double TN[3], D[3], DN[3], check[3];
    Cross(T, N, TN);
    if (!Unit(TN, D)) return 0;
    // D is now N x T: a unit vector in the tangent plane, square to the edge. With T = (1,0,0) and
    // N = (0,0,1), T x N is (0,-1,0) and D becomes (0,1,0).
    for (double& x : D) x = -x;
    Cross(D, N, DN);
    // Only the success of this call matters: it fails when D and N are parallel and span no plane
    // for the circle. The vector itself is not used.
    if (!Unit(DN, check)) return 0;
    double P[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3], K[3];
    if (kv_eval2_2(uv[0], uv[1], srf, P, Su, Sv, Suu, Suv, Svv) < 0) return 0;
    if (GK_EvNormalCurvature(Su, Sv, Suu, Suv, Svv, N, D, K) < 0) return 0;
    if (!GetCurvatureCircle(P, D, K, &out->circle)) return 0;
    for (int k = 0; k < 3; ++k) {
        out->P[k] = out->PD[k] = out->PK[k] = P[k];
        out->PD[3 + k] = P[k] + D[k];
        // D has length 1 but K has the length of the curvature: straight across a cylinder of
        // radius 4 this segment is 0.25 long, while the circle has radius 4.
        out->PK[3 + k] = P[k] + K[k];
    }
    return 1;
}

}  // namespace

int CurvaSrfCircle(KV_OB* curve, const double* point, CIRCLEREC* circle)
{
    CURVADRAW c;
    // The caller's circle is written only after success.
    if (!CurvaAcross(curve, point, &c)) return 0;
    *circle = c.circle;
    return 1;
}

namespace {

void CurvaTrack(GETPOINT* request)
{
    CURVADRAW c;
    // The snapped object may be null or something other than a curve; CurvaAcross turns both away,
    // so no test is needed here.
    if (CurvaAcross(static_cast<KV_OB*>(request->object), request->point, &c))
        DynamicDraw(request->viewport, DrawCurva, &c);
}

}  // namespace

int BreakCommand()
{
    DebuggerBreak();
    return 1;
}

int DebugCommand()
{
    DebugState = !DebugState;
    ConsolePrintf("Debug state = %d\n", DebugState);
    return 1;
}

int TestMaxSpeedCommand()
{
    VIEWPORT* vp = ActiveViewport;
    if (!vp) return 0;
    const uint32_t start = ElapsedMilliseconds();
    for (int i = 0; i < 100; ++i) {
        // Turns the view before each regeneration; the viewport keeps the view that the hundredth
        // turn leaves.
        RotateKey(vp, VK_RIGHT);
        RegenViewport(vp);
    }
    // The total is printed, not the time of one pass: 2500 ms shows as 2.50, or 25 ms for each
    // regeneration.
    ConsolePrintf("Time to regen viewport 100 times = %.2lf seconds\n",
                  (ElapsedMilliseconds() - start) / 1000.0);
    return 1;
}

int TestZClipCommand()
{
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.dyndraw = ZClipTrack;
    if (GetPoint(&gp) != 0) return 0;
    // Applies the accepted point itself, so the final clip distance does not depend on where
    // tracking last ran.
    ZClipTrack(&gp);
    return 1;
}

int TestFrameCommand()
{
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoFace;
    if (GetObj(&go) != 0) return 0;
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.mode = kGpObject;
    // FrameTrack evaluates the normal on this object at the request's face parameters, so it has
    // to be the picked face.
    gp.object = go.object;
    gp.dyndraw = FrameTrack;
    const int rc = GetPoint(&gp);
    // The clean-up runs before rc is judged, so a cancelled pick leaves no axes or highlight
    // behind either.
    EraseDynamicDraw();
    UnhighlightAllObjects();
    UpdateViewports();
    return rc == 0 ? 1 : 0;
}

int AngleCommand()
{
    double a[6], b[6];
    if (!GetLine(a, "Beginning of line 1", "End of line 1")) return 0;
    if (!GetLine(b, "Beginning of line 2", "End of line 2")) return 0;
    double d1[3], d2[3];
    for (int k = 0; k < 3; ++k) {
        d1[k] = a[3 + k] - a[k];
        d2[k] = b[3 + k] - b[k];
    }
    if (IsZeroVector(d1) || IsZeroVector(d2)) return 0;
    double u1[3], u2[3];
    if (!Unit(d1, u1) || !Unit(d2, u2)) return 0;
    // Rounding can push the dot product of unit vectors just past 1, where acos gives NaN; the
    // clamp prevents that. Direction counts: (1,0,0) against (1,1,0) prints 45, and with one line
    // drawn the other way 135.
    ConsolePrintf("Angle is %g\n", std::acos(DotClamped(u1, u2)) * 180.0 / kPi);
    return 1;
}

int TestRefitCommand()
{
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoCurve;
    if (GetObj(&go) != 0) return 0;
    KV_OB* picked = go.object;
    UnhighlightAllObjects();
    // Both start zeroed because FreeNurb is called on them at the end even when the conversion or
    // the fit was never reached.
    GK_NURB nurb = {}, fit = {};
    KV_CURVE* fitted = nullptr;
    double t0 = 0, t1 = 0;
    // Each step needs the result of the one before, and their success tests differ: nonzero,
    // exactly 0, then 0 or more.
    if (kv_type(picked) == KV_CURVE_ID && KvCurveToNurb(&nurb, reinterpret_cast<KV_CURVE*>(picked)) &&
        GK_GetNurbDomain(&nurb, &t0, &t1) == 0 &&
        GK_RefitNurbSegment(&nurb, t0, t1, 0.05, -1.0, 0, &fit) >= 0)
        fitted = NurbToKvCurve(&fit);
    int done = 0;
    if (!fitted) {
        ConsolePrintf("Unable to fit to that curve.\n");
    } else if (GI_AddObject(fitted) == 0) {
        // The picked curve goes only once its replacement is in.
        CopyKvPointsMode(picked, fitted);
        // Must follow CopyKvPointsMode, which still takes the picked curve as its source.
        // Redrawing is left to the full repaint below.
        GI_DeleteObjectNoRedraw(&picked);
        done = 1;
    }
    FreeNurb(&nurb);
    FreeNurb(&fit);
    RepaintAllViewportBuffers();
    UpdateViewports();
    return done;
}

int PcrvlenCommand()
{
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoEdge;
    if (GetObj(&go) != 0 || !go.object || kv_type(go.object) != KV_TEDGE_ID) return 0;
    KV_CURVE* pcurve = reinterpret_cast<KV_TEDGE*>(go.object)->pedge;
    double d[2];
    if (!pcurve || kv_domain(pcurve, d) != 0) return 0;
    // This is the width of the parameter interval, not a length in space: a domain from 2 to 5
    // prints 3.
    ConsolePrintf("domain width = %g\n", d[1] - d[0]);
    return 1;
}

int CurvaSrfCommand()
{
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.osnap = 6;  // near
    gp.dyndraw = CurvaTrack;
    const int rc = GetPoint(&gp);
    EraseDynamicDraw();
    return rc == 0 ? 1 : 0;
}

int SelectBadObjectsCommand()
{
    ForEachKvObject([](HEADER* h, KV_OB* ob) {
        // The flag is only ever set, so objects selected beforehand stay selected alongside the
        // bad ones.
        if (GI_CheckObject(ob) != 0) h->flags |= kHeaderSelected;
    });
    RegenAllViewports();
    return 1;
}

int WriteBadObjectsCommand()
{
    int counter = 0;
    ForEachKvObject([&counter](HEADER*, KV_OB* ob) {
        if (GI_CheckObject(ob) == 0) return;
        char name[32];
        // The number is used up even if the file then fails: with the second of three failing,
        // bad0.kv and bad2.kv remain. Each run starts at 0 again and overwrites files of the same
        // name.
        std::snprintf(name, sizeof name, "bad%d.kv", counter++);
        errno = 0;
        FILE* f = std::fopen(name, "wb");
        if (!f) {
            ConsolePrintf("File Error - Unable to write %s: %s\n", name, std::strerror(errno));
            return;
        }
        const int written = kv_write(ob, f);
        // Saved at once, because fclose may change errno.
        const int err = errno;
        // Buffered data may reach the disk only now, so a full disk can show up here after
        // kv_write succeeded.
        const int closed = std::fclose(f);
        if (written != 0 || closed != 0) {
            // Names the write's error first, then the one from closing, and EIO when neither set
            // errno.
            ConsolePrintf("File Error - Unable to write %s: %s\n", name,
                          std::strerror(err ? err : errno ? errno : EIO));
            // A partly written file must not pass for a complete object.
            std::remove(name);
            return;
        }
        ConsolePrintf("Wrote bad object to %s\n", name);
    });
    return 1;
}

int DebugDatabaseCommand()
{
    ForEachKvObject([](HEADER*, KV_OB* ob) {
        const int type = kv_type(ob);
        if (type == KV_CURVE_ID || type == KV_FACE_ID || type == KV_SHELL_ID) {
            // The result is dropped: this command itself reports only objects of other types.
            GI_CheckObject(ob);
        } else {
            MessageBeep(0);
            ConsolePrintf("Bogus object id = %d\n", type);
        }
    });
    return 1;
}

int CommandsCommand()
{
    ConsolePrintf("\n");
    for (COMMAND* c = CommandList; c; c = c->older) ConsolePrintf("%s\n", c->name);
    ConsolePrintf("\n");
    return 1;
}

int DumpClassesCommand()
{
    ConsolePrintf("\n%d classes\n", ObjectClassCount);
    // The printed number is the position in the table; a class without a name prints as empty
    // text, since %s must not get a null pointer.
    for (int i = 0; i < ObjectClassCount; ++i)
        ConsolePrintf("  Class %d: %s\n", i, ObjectClasses[i].name ? ObjectClasses[i].name : "");
    ConsolePrintf("\n");
    return 1;
}
