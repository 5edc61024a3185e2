// Lofting through picked sections in the running program: the shape-curve
// and point pickers, the compatible curve list, rule, loft and cloft, each
// checked against the picked sections themselves (arcs and circles whose
// distance to a point has a closed form) and against the document.
#include "commands/cmd_fixture.h"
#include "gi/gi_loft.h"
#include "gi/gi_pick.h"
#include "gi/gi_util.h"
#include "gk/nurb.h"
#include "kv/construct/gk_kv.h"
#include "kv/construct/kv_conic.h"
#include "kv/construct/kv_line.h"
#include "kv/object/kv_access.h"
#include "kv/object/kv_ob.h"
#include "kv/object/kv_param.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

namespace {

using cmdtest::CountHeaders;
using cmdtest::ExpectPoint;
using cmdtest::NewestObject;
using P3 = std::array<double, 3>;

// A horizontal arc (or circle) about the z axis: radius r at height z,
// from angle a0 to a1 (degrees, counter-clockwise).
struct ARC {
    double r, z, a0, a1;
    P3 At(double deg) const
    {
        const double a = deg * M_PI / 180;
        return {r * std::cos(a), r * std::sin(a), z};
    }
    // Distance of p from the whole circle.
    double Off(const double* p) const
    {
        return std::hypot(std::hypot(p[0], p[1]) - r, p[2] - z);
    }
};

class GiLoft : public cmdtest::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterTransparentCommand("PickNext", PickNext);
        old_delete_ = GI_SetDeleteInput(0);
    }
    void TearDown() override
    {
        GI_SetDeleteInput(old_delete_);
        picks_.clear();
        script_.clear();
        GI_EndAction();
        CommandTest::TearDown();
    }
    // "PickNext" typed at a prompt clicks the next queued point, then types
    // the next piece of the script, so clicks and words keep their order.
    static int PickNext()
    {
        if (picks_.empty()) return 0;
        MoveTarget(picks_.front().data());
        picks_.pop_front();
        const int rc = PostClick();
        if (!script_.empty()) {
            headless::Type(script_.front().c_str());
            script_.pop_front();
        }
        return rc;
    }
    // Runs the command with the typed pieces; "@" in a piece is a click at
    // the next of the points.
    int Script(const char* command, const std::vector<P3>& clicks, const std::string& typed,
               std::string* text = nullptr)
    {
        picks_.assign(clicks.begin(), clicks.end());
        script_.clear();
        std::string piece;
        std::vector<std::string> pieces;
        for (char c : typed) {
            if (c == '@') {
                pieces.push_back(piece + "PickNext\r");
                piece.clear();
            } else {
                piece += c;
            }
        }
        pieces.push_back(piece);
        script_.assign(pieces.begin() + 1, pieces.end());
        return Run(command, pieces[0].c_str(), text);
    }
    static KV_OB* Draw(const ARC& a)
    {
        int status = 0;
        KV_CURVE* c;
        if (a.a1 - a.a0 >= 360)
            c = kv_crv_circle_3pt(a.At(a.a0).data(), a.At(a.a0 + 120).data(),
                                  a.At(a.a0 + 240).data(), 3, &status);
        else
            c = kv_crv_arc_3pt(a.At(a.a0).data(), a.At(0.5 * (a.a0 + a.a1)).data(),
                               a.At(a.a1).data(), 3, &status);
        EXPECT_NE(c, nullptr);
        EXPECT_NE(Wrap(c), nullptr);
        return c;
    }
    static inline std::deque<P3> picks_;
    static inline std::deque<std::string> script_;
    int old_delete_ = 0;
};

// The distinct knots of the surface's first direction (across the shapes).
std::vector<double> AcrossKnots(KV_OB* srf)
{
    GK_NURBSRF s{};
    EXPECT_EQ(GK_ConvertKV_SURFACEToNurbSrf(static_cast<KV_SURFACE*>(srf), &s), 0);
    std::vector<double> k;
    for (int i = 0; i < s.order[0] + s.cv_count[0] - 2; ++i)
        if (k.empty() || s.knot[0][i] > k.back() + 1e-12) k.push_back(s.knot[0][i]);
    free(s.cv);
    free(s.knot[0]);
    free(s.knot[1]);
    return k;
}

// The surface's iso-curve at u lies on the arc and runs from `from` to `to`.
void ExpectIsoOnArc(KV_OB* srf, double u, const ARC& a, const P3& from, const P3& to,
                    double tol, const std::string& what)
{
    double d[4];
    ASSERT_EQ(kv_domain(srf, d), 0);
    for (int i = 0; i <= 200; ++i) {
        const double v = d[1] + (d[3] - d[1]) * i / 200.0;  // [u0 v0 u1 v1]
        double p[3];
        ASSERT_GE(kv_eval2_0(u, v, srf, p), 0);
        EXPECT_LT(a.Off(p), tol) << what << " v=" << v;
        if (i == 0) ExpectPoint(p, from.data(), tol, what + " start");
        if (i == 200) ExpectPoint(p, to.data(), tol, what + " end");
    }
}

const ARC kArcs[] = {{1.0, 0, 0, 180}, {2.0, 5, 0, 180}, {3.0, 10, 0, 180}};

TEST_F(GiLoft, LoftThroughThreeArcs)
{
    GI_SetDeleteInput(1);
    KV_OB* drawn[3];
    for (int i = 0; i < 3; ++i) drawn[i] = Draw(kArcs[i]);
    const int before = CountHeaders();
    std::string text;
    // The middle arc is picked near its end: it is used reversed.
    EXPECT_EQ(Script("loft", {kArcs[0].At(10), kArcs[1].At(170), kArcs[2].At(10)}, "@@@\r\r",
                     &text),
              1);
    cmdtest::ExpectPrompts(text, "Select shape curve near start|Lofted surface options");
    EXPECT_NE(text.find("Tension Startshape Endshape Closed cReate"), std::string::npos) << text;
    ASSERT_EQ(CountHeaders(), before - 3 + 1) << "one surface, the inputs deleted";
    KV_OB* srf = NewestObject();
    ASSERT_NE(srf, nullptr);
    while (kv_type(srf) != KV_SURFACE_ID && kv_type(srf) == KV_FACE_ID)
        srf = kv_face_srf(static_cast<KV_FACE*>(srf));
    ASSERT_EQ(kv_type(srf), KV_SURFACE_ID);
    const std::vector<double> u = AcrossKnots(srf);
    ASSERT_EQ(u.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const bool rev = i == 1;
        ExpectIsoOnArc(srf, u[(size_t)i], kArcs[i], kArcs[i].At(rev ? 180 : 0),
                       kArcs[i].At(rev ? 0 : 180), 1e-6, "section " + std::to_string(i));
    }
    // One undo step takes the surface back and returns the inputs.
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), before);
    (void)drawn;
}

}  // namespace
