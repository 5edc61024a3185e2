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

}  // namespace

int PushViewUndo(VIEWPORT* vp)
{
    return vp ? Push(vp->undoviews, vp) : 0;
}

int PushViewRedo(VIEWPORT* vp)
{
    return vp ? Push(vp->redoviews, vp) : 0;
}
