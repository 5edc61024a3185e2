// kv_eval_te.cpp: trimmed-edge evaluation from its accurate representation.
#include "kv/eval/surface/kv_eval_te.h"

#include <cmath>

#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/curve/kv_fn_deriv.h"
#include "kv/eval/curve/kv_span_poly.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/eval/locate/kv_x_pebs_pln.h"
#include "kv/eval/surface/kv_crv_srf_deriv.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/eval/surface/kv_srf_span_poly.h"
#include "kv/intersect/face/kv_te_meet.h"
#include "kv/intersect/ssi/kv_plane_newton.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_te_pedge.h"

namespace {

// Room for the work lists of one call: the 3-D curve to order 4, two
// composed lists and the p-curve list, each to order 3, and a local point.
constexpr int kEvalTeNodes = 24;

struct EVAL_TE_CTX {
    KV_TEDGE* te;
    double t;
    int n;
    KV_OB* E;
    KV_SURFACE* srf[2];  // own, twin
    KV_CURVE* pc[2];
    int twin_rev;
    KV_CPOINT* Elist;  // orders 0 .. w, or null before the first need
    double T[3];
    bool have_est;
    double est[2];
    KV_CPOINT* pool_n;
    double* pool_b;
};

int eval_te_crv(KV_OB* E, double t, int n, KV_CPOINT* list)
{
    if (!E) return -1;
    if (kv_type(E) == KV_SPLINE_ID)
        return kv_eval_crv(t, n, kv_bs_as_curve(static_cast<KV_SPLINE*>(E)), list);
    return kv_eval_crv(t, n, static_cast<KV_CURVE*>(E), list);
}

// The one spline of a curve object that its span forms can evaluate at t
// (inside the domain, so no periodic wrap); null when de Boor has to answer.
__attribute__((always_inline)) inline KV_SPLINE* eval_te_span_form(KV_OB* E, double t)
{
    if (!E) return nullptr;
    KV_SPLINE* bs = nullptr;
    if (E->rec == KV_SPLINE_ID) {
        bs = static_cast<KV_SPLINE*>(E);
    } else {
        KV_CURVE* crv = static_cast<KV_CURVE*>(E);
        if (crv->nbs != 1) return nullptr;
        bs = crv->bs0;
    }
    if (!bs || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t) return nullptr;
    if (!(*bs->node0->t <= t && t <= *bs->noden->t)) return nullptr;
    return bs;
}

// The point and two derivatives of a spline: the common calls' shifted
// forms (no division per call) or the span forms every other path reads.
template <bool Shifted>
__attribute__((always_inline)) inline int eval_te_bs_d2(KV_SPLINE* bs, double t, double* P,
                                                        double* D, double* D2)
{
    return Shifted ? kv_bs_eval_pt_d2_shifted(bs, t, P, D, D2) : kv_bs_eval_pt_d2(bs, t, P, D, D2);
}

// Orders 0 .. n (n <= 2) of a curve through its span forms into the list;
// false when they do not serve.
template <bool Shifted>
__attribute__((always_inline)) inline bool eval_te_crv_d2(KV_OB* E, double t, int n,
                                                          KV_CPOINT* list, int dim)
{
    KV_SPLINE* bs = eval_te_span_form(E, t);
    if (!bs || bs->dim != dim) return false;
    // Straight into the list when it holds all three orders.
    KV_CPOINT* l1 = n >= 1 ? list->next : nullptr;
    KV_CPOINT* l2 = n >= 2 && l1 ? l1->next : nullptr;
    if (l2) return eval_te_bs_d2<Shifted>(bs, t, list->P, l1->P, l2->P) == 0;
    double D[3][3];
    if (eval_te_bs_d2<Shifted>(bs, t, D[0], D[1], D[2]) != 0) return false;
    for (int k = 0; k <= n; ++k, list = list->next) {
        if (!list) return true;
        for (int i = 0; i < dim; ++i) list->P[i] = D[k][i];
    }
    return true;
}

// Kinds 2 and 3 to order 2: the p-curve and the surface through their span
// forms and the chain rule; false when either does not serve.
template <bool Shifted>
__attribute__((always_inline)) inline bool eval_te_pcrv_d2(KV_CURVE* pc, KV_SURFACE* srf, double s,
                                                           int n, KV_CPOINT* out, double* uv)
{
    double U[3][3], S[6][3];
    KV_SPLINE* bs = eval_te_span_form(pc, s);
    if (!bs || bs->dim != 2) return false;
    // A kept straight parameter line is summed in place.
    const KV_SPAN_SHIFTED* f = Shifted ? kv_bs_shifted_kept(bs, s) : nullptr;
    if (f && f->np == 2 && f->m == 1)
        kv_span_shifted_sum<2, 1>(f->coef, 2, 1, 0, s - f->a, U[0], U[1], U[2]);
    else if (eval_te_bs_d2<Shifted>(bs, s, U[0], U[1], U[2]) != 0)
        return false;
    if ((Shifted ? kv_srf_poly_eval_d2_recip(U[0][0], U[0][1], srf, S)
                 : kv_srf_poly_eval_d2(U[0][0], U[0][1], srf, S)) != 1)
        return false;
    const double u1 = U[1][0], v1 = U[1][1], u2 = U[2][0], v2 = U[2][1];
    // The chain rule, order by order, without a branch per coordinate.
    KV_CPOINT* o1 = n >= 1 ? out->next : nullptr;
    KV_CPOINT* o2 = n >= 2 && o1 ? o1->next : nullptr;
    for (int i = 0; i < 3; ++i) out->P[i] = S[0][i];
    if (o1)
        for (int i = 0; i < 3; ++i) o1->P[i] = u1 * S[1][i] + v1 * S[2][i];
    if (o2)
        for (int i = 0; i < 3; ++i)
            o2->P[i] = u2 * S[1][i] + v2 * S[2][i] + u1 * u1 * S[3][i] + 2 * u1 * v1 * S[4][i] +
                       v1 * v1 * S[5][i];
    uv[0] = U[0][0];
    uv[1] = U[0][1];
    return true;
}

KV_CPOINT* eval_te_list(EVAL_TE_CTX* c, int n, int stride)
{
    return kv_set_cpt_pool(&c->pool_n, &c->pool_b, n, stride);
}

// The 3-D curve with w derivatives and its unit tangent; false (err -1)
// when the first derivative vanishes or nothing can be evaluated.
bool eval_te_need3d(EVAL_TE_CTX* c, int* err)
{
    if (c->Elist) return true;
    const int w = c->n < 1 ? 1 : c->n + 1;
    KV_CPOINT* L = eval_te_list(c, w, 3);
    if (!c->E || eval_te_crv(c->E, c->t, w, L) < 0) {
        *err = -1;
        return false;
    }
    const double* d = L->next->P;
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(len > 0)) {
        *err = -1;
        return false;
    }
    for (int k = 0; k < 3; ++k) c->T[k] = d[k] / len;
    c->Elist = L;
    return true;
}

// Starting parameters on both p-curves for the 3-D parameter t.
void eval_te_estimates(EVAL_TE_CTX* c)
{
    if (c->have_est) return;
    c->est[0] = c->te->revedge ? -c->t : c->t;
    c->est[1] = c->twin_rev ? -c->t : c->t;
    kv_te_pedge_param(c->te, c->t, &c->est[0], c->te->twin ? &c->est[1] : nullptr);
    c->have_est = true;
}

// s on side k's p-curve whose surface point lies in the normal plane of the
// 3-D curve at t, and its (u, v).  The last iterate when the search fails.
double eval_te_match(EVAL_TE_CTX* c, int k, double* uv)
{
    eval_te_estimates(c);
    double s = c->est[k], w[2] = {0, 0}, pt[3];
    kv_pcrv_x_plane(c->srf[k], c->pc[k], &s, c->Elist->P, c->T, w, pt, kv_tol_dist);
    if (uv) uv[0] = w[0], uv[1] = w[1];
    return s;
}

void eval_te_copy(KV_CPOINT* from, KV_CPOINT* to, int n)
{
    for (int k = 0; k <= n && from && to; ++k, from = from->next, to = to->next)
        for (int i = 0; i < 3; ++i) to->P[i] = from->P[i];
}

// The p-curve point of side k at its 3-D parameter estimate, refined to the
// foot of P on that surface.
void eval_te_project_uv(EVAL_TE_CTX* c, int k, const double* P, double* uv)
{
    eval_te_estimates(c);
    double w[2] = {0, 0};
    KV_CPOINT* U = eval_te_list(c, 0, 2);
    if (eval_te_crv(c->pc[k], c->est[k], 0, U) >= 0) {
        w[0] = U->P[0];
        w[1] = U->P[1];
    }
    double foot[3];
    kv_srf_project_newton(c->srf[k], P, &w[0], &w[1], foot, -kv_tol_dist);
    uv[0] = w[0];
    uv[1] = w[1];
}

}  // namespace

int kv_te_srf_srf_refine(KV_SURFACE* own, KV_SURFACE* twin, double* uv_own, double* uv_twin,
                         const double* P, const double* D, double tol)
{
    if (!own || !twin || !own->node0 || !own->noden || !twin->node0 || !twin->noden) return 0;
    double box[2][4], pts[2][4][3];
    KV_SRFPT rec[2];
    KV_SURFACE* s[2] = {own, twin};
    double* uv[2] = {uv_own, uv_twin};
    KV_SRF_EVAL ev[2];
    for (int k = 0; k < 2; ++k) {
        box[k][0] = *s[k]->node0->u;
        box[k][1] = *s[k]->node0->v;
        box[k][2] = *s[k]->noden->u;
        box[k][3] = *s[k]->noden->v;
        rec[k] = KV_SRFPT{s[k], uv[k], pts[k][0], pts[k][1], pts[k][2], pts[k][3], nullptr, box[k]};
        ev[k] = KV_SRF_EVAL{rec[k].srf, rec[k].uv, rec[k].P, rec[k].Pu, rec[k].Pv, rec[k].N,
                            nullptr, static_cast<const double*>(rec[k].extra)};
    }
    double R[3];
    return kv_srf_srf_newton_pt(&ev[0], &ev[1], P, D, R, tol);
}

namespace {

// Every kind and request; kept out of line so the common calls below do not
// pay for its frame and work lists.
__attribute__((noinline)) int eval_te_general(double t, int n, KV_TEDGE* te, int kind, KV_CPOINT* out,
                                              double* uv_own, double* uv_twin, double* t_own,
                                              double* t_twin, int* status, int* err)
{
    KV_CPOINT pool_nodes[kEvalTeNodes];
    double pool_block[kEvalTeNodes * 3];
    EVAL_TE_CTX c{};
    c.te = te;
    c.t = t;
    c.pool_n = pool_nodes;
    c.pool_b = pool_block;
    if (!out) {
        out = eval_te_list(&c, 0, 3);
        n = 0;
    }
    if (n < 0) n = 0;
    c.n = n;
    c.E = kv_te_edge(te);
    KV_FACE* fo = kv_te_face(te);
    KV_FACE* ft = te->twin ? kv_te_face(te->twin) : nullptr;
    c.srf[0] = fo ? fo->srf : nullptr;
    c.srf[1] = ft ? ft->srf : nullptr;
    c.pc[0] = te->pedge;
    c.pc[1] = te->twin ? te->twin->pedge : nullptr;
    c.twin_rev = te->twin ? te->twin->revedge : 0;
    if (kind == 0) kind = -kv_te_tol_class(te);
    const int ak = kind < 0 ? -kind : kind;
    if (ak != 1 && (n > 3 || ((kind == -2 || kind == -3) && n > 2))) {
        *status = 2;
        return 2;
    }
    double* uvs[2] = {uv_own, uv_twin};
    double* ts[2] = {t_own, t_twin};
    bool uv_done[2] = {false, false}, t_done[2] = {false, false};

    switch (ak) {
    case 1:
        if (n <= 2 && eval_te_crv_d2<false>(c.E, t, n, out, 3)) break;
        if (eval_te_crv(c.E, t, n, out) < 0) {
            *err = -1;
            return *status;
        }
        break;
    case 2:
    case 3: {
        const int k = ak - 2;
        if (!c.pc[k] || !c.srf[k]) {
            *err = -1;
            return *status;
        }
        double s = t, uv[2];
        if (kind > 0 && n <= 2 && eval_te_pcrv_d2<false>(c.pc[k], c.srf[k], s, n, out, uv)) {
            if (ts[k]) *ts[k] = s;
            if (uvs[k]) uvs[k][0] = uv[0], uvs[k][1] = uv[1];
            t_done[k] = uv_done[k] = true;
            break;
        }
        if (kind < 0) {
            if (!eval_te_need3d(&c, err)) return *status;
            s = eval_te_match(&c, k, nullptr);
        }
        KV_CPOINT* U = eval_te_list(&c, n, 2);
        if (eval_te_crv(c.pc[k], s, n, U) < 0) {
            *err = -1;
            return *status;
        }
        uv[0] = U->P[0];
        uv[1] = U->P[1];
        KV_SPT_GRID4 g;
        KV_SPOINT* grid = kv_init_spt_d4(&g);
        kv_eval_srf_spt(uv[0], uv[1], n, n, c.srf[k], grid);
        if (kind > 0) {
            kv_crv_on_srf_derivs(U, grid, out, n, 3);
        } else {
            KV_CPOINT* W = eval_te_list(&c, n, 3);
            kv_crv_on_srf_derivs(U, grid, W, n, 3);
            int rs = 0;
            kv_dlist_foot_reparam(W, c.Elist, out, n, 3, 1, &rs);
            if (rs) *status = 1;
        }
        if (ts[k]) *ts[k] = s;
        if (uvs[k]) uvs[k][0] = uv[0], uvs[k][1] = uv[1];
        t_done[k] = uv_done[k] = true;
        break;
    }
    case 4:
    case 5:
    case 6: {
        if (!eval_te_need3d(&c, err)) return *status;
        double uv[2][2] = {{0, 0}, {0, 0}};
        const int k0 = ak == 5 ? 1 : 0;
        const int k1 = ak == 4 ? 0 : 1;
        for (int k = k0; k <= k1; ++k) {
            if (!c.srf[k]) {
                *err = -1;
                return *status;
            }
            if (c.pc[k]) {
                const double s = eval_te_match(&c, k, uv[k]);
                if (ts[k]) *ts[k] = s;
                t_done[k] = true;
            } else {
                int e = 0;
                kv_srf_closest_pt(c.srf[k], c.Elist->P, uv[k], &e);
            }
        }
        int kproj = k0;
        if (ak == 6) {
            kv_te_srf_srf_refine(c.srf[0], c.srf[1], uv[0], uv[1], c.Elist->P, c.T, kv_tol_dist);
            for (int k = 0; k < 2; ++k) {
                if (uvs[k]) uvs[k][0] = uv[k][0], uvs[k][1] = uv[k][1];
                uv_done[k] = true;
            }
            int ss = 2;
            if (n <= 2) {
                KV_SPT_GRID4 ga, gb;
                KV_SPOINT* A = kv_init_spt_d4(&ga);
                KV_SPOINT* B = kv_init_spt_d4(&gb);
                kv_eval_srf_spt(uv[0][0], uv[0][1], n, n, c.srf[0], A);
                kv_eval_srf_spt(uv[1][0], uv[1][1], n, n, c.srf[1], B);
                eval_te_copy(c.Elist, out, n);
                kv_ssx_crv_derivs_te(A, B, out, c.Elist, n, &ss);
                if (ss == 0)
                    for (int i = 0; i < 3; ++i) out->P[i] = 0.5 * (A->P[i] + B->P[i]);
            }
            if (ss == 0) break;
            // The two-surface composition failed: the own surface serves.
            te->gcon = 1;
            kv_te_tol_class(te);
            te->gcon = 0;
            *status = 0;
            kproj = 0;
            if (!c.pc[0]) {
                int e = 0;
                kv_srf_closest_pt(c.srf[0], c.Elist->P, uv[0], &e);
            } else {
                eval_te_match(&c, 0, uv[0]);
            }
        }
        double foot[3];
        double w[2] = {uv[kproj][0], uv[kproj][1]};
        kv_srf_project_newton(c.srf[kproj], c.Elist->P, &w[0], &w[1], foot, -kv_tol_dist);
        if (ak != 6) {
            if (uvs[kproj]) uvs[kproj][0] = w[0], uvs[kproj][1] = w[1];
            uv_done[kproj] = true;
        }
        KV_SPT_GRID4 g;
        KV_SPOINT* grid = kv_init_spt_d4(&g);
        kv_eval_srf_spt(w[0], w[1], n + 1, n + 1, c.srf[kproj], grid);
        // The foot point itself, not the iteration's last tangent-plane foot.
        if (kv_proj_crv_derivs(c.Elist, grid, nullptr, out, nullptr, n) != 0) {
            eval_te_copy(c.Elist, out, n);
            for (int i = 0; i < 3; ++i) out->P[i] = grid->P[i];
        }
        break;
    }
    default:
        break;
    }

    // What was asked and not yet given.
    for (int k = 0; k < 2; ++k) {
        if (ts[k] && !t_done[k] && c.pc[k] && c.srf[k]) {
            if (!eval_te_need3d(&c, err)) return *status;
            *ts[k] = eval_te_match(&c, k, nullptr);
        }
        if (uvs[k] && !uv_done[k] && c.pc[k] && c.srf[k]) eval_te_project_uv(&c, k, out->P, uvs[k]);
    }
    return *status;
}

}  // namespace

namespace {

// Every call the span forms did not answer.
__attribute__((noinline)) int eval_te_entry(double t, int n, KV_TEDGE* te, int kind, KV_CPOINT* out,
                                            double* uv_own, double* uv_twin, double* t_own, double* t_twin,
                                            int* status, int* err)
{
    int st_local = 0, err_local = 0;
    if (!status) status = &st_local;
    if (!err) err = &err_local;
    *status = 0;
    *err = 0;
    if (kind < -6 || kind > 6 || !te) {
        *status = 3;
        return 3;
    }
    return eval_te_general(t, n, te, kind, out, uv_own, uv_twin, t_own, t_twin, status, err);
}

}  // namespace

namespace {

// The common calls (a kind's own curve to order 2, nothing else asked)
// through the span forms, every other one by the general path.
__attribute__((noinline)) int eval_te_common(double t, int n, KV_TEDGE* te, int kind,
                                             KV_CPOINT* out, double* uv_own, double* uv_twin,
                                             double* t_own, double* t_twin, int* status, int* err)
{
    if (te && out && n >= 0 && n <= 2 && !uv_twin && !t_twin && !uv_own && !t_own) {
        bool done = false;
        if (kind == 1) {
            KV_OB* E = te->edge ? te->edge : te->twin ? te->twin->edge : nullptr;
            done = eval_te_crv_d2<true>(E, t, n, out, 3);
        } else if (kind == 2 || kind == 3) {
            KV_TEDGE* side = kind == 2 ? te : te->twin;
            KV_FACE* f = side && side->owner ? side->owner->owner : nullptr;
            double uv[2];
            done = f && f->srf && side->pedge &&
                   eval_te_pcrv_d2<true>(side->pedge, f->srf, t, n, out, uv);
        }
        if (done) {
            if (status) *status = 0;
            if (err) *err = 0;
            return 0;
        }
    }
    return eval_te_entry(t, n, te, kind, out, uv_own, uv_twin, t_own, t_twin, status, err);
}

}  // namespace

int kv_eval_te(double t, int n, KV_TEDGE* te, int kind, KV_CPOINT* out, double* uv_own,
               double* uv_twin, double* t_own, double* t_twin, int* status, int* err)
{
    // The 3-D curve to second order into a full list, in a span whose form
    // is kept, is answered here without a call; everything else goes on
    // (a jump: this frame holds nothing).
    if (kind == 1 && n == 2 && te && out && !uv_twin && !t_twin && !uv_own && !t_own) {
        KV_CPOINT* l1 = out->next;
        KV_CPOINT* l2 = l1 ? l1->next : nullptr;
        KV_OB* E = te->edge ? te->edge : te->twin ? te->twin->edge : nullptr;
        KV_SPLINE* bs = !l2 || !E                             ? nullptr
                        : E->rec == KV_SPLINE_ID              ? static_cast<KV_SPLINE*>(E)
                        : static_cast<KV_CURVE*>(E)->nbs == 1 ? static_cast<KV_CURVE*>(E)->bs0
                                                              : nullptr;
        // Spatial polynomial cubics summed in place; the rest below.  The
        // kept form's record matches the spline, so its end nodes are there
        // and the form's bounds hold the domain test.
        const KV_SPAN_SHIFTED* f = bs ? kv_bs_shifted_kept<true>(bs, t) : nullptr;
        if (f && f->np == 3 && f->m == 3 && f->rat == 0) {
            kv_span_shifted_sum<3, 3>(f->coef, 3, 3, 0, t - f->a, out->P, l1->P, l2->P);
            if (status) *status = 0;
            if (err) *err = 0;
            return 0;
        }
    }
    return eval_te_common(t, n, te, kind, out, uv_own, uv_twin, t_own, t_twin, status, err);
}
