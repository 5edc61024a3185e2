// kv_xcs_pts.cpp: the curve-surface intersection point rings.
#include "kv/intersect/curve/kv_xcs_pts.h"

#include <cmath>

#include "kv/construct/kv_vtol.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/kv_ring_owner.h"
#include "kv/intersect/ssi/kv_srf_pole.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_ring.h"

namespace {

constexpr double kParamTol = 1e-10;

double dist2(const double* a, const double* b)
{
    double s = 0;
    for (int i = 0; i < 3; ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return s;
}

// Parameter windows: a fraction of the curve's (or span's) t range and of
// the surface's u and v ranges.
struct Windows {
    double t, u, v;
    // The u and v ranges of a closed surface direction (0 when open): a
    // point on the seam is found at either end of the range.
    double period_u = 0.0, period_v = 0.0;
    // The surface's parameter box (u0, v0, u1, v1) and its collapsed sides
    // (poleu, polev: 1 the start side, 2 the end side, 3 both).
    double box[4] = {0, 0, 0, 0};
    int poleu = 0, polev = 0;

    static double gap(double a, double b, double period)
    {
        const double d = std::fabs(a - b);
        return period > 0.0 ? std::fmin(d, std::fabs(period - d)) : d;
    }
    bool uv_near(const KV_CSXD* a, const KV_CSXD* b) const
    {
        return gap(a->uv[0], b->uv[0], period_u) < u && gap(a->uv[1], b->uv[1], period_v) < v;
    }
    bool near(const KV_CSXD* a, const KV_CSXD* b) const
    {
        return std::fabs(a->t - b->t) < t && uv_near(a, b);
    }
    // Both within the window across one collapsed side in direction k
    // (0 u, 1 v) whose pole bits are `pole`.
    bool by_side(const KV_CSXD* a, const KV_CSXD* b, int pole, int k) const
    {
        const double win = k == 0 ? u : v, period = k == 0 ? period_u : period_v;
        for (int end = 0; end < 2; ++end) {
            if (!(pole & (1 << end))) continue;
            const double side = box[k + 2 * end];
            if (gap(a->uv[k], side, period) < win && gap(b->uv[k], side, period) < win) return true;
        }
        return false;
    }
    // Beside a pole the parameter along the collapsed side hardly moves the
    // point, so finds of one crossing there scatter along it however close
    // they lie in space: both within the window across one pole side and
    // their surface points within d of each other, they are one place.
    bool pole_near(const KV_CSXD* a, const KV_CSXD* b, double d) const
    {
        return (by_side(a, b, poleu, 0) || by_side(a, b, polev, 1)) && dist2(a->S, b->S) <= d * d;
    }
    bool same_place(const KV_CSXD* a, const KV_CSXD* b, double d) const
    {
        return uv_near(a, b) || pole_near(a, b, d);
    }
};

double range_of(KV_OB* ob)
{
    double d[2];
    return ob && kv_domain(ob, d) == 0 ? d[1] - d[0] : 0.0;
}

Windows windows(KV_OB* crv, KV_SURFACE* srf, double fraction)
{
    double box[4];
    kv_srf_uv_box(srf, box);
    Windows w{fraction * range_of(crv), fraction * (box[2] - box[0]), fraction * (box[3] - box[1])};
    for (int i = 0; i < 4; ++i) w.box[i] = box[i];
    if (srf) {
        w.poleu = srf->poleu;
        w.polev = srf->polev;
    }
    return w;
}

int crv_form(KV_OB* crv)
{
    switch (kv_type(crv)) {
    case KV_CURVE_ID: return static_cast<KV_CURVE*>(crv)->form;
    case KV_SPLINE_ID: return static_cast<KV_SPLINE*>(crv)->form;
    default: return 0;
    }
}

bool weak(int code)
{
    return code > 2 || code < -2;
}

// The side code two finds of one point agree on (q's code a, the new b).
int combined(int a, int b)
{
    if (a == 2 || b == 2) return 2;
    if (weak(a) && weak(b) && std::abs(b) == 4) return a;
    if (weak(a) || a == -2) return b;
    return a;
}

void link_before(KV_CSXD* pt, KV_CSXD* q)
{
    pt->prev = q->prev;
    pt->next = q;
    q->prev->next = pt;
    q->prev = pt;
}

// Sum of the side lengths of an object's box; 0 without one.
double box_size(KV_OB* ob)
{
    double lo[3], hi[3];
    if (!ob || kv_dim(ob) != 3 || kv_get_box(ob, lo, hi) != 0) return 0.0;
    return (hi[0] - lo[0]) + (hi[1] - lo[1]) + (hi[2] - lo[2]);
}

// The flags a merged point keeps from the other find.
void or_flags(KV_CSXD* q, const KV_CSXD* p)
{
    q->at_u_knot |= p->at_u_knot;
    q->at_v_knot |= p->at_v_knot;
    q->md_S_to_C |= p->md_S_to_C;
    q->md_C_to_su |= p->md_C_to_su;
    q->md_C_to_sv |= p->md_C_to_sv;
    q->parallel |= p->parallel;
}

}  // namespace

KV_XCS_HEADER* kv_bld_xcs_header(KV_OB* crv, KV_SURFACE* srf, double eps, KV_CSXD* csxd0)
{
    KV_XCS_HEADER* h = static_cast<KV_XCS_HEADER*>(kv_new(KV_XCS_HEADER_ID));
    if (!h) return nullptr;
    h->crv = crv;
    h->srf = srf;
    h->eps = eps;
    h->csxd0 = csxd0;
    return h;
}

void kv_free_xcs_header(KV_XCS_HEADER** hdr)
{
    if (!hdr || !*hdr) return;
    KV_OB* ob = *hdr;
    kv_delete(&ob);
    *hdr = nullptr;
}

void kv_free_xcs_pts(KV_CSXD** ring)
{
    kv_ring_free(ring, [](KV_CSXD* p) { kv_free(&p, sizeof(KV_CSXD)); });
}

void kv_free_xcs_pt(KV_CSXD** p)
{
    if (!p || !*p) return;
    KV_CSXD* n = *p;
    if (n->prev) n->prev->next = n->next;
    if (n->next) n->next->prev = n->prev;
    kv_free(p, sizeof(KV_CSXD));
}

double kv_xcs_tol_step(double speed)
{
    return speed > kv_eps ? kv_tol_dist / speed : 0.0;
}

int kv_csxd_has_flags(const KV_CSXD* a, const KV_CSXD* b)
{
    return a->at_t_knot >= b->at_t_knot && a->at_u_knot >= b->at_u_knot &&
           a->at_v_knot >= b->at_v_knot && a->md_S_to_C >= b->md_S_to_C &&
           a->md_C_to_su >= b->md_C_to_su && a->md_C_to_sv >= b->md_C_to_sv &&
           a->parallel >= b->parallel;
}

int kv_between(double x, double a, double b)
{
    if ((a < 0 && b > 0) || (a > 0 && b < 0)) return 0;
    return (a <= x && x <= b) || (b <= x && x <= a);
}

int kv_xcs_add_pt(KV_CSXD* pt, KV_XCS_HEADER* hdr)
{
    kv_srf_uv_pole_fix(hdr->srf, pt->uv);
    KV_CSXD* head = hdr->csxd0;
    if (!head) {
        hdr->csxd0 = pt->next = pt->prev = pt;
        return 1;
    }
    const double t = pt->t, p = kParamTol;
    Windows w = windows(hdr->crv, hdr->srf, 0.01);
    if (hdr->srf) {
        if (hdr->srf->formu > 0) w.period_u = w.box[2] - w.box[0];
        if (hdr->srf->formv > 0) w.period_v = w.box[3] - w.box[1];
    }
    const double d = hdr->eps + kv_tol_dist;

    // Finds of one point (also the two ends of a closed curve) agree on
    // their side codes.
    double dom[2] = {0, 0};
    const bool closed = crv_form(hdr->crv) > 0 && kv_domain(hdr->crv, dom) == 0;
    auto at_end = [&](double x) {
        return std::fabs(x - dom[0]) < p ? 0 : std::fabs(x - dom[1]) < p ? 1 : -1;
    };
    kv_ring_each(head, [&](KV_CSXD* q) {
        bool same = std::fabs(q->t - t) < p;
        if (!same && closed) {
            const int eq = at_end(q->t), ep = at_end(t);
            same = eq >= 0 && ep >= 0 && eq != ep;
        }
        if (same && w.same_place(q, pt, d)) {
            q->from = pt->from = combined(q->from, pt->from);
            q->to = pt->to = combined(q->to, pt->to);
        }
        return 0;
    });

    // The same point found twice: the step a distance tolerance makes on
    // the curve, or the parametric tolerance alone where the curve stalls.
    double P[3], D[3];
    double dt = 0.0;
    if (hdr->crv && kv_eval1_1(t, hdr->crv, P, D) >= 0) {
        dt = kv_xcs_tol_step(std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]));
    }
    KV_CSXD* into = nullptr;
    kv_ring_each(head, [&](KV_CSXD* q) {
        const double gap = std::fabs(q->t - t);
        const bool apart_in_dist = q->dist < 0.01 * pt->dist || pt->dist < 0.01 * q->dist;
        if (((gap < dt && apart_in_dist) || gap < p) && w.same_place(q, pt, d)) {
            into = q;
            return 1;
        }
        return 0;
    });
    if (into) {
        if (into->dist > pt->dist) {
            into->t = pt->t;
            into->uv[0] = pt->uv[0];
            into->uv[1] = pt->uv[1];
            for (int i = 0; i < 3; ++i) {
                into->C[i] = pt->C[i];
                into->S[i] = pt->S[i];
            }
            into->dist = pt->dist;
            into->at_t_knot = pt->at_t_knot;
        }
        or_flags(into, pt);
        if (into->from == 0 && pt->from != 0) into->from = pt->from;
        if (into->to == 0 && pt->to != 0) into->to = pt->to;
        return 0;
    }

    KV_CSXD* last = head->prev;
    if (t > last->t) {
        link_before(pt, head);
        return 1;
    }
    if (t < head->t - p) {
        link_before(pt, head);
        hdr->csxd0 = pt;
        return 1;
    }
    KV_CSXD* q = head;
    while (q->t < t && q != last) q = q->next;
    bool append = false;
    if (pt->from == 2) {
        if (q->from != 2)
            while (q != last && q->from != 2 && std::fabs(q->t - t) < p) q = q->next;
        if (pt->to != 2 && q->to == 2)
            while (q != last && q->to == 2 && std::fabs(q->t - t) < p) q = q->next;
        if (q == last && std::fabs(q->t - t) < p && !(q->from == 2 && pt->to == 2)) append = true;
    }
    if (append) {
        link_before(pt, head);
        return 1;
    }
    const bool alone = head->next == head;
    link_before(pt, q);
    if (q == head && std::fabs(q->t - t) < p && !(alone && pt->to != 2)) hdr->csxd0 = pt;
    return 1;
}

void kv_xcs_merge_pts(KV_XCS_HEADER* hdr, KV_CSXD** ring)
{
    while (ring && *ring) {
        KV_CSXD* pt = *ring;
        if (pt->next == pt || !pt->next) {
            *ring = nullptr;
        } else {
            *ring = pt->next;
            pt->prev->next = pt->next;
            pt->next->prev = pt->prev;
        }
        pt->next = pt->prev = pt;
        if (kv_xcs_add_pt(pt, hdr) == 0) kv_free(&pt, sizeof(KV_CSXD));
    }
}

void kv_xcs_prune_pts(KV_OB* span, KV_SURFACE* srf, KV_CSXD** ring, double eps)
{
    if (!ring || !*ring || (*ring)->next == *ring) return;
    KV_CSXD* head = *ring;

    // A middle point no better than both neighbours adds nothing.
    const Windows w1 = windows(span, srf, 0.9);
    for (KV_CSXD* a = head; a->next != head;) {
        KV_CSXD* h = a->next;
        KV_CSXD* g = h->next;
        if (g != head && a->to == 0 && h->to == 0 && kv_between(h->dist, a->dist, g->dist) &&
            kv_csxd_has_flags(a, h) && kv_csxd_has_flags(g, h) && w1.near(a, h) &&
            w1.near(h, g) && w1.near(a, g)) {
            kv_free_xcs_pt(&h);
            continue;
        }
        a = h;
    }

    // Close neighbours with the curve within eps between them: the closer
    // one stands for both.
    const Windows w2 = windows(span, srf, 0.09);
    const double sizes[2] = {box_size(span), box_size(srf)};
    const double space = eps + 0.05 * std::fmin(sizes[0], sizes[1]);
    for (KV_CSXD* a = head; a->next != head;) {
        KV_CSXD* b = a->next;
        if (!(b->t - a->t < w2.t && w2.same_place(a, b, eps + kv_tol_dist) &&
              kv_v_same_dist(a->C, b->C, space, 3))) {
            a = b;
            continue;
        }
        const double tm = 0.5 * (a->t + b->t);
        const double u = 0.5 * (a->uv[0] + b->uv[0]), v = 0.5 * (a->uv[1] + b->uv[1]);
        double S[3], N[3], C[3];
        if (kv_eval_srf_pt_normal(u, v, srf, S, N) < 0 || kv_eval1_0(tm, span, C) < 0) {
            a = b;
            continue;
        }
        const double h =
            std::fabs((C[0] - S[0]) * N[0] + (C[1] - S[1]) * N[1] + (C[2] - S[2]) * N[2]);
        const double da = std::fabs(a->dist), db = std::fabs(b->dist);
        // Both ends and the middle on the surface to within a thousandth of
        // the tolerance: a touch found more than once, whose distances are
        // rounding that can neither tell a dip between them nor the closer
        // one; the one with the flags of both stands for them.
        const bool level = std::fmax(h, std::fmax(da, db)) <= 1e-3 * kv_tol_dist;
        if (h > eps + kv_tol_dist || (!level && da < h && db < h)) {
            a = b;
        } else if ((db > da || level) && kv_csxd_has_flags(a, b)) {
            a->to = b->to;
            kv_free_xcs_pt(&b);
        } else if ((da > db || level) && kv_csxd_has_flags(b, a)) {
            b->from = a->from;
            if (a == head) head = b;
            kv_free_xcs_pt(&a);
            a = b;
        } else {
            a = b;
        }
    }
    *ring = head;
}

void kv_xcs_tidy_pts(KV_XCS_HEADER* hdr)
{
    if (!hdr || !hdr->csxd0) return;
    const Windows w = windows(hdr->crv, hdr->srf, 0.01);
    const double tol = kv_tol_dist;

    // Coincident points: the one that marks a domain edge (2) or a curve
    // end (-2) the other lacks, else the nearer one, stands for both.
    for (KV_CSXD* o = hdr->csxd0; o->next != hdr->csxd0;) {
        KV_CSXD* m = o->next;
        while (m != hdr->csxd0 && dist2(m->C, o->C) <= 1e-12) {
            if (!(std::fabs(o->t - m->t) < w.t && w.same_place(o, m, hdr->eps + tol))) {
                m = m->next;
                continue;
            }
            const bool o_end = o->from == 2 || o->from == -2, o_to_end = o->to == 2 || o->to == -2;
            bool pref_m = (m->from == 2 && !o_end) || (m->to == 2 && !o_to_end) ||
                          (m->from == -2 && o->from != -2) || (m->to == -2 && o->to != -2);
            bool pref_o = !pref_m && ((o->from == 2 && m->from != 2) || (o->to == 2 && m->to != 2) ||
                                      (o->from == -2 && m->from != -2) ||
                                      (o->to == -2 && m->to != -2));
            if (pref_m && o->dist < 1e-5 * tol && m->dist > 0.001 * tol) pref_m = false;
            if (pref_o && m->dist < 1e-5 * tol && o->dist > 0.001 * tol) pref_o = false;
            if (!pref_m && !pref_o) {
                if (m->dist < o->dist)
                    pref_m = true;
                else
                    pref_o = true;
            }
            if (pref_m) {
                if (o->from != 2 && o->from != -2) m->from = o->from;
                if (hdr->csxd0 == o) hdr->csxd0 = m;
                kv_free_xcs_pt(&o);
                o = m;
                m = o->next;
            } else {
                if (m->to != 2 && m->to != -2) o->to = m->to;
                KV_CSXD* next = m->next;
                kv_free_xcs_pt(&m);
                m = next;
            }
        }
        if (o->next == hdr->csxd0) break;
        o = o->next;
    }

    // Overlap runs keep their two ends.
    for (KV_CSXD* g = hdr->csxd0;;) {
        KV_CSXD* h = g->next;
        KV_CSXD* f = h->next;
        if (f == hdr->csxd0 || h == g || f == g) break;
        if (h->from == 0 && h->to == 0 && g->to == 0) {
            kv_free_xcs_pt(&h);
            continue;
        }
        g = h;
    }

    // On a closed surface a tangential touch at the seam is found leaving
    // and entering the domain: such a group takes the real codes it has.
    KV_SURFACE* srf = hdr->srf;
    if (!srf || (srf->formu <= 0 && srf->formv <= 0)) return;
    const double s = std::ldexp(1.0, -26);
    KV_CSXD* head = hdr->csxd0;
    KV_CSXD* first = head;
    do {
        KV_CSXD* last = first;
        int n = 1;
        bool touch = first->parallel != 0;
        while (last->next != head && std::fabs(last->next->t - last->t) < s) {
            last = last->next;
            ++n;
            touch = touch || last->parallel != 0;
        }
        if (n > 1 && touch) {
            int from = 2, to = 2;  // 2: none of magnitude 1
            for (KV_CSXD* p = first;; p = p->next) {
                if (std::abs(p->from) == 1) from = p->from;
                if (std::abs(p->to) == 1) to = p->to;
                if (p == last) break;
            }
            for (KV_CSXD* p = first;; p = p->next) {
                if (p->from == 2 && from != 2) p->from = from;
                if (p->to == 2 && to != 2) p->to = to;
                if (p == last) break;
            }
        }
        first = last->next;
    } while (first != head);
}

int kv_xcs_work_add_pt(KV_CSXD* pt, KV_CSXD** work)
{
    const double p = kParamTol;
    KV_CSXD* head = *work;
    if (!head) {
        *work = pt->next = pt->prev = pt;
        return 1;
    }
    KV_CSXD* into = nullptr;
    kv_ring_each(head, [&](KV_CSXD* q) {
        if (std::fabs(q->t - pt->t) < p && std::fabs(q->uv[0] - pt->uv[0]) < p &&
            std::fabs(q->uv[1] - pt->uv[1]) < p) {
            into = q;
            return 1;
        }
        return 0;
    });
    if (into) {
        into->at_t_knot |= pt->at_t_knot;
        or_flags(into, pt);
        if (pt->from != 99) into->from = pt->from;
        if (pt->to != 99) into->to = pt->to;
        return 0;
    }
    if (pt->t > head->prev->t) {
        link_before(pt, head);
        return 1;
    }
    KV_CSXD* q = head;
    while (q->t < pt->t) q = q->next;
    link_before(pt, q);
    if (q == head) *work = pt;
    return 1;
}
