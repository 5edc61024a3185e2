// gi_bez.cpp - bez.  Three and four points are interpolated at their
// chord-length parameters; two and five to twenty are taken as control
// points, the span passing through the first and last only.
#include "gi/gi_bez.h"

#include "gi/gi_util.h"
#include "gk/bez.h"
#include "kv/construct/bridge/gk_kv.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cstdlib>

namespace {

constexpr int kBezMaxPoints = 20;

// The picked points become the span's control points: the inner ones
// replaced where the span is to pass through them.  0, or GK's failure.
int ControlPointsBez(int n, double* p)
{
    if (n == 3) return GK_QuadraticBezierThrough3Points(3, p, p + 3, p + 6, p + 3);
    if (n == 4) return GK_CubicBezierThrough4Points(3, p, p + 3, p + 6, p + 9, p + 3, p + 6);
    return 0;
}

}  // namespace

int bez()
{
    GI_BeginAction();
    int n = 0;
    double* pts = nullptr;
    if (GI_GetPoints("Pick points to interpolate", &n, &pts) != 0) return GI_Cancel();
    if (n < 2 || n > kBezMaxPoints) {
        std::free(pts);
        GI_Printf("You must pick 2 to 20 points.");
        return GI_Cancel();
    }
    KV_SPLINE* bs = nullptr;
    if (ControlPointsBez(n, pts) == 0) GK_ConvertBezierToKV_SPLINE(3, 0, n, pts, &bs);
    std::free(pts);
    KV_OB* holder = bs;
    if (!holder || GI_AddObjectAndDraw(&holder) != 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}
