// kv_segs_te.cpp: segment ends from the trimmed-edge/face records.
#include "kv/intersect/face/kv_segs_te.h"

#include <cmath>
#include <utility>

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_param.h"
#include "kv/eval/numeric/kv_tick.h"
#include "kv/eval/surface/kv_srf_dir.h"
#include "kv/intersect/face/kv_segs_coinc.h"
#include "kv/intersect/face/kv_segs_sing.h"
#include "kv/intersect/face/kv_segs_tan.h"
#include "kv/intersect/face/kv_te_seg.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/intersect/face/kv_x_cross.h"
#include "kv/topology/kv_face_query.h"
#include "kv/intersect/face/kv_xff_util.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/topology/kv_ring.h"

namespace {

constexpr int kTickOwnerSegsTe = 118;

KV_FACE* face_of_segs_te(KV_TEDGE* te)
{
    return te && te->owner ? te->owner->owner : nullptr;
}

// Puts hit first in the record's ring of hits (the ring order is kept).
void hit_first_segs_te(KV_TEFXD* rec, KV_TEFXD_HIT* hit)
{
    if (rec && hit) rec->hits = hit;
}

// The surface closes on itself in u (bit 1) or v (bit 2).
int closed_bits_segs_te(KV_SURFACE* srf)
{
    if (!srf) return 0;
    double d[4];
    if (kv_domain(srf, d) != 0) return 0;
    double P[3], Q[3];
    int bits = 0;
    const double vm = 0.5 * (d[1] + d[3]), um = 0.5 * (d[0] + d[2]);
    if (kv_eval_srf_pt(d[0], vm, srf, P) >= 0 && kv_eval_srf_pt(d[2], vm, srf, Q) >= 0 &&
        std::fabs(P[0] - Q[0]) + std::fabs(P[1] - Q[1]) + std::fabs(P[2] - Q[2]) <= kv_tol_dist)
        bits |= 1;
    if (kv_eval_srf_pt(um, d[1], srf, P) >= 0 && kv_eval_srf_pt(um, d[3], srf, Q) >= 0 &&
        std::fabs(P[0] - Q[0]) + std::fabs(P[1] - Q[1]) + std::fabs(P[2] - Q[2]) <= kv_tol_dist)
        bits |= 2;
    return bits;
}

// rec's hit on face at uv (kv_tefxd_hit_on_face); failing that, on a
// surface closed in u or v, its hit at the same point across the seam seen
// from uv's side: a copy in *img (a ring of one) with uv taken and a seam
// edge of the face exchanged for its twin.  A record keeps one hit per face
// and point, on one side of a seam both faces' edges may run along.  Null
// when neither.
KV_TEFXD_HIT* hit_at_uv_segs_te(KV_FACE* face, const double* uv, KV_TEFXD* rec, KV_TEFXD_HIT* img)
{
    KV_TEFXD_HIT* h = kv_tefxd_hit_on_face(face, uv, rec);
    if (h || !face || !uv || !rec || !rec->hits) return h;
    const int closed = closed_bits_segs_te(face->srf);
    double d[4];
    if (!closed || kv_domain(face->srf, d) != 0) return nullptr;
    const double period[2] = {d[2] - d[0], d[3] - d[1]};
    KV_TEFXD_HIT* x = rec->hits;
    do {
        bool same = x->face == face;
        for (int k = 0; same && k < 2; ++k) {
            const double e = std::fabs(x->uv[k] - uv[k]);
            const double tol = kv_tol_rel * std::fmax(1.0, period[k]);
            same = e <= tol || (((closed >> k) & 1) && std::fabs(e - period[k]) <= tol);
        }
        if (same) {
            *img = *x;
            img->next = img->prev = img;
            img->uv[0] = uv[0];
            img->uv[1] = uv[1];
            if (x->bte && x->bte->twin && face_of_segs_te(x->bte->twin) == face) img->bte = x->bte->twin;
            return img;
        }
        x = x->next;
    } while (x != rec->hits);
    return nullptr;
}

// The view of a record from the edge te: the record as kept in its group
// when te is the group's edge, else with its two faces' points exchanged.
KV_TEFXD view_segs_te(KV_TEFXD* rec, bool swap)
{
    KV_TEFXD v = *rec;
    if (swap) {
        v.uv[0] = rec->uv_twin[0];
        v.uv[1] = rec->uv_twin[1];
        v.uv_twin[0] = rec->uv[0];
        v.uv_twin[1] = rec->uv[1];
    }
    return v;
}

// The segments of one side of a crossing or a vertex: te1 / v1 arrive at
// the point, te2 / v2 leave it (the same edge and view twice inside an
// edge), seen from their face; o1 / o2 the records kept in the holder (o2
// null inside an edge), self their holder.  Inside an edge a half is tied
// to te1 as the classifier says; at a vertex the plus half to te1 and the
// minus half to te2.  The hit's face is evaluated by the caller (hSu, hSv,
// hN).  Returns 0 when nothing failed (made or not), else 1 with *status.
int cross_side_segs_te(int second, KV_TEDGE* te1, KV_TEFXD* v1, KV_TEDGE* te2, KV_TEFXD* v2,
                       KV_TEFXD* o1, KV_TEFXD* o2, KV_TEFXD_HEAD* self, const double* hSu,
                       const double* hSv, const double* hN, int* counter, KV_FPSEG_SET** fpsegs,
                       int* status)
{
    KV_FACE* own = face_of_segs_te(te1);
    KV_TEFXD_HIT* h = v1->hits;
    if (!own || !h || !h->face) return 0;
    double P[3], Su[3], Sv[3], N[3];
    if (kv_face_eval_nrm(v1->uv[0], v1->uv[1], own, P, Su, Sv, N) < 0) return 0;
    double d[3];
    if (kv_nrm_cross(hN, N, d) != 0) return 0;
    KV_XCROSS_OUT plus{}, minus{};
    if (kv_x_cross_class(second, te1, v1, te2, v2, N, hN, &plus, &minus, status) != 0)
        return *status ? 1 : 0;
    if (!plus.make && !minus.make) return 0;
    int id = o1->id;
    if (id <= 0 && o2) id = kv_tefxd_vtx_id(te1, o1, te2, o2, self);
    if (id <= 0) id = ++*counter;
    o1->id = id;
    if (o2 && o2->id <= 0) o2->id = id;
    // A is the first shell's face: the edge's for holder1, the hit's for
    // holder2.
    KV_FACE* fA = second ? h->face : own;
    KV_FACE* fB = second ? own : h->face;
    const double* nA = second ? hN : N;
    const double* nB = second ? N : hN;
    double tan[3];
    if (kv_nrm_cross(nB, nA, tan) != 0) return 0;
    double duvOwn[2], duvHit[2];
    int st = 0;
    kv_srf_dir_uv(tan, Su, Sv, duvOwn, &st);
    if (st == 0) kv_srf_dir_uv(tan, hSu, hSv, duvHit, &st);
    if (st != 0) {
        *status = st;
        return 1;
    }
    const double* uvA = second ? h->uv : v1->uv;
    const double* uvB = second ? v1->uv : h->uv;
    const double* duvA = second ? duvHit : duvOwn;
    const double* duvB = second ? duvOwn : duvHit;
    // The classifier's plus half runs along nOwn x nOther: against tan on
    // the first shell's edge (the stretch ends at pt), along it on the
    // second's (it starts there).
    for (int k = 0; k < 2; ++k) {
        const KV_XCROSS_OUT& o = k == 0 ? plus : minus;
        if (!o.make) continue;
        const int stype = (k == 0) == (second == 0) ? 2 : -2;
        const int inv = o.cont == -1 ? 1 : 0;
        KV_TEDGE* te = o2 ? (k == 0 ? te1 : te2) : (o.attach ? te1 : nullptr);
        const double t = o2 && k == 1 ? v2->t : v1->t;
        KV_TE_SEG* seg = kv_bld_te_seg(
            nullptr, id, id, v1->pt, tan, stype, 0, uvA, uvB, duvA, duvB, fA->flipnorm ^ inv,
            (fB->flipnorm ? 0 : 1) ^ inv, second ? nullptr : te, second ? te : nullptr,
            second ? 0.0 : t, second ? t : 0.0, second ? 0 : o.cont, second ? o.cont : 0);
        if (!seg || !kv_fpsegs_add_seg(fA, fB, seg, fpsegs)) {
            kv_free_te_segs(&seg);
            *status = 2;
            return 1;
        }
    }
    return 0;
}

int te_cross_segs_te(int second, KV_TEDGE* te, KV_TEFXD* r, int* counter, KV_FPSEG_SET** fpsegs,
                     int* status)
{
    if (!te || !r || !r->hits) return 0;
    KV_TEFXD_HIT* h = r->hits;
    // Through the other face's pole: the branches leaving the pole stand
    // for the curves there (the face has no normal to cross with).
    if (h->face && h->face->srf && kv_srf_pole_side(h->face->srf, h->uv[0], h->uv[1]) != -1) return 0;
    double hP[3], hSu[3], hSv[3], hN[3];
    if (kv_face_eval_nrm(h->uv[0], h->uv[1], h->face, hP, hSu, hSv, hN) < 0) return 0;
    int failed = 0;
    for (int s = 0; s < 2; ++s) {
        KV_TEDGE* te_s = s == 0 ? te : te->twin;
        if (!te_s) break;
        // The twin's view: its own face's point first.
        KV_TEFXD view = view_segs_te(r, s == 1);
        // A coincidence is made along the stretches, not at the point.
        const int cls = s == 0 ? h->tan_own : h->tan_twin;
        int st = 0;
        if (cls == 1 || cls == -1) {
            if (second ? kv_segs_te_tangent_b(cls, te_s, &view, te_s, &view, r, r, nullptr, counter,
                                              fpsegs, &st)
                       : kv_segs_te_tangent_a(cls, te_s, &view, te_s, &view, r, r, nullptr, counter,
                                              fpsegs, &st)) {
                failed = 1;
                *status = st;
            }
            continue;
        }
        if (cls != 0) continue;
        if (cross_side_segs_te(second, te_s, &view, te_s, &view, r, nullptr, nullptr, hSu, hSv, hN,
                               counter, fpsegs, &st)) {
            failed = 1;
            *status = st;
        }
    }
    return failed;
}

}  // namespace

KV_TEFXD* kv_tefxd_at_param(KV_TEFXD_GROUP* group, double t, double tol)
{
    if (!group || !group->recs) return nullptr;
    KV_TEFXD* r = group->recs;
    do {
        if (std::fabs(r->t - t) <= tol) return r;
        r = r->next;
    } while (r != group->recs);
    return nullptr;
}

KV_TEFXD* kv_tefxd_match(KV_TEDGE* te, KV_TEFXD* r, KV_TEFXD_HEAD* other)
{
    if (!te || !r || !r->hits || !r->hits->bte || !other) return nullptr;
    KV_TEFXD_HIT* h = r->hits;
    KV_TEFXD* m = kv_tefxd_at_param(kv_tefxd_group_find(h->bte, other), h->bte_t, kv_tol_rel);
    if (!m || !m->hits || std::fabs(m->hits->bte_t - r->t) > 1000 * kv_tol_rel) return nullptr;
    KV_TEFXD_HIT* g = m->hits;
    do {
        if (g->bte == te) {
            hit_first_segs_te(m, g);
            break;
        }
        g = g->next;
    } while (g != m->hits);
    return m;
}

KV_TEFXD* kv_tefxd_end_rec(int which, KV_TEDGE* te, KV_TEFXD_HEAD* holder)
{
    KV_TEFXD_GROUP* g = kv_tefxd_group_find(te, holder);
    if (!g || !g->recs) return nullptr;
    KV_FACE* f = face_of_segs_te(te);
    const int flip = f ? f->flipnorm : 0;
    const int first_is_start = te->revedge == flip;
    return (which == 1) == first_is_start ? g->recs : g->recs->prev;
}

KV_TEFXD_HIT* kv_tefxd_hit_on_face(KV_FACE* face, const double* uv, KV_TEFXD* rec)
{
    if (!face || !rec || !rec->hits) return nullptr;
    const int closed = uv ? closed_bits_segs_te(face->srf) : 0;
    KV_TEFXD_HIT* h = rec->hits;
    do {
        if (h->face == face &&
            (!(closed & 1) || std::fabs(h->uv[0] - uv[0]) <= kv_tol_rel) &&
            (!(closed & 2) || std::fabs(h->uv[1] - uv[1]) <= kv_tol_rel))
            return h;
        h = h->next;
    } while (h != rec->hits);
    return nullptr;
}

void kv_tefxd_set_id_at(KV_TEFXD_HEAD* holder, int id, const double* pt)
{
    if (!holder || !holder->groups || !pt) return;
    const double tol2 = kv_tol_dist * kv_tol_dist;
    KV_TEFXD_GROUP* g = holder->groups;
    do {
        if (KV_TEFXD* r = g->recs) {
            do {
                const double dx = r->pt[0] - pt[0], dy = r->pt[1] - pt[1], dz = r->pt[2] - pt[2];
                if (r->id <= 0 && dx * dx + dy * dy + dz * dz <= tol2) r->id = id;
                r = r->next;
            } while (r != g->recs);
        }
        g = g->next;
    } while (g != holder->groups);
}

int kv_segs_te_cross_a(KV_TEDGE* te, KV_TEFXD* r, int* counter, KV_FPSEG_SET** fpsegs,
                       int* status)
{
    return te_cross_segs_te(0, te, r, counter, fpsegs, status);
}

int kv_segs_te_cross_b(KV_TEDGE* te, KV_TEFXD* r, int* counter, KV_FPSEG_SET** fpsegs,
                       int* status)
{
    return te_cross_segs_te(1, te, r, counter, fpsegs, status);
}

namespace {

// The group holding te's records is keyed by te or by its twin (when te
// has no 3-D curve): records of a twin's group are seen from te swapped.
bool swapped_segs_te(KV_TEDGE* te, KV_TEFXD_HEAD* holder)
{
    KV_TEFXD_GROUP* g = kv_tefxd_group_find(te, holder);
    return g && g->te != te;
}

// The meeting class of the face across te (its twin's face) with the face
// of h, h a hit of te's record kept in holder.
int across_class_segs_te(KV_TEDGE* te, const KV_TEFXD_HIT* h, KV_TEFXD_HEAD* holder)
{
    return swapped_segs_te(te, holder) ? h->tan_own : h->tan_twin;
}

// Where faces F and G meet at a point of both boundaries, the face across
// an edge of F there lies on G (or the face across an edge of G on F),
// normals the same way: F and G meet only along that edge, which F (or G)
// ends at, and where the other face must be cut there the stretches of the
// coincident pair cut it; a crossing of F and G adds nothing.  The edges
// are F's (fe[k], whose records' hits fh[k] lie on G) and G's (ge[k], hits
// gh[k] on F) at the point: one or two each, the second null for an
// edge's inside.
bool coincident_nbr_segs_te(KV_TEDGE* const* fe, KV_TEFXD_HIT* const* fh, KV_TEFXD_HEAD* fholder,
                            KV_TEDGE* const* ge, KV_TEFXD_HIT* const* gh, KV_TEFXD_HEAD* gholder)
{
    for (int k = 0; k < 2; ++k)
        if ((fe[k] && fh[k] && across_class_segs_te(fe[k], fh[k], fholder) == 2) ||
            (ge[k] && gh[k] && across_class_segs_te(ge[k], gh[k], gholder) == 2))
            return true;
    return false;
}

int vtx_face_segs_te(int second, KV_TEDGE* te, KV_TEFXD* r, KV_TEFXD_HEAD* self, int* counter,
                     KV_FPSEG_SET** fpsegs, int* status)
{
    if (!te || !r || !r->hits) return 0;
    KV_TEFXD_HIT* h = r->hits;
    KV_TEDGE* te1 = nullptr;
    int s = 0;
    for (; s < 2; ++s) {
        KV_TEDGE* e = s == 0 ? te : te->twin;
        if (!e) break;
        if (kv_te_t_near_end(r->t, e)) {
            te1 = e;
            break;
        }
    }
    if (!te1) return 0;
    KV_FACE* own = face_of_segs_te(te1);
    KV_TEDGE* te2 = kv_te_next_3d(te1);
    KV_TEFXD* r2 = te2 ? kv_tefxd_end_rec(1, te2, self) : nullptr;
    if (!own || !r2 || r2 == r) return 0;
    KV_TEFXD v1 = view_segs_te(r, s == 1);
    KV_TEFXD v2 = view_segs_te(r2, swapped_segs_te(te2, self));
    KV_TEFXD_HIT i2;
    KV_TEFXD_HIT* h2 = hit_at_uv_segs_te(h->face, h->uv, r2, &i2);
    if (!h2) return 0;
    v2.hits = h2;
    if (kv_srf_pole_side(own->srf, v1.uv[0], v1.uv[1]) != -1) return 0;
    // A coincidence only from the first shell's vertex (no edge of the
    // other face is at the point).
    const int cls = s == 0 ? h->tan_own : h->tan_twin;
    if (cls == 1 || cls == -1) {
        v1.hits = h;
        int st = 0;
        if (second ? kv_segs_te_tangent_b(cls, te1, &v1, te2, &v2, r, r2, self, counter, fpsegs, &st)
                   : kv_segs_te_tangent_a(cls, te1, &v1, te2, &v2, r, r2, self, counter, fpsegs,
                                          &st)) {
            *status = st;
            return 1;
        }
        return 0;
    }
    if (cls != 0) {
        if (second) return 0;
        int st = 0;
        if (kv_segs_vtx_coincident(cls, te1, &v1, te2, &v2, self, nullptr, counter, fpsegs, &st)) {
            *status = st;
            return 1;
        }
        return 0;
    }
    double hP[3], hSu[3], hSv[3], hN[3];
    if (kv_face_eval_nrm(h->uv[0], h->uv[1], h->face, hP, hSu, hSv, hN) < 0) return 0;
    int st = 0;
    if (cross_side_segs_te(second, te1, &v1, te2, &v2, r, r2, self, hSu, hSv, hN, counter, fpsegs,
                           &st)) {
        *status = st;
        return 1;
    }
    return 0;
}

}  // namespace

int kv_segs_te_te_cross(KV_TEDGE* te, KV_TEFXD* r, KV_TEDGE* te2, KV_TEFXD* m, int both,
                        KV_TEFXD_HEAD* holder1, KV_TEFXD_HEAD* holder2, int* counter,
                        KV_FPSEG_SET** fpsegs, int* status)
{
    if (!te || !r || !te2 || !m) return 0;
    for (int c = 0; c < 3; ++c) r->pt[c] = m->pt[c] = 0.5 * (r->pt[c] + m->pt[c]);
    const bool swap_r = swapped_segs_te(te, holder1), swap_m = swapped_segs_te(te2, holder2);
    for (int s = 0; s < 2; ++s) {
        KV_TEDGE* e1 = s == 0 ? te : te->twin;
        if (!e1) break;
        if (s == 1 && !both && face_of_segs_te(e1) != face_of_segs_te(te)) break;
        KV_FACE* F = face_of_segs_te(e1);
        KV_TEFXD v1 = view_segs_te(r, swap_r != (s == 1));
        for (int s2 = 0; s2 < 2; ++s2) {
            KV_TEDGE* e2 = s2 == 0 ? te2 : te2->twin;
            if (!e2) break;
            if (s2 == 1 && !both && face_of_segs_te(e2) != face_of_segs_te(te2)) break;
            KV_FACE* G = face_of_segs_te(e2);
            KV_TEFXD v2 = view_segs_te(m, swap_m != (s2 == 1));
            KV_TEFXD_HIT ir, im;
            KV_TEFXD_HIT* hr = hit_at_uv_segs_te(G, v2.uv, r, &ir);
            KV_TEFXD_HIT* hm = hit_at_uv_segs_te(F, v1.uv, m, &im);
            if (!F || !G || !hr || !hm) return 0;
            if (hr != &ir) r->hits = hr;
            if (hm != &im) m->hits = hm;
            v1.hits = hr;
            v2.hits = hm;
            const int c1 = (s == 0) != swap_r ? hr->tan_own : hr->tan_twin;
            const int c2 = (s2 == 0) != swap_m ? hm->tan_own : hm->tan_twin;
            if (c1 != c2) return 0;
            if (c1 == 1 || c1 == -1) {
                int st = 0;
                if (kv_segs_te_te_tangent(c1, e1, &v1, e1, &v1, e2, &v2, e2, &v2, holder1, holder2,
                                          counter, fpsegs, &st)) {
                    *status = st;
                    return 1;
                }
                continue;
            }
            if (c1 != 0) {
                v1.id = r->id;
                v2.id = m->id;
                int st = 0;
                if (kv_segs_te_te_coincident(c1, e1, &v1, e1, &v1, e2, &v2, e2, &v2, holder1, holder2,
                                             counter, fpsegs, &st)) {
                    *status = st;
                    return 1;
                }
                continue;
            }
            double P[3], Fu[3], Fv[3], NF[3], Gu[3], Gv[3], NG[3];
            if (kv_face_eval_nrm(v1.uv[0], v1.uv[1], F, P, Fu, Fv, NF) < 0 ||
                kv_face_eval_nrm(v2.uv[0], v2.uv[1], G, P, Gu, Gv, NG) < 0)
                return 0;
            double tan[3];
            if (kv_nrm_cross(NG, NF, tan) != 0) return 0;
            KV_XCROSS_OUT p1{}, n1{}, p2{}, n2{};
            if (kv_x_cross_class(0, e1, &v1, e1, &v1, NF, NG, &p1, &n1, status) != 0 ||
                kv_x_cross_class(1, e2, &v2, e2, &v2, NG, NF, &p2, &n2, status) != 0)
                return *status ? 1 : 0;
            const bool mk_end = p1.make && p1.make == n2.make;
            const bool mk_start = n1.make && n1.make == p2.make;
            if (!mk_end && !mk_start) continue;
            int id = r->id > 0 ? r->id : (m->id > 0 ? m->id : ++*counter);
            r->id = m->id = id;
            double duvA[2], duvB[2];
            int st = 0;
            kv_srf_dir_uv(tan, Fu, Fv, duvA, &st);
            if (st == 0) kv_srf_dir_uv(tan, Gu, Gv, duvB, &st);
            if (st != 0) {
                *status = st;
                return 1;
            }
            for (int k = 0; k < 2; ++k) {
                if (!(k == 0 ? mk_end : mk_start)) continue;
                const int ca = k == 0 ? p1.cont : n1.cont, cb = k == 0 ? n2.cont : p2.cont;
                KV_TE_SEG* seg = kv_bld_te_seg(nullptr, id, id, r->pt, tan, k == 0 ? 2 : -2, 0, v1.uv,
                                               v2.uv, duvA, duvB, F->flipnorm ^ (ca == -1 ? 1 : 0),
                                               (G->flipnorm ? 0 : 1) ^ (cb == -1 ? 1 : 0), e1, e2,
                                               r->t, m->t, ca, cb);
                if (!seg || !kv_fpsegs_add_seg(F, G, seg, fpsegs)) {
                    kv_free_te_segs(&seg);
                    *status = 2;
                    return 1;
                }
            }
        }
    }
    return 0;
}

namespace {

int te_vtx_segs_te(int second, KV_TEDGE* te, KV_TEFXD* r, int both, KV_TEFXD_HEAD* self,
                   KV_TEFXD_HEAD* other, int* counter, KV_FPSEG_SET** fpsegs, int* status)
{
    if (!te || !r || !r->hits) return 0;
    const bool swap_r = swapped_segs_te(te, self);
    KV_TEFXD_HIT* h0 = r->hits;
    KV_TEFXD_HIT* h = h0;
    do {
        KV_TEFXD_HIT* next_hit = h->next;
        // The edge and its twin both meet the face when each carries or
        // borrows the curve: one vertex.
        bool seen = false;
        for (KV_TEFXD_HIT* x = h0; x != h; x = x->next) seen = seen || x->face == h->face;
        if (seen) {
            h = next_hit;
            continue;
        }
        r->hits = h;
        KV_FACE* G = h->face;
        KV_TEDGE* b = h->bte;
        KV_TEDGE* arr = nullptr;
        KV_TEDGE* lea = nullptr;
        if (b && G) {
            if (kv_te_t_near_end(h->bte_t, b)) {
                arr = b;
                lea = kv_te_next_3d(b);
            } else {
                lea = b;
                arr = kv_te_prev_3d(b);
            }
        }
        KV_TEFXD* ra = arr ? kv_tefxd_end_rec(0, arr, other) : nullptr;
        KV_TEFXD* rl = lea ? kv_tefxd_end_rec(1, lea, other) : nullptr;
        if (!ra || !rl) {
            r->hits = h0;
            return 0;
        }
        for (int s = 0; s < 2; ++s) {
            KV_TEDGE* e = s == 0 ? te : te->twin;
            if (!e) break;
            if (s == 1 && !both && face_of_segs_te(e) != face_of_segs_te(te)) break;
            KV_FACE* F = face_of_segs_te(e);
            KV_TEFXD v = view_segs_te(r, swap_r != (s == 1));
            KV_TEFXD_HIT ia, il;
            KV_TEFXD_HIT* ha = hit_at_uv_segs_te(F, v.uv, ra, &ia);
            KV_TEFXD_HIT* hl = hit_at_uv_segs_te(F, v.uv, rl, &il);
            if (!F || !ha || !hl) {
                r->hits = h0;
                return 0;
            }
            if (ha != &ia) ra->hits = ha;
            if (hl != &il) rl->hits = hl;
            for (int c = 0; c < 3; ++c) r->pt[c] = 0.5 * (r->pt[c] + ra->pt[c]);
            for (int c = 0; c < 3; ++c) ra->pt[c] = rl->pt[c] = r->pt[c];
            v.pt[0] = r->pt[0];
            v.pt[1] = r->pt[1];
            v.pt[2] = r->pt[2];
            KV_TEFXD va = view_segs_te(ra, swapped_segs_te(arr, other));
            KV_TEFXD vl = view_segs_te(rl, swapped_segs_te(lea, other));
            va.hits = ha;
            vl.hits = hl;
            // Tangential contacts and coincidences are seen from the first
            // shell's face, the edge's or the vertex's.
            const int cls = (s == 0) != swap_r ? h->tan_own : h->tan_twin;
            if (cls != 0) {
                int st = 0;
                const bool tangent = cls == 1 || cls == -1;
                const int bad =
                    tangent ? (second ? kv_segs_te_te_tangent(cls, arr, &va, lea, &vl, e, &v, e, &v,
                                                              other, self, counter, fpsegs, &st)
                                      : kv_segs_te_te_tangent(cls, e, &v, e, &v, arr, &va, lea,
                                                              &vl, self, other, counter, fpsegs,
                                                              &st))
                    : second ? kv_segs_te_te_coincident(cls, arr, &va, lea, &vl, e, &v, e, &v, other,
                                                      self, counter, fpsegs, &st)
                           : kv_segs_te_te_coincident(cls, e, &v, e, &v, arr, &va, lea, &vl, self,
                                                      other, counter, fpsegs, &st);
                if (bad) {
                    *status = st;
                    r->hits = h0;
                    return 1;
                }
                continue;
            }
            double P[3], Fu[3], Fv[3], NF[3], Gu[3], Gv[3], NG[3];
            if (kv_face_eval_nrm(v.uv[0], v.uv[1], F, P, Fu, Fv, NF) < 0 ||
                kv_face_eval_nrm(h->uv[0], h->uv[1], G, P, Gu, Gv, NG) < 0)
                continue;
            KV_XCROSS_OUT pe{}, ne{}, pv{}, nv{};
            if (kv_x_cross_class(second, e, &v, e, &v, NF, NG, &pe, &ne, status) != 0 ||
                kv_x_cross_class(!second, arr, &va, lea, &vl, NG, NF, &pv, &nv, status) != 0) {
                r->hits = h0;
                return *status ? 1 : 0;
            }
            // The first shell's view decides the sign: its plus half ends a
            // stretch along tan.
            const KV_XCROSS_OUT& p1 = second ? pv : pe;
            const KV_XCROSS_OUT& n1 = second ? nv : ne;
            const KV_XCROSS_OUT& p2 = second ? pe : pv;
            const KV_XCROSS_OUT& n2 = second ? ne : nv;
            // Where a neighbour of one face lies on the other: no crossing.
            KV_TEDGE* const fe[2] = {e, nullptr};
            KV_TEFXD_HIT* const fh[2] = {h, nullptr};
            KV_TEDGE* const ge[2] = {arr, lea};
            KV_TEFXD_HIT* const gh[2] = {ha, hl};
            const bool on_nbr = coincident_nbr_segs_te(fe, fh, self, ge, gh, other);
            const bool mk_end = !on_nbr && p1.make && p1.make == n2.make;
            const bool mk_start = !on_nbr && n1.make && n1.make == p2.make;
            if (!mk_end && !mk_start) continue;
            if (r->id <= 0) r->id = ++*counter;
            if (ra->id <= 0) ra->id = r->id;
            if (rl->id <= 0) rl->id = ra->id;
            const int idE = r->id, idV = ra->id;
            KV_FACE* fA = second ? G : F;
            KV_FACE* fB = second ? F : G;
            const double* nA = second ? NG : NF;
            const double* nB = second ? NF : NG;
            double tan[3], duvF[2], duvG[2];
            if (kv_nrm_cross(nB, nA, tan) != 0) continue;
            int st = 0;
            kv_srf_dir_uv(tan, Fu, Fv, duvF, &st);
            if (st == 0) kv_srf_dir_uv(tan, Gu, Gv, duvG, &st);
            if (st != 0) {
                *status = st;
                r->hits = h0;
                return 1;
            }
            for (int k = 0; k < 2; ++k) {
                if (!(k == 0 ? mk_end : mk_start)) continue;
                // The vertex side: +2 tied to the leaving edge from the
                // edge shell's view, to the arriving one from the vertex's.
                KV_TEDGE* ve = (k == 0) != (second != 0) ? lea : arr;
                const double vt = ve == lea ? rl->t : ra->t;
                const int c1 = k == 0 ? p1.cont : n1.cont, c2 = k == 0 ? n2.cont : p2.cont;
                const int cA = c1, cB = c2;
                KV_TE_SEG* seg = kv_bld_te_seg(
                    nullptr, second ? idV : idE, second ? idE : idV, r->pt, tan, k == 0 ? 2 : -2, 0,
                    second ? h->uv : v.uv, second ? v.uv : h->uv, second ? duvG : duvF,
                    second ? duvF : duvG, fA->flipnorm ^ (cA == -1 ? 1 : 0),
                    (fB->flipnorm ? 0 : 1) ^ (cB == -1 ? 1 : 0), second ? ve : e, second ? e : ve,
                    second ? vt : r->t, second ? r->t : vt, cA, cB);
                if (!seg || !kv_fpsegs_add_seg(fA, fB, seg, fpsegs)) {
                    kv_free_te_segs(&seg);
                    *status = 2;
                    r->hits = h0;
                    return 1;
                }
            }
        }
        h = next_hit;
    } while (h != h0);
    r->hits = h0;
    return 0;
}

}  // namespace

int kv_segs_te_vtx_a(KV_TEDGE* te, KV_TEFXD* r, int both, KV_TEFXD_HEAD* self,
                     KV_TEFXD_HEAD* other, int* counter, KV_FPSEG_SET** fpsegs, int* status)
{
    return te_vtx_segs_te(0, te, r, both, self, other, counter, fpsegs, status);
}

int kv_segs_te_vtx_b(KV_TEDGE* te, KV_TEFXD* r, int both, KV_TEFXD_HEAD* self,
                     KV_TEFXD_HEAD* other, int* counter, KV_FPSEG_SET** fpsegs, int* status)
{
    return te_vtx_segs_te(1, te, r, both, self, other, counter, fpsegs, status);
}

int kv_segs_vtx_vtx(KV_TEDGE* te, KV_TEFXD* r, KV_TEFXD_HEAD* holder1, KV_TEFXD_HEAD* holder2,
                    int* counter, KV_FPSEG_SET** fpsegs, int* status)
{
    if (!te || !r || !r->hits) return 0;
    KV_TEDGE* te1 = nullptr;
    int s = 0;
    for (; s < 2; ++s) {
        KV_TEDGE* e = s == 0 ? te : te->twin;
        if (!e) break;
        if (kv_te_t_near_end(r->t, e)) {
            te1 = e;
            break;
        }
    }
    KV_FACE* F = face_of_segs_te(te1);
    KV_TEDGE* te2 = te1 ? kv_te_next_3d(te1) : nullptr;
    KV_TEFXD* r2 = te2 ? kv_tefxd_end_rec(1, te2, holder1) : nullptr;
    if (!F || !r2 || r2 == r) return 0;
    if (kv_srf_pole_side(F->srf, r->uv[0], r->uv[1]) != -1 &&
        kv_srf_pole_side(F->srf, r->uv_twin[0], r->uv_twin[1]) != -1)
        return 0;
    KV_TEFXD v1 = view_segs_te(r, s == 1);
    KV_TEFXD v2 = view_segs_te(r2, swapped_segs_te(te2, holder1));
    KV_TEFXD_HIT* h0 = r->hits;
    KV_TEFXD_HIT* h = h0;
    int failed = 0;
    do {
        KV_TEFXD_HIT* next_hit = h->next;
        bool seen = false;
        for (KV_TEFXD_HIT* x = h0; x != h; x = x->next) seen = seen || x->face == h->face;
        KV_FACE* G = h->face;
        KV_TEDGE* b = h->bte;
        KV_TEDGE* arr = nullptr;
        KV_TEDGE* lea = nullptr;
        if (!seen && b && G) {
            if (kv_te_t_near_end(h->bte_t, b)) {
                arr = b;
                lea = kv_te_next_3d(b);
            } else {
                lea = b;
                arr = kv_te_prev_3d(b);
            }
        }
        KV_TEFXD* ra = arr ? kv_tefxd_end_rec(0, arr, holder2) : nullptr;
        KV_TEFXD* rl = lea ? kv_tefxd_end_rec(1, lea, holder2) : nullptr;
        KV_TEFXD_HIT ia, il, i2;
        KV_TEFXD_HIT* ha = ra ? hit_at_uv_segs_te(F, v1.uv, ra, &ia) : nullptr;
        KV_TEFXD_HIT* hl = rl ? hit_at_uv_segs_te(F, v1.uv, rl, &il) : nullptr;
        KV_TEFXD_HIT* h2 = hit_at_uv_segs_te(G, h->uv, r2, &i2);
        const int cls = (s == 0) ? h->tan_own : h->tan_twin;
        if (ha && hl && h2) {
            if (ha != &ia) ra->hits = ha;
            if (hl != &il) rl->hits = hl;
            for (int c = 0; c < 3; ++c) r->pt[c] = 0.5 * (r->pt[c] + ra->pt[c]);
            for (int c = 0; c < 3; ++c)
                ra->pt[c] = rl->pt[c] = r2->pt[c] = v1.pt[c] = v2.pt[c] = r->pt[c];
            v1.hits = h;
            v2.hits = h2;
            KV_TEFXD va = view_segs_te(ra, swapped_segs_te(arr, holder2));
            KV_TEFXD vl = view_segs_te(rl, swapped_segs_te(lea, holder2));
            va.hits = ha;
            vl.hits = hl;
            if (cls == 1 || cls == -1) {
                int st = 0;
                if (kv_segs_te_te_tangent(cls, te1, &v1, te2, &v2, arr, &va, lea, &vl, holder1,
                                          holder2, counter, fpsegs, &st)) {
                    *status = st;
                    r->hits = h0;
                    return 1;
                }
                h = next_hit;
                continue;
            }
            if (cls != 0) {
                int st = 0;
                v1.id = r->id;
                v2.id = r2->id;
                if (kv_segs_te_te_coincident(cls, te1, &v1, te2, &v2, arr, &va, lea, &vl, holder1,
                                             holder2, counter, fpsegs, &st)) {
                    *status = st;
                    r->hits = h0;
                    return 1;
                }
                h = next_hit;
                continue;
            }
            double P[3], Fu[3], Fv[3], NF[3], Gu[3], Gv[3], NG[3];
            KV_XCROSS_OUT p1{}, n1{}, p2{}, n2{};
            double tan[3];
            if (kv_face_eval_nrm(v1.uv[0], v1.uv[1], F, P, Fu, Fv, NF) >= 0 &&
                kv_face_eval_nrm(h->uv[0], h->uv[1], G, P, Gu, Gv, NG) >= 0 &&
                kv_nrm_cross(NG, NF, tan) == 0) {
                int st = 0;
                if (kv_x_cross_class(0, te1, &v1, te2, &v2, NF, NG, &p1, &n1, &st) != 0 ||
                    kv_x_cross_class(1, arr, &va, lea, &vl, NG, NF, &p2, &n2, &st) != 0) {
                    if (st) {
                        *status = st;
                        failed = 1;
                    }
                } else {
                    // Where a neighbour of one face lies on the other: no
                    // crossing.
                    KV_TEDGE* const fe[2] = {te1, te2};
                    KV_TEFXD_HIT* const fh[2] = {h, h2};
                    KV_TEDGE* const ge[2] = {arr, lea};
                    KV_TEFXD_HIT* const gh[2] = {ha, hl};
                    const bool on_nbr = coincident_nbr_segs_te(fe, fh, holder1, ge, gh, holder2);
                    const bool mk_end = !on_nbr && p1.make && p1.make == n2.make;
                    const bool mk_start = !on_nbr && n1.make && n1.make == p2.make;
                    if (mk_end || mk_start) {
                        int id = kv_tefxd_vtx_id(te1, r, te2, r2, holder1);
                        if (id <= 0) id = ++*counter;
                        r->id = r2->id = ra->id = rl->id = id;
                        double duvF[2], duvG[2];
                        kv_srf_dir_uv(tan, Fu, Fv, duvF, &st);
                        if (st == 0) kv_srf_dir_uv(tan, Gu, Gv, duvG, &st);
                        for (int k = 0; k < 2 && st == 0; ++k) {
                            if (!(k == 0 ? mk_end : mk_start)) continue;
                            const int cA = k == 0 ? p1.cont : n1.cont, cB = k == 0 ? n2.cont : p2.cont;
                            KV_TE_SEG* seg = kv_bld_te_seg(
                                nullptr, id, id, r->pt, tan, k == 0 ? 2 : -2, 0, v1.uv, h->uv, duvF,
                                duvG, F->flipnorm ^ (cA == -1 ? 1 : 0),
                                (G->flipnorm ? 0 : 1) ^ (cB == -1 ? 1 : 0), k == 0 ? te1 : te2,
                                k == 0 ? lea : arr, k == 0 ? r->t : r2->t, k == 0 ? rl->t : ra->t, cA,
                                cB);
                            if (!seg || !kv_fpsegs_add_seg(F, G, seg, fpsegs)) {
                                kv_free_te_segs(&seg);
                                st = 2;
                            }
                        }
                        if (st != 0) {
                            *status = st;
                            r->hits = h0;
                            return 1;
                        }
                    }
                }
            }
        }
        h = next_hit;
    } while (h != h0);
    r->hits = h0;
    return failed;
}

int kv_tefxd_vtx_id(KV_TEDGE* edge1, KV_TEFXD* rec1, KV_TEDGE* edge2, KV_TEFXD* rec2,
                    KV_TEFXD_HEAD* holder)
{
    if (rec1 && rec1->id > 0) return rec1->id;
    if (rec2 && rec2->id > 0) return rec2->id;
    if (!edge1 || !edge2 || edge1 == edge2 || rec1 == rec2) return 0;
    // Around the vertex: a ring of faces is short; the bound only guards
    // against a broken ring.
    KV_TEDGE* e = edge1;
    for (int k = 0; k < 64 && e && e->twin && e->twin != edge2; ++k) {
        e = kv_te_prev_3d(e->twin);
        if (!e || e == edge2->twin) break;
        KV_TEFXD* r = kv_tefxd_end_rec(0, e, holder);
        if (r && r->id > 0) return r->id;
    }
    e = edge2;
    for (int k = 0; k < 64 && e && e->twin && e->twin != edge1; ++k) {
        e = kv_te_next_3d(e->twin);
        if (!e || e == edge1->twin) break;
        KV_TEFXD* r = kv_tefxd_end_rec(1, e, holder);
        if (r && r->id > 0) return r->id;
    }
    return 0;
}

int kv_segs_vtx_face_a(KV_TEDGE* te, KV_TEFXD* r, KV_TEFXD_HEAD* self, int* counter,
                       KV_FPSEG_SET** fpsegs, int* status)
{
    return vtx_face_segs_te(0, te, r, self, counter, fpsegs, status);
}

int kv_segs_vtx_face_b(KV_TEDGE* te, KV_TEFXD* r, KV_TEFXD_HEAD* self, int* counter,
                       KV_FPSEG_SET** fpsegs, int* status)
{
    return vtx_face_segs_te(1, te, r, self, counter, fpsegs, status);
}

int kv_segs_build_te(KV_TEFXD_HEAD* holder1, KV_TEFXD_HEAD* holder2, int* counter,
                     KV_FPSEG_SET** fpsegs, int both)
{
    int result = 0;
    for (int k = 0; k < 2; ++k) {
        KV_TEFXD_HEAD* hd = k == 0 ? holder1 : holder2;
        KV_TEFXD_HEAD* other = k == 0 ? holder2 : holder1;
        if (!hd || !hd->groups) continue;
        KV_TEFXD_GROUP* g = hd->groups;
        do {
            KV_TEDGE* te = g->te;
            // An edge without a 3-D curve is a pole side: its records are the
            // branches leaving the pole.  A branch without an orientation (9)
            // is where the surfaces only touch at the pole: nothing leaves
            // it, and the callers must not take it for a failure.
            if (te && !kv_te_edge(te) && g->recs) {
                const int rc = kv_segs_te_singular(g, k == 0 ? 1 : -1, hd, counter, fpsegs);
                if (rc != 0 && rc != 9) result = 7;
            }
            if (te && kv_te_edge(te) && g->recs) {
                KV_TEFXD* r = g->recs;
                do {
                    KV_TEFXD_HIT* h = r->hits;
                    int kase = 0;
                    if (h) {
                        const int p = kv_te_param_cmp(r->t, te);
                        const int q = h->bte ? kv_te_param_cmp(h->bte_t, h->bte) : 0;
                        if (p == 0 && !h->bte)
                            kase = 1;
                        else if (p == 0 && q == 0)
                            kase = kv_tefxd_match(te, r, other) ? 3 : (h->dist > -2.22e-15 ? 1 : 0);
                        else if (p == 0)
                            kase = 4;
                        else if (!h->bte)
                            kase = 5;
                        else if (q != 0)
                            kase = 6;
                    }
                    int st = 0;
                    if (kase == 1) {
                        if (k == 0)
                            kv_segs_te_cross_a(te, r, counter, fpsegs, &st);
                        else
                            kv_segs_te_cross_b(te, r, counter, fpsegs, &st);
                    }
                    if (kase == 3 && k == 0) {
                        KV_TEDGE* te2 = h->bte;
                        if (!te2->edge && te2->twin) te2 = te2->twin;
                        kv_segs_te_te_cross(te, r, te2, kv_tefxd_match(te, r, other), both, hd, other,
                                            counter, fpsegs, &st);
                    }
                    if (kase == 4) {
                        if (k == 0)
                            kv_segs_te_vtx_a(te, r, both, hd, other, counter, fpsegs, &st);
                        else
                            kv_segs_te_vtx_b(te, r, both, hd, other, counter, fpsegs, &st);
                    }
                    if (kase == 6 && k == 0)
                        kv_segs_vtx_vtx(te, r, hd, other, counter, fpsegs, &st);
                    if (kase == 5) {
                        if (k == 0)
                            kv_segs_vtx_face_a(te, r, hd, counter, fpsegs, &st);
                        else
                            kv_segs_vtx_face_b(te, r, hd, counter, fpsegs, &st);
                    }
                    if (st != 0) result = kase;
                    if (!kv_tick(kTickOwnerSegsTe)) return 99;
                    r = r->next;
                } while (r != g->recs);
            }
            g = g->next;
        } while (g != hd->groups);
    }
    kv_fpsegs_merge_points(fpsegs);
    return result;
}

namespace {

// One end of a stretch of te lying on the hit's face: at r, the first end
// (first 1) or the last.  h is r's hit on that face; code the first hit's
// side1.  0, or 1 when the heap failed.
int bnd_seg_segs_te(KV_TEDGE* te, KV_TEFXD* r, KV_TEFXD_HIT* h, int first, int code, int id,
                    int mode, bool touch, KV_FPSEG_SET** fpsegs)
{
    KV_FACE* own = face_of_segs_te(te);
    KV_OB* c = kv_te_edge(te);
    if (!own || !c || !h->face) return 0;
    double T[4] = {0, 0, 0, 0}, D2[4] = {0, 0, 0, 0};
    if (kv_crv_dir(0, r->t, c, T) < 0) return 0;
    const double l = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
    if (l == 0) return 0;
    for (int k = 0; k < 3; ++k) T[k] /= l;
    double duvA[2] = {0, 0}, duvB[2] = {0, 0};
    if (te->pedge && kv_crv_dir(0, r->t_pe, te->pedge, D2) >= 0) {
        const double m = std::hypot(D2[0], D2[1]);
        if (m > 0) {
            duvA[0] = D2[0] / m;
            duvA[1] = D2[1] / m;
        }
    }
    double P[3], Su[3], Sv[3], N[3];
    if (kv_face_eval_nrm(h->uv[0], h->uv[1], h->face, P, Su, Sv, N) >= 0) {
        int st = 0;
        kv_srf_dir_uv(T, Su, Sv, duvB, &st);
        if (st != 0) duvB[0] = duvB[1] = 0;
        if (!h->face->flipnorm) {
            duvB[0] = -duvB[0];
            duvB[1] = -duvB[1];
        }
    }
    int stype = (own->flipnorm == te->revedge) == (first != 0) ? -2 : 2;
    // The segment types already run a touching stretch round the edge's
    // face: its piece there is never turned, the other face's always.
    const int orn = touch ? own->flipnorm : te->revedge;
    KV_TE_SEG* seg =
        kv_bld_te_seg(nullptr, id, id, r->pt, T, stype, h->tan_own, r->uv, h->uv, duvA, duvB, orn,
                      h->face->flipnorm ? 0 : 1, te, h->bte, r->t, h->bte_t, 1, code == 4 ? 1 : 0);
    if (!seg) return 1;
    KV_FACE* fA = own;
    KV_FACE* fB = h->face;
    if (mode == 1) {
        if (touch || h->tan_own < 0 || (h->tan_own == 0 && te->revedge)) seg->stype = -seg->stype;
        kv_te_seg_swap(seg, own->flipnorm ? 0 : 1);
        fA = h->face;
        fB = own;
    }
    // A touching stretch runs as the edge goes round its face: the partner
    // is sought along tan when the faces are perpendicular.
    if (touch) {
        // The (u, v) directions follow tan as it turns, the swap's negation
        // included.
        const double sgn = own->flipnorm == te->revedge ? 1 : -1;
        if (sgn * kv_v_dot(T, seg->tan, 3) < 0)
            for (int k = 0; k < 2; ++k) {
                seg->duvA[k] = -seg->duvA[k];
                seg->duvB[k] = -seg->duvB[k];
            }
        for (int k = 0; k < 3; ++k) seg->tan[k] = sgn * T[k];
    }
    if (!kv_fpsegs_add_seg(fA, fB, seg, fpsegs)) {
        kv_free_te_segs(&seg);
        return 1;
    }
    return 0;
}

// The record and its hit as seen from the twin of the group's edge.
void twin_view_segs_te(KV_TEFXD* r, KV_TEFXD_HIT* h, KV_TEFXD* rv, KV_TEFXD_HIT* hv)
{
    *rv = view_segs_te(r, true);
    std::swap(rv->t_pe, rv->t_pe_twin);
    *hv = *h;
    std::swap(hv->tan_own, hv->tan_twin);
}

// True when the face of e leaves the edge (t_pe on its p-curve, uv on its
// surface) towards the outer side of the hit's face: the solid behind that
// face ends there, so the face is cut where e's face stands on it.  The
// face lies left of its p-curves' travel (outer loops run
// counter-clockwise in (u, v)).
bool leaves_outward_segs_te(KV_TEDGE* e, double t_pe, const double* uv, const KV_TEFXD_HIT* h)
{
    KV_FACE* f = face_of_segs_te(e);
    double D[4] = {0, 0, 0, 0};
    if (!f || !e->pedge || kv_crv_dir(0, t_pe, (KV_OB*)e->pedge, D) < 0) return false;
    double P[3], Su[3], Sv[3], N[3], PX[3], NX[3];
    if (kv_face_eval_nrm(uv[0], uv[1], f, P, Su, Sv, N) < 0 ||
        kv_face_pt_nrm(h->uv[0], h->uv[1], h->face, PX, NX) < 0)
        return false;
    double d[3];
    for (int k = 0; k < 3; ++k) d[k] = Sv[k] * D[0] - Su[k] * D[1];
    const double l = std::sqrt(kv_v_dot(d, d, 3));
    return l > 0 && kv_v_dot(d, NX, 3) > kv_sqrt_eps * l;
}

// The hit of rec on face x, or null.
KV_TEFXD_HIT* hit_on_segs_te(KV_TEFXD* rec, KV_FACE* x)
{
    KV_TEFXD_HIT* h = rec->hits;
    if (!h) return nullptr;
    do {
        if (h->face == x) return h;
        h = h->next;
    } while (h != rec->hits);
    return nullptr;
}

bool on_code_segs_te(int code) { return code == 3 || code == 4; }

// True when every edge of f runs on face x from end to end (its records,
// filed under it or its twin, all on x, the stretches between them on x's
// surface or along its boundary): f lies within x.
bool face_within_segs_te(KV_FACE* f, KV_FACE* x, KV_TEFXD_HEAD* holder)
{
    if (!f || !f->ob || !holder->groups) return false;
    return kv_ring_each(f->ob, [&](KV_BOUNDARY* b) {
               if (!b->te0) return 1;
               KV_TEDGE* e = b->te0;
               do {
                   KV_TEFXD_GROUP* g = holder->groups;
                   KV_TEFXD_GROUP* found = nullptr;
                   do {
                       if (g->te == e || (e->twin && g->te == e->twin)) found = g;
                       g = g->next;
                   } while (!found && g != holder->groups);
                   if (!found || !found->recs) return 1;
                   KV_TEFXD* r = found->recs;
                   do {
                       KV_TEFXD_HIT* h = hit_on_segs_te(r, x);
                       if (!h || (r != found->recs && !on_code_segs_te(h->side0)) ||
                           (r->next != found->recs && !on_code_segs_te(h->side1)))
                           return 1;
                       r = r->next;
                   } while (r != found->recs);
                   e = e->next;
               } while (e && e != b->te0);
               return 0;
           }) == 0;
}

// True when a stretch of the set runs along boundary edges of both faces
// (side 2, contA and contB) where the faces across the two edges do not
// lie on each other with normals the same way: there the first face's
// neighbour meets the second's boundary in a narrower wedge.
bool narrow_wedge_segs_te(KV_FPSEG_SET* set, KV_TEFXD_HEAD* holder)
{
    KV_TE_SEG* g = set->segs;
    do {
        if (g->side == 2 && g->contA && g->contB && g->teA && g->teB && g->teB->twin) {
            KV_FACE* across = face_of_segs_te(g->teB->twin);
            KV_TEFXD_GROUP* grp = holder->groups;
            do {
                if (grp->te == g->teA || (g->teA->twin && grp->te == g->teA->twin)) break;
                grp = grp->next;
            } while (grp != holder->groups);
            const bool own = grp->te == g->teA;
            if ((own || grp->te == g->teA->twin) && grp->recs) {
                KV_TEFXD* r = grp->recs;
                do {
                    KV_TEFXD_HIT* h = hit_on_segs_te(r, across);
                    if (h && kv_v_dist(r->pt, g->pt, 3) <= kv_tol_dist &&
                        (own ? h->tan_twin : h->tan_own) != 2)
                        return true;
                    r = r->next;
                } while (r != grp->recs);
            }
        }
        g = g->next;
    } while (g != set->segs);
    return false;
}

// The edge whose face crosses the hit's face X and leaves the edge to X's
// outer side while the face F across the edge lies on X: with opposite
// normals (the solids touch), or, between two complements (complement),
// with normals the same way where F is the first shell's face and does
// not lie within X: X keeps the region both cover and is cut where F's
// neighbour stands on it.  Null when the classes say
// otherwise or the twin's own group will answer.
KV_TEDGE* touch_side_segs_te(KV_TEDGE* te, KV_TEFXD* r, const KV_TEFXD_HIT* h,
                             KV_TEFXD_HEAD* holder, int mode, bool complement)
{
    const bool same = complement && mode == 0;
    const bool lies_own = h->tan_own == -2 || (same && h->tan_own == 2);
    const bool lies_twin = h->tan_twin == -2 || (same && h->tan_twin == 2);
    KV_TEDGE* side = nullptr;
    if (h->tan_own == 0 && lies_twin) {
        if (!leaves_outward_segs_te(te, r->t_pe, r->uv, h)) return nullptr;
        side = te;
    } else {
        if (!lies_own || h->tan_twin != 0 || !te->twin) return nullptr;
        bool grouped = false;
        kv_ring_each(holder->groups, [&](KV_TEFXD_GROUP* g) {
            grouped = g->te == te->twin;
            return grouped ? 1 : 0;
        });
        if (grouped || !leaves_outward_segs_te(te->twin, r->t_pe_twin, r->uv_twin, h))
            return nullptr;
        side = te->twin;
    }
    // The face lying on X: inside it X is dropped whole, nothing to cut.
    KV_FACE* f = face_of_segs_te(side == te ? te->twin : te);
    const int cls = side == te ? h->tan_twin : h->tan_own;
    if (cls == 2 && face_within_segs_te(f, h->face, holder)) return nullptr;
    return side;
}

// The walk of both stretch builders: touch selects the stretches inside a
// face where the solids touch, else every stretch on a face.
int stretches_segs_te(KV_TEFXD_HEAD* holder1, KV_TEFXD_HEAD* holder2, int* counter,
                      KV_FPSEG_SET** fpsegs, int mode, bool touch, bool complement, int* status)
{
    if (!holder1 || !holder1->groups) return 0;
    KV_TEFXD_GROUP* g = holder1->groups;
    do {
        KV_TEDGE* te = g->te;
        KV_FACE* own = face_of_segs_te(te);
        if (g->recs && own) {
            for (KV_TEFXD* r = g->recs; r->next != g->recs; r = r->next) {
                KV_TEFXD* n = r->next;
                if (!r->hits || kv_srf_pole_side(own->srf, r->uv[0], r->uv[1]) != -1) continue;
                KV_TEFXD_HIT* h = r->hits;
                do {
                    // The edge and its twin both meet the face when each
                    // carries or borrows the curve: one contact.
                    bool seen = false;
                    for (KV_TEFXD_HIT* e = r->hits; e != h; e = e->next) seen = seen || e->face == h->face;
                    const int code = seen ? 0 : h->side1;
                    KV_TEDGE* side = touch && code == 3 ? touch_side_segs_te(te, r, h, holder1, mode, complement) : te;
                    const bool along = touch ? code == 3 && side
                                             : code == 3 || (code == 4 && mode == 0 && h->bte &&
                                                             kv_te_edge(h->bte));
                    KV_TEFXD_HIT* m = nullptr;
                    if (along && n->hits) {
                        KV_TEFXD_HIT* k = n->hits;
                        do {
                            if (k->face == h->face && k->side0 == code) {
                                m = k;
                                break;
                            }
                            k = k->next;
                        } while (k != n->hits);
                    }
                    if (m) {
                        const int first_code = r->hits->side1;
                        KV_TEFXD* ends[2] = {r, n};
                        KV_TEFXD_HIT* hits[2] = {h, m};
                        for (int e = 0; e < 2; ++e) {
                            KV_TEFXD* x = ends[e];
                            int id = x->id;
                            if (id <= 0) {
                                id = ++*counter;
                                kv_tefxd_set_id_at(holder1, id, x->pt);
                                kv_tefxd_set_id_at(holder2, id, x->pt);
                                if (x->id <= 0) x->id = id;
                            }
                            KV_TEFXD xv;
                            KV_TEFXD_HIT hv;
                            if (side != te) twin_view_segs_te(x, hits[e], &xv, &hv);
                            if (bnd_seg_segs_te(side, side != te ? &xv : x,
                                                side != te ? &hv : hits[e], e == 0, first_code, id,
                                                mode, touch, fpsegs)) {
                                *status = 2;
                                return 2;
                            }
                        }
                    }
                    h = h->next;
                } while (h != r->hits);
            }
        }
        g = g->next;
    } while (g != holder1->groups);
    return 0;
}

}  // namespace

int kv_segs_bnd_contacts(KV_TEFXD_HEAD* holder1, KV_TEFXD_HEAD* holder2, int* counter,
                         KV_FPSEG_SET** fpsegs, int mode, int* status)
{
    return stretches_segs_te(holder1, holder2, counter, fpsegs, mode, false, false, status);
}

int kv_segs_touch_stretches(KV_TEFXD_HEAD* holder1, KV_TEFXD_HEAD* holder2, int* counter,
                            KV_FPSEG_SET** fpsegs, int mode, int complements, int* status)
{
    return stretches_segs_te(holder1, holder2, counter, fpsegs, mode, true, complements != 0,
                             status);
}

void kv_segs_drop_covered(KV_TEFXD_HEAD* holder1, KV_FPSEG_SET** fpsegs)
{
    if (!holder1 || !holder1->groups || !fpsegs || !*fpsegs) return;
    kv_ring_each(*fpsegs, [&](KV_FPSEG_SET* set) {
        if (!set->segs || !narrow_wedge_segs_te(set, holder1) ||
            !face_within_segs_te(set->faceA, set->faceB, holder1))
            return 0;
        const int n = kv_ring_count(set->segs);
        KV_TE_SEG* g = set->segs;
        for (int i = 0; i < n; ++i) {
            KV_TE_SEG* next = g->next;
            if (g->side == 2) kv_drop_te_seg(&set->segs, g);
            g = next;
        }
        return 0;
    });
}
