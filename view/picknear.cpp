// picknear.cpp - a click near a curve or a face.
#include "view/picknear.h"

#include "view/getobj.h"
#include "view/getpoint.h"
#include "core/console.h"

namespace {

// Asks for one screen click and returns the kernel object of the nearest curve or face display
// node within the radius; the public functions differ just in prompt, message and node search.
constexpr double kClickNearRadius = 100.0;

void* ClickNear(const char* prompt, const char* missing, bool face)
{
    ConsolePrintf("%s", prompt);
    GETPOINT gp;
    InitGetScreenPoint(&gp);
    // A cancelled click returns null silently; the missing message is kept for a click that found
    // nothing.
    if (GetScreenPoint(&gp) != 0 || !gp.viewport) return nullptr;
    DISPLAYOBJ* node = face ? NearestFaceNode(gp.screenpt, kClickNearRadius, gp.viewport, nullptr)
                            : NearestCurveNode(gp.screenpt, kClickNearRadius, gp.viewport, nullptr);
    if (node && node->kvobp) return node->kvobp;
    ConsolePrintf("%s", missing);
    return nullptr;
}

}  // namespace

void* ClickNearCurve()
{
    return ClickNear("Click near the curve:\n", "Couldn't find a curve there.\n", false);
}

void* ClickNearFace()
{
    return ClickNear("Click near the face:\n", "Couldn't find a face there.\n", true);
}
