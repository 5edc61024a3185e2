// gi_util.cpp - the shared operations of the kernel commands.
#include "gi/gi_util.h"

#include "core/console.h"
#include "core/parse.h"
#include "kv/construct/face/kv_flip_ob.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getpoint.h"
#include "view/lineinput.h"
#include "view/tracking.h"
#include "view/viewport.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Gives the commands their common services: console text, check reports, picks, list choices,
// editing part of an object through a copy, and temporary drawing. The drawing calls change one
// shared list, Feedback, then call ShowFeedback, which redraws it and installs EndFeedback as the
// hook for the action's end. GI_GetPointOpt draws the same list under its rubber band while the
// cursor moves and shows it again once the prompt returns. Curves in the list are borrowed, so
// their owner must keep them alive while they are listed.
int GI_Printf(const char* format, ...)
{
    if (!format) return -1;
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the full length even when it had to cut the text. A text of 1022
    // characters is printed; one of 1023 or more prints nothing and returns -1.
    if (n < 0 || n > 1022) return -1;
    // Printed through "%s" so that a percent sign in the finished text is not read as a format
    // again.
    ConsolePrintf("%s\n", buffer);
    GI_Flush();
    return 0;
}

namespace {

// Descends into the members of a faulty object.
void ReportMembers(KV_OB* ob, int indent, const char* label)
{
    // The count bounds the walk as well as the null test, since a member list may lead back to its
    // first member, as GI_ShowDirection allows for. Member numbers in the report start at 0.
    const int n = kv_num_components(ob);
    KV_OB* member = n > 0 ? kv_get_component(ob, 0) : nullptr;
    for (int i = 0; i < n && member; ++i, member = kv_next(member))
        GI_ReportCheck(member, indent, label, i);
}

}  // namespace

// Returns 1 for a faulty object and 0 otherwise, printing one line per fault and descending two
// blanks deeper into the parts that the result code points to. ReportMembers calls back here, so
// the recursion follows the object's own structure.
int GI_ReportCheck(KV_OB* ob, int indent, const char* label, int index)
{
    // blanks has room for 40 spaces and the terminator, so deeper levels all print at 40.
    if (indent > 40) indent = 40;
    if (indent < 0) indent = 0;
    char blanks[41];
    std::memset(blanks, ' ', (size_t)indent);
    blanks[indent] = 0;
    // A missing object counts as faulty but prints nothing, as there is no type to name.
    if (!ob) return 1;
    const int r = kv_check(ob);
    if (r == 0) return 0;
    const int type = kv_type(ob);
    // These two results are accepted as no fault, both at the top level and inside a larger
    // object.
    if ((type == KV_TEDGE_ID && r == 16) || (type == KV_SURFACE_ID && r == 51)) return 0;
    // Only positive results have a message; a negative one is reported with empty text.
    const char* text = r > 0 ? kv_message(type, r) : nullptr;
    if (!text) text = "";
    if (!label) label = "";
    // At indent 0 the heading names the object's type and ignores the label. Deeper lines use the
    // label, with a number only when index is not negative.
    if (indent == 0)
        ConsolePrintf("\nERROR IN %s DATA: %s\n", kv_type_to_name(type), text);
    else if (index < 0)
        ConsolePrintf("%s%s: %s\n", blanks, label, text);
    else
        ConsolePrintf("%s%s %d: %s\n", blanks, label, index, text);
    const int deeper = indent + 2;
    switch (type) {
    case KV_CURVE_ID:
        // Members are visited only for the listed codes; with another code the report stops at the
        // line just printed. The cases below work the same way.
        if (r >= 8 && r <= 10) ReportMembers(ob, deeper, "Bspline");
        break;
    case KV_TEDGE_ID:
        if (r == 13) GI_ReportCheck(reinterpret_cast<KV_TEDGE*>(ob)->edge, deeper, "3D Edge", -1);
        break;
    case KV_BOUNDARY_ID:
        if (r == 2) ReportMembers(ob, deeper, "Tedge");
        break;
    case KV_FACE_ID: {
        auto* f = reinterpret_cast<KV_FACE*>(ob);
        // Code 2 leads into both the surface and the boundaries, code 11 into the surface alone.
        if (r == 2 || r == 11) GI_ReportCheck(f->srf, deeper, "Surface", -1);
        if (r == 2) ReportMembers(ob, deeper, "Boundary");
        break;
    }
    case KV_SHELL_ID:
        if ((r >= 2 && r <= 6) || (r >= 15 && r <= 17)) ReportMembers(ob, deeper, "Face");
        break;
    case KV_PART_ID:
        if (r == 2) ReportMembers(ob, deeper, "Shell");
        break;
    case KV_ASSEMBLY_ID:
        if (r == 2) ReportMembers(ob, deeper, "Part");
        break;
    default: break;
    }
    // The object stays faulty even when no member below it reports a fault of its own.
    return 1;
}

int GI_CheckObject(KV_OB* ob)
{
    return GI_ReportCheck(ob, 0, "", -1) ? -1 : 0;
}

// The index starts at 0: 0 gives "First", 9 gives "Tenth", and 10 or more gives "Next". Negative
// values also give "First". The words are static and must not be freed.
const char* GI_OrdinalWord(int i)
{
    static const char* const words[] = {"First",   "Second", "Third", "Fourth", "Fifth", "Sixth",
                                        "Seventh", "Eighth", "Ninth", "Tenth",  "Next"};
    if (i < 0) i = 0;
    if (i > 10) i = 10;
    return words[i];
}

int GI_AskFitTolerance()
{
    static const int ask = 1;
    return ask;
}

int GI_UnhighlightObjects(int n, KV_OB** objects)
{
    if (n < 1 || !objects) return -1;
    for (int i = n - 1; i >= 0; --i) GI_UnhighlightObject(objects[i]);
    return 0;
}

// Returns -2 without a place for the face and -1 when a pick fails. The face is already stored
// when the point prompt fails, while point and uv, which may both be null, are written only on
// success.
int GI_PickPointOnFace(const char* prompt, int, double* point, KV_OB** face, double* uv)
{
    if (!face) return -2;
    GETOBJ request;
    InitGetObj(&request);
    request.prompt = prompt;
    request.typefilter = 8;
    GetObj(&request);
    *face = request.object;
    if (!*face) return -1;
    double p[3], param[2];
    if (GI_GetPointOnObjectNoOpt("Point on face", *face, param, p) != 0) return -1;
    if (point)
        for (int c = 0; c < 3; ++c) point[c] = p[c];
    if (uv) uv[0] = param[0], uv[1] = param[1];
    return 0;
}

// Curve kinds get their arrows here; other objects pass the call on to their members. Surfaces and
// faces are refused with -1, and the first member that is refused ends the walk with that code.
int GI_ShowDirection(KV_OB* ob, int reverse, int count)
{
    if (!ob || count < 1) return -1;
    const int type = kv_type(ob);
    if (type == KV_SURFACE_ID || type == KV_FACE_ID) return -1;
    if (type == KV_SPLINE_ID || type == KV_CURVE_ID || type == KV_TEDGE_ID) {
        double d[2], P0[3] = {}, P1[3] = {}, coarse = 0.0;
        if (kv_domain(ob, d) != 0) return 0;
        kv_eval1_0(d[0], ob, P0);
        kv_eval1_0(d[1], ob, P1);
        kv_get_tol_coarse(&coarse);
        double gap = 0.0;
        // gap holds the squared distance between the ends, which is why it is compared with the
        // squared tolerance.
        for (int c = 0; c < 3; ++c) gap += (P1[c] - P0[c]) * (P1[c] - P0[c]);
        const int intervals = count + (gap <= coarse * coarse ? 1 : 0);
        const double step = (d[1] - d[0]) / intervals;
        for (int i = 0; i < count; ++i) {
            double P[3], T[3], K[3];
            if (kv_eval1_tan_curv(d[0] + i * step, ob, 1, P, T, K) < 0) break;
            GI_DrawArrow(P, T, reverse);
        }
        return 0;
    }
    KV_OB* first = kv_get_component(ob, 0);
    // The walk ends at a null link or on coming back to the first member, so it copes with both
    // open and ring-shaped lists.
    for (KV_OB* m = first; m;) {
        const int r = GI_ShowDirection(m, reverse, count);
        if (r != 0) return r;
        m = kv_next(m);
        if (m == first) break;
    }
    return 0;
}

// Returns 0, the handlers' code for cancelled, so a handler can write "return GI_Cancel();" and
// have its action ended too.
int GI_Cancel()
{
    GI_Printf("*Cancel*");
    GI_EndAction();
    return 0;
}

void GI_DebugInfo(const char* call, int result, const char* source, int line)
{
    GI_Printf("\nDebug Info: %s=%d (%s line %d)", call, result, source, line);
}

// Edits a part without touching the original: the whole top-level object is copied, change works
// on the matching part of the copy, and the copy then takes the original's place. Returns 0, or -1
// with the original kept. After success sub belongs to the deleted original and must not be used
// again.
int GI_ReplaceSubObject(KV_OB* sub, int (*change)(KV_OB* sub_in_copy, void* data), void* data)
{
    if (!sub || !change) return -1;
    // Climbs the owner links to the outermost object, since that is what gets added and deleted as
    // a whole.
    KV_OB* top = sub;
    while (KV_OB* up = kv_owner(top)) top = up;
    int32_t path[7] = {};
    // A part with no owner is refused. For the others, the path from top to sub is recorded so
    // that it can be followed again in the copy.
    if (top == sub || kv_topo_path(top, sub, path) != 0) return -1;
    KV_OB* copy = kv_copy(top);
    KV_OB* same = nullptr;
    // The tests run in this order, so change is called only with a part that was found; a non-zero
    // result from it throws the copy away.
    if (!copy || kv_topo_from_path(copy, path, &same) != 0 || change(same, data) != 0) {
        if (copy) kv_delete(&copy);
        return -1;
    }
    // Added first: a failed add (which frees the copy) keeps the original.
    if (GI_AddObjectAndDraw(&copy) != 0) return -1;
    GI_DeleteObject(&top);
    return 0;
}

// Hooks ---------------------------------------------------------------------

namespace {

// Temporary feedback of the running action: segments, arrows (point and
// unit direction) and contour curves, drawn on every enabled viewport over
// whatever the point input draws, until the action ends.
struct FEEDBACK {
    int kind;  // 0 segment, 1 arrow, 2 curve, 3 fit point, 4 exact point
    // A segment keeps its two ends, an arrow its point and then its unit direction, and a point
    // its coordinates in the first three places. Curves leave this at zero.
    double a[6];
    // Borrowed: removing an entry does not delete the curve, and the caller must not free it while
    // it is listed.
    KV_OB* curve;
};
std::vector<FEEDBACK> Feedback;

// An arrow a tenth of the visible extent long, whatever the zoom.
double ArrowLength(const VIEWPORT* vp)
{
    // With projection 2 the plane size is scaled by the distance. A size of 50 gives an arrow of
    // length 10, and a size that is not positive falls back to 1.
    const double size = vp->projection == 2 ? vp->viewplanesize * vp->distance : vp->viewplanesize;
    return size > 0.0 ? 0.2 * size : 1.0;
}

int DrawFeedback(VIEWPORT* vp, void*)
{
    for (const FEEDBACK& f : Feedback) {
        if (f.kind == 0) {
            DrawLine(vp, f.a, 2);
        } else if (f.kind == 1) {
            // The length is worked out for each viewport at drawing time, which is why the list
            // stores only a unit direction.
            const double len = ArrowLength(vp);
            double shaft[6];
            for (int c = 0; c < 3; ++c) shaft[c] = f.a[c], shaft[3 + c] = f.a[c] + len * f.a[3 + c];
            DrawArrow(vp, shaft, 2);
        } else if (f.kind == 2) {
            DrawKvObject(vp, f.curve, 2, nullptr);
        } else if (f.kind == 3) {
            DrawPoint(vp, f.a, 2);
        } else {
            DrawPointCross(vp, f.a, 2);
        }
    }
    return 1;
}

// The action's feedback goes; sampled points stay drawn (until the next
// drawing over the viewports erases them), or the fitter's markers would
// vanish with the command that made them.
void EndFeedback()
{
    if (Feedback.empty()) return;
    // Segments, arrows and curves are kinds 0 to 2 and go; the sampled points, kinds 3 and 4, are
    // left for one last drawing.
    std::erase_if(Feedback, [](const FEEDBACK& f) { return f.kind < 3; });
    if (Feedback.empty()) {
        EraseDynamicDraw();
        return;
    }
    // DrawFeedback reads the list, so the drawing has to come before the clear. The points then
    // remain on the screen only, and the next action starts with an empty list.
    DynamicDraw(ActiveViewport, DrawFeedback, nullptr);
    Feedback.clear();
}

// The windows show the list again; an empty list leaves them clean.
void ShowFeedback()
{
    // Set on each change of the list, so whichever call drew something, the end of the action
    // cleans up.
    GI_EndActionHook = EndFeedback;
    if (Feedback.empty())
        EraseDynamicDraw();
    else
        DynamicDraw(ActiveViewport, DrawFeedback, nullptr);
}

// The state of one point prompt, living on the stack of GI_GetPointOpt while GetPoint runs. The
// segment in band runs from the base to the cursor.
struct POINTWORK {
    BANDWORK band;
    int hasbase;
    GETPOINT* request;
};

// The feedback, the rubber band when there is a base, then what point
// input draws by default.
int DrawPointWork(VIEWPORT* vp, void* data)
{
    auto* work = static_cast<POINTWORK*>(data);
    DrawFeedback(vp, nullptr);
    if (work->hasbase) {
        DrawLine(vp, work->band.segment, 2);
        DrawPoint(vp, work->band.segment, 2);
    }
    return DrawTrackingDefault(vp, work->request);
}

// Moves the free end of the rubber band to the current point and redraws. The base end was filled
// in once before the prompt started.
void TrackPointWork(GETPOINT* request)
{
    auto* work = static_cast<POINTWORK*>(request->userdata);
    work->request = request;
    for (int k = 0; k < 3; ++k) work->band.segment[3 + k] = request->point[k];
    DynamicDraw(request->viewport, DrawPointWork, work);
}

// Compares exactly and in order: to remove a segment, a caller must pass the very coordinates it
// was drawn with, and swapped ends do not match.
bool SameSegment(const double* a, const double* p0, const double* p1)
{
    for (int c = 0; c < 3; ++c)
        if (a[c] != p0[c] || a[3 + c] != p1[c]) return false;
    return true;
}

}  // namespace

// Returns 0 with the point, 1 for an empty answer, 3 with the chosen word written over options,
// and -1 otherwise. point is written only for 0.
int GI_GetPointOpt(const char* prompt, char* options, const double* base, int enter_mode,
                   double* point, int, int)
{
    if (!point) return -1;
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = prompt;
    gp.options = options && options[0] ? options : nullptr;
    if (enter_mode == -1) gp.flags |= kGpAcceptEnter;
    POINTWORK work = {};
    if (base) {
        gp.hasbase = work.hasbase = 1;
        for (int k = 0; k < 3; ++k) gp.base[k] = work.band.segment[k] = base[k];
    }
    // Installed even without a base, because the feedback list must stay visible while the cursor
    // moves.
    gp.dyndraw = TrackPointWork;
    gp.userdata = &work;
    const int rc = GetPoint(&gp);
    // Runs before the result is looked at, so the last rubber band is replaced by the plain list
    // on a cancel too.
    ShowFeedback();
    switch (rc) {
    case 0:
        for (int k = 0; k < 3; ++k) point[k] = gp.point[k];
        return 0;
    case 1: return 1;
    case 3: {
        // The word is written into the buffer it is read from, so the list is copied first. The
        // old length plus one is room enough, as no word is longer than the list. Callers need a
        // writable buffer and must refill it before asking again.
        const std::string all = options;
        CopyNthWord(options, all.size() + 1, all.c_str(), gp.option);
        return 3;
    }
    default: return -1;
    }
}

// Mode 0 removes a segment and any other mode adds one; a null end changes nothing and still
// returns 0.
int GI_DrawSegment(const double* p0, const double* p1, int mode, int)
{
    if (!p0 || !p1) return 0;
    if (mode == 0) {
        // The latest segment with these ends goes.
        for (size_t i = Feedback.size(); i-- > 0;)
            if (Feedback[i].kind == 0 && SameSegment(Feedback[i].a, p0, p1)) {
                // One call removes one entry, so a segment drawn twice has to be removed twice.
                Feedback.erase(Feedback.begin() + (long)i);
                break;
            }
    } else {
        FEEDBACK f = {0, {p0[0], p0[1], p0[2], p1[0], p1[1], p1[2]}, nullptr};
        Feedback.push_back(f);
    }
    ShowFeedback();
    return 0;
}

int GI_DrawArrow(const double* point, const double* direction, int reverse)
{
    if (!direction) return -1;
    const double len = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                 direction[2] * direction[2]);
    // Written as a negated test so that a NaN length is refused along with zero; an overflowing
    // length fails the second test.
    if (!(len > 0.0) || !std::isfinite(len)) return -1;
    // Scales to unit length and flips in one step: direction (0, 0, 4) with reverse set gives s =
    // -0.25 and stores (0, 0, -1).
    const double s = (reverse ? -1.0 : 1.0) / len;
    FEEDBACK f = {1, {}, nullptr};
    for (int c = 0; c < 3; ++c) {
        // Without a point the arrow starts at the origin.
        f.a[c] = point ? point[c] : 0.0;
        f.a[3 + c] = s * direction[c];
    }
    Feedback.push_back(f);
    ShowFeedback();
    return 0;
}

// Expects a kernel object behind the void pointer and keeps the pointer itself, so mode 0 finds
// the curve by identity, not by shape.
int GI_DrawPolyline(void* points, int mode, int)
{
    auto* curve = static_cast<KV_OB*>(points);
    if (!curve) return 0;
    if (mode == 0) {
        for (size_t i = Feedback.size(); i-- > 0;)
            if (Feedback[i].kind == 2 && Feedback[i].curve == curve) {
                Feedback.erase(Feedback.begin() + (long)i);
                break;
            }
    } else {
        Feedback.push_back(FEEDBACK{2, {}, curve});
    }
    ShowFeedback();
    return 0;
}

// chosen needs count entries. The picked candidate is stored at its own index and the rest stay
// null, so with three candidates and the second picked the result is null, candidate, null. A
// choice outside the list returns -1 with all entries null.
int GI_ChooseFromList(int count, int, int, KV_OB** candidates, KV_OB** chosen)
{
    if (count < 1 || !candidates || !chosen) return -1;
    for (int i = 0; i < count; ++i) chosen[i] = nullptr;
    std::vector<PICKCANDIDATE> list((size_t)count);
    for (int i = 0; i < count; ++i) list[(size_t)i].object = candidates[i];
    const int i = ChooseObject(list.data(), count);
    if (i < 0 || i >= count) return -1;
    chosen[i] = candidates[i];
    return 0;
}

int GI_ChooseEdge(KV_TEDGE** out)
{
    if (!out) return -2;
    *out = nullptr;
    GETOBJ request;
    InitGetObj(&request);
    request.prompt = "Choose edge";
    request.typefilter = kGoEdge;
    // The type is read only after a successful pick. Both failures return -2 and leave *out null.
    if (GetObj(&request) != 0 || kv_type(request.object) != KV_TEDGE_ID) return -2;
    *out = reinterpret_cast<KV_TEDGE*>(request.object);
    return 0;
}

// Kind 3 is stored as an exact point, drawn as a cross, and any other kind as a fit point. Both
// pass EndFeedback's filter and so outlast the action on the screen.
int GI_ShowSample(int kind, const double* point)
{
    if (!point) return -1;
    FEEDBACK f = {kind == 3 ? 4 : 3, {point[0], point[1], point[2]}, nullptr};
    Feedback.push_back(f);
    ShowFeedback();
    return 0;
}

int GI_Flush()
{
    return 0;
}
