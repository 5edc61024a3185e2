// select.cpp - the selection gestures: click, rectangles, the chooser and
// GetObjects.
#include "view/select.h"

#include "document/layer.h"
#include "view/chooser.h"
#include "view/getpoint.h"
#include "view/hittest.h"
#include "view/osnap.h"
#include "view/projection.h"
#include "view/selcmds.h"
#include "view/viewport.h"
#include "view/xform.h"
#include "core/command.h"
#include "core/console.h"
#include "core/globals.h"
#include "core/list.h"
#include "core/parse.h"
#include "core/settings.h"

#include "platform/resources.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// Stays 0 when GetObjects finds a selection already made, so EndGetObjects then leaves it alone
// and clears only what was picked at the prompt.
int PickedObjectsPending = 0;
HWND Choose2Window = nullptr;

namespace {

// Added to SELCANDIDATE distances, which are squared pixels, so the extra reach shrinks with
// distance: a nearest candidate at 0 admits others up to about 1.4 pixels away, one at 3 pixels
// (9) admits up to 11, about 3.3 pixels.
constexpr double kChooseSpreadSelect = 2.0;  // candidates this near the nearest go to the chooser
// Compared as squares and strictly: a move of (8, 0) gives 64 and is still a click, (6, 6) gives
// 72 and starts a drag.
constexpr int kDragPixels = 8;

int ShiftHeld()
{
    // The high bit of the key state marks a held key, which makes the value negative. The state is
    // that of the last message this thread took from its queue.
    return GetKeyState(VK_SHIFT) < 0;
}

// The object's screen rectangle; false when it has none.
bool ScreenRect(HEADER* h, VIEWPORT* vp, double* rect)
{
    // Cleared first so that a class which writes nothing is recognised below by its zero maximum
    // corner. The order is minimum x, minimum y, maximum x, maximum y.
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    if (!ClassOf(h)->GetScreenRect) return false;
    ClassOf(h)->GetScreenRect(h, vp, rect);
    return !(rect[2] == 0 && rect[3] == 0);
}

// The shown points of an object, handed back on destruction.
struct ShownPoints {
    // Keep this a plain local: a copy would hand the same buffers back a second time. The object
    // has to outlive it.
    HEADER* h;
    double* points = nullptr;
    uint8_t* selected = nullptr;
    int count = 0;
    // Set only when GetPoints succeeded; the destructor hands nothing back otherwise, and callers
    // test it before using the arrays.
    bool ok = false;
    explicit ShownPoints(HEADER* object) : h(object)
    {
        OBJCLASS* c = ClassOf(h);
        ok = c->GetPoints && c->PutPoints && c->GetPoints(h, &points, &selected, &count);
        // Without selection bytes there is nothing to test or change, so loops over the points run
        // zero times.
        if (!selected) count = 0;
    }
    ~ShownPoints()
    {
        // The class gets its own pointers back, including any selection bytes changed meanwhile,
        // so edits count as finished only once this has run.
        if (ok) ClassOf(h)->PutPoints(h, &points, &selected, &count);
    }
    // Points are packed as x, y, z triples: point 2 starts at index 6.
    const double* At(int i) const { return points + 3 * i; }
};

void ToBuffer(const VIEWPORT* vp, const double* window, double* buffer)
{
    // Copied first because the flip works in place and callers go on using the window point.
    buffer[0] = window[0];
    buffer[1] = window[1];
    FlipScreenY(vp, buffer);
}

// Candidates near the click, nearest first.
std::vector<SELCANDIDATE> ClickCandidates(VIEWPORT* vp, const double* point)
{
    // An object without shown points gives at most one candidate, with point -1. One that shows
    // its points gives its nearest point plus its selected points within reach, and is not a
    // candidate as a whole.
    std::vector<SELCANDIDATE> found;
    double click[2], square[4];
    ToBuffer(vp, point, click);
    SquareAround(click, PickTolerance, square);
    for (HEADER* h = FirstHeader; h; h = h->next) {
        if (!IsObjectPickable(h)) continue;
        OBJCLASS* c = ClassOf(h);
        if (!ObjectPointsAreOn(h)) {
            double d;
            if (c->PickDistance && c->PickDistance(h, vp, click, PickTolerance, &d))
                found.push_back({h, d, -1});
            continue;
        }
        double rect[4];
        // The rectangle test comes before the points are fetched, which spares objects far from
        // the click that work.
        if (!ScreenRect(h, vp, rect) || RectsDisjoint(rect, square)) continue;
        ShownPoints sp(h);
        if (!sp.ok) continue;
        // This call takes the click in window pixels, while the tests after it compare projected
        // points with the flipped click.
        int nearest =
            NearestScreenPoint(point, PickTolerance, vp,
                               reinterpret_cast<const double(*)[3]>(sp.points), sp.count, nullptr);
        if (nearest >= 0) {
            double xy[2], d2;
            if (ProjectPointToScreen(sp.At(nearest), xy, vp) &&
                PointNearPickBox(xy, vp, click, PickTolerance, &d2))
                found.push_back({h, d2, nearest});
        }
        // Selected points in reach join even when another point is nearer, so ClickSelect can tell
        // that the press fell on the selection and drag it.
        for (int i = 0; i < sp.count; ++i) {
            if (i == nearest || !sp.selected[i]) continue;
            if (PointWithinDistance(vp, sp.At(i), click, PickTolerance * PickTolerance)) {
                double xy[2];
                ProjectPointToScreen(sp.At(i), xy, vp);
                double dx = xy[0] - click[0], dy = xy[1] - click[1];
                found.push_back({h, dx * dx + dy * dy, i});
            }
        }
    }
    // A stable sort keeps document order among equal distances, so the chooser offers stacked
    // objects in the same order at each click.
    std::stable_sort(found.begin(), found.end(), [](const SELCANDIDATE& a, const SELCANDIDATE& b) {
        return a.distance < b.distance;
    });
    return found;
}

// Drops the selected candidates and those more than 2 pixels beyond the
// nearest left.
void KeepUnselectedNearest(std::vector<SELCANDIDATE>& c)
{
    // Selected candidates go first, so that the limit is measured from the nearest unselected one.
    // The list must arrive sorted; remove_if keeps that order, which makes c[0] the nearest left.
    c.erase(std::remove_if(c.begin(), c.end(),
                           [](const SELCANDIDATE& s) { return IsCandidateSelected(&s) != 0; }),
            c.end());
    if (c.empty()) return;
    // With squared distances 1 (selected), 5, 6 and 8, the 1 is already gone, the limit is 7, and
    // 5 and 6 remain for the chooser.
    double limit = c[0].distance + kChooseSpreadSelect;
    c.erase(std::remove_if(c.begin(), c.end(),
                           [limit](const SELCANDIDATE& s) { return s.distance > limit; }),
            c.end());
}

// Selects one of the candidates (the chooser for several): its index, -1
// when the chooser was cancelled; *chose set when the chooser ran.
int SelectOne(std::vector<SELCANDIDATE>& c, bool* chose)
{
    *chose = c.size() > 1;
    // The list must not be empty: a single candidate is taken without asking, and so would be the
    // missing first entry of an empty list.
    int i = 0;
    if (*chose) i = Choose2Object(c.data(), (int)c.size());
    if (i < 0) return -1;
    // Done for the chooser's answer too, so the result does not depend on the state in which the
    // chooser left that candidate.
    SelectCandidate(&c[i]);
    return i;
}

void MoveSelection(VIEWPORT* vp, const double* point)
{
    DragMoveObjects(vp, point);
}

}  // namespace

int IsObjectPickable(HEADER* h)
{
    return h && IsObjectVisible(h) && !IsObjectFrozen(h);
}

int IsCandidateSelected(const SELCANDIDATE* c)
{
    // Point -1 stands for the object itself, whose state is the header bit; its shown points are
    // not consulted.
    if (c->point < 0) return (c->object->flags & kHeaderSelected) != 0;
    ShownPoints sp(c->object);
    // The points are fetched anew on each call, so the stored index is checked against the present
    // count before it is used.
    return sp.ok && c->point < sp.count && sp.selected[c->point];
}

int CountSelected(int points_allowed)
{
    // Counts objects, not points: an object with three selected points adds 1. With points_allowed
    // 0 an object that shows its points adds nothing, even if its header bit is set.
    int n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        if (ObjectPointsAreOn(h)) {
            if (points_allowed && CountSelectedPoints(h) > 0) ++n;
        } else if (h->flags & kHeaderSelected) {
            ++n;
        }
    }
    return n;
}

namespace {

struct WordResult {
    int result;
};

int SelectionWordCallback(GETPOINT* r)
{
    if (!IsSelectionWord(r->string)) return 0;
    // The keep argument of 1 makes the "w" and "c" rectangles add to what has been picked so far.
    // Their result travels back through userdata, since the return value only says whether the
    // text was taken.
    static_cast<WordResult*>(r->userdata)->result = RunSelectionWord(r->string, 1);
    return 1;
}

}  // namespace

int GetObjects(int points_allowed)
{
    // A command that cannot work on points has them turned off before anything is counted. From
    // then on CountSelected goes by the header bit of those objects, so Unselect is run on them as
    // well and they have to be picked anew.
    if (!points_allowed) {
        int hidden = 0;
        for (HEADER* h = FirstHeader; h; h = h->next) {
            if (!ObjectPointsAreOn(h)) continue;
            ObjectPointsOff(h);
            if (ClassOf(h)->Unselect) ClassOf(h)->Unselect(h);
            hidden = 1;
        }
        if (hidden) RegenAllViewports();
    }
    // A selection made beforehand is used as it is, without a prompt.
    if (CountSelected(points_allowed) >= 1) {
        PickedObjectsPending = 0;
        return 0;
    }
    ConsolePrintf("Pick some objects and press enter.\n");
    PickedObjectsPending = 1;
    for (;;) {
        // The request is set up afresh for each turn, because GetScreenPoint leaves its answer in
        // the same structure.
        GETPOINT gp;
        WordResult word = {0};
        InitGetScreenPoint(&gp);
        gp.flags = kGpAcceptEnter;
        gp.stringcallback = SelectionWordCallback;
        gp.userdata = &word;
        switch (GetScreenPoint(&gp)) {
        // Clicks here add to the selection and cannot start a move. The result is ignored, so
        // cancelling a chooser or a rectangle only brings the prompt back.
        case 0: ClickSelect(gp.viewport, gp.screenpt, 1, 1); break;
        case 4:
            // A selection word was run by the callback; -1 means its rectangle was cancelled,
            // which ends the whole request.
            if (word.result == -1) return -1;
            break;
        case 1:
            // Enter is accepted only with at least one object selected, so a return of 0 means the
            // caller has something to work on.
            if (CountSelected(points_allowed) >= 1) return 0;
            ConsolePrintf(
                "You haven't selected anything yet. Press Enter after picking something.\n");
            break;
        // PickedObjectsPending stays 1 here, so EndGetObjects still unselects what was picked
        // before the cancel.
        case -1: return -1;
        default: break;
        }
    }
}

void EndGetObjects()
{
    if (PickedObjectsPending) UnselectAll(1);
    // Cleared in either case, so a second call does nothing.
    PickedObjectsPending = 0;
}

int ClickSelect(VIEWPORT* vp, const double* point, int keep, int nodrag)
{
    if (!vp || !point) return 0;
    std::vector<SELCANDIDATE> c = ClickCandidates(vp, point);
    if (c.empty()) {
        if (!keep) UnselectAll(1);
        // Nothing lies under the press, so it becomes the first corner of a rectangle. The keep
        // argument is 1 because any clearing has just been done.
        return DragSelectRect(vp, point, 1, SelectRectMode);
    }
    bool chose = false;
    // With Shift the click toggles and keep is not looked at: the rest of the selection stays.
    if (ShiftHeld()) {
        if (IsCandidateSelected(&c[0])) {
            // Nothing is unselected until the release shows that this was a click; a drag moves
            // the selection with this candidate still in it. With nodrag set the wait is skipped.
            if (nodrag || !WaitForDragStart(point)) {
                UnselectCandidate(&c[0]);
                UpdateViewports();
            } else {
                MoveSelection(vp, point);
            }
            return 0;
        }
        // The first candidate is known to be unselected here, so it survives and SelectOne gets a
        // list that is not empty.
        KeepUnselectedNearest(c);
        if (SelectOne(c, &chose) < 0) return -1;
        UpdateViewports();
        // After the chooser the press that began the gesture is over, so there is no drag to wait
        // for.
        if (!chose && !nodrag && WaitForDragStart(point)) MoveSelection(vp, point);
        return 0;
    }
    if (!nodrag) {
        // This must come before the unselecting below: a press on any selected candidate may be
        // the start of moving the whole selection, which has to be intact then.
        bool any = std::any_of(c.begin(), c.end(),
                               [](const SELCANDIDATE& s) { return IsCandidateSelected(&s) != 0; });
        if (any) {
            if (WaitForDragStart(point)) {
                MoveSelection(vp, point);
                return 0;
            }
            // WaitForDragStart has already seen the press end, so a second wait further down would
            // have no drag to find.
            nodrag = 1;
        }
    }
    // The order matters: with keep 0 a clicked object that was selected is unselected here,
    // survives the filter and is selected again. With keep 1 it is filtered out, and a click on
    // nothing but selected objects ends at the empty test.
    if (!keep) UnselectAllNoUpdate();
    KeepUnselectedNearest(c);
    if (c.empty()) {
        UpdateViewports();
        return 0;
    }
    if (SelectOne(c, &chose) < 0) return -1;
    UpdateViewports();
    if (!nodrag && !chose && WaitForDragStart(point)) MoveSelection(vp, point);
    return 0;
}

namespace {

// The rectangle in display-list pixels.
void BufferRectSelect(const VIEWPORT* vp, const double* min, const double* max, double* bmin,
                double* bmax)
{
    // The vertical flip swaps which corner has the smaller y, so minimum and maximum are worked
    // out again on each axis.
    double a[2], b[2];
    ToBuffer(vp, min, a);
    ToBuffer(vp, max, b);
    bmin[0] = std::min(a[0], b[0]);
    bmax[0] = std::max(a[0], b[0]);
    bmin[1] = std::min(a[1], b[1]);
    bmax[1] = std::max(a[1], b[1]);
}

bool Inside(const double* rect, const double* bmin, const double* bmax)
{
    // Edges count as inside: an object whose rectangle just touches the selection rectangle's
    // border is taken.
    return rect[0] >= bmin[0] && rect[2] <= bmax[0] && rect[1] >= bmin[1] && rect[3] <= bmax[1];
}

// Whether the rectangle takes the whole object (not its points).
bool ObjectInRect(HEADER* h, VIEWPORT* vp, const double* rect, const double* bmin,
                  const double* bmax, int crossing)
{
    // Full enclosure suffices in both modes. Only a crossing asks the class whether its drawing
    // meets the rectangle, so a class without selectrect has to be enclosed entirely.
    if (Inside(rect, bmin, bmax)) return true;
    return crossing && ClassOf(h)->selectrect && ClassOf(h)->selectrect(h, vp, bmin, bmax);
}

}  // namespace

int DeselectInRect(VIEWPORT* vp, const double* min, const double* max, int crossing)
{
    double bmin[2], bmax[2], box[4];
    BufferRectSelect(vp, min, max, bmin, bmax);
    box[0] = bmin[0], box[1] = bmin[1], box[2] = bmax[0], box[3] = bmax[1];
    // The first pass only looks and returns 0 at the first unselected item; the second does the
    // unselecting. With two selected objects and one unselected in the rectangle, the first two
    // thus stay selected. A rectangle that takes nothing gets through both passes and returns 1.
    for (int pass = 0; pass < 2; ++pass) {
        for (HEADER* h = FirstHeader; h; h = h->next) {
            double rect[4];
            if (!IsObjectPickable(h) || !ScreenRect(h, vp, rect) || RectsDisjoint(rect, box))
                continue;
            // While its points are shown an object is judged by those inside the rectangle alone,
            // and its header bit is left as it is.
            if (ObjectPointsAreOn(h)) {
                bool changed = false;
                {
                    // The inner block hands the points back before PaintObject, so the repaint
                    // sees the changed selection bytes.
                    ShownPoints sp(h);
                    for (int i = 0; sp.ok && i < sp.count; ++i) {
                        if (!PointInScreenRect(vp, sp.At(i), bmin, bmax)) continue;
                        if (pass == 0 && !sp.selected[i]) return 0;
                        if (pass == 1 && sp.selected[i]) sp.selected[i] = 0, changed = true;
                    }
                }
                if (changed) PaintObject(h);
                continue;
            }
            if (!ObjectInRect(h, vp, rect, bmin, bmax, crossing)) continue;
            if (pass == 0 && !(h->flags & kHeaderSelected)) return 0;
            if (pass == 1 && (h->flags & kHeaderSelected)) UnselectObject(h);
        }
    }
    UpdateViewports();
    return 1;
}

namespace {

// Steps 3 and 4 of the rectangle gesture, for a rectangle in window pixels.
int SelectInRect(VIEWPORT* vp, const double* min, const double* max, int crossing)
{
    // A Shift rectangle unselects only if all it takes is selected. Otherwise DeselectInRect has
    // changed nothing, and the loop below adds what is missing.
    if (ShiftHeld() && DeselectInRect(vp, min, max, crossing)) return 0;
    double bmin[2], bmax[2], box[4];
    BufferRectSelect(vp, min, max, bmin, bmax);
    box[0] = bmin[0], box[1] = bmin[1], box[2] = bmax[0], box[3] = bmax[1];
    for (HEADER* h = FirstHeader; h; h = h->next) {
        double rect[4];
        if (!IsObjectPickable(h) || !ScreenRect(h, vp, rect) || RectsDisjoint(rect, box)) continue;
        if (ObjectPointsAreOn(h)) {
            bool changed = false;
            {
                ShownPoints sp(h);
                for (int i = 0; sp.ok && i < sp.count; ++i)
                    if (!sp.selected[i] && PointInScreenRect(vp, sp.At(i), bmin, bmax))
                        sp.selected[i] = 1, changed = true;
            }
            if (changed) PaintObject(h);
            continue;
        }
        // Skipping selected objects keeps Select from being run twice on one and spares a repaint.
        if (h->flags & kHeaderSelected) continue;
        if (ObjectInRect(h, vp, rect, bmin, bmax, crossing)) {
            // A class may do more than set the bit, so its own operation has precedence; the plain
            // header bit serves classes that have none.
            if (ClassOf(h)->Select)
                ClassOf(h)->Select(h);
            else
                h->flags |= kHeaderSelected;
            PaintObject(h);
        }
    }
    UpdateViewports();
    return 0;
}

// A rectangle corner: clicked in a viewport, or typed as a point of the
// active construction plane.
struct CORNER {
    // The viewport clicked in, or the active one for a typed point. That of the second corner
    // decides where a rectangle with a typed first corner lies.
    VIEWPORT* vp;
    double xy[2];     // window pixels of a click
    double world[3];  // a typed point
    // Tells which of xy and world is filled; the other one is left unset.
    bool typed;
};

int TypedCorner(GETPOINT* r)
{
    GETPOINT p;
    // Parsed into a request of its own, so the screen request that is still running is not
    // disturbed.
    InitGetPoint(&p);
    if (!ParseTypedPoint(&p, r->string)) return 0;
    auto* c = static_cast<CORNER*>(r->userdata);
    memcpy(c->world, p.point, sizeof c->world);
    c->vp = ActiveViewport;
    c->typed = true;
    return 1;
}

// 0 with the corner, -1 when cancelled.
int AskCorner(const char* prompt, CORNER* c)
{
    GETPOINT gp;
    InitGetScreenPoint(&gp);
    gp.prompt = prompt;
    gp.stringcallback = TypedCorner;
    gp.userdata = c;
    // Cleared before asking, since only the callback sets it and the caller passes an
    // uninitialised corner.
    c->typed = false;
    switch (GetScreenPoint(&gp)) {
    case 0:
        if (!gp.viewport) return -1;
        c->vp = gp.viewport;
        c->xy[0] = gp.screenpt[0], c->xy[1] = gp.screenpt[1];
        return 0;
    // The callback has already filled the corner from the typed text.
    case 4: return 0;
    default: return -1;
    }
}

// The corner's window pixels in vp: false (with the reason) when a typed
// point cannot be shown there.
bool CornerPixel(const CORNER& c, VIEWPORT* vp, double* xy)
{
    // A clicked corner here is the second one, since a clicked first corner takes the dragging
    // path; its pixels therefore already belong to vp.
    if (!c.typed) {
        xy[0] = c.xy[0], xy[1] = c.xy[1];
        return true;
    }
    if (ProjectPointToPixel(c.world, xy, vp)) return true;
    ConsolePrintf("The corner %.3lf,%.3lf,%.3lf is behind the eye in that view.\n", c.world[0],
                  c.world[1], c.world[2]);
    return false;
}

}  // namespace

int DragSelectRect(VIEWPORT* vp, const double* corner, int keep, int mode)
{
    // Comes before the drag, so the old selection is gone even if the rectangle is then cancelled.
    if (!keep) UnselectAll(1);
    double min[2], max[2];
    // Mode 2 has been resolved to 0 or 1 in this local copy once the drag succeeds, so comparing
    // with 1 afterwards is enough.
    if (DragRectangle(vp, corner, min, max, &mode) < 0) return -1;
    return SelectInRect(vp, min, max, mode == 1);
}

int WindowOrCrossing(int keep, int crossing)
{
    // Shift is read before the prompts: what counts is whether it was held when the command
    // started.
    if (keep < 0) keep = ShiftHeld();
    CORNER first, other;
    if (AskCorner("Choose first corner", &first) != 0) return -1;
    if (!first.typed) {
        ConsolePrompt("Choose other corner: ");
        return DragSelectRect(first.vp, first.xy, keep, crossing ? 1 : 0);
    }
    // A typed corner has no button to drag from: the other corner is a
    // click or a typed point too, and the rectangle lies in its viewport.
    if (AskCorner("Choose other corner", &other) != 0) return -1;
    VIEWPORT* vp = other.vp;
    double a[2], b[2];
    if (!CornerPixel(first, vp, a) || !CornerPixel(other, vp, b)) return -1;
    // Unlike in the dragged rectangle, the selection is cleared only once both corners are known
    // and can be shown.
    if (!keep) UnselectAll(1);
    const double min[2] = {std::min(a[0], b[0]), std::min(a[1], b[1])};
    const double max[2] = {std::max(a[0], b[0]), std::max(a[1], b[1])};
    return SelectInRect(vp, min, max, crossing);
}

namespace {

using namespace rc;

// The names of both templates must match the strings Choose2Object passes to RunChooser. Both use
// the same control ids, so Choose2Label can write its text in either dialog.
const DialogTemplate kChoose2Large = {
    "Choose2ObjectBak",
    "Choose between multiple objects",
    0,
    0,
    190,
    61,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
    "MS Sans Serif",
    8,
    nullptr,
    {LText("", kChooserText1, 7, 7, 176, 10), PushButton("Prev", kChooserPrev, 7, 22, 50, 14),
     PushButton("Next", kChooserNext, 133, 22, 50, 14), DefPushButton("OK", IDOK, 70, 41, 50, 14)}};

const DialogTemplate kChoose2Compact = {
    "Choose2Object",
    "Choose specific object",
    0,
    0,
    134,
    32,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
    "MS Sans Serif",
    8,
    nullptr,
    {LText("", kChooserText1, 4, 2, 126, 9), PushButton("Prev", kChooserPrev, 4, 14, 40, 14),
     PushButton("Next", kChooserNext, 47, 14, 40, 14), DefPushButton("OK", IDOK, 90, 14, 40, 14)}};

SELCANDIDATE* Candidates(CHOOSER* c)
{
    return static_cast<SELCANDIDATE*>(c->data);
}

void Choose2Enter(CHOOSER* c, int i)
{
    // The candidate on offer is shown by really selecting it, and leaving it undoes that.
    // Candidates must therefore come in unselected, as KeepUnselectedNearest ensures; one selected
    // beforehand would lose its selection when passed over.
    SelectCandidate(&Candidates(c)[i]);
    UpdateViewports();
}

void Choose2Leave(CHOOSER* c, int i)
{
    UnselectCandidate(&Candidates(c)[i]);
    UpdateViewports();
}

void Choose2Label(CHOOSER* c, HWND dialog)
{
    char text[64];
    // The index starts at 0 and the label at 1: the first of three reads "Object #1 of 3".
    snprintf(text, sizeof text, "Object #%d of %d", c->current + 1, c->n);
    SetDlgItemText(dialog, kChooserText1, text);
}

}  // namespace

void RegisterSelectDialogs()
{
    RegisterDialogResource(&kChoose2Large);
    RegisterDialogResource(&kChoose2Compact);
}

int Choose2Object(SELCANDIDATE* candidates, int n)
{
    CHOOSER c = {n, 0, Choose2Enter, Choose2Leave, Choose2Label, candidates};
    // Raised while the dialog runs and lowered again whether a candidate was chosen or not.
    CommandDepth++;
    int i = RunChooser(&c, "Choose2ObjectBak", "Choose2Object");
    Choose2Window = nullptr;
    CommandDepth--;
    return i;
}

namespace {

// The outline of the rectangle in XOR on the window.
void XorRectangle(VIEWPORT* vp, int x0, int y0, int x1, int y1, bool dotted)
{
    // R2_NOT inverts what is on the screen, so the pen's colour does not matter, and drawing the
    // same outline again erases it. Each erasing call needs the same corners and the same dotted
    // value as the drawing call.
    HPEN pen = CreatePen(dotted ? PS_DOT : PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(vp->hdc, pen);
    int rop = SetROP2(vp->hdc, R2_NOT);
    MoveToEx(vp->hdc, x0, y0, nullptr);
    LineTo(vp->hdc, x1, y0);
    LineTo(vp->hdc, x1, y1);
    LineTo(vp->hdc, x0, y1);
    LineTo(vp->hdc, x0, y0);
    SetROP2(vp->hdc, rop);
    // The old pen goes back first, because a pen must not be deleted while it is selected into a
    // device context.
    SelectObject(vp->hdc, old);
    DeleteObject(pen);
}

bool IsButtonMessage(UINT m)
{
    // Presses count as well as releases, so the rectangle can end by letting go of a dragged
    // button or by a further click after a finished one.
    return m == WM_LBUTTONDOWN || m == WM_LBUTTONUP || m == WM_RBUTTONDOWN || m == WM_RBUTTONUP ||
           m == WM_MBUTTONDOWN || m == WM_MBUTTONUP;
}

}  // namespace

int DragRectangle(VIEWPORT* vp, const double* corner, double* min, double* max, int* mode)
{
    if (!vp || !vp->hwnd) return -1;
    // Keeps the viewport from being closed by messages dispatched in the loop, which goes on using
    // vp. The former state is put back at the end, so nested locks hold.
    int oldlock = SetViewportCloseLock(1);
    RECT client;
    GetClientRect(vp->hwnd, &client);
    POINT tl = {client.left, client.top}, br = {client.right, client.bottom};
    // ClipCursor works in screen coordinates, so the client corners have to be converted.
    ClientToScreen(vp->hwnd, &tl);
    ClientToScreen(vp->hwnd, &br);
    RECT confine = {tl.x, tl.y, br.x, br.y};
    ClipCursor(&confine);
    SetCapture(vp->hwnd);
    SetFocus(vp->hwnd);
    // Remembered because a loss of focus can cancel the drag only if the window had the focus to
    // begin with.
    const bool focused = GetFocus() == vp->hwnd;
    const int cx = (int)corner[0], cy = (int)corner[1];
    int x = cx, y = cy;
    bool drawn = false, dotted = false;
    // 0 means finished with a corner, -1 cancelled.
    int code = 1;  // running
    while (code == 1) {
        MSG msg;
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            WaitMessage();
            continue;
        }
        if (msg.message == WM_QUIT) {
            // Posted again so that the outer message loop still learns of the quit.
            PostQuitMessage((int)msg.wParam);
            code = -1;
            break;
        }
        if (msg.message == WM_KEYDOWN) {
            // Shift and Ctrl may be pressed during the drag. Escape cancels and is swallowed; any
            // other key cancels too but is passed on to the main window, so typing is not lost.
            if (msg.wParam == VK_SHIFT || msg.wParam == VK_CONTROL) continue;
            if (msg.wParam != VK_ESCAPE)
                PostMessage(MainWindow, msg.message, msg.wParam, msg.lParam);
            code = -1;
            break;
        }
        bool mine = msg.hwnd == vp->hwnd;
        if (msg.message == WM_MOUSEMOVE && !mine && IsViewportWindow(msg.hwnd)) {
            code = -1;
            break;
        }
        if (mine && (msg.message == WM_MOUSEMOVE || IsButtonMessage(msg.message))) {
            // The old outline must be erased before x and y change, since erasing needs the very
            // corners it was drawn with.
            if (drawn) XorRectangle(vp, cx, cy, x, y, dotted);
            x = GET_X_LPARAM(msg.lParam);
            y = GET_Y_LPARAM(msg.lParam);
            if (msg.message != WM_MOUSEMOVE) {
                // The outline is already erased; a second pass after the loop would draw it again.
                drawn = false;
                code = 0;
                break;
            }
            // The line style shows the mode that a release at this place would give, by the same
            // comparison that settles mode 2 at the end.
            dotted = *mode == 1 || (*mode == 2 && x <= cx);
            XorRectangle(vp, cx, cy, x, y, dotted);
            ShowPixelCoordinates(vp, x, y);
            drawn = true;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
        // A message just dispatched may have moved the focus elsewhere, which cancels the drag.
        if (focused && GetFocus() != vp->hwnd) code = -1;
    }
    if (drawn) XorRectangle(vp, cx, cy, x, y, dotted);
    ReleaseCapture();
    ClipCursor(nullptr);
    BlitViewport(vp, nullptr);
    // The focus is handed on only if the viewport still holds it, so a window that took it
    // meanwhile keeps it.
    if (focused && GetFocus() == vp->hwnd) SetFocus(MainWindow);
    SetViewportCloseLock(oldlock);
    if (code != 0) return -1;
    // From a corner at x 100, a release at 140 gives a window (0), one at 60 or at exactly 100 a
    // crossing (1).
    if (*mode == 2) *mode = x > cx ? 0 : 1;
    min[0] = std::min(cx, x), max[0] = std::max(cx, x);
    min[1] = std::min(cy, y), max[1] = std::max(cy, y);
    return 0;
}

int WaitForDragStart(const double* point)
{
    // Only mouse and keyboard input is taken out of the queue; timers, posted
    // messages and a quit stay queued for whoever reads after the drag.
    for (;;) {
        MSG msg;
        // Looked at without being removed; a pending quit counts as no drag.
        if (PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) return 0;
        // A paint stays pending until it is served.
        while (PeekMessage(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessage(&msg);
        if (!PeekMessage(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE) &&
            !PeekMessage(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
            // With other messages left waiting, WaitMessage would return at
            // once; the next poll is the wait then.
            if (!GetQueueStatus(QS_POSTMESSAGE | QS_TIMER | QS_PAINT)) WaitMessage();
            continue;
        }
        switch (msg.message) {
        case WM_KEYDOWN:
            if (msg.wParam == VK_ESCAPE) return 0;
            break;
        case WM_LBUTTONUP: return 0;
        case WM_MOUSEMOVE: {
            // The point has to be in window pixels of the pressed viewport, as the mouse message
            // gives them.
            double dx = GET_X_LPARAM(msg.lParam) - point[0];
            double dy = GET_Y_LPARAM(msg.lParam) - point[1];
            if (dx * dx + dy * dy > kDragPixels * kDragPixels) return 1;
            break;
        }
        default: break;
        }
    }
}
