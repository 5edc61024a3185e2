// kv_xff_coinc.cpp: face-pair pieces along the faces' boundaries (see
// kv_xff_coinc.h).  A stretch's curves are cut from the boundary edge that
// carries it: its 3-D curve and, on that edge's face, its own p-curve; on
// the other face the 3-D part is pulled back onto the surface.
#include "kv/intersect/face/kv_xff_coinc.h"

#include <cmath>
#include <utility>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/analytic/kv_xss_spec.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_xff.h"
#include "kv/intersect/face/kv_xff_util.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/topology/kv_bnd_from_crvs.h"

namespace {

void drop_xco(KV_CURVE*& c)
{
    KV_OB* o = c;
    kv_delete(&o);
    c = nullptr;
}

// The segment's edge, parameter and link on side A (0) or B (1).
KV_TEDGE* seg_te_xco(const KV_TE_SEG* s, int side)
{
    return side ? s->teB : s->teA;
}
double seg_t_xco(const KV_TE_SEG* s, int side)
{
    return side ? s->tB : s->tA;
}
int seg_cont_xco(const KV_TE_SEG* s, int side)
{
    return side ? s->contB : s->contA;
}

// Both segments tied to one edge of that side.
bool common_edge_xco(const KV_TE_SEG* s, const KV_TE_SEG* p, int side)
{
    return seg_cont_xco(s, side) && seg_cont_xco(p, side) && seg_te_xco(s, side) &&
           seg_te_xco(s, side) == seg_te_xco(p, side);
}

// The arriving segment tied to te nearest beyond t in the direction dir.
KV_TE_SEG* nearest_along_xco(const KV_TE_SEG* seg, KV_FPSEG_SET* set, int side, KV_TEDGE* te,
                             double t, int dir)
{
    KV_TE_SEG* best = nullptr;
    double best_t = 0;
    kv_ring_each(set->segs, [&](KV_TE_SEG* g) {
        if (g == seg || g->stype <= 0 || !seg_cont_xco(g, side) || seg_te_xco(g, side) != te)
            return 0;
        const double tg = seg_t_xco(g, side);
        const bool beyond = dir > 0 ? tg > t + kv_tol_rel : tg < t - kv_tol_rel;
        if (beyond && (!best || (dir > 0 ? tg < best_t : tg > best_t))) {
            best = g;
            best_t = tg;
        }
        return 0;
    });
    return best;
}

// The part of a 3-D curve or p-curve between t0 < t1 as a new curve.
KV_CURVE* part_xco(KV_OB* c, double t0, double t1)
{
    if (!c) return nullptr;
    if (kv_type(c) == KV_CURVE_ID) return kv_crv_sub((KV_CURVE*)c, t0, t1);
    if (kv_type(c) != KV_SPLINE_ID) return nullptr;
    double d[2];
    if (kv_domain(c, d) < 0) return nullptr;
    t0 = std::fmax(t0, d[0]);
    t1 = std::fmin(t1, d[1]);
    if (!(t0 < t1)) return nullptr;
    KV_SPLINE* bs = kv_bs_sub(t0, t1, (KV_SPLINE*)c);
    KV_CURVE* crv = bs ? kv_crv_from_bs(bs) : nullptr;
    if (bs && !crv) {
        KV_OB* o = bs;
        kv_delete(&o);
    }
    return crv;
}

// The curve turned around on its own domain.
void turn_xco(KV_CURVE* c)
{
    kv_crv_reverse_ring(c);
    kv_crv_flip_domain(c);
}

// Members joined into one spline where they allow it; false when they do
// not make one connected curve.
bool one_spline_xco(KV_CURVE* c)
{
    double d[2];
    if (kv_crv_domain(c, d) != 0) return false;
    if (c->nbs > 1) {
        kv_crv_join_bs(d[0], c);
        kv_crv_merge_bs(c);
    }
    return c->form != -1;
}

// The other face's p-curve: K pulled back onto the face, the loops' pieces
// appended into one curve and merged.  Null when the pull-back or the
// merge gives no connected curve over K's domain (d3); *heap when the heap
// stood in the way.
KV_CURVE* pull_back_xco(KV_CURVE* K, const double* d3, KV_FACE* face, double ftol, bool* heap)
{
    int st = 0;
    KV_BOUNDARY* loops = kv_bld_bnds_from_crvs(K, face, ftol, ftol, &st);
    if (!loops) {
        *heap = st != 0;
        return nullptr;
    }
    KV_CURVE* out = nullptr;
    bool ok = true;
    kv_ring_each(loops, [&](KV_BOUNDARY* b) {
        kv_ring_each(b->te0, [&](KV_TEDGE* te) {
            if (!te->pedge) return 0;
            KV_CURVE* pc = te->pedge;
            te->pedge = nullptr;
            if (te->revedge) turn_xco(pc);
            if (!out) {
                out = pc;
            } else {
                kv_crv_append(out, pc);
                drop_xco(pc);
            }
            return 0;
        });
        return 0;
    });
    KV_OB* lo = loops;
    kv_free_bld_ring(&lo);
    double d2[2];
    if (!out || !one_spline_xco(out) || kv_crv_domain(out, d2) != 0) ok = false;
    const double ptol = kv_tol_rel * std::fmax(1.0, std::fabs(d3[1] - d3[0]));
    if (ok && (std::fabs(d2[0] - d3[0]) > ptol || std::fabs(d2[1] - d3[1]) > ptol)) ok = false;
    if (!ok && out) drop_xco(out);
    return out;
}

// The p-curve's ends moved onto the segments' (u, v).  An end that lies
// far from its target (another period of a closed surface) is left.
void pcrv_ends_xco(KV_CURVE* pc, const double* uv0, const double* uv1)
{
    const double* uv[2] = {uv0, uv1};
    for (int end = 0; end < 2; ++end) {
        double d[2], X[2];
        if (kv_crv_domain(pc, d) != 0 || kv_eval1_0(d[end], pc, X) < 0) return;
        const double gap = std::hypot(X[0] - uv[end][0], X[1] - uv[end][1]);
        if (gap > 0 && gap < kv_tol_coarse) kv_crv_snap_end(pc, end, 0, uv[end]);
    }
}

}  // namespace

KV_TE_SEG* kv_te_seg_partner(KV_TE_SEG* seg, KV_FPSEG_SET* set)
{
    if (!seg || !set || !set->faceA || !set->faceB) return nullptr;
    double P[3], T[3];
    if (seg->contA && seg->teA && kv_te_edge(seg->teA)) {
        const int dir = (seg->teA->revedge != 0) == (set->faceA->flipnorm != 0) ? 1 : -1;
        if (kv_eval1_tan(seg->tA, kv_te_edge(seg->teA), P, T) >= 0) {
            if (dir < 0) kv_v_neg(T, T, 3);
            kv_v_copy(T, seg->tan, 3);
        }
        return nearest_along_xco(seg, set, 0, seg->teA, seg->tA, dir);
    }
    if (!seg->contB || !seg->teB || !kv_te_edge(seg->teB)) return nullptr;
    double nA[3], nB[3];
    int dir = 1;
    const bool have_t = kv_eval1_tan(seg->tB, kv_te_edge(seg->teB), P, T) >= 0;
    const bool have_n = kv_face_pt_nrm(seg->uvA[0], seg->uvA[1], set->faceA, P, nA) >= 0 &&
                        kv_face_pt_nrm(seg->uvB[0], seg->uvB[1], set->faceB, P, nB) >= 0;
    const double c = have_n ? kv_v_dot(nA, nB, 3) : 0.0;
    if (have_t && std::fabs(c) > kv_sin_angle_tol) {
        bool f = (seg->teB->revedge != 0) == (set->faceB->flipnorm != 0);
        if (c < 0) f = !f;
        dir = f ? -1 : 1;
        if (f) kv_v_neg(T, T, 3);
        kv_v_copy(T, seg->tan, 3);
    } else if (have_t) {
        dir = kv_v_dot(T, seg->tan, 3) > 0 ? 1 : -1;
    }
    return nearest_along_xco(seg, set, 1, seg->teB, seg->tB, dir);
}

int kv_xff_stretch_covered(const KV_TE_SEG* s, const KV_TE_SEG* p, KV_TEDL* ringA,
                           KV_TEDL* ringB, double ftol)
{
    if (!s || !p) return 0;
    const int side = common_edge_xco(s, p, 0) ? 0 : common_edge_xco(s, p, 1) ? 1 : -1;
    if (side < 0) return 0;
    KV_OB* E = kv_te_edge(seg_te_xco(s, side));
    double X[3];
    if (!E || kv_eval1_0(0.63 * seg_t_xco(s, side) + 0.37 * seg_t_xco(p, side), E, X) < 0) return 0;
    int covered = 0;
    KV_TEDL* a = ringA;
    KV_TEDL* b = ringB;
    while (a && !covered) {
        KV_OB* K = a->te ? a->te->edge : nullptr;
        if (!K && b && b->te) K = b->te->edge;
        double t = 0, Y[3];
        if (K && kv_crv_closest_param(K, X, 0, &t) >= 0 && kv_eval1_0(t, K, Y) >= 0 &&
            kv_v_dist(X, Y, 3) < ftol)
            covered = 1;
        a = a->next == ringA ? nullptr : a->next;
        b = b ? (b->next == ringB ? nullptr : b->next) : nullptr;
    }
    return covered;
}

int kv_xff_bnd_pair(const KV_TE_SEG* s, const KV_TE_SEG* p, KV_FPSEG_SET* set, double ftol,
                    KV_TEDL** a, KV_TEDL** b, int* status)
{
    *a = *b = nullptr;
    if (!s || !p || !set || !set->faceA || !set->faceB) return 0;
    const bool onA = common_edge_xco(s, p, 0) && kv_te_edge(s->teA);
    const bool onB = common_edge_xco(s, p, 1) && kv_te_edge(s->teB);
    if (!onA && !onB) return 0;
    const int src = (onA && onB && s->teA->e_tol >= s->teB->e_tol) || !onA ? 1 : 0;
    KV_TEDGE* te = seg_te_xco(s, src);
    const double ts = seg_t_xco(s, src), tp = seg_t_xco(p, src);
    const bool back = tp < ts;
    // A stretch that does not reach into the edge's domain has no curve;
    // otherwise only the heap stops the cut.
    double de[2], d3[2];
    if (kv_domain(kv_te_edge(te), de) < 0 || !(std::fmin(de[1], back ? ts : tp) > std::fmax(de[0], back ? tp : ts)))
        return 0;
    KV_CURVE* K = part_xco(kv_te_edge(te), back ? tp : ts, back ? ts : tp);
    if (!K || kv_crv_domain(K, d3) != 0) {
        if (K) drop_xco(K);
        *status = 2;
        return 0;
    }
    if (back) turn_xco(K);
    kv_crv_snap_end(K, 0, 0, s->pt);
    kv_crv_snap_end(K, 1, 0, p->pt);
    // The edge's own p-curve runs over the 3-D parameters, negated when the
    // edge runs against its 3-D curve.
    const double ps = te->revedge ? -ts : ts, pp = te->revedge ? -tp : tp;
    KV_CURVE* pc[2] = {nullptr, nullptr};
    pc[src] = part_xco((KV_OB*)te->pedge, std::fmin(ps, pp), std::fmax(ps, pp));
    if (pc[src] && pp < ps) turn_xco(pc[src]);
    bool heap = !pc[src];
    bool made = pc[src] && one_spline_xco(pc[src]);
    if (made) {
        kv_crv_set_start_t(d3[0], pc[src]);
        pc[1 - src] = pull_back_xco(K, d3, 1 - src ? set->faceB : set->faceA, ftol, &heap);
        made = pc[1 - src] != nullptr;
    }
    KV_TEDGE* teA = nullptr;
    KV_TEDGE* teB = nullptr;
    if (made) {
        pcrv_ends_xco(pc[0], s->uvA, p->uvA);
        pcrv_ends_xco(pc[1], s->uvB, p->uvB);
        for (KV_CURVE* c : pc) kv_crv_set_start_t(d3[0], c);
        teA = kv_bld_tedge(nullptr, nullptr, nullptr, (KV_OB*)K, ftol, 0, 2, 0, pc[0], ftol, nullptr);
        if (teA) {
            K = nullptr;
            pc[0] = nullptr;
            teB = kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, ftol, 0, 2, 0, pc[1], ftol, teA);
            if (teB) pc[1] = nullptr;
        }
        heap = !teB;
    }
    KV_TEDL* ea = teB ? kv_bld_tedl(nullptr, nullptr, s->V_idA, p->V_idA, teA, s->side, p->side, 3, 0)
                      : nullptr;
    KV_TEDL* eb = ea ? kv_bld_tedl(nullptr, nullptr, s->V_idA, p->V_idA, teB, s->side, p->side, 3, 0)
                     : nullptr;
    if (!eb) {
        heap = heap || made;
        if (ea) {
            kv_free_tedl(&ea);
        } else {
            KV_OB* o = teA;
            kv_delete(&o);
        }
        KV_OB* o = teB;
        kv_delete(&o);
        for (KV_CURVE*& c : pc)
            if (c) drop_xco(c);
        if (K) drop_xco(K);
        if (heap) *status = 2;
        return 0;
    }
    *a = ea;
    *b = eb;
    return 1;
}

int kv_xff_coincident(KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                      int* status)
{
    *ringA = *ringB = nullptr;
    if (!set || !set->faceA || !set->faceB || !set->faceA->srf || !set->faceB->srf) return 0;
    // Planes whose normals part by more than the angle tolerance never
    // coincide: the normals settle it before any corner is measured.
    const KV_PLN_PROP* pa = kv_srf_plane_rec(set->faceA->srf);
    const KV_PLN_PROP* pb = pa ? kv_srf_plane_rec(set->faceB->srf) : nullptr;
    if (pb && std::fabs(kv_v_dot(pa->N, pb->N, 3)) <= kv_cos_angle_tol) return 0;
    double dev = 0;
    int st = 0;
    if (kv_xss_spec_coincide(set->faceA->srf, set->faceB->srf, kv_tol_dist, &dev, &st) != 1) return 0;
    kv_ring_each(set->segs, [&](KV_TE_SEG* s) {
        if (s->stype >= 0) return 0;
        KV_TE_SEG* p = kv_te_seg_partner(s, set);
        KV_TEDL* a = nullptr;
        KV_TEDL* b = nullptr;
        if (!p || !kv_xff_bnd_pair(s, p, set, ftol, &a, &b, status)) return *status ? 1 : 0;
        kv_tedl_ring_join(a, ringA);
        kv_tedl_ring_join(b, ringB);
        return 0;
    });
    return 1;
}

int kv_xff_bnd_overlaps(KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                        int* status)
{
    if (!set || !ringA || !ringB) return 0;
    int count = 0;
    kv_ring_each(set->segs, [&](KV_TE_SEG* s) {
        if (s->stype >= 0) return 0;
        KV_TE_SEG* p = kv_te_seg_partner(s, set);
        if (!p || kv_xff_stretch_covered(s, p, *ringA, *ringB, ftol)) return 0;
        KV_TEDL* a = nullptr;
        KV_TEDL* b = nullptr;
        if (!kv_xff_bnd_pair(s, p, set, ftol, &a, &b, status)) return *status ? 1 : 0;
        kv_xff_attach_ends(set, a, b);
        kv_xff_orient_pairs(set, a, b);
        kv_tedl_ring_join(a, ringA);
        kv_tedl_ring_join(b, ringB);
        ++count;
        return 0;
    });
    return count;
}
