// ffb and ss typed and clicked into the running program: the blend between
// two faces leaves both in their planes along the picked edges, the picked
// faces stay; every cancel adds nothing and prints "*Cancel*"; ss keeps the
// picked boundary and the far one while the legs between grow, refuses
// factors 0 and below, and adds nothing on a cancel or on two faces.
#include "commands/cmd_fixture.h"
#include "document/kvobject.h"
#include "gi/gi_ffb.h"
#include "gi/gi_pooch.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_access.h"
#include "platform/test.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace gi_ffb_cmd_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::NewestObject;
using P3 = std::array<double, 3>;

KV_SURFACE* NewestSurfaceFfb()
{
    KV_OB* ob = NewestObject();
    if (ob && kv_type(ob) == KV_FACE_ID) ob = kv_face_srf(static_cast<KV_FACE*>(ob));
    return ob && kv_type(ob) == KV_SURFACE_ID ? static_cast<KV_SURFACE*>(ob) : nullptr;
}

class FfbCmd : public cmdtest::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterTransparentCommand("FfbPick", PickNext);
    }
    void TearDown() override
    {
        picks_.clear();
        script_.clear();
        GI_EndAction();
        CommandTest::TearDown();
    }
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
    // "@" in typed is a click at the next point (in Top).
    int Script(const char* command, const std::vector<P3>& clicks, const std::string& typed,
               std::string* text = nullptr)
    {
        picks_.assign(clicks.begin(), clicks.end());
        script_.clear();
        std::string piece;
        std::vector<std::string> pieces;
        for (char c : typed) {
            if (c == '@') {
                pieces.push_back(piece + "FfbPick\r");
                piece.clear();
            } else {
                piece += c;
            }
        }
        pieces.push_back(piece);
        script_.assign(pieces.begin() + 1, pieces.end());
        return Run(command, pieces[0].c_str(), text);
    }
    static KV_FACE* AddFace(KV_SURFACE* s)
    {
        EXPECT_NE(s, nullptr);
        KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, s, 0, 0, kv_srf_natural_bnd(s, 1));
        EXPECT_NE(f, nullptr);
        EXPECT_NE(Wrap(f), nullptr);
        return f;
    }
    // Face A: z = 0 for x in [-3, -1]; face B: z = 1 for x in [1, 3]; both
    // over y in [0, 4].  The edges at x = -1 and x = 1 are the chains.
    void TwoFaces()
    {
        const double a0[3] = {-3, 0, 0}, a1[3] = {-1, 0, 0}, a2[3] = {-3, 4, 0};
        const double b0[3] = {1, 0, 1}, b1[3] = {3, 0, 1}, b2[3] = {1, 4, 1};
        AddFace(kv_srf_plane_3pt(a0, a1, a2));
        AddFace(kv_srf_plane_3pt(b0, b1, b2));
    }
    static inline std::deque<P3> picks_;
    static inline std::deque<std::string> script_;
};

// Which side of the surface's domain (0 v-min, 1 v-max, 2 u-min, 3 u-max)
// lies on the line x = x0, z = z0, or -1.
int SideOn(KV_SURFACE* s, double x0, double z0)
{
    double d[4];
    EXPECT_EQ(kv_domain(s, d), 0);
    for (int side = 0; side < 4; ++side) {
        double worst = 0;
        for (int i = 0; i <= 20; ++i) {
            const double c = i / 20.0;
            const double u = side < 2 ? d[0] + (d[2] - d[0]) * c : d[side == 2 ? 0 : 2];
            const double v = side < 2 ? d[side == 0 ? 1 : 3] : d[1] + (d[3] - d[1]) * c;
            double P[3];
            EXPECT_GE(kv_eval2_0(u, v, s, P), 0);
            worst = std::max({worst, std::fabs(P[0] - x0), std::fabs(P[2] - z0)});
        }
        if (worst <= 0.005) return side;
    }
    return -1;
}

TEST_F(FfbCmd, BlendBetweenTwoFacesAlongTheirEdges)
{
    TwoFaces();
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(Script("ffb", {{-1, 2, 0}, {1, 2, 1}}, "@\r@\r\r\r\r\r\r\r\r\r", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "First edge|more...|Second edge|Start shape|End shape|"
                                 "Start of first edge|End of first edge|Start of second edge|"
                                 "End of second edge|End type|Shape type");
    EXPECT_EQ(text.find("*Cancel*"), std::string::npos) << text;
    ASSERT_EQ(CountHeaders(), before + 1) << "one surface; the faces stay";
    KV_SURFACE* s = NewestSurfaceFfb();
    ASSERT_NE(s, nullptr);
    // Both rails are sides of the blend, which leaves each face in its
    // plane (normal along z) all along.
    for (const P3& rail : {P3{-1, 0, 0}, P3{1, 0, 1}}) {
        const int side = SideOn(s, rail[0], rail[2]);
        ASSERT_GE(side, 0) << "a side on the rail x = " << rail[0];
        double d[4];
        ASSERT_EQ(kv_domain(s, d), 0);
        for (int i = 0; i <= 20; ++i) {
            const double c = i / 20.0;
            const double u = side < 2 ? d[0] + (d[2] - d[0]) * c : d[side == 2 ? 0 : 2];
            const double v = side < 2 ? d[side == 0 ? 1 : 3] : d[1] + (d[3] - d[1]) * c;
            double N[3];
            ASSERT_GE(kv_srf_normal(u, v, s, 0, N), 0);
            EXPECT_NEAR(std::fabs(N[2]), 1.0, 1e-9) << "normal along the rail x = " << rail[0];
        }
    }
}

TEST_F(FfbCmd, EveryCancelAddsNothing)
{
    TwoFaces();
    const int before = CountHeaders();
    struct CASE {
        const char* name;
        std::vector<P3> clicks;
        const char* typed;
    };
    const std::vector<P3> two = {{-1, 2, 0}, {1, 2, 1}};
    const CASE cases[] = {
        {"the first edge", {}, "!\r"},
        {"Enter before any edge", {}, "\r"},
        {"the second edge", {{-1, 2, 0}}, "@\r!\r"},
        {"the start shape", two, "@\r@\r!\r"},
        {"the end shape", two, "@\r@\r\r!\r"},
        {"a point", two, "@\r@\r\r\r!\r"},
        {"an end point", two, "@\r@\r\r\r\r!\r"},
        {"the end type", two, "@\r@\r\r\r\r\r\r\r!\r"},
        {"the shape type", two, "@\r@\r\r\r\r\r\r\r\r!\r"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        EXPECT_EQ(Script("ffb", c.clicks, c.typed, &text), 0);
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        EXPECT_EQ(CountHeaders(), before);
    }
}

// Escape after an edge ends that chain like Enter; an edge that does not
// join (the far edge of the same face) is ignored without a message.
TEST_F(FfbCmd, EscapeAfterAnEdgeEndsTheChain)
{
    TwoFaces();
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(Script("ffb", {{-1, 2, 0}, {-3, 2, 0}, {1, 2, 1}},
                     "@@!\r@\r\r\r\r\r\r\r\r\r", &text),
              1)
        << text;
    EXPECT_EQ(CountHeaders(), before + 1);
}

// A bicubic face over [0, 4] x [0, 2], nearly flat.
KV_FACE* BicubicFace()
{
    std::vector<double> ku = {0, 0, 0, 1, 2.5, 4, 4, 4}, kv = {0, 0, 0, 1, 2, 2, 2}, cv;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 5; ++j) cv.insert(cv.end(), {i * 0.8, j * 0.5, 0.05 * i * j});
    GK_NURBSRF g{};
    g.dim = 3;
    g.order[0] = g.order[1] = 4;
    g.cv_count[0] = 6;
    g.cv_count[1] = 5;
    g.knot[0] = ku.data();
    g.knot[1] = kv.data();
    g.cv = cv.data();
    KV_SURFACE* s = nullptr;
    EXPECT_EQ(GK_ConvertNurbSrfToKV_SURFACE(&g, &s), 0);
    return s ? kv_bld_face(nullptr, nullptr, nullptr, s, 0, 0, kv_srf_natural_bnd(s, 1)) : nullptr;
}

// The greatest gap between the two surfaces along the side v = v0.
double SideGapFfb(KV_SURFACE* a, KV_SURFACE* b, double v0)
{
    double d[4];
    EXPECT_EQ(kv_domain(a, d), 0);
    double w = 0;
    for (int i = 0; i <= 40; ++i) {
        double P[3], Q[3];
        const double u = d[0] + (d[2] - d[0]) * i / 40;
        EXPECT_GE(kv_eval2_0(u, v0, a, P), 0);
        EXPECT_GE(kv_eval2_0(u, v0, b, Q), 0);
        for (int k = 0; k < 3; ++k) w = std::max(w, std::fabs(P[k] - Q[k]));
    }
    return w;
}

TEST_F(FfbCmd, SsKeepsBothBoundariesAndGrowsTheLegs)
{
    KV_FACE* f = BicubicFace();
    ASSERT_NE(f, nullptr);
    ASSERT_NE(Wrap(f), nullptr);
    const int before = CountHeaders();
    std::string text;
    // Factors 0 and -1 are refused and asked again.
    ASSERT_EQ(Script("ss", {{1.0, 0, 0}, {1.0, 0.2, 0}, {3.0, 0, 0}, {3.0, 0.3, 0}},
                     "@@@@0\r-1\r2\r", &text),
              0)
        << text;
    cmdtest::ExpectPrompts(text, "Start of range|End of range|Pooch factor <1>");
    size_t asked = 0;
    for (size_t at = text.find("Pooch factor"); at != std::string::npos;
         at = text.find("Pooch factor", at + 1))
        ++asked;
    EXPECT_EQ(asked, 3u) << text;
    ASSERT_EQ(CountHeaders(), before + 1);
    KV_SURFACE* s = NewestSurfaceFfb();
    ASSERT_NE(s, nullptr);
    EXPECT_LT(SideGapFfb(f->srf, s, 0.0), 1e-12) << "the boundary";
    EXPECT_LT(SideGapFfb(f->srf, s, 2.0), 1e-12) << "the far boundary";
    // Near the range's middle the cross derivative roughly doubles.
    double P[3], Su[3], Sv[3], Q[3], Tu[3], Tv[3];
    ASSERT_GE(kv_eval2_1(2.0, 0.0, f->srf, P, Su, Sv), 0);
    ASSERT_GE(kv_eval2_1(2.0, 0.0, s, Q, Tu, Tv), 0);
    const double ratio = std::hypot(Tv[0], Tv[1], Tv[2]) / std::hypot(Sv[0], Sv[1], Sv[2]);
    EXPECT_GT(ratio, 1.5);
    EXPECT_LT(ratio, 2.1);
}

TEST_F(FfbCmd, SsCancelsAddNothing)
{
    KV_FACE* f = BicubicFace();
    ASSERT_NE(Wrap(f), nullptr);
    const double p0[3] = {5, 0, 0}, p1[3] = {7, 0, 0}, p2[3] = {5, 2, 0};
    KV_SURFACE* other = kv_srf_plane_3pt(p0, p1, p2);
    ASSERT_NE(Wrap(kv_bld_face(nullptr, nullptr, nullptr, other, 0, 0, kv_srf_natural_bnd(other, 1))),
              nullptr);
    const int before = CountHeaders();
    struct CASE {
        const char* name;
        std::vector<P3> clicks;
        const char* typed;
    };
    const CASE cases[] = {
        {"the first face", {}, "!\r"},
        {"the first point", {{1.0, 0, 0}}, "@!\r"},
        {"the second face", {{1.0, 0, 0}, {1.0, 0.2, 0}}, "@@!\r"},
        {"two faces", {{1.0, 0, 0}, {1.0, 0.2, 0}, {6, 0, 0}, {6, 0.5, 0}}, "@@@@2\r"},
        {"the factor", {{1.0, 0, 0}, {1.0, 0.2, 0}, {3.0, 0, 0}, {3.0, 0.3, 0}}, "@@@@!\r"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        EXPECT_EQ(Script("ss", c.clicks, c.typed, &text), -1) << text;
        EXPECT_EQ(text.find("*Cancel*"), std::string::npos) << "ss prints nothing";
        EXPECT_EQ(CountHeaders(), before);
    }
}


// Both shapes picked (the end shape drawn from rail 2 to rail 1, taken
// reversed): no point prompts and no "End type"; the blend runs between
// the shapes, which are its end rows.
TEST_F(FfbCmd, BothShapesSetTheRangeAndTheEndRows)
{
    TwoFaces();
    const double a0[3] = {-1, 0.5, 0}, a1[3] = {1, 0.5, 1}, b0[3] = {1, 3.5, 1}, b1[3] = {-1, 3.5, 0};
    for (const auto& l : {std::make_pair(a0, a1), std::make_pair(b0, b1)}) {
        KV_OB* ob = kv_bs_line(l.first, l.second, 3);
        ASSERT_NE(ob, nullptr);
        ASSERT_NE(Wrap(ob), nullptr);
    }
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(Script("ffb", {{-1, 1.2, 0}, {1, 1.2, 1}, {0, 0.5, 0.5}, {0, 3.5, 0.5}},
                     "@\r@\r@@\r", &text),
              1)
        << text;
    cmdtest::ExpectPrompts(text, "Start shape|End shape|Shape type");
    EXPECT_EQ(text.find("Start of first edge"), std::string::npos) << text;
    EXPECT_EQ(text.find("End type"), std::string::npos) << text;
    ASSERT_EQ(CountHeaders(), before + 1);
    KV_SURFACE* s = NewestSurfaceFfb();
    ASSERT_NE(s, nullptr);
    double d[4];
    ASSERT_EQ(kv_domain(s, d), 0);
    // The corners are the shapes' ends.
    std::vector<P3> corners;
    for (double u : {d[0], d[2]})
        for (double v : {d[1], d[3]}) {
            double P[3];
            ASSERT_GE(kv_eval2_0(u, v, s, P), 0);
            corners.push_back({P[0], P[1], P[2]});
        }
    for (const double* e : {a0, a1, b0, b1}) {
        double best = 1e300;
        for (const P3& c : corners)
            best = std::min(best, std::hypot(c[0] - e[0], c[1] - e[1], c[2] - e[2]));
        EXPECT_LT(best, 1e-9) << e[0] << " " << e[1] << " " << e[2];
    }
}

// A start shape with only its end on a rail is ignored; then only an end
// shape: the start points are asked, and so is "End type".
TEST_F(FfbCmd, OneShapeStillAsksTheEndType)
{
    TwoFaces();
    const double a0[3] = {-1, 0.5, 0}, a1[3] = {1, 0.5, 1};
    const double c0[3] = {-1, 2, 0.3}, c1[3] = {1, 2, 1};
    ASSERT_NE(Wrap(kv_bs_line(a0, a1, 3)), nullptr);
    ASSERT_NE(Wrap(kv_bs_line(c0, c1, 3)), nullptr);
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(Script("ffb", {{-1, 1.2, 0}, {1, 1.2, 1}, {0, 2, 0.65}, {0, 0.5, 0.5}},
                     "@\r@\r@@\r\r\r\r", &text),
              1)
        << text;
    cmdtest::ExpectPrompts(text, "Start of first edge|Start of second edge|End type|Shape type");
    EXPECT_EQ(text.find("End of first edge"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), before + 1);
}


// The four edges of face A picked round (a second click on the first one,
// highlighted, finds nothing to pick): the chain closes by itself and the
// second chain is asked without an Enter; cancelled there, nothing is
// added.
TEST_F(FfbCmd, AChainThatClosesEndsItsPicking)
{
    TwoFaces();
    const int before = CountHeaders();
    std::string text;
    EXPECT_EQ(Script("ffb", {{-1, 2, 0}, {-1, 2.2, 0}, {-2, 4, 0}, {-3, 2, 0}, {-2, 0, 0}}, "@@@@@!\r",
                     &text),
              0)
        << text;
    // Each pick comes as a transparent command typed at the prompt, which
    // is then asked again and answered by the click: one bare "more..."
    // line per taken edge.
    size_t more = 0;
    for (size_t at = text.find("more...: \n"); at != std::string::npos;
         at = text.find("more...: \n", at + 1))
        ++more;
    EXPECT_EQ(more, 3u) << "one per taken edge until the chain closed\n" << text;
    EXPECT_NE(text.find("Second edge"), std::string::npos) << text;
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), before);
}

}  // namespace

}  // namespace gi_ffb_cmd_test
