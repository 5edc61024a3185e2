// getobj.cpp - picking kernel objects by their display lines.
#include "view/getobj.h"

#include "document/layer.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/base/kv_ob.h"
#include "view/chooser.h"
#include "view/dlist.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getpoint.h"
#include "view/hittest.h"
#include "view/inputloop.h"
#include "view/projection.h"
#include "view/selcmds.h"
#include "view/viewport.h"
#include "core/command.h"
#include "core/console.h"
#include "core/globals.h"
#include "core/parse.h"
#include "core/rects.h"

#include "platform/resources.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Turns a click in a viewport into a kernel object by measuring pixel distances to the display
// lines of the objects' nodes. GetObj runs the shared input loop; PickMessage stores the click in
// the request, and ResolvePick gathers raw hits, maps them to the objects the filters admit, sorts
// them and opens the chooser when several are about equally near. GetObjArray and GetObjList
// repeat GetObj on one request and collect the answers. The nearest-node searches walk the same
// lists without filters or dialog. Node highlighting is shared state: it shows what is chosen and
// can bar a second pick.
constexpr double kPickRadius = 10.0;
constexpr double kChooseSpread = 1.8;
constexpr int kHighlight = 1;
// GetObj hands the request's flags to the input loop unchanged, so these bits must have the same
// values in both sets.
static_assert(kGoAcceptUndo == kInputAcceptUndo && kGoAcceptNumber == kInputAcceptNumber &&
              kGoAcceptEnter == kInputAcceptEnter);

VIEWPORT* ViewportOfWindow(HWND hwnd)
{
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next)
        if (vp->hwnd == hwnd) return vp;
    return nullptr;
}

int TypeOf(KV_OB* ob)
{
    return ob ? kv_type(ob) : 0;
}

DISPLAYOBJ* RootOf(HEADER* h)
{
    return reinterpret_cast<KVOBJHEADER*>(h)->kvobject;
}

bool Listed(HEADER* h, int kv)
{
    // The class test must come before RootOf, whose cast is valid for kernel object headers only.
    // A negative class index matches nothing, and a header without a root node is left out.
    return kv >= 0 && h->class_index == kv && IsObjectPickable(h) && RootOf(h);
}

// The node's display list in the viewport when it is not empty and meets
// the square.
DLIST* ListNear(DISPLAYOBJ* node, VIEWPORT* vp, const SRECT* square)
{
    DLIST* dl = FindDlist(node->dlists, vp);
    // The rectangle test is a cheap rejection that saves measuring every line of a node far from
    // the click.
    if (!dl || IsSrectEmpty(&dl->rect) || SrectsDisjoint(&dl->rect, square)) return nullptr;
    return dl;
}

// A raw hit: the node hit, the point on its display curve, the distance.
struct RAWHIT {
    DISPLAYOBJ* node;
    double point[3];
    double distance;
};

// Finds the span stretch that produced a given display line.
struct SEGMENTFIND {
    // The stored display line to look for, in the integer pixels of the display list.
    DLINE line;
    bool found;
    // Set when the span ran from the line's second end to its first; the fraction along the line
    // must then be turned round.
    bool reversed;
    // Curve parameters at the two ends of the matching stretch, in the span's own direction. They
    // hold values only when found is set.
    double t0, t1;
};

int MatchSegment(int xa, int ya, int xb, int yb, double ta, double tb, void* data)
{
    auto* f = static_cast<SEGMENTFIND*>(data);
    // The first match wins. Later stretches that fall on the same pixels are ignored, so t0 and t1
    // stay those of the first.
    if (f->found) return 1;
    const DLINE& l = f->line;
    // The comparison is exact, so it succeeds only when flattening the span again gives the very
    // end pixels that the stored line has. Changing the projection or the tolerance passed in
    // PointOnLine can break the match.
    if (xa == l.x1 && ya == l.y1 && xb == l.x2 && yb == l.y2) {
        f->found = true, f->reversed = false;
    } else if (xa == l.x2 && ya == l.y2 && xb == l.x1 && yb == l.y1) {
        f->found = true, f->reversed = true;
    }
    if (f->found) f->t0 = ta, f->t1 = tb;
    return 1;
}

// The 3-D point of the display line nearest the click: false (with the
// message) when no span made the line or it cannot be evaluated.
bool PointOnLine(DISPLAYOBJ* node, VIEWPORT* vp, const DLINE& line, const double* click,
                 double* out)
{
    SEGMENTFIND f = {line, false, false, 0, 0};
    int span = -1;
    // A display line does not say which span it came from, so the spans are flattened again one
    // after another until one of them reproduces it.
    for (int i = 0; i < node->bezlist.num && !f.found; ++i) {
        const BEZIER& b = node->bezlist.bez[i];
        BezierToScreenLines(b.cv, b.order, vp, vp->rasterproj, 0.5, MatchSegment, &f);
        if (f.found) span = i;
    }
    if (!f.found) {
        ConsolePrintf("Couldn't find a dline that was supposed to be there.\n");
        return false;
    }
    double dx = line.x2 - line.x1, dy = line.y2 - line.y1, len2 = dx * dx + dy * dy;
    // Projects the click onto the line as a fraction. For a line from (0,0) to (10,0) and a click
    // at (3,4) it is 30/100 = 0.3. A line of zero length would divide by zero and takes 0 instead.
    double s = len2 > 0 ? ((click[0] - line.x1) * dx + (click[1] - line.y1) * dy) / len2 : 0;
    // A click past either end counts as that end, which keeps the parameter inside the matched
    // stretch.
    s = std::clamp(s, 0.0, 1.0);
    if (f.reversed) s = 1 - s;
    // Linear between the stretch's ends, so the result is as fine as the flattening allows. With
    // t0 0.2, t1 0.4 and s 0.3 it gives 0.26; on a reversed line s becomes 0.7 and the result
    // 0.34.
    double t = f.t0 + s * (f.t1 - f.t0);
    if (!EvalBezierPoint(&node->bezlist.bez[span], t, out)) {
        ConsolePrintf("Couldn't evaluate bezier\n");
        return false;
    }
    return true;
}

void HitsAt(DISPLAYOBJ* node, VIEWPORT* vp, const double* click, double radius,
            const SRECT* square, std::vector<RAWHIT>& hits);

// Later siblings first, each one's children before itself.  The sibling
// chain is walked in a loop: a shell of many thousand faces would
// otherwise recurse once per face.
void WalkForHits(DISPLAYOBJ* node, VIEWPORT* vp, const double* click, double radius,
                 const SRECT* square, std::vector<RAWHIT>& hits)
{
    std::vector<DISPLAYOBJ*> chain;
    for (; node; node = node->next) chain.push_back(node);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // Recursion goes down the children only, so its depth is that of the tree and not the
        // number of siblings.
        WalkForHits((*it)->child, vp, click, radius, square, hits);
        HitsAt(*it, vp, click, radius, square, hits);
    }
}

void HitsAt(DISPLAYOBJ* node, VIEWPORT* vp, const double* click, double radius,
            const SRECT* square, std::vector<RAWHIT>& hits)
{
    DLIST* dl = ListNear(node, vp, square);
    if (!dl) return;
    double d2;
    int i = HitTestDlines(click, radius, dl->lines, dl->numlines, 1, &d2);
    if (i < 0) return;
    // HitTestDlines reports the squared distance; raw hits carry pixels, because ResolvePick adds
    // a spread in pixels to them.
    RAWHIT hit = {node, {0, 0, 0}, sqrt(d2)};
    // A hit whose line cannot be traced back to a span is dropped, since a candidate needs a 3-D
    // pick point.
    if (PointOnLine(node, vp, dl->lines[i], click, hit.point)) hits.push_back(hit);
}

// Raw hits within radius of a back-buffer pixel.
std::vector<RAWHIT> PickHits(const double* click, double radius, VIEWPORT* vp)
{
    std::vector<RAWHIT> hits;
    SRECT square;
    SrectAroundPoint(click, radius, &square);
    int kv = KvObjectClassIndex();
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (Listed(h, kv)) WalkForHits(RootOf(h), vp, click, radius, &square, hits);
    return hits;
}

// Filters and collects the kernel objects that one raw hit leads to. One is built per hit, while
// the candidate list it writes to is shared by all hits of the click.
struct Resolver {
    GETOBJ* r;
    std::vector<PICKCANDIDATE>* out;
    const RAWHIT* hit;

    bool Pickable(KV_OB* ob) const
    {
        // A type filter of 0 stands for all kinds: 31 is the sum of the five type bits 1, 2, 4, 8
        // and 16.
        return ob && IsPickable(ob, r->typefilter ? r->typefilter : 31, r->subfilter, r->subkind,
                                (r->flags & kGoAllowHighlighted) != 0);
    }
    void Add(KV_OB* ob) const
    {
        // Many hits can lead to one object, as when several edges of a shell lie near the click.
        // The object stays a single entry with its nearest hit: one found at 6 pixels and again at
        // 2 keeps the point and distance of the second. Without this the chooser would offer it
        // twice.
        for (PICKCANDIDATE& c : *out)
            if (c.object == ob) {
                if (hit->distance < c.distance) {
                    c.distance = hit->distance;
                    memcpy(c.point, hit->point, sizeof c.point);
                }
                return;
            }
        PICKCANDIDATE c = {ob, {hit->point[0], hit->point[1], hit->point[2]}, hit->distance};
        out->push_back(c);
    }
    // Adds what is pickable of a pair: true when something was.
    bool Pair(KV_OB* a, KV_OB* b) const
    {
        // Both members are tried even when the first succeeds, so the two sides of a shared edge
        // both become candidates at the same distance and the user chooses between them.
        bool any = false;
        if (Pickable(a)) Add(a), any = true;
        if (Pickable(b)) Add(b), any = true;
        return any;
    }
};

// An object of the expected type, or null after the warning.
bool Expect(KV_OB* ob, int type, const char* warning)
{
    // Null passes, because a free curve has no edge, boundary, face or shell above it. Callers
    // must still test for null before use.
    if (!ob || kv_type(ob) == type) return true;
    ConsolePrintf("%s", warning);
    return false;
}

void ResolveCurveHit(const Resolver& rs, DISPLAYOBJ* node)
{
    // Climbs from the curve's edge to boundary, face and shell, does the same from the twin edge,
    // and offers the largest kind the filters admit. Every type is checked before the first Add,
    // so an unexpected structure contributes no candidate at all.
    KV_OB* curve = node->kvobp;
    KV_OB* edge = node->parent ? node->parent->kvobp : nullptr;
    if (!Expect(edge, KV_TEDGE_ID, "Warning - thought it was a tedge.\n")) return;
    KV_OB *bnd = nullptr, *face = nullptr, *shell = nullptr;
    KV_OB *twin = nullptr, *twinbnd = nullptr, *twinface = nullptr;
    if (edge) {
        bnd = kv_owner(edge);
        face = bnd ? kv_owner(bnd) : nullptr;
        shell = face ? kv_owner(face) : nullptr;
        // The twin is the edge's counterpart on the neighbouring face. It may be null, and then
        // its boundary and face stay null too.
        twin = kv_get_component(edge, 2);
        twinbnd = twin ? kv_owner(twin) : nullptr;
        twinface = twinbnd ? kv_owner(twinbnd) : nullptr;
    }
    if (!Expect(shell, KV_SHELL_ID, "Warning thought it was a shell.\n") ||
        !Expect(face, KV_FACE_ID, "Warning thought it was a face.\n") ||
        !Expect(twinface, KV_FACE_ID, "Warning thought twinface was a face.\n") ||
        !Expect(bnd, KV_BOUNDARY_ID, "Warning - thought it was a boundary\n") ||
        !Expect(twinbnd, KV_BOUNDARY_ID, "Warning - thought twinbnd was a boundary\n") ||
        !Expect(twin, KV_TEDGE_ID, "Warning - thought twinedge was a tedge\n.") ||
        !Expect(curve, KV_CURVE_ID, "Warning - thought it was a curve.\n"))
        return;
    // The order runs from whole to part and stops at the first kind that yields something. A
    // request for all kinds that hits an edge of a shell gets the shell; when the shell is
    // filtered out, the faces on both sides come next.
    if (rs.Pickable(shell)) {
        rs.Add(shell);
        return;
    }
    if (rs.Pair(face, twinface)) return;
    if (rs.Pair(bnd, twinbnd)) return;
    if (rs.Pair(edge, twin)) return;
    // A curve that belongs to an edge is not offered itself; the edge stands for it.
    if (!edge && rs.Pickable(curve)) rs.Add(curve);
}

void ResolveHit(GETOBJ* r, const RAWHIT& hit, std::vector<PICKCANDIDATE>& out)
{
    Resolver rs = {r, &out, &hit};
    DISPLAYOBJ* node = hit.node;
    // Bit 31 of the filter makes the number negative. Then whichever line was hit, only the object
    // at the root of the document object's tree is considered.
    if (r->subfilter < 0) {
        DISPLAYOBJ* root = node->header ? RootOf(node->header) : nullptr;
        KV_OB* top = root ? root->kvobp : nullptr;
        if (rs.Pickable(top)) rs.Add(top);
        return;
    }
    switch (TypeOf(node->kvobp)) {
    case KV_FACE_ID: {
        // A line belonging to a face itself offers the shell first and the face only when the
        // shell is not admitted, the same order of preference as for edges.
        KV_OB* shell = node->parent ? node->parent->kvobp : nullptr;
        if (rs.Pickable(shell))
            rs.Add(shell);
        else if (rs.Pickable(node->kvobp))
            rs.Add(node->kvobp);
        break;
    }
    case KV_CURVE_ID: ResolveCurveHit(rs, node); break;
    default: ConsolePrintf("Error - was expecting to find a curve here.\n"); break;
    }
}

}  // namespace

GETOBJ* InitGetObj(GETOBJ* request)
{
    memset(request, 0, sizeof *request);
    request->marker = kGetObjMarker;
    return request;
}

int IsPickable(KV_OB* ob, int typefilter, int subfilter, int subkind, int allow_highlighted)
{
    // The tests run in order: type bit, typed kind, highlight, then the object filter. Bit and
    // kind are two numberings of the same types: a face has bit 0x08 but kind 4, the number that
    // the word "face" stores in subkind.
    if (!ob) return 0;
    int bit, kind;
    bool test_highlight = true;
    switch (kv_type(ob)) {
    case KV_CURVE_ID: bit = kGoCurve, kind = 1; break;
    case KV_TEDGE_ID: bit = kGoEdge, kind = 2; break;
    // Boundaries skip the highlight test, so a boundary already chosen can come back; GetObjArray
    // catches that with its own duplicate test.
    case KV_BOUNDARY_ID: bit = kGoBoundary, kind = 3, test_highlight = false; break;
    case KV_FACE_ID: bit = kGoFace, kind = 4; break;
    case KV_SHELL_ID: bit = kGoShell, kind = 5; break;
    default: return 0;
    }
    if (!(typefilter & bit)) return 0;
    if (subkind != 0 && subkind != kind) return 0;
    if (test_highlight && !allow_highlighted) {
        DISPLAYOBJ* node = KvObjectNode(ob);
        if (node && node->highlight) return 0;
    }
    if (subfilter != 0 && !FilterKVObject((unsigned)subfilter, ob)) return 0;
    return 1;
}

int ResolvePick(GETOBJ* r)
{
    VIEWPORT* vp = r->viewport;
    double click[2] = {r->screenx, r->screeny};
    // The click arrives in window pixels, while display lines use back-buffer rows, so y is turned
    // over on a local copy and the request keeps the original.
    FlipScreenY(vp, click);
    std::vector<PICKCANDIDATE> c;
    for (const RAWHIT& hit : PickHits(click, kPickRadius, vp)) ResolveHit(r, hit, c);
    // Stable, so candidates at equal distance, such as the two faces of one edge, keep the order
    // in which they were found.
    std::stable_sort(c.begin(), c.end(), [](const PICKCANDIDATE& a, const PICKCANDIDATE& b) {
        return a.distance < b.distance;
    });
    if (c.empty()) return 0;
    // The list is sorted and not empty here, so the first entry is the nearest.
    double limit = c[0].distance + kChooseSpread;
    c.erase(std::remove_if(c.begin(), c.end(),
                           [limit](const PICKCANDIDATE& p) { return p.distance > limit; }),
            c.end());
    int i = 0;
    if (c.size() == 1) {
        // A lone candidate is highlighted here unless the request forbids it. With several, the
        // chooser's callbacks do the highlighting.
        if (!(r->flags & kGoNoHighlight)) {
            HighlightKvObject(c[0].object, kHighlight);
            UpdateViewports();
        }
    } else {
        i = ChooseObject(c.data(), (int)c.size());
        // An index outside the list means the chooser gave no answer. The request's object and
        // pick point are left untouched.
        if (i < 0 || i >= (int)c.size()) return -1;
    }
    r->object = c[i].object;
    memcpy(r->pickpoint, c[i].point, sizeof r->pickpoint);
    return 1;
}

namespace {

// A typed word after the shared ones: number, callbacks, options, then the
// kind words.
int TypedWord(void* request, char* word)
{
    auto* r = static_cast<GETOBJ*>(request);
    // Number, callbacks and options come before the kind words, so a caller's own option "c" or
    // "s" wins over curve and shell.
    int code = OfferNumber(r, word);
    if (code == kInputPass) code = OfferStringOrOption(r, word);
    if (code != kInputPass) return code;
    static const struct {
        const char* word;
        int kind;
    } kKinds[] = {{"curve", 1}, {"crv", 1},  {"c", 1}, {"edge", 2},  {"boundary", 3},
                  {"bnd", 3},   {"face", 4}, {"f", 4}, {"shell", 5}, {"s", 5}};
    for (const auto& k : kKinds) {
        if (!SameTextIgnoringCase(word, k.word)) continue;
        // Limits the clicks that follow to this kind. GetObj resets it at the end, so the word
        // holds for one call.
        r->subkind = k.kind;
        // The word may also be a transparent command ("s" both restricts to
        // shells and toggles grid snap).
        RunTransparentCommand(word);
        return kInputOn;
    }
    return kInputPass;
}

int PickMessage(void* request, const MSG& msg)
{
    auto* r = static_cast<GETOBJ*>(request);
    VIEWPORT* vp = ViewportOfWindow(msg.hwnd);
    if (vp && msg.message == WM_LBUTTONDOWN) {
        // The viewport and pixel must be stored first, since ResolvePick reads the click from the
        // request.
        r->viewport = vp;
        SetActiveViewport(vp);
        r->screenx = GET_X_LPARAM(msg.lParam);
        r->screeny = GET_Y_LPARAM(msg.lParam);
        int found = ResolvePick(r);
        if (found == 1) return 0;
        // A cancelled chooser cancels the whole request, unlike a click that finds nothing, which
        // lets the input go on unless kGoAcceptMiss is set.
        if (found < 0) return -1;
        return (r->flags & kGoAcceptMiss) ? 8 : kInputOn;
    }
    if (vp && msg.message == WM_RBUTTONDOWN && (r->flags & kGoAcceptEnter)) return 1;
    return kInputPass;
}

int PickKey(void* request, const MSG& msg)
{
    return OfferKeyCallback(static_cast<GETOBJ*>(request), msg);
}

}  // namespace

int GetObj(GETOBJ* r)
{
    // A request for shells alone also admits faces, but the sign bit restricts it to root objects.
    // A face standing on its own is thus accepted, while a face inside a shell is not. A second
    // call finds both bits set and changes nothing.
    if (r->typefilter == kGoShell) {
        r->typefilter |= kGoFace;
        r->subfilter |= (int)0x80000000u;
    }
    if (!FirstViewport) {
        ConsolePrintf("Must have a viewport open to pick an object.\n");
        return -1;
    }
    if (!ActiveViewport) SetActiveViewport(FirstViewport);
    if (r->marker != kGetObjMarker) {
        MessageBox(MainWindow,
                   "GETOBJ structure not initialized properly.\nUse InitGetObj(&go); before "
                   "every use.",
                   nullptr, MB_OK);
        return -1;
    }
    // Viewports are locked against closing because the request and the input loop hold pointers to
    // them. The lock is taken after the early returns, so those have nothing to restore.
    int oldlock = SetViewportCloseLock(1);
    if (!(r->flags & kGoKeepSelection)) UnselectAll(1);
    char* prompt = MakePrompt(r->prompt ? r->prompt : "Choose an object", r->options);
    if (prompt) ConsolePrompt(prompt);
    INPUTSTEPS steps = {r, r->flags, prompt, false, PickMessage, PickKey, TypedWord, nullptr};
    int code = RunInputLoop(steps);
    // The steps hold this pointer during the loop, so it can be released only after RunInputLoop
    // has returned.
    free(prompt);
    r->subkind = 0;
    SetViewportCloseLock(oldlock);
    EraseDynamicDraw();
    return code;
}

int GI_HighlightObject(KV_OB* ob)
{
    if (!ob) return -1;
    HighlightKvObject(ob, kHighlight);
    UpdateViewports();
    return 0;
}

int GetObjArray(GETOBJ* r)
{
    // Entries below count are taken as already chosen, so the call can also continue a collection.
    // A count that has reached max is refused, as there is no slot left.
    if (r->min < 0 || r->max < 1 || r->max < r->min || r->count >= r->max || !r->objects) return -1;
    for (int i = 0; i < r->count; ++i) GI_HighlightObject(r->objects[i]);
    for (int i = r->count; i < r->max; ++i) r->objects[i] = nullptr;
    int code = 0;
    while (r->count < r->max) {
        // The flags are worked out again each round. With min 2 and max 5, nothing chosen allows
        // neither undo nor Enter, one object allows undo, and two allow both.
        if (r->count >= 1)
            r->flags |= kGoAcceptUndo;
        else
            r->flags &= ~kGoAcceptUndo;
        if (r->count >= r->min)
            r->flags |= kGoAcceptEnter;
        else
            r->flags &= ~kGoAcceptEnter;
        code = GetObj(r);
        if (code == 0) {
            bool duplicate = false;
            // The highlight bars most second picks, but not those of boundaries, nor any when
            // highlighted objects are allowed or highlighting is off. A duplicate is reported and
            // the round repeated, with count unchanged.
            for (int i = 0; i < r->count; ++i) duplicate |= r->objects[i] == r->object;
            if (duplicate) {
                ConsolePrintf("Duplicate object selected.");
                continue;
            }
            if (r->pickpoints) memcpy(r->pickpoints[r->count], r->pickpoint, sizeof r->pickpoint);
            r->objects[r->count++] = r->object;
        } else if (code == 1) {
            return 0;
        } else if (code == 2) {
            if (r->count > 0) {
                // Takes back the last object: count drops first, so it indexes that object, whose
                // highlight goes and whose slot returns to null.
                --r->count;
                HighlightKvObject(r->objects[r->count], 0);
                r->objects[r->count] = nullptr;
                UpdateViewports();
            }
        } else {
            // Cancel, options and other codes go straight to the caller, with count and the
            // objects gathered so far left as they are.
            return code;
        }
    }
    return 0;
}

int GetObjList(GETOBJ* r)
{
    if (!r->objects || r->max < 1) return -1;
    r->flags |= kGoAcceptEnter;
    for (;;) {
        int code = GetObj(r);
        if (code == 0) {
            r->objects[r->count++] = r->object;
            if (r->count >= r->max) return 0;
        } else if (code == 1) {
            // Enter before min objects are chosen is ignored and the prompt comes up again.
            if (r->count >= r->min) return 0;
        } else if (code == -1) {
            // Cancelling clears the highlight of all objects, including any that were highlighted
            // before the call.
            UnhighlightAllObjects();
            UpdateViewports();
            return -1;
        } else {
            return code;
        }
    }
}

namespace {

using namespace rc;

// The name must match the one ChooseObject passes to RunChooser. Both templates use the same
// control ids, so ChooseLabel can fill either; the empty texts are filled there.
const DialogTemplate kChooseLarge = {
    "ChooseObjectBak",
    "Choose between multiple objects",
    0,
    0,
    190,
    61,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
    "MS Sans Serif",
    8,
    nullptr,
    {LText("", kChooserText1, 7, 5, 176, 10), LText("", kChooserText2, 7, 16, 176, 10),
     PushButton("Prev", kChooserPrev, 7, 28, 50, 14),
     PushButton("Next", kChooserNext, 133, 28, 50, 14), DefPushButton("OK", IDOK, 70, 45, 50, 14)}};

const DialogTemplate kChooseCompact = {
    "ChooseObject",
    "Choose specific object",
    0,
    0,
    134,
    32,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
    "MS Sans Serif",
    8,
    nullptr,
    {LText("", kChooserText1, 2, 1, 86, 9), LText("", kChooserText2, 90, 1, 42, 9),
     PushButton("Prev", kChooserPrev, 4, 14, 40, 14),
     PushButton("Next", kChooserNext, 47, 14, 40, 14), DefPushButton("OK", IDOK, 90, 14, 40, 14)}};

PICKCANDIDATE* PickCandidates(CHOOSER* c)
{
    return static_cast<PICKCANDIDATE*>(c->data);
}

// A trimmed edge shows its whole-view edge flag while it is current.
DISPLAYOBJ* EdgeNode(KV_OB* ob)
{
    return ob && kv_type(ob) == KV_TEDGE_ID ? KvObjectNode(ob) : nullptr;
}

void ClearEdgeFlag(KV_OB* ob)
{
    DISPLAYOBJ* node = EdgeNode(ob);
    // The buffers are repainted only when the flag was set, as repainting every viewport is costly
    // and most candidates carry none.
    if (!node || !node->showdirs) return;
    node->showdirs = 0;
    RepaintAllViewportBuffers();
}

void ChooseEnter(CHOOSER* c, int i)
{
    KV_OB* ob = PickCandidates(c)[i].object;
    // The flag goes on before the highlight and the update, so that both already see it.
    if (DISPLAYOBJ* node = EdgeNode(ob)) node->showdirs = 1;
    HighlightKvObject(ob, kHighlight);
    UpdateViewports();
}

void ChooseLeave(CHOOSER* c, int i)
{
    KV_OB* ob = PickCandidates(c)[i].object;
    HighlightKvObject(ob, 0);
    ClearEdgeFlag(ob);
    UpdateViewports();
}

void ChooseLabel(CHOOSER* c, HWND dialog)
{
    char text[128];
    const char* name = kv_type_to_name(TypeOf(PickCandidates(c)[c->current].object));
    snprintf(text, sizeof text, "Current Object: %s", name ? name : "");
    SetDlgItemText(dialog, kChooserText1, text);
    // The index counts from 0 and the label from 1: the first of three reads "#1 of 3".
    snprintf(text, sizeof text, "#%d of %d", c->current + 1, c->n);
    SetDlgItemText(dialog, kChooserText2, text);
}

}  // namespace

void RegisterGetObjDialogs()
{
    RegisterDialogResource(&kChooseLarge);
    RegisterDialogResource(&kChooseCompact);
}

void ShutDownGetObj() {}

int ChooseObject(PICKCANDIDATE* candidates, int n)
{
    // Starts at index 0, which is the nearest candidate when the list comes sorted from
    // ResolvePick. The array is lent to the callbacks through the last field and must outlive
    // RunChooser.
    CHOOSER c = {n, 0, ChooseEnter, ChooseLeave, ChooseLabel, candidates};
    int i = RunChooser(&c, "ChooseObjectBak", "ChooseObject");
    // Cancel has cleared it already; OK, Escape and quitting leave it set.
    if (c.current >= 0 && c.current < n) ClearEdgeFlag(candidates[c.current].object);
    return i;
}

namespace {

// State of one nearest-node search. The best node is kept per object and reset by NearestNode for
// the next; bestd is a squared pixel distance and means something only while best is set.
struct NEARSEARCH {
    VIEWPORT* vp;
    const double* click;
    double radius;
    SRECT square;
    const DISPLAYOBJ* excluded;
    bool faces;
    DISPLAYOBJ* best;  // within the object
    double bestd;
};

bool Considered(const NEARSEARCH& s, DISPLAYOBJ* node)
{
    if (node == s.excluded) return false;
    bool curve = TypeOf(node->kvobp) == KV_CURVE_ID;
    if (!s.faces) return curve;
    return !(curve && !node->parent);  // every node but a free curve
}

void NearAt(DISPLAYOBJ* node, NEARSEARCH& s)
{
    if (!Considered(s, node)) return;
    DLIST* dl = ListNear(node, s.vp, &s.square);
    if (!dl) return;
    double d2;
    if (HitTestDlines(s.click, s.radius, dl->lines, dl->numlines, 1, &d2) < 0) return;
    // The strict comparison keeps the node visited first when two are equally near.
    if (!s.best || d2 < s.bestd) s.best = node, s.bestd = d2;
}

// Every sibling's children in chain order, then the siblings themselves
// from the last back; the chain in a loop, as for the hits above.
void WalkNear(DISPLAYOBJ* node, NEARSEARCH& s)
{
    std::vector<DISPLAYOBJ*> chain;
    for (; node; node = node->next) chain.push_back(node);
    for (DISPLAYOBJ* n : chain) WalkNear(n->child, s);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) NearAt(*it, s);
}

DISPLAYOBJ* NearestNode(const double* point, double radius, VIEWPORT* vp,
                        const DISPLAYOBJ* excluded, bool faces)
{
    if (!vp || !point) return nullptr;
    // A copy, because FlipScreenY changes the point in place and the caller's must stay in window
    // pixels.
    double click[2] = {point[0], point[1]};
    FlipScreenY(vp, click);
    NEARSEARCH s = {vp, click, radius, {}, excluded, faces, nullptr, 0};
    SrectAroundPoint(click, radius, &s.square);
    int kv = KvObjectClassIndex();
    DISPLAYOBJ* best = nullptr;
    double bestd = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        if (!Listed(h, kv) || !ListNear(RootOf(h), vp, &s.square)) continue;
        s.best = nullptr;
        WalkNear(RootOf(h), s);
        if (s.best && (!best || s.bestd < bestd)) best = s.best, bestd = s.bestd;
    }
    return best;
}

}  // namespace

DISPLAYOBJ* NearestCurveNode(const double* point, double radius, VIEWPORT* vp,
                             const DISPLAYOBJ* excluded)
{
    return NearestNode(point, radius, vp, excluded, false);
}

DISPLAYOBJ* NearestFaceNode(const double* point, double radius, VIEWPORT* vp,
                            const DISPLAYOBJ* excluded)
{
    DISPLAYOBJ* node = NearestNode(point, radius, vp, excluded, true);
    // An edge's curve hangs below the edge's node and that below the face's, so two steps up lead
    // to the face. Only the nearest node is followed: if it leads to no face, the answer is null.
    if (node && TypeOf(node->kvobp) == KV_CURVE_ID)
        node = node->parent ? node->parent->parent : nullptr;
    return node && TypeOf(node->kvobp) == KV_FACE_ID ? node : nullptr;
}
