// cof, cofoff and flowline against closed forms on a plane and a
// cylinder: curves on the face (height 0, distance R from the axis)
// through the given points and leaving along the given directions, the
// closed case, the 63-point list end; offsets of a line and of a cylinder
// ruling (moved 2 asin(d / 2R) about the axis), the side point, "Through"
// and the too-close picks; the flow lines of a whole and of a holed
// square; the face point input's Enter and cancel; cancels leaving the
// document alone.
#include "commands/pick_fixture.h"
#include "gi/gi_cof.h"
#include "gi/gi_holed_face.h"
#include "gi/gi_util.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/topology/kv_access.h"
#include "platform/test.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace gi_cof_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::NewestObject;
using P3 = std::array<double, 3>;

constexpr double kR = 3;  // the cylinder's radius; its axis is the x axis

double Len(const P3& a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

P3 Sub(const P3& a, const P3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// The plane z = 0 over [0, 10]^2, u = x and v = y.
KV_FACE* PlaneFace()
{
    const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0}, c[3] = {0, 10, 0};
    return kv_face_from_srf(kv_srf_plane_3pt(a, b, c));
}

// The cylinder of radius kR about the x axis from x = 0 to 10.
KV_FACE* CylinderFace()
{
    const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
    int status = 0;
    return kv_face_from_srf(kv_srf_cylinder(a, b, kR, &status));
}

P3 At(KV_OB* ob, double t)
{
    P3 p;
    EXPECT_GE(kv_eval1_0(t, ob, p.data()), 0);
    return p;
}

// Samples of the curve: n + 1 points over its domain.
std::vector<P3> Samples(KV_OB* ob, int n = 200)
{
    double d[2];
    EXPECT_EQ(kv_domain(ob, d), 0);
    std::vector<P3> out;
    for (int i = 0; i <= n; ++i) out.push_back(At(ob, d[0] + (d[1] - d[0]) * i / n));
    return out;
}

// Unit tangent at the start (end 0) or end (1), by a small step inside.
P3 EndTangent(KV_OB* ob, int end)
{
    double d[2];
    EXPECT_EQ(kv_domain(ob, d), 0);
    const double h = 1e-6 * (d[1] - d[0]);
    const P3 a = end ? At(ob, d[1] - h) : At(ob, d[0]);
    const P3 b = end ? At(ob, d[1]) : At(ob, d[0] + h);
    P3 t = Sub(b, a);
    const double l = Len(t);
    for (double& c : t) c /= l;
    return t;
}

double OffCurve(KV_OB* ob, const P3& q)
{
    return cmdtest::OffCurve(ob, q.data());
}

// The largest distance from the face's closed form over the samples.
using ONFACE = std::function<double(const P3&)>;
const ONFACE kOnPlane = [](const P3& p) { return std::fabs(p[2]); };
const ONFACE kOnCylinder = [](const P3& p) {
    return std::fabs(std::hypot(p[1], p[2]) - kR);
};

double OffFace(KV_OB* ob, const ONFACE& on)
{
    double worst = 0;
    for (const P3& p : Samples(ob)) worst = std::fmax(worst, on(p));
    return worst;
}

void DropOb(KV_OB* ob)
{
    if (ob) kv_delete(&ob);
}

// ------------------------------------------------------ kernel paths

// The kernel as the running program sets it up.
class GiCofKernel : public cmdtest::CommandTest {};

struct THROUGHCASE {
    const char* what;
    bool cylinder;
    std::vector<std::array<double, 2>> uv;
    P3 D0, D1;
};

TEST_F(GiCofKernel, CurveThroughFacePairsFollowsTheFaceAndItsEndDirections)
{
    const THROUGHCASE cases[] = {
        {"plane, two points", false, {{{1, 1}}, {{8, 3}}}, {0, 1, 0}, {1, 0, 0}},
        {"plane, four points", false, {{{1, 1}}, {{3, 6}}, {{6, 2}}, {{9, 8}}}, {1, 1, 0}, {0, 1, 0}},
        // On the cylinder u runs along the axis, v around it.
        {"cylinder", true, {{{1, 0.3}}, {{4, 1.2}}, {{8, 0.6}}}, {1, 0, 0}, {1, 0, 0}},
    };
    const double tol = 0.01;
    for (const THROUGHCASE& c : cases) {
        SCOPED_TRACE(c.what);
        KV_FACE* face = c.cylinder ? CylinderFace() : PlaneFace();
        ASSERT_NE(face, nullptr);
        std::vector<double> pairs;
        std::vector<P3> pts;
        for (const auto& q : c.uv) {
            pairs.push_back(q[0]);
            pairs.push_back(q[1]);
            P3 p;
            ASSERT_GE(kv_eval2_0(q[0], q[1], face->srf, p.data()), 0);
            pts.push_back(p);
        }
        // Directions tangent to the face at the end points.
        P3 D0 = c.D0, D1 = c.D1;
        if (c.cylinder) {
            // Along the axis and around it, leaving and arriving at 45 degrees.
            const double b0 = std::atan2(pts.front()[2], pts.front()[1]);
            const double b1 = std::atan2(pts.back()[2], pts.back()[1]);
            D0 = {1, -std::sin(b0), std::cos(b0)};
            D1 = {1, -std::sin(b1), std::cos(b1)};
        }
        for (P3* D : {&D0, &D1}) {
            const double l = Len(*D);
            for (double& k : *D) k /= l;
        }
        KV_OB* crv = nullptr;
        ASSERT_EQ(GI_CurveOnFaceThrough(face->srf, (int)c.uv.size(), pairs.data(), pts.front().data(),
                                        D0.data(), pts.back().data(), D1.data(), tol, &crv),
                  0);
        ASSERT_NE(crv, nullptr);
        EXPECT_LT(OffFace(crv, c.cylinder ? kOnCylinder : kOnPlane), tol);
        for (const P3& p : pts) EXPECT_LT(OffCurve(crv, p), tol);
        double d[2];
        ASSERT_EQ(kv_domain(crv, d), 0);
        EXPECT_LT(Len(Sub(At(crv, d[0]), pts.front())), 1e-9);
        EXPECT_LT(Len(Sub(At(crv, d[1]), pts.back())), 1e-9);
        const P3 T0 = EndTangent(crv, 0), T1 = EndTangent(crv, 1);
        EXPECT_NEAR(T0[0] * D0[0] + T0[1] * D0[1] + T0[2] * D0[2], 1, 1e-4);
        EXPECT_NEAR(T1[0] * D1[0] + T1[1] * D1[1] + T1[2] * D1[2], 1, 1e-4);
        DropOb(crv);
        DropOb(face);
    }
}

TEST_F(GiCofKernel, CurveThroughFacePairsRefusals)
{
    KV_FACE* face = PlaneFace();
    ASSERT_NE(face, nullptr);
    const double P0[3] = {1, 1, 0}, Q[3] = {5, 5, 0}, X[3] = {1, 0, 0}, Z[3] = {0, 0, 1};
    struct CASE {
        const char* what;
        std::vector<double> pairs;
        const double* D0;
    } cases[] = {
        {"two coincident pairs in a row", {1, 1, 3, 3, 3, 3, 5, 5}, X},
        {"a start direction along the normal", {1, 1, 5, 5}, Z},
        {"one pair", {1, 1}, X},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        KV_OB* crv = reinterpret_cast<KV_OB*>(&face);  // must be cleared
        EXPECT_EQ(GI_CurveOnFaceThrough(face->srf, (int)c.pairs.size() / 2, c.pairs.data(), P0,
                                        c.D0, Q, X, 0.01, &crv),
                  -1);
        EXPECT_EQ(crv, nullptr);
    }
    DropOb(face);
}

TEST_F(GiCofKernel, FaceCurveBaseOfALineOnThePlane)
{
    KV_FACE* face = PlaneFace();
    ASSERT_NE(face, nullptr);
    const double a[3] = {1, 5, 0}, b[3] = {9, 2, 0};
    KV_OB* line = kv_bs_line(a, b, 3);
    ASSERT_NE(line, nullptr);
    KV_CURVE* base = nullptr;
    KV_CURVE* pcrv = nullptr;
    ASSERT_EQ(GI_FaceCurveBase(face, line, 0.01, &base, &pcrv), 0);
    ASSERT_NE(base, nullptr);
    ASSERT_NE(pcrv, nullptr);
    // The base runs along the line over the image's parameters, the image
    // is (x, y) there.
    double d[2], e[2];
    ASSERT_EQ(kv_domain(base, d), 0);
    ASSERT_EQ(kv_domain(pcrv, e), 0);
    EXPECT_DOUBLE_EQ(d[0], e[0]);
    EXPECT_DOUBLE_EQ(d[1], e[1]);
    for (int i = 0; i <= 20; ++i) {
        const double t = d[0] + (d[1] - d[0]) * i / 20;
        const P3 p = At(base, t);
        double uv[2];
        ASSERT_GE(kv_eval1_0(t, pcrv, uv), 0);
        EXPECT_NEAR(p[0], uv[0], 0.01);
        EXPECT_NEAR(p[1], uv[1], 0.01);
        EXPECT_LT(OffCurve(line, p), 0.01);
    }
    EXPECT_LT(Len(Sub(At(base, d[0]), P3{1, 5, 0})), 0.01);
    EXPECT_LT(Len(Sub(At(base, d[1]), P3{9, 2, 0})), 0.01);
    DropOb(base);
    DropOb(pcrv);
    // Refusals: no face, no curve.
    base = pcrv = reinterpret_cast<KV_CURVE*>(face);
    EXPECT_EQ(GI_FaceCurveBase(nullptr, line, 0.01, &base, &pcrv), -1);
    EXPECT_EQ(base, nullptr);
    EXPECT_EQ(pcrv, nullptr);
    EXPECT_EQ(GI_FaceCurveBase(face, nullptr, 0.01, &base, &pcrv), -1);
    // Beside the face: refused; above it: its shadow on the face.
    const double s0[3] = {1, 15, 0}, s1[3] = {9, 15, 0}, u0[3] = {1, 5, 4}, u1[3] = {9, 5, 4};
    for (const bool above : {false, true}) {
        SCOPED_TRACE(above);
        KV_OB* off = above ? kv_bs_line(u0, u1, 3) : kv_bs_line(s0, s1, 3);
        ASSERT_EQ(GI_FaceCurveBase(face, off, 0.01, &base, &pcrv), above ? 0 : -1);
        EXPECT_EQ(base != nullptr, above);
        if (above) {
            for (const P3& p : Samples(base)) {
                EXPECT_NEAR(p[1], 5, 0.01);
                EXPECT_NEAR(p[2], 0, 1e-9);
            }
        }
        DropOb(base);
        DropOb(pcrv);
        DropOb(off);
    }
    DropOb(line);
    DropOb(face);
}

// The flow lines of a whole square and of one with a hole of radius 2.5
// about (5, 5): the pieces end on the square's sides and the hole's circle.
TEST_F(GiCofKernel, FlowlinePiecesOfWholeAndHoledSquares)
{
    const double h = 2.5;
    auto chord = [&](double off) { return std::sqrt(h * h - off * off); };
    struct CASE {
        const char* what;
        bool holed;
        double u, v;
        // Each curve's ends (any order), U's first.
        std::vector<std::pair<P3, P3>> ends;
    } cases[] = {
        {"whole", false, 3, 7, {{{3, 0, 0}, {3, 10, 0}}, {{0, 7, 0}, {10, 7, 0}}}},
        {"holed, u line misses the hole", true, 1, 1, {{{1, 0, 0}, {1, 10, 0}}, {{0, 1, 0}, {10, 1, 0}}}},
        {"holed, both cross the hole",
         true,
         4,
         4,
         {{{4, 0, 0}, {4, 5 - chord(1), 0}},
          {{4, 5 + chord(1), 0}, {4, 10, 0}},
          {{0, 4, 0}, {5 - chord(1), 4, 0}},
          {{5 + chord(1), 4, 0}, {10, 4, 0}}}},
        // Three members between them: the crossing one is broken up, the
        // other kept whole.
        {"holed, the u line crosses",
         true,
         5,
         1,
         {{{5, 0, 0}, {5, 2.5, 0}}, {{5, 7.5, 0}, {5, 10, 0}}, {{0, 1, 0}, {10, 1, 0}}}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        KV_FACE* face = c.holed ? holedface::HoledSquare(0, 0, 10) : PlaneFace();
        ASSERT_NE(face, nullptr);
        const double uv[2] = {c.u, c.v};
        int n = 0, status = 0;
        KV_OB** curves = nullptr;
        ASSERT_EQ(GI_FlowlineCurves(face, uv, &n, &curves, &status), 0);
        ASSERT_EQ(n, (int)c.ends.size());
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(kv_type(curves[i]), KV_CURVE_ID);
            EXPECT_EQ(static_cast<KV_CURVE*>(curves[i])->nbs, 1);
            double d[2];
            ASSERT_EQ(kv_domain(curves[i], d), 0);
            P3 a = At(curves[i], d[0]), b = At(curves[i], d[1]);
            if (Len(Sub(a, c.ends[i].first)) > Len(Sub(b, c.ends[i].first))) std::swap(a, b);
            EXPECT_LT(Len(Sub(a, c.ends[i].first)), 1e-6);
            EXPECT_LT(Len(Sub(b, c.ends[i].second)), 1e-6);
            DropOb(curves[i]);
        }
        std::free(curves);
        // Outside the domain in u, then in v: the failing step, nothing made.
        const double offu[2] = {12, c.v}, offv[2] = {c.u, -3};
        status = 7;
        EXPECT_EQ(GI_FlowlineCurves(face, offu, &n, &curves, &status), 1);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(curves, nullptr);
        EXPECT_EQ(GI_FlowlineCurves(face, offv, &n, &curves, &status), 2);
        EXPECT_EQ(curves, nullptr);
        DropOb(face);
    }
}

// ------------------------------------------------------- the commands

struct COFCASE;

class CofCmd : public cmdtest::PickTest {
protected:
    // cof through the case's clicks against the face's closed form.
    void CofCase(const COFCASE& c);
    void FlowlineCase(bool holed, const P3& at, int curves);
    void SetUp() override
    {
        PickTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterCommand("CofScript", RunScript);
    }
    // Runs the call as a command with `typed` waiting; the call's result.
    int Script(std::function<int()> call, const char* typed)
    {
        script_ = std::move(call);
        result_ = -99;
        Run("CofScript", typed);
        script_ = nullptr;
        return result_;
    }
    static int RunScript()
    {
        result_ = script_ ? script_() : -99;
        return 1;
    }
    static inline std::function<int()> script_;
    static inline int result_ = 0;
    void TearDown() override
    {
        GI_EndAction();
        PickTest::TearDown();
    }
    int Cmd(const char* command, const std::vector<P3>& clicks, const std::string& typed,
            std::string* text)
    {
        return RunWithClicks(command, clicks, typed, text);
    }
    // The model length of one pixel of Top along x.
    static double Pixel()
    {
        VIEWPORT* vp = View("Top");
        int x0, y0, x1, y1;
        const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
        if (!vp || !WindowPixel(vp, a, &x0, &y0) || !WindowPixel(vp, b, &x1, &y1)) return 1;
        return 10.0 / std::abs(x1 - x0);
    }
    // A face point under the click at (x, y) in Top lies within about a
    // pixel of it in x and y.
    static double Near() { return 1.5 * Pixel(); }
    // Counts of a text in the console text.
    static int Count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

TEST_F(CofCmd, FacePointInputAnswersEnterAndCancel)
{
    KV_FACE* face = PlaneFace();
    ASSERT_NE(Wrap(face), nullptr);
    RunUntilIdle();
    double uv[2], p[3];
    const P3 at = {3, 4, 0};
    MoveTarget(at.data());
    EXPECT_EQ(Script([&] { return GI_GetPointOnObjectNoOpt(nullptr, face, uv, p); }, "\r"), 1);
    EXPECT_EQ(Script([&] { return GI_GetPointOnObjectNoOpt(nullptr, face, uv, p); }, "!\r"), -2);
    EXPECT_EQ(Script([&] { return GI_GetPointOnObjectNoOpt(nullptr, face, uv, p); },
                     "TestClick\r"),
              0);
    EXPECT_NEAR(p[0], 3, Near());
    EXPECT_NEAR(p[1], 4, Near());
    EXPECT_DOUBLE_EQ(p[0], uv[0]);
    EXPECT_DOUBLE_EQ(p[1], uv[1]);
    EXPECT_NEAR(p[2], 0, 1e-12);
}

struct COFCASE {
    const char* what;
    bool cylinder;
    std::vector<P3> clicks;  // face, From point, to points
    const char* start;       // a point shown from the From point
    const char* end;         // a point shown from the last point
    P3 D0, D1;
};

const COFCASE kCofCases[] = {
    {"plane", false, {{2, 0, 0}, {2, 2, 0}, {5, 5, 0}, {8, 3, 0}}, "2,5,0", "6,3,0",
     {0, 1, 0}, {1, 0, 0}},
    // Top sees the cylinder from above: along the axis at the start,
    // back along it at the end.
    {"cylinder", true, {{0, -1, 0}, {2, 1, 0}, {5, -1, 0}, {8, 0.5, 0}}, "6,1,*", "4,0.5,*",
     {1, 0, 0}, {1, 0, 0}},
};

void CofCmd::CofCase(const COFCASE& c)
{
    {
        SCOPED_TRACE(c.what);
        KV_FACE* face = c.cylinder ? CylinderFace() : PlaneFace();
        ASSERT_NE(Wrap(face), nullptr);
        RunUntilIdle();
        const ONFACE& on = c.cylinder ? kOnCylinder : kOnPlane;
        // The directions are shown level with the picks.
        std::string typed = "@@";
        std::string start = c.start, end = c.end;
        auto level = [&](std::string* s, const P3& from) {
            const size_t star = s->find('*');
            if (star == std::string::npos) return;
            // The face's height under the click.
            const double z = c.cylinder ? std::sqrt(kR * kR - from[1] * from[1]) : 0;
            s->replace(star, 1, std::to_string(z));
        };
        level(&start, c.clicks[1]);
        level(&end, c.clicks.back());
        typed += start + "\r";
        for (size_t i = 2; i < c.clicks.size(); ++i) typed += "@";
        typed += "\r" + end + "\r";
        const int before = CountHeaders();
        std::string text;
        ASSERT_EQ(Cmd("cof", c.clicks, typed, &text), 1) << text;
        cmdtest::ExpectPrompts(text, "From point|Starting direction|Direction|to point|Ending direction");
        ASSERT_EQ(CountHeaders(), before + 1);
        KV_OB* crv = NewestObject();
        EXPECT_LT(OffFace(crv, on), 0.01);
        // Through the picks: each within about a pixel of its click in x, y.
        for (size_t i = 1; i < c.clicks.size(); ++i) {
            double best = 1e9;
            for (const P3& p : Samples(crv, 2000))
                best = std::fmin(best, std::hypot(p[0] - c.clicks[i][0], p[1] - c.clicks[i][1]));
            EXPECT_LT(best, Near()) << i;
        }
        // Leaving along D0; arriving along D1 (the opposite of the shown
        // direction), both within the slope a pixel's height error makes.
        const P3 T0 = EndTangent(crv, 0), T1 = EndTangent(crv, 1);
        EXPECT_GT(T0[0] * c.D0[0] + T0[1] * c.D0[1] + T0[2] * c.D0[2], 0.99);
        EXPECT_GT(T1[0] * c.D1[0] + T1[1] * c.D1[1] + T1[2] * c.D1[2], 0.99);
        ExpectUndoRedo(before + 1);
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), before);
    }
}

TEST_F(CofCmd, CofOnAPlane)
{
    CofCase(kCofCases[0]);
}

TEST_F(CofCmd, CofOnACylinder)
{
    CofCase(kCofCases[1]);
}

TEST_F(CofCmd, CofClosesOnTheFromPointWithoutAskingTheEnd)
{
    ASSERT_NE(Wrap(PlaneFace()), nullptr);
    RunUntilIdle();
    const std::vector<P3> clicks = {{2, 0, 0}, {2, 2, 0}, {6, 2, 0}, {6, 6, 0}, {2, 6, 0}, {2, 2, 0}};
    std::string text;
    ASSERT_EQ(Cmd("cof", clicks, "@@6,2,0\r@@@@\r", &text), 1) << text;
    EXPECT_EQ(text.find("Ending direction"), std::string::npos) << text;
    KV_OB* crv = NewestObject();
    double d[2];
    ASSERT_EQ(kv_domain(crv, d), 0);
    EXPECT_LT(Len(Sub(At(crv, d[0]), At(crv, d[1]))), 1e-9);
    const P3 T0 = EndTangent(crv, 0), T1 = EndTangent(crv, 1);
    EXPECT_GT(T0[0], 0.9999) << "along +x";
    EXPECT_GT(T1[0], 0.9999) << "ending as it starts";
    EXPECT_LT(OffFace(crv, kOnPlane), 1e-9);
}

TEST_F(CofCmd, CofEndsItsListAfterSixtyThreePoints)
{
    ASSERT_NE(Wrap(PlaneFace()), nullptr);
    RunUntilIdle();
    // Round an arc about (5, 5): 63 to points after the From point.
    std::vector<P3> clicks = {{5, 0, 0}};
    for (int i = 0; i < kGiCofMaxPairs; ++i) {
        const double a = 1.5 * M_PI * i / (kGiCofMaxPairs - 1);
        clicks.push_back({5 + 4 * std::cos(a), 5 + 4 * std::sin(a), 0});
    }
    std::string typed = "@@9,9,0\r";
    for (int i = 1; i < kGiCofMaxPairs; ++i) typed += "@";
    // The next answer goes to the end direction at once.
    typed += "9,0,0\r";
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(Cmd("cof", clicks, typed, &text), 1) << text;
    // Each click comes through a transparent command typed at the prompt,
    // after which the prompt is asked again: twice per point.
    EXPECT_EQ(Count(text, "to point"), 2 * (kGiCofMaxPairs - 1));
    EXPECT_EQ(Count(text, "Ending direction"), 1);
    ASSERT_EQ(CountHeaders(), before + 1);
    KV_OB* crv = NewestObject();
    EXPECT_LT(OffFace(crv, kOnPlane), 1e-9);
    for (size_t i = 1; i < clicks.size(); i += 9) {
        double best = 1e9;
        for (const P3& p : Samples(crv, 4000))
            best = std::fmin(best, std::hypot(p[0] - clicks[i][0], p[1] - clicks[i][1]));
        EXPECT_LT(best, Near()) << i;
    }
}

TEST_F(CofCmd, CofCancelsChangeNothing)
{
    ASSERT_NE(Wrap(PlaneFace()), nullptr);
    RunUntilIdle();
    const std::vector<P3> clicks = {{2, 0, 0}, {2, 2, 0}, {5, 5, 0}, {8, 3, 0}};
    const char* cancels[] = {
        "!\r",                     // the face
        "@!\r",                    // the From point
        "@@!\r",                   // the start direction
        "@@2,5,0\r!\r",            // a to point
        "@@2,5,0\r\r",             // Enter before any to point
        "@@2,5,0\r@@!\r",          // the end direction
    };
    for (const char* typed : cancels) {
        SCOPED_TRACE(typed);
        const int before = CountHeaders();
        std::string text;
        EXPECT_EQ(Cmd("cof", clicks, typed, &text), 0);
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        EXPECT_EQ(CountHeaders(), before);
    }
}

// The line y = 5 from x = 1 to 9 on the plane: offsets to either side by
// a typed, a kept and a through distance; the side point only tells the
// side.
TEST_F(CofCmd, CofoffOfALineOnThePlane)
{
    ASSERT_NE(Wrap(PlaneFace()), nullptr);
    const P3 a = {1, 5, 0}, b = {9, 5, 0};
    ASSERT_NE(Wrap(kv_bs_line(a.data(), b.data(), 3)), nullptr);
    RunUntilIdle();
    const P3 onLine = {4, 5, 0}, onFace = {2, 0, 0};
    struct CASE {
        const char* what;
        P3 side;
        const char* typed;   // at "Distance"
        const char* prompt;  // the distance prompt shown
        double y;            // the offset's line
    } cases[] = {
        // The first offer is whatever distance the command kept last.
        {"typed, side point farther", {5, 8, 0}, "2\r", "Distance<", 7},
        {"kept by Enter", {5, 8, 0}, "\r", "Distance<2>", 7},
        {"through the side point", {5, 1, 0}, "Through\r", "Distance<2>", 1},
        // The kept distance is the side point's, up to a pixel.
        {"typed below", {5, 2, 0}, "1.5\r", "Distance<", 3.5},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = CountHeaders();
        std::string text;
        ASSERT_EQ(Cmd("cofoff", {onLine, onFace, c.side}, std::string("@@@") + c.typed, &text), 1)
            << text;
        cmdtest::ExpectPrompts(text, std::string("Side to offset|") + c.prompt + "|Through");
        ASSERT_EQ(CountHeaders(), before + 1);
        KV_OB* crv = NewestObject();
        // Through the side point: y up to a pixel's error.
        const double tol = std::string(c.typed) == "Through\r" ? Near() : 0.01;
        double lo = 1e9, hi = -1e9;
        for (const P3& p : Samples(crv)) {
            EXPECT_NEAR(p[1], c.y, tol);
            EXPECT_NEAR(p[2], 0, 1e-9);
            lo = std::fmin(lo, p[0]);
            hi = std::fmax(hi, p[0]);
        }
        EXPECT_NEAR(lo, 1, 0.01);
        EXPECT_NEAR(hi, 9, 0.01);
        ExpectUndoRedo(before + 1);
    }
}

TEST_F(CofCmd, CofoffAsksAgainForPointsTooCloseAndCancels)
{
    ASSERT_NE(Wrap(PlaneFace()), nullptr);
    const P3 a = {1, 5, 0}, b = {9, 5, 0};
    ASSERT_NE(Wrap(kv_bs_line(a.data(), b.data(), 3)), nullptr);
    RunUntilIdle();
    const P3 onLine = {4, 5, 0}, onFace = {2, 0, 0}, close = {6, 5, 0}, far = {6, 8, 0};
    const int before = CountHeaders();
    std::string text;
    // A pick on the line, then Enter: both asked again.
    ASSERT_EQ(Cmd("cofoff", {onLine, onFace, close, far}, "@@@\r@2\r", &text), 1) << text;
    EXPECT_EQ(Count(text, "Point is too close to curve"), 1) << text;
    // Asked three times, and again after each of the two clicks typed at
    // it (a transparent command).
    EXPECT_EQ(Count(text, "Side to offset"), 3 + 2) << text;
    EXPECT_EQ(CountHeaders(), before + 1);
    for (const P3& p : Samples(NewestObject())) EXPECT_NEAR(p[1], 7, 0.01);
    const char* cancels[] = {"!\r", "@!\r", "@@!\r", "@@@!\r", "@@@@!\r"};
    for (const char* typed : cancels) {
        SCOPED_TRACE(typed);
        const int n = CountHeaders();
        EXPECT_EQ(Cmd("cofoff", {onLine, onFace, close, far}, typed, &text), 0);
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        EXPECT_EQ(CountHeaders(), n);
    }
}

// A curve off the face (beside it, and above it) has no image on it.
TEST_F(CofCmd, CofoffOfACurveOffTheFaceCancels)
{
    ASSERT_NE(Wrap(PlaneFace()), nullptr);
    const P3 a = {1, 15, 0}, b = {9, 15, 0};
    ASSERT_NE(Wrap(kv_bs_line(a.data(), b.data(), 3)), nullptr);
    RunUntilIdle();
    const int before = CountHeaders();
    std::string text;
    EXPECT_EQ(Cmd("cofoff", {{4, 15, 0}, {2, 0, 0}, {5, 8, 0}}, "@@@1\r", &text), 0) << text;
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), before);
}

// A ruling on top of the cylinder offset by d moves 2 asin(d / 2R) about
// the axis towards the side point.
TEST_F(CofCmd, CofoffOfACylinderRuling)
{
    ASSERT_NE(Wrap(CylinderFace()), nullptr);
    const P3 a = {1, 0, kR}, b = {9, 0, kR};
    ASSERT_NE(Wrap(kv_bs_line(a.data(), b.data(), 3)), nullptr);
    RunUntilIdle();
    for (const double d : {1.0, 2.5}) {
        SCOPED_TRACE(d);
        std::string text;
        ASSERT_EQ(Cmd("cofoff", {{4, 0, 0}, {0, -2, 0}, {5, 2, 0}},
                      "@@@" + std::to_string(d) + "\r", &text),
                  1)
            << text;
        const double want = M_PI / 2 - 2 * std::asin(d / (2 * kR));
        double lo = 1e9, hi = -1e9;
        for (const P3& p : Samples(NewestObject())) {
            EXPECT_LT(kOnCylinder(p), 0.01);
            EXPECT_NEAR(std::atan2(p[2], p[1]), want, 0.01 / kR);
            lo = std::fmin(lo, p[0]);
            hi = std::fmax(hi, p[0]);
        }
        EXPECT_NEAR(lo, 1, 0.01);
        EXPECT_NEAR(hi, 9, 0.01);
    }
}

// A curve that is an edge of the face (its owner set as an edge pick
// would): no side point, the distance at once, the side into the face.
TEST_F(CofCmd, CofoffOfAFaceEdge)
{
    KV_FACE* face = PlaneFace();
    ASSERT_NE(Wrap(face), nullptr);
    // Twice this tolerance is above a click's error: a click on the edge
    // is too close.
    const double kept = kv_tol_coarse;
    kv_tol_coarse = 0.05;
    KV_TEDGE* te = face->ob->te0;
    KV_OB* edge = kv_te_edge(te);
    ASSERT_NE(edge, nullptr);
    double d[2];
    ASSERT_EQ(kv_domain(edge, d), 0);
    const P3 s = At(edge, d[0]), e = At(edge, d[1]);
    auto* line = kv_crv_from_bs(kv_bs_line(s.data(), e.data(), 3));
    ASSERT_NE(Wrap(line), nullptr);
    RunUntilIdle();
    KV_TEDGE* found = nullptr;
    EXPECT_EQ(GI_CurveIsFaceEdge(face, line, &found), 0);
    line->owner = te;
    EXPECT_EQ(GI_CurveIsFaceEdge(face, line, &found), 1);
    EXPECT_EQ(found, te);
    const P3 mid = {(s[0] + e[0]) / 2, (s[1] + e[1]) / 2, 0};
    // Into the face: the centre's side of the edge.
    const P3 in = {5 - mid[0], 5 - mid[1], 0};
    const double l = Len(in);
    // The face is picked at its opposite side.
    const P3 across = {mid[0] + 2 * in[0], mid[1] + 2 * in[1], 0};
    struct CASE {
        const char* what;
        const char* typed;
        double dist;
    } cases[] = {
        {"typed", "2\r", 2},
        {"through a point", "Through\r@@", 3},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const P3 through = {mid[0] + 3 * in[0] / l, mid[1] + 3 * in[1] / l, 0};
        // A through point on the edge is asked again.
        std::string text;
        const int before = CountHeaders();
        ASSERT_EQ(Cmd("cofoff", {mid, across, mid, through}, std::string("@@") + c.typed, &text),
                  1)
            << text;
        EXPECT_EQ(text.find("Side to offset"), std::string::npos) << text;
        ASSERT_EQ(CountHeaders(), before + 1);
        const double tol = c.dist == 3 ? Near() : 0.05;
        for (const P3& p : Samples(NewestObject())) {
            const P3 v = Sub(p, mid);
            EXPECT_NEAR((v[0] * in[0] + v[1] * in[1]) / l, c.dist, tol);
        }
        if (c.dist == 3) {
            EXPECT_EQ(Count(text, "Point is too close to curve"), 1) << text;
        }
    }
    // Cancels at the distance and at the through point keep the distance.
    std::string text;
    EXPECT_EQ(Cmd("cofoff", {mid, across}, "@@!\r", &text), 0);
    EXPECT_EQ(Cmd("cofoff", {mid, across}, "@@Through\r!\r", &text), 0);
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    ASSERT_EQ(Cmd("cofoff", {mid, across}, "@@\r", &text), 1) << text;
    EXPECT_NE(text.find("Distance<"), std::string::npos) << text;
    for (const P3& p : Samples(NewestObject())) {
        const P3 v = Sub(p, mid);
        EXPECT_NEAR((v[0] * in[0] + v[1] * in[1]) / l, 3, Near());
    }
    line->owner = nullptr;
    kv_tol_coarse = kept;
}

// flowline through the point at of the whole or the holed square: the
// curve count, each along x = at or y = at, half of them each way.
void CofCmd::FlowlineCase(bool holed, const P3& at, int curves)
{
    KV_FACE* face = holed ? holedface::HoledSquare(0, 0, 10) : PlaneFace();
    ASSERT_NE(face, nullptr);
    ASSERT_NE(Wrap(face), nullptr);
    RunUntilIdle();
    const P3 pick = {2, 0, 0};
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(Cmd(holed ? "qmflowline" : "flowline", {pick, at}, "@@", &text), 1) << text;
    ASSERT_EQ(CountHeaders(), before + curves);
    int alongu = 0, seen = 0;
    for (const auto& [s, e] : cmdtest::CurveEndsAll()) {
        if (seen++ == curves) break;
        const bool u = std::fabs(s[0] - e[0]) < 1e-9;
        alongu += u;
        EXPECT_NEAR(u ? s[0] : s[1], u ? at[0] : at[1], Near());
    }
    EXPECT_EQ(alongu, curves / 2);
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), before);
    EXPECT_EQ(Cmd("qmflowline", {pick}, "@!\r", &text), 0);
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), before);
}

TEST_F(CofCmd, FlowlineOnAWholeSquare)
{
    FlowlineCase(false, {3, 7, 0}, 2);
}

TEST_F(CofCmd, FlowlineAcrossAHole)
{
    FlowlineCase(true, {4, 4, 0}, 4);
}

TEST_F(CofCmd, RowsAndTheHiddenPlainFlowline)
{
    // The application's Flowline answers to the plain name.
    ASSERT_NE(FindCommand("flowline"), nullptr);
    EXPECT_NE(FindCommand("flowline")->handler, flowline);
    const struct {
        const char* name;
        int (*handler)();
    } rows[] = {{"cof", cof}, {"qmcof", cof}, {"cofoff", cofoff}, {"qmcofoff", cofoff},
                {"qmflowline", flowline}};
    for (const auto& r : rows) {
        ASSERT_NE(FindCommand(r.name), nullptr) << r.name;
        EXPECT_EQ(FindCommand(r.name)->handler, r.handler) << r.name;
    }
}

}  // namespace

}  // namespace gi_cof_test
