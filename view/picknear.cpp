// picknear.cpp - a click near a curve or a face.  The search covers the
// document's kernel objects; no document class holds one yet, so every
// completed click reports that nothing is there.
#include "view/picknear.h"

#include "core/console.h"
#include "view/getpoint.h"

namespace {

void* ClickNear(const char* prompt, const char* missing)
{
    ConsolePrintf("%s", prompt);
    GETPOINT gp;
    InitGetScreenPoint(&gp);
    if (GetScreenPoint(&gp) != 0) return nullptr;
    ConsolePrintf("%s", missing);
    return nullptr;
}

}  // namespace

void* ClickNearCurve()
{
    return ClickNear("Click near the curve:\n", "Couldn't find a curve there.\n");
}

void* ClickNearFace()
{
    return ClickNear("Click near the face:\n", "Couldn't find a face there.\n");
}
