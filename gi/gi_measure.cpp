// gi_measure.cpp - measure, divide and cintrp.
#include "gi/gi_measure.h"

#include "core/remembered.h"
#include "document/bezlist.h"
#include "gi/gi_util.h"
#include "gk/arc_length.h"
#include "gk/interp.h"
#include "gk/knot.h"
#include "gk/nurb_ev.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/kv_convert.h"
#include "kv/eval/curve/kv_small_bld.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Places points along a curve by arc length and builds cubic curves through given points. For
// measure and divide, the picked curve becomes a NURB, the answer becomes a step as a fraction of
// the whole length, Fractions lists its multiples, and the library turns those into curve
// parameters for AddPoints. The two commands differ only in the mode, which the user can still
// switch at the pick. The cintrp command collects points, end directions, spacing and closure,
// then interpolates and converts the result. The last length and count accepted are shared between
// runs as defaults.
constexpr double kLengthTol = 1e-4;
// A fraction this near 1 is the curve's end.
constexpr double kEndMargin = 1e-9;

// Remembered for the rest of the run; a length of 0 means none yet.
double LastLength = 0.0;
// Kept as a double because GI_GetNumber reads and writes a double.
double LastCount = 2.0;
const RememberedAnswers kMeasureRemembered(LastLength, LastCount);

int RunMeasureDivide(int mode)
{
    GI_BeginAction();
    if (GI_MeasureDivide(mode) != 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}

// The fractions of the length: multiples of step below the end, or the end
// alone when the step is the whole length (measure only).
std::vector<double> Fractions(double step, int most, bool may_mark_end)
{
    std::vector<double> f;
    // A segment as long as the curve would give no point below the end, so the end itself is
    // marked instead.
    if (may_mark_end && step >= 1.0 - kEndMargin) return {1.0};
    for (int i = 1; (int)f.size() < most; ++i) {
        // Multiplying, rather than adding step again and again, keeps rounding errors from
        // building up. A step of 0.3 gives 0.3, 0.6 and 0.9; the next, 1.2, is past the end and
        // stops the loop.
        const double fi = i * step;
        if (fi >= 1.0 - kEndMargin) break;
        f.push_back(fi);
    }
    return f;
}

// Point objects on the curve at the parameters, all added or none.
int AddPoints(const GK_NURB* nurb, const std::vector<double>& t)
{
    std::vector<KV_OB*> made;
    for (double ti : t) {
        KV_POINT* p = kv_bld_point(3, nullptr);
        if (!p || GK_EvNurbPoint(nurb, 0, ti, p->array) < 0) {
            KV_OB* ob = p;
            if (ob) kv_delete(&ob);
            for (KV_OB*& m : made) kv_delete(&m);
            return -1;
        }
        made.push_back(p);
    }
    for (KV_OB*& m : made) GI_AddObjectAndDraw(&m);
    return 0;
}

}  // namespace

int measure()
{
    return RunMeasureDivide(1);
}

int divide()
{
    return RunMeasureDivide(0);
}

int GI_MeasureDivide(int mode)
{
    GETOBJ go;
    for (;;) {
        InitGetObj(&go);
        go.typefilter = kGoCurve;
        // The option offered is the other command, so choosing it flips mode and asks for the
        // curve again.
        go.options = mode ? "Divide" : "Measure";
        const int rc = GetObj(&go);
        if (rc == 3) {
            mode = !mode;
            continue;
        }
        if (rc != 0) return rc;
        break;
    }
    KV_SPLINE* bs = nullptr;
    GK_NURB nurb{};
    if (kv_convert_to_bs(go.object, &bs) < 0 || !bs) return -1;
    const int converted = GK_ConvertKV_SPLINEToNurb(bs, &nurb);
    // Only the NURB is used from here on, and each later return has to free it.
    kv_bs_free_list(&bs);
    double t0, t1;
    if (converted != 0 ||
        GK_GetKnotDomain(nurb.order, nurb.cv_count, nurb.knot, &t0, &t1) != 0) {
        FreeNurb(&nurb);
        return -1;
    }
    double step;
    int most;
    if (mode == 0) {
        double n = LastCount;
        const int rc = GI_GetNumber("Number of segments", 1, 2.0, 0, 0.0, 0, 1, 1, &n);
        if (rc != 0) {
            FreeNurb(&nurb);
            return rc;
        }
        // Stored after the prompt has succeeded, so a cancel keeps the earlier count.
        LastCount = n;
        step = 1.0 / n;
        // Cutting into n parts takes n - 1 points: 4 segments give a step of 0.25 and points at
        // 0.25, 0.5 and 0.75, none at the ends.
        most = (int)n - 1;
    } else {
        double length = 0;
        // The length divides the step below, so zero and values that are not numbers are turned
        // away here.
        if (GK_LengthNurb(&nurb, t0, t1, kLengthTol, nullptr, nullptr, nullptr, &length) < 0 ||
            !(length > 0)) {
            FreeNurb(&nurb);
            return -1;
        }
        GI_Printf("The curve is %g units long.", length);
        double d = LastLength;
        // The flag before &d is 1 only once a length has been accepted, since 0 stands for none
        // yet.
        const int rc = GI_GetDistance("Length of segments", nullptr, 2, 0.0, 1, length, 1,
                                      LastLength != 0 ? 1 : 0, &d);
        if (rc != 0) {
            FreeNurb(&nurb);
            return rc;
        }
        LastLength = d;
        step = d / length;
        // Only an upper bound with room to spare; the end test in Fractions stops earlier. Length
        // 10 cut every 3 allows 6 points and yields 3.
        most = (int)std::ceil(1.0 / step + 2.0);
    }
    const std::vector<double> f = Fractions(step, most, mode != 0);
    std::vector<double> t(f.size());
    int rc = 0;
    // An empty list is not an error: the library call is skipped and AddPoints has nothing to add.
    if (!f.empty() &&
        GK_ArcLengthPointsOnNurb(&nurb, t0, t1, (int)f.size(), f.data(), kLengthTol, t.data(),
                                 nullptr) < 0)
        rc = -1;
    if (rc == 0) rc = AddPoints(&nurb, t);
    FreeNurb(&nurb);
    return rc;
}

int cintrp()
{
    GI_BeginAction();
    int n = 0;
    double* pts = nullptr;
    if (GI_GetPoints(nullptr, &n, &pts) != 0 || n < 2) {
        std::free(pts);
        return GI_Cancel();
    }
    // The coordinates lie flat, three to a point, so with 4 points the last one starts at pts + 9.
    // This points into pts and is valid only until that is freed.
    const double* last = pts + 3 * (n - 1);
    double dir[2][3];
    bool given[2] = {false, false};
    static const char* const kText[2] = {"Starting direction (RETURN for default)",
                                         "Ending direction (RETURN for default)"};
    for (int end = 0; end < 2; ++end) {
        GI_Printf("%s", kText[end]);
        const int rc = GI_GetDirection(end ? last : pts, -1, dir[end]);
        // Code 0 is a direction and 1 is RETURN for the default; anything else ends the command.
        if (rc != 0 && rc != 1) {
            std::free(pts);
            return GI_Cancel();
        }
        given[end] = rc == 0;
    }
    // Shown from the last point back into the curve; the way of travel is
    // the opposite.
    for (double& c : dir[1]) c = -c;
    static const char* const kSpacing[] = {"Uniform", "Chord", "Sqrt(chord)"};
    int spacing = 1;
    int closure = 0;
    bool ok = GI_GetOption("Knot spacing", 3, kSpacing, 1, &spacing) == 0;
    double gap = 0;
    for (int k = 0; k < 3; ++k) gap += (last[k] - pts[k]) * (last[k] - pts[k]);
    // Closure is asked only for three or more points whose ends lie apart. If the last point
    // repeats the first, the gap is 0 and closure stays at Open.
    if (ok && n > 2 && std::sqrt(gap) > kv_tol_dist) {
        static const char* const kClosure[] = {"Open", "Closed", "Periodic"};
        ok = GI_GetOption("Closure", 3, kClosure, 1, &closure) == 0;
    }
    GK_NURB nurb{};
    // An end left at its default is passed as null, so its dir entry is not used.
    if (ok)
        ok = GK_CubicInterpolatePoints(3, n, pts, closure, given[0] ? dir[0] : nullptr,
                                       given[1] ? dir[1] : nullptr, spacing, &nurb) == 0;
    std::free(pts);
    KV_SPLINE* bs = nullptr;
    if (ok) ok = GK_ConvertNurbToKV_SPLINE(&nurb, &bs) == 0 && bs;
    FreeNurb(&nurb);
    KV_OB* ob = bs;
    // The add is tried only when all earlier steps succeeded; a failure in any of them cancels the
    // action.
    if (!ok || GI_AddObjectAndDraw(&ob) != 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}
