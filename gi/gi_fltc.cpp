// gi_fltc.cpp - the fltc command.
#include "gi/gi_fltc.h"

#include "core/remembered.h"
#include "gi/gi_util.h"
#include "gk/circle.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_crv_ext.h"
#include "kv/construct/curve/kv_crv_offset.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/intersect/curve/kv_xcc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/eval/curve/kv_prop.h"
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
constexpr double kFltcCos45 = 0.7071067811865476;

// Remembered for the rest of the run.
double FltcRadius = 0.0;
int FltcJoin = 0;
const RememberedAnswers kFltcRemembered(FltcRadius, FltcJoin);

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


// ---------------------------------------------------------------------------
// Closed forms for the shapes the command meets most: a straight line (one
// polynomial span of degree 1) and a circular arc.  They answer what the
// general searches answer, to rounding, without offsetting, intersecting
// or searching; anything they cannot settle plainly goes the general way.

struct ShapeFltc {
    int kind = 0;  // 0 other, 1 straight line, 2 circular arc (its circle worked on)
    int dim = 3;
    // Line: the picked line's ends, unit direction and length; its knots
    // on the working copy and the copy's domain.
    double S[3] = {0, 0, 0}, E[3] = {0, 0, 0}, U[3] = {0, 0, 0}, len = 0;
    double s0 = 0, s1 = 0, w0 = 0, w1 = 0;
    // Arc: centre, radius, the normal about which S, M, E run
    // counter-clockwise, the frame at S and the arc's sweep.
    double O[3] = {0, 0, 0}, R = 0, N[3] = {0, 0, 0}, X[3] = {0, 0, 0}, Y[3] = {0, 0, 0};
    double sweep = 0;
};

double DotFltc(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void CrossFltc(const double* a, const double* b, double* c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

bool UnitFltc(double* v)
{
    const double l = std::sqrt(DotFltc(v, v));
    if (!(l > 1e-300) || !std::isfinite(l)) return false;
    for (int k = 0; k < 3; ++k) v[k] /= l;
    return true;
}

void Pad3Fltc(const double* p, int dim, double* q)
{
    q[0] = p[0];
    q[1] = dim > 1 ? p[1] : 0.0;
    q[2] = dim > 2 ? p[2] : 0.0;
}

// The one spline of a curve or spline, or null.
KV_SPLINE* LoneSplineFltc(KV_OB* ob)
{
    if (!ob) return nullptr;
    if (kv_type(ob) == KV_SPLINE_ID) return static_cast<KV_SPLINE*>(ob);
    if (kv_type(ob) != KV_CURVE_ID) return nullptr;
    auto* c = static_cast<KV_CURVE*>(ob);
    return c->nbs == 1 ? c->bs0 : nullptr;
}

// A straight line: one span of degree 1, no weights, two distinct points.
bool StraightFltc(KV_OB* ob, ShapeFltc* sh)
{
    KV_SPLINE* bs = LoneSplineFltc(ob);
    if (!bs || bs->m != 1 || bs->n != 1 || bs->rat != 0 || bs->dim < 2 || bs->dim > 3 ||
        !bs->node0 || !bs->noden || bs->node0->next != bs->noden || !bs->node0->t ||
        !bs->noden->t || !(*bs->node0->t < *bs->noden->t))
        return false;
    sh->dim = bs->dim;
    Pad3Fltc(bs->node0->Pw, bs->dim, sh->S);
    Pad3Fltc(bs->noden->Pw, bs->dim, sh->E);
    for (int k = 0; k < 3; ++k) sh->U[k] = sh->E[k] - sh->S[k];
    sh->len = std::sqrt(DotFltc(sh->U, sh->U));
    if (!(sh->len >= kv_tol_dist) || !UnitFltc(sh->U)) return false;
    sh->kind = 1;
    return true;
}

// The angle of p about the arc's centre from S, in [0, 2 pi).
double AngleFltc(const ShapeFltc& sh, const double* p)
{
    double v[3];
    for (int k = 0; k < 3; ++k) v[k] = p[k] - sh.O[k];
    double a = std::atan2(DotFltc(v, sh.Y), DotFltc(v, sh.X));
    if (a < 0) a += 2 * M_PI;
    return a;
}

// A circular arc through S, its domain's middle M and E.
bool ArcShapeFltc(KV_OB* ob, ShapeFltc* sh)
{
    KV_SPLINE* bs = LoneSplineFltc(ob);
    double d[2], S[3], M[3], E[3];
    if (!bs || bs->ctype != KV_BS_CIRCLE || bs->dim < 2 || bs->dim > 3 || !EndsFltc(ob, d, S, E) ||
        kv_eval1_0(0.5 * (d[0] + d[1]), ob, M) < 0)
        return false;
    sh->dim = bs->dim;
    Pad3Fltc(S, bs->dim, sh->S);
    Pad3Fltc(E, bs->dim, sh->E);
    double m[3], a[3], b[3];
    Pad3Fltc(M, bs->dim, m);
    for (int k = 0; k < 3; ++k) a[k] = m[k] - sh->S[k], b[k] = sh->E[k] - m[k];
    CrossFltc(a, b, sh->N);
    if (!UnitFltc(sh->N)) return false;
    // The circumcentre in the arc's plane.
    double ab[3], ac[3], abxac[3], t1[3], t2[3];
    for (int k = 0; k < 3; ++k) ab[k] = m[k] - sh->S[k], ac[k] = sh->E[k] - sh->S[k];
    CrossFltc(ab, ac, abxac);
    const double den = 2 * DotFltc(abxac, abxac);
    if (!(den > 0)) return false;
    CrossFltc(abxac, ab, t1);
    CrossFltc(ac, abxac, t2);
    for (int k = 0; k < 3; ++k)
        sh->O[k] = sh->S[k] + (DotFltc(ac, ac) * t1[k] + DotFltc(ab, ab) * t2[k]) / den;
    for (int k = 0; k < 3; ++k) sh->X[k] = sh->S[k] - sh->O[k];
    sh->R = std::sqrt(DotFltc(sh->X, sh->X));
    if (!(sh->R >= kv_tol_dist) || !UnitFltc(sh->X)) return false;
    CrossFltc(sh->N, sh->X, sh->Y);
    sh->sweep = AngleFltc(*sh, sh->E);
    if (!(sh->sweep > 0)) return false;
    sh->kind = 2;
    return true;
}

// The shape of the picked curve i and, for a line, where its knots lie on
// the working copy.
ShapeFltc ShapeOfFltc(const FLTC_WORK* w, int i)
{
    ShapeFltc sh;
    if (!w->curves[i] || !w->work[i]) return sh;
    if (w->flags[i] & 1) {
        if (!ArcShapeFltc(w->curves[i], &sh)) sh.kind = 0;
        return sh;
    }
    if (w->flags[i] & 2 || !StraightFltc(w->curves[i], &sh)) {
        sh.kind = 0;
        return sh;
    }
    // The extended copy: line, the picked line, line.
    KV_CURVE* c = w->work[i];
    if (c->nbs != 3 || !c->bs0 || !c->bs0->next || kv_crv_domain(c, &sh.w0) != 0) {
        sh.kind = 0;
        return sh;
    }
    KV_SPLINE* mid = c->bs0->next;
    if (!mid->node0 || !mid->noden || !mid->node0->t || !mid->noden->t) {
        sh.kind = 0;
        return sh;
    }
    sh.s0 = *mid->node0->t;
    sh.s1 = *mid->noden->t;
    return sh;
}

// The parameter of p's nearest point on an extended line's working copy.
double LineParamFltc(const ShapeFltc& sh, const double* p)
{
    double v[3];
    for (int k = 0; k < 3; ++k) v[k] = p[k] - sh.S[k];
    const double s = DotFltc(v, sh.U);
    double t;
    if (s < 0)
        t = sh.s0 + s;
    else if (s <= sh.len)
        t = sh.s0 + s / sh.len * (sh.s1 - sh.s0);
    else
        t = sh.s1 + (s - sh.len);
    return std::fmin(sh.w1, std::fmax(sh.w0, t));
}

// The point of an extended line's working copy at t.
void LinePointFltc(const ShapeFltc& sh, double t, double* P)
{
    if (t < sh.s0) {
        for (int k = 0; k < 3; ++k) P[k] = sh.S[k] + (t - sh.s0) * sh.U[k];
    } else if (t <= sh.s1) {
        const double f = (t - sh.s0) / (sh.s1 - sh.s0);
        for (int k = 0; k < 3; ++k) P[k] = sh.S[k] + f * (sh.E[k] - sh.S[k]);
    } else {
        for (int k = 0; k < 3; ++k) P[k] = sh.E[k] + (t - sh.s1) * sh.U[k];
    }
}

// The parameter of p's nearest point on the circle the picked arc became:
// on the segment (ends A, B, shoulder weight cos phi, phi half its angle)
// whose angle holds p, the rational parameter u with
// tan(beta / 2) = (2u - 1) tan(phi / 2), beta p's angle from the
// segment's middle.  False when the circle is not made of such segments.
bool CircleParamFltc(KV_CURVE* work, const ShapeFltc& sh, const double* p, double* t)
{
    KV_SPLINE* bs = work->nbs == 1 ? work->bs0 : nullptr;
    if (!bs || bs->m != 2 || bs->rat != 1 || !bs->node0 || !bs->node0->t) return false;
    const int dim = bs->dim;
    double v[3];
    for (int k = 0; k < 3; ++k) v[k] = p[k] - sh.O[k];
    if (!UnitFltc(v)) return false;
    KV_NODE* a = bs->node0;
    for (int seg = 0; seg < 4; ++seg) {
        KV_NODE* sho = a->next;
        KV_NODE* b = sho ? sho->next : nullptr;
        if (!b || !sho->t || !a->t) return false;
        double A[3], B[3], M[3], X[3];
        Pad3Fltc(a->Pw, dim, A);
        Pad3Fltc(b->Pw, dim, B);
        for (int k = 0; k < 3; ++k) {
            M[k] = A[k] + B[k] - 2 * sh.O[k];
            A[k] -= sh.O[k];
        }
        if (!UnitFltc(M) || !UnitFltc(A)) return false;
        const double phi = std::acos(std::fmin(1.0, DotFltc(M, A)));
        CrossFltc(M, v, X);
        const double beta = std::atan2(DotFltc(X, sh.N), DotFltc(M, v));
        if (std::fabs(beta) <= phi + 1e-12 || b == bs->noden) {
            if (std::fabs(beta) > phi + 1e-12 || !(phi > 0)) return false;
            const double u =
                std::fmin(1.0, std::fmax(0.0, 0.5 * (1 + std::tan(0.5 * beta) / std::tan(0.5 * phi))));
            *t = *a->t + u * (*sho->t - *a->t);
            return true;
        }
        a = b;
    }
    return false;
}

// The parameter of p's nearest point on the working copy: closed form on
// a line and on a circle; else the general search.
int WorkParamFltc(FLTC_WORK* w, int i, const ShapeFltc& sh, const double* p, double* t)
{
    if (sh.kind == 1) {
        *t = LineParamFltc(sh, p);
        return 0;
    }
    if (sh.kind == 2 && CircleParamFltc(w->work[i], sh, p, t)) return 0;
    return ParamOfFltc(w->work[i], p, t);
}

// Where p lies along the picked arc, taken to the nearer end when it lies
// off the arc.
double ArcPosFltc(const ShapeFltc& sh, const double* p)
{
    const double a = AngleFltc(sh, p);
    if (a <= sh.sweep) return a;
    return a - sh.sweep < 2 * M_PI - a ? sh.sweep : 0.0;
}

// The working copy of a picked line: the line run on by L at both ends,
// three pieces parametrised end to end from 0, as the general extension
// builds it; null when the heap fails.
KV_CURVE* ExtendLineFltc(KV_OB* picked, const ShapeFltc& sh, double L)
{
    KV_SPLINE* bs = LoneSplineFltc(picked);
    const double t0 = *bs->node0->t;
    const double shift = 0.0 - (t0 - L);
    double A[3], B[3];
    for (int k = 0; k < 3; ++k) {
        A[k] = sh.S[k] - L * sh.U[k];
        B[k] = sh.E[k] + L * sh.U[k];
    }
    KV_CURVE* crv = kv_crv_new(sh.dim);
    KV_SPLINE* head = kv_bs_line_t(0.0, t0 + shift, A, sh.S, sh.dim);
    KV_SPLINE* mid = kv_bs_copy(bs, nullptr, nullptr);
    KV_SPLINE* tail = mid ? kv_bs_line_t(*mid->noden->t, *mid->noden->t + L, sh.E, B, sh.dim) : nullptr;
    if (!crv || !head || !mid || !tail) {
        KV_OB* o[4] = {crv, head, mid, tail};
        for (KV_OB*& x : o)
            if (x) kv_delete(&x);
        return nullptr;
    }
    crv->form = 0;
    kv_crv_add_bs(crv, head);
    kv_crv_add_bs(crv, mid);
    kv_crv_add_bs(crv, tail);
    crv->bs = crv->bs0;
    return crv;
}

// The part of an extended line's working copy between the parameters a <
// b inside the picked line: the picked line's copy cut to them.
KV_CURVE* LinePartFltc(FLTC_WORK* w, int i, const ShapeFltc& sh, double a, double b)
{
    KV_CURVE* part = CurveCopyFltc(w->curves[i]);
    if (!part) return nullptr;
    KV_SPLINE* bs = part->bs0;
    double P[3], Q[3];
    LinePointFltc(sh, a, P);
    LinePointFltc(sh, b, Q);
    kv_prop_free_all(&bs->props);
    for (int k = 0; k < bs->dim; ++k) {
        bs->node0->Pw[k] = P[k];
        bs->noden->Pw[k] = Q[k];
    }
    *bs->node0->t = a;
    *bs->noden->t = b;
    bs->node = bs->node0;
    kv_bs_set_box(bs);
    kv_update_box(part);
    return part;
}

// The centre of the fillet between two lines or circles in closed form:
// the crossing of their offsets by r (each towards the other's pick) whose
// feet lie nearest the picks.  1 with the centre; 0 when the shapes or the
// case is not one for the closed form.
int CentreFltc(FLTC_WORK* w, const ShapeFltc* sh, double* centre)
{
    if (sh[0].kind == 0 || sh[1].kind == 0) return 0;
    double N[3] = {w->normal[0], w->normal[1], w->normal[2]};
    if (!UnitFltc(N)) return 0;
    const double r = w->radius;
    // Each offset: a line (point, unit direction) or a circle (centre,
    // radius).
    struct Off {
        double P[3], D[3], rad;
    } off[2];
    for (int i = 0; i < 2; ++i) {
        const ShapeFltc& s = sh[i];
        const double* other = w->pick[1 - i];
        double v[3];
        if (s.kind == 1) {
            double n[3];
            CrossFltc(N, s.U, n);
            for (int k = 0; k < 3; ++k) v[k] = other[k] - s.S[k];
            const double side = DotFltc(v, n);
            // A pick on the line itself has no side.
            if (!(std::fabs(side) > kv_tol_dist)) return 0;
            const double sg = side > 0 ? r : -r;
            for (int k = 0; k < 3; ++k) {
                off[i].P[k] = s.S[k] + sg * n[k];
                off[i].D[k] = s.U[k];
            }
            off[i].rad = -1;
        } else {
            for (int k = 0; k < 3; ++k) v[k] = other[k] - s.O[k];
            const double d = std::sqrt(DotFltc(v, v));
            if (!(std::fabs(d - s.R) > kv_tol_dist)) return 0;
            off[i].rad = d > s.R ? s.R + r : s.R - r;
            if (!(off[i].rad > kv_tol_dist)) return 0;
            for (int k = 0; k < 3; ++k) off[i].P[k] = s.O[k];
        }
    }
    // The crossings: at most two.
    double cand[2][3];
    int n = 0;
    if (off[0].rad < 0 && off[1].rad < 0) {
        double c[3], v[3];
        CrossFltc(off[0].D, off[1].D, c);
        const double den = DotFltc(c, N);
        if (!(std::fabs(den) > 1e-9)) return 0;  // parallel or nearly
        for (int k = 0; k < 3; ++k) v[k] = off[1].P[k] - off[0].P[k];
        double vxd[3];
        CrossFltc(v, off[1].D, vxd);
        const double a = DotFltc(vxd, N) / den;
        for (int k = 0; k < 3; ++k) cand[0][k] = off[0].P[k] + a * off[0].D[k];
        n = 1;
    } else if (off[0].rad < 0 || off[1].rad < 0) {
        const Off& l = off[0].rad < 0 ? off[0] : off[1];
        const Off& c = off[0].rad < 0 ? off[1] : off[0];
        double v[3];
        for (int k = 0; k < 3; ++k) v[k] = l.P[k] - c.P[k];
        const double b = DotFltc(v, l.D);
        const double disc = b * b - (DotFltc(v, v) - c.rad * c.rad);
        // Near a touch the general crossing decides.
        if (!(disc > 1e-9 * c.rad * c.rad)) return disc < -1e-9 * c.rad * c.rad ? -1 : 0;
        const double q = std::sqrt(disc);
        for (int j = 0; j < 2; ++j) {
            const double a = -b + (j ? q : -q);
            for (int k = 0; k < 3; ++k) cand[j][k] = l.P[k] + a * l.D[k];
        }
        n = 2;
    } else {
        double e[3];
        for (int k = 0; k < 3; ++k) e[k] = off[1].P[k] - off[0].P[k];
        const double d = std::sqrt(DotFltc(e, e));
        if (!(d > kv_tol_dist)) return 0;
        for (double& x : e) x /= d;
        const double a = (d * d + off[0].rad * off[0].rad - off[1].rad * off[1].rad) / (2 * d);
        const double h2 = off[0].rad * off[0].rad - a * a;
        const double scale = off[0].rad * off[0].rad;
        if (!(h2 > 1e-9 * scale)) return h2 < -1e-9 * scale ? -1 : 0;
        const double h = std::sqrt(h2);
        double f[3];
        CrossFltc(N, e, f);
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 3; ++k)
                cand[j][k] = off[0].P[k] + a * e[k] + (j ? h : -h) * f[k];
        n = 2;
    }
    // Scored by the feet on the working copies, as the general way.
    double best = 1e300;
    int chosen = -1;
    for (int j = 0; j < n; ++j) {
        double score = 0;
        for (int i = 0; i < 2; ++i) {
            double foot[3];
            if (sh[i].kind == 1) {
                const double t = LineParamFltc(sh[i], cand[j]);
                // Beyond the working copy the offsets do not cross here.
                if (t <= sh[i].w0 || t >= sh[i].w1) return 0;
                double v[3];
                for (int k = 0; k < 3; ++k) v[k] = cand[j][k] - sh[i].S[k];
                const double s = DotFltc(v, sh[i].U);
                for (int k = 0; k < 3; ++k) foot[k] = sh[i].S[k] + s * sh[i].U[k];
            } else {
                double v[3];
                for (int k = 0; k < 3; ++k) v[k] = cand[j][k] - sh[i].O[k];
                if (!UnitFltc(v)) return 0;
                for (int k = 0; k < 3; ++k) foot[k] = sh[i].O[k] + sh[i].R * v[k];
            }
            for (int k = 0; k < 3; ++k)
                score += (foot[k] - w->pick[i][k]) * (foot[k] - w->pick[i][k]);
        }
        if (score < best) best = score, chosen = j;
    }
    if (chosen < 0) return 0;
    for (int k = 0; k < 3; ++k) centre[k] = cand[chosen][k];
    if (sh[0].dim == 2 && sh[1].dim == 2) centre[2] = 0;
    return 1;
}

// The fillet from P0 counter-clockwise about the normal to P1 on
// the circle about O, with its middle in mid, made as the three-point arc
// makes it when the sweep stays below a half turn: one segment up to a
// quarter turn, else two split at the middle, the shoulders where the end
// tangents cross (weight the cosine of the half angle), knots by the
// segments' lengths.  *made false (and null) near those bounds or beyond,
// where the three-point arc decides; null with *made true when the heap
// fails.
KV_CURVE* FilletArcFltc(const double* P0, const double* P1, const double* O, const double* normal,
                        double* mid, bool* made)
{
    *made = false;
    double N[3] = {normal[0], normal[1], normal[2]}, u0[3], u1[3], c[3];
    if (!UnitFltc(N)) return nullptr;
    for (int k = 0; k < 3; ++k) u0[k] = P0[k] - O[k], u1[k] = P1[k] - O[k];
    const double R = std::sqrt(DotFltc(u0, u0));
    if (!UnitFltc(u0) || !UnitFltc(u1)) return nullptr;
    CrossFltc(u0, u1, c);
    const double sweep = std::atan2(DotFltc(c, N), DotFltc(u0, u1));
    const double b = std::cos(0.5 * sweep);  // as the three-point arc tests it
    const double quarter = kFltcCos45 - kv_sqrt_eps;
    if (!(sweep > 0) || !(b > 1e-6) || std::fabs(b - quarter) < 1e-9) return nullptr;
    double m[3];
    for (int k = 0; k < 3; ++k) m[k] = u0[k] + u1[k];
    if (!UnitFltc(m)) return nullptr;
    for (int k = 0; k < 3; ++k) mid[k] = O[k] + R * m[k];
    *made = true;
    const int n = b > quarter ? 1 : 2;
    double pts[5][3], wt[2], knots[2], len[2], total = 0;
    // The segments' unit end directions from O.
    const double* dirs[3] = {u0, n == 1 ? u1 : m, u1};
    for (int k = 0; k < 3; ++k) {
        pts[0][k] = P0[k];
        pts[2 * n][k] = P1[k];
        if (n == 2) pts[2][k] = mid[k];
    }
    const double half = n == 1 ? 0.5 * sweep : 0.25 * sweep;
    for (int i = 0; i < n; ++i) {
        const double* e0 = dirs[i];
        const double* e1 = n == 1 ? u1 : dirs[i + 1];
        double h[3];
        for (int k = 0; k < 3; ++k) h[k] = e0[k] + e1[k];
        if (!UnitFltc(h)) return nullptr;
        wt[i] = std::cos(half);
        for (int k = 0; k < 3; ++k) pts[2 * i + 1][k] = O[k] + R / wt[i] * h[k];
        len[i] = kv_conic_span_len(pts[2 * i], pts[2 * i + 1], pts[2 * i + 2], wt[i], 3);
        if (!(len[i] > 0.0) || !std::isfinite(len[i])) return nullptr;
        total += len[i];
    }
    knots[0] = n == 1 ? total : len[0];
    knots[1] = total;
    KV_SPLINE* bs = kv_bs_conic_chain(n, pts, wt, 0.0, knots, 3, KV_BS_CIRCLE, 0);
    if (!bs) return nullptr;
    auto* crv = static_cast<KV_CURVE*>(kv_new(KV_CURVE_ID));
    if (!crv) {
        kv_bs_free(&bs);
        return nullptr;
    }
    crv->dim = bs->dim;
    crv->form = bs->form;
    kv_crv_add_bs(crv, bs);
    crv->form = bs->form;
    return crv;
}

// ArcHeadFltc for a circular arc, by angles about its centre.
int HeadFltc(FLTC_WORK* w, int i, const ShapeFltc& sh, bool* head, double* pk)
{
    if (sh.kind != 2) return ArcHeadFltc(w, i, head, pk);
    double coarse = 0.01;
    kv_get_tol_coarse(&coarse);
    pk[0] = pk[1] = pk[2] = 0;
    if (kv_eval1_0(w->pickparam[i], w->work[i], pk) < 0) return -1;
    const double* C = w->contact[i];
    const double c = ArcPosFltc(sh, C);
    double q[3];
    for (int k = 0; k < 3; ++k)
        q[k] = sh.O[k] + sh.R * (std::cos(c) * sh.X[k] + std::sin(c) * sh.Y[k]);
    if (DistFltc(q, C) <= coarse)
        *head = ArcPosFltc(sh, pk) <= c;
    else
        *head = DistFltc(sh.E, pk) <= DistFltc(sh.S, pk);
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
        ShapeFltc line;
        if (StraightFltc(w->curves[i], &line) && LoneSplineFltc(w->curves[i])->ctype != KV_BS_CIRCLE) {
            // Open and no arc: the extension built straight away.
            w->work[i] = ExtendLineFltc(w->curves[i], line, L);
            if (!w->work[i]) {
                for (KV_CURVE*& c : w->work) DropFltc(&c);
                return -1;
            }
            continue;
        }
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
        const ShapeFltc sh = ShapeOfFltc(w, i);
        if (WorkParamFltc(w, i, sh, w->pick[i], &w->pickparam[i]) != 0) {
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
    const ShapeFltc sh[2] = {ShapeOfFltc(w, 0), ShapeOfFltc(w, 1)};
    const int closed = CentreFltc(w, sh, w->centre);
    if (closed < 0) return -1;
    double tA, tB;
    if (closed == 0 && kv_fillet_crv_crv(w->work[0], w->work[1], w->normal, w->radius, w->pick[0],
                                         w->pick[1], w->centre, &tA, &tB) != 0)
        return -1;
    for (int i = 0; i < 2; ++i) {
        if (WorkParamFltc(w, i, sh[i], w->centre, &w->contactparam[i]) != 0) return -1;
        if (sh[i].kind == 1)
            LinePointFltc(sh[i], w->contactparam[i], w->contact[i]);
        else if (kv_eval1_0(w->contactparam[i], w->work[i], w->contact[i]) < 0)
            return -1;
    }
    double P[3], T[3];
    if (sh[0].kind == 1)
        for (int k = 0; k < 3; ++k) T[k] = sh[0].U[k];
    else if (kv_eval1_tan(w->contactparam[0], w->work[0], P, T) < 0)
        return -1;
    bool negate;
    if (w->flags[0] & 1) {
        // The side the trim keeps: the nearer end alone misjudges a
        // contact on the arc with the pick between it and that end.
        bool head;
        double pk[3];
        if (HeadFltc(w, 0, sh[0], &head, pk) != 0) return -1;
        negate = !head;
    } else {
        negate = w->contactparam[0] < w->pickparam[0];
    }
    if (negate)
        for (double& c : T) c = -c;
    // The arc from contact 0 counter-clockwise about the normal starts
    // along normal x (contact 0 - centre): when that runs against T the
    // fillet is the arc the other way round.
    double v[3], A[3];
    for (int k = 0; k < 3; ++k) v[k] = w->contact[0][k] - w->centre[k];
    CrossFltc(w->normal, v, A);
    const int a = DotFltc(A, T) < 0 ? 1 : 0;
    int status = 0;
    DropFltc(&w->arc);
    // Off the closed forms the contacts are not quite r from the centre:
    // the arc through them decides its own circle.
    bool made = false;
    if (closed)
        w->arc = FilletArcFltc(w->contact[a], w->contact[1 - a], w->centre, w->normal, w->mid, &made);
    if (made) return w->arc ? 0 : -1;
    if (GK_ArcMidPoint(w->contact[a], w->contact[1 - a], w->centre, w->normal, w->mid) < 0)
        return -1;
    w->arc = kv_crv_arc_3pt(w->contact[a], w->mid, w->contact[1 - a], 3, &status);
    return w->arc ? 0 : -1;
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
        const double* C = w->contact[i];
        const double u = w->contactparam[i];
        const double k = w->pickparam[i];
        const ShapeFltc sh = ShapeOfFltc(w, i);
        if (sh.kind == 1) {
            // The rule below with the parameters known: S at s0, E at s1.
            double a = sh.s0, b = u;
            if (sh.s0 <= u && u <= sh.s1) {
                if (k > u) a = u, b = sh.s1;
            } else if (u < sh.s0) {
                a = u, b = sh.s1;
            }
            if (!(a < b)) return -1;
            w->trimmed[i] = sh.s0 <= a && b <= sh.s1 ? LinePartFltc(w, i, sh, a, b)
                                                     : kv_crv_sub(w->work[i], a, b);
            if (!w->trimmed[i]) return -1;
            continue;
        }
        double d[2], S[3], E[3];
        if (!EndsFltc(picked, d, S, E)) return -1;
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
        if (HeadFltc(w, i, sh, &head, pk) != 0) return -1;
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
