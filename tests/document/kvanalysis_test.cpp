// Curvature and direction analysis: osculating circles of circles and
// lines, the kernel circle of a circle record, face normals (the lone
// centre normal included), trimmed-edge ticks into their face, curve
// direction arrows, the QCurvature reports, and adding and deleting kernel
// objects at document level.
#include "app/app_harness.h"
#include "document/square_hole.h"
#include "core/command.h"
#include "core/console.h"
#include "document/kvanalysis.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/layer.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "platform/test.h"
#include "view/projection.h"
#include "view/raster_layer.h"
#include "view/viewport.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace kvanalysis_test {

namespace {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

KV_CURVE* Circle(double r)
{
    const double a[3] = {r, 0, 0}, b[3] = {0, r, 0}, c[3] = {-r, 0, 0};
    int status = 0;
    return kv_crv_circle_3pt(a, b, c, 3, &status);
}

KV_FACE* NaturalFace(double u0, double u1, double v0, double v1)
{
    const double ku[2] = {u0, u1}, kv[2] = {v0, v1};
    const double pts[12] = {u0, v0, 0, u1, v0, 0, u0, v1, 0, u1, v1, 0};
    int status = 0;
    KV_SURFACE* srf = kv_bld_srf_data(1, 1, ku, 1, 1, kv, 0, 0, pts, 3, 0, &status);
    return kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, kv_srf_natural_bnd(srf, 1));
}

int CountHeaders()
{
    int n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) ++n;
    return n;
}

class KvAnalysis : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
    }
    // Wraps the object into the document and draws it (outside any
    // command: no undo record).
    static int Wrap(KV_OB* ob)
    {
        HEADER* h = NewKvObject(ob);
        if (!h) return 0;
        HookupObject(h);
        RegenObject(h);
        PaintObject(h);
        return 1;
    }
    static void Clear(VIEWPORT* vp)
    {
        for (int y = 0; y < vp->Height; ++y) memset(vp->rows[y], 0, (size_t)vp->Width);
    }
    static int LitNear(VIEWPORT* vp, const double* world, int r)
    {
        double xy[2];
        if (!ProjectPointToScreen(world, xy, vp)) return 0;
        int n = 0;
        for (int y = (int)xy[1] - r; y <= (int)xy[1] + r; ++y)
            for (int x = (int)xy[0] - r; x <= (int)xy[0] + r; ++x)
                if (y >= 0 && y < vp->Height && x >= 0 && x < vp->Width && vp->rows[y][x]) ++n;
        return n;
    }
    static int LitCount(VIEWPORT* vp)
    {
        int n = 0;
        for (int y = 0; y < vp->Height; ++y)
            for (int x = 0; x < vp->Width; ++x) n += vp->rows[y][x] != 0;
        return n;
    }
    // A left click on the world point in the Top view, queued for a pick.
    void ClickAt(const double* world)
    {
        VIEWPORT* top = View("Top");
        double xy[2];
        ASSERT_TRUE(ProjectPointToScreen(world, xy, top));
        FlipScreenY(top, xy);
        const int wx = (int)std::floor(xy[0] + 0.5), wy = (int)std::floor(xy[1] + 0.5);
        PostMessage(top->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(wx, wy));
        PostMessage(top->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(wx, wy));
    }
};

TEST_F(KvAnalysis, TheOsculatingCircleOfACircleIsItself)
{
    KV_OB* c = Circle(5);
    double d[2];
    ASSERT_EQ(kv_domain(c, d), 0);
    for (double f : {0.0, 0.2, 0.55, 0.9}) {
        CIRCLEREC circle;
        ASSERT_EQ(CurvatureCircleAt(c, d[0] + f * (d[1] - d[0]), &circle), 1);
        EXPECT_NEAR(circle.radius, 5, 1e-9);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(circle.frame.origin[k], 0, 1e-9);
        // The kernel circle of the record: every point 5 from the centre, in
        // the plane z = 0.
        KV_CURVE* made = MakeKvCircle(&circle);
        ASSERT_NE(made, nullptr);
        double md[2];
        ASSERT_EQ(kv_domain(made, md), 0);
        for (int i = 0; i <= 16; ++i) {
            double p[3];
            ASSERT_GE(kv_eval1_0(md[0] + (md[1] - md[0]) * i / 16, made, p), 0);
            EXPECT_NEAR(std::hypot(p[0], p[1]), 5, 1e-9);
            EXPECT_NEAR(p[2], 0, 1e-9);
        }
        KV_OB* ob = made;
        kv_delete(&ob);
    }
    kv_delete(&c);
    // A straight line has none.
    const double a[3] = {0, 0, 0}, b[3] = {4, 1, 2};
    KV_OB* line = kv_crv_line(a, b, 3);
    CIRCLEREC circle;
    EXPECT_EQ(CurvatureCircleAt(line, 0.5 * (KvDomainStart(line) + KvDomainEnd(line)), &circle), 0);
    kv_delete(&line);
    const double P[3] = {0, 0, 0}, T[3] = {1, 0, 0}, K[3] = {0, 5e-7, 0};
    EXPECT_EQ(GetCurvatureCircle(P, T, K, &circle), 0);
}

TEST_F(KvAnalysis, FaceNormalsAndTheLoneCentreNormal)
{
    VIEWPORT* front = View("Front");
    ASSERT_NE(front, nullptr);
    KV_FACE* face = NaturalFace(-10, 10, -10, 10);
    const double centre[3] = {0, 0, 0}, corner[3] = {-10, 0, 0};
    Clear(front);
    DrawSrfNormals(face, 0, 40, 0, front);
    EXPECT_EQ(LitCount(front), 0);
    SetRasterTarget(front);
    SetRasterValue(7);
    DrawSrfNormals(face, 1, 40, 0, front);
    const int lone = LitCount(front);
    EXPECT_GT(lone, 20);  // one arrow of 40 pixels
    EXPECT_GT(LitNear(front, centre, 1), 0);
    EXPECT_EQ(LitNear(front, corner, 2), 0);
    // The arrow points up (+z) on the screen: above the centre, not below.
    const double up[3] = {0, 0, 20 / front->scale}, down[3] = {0, 0, -20 / front->scale};
    EXPECT_GT(LitNear(front, up, 1), 0);
    EXPECT_EQ(LitNear(front, down, 1), 0);
    // Reversed: down.
    Clear(front);
    SetRasterTarget(front);
    SetRasterValue(7);
    DrawSrfNormals(face, 1, 40, 1, front);
    EXPECT_GT(LitNear(front, down, 1), 0);
    EXPECT_EQ(LitNear(front, up, 1), 0);
    // A 3 x 3 grid reaches the corners too.
    Clear(front);
    SetRasterTarget(front);
    SetRasterValue(7);
    DrawSrfNormals(face, 3, 40, 0, front);
    EXPECT_GT(LitNear(front, corner, 1), 0);
    KV_OB* ob = face;
    kv_delete(&ob);
}

// The lone centre normal is drawn only where the face's loops put the
// centre: not inside a hole, but on a hole's corner (a point on a loop
// counts as the face's).
TEST_F(KvAnalysis, FaceNormalsSkipTheFacesHoles)
{
    VIEWPORT* front = View("Front");
    ASSERT_NE(front, nullptr);
    const struct {
        double a, b;  // the hole [a, b]^2
        bool drawn;
    } rows[] = {{-5, 5, false}, {2, 6, true}, {0, 4, true}, {-4, 0, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.a);
        KV_FACE* face = NaturalFace(-10, 10, -10, 10);
        AddSquareHole(face, r.a, r.b);
        Clear(front);
        SetRasterTarget(front);
        SetRasterValue(7);
        DrawSrfNormals(face, 1, 40, 0, front);
        EXPECT_EQ(LitCount(front) > 20, r.drawn);
        KV_OB* ob = face;
        kv_delete(&ob);
    }
}

TEST_F(KvAnalysis, EdgeTicksPointIntoTheFace)
{
    VIEWPORT* top = View("Top");
    KV_FACE* face = NaturalFace(0, 10, 0, 10);
    KV_TEDGE* bottom = face->ob->te0;  // along v = 0
    double s[3], e[3];
    kv_eval1_0(KvDomainStart(bottom->pedge), bottom->pedge, s);
    kv_eval1_0(KvDomainEnd(bottom->pedge), bottom->pedge, e);
    ASSERT_EQ(s[1], 0);
    ASSERT_EQ(e[1], 0);
    Clear(top);
    SetRasterTarget(top);
    SetRasterValue(9);
    const double len = 30 / top->scale;  // 30 pixels
    ASSERT_EQ(DrawTEdgeDirArrows(1, len, bottom, top), 0);
    // One tick at three quarters of the way, into the face (v > 0).
    const double x = s[0] + 0.75 * (e[0] - s[0]), h = 0.5 * len;
    const double inside[3] = {x, h, 0}, outside[3] = {x, -h, 0},
                 other[3] = {s[0] + 0.25 * (e[0] - s[0]), h, 0};
    EXPECT_GT(LitNear(top, inside, 1), 0);
    EXPECT_EQ(LitNear(top, outside, 1), 0);
    EXPECT_EQ(LitNear(top, other, 1), 0);
    EXPECT_EQ(DrawTEdgeDirArrows(1, 2.0, face, top), -1);
    KV_OB* ob = face;
    kv_delete(&ob);
}

TEST_F(KvAnalysis, CurveArrowsSitAtStartMiddleAndEnd)
{
    VIEWPORT* top = View("Top");
    const double a[3] = {-10, 0, 0}, b[3] = {10, 0, 0};
    KV_CURVE* line = kv_crv_line(a, b, 3);
    Clear(top);
    SetRasterTarget(top);
    SetRasterValue(5);
    DrawCurveDirArrows(line, 30, 0, top);
    const double mid[3] = {0, 0, 0}, quarter[3] = {-5, 0, 0};
    EXPECT_GT(LitNear(top, a, 1), 0);
    EXPECT_GT(LitNear(top, mid, 1), 0);
    // 30 pixels from the start forward, nothing behind it.
    const double ahead[3] = {-10 + 20 / top->scale, 0, 0},
                 behind[3] = {-10 - 20 / top->scale, 0, 0};
    EXPECT_GT(LitNear(top, ahead, 1), 0);
    EXPECT_EQ(LitNear(top, behind, 1), 0);
    EXPECT_EQ(LitNear(top, quarter, 0) > 0, -5 < -10 + 30 / top->scale);
    Clear(top);
    SetRasterTarget(top);
    SetRasterValue(5);
    DrawCurveDirArrows(line, 30, 1, top);
    EXPECT_GT(LitNear(top, behind, 1), 0);
    KV_OB* ob = line;
    kv_delete(&ob);
}

TEST_F(KvAnalysis, AddingAndDeletingAtDocumentLevel)
{
    EXPECT_EQ(GI_AddObject(nullptr), -1);
    ASSERT_EQ(Wrap(Circle(3)), 1);
    ASSERT_EQ(CountHeaders(), 1);
    KV_OB* ob = GetObjectKvObject(FirstHeader);
    ASSERT_NE(ob, nullptr);
    // An edge inside a face is no top-level object.
    ASSERT_EQ(Wrap(NaturalFace(0, 1, 0, 1)), 1);
    KV_OB* face = GetObjectKvObject(FirstHeader);
    KV_OB* edge = static_cast<KV_FACE*>(face)->ob->te0;
    EXPECT_EQ(GI_DeleteObjectNoRedraw(&edge), -1);
    EXPECT_EQ(edge, nullptr);
    EXPECT_EQ(ob, GetObjectKvObject(FirstHeader->next));  // the circle stays
    // (Adding and deleting inside a command is Dir's replacement, tested
    // there.)
}

// QCurvature: each curve picked near the end to compare.
TEST_F(KvAnalysis, QCurvatureReportsAgreementOfThePickedEnds)
{
    // Two quarter arcs of radius 5 meeting tangentially at (5, 0) ... and a
    // line tangent to the first arc at its start.
    const double p0[3] = {0, -5, 0}, p1[3] = {3.5355339059327378, -3.5355339059327378, 0},
                 p2[3] = {5, 0, 0};
    const double q1[3] = {3.5355339059327378, 3.5355339059327378, 0}, q2[3] = {0, 5, 0};
    const double l0[3] = {-8, -5, 0};
    int status = 0;
    ASSERT_EQ(Wrap(kv_crv_arc_3pt(p0, p1, p2, 3, &status)), 1);
    ASSERT_EQ(Wrap(kv_crv_arc_3pt(p2, q1, q2, 3, &status)), 1);
    ASSERT_EQ(Wrap(kv_crv_line(l0, p0, 3)), 1);
    // The second arc again, 10 to the left: its start far from the first
    // arc's end, with the same tangent and curvature.
    const double r0[3] = {-5, 0, 0}, r1[3] = {-6.4644660940672622, 3.5355339059327378, 0},
                 r2[3] = {-10, 5, 0};
    ASSERT_EQ(Wrap(kv_crv_arc_3pt(r0, r1, r2, 3, &status)), 1);
    RunUntilIdle();
    const struct {
        double a[3], b[3];  // pick points
        const char* want;
    } cases[] = {
        {{4.9, -0.9, 0}, {4.9, 0.9, 0}, "Curves share tangency and curvature. (G2)"},
        // Far apart ends of the same two arcs still agree.
        {{4.9, -0.9, 0}, {-5.1, 0.9, 0}, "Curves share tangency and curvature. (G2)"},
        {{0.9, -4.9, 0}, {-1, -5, 0}, "Curves share tangency but not curvature. (G1)"},
        {{4.9, -0.9, 0}, {-1, -5, 0}, "Curves have different tangents and different curvatures."},
    };
    for (const auto& c : cases) {
        size_t from = ConsoleLines().size() - 1;
        ClickAt(c.a);
        ClickAt(c.b);
        RunCommand(FindCommand("QCurvature"));
        Settle();
        std::string text = ConsoleTextFrom(from);
        EXPECT_NE(text.find(c.want), std::string::npos) << text;
    }
}

}  // namespace

namespace {

// Curvature, ShowDer and Partials pick their object, then ask a point on
// it; Escape there adds nothing, and a cancelled pick ends at once.
TEST_F(KvAnalysis, TheAnalysisCommandsAddNothingWhenThePointIsCancelled)
{
    ASSERT_EQ(Wrap(Circle(5)), 1);
    ASSERT_EQ(Wrap(NaturalFace(10, 14, 10, 14)), 1);
    RunUntilIdle();
    VIEWPORT* top = View("Top");
    const double on_circle[3] = {5, 0, 0}, on_face[3] = {12, 10, 0};
    const struct {
        const char* command;
        const double* pick;
    } cases[] = {{"Curvature", on_circle}, {"ShowDer", on_circle}, {"Partials", on_face}};
    for (const auto& c : cases) {
        size_t from = ConsoleLines().size() - 1;
        ClickAt(c.pick);
        PostMessage(top->hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
        RunCommand(FindCommand(c.command));
        Settle();
        EXPECT_EQ(CountHeaders(), 2) << c.command;
        std::string text = ConsoleTextFrom(from);
        EXPECT_NE(text.find("Choose an object"), std::string::npos) << c.command << text;
        // Escape at the object prompt: no point is asked.
        from = ConsoleLines().size() - 1;
        PostMessage(top->hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
        RunCommand(FindCommand(c.command));
        Settle();
        EXPECT_EQ(CountHeaders(), 2);
        text = ConsoleTextFrom(from);
        const size_t asked = text.find("Choose an object");
        ASSERT_NE(asked, std::string::npos) << c.command << text;
        EXPECT_EQ(text.find("Choose a point", asked), std::string::npos) << c.command << text;
    }
}

}  // namespace

namespace {

TEST_F(KvAnalysis, DirFlipReplacesAFreeFaceByAReversedCopyThatUndoTakesBack)
{
    ASSERT_EQ(Wrap(NaturalFace(0, 4, 0, 4)), 1);
    RunUntilIdle();
    HEADER* old = FirstHeader;
    const int layer = NewLayer("faces");
    old->layer = layer;
    old->red = 10;
    auto* face = static_cast<KV_FACE*>(GetObjectKvObject(old));
    const int flip = face->flipnorm;
    const double edge[3] = {2, 0, 0};
    const double saved = DirArrowSize;
    size_t from = ConsoleLines().size() - 1;
    ClickAt(edge);
    headless::Type("80\rFlip\r\r");
    RunCommand(FindCommand("Dir"));
    Settle();
    std::string text = ConsoleTextFrom(from);
    EXPECT_NE(text.find("Choose object to show direction"), std::string::npos) << text;
    EXPECT_NE(text.find("Flip"), std::string::npos) << text;
    EXPECT_EQ(DirArrowSize, 80);
    ASSERT_EQ(CountHeaders(), 1);
    HEADER* now = FirstHeader;
    ASSERT_NE(now, old);
    // The copy is turned over in its geometry: its surface's normal is the
    // old one reversed while flipnorm stays, and it is a sound face.
    auto* reversed = static_cast<KV_FACE*>(GetObjectKvObject(now));
    EXPECT_EQ(reversed->flipnorm, flip);
    EXPECT_EQ(kv_check(reinterpret_cast<KV_OB*>(reversed)), 0);
    double N[3];
    ASSERT_GE(kv_srf_normal(2, 1, reversed->srf, 0, N), 0);
    EXPECT_NEAR(N[0], 0, 1e-12);
    EXPECT_NEAR(N[1], 0, 1e-12);
    EXPECT_NEAR(N[2], -1, 1e-12);
    double P[3];
    ASSERT_EQ(kv_eval2_0(2, 1, reversed->srf, P), 0);
    EXPECT_NEAR(P[0], 1, 1e-12) << "u and v exchanged";
    EXPECT_NEAR(P[1], 2, 1e-12);
    EXPECT_EQ(now->layer, layer);
    EXPECT_EQ(now->red, 10);
    // One undo step brings the old face back.
    headless::Type("Undo\r");
    Settle();
    ASSERT_EQ(CountHeaders(), 1);
    EXPECT_EQ(FirstHeader, old);
    DirArrowSize = saved;
}

TEST_F(KvAnalysis, DirOnAClosedShellOffersNoFlip)
{
    KV_FACE* a = NaturalFace(0, 4, 0, 4);
    KV_FACE* b = NaturalFace(4, 8, 0, 4);
    b->prev = a, b->next = a, a->next = b, a->prev = b;
    KV_SHELL* shell = kv_bld_shell(nullptr, nullptr, nullptr, 1, a);
    ASSERT_NE(shell, nullptr);
    ASSERT_EQ(Wrap(shell), 1);
    RunUntilIdle();
    HEADER* h = FirstHeader;
    KV_OB* ob = GetObjectKvObject(h);
    ASSERT_EQ(kv_type(ob), KV_SHELL_ID);
    static_cast<KV_SHELL*>(ob)->outer = 1;
    const double edge[3] = {2, 0, 0};
    size_t from = ConsoleLines().size() - 1;
    ClickAt(edge);
    headless::Type("Flip\r\r");
    RunCommand(FindCommand("Dir"));
    Settle();
    std::string text = ConsoleTextFrom(from);
    EXPECT_EQ(CountHeaders(), 1);
    EXPECT_EQ(FirstHeader, h);
    (void)text;
}

}  // namespace

}  // namespace kvanalysis_test
