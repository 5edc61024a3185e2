// Return-code names, the counting report routines and the math-error
// repair table.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>

#include "gk/error.h"
#include "gk/ode.h"
#include "gk/gkmath.h"
#include "gk_test_util.h"

namespace error_test {

namespace {

TEST(GkError, ReturnCodeNames)
{
    // Both the named codes and the gaps between them are listed, so a code added or renumbered in
    // the library shows here. Small values such as 1 and -1 must fall through to the fallback text
    // too.
    const struct {
        int code;
        const char* name;
    } cases[] = {
        {0, "GK_SUCCESS"},
        {-32100, "GK_FAILURE"},
        {-32101, "GK_ILLEGAL_INPUT"},
        {-32102, "GK_CANCEL"},
        {-32103, "GK_OUT_OF_MEMORY"},
        {-32110, "GK_ILLEGAL_KNOTS"},
        {-32111, "GK_ILLEGAL_CVS"},
        {-32112, "GK_ILLEGAL_NURB"},
        {-32130, "GK_UNABLE_TO_WRITE"},
        {-32131, "GK_UNABLE_TO_READ"},
        {-32132, "GK_UNABLE_TO_SEEK"},
        {-32133, "GK_END_OF_FILE"},
        {-32134, "GK_CRC_FAILED"},
        {-32135, "GK_UNEXPECTED_VALUE"},
        {-32136, "GK_NOT_ASCII_FILE"},
        {-32137, "GK_NOT_SUPPORTED"},
        // Unassigned numbers between the named ones, and small codes.
        {-32104, "Unknown return code"},
        {-32120, "Unknown return code"},
        {-32138, "Unknown return code"},
        {1, "Unknown return code"},
        {-1, "Unknown return code"},
    };
    for (const auto& c : cases) EXPECT_STREQ(GK_GetReturnCodeName(c.code), c.name) << c.code;
}

TEST(GkError, FailedCheckCountsOnceAndChangesNothing)
{
    gktest::ReportCapture capture;
    // The counters are running totals that other tests in the same process also raise, so the
    // checks compare against a baseline and never against zero.
    const int errors = GK_GetErrorCount(), warnings = GK_GetWarningCount();
    double M[16];
    // Every entry starts at 7.0, a value the later loop looks for, so a write made before the
    // degree is refused would be noticed. Degree 4 lies just above the accepted range 1 to 3.
    for (double& m : M) m = 7.0;
    EXPECT_EQ(GK_GetPowerToBezierMatrix(4, M), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_GetErrorCount(), errors + 1);
    EXPECT_EQ(GK_GetWarningCount(), warnings);
    for (double m : M) EXPECT_EQ(m, 7.0);
    // This one is an ASSERT because the next line indexes the first message, which would be out of
    // range on an empty list.
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0], "ILLEGAL INPUT: degree < 1 || degree > 3");
}

TEST(GkError, WarningsCountApart)
{
    gktest::ReportCapture capture;
    const int errors = GK_GetErrorCount(), warnings = GK_GetWarningCount();
    double v[3] = {0.0, 0.0, 0.0}, u[3] = {5.0, 5.0, 5.0};
    // A zero vector has no direction, so the call returns -1 and must leave u[0] at its old 5.0.
    // It raises the warning count and leaves the error count alone.
    EXPECT_EQ(GK_UnitVector(3, v, u), -1);
    EXPECT_EQ(u[0], 5.0);
    EXPECT_EQ(GK_GetErrorCount(), errors);
    EXPECT_EQ(GK_GetWarningCount(), warnings + 1);
    EXPECT_TRUE(capture.saw("GK_UnitVector(dim,zero vector,.)"));
}

TEST(GkError, CancelAndFloatingPointCounter)
{
    // Expects that no cancel query is installed, so any test that installs one has to put the
    // former one back.
    EXPECT_EQ(GK_CheckCancel(), GK_SUCCESS);
    EXPECT_EQ(GK_GetFPErrorCount(), 0);
}

// The query takes no arguments, so its answer lives at namespace scope, where a test can change it
// between calls.
int cancel_answer = GK_SUCCESS;
int cancel_query()
{
    return cancel_answer;
}

// The installed query answers; a long integration asked to stop ends with
// GK_CANCEL and its state at the last accepted step.
TEST(GkError, InstalledCancelQueryStopsALongLoop)
{
    const GK_CANCEL_FUNC old = GK_SetCancelFunction(cancel_query);
    EXPECT_EQ(old, nullptr);
    cancel_answer = GK_SUCCESS;
    EXPECT_EQ(GK_CheckCancel(), GK_SUCCESS);
    cancel_answer = GK_CANCEL;
    EXPECT_EQ(GK_CheckCancel(), GK_CANCEL);
    // y' = y from 1 over [0, 20] in steps of at most 0.01: cancelled at
    // the sixteenth step, short of e^20.
    double Y = 1.0;
    const auto grow = [](void*, double, const double* y, double* dy) {
        dy[0] = y[0];
        return 0;
    };
    // With sixteen steps of at most 0.01, t reaches at most 0.16 and Y about e^0.16 = 1.17. The
    // bounds 1 and 100 therefore accept partial progress but not a finished run, which would end
    // near 4.9e8.
    EXPECT_EQ(GK_NRodeint(1, &Y, 0, 20, 1e-8, 0, 0.01, 0, 100000, nullptr, nullptr, grow, nullptr,
                          rkqs, 0, nullptr, nullptr, nullptr),
              GK_CANCEL);
    EXPECT_GT(Y, 1.0);
    EXPECT_LT(Y, 100.0);
    // Setting a query returns the one it replaces. The restore matters because cancel_answer still
    // says GK_CANCEL here, and later tests would otherwise be cancelled.
    EXPECT_EQ(GK_SetCancelFunction(old), cancel_query);
    EXPECT_EQ(GK_CheckCancel(), GK_SUCCESS);
}

TEST(GkError, MathErrorRepairTable)
{
    const double nan = GK_NaN();
    const double pi = 3.141592653589793;
    // The in field is the return value the handler receives and expect the one it must leave. The
    // partial-loss row keeps its 0.25, while the underflow row turns 1e-310 into 0. The err and
    // counted fields give the errno and the growth of the error count.
    struct Case {
        int type;
        const char* name;
        double a1, a2, in;
        double expect;  // NaN: expect NaN
        int err;
        int counted;
    } cases[] = {
        {GK_MATH_DOMAIN, "sqrt", -4.0, 0.0, 0.0, 2.0, 33, 1},
        {GK_MATH_DOMAIN, "pow", 0.0, -0.0, 0.0, 1.0, 33, 1},
        {GK_MATH_DOMAIN, "pow", -2.0, 0.5, 0.0, nan, 33, 1},
        {GK_MATH_DOMAIN, "atan2", -0.0, -0.0, 0.0, -pi, 33, 1},
        {GK_MATH_DOMAIN, "atan2", 0.0, -0.0, 0.0, pi, 33, 1},
        {GK_MATH_DOMAIN, "atan2", 1.0, 0.0, 0.0, nan, 33, 1},
        {GK_MATH_DOMAIN, "log10", -1.0, 0.0, 0.0, nan, 33, 1},
        {GK_MATH_SING, "log10", 0.0, 0.0, 0.0, -INFINITY, 33, 1},
        {GK_MATH_SING, "log", -0.0, 0.0, 0.0, -INFINITY, 33, 1},
        {GK_MATH_SING, "pow", 0.0, -1.0, 0.0, nan, 33, 1},
        {GK_MATH_OVERFLOW, "exp", 1000.0, 0.0, -INFINITY, INFINITY, 34, 1},
        {GK_MATH_UNDERFLOW, "exp", -1000.0, 0.0, 1e-310, 0.0, 34, 0},
        {GK_MATH_TLOSS, "sin", 1e300, 0.0, 0.5, nan, 34, 1},
        {GK_MATH_PLOSS, "sin", 1e30, 0.0, 0.25, 0.25, 34, 1},
        {99, "sin", 0.0, 0.0, 0.25, nan, 33, 1},
    };
    for (const Case& c : cases) {
        GK_MATH_EXCEPTION e = {c.type, c.name, c.a1, c.a2, c.in};
        const int before = GK_GetMathErrorCount();
        // Cleared for each row, so a value left by the previous one cannot satisfy the check.
        errno = 0;
        EXPECT_EQ(GK_MathErrorHandler(&e), 1);
        EXPECT_EQ(errno, c.err) << c.name;
        EXPECT_EQ(GK_GetMathErrorCount(), before + c.counted) << c.name << " " << c.type;
        // NaN compares unequal to itself, so those rows need their own test.
        if (std::isnan(c.expect))
            EXPECT_TRUE(std::isnan(e.retval)) << c.name << " " << c.type;
        else
            EXPECT_EQ(e.retval, c.expect) << c.name << " " << c.type;
    }
    // The sign of a zero result is part of the table: (-0, +0) gives -0.
    GK_MATH_EXCEPTION e = {GK_MATH_DOMAIN, "atan2", -0.0, 0.0, 0.0};
    GK_MathErrorHandler(&e);
    // An equality check would not do, because -0.0 == 0.0 holds.
    EXPECT_TRUE(GK_IsNegativeZero(e.retval));
    // Names are compared whole: "log1" is not "log".
    GK_MATH_EXCEPTION f = {GK_MATH_SING, "log1", 0.0, 0.0, 0.0};
    GK_MathErrorHandler(&f);
    EXPECT_TRUE(std::isnan(f.retval));
}

TEST(GkError, CheckedMathCallsRepairAndCount)
{
    const int before = GK_GetMathErrorCount();
    // The repair takes the root of the magnitude: -9 gives 3. Each of the five calls from here on
    // adds exactly one to the count.
    EXPECT_EQ(GK_Sqrt(-9.0), 3.0);
    EXPECT_EQ(GK_Pow(0.0, 0.0), 1.0);
    EXPECT_EQ(GK_Log10(0.0), -INFINITY);
    EXPECT_EQ(GK_Atan2(-0.0, -0.0), -3.141592653589793);
    EXPECT_EQ(GK_Pow(10.0, 400.0), INFINITY);
    EXPECT_EQ(GK_GetMathErrorCount(), before + 5);
    EXPECT_EQ(GK_Pow(10.0, -400.0), 0.0);  // underflow: repaired, not counted
    EXPECT_EQ(GK_Sqrt(16.0), 4.0);
    // Ordinary arguments must give the standard library's result exactly and leave the count as it
    // was.
    EXPECT_EQ(GK_Atan2(1.0, 1.0), std::atan2(1.0, 1.0));
    EXPECT_EQ(GK_GetMathErrorCount(), before + 5);
}

TEST(GkError, DoubleBitHelpers)
{
    EXPECT_TRUE(GK_IsPositiveZero(0.0));
    EXPECT_FALSE(GK_IsPositiveZero(-0.0));
    EXPECT_TRUE(GK_IsNegativeZero(GK_NegativeZero()));
    EXPECT_FALSE(GK_IsNegativeZero(0.0));
    EXPECT_TRUE(std::isnan(GK_NaN()));
    EXPECT_EQ(GK_PositiveInfinity(), INFINITY);
    EXPECT_EQ(GK_NegativeInfinity(), -INFINITY);
}

}  // namespace

}  // namespace error_test
