// cut_shell_oracle.h: independent measures of a shell cut open by a plane,
// shared by the split tests and the split benchmark.  A part's area and its
// flux of X - O (O on the cutting plane, so the missing cap adds nothing
// and a third of the flux is the volume the part bounds with its cap) by
// Green's theorem over every face's loops, the p-curves sampled densely,
// Gauss-Legendre along each chord and across, the chords' error
// extrapolated away; the 3-D samples of the
// part's naked edges (its cut) and of all its edges; the distance from a
// polygon (a true section).  Header only.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/kv_types.h"

namespace kvtest {

using CutV3 = std::array<double, 3>;

struct CutMeasure {
    double area = 0;
    double flux = 0;  // int (X - O) . N, N outward (flipnorm turns it)
    int faces = 0;
};

namespace cut_oracle {

inline constexpr double kGx[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                                  0.9061798459386640};
inline constexpr double kGw[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                                  0.4786286704993665, 0.2369268850561891};

// |N| and (X - O) . N at (u, v), N = Su x Sv times sign.
inline void integrand(KV_SURFACE* s, double u, double v, double sign, const double* O, double* out)
{
    double P[3], Su[3], Sv[3];
    kv_eval_srf_d1(u, v, s, P, Su, Sv);
    const double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                         Su[0] * Sv[1] - Su[1] * Sv[0]};
    out[0] = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    out[1] = sign * ((P[0] - O[0]) * N[0] + (P[1] - O[1]) * N[1] + (P[2] - O[2]) * N[2]);
}

// F(u, v) = int_{u0}^{u} f(s, v) ds, `panels` panels of five points.
inline void inner(KV_SURFACE* s, double u0, double u, double v, double sign, const double* O, int panels,
                  double* F)
{
    F[0] = F[1] = 0;
    const double h = (u - u0) / panels;
    for (int p = 0; p < panels; ++p)
        for (int g = 0; g < 5; ++g) {
            double f[2];
            integrand(s, u0 + h * (p + 0.5 + 0.5 * kGx[g]), v, sign, O, f);
            F[0] += 0.5 * h * kGw[g] * f[0];
            F[1] += 0.5 * h * kGw[g] * f[1];
        }
}

template <class T> std::vector<T*> ring_of(T* first)
{
    std::vector<T*> out;
    for (T* x = first; x && out.size() < 100000; x = x->next) {
        out.push_back(x);
        if (x->next == first) break;
    }
    return out;
}

// The loop sums of F dv over a face's loops in the parameter plane, each
// p-curve sampled at n chords.
inline void loop_sums(KV_FACE* f, const double* O, int n, int panels, double* sum)
{
    double d[4];
    kv_domain((KV_OB*)f->srf, d);
    const double sign = f->flipnorm ? -1 : 1;
    sum[0] = sum[1] = 0;
    for (KV_BOUNDARY* b : ring_of(f->ob)) {
        std::vector<std::array<double, 2>> L;
        for (KV_TEDGE* te : ring_of(b->te0)) {
            double t[2];
            kv_domain((KV_OB*)te->pedge, t);
            for (int i = 0; i < n; ++i) {
                double uv[2];
                kv_eval1_0(t[0] + (t[1] - t[0]) * i / n, (KV_OB*)te->pedge, uv);
                L.push_back({uv[0], uv[1]});
            }
        }
        for (size_t i = 0; i < L.size(); ++i) {
            const auto& a = L[i];
            const auto& c = L[(i + 1) % L.size()];
            const double dv = c[1] - a[1];
            if (dv == 0) continue;
            for (int g = 0; g < 5; ++g) {
                const double s = 0.5 + 0.5 * kGx[g];
                double F[2];
                inner(f->srf, d[0], a[0] + s * (c[0] - a[0]), a[1] + s * dv, sign, O, panels, F);
                sum[0] += 0.5 * kGw[g] * dv * F[0];
                sum[1] += 0.5 * kGw[g] * dv * F[1];
            }
        }
    }
}

}  // namespace cut_oracle

// One face: int_D f by the loop sums at n and 2n chords an edge, the
// chords' error (of order 1 / n^2 on curved p-curves) extrapolated away.
inline CutMeasure face_cut_measure(KV_FACE* f, const double* O, int n = 200, int panels = 12)
{
    double s1[2], s2[2];
    cut_oracle::loop_sums(f, O, n, panels, s1);
    cut_oracle::loop_sums(f, O, 2 * n, panels, s2);
    const double sum[2] = {(4 * s2[0] - s1[0]) / 3, (4 * s2[1] - s1[1]) / 3};
    CutMeasure m;
    // The loops run either way round in the parameter plane; the area's
    // sign says which, and the flux follows it.
    const double turn = sum[0] < 0 ? -1 : 1;
    m.area = turn * sum[0];
    m.flux = turn * sum[1];
    m.faces = 1;
    return m;
}

inline CutMeasure shell_cut_measure(KV_SHELL* sh, const double* O, int n = 200, int panels = 12)
{
    CutMeasure all;
    for (KV_FACE* f : cut_oracle::ring_of(sh->face0)) {
        const CutMeasure m = face_cut_measure(f, O, n, panels);
        all.area += m.area;
        all.flux += m.flux;
        all.faces += 1;
    }
    return all;
}

// 3-D samples (n + 1 an edge) of the shell's trimmed edges that have a 3-D
// curve: the naked ones only (no twin), or all.
inline std::vector<std::vector<CutV3>> shell_edge_samples(KV_SHELL* sh, bool naked_only, int n = 100)
{
    std::vector<std::vector<CutV3>> out;
    for (KV_FACE* f : cut_oracle::ring_of(sh->face0))
        for (KV_BOUNDARY* b : cut_oracle::ring_of(f->ob))
            for (KV_TEDGE* te : cut_oracle::ring_of(b->te0)) {
                if (!te->edge || (naked_only && te->twin)) continue;
                double t[2];
                if (kv_domain(te->edge, t) < 0) continue;
                std::vector<CutV3> s;
                for (int i = 0; i <= n; ++i) {
                    CutV3 P{};
                    kv_eval1_0(t[0] + (t[1] - t[0]) * i / n, te->edge, P.data());
                    s.push_back(P);
                }
                out.push_back(std::move(s));
            }
    return out;
}

// The distance of X from the closed polygon through the corners.
inline double polygon_distance(const CutV3& X, const std::vector<CutV3>& corners)
{
    double best = 1e30;
    for (size_t k = 0; k < corners.size(); ++k) {
        const CutV3& a = corners[k];
        const CutV3& b = corners[(k + 1) % corners.size()];
        double ab[3], ax[3], abab = 0, axab = 0;
        for (int i = 0; i < 3; ++i) {
            ab[i] = b[i] - a[i];
            ax[i] = X[i] - a[i];
            abab += ab[i] * ab[i];
            axab += ax[i] * ab[i];
        }
        const double t = std::clamp(axab / abab, 0.0, 1.0);
        double d = 0;
        for (int i = 0; i < 3; ++i) d += (ax[i] - t * ab[i]) * (ax[i] - t * ab[i]);
        best = std::min(best, std::sqrt(d));
    }
    return best;
}

}  // namespace kvtest
