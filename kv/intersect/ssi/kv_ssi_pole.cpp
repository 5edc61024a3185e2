// kv_ssi_pole.cpp: trace points at poles and the spans around a point.
#include "kv/intersect/ssi/kv_ssi_pole.h"

#include <cmath>

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/ssi/kv_srf_span_side.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/object/base/kv_vec.h"

namespace {

// The knot of a span's side.
double span_knot(const KV_SNODE* nd, int side)
{
    // A node carries the knots of its minimum corner, so the maximum sides are read from the next
    // nodes, which must exist.
    switch (side) {
    case 0: return *nd->v;
    case 1: return *nd->unext->u;
    case 2: return *nd->vnext->v;
    default: return *nd->u;
    }
}

// The span across `side` with the point's parameters there.
bool across_ssi_pole(KV_SURFACE* srf, KV_SNODE* nd, int side, const double* uv, KV_SNODE** out, double* uv2)
{
    int entry = -1;
    if (!kv_srf_span_across(srf, nd, side, out, &entry)) return false;
    uv2[0] = uv[0];
    uv2[1] = uv[1];
    // The coordinate across the side is taken from the neighbour's own knot, the other is kept. If
    // a span is left at u = 1 and the neighbour is entered by its side 3 with knot 0, (1, 0.3)
    // becomes (0, 0.3).
    uv2[side == 0 || side == 2 ? 1 : 0] = span_knot(*out, entry);
    return true;
}

bool sign_pair(int after, int before)
{
    // Equal signs or a zero on either side are refused; only a change between 1 and -1 counts.
    return (after == 1 && before == -1) || (after == -1 && before == 1);
}

// A new trace point of a branch: code, tangent and directions turned by C.
KV_SSI_TPT* branch_pt(const KV_XSS_SING_PT* b, bool C, const double* P, int32_t key)
{
    auto* t = static_cast<KV_SSI_TPT*>(kv_alloc_zero(1, sizeof(KV_SSI_TPT)));
    if (!t) return nullptr;
    // Linked to itself, the point is a ring of one.
    t->next = t->prev = t;
    t->V_id = key;
    t->type = C ? -2 : 2;
    kv_v_copy(P, t->P, 3);
    // Without C the tangent is reversed; set_side turns duv by the same rule, so space and
    // parameter directions keep agreeing.
    const double s = C ? 1.0 : -1.0;
    kv_v_scale(s, b->T, t->T, 3);
    return t;
}

void set_side(KV_SSI_TPT_SIDE* sd, KV_SNODE* node, const double* uv, const double* duv, bool C,
              int pole)
{
    sd->patch = node;
    kv_v_copy(uv, sd->uv, 2);
    kv_v_scale(C ? 1.0 : -1.0, duv, sd->duv, 2);
    sd->pole = pole;
}

bool is_dup(const KV_XSS_SING_PT* b, KV_SSI_TPT* ring, int flag)
{
    KV_SSI_TPT* p = ring;
    // The test i == 0 lets the walk enter at the ring's first point, which is also where it ends.
    for (int i = 0; p && (i == 0 || p != ring); ++i, p = p->next)
        if (kv_ssi_branch_dup(b, p, flag)) return true;
    return false;
}

// The span of uv on srf (cached there).
KV_SNODE* span_of(KV_SURFACE* srf, const double* uv)
{
    kv_srf_find_span(uv[0], uv[1], srf);
    return srf->node;
}

}  // namespace

void kv_span_uv_where(const KV_SNODE* node, double u, double v, int* corner, int* side)
{
    const double e = kv_eps10;
    const bool u0 = std::fabs(u - *node->u) <= e, u1 = std::fabs(u - *node->unext->u) <= e;
    const bool v0 = std::fabs(v - *node->v) <= e, v1 = std::fabs(v - *node->vnext->v) <= e;
    *corner = *side = -1;
    // Corners are tested before sides, since a corner point also matches two sides. At most one of
    // the outputs is set, and both stay -1 in the interior.
    if (u0 && v0)
        *corner = 0;
    else if (u0 && v1)
        *corner = 3;
    else if (u1 && v0)
        *corner = 1;
    else if (u1 && v1)
        *corner = 2;
    else if (u0)
        *side = 3;
    else if (u1)
        *side = 1;
    else if (v0)
        *side = 0;
    else if (v1)
        *side = 2;
}

int kv_span_cells_at(KV_SURFACE* srf, KV_SNODE** nodes, double* us, double* vs)
{
    // The caller fills entry 0 of the three arrays and provides room for four: the span itself,
    // two neighbours and the diagonal one.
    if (!srf || !nodes || !nodes[0] || !nodes[0]->unext || !nodes[0]->vnext) return 0;
    int corner = -1, side = -1;
    kv_span_uv_where(nodes[0], us[0], vs[0], &corner, &side);
    int n = 1;
    auto add = [&](KV_SNODE* nd, const double* uv) {
        nodes[n] = nd;
        us[n] = uv[0];
        vs[n] = uv[1];
        ++n;
    };
    const double uv[2] = {us[0], vs[0]};
    KV_SNODE* nb = nullptr;
    double w[2];
    if (side >= 0) {
        if (across_ssi_pole(srf, nodes[0], side, uv, &nb, w)) add(nb, w);
        return n;
    }
    if (corner < 0) return n;
    // Corner k lies where sides k - 1 and k meet.
    const int sa = (corner + 3) % 4, sb = corner;
    KV_SNODE* na = nullptr;
    double wa[2], wb[2], wd[2];
    const bool ha = across_ssi_pole(srf, nodes[0], sa, uv, &na, wa);
    const bool hb = across_ssi_pole(srf, nodes[0], sb, uv, &nb, wb);
    if (ha) add(na, wa);
    if (hb) add(nb, wb);
    KV_SNODE* nd = nullptr;
    // The diagonal span is reached over either neighbour, so one missing neighbour does not lose
    // it. Starting from wa or wb carries over a parameter already changed by the first crossing.
    if ((ha && across_ssi_pole(srf, na, sb, wa, &nd, wd)) || (hb && across_ssi_pole(srf, nb, sa, wb, &nd, wd)))
        add(nd, wd);
    return n;
}

int kv_ssi_branch_dup(const KV_XSS_SING_PT* branch, const KV_SSI_TPT* P, int flag)
{
    // D repeats the choice of C in the callers here. A branch with D would be stored with a
    // negative type and its own tangent, otherwise with a positive type and the tangent reversed,
    // so d is compared with the matching sign. With flag 2 and orient 1, a point of type 2 is no
    // duplicate whatever its tangent.
    const bool D = (flag != 0) == (branch->orient == 1);
    if (D ? P->type >= 0 : P->type < 1) return 0;
    const double d = kv_v_dot(branch->T, P->T, 3);
    return (D ? d : -d) > kv_cos_angle_tol ? 1 : 0;
}

KV_SSI_TPT* kv_ssi_pole_pole_pts(KV_SURFACE* A, KV_SURFACE* B, int sideA, int sideB,
                                 KV_SSI_PAIR_NODE*, int32_t key)
{
    if (!A || !B || !A->node0 || !B->node0) return nullptr;
    double P[3], Q[3], M[3];
    // The maximum sides take the domain's last node and the others its first. A pole's whole side
    // is one point in space, so either end of it serves.
    const KV_SNODE* a = sideA == 1 || sideA == 2 ? A->noden : A->node0;
    const KV_SNODE* b = sideB == 1 || sideB == 2 ? B->noden : B->node0;
    if (kv_eval_srf_pt(*a->u, *a->v, A, P) < 0 || kv_eval_srf_pt(*b->u, *b->v, B, Q) < 0) return nullptr;
    kv_v_mid(P, Q, M, 3);
    int st = 0;
    KV_XSS_SING_PT* br = kv_xss_sing_pole_pole(A, sideA, B, sideB, &st);
    KV_SSI_TPT* ring = nullptr;
    for (KV_XSS_SING_PT* x = br; x; x = x->next) {
        // Each surface must show a change of sign along the branch, and a branch already in the
        // ring is passed over.
        if (x->orient == 0 || x->kind != 1 || x->degen != 0 || !sign_pair(x->after_a, x->before_a) ||
            !sign_pair(x->after_b, x->before_b) || is_dup(x, ring, 2))
            continue;
        const bool C = x->orient == 1;
        KV_SSI_TPT* t = branch_pt(x, C, M, key);
        if (!t) {
            // The points gathered so far are given up, but the loop is left by break so that the
            // branch list is still freed below.
            kv_free_ssi_pt_ring(&ring);
            break;
        }
        set_side(&t->sideA, span_of(A, x->uvA), x->uvA, x->duvA, C, 1);
        set_side(&t->sideB, span_of(B, x->uvB), x->uvB, x->duvB, C, 0);
        kv_ring_push(&ring, t);
    }
    kv_free_sing_pts(&br);
    return ring;
}

KV_SSI_TPT* kv_ssi_pole_pts(int flag, KV_SURFACE* A, KV_SURFACE* B, KV_SNODE* node, int side,
                            const double* uv, KV_SSI_PAIR_NODE*, int32_t key)
{
    KV_SURFACE* S = flag == 1 ? A : B;  // the pole
    KV_SURFACE* R = flag == 1 ? B : A;
    if (!S || !R || !node || !uv) return nullptr;
    double P[3];
    if (kv_eval_srf_pt(uv[0], uv[1], R, P) < 0) return nullptr;
    // node must be the span of R that holds uv. On a knot the point belongs to up to four spans,
    // and each is searched for branches of its own.
    KV_SNODE* nodes[4] = {node};
    double us[4] = {uv[0]}, vs[4] = {uv[1]};
    const int n = kv_span_cells_at(R, nodes, us, vs);
    KV_SSI_TPT* ring = nullptr;
    for (int i = 0; i < n; ++i) {
        // The search is given only (u, v), which on a shared knot does not tell the spans apart,
        // so the span is set on R first. R->node stays changed after the return.
        R->node = nodes[i];
        int st = 0;
        KV_XSS_SING_PT* br = kv_xss_sing(S, side, R, us[i], vs[i], &st);
        bool failed = false;
        for (KV_XSS_SING_PT* x = br; x && !failed; x = x->next) {
            // Only the pole surface's signs are tested here. is_dup sees the points of earlier
            // spans too, so a branch found from two neighbouring spans is kept once.
            if (x->orient == 0 || x->kind != 1 || x->degen != 0 || !sign_pair(x->after_a, x->before_a) ||
                is_dup(x, ring, flag))
                continue;
            // The pole surface is passed first to kv_xss_sing, so when it is B the two surfaces
            // are swapped and orient is read the other way round.
            const bool C = (flag == 1) == (x->orient == 1);
            KV_SSI_TPT* t = branch_pt(x, C, P, key);
            if (!t) {
                failed = true;
                break;
            }
            const double ruv[2] = {us[i], vs[i]};
            set_side(flag == 1 ? &t->sideA : &t->sideB, span_of(S, x->uvA), x->uvA, x->duvA, C, 1);
            // R's side takes nodes[i] directly, as a search by parameters on a knot could settle
            // on another span.
            set_side(flag == 1 ? &t->sideB : &t->sideA, nodes[i], ruv, x->duvB, C, 0);
            kv_ring_push(&ring, t);
        }
        kv_free_sing_pts(&br);
        if (failed) {
            // One failed allocation drops the points of all spans; the null answer is the same as
            // for no branches.
            kv_free_ssi_pt_ring(&ring);
            return nullptr;
        }
    }
    return ring;
}
