// Ellipse, Ellipsoid, Polygon and PolygonEdge on the running program: the
// objects their typed transcripts leave checked against closed forms
// (implicit equations of ellipses and ellipsoids, vertex and edge-midpoint
// radii of polygons), the side counts, the answers when nothing is added,
// and Undo and Redo.
#include "commands/ellipsecmds.h"
#include "core/frames.h"
#include "commands/pick_fixture.h"

#include <algorithm>
#include <functional>

namespace ellipsecmds_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::ExpectPoint;
using cmdtest::ExpectPrompts;
using cmdtest::NewestObject;

const double kPi = 3.14159265358979323846;

// Largest |f| over dense samples of a curve's domain.
double CurveWorst(KV_OB* ob, const std::function<double(const double*)>& f, int n = 200)
{
    double d[2], p[3], worst = 0;
    EXPECT_EQ(kv_domain(ob, d), 0);
    for (int i = 0; i <= n; ++i) {
        cmdtest::Eval(ob, d[0] + (d[1] - d[0]) * i / n, p);
        worst = std::max(worst, std::fabs(f(p)));
    }
    return worst;
}

// Largest |f| over a grid of a surface, each face of a shell.
double SurfaceWorst(KV_OB* ob, const std::function<double(const double*)>& f)
{
    std::vector<KV_SURFACE*> srfs;
    if (kv_type(ob) == KV_SHELL_ID) {
        KV_FACE* face = ((KV_SHELL*)ob)->face0;
        do {
            srfs.push_back(face->srf);
            face = face->next;
        } while (face != ((KV_SHELL*)ob)->face0);
    } else if (kv_type(ob) == KV_FACE_ID) {
        srfs.push_back(((KV_FACE*)ob)->srf);
    } else {
        srfs.push_back((KV_SURFACE*)ob);
    }
    double worst = 0;
    for (KV_SURFACE* s : srfs) {
        double d[4], p[3];
        EXPECT_EQ(kv_domain(s, d), 0);
        for (int i = 0; i <= 30; ++i)
            for (int j = 0; j <= 30; ++j) {
                EXPECT_GE(kv_eval2_0(d[0] + (d[2] - d[0]) * i / 30, d[1] + (d[3] - d[1]) * j / 30, s, p),
                          0);
                worst = std::max(worst, std::fabs(f(p)));
            }
    }
    return worst;
}

// A regular polygon about c in the plane with normal n: every vertex (at
// equal shares of the domain) at distance R, every edge midpoint at the
// apothem, all in the plane, the first vertex at first.
double PolygonWorst(KV_OB* ob, const double* c, const double* n, double R, int sides,
                    const double* first)
{
    double d[2], p[3], worst = 0;
    EXPECT_EQ(kv_domain(ob, d), 0);
    EXPECT_EQ(((KV_CURVE*)ob)->form, 1);
    const double apothem = R * std::cos(kPi / sides);
    for (int k = 0; k < 2 * sides; ++k) {
        cmdtest::Eval(ob, d[0] + (d[1] - d[0]) * k / (2 * sides), p);
        double v[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
        const double h = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
        const double r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        worst = std::max({worst, std::fabs(h), std::fabs(r - (k % 2 ? apothem : R))});
        if (k == 0)
            for (int i = 0; i < 3; ++i) worst = std::max(worst, std::fabs(p[i] - first[i]));
    }
    return worst;
}

class EllipseCommands : public cmdtest::PickTest {
protected:
    void SetUp() override
    {
        PickTest::SetUp();
        PolygonSideCount = PolygonEdgeSideCount = 4;
    }
    void TearDown() override
    {
        PolygonSideCount = PolygonEdgeSideCount = 4;
        PickTest::TearDown();
    }
};

TEST_F(EllipseCommands, TypedTranscriptsBuildTheirClosedForms)
{
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1}, Y[3] = {0, 1, 0};
    const double r2 = std::sqrt(2.0);
    struct CASE {
        const char* name;
        const char* command;
        const char* typed;
        const char* prompts;
        std::function<double(KV_OB*)> error;  // null: nothing added
    };
    const CASE cases[] = {
        {"hexagon", "Polygon", "6\r0,0,0\r10,0\r",
         "Number of sides <4>: |Center of polygon (Circumscribed): |Radius: ",
         [&](KV_OB* ob) {
             const double v[3] = {10, 0, 0};
             return PolygonWorst(ob, O, Z, 10, 6, v);
         }},
        {"circumscribed square", "Polygon", "4\rCircumscribed\r0,0,0\r1,0\r",
         "Center of polygon (Circumscribed): |Center of polygon: |Radius: ",
         [&](KV_OB* ob) {
             // Side 2, the picked point the midpoint of the first edge.
             const double v[3] = {1, 1, 0};
             return PolygonWorst(ob, O, Z, r2, 4, v);
         }},
        {"polygon of no radius", "Polygon", "5\r0,0,0\r0,0\r", "", nullptr},
        {"polygon cancelled", "Polygon", "!\r", "", nullptr},
        {"edge square", "PolygonEdge", "4\r0,0,0\r2,0\r",
         "Begin point of edge (Vertical): |End point of edge (Flip): ",
         [&](KV_OB* ob) {
             const double c[3] = {1, 1, 0};
             return PolygonWorst(ob, c, Z, r2, 4, O);
         }},
        {"edge square flipped", "PolygonEdge", "4\r0,0,0\rFlip\r2,0\r", "",
         [&](KV_OB* ob) {
             // Edge taken from the end point: the square lies right of it.
             const double c[3] = {1, -1, 0}, v[3] = {2, 0, 0};
             return PolygonWorst(ob, c, Z, r2, 4, v);
         }},
        {"edge hexagon standing", "PolygonEdge", "6\rVertical\r0,0,0\r2,0\r", "",
         [&](KV_OB* ob) {
             const double c[3] = {1, 0, std::sqrt(3.0)};
             return PolygonWorst(ob, c, Y, 2, 6, O);
         }},
        {"edge hexagon standing flipped", "PolygonEdge", "6\rVertical\r0,0,0\rFlip\r2,0\r", "",
         [&](KV_OB* ob) {
             const double c[3] = {1, 0, -std::sqrt(3.0)};
             return PolygonWorst(ob, c, Y, 2, 6, O);
         }},
        {"edge of no length", "PolygonEdge", "4\r1,1,0\r1,1\r", "", nullptr},
        {"ellipse", "Ellipse", "1,2,0\r4,2\r-1\r",
         "Center point (Vertical OnCurve): |First axis: |Second axis: ",
         [](KV_OB* ob) {
             return CurveWorst(ob, [](const double* p) {
                 return std::hypot((p[0] - 1) * (p[0] - 1) / 9 + (p[1] - 2) * (p[1] - 2) - 1, p[2]);
             });
         }},
        {"ellipse standing", "Ellipse", "Vertical\r0,0,0\r0,3\r2\r",
         "Center point (Vertical OnCurve): |Center point: |First axis: |Second axis: ",
         [](KV_OB* ob) {
             // The second axis is the construction plane's normal.
             return CurveWorst(ob, [](const double* p) {
                 return std::hypot(p[1] * p[1] / 9 + p[2] * p[2] / 4 - 1, p[0]);
             });
         }},
        {"ellipse of no second axis", "Ellipse", "0,0,0\r3,0\r0\r", "", nullptr},
        {"ellipse of no first axis", "Ellipse", "0,0,0\r0,0\r", "", nullptr},
        {"ellipsoid below its plane", "Ellipsoid", "0,0,0\r3,0\r2\r-1.5\r",
         "Center point: |First axis: |Second axis: |Height: ",
         [](KV_OB* ob) {
             return SurfaceWorst(ob, [](const double* p) {
                 return p[0] * p[0] / 9 + p[1] * p[1] / 4 + p[2] * p[2] / 2.25 - 1;
             });
         }},
        {"ellipsoid of no height", "Ellipsoid", "0,0,0\r3,0\r2\r0\r", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int count = CountHeaders();
        std::string text;
        EXPECT_EQ(Run(c.command, c.typed, &text), c.error ? 1 : 0);
        ExpectPrompts(text, c.prompts);
        EXPECT_EQ(text.find("Didn't find"), std::string::npos);
        if (!c.error) {
            EXPECT_EQ(CountHeaders(), count);
            continue;
        }
        ASSERT_EQ(CountHeaders(), count + 1);
        EXPECT_LE(c.error(NewestObject()), 1e-12);
        ExpectUndoRedo(count + 1);
    }
}

// The two side counts: each answer becomes the next default, below 3 as 3,
// and one command's answer leaves the other's count alone.
TEST_F(EllipseCommands, SideCountsAreSeparateAndAtLeastThree)
{
    std::string text;
    ASSERT_EQ(Run("Polygon", "2\r0,0,0\r1,0\r", &text), 1);
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1}, v[3] = {1, 0, 0};
    EXPECT_LE(PolygonWorst(NewestObject(), O, Z, 1, 3, v), 1e-12);
    EXPECT_EQ(PolygonSideCount, 3);
    // Enter keeps the stored count.
    ASSERT_EQ(Run("Polygon", "\r0,0,0\r1,0\r", &text), 1);
    ExpectPrompts(text, "Number of sides <3>: ");
    EXPECT_LE(PolygonWorst(NewestObject(), O, Z, 1, 3, v), 1e-12);
    ASSERT_EQ(Run("PolygonEdge", "\r0,0,0\r2,0\r", &text), 1);
    ExpectPrompts(text, "Number of sides <4>: ");
    EXPECT_EQ(PolygonEdgeSideCount, 4);
    ASSERT_EQ(Run("PolygonEdge", "7\r!\r", &text), 0);
    EXPECT_EQ(PolygonEdgeSideCount, 7);
    EXPECT_EQ(PolygonSideCount, 3);
    // A cancelled count keeps the stored one.
    EXPECT_EQ(Run("Polygon", "!\r", &text), 0);
    EXPECT_EQ(PolygonSideCount, 3);
}

// OnCurve on a straight line: the ellipse stands in the plane
// perpendicular to the line at the picked point, its axes the typed
// lengths; off any curve the command says so and adds nothing.
TEST_F(EllipseCommands, EllipseAroundALine)
{
    LineToPickOn();
    const int count = CountHeaders();
    std::string text;
    ASSERT_EQ(Run("Ellipse", "OnCurve\rTestClick\r2\r1\r", &text), 1);
    ExpectPrompts(text, "Center point: |First Axis: |Second Axis: ");
    ASSERT_EQ(CountHeaders(), count + 1);
    KV_OB* e = NewestObject();
    double d[2], s[3], o[3];
    ASSERT_EQ(kv_domain(e, d), 0);
    cmdtest::Eval(e, d[0], s);
    cmdtest::Eval(e, 0.5 * (d[0] + d[1]), o);
    // The centre on the line within a pixel of the click; the first axis
    // from the centre to the start point (on it by construction), the
    // second perpendicular to it and to the line.
    const double c = 0.5 * (s[0] + o[0]);
    EXPECT_NEAR(c, 4, 0.1);
    EXPECT_NEAR(s[0], c, 1e-12);
    const double x[3] = {0, s[1] / 2, s[2] / 2};
    EXPECT_NEAR(std::hypot(x[1], x[2]), 1, 1e-12);
    const double y[3] = {0, -x[2], x[1]};
    EXPECT_LE(CurveWorst(e,
                         [&](const double* p) {
                             const double u = p[1] * x[1] + p[2] * x[2];
                             const double v = p[1] * y[1] + p[2] * y[2];
                             return std::hypot(u * u / 4 + v * v - 1, p[0] - c);
                         }),
              1e-12);
    // A click on nothing.
    ExpectNoCurveThere("Ellipse", "OnCurve\rTestClick\r");
}

}  // namespace

}  // namespace ellipsecmds_test
