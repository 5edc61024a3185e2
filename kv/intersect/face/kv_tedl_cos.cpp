// kv_tedl_cos.cpp: curves on faces as KV_TEDL rings through curve-on-face
// sample rings, the two-face reconciliation of an intersection curve's
// samples, boundary overlaps, and the kink splitting of cut curves.
#include "kv/intersect/face/kv_tedl_cos.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_bs_trim.h"
#include "kv/construct/curve/kv_crv_uv.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/intersect/curve/kv_x_cs_eps.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/ssi/kv_prj_crv_srf.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/topology/kv_cut_side.h"

namespace {

void tcos_del(KV_CURVE** c)
{
    if (!c || !*c) return;
    KV_OB* o = *c;
    kv_delete(&o);
    *c = nullptr;
}

KV_CURVE* tcos_copy(KV_CURVE* c)
{
    return c ? static_cast<KV_CURVE*>(kv_copy(c)) : nullptr;
}

// A fitted spline as a boxed curve; null (the spline freed) when the heap
// fails.
KV_CURVE* tcos_wrap(KV_SPLINE* bs)
{
    if (!bs) return nullptr;
    KV_CURVE* c = kv_crv_from_bs(bs);
    if (!c) {
        kv_bs_free_list(&bs);
        return nullptr;
    }
    kv_obj_box(c);
    return c;
}

// The 3-D curve the p-curve traces on srf over its whole domain; null on
// failure.
KV_CURVE* tcos_map_pcrv(KV_CURVE* pcrv, KV_SURFACE* srf, double tol, int depth)
{
    double d[2];
    if (!pcrv || kv_domain(pcrv, d) != 0) return nullptr;
    KV_SPLINE* bs = nullptr;
    if (kv_crv_to_srf_uv(pcrv, srf, d[0], nullptr, nullptr, d[1], nullptr, nullptr, tol, depth,
                         &bs) != 0) {
        kv_bs_free_list(&bs);
        return nullptr;
    }
    return tcos_wrap(bs);
}

int tcos_combine(int a, int b)
{
    return (a == -1 || b == -1) ? -1 : 2 * a + b;
}

void tcos_link_before(KV_COS_PT* c, KV_COS_PT* p)
{
    p->next = c;
    p->prev = c->prev;
    c->prev->next = p;
    c->prev = p;
}

void tcos_set_ends(KV_TEDL* n, int end, const KV_COS_PT* s)
{
    KV_TEDGE*& ote = end ? n->ote1 : n->ote0;
    double& ps = end ? n->ps1 : n->ps0;
    double& t = end ? n->t1 : n->t0;
    double& tps = end ? n->tps1 : n->tps0;
    double* tuv = end ? n->tuv1 : n->tuv0;
    ote = s->tedge;
    ps = s->t_pedge;
    t = s->t_edge;
    tps = s->t_twin;
    tuv[0] = s->uv_twin[0];
    tuv[1] = s->uv_twin[1];
}

// One stretch [p, q] of the sample ring as a record appended to *out.
// Both curves are consumed.
void tcos_make_node(KV_COS_PT* p, KV_COS_PT* q, KV_CURVE* ps, KV_CURVE* cs, double tol,
                    KV_TEDL** out, int* failed)
{
    KV_TEDGE* te = kv_bld_tedge(nullptr, nullptr, nullptr, cs, tol, 0, -1, 0, ps, tol, nullptr);
    if (!te) {
        tcos_del(&ps);
        tcos_del(&cs);
        *failed = 1;
        return;
    }
    KV_TEDL* n = kv_bld_tedl_empty();
    if (!n) {
        KV_OB* o = te;
        kv_delete(&o);
        *failed = 1;
        return;
    }
    n->V_id0 = n->V_id1 = 0;
    n->eonf0 = n->eonf1 = 1;
    n->te = te;
    n->ff_tan0 = n->ff_tan1 = 1;
    n->lhs = n->rhs = 0;
    tcos_set_ends(n, 0, p);
    tcos_set_ends(n, 1, q);
    kv_tedl_ring_join(n, out);
}

// The speed |C'| of a 3-D curve at t; 0 on failure.
double tcos_speed(KV_OB* c, double t)
{
    double P[3], D[3];
    if (!c || kv_eval1_1(t, c, P, D) < 0) return 0;
    return kv_v_len(D, 3);
}

}  // namespace

KV_COS_PT* kv_cos_bld_face(KV_FACE* face, KV_CURVE* pcrv, KV_CURVE* crv3d, double tol, int keep)
{
    (void)keep;
    if (!face || !face->srf || !pcrv) return nullptr;
    KV_COS_PT* ring = nullptr;
    KV_BOUNDARY* b = face->ob;
    if (b) do {
            KV_TEDGE* te = b->te0;
            if (te) do {
                    int failed = 0;
                    KV_COS_PT* s = kv_cos_x_tedge_chk(pcrv, crv3d, te, tol, &failed);
                    if (failed) {
                        // A crossing may be missing: clipping on would
                        // keep stretches outside the face.
                        kv_free_cos_pts(&s);
                        kv_free_cos_pts(&ring);
                        return nullptr;
                    }
                    if (s) kv_cos_merge(&s, &ring, pcrv, face->srf, tol);
                    te = te->next;
                } while (te && te != b->te0);
            b = b->next;
        } while (b && b != face->ob);

    double s01[2], t01[2];
    if (kv_domain(pcrv, s01) != 0) {
        kv_free_cos_pts(&ring);
        return nullptr;
    }
    if (!crv3d || kv_domain(crv3d, t01) != 0) {
        t01[0] = s01[0];
        t01[1] = s01[1];
    }
    // The free end samples: the 3-D point (the p-curve's lifted to z 0
    // without a 3-D curve) and no edge.
    for (int end = 0; end < 2; ++end) {
        KV_COS_PT* at = ring ? (end ? ring->prev : ring) : nullptr;
        if (at && std::fabs(at->t_pcrv - s01[end]) <= kv_sqrt_eps) {
            (end ? at->after : at->before) = end ? 2 : -2;
            continue;
        }
        if (at && (end ? at->after : at->before) == 5) {
            (end ? at->after : at->before) = end ? 3 : -3;
            continue;
        }
        double P[3] = {0, 0, 0}, uv[2];
        if (kv_eval1_0(s01[end], pcrv, uv) < 0 ||
            (crv3d ? kv_eval1_0(t01[end], crv3d, P) < 0 : false)) {
            kv_free_cos_pts(&ring);
            return nullptr;
        }
        if (!crv3d) {
            P[0] = uv[0];
            P[1] = uv[1];
        }
        KV_COS_PT* n = kv_bld_cos_pt(&ring, face, nullptr, t01[end], P, s01[end], uv, KV_COS_NONE,
                                     nullptr, KV_COS_NONE, nullptr, KV_COS_NONE, nullptr, 0, 0,
                                     end ? 1 : -3, end ? 3 : 1, 0);
        if (!n) {
            kv_free_cos_pts(&ring);
            return nullptr;
        }
        if (!end) ring = n;
    }
    kv_cos_classify_spans(ring, pcrv, face);
    return ring;
}

KV_TEDL* kv_tedl_from_cos(KV_COS_PT** samples, KV_FACE* face, KV_CURVE** pcrv, KV_CURVE** crv3d,
                          double tol, int keep, int* failed)
{
    KV_TEDL* out = nullptr;
    KV_COS_PT* first = samples ? *samples : nullptr;
    KV_CURVE* pc = pcrv ? *pcrv : nullptr;
    KV_CURVE* c3 = crv3d ? *crv3d : nullptr;
    if (first && pc && face && face->srf) {
        // The curves are ours: the last stretch cuts them rather than
        // copies (a long curve's copy cost more than everything else here).
        auto stretch_after = [first](KV_COS_PT* x) {
            for (; x != first; x = x->next)
                if (x->after == 1 && x->next != first) return true;
            return false;
        };
        KV_COS_PT* p = first;
        do {
            KV_COS_PT* q = p->next;
            if (p->after != 1 || q == first) {
                p = q;
                continue;
            }
            const bool last = pcrv && crv3d && !stretch_after(q);
            KV_CURVE* ps =
                last ? kv_crv_sub_own(pcrv, p->t_pcrv, q->t_pcrv) : kv_crv_sub(pc, p->t_pcrv, q->t_pcrv);
            if (!ps) {
                *failed = 1;
                p = q;
                continue;
            }
            bool moved = false;
            if (p->tedge) {
                kv_cos_snap_ends(p, tol);
                moved |= kv_crv_snap_end(ps, 0, kv_eps10, p->uv_pedge) == 1;
            }
            if (q->tedge) {
                kv_cos_snap_ends(q, tol);
                moved |= kv_crv_snap_end(ps, 1, kv_eps10, q->uv_pedge) == 1;
            }
            KV_CURVE* cs = !c3 || moved ? nullptr
                           : last       ? kv_crv_sub_own(crv3d, p->t_crv, q->t_crv)
                                        : kv_crv_sub(c3, p->t_crv, q->t_crv);
            if (!cs || (keep == 0 && moved)) {
                tcos_del(&cs);
                cs = tcos_map_pcrv(ps, face->srf, tol, 7);
                if (!cs) {
                    *failed = 1;
                    tcos_del(&ps);
                    p = q;
                    continue;
                }
            }
            if (p->tedge) kv_crv_snap_end(cs, 0, kv_eps10, p->P_edge);
            if (q->tedge) kv_crv_snap_end(cs, 1, kv_eps10, q->P_edge);
            kv_crv_reparam(cs, p->t_pcrv, q->t_pcrv);
            tcos_make_node(p, q, ps, cs, tol, &out, failed);
            p = q;
        } while (p != first);
    }
    if (pcrv) tcos_del(pcrv);
    if (crv3d) tcos_del(crv3d);
    if (samples) kv_free_cos_pts(samples);
    return out;
}

KV_TEDL* kv_bld_tedl_crv_pcrv(KV_FACE* face, KV_CURVE* pcrv, double tol, KV_CURVE* crv3d,
                              int keep, int* failed)
{
    KV_COS_PT* s = kv_cos_bld_face(face, pcrv, crv3d, tol, keep);
    if (!s) {
        *failed = 1;
        tcos_del(&pcrv);
        tcos_del(&crv3d);
        return nullptr;
    }
    return kv_tedl_from_cos(&s, face, &pcrv, &crv3d, tol, keep, failed);
}

KV_TEDL* kv_bld_tedl_zero_crv(KV_FACE* face, KV_CURVE* pcrv, KV_CURVE* crv3d, double tol,
                              int* failed)
{
    int dummy = 0;
    if (!failed) failed = &dummy;
    if (!face || !face->srf || !pcrv || !crv3d) {
        *failed = 1;
        return nullptr;
    }
    KV_CURVE* pc = tcos_copy(pcrv);
    KV_CURVE* c3 = tcos_copy(crv3d);
    const double b = std::fmax(tol, kv_tol_dist);
    KV_COS_PT* s = pc && c3 ? kv_cos_bld_face(face, pc, c3, b, 1) : nullptr;
    if (!s) {
        *failed = 1;
        tcos_del(&pc);
        tcos_del(&c3);
        return nullptr;
    }
    KV_COS_PT* p = s;
    do {
        KV_TEDGE* te = p->tedge;
        KV_TEDGE* tw = te ? te->twin : nullptr;
        if (p->after == 0 && p->next != s && tw && tw->owner && tw->owner->owner == face) {
            p->after = 1;
            p->next->before = 1;
        }
        p = p->next;
    } while (p != s);
    return kv_tedl_from_cos(&s, face, &pc, &c3, b, 1, failed);
}

namespace {

KV_TEDL* tedl_crv_on_srf_own(KV_FACE* face, KV_CURVE* pc, KV_CURVE* c3, double tol, int keep,
                             int* failed);

}  // namespace

KV_TEDL* kv_bld_tedl_crv_on_srf(KV_FACE* face, KV_CURVE* pcrv, KV_CURVE* crv3d, double tol,
                                int keep, int* failed)
{
    int dummy = 0;
    if (!failed) failed = &dummy;
    if (!face || !face->srf || (!pcrv && !crv3d)) {
        *failed = 1;
        return nullptr;
    }
    KV_CURVE* pc = tcos_copy(pcrv);
    KV_CURVE* c3 = tcos_copy(crv3d);
    if ((pcrv && !pc) || (crv3d && !c3)) {
        tcos_del(&pc);
        tcos_del(&c3);
        *failed = 1;
        return nullptr;
    }
    return tedl_crv_on_srf_own(face, pc, c3, tol, keep, failed);
}

namespace {

// kv_bld_tedl_crv_on_srf on curves it takes over: both are consumed.
KV_TEDL* tedl_crv_on_srf_own(KV_FACE* face, KV_CURVE* pc, KV_CURVE* c3, double tol, int keep,
                             int* failed)
{
    if (!pc && !c3) {
        *failed = 1;
        return nullptr;
    }
    double b = std::fmax(tol, kv_tol_dist);
    if (!c3) b /= 4;
    KV_SURFACE* srf = face->srf;
    if (pc && c3) return kv_bld_tedl_crv_pcrv(face, pc, b, c3, 1, failed);
    if (pc) {
        c3 = tcos_map_pcrv(pc, srf, b, 10);
        if (!c3) {
            tcos_del(&pc);
            *failed = 1;
            return nullptr;
        }
        return kv_bld_tedl_crv_pcrv(face, pc, b, c3, 0, failed);
    }

    // A 3-D curve alone: stretch by stretch along its projection.
    KV_TEDL* out = nullptr;
    double d[2], box[4];
    if (kv_domain(c3, d) != 0 || kv_domain(srf, box) != 0) {
        tcos_del(&c3);
        *failed = 1;
        return nullptr;
    }
    const double ptol = (d[1] - d[0]) * kv_tol_rel;
    const bool closed[2] = {srf->formu != 0, srf->formv != 0};
    bool have_prev = false;
    double prev_tb = d[0], prev_uv[2] = {0, 0};
    while (c3) {
        if (have_prev && prev_tb >= d[1] - ptol) break;
        double ta, tb, uva[2], uvb[2];
        if (kv_prj_crv_srf_step(c3, srf, b, &ta, &tb, uva, uvb) != 1) break;
        if (have_prev && std::fabs(ta - prev_tb) <= ptol) {
            for (int k = 0; k < 2; ++k) {
                const double ptk = kv_tol_rel * (box[k + 2] - box[k]);
                const bool at_end = std::fabs(prev_uv[k] - box[k]) <= ptk ||
                                    std::fabs(prev_uv[k] - box[k + 2]) <= ptk;
                // On a pole the coordinate along the collapsed side says
                // nothing: the curve goes on from the pole wherever it
                // leaves it, as the step found.
                const int o = 1 - k;
                const double pto = kv_tol_rel * (box[o + 2] - box[o]);
                const bool on_pole =
                    (std::fabs(prev_uv[o] - box[o]) <= pto && kv_srf_edge_singular(srf, k == 1 ? 3 : 0)) ||
                    (std::fabs(prev_uv[o] - box[o + 2]) <= pto && kv_srf_edge_singular(srf, k == 1 ? 1 : 2));
                if (!(closed[k] && at_end) && !on_pole) uva[k] = prev_uv[k];
            }
        }
        have_prev = true;
        prev_tb = tb;
        prev_uv[0] = uvb[0];
        prev_uv[1] = uvb[1];
        KV_CURVE* cs = kv_crv_sub(c3, ta, tb);
        KV_CURVE* head = tb < d[1] - ptol ? kv_crv_split(c3, tb) : c3;
        if (head == c3) {
            c3 = nullptr;
        } else if (!head) {
            // The heap refused the cut: the rest cannot be walked.
            *failed = 1;
            tcos_del(&c3);
        }
        tcos_del(&head);
        if (!cs) {
            *failed = 1;
            continue;
        }
        // At a pole the stepper's (u, v) is a guess: the curve's own
        // direction there names the meridian it runs along.
        double cd[2], duv[2][2];
        bool pole[2] = {false, false};
        for (int end = 0; end < 2 && kv_domain(cs, cd) == 0; ++end) {
            double P[3], T[3];
            if ((end ? kv_eval1_tan_left(cd[1], cs, P, T) : kv_eval1_tan(cd[0], cs, P, T)) >= 0) {
                if (end) kv_v_scale(-1.0, T, T, 3);
                double* uv = end ? uvb : uva;
                pole[end] = kv_pole_param_leaving(srf, T, uv) &&
                            kv_pole_uv_tangent(srf, cs, cd[end], cd[1 - end], uv, duv[end]);
            }
        }
        KV_SPLINE* sp = nullptr;
        // A fit short of the tolerance in (u, v) may still be the curve:
        // by a pole (u, v) of nearby points says little.
        const int fit = kv_crv_to_face_uv(face, cs, ta, uva, pole[0] ? duv[0] : nullptr, tb, uvb,
                                          pole[1] ? duv[1] : nullptr, b, 10, &sp);
        if (fit != 0 && !(fit > 0 && sp && kv_pcrv_traces(srf, sp, cs, b))) {
            // The stretch is dropped; the caller learns that one is missing.
            kv_bs_free_list(&sp);
            tcos_del(&cs);
            *failed = 1;
            continue;
        }
        KV_CURVE* ps = tcos_wrap(sp);
        if (!ps) {
            tcos_del(&cs);
            *failed = 1;
            continue;
        }
        if (keep == 0) {
            KV_CURVE* m = tcos_map_pcrv(ps, srf, b, 10);
            if (m) {
                tcos_del(&cs);
                cs = m;
            } else {
                *failed = 1;
            }
        }
        KV_TEDL* r = kv_bld_tedl_crv_pcrv(face, ps, b, cs, keep, failed);
        kv_tedl_ring_join(r, &out);
    }
    tcos_del(&c3);
    return out;
}

}  // namespace

KV_COS_PT* kv_cos_copy_pt(KV_COS_PT* r, KV_CURVE* pcrv, KV_CURVE* crv3d, KV_FACE* face)
{
    (void)crv3d;
    if (!r || !face || !face->srf) return nullptr;
    double uv[2] = {0, 0};
    double t = r->t_crv;
    kv_srf_closest_param(face->srf, r->P_crv, 0, uv);
    if (pcrv) kv_crv_closest_param(pcrv, uv, 12, &t);
    // A free end on this face: no edge, so no edge parameters either.
    return kv_bld_cos_pt(nullptr, face, nullptr, r->t_crv, r->P_crv, t, uv, KV_COS_NONE, nullptr,
                         KV_COS_NONE, nullptr, KV_COS_NONE, nullptr, 0, 0, r->before, r->after, 0);
}

void kv_cos_merge_codes(KV_COS_PT* A, KV_COS_PT* B, KV_CURVE* pcrvA, KV_CURVE* crv3d, double tol)
{
    if (!A || !B) return;
    KV_FACE* face = A->face;
    KV_COS_PT* p = A;
    do {
        p->mark = 0;
        p = p->next;
    } while (p != A);
    A->before = -5;
    A->after = tcos_combine(A->after, B->after);
    A->mark = 1;
    KV_COS_PT* pos = A;
    KV_COS_PT* lastA = A->prev;
    const double h = tol / 2;
    for (KV_COS_PT* r = B->next; r != B && r != B->prev; r = r->next) {
        const double speed = tcos_speed(crv3d, r->t_crv);
        const double dt = speed < kv_sqrt_eps * h ? h : h / speed;
        KV_COS_PT* s = pos;
        while (s != lastA && s->t_crv < r->t_crv - dt) s = s->next;
        KV_COS_PT* at = s;
        if (std::fabs(r->t_crv - s->t_crv) > dt) {
            KV_COS_PT* c = kv_cos_copy_pt(r, pcrvA, crv3d, face);
            if (!c) continue;
            c->after = tcos_combine(s->before, r->after);
            tcos_link_before(s, c);
            at = c;
        } else {
            s->after = (s->after == -1 || r->after == -1) ? -1 : 3 * s->after;
        }
        for (KV_COS_PT* m = pos->next; m != at; m = m->next)
            m->after = tcos_combine(m->after, r->before);
        at->mark = 1;
        pos = at;
    }
    for (KV_COS_PT* m = pos->next; m != lastA; m = m->next)
        m->after = tcos_combine(m->after, B->prev->before);
    lastA->after = 5;
    lastA->mark = 1;
    for (KV_COS_PT* m = A->next; m != A; m = m->next) m->before = m->prev->after;
}

void kv_cos_fill_codes(KV_COS_PT* A, KV_COS_PT* B, KV_CURVE* pcrvB, KV_CURVE* crv3d)
{
    if (!A || !B) return;
    KV_FACE* faceB = B->face;
    KV_COS_PT* cur = B->next;
    for (KV_COS_PT* a = A->next;; a = a->next) {
        if (!a->mark) {
            KV_COS_PT* c = kv_cos_copy_pt(a, pcrvB, crv3d, faceB);
            if (c) tcos_link_before(cur, c);
        } else if (cur != B) {
            cur = cur->next;
        }
        if (a == A->prev) break;
    }
    A->before = -3;
    for (KV_COS_PT* a = A; a != A->prev; a = a->next) {
        if (a->after == 1)
            a->after = 0;
        else if (a->after >= 2)
            a->after = 1;
        a->next->before = a->after;
    }
    A->prev->after = 3;
    B->before = -3;
    for (KV_COS_PT* b = B; b != B->prev; b = b->next) {
        if (b->after == 1 || b->after == 3)
            b->after = 1;
        else if (b->after == 2)
            b->after = 0;
        b->next->before = b->after;
    }
    B->prev->after = 3;
}

void kv_cos_pair_codes(KV_COS_PT* A, KV_COS_PT* B, KV_CURVE* pcrvA, KV_CURVE* pcrvB,
                       KV_CURVE* crv3d, double tol)
{
    if (!A || !B) return;
    kv_cos_merge_codes(A, B, pcrvA, crv3d, tol);
    kv_cos_fill_codes(A, B, pcrvB, crv3d);
}

KV_TEDL* kv_bld_tedl_xcrv_2srf(KV_FACE* faceA, KV_FACE* faceB, KV_CURVE* crv3d, KV_CURVE* pcrvA,
                               KV_CURVE* pcrvB, double tol, KV_TEDL** ringA, KV_TEDL** ringB,
                               int* failed)
{
    int dummy = 0;
    if (!failed) failed = &dummy;
    KV_TEDL* rings[2] = {nullptr, nullptr};
    const double h = tol / 2;
    KV_COS_PT* A = kv_cos_bld_face(faceA, pcrvA, crv3d, h, 1);
    KV_COS_PT* B = kv_cos_bld_face(faceB, pcrvB, crv3d, h, 1);
    kv_cos_pair_codes(A, B, pcrvA, pcrvB, crv3d, tol);
    KV_COS_PT* S[2] = {A, B};
    KV_FACE* F[2] = {faceA, faceB};
    KV_CURVE* P[2] = {pcrvA, pcrvB};
    for (int i = 0; i < 2; ++i) {
        if (!S[i]) {
            *failed = 1;
            continue;
        }
        KV_CURVE* pc = tcos_copy(P[i]);
        KV_CURVE* c3 = tcos_copy(crv3d);
        if (!pc || (crv3d && !c3)) *failed = 1;
        rings[i] = kv_tedl_from_cos(&S[i], F[i], &pc, &c3, h, 1, failed);
    }
    if (ringA) *ringA = rings[0];
    else kv_free_tedl_list(&rings[0]);
    if (ringB) *ringB = rings[1];
    return rings[1];
}

int kv_crv_srf_overlaps(KV_OB* curve, KV_SURFACE* srf, double tol, KV_CRVS_LIST** list3d,
                        KV_CRVS_LIST** list2d)
{
    if (!curve || !srf || !list3d || !list2d) return -1;
    *list3d = *list2d = nullptr;
    tol = std::fmax(tol, kv_tol_dist);
    KV_CURVE* c = nullptr;
    if (curve->rec == KV_CURVE_ID) {
        c = static_cast<KV_CURVE*>(kv_copy(curve));
    } else if (curve->rec == KV_SPLINE_ID) {
        KV_OB* s = kv_copy(curve);
        c = tcos_wrap(static_cast<KV_SPLINE*>(s));
    }
    if (!c) return -2;
    KV_XCS_HEADER* hdr = kv_bld_xcs_header(c, srf, tol, nullptr);
    int status = 0;
    if (!hdr) {
        tcos_del(&c);
        return -2;
    }
    kv_x_cs_eps(hdr, &status);
    if (status != 0) {
        kv_free_xcs_header(&hdr);
        tcos_del(&c);
        return -2;
    }
    kv_xcs_tidy_pts(hdr);
    int count = 0;
    KV_CSXD* head = hdr->csxd0;
    bool any = false;
    if (head && head->next != head) {
        KV_CSXD* p = head;
        do {
            any |= p->to == 0;
            p = p->next;
        } while (p != head);
    }
    KV_CSXD* last = head ? head->prev : nullptr;
    for (KV_CSXD* p = head; any && p && p != last;) {
        if (p->to != 0) {
            p = p->next;
            continue;
        }
        const double sp = tcos_speed(c, p->t);
        const double ds = sp < kv_eps10 ? kv_sqrt_eps : 10 * kv_tol_dist / sp;
        KV_CSXD* s = p;
        while (s->next != last && s->next != head && s->next->t - p->t <= ds) s = s->next;
        KV_CSXD* e = s->next;
        const double se = tcos_speed(c, e->t);
        const double de = se < kv_eps10 ? tol : tol / se;
        if (e->from == 0 && e->t - s->t >= de) {
            KV_CURVE* cs = kv_crv_sub(c, s->t, e->t);
            KV_SPLINE* sp2 = nullptr;
            KV_CURVE* ps = nullptr;
            if (cs && kv_crv_to_face_uv(srf, cs, s->t, s->uv, nullptr, e->t, e->uv, nullptr, tol,
                                        8, &sp2) == 0)
                ps = tcos_wrap(sp2);
            else
                kv_bs_free_list(&sp2);
            if (cs && ps) {
                if (!*list3d) *list3d = kv_bld_crvl(nullptr);
                if (!*list2d) *list2d = kv_bld_crvl(nullptr);
                if (*list3d && *list2d) {
                    kv_crvl_add(*list3d, cs);
                    kv_crvl_add(*list2d, ps);
                    ++count;
                    cs = ps = nullptr;
                }
            }
            tcos_del(&cs);
            tcos_del(&ps);
        }
        p = e;
    }
    kv_free_xcs_header(&hdr);
    tcos_del(&c);
    if (count == 0) {
        kv_crvl_free(list3d);
        kv_crvl_free(list2d);
    }
    return count;
}

KV_TEDL* kv_bld_tedl_bnd_on_srf(KV_FACE* faceA, KV_FACE* faceB, double tol, int* failed)
{
    int dummy = 0;
    if (!failed) failed = &dummy;
    KV_TEDL* out = nullptr;
    if (!faceA || !faceB || !faceA->srf) {
        *failed = 1;
        return nullptr;
    }
    KV_BOUNDARY* b = faceB->ob;
    if (b) do {
            KV_TEDGE* te = b->te0;
            if (te) do {
                    if (te->edge) {
                        KV_CRVS_LIST *l3 = nullptr, *l2 = nullptr;
                        const int n = kv_crv_srf_overlaps(te->edge, faceA->srf, tol, &l3, &l2);
                        if (n < 0) *failed = 1;
                        if (n > 0 && l3 && l2) {
                            KV_CRVS* c3 = l3->crvs0;
                            KV_CRVS* c2 = l2->crvs0;
                            for (; c3 && c2; c3 = c3->next, c2 = c2->next) {
                                int f = 0;
                                KV_TEDL* r = kv_bld_tedl_crv_on_srf(faceA, c2->crv, c3->crv, tol,
                                                                    1, &f);
                                if (f) *failed = 1;
                                kv_tedl_ring_join(r, &out);
                            }
                        }
                        kv_crvl_free(&l3);
                        kv_crvl_free(&l2);
                    }
                    te = te->next;
                } while (te && te != b->te0);
            b = b->next;
        } while (b && b != faceB->ob);
    return out;
}

int kv_crv_smooth_at(KV_CURVE* crv, KV_SURFACE* srf, double t)
{
    if (!crv) return 0;
    double T[2][3], D[2][3] = {{0, 0, 0}, {0, 0, 0}};
    bool flat = false;
    for (int side = 0; side < 2; ++side) {
        double P[3];
        double* out[2] = {P, D[side]};
        if (kv_eval1(t, crv, side ? -1 : 1, 1, out) < 0) return 0;
        if (srf) {
            double S[3], Su[3], Sv[3];
            if (kv_eval2_1(P[0], P[1], srf, S, Su, Sv) < 0) return 0;
            for (int k = 0; k < 3; ++k) T[side][k] = Su[k] * D[side][0] + Sv[k] * D[side][1];
        } else {
            for (int k = 0; k < 3; ++k) T[side][k] = D[side][k];
        }
        const double len = kv_v_len(T[side], 3);
        flat |= len < kv_eps10;
        if (!flat)
            for (int k = 0; k < 3; ++k) T[side][k] /= len;
    }
    const double c5 = std::cos(5.0 * std::acos(-1.0) / 180.0);
    if (!flat) return kv_v_dot(T[0], T[1], 3) >= c5 ? 1 : 0;
    // A side of no length in space: a p-curve along a pole line.  Where it
    // turns off the line is a corner of the loop in the parameter plane.
    if (!srf) return 1;
    const double a = kv_v_len(D[0], 2), b = kv_v_len(D[1], 2);
    if (a < kv_eps10 || b < kv_eps10) return 1;
    return kv_v_dot(D[0], D[1], 2) >= c5 * a * b ? 1 : 0;
}

namespace {

// Whether a spline of degree m is smooth (as kv_crv_smooth_at judges) at
// its knot x when x is exactly m-fold inside it: its one-sided derivatives
// there are m times the control legs on either side of the point at x over
// the neighbouring spans' lengths, a leg weighted by its far point's weight
// over the middle one's.  *cur walks the nodes forward across calls with
// rising x.  -1 when x is no such knot, or the weights are not stored
// beside the points or not positive.
int tcos_leg_smooth(const KV_SPLINE* bs, double x, const KV_NODE** cur)
{
    const int m = bs->m, dim = bs->dim;
    if (bs->rat < 0 || m < 1 || dim < 1 || dim > 3) return -1;
    const KV_NODE* j = *cur ? *cur : bs->node0;
    while (j && j != bs->noden && j->t && *j->t < x) j = j->next;
    *cur = j;
    if (!j || !j->t || *j->t != x || !j->prev || !j->prev->t || !(*j->prev->t < x)) return -1;
    const KV_NODE* e = j;  // the run's last node: its point lies on the curve at x
    for (int k = 1; k < m; ++k) {
        e = e->next;
        if (!e || !e->t || *e->t != x) return -1;
    }
    const KV_NODE* a = e->prev;
    const KV_NODE* b = e->next;
    if (!b || !b->t || !(*b->t > x) || !a || !a->Pw || !e->Pw || !b->Pw) return -1;
    // The neighbouring spans' other ends: the knots before and after the run.
    const double before = *j->prev->t, after = *b->t;
    const double wa = bs->rat ? a->Pw[dim] : 1, we = bs->rat ? e->Pw[dim] : 1,
                 wb = bs->rat ? b->Pw[dim] : 1;
    if (!(wa > 0 && we > 0 && wb > 0)) return -1;
    double T[2][3];
    for (int side = 0; side < 2; ++side) {
        const double* p = side ? e->Pw : a->Pw;
        const double* q = side ? b->Pw : e->Pw;
        const double f = m * (side ? wb : wa) / we / (side ? after - x : x - before);
        for (int k = 0; k < dim; ++k) T[side][k] = f * (q[k] - p[k]);
        for (int k = dim; k < 3; ++k) T[side][k] = 0;
        const double len = kv_v_len(T[side], 3);
        if (len < kv_eps10) return 1;
        for (int k = 0; k < 3; ++k) T[side][k] /= len;
    }
    return kv_v_dot(T[0], T[1], 3) >= std::cos(5.0 * std::acos(-1.0) / 180.0) ? 1 : 0;
}

}  // namespace

int kv_cut_find_kink(KV_CURVE* crv, KV_SURFACE* srf, double t0, double t1, double* t)
{
    if (t) *t = t1;
    if (!crv || !crv->bs0 || !t) return 0;
    KV_SPLINE* bs = crv->bs0;
    double best = t1;
    do {
        const int nb = kv_span_count(bs) + 1;
        if (nb >= 2) {
            double* br = static_cast<double*>(kv_alloc_array(nb, sizeof(double)));
            if (!br) return -1;
            const int got = kv_span_breaks(bs, br);
            // Interior breaks and the member's end (a joint unless last).
            const KV_NODE* cur = nullptr;
            for (int i = 1; i < got; ++i) {
                const double x = br[i];
                if (x <= t0 || x >= t1 || x >= best) continue;
                // A 3-D member's own knot reads its legs; the rest evaluate.
                const int legs = !srf && i + 1 < got ? tcos_leg_smooth(bs, x, &cur) : -1;
                if (legs >= 0 ? !legs : !kv_crv_smooth_at(crv, srf, x)) best = x;
            }
            kv_free(&br, nb * sizeof(double));
        }
        bs = bs->next;
    } while (bs && bs != crv->bs0);
    *t = best;
    return best < t1 ? 1 : 0;
}

KV_CURVE* kv_pcrv_split_at(KV_CURVE* pcrv, KV_SURFACE* srf, KV_CURVE* crv3d, double t,
                           int* failed)
{
    double s = t;
    if (crv3d) {
        double P[3], uv[2] = {0, 0}, d[4];
        if (kv_eval1_0(t, crv3d, P) < 0 || kv_srf_closest_param(srf, P, 0, uv) < 0 ||
            kv_domain(srf, d) != 0 || kv_crv_closest_param(pcrv, uv, 0, &s) < 0) {
            *failed = 1;
            return nullptr;
        }
        // A point on a seam has two (u, v): the one the p-curve passes.
        double best = 0, q[2];
        if (kv_eval1_0(s, pcrv, q) >= 0) best = kv_v_dist(q, uv, 2);
        for (int k = 0; k < 2; ++k) {
            if ((k == 0 ? srf->formu : srf->formv) == 0) continue;
            const double lo = d[k], hi = d[k + 2], e = kv_tol_rel * (hi - lo);
            double alt[2] = {uv[0], uv[1]};
            if (std::fabs(uv[k] - lo) <= e)
                alt[k] = hi;
            else if (std::fabs(uv[k] - hi) <= e)
                alt[k] = lo;
            else
                continue;
            double s2 = s;
            if (kv_crv_closest_param(pcrv, alt, 0, &s2) >= 0 && kv_eval1_0(s2, pcrv, q) >= 0 &&
                kv_v_dist(q, alt, 2) < best) {
                best = kv_v_dist(q, alt, 2);
                s = s2;
            }
        }
    }
    KV_CURVE* first = kv_crv_split(pcrv, s);
    if (!first || first == pcrv) {
        *failed = 1;
        return nullptr;
    }
    return first;
}

namespace {

// The pieces of one matching pair of curves (either may be null), kink by
// kink from the start: the first piece is built, the rest searched again,
// so a polyline of many corners costs no stack.  Pieces along a pole line
// or a seam cut nothing and are left out.  Both curves are consumed; false
// when a piece could not be made.
bool tcos_pair(KV_FACE* face, KV_CURVE* pc, KV_CURVE* c3, double tol, int pull, KV_TEDL** ring)
{
    bool ok = true;
    // The samples of a stretch's ends match by parameter: the p-curve
    // takes the 3-D curve's domain, and each cut piece its partner's.
    auto match = [](KV_CURVE* p, KV_CURVE* c) {
        double d[2];
        if (p && c && kv_domain(c, d) == 0 && d[1] > d[0]) kv_crv_reparam(p, d[0], d[1]);
    };
    match(pc, c3);
    while (ok) {
        KV_CURVE* k = c3 ? c3 : pc;
        double d[2], t;
        if (kv_domain(k, d) != 0) {
            ok = false;
            break;
        }
        const int kink = kv_cut_find_kink(k, c3 ? nullptr : face->srf, d[0], d[1], &t);
        if (kink < 0) {
            ok = false;
            break;
        }
        if (kink == 0) {
            int f = 0;
            if (kv_cut_along_srf_side(face->srf, pc, c3, tol, 3)) break;
            KV_TEDL* r = tedl_crv_on_srf_own(face, pc, c3, tol, pull, &f);
            pc = c3 = nullptr;
            kv_tedl_ring_join(r, ring);
            if (f) ok = false;
            break;
        }
        int f = 0;
        KV_CURVE* p1 = pc ? kv_pcrv_split_at(pc, face->srf, c3, t, &f) : nullptr;
        KV_CURVE* c1 = nullptr;
        if (!f && c3) {
            c1 = kv_crv_split(c3, t);
            if (!c1 || c1 == c3) {
                f = 1;
                c1 = nullptr;
            }
        }
        if (f) {
            // A kink that cuts nothing off one of the curves: the pieces
            // would no longer match, so nothing more is built.
            tcos_del(&p1);
            tcos_del(&c1);
            ok = false;
            break;
        }
        match(p1, c1);
        match(pc, c3);
        if (kv_cut_along_srf_side(face->srf, p1, c1, tol, 3)) {
            tcos_del(&p1);
            tcos_del(&c1);
            continue;
        }
        KV_TEDL* r = tedl_crv_on_srf_own(face, p1, c1, tol, pull, &f);
        kv_tedl_ring_join(r, ring);
        if (f) ok = false;
    }
    tcos_del(&pc);
    tcos_del(&c3);
    return ok;
}

// The part of *rest before t, *rest keeping the part after: null when t is
// at its start, the whole curve (*rest null) at its end.  false when the
// heap failed.
bool tcos_cut(KV_CURVE** rest, double t, KV_CURVE** head)
{
    *head = nullptr;
    double d[2];
    if (!*rest || kv_domain(*rest, d) != 0) return false;
    const double eps = kv_tol_rel * (d[1] - d[0]);
    if (t <= d[0] + eps) return true;
    if (t >= d[1] - eps) {
        *head = *rest;
        *rest = nullptr;
        return true;
    }
    *head = kv_crv_split(*rest, t);
    return *head && *head != *rest;
}

}  // namespace

void kv_tedl_from_crvs(KV_FACE* face, KV_CURVE* pcrv, KV_CURVE* crv3d, double tol, int pull,
                       KV_TEDL** ring, int* failed)
{
    int dummy = 0;
    if (!failed) failed = &dummy;
    if (!face || !face->srf || !ring || (!pcrv && !crv3d)) {
        *failed = 1;
        return;
    }
    KV_CURVE* pc = tcos_copy(pcrv);
    KV_CURVE* c3 = tcos_copy(crv3d);
    bool ok = (!pcrv || pc) && (!crv3d || c3);
    while (ok && pc && pc->dim > 2) ok = kv_crv_drop_dim(pc, pc->dim - 1) == 0;
    // A p-curve runs along a pole line where its 3-D curve only passes the
    // pole: the stretch is cut out of the p-curve and the 3-D curve cut at
    // the pole, found from the stretch's parameters mapped onto its domain.
    double dp[2], d3[2], s = 0, x = 0;
    while (ok && pc && c3 && kv_domain(pc, dp) == 0 && kv_domain(c3, d3) == 0) {
        double a = dp[0], b = dp[1];
        bool pole = false;
        for (double lo = dp[0]; !pole && lo < dp[1];) {
            if (kv_cut_find_kink(pc, face->srf, lo, dp[1], &x) < 0) break;
            if (kv_cut_along_srf_stretch(face->srf, pc, lo, x, 1)) {
                pole = true;
                a = lo;
                b = x;
            }
            lo = x;
        }
        if (!pole) break;
        double P[3], uv[2];
        ok = kv_eval1_0(a, pc, uv) >= 0 && kv_eval2_0(uv[0], uv[1], face->srf, P) >= 0;
        s = d3[0] + (d3[1] - d3[0]) * (a - dp[0]) / (dp[1] - dp[0]);
        ok = ok && kv_crv_closest_param(c3, P, 5, &s) >= 0;
        KV_CURVE *p1 = nullptr, *c1 = nullptr, *pole_part = nullptr;
        ok = ok && tcos_cut(&pc, a, &p1) && tcos_cut(&pc, b, &pole_part) && tcos_cut(&c3, s, &c1);
        tcos_del(&pole_part);
        if (ok && (p1 || c1)) ok = tcos_pair(face, p1, c1, tol, pull, ring);
        else {
            tcos_del(&p1);
            tcos_del(&c1);
        }
        if (!pc || !c3) {
            // A loop that ends on the pole line: the 3-D curve's remainder
            // (the pole itself) goes with it.
            tcos_del(&pc);
            tcos_del(&c3);
        }
    }
    if (ok && (pc || c3)) ok = tcos_pair(face, pc, c3, tol, pull, ring);
    else {
        tcos_del(&pc);
        tcos_del(&c3);
    }
    if (!ok) *failed = 1;
}
