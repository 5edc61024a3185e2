// gi_curve_check.h - checks of the curves the kernel commands leave: that a
// curve passes through given points, and its unit end tangents.
#pragma once

#include "commands/cmd_fixture.h"
#include "kv/object/base/kv_param.h"

#include <cmath>

namespace gitest {

// Each point is the curve's nearest point to itself.
inline void ExpectThrough(KV_OB* crv, const double (*pts)[3], int n)
{
    for (int i = 0; i < n; ++i) {
        double t[2], q[3];
        ASSERT_EQ(kv_closest_param(crv, pts[i], t), 0);
        ASSERT_GE(kv_eval1_0(t[0], crv, q), 0);
        cmdtest::ExpectPoint(q, pts[i], 1e-6, "through #" + std::to_string(i));
    }
}

// The ends and the unit directions of travel there, by differences.
struct ENDS {
    double a[3], b[3], da[3], db[3];
};

inline ENDS EndsOf(KV_OB* ob)
{
    ENDS e{};
    double d[2];
    EXPECT_EQ(kv_domain(ob, d), 0);
    const double h = 1e-6 * (d[1] - d[0]);
    double a2[3], b2[3];
    kv_eval1_0(d[0], ob, e.a);
    kv_eval1_0(d[1], ob, e.b);
    kv_eval1_0(d[0] + h, ob, a2);
    kv_eval1_0(d[1] - h, ob, b2);
    for (int k = 0; k < 3; ++k) {
        e.da[k] = a2[k] - e.a[k];
        e.db[k] = e.b[k] - b2[k];
    }
    for (double* v : {e.da, e.db}) {
        const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int k = 0; k < 3; ++k) v[k] /= n;
    }
    return e;
}

}  // namespace gitest
