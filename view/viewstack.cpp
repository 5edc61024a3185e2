// viewstack.cpp - pushing views on a viewport's stacks.
#include "view/viewstack.h"

#include <cstring>

namespace {

// The view of a viewport as a stack entry.
VIEWREC ViewOf(const VIEWPORT* vp)
{
    VIEWREC r;
    // An all-zero record is what the stacks treat as empty, so valid is set explicitly below to
    // tell a stored view from a cleared slot.
    memset(&r, 0, sizeof r);
    r.projection = vp->projection;
    r.valid = 1;
    for (int k = 0; k < 3; ++k) r.target[k] = vp->target[k];
    r.Angle1 = vp->Angle1;
    r.Angle2 = vp->Angle2;
    r.Angle3 = vp->Angle3;
    r.viewplanesize = vp->viewplanesize;
    r.distance = vp->distance;
    return r;
}

// Compares exactly, without a tolerance, so the smallest movement counts as a change. The valid
// flag is left out because it is not part of the view.
bool SameViewViewstack(const VIEWREC& a, const VIEWREC& b)
{
    return a.projection == b.projection && a.target[0] == b.target[0] &&
           a.target[1] == b.target[1] && a.target[2] == b.target[2] && a.Angle1 == b.Angle1 &&
           a.Angle2 == b.Angle2 && a.Angle3 == b.Angle3 && a.viewplanesize == b.viewplanesize &&
           a.distance == b.distance;
}

int PushRecord(VIEWREC* stack, const VIEWPORT* vp, const VIEWREC& rec)
{
    int n = vp->viewstacksize;
    if (!stack || n < 2) return 0;
    // With 20 entries, 0 to 18 move to 1 to 19 and the old 19 is lost. The ranges overlap, hence
    // memmove. rec must not refer into this stack, since the move would change it before it is
    // stored.
    memmove(stack + 1, stack, (size_t)(n - 1) * sizeof(VIEWREC));
    stack[0] = rec;
    return 1;
}

int Push(VIEWREC* stack, const VIEWPORT* vp)
{
    return PushRecord(stack, vp, ViewOf(vp));
}

// The run of view changes going on: its viewport and the view it started
// from.
VIEWPORT* g_change_vp = nullptr;
// Meaningful only while g_change_vp is set. There is one pair for all viewports, so only one run
// can be open at a time.
VIEWREC g_change_start;

// Restores the view from stack[0] after pushing the current one on the
// other stack, and moves the rest up one place.
int Pop(VIEWREC* stack, VIEWPORT* vp, int (*push_other)(VIEWPORT*))
{
    int n = vp->viewstacksize;
    if (!stack || n < 1 || !stack[0].valid) return 0;
    // Must come before the fields are overwritten, because it saves the view being left.
    push_other(vp);
    const VIEWREC& top = stack[0];
    vp->projection = top.projection;
    for (int k = 0; k < 3; ++k) vp->target[k] = top.target[k];
    vp->Angle1 = top.Angle1;
    vp->Angle2 = top.Angle2;
    vp->Angle3 = top.Angle3;
    vp->viewplanesize = top.viewplanesize;
    vp->distance = top.distance;
    // top refers to stack[0], so the shift has to wait until its fields are copied. The vacated
    // last slot is then zeroed; otherwise the oldest view would appear twice.
    memmove(stack, stack + 1, (size_t)(n - 1) * sizeof(VIEWREC));
    memset(stack + n - 1, 0, sizeof(VIEWREC));
    return 1;
}

void Clear(VIEWREC* stack, const VIEWPORT* vp)
{
    if (stack && vp->viewstacksize > 0)
        memset(stack, 0, (size_t)vp->viewstacksize * sizeof(VIEWREC));
}

int CanStep(const VIEWREC* stack, const VIEWPORT* vp)
{
    return vp && stack && vp->viewstacksize > 2 && stack[0].valid;
}

}  // namespace

int PushViewUndo(VIEWPORT* vp)
{
    // RedoView passes through here too, so a redo during a run adds no undo entry of its own. The
    // redo stack is not touched; emptying it is left to ClearViewRedo.
    if (vp && vp == g_change_vp) return 0;
    return vp ? Push(vp->undoviews, vp) : 0;
}

void BeginViewChange(VIEWPORT* vp)
{
    if (!vp || g_change_vp) return;
    g_change_vp = vp;
    g_change_start = ViewOf(vp);
}

void EndViewChange(VIEWPORT* vp)
{
    if (!vp || vp != g_change_vp) return;
    g_change_vp = nullptr;
    // Goes straight to PushRecord because the view to save is the one at the start, not the
    // current one. A drag that ends exactly where it began leaves no undo step.
    if (!SameViewViewstack(ViewOf(vp), g_change_start)) PushRecord(vp->undoviews, vp, g_change_start);
}

int PushViewRedo(VIEWPORT* vp)
{
    return vp ? Push(vp->redoviews, vp) : 0;
}

int UndoView(VIEWPORT* vp)
{
    return vp ? Pop(vp->undoviews, vp, PushViewRedo) : 0;
}

int RedoView(VIEWPORT* vp)
{
    return vp ? Pop(vp->redoviews, vp, PushViewUndo) : 0;
}

void ClearViewUndo(VIEWPORT* vp)
{
    if (vp) Clear(vp->undoviews, vp);
}

void ClearViewRedo(VIEWPORT* vp)
{
    if (vp) Clear(vp->redoviews, vp);
}

int CanUndoView(const VIEWPORT* vp)
{
    return vp ? CanStep(vp->undoviews, vp) : 0;
}

int CanRedoView(const VIEWPORT* vp)
{
    return vp ? CanStep(vp->redoviews, vp) : 0;
}
