// gi_srfcloud.cpp - srfcloud: the selected point objects gathered into one
// block, parametrised on their best-fit plane (or by closest points on a
// picked starting face), fitted over a flat bicubic start surface with fixed
// fairing weights, and the surface added.
#include "gi/gi_srfcloud.h"

#include "document/object.h"
#include "document/point.h"
#include "gi/gi_patch.h"
#include "gi/gi_patch_cmd.h"
#include "gi/gi_util.h"
#include "gk/solve.h"
#include "kv/construct/surface/kv_srf_cloud_fit.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/select.h"

namespace {

constexpr int kCloudMost = 32000;

// The selected point objects (at most kCloudMost; other objects skipped)
// as n points of three doubles in one new block: null when it cannot be
// had, *n the count found.
double* GatherCloud(int* n)
{
    *n = 0;
    for (HEADER* h = FirstHeader; h && *n < kCloudMost; h = h->next)
        if ((h->flags & kHeaderSelected) && PointLocation(h)) ++*n;
    if (*n < 3) return nullptr;
    auto* pts = static_cast<double*>(kv_alloc_array(3 * static_cast<size_t>(*n), sizeof(double)));
    if (!pts) return nullptr;
    int i = 0;
    for (HEADER* h = FirstHeader; h && i < *n; h = h->next) {
        const double* p = (h->flags & kHeaderSelected) ? PointLocation(h) : nullptr;
        if (!p) continue;
        for (int k = 0; k < 3; ++k) pts[3 * i + k] = p[k];
        ++i;
    }
    return pts;
}

// The starting face's surface, or null for Enter: 0, else the cancel.
int StartCloud(KV_SURFACE** start)
{
    *start = nullptr;
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoFace;
    go.flags |= kGoAcceptEnter;
    for (;;) {
        go.options = "Spans";
        const int rc = GetObj(&go);
        if (rc == 3) {
            GI_SetSurfaceSpans();
            continue;
        }
        if (rc == 1) return 0;
        if (rc != 0) return -2;
        if (kv_type(go.object) != KV_FACE_ID) return -1;
        *start = static_cast<KV_FACE*>(go.object)->srf;
        return 0;
    }
}

// (u, v) of the n points: on the least-squares plane's frame with D =
// (1, 0, 0), or closest on start.
void ParamsCloud(KV_SURFACE* start, int n, const double* pts, double* uv)
{
    GI_PLANE_FRAME frame = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    if (!start) {
        double eq[4] = {0, 0, 1, 0};
        GK_GetPlaneEquation(3, 0, n, pts, eq);
        double Q[3] = {0, 0, 0};
        for (int i = 0; i < n; ++i) kv_v_add_scaled_to(1.0, pts + 3 * i, Q, 3);
        for (double& q : Q) q /= n;
        const double D[3] = {1, 0, 0};
        GI_PatchPlaneFrame(eq, Q, D, &frame);
    }
    GI_PatchParams(start, frame, n, pts, uv);
}

// The fit over the start surface of the widened parameter box: the fitter's
// result, with the surface in *srf whenever one was made; -100 when the
// start surface could not be made.
int FitCloud(int n, const double* pts, const double* uv, KV_SURFACE** srf)
{
    double lo[2], hi[2];
    GI_PatchParamBox(n, uv, lo, hi);
    *srf =
        kv_srf_fit_start(PatchSettings.spans_u, PatchSettings.spans_v, lo[0], hi[0], lo[1], hi[1]);
    if (!*srf) return -100;
    const KSM_FIT_SET points = {n, uv, pts}, none = {0, nullptr, nullptr};
    const int held[4] = {0, 0, 0, 0};
    return ksm_srf_fit_points_and_normals(*srf, held, points, none, none, none, 0.01, 0.0, 0.0001,
                                          1.0, 0.0);
}

}  // namespace

int srfcloud()
{
    GI_BeginAction();
    if (GetObjects(0) != 0) return GI_Cancel();
    int n = 0;
    double* pts = GatherCloud(&n);
    if (n < 3) {
        GI_Printf("At least 3 points required");
        return GI_Cancel();
    }
    if (!pts) return GI_Cancel();
    KV_SURFACE* start = nullptr;
    double* uv = nullptr;
    if (StartCloud(&start) != 0 ||
        !(uv = static_cast<double*>(kv_alloc_array(2 * static_cast<size_t>(n), sizeof(double))))) {
        kv_free(&pts, 0);
        return GI_Cancel();
    }
    ParamsCloud(start, n, pts, uv);
    KV_SURFACE* srf = nullptr;
    int rc = FitCloud(n, pts, uv, &srf);
    if (rc != -100) GI_Printf("ksm_srf_fit_points_and_normals returned %d  \n", rc);
    kv_free(&pts, 0);
    kv_free(&uv, 0);
    KV_OB* made = srf;
    if (rc == 0) {
        rc = GI_AddObjectAndDraw(&made);
    } else if (made) {
        kv_delete(&made);
    }
    if (rc != 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}
