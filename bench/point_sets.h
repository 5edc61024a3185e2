// point_sets.h - an answer's points against the truth's: the oracle the
// intersection benchmarks count wrong answers with, on both kernels alike.
#pragma once

#include <cmath>
#include <vector>

// Every truth point has an answer within tol and every answer lies within
// tol of a truth point (points as x, y, z each).
inline bool points_agree(const std::vector<double>& got, const std::vector<double>& truth, double tol = 1e-5)
{
    auto covered = [tol](const std::vector<double>& from, const std::vector<double>& by) {
        for (size_t i = 0; i < from.size(); i += 3) {
            bool hit = false;
            for (size_t j = 0; j < by.size() && !hit; j += 3)
                hit = std::hypot(from[i] - by[j], from[i + 1] - by[j + 1], from[i + 2] - by[j + 2]) < tol;
            if (!hit) return false;
        }
        return true;
    };
    return covered(truth, got) && covered(got, truth);
}
