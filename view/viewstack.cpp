// viewstack.cpp - pushing views on a viewport's stacks.
#include "view/viewstack.h"

#include <cstring>

namespace {

int Push(VIEWREC* stack, const VIEWPORT* vp)
{
    int n = vp->viewstacksize;
    if (!stack || n < 2) return 0;
    memmove(stack + 1, stack, (size_t)(n - 1) * sizeof(VIEWREC));
    VIEWREC& top = stack[0];
    top.projection = vp->projection;
    top.valid = 1;
    for (int k = 0; k < 3; ++k) top.target[k] = vp->target[k];
    top.Angle1 = vp->Angle1;
    top.Angle2 = vp->Angle2;
    top.Angle3 = vp->Angle3;
    top.viewplanesize = vp->viewplanesize;
    top.distance = vp->distance;
    return 1;
}

// Restores the view from stack[0] after pushing the current one on the
// other stack, and moves the rest up one place.
int Pop(VIEWREC* stack, VIEWPORT* vp, int (*push_other)(VIEWPORT*))
{
    int n = vp->viewstacksize;
    if (!stack || n < 1 || !stack[0].valid) return 0;
    push_other(vp);
    const VIEWREC& top = stack[0];
    vp->projection = top.projection;
    for (int k = 0; k < 3; ++k) vp->target[k] = top.target[k];
    vp->Angle1 = top.Angle1;
    vp->Angle2 = top.Angle2;
    vp->Angle3 = top.Angle3;
    vp->viewplanesize = top.viewplanesize;
    vp->distance = top.distance;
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
    return vp ? Push(vp->undoviews, vp) : 0;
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
