// kv_xcc_direct.cpp: the line and circle routes of curve-curve
// intersection, span pair by span pair, with their candidate lists and
// side codes.
#include "kv/intersect/curve/kv_xcc_direct.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/kv_vtol.h"
#include "kv/eval/curve/kv_arc_pgram.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_con_prop.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/locate/kv_pt_crv_ep.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/intersect/curve/kv_ccxd.h"
#include "kv/intersect/curve/kv_span_cand.h"
#include "kv/intersect/curve/kv_xcc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

namespace {

constexpr double kTolParXccDirect = 1e-10;
constexpr double kPiArc = 3.14159265358979323846;
constexpr int kMaxDeg = 32;
// Roots of a span's circle polynomials (the larger of the two families),
// then the eight end projections.
constexpr int kMaxRoots = 12 * kMaxDeg + 2;
constexpr int kMaxCands = kMaxRoots + 8;

enum { kLine = KV_BS_LINE, kCircle = KV_BS_CIRCLE };

int kind(const KV_SPLINE* bs)
{
    if (bs->m == 1 && bs->n == 1 && bs->rat == 0) return kLine;
    return bs->ctype == kLine ? 0 : bs->ctype;
}

int dim3(const KV_SPLINE* bs)
{
    return bs->dim < 3 ? bs->dim : 3;
}

void domain_xcc_direct(const KV_SPLINE* bs, double* t0, double* t1)
{
    *t0 = *bs->node0->t;
    *t1 = *bs->noden->t;
}

// Control point i, zero-padded to three coordinates.
void cv_xcc_direct(const KV_SPLINE* bs, int i, double* P)
{
    KV_NODE* x = bs->node0;
    for (int k = 0; k < i; ++k) x = x->next;
    P[0] = P[1] = P[2] = 0.0;
    for (int c = 0; c < dim3(bs); ++c) P[c] = x->Pw[c];
}

double snap(double v, double v0, double v1)
{
    if (std::fabs(v - v0) <= kTolParXccDirect) return v0;
    if (std::fabs(v - v1) <= kTolParXccDirect) return v1;
    return v;
}

struct Cands {
    double s[kMaxCands], d[kMaxCands];
    KV_XCC_CANDS list{0, kMaxCands, s, d};
};

// The new points of one span pair and its candidates.
struct SpanRing {
    SpanRing(KV_XCC_HEADER* h, int sw, int d) : hdr(h), swapped(sw), dim(d) {}
    SpanRing(const SpanRing&) = delete;
    SpanRing& operator=(const SpanRing&) = delete;

    KV_XCC_HEADER* hdr;
    int swapped;
    int dim;
    KV_CCXD* ring = nullptr;
    Cands cands;
    bool failed = false;

    ~SpanRing() { kv_free_ccxd(&ring); }

    void note(double s, double t, double d) { kv_xcc_note_param(s, t, swapped, d, &cands.list); }

    void add(double s, double t, const double* P, const double* Q, double d)
    {
        KV_CCXD* x = kv_bld_ccxd_node(ring, nullptr, s, t, P, Q, d, swapped, dim);
        if (!x) failed = true;
        if (!ring) ring = x;
    }

    // Flags, side codes against limit and the merge; false when the flags
    // (or a point) failed.  The points found are merged either way.
    bool finish(double limit)
    {
        int32_t st = 0;
        if (ring) {
            KV_XCC_HEADER tmp = *hdr;
            tmp.ccxd0 = ring;
            kv_xcc_set_pt_flags(&tmp, &st);
            kv_xcc_set_sides(ring, limit, &cands.list);
            kv_xcc_merge_pts(hdr, &ring);
        }
        return !failed && st == 0;
    }
};

bool circle_of(KV_SPLINE* Q, double* C, double* r, double* N);

double dot3_xcc_direct(const double* u, const double* v)
{
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

double dist3_xcc_direct(const double* X, const double* Y)
{
    return std::sqrt((X[0] - Y[0]) * (X[0] - Y[0]) + (X[1] - Y[1]) * (X[1] - Y[1]) +
                     (X[2] - Y[2]) * (X[2] - Y[2]));
}

// A one-span circular arc in its plane: centre, radius, the start
// direction ex and ey towards the arc (normal ex x ey), the swept angle th
// and what the half-angle map needs.
struct ArcFrame {
    double C[3], ex[3], ey[3], r, th, w0, w2, t0, t1;
};

bool arc_frame(KV_SPLINE* Q, ArcFrame* f)
{
    if (Q->ctype != kCircle || Q->m != 2 || Q->n != 1 || Q->rat != 1) return false;
    if (Q->dim < 2 || Q->dim > 3) return false;
    double w[3];
    KV_NODE* x = Q->node0;
    for (double& wi : w) {
        if (!x || !(x->Pw[Q->dim] > 0.0)) return false;
        wi = x->Pw[Q->dim];
        x = x->next;
    }
    double N[3];
    if (!circle_of(Q, f->C, &f->r, N) || !(f->r > 0.0)) return false;
    double E0[3], M[3], E1[3], m[3], e[3];
    cv_xcc_direct(Q, 0, E0);
    cv_xcc_direct(Q, 1, M);
    cv_xcc_direct(Q, 2, E1);
    for (int c = 0; c < 3; ++c) {
        f->ex[c] = (E0[c] - f->C[c]) / f->r;
        m[c] = M[c] - f->C[c];
        e[c] = E1[c] - f->C[c];
    }
    double* ey = f->ey;
    const double* ex = f->ex;
    ey[0] = N[1] * ex[2] - N[2] * ex[1];
    ey[1] = N[2] * ex[0] - N[0] * ex[2];
    ey[2] = N[0] * ex[1] - N[1] * ex[0];
    // The arc runs towards its middle control point (under a half turn).
    if (dot3_xcc_direct(m, ey) < 0.0)
        for (int c = 0; c < 3; ++c) ey[c] = -ey[c];
    f->th = std::atan2(dot3_xcc_direct(e, ey), dot3_xcc_direct(e, ex));
    f->w0 = w[0];
    f->w2 = w[2];
    f->t0 = *Q->node0->t;
    f->t1 = *Q->noden->t;
    return f->th > 0.0;
}

// The angle a brought onto [0, th] when it lies there (ends within
// rounding count); false otherwise.
bool arc_angle(const ArcFrame& f, double* a)
{
    constexpr double kAng = 1e-12;
    double v = std::remainder(*a, 2.0 * kPiArc);
    if (v < 0.0 && v > -kAng) v = 0.0;
    if (v < 0.0) v += 2.0 * kPiArc;
    if (v > f.th && v < f.th + kAng) v = f.th;
    if (v > f.th) return false;
    *a = v;
    return true;
}

// The parameter of the angle a on [0, th]: half-angle relation of the
// rational quadratic, weights as given.
double arc_param(const ArcFrame& f, double a)
{
    const double s1 = std::sin(0.5 * a) * std::sqrt(f.w0),
                 s2 = std::sin(0.5 * (f.th - a)) * std::sqrt(f.w2);
    return f.t0 + (f.t1 - f.t0) * (s1 / (s1 + s2));
}

// The foot of P on a one-span circular arc in closed form, as
// kv_pt_bez_nearest reports it (an interior stationary point, the nearer
// end); false where the arc is not of that kind or P lies on its axis.
bool arc_foot(const double* P, KV_SPLINE* Q, KV_PTCRV* rec)
{
    ArcFrame f;
    if (!arc_frame(Q, &f)) return false;
    double v[3];
    for (int c = 0; c < 3; ++c) v[c] = P[c] - f.C[c];
    const double px = dot3_xcc_direct(v, f.ex), py = dot3_xcc_direct(v, f.ey);
    if (std::hypot(px, py) < 1e-9 * f.r) return false;
    // The foot, else the far point of the circle when that is on the arc.
    double a = std::atan2(py, px), b = a + kPiArc;
    bool in = arc_angle(f, &a);
    if (!in && arc_angle(f, &b)) {
        a = b;
        in = true;
    }
    double F0[3] = {0, 0, 0}, F1[3] = {0, 0, 0};
    if (kv_bs_end_pt(Q, 0, F0) != 0 || kv_bs_end_pt(Q, 1, F1) != 0) return false;
    *rec = KV_PTCRV{};
    if (in) {
        const double t = arc_param(f, a);
        double X[3] = {0, 0, 0};
        KV_NODE* saved = Q->node;
        Q->node = Q->node0;
        const int bad = kv_eval_bs_pt(t, Q, X);
        Q->node = saved;
        if (bad != 0) return false;
        rec->in_flag = 1;
        rec->in_t = t;
        std::memcpy(rec->in_pt, X, sizeof X);
        rec->in_dist = dist3_xcc_direct(X, P);
    }
    const double d0 = dist3_xcc_direct(F0, P), d1 = dist3_xcc_direct(F1, P);
    const bool at_end = d1 < d0;
    rec->end_flag = 1;
    rec->end_t = at_end ? f.t1 : f.t0;
    std::memcpy(rec->end_pt, at_end ? F1 : F0, sizeof F0);
    rec->end_dist = at_end ? d1 : d0;
    return true;
}

// The foot of P on a straight one-span segment, as kv_pt_bez_nearest
// reports it; false for any other span.
bool seg_foot(const double* P, KV_SPLINE* L, KV_PTCRV* rec)
{
    if (L->m != 1 || L->n != 1 || L->rat != 0 || L->dim > 3) return false;
    double P0[3], P1[3], D[3], v[3];
    cv_xcc_direct(L, 0, P0);
    cv_xcc_direct(L, 1, P1);
    for (int c = 0; c < 3; ++c) {
        D[c] = P1[c] - P0[c];
        v[c] = P[c] - P0[c];
    }
    const double dd = dot3_xcc_direct(D, D);
    if (!(dd > 0.0)) return false;
    double t0, t1;
    domain_xcc_direct(L, &t0, &t1);
    *rec = KV_PTCRV{};
    double u = dot3_xcc_direct(v, D) / dd;
    if (u < 0.0 && u > -kTolParXccDirect) u = 0.0;
    if (u > 1.0 && u < 1.0 + kTolParXccDirect) u = 1.0;
    if (u >= 0.0 && u <= 1.0) {
        rec->in_flag = 1;
        rec->in_t = u == 1.0 ? t1 : t0 + (t1 - t0) * u;
        for (int c = 0; c < 3; ++c) rec->in_pt[c] = u == 1.0 ? P1[c] : P0[c] + u * D[c];
        rec->in_dist = dist3_xcc_direct(rec->in_pt, P);
    }
    const double d0 = dist3_xcc_direct(P0, P), d1 = dist3_xcc_direct(P1, P);
    const bool at_end = d1 < d0;
    rec->end_flag = 1;
    rec->end_t = at_end ? t1 : t0;
    std::memcpy(rec->end_pt, at_end ? P1 : P0, sizeof P0);
    rec->end_dist = at_end ? d1 : d0;
    return true;
}

void foot(const double* P, KV_SPLINE* onto, KV_PTCRV* rec)
{
    if (!arc_foot(P, onto, rec) && !seg_foot(P, onto, rec)) kv_pt_bez_nearest(P, onto, rec);
}

// Where the line P0 + u D (in the arc's plane) crosses a one-span circular
// arc's circle, and where their distance is stationary, on the arc:
// parameters ascending (room for 4); -1 when the arc or the line is not of
// that kind.
int arc_line_params(KV_SPLINE* X, const double* P0, const double* D, double* out)
{
    ArcFrame f;
    if (!arc_frame(X, &f)) return -1;
    double p[3], N[3];
    for (int c = 0; c < 3; ++c) p[c] = P0[c] - f.C[c];
    N[0] = f.ex[1] * f.ey[2] - f.ex[2] * f.ey[1];
    N[1] = f.ex[2] * f.ey[0] - f.ex[0] * f.ey[2];
    N[2] = f.ex[0] * f.ey[1] - f.ex[1] * f.ey[0];
    const double dx = dot3_xcc_direct(D, f.ex), dy = dot3_xcc_direct(D, f.ey), len = std::hypot(dx, dy);
    const double h0 = dot3_xcc_direct(p, N), h1 = h0 + dot3_xcc_direct(D, N);
    const double scale = f.r + std::sqrt(dot3_xcc_direct(p, p)) + std::sqrt(dot3_xcc_direct(D, D));
    if (!(len > 1e-12 * scale) || std::fabs(h0) > 1e-12 * scale || std::fabs(h1) > 1e-12 * scale)
        return -1;
    // Signed distance of the circle's point at a from the line:
    // r cos(a - phi) - c, phi the line's normal in the plane.
    const double nx = -dy / len, ny = dx / len;
    const double phi = std::atan2(ny, nx), c = dot3_xcc_direct(p, f.ex) * nx + dot3_xcc_direct(p, f.ey) * ny;
    double a[4] = {phi, phi + kPiArc, 0, 0};
    int k = 2;
    // Within rounding of a tangent the touch alone stands for the pair.
    if (f.r - std::fabs(c) > 16.0 * DBL_EPSILON * scale) {
        const double half = std::atan2(std::sqrt((f.r - c) * (f.r + c)), c);
        a[k++] = phi - half;
        a[k++] = phi + half;
    }
    int n = 0;
    for (int i = 0; i < k; ++i)
        if (arc_angle(f, &a[i])) out[n++] = arc_param(f, a[i]);
    std::sort(out, out + n);
    return n;
}

// A point projected on a span: the foot (noted, added within eps) and the
// nearer end.  P lies on the examined spline at p; on_first: P belongs to
// the routine's first spline.
void project(SpanRing& r, const double* P, double p, KV_SPLINE* onto, int on_first, double eps)
{
    KV_PTCRV pr{};
    foot(P, onto, &pr);
    const double* F[2] = {pr.in_pt, pr.end_pt};
    const double q[2] = {pr.in_t, pr.end_t}, d[2] = {pr.in_dist, pr.end_dist};
    for (int k = 0; k < 2; ++k) {
        if (k == 0 && !pr.in_flag) continue;
        const double s = on_first ? p : q[k], t = on_first ? q[k] : p;
        r.note(s, t, d[k]);
        if (d[k] < eps) {
            if (on_first)
                r.add(s, t, P, F[k], d[k]);
            else
                r.add(s, t, F[k], P, d[k]);
        }
    }
}

// Both ends of X on Y, both ends of Y on X.
void ends_both_ways(SpanRing& r, KV_SPLINE* X, KV_SPLINE* Y, double eps)
{
    double x[2], y[2];
    domain_xcc_direct(X, &x[0], &x[1]);
    domain_xcc_direct(Y, &y[0], &y[1]);
    for (int e = 0; e < 2; ++e) {
        double P[3] = {0, 0, 0};
        if (kv_bs_end_pt(X, e, P) == 0) project(r, P, x[e], Y, 1, eps);
        else r.failed = true;
    }
    for (int e = 0; e < 2; ++e) {
        double P[3] = {0, 0, 0};
        if (kv_bs_end_pt(Y, e, P) == 0) project(r, P, y[e], X, 0, eps);
        else r.failed = true;
    }
}

// 1 when the span starting at node s certainly lies farther than eps from
// box (first n coordinates): its control points, all of positive weight,
// are boxed apart from it by more than eps.  Its Bezier points are convex
// combinations of those, so the Bezier's own box would be apart too; the
// margin covers their rounding.  Saves making Beziers of the many spans of
// a long curve that stay away from a short one.
bool span_hull_apart(const KV_SPLINE* bs, const KV_NODE* s, const KV_BOX* box, double eps, int n)
{
    if (!box || !box->min || !box->max || box->max[0] < box->min[0]) return false;
    double lo[3], hi[3];
    const int m = bs->m, dim = bs->dim;
    const KV_NODE* p = s;
    for (int i = 0; i <= m; ++i, p = p->next) {
        if (!p || !p->Pw) return false;
        double w = 1;
        if (bs->rat != 0) {
            w = p->Pw[dim];
            if (!(w > 0)) return false;
        }
        const double f = bs->rat == -1 ? 1 / w : 1;
        for (int c = 0; c < n; ++c) {
            const double x = p->Pw[c] * f;
            if (i == 0 || x < lo[c]) lo[c] = x;
            if (i == 0 || x > hi[c]) hi[c] = x;
        }
    }
    for (int c = 0; c < n; ++c) {
        const double margin =
            eps + 1e-9 * (1 + std::fabs(lo[c]) + std::fabs(hi[c]) + std::fabs(box->min[c]) +
                          std::fabs(box->max[c]));
        if (box->min[c] - hi[c] > margin || lo[c] - box->max[c] > margin) return true;
    }
    return false;
}

// Visits the non-degenerate spans of bs as Beziers (the spline itself when
// it is one clamped span); visit returns false to stop; skip(node) true
// passes the span at that node by unmade.  The cursor is restored; false
// when a Bezier could not be had.
template <class F, class S> bool each_span(KV_SPLINE* bs, F visit, S skip)
{
    if (bs->n == 1 && kv_bs_end_clamped(bs, 0) && kv_bs_end_clamped(bs, 1)) {
        visit(bs);
        return true;
    }
    KV_SPLINE* bez = kv_bez_new(bs->m, bs->rat, bs->ctype, bs->dim);
    if (!bez) return false;
    KV_NODE* saved = bs->node;
    bool ok = true;
    for (KV_NODE* x = bs->node0; x != bs->noden; x = x->next) {
        if (x->t == x->next->t || *x->t == *x->next->t) continue;
        if (skip(x)) continue;
        bs->node = x;
        if (!kv_bs_span_to_bez(bs, bez)) {
            ok = false;
            break;
        }
        bez->ctype = bs->ctype;
        if (!visit(bez)) break;
    }
    bs->node = saved;
    kv_bez_free(&bez);
    return ok;
}

// Boxes within eps; a box that cannot be had excludes nothing.
bool near(KV_SPLINE* a, KV_SPLINE* b, double eps)
{
    const int n = dim3(a) < dim3(b) ? dim3(a) : dim3(b);
    KV_BOX* ba = kv_obj_box(a);
    KV_BOX* bb = kv_obj_box(b);
    return !ba || !bb || kv_box_overlap(ba, bb, eps, n);
}

// Each span of X whose box comes within eps of Y's goes to pair (span,
// &err); nothing when X and Y themselves lie apart.  *err 1 when a pair or
// a span failed.
template <class F> void near_spans(KV_SPLINE* X, KV_SPLINE* Y, KV_XCC_HEADER* hdr, int32_t* err,
                                   F pair)
{
    *err = 0;
    if (!near(X, Y, hdr->eps)) return;
    const KV_BOX* yb = kv_obj_box(Y);
    const int n = dim3(X) < dim3(Y) ? dim3(X) : dim3(Y);
    const bool ok = each_span(
        X,
        [&](KV_SPLINE* span) {
            int32_t e = 0;
            if (near(span, Y, hdr->eps)) pair(span, &e);
            if (e) *err = 1;
            return true;
        },
        [&](const KV_NODE* x) { return span_hull_apart(X, x, yb, hdr->eps, n); });
    if (!ok) *err = 1;
}

// Circle data of a one-span arc: centre, radius, unit normal (3 each).
bool circle_of(KV_SPLINE* Q, double* C, double* r, double* N)
{
    C[0] = C[1] = C[2] = 0.0;
    N[0] = N[1] = 0.0;
    N[2] = 1.0;
    KV_NODE* saved = Q->node;
    Q->node = Q->node0;
    const int ok = kv_conic_circle(Q, nullptr, C, r, N);
    Q->node = saved;
    return ok == 1;
}

// The general driver on the two spans (crvA's first), their circle mark
// cleared so that it does not come back here; points merged into hdr.
void fallback(KV_SPLINE* X, KV_SPLINE* Q, KV_XCC_HEADER* hdr, int swapped, int32_t* err)
{
    KV_CCXD* ring = nullptr;
    int32_t st = 0;
    if (kv_xcc_detached(swapped ? Q : X, swapped ? X : Q, hdr->eps, 1, &ring, &st) != 0 || st)
        *err = 2;
    kv_xcc_merge_pts(hdr, &ring);
}

}  // namespace

void kv_xcc_note_param(double s, double t, int swapped, double d, KV_XCC_CANDS* list)
{
    const double p = swapped ? t : s;
    int i = 0;
    for (; i < list->n; ++i) {
        if (std::fabs(list->s[i] - p) <= kTolParXccDirect) {
            if (d < list->d[i]) list->d[i] = d;
            return;
        }
        if (list->s[i] > p + kTolParXccDirect) break;
    }
    if (list->n >= list->cap) return;
    for (int k = list->n; k > i; --k) {
        list->s[k] = list->s[k - 1];
        list->d[k] = list->d[k - 1];
    }
    list->s[i] = p;
    list->d[i] = d;
    ++list->n;
}

void kv_xcc_set_sides(KV_CCXD* ring, double limit, const KV_XCC_CANDS* list)
{
    if (!ring) return;
    KV_CCXD* x = ring;
    do {
        int i = 0;
        while (i < list->n && std::fabs(list->s[i] - x->s) > kTolParXccDirect) ++i;
        if (i == list->n) return;
        const int last = list->n - 1;
        x->from = i == 0 ? -1 : (list->d[i - 1] > limit ? 1 : 0);
        x->to = i == last ? -1 : (list->d[i + 1] > limit ? 1 : 0);
        x = x->next;
    } while (x != ring);
}

void kv_xcc_merge_pts(KV_XCC_HEADER* hdr, KV_CCXD** ring)
{
    KV_CCXD* cursor = hdr->ccxd0;
    while (KV_CCXD* x = *ring) {
        if (x->next == x) {
            *ring = nullptr;
        } else {
            *ring = x->next;
            x->prev->next = x->next;
            x->next->prev = x->prev;
        }
        x->next = x->prev = x;
        kv_xcc_insert_pt(hdr, &cursor, &x);
    }
}

void kv_xcc_line_line(KV_SPLINE* A, KV_SPLINE* B, KV_XCC_HEADER* hdr, int swapped, int32_t* err)
{
    *err = 0;
    if (A->dim != B->dim) {
        *err = 1;
        return;
    }
    SpanRing r(hdr, swapped, dim3(A));
    const double eps2 = hdr->eps * hdr->eps;
    double P0[3], P1[3], Q0[3], Q1[3], a0, a1, b0, b1;
    cv_xcc_direct(A, 0, P0);
    cv_xcc_direct(A, 1, P1);
    cv_xcc_direct(B, 0, Q0);
    cv_xcc_direct(B, 1, Q1);
    domain_xcc_direct(A, &a0, &a1);
    domain_xcc_direct(B, &b0, &b1);
    double E[3], F[3], W0[3], W1[3], W2[3];
    double aa = 0, ab = 0, bb = 0, e1 = 0, e2 = 0;
    for (int c = 0; c < 3; ++c) {
        E[c] = P1[c] - P0[c];
        F[c] = Q1[c] - Q0[c];
        W0[c] = P0[c] - Q0[c];
        W1[c] = P0[c] - Q1[c];
        W2[c] = P1[c] - Q0[c];
        aa += E[c] * E[c];
        ab += E[c] * F[c];
        bb += F[c] * F[c];
        e1 += E[c] * W0[c];
        e2 += F[c] * W0[c];
    }
    auto at = [](const double* O, const double* D, double u, double* out) {
        for (int c = 0; c < 3; ++c) out[c] = O[c] + u * D[c];
    };
    auto d2 = [](const double* X, const double* Y) {
        double s = 0;
        for (int c = 0; c < 3; ++c) s += (X[c] - Y[c]) * (X[c] - Y[c]);
        return s >= 0 ? s : 0.0;
    };
    // A zero-length segment has no crossing step: its point is tested by
    // the end pairs and projections.
    const double K = std::fabs(aa) < std::fabs(bb) ? std::fabs(aa) : std::fabs(bb);
    if (K > 0.0) {
        const double aK = aa / K, abK = ab / K, bK = bb / K, f1 = -e1 / K, f2 = -e2 / K;
        const double det = abK * abK - aK * bK;
        if (std::fabs(det) > 10.0 * DBL_EPSILON) {
            double u = (f1 * -bK + f2 * abK) / det, v = (f1 * -abK + f2 * aK) / det;
            double s = a0 + (a1 - a0) * u, t = b0 + (b1 - b0) * v;
            s = snap(s, a0, a1);
            t = snap(t, b0, b1);
            if (s == a0) u = 0;
            if (s == a1) u = 1;
            if (t == b0) v = 0;
            if (t == b1) v = 1;
            if (a0 <= s && s <= a1 && b0 <= t && t <= b1) {
                double Y[3], Z[3];
                at(P0, E, u, Y);
                at(Q0, F, v, Z);
                const double dd = d2(Y, Z);
                r.note(s, t, dd);
                if (dd < eps2) r.add(s, t, Y, Z, std::sqrt(dd));
            }
        }
    }
    const double* PA[2] = {P0, P1};
    const double* QB[2] = {Q0, Q1};
    const double as[2] = {a0, a1}, bs[2] = {b0, b1};
    double ed[4];
    for (int i = 0; i < 4; ++i) {
        ed[i] = d2(PA[i / 2], QB[i % 2]);
        if (!(ed[i] >= 0)) ed[i] = 0;
        r.note(as[i / 2], bs[i % 2], ed[i]);
    }
    for (int i = 0; i < 4; ++i)
        if (ed[i] < eps2) r.add(as[i / 2], bs[i % 2], PA[i / 2], QB[i % 2], std::sqrt(ed[i]));
    if (aa > 1e-12) {
        for (int k = 0; k < 2; ++k) {
            const double* W = k ? W1 : W0;
            double u = -(W[0] * E[0] + W[1] * E[1] + W[2] * E[2]) / aa;
            double s = snap(a0 + (a1 - a0) * u, a0, a1);
            if (s == a0) u = 0;
            if (s == a1) u = 1;
            if (s < a0 || s > a1) continue;
            double Y[3];
            at(P0, E, u, Y);
            const double dd = d2(Y, QB[k]);
            r.note(s, bs[k], dd);
            if (dd < eps2) r.add(s, bs[k], Y, QB[k], std::sqrt(dd));
        }
    }
    if (bb > 1e-12) {
        for (int k = 0; k < 2; ++k) {
            const double* W = k ? W2 : W0;
            double v = (W[0] * F[0] + W[1] * F[1] + W[2] * F[2]) / bb;
            double t = snap(b0 + (b1 - b0) * v, b0, b1);
            if (t == b0) v = 0;
            if (t == b1) v = 1;
            if (t < b0 || t > b1) continue;
            double Z[3];
            at(Q0, F, v, Z);
            const double dd = d2(PA[k], Z);
            r.note(as[k], t, dd);
            if (dd < eps2) r.add(as[k], t, PA[k], Z, std::sqrt(dd));
        }
    }
    if (!r.finish(eps2)) *err = 1;
}

void kv_xcc_span_line(KV_SPLINE* X, KV_SPLINE* L, KV_XCC_HEADER* hdr, int swapped, int32_t* err)
{
    *err = 0;
    if (X->dim != L->dim || X->m > kMaxDeg) {
        *err = 1;
        return;
    }
    const double eps = hdr->eps;
    if (X->ctype == kCircle && !kv_xcc_line_arc_near(L, X, eps)) return;
    SpanRing r(hdr, swapped, dim3(X));
    double P0[3], P1[3], D[3];
    cv_xcc_direct(L, 0, P0);
    cv_xcc_direct(L, 1, P1);
    for (int c = 0; c < 3; ++c) D[c] = P1[c] - P0[c];
    double roots[6 * kMaxDeg + 2];
    int n = arc_line_params(X, P0, D, roots);
    if (n < 0) n = kv_bez_line_params(X, P0, D, roots);
    for (int i = 0; i < n; ++i) {
        double P[3] = {0, 0, 0};
        if (kv_eval1_0(roots[i], X, P) < 0) {
            r.failed = true;
            continue;
        }
        KV_PTCRV pr{};
        foot(P, L, &pr);
        if (!pr.in_flag) continue;
        r.note(roots[i], pr.in_t, pr.in_dist);
        if (pr.in_dist < eps) r.add(roots[i], pr.in_t, P, pr.in_pt, pr.in_dist);
    }
    ends_both_ways(r, X, L, eps);
    if (!r.finish(eps)) *err = 2;
}

void kv_xcc_span_arc(KV_SPLINE* X, KV_SPLINE* Q, KV_XCC_HEADER* hdr, int swapped, int32_t* err)
{
    *err = 0;
    if (X->dim != Q->dim || X->m > kMaxDeg) {
        *err = 1;
        return;
    }
    const double eps = hdr->eps;
    if (X->ctype == kCircle) {
        double O1[3], U1[3], V1[3], N1[3], O2[3], U2[3], V2[3], N2[3], a, b, c, d;
        if (kv_arc_pgram(X, O1, U1, V1, &a, &b, N1) && kv_arc_pgram(Q, O2, U2, V2, &c, &d, N2) &&
            !kv_pgram_pgram_near(O1, U1, V1, a, b, N1, O2, U2, V2, c, d, N2, eps))
            return;
    }
    double C[3], N[3], rad = 0.0;
    if (!circle_of(Q, C, &rad, N)) {
        fallback(X, Q, hdr, swapped, err);
        return;
    }
    SpanRing r(hdr, swapped, dim3(X));
    double roots[kMaxRoots];
    const int n = kv_bez_circle_params(X, C, N, rad, roots);
    double x0, x1;
    domain_xcc_direct(X, &x0, &x1);
    for (int i = 0; i < n; ++i) {
        double s = roots[i];
        kv_bez_circle_refine(&s, X, C, rad, N, kv_sqrt_eps, 6);
        if (s < x0 || s > x1) continue;
        double P[3] = {0, 0, 0};
        if (kv_eval1_0(s, X, P) < 0)
            r.failed = true;
        else
            project(r, P, s, Q, 1, eps);
    }
    ends_both_ways(r, X, Q, eps);
    if (!r.finish(eps)) *err = 3;
}

void kv_xcc_spans_line(KV_SPLINE* X, KV_SPLINE* L, KV_XCC_HEADER* hdr, int swapped, int32_t* err)
{
    near_spans(X, L, hdr, err, [&](KV_SPLINE* span, int32_t* e) {
        if (span->m == 1 && span->rat == 0)
            kv_xcc_line_line(span, L, hdr, swapped, e);
        else
            kv_xcc_span_line(span, L, hdr, swapped, e);
    });
}

void kv_xcc_spans_arc(KV_SPLINE* X, KV_SPLINE* Q, KV_XCC_HEADER* hdr, int swapped, int32_t* err)
{
    near_spans(X, Q, hdr, err,
               [&](KV_SPLINE* span, int32_t* e) { kv_xcc_span_arc(span, Q, hdr, swapped, e); });
}

void kv_xcc_circle_spans(KV_SPLINE* X, KV_SPLINE* Q, KV_XCC_HEADER* hdr, int swapped,
                         int32_t* err)
{
    near_spans(Q, X, hdr, err,
               [&](KV_SPLINE* span, int32_t* e) { kv_xcc_spans_arc(X, span, hdr, swapped, e); });
}

int kv_xcc_arc_foot(const double* P, KV_SPLINE* Q, KV_PTCRV* rec)
{
    return arc_foot(P, Q, rec) ? 1 : 0;
}

int kv_xcc_line_arc_near(KV_SPLINE* L, KV_SPLINE* Q, double eps)
{
    if (L->dim != Q->dim) return 1;
    double S[3], E[3], D[3];
    cv_xcc_direct(L, 0, S);
    cv_xcc_direct(L, 1, E);
    double len = 0;
    for (int c = 0; c < 3; ++c) {
        D[c] = E[c] - S[c];
        len += D[c] * D[c];
    }
    len = std::sqrt(len);
    if (!(len >= DBL_EPSILON)) return 1;
    for (double& c : D) c /= len;
    double O[3], U[3], V[3], N[3], a, b;
    if (kv_arc_pgram(Q, O, U, V, &a, &b, N) && kv_dist_seg_pgram(O, N, U, V, a, b, S, D, len) >= eps)
        return 0;
    return 1;
}

int kv_x_crv_crv_eps(KV_XCC_HEADER* hdr, int32_t* err)
{
    *err = 0;
    KV_SPLINE* A = hdr->crvA->bs;
    KV_SPLINE* B = hdr->crvB->bs;
    if (!A || !B) return 0;
    const int a = kind(A), b = kind(B);
    KV_NODE* na = A->node;
    KV_NODE* nb = B->node;
    int32_t e = 0;
    if (a == kLine && b == kLine)
        kv_xcc_line_line(A, B, hdr, 0, &e);
    else if (a == kLine)
        kv_xcc_spans_line(B, A, hdr, 1, &e);
    else if (b == kLine)
        kv_xcc_spans_line(A, B, hdr, 0, &e);
    else if (a == kCircle)
        kv_xcc_circle_spans(B, A, hdr, 1, &e);
    else if (b == kCircle)
        kv_xcc_circle_spans(A, B, hdr, 0, &e);
    else
        return 0;
    A->node = na;
    B->node = nb;
    if (e) *err = 1;
    return 1;
}
