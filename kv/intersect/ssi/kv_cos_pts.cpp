// kv_cos_pts.cpp: the curve-on-face sample ring: records, parameter
// tolerances, insertion and merging along the p-curve, vertex snapping and
// span classification.
#include "kv/intersect/ssi/kv_cos_pts.h"

#include <cmath>

#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_pt_class.h"

namespace {

// Keeps samples of a curve on a face in a circular doubly linked ring sorted by t_pcrv, the head
// having the smallest value. The before and after codes describe the spans on either side of a
// sample; 0 on the two facing sides marks an overlap stretch. Single samples go in through
// kv_cos_insert and stretches through kv_cos_merge_stretch; kv_cos_merge feeds one ring into
// another through these two, with a tolerance taken at each sample. Both take over what they are
// given and link it or free it. kv_cos_classify_spans needs the finished, sorted ring and writes
// side codes on the spans that are not overlaps.
void unlink_cos(KV_COS_PT** ring, KV_COS_PT* p)
{
    if (p->next == p) {
        *ring = nullptr;
    } else {
        if (*ring == p) *ring = p->next;
        p->prev->next = p->next;
        p->next->prev = p->prev;
    }
    p->next = p->prev = p;
}

void free_cos(KV_COS_PT** p)
{
    kv_free(p, sizeof(KV_COS_PT));
}

// Links the free sample p before c (at the end of the ring when c is null;
// as the head when c is the head and head is set).
void link_before_cos(KV_COS_PT** ring, KV_COS_PT* c, KV_COS_PT* p, bool head)
{
    if (!*ring) {
        *ring = p->next = p->prev = p;
        return;
    }
    // In a circular ring the place before the head is also the end: adding p to A, B before A
    // gives A, B, p, or p, A, B when head is set.
    if (!c) c = *ring;
    p->next = c;
    p->prev = c->prev;
    c->prev->next = p;
    c->prev = p;
    if (head && c == *ring) *ring = p;
}

void link_after_cos(KV_COS_PT** ring, KV_COS_PT* c, KV_COS_PT* p)
{
    if (!c) {
        link_before_cos(ring, *ring, p, true);
        return;
    }
    p->prev = c;
    p->next = c->next;
    c->next->prev = p;
    c->next = p;
}

bool is5_cos(int c)
{
    return c == 5 || c == -5;
}

// The survivor of a neighbour n against a stretch end s: the sample from
// the parameter plane over the 3-D one, else the smaller uv_dist, the
// neighbour on a tie.
bool neighbour_wins_cos(const KV_COS_PT* n, const KV_COS_PT* s)
{
    if (n->from_uv != s->from_uv) return n->from_uv != 0;
    return n->uv_dist <= s->uv_dist;
}

double pcrv_len_cos(KV_CURVE* pcurve)
{
    double d[2];
    if (!pcurve || kv_domain(pcurve, d) != 0) return 0;
    return std::fabs(d[1] - d[0]);
}

}  // namespace

KV_COS_PT* kv_bld_cos_pt(KV_COS_PT** ring, KV_FACE* face, KV_TEDGE* tedge, double t_crv,
                         const double* P_crv, double t_pcrv, const double* uv_pcrv, double t_edge,
                         const double* P_edge, double t_pedge, const double* uv_pedge,
                         double t_twin, const double* uv_twin, double dist, double uv_dist,
                         int before, int after, int from_uv)
{
    KV_COS_PT* p = static_cast<KV_COS_PT*>(kv_alloc_zero(1, sizeof(KV_COS_PT)));
    if (!p) return nullptr;
    p->face = face;
    p->tedge = tedge;
    p->t_crv = t_crv;
    p->t_pcrv = t_pcrv;
    p->t_edge = t_edge;
    p->t_pedge = t_pedge;
    p->t_twin = t_twin;
    for (int i = 0; i < 3; ++i) {
        p->P_crv[i] = P_crv ? P_crv[i] : 0;
        p->P_edge[i] = P_edge ? P_edge[i] : 0;
    }
    for (int i = 0; i < 2; ++i) {
        p->uv_pcrv[i] = uv_pcrv ? uv_pcrv[i] : 0;
        p->uv_pedge[i] = uv_pedge ? uv_pedge[i] : 0;
        p->uv_twin[i] = uv_twin ? uv_twin[i] : 0;
    }
    p->dist = dist;
    p->uv_dist = uv_dist;
    p->before = before;
    p->after = after;
    p->from_uv = from_uv;
    p->next = p->prev = p;
    // Appended at the end without looking at t_pcrv; a caller that passes a ring and wants it
    // sorted has to add samples in ascending order.
    if (ring) link_before_cos(ring, *ring, p, false);
    return p;
}

void kv_free_cos_pts(KV_COS_PT** ring)
{
    if (!ring || !*ring) return;
    KV_COS_PT* p = *ring;
    p->prev->next = nullptr;
    while (p) {
        KV_COS_PT* n = p->next;
        free_cos(&p);
        p = n;
    }
    *ring = nullptr;
}

double kv_cos_param_tol(KV_CURVE* pcurve, KV_SURFACE* srf, double tol, int* flag)
{
    *flag = 0;
    double d[2];
    if (!pcurve || pcurve->dim != 2 || !srf || kv_domain(pcurve, d) != 0) {
        *flag = 1;
        return tol;
    }
    double m2 = 0;
    for (int i = 0; i <= 10; ++i) {
        double uv[2], P[3], Su[3], Sv[3];
        if (kv_eval1_0(d[0] + i * (d[1] - d[0]) / 10, pcurve, uv) < 0) continue;
        if (kv_eval2_1(uv[0], uv[1], srf, P, Su, Sv) < 0) continue;
        // A step of length h in (u, v) moves the surface point by at most about h times the root
        // of this sum, so the largest of the eleven samples gives a cautious speed.
        const double s = kv_v_len2(Su, 3) + kv_v_len2(Sv, 3);
        if (s > m2) m2 = s;
    }
    const double m = std::sqrt(m2);
    if (m < kv_sqrt_eps) {
        *flag = 1;
        return tol;
    }
    // With tol 0.001 and m 50 the tolerance is 0.00002 in the parameter plane, unless kv_sqrt_eps
    // is larger.
    const double x = tol / m;
    return x < kv_sqrt_eps ? kv_sqrt_eps : x;
}

double kv_cos_pt_tol(double t, double tol, KV_CURVE* pcurve, KV_SURFACE* srf)
{
    // A window wider than a small share of the p-curve would take distant
    // samples for one.
    const double cap = 1e-3 * pcrv_len_cos(pcurve);
    double uv[2], d[2], P[3], Su[3], Sv[3];
    if (!pcurve || !srf || kv_eval1_1(t, pcurve, uv, d) < 0 ||
        kv_eval2_1(uv[0], uv[1], srf, P, Su, Sv) < 0)
        return tol < cap ? tol : cap;
    double v[3];
    kv_v_comb2(d[0], Su, d[1], Sv, v, 3);
    const double c = kv_v_len(v, 3);
    // With a positive tol the test also keeps a zero speed out of the division. With c 2 and tol
    // 0.01, x is 0.005; a p-curve of length 1 then caps it at 0.001.
    const double x = 100 * c >= tol ? tol / c : 100.0;
    return x < cap ? x : cap;
}

int kv_crvs_meet_at(double s, KV_OB* A, double t, KV_OB* B, double tol)
{
    double da[2], db[2];
    if (!A || !B || kv_domain(A, da) != 0 || kv_domain(B, db) != 0) return 0;
    if (s < da[0] - kv_sqrt_eps || s > da[1] + kv_sqrt_eps) return 0;
    if (t < db[0] - kv_sqrt_eps || t > db[1] + kv_sqrt_eps) return 0;
    double P[3] = {0, 0, 0}, Q[3] = {0, 0, 0};
    if (kv_eval1_0(s, A, P) < 0) return 0;
    // t only seeds the search: the foot of P on B is what gets compared, and the caller's t is
    // unchanged.
    if (kv_crv_closest_param(B, P, 10, &t) < 0) return 0;
    if (kv_eval1_0(t, B, Q) < 0) return 0;
    const int dim = kv_dim(A);
    return kv_v_dist(P, Q, dim > 0 && dim <= 3 ? dim : 3) <= tol ? 1 : 0;
}

void kv_cos_insert(KV_COS_PT* sample, KV_COS_PT** ring, double x)
{
    // From here the sample belongs to the ring: it is linked or freed, so the caller must not use
    // its pointer afterwards.
    sample->next = sample->prev = sample;
    if (!*ring) {
        *ring = sample;
        return;
    }
    KV_COS_PT* head = *ring;
    const double t = sample->t_pcrv;
    if (t < head->t_pcrv - x) {
        link_before_cos(ring, head, sample, true);
        return;
    }
    if (std::fabs(t - head->t_pcrv) <= x) {
        if (sample->uv_dist < head->uv_dist) {
            // The replacement has to go on starting the overlap that the old head started.
            if (head->after == 0) sample->after = 0;
            if (is5_cos(head->before)) sample->before = head->before;
            link_before_cos(ring, head, sample, true);
            KV_COS_PT* old = head;
            unlink_cos(ring, old);
            free_cos(&old);
        } else {
            if (is5_cos(sample->before)) head->before = sample->before;
            if (is5_cos(sample->after)) head->after = sample->after;
            free_cos(&sample);
        }
        return;
    }
    KV_COS_PT* c = head;
    bool found = false;
    do {
        // Stops at the first sample not more than x before t. With x 0.1 and samples at 0, 1 and
        // 2, t 1.05 stops at 1 and merges with it, while t 1.5 stops at 2 and goes in before it.
        if (c->t_pcrv + x >= t) {
            found = true;
            break;
        }
        c = c->next;
    } while (c != head);
    if (!found) {
        link_before_cos(ring, head, sample, false);
        return;
    }
    if (std::fabs(c->t_pcrv - t) > x) {
        // before 0 means an overlap already runs from the previous sample to c, so a single point
        // there adds nothing.
        if (c->before != 0)
            link_before_cos(ring, c, sample, false);
        else
            free_cos(&sample);  // inside an overlap stretch
        return;
    }
    if (sample->uv_dist < c->uv_dist) {
        if (!is5_cos(sample->before)) sample->before = c->before;
        if (!is5_cos(sample->after)) sample->after = c->after;
        link_before_cos(ring, c, sample, false);
        unlink_cos(ring, c);
        free_cos(&c);
    } else {
        if (is5_cos(sample->before)) c->before = sample->before;
        if (is5_cos(sample->after)) c->after = sample->after;
        free_cos(&sample);
    }
}

void kv_cos_merge_stretch(KV_COS_PT** pair, KV_COS_PT** ring, double xa, double xb)
{
    if (!pair || !*pair) return;
    if (!*ring) {
        *ring = *pair;
        *pair = nullptr;
        return;
    }
    KV_COS_PT* a = *pair;
    if (a->next == a) {
        kv_free_cos_pts(pair);
        return;
    }
    KV_COS_PT* b = a->next;
    // Anything past the pair's second sample is not part of it.
    {
        KV_COS_PT* rest = b->next;
        while (rest != a) {
            KV_COS_PT* n = rest->next;
            unlink_cos(pair, rest);
            free_cos(&rest);
            rest = n;
        }
    }
    unlink_cos(pair, a);
    unlink_cos(pair, b);
    *pair = nullptr;
    // The original end parameters are kept, since a and b may be replaced on the way and the
    // windows must not drift with them.
    const double ta = a->t_pcrv, tb = b->t_pcrv;
    KV_COS_PT* e = nullptr;
    KV_COS_PT* w = nullptr;
    KV_COS_PT* p = *ring;
    // Walk the sorted ring once: e is the last sample well before a, w the
    // first well after b; the rest is the stretch's interior or a neighbour
    // of one of its ends.
    while (p) {
        // The successor is read before p can be unlinked or freed; null marks the end of the ring.
        KV_COS_PT* n = p->next == *ring ? nullptr : p->next;
        const double t = p->t_pcrv;
        if (t < ta - xa) {
            e = p;
        } else if (t > tb + xb) {
            w = p;
            break;
        } else if (std::fabs(t - ta) <= xa && a) {
            unlink_cos(ring, p);
            // Whichever sample survives stands as the stretch's start; a winning neighbour gets
            // after 0 and keeps its own before code.
            if (neighbour_wins_cos(p, a)) {
                p->after = 0;
                free_cos(&a);
                a = p;
            } else {
                free_cos(&p);
            }
        } else if (std::fabs(t - tb) <= xb && b) {
            unlink_cos(ring, p);
            if (neighbour_wins_cos(p, b)) {
                p->before = 0;
                free_cos(&b);
                b = p;
            } else {
                free_cos(&p);
            }
        } else {
            unlink_cos(ring, p);
            free_cos(&p);
        }
        if (!*ring) break;
        p = n;
    }
    // An overlap already running on from e (into w) absorbs that end.
    if (e && e->after == 0) free_cos(&a);
    // Freeing also clears the pointer, so the tests below skip an absorbed end. With e at 0.1
    // whose after is 0 and a pair from 0.2 to 0.6, the 0.2 sample goes and the overlap runs from
    // 0.1 to 0.6.
    if (w && w->before == 0) free_cos(&b);
    if (!*ring) {
        if (a) link_before_cos(ring, nullptr, a, false);
        if (b) link_before_cos(ring, nullptr, b, false);
        return;
    }
    if (e) {
        // Both are linked directly after e, so b goes first to end up behind a.
        if (b) link_after_cos(ring, e, b);
        if (a) link_after_cos(ring, e, a);
    } else {
        if (b) link_before_cos(ring, *ring, b, true);
        if (a) link_before_cos(ring, *ring, a, true);
    }
}

void kv_cos_merge(KV_COS_PT** source, KV_COS_PT** target, KV_CURVE* pcurve, KV_SURFACE* srf,
                  double tol)
{
    if (!source || !*source) return;
    if (!*target) {
        *target = *source;
        *source = nullptr;
        return;
    }
    while (*source) {
        KV_COS_PT* h = *source;
        if (h->after != 0) {
            unlink_cos(source, h);
            kv_cos_insert(h, target, kv_cos_pt_tol(h->t_pcrv, tol, pcurve, srf));
        } else if (h->next != h) {
            KV_COS_PT* q = h->next;
            // Both ends leave the source together and are tied into a ring of their own, the form
            // kv_cos_merge_stretch expects.
            unlink_cos(source, h);
            unlink_cos(source, q);
            h->next = h->prev = q;
            q->next = q->prev = h;
            KV_COS_PT* pair = h;
            kv_cos_merge_stretch(&pair, target, kv_cos_pt_tol(h->t_pcrv, tol, pcurve, srf),
                                 kv_cos_pt_tol(q->t_pcrv, tol, pcurve, srf));
        } else {
            unlink_cos(source, h);
            free_cos(&h);
        }
    }
}

void kv_cos_snap_ends(KV_COS_PT* s, double tol)
{
    KV_TEDGE* te = s ? s->tedge : nullptr;
    KV_OB* edge = kv_te_edge(te);
    double ed[2], pd[2], E[2][3];
    if (!edge || !te->pedge || kv_domain(edge, ed) != 0 || kv_domain(te->pedge, pd) != 0) return;
    if (kv_eval1_0(ed[0], edge, E[0]) < 0 || kv_eval1_0(ed[1], edge, E[1]) < 0) return;
    const bool rev = te->revedge == 1;
    const double ptol = 10 * kv_tol_rel;
    bool near[2];
    for (int end = 0; end < 2; ++end) {
        // A reversed p-curve starts at the edge's end, so for end 0 the parameter is pd[1] when
        // rev is set and pd[0] otherwise.
        const double p = (end == 0) != rev ? pd[0] : pd[1];
        near[end] = std::fabs(s->t_edge - ed[end]) <= ptol || std::fabs(s->t_pedge - p) <= ptol ||
                    kv_v_dist(s->P_edge, E[end], 3) <= tol;
    }
    // A closed edge (a seam circle) has both ends at the sample's point:
    // the end whose p-curve point is the sample's own (u, v) is the one,
    // the other lying across the surface's seam.
    int first = 0;
    if (near[0] && near[1]) {
        double a[2], b[2];
        if (kv_eval1_0(rev ? pd[1] : pd[0], te->pedge, a) >= 0 &&
            kv_eval1_0(rev ? pd[0] : pd[1], te->pedge, b) >= 0 &&
            kv_v_dist(b, s->uv_pcrv, 2) < kv_v_dist(a, s->uv_pcrv, 2))
            first = 1;
    }
    for (int end = first; end < 2; ++end) {
        const double p = (end == 0) != rev ? pd[0] : pd[1];
        if (!near[end]) continue;
        s->t_edge = ed[end];
        kv_v_copy(E[end], s->P_edge, 3);
        s->t_pedge = p;
        kv_eval1_0(p, te->pedge, s->uv_pedge);
        KV_TEDGE* tw = te->twin;
        double td[2];
        if (tw && tw->pedge && kv_domain(tw->pedge, td) == 0) {
            // The twin has its own direction flag, so the same edge end may be the other end of
            // its p-curve.
            const double q = (end == 0) != (tw->revedge == 1) ? td[0] : td[1];
            s->t_twin = q;
            kv_eval1_0(q, tw->pedge, s->uv_twin);
        }
        return;
    }
}

int kv_cos_classify_spans(KV_COS_PT* ring, KV_CURVE* pcurve, KV_FACE* face)
{
    if (!ring || ring->next == ring) return -1;
    int result = 0;
    // The walk stops before the link back to the head, because the ring closes in memory while the
    // samples are an ordered run along the curve.
    for (KV_COS_PT* p = ring; p->next != ring; p = p->next) {
        KV_COS_PT* q = p->next;
        if (p->after == 0) continue;
        const double s = p->t_pcrv, r = q->t_pcrv;
        double t[3];
        // For s 0 and r 1 the probes are 0.1, 0.3, 0.7 here, 0.9, 0.7, 0.3 in the second case and
        // 0.5, 0.25, 0.75 in the plain one, tried in that order. Classifying a span rewrites
        // before on its far sample, so -3 is still seen here only on the first sample or after an
        // overlap.
        if (p->before == -3) {
            t[0] = 0.9 * s + 0.1 * r, t[1] = 0.7 * s + 0.3 * r, t[2] = 0.3 * s + 0.7 * r;
        } else if (q->after == 3) {
            t[0] = 0.9 * r + 0.1 * s, t[1] = 0.7 * r + 0.3 * s, t[2] = 0.3 * r + 0.7 * s;
        } else {
            const double m = 0.5 * (s + r);
            t[0] = m, t[1] = 0.5 * (s + m), t[2] = 0.5 * (m + r);
        }
        int e = 0;
        for (int k = 0; k < 3 && e == 0; ++k) {
            double uv[2];
            if (!pcurve || kv_eval1_0(t[k], pcurve, uv) < 0) continue;
            int flag = 0;
            const int c = kv_pt_in_face(uv[0], uv[1], face ? face->ob : nullptr, &flag);
            if (c == -1 || flag) continue;
            e = c == 1 ? 1 : -1;
        }
        // No probe decided: the span is stored as -1 like one that did not test as 1, and the
        // return of -2 is the sole sign of it, without saying which span.
        if (e == 0) {
            e = -1;
            result = -2;
        }
        p->after = e;
        q->before = e;
    }
    return result;
}
