// gi_vrb_cmds.cpp - vrbe and vrbf: the spine, the radius law and the half
// tubes' start angles from a mated edge or from two picked faces, then the
// blend core's surface added beside the faces.
#include "gi/gi_vrb_cmds.h"

#include "gi/gi_util.h"
#include "gi/gi_vrb.h"
#include "gi/gi_vrb_core.h"
#include "gi/gi_vrb_frame.h"
#include "kv/construct/surface/kv_srf_join.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/topology/kv_access.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

namespace {

constexpr double kPiVrbCmds = 3.14159265358979323846;

template <class T> void DropVrbCmds(T** holder)
{
    KV_OB* ob = *holder;
    *holder = nullptr;
    if (ob) kv_delete(&ob);
}

// The curve's lone member taken out of it, or its members merged into a
// new spline; the curve is deleted either way.  Null when nothing joins.
KV_SPLINE* TakeSplineVrbCmds(KV_CURVE** c)
{
    KV_CURVE* crv = *c;
    KV_SPLINE* bs = nullptr;
    if (crv && crv->nbs == 1 && crv->bs0) {
        bs = crv->bs0;
        crv->bs0 = crv->bs = nullptr;
        crv->nbs = 0;
    } else if (crv) {
        bs = kv_crv_to_bs(crv);
    }
    DropVrbCmds(c);
    return bs;
}

// The unit normal of the surface at the pick's nearest point (global
// search); false without one.
bool PickNormalVrbCmds(KV_SURFACE* srf, const double* pick, double* N)
{
    double uv[2] = {0, 0};
    return kv_srf_closest_param(srf, pick, 0, uv) >= 0 &&
           kv_srf_normal(uv[0], uv[1], srf, 1, N) >= 0;
}

// One face pick: 0 with the face highlighted and the pick point, else the
// picker's result.
int PickFaceVrbCmds(const char* prompt, KV_FACE** face, double* pick)
{
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoFace;
    go.prompt = prompt;
    const int rc = GetObj(&go);
    if (rc != 0) return rc;
    if (!go.object || kv_type(go.object) != KV_FACE_ID) return -1;
    *face = static_cast<KV_FACE*>(go.object);
    for (int k = 0; k < 3; ++k) pick[k] = go.pickpoint[k];
    GI_HighlightObject(*face);
    return 0;
}

// The kernel's tolerances as the blends use them: the fine one for the
// intersections, half the coarse one and half the angle (radians) for the
// fits.
void TolerancesVrbCmds(double* eps, double* tol, double* angtol)
{
    double coarse = 0, degrees = 0;
    kv_get_tol_fine(eps);
    kv_get_tol_coarse(&coarse);
    kv_get_angle_tol(&degrees);
    *tol = 0.5 * coarse;
    *angtol = 0.5 * degrees * kPiVrbCmds / 180;
}

// The blend surface added, or the cancel.
int AddBlendVrbCmds(KV_SURFACE* srf)
{
    KV_OB* made = srf;
    if (!made || GI_AddObjectAndDraw(&made) != 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}

}  // namespace

int GI_PickVrbFaces(KV_FACE** faceA, KV_FACE** faceB, int* r, int* s, double* angleA,
                    double* angleB, KV_SPLINE** spine, KV_SPLINE** law)
{
    *faceA = *faceB = nullptr;
    *spine = *law = nullptr;
    KV_FACE* fa = nullptr;
    KV_FACE* fb = nullptr;
    double pick[2][3];
    int rc = PickFaceVrbCmds("Select first face", &fa, pick[0]);
    if (rc != 0) return rc;
    if ((rc = PickFaceVrbCmds("Select second face", &fb, pick[1])) != 0) return rc;
    KV_SURFACE* A = fa->srf;
    KV_SURFACE* B = fb->srf;
    double NA[3], NB[3];
    if (!A || !B || !PickNormalVrbCmds(A, pick[0], NA) || !PickNormalVrbCmds(B, pick[1], NB))
        return -1;
    int ra = kv_v_difdot(pick[1], pick[0], NA, 3) < 0 ? 1 : 0;
    int sb = kv_v_difdot(pick[0], pick[1], NB, 3) < 0 ? 1 : 0;
    if (ra != sb) {
        const int keep = ra;
        ra = sb;
        sb = keep;
    }
    double fine = 0, coarse = 0;
    kv_get_tol_fine(&fine);
    kv_get_tol_coarse(&coarse);
    KV_CURVE *pa = nullptr, *pb = nullptr, *crv = nullptr;
    if (GI_FaceIntersectionCurve(A, B, fine, coarse, &pa, &pb, &crv) != 0) return -1;
    double d[2], uvB[2][2];
    if (kv_domain(pb, d) != 0 || kv_eval1_0(d[0], pb, uvB[0]) < 0 ||
        kv_eval1_0(d[1], pb, uvB[1]) < 0) {
        DropVrbCmds(&pa);
        DropVrbCmds(&pb);
        DropVrbCmds(&crv);
        return -1;
    }
    // The curve is shown for the dialogue; a failed add has deleted it, and
    // nothing may then be asked along it.
    KV_OB* shown = crv;
    KV_OB* holder = crv;
    crv = nullptr;
    KV_SPLINE* radius = nullptr;
    if (GI_AddObjectAndDraw(&holder) != 0) {
        rc = -1;
    } else {
        rc = GI_AskRadiusLaw(shown, &radius);
        GI_DeleteObject(&shown);
    }
    KV_SPLINE* bs = nullptr;
    if (rc == 0) bs = TakeSplineVrbCmds(&pa);
    DropVrbCmds(&pa);
    DropVrbCmds(&pb);
    double a = 0, b = 0;
    if (rc == 0 && (!bs || GI_VrbStartAngles(bs, A, B, uvB, &a, &b) != 0)) rc = -1;
    if (rc != 0) {
        DropVrbCmds(&bs);
        DropVrbCmds(&radius);
        return rc;
    }
    if (ra) a += kPiVrbCmds;
    if (sb) b += kPiVrbCmds;
    GI_UnhighlightObject(fa);
    GI_UnhighlightObject(fb);
    *faceA = fa;
    *faceB = fb;
    *r = ra;
    *s = sb;
    *angleA = a;
    *angleB = b;
    *spine = bs;
    *law = radius;
    return 0;
}

int vrbe()
{
    GI_BeginAction();
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoEdge;
    go.subfilter = 0x400;  // mated edges
    if (GetObj(&go) != 0 || !go.object || kv_type(go.object) != KV_TEDGE_ID) return GI_Cancel();
    auto* te = static_cast<KV_TEDGE*>(go.object);
    GI_NotifyPick(te, go.pickpoint);
    KV_TEDGE* twin = te->twin;
    KV_FACE* fa = kv_te_face(te);
    KV_FACE* fb = twin ? kv_te_face(twin) : nullptr;
    KV_SURFACE* A = fa ? fa->srf : nullptr;
    KV_SURFACE* B = fb ? fb->srf : nullptr;
    // A seam's two sides lie on one surface: no crease to blend.
    if (!A || !B || A == B || !te->pedge || !twin->pedge) return GI_Cancel();
    KV_SPLINE* spine = kv_crv_to_bs(te->pedge);
    if (!spine) return GI_Cancel();
    // Twins of one orientation (both reversed or neither) run the same way,
    // and B's normal then points into the blend's side.
    const int same = (te->revedge != 0) == (twin->revedge != 0) ? 1 : 0;
    double s[2], uvB[2][2];
    KV_SPLINE* law = nullptr;
    if (kv_domain(twin->pedge, s) != 0 || kv_eval1_0(same ? s[0] : s[1], twin->pedge, uvB[0]) < 0 ||
        kv_eval1_0(same ? s[1] : s[0], twin->pedge, uvB[1]) < 0 || GI_AskRadiusLaw(te, &law) != 0) {
        DropVrbCmds(&spine);
        return GI_Cancel();
    }
    double eps, tol, angtol, angleA, angleB;
    TolerancesVrbCmds(&eps, &tol, &angtol);
    KV_SURFACE* srf = nullptr;
    if (GI_VrbStartAngles(spine, A, B, uvB, &angleA, &angleB) == 0) {
        if (same) angleB += kPiVrbCmds;
        GI_VrbBlend(A, B, 0, same, angleA, angleB, eps, tol, angtol, spine, law, nullptr, nullptr,
                    &srf);
    }
    DropVrbCmds(&spine);
    DropVrbCmds(&law);
    return AddBlendVrbCmds(srf);
}

int vrbf()
{
    GI_BeginAction();
    KV_FACE *fa, *fb;
    int r, s;
    double angleA, angleB;
    KV_SPLINE *spine, *law;
    if (GI_PickVrbFaces(&fa, &fb, &r, &s, &angleA, &angleB, &spine, &law) != 0) return GI_Cancel();
    double eps, tol, angtol;
    TolerancesVrbCmds(&eps, &tol, &angtol);
    KV_SURFACE* srf = nullptr;
    GI_VrbBlend(fa->srf, fb->srf, r, s, angleA, angleB, eps, tol, angtol, spine, law, nullptr,
                nullptr, &srf);
    DropVrbCmds(&spine);
    DropVrbCmds(&law);
    // The blend's normal follows surface A's; a face showing the other side
    // gets its blend turned over.
    if (srf && fa->flipnorm) kv_srf_reverse_v(srf);
    return AddBlendVrbCmds(srf);
}
