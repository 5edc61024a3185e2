// sew_test.cpp: sewing faces into shells: edge joins, vertex repair, edge
// surgery, boundary and shell utilities, shell and face joins, and the
// randomized sewing of cut-up closed fixtures.
#include <gtest/gtest.h>

#include <cmath>

#include "../../fuzz/kv_sew_gen.h"
#include "kv/object/kv_init.h"

namespace {

class SewRandom : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { kv_init(); }
};

TEST_P(SewRandom, CutBoxSewsBackClosed)
{
    for (int seed = 0; seed < 40; ++seed) {
        sewgen::Rng rng(static_cast<uint64_t>(seed) * 7919u + 17u);
        const std::string fault = sewgen::run_case(rng, GetParam());
        EXPECT_EQ(fault, "") << "seed " << seed << ", mode " << GetParam();
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SewRandom, ::testing::Values(0, 1));

}  // namespace
