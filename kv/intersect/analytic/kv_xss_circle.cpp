// kv_xss_circle.cpp: circles of the analytic surface pairs.
#include "kv/intersect/analytic/kv_xss_circle.h"

#include <cmath>
#include <utility>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/locate/kv_pt_srf_ep.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/analytic/kv_anl_rel.h"
#include "kv/intersect/analytic/kv_xss_seeds.h"
#include "kv/object/curve/kv_bs_join.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/object/base/kv_vec.h"

namespace {

constexpr double kTwoPiXssCircle = 6.283185307179586;

// The distinct knots of the direction, first and last included; null when
// the heap fails.
KV_CPOINT* breaks_of(KV_SURFACE* srf, int dir)
{
    return dir == 0 ? kv_srf_u_breaks(srf) : kv_srf_v_breaks(srf);
}

// Moves the points of from to the end of *to (made when null); false when
// the heap fails making it (from keeps them).
bool splice_pts(KV_CP_LIST* from, KV_CP_LIST** to)
{
    if (!from->n) return true;
    if (!*to) {
        *to = kv_bld_cp_list(nullptr, nullptr, 0, 3);
        if (!*to) return false;
    }
    KV_CP_LIST* t = *to;
    if (t->cpn) {
        t->cpn->next = from->cp1;
        from->cp1->prev = t->cpn;
    } else {
        t->cp1 = from->cp1;
    }
    t->cpn = from->cpn;
    t->n += from->n;
    from->cp1 = from->cpn = nullptr;
    from->n = 0;
    return true;
}

bool is_planar(KV_SURFACE* s)
{
    const int f = kv_srf_form(s);
    return f == KV_SRF_PLANE || f == KV_SRF_PLNQUAD;
}

// The header's surfaces in testing order: the plane's test first, as the
// cheaper and the more often false; with their closed forms.
// (Closed forms already held by the pair's knot lines are taken from there.)
struct TestOrder {
    KV_SURFACE* first;
    KV_SURFACE* second;
    KV_XSS_QUADRIC q1, q2;
    explicit TestOrder(KV_XSS_3D_HEADER* h, const KV_XSS_KNOT_LINES* L1 = nullptr,
                       const KV_XSS_KNOT_LINES* L2 = nullptr)
        : first(h->srfA), second(h->srfB)
    {
        if (is_planar(second) && !is_planar(first)) std::swap(first, second);
        auto quad = [&](KV_SURFACE* s) {
            return L1 && L1->srf == s ? L1->quad : L2 && L2->srf == s ? L2->quad : kv_xss_quadric(s);
        };
        q1 = quad(first);
        q2 = quad(second);
    }
};

// P on srf within the distance tolerance: the closed form where it tells,
// else the point inversion.
bool on_srf_xss_circle(KV_SURFACE* srf, const KV_XSS_QUADRIC& q, const double* P, int* err, bool* ok)
{
    const int quick = kv_xss_quadric_on(&q, P, kv_tol_dist);
    if (quick >= 0) return quick == 1;
    double u = 0.0, v = 0.0;
    int st = 0;
    const bool a = kv_pt_on_srf(srf, P, &u, &v, kv_tol_dist, &st) > 0;
    if (st) {
        *err = st;
        *ok = false;
        return false;
    }
    return a;
}

bool on_both_xss_circle(const TestOrder& o, const double* P, int* err, bool* ok)
{
    return on_srf_xss_circle(o.first, o.q1, P, err, ok) && on_srf_xss_circle(o.second, o.q2, P, err, ok);
}

// kv_srf_iso_plane with the breaks along the curve (ks) given.
int iso_plane(KV_SURFACE* srf, int dir, double knot, const KV_CPOINT* ks, double* P, double* n)
{
    const bool two = ks->next != nullptr;
    const double k0 = ks->P[0], k1 = two ? ks->next->P[0] : k0;
    if (!two) return 0;
    auto eval = [&](double s, double* X, double* along, double* other) {
        double Su[3], Sv[3];
        const double u = dir == 0 ? knot : s, v = dir == 0 ? s : knot;
        if (kv_eval_srf_d1(u, v, srf, X, Su, Sv) < 0) return false;
        kv_v_copy(dir == 0 ? Sv : Su, along, 3);
        if (other) kv_v_copy(dir == 0 ? Su : Sv, other, 3);
        return true;
    };
    const int deg = dir == 0 ? srf->mv : srf->mu;
    double D[3], Q[3];
    if (deg == 1) {
        if (!eval(0.5 * (k0 + k1), P, D, Q) || !kv_v_unit_min(D, D, 3, kv_tol_dist)) return 0;
        kv_v_sub_scaled(Q, kv_v_dot(Q, D, 3), D, n, 3);
    } else {
        double X[3], D2[3];
        if (!eval(k0, P, D, nullptr) || !eval(k1, X, D2, nullptr)) return 0;
        kv_v_cross(D, D2, n);
    }
    return kv_v_unit_min(n, n, 3, kv_tol_dist);
}

// Whether the span of bs ending at the knot of mid (the first node holding
// it) is one segment of a chain of rational quadratic segments meeting at
// double knots: its start, mid's shoulder (weight) and its end.
bool is_conic_segment(const KV_SPLINE* bs, const KV_NODE* mid)
{
    const KV_NODE* a = mid->prev;
    const KV_NODE* b = mid->next;
    return bs->m == 2 && bs->rat == 1 && bs->dim == 3 && a && b && a->t && mid->t && b->t == mid->t && a->Pw &&
           mid->Pw && b->Pw && a->Pw[3] == 1.0 && b->Pw[3] == 1.0 &&
           (a == bs->node0 || (a->prev && a->prev->t == a->t));
}

// Cuts increasing spans off one copy of bs, each as kv_bs_sub would from a
// fresh copy: the circle's spans are conic segments meeting at full knots,
// so a cut changes nothing after it, and the spline is copied once.
struct SpanCutter {
    KV_SPLINE* bs;
    KV_OB* rest = nullptr;
    bool used = false;

    // The span ending at the knot of mid (the first node holding it) when it
    // is one segment of a chain of rational quadratic segments meeting at
    // double knots, as the cut would give it: its three points copied.  Null
    // with *tried false when the spline is not such a chain there.
    KV_SPLINE* segment(KV_NODE* mid, bool* tried)
    {
        KV_NODE* a = mid->prev;
        KV_NODE* b = mid->next;
        *tried = is_conic_segment(bs, mid);
        if (!*tried) return nullptr;
        const double pts[3][3] = {{a->Pw[0], a->Pw[1], a->Pw[2]},
                                  {mid->Pw[0], mid->Pw[1], mid->Pw[2]},
                                  {b->Pw[0], b->Pw[1], b->Pw[2]}};
        return kv_bs_conic_chain(1, pts, &mid->Pw[3], *a->t, mid->t, 3, bs->ctype, 0);
    }

    KV_SPLINE* take(double t0, double t1, KV_NODE* mid)
    {
        bool tried = false;
        KV_SPLINE* seg = segment(mid, &tried);
        if (tried) return seg;
        if (!used) {
            used = true;
            rest = kv_bs_copy(bs, nullptr, nullptr);
        }
        if (!rest) return nullptr;
        double d[2];
        const bool cut_start = kv_domain(rest, d) == 0 && t0 > d[0] + std::fabs(d[1] - d[0]) * kv_tol_rel;
        KV_OB* before = kv_pob1_split(rest, t0);
        if (before == rest || (!before && cut_start)) {
            drop();
            return nullptr;
        }
        if (before) kv_delete(&before);
        KV_OB* part = kv_pob1_split(rest, t1);
        if (!part) {
            drop();
            return nullptr;
        }
        auto* sp = static_cast<KV_SPLINE*>(part);
        if (part == rest) {
            rest = nullptr;
        } else {
            // The split rings the two pieces; the rest stays out of the result.
            auto* r = static_cast<KV_SPLINE*>(rest);
            r->next = r->prev = r;
            sp->next = sp->prev = sp;
        }
        return sp;
    }
    void drop()
    {
        if (rest) kv_delete(&rest);
    }
};

// The knot lines round the axis of a whole cylinder, cone or sphere:
// each lies in a half-plane bounded by the axis.  A point of the knot's
// plane on that half (clear of the axis, on the surface as the closed form
// tells) is the knot line's own point, whose inversion gives the knot: it
// is taken without one.  A point on the other half lies half a turn away,
// at least the shortest knot interval of the direction off the knot in
// parameter: with intervals of a tenth of the range or more, it is left
// as the inversion's parameter test would leave it.
//
// The knot lines across the axis are whole circles about it, each alone in
// its plane on the surface: a point of the plane on the surface (as the
// closed form tells) is the circle's own point, again taken without an
// inversion.

void radial(const KV_XSS_QUADRIC& quad, const double* P, double* r)
{
    kv_v_diff(P, quad.base, r, 3);
    kv_v_sub_scaled(r, kv_v_dot(r, quad.axis, 3), quad.axis, r, 3);
}

// The radial unit direction of the knot line's middle point.
bool half_plane(const KV_XSS_KNOT_LINES& L, int dir, double knot, double* m)
{
    const KV_CPOINT* run = L.ks[1 - dir];
    const KV_CPOINT* last = run;
    while (last->next) last = last->next;
    const double mid = 0.5 * (run->P[0] + last->P[0]);
    double P[3];
    if (kv_eval_srf_pt(dir == 0 ? knot : mid, dir == 0 ? mid : knot, L.srf, P) < 0) return false;
    radial(L.quad, P, m);
    return kv_v_unit_min(m, m, 3, kv_xss_seed_band) != 0;
}

// 1 on the knot line's half (and on the surface), -1 on the other, 0
// when the inversion must tell.
int side_of_xss_circle(const KV_XSS_QUADRIC& quad, const double* X, const double* m)
{
    double r[3];
    radial(quad, X, r);
    const double len = kv_v_len(r, 3), s = kv_v_dot(r, m, 3);
    if (len <= kv_xss_seed_band) return 0;
    if (s < -0.5 * len) return -1;
    return s > 0.5 * len && kv_xss_quadric_on(&quad, X, kv_tol_dist) == 1 ? 1 : 0;
}

}  // namespace

int kv_xss_add_pt(KV_CP_LIST* list, const double* P, int dim)
{
    KV_CPOINT* cp = kv_bld_cpoint(nullptr, list->cpn, dim);
    if (!cp) return 0;
    kv_v_copy(P, cp->P, dim);
    if (!list->cp1) list->cp1 = cp;
    list->cpn = cp;
    ++list->n;
    return 1;
}

int kv_srf_iso_plane(KV_SURFACE* srf, int dir, double knot, double* P, double* n)
{
    if (!srf) return 0;
    // Along the curve: v for dir 0, u for dir 1.
    KV_CPOINT* ks = breaks_of(srf, dir == 0 ? 1 : 0);
    if (!ks) return -1;
    const int r = iso_plane(srf, dir, knot, ks, P, n);
    kv_cpt_list_free(&ks, 1);
    return r;
}

KV_XSS_KNOT_LINES::~KV_XSS_KNOT_LINES()
{
    for (KV_CPOINT*& k : ks)
        if (k) kv_cpt_list_free(&k, 1);
    kv_free(&line, 0);
}

int kv_xss_knot_lines(KV_SURFACE* srf, KV_XSS_KNOT_LINES* L)
{
    // The breaks of both directions once: a knot line's plane needs the
    // other direction's.
    L->srf = srf;
    L->ks[0] = breaks_of(srf, 0);
    if (L->ks[0]) L->ks[1] = breaks_of(srf, 1);
    for (int d = 0; d < 2; ++d)
        for (KV_CPOINT* k = L->ks[d]; k; k = k->next) ++L->n[d];
    if (L->ks[0] && L->ks[1])
        L->line = static_cast<KV_XSS_KNOT_LINES::Line*>(
            kv_alloc_array(static_cast<size_t>(L->n[0] + L->n[1]), sizeof(KV_XSS_KNOT_LINES::Line)));
    if (!L->line) {
        for (KV_CPOINT*& k : L->ks)
            if (k) kv_cpt_list_free(&k, 1);
        L->n[0] = L->n[1] = 0;
        return 0;
    }
    for (int i = 0; i < L->n[0] + L->n[1]; ++i) L->line[i] = KV_XSS_KNOT_LINES::Line{};
    L->quad = kv_xss_quadric(srf);
    if (L->quad.kind == 2 || L->quad.kind == 3) L->around = srf->mu == 2 ? 0 : 1;
    if (L->quad.kind == 4) L->around = srf->poleu == 3 ? 1 : 0;
    return 1;
}

int kv_circle_knot_breaks(KV_SURFACE* srf, const double* c, const double* q, double a, double minlen,
                          KV_CP_LIST* breaks, int* err)
{
    KV_XSS_KNOT_LINES L;
    if (!kv_xss_knot_lines(srf, &L)) {
        *err = -1;
        return 0;
    }
    return kv_circle_knot_breaks_at(&L, c, q, a, minlen, breaks, err);
}

int kv_circle_knot_breaks_at(KV_XSS_KNOT_LINES* L, const double* c, const double* q, double a, double minlen,
                             KV_CP_LIST* breaks, int* err)
{
    KV_SURFACE* srf = L->srf;
    for (int dir = 0; dir < 2; ++dir) {
        KV_CPOINT* ks = L->ks[dir];
        KV_XSS_KNOT_LINES::Line* line = L->line + (dir == 0 ? 0 : L->n[0]);
        const int pole = dir == 0 ? srf->poleu : srf->polev;
        const double lo = ks->P[0];
        double hi = lo, step = 1e300;
        for (KV_CPOINT* k = ks; k; k = k->next) {
            if (k->next) step = std::fmin(step, k->next->P[0] - k->P[0]);
            hi = k->P[0];
        }
        // Circles about the axis: the closed form decides.
        const bool across = L->around >= 0 && dir != L->around;
        for (KV_CPOINT* k = ks; k; k = k->next, ++line) {
            const double knot = k->P[0];
            if ((k == ks && (pole & 1)) || (!k->next && (pole & 2))) continue;
            if (line->plane < 0) line->plane = iso_plane(srf, dir, knot, L->ks[1 - dir], line->O, line->N) ? 1 : 0;
            if (!line->plane) continue;
            double X[2][3];
            const int nx = kv_circle_x_plane(c, q, a, line->O, line->N, minlen, kv_tol_dist, X[0], X[1]);
            // A knot round the axis (not the seam): its half-plane decides.
            bool by_side = nx > 0 && dir == L->around && k != ks && k->next && step >= 0.1 * (hi - lo);
            if (by_side && line->half < 0) line->half = half_plane(*L, dir, knot, line->m) ? 1 : 0;
            by_side = by_side && line->half == 1;
            for (int i = 0; i < nx; ++i) {
                bool seen = false;
                for (KV_CPOINT* b = breaks->cp1; b && !seen; b = b->next)
                    seen = kv_v_dist(b->P, X[i], 3) <= kv_tol_dist;
                if (seen) continue;
                const int side = by_side  ? side_of_xss_circle(L->quad, X[i], line->m)
                                 : across ? kv_xss_quadric_on(&L->quad, X[i], kv_tol_dist) == 1
                                          : 0;
                if (side < 0) continue;
                if (side == 0) {
                    double uv[2] = {0.0, 0.0}, d = 0.0;
                    int e = 0;
                    const int on = kv_pt_srf_ep(srf, X[i], &uv[0], &uv[1], kv_tol_dist, &d, &e);
                    if (e) {
                        *err = e;
                        return 0;
                    }
                    if (!on || std::fabs(uv[dir] - knot) >= 0.1 * (hi - lo)) continue;
                }
                const double P4[4] = {X[i][0], X[i][1], X[i][2], 0.0};
                if (!kv_xss_add_pt(breaks, P4, 4)) {
                    *err = -1;
                    return 0;
                }
            }
        }
    }
    return 1;
}

KV_CURVE* kv_crv_circle_split(const double* c, const double* q, double a, const double* start,
                              double sweep, KV_CP_LIST* breaks)
{
    double x[3], y[3];
    kv_v_diff(start, c, x, 3);
    kv_v_cross(q, x, y);
    int n = 0;
    for (KV_CPOINT* b = breaks ? breaks->cp1 : nullptr; b; b = b->next, ++n) {
        double w[3];
        kv_v_diff(b->P, c, w, 3);
        double ang = std::atan2(kv_v_dot(w, y, 3), kv_v_dot(w, x, 3));
        if (ang < 0.0) ang += kTwoPiXssCircle;
        b->P[3] = ang;
    }
    // A handful of breaks: insertion sort by swapping coordinate arrays.
    if (n > 1) {
        for (KV_CPOINT* b = breaks->cp1->next; b; b = b->next)
            for (KV_CPOINT* p = b; p->prev && p->prev->P[3] > p->P[3]; p = p->prev) std::swap(p->P, p->prev->P);
    }
    // The arc ends: the breaks kept, then the sweep.
    double local[32];
    double* ends = n + 1 <= 32 ? local : static_cast<double*>(kv_alloc_array(static_cast<size_t>(n) + 1, sizeof(double)));
    if (!ends) return nullptr;
    int na = 0;
    for (KV_CPOINT* b = breaks ? breaks->cp1 : nullptr; b; b = b->next) {
        const double ang = b->P[3];
        if (a * ang > kv_tol_dist && kv_tol_dist < a * (sweep - ang)) ends[na++] = ang;
    }
    ends[na++] = sweep;
    KV_SPLINE* first = na == 1 ? kv_bs_arc(c, q, a, start, 0.0, sweep, 3) : kv_bs_arc_chain(c, q, a, start, ends, na);
    if (ends != local) kv_free(&ends, 0);
    KV_CURVE* crv = first ? kv_crv_from_bs(first) : nullptr;
    if (!crv) {
        if (first) {
            KV_OB* o = first;
            kv_delete(&o);
        }
        return nullptr;
    }
    first->ctype = KV_BS_CIRCLE;
    return crv;
}

namespace {

int keep_spans(KV_XSS_3D_HEADER* h, KV_SPLINE* bs, const TestOrder& order, int* err)
{
    KV_CURVE* res = nullptr;
    KV_CP_LIST* pts = kv_bld_cp_list(nullptr, nullptr, 0, 3);
    bool ok = pts != nullptr;
    if (!ok) *err = -1;
    const bool closed = bs->form != 0;
    bool carry = false, first_start = false;
    SpanCutter cut{bs};
    for (KV_NODE* nd = bs->node0; ok && nd != bs->noden;) {
        KV_NODE* nx = nd->next;
        while (nx != bs->noden && *nx->t == *nd->t) nx = nx->next;
        const double t0 = *nd->t, t1 = *nx->t;
        const bool firstspan = nd == bs->node0, lastspan = nx == bs->noden;
        nd = nx;
        if (t1 <= t0) continue;
        double M[3], S[3], E[3];
        if (is_conic_segment(bs, nd)) {
            // The segment's middle: (P0 + 2 w P1 + P2) / (2 + 2 w).
            const double* P0 = nd->prev->Pw;
            const double* P1 = nd->Pw;
            const double* P2 = nd->next->Pw;
            const double w = P1[3];
            for (int i = 0; i < 3; ++i) M[i] = (P0[i] + 2.0 * w * P1[i] + P2[i]) / (2.0 + 2.0 * w);
        } else if (kv_eval_crv_pt(0.5 * (t0 + t1), bs, M) < 0) {
            ok = false;
        }
        if (ok && on_both_xss_circle(order, M, err, &ok)) {
            carry = false;
            KV_SPLINE* sp = cut.take(t0, t1, nd);
            if (!sp) {
                *err = -1;
                ok = false;
                break;
            }
            sp->ctype = bs->ctype;
            if (!res) res = kv_crv_new(3);
            if (!res) {
                KV_OB* o = sp;
                kv_delete(&o);
                *err = -1;
                ok = false;
                break;
            }
            kv_ring_push(&res->bs0, sp);
            ++res->nbs;
            continue;
        }
        if (!ok) break;
        if (kv_eval_crv_pt(t0, bs, S) < 0 || kv_eval_crv_pt(t1, bs, E) < 0) {
            ok = false;
            break;
        }
        const bool s_on = on_both_xss_circle(order, S, err, &ok);
        if (!ok) break;
        if (s_on) {
            if ((firstspan && !closed) || carry) {
                if (!kv_xss_add_pt(pts, S, 3)) ok = false;
            } else if (firstspan) {
                first_start = true;
            }
        }
        const bool e_on = ok && on_both_xss_circle(order, E, err, &ok);
        carry = false;
        if (ok && e_on) {
            if (!lastspan)
                carry = true;
            else if ((!closed || first_start) && !kv_xss_add_pt(pts, E, 3))
                ok = false;
        }
        if (!ok && !*err) *err = -1;
    }
    KV_CRVS_LIST* local = nullptr;
    if (ok && res) {
        res->form = -1;
        if (!kv_crv_to_crvl(0.0, res, 0, &local) || !local) {
            *err = -1;
            ok = false;
        }
    }
    if (ok && pts->n && !h->x_pts) {
        h->x_pts = kv_bld_cp_list(nullptr, nullptr, 0, 3);
        if (!h->x_pts) {
            *err = -1;
            ok = false;
        }
    }
    if (ok && local && local->n && !h->x_crvs) {
        h->x_crvs = local;
        local = nullptr;
    } else if (ok && local && local->n) {
        KV_CRVS* last = h->x_crvs->crvs0;
        while (last && last->next) last = last->next;
        if (last) {
            last->next = local->crvs0;
            local->crvs0->prev = last;
        } else {
            h->x_crvs->crvs0 = local->crvs0;
        }
        h->x_crvs->n += local->n;
        local->crvs0 = local->crvs = nullptr;
        local->n = 0;
    }
    if (ok) splice_pts(pts, &h->x_pts);
    if (local) kv_crvl_free(&local);
    cut.drop();
    if (res) kv_crv_free(&res);
    if (pts) kv_cp_list_free(&pts);
    return ok ? 1 : 0;
}

}  // namespace

int kv_xss_keep_common_spans(KV_XSS_3D_HEADER* h, KV_SPLINE* bs, int* err)
{
    return keep_spans(h, bs, TestOrder(h), err);
}

int kv_xss_circle_out(KV_XSS_3D_HEADER* h, KV_SURFACE* s1, KV_SURFACE* s2, const double* c,
                      const double* q, double a, int* err)
{
    KV_XSS_KNOT_LINES L1, L2;
    if (!kv_xss_knot_lines(s1, &L1) || !kv_xss_knot_lines(s2, &L2)) {
        if (err) *err = -1;
        return 0;
    }
    return kv_xss_circle_out_at(h, &L1, &L2, c, q, a, err);
}

int kv_xss_circle_out_at(KV_XSS_3D_HEADER* h, KV_XSS_KNOT_LINES* L1, KV_XSS_KNOT_LINES* L2, const double* c,
                         const double* q, double a, int* err)
{
    int e = 0;
    KV_CP_LIST* br = kv_bld_cp_list(nullptr, nullptr, 0, 4);
    bool ok = br && kv_circle_knot_breaks_at(L1, c, q, a, kv_sqrt_eps, br, &e) &&
              kv_circle_knot_breaks_at(L2, c, q, a, kv_sqrt_eps, br, &e);
    if (!br) e = -1;
    double S[3];
    if (ok && br->n == 0) {
        double w[3], u[3], x[3];
        kv_v_perp_frame(q, w, u, x);
        kv_v_add_scaled(c, a, u, S, 3);
    } else if (ok) {
        kv_v_copy(br->cp1->P, S, 3);
        ok = kv_v_dist(S, c, 3) > kv_tol_dist;
    }
    KV_CURVE* crv = ok ? kv_crv_circle_split(c, q, a, S, kTwoPiXssCircle, br) : nullptr;
    ok = crv && keep_spans(h, crv->bs0, TestOrder(h, L1, L2), &e);
    if (crv) kv_crv_free(&crv);
    if (br) kv_cp_list_free(&br);
    if (!ok && err && e) *err = e;
    return ok ? 1 : 0;
}

KV_XSS_3D_HEADER kv_xss_stage(const KV_XSS_3D_HEADER* h)
{
    KV_XSS_3D_HEADER s = *h;
    s.x_crvs = s.x_crvs_ov = nullptr;
    s.x_pts = nullptr;
    return s;
}

namespace {

void splice_crvs(KV_CRVS_LIST** from, KV_CRVS_LIST** to)
{
    if (!*from) return;
    if (!*to) {
        *to = *from;
        *from = nullptr;
        return;
    }
    KV_CRVS_LIST* f = *from;
    if (f->crvs0) {
        KV_CRVS* last = (*to)->crvs0;
        while (last && last->next) last = last->next;
        if (last) {
            last->next = f->crvs0;
            f->crvs0->prev = last;
        } else {
            (*to)->crvs0 = f->crvs0;
        }
        (*to)->n += f->n;
        f->crvs0 = f->crvs = nullptr;
        f->n = 0;
    }
    kv_crvl_free(from);
}

}  // namespace

void kv_xss_stage_commit(KV_XSS_3D_HEADER* stage, KV_XSS_3D_HEADER* h)
{
    splice_crvs(&stage->x_crvs, &h->x_crvs);
    splice_crvs(&stage->x_crvs_ov, &h->x_crvs_ov);
    if (stage->x_pts && !h->x_pts) {
        h->x_pts = stage->x_pts;
        stage->x_pts = nullptr;
    } else if (stage->x_pts) {
        splice_pts(stage->x_pts, &h->x_pts);
        kv_cp_list_free(&stage->x_pts);
    }
}

void kv_xss_stage_drop(KV_XSS_3D_HEADER* stage)
{
    if (stage->x_crvs) kv_crvl_free(&stage->x_crvs);
    if (stage->x_crvs_ov) kv_crvl_free(&stage->x_crvs_ov);
    if (stage->x_pts) kv_cp_list_free(&stage->x_pts);
}

const void* kv_xss_form_rec(KV_SURFACE* srf, int form, int* err)
{
    if (!srf || kv_srf_form(srf) != form) return nullptr;
    int st = 0;
    const void* r = kv_srf_form_rec(srf, &st);
    if (!r && err) *err = st ? st : -1;
    return r;
}
