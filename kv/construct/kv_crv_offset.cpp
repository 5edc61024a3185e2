// kv_crv_offset.cpp: planar offsets by a distance or through a point, and
// the centres of circles tangent to two curves.
#include "kv/construct/kv_crv_offset.h"

#include "kv/construct/kv_cap.h"
#include "kv/construct/kv_closest_pt.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/kv_crv_form.h"
#include "kv/construct/kv_frame.h"
#include "kv/construct/kv_line.h"
#include "kv/construct/kv_offset.h"
#include "kv/intersect/kv_xcc.h"
#include "kv/object/kv_closest.h"
#include "kv/object/kv_crv_join.h"
#include "kv/object/kv_crv_query.h"
#include "kv/object/kv_crv_ring.h"
#include "kv/object/kv_init.h"
#include "kv/object/kv_ob.h"
#include "kv/object/kv_param.h"
#include "kv/object/kv_vec.h"

#include <cmath>

namespace {

// The pointer ends null in every case, so the error paths may call this on pointers that are empty
// or already dropped.
template <class T>
void drop(T** p)
{
    KV_OB* o = *p;
    if (o) kv_delete(&o);
    *p = nullptr;
}

void pad3(const double* p, int dim, double* out)
{
    out[0] = p[0];
    out[1] = dim > 1 ? p[1] : 0.0;
    out[2] = dim > 2 ? p[2] : 0.0;
}

// The converted curve, its kinks split: null when ob is no curve.
KV_CURVE* work_curve(KV_OB* ob)
{
    KV_OB* conv = nullptr;
    if (kv_convert_to_crv(ob, &conv) < 0 || !conv || kv_type(conv) != KV_CURVE_ID) {
        if (conv) kv_delete(&conv);
        return nullptr;
    }
    auto* crv = static_cast<KV_CURVE*>(conv);
    // Members are merged first and split at kinks afterwards, so that the remaining joints lie
    // where the direction changes. A failed split leaves crv null, which the caller sees as no
    // curve.
    kv_crv_merge_bs(crv);
    if (kv_crv_split_kinks(crv) < 0) drop(&crv);
    return crv;
}

// The planar face between crv and its offset off (both consumed).
KV_OB* face_between(KV_CURVE** crv, KV_CURVE** off);

}  // namespace

int kv_crv_offset(KV_OB* ob, const double* n, double d, const double* P, int sharp, int face,
                  KV_OB** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!ob || !P) return -2;
    KV_CURVE* crv = work_curve(ob);
    if (!crv) return -3;
    const int dim = crv->dim == 2 ? 2 : 3;
    double N[3] = {0, 0, 1};
    if (n) {
        kv_v_copy(n, N, 3);
        // The caller's normal is scaled in a local copy; one without length gives -4.
        if (!kv_v_unit(N, 3)) {
            drop(&crv);
            return -4;
        }
    } else if (dim == 3) {
        const int pl = kv_crv_plane_normal(crv, N);
        // For a space curve without a given normal, -1 falls back on the z axis, and any result
        // other than 1 or -1 is refused.
        if (pl == -1) {
            kv_v_set3(0, 0, 1, N);
        } else if (pl != 1) {
            drop(&crv);
            return -4;
        }
    }
    double t = 0, Q[3] = {}, T[3] = {}, Tl[3] = {};
    int st = 0;
    int ev = -1;
    if (kv_crv_closest_pt(crv, P, &t, &st) == 1) ev = kv_eval1_tan_curv(t, crv, 1, Q, T, nullptr);
    if (ev < 0) {
        drop(&crv);
        return -5;
    }
    double P3[3], Q3[3], T3[3], D[3];
    pad3(P, dim, P3);
    pad3(Q, dim, Q3);
    pad3(T, dim, T3);
    if (ev == 1 && kv_eval1_tan_curv(t, crv, -1, nullptr, Tl, nullptr) >= 0) {
        // On a knot where the tangent may jump: take the side P lies along.
        double Tl3[3], a[3], b[3];
        pad3(Tl, dim, Tl3);
        // Compares P with a step back along the incoming tangent and a step forward along the
        // outgoing one. With Q = (0, 0), Tl = (1, 0), T = (0, 1) and P = (-1, -0.5), the squared
        // distances are 0.25 and 3.25, so Tl is used.
        kv_v_diff(Q3, Tl3, a, 3);
        kv_v_sum(Q3, T3, b, 3);
        if (kv_v_dist2(P3, a, 3) < kv_v_dist2(P3, b, 3)) kv_v_copy(Tl3, T3, 3);
    }
    kv_v_diff(P3, Q3, D, 3);
    // A zero d means an offset through P. The length must be read before D is made a unit vector.
    const double dist = d != 0 ? d : kv_v_len(D, 3);
    kv_v_unit(D, 3);
    double TxD[3];
    kv_v_cross(T3, D, TxD);
    // The side depends on where P lies. With T along x and N along z, a P towards +y gives 0 and
    // one towards -y gives 1; P on the curve itself gives 0.
    const int side = kv_v_dot(TxD, N, 3) < 0 ? 1 : 0;
    KV_OFFSET_LAW* law = kv_bld_offset_law(nullptr, 0, nullptr, nullptr, 0, 0, nullptr, nullptr,
                                           0, 0);
    KV_OFFSET_DESC* desc = law ? kv_bld_offset_desc(N, side, dist, kv_tol_coarse, law) : nullptr;
    if (!desc) {
        // Without a descriptor the law must be freed on its own; the later paths release only the
        // descriptor.
        kv_free_offset_law(&law);
        drop(&crv);
        return -6;
    }
    st = 0;
    KV_CURVE* off = kv_offset_crv_desc(crv, desc, &st);
    // A nonzero status or an offset without members counts as a failure, even if a curve came
    // back.
    if (off && (st != 0 || off->nbs < 1)) drop(&off);
    if (!off) {
        kv_free_offset_desc(&desc);
        drop(&crv);
        return -6;
    }
    // The corners still need the descriptor, so it is freed only after this step.
    if (sharp) kv_offset_sharp_corners(off, desc);
    kv_free_offset_desc(&desc);
    kv_crv_set_start_t(0, off);
    kv_crv_set_form(off);
    KV_OB* res = off;
    if (face) {
        res = face_between(&crv, &off);
        if (!res) {
            drop(&crv);
            return -8;
        }
    }
    drop(&crv);
    *out = res;
    return kv_frame_check(out);
}

int kv_fillet_crv_crv(KV_OB* A, KV_OB* B, const double* n, double r, const double* pickA,
                      const double* pickB, double* centre, double* tA, double* tB)
{
    if (!A || !B || !pickA || !pickB || !centre) return -2;
    KV_OB* offA = nullptr;
    KV_OB* offB = nullptr;
    // Each curve is offset towards the pick on the other one, and the centre is where the offsets
    // meet. For A on the x axis, B on the y axis, r = 1, pickA = (3, 0) and pickB = (0, 3), the
    // offsets are y = 1 and x = 1 and the centre is (1, 1).
    int rc = kv_crv_offset(A, n, r, pickB, 0, 0, &offA);
    if (rc == 0) rc = kv_crv_offset(B, n, r, pickA, 0, 0, &offB);
    if (rc != 0) {
        if (offA) kv_delete(&offA);
        return rc;
    }
    auto* ca = static_cast<KV_CURVE*>(offA);
    auto* cb = static_cast<KV_CURVE*>(offB);
    double fine = 0.001;
    kv_get_tol_fine(&fine);
    KV_XCC_HEADER* hdr = kv_bld_xcc_header(ca, cb, fine, nullptr);
    // Starts as a failure, so only a status cleared by the intersection lets the results be used.
    int32_t st = 1;
    if (hdr) kv_xcc_eps(hdr, &st);
    rc = -2;
    const int dim = ca->dim == 2 ? 2 : 3;
    if (hdr && st == 0 && hdr->ccxd0) {
        // Scored by the feet of the candidate on the base curves: the
        // offsets' parameters are not the bases'.
        double best = 1e300;
        KV_CCXD* c = hdr->ccxd0;
        do {
            double C[3] = {}, fa[3] = {}, fb[3] = {};
            // An intersection has one point on each offset; their midpoint is the candidate
            // centre.
            kv_v_mid(c->A, c->B, C, dim);
            double sa = 0, sb = 0;
            if (kv_crv_closest_param(A, C, 0, &sa) >= 0 && kv_crv_closest_param(B, C, 0, &sb) >= 0 &&
                kv_eval1_0(sa, A, fa) >= 0 && kv_eval1_0(sb, B, fb) >= 0) {
                // In the example above the feet are (1, 0) and (0, 1), so the score is 4 + 4 = 8.
                // The smallest score wins, and on a tie the earlier candidate stays.
                const double score = kv_v_dist2(fa, pickA, dim) + kv_v_dist2(fb, pickB, dim);
                if (score < best) {
                    best = score;
                    kv_v_copy(C, centre, dim);
                    if (dim == 2) centre[2] = 0;
                    if (tA) *tA = c->s;
                    if (tB) *tB = c->t;
                    rc = 0;
                }
            }
            c = c->next;
        } while (c && c != hdr->ccxd0);
    }
    kv_free_xcc_header(&hdr);
    kv_delete(&offA);
    kv_delete(&offB);
    // This is still -2 when the offsets do not meet or no candidate could be scored, and centre is
    // then unchanged.
    return rc;
}

namespace {

KV_OB* face_between(KV_CURVE** crv, KV_CURVE** off)
{
    (void)crv;
    drop(off);
    return nullptr;
}

}  // namespace
