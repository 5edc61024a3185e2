// linecmds.cpp - Line, CLine, PerpLine, TanLine, Vline, Normal and
// Bisector.  Each prompt is a fresh request; an option word is a switch
// that only turns on, asked again with the points given so far kept.
#include "commands/linecmds.h"

#include "commands/primbuild.h"
#include "core/console.h"
#include "core/frames.h"
#include "core/interrupt.h"
#include "document/bezlist.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_crv_solve.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getobj.h"
#include "view/getpoint.h"
#include "view/lineinput.h"
#include "view/osnap.h"
#include "view/viewport.h"

namespace {

// The source comes first and the target second, the reverse of memcpy.
void Copy3Linecmds(const double* a, double* b)
{
    for (int k = 0; k < 3; ++k) b[k] = a[k];
}

// Adds the line; 1 when the kernel made it and the document took it.
int AddLine(const double* line)
{
    KV_SPLINE* bs = MakeKvLine(line);
    // The null test comes first, so a line the kernel refused is never handed to the document. Any
    // nonzero answer from AddKvObject becomes 1.
    return bs && AddKvObject(bs) ? 1 : 0;
}

// Highlights off and the viewports brought up to date on the way out.
int FinishLinecmds(int result)
{
    // The result is passed straight through so that each exit, cancelled or not, can return by way
    // of this function. In FinishLinecmds(AddLine(line)) the argument is evaluated first, so the
    // new line is already added when the viewports are updated.
    UnhighlightAllObjects();
    UpdateViewports();
    return result;
}

// The symmetric segment of BothSides for the distance d along the line.
void Symmetric(const double* origin, const double* direction, double d, double* line)
{
    // The +d end is stored first. From origin (0,0,0) along (1,0,0), d = 3 gives (3,0,0) to
    // (-3,0,0); a negative d swaps the ends but covers the same segment.
    PointAlongVector(origin, direction, d, line);
    PointAlongVector(origin, direction, -d, line + 3);
}

// State shared by GetLineAlong and its drawing callbacks through the request's userdata.
// GetLineAlong sets origin and direction once; BothSidesBand rewrites segment and cursor on each
// call, and DrawBothSides only reads them.
struct ALONGWORK {
    double origin[3];
    double direction[3];
    double segment[6];
    double cursor[3];
};

// BothSides draws without checking for waiting input: the segment is
// short work and must follow the cursor.
int DrawBothSides(VIEWPORT* vp, void* data)
{
    auto* work = static_cast<ALONGWORK*>(data);
    DrawLine(vp, work->segment, 2);
    // The first three doubles of the segment are its +d end, so the segment pointer also serves as
    // a point.
    DrawPoint(vp, work->segment, 2);
    DrawTrackingPoint(vp, work->cursor);
    return 1;
}

// The signed length of the projection of p onto the line, which is a true distance only while
// direction is a unit vector. With origin (1,0,0), direction (1,0,0) and p (4,2,0), v is (3,2,0)
// and the result is 3. A point behind the origin gives a negative value.
double DistanceAlong(const double* origin, const double* direction, const double* p)
{
    double v[3];
    VectorBetween(origin, p, v);
    return v[0] * direction[0] + v[1] * direction[1] + v[2] * direction[2];
}

void BothSidesBand(GETPOINT* request)
{
    auto* work = static_cast<ALONGWORK*>(request->userdata);
    Copy3Linecmds(request->point, work->cursor);
    const double d = DistanceAlong(work->origin, work->direction, request->point);
    Symmetric(work->origin, work->direction, d, work->segment);
    // At d = 0 both ends fall on the origin; the old band is then erased instead of drawing a
    // segment without length.
    if (PointsEqual(work->segment, work->segment + 3))
        EraseDynamicDraw();
    else
        DynamicDraw(request->viewport, DrawBothSides, work);
}

// FromMidpoint's rubber band: the cursor Q, the start P0 or 2 P0 - Q.
struct LINEWORK {
    // The first point answered: the start of the line, or its midpoint when frommid is set.
    double first[3];
    double segment[6];
    // Set by the option word at either prompt. LineCommand keeps one LINEWORK for both, so a
    // choice made at the first still holds at the second.
    int frommid;
};

int DrawLineBand(VIEWPORT* vp, void* data)
{
    auto* work = static_cast<LINEWORK*>(data);
    // Gives up before drawing anything when input is waiting, unlike DrawBothSides.
    if (MouseInterrupt()) return 0;
    DrawLine(vp, work->segment, 2);
    DrawPoint(vp, work->segment, 2);
    if (work->frommid) DrawPoint(vp, work->first, 2);
    // LineFromInput puts the cursor point in the second half of the segment, in both modes.
    DrawTrackingPoint(vp, work->segment + 3);
    return 1;
}

// The line the command builds from P0, P1 and the switch.
void LineFromInput(const double* p0, const double* p1, int frommid, double* line)
{
    for (int k = 0; k < 3; ++k) {
        // Mirroring P1 through P0 makes P0 the midpoint: P0 (1,1,0) and P1 (4,1,0) give a start of
        // (-2,1,0), so the line is 6 long rather than 3.
        line[k] = frommid ? 2 * p0[k] - p1[k] : p0[k];
        line[3 + k] = p1[k];
    }
}

void LineBand(GETPOINT* request)
{
    auto* work = static_cast<LINEWORK*>(request->userdata);
    // The band is built by the same function as the final line, so what is shown is what
    // LineCommand adds.
    LineFromInput(work->first, request->point, work->frommid, work->segment);
    if (PointsEqual(work->segment, work->segment + 3))
        EraseDynamicDraw();
    else
        DynamicDraw(request->viewport, DrawLineBand, work);
}

// A curve picked with the prompt: the object, or null when cancelled.
KV_OB* PickCurveLinecmds(const char* prompt, double* pick)
{
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = prompt;
    go.typefilter = kGoCurve;
    // On this return pick is left unwritten, so callers must test the object before using it.
    if (GetObj(&go) != 0 || !go.object) return nullptr;
    Copy3Linecmds(go.pickpoint, pick);
    return go.object;
}

// PerpLine and TanLine: a point on a curve ("near" unless a persistent snap
// is set), its direction, then the line along it.
int PointOnCurveLine(int perpendicular)
{
    int bothsides = 0;
    GETPOINT gp;
    KV_OB* curve = nullptr;
    for (;;) {
        // The request is reset on every round, so prompt, options and snap have to be set again;
        // only bothsides carries over.
        InitGetPoint(&gp);
        gp.prompt = "Choose a point on a curve";
        gp.options = bothsides ? nullptr : "BothSides";
        if (!GetPersistentOsnap()) gp.osnap = 6;
        const int rc = GetPoint(&gp);
        // An answer of 3 is the option word, 0 is a point, and any other value ends the command.
        if (rc == 3) {
            bothsides = 1;
            continue;
        }
        if (rc != 0) return FinishLinecmds(0);
        curve = static_cast<KV_OB*>(gp.object);
        // The only way out of the loop that goes on to build a line, so curve is a non-null kernel
        // curve from here on. A point that hit something else is asked for again.
        if (curve && kv_type(curve) == KV_CURVE_ID) break;
        ConsolePrintf("Didn't find a curve there.\n");
    }
    double p[3], d[3], n[3];
    Copy3Linecmds(gp.point, p);
    // Only PerpDirection needs the plane's normal; TanDirection works from the curve alone.
    CplaneNormal(&gp.plane, n);
    const int ok = perpendicular ? PerpDirection(curve, p, n, d) : TanDirection(curve, p, d);
    if (!ok) return FinishLinecmds(0);
    double line[6];
    // The switch is passed on by address: if it was turned on while picking the curve point, the
    // word is not offered again here.
    if (!GetLineAlong(p, d, nullptr, &bothsides, line)) return FinishLinecmds(0);
    return FinishLinecmds(AddLine(line));
}

}  // namespace

int CurveEndDirection(KV_OB* curve, const double* pick, double* point, double* tangent,
                      double* param)
{
    const int end = NearCurveEnd(curve, pick);
    const double t = end ? KvDomainEnd(curve) : KvDomainStart(curve);
    double p[3];
    // The returned point comes from this call; p below only receives the evaluator's position and
    // is not used. A failure further down can leave point already written, so callers must go by
    // the result.
    if (kv_crv_end_pt(static_cast<KV_CURVE*>(curve), end, point) != 0) return 0;
    if (kv_eval1_tan(t, curve, p, tangent) < 0 || !NormalizeVector(tangent)) return 0;
    // The tangent runs with increasing parameter, which at the start leads into the curve, so it
    // is flipped there. For a curve running straight from (0,0,0) to (10,0,0), the start gives
    // (-1,0,0) and the end (1,0,0).
    if (!end) NegateVector(tangent);
    // The parameter is optional; CLineCommand passes null.
    if (param) *param = t;
    return 1;
}

int GetLineAlong(const double* origin, const double* direction, const char* prompt, int* bothsides,
                 double* line)
{
    // Declared outside the loop so that the pointer in userdata stays valid, with the same origin
    // and direction, when the option word restarts the request.
    ALONGWORK work = {};
    Copy3Linecmds(origin, work.origin);
    Copy3Linecmds(direction, work.direction);
    for (;;) {
        GETPOINT gp;
        InitGetPoint(&gp);
        gp.prompt = prompt;
        gp.options = *bothsides ? nullptr : "BothSides";
        gp.mode = kGpLine;
        Copy3Linecmds(origin, gp.lineorigin);
        Copy3Linecmds(direction, gp.direction);
        // The symmetric band is attached only when the switch is on. Choosing the word restarts
        // the loop, and the new request then gets it.
        if (*bothsides) {
            gp.dyndraw = BothSidesBand;
            gp.userdata = &work;
        }
        const int rc = GetPoint(&gp);
        if (rc == 3) {
            *bothsides = 1;
            continue;
        }
        if (rc != 0) return 0;
        if (*bothsides) {
            // The answer is reduced to its signed distance from origin, as in the band, so the
            // added segment agrees with the preview.
            Symmetric(origin, direction, DistanceAlong(origin, direction, gp.point), line);
        } else {
            Copy3Linecmds(origin, line);
            Copy3Linecmds(gp.point, line + 3);
        }
        return 1;
    }
}

int PerpDirection(KV_OB* curve, const double* p, const double* n, double* out)
{
    double t, q[3], T[3];
    if (kv_crv_closest_param(curve, p, 0, &t) < 0) return 0;
    if (kv_eval1_tan(t, curve, q, T) < 0) return 0;
    // The product is at right angles to both the tangent and the plane's normal, so it lies in the
    // plane. T (1,0,0) and n (0,0,1) give (0,-1,0). It vanishes when the curve runs along the
    // normal, and the normalizing below then fails.
    CrossProduct(T, n, out);
    return NormalizeVector(out) ? 1 : 0;
}

int TanDirection(KV_OB* curve, const double* p, double* out)
{
    double t, q[3];
    if (kv_crv_closest_param(curve, p, 0, &t) < 0) return 0;
    // The tangent is written straight to out and q is discarded: the caller starts its line at the
    // picked point, not at the evaluated one.
    if (kv_eval1_tan(t, curve, q, out) < 0) return 0;
    return NormalizeVector(out) ? 1 : 0;
}

int BisectorDirection(const double* o, const double* a, const double* b, double* out)
{
    double u[3], v[3];
    VectorBetween(o, a, u);
    VectorBetween(o, b, v);
    // Catches an a or b that coincides with o, which gives no direction to bisect.
    if (IsZeroVector(u) || IsZeroVector(v)) return 0;
    if (!NormalizeVector(u) || !NormalizeVector(v)) return 0;
    // Both vectors must have unit length before they are added, or the sum would lean towards the
    // longer one. With o at the origin, a (4,0,0) and b (0,1,0) become (1,0,0) and (0,1,0), and
    // the sum (1,1,0) halves the right angle.
    AddVectors(u, v, out);
    // Opposite directions cancel out, and no single bisector can be chosen.
    if (IsZeroVector(out)) return 0;
    return NormalizeVector(out) ? 1 : 0;
}

int LineCommand()
{
    LINEWORK work = {};
    GETPOINT gp;
    for (;;) {
        InitGetPoint(&gp);
        gp.prompt = "Beginning point of line";
        gp.options = work.frommid ? nullptr : "FromMidpoint";
        const int rc = GetPoint(&gp);
        if (rc == 3) {
            work.frommid = 1;
            continue;
        }
        if (rc != 0) return FinishLinecmds(0);
        break;
    }
    // Saved now because the next loop resets gp and would lose the point.
    Copy3Linecmds(gp.point, work.first);
    for (;;) {
        InitGetPoint(&gp);
        gp.prompt = "End point of line";
        gp.options = work.frommid ? nullptr : "FromMidpoint";
        gp.hasbase = 1;
        Copy3Linecmds(work.first, gp.base);
        gp.dyndraw = LineBand;
        gp.userdata = &work;
        const int rc = GetPoint(&gp);
        if (rc == 3) {
            work.frommid = 1;
            continue;
        }
        if (rc != 0) return FinishLinecmds(0);
        break;
    }
    // One test serves both modes: the mirrored start 2 P0 - P1 equals P1 exactly when P1 equals
    // P0.
    if (PointsEqual(work.first, gp.point)) return FinishLinecmds(0);
    double line[6];
    LineFromInput(work.first, gp.point, work.frommid, line);
    return FinishLinecmds(AddLine(line));
}

int CLineCommand()
{
    double pick[3], e[3], t[3];
    KV_OB* curve = PickCurveLinecmds("Choose a curve to continue", pick);
    if (!curve) return FinishLinecmds(0);
    // Tested before an end is looked for, since a closed curve has no free end to continue from.
    if (IsKvCurveClosed(curve)) {
        ConsolePrintf("Can't continue from a closed curve.\n");
        return FinishLinecmds(0);
    }
    if (!CurveEndDirection(curve, pick, e, t, nullptr)) return FinishLinecmds(0);
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "Choose a point or distance";
    // The answer is taken along the line through the curve's end in its outward tangent direction,
    // so the new line continues the curve smoothly.
    gp.mode = kGpLine;
    Copy3Linecmds(e, gp.lineorigin);
    Copy3Linecmds(t, gp.direction);
    if (GetPoint(&gp) != 0) return FinishLinecmds(0);
    UnhighlightAllObjects();
    double line[6];
    Copy3Linecmds(e, line);
    // The continuation is added as a line of its own; the picked curve is not changed.
    Copy3Linecmds(gp.point, line + 3);
    return FinishLinecmds(AddLine(line));
}

int PerpLineCommand()
{
    return PointOnCurveLine(1);
}

int TanLineCommand()
{
    return PointOnCurveLine(0);
}

int VlineCommand()
{
    int bothsides = 0;
    GETPOINT gp;
    for (;;) {
        InitGetPoint(&gp);
        gp.prompt = "Choose begin point";
        gp.options = bothsides ? nullptr : "BothSides";
        const int rc = GetPoint(&gp);
        if (rc == 3) {
            bothsides = 1;
            continue;
        }
        if (rc != 0) return FinishLinecmds(0);
        break;
    }
    // The normal of the plane of the viewport the point came from.
    double n[3];
    // When the point came with no viewport, the plane stored in the request is used instead.
    CplaneNormal(gp.viewport ? &gp.viewport->cplane : &gp.plane, n);
    double line[6];
    if (!GetLineAlong(gp.point, n, "Choose end point", &bothsides, line)) return FinishLinecmds(0);
    return FinishLinecmds(AddLine(line));
}

int NormalCommand()
{
    int bothsides = 0;
    GETOBJ go;
    for (;;) {
        InitGetObj(&go);
        go.prompt = "Choose a surface";
        go.options = bothsides ? nullptr : "BothSides";
        go.typefilter = kGoFace;
        const int rc = GetObj(&go);
        if (rc == 3) {
            bothsides = 1;
            continue;
        }
        if (rc != 0 || !go.object) return FinishLinecmds(0);
        break;
    }
    // Clears the highlight left by the surface pick and shows that before the next prompt, rather
    // than waiting for FinishLinecmds.
    UnhighlightAllObjects();
    UpdateViewports();
    GETPOINT gp;
    for (;;) {
        InitGetPoint(&gp);
        gp.prompt = "Choose point on surface";
        gp.options = bothsides ? nullptr : "BothSides";
        // The point is asked for on the surface just picked; its faceu and facev are what the
        // normal is evaluated from below.
        gp.mode = kGpObject;
        gp.object = go.object;
        const int rc = GetPoint(&gp);
        if (rc == 3) {
            bothsides = 1;
            continue;
        }
        if (rc != 0) return FinishLinecmds(0);
        break;
    }
    double s[3], n[3];
    // The line starts from s, the surface point evaluated at these parameters, rather than from
    // gp.point.
    if (kv_srf_pt_normal(gp.faceu, gp.facev, go.object, 0, s, n) < 0) return FinishLinecmds(0);
    // GetLineAlong measures distances along a unit direction, so a normal that cannot be
    // normalized ends the command.
    if (!NormalizeVector(n)) return FinishLinecmds(0);
    double line[6];
    if (!GetLineAlong(s, n, "Choose a length for the normal line", &bothsides, line))
        return FinishLinecmds(0);
    return FinishLinecmds(AddLine(line));
}

int BisectorCommand()
{
    double line[6], second[6];
    if (!GetLine(line, "Choose origin point", "End of first line")) return FinishLinecmds(0);
    // The copy gives the second line the same origin, so only its end has to be asked for.
    Copy3Linecmds(line, second);
    if (!GetLineSecondPoint(second, "End of second line")) return FinishLinecmds(0);
    double s[3];
    // The first three doubles of line are the shared origin; line + 3 and second + 3 are the ends
    // of the two arms. Only their directions count, not their lengths.
    if (!BisectorDirection(line, line + 3, second + 3, s)) return FinishLinecmds(0);
    int bothsides = 0;
    double out[6];
    if (!GetLineAlong(line, s, "Length of bisector line", &bothsides, out)) return FinishLinecmds(0);
    return FinishLinecmds(AddLine(out));
}

namespace {

// Two curves picked with the prompt and their starting parameters (the
// pick points' nearest parameters).  1, or 0 when a pick was cancelled or
// has no nearest parameter.
int PickTwoCurves(const char* prompt, KV_OB** curves, double* params)
{
    for (int i = 0; i < 2; ++i) {
        double pick[3];
        curves[i] = PickCurveLinecmds(prompt, pick);
        if (!curves[i]) return 0;
        // The nearest parameter turns the pick into a starting value, so where the user clicks on
        // the curve matters, not just which curve is picked.
        if (kv_crv_closest_param(curves[i], pick, 0, &params[i]) < 0) return 0;
    }
    return 1;
}

}  // namespace

int LineTTCommand()
{
    KV_OB* c[2];
    double t[2];
    if (!PickTwoCurves("Pick somewhere nearby the tangent point", c, t)) return FinishLinecmds(0);
    UnhighlightAllObjects();
    double n[3];
    // This call also supplies n, which the tangent solver needs, so it must come first. Any answer
    // other than 1 is refused.
    if (kv_crvs_coplanar(static_cast<KV_CURVE*>(c[0]), static_cast<KV_CURVE*>(c[1]), n) != 1) {
        ConsolePrintf("The curves need to be in one plane.\n");
        return FinishLinecmds(0);
    }
    double line[6];
    // The solver writes the two ends straight into the halves of line, which is used only when the
    // result is 0.
    if (kv_line_tan_tan(c[0], &t[0], c[1], &t[1], n, line, line + 3) != 0) {
        ConsolePrintf("Couldn't find a tangent line.\n");
        return FinishLinecmds(0);
    }
    return FinishLinecmds(AddLine(line));
}

int LinePPCommand()
{
    KV_OB* c[2];
    double t[2];
    if (!PickTwoCurves("Pick somewhere nearby the perpendicular point", c, t)) return FinishLinecmds(0);
    UnhighlightAllObjects();
    double line[6];
    // Unlike LineTTCommand, this needs no common plane: no normal is passed, and the curves are
    // not tested for being coplanar.
    if (kv_crv_common_perp(c[0], &t[0], c[1], &t[1], line, line + 3) != 0) {
        ConsolePrintf("Couldn't find a perpendicular line.\n");
        return FinishLinecmds(0);
    }
    return FinishLinecmds(AddLine(line));
}
