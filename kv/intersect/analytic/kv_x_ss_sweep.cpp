// kv_x_ss_sweep.cpp: cylinder-plane, cone-plane, sphere-cone,
// cylinder-cone and cone-cone by sweeping rulings.
#include "kv/intersect/analytic/kv_x_ss_sweep.h"

#include <algorithm>
#include <cmath>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_pcrv_fit.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/eval/numeric/kv_dist_misc.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/numeric/kv_heap_sort.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/analytic/kv_xss_circle.h"
#include "kv/intersect/analytic/kv_xss_seeds.h"
#include "kv/intersect/analytic/kv_xss_sweep.h"
#include "kv/intersect/analytic/kv_xss_util.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/object/base/kv_vec.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kTol = 1e-7;
// Curve ends nearer than this are one end to the joining of the result
// (a squared distance within the square root of the machine precision).
constexpr double kJoinGapSweep = 2.5e-4;

using PtFn = int (*)(double, const KV_SWEEP_REC*, double*, int);

// Doubles or ints grown from the kernel heap; owned by one call.
template <class T> struct Grow {
    T* p = nullptr;
    int n = 0, cap = 0;
    bool push(T x)
    {
        if (n == cap) {
            const int c = cap ? 2 * cap : 64;
            T* q = static_cast<T*>(kv_alloc_array(static_cast<size_t>(c), sizeof(T)));
            if (!q) return false;
            std::copy(p, p + n, q);
            kv_free(&p, 0);
            p = q;
            cap = c;
        }
        p[n++] = x;
        return true;
    }
    ~Grow() { kv_free(&p, 0); }
};

struct ConeGeom {
    double apex[3], to_apex[3], k, rQ, sinA;
};

bool cone_geom(const KV_CNE_PROP* c, ConeGeom* g)
{
    const double rP = c->r2, rQ = c->r1, L = c->length;
    if (!(rP - rQ > 1e-12) || !(L > 0.0)) return false;
    const double H = rP * L / (rP - rQ);
    kv_v_add_scaled(c->c2, -H, c->axis, g->apex, 3);
    kv_v_neg(c->axis, g->to_apex, 3);
    g->k = (rQ - rP) / L;
    g->rQ = rQ;
    g->sinA = rP / std::sqrt(rP * rP + H * H);
    return true;
}


struct Sweep {
    KV_XSS_3D_HEADER* h = nullptr;
    KV_XSS_3D_HEADER stage{};
    KV_SWEEP_REC rec[2]{};  // branches +1 and -1
    PtFn pt = nullptr;
    KV_CONIC_EVAL_FN ev = nullptr;
    int kind = 0;           // 0 cylinder-plane, 1 cone-plane, else KV_SWEEP_KIND
    int axis_rule = 0;      // a seed on the axis: 0 its angle, 1 none, 2 angle 0
    bool apex_mid = false;  // the middle test keeps off the apex
    bool only_minus = false;
    bool circles = false;   // sphere-cone: a branch may be a circle
    double apex[3]{};
    int* err = nullptr;
    KV_XSS_PTS seeds;
    Grow<double> ang;
    KV_CURVE* res = nullptr;
    KV_XSS_QUADRIC q[2];  // srfA's and srfB's closed forms

    bool plane() const { return kind < 2; }
    int branches() const { return plane() ? 1 : 2; }
    ~Sweep()
    {
        kv_xss_pts_free(&seeds);
        if (res) kv_crv_free(&res);
    }
};

// 1 on both surfaces within 1e-7, 0 not, -1 failed (plane pairs: 0).
int on_both(Sweep& sw, const double* P)
{
    KV_SURFACE* s[2] = {sw.h->srfA, sw.h->srfB};
    for (int i = 0; i < 2; ++i) {
        // The closed form where it tells, else the point inversion.
        const int quick = kv_xss_quadric_on(&sw.q[i], P, kTol);
        if (quick == 0) return 0;
        if (quick == 1) continue;
        double u = 0.0, v = 0.0;
        int st = 0;
        const int on = kv_pt_on_srf(s[i], P, &u, &v, kTol, &st);
        if (st && !sw.plane()) {
            *sw.err = st;
            return -1;
        }
        if (st || on <= 0) return 0;
    }
    return 1;
}

// The angle of X about the swept surface's axis; false for a point on
// the axis.
bool angle_of(const KV_SWEEP_REC& r, const double* X, double axis_tol, double* th)
{
    double d[3], x[3];
    kv_v_diff(X, r.O, d, 3);
    x[0] = kv_v_dot(d, r.u, 3) - r.X0[0];
    x[1] = kv_v_dot(d, r.v, 3) - r.X0[1];
    x[2] = kv_v_dot(d, r.w, 3) - r.X0[2];
    const double a = kv_v_dot(x, r.e1, 3), b = kv_v_dot(x, r.e2, 3);
    *th = std::atan2(a, b);
    return std::fabs(a) > axis_tol || std::fabs(b) > axis_tol;
}

bool seeds_of(Sweep& sw)
{
    int st = 0;
    kv_xss_knot_iso_pts_quad(sw.h->srfA, sw.h->srfB, &sw.seeds, &st);
    if (st) *sw.err = st;
    return st == 0;
}

// Sphere-cone about one axis: every seed lies on a branch circle, so the
// seeds are where the circles cross the knot lines of both surfaces.  1
// with the seeds found, 0 when the general seeds must serve (a branch no
// circle, or a branch circle in the plane of a knot circle of either
// surface), -1 when the heap or an inversion failed.
int circle_seeds(Sweep& sw)
{
    double O[2][3], A[2][3], B[2][3];
    for (int b = 0; b < 2; ++b)
        if (kv_sph_cne_circle(&sw.rec[b], 0.0, sw.rec[b].branch, O[b], A[b], B[b]) != 1) return 0;
    KV_XSS_KNOT_LINES L[2];
    if (!kv_xss_knot_lines(sw.h->srfA, &L[0]) || !kv_xss_knot_lines(sw.h->srfB, &L[1]))
        return *sw.err = -1, -1;
    // Both whole round their axes, and no knot circle of either in the
    // plane of a branch circle (a circle on the other surface).
    const int ci = L[0].srf == sw.rec[0].srfA ? 0 : 1;
    if (L[ci].quad.kind != 3 || L[1 - ci].quad.kind != 4) return 0;
    const double* axis = L[ci].quad.axis;
    for (KV_XSS_KNOT_LINES& l : L) {
        double x[3];
        kv_v_cross(l.quad.axis, axis, x);
        if (kv_v_len(x, 3) > 1e-9) continue;
        const int d = 1 - l.around;
        for (KV_CPOINT* k = l.ks[d]; k; k = k->next) {
            double P[3];
            const double other = l.ks[l.around]->P[0];
            if (kv_eval_srf_pt(d == 0 ? k->P[0] : other, d == 0 ? other : k->P[0], l.srf, P) < 0) return 0;
            for (const double* o : O)
                if (std::fabs(kv_v_difdot(P, o, axis, 3)) <= kTol) return 0;
        }
    }
    KV_CP_LIST* br = kv_bld_cp_list(nullptr, nullptr, 0, 4);
    if (!br) return *sw.err = -1, -1;
    int e = 0;
    bool ok = true;
    for (int b = 0; ok && b < 2; ++b) {
        double q[3];
        kv_v_cross(A[b], B[b], q);
        const double a = kv_v_len(A[b], 3);
        ok = kv_v_unit(q, 3) && kv_circle_knot_breaks_at(&L[0], O[b], q, a, kv_sqrt_eps, br, &e) &&
             kv_circle_knot_breaks_at(&L[1], O[b], q, a, kv_sqrt_eps, br, &e);
    }
    for (KV_CPOINT* p = br->cp1; ok && p; p = p->next) {
        if (!kv_xss_pts_room(&sw.seeds)) {
            e = -1;
            ok = false;
            break;
        }
        kv_v_copy(p->P, sw.seeds.p + 3 * sw.seeds.n, 3);
        if (kv_pt_is_new(sw.seeds.p, sw.seeds.n)) ++sw.seeds.n;
    }
    kv_cp_list_free(&br);
    if (!ok) *sw.err = e ? e : -1;
    return ok ? 1 : -1;
}

bool add_line(Sweep& sw, const double* P0, const double* P1)
{
    if (!sw.res && !(sw.res = kv_crv_new(3))) return false;
    KV_SPLINE* bs = kv_bs_line(P0, P1, 3);
    if (!bs) return false;
    kv_ring_push(&sw.res->bs0, bs);
    ++sw.res->nbs;
    return true;
}

// Seeds in the order of their angles.
bool seed_order(Sweep& sw, Grow<int>* idx)
{
    Grow<double> keys;
    for (int i = 0; i < sw.seeds.n; ++i) {
        double th = 0.0;
        if (!angle_of(sw.rec[0], sw.seeds.p + 3 * i, 1e-8, &th)) th = 0.0;
        if (!keys.push(th) || !idx->push(i)) return false;
    }
    kv_sort_index(keys.p, idx->p, keys.n);
    return true;
}

// Lines of a ruling configuration: 2 seeds one line, 3 the first two, 4
// two lines (one when !two).  With apex: 3 seeds give two lines through
// the one at the apex, none when no seed is there.
bool ruling_lines(Sweep& sw, const double* apex, bool two)
{
    Grow<int> idx;
    if (!seed_order(sw, &idx)) return false;
    const int n = sw.seeds.n;
    auto P = [&](int i) { return sw.seeds.p + 3 * idx.p[i]; };
    if (n < 2 || n > 4) return true;
    if (n == 3 && apex) {
        int a = -1;
        for (int i = 0; i < 3 && a < 0; ++i)
            if (kv_v_dist(P(i), apex, 3) <= 1e-6) a = i;
        if (a < 0) return true;
        const int o0 = a == 0 ? 1 : 0, o1 = a == 2 ? 1 : 2;
        return add_line(sw, P(o0), P(a)) && add_line(sw, P(a), P(o1));
    }
    if (!add_line(sw, P(0), P(1))) return false;
    return n != 4 || !two || add_line(sw, P(2), P(3));
}

struct FitCtx {
    KV_CONIC_EVAL_FN ev;
    KV_SWEEP_REC* rec;
};
void fit_eval(double t, void* ctx, double* P, double* T)
{
    auto* f = static_cast<FitCtx*>(ctx);
    if (f->ev(t, f->rec, P, T)) {
        // A missed ruling inside a tested interval: hold the last point.
        T[0] = T[1] = T[2] = 0.0;
    }
}

// The branch's circle from t0 to t1 as exact rational quadratic arcs into
// *bs, when it is a circle and agrees with the ruling points at both ends
// and the middle: 1, 0 when it is not (*bs null), -1 when the arcs could
// not be built (the heap).
int circle_arc(Sweep& sw, const KV_SWEEP_REC& r, double t0, double t1, KV_SPLINE** bs)
{
    *bs = nullptr;
    double O[3], A[3], B[3];
    if (!sw.circles || kv_sph_cne_circle(&r, 0.5 * (t0 + t1), r.branch, O, A, B) != 1) return 0;
    for (double t : {t0, 0.5 * (t0 + t1), t1}) {
        double P[3], X[3];
        if (!sw.pt(t, &r, P, r.branch)) return 0;
        kv_v_copy(O, X, 3);
        kv_v_add_scaled(X, std::cos(t), A, X, 3);
        kv_v_add_scaled(X, std::sin(t), B, X, 3);
        if (kv_v_dist(P, X, 3) > kv_tol_dist) return 0;
    }
    int st = 0;
    *bs = kv_bs_ellipse_angles(O, A, B, t0, t1, 3, &st);
    return *bs ? 1 : -1;
}

// Point of the branch at th lying on both surfaces: 1, 0, -1 failed.
int valid_pt(Sweep& sw, double th, int b, double* P)
{
    if (!sw.pt(th, &sw.rec[b], P, sw.rec[b].branch)) return 0;
    return on_both(sw, P);
}

bool trace(Sweep& sw)
{
    double* A = sw.ang.p;
    const int na = sw.ang.n;
    KV_XSS_PTS ends;
    Grow<int> valid;
    Grow<double> mids;  // the middle points of the pieces traced
    Grow<double> skipped;  // valid points passed over, each with the one it is near
    bool ok = true;
    for (int b = 0; ok && b < sw.branches(); ++b) {
        if (sw.only_minus && sw.rec[b].branch != -1) continue;
        valid.n = 0;
        double P[3];
        // A valid angle whose point lies nearer than kJoinGapSweep to the last
        // one kept starts no piece of its own (two knot lines crossing the
        // branch a few tolerances apart): the joining of the result takes
        // ends that near as one, so such a piece would break its curve
        // (and is too short for the fit).  The last angle closes the
        // branch and takes the place of a near one before it.
        double kept[3] = {0.0, 0.0, 0.0};
        for (int i = 0; ok && i < na; ++i) {
            const int v = valid_pt(sw, A[i], b, P);
            if (v < 0) ok = false;
            if (v <= 0 || !ok) continue;
            const bool near = valid.n > 0 && kv_v_dist(P, kept, 3) < kJoinGapSweep;
            // A point passed over lies on the traced curve when the one it
            // is near ends a piece: no touching point then (below).
            const auto pass_over = [&](const double* X, const double* at) {
                for (int k = 0; k < 3; ++k)
                    if (!skipped.push(X[k])) return false;
                for (int k = 0; k < 3; ++k)
                    if (!skipped.push(at[k])) return false;
                return true;
            };
            if (near && (i + 1 < na || valid.n == 1)) {
                if (!pass_over(P, kept)) ok = false, *sw.err = -1;
                if (i + 1 < na) continue;
            } else if (near) {
                // The last angle replaces the one kept: what was passed over
                // near that one is near this one.
                for (int k = 3; k + 2 < skipped.n; k += 6)
                    if (std::equal(kept, kept + 3, skipped.p + k)) kv_v_copy(P, skipped.p + k, 3);
                if (!pass_over(kept, P)) ok = false, *sw.err = -1;
                --valid.n;
            }
            if (!valid.push(i)) ok = false, *sw.err = -1;
            kv_v_copy(P, kept, 3);
        }
        for (int m = 0; ok && m + 1 < valid.n; ++m) {
            const double ti = A[valid.p[m]], tj = A[valid.p[m + 1]];
            const int v = valid_pt(sw, 0.5 * (ti + tj), b, P);
            if (v < 0) ok = false;
            if (v <= 0) continue;
            if (sw.apex_mid && kv_v_dist(P, sw.apex, 3) <= kTol) continue;
            // Where the branches meet along a whole piece (a sphere tangent
            // to a cone along a circle) the piece is traced once.
            bool again = false;
            for (int k = 0; k + 2 < mids.n && !again; k += 3) again = kv_v_dist(P, mids.p + k, 3) <= kv_tol_dist;
            if (again) continue;
            if (!mids.push(P[0]) || !mids.push(P[1]) || !mids.push(P[2])) {
                *sw.err = -1;
                ok = false;
                break;
            }
            KV_SWEEP_REC& r = sw.rec[b];
            KV_SPLINE* bs = nullptr;
            if (sw.plane()) {
                KV_CONIC_FIT fit{ti, tj, sw.ev, &r, 3, 0};
                bs = kv_bs_conic_fit(&fit);
            } else {
                const double t0 = r.branch > 0 ? ti : tj, t1 = r.branch > 0 ? tj : ti;
                if (circle_arc(sw, r, t0, t1, &bs) == 0) {
                    r.t_start = t0;
                    r.t_end = t1;
                    FitCtx f{sw.ev, &r};
                    int st = 0;
                    const double tol = sw.h->ftol > 0.0 ? sw.h->ftol : kv_tol_dist;
                    bs = kv_pcrv_fit_cubic(t0, t1, fit_eval, &f, tol, &st);
                    r.t_start = r.t_end = 1e300;
                }
            }
            if (!bs || (!sw.res && !(sw.res = kv_crv_new(3)))) {
                if (bs) {
                    KV_OB* o = bs;
                    kv_delete(&o);
                }
                *sw.err = -1;
                ok = false;
                break;
            }
            kv_ring_push(&sw.res->bs0, bs);
            ++sw.res->nbs;
            for (double t : {ti, tj}) {
                if (!kv_xss_pts_room(&ends)) {
                    *sw.err = -1;
                    ok = false;
                    break;
                }
                sw.pt(t, &r, ends.p + 3 * ends.n, r.branch);
                if (kv_pt_is_new(ends.p, ends.n)) ++ends.n;
            }
        }
    }
    for (int k = 0; ok && k + 5 < skipped.n; k += 6) {
        bool on = false;
        for (int e = 0; e < ends.n && !on; ++e) on = kv_v_dist(ends.p + 3 * e, skipped.p + k + 3, 3) <= kTol;
        if (!on) continue;
        if (!kv_xss_pts_room(&ends)) {
            *sw.err = -1;
            ok = false;
            break;
        }
        kv_v_copy(skipped.p + k, ends.p + 3 * ends.n, 3);
        if (kv_pt_is_new(ends.p, ends.n)) ++ends.n;
    }
    // Touching points: valid points that no traced curve ends at.
    const int n0 = ends.n;
    for (int b = 0; ok && b < sw.branches(); ++b) {
        for (int i = 0; ok && i < na; ++i) {
            if (!kv_xss_pts_room(&ends)) {
                *sw.err = -1;
                ok = false;
                break;
            }
            const int v = valid_pt(sw, A[i], b, ends.p + 3 * ends.n);
            if (v < 0) ok = false;
            if (v > 0 && kv_pt_is_new(ends.p, ends.n)) ++ends.n;
        }
    }
    for (int i = n0; ok && i < ends.n; ++i) {
        if (!sw.stage.x_pts) sw.stage.x_pts = kv_bld_cp_list(nullptr, nullptr, 0, 3);
        if (!sw.stage.x_pts || !kv_xss_add_pt(sw.stage.x_pts, ends.p + 3 * i, 3)) {
            *sw.err = -1;
            ok = false;
        }
    }
    kv_xss_pts_free(&ends);
    return ok;
}

// Seeds, angles and the traced curves.  extra: apex angles.
bool sweep(Sweep& sw, const double* extra, int nextra)
{
    const int cs = sw.circles ? circle_seeds(sw) : 0;
    if (cs < 0 || (cs == 0 && !seeds_of(sw))) return false;
    const double axis_tol = sw.kind == 0 ? -1.0 : sw.kind == 1 ? kTol : 1e-8;
    for (int i = 0; i < sw.seeds.n; ++i) {
        double th = 0.0;
        if (!angle_of(sw.rec[0], sw.seeds.p + 3 * i, axis_tol, &th)) {
            if (sw.axis_rule == 1) continue;
            th = 0.0;
        }
        if (!sw.ang.push(th)) return *sw.err = -1, false;
    }
    if (sw.kind >= 2) {
        double t[16];
        const int n = kv_sweep_double_roots(sw.kind, &sw.rec[0], t);
        if (n == -2) return *sw.err = -1, false;
        for (int i = 0; i < n; ++i)
            if (!sw.ang.push(t[i])) return *sw.err = -1, false;
    }
    for (int i = 0; i < nextra; ++i)
        if (!sw.ang.push(extra[i])) return *sw.err = -1, false;
    // Fold into [0, 2 pi], sort, merge within 1e-7, close the cycle.
    double* A = sw.ang.p;
    int n = sw.ang.n;
    for (int i = 0; i < n; ++i) {
        while (A[i] < 0.0) A[i] += kTwoPi;
        while (A[i] > kTwoPi) A[i] -= kTwoPi;
    }
    if (n > 1) kv_sort_doubles(A, n);
    int m = 0;
    for (int i = 0; i < n; ++i)
        if (m == 0 || A[i] - A[m - 1] > kTol) A[m++] = A[i];
    sw.ang.n = m;
    if (m == 0 && !sw.ang.push(0.0)) return *sw.err = -1, false;
    A = sw.ang.p;
    m = sw.ang.n;
    if ((m == 1 || std::fabs(A[m - 1] - A[0] - kTwoPi) > kTol) && !sw.ang.push(A[0] + kTwoPi))
        return *sw.err = -1, false;
    return trace(sw);
}

// Hands the result curve to the staged header and commits: 1, or 0 with
// the header as it was.
int finish(Sweep& sw, bool ok)
{
    if (ok && sw.res && sw.res->nbs) {
        sw.res->form = -1;
        if (!sw.stage.x_crvs) sw.stage.x_crvs = kv_bld_crvl(nullptr);
        if (sw.stage.x_crvs) {
            const int n0 = sw.stage.x_crvs->n;
            kv_crvl_add(sw.stage.x_crvs, sw.res);
            if (sw.stage.x_crvs->n == n0 + 1) sw.res = nullptr;
        }
        if (sw.res) {
            *sw.err = -1;
            ok = false;
        }
    }
    if (ok)
        kv_xss_stage_commit(&sw.stage, sw.h);
    else
        kv_xss_stage_drop(&sw.stage);
    return ok ? 1 : 0;
}

void setup(Sweep& sw, KV_XSS_3D_HEADER* h, int* err, int kind)
{
    sw.h = h;
    sw.q[0] = kv_xss_quadric(h->srfA);
    sw.q[1] = kv_xss_quadric(h->srfB);
    sw.stage = kv_xss_stage(h);
    sw.err = err;
    sw.kind = kind;
    sw.rec[0].branch = 1;
    sw.rec[0].t_start = sw.rec[0].t_end = 1e300;
}

// Copies record 0 to record 1 with branch -1.
void second_branch(Sweep& sw)
{
    sw.rec[1] = sw.rec[0];
    sw.rec[1].branch = -1;
}

}  // namespace

int kv_sph_cne_sweep_rec(const KV_CNE_PROP* cne, const KV_SPH_PROP* sph, KV_SWEEP_REC* r)
{
    ConeGeom g;
    if (!cne || !sph || !r || !cone_geom(cne, &g)) return 0;
    *r = KV_SWEEP_REC{};
    r->branch = 1;
    r->t_start = r->t_end = 1e300;
    kv_sweep_rec_frame(r, g.apex, g.to_apex);
    kv_sweep_rec_swept(r, g.apex, g.to_apex, g.k, 0.0);
    r->srfA = cne->srf;
    r->srfB = sph->srf;
    double d[3];
    kv_v_diff(sph->centre, g.apex, d, 3);
    r->c[0] = kv_v_dot(d, r->u, 3);
    r->c[1] = kv_v_dot(d, r->v, 3);
    r->c[2] = kv_v_dot(d, r->w, 3);
    r->R = sph->radius;
    return 1;
}

int kv_sweep_angle(const KV_SWEEP_REC* r, const double* X, double axis_tol, double* th)
{
    return angle_of(*r, X, axis_tol, th) ? 1 : 0;
}

int kv_cyl_cne_ruling(const KV_CYL_PROP* cyl, const KV_CNE_PROP* cne)
{
    ConeGeom g;
    if (!cone_geom(cne, &g)) return 0;
    double X[3];
    if (!kv_lines_isect(cyl->start, cyl->axis, g.apex, cne->axis, X, 3)) return 0;
    const double d = kv_dist_pt_line(g.apex, cyl->start, cyl->axis, 3);
    const double c = kv_v_dot(cne->axis, cyl->axis, 3);
    return std::fabs(d * d - cyl->radius * cyl->radius) <= kTol &&
           std::fabs(1.0 - g.sinA * g.sinA - c * c) <= kTol;
}

int kv_x_cyl_pln(KV_XSS_3D_HEADER* h, int swap, int* err)
{
    if (!h) return 0;
    KV_SURFACE* sc = swap ? h->srfB : h->srfA;
    KV_SURFACE* sp = swap ? h->srfA : h->srfB;
    const auto* cyl = static_cast<const KV_CYL_PROP*>(kv_xss_form_rec(sc, KV_SRF_CYLINDER, err));
    const auto* pln = cyl ? static_cast<const KV_PLN_PROP*>(kv_xss_form_rec(sp, KV_SRF_PLANE, err)) : nullptr;
    if (!cyl || !pln) return 0;
    Sweep sw;
    setup(sw, h, err, 0);
    sw.pt = kv_cyl_pln_pt;
    sw.ev = kv_cyl_pln_eval;
    kv_sweep_rec_frame(&sw.rec[0], pln->origin, pln->N);
    kv_sweep_rec_swept(&sw.rec[0], cyl->start, cyl->axis, 0.0, cyl->radius);
    sw.rec[0].srfA = sc;
    sw.rec[0].srfB = sp;
    bool ok;
    if (std::fabs(sw.rec[0].ax[2]) <= kTol)
        ok = seeds_of(sw) && ruling_lines(sw, nullptr, true);
    else
        ok = sweep(sw, nullptr, 0);
    if (!ok && !*err) *err = -1;
    return finish(sw, ok);
}

int kv_x_cne_pln(KV_XSS_3D_HEADER* h, int swap, int* err)
{
    if (!h) return 0;
    KV_SURFACE* sc = swap ? h->srfB : h->srfA;
    KV_SURFACE* sp = swap ? h->srfA : h->srfB;
    const auto* cne = static_cast<const KV_CNE_PROP*>(kv_xss_form_rec(sc, KV_SRF_CONE, err));
    const auto* pln = cne ? static_cast<const KV_PLN_PROP*>(kv_xss_form_rec(sp, KV_SRF_PLANE, err)) : nullptr;
    ConeGeom g;
    if (!cne || !pln || !cone_geom(cne, &g)) return 0;
    Sweep sw;
    setup(sw, h, err, 1);
    sw.pt = kv_cne_pln_pt;
    sw.ev = kv_cne_pln_eval;
    sw.axis_rule = 2;
    kv_sweep_rec_frame(&sw.rec[0], pln->origin, pln->N);
    kv_sweep_rec_swept(&sw.rec[0], g.apex, g.to_apex, g.k, 0.0);
    sw.rec[0].srfA = sc;
    sw.rec[0].srfB = sp;
    bool ok;
    if (std::fabs(kv_v_difdot(g.apex, pln->origin, pln->N, 3)) < kTol)
        ok = seeds_of(sw) && ruling_lines(sw, g.apex, true);
    else
        ok = sweep(sw, nullptr, 0);
    if (!ok && !*err) *err = -1;
    return finish(sw, ok);
}

int kv_x_sph_cne(KV_XSS_3D_HEADER* h, int swap, int* err)
{
    if (!h) return 0;
    KV_SURFACE* sc = swap ? h->srfA : h->srfB;
    KV_SURFACE* ss = swap ? h->srfB : h->srfA;
    const auto* cne = static_cast<const KV_CNE_PROP*>(kv_xss_form_rec(sc, KV_SRF_CONE, err));
    const auto* sph = cne ? static_cast<const KV_SPH_PROP*>(kv_xss_form_rec(ss, KV_SRF_SPHERE, err)) : nullptr;
    ConeGeom g;
    if (!cne || !sph || !cone_geom(cne, &g)) return 0;
    Sweep sw;
    setup(sw, h, err, KV_SWEEP_SPH_CNE);
    sw.pt = kv_sph_cne_pt;
    sw.ev = kv_sph_cne_eval;
    sw.axis_rule = 1;
    sw.apex_mid = true;
    kv_v_copy(g.apex, sw.apex, 3);
    KV_SWEEP_REC& r = sw.rec[0];
    kv_sph_cne_sweep_rec(cne, sph, &r);
    r.srfA = sc;
    r.srfB = ss;
    double d[3];
    kv_v_diff(sph->centre, g.apex, d, 3);
    second_branch(sw);
    sw.circles = true;
    double extra[2];
    int nextra = 0;
    if (g.rQ < 1e-10 && std::fabs(kv_v_len(d, 3) - sph->radius) < 1e-10) {
        // t = D . c vanishes: the ruling touches the sphere at the apex.
        nextra = kv_apex_angles(kv_v_dot(r.ax, r.c, 3), r.k * kv_v_dot(r.e2, r.c, 3),
                                r.k * kv_v_dot(r.e1, r.c, 3), extra);
        sw.only_minus = true;
    }
    const bool ok = sweep(sw, extra, nextra);
    return finish(sw, ok);
}

int kv_x_cyl_cne(KV_XSS_3D_HEADER* h, int swap, int* err)
{
    if (!h) return 0;
    KV_SURFACE* sy = swap ? h->srfB : h->srfA;
    KV_SURFACE* sc = swap ? h->srfA : h->srfB;
    const auto* cyl = static_cast<const KV_CYL_PROP*>(kv_xss_form_rec(sy, KV_SRF_CYLINDER, err));
    const auto* cne = cyl ? static_cast<const KV_CNE_PROP*>(kv_xss_form_rec(sc, KV_SRF_CONE, err)) : nullptr;
    ConeGeom g;
    if (!cyl || !cne || !cone_geom(cne, &g)) return 0;
    Sweep sw;
    setup(sw, h, err, KV_SWEEP_CYL_CNE);
    sw.pt = kv_cyl_cne_pt;
    sw.ev = kv_cyl_cne_eval;
    sw.axis_rule = 1;
    sw.apex_mid = true;
    kv_v_copy(g.apex, sw.apex, 3);
    KV_SWEEP_REC& r = sw.rec[0];
    kv_sweep_rec_frame(&r, cyl->start, cyl->axis);
    kv_sweep_rec_swept(&r, g.apex, g.to_apex, g.k, cyl->radius);
    r.srfA = sc;
    r.srfB = sy;
    second_branch(sw);
    if (kv_cyl_cne_ruling(cyl, cne)) {
        const bool ok = seeds_of(sw) && ruling_lines(sw, nullptr, false);
        if (!ok && !*err) *err = -1;
        return finish(sw, ok);
    }
    double extra[2];
    int nextra = 0;
    const double d = kv_dist_pt_line(g.apex, cyl->start, cyl->axis, 3);
    if (g.rQ < 1e-6 && std::fabs(d - cyl->radius) < 1e-6) {
        // B = P . D over the perpendicular coordinates vanishes.
        const double* P = r.X0;
        nextra = kv_apex_angles(P[0] * r.ax[0] + P[1] * r.ax[1],
                                r.k * (P[0] * r.e2[0] + P[1] * r.e2[1]),
                                r.k * (P[0] * r.e1[0] + P[1] * r.e1[1]), extra);
    }
    const bool ok = sweep(sw, extra, nextra);
    return finish(sw, ok);
}

int kv_x_cne_cne(KV_XSS_3D_HEADER* h, int* err)
{
    if (!h) return 0;
    const auto* ca = static_cast<const KV_CNE_PROP*>(kv_xss_form_rec(h->srfA, KV_SRF_CONE, err));
    const auto* cb = ca ? static_cast<const KV_CNE_PROP*>(kv_xss_form_rec(h->srfB, KV_SRF_CONE, err)) : nullptr;
    ConeGeom ga, gb;
    if (!ca || !cb || !cone_geom(ca, &ga) || !cone_geom(cb, &gb)) return 0;
    Sweep sw;
    setup(sw, h, err, KV_SWEEP_CNE_CNE);
    sw.pt = kv_cne_cne_pt;
    sw.ev = kv_cne_cne_eval;
    sw.axis_rule = 2;
    KV_SWEEP_REC& r = sw.rec[0];
    kv_sweep_rec_frame(&r, gb.apex, gb.to_apex);
    kv_sweep_rec_swept(&r, ga.apex, ga.to_apex, ga.k, 0.0);
    r.kB = gb.k;
    r.srfA = h->srfA;
    r.srfB = h->srfB;
    second_branch(sw);
    if (kv_v_dist(ga.apex, gb.apex, 3) < kTol) {
        const bool ok = seeds_of(sw) && ruling_lines(sw, ga.apex, true);
        if (!ok && !*err) *err = -1;
        return finish(sw, ok);
    }
    if (ga.rQ < kTol) {
        double u = 0.0, v = 0.0;
        int st = 0;
        const int on = kv_pt_on_srf(h->srfB, ga.apex, &u, &v, kTol, &st);
        if (st) *err = st;
        if (st || on > 0) return finish(sw, false);
    }
    double L[3];
    kv_v_diff(gb.apex, ga.apex, L, 3);
    if (kv_v_unit(L, 3)) {
        const double c1 = kv_v_dot(L, ca->axis, 3), c2 = kv_v_dot(L, cb->axis, 3);
        if (std::fabs(1.0 - c1 * c1 - ga.sinA * ga.sinA) < kTol &&
            std::fabs(1.0 - c2 * c2 - gb.sinA * gb.sinA) < kTol) {
            const bool ok = seeds_of(sw) && ruling_lines(sw, nullptr, true);
            if (!ok && !*err) *err = -1;
            return finish(sw, ok);
        }
    }
    const bool ok = sweep(sw, nullptr, 0);
    return finish(sw, ok);
}
