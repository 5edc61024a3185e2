// gi_pooch.cpp - ss: the edge legs of a surface scaled over a range.
#include "gi/gi_pooch.h"

#include "core/remembered.h"
#include "gi/gi_ffb.h"
#include "gi/gi_util.h"
#include "gk/editpts.h"
#include "gk/gk_alloc.h"
#include "gk/gkmath.h"
#include "gk/nurb.h"
#include "gk/nurb_ev.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_access.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Kept between runs.
double s_pooch_factor = 1.0;
const RememberedAnswers kPoochRemembered(s_pooch_factor);

// Releases the arrays but not the record, which lives on the caller's stack. It works on a zeroed
// or partly filled record, because free ignores null.
void FreeSrfPooch(GK_NURBSRF* s)
{
    free(s->cv);
    free(s->knot[0]);
    free(s->knot[1]);
    s->cv = nullptr;
    s->knot[0] = s->knot[1] = nullptr;
}

}  // namespace

// The bump is 1 at both ends of the range, with zero slope there, and p in the middle. For p = 2
// on [0, 4], x = 1 gives 1.5 and x = 2 gives 2. It needs a and b to differ, which the caller's
// test a < x < b ensures.
double GI_PoochFactorAt(double x, double a, double b, double p)
{
    const double s = (x - a) / (b - a);
    return 1.0 + (p - 1.0) * (1.0 - std::cos(2.0 * 3.14159265358979323846 * s)) / 2.0;
}

void GI_PoochRange(const double* A, const double* B, const double* d, double* range, int* side)
{
    // Spreads are compared as shares of the domain. On the domain (0, 0, 10, 1), picks at (2, 0.1)
    // and (5, 0.3) give 0.3 against 0.2, so the range is [2, 5] in u, and the mean v of 0.2
    // selects side 0.
    const double du = std::fabs(B[0] - A[0]), dv = std::fabs(B[1] - A[1]);
    const double Lu = std::fabs(d[2] - d[0]), Lv = std::fabs(d[3] - d[1]);
    if (du / Lu > dv / Lv) {
        range[0] = std::min(A[0], B[0]);
        range[1] = std::max(A[0], B[0]);
        // The boundary nearer the mean of the cross parameters.
        *side = 0.5 * (A[1] + B[1]) < 0.5 * (d[1] + d[3]) ? 0 : 1;
    } else {
        range[0] = std::min(A[1], B[1]);
        range[1] = std::max(A[1], B[1]);
        *side = 0.5 * (A[0] + B[0]) < 0.5 * (d[0] + d[2]) ? 2 : 3;
    }
}

int GI_PoochPick(double* range, int* side, double* factor, KV_SURFACE** srf)
{
    KV_OB* f1 = nullptr;
    KV_OB* f2 = nullptr;
    double A[2], B[2];
    if (GI_PickPointOnFace("Start of range", 0, nullptr, &f1, A) != 0 || !f1) return -1;
    // The pick highlighted the face, and a highlighted object cannot be
    // picked: the second point is on the same face.
    GI_UnhighlightObject(f1);
    if (GI_PickPointOnFace("End of range", 0, nullptr, &f2, B) != 0 || f2 != f1) return -1;
    if (kv_type(f1) != KV_FACE_ID) return -1;
    KV_SURFACE* S = kv_face_srf(static_cast<KV_FACE*>(f1));
    if (!S) return -1;
    // A factor of 0 or below folds the legs back through the boundary.
    double p = s_pooch_factor;
    if (GI_GetNumber("Pooch factor", 2, 0.0, 0, 0.0, 0, 0, 1, &p) != 0) return -1;
    // Kept as soon as the prompt is answered, so the next run offers it even if this one fails
    // later.
    s_pooch_factor = p;
    double d[4];
    if (kv_domain(S, d) != 0) return -1;
    GI_PoochRange(A, B, d, range, side);
    *factor = p;
    *srf = S;
    return 0;
}

int GI_PoochReshape(KV_SURFACE* srf, const double* range, int side, double factor,
                    KV_SURFACE** out)
{
    if (!out) return -1;
    *out = nullptr;
    // The test is written as a negation so that a NaN factor is refused as well.
    if (!srf || !range || side < 0 || side > 3 || !(factor > 0.0)) return -1;
    GK_NURBSRF S{};
    int rc = GK_ConvertKV_SURFACEToNurbSrf(srf, &S);
    if (rc != 0) {
        FreeSrfPooch(&S);
        return rc;
    }
    GK_NURBSRF_EDIT rec{};
    rc = GK_EditNurbSrfBegin(&S, side < 2 ? 0 : 1, &rec);
    if (rc < 0) {
        FreeSrfPooch(&S);
        return rc;
    }
    const bool at_end = side == 1 || side == 3;
    const double a = range[0], b = range[1];
    for (int i = 0; i < rec.iso_count; ++i) {
        const double x = rec.gt[rec.row0 + i];
        // Rows on the limits of the range or outside it stay as they are. Two picks with the same
        // parameter leave no row in between, and nothing is reshaped.
        if (!(a < x && x < b)) continue;
        GK_NURB* row = &rec.iso[i];
        const int n = row->cv_count, stride = row->dim + row->is_rat;
        if (row->dim != 3 || n < 3) continue;
        double t0 = 0, t1 = 0;
        GK_GetNurbDomain(row, &t0, &t1);
        double P[3], D1[3], D2[3], K[3] = {0, 0, 0};
        // Evaluated before the leg moves, because it is the row's original curvature that has to
        // be kept. If this fails, zero curvature is used and the leg is still scaled.
        if (GK_EvNurb2Der(row, 0, at_end ? t1 : t0, at_end ? -1 : 1, P, D1, D2) < 0 ||
            GK_EvCurvature(3, D1, D2, nullptr, K) != 0) {
            K[0] = K[1] = K[2] = 0.0;
            D2[0] = D2[1] = D2[2] = 0.0;
        }
        const double f = GI_PoochFactorAt(x, a, b, factor);
        double* E = row->cv + (size_t)(at_end ? n - 1 : 0) * stride;
        double* L = row->cv + (size_t)(at_end ? n - 2 : 1) * stride;
        // Euclidean points, the weights held.
        const double we = row->is_rat ? E[3] : 1.0, wl = row->is_rat ? L[3] : 1.0;
        if (we == 0.0 || wl == 0.0) continue;
        double U[3], ul = 0.0;
        for (int k = 0; k < 3; ++k) {
            // Dividing by the weights gives true points; the leg is scaled between those and
            // multiplied back. With e = 0, l = 2 and f = 1.5 the second point moves to 3.
            const double e = E[k] / we, l = L[k] / wl;
            U[k] = l - e;
            ul += U[k] * U[k];
            L[k] = (e + f * (l - e)) * wl;
        }
        // The leg scaled by f is the row reparametrised near the boundary:
        // the second derivative grows by f^2, so factor 1 keeps the row.
        ul = std::sqrt(ul);
        // U is the leg before scaling, but f is positive, so its direction still holds. With f =
        // 2, a second derivative of 3 along the leg becomes 12.
        const double along = ul > 0.0 ? f * f * (D2[0] * U[0] + D2[1] * U[1] + D2[2] * U[2]) / ul : 0.0;
        GI_SetEndCurvature(row, at_end ? 1 : 0, K, along);
    }
    rc = GK_EditNurbSrf(&rec);
    // The edit is ended even when applying it failed, and the earlier failure is the one reported.
    const int end_rc = GK_EditNurbSrfEnd(&rec);
    if (rc >= 0 && end_rc < 0) rc = end_rc;
    if (rc < 0) {
        FreeSrfPooch(&S);
        return rc;
    }
    KV_SURFACE* made = nullptr;
    rc = GK_ConvertNurbSrfToKV_SURFACE(&S, &made);
    FreeSrfPooch(&S);
    if (rc != 0 || !made) {
        // A surface that came back along with an error code is deleted here. The extra variable is
        // there because kv_delete takes the address of a base pointer.
        KV_OB* o = made;
        kv_delete(&o);
        return rc != 0 ? rc : -1;
    }
    *out = made;
    return 0;
}

int GI_PoochSurface()
{
    double range[2] = {0, 0}, factor = 1.0;
    int side = 0;
    KV_SURFACE* srf = nullptr;
    int rc = GI_PoochPick(range, &side, &factor, &srf);
    if (rc != 0) return rc;
    KV_SURFACE* out = nullptr;
    rc = GI_PoochReshape(srf, range, side, factor, &out);
    if (rc != 0) return rc;
    KV_OB* ob = out;
    return GI_AddObjectAndDraw(&ob) == 0 ? 0 : -1;
}

int ss()
{
    GI_BeginAction();
    // The worker has many early returns; calling it between the two action calls makes each of
    // them reach GI_EndAction.
    const int rc = GI_PoochSurface();
    GI_EndAction();
    return rc;
}
