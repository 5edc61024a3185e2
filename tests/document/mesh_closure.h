// mesh_closure.h - the closure checks of a closed shell's triangle arrays:
// watertight after welding equal points, corner normals on the side of
// each triangle's winding, unit normals, texture coordinates in [0, 1] and
// the enclosed volume.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <numeric>
#include <utility>
#include <vector>

#include "document/kvmesh.h"

namespace meshtest {

using V3 = std::array<double, 3>;

// Points within 1e-9 of each other share one id.
inline std::vector<int> WeldEqualPoints(const MESHARRAYS& r)
{
    const int n = r.npoints;
    std::vector<int> order(n), id(n);
    std::iota(order.begin(), order.end(), 0);
    std::iota(id.begin(), id.end(), 0);
    auto P = [&](int i) { return r.points + 3 * (size_t)i; };
    std::sort(order.begin(), order.end(), [&](int a, int b) { return P(a)[0] < P(b)[0]; });
    for (int s = 0; s < n; ++s)
        for (int t = s - 1; t >= 0 && P(order[s])[0] - P(order[t])[0] < 1e-9; --t) {
            const double *A = P(order[s]), *B = P(order[t]);
            if (std::hypot(A[0] - B[0], A[1] - B[1], A[2] - B[2]) < 1e-9) {
                id[order[s]] = id[order[t]];
                break;
            }
        }
    return id;
}

// Watertight after welding equal points (every directed edge once, with
// its reverse), every corner normal on the side of the triangle's winding
// (at most perpendicular with `crease_shared`, where one point serves both
// sides of a crease), unit normals at used points, texture coordinates in
// [0, 1], and the enclosed volume.
inline void ExpectClosedOutwardTextured(const MESHARRAYS& r, double want_volume, bool crease_shared = false)
{
    ASSERT_GT(r.nfaces, 0);
    const std::vector<int> id = WeldEqualPoints(r);
    std::map<std::pair<int, int>, int> directed;
    double volume = 0;
    int inward = 0, off_unit = 0, outside = 0;
    for (int t = 0; t < r.nfaces; ++t) {
        const int32_t* T = r.faces + 3 * t;
        for (int k = 0; k < 3; ++k) {
            ASSERT_GE(T[k], 0);
            ASSERT_LT(T[k], r.npoints);
            ++directed[{id[T[k]], id[T[(k + 1) % 3]]}];
        }
        const double *A = r.points + 3 * T[0], *B = r.points + 3 * T[1], *C = r.points + 3 * T[2];
        const V3 u = {B[0] - A[0], B[1] - A[1], B[2] - A[2]}, v = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
        const V3 n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        volume += (A[0] * n[0] + A[1] * n[1] + A[2] * n[2]) / 6;
        for (int k = 0; k < 3; ++k) {
            const double* N = r.normals + 3 * T[k];
            const double dot = (N[0] * n[0] + N[1] * n[1] + N[2] * n[2]) / std::hypot(n[0], n[1], n[2]);
            if (crease_shared ? dot < -1e-9 : dot <= 0) ++inward;
        }
    }
    std::vector<bool> used(r.npoints);
    for (int i = 0; i < 3 * r.nfaces; ++i) used[r.faces[i]] = true;
    for (int i = 0; i < r.npoints; ++i) {
        if (!used[i]) continue;
        const double* N = r.normals + 3 * i;
        if (std::fabs(std::hypot(N[0], N[1], N[2]) - 1.0) > 1e-9) ++off_unit;
        const double eps = 1e-12;  // the scaling's rounding
        if (!(r.tex_u[i] >= -eps && r.tex_u[i] <= 1 + eps && r.tex_v[i] >= -eps && r.tex_v[i] <= 1 + eps))
            ++outside;
    }
    int twice = 0, open = 0;
    for (const auto& [k, n] : directed) {
        if (n != 1) ++twice;
        if (!directed.count({k.second, k.first})) ++open;
    }
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(inward, 0);
    EXPECT_EQ(off_unit, 0);
    EXPECT_EQ(outside, 0);
    EXPECT_NEAR(volume, want_volume, 0.05 * want_volume);
}

// Every used point on the surface (distance below 1e-9 by the closed form
// `dist`) and every edge's midpoint within `chord(length)` of it.
inline void ExpectOnTheSurface(const MESHARRAYS& r, const std::function<double(const double*)>& dist,
                               const std::function<double(double)>& chord)
{
    double worst_point = 0;
    int far_edges = 0;
    for (int t = 0; t < r.nfaces; ++t)
        for (int k = 0; k < 3; ++k) {
            const double* A = r.points + 3 * r.faces[3 * t + k];
            const double* B = r.points + 3 * r.faces[3 * t + (k + 1) % 3];
            worst_point = std::max(worst_point, dist(A));
            const double M[3] = {(A[0] + B[0]) / 2, (A[1] + B[1]) / 2, (A[2] + B[2]) / 2};
            if (dist(M) > chord(std::hypot(A[0] - B[0], A[1] - B[1], A[2] - B[2]))) ++far_edges;
        }
    EXPECT_LT(worst_point, 1e-9);
    EXPECT_EQ(far_edges, 0) << "edge midpoints beyond the chord height";
}

}  // namespace meshtest
