// gi_join.cpp - the join command.
#include "gi/gi_join.h"

#include "gi/gi_util.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_join.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/kv_convert.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cmath>

namespace {

// The two filters below combined: 0x4800000 | 2 = 0x4800002. The first pick may be of either kind
// and decides which of them holds for the later picks.
constexpr unsigned kJoinFirstFilter = 0x4800002;
constexpr unsigned kJoinCurveFilter = 2;
constexpr unsigned kJoinSurfaceFilter = 0x4800000;
// Ends this near count as closed without asking. Larger gaps, up to the coarse tolerance, are put
// to the user.
constexpr double kJoinCloseTol = 1e-6;

double CoarseTolJoin()
{
    double tol = 0.01;
    kv_get_tol_coarse(&tol);
    return tol;
}

double DistJoin(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Evaluates the object at both limits of its domain. On false, a and b may be unset or only partly
// filled.
bool EndsJoin(KV_OB* ob, double* a, double* b)
{
    double d[2];
    return kv_domain(ob, d) == 0 && kv_eval1_0(d[0], ob, a) >= 0 && kv_eval1_0(d[1], ob, b) >= 0;
}

// Accepts a pointer to null and leaves the caller's pointer null, so it can be called on any
// failure path.
void DeleteJoin(KV_OB** ob)
{
    if (*ob) kv_delete(ob);
    *ob = nullptr;
}

// Full end knots at the end (-1 start, 1 end) of the spline and its end
// control point moved to P.
void PinEndJoin(KV_SPLINE* bs, int end, const double* P)
{
    // The end is clamped first: only with full end knots does the spline pass through its last
    // control point, so that moving the point moves the end. The box is set last, from the moved
    // point.
    kv_bs_clamp_ends(bs, end);
    kv_bs_put_end_point(bs, end, P);
    kv_bs_set_box(bs);
}

bool IsCurveJoin(KV_OB* ob)
{
    const int t = kv_type(ob);
    return t == KV_SPLINE_ID || t == KV_CURVE_ID;
}

bool IsSurfaceJoin(KV_OB* ob)
{
    const int t = kv_type(ob);
    return t == KV_FACE_ID || t == KV_SHELL_ID;
}

bool Picked(const GI_JOINPICK* pick, KV_OB* ob)
{
    for (int i = 0; i < pick->count; ++i)
        if (pick->objects[i] == ob) return true;
    return false;
}

}  // namespace

// Grows one curve from the first pick. Each round first tests whether the curve closes, then takes
// another pick, joins it at the nearest pair of ends and records it in pick. The working curve res
// belongs to this function until it goes to *out, so every early exit deletes it.
int GI_JoinCurves(GI_JOINPICK* pick, KV_OB** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!pick || pick->count < 1) return -1;
    KV_OB* res = nullptr;
    if (kv_convert_to_crv(pick->objects[0], &res) < 0 || !res) {
        DeleteJoin(&res);
        return -1;
    }
    auto* crv = static_cast<KV_CURVE*>(res);
    // A closed curve has no free end to join to.
    if (crv->form >= 1) {
        GI_Printf("error - Closed curve found.");
        DeleteJoin(&res);
        return -1;
    }
    GI_HighlightObject(pick->objects[0]);
    const double coarse = CoarseTolJoin();
    while (res && pick->count < kMaxJoinInputs) {
        double P0[3], P1[3];
        if (!EndsJoin(res, P0, P1)) {
            DeleteJoin(&res);
            return -1;
        }
        const double gap = DistJoin(P0, P1);
        // Tested before each pick, so the last join can close the loop and end the command without
        // Enter. With a coarse tolerance of 0.01, a gap of 0.005 is asked about and one of 0.02
        // just leaves the curve open.
        bool close = gap <= kJoinCloseTol;
        if (!close && gap <= coarse) {
            GI_Printf("The distance between the ends of the curve is %g.", gap);
            int yes = 1;
            const int rc = GI_AskYesNo("Do you want this curve to be a closed loop?", 1, &yes);
            if (rc != 0) {
                DeleteJoin(&res);
                return rc;
            }
            close = yes != 0;
        }
        if (close) {
            double mid[3];
            // Both ends move to the midpoint, so neither is favoured and they meet exactly.
            for (int k = 0; k < 3; ++k) mid[k] = 0.5 * (P0[k] + P1[k]);
            // The splines form a ring, so the one before the first is the last: its end and the
            // first one's start are the two ends of the curve.
            PinEndJoin(crv->bs0, -1, mid);
            PinEndJoin(crv->bs0->prev, 1, mid);
            crv->form = 1;
            kv_set_box(crv);
            *out = res;
            return 0;
        }
        GETOBJ go;
        InitGetObj(&go);
        go.typefilter = kGoCurve;
        go.subfilter = (int)kJoinCurveFilter;
        // A curve joined already can be picked, to be told so.
        go.flags |= kGoAcceptEnter | kGoAllowHighlighted;
        const int got = GetObj(&go);
        // Enter keeps what has been joined so far, while any other nonzero code gives it up.
        if (got == 1) break;
        if (got != 0 || !go.object) {
            DeleteJoin(&res);
            return -1;
        }
        KV_OB* ob = go.object;
        if (Picked(pick, ob)) {
            GI_Printf("You already selected this curve.");
            continue;
        }
        GI_HighlightObject(ob);
        double Q0[3], Q1[3];
        if (!EndsJoin(ob, Q0, Q1)) {
            GI_Printf("Unable to join this curve.");
            GI_UnhighlightObject(ob);
            continue;
        }
        // Closest ends, a later pair only when strictly nearer.
        const double* R[2] = {P0, P1};
        const double* Q[2] = {Q0, Q1};
        // Each pair is an end of the joined curve and an end of the new one, with 0 for start and
        // 1 for end.
        const int pairs[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        int best = 0;
        double d = DistJoin(P0, Q0);
        for (int k = 1; k < 4; ++k) {
            const double e = DistJoin(R[pairs[k][0]], Q[pairs[k][1]]);
            if (e < d) {
                d = e;
                best = k;
            }
        }
        // Near ends are joined without a question. Saying no only drops this pick, but cancelling
        // the question ends the whole join.
        if (d > coarse) {
            GI_Printf("The distance between the closest ends is %g.", d);
            int yes = 1;
            const int rc = GI_AskYesNo("Do you want to join these curves?", 1, &yes);
            if (rc != 0) {
                DeleteJoin(&res);
                return rc;
            }
            if (!yes) {
                GI_UnhighlightObject(ob);
                continue;
            }
        }
        KV_OB* next = nullptr;
        if (kv_convert_to_crv(ob, &next) < 0 || !next) {
            DeleteJoin(&next);
            GI_Printf("Unable to join this curve.");
            GI_UnhighlightObject(ob);
            continue;
        }
        // Recorded only once the conversion has worked, because join deletes every object in this
        // list. The loop condition guarantees a free slot.
        pick->objects[pick->count++] = ob;
        auto* add = static_cast<KV_CURVE*>(next);
        const bool at_start = pairs[best][0] == 0, at_end = pairs[best][1] == 1;
        double mid[3];
        for (int k = 0; k < 3; ++k) mid[k] = 0.5 * (R[pairs[best][0]][k] + Q[pairs[best][1]][k]);
        // The new curve is appended, so the joint must be the end of crv and the start of add. For
        // pair {0, 1} both are reversed, for {1, 0} neither. This has to come before the pinning,
        // which takes the last and first splines by their position.
        if (at_start) kv_crv_reverse_ring(crv);
        if (at_end) kv_crv_reverse_ring(add);
        PinEndJoin(crv->bs0->prev, 1, mid);
        PinEndJoin(add->bs0, -1, mid);
        // The splines are taken out of add before it is deleted, because they now belong to crv.
        KV_SPLINE* ring = add->bs0;
        add->bs0 = add->bs = nullptr;
        add->nbs = 0;
        kv_crv_add_bs(crv, ring);
        kv_set_box(crv);
        DeleteJoin(&next);
    }
    *out = res;
    return res ? 0 : -1;
}

// Joins picked faces and shells one at a time into res. An object that can't be joined is refused
// and the prompt comes back, so one bad pick doesn't lose the earlier work.
int GI_JoinSurfaces(GI_JOINPICK* pick, KV_OB** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!pick || pick->count < 1) return -1;
    KV_OB* const first = pick->objects[0];
    // At first res is the document's own object; after a join it is a temporary one. That is why
    // each delete below tests against first.
    KV_OB* res = first;
    GI_HighlightObject(first);
    int end = 0;
    while (pick->count < kMaxJoinInputs) {
        GETOBJ go;
        InitGetObj(&go);
        go.prompt = "Select face or shell";
        go.typefilter = kGoFace | kGoShell;
        go.subfilter = (int)kJoinSurfaceFilter;
        go.flags |= kGoAcceptEnter;
        end = GetObj(&go);
        if (end == 1) break;
        if (end != 0 || !go.object) {
            if (res != first) DeleteJoin(&res);
            res = nullptr;
            if (end == 0) end = -1;
            break;
        }
        KV_OB* ob = go.object;
        GI_HighlightObject(ob);
        KV_OB* joined = nullptr;
        // The repeated pick is tested first, so an object is never joined to a result that already
        // contains it.
        if (Picked(pick, ob) || kv_join_ob(res, ob, &joined) != 0 || !joined) {
            DeleteJoin(&joined);
            GI_Printf("Can't join that object.");
            GI_UnhighlightObject(ob);
            continue;
        }
        // The previous temporary result is replaced by the new one, but the first pick must stay
        // in the document until join deletes it.
        if (res != first) DeleteJoin(&res);
        res = joined;
        pick->objects[pick->count++] = ob;
    }
    // Enter before any join leaves res at first and returns its code 1, so join cancels and the
    // picked object is not deleted.
    if (!res || res == first) return end != 0 ? end : -1;
    *out = res;
    return 0;
}

int join()
{
    GI_BeginAction();
    GI_JOINPICK pick{};
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoCurve | kGoFace | kGoShell;
    go.subfilter = (int)kJoinFirstFilter;
    if (GetObj(&go) != 0 || !go.object) return GI_Cancel();
    pick.objects[0] = go.object;
    // The first object is part of the list, so it is also found as a repeated pick and deleted
    // with the others.
    pick.count = 1;
    for (int k = 0; k < 3; ++k) pick.pickpoint[k] = go.pickpoint[k];
    KV_OB* result = nullptr;
    int rc;
    // The kind of the first pick decides the rest of the command, so curves are never mixed with
    // faces or shells.
    if (IsCurveJoin(go.object)) {
        rc = GI_JoinCurves(&pick, &result);
    } else if (IsSurfaceJoin(go.object)) {
        rc = GI_JoinSurfaces(&pick, &result);
    } else {
        GI_Printf("Unable to join this type of object");
        return GI_Cancel();
    }
    if (rc != 0 || !result) return GI_Cancel();
    GI_NotifyPick(pick.objects[0], pick.pickpoint);
    // The result goes in before the inputs go, so a failed add loses
    // neither; the inputs go whatever the delete-input setting says.
    if (GI_AddObjectAndDraw(&result) != 0) return GI_Cancel();
    GI_DeleteObjects(pick.count, pick.objects);
    GI_EndAction();
    return 1;
}
