// kv_segs_sing.cpp: segment ends at poles.
#include "kv/intersect/face/kv_segs_sing.h"

#include "kv/construct/kv_vtol.h"
#include "kv/intersect/analytic/kv_xss_sing.h"
#include "kv/intersect/face/kv_segs_te.h"
#include "kv/intersect/face/kv_te_seg.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_access.h"

namespace {

// The start (end 0) or the end (end 1) of the edge's p-curve: its point
// and, when T is given, its tangent there.  false when it cannot be had.
bool pe_end_segs_sing(KV_TEDGE* te, int end, double* P, double* T)
{
    double d[2];
    if (!te || !te->pedge || kv_domain(te->pedge, d) != 0) return false;
    double Q[3] = {0, 0, 0}, D[3] = {0, 0, 0};
    const int r = end ? kv_eval1_tan_left(d[1], te->pedge, Q, D) : kv_eval1_tan(d[0], te->pedge, Q, D);
    if (r < 0) return false;
    P[0] = Q[0];
    P[1] = Q[1];
    if (T) {
        T[0] = D[0];
        T[1] = D[1];
    }
    return true;
}

// Where the branch leaves the pole against the neighbouring edges: -1 or
// +1 along the previous or the next edge (the neighbour carries it), -2 or
// +2 along one in the other sense or outside the face (nothing), 0 into
// the face.
int end_code_segs_sing(KV_TEDGE* te, int flip, const double* uvA, const double* duvA)
{
    const double x = 0.5 * kv_sin_angle_tol * kv_sin_angle_tol;
    double S[2], E[2];
    for (int end = 0; end < 2; ++end) {
        if (!pe_end_segs_sing(te, end, end ? E : S, nullptr)) continue;
        if (!kv_v_same_rel(uvA, end ? E : S, 2)) continue;
        KV_TEDGE* nb = end ? kv_te_next_3d(te) : kv_te_prev_3d(te);
        double P[2], T[2];
        if (!pe_end_segs_sing(nb, end ? 0 : 1, P, T)) return 0;
        const int c = kv_v_angle_class(T, duvA, x, 2);
        if (c == 2 || c == 3) return 0;
        const double cd = (T[0] * duvA[1] - T[1] * duvA[0]) * (T[0] * duvA[0] + T[1] * duvA[1]);
        if (!end) {
            if (c == -1) return flip ? -1 : -2;
            if (c == 1) return flip ? -2 : -1;
            return cd < 0 ? 0 : -2;
        }
        if (c == -1) return flip ? 1 : 2;
        if (c == 1) return flip ? 2 : 1;
        return cd <= 0 ? -2 : 0;
    }
    return 0;
}

}  // namespace

int kv_segs_te_singular(KV_TEFXD_GROUP* g, int side, KV_TEFXD_HEAD* holder, int* counter,
                        KV_FPSEG_SET** fpsegs)
{
    if (!g || !g->te || !g->recs) return 0;
    KV_TEDGE* te = g->te;
    KV_FACE* own = kv_te_face(te);
    if (!own) return 0;
    // The pole is one vertex of the face: the id of the records there on
    // the edges around it.
    KV_TEDGE* prev = kv_te_prev_3d(te);
    KV_TEDGE* next = kv_te_next_3d(te);
    KV_TEFXD* pr = prev ? kv_tefxd_end_rec(0, prev, holder) : nullptr;
    KV_TEFXD* nr = next ? kv_tefxd_end_rec(1, next, holder) : nullptr;
    int id = pr && nr ? kv_tefxd_vtx_id(prev, pr, next, nr, holder) : 0;
    const KV_XSS_SING_PT* last = nullptr;
    KV_TEFXD* r = g->recs;
    do {
        const KV_XSS_SING_PT* b = r->sing;
        if (!b) return 2;
        if (b->kind != 1) return 3;
        KV_TEFXD_HIT* h = r->hits;
        // The pole on the other face's seam: the face goes on across it.
        const bool on_seam = h && h->bte && h->bte->twin && kv_te_face(h->bte->twin) == h->face;
        if (!h || (h->bte && !on_seam)) return 4;
        if (h->tan_own != 0) return 5;
        KV_FACE* other = h->face;
        const double x = 0.5 * kv_sin_angle_tol * kv_sin_angle_tol;
        const bool seen = last && kv_v_same_rel(b->uvA, last->uvA, 2) &&
                          kv_v_same_rel(b->uvB, last->uvB, 2) &&
                          kv_v_angle_class(b->duvA, last->duvA, x, 2) == 1 &&
                          kv_v_angle_class(b->duvB, last->duvB, x, 2) == 1;
        last = b;
        if (seen || !other) {
            r = r->next;
            continue;
        }
        int orient = b->orient;
        if (orient == 0) return 9;
        if (own->flipnorm) orient = -orient;
        if (other->flipnorm) orient = -orient;
        double tan[3] = {b->T[0], b->T[1], b->T[2]};
        double duvA[2] = {b->duvA[0], b->duvA[1]}, duvB[2] = {b->duvB[0], b->duvB[1]};
        if (orient < 0) {
            for (double& c : tan) c = -c;
            for (double& c : duvA) c = -c;
            for (double& c : duvB) c = -c;
        }
        int stype = orient > 0 ? -3 : 3;
        const int e = end_code_segs_sing(te, own->flipnorm, b->uvA, duvA);
        if (e == 2 || e == -2) {
            r = r->next;
            continue;
        }
        if (id <= 0) id = ++*counter;
        r->id = id;
        KV_TEDGE* teA = te;
        double tA = r->t;
        int ornA = own->flipnorm;
        int contA = 0;
        if (e != 0) {
            // The branch runs along the neighbour: its end at the pole.
            KV_TEDGE* nb = e < 0 ? prev : next;
            KV_TEFXD_GROUP* ng = nb ? kv_tefxd_group_find(nb, holder) : nullptr;
            if (!ng || !ng->recs || (ng->te != nb && ng->te != nb->twin)) return 6;
            bool first = e > 0;
            if (ng->te != nb) first = !first;
            if (ng->te->revedge) first = !first;
            KV_TEFXD* m = first ? ng->recs : ng->recs->prev;
            const double* muv = ng->te == nb ? m->uv : m->uv_twin;
            if (!kv_v_same_rel(m->pt, r->pt, 3) || !kv_v_same_rel(muv, r->uv, 2)) return 7;
            m->id = id;
            double d[2];
            KV_OB* c = kv_te_edge(nb);
            if (!c || kv_domain(c, d) != 0) return 7;
            const bool at_end = (e < 0) != (nb->revedge != 0);
            teA = nb;
            tA = at_end ? d[1] : d[0];
            ornA = e < 0 ? (orient > 0 ? 1 : 0) : (orient > 0 ? 0 : 1);
            contA = ornA == 0 ? 1 : -1;
        }
        const int ornB = other->flipnorm ? 0 : 1;
        KV_TE_SEG* seg = nullptr;
        if (side > 0) {
            seg = kv_bld_te_seg(nullptr, id, id, r->pt, tan, stype, 0, b->uvA, b->uvB, duvA, duvB,
                                ornA, ornB, teA, nullptr, tA, 0, contA, 0);
        } else {
            // The second shell's edge: the same stretch seen with the faces
            // exchanged.
            const double mt[3] = {-tan[0], -tan[1], -tan[2]};
            const double mA[2] = {-duvB[0], -duvB[1]}, mB[2] = {-duvA[0], -duvA[1]};
            seg = kv_bld_te_seg(nullptr, id, id, r->pt, mt, -stype, 0, b->uvB, b->uvA, mA, mB,
                                ornB ? 0 : 1, ornA ? 0 : 1, nullptr, teA, 0, tA, 0, -contA);
        }
        KV_FACE* fA = side > 0 ? own : other;
        KV_FACE* fB = side > 0 ? other : own;
        if (!seg || !kv_fpsegs_add_seg(fA, fB, seg, fpsegs)) {
            kv_free_te_segs(&seg);
            return 8;
        }
        r = r->next;
    } while (r != g->recs);
    return 0;
}
