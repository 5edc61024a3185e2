// kv_face_crvs.cpp: faces from boundary curves and the tests that chain
// them.
#include "kv/construct/face/kv_face_crvs.h"

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_raise.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_improve.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/face/kv_face_offset.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/kv_frame.h"
#include "kv/construct/surface/kv_srf_ary.h"
#include "kv/construct/surface/kv_rail_fit.h"
#include "kv/construct/surface/kv_srf_join.h"
#include "kv/construct/surface/kv_srf_kn.h"
#include "kv/construct/surface/kv_srf_raise.h"
#include "kv/construct/surface/kv_srf_ruled.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "kv/object/topology/kv_access.h"

namespace {

double dist2_fcrv(const double* a, const double* b)
{
    double s = 0;
    for (int k = 0; k < 3; ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
    return s;
}

// Start, middle and end (from the left) with unit tangents; false when an
// evaluation fails.
bool samples_fcrv(KV_OB* c, double P[3][4], double T[3][4])
{
    double d[2];
    if (!c || kv_domain(c, d) < 0) return false;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) P[i][k] = T[i][k] = 0.0;
    return kv_eval1_tan(d[0], c, P[0], T[0]) >= 0 && kv_eval1_tan(0.5 * (d[0] + d[1]), c, P[1], T[1]) >= 0 &&
           kv_eval1_tan_left(d[1], c, P[2], T[2]) >= 0;
}

// Sum over a's points of the tangent products with b's nearest points.
double sum_fcrv(double Pa[3][4], double Ta[3][4], double Pb[3][4], double Tb[3][4])
{
    static const int order[3] = {2, 0, 1};  // the end first, then the earlier
    double s = 0;
    for (int i = 0; i < 3; ++i) {
        int best = order[0];
        double dbest = dist2_fcrv(Pa[i], Pb[best]);
        for (int j = 1; j < 3; ++j) {
            const double dj = dist2_fcrv(Pa[i], Pb[order[j]]);
            if (dj < dbest) {
                dbest = dj;
                best = order[j];
            }
        }
        for (int k = 0; k < 3; ++k) s += Ta[i][k] * Tb[best][k];
    }
    return s;
}

// One boundary as a spline of its own: a copy of a spline, a curve merged;
// null for anything else.
KV_SPLINE* as_bs_fcrv(KV_OB* c)
{
    switch (kv_type(c)) {
    case KV_SPLINE_ID:
        return kv_bs_copy(static_cast<KV_SPLINE*>(c), nullptr, nullptr);
    case KV_CURVE_ID:
        return kv_crv_to_bs(static_cast<KV_CURVE*>(c));
    default:
        return nullptr;
    }
}

template <class T> void drop_fcrv(T** ob)
{
    if (*ob) kv_delete(reinterpret_cast<KV_OB**>(ob));
}

// One boundary prepared for the surface between two: a spline of its own,
// or a trimmed edge's parameter curve (a copy) with its face's surface (not
// owned).
struct RailSide {
    KV_SPLINE* bs = nullptr;
    KV_CURVE* pc = nullptr;
    KV_SURFACE* srf = nullptr;
    void drop()
    {
        drop_fcrv(&bs);
        drop_fcrv(&pc);
    }
};

bool side_fcrv(KV_OB* c, RailSide* side)
{
    if (kv_type(c) != KV_TEDGE_ID) return (side->bs = as_bs_fcrv(c)) != nullptr;
    KV_TEDGE* te = static_cast<KV_TEDGE*>(c);
    KV_FACE* face = kv_te_face(te);
    if (!te->pedge || !face || kv_type(face->srf) != KV_SURFACE_ID) return false;
    side->srf = static_cast<KV_SURFACE*>(face->srf);
    side->pc = kv_crv_copy(te->pedge, nullptr);
    return side->pc != nullptr;
}

KV_SURFACE* ruled_fcrv(KV_SPLINE* p, KV_SPLINE* q, int revP, int keepQ)
{
    if (revP) kv_bs_reverse(p);
    if (!keepQ) kv_bs_reverse(q);
    // The ruling pairs control points one to one, so the pair must end
    // with one layout even where an insertion near an end was refused.
    if (kv_bs_domain01(p) == 0 && kv_bs_domain01(q) == 0 && kv_bs_compatible(p, q) == 0 &&
        p->m == q->m && p->n == q->n && (p->rat != 0) == (q->rat != 0))
        return kv_srf_ruled(p, q, 0.0, 1.0, 0);
    return nullptr;
}

// The rail fits' tolerances: the coarse one, the angle tolerance in radians.
void rail_tols_fcrv(double* tol, double* angle)
{
    *tol = 0;
    kv_get_tol_coarse(tol);
    *angle = kv_angle_tol * M_PI / 180.0;
}

void onto01_fcrv(KV_CURVE* c, bool rev)
{
    if (rev) kv_crv_reverse(c);
    kv_crv_reparam(c, 0.0, 1.0);
}

// Two trimmed edges: the blend leaving both faces across their edges.
KV_SURFACE* rail_pair_fcrv(RailSide& p, RailSide& q, int revP, int keepQ)
{
    double tol, angle;
    rail_tols_fcrv(&tol, &angle);
    onto01_fcrv(p.pc, revP != 0);
    onto01_fcrv(q.pc, keepQ == 0);
    KV_SURFACE* srf = kv_rail_fit(p.srf, q.srf, p.pc, q.pc, revP, keepQ, tol, angle);
    if (srf) kv_srf_reparam_u(srf, 0.0, 1.0);
    return srf;
}

// A spline (free) and a trimmed edge (rail), each reversed when asked; the
// fit runs from the free curve, so u is turned round when the edge comes
// first.
KV_SURFACE* rail_free_fcrv(RailSide& fr, RailSide& rail, int rev_free, int rev_rail,
                           bool rail_first)
{
    double tol, angle;
    rail_tols_fcrv(&tol, &angle);
    const double cos_limit =
        std::fmin(kv_cos_angle_tol, std::cos(std::fmin(std::fabs(angle), M_PI / 4)));
    KV_CURVE* K = kv_crv_from_bs(fr.bs);
    if (!K) return nullptr;
    fr.bs = nullptr;  // the curve holds it now
    onto01_fcrv(K, rev_free != 0);
    onto01_fcrv(rail.pc, rev_rail != 0);
    KV_SURFACE* srf = kv_rail_fit_free(K, rail.srf, rail.pc, rev_rail, tol, cos_limit);
    drop_fcrv(&K);
    if (!srf) return nullptr;
    if (rail_first) kv_srf_reverse_u(srf);
    kv_srf_reparam_u(srf, 0.0, 1.0);
    return srf;
}

// With a trimmed edge among the boundaries the blend must keep the rail
// fits' cross tangents away from the corners: S1 at least bicubic and, when
// neither side surface has more than one span in a direction, three knots
// inside it.  False when a raise fails (S1 then null).
bool refine_for_edges_fcrv(KV_SURFACE** S1, const KV_SURFACE* S2)
{
    for (int dir = 0; dir < 2; ++dir) {
        while ((dir == 0 ? (*S1)->mu : (*S1)->mv) < 3) {
            KV_SURFACE* up = dir == 0 ? kv_srf_raise_degree_u(*S1) : kv_srf_raise_degree_v(*S1);
            drop_fcrv(S1);
            if (!up) return false;
            *S1 = up;
        }
        // Both side surfaces run over [0, 1] either way.
        if ((dir == 0 ? (*S1)->nu : (*S1)->nv) != 1 || (dir == 0 ? S2->nu : S2->nv) != 1) continue;
        for (double t : {0.25, 0.5, 0.75})
            if (kv_srf_insert_knot(t, 1, *S1, dir, kv_tol_rel) == KV_SRF_INSERT_NO_MEMORY) {
                drop_fcrv(S1);
                return false;
            }
    }
    return true;
}

// A face with the rest of its ring (the pieces an offset left together).
void drop_ring_fcrv(KV_FACE* f)
{
    std::vector<KV_FACE*> ring;
    for (KV_FACE* g = f; g && ring.size() < static_cast<size_t>(KV_MAX_STREAM_COUNT); g = g->next) {
        ring.push_back(g);
        if (g->next == f) break;
    }
    for (KV_FACE* g : ring) drop_fcrv(&g);
}

// The squared fine tolerance the boundaries must meet within.
double tol2_fcrv()
{
    double tol = 0;
    kv_get_tol_fine(&tol);
    return tol * tol;
}

// A's start S (at the side end) and end E; false when an evaluation fails.
bool ends_fcrv(KV_OB* A, int side, double* S, double* E)
{
    double d[2];
    for (int k = 0; k < 4; ++k) S[k] = E[k] = 0.0;
    if (kv_domain(A, d) < 0) return false;
    if (side == 0) return kv_eval1_0(d[0], A, S) >= 0 && kv_eval1_0_left(d[1], A, E) >= 0;
    return kv_eval1_0_left(d[1], A, S) >= 0 && kv_eval1_0(d[0], A, E) >= 0;
}

// The builders' last step: the surface (reparametrised by its net lengths)
// when tangent-continuous across its breaks, else its shell.  0, or -2 when
// the shell cannot be made (the surface deleted).
int srf_or_shell_fcrv(KV_SURFACE* srf, KV_OB** result)
{
    kv_srf_param_by_length(srf);
    KV_OB* ob = srf;
    if (kv_is_g1(ob) != 1) {
        KV_SHELL* shell = kv_shell_from_srf(&ob);
        if (!shell) {
            drop_fcrv(&ob);
            return -2;
        }
        ob = shell;
    }
    *result = ob;
    return 0;
}

}  // namespace

int kv_crv_end_meet(double* P, KV_OB* crv, double tol2)
{
    double d[2], S[4] = {0, 0, 0, 0}, E[4] = {0, 0, 0, 0};
    if (!P || !crv || kv_domain(crv, d) < 0 || kv_eval1_0(d[0], crv, S) < 0 ||
        kv_eval1_0_left(d[1], crv, E) < 0)
        return -1;
    if (dist2_fcrv(P, S) <= tol2) {
        for (int k = 0; k < 3; ++k) P[k] = E[k];
        return 0;
    }
    if (dist2_fcrv(P, E) <= tol2) {
        for (int k = 0; k < 3; ++k) P[k] = S[k];
        return 1;
    }
    return -1;
}

int kv_crvs_same_dir(KV_OB* A, KV_OB* B)
{
    double Pa[3][4], Ta[3][4], Pb[3][4], Tb[3][4];
    if (!samples_fcrv(A, Pa, Ta) || !samples_fcrv(B, Pb, Tb)) return -1;
    const double sa = sum_fcrv(Pa, Ta, Pb, Tb), sb = sum_fcrv(Pb, Tb, Pa, Ta);
    const double s = std::fabs(sa) >= std::fabs(sb) ? sa : sb;
    if (std::fabs(s) < 3 * kv_sin_angle_tol) return 2;
    return s < 0 ? 0 : 1;
}

KV_SURFACE* kv_srf_between_crvs(KV_OB* P, KV_OB* Q, int revP, int keepQ)
{
    RailSide p, q;
    KV_SURFACE* srf = nullptr;
    if (side_fcrv(P, &p) && side_fcrv(Q, &q)) {
        if (p.bs && q.bs)
            srf = ruled_fcrv(p.bs, q.bs, revP, keepQ);
        else if (p.pc && q.pc)
            srf = rail_pair_fcrv(p, q, revP, keepQ);
        else if (p.pc)
            srf = rail_free_fcrv(q, p, !keepQ, revP, true);
        else
            srf = rail_free_fcrv(p, q, revP, !keepQ, false);
    }
    p.drop();
    q.drop();
    return srf;
}

int kv_srf_coons_blend(KV_SURFACE* S, KV_SURFACE* T)
{
    if (!S || !T || S->dim != T->dim || S->mu != T->mu || S->mv != T->mv || S->nu != T->nu ||
        S->nv != T->nv || (S->ratu || S->ratv) != (T->ratu || T->ratv))
        return -1;
    const int m = S->nu + S->mu - 1, n = S->nv + S->mv - 1;
    const int len = S->dim + (S->ratu || S->ratv ? 1 : 0);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= m; ++i) {
            KV_SNODE* s = kv_srf_node_at(S, i, j);
            KV_SNODE* t = kv_srf_node_at(T, i, j);
            if (!s || !t || !s->Pw || !t->Pw) continue;
            if (j == 0 || j == n || ((j == 1 || j == n - 1) && 1 < i && i < m - 1)) continue;
            if (i == 0 || i == m || ((i == 1 || i == m - 1) && 1 < j && j < n - 1)) {
                for (int k = 0; k < len; ++k) s->Pw[k] = t->Pw[k];
                continue;
            }
            for (int k = 0; k < len; ++k) s->Pw[k] = 0.5 * (s->Pw[k] + t->Pw[k]);
        }
    // The blend is no longer the ruled surface a type may have named.
    S->stype = 0;
    kv_srf_set_box(S);
    kv_srf_set_poles(S);
    kv_srf_set_forms(S);
    return 0;
}

int kv_face_from_2crvs(int side, KV_OB* A, KV_OB* B, KV_OB** result)
{
    if (!result) return -1;
    *result = nullptr;
    if (!A || !B) return -1;
    double S[4], E[4];
    if ((side != 0 && side != 1) || !ends_fcrv(A, side, S, E)) return -2;
    const double tol2 = tol2_fcrv();
    int e = kv_crv_end_meet(E, B, tol2);
    if (e < 0) {
        const int r = kv_crv_end_meet(S, B, tol2);
        if (r >= 0)
            e = 1 - r;
        else
            e = kv_crvs_same_dir(A, B) == 1 ? 1 - side : side;
    }
    KV_SURFACE* F = kv_srf_between_crvs(A, B, side, e);
    if (!F) return -2;
    const int rc = srf_or_shell_fcrv(F, result);
    if (rc != 0) return rc;
    return kv_frame_check(result);
}

int kv_face_from_4crvs(int side, KV_OB* A, KV_OB* B, KV_OB* C, KV_OB* D, KV_OB** result)
{
    if (!result) return -1;
    *result = nullptr;
    double S[4], E[4];
    if (!A || !B || !C || !D || (side != 0 && side != 1) || !ends_fcrv(A, side, S, E)) return -2;
    const double tol2 = tol2_fcrv();
    // Chain: each next curve is the first of the rest meeting E, which
    // kv_crv_end_meet moves to that curve's far end.
    KV_OB* rest[3] = {B, C, D};
    KV_OB* chain[3] = {};
    int code[3] = {};
    for (int k = 0; k < 3; ++k) {
        for (int r = k; r < 3 && !chain[k]; ++r) {
            const int c = kv_crv_end_meet(E, rest[r], tol2);
            if (c < 0) continue;
            chain[k] = rest[r];
            code[k] = c;
            for (int q = r; q > k; --q) rest[q] = rest[q - 1];
        }
        if (!chain[k]) return -2;
    }
    if (dist2_fcrv(E, S) > tol2) return -2;
    KV_SURFACE* S1 = kv_srf_between_crvs(A, chain[1], side, code[1]);
    KV_SURFACE* S2 = kv_srf_between_crvs(chain[2], chain[0], 1 - code[2], 1 - code[0]);
    if (S1) kv_srf_transpose(S1);
    bool edge = false;
    for (KV_OB* c : {A, chain[0], chain[1], chain[2]}) edge = edge || kv_type(c) == KV_TEDGE_ID;
    int which = 0;
    if (!S1 || !S2 || (edge && !refine_for_edges_fcrv(&S1, S2)) ||
        kv_srfs_make_compatible(&S1, &S2, &which) != 0 || kv_srf_coons_blend(S1, S2) != 0) {
        drop_fcrv(&S1);
        drop_fcrv(&S2);
        return -3;
    }
    drop_fcrv(&S2);
    return srf_or_shell_fcrv(S1, result);
}

int kv_offset_face(KV_OB* ob, double d, KV_OB** result)
{
    if (!result) return -1;
    *result = nullptr;
    if (!ob) return -2;
    if (d == 0.0) return -3;
    if (kv_is_g1(ob) != 1) return -4;
    // The offset leaves its face unchanged: a face is offset as it is, the
    // conversion's copy (and the records its surface would build again)
    // only made where check mode has the copy checked.
    KV_FACE* F = nullptr;
    KV_FACE* own = nullptr;
    if (kv_type(ob) == KV_FACE_ID && !kv_check_mode()) {
        F = static_cast<KV_FACE*>(ob);
    } else if (kv_convert_to_face(ob, &own) != 0 || !own) {
        drop_fcrv(&own);
        return -5;
    } else {
        F = own;
    }
    double tol = 0;
    kv_get_tol_coarse(&tol);
    int so = 0, st = 0;
    KV_FACE* G = kv_face_offset(F, F->flipnorm ? -d : d, tol, tol, &so, &st);
    drop_fcrv(&own);
    if (!G || so != 0 || st != 0) {
        drop_ring_fcrv(G);
        return -6;
    }
    if (kv_is_g1(G) != 1) {
        drop_ring_fcrv(G);
        return -7;
    }
    *result = G;
    return kv_frame_check(result);
}
