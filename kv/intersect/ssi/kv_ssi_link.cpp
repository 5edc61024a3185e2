// kv_ssi_link.cpp: pairing loose trace points, tidying psegs along the
// sides of the parameter boxes, and the iso-line and chord predicates.
#include "kv/intersect/ssi/kv_ssi_link.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "kv/construct/kv_vtol.h"
#include "kv/eval/curve/kv_conic_span.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_ssi_pseg.h"
#include "kv/intersect/ssi/kv_ssi_util.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/object/base/kv_vec.h"

namespace {

const KV_SSI_TPT_SIDE& side_of(const KV_SSI_TPT* P, int surface)
{
    return surface ? P->sideB : P->sideA;
}

// 1 when both values lie within 0.001 of s.
bool both_near(double a, double b, double s)
{
    return std::fabs(a - s) <= 0.001 && std::fabs(b - s) <= 0.001;
}

// The span of srf holding the middle of two (u, v).
KV_SNODE* mid_span(KV_SURFACE* srf, const double* a, const double* b)
{
    kv_srf_find_span(0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), srf);
    return srf->node;
}

// The side of srf's box on which the step with code (1 along a u-line, 2
// along a v-line) at (u, v) runs, -1 none.
int step_side_ssi_link(KV_SURFACE* srf, int code, const double* uv)
{
    if (code != 1 && code != 2) return -1;
    double ur[2], vr[2];
    kv_srf_domain_uv(srf, ur, vr);
    const int w = code == 1 ? 0 : 1;
    const double* r = w == 0 ? ur : vr;
    const double tol = 0.001 * (r[1] - r[0]);
    const int sides[2][2] = {{3, 1}, {0, 2}};  // [w][end]
    double P[3];
    if (kv_eval_srf_pt(uv[0], uv[1], srf, P) < 0) return -1;
    for (int end = 0; end < 2; ++end) {
        if (std::fabs(uv[w] - r[end]) > tol) continue;
        double q[2] = {uv[0], uv[1]}, Q[3];
        q[w] = r[end];
        if (kv_eval_srf_pt(q[0], q[1], srf, Q) >= 0 && kv_v_dist(P, Q, 3) <= kv_tol_dist)
            return sides[w][end];
    }
    return -1;
}

// The side of a whole pseg from its step counts on one surface.
int count_side(const int* c, int n, bool closed_u, bool closed_v)
{
    if (n <= 0) return -1;
    if (c[0] == n) return 0;
    if (c[1] == n) return closed_u ? 3 : 1;
    if (c[2] == n) return closed_v ? 0 : 2;
    if (c[3] == n) return 3;
    if (c[1] + c[3] == n && closed_u) return 3;
    if (c[2] + c[0] == n && closed_v) return 0;
    return -1;
}

bool same_vertex(const KV_SSI_TPT* L, const KV_SSI_TPT* F)
{
    return L->V_id == F->V_id && L->tan == 0 && F->tan == 0 &&
           kv_v_same_dist(L->P, F->P, kv_tol_dist, 3) &&
           kv_v_same_dist(L->T, F->T, kv_sin_angle_tol, 3) &&
           kv_v_same_dist(L->sideA.uv, F->sideA.uv, 10 * kv_tol_rel, 2) &&
           kv_v_same_dist(L->sideB.uv, F->sideB.uv, 10 * kv_tol_rel, 2);
}

// Files the ring P, Q under the pair of the spans at their midpoints.
int file_by_mid(KV_SSI_WORK* work, KV_SSI_TPT* P, KV_SSI_TPT* Q)
{
    KV_SNODE* nA = mid_span(work->srfA, P->sideA.uv, Q->sideA.uv);
    KV_SNODE* nB = mid_span(work->srfB, P->sideB.uv, Q->sideB.uv);
    KV_SSI_PAIR_NODE* pair = nullptr;
    if (kv_ssi_pair(work, nA, nB, &pair) != 0) return KV_BISP_HEAP;
    P->owner = Q->owner = pair;
    return 0;
}

// A loose point on the seam of a closed direction takes the seam's value
// on the side the curve runs into (a start) or comes from (an end).
void seam_side(KV_SURFACE* srf, KV_SSI_TPT_SIDE* s, int sign)
{
    double r[2][2];
    kv_srf_domain_uv(srf, r[0], r[1]);
    for (int k = 0; k < 2; ++k) {
        if ((k == 0 ? srf->formu : srf->formv) <= 0) continue;
        const double tol = kv_tol_rel * (r[k][1] - r[k][0]);
        const double ahead = sign < 0 ? s->duv[k] : -s->duv[k];
        if (ahead < -0.001 && std::fabs(s->uv[k] - r[k][0]) <= tol) s->uv[k] = r[k][1];
        if (ahead > 0.001 && std::fabs(s->uv[k] - r[k][1]) <= tol) s->uv[k] = r[k][0];
    }
}

// Whether (u, v) of s lies at an end of the domain of srf in a closed
// direction (closed) or an open one; with moving, only in a direction along
// which the curve at s moves.
bool at_domain_end(KV_SURFACE* srf, const KV_SSI_TPT_SIDE& s, bool closed, bool moving)
{
    double r[2][2];
    kv_srf_domain_uv(srf, r[0], r[1]);
    for (int k = 0; k < 2; ++k) {
        if (((k == 0 ? srf->formu : srf->formv) > 0) != closed) continue;
        if (moving && std::fabs(s.duv[k]) <= 0.001) continue;
        const double tol = kv_tol_rel * (r[k][1] - r[k][0]);
        if (std::fabs(s.uv[k] - r[k][0]) <= tol || std::fabs(s.uv[k] - r[k][1]) <= tol) return true;
    }
    return false;
}

// Whether (u, v) of s lies on a side of srf in a direction that is not
// closed.
bool on_open_side(KV_SURFACE* srf, const KV_SSI_TPT_SIDE& s)
{
    return at_domain_end(srf, s, false, false);
}

// Whether the curve at s runs across a seam of srf that s lies on.
bool across_seam(KV_SURFACE* srf, const KV_SSI_TPT_SIDE& s)
{
    return at_domain_end(srf, s, true, true);
}

// Whether (u, v) of s lies on the seam of a closed direction of srf.
bool on_seam(KV_SURFACE* srf, const KV_SSI_TPT_SIDE& s)
{
    return at_domain_end(srf, s, true, false);
}

// A point typed at a surface side (+-2) that lies on a seam of a closed
// direction and on no side of an open one.
bool side_only_on_seams(KV_SSI_WORK* work, const KV_SSI_TPT* P)
{
    return (P->type == -2 || P->type == 2) &&
           (on_seam(work->srfA, P->sideA) || on_seam(work->srfB, P->sideB)) &&
           !on_open_side(work->srfA, P->sideA) && !on_open_side(work->srfB, P->sideB);
}

// A start or end of an ordinary crossing, or one typed at a surface side
// that lies only on seams of closed directions.
bool crossing(KV_SSI_WORK* work, const KV_SSI_TPT* P)
{
    return P->type == -1 || P->type == 1 || side_only_on_seams(work, P);
}

// Whether P's 3-D tangent runs along the iso-line of srf through P's side
// record s (code 1 a u-line, 2 a v-line) within the angle tolerance.
bool along_iso(KV_SURFACE* srf, const KV_SSI_TPT* P, const KV_SSI_TPT_SIDE& s, int code)
{
    double X[3], D[2][3], c[3];
    if (kv_eval_srf_d1(s.uv[0], s.uv[1], srf, X, D[0], D[1]) < 0) return false;
    double* d = D[std::abs(code) == 1 ? 1 : 0];
    const double l = kv_v_len(d, 3), t = kv_v_len(P->T, 3);
    if (l < kv_eps10 || t < kv_eps10) return false;
    kv_v_cross(d, P->T, c);
    return kv_v_len(c, 3) <= kv_sin_angle_tol * l * t;
}

// Both points on one surface's iso-line, the other surface agreeing along
// it: linked when both tangents run along the line.
bool iso_on_one(KV_SSI_WORK* work, const KV_SSI_TPT* P, const KV_SSI_TPT* Q, int codeA, int codeB)
{
    if ((codeA != 0) == (codeB != 0)) return false;
    KV_SURFACE* srf = codeA ? work->srfA : work->srfB;
    const int code = codeA ? codeA : codeB;
    const bool a = codeA != 0;
    return along_iso(srf, P, a ? P->sideA : P->sideB, code) &&
           along_iso(srf, Q, a ? Q->sideA : Q->sideB, code);
}

// The pair to be joined into psegs: P and Q are cut from their rings; on
// failure they go back to the end of the pool.
int link_two(KV_SSI_WORK* work, KV_XSS_HEADER* res, KV_SSI_TPT** E, KV_SSI_TPT* P, KV_SSI_TPT* Q,
             bool iso)
{
    KV_SSI_TPT* ring = kv_ssi_pair_pts(E, &work->pts, P, Q);
    int st = 0;
    if (iso)
        st = file_by_mid(work, P, Q);
    else
        kv_ssi_join_home(P, Q, work, &st);
    if (st == 0 && !kv_ssi_add_chain(&ring, P, Q, &res->pseg0)) st = KV_BISP_HEAP;
    if (st != 0) kv_ring_append(&work->pts, ring);
    return st;
}

}  // namespace

int kv_ssi_chord_cosines(KV_SSI_TPT* P, KV_SSI_TPT* Q, double* cp, double* cq, double* cpq)
{
    if (kv_v_len(P->T, 3) < kv_eps10) return 1;
    kv_v_unit(P->T, 3);
    if (kv_v_len(Q->T, 3) < kv_eps10) return 2;
    kv_v_unit(Q->T, 3);
    double c[3];
    kv_v_diff(Q->P, P->P, c, 3);
    const double l = kv_v_len(c, 3);
    if (l < kv_eps10) return 3;
    kv_v_scale(1.0 / l, c, c, 3);
    *cp = kv_v_dot(P->T, c, 3);
    *cq = kv_v_dot(Q->T, c, 3);
    *cpq = kv_v_dot(P->T, Q->T, 3);
    return 0;
}

int kv_ssi_iso_link_side(KV_SURFACE* A, KV_SURFACE* B, const KV_SSI_TPT* P, const KV_SSI_TPT* Q,
                         int side, int coordinate, int* error)
{
    KV_SURFACE* X = side ? B : A;
    KV_SURFACE* O = side ? A : B;
    const KV_SSI_TPT_SIDE& p = side_of(P, side);
    const KV_SSI_TPT_SIDE& q = side_of(Q, side);
    const int w = coordinate, o = 1 - coordinate;
    double gap = std::fabs(p.uv[w] - q.uv[w]);
    if ((w == 0 ? X->formu : X->formv) > 0) {
        // In a closed direction both ends of the domain are the seam.
        double ur[2], vr[2];
        kv_srf_domain_uv(X, ur, vr);
        const double period = w == 0 ? ur[1] - ur[0] : vr[1] - vr[0];
        gap = std::fmin(gap, std::fabs(period - gap));
    }
    if (gap >= 0.001 * std::fabs(p.uv[o] - q.uv[o])) return 0;
    int e = 0;
    const double fwd = p.uv[o] < q.uv[o] ? 1.0 : -1.0;
    if (p.uv[o] != q.uv[o]) {
        if (both_near(p.duv[o], q.duv[o], fwd))
            e = 1;
        else if (both_near(p.duv[o], q.duv[o], -fwd))
            e = -1;
    }
    double uv[2];
    uv[w] = p.uv[w];
    uv[o] = 0.5 * (p.uv[o] + q.uv[o]);
    double M[3], uvO[2], F[3];
    if (kv_eval_srf_pt(uv[0], uv[1], X, M) < 0) {
        *error = 1;
        return 0;
    }
    int err = 0;
    if (!kv_srf_closest_pt(O, M, uvO, &err)) {
        if (err) *error = err;
        return 0;
    }
    if (kv_eval_srf_pt(uvO[0], uvO[1], O, F) < 0) {
        *error = 1;
        return 0;
    }
    if (kv_v_dist(M, F, 3) > kv_tol_dist) return 0;
    return e == 1 ? 1 : -1;
}

int kv_ssi_iso_link(KV_SURFACE* A, KV_SURFACE* B, const KV_SSI_TPT* P, const KV_SSI_TPT* Q,
                    int* codeA, int* codeB, int* error)
{
    *codeA = *codeB = 0;
    int codes[2] = {0, 0};
    for (int s = 0; s < 2; ++s) {
        int c = kv_ssi_iso_link_side(A, B, P, Q, s, 0, error);
        if (*error) return 0;
        if (c != 1 && c != -1) {
            c = 2 * kv_ssi_iso_link_side(A, B, P, Q, s, 1, error);
            if (*error) return 0;
        }
        codes[s] = c;
    }
    *codeA = codes[0];
    *codeB = codes[1];
    const int a = codes[0], b = codes[1];
    if (a < 0) return b <= 0 ? -1 : 0;
    if (a > 0) return b >= 0 ? 1 : 0;
    return (b > 0) - (b < 0);
}

KV_SSI_TPT* kv_ssi_nearest_partner(KV_SSI_TPT* P, KV_SSI_TPT* pool)
{
    const int sp = kv_ssi_code_sign(P);
    if (sp == 0 || !pool) return nullptr;
    KV_SSI_TPT* best = nullptr;
    double bd = 0;
    KV_SSI_TPT* q = pool;
    do {
        if (q != P && kv_ssi_code_sign(q) == -sp) {
            KV_SSI_TPT* E = sp < 0 ? P : q;
            KV_SSI_TPT* F = sp < 0 ? q : P;
            double ce, cf, cef;
            // A chord square to the tangents within rounding is abreast,
            // not ahead.
            if (kv_ssi_chord_cosines(E, F, &ce, &cf, &cef) == 0 && ce > kv_sqrt_eps &&
                cf > kv_sqrt_eps && kv_v_difdot(F->P, E->P, P->T, 3) > 0) {
                const double d = kv_v_dist2(P->P, q->P, 3);
                if (!best || d < bd) best = q, bd = d;
            }
        }
        q = q->next;
    } while (q != pool);
    return best;
}

void kv_ssi_link_loose_pts(KV_SSI_WORK* work, KV_XSS_HEADER* res, int* status)
{
    if (!work->pts || work->pts->next == work->pts) return;
    kv_ring_each(work->pts, [work](KV_SSI_TPT* p) {
        seam_side(work->srfA, &p->sideA, kv_ssi_code_sign(p));
        seam_side(work->srfB, &p->sideB, kv_ssi_code_sign(p));
        // Typed at a side only for running along a seam: an ordinary point.
        if (side_only_on_seams(work, p) && !across_seam(work->srfA, p->sideA) &&
            !across_seam(work->srfB, p->sideB))
            p->type /= 2;
        return 0;
    });
    // The starts, in ring order.
    KV_SSI_TPT* E = nullptr;
    {
        KV_SSI_TPT* p = work->pts;
        KV_SSI_TPT* last = p->prev;
        for (;;) {
            KV_SSI_TPT* next = p->next;
            const bool end = p == last;
            if (kv_ssi_code_sign(p) == -1) {
                kv_ring_unlink(p, &work->pts);
                kv_ring_add_node(p, &E);
            }
            if (end) break;
            p = next;
        }
    }
    if (E) {
        KV_SSI_TPT* P = E;
        KV_SSI_TPT* last = E->prev;
        for (;;) {
            if (!work->pts) break;
            KV_SSI_TPT* next = P->next;
            const bool end = P == last;
            KV_SSI_TPT* Q = kv_ssi_nearest_partner(P, work->pts);
            // Points typed at surface sides (+-2) pair only along an
            // iso-line lying on both surfaces (a side of one lying on the
            // other); the chord's cosines need a crossing.
            const bool plain = Q && (crossing(work, P) || crossing(work, Q));
            if (Q) {
                int codeA = 0, codeB = 0, st = 0;
                const int link = kv_ssi_iso_link(work->srfA, work->srfB, P, Q, &codeA, &codeB, &st);
                double cp = 0, cq = 0, cpq = 0;
                if (st == 0) {
                    if (link == 1 &&
                        ((codeA != 0 && codeB != 0) || iso_on_one(work, P, Q, codeA, codeB)))
                        st = link_two(work, res, &E, P, Q, true);
                    else if (plain && kv_ssi_chord_cosines(P, Q, &cp, &cq, &cpq) == 0 && cp > 0.5 &&
                             cq > 0.5 && cpq > 0.5)
                        st = link_two(work, res, &E, P, Q, false);
                }
                if (st != 0) {
                    *status = st;
                    break;
                }
            }
            if (end) break;
            P = next;
        }
    }
    kv_ring_append(&work->pts, E);
}

void kv_ssi_join_home(KV_SSI_TPT* P, KV_SSI_TPT* Q, KV_SSI_WORK* work, int* status)
{
    KV_SURFACE* A = work->srfA;
    KV_SURFACE* B = work->srfB;
    double M[3], a0[3], a1[3];
    if (kv_tangent_apex(P->P, P->T, Q->P, Q->T, a0, a1) != 0) {
        for (int i = 0; i < 3; ++i)
            M[i] = 0.125 * P->P[i] + 0.375 * a0[i] + 0.375 * a1[i] + 0.125 * Q->P[i];
    } else {
        kv_v_mid(P->P, Q->P, M, 3);
    }
    double uvA[2], uvB[2];
    int err = 0;
    if (!kv_srf_closest_pt(A, M, uvA, &err) || !kv_srf_closest_pt(B, M, uvB, &err)) {
        if (err) *status = err;
        return;
    }
    kv_srf_find_span(uvA[0], uvA[1], A);
    KV_SNODE* nA = A->node;
    kv_srf_find_span(uvB[0], uvB[1], B);
    KV_SNODE* nB = B->node;
    KV_SSI_PAIR_NODE* pair = nullptr;
    if (kv_ssi_pair(work, nA, nB, &pair) != 0) {
        *status = KV_BISP_HEAP;
        return;
    }
    KV_SBX_NODE *la = nullptr, *lb = nullptr;
    kv_sbx_find_leaf(work->treeA, nA, &la);
    kv_sbx_find_leaf(work->treeB, nB, &lb);
    KV_SURFACE* PA = la && la->patch ? kv_bisp_get_bez_hom(la->patch) : nullptr;
    KV_SURFACE* PB = lb && lb->patch ? kv_bisp_get_bez_hom(lb->patch) : nullptr;
    if (!PA || !PB) {
        // No patch to re-home onto: the points are filed as they are.
        P->owner = Q->owner = pair;
        return;
    }
    for (KV_SSI_TPT* X : {P, Q}) {
        kv_ssi_pole_step(A, B, PA, PB, X, pair, kv_tol_dist, &err);
        if (err) {
            *status = err;
            return;
        }
    }
}

void kv_ssi_tidy_psegs(KV_SSI_WORK* work, KV_XSS_HEADER* res, int* status)
{
    KV_XSS_PSEG* buckets[25] = {};
    KV_SURFACE* A = work->srfA;
    KV_SURFACE* B = work->srfB;
    while (res->pseg0) {
        KV_XSS_PSEG* s = res->pseg0;
        kv_ring_unlink(s, &res->pseg0);
        int sa = -1, sb = -1, st = 0;
        kv_ssi_seg_on_box_side(A, B, s, &sa, &sb, &st);
        if (st == 0 && ((sa == 0 && A->formv > 0) || (sa == 3 && A->formu > 0)) &&
            kv_ssi_seg_snap_side(work, s, 0, sa) != 0)
            st = KV_BISP_HEAP;
        if (st == 0 && ((sb == 0 && B->formv > 0) || (sb == 3 && B->formu > 0)) &&
            kv_ssi_seg_snap_side(work, s, 1, sb) != 0)
            st = KV_BISP_HEAP;
        if (st != 0) {
            *status = st;
            kv_free_xss_pseg(&s);
            for (KV_XSS_PSEG*& b : buckets) kv_free_xss_pseg_list(&b);
            return;
        }
        const int i = (sa < 0 ? 4 : sa) * 5 + (sb < 0 ? 4 : sb);
        kv_ring_add_node(s, &buckets[i]);
    }
    for (KV_XSS_PSEG*& b : buckets) {
        while (b) {
            KV_XSS_PSEG* s = b;
            kv_ring_unlink(s, &b);
            kv_ssi_merge_psegs(s, &b);
            kv_ring_add_node(s, &res->pseg0);
        }
    }
}

void kv_ssi_seg_on_box_side(KV_SURFACE* srfA, KV_SURFACE* srfB, KV_XSS_PSEG* pseg, int* sideA,
                            int* sideB, int* status)
{
    *sideA = *sideB = -1;
    KV_SSI_TPT* first = pseg->first;
    if (!first || !pseg->last) return;
    int a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0}, nA = 0, nB = 0;
    KV_SSI_TPT* cur = first;
    for (;;) {
        KV_SSI_TPT* succ = cur->next;
        int ka = -1, kb = -1, st = 0;
        kv_ssi_tpt_sides(srfA, srfB, cur, succ, &ka, &kb, &st);
        if (st != 0) {
            *status = st;
            return;
        }
        if (ka < 0 && kb < 0) return;
        if (ka >= 0) ++a[ka], ++nA;
        if (kb >= 0) ++b[kb], ++nB;
        // An end's step to the next run is not looked at; any other
        // successor, a start inside a joined pseg included, is stepped on.
        if (succ == first) break;
        cur = succ->type > 0 ? succ->next : succ;
        if (cur == first) break;
    }
    *sideA = count_side(a, nA, srfA->formu > 0, srfA->formv > 0);
    *sideB = count_side(b, nB, srfB->formu > 0, srfB->formv > 0);
}

void kv_ssi_tpt_sides(KV_SURFACE* srfA, KV_SURFACE* srfB, KV_SSI_TPT* P, KV_SSI_TPT* S,
                      int* sideA, int* sideB, int* status)
{
    *sideA = *sideB = -1;
    int codeA = 0, codeB = 0, st = 0;
    const int link = kv_ssi_iso_link(srfA, srfB, P, S, &codeA, &codeB, &st);
    if (st != 0) {
        *status = st;
        return;
    }
    if (link != 1) return;
    *sideA = step_side_ssi_link(srfA, codeA, P->sideA.uv);
    *sideB = step_side_ssi_link(srfB, codeB, P->sideB.uv);
    if (*sideA >= 0) kv_ssi_dir_code(P, 0, 1);
    if (*sideB >= 0) kv_ssi_dir_code(P, 1, 1);
}

int kv_ssi_seg_snap_side(KV_SSI_WORK* work, KV_XSS_PSEG* pseg, int surface, int side)
{
    KV_SURFACE* srf = surface ? work->srfB : work->srfA;
    KV_SSI_TPT* p = pseg->first;
    if (!p) return 0;
    do {
        KV_SSI_TPT_SIDE& sd = surface ? p->sideB : p->sideA;
        switch (side) {
        case 0: sd.uv[1] = *srf->node0->v; break;
        case 1: sd.uv[0] = *srf->noden->u; break;
        case 2: sd.uv[1] = *srf->noden->v; break;
        default: sd.uv[0] = *srf->node0->u; break;
        }
        if (KV_SSI_PAIR_NODE* pair = p->owner) {
            KV_SNODE* n = surface ? pair->patch : pair->owner->patch;
            KV_SNODE* nx = nullptr;
            switch (side) {
            case 0:
                while (n->v != srf->node0->v && n->vprev) n = n->vprev;
                break;
            case 1:
                while ((nx = kv_srf_next_span_node(srf, n, 1))) n = nx;
                break;
            case 2:
                while ((nx = kv_srf_next_span_node(srf, n, 0))) n = nx;
                break;
            default:
                while (n->u != srf->node0->u && n->uprev) n = n->uprev;
                break;
            }
            KV_SSI_PAIR_NODE* np = nullptr;
            KV_SNODE* nA = surface ? pair->owner->patch : n;
            KV_SNODE* nB = surface ? n : pair->patch;
            if (kv_ssi_pair(work, nA, nB, &np) != 0) return -1;
            p->owner = np;
        }
        p = p->next;
    } while (p != pseg->first);
    return 0;
}

int kv_ssi_pseg_joins(const KV_XSS_PSEG* X, const KV_XSS_PSEG* Y)
{
    if (!X->first || !X->last || !Y->first || !Y->last) return 0;
    if (same_vertex(X->last, Y->first)) return 1;
    if (same_vertex(Y->last, X->first)) return 2;
    return 0;
}

void kv_ssi_merge_psegs(KV_XSS_PSEG* pseg, KV_XSS_PSEG** ring)
{
    for (;;) {
        KV_XSS_PSEG* m = *ring;
        int j = 0;
        if (m) {
            do {
                j = kv_ssi_pseg_joins(pseg, m);
                if (j) break;
                m = m->next;
            } while (m != *ring);
        }
        if (!j) return;
        kv_ring_unlink(m, ring);
        if (j == 1) {
            kv_ring_append(&pseg->first, m->first);
            pseg->last = m->last;
        } else {
            KV_SSI_TPT* head = m->first;
            kv_ring_append(&head, pseg->first);
            pseg->first = head;
        }
        m->first = m->last = nullptr;
        kv_free_xss_pseg(&m);
    }
}
