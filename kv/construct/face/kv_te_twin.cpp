// kv_te_twin.cpp: twinning overlapping trimmed edges.  Both edges are
// copied, the copies split and paired, and only when every pair is made do
// the copies replace the edges, so a failure leaves the model as it was.
#include "kv/construct/face/kv_te_twin.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_raise.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_gcon.h"
#include "kv/construct/face/kv_te_split.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/locate/kv_pt_crv_ep.h"
#include "kv/intersect/curve/kv_crv_pt_tan.h"
#include "kv/intersect/curve/kv_xcc.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/topology/kv_bnd_mono.h"
#include "kv/topology/kv_te_pedge.h"
#include "kv/topology/kv_te_util.h"

namespace {

constexpr double kParTolTeTwin = 1e-10;
constexpr double kZeroTol = 2.2e-15;

double dist3(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

bool unit(double* v, int n)
{
    double s = 0;
    for (int i = 0; i < n; ++i) s += v[i] * v[i];
    s = std::sqrt(s);
    if (s <= kv_tol_zero) return false;
    for (int i = 0; i < n; ++i) v[i] /= s;
    return true;
}

// The 3-D curve's single spline, or null.
KV_SPLINE* only_spline(KV_OB* x)
{
    if (!x) return nullptr;
    if (x->rec == KV_SPLINE_ID) return (KV_SPLINE*)x;
    if (x->rec == KV_CURVE_ID && ((KV_CURVE*)x)->nbs == 1) return ((KV_CURVE*)x)->bs0;
    return nullptr;
}

KV_SPLINE* first_spline(KV_OB* x)
{
    if (x && x->rec == KV_SPLINE_ID) return (KV_SPLINE*)x;
    if (x && x->rec == KV_CURVE_ID) return ((KV_CURVE*)x)->bs0;
    return nullptr;
}

// Point and unit tangent of te at p-curve parameter p, the tangent along
// the p-curve's direction; uv and its derivative too.
bool eval_at(KV_TEDGE* te, double p, double* uv, double* duv, double* P, double* T)
{
    KV_OB* X = te->edge;
    const double t = te->revedge == 1 ? -p : p;
    if (kv_eval1_1(p, (KV_OB*)te->pedge, uv, duv) < 0 || kv_eval1_1(t, X, P, T) < 0) return false;
    if (te->revedge == 1)
        for (int i = 0; i < 3; ++i) T[i] = -T[i];
    return unit(T, 3);
}

int flip_of(KV_TEDGE* te)
{
    KV_FACE* f = kv_te_face(te);
    return f ? f->flipnorm : 0;
}

bool usable(KV_TEDGE* te)
{
    return te && te->pedge && te->edge && !te->twin && kv_face_srf(kv_te_face(te));
}

// A lone copy of te (its own ring of one, same owner, no twin).
KV_TEDGE* lone_copy(KV_TEDGE* te)
{
    KV_TEDGE* c = (KV_TEDGE*)kv_copy(te);
    if (!c) return nullptr;
    c->next = c->prev = c;
    c->owner = te->owner;
    c->twin = nullptr;
    return c;
}

void free_ring(KV_TEDGE* te)
{
    while (te) {
        KV_TEDGE* nx = te->next != te ? te->next : nullptr;
        if (nx) {
            nx->prev = te->prev;
            te->prev->next = nx;
        }
        te->next = te->prev = te;
        te->twin = nullptr;
        KV_OB* o = te;
        kv_delete(&o);
        te = nx;
    }
}

// Puts the copy ring from c in place of te: te takes c's contents, the
// rest of the ring follows te, and c (holding te's old curves) is freed.
void install_te_twin(KV_TEDGE* te, KV_TEDGE* c)
{
    std::swap(te->edge, c->edge);
    std::swap(te->pedge, c->pedge);
    std::swap(te->e_tol, c->e_tol);
    std::swap(te->pe_tol, c->pe_tol);
    std::swap(te->revedge, c->revedge);
    std::swap(te->gcon, c->gcon);
    std::swap(te->mono, c->mono);
    te->twin = c->twin;
    if (te->twin) te->twin->twin = te;
    c->twin = nullptr;
    if (c->next != c) {
        KV_TEDGE* first = c->next;
        KV_TEDGE* last = c->prev;
        last->next = te->next;
        te->next->prev = last;
        te->next = first;
        first->prev = te;
    }
    c->next = c->prev = c;
    KV_OB* o = c;
    kv_delete(&o);
}

// Every distinct knot double of every member through map; cached
// properties dropped.
template <class F> void map_knots(KV_CURVE* c, F map)
{
    KV_SPLINE* bs = c->bs0;
    for (int i = 0; i < c->nbs && bs; ++i, bs = bs->next) {
        kv_prop_free_all(&bs->props);
        const double* last = nullptr;
        for (KV_NODE* x = kv_bs_first_node(bs); x; x = x->next) {
            if (x->t && x->t != last) *x->t = map(*x->t);
            last = x->t;
        }
    }
}

// A copy of the 3-D curve as a curve (a bare spline wrapped).
KV_CURVE* curve_copy(KV_OB* x)
{
    KV_OB* c = kv_copy(x);
    if (!c || c->rec == KV_CURVE_ID) return (KV_CURVE*)c;
    KV_CURVE* w = c->rec == KV_SPLINE_ID ? kv_crv_from_bs((KV_SPLINE*)c) : nullptr;
    if (!w) kv_delete(&c);
    return w;
}

// The knot at t raised to full multiplicity in its member (a joint is a
// break already).
bool full_knot(KV_CURVE* c, double t)
{
    double d[2];
    if (!kv_crv_find_bs(t, c) || kv_domain(c->bs, d) != 0) return false;
    if (t <= d[0] + kParTolTeTwin || t >= d[1] - kParTolTeTwin) return true;
    return kv_bs_insert_knot(t, c->bs->m, c->bs, kParTolTeTwin) >= 0;
}

// Moves the knot t to `to`: the knots from the nearest break below both to
// the nearest above both are mapped linearly piece by piece, which keeps
// the shape because every piece ends at a knot of full multiplicity.
bool remap_knots(KV_CURVE* c, double t, double to)
{
    const double lo = std::min(t, to) - kParTolTeTwin, hi = std::max(t, to) + kParTolTeTwin;
    double prev = -HUGE_VAL, next = HUGE_VAL;
    KV_SPLINE* bs = c->bs0;
    for (int i = 0; i < c->nbs && bs; ++i, bs = bs->next)
        for (KV_NODE* x = bs->node0; x && x->t; x = x->next) {
            if (*x->t < lo) prev = std::max(prev, *x->t);
            if (*x->t > hi) next = std::min(next, *x->t);
            if (x == bs->noden) break;
        }
    if (prev == -HUGE_VAL || next == HUGE_VAL || !full_knot(c, prev) || !full_knot(c, next))
        return false;
    auto map = [&](double v) {
        if (v <= prev || v >= next) return v;
        return v <= t ? prev + (v - prev) * (to - prev) / (t - prev) : to + (v - t) * (next - to) / (next - t);
    };
    map_knots(c, map);
    return true;
}

// The part's 3-D curve as one spline: its own, or a joined copy in *tmp.
KV_SPLINE* one_spline(KV_OB* x, KV_SPLINE** tmp)
{
    *tmp = nullptr;
    if (KV_SPLINE* s = only_spline(x)) return s;
    if (x && x->rec == KV_CURVE_ID) *tmp = kv_crv_to_bs((KV_CURVE*)x);
    return *tmp;
}

}  // namespace

int kv_te_overlap_pt(KV_TEDGE* te, const double* P, const double* T, double tol, KV_SPLIT_PT* sp)
{
    if (!usable(te) || !P || !sp) return 0;
    KV_OB* X = te->edge;
    KV_OB* pc = (KV_OB*)te->pedge;
    KV_SURFACE* srf = kv_face_srf(kv_te_face(te));
    double t = 0, xd[2], pd[2];
    if (kv_te_closest_params(te, P, &t, nullptr, nullptr) != 0 || kv_domain(X, xd) != 0 ||
        kv_domain(pc, pd) != 0)
        return 0;
    if (t <= xd[0] + kParTolTeTwin || t >= xd[1] - kParTolTeTwin) return 0;
    double F[3], Tx[3];
    if (kv_eval1_1(t, X, F, Tx) < 0 || !unit(Tx, 3)) return 0;
    const double d = dist3(P, F);
    if (d > tol) return 0;
    // A proper foot: the offset stands perpendicular to the curve.
    const double along = std::fabs((P[0] - F[0]) * Tx[0] + (P[1] - F[1]) * Tx[1] + (P[2] - F[2]) * Tx[2]);
    if (d >= kv_tol_dist && along >= d * kv_sin_angle_tol) return 0;
    // The surface point nearest P, searched from the p-curve's point at the foot.
    const double p0 = std::clamp(te->revedge == 1 ? -t : t, pd[0], pd[1]);
    double uv0[2], uv[2], S[3];
    if (kv_eval1_0(p0, pc, uv0) < 0) return 0;
    uv[0] = uv0[0];
    uv[1] = uv0[1];
    const int side = kv_srf_closest_param(srf, P, 40, uv);
    if (side < 0 || side >= 5) return 0;
    // On a collapsed side only the p-curve knows the running parameter.
    if (side == 1 || side == 3) uv[0] = uv0[0];
    if (side == 2 || side == 4) uv[1] = uv0[1];
    if (kv_eval2_0(uv[0], uv[1], (KV_OB*)srf, S) < 0) return 0;
    const double tt = std::max(te->e_tol, tol), rr = std::max(te->pe_tol, tol);
    const double t2 = std::max(2 * tt * tt, 1e-12), r2 = std::max(2 * rr * rr, 1e-12);
    if (dist3(P, S) * dist3(P, S) > t2) return 0;
    double p = p0, q[2], Q[3];
    if (kv_crv_local_param(pc, uv, &p, 40) < 0) {
        p = p0;
        if (kv_crv_closest_param(pc, uv, 0, &p) < 0) return 0;
    }
    if (p <= pd[0] + kParTolTeTwin || p >= pd[1] - kParTolTeTwin) return 0;
    if (kv_eval1_0(p, pc, q) < 0 || kv_eval2_0(q[0], q[1], (KV_OB*)srf, Q) < 0) return 0;
    const double qs = dist3(Q, S), qp = dist3(Q, P);
    if (qs * qs > r2 && qp * qp > t2 + r2) return 0;
    // The tangent along te's 3-D curve, and its (u, v) image along the p-curve.
    double T3[3] = {Tx[0], Tx[1], Tx[2]};
    if (T) {
        double c = T[0] * Tx[0] + T[1] * Tx[1] + T[2] * Tx[2];
        for (int i = 0; i < 3; ++i) T3[i] = c < 0 ? -T[i] : T[i];
        if (!unit(T3, 3)) return 0;
    }
    double S0[3], Su[3], Sv[3];
    if (kv_eval2_1(uv[0], uv[1], (KV_OB*)srf, S0, Su, Sv) < 0) return 0;
    const double a11 = Su[0] * Su[0] + Su[1] * Su[1] + Su[2] * Su[2];
    const double a12 = Su[0] * Sv[0] + Su[1] * Sv[1] + Su[2] * Sv[2];
    const double a22 = Sv[0] * Sv[0] + Sv[1] * Sv[1] + Sv[2] * Sv[2];
    const double b1 = Su[0] * T3[0] + Su[1] * T3[1] + Su[2] * T3[2];
    const double b2 = Sv[0] * T3[0] + Sv[1] * T3[1] + Sv[2] * T3[2];
    const double det = a11 * a22 - a12 * a12;
    double duv[2];
    if (det > 1e-14 * a11 * a22 && det > 0) {
        duv[0] = (b1 * a22 - b2 * a12) / det;
        duv[1] = (a11 * b2 - a12 * b1) / det;
        if (te->revedge == 1) {
            duv[0] = -duv[0];
            duv[1] = -duv[1];
        }
    } else if (kv_eval1_1(p, pc, q, duv) < 0) {  // no tangent plane: the p-curve's own
        return 0;
    }
    if (!unit(duv, 2)) return 0;
    sp->t = t;
    sp->p = p;
    for (int i = 0; i < 2; ++i) {
        sp->uv[i] = uv[i];
        sp->duv[i] = duv[i];
    }
    for (int i = 0; i < 3; ++i) {
        sp->P[i] = S[i];
        sp->T[i] = T3[i];
    }
    return 1;
}

int kv_te_overlap_find(KV_TEDGE* A, KV_TEDGE* B, double tol, KV_SPLIT_PT splits_a[2], int* na,
                       KV_SPLIT_PT splits_b[2], int* nb)
{
    *na = *nb = 0;
    if (!usable(A) || !usable(B)) return -1;
    KV_TEDGE* e[2] = {A, B};
    double P[2][2][3], T[2][2][3];
    bool closed[2];
    for (int k = 0; k < 2; ++k) {
        double pd[2], uv[2], duv[2];
        if (kv_domain((KV_OB*)e[k]->pedge, pd) != 0) return -1;
        for (int j = 0; j < 2; ++j)
            if (!eval_at(e[k], pd[j], uv, duv, P[k][j], T[k][j])) return -1;
        closed[k] = dist3(P[k][0], P[k][1]) < kv_tol_dist;
    }
    KV_SPLIT_PT* out[2] = {splits_a, splits_b};
    int* cnt[2] = {na, nb};
    for (int k = 0; k < 2; ++k) {
        const int o = 1 - k;
        for (int j = 0; j < 2; ++j) {
            if (closed[o] && j == 1) continue;
            const double* Q = P[o][j];
            // An end that meets an end of the other edge is no split point.
            if (dist3(Q, P[k][0]) < kv_tol_dist || dist3(Q, P[k][1]) < kv_tol_dist) continue;
            KV_SPLIT_PT sp{};
            if (kv_te_overlap_pt(e[k], Q, T[o][j], tol, &sp) != 1) continue;
            double F[3], Tk[3];
            if (kv_eval1_1(sp.t, e[k]->edge, F, Tk) < 0 || !unit(Tk, 3)) return -1;
            const double c = Tk[0] * T[o][j][0] + Tk[1] * T[o][j][1] + Tk[2] * T[o][j][2];
            if (std::fabs(c) <= 0.5) continue;
            out[k][(*cnt[k])++] = sp;
        }
        if (*cnt[k] == 2) {
            if (std::fabs(out[k][0].p - out[k][1].p) <= kParTolTeTwin)
                *cnt[k] = 1;
            else if (out[k][0].p > out[k][1].p)
                std::swap(out[k][0], out[k][1]);
        }
    }
    return 0;
}

KV_OVERLAP_SEG* kv_overlap_segs(KV_TEDGE* te, int count)
{
    KV_OVERLAP_SEG* ring = nullptr;
    KV_TEDGE* e = te;
    for (int i = 0; i < count; ++i, e = e->next) {
        auto* s = (KV_OVERLAP_SEG*)kv_alloc_zero(1, sizeof(KV_OVERLAP_SEG));
        double pd[2];
        bool ok = s && kv_domain((KV_OB*)e->pedge, pd) == 0;
        if (ok) {
            s->te = e;
            s->p0 = pd[0];
            s->p1 = pd[1];
            s->t0 = e->revedge == 1 ? -pd[1] : pd[0];
            s->t1 = e->revedge == 1 ? -pd[0] : pd[1];
            ok = eval_at(e, pd[0], s->uv0, s->duv0, s->P0, s->T0) &&
                 eval_at(e, pd[1], s->uv1, s->duv1, s->P1, s->T1);
        }
        if (!ok) {
            kv_free(&s, sizeof(KV_OVERLAP_SEG));
            kv_overlap_segs_free(&ring);
            return nullptr;
        }
        if (!ring) {
            ring = s->next = s->prev = s;
        } else {
            s->prev = ring->prev;
            s->next = ring;
            ring->prev->next = s;
            ring->prev = s;
        }
    }
    return ring;
}

void kv_overlap_segs_free(KV_OVERLAP_SEG** ring)
{
    if (!ring || !*ring) return;
    KV_OVERLAP_SEG* s = *ring;
    s->prev->next = nullptr;
    while (s) {
        KV_OVERLAP_SEG* nx = s->next;
        kv_free(&s, sizeof(KV_OVERLAP_SEG));
        s = nx;
    }
    *ring = nullptr;
}

KV_TEDGE* kv_te_split_pt(KV_TEDGE* te, double p, double t, const double* uv, const double* duv,
                         const double* P, const double* T, int32_t* status)
{
    KV_SURFACE* srf = te ? kv_face_srf(kv_te_face(te)) : nullptr;
    double pd[2], xd[2];
    KV_OB* part[4] = {};  // the p-curve's low and high parts, the 3-D curve's
    KV_TEDGE* e[2] = {};
    auto fail = [&]() -> KV_TEDGE* {
        for (KV_TEDGE* x : e)
            if (x) {
                x->next = x->prev = x;
                KV_OB* o = x;
                kv_delete(&o);
            }
        for (KV_OB*& o : part)
            if (o) kv_delete(&o);
        if (status) *status = 1;
        return nullptr;
    };
    if (!te || !te->edge || !te->pedge || te->twin || !srf || !uv || !duv || !P || !T ||
        kv_domain((KV_OB*)te->pedge, pd) != 0 || kv_domain(te->edge, xd) != 0 ||
        p <= pd[0] + kParTolTeTwin || p >= pd[1] - kParTolTeTwin || t <= xd[0] + kParTolTeTwin || t >= xd[1] - kParTolTeTwin)
        return fail();
    KV_CURVE* pc = (KV_CURVE*)kv_copy((KV_OB*)te->pedge);
    part[1] = (KV_OB*)pc;
    KV_CURVE* xc = pc ? curve_copy(te->edge) : nullptr;
    part[3] = (KV_OB*)xc;
    if (!xc || kv_crv_set_pt_tan_at(pc, &p, uv, duv, duv) != 0 ||
        kv_crv_set_pt_tan_at(xc, &t, P, T, T) != 0 || !full_knot(xc, t))
        return fail();
    // The 3-D split falls where the p-curve's does.
    const double to = te->revedge == 1 ? -p : p;
    if (std::fabs(t - to) > kParTolTeTwin) {
        if (!remap_knots(xc, t, to)) return fail();
        t = to;
    }
    part[0] = kv_pob1_split(part[1], p);
    if (!part[0] || part[0] == part[1]) {
        part[0] = nullptr;
        return fail();
    }
    part[2] = kv_pob1_split(part[3], t);
    if (!part[2] || part[2] == part[3]) {
        part[2] = nullptr;
        return fail();
    }
    for (KV_OB* o : part) kv_set_box(o);
    // Under revedge the p-curve's first part runs over the 3-D curve's second.
    const int x0 = te->revedge == 1 ? 3 : 2;
    for (int k = 0; k < 2; ++k) {
        e[k] = kv_bld_tedge(nullptr, nullptr, te->owner, part[k == 0 ? x0 : 5 - x0], te->e_tol,
                            te->revedge, te->gcon, te->mono, (KV_CURVE*)part[k], te->pe_tol, nullptr);
        if (!e[k]) return fail();
        part[k] = part[k == 0 ? x0 : 5 - x0] = nullptr;
    }
    e[0]->next = e[0]->prev = e[1];
    e[1]->next = e[1]->prev = e[0];
    int err = 0;
    if (!kv_bnd_split_monotone(e[0], e[1], srf, &err)) return fail();
    // Nothing below fails: te takes the first part, the new edge follows it.
    std::swap(te->edge, e[0]->edge);
    std::swap(te->pedge, e[0]->pedge);
    te->mono = e[0]->mono;
    KV_TEDGE* ne = e[1];
    e[0]->next = e[0]->prev = e[0];
    KV_OB* o = e[0];
    kv_delete(&o);
    ne->next = te->next;
    ne->prev = te;
    te->next->prev = ne;
    te->next = ne;
    return ne;
}

int kv_te_pcrv_to_twin(KV_TEDGE* giver, KV_TEDGE* keeper, int rev, double tol)
{
    double d[2], pd[2];
    if (!giver || !keeper || !giver->pedge || !giver->pedge->bs0 || !keeper->edge ||
        kv_domain(keeper->edge, d) != 0 || kv_domain((KV_OB*)giver->pedge, pd) != 0)
        return -1;
    auto* c = (KV_CURVE*)kv_copy((KV_OB*)giver->pedge);
    if (!c) return -1;
    c->owner = giver->pedge->owner;
    auto drop = [&]() {
        KV_OB* o = c;
        kv_delete(&o);
        return -1;
    };
    // Bezier spans: a piecewise linear change of parameter then keeps the shape.
    std::vector<double> from;
    KV_SPLINE* bs = c->bs0;
    for (int i = 0; i < c->nbs && bs; ++i, bs = bs->next) {
        if (kv_bs_to_bezier_knots(bs) != 0) return drop();
        for (KV_NODE* x = bs->node0; x; x = x->next) {
            if (from.empty() || *x->t > from.back()) from.push_back(*x->t);
            if (x == bs->noden) break;
        }
    }
    const double a = rev == 1 ? -d[1] : d[0], b = rev == 1 ? -d[0] : d[1];
    std::vector<double> to(from.size(), a);
    bool found = from.size() >= 2;
    // Each interior knot takes the parameter of its own 3-D point on the kept curve.
    for (size_t i = 1; found && i + 1 < from.size(); ++i) {
        double P[3];
        const double t = giver->revedge == 1 ? -from[i] : from[i];
        if (kv_eval1_0(t, giver->edge, P) < 0) return drop();
        KV_PTCRV r{};
        int on = 0;
        if (keeper->edge->rec == KV_SPLINE_ID)
            on = kv_pt_on_bs_rec(P, (KV_SPLINE*)keeper->edge, tol, &r);
        else
            on = kv_pt_on_crv(P, (KV_CURVE*)keeper->edge, nullptr, tol, &r, nullptr);
        const bool in = r.in_flag && r.in_dist <= std::max(tol, kv_tol_dist) &&
                        (!r.end_flag || r.in_dist <= r.end_dist);
        const double s = in ? r.in_t : r.end_t;
        to[i] = rev == 1 ? -s : s;
        found = on == 1 && (in || r.end_flag) && to[i] > to[i - 1] + kParTolTeTwin && to[i] < b - kParTolTeTwin;
    }
    if (found) {
        to.back() = b;
        const size_t n = from.size();
        auto map = [&](double t) {
            const size_t j = std::min<size_t>(
                std::max<size_t>(std::upper_bound(from.begin(), from.end(), t) - from.begin(), 1), n - 1);
            const double f0 = from[j - 1], f1 = from[j];
            return to[j - 1] + (to[j] - to[j - 1]) * (t - f0) / (f1 - f0);
        };
        map_knots(c, map);
    } else {
        kv_te_crv_reparam((KV_OB*)c, a, b);
    }
    kv_set_box((KV_OB*)c);
    KV_OB* old = (KV_OB*)giver->pedge;
    giver->pedge = c;
    kv_delete(&old);
    return 0;
}

int kv_te_make_twins(KV_TEDGE* A, KV_TEDGE* B, double dev, int32_t* status)
{
    if (!A || !B || !A->edge || !B->edge || !A->pedge || !B->pedge) {
        if (status) *status = 1;
        return -1;
    }
    KV_SPLINE* sa = first_spline(A->edge);
    KV_SPLINE* sb = first_spline(B->edge);
    const bool za = A->e_tol < kZeroTol, zb = B->e_tol < kZeroTol;
    KV_TEDGE* give = B;
    if (za != zb)
        give = za ? B : A;
    else if (sa && sb && sa->n + 2 * sa->m - 1 > sb->n + 2 * sb->m - 1)
        give = A;
    KV_TEDGE* keep = give == A ? B : A;
    // The giving edge's new revedge: its p-curve keeps its direction, so it
    // flips when its own 3-D curve runs against the kept one.
    double gd[2], kd[2], G0[3], G1[3], K0[3];
    if (kv_domain(give->edge, gd) != 0 || kv_domain(keep->edge, kd) != 0 ||
        kv_eval1_0(gd[0], give->edge, G0) < 0 || kv_eval1_0(gd[1], give->edge, G1) < 0 ||
        kv_eval1_0(kd[0], keep->edge, K0) < 0) {
        if (status) *status = 1;
        return -1;
    }
    const bool against = dist3(G1, K0) < dist3(G0, K0);
    const int rev = (give->revedge == 1) != against ? 1 : 0;
    if (kv_te_pcrv_to_twin(give, keep, rev, give->e_tol + keep->e_tol + dev) != 0) {
        if (status) *status = 1;
        return -1;
    }
    const double g_pe = give->pe_tol;
    // At least the distance tolerance: the edge now runs on a curve not its own.
    give->e_tol = std::max(A->e_tol + B->e_tol + dev, kv_tol_dist);
    give->pe_tol = dev + keep->e_tol + g_pe;
    for (KV_TEDGE* e : {A, B})
        for (double* v : {&e->e_tol, &e->pe_tol}) {
            if (*v < kZeroTol)
                *v = 0;
            else if (*v < kv_tol_dist)
                *v = kv_tol_dist;
        }
    give->revedge = rev;
    kv_delete(&give->edge);
    A->twin = B;
    B->twin = A;
    A->gcon = B->gcon = -1;
    return 0;
}

int kv_te_twin_overlap(KV_TEDGE* A, KV_TEDGE* B, double tol, int32_t* status)
{
    int32_t st = 0;
    if (status) *status = 0;
    if (!A || !B || A == B || tol < 0) {
        if (status) *status = 1;
        return 0;
    }
    if (!usable(A) || !usable(B)) return 0;
    KV_SPLIT_PT sa[2], sb[2];
    int na = 0, nb = 0;
    if (kv_te_overlap_find(A, B, tol, sa, &na, sb, &nb) != 0) {
        if (status) *status = 1;
        return 0;
    }
    KV_TEDGE* ca = lone_copy(A);
    KV_TEDGE* cb = ca ? lone_copy(B) : nullptr;
    KV_OVERLAP_SEG* ra = nullptr;
    KV_OVERLAP_SEG* rb = nullptr;
    int pairs = 0;
    auto fail = [&]() {
        kv_overlap_segs_free(&ra);
        kv_overlap_segs_free(&rb);
        free_ring(ca);
        free_ring(cb);
        if (status) *status = st ? st : 1;
        return 0;
    };
    if (!cb) return fail();
    // Split the copies at their points in edge order.  A split moves the
    // 3-D knots beyond it: the second point's 3-D parameter is found again.
    for (int k = 0; k < 2; ++k) {
        KV_TEDGE* cur = k == 0 ? ca : cb;
        KV_SPLIT_PT* sp = k == 0 ? sa : sb;
        for (int i = 0; i < (k == 0 ? na : nb); ++i) {
            if (i > 0 && kv_crv_closest_param(cur->edge, sp[i].P, 0, &sp[i].t) < 0) return fail();
            cur = kv_te_split_pt(cur, sp[i].p, sp[i].t, sp[i].uv, sp[i].duv, sp[i].P, sp[i].T, &st);
            if (!cur) return fail();
        }
    }
    ra = kv_overlap_segs(ca, na + 1);
    rb = ra ? kv_overlap_segs(cb, nb + 1) : nullptr;
    if (!rb) return fail();
    // Loops of faces of one orientation run opposite ways along a common
    // part: the p-curves of the parts then meet end to start.
    const bool same = flip_of(A) != flip_of(B);
    KV_OVERLAP_SEG* a = ra;
    int ia = 1;
    do {
        KV_OVERLAP_SEG* b = rb;
        int ib = 1;
        do {
            if (!b->partner) {
                const double* bs = same ? b->P0 : b->P1;
                const double* be = same ? b->P1 : b->P0;
                if (dist3(a->P0, bs) <= tol && dist3(a->P1, be) <= tol) {
                    KV_SPLINE *ta = nullptr, *tb = nullptr;
                    KV_SPLINE* xa = one_spline(a->te->edge, &ta);
                    KV_SPLINE* xb = xa ? one_spline(b->te->edge, &tb) : nullptr;
                    // The 3-D curves' expected orientation.
                    const bool flip = (a->te->revedge == 1) != (b->te->revedge == 1);
                    const int want = same != flip ? 1 : -1;
                    double dev = 0;
                    int32_t ost = 0;
                    const int o = xb ? kv_bs_overlap_dev(xa, xb, tol, &dev, &ost) : 0;
                    kv_bs_free(&ta);
                    kv_bs_free(&tb);
                    if (!xb || ost != 0) {
                        st = ost ? ost : 1;
                        return fail();
                    }
                    if (o == want) {
                        b->partner = ia;
                        a->partner = ib;
                        a->dev = b->dev = dev;
                        break;
                    }
                }
            }
            b = b->next;
            ++ib;
        } while (b != rb);
        a = a->next;
        ++ia;
    } while (a != ra);
    a = ra;
    do {
        if (a->partner) {
            KV_OVERLAP_SEG* b = rb;
            for (int i = 1; i < a->partner; ++i) b = b->next;
            if (kv_te_make_twins(a->te, b->te, a->dev, &st) != 0) return fail();
            ++pairs;
        }
        a = a->next;
    } while (a != ra);
    kv_overlap_segs_free(&ra);
    kv_overlap_segs_free(&rb);
    if (pairs == 0) {
        free_ring(ca);
        free_ring(cb);
        return 0;
    }
    // Every pair is made: the copies take the edges' places.
    install_te_twin(A, ca);
    install_te_twin(B, cb);
    for (KV_TEDGE* e = A;;) {
        int gst = 0;
        if (e->twin && e->gcon == -1) kv_te_gcon_compute(e, &gst);
        e = e->next;
        if (e == A) break;
    }
    return pairs;
}
