// kv_pcrv_fit.cpp: rational cubic and conic fits of evaluated curves.
#include "kv/construct/curve/kv_pcrv_fit.h"

#include <cmath>
#include <cstring>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/fit/kv_interp.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/curve/kv_span_index.h"
#include "kv/eval/locate/kv_x_pln.h"
#include "kv/eval/numeric/kv_zeroin.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_bs_join.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Read by eval on every call instead of being passed down, so it must be set before a fit's first
// evaluation. Both fitters derive it from their parameter order; a direct call to
// kv_pcrv_fit_first_span or kv_pcrv_fit_split_span uses whatever was set last.
int g_dir = 0;
bool g_heap_failed = false;

// Spans are split at depths 0 to 19, so one fit yields at most 2^20 refined pieces; a span
// reaching depth 20 stays as fitted and is reported as a problem.
constexpr int kMaxDepthPcrvFit = 20;
// Truncated on purpose: the straight spans keep this third.
constexpr double kThird = 0.3333333333;
constexpr double kEps = 2.22e-16;

// false for a zero vector (left as it is).
bool unitize(double* v, int n)
{
    const double l = std::sqrt(kv_v_dot(v, v, n));
    if (l == 0.0) return false;
    for (int i = 0; i < n; ++i) v[i] /= l;
    return true;
}

// The zeroed locals and the padding past n keep the third coordinate 0 in a planar fit, so the 3-D
// dot products and distances used elsewhere stay valid. With t0 = 1 and t1 = 0 the raw derivative
// points against the direction of travel; the negation turns it from P0 towards P1.
void eval(KV_PCRV_EVAL_FN E, void* ctx, double t, double* P, double* T, int n)
{
    double p[3] = {0, 0, 0}, d[3] = {0, 0, 0};
    E(t, ctx, p, d);
    for (int i = 0; i < n; ++i) {
        P[i] = p[i];
        T[i] = g_dir ? -d[i] : d[i];
    }
    for (int i = n; i < 3; ++i) P[i] = T[i] = 0.0;
}

struct PLANE_FN {
    KV_PCRV_EVAL_FN E;
    void* ctx;
    const double* Q;
    const double* N;
    int n;
};

// Height of the curve over the plane, scaled by the length of N, as the root finder needs it: its
// sign tells the side and its zero is the crossing.
double plane_fn(double t, void* data)
{
    auto* d = static_cast<PLANE_FN*>(data);
    double P[3], T[3];
    eval(d->E, d->ctx, t, P, T, d->n);
    double f = 0.0;
    for (int i = 0; i < d->n; ++i) f += (P[i] - d->Q[i]) * d->N[i];
    return f;
}

// The sample where the curve crosses the plane (Q, N) strictly inside the
// span; false when it does not cross or the tangent there is zero.
bool cross_plane(KV_PCRV_EVAL_FN E, void* ctx, KV_FIT_SPAN* sp, const double* Q, const double* N,
                 int n)
{
    PLANE_FN pf{E, ctx, Q, N, n};
    const double a = sp->t0, b = sp->t1;
    const double fa = plane_fn(a, &pf), fb = plane_fn(b, &pf);
    double r;
    // An end lying on the plane is taken as the root so that the test below rejects it. Equal
    // signs at both ends, say 0.2 and 0.3, give no bracket for the root finder, so even a curve
    // that crosses twice counts as not crossing.
    if (std::fabs(fa) < kEps) r = a;
    else if (std::fabs(fb) < kEps) r = b;
    else if ((fa > 0.0) == (fb > 0.0)) return false;
    else r = kv_zeroin_brent(a, b, fa, fb, 0.0, plane_fn, &pf);
    // A sample at an end would leave one half with no parameter range. The margin is absolute up
    // to |a| = 1 and relative beyond: at a = 1000 it is 2.22e-13.
    if (std::fabs(r - a) <= kEps * std::fmax(1.0, std::fabs(a)) ||
        std::fabs(r - b) <= kEps * std::fmax(1.0, std::fabs(b)))
        return false;
    eval(E, ctx, r, sp->S, sp->Ts, n);
    // By now S and Ts are overwritten while ts is not, so the sample may be used only after a true
    // return.
    if (!unitize(sp->Ts, n)) return false;
    sp->ts = r;
    return true;
}

// A cubic span with its apex, sample, class and inner points.
struct CSPAN {
    KV_FIT_SPAN sp;
    // Result of kv_tangent_apex, handed on to the plane, parameter and class routines; the value 1
    // lets the conic solver be tried first.
    int code;
    double A[3], B[3];  // inner control points
    // Weights of A and B; the sample is inserted between two halves with weight 1.
    double w1, w2;
};

// Needs the parameters, ends and unit tangents in c->sp and derives the rest in a fixed order:
// apex points, splitting plane, sample, split parameters, class, inner points. Each step uses the
// results of earlier ones, and after false the span is partly filled.
bool make_cubic_span(KV_PCRV_EVAL_FN E, void* ctx, CSPAN* c, double w)
{
    KV_FIT_SPAN* sp = &c->sp;
    double A[3], B[3];
    c->code = kv_tangent_apex(sp->P0, sp->T0, sp->P1, sp->T1, A, B);
    if (!kv_fit_mid_plane(sp->P0, A, B, sp->P1, c->code, sp->Q, sp->N)) return false;
    if (!cross_plane(E, ctx, sp, sp->Q, sp->N, 3)) {
        // Second try when the curve misses the first plane: Q stays, but the normal becomes the
        // unit chord. A zero chord cannot be unitized and ends the attempt.
        for (int i = 0; i < 3; ++i) sp->N[i] = sp->P1[i] - sp->P0[i];
        if (!unitize(sp->N, 3) || !cross_plane(E, ctx, sp, sp->Q, sp->N, 3)) return false;
    }
    sp->l0 = kv_v_dist(sp->P0, sp->S, 3);
    sp->l1 = kv_v_dist(sp->S, sp->P1, 3);
    double a = 0.5, b = 0.5;
    int found = 0;
    if (c->code == 1) found = kv_conic_rho_4pt(sp->P0, A, sp->P1, sp->S, &a);
    // The general solver runs when the code is not 1 or when the conic solver found nothing; found
    // then tells the classifier whether either succeeded.
    if (!found) found = kv_fit_split_params(A, B, c->code, sp->Q, sp->S, w, &a, &b);
    kv_fit_span_class(c->code, found, sp, w);
    // The apex points are copied in first because kv_fit_cubic_inner_pts works on c->A and c->B,
    // which later become control points of the spline.
    std::memcpy(c->A, A, sizeof A);
    std::memcpy(c->B, B, sizeof B);
    kv_fit_cubic_inner_pts(a, b, sp->P0, c->A, c->B, sp->P1, &c->w1, &c->w2);
    return true;
}

// Coordinates are stored unmultiplied: (2, 3) with weight 0.5 becomes 2, 3, 0.5 and not 1, 1.5,
// 0.5.
void set_pw(double* Pw, const double* P, double wt, int n)
{
    for (int i = 0; i < n; ++i) Pw[i] = P[i];
    Pw[n] = wt;
}

// Expects node to start the span, followed by its two inner nodes and the end node, with [a, b] as
// its knot range. Returns 0 when accepted, 1 when some part was kept despite a problem, -1 when
// the heap failed.
int refine_cubic(KV_PCRV_EVAL_FN E, void* ctx, KV_SPLINE* bs, KV_NODE* node, CSPAN* c, double a,
                 double b, double w, int depth)
{
    if (depth >= kMaxDepthPcrvFit) return 1;
    CSPAN h[2];
    std::memset(h, 0, sizeof h);
    h[0].sp.t0 = c->sp.t0, h[0].sp.t1 = c->sp.ts;
    std::memcpy(h[0].sp.P0, c->sp.P0, sizeof(double) * 3);
    std::memcpy(h[0].sp.T0, c->sp.T0, sizeof(double) * 3);
    std::memcpy(h[0].sp.P1, c->sp.S, sizeof(double) * 3);
    std::memcpy(h[0].sp.T1, c->sp.Ts, sizeof(double) * 3);
    h[1].sp.t0 = c->sp.ts, h[1].sp.t1 = c->sp.t1;
    std::memcpy(h[1].sp.P0, c->sp.S, sizeof(double) * 3);
    std::memcpy(h[1].sp.T0, c->sp.Ts, sizeof(double) * 3);
    std::memcpy(h[1].sp.P1, c->sp.P1, sizeof(double) * 3);
    std::memcpy(h[1].sp.T1, c->sp.T1, sizeof(double) * 3);
    // Both halves are built before any node is touched, so a half without a sample leaves the
    // parent span whole in the spline.
    if (!make_cubic_span(E, ctx, &h[0], w) || !make_cubic_span(E, ctx, &h[1], w)) return 1;
    const double s = 0.5 * (a + b);
    // Taken before the insertion, which links the new nodes directly after node. That pushes n1
    // and n2 behind the sample, where they become the inner points of the second half.
    KV_NODE* n1 = node->next;
    KV_NODE* n2 = n1->next;
    const KV_FIT_SPAN& sp = c->sp;
    if (sp.mode == 1 && h[0].sp.mode == 1 && h[1].sp.mode == 1) {
        // Inner points a third of the chord along the end tangents with unit weights give a nearly
        // uniform straight cubic: from (0,0,0) to (3,0,0) with tangents (1,0,0) they lie at about
        // x = 1 and x = 2.
        const double L = kThird * kv_v_dist(sp.P0, sp.P1, 3);
        for (int i = 0; i < 3; ++i) {
            n1->Pw[i] = sp.P0[i] + L * sp.T0[i];
            n2->Pw[i] = sp.P1[i] - L * sp.T1[i];
        }
        n1->Pw[3] = n2->Pw[3] = 1.0;
        return 0;
    }
    // Only these modes can be accepted by distance. A general span, or a straight one with a half
    // that is not straight, goes on to be split without this test.
    if (sp.mode >= 2) {
        bool near = true;
        for (int k = 0; k < 2; ++k) {
            // The parameter passed in is the middle of each half range: over [0, 8], s is 4 and
            // the two values are 2 and 6.
            double t = k == 0 ? 0.5 * (a + s) : 0.5 * (s + b), X[3];
            if (kv_fit_eval_span(bs, node, h[k].sp.S, h[k].sp.N, &t, X, 0.01 * kv_tol_dist) <= 0)
                return 1;
            // With tol 0.01 the fitters pass w = 0.0075, so the fitted crossing must lie within
            // 0.006 of the true sample.
            if (kv_v_dist(X, h[k].sp.S, 3) > 0.8 * w) near = false;
        }
        if (near) return 0;
    }
    const double* P[3] = {h[0].A, h[0].B, sp.S};
    const double wt[3] = {h[0].w1, h[0].w2, 1.0};
    if (!kv_bs_insert_nodes(bs, node, s, 3, P, wt)) {
        g_heap_failed = true;
        return -1;
    }
    // Written after the insertion has succeeded; earlier, a heap failure would leave the old span
    // with the wrong inner points.
    set_pw(n1->Pw, h[1].A, h[1].w1, 3);
    set_pw(n2->Pw, h[1].B, h[1].w2, 3);
    // The list now runs node, A, B, sample, n1, n2, end. The sample's node must be found before
    // the first half is refined, since that inserts more nodes after node and three steps would no
    // longer reach it.
    KV_NODE* mid = node->next->next->next;
    const int r1 = refine_cubic(E, ctx, bs, node, &h[0], a, s, w, depth + 1);
    if (r1 < 0) return -1;
    const int r2 = refine_cubic(E, ctx, bs, mid, &h[1], s, b, w, depth + 1);
    if (r2 < 0) return -1;
    // Both values are 0 or 1 here, so a problem in one half does not stop the other from being
    // refined but is still reported.
    return r1 | r2;
}


// A conic span: sample on the plane through the chord's middle normal to
// the chord, mode from the turned normal, shoulder and weight.
struct KSPAN {
    KV_FIT_SPAN sp;
    double Nt[3];  // the turned normal
    double C[3];   // shoulder
    double wt;
    bool failed;   // the conic construction reported a degenerate chord
};

// Reads normal only for n = 3. True still allows a failed conic construction, so the caller must
// look at failed as well.
bool make_conic_span(KV_PCRV_EVAL_FN E, void* ctx, KSPAN* k, const double* normal, int n,
                     double w)
{
    KV_FIT_SPAN* sp = &k->sp;
    double C[3];
    for (int i = 0; i < 3; ++i) {
        C[i] = sp->P1[i] - sp->P0[i];
        sp->Q[i] = 0.5 * (sp->P0[i] + sp->P1[i]);
    }
    const double L = std::sqrt(kv_v_dot(C, C, 3));
    // A chord this short gives no dependable direction for the splitting plane.
    if (L < kv_tol_dist) return false;
    for (int i = 0; i < 3; ++i) sp->N[i] = C[i] / L;
    if (!cross_plane(E, ctx, sp, sp->Q, sp->N, n)) return false;
    sp->l0 = kv_v_dist(sp->P0, sp->S, 3);
    sp->l1 = kv_v_dist(sp->S, sp->P1, 3);
    if (n == 2) {
        // The chord direction turned a quarter: (1, 0) gives (0, 1). The cross product below
        // agrees, as normal (0,0,1) and chord (1,0,0) give (0,1,0).
        k->Nt[0] = -sp->N[1], k->Nt[1] = sp->N[0], k->Nt[2] = 0.0;
    } else {
        k->Nt[0] = normal[1] * sp->N[2] - normal[2] * sp->N[1];
        k->Nt[1] = normal[2] * sp->N[0] - normal[0] * sp->N[2];
        k->Nt[2] = normal[0] * sp->N[1] - normal[1] * sp->N[0];
        unitize(k->Nt, 3);
    }
    sp->mode = kv_pcrv_fit_span_mode(sp, k->Nt, w, n);
    k->failed = false;
    k->wt = 1.0;
    // Until a conic is found the sample itself serves as shoulder with weight 1, so a straight,
    // general or failed span still has a complete control polygon that refinement can insert.
    std::memcpy(k->C, sp->S, sizeof k->C);
    if (sp->mode == 2) {
        int st = 0;
        double apex[3] = {0, 0, 0};
        if (n == 2) kv_conic_weight_2d(sp->P0, sp->T0, sp->S, sp->P1, sp->T1, apex, &k->wt, &st);
        else kv_conic_weight_3d(sp->P0, sp->T0, sp->S, sp->P1, sp->T1, normal, apex, &k->wt, &st);
        if (st != 0) {
            k->failed = true;
            k->wt = 1.0;
        } else {
            std::memcpy(k->C, apex, sizeof k->C);
        }
    }
    return true;
}

// Both halves receive the same S and Ts at the split, so neighbouring pieces share point and
// tangent there. Sample, lengths and mode stay zero until make_conic_span fills them.
void half_spans(const KV_FIT_SPAN& sp, KV_FIT_SPAN* h)
{
    std::memset(h, 0, 2 * sizeof(KV_FIT_SPAN));
    h[0].t0 = sp.t0, h[0].t1 = sp.ts;
    h[1].t0 = sp.ts, h[1].t1 = sp.t1;
    for (int i = 0; i < 3; ++i) {
        h[0].P0[i] = sp.P0[i], h[0].T0[i] = sp.T0[i];
        h[0].P1[i] = sp.S[i], h[0].T1[i] = sp.Ts[i];
        h[1].P0[i] = sp.S[i], h[1].T0[i] = sp.Ts[i];
        h[1].P1[i] = sp.P1[i], h[1].T1[i] = sp.T1[i];
    }
}

// Works like refine_cubic with a single shoulder node between node and the end node. That shoulder
// is kept and becomes the second half's after a split.
int refine_conic(KV_PCRV_EVAL_FN E, void* ctx, KV_SPLINE* bs, KV_NODE* node, KSPAN* k,
                 const double* normal, int n, double a, double b, double w, int depth)
{
    if (depth >= kMaxDepthPcrvFit) return 1;
    KSPAN h[2];
    std::memset(h, 0, sizeof h);
    KV_FIT_SPAN hs[2];
    half_spans(k->sp, hs);
    h[0].sp = hs[0];
    h[1].sp = hs[1];
    if (!make_conic_span(E, ctx, &h[0], normal, n, w) ||
        !make_conic_span(E, ctx, &h[1], normal, n, w))
        return 1;
    const double s = 0.5 * (a + b);
    KV_NODE* sh = node->next;
    const KV_FIT_SPAN& sp = k->sp;
    if (sp.mode == 1 && h[0].sp.mode == 1 && h[1].sp.mode == 1) {
        double X[3];
        const double l0 = h[0].sp.l0 + h[0].sp.l1, l1 = h[1].sp.l0 + h[1].sp.l1;
        for (int i = 0; i < 3; ++i) X[i] = sp.P0[i] + l0 * sp.T0[i];
        const double* P[1] = {X};
        const double wt[1] = {1.0};
        // A straight span gets one node at s instead of two, so its two pieces meet at a simple
        // knot. The old shoulder is rewritten only after the insertion succeeded.
        if (!kv_bs_insert_nodes(bs, node, s, 1, P, wt)) {
            g_heap_failed = true;
            return -1;
        }
        for (int i = 0; i < n; ++i) sh->Pw[i] = sp.P1[i] - l1 * sp.T1[i];
        sh->Pw[n] = 1.0;
        return 0;
    }
    if (sp.mode == 2) {
        bool near = true;
        for (int q = 0; q < 2; ++q) {
            double t = q == 0 ? 0.5 * (a + s) : 0.5 * (s + b), X[3];
            if (kv_fit_eval_span(bs, node, h[q].sp.S, h[q].sp.N, &t, X, 0.01 * kv_tol_dist) <= 0)
                return 1;
            // The limit is the full w here, and only the first n coordinates are compared.
            if (kv_v_dist(X, h[q].sp.S, n) > w) near = false;
        }
        if (near) return 0;
    }
    const double* P[2] = {h[0].C, sp.S};
    const double wt[2] = {h[0].wt, 1.0};
    if (!kv_bs_insert_nodes(bs, node, s, 2, P, wt)) {
        g_heap_failed = true;
        return -1;
    }
    set_pw(sh->Pw, h[1].C, h[1].wt, n);
    // The list is now node, first shoulder, sample, second shoulder, end; the sample is fetched
    // before the first recursion adds nodes in front of it.
    KV_NODE* mid = node->next->next;
    int r1 = refine_conic(E, ctx, bs, node, &h[0], normal, n, a, s, w, depth + 1);
    if (r1 < 0) return -1;
    int r2 = refine_conic(E, ctx, bs, mid, &h[1], normal, n, s, b, w, depth + 1);
    if (r2 < 0) return -1;
    // Set after both heap checks so that it cannot hide a -1. The halves were refined all the
    // same, with their samples as shoulders.
    if (h[0].failed || h[1].failed) r1 = 1;
    return r1 | r2;
}

// The closed curve from its two halves: b joined to a, form 1; null
// (both freed) when either is missing.
KV_SPLINE* close_halves(KV_SPLINE* a, KV_SPLINE* b)
{
    if (!a || !b) {
        kv_bs_free(&a);
        kv_bs_free(&b);
        return nullptr;
    }
    kv_bs_join(a, &b);
    kv_bs_free(&b);
    a->form = 1;
    // Without a box the spline is given up; returning a then relies on kv_bs_free clearing the
    // pointer.
    if (kv_bs_set_box(a) != 0) kv_bs_free(&a);
    return a;
}

// Keeps the earliest code: a zero start tangent stays 1 even if the refinement later reports 6.
// Needs *status to be 0 at the start of a fit.
void first_problem(int* status, int code)
{
    if (*status == 0) *status = code;
}

}  // namespace

// Both fitters overwrite this value, so it matters for direct calls of the first-span and
// split-span functions.
void kv_pcrv_fit_set_dir(int flag)
{
    g_dir = flag;
}

KV_SPLINE* kv_pcrv_fit_first_span(KV_PCRV_EVAL_FN E, void* ctx, KV_FIT_SPAN* span, double w,
                                  int* status)
{
    int local = 0;
    if (!status) status = &local;
    CSPAN c;
    std::memset(&c, 0, sizeof c);
    // Work is done on a copy, so the caller's record stays untouched when no sample is found.
    c.sp = *span;
    if (!make_cubic_span(E, ctx, &c, w)) {
        first_problem(status, 5);
        return nullptr;
    }
    *span = c.sp;
    KV_CUBIC_BEZ rec{c.sp.P0, c.A, c.B, c.sp.P1, c.w1, c.w2, 0.0, c.sp.l0 + c.sp.l1, 3};
    KV_SPLINE* bs = kv_bld_cubic_bez(&rec);
    if (!bs) g_heap_failed = true;
    return bs;
}

// The span must already hold its sample and mode, as kv_pcrv_fit_first_span leaves them. The other
// CSPAN fields may stay zero because refine_cubic reads nothing but sp from the span it is given.
int kv_pcrv_fit_split_span(KV_PCRV_EVAL_FN E, void* ctx, KV_SPLINE* bs, KV_NODE* node,
                           KV_FIT_SPAN* span, double a, double b, double w, int depth)
{
    CSPAN c;
    std::memset(&c, 0, sizeof c);
    c.sp = *span;
    return refine_cubic(E, ctx, bs, node, &c, a, b, w, depth);
}

KV_SPLINE* kv_pcrv_fit_cubic(double t0, double t1, KV_PCRV_EVAL_FN E, void* ctx, double tol,
                             int* status)
{
    int local = 0;
    if (!status) status = &local;
    *status = 0;
    if (!E) return nullptr;
    g_dir = t0 > t1 ? 1 : 0;
    g_heap_failed = false;
    KV_FIT_SPAN sp;
    std::memset(&sp, 0, sizeof sp);
    sp.t0 = t0, sp.t1 = t1;
    eval(E, ctx, t0, sp.P0, sp.T0, 3);
    eval(E, ctx, t1, sp.P1, sp.T1, 3);
    // Unlike in the conic fitter a zero end tangent is not fatal: it is recorded and the fit goes
    // on with the zero vector.
    if (!unitize(sp.T0, 3)) first_problem(status, 1);
    if (!unitize(sp.T1, 3)) first_problem(status, 2);
    // Coinciding ends give no chord to build a span on, so the curve is fitted as two halves
    // meeting at the parameter middle. If the middle point coincides with both ends too, the curve
    // is treated as a point.
    if (kv_v_dist(sp.P0, sp.P1, 3) <= kv_tol_dist) {
        const double tm = 0.5 * (t0 + t1);
        double Pm[3], Tm[3];
        eval(E, ctx, tm, Pm, Tm, 3);
        if (!unitize(Tm, 3)) first_problem(status, 7);
        if (kv_v_dist(Pm, sp.P0, 3) <= kv_tol_dist && kv_v_dist(Pm, sp.P1, 3) <= kv_tol_dist)
            return nullptr;
        // Separate status variables are needed because the nested fits reset theirs to 0; their
        // codes are reduced to 3 or 4 here.
        int s1 = 0, s2 = 0;
        KV_SPLINE* a = kv_pcrv_fit_cubic(t0, tm, E, ctx, tol, &s1);
        KV_SPLINE* b = a ? kv_pcrv_fit_cubic(tm, t1, E, ctx, tol, &s2) : nullptr;
        g_dir = t0 > t1 ? 1 : 0;
        if (s1 != 0 || !a) first_problem(status, 3);
        if (a && (s2 != 0 || !b)) first_problem(status, 4);
        return close_halves(a, b);
    }
    const double w = 0.75 * tol;
    KV_SPLINE* bs = kv_pcrv_fit_first_span(E, ctx, &sp, w, status);
    if (!bs) return nullptr;
    // The range must equal the domain given to the first span, and l0 and l1 are known only
    // because that call wrote the sample back into sp.
    const int r = kv_pcrv_fit_split_span(E, ctx, bs, bs->node0, &sp, 0.0, sp.l0 + sp.l1, w, 0);
    if (r < 0) {
        kv_bs_free(&bs);
        return nullptr;
    }
    if (r > 0) first_problem(status, 6);
    bs->node = bs->node0;
    if (kv_bs_set_box(bs) != 0) kv_bs_free(&bs);
    return bs;
}

int kv_pcrv_fit_span_mode(const KV_FIT_SPAN* sp, const double* N, double w, int n)
{
    const double c = kv_v_dot(N, sp->T0, 3), g = kv_v_dot(N, sp->T1, 3);
    // Rejects tangents almost parallel to N, that is, almost square to the chord, whose lines meet
    // the middle plane very far off or not at all. The negated comparison also sends NaN to mode
    // 0.
    if (!(1.0 - c * c > kv_sqrt_eps) || !(1.0 - g * g > kv_sqrt_eps)) return 0;
    double U[3];
    for (int i = 0; i < 3; ++i) U[i] = sp->P1[i] - sp->P0[i];
    if (!unitize(U, 3)) return 0;
    // Where the tangent lines meet the plane through the chord's middle
    // normal to the chord, as heights along N.
    const double u0 = kv_v_dot(sp->T0, U, 3), u1 = kv_v_dot(sp->T1, U, 3);
    if (u0 == 0.0 || u1 == 0.0) return 0;
    double M[3], X[3], Y[3], MS[3];
    for (int i = 0; i < 3; ++i) M[i] = 0.5 * (sp->P0[i] + sp->P1[i]);
    double mp0 = 0.0, mp1 = 0.0;
    for (int i = 0; i < 3; ++i) mp0 += (M[i] - sp->P0[i]) * U[i], mp1 += (sp->P1[i] - M[i]) * U[i];
    for (int i = 0; i < 3; ++i) {
        X[i] = sp->P0[i] + (mp0 / u0) * sp->T0[i] - M[i];
        Y[i] = sp->P1[i] - (mp1 / u1) * sp->T1[i] - M[i];
        MS[i] = sp->S[i] - M[i];
    }
    (void)n;
    // For P0 = (0,0), P1 = (2,0), T0 = (0.6,0.8), T1 = (0.6,-0.8) and N = (0,1), both tangent
    // lines reach height 1.333 over the chord's middle. A sample at (1,0.5) has o = 0.5, below
    // both, which gives mode 2 for small tolerances.
    const double t = kv_v_dot(X, N, 3), v = kv_v_dot(Y, N, 3), o = kv_v_dot(MS, N, 3);
    if (std::fabs(t) < w && std::fabs(v) < w && std::fabs(o) < w) return 1;
    const double b = 10.0 * kv_tol_dist, d = kv_tol_dist;
    // The sample must lie on the same side as both tangent crossings and strictly between the
    // chord and the nearer one, as on a convex arc; the next test is the mirror case.
    if (t > b && v > b && o > b && o < std::fmin(t, v) - d) return 2;
    if (t < -b && v < -b && o < -b && o > std::fmax(t, v) + d) return 2;
    return 0;
}

KV_SPLINE* kv_pcrv_fit_conic(double t0, double t1, KV_PCRV_EVAL_FN E, void* ctx,
                             const double* normal, double tol, int* status)
{
    int local = 0;
    if (!status) status = &local;
    *status = 0;
    if (!E) return nullptr;
    const int n = normal ? 3 : 2;
    g_dir = t0 > t1 ? 1 : 0;
    g_heap_failed = false;
    KSPAN k;
    std::memset(&k, 0, sizeof k);
    KV_FIT_SPAN& sp = k.sp;
    sp.t0 = t0, sp.t1 = t1;
    eval(E, ctx, t0, sp.P0, sp.T0, n);
    eval(E, ctx, t1, sp.P1, sp.T1, n);
    if (!unitize(sp.T0, 3) || !unitize(sp.T1, 3)) {
        *status = 1;
        return nullptr;
    }
    if (kv_v_dist(sp.P0, sp.P1, 3) < kv_tol_dist) {
        const double tm = 0.5 * (t0 + t1);
        double Pm[3], Tm[3];
        eval(E, ctx, tm, Pm, Tm, n);
        if (kv_v_dist(sp.P0, Pm, 3) + kv_v_dist(Pm, sp.P1, 3) < kv_tol_dist) return nullptr;
        int s1 = 0, s2 = 0;
        KV_SPLINE* a = kv_pcrv_fit_conic(t0, tm, E, ctx, normal, tol, &s1);
        KV_SPLINE* b = a ? kv_pcrv_fit_conic(tm, t1, E, ctx, normal, tol, &s2) : nullptr;
        g_dir = t0 > t1 ? 1 : 0;
        if (!a || !b || s1 != 0 || s2 != 0) *status = 2;
        return close_halves(a, b);
    }
    const double w = 0.75 * tol;
    // Here a failed conic is fatal, whereas in refinement it only raises the status.
    if (!make_conic_span(E, ctx, &k, normal, n, w) || k.failed) {
        *status = 3;
        return nullptr;
    }
    const double t0k = 0.0, t1k = sp.l0 + sp.l1;
    KV_SPLINE* bs = kv_bs_conic_arc(sp.P0, k.C, sp.P1, k.wt, &t0k, &t1k, n, KV_BS_GENERAL);
    if (!bs) return nullptr;
    bs->node = bs->node0;
    const int r = refine_conic(E, ctx, bs, bs->node0, &k, normal, n, t0k, t1k, w, 0);
    if (r < 0) {
        kv_bs_free(&bs);
        return nullptr;
    }
    if (r > 0) *status = 4;
    bs->node = bs->node0;
    if (kv_bs_set_box(bs) != 0) kv_bs_free(&bs);
    return bs;
}

// Restores noden as the node n steps from node0, so n must be updated first. The span index is
// dropped because the list has changed.
static void reset_noden(KV_SPLINE* bs)
{
    KV_NODE* nd = bs->node0;
    for (int i = 0; i < bs->n && nd->next; ++i) nd = nd->next;
    bs->noden = nd;
    kv_bs_span_index_drop(bs);
}

// k may be at most 3, the size of made. The nodes share one knot double, which is what makes s a
// knot of multiplicity k and lets it be changed in one place.
bool kv_bs_insert_nodes(KV_SPLINE* bs, KV_NODE* node, double s, int k, const double* const* P,
                  const double* wt)
{
    const int nc = bs->dim + 1;
    double* knot = kv_node_new_knot(s);
    if (!knot) return false;
    KV_NODE* made[3] = {nullptr, nullptr, nullptr};
    KV_NODE* next = node->next;
    KV_NODE* prev = node;
    for (int i = 0; i < k; ++i) {
        double* Pw = static_cast<double*>(kv_alloc_array(size_t(nc), sizeof(double)));
        KV_NODE* nd = Pw ? kv_bld_node(next, prev, Pw, knot) : nullptr;
        if (!nd) {
            kv_free(&Pw, 0);
            // Before the first node exists nothing else holds the knot, so it is freed here; later
            // it goes with the nodes already made, which are unlinked in reverse order.
            if (i == 0) kv_free(&knot, sizeof(double));
            for (int j = i - 1; j >= 0; --j) kv_node_free(&made[j], nc);
            return false;
        }
        set_pw(Pw, P[i], wt[i], bs->dim);
        made[i] = nd;
        prev = nd;
    }
    bs->n += k;
    // Knots never decrease along the list and every node from noden on
    // holds at least its knot, so a node of smaller knot lies before
    // noden: the new nodes went in before it and it stays the node n
    // steps from node0.  Walking the whole list on every insertion made
    // a fit's refinement quadratic in its spans.
    if (node->t && bs->noden && bs->noden->t && *node->t < *bs->noden->t)
        kv_bs_span_index_drop(bs);
    else
        reset_noden(bs);
    return true;
}
