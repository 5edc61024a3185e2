// solidinput.cpp - primitive solid input steps.  One working record serves
// every rubber band: the shape's candidate record for the cursor, the
// markers of the points given so far and the tracking point.
#include "commands/solidinput.h"

#include "commands/circleinput.h"
#include "core/console.h"
#include "core/interrupt.h"
#include "view/erase.h"
#include "view/getpoint.h"
#include "view/lineinput.h"
#include "view/rectinput.h"
#include "view/viewport.h"

#include <cmath>

namespace {

// Runs the prompts that turn picked points, typed radii and heights into records for the solid
// commands. A step gathers what it needs through GetPoint and the circle, rectangle or line
// helpers, with its working record on its own stack. GetPoint calls the step's band function as
// the cursor moves; the band refills the candidate in the working record and has DrawSolidWork
// paint it. Once GetPoint returns, the step computes the answer again from the returned point or
// number, so the result doesn't hang on the last preview. The caller's record is meant to be read
// only after an answer of 1.
constexpr double kMinSizeSolidinput = 1e-6;

void Copy3Solidinput(const double* a, double* b)
{
    for (int k = 0; k < 3; ++k) b[k] = a[k];
}

// kBox is drawn by the default branch of DrawSolidWork, so a shape added here needs a case there
// or it would be previewed as a box.
enum Shape { kCylinder, kCone, kTCone, kTube, kSphere, kTorus, kBox };

// Lives on the stack of the input step while the request holds a bare pointer to it, so it must
// outlast the GetPoint call. Steps start it zeroed, which leaves the radius a shape doesn't use at
// 0.
struct SOLIDWORK {
    int shape;
    double r1, r2;  // the radii of the axial shapes, in record order
    CYLINDERREC cylinder;
    TCONEREC tcone;
    TUBEREC tube;
    SPHEREREC sphere;
    TORUSREC torus;
    BOXREC box;
    double markers[2][3];
    // Only this many markers are drawn; the count must be set along with the points.
    int nmarkers;
    double track[3];
    double centre[3];  // sphere and torus: the centre; box: the far corner
    CPLANE base;       // the frame the height is measured in
};

// The draw callback for the shapes here. It reads the working record and changes nothing in it, so
// the bands must fill the record before they ask for a draw.
int DrawSolidWork(VIEWPORT* vp, void* data)
{
    auto* w = static_cast<SOLIDWORK*>(data);
    // Gives up before any drawing when input is waiting, so a slow shape doesn't hold back the
    // cursor.
    if (MouseInterrupt()) return 0;
    switch (w->shape) {
    case kCylinder: DrawCylinder(vp, &w->cylinder, 2); break;
    // A cone has no record of its own: base circle and height are the same data as a cylinder's.
    case kCone: DrawCone(vp, &w->cylinder, 2); break;
    case kTCone: DrawTruncatedCone(vp, &w->tcone, 2); break;
    case kTube: DrawTube(vp, &w->tube, 2); break;
    case kSphere: DrawSphereSymbol(vp, &w->sphere, 2); break;
    case kTorus: DrawTorus(vp, &w->torus, 2); break;
    default: DrawBox(vp, &w->box, 2); break;
    }
    for (int i = 0; i < w->nmarkers; ++i) DrawPoint(vp, w->markers[i], 2);
    DrawTrackingPoint(vp, w->track);
    return 1;
}

// Shows the candidate, or takes the old one away when the cursor gives no shape. The markers and
// the tracking point go with it, since the same callback draws them.
void ShowSolidinput(GETPOINT* request, SOLIDWORK* w, bool valid)
{
    if (valid)
        DynamicDraw(request->viewport, DrawSolidWork, w);
    else
        EraseDynamicDraw();
}

// The axial shape's record on the frame with height h.
void FillAxial(SOLIDWORK* w, const CPLANE& frame, double h)
{
    // All three axial records are filled whatever the shape is; the drawing and the calling step
    // each read the one they want.
    w->cylinder.circle.frame = w->tcone.frame = w->tube.frame = frame;
    w->cylinder.circle.radius = w->r1;
    w->cylinder.height = w->tcone.height = w->tube.height = h;
    w->tcone.r1 = w->tube.r1 = w->r1;
    w->tcone.r2 = w->tube.r2 = w->r2;
}

// A negative height made positive with the x axis negated, which turns
// the normal over.
void PositiveHeight(CPLANE* frame, double* h)
{
    // With x = (1,0,0) and y = (0,1,0) the normal is (0,0,1); negating x makes it (0,0,-1). Height
    // -5 on the first frame is therefore height 5 on the second, and the solid fills the same
    // space. The origin stays put.
    if (*h >= 0) return;
    *h = -*h;
    for (double& x : frame->xaxis) x = -x;
}

// Previews an axial shape between the base in markers[0] and the cursor. AxisEnd must have stored
// that marker and the radii beforehand.
void AxisEndBand(GETPOINT* request)
{
    auto* w = static_cast<SOLIDWORK*>(request->userdata);
    CPLANE frame;
    double h;
    const bool valid = SegmentCplaneLength(w->markers[0], request->point, &frame, &h) != 0;
    // On a failed segment the records keep their last values; the false flag alone keeps them off
    // the screen.
    if (valid) FillAxial(w, frame, h);
    Copy3Solidinput(request->point, w->track);
    ShowSolidinput(request, w, valid);
}

// The axis end of an axial shape from the base with the radii in w.
int AxisEnd(SOLIDWORK* w, const double* base)
{
    Copy3Solidinput(base, w->markers[0]);
    w->nmarkers = 1;
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.hasbase = 1;
    Copy3Solidinput(base, gp.base);
    gp.dyndraw = AxisEndBand;
    gp.userdata = w;
    // Any answer but a plain point ends the step, as no options or numbers are offered here.
    if (GetPoint(&gp) != 0) return 0;
    CPLANE frame;
    double h;
    // The frame is worked out afresh from the returned point, and a segment too short to give a
    // direction fails the step without asking again.
    if (!SegmentCplaneLength(base, gp.point, &frame, &h)) return 0;
    FillAxial(w, frame, h);
    return 1;
}

// The signed height of p above the frame's plane.
void HeightBandSolidinput(GETPOINT* request)
{
    auto* w = static_cast<SOLIDWORK*>(request->userdata);
    const double h = DistanceToCplane(request->point, &w->base);
    // The box already holds its frame, width and depth from BoxHeight, so the height is all that
    // moves with the cursor.
    if (w->shape == kBox)
        w->box.height = h;
    else
        FillAxial(w, w->base, h);
    Copy3Solidinput(request->point, w->track);
    // The sign is kept for the preview, so the shape follows the cursor to either side of the
    // plane. The limit is the one GetHeight applies, so the preview disappears just where a pick
    // would be refused.
    ShowSolidinput(request, w, std::fabs(h) >= kMinSizeSolidinput);
}

// The height along the normal of w->base from `from` (mode 3): 1 with *h
// signed, 0 when cancelled; a height below 1e-6 is refused and asked again.
int GetHeight(SOLIDWORK* w, const double* from, const char* prompt, double* h)
{
    for (;;) {
        // A new request for each round, so nothing from a refused answer carries over into the
        // next one.
        GETPOINT gp;
        InitGetPoint(&gp);
        gp.prompt = prompt;
        gp.mode = kGpLine;
        // The picking line starts at `from`, but the height is measured from the plane of w->base.
        // `from` must lie in that plane for the line's origin to mean height 0.
        Copy3Solidinput(from, gp.lineorigin);
        CplaneNormal(&w->base, gp.direction);
        gp.dyndraw = HeightBandSolidinput;
        gp.userdata = w;
        if (GetPoint(&gp) != 0) return 0;
        *h = DistanceToCplane(gp.point, &w->base);
        // The size is tested without the sign: -0.5 is accepted and returned as -0.5, while 0 or
        // 1e-7 brings the message and another round.
        if (std::fabs(*h) >= kMinSizeSolidinput) return 1;
        ConsolePrintf("The height can't be zero.\n");
    }
}

// The vertical shapes' height over the base circle in w->base.
int VerticalHeight(SOLIDWORK* w)
{
    // Needs shape, radii and base set by the caller. The answer is left in the axial records of w,
    // from which the caller copies its own.
    Copy3Solidinput(w->base.origin, w->markers[0]);
    w->nmarkers = 1;
    double h;
    if (!GetHeight(w, w->base.origin, nullptr, &h)) return 0;
    // Works on a copy because PositiveHeight may turn the frame over, while w->base remains the
    // frame the height was measured in.
    CPLANE frame = w->base;
    PositiveHeight(&frame, &h);
    FillAxial(w, frame, h);
    return 1;
}

// Shared by cylinder and cone, for which `shape` changes the preview alone. The radius circle
// lends only its radius; its frame is dropped, since the axis end decides where the normal points.
int CylinderFromBase(const double* base, int shape, CYLINDERREC* out)
{
    CIRCLEREC circle;
    if (!GetCircleRadius(base, &circle, "Radius", 0)) return 0;
    SOLIDWORK w = {};
    w.shape = shape;
    w.r1 = circle.radius;
    if (!AxisEnd(&w, base)) return 0;
    *out = w.cylinder;
    return 1;
}

// The standing counterpart of CylinderFromBase: here the circle's frame is kept as the base, and
// only a height is left to ask for.
int VerticalCylinder(int shape, CYLINDERREC* out)
{
    CIRCLEREC circle;
    if (!GetCircleCenterRadius(&circle, "Base point", "Radius", 0)) return 0;
    SOLIDWORK w = {};
    w.shape = shape;
    w.r1 = circle.radius;
    w.base = circle.frame;
    if (!VerticalHeight(&w)) return 0;
    *out = w.cylinder;
    return 1;
}

// The chooser: "Base point" goes to the step from that base, the option
// "Vertical" to the standing one.
template <class REC>
int Choose(REC* out, int (*from_base)(const double*, REC*), int (*vertical)(REC*))
{
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "Base point";
    gp.options = "Vertical";
    const int rc = GetPoint(&gp);
    // Answer 3 is the option. With a single option in the string there is no need to look at which
    // one was chosen.
    if (rc == 3) return vertical(out);
    return rc == 0 ? from_base(gp.point, out) : 0;
}

// GetSphereInput's radius: the cursor's distance in the request's plane.
void SphereBand(GETPOINT* request)
{
    auto* w = static_cast<SOLIDWORK*>(request->userdata);
    // The sphere takes its axes from the plane the request is working in and only its origin from
    // the centre. GetSphereInput builds the final record the same way.
    w->sphere.frame = request->plane;
    Copy3Solidinput(w->centre, w->sphere.frame.origin);
    w->sphere.radius = PointDistance(w->centre, request->point);
    Copy3Solidinput(request->point, w->track);
    ShowSolidinput(request, w, w->sphere.radius >= kMinSizeSolidinput);
}

// The tube radius is how far the cursor lies from the major circle, inward or outward. With major
// 10, a cursor 13 or 7 from the centre gives 3.
void TorusBand(GETPOINT* request)
{
    auto* w = static_cast<SOLIDWORK*>(request->userdata);
    w->torus.minor = std::fabs(PointDistance(w->centre, request->point) - w->torus.major);
    Copy3Solidinput(request->point, w->track);
    // Only the lower limit is tested for the preview; the upper one, the major radius, is applied
    // by GetTorusInput when the point is given.
    ShowSolidinput(request, w, w->torus.minor >= kMinSizeSolidinput);
}

// A sphere step's last point: `make` turns the given points and the cursor
// into the circle record.
struct SPHEREPTS {
    SOLIDWORK w;
    double points[2][3];
    // Called by the band for the preview and by LastSpherePoint for the result, so both follow the
    // same construction.
    int (*make)(SPHEREPTS* s, const double* q, const VIEWPORT* vp, CIRCLEREC* out);
};

// Two points leave the plane of the circle open, so the viewport's construction plane supplies the
// normal. Without a viewport, or with both points equal, there is no circle and the answer is 0.
int DiameterSphere(SPHEREPTS* s, const double* q, const VIEWPORT* vp, CIRCLEREC* out)
{
    if (!vp || PointsEqual(s->points[0], q)) return 0;
    double n[3];
    CplaneNormal(&vp->cplane, n);
    return CircleFromDiameter(out, s->points[0], q, n);
}

// Three points fix the plane by themselves, so the viewport isn't needed and its parameter stays
// unnamed.
int ThreePtSphere(SPHEREPTS* s, const double* q, const VIEWPORT*, CIRCLEREC* out)
{
    return CircleFrom3Points(out, s->points[0], s->points[1], q);
}

// The userdata here is the SPHEREPTS, not a bare working record. The draw callback gets the
// address of its member w, because DrawSolidWork casts what it receives to SOLIDWORK.
void SpherePtsBand(GETPOINT* request)
{
    auto* s = static_cast<SPHEREPTS*>(request->userdata);
    CIRCLEREC c;
    const bool valid = s->make(s, request->point, request->viewport, &c) != 0;
    if (valid) {
        s->w.sphere.frame = c.frame;
        s->w.sphere.radius = c.radius;
    }
    Copy3Solidinput(request->point, s->w.track);
    ShowSolidinput(request, &s->w, valid);
}

// Finishes a sphere request that the caller has prepared. The points, markers and make must
// already be in s, and InitGetPoint must have run on gp before this adds the band to it. A last
// point that gives no circle ends the step with 0 instead of asking again.
int LastSpherePoint(SPHEREPTS* s, GETPOINT* gp, CIRCLEREC* sphere)
{
    s->w.shape = kSphere;
    gp->dyndraw = SpherePtsBand;
    gp->userdata = s;
    if (GetPoint(gp) != 0) return 0;
    return s->make(s, gp->point, gp->viewport, sphere);
}

// The box's height step over the rectangle; first the corner, far the
// corner opposite it as picked.
int BoxHeight(const RECTREC& picked, const char* prompt, BOXREC* box)
{
    SOLIDWORK w = {};
    w.shape = kBox;
    const double uv[3] = {picked.width, picked.height, 0};
    double far[3];
    // Worked out from the rectangle as picked, since normalizing may move the origin. Width -4 and
    // height 3 put the far corner at (-4, 3) in the picked frame.
    PointFromCplaneCoordinates(uv, &picked.frame, far);
    RECTREC rect = picked;
    NormalizeRectangle(&rect);
    w.base = rect.frame;
    w.box.frame = rect.frame;
    w.box.width = rect.width;
    // The rectangle's height is the box's depth; the box's own height comes from the next prompt.
    w.box.depth = rect.height;
    Copy3Solidinput(picked.frame.origin, w.markers[0]);
    Copy3Solidinput(far, w.markers[1]);
    w.nmarkers = 2;
    double h;
    if (!GetHeight(&w, far, prompt, &h)) return 0;
    // Stored with its sign, so a box pulled below the plane still has a negative height here;
    // NormalizeBoxRecord settles it, where the axial shapes use PositiveHeight.
    w.box.height = h;
    NormalizeBoxRecord(&w.box);
    *box = w.box;
    return 1;
}

}  // namespace

int GetCylinderFromBase(const double* base, CYLINDERREC* cylinder)
{
    return CylinderFromBase(base, kCylinder, cylinder);
}

int GetConeFromBase(const double* base, CYLINDERREC* cone)
{
    return CylinderFromBase(base, kCone, cone);
}

// The radii are asked for before the axis, and the order of entry is the reverse of the standing
// cone's.
int GetTruncatedConeFromBase(const double* base, TCONEREC* cone)
{
    CIRCLEREC first, second;
    if (!GetTwoRadii(base, &second, &first, "Radius", "Second radius")) return 0;
    // One radius near zero is allowed and gives a pointed end; only two of them leave no solid.
    if (first.radius < kMinSizeSolidinput && second.radius < kMinSizeSolidinput) return 0;
    SOLIDWORK w = {};
    w.shape = kTCone;
    // r1 belongs to the base, r2 to the axis end. Entering 2 and then 5 gives r1 = 5 and r2 = 2
    // here, but r1 = 2 and r2 = 5 in GetVerticalTruncatedCone.
    w.r1 = second.radius;
    w.r2 = first.radius;
    if (!AxisEnd(&w, base)) return 0;
    *cone = w.tcone;
    return 1;
}

int GetTubeFromBase(const double* base, TUBEREC* tube)
{
    CIRCLEREC first, second;
    if (!GetTwoRadii(base, &second, &first, "Radius", "Second radius")) return 0;
    SOLIDWORK w = {};
    w.shape = kTube;
    // Sorted so that r1 is the inner wall: 5 then 3 gives r1 = 3 and r2 = 5. Equal radii pass
    // here, and TubeCommand turns them down by its wall limit.
    w.r1 = std::fmin(first.radius, second.radius);
    w.r2 = std::fmax(first.radius, second.radius);
    if (!AxisEnd(&w, base)) return 0;
    *tube = w.tube;
    return 1;
}

int GetVerticalCylinder(CYLINDERREC* cylinder)
{
    return VerticalCylinder(kCylinder, cylinder);
}

int GetVerticalCone(CYLINDERREC* cone)
{
    return VerticalCylinder(kCone, cone);
}

// Takes the radii in the order of the prompts, bottom first, and the plane from the first circle.
int GetVerticalTruncatedCone(TCONEREC* cone)
{
    CIRCLEREC first, second;
    if (!GetCenterTwoRadii(&second, &first, "Base point", "Bottom radius", "Top radius")) return 0;
    SOLIDWORK w = {};
    w.shape = kTCone;
    w.r1 = first.radius;
    w.r2 = second.radius;
    w.base = first.frame;
    if (!VerticalHeight(&w)) return 0;
    *cone = w.tcone;
    return 1;
}

// Sorts the radii as GetTubeFromBase does, then asks for the height instead of an axis end.
int GetVerticalTube(TUBEREC* tube)
{
    CIRCLEREC first, second;
    if (!GetCenterTwoRadii(&second, &first, "Base point", nullptr, nullptr)) return 0;
    SOLIDWORK w = {};
    w.shape = kTube;
    w.r1 = std::fmin(first.radius, second.radius);
    w.r2 = std::fmax(first.radius, second.radius);
    w.base = first.frame;
    if (!VerticalHeight(&w)) return 0;
    *tube = w.tube;
    return 1;
}

int GetCylinderInput(CYLINDERREC* cylinder)
{
    return Choose(cylinder, GetCylinderFromBase, GetVerticalCylinder);
}

int GetConeInput(CYLINDERREC* cone)
{
    return Choose(cone, GetConeFromBase, GetVerticalCone);
}

int GetTruncatedConeInput(TCONEREC* cone)
{
    return Choose(cone, GetTruncatedConeFromBase, GetVerticalTruncatedCone);
}

int GetTubeInput(TUBEREC* tube)
{
    return Choose(tube, GetTubeFromBase, GetVerticalTube);
}

int GetSphereInput(CIRCLEREC* sphere)
{
    SOLIDWORK w = {};
    w.shape = kSphere;
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "Center point";
    if (GetPoint(&gp) != 0) return 0;
    Copy3Solidinput(gp.point, w.centre);
    Copy3Solidinput(gp.point, w.markers[0]);
    w.nmarkers = 1;
    // The request is reset for the second prompt, so the centre had to be copied out of it first.
    InitGetPoint(&gp);
    gp.prompt = "Radius";
    gp.mode = kGpParallel;
    Copy3Solidinput(w.centre, gp.planepoint);
    gp.hasbase = 1;
    Copy3Solidinput(w.centre, gp.base);
    gp.flags = kGpAcceptNumber;
    gp.dyndraw = SphereBand;
    gp.userdata = &w;
    // GetPoint writes its answer into the request, so a clean copy is kept to start each further
    // round from.
    const GETPOINT ask = gp;
    double r;
    for (;;) {
        const int rc = GetPoint(&gp);
        if (rc == 0)
            r = PointDistance(w.centre, gp.point);
        else if (rc == 7)
            r = gp.number;
        else
            return 0;
        // Code 7 is a typed number and is taken with its sign, so -3 is refused here, while the
        // torus step would read it as 3.
        if (r >= kMinSizeSolidinput) break;
        ConsolePrintf("A sphere needs a radius greater than zero.\n");
        gp = ask;
    }
    // The plane is read back from the answered request, then moved so that its origin is the
    // centre.
    sphere->frame = gp.plane;
    Copy3Solidinput(w.centre, sphere->frame.origin);
    sphere->radius = r;
    return 1;
}

// The two points become the ends of a diameter. make is set before the last request starts,
// because the band calls it on the first cursor move.
int Get2PtSphere(CIRCLEREC* sphere)
{
    SPHEREPTS s = {};
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "First point";
    if (GetPoint(&gp) != 0) return 0;
    Copy3Solidinput(gp.point, s.points[0]);
    Copy3Solidinput(gp.point, s.w.markers[0]);
    s.w.nmarkers = 1;
    s.make = DiameterSphere;
    InitGetPoint(&gp);
    gp.prompt = "Second point";
    gp.mode = kGpParallel;
    Copy3Solidinput(s.points[0], gp.planepoint);
    gp.hasbase = 1;
    Copy3Solidinput(s.points[0], gp.base);
    return LastSpherePoint(&s, &gp, sphere);
}

// GetLine returns both points in one array, the first in line[0..2] and the second in line[3..5].
int Get3PtSphere(CIRCLEREC* sphere)
{
    SPHEREPTS s = {};
    double line[6];
    if (!GetLine(line, "First point", "Second point")) return 0;
    Copy3Solidinput(line, s.points[0]);
    Copy3Solidinput(line + 3, s.points[1]);
    Copy3Solidinput(line, s.w.markers[0]);
    Copy3Solidinput(line + 3, s.w.markers[1]);
    s.w.nmarkers = 2;
    s.make = ThreePtSphere;
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "Third point";
    gp.hasbase = 1;
    Copy3Solidinput(line + 3, gp.base);
    return LastSpherePoint(&s, &gp, sphere);
}

// The major circle comes first because it fixes the plane, the centre and the upper limit for the
// second radius.
int GetTorusInput(TORUSREC* torus)
{
    CIRCLEREC circle;
    if (!GetCircle(&circle, "Center point", "First radius", 0)) return 0;
    SOLIDWORK w = {};
    w.shape = kTorus;
    w.torus.frame = circle.frame;
    w.torus.major = circle.radius;
    Copy3Solidinput(circle.frame.origin, w.centre);
    Copy3Solidinput(circle.frame.origin, w.markers[0]);
    w.nmarkers = 1;
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "Second radius";
    gp.mode = kGpPlane;
    // The second point is kept to the circle's own plane, so its distance from the centre can be
    // compared directly with the major radius.
    gp.plane = circle.frame;
    gp.hasbase = 1;
    Copy3Solidinput(w.centre, gp.base);
    gp.flags = kGpAcceptNumber;
    gp.dyndraw = TorusBand;
    gp.userdata = &w;
    const GETPOINT ask = gp;
    double r;
    for (;;) {
        const int rc = GetPoint(&gp);
        if (rc == 0)
            r = std::fabs(PointDistance(w.centre, gp.point) - circle.radius);
        else if (rc == 7)
            r = std::fabs(gp.number);
        else
            return 0;
        // With a first radius of 10, a point 13 from the centre gives 3 and a typed -4 gives 4,
        // both accepted. A point on the centre gives 10 and is asked for again, as is a typed 0.
        if (r > 0 && r < circle.radius) break;
        ConsolePrintf("The second radius must be greater than zero and less than the first.\n");
        gp = ask;
    }
    *torus = w.torus;
    // Replaces the minor radius the band left behind, which belongs to the last cursor position
    // and knows nothing of a typed number.
    torus->minor = r;
    return 1;
}

int GetBoxInput(BOXREC* box)
{
    RECTREC rect;
    if (!GetCornerRect(&rect)) return 0;
    return BoxHeight(rect, nullptr, box);
}

int Get3PtBox(BOXREC* box)
{
    RECTREC rect;
    if (!Get3PtRect(&rect)) return 0;
    return BoxHeight(rect, "Height", box);
}
