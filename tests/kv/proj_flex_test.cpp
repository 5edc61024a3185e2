// Flexes of a spline's projection on a direction, against a dense scan of
// the projection's second differences (de Boor evaluation of the test
// support, not the kernel's span code).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_proj_flex.h"
#include "kv/object/base/kv_ob.h"
#include "kv_test_util.h"

namespace proj_flex_test {

namespace {

// A two-span cubic over [0, 2] that wiggles across the direction p.
KV_SPLINE* pf_cubic(int rat)
{
    const std::vector<double> knots = {0, 0, 0, 1, 2, 2, 2};
    const double P[5][4] = {{0, 0, 0, 1},      {1, 2, 0.5, 0.7}, {2, -1.5, 1, 1.6},
                            {3, 1.5, -0.5, 0.8}, {4, 0, 0, 1}};
    std::vector<double> pts;
    for (const auto& q : P)
        for (int k = 0; k < (rat ? 4 : 3); ++k) pts.push_back(q[k]);
    return kvtest::make_spline(3, 3, knots, pts, rat);
}

const double kPfDir[3] = {0.2, 0.95, 0.1};

double pf_proj(KV_SPLINE* bs, double t)
{
    const std::vector<double> X = kvtest::eval(bs, t);
    return X[0] * kPfDir[0] + X[1] * kPfDir[1] + X[2] * kPfDir[2];
}

// Sign changes of the second differences over [a, b] (step h).
std::vector<double> pf_scan(KV_SPLINE* bs, double a, double b)
{
    const int n = 4000;
    const double h = (b - a) / n;
    std::vector<double> out;
    double prev = 0;
    for (int i = 1; i < n; ++i) {
        const double t = a + i * h;
        const double d2 = pf_proj(bs, t + h) - 2 * pf_proj(bs, t) + pf_proj(bs, t - h);
        if (i > 1 && (d2 < 0) != (prev < 0)) out.push_back(t - 0.5 * h);
        prev = d2;
    }
    return out;
}

// Per span and over the whole spline: the roots match the scan (polynomial
// cubics at most one per span), and the split inserts a knot at each while
// the curve stays the same.
TEST(ProjFlex, FlexesOfTheProjectionAgainstADenseScan)
{
    for (int rat : {0, 1}) {
        SCOPED_TRACE(rat);
        KV_SPLINE* bs = pf_cubic(rat);
        ASSERT_NE(bs, nullptr);
        std::vector<double> all;
        for (int span = 0; span < 2; ++span) {
            const std::vector<double> truth = pf_scan(bs, span, span + 1);
            bs->node = bs->node0;
            for (KV_NODE* nd = bs->node0; nd; nd = nd->next)
                if (*nd->t == span && nd->next && *nd->next->t > *nd->t) bs->node = nd;
            KV_SPLINE* bez = kv_bs_span_to_bez(bs, nullptr);
            ASSERT_NE(bez, nullptr);
            double r[32];
            int n = kv_bez_proj_flex_roots(bez, kPfDir, r);
            kv_bez_free(&bez);
            std::sort(r, r + n);
            ASSERT_EQ(n, static_cast<int>(truth.size())) << "span " << span;
            if (!rat) {
                EXPECT_LE(n, 1);
            }
            for (int k = 0; k < n; ++k) EXPECT_NEAR(r[k], truth[static_cast<size_t>(k)], 1e-3);
            all.insert(all.end(), truth.begin(), truth.end());
        }
        ASSERT_FALSE(all.empty());
        std::vector<double> before;
        for (int i = 0; i <= 200; ++i) before.push_back(pf_proj(bs, 2.0 * i / 200));
        EXPECT_EQ(kv_bs_split_proj_flex(bs, kPfDir), static_cast<int>(all.size()));
        const std::vector<double> knots = kvtest::knots_of(bs);
        for (double t : all) {
            bool has = false;
            for (double k : knots) has = has || std::fabs(k - t) < 1e-3;
            EXPECT_TRUE(has) << t;
        }
        for (int i = 0; i <= 200; ++i) EXPECT_NEAR(pf_proj(bs, 2.0 * i / 200), before[static_cast<size_t>(i)], 1e-12);
        // Each span of the split bends one way only along p.
        for (size_t j = 0; j + 1 < knots.size(); ++j) {
            if (!(knots[j + 1] > knots[j])) continue;
            EXPECT_TRUE(pf_scan(bs, knots[j] + 1e-3, knots[j + 1] - 1e-3).empty()) << knots[j];
        }
        kvtest::del(bs);
    }
}

// A straight projection (p across a planar curve's plane) has no flexes.
TEST(ProjFlex, AVanishingSecondDerivativeGivesNoRoots)
{
    KV_SPLINE* bs = pf_cubic(1);
    const double z[3] = {0, 0, 0};
    EXPECT_EQ(kv_bs_split_proj_flex(bs, z), 0);
    kvtest::del(bs);
}

}  // namespace

}  // namespace proj_flex_test
