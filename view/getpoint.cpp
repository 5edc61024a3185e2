// getpoint.cpp - the point request and its input loop.
#include "view/getpoint.h"

#include "core/command.h"
#include "core/console.h"
#include "core/frames.h"
#include "core/globals.h"
#include "core/parse.h"
#include "core/pointhistory.h"
#include "core/settings.h"
#include "core/statusbar.h"
#include "core/vecmath.h"
#include "core/winutil.h"
#include "document/bezlist.h"
#include "gk/rail_frame.h"
#include "kv/intersect/face/kv_face_track.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/kv_types.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/inputloop.h"
#include "view/lineinput.h"
#include "view/mscribe.h"
#include "view/osnap.h"
#include "view/picknear.h"
#include "view/tracking.h"
#include "view/viewport.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Asks the user for a point by mouse, digitizing arm or typed word. GetPoint runs the shared input
// loop, whose steps PointMessage, PointKey and PointWord fill in one GETPOINT: kGoOn keeps the
// input running, kInputPass leaves the event to others, and another code ends it. Snap words can
// change the request's mode on the way, and some run a nested GetPoint; InputDepth counts how many
// are running. GetScreenPoint uses the same loop for a bare click, while GetPointOnCurve and
// GetPointOnPerpendicular prepare a request and call GetPoint.
int InputDepth = 0;

namespace {

constexpr int kGoOn = kInputOn;
constexpr int kOsnapEndNumber = 1;
// In model units, not pixels, because the arm delivers a point in space.
constexpr double kArmEndSnapDistance = 0.3;
// The request's flags go to the input loop unchanged, so the shared bits must agree.
static_assert(kGpAcceptUndo == kInputAcceptUndo && kGpAcceptNumber == kInputAcceptNumber &&
              kGpAcceptEnter == kInputAcceptEnter);

void Copy(const double* a, double* b)
{
    for (int k = 0; k < 3; ++k) b[k] = a[k];
}

VIEWPORT* ViewportOf(HWND hwnd)
{
    // Messages posted to the thread have no window; they must not match any viewport.
    if (!hwnd) return nullptr;
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next)
        if (vp->hwnd == hwnd) return vp;
    return nullptr;
}

// A face-tracking record for the request's face, owned by the request.
void MakeFaceTrack(GETPOINT* r)
{
    auto* face = static_cast<KV_FACE*>(r->object);
    KV_FACE_TRACK* rec = nullptr;
    kv_face_track_new(face->srf, &rec);
    r->evaluator = rec;
    // Marks the record as made here, so GetPoint frees it at the end. An evaluator supplied by the
    // caller stays the caller's.
    r->owned = 1;
}

void ShowCrosshairIfOverViewport()
{
    if (CursorInViewport() && CrosshairCursor) SetCursor(CrosshairCursor);
}

void ShowDistanceOrClear(const GETPOINT* r)
{
    // In the elevator modes the status value is the height or distance held in the request;
    // otherwise it is the distance from the base point, or nothing without one.
    ShowCoordinates(r->point);
    if (r->mode == kGpElevatedPlane || r->mode == kGpElevator)
        ShowStatusValue(r->distance);
    else if (r->hasbase)
        ShowStatusValue(PointDistance(r->base, r->point));
    else
        ClearStatusValue();
}

// Ends a typed answer: no screen position, the active viewport, no object.
void MarkTyped(GETPOINT* r)
{
    // Clears what the last mouse move left in the request, so that a typed point does not appear
    // to belong to a pixel or an object.
    r->screenpt[0] = r->screenpt[1] = 0;
    r->typed = 1;
    r->viewport = ActiveViewport;
    r->object = nullptr;
}

void MouseMoved(GETPOINT* r, VIEWPORT* vp, const MSG& msg)
{
    r->viewport = vp;
    if (vp != ActiveViewport) SetActiveViewport(vp);
    r->screenpt[0] = GET_X_LPARAM(msg.lParam);
    r->screenpt[1] = GET_Y_LPARAM(msg.lParam);
    // An object from an earlier move must not survive into this one. In object mode it is the
    // thing being tracked and has to stay.
    if (r->mode != kGpObject) r->object = nullptr;
    // Ctrl reverses the ortho setting while it is held: with ortho on it tracks freely, with ortho
    // off it constrains.
    int ortho = Ortho ^ ((msg.wParam & MK_CONTROL) ? 1 : 0);
    int rc = TrackPoint(r, ortho);
    // -1 means this view cannot track the point at all, which the cursor shows. Other codes but 0
    // mean no point here, so the old drawing is erased and the input goes on.
    if (rc == -1) {
        if (InvalidCursor) SetCursor(InvalidCursor);
        return;
    }
    HideMessageWindow();
    if (CrosshairCursor) SetCursor(CrosshairCursor);
    if (rc != 0) {
        EraseDynamicDraw();
        return;
    }
    if (!ApplyLastDistance(r)) return;
    ShowDistanceOrClear(r);
    if (r->mode == kGpObject) ComputeCurveLines(r);
    // Set just round the drawing call and cleared after it, so no other drawing sees it.
    if (r->mode == kGpLine || r->mode == kGpElevatedPlane || r->mode == kGpElevator)
        TrackingLine = 1;
    // The caller's own drawing replaces the default one; it does not add to it.
    if (r->dyndraw)
        r->dyndraw(r);
    else
        DynamicDraw(vp, DrawTrackingDefault, r);
    TrackingLine = 0;
}

// A press or release that picks: the code, or kGoOn.
int Clicked(GETPOINT* r, VIEWPORT* vp, const MSG& msg)
{
    r->viewport = vp;
    r->screenpt[0] = GET_X_LPARAM(msg.lParam);
    r->screenpt[1] = GET_Y_LPARAM(msg.lParam);
    if (r->mode != kGpObject) r->object = nullptr;
    int ortho = Ortho ^ ((msg.wParam & MK_CONTROL) ? 1 : 0);
    // The point is tracked again from the press itself, with the same steps as for a move, so the
    // answer does not depend on a move having arrived first.
    int rc = TrackPoint(r, ortho);
    if (rc == -1) {
        POINT at = {GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
        // The message holds window coordinates, while the message window is placed in screen
        // coordinates.
        ClientToScreen(msg.hwnd, &at);
        ShowMessageWindow(
            "Unable to track with the mouse in that view.\nTry using the mouse in a different "
            "viewport.",
            at.x, at.y);
        return kGoOn;
    }
    // -3 is the miss that a caller can ask to be told about. Without the flag it is treated like
    // any other failure and the input goes on.
    if (rc == -3 && (r->flags & kGpAcceptMiss)) return 8;
    if (rc != 0) {
        EraseDynamicDraw();
        return kGoOn;
    }
    if (!ApplyLastDistance(r)) return kGoOn;
    ShowDistanceOrClear(r);
    bool shift = (msg.wParam & MK_SHIFT) != 0;
    // A plain click answers with 0, or 6 for the right button. Shift in free mode instead starts
    // the elevator and keeps the input running, so a later event supplies the point. Once the mode
    // is no longer free, Shift makes no difference.
    if (!shift || r->noelevator || r->mode != kGpFree)
        return msg.message == WM_RBUTTONDOWN ? 6 : 0;
    StartElevator(r);
    return kGoOn;
}

int LineInPlane(const double* line, const CPLANE* plane)
{
    // The line is six numbers, two end points one after the other. When both lie within 1e-6 of
    // the plane, so does everything between them.
    return fabs(DistanceToCplane(line, plane)) <= 1e-6 &&
           fabs(DistanceToCplane(line + 3, plane)) <= 1e-6;
}

void TrackAlong(GETPOINT* r, const double* origin, const double* unit)
{
    r->mode = kGpLine;
    Copy(origin, r->lineorigin);
    Copy(unit, r->direction);
    // The snap asked for is used up by choosing the line and must not act on points tracked along
    // it.
    r->osnap = 0;
}

void SnapAlong(GETPOINT* r)
{
    double line[6];
    int got;
    // In this mode the plane is not fixed yet, so the one that comes with the line is taken over.
    // In plane mode it is given, and the line has to lie in it.
    if (r->mode == kGpCplane) {
        CPLANE plane;
        got = GetLineEnds(line, &plane, nullptr, nullptr);
        if (got) r->plane = plane;
    } else {
        got = GetLine(line, nullptr, nullptr);
    }
    if (!got) return;
    if (r->mode == kGpPlane && !LineInPlane(line, &r->plane)) {
        ConsolePrintf("Can't track along that line for this situation..\n");
        return;
    }
    double unit[3];
    VectorBetween(line, line + 3, unit);
    // Ends that coincide give no direction, so the request keeps its mode.
    if (!NormalizeOrZero(unit)) return;
    TrackAlong(r, line, unit);
}

// Tangent-from (12) and perpendicular-from (13): -1 when the inner input
// was not answered with a point, else kGoOn.
int SnapFromCurve(GETPOINT* r, int number)
{
    // Without a curve the outer input keeps its mode; the miss was reported.
    void* curve = ClickNearCurve();
    if (!curve) return kGoOn;
    // A second request, limited to the chosen curve, runs inside the outer one. It keeps its own
    // state, so the outer request changes only in TrackAlong and in the plane set just before it.
    GETPOINT inner;
    InitGetPoint(&inner);
    inner.mode = kGpObject;
    inner.object = curve;
    inner.showline1 = inner.showline2 = 1;
    // Any answer but a point, cancel included, ends the outer input as cancelled.
    if (GetPoint(&inner) != 0) return -1;
    double P[3], T[3], K[3];
    if (kv_eval1_tan_curv(inner.curveparam, static_cast<KV_OB*>(curve), 1, P, T, K) < 0)
        return kGoOn;
    double unit[3];
    // The plane of the viewport where the curve point was picked, which may differ from the one
    // the outer input started in.
    const CPLANE* innerplane = inner.viewport ? &inner.viewport->cplane : &DefaultCplane;
    if (number == 12) {
        Copy(T, unit);
    } else {
        double n[3];
        CplaneNormal(innerplane, n);
        // At right angles to both the tangent and the plane's normal, so the line runs within the
        // plane's directions. A tangent (1,0,0) and a normal (0,0,1) give (0,-1,0). A tangent
        // along the normal gives no direction, and the input goes on unchanged.
        CrossProduct(T, n, unit);
    }
    if (!NormalizeOrZero(unit)) return kGoOn;
    double line[6];
    Copy(P, line);
    // A second point one unit along, so that the line has the two ends LineInPlane tests.
    PointAlongVector(P, unit, 1.0, line + 3);
    if (r->mode == kGpPlane && !LineInPlane(line, &r->plane)) {
        ConsolePrintf("Can't track along that line for this situation..\n");
        return kGoOn;
    }
    if (r->mode == kGpCplane) {
        if (!LineInPlane(line, innerplane)) {
            ConsolePrintf("Can't track along that line - it is not in the construction plane.\n");
            return kGoOn;
        }
        r->plane = *innerplane;
    }
    TrackAlong(r, P, unit);
    return kGoOn;
}

// A snap word: the code that ends the input, or kGoOn.
int SnapWord(GETPOINT* r, int number, const char* prompt)
{
    switch (number) {
    case 0:
        // Word 0 turns off both the lasting snap and the one for this point.
        SetPersistentOsnap(0);
        r->osnap = 0;
        return kGoOn;
    case 8:
    case 9:
        // These two need a base point; without one the word is taken but changes nothing.
        if (r->hasbase) r->osnap = number;
        return kGoOn;
    case 10: {
        if (r->mode != kGpFree) return kGoOn;
        void* face = ClickNearFace();
        if (face) {
            // From here the request tracks on the picked face. The record made for it is marked as
            // owned, so GetPoint releases it although the caller began in another mode.
            r->object = r->osnapobj = face;
            r->mode = kGpObject;
            MakeFaceTrack(r);
        }
        ConsolePrompt(prompt);
        return kGoOn;
    }
    case 11:
    case 12:
    case 13: {
        if (r->mode != kGpFree && r->mode != kGpCplane && r->mode != kGpPlane) {
            ConsolePrintf("Invalid osnap for this situation..\n");
            return kGoOn;
        }
        int rc = kGoOn;
        if (number == 11)
            SnapAlong(r);
        else
            rc = SnapFromCurve(r, number);
        // Choosing the curve or line may have put up other prompts, so the outer one is shown
        // again while its input goes on.
        if (rc == kGoOn) ConsolePrompt(prompt);
        return rc;
    }
    default: r->osnap = number; return kGoOn;
    }
}

// Step 7 after "!", Enter and undo: the code that ends the input, kGoOn
// when the word was taken, kInputPass when not.
int TypedWordGetpoint(GETPOINT* r, char* word, const char* prompt)
{
    // Points are tried first, numbers next, then the caller's callback and options, then snap
    // names. The order decides what an ambiguous word means.
    if (ParseTypedPoint(r, word)) return 0;
    double number;
    bool locked = false;
    if (ParseNumberWord(word, &number)) {
        if (r->flags & kGpAcceptNumber) {
            r->number = number;
            return 7;
        }
        // With a base point, a number fixes the distance of picked points from it: 5 keeps them 5
        // away and 0 frees them. Negative numbers are not taken for this.
        if (r->hasbase && number >= 0) r->lastdistance = number, locked = true;
        if (r->mode == kGpLine || r->mode == kGpElevator) {
            // On a line the number itself is the answer, measured from the line's origin: origin
            // (1,0,0), direction (0,0,1) and 2.5 give (1,0,2.5). A negative number goes the other
            // way.
            PointAlongVector(r->lineorigin, r->direction, number, r->point);
            r->distance = number;
            MarkTyped(r);
            return 0;
        }
    }
    int code = OfferStringOrOption(r, word);
    if (code != kInputPass) return code;
    if (SameTextIgnoringCase(word, "noelev")) {
        if (r->mode == kGpElevatedPlane || r->mode == kGpElevator) {
            r->mode = kGpFree;
            r->distance = 0;
        }
        return kGoOn;
    }
    int snap;
    if (!r->noosnap && ParseOsnapName(word, &snap)) return SnapWord(r, snap, prompt);
    // The message waits until here so that a callback, option or snap name can claim the word
    // first.
    if (!locked) return kInputPass;
    // The lock moves tracked points only; said here, since a typed point
    // that follows is taken exactly as typed.
    if (r->lastdistance > 0)
        ConsolePrintf("Picked points now stay %g from the base point (0 frees them); a typed "
                      "point is taken as typed.\n",
                      r->lastdistance);
    else
        ConsolePrintf("Picked points are free again.\n");
    ConsolePrompt(prompt);
    return kGoOn;
}

// The request of a running GetPoint.
struct POINTINPUT {
    GETPOINT* r;
    const char* prompt;
    // Set when the arm gave the final point; GetPoint then does not repost a mouse move.
    bool digitized;
};

int PointMessage(void* data, const MSG& msg)
{
    auto* in = static_cast<POINTINPUT*>(data);
    GETPOINT* r = in->r;
    if (MscribeIsActive() && msg.message == MscribeNotifyMsg() && r->mode != kGpLine &&
        r->mode != kGpElevatedPlane && r->mode != kGpObject) {
        // The arm's message belongs to no viewport window, so the active viewport stands in.
        r->viewport = ActiveViewport;
        GetMscribePoint(r->point);
        // The end snap reaches the arm's point by model distance: there is
        // no pixel for it.
        r->object = nullptr;
        // A snap chosen for this point takes precedence over the lasting one.
        if ((r->osnap ? r->osnap : GetPersistentOsnap()) == kOsnapEndNumber)
            NearestCurveEnd3d(r->point, kArmEndSnapDistance, r->point, &r->object);
        // After the snap, so the constraint has the last word even when the curve end lies off it.
        ConstrainPoint(r);
        if (MscribePointReady()) {
            in->digitized = true;
            return 0;
        }
        if (r->dyndraw)
            r->dyndraw(r);
        else
            DynamicDraw(r->viewport, DrawTrackingDefault, r);
        return kGoOn;
    }
    VIEWPORT* vp = ViewportOf(msg.hwnd);
    if (vp && msg.message == WM_MOUSEMOVE) {
        MouseMoved(r, vp, msg);
        return kGoOn;
    }
    // A left press picks in every mode. The release and the right button count only when the
    // request asks for them.
    if (vp && (msg.message == WM_LBUTTONDOWN ||
               (msg.message == WM_LBUTTONUP && (r->flags & kGpPickOnRelease)) ||
               (msg.message == WM_RBUTTONDOWN && (r->flags & kGpAcceptRightButton))))
        return Clicked(r, vp, msg);
    // Releasing Ctrl changes ortho, so a move is posted to redraw the tracking although the mouse
    // stands still. PointKey does the same for the press.
    if (msg.message == WM_KEYUP && msg.wParam == VK_CONTROL) RepostMouseMove();
    return kInputPass;
}

int PointKey(void* data, const MSG& msg)
{
    int code = OfferKeyCallback(static_cast<POINTINPUT*>(data)->r, msg);
    if (code != kInputPass) return code;
    // Bit 30 is set when the key was already down, so the auto-repeat of a held Ctrl does not post
    // a stream of moves.
    if (msg.wParam == VK_CONTROL && !(msg.lParam & (1 << 30))) RepostMouseMove();
    return kInputPass;
}

int PointWord(void* data, char* word)
{
    auto* in = static_cast<POINTINPUT*>(data);
    return TypedWordGetpoint(in->r, word, in->prompt);
}

// What the request takes from the keyboard, as the steps of TypedWord and
// the input loop read it.
std::string PointWanted(void* data)
{
    const GETPOINT* r = static_cast<POINTINPUT*>(data)->r;
    std::vector<std::string> forms;
    // The text must follow what ParseTypedPoint and TypedWordGetpoint accept in each mode; a
    // change there needs one here.
    switch (r->mode) {
    case kGpFree: forms.push_back("plane coordinates (x,y @x,y r<a @r<a x,y,z @x,y,z)"); break;
    case kGpCplane:
    case kGpPlane:
        forms.push_back("plane coordinates (x,y @x,y r<a @r<a, or x,y,z on the plane)");
        break;
    case kGpParallel: forms.push_back("plane coordinates (x,y @x,y r<a @r<a)"); break;
    default: break;
    }
    if (r->flags & kGpAcceptNumber)
        forms.push_back("a number");
    else if (r->mode == kGpLine || r->mode == kGpElevator)
        forms.push_back("a distance along the line");
    else if (r->hasbase)
        forms.push_back("a distance from the base point");
    if (r->options && r->options[0]) forms.push_back(std::string("an option (") + r->options + ")");
    if (r->flags & kGpAcceptEnter) forms.push_back("Enter");
    if (r->flags & kGpAcceptUndo) forms.push_back("undo");
    const std::string pick = r->mode == kGpObject ? "pick a point on the object" : "pick a point";
    if (forms.empty()) {
        // With nothing to type, the sentence starts with the pick, so its first letter is replaced
        // by a capital: "Pick a point."
        std::string out(1, 'P');
        out.append(pick, 1, std::string::npos);
        return out += ".\n";
    }
    return "Type " + ListOfForms(forms) + ", or " + pick + ".\n";
}

// A bare click: the press, or a number, callback or option typed.
int ScreenMessage(void* data, const MSG& msg)
{
    auto* r = static_cast<GETPOINT*>(data);
    VIEWPORT* vp = ViewportOf(msg.hwnd);
    if (vp && msg.message == WM_MOUSEMOVE) {
        // Moves are taken only to keep the caller's cursor; nothing is tracked or drawn.
        if (r->cursor) SetCursor(r->cursor);
        return kGoOn;
    }
    if (vp && msg.message == WM_LBUTTONDOWN) {
        r->viewport = vp;
        r->screenpt[0] = GET_X_LPARAM(msg.lParam);
        r->screenpt[1] = GET_Y_LPARAM(msg.lParam);
        // The answer is a viewport and a pixel. No 3-D point is worked out, so r->point stays as
        // it was.
        return 0;
    }
    return kInputPass;
}

int ScreenWord(void* data, char* word)
{
    auto* r = static_cast<GETPOINT*>(data);
    int code = OfferNumber(r, word);
    return code != kInputPass ? code : OfferStringOrOption(r, word);
}

}  // namespace

GETPOINT* InitGetPoint(GETPOINT* request)
{
    memset(request, 0, sizeof *request);
    request->marker = kGetPointMarker;
    return request;
}

GETPOINT* InitGetScreenPoint(GETPOINT* request)
{
    memset(request, 0, sizeof *request);
    request->marker = kGetScreenPointMarker;
    return request;
}

int ParseTypedPoint(GETPOINT* r, const char* word)
{
    VIEWPORT* vp = ActiveViewport;
    if (!vp || !word) return 0;
    switch (r->mode) {
    case kGpFree:
    // The plane typed coordinates refer to: the active viewport's, the same moved through
    // planepoint, or the request's own. Other modes refuse, which leaves the word to be read as a
    // number or option.
    case kGpCplane: r->plane = vp->cplane; break;
    case kGpParallel:
        r->plane = vp->cplane;
        MoveCplaneToPoint(&r->plane, r->planepoint);
        break;
    case kGpPlane: break;
    default: return 0;
    }
    const CPLANE& f = r->plane;
    double N[3];
    CplaneNormal(&f, N);
    // With "@" the coordinates count from the last point, otherwise from the plane's origin. The
    // axes are the plane's in both cases.
    bool relative = word[0] == '@';
    const char* text = relative ? word + 1 : word;
    double start[3];
    if (relative)
        GetLastPoint(start);
    else
        Copy(f.origin, start);
    double xy[2], xyz[3], angle, radius;
    if (ParsePoint2d(text, xy)) {
        PointAlong2Vectors(start, f.xaxis, xy[0], f.yaxis, xy[1], r->point);
    } else if (ParsePolar(text, &angle, &radius)) {
        // Degrees to radians. On a plane with origin (1,1,0) and world axes, "2<90" gives (1,3,0).
        double a = angle * M_PI / 180.0;
        PointAlong2Vectors(start, f.xaxis, radius * cos(a), f.yaxis, radius * sin(a), r->point);
    } else if (ParsePoint3d(text, xyz)) {
        // Three relative coordinates are taken in free mode only; three absolute ones in every
        // mode that gets here but the parallel one.
        if (relative ? r->mode != kGpFree : r->mode == kGpParallel) return 0;
        // Read as plane coordinates, so a point on a constrained plane has
        // no height above it.
        if ((r->mode == kGpCplane || r->mode == kGpPlane) && fabs(xyz[2]) > 1e-6) return 0;
        PointAlong3Vectors(start, f.xaxis, xyz[0], f.yaxis, xyz[1], N, xyz[2], r->point);
    } else {
        return 0;
    }
    MarkTyped(r);
    return 1;
}

void RepostMouseMove()
{
    POINT at;
    if (!GetCursorPos(&at)) return;
    HWND hwnd = WindowFromPoint(at);
    // The pointer may be over another window by now, which must not receive a made-up move.
    if (!IsViewportWindow(hwnd)) return;
    ScreenToClient(hwnd, &at);
    // The key state is rebuilt because MouseMoved reads Ctrl from the message and not from the
    // keyboard.
    WPARAM keys = (CtrlKeyDown() ? (WPARAM)MK_CONTROL : 0) | (ShiftKeyDown() ? (WPARAM)MK_SHIFT : 0);
    PostMessage(hwnd, WM_MOUSEMOVE, keys, MAKELPARAM(at.x, at.y));
}

int GetPoint(GETPOINT* r)
{
    if (!FirstViewport) {
        ConsolePrintf("Must have a viewport open to pick a point.\n");
        return -1;
    }
    if (!ActiveViewport) SetActiveViewport(FirstViewport);
    if (r->marker != kGetPointMarker) {
        MessageBox(MainWindow,
                   "GETPOINT structure not initialized properly.\nUse InitGetPoint(&gp); before "
                   "every use.",
                   nullptr, MB_OK);
        return -1;
    }
    // Object mode has nothing to track without an object; the check comes before the lock and
    // prompt, so nothing needs undoing.
    if (r->mode == kGpObject && !r->object) return -1;

    ResetMscribePoint();
    int oldlock = SetViewportCloseLock(1);
    // Snap words and the elevator can change the mode during the input; this keeps the one it
    // began with.
    r->startmode = r->mode;
    // Must be cleared before MakeFaceTrack, which sets it. Otherwise a leftover value could free
    // an evaluator owned by the caller.
    r->owned = 0;
    if (r->mode == kGpObject && !r->evaluator &&
        kv_type(static_cast<KV_OB*>(r->object)) == KV_FACE_ID)
        MakeFaceTrack(r);
    // An empty prompt text shows none: the console keeps what it shows.
    const char* text = r->prompt ? r->prompt : "Choose a point";
    char* prompt = *text ? MakePrompt(text, r->options) : nullptr;
    if (prompt) ConsolePrompt(prompt);
    InputDepth++;
    ShowCrosshairIfOverViewport();

    POINTINPUT in = {r, prompt, false};
    INPUTSTEPS steps = {&in, r->flags, prompt, true, PointMessage, PointKey, PointWord,
                        PointWanted};
    int code = RunInputLoop(steps);
    bool digitized = in.digitized;

    free(prompt);
    HideMessageWindow();
    // The answer may come from another viewport than the one active at the start, so the plane is
    // taken from the viewport that gave it.
    if (r->mode == kGpCplane) r->plane = r->viewport ? r->viewport->cplane : DefaultCplane;
    // Covers both the record made above and one made by a snap word during the loop.
    if (r->owned) {
        auto* rec = static_cast<KV_FACE_TRACK*>(r->evaluator);
        kv_face_track_free(&rec);
        r->evaluator = nullptr;
    }
    // A request serves once: the next GetPoint refuses it until InitGetPoint has run again. GETOBJ
    // keeps its marker and can be reused.
    r->marker = 0;
    SetViewportCloseLock(oldlock);
    if (!digitized) RepostMouseMove();
    EraseDynamicDraw();
    // Only these two codes carry a point, from a pick or typed word or from the right button.
    // Others must not disturb the last point that "@" counts from.
    if (code == 0 || code == 6) {
        SetLastPoint(r->point);
        AddPointHistory(r->point);
    }
    InputDepth--;
    return code;
}

int GetScreenPoint(GETPOINT* r)
{
    if (!FirstViewport) {
        ConsolePrintf("Must have a viewport open to pick a point.\n");
        return -1;
    }
    int oldlock = SetViewportCloseLock(1);
    char* prompt = r->prompt ? MakePrompt(r->prompt, r->options) : nullptr;
    if (prompt) ConsolePrompt(prompt);
    if (r->cursor && CursorInViewport()) SetCursor(r->cursor);
    // The step functions receive the request itself here, not a POINTINPUT as in GetPoint, so the
    // two sets of functions cannot be exchanged.
    INPUTSTEPS steps = {r, r->flags, prompt, false, ScreenMessage, nullptr, ScreenWord, nullptr};
    int code = RunInputLoop(steps);
    free(prompt);
    SetViewportCloseLock(oldlock);
    r->marker = 0;
    return code;
}

void* GetPointOnCurve(double* point, const char* prompt)
{
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = prompt ? prompt : "Choose point on curve";
    // The lasting snap, if one is set, stays in force; this one is used only in its absence.
    if (!GetPersistentOsnap()) gp.osnap = 6;
    if (GetPoint(&gp) != 0) return nullptr;
    // A typed point has no object, since MarkTyped clears it, so it ends in the message below. The
    // caller's point is written on success only.
    auto* ob = static_cast<KV_OB*>(gp.object);
    if (ob && kv_type(ob) == KV_CURVE_ID) {
        Copy(gp.point, point);
        return ob;
    }
    ConsolePrintf("Didn't find a curve there.\n");
    return nullptr;
}

int GetPointOnPerpendicular(void* curve, const double* curvepoint, double* point,
                            const char* prompt)
{
    auto* ob = static_cast<KV_OB*>(curve);
    if (!ob || kv_type(ob) != KV_CURVE_ID || !curvepoint || !point) return 0;
    // The direction is the first axis of the curve's rotation-minimising
    // frame at the point, carried from the start of the curve.
    double t = 0, d[2];
    if (kv_crv_closest_param(ob, curvepoint, 0, &t) != 0 || kv_domain(ob, d) != 0) return 0;
    GK_NURB nurb;
    if (!KvCurveToNurb(&nurb, reinterpret_cast<KV_CURVE*>(ob))) return 0;
    const double at[2] = {d[0], t};
    // The frame is carried from the curve's start, so two parameters are passed and the last frame
    // is used. Within 0.001 of the start the two would nearly coincide, so one is enough: with a
    // start of 0, t = 0.0004 uses frames[0] and t = 0.5 uses frames[1].
    const int n = std::fabs(t - d[0]) < 0.001 ? 1 : 2;
    GK_RAIL_FRAME frames[2];
    const int rc = GK_Get1RailFrames(nullptr, &nurb, n, at, frames);
    // Freed before the result is tested, so the failing path releases it too.
    FreeNurb(&nurb);
    if (rc != 0) return 0;
    GETPOINT gp;
    InitGetPoint(&gp);
    // Line mode lets the user pick along the perpendicular or type a distance from the curve
    // point, negative for the other side.
    gp.mode = kGpLine;
    gp.prompt = prompt;
    Copy(curvepoint, gp.lineorigin);
    Copy(frames[n - 1].x_axis, gp.direction);
    if (GetPoint(&gp) != 0) return 0;
    Copy(gp.point, point);
    return 1;
}
