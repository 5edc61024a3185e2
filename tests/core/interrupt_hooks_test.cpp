// The libraries' interrupt hooks installed at start-up: Escape waiting in
// the queue stops kernel ticks and GK loops (which then end as GkError's
// cancelled integration shows); nothing else does.
#include "app/app_harness.h"
#include "core/interrupt.h"
#include "core/interrupt_hooks.h"
#include "gk/error.h"
#include "kv/eval/numeric/kv_tick.h"

namespace interrupt_hooks_test {

using apptest::AppTest;

namespace {

class InterruptHooks : public AppTest {};

TEST_F(InterruptHooks, EscapeStopsKernelTicksAndGkLoops)
{
    using namespace headless;
    RunUntilIdle();
    ASSERT_EQ(kv_tick_callback, KernelTickHook);
    EXPECT_EQ(kv_tick(600), 1);
    EXPECT_EQ(GK_CheckCancel(), GK_SUCCESS);
    Type("a");  // other keys leave the work alone
    EXPECT_EQ(kv_tick(600), 1);
    RunUntilIdle();

    KeyDown(VK_ESCAPE);
    EXPECT_EQ(kv_tick(600), 0);
    EXPECT_EQ(kv_tick(600), 1);  // the key was taken
    KeyDown(VK_ESCAPE);
    EXPECT_EQ(GK_CheckCancel(), GK_CANCEL);
    EXPECT_EQ(GK_CheckCancel(), GK_SUCCESS);
}

// While a pick waits for input, the Escape that stops work done for it
// (closest points, tracking) is left for the pick, which then ends with that
// one key; outside input loops the stop takes the key as before.
TEST_F(InterruptHooks, APickKeepsTheEscapeThatStopsItsWork)
{
    using namespace headless;
    RunUntilIdle();
    struct Depth {
        Depth() { ++InputLoopDepth; }
        ~Depth() { --InputLoopDepth; }
    };
    {
        Depth picking;
        KeyDown(VK_ESCAPE);
        EXPECT_EQ(kv_tick(600), 0);
        EXPECT_EQ(GK_CheckCancel(), GK_CANCEL);  // still queued
        EXPECT_EQ(kv_tick(600), 0);
    }
    EXPECT_EQ(kv_tick(600), 0);  // no pick now: taken
    EXPECT_EQ(kv_tick(600), 1);
}

}  // namespace

}  // namespace interrupt_hooks_test
