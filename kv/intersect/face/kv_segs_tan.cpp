// kv_segs_tan.cpp: segment ends at tangential contacts.
#include "kv/intersect/face/kv_segs_tan.h"

#include <cmath>

#include "kv/eval/surface/kv_normal_curv.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/eval/surface/kv_srf_dir.h"
#include "kv/intersect/face/kv_segs_te.h"
#include "kv/intersect/face/kv_tan_pl.h"
#include "kv/intersect/face/kv_te_seg.h"
#include "kv/intersect/face/kv_xff_util.h"
#include "kv/intersect/ssi/kv_ssi_cnor.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/topology/kv_access.h"

namespace {

// Two contact directions closer than this (triple product with the
// normal) are one.
const double kOneDirSegsTan = std::sin(0.5 * M_PI / 180.0);

// The second-order data and unit normals of both faces at the point, and
// the contact directions: 0 none (nothing to make), 1 or 2; -1 with
// *status set when the directions could not be had.
struct ContactSegsTan {
    KV_SPT_GRID2 gA, gB;
    KV_SPOINT* pA = nullptr;
    KV_SPOINT* pB = nullptr;
    double NA[3] = {0, 0, 0}, NB[3] = {0, 0, 0};
    double d1[3] = {0, 0, 0}, d2[3] = {0, 0, 0};

    int set(KV_FACE* fA, const double* uvA, KV_FACE* fB, const double* uvB, int* status)
    {
        pA = kv_init_spt_d2(&gA);
        pB = kv_init_spt_d2(&gB);
        if (!kv_face_nrm_d2(uvA, fA, pA, NA) || !kv_face_nrm_d2(uvB, fB, pB, NB)) return 0;
        int st = 0;
        int n = kv_xss_sing_tangents(pA, pB, d1, d2, &st);
        if (st != 0) {
            *status = st;
            return -1;
        }
        if (n <= 0) return 0;
        if (n == 2 && fA->flipnorm != fB->flipnorm)
            for (int k = 0; k < 3; ++k) std::swap(d1[k], d2[k]);
        if (n == 2) {
            double x[3];
            kv_v_cross(d1, d2, x);
            if (std::fabs(kv_v_dot(x, NA, 3)) < kOneDirSegsTan) n = 1;
        }
        return n;
    }
};

// The curvature codes of a direction seen from face f (at uv) against g:
// false unless both are +2 or -2.
bool codes_segs_tan(int cls, const double* d, KV_FACE* f, const double* uvf, KV_FACE* g,
                    const double* uvg, int* c1, int* c2)
{
    int failed = 0;
    kv_srfs_curv_compare(d, cls == 1 ? 1 : 0, f->flipnorm, uvf, f->srf, g->flipnorm, uvg, g->srf,
                         c1, c2, &failed);
    return !failed && (*c1 == 2 || *c1 == -2) && (*c2 == 2 || *c2 == -2);
}

int new_id_segs_tan(KV_TEDGE* e1, KV_TEFXD* r1, KV_TEDGE* e2, KV_TEFXD* r2, KV_TEFXD_HEAD* holder,
                    int* counter)
{
    int id = kv_tefxd_vtx_id(e1, r1, e2, r2, holder);
    return id > 0 ? id : ++*counter;
}

// One segment into the set (fA, fB): tan along the contact, the stretch
// ending at the point (stype +2) or starting there (-2).
bool add_segs_tan(int id, const double* pt, const double* tan, int stype, int cls, KV_FACE* fA,
                  const double* uvA, const KV_SPOINT* gA, KV_FACE* fB, const double* uvB,
                  const KV_SPOINT* gB, KV_TEDGE* teA, double tA, int contA, KV_TEDGE* teB,
                  double tB, int contB, KV_FPSEG_SET** fpsegs, int* status)
{
    double duvA[2] = {0, 0}, duvB[2] = {0, 0};
    int st = 0;
    kv_srf_dir_uv(tan, gA->right->P, gA->down->P, duvA, &st);
    if (st == 0) kv_srf_dir_uv(tan, gB->right->P, gB->down->P, duvB, &st);
    if (st != 0) {
        *status = st;
        return false;
    }
    KV_TE_SEG* seg = kv_bld_te_seg(nullptr, id, id, pt, tan, stype, cls, uvA, uvB, duvA, duvB,
                                   fA->flipnorm ^ (contA == -1 ? 1 : 0),
                                   (fB->flipnorm ? 0 : 1) ^ (contB == -1 ? 1 : 0), teA, teB, tA,
                                   tB, contA, contB);
    if (!seg || !kv_fpsegs_add_seg(fA, fB, seg, fpsegs)) {
        kv_free_te_segs(&seg);
        *status = 2;
        return false;
    }
    return true;
}

int tangent_segs_tan(int second, int cls, KV_TEDGE* te1, KV_TEFXD* rec1, KV_TEDGE* te2,
                     KV_TEFXD* rec2, KV_TEFXD* id1, KV_TEFXD* id2, KV_TEFXD_HEAD* self,
                     int* counter, KV_FPSEG_SET** fpsegs, int* status)
{
    if (!te1 || !te2 || !rec1 || !rec2 || !rec1->hits || !rec2->hits) return 0;
    KV_FACE* own = kv_te_face(te1);
    KV_TEFXD_HIT* h = rec1->hits;
    KV_FACE* other = h->face;
    if (!own || !other) return 0;
    ContactSegsTan c;
    const int n = c.set(own, rec1->uv, other, h->uv, status);
    if (n < 0) return 1;
    if (n == 0) return 0;
    // Up to four segments: {sign, attach, cont} and the direction and
    // stype each asks for.
    int tri[4][3] = {};
    const double* dir[4] = {c.d1, c.d1, c.d2, c.d2};
    int stype[4] = {2, -2, 2, -2};
    int st = 0;
    if (n == 1) {
        int cp = 0, cm = 0;
        if (!codes_segs_tan(cls, c.d1, own, rec1->uv, other, h->uv, &cp, &cm)) return 0;
        kv_tan_pl_dirs(second, te1, rec1, te2, rec2, c.d1, cp, cm, c.NA, c.NB, c.pA, c.pB, tri[0],
                       tri[1], &st);
    } else {
        int o1[6], o2[6];
        kv_tan_pl_segs(second, te1, rec1, te2, rec2, c.d1, c.d2, c.NA, c.NB, c.pA, c.pB, o1, o2,
                       &st);
        for (int k = 0; k < 3; ++k) {
            tri[0][k] = o1[k];
            tri[1][k] = o1[3 + k];
            tri[2][k] = o2[k];
            tri[3][k] = o2[3 + k];
        }
        stype[1] = 2;
        stype[2] = -2;
    }
    if (st != 0) {
        *status = st;
        return 1;
    }
    int id = 0;
    for (int k = 0; k < 4; ++k) {
        const int sign = tri[k][0];
        if (!sign) continue;
        if (id <= 0) {
            id = id1->id > 0 ? id1->id : new_id_segs_tan(te1, id1, te2, id2, self, counter);
            id1->id = id;
            if (id2->id <= 0) id2->id = id;
        }
        // The directions and deciders ran with the edge's face first, so
        // their curve runs along nOther x nOwn: on the second shell's edge
        // that is against nB x nA, and the stretch turns round.
        double tan[3];
        kv_v_scale(second ? -sign : sign, dir[k], tan, 3);
        // Ends of the contact tie to the arriving edge, starts to the
        // leaving one.
        KV_TEDGE* te = tri[k][1] ? (stype[k] > 0 ? te1 : te2) : nullptr;
        const double t = stype[k] > 0 ? rec1->t : rec2->t;
        const int cont = tri[k][2];
        const bool ok =
            second ? add_segs_tan(id, rec1->pt, tan, -stype[k], cls, other, h->uv, c.pB, own,
                                  rec1->uv, c.pA, nullptr, 0, 0, te, te ? t : 0, cont, fpsegs,
                                  status)
                   : add_segs_tan(id, rec1->pt, tan, stype[k], cls, own, rec1->uv, c.pA, other,
                                  h->uv, c.pB, te, te ? t : 0, cont, nullptr, 0, 0, fpsegs,
                                  status);
        if (!ok) return 1;
    }
    return 0;
}

}  // namespace

int kv_segs_te_tangent_a(int cls, KV_TEDGE* te1, KV_TEFXD* rec1, KV_TEDGE* te2, KV_TEFXD* rec2,
                         KV_TEFXD* id1, KV_TEFXD* id2, KV_TEFXD_HEAD* self, int* counter,
                         KV_FPSEG_SET** fpsegs, int* status)
{
    return tangent_segs_tan(0, cls, te1, rec1, te2, rec2, id1, id2, self, counter, fpsegs, status);
}

int kv_segs_te_tangent_b(int cls, KV_TEDGE* te1, KV_TEFXD* rec1, KV_TEDGE* te2, KV_TEFXD* rec2,
                         KV_TEFXD* id1, KV_TEFXD* id2, KV_TEFXD_HEAD* self, int* counter,
                         KV_FPSEG_SET** fpsegs, int* status)
{
    return tangent_segs_tan(1, cls, te1, rec1, te2, rec2, id1, id2, self, counter, fpsegs, status);
}

int kv_segs_te_te_tangent(int cls, KV_TEDGE* a1, KV_TEFXD* ra1, KV_TEDGE* a2, KV_TEFXD* ra2,
                          KV_TEDGE* b1, KV_TEFXD* rb1, KV_TEDGE* b2, KV_TEFXD* rb2,
                          KV_TEFXD_HEAD* holder1, KV_TEFXD_HEAD* holder2, int* counter,
                          KV_FPSEG_SET** fpsegs, int* status)
{
    if (!a1 || !a2 || !b1 || !b2 || !ra1 || !ra2 || !rb1 || !rb2 || !ra1->hits || !rb1->hits)
        return 0;
    KV_FACE* fA = kv_te_face(a1);
    KV_FACE* fB = kv_te_face(b1);
    if (!fA || !fB) return 0;
    ContactSegsTan c;
    const int n = c.set(fA, ra1->uv, fB, rb1->uv, status);
    if (n < 0) return 1;
    if (n == 0) return 0;
    // First view (the first shell's edges, mode 0) and second view (the
    // second's, mode 1, normals and grids exchanged).
    int v1[4][3] = {}, v2[4][3] = {};
    int st = 0;
    struct Made {
        int sign, stype, contA, contB;
        const double* dir;
    } made[4];
    int nm = 0;
    if (n == 1) {
        int c1 = 0, c2 = 0, c3 = 0, c4 = 0;
        if (!codes_segs_tan(cls, c.d1, fA, ra1->uv, fB, rb1->uv, &c1, &c2) ||
            !codes_segs_tan(cls, c.d1, fB, rb1->uv, fA, ra1->uv, &c3, &c4))
            return 0;
        kv_tan_pl_dirs(0, a1, ra1, a2, ra2, c.d1, c1, c2, c.NA, c.NB, c.pA, c.pB, v1[0], v1[1], &st);
        if (st == 0)
            kv_tan_pl_dirs(1, b1, rb1, b2, rb2, c.d1, c3, c4, c.NB, c.NA, c.pB, c.pA, v2[0], v2[1],
                           &st);
        if (st != 0) {
            *status = st;
            return 1;
        }
        // The + segment from the first view's + triple and the second
        // view's - triple, the - segment the other way round.
        int sg[2] = {0, 0}, ca[2] = {0, 0}, cb[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            const int* f = v1[k];
            const int* g = v2[1 - k];
            ca[k] = f[2];
            cb[k] = g[2];
            if (f[0] && g[0])
                sg[k] = f[0];
            else if (f[0] && f[2])
                sg[k] = f[0];
            else if (g[0] && g[2])
                sg[k] = -g[0];
        }
        const int one = sg[1] ? sg[1] : sg[0];
        for (int k = 0; k < 2; ++k)
            if (sg[k]) made[nm++] = Made{one, k == 0 ? 2 : -2, ca[k], cb[k], c.d1};
    } else {
        int o1[6], o2[6], p1[6], p2[6];
        kv_tan_pl_segs(0, a1, ra1, a2, ra2, c.d1, c.d2, c.NA, c.NB, c.pA, c.pB, o1, o2, &st);
        if (st == 0)
            kv_tan_pl_segs(1, b1, rb1, b2, rb2, c.d2, c.d1, c.NB, c.NA, c.pB, c.pA, p1, p2, &st);
        if (st != 0) {
            *status = st;
            return 1;
        }
        // Per direction: the first view's triples against the second
        // view's for the same direction (its outputs in the other order).
        for (int dk = 0; dk < 2; ++dk) {
            const int* f = dk == 0 ? o1 : o2;
            const int* g = dk == 0 ? p2 : p1;
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j)
                    if (f[3 * i] && g[3 * j] == -f[3 * i] && nm < 4)
                        made[nm++] = Made{f[3 * i], dk == 0 ? 2 : -2, f[3 * i + 2], g[3 * j + 2],
                                          dk == 0 ? c.d1 : c.d2};
        }
    }
    if (nm == 0) return 0;
    int id = kv_tefxd_vtx_id(a1, ra1, a2, ra2, holder1);
    if (id <= 0) id = kv_tefxd_vtx_id(b1, rb1, b2, rb2, holder2);
    if (id <= 0) id = ++*counter;
    kv_tefxd_set_id_at(holder1, id, ra1->pt);
    kv_tefxd_set_id_at(holder2, id, ra1->pt);
    for (int k = 0; k < nm; ++k) {
        const Made& m = made[k];
        double tan[3];
        kv_v_scale(m.sign, m.dir, tan, 3);
        const bool end = m.stype > 0;
        if (!add_segs_tan(id, ra1->pt, tan, m.stype, cls, fA, ra1->uv, c.pA, fB, rb1->uv, c.pB,
                          end ? a1 : a2, end ? ra1->t : ra2->t, m.contA, end ? b2 : b1,
                          end ? rb2->t : rb1->t, m.contB, fpsegs, status))
            return 1;
    }
    return 0;
}
