// kv_segs_coinc.cpp: side-2 segment ends along boundary edges lying on a
// coincident face of the other shell.
#include "kv/intersect/face/kv_segs_coinc.h"

#include <cmath>

#include "kv/eval/surface/kv_srf_dir.h"
#include "kv/intersect/face/kv_segs_te.h"
#include "kv/intersect/face/kv_side_test.h"
#include "kv/intersect/face/kv_te_seg.h"
#include "kv/intersect/face/kv_x_cross.h"
#include "kv/intersect/face/kv_xff_util.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/topology/kv_ring.h"

namespace {

KV_FACE* face_of_coinc(KV_TEDGE* te) { return te && te->owner ? te->owner->owner : nullptr; }

// A face's corner: [0] arrives at the point, [1] leaves it.
struct CornerCoinc {
    KV_TEDGE* te[2];
    KV_TEFXD* rec[2];
    bool ok() const { return te[0] && te[1] && rec[0] && rec[1] && rec[0]->hits && rec[1]->hits; }
};

// The unit direction of travel of te around its face at rec's t: 1, or 0
// without a curve or with a vanishing derivative.
int travel_coinc(KV_TEDGE* te, const KV_TEFXD* rec, double* u)
{
    KV_FACE* f = face_of_coinc(te);
    KV_OB* c = kv_te_edge(te);
    double D[4] = {0, 0, 0, 0};
    if (!f || !c || kv_crv_dir(te->revedge != f->flipnorm ? 1 : 0, rec->t, c, D) < 0) return 0;
    return kv_v_unit_min(D, u, 3, kv_eps);
}

// The code of rec's first hit for the stretch of te before the point
// (slot 0) or after it (slot 1).
int slot_code_coinc(int slot, KV_TEDGE* te, const KV_TEFXD* rec)
{
    KV_FACE* f = face_of_coinc(te);
    const bool with = f && te->revedge == f->flipnorm;
    return (slot == 0) == with ? rec->hits->side0 : rec->hits->side1;
}

// The boundary side test of the travel u of te against the other face,
// arguments as the crossing classifier's neighbour test: the other face's
// normal against the face across te, points on the own, the other and
// that face.
int bnd_coinc(int mode, const double* u, const double* nOther, KV_TEDGE* te, const KV_TEFXD* rec,
              int* st)
{
    return kv_bnd_side_test(mode, u, nOther, face_of_coinc(te), rec->hits->face,
                            face_of_coinc(te->twin), rec->uv, rec->hits->uv, rec->uv_twin, st);
}

int build_coinc(int cls, const CornerCoinc& A, const CornerCoinc* B, KV_TEFXD_HEAD* holder1,
                KV_TEFXD_HEAD* holder2, int* counter, KV_FPSEG_SET** fpsegs, int* status)
{
    if (cls != 2 || !A.ok() || (B && !B->ok())) return 0;
    KV_TEFXD* r0 = A.rec[0];
    KV_FACE* fA = face_of_coinc(A.te[0]);
    KV_FACE* fB = r0->hits->face;
    if (!fA || !fB || (B && face_of_coinc(B->te[0]) != fB)) return 0;
    double P[3], Au[3], Av[3], NA[3], Bu[3], Bv[3], NB[3];
    if (kv_face_eval_nrm(r0->uv[0], r0->uv[1], fA, P, Au, Av, NA) < 0 ||
        kv_face_eval_nrm(r0->hits->uv[0], r0->hits->uv[1], fB, P, Bu, Bv, NB) < 0)
        return 0;
    bool make[2] = {false, false};
    double tan[2][3];
    KV_TEDGE* teB[2] = {nullptr, nullptr};
    double tB[2] = {0, 0};
    int contB[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        KV_TEDGE* e = A.te[k];
        KV_TEFXD* rec = A.rec[k];
        if (!travel_coinc(e, rec, tan[k])) continue;
        bool along = false;
        if (B) {
            // The other face's edge on the same stretch: it runs along
            // this one when both hits see the stretch along a boundary.
            KV_TEDGE* b = B->te[k];
            KV_TEFXD* rb = B->rec[k];
            along = slot_code_coinc(k, e, rec) == 4 && slot_code_coinc(k, b, rb) == 4 &&
                    (B->te[0] == B->te[1] || (rec->hits->bte == b && rb->hits->bte == e));
            if (!along) {
                KV_OB* c = kv_te_edge(e);
                KV_OB* c1 = kv_te_edge(B->te[0]);
                KV_OB* c2 = kv_te_edge(B->te[1]);
                if (!c || !c1 || !c2) continue;
                int tie2 = 0, tie3 = 0, code = 0;
                // The edge's stretch from the point: back along an arriving
                // edge (flip), on along a leaving one.
                if (kv_tan_sector_test(k == 0 ? 1 : 0, NB, e->revedge != fA->flipnorm, rec->t, c,
                                       B->te[0]->revedge != fB->flipnorm, B->rec[0]->t, c1,
                                       B->te[1]->revedge != fB->flipnorm, B->rec[1]->t, c2, &tie2,
                                       &tie3, &code) != 1)
                    continue;
            }
            teB[k] = along ? b : B->te[1 - k];
            tB[k] = along ? rb->t : B->rec[1 - k]->t;
            contB[k] = along ? 1 : 0;
        }
        int st = 0;
        const int pass = bnd_coinc(0, tan[k], NB, e, rec, &st);
        if (st != 0) {
            *status = st;
            return 1;
        }
        if (!pass) continue;
        if (along) {
            double ub[3];
            if (!travel_coinc(teB[k], B->rec[k], ub)) continue;
            const int pass_b = bnd_coinc(1, ub, NA, teB[k], B->rec[k], &st);
            if (st != 0) {
                *status = st;
                return 1;
            }
            if (!pass_b) continue;
        }
        make[k] = true;
    }
    if (!make[0] && !make[1]) return 0;
    int id = kv_tefxd_vtx_id(A.te[0], A.rec[0], A.te[1], A.rec[1], holder1);
    if (id <= 0 && B) id = kv_tefxd_vtx_id(B->te[0], B->rec[0], B->te[1], B->rec[1], holder2);
    if (id <= 0) id = ++*counter;
    kv_tefxd_set_id_at(holder1, id, r0->pt);
    kv_tefxd_set_id_at(holder2, id, r0->pt);
    for (int k = 0; k < 2; ++k) {
        if (!make[k]) continue;
        KV_TEFXD* rec = A.rec[k];
        double duvA[2], duvB[2];
        int st = 0;
        kv_srf_dir_uv(tan[k], Au, Av, duvA, &st);
        if (st == 0) kv_srf_dir_uv(tan[k], Bu, Bv, duvB, &st);
        if (st != 0) {
            *status = st;
            return 1;
        }
        KV_TE_SEG* seg = kv_bld_te_seg(nullptr, id, id, r0->pt, tan[k], k == 0 ? 2 : -2, 2, rec->uv,
                                       rec->hits->uv, duvA, duvB, fA->flipnorm,
                                       fB->flipnorm ? 0 : 1, A.te[k], teB[k], rec->t, tB[k], 1,
                                       contB[k]);
        if (!seg || !kv_fpsegs_add_seg(fA, fB, seg, fpsegs)) {
            kv_free_te_segs(&seg);
            *status = 2;
            return 1;
        }
    }
    return 0;
}

// The end of a stretch where the faces lie on each other, normals the same
// way, and their boundary edges run along each other the same way round
// their faces: both faces end at the stretch on the same side of it.
bool shared_end_coinc(const KV_TE_SEG* g, const KV_FPSEG_SET* set)
{
    if (g->side != 2 || !g->contA || !g->contB || !g->teA || !g->teB) return false;
    KV_OB* cA = kv_te_edge(g->teA);
    KV_OB* cB = kv_te_edge(g->teB);
    double P[3], nA[3], nB[3], TA[3], TB[3];
    if (!cA || !cB || kv_face_pt_nrm(g->uvA[0], g->uvA[1], set->faceA, P, nA) < 0 ||
        kv_face_pt_nrm(g->uvB[0], g->uvB[1], set->faceB, P, nB) < 0 ||
        kv_v_dot(nA, nB, 3) < kv_cos_angle_tol || kv_eval1_tan(g->tA, cA, P, TA) < 0 ||
        kv_eval1_tan(g->tB, cB, P, TB) < 0)
        return false;
    const bool withA = (g->teA->revedge != 0) == (set->faceA->flipnorm != 0);
    const bool withB = (g->teB->revedge != 0) == (set->faceB->flipnorm != 0);
    return (withA == withB) == (kv_v_dot(TA, TB, 3) > 0);
}

// The hit of rec on face f, or null.
KV_TEFXD_HIT* hit_on_coinc(KV_TEFXD* rec, KV_FACE* f)
{
    KV_TEFXD_HIT* h = rec->hits;
    if (!h || !f) return nullptr;
    do {
        if (h->face == f) return h;
        h = h->next;
    } while (h != rec->hits);
    return nullptr;
}

// The unit direction from the edge into its face at the curve's t (the
// face lies left of the edge's travel about its oriented normal) and that
// normal, at uv on the face: 1, or 0 when either cannot be had.
int inward_coinc(KV_TEDGE* te, double t, const double* uv, double* d, double* n)
{
    KV_FACE* f = face_of_coinc(te);
    KV_OB* c = kv_te_edge(te);
    double D[4] = {0, 0, 0, 0}, P[3], T[3], w[3];
    if (!f || !c || kv_crv_dir(te->revedge != f->flipnorm ? 1 : 0, t, c, D) < 0 ||
        !kv_v_unit_min(D, T, 3, kv_eps) || kv_face_pt_nrm(uv[0], uv[1], f, P, n) < 0)
        return 0;
    kv_v_cross(n, T, w);
    return kv_v_unit_min(w, d, 3, kv_eps);
}

// The four faces at one end of a stretch along which the first shell's
// edge (F's side of it, F' across) runs along the boundary edge of the
// second's face G (G' across), F' lying on G' with opposite normals.
struct JoinCoinc {
    KV_TEDGE* e;  // F's side of the edge
    KV_TEDGE* b;  // G's boundary edge
    KV_FACE* F;
    KV_FACE* G;
};

// Where the two solids meet at the stretch: 1 their wedges leave each
// other room (F and G both bound the result there), 0 they overlap (the
// result is full there), -1 undecided (F' and G' on different sides of
// the stretch, or a direction failed).  Angles are measured from the
// common ray of F' and G' towards the first solid's side.
int wedges_coinc(const JoinCoinc& j, KV_TEFXD* r, const double* uvF, const double* uvF2,
                 const KV_TEFXD_HIT* hG, const KV_TEFXD_HIT* hG2)
{
    double dF[3], nF[3], dF2[3], nF2[3], dG[3], nG[3], dG2[3], nG2[3];
    if (!j.e->twin || !j.b->twin || !inward_coinc(j.e, r->t, uvF, dF, nF) ||
        !inward_coinc(j.e->twin, r->t, uvF2, dF2, nF2) ||
        !inward_coinc(j.b, hG->bte_t, hG->uv, dG, nG) ||
        !inward_coinc(j.b->twin, hG->bte_t, hG2->uv, dG2, nG2) || kv_v_dot(dF2, dG2, 3) <= 0)
        return -1;
    double e2[3];
    kv_v_neg(nF2, e2, 3);
    const double two_pi = 2 * M_PI;
    double aF = std::atan2(kv_v_dot(dF, e2, 3), kv_v_dot(dF, dF2, 3));
    double aG = std::atan2(kv_v_dot(dG, e2, 3), kv_v_dot(dG, dF2, 3));
    if (aF < 0) aF += two_pi;
    if (aG > 0) aG -= two_pi;
    return aF - aG < two_pi - kv_sqrt_eps ? 1 : 0;
}

KV_FPSEG_SET* find_set_coinc(KV_FPSEG_SET** fpsegs, KV_FACE* fA, KV_FACE* fB)
{
    KV_FPSEG_SET* found = nullptr;
    kv_ring_each(*fpsegs, [&](KV_FPSEG_SET* set) {
        if (set->faceA == fA && set->faceB == fB) found = set;
        return found ? 1 : 0;
    });
    return found;
}

// The crossing segments of the set at pt running along T.
bool at_point_coinc(KV_TE_SEG* g, const double* pt, const double* T)
{
    return g->side == 0 && kv_v_dist(g->pt, pt, 3) <= kv_tol_dist &&
           std::fabs(kv_v_dot(g->tan, T, 3)) > 1 - kv_sin_angle_tol;
}

// The segment at one end x (hit h on G) of a joined stretch.
int join_seg_coinc(const JoinCoinc& j, KV_TEFXD* x, const double* uvF, const KV_TEFXD_HIT* h,
                   const double* T, bool first, KV_TEFXD_HEAD* holder1, KV_TEFXD_HEAD* holder2,
                   int* counter, KV_FPSEG_SET** fpsegs, int* status)
{
    double P[3], Fu[3], Fv[3], NF[3], Gu[3], Gv[3], NG[3], tan[3];
    if (kv_face_eval_nrm(uvF[0], uvF[1], j.F, P, Fu, Fv, NF) < 0 ||
        kv_face_eval_nrm(h->uv[0], h->uv[1], j.G, P, Gu, Gv, NG) < 0 ||
        kv_nrm_cross(NG, NF, tan) != 0)
        return 0;
    int id = x->id;
    if (id <= 0) {
        id = ++*counter;
        kv_tefxd_set_id_at(holder1, id, x->pt);
        kv_tefxd_set_id_at(holder2, id, x->pt);
        if (x->id <= 0) x->id = id;
    }
    double duvA[2], duvB[2];
    int st = 0;
    kv_srf_dir_uv(tan, Fu, Fv, duvA, &st);
    if (st == 0) kv_srf_dir_uv(tan, Gu, Gv, duvB, &st);
    if (st != 0) {
        *status = st;
        return 1;
    }
    // The stretch runs from the first record on along T: it starts there
    // when tan follows T.
    const bool starts = first == (kv_v_dot(tan, T, 3) > 0);
    KV_TE_SEG* seg = kv_bld_te_seg(nullptr, id, id, x->pt, tan, starts ? -2 : 2, 0, uvF, h->uv,
                                   duvA, duvB, j.F->flipnorm, j.G->flipnorm ? 0 : 1, j.e, j.b,
                                   x->t, h->bte_t, 1, 1);
    if (!seg || !kv_fpsegs_add_seg(j.F, j.G, seg, fpsegs)) {
        kv_free_te_segs(&seg);
        *status = 2;
        return 1;
    }
    return 0;
}

}  // namespace

void kv_segs_drop_shared_ends(KV_FPSEG_SET** fpsegs)
{
    if (!fpsegs || !*fpsegs) return;
    kv_ring_each(*fpsegs, [](KV_FPSEG_SET* set) {
        const int n = set->segs ? kv_ring_count(set->segs) : 0;
        KV_TE_SEG* g = set->segs;
        for (int i = 0; i < n; ++i) {
            KV_TE_SEG* next = g->next;
            if (shared_end_coinc(g, set)) kv_drop_te_seg(&set->segs, g);
            g = next;
        }
        return 0;
    });
}

int kv_segs_vtx_coincident(int cls, KV_TEDGE* te1, KV_TEFXD* r1, KV_TEDGE* te2, KV_TEFXD* r2,
                           KV_TEFXD_HEAD* holder1, KV_TEFXD_HEAD* holder2, int* counter,
                           KV_FPSEG_SET** fpsegs, int* status)
{
    const CornerCoinc A{{te1, te2}, {r1, r2}};
    return build_coinc(cls, A, nullptr, holder1, holder2, counter, fpsegs, status);
}

int kv_segs_te_te_coincident(int cls, KV_TEDGE* a1, KV_TEFXD* ra1, KV_TEDGE* a2, KV_TEFXD* ra2,
                             KV_TEDGE* b1, KV_TEFXD* rb1, KV_TEDGE* b2, KV_TEFXD* rb2,
                             KV_TEFXD_HEAD* holder1, KV_TEFXD_HEAD* holder2, int* counter,
                             KV_FPSEG_SET** fpsegs, int* status)
{
    const CornerCoinc A{{a1, a2}, {ra1, ra2}};
    const CornerCoinc B{{b1, b2}, {rb1, rb2}};
    return build_coinc(cls, A, &B, holder1, holder2, counter, fpsegs, status);
}

int kv_segs_touch_joins(KV_TEFXD_HEAD* holder1, KV_TEFXD_HEAD* holder2, int* counter,
                        KV_FPSEG_SET** fpsegs, int* status)
{
    if (!holder1 || !holder1->groups || !fpsegs) return 0;
    KV_TEFXD_GROUP* g = holder1->groups;
    do {
        KV_TEDGE* te = g->te;
        KV_OB* c = te ? kv_te_edge(te) : nullptr;
        for (KV_TEFXD* r = g->recs; c && r && r->next != g->recs; r = r->next) {
            KV_TEFXD* n = r->next;
            if (!r->hits || !n->hits) continue;
            KV_TEFXD_HIT* h = r->hits;
            do {
                KV_TEFXD_HIT* m = hit_on_coinc(n, h->face);
                KV_TEDGE* b = h->bte;
                KV_FACE* G2 = b && b->twin ? face_of_coinc(b->twin) : nullptr;
                KV_TEFXD_HIT* h2 = hit_on_coinc(r, G2);
                KV_TEFXD_HIT* m2 = hit_on_coinc(n, G2);
                if (h->side1 == 4 && m && m->side0 == 4 && m->bte == b && kv_te_edge(b) && h2 &&
                    m2 && G2 != h->face) {
                    for (int s = 0; s < 2; ++s) {
                        KV_TEDGE* e = s == 0 ? te : te->twin;
                        if (!e || !e->twin) continue;
                        // F crosses G at both ends while F' lies on G'
                        // with opposite normals.
                        const auto cls = [s](const KV_TEFXD_HIT* x, bool across) {
                            return (s == 0) != across ? x->tan_own : x->tan_twin;
                        };
                        if (cls(h, false) != 0 || cls(m, false) != 0 || cls(h2, true) != -2 ||
                            cls(m2, true) != -2)
                            continue;
                        const JoinCoinc j{e, b, face_of_coinc(e), h->face};
                        const double* uvF = s == 0 ? r->uv : r->uv_twin;
                        const double* uvF2 = s == 0 ? r->uv_twin : r->uv;
                        const int apart = wedges_coinc(j, r, uvF, uvF2, h, h2);
                        if (apart < 0) continue;
                        double T[3], D[4] = {0, 0, 0, 0};
                        if (kv_crv_dir(0, r->t, c, D) < 0 || !kv_v_unit_min(D, T, 3, kv_eps))
                            continue;
                        KV_FPSEG_SET* set = find_set_coinc(fpsegs, j.F, j.G);
                        bool made = false;
                        if (set && set->segs) {
                            const int cnt = kv_ring_count(set->segs);
                            KV_TE_SEG* x = set->segs;
                            for (int i = 0; i < cnt; ++i) {
                                KV_TE_SEG* next = x->next;
                                if (at_point_coinc(x, r->pt, T) || at_point_coinc(x, n->pt, T)) {
                                    made = true;
                                    if (!apart) kv_drop_te_seg(&set->segs, x);
                                }
                                x = next;
                            }
                        }
                        if (!apart || made) continue;
                        const double* uvFn = s == 0 ? n->uv : n->uv_twin;
                        if (join_seg_coinc(j, r, uvF, h, T, true, holder1, holder2, counter,
                                           fpsegs, status) ||
                            join_seg_coinc(j, n, uvFn, m, T, false, holder1, holder2, counter,
                                           fpsegs, status))
                            return 1;
                    }
                }
                h = h->next;
            } while (h != r->hits);
        }
        g = g->next;
    } while (g != holder1->groups);
    return 0;
}
