// regen_model.h - shared pieces of the regeneration tests: a cubic curve of
// a wound model and an interrupt key pressed while a given object is drawn.
#pragma once

#include "document/kvobject.h"
#include "document/object.h"
#include "platform/test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace regenmodel {

// The i-th cubic curve of `spans` uniform spans along a wound path, a few
// pixels long with one span.
inline void AddCurve(int i, int spans)
{
    const int n = spans + 3;
    std::vector<double> cv, knot;
    for (int k = 0; k < n; ++k) {
        const double t = i + k / 3.0;
        cv.insert(cv.end(), {6 * std::cos(0.05 * t) * (0.6 + 0.4 * std::sin(0.013 * t)),
                             5 * std::sin(0.057 * t) + 0.05 * std::sin(0.7 * (i + k)),
                             0.3 * std::sin(0.11 * t)});
    }
    for (int k = 0; k < n + 4; ++k) knot.push_back(k < 4 ? 0 : k >= n ? spans : k - 3);
    GK_NURB nurb{3, 0, 4, n, cv.data(), knot.data() + 1};
    ASSERT_EQ(AddKvObject(NurbToKvCurve(&nurb)), 1);
}

// The kernel class's drawing, with an interrupt key pressed while the
// object `press_at` (counted from 0) is drawn.
struct KeyAt {
    static inline int (*draw)(HEADER*, VIEWPORT*, INTERRUPTFN) = nullptr;
    static inline int drawn = 0, press_at = -1;
    static int Draw(HEADER* h, VIEWPORT* vp, INTERRUPTFN interrupt)
    {
        if (drawn++ == press_at) headless::KeyDown(VK_ESCAPE);
        return draw(h, vp, interrupt);
    }
};

}  // namespace regenmodel
