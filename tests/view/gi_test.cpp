// The kernel commands' interface on the running program: each prompt run
// from a test command with scripted answers (typed words, clicks, message
// box buttons), its result, its value and its transcript; adding and
// deleting kernel objects with the holders cleared and Undo restoring the
// document; the action bracket's warnings; plane, view, file dialogs and
// curve ends.
#include "commands/cmd_fixture.h"
#include "document/point.h"
#include "gk/error.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace gi_test {

namespace {

using cmdtest::CommandTest;
using cmdtest::CountHeaders;
using cmdtest::ExpectPoint;
using cmdtest::NewestObject;

// Degree 1 both ways with the rectangle's corners as control points and its ends as knots, so the
// parameter (u, v) is the point (u, v, 0). Plane(5, 6, 0, 1) at (5.5, 0.5) gives (5.5, 0.5, 0).
KV_SURFACE* Plane(double u0, double u1, double v0, double v1)
{
    const double ku[2] = {u0, u1}, kv[2] = {v0, v1};
    // The u direction runs fastest: both points of the v0 row come first, then those of the v1
    // row.
    const double pts[12] = {u0, v0, 0, u1, v0, 0, u0, v1, 0, u1, v1, 0};
    int status = 0;
    return kv_bld_srf_data(1, 1, ku, 1, 1, kv, 0, 0, pts, 3, 0, &status);
}

// Trims the plane with its own natural boundary. `after` chains the new face behind an earlier
// one; kv_bld_shell is then given the first face of the chain, which is how the tests get shells
// of two faces.
KV_FACE* NaturalFace(double u0, double u1, double v0, double v1, KV_FACE* after = nullptr)
{
    KV_SURFACE* srf = Plane(u0, u1, v0, v1);
    return kv_bld_face(nullptr, after, nullptr, srf, 0, 0, kv_srf_natural_bnd(srf, 1));
}

// The coordinate array comes from the kernel's allocator because the point owns it and kv_delete
// has to release both. With dim 2 the result is a point that the document refuses, which the
// failure tests below rely on.
KV_POINT* KernelPoint(int dim, const double* xyz)
{
    auto* p = static_cast<KV_POINT*>(kv_new(KV_POINT_ID));
    p->dim = dim;
    p->array = static_cast<double*>(kv_alloc_array((size_t)dim, sizeof(double)));
    for (int k = 0; k < dim; ++k) p->array[k] = xyz[k];
    return p;
}

// Both ends lie in z = 0. The caller owns the curve until it is wrapped or added; a line that
// never reaches the document needs kv_delete.
KV_CURVE* Line(double x0, double y0, double x1, double y1)
{
    const double a[3] = {x0, y0, 0}, b[3] = {x1, y1, 0};
    return kv_crv_line(a, b, 3);
}

// The classes of the document's objects, oldest first: "point", "curve",
// "face", "shell".
std::string Kinds()
{
    std::string all;
    // FirstHeader is the newest object, so the walk first runs to the tail and then comes back
    // over prev to list the oldest first.
    HEADER* last = FirstHeader;
    while (last && last->next) last = last->next;
    for (HEADER* h = last; h; h = h->prev) {
        if (!all.empty()) all += ' ';
        // Points are recognized by their location, before any kernel object is asked for.
        if (PointLocation(h)) {
            all += "point";
            continue;
        }
        // The kernel object may be missing, so its type is read only when there is one.
        KV_OB* ob = GetObjectKvObject(h);
        const int type = ob ? kv_type(ob) : 0;
        all += type == KV_CURVE_ID  ? "curve"
               : type == KV_FACE_ID ? "face"
               : type == KV_SHELL_ID ? "shell"
                                     : "other";
    }
    return all;
}

// Lets a test run a lambda as the body of a real command. The command table takes a plain
// function, which cannot capture, so the call and its result travel through the static members
// script_ and result_; only one script can be in progress at a time.
class GiInterface : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before a command is registered on a program that did not start.
        if (HasFatalFailure()) return;
        RegisterCommand("GiScript", RunScript);
    }
    // Runs the call as the command GiScript with `typed` waiting; the
    // call's result, and the console text in *text.
    int Script(std::function<int()> call, const char* typed, std::string* text = nullptr)
    {
        script_ = std::move(call);
        // No test expects -99, so this value coming back means that the command never reached
        // RunScript.
        result_ = -99;
        Run("GiScript", typed, text);
        // The lambdas capture the test's locals by reference; dropping the call here keeps a later
        // GiScript from reaching variables that are gone.
        script_ = nullptr;
        return result_;
    }
    static int RunScript()
    {
        // The call's code goes out through result_, while the command itself reports 1 whatever
        // the prompt answered, so a cancelled prompt is seen as -2 by the test and not as a failed
        // command.
        result_ = script_ ? script_() : -99;
        return 1;
    }
    static inline std::function<int()> script_;
    static inline int result_ = 0;
};

// ------------------------------------------------------------ numbers
struct NumberCase {
    const char* what;
    // 0 is no bound, 1 a bound that may itself be answered, 2 a bound that may not. upkind reads
    // the same way, and the limit beside a kind of 0 is ignored.
    int lowkind;
    double low;
    int upkind;
    double up;
    int nonzero, integer, has_default;
    // What the variable holds before the call: the default when has_default is set, and the value
    // that must still be there after a cancel.
    double start;
    // Each \r is one Enter, so "0\r5\r" is a refused 0 followed by the answer 5.
    const char* typed;
    // 0 for an accepted number, -2 for a cancel.
    int code;
    double value;
    const char* message;  // printed before the valid answer; "" none
    const char* prompt;
};

// Each row types a refused answer, where it has one, and then a good one within the same call, so
// it checks both the message and that the prompt asks again. In "bounds before zero" -6 fails the
// bound of -5, 0 passes the bound but is refused as zero, and -2 is accepted. The integer rows pin
// a tolerance on one side only: 3.0000004 is taken as 3, but 2.9999996 is refused and the
// following 7 is the answer.
TEST_F(GiInterface, NumbersAreCheckedAgainstBoundsZeroAndIntegerInOrder)
{
    const NumberCase cases[] = {
        {"greater than 0, answered 0", 2, 0, 0, 0, 0, 0, 0, 1, "0\r5\r", 0, 5,
         "Number 0 is not valid.\nNumber must be greater than 0.\nPlease choose another number.\n",
         "Choose a Number: "},
        {"at least 1", 1, 1, 0, 0, 0, 0, 0, 1, "0.5\r1\r", 0, 1,
         "Number 0.5 is not valid.\nNumber must be greater than or equal to 1.\n"
         "Please choose another number.\n",
         ""},
        {"at most 10: the line break after the full stop", 0, 0, 1, 10, 0, 0, 0, 1, "11\r10\r", 0,
         10,
         "Number 11 is not valid.\nNumber must be less than or equal to 10.\n"
         "Please choose another number\n.",
         ""},
        {"below 10", 0, 0, 2, 10, 0, 0, 0, 1, "10\r9.5\r", 0, 9.5,
         "Number 10 is not valid.\nNumber must be less than 10.\nPlease choose another number.\n",
         ""},
        {"bounds before zero", 1, -5, 0, 0, 1, 0, 0, 1, "-6\r0\r-2\r", 0, -2,
         "Number -6 is not valid.", ""},
        {"zero refused", 0, 0, 0, 0, 1, 0, 0, 1, "0\r-2\r", 0, -2,
         "Can't use a zero value here. Please choose another number.\n", ""},
        {"an integer wanted", 0, 0, 0, 0, 0, 1, 0, 1, "2.5\r4\r", 0, 4,
         "Number must be an integer. Please choose another number.\n", ""},
        {"just above an integer is that integer", 0, 0, 0, 0, 0, 1, 0, 1, "3.0000004\r", 0, 3, "",
         ""},
        {"just below an integer is refused", 0, 0, 0, 0, 0, 1, 0, 1, "2.9999996\r7\r", 0, 7,
         "Number must be an integer.", ""},
        {"negative integer", 0, 0, 0, 0, 0, 1, 0, 1, "-3\r", 0, -3, "", ""},
        {"integer default shown truncated, kept by Enter", 0, 0, 0, 0, 0, 1, 1, 7.0000004, "\r", 0, 7,
         "", "Count <7>: "},
        {"real default", 0, 0, 0, 0, 0, 0, 1, 2.5, "\r", 0, 2.5, "", "Count <2.5>: "},
        {"not a number: refused and asked again", 0, 0, 0, 0, 0, 0, 0, 1, "abc\r2\r", 0, 2,
         "abc isn't an answer here (! cancels the command).\nType a number.\n", ""},
        {"a number with more after it", 0, 0, 0, 0, 0, 1, 0, 1, "3sides\r!\r", -2, 1,
         "3sides isn't an answer here", ""},
        {"cancelled", 0, 0, 0, 0, 0, 0, 0, 1, "!\r", -2, 1, "", ""},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.what);
        double v = c.start;
        std::string text;
        // Without a default the prompt is null, which also covers the built-in wording "Choose a
        // Number: "; with one, the default is shown in angle brackets after the given text.
        const char* prompt = c.has_default ? "Count" : nullptr;
        EXPECT_EQ(Script(
                      [&] {
                          return GI_GetNumber(prompt, c.lowkind, c.low, c.upkind, c.up, c.nonzero,
                                              c.integer, c.has_default, &v);
                      },
                      c.typed, &text),
                  c.code);
        // Compared exactly on purpose: an accepted near-integer must come back as the integer
        // itself, so 3.0000004 has to give 3 and the default 7.0000004 has to give 7.
        EXPECT_EQ(v, c.value);
        if (*c.message) {
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
        }
        // A row that expects no message and an accepted answer must not have been refused on the
        // way.
        if (!*c.message && c.code == 0) {
            EXPECT_EQ(text.find("not valid"), std::string::npos);
        }
        if (*c.prompt) {
            EXPECT_NE(text.find(c.prompt), std::string::npos) << text;
        }
    }
}

// ---------------------------------------------------------- distances
struct DistanceCase {
    const char* what;
    // When set, the distance is measured from the origin to a typed point; otherwise the base is
    // null.
    bool base;
    int lowkind;
    double low;
    int upkind;
    double up;
    // What Enter does: mode 1 accepts the default with code 0, mode -1 returns code 1 and leaves
    // the value alone. The rows in mode 0 do not press Enter on an empty line.
    int nonzero, mode;
    // The words offered, separated by blanks; a row with words goes through GI_GetDistanceOpt.
    const char* options;  // null: GI_GetDistance
    const char* typed;
    int code;
    double value;
    const char* text;  // in the transcript
    // The word expected in the options buffer after the call; "" where no option is chosen.
    const char* chosen;
};

// The codes are 0 for a distance, 1 for Enter without a default, 3 for an option word and -2 for a
// cancel. The bound kinds are those of the number prompt. In every case but 0 the value has to
// stay at its starting 4.
TEST_F(GiInterface, DistancesAnswerEnterOptionsBoundsAndCancel)
{
    const DistanceCase cases[] = {
        {"Enter keeps the default in mode 1", false, 0, 0, 0, 0, 0, 1, nullptr, "\r", 0, 4,
         "Choose a distance<4> ", ""},
        {"Enter answers 1 in mode -1", false, 0, 0, 0, 0, 0, -1, nullptr, "\r", 1, 4, "", ""},
        {"typed distance", false, 0, 0, 0, 0, 0, 0, nullptr, "2.5\r", 0, 2.5, "", ""},
        {"from the base to a typed point", true, 0, 0, 0, 0, 0, 0, nullptr, "3,4,0\r", 0, 5, "",
         ""},
        {"greater than 0", false, 2, 0, 0, 0, 0, 0, nullptr, "0\r3\r", 0, 3,
         "Distance 0 is not valid.\nDistance must be greater than 0.\n"
         "Please choose another distance.\n",
         ""},
        {"at least 2", false, 1, 2, 0, 0, 0, 0, nullptr, "1\r2\r", 0, 2,
         "Distance must be greater than or equal to 2.\nPlease choose another distance.\n", ""},
        {"at most 5", false, 0, 0, 1, 5, 0, 0, nullptr, "6\r5\r", 0, 5,
         "Distance 6 is not valid.\nDistance must be less than or equal to 5.\n"
         "Please choose another distance.\n",
         ""},
        {"below 5", false, 0, 0, 2, 5, 0, 0, nullptr, "5\r1\r", 0, 1,
         "Distance must be less than 5.\nPlease choose another distance.\n", ""},
        {"zero", false, 0, 0, 0, 0, 1, 0, nullptr, "0\r1\r", 0, 1,
         "Can't use a zero value here. Please choose another distance.\n", ""},
        {"an option copied over the caller's text", false, 0, 0, 0, 0, 0, 0, "Both Single", "s\r",
         3, 4, "(Both Single)", "Single"},
        {"cancelled", false, 0, 0, 0, 0, 0, 1, nullptr, "!\r", -2, 4, "", ""},
    };
    for (const DistanceCase& c : cases) {
        SCOPED_TRACE(c.what);
        double v = 4;
        const double origin[3] = {0, 0, 0};
        // The buffer works both ways: it brings the list of words in, and the chosen word is
        // written over it, so it must be writable and a fresh copy for each row.
        char options[64] = "";
        if (c.options) snprintf(options, sizeof options, "%s", c.options);
        std::string text;
        EXPECT_EQ(Script(
                      [&] {
                          // With the origin as base the typed point 3,4,0 gives sqrt(9 + 16) = 5.
                          const double* base = c.base ? origin : nullptr;
                          return c.options ? GI_GetDistanceOpt(nullptr, base, c.lowkind, c.low,
                                                               c.upkind, c.up, c.nonzero, c.mode,
                                                               options, &v)
                                           : GI_GetDistance(nullptr, base, c.lowkind, c.low,
                                                            c.upkind, c.up, c.nonzero, c.mode,
                                                            &v);
                      },
                      c.typed, &text),
                  c.code);
        EXPECT_NEAR(v, c.value, 1e-12);
        if (*c.text) {
            EXPECT_NE(text.find(c.text), std::string::npos) << text;
        }
        if (*c.chosen) {
            EXPECT_STREQ(options, c.chosen);
        }
    }
}

// ------------------------------------------------ points and directions
TEST_F(GiInterface, PointsDirectionsAndTheirRefusals)
{
    // Starting from nines, a point that was never written cannot pass for the typed one.
    double p[3] = {9, 9, 9};
    EXPECT_EQ(Script([&] { return GI_GetPoint("Where", nullptr, 0, p, nullptr, nullptr); },
                     "1,2,3\r"),
              0);
    const double want[3] = {1, 2, 3};
    ExpectPoint(p, want, 1e-12, "typed point");
    // In mode -1 Enter is an answer of its own, code 1, where a cancel is -2.
    EXPECT_EQ(Script([&] { return GI_GetPoint(nullptr, nullptr, -1, p, nullptr, nullptr); }, "\r"),
              1);
    EXPECT_EQ(Script([&] { return GI_GetPoint(nullptr, nullptr, 0, p, nullptr, nullptr); }, "!\r"),
              -2);
    // Bad arguments ask nothing.
    EXPECT_EQ(GI_GetPoint(nullptr, nullptr, 0, nullptr, nullptr, nullptr), -1);
    // The mode must be -1, 0 or 1. These calls need no running command because they return before
    // any prompt.
    EXPECT_EQ(GI_GetPoint(nullptr, nullptr, 2, p, nullptr, nullptr), -1);

    // Several points until Enter; Enter before any is a cancel.
    int count = 0;
    // GI_GetPoints allocates the array and the caller releases it with free. It holds three
    // doubles a point, so points[6] is the x of the third point.
    double* points = nullptr;
    EXPECT_EQ(Script([&] { return GI_GetPoints(nullptr, &count, &points); },
                     "1,0,0\r2,0,0\r3,0,0\r\r"),
              0);
    // Has to stop the test when it fails, since the next line reads the third point.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(points[6], 3.0);
    free(points);
    EXPECT_EQ(Script([&] { return GI_GetPoints(nullptr, &count, &points); }, "\r"), -2);
    // The old array was freed just above, so the cancel must clear the pointer; otherwise the
    // caller would be left holding freed memory.
    EXPECT_EQ(points, nullptr);

    // Directions: a zero vector asks again; the result is a unit vector.
    const double base[3] = {1, 1, 0};
    double dir[3] = {0, 0, 0};
    std::string text;
    // The first answer equals the base, which gives no direction, so the prompt asks again. The
    // second gives (4,5,0) - (1,1,0) = (3,4,0), of length 5, hence (0.6, 0.8, 0).
    EXPECT_EQ(Script([&] { return GI_GetDirection(base, 0, dir); }, "1,1,0\r4,5,0\r", &text), 0);
    const double unit[3] = {0.6, 0.8, 0};
    ExpectPoint(dir, unit, 1e-12, "direction");
    EXPECT_NE(text.find("Direction: "), std::string::npos) << text;
    EXPECT_EQ(Script([&] { return GI_GetDirection(base, -1, dir); }, "\r"), 1);
    EXPECT_EQ(Script([&] { return GI_GetDirection(base, 0, dir); }, "!\r"), -2);
    double zero[3] = {0, 0, 0};
    // Mode 1 offers the incoming direction as the default, so a zero vector there is a bad
    // argument and nothing is asked.
    EXPECT_EQ(GI_GetDirection(base, 1, zero), -1);
    EXPECT_EQ(GI_GetDirection(nullptr, 0, dir), -1);
    EXPECT_EQ(GI_GetDirection(base, 3, dir), -1);
}

// A click on a curve with the near snap hands back the curve and the
// parameter of the clicked point.
TEST_F(GiInterface, APointSnappedToACurveComesWithTheCurveAndItsParameter)
{
    // Wrapping gives the curve to the document, so the test keeps using the pointer but does not
    // delete it.
    KV_CURVE* line = Line(-5, 0, 5, 0);
    ASSERT_NE(Wrap(line), nullptr);
    const double at[3] = {2, 0, 0};
    MoveTarget(at);
    double p[3];
    // Parameters start at -1; only t[0] is read for a curve.
    double t[2] = {-1, -1};
    KV_OB* ob = nullptr;
    // The first word answers the prompt with a snap, which leaves it waiting; the click then gives
    // the point.
    EXPECT_EQ(Script([&] { return GI_GetPoint(nullptr, nullptr, 0, p, &ob, t); },
                     "near\rTestClick\r"),
              0);
    // The same kernel object that was wrapped has to come back, not a copy, and the evaluation
    // below depends on it.
    ASSERT_EQ(ob, line);
    double q[3];
    ASSERT_GE(kv_eval1_0(t[0], ob, q), 0);
    ExpectPoint(q, p, 1e-9, "parameter's point");
    // A click lands on a whole pixel, so the position is only near 2, while the parameter and the
    // point must agree closely with each other.
    EXPECT_NEAR(p[0], 2, 0.1);
}

// With a base point the rubber line is drawn on the window, not into the
// back buffers, and goes when the point is given.
namespace band {
// Reads what is really on the screen, row by row from the client area's corner, so the pixel (x,
// y) is at index y * Width + x.
std::vector<COLORREF> WindowPixels(VIEWPORT* vp)
{
    POINT org{0, 0};
    ClientToScreen(vp->hwnd, &org);
    std::vector<COLORREF> px;
    for (int y = 0; y < vp->Height; ++y)
        for (int x = 0; x < vp->Width; ++x) px.push_back(headless::ScreenPixel(org.x + x, org.y + y));
    return px;
}
// Copies the back buffer rows of every viewport, Width bytes each, so that a change in a view
// other than the one under the cursor shows up as well.
std::vector<uint8_t> Buffers()
{
    std::vector<uint8_t> all;
    for (VIEWPORT* v = FirstViewport; v; v = v->next)
        for (int y = 0; y < v->Height; ++y) all.insert(all.end(), v->rows[y], v->rows[y] + v->Width);
    return all;
}
// Filled by the GiPeek command while the prompt is still waiting; a command has no other way to
// hand its pixels to the test.
std::vector<COLORREF> seen;
}  // namespace band

TEST_F(GiInterface, APointFromABaseDrawsARubberLineOnTheWindowOnly)
{
    VIEWPORT* top = View("Top");
    // The command has to be transparent to run while the point prompt waits. The plus turns the
    // lambda into a plain function pointer, which rules out captures, so the viewport is looked up
    // again by name.
    RegisterTransparentCommand("GiPeek", +[]() -> int {
        band::seen = band::WindowPixels(View("Top"));
        return 1;
    });
    // Pending repaints must be finished before the reference picture is taken, or they would count
    // as differences.
    RunUntilIdle();
    const std::vector<COLORREF> before = band::WindowPixels(top);
    const std::vector<uint8_t> buffers = band::Buffers();
    // mid is halfway between the two ends: ((-3 + 4) / 2, (1 + 4) / 2) = (0.5, 2.5), a place the
    // rubber line has to cross.
    const double base[3] = {-3, 1, 0}, to[3] = {4, 4, 0}, mid[3] = {0.5, 2.5, 0};
    MoveTarget(to);
    double p[3];
    // The order matters: the move draws the line to the target, GiPeek takes the picture with the
    // line up, and the typed point then ends the prompt.
    EXPECT_EQ(Script([&] { return GI_GetPoint(nullptr, base, 0, p, nullptr, nullptr); },
                     "TestMove\rGiPeek\r1,1,0\r"),
              0);
    // Also fails when GiPeek never ran, and guards the indexing below.
    ASSERT_EQ(band::seen.size(), before.size());
    int wx, wy;
    ASSERT_TRUE(WindowPixel(top, mid, &wx, &wy));
    int changed = 0;
    // Looks at the pixel and its eight neighbors, since the drawn line may round to a pixel beside
    // the computed one.
    for (int y = wy - 1; y <= wy + 1; ++y)
        for (int x = wx - 1; x <= wx + 1; ++x) {
            const size_t i = (size_t)y * top->Width + x;
            changed += band::seen[i] != before[i];
        }
    EXPECT_GT(changed, 0);
    // The back buffers must be byte for byte as before, and the window must show its old pixels
    // again: the line is taken off completely.
    EXPECT_EQ(band::Buffers(), buffers);
    EXPECT_EQ(band::WindowPixels(top), before);
}

// --------------------------------------------------- points on objects
TEST_F(GiInterface, PointsOnCurvesEdgesAndUnsupportedKinds)
{
    KV_CURVE* line = Line(-5, 0, 5, 0);
    ASSERT_NE(Wrap(line), nullptr);
    const double at[3] = {2, 0, 0};
    double t = 0, p[3];
    MoveTarget(at);
    EXPECT_EQ(Script([&] { return GI_GetPointOnObjectNoOpt(nullptr, line, &t, p); },
                     "TestClick\r"),
              0);
    double q[3];
    ASSERT_GE(kv_eval1_0(t, line, q), 0);
    ExpectPoint(q, p, 1e-9, "the curve's point at the parameter");
    EXPECT_NEAR(p[0], 2, 0.1);

    // Enter and an option word.
    char options[32] = "Flip Both";
    // Enter gives 1 and leaves the list of words in the buffer, so the next call can use it again;
    // there "b" picks Both by its prefix.
    EXPECT_EQ(Script([&] { return GI_GetPointOnObject(nullptr, line, &t, options, p); }, "\r"), 1);
    EXPECT_EQ(Script([&] { return GI_GetPointOnObject(nullptr, line, &t, options, p); }, "b\r"),
              3);
    EXPECT_STREQ(options, "Both");

    // An edge against its curve: the parameter comes back negated, the
    // point is the curve's point before the sign change.
    KV_FACE* face = NaturalFace(1, 3, 1, 3);
    ASSERT_NE(Wrap(face), nullptr);
    KV_TEDGE* te = face->ob->te0;
    KV_OB* curve = kv_te_edge(te);
    ASSERT_NE(curve, nullptr);
    double mid[3];
    double d[2];
    ASSERT_EQ(kv_domain(curve, d), 0);
    // The middle of the curve's domain is turned into a point in space so that the click has
    // something on the edge to aim at.
    ASSERT_GE(kv_eval1_0(0.5 * (d[0] + d[1]), curve, mid), 0);
    MoveTarget(mid);
    double forward = 0, backward = 0;
    // The flag is set by hand to run the same edge both ways, and put back to 0 afterwards because
    // the face belongs to the document.
    te->revedge = 0;
    EXPECT_EQ(Script([&] { return GI_GetPointOnObjectNoOpt(nullptr, te, &forward, p); },
                     "TestClick\r"),
              0);
    te->revedge = 1;
    double p2[3];
    EXPECT_EQ(Script([&] { return GI_GetPointOnObjectNoOpt(nullptr, te, &backward, p2); },
                     "TestClick\r"),
              0);
    te->revedge = 0;
    // Without this the next check would prove nothing, because 0 equals its own negative.
    EXPECT_NE(forward, 0.0);
    // Exact, since both clicks are aimed at the same place and only the sign may differ.
    EXPECT_EQ(backward, -forward);
    ExpectPoint(p2, p, 1e-12, "same point either way");

    // Another kind: the box, and -1.
    const double xyz[3] = {0, 0, 0};
    KV_OB* point = KernelPoint(3, xyz);
    // The answer has to be queued before the call that opens the box.
    headless::AnswerNextMessageBox(IDOK);
    const size_t boxes = headless::MessageBoxLog().size();
    EXPECT_EQ(GI_GetPointOnObjectNoOpt(nullptr, point, &t, p), -1);
    ASSERT_EQ(headless::MessageBoxLog().size(), boxes + 1);
    EXPECT_EQ(headless::MessageBoxLog().back().text,
              "GI_GetPointOnObject() - KV_POINT is unsupported at this time.");
    EXPECT_EQ(headless::MessageBoxLog().back().caption, "GI_GetPointOnObject()");
    // The point was never given to the document, so the test deletes it.
    kv_delete(&point);
    // A one-part assembly and its one-shell part stand for the shell, which
    // holds two faces and so stays a shell.
    KV_FACE* fa = NaturalFace(5, 6, 0, 1);
    NaturalFace(6, 7, 0, 1, fa);
    KV_SHELL* shell = kv_bld_shell(nullptr, nullptr, nullptr, 0, fa);
    KV_PART* part = kv_bld_part(nullptr, nullptr, nullptr, shell);
    auto* assembly = static_cast<KV_ASSEMBLY*>(kv_new(KV_ASSEMBLY_ID));
    // The part is hung into the assembly by hand, so both directions of the link, part0 and owner,
    // have to be set.
    assembly->part0 = part;
    part->owner = assembly;
    headless::AnswerNextMessageBox(IDOK);
    EXPECT_EQ(GI_GetPointOnObjectNoOpt(nullptr, assembly, &t, p), -1);
    EXPECT_EQ(headless::MessageBoxLog().back().text,
              "GI_GetPointOnObject() - KV_SHELL is unsupported at this time.");
    // kv_delete takes the address of a KV_OB pointer, hence the extra variable. Deleting the
    // assembly is the only release here for the part, the shell and its two faces.
    KV_OB* whole = assembly;
    kv_delete(&whole);
    // Neither output, or no object.
    EXPECT_EQ(GI_GetPointOnObjectNoOpt(nullptr, line, nullptr, nullptr), -1);
    EXPECT_EQ(GI_GetPointOnObjectNoOpt(nullptr, nullptr, &t, p), -1);
}

// --------------------------------------------------- options and words
struct OptionCase {
    const char* what;
    int mode;
    const char* typed;
    int code;
    // The index expected after the call. It starts at 5, which is no valid index for two words, so
    // a 5 at the end shows that it was not touched.
    int index;
};

// Mode 1 returns 0 and keeps the index on Enter, mode -1 returns 1 and sets it to -1, and mode 0
// asks again: "\rn\r" passes over the empty answer and takes No, index 1.
TEST_F(GiInterface, OptionsMatchByPrefixAndEnterFollowsTheMode)
{
    const char* words[] = {"Yes", "No"};
    const OptionCase cases[] = {
        {"prefix of the first", 0, "y\r", 0, 0},
        {"the second, any case", 0, "NO\r", 0, 1},
        {"Enter keeps the index in mode 1", 1, "\r", 0, 5},
        {"Enter is 1 with index -1 in mode -1", -1, "\r", 1, -1},
        {"Enter asks again in mode 0", 0, "\rn\r", 0, 1},
        {"no match asks again", 0, "maybe\ryes\r", 0, 0},
        {"cancelled", 0, "!\r", -2, 5},
    };
    // What a word that is no option is answered with.
    const struct {
        const char* typed;
        int mode;
        const char* said;
    } refusals[] = {
        {"maybe\r!\r", 0, "maybe isn't an answer here (! cancels the command).\nType one of Yes No."},
        {"maybe\r!\r", 1, "Type one of Yes No, or Enter."},
        {"Line\r!\r", 0,
         "Line can't run while another command waits for input (! cancels it).\nType one of Yes No."},
    };
    // Each row types one bad word and then cancels, so all of them end with -2 and only the
    // wording differs; in mode 1 the hint also mentions Enter.
    for (const auto& r : refusals) {
        int index = 5;
        std::string text;
        EXPECT_EQ(Script([&] { return GI_GetOption("Sure", 2, words, r.mode, &index); }, r.typed,
                         &text),
                  -2);
        EXPECT_NE(text.find(r.said), std::string::npos) << text;
    }
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.what);
        int index = 5;
        std::string text;
        EXPECT_EQ(Script([&] { return GI_GetOption("Sure", 2, words, c.mode, &index); }, c.typed,
                         &text),
                  c.code);
        EXPECT_EQ(index, c.index);
        EXPECT_NE(text.find("Sure (Yes No): "), std::string::npos) << text;
    }
    // With no words there is nothing to ask, and the call answers like a cancel.
    int index = 0;
    EXPECT_EQ(GI_GetOption("Sure", 0, words, 0, &index), -2);
}

TEST_F(GiInterface, YesNoBoxesAndNthWord)
{
    struct {
        // In mode 1 the incoming answer chooses the default button, so 0 puts it on the second
        // one, No. Mode -1 adds a Cancel button, which returns -2 and leaves the answer as it was.
        int mode, answer_in, button, code, answer;
        UINT type;
    } cases[] = {
        {0, 1, IDYES, 0, 1, MB_YESNO},
        {0, 1, IDNO, 0, 0, MB_YESNO},
        {1, 0, IDYES, 0, 1, MB_YESNO | MB_DEFBUTTON2},
        {1, 1, IDNO, 0, 0, MB_YESNO},
        {-1, 1, IDCANCEL, -2, 1, MB_YESNOCANCEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        int answer = c.answer_in;
        headless::AnswerNextMessageBox(c.button);
        EXPECT_EQ(GI_AskYesNo("Really?", c.mode, &answer), c.code);
        EXPECT_EQ(answer, c.answer);
        const auto& box = headless::MessageBoxLog().back();
        EXPECT_EQ(box.caption, " ");
        EXPECT_EQ(box.text, "Really?");
        // Compares the icon and default button bits here and the set of buttons in the low four
        // bits next; other style flags are left free.
        EXPECT_EQ(box.type & 0xFF0u, c.type & 0xFF0u);
        EXPECT_EQ(box.type & 0xFu, c.type & 0xFu);
    }

    // Words are counted from 0 and leading blanks are skipped. The word replaces the text in
    // place, and asking past the last word returns -1 and leaves an empty string.
    struct {
        const char* text;
        int n;
        int code;
        const char* word;
    } words[] = {
        {"alpha beta gamma", 1, 0, "beta"},
        {"  alpha", 0, 0, "alpha"},
        {"alpha beta", 2, -1, ""},
        {"", 0, -1, ""},
    };
    for (const auto& w : words) {
        // The call writes into its argument, so a literal cannot be passed directly.
        char text[100];
        snprintf(text, sizeof text, "%s", w.text);
        EXPECT_EQ(GI_NthWord(text, w.n), w.code) << w.text;
        EXPECT_STREQ(text, w.word);
    }
    // At most 63 characters of the word.
    char longword[100];
    memset(longword, 'a', 80);
    longword[80] = 0;
    GI_NthWord(longword, 0);
    EXPECT_EQ(strlen(longword), 63u);
}

// ------------------------------------------------------------ picking
TEST_F(GiInterface, PickedObjectsComeInANewArray)
{
    KV_CURVE* line = Line(-5, 0, 5, 0);
    ASSERT_NE(Wrap(line), nullptr);
    const double at[3] = {1, 0, 0};
    MoveTarget(at);
    int count = 0;
    KV_OB** objects = nullptr;
    // The click picks the curve and the second Enter ends the picking.
    EXPECT_EQ(Script([&] { return GI_GetObjects(nullptr, kGoCurve, &count, &objects); },
                     "TestClick\r\r"),
              0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(objects[0], line);
    // Only the array is the caller's to free; the objects in it still belong to the document.
    free(objects);
    EXPECT_EQ(Script([&] { return GI_GetObjects(nullptr, kGoCurve, &count, &objects); }, "!\r"),
              -2);
    EXPECT_EQ(objects, nullptr);
    EXPECT_EQ(GI_NotifyPick(line, at), 0);
}

// ------------------------------------------------------------ objects
TEST_F(GiInterface, AListAddsAPointACurveAndAFaceAndUndoTakesThemBack)
{
    const double xyz[3] = {1, 2, 3};
    KV_LIST* list = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    // The last argument 1 makes the list the owner of the member; the failure test below passes 0
    // to try the other case.
    kv_list_add(list, KernelPoint(3, xyz), 1);
    kv_list_add(list, Line(0, 0, 1, 1), 1);
    // A shell of a single face goes in as a shell and arrives in the document as a face.
    kv_list_add(list, kv_bld_shell(nullptr, nullptr, nullptr, 0, NaturalFace(0, 1, 0, 1)), 1);
    // The list is used up by the call, whatever the result, so the test does not delete it.
    EXPECT_EQ(Script([&] { return GI_AddObject(list); }, ""), 0);
    EXPECT_EQ(Kinds(), "point curve face");
    // The newest object is first, so the third header is the oldest, the point.
    const double* at = PointLocation(FirstHeader->next->next);
    ASSERT_NE(at, nullptr);
    ExpectPoint(at, xyz, 0, "point object");
    // All three objects were added within one command, so a single Undo removes them together.
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), 0);
    Typed({"Redo"});
    EXPECT_EQ(CountHeaders(), 3);
}

// A member that cannot be added stops the list: what came before stays,
// the rest goes with the list (the leak checker sees anything owned twice
// or not at all).
TEST_F(GiInterface, AFailedListMemberFreesTheRestAndTheList)
{
    const double xy[2] = {1, 2};
    KV_LIST* list = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    kv_list_add(list, Line(0, 0, 1, 0), 1);
    kv_list_add(list, KernelPoint(2, xy), 1);  // not a 3-D point
    kv_list_add(list, Line(0, 1, 1, 1), 1);
    // The first line was added before the 2-D point failed and stays; the third member is freed
    // without being tried.
    EXPECT_EQ(Script([&] { return GI_AddObject(list); }, ""), -1);
    EXPECT_EQ(Kinds(), "curve");
    // Members the list does not own are freed as well.
    list = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    kv_list_add(list, KernelPoint(2, xy), 0);
    kv_list_add(list, Line(0, 2, 1, 2), 0);
    EXPECT_EQ(Script([&] { return GI_AddObject(list); }, ""), -1);
    EXPECT_EQ(Kinds(), "curve");
    EXPECT_EQ(GI_AddObject(nullptr), -1);
}

TEST_F(GiInterface, HoldersEndNullAndArraysStopOrGoOnAfterAFailure)
{
    const double xy[2] = {1, 2};
    KV_OB* held = Line(0, 0, 1, 0);
    EXPECT_EQ(Script([&] { return GI_AddObjectAndDraw(&held); }, ""), 0);
    // The holder is cleared because the document owns the object now, which keeps the caller from
    // deleting it or adding it twice.
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(GI_AddObjectAndDraw(&held), -1);
    EXPECT_EQ(GI_AddObjectAndDraw(nullptr), -1);
    EXPECT_EQ(CountHeaders(), 1);

    KV_OB* some[3] = {Line(0, 1, 1, 1), KernelPoint(2, xy), Line(0, 2, 1, 2)};
    // Returns 0 although the second member fails. The first is added, the failed one is freed,
    // both holders are cleared, and the loop stops there.
    EXPECT_EQ(Script([&] { return GI_AddObjects(3, some); }, ""), 0);
    EXPECT_EQ(some[0], nullptr);
    EXPECT_EQ(some[1], nullptr);
    ASSERT_NE(some[2], nullptr);  // not reached: still the caller's
    kv_delete(&some[2]);
    // One object from the start of the test plus the first line of the array.
    EXPECT_EQ(CountHeaders(), 2);

    KV_OB* all[3] = {Line(0, 3, 1, 3), KernelPoint(2, xy), Line(0, 4, 1, 4)};
    int n = 3;
    // Unlike GI_AddObjects this one goes on after the failure: the first and third lines are
    // added, giving 2 + 2 = 4, and every holder is cleared, that of the refused point included.
    EXPECT_EQ(Script([&] { return GI_AddObjectArray(&n, all); }, ""), 0);
    for (KV_OB* ob : all) EXPECT_EQ(ob, nullptr);
    EXPECT_EQ(CountHeaders(), 4);
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), 2);
}

TEST_F(GiInterface, LinesShorterThanFiveCoarseTolerancesAreRefused)
{
    double coarse = 0;
    ASSERT_EQ(kv_get_tol_coarse(&coarse), 0);
    ASSERT_GT(coarse, 0);
    const double a[3] = {0, 0, 0};
    struct {
        // A length of exactly 5 tolerances is still refused, so the limit itself is excluded; 5.5
        // is enough.
        double length;
        int code;
    } cases[] = {{5 * coarse, -1}, {0.5 * coarse, -1}, {5.5 * coarse, 0}, {1, 0}};
    for (const auto& c : cases) {
        const double b[3] = {c.length, 0, 0};
        const int before = CountHeaders();
        EXPECT_EQ(Script([&] { return GI_AddLine(a, b); }, ""), c.code) << c.length;
        // The comparison adds 1 for an accepted line and 0 for a refused one, so a refusal must
        // leave nothing behind.
        EXPECT_EQ(CountHeaders(), before + (c.code == 0)) << c.length;
    }
    double e[3];
    // The newest object is the last accepted line, of length 1. Its end nearest to a must be a
    // itself, which shows that the line begins where it was asked to.
    KV_OB* made = NewestObject();
    ASSERT_EQ(GI_NearestCurveEnd(made, a, nullptr, e), 0);
    ExpectPoint(e, a, 1e-12, "the start");
}

TEST_F(GiInterface, DeletingTopLevelObjectsOnlyAndUndoBringsThemBack)
{
    KV_CURVE* line = Line(0, 0, 1, 0);
    KV_FACE* a = NaturalFace(0, 1, 0, 1);
    KV_FACE* b = NaturalFace(1, 2, 0, 1, a);
    KV_SHELL* shell = kv_bld_shell(nullptr, nullptr, nullptr, 0, a);
    ASSERT_NE(Wrap(line), nullptr);
    ASSERT_NE(Wrap(shell), nullptr);
    ASSERT_EQ(Kinds(), "curve shell");
    // A face of a shell of several faces is not a document object.
    KV_OB* face = b;
    // The holder is cleared even though the deletion is refused; the face itself goes on living in
    // its shell.
    EXPECT_EQ(GI_DeleteObject(&face), -1);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(GI_DeleteObject(&face), -1);
    KV_OB* held = line;
    EXPECT_EQ(Script([&] { return GI_DeleteObject(&held); }, ""), 0);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(Kinds(), "shell");
    KV_OB* objects[1] = {shell};
    EXPECT_EQ(Script([&] { return GI_DeleteObjects(1, objects); }, ""), 0);
    EXPECT_EQ(objects[0], nullptr);
    EXPECT_EQ(CountHeaders(), 0);
    // The two deletions ran as separate commands, so each Undo brings back one object, the last
    // deleted first.
    Typed({"Undo"});
    EXPECT_EQ(Kinds(), "shell");
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), 2);
}

TEST_F(GiInterface, InputObjectsGoAsTheDeleteInputSettingSays)
{
    struct {
        // 2 asks in a message box, 1 deletes without asking, 0 keeps the objects.
        int mode;
        int button;  // 0: no box
        int kept;
    } cases[] = {{2, IDYES, 0}, {2, IDNO, 1}, {1, 0, 0}, {0, 0, 1}};
    // The setter returns the former setting, which is kept to be put back at the end because it is
    // shared by the whole program.
    const int old = GI_SetDeleteInput(2);
    // Returning 2 shows that the setting above was taken; the rows then set their own mode.
    EXPECT_EQ(GI_SetDeleteInput(7), 2);  // ignored
    for (const auto& c : cases) {
        // Mode and button in one number for the failure text: mode 2 with IDYES, which is 6, reads
        // 26.
        SCOPED_TRACE(c.mode * 10 + c.button);
        GI_SetDeleteInput(c.mode);
        KV_CURVE* line = Line(0, 0, 1, 0);
        ASSERT_NE(Wrap(line), nullptr);
        const size_t boxes = headless::MessageBoxLog().size();
        if (c.button) headless::AnswerNextMessageBox(c.button);
        KV_OB* held = line;
        // Returns 0 also when the user or the setting keeps the object, so the count of objects
        // tells the cases apart.
        EXPECT_EQ(Script([&] { return GI_DeleteInputObject(&held); }, ""), 0);
        EXPECT_EQ(CountHeaders(), c.kept);
        EXPECT_EQ(headless::MessageBoxLog().size(), boxes + (c.button ? 1 : 0));
        if (c.button) {
            EXPECT_EQ(headless::MessageBoxLog().back().text, "Delete input objects?");
        }
        // Removes the kept object in mode 1, which also tries the array form and leaves the
        // document empty for the next row.
        if (c.kept) {
            KV_OB* objects[1] = {line};
            GI_SetDeleteInput(1);
            EXPECT_EQ(Script([&] { return GI_DeleteInputObjects(1, objects); }, ""), 0);
            EXPECT_EQ(CountHeaders(), 0);
        }
    }
    KV_OB* none = nullptr;
    EXPECT_EQ(GI_DeleteInputObject(&none), -1);
    EXPECT_EQ(GI_DeleteInputObjects(0, &none), -1);
    GI_SetDeleteInput(old);
}

// ----------------------------------------------------------- bracket
TEST_F(GiInterface, TheBracketWarnsOnlyOfSignalsRaisedInsideAndClearsHighlights)
{
    KV_CURVE* line = Line(0, 0, 1, 0);
    ASSERT_NE(Wrap(line), nullptr);
    std::string text;
    Script(
        [&] {
            GI_BeginAction();
            GI_HighlightObject(line);
            return GI_EndAction();
        },
        "", &text);
    EXPECT_EQ(text.find("WARNING"), std::string::npos) << text;
    // The script never takes the highlight off itself; GI_EndAction has to do it.
    EXPECT_EQ(KvObjectNode(line)->highlight, 0);
    GK_Sqrt(-1);  // before the action: not counted
    Script(
        [&] {
            GI_BeginAction();
            // Two bad arguments inside the bracket make the 2 in the warning. The square root
            // before the action would make it 3 if the count were not taken from GI_BeginAction
            // on.
            GK_Sqrt(-1);
            GK_Log(-1);
            return GI_EndAction();
        },
        "", &text);
    EXPECT_NE(text.find("\nWARNING: This action generated 2 math library error signals.\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("floating point"), std::string::npos) << text;

    // Outside a bracket nothing clears the highlight until it is taken off explicitly.
    GI_HighlightObject(line);
    EXPECT_NE(KvObjectNode(line)->highlight, 0);
    EXPECT_EQ(GI_UnhighlightObject(line), 0);
    EXPECT_EQ(KvObjectNode(line)->highlight, 0);
    EXPECT_EQ(GI_UnhighlightObject(nullptr), -1);
}

// ----------------------------------------------------- plane and view
TEST_F(GiInterface, PlaneAndViewOfTheActiveViewport)
{
    SetActiveViewport(View("Front"));
    double o[3], x[3], y[3], n[3];
    EXPECT_EQ(GI_GetCplane(o, x, y, n), 0);
    // The front view looks along +y, so the plane's normal, which points at the viewer, is -y.
    const double front_n[3] = {0, -1, 0};
    ExpectPoint(n, front_n, 1e-12, "front plane normal");
    // Each output may be null when the caller does not want it.
    EXPECT_EQ(GI_GetCplane(nullptr, nullptr, nullptr, nullptr), 0);
    double t[3], eye[3];
    EXPECT_EQ(GI_GetView(t, x, y, eye), 0);
    const double right[3] = {1, 0, 0}, up[3] = {0, 0, 1};
    ExpectPoint(x, right, 1e-12, "view x");
    ExpectPoint(y, up, 1e-12, "view y");
    // The last output is a unit direction from the target to the camera, not the camera's
    // position.
    ExpectPoint(eye, front_n, 1e-12, "toward the camera");
    // The target comes first.
    VIEWPORT* vp = ActiveViewport;
    // The target is set directly in the viewport and put back to 0 below.
    vp->target[0] = 3;
    EXPECT_EQ(GI_GetView(t, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(t[0], 3.0);
    vp->target[0] = 0;
    // Without a viewport: the default plane, and no view.
    ActiveViewport = nullptr;
    EXPECT_EQ(GI_GetCplane(o, x, y, n), 0);
    const double z[3] = {0, 0, 1};
    ExpectPoint(n, z, 1e-12, "default plane normal");
    EXPECT_EQ(GI_GetView(t, x, y, eye), -1);
    // Put back so that the program has an active viewport again when the test ends.
    ActiveViewport = vp;
}

// -------------------------------------------------------------- files
TEST_F(GiInterface, FileDialogsOpenTheChosenFileOrRefuse)
{
    const std::string path = Folder() + "/out.txt";
    FILE* f = nullptr;
    char chosen[512];
    // Stands in for the user's choice in the next dialog; a null answer, used further down, is a
    // cancel and gives -2.
    headless::AnswerNextFileDialog(path.c_str());
    ASSERT_EQ(GI_SaveFileDialog("Save it", "out", "txt", 0, chosen, sizeof chosen, &f), 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(chosen, path);
    fputs("hello", f);
    EXPECT_EQ(GI_CloseFile(&f), 0);
    // Closing clears the pointer, so a second close is refused with -1 instead of closing the same
    // file twice.
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(GI_CloseFile(&f), -1);

    headless::AnswerNextFileDialog(path.c_str());
    // The caller may pass no field for the path when only the open file is wanted. Reading back
    // "hello" shows that the save dialog's file was open for writing and was flushed by the close.
    ASSERT_EQ(GI_OpenFileDialog("Open it", nullptr, "txt", 1, nullptr, 0, &f), 0);
    char back[16] = "";
    ASSERT_NE(fgets(back, sizeof back, f), nullptr);
    EXPECT_STREQ(back, "hello");
    GI_CloseFile(&f);

    // A path that does not fit the caller's field is refused, nothing open.
    char tiny[8];
    headless::AnswerNextFileDialog(path.c_str());
    EXPECT_EQ(GI_OpenFileDialog("Open it", nullptr, "txt", 1, tiny, sizeof tiny, &f), -1);
    EXPECT_EQ(f, nullptr);
    headless::AnswerNextFileDialog(nullptr);
    EXPECT_EQ(GI_SaveFileDialog("Save it", nullptr, nullptr, 0, chosen, sizeof chosen, &f), -2);
    // A file that cannot be opened: a name longer than the system allows.
    const std::string nowhere = Folder() + "/" + std::string(300, 'n') + ".txt";
    headless::AnswerNextFileDialog(nowhere.c_str());
    // Remembers where the console stands, beginning with its present last line, so that only text
    // from the failed save is searched.
    const size_t from = cmdtest::ConsoleLines().size() - 1;
    EXPECT_EQ(GI_SaveFileDialog("Save it", nullptr, "txt", 0, chosen, sizeof chosen, &f), -1);
    EXPECT_EQ(f, nullptr);
    // (The console breaks the long name over its lines.)
    EXPECT_NE(cmdtest::ConsoleTextFrom(from).find("Unable to open file \"" + Folder()),
              std::string::npos);
}

// --------------------------------------------------------- curve ends
TEST_F(GiInterface, TheNearerCurveEndStartOnATie)
{
    KV_OB* line = Line(0, 0, 10, 0);
    double d[2];
    ASSERT_EQ(kv_domain(line, d), 0);
    struct {
        // The points lie off the line or beyond its end, so it is the distance to the two ends
        // that decides. (5,3) is sqrt(34) from both, and the tie goes to the start.
        double x, y;
        bool start;
    } cases[] = {{2, 1, true}, {8, -1, false}, {5, 3, true}, {11, 0, false}};
    for (const auto& c : cases) {
        const double p[3] = {c.x, c.y, 0};
        double t = -1, end[3];
        ASSERT_EQ(GI_NearestCurveEnd(line, p, &t, end), 0);
        // The parameter must be exactly an end of the curve's domain, not a value projected near
        // it.
        EXPECT_EQ(t, c.start ? d[0] : d[1]) << c.x;
        EXPECT_EQ(end[0], c.start ? 0.0 : 10.0) << c.x;
    }
    const double p[3] = {0, 0, 0};
    EXPECT_EQ(GI_NearestCurveEnd(nullptr, p, nullptr, nullptr), -1);
    // This line was never wrapped, so it is still the test's to delete.
    kv_delete(&line);
}

}  // namespace

}  // namespace gi_test
