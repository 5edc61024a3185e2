// gi_refit.cpp - improve, smooth, beaut and updeg.
#include "gi/gi_refit.h"

#include "core/remembered.h"
#include "gi/gi_util.h"
#include "kv/construct/curve/kv_bs_raise.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_improve.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/face/kv_face_crvs.h"
#include "kv/construct/fit/kv_crv_refit.h"
#include "kv/construct/kv_convert.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/topology/kv_face_param.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kMaxRefit = 64;
// The fit's depth limits: smooth's refit, beaut's stretches and groups.
constexpr int kSmoothDepth = 4;
constexpr int kBeautDepth = 5;
// beaut treats a corner as a kink from this angle on, whatever the
// kernel's angle tolerance.
constexpr double kBeautMinKinkDegrees = 5.0;

// Kept for the run.  The tolerances start at 0: a command run without its
// "Tolerance" option fits to the finest subdivision its depth allows.
double BeautTol = 0.0;
double SmoothTol = 0.0;
int SmoothWhich = 1;  // 0 "C1", 1 "C2"
double UpdegDegree = 5.0;
const RememberedAnswers kRefitRemembered(BeautTol, SmoothTol, SmoothWhich, UpdegDegree);

const char* const kSmoothWords[] = {"C1", "C2"};

void DropRefit(KV_OB** ob)
{
    if (*ob) kv_delete(ob);
    *ob = nullptr;
}

void DropSpline(KV_SPLINE** bs)
{
    KV_OB* ob = *bs;
    DropRefit(&ob);
    *bs = nullptr;
}

// Adds the new object, then takes the picked one out when asked: a failed
// add keeps the input.  The add's result.
int AddThenDelete(KV_OB* picked, KV_OB** made, int d)
{
    const int rc = GI_AddObjectAndDraw(made);
    if (rc == 0 && d) GI_DeleteObject(&picked);
    return rc;
}

// The first and last knot of the domain.
void SplineEnds(const KV_SPLINE* bs, double* t0, double* t1)
{
    *t0 = *bs->node0->t;
    *t1 = *bs->noden->t;
}

// The picked curves (up to 64) with the option "Tolerance": the option
// runs `ask` (0 goes back to the pick).  0 with the curves, -1 cancelled.
template <class Ask>
int PickCurvesRefit(KV_OB** picks, int* count, const Ask& ask)
{
    GETOBJ go;
    InitGetObj(&go);
    go.objects = picks;
    go.min = 1;
    go.max = kMaxRefit;
    go.typefilter = kGoCurve;
    go.options = "Tolerance";
    int rc;
    while ((rc = GetObjArray(&go)) == 3)
        if (ask() != 0) return -1;
    if (rc != 0 || go.count < 1) return -1;
    *count = go.count;
    return 0;
}

// improve's change of a face or of every face of a shell; a face whose net
// cannot give lengths stays as it was.
int ReparamByLength(KV_OB* ob, void*)
{
    if (kv_type(ob) == KV_FACE_ID) {
        kv_face_param_by_length(static_cast<KV_FACE*>(ob));
    } else if (kv_type(ob) == KV_SHELL_ID) {
        KV_FACE* first = static_cast<KV_SHELL*>(ob)->face0;
        KV_FACE* f = first;
        do {
            if (!f) break;
            kv_face_param_by_length(f);
            f = f->next;
        } while (f != first);
    }
    return 0;
}

// A face or shell reparametrised.  Inside a larger object it is changed in
// a copy of that object which replaces it: deleting it alone would leave
// the old one in place beside the new.
int ImproveSurfaceObject(KV_OB* ob, int d)
{
    if (d && kv_owner(ob)) return GI_ReplaceSubObject(ob, ReparamByLength, nullptr);
    KV_OB* copy = kv_copy(ob);
    if (!copy) return -1;
    ReparamByLength(copy, nullptr);
    return AddThenDelete(ob, &copy, d);
}

// The curve as one improved spline split at its kinks: the add's result,
// or 1 when it does not convert (nothing added).
int ImproveCurve(KV_OB* ob, double tol, int d)
{
    GI_UnhighlightObject(ob);
    KV_SPLINE* B = nullptr;
    if (kv_convert_to_bs(ob, &B) < 0 || !B) {
        DropSpline(&B);
        return 1;
    }
    kv_bs_improve(B, 1, 1, 1, tol);
    KV_CURVE* C = kv_crv_from_bs(B);
    if (!C) {
        DropSpline(&B);
        return -1;
    }
    kv_crv_split_kinks(C);
    KV_OB* made = C;
    return AddThenDelete(ob, &made, d);
}

int SmoothKnotsOn(KV_SPLINE* S)
{
    // Each run's midpoint is read before the list changes; an insertion
    // leaves the other knots' values alone.
    std::vector<double> mids;
    for (KV_NODE* nd = S->node0->next; nd && nd != S->noden;) {
        double* t = nd->t;
        KV_NODE* after = nd->next;
        while (after && after != S->noden && after->t == t) after = after->next;
        if (t != S->node0->t && t != S->noden->t && kv_node_mult(nd) > 1)
            mids.push_back(0.5 * (*nd->prev->t + *t));
        nd = after;
    }
    for (double mid : mids)
        if (kv_bs_add_knot(mid, 1, S) == KV_INSERT_NO_MEMORY) return -1;
    for (KV_NODE* nd = S->node0->next; nd && nd != S->noden;) {
        double* t = nd->t;
        KV_NODE* last = nd;
        while (last->next && last->next != S->noden && last->next->t == t) last = last->next;
        KV_NODE* after = last->next;
        if (last != nd && t != S->node0->t && t != S->noden->t) {
            S->node = last;
            if (kv_bs_remove_knot(S, 0.0, 2) != 1) return -1;
        }
        nd = after;
    }
    kv_bs_tidy(S);
    return 0;
}

// One refitted stretch [a, b] of B appended to *out (made at the first);
// false when the fit gave nothing or memory ran out.
bool AppendStretch(KV_SPLINE* B, double a, double b, double tol, KV_CURVE** out)
{
    KV_SPLINE* r = nullptr;
    KV_CRV_REFIT rec{B, a, b, tol, kBeautDepth, &r};
    kv_crv_refit(&rec);
    if (!r) return false;
    kv_bs_improve(r, 0, 0, 1, tol);
    if (!*out) *out = kv_crv_new(r->dim);
    if (!*out) {
        DropSpline(&r);
        return false;
    }
    kv_crv_add_bs(*out, r);
    return true;
}

// "The first curve is too ugly to fix." and the like, by the 1-based
// position among the n curves still in the selection.
void ReportUgly(int position, int n)
{
    static const char* const kWords[] = {"first", "second", "third"};
    if (position <= 3)
        GI_Printf("The %s curve is too ugly to fix.", kWords[position - 1]);
    else if (position == n)
        GI_Printf("The last curve is too ugly to fix.");
    else
        GI_Printf("The %dth curve is too ugly to fix.", position);
}

// beaut's several splines refitted together, each result replacing its
// curve; the last add's result, or -1 when the joint fit failed.
int RefitGroup(int n, KV_SPLINE** B, KV_OB** picked, double tol, int d)
{
    for (int i = 1; i < n; ++i) {
        if (kv_crvs_same_dir(B[i - 1], B[i]) != 0) continue;
        double t0, t1;
        SplineEnds(B[i], &t0, &t1);
        kv_bs_reverse(B[i]);
        kv_bs_reparam(B[i], t0, t1);
    }
    KV_OB* group[kMaxRefit] = {};
    for (int i = 0; i < n; ++i) group[i] = B[i];
    KV_SPLINE* results[kMaxRefit] = {};
    const int rc = kv_crvs_refit_compatible(n, group, tol, kBeautDepth, results);
    for (int i = 0; i < n; ++i) DropSpline(&B[i]);
    if (rc < 0) {
        for (int i = 0; i < n; ++i) DropSpline(&results[i]);
        return -1;
    }
    int last = -1;
    for (int i = 0; i < n; ++i) {
        KV_CURVE* C = kv_crv_from_bs(results[i]);
        if (!C) {
            DropSpline(&results[i]);
            last = -1;
            continue;
        }
        results[i] = nullptr;
        GI_NotifyPick(picked[i], nullptr);
        KV_OB* made = C;
        last = AddThenDelete(picked[i], &made, d);
    }
    return last;
}

}  // namespace

int GI_SmoothKnotsC2(KV_SPLINE** R)
{
    if (!R || !*R || !(*R)->node0 || !(*R)->noden) return -1;
    KV_OB* copy = kv_copy(*R);
    if (!copy) return -1;
    if (SmoothKnotsOn(static_cast<KV_SPLINE*>(copy)) != 0) {
        kv_delete(&copy);
        return -1;
    }
    KV_OB* old = *R;
    kv_delete(&old);
    *R = static_cast<KV_SPLINE*>(copy);
    return 0;
}

int GI_RefitBetweenKinks(KV_SPLINE* B, double tol, KV_CURVE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!B || !B->node0 || !B->noden) return -1;
    double angle = 0.0;
    kv_get_angle_tol(&angle);
    const double c = std::cos(std::max(angle, kBeautMinKinkDegrees) * M_PI / 180.0);
    double start, end;
    SplineEnds(B, &start, &end);
    KV_CURVE* made = nullptr;
    bool ok = true;
    double from = start;
    for (KV_NODE* nd = B->node0->next; ok && nd && nd != B->noden;) {
        double* t = nd->t;
        KV_NODE* after = nd->next;
        while (after && after != B->noden && after->t == t) after = after->next;
        if (*t > from && *t < end && kv_node_mult(nd) >= B->m) {
            double P[5], L[5] = {}, R[5] = {};
            if (kv_eval1_tan_left(*t, B, P, L) >= 0 && kv_eval1_tan(*t, B, P, R) >= 0 &&
                kv_v_dot(L, R, B->dim) < c) {
                ok = AppendStretch(B, from, *t, tol, &made);
                from = *t;
            }
        }
        nd = after;
    }
    if (ok) ok = AppendStretch(B, from, end, tol, &made);
    if (!ok) {
        KV_OB* partial = made;
        DropRefit(&partial);
        return -1;
    }
    *out = made;
    return 0;
}

int improve()
{
    GI_BeginAction();
    KV_OB* picks[kMaxRefit] = {};
    GETOBJ go;
    InitGetObj(&go);
    go.objects = picks;
    go.min = 1;
    go.max = kMaxRefit;
    go.typefilter = kGoCurve | kGoFace | kGoShell;
    if (GetObjArray(&go) != 0 || go.count < 1) return GI_Cancel();
    double tol = 0.0;
    kv_get_tol_fine(&tol);
    const int d = GI_GetDeleteInput(1);
    int last = -1;
    for (int i = 0; i < go.count; ++i) {
        KV_OB* ob = picks[i];
        GI_NotifyPick(ob, nullptr);
        const int type = kv_type(ob);
        if (type == KV_FACE_ID || type == KV_SHELL_ID)
            last = ImproveSurfaceObject(ob, d);
        else if (const int rc = ImproveCurve(ob, tol, d); rc != 1)
            last = rc;
    }
    if (last != 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}

int smooth()
{
    GI_BeginAction();
    double coarse = 0.0;
    kv_get_tol_coarse(&coarse);
    double tol = SmoothTol;
    KV_OB* picks[kMaxRefit] = {};
    int count = 0;
    const auto ask = [&] {
        if (tol < coarse) tol = coarse;
        return GI_GetDistance("Fitting tolerance", nullptr, 1, 0.1 * coarse, 0, 0.0, 0, 1, &tol);
    };
    if (PickCurvesRefit(picks, &count, ask) != 0) return GI_Cancel();
    int which = SmoothWhich;
    if (GI_GetOption("How smooth?", 2, kSmoothWords, 1, &which) != 0) return GI_Cancel();
    SmoothWhich = which;
    SmoothTol = tol;
    const int d = GI_GetDeleteInput(1);
    for (int i = 0; i < count; ++i) {
        KV_OB* ob = picks[i];
        GI_NotifyPick(ob, nullptr);
        GI_UnhighlightObject(ob);
        KV_SPLINE* B = nullptr;
        if (kv_convert_to_bs(ob, &B) < 0 || !B) {
            DropSpline(&B);
            continue;
        }
        kv_bs_improve(B, 1, 1, 0, 0.0);
        double t0, t1;
        SplineEnds(B, &t0, &t1);
        KV_SPLINE* R = nullptr;
        KV_CRV_REFIT rec{B, t0, t1, tol, kSmoothDepth, &R};
        kv_crv_refit(&rec);
        DropSpline(&B);
        if (!R) continue;
        if (which == 1 && R->m > 2 && GI_SmoothKnotsC2(&R) != 0) {
            DropSpline(&R);
            return GI_Cancel();
        }
        KV_OB* made = R;
        if (AddThenDelete(ob, &made, d) != 0) return GI_Cancel();
    }
    GI_EndAction();
    return 1;
}

int beaut()
{
    GI_BeginAction();
    double coarse = 0.0;
    kv_get_tol_coarse(&coarse);
    KV_OB* picks[kMaxRefit] = {};
    int count = 0;
    const auto ask = [&] {
        if (BeautTol < coarse) BeautTol = coarse;
        return GI_GetDistance("Fitting tolerance", nullptr, 1, coarse, 0, 0.0, 0, 1, &BeautTol);
    };
    if (PickCurvesRefit(picks, &count, ask) != 0) return GI_Cancel();
    const double tol = BeautTol;
    const int d = GI_GetDeleteInput(1);
    KV_SPLINE* B[kMaxRefit] = {};
    KV_OB* kept[kMaxRefit] = {};
    int n = 0, remaining = count;
    for (int i = 0; i < count; ++i) {
        GI_UnhighlightObject(picks[i]);
        KV_SPLINE* b = nullptr;
        if (kv_convert_to_bs(picks[i], &b) >= 0 && b) {
            kv_bs_improve(b, 1, 1, 0, 0.0);
            B[n] = b;
            kept[n++] = picks[i];
            continue;
        }
        DropSpline(&b);
        if (count == 1) {
            GI_Printf("This object is too ugly.");
            GI_EndAction();
            return 0;
        }
        ReportUgly(n + 1, remaining--);
    }
    if (n == 0) return GI_Cancel();
    if (n > 1) {
        if (RefitGroup(n, B, kept, tol, d) != 0) return GI_Cancel();
        GI_EndAction();
        return 1;
    }
    KV_CURVE* out = nullptr;
    const int rc = GI_RefitBetweenKinks(B[0], tol, &out);
    DropSpline(&B[0]);
    if (rc != 0) return GI_Cancel();
    // The curve whose refit this is goes, not an unconvertible one picked
    // before it.
    KV_OB* made = out;
    if (AddThenDelete(kept[0], &made, d) != 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}

int updeg()
{
    GI_BeginAction();
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoCurve;
    if (GetObj(&go) != 0 || !go.object) return GI_Cancel();
    KV_OB* ob = go.object;
    GI_HighlightObject(ob);
    KV_SPLINE* B = nullptr;
    if (kv_convert_to_bs(ob, &B) < 0 || !B) {
        DropSpline(&B);
        GI_Printf("Cannot convert object to a spline.");
        return GI_Cancel();
    }
    if (B->m >= UpdegDegree) UpdegDegree = B->m + 1;
    double degree = UpdegDegree;
    if (GI_GetNumber("New degree", 1, B->m, 1, 100.0, 0, 1, 1, &degree) != 0) {
        DropSpline(&B);
        return GI_Cancel();
    }
    UpdegDegree = degree;
    while (B->m < degree) {
        // Past the stream's limit a spline fails the check and no file
        // keeps it.
        KV_SPLINE* up = nullptr;
        if (B->m < KV_MAX_STREAM_DEGREE) {
            kv_bs_clamp_ends(B, 0);
            up = kv_bs_raise_degree1(B);
        }
        if (!up) {
            GI_Printf("Giving up");
            break;
        }
        DropSpline(&B);
        B = up;
    }
    GI_NotifyPick(ob, go.pickpoint);
    KV_OB* made = B;
    if (AddThenDelete(ob, &made, 1) != 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}
