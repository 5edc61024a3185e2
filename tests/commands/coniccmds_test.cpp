// Conic and PConic on the running program: the conics their transcripts
// leave checked against closed forms (the parabola of rho 0.5, passage
// through the shaping point, end points and end tangents along the control
// legs), the refused rho values and shaping points, and Undo and Redo.
#include "commands/coniccmds.h"
#include "commands/pick_fixture.h"

#include <algorithm>
#include <functional>

namespace coniccmds_test {

namespace {

using cmdtest::OffCurve;
using cmdtest::ControlPoints;
using cmdtest::CountHeaders;
using cmdtest::ExpectPoint;
using cmdtest::ExpectPrompts;
using cmdtest::NewestObject;

// Sine of the angle between the curve's end tangent and the direction.
double TangentOff(KV_OB* ob, int end, const double* dir)
{
    double d[2], P[3], T[3];
    EXPECT_EQ(kv_domain(ob, d), 0);
    EXPECT_GE(kv_eval1_tan(end ? d[1] : d[0], ob, P, T), 0);
    const double n = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    const double c[3] = {T[1] * dir[2] - T[2] * dir[1], T[2] * dir[0] - T[0] * dir[2],
                         T[0] * dir[1] - T[1] * dir[0]};
    const double dot = T[0] * dir[0] + T[1] * dir[1] + T[2] * dir[2];
    EXPECT_GT(dot, 0);
    return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / n;
}

class ConicCommands : public cmdtest::PickTest {};

TEST_F(ConicCommands, TypedConicsOnTheirClosedForms)
{
    const double A[3] = {0, 0, 0}, B[3] = {1, 2, 0}, E[3] = {2, 0, 0};
    struct CASE {
        const char* name;
        const char* typed;
        const double* Q;        // the shaping point, or null
        const double* shoulder; // the corner the conic's ends aim at
        const char* message;
        bool adds;
    };
    const double inside[3] = {1, 0.5, 0}, beyond[3] = {1, -0.5, 0}, far[3] = {1, 0.2, 0};
    const double beyondB[3] = {1, -2, 0};
    const CASE cases[] = {
        {"parabola", "0,0,0\r1,2,0\r2,0,0\r0.5\r", nullptr, B, nullptr, true},
        {"through a point inside", "0,0,0\r1,2,0\r2,0,0\r1,0.5,0\r", inside, B, nullptr, true},
        {"near the chord", "0,0,0\r1,2,0\r2,0,0\r1,0.2,0\r", far, B, nullptr, true},
        {"beyond the chord", "0,0,0\r1,2,0\r2,0,0\r1,-0.5,0\r", beyond, beyondB, nullptr, true},
        {"outside the parallelogram", "0,0,0\r1,2,0\r2,0,0\r1,-3,0\r", nullptr, nullptr, nullptr,
         false},
        // A rho out of range is asked again with the three points kept.
        {"rho 1, then cancelled", "0,0,0\r1,2,0\r2,0,0\r1\r!\r", nullptr, nullptr,
         "Rho values for a conic should be strictly between zero and one.\n", false},
        {"rho 0, then cancelled", "0,0,0\r1,2,0\r2,0,0\r0\r!\r", nullptr, nullptr,
         "Rho values for a conic should be strictly between zero and one.\n", false},
        {"rho 1, then 0.5", "0,0,0\r1,2,0\r2,0,0\r1\r0.5\r", nullptr, B,
         "Rho values for a conic should be strictly between zero and one.\n", true},
        {"cancelled at the shape", "0,0,0\r1,2,0\r2,0,0\r!\r", nullptr, nullptr, nullptr, false},
        {"cancelled at the points", "0,0,0\r!\r", nullptr, nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int count = CountHeaders();
        std::string text;
        EXPECT_EQ(Run("Conic", c.typed, &text), c.adds ? 1 : 0);
        EXPECT_EQ(text.find("Rho values") != std::string::npos, c.message != nullptr) << text;
        if (!c.adds) {
            EXPECT_EQ(CountHeaders(), count);
            continue;
        }
        ASSERT_EQ(CountHeaders(), count + 1);
        KV_OB* conic = NewestObject();
        double a[3], e[3];
        cmdtest::CurveEnds(conic, a, e);
        ExpectPoint(a, A, 1e-12, "start");
        ExpectPoint(e, E, 1e-12, "end");
        double toA[3], toE[3];
        for (int k = 0; k < 3; ++k) toA[k] = c.shoulder[k] - A[k], toE[k] = E[k] - c.shoulder[k];
        EXPECT_LE(TangentOff(conic, 0, toA), 1e-12);
        EXPECT_LE(TangentOff(conic, 1, toE), 1e-12);
        if (c.Q) {
            EXPECT_LE(OffCurve(conic, c.Q), 1e-9);
        } else {
            // rho 0.5: the parabola y = 2x - x^2 on the control points.
            double d[2], p[3], worst = 0;
            ASSERT_EQ(kv_domain(conic, d), 0);
            for (int i = 0; i <= 100; ++i) {
                cmdtest::Eval(conic, d[0] + (d[1] - d[0]) * i / 100, p);
                worst = std::max({worst, std::fabs(p[1] - (2 * p[0] - p[0] * p[0])), std::fabs(p[2])});
            }
            EXPECT_LE(worst, 1e-12);
        }
        ExpectUndoRedo(count + 1);
    }
}

// Points off the construction plane constrain the shaping point to their
// own plane: typed plane coordinates land on it and the conic passes there.
TEST_F(ConicCommands, ShapingPointInThePlaneOfThePoints)
{
    std::string text;
    ASSERT_EQ(Run("Conic", "0,0,0\r0,1,1\r0,2,0\r1,0.3\r", &text), 1);
    KV_OB* conic = NewestObject();
    // Frame: origin B, x along E - B, y = n x x with n = unit((E-B) x (A-B)).
    const double s = 1 / std::sqrt(2.0);
    const double Q[3] = {0, 1 + s - 0.3 * s, 1 - s - 0.3 * s};
    EXPECT_LE(OffCurve(conic, Q), 1e-9);
    double d[2], p[3], worst = 0;
    ASSERT_EQ(kv_domain(conic, d), 0);
    for (int i = 0; i <= 50; ++i) {
        cmdtest::Eval(conic, d[0] + (d[1] - d[0]) * i / 50, p);
        worst = std::max(worst, std::fabs(p[0]));
    }
    EXPECT_LE(worst, 1e-12);
}

// PConic starts on the picked curve and leaves it along the perpendicular
// to the second point; the third point lies across both directions.
TEST_F(ConicCommands, PConicLeavesTheCurveAlongItsNormal)
{
    LineToPickOn();
    const double at[3] = {4, 0, 0};
    const int count = CountHeaders();
    std::string text;
    ASSERT_EQ(Run("PConic", "TestClick\r2\r3\r0.5\r", &text), 1);
    ExpectPrompts(text,
                  "Choose point on curve: |Choose point on perpendicular: |Choose third point: ");
    ASSERT_EQ(CountHeaders(), count + 1);
    const cmdtest::Points cv = ControlPoints(NewestObject());
    ASSERT_EQ(cv.size(), 3u);
    // On the line, within a pixel of the click.
    EXPECT_NEAR(cv[0][0], at[0], 0.1);
    EXPECT_NEAR(cv[0][1], 0, 1e-12);
    EXPECT_NEAR(cv[0][2], 0, 1e-12);
    double u[3], w[3];
    for (int k = 0; k < 3; ++k) u[k] = cv[1][k] - cv[0][k], w[k] = cv[2][k] - cv[1][k];
    EXPECT_NEAR(std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]), 2, 1e-12);
    EXPECT_NEAR(std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]), 3, 1e-12);
    EXPECT_NEAR(u[0], 0, 1e-12);  // across the line
    EXPECT_NEAR(w[0], 0, 1e-12);
    EXPECT_NEAR(u[0] * w[0] + u[1] * w[1] + u[2] * w[2], 0, 1e-12);
    // Off the curve nothing is asked further.
    ExpectNoCurveThere("PConic", "TestClick\r");
}

}  // namespace

}  // namespace coniccmds_test
