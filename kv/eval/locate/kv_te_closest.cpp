// kv_te_closest.cpp: nearest points of trimmed edges and p-curves.
#include "kv/eval/locate/kv_te_closest.h"

#include <cmath>

#include "kv/construct/curve/kv_crv_form.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_eval_te.h"
#include "kv/eval/surface/kv_srf_span_poly.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/eval/locate/kv_pt_to_srf.h"
#include "kv/eval/numeric/kv_solve.h"
#include "kv/object/base/kv_param.h"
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
        // The first cursor recorded for a member wins; a later call, after the search has moved
        // it, must not replace it.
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
    // Nodes of a repeated knot are known by sharing one t pointer, not by comparing values, so
    // this loop passes over the empty spans between them.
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
    // A zero at either end passes too. ab and fab are written on success alone, so a failed try
    // leaves them untouched.
    if (fa * fb > 0) return false;
    ab[0] = a, ab[1] = b, fab[0] = fa, fab[1] = fb;
    return true;
}

// The node that starts the last non-empty span of bs.
KV_NODE* te_closest_last_span(KV_SPLINE* bs)
{
    // The first loop below backs out of the nodes that share the end knot, the second goes on to
    // the first node of the repeated knot found there.
    KV_NODE* n = bs->noden->prev;
    while (n && n != bs->node0 && n->t == bs->noden->t) n = n->prev;
    while (n && n->prev && n != bs->node0 && n->prev->t == n->t) n = n->prev;
    return n;
}

// The node that starts the span ending at node in bs (null at node0).
KV_NODE* te_closest_prev_span(KV_SPLINE* bs, KV_NODE* node)
{
    // A node sharing the start knot has no span before it in this member, even if it is not node0
    // itself.
    if (node == bs->node0 || node->t == bs->node0->t) return nullptr;
    KV_NODE* n = node->prev;
    while (n && n->prev && n != bs->node0 && n->prev->t == n->t) n = n->prev;
    return n;
}

int te_closest_find_pass(double* t, KV_ZERO_FN f, double tol, void* data, KV_CURVE* crv,
                         TE_CLOSEST_SAVE* save)
{
    // Makes the member that holds *t current; the cursor is saved just after, before the search
    // inside the member moves it.
    if (!kv_crv_find_bs(*t, crv) || !crv->bs) return 0;
    KV_SPLINE* bs = crv->bs;
    save->keep(bs);
    const double t0 = *t;
    const double f0 = f(t0, data);
    // tol is compared with the value of f, not with a distance in t. The two agree when f is
    // itself a parameter step, as kv_pcrv_pt_step is.
    if (std::fabs(f0) <= tol) return 1;
    // Done after f has been called, since f may evaluate this same curve and leave the cursor
    // elsewhere.
    kv_bs_find_node(t0, bs);
    KV_NODE* s = bs->node;
    KV_NODE* e = s ? te_closest_span_end(s) : nullptr;
    if (!s || !e) return 0;
    double ab[2], fab[2];
    bool found = false;
    const double a = *s->t, b = *e->t;
    const double fa = f(a, data);
    // The value at t0 splits the span, so the part before t0 is tried first, then the part after
    // it. With f(a) = 2 and f0 = -1 the product is -2 and [a, t0] is the bracket.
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
        // From the first member of an open curve there is no way back, although the ring still
        // links it to the last one.
        if (!p && (bs != crv->bs0 || closed) && bs->prev) {
            pb = bs->prev;
            save->keep(pb);
            p = te_closest_last_span(pb);
        }
        if (p) found = te_closest_span_bracket(p, f, data, ab, fab);
    }
    if (!found) {
        // A span end that shares the member's last knot has nothing after it here, so the search
        // moves on to the next member.
        KV_NODE* nx = e != bs->noden && e->t != bs->noden->t ? e : nullptr;
        if (!nx && (bs->next != crv->bs0 || closed) && bs->next) {
            save->keep(bs->next);
            nx = bs->next->node0;
        }
        if (nx) found = te_closest_span_bracket(nx, f, data, ab, fab);
    }
    // The search looks no further than one span to either side; a root beyond that is left to the
    // stepping in kv_crv_find_root.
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
                // Adding f to x makes sense when f returns a step towards the root, so steps
                // should be nonzero for that kind of function alone. Ten moves bring x near enough
                // for a second bracket search.
                x += f(x, data);
                if (crv->form >= 1)
                    x = kv_fold_periodic(x, dom[0], dom[1]);
                else
                    x = x < dom[0] ? dom[0] : (x > dom[1] ? dom[1] : x);
            }
            *t = x;
            // By now *t already holds the stepped value, so with steps set it can change even when
            // the result is 0.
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
    // Puts back the saved cursors and the current member, so that the caller's place on the curve
    // survives the search.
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
        // Chain rule: the p-curve's derivative (u', v') weights Su and Sv to give the tangent of
        // the curve on the surface.
        Sd[i] = c1[0] * Su[i] + c1[1] * Sv[i];
        num += (d->P[i] - S[i]) * Sd[i];
        den += Sd[i] * Sd[i];
    }
    // The step in t that would carry S level with P if the curve went on straight. With Sd = (2,
    // 0, 0) and P - S = (3, 1, 0) it is 6 / 4 = 1.5. It vanishes where P - S is perpendicular to
    // the curve.
    return den > 0 ? num / den : 0;
}

int kv_te_pcrv_closest(const double* P, KV_TEDGE* te, double* t, double* uv, int own)
{
    if (!P || !te || !t) return 0;
    KV_FACE* f = kv_te_face(te);
    if (!f || !f->srf || !te->pedge) return 0;
    KV_PCRV_PT_DATA d{P, f->srf, te->pedge};
    // With own equal to 0, t comes in the edge's sense, and a reversed edge needs its sign turned
    // before the p-curve is searched.
    double x = own == 0 && te->revedge ? -*t : *t;
    if (!kv_crv_find_root(&x, kv_pcrv_pt_step, kv_tol_rel, &d, te->pedge, 1)) return 0;
    // The point is evaluated before t is written, so a failure here leaves the caller's t
    // unchanged.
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
    // The linked nodes point at v, so the evaluations below deliver E, E' and E'' in v[0], v[1]
    // and v[2].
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
            // Converged when the point has stopped moving and the step no longer shrinks by more
            // than a factor of four. Steps of 1e-3 and then 1e-5 are still gaining fast, so the
            // loop goes on even if the point hardly moved.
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
        // With |E'|^2 = 4 and D . E'' = -10 the sum is -6; raising it to 2 keeps the step heading
        // towards smaller distance.
        if (d < 0.5 * d1) d = 0.5 * d1;
        // After the floor above, d can be zero only where E' vanishes. The loop then ends with
        // result 0, and the point is still written.
        if (d == 0) break;
        double x = *t - g / d;
        prev_side = side;
        side = 0;
        // Landing exactly on a limit counts as being on that side, which turns off the ordinary
        // convergence test in the next pass.
        if (x <= tbox[0]) x = tbox[0], side = -1;
        if (x >= tbox[1]) x = tbox[1], side = 1;
        prev_step = step;
        step = std::fabs(x - *t);
        *t = x;
        // An end of the range is accepted once the same side is hit in two passes running and t
        // has practically stopped; it returns 1, as an inner solution does.
        if (pass >= 2 && side != 0 && step < 100 * kv_tol_rel && side == prev_side) {
            result = 1;
            break;
        }
    }
    if (Ept && have) {
        int st = 0, e2 = 0;
        // t may have moved since the last evaluation, so the point is taken again. Its own error
        // variable keeps the caller's err as the loop left it.
        kv_eval_te(*t, 0, te, 0, L, nullptr, nullptr, nullptr, nullptr, &st, &e2);
        for (int i = 0; i < 3; ++i) Ept[i] = v[0][i];
    }
    return result;
}

namespace {

double te_closest_dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double te_closest_dist2(const double* a, const double* b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return te_closest_dot(d, d);
}

void te_closest_cross(const double* a, const double* b, double* c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

double te_closest_triple(const double* a, const double* b, const double* c)
{
    double x[3];
    te_closest_cross(b, c, x);
    return te_closest_dot(a, x);
}

// The 3-D curve's domain of an edge (its twin's curve when it has none).
bool te_closest_domain(KV_TEDGE* te, double* dom)
{
    KV_OB* e = kv_te_edge(te);
    return e && kv_domain(e, dom) == 0;
}

// One edge point with derivatives 1 and 2 into v.
struct TE_CLOSEST_EVAL {
    double v[3][3];
    KV_CPOINT nd[3];
    KV_CPOINT* L;
    // L and the nodes hold addresses of this object's own arrays, so a copy would still write into
    // the original.
    TE_CLOSEST_EVAL() { L = kv_set_cpt_d2(&nd[0], &nd[1], &nd[2], v[0], v[1], v[2]); }
    bool at(KV_TEDGE* te, double t, int n, int* err)
    {
        int st = 0;
        kv_eval_te(t, n, te, 0, L, nullptr, nullptr, nullptr, nullptr, &st, err);
        return *err == 0;
    }
};

// The surface's second-order grid at (u, v): the cached span forms, de Boor
// where they do not serve (outside the domain, procedural surfaces, ...).
bool te_closest_srf_d2(KV_SURFACE* srf, double u, double v, double (*D)[3])
{
    // The cached form reports success by returning exactly 1; another value leads to the general
    // evaluation, which fails on a negative result.
    if (kv_srf_poly_eval_d2(u, v, srf, D) == 1) return true;
    return kv_eval_srf_d2(u, v, srf, D[0], D[1], D[2], D[3], D[4], D[5]) >= 0;
}

// The shared scheme of kv_te_srf_touch (touch) and kv_te_srf_closest.
int te_closest_srf_newton(bool touch, KV_TEDGE* te, KV_SURFACE* srf, int limit, const double* tbox,
                          const double* ubox, const double* vbox, double* t, double* u, double* v,
                          double* Ept, double* Spt, int* err)
{
    int e_local = 0;
    if (!err) err = &e_local;
    *err = 0;
    if (!te || !srf || !tbox || !ubox || !vbox || !t || !u || !v) return 0;
    TE_CLOSEST_EVAL ev;
    // The surface's point and partials S, Su, Sv, Suu, Suv, Svv.
    double SD[6][3];
    double* S = SD[0];
    const double* Su = SD[1];
    const double* Sv = SD[2];
    const double* Suu = SD[3];
    const double* Suv = SD[4];
    const double* Svv = SD[5];
    double prevE[3] = {0, 0, 0}, prevS[3] = {0, 0, 0};
    int side[3] = {0, 0, 0}, prev_side[3] = {0, 0, 0};
    double step = 0, prev_step = 0;
    bool have = false;
    int result = 0;
    // Reads ev.v[0] and S at the time of the call, so the branches below that refresh either array
    // get the new points written out.
    auto write_pts = [&]() {
        if (!have) return;
        for (int i = 0; i < 3; ++i) {
            if (Ept) Ept[i] = ev.v[0][i];
            if (Spt) Spt[i] = S[i];
        }
    };
    for (int pass = 0; pass < limit; ++pass) {
        if (!ev.at(te, *t, 2, err)) return 0;
        if (!te_closest_srf_d2(srf, *u, *v, SD)) return 0;
        have = true;
        const double* E = ev.v[0];
        const double* E1 = ev.v[1];
        const double* E2 = ev.v[2];
        // The same test as in kv_te_pt_closest, here for both points and with the step summed over
        // t, u and v. A parameter held at its limit rules it out.
        if (pass > 1 && side[0] == 0 && side[1] == 0 && side[2] == 0 &&
            te_closest_dist2(E, prevE) <= kv_tol_tiny && te_closest_dist2(S, prevS) <= kv_tol_tiny &&
            4 * step >= prev_step) {
            result = 1;
            break;
        }
        for (int i = 0; i < 3; ++i) prevE[i] = E[i], prevS[i] = S[i];
        double D[3] = {E[0] - S[0], E[1] - S[1], E[2] - S[2]};
        // Columns of the Jacobian (d/dt, d/du, d/dv) and the right side -F.
        double ct[3], cu[3], cv[3], rhs[3];
        // The first equation differs by mode: touch asks for E' . N = 0, the edge running parallel
        // to the tangent plane, while the other asks for D . E' = 0. D . Su = D . Sv = 0 is common
        // to both.
        if (touch) {
            double N[3];
            te_closest_cross(Su, Sv, N);
            rhs[0] = -te_closest_dot(E1, N);
            ct[0] = te_closest_triple(E2, Su, Sv);
            // N = Su x Sv changes through both factors, hence two triple products for each surface
            // parameter.
            cu[0] = te_closest_triple(E1, Suu, Sv) + te_closest_triple(E1, Su, Suv);
            cv[0] = te_closest_triple(E1, Suv, Sv) + te_closest_triple(E1, Su, Svv);
        } else {
            rhs[0] = -te_closest_dot(D, E1);
            ct[0] = te_closest_dot(E1, E1) + te_closest_dot(D, E2);
            cu[0] = -te_closest_dot(E1, Su);
            cv[0] = -te_closest_dot(E1, Sv);
        }
        rhs[1] = -te_closest_dot(D, Su);
        rhs[2] = -te_closest_dot(D, Sv);
        ct[1] = te_closest_dot(E1, Su);
        cu[1] = te_closest_dot(D, Suu) - te_closest_dot(Su, Su);
        cv[1] = te_closest_dot(D, Suv) - te_closest_dot(Su, Sv);
        ct[2] = te_closest_dot(E1, Sv);
        // Both entries are the mixed derivative D . Suv - Su . Sv, so the value is reused.
        cu[2] = cv[1];
        cv[2] = te_closest_dot(D, Svv) - te_closest_dot(Sv, Sv);
        double x[3];
        // A singular system ends the loop with result 0; the points of this pass are still
        // written, and t, u and v have not moved since.
        if (kv_solve3(ct, cu, cv, rhs, x, nullptr) != 0) break;
        double* p[3] = {t, u, v};
        const double* box[3] = {tbox, ubox, vbox};
        prev_step = step;
        step = 0;
        for (int k = 0; k < 3; ++k) {
            prev_side[k] = side[k];
            double y = *p[k] + x[k];
            side[k] = kv_clamp_flag(&y, box[k][0], box[k][1]);
            // The step is measured after clamping, so a parameter pushed against its limit adds
            // nothing and the sum can fall to zero there.
            step += std::fabs(y - *p[k]);
            *p[k] = y;
        }
        // The three sides must match those of the pass before, so a parameter that has just
        // reached or left a limit gets another pass.
        if (pass > 1 && (side[0] || side[1] || side[2]) && step < 100 * kv_tol_rel &&
            side[0] == prev_side[0] && side[1] == prev_side[1] && side[2] == prev_side[2]) {
            // Settled on a side of the box.
            if (side[0]) {
                // With t held at an end the edge point is fixed, so the surface parameters are
                // found afresh from it and then brought back into the box.
                if (!ev.at(te, *t, 0, err)) return 0;
                double foot[3];
                kv_srf_foot_pt(srf, ev.v[0], u, v, foot);
                kv_clamp_flag(u, ubox[0], ubox[1]);
                kv_clamp_flag(v, vbox[0], vbox[1]);
                if (kv_eval_srf_pt(*u, *v, srf, S) < 0) return 0;
            } else {
                // With t free but u or v on a limit, the surface point is held instead and the
                // edge is searched for the point nearest to it. That search writes its point into
                // ev.v[0], ready for write_pts.
                if (kv_eval_srf_pt(*u, *v, srf, S) < 0) return 0;
                kv_te_pt_closest(S, te, 10, tbox, t, ev.v[0], err);
                if (*err) return 0;
            }
            write_pts();
            return -1;
        }
    }
    // Reached after convergence, a singular system or the last pass; result is 1 in the first case
    // and 0 in the others.
    write_pts();
    return result;
}

}  // namespace

void kv_te_te_closest(KV_TEDGE* A, KV_TEDGE* B, double* s, double* t, double* PA, double* PB,
                      int* err)
{
    int e_local = 0;
    if (!err) err = &e_local;
    *err = 0;
    if (!A || !B || !s || !t) return;
    double da[2], db[2];
    // Without a domain for both edges nothing is written, and err stays 0.
    if (!te_closest_domain(A, da) || !te_closest_domain(B, db)) return;
    const double tol = 0.25 * kv_tol_tiny;
    // Starting values that hold off the convergence test: in the second pass prev_step is 1000, so
    // a first step below 250 cannot satisfy 4 * step >= prev_step. In practice two steps are
    // compared before the loop stops.
    double prev_step = 5000.0, step = 1000.0;
    TE_CLOSEST_EVAL ea, eb;
    double prevA[3] = {0, 0, 0}, prevB[3] = {0, 0, 0};
    bool done = false;
    for (int pass = 0; pass < 10; ++pass) {
        if (!ea.at(A, *s, 2, err) || !eb.at(B, *t, 2, err)) return;
        const double* PA0 = ea.v[0];
        const double* PB0 = eb.v[0];
        if (pass >= 1 && te_closest_dist2(PA0, prevA) <= tol && te_closest_dist2(PB0, prevB) <= tol &&
            4 * step >= prev_step) {
            done = true;
            break;
        }
        for (int i = 0; i < 3; ++i) prevA[i] = PA0[i], prevB[i] = PB0[i];
        const double D[3] = {PA0[0] - PB0[0], PA0[1] - PB0[1], PA0[2] - PB0[2]};
        const double* A1 = ea.v[1];
        const double* A2 = ea.v[2];
        const double* B1 = eb.v[1];
        const double* B2 = eb.v[2];
        const double F = te_closest_dot(D, A1), G = te_closest_dot(D, B1);
        // Jacobian of F = D . A' and G = D . B' in (s, t), solved by Cramer's rule below. The
        // off-diagonal terms are opposite because D grows with A's point and falls with B's.
        const double a = te_closest_dot(A1, A1) + te_closest_dot(D, A2);
        const double b = -te_closest_dot(A1, B1);
        const double c = -b;
        const double d = te_closest_dot(D, B2) - te_closest_dot(B1, B1);
        const double det = a * d - b * c;
        // The determinant is judged against the size of its own two products, so the scale of the
        // curves does not matter. Two parallel unit lines give a = 1, b = -1, c = 1, d = -1 and
        // det = 0, and stop here.
        if (std::fabs(det) <= (std::fabs(a * d) + std::fabs(b * c)) * kv_eps) break;
        const double ds = (-F * d + b * G) / det;
        const double dt = (-a * G + c * F) / det;
        double ns = *s + ds, nt = *t + dt;
        kv_clamp_flag(&ns, da[0], da[1]);
        kv_clamp_flag(&nt, db[0], db[1]);
        prev_step = step;
        step = std::fabs(ns - *s) + std::fabs(nt - *t);
        *s = ns;
        *t = nt;
    }
    // Nothing has moved since the converged evaluation, so its points can be copied as they are.
    if (done) {
        if (PA)
            for (int i = 0; i < 3; ++i) PA[i] = ea.v[0][i];
        if (PB)
            for (int i = 0; i < 3; ++i) PB[i] = eb.v[0][i];
        return;
    }
    // A singular system (or the last pass) leaves the parameters clamped.
    kv_clamp_flag(s, da[0], da[1]);
    kv_clamp_flag(t, db[0], db[1]);
    // The points are evaluated again because the clamp or the last step may have moved the
    // parameters. An error on A returns before B is evaluated.
    if (PA && ea.at(A, *s, 0, err))
        for (int i = 0; i < 3; ++i) PA[i] = ea.v[0][i];
    if (*err) return;
    if (PB && eb.at(B, *t, 0, err))
        for (int i = 0; i < 3; ++i) PB[i] = eb.v[0][i];
}

int kv_te_srf_touch(KV_TEDGE* te, KV_SURFACE* srf, int limit, const double* tbox,
                    const double* ubox, const double* vbox, double* t, double* u, double* v,
                    double* Ept, double* Spt, int* err)
{
    // Returns 1 when settled inside the box, -1 when settled on a side of it, and 0 otherwise; the
    // closest variant below does the same.
    return te_closest_srf_newton(true, te, srf, limit, tbox, ubox, vbox, t, u, v, Ept, Spt, err);
}

int kv_te_srf_closest(KV_TEDGE* te, KV_SURFACE* srf, int limit, const double* tbox,
                      const double* ubox, const double* vbox, double* t, double* u, double* v,
                      double* Ept, double* Spt, int* err)
{
    return te_closest_srf_newton(false, te, srf, limit, tbox, ubox, vbox, t, u, v, Ept, Spt, err);
}
