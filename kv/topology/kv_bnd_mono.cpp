// kv_bnd_mono.cpp: joints and monotone splitting of boundary loops.
#include "kv/topology/kv_bnd_mono.h"

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_bs_trim.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/eval/numeric/kv_poly.h"
#include "kv/intersect/ssi/kv_srf_pole.h"
#include "kv/object/curve/kv_bs_join.h"
#include "kv/object/topology/kv_boundary.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_spline.h"
#include "kv/object/base/kv_vec.h"

namespace {

constexpr double kRel = 1e-10;

// Euclidean coordinate c of a control point of bs.
double cp_get(const KV_SPLINE* bs, const double* Pw, int c)
{
    return bs->rat < 0 ? Pw[c] / Pw[bs->dim] : Pw[c];
}

void cp_set(const KV_SPLINE* bs, double* Pw, int c, double x)
{
    Pw[c] = bs->rat < 0 ? x * Pw[bs->dim] : x;
}

// Control points of the spline in order.
std::vector<double*> cps_of(KV_SPLINE* bs)
{
    std::vector<double*> out;
    int count = bs->n + bs->m;
    for (KV_NODE* nd = bs->node0; nd && count > 0; nd = nd->next, --count)
        if (nd->Pw) out.push_back(nd->Pw);
    return out;
}

// The first leg of bs (from point a to its neighbour b) made axis-parallel
// when it nearly is; 1 when changed.
int snap_leg(KV_SPLINE* bs, double* a, double* b)
{
    for (int c = 0; c < 2 && c < bs->dim; ++c) {
        const double d = cp_get(bs, b, c) - cp_get(bs, a, c);
        if (std::fabs(d) < kv_eps10) {
            if (d == 0) return 0;
            cp_set(bs, b, c, cp_get(bs, a, c));
            return 1;
        }
    }
    return 0;
}

int snap_first_leg(KV_SPLINE* bs)
{
    if (!kv_bs_has_frame(bs)) return 0;
    std::vector<double*> P = cps_of(bs);
    if (P.size() < 2) return 0;
    return snap_leg(bs, P[0], P[1]);
}

int snap_last_leg(KV_SPLINE* bs)
{
    if (!kv_bs_has_frame(bs)) return 0;
    std::vector<double*> P = cps_of(bs);
    if (P.size() < 2) return 0;
    return snap_leg(bs, P[P.size() - 1], P[P.size() - 2]);
}

// Joint legs of two splines: P the last point of a and Q the one before it,
// R the first of b and S the next.
struct JOINT_PTS {
    KV_SPLINE* a;
    KV_SPLINE* b;
    double* P;
    double* Q;
    double* R;
    double* S;
};

bool joint_pts(KV_TEDGE* te1, KV_TEDGE* te2, JOINT_PTS* j)
{
    KV_CURVE* c1 = te1 ? te1->pedge : nullptr;
    KV_CURVE* c2 = te2 ? te2->pedge : nullptr;
    if (!c1 || !c2 || !c1->bs0 || !c2->bs0) return false;
    j->a = c1->bs0->prev ? c1->bs0->prev : c1->bs0;
    j->b = c2->bs0;
    if (!kv_bs_has_frame(j->a) || !kv_bs_has_frame(j->b)) return false;
    std::vector<double*> A = cps_of(j->a), B = cps_of(j->b);
    if (A.size() < 2 || B.size() < 2) return false;
    j->P = A[A.size() - 1];
    j->Q = A[A.size() - 2];
    j->R = B[0];
    j->S = B[1];
    return true;
}

// The first pole side (0..3, counter-clockwise from v = vmin) both points
// lie on, or -1.
int common_pole_side(KV_SURFACE* srf, const double* p, const double* r)
{
    int fp[4], fr[4];
    if (!kv_srf_uv_on_poles(srf, p, fp) || !kv_srf_uv_on_poles(srf, r, fr)) return -1;
    for (int side = 0; side < 4; ++side)
        if (fp[side] && fr[side]) return side;
    return -1;
}

// Widths of the parameter domain in u and v: the surface's, else the box
// holding both parameter curves; 0 when neither is known.
void domain_widths(KV_SURFACE* srf, KV_TEDGE* te1, KV_TEDGE* te2, double* w)
{
    w[0] = w[1] = 0;
    double box[4];
    if (srf && kv_srf_uv_box(srf, box) == 0) {
        w[0] = box[2] - box[0];
        w[1] = box[3] - box[1];
        return;
    }
    const KV_BOX* b1 = te1->pedge->box;
    const KV_BOX* b2 = te2->pedge->box;
    if (!b1 || !b2 || !b1->min || !b2->min) return;
    for (int c = 0; c < 2; ++c)
        w[c] = std::fmax(b1->max[c], b2->max[c]) - std::fmin(b1->min[c], b2->min[c]);
}

void renew_boxes(JOINT_PTS* j, KV_TEDGE* te1, KV_TEDGE* te2)
{
    kv_bs_set_box(j->a);
    if (j->b != j->a) kv_bs_set_box(j->b);
    kv_set_box(te1->pedge);
    if (te2->pedge != te1->pedge) kv_set_box(te2->pedge);
}

}  // namespace

int kv_bs_snap_end_legs(KV_SPLINE* bs)
{
    const int changed = snap_first_leg(bs) | snap_last_leg(bs);
    if (changed) kv_bs_set_box(bs);
    return changed;
}

int kv_bs_snap_cut_legs(KV_SPLINE* bs)
{
    if (!bs) return 0;
    int changed = 0;
    if (snap_first_leg(bs)) {
        kv_bs_set_box(bs);
        changed = 1;
    }
    KV_SPLINE* before = bs->prev ? bs->prev : bs;
    if (snap_last_leg(before)) {
        kv_bs_set_box(before);
        changed = 1;
    }
    return changed;
}

namespace {

// The joint's end points p (of te1) and r (of te2), and what to do there.
enum JOINT_KIND { JOINT_MISSING, JOINT_CLOSE, JOINT_BRIDGE, JOINT_OPEN };

JOINT_KIND joint_kind(KV_TEDGE* te1, KV_TEDGE* te2, KV_SURFACE* srf, JOINT_PTS* j, double* p,
                      double* r, int* side)
{
    if (!joint_pts(te1, te2, j)) return JOINT_MISSING;
    const int d = j->a->dim < 2 ? j->a->dim : 2;
    p[0] = p[1] = r[0] = r[1] = 0;
    for (int c = 0; c < d; ++c) {
        p[c] = cp_get(j->a, j->P, c);
        r[c] = cp_get(j->b, j->R, c);
    }
    *side = -1;
    if (kv_v_dist(p, r, 2) > kv_tol_dist) {
        *side = common_pole_side(srf, p, r);
        if (*side >= 0) return JOINT_BRIDGE;
    }
    // A gap wider than the curves' tolerance and a ten-thousandth of the
    // domain is not a joint to close: the curves do not meet.
    double width[2];
    domain_widths(srf, te1, te2, width);
    const double pe = std::fmax(te1->pe_tol, te2->pe_tol);
    for (int c = 0; c < d; ++c)
        if (std::fabs(r[c] - p[c]) > std::fmax(pe, 1e-4 * width[c])) return JOINT_OPEN;
    return JOINT_CLOSE;
}

}  // namespace

int kv_bnd_joint(KV_TEDGE* te1, KV_TEDGE* te2, KV_SURFACE* srf)
{
    JOINT_PTS j{};
    double p[2], r[2];
    int side = -1;
    const JOINT_KIND kind = joint_kind(te1, te2, srf, &j, p, r, &side);
    if (kind == JOINT_MISSING) return -1;
    if (kind == JOINT_OPEN) return KV_JOINT_OPEN;
    const int d = j.a->dim < 2 ? j.a->dim : 2;
    if (kind == JOINT_BRIDGE) {
        // The coordinate that runs along the side parametrises the bridge.
        const int c = side == 0 || side == 2 ? 0 : 1;
        double t0 = p[c], t1 = r[c];
        // A bridge running backwards in that coordinate keeps the
        // parameters increasing: its domain is the negated range.
        if (t1 < t0) {
            t0 = -t0;
            t1 = -t1;
        }
        KV_CURVE* line = kv_crv_line_t(t0, t1, p, r, 2);
        if (!line) return -1;
        const double tol = te1->pe_tol > te2->pe_tol ? te1->pe_tol : te2->pe_tol;
        KV_TEDGE* bridge =
            kv_bld_tedge(te2, te1, te1->owner, nullptr, 0, 0, -1, 1, line, tol, nullptr);
        if (!bridge) {
            kv_delete(reinterpret_cast<KV_OB**>(&line));
            return -1;
        }
        return KV_JOINT_POLE;
    }
    int code = 0;
    for (int c = 0; c < d; ++c) {
        double* pts[4] = {j.Q, j.P, j.R, j.S};
        KV_SPLINE* own[4] = {j.a, j.a, j.b, j.b};
        double x[4];
        for (int i = 0; i < 4; ++i) {
            x[i] = cp_get(own[i], pts[i], c);
            if (std::fabs(x[i]) < kv_eps10 && x[i] != 0) {
                x[i] = 0;
                cp_set(own[i], pts[i], c, 0);
            }
        }
        const double g = x[2] - x[1];
        if (g == 0) continue;
        const double ag = std::fabs(g);
        code = ag < kv_eps10      ? KV_JOINT_TINY
               : ag < kRel        ? KV_JOINT_REL
               : ag < kv_tol_dist ? KV_JOINT_DIST
                                  : KV_JOINT_WIDE;
        if (x[1] == x[0]) {
            cp_set(j.b, j.R, c, x[1]);
        } else if (x[3] == x[2]) {
            cp_set(j.b, j.S, c, x[2]);
            cp_set(j.a, j.P, c, x[2]);
        } else {
            const double m = 0.5 * (x[1] + x[2]);
            cp_set(j.a, j.P, c, m);
            cp_set(j.b, j.R, c, m);
        }
    }
    kv_bs_snap_cut_legs(j.b);
    if (j.a != j.b->prev) snap_last_leg(j.a);
    renew_boxes(&j, te1, te2);
    return code;
}

int kv_bnd_check_joints(KV_TEDGE* first, KV_TEDGE* last, KV_SURFACE* srf, int mode)
{
    if (!first || !last) return -1;
    // Nothing is closed while some inner joint stays open.
    int guard = 0;
    for (KV_TEDGE* te = first; te != last && te->next; te = te->next) {
        if (++guard > KV_MAX_STREAM_COUNT) return -2;
        JOINT_PTS j{};
        double p[2], r[2];
        int side = -1;
        if (joint_kind(te, te->next, srf, &j, p, r, &side) == JOINT_OPEN) return KV_JOINT_OPEN;
    }
    int worst = 0;
    if ((mode & 1) && first->prev && first->prev != first) {
        const int c = kv_bnd_joint(first->prev, first, srf);
        if (c > worst) worst = c;
    }
    guard = 0;
    for (KV_TEDGE* te = first; te != last; ++guard) {
        if (guard > KV_MAX_STREAM_COUNT) return -2;
        KV_TEDGE* nx = te->next;
        if (!nx) return -2;
        const int c = kv_bnd_joint(te, nx, srf);
        if (c < 0) return -2;
        if (c > worst) worst = c;
        // A pole bridge stands between te and nx now: step over it.
        te = nx == te->next ? nx : te->next->next;
    }
    if ((mode & 2) && last->next && last->next != last) {
        const int c = kv_bnd_joint(last, last->next, srf);
        if (c > worst) worst = c;
    }
    return worst;
}

namespace {

constexpr int kRefineLimit = 32;

// Direction code of a run of values (stride apart): 1 increasing, -1
// decreasing, 2 flat (every step within kRel), 0 mixed.  Flat steps take
// the running code.
int kv_cp_mono_code(const double* x, int count)
{
    int code = 2;
    for (int i = 1; i < count; ++i) {
        const double d = x[i] - x[i - 1];
        if (std::fabs(d) <= kRel) continue;
        const int s = d > 0 ? 1 : -1;
        if (code == 2)
            code = s;
        else if (code != s)
            return 0;
    }
    return code;
}

// Direction of the first (last = false) or last non-flat step: 1, -1, or 0
// when every step is flat.
int kv_cp_end_dir(const double* x, int count, bool last)
{
    for (int k = 1; k < count; ++k) {
        const int i = last ? count - k : k;
        const double d = x[i] - x[i - 1];
        if (std::fabs(d) > kRel) return d > 0 ? 1 : -1;
    }
    return 0;
}

int code_dir(int code)
{
    return code == 2 ? 0 : code;
}

// One span of the spline: [a, b], its node (the cursor is left on it) and
// the Euclidean u and v of its m + 1 B-spline control points.
struct TURN_SPAN {
    double a, b;
    KV_NODE* node = nullptr;
    std::vector<double> x[2];
};

// The span holding t (the one starting at t on a knot); false past the
// domain or on a malformed node list.  A walk along the spans passes the
// node of the span before, from: a node of bs's list at or before t.  The
// search starts there instead of at the first node (a node before it
// starting a span that holds t would have to end after from's knot), so
// that walking a long spline costs one pass, not one per span.
bool span_at(KV_SPLINE* bs, double t, TURN_SPAN* sp, KV_NODE* from = nullptr)
{
    // The last node at or before t that starts a span of non-zero length.
    KV_NODE* s = nullptr;
    KV_NODE* x0 = from && from->t && *from->t <= t ? from : bs->node0;
    for (KV_NODE* x = x0; x && x != bs->noden; x = x->next) {
        if (!x->t || !x->next || !x->next->t) return false;
        if (*x->t > t) break;
        if (*x->next->t > *x->t) s = x;
    }
    if (!s || !(*s->next->t > t)) return false;
    bs->node = s;
    sp->node = s;
    sp->a = *s->t;
    sp->b = *s->next->t;
    for (auto& v : sp->x) v.clear();
    KV_NODE* p = s;
    for (int i = 0; i <= bs->m; ++i, p = p->next) {
        if (!p || !p->Pw) return false;
        for (int c = 0; c < 2; ++c) sp->x[c].push_back(cp_get(bs, p->Pw, c));
    }
    return true;
}

bool span_mixed(const TURN_SPAN& sp)
{
    const int n = static_cast<int>(sp.x[0].size());
    return kv_cp_mono_code(sp.x[0].data(), n) == 0 || kv_cp_mono_code(sp.x[1].data(), n) == 0;
}

// The Bezier form of the span under the cursor: Euclidean u and v of its
// points, and the pooled curve itself (the caller frees it).
KV_SPLINE* span_bez(KV_SPLINE* bs, std::vector<double>* x)
{
    KV_SPLINE* bez = kv_bs_span_to_bez(bs, nullptr);
    if (!bez) return nullptr;
    std::vector<double*> pts(static_cast<size_t>(bez->m) + 1);
    if (!kv_bez_points(bez, pts.data())) {
        kv_bez_free(&bez);
        return nullptr;
    }
    for (int c = 0; c < 2; ++c) {
        x[c].clear();
        for (double* P : pts) x[c].push_back(cp_get(bez, P, c));
    }
    return bez;
}

// The Bezier points of a quadratic span both of whose knots are double
// (its own three points), valued exactly as kv_bs_span_to_bez values them
// (the knot sweeps then weigh each point by 1 and its neighbour by 0; a
// weighted point's coordinates are multiplied out and divided back), with
// their weights: false for any other span.  Long fitted chains are made of
// such spans, and the Bezier copy of each cost more than its turn search.
bool quad_bez_mono(const KV_SPLINE* bs, const TURN_SPAN& sp, std::vector<double>* x, double* w)
{
    const KV_NODE* s = sp.node;
    if (bs->m != 2 || !s || !s->prev || !s->prev->t || !s->next || !s->next->next ||
        !s->next->next->t || *s->prev->t != *s->t || *s->next->next->t != *s->next->t)
        return false;
    for (int c = 0; c < 2; ++c) x[c].clear();
    const KV_NODE* p = s;
    for (int i = 0; i < 3; ++i, p = p->next) {
        if (!p->Pw) return false;
        const double wi = bs->rat ? p->Pw[bs->dim] : 1.0;
        w[i] = wi;
        for (int c = 0; c < 2; ++c) {
            double v = cp_get(bs, p->Pw, c);
            if (bs->rat == 1 && wi != 1.0) v = wi != 0.0 ? v * wi / wi : v * wi;
            x[c].push_back(v);
        }
    }
    return true;
}

// Where coordinate c of a quadratic span stops moving, in the span's unit
// parameter (-1 when it does not within [0, 1]): (e - f) / (e - 2f + h) of
// the Bezier values; for a rational span the root of the numerator of the
// derivative, w0 w1 (f - e) B0 + w0 w2 (h - e) B1 / 2 + w1 w2 (h - f) B2 in
// Bernstein form, which is quadratic (linear when its leading term vanishes).
double kv_quad_turn(const double* x, const double* w)
{
    const double e = x[0], f = x[1], h = x[2];
    if (w && !(w[0] == w[1] && w[1] == w[2])) {
        const double b0 = w[0] * w[1] * (f - e), b1 = 0.5 * w[0] * w[2] * (h - e),
                     b2 = w[1] * w[2] * (h - f);
        // Power form of the Bernstein quadratic.
        const double c0 = b0, c1 = 2 * (b1 - b0), c2 = b0 - 2 * b1 + b2;
        const double scale = std::fabs(b0) + std::fabs(b1) + std::fabs(b2);
        if (std::fabs(c2) > kv_eps10 * (scale > 0 ? scale : 1)) {
            double r[2];
            const int n = kv_quad_roots(c2, c1, c0, r);
            for (int i = 0; i < n; ++i)
                if (r[i] >= 0 && r[i] <= 1) return r[i];
            return -1;
        }
        return c1 != 0 ? -c0 / c1 : -1;
    }
    const double den = e - 2 * f + h;
    return den != 0 ? (e - f) / den : -1;
}

// The first root in (from, 1) of the derivative of coordinate c of the span in
// power form (homogeneous when rational: the numerator X'W - XW' of the
// quotient's derivative); -1 when there is none, -2 when the roots could not
// be had.
double kv_span_turn_root(KV_SPLINE* pow, int c, double from)
{
    const int m = pow->m;
    std::vector<double*> pts(static_cast<size_t>(m) + 1);
    if (!kv_bez_points(pow, pts.data())) return -2;
    std::vector<double> X(static_cast<size_t>(m) + 1), W(static_cast<size_t>(m) + 1, 0.0);
    for (int k = 0; k <= m; ++k) {
        X[k] = pts[k][c];
        if (pow->rat) W[k] = pts[k][pow->dim];
    }
    std::vector<double> d;
    if (!pow->rat) {
        d.assign(static_cast<size_t>(m), 0.0);
        kv_poly_deriv(X.data(), m, d.data());
    } else {
        // X'W - XW', degree 2m - 2 (the top term cancels).
        d.assign(static_cast<size_t>(2 * m), 0.0);
        for (int i = 1; i <= m; ++i)
            for (int j = 0; j <= m; ++j) d[i - 1 + j] += i * (X[i] * W[j] - W[i] * X[j]);
        d.pop_back();
    }
    const int deg = static_cast<int>(d.size()) - 1;
    if (deg < 1) return -1;
    std::vector<double> roots(static_cast<size_t>(deg) + 1);
    const int n = kv_poly_roots(d.data(), deg, from, 0, 1, 0, roots.data());
    if (n == -2) return -2;
    return n > 0 ? roots[0] : -1;
}

}  // namespace

int kv_bs_refine_mixed(KV_SPLINE* bs, double t0, double t1, int* calls, int* err)
{
    int local = 0;
    int* status = err ? err : &local;
    if (!bs || !calls || *calls >= kRefineLimit) {
        kv_error_hook(6085, 1, 904, 2, status);
        return -1;
    }
    ++*calls;
    std::vector<double> mids;
    TURN_SPAN sp;
    for (double t = t0; t < t1 - kRel && span_at(bs, t, &sp, sp.node); t = sp.b)
        mids.push_back(0.5 * (sp.a + sp.b));
    for (double x : mids)
        if (kv_bs_insert_knot(x, 1, bs, kv_tol_rel) == KV_INSERT_NO_MEMORY) {
            kv_error_hook(6085, 1, 904, 2, status);
            return -1;
        }
    double open = -1;  // start of the current mixed stretch, or -1
    for (double t = t0; t < t1 - kRel && span_at(bs, t, &sp); t = sp.b) {
        if (span_mixed(sp)) {
            if (open < 0) open = sp.a;
        } else if (open >= 0) {
            // The stretch is refined again; the monotone span after it is
            // left as it is.
            const double next = sp.b;
            if (kv_bs_refine_mixed(bs, open, sp.a, calls, status) < 0) {
                kv_error_hook(6085, 2, 904, 2, status);
                return -1;
            }
            open = -1;
            sp.b = next;
        }
    }
    return 0;
}

namespace {

// The turn search of one spline: its remembered run of spans to refine.
struct TURN_SEARCH {
    KV_SPLINE* bs;
    int* err;
    double run0 = -1, run1 = -1;
    bool failed = false;
};

void remember(TURN_SEARCH* s, double a, double b)
{
    if (s->run0 < 0) s->run0 = a;
    s->run1 = b;
}

// Refines [t0, t1] with a fresh counter; a failure reports 6077.
void refine(TURN_SEARCH* s, double t0, double t1)
{
    if (s->failed) return;
    int calls = 0;
    if (kv_bs_refine_mixed(s->bs, t0, t1, &calls, s->err) < 0) {
        kv_error_hook(6077, 1, 904, 2, s->err);
        s->failed = true;
    }
}

void refine_run(TURN_SEARCH* s)
{
    if (s->run0 >= 0) refine(s, s->run0, s->run1);
    s->run0 = s->run1 = -1;
}

// The search's result, the remembered run refined first.
double finish(TURN_SEARCH* s, double h)
{
    refine_run(s);
    return h;
}

// The first turn inside a quadratic span of Bezier coordinates x (weights
// w, or none) past lo, in its unit parameter, into *root.
void quad_root_mono(const TURN_SPAN& sp, const std::vector<double>* x, const double* w,
               const int* start, const int* end, double lo, double* root)
{
    for (int c = 0; c < 2; ++c) {
        if (start[c] == end[c]) continue;
        const double r = kv_quad_turn(x[c].data(), w);
        // A vertex within 1e-10 of a knot is no turn inside.
        const double in = r * (sp.b - sp.a), left = (1 - r) * (sp.b - sp.a);
        if (in > kRel && left > kRel && (*root < 0 || r < *root) && sp.a + in > lo) *root = r;
    }
}

}  // namespace

double kv_bs_next_turn(KV_SPLINE* bs, double after, int* err)
{
    int local = 0;
    int* status = err ? err : &local;
    double dom[2];
    if (!kv_bs_has_frame(bs) || bs->dim < 2 || bs->m < 1 || kv_domain(bs, dom) < 0) {
        kv_error_hook(6077, 2, 904, 2, status);
        return after;
    }
    const double lo = after + kRel;
    const int m = bs->m;
    TURN_SEARCH s{bs, status};
    int prev_end[2] = {0, 0};
    bool have_prev = false;
    TURN_SPAN sp;
    std::vector<double> bx[2];
    double qw[3];
    for (double t = after > dom[0] ? after : dom[0]; t < dom[1] - kRel; t = sp.b) {
        // The list changes only where the search returns, or before the
        // span is read again below: the span before is still in it.
        if (!span_at(bs, t, &sp, sp.node)) break;
        if (sp.b <= lo) continue;
        const int n = m + 1;
        int start[2], end[2];
        double root = -1;  // a turn inside the span, in its unit parameter
        KV_SPLINE* bez = nullptr;
        bool no_root = false, near_end = false, bez_mono = false;
        if (m >= 3 && !span_mixed(sp)) {
            // No turn inside a span whose polygon is monotone.
            refine_run(&s);
            if (s.failed) return after;
            span_at(bs, t, &sp);
            for (int c = 0; c < 2; ++c)
                start[c] = end[c] = code_dir(kv_cp_mono_code(sp.x[c].data(), n));
        } else if (m == 2 && quad_bez_mono(bs, sp, bx, qw)) {
            for (int c = 0; c < 2; ++c) {
                start[c] = kv_cp_end_dir(bx[c].data(), n, false);
                end[c] = kv_cp_end_dir(bx[c].data(), n, true);
            }
            quad_root_mono(sp, bx, bs->rat ? qw : nullptr, start, end, lo, &root);
        } else {
            bez = span_bez(bs, bx);
            if (!bez) {
                kv_error_hook(6077, 2, 904, 2, status);
                return finish(&s, after);
            }
            for (int c = 0; c < 2; ++c) {
                start[c] = kv_cp_end_dir(bx[c].data(), n, false);
                end[c] = kv_cp_end_dir(bx[c].data(), n, true);
            }
            if (m == 2) {
                double w[3];
                std::vector<double*> pts(3);
                kv_bez_points(bez, pts.data());
                for (int i = 0; i < 3; ++i) w[i] = bez->rat ? pts[i][bez->dim] : 1;
                quad_root_mono(sp, bx, bez->rat ? w : nullptr, start, end, lo, &root);
            } else if (m >= 3) {
                const int mono_u = kv_cp_mono_code(bx[0].data(), n);
                const int mono_v = kv_cp_mono_code(bx[1].data(), n);
                if (mono_u != 0 && mono_v != 0) {
                    start[0] = end[0] = code_dir(mono_u);
                    start[1] = end[1] = code_dir(mono_v);
                    bez_mono = true;
                } else {
                    kv_bez_to_pow(bez);
                    const double from = lo > sp.a ? (lo - sp.a) / (sp.b - sp.a) : 0;
                    const int mixed[2] = {mono_u == 0, mono_v == 0};
                    for (int c = 0; c < 2; ++c) {
                        if (!mixed[c]) continue;
                        const double r = kv_span_turn_root(bez, c, from);
                        if (r == -2) {
                            kv_bez_free(&bez);
                            kv_error_hook(6077, 2, 904, 2, status);
                            return finish(&s, after);
                        }
                        if (r >= 0 && (root < 0 || r < root)) root = r;
                    }
                    if (root < 0) {
                        no_root = true;
                    } else if (root * (sp.b - sp.a) <= kRel || (1 - root) * (sp.b - sp.a) <= kRel) {
                        near_end = true;
                        root = -1;
                    }
                }
            }
            kv_bez_free(&bez);
        }
        // A knot where the directions on its two sides differ.
        if (have_prev && sp.a > lo && (start[0] != prev_end[0] || start[1] != prev_end[1]))
            return finish(&s, sp.a);
        if (m >= 3 && no_root) {
            remember(&s, sp.a, sp.b);
            return finish(&s, sp.b);
        }
        if (m >= 3 && (near_end || bez_mono)) remember(&s, sp.a, sp.b);
        if (root >= 0) {
            const double h = sp.a + root * (sp.b - sp.a);
            if (m >= 3) {
                if (kv_bs_insert_knot(h, m, bs, kv_tol_rel) == KV_INSERT_NO_MEMORY) {
                    kv_error_hook(6077, 2, 904, 2, status);
                    return finish(&s, after);
                }
                refine_run(&s);
                TURN_SPAN part;
                if (!s.failed && span_at(bs, sp.a, &part) && span_mixed(part))
                    refine(&s, part.a, part.b);
                return s.failed ? after : h;
            }
            return h;
        }
        prev_end[0] = end[0];
        prev_end[1] = end[1];
        have_prev = true;
    }
    const double h = finish(&s, dom[1]);
    return s.failed ? after : h;
}

KV_TEDGE* kv_bnd_split_monotone(KV_TEDGE* first, KV_TEDGE* last, KV_SURFACE* srf, int* err)
{
    int st = 0;
    int* status = err ? err : &st;
    const int joints = kv_bnd_check_joints(first, last, srf, 0);
    if (joints < 0) {
        kv_error_hook(6156, 1, 904, 2, status);
        return nullptr;
    }
    int guard = 0;
    for (KV_TEDGE* te = first;; te = te->next) {
        if (!te || ++guard > KV_MAX_STREAM_COUNT) {
            kv_error_hook(6156, 1, 904, 2, status);
            return nullptr;
        }
        KV_CURVE* crv = te->pedge;
        if (!crv || !crv->bs0) {
            kv_error_hook(6156, 1, 904, 2, status);
            return nullptr;
        }
        bool split = false, all_done = true;
        KV_SPLINE* bs = crv->bs0;
        const int members = crv->nbs;
        for (int i = 0; i < members && bs; ++i) {
            KV_SPLINE* next_member = bs->next;
            if (!kv_bs_clamped(bs)) {
                double d[2];
                if (kv_domain(bs, d) == 0) kv_bs_trim(d[0], d[1], bs);
            }
            kv_bs_snap_end_legs(bs);
            double d[2];
            if (kv_domain(bs, d) < 0) {
                kv_error_hook(6156, 1, 904, 2, status);
                return nullptr;
            }
            int terr = 0;
            double cut = d[0];
            double h = kv_bs_next_turn(bs, cut, &terr);
            while (!terr && h > cut + kRel && h < d[1] - kRel) {
                KV_SPLINE* part = kv_bs_split(bs, h);
                if (!part || part == bs) {
                    kv_error_hook(6156, 1, 904, 2, status);
                    return nullptr;
                }
                if (bs == crv->bs0) crv->bs0 = part;
                ++crv->nbs;
                kv_bs_set_box(part);
                kv_bs_snap_cut_legs(bs);
                split = true;
                cut = h;
                h = kv_bs_next_turn(bs, cut, &terr);
            }
            if (terr) {
                kv_error_hook(6156, 2, 904, 2, status);
                return nullptr;
            }
            if (h <= cut) all_done = false;
            kv_bs_set_box(bs);
            bs = next_member;
        }
        if (split) {
            crv->bs = crv->bs0;
            kv_crv_set_form(crv);
            kv_set_box(crv);
        }
        if (all_done) te->mono = 1;
        if (te == last) break;
    }
    return last;
}

int kv_bnd_split_monotone_all(KV_BOUNDARY* bnd, int* status)
{
    if (!bnd || !bnd->te0) return 0;
    KV_SURFACE* srf = bnd->owner ? bnd->owner->srf : nullptr;
    int count = 0, guard = 0;
    KV_TEDGE* te = bnd->te0;
    do {
        if (!te || ++guard > KV_MAX_STREAM_COUNT) {
            if (status) kv_error_hook(6156, 1, 904, 2, status);
            return 0;
        }
        KV_TEDGE* nx = te->next;
        if (!te->mono) {
            const int before = te->pedge ? te->pedge->nbs : 0;
            int err = 0;
            if (!kv_bnd_split_monotone(te, te, srf, &err)) {
                if (status) *status = err ? err : 6156;
                return 0;
            }
            if (te->pedge && te->pedge->nbs != before) ++count;
        }
        te = nx;
    } while (te != bnd->te0);
    if (count) kv_bnd_box2d(bnd);
    return count;
}

int kv_face_split_monotone(KV_FACE* face, int* status)
{
    if (!face || !face->ob) return 0;
    int total = 0, guard = 0;
    KV_BOUNDARY* b = face->ob;
    do {
        if (!b || ++guard > KV_MAX_STREAM_COUNT) return 0;
        int st = 0;
        const int n = kv_bnd_split_monotone_all(b, &st);
        if (st) {
            if (status) *status = st;
            return 0;
        }
        total += n;
        b = b->next;
    } while (b != face->ob);
    return total;
}

double kv_srf_avg_iso_length(KV_SURFACE* srf, int in_u, int count)
{
    if (!srf || !srf->node0 || !srf->noden) return 0;
    if (count < 1) count = 1;
    const double a = in_u ? *srf->node0->u : *srf->node0->v;
    const double b = in_u ? *srf->noden->u : *srf->noden->v;
    const double step = (b - a) / (count + 1);
    double sum = 0;
    KV_SPLINE* iso = nullptr;
    for (int i = 1; i <= count; ++i) {
        KV_SPLINE* got = in_u ? kv_srf_iso_bs_u(a + i * step, srf, iso)
                              : kv_srf_iso_bs_v(a + i * step, srf, iso);
        if (!got) break;
        iso = got;
        const int nb = kv_span_count(iso);
        std::vector<double> br(static_cast<size_t>(nb > 0 ? nb + 1 : 1));
        if (nb < 1 || kv_span_breaks(iso, br.data()) != nb + 1) continue;
        const int dim = iso->dim;
        std::vector<double> P(static_cast<size_t>(dim)), Q(static_cast<size_t>(dim));
        kv_eval1_0(br[0], iso, P.data());
        for (int k = 0; k < nb; ++k) {
            const double ts[2] = {0.5 * (br[k] + br[k + 1]), br[k + 1]};
            for (double t : ts) {
                kv_eval1_0(t, iso, Q.data());
                sum += kv_v_dist(P.data(), Q.data(), dim);
                P = Q;
            }
        }
    }
    if (iso) kv_delete(reinterpret_cast<KV_OB**>(&iso));
    return sum / count;
}
