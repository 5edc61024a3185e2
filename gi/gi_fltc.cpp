// gi_fltc.cpp - the fltc command.
#include "gi/gi_fltc.h"

#include "gi/gi_util.h"
#include "gk/circle.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_crv_ext.h"
#include "kv/construct/curve/kv_crv_offset.h"
#include "kv/intersect/curve/kv_xcc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cmath>
#include <iterator>
#include <cstring>

namespace {

constexpr unsigned kFltcPlanarFilter = 0x4;
// Newton steps that polish a contact found by the global search.
constexpr int kFltcRefineSteps = 20;

// Remembered for the rest of the run.
double FltcRadius = 0.0;
int FltcJoin = 0;

double DistFltc(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

void DropFltc(KV_CURVE** c)
{
    if (!*c) return;
    KV_OB* ob = *c;
    kv_delete(&ob);
    *c = nullptr;
}

// The nearest parameter by the global search, polished by the local one
// (the global answer alone is too coarse for a contact to join within the
// ends' tolerance).
int ParamOfFltc(KV_OB* crv, const double* p, double* t)
{
    if (kv_crv_closest_param(crv, p, 0, t) != 0) return -1;
    double polished = *t;
    if (kv_crv_closest_param(crv, p, kFltcRefineSteps, &polished) == 0) {
        double a[3], b[3];
        if (kv_eval1_0(*t, crv, a) >= 0 && kv_eval1_0(polished, crv, b) >= 0 &&
            DistFltc(b, p) <= DistFltc(a, p))
            *t = polished;
    }
    return 0;
}

bool EndsFltc(KV_OB* crv, double* d, double* S, double* E)
{
    return kv_domain(crv, d) == 0 && kv_eval1_0(d[0], crv, S) >= 0 && kv_eval1_0(d[1], crv, E) >= 0;
}

// A copy of a curve or spline as a curve; null for other kinds.
KV_CURVE* CurveCopyFltc(KV_OB* ob)
{
    KV_OB* copy = ob ? kv_copy(ob) : nullptr;
    if (!copy) return nullptr;
    if (kv_type(copy) == KV_CURVE_ID) return static_cast<KV_CURVE*>(copy);
    if (kv_type(copy) == KV_SPLINE_ID) {
        if (KV_CURVE* c = kv_crv_from_bs(static_cast<KV_SPLINE*>(copy))) return c;
    }
    kv_delete(&copy);
    return nullptr;
}

bool IsArcFltc(KV_CURVE* c)
{
    return c->nbs == 1 && c->bs0 && c->bs0->ctype == KV_BS_CIRCLE;
}

// An open curve with straight tangent lines of length L at both ends,
// restarted at 0; null (crv deleted) on failure.
KV_CURVE* ExtendFltc(KV_CURVE* crv, double L)
{
    KV_SPLINE* line[2] = {nullptr, nullptr};
    KV_CURVE* ext[2] = {nullptr, nullptr};
    bool ok = true;
    for (int end = 0; end < 2 && ok; ++end) {
        ok = kv_crv_ext_line(crv, L, end, &line[end]) == 0 && line[end];
        if (ok) {
            ext[end] = kv_crv_from_bs(line[end]);
            ok = ext[end] != nullptr;
            if (ok) line[end] = nullptr;
        }
    }
    KV_CURVE* joined = nullptr;
    if (ok) {
        joined = kv_crv_join_ends(&ext[0], &crv);
        if (joined) joined = kv_crv_join_ends(&joined, &ext[1]);
        ok = joined != nullptr;
    }
    for (KV_SPLINE*& s : line) {
        KV_OB* ob = s;
        if (ob) kv_delete(&ob);
    }
    for (KV_CURVE*& e : ext) DropFltc(&e);
    DropFltc(&crv);
    if (!ok) {
        // A failed second join leaves the first's result behind.
        return nullptr;
    }
    kv_crv_set_start_t(0.0, joined);
    return joined;
}

// Adds the curves in order; when one cannot be added the ones added are
// taken out again: 0, or -1 with the document as it was.
int AddAllFltc(int n, KV_CURVE** curves)
{
    KV_OB* added[3] = {nullptr, nullptr, nullptr};
    int done = 0;
    for (int i = 0; i < n; ++i) {
        if (!curves[i]) continue;
        KV_OB* ob = curves[i];
        curves[i] = nullptr;
        KV_OB* keep = ob;
        if (GI_AddObjectAndDraw(&ob) != 0) {
            for (int k = 0; k < done; ++k) GI_DeleteObject(&added[k]);
            for (int k = i + 1; k < n; ++k) DropFltc(&curves[k]);
            return -1;
        }
        added[done++] = keep;
    }
    return 0;
}

void DeletePickedFltc(FLTC_WORK* w)
{
    for (KV_OB*& c : w->curves) {
        KV_OB* ob = c;
        GI_DeleteObject(&ob);
    }
}

// Picks two planar curves, answering the Radius and Join options on the
// way: 0, or the code of the cancelled input.
int PickFltc(FLTC_WORK* w)
{
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoCurve;
    go.subfilter = (int)kFltcPlanarFilter;
    go.min = go.max = 2;
    go.objects = w->curves;
    go.pickpoints = w->pick;
    for (;;) {
        go.options = "Radius Join";
        const int rc = GetObjArray(&go);
        if (rc == 3) {
            int got;
            if (go.option == 0) {
                double r = FltcRadius;
                got = GI_GetDistance("Radius", nullptr, 1, 0.0, 0, 0.0, 0, 1, &r);
                if (got == 0) FltcRadius = r;
            } else {
                int yes = FltcJoin;
                got = GI_AskYesNo("Join results", 1, &yes);
                if (got == 0) FltcJoin = yes;
            }
            if (got != 0) return got;
            continue;
        }
        if (rc != 0) return rc;
        return go.count == 2 ? 0 : -1;
    }
}

// Join on: one curve of the trimmed parts and the arc; null (the parts
// untouched) when their ends do not meet.
KV_CURVE* JoinFltc(FLTC_WORK* w)
{
    KV_CURVE* part[3] = {nullptr, nullptr, nullptr};
    KV_CURVE* src[3] = {w->trimmed[0], w->arc, w->trimmed[1]};
    for (int i = 0; i < 3; ++i) {
        if (!src[i]) continue;
        part[i] = reinterpret_cast<KV_CURVE*>(kv_copy(src[i]));
        if (!part[i]) {
            for (KV_CURVE*& p : part) DropFltc(&p);
            return nullptr;
        }
    }
    KV_CURVE* joined = part[0];
    part[0] = nullptr;
    for (int i = 1; i < 3 && joined; ++i) {
        if (!part[i]) continue;
        KV_CURVE* next = kv_crv_join_ends(&joined, &part[i]);
        if (!next) DropFltc(&joined);
        joined = next;
    }
    for (KV_CURVE*& p : part) DropFltc(&p);
    return joined;
}

// Which part of the picked arc i stays: *head when S, pick, contact (the
// contact at the arc's end side), else contact, pick, E; pk receives the
// pick taken onto the circle (the pick lies on the drawn polygon).
int ArcHeadFltc(FLTC_WORK* w, int i, bool* head, double* pk)
{
    double coarse = 0.01;
    kv_get_tol_coarse(&coarse);
    KV_OB* picked = w->curves[i];
    double d[2], S[3], E[3];
    if (!EndsFltc(picked, d, S, E)) return -1;
    const double* C = w->contact[i];
    if (kv_eval1_0(w->pickparam[i], w->work[i], pk) < 0) return -1;
    double c, wpar, q[3];
    if (ParamOfFltc(picked, C, &c) != 0 || kv_eval1_0(c, picked, q) < 0 ||
        ParamOfFltc(picked, pk, &wpar) != 0)
        return -1;
    if (DistFltc(q, C) <= coarse)
        *head = wpar <= c;
    else
        *head = DistFltc(E, pk) <= DistFltc(S, pk);
    return 0;
}

}  // namespace

void GI_FltcFree(FLTC_WORK* w)
{
    if (!w) return;
    for (KV_CURVE*& c : w->work) DropFltc(&c);
    for (KV_CURVE*& c : w->trimmed) DropFltc(&c);
    DropFltc(&w->arc);
}

int GI_FltcPrepare(FLTC_WORK* w)
{
    if (!w || !w->curves[0] || !w->curves[1]) return -1;
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (int i = 0; i < 2; ++i) {
        double mn[3], mx[3];
        if (kv_get_box(w->curves[i], mn, mx) != 0) return -1;
        for (int k = 0; k < 3; ++k) {
            lo[k] = i == 0 ? mn[k] : std::fmin(lo[k], mn[k]);
            hi[k] = i == 0 ? mx[k] : std::fmax(hi[k], mx[k]);
        }
    }
    const double L = 10.0 * DistFltc(lo, hi);
    for (int i = 0; i < 2; ++i) {
        w->work[i] = nullptr;
        w->flags[i] = 0;
    }
    for (int i = 0; i < 2; ++i) {
        KV_CURVE* crv = CurveCopyFltc(w->curves[i]);
        if (!crv) {
            for (KV_CURVE*& c : w->work) DropFltc(&c);
            return -1;
        }
        if (kv_crv_is_closed(crv)) w->flags[i] |= 2;
        if (IsArcFltc(crv)) w->flags[i] |= 1;
        KV_CURVE* made = crv;
        if (w->flags[i] & 2) {
            // used as it is
        } else if (w->flags[i] & 1) {
            double d[2], S[3], M[3], E[3];
            made = nullptr;
            if (EndsFltc(crv, d, S, E) && kv_eval1_0(0.5 * (d[0] + d[1]), crv, M) >= 0) {
                int status = 0;
                made = kv_crv_circle_3pt(S, M, E, 3, &status);
                if (made && status != 0) DropFltc(&made);
            }
            DropFltc(&crv);
        } else {
            made = ExtendFltc(crv, L);
        }
        if (!made) {
            for (KV_CURVE*& c : w->work) DropFltc(&c);
            return -1;
        }
        w->work[i] = made;
    }
    for (int i = 0; i < 2; ++i) {
        if (ParamOfFltc(w->work[i], w->pick[i], &w->pickparam[i]) != 0) {
            for (KV_CURVE*& c : w->work) DropFltc(&c);
            return -1;
        }
    }
    return 0;
}

int GI_FltcCorner(FLTC_WORK* w)
{
    if (!w || !w->work[0] || !w->work[1]) return -1;
    double eps = 0.001;
    kv_get_tol_fine(&eps);
    KV_XCC_HEADER* hdr = kv_bld_xcc_header(w->work[0], w->work[1], eps, nullptr);
    if (!hdr) return -2;
    int32_t status = 0;
    kv_xcc_eps(hdr, &status);
    double best = 1e300;
    bool found = false;
    // A failed intersection keeps the points found so far: not to be
    // chosen from.
    if (KV_CCXD* c = status == 0 ? hdr->ccxd0 : nullptr) {
        do {
            double a[3], b[3];
            if (kv_eval1_0(c->s, w->work[0], a) >= 0 && kv_eval1_0(c->t, w->work[1], b) >= 0) {
                double d = 0;
                for (int k = 0; k < 3; ++k)
                    d += (a[k] - w->pick[0][k]) * (a[k] - w->pick[0][k]) +
                         (b[k] - w->pick[1][k]) * (b[k] - w->pick[1][k]);
                if (d < best) {
                    best = d;
                    found = true;
                    w->contactparam[0] = c->s;
                    w->contactparam[1] = c->t;
                    for (int k = 0; k < 3; ++k) {
                        w->contact[0][k] = a[k];
                        w->contact[1][k] = b[k];
                        w->mid[k] = 0.5 * (a[k] + b[k]);
                    }
                }
            }
            c = c->next;
        } while (c && c != hdr->ccxd0);
    }
    kv_free_xcc_header(&hdr);
    return found ? 0 : -2;
}

int GI_FltcFillet(FLTC_WORK* w)
{
    if (!w || !w->work[0] || !w->work[1] || !(w->radius > 0)) return -1;
    double tA, tB;
    if (kv_fillet_crv_crv(w->work[0], w->work[1], w->normal, w->radius, w->pick[0], w->pick[1],
                          w->centre, &tA, &tB) != 0)
        return -1;
    for (int i = 0; i < 2; ++i) {
        if (ParamOfFltc(w->work[i], w->centre, &w->contactparam[i]) != 0 ||
            kv_eval1_0(w->contactparam[i], w->work[i], w->contact[i]) < 0)
            return -1;
    }
    double P[3], T[3];
    if (kv_eval1_tan(w->contactparam[0], w->work[0], P, T) < 0) return -1;
    bool negate;
    if (w->flags[0] & 1) {
        // The side the trim keeps: the nearer end alone misjudges a
        // contact on the arc with the pick between it and that end.
        bool head;
        double pk[3];
        if (ArcHeadFltc(w, 0, &head, pk) != 0) return -1;
        negate = !head;
    } else {
        negate = w->contactparam[0] < w->pickparam[0];
    }
    if (negate)
        for (double& c : T) c = -c;
    int status = 0;
    DropFltc(&w->arc);
    if (GK_ArcMidPoint(w->contact[0], w->contact[1], w->centre, w->normal, w->mid) < 0) return -1;
    w->arc = kv_crv_arc_3pt(w->contact[0], w->mid, w->contact[1], 3, &status);
    if (!w->arc) return -1;
    double d[2], Q[3], A[3];
    if (kv_domain(w->arc, d) != 0 || kv_eval1_tan(d[0], w->arc, Q, A) < 0) {
        DropFltc(&w->arc);
        return -1;
    }
    if (A[0] * T[0] + A[1] * T[1] + A[2] * T[2] < 0) {
        DropFltc(&w->arc);
        if (GK_ArcMidPoint(w->contact[1], w->contact[0], w->centre, w->normal, w->mid) < 0)
            return -1;
        w->arc = kv_crv_arc_3pt(w->contact[1], w->mid, w->contact[0], 3, &status);
        if (!w->arc) return -1;
    }
    return 0;
}

int GI_FltcSubCurve(KV_CURVE* work, const double* a, const double* b, KV_CURVE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!work || !a || !b) return -1;
    double ta, tb;
    if (ParamOfFltc(work, a, &ta) != 0 || ParamOfFltc(work, b, &tb) != 0) return -1;
    *out = kv_crv_sub(work, std::fmin(ta, tb), std::fmax(ta, tb));
    return *out ? 0 : -1;
}

int GI_FltcTrim(FLTC_WORK* w)
{
    if (!w || !w->work[0] || !w->work[1]) return -1;
    for (int i = 0; i < 2; ++i) {
        DropFltc(&w->trimmed[i]);
        KV_OB* picked = w->curves[i];
        double d[2], S[3], E[3];
        if (!EndsFltc(picked, d, S, E)) return -1;
        const double* C = w->contact[i];
        const double u = w->contactparam[i];
        const double k = w->pickparam[i];
        if (!(w->flags[i] & 1)) {
            double s0, s1;
            if (ParamOfFltc(w->work[i], S, &s0) != 0 || ParamOfFltc(w->work[i], E, &s1) != 0)
                return -1;
            if (w->flags[i] & 2) {
                // A closed curve's ends are its seam: the whole domain.
                double wd[2];
                if (kv_domain(w->work[i], wd) != 0) return -1;
                s0 = wd[0];
                s1 = wd[1];
            }
            const double* from = S;
            const double* to = C;
            if (s0 <= u && u <= s1) {
                if (k > u) from = C, to = E;
            } else if (u < s0) {
                from = C, to = E;
            }
            if (GI_FltcSubCurve(w->work[i], from, to, &w->trimmed[i]) != 0) return -1;
            continue;
        }
        // An arc stays an arc of its circle through the pick.
        bool head;
        double pk[3];
        if (ArcHeadFltc(w, i, &head, pk) != 0) return -1;
        int status = 0;
        w->trimmed[i] = head ? kv_crv_arc_3pt(S, pk, C, 3, &status)
                             : kv_crv_arc_3pt(C, pk, E, 3, &status);
        if (!w->trimmed[i]) return status ? status : -1;
    }
    return 0;
}

int fltc()
{
    GI_BeginAction();
    FLTC_WORK w{};
    if (PickFltc(&w) != 0) return GI_Cancel();
    KV_CURVE* a = CurveCopyFltc(w.curves[0]);
    KV_CURVE* b = CurveCopyFltc(w.curves[1]);
    const int coplanar = a && b ? kv_crvs_coplanar(a, b, w.normal) : 0;
    DropFltc(&a);
    DropFltc(&b);
    if (coplanar != 1) {
        GI_Printf("Curves are not coplanar.\n");
        GI_UnhighlightObject(w.curves[0]);
        GI_UnhighlightObject(w.curves[1]);
        return GI_Cancel();
    }
    w.radius = FltcRadius;
    int rc = GI_FltcPrepare(&w);
    if (rc == 0) rc = w.radius > 0 ? GI_FltcFillet(&w) : GI_FltcCorner(&w);
    if (rc == 0) rc = GI_FltcTrim(&w);
    for (KV_CURVE*& c : w.work) DropFltc(&c);
    if (rc != 0) {
        GI_FltcFree(&w);
        return GI_Cancel();
    }
    // The results go in before the picked curves go out, so that a failed
    // add leaves the document as it was.
    if (FltcJoin) {
        KV_CURVE* joined = JoinFltc(&w);
        if (joined) {
            GI_FltcFree(&w);
            if (AddAllFltc(1, &joined) != 0) return GI_Cancel();
            DeletePickedFltc(&w);
            GI_EndAction();
            return 1;
        }
        GI_Printf("Unable to join the fillet and the curves; added them separately.");
    }
    KV_CURVE* parts[3] = {w.trimmed[0], w.trimmed[1], w.arc};
    w.trimmed[0] = w.trimmed[1] = w.arc = nullptr;
    if (AddAllFltc(3, parts) != 0) return GI_Cancel();
    DeletePickedFltc(&w);
    GI_EndAction();
    return 1;
}
