// xss_chain_fixture.cpp: closed-form chains laid out as traced psegs.
#include "xss_chain_fixture.h"

#include <algorithm>
#include <cmath>

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/eval/surface/kv_srf_dir.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_ssi_pseg.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_ssi_ring.h"

namespace xsstest {

namespace {

// Serves both as the parameter distance at which a point counts as lying on a knot and, in
// closed(), as the limit on the summed x, y and z gaps between two surface ends.
constexpr double kOn = 1e-9;

double dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The distinct knot values of one direction.
std::vector<double> knots(KV_SURFACE* srf, bool u)
{
    std::vector<double> k;
    const double end = u ? *srf->noden->u : *srf->noden->v;
    // Only a value equal to the one just stored is skipped, and the walk stops at the first node
    // that reaches the end value, so nodes at 0, 0, 0.5, 1 give 0, 0.5, 1.
    for (KV_SNODE* x = srf->node0; x; x = u ? x->unext : x->vnext) {
        const double t = u ? *x->u : *x->v;
        if (k.empty() || t != k.back()) k.push_back(t);
        if (t >= end) break;
    }
    return k;
}

// 1 when the surface's two ends in direction d meet at the point's other
// parameter.
bool closed(KV_SURFACE* srf, int d, const double* uv)
{
    double a[2] = {uv[0], uv[1]}, b[2] = {uv[0], uv[1]}, P[3], Q[3];
    a[d] = d == 0 ? *srf->node0->u : *srf->node0->v;
    b[d] = d == 0 ? *srf->noden->u : *srf->noden->v;
    if (kv_eval_srf_pt(a[0], a[1], srf, P) < 0 || kv_eval_srf_pt(b[0], b[1], srf, Q) < 0)
        return false;
    return std::fabs(P[0] - Q[0]) + std::fabs(P[1] - Q[1]) + std::fabs(P[2] - Q[2]) < kOn;
}

// One surface's view of a point: (u, v), direction, whether it lies on a
// knot line or seam, and the parameters of its exit and entry there.
struct View {
    double uv[2], duv[2];
    double out[2], in[2];  // exit and entry parameters
    bool border = false;
};

// Projects X onto the surface for (u, v), then resolves T against the first derivatives there for
// the direction. False means one of these steps failed and v is only partly filled.
bool view(KV_SURFACE* srf, const double* X, const double* T, View* v)
{
    int err = 0;
    if (kv_srf_closest_pt(srf, X, v->uv, &err) <= 0) return false;
    double P[3], Su[3], Sv[3];
    if (kv_eval_srf_d1(v->uv[0], v->uv[1], srf, P, Su, Sv) < 0) return false;
    int st = 0;
    kv_srf_dir_uv(T, Su, Sv, v->duv, &st);
    if (st != 0) return false;
    const int form[2] = {srf->formu, srf->formv};
    for (int d = 0; d < 2; ++d) {
        v->out[d] = v->in[d] = v->uv[d];
        const std::vector<double> k = knots(srf, d == 0);
        for (size_t i = 0; i < k.size(); ++i) {
            if (std::fabs(v->uv[d] - k[i]) > kOn) continue;
            const bool end = i == 0 || i + 1 == k.size();
            // The end of an open direction is no crossing: the parameter is snapped to the knot
            // but border stays unset, so no twin arises from it.
            if (end && form[d] == 0 && !closed(srf, d, v->uv)) {
                v->out[d] = v->in[d] = k[i];
                continue;
            }
            v->border = true;
            v->out[d] = v->in[d] = k[i];
            if (end) {  // a seam: leave by one end, come back by the other
                // The direction decides the ends, not the end the projection happened to return:
                // over knots 0 to 1, rising u leaves at 1 and enters at 0, even if the point was
                // found at u = 0.
                const bool up = v->duv[d] > 0;
                v->out[d] = up ? k.back() : k.front();
                v->in[d] = up ? k.front() : k.back();
            }
        }
    }
    return true;
}

// A sense of -1 searches against the direction of travel and so gives the span being left; +1
// gives the one being entered. The result is read from srf->node right after the search.
KV_SNODE* span_of(KV_SURFACE* srf, const double* uv, const double* duv, double sense)
{
    if (!kv_srf_find_span_dir(uv[0], uv[1], sense * duv[0], sense * duv[1], srf)) return nullptr;
    return srf->node;
}

void set_side(KV_SSI_TPT_SIDE* s, const double* uv, const double* duv, KV_SNODE* span)
{
    *s = KV_SSI_TPT_SIDE{};
    s->patch = span;
    s->uv[0] = uv[0];
    s->uv[1] = uv[1];
    s->duv[0] = duv[0];
    s->duv[1] = duv[1];
}

}  // namespace

std::vector<double> steps(double a, double b, int n)
{
    std::vector<double> s;
    // Multiplying before dividing keeps the division in floating point: steps(0, 1, 4) gives 0,
    // 0.25, 0.5, 0.75, 1. n must be at least 1.
    for (int i = 0; i <= n; ++i) s.push_back(a + (b - a) * i / n);
    return s;
}

KV_SSI_TPT* trace_chain(KV_SURFACE* A, KV_SURFACE* B, const CurveFn& C,
                        const std::vector<double>& s_in, int* vid)
{
    std::vector<double> s = s_in;
    std::vector<KV_SSI_TPT> pts;
    // The second pass runs only when the first point shows the parameters running against the
    // tangent. That is found before a point is stored or a vertex number used, so the restart
    // loses nothing.
    for (int pass = 0; pass < 2; ++pass) {
        pts.clear();
        bool flip = false;
        for (size_t i = 0; i < s.size() && !flip; ++i) {
            KV_SSI_TPT p{};
            C(s[i], p.P);
            // Tangent of the trace: unit(NB x NA).
            double NA[3], NB[3], Q[3], uv[2];
            int err = 0;
            if (kv_srf_closest_pt(A, p.P, uv, &err) <= 0 ||
                kv_eval_srf_normal(uv[0], uv[1], A, NA) < 0 ||
                kv_srf_closest_pt(B, p.P, uv, &err) <= 0 ||
                kv_eval_srf_normal(uv[0], uv[1], B, NB) < 0)
                return nullptr;
            if (kv_v_unit_cross(NB, NA, p.T) != 0) return nullptr;
            // The chain runs along it.
            const double h = 1e-6 * (s.back() - s.front());
            C(s[i] + h, Q);
            for (int k = 0; k < 3; ++k) Q[k] -= p.P[k];
            if (i == 0 && dot(Q, p.T) < 0) flip = true;
            View va, vb;
            if (flip) continue;
            if (!view(A, p.P, p.T, &va) || !view(B, p.P, p.T, &vb)) return nullptr;
            // Taken once per point, before the twins are copied from p, so both carry the same
            // number.
            p.V_id = (*vid)++;
            const bool first = i == 0, last = i + 1 == s.size();
            // The chain's two ends are never doubled, even on a knot line. Five parameters with
            // the middle one on a knot give six points, of types -1, 0, 1, -1, 0, 1.
            const bool twin = (va.border || vb.border) && !first && !last;
            // The exit (or the last point) on the spans behind it.
            if (twin || last) {
                KV_SSI_TPT e = p;
                e.type = 1;
                set_side(&e.sideA, va.out, va.duv, span_of(A, va.out, va.duv, -1));
                set_side(&e.sideB, vb.out, vb.duv, span_of(B, vb.out, vb.duv, -1));
                pts.push_back(e);
            }
            if (!last) {
                KV_SSI_TPT e = p;
                e.type = twin || first ? -1 : 0;
                set_side(&e.sideA, va.in, va.duv, span_of(A, va.in, va.duv, 1));
                set_side(&e.sideB, vb.in, vb.duv, span_of(B, vb.in, vb.duv, 1));
                pts.push_back(e);
            }
        }
        if (!flip) break;
        std::reverse(s.begin(), s.end());
    }
    // Spans that were not found are caught here, while the points still sit in the vector and no
    // ring has been allocated.
    for (const KV_SSI_TPT& p : pts)
        if (!p.sideA.patch || !p.sideB.patch) return nullptr;
    return dup_ring(pts);
}

KV_SSI_TPT* dup_ring(const std::vector<KV_SSI_TPT>& protos)
{
    // An empty list also returns null, just as a failed copy does.
    KV_SSI_TPT* r = nullptr;
    for (const KV_SSI_TPT& p : protos) {
        KV_SSI_TPT* t = kv_ssi_tpt_dup(&p);
        if (!t) {
            kv_free_ssi_pt_ring(&r);
            return nullptr;
        }
        kv_ring_add_node(t, &r);
    }
    return r;
}

Work::Work(KV_SURFACE* A, KV_SURFACE* B, double ftol)
{
    w.srfA = A;
    w.srfB = B;
    w.eps = 1e-6;
    w.ftol = ftol;
    int st = 0;
    kv_ssi_seeds(A, B, nullptr, w.eps, &w.treeA, &w.treeB, &st);
    // The constructor reports failure only through ok, so callers must test it before using the
    // trees.
    ok = st == 0 && w.treeA && w.treeB;
}

Work::~Work()
{
    // Runs whether or not ok was set, so whatever a failed seed stage left in the record is handed
    // back too.
    kv_free_ssi_work(&w);
}

}  // namespace xsstest
