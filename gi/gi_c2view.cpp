// gi_c2view.cpp - c2view.  Each view is extruded to both sides of its
// plane, far enough that a point of the 3-D curve, whose distance from
// either plane is bounded by the views' spread over the sine of their
// angle, lies within both extrusions.
#include "gi/gi_c2view.h"

#include "gi/gi_util.h"
#include "gk/gkmath.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/surface/kv_srf_ruled.h"
#include "kv/intersect/ssi/kv_x_srf_srf.h"
#include "kv/intersect/ssi/kv_xss_header.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/curve/kv_crv_query.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <algorithm>
#include <cmath>

namespace {

// Views whose planes are closer to parallel than this meet too far out and
// too obliquely to give a usable curve.
constexpr double kC2viewParallel = 0.996;

void DropC2view(KV_SPLINE** bs)
{
    KV_OB* ob = *bs;
    kv_delete(&ob);
    *bs = nullptr;
}

void DropC2view(KV_SURFACE** srf)
{
    KV_OB* ob = *srf;
    kv_delete(&ob);
    *srf = nullptr;
}

// The view swept along N from reach behind its plane to reach in front.
KV_SURFACE* ExtrudeC2view(KV_SPLINE* bs, const double* N, double reach)
{
    KV_SURFACE* srf = kv_srf_extrude(bs, N, 2 * reach, 0.0, 2 * reach);
    if (!srf) return nullptr;
    const double back[3] = {-reach * N[0], -reach * N[1], -reach * N[2]};
    KV_OB* ob = srf;
    if (kv_translate(ob, back) != 0) DropC2view(&srf);
    return srf;
}

// A picked curve as a spline with its view direction: 0, else the curve
// is given up (the spline deleted).
int PickC2view(GETOBJ* go, KV_SPLINE** bs, double* pick, double* N)
{
    *bs = nullptr;
    if (GetObj(go) != 0) return -1;
    for (int k = 0; k < 3; ++k) pick[k] = go->pickpoint[k];
    GI_HighlightObject(go->object);
    if (kv_convert_to_bs(go->object, bs) < 0 || !*bs) {
        DropC2view(bs);
        return -1;
    }
    if (GI_PlaneOrDirection(*bs, pick, N) != 0) {
        DropC2view(bs);
        return -1;
    }
    return 0;
}

}  // namespace

int GI_PlaneOrDirection(KV_SPLINE* bs, const double* base, double* normal)
{
    if (!bs || !normal) return -1;
    const int plane = kv_bs_plane_normal(bs, normal);
    if (plane == 1) return 0;
    GI_Printf(plane == -1 ? "This curve is a line." : "This curve is not planar.");
    GI_Printf("Specify an extrusion direction.");
    return GI_GetDirection(base, 0, normal);
}

double GI_TwoViewReach(const double* box0, const double* box1, const double* N0,
                       const double* N1, double tol)
{
    if (!box0 || !box1 || !N0 || !N1) return -1;
    double cross[3];
    GK_CrossProduct(N0, N1, cross, nullptr);
    const double sine = std::sqrt(GK_DotProduct(3, cross, cross));
    if (!(sine > 0)) return -1;
    double far2 = 0;
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b) {
            double p[3], q[3];
            for (int k = 0; k < 3; ++k) {
                p[k] = (a >> k & 1) ? box0[3 + k] : box0[k];
                q[k] = (b >> k & 1) ? box1[3 + k] : box1[k];
            }
            far2 = std::max(far2, GK_DistanceSquared(3, p, q));
        }
    if (far2 == 0) return 1.0;
    return std::sqrt(far2) / sine * 1.01 + 10 * tol;
}

int GI_TwoViewCurves(KV_SPLINE* bs0, KV_SPLINE* bs1, const double* N0, const double* N1,
                     double ftol, double fine, KV_XSS_3D_HEADER** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!bs0 || !bs1 || !N0 || !N1) return -1;
    double box0[6], box1[6];
    if (kv_get_box(bs0, box0, box0 + 3) != 0 || kv_get_box(bs1, box1, box1 + 3) != 0) return -1;
    const double reach = GI_TwoViewReach(box0, box1, N0, N1, ftol);
    if (!(reach > 0)) return -1;
    KV_SURFACE* srf0 = ExtrudeC2view(bs0, N0, reach);
    KV_SURFACE* srf1 = srf0 ? ExtrudeC2view(bs1, N1, reach) : nullptr;
    KV_XSS_3D_HEADER* h =
        srf1 ? kv_bld_xss3d(srf0, srf1, nullptr, nullptr, nullptr, ftol) : nullptr;
    int status = 0;
    if (h) {
        kv_x_srf_srf(h, fine, nullptr, 1, &status);
        h->srfA = h->srfB = nullptr;
    }
    DropC2view(&srf0);
    DropC2view(&srf1);
    if (!h) return -1;
    if (status != 0) {
        kv_free_xss3d(&h);
        return status;
    }
    *out = h;
    return 0;
}

int c2view()
{
    GI_BeginAction();
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoCurve | kGoBoundary;
    double ftol = 0.01, fine = 0.001;
    kv_get_tol_coarse(&ftol);
    kv_get_tol_fine(&fine);
    KV_SPLINE* bs[2] = {nullptr, nullptr};
    double pick[2][3], N[2][3];
    if (PickC2view(&go, &bs[0], pick[0], N[0]) != 0) return GI_Cancel();
    if (PickC2view(&go, &bs[1], pick[1], N[1]) != 0) {
        DropC2view(&bs[0]);
        return GI_Cancel();
    }
    auto give_up = [&bs]() {
        DropC2view(&bs[0]);
        DropC2view(&bs[1]);
        return GI_Cancel();
    };
    if (std::fabs(GK_DotProduct(3, N[0], N[1])) >= kC2viewParallel) {
        GI_Printf("The curves lie in nearly parallel planes.");
        return give_up();
    }
    if (GI_AskFitTolerance() &&
        GI_GetNumber("Fitting tolerance", 1, fine, 0, 0.0, 0, 0, 1, &ftol) != 0)
        return give_up();
    // Each direction toward the other view's pick.
    for (int i = 0; i < 2; ++i)
        if (GK_DotProductOfDifference(3, N[i], pick[1 - i], pick[i]) < 0)
            for (double& c : N[i]) c = -c;
    KV_XSS_3D_HEADER* h = nullptr;
    int result = GI_TwoViewCurves(bs[0], bs[1], N[0], N[1], ftol, fine, &h);
    DropC2view(&bs[0]);
    DropC2view(&bs[1]);
    // The header always has its curve list.
    for (KV_CRVS* c = result == 0 ? h->x_crvs->crvs0 : nullptr; c; c = c->next) {
        if (!c->crv) continue;
        KV_OB* holder = c->crv;
        c->crv = nullptr;
        result = GI_AddObjectAndDraw(&holder);
        if (result != 0) break;
    }
    kv_free_xss3d(&h);
    if (result != 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}
