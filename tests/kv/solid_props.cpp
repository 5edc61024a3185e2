// solid_props.cpp: Green sums over sampled loops, Gauss-Legendre across.
#include "solid_props.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/surface/kv_surface.h"

namespace kvtest {

namespace {

// A ring from its first member (kept free of the test framework, so that
// a benchmark may build this file too).
template <class T> std::vector<T*> ring_sp(T* first)
{
    std::vector<T*> v;
    for (T* x = first; x && v.size() < 1000000; x = x->next == first ? nullptr : x->next) v.push_back(x);
    return v;
}

// A loop's p-curves sampled in order, n points an edge.
std::vector<std::array<double, 2>> loop_sp(KV_BOUNDARY* b, int n)
{
    std::vector<std::array<double, 2>> pts;
    for (KV_TEDGE* te : ring_sp(b->te0)) {
        double d[2];
        kv_domain((KV_OB*)te->pedge, d);
        for (int i = 0; i < n; ++i) {
            double uv[2];
            kv_eval1_0(d[0] + (d[1] - d[0]) * i / n, (KV_OB*)te->pedge, uv);
            pts.push_back({uv[0], uv[1]});
        }
    }
    return pts;
}

// f's eight values (volume, area, three moments, the normal) at (u, v),
// times sign but for the area.
void integrand(KV_SURFACE* s, double u, double v, double sign, double* out)
{
    double P[3], Su[3], Sv[3];
    kv_eval_srf_d1(u, v, s, P, Su, Sv);
    const double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                         Su[0] * Sv[1] - Su[1] * Sv[0]};
    out[0] = sign * (P[0] * N[0] + P[1] * N[1] + P[2] * N[2]) / 3;
    out[1] = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    for (int i = 0; i < 3; ++i) out[2 + i] = sign * 0.5 * P[i] * P[i] * N[i];
    for (int i = 0; i < 3; ++i) out[5 + i] = sign * N[i];
}

// F(u, v) = int_{u0}^{u} f(s, v) ds by five-point panels that never
// straddle a knot of u (across a knot a rational surface's area element
// is only continuous), at least four in all.
void inner(KV_SURFACE* s, const std::vector<double>& breaks, double u0, double u, double v, double sign,
           double* F)
{
    for (int k = 0; k < 8; ++k) F[k] = 0;
    const int per = std::max(1, 4 / std::max(1, static_cast<int>(breaks.size()) - 1));
    const double lo = std::fmin(u0, u), hi = std::fmax(u0, u), dir = u >= u0 ? 1 : -1;
    for (size_t i = 0; i + 1 < breaks.size(); ++i) {
        const double a = std::fmax(lo, breaks[i]), b = std::fmin(hi, breaks[i + 1]);
        if (!(b > a)) continue;
        const double h = (b - a) / per;
        for (int p = 0; p < per; ++p)
            for (int g = 0; g < 5; ++g) {
                double f[8];
                integrand(s, a + h * (p + 0.5 + 0.5 * kGx[g]), v, sign, f);
                for (int k = 0; k < 8; ++k) F[k] += dir * 0.5 * h * kGw[g] * f[k];
            }
    }
}

// The distinct knots of u (v false) or v over the domain, ends included.
std::vector<double> knot_breaks(KV_SURFACE* s, const double* d, bool v)
{
    std::vector<double> b;
    int nu = 0, nv = 0;
    if (kv_srf_span_count_slot((KV_OB*)s, &nu, &nv) == 0 && nu > 0 && nv > 0) {
        std::vector<double> ub(nu + 1), vb(nv + 1);
        if (kv_srf_span_breaks_slot((KV_OB*)s, ub.data(), vb.data()) == 0) b = v ? vb : ub;
    }
    const double lo = v ? d[1] : d[0], hi = v ? d[3] : d[2];
    if (b.size() < 2) b = {lo, hi};
    b.front() = std::fmin(b.front(), lo);
    b.back() = std::fmax(b.back(), hi);
    return b;
}

}  // namespace

void face_props(KV_FACE* f, Props* pr, int n)
{
    double d[4];
    kv_domain((KV_OB*)f->srf, d);
    const double sign = f->flipnorm ? -1 : 1;
    const std::vector<double> breaks = knot_breaks(f->srf, d, false), vbreaks = knot_breaks(f->srf, d, true);
    // F varies with v across the whole strip below the loop, and is only
    // continuous across a knot of v: a chord is cut at those knots and into
    // pieces of at most 1/64 of the domain (a loop passing by a pole turns
    // half round it between two samples).
    const double most = (d[3] - d[1]) / 64;
    double sum[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    auto piece = [&](double u0, double v0, double u1, double v1) {
        const double dv = v1 - v0;
        const int m = most > 0 ? std::max(1, static_cast<int>(std::ceil(std::fabs(dv) / most))) : 1;
        for (int j = 0; j < m; ++j)
            for (int g = 0; g < 5; ++g) {
                const double t = (j + 0.5 + 0.5 * kGx[g]) / m;
                double F[8];
                inner(f->srf, breaks, d[0], u0 + t * (u1 - u0), v0 + t * dv, sign, F);
                for (int k = 0; k < 8; ++k) sum[k] += 0.5 * kGw[g] * dv / m * F[k];
            }
    };
    for (KV_BOUNDARY* b : ring_sp(f->ob)) {
        const auto L = loop_sp(b, n);
        for (size_t i = 0; i < L.size(); ++i) {
            const auto& a = L[i];
            const auto& c = L[(i + 1) % L.size()];
            const double dv = c[1] - a[1];
            if (dv == 0) continue;
            // The knots strictly between the ends, in the chord's order.
            std::vector<double> cuts;
            for (double k : vbreaks)
                if (k > std::fmin(a[1], c[1]) && k < std::fmax(a[1], c[1])) cuts.push_back(k);
            if (dv < 0) std::reverse(cuts.begin(), cuts.end());
            double u0 = a[0], v0 = a[1];
            for (double k : cuts) {
                const double u1 = a[0] + (k - a[1]) / dv * (c[0] - a[0]);
                piece(u0, v0, u1, k);
                u0 = u1, v0 = k;
            }
            piece(u0, v0, c[0], c[1]);
        }
    }
    pr->vol += sum[0];
    pr->area += std::fabs(sum[1]);
    for (int i = 0; i < 3; ++i) pr->m[i] += sum[2 + i], pr->n[i] += sum[5 + i];
    ++pr->faces;
}

Props shell_props(KV_SHELL* sh)
{
    Props pr;
    for (KV_FACE* f : ring_sp(sh->face0)) face_props(f, &pr);
    return pr;
}

Props ob_props(KV_OB* ob)
{
    if (kv_type(ob) == KV_SHELL_ID) return shell_props((KV_SHELL*)ob);
    Props all;
    KV_PART* p = (KV_PART*)ob;
    for (KV_SHELL* sh : ring_sp(p->oshell)) {
        const Props q = shell_props(sh);
        all.vol += q.vol;
        all.area += q.area;
        for (int i = 0; i < 3; ++i) all.m[i] += q.m[i], all.n[i] += q.n[i];
        all.faces += q.faces;
    }
    return all;
}

bool closed_solid(KV_OB* ob)
{
    if (kv_check(ob) != 0) return false;
    std::vector<KV_SHELL*> shells;
    if (kv_type(ob) == KV_SHELL_ID)
        shells.push_back((KV_SHELL*)ob);
    else if (kv_type(ob) == KV_PART_ID)
        shells = ring_sp(((KV_PART*)ob)->oshell);
    if (shells.empty() || shells[0]->outer != 1) return false;
    for (size_t i = 0; i < shells.size(); ++i) {
        if (i > 0 && shells[i]->outer != -1) return false;
        for (KV_FACE* f : ring_sp(shells[i]->face0))
            for (KV_BOUNDARY* b : ring_sp(f->ob))
                for (KV_TEDGE* te : ring_sp(b->te0)) {
                    if (!te->edge && !te->twin) continue;  // a pole
                    if (!te->twin || te->twin->twin != te || te->twin->owner->owner->owner != shells[i]) return false;
                }
    }
    return true;
}

double face_area3d(KV_FACE* f, int n)
{
    Props p;
    face_props(f, &p, n);
    return p.area;
}

}  // namespace kvtest
