// Annotation dots and arrows: the attributes the commands leave on their
// points against the picked input, the arrowhead against the line's own
// ends and direction, and the kinds of other objects.
#include "render/annotate.h"

#include "commands/cmd_fixture.h"
#include "commands/pick_fixture.h"
#include "document/attribute.h"
#include "document/point.h"
#include "render/render_alloc.h"
#include "view/projection.h"
#include "kv/construct/curve/kv_line.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>
#include <string>

namespace annotate_test {

namespace {

using cmdtest::CommandTest;
using cmdtest::CountHeaders;

class Annotate : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        ActiveViewport = View("Top");
    }
    // The newest object's arrow vector and location.
    static void ExpectArrow(const double* at, const double* v, double tol)
    {
        ASSERT_NE(FirstHeader, nullptr);
        EXPECT_EQ(GetAnnotationKind(FirstHeader), 2);
        ATTRIBUTE* a = FindAttribute(FirstHeader, kAnnotateArrow);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->size, 24);
        const double* got = static_cast<const double*>(a->value);
        const double* p = PointLocation(FirstHeader);
        ASSERT_NE(p, nullptr);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(p[k], at[k], 1e-9) << k;
            EXPECT_NEAR(got[k], v[k], tol) << k;
        }
    }
};

TEST_F(Annotate, DotsHoldTheirTextWithTheNul)
{
    const struct {
        const char* typed;
        const char* text;
    } rows[] = {{"hello\r1,2,0\r", "hello"}, {"\r1,2,0\r", ""}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        const int before = CountAnnotations();
        std::string out;
        ASSERT_EQ(Run("AnnotateDot", r.typed, &out), 1) << out;
        EXPECT_NE(out.find("Text to display"), std::string::npos) << out;
        EXPECT_EQ(CountAnnotations(), before + 1);
        ASSERT_NE(FirstHeader, nullptr);
        EXPECT_EQ(GetAnnotationKind(FirstHeader), 1);
        ATTRIBUTE* a = FindAttribute(FirstHeader, kAnnotateDot);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->size, (int)strlen(r.text) + 1);
        EXPECT_STREQ(static_cast<const char*>(a->value), r.text);
        const double* p = PointLocation(FirstHeader);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[0], 1);
        EXPECT_EQ(p[1], 2);
        // White, like any new point.
        EXPECT_EQ(FirstHeader->red + FirstHeader->green + FirstHeader->blue, 3 * 255);
    }
    // Cancelled at either prompt: nothing added.
    const int n = CountHeaders();
    EXPECT_EQ(Run("AnnotateDot", "!\r"), 0);
    EXPECT_EQ(Run("AnnotateDot", "word\r!\r"), 0);
    EXPECT_EQ(CountHeaders(), n);
    // Undo takes the point and its annotation away.
    Typed({"Undo"});
    EXPECT_EQ(CountAnnotations(), 1);
}

TEST_F(Annotate, RunningOutOfMemoryAddsNothing)
{
    // AnnotateDot takes the point, the text's copy and the attribute (its
    // record and name): three counted steps.  Each run fails one more; the
    // run that fails none adds the dot.  The leak checker sees the rest.
    const int n = CountHeaders();
    int k = 1;
    for (;; ++k) {
        SCOPED_TRACE(k);
        RenderAllocCount = 0;
        RenderAllocFailAt = k;
        DocumentModified = 0;
        const int answer = Run("AnnotateDot", "note\r1,2,0\r");
        RenderAllocFailAt = 0;
        if (RenderAllocCount < k) {
            EXPECT_EQ(answer, 1);
            break;
        }
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(CountHeaders(), n);
        EXPECT_EQ(CountAnnotations(), 0);
        EXPECT_EQ(DocumentModified, 0);
    }
    EXPECT_EQ(k, 4);
    EXPECT_EQ(CountHeaders(), n + 1);
    ASSERT_NE(FirstHeader, nullptr);
    ATTRIBUTE* a = FindAttribute(FirstHeader, kAnnotateDot);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(static_cast<const char*>(a->value), "note");
    // Undo still knows the one dot that was added.
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), n);
}

TEST_F(Annotate, ArrowsStoreTheVectorOfTheLine)
{
    std::string out;
    ASSERT_EQ(Run("AnnotateArrow", "0,0,0\r10,0,0\r", &out), 1) << out;
    cmdtest::ExpectPrompts(out, "Beginning point of line|Ending point of line");
    const double at[3] = {0, 0, 0}, v[3] = {10, 0, 0};
    ExpectArrow(at, v, 1e-12);
    EXPECT_EQ(Run("AnnotateArrow", "1,1,0\r!\r"), 0);
    EXPECT_EQ(CountAnnotations(), 1);
}

TEST_F(Annotate, ArrowheadsPointPastTheNearerEnd)
{
    const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0};
    HEADER* line = Wrap(kv_bs_line(a, b, 3));
    ASSERT_NE(line, nullptr);
    RunUntilIdle();
    EXPECT_EQ(GetAnnotationKind(line), 0);
    const struct {
        double pick[3];
        double at[3], v[3];
    } rows[] = {{{3.6, 0, 0}, {4, 0, 0}, {1e-5, 0, 0}}, {{0.5, 0, 0}, {0, 0, 0}, {-1e-5, 0, 0}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.pick[0]);
        MoveTarget(r.pick);
        std::string out;
        ASSERT_EQ(Run("AnnotateArrowhead", "TestClick\r", &out), 1) << out;
        EXPECT_NE(out.find("Choose a curve to add an arrowhead to."), std::string::npos) << out;
        ExpectArrow(r.at, r.v, 1e-15);
    }
    EXPECT_EQ(CountAnnotations(), 2);
}

// The pixel of a world point in the Top back buffer.
int BufferPixel(VIEWPORT* vp, const double* p, int dx = 0, int dy = 0)
{
    double xy[2];
    if (!ProjectPointToScreen(p, xy, vp)) return -1;
    const int x = (int)std::lround(xy[0]) + dx, y = (int)std::lround(xy[1]) + dy;
    if (x < 0 || y < 0 || x >= vp->Width || y >= vp->Height) return -1;
    return vp->rows[y][x];
}

// A dot, an arrow and its head show in the back buffer where the point and
// the vector put them (between grid lines, so only they change the pixels).
TEST_F(Annotate, DotArrowAndHeadShowInTheBuffer)
{
    VIEWPORT* vp = View("Top");
    ASSERT_NE(vp, nullptr);
    ASSERT_EQ(RegenViewport(vp), 1);
    const double dot[3] = {-3.5, 2.5, 0}, mid[3] = {1.5, 2.5, 0}, tip[3] = {3.5, 2.5, 0},
                 far[3] = {1.5, -2.5, 0};
    const int before[4] = {BufferPixel(vp, dot), BufferPixel(vp, mid), BufferPixel(vp, tip, -3),
                           BufferPixel(vp, far)};
    ASSERT_EQ(Run("AnnotateDot", "A\r-3.5,2.5,0\r"), 1);
    ASSERT_EQ(Run("AnnotateArrow", "-0.5,2.5,0\r3.5,2.5,0\r"), 1);
    ASSERT_EQ(RegenViewport(vp), 1);
    EXPECT_NE(BufferPixel(vp, dot, 0, 0) == before[0] && BufferPixel(vp, dot, 2, 0) == before[0] &&
                  BufferPixel(vp, dot, -2, 0) == before[0],
              true)
        << "no disc";
    EXPECT_NE(BufferPixel(vp, mid), before[1]) << "no shaft";
    // The head: filled a few pixels back from the tip, beside the shaft too.
    EXPECT_NE(BufferPixel(vp, tip, -3), before[2]) << "no head";
    EXPECT_NE(BufferPixel(vp, tip, -6, 1), before[2]) << "no head beside the shaft";
    EXPECT_EQ(BufferPixel(vp, far), before[3]);
}

TEST_F(Annotate, KindsOfOtherObjects)
{
    const double p[3] = {0, 0, 0};
    HEADER* plain = NewPointObject(p);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(GetAnnotationKind(plain), 0);
    ASSERT_EQ(SetTextAttribute(plain, "brannotatearrow", "x"), 1);
    EXPECT_EQ(GetAnnotationKind(plain), 2);
    // A dot wins when both are there; names are compared in any case.
    ASSERT_EQ(SetTextAttribute(plain, "BRANNOTATEDOT", "y"), 1);
    EXPECT_EQ(GetAnnotationKind(plain), 1);
    EXPECT_EQ(GetAnnotationKind(nullptr), 0);
    FreeAttributes(plain);
    free(plain);
}

// kvtest on the bump face's edge y = 0 (x = u, y = v on the face): one
// "Pedge t = " line per mouse move, the parameter curve at that s lying
// at the tracked point's (x, y).
class KvTest : public cmdtest::PickTest {
protected:
    void SetUp() override
    {
        PickTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterTransparentCommand("TestMoveNext", MoveNext);
        moves_.clear();
    }
    static int MoveNext()
    {
        if (moves_.empty()) return 0;
        MoveTarget(moves_.front().data());
        moves_.pop_front();
        return PostMove();
    }
    static inline std::deque<std::array<double, 3>> moves_;
};

std::vector<double> PedgeValues(const std::string& text)
{
    std::vector<double> out;
    for (size_t at = text.find("Pedge t = "); at != std::string::npos;
         at = text.find("Pedge t = ", at + 1))
        out.push_back(std::strtod(text.c_str() + at + 10, nullptr));
    return out;
}

TEST_F(KvTest, OneLinePerMoveWithTheParameterCurvesParameter)
{
    HEADER* face = Wrap(cmdtest::BumpFace());
    ASSERT_NE(face, nullptr);
    RunUntilIdle();
    clicks_ = {{2, 0, 0}, {3, 0, 0}};
    moves_ = {{1, 0, 0}, {3, 0, 0}};
    std::string text;
    ASSERT_EQ(Run("kvtest", "TestClickNext\rTestMoveNext\rTestMoveNext\rTestClickNext\r", &text),
              1)
        << text;
    const std::vector<double> s = PedgeValues(text);
    ASSERT_EQ(s.size(), 2u) << text;
    // u runs along x on this face and the edge's parameter curve along u:
    // s is the tracked x, within the pixel the mouse lands on.
    EXPECT_NEAR(s[0], 1, 0.05) << text;
    EXPECT_NEAR(s[1], 3, 0.05) << text;
    // Cancelled at the point: 0.
    clicks_ = {{2, 0, 0}};
    EXPECT_EQ(Run("kvtest", "TestClickNext\r!\r"), 0);
}

}  // namespace

}  // namespace annotate_test
