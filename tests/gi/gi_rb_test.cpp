// rb and ffblend clicked into the running program.  The blends between
// planes at right angles are checked against the closed form: the quintic
// from contact to contact through the edge point (legs 0.3 and 0.6 of the
// way) extruded along the edge; the cut faces by their areas; the faces rb
// leaves alone by kv_compare against copies made before.  Then the cancels,
// the radius kept, the refusals, the chooser, and ffblend's cut on its own
// (a face none of whose pieces lies under its pick stays).
#include "ball_fixtures.h"
#include "commands/cmd_fixture.h"
#include "gi/gi_rb.h"
#include "gi/gi_topo_check.h"
#include "gi/gi_util.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/split/kv_split_face.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/topology/kv_access.h"
#include "view/chooser.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace gi_rb_test {

namespace {

using balltest::Add;
using balltest::At;
using balltest::Len;
using balltest::Mul;
using balltest::P3;
using balltest::Sub;
using cmdtest::CountHeaders;
using topocheck::DocObjects;
using topocheck::FacesOf;
using topocheck::Members;

// The area of a planar face: its loops sampled through the p-curves and
// the surface, summed as the vector shoelace |sum P_k x P_k+1| / 2 (holes
// run the other way and subtract).
double PlaneArea(KV_FACE* f)
{
    P3 twice = {0, 0, 0};
    for (KV_OB* b : Members(f))
        for (KV_OB* e : Members(b)) {
            KV_CURVE* pc = reinterpret_cast<KV_TEDGE*>(e)->pedge;
            double d[2];
            EXPECT_EQ(kv_domain(pc, d), 0);
            P3 last{};
            for (int k = 0; k <= 200; ++k) {
                double uv[2], P[3];
                EXPECT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * k / 200.0, pc, uv), 0);
                EXPECT_GE(kv_eval2_0(uv[0], uv[1], f->srf, P), 0);
                if (k > 0) {
                    twice[0] += last[1] * P[2] - last[2] * P[1];
                    twice[1] += last[2] * P[0] - last[0] * P[2];
                    twice[2] += last[0] * P[1] - last[1] * P[0];
                }
                last = At(P);
            }
        }
    return 0.5 * Len(twice);
}

// The smallest and largest coordinate c over the face's loops.
std::pair<double, double> Extent(KV_FACE* f, int c)
{
    double lo = 1e300, hi = -1e300;
    for (KV_OB* b : Members(f))
        for (KV_OB* e : Members(b)) {
            KV_CURVE* pc = reinterpret_cast<KV_TEDGE*>(e)->pedge;
            double d[2];
            EXPECT_EQ(kv_domain(pc, d), 0);
            for (int k = 0; k <= 50; ++k) {
                double uv[2], P[3];
                kv_eval1_0(d[0] + (d[1] - d[0]) * k / 50.0, pc, uv);
                kv_eval2_0(uv[0], uv[1], f->srf, P);
                lo = std::min(lo, P[c]);
                hi = std::max(hi, P[c]);
            }
        }
    return {lo, hi};
}

// The section of the ball blend between two planes at a right angle:
// contacts PA, PB, tangent lines meeting at E.
std::array<P3, 6> RightAngleQuintic(const P3& PA, const P3& PB, const P3& E)
{
    return {PA, Add(PA, Mul(Sub(E, PA), 0.3)), Add(PA, Mul(Sub(E, PA), 0.6)),
            Add(PB, Mul(Sub(E, PB), 0.6)), Add(PB, Mul(Sub(E, PB), 0.3)), PB};
}

// How far the surface is from the quintic through PA, PB (E their
// corner) extruded along `along` (a unit vector) over [from, to] along
// it: each row of the surface checked at 21 x 21 parameters against the
// quintic moved to the row's start, the row's start on the line through
// PA, and the rows' starts covering [from, to].
double OffExtrudedQuintic(KV_OB* srf, const P3& PA, const P3& PB, const P3& E, const P3& along,
                          double from, double to)
{
    const std::array<P3, 6> q = RightAngleQuintic(PA, PB, E);
    double dom[4];
    EXPECT_EQ(kv_domain(srf, dom), 0);
    double worst = 0, lo = 1e300, hi = -1e300;
    for (int iu = 0; iu <= 20; ++iu) {
        const double u = dom[0] + (dom[2] - dom[0]) * iu / 20;
        const P3 S0 = balltest::Eval2(srf, u, dom[1]);
        const double s = balltest::Dot(Sub(S0, PA), along);
        lo = std::min(lo, s);
        hi = std::max(hi, s);
        const P3 shift = Mul(along, s);
        for (int iv = 0; iv <= 20; ++iv) {
            const double v = dom[1] + (dom[3] - dom[1]) * iv / 20;
            const P3 want = Add(balltest::Quintic(q, (v - dom[1]) / (dom[3] - dom[1])), shift);
            worst = std::max(worst, Len(Sub(balltest::Eval2(srf, u, v), want)));
        }
    }
    worst = std::max({worst, std::fabs(lo - from), std::fabs(hi - to)});
    return worst;
}

// The blend as the document holds it (an untrimmed face of the surface),
// or null.
KV_OB* BlendSurface(KV_OB* ob)
{
    if (ob && kv_type(ob) == KV_FACE_ID) ob = reinterpret_cast<KV_FACE*>(ob)->srf;
    return ob && kv_type(ob) == KV_SURFACE_ID ? ob : nullptr;
}

// The document's objects in order, newest first.
std::vector<KV_OB*> Snapshot()
{
    return DocObjects();
}

}  // namespace

class RbCmd : public cmdtest::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterTransparentCommand("RbPick", PickNext);
        RegisterCommand("RbRun", +[]() -> int {
            answer_ = run_();
            return 1;
        });
        GI_RbRadius = 1.0;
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
        MoveTarget(picks_.front().first.data(), picks_.front().second);
        picks_.pop_front();
        const int rc = PostClick();
        if (!script_.empty()) {
            headless::Type(script_.front().c_str());
            script_.pop_front();
        }
        return rc;
    }
    // The command with a click for each "@" of typed, at the picks in turn
    // (each in its view).
    int Script(const char* command, const std::vector<std::pair<P3, const char*>>& picks,
               const std::string& typed, std::string* text = nullptr)
    {
        picks_.assign(picks.begin(), picks.end());
        std::vector<std::string> pieces(1);
        for (char c : typed) {
            if (c == '@') {
                pieces.back() += "RbPick\r";
                pieces.emplace_back();
            } else {
                pieces.back() += c;
            }
        }
        script_.assign(pieces.begin() + 1, pieces.end());
        return Run(command, pieces[0].c_str(), text);
    }
    // f run as a command (what it adds goes to the document): its answer.
    int RunInCommand(std::function<int()> f, std::string* text = nullptr)
    {
        run_ = std::move(f);
        answer_ = -99;
        Run("RbRun", "", text);
        run_ = nullptr;
        return answer_;
    }
    static HEADER* AddFace(KV_FACE* f)
    {
        EXPECT_NE(f, nullptr);
        return Wrap(f);
    }
    // Two 4 x 4 squares crossing at a right angle along the y axis: A in
    // z = 0 over x in [-2, 2], B in x = 0 over z in [-2, 2], both over y
    // in [0, 4].
    void CrossingSquares()
    {
        ASSERT_NE(AddFace(balltest::Plane({-2, 0, 0}, {2, 0, 0}, {-2, 4, 0})), nullptr);
        ASSERT_NE(AddFace(balltest::Plane({0, 0, -2}, {0, 0, 2}, {0, 4, -2})), nullptr);
        RunUntilIdle();
    }
    // The picks of the squares: A on its iso-line y = 4/3 at x = 1.5 (Top),
    // B at z = 1.5 seen from the front.
    static std::vector<std::pair<P3, const char*>> SquarePicks()
    {
        return {{{1.5, 4.0 / 3, 0}, "Top"}, {{0, 0, 1.5}, "Front"}};
    }
    static inline std::deque<std::pair<P3, const char*>> picks_;
    static inline std::deque<std::string> script_;
    static inline std::function<int()> run_;
    static inline int answer_ = 0;
};

// The box [0, 10]^3 and its top face at r 1: one blend per edge, made in
// the reverse order of the edges, each the quintic extruded along its edge
// inside the box; the shell as it was.
TEST_F(RbCmd, TopFaceOfABoxGetsFourEdgeBlends)
{
    const double P[3] = {0, 0, 0}, D[3] = {10, 10, 10};
    KV_SHELL* box = kv_bld_box_shell(P, D);
    ASSERT_NE(box, nullptr);
    KV_OB* before = kv_copy(box);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(Wrap(box), nullptr);
    RunUntilIdle();
    KV_FACE* top = nullptr;
    for (KV_FACE* f : FacesOf(box)) {
        const auto z = Extent(f, 2);
        if (z.first > 9.999) top = f;
    }
    ASSERT_NE(top, nullptr);
    // The edges of the top face in ring order: their 3-D curves' ends.
    std::vector<std::pair<P3, P3>> edges;
    for (KV_OB* e : Members(top->ob)) {
        P3 a, b;
        cmdtest::CurveEnds(kv_te_edge(reinterpret_cast<KV_TEDGE*>(e)), a.data(), b.data());
        edges.push_back({a, b});
    }
    ASSERT_EQ(edges.size(), 4u);
    const int count = CountHeaders();
    std::string text;
    ASSERT_EQ(Script("rb", {{{5, 10.0 / 3, 10}, "Perspective"}}, "@\r", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Pick face|Radius<1>");
    size_t blends = 0;
    for (size_t at = text.find("blend \n"); at != std::string::npos; at = text.find("blend \n", at + 1)) ++blends;
    EXPECT_EQ(blends, 4u) << text;
    ASSERT_EQ(CountHeaders(), count + 4);
    // Newest first: the first edge's blend was added last.
    std::vector<KV_OB*> docs = DocObjects();
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE("edge " + std::to_string(k));
        KV_OB* srf = BlendSurface(docs[k]);
        ASSERT_NE(srf, nullptr);
        const P3 a = edges[k].first, b = edges[k].second;
        const P3 along = balltest::Unit(Sub(b, a));
        // Inward from the edge: across the top face and down the side.
        const P3 mid = Mul(Add(a, b), 0.5);
        const P3 in_top = balltest::Unit(Sub({5, 5, 10}, {mid[0], mid[1], 10}));
        const P3 PA = Add(a, in_top), PB = Add(a, {0, 0, -1});
        const double off = OffExtrudedQuintic(srf, PA, PB, a, along, 0, 10);
        std::printf("[ rb ] edge %zu: off the extruded quintic by %.3g\n", k, off);
        EXPECT_LE(off, 1e-6);
    }
    EXPECT_EQ(kv_compare(before, box), 0) << "the shell is left as it was";
    kv_delete(&before);
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), count);
}

// The radius answered is offered again by the next rb, ffblend's is 1
// every time; a face of no shell cannot be picked; a face without a mated
// edge is "*Cancel*"; a cancel at either prompt changes nothing.
TEST_F(RbCmd, RadiusKeptRefusalsAndCancels)
{
    const double P[3] = {0, 0, 0}, D[3] = {10, 10, 10};
    ASSERT_NE(Wrap(kv_bld_box_shell(P, D)), nullptr);
    KV_FACE* lone = balltest::Plane({-4, -4, 0}, {-2, -4, 0}, {-4, -2, 0});
    ASSERT_NE(AddFace(lone), nullptr);
    // A shell of two faces apart: no edge is mated.
    KV_FACE* apart[2] = {balltest::Plane({-4, 1, 0}, {-2, 1, 0}, {-4, 3, 0}),
                         balltest::Plane({-4, 4, 0}, {-2, 4, 0}, {-4, 5, 0})};
    ASSERT_TRUE(apart[0] && apart[1]);
    apart[0]->next = apart[0]->prev = apart[1];
    apart[1]->next = apart[1]->prev = apart[0];
    ASSERT_NE(Wrap(kv_shell_from_faces(apart[0])), nullptr);
    RunUntilIdle();
    const std::pair<P3, const char*> top = {{5, 10.0 / 3, 10}, "Perspective"};
    const std::pair<P3, const char*> lone_pick = {{-3, -3, 0}, "Top"};
    const std::pair<P3, const char*> alone_pick = {{-3, 2, 0}, "Top"};
    std::string text;
    ASSERT_EQ(Script("rb", {top}, "@0.5\r", &text), 1) << text;
    EXPECT_EQ(GI_RbRadius, 0.5);
    ASSERT_EQ(Script("rb", {top}, "@\r", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Radius<0.5>");
    EXPECT_EQ(GI_RbRadius, 0.5);
    ASSERT_EQ(Script("rb", {top}, "@2\r", &text), 1) << text;
    EXPECT_EQ(GI_RbRadius, 2.0);

    const std::vector<KV_OB*> objects = Snapshot();
    struct CASE {
        const char* what;
        std::vector<std::pair<P3, const char*>> picks;
        const char* typed;
    } cases[] = {
        {"cancel at the pick", {top}, "\x1b"},
        {"cancel at the radius", {top}, "@\x1b"},
        {"a lone face", {lone_pick}, "@\x1b"},
        {"no mated edge", {alone_pick}, "@\r"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Script("rb", c.picks, c.typed, &text), 0) << text;
        cmdtest::ExpectPrompts(text, "Pick face|*Cancel*");
        EXPECT_EQ(text.find("blend"), std::string::npos) << text;
        EXPECT_EQ(Snapshot(), objects);
    }
    EXPECT_EQ(GI_RbRadius, 2.0);
}

// Two squares crossing at a right angle: the ball in the quadrant between
// the picks, each square cut along its rail 1 from the line to the piece
// under its pick (4 x 1 of 4 x 4), the pieces added before the blend; one
// Undo takes all back.  The radius prompt offers 1 again.
TEST_F(RbCmd, FfblendOfCrossingSquares)
{
    CrossingSquares();
    const std::vector<KV_OB*> objects = Snapshot();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        std::string text;
        ASSERT_EQ(Script("ffblend", SquarePicks(), run ? "@@\r" : "@@0.5\r", &text), 1) << text;
        cmdtest::ExpectPrompts(text, "First face|Second face|Radius<1>");
        EXPECT_EQ(text.find("blend "), std::string::npos) << text;
        std::vector<KV_OB*> docs = DocObjects();
        ASSERT_EQ(docs.size(), 3u);
        KV_OB* blend = BlendSurface(docs[0]);
        ASSERT_NE(blend, nullptr);
        const double r = run ? 1.0 : 0.5;
        double area[2] = {0, 0};
        for (int k = 1; k < 3; ++k) {
            ASSERT_NE(docs[(size_t)k], docs[0]);
            ASSERT_EQ(kv_type(docs[(size_t)k]), KV_FACE_ID);
            auto* f = reinterpret_cast<KV_FACE*>(docs[(size_t)k]);
            const bool in_a = Extent(f, 2).second - Extent(f, 2).first < 1e-9;
            area[in_a ? 0 : 1] = PlaneArea(f);
            const auto span = Extent(f, in_a ? 0 : 2);
            EXPECT_NEAR(span.first, r, 1e-6);
            EXPECT_NEAR(span.second, 2, 1e-9);
        }
        EXPECT_NEAR(area[0], 4 * (2 - r), 1e-6);
        EXPECT_NEAR(area[1], 4 * (2 - r), 1e-6);
        const double off = OffExtrudedQuintic(blend, {r, 0, 0}, {0, 0, r}, {0, 0, 0}, {0, 1, 0}, 0, 4);
        EXPECT_LE(off, 1e-6);
        Typed({"Undo"});
        EXPECT_EQ(Snapshot(), objects);
    }
}

// Two faces of the box [0, 10]^3, the top and the front: one copy of the
// shell takes both cuts (the strips along the blend gone, the shell open
// there) and replaces the shell; one Undo brings the shell back.
TEST_F(RbCmd, FfblendOnTwoFacesOfOneShell)
{
    const double P[3] = {0, 0, 0}, D[3] = {10, 10, 10};
    KV_SHELL* box = kv_bld_box_shell(P, D);
    ASSERT_NE(Wrap(box), nullptr);
    RunUntilIdle();
    const std::vector<KV_OB*> objects = Snapshot();
    std::string text;
    ASSERT_EQ(Script("ffblend", {{{5, 20.0 / 3, 10}, "Perspective"}, {{5, 0, 5}, "Perspective"}}, "@@\r",
                     &text),
              1)
        << text;
    std::vector<KV_OB*> docs = DocObjects();
    ASSERT_EQ(docs.size(), 2u);
    KV_OB* blend = BlendSurface(docs[0]);
    ASSERT_NE(blend, nullptr);
    ASSERT_EQ(kv_type(docs[1]), KV_SHELL_ID);
    EXPECT_NE(docs[1], box);
    EXPECT_EQ(kv_check(docs[1]), 0);
    std::vector<double> areas;
    for (KV_FACE* f : FacesOf(docs[1])) areas.push_back(std::round(PlaneArea(f) * 1e6) / 1e6);
    std::sort(areas.begin(), areas.end());
    EXPECT_EQ(areas, (std::vector<double>{90, 90, 100, 100, 100, 100}));
    EXPECT_LE(OffExtrudedQuintic(blend, {0, 1, 10}, {0, 0, 9}, {0, 0, 10}, {1, 0, 0}, 0, 10), 1e-6);
    Typed({"Undo"});
    EXPECT_EQ(Snapshot(), objects);
}

// A floor and a cylinder lying on it meet in two lines: "Select edge to
// blend." and the chooser; a cancel there makes no blend and cuts nothing.
TEST_F(RbCmd, FfblendChooserCancelLeavesTheFaces)
{
    int status = 0;
    const double P[3] = {0, -1, 0}, Q[3] = {0, 5, 0};
    ASSERT_NE(AddFace(balltest::Face(kv_srf_cylinder(P, Q, 3.0, &status))), nullptr);
    ASSERT_NE(AddFace(balltest::Slab(0)), nullptr);
    RunUntilIdle();
    const std::vector<KV_OB*> objects = Snapshot();
    balltest::g_buttons = {IDCANCEL};
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, balltest::PressChooser);
    std::string text;
    const int rc = Script("ffblend", {{{0, 2, 3}, "Front"}, {{0, -2, 0}, "Top"}}, "@@\r", &text);
    KillTimer(nullptr, timer);
    balltest::g_buttons.clear();
    EXPECT_EQ(rc, 1) << text;
    cmdtest::ExpectPrompts(text, "First face|Second face|Select edge to blend.");
    EXPECT_EQ(Snapshot(), objects);
}

// ffblend's cancels at each prompt.
TEST_F(RbCmd, FfblendCancels)
{
    CrossingSquares();
    const std::vector<KV_OB*> objects = Snapshot();
    for (const char* typed : {"\x1b", "@\x1b", "@@\x1b"}) {
        SCOPED_TRACE(typed);
        std::string text;
        EXPECT_EQ(Script("ffblend", SquarePicks(), typed, &text), 0) << text;
        cmdtest::ExpectPrompts(text, "*Cancel*");
        EXPECT_EQ(Snapshot(), objects);
    }
}


// The first pick on the line where the faces cross, so exactly in the
// second face's plane: that face's side is its surface's normal side, and
// the ball rolls there.  A is z = 0 over x in [-2, 2], B is x = 0 over z in
// [-1, 3], both over y in [0, 4].
TEST_F(RbCmd, FfblendPickInTheTangentPlaneTakesTheNormalSide)
{
    ASSERT_NE(AddFace(balltest::Plane({-2, 0, 0}, {2, 0, 0}, {-2, 4, 0})), nullptr);
    KV_FACE* B = balltest::Plane({0, 0, -1}, {0, 0, 3}, {0, 4, -1});
    ASSERT_NE(AddFace(B), nullptr);
    RunUntilIdle();
    std::string text;
    ASSERT_EQ(Script("ffblend", {{{0, 1, 0}, "Perspective"}, {{0, 0, 2}, "Front"}}, "@@\r", &text), 1) << text;
    std::vector<KV_OB*> docs = DocObjects();
    ASSERT_EQ(docs.size(), 3u) << text;
    KV_OB* blend = BlendSurface(docs[0]);
    ASSERT_NE(blend, nullptr);
    double uv[2], N[3];
    const double at[3] = {0, 2, 1};
    ASSERT_GE(kv_srf_closest_param(B->srf, at, 0, uv), 0);
    ASSERT_GE(kv_srf_normal(uv[0], uv[1], B->srf, 1, N), 0);
    const double side = N[0] > 0 ? 1 : -1;
    EXPECT_LE(OffExtrudedQuintic(blend, {side, 0, 0}, {0, 0, 1}, {0, 0, 0}, {0, 1, 0}, 0, 4), 1e-6);
}

struct KEEPROW {
    const char* what;
    bool shell;  // both faces in one shell
};

// Face A is the part x <= 1 of a surface reaching x = 2, picked (as far as
// the cut knows) at x = 1.5 on its surface, outside it: no piece of A lies
// under the pick.  A lone A stays (B is cut on its own); with both in one
// shell the copy is dropped and the shell stays as it was.
TEST_F(RbCmd, FfblendKeepsAFaceNoPieceOfWhichIsUnderThePick)
{
    const KEEPROW rows[] = {{"lone faces", false}, {"one shell", true}};
    for (const KEEPROW& row : rows) {
        SCOPED_TRACE(row.what);
        KV_FACE* whole = balltest::Plane({-2, 0, 0}, {2, 0, 0}, {-2, 4, 0});
        const double c0[3] = {1, -1, 0}, c1[3] = {1, 5, 0};
        KV_OB* line = kv_bs_line(c0, c1, 3);
        KV_LIST* parts = nullptr;
        ASSERT_GT(kv_split_face_crv(whole, line, &parts), 0);
        ASSERT_EQ(parts->length, 2);
        kv_delete(&line);
        KV_OB* w = whole;
        kv_delete(&w);
        KV_FACE* A = nullptr;
        KV_LIST_LINK* k = parts->link0;
        for (int j = 0; j < parts->length; ++j, k = k->next) {
            auto* f = reinterpret_cast<KV_FACE*>(k->ob);
            if (Extent(f, 0).first < -1.9) {
                A = f;
                k->owned = 0;
            }
        }
        KV_OB* l = parts;
        kv_delete(&l);
        ASSERT_NE(A, nullptr);
        KV_FACE* B = balltest::Plane({0, 0, -2}, {0, 0, 2}, {0, 4, -2});
        KV_OB* shell = nullptr;
        if (row.shell) {
            A->next = A->prev = B;
            B->next = B->prev = A;
            shell = kv_shell_from_faces(A);
            ASSERT_NE(Wrap(shell), nullptr);
        } else {
            ASSERT_NE(AddFace(A), nullptr);
            ASSERT_NE(AddFace(B), nullptr);
        }
        const P3 pa = {1.5, 2, 0}, pb = {0, 2, 1.5};
        balltest::Blend bl(A, B, 0.5, balltest::SideFlag(A, pa, pb), balltest::SideFlag(B, pb, pa));
        for (int c = 0; c < 3; ++c) bl.b.pick[0][c] = pa[(size_t)c], bl.b.pick[1][c] = pb[(size_t)c];
        const std::vector<KV_OB*> objects = Snapshot();
        int rc = -99;
        RunInCommand([&] {
            if (GI_BallBlend(&bl.b, 0, 0) == 0) rc = GI_FfblendTrim(&bl.b);
            return 1;
        });
        EXPECT_EQ(rc, 0);
        ASSERT_TRUE(bl.b.rail[0] && bl.b.rail[1]);
        std::vector<KV_OB*> docs = Snapshot();
        if (row.shell) {
            EXPECT_EQ(docs, objects);
        } else {
            // B's piece under its pick took its place; A is still there.
            ASSERT_EQ(docs.size(), objects.size());
            EXPECT_EQ(docs[1], A);
            ASSERT_EQ(kv_type(docs[0]), KV_FACE_ID);
            EXPECT_NEAR(PlaneArea(reinterpret_cast<KV_FACE*>(docs[0])), 4 * 1.5, 1e-6);
        }
        // The document owns the faces.
        bl.b.face[0] = bl.b.face[1] = nullptr;
    }
}


// B only over y in [1, 3]: the rail on A ends inside A at both ends and is
// extended along A to its boundary before the cut, so A still comes out as
// the 4 x 1 strip beyond the rail.
TEST_F(RbCmd, FfblendExtendsARailEndingInsideItsFace)
{
    ASSERT_NE(AddFace(balltest::Plane({-2, 0, 0}, {2, 0, 0}, {-2, 4, 0})), nullptr);
    ASSERT_NE(AddFace(balltest::Plane({0, 1, -2}, {0, 1, 2}, {0, 3, -2})), nullptr);
    RunUntilIdle();
    std::string text;
    ASSERT_EQ(Script("ffblend", SquarePicks(), "@@\r", &text), 1) << text;
    std::vector<KV_OB*> docs = DocObjects();
    ASSERT_EQ(docs.size(), 3u) << text;
    ASSERT_NE(BlendSurface(docs[0]), nullptr);
    std::vector<double> areas;
    for (int k = 1; k < 3; ++k) areas.push_back(PlaneArea(reinterpret_cast<KV_FACE*>(docs[(size_t)k])));
    std::sort(areas.begin(), areas.end());
    EXPECT_NEAR(areas[0], 2, 1e-6) << "B: 2 x 1 beyond its rail";
    EXPECT_NEAR(areas[1], 4, 1e-6) << "A: 4 x 1 beyond its extended rail";
}

}  // namespace gi_rb_test
