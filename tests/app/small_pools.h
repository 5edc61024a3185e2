// small_pools.h - for tests of the emptying: the display pools cut into
// small blocks, so that a few dozen objects fill many, with the blocks each
// held when cut; and a fan of one-span cubic kernel curves.
#pragma once
#include "document/bezlist.h"
#include "document/kvobject.h"
#include "view/dlist.h"

#include <cmath>
#include <cstddef>

namespace apptest {

class SmallPools {
public:
    // Small blocks from now on; the blocks each pool holds now.
    void Set()
    {
        dlist_was_ = SetDlistPoolBlockBytes(256);
        span_was_ = SetBezlistPoolBlockBytes(512);
        node_was_ = SetDisplayNodePoolBlockBytes(512);
        held_[0] = DlistPoolBlocks();
        held_[1] = BezlistPoolBlocks();
        held_[2] = DisplayNodePoolBlocks();
    }
    void Restore() const
    {
        SetDlistPoolBlockBytes(dlist_was_);
        SetBezlistPoolBlockBytes(span_was_);
        SetDisplayNodePoolBlockBytes(node_was_);
    }
    // The blocks pool 0 (display lists), 1 (span lists) or 2 (display
    // nodes) held at Set.
    int Held(int pool) const { return held_[pool]; }

private:
    size_t dlist_was_ = 0, span_was_ = 0, node_was_ = 0;
    int held_[3] = {};
};

// A one-span cubic, the i-th of a fan.
inline KV_CURVE* FanCubic(int i)
{
    double cv[12];
    for (int k = 0; k < 4; ++k) {
        const double t = i + k / 3.0;
        cv[3 * k] = 6 * std::cos(0.15 * t);
        cv[3 * k + 1] = 5 * std::sin(0.17 * t);
        cv[3 * k + 2] = 0.1 * k;
    }
    double knot[6] = {0, 0, 0, 1, 1, 1};
    GK_NURB nurb{3, 0, 4, 4, cv, knot};
    return NurbToKvCurve(&nurb);
}

}  // namespace apptest
