// Start-up values, the binomial table, the angle tolerance, check mode, the
// clean-up list, and the tests' guard of the kernel's settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kv/construct/kv_err_hook.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_pob2.h"
#include "kv/object/curve/kv_spline_geo.h"
#include "kv/object/base/kv_stream.h"
#include "kv_test_util.h"

namespace init_test {

namespace {

TEST(Init, GlobalNumbers)
{
    // The kv_eps group hangs together: kv_eps is 2^-52, kv_eps10 ten times that, kv_eps_sq its
    // square 2^-104 and kv_sqrt_eps its root 2^-26.
    struct Case {
        const char* name;
        double value, expected;
    } cases[] = {
        {"kv_tol_dist", kv_tol_dist, 1e-6},
        {"kv_tol_rel", kv_tol_rel, 1e-10},
        {"kv_tol_tiny", kv_tol_tiny, 1e-12},
        {"kv_tol_small", kv_tol_small, 9.999999999999999e-06},
        {"kv_tol_zero", kv_tol_zero, 1e-20},
        {"kv_eps", kv_eps, 2.220446049250313e-16},
        {"kv_eps10", kv_eps10, 2.220446049250313e-15},
        {"kv_eps_sq", kv_eps_sq, 4.930380657631324e-32},
        {"kv_sqrt_eps", kv_sqrt_eps, 1.4901161193847656e-08},
        {"kv_tol_coarse", kv_tol_coarse, 0.01},
        {"kv_tol_fine", kv_tol_fine, 0.001},
    };
    // Compared without a margin: each setting must be the very double its literal rounds to, so a
    // change in the last bit fails.
    for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
    // The small tolerance is the double just below 1e-5, not 1e-5 itself.
    EXPECT_LT(kv_tol_small, 1e-5);
    EXPECT_EQ(std::nextafter(kv_tol_small, 1.0), 1e-5);
    double coarse = 0, fine = 0;
    EXPECT_EQ(kv_get_tol_coarse(&coarse), 0);
    EXPECT_EQ(kv_get_tol_fine(&fine), 0);
    EXPECT_EQ(coarse, 0.01);
    EXPECT_EQ(fine, 0.001);
}

TEST(Init, BinomialTableIsExactToRow65)
{
    const std::vector<int64_t> row4 = {1, 4, 6, 4, 1};
    for (int j = 0; j <= 4; ++j) EXPECT_EQ(kv_binomial[4][j], row4[j]);
    // Independent truth: C(n, k) = C(n, k - 1) (n - k + 1) / k, exact in
    // 128-bit integers.
    for (int n = 0; n < KV_BINOMIAL_ROWS; ++n) {
        // The product is formed before the division, so it needs more room than the entry itself:
        // for C(65, 32) it is 32 times the result, about 1.2e20, past 64 bits. The division leaves
        // no remainder because C(n, k - 1) (n - k + 1) equals k C(n, k). Row 4 runs 1, 1*4/1 = 4,
        // 4*3/2 = 6, 6*2/3 = 4, 4*1/4 = 1.
        unsigned __int128 c = 1;
        for (int k = 0; k <= n; ++k) {
            if (k > 0) c = c * static_cast<unsigned>(n - k + 1) / static_cast<unsigned>(k);
            ASSERT_EQ(static_cast<unsigned __int128>(kv_binomial[n][k]), c) << n << " " << k;
        }
    }
    // Row 34 is where 32-bit entries would have wrapped.
    EXPECT_EQ(kv_binomial[34][17], 2333606220LL);
    EXPECT_EQ(kv_binomial[65][32], 3609714217008132870LL);
}

TEST(Init, AngleTolerance)
{
    // The rows depend on their order, since a refused value must leave the last accepted one in
    // force: 5.001 gives -1 and 0.1 stays from the row before. Both limits, 0.1 and 5, are
    // accepted; too large gives -1, too small gives -2, and NaN counts as too small.
    struct Case {
        double degrees;
        int result;
        double after;
    } cases[] = {
        {5.0, 0, 5.0}, {0.1, 0, 0.1},  {5.001, -1, 0.1},    {0.09, -2, 0.1},
        {1.5, 0, 1.5}, {NAN, -2, 1.5}, {INFINITY, -1, 1.5}, {-1.0, -2, 1.5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kv_set_angle_tol(c.degrees), c.result) << c.degrees;
        double now = 0;
        kv_get_angle_tol(&now);
        EXPECT_EQ(now, c.after) << c.degrees;
    }
    // 1.5 degrees is the last value the table got accepted, so the sine and cosine must still
    // belong to it after the three refusals that follow.
    const double r = 1.5 * 0.017453292519943295;
    EXPECT_DOUBLE_EQ(kv_cos_angle_tol, std::cos(r));
    EXPECT_DOUBLE_EQ(kv_sin_angle_tol, std::sin(r));
    EXPECT_DOUBLE_EQ(kv_sin2_angle_tol, std::sin(r) * std::sin(r));
    ASSERT_EQ(kv_set_angle_tol(0.5), 0);
    EXPECT_EQ(kv_cos_angle_tol, 0.9999619230641713);
    EXPECT_EQ(kv_sin_angle_tol, 0.008726535498373935);
}

TEST(Init, CheckModeAndFlag)
{
    // Puts the check mode back at the end of the test, which switches it off and on.
    kvtest::KernelGuard guard;
    EXPECT_EQ(kv_check_mode(), 1);  // the kernel starts in check mode
    kv_check_mode_off();
    EXPECT_EQ(kv_check_mode(), 0);
    kv_check_mode_on();
    EXPECT_EQ(kv_check_mode(), 1);
    kv_clear_flag2();
    EXPECT_EQ(kv_flag2, 0);
}

// Each setting changed inside a guard is named as changed, and is back when
// the guard ends.
TEST(Init, GuardPutsEachSettingBack)
{
    const testsupport::Globals& g = kvtest::kernel_globals();
    const testsupport::Globals::Snapshot before = g.Take();
    // Every change must differ from the current value, whatever that is, or nothing would be
    // reported. Hence the doubling, the toggle, and the choice of 0.5 or 3.0 by the present angle.
    struct Case {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"kv_tol_dist", [] { kv_tol_dist *= 2; }},
        {"check mode", [] { kv_check_mode() ? kv_check_mode_off() : kv_check_mode_on(); }},
        {"kv_sin_angle_tol", [] { kv_set_angle_tol(kv_angle_tol > 1 ? 0.5 : 3.0); }},
        {"kv_print_line", [] { kv_set_print_fn([](const char*) { return 0; }); }},
        {"kv_error_hook", [] { kv_error_hook = [](int, int, int, int, int*) { return 0; }; }},
        {"iso density", [] { kv_set_iso_density(kv_get_iso_density() + 2); }},
        {"Bezier callback", [] { kv_set_bezier_cb([](int, double*) { return 0; }); }},
    };
    for (const Case& c : cases) {
        {
            // The inner block ends the guard's life before the second comparison with the
            // snapshot.
            kvtest::KernelGuard guard;
            c.change();
            // A substring search, because one change may alter several settings; afterwards the
            // list must be empty.
            EXPECT_NE(g.Changed(before).find(c.name), std::string::npos) << c.name;
        }
        EXPECT_EQ(g.Changed(before), "") << c.name;
    }
}

// Shared with the two callbacks, which take no arguments; appending records both their order and
// how often they ran.
std::vector<int> order;
void first()
{
    order.push_back(1);
}
void second()
{
    order.push_back(2);
}

TEST(Init, CleanupRunsInRegistrationOrderOnce)
{
    order.clear();
    kv_cleanup();  // whatever earlier tests registered
    // Callbacks left from before may have written to the list, so it is emptied again.
    order.clear();
    kv_cleanup();  // nothing registered: nothing runs
    EXPECT_TRUE(order.empty());
    ASSERT_EQ(kv_add_cleanup(first), 0);
    ASSERT_EQ(kv_add_cleanup(second), 0);
    kv_cleanup();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // The earlier run used up the registrations; otherwise the list would now read 1, 2, 1, 2.
    kv_cleanup();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace

}  // namespace init_test
