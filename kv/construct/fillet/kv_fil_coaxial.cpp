// kv_fil_coaxial.cpp: the cylinder-and-plane fillet as a torus band.
#include "kv/construct/fillet/kv_fil_coaxial.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "kv/topology/kv_face_query.h"

namespace {

constexpr double kHalfPiCoax = 1.5707963267948966192313216916398;

// A degree-1 one-span polynomial parallelogram: X = O + s U + t V over
// its domain [u0, u1] x [v0, v1] mapped onto s, t in [0, 1]; ga, gb the
// dual basis (ga . U = 1, ga . V = 0, ...), N the unit normal along U x V
// (the surface's own: its knots increase).
struct Plate {
    double O[3], U[3], V[3], N[3], ga[3], gb[3];
    double dom[4];
};

bool plate_of(KV_SURFACE* s, Plate* p)
{
    if (s->dim != 3 || s->mu != 1 || s->mv != 1 || s->nu != 1 || s->nv != 1 || s->ratu || s->ratv ||
        kv_srf_is_prc(s))
        return false;
    KV_SNODE* n0 = s->node0;
    if (!n0 || !n0->unext || !n0->vnext || !n0->unext->vnext) return false;
    double P10[3], P01[3], P11[3];
    if (!kv_srf_ctl_pt(s, n0, p->O) || !kv_srf_ctl_pt(s, n0->unext, P10) ||
        !kv_srf_ctl_pt(s, n0->vnext, P01) || !kv_srf_ctl_pt(s, n0->unext->vnext, P11))
        return false;
    kv_v_diff(P10, p->O, p->U, 3);
    kv_v_diff(P01, p->O, p->V, 3);
    double W[3];
    for (int k = 0; k < 3; ++k) W[k] = P11[k] - P10[k] - P01[k] + p->O[k];
    if (kv_v_len(W, 3) > kv_tol_dist) return false;
    kv_v_cross(p->U, p->V, p->N);
    if (!(kv_v_len(p->N, 3) > kv_tol_dist * (kv_v_len(p->U, 3) + kv_v_len(p->V, 3))) ||
        !kv_v_unit(p->N, 3))
        return false;
    const double uu = kv_v_dot(p->U, p->U, 3), vv = kv_v_dot(p->V, p->V, 3),
                 uv = kv_v_dot(p->U, p->V, 3);
    const double det = uu * vv - uv * uv;
    for (int k = 0; k < 3; ++k) {
        p->ga[k] = (vv * p->U[k] - uv * p->V[k]) / det;
        p->gb[k] = (uu * p->V[k] - uv * p->U[k]) / det;
    }
    return kv_domain(s, p->dom) == 0 && p->dom[2] > p->dom[0] && p->dom[3] > p->dom[1];
}

// The plate's parameters of a point of its plane.
void plate_uv(const Plate& p, const double* X, double* uv)
{
    double d[3];
    kv_v_diff(X, p.O, d, 3);
    uv[0] = p.dom[0] + kv_v_dot(p.ga, d, 3) * (p.dom[2] - p.dom[0]);
    uv[1] = p.dom[1] + kv_v_dot(p.gb, d, 3) * (p.dom[3] - p.dom[1]);
}

// The signed distance of the offset off from srf along srf's unit normal,
// read at the middle of the domain.
bool offset_of(KV_SURFACE* srf, KV_SURFACE* off, double* d)
{
    double dom[4], P[3], Q[3], N[3];
    if (!srf || !off || kv_domain(srf, dom) != 0) return false;
    const double u = 0.5 * (dom[0] + dom[2]), v = 0.5 * (dom[1] + dom[3]);
    if (kv_eval2_0(u, v, srf, P) < 0 || kv_eval2_0(u, v, off, Q) < 0 ||
        kv_srf_normal(u, v, srf, 0, N) < 0)
        return false;
    double D[3];
    kv_v_diff(Q, P, D, 3);
    *d = kv_v_dot(D, N, 3);
    kv_v_sub_scaled(D, *d, N, D, 3);
    return kv_v_len(D, 3) <= kv_tol_dist;
}

// A node's Euclidean point and weight, and the point written back in the
// spline's own storage.
void node_get(const KV_SPLINE* bs, const KV_NODE* nd, double* X, double* w)
{
    *w = bs->rat ? nd->Pw[bs->dim] : 1.0;
    const double f = bs->rat == -1 ? 1.0 / *w : 1.0;
    for (int k = 0; k < bs->dim; ++k) X[k] = nd->Pw[k] * f;
}

void node_put(const KV_SPLINE* bs, KV_NODE* nd, const double* X, double w)
{
    const double f = bs->rat == -1 ? w : 1.0;
    for (int k = 0; k < bs->dim; ++k) nd->Pw[k] = X[k] * f;
    if (bs->rat) nd->Pw[bs->dim] = w;
}

// The circle's point X carried to the circle of radius k R about the axis
// at height dz from the circle's centre c0 (the same parameter).
void carry(const double* X, const double* c0, const double* axis, double k, double dz, double* Y)
{
    for (int i = 0; i < 3; ++i) Y[i] = c0[i] + k * (X[i] - c0[i]) + dz * axis[i];
}

// A copy of the circle carried as above; null when the heap fails.
KV_SPLINE* carried(KV_SPLINE* circle, const double* c0, const double* axis, double k, double dz)
{
    KV_SPLINE* bs = kv_bs_copy(circle, nullptr, nullptr);
    if (!bs) return nullptr;
    for (KV_NODE* nd = bs->node0; nd; nd = nd->next) {
        if (!nd->Pw) continue;
        double X[3], Y[3], w;
        node_get(bs, nd, X, &w);
        carry(X, c0, axis, k, dz, Y);
        node_put(bs, nd, Y, w);
    }
    kv_bs_set_box(bs);
    bs->node = bs->node0;
    return bs;
}

// The plate's parameter curve of a curve lying in its plane: the control
// points mapped (an affine map keeps the weights), the same knots.
KV_SPLINE* plate_pcrv(const Plate& p, KV_SPLINE* c)
{
    KV_SPLINE* pc = kv_bs_same_knots(c, 2, nullptr, nullptr, c->ctype, c->rat, c->form, 0.0);
    if (!pc) return nullptr;
    KV_NODE* a = c->node0;
    for (KV_NODE* b = pc->node0; a && b; a = a->next, b = b->next) {
        if (!a->Pw || !b->Pw) continue;
        double X[3], uv[2], w;
        node_get(c, a, X, &w);
        plate_uv(p, X, uv);
        node_put(pc, b, uv, w);
    }
    kv_bs_set_box(pc);
    pc->node = pc->node0;
    return pc;
}

// The ruling parameter of the cylinder's circle at height h along the axis
// from the record's start: the ruling direction is of degree 1, so the
// parameter runs linearly between its control points.  False when h lies
// outside the rulings (within tol of their ends counts as outside).
bool ruling_param(KV_SURFACE* s, const KV_CYL_PROP* c, double h, double tol, double* t)
{
    const bool along_u = c->pdir == 1;
    if (!(h > tol && h < c->length - tol)) return false;
    KV_SNODE* nd = s->node0;
    double h0 = 0, t0 = 0;
    for (int i = 0; nd; ++i, nd = along_u ? nd->unext : nd->vnext) {
        double X[3], d[3];
        if (!kv_srf_ctl_pt(s, nd, X)) return false;
        kv_v_diff(X, c->start, d, 3);
        const double hi = kv_v_dot(d, c->axis, 3), ti = along_u ? *nd->u : *nd->v;
        if (i > 0 && h <= hi) {
            if (!(hi > h0)) return false;
            *t = t0 + (h - h0) / (hi - h0) * (ti - t0);
            return true;
        }
        h0 = hi;
        t0 = ti;
    }
    return false;
}

// Whether the parameter curve pc keeps clear of its face's boundary save
// at its ends, the face's boundary being its domain's sides.
bool clear_of_sides(KV_SPLINE* pc, KV_SURFACE* srf)
{
    double dom[4];
    if (!pc || !srf || pc->dim != 2 || kv_domain(srf, dom) != 0) return false;
    const double m[2] = {1e-9 * (dom[2] - dom[0]), 1e-9 * (dom[3] - dom[1])};
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (KV_NODE* nd = pc->node0; nd; nd = nd->next) {
        if (!nd->Pw) continue;
        double X[2], w;
        node_get(pc, nd, X, &w);
        if (!(w > 0)) return false;
        for (int k = 0; k < 2; ++k) {
            lo[k] = std::fmin(lo[k], X[k]);
            hi[k] = std::fmax(hi[k], X[k]);
        }
    }
    bool inside[2];
    for (int k = 0; k < 2; ++k) inside[k] = lo[k] > dom[k] + m[k] && hi[k] < dom[k + 2] - m[k];
    if (inside[0] && inside[1]) return true;
    // A line across the domain: its ends on opposite sides.
    if (pc->m != 1 || pc->n != 1) return false;
    double d[2], A[2], B[2];
    if (kv_domain(pc, d) != 0 || kv_eval1_0(d[0], pc, A) < 0 || kv_eval1_0(d[1], pc, B) < 0) return false;
    for (int k = 0; k < 2; ++k) {
        if (!inside[1 - k]) continue;
        const bool a_lo = std::fabs(A[k] - dom[k]) <= m[k], a_hi = std::fabs(A[k] - dom[k + 2]) <= m[k];
        const bool b_lo = std::fabs(B[k] - dom[k]) <= m[k], b_hi = std::fabs(B[k] - dom[k + 2]) <= m[k];
        if ((a_lo && b_hi) || (a_hi && b_lo)) return true;
    }
    return false;
}

void free_all(KV_SPLINE** bs, int n)
{
    for (int i = 0; i < n; ++i)
        if (bs[i]) kv_bs_free(&bs[i]);
}

}  // namespace

int kv_fil_coaxial_piece(KV_FIL_DATA* data, int orientation, int* error)
{
    if (!data || data->pieces || !data->srfA || !data->srfB) return 0;
    // Which side is the cylinder.
    int cyl_side = -1;
    if (kv_srf_form(data->srfA) == KV_SRF_CYLINDER)
        cyl_side = 0;
    else if (kv_srf_form(data->srfB) == KV_SRF_CYLINDER)
        cyl_side = 1;
    if (cyl_side < 0) return 0;
    KV_SURFACE* cs = cyl_side == 0 ? data->srfA : data->srfB;
    KV_SURFACE* ps = cyl_side == 0 ? data->srfB : data->srfA;
    Plate pl;
    if (!plate_of(ps, &pl)) return 0;
    int st = 0;
    const auto* cyl = static_cast<const KV_CYL_PROP*>(kv_srf_form_rec(cs, &st));
    if (!cyl || (cyl->pdir != 1 && cyl->pdir != 2)) return 0;
    double dc = 0, dp = 0;
    if (!offset_of(cs, cyl_side == 0 ? data->offA : data->offB, &dc) ||
        !offset_of(ps, cyl_side == 0 ? data->offB : data->offA, &dp))
        return 0;
    const double r = std::fabs(dc);
    if (!(r > kv_tol_dist) || std::fabs(std::fabs(dp) - r) > kv_tol_dist) return 0;
    // The plane square to the axis.
    double x[3];
    kv_v_cross(pl.N, cyl->axis, x);
    const double na = kv_v_dot(pl.N, cyl->axis, 3);
    if (kv_v_len(x, 3) > kv_sqrt_eps) return 0;
    // Heights along the axis: the plane's and the ball centre's (the
    // offset plane's); the centre's radius about the axis.
    double d0[3];
    kv_v_diff(pl.O, cyl->start, d0, 3);
    const double hp = kv_v_dot(pl.N, d0, 3) / na, hc = (kv_v_dot(pl.N, d0, 3) + dp) / na;
    const double R = cyl->radius, Rc = R + cyl->orient * dc;
    if (!(Rc > kv_tol_dist) || !(R > kv_tol_dist)) return 0;
    double t = 0;
    if (!ruling_param(cs, cyl, hc, kv_tol_dist, &t)) return 0;

    // Contact on the cylinder: its circle at the centre's height.
    KV_SPLINE* parts[6] = {};  // spine, contact and p-curve on the cylinder, on the plane, the arc
    KV_SPLINE*& spine = parts[0];
    KV_SPLINE*& cc = parts[1];
    KV_SPLINE*& pcc = parts[2];
    KV_SPLINE*& cp = parts[3];
    KV_SPLINE*& pcp = parts[4];
    KV_SPLINE*& arc = parts[5];
    KV_SURFACE* srf = nullptr;
    cc = cyl->pdir == 1 ? kv_srf_iso_bs_u(t, cs, nullptr) : kv_srf_iso_bs_v(t, cs, nullptr);
    bool ok = cc != nullptr;
    double c0[3], dom[2] = {0, 0};
    kv_v_add_scaled(cyl->start, hc, cyl->axis, c0, 3);
    if (ok) ok = kv_domain(cc, dom) == 0;
    const double k = Rc / R, dz = hp - hc;
    if (ok) spine = carried(cc, c0, cyl->axis, k, 0.0);
    if (spine) cp = carried(cc, c0, cyl->axis, k, dz);
    if (cp) pcp = plate_pcrv(pl, cp);
    if (pcp) {
        const double a0[2] = {cyl->pdir == 1 ? t : dom[0], cyl->pdir == 1 ? dom[0] : t};
        const double a1[2] = {cyl->pdir == 1 ? t : dom[1], cyl->pdir == 1 ? dom[1] : t};
        pcc = kv_bs_line_t(dom[0], dom[1], a0, a1, 2);
    }
    // The quarter circle from the cylinder's contact over the corner to
    // the plane's, in the meridian plane (radius, height) from c0; its
    // knots give the surface's v.
    const double L = r * kHalfPiCoax, w = std::sqrt(0.5);
    const double mer[3][2] = {{R, 0.0}, {R, dz}, {Rc, dz}};
    if (pcc) {
        const double A[3] = {R, 0, 0}, S[3] = {R, dz, 0}, B[3] = {Rc, dz, 0}, t0 = 0.0;
        arc = kv_bs_conic_arc(A, S, B, w, &t0, &L, 3, -1);
    }
    if (arc) srf = kv_bld_srf_kn_2bs(3, cc, arc);
    ok = srf != nullptr;
    if (ok) {
        // Row j of the net: the circle carried to the meridian point mer[j]
        // (rows of contact A first, unless orientation puts B there).
        srf->ratu = srf->ratv = 1;
        KV_SNODE* col = srf->node0;
        for (KV_NODE* nd = cc->node0; ok && nd && col; nd = nd->next, col = col->unext) {
            if (!nd->Pw) continue;
            double X[3], wi;
            node_get(cc, nd, X, &wi);
            KV_SNODE* row = col;
            for (int j = 0; j < 3; ++j, row = row->vnext) {
                if (!row || !row->Pw) {
                    ok = false;
                    break;
                }
                // j counted from contact A, then from the cylinder's side.
                const int fromA = orientation ? j : 2 - j;
                const int jj = cyl_side == 0 ? fromA : 2 - fromA;
                double Y[3];
                carry(X, c0, cyl->axis, mer[jj][0] / R, mer[jj][1], Y);
                for (int q = 0; q < 3; ++q) row->Pw[q] = Y[q];
                row->Pw[3] = wi * (jj == 1 ? w : 1.0);
            }
        }
    }
    KV_FIL_PIECE* piece = nullptr;
    if (ok) {
        kv_srf_set_box(srf);
        kv_srf_set_forms(srf);
        kv_srf_set_poles(srf);
        srf->node = srf->node0;
        KV_SPLINE* sideA[2] = {cyl_side == 0 ? cc : cp, cyl_side == 0 ? pcc : pcp};
        KV_SPLINE* sideB[2] = {cyl_side == 0 ? cp : cc, cyl_side == 0 ? pcp : pcc};
        piece = kv_bld_fil_piece(nullptr, nullptr, 0, 0, 0, 0, 0, spine, sideA[0], sideB[0],
                                 sideA[1], sideB[1]);
    }
    if (!piece) {
        free_all(parts, 6);
        if (srf) kv_free_srf(&srf);
        *error = -1;
        return -1;
    }
    if (arc) kv_bs_free(&arc);
    piece->srf = srf;
    data->pieces = piece;
    return 1;
}

int kv_fil_coaxial_inside(KV_FACE* faceA, KV_FACE* faceB, const KV_FIL_DATA* data)
{
    const KV_FIL_PIECE* p = data ? data->pieces : nullptr;
    if (!p || p->next != p || !faceA || !faceB || faceA->srf != data->srfA || faceB->srf != data->srfB) return 0;
    if (!kv_face_has_natural_bnd(faceA) || !kv_face_has_natural_bnd(faceB)) return 0;
    return clear_of_sides(p->pcA, data->srfA) && clear_of_sides(p->pcB, data->srfB) ? 1 : 0;
}
