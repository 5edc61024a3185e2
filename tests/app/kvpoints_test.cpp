// Control points of wrapped kernel curves and faces in the running program:
// ShowCV, ShowGrev and HideCV typed at the console, the shown points against
// the hand-made control nets and the Greville abscissae, picks and window
// selection of points by their pixels, the drag preview and the transform
// moving exactly the selected points (the curve rebuilt, the face's edges
// following its net), copies keeping the points, and every allocation of
// showing, copying and moving failing in turn.
#include "commands/cmd_fixture.h"
#include "core/undo.h"
#include "document/bezlist.h"
#include "document/kvpoints.h"
#include "document/layer.h"
#include "document/mesh.h"
#include "gk/gk_alloc.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/base/kv_init.h"
#include "view/select.h"

namespace kvpoints_test {

namespace {

using cmdtest::CommandTest;
using cmdtest::ExpectPoint;
using cmdtest::ExpectPrompts;
using P3 = std::array<double, 3>;

KVOBJHEADER* Kv(HEADER* h)
{
    return reinterpret_cast<KVOBJHEADER*>(h);
}

DISPLAYOBJ* Root(HEADER* h)
{
    return Kv(h)->kvobject;
}

KV_OB* Ob(HEADER* h)
{
    return Root(h)->kvobp;
}

// The open cubic through five control points in z = 0, knots 0 0 0 1 2 2 2.
const P3 kCurveCVs[5] = {{0, 0, 0}, {2, 3, 0}, {4, -1, 0}, {6, 3, 0}, {8, 0, 0}};
// Its Greville abscissae: averages of three consecutive knots.
const double kGreville[5] = {0, 1.0 / 3, 1, 5.0 / 3, 2};

KV_OB* CubicCurve()
{
    GK_NURB n = {3, 0, 4, 5, nullptr, nullptr};
    if (!AllocNurb(&n)) return nullptr;
    const double knots[7] = {0, 0, 0, 1, 2, 2, 2};
    memcpy(n.knot, knots, sizeof knots);
    for (int i = 0; i < 5; ++i) memcpy(n.cv + 3 * i, kCurveCVs[i].data(), 3 * sizeof(double));
    KV_SPLINE* bs = NurbToKvSpline(&n);
    FreeNurb(&n);
    return bs;
}

// The bump face's net: point (i, j) at (2 i, 2 j), the middle one 2 high.
P3 BumpNet(int i, int j)
{
    return {2.0 * i, 2.0 * j, (i == 1 && j == 1) ? 2.0 : 0.0};
}

// The control points of a curve's whole NURBS record.
std::vector<P3> CurveCVs(KV_OB* ob)
{
    GK_NURB n = {};
    std::vector<P3> out;
    if (!KvCurveToNurb(&n, static_cast<KV_CURVE*>(ob))) return out;
    const int stride = n.dim + n.is_rat;
    for (int i = 0; i < n.cv_count; ++i)
        out.push_back({n.cv[stride * i], n.cv[stride * i + 1], n.cv[stride * i + 2]});
    FreeNurb(&n);
    return out;
}

// The shown points as the class hands them out.
std::vector<P3> Shown(HEADER* h)
{
    double* points = nullptr;
    uint8_t* flags = nullptr;
    int count = 0;
    std::vector<P3> out;
    if (!ClassOf(h)->GetPoints(h, &points, &flags, &count)) return out;
    for (int i = 0; i < count; ++i)
        out.push_back({points[3 * i], points[3 * i + 1], points[3 * i + 2]});
    return out;
}

std::vector<int> Flags(HEADER* h)
{
    DISPLAYOBJ* r = Root(h);
    return r->pointflags ? std::vector<int>(r->pointflags, r->pointflags + r->npoints)
                         : std::vector<int>{};
}

void Offset(const double* p, double* out, void* data)
{
    const double* d = static_cast<const double*>(data);
    for (int k = 0; k < 3; ++k) out[k] = p[k] + d[k];
}

bool HasHighlight(const DISPLAYOBJ* node)
{
    for (; node; node = node->next)
        if (node->highlight || HasHighlight(node->child)) return true;
    return false;
}

class KvPoints : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        kv_init();
        top_ = View("Top");
        ASSERT_NE(top_, nullptr);
    }
    HEADER* AddCurve() { return Wrap(CubicCurve()); }
    HEADER* AddFace() { return Wrap(cmdtest::BumpFace()); }
    // The back-buffer pixel of a world point in Top.
    std::array<double, 2> Pixel(const P3& p)
    {
        std::array<double, 2> xy = {0, 0};
        EXPECT_TRUE(ProjectPointToScreen(p.data(), xy.data(), top_));
        return xy;
    }
    static void Select(HEADER* h)
    {
        ClassOf(h)->Select(h);
        PaintObject(h);
    }
    VIEWPORT* top_ = nullptr;
};

// ------------------------------------------------------------- commands
TEST_F(KvPoints, ShowCVShowsTheNetsOfSelectedCurvesAndFaces)
{
    HEADER* curve = AddCurve();
    HEADER* face = AddFace();
    HEADER* other = AddCurve();  // not selected: left alone
    ASSERT_TRUE(curve && face && other);
    Select(curve);
    Select(face);
    const std::string text = Typed({"ShowCV"});
    ExpectPrompts(text, "Command: ShowCV");
    EXPECT_EQ(GetKvPointsMode(Ob(curve)), 1);
    EXPECT_EQ(GetKvPointsMode(Ob(face)), 1);
    EXPECT_EQ(GetKvPointsMode(Ob(other)), 0);
    EXPECT_EQ(ClassOf(curve)->PointsAreOn(curve), 1);
    // Still selected, but the nodes are no longer drawn highlighted.
    EXPECT_TRUE(curve->flags & kHeaderSelected);
    EXPECT_FALSE(HasHighlight(Root(curve)));
    EXPECT_FALSE(HasHighlight(Root(face)));
    const std::vector<P3> cvs = Shown(curve);
    ASSERT_EQ(cvs.size(), 5u);
    for (int i = 0; i < 5; ++i)
        ExpectPoint(cvs[i].data(), kCurveCVs[i].data(), 1e-15, "cv " + std::to_string(i));
    const std::vector<P3> net = Shown(face);
    ASSERT_EQ(net.size(), 9u);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            ExpectPoint(net[i + 3 * j].data(), BumpNet(i, j).data(), 1e-15,
                        "net " + std::to_string(i) + "," + std::to_string(j));
    EXPECT_EQ(Flags(curve), std::vector<int>(5, 0));
    // A second ShowCV leaves shown points (and their selection) as they are.
    Root(curve)->pointflags[2] = 1;
    Typed({"ShowCV"});
    EXPECT_EQ(Flags(curve), (std::vector<int>{0, 0, 1, 0, 0}));
    // Shown points cannot be deleted with the object; the class hides them.
    EXPECT_EQ(ClassOf(curve)->CanDelete(curve), 0);
    // HideCV hides every control net, selected or not, and unselects.
    curve->flags &= ~kHeaderSelected;
    Typed({"HideCV"});
    for (HEADER* h : {curve, face}) {
        EXPECT_EQ(GetKvPointsMode(Ob(h)), 0);
        EXPECT_EQ(Root(h)->pointflags, nullptr);
        EXPECT_EQ(Root(h)->npoints, 0);
        EXPECT_FALSE(h->flags & kHeaderSelected);
    }
}

TEST_F(KvPoints, ShowGrevShowsCurveEditPointsOnlyAndHideCVKeepsThem)
{
    HEADER* curve = AddCurve();
    HEADER* face = AddFace();
    ASSERT_TRUE(curve && face);
    Select(curve);
    Select(face);
    const std::string text = Typed({"ShowGrev"});
    ExpectPrompts(text, "Command: ShowGrev");
    EXPECT_EQ(GetKvPointsMode(Ob(curve)), 2);
    EXPECT_EQ(GetKvPointsMode(Ob(face)), 0);  // refused for faces
    EXPECT_EQ(Root(face)->pointflags, nullptr);
    // The edit points lie on the curve at the Greville abscissae.
    const std::vector<P3> ep = Shown(curve);
    ASSERT_EQ(ep.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        double want[3];
        ASSERT_EQ(kv_eval1_0(kGreville[i], Ob(curve), want), 0);
        ExpectPoint(ep[i].data(), want, 1e-12, "edit point " + std::to_string(i));
    }
    // Asked directly, a face refuses mode 2 too.
    SetKvPointsMode(Ob(face), 2);
    EXPECT_EQ(GetKvPointsMode(Ob(face)), 0);
    EXPECT_EQ(Run("HideCV", ""), 1);
    EXPECT_EQ(GetKvPointsMode(Ob(curve)), 2);
    EXPECT_TRUE(curve->flags & kHeaderSelected);
    // PointsOff hides them through the class.
    Typed({"PointsOff"});
    EXPECT_EQ(GetKvPointsMode(Ob(curve)), 0);
    EXPECT_EQ(Root(curve)->editinfo, nullptr);
    EXPECT_EQ(Root(curve)->nurb.cv, nullptr);
}

// The mode passes from one object to another: shown, regenerated and
// selected; nothing passes from an object that shows none.
TEST_F(KvPoints, CopyKvPointsModeGivesTheSourcesMode)
{
    HEADER* a = AddCurve();
    HEADER* b = AddCurve();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(CopyKvPointsMode(Ob(a), Ob(b)), 0);
    EXPECT_EQ(GetKvPointsMode(Ob(b)), 0);
    EXPECT_FALSE(b->flags & kHeaderSelected);
    SetKvPointsMode(Ob(a), 2);
    EXPECT_EQ(CopyKvPointsMode(Ob(a), Ob(b)), 2);
    EXPECT_EQ(GetKvPointsMode(Ob(b)), 2);
    EXPECT_TRUE(b->flags & kHeaderSelected);
    // Regenerated: its list covers the whole viewport, as shown points need.
    double rect[4];
    ASSERT_EQ(ClassOf(b)->GetScreenRect(b, top_, rect), 1);
    EXPECT_EQ(rect[2], top_->Width - 1);
    EXPECT_EQ(rect[3], top_->Height - 1);
}

// The class's slots: points on shows control points and the object counts
// as selected; points off hides them and unselects.
TEST_F(KvPoints, PointsOnAndOffThroughTheClass)
{
    HEADER* face = AddFace();
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(ObjectPointsOn(face), 1);
    EXPECT_EQ(GetKvPointsMode(Ob(face)), 1);
    EXPECT_TRUE(face->flags & kHeaderSelected);
    EXPECT_EQ(ObjectPointsOff(face), 1);
    EXPECT_EQ(GetKvPointsMode(Ob(face)), 0);
    EXPECT_FALSE(face->flags & kHeaderSelected);
}

// A face without a document object gets no edges rebuilt.
TEST_F(KvPoints, RebuildFaceEdgesOnlyForWrappedFaces)
{
    KV_FACE* bare = cmdtest::BumpFace();
    ASSERT_NE(bare, nullptr);
    double d[3] = {0, 0, 3};
    MapKvObjectPoints(bare->srf, Offset, d);  // the surface alone moves up
    KV_TEDGE* te = bare->ob->te0;
    double p[3];
    EXPECT_EQ(RebuildFaceEdges(bare), 1);
    ASSERT_EQ(kv_eval1_0(KvDomainStart(te->edge), te->edge, p), 0);
    EXPECT_EQ(p[2], 0.0);  // still the old edge
    KV_OB* ob = bare;
    kv_delete(&ob);
    HEADER* h = AddFace();
    ASSERT_NE(h, nullptr);
    auto* face = static_cast<KV_FACE*>(Ob(h));
    MapKvObjectPoints(face->srf, Offset, d);
    EXPECT_EQ(RebuildFaceEdges(face), 1);
    te = face->ob->te0;
    ASSERT_EQ(kv_eval1_0(KvDomainStart(te->edge), te->edge, p), 0);
    EXPECT_NEAR(p[2], 3.0, 1e-12);
}

// Meshes cached for render stay on objects whose points are shown.
TEST_F(KvPoints, ClearMeshLeavesObjectsShowingPoints)
{
    HEADER* shown = AddFace();
    HEADER* plain = AddFace();
    ASSERT_TRUE(shown && plain);
    RENDERMESH m;
    ASSERT_EQ(ClassOf(shown)->GetMesh(shown, &m), 1);
    ASSERT_EQ(ClassOf(plain)->GetMesh(plain, &m), 1);
    Select(shown);
    Typed({"ShowCV"});
    ASSERT_EQ(GetKvPointsMode(Ob(shown)), 1);
    Select(plain);
    Typed({"ClearMesh"});
    EXPECT_GT(Kv(shown)->meshpointcount, 0);
    EXPECT_EQ(Kv(plain)->meshpointcount, 0);
}

// The markers go to the back buffer in the normal pass: unselected points
// in the object's colour, selected ones in the highlight colour.
TEST_F(KvPoints, MarkersDrawnInTheObjectsOrTheHighlightColour)
{
    HEADER* curve = AddCurve();
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(ClassOf(curve)->RegenDlist(curve, top_), 1);
    // A marker is a 5 by 5 square, its border in the value: its corner.
    auto value = [&](const P3& p) {
        const auto xy = Pixel(p);
        return (int)top_->rows[(int)std::floor(xy[1] + 0.5) - 2][(int)std::floor(xy[0] + 0.5) - 2];
    };
    auto clear = [&] {
        for (int y = 0; y < top_->Height; ++y) memset(top_->rows[y], 0, (size_t)top_->Width);
    };
    const int colour = ObjectColorIndex(curve);
    ASSERT_NE(colour, SelectIndex);
    ASSERT_NE(colour, 0);
    clear();
    ASSERT_EQ(ClassOf(curve)->DrawNormal(curve, top_, nullptr), 1);
    EXPECT_EQ(value(kCurveCVs[1]), 0);  // off the curve: no marker yet
    SetKvPointsMode(Ob(curve), 1);
    Root(curve)->pointflags[2] = 1;
    ASSERT_EQ(ClassOf(curve)->RegenDlist(curve, top_), 1);
    clear();
    ASSERT_EQ(ClassOf(curve)->DrawHighlighted(curve, top_, nullptr), 1);
    EXPECT_EQ(value(kCurveCVs[2]), 0) << "the highlight pass draws no points";
    ASSERT_EQ(ClassOf(curve)->DrawNormal(curve, top_, nullptr), 1);
    EXPECT_EQ(value(kCurveCVs[1]), colour);
    EXPECT_EQ(value(kCurveCVs[3]), colour);
    EXPECT_EQ(value(kCurveCVs[2]), SelectIndex);
}

// ------------------------------------------------------------- picking
TEST_F(KvPoints, PickAndRectangleSelectByPixel)
{
    HEADER* curve = AddCurve();
    HEADER* face = AddFace();
    ASSERT_TRUE(curve && face);
    SetKvPointsMode(Ob(curve), 1);
    SetKvPointsMode(Ob(face), 1);
    // A pick 2 pixels off control point 2 within a radius of 3.
    auto xy = Pixel(kCurveCVs[2]);
    const double near2[2] = {xy[0] + 2, xy[1]};
    EXPECT_EQ(PickKvPoint(Ob(curve), top_, near2, 3, 0), 1);
    EXPECT_EQ(Flags(curve), (std::vector<int>{0, 0, 1, 0, 0}));
    // The radius is a bound: 2 pixels away with radius 1.9 misses.
    memset(Root(curve)->pointflags, 0, 5);
    EXPECT_EQ(PickKvPoint(Ob(curve), top_, near2, 1.9, 0), 0);
    EXPECT_EQ(Flags(curve), std::vector<int>(5, 0));
    // A radius over the whole curve: every point, or the first with `first`.
    const auto mid = Pixel({4, 1, 0});
    EXPECT_EQ(PickKvPoint(Ob(curve), top_, mid.data(), 5000, 1), 1);
    EXPECT_EQ(Flags(curve), (std::vector<int>{1, 0, 0, 0, 0}));
    EXPECT_EQ(PickKvPoint(Ob(curve), top_, mid.data(), 5000, 0), 1);
    EXPECT_EQ(Flags(curve), std::vector<int>(5, 1));
    // A rectangle round net points (1, 0) and (2, 0), its corners given in
    // either order, bounds included: bytes 1 and 2 (i + 3 j).
    const auto a = Pixel(BumpNet(1, 0)), b = Pixel(BumpNet(2, 0));
    const double lo[2] = {std::min(a[0], b[0]), std::min(a[1], b[1])};
    const double hi[2] = {std::max(a[0], b[0]), std::max(a[1], b[1])};
    EXPECT_EQ(SelectKvPointsInRect(Ob(face), top_, hi, lo), 1);
    EXPECT_EQ(Flags(face), (std::vector<int>{0, 1, 1, 0, 0, 0, 0, 0, 0}));
    // A pick on net point (2, 2) of the face: byte 2 + 3 * 2.
    const auto c22 = Pixel(BumpNet(2, 2));
    const double on22[2] = {c22[0] - 1, c22[1] + 1};
    EXPECT_EQ(PickKvPoint(Ob(face), top_, on22, 2, 1), 1);
    EXPECT_EQ(Flags(face), (std::vector<int>{0, 1, 1, 0, 0, 0, 0, 0, 1}));
    const double far_lo[2] = {-50000, -50000}, far_hi[2] = {-49000, -49000};
    EXPECT_EQ(SelectKvPointsInRect(Ob(face), top_, far_lo, far_hi), 0);
    // Nothing shown: nothing picked, selected or previewed.
    SetKvPointsMode(Ob(curve), 0);
    EXPECT_EQ(PickKvPoint(Ob(curve), top_, mid.data(), 5000, 0), 0);
    EXPECT_EQ(SelectKvPointsInRect(Ob(curve), top_, far_lo, mid.data()), 0);
    double d[3] = {1, 0, 0};
    EXPECT_EQ(DrawKvPointsTransformed(Ob(curve), top_, Offset, d, nullptr), 0);
}

// The class's own pick and rectangle tests of an object showing its points
// work on the points: the point under the click, the points inside the
// rectangle; with the points hidden they test the wireframe again.
TEST_F(KvPoints, ClassPickAndRectangleWorkOnShownPoints)
{
    HEADER* curve = AddCurve();
    ASSERT_TRUE(curve);
    OBJCLASS* c = ClassOf(curve);
    SetKvPointsMode(Ob(curve), 1);
    auto xy = Pixel(kCurveCVs[3]);
    const double near3[2] = {xy[0] + 1, xy[1] - 1};
    double d = -1;
    EXPECT_EQ(c->PickDistance(curve, top_, near3, 3, &d), 1);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(Flags(curve), (std::vector<int>{0, 0, 0, 1, 0}));
    const double far[2] = {-50000, -50000};
    EXPECT_EQ(c->PickDistance(curve, top_, far, 3, &d), 0);
    memset(Root(curve)->pointflags, 0, 5);
    const auto a = Pixel(kCurveCVs[0]), b = Pixel(kCurveCVs[1]);
    const double lo[2] = {std::min(a[0], b[0]) - 1, std::min(a[1], b[1]) - 1};
    const double hi[2] = {std::max(a[0], b[0]) + 1, std::max(a[1], b[1]) + 1};
    EXPECT_EQ(c->selectrect(curve, top_, lo, hi), 1);
    EXPECT_EQ(Flags(curve), (std::vector<int>{1, 1, 0, 0, 0}));
    const double far_hi[2] = {-49000, -49000};
    EXPECT_EQ(c->selectrect(curve, top_, far, far_hi), 0);
    SetKvPointsMode(Ob(curve), 0);
    ASSERT_EQ(c->RegenDlist(curve, top_), 1);
    EXPECT_EQ(c->PickDistance(curve, top_, far, 3, &d), 0);
}

// A click on a shown point selects that point through the program's own
// selection, which reads the points the class hands out.
TEST_F(KvPoints, ClickSelectsTheShownPointUnderIt)
{
    HEADER* face = AddFace();
    ASSERT_NE(face, nullptr);
    Select(face);
    Typed({"ShowCV"});
    int wx, wy;
    ASSERT_TRUE(WindowPixel(top_, BumpNet(2, 1).data(), &wx, &wy));
    const double at[2] = {(double)wx, (double)wy};
    ClickSelect(top_, at, 0, 1);
    EXPECT_EQ(Flags(face), (std::vector<int>{0, 0, 0, 0, 0, 1, 0, 0, 0}));
}

// ------------------------------------------------------------- dragging
// The curve's preview moves exactly the selected control point of its
// NURBS record and puts the shown points back; the transform then makes
// the new curve with exactly that point moved.
TEST_F(KvPoints, CurveControlPointPreviewAndTransform)
{
    HEADER* curve = AddCurve();
    ASSERT_NE(curve, nullptr);
    SetKvPointsMode(Ob(curve), 1);
    DISPLAYOBJ* root = Root(curve);
    double d[3] = {1, 2, 0.5};
    // Nothing selected: nothing to draw or move.
    EXPECT_EQ(DrawKvPointsTransformed(Ob(curve), top_, Offset, d, nullptr), 1);
    EXPECT_EQ(TransformKvPoints(Ob(curve), Offset, d), 1);
    EXPECT_EQ(ClassOf(curve)->CanTransform(curve, Offset, d, 1), 0);
    root->pointflags[2] = 1;
    KV_OB* before = Ob(curve);
    EXPECT_EQ(DrawKvPointsTransformed(Ob(curve), top_, Offset, d, nullptr), 1);
    P3 moved = kCurveCVs[2];
    for (int k = 0; k < 3; ++k) moved[k] += d[k];
    for (int i = 0; i < 5; ++i) {
        const P3& want = i == 2 ? moved : kCurveCVs[i];
        ExpectPoint(root->nurb.cv + 3 * i, want.data(), 1e-15, "previewed cv " + std::to_string(i));
        ExpectPoint(root->cvptrs[i], kCurveCVs[i].data(), 0, "restored point " + std::to_string(i));
    }
    EXPECT_EQ(Ob(curve), before);
    EXPECT_EQ(CurveCVs(before).size(), 5u);
    ExpectPoint(CurveCVs(before)[2].data(), kCurveCVs[2].data(), 0, "curve itself");
    // The transform through the class: the new curve hangs on the root.
    ASSERT_EQ(ClassOf(curve)->CanTransform(curve, Offset, d, 1), 1);
    ASSERT_EQ(ClassOf(curve)->Transform(curve, Offset, d, 1, 0), 1);
    EXPECT_NE(Ob(curve), before);
    EXPECT_EQ(Ob(curve)->ksm_hanger, root);
    EXPECT_GT(root->bezlist.num, 0);
    const std::vector<P3> cvs = CurveCVs(Ob(curve));
    ASSERT_EQ(cvs.size(), 5u);
    for (int i = 0; i < 5; ++i)
        ExpectPoint(cvs[i].data(), (i == 2 ? moved : kCurveCVs[i]).data(), 1e-12,
                    "cv " + std::to_string(i));
    // The shown points follow; the selection stays.
    const std::vector<P3> shown = Shown(curve);
    ExpectPoint(shown[2].data(), moved.data(), 1e-12, "shown");
    EXPECT_EQ(Flags(curve), (std::vector<int>{0, 0, 1, 0, 0}));
}

// A rational curve (a circle): the shown points are the Euclidean control
// points and a moved one keeps its weight.
TEST_F(KvPoints, RationalCurvePointMovesWithItsWeightKept)
{
    const double a[3] = {3, 0, 0}, b[3] = {0, 3, 0}, c[3] = {-3, 0, 0};
    int status = 0;
    HEADER* h = Wrap(reinterpret_cast<KV_OB*>(kv_crv_circle_3pt(a, b, c, 3, &status)));
    ASSERT_NE(h, nullptr);
    GK_NURB was = {};
    ASSERT_TRUE(KvCurveToNurb(&was, static_cast<KV_CURVE*>(Ob(h))));
    ASSERT_EQ(was.is_rat, 1);
    SetKvPointsMode(Ob(h), 1);
    const std::vector<P3> shown = Shown(h);
    ASSERT_GE((int)shown.size(), 3);
    for (size_t i = 0; i < shown.size(); ++i) {
        const double* cv = was.cv + 4 * i;
        const double want[3] = {cv[0] / cv[3], cv[1] / cv[3], cv[2] / cv[3]};
        ExpectPoint(shown[i].data(), want, 1e-12, "shown " + std::to_string(i));
    }
    Root(h)->pointflags[1] = 1;
    double d[3] = {0.5, 0.5, 1};
    ASSERT_EQ(ClassOf(h)->Transform(h, Offset, d, 1, 0), 1);
    GK_NURB now = {};
    ASSERT_TRUE(KvCurveToNurb(&now, static_cast<KV_CURVE*>(Ob(h))));
    ASSERT_EQ(now.cv_count, was.cv_count);
    for (int i = 0; i < was.cv_count; ++i) {
        const double *p = was.cv + 4 * i, *q = now.cv + 4 * i;
        EXPECT_NEAR(q[3], p[3], 1e-12) << i;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(q[k] / q[3], p[k] / p[3] + (i == 1 ? d[k] : 0), 1e-12) << i << "," << k;
    }
    FreeNurb(&was);
    FreeNurb(&now);
}

// A surface stored homogeneous along u only (weights by column): the
// shown points are the Euclidean ones, a moved one keeps its weight.
TEST_F(KvPoints, HomogeneousSurfacePointsAreEuclideanAndKeepTheirWeights)
{
    const double k[4] = {0, 0, 1, 1}, w[3] = {1, 0.7, 1};
    double pts[36];
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            double* p = pts + 4 * (3 * j + i);
            p[0] = 2 * i, p[1] = 2 * j, p[2] = i == 1 ? 1.0 : 0.0, p[3] = w[i];
        }
    int status = 0;
    KV_SURFACE* kind1 = kv_bld_srf_data(2, 1, k, 2, 1, k, 0, 0, pts, 3, 1, &status);
    KV_SURFACE* srf = kv_bld_srf_data(2, 1, k, 2, 1, k, 0, 0, pts, 3, 1, &status);
    ASSERT_TRUE(kind1 && srf);
    // Weighted coordinates, homogeneous along u.
    KV_SNODE* row = srf->node0;
    for (int j = 0; j < 3; ++j, row = row->vnext) {
        KV_SNODE* x = row;
        for (int i = 0; i < 3; ++i, x = x->unext)
            for (int c = 0; c < 3; ++c) x->Pw[c] *= x->Pw[3];
    }
    srf->ratu = -1, srf->ratv = 0;
    double a[3], b[3];
    ASSERT_EQ(kv_eval2_0(0.3, 0.6, kind1, a), 0);
    ASSERT_EQ(kv_eval2_0(0.3, 0.6, srf, b), 0);
    ExpectPoint(b, a, 1e-12, "the same surface stored homogeneous");
    KV_OB* gone = kind1;
    kv_delete(&gone);
    HEADER* h = Wrap(kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, kv_srf_natural_bnd(srf, 1)));
    ASSERT_NE(h, nullptr);
    srf = static_cast<KV_FACE*>(Ob(h))->srf;
    SetKvPointsMode(Ob(h), 1);
    const std::vector<P3> shown = Shown(h);
    ASSERT_EQ(shown.size(), 9u);
    for (int i = 0; i < 9; ++i)
        ExpectPoint(shown[i].data(), pts + 4 * i, 1e-15, "shown " + std::to_string(i));
    Root(h)->pointflags[4] = 1;  // (1, 1), weight 0.7
    double d[3] = {0.5, -1, 2};
    ASSERT_EQ(ClassOf(h)->Transform(h, Offset, d, 1, 0), 1);
    KV_SNODE* x = srf->node0->vnext->unext;
    EXPECT_EQ(x->Pw[3], 0.7);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(x->Pw[c] / x->Pw[3], pts[16 + c] + d[c], 1e-12) << c;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(Shown(h)[4][c], pts[16 + c] + d[c], 1e-12) << c;
}

// Dragging a Greville edit point: the new curve passes through the moved
// point at its abscissa and through the others where they were.
TEST_F(KvPoints, CurveEditPointTransformInterpolatesTheMovedPoint)
{
    HEADER* curve = AddCurve();
    ASSERT_NE(curve, nullptr);
    SetKvPointsMode(Ob(curve), 2);
    std::vector<P3> was = Shown(curve);
    ASSERT_EQ(was.size(), 5u);
    Root(curve)->pointflags[1] = 1;
    double d[3] = {0, -1.5, 0.25};
    EXPECT_EQ(DrawKvPointsTransformed(Ob(curve), top_, Offset, d, nullptr), 1);
    const std::vector<P3> after_preview = Shown(curve);
    for (int i = 0; i < 5; ++i)
        ExpectPoint(after_preview[i].data(), was[i].data(), 0, "preview left " + std::to_string(i));
    ASSERT_EQ(ClassOf(curve)->Transform(curve, Offset, d, 1, 0), 1);
    for (int i = 0; i < 5; ++i) {
        P3 want = was[i];
        if (i == 1)
            for (int k = 0; k < 3; ++k) want[k] += d[k];
        double got[3];
        ASSERT_EQ(kv_eval1_0(kGreville[i], Ob(curve), got), 0);
        ExpectPoint(got, want.data(), 1e-9, "curve at abscissa " + std::to_string(i));
    }
}

// The face's preview draws a mapped copy with its edges rebuilt (the edge
// leaving the moved corner bends) and leaves the face alone; the transform
// moves exactly the selected net point and its edges follow the surface.
TEST_F(KvPoints, FaceDragPreviewOnACopyThenTransform)
{
    HEADER* face = AddFace();
    ASSERT_NE(face, nullptr);
    SetKvPointsMode(Ob(face), 1);
    RegenAllViewports();
    UpdateViewports();
    Settle();
    Root(face)->pointflags[0] = 1;  // the corner (0, 0)
    double d[3] = {0, -4, 0};
    auto* kface = static_cast<KV_FACE*>(Ob(face));
    const cmdtest::Points net_before = cmdtest::ControlPoints(kface->srf);
    // The rebuilt bottom edge runs through (2, -1) halfway: with the old
    // edge nothing would be drawn there.
    int wx, wy;
    const double bent_mid[3] = {2, -1, 0};
    ASSERT_TRUE(WindowPixel(top_, bent_mid, &wx, &wy));
    auto near_changed = [&](const std::vector<COLORREF>& a, const std::vector<COLORREF>& b) {
        for (int y = wy - 1; y <= wy + 1; ++y)
            for (int x = wx - 1; x <= wx + 1; ++x)
                if (a[y * top_->Width + x] != b[y * top_->Width + x]) return true;
        return false;
    };
    const std::vector<COLORREF> shown = cmdtest::WindowPixels(top_);
    EXPECT_EQ(DrawKvPointsTransformed(Ob(face), top_, Offset, d, nullptr), 1);
    EXPECT_TRUE(near_changed(shown, cmdtest::WindowPixels(top_)));
    EXPECT_EQ(cmdtest::ControlPoints(kface->srf), net_before);
    // An interrupted preview answers 0.
    EXPECT_EQ(DrawKvPointsTransformed(Ob(face), top_, Offset, d, [] { return 1; }), 0);
    double e[3];
    KV_TEDGE* te = kface->ob->te0;
    // The face is untouched: every edge still lies in y >= 0.
    do {
        for (int s = 0; s <= 8; ++s) {
            ASSERT_EQ(kv_eval1_0(KvDomainStart(te->edge) +
                                     (KvDomainEnd(te->edge) - KvDomainStart(te->edge)) * s / 8,
                                 te->edge, e),
                      0);
            EXPECT_GE(e[1], -1e-12);
        }
        te = te->next;
    } while (te != kface->ob->te0);
    ASSERT_EQ(ClassOf(face)->Transform(face, Offset, d, 1, 0), 1);
    const cmdtest::Points net = cmdtest::ControlPoints(kface->srf);
    ASSERT_EQ(net.size(), 9u);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            P3 want = BumpNet(i, j);
            if (i == 0 && j == 0) want[1] -= 4;
            ExpectPoint(net[i + 3 * j].data(), want.data(), 1e-15,
                        "net " + std::to_string(i + 3 * j));
        }
    // Every edge lies on the moved surface along its parameter curve.
    te = kface->ob->te0;
    do {
        const double t0 = KvDomainStart(te->pedge), t1 = KvDomainEnd(te->pedge);
        for (int s = 0; s <= 8; ++s) {
            double uv[2], S[3], t = 0, Q[3];
            ASSERT_EQ(kv_eval1_0(t0 + (t1 - t0) * s / 8, te->pedge, uv), 0);
            ASSERT_EQ(kv_eval2_0(uv[0], uv[1], kface->srf, S), 0);
            ASSERT_EQ(kv_crv_closest_param(te->edge, S, 0, &t), 0);
            ASSERT_EQ(kv_eval1_0(t, te->edge, Q), 0);
            EXPECT_LE(std::hypot(S[0] - Q[0], S[1] - Q[1], S[2] - Q[2]), 0.01);
        }
        te = te->next;
    } while (te != kface->ob->te0);
}

// Move with a selected point: the moved copy shows the same points with the
// same one selected, the point moved exactly by the offset; Undo brings the
// object back.
TEST_F(KvPoints, MoveCommandMovesTheSelectedPointOfACopy)
{
    HEADER* curve = AddCurve();
    ASSERT_NE(curve, nullptr);
    Select(curve);
    Typed({"ShowCV"});
    Root(curve)->pointflags[3] = 1;
    Typed({"Move", "0,0,0", "1,-1,0"});
    ASSERT_EQ(cmdtest::CountHeaders(), 1);
    HEADER* moved = FirstHeader;
    ASSERT_NE(moved, curve);
    EXPECT_EQ(GetKvPointsMode(Ob(moved)), 1);
    EXPECT_EQ(Flags(moved), (std::vector<int>{0, 0, 0, 1, 0}));
    const std::vector<P3> cvs = CurveCVs(Ob(moved));
    ASSERT_EQ(cvs.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        P3 want = kCurveCVs[i];
        if (i == 3) want[0] += 1, want[1] -= 1;
        ExpectPoint(cvs[i].data(), want.data(), 1e-12, "cv " + std::to_string(i));
    }
    Typed({"Undo"});
    ASSERT_EQ(FirstHeader, curve);
    ExpectPoint(CurveCVs(Ob(curve))[3].data(), kCurveCVs[3].data(), 0, "undone");
}

// ------------------------------------------------------------- allocation
class AllocSweepKvPoints : public KvPoints {};

// Fails the n-th allocation of one heap (0 GK, 1 kernel) around fn: whether
// that allocation was reached.
template <class F> bool FailingAt(int heap, long n, F fn)
{
    heap == 0 ? gk_alloc_fail_at(n) : kv_alloc_fail_at(n);
    fn();
    const long made = heap == 0 ? gk_alloc_count() : kv_alloc_count();
    heap == 0 ? gk_alloc_fail_at(0) : kv_alloc_fail_at(0);
    return made >= n;
}

// Showing points: every failure shows nothing (and leaks nothing), a curve
// that could not become a NURBS record with the box "Error" for control
// points only; every run that got round shows the whole net.
TEST_F(AllocSweepKvPoints, ShowingPoints)
{
    HEADER* curve = AddCurve();
    HEADER* face = AddFace();
    ASSERT_TRUE(curve && face);
    headless::SetStrict(false);  // the boxes are counted below
    int error_boxes = 0;
    struct Row {
        HEADER* h;
        int mode;
        int count;
    } rows[] = {{curve, 1, 5}, {curve, 2, 5}, {face, 1, 9}};
    for (const Row& row : rows)
        for (int heap = 0; heap < 2; ++heap) {
            int failures = 0;
            for (long n = 1; n < 1000; ++n) {
                const size_t boxes = headless::MessageBoxLog().size();
                const bool failed =
                    FailingAt(heap, n, [&] { SetKvPointsMode(Ob(row.h), row.mode); });
                DISPLAYOBJ* r = Root(row.h);
                if (headless::MessageBoxLog().size() > boxes) {
                    EXPECT_EQ(headless::MessageBoxLog().back().text, "Error");
                    EXPECT_TRUE(row.h == curve && row.mode == 1 && r->pointmode == 0);
                    ++error_boxes;
                }
                if (r->pointmode == 0) {
                    ++failures;
                    EXPECT_TRUE(failed);
                    EXPECT_EQ(r->pointflags, nullptr);
                    EXPECT_EQ(r->editinfo, nullptr);
                    EXPECT_EQ(r->nurb.cv, nullptr);
                    EXPECT_EQ(r->npoints, 0);
                } else {
                    EXPECT_EQ(r->pointmode, row.mode);
                    EXPECT_EQ(r->npoints, row.count);
                }
                SetKvPointsMode(Ob(row.h), 0);
                if (!failed || HasFailure()) break;
            }
            if (heap == 0) {
                EXPECT_GT(failures, 0) << "mode " << row.mode;
            }
        }
    EXPECT_GT(error_boxes, 0);
    headless::SetStrict(true);
}

// Copying an object that shows points and moving its points: a failure
// gives no copy, or refuses the move with the object and its points as
// they were.
TEST_F(AllocSweepKvPoints, CopyingAndMovingPoints)
{
    HEADER* curve = AddCurve();
    HEADER* face = AddFace();
    ASSERT_TRUE(curve && face);
    double d[3] = {0.5, 1, -1};
    headless::SetStrict(false);  // a copy whose curve fails to convert says "Error"
    for (HEADER* h : {curve, face}) {
        SetKvPointsMode(Ob(h), 1);
        Root(h)->pointflags[1] = 1;
        const cmdtest::Points clean = cmdtest::ControlPoints(Ob(h));
        HEADER* ref = CopyObject(h);
        ASSERT_NE(ref, nullptr);
        ASSERT_EQ(ClassOf(ref)->Transform(ref, Offset, d, 1, 0), 1);
        const cmdtest::Points moved_clean = cmdtest::ControlPoints(Ob(ref));
        FreeObject(ref);
        for (int heap = 0; heap < 2; ++heap) {
            int no_copy = 0, refused = 0;
            for (long n = 1; n < 5000; ++n) {
                HEADER* copy = nullptr;
                const bool failed = FailingAt(heap, n, [&] { copy = CopyObject(h); });
                no_copy += copy == nullptr;
                if (copy) {
                    EXPECT_EQ(Flags(copy), Flags(h)) << n;
                    EXPECT_EQ(Shown(copy), Shown(h)) << n;
                    FreeObject(copy);
                }
                if (!failed || HasFailure()) break;
            }
            for (long n = 1; n < 5000; ++n) {
                HEADER* copy = CopyObject(h);
                ASSERT_NE(copy, nullptr);
                int moved = 0;
                const bool failed = FailingAt(
                    heap, n, [&] { moved = ClassOf(copy)->Transform(copy, Offset, d, 1, 0); });
                refused += !moved;
                if (moved) {
                    EXPECT_EQ(cmdtest::ControlPoints(Ob(copy)), moved_clean) << n;
                } else {
                    EXPECT_EQ(Shown(copy), Shown(h)) << "heap " << heap << " n=" << n;
                    EXPECT_EQ(cmdtest::ControlPoints(Ob(copy)), clean) << n;
                }
                EXPECT_EQ(Flags(copy), Flags(h)) << n;
                FreeObject(copy);
                if (!failed || HasFailure()) break;
            }
            EXPECT_GT(no_copy, 0) << "heap " << heap;
            if (heap == 1) {
                EXPECT_GT(refused, 0);
            }
        }
        EXPECT_EQ(cmdtest::ControlPoints(Ob(h)), clean);
    }
    headless::SetStrict(true);
}

// The face preview copies the face: a failed copy draws nothing and leaves
// the face alone.
TEST_F(AllocSweepKvPoints, FacePreview)
{
    HEADER* face = AddFace();
    ASSERT_NE(face, nullptr);
    SetKvPointsMode(Ob(face), 1);
    Root(face)->pointflags[4] = 1;
    const cmdtest::Points clean = cmdtest::ControlPoints(Ob(face));
    double d[3] = {0, 0, 1};
    for (long n = 1; n < 5000; ++n) {
        int rc = -1;
        const bool failed = FailingAt(
            1, n, [&] { rc = DrawKvPointsTransformed(Ob(face), top_, Offset, d, nullptr); });
        EXPECT_EQ(rc, 1) << n;
        EXPECT_EQ(cmdtest::ControlPoints(Ob(face)), clean) << n;
        if (!failed || HasFailure()) break;
    }
}

}  // namespace

}  // namespace kvpoints_test
