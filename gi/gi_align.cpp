// gi_align.cpp - align, flatten, cxtnd and xtndb.
#include "gi/gi_align.h"

#include "core/remembered.h"
#include "gi/gi_util.h"
#include "gk/transfrm.h"
#include "kv/construct/curve/kv_crv_ext.h"
#include "kv/construct/curve/kv_join.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/kv_vtol.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cstring>
#include <utility>

namespace {

// Parameters this close to an end count as the end.
constexpr double kFlattenSnap = 1e-10;

// Remembered for the rest of the run: cxtnd's last shape (Arc, Smooth,
// Line), join answer and length.
int CxtndShape = 2;
int CxtndJoin = 1;
double CxtndLength = 1.0;
const RememberedAnswers kCxtndRemembered(CxtndShape, CxtndJoin, CxtndLength);

// The order gives the values of CxtndShape, which cxtnd compares with 0 and 1 to choose the
// extension routine.
const char* const kCxtndShapes[] = {"Arc", "Smooth", "Line"};

// Accepts a null object, so failure paths can drop every piece without asking which exist. cxtnd
// tests its pointer after a drop and so relies on kv_delete clearing it.
void DropAlign(KV_OB** ob)
{
    if (*ob) kv_delete(ob);
}

// Squared distance: enough for telling which end is nearer, without a square root.
double Dist2Align(const double* a, const double* b)
{
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
           (a[2] - b[2]) * (a[2] - b[2]);
}

// Adds the result, then takes the picked curve out: a failed add leaves
// the document as it was.  1 done, 0 cancelled.
int ReplaceAlign(KV_OB* picked, KV_OB** result)
{
    if (GI_AddObjectAndDraw(result) != 0) return GI_Cancel();
    KV_OB* old = picked;
    GI_DeleteObject(&old);
    GI_EndAction();
    return 1;
}

// One curve picked with the mask; its pick point.  0, or the pick's code.
int PickCurveAlign(const char* prompt, KV_OB** ob, double* pick)
{
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoCurve;
    go.prompt = prompt;
    const int rc = GetObj(&go);
    // Both outputs are left untouched unless the pick succeeds. Callers with no use for the pick
    // point pass null.
    if (rc != 0) return rc;
    *ob = go.object;
    if (pick) std::memcpy(pick, go.pickpoint, sizeof go.pickpoint);
    return 0;
}

}  // namespace

// Places a moved copy of the picked curve: the segment between its ends is mapped onto the segment
// between two new points. The picked curve itself stays in the document, unlike in flatten and
// xtndb.
int align()
{
    GI_BeginAction();
    KV_OB* ob = nullptr;
    double pick[3];
    if (PickCurveAlign("Select curve near start", &ob, pick) != 0) return GI_Cancel();
    GI_HighlightObject(ob);
    KV_OB* K = nullptr;
    // K is separate from the picked object and belongs to this function until it is added, so each
    // failure before that has to drop it.
    if (kv_convert_to_crv(ob, &K) < 0 || !K) {
        DropAlign(&K);
        return GI_Cancel();
    }
    double d[2], S[3], E[3];
    if (kv_domain(K, d) != 0 || kv_eval1_0(d[0], K, S) < 0 || kv_eval1_0(d[1], K, E) < 0) {
        DropAlign(&K);
        return GI_Cancel();
    }
    // The end nearer the pick moves to the new start.
    if (Dist2Align(E, pick) < Dist2Align(S, pick)) {
        // Only the two reference points change places; the curve keeps its direction. With ends at
        // x = 0 and x = 10 and a pick at x = 9, the squared distances are 81 and 1, so S becomes
        // the end at 10. A tie keeps the order.
        for (int k = 0; k < 3; ++k) std::swap(S[k], E[k]);
    }
    double S1[3], E1[3];
    if (GI_GetPoint("New curve's starting point", S, 0, S1, nullptr, nullptr) != 0) {
        DropAlign(&K);
        return GI_Cancel();
    }
    GI_DrawSegment(S, S1, -1, 0);
    if (GI_GetPoint("New curve's end point", E, 0, E1, nullptr, nullptr) != 0) {
        DropAlign(&K);
        return GI_Cancel();
    }
    GK_XFORM xform;
    if (GK_GetSegmentToSegmentXform(S, E, S1, E1, 0, xform) < 0 ||
        kv_transform_4x4(K, &xform[0][0]) != 0) {
        DropAlign(&K);
        return GI_Cancel();
    }
    if (GI_AddObjectAndDraw(&K) != 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}

// Replaces the stretch between t1 and t2 by a straight line, working on a converted copy so that
// curve stays whole. On 0 the caller owns the result. Otherwise the result is null: -1 for bad
// input or a failed build, -2 for too short a stretch, -3 for a failed split, -4 for ends that
// coincide.
int GI_FlattenCurve(KV_OB* curve, double t1, double t2, KV_OB** result)
{
    if (!result) return -1;
    *result = nullptr;
    if (t1 > t2) std::swap(t1, t2);
    KV_OB* ob = nullptr;
    if (!curve || kv_convert_to_crv(curve, &ob) < 0 || !ob || kv_type(ob) != KV_CURVE_ID) {
        DropAlign(&ob);
        return -1;
    }
    auto* K = static_cast<KV_CURVE*>(ob);
    double d[2];
    if (kv_domain(K, d) != 0) {
        DropAlign(&ob);
        return -1;
    }
    // Snapping also clamps values outside the domain, and it avoids splitting off a sliver: on
    // 0..10, a t1 of 5e-11 or -3 becomes 0, and then there is no head.
    if (t1 <= d[0] + kFlattenSnap) t1 = d[0];
    if (t2 >= d[1] - kFlattenSnap) t2 = d[1];
    if (t2 - t1 <= kFlattenSnap) {
        DropAlign(&ob);
        return -2;
    }
    // The line's ends are evaluated before any split, while K still covers the whole domain. The
    // zeros keep unused coordinates defined when dim is below 3.
    double P[3] = {0, 0, 0}, Q[3] = {0, 0, 0};
    const int dim = K->dim;
    if (dim < 1 || dim > 3 || kv_eval1_0(t1, K, P) < 0 || kv_eval1_0(t2, K, Q) < 0) {
        DropAlign(&ob);
        return -1;
    }
    double tol = 0.01;
    kv_get_tol_coarse(&tol);
    // The tolerance is squared to suit a squared distance. A closed curve flattened from end to
    // end stops here, since its line would have no length.
    if (kv_v_same_dist2(P, Q, tol * tol, dim)) {
        DropAlign(&ob);
        return -4;
    }
    KV_CURVE* head = nullptr;
    // Each split returns the part before the parameter and leaves the rest in K, so t1 must come
    // first. On 0..10 with 3 and 7, head gets 0..3, the second split removes 3..7, and K is left
    // with 7..10.
    if (d[0] < t1) {
        head = kv_crv_split(K, t1);
        if (!head || head == K) {
            DropAlign(&ob);
            return -3;
        }
    }
    KV_OB* headOb = head;
    KV_CURVE* tail = nullptr;
    if (d[1] > t2) {
        // The part before t2 is the stretch that goes; K keeps the tail.
        KV_CURVE* stretch = kv_crv_split(K, t2);
        if (!stretch || stretch == K) {
            DropAlign(&headOb);
            DropAlign(&ob);
            return -3;
        }
        KV_OB* s = stretch;
        kv_delete(&s);
        tail = K;
    } else {
        // With t2 at the end of the domain, all that K still holds is the stretch being flattened,
        // so it goes and there is no tail.
        DropAlign(&ob);
    }
    KV_OB* tailOb = tail;
    KV_SPLINE* L = kv_bs_line(P, Q, dim);
    KV_CURVE* out = nullptr;
    if (L) {
        if (head) {
            kv_crv_add_bs(head, L);
            out = head;
            // From here head is the result; clearing the alias keeps the cleanup below from
            // deleting it.
            headOb = nullptr;
        } else {
            out = kv_crv_from_bs(L);
            if (!out) {
                // The line was not taken over by a curve, so it has to be deleted here.
                KV_OB* l = L;
                kv_delete(&l);
            }
        }
    }
    if (!out) {
        DropAlign(&headOb);
        DropAlign(&tailOb);
        return -1;
    }
    if (tail) {
        // The tail's splines move to the result. The tail is emptied before it is dropped, or
        // deleting it would free splines that the result now holds.
        KV_SPLINE* rest = tail->bs0;
        tail->bs0 = tail->bs = nullptr;
        tail->nbs = 0;
        kv_crv_add_bs(out, rest);
        DropAlign(&tailOb);
    }
    *result = out;
    return 0;
}

int flatten()
{
    GI_BeginAction();
    KV_OB* ob = nullptr;
    if (PickCurveAlign(nullptr, &ob, nullptr) != 0) return GI_Cancel();
    GI_HighlightObject(ob);
    double t1 = 0, t2 = 0, p[3];
    if (GI_GetPointOnObjectNoOpt("Start of flat region", ob, &t1, p) != 0 ||
        GI_GetPointOnObjectNoOpt("End of flat region", ob, &t2, p) != 0)
        return GI_Cancel();
    KV_OB* result = nullptr;
    if (GI_FlattenCurve(ob, t1, t2, &result) != 0 || !result) return GI_Cancel();
    GI_NotifyPick(ob, nullptr);
    return ReplaceAlign(ob, &result);
}

// Lengthens the picked curve at the end nearer the pick, by a length or up to another object, then
// either joins the extension on or adds it as an object of its own.
int cxtnd()
{
    GI_BeginAction();
    KV_OB* ob = nullptr;
    double pick[3];
    if (PickCurveAlign(nullptr, &ob, pick) != 0) return GI_Cancel();
    double t = 0, P[3], d[2];
    if (GI_NearestCurveEnd(ob, pick, &t, P) != 0 || kv_domain(ob, d) != 0) return GI_Cancel();
    // Side 1 is the end of the domain and 0 its start: on 0..10 the middle is 5, so t = 10 gives 1
    // and t = 0 gives 0.
    const int side = t > 0.5 * (d[0] + d[1]) ? 1 : 0;
    GI_HighlightObject(ob);
    int shape = CxtndShape;
    if (GI_GetOption("Shape of extension?", 3, kCxtndShapes, 1, &shape) != 0) return GI_Cancel();
    // Each answer is remembered as soon as it is given, so it survives a later cancel.
    CxtndShape = shape;
    double length = CxtndLength;
    char options[] = "toObject";
    // 0 means a length was entered and 3 that toObject was chosen; any other code cancels.
    const int rc = GI_GetDistanceOpt("Length", P, 1, 0.0, 0, 0.0, 0, 1, options, &length);
    KV_OB* ext = nullptr;
    if (rc == 0) {
        CxtndLength = length;
        KV_SPLINE* bs = nullptr;
        int got = -1;
        if (shape == 0) got = kv_crv_extend_arc(ob, length, side, &bs);
        else if (shape == 1) got = kv_crv_extend_smooth(ob, length, side, &bs);
        else got = kv_crv_ext_line(ob, length, side, &bs);
        ext = bs;
        if (got != 0) DropAlign(&ext);
    } else if (rc == 3) {
        GETOBJ go;
        InitGetObj(&go);
        go.typefilter = kGoCurve | kGoFace;
        go.prompt = "Object to extend to";
        if (GetObj(&go) != 0) return GI_Cancel();
        KV_CURVE* to = nullptr;
        if (kv_crv_extend_to(ob, go.object, (shape + 1) % 3, side, nullptr, &to) == 0) ext = to;
        else if (to) {
            KV_OB* drop = to;
            kv_delete(&drop);
        }
    } else {
        return GI_Cancel();
    }
    if (!ext) {
        GI_Printf("Unable to create extension.");
        return GI_Cancel();
    }
    int join = CxtndJoin;
    if (GI_AskYesNo("Join extension?", 1, &join) != 0) {
        DropAlign(&ext);
        return GI_Cancel();
    }
    CxtndJoin = join;
    GI_NotifyPick(ob, pick);
    // A successful join makes a new curve that replaces the picked one, so the loose extension is
    // dropped. If joining fails, the extension is added separately and the picked curve stays.
    if (join) {
        KV_OB* joined = nullptr;
        if (kv_join_ob(ob, ext, &joined) == 0 && joined) {
            DropAlign(&ext);
            return ReplaceAlign(ob, &joined);
        }
        DropAlign(&joined);
    }
    if (GI_AddObjectAndDraw(&ext) != 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}

int xtndb()
{
    GI_BeginAction();
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoCurve;
    if (GetObj(&go) != 0) return GI_Cancel();
    // One GETOBJ serves both picks, so the curve is saved before the second pick overwrites
    // go.object.
    KV_OB* crv = go.object;
    GI_HighlightObject(crv);
    go.typefilter = kGoFace;
    if (GetObj(&go) != 0) return GI_Cancel();
    KV_OB* face = go.object;
    KV_CURVE* out = nullptr;
    const int rc = Kv_extend_crv_face_bnd(crv, face, 2, &out);
    if (rc != 0 || !out) {
        // A failed call may still hand back a curve, which is dropped before cancelling.
        if (out) {
            KV_OB* drop = out;
            kv_delete(&drop);
        }
        GI_DebugInfo("Kv_extend_crv_face_bnd", rc, "gi_crv", 1458);
        GI_Printf("Unable to extend curve to face's boundary");
        return GI_Cancel();
    }
    GI_NotifyPick(crv, nullptr);
    KV_OB* result = out;
    return ReplaceAlign(crv, &result);
}
