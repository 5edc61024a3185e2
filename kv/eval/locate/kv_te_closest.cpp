// kv_te_closest.cpp: nearest points of trimmed edges and p-curves.
#include "kv/eval/locate/kv_te_closest.h"

#include <cmath>

#include "kv/construct/curve/kv_crv_form.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_eval_te.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/topology/kv_access.h"

namespace {

// Members whose span cursor a root search moved, with the cursor to put
// back.
struct TE_CLOSEST_SAVE {
    KV_SPLINE* bs[16];
    KV_NODE* node[16];
    int n;
    void keep(KV_SPLINE* s)
    {
        for (int i = 0; i < n; ++i)
            if (bs[i] == s) return;
        if (n < 16) bs[n] = s, node[n] = s->node, ++n;
    }
    void restore()
    {
        for (int i = n - 1; i >= 0; --i) bs[i]->node = node[i];
    }
};

// The knot that ends the span starting at node (the next distinct one).
KV_NODE* te_closest_span_end(KV_NODE* node)
{
    KV_NODE* e = node->next;
    while (e && e->t == node->t) e = e->next;
    return e;
}

// The bracket [a, b] of a span when f changes sign over it.
bool te_closest_span_bracket(KV_NODE* s, KV_ZERO_FN f, void* data, double* ab, double* fab)
{
    KV_NODE* e = s ? te_closest_span_end(s) : nullptr;
    if (!s || !e) return false;
    const double a = *s->t, b = *e->t;
    if (!(b > a)) return false;
    const double fa = f(a, data), fb = f(b, data);
    if (fa * fb > 0) return false;
    ab[0] = a, ab[1] = b, fab[0] = fa, fab[1] = fb;
    return true;
}

// The node that starts the last non-empty span of bs.
KV_NODE* te_closest_last_span(KV_SPLINE* bs)
{
    KV_NODE* n = bs->noden->prev;
    while (n && n != bs->node0 && n->t == bs->noden->t) n = n->prev;
    while (n && n->prev && n != bs->node0 && n->prev->t == n->t) n = n->prev;
    return n;
}

// The node that starts the span ending at node in bs (null at node0).
KV_NODE* te_closest_prev_span(KV_SPLINE* bs, KV_NODE* node)
{
    if (node == bs->node0 || node->t == bs->node0->t) return nullptr;
    KV_NODE* n = node->prev;
    while (n && n->prev && n != bs->node0 && n->prev->t == n->t) n = n->prev;
    return n;
}

int te_closest_find_pass(double* t, KV_ZERO_FN f, double tol, void* data, KV_CURVE* crv,
                         TE_CLOSEST_SAVE* save)
{
    if (!kv_crv_find_bs(*t, crv) || !crv->bs) return 0;
    KV_SPLINE* bs = crv->bs;
    save->keep(bs);
    const double t0 = *t;
    const double f0 = f(t0, data);
    if (std::fabs(f0) <= tol) return 1;
    kv_bs_find_node(t0, bs);
    KV_NODE* s = bs->node;
    KV_NODE* e = s ? te_closest_span_end(s) : nullptr;
    if (!s || !e) return 0;
    double ab[2], fab[2];
    bool found = false;
    const double a = *s->t, b = *e->t;
    const double fa = f(a, data);
    if (fa * f0 <= 0) {
        ab[0] = a, ab[1] = t0, fab[0] = fa, fab[1] = f0;
        found = true;
    } else {
        const double fb = f(b, data);
        if (fb * f0 <= 0) {
            ab[0] = t0, ab[1] = b, fab[0] = f0, fab[1] = fb;
            found = true;
        }
    }
    const bool closed = crv->form >= 1;
    if (!found) {
        // The span before: in this member, else the last span of the member
        // before (around the seam of a closed curve).
        KV_NODE* p = te_closest_prev_span(bs, s);
        KV_SPLINE* pb = bs;
        if (!p && (bs != crv->bs0 || closed) && bs->prev) {
            pb = bs->prev;
            save->keep(pb);
            p = te_closest_last_span(pb);
        }
        if (p) found = te_closest_span_bracket(p, f, data, ab, fab);
    }
    if (!found) {
        KV_NODE* nx = e != bs->noden && e->t != bs->noden->t ? e : nullptr;
        if (!nx && (bs->next != crv->bs0 || closed) && bs->next) {
            save->keep(bs->next);
            nx = bs->next->node0;
        }
        if (nx) found = te_closest_span_bracket(nx, f, data, ab, fab);
    }
    if (!found) return 0;
    *t = kv_zeroin_brent(ab[0], ab[1], fab[0], fab[1], tol, f, data);
    return 1;
}

}  // namespace

int kv_crv_find_root(double* t, KV_ZERO_FN f, double tol, void* data, KV_CURVE* crv, int steps)
{
    if (!t || !f || !crv || !crv->bs0) return 0;
    KV_SPLINE* cur = crv->bs;
    TE_CLOSEST_SAVE save{};
    if (cur) save.keep(cur);
    double x = *t;
    int r = te_closest_find_pass(&x, f, tol, data, crv, &save);
    if (!r && steps) {
        double dom[2];
        if (kv_crv_domain(crv, dom) == 0) {
            for (int i = 0; i < 10; ++i) {
                x += f(x, data);
                if (crv->form >= 1)
                    x = kv_fold_periodic(x, dom[0], dom[1]);
                else
                    x = x < dom[0] ? dom[0] : (x > dom[1] ? dom[1] : x);
            }
            *t = x;
            r = te_closest_find_pass(&x, f, tol, data, crv, &save);
        }
    }
    if (r) *t = x;
    // Every member visited by an evaluation of f may have moved its cursor.
    KV_SPLINE* m = crv->bs0;
    do {
        save.keep(m);
        m = m->next;
    } while (m && m != crv->bs0 && save.n < 16);
    save.restore();
    crv->bs = cur;
    return r;
}

double kv_pcrv_pt_step(double t, void* data)
{
    const KV_PCRV_PT_DATA* d = static_cast<const KV_PCRV_PT_DATA*>(data);
    double c0[2], c1[2];
    KV_CPOINT n0, n1;
    KV_CPOINT* L = kv_set_cpt_d1(&n0, &n1, c0, c1);
    if (kv_eval_crv(t, 1, d->crv, L) < 0) return 0;
    double S[3], Su[3], Sv[3];
    if (kv_eval_srf_d1(c0[0], c0[1], d->srf, S, Su, Sv) < 0) return 0;
    double Sd[3], num = 0, den = 0;
    for (int i = 0; i < 3; ++i) {
        Sd[i] = c1[0] * Su[i] + c1[1] * Sv[i];
        num += (d->P[i] - S[i]) * Sd[i];
        den += Sd[i] * Sd[i];
    }
    return den > 0 ? num / den : 0;
}

int kv_te_pcrv_closest(const double* P, KV_TEDGE* te, double* t, double* uv, int own)
{
    if (!P || !te || !t) return 0;
    KV_FACE* f = kv_te_face(te);
    if (!f || !f->srf || !te->pedge) return 0;
    KV_PCRV_PT_DATA d{P, f->srf, te->pedge};
    double x = own == 0 && te->revedge ? -*t : *t;
    if (!kv_crv_find_root(&x, kv_pcrv_pt_step, kv_tol_rel, &d, te->pedge, 1)) return 0;
    if (uv) {
        double w[2];
        KV_CPOINT n0;
        n0.next = n0.prev = nullptr;
        n0.P = w;
        if (kv_eval_crv(x, 0, te->pedge, &n0) < 0) return 0;
        uv[0] = w[0], uv[1] = w[1];
    }
    *t = x;
    return 1;
}

int kv_te_pt_closest(const double* P, KV_TEDGE* te, int limit, const double* tbox, double* t,
                     double* Ept, int* err)
{
    int e_local = 0;
    if (!err) err = &e_local;
    *err = 0;
    if (!P || !te || !t || !tbox) return 0;
    double v[3][3];
    KV_CPOINT nd[3];
    KV_CPOINT* L = kv_set_cpt_d2(&nd[0], &nd[1], &nd[2], v[0], v[1], v[2]);
    double prev_pt[3] = {0, 0, 0};
    double step = 0, prev_step = 0;
    int side = 0, prev_side = 0, result = 0;
    bool have = false;
    for (int pass = 0; pass < limit; ++pass) {
        int st = 0;
        kv_eval_te(*t, 2, te, 0, L, nullptr, nullptr, nullptr, nullptr, &st, err);
        if (*err) break;
        have = true;
        const double* E = v[0];
        const double* E1 = v[1];
        const double* E2 = v[2];
        if (pass >= 2 && side == 0) {
            double m2 = 0;
            for (int i = 0; i < 3; ++i) m2 += (E[i] - prev_pt[i]) * (E[i] - prev_pt[i]);
            if (m2 <= kv_tol_tiny && 4 * step >= prev_step) {
                result = 1;
                break;
            }
        }
        for (int i = 0; i < 3; ++i) prev_pt[i] = E[i];
        double D[3], g = 0, d1 = 0, dd = 0;
        for (int i = 0; i < 3; ++i) {
            D[i] = E[i] - P[i];
            g += D[i] * E1[i];
            d1 += E1[i] * E1[i];
            dd += D[i] * E2[i];
        }
        // Newton on g(t) = D . E': g' = |E'|^2 + D . E'', kept from falling
        // below half the first term so that a far point cannot turn it.
        double d = d1 + dd;
        if (d < 0.5 * d1) d = 0.5 * d1;
        if (d == 0) break;
        double x = *t - g / d;
        prev_side = side;
        side = 0;
        if (x <= tbox[0]) x = tbox[0], side = -1;
        if (x >= tbox[1]) x = tbox[1], side = 1;
        prev_step = step;
        step = std::fabs(x - *t);
        *t = x;
        if (pass >= 2 && side != 0 && step < 100 * kv_tol_rel && side == prev_side) {
            result = 1;
            break;
        }
    }
    if (Ept && have) {
        int st = 0, e2 = 0;
        kv_eval_te(*t, 0, te, 0, L, nullptr, nullptr, nullptr, nullptr, &st, &e2);
        for (int i = 0; i < 3; ++i) Ept[i] = v[0][i];
    }
    return result;
}
