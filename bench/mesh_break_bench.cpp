// mesh_break_bench.cpp - BreakMeshAtAngle on a closed latitude-longitude
// sphere of 200,000 triangles (600,000 corners to merge) at 60 degrees.  The
// goal is under one second: the corner merge must not compare every pair.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/point_arrays.h"
#include "document/mesh.h"

// Builds one sphere mesh, then times five BreakMeshAtAngle calls on that same input and prints the
// median. Points go in before faces, which refer to them by index, and each round's result is
// freed before the next.
int main()
{
    const int rings = 250, segs = 400;
    MESHDATA md;
    if (!InitMeshData(&md, 1)) return 1;
    const double north[3] = {0, 0, 1}, south[3] = {0, 0, -1};
    AddMeshPoint(&md, north);
    AddMeshPoint(&md, south);
    for (int i = 1; i <= rings; ++i)
        for (int j = 0; j < segs; ++j) {
            // Dividing by rings + 1 keeps every ring off the poles: th runs from pi/251 to 250
            // pi/251.
            double th = M_PI * i / (rings + 1), ph = 2 * M_PI * j / segs;
            const double p[3] = {std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph),
                                 std::cos(th)};
            AddMeshPoint(&md, p);
        }
    // Indices 0 and 1 are the poles, so rings start at 2. The modulo closes the seam: at(1, 400)
    // is 2 again, and the last point is at(250, 399) = 100001.
    auto at = [](int ring, int j) { return 2 + (ring - 1) * segs + (j % segs); };
    for (int j = 0; j < segs; ++j) {
        // The south cap takes j + 1 before j so that both caps wind outward.
        const int32_t a[3] = {0, at(1, j), at(1, j + 1)},
                      b[3] = {1, at(rings, j + 1), at(rings, j)};
        AddMeshFace(&md, a);
        AddMeshFace(&md, b);
        for (int i = 1; i < rings; ++i) {
            const int32_t c[3] = {at(i, j), at(i + 1, j), at(i + 1, j + 1)};
            const int32_t d[3] = {at(i, j), at(i + 1, j + 1), at(i, j + 1)};
            AddMeshFace(&md, c);
            AddMeshFace(&md, d);
        }
    }
    std::vector<double> ms;
    int points = 0;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        MESHDATA* out = BreakMeshAtAngle(&md, M_PI / 3);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        // Read after the clock stops, as is the freeing; -1 marks a null result.
        points = out ? out->npoints : -1;
        FreeMeshData(out);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("break angle over %d triangles: %.1f ms (median of %zu), %d points after\n",
                md.nfaces, ms[ms.size() / 2], ms.size(), points);
    FreePointArrays(&md);
    return 0;
}
