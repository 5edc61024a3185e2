// gi_loft.cpp - rule, loft and cloft.
#include "gi/gi_loft.h"

#include "gi/gi_util.h"
#include "gk/gk_alloc.h"
#include "gk/interp.h"
#include "gk/loft.h"
#include "gk/nurb.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/object/base/kv_ob.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds ruled surfaces, lofted surfaces and lofted curves from picked input. Each handler passes
// its mode through RunLoft to GI_LoftDriver, which sends modes of 10 and up to the point picks and
// lower ones to the shape picks. Both drivers fill a pick list, run the shared option loop into a
// LOFTSET and hand the settings to one of the two builders. Once the list exists, each step runs
// only while the code is 0, and the list is freed on success and failure alike. The builders
// convert the library's NURB result and free its arrays.
constexpr int kRule = 0;
constexpr int kLoft = 3;
constexpr int kCloft = 13;

// A conversion that failed may still have left an object behind.
template <class T> void DropObject(T** out)
{
    // The delete goes through a base pointer because a T** does not convert to the KV_OB** that
    // kv_delete takes. It sees only this local copy, so *out has to be nulled separately.
    KV_OB* ob = *out;
    if (ob) kv_delete(&ob);
    *out = nullptr;
}

// Brackets one driver run as a single action. A cancel and a failure are treated alike: any
// non-zero code goes to GI_Cancel, and GI_EndAction is reached only after a result was added.
int RunLoft(int mode)
{
    GI_BeginAction();
    if (GI_LoftDriver(mode) != 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}

// The driver's settings, as the option loop leaves them.
struct LOFTSET {
    // 0 is open, 1 closed, and 2 closed with the Smooth answer.
    int closed = 0;
    double tension = 0.0;
    // Index 0 is the start and 1 the end, here and in dir. An entry of dir is filled only when its
    // shape becomes 3.
    int shape[2] = {0, 0};
    double dir[2][3] = {};
};

// The option loop: 0 to build, else the code that ends the command.
int AskOptions(int mode, int count, const double* first, const double* last, LOFTSET* set)
{
    // The words double as the loop's state: an answered one is erased, so no setting is offered
    // twice. "cReate" goes in last and is the default answer.
    std::vector<const char*> words;
    if (mode != kRule) words.insert(words.end(), {"Tension", "Startshape", "Endshape"});
    // Closing needs three sections or more. ShapeDriver passes a count of 0 when an end is a
    // point, which keeps this word out.
    if (count >= 3) words.push_back("Closed");
    words.push_back("cReate");
    const char* prompt = mode == kLoft    ? "Lofted surface options"
                         : mode == kCloft ? "Lofted curve options"
                                          : "Ruled surface options";
    // With "cReate" alone there is nothing to ask, so the build starts at once. A rule through two
    // shapes never shows this prompt.
    while (words.size() >= 2) {
        int index = (int)words.size() - 1;
        int rc = GI_GetOption(prompt, (int)words.size(), words.data(), 1, &index);
        if (rc != 0) return rc;
        // The index is used on the vector here and again in the erase below, so it must be in
        // range first.
        if (index < 0 || index >= (int)words.size()) return -1;
        const std::string word = words[(size_t)index];
        bool handled = true;
        if (word == "cReate") break;
        if (word == "Closed") {
            set->closed = 1;
            if (mode != kRule) {
                static const char* const kinds[] = {"Kinky", "Smooth"};
                int kind = 1;
                rc = GI_GetOption("Shape at the start/end point", 2, kinds, 1, &kind);
                if (rc == 0 && kind == 1) set->closed = 2;
                // Nothing left to choose but "cReate": the cancel ends it.
                if (rc != 0 && words.size() == 2) return rc;
            }
        } else if (word == "Tension") {
            double v = set->tension;
            rc = GI_GetNumber("Lofting tension", 1, -8.0, 1, 8.0, 0, 0, 1, &v);
            if (rc == 0)
                set->tension = v;
            else
                handled = false;
        } else {
            // The comparison gives 0 for the start and 1 for the end, the index used in shape and
            // dir.
            const int end = word == "Endshape";
            static const char* const shapes[] = {"Tight", "Straight", "Loose", "specifyDirection"};
            int shape = set->shape[end];
            // The fourth choice, a direction, exists for curves alone. That is why ShapeDriver can
            // pass null for the first and last points, which only the direction question reads.
            rc = GI_GetOption(end ? "Behavior near end" : "Behavior near start",
                              mode == kCloft ? 4 : 3, shapes, 1, &shape);
            if (rc != 0) {
                handled = false;
            } else if (shape == 3) {
                double d[3];
                GI_Printf("Curve direction");
                if (GI_GetDirection(end ? last : first, 0, d) != 0) {
                    handled = false;
                } else {
                    // The user shows the way into the curve; the library
                    // takes the way of travel.
                    for (int k = 0; k < 3; ++k) set->dir[end][k] = end ? -d[k] : d[k];
                    set->shape[end] = 3;
                }
            } else {
                set->shape[end] = shape;
            }
        }
        // A cancelled tension, shape or direction question leaves its word in place to be chosen
        // again. For a rule through three shapes, answering "Closed" shrinks the list from two
        // words to one, and the loop ends.
        if (handled) words.erase(words.begin() + index);
    }
    return 0;
}

int PointDriver()
{
    GI_POINTLIST* points = nullptr;
    int rc = GI_AllocPointList(2, 256, &points);
    if (rc != 0) return rc;
    rc = GI_PickPoints(points);
    LOFTSET set;
    // The list's count and points are read only after a successful pick, since the last point is
    // found at count - 1.
    if (rc == 0)
        rc = AskOptions(kCloft, points->count, points->points[0],
                        points->points[points->count - 1], &set);
    KV_SPLINE* bs = nullptr;
    if (rc == 0)
        rc = GI_LoftPointsToCurve(points, set.closed, set.tension, set.shape[0], set.dir[0],
                                  set.shape[1], set.dir[1], &bs);
    GI_FreePointList(&points);
    if (rc != 0) return rc;
    KV_OB* ob = bs;
    return GI_AddObjectAndDraw(&ob);
}

int ShapeDriver(int mode)
{
    GI_SHAPELIST* shapes = nullptr;
    int rc = GI_AllocShapeList(2, 64, &shapes);
    if (rc != 0) return rc;
    rc = GI_PickShapeCurves(shapes);
    LOFTSET set;
    if (rc == 0) {
        const int n = shapes->count;
        // A point at either end rules out closing the surface, however many shapes were picked.
        const bool ends_are_curves = !shapes->start_is_point && !shapes->end_is_point;
        rc = AskOptions(mode, ends_are_curves ? n : 0, nullptr, nullptr, &set);
    }
    KV_SURFACE* srf = nullptr;
    if (rc == 0)
        rc = GI_LoftCurvesToSurface(shapes, mode, set.closed, set.tension, set.shape[0],
                                    set.shape[1], &srf);
    // The result goes in before the inputs go, so a failed add loses
    // neither.
    if (rc == 0) {
        KV_OB* ob = srf;
        rc = GI_AddObjectAndDraw(&ob);
        // Reached only once the new surface is in the document; a cancel or a failed build leaves
        // the picked curves alone.
        if (rc == 0) GI_DeleteInputObjects(shapes->count, shapes->objects);
    }
    GI_FreeShapeList(&shapes);
    return rc;
}

}  // namespace

int rule()
{
    return RunLoft(kRule);
}

int loft()
{
    return RunLoft(kLoft);
}

int cloft()
{
    return RunLoft(kCloft);
}

int GI_LoftDriver(int mode)
{
    return mode >= 10 ? PointDriver() : ShapeDriver(mode);
}

int GI_LoftPointsToCurve(const GI_POINTLIST* points, int closed, double tension, int start_shape,
                         const double* start_dir, int end_shape, const double* end_dir,
                         KV_SPLINE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!points || !points->points) return -1;
    GK_CURVE_INTERP_INPUT in{};
    in.knot_bias = tension;
    // The points are handed over as one flat run of coordinates, three for each point, which
    // matches dim and count below.
    in.aPoint = &points->points[0][0];
    in.dim = 3;
    in.count = points->count;
    in.is_closed = closed;
    in.method[0] = start_shape;
    in.method[1] = end_shape;
    // The casts are there only because the input's fields are not const.
    in.aEndVector[0] = const_cast<double*>(start_dir);
    in.aEndVector[1] = const_cast<double*>(end_dir);
    GK_NURB nurb{};
    // The two calls report differently: the interpolation fails below 0, the conversion on any
    // non-zero code. *out alone then decides the result.
    if (GK_InterpolatePointsToNurb(&in, &nurb) >= 0 && GK_ConvertNurbToKV_SPLINE(&nurb, out) != 0)
        DropObject(out);
    gk_free(nurb.cv);
    gk_free(nurb.knot);
    return *out ? 0 : -1;
}

int GI_LoftCurvesToSurface(const GI_SHAPELIST* shapes, int mode, int closed, double tension,
                           int start_shape, int end_shape, KV_SURFACE** out)
{
    if (!out) return -1;
    *out = nullptr;
    pInput list;
    if (GI_MakeNurbList(shapes, &list) != 0) return -1;
    if (GI_ProcessNurbList(&list) != 0) {
        // From here on the curve array belongs to this function, so each way out has to free it.
        GK_FreeNurbArray(list.count, &list.apNurb);
        return -1;
    }
    GK_LOFT_INPUT in{};
    in.knot_bias = tension;
    in.apNurb = list.apNurb;
    in.count = list.count;
    in.is_closed = closed;
    in.method[0] = start_shape;
    in.method[1] = end_shape;
    // Along the curves the surface takes the compatible curves' knots; the
    // first curve keeps owning the array.
    double* along = list.apNurb[0]->knot;
    // This is borrowed, not copied: the flag below marks the knots as given, and the array must
    // stay alive until the surface has been converted.
    in.aKnot[1] = along;
    in.bKnotsAreSet[1] = 1;
    GK_NURBSRF srf{};
    const int rc = mode == kLoft ? GK_LoftNurbs(&in, &srf) : GK_RuledLoftNurbs(&in, &srf);
    if (rc >= 0 && GK_ConvertNurbSrfToKV_SURFACE(&srf, out) != 0) DropObject(out);
    gk_free(srf.cv);
    gk_free(srf.knot[0]);
    // The surface may come back holding the borrowed array itself. Freeing it here as well as with
    // the first curve would free it twice.
    if (srf.knot[1] != along) gk_free(srf.knot[1]);
    if (in.aCV) gk_free(in.aCV);
    if (in.aKnot[0]) gk_free(in.aKnot[0]);
    GK_FreeNurbArray(list.count, &list.apNurb);
    return *out ? 0 : -1;
}
