// kv_segs_coinc.cpp: side-2 segment ends along boundary edges lying on a
// coincident face of the other shell.
#include "kv/intersect/face/kv_segs_coinc.h"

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
