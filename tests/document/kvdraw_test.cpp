// Kernel objects on screen and under transforms: display lists in every
// viewport against exact projections, normal and highlighted drawing,
// hidden layers, screen boxes over the whole tree, picks and window
// selection against a brute-force segment test, curve-point picks, point
// maps against the kernel's own matrix transform, mirrors, refused shells,
// the cached render mesh moved or dropped, edges rebuilt after general
// maps, boxes and planes.
#include "app/app_harness.h"
#include "core/command.h"
#include "core/frames.h"
#include "core/rects.h"
#include "core/settings.h"
#include "core/undo.h"
#include "core/vecmath.h"
#include "document/kvdraw.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/layer.h"
#include "document/mesh.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/face/kv_face_edges.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "platform/test.h"
#include "view/dlist.h"
#include "view/projection.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kvdraw_test {

namespace {

using apptest::AppTest;

KVOBJHEADER* Kv(HEADER* h)
{
    return reinterpret_cast<KVOBJHEADER*>(h);
}

KV_SURFACE* Plane(double u0, double u1, double v0, double v1)
{
    const double ku[2] = {u0, u1}, kv[2] = {v0, v1};
    const double pts[12] = {u0, v0, 0, u1, v0, 0, u0, v1, 0, u1, v1, 0};
    int status = 0;
    return kv_bld_srf_data(1, 1, ku, 1, 1, kv, 0, 0, pts, 3, 0, &status);
}

KV_FACE* NaturalFace(KV_SURFACE* srf, KV_FACE* after = nullptr, int with_edges = 1)
{
    return kv_bld_face(nullptr, after, nullptr, srf, 0, 0, kv_srf_natural_bnd(srf, with_edges));
}

KV_CURVE* Circle(double r)
{
    const double a[3] = {r, 0, 0}, b[3] = {0, r, 0}, c[3] = {-r, 0, 0};
    int status = 0;
    return kv_crv_circle_3pt(a, b, c, 3, &status);
}

double SegmentDistance2(const double* p, const DLINE& l)
{
    const double dx = l.x2 - l.x1, dy = l.y2 - l.y1, len2 = dx * dx + dy * dy;
    double s = len2 > 0 ? ((p[0] - l.x1) * dx + (p[1] - l.y1) * dy) / len2 : 0;
    s = s < 0 ? 0 : s > 1 ? 1 : s;
    const double ex = l.x1 + s * dx - p[0], ey = l.y1 + s * dy - p[1];
    return ex * ex + ey * ey;
}

void AllLines(DISPLAYOBJ* node, VIEWPORT* vp, std::vector<DLINE>& out)
{
    for (; node; node = node->next) {
        if (DLIST* dl = FindDlist(node->dlists, vp))
            out.insert(out.end(), dl->lines, dl->lines + dl->numlines);
        AllLines(node->child, vp, out);
    }
}

// Moves by (1, 2, 3) after scaling x by 2.
void Stretch(const double* p, double* out, void*)
{
    out[0] = 2 * p[0] + 1;
    out[1] = p[1] + 2;
    out[2] = p[2] + 3;
}

// Mirror in the plane x = 0.
void MirrorX(const double* p, double* out, void*)
{
    out[0] = -p[0];
    out[1] = p[1];
    out[2] = p[2];
}

// A non-affine map: bends x along y and lifts z by a quadric.
void Bend(const double* p, double* out, void*)
{
    out[0] = p[0] + 0.15 * p[1] * p[1];
    out[1] = p[1];
    out[2] = p[2] + 0.2 * p[0] * p[0] - 0.1 * p[0] * p[1];
}

// A bicubic patch of two by two spans over [0, 2] x [0, 2] with wavy
// heights.
KV_SURFACE* Bicubic()
{
    const double k[7] = {0, 0, 0, 1, 2, 2, 2};
    double pts[75];
    for (int j = 0, c = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) {
            pts[c++] = i + 0.2 * std::sin(j);
            pts[c++] = j + 0.1 * i * i;
            pts[c++] = std::sin(0.8 * i) * std::cos(0.5 * j);
        }
    int status = 0;
    return kv_bld_srf_data(3, 2, k, 3, 2, k, 0, 0, pts, 3, 0, &status);
}

// A free face on srf bounded by the polygon through the (u, v) points, each
// side a straight edge over [0, 1] with a placeholder 3-D line in z = 0.
KV_FACE* PolygonFace(KV_SURFACE* srf, const std::vector<double>& uv)
{
    const size_t n = uv.size() / 2;
    KV_TEDGE* first = nullptr;
    for (size_t i = 0; i < n; ++i) {
        const double* a = &uv[2 * i];
        const double* b = &uv[2 * ((i + 1) % n)];
        const double A[3] = {a[0], a[1], 0}, B[3] = {b[0], b[1], 0};
        KV_TEDGE* te = kv_bld_tedge(first, nullptr, nullptr, (KV_OB*)kv_crv_line_t(0, 1, A, B, 3),
                                    0, 0, -1, 1, kv_crv_line_t(0, 1, a, b, 2), 0, nullptr);
        if (!first) first = te;
    }
    KV_FACE* face = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, nullptr);
    face->ob = kv_bld_boundary(nullptr, nullptr, face, 0, first);
    kv_update_box(face->ob);
    return face;
}

class KvDraw : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
        ConstParamDensity = 1;
    }
    // Wraps and adds the object (drawn and listed in every viewport).
    HEADER* Add(KV_OB* ob)
    {
        if (!AddKvObject(ob)) return nullptr;
        EndUndoRecord();  // the step's record, as the command bracket would
        RunUntilIdle();
        return FirstHeader;
    }
    static void Clear(VIEWPORT* vp)
    {
        for (int y = 0; y < vp->Height; ++y) memset(vp->rows[y], 0, (size_t)vp->Width);
    }
    static std::vector<std::pair<int, int>> Lit(VIEWPORT* vp, int value)
    {
        std::vector<std::pair<int, int>> v;
        for (int y = 0; y < vp->Height; ++y)
            for (int x = 0; x < vp->Width; ++x)
                if (vp->rows[y][x] == value) v.push_back({x, y});
        return v;
    }
};

// ------------------------------------------------------------- drawing
TEST_F(KvDraw, ACircleDrawsWithinAPixelOfItsProjectionInEveryViewport)
{
    HEADER* h = Add(Circle(5));
    ASSERT_NE(h, nullptr);
    const int colour = ObjectColorIndex(h);
    ASSERT_NE(colour, 0);
    for (const char* name : {"Top", "Front", "Perspective"}) {
        VIEWPORT* vp = View(name);
        ASSERT_NE(vp, nullptr) << name;
        ASSERT_EQ(ClassOf(h)->RegenDlist(h, vp), 1);
        Clear(vp);
        ASSERT_EQ(ClassOf(h)->DrawNormal(h, vp, nullptr), 1);
        // The exact circle's pixels, densely sampled.
        std::vector<std::pair<double, double>> exact;
        for (int i = 0; i < 3600; ++i) {
            const double a = 2 * M_PI * i / 3600, p[3] = {5 * cos(a), 5 * sin(a), 0};
            double xy[2];
            if (ProjectPointToScreen(p, xy, vp)) exact.push_back({xy[0], xy[1]});
        }
        auto lit = Lit(vp, colour);
        if (strcmp(name, "Front") == 0) {
            // Edge on: a line of the circle's width.
            ASSERT_FALSE(lit.empty()) << name;
        } else {
            ASSERT_GT(lit.size(), 40u) << name;
        }
        for (auto [x, y] : lit) {
            double best = 1e9;
            for (auto [ex, ey] : exact) best = std::min(best, std::hypot(x - ex, y - ey));
            EXPECT_LE(best, 1.5) << name << " pixel " << x << "," << y;
        }
        // Every sample of the exact circle has a drawn pixel next to it.
        for (size_t i = 0; i < exact.size(); i += 60) {
            double best = 1e9;
            for (auto [x, y] : lit)
                best = std::min(best, std::hypot(x - exact[i].first, y - exact[i].second));
            EXPECT_LE(best, 1.5) << name;
        }
    }
}

TEST_F(KvDraw, HighlightedNodesDrawOnlyInTheHighlightPass)
{
    HEADER* h = Add(NaturalFace(Plane(0, 10, 0, 10)));
    ASSERT_NE(h, nullptr);
    VIEWPORT* top = View("Top");
    ASSERT_EQ(ClassOf(h)->RegenDlist(h, top), 1);
    DISPLAYOBJ* root = Kv(h)->kvobject;
    DISPLAYOBJ* edge = root->child->child;  // first edge of the outer boundary
    ASSERT_NE(edge, nullptr);
    SetNodeHighlight(edge, 1);
    const int colour = ObjectColorIndex(h);
    ASSERT_NE(colour, SelectIndex);
    Clear(top);
    ASSERT_EQ(ClassOf(h)->DrawHighlighted(h, top, nullptr), 1);
    auto high = Lit(top, SelectIndex);
    EXPECT_TRUE(Lit(top, colour).empty());
    ASSERT_FALSE(high.empty());
    // Only the edge along v = 0, from (0, 0) to (10, 0).
    double a[2], b[2];
    const double pa[3] = {0, 0, 0}, pb[3] = {10, 0, 0};
    ProjectPointToScreen(pa, a, top);
    ProjectPointToScreen(pb, b, top);
    for (auto [x, y] : high) EXPECT_NEAR(y, a[1], 1.0);
    Clear(top);
    ASSERT_EQ(ClassOf(h)->DrawNormal(h, top, nullptr), 1);
    EXPECT_TRUE(Lit(top, SelectIndex).empty());
    auto normal = Lit(top, colour);
    ASSERT_FALSE(normal.empty());
    int on_edge = 0;
    for (auto [x, y] : normal)
        if (std::fabs(y - a[1]) < 0.5 && x > a[0] + 2 && x < b[0] - 2) ++on_edge;
    // At most the end pixels of the iso-curves that meet the edge.
    EXPECT_LT(on_edge, 4) << "the highlighted edge is left to the highlight pass";
}

TEST_F(KvDraw, AHiddenLayersObjectDrawsNothingButAnswersOne)
{
    HEADER* h = Add(Circle(5));
    ASSERT_NE(h, nullptr);
    VIEWPORT* top = View("Top");
    int layer = NewLayer("hidden");
    ASSERT_GE(layer, 0);
    h->layer = layer;
    GetLayer(layer)->on = 0;
    ASSERT_EQ(ClassOf(h)->RegenDlist(h, top), 1);
    Clear(top);
    EXPECT_EQ(ClassOf(h)->DrawNormal(h, top, nullptr), 1);
    SetObjectHighlight(h, 1);
    EXPECT_EQ(ClassOf(h)->DrawHighlighted(h, top, nullptr), 1);
    EXPECT_TRUE(Lit(top, ObjectColorIndex(h)).empty());
    EXPECT_TRUE(Lit(top, SelectIndex).empty());
    EXPECT_EQ(Kv(h)->kvobject->dlists->numlines, 0);  // nothing listed either
    GetLayer(layer)->on = 1;
}

// Fires from its fire-th poll on and stays set, as a held Escape does.
int g_polls, g_fire;
int FireAtPoll()
{
    return ++g_polls >= g_fire && g_fire > 0;
}

TEST_F(KvDraw, AnInterruptedTreeDrawsNothingAfterTheInterruption)
{
    HEADER* h = Add(Circle(5));
    ASSERT_NE(h, nullptr);
    VIEWPORT* top = View("Top");
    ASSERT_GE(top->Width, 60);
    ASSERT_GE(top->Height, 70);
    // root -> c1, c2, c3 and c1 -> g; each draws 500 one-pixel lines (one
    // poll) in a band of its own.  Later siblings come first, children
    // before their node: c3, c2, g, c1, root.
    enum { kRoot, kC1, kC2, kC3, kG, kNodes };
    const int order[kNodes] = {kC3, kC2, kG, kC1, kRoot};
    DISPLAYOBJ nodes[kNodes] = {};
    for (DISPLAYOBJ& n : nodes) n.header = h;
    nodes[kRoot].child = &nodes[kC1];
    nodes[kC1].next = &nodes[kC2];
    nodes[kC2].next = &nodes[kC3];
    nodes[kC2].prev = &nodes[kC1];
    nodes[kC3].prev = &nodes[kC2];
    nodes[kC1].child = &nodes[kG];
    nodes[kC1].parent = nodes[kC2].parent = nodes[kC3].parent = &nodes[kRoot];
    nodes[kG].parent = &nodes[kC1];
    for (int k = 0; k < kNodes; ++k) {
        DLIST* dl = NewDlist(&nodes[k].dlists, top, 500, 0);
        ASSERT_NE(dl, nullptr);
        for (int i = 0; i < 500; ++i) {
            const int16_t x = (int16_t)(5 + i % 50), y = (int16_t)(5 + 12 * k + i / 50);
            const DLINE l = {x, y, x, y};
            ASSERT_EQ(AddDline(dl, &l), 1);
        }
    }
    const int colour = ObjectColorIndex(h);
    auto band_lit = [&](int k) {
        int lit = 0;
        for (int y = 5 + 12 * k; y < 15 + 12 * k; ++y)
            for (int x = 5; x < 55; ++x) lit += top->rows[y][x] == colour;
        return lit;
    };
    // fire 0: never interrupted; else the fire-th node drawn is the last.
    for (int fire = 0; fire <= kNodes; ++fire) {
        SCOPED_TRACE(fire);
        g_polls = 0;
        g_fire = fire;
        Clear(top);
        EXPECT_EQ(DrawDisplayTree(&nodes[kRoot], top, FireAtPoll, 0), fire == 0 ? 1 : 0);
        for (int j = 0; j < kNodes; ++j)
            EXPECT_EQ(band_lit(order[j]), fire == 0 || j < fire ? 500 : 0) << "node " << j;
    }
    for (DISPLAYOBJ& n : nodes) FreeDlists(&n.dlists);
}

TEST_F(KvDraw, TheRootsScreenBoxCoversTheWholeTree)
{
    HEADER* h = Add(NaturalFace(Plane(-3, 7, 2, 9)));
    ASSERT_NE(h, nullptr);
    for (const char* name : {"Top", "Perspective"}) {
        VIEWPORT* vp = View(name);
        ASSERT_EQ(ClassOf(h)->RegenDlist(h, vp), 1);
        std::vector<DLINE> lines;
        AllLines(Kv(h)->kvobject, vp, lines);
        ASSERT_FALSE(lines.empty());
        SRECT want;
        DlineBounds(lines.data(), (int)lines.size(), &want);
        double r[4];
        ASSERT_EQ(ClassOf(h)->GetScreenRect(h, vp, r), 1);
        EXPECT_EQ(r[0], want.xmin);
        EXPECT_EQ(r[1], want.ymin);
        EXPECT_EQ(r[2], want.xmax);
        EXPECT_EQ(r[3], want.ymax);
        // Cleared: no lines, an empty box.
        ClassOf(h)->ClearDlist(h, vp);
        EXPECT_EQ(Kv(h)->kvobject->child->child->dlists->numlines, 0);
    }
    // A viewport the object has no list in.
    VIEWPORT* top = View("Top");
    FreeKvRenderMesh(h);
    ClassOf(h)->FreeDlist(h, top);
    double r[4] = {1, 1, 1, 1};
    EXPECT_EQ(ClassOf(h)->GetScreenRect(h, top, r), 0);
    EXPECT_EQ(r[2], 0);
}

// ------------------------------------------------------------- redraws
// What a regeneration leaves: the back buffer and every node's lines.
struct Picture {
    std::vector<uint8_t> bits;
    std::vector<DLINE> lines;
    bool operator==(const Picture& o) const
    {
        return bits == o.bits && lines.size() == o.lines.size() &&
               memcmp(lines.data(), o.lines.data(), lines.size() * sizeof(DLINE)) == 0;
    }
};

Picture Snapshot(VIEWPORT* vp)
{
    Picture p{std::vector<uint8_t>(vp->bits, vp->bits + vp->imagesize), {}};
    for (HEADER* h = FirstHeader; h; h = h->next) AllLines(Kv(h)->kvobject, vp, p.lines);
    return p;
}

void ForgetNodes(DISPLAYOBJ* node)
{
    for (; node; node = node->next) {
        ForgetKeptDlines(node->dlists);
        ForgetNodes(node->child);
    }
}

// A regeneration that flattens every span again.
Picture Fresh(VIEWPORT* vp)
{
    for (HEADER* h = FirstHeader; h; h = h->next) ForgetNodes(Kv(h)->kvobject);
    EXPECT_EQ(RegenViewport(vp), 1);
    return Snapshot(vp);
}

// A regeneration in an unchanged view takes the lines kept from the last
// one; a change of the view, of an object's shape or of its layer's
// visibility, or an interruption, makes them anew.
TEST_F(KvDraw, ARedrawFromKeptLinesEqualsAFreshOne)
{
    HEADER* circle = Add(Circle(5));
    const double a[3] = {-6, -3, 0}, b[3] = {7, 4, 1};
    ASSERT_NE(Add(kv_crv_line(a, b, 3)), nullptr);
    ASSERT_NE(Add(NaturalFace(Bicubic())), nullptr);
    ASSERT_NE(circle, nullptr);
    const int layer = NewLayer("shy");
    ASSERT_GE(layer, 0);
    for (const char* name : {"Top", "Perspective"}) {
        SCOPED_TRACE(name);
        VIEWPORT* vp = View(name);
        ASSERT_NE(vp, nullptr);
        const Picture fresh = Fresh(vp);
        ASSERT_EQ(RegenViewport(vp), 1);
        EXPECT_TRUE(Snapshot(vp) == fresh) << "kept lines";

        vp->target[0] += 0.37;
        ASSERT_EQ(RegenViewport(vp), 1);
        Picture moved = Snapshot(vp);
        EXPECT_TRUE(moved.bits != fresh.bits);
        EXPECT_TRUE(moved == Fresh(vp)) << "after a pan";
        vp->target[0] -= 0.37;
        ASSERT_EQ(RegenViewport(vp), 1);
        EXPECT_TRUE(Snapshot(vp) == fresh) << "back to the first view";

        // Objects the interrupted pass did not reach have empty lists.
        headless::KeyDown(VK_ESCAPE);
        EXPECT_EQ(RegenViewport(vp), 0);
        EXPECT_TRUE(Snapshot(vp).lines.empty());
        MSG m;
        while (PeekMessage(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {}
        ASSERT_EQ(RegenViewport(vp), 1);
        EXPECT_TRUE(Snapshot(vp) == fresh) << "after an interruption";

        circle->layer = layer;
        GetLayer(layer)->on = 0;
        ASSERT_EQ(RegenViewport(vp), 1);
        std::vector<DLINE> hidden;
        AllLines(Kv(circle)->kvobject, vp, hidden);
        EXPECT_TRUE(hidden.empty());
        EXPECT_TRUE(Snapshot(vp) == Fresh(vp)) << "hidden";
        GetLayer(layer)->on = 1;
        ASSERT_EQ(RegenViewport(vp), 1);
        EXPECT_TRUE(Snapshot(vp) == fresh) << "shown again";
        circle->layer = 0;

        // An edited object draws its new shape.
        ASSERT_EQ(ClassOf(circle)->Transform(circle, Stretch, nullptr, 1, 0), 1);
        ASSERT_EQ(RegenViewport(vp), 1);
        Picture edited = Snapshot(vp);
        EXPECT_TRUE(edited.bits != fresh.bits);
        EXPECT_TRUE(edited == Fresh(vp)) << "after an edit";
    }
}

// Clearing the highlights repaints the objects that had them in the order
// of the object list (where two cross, the older one's colour stays on
// top, as a regeneration leaves it), and reaches an object that was in the
// undo pool while highlighted once it is back.
TEST_F(KvDraw, ClearingHighlightsRepaintsTheLitObjectsInListOrder)
{
    const double a0[3] = {-5, 0.2, 0}, a1[3] = {5, 0.2, 0};
    const double b0[3] = {0.3, -5, 0}, b1[3] = {0.3, 5, 0};
    const double c0[3] = {-5, -3, 0}, c1[3] = {5, 3, 0};
    HEADER* a = Add(kv_crv_line(a0, a1, 3));
    HEADER* b = Add(kv_crv_line(b0, b1, 3));
    HEADER* c = Add(kv_crv_line(c0, c1, 3));
    ASSERT_TRUE(a && b && c);
    const int red = NewLayer("red");
    ASSERT_GE(red, 0);
    GetLayer(red)->red = 255;
    a->layer = red;
    VIEWPORT* top = View("Top");
    ASSERT_EQ(RegenViewport(top), 1);
    const Picture plain = Snapshot(top);
    for (HEADER* h : {a, b, c}) SetNodeHighlight(Kv(h)->kvobject, 1);
    ASSERT_EQ(RegenViewport(top), 1);
    EXPECT_TRUE(Snapshot(top).bits != plain.bits);
    EXPECT_EQ(UnhighlightAllObjects(), 1);
    EXPECT_TRUE(Snapshot(top).bits == plain.bits);
    EXPECT_EQ(UnhighlightAllObjects(), 0);

    // Lit, then taken to the undo pool: left alone there, cleared once back.
    SetNodeHighlight(Kv(c)->kvobject, 1);
    DeleteHeader(c);
    EndUndoRecord();
    EXPECT_EQ(UnhighlightAllObjects(), 0);
    EXPECT_EQ(Kv(c)->kvobject->highlight, 1);
    ASSERT_EQ(Undo(), 1);
    ASSERT_EQ(FirstHeader, c);
    EXPECT_EQ(UnhighlightAllObjects(), 1);
    EXPECT_EQ(Kv(c)->kvobject->highlight, 0);
}

// ------------------------------------------------------------- picking
TEST_F(KvDraw, PickDistanceAndWindowSelectionAgreeWithBruteForce)
{
    HEADER* h = Add(NaturalFace(Plane(0, 10, 0, 6)));
    ASSERT_NE(h, nullptr);
    VIEWPORT* top = View("Top");
    ASSERT_EQ(ClassOf(h)->RegenDlist(h, top), 1);
    std::vector<DLINE> lines;
    AllLines(Kv(h)->kvobject, top, lines);
    ASSERT_FALSE(lines.empty());
    double c[2];
    const double mid[3] = {5, 3, 0};
    ProjectPointToScreen(mid, c, top);
    const double radius = 4;
    int hits = 0;
    for (int dy = -60; dy <= 60; dy += 3)
        for (int dx = -90; dx <= 90; dx += 7) {
            const double p[2] = {c[0] + dx + 0.25, c[1] + dy + 0.5};
            double best = -1;
            for (const DLINE& l : lines) {
                double d2 = SegmentDistance2(p, l);
                if (best < 0 || d2 < best) best = d2;
            }
            double d = -1;
            const int r = ClassOf(h)->PickDistance(h, top, p, radius, &d);
            ASSERT_EQ(r, best <= radius * radius ? 1 : 0) << dx << "," << dy;
            if (r) {
                ++hits;
                EXPECT_NEAR(d, best, 1e-9);
            }
            // A small window about the point meets a line exactly when some
            // line passes through it.
            const double mn[2] = {p[0] - 2, p[1] - 2}, mx[2] = {p[0] + 2, p[1] + 2};
            bool crosses = false;
            for (const DLINE& l : lines)
                for (int k = 0; k <= 400 && !crosses; ++k) {
                    const double x = l.x1 + (l.x2 - l.x1) * k / 400.0,
                                 y = l.y1 + (l.y2 - l.y1) * k / 400.0;
                    crosses = x >= mn[0] && x <= mx[0] && y >= mn[1] && y <= mx[1];
                }
            EXPECT_EQ(ClassOf(h)->selectrect(h, top, mn, mx), crosses ? 1 : 0) << dx << "," << dy;
        }
    EXPECT_GT(hits, 10);
}

TEST_F(KvDraw, ACurvePointPickGivesTheParameterUnderTheClick)
{
    const double a[3] = {0, 0, 0}, b[3] = {20, 0, 0};
    HEADER* h = Add(kv_crv_line(a, b, 3));
    ASSERT_NE(h, nullptr);
    VIEWPORT* top = View("Top");
    DISPLAYOBJ* root = Kv(h)->kvobject;
    const double t0 = KvDomainStart(root->kvobp), t1 = KvDomainEnd(root->kvobp);
    const struct {
        double x;    // world x under the click
        double off;  // pixels off the line
        int hit;
    } cases[] = {{5, 0, 1}, {10, 2, 1}, {15, -3, 1}, {12.5, 0, 1}, {10, 9, 0}, {30, 0, 0}};
    for (const auto& cs : cases) {
        const double w[3] = {cs.x, 0, 0};
        double xy[2];
        ProjectPointToScreen(w, xy, top);
        xy[1] += cs.off;
        double t = -1, p[3] = {0, 0, 0};
        ASSERT_EQ(PickCurvePoint(root, top, xy, 5, &t, p), cs.hit) << cs.x;
        if (!cs.hit) continue;
        const double pixel = 1.0 / top->scale;  // world units per pixel
        EXPECT_NEAR(p[0], cs.x, 1.5 * pixel);
        EXPECT_NEAR(p[1], 0, 1e-9);
        EXPECT_NEAR(t, t0 + (t1 - t0) * p[0] / 20, 1e-9);
    }
    // Not a curve node: nothing.
    HEADER* f = Add(NaturalFace(Plane(0, 1, 0, 1)));
    double t, p[3];
    const double xy[2] = {0, 0};
    EXPECT_EQ(PickCurvePoint(Kv(f)->kvobject, top, xy, 5, &t, p), 0);
}

// ------------------------------------------------------------- transforms
TEST_F(KvDraw, MappedCurvesAndFacesEqualTheKernelsMatrixTransform)
{
    double r0[4] = {2, 0, 0, 1}, r1[4] = {0, 1, 0, 2}, r2[4] = {0, 0, 1, 3}, r3[4] = {0, 0, 0, 1};
    double* rows[4] = {r0, r1, r2, r3};
    KV_OB* objects[] = {Circle(4), NaturalFace(Plane(0, 2, 0, 1))};
    for (KV_OB* ob : objects) {
        HEADER* h = Add(ob);
        ASSERT_NE(h, nullptr);
        KV_OB* mine = GetObjectKvObject(h);
        KV_OB* want = kv_copy(mine);
        ASSERT_EQ(kv_transform(want, rows), 0);
        ASSERT_EQ(ClassOf(h)->CanTransform(h, Stretch, nullptr, 1), 1);
        ASSERT_EQ(ClassOf(h)->Transform(h, Stretch, nullptr, 1, 0), 1);
        // Same points at sampled parameters of the object.
        for (double f : {0.0, 0.3, 0.71, 1.0}) {
            double pa[3], pb[3];
            if (kv_type(mine) == KV_CURVE_ID) {
                const double t =
                    KvDomainStart(mine) + f * (KvDomainEnd(mine) - KvDomainStart(mine));
                ASSERT_EQ(kv_eval1_0(t, mine, pa), 0);
                ASSERT_EQ(kv_eval1_0(t, want, pb), 0);
            } else {
                KV_SURFACE* sa = static_cast<KV_FACE*>(mine)->srf;
                KV_SURFACE* sb = static_cast<KV_FACE*>(want)->srf;
                ASSERT_EQ(kv_eval2_0(2 * f, 1 - f, sa, pa), 0);
                ASSERT_EQ(kv_eval2_0(2 * f, 1 - f, sb, pb), 0);
            }
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(pa[k], pb[k], 1e-12);
        }
        double mn[3], mx[3], wn[3], wx[3];
        kv_get_box(mine, mn, mx);
        kv_get_box(want, wn, wx);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(mn[k], wn[k], 1e-9);
        kv_delete(&want);
    }
}

TEST_F(KvDraw, MirroringReversesCurvesAndFacesAndTheMeshWinding)
{
    const double a[3] = {1, 0, 0}, b[3] = {4, 2, 0};
    HEADER* c = Add(kv_crv_line(a, b, 3));
    KV_OB* crv = GetObjectKvObject(c);
    ASSERT_EQ(ClassOf(c)->Transform(c, MirrorX, nullptr, 1, 1), 1);
    double s[3], e[3];
    kv_eval1_0(KvDomainStart(crv), crv, s);
    kv_eval1_0(KvDomainEnd(crv), crv, e);
    EXPECT_NEAR(s[0], -4, 1e-12);
    EXPECT_NEAR(s[1], 2, 1e-12);
    EXPECT_NEAR(e[0], -1, 1e-12);

    HEADER* h = Add(NaturalFace(Plane(0, 1, 0, 1)));
    auto* face = static_cast<KV_FACE*>(GetObjectKvObject(h));
    const int flip = face->flipnorm;
    // A one-triangle cache with a normal at each point.
    KVOBJHEADER* k = Kv(h);
    k->meshpoints = static_cast<double*>(malloc(9 * sizeof(double)));
    k->meshnormals = static_cast<double*>(malloc(9 * sizeof(double)));
    k->meshfacenormals = static_cast<double*>(malloc(3 * sizeof(double)));
    k->meshfaces = static_cast<int32_t*>(malloc(3 * sizeof(int32_t)));
    const double pts[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0}, nrm[9] = {0, 0, 1, 0, 0, 1, 0.6, 0, 0.8};
    memcpy(k->meshpoints, pts, sizeof pts);
    memcpy(k->meshnormals, nrm, sizeof nrm);
    const int32_t tri[3] = {0, 1, 2};
    memcpy(k->meshfaces, tri, sizeof tri);
    k->meshpointcount = 3, k->meshfacecount = 1;
    ASSERT_EQ(ClassOf(h)->Transform(h, MirrorX, nullptr, 1, 1), 1);
    EXPECT_EQ(face->flipnorm, !flip);
    EXPECT_EQ(k->meshfaces[0], 0);
    EXPECT_EQ(k->meshfaces[1], 2);
    EXPECT_EQ(k->meshfaces[2], 1);
    EXPECT_EQ(k->meshpoints[3], -1);  // (1, 0, 0) mirrored
    // Normals by their tips, never negated: (0.6, 0, 0.8) becomes (-0.6, 0, 0.8).
    EXPECT_NEAR(k->meshnormals[6], -0.6, 1e-12);
    EXPECT_NEAR(k->meshnormals[8], 0.8, 1e-12);
    // The face normal of the swapped winding points up again: +z.
    EXPECT_NEAR(k->meshfacenormals[2], 1, 1e-12);
    // The render mesh is handed out as cached.
    RENDERMESH m = {};
    ASSERT_EQ(ClassOf(h)->GetMesh(h, &m), 1);
    EXPECT_EQ(m.points, k->meshpoints);
    EXPECT_EQ(m.nfaces, 1);
    EXPECT_EQ(ClassOf(c)->GetMesh(c, &m), 0);  // curves have none
    // A general map drops it.
    ASSERT_EQ(ClassOf(h)->Transform(h, Stretch, nullptr, 0, 0), 1);
    EXPECT_EQ(k->meshpointcount, 0);
    EXPECT_EQ(k->meshpoints, nullptr);
    // The next request meshes the face again.
    ASSERT_EQ(ClassOf(h)->GetMesh(h, &m), 1);
    EXPECT_EQ(m.points, k->meshpoints);
    EXPECT_GT(m.nfaces, 1);
}

// Without a cache the object is meshed on the first request; the arrays are
// kept, so a second request hands out the same ones.  Face normals are unit
// and agree with the winding; point normals agree with them.
TEST_F(KvDraw, RenderMeshMadeOnceOnDemand)
{
    kv_init();
    HEADER* h = Add(reinterpret_cast<KV_OB*>(kv_sphere_shell(nullptr, 1.0)));
    KVOBJHEADER* k = Kv(h);
    ASSERT_EQ(k->meshpointcount, 0);
    RENDERMESH m = {}, again = {};
    ASSERT_EQ(ClassOf(h)->GetMesh(h, &m), 1);
    ASSERT_GT(m.nfaces, 8);
    EXPECT_EQ(m.points, k->meshpoints);
    EXPECT_EQ(m.nfaces, k->meshfacecount);
    ASSERT_NE(m.face_normals, nullptr);
    ASSERT_NE(m.tex_u, nullptr);
    int bad = 0;
    for (int f = 0; f < m.nfaces; ++f) {
        const int32_t* T = m.faces + 3 * f;
        const double* N = m.face_normals + 3 * f;
        const double* A = m.points + 3 * T[0];
        if (std::fabs(std::hypot(N[0], N[1], N[2]) - 1) > 1e-9) ++bad;
        // Outward on the unit sphere: along the position.
        if (N[0] * A[0] + N[1] * A[1] + N[2] * A[2] < 0.9) ++bad;
        const double* V = m.vertex_normals + 3 * T[0];
        if (V[0] * N[0] + V[1] * N[1] + V[2] * N[2] < 0.9) ++bad;
    }
    EXPECT_EQ(bad, 0);
    ASSERT_EQ(ClassOf(h)->GetMesh(h, &again), 1);
    EXPECT_EQ(again.points, m.points);
    EXPECT_EQ(again.faces, m.faces);
    EXPECT_EQ(again.face_normals, m.face_normals);
}

TEST_F(KvDraw, ShellsRefuseGeneralMapsAndAMirroredClosedShellStaysOutward)
{
    // Edges without 3-D curves of their own: no naked edge, so a closed
    // orientation given to the shell is kept.
    KV_FACE* a = NaturalFace(Plane(0, 1, 0, 1), nullptr, 0);
    NaturalFace(Plane(1, 2, 0, 1), a, 0);
    KV_SHELL* built = kv_bld_shell(nullptr, nullptr, nullptr, 0, a);
    HEADER* h = Add(built);
    ASSERT_NE(h, nullptr);
    KV_OB* ob = GetObjectKvObject(h);
    ASSERT_EQ(kv_type(ob), KV_SHELL_ID);
    auto* shell = static_cast<KV_SHELL*>(ob);
    EXPECT_EQ(ClassOf(h)->CanTransform(h, Stretch, nullptr, 0), 0);
    EXPECT_EQ(ClassOf(h)->Transform(h, Stretch, nullptr, 0, 0), 0);
    EXPECT_EQ(ClassOf(h)->CanTransform(h, Stretch, nullptr, 1), 1);
    // Taken as closed and outward: a mirror keeps it +1 and turns every
    // face's normal over (the mirrored surfaces alone would point in).
    shell->outer = 1;
    const int f0 = shell->face0->flipnorm, f1 = shell->face0->next->flipnorm;
    ASSERT_EQ(ClassOf(h)->Transform(h, MirrorX, nullptr, 1, 1), 1);
    EXPECT_EQ(shell->outer, 1);
    EXPECT_EQ(shell->face0->flipnorm, !f0);
    EXPECT_EQ(shell->face0->next->flipnorm, !f1);
    // An open shell (naked edges with curves of their own) stays open and
    // its faces' flags as they were.
    KV_FACE* c = NaturalFace(Plane(0, 1, 0, 1));
    NaturalFace(Plane(1, 2, 0, 1), c);
    HEADER* oh = Add(kv_bld_shell(nullptr, nullptr, nullptr, 0, c));
    ASSERT_NE(oh, nullptr);
    auto* open = static_cast<KV_SHELL*>(GetObjectKvObject(oh));
    ASSERT_EQ(open->outer, 0);
    const int g0 = open->face0->flipnorm;
    ASSERT_EQ(ClassOf(oh)->Transform(oh, MirrorX, nullptr, 1, 1), 1);
    EXPECT_EQ(open->outer, 0);
    EXPECT_EQ(open->face0->flipnorm, g0);
}

// A general map bends the surface: edges along its iso-lines are rebuilt
// from the bent surface (moving their own control points would leave the
// inner rectangle's edges off it); a face with other trims refuses the map.
TEST_F(KvDraw, AGeneralMapRebuildsEdgesAlongIsoLinesFromTheBentSurface)
{
    KV_FACE* inner = PolygonFace(Bicubic(), {0.5, 0.25, 1.5, 0.25, 1.5, 1.75, 0.5, 1.75});
    ASSERT_EQ(kv_face_rebuild_edges(inner, 0.01), 0);  // exact edges to start from
    KV_FACE* faces[] = {NaturalFace(Bicubic()), inner};
    for (KV_FACE* built : faces) {
        HEADER* h = Add(built);
        ASSERT_NE(h, nullptr);
        auto* face = static_cast<KV_FACE*>(GetObjectKvObject(h));
        ASSERT_EQ(ClassOf(h)->CanTransform(h, Bend, nullptr, 0), 1);
        ASSERT_EQ(ClassOf(h)->Transform(h, Bend, nullptr, 0, 0), 1);
        KV_TEDGE* te = face->ob->te0;
        do {
            ASSERT_NE(te->edge, nullptr);
            const double t0 = KvDomainStart(te->pedge), t1 = KvDomainEnd(te->pedge);
            for (int i = 0; i <= 50; ++i) {
                const double t = t0 + (t1 - t0) * i / 50.0;
                double uv[2], want[3], got[3];
                ASSERT_EQ(kv_eval1_0(t, te->pedge, uv), 0);
                ASSERT_EQ(kv_eval2_0(uv[0], uv[1], face->srf, want), 0);
                ASSERT_EQ(kv_eval1_0(t, te->edge, got), 0);
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-12) << "t=" << t;
            }
            te = te->next;
        } while (te != face->ob->te0);
    }
    // A triangle's hypotenuse is no iso-line: it is fitted onto the bent
    // surface, every point of S(pedge) within 0.01 of the edge.
    HEADER* h = Add(PolygonFace(Bicubic(), {0.5, 0.5, 1.5, 0.5, 1.5, 1.5}));
    auto* tri = static_cast<KV_FACE*>(GetObjectKvObject(h));
    ASSERT_EQ(ClassOf(h)->CanTransform(h, Bend, nullptr, 0), 1);
    ASSERT_EQ(ClassOf(h)->Transform(h, Bend, nullptr, 0, 0), 1);
    KV_TEDGE* hyp = tri->ob->te0->prev;
    EXPECT_EQ(hyp->e_tol, 0.01);
    const double t0 = KvDomainStart(hyp->pedge), t1 = KvDomainEnd(hyp->pedge);
    for (int i = 0; i <= 50; ++i) {
        double uv[2], P[3], Q[3], t = 0;
        ASSERT_EQ(kv_eval1_0(t0 + (t1 - t0) * i / 50.0, hyp->pedge, uv), 0);
        ASSERT_EQ(kv_eval2_0(uv[0], uv[1], tri->srf, P), 0);
        ASSERT_EQ(kv_crv_closest_param(hyp->edge, P, 0, &t), 0);
        ASSERT_EQ(kv_eval1_0(t, hyp->edge, Q), 0);
        EXPECT_LE(std::hypot(P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]), 0.01) << i;
    }
}

TEST_F(KvDraw, ShownPointsWithNoneSelectedCannotBeTransformed)
{
    HEADER* h = Add(Circle(2));
    DISPLAYOBJ* root = Kv(h)->kvobject;
    uint8_t flags[3] = {0, 0, 0};
    root->pointmode = 1;
    root->npoints = 3;
    root->pointflags = nullptr;
    EXPECT_EQ(ClassOf(h)->CanTransform(h, Stretch, nullptr, 1), 0);
    root->pointflags = flags;
    EXPECT_EQ(ClassOf(h)->CanTransform(h, Stretch, nullptr, 1), 0);
    flags[1] = 1;
    EXPECT_EQ(ClassOf(h)->CanTransform(h, Stretch, nullptr, 1), 1);
    root->pointmode = 0, root->npoints = 0, root->pointflags = nullptr;
    EXPECT_EQ(ClassOf(h)->CanTransform(h, Stretch, nullptr, 0), 1);
}

TEST_F(KvDraw, AFacesParameterCurvesStayWhenItMoves)
{
    HEADER* h = Add(NaturalFace(Plane(0, 1, 0, 1)));
    auto* face = static_cast<KV_FACE*>(GetObjectKvObject(h));
    KV_TEDGE* te = face->ob->te0;
    double before[3], after[3], edge[3];
    kv_eval1_0(KvDomainStart(te->pedge), te->pedge, before);
    ASSERT_EQ(ClassOf(h)->Transform(h, Stretch, nullptr, 1, 0), 1);
    kv_eval1_0(KvDomainStart(te->pedge), te->pedge, after);
    EXPECT_EQ(before[0], after[0]);
    EXPECT_EQ(before[1], after[1]);
    // The 3-D edge moved with the surface.
    ASSERT_NE(te->edge, nullptr);
    kv_eval1_0(KvDomainStart(te->edge), te->edge, edge);
    double s[3];
    kv_eval2_0(before[0], before[1], face->srf, s);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(edge[k], s[k], 1e-12);
}

TEST_F(KvDraw, FramesBoxesAndPlanes)
{
    const double a[3] = {1, 0, 0}, b[3] = {3, 0, 0};
    HEADER* h = Add(kv_crv_line(a, b, 3));
    KV_OB* ob = GetObjectKvObject(h);
    BBOX box;
    ASSERT_EQ(ClassOf(h)->GetBox(h, &box), 1);
    EXPECT_EQ(box.valid, 1);
    EXPECT_EQ(box.min[0], 1);
    EXPECT_EQ(box.max[0], 3);
    // From the world frame to one at (0, 0, 5) turned a quarter about z.
    CPLANE from = DefaultCplane, to = DefaultCplane;
    to.origin[2] = 5;
    to.xaxis[0] = 0, to.xaxis[1] = 1;
    to.yaxis[0] = -1, to.yaxis[1] = 0;
    MoveKvObjectToFrame(ob, &from, &to);
    double s[3];
    kv_eval1_0(KvDomainStart(ob), ob, s);
    EXPECT_NEAR(s[0], 0, 1e-12);
    EXPECT_NEAR(s[1], 1, 1e-12);
    EXPECT_NEAR(s[2], 5, 1e-12);
    HEADER* f = Add(NaturalFace(Plane(0, 2, 0, 2)));
    CPLANE plane;
    ASSERT_EQ(ClassOf(f)->GetPlane(f, &plane), 1);
    EXPECT_NEAR(plane.origin[0], 1, 1e-12);
    EXPECT_NEAR(plane.origin[1], 1, 1e-12);
    double n[3];
    CplaneNormal(&plane, n);
    EXPECT_NEAR(std::fabs(n[2]), 1, 1e-12);
}

// A square face with a round hole: its iso-curves (u = 2 and v = 2 at the
// default density) stop at the hole, so no pixel of the face lies inside it
// while the iso-curves show on both sides.
TEST_F(KvDraw, ATrimmedFacesIsoCurvesStopAtItsHole)
{
    KV_SURFACE* srf = Plane(0, 4, 0, 4);
    ASSERT_NE(srf, nullptr);
    KV_FACE* face = NaturalFace(srf);
    ASSERT_NE(face, nullptr);
    // The hole: a clockwise circle of radius 1 about (2, 2), one member per
    // quarter (each monotone in u and v).
    const double a[3] = {3, 2, 0}, b[3] = {2, 1, 0}, c[3] = {1, 2, 0};
    int status = 0;
    KV_SPLINE* whole = kv_bs_circle_3pt(a, b, c, 2, &status);
    ASSERT_NE(whole, nullptr);
    double d[2];
    ASSERT_EQ(kv_domain(whole, d), 0);
    KV_CURVE* loop = kv_crv_new(2);
    for (int q = 0; q < 4; ++q)
        kv_crv_add_bs(loop, kv_bs_sub(d[0] + (d[1] - d[0]) * q / 4,
                                      d[0] + (d[1] - d[0]) * (q + 1) / 4, whole));
    KV_OB* dead = whole;
    kv_delete(&dead);
    ASSERT_EQ(loop->nbs, 4);
    kv_update_box(loop);
    // Its model-space curve: the same circle on the plane z = 0.
    KV_CURVE* edge = kv_crv_circle_3pt(a, b, c, 3, &status);
    ASSERT_NE(edge, nullptr);
    KV_TEDGE* te = kv_bld_tedge(nullptr, nullptr, nullptr, edge, 0, 0, -1, 1, loop, 0, nullptr);
    KV_BOUNDARY* hole = kv_bld_boundary(face->ob, nullptr, face, 1, te);
    ASSERT_NE(hole, nullptr);
    kv_update_box(hole);
    HEADER* h = Add(face);
    ASSERT_NE(h, nullptr);
    VIEWPORT* vp = View("Top");
    ASSERT_NE(vp, nullptr);
    ASSERT_EQ(ClassOf(h)->RegenDlist(h, vp), 1);
    Clear(vp);
    ASSERT_EQ(ClassOf(h)->DrawNormal(h, vp, nullptr), 1);
    const double centre[3] = {2, 2, 0}, rim[3] = {3, 2, 0};
    double cxy[2], rxy[2];
    ASSERT_TRUE(ProjectPointToScreen(centre, cxy, vp) && ProjectPointToScreen(rim, rxy, vp));
    const double radius = std::hypot(rxy[0] - cxy[0], rxy[1] - cxy[1]);
    ASSERT_GT(radius, 10);
    int inside = 0, beside = 0;
    for (auto [x, y] : Lit(vp, ObjectColorIndex(h))) {
        const double r = std::hypot(x - cxy[0], y - cxy[1]);
        if (r < radius - 2) ++inside;
        // The iso-curves through the centre, outside the hole and the square's
        // sides.
        if (r > radius + 2 && (std::fabs(x - cxy[0]) < 1.5 || std::fabs(y - cxy[1]) < 1.5))
            ++beside;
    }
    EXPECT_EQ(inside, 0);
    EXPECT_GT(beside, 8);
}

}  // namespace

}  // namespace kvdraw_test
