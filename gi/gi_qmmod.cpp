// gi_qmmod.cpp - flip, pull, int, sxtrd and qmscale.
#include "gi/gi_qmmod.h"

#include "core/remembered.h"
#include "gi/gi_util.h"
#include "gk/gkmath.h"
#include "gk/transfrm.h"
#include "kv/construct/face/kv_extrude_face.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_flip_ob.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/surface/kv_srf_planar_crv.h"
#include "kv/eval/curve/kv_small_bld.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_tedl_cos.h"
#include "kv/intersect/face/kv_x_ob_ob.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cstdlib>
#include <cstring>

namespace {

// Kept for the run as the next use's defaults.
double SxtrdThickness = 1.0;
// Factors along the construction plane's X, Y and normal, in that order; qmscale hands each
// element to its prompt by address.
double ScaleQm[3] = {1.0, 1.0, 1.0};
const RememberedAnswers kQmmodRemembered(SxtrdThickness, ScaleQm);

// Sizes qmscale's arrays and is also the maximum given to the pick, so the two must change
// together.
constexpr int kMaxScaleObjects = 64;
constexpr int kMaxPullCurves = 64;
// The tolerance curves are pulled back at.
constexpr double kPullTol = 0.01;

// Accepts a null object and leaves the pointer null, so failure paths can call it whether or not a
// result was made.
void DropQmmod(KV_OB** ob)
{
    if (*ob) kv_delete(ob);
    *ob = nullptr;
}

// The copy's orientation put back after a mirroring transform.
void UnmirrorQmmod(KV_OB* ob)
{
    // A mirror reverses handedness, so a direction or normal computed from the transformed
    // geometry points the other way. Each type has its own way of turning back; types not listed
    // are left as transformed.
    switch (kv_type(ob)) {
    case KV_SPLINE_ID:
        kv_bs_reverse(static_cast<KV_SPLINE*>(ob));
        break;
    case KV_CURVE_ID:
        kv_crv_reverse_ring(static_cast<KV_CURVE*>(ob));
        break;
    case KV_SURFACE_ID:
        kv_srf_transpose(static_cast<KV_SURFACE*>(ob));
        break;
    case KV_FACE_ID:
        // Toggles the flag and leaves the geometry alone: 0 becomes 1, and a face already flipped
        // goes back to 0.
        static_cast<KV_FACE*>(ob)->flipnorm ^= 1;
        break;
    case KV_SHELL_ID:
        kv_shell_flip(static_cast<KV_SHELL*>(ob));
        break;
    default:
        break;
    }
}

}  // namespace

// The reversal is done on a copy, and the picked object is deleted only once that copy has been
// added. Every earlier return leaves the picked object in place.
int flip()
{
    GI_BeginAction();
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoCurve | kGoFace | kGoShell;
    if (GetObj(&go) != 0 || !go.object) return GI_Cancel();
    KV_OB* picked = go.object;
    KV_OB* copy = kv_copy(picked);
    if (!copy || kv_flip_ob(&copy) < 0) {
        DropQmmod(&copy);
        return GI_Cancel();
    }
    GI_NotifyPick(picked, go.pickpoint);
    if (GI_AddObjectAndDraw(&copy) != 0) return GI_Cancel();
    GI_DeleteObject(&picked);
    GI_EndAction();
    return 1;
}

// Each curve is pulled back by itself, so one that fails does not stop the rest. The picked face
// and curves are kept, and the result is 1 even when nothing was added.
int pull()
{
    GI_BeginAction();
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = "Choose face that pulls";
    go.typefilter = kGoFace;
    if (GetObj(&go) != 0 || !go.object) return GI_Cancel();
    auto* face = static_cast<KV_FACE*>(go.object);
    GI_HighlightObject(face);
    KV_OB* curves[kMaxPullCurves] = {};
    GETOBJ gc;
    InitGetObj(&gc);
    gc.prompt = "Choose curve to pull back";
    gc.typefilter = kGoCurve;
    gc.objects = curves;
    gc.min = 1;
    gc.max = kMaxPullCurves;
    if (GetObjArray(&gc) != 0 || gc.count < 1) return GI_Cancel();
    for (int i = 0; i < gc.count; ++i) {
        // The cast below holds only for KV_CURVE_ID, so a pick of another type is passed over.
        if (kv_type(curves[i]) != KV_CURVE_ID) continue;
        int failed = 0;
        KV_TEDL* ring = kv_bld_tedl_crv_on_srf(face, nullptr, static_cast<KV_CURVE*>(curves[i]), kPullTol, 1, &failed);
        if (failed) {
            // A pull-back that dropped a stretch adds nothing of it.
            GI_DebugInfo("kv_bld_tedl_crv_on_srf", failed, "gi_qmmod", __LINE__);
        } else if (KV_TEDL* n = ring) {
            // The list may close on its first node or end in null. The body runs before the test
            // because the walk starts at the very node that ends it.
            do {
                if (n->te && n->te->edge) {
                    KV_OB* crv = n->te->edge;
                    // Detached first, so that freeing the ring below cannot reach a curve that is
                    // being handed to the document.
                    n->te->edge = nullptr;
                    GI_AddObjectAndDraw(&crv);
                }
                n = n->next;
            } while (n && n != ring);
        }
        // Outside the branches because a failed pull-back may also have left a ring to free.
        if (ring) kv_free_tedl_list(&ring);
    }
    GI_EndAction();
    return 1;
}

// The result comes in two forms: one object in res, and count points packed as xyz triples in pts.
// Both are added, the picked objects stay, and finding neither still returns 1.
int intersect()
{
    GI_BeginAction();
    KV_OB* picked[2] = {};
    GETOBJ go;
    InitGetObj(&go);
    go.objects = picked;
    go.min = 2;
    go.max = 2;
    if (GetObjArray(&go) != 0 || go.count != 2) return GI_Cancel();
    int count = 0;
    double* pts = nullptr;
    KV_OB* res = nullptr;
    const int rc = kv_x_ob_ob(picked[0], picked[1], &count, &pts, &res);
    if (rc < 0) {
        // Nothing of a failed intersection is added.
        GI_DebugInfo("kv_x_ob_ob", rc, "gi_qmmod", __LINE__);
        kv_release(pts);
        DropQmmod(&res);
        return GI_Cancel();
    }
    if (res) GI_AddObjectAndDraw(&res);
    for (int i = 0; i < count; ++i) {
        // A point takes over the block it is built on, so each needs its own and cannot share pts.
        // For i = 2 the values copied are pts[6] to pts[8].
        auto* xyz = static_cast<double*>(kv_alloc(3 * sizeof(double)));
        if (!xyz) break;
        memcpy(xyz, pts + 3 * i, 3 * sizeof(double));
        KV_OB* pt = kv_bld_point(3, xyz);
        if (!pt) {
            // No point was built, so the block still belongs to this loop.
            kv_free(&xyz, 3 * sizeof(double));
            break;
        }
        GI_AddObjectAndDraw(&pt);
    }
    kv_release(pts);
    GI_EndAction();
    return 1;
}

// The curve becomes a planar face, the face is extruded into a shell, and the curve is deleted
// only after the shell has been added.
int sxtrd()
{
    GI_BeginAction();
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoCurve;
    go.subfilter = 5;  // closed and planar
    if (GetObj(&go) != 0 || !go.object) return GI_Cancel();
    KV_OB* curve = go.object;
    GI_HighlightObject(curve);
    // The answer goes straight into SxtrdThickness, so an accepted value is the next default even
    // when a later step fails.
    if (GI_GetDistanceOpt("Thickness", nullptr, 0, 0.0, 0, 0.0, 1, 1, nullptr, &SxtrdThickness) != 0)
        return GI_Cancel();
    KV_FACE* face = nullptr;
    if (kv_srf_planar_crv(curve, &face) < 0) {
        GI_Printf("Error making surface");
        return GI_Cancel();
    }
    double N[3], D[3];
    GI_GetCplane(nullptr, nullptr, nullptr, N);
    // The direction is the construction plane's normal, not that of the curve's own plane. With N
    // = (0, 0, 1) and a thickness of 2.5, D is (0, 0, 2.5).
    for (int k = 0; k < 3; ++k) D[k] = N[k] * SxtrdThickness;
    KV_SHELL* shell = nullptr;
    const int rc = kv_extrude_face(face, D, &shell);
    KV_OB* f = face;
    // The face is only the profile, so it goes before the result is tested, on success and failure
    // alike.
    DropQmmod(&f);
    if (rc < 0 || !shell) return GI_Cancel();
    KV_OB* made = shell;
    if (GI_AddObjectAndDraw(&made) != 0) return GI_Cancel();
    GI_DeleteInputObject(&curve);
    GI_EndAction();
    return 1;
}

// The picks give a default centre, the prompts give the centre and three factors, and scaled
// copies then replace the picked objects one by one. A copy that fails leaves its own object in
// place without stopping the others.
int qmscale()
{
    GI_BeginAction();
    KV_OB* picked[kMaxScaleObjects] = {};
    double picks[kMaxScaleObjects][3];
    GETOBJ go;
    InitGetObj(&go);
    go.objects = picked;
    go.pickpoints = picks;
    go.min = 1;
    go.max = kMaxScaleObjects;
    if (GetObjArray(&go) != 0 || go.count < 1) return GI_Cancel();
    const int n = go.count;
    double lo[3] = {}, hi[3] = {}, center[3] = {};
    bool boxed = false;
    for (int i = 0; i < n; ++i) {
        double a[3], b[3];
        // An object without a box has no say in the default centre but is still scaled.
        if (kv_get_box(picked[i], a, b) != 0) continue;
        // The first box is copied rather than merged, since merging with the zeros in lo and hi
        // would pull the origin into the result.
        if (boxed) {
            GK_MinPoint(3, lo, a, lo);
            GK_MaxPoint(3, hi, b, hi);
        } else {
            memcpy(lo, a, sizeof lo);
            memcpy(hi, b, sizeof hi);
            boxed = true;
        }
    }
    // Boxes spanning (0, 0, 0) to (4, 2, 6) give the centre (2, 1, 3). Without any box the centre
    // stays zero and the prompt gets 0 in place of 1.
    if (boxed)
        for (int k = 0; k < 3; ++k) center[k] = 0.5 * (lo[k] + hi[k]);
    if (GI_GetPoint("Center of scaling", nullptr, boxed ? 1 : 0, center, nullptr, nullptr) != 0)
        return GI_Cancel();
    double X[3], Y[3], N[3];
    GI_GetCplane(nullptr, X, Y, N);
    const char* prompts[3] = {"UCS X scale", "UCS Y scale", "UCS Z scale"};
    for (int k = 0; k < 3; ++k)
        if (GI_GetNumber(prompts[k], 0, 0.0, 0, 0.0, 1, 0, 1, &ScaleQm[k]) != 0) return GI_Cancel();
    GK_XFORM m;
    // Scales about the centre along the plane's axes. With factors 2, 1, 1, centre (2, 1, 3) and X
    // = (1, 0, 0), the point (3, 1, 3) goes to (4, 1, 3).
    GK_GetNonUniformScaleXform(ScaleQm[0], X, ScaleQm[1], Y, ScaleQm[2], N, center, m);
    // Only an odd number of negative factors mirrors: -1, 1, 1 does, while -1, -1, 1 amounts to a
    // half turn and keeps the orientation.
    const bool mirror = ((ScaleQm[0] < 0) + (ScaleQm[1] < 0) + (ScaleQm[2] < 0)) % 2 == 1;
    KV_OB* made[kMaxScaleObjects] = {};
    for (int i = 0; i < n; ++i) {
        const int type = kv_type(picked[i]);
        // These are parts of a face and cannot stand alone, so a curve is made from them instead
        // of a copy.
        if (type == KV_TEDGE_ID || type == KV_BOUNDARY_ID) {
            if (kv_convert_to_crv(picked[i], &made[i]) != 0) DropQmmod(&made[i]);
        } else {
            made[i] = kv_copy(picked[i]);
        }
        // A copy the transform refuses is used as it is.
        if (made[i] && kv_transform_4x4(made[i], &m[0][0]) == 0 && mirror) UnmirrorQmmod(made[i]);
    }
    for (int i = n - 1; i >= 0; --i) {
        if (!made[i]) continue;
        GI_NotifyPick(picked[i], picks[i]);
        // Added first: a failed add keeps the picked object.
        if (GI_AddObjectAndDraw(&made[i]) != 0) continue;
        const int type = kv_type(picked[i]);
        // An edge or boundary still belongs to its face, so it stays and the scaled curve is
        // simply added.
        if (type != KV_TEDGE_ID && type != KV_BOUNDARY_ID) GI_DeleteObject(&picked[i]);
    }
    GI_EndAction();
    return 1;
}
