// ffp in the running program against closed forms: the bilinear patch
// through four typed corners (dense, against the bilinear interpolation of
// the corners), the parallelogram's fourth corner C + A - B, the triangle
// face whose three edges run A to B to C to A and lie on the surface where
// their parameter lines put them (valid by the kernel's check, its area
// |(B - A) x (C - A)| / 2); the refused points (too close, collinear), Undo
// of a point; nothing deleted, one Undo each, cancels leaving the document
// alone.
#include "commands/cmd_fixture.h"
#include "commands/pick_fixture.h"
#include "gi/gi_ffp.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace gi_ffp_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::Distance;
using cmdtest::NewestObject;
using P3 = std::array<double, 3>;

class FfpCmd : public cmdtest::CommandTest {
protected:
    void TearDown() override
    {
        GI_EndAction();
        CommandTest::TearDown();
    }
};

// The points typed, one a line.
std::string Points(const std::initializer_list<P3>& pts)
{
    std::string s;
    for (const P3& p : pts)
        s += std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "\r";
    return s;
}

// The surface's samples against the bilinear interpolation of its corners
// P00 = A, P10 = B, P11 = C, P01 = D.
double OffBilinear(KV_OB* srf, const P3& A, const P3& B, const P3& C, const P3& D)
{
    double d[4];
    EXPECT_EQ(kv_domain(srf, d), 0);
    double worst = 0;
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            const double a = i / 20.0, b = j / 20.0;
            P3 p;
            EXPECT_GE(kv_eval2_0(d[0] + (d[2] - d[0]) * a, d[1] + (d[3] - d[1]) * b, srf, p.data()), 0);
            for (int k = 0; k < 3; ++k) {
                const double want = (1 - a) * (1 - b) * A[k] + a * (1 - b) * B[k] + a * b * C[k] +
                                    (1 - a) * b * D[k];
                worst = std::max(worst, std::fabs(p[k] - want));
            }
        }
    return worst;
}

TEST_F(FfpCmd, PatchesAndTriangles)
{
    const P3 A = {0, 0, 0}, B = {4, 0, 0}, C = {4, 3, 1}, D4 = {0, 3, 0};
    const P3 D = {C[0] + A[0] - B[0], C[1] + A[1] - B[1], C[2] + A[2] - B[2]};
    struct CASE {
        const char* name;
        std::string typed;
        P3 d;          // the fourth corner
        bool triangle;
        const char* prompts;
    } cases[] = {
        {"four", Points({A, B, C, D4}), D4, false, "Point"},
        {"parallelogram", Points({A, B, C}) + "Parallelogram\r", D, false, ""},
        {"triangle by Enter", Points({A, B, C}) + "\r", D, true, ""},
        {"triangle", Points({A, B, C}) + "Triangle\r", D, true, ""},
        // Refused: within 2 x 0.01 of point 1 and of point 3; on the line
        // through A and B.
        {"refused", Points({A, {0.015, 0, 0}, B, {8, 0, 0}, C, {4, 3.01, 1.012}}) + "\r", D, true,
         "Too close to point 1.|Point is collinear with two other points.|Too close to point 3."},
        // Undo takes back the last point (and then the one before).
        {"undo", Points({A, {1, 1, 1}}) + "Undo\r" + Points({B, {5, 5, 5}}) + "Undo\r" + Points({C}) + "\r",
         D, true, ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        ASSERT_EQ(Run("ffp", c.typed.c_str(), &text), 1) << text;
        cmdtest::ExpectPrompts(text, c.prompts);
        ASSERT_EQ(CountHeaders(), 1) << "nothing deleted";
        KV_OB* made = NewestObject();
        ASSERT_EQ(kv_type(made), KV_FACE_ID);
        auto* face = static_cast<KV_FACE*>(made);
        EXPECT_LE(OffBilinear(face->srf, A, B, C, c.d), 1e-12);
        if (c.triangle) {
            EXPECT_EQ(kv_check(made), 0);
            // Three edges A -> B -> C -> A, each on the surface along its
            // parameter line.
            const P3 corner[4] = {A, B, C, A};
            int n = 0;
            double area2[3] = {0, 0, 0};
            for (KV_TEDGE* te = face->ob->te0; te && n < 4; te = te->next == face->ob->te0 ? nullptr : te->next, ++n) {
                ASSERT_LT(n, 3);
                double d3[2], d2[2];
                ASSERT_EQ(kv_domain(te->edge, d3), 0);
                ASSERT_EQ(kv_domain(te->pedge, d2), 0);
                for (int i = 0; i <= 10; ++i) {
                    const double s = i / 10.0;
                    P3 p, uv, q, want;
                    cmdtest::Eval(te->edge, d3[0] + (d3[1] - d3[0]) * s, p.data());
                    cmdtest::Eval(te->pedge, d2[0] + (d2[1] - d2[0]) * s, uv.data());
                    ASSERT_GE(kv_eval2_0(uv[0], uv[1], face->srf, q.data()), 0);
                    for (int k = 0; k < 3; ++k) want[k] = (1 - s) * corner[n][k] + s * corner[n + 1][k];
                    EXPECT_LE(Distance(p.data(), want.data()), 1e-12) << "edge " << n;
                    EXPECT_LE(Distance(q.data(), want.data()), 1e-12) << "pedge " << n;
                }
                const P3& a = corner[n];
                const P3& b = corner[n + 1];
                area2[0] += a[1] * b[2] - a[2] * b[1];
                area2[1] += a[2] * b[0] - a[0] * b[2];
                area2[2] += a[0] * b[1] - a[1] * b[0];
            }
            EXPECT_EQ(n, 3);
            EXPECT_NEAR(std::sqrt(area2[0] * area2[0] + area2[1] * area2[1] + area2[2] * area2[2]) / 2,
                        std::sqrt(160.0) / 2, 1e-9)
                << "|(B - A) x (C - A)| / 2";
        }
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), 0);
    }
    for (const std::string& typed :
         {std::string("!\r"), Points({A}) + "!\r", Points({A, B}) + "!\r", Points({A, B, C}) + "!\r"}) {
        SCOPED_TRACE(typed);
        std::string text;
        EXPECT_EQ(Run("qmffp", typed.c_str(), &text), 0);
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        EXPECT_EQ(CountHeaders(), 0);
    }
}

}  // namespace

}  // namespace gi_ffp_test
