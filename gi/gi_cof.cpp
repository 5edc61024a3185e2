// gi_cof.cpp - cof, cofoff and flowline.
#include "gi/gi_cof.h"

#include "core/remembered.h"
#include "gi/gi_util.h"
#include "gk/gkmath.h"
#include "kv/construct/curve/kv_crv_on_face.h"
#include "kv/construct/curve/kv_crv_uv.h"
#include "kv/construct/face/kv_crv_face_iso.h"
#include "kv/construct/fit/kv_interp.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_pt_class.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Replaced by every answer; raised to twice the tolerance before use.
double CofoffDistance = 1.0;
const RememberedAnswers kCofRemembered(CofoffDistance);

void DropCof(KV_OB* ob)
{
    if (ob) kv_delete(&ob);
}

void DropCof(KV_CURVE** c)
{
    // The caller's pointer is cleared before the delete, so dropping the same variable twice does
    // nothing the second time.
    KV_OB* ob = *c;
    *c = nullptr;
    if (ob) kv_delete(&ob);
}

double CoarseTolCof()
{
    double tol = 0.01;
    kv_get_tol_coarse(&tol);
    return tol;
}

// A face pick: the face, highlighted, or null.
KV_FACE* PickFaceCof()
{
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoFace;
    // A cancelled pick and an object of another type both give null, which callers treat as a
    // cancel.
    if (GetObj(&go) != 0 || kv_type(go.object) != KV_FACE_ID) return nullptr;
    GI_HighlightObject(go.object);
    return static_cast<KV_FACE*>(go.object);
}

// The distance from X to the base curve's nearest point; false when it
// cannot be found.
bool DistanceToBaseCof(KV_CURVE* base, const double* X, double* dist)
{
    // The nearest parameter is found first and then evaluated, and the distance is measured to
    // that point.
    double t = 0, H[3];
    if (kv_crv_closest_param(base, X, 0, &t) < 0 || kv_eval1_0(t, base, H) < 0) return false;
    *dist = std::sqrt((X[0] - H[0]) * (X[0] - H[0]) + (X[1] - H[1]) * (X[1] - H[1]) +
                      (X[2] - H[2]) * (X[2] - H[2]));
    return true;
}

// Face points until one lies at least min from the base curve: 0 with X and
// its distance, -2 cancelled.  A pick that cannot be measured is asked
// again like one too close.
int FarPointCof(const char* prompt, KV_FACE* face, KV_CURVE* base, double min, double* X,
                double* dist)
{
    for (;;) {
        double uv[2];
        const int rc = GI_GetPointOnObjectNoOpt(prompt, face, uv, X);
        if (rc == -2) return -2;
        // Any code other than 0 and -2 asks again, so a cancel is the only way out without a
        // point.
        if (rc != 0) continue;
        if (!DistanceToBaseCof(base, X, dist)) continue;
        // A distance exactly equal to min is accepted.
        if (*dist >= min) return 0;
        GI_Printf("Point is too close to curve");
    }
}

// cofoff after the picks: the base curves are the caller's.
int OffsetCof(KV_FACE* face, KV_OB* curve, KV_CURVE* base, KV_CURVE* pcrv, double tol)
{
    const double least = 2 * tol;
    // The remembered value itself is raised, so the change lasts beyond this call. With tol 0.01
    // the least is 0.02, and a remembered 0.005 becomes 0.02.
    if (CofoffDistance < least) CofoffDistance = least;
    char options[16];
    KV_TEDGE* te = nullptr;
    // An edge of the face gets its side from the topology. Any other curve has no such
    // orientation, so the user has to point to a side.
    const bool edge = GI_CurveIsFaceEdge(face, curve, &te) == 1;
    int side = 2;
    double X[3] = {0, 0, 0};
    // A default equal to the least distance is not offered: Enter then
    // answers 1 and keeps it.
    const int mode = CofoffDistance == least ? -1 : 1;
    double value = CofoffDistance;
    if (!edge) {
        double dist = 0;
        // Asked before the distance because the point serves twice: it names the side, and its own
        // distance is the answer if Through is chosen.
        if (FarPointCof("Side to offset", face, base, least, X, &dist) != 0) return -1;
        std::strcpy(options, "Through");
        const int rc =
            GI_GetDistanceOpt("Distance", nullptr, 2, least, 0, 0.0, 1, mode, options, &value);
        if (rc == -2 || rc == -1) return -1;
        // Code 3 is the Through option. If the point lies 2.5 from the base and Through is chosen,
        // 2.5 is used and remembered; otherwise the typed or kept value is.
        CofoffDistance = rc == 3 ? dist : value;
        // The point tells the side only: the distance is the one given.
        side = kv_crv_side_on_face(face, base, pcrv, X, nullptr);
        // Any result other than 0 or 1 names no side, and the offset cannot be made without one.
        if (side != 0 && side != 1) return -1;
    } else {
        std::strcpy(options, "Through");
        const int rc =
            GI_GetDistanceOpt("Distance", nullptr, 2, least, 0, 0.0, 1, mode, options, &value);
        if (rc != 0 && rc != 3) return -1;
        if (rc == 3) {
            // An edge has had no point picked yet, so Through asks for one here, with the same
            // least distance.
            double dist = 0;
            if (FarPointCof("Through point", face, base, least, X, &dist) != 0) return -1;
            value = dist;
        }
        CofoffDistance = value;
        // Equal flags give side 0, different ones side 1: a reversed edge on an unflipped face
        // gives 1, and flipping the face as well brings it back to 0.
        side = te->revedge == face->flipnorm ? 0 : 1;
    }
    int status = 0, xstatus = 0;
    KV_CURVE* result = kv_crv_offset_on_face(face, base, pcrv, side, nullptr, CofoffDistance, tol,
                                             &status, &xstatus);
    // A failure of the offset itself cancels the command. Whatever curve came back is deleted
    // first.
    if (status != 0) {
        DropCof(&result);
        return -1;
    }
    // No curve, or a non-zero xstatus, returns 0, which cofoff ends without a cancel.
    if (!result || xstatus != 0) {
        DropCof(&result);
        return 0;
    }
    KV_OB* ob = result;
    return GI_AddObjectAndDraw(&ob) == 0 ? 1 : -1;
}

// The curves of one flow-line result appended to out: whole, or one per
// member when split.  false when the heap failed (the result is then
// consumed and what it held freed).
bool TakeFlowlineCurves(KV_CURVE** result, bool split, KV_OB** out, int* n)
{
    KV_CURVE* crv = *result;
    *result = nullptr;
    // A curve with a single member has nothing to split and is passed on as it is.
    if (!split || crv->nbs < 2) {
        out[(*n)++] = crv;
        return true;
    }
    // Saved before nbs is cleared, because the loop below counts members; the ring is taken apart
    // as it goes and can no longer show its own end.
    const int members = crv->nbs;
    KV_SPLINE* bs = crv->bs0;
    // The members are detached first so that deleting the curve frees only the holder and not the
    // splines still to be used.
    crv->bs0 = crv->bs = nullptr;
    crv->nbs = 0;
    DropCof(&crv);
    bool ok = true;
    for (int i = 0; i < members; ++i) {
        // Read before the links are rewritten on the next line, which would otherwise lose the
        // rest of the ring.
        KV_SPLINE* next = bs->next;
        // Each spline becomes a ring of one, so the curve made from it does not drag its former
        // neighbours along.
        bs->next = bs->prev = bs;
        // After one failure no more curves are made, but the loop still runs to the end so that
        // the remaining splines are deleted.
        KV_CURVE* piece = ok ? kv_crv_from_bs(bs) : nullptr;
        if (piece) {
            out[(*n)++] = piece;
        } else {
            ok = false;
            DropCof(bs);
        }
        bs = next;
    }
    // Pieces already placed in out stay there even on failure, and the caller has to drop them.
    return ok;
}

// Whether a sample of the curve's image lies inside the face or on its
// loops and is the curve's foot along the surface normal there.  The image
// of a curve beside the face is clamped onto the surface's border, which
// the curve does not stand over: an offset of it would be made off the
// curve.
bool TouchesFaceCof(KV_FACE* face, KV_OB* curve, KV_CURVE* pcrv, const double* s, double tol)
{
    constexpr int kSamples = 64;
    // Both ends are included, which makes 65 samples. One that cannot be evaluated or lies outside
    // the face is skipped, and a single good one is enough.
    for (int i = 0; i <= kSamples; ++i) {
        double uv[2], S[3], N[3], C[3], t = 0;
        int flag = 0;
        if (kv_eval1_0(s[0] + (s[1] - s[0]) * i / kSamples, pcrv, uv) < 0) continue;
        if (kv_pt_in_face(uv[0], uv[1], face->ob, &flag) == 0) continue;
        if (kv_srf_pt_normal(uv[0], uv[1], face->srf, 1, S, N) < 0) continue;
        if (kv_crv_closest_param(curve, S, 0, &t) < 0 || kv_eval1_0(t, curve, C) < 0) continue;
        const double d[3] = {C[0] - S[0], C[1] - S[1], C[2] - S[2]};
        const double along = d[0] * N[0] + d[1] * N[1] + d[2] * N[2];
        // Pythagoras: the squared gap less its part along the unit normal leaves the sideways
        // part. For d = (3,0,4) and N = (0,0,1), along is 4 and across2 is 25 - 16 = 9, so the
        // sample passes only if tol is at least 3. Height above the surface alone never rejects
        // it.
        const double across2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - along * along;
        if (across2 <= tol * tol) return true;
    }
    return false;
}

}  // namespace

int GI_FaceDirToUv(KV_SURFACE* srf, const double* uv, const double* D, double* d)
{
    double P[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
    // The second partials are passed along with the first, so the conversion can take the
    // surface's curvature into account.
    if (kv_eval2_2(uv[0], uv[1], srf, P, Su, Sv, Suu, Suv, Svv) < 0) return -1;
    const double* D2[3] = {Suu, Suv, Svv};
    // Folds every non-negative kernel code into 0, so callers can test for non-zero.
    return kv_srf_dir_to_uv(D, 0.0, Su, Sv, D2, d) < 0 ? -1 : 0;
}

int GI_CurveOnFaceThrough(KV_SURFACE* srf, int count, const double* uv, const double* P0,
                          const double* D0, const double* Q, const double* D1, double tol,
                          KV_OB** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!srf || !uv || count < 2 || !P0 || !D0 || !Q || !D1) return -1;
    double d0[2], d1[2];
    // The pairs are stored flat as u, v; with count 3 the last pair starts at offset 4.
    if (GI_FaceDirToUv(srf, uv, D0, d0) != 0 ||
        GI_FaceDirToUv(srf, uv + 2 * (count - 1), D1, d1) != 0)
        return -1;
    KV_CP_LIST* list = nullptr;
    if (kv_cp_list_from_array(2, count, uv, &list) != 0) return -1;
    int err = 0;
    // The curve is built first in the parameter plane, through all the pairs and with the
    // converted end directions. Lifting it onto the surface afterwards keeps it on the surface
    // between the picked points too.
    KV_SPLINE* K = kv_bs_interp_cub(list, d0, 2, d1, 2, 0, &err);
    DropCof(list);
    if (!K) return -1;
    double dom[2];
    KV_SPLINE* bs = nullptr;
    int rc = -1;
    // rc keeps its -1 when the domain cannot be read, so that case falls into the failure branch
    // below.
    if (kv_domain(K, dom) == 0)
        rc = kv_crv_to_srf_uv(K, srf, dom[0], P0, D0, dom[1], Q, D1, tol, 8, &bs);
    // The parameter curve is only an intermediate and goes whether or not the lift worked.
    DropCof(K);
    if (rc < 0) {
        DropCof(bs);
        return -1;
    }
    *out = bs;
    return 0;
}

int GI_FaceCurveBase(KV_FACE* face, KV_OB* curve, double tol, KV_CURVE** base, KV_CURVE** pcrv)
{
    if (!base || !pcrv) return -1;
    *base = *pcrv = nullptr;
    double dom[2];
    if (!face || !face->srf || !curve || kv_domain(curve, dom) != 0) return -1;
    KV_SPLINE* image = nullptr;
    // The given curve may stand off the surface, so it is first mapped to parameters here, at half
    // the tolerance, and then rebuilt in 3-D from that image. The returned pair therefore
    // describes one curve on the surface, not the original one.
    int rc = kv_crv_to_face_uv(face->srf, curve, dom[0], nullptr, nullptr, dom[1], nullptr,
                               nullptr, tol / 2, 6, &image);
    if (rc < 0) {
        DropCof(image);
        return -1;
    }
    KV_CURVE* g = kv_crv_from_bs(image);
    double s[2];
    if (!g || kv_domain(g, s) != 0) {
        // Once g exists it holds the image, so only one of the two may be deleted.
        if (g)
            DropCof(&g);
        else
            DropCof(image);
        return -1;
    }
    // Tested before the rebuild, since an image clamped to the border would still give a curve,
    // but one the picked curve does not stand over.
    if (!TouchesFaceCof(face, curve, g, s, tol)) {
        DropCof(&g);
        return -1;
    }
    KV_SPLINE* rebuilt = nullptr;
    rc = kv_crv_to_srf_uv(g, face->srf, s[0], nullptr, nullptr, s[1], nullptr, nullptr, tol, 6,
                          &rebuilt);
    // On success both curves pass to the caller, who frees them; on any failure both outputs
    // remain null.
    KV_CURVE* G = rc < 0 ? nullptr : kv_crv_from_bs(rebuilt);
    if (!G) {
        DropCof(rebuilt);
        DropCof(&g);
        return -1;
    }
    *base = G;
    *pcrv = g;
    return 0;
}

int GI_CurveIsFaceEdge(KV_FACE* face, KV_OB* curve, KV_TEDGE** te)
{
    if (te) *te = nullptr;
    if (!face || !curve) return 0;
    KV_OB* owner = kv_owner(curve);
    if (kv_type(owner) != KV_TEDGE_ID) return 0;
    auto* own = static_cast<KV_TEDGE*>(owner);
    // The side comes from the orientation of the face's own trimmed edge.
    KV_TEDGE* mine = nullptr;
    // The picked curve may be held by the neighbouring face's trimmed edge. The twin is then the
    // one on this face, and its revedge is what the side has to be read from.
    if (own->owner && own->owner->owner == face)
        mine = own;
    else if (own->twin && own->twin->owner && own->twin->owner->owner == face)
        mine = own->twin;
    if (!mine) return 0;
    if (te) *te = mine;
    return 1;
}

int GI_FlowlineCurves(KV_FACE* face, const double* uv, int* count, KV_OB*** out, int* status)
{
    if (!count || !out || !status) return -1;
    *count = 0;
    *out = nullptr;
    *status = 0;
    if (!face || !face->srf || !uv) return -1;
    KV_CURVE* U = kv_crv_uface(uv[0], face->srf, face->ob, status);
    // The codes 1 and 2 tell the caller which of the two curves failed, with *status holding the
    // kernel's reason.
    if (!U) return 1;
    KV_CURVE* V = kv_crv_vface(uv[1], face->srf, face->ob, status);
    if (!V) {
        DropCof(&U);
        return 2;
    }
    const int n = kv_num_components(U) + kv_num_components(V);
    // At least two slots, because without splitting U and V are each stored whole.
    auto* curves = static_cast<KV_OB**>(std::malloc(sizeof(KV_OB*) * (size_t)(n > 2 ? n : 2)));
    if (!curves) {
        DropCof(&U);
        DropCof(&V);
        return -1;
    }
    int made = 0;
    // With one component each, n is 2 and the two curves stay as they are. If a hole cuts U in
    // two, n is 3 and three separate curves come out.
    const bool split = n >= 3;
    bool ok = TakeFlowlineCurves(&U, split, curves, &made);
    // The call stands before && ok so that V is consumed even when U failed; the other order would
    // skip the call and leak V.
    ok = TakeFlowlineCurves(&V, split, curves, &made) && ok;
    if (!ok) {
        // Entries from both curves may already be in the array, so all that were made are dropped
        // before the array itself.
        for (int i = 0; i < made; ++i) DropCof(curves[i]);
        std::free(curves);
        return -1;
    }
    *count = made;
    *out = curves;
    return 0;
}

int cof()
{
    GI_BeginAction();
    KV_FACE* face = PickFaceCof();
    if (!face) return GI_Cancel();
    const double tol = CoarseTolCof();
    double pairs[2 * kGiCofMaxPairs];
    double P0[3], N[3], D0[3], Q[3], D1[3];
    if (GI_GetPointOnObjectNoOpt("From point", face, pairs, P0) != 0) return GI_Cancel();
    // The normal would be the direction input's reference, which it does
    // not use.
    double at[3];
    kv_srf_pt_normal(pairs[0], pairs[1], face->srf, 1, at, N);
    GI_Printf("Starting direction");
    if (GI_GetDirection(P0, 0, D0) != 0) return GI_Cancel();
    double d0[2];
    // The result is not used further, as GI_CurveOnFaceThrough converts the direction again.
    // Trying it here ends the command before the user picks more points for a direction that
    // cannot work.
    if (GI_FaceDirToUv(face->srf, pairs, D0, d0) != 0) return GI_Cancel();
    int count = 1;
    double prev[3];
    std::memcpy(prev, P0, sizeof prev);
    // The bound keeps pairs from overflowing; reaching it ends the picking just as code 1 does.
    while (count < kGiCofMaxPairs) {
        double uv[2], P[3];
        const int rc = GI_GetPointOnObjectNoOpt("to point", face, uv, P);
        if (rc == 1) break;
        if (rc != 0) return GI_Cancel();
        pairs[2 * count] = uv[0];
        pairs[2 * count + 1] = uv[1];
        ++count;
        // A temporary straight segment shows progress; the real curve is made only after all the
        // points are in.
        GI_DrawSegment(prev, P, -1, 0);
        std::memcpy(Q, P, sizeof Q);
        std::memcpy(prev, P, sizeof prev);
    }
    // One point makes no curve, and Q is not set until a second point has been picked.
    if (count < 2) return GI_Cancel();
    // The tolerance goes in squared, to match a comparison of squared distances.
    if (GK_PointsWithinTolerance(3, Q, P0, tol * tol)) {
        // Closed: it ends where and as it starts.
        std::memcpy(Q, P0, sizeof Q);
        std::memcpy(D1, D0, sizeof D1);
    } else {
        GI_Printf("Ending direction");
        double shown[3];
        if (GI_GetDirection(Q, 0, shown) != 0) return GI_Cancel();
        // Shown from the end back into the curve.
        for (int k = 0; k < 3; ++k) D1[k] = -shown[k];
    }
    KV_OB* curve = nullptr;
    if (GI_CurveOnFaceThrough(face->srf, count, pairs, P0, D0, Q, D1, tol, &curve) != 0)
        return GI_Cancel();
    if (GI_AddObjectAndDraw(&curve) != 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}

int cofoff()
{
    GI_BeginAction();
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoCurve;
    if (GetObj(&go) != 0) return GI_Cancel();
    KV_OB* curve = go.object;
    GI_HighlightObject(curve);
    // The same request is used again for the face with only its filter changed.
    go.typefilter = kGoFace;
    if (GetObj(&go) != 0 || kv_type(go.object) != KV_FACE_ID) return GI_Cancel();
    auto* face = static_cast<KV_FACE*>(go.object);
    GI_HighlightObject(face);
    const double tol = CoarseTolCof();
    KV_CURVE* base = nullptr;
    KV_CURVE* pcrv = nullptr;
    // On failure it has already freed its own curves, so a plain cancel is enough here.
    if (GI_FaceCurveBase(face, curve, tol, &base, &pcrv) != 0) return GI_Cancel();
    const int rc = OffsetCof(face, curve, base, pcrv, tol);
    // OffsetCof only borrows these two, so they are freed here before its result is examined.
    DropCof(&base);
    DropCof(&pcrv);
    if (rc < 0) return GI_Cancel();
    // An offset lying wholly off the face ends quietly.
    GI_EndAction();
    return rc;
}

int flowline()
{
    GI_BeginAction();
    KV_FACE* face = PickFaceCof();
    if (!face) return GI_Cancel();
    double uv[2], P[3];
    if (GI_GetPointOnObjectNoOpt(nullptr, face, uv, P) != 0) return GI_Cancel();
    int n = 0, status = 0;
    KV_OB** curves = nullptr;
    const int rc = GI_FlowlineCurves(face, uv, &n, &curves, &status);
    // Only codes 1 and 2 carry a kernel status worth reporting; a bad argument or a failed
    // allocation cancels without this output.
    if (rc == 1) GI_DebugInfo("kv_crv_uface", status, "gi_crv", 1814);
    if (rc == 2) GI_DebugInfo("kv_crv_vface", status, "gi_crv", 1822);
    if (rc != 0) return GI_Cancel();
    GI_UnhighlightObject(face);
    const int added = GI_AddObjectArray(&n, curves);
    // Frees the array alone, whether or not the add worked; its curves were handed to
    // GI_AddObjectArray.
    std::free(curves);
    if (added != 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}
