// gi_xface.cpp - xtrdc, rev and fcone: the picked curve as a spline, the
// command's own prompts and surface, then the surface (or the shell of its
// smooth faces) added before the curve goes.
#include "gi/gi_xface.h"

#include "core/remembered.h"
#include "gi/gi_util.h"
#include "kv/construct/curve/kv_area.h"
#include "kv/construct/curve/kv_improve.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/surface/kv_srf_revolve.h"
#include "kv/construct/surface/kv_srf_ruled.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cmath>
#include <functional>

namespace {

// The kernel's distance tolerance for the improved parametrisation.
constexpr double kImproveTol = 1e-6;

// Kept for the rest of the run.
double XtrdcThickness = 1.0;
const RememberedAnswers kXtrdcRemembered(XtrdcThickness);

void DropSpline(KV_SPLINE** bs)
{
    KV_OB* ob = *bs;
    if (ob) kv_delete(&ob);
    *bs = nullptr;
}

// The command's prompts and surface from the profile spline: 0 with the
// surface (null when the builder failed), else the prompt's cancel.
using BUILD = std::function<int(KV_SPLINE* profile, KV_SURFACE** srf)>;

// An option word chosen at the pick (its index): 0 to pick again, else
// the cancel.
using PICKOPTION = std::function<int(int option)>;

// The shared run: pick, convert, build, add, then delete the input.
int RunCurveFace(bool improve, const BUILD& build, const char* options = nullptr,
                 const PICKOPTION& on_option = nullptr)
{
    GI_BeginAction();
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoCurve;
    for (;;) {
        go.options = options;
        const int rc = GetObj(&go);
        if (rc == 3 && on_option) {
            if (on_option(go.option) != 0) return GI_Cancel();
            continue;
        }
        if (rc != 0) return GI_Cancel();
        break;
    }
    KV_OB* picked = go.object;
    KV_SPLINE* bs = nullptr;
    if (kv_convert_to_bs(picked, &bs) < 0 || !bs) return GI_Cancel();
    if (improve) kv_bs_improve(bs, 1, 1, 1, kImproveTol);
    GI_HighlightObject(picked);
    KV_SURFACE* srf = nullptr;
    const int rc = build(bs, &srf);
    DropSpline(&bs);
    if (rc != 0 || !srf) {
        KV_OB* s = srf;
        if (s) kv_delete(&s);
        return GI_Cancel();
    }
    KV_OB* made = srf;
    if (!kv_is_g1(made)) {
        KV_SHELL* shell = kv_shell_from_srf(&made);
        if (made) kv_delete(&made);
        if (!shell) return GI_Cancel();
        made = shell;
    }
    // Added first: a failed add leaves the picked curve where it was.
    if (GI_AddObjectAndDraw(&made) != 0) return GI_Cancel();
    GI_DeleteInputObject(&picked);
    GI_EndAction();
    return 1;
}

// A thickness larger than the coarse tolerance into XtrdcThickness;
// options (null for none) as GI_GetDistanceOpt: 0, 3 an option, else the
// cancel.
int ThicknessXface(char* options)
{
    double coarse = 0.01;
    kv_get_tol_coarse(&coarse);
    for (;;) {
        const int rc = GI_GetDistanceOpt("Thickness", nullptr, 0, 0.0, 0, 0.0, 0, 1, options,
                                         &XtrdcThickness);
        if (rc != 0) return rc;
        if (std::fabs(XtrdcThickness) > coarse) return 0;
        GI_Printf("The thickness must be larger than %g.\n", coarse);
    }
}

// The path picked near its start: a spline running from the picked end
// over the path's own domain.  0 with it, else the cancel.
int PathXface(KV_SPLINE** out)
{
    *out = nullptr;
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoCurve;
    go.prompt = "Select path curve near start";
    if (GetObj(&go) != 0) return -2;
    KV_OB* path = go.object;
    GI_HighlightObject(path);
    double t = 0, d[2];
    if (GI_NearestCurveEnd(path, go.pickpoint, &t, nullptr) != 0 || kv_domain(path, d) != 0)
        return -1;
    KV_SPLINE* bs = nullptr;
    if (kv_convert_to_bs(path, &bs) < 0 || !bs) return -1;
    if (t > 0.5 * (d[0] + d[1])) {
        kv_bs_reverse(bs);
        kv_bs_reparam(bs, d[0], d[1]);
    }
    kv_bs_improve(bs, 1, 1, 1, kImproveTol);
    *out = bs;
    return 0;
}

int BuildXtrdc(KV_SPLINE* profile, KV_SURFACE** srf)
{
    double dir[3] = {0, 0, 1};
    GI_GetCplane(nullptr, nullptr, nullptr, dir);
    char options[64] = "Direction Pathcurve";
    const int rc = ThicknessXface(options);
    if (rc == 3 && options[0] == 'P') {
        KV_SPLINE* path = nullptr;
        if (PathXface(&path) != 0) return -2;
        *srf = kv_srf_sum(profile, path);
        DropSpline(&path);
        return 0;
    }
    if (rc == 3) {
        // The direction from the profile's start.
        double d[2], base[3];
        if (kv_domain(profile, d) != 0 || kv_eval1_0(d[0], profile, base) < 0) return -1;
        for (;;) {
            double p[3];
            const int got = GI_GetPoint("Extrusion direction", base, -1, p, nullptr, nullptr);
            if (got == 1) break;  // Enter keeps the direction
            if (got != 0) return got;
            const double v[3] = {p[0] - base[0], p[1] - base[1], p[2] - base[2]};
            const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            if (len > 0) {
                for (int k = 0; k < 3; ++k) dir[k] = v[k] / len;
                break;
            }
        }
        if (ThicknessXface(nullptr) != 0) return -2;
    } else if (rc != 0) {
        return rc;
    }
    double thickness = XtrdcThickness;
    if (thickness < 0) {
        thickness = -thickness;
        for (double& c : dir) c = -c;
    }
    // A closed profile turning clockwise about the direction is reversed,
    // so that the normals point out.
    if (profile->form > 0 && kv_bs_area_sign(profile, dir) == -1) {
        double d[2];
        if (kv_domain(profile, d) != 0) return -1;
        kv_bs_reverse(profile);
        kv_bs_reparam(profile, 0.0, d[1] - d[0]);
    }
    *srf = kv_srf_extrude(profile, dir, thickness, 0.0, thickness);
    return 0;
}

int BuildFcone(KV_SPLINE* profile, KV_SURFACE** srf)
{
    double apex[3];
    if (GI_GetPointOpt("Apex of cone", nullptr, nullptr, 0, apex, 0, 0) != 0) return -2;
    GI_Printf("Parameter 0.0 is at the apex, 1.0 is at the curve.");
    double s0 = 0.0;
    if (GI_GetNumber("Starting parameter", 1, 0.0, 0, 0.0, 0, 0, 1, &s0) != 0) return -2;
    double s1 = s0 < 1 ? 1.0 : s0 + 1;
    if (GI_GetNumber("Ending parameter", 2, s0, 0, 0.0, 1, 0, 1, &s1) != 0) return -2;
    // Equal ends: v runs over the mean apex-to-curve length.
    *srf = kv_srf_to_pt(profile, apex, 0.0, 0.0, s0, s1);
    return 0;
}

// The first axis point, then a second one apart from it (a coincident one
// has no direction and is asked again): 0 with M their midpoint and D the
// unit direction, else the cancel.
int AxisRev(double* M, double* D)
{
    double a[3], b[3];
    int rc = GI_GetPoint("First axis point", nullptr, 0, a, nullptr, nullptr);
    if (rc != 0) return rc;
    for (;;) {
        rc = GI_GetPoint("Second axis point", a, 0, b, nullptr, nullptr);
        if (rc != 0) return rc;
        kv_v_diff(b, a, D, 3);
        if (kv_v_unit(D, 3) == 1) break;
    }
    for (int k = 0; k < 3; ++k) M[k] = 0.5 * (a[k] + b[k]);
    return 0;
}

int BuildRev(double tol, KV_SPLINE* profile, KV_SURFACE** srf)
{
    double M[3], D[3];
    int rc = AxisRev(M, D);
    if (rc != 0) return rc;
    double a0 = 0.0, a1 = 360.0;
    if ((rc = GI_GetNumber("Start angle (in degrees)", 0, 0.0, 0, 0.0, 0, 0, 1, &a0)) != 0)
        return rc;
    if ((rc = GI_GetNumber("End angle (in degrees)", 0, 0.0, 0, 0.0, 0, 0, 1, &a1)) != 0)
        return rc;
    // The tangent's sense along the axis where the profile is farthest
    // from it (the first such sample from the end) orients the profile.
    double d[2];
    if (kv_domain(profile, d) != 0) return -1;
    double best = -1.0, s = 0.0;
    for (int i = 0; i <= 10; ++i) {
        const double t = ((10 - i) * d[1] + i * d[0]) / 10;
        double P[3], T[3];
        if (kv_eval1_tan_curv(t, profile, 1, P, T, nullptr) < 0) continue;
        const double r = GI_AxisDistance(P, M, D);
        if (r > best) {
            best = r;
            s = kv_v_dot(T, D, 3);
        }
    }
    if (s < 0) kv_bs_reverse(profile);
    if (kv_srf_revolve(profile, M, D, a0, a1, tol, srf) != 0) *srf = nullptr;
    return 0;
}

}  // namespace

double GI_AxisDistance(const double* P, const double* M, const double* D)
{
    const double h = kv_v_difdot(P, M, D, 3);
    // On the axis rounding can leave a tiny negative square.
    return std::sqrt(std::fmax(kv_v_dist2(P, M, 3) - h * h, 0.0));
}

int rev()
{
    double tol = 0.0;  // exact until "Fit" asks for one
    return RunCurveFace(
        false, [&](KV_SPLINE* profile, KV_SURFACE** srf) { return BuildRev(tol, profile, srf); },
        "Fit", [&](int) {
            tol = 0.01;
            kv_get_tol_coarse(&tol);
            return GI_GetNumber("Fitting tolerance (0.0 for exact)", 1, 0.0, 0, 0.0, 0, 0, 1, &tol);
        });
}

int xtrdc()
{
    return RunCurveFace(true, BuildXtrdc);
}

int fcone()
{
    return RunCurveFace(true, BuildFcone);
}
