// srfmerge in the running program: pairs of faces sharing a side in
// either order and orientation, a flipped face, degrees 3 and 2, a side
// whose control points differ by more than the tolerance (the warning,
// No, the Tolerance option), a crease ("one", "multiple") and a trimmed
// face that cannot be picked.  The merged surface is checked against both
// inputs by dense samples (each input point's distance from the merge by
// its closest point), the inputs gone, one Undo bringing them back.
#include "commands/pick_fixture.h"
#include "gi/gi_holed_face.h"
#include "gi/gi_srfmerge.h"
#include "gi/gi_topo_check.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/topology/kv_bnd_from_crvs.h"
#include "platform/test.h"
#include "platform/win.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace gi_srfmerge_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::NewestObject;
using topocheck::DocObjects;
using topocheck::FacesOf;
using P3 = std::array<double, 3>;

// The parallelogram face a, b, c, b + c - a (u along b - a, v along c - a).
KV_FACE* Plane(const P3& a, const P3& b, const P3& c, int flip = 0)
{
    KV_FACE* f = kv_face_from_srf(kv_srf_plane_3pt(a.data(), b.data(), c.data()));
    if (f) f->flipnorm = flip;
    return f;
}

// A face on the grid of points (columns along u, rows along v) with
// clamped uniform knots of the given degrees.
KV_FACE* Grid(int mu, int mv, int cols, int rows, const std::function<P3(int, int)>& at)
{
    std::vector<double> pts;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const P3 p = at(c, r);
            pts.insert(pts.end(), p.begin(), p.end());
        }
    int st = 0;
    KV_SURFACE* s = kv_bld_srf_data(mu, cols - mu, nullptr, mv, rows - mv, nullptr, 0, 0, pts.data(), 3, 0, &st);
    return s ? kv_face_from_srf(s) : nullptr;
}

// The largest distance of the input surface's 21 x 21 samples from the
// merged surface (closest points).
double OffMerged(KV_OB* input, KV_OB* merged)
{
    double d[4], worst = 0;
    EXPECT_EQ(kv_domain(input, d), 0);
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            double P[3], uv[2] = {0, 0}, Q[3];
            EXPECT_GE(kv_eval2_0(d[0] + (d[2] - d[0]) * i / 20, d[1] + (d[3] - d[1]) * j / 20, input, P), 0);
            EXPECT_GE(kv_closest_param(merged, P, uv), 0);
            EXPECT_GE(kv_eval2_0(uv[0], uv[1], merged, Q), 0);
            worst = std::fmax(worst, cmdtest::Distance(P, Q));
        }
    return worst;
}

// The point of the surface farthest from the shared line x = 1, nearest
// y = 0.5 among those: a click that finds this face alone.
P3 FarPoint(KV_OB* srf)
{
    double d[4];
    P3 best = {1, 0.5, 0};
    EXPECT_EQ(kv_domain(srf, d), 0);
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 4; ++j) {
            double X[3];
            EXPECT_GE(kv_eval2_0(d[0] + (d[2] - d[0]) * i / 4, d[1] + (d[3] - d[1]) * j / 4, srf, X), 0);
            const double far = std::fabs(X[0] - 1) - std::fabs(best[0] - 1);
            if (far > 1e-9 || (far > -1e-9 && std::fabs(X[1] - 0.5) < std::fabs(best[1] - 0.5)))
                best = {X[0], X[1], X[2]};
        }
    return best;
}

// The outward normal of a face (flipnorm applied) at its domain's middle.
P3 FaceNormal(KV_FACE* f)
{
    double d[4], X[3];
    P3 N{};
    EXPECT_EQ(kv_domain(f->srf, d), 0);
    EXPECT_GE(kv_srf_pt_normal(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), f->srf, 1, X, N.data()), 0);
    if (f->flipnorm)
        for (double& x : N) x = -x;
    return N;
}

}  // namespace

class SrfmergeCmd : public cmdtest::PickTest {
protected:
    void TearDown() override
    {
        GI_EndAction();
        PickTest::TearDown();
    }
    // Clears the document as a command of its own would (one undo step).
    void Clear()
    {
        CommandDepth++;
        BeginUndoRecord();
        for (KV_OB* ob : DocObjects()) {
            KV_OB* o = ob;
            GI_DeleteObject(&o);
        }
        EndUndoRecord();
        CommandDepth--;
        Settle();
    }
};

TEST_F(SrfmergeCmd, EdgeCases)
{
    const P3 o = {0, 0, 0}, x1 = {1, 0, 0}, y1 = {0, 1, 0}, x2 = {2, 0, 0}, x1y1 = {1, 1, 0}, x2y1 = {2, 1, 0};
    auto quad_a = [] {
        return Grid(1, 2, 2, 3, [](int c, int r) { return P3{double(c), r * 0.5, 0}; });
    };
    // B's middle control point on the shared side lifted by 0.018: the
    // samples stay within 0.009, the control points do not
    auto quad_b = [] {
        return Grid(1, 2, 2, 3, [](int c, int r) { return P3{1.0 + c, r * 0.5, c == 0 && r == 1 ? 0.018 : 0}; });
    };
    struct Case {
        const char* what;
        std::function<KV_FACE*()> a, b;
        int box;            // the answer to the message box, 0 none asked
        const char* typed;  // after the two clicks
        int rc;
        const char* said;
        size_t faces;  // in the result; 0 nothing merged
        int degree_u;  // of the result, 0 not checked
        bool normal_up;
    } cases[] = {
        {"A then B", [&] { return Plane(o, x1, y1); }, [&] { return Plane(x1, x2, x1y1); }, 0, "", 1, "", 1, 1, true},
        {"B then A", [&] { return Plane(x1, x2, x1y1); }, [&] { return Plane(o, x1, y1); }, 0, "", 1, "", 1, 1, true},
        {"B reversed", [&] { return Plane(o, x1, y1); }, [&] { return Plane(x1y1, x2y1, x1); }, 0, "", 1, "", 1, 1,
         false},
        {"B transposed", [&] { return Plane(o, x1, y1); }, [&] { return Plane(x1, x1y1, x2); }, 0, "", 1, "", 1, 1,
         false},
        // transposed (normal down) but flipped: the merge faces up
        {"B flipped", [&] { return Plane(o, x1, y1); }, [&] { return Plane(x1, x1y1, x2, 1); }, 0, "", 1, "", 1, 1,
         true},
        {"degrees 3 and 2",
         [] { return Grid(3, 1, 4, 2, [](int c, int r) { return P3{c / 3.0, double(r), 0}; }); },
         [] { return Grid(2, 1, 3, 2, [](int c, int r) { return P3{1 + c / 2.0, double(r), 0}; }); }, 0, "", 1, "",
         1, 3, true},
        {"0.018 apart, No", quad_a, quad_b, IDNO, "", 1,
         "The result of the merge operation will differ from the input by more than the allowed fitting "
         "tolerance.",
         0, 0, true},
        {"0.018 apart, Yes", quad_a, quad_b, IDYES, "", 1, "differ", 1, 0, true},
        {"a crease, one", [&] { return Plane(o, x1, y1); }, [] { return Plane({1, 0, 0}, {2, 0, 1}, {1, 1, 0}); }, 0,
         "\r", 1,
         "The result of the merge operation contains a crease.|Do you want one creased face or a shell with "
         "multiple smooth faces?",
         1, 0, true},
        {"a crease, multiple", [&] { return Plane(o, x1, y1); },
         [] { return Plane({1, 0, 0}, {2, 0, 1}, {1, 1, 0}); }, 0, "multiple\r", 1, "contains a crease.", 2, 0, true},
        {"a crease, cancel", [&] { return Plane(o, x1, y1); }, [] { return Plane({1, 0, 0}, {2, 0, 1}, {1, 1, 0}); },
         0, "!\r", 0, "*Cancel*", 0, 0, true},
        {"apart", [&] { return Plane(o, x1, y1); }, [] { return Plane({1.5, 0, 0}, {2, 0, 0}, {1.5, 1, 0}); }, 0, "",
         0, "These surfaces do not have a common side.|*Cancel*", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        KV_FACE* fa = c.a();
        KV_FACE* fb = c.b();
        ASSERT_TRUE(fa && fb);
        KV_OB* sa = kv_copy(fa->srf);
        KV_OB* sb = kv_copy(fb->srf);
        ASSERT_NE(Wrap(fa), nullptr);
        ASSERT_NE(Wrap(fb), nullptr);
        RunUntilIdle();
        std::string text;
        if (c.box) headless::AnswerNextMessageBox(c.box);
        const int rc = RunWithClicks("srfmerge", std::vector<P3>{FarPoint(sa), FarPoint(sb)},
                                     std::string("@@") + c.typed, &text);
        EXPECT_EQ(rc, c.rc) << text;
        cmdtest::ExpectPrompts(text, c.said);
        if (c.faces == 0) {
            EXPECT_EQ(CountHeaders(), 2) << "both faces stay";
            if (std::string(c.said).find("differ") == std::string::npos) {
                EXPECT_EQ(text.find("differ"), std::string::npos);
            }
        } else {
            ASSERT_EQ(CountHeaders(), 1) << text;
            KV_OB* made = NewestObject();
            // one face on a creased surface is what was asked for; the
            // check names the crease
            if (std::string(c.what) != "a crease, one") {
                EXPECT_EQ(kv_check(made), 0);
            }
            std::vector<KV_FACE*> faces = FacesOf(made);
            KV_OB* srf = kv_type(made) == KV_SURFACE_ID ? made : nullptr;
            if (!srf) {
                ASSERT_EQ(faces.size(), c.faces);
            }
            if (c.faces == 1 && !srf) srf = faces[0]->srf;
            if (srf) {
                EXPECT_LT(OffMerged(sa, srf), 1e-9);
                // the 0.018 side moved to the other's by the join
                EXPECT_LT(OffMerged(sb, srf), std::string(c.what).find("0.018") == std::string::npos ? 1e-9 : 0.02);
                if (c.degree_u) {
                    auto* s = (KV_SURFACE*)srf;
                    EXPECT_EQ(std::max(s->mu, s->mv), c.degree_u);
                }
            }
            if (c.normal_up && !faces.empty()) {
                EXPECT_GT(FaceNormal(faces[0])[2], 0.5);
            }
            Typed({"Undo"});
            EXPECT_EQ(CountHeaders(), 2);
        }
        KV_OB* d = sa;
        kv_delete(&d);
        d = sb;
        kv_delete(&d);
    }
}

// The Tolerance option: 0.05 merges the 0.018 side without the warning; the
// next run is back at the coarse 0.01 and warns.  A trimmed face cannot be
// picked.
TEST_F(SrfmergeCmd, ToleranceOptionAndTrimmedFaces)
{
    auto grid = [](double lift, double x0) {
        return Grid(1, 2, 2, 3, [=](int c, int r) { return P3{x0 + c, r * 0.5, c == 0 && r == 1 ? lift : 0}; });
    };
    ASSERT_NE(Wrap(grid(0, 0)), nullptr);
    ASSERT_NE(Wrap(grid(0.018, 1)), nullptr);
    RunUntilIdle();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        std::string text;
        const char* typed = run == 0 ? "Tolerance\r0.05\r@@" : "@@";
        if (run == 1) headless::AnswerNextMessageBox(IDNO);
        EXPECT_EQ(RunWithClicks("srfmerge", std::vector<P3>{{0, 0.5, 0}, {2, 0.5, 0}}, typed, &text), 1);
        if (run == 0) {
            cmdtest::ExpectPrompts(text, "Tolerance|Fitting tolerance");
            EXPECT_EQ(text.find("differ"), std::string::npos) << text;
            EXPECT_EQ(CountHeaders(), 1);
            Typed({"Undo"});
            EXPECT_EQ(CountHeaders(), 2);
        } else {
            EXPECT_NE(text.find("differ"), std::string::npos) << text;
            EXPECT_EQ(CountHeaders(), 2);
        }
    }
    Clear();
    // a face with a hole beside a plain one: the click on it finds nothing,
    // so the second pick is cancelled
    KV_FACE* holed = holedface::HoledSquare(0, 0, 1);
    ASSERT_TRUE(holed);
    ASSERT_NE(Wrap(holed), nullptr);
    ASSERT_NE(Wrap(Plane({1, 0, 0}, {2, 0, 0}, {1, 1, 0})), nullptr);
    RunUntilIdle();
    std::string text;
    EXPECT_EQ(RunWithClicks("srfmerge", std::vector<P3>{{2, 0.5, 0}, {0, 0.5, 0}}, "@@!\r", &text), 0);
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), 2);
}

// The row check alone: control points along A's u = umax and B's u = umin
// compared pairwise, a distance equal to the tolerance still agreeing;
// rows of different lengths never agree.
TEST_F(SrfmergeCmd, RowsAgreeWithinTheToleranceInclusive)
{
    KV_FACE* a = Grid(1, 2, 2, 3, [](int c, int r) { return P3{double(c), r * 0.5, 0}; });
    KV_FACE* b = Grid(1, 2, 2, 3, [](int c, int r) { return P3{1.0 + c, r * 0.5, c == 0 && r == 1 ? 0.25 : 0}; });
    KV_FACE* c4 = Grid(1, 2, 2, 4, [](int c, int r) { return P3{1.0 + c, r / 3.0, 0}; });
    ASSERT_TRUE(a && b && c4);
    struct Row {
        const char* what;
        KV_FACE* other;
        int side;
        double tol;
        int agree;
    } rows[] = {
        {"0.25 apart at 0.25", b, 4, 0.25, 1},
        {"0.25 apart at 0.2499", b, 4, 0.2499, 0},
        {"the far side", b, 2, 0.5, 0},
        {"four points against three", c4, 4, 10, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(GI_SrfMergeRowsAgree(a->srf, 2, r.other->srf, r.side, r.tol), r.agree) << r.what;
    for (KV_OB* ob : {(KV_OB*)a, (KV_OB*)b, (KV_OB*)c4}) {
        KV_OB* o = ob;
        kv_delete(&o);
    }
}

}  // namespace gi_srfmerge_test
