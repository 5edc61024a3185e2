// offset_dist_field.h: two bases of fitted offsets (a bump and a dome
// with a pole side) and the independent judge of offset surfaces: the
// distance from a point to a base surface by a dense grid search refined by
// pattern steps on the tensor-product sum (no kernel evaluation), and the
// count of an offset's samples that miss |d| or lie on the wrong side.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_srf_util.h"

namespace kvtest {

// A bicubic bump: 7 x 7 poles on [0, 4]^2, z 0.3 on the middle 3 x 3 and
// 0.6 at the centre.
inline SrfData offset_bump()
{
    SrfData d;
    d.mu = d.mv = 3;
    d.nu = d.nv = 4;
    d.ku = d.kv = {0, 0, 0, 1, 2, 3, 4, 4, 4};
    for (int j = 0; j < 7; ++j)
        for (int i = 0; i < 7; ++i) {
            const bool mid = i >= 2 && i <= 4 && j >= 2 && j <= 4;
            d.pts.insert(d.pts.end(), {4.0 * i / 6, 4.0 * j / 6,
                                       i == 3 && j == 3 ? 0.6
                                       : mid            ? 0.3
                                                        : 0.0});
        }
    return d;
}

// A quarter dome whose side v = 0 collapses to its apex (0, 0, 1).
inline SrfData offset_dome()
{
    SrfData d;
    d.mu = d.mv = 3;
    d.nu = d.nv = 1;
    d.ku = d.kv = {0, 0, 0, 1, 1, 1};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const double a = 0.5 * M_PI * i / 3, r = j / 3.0;
            d.pts.insert(d.pts.end(), {r * std::cos(a), r * std::sin(a), 1 - 0.6 * r * r});
        }
    return d;
}

// A rational quarter torus (major radius 4, tube 1): u a quarter turn about
// the z axis, v once around the tube from its outer point upwards (four
// quarter arcs, knots 0 .. 4); biquadratic, 3 x 9 poles.
inline SrfData offset_quarter_torus()
{
    const double w = std::sqrt(0.5);
    const double tube[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    const double turn[3][2] = {{1, 0}, {1, 1}, {0, 1}};
    SrfData d;
    d.mu = d.mv = 2;
    d.nu = 1;
    d.nv = 7;
    d.ku = {0, 0, 1, 1};
    d.kv = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
    d.rat = 1;
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 3; ++i) {
            const double r = 4 + tube[j][0];
            d.pts.insert(d.pts.end(), {r * turn[i][0], r * turn[i][1], tube[j][1],
                                       (i == 1 ? w : 1) * (j % 2 ? w : 1)});
        }
    return d;
}

inline std::vector<double> offset_base_pt(const SrfData& d, double u, double v)
{
    return kvtest::srf_sum(d, u, v, 1, 1, 0, 0);
}

// The unit normal by central differences of the independent evaluator.
inline std::vector<double> offset_fd_normal(const SrfData& d, double u, double v)
{
    const double h = 1e-5;
    std::vector<double> Su(3), Sv(3);
    const auto a = offset_base_pt(d, u + h, v), b = offset_base_pt(d, u - h, v),
               c = offset_base_pt(d, u, v + h), e = offset_base_pt(d, u, v - h);
    for (int k = 0; k < 3; ++k) {
        Su[k] = (a[k] - b[k]) / (2 * h);
        Sv[k] = (c[k] - e[k]) / (2 * h);
    }
    std::vector<double> N = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                             Su[0] * Sv[1] - Su[1] * Sv[0]};
    const double l = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    for (double& x : N) x /= l;
    return N;
}

inline double pt_dist(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Distance from Q to the base by a dense grid search refined by shrinking
// pattern steps; the side of Q against the normal at the foot into *side.
struct OffsetDistField {
    const SrfData& d;
    double u0, u1, v0, v1;
    int n = 40;
    std::vector<double> grid;
    explicit OffsetDistField(const SrfData& s)
        : d(s), u0(s.ku[s.mu - 1]), u1(s.ku[s.mu - 1 + s.nu]), v0(s.kv[s.mv - 1]),
          v1(s.kv[s.mv - 1 + s.nv])
    {
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                const auto P = offset_base_pt(d, u0 + (u1 - u0) * i / n, v0 + (v1 - v0) * j / n);
                grid.insert(grid.end(), P.begin(), P.end());
            }
    }
    // Pattern steps from (u, v) whose distance is *bd, down to the foot.
    void descend(const double* Q, double* u, double* v, double* bd) const
    {
        double hu = (u1 - u0) / n, hv = (v1 - v0) / n;
        while (hu > 1e-7 * (u1 - u0)) {
            bool moved = false;
            const double du[4] = {hu, -hu, 0, 0}, dv[4] = {0, 0, hv, -hv};
            for (int k = 0; k < 4; ++k) {
                const double a = std::clamp(*u + du[k], u0, u1), b = std::clamp(*v + dv[k], v0, v1);
                const auto P = offset_base_pt(d, a, b);
                const double e = pt_dist(Q, P.data());
                if (e < *bd) {
                    *bd = e;
                    *u = a;
                    *v = b;
                    moved = true;
                }
            }
            if (!moved) {
                hu *= 0.5;
                hv *= 0.5;
            }
        }
    }
    // The foot's (u, v) into foot[0], foot[1] when asked.
    double operator()(const double* Q, double* side, double* foot = nullptr) const
    {
        double bd = 1e300;
        for (int k = 0; k <= (n + 1) * (n + 1) - 1; ++k)
            bd = std::min(bd, pt_dist(Q, &grid[3 * static_cast<size_t>(k)]));
        // Every node as near as the nearest is a start: on a closed surface
        // the seam's nodes come twice, and only one copy can step towards
        // the foot (the other is held at the domain's end).
        const double start = bd;
        bd = 1e300;
        double u = u0, v = v0;
        for (int k = 0; k <= (n + 1) * (n + 1) - 1; ++k) {
            double e = pt_dist(Q, &grid[3 * static_cast<size_t>(k)]);
            if (e > start + 1e-9) continue;
            double a = u0 + (u1 - u0) * (k % (n + 1)) / n, b = v0 + (v1 - v0) * (k / (n + 1)) / n;
            descend(Q, &a, &b, &e);
            if (e < bd) {
                bd = e;
                u = a;
                v = b;
            }
        }
        if (foot) {
            foot[0] = u;
            foot[1] = v;
        }
        if (side) {
            const auto P = offset_base_pt(d, u, v);
            const auto N = offset_fd_normal(d, std::clamp(u, u0 + 1e-4, u1 - 1e-4),
                                            std::clamp(v, v0 + 1e-4, v1 - 1e-4));
            *side = (Q[0] - P[0]) * N[0] + (Q[1] - P[1]) * N[1] + (Q[2] - P[2]) * N[2];
        }
        return bd;
    }
};

// Samples of the approximation (a grid of (steps + 1)^2, 13 x 13 unless
// told) farther than tol from |d| off the base or on the wrong side.
inline int offset_wrong_samples(const SrfData& base, KV_SURFACE* a, double d, double tol,
                                double* worst, int first_row = 0, int steps = 12)
{
    const OffsetDistField field(base);
    double dom[4];
    kv_domain((KV_OB*)a, dom);
    int wrong = 0;
    *worst = 0;
    for (int j = first_row; j <= steps; ++j)
        for (int i = 0; i <= steps; ++i) {
            double Q[3];
            kv_eval2_0(dom[0] + (dom[2] - dom[0]) * i / steps,
                       dom[1] + (dom[3] - dom[1]) * j / steps, (KV_OB*)a, Q);
            double side = 0;
            const double e = std::fabs(field(Q, &side) - std::fabs(d));
            *worst = std::max(*worst, e);
            if (e > tol || side * d < 0) ++wrong;
        }
    return wrong;
}

}  // namespace kvtest
