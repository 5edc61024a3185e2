// kv_te_split.cpp: closest parameters on a trimmed edge and the split of an
// edge with its twin.  The split works on copies of the curves and on
// unlinked new edges, so that nothing of the model changes until every
// step that can fail has succeeded.
#include "kv/construct/face/kv_te_split.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/topology/kv_te_pedge.h"
#include "kv/topology/kv_te_util.h"

namespace {

constexpr double kParTol = 1e-10;

bool strictly_inside(KV_OB* ob, double t)
{
    double d[2];
    return ob && kv_domain(ob, d) == 0 && t > d[0] + kParTol && t < d[1] - kParTol;
}

void reparam(KV_OB* ob, double a, double b)
{
    kv_te_crv_reparam(ob, a, b);
    kv_set_box(ob);
}

// A copy of ob split at t: *low holds the part before t, *high the rest.
bool split_copy(KV_OB* ob, double t, KV_OB** low, KV_OB** high)
{
    *low = *high = nullptr;
    KV_OB* c = kv_copy(ob);
    if (!c) return false;
    KV_OB* l = kv_pob1_split(c, t);
    if (!l || l == c) {
        kv_delete(&c);
        return false;
    }
    kv_set_box(l);
    kv_set_box(c);
    *low = l;
    *high = c;
    return true;
}

void free_all(KV_OB** obs, int n)
{
    for (int i = 0; i < n; ++i)
        if (obs[i]) kv_delete(&obs[i]);
}

// Widens the chosen tolerance of te to the largest gap at its ends between
// the 3-D curve and the surface point of its p-curve.
void widen(KV_TEDGE* te, bool use_e_tol)
{
    KV_OB* X = kv_te_edge(te);
    KV_SURFACE* srf = kv_face_srf(kv_te_face(te));
    double d[2];
    if (!X || !srf || !te->pedge || kv_domain((KV_OB*)te->pedge, d) != 0) return;
    for (double p : d) {
        double uv[2], S[3], P[3];
        if (kv_eval1_0(p, (KV_OB*)te->pedge, uv) < 0 || kv_eval2_0(uv[0], uv[1], (KV_OB*)srf, S) < 0 ||
            kv_eval1_0(te->revedge == 1 ? -p : p, X, P) < 0)
            continue;
        const double gap =
            std::sqrt((S[0] - P[0]) * (S[0] - P[0]) + (S[1] - P[1]) * (S[1] - P[1]) +
                      (S[2] - P[2]) * (S[2] - P[2]));
        if (gap > te->e_tol + te->pe_tol + DBL_EPSILON) {
            double& tol = use_e_tol ? te->e_tol : te->pe_tol;
            tol = std::max(gap, kv_tol_dist);
        }
    }
}

}  // namespace

int kv_te_closest_params(KV_TEDGE* te, const double* point, double* t_edge, double* t_own,
                         double* t_twin)
{
    KV_OB* X = kv_te_edge(te);
    if (!X || !point) return -1;
    double t = 0.0;
    if (kv_crv_closest_param(X, point, 0, &t) < 0) return -1;
    if (t_edge) *t_edge = t;
    if (!t_own && !t_twin) return 0;
    return kv_te_pedge_param(te, t, t_own, t_twin);
}

int kv_te_split(KV_TEDGE* te, double t_edge, double t_own, double t_twin)
{
    if (!te || !te->pedge) return -1;
    KV_TEDGE* tw = te->twin;
    KV_OB* X = kv_te_edge(te);
    const bool twin_p = tw && tw->pedge;
    if (!strictly_inside((KV_OB*)te->pedge, t_own) || (twin_p && !strictly_inside((KV_OB*)tw->pedge, t_twin)) ||
        (X && !strictly_inside(X, t_edge)))
        return -1;
    // A twin holding the 3-D curve needs a p-curve to take the second part.
    if (X && te->edge != X && !twin_p) return -1;
    // parts: 0, 1 the 3-D curve's; 2, 3 te's p-curve's; 4, 5 the twin's.
    KV_OB* part[6] = {};
    if ((X && !split_copy(X, t_edge, &part[0], &part[1])) ||
        !split_copy((KV_OB*)te->pedge, t_own, &part[2], &part[3]) ||
        (twin_p && !split_copy((KV_OB*)tw->pedge, t_twin, &part[4], &part[5]))) {
        free_all(part, 6);
        return -1;
    }
    const bool rev = te->revedge == 1;
    const bool trev = tw && tw->revedge == 1;
    // The 3-D part (0 or 1) going with p-curve part k (0 first, 1 second).
    auto x_of = [](bool r, int k) { return r ? 1 - k : k; };
    if (X) {
        double xd[2][2];
        kv_domain(part[0], xd[0]);
        kv_domain(part[1], xd[1]);
        auto match = [&](KV_OB* p, bool r, int k) {
            const double* d = xd[x_of(r, k)];
            if (r)
                reparam(p, -d[1], -d[0]);
            else
                reparam(p, d[0], d[1]);
        };
        match(part[2], rev, 0);
        match(part[3], rev, 1);
        if (twin_p) {
            match(part[4], trev, 0);
            match(part[5], trev, 1);
        }
    }
    // The twin keeps the piece over the same 3-D part as te.
    const int tkeep = twin_p && x_of(trev, 0) != x_of(rev, 0) ? 1 : 0;
    const bool te_owns = X && te->edge == X;
    const bool tw_owns = X && !te_owns;
    KV_OB* te_x = X ? part[x_of(rev, 0)] : nullptr;
    KV_OB* ne_x = X ? part[x_of(rev, 1)] : nullptr;
    KV_TEDGE* ne = kv_bld_tedge(nullptr, nullptr, te->owner, te_owns ? ne_x : nullptr, te->e_tol,
                                te->revedge, te->gcon, te->mono, (KV_CURVE*)part[3], te->pe_tol,
                                nullptr);
    KV_TEDGE* nt = nullptr;
    if (ne && twin_p) {
        nt = kv_bld_tedge(nullptr, nullptr, tw->owner, tw_owns ? ne_x : nullptr, tw->e_tol,
                          tw->revedge, tw->gcon, tw->mono, (KV_CURVE*)part[5 - tkeep], tw->pe_tol,
                          nullptr);
    }
    if (!ne || (twin_p && !nt)) {
        // The new edges took nothing over yet: free them bare.
        KV_OB* bare[2] = {(KV_OB*)ne, (KV_OB*)nt};
        for (KV_OB*& b : bare)
            if (b) {
                KV_TEDGE* e = (KV_TEDGE*)b;
                e->edge = nullptr;
                e->pedge = nullptr;
                e->next = e->prev = e;
                kv_delete(&b);
            }
        free_all(part, 6);
        return -1;
    }
    // Nothing below fails: the model changes from here on.
    ne->next = te->next;
    ne->prev = te;
    te->next->prev = ne;
    te->next = ne;
    KV_OB* old = (KV_OB*)te->pedge;
    te->pedge = (KV_CURVE*)part[2];
    kv_delete(&old);
    if (X) {
        old = X;
        if (te_owns)
            te->edge = te_x;
        else
            tw->edge = te_x;
        kv_delete(&old);
    }
    if (twin_p) {
        if (tkeep == 1) {
            nt->next = tw;
            nt->prev = tw->prev;
            tw->prev->next = nt;
            tw->prev = nt;
            if (tw->owner && tw->owner->te0 == tw) tw->owner->te0 = nt;
        } else {
            nt->next = tw->next;
            nt->prev = tw;
            tw->next->prev = nt;
            tw->next = nt;
        }
        old = (KV_OB*)tw->pedge;
        tw->pedge = (KV_CURVE*)part[4 + tkeep];
        kv_delete(&old);
        ne->twin = nt;
        nt->twin = ne;
    }
    if (X) {
        const bool use_e = te->e_tol >= te->pe_tol || (tw && tw->e_tol >= tw->pe_tol);
        KV_TEDGE* all[4] = {te, ne, tw, nt};
        for (KV_TEDGE* e : all)
            if (e) widen(e, use_e);
    }
    return 0;
}
