// kv_crv_offset.cpp: planar offsets by a distance or through a point, and
// the centres of circles tangent to two curves.
#include "kv/construct/curve/kv_crv_offset.h"

#include "kv/construct/face/kv_cap.h"
#include "kv/construct/curve/kv_closest_pt.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_area.h"
#include "kv/construct/face/kv_plane_face.h"
#include "kv/construct/kv_frame.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_offset.h"
#include "kv/intersect/curve/kv_xcc.h"
#include "kv/topology/kv_bnd_mono.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"

#include <cmath>

namespace {

template <class T>
void drop_crv_offset(T** p)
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
    kv_crv_merge_bs(crv);
    if (kv_crv_split_kinks(crv) < 0) drop_crv_offset(&crv);
    return crv;
}

// The planar face between crv and its offset off (both consumed).
KV_OB* face_between(KV_CURVE** crv, KV_CURVE** off);

// Local search steps for the feet of a centre being refined.
constexpr int kFilletFootSteps = 20;

// The offsets are made to the coarse tolerance; the centre is wanted r from
// both curves to rounding.  Newton steps on |C - A(sa)| = r and
// |C - B(sb)| = r (each distance's gradient is the unit vector from its
// foot, so the step lies in the plane of the two), the feet following by
// local searches.  C is changed only when both distances end within 1e-9
// (relative) of r, better than they began, and C moved by less than r / 10
// (the same crossing, not another one).
void refine_centre(KV_OB* A, KV_OB* B, double r, int dim, double sa, double sb, double* C)
{
    const double scale = std::fmax(1.0, r);
    double X[3] = {C[0], dim > 1 ? C[1] : 0.0, dim > 2 ? C[2] : 0.0};
    double first = -1, err = 0;
    for (int it = 0; it < 8; ++it) {
        if (kv_crv_closest_param(A, X, kFilletFootSteps, &sa) < 0 ||
            kv_crv_closest_param(B, X, kFilletFootSteps, &sb) < 0)
            break;
        double fa[3] = {0, 0, 0}, fb[3] = {0, 0, 0}, ga[3], gb[3];
        if (kv_eval1_0(sa, A, fa) < 0 || kv_eval1_0(sb, B, fb) < 0) break;
        kv_v_diff(X, fa, ga, 3);
        kv_v_diff(X, fb, gb, 3);
        const double da = kv_v_len(ga, 3), db = kv_v_len(gb, 3);
        if (!(da > kv_tol_tiny) || !(db > kv_tol_tiny)) break;
        const double ea = da - r, eb = db - r;
        err = std::fmax(std::fabs(ea), std::fabs(eb));
        if (first < 0) first = err;
        if (err <= 1e-13 * scale || it == 7) break;
        kv_v_scale(1.0 / da, ga, ga, 3);
        kv_v_scale(1.0 / db, gb, gb, 3);
        const double c = kv_v_dot(ga, gb, 3), det = 1.0 - c * c;
        // Tangent offsets: no crossing to sharpen.
        if (!(det > 1e-12)) break;
        const double alpha = (-ea + c * eb) / det, beta = (-eb + c * ea) / det;
        for (int k = 0; k < 3; ++k) X[k] += alpha * ga[k] + beta * gb[k];
        err = -1;  // not measured at the new X
    }
    if (!(err >= 0) || !(err <= 1e-9 * scale) || !(err <= first)) return;
    double C3[3] = {C[0], dim > 1 ? C[1] : 0.0, dim > 2 ? C[2] : 0.0};
    if (!(kv_v_dist(C3, X, 3) < 0.1 * r)) return;
    kv_v_copy(X, C, dim);
}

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
        if (!kv_v_unit(N, 3)) {
            drop_crv_offset(&crv);
            return -4;
        }
    } else if (dim == 3) {
        const int pl = kv_crv_plane_normal(crv, N);
        if (pl == -1) {
            kv_v_set3(0, 0, 1, N);
        } else if (pl != 1) {
            drop_crv_offset(&crv);
            return -4;
        }
    }
    double t = 0, Q[3] = {}, T[3] = {}, Tl[3] = {};
    int st = 0;
    int ev = -1;
    if (kv_crv_closest_pt(crv, P, &t, &st) == 1) ev = kv_eval1_tan_curv(t, crv, 1, Q, T, nullptr);
    if (ev < 0) {
        drop_crv_offset(&crv);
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
        kv_v_diff(Q3, Tl3, a, 3);
        kv_v_sum(Q3, T3, b, 3);
        if (kv_v_dist2(P3, a, 3) < kv_v_dist2(P3, b, 3)) kv_v_copy(Tl3, T3, 3);
    }
    kv_v_diff(P3, Q3, D, 3);
    const double dist = d != 0 ? d : kv_v_len(D, 3);
    kv_v_unit(D, 3);
    double TxD[3];
    kv_v_cross(T3, D, TxD);
    const int side = kv_v_dot(TxD, N, 3) < 0 ? 1 : 0;
    KV_OFFSET_LAW* law = kv_bld_offset_law(nullptr, 0, nullptr, nullptr, 0, 0, nullptr, nullptr,
                                           0, 0);
    KV_OFFSET_DESC* desc = law ? kv_bld_offset_desc(N, side, dist, kv_tol_coarse, law) : nullptr;
    if (!desc) {
        kv_free_offset_law(&law);
        drop_crv_offset(&crv);
        return -6;
    }
    st = 0;
    KV_CURVE* off = kv_offset_crv_desc(crv, desc, &st);
    if (off && (st != 0 || off->nbs < 1)) drop_crv_offset(&off);
    if (!off) {
        kv_free_offset_desc(&desc);
        drop_crv_offset(&crv);
        return -6;
    }
    if (sharp) kv_offset_sharp_corners(off, desc);
    kv_free_offset_desc(&desc);
    kv_crv_set_start_t(0, off);
    kv_crv_set_form(off);
    KV_OB* res = off;
    if (face) {
        res = face_between(&crv, &off);
        if (!res) {
            drop_crv_offset(&crv);
            return -8;
        }
    }
    drop_crv_offset(&crv);
    *out = res;
    return kv_frame_check(out);
}

int kv_fillet_crv_crv(KV_OB* A, KV_OB* B, const double* n, double r, const double* pickA,
                      const double* pickB, double* centre, double* tA, double* tB)
{
    if (!A || !B || !pickA || !pickB || !centre) return -2;
    KV_OB* offA = nullptr;
    KV_OB* offB = nullptr;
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
    int32_t st = 1;
    if (hdr) kv_xcc_eps(hdr, &st);
    rc = -2;
    const int dim = ca->dim == 2 ? 2 : 3;
    if (hdr && st == 0 && hdr->ccxd0) {
        // Scored by the feet of the candidate on the base curves: the
        // offsets' parameters are not the bases'.
        double best = 1e300, best_sa = 0, best_sb = 0;
        KV_CCXD* c = hdr->ccxd0;
        do {
            double C[3] = {}, fa[3] = {}, fb[3] = {};
            kv_v_mid(c->A, c->B, C, dim);
            double sa = 0, sb = 0;
            if (kv_crv_closest_param(A, C, 0, &sa) >= 0 && kv_crv_closest_param(B, C, 0, &sb) >= 0 &&
                kv_eval1_0(sa, A, fa) >= 0 && kv_eval1_0(sb, B, fb) >= 0) {
                const double score = kv_v_dist2(fa, pickA, dim) + kv_v_dist2(fb, pickB, dim);
                if (score < best) {
                    best = score;
                    kv_v_copy(C, centre, dim);
                    if (dim == 2) centre[2] = 0;
                    best_sa = sa;
                    best_sb = sb;
                    if (tA) *tA = c->s;
                    if (tB) *tB = c->t;
                    rc = 0;
                }
            }
            c = c->next;
        } while (c && c != hdr->ccxd0);
        if (rc == 0) refine_centre(A, B, r, dim, best_sa, best_sb, centre);
    }
    kv_free_xcc_header(&hdr);
    kv_delete(&offA);
    kv_delete(&offB);
    return rc;
}

namespace {

double box_diag(KV_CURVE* c)
{
    if (!c->box || !c->box->min) return 0;
    return kv_v_dist(c->box->min, c->box->max, c->dim);
}

// A closed outer curve capped, with the inner one as its hole.
KV_FACE* ring_face(KV_CURVE* outer, KV_CURVE* inner)
{
    int so = 0, st = 0;
    KV_FACE* face = kv_cap_face(outer, &so, &st);
    if (!face || so != 0 || st != 0) {
        drop_crv_offset(&face);
        return nullptr;
    }
    // The frame kv_cap_face builds in, so that the hole's p-curves are in
    // the face's parameters.
    double n[3], N[3], P[3], U[3], V[3];
    KV_CURVE* hole = nullptr;
    if (kv_crv_plane_normal(outer, n) == 1 && kv_crv_end_pt(outer, 0, P) == 0) {
        kv_v_neg(n, N, 3);
        if (kv_plane_frame(N, U, V) == 0) hole = kv_crv_copy(inner, nullptr);
    }
    KV_BOUNDARY* bnd = nullptr;
    if (hole) {
        if (kv_crv_area_sign(hole, N) > 0) kv_crv_reverse(hole);
        bnd = kv_bnd_from_planar_crv(&hole, P, N, U, V);
        drop_crv_offset(&hole);
    }
    if (!bnd || !face->ob) {
        drop_crv_offset(&bnd);
        drop_crv_offset(&face);
        return nullptr;
    }
    bnd->btype = 1;
    bnd->owner = face;
    bnd->next = face->ob;
    bnd->prev = face->ob->prev;
    face->ob->prev->next = bnd;
    face->ob->prev = bnd;
    int status = 0;
    kv_face_split_monotone(face, &status);
    if (status != 0) {
        drop_crv_offset(&face);
        return nullptr;
    }
    kv_update_box(face);
    return face;
}

// The loop along the open curve, across to the offset's end, back along
// the offset and across to the start, capped.
KV_FACE* strip_face(KV_CURVE* crv, KV_CURVE* off)
{
    double a0[3], a1[3], b0[3], b1[3];
    if (kv_crv_end_pt(crv, 0, a0) != 0 || kv_crv_end_pt(crv, 1, a1) != 0 ||
        kv_crv_end_pt(off, 0, b0) != 0 || kv_crv_end_pt(off, 1, b1) != 0)
        return nullptr;
    KV_CURVE* loop = kv_crv_copy(crv, nullptr);
    KV_CURVE* back = kv_crv_copy(off, nullptr);
    KV_SPLINE* l1 = kv_bs_line(a1, b1, 3);
    KV_SPLINE* l2 = kv_bs_line(b0, a0, 3);
    KV_FACE* face = nullptr;
    if (loop && back && l1 && l2) {
        kv_crv_reverse(back);
        loop->form = 0;
        kv_crv_add_bs(loop, l1);
        l1 = nullptr;
        KV_SPLINE* ring = back->bs0;
        back->bs0 = back->bs = nullptr;
        back->nbs = 0;
        kv_crv_add_bs(loop, ring);
        kv_crv_add_bs(loop, l2);
        l2 = nullptr;
        int so = 0, st = 0;
        face = kv_cap_face(loop, &so, &st);
        if (face && (so != 0 || st != 0)) drop_crv_offset(&face);
    }
    drop_crv_offset(&l1);
    drop_crv_offset(&l2);
    drop_crv_offset(&back);
    drop_crv_offset(&loop);
    return face;
}

KV_OB* face_between(KV_CURVE** crv, KV_CURVE** off)
{
    KV_FACE* face = nullptr;
    if ((*crv)->dim == 3 && (*off)->dim == 3) {
        const bool closed = kv_crv_is_closed(*crv) && kv_crv_is_closed(*off);
        if (!closed)
            face = strip_face(*crv, *off);
        else if (box_diag(*crv) >= box_diag(*off))
            face = ring_face(*crv, *off);
        else
            face = ring_face(*off, *crv);
    }
    drop_crv_offset(off);
    return face;
}

}  // namespace
