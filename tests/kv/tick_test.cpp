// The progress and interrupt ticks, with and without a hook.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "kv/eval/numeric/kv_tick.h"

namespace tick_test {

namespace {

std::vector<std::pair<int, int>> seen;
int answer = 0;

int recording_hook(int done, int total)
{
    seen.emplace_back(done, total);
    return answer;
}

// Each test starts idle (an end of the last owner) with its own hook.
class Tick : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = kv_set_tick_callback(recording_hook);
        for (int id : {600, 601}) kv_tick_end(id);
        kv_set_tick_callback(nullptr);
        seen.clear();
        answer = 0;
    }
    void TearDown() override { kv_set_tick_callback(saved_); }
    KV_TICK_FN saved_ = nullptr;
};

using Calls = std::vector<std::pair<int, int>>;

TEST_F(Tick, WithoutAHookEverythingGoesOn)
{
    EXPECT_EQ(kv_tick_begin(601, 0), 0);
    EXPECT_EQ(kv_tick_begin(-3, 5), 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(kv_tick(601), 1);
    kv_tick_end(601);
    // Installing a hook now: no job was left owning the reports.
    kv_set_tick_callback(recording_hook);
    EXPECT_EQ(kv_tick_begin(600, 2), 0);
    EXPECT_EQ(seen, (Calls{{0, 2}}));
}

TEST_F(Tick, OneJobReportsItsCountAndEnd)
{
    kv_set_tick_callback(recording_hook);
    EXPECT_EQ(kv_tick_begin(601, 8), 0);
    EXPECT_EQ(kv_tick(601), 1);
    EXPECT_EQ(kv_tick(601), 1);
    kv_tick_end(600);  // not the owner
    EXPECT_EQ(seen, (Calls{{0, 8}, {0, 8}, {0, 8}}));
    kv_tick_end(601);
    EXPECT_EQ(seen.back(), std::make_pair(0, 0));
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(Tick, ASecondBeginLeavesNoOwner)
{
    kv_set_tick_callback(recording_hook);
    EXPECT_EQ(kv_tick_begin(600, 3), 0);
    EXPECT_EQ(kv_tick_begin(601, 5), 0);
    EXPECT_EQ(kv_tick(601), 1);
    kv_tick_end(601);
    kv_tick_end(600);
    EXPECT_EQ(seen, (Calls{{0, 3}, {0, 3}}));
}

TEST_F(Tick, BadCountOrIdIsRefused)
{
    kv_set_tick_callback(recording_hook);
    EXPECT_EQ(kv_tick_begin(601, 0), -1);
    EXPECT_EQ(kv_tick_begin(0, 4), -1);
    EXPECT_TRUE(seen.empty());
    kv_tick_end(0);
    EXPECT_TRUE(seen.empty());
}

TEST_F(Tick, HookAnswerStopsTheJob)
{
    kv_set_tick_callback(recording_hook);
    kv_tick_begin(601, 4);
    answer = 0;
    EXPECT_EQ(kv_tick(601), 1);
    answer = 7;
    EXPECT_EQ(kv_tick(601), 0);
    // The hook is asked on every tick, owner or not.
    kv_tick_end(601);
    EXPECT_EQ(kv_tick(5873), 0);
    EXPECT_EQ(seen.back(), std::make_pair(0, 0));
}

}  // namespace

}  // namespace tick_test
