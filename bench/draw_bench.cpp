// draw_bench.cpp - the wireframe regeneration's span flattening: 100,000
// cubic Bezier spans (a long wound curve filling a 1600 x 1000 buffer, most
// spans a few pixels long) through BezierToScreenLines, chords counted, not
// rasterised.  The goal for the whole regeneration is under 16 ms.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "view/draw.h"
#include "core/view_types.h"

namespace {

int Count(int, int, int, int, double, double, void* data)
{
    ++*static_cast<long*>(data);
    return 1;
}

}  // namespace

int main()
{
    const int spans = 100000;
    // Cubic spans of a spring seen from the side, in homogeneous
    // coordinates, four control points of four doubles each.
    std::vector<double> cv;
    cv.reserve(static_cast<size_t>(spans) * 16);
    auto at = [](double t, double* p) {
        p[0] = 800 + 700 * std::cos(0.0021 * t) * (0.6 + 0.4 * std::sin(0.00003 * t));
        p[1] = 500 + 450 * std::sin(0.0023 * t);
        p[2] = 0;
        p[3] = 1;
    };
    for (int i = 0; i < spans; ++i) {
        for (int k = 0; k < 4; ++k) {
            double p[4];
            at(i + k / 3.0, p);
            // Inner points pushed off the chord a little, as a curved span's are.
            if (k == 1 || k == 2) p[1] += 0.2 * std::sin(0.7 * i);
            cv.insert(cv.end(), p, p + 4);
        }
    }
    VIEWPORT vp{};
    vp.projection = 1;
    vp.clipbox[0] = 0;
    vp.clipbox[1] = 0;
    vp.clipbox[2] = 1599;
    vp.clipbox[3] = 999;
    const double M[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<double> ms;
    long chords = 0;
    for (int round = 0; round < 7; ++round) {
        chords = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < spans; ++i)
            BezierToScreenLines(&cv[static_cast<size_t>(i) * 16], 4, &vp, M, 1.0, Count, &chords);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("100,000 cubic spans flattened: %.2f ms (median of %zu), %ld chords\n",
                ms[ms.size() / 2], ms.size(), chords);
    return 0;
}
