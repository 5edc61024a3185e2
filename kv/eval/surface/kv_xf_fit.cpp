// kv_xf_fit.cpp: a curve and its two parameter curves fitted together from
// the exact curve's evaluators.
#include "kv/eval/surface/kv_xf_fit.h"

#include <cmath>
#include <initializer_list>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_pcrv_fit.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/eval/curve/kv_conic_span.h"
#include "kv/eval/locate/kv_x_pebs_pln.h"
#include "kv/eval/locate/kv_x_pln.h"
#include "kv/intersect/face/kv_xff_tools.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Refinement of these fits stops at the depth the traced fits stop at.
constexpr int kXfMaxDepth = 17;
constexpr double kXfThird = 0.3333333333;

// The evaluators and the map from the fitted parameter to theirs.
struct XfCtx {
    KV_XF_CRV_FN crv;
    void* data;
    KV_XF_UV_FN uv[2];
    int sel[2];
    double t0;
    double sgn;  // -1 when reversed
    int parent_cls;
    double last_s;  // where the last mid point was found
};

double xf_t(const XfCtx& c, double s)
{
    return c.t0 + c.sgn * (s - c.t0);
}

// Point and unit tangent (turned when reversed) at s; false with *status
// set when the evaluator fails or the tangent vanishes.
bool xf_crv_at(const XfCtx& c, double s, double* P, double* T, int* status)
{
    double D[3];
    if (c.crv(xf_t(c, s), c.data, P, D) != 0) {
        *status = KV_XF_EVAL;
        return false;
    }
    int flag = 0;
    if (!kv_v_unit_or_axis(D, T, 3, &flag)) {
        *status = KV_XF_ZERO_DIR;
        return false;
    }
    if (c.sgn < 0) kv_v_neg(T, T, 3);
    return true;
}

// (u, v) and unit direction (turned when reversed) on surface i at s.
bool xf_uv_at(const XfCtx& c, int i, double s, double* uv, double* duv, int* status)
{
    double d[2];
    int st = 0;
    c.uv[i](xf_t(c, s), c.data, c.sel[i], uv, d, &st);
    if (st) {
        *status = st;
        return false;
    }
    int flag = 0;
    if (!kv_v_unit_or_axis(d, duv, 2, &flag)) {
        *status = KV_XF_ZERO_DIR;
        return false;
    }
    if (c.sgn < 0) kv_v_neg(duv, duv, 2);
    return true;
}

KV_FIT_SSX_UV& xf_side(KV_FIT_SSX* sp, int i)
{
    return i == 0 ? sp->a : sp->b;
}
const KV_FIT_SSX_UV& xf_side(const KV_FIT_SSX* sp, int i)
{
    return i == 0 ? sp->a : sp->b;
}

// The span's mid point where the exact curve crosses the plane (Q, N):
// S, Tm, tm and the mid (u, v) on both surfaces.  The crossing is
// bracketed between the span's ends and found by regula falsi with the
// Illinois step.
int xf_mid(const double* Q, const double* N, void* data, KV_FIT_SSX* sp, int* status)
{
    auto& c = *static_cast<XfCtx*>(data);
    auto g = [&](double s, double* P, bool* ok) {
        double D[3];
        *ok = c.crv(xf_t(c, s), c.data, P, D) == 0;
        return kv_v_difdot(P, Q, N, 3);
    };
    double P[3];
    bool ok = true;
    double a = sp->t0, b = sp->t1;
    double fa = g(a, P, &ok);
    double fb = ok ? g(b, P, &ok) : 0.0;
    if (!ok) {
        *status = KV_XF_EVAL;
        return 0;
    }
    // The plane passes between the span's ends; both on one side: none.
    if (fa * fb > 0) return 0;
    double s = fa == 0 ? a : b;
    if (fa != 0 && fb != 0) {
        int side = 0;
        for (int it = 0; it < 200; ++it) {
            s = (a * fb - b * fa) / (fb - fa);
            const double fs = g(s, P, &ok);
            if (!ok) {
                *status = KV_XF_EVAL;
                return 0;
            }
            if (fs == 0 || std::fabs(b - a) <= 1e-15 * (1 + std::fabs(a) + std::fabs(b))) break;
            if (fs * fb < 0) {
                a = b;
                fa = fb;
                b = s;
                fb = fs;
                side = 0;
            } else {
                b = s;
                fb = fs;
                if (side == 1) fa *= 0.5;
                side = 1;
            }
            if (std::fabs(fs) <= 1e-15) break;
        }
    }
    if (!xf_crv_at(c, s, sp->S, sp->Tm, status)) return 0;
    for (int i = 0; i < 2; ++i) {
        KV_FIT_SSX_UV& u = xf_side(sp, i);
        if (!xf_uv_at(c, i, s, u.uvm, u.duvm, status)) return 0;
    }
    sp->tm = s;
    c.last_s = s;
    return 1;
}

// Where the span at bs's cursor crosses the plane of the half: within 0.4
// tol of its mid point (the cursor restored).
bool xf_near_half(KV_SPLINE* bs, const KV_FIT_SSX& h, double tol)
{
    KV_NODE* keep = bs->node;
    double t = h.tm, X[3];
    const int r = kv_x_crv_pln_newton(bs, &t, h.S, h.Tm, X, 0.01 * kv_tol_dist);
    bs->node = keep;
    return r > 0 && kv_v_dist(X, h.S, 3) <= 0.4 * tol;
}

// Whether the 3-D span stays: straight spans with straight halves are
// made exactly straight; conic-like spans stay when the curve passes near
// both halves' mid points.  General spans are always split.
XfCtx* g_xf_keep_ctx = nullptr;
int xf_keep(KV_SPLINE* bs, const KV_FIT_SSX* h1, const KV_FIT_SSX* h2, double tol)
{
    const int cls = g_xf_keep_ctx ? g_xf_keep_ctx->parent_cls : 0;
    if (cls == 1 && h1->cls == 1 && h2->cls == 1) {
        KV_NODE* n1 = bs->node->next;
        KV_NODE* n2 = n1->next;
        const double L = kv_v_dist(h1->P0, h2->P1, 3) * kXfThird;
        for (int i = 0; i < 3; ++i) {
            n1->Pw[i] = h1->P0[i] + L * h1->T0[i];
            n2->Pw[i] = h2->P1[i] - L * h2->T1[i];
        }
        n1->Pw[3] = n2->Pw[3] = 1.0;
        return 1;
    }
    return cls > 1 && xf_near_half(bs, *h1, tol) && xf_near_half(bs, *h2, tol) ? 1 : 0;
}

// The curves' current spans, saved and restored around the halves.
struct XfCursors {
    KV_NODE* n[3];
};

// The joint refinement over the span sp: f for the 3-D curve, g[0], g[1]
// for the parameter curves are 1 once accepted.  0 with *status set on
// failure.
int kv_xf_fit_refine(XfCtx& c, int depth, KV_FIT_SSX* sp, KV_SPLINE* crv, KV_SPLINE* const* pc,
                     int f, const int* g_in, KV_XF_TOL* tr, double tol, int* status)
{
    if (depth >= kXfMaxDepth) {
        *status = KV_XF_DEPTH;
        return 0;
    }
    int g[2] = {g_in[0], g_in[1]};
    KV_FIT_SSX h1, h2;
    kv_xf_halve_span(sp, &h1, &h2);
    const XfCursors start{{crv->node, pc[0]->node, pc[1]->node}};
    bool split[3] = {false, false, false};
    KV_FIT_SSX* hs[2] = {&h1, &h2};
    if (f) {
        for (KV_FIT_SSX* h : hs)
            if (!xf_crv_at(c, h->tm, h->S, h->Tm, status)) return 0;
    } else {
        c.parent_cls = sp->cls;
        g_xf_keep_ctx = &c;
        const int r = kv_fit_halves_by(crv, xf_mid, &c, &h1, &h2, tol, status, xf_keep);
        g_xf_keep_ctx = nullptr;
        if (r < 0) {
            if (!*status) *status = KV_XF_EVAL;
            return 0;
        }
        f = r;
        split[0] = r == 0;
    }
    for (KV_FIT_SSX* h : hs)
        for (int i = 0; i < 2; ++i) {
            KV_FIT_SSX_UV& u = xf_side(h, i);
            if (!xf_uv_at(c, i, h->tm, u.uvm, u.duvm, status)) return 0;
        }
    for (int i = 0; i < 2; ++i) {
        if (g[i]) continue;
        pc[i]->node = start.n[i + 1];
        g[i] = kv_xf_check_pcrv_halves(i, pc[i], &h1, &h2, tr, status);
        if (*status) return 0;
        split[i + 1] = g[i] == 0;
    }
    if (f && g[0] && g[1]) return 1;
    // The second half starts past the nodes the split put in: three for
    // the cubic, two for a conic.
    KV_NODE* second[3] = {start.n[0], start.n[1], start.n[2]};
    if (split[0]) second[0] = start.n[0]->next->next->next;
    for (int i = 1; i < 3; ++i)
        if (split[i]) second[i] = start.n[i]->next->next;
    crv->node = start.n[0];
    pc[0]->node = start.n[1];
    pc[1]->node = start.n[2];
    if (!kv_xf_fit_refine(c, depth + 1, &h1, crv, pc, f, g, tr, tol, status)) return 0;
    crv->node = second[0];
    pc[0]->node = second[1];
    pc[1]->node = second[2];
    return kv_xf_fit_refine(c, depth + 1, &h2, crv, pc, f, g, tr, tol, status);
}

}  // namespace

KV_SPLINE* kv_xf_pcrv_line(const double* uv0, const double* duv0, const double* uv1,
                           const double* duv1, double t0, double t1, double tol, int dim,
                           int* status)
{
    double d0[2], d1[2], ch[2] = {uv1[0] - uv0[0], uv1[1] - uv0[1]};
    int flag = 0;
    if (!kv_v_unit_or_axis(duv0, d0, 2, &flag) || !kv_v_unit_or_axis(duv1, d1, 2, &flag) ||
        !kv_v_unit_or_axis(ch, ch, 2, &flag)) {
        *status = KV_XF_ZERO_DIR;
        return nullptr;
    }
    if (!(std::fabs(1 - kv_v_dot(d0, d1, 2)) < tol)) return nullptr;
    const double c = kv_v_dot(d0, ch, 2);
    if (!(std::fabs(1 - c) < tol || std::fabs(1 + c) < tol)) return nullptr;
    KV_SPLINE* bs = kv_bs_line_t(t0, t1, uv0, uv1, dim);
    if (!bs) *status = KV_BISP_HEAP;
    return bs;
}

KV_SPLINE* kv_xf_fit_pcrv(int index, int* cls, const KV_FIT_SSX* sp, int* status)
{
    const KV_FIT_SSX_UV& u = xf_side(sp, index);
    *cls = 1;
    KV_SPLINE* bs = kv_xf_pcrv_line(u.uv0, u.duv0, u.uv1, u.duv1, sp->t0, sp->t1, kv_tol_rel, 2,
                                    status);
    if (bs || *status) return bs;
    *cls = 0;
    double apex[2], w = 1.0;
    kv_conic_weight_2d(u.uv0, u.duv0, u.uvm, u.uv1, u.duv1, apex, &w, status);
    if (*status) return nullptr;
    bs = kv_bs_conic_arc(u.uv0, apex, u.uv1, w, &sp->t0, &sp->t1, 2, -1);
    if (!bs) *status = KV_BISP_HEAP;
    return bs;
}

void kv_xf_fit_tol_rec(KV_SURFACE* srfA, KV_SURFACE* srfB, double tol, KV_XF_TOL* rec)
{
    rec->srf[0] = srfA;
    rec->srf[1] = srfB;
    rec->tol[0] = rec->tol[1] = rec->tol[2] = tol;
    rec->tol_sq = tol * tol;
    rec->plane_tol = 0.01 * kv_tol_dist;
    rec->dev_sq[0] = rec->dev_sq[1] = 0.0;
}

void kv_xf_set_span_work(KV_FIT_SSX* sp)
{
    kv_fit_set_span_work_c(sp);
}

void kv_xf_halve_span(const KV_FIT_SSX* sp, KV_FIT_SSX* h1, KV_FIT_SSX* h2)
{
    kv_fit_ssx_halve_span(sp, h1, h2);
    kv_xf_set_span_work(h1);
    kv_xf_set_span_work(h2);
}

int kv_xf_check_pcrv_halves(int index, KV_SPLINE* pc, const KV_FIT_SSX* h1, const KV_FIT_SSX* h2,
                            KV_XF_TOL* rec, int* status)
{
    KV_SURFACE* srf = rec->srf[index];
    double d[2] = {0.0, 0.0};
    const KV_FIT_SSX* hs[2] = {h1, h2};
    bool near = true;
    for (int k = 0; k < 2 && near; ++k) {
        double t = hs[k]->tm, uv[2], X[3];
        KV_NODE* keep = pc->node;
        const int r = kv_pbs_x_plane(srf, pc, &t, hs[k]->S, hs[k]->Tm, uv, X, rec->plane_tol);
        pc->node = keep;
        if (r <= 0) {
            kv_error_hook(KV_XF_PLANE, 1, 909, 2, status);
            return 0;
        }
        d[k] = kv_v_dist(X, hs[k]->S, 3) * kv_v_dist(X, hs[k]->S, 3);
        // Tested at these two points only, the curve strays further between
        // them: half the tolerance here keeps the whole span within it.
        near = d[k] < 0.25 * rec->tol_sq;
    }
    if (near) {
        kv_bs_set_box(pc);
        for (double x : d)
            if (x > rec->dev_sq[index]) rec->dev_sq[index] = x;
        return 1;
    }
    // Two conic spans meeting at the split point.
    double A1[2], A2[2], w1 = 1.0, w2 = 1.0;
    const KV_FIT_SSX_UV& u1 = xf_side(h1, index);
    const KV_FIT_SSX_UV& u2 = xf_side(h2, index);
    kv_conic_weight_2d(u1.uv0, u1.duv0, u1.uvm, u1.uv1, u1.duv1, A1, &w1, status);
    if (!*status) kv_conic_weight_2d(u2.uv0, u2.duv0, u2.uvm, u2.uv1, u2.duv1, A2, &w2, status);
    if (*status) return 0;
    KV_NODE* start = pc->node;
    KV_NODE* inner = start->next;
    const double* P[2] = {A1, u1.uv1};
    const double wt[2] = {w1, 1.0};
    if (!kv_bs_insert_nodes(pc, start, h1->t1, 2, P, wt)) {
        *status = KV_BISP_HEAP;
        return 0;
    }
    inner->Pw[0] = A2[0];
    inner->Pw[1] = A2[1];
    inner->Pw[2] = w2;
    return 0;
}

int kv_xf_fit_curves(double t0, double t1, KV_XF_CRV_FN f, void* data, KV_XF_UV_FN fa, int sela,
                     KV_XF_UV_FN fb, int selb, KV_SPLINE** crv, KV_SPLINE** pcA, KV_SPLINE** pcB,
                     KV_SURFACE* srfA, KV_SURFACE* srfB, double tol, int* status, double* dev_sq)
{
    *crv = *pcA = *pcB = nullptr;
    if (!f || !fa || !fb || !srfA || !srfB || !(tol > 0) || t0 == t1) {
        *status = KV_XF_EVAL;
        return 0;
    }
    XfCtx c{f, data, {fa, fb}, {sela, selb}, t0, t1 < t0 ? -1.0 : 1.0, 0, t0};
    KV_FIT_SSX sp{};
    const double s0 = t0, s1 = t0 + std::fabs(t1 - t0);
    sp.t0 = s0;
    sp.t1 = s1;
    if (!xf_crv_at(c, s0, sp.P0, sp.T0, status) || !xf_crv_at(c, s1, sp.P1, sp.T1, status))
        return 0;
    KV_SURFACE* srf[2] = {srfA, srfB};
    for (int i = 0; i < 2; ++i) {
        KV_FIT_SSX_UV& u = xf_side(&sp, i);
        if (!xf_uv_at(c, i, s0, u.uv0, u.duv0, status) || !xf_uv_at(c, i, s1, u.uv1, u.duv1, status))
            return 0;
        kv_srf_wrap_uv_seam(srf[i], u.uv0, u.duv0, u.uv1, u.duv1);
    }
    kv_xf_set_span_work(&sp);
    // The span fit measures its own parameter by lengths; the three curves
    // share the fitted parameter, so the span is put back onto [s0, s1].
    *crv = kv_fit_first_span_by(xf_mid, &c, 0, &sp, tol, status);
    if (!*crv) {
        if (!*status) *status = KV_XF_EVAL;
        return 0;
    }
    sp.t0 = s0;
    sp.t1 = s1;
    sp.tm = c.last_s;
    kv_bs_reparam(*crv, s0, s1);
    int cls[2] = {0, 0};
    *pcA = kv_xf_fit_pcrv(0, &cls[0], &sp, status);
    if (!*pcA) return 0;
    *pcB = kv_xf_fit_pcrv(1, &cls[1], &sp, status);
    if (!*pcB) return 0;
    KV_XF_TOL tr;
    kv_xf_fit_tol_rec(srfA, srfB, tol, &tr);
    KV_SPLINE* pc[2] = {*pcA, *pcB};
    (*crv)->node = (*crv)->node0;
    (*pcA)->node = (*pcA)->node0;
    (*pcB)->node = (*pcB)->node0;
    const int r = kv_xf_fit_refine(c, 0, &sp, *crv, pc, 0, cls, &tr, tol, status);
    for (KV_SPLINE* bs : {*crv, *pcA, *pcB}) bs->node = bs->node0;
    if (dev_sq) {
        dev_sq[0] = tr.dev_sq[0];
        dev_sq[1] = tr.dev_sq[1];
    }
    if (!r || *status) {
        if (!*status) *status = KV_XF_EVAL;
        return 0;
    }
    kv_bs_set_box(*crv);
    return 1;
}
