// Kernel objects in the running program: the display trees of wrapped
// curves, faces and shells with their back links and twins, the tree
// re-linked from bare nodes, iso-curve counts by density, the wrapping's
// conversions and failures, the refused seventh level, highlighting across
// seams, undo and redo, the class's commands, and the kernel-object
// utilities.
#include "app/app_harness.h"
#include "document/square_hole.h"
#include "core/command.h"
#include "core/console.h"
#include "core/list.h"
#include "core/rects.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "gk/gk_alloc.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "platform/test.h"
#include "view/dlist.h"
#include "view/draw.h"
#include "view/projection.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace kvobject_test {

namespace {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

// ------------------------------------------------------------- fixtures
// The plane patch (u, v, 0) over [u0, u1] x [v0, v1], spans per direction.
KV_SURFACE* Plane(double u0, double u1, double v0, double v1, int nu = 1, int nv = 1)
{
    std::vector<double> ku, kv, pts;
    for (int i = 0; i <= nu; ++i) ku.push_back(u0 + (u1 - u0) * i / nu);
    for (int j = 0; j <= nv; ++j) kv.push_back(v0 + (v1 - v0) * j / nv);
    for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= nu; ++i) pts.insert(pts.end(), {ku[i], kv[j], 0.0});
    int status = 0;
    KV_SURFACE* s =
        kv_bld_srf_data(1, nu, ku.data(), 1, nv, kv.data(), 0, 0, pts.data(), 3, 0, &status);
    EXPECT_EQ(status, 0);
    return s;
}

KV_FACE* NaturalFace(KV_SURFACE* srf, KV_FACE* after = nullptr)
{
    KV_BOUNDARY* bnd = kv_srf_natural_bnd(srf, 1);
    return kv_bld_face(nullptr, after, nullptr, srf, 0, 0, bnd);
}

std::vector<DISPLAYOBJ*> Children(DISPLAYOBJ* node)
{
    std::vector<DISPLAYOBJ*> v;
    for (DISPLAYOBJ* c = node ? node->child : nullptr; c; c = c->next) v.push_back(c);
    return v;
}

// Every node: its object points back to it, it names the header, its
// parent and siblings agree with each other.
void ExpectTreeInvariants(HEADER* h, DISPLAYOBJ* node, DISPLAYOBJ* parent)
{
    DISPLAYOBJ* prev = nullptr;
    for (; node; prev = node, node = node->next) {
        ASSERT_NE(node->kvobp, nullptr);
        EXPECT_EQ(node->kvobp->ksm_hanger, node);
        EXPECT_EQ(node->header, h);
        EXPECT_EQ(node->parent, parent);
        EXPECT_EQ(node->prev, prev);
        if (node->twin) {
            EXPECT_EQ(node->twin->twin, node);
        }
        ExpectTreeInvariants(h, node->child, node);
    }
}

KVOBJHEADER* Kv(HEADER* h)
{
    return reinterpret_cast<KVOBJHEADER*>(h);
}

int CountHeaders()
{
    int n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) ++n;
    return n;
}

class KvObjects : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
        ConstParamDensity = 1;
    }
    // Wraps the object and puts it in the document (freed with it).
    HEADER* Wrap(KV_OB* ob)
    {
        HEADER* h = NewKvObject(ob);
        if (h) HookupObject(h);
        return h;
    }
    // Two unit squares side by side sharing the edge u = 1, twinned; the
    // right square's side keeps no 3-D curve of its own.
    static KV_SHELL* TwoFaceShell(KV_TEDGE** left_side, KV_TEDGE** right_side)
    {
        KV_FACE* a = NaturalFace(Plane(0, 1, 0, 1));
        KV_FACE* b = NaturalFace(Plane(1, 2, 0, 1), a);
        KV_TEDGE* ea = a->ob->te0->next;              // u = umax of the left square
        KV_TEDGE* eb = b->ob->te0->next->next->next;  // u = umin of the right one
        kv_delete(&eb->edge);
        ea->twin = eb;
        eb->twin = ea;
        if (left_side) *left_side = ea;
        if (right_side) *right_side = eb;
        return kv_bld_shell(nullptr, nullptr, nullptr, 0, a);
    }
};

// ------------------------------------------------------------- trees
TEST_F(KvObjects, AWrappedSplineIsACurveOfOneSplineWithOneNode)
{
    const double a[3] = {0, 0, 0}, b[3] = {3, 4, 0};
    KV_CURVE* line = kv_crv_line(a, b, 3);
    KV_OB* spline = kv_copy(line->bs0);
    kv_delete(reinterpret_cast<KV_OB**>(&line));
    HEADER* h = Wrap(spline);
    ASSERT_NE(h, nullptr);
    DISPLAYOBJ* root = Kv(h)->kvobject;
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(kv_type(root->kvobp), KV_CURVE_ID);
    EXPECT_EQ(static_cast<KV_CURVE*>(root->kvobp)->nbs, 1);
    EXPECT_EQ(root->child, nullptr);
    EXPECT_EQ(root->bezlist.num, 1);
    EXPECT_EQ(root->bezlist.max, 1);  // shrunk when the node closed
    EXPECT_EQ(h->red, 255);
    EXPECT_EQ(Kv(h)->isodensity, 1);
    ExpectTreeInvariants(h, root, nullptr);
    EXPECT_EQ(IsRootKvObject(root->kvobp), 1);
    EXPECT_EQ(KvObjectHeader(root->kvobp), h);
    EXPECT_EQ(GetObjectKvObject(h), root->kvobp);
    EXPECT_EQ(DisplayBuildDepth(), 0);
}

TEST_F(KvObjects, AFacesTreeHasAnEdgeNodePerEdgeEachWithItsCurve)
{
    HEADER* h = Wrap(NaturalFace(Plane(0, 2, 0, 1)));
    ASSERT_NE(h, nullptr);
    DISPLAYOBJ* root = Kv(h)->kvobject;
    ASSERT_EQ(kv_type(root->kvobp), KV_FACE_ID);
    std::vector<DISPLAYOBJ*> edges = Children(root);
    ASSERT_EQ(edges.size(), 4u);
    for (DISPLAYOBJ* e : edges) {
        EXPECT_EQ(kv_type(e->kvobp), KV_TEDGE_ID);
        ASSERT_NE(e->child, nullptr);
        EXPECT_EQ(e->child->next, nullptr);
        EXPECT_EQ(e->child->kvobp, static_cast<KV_TEDGE*>(e->kvobp)->edge);
        EXPECT_EQ(e->child->bezlist.num, 1);
        EXPECT_EQ(e->twin, nullptr);
        // The edge curve points back to its edge.
        EXPECT_EQ(static_cast<KV_CURVE*>(e->child->kvobp)->owner, e->kvobp);
    }
    ExpectTreeInvariants(h, root, nullptr);
    // One span each way at density 1: one iso-curve each way, mid-span.
    EXPECT_EQ(root->bezlist.num, 2);
    EXPECT_NE(IsRootKvObject(edges[0]->kvobp), 1);
}

TEST_F(KvObjects, AFaceWithAHoleHasBothLoopsEdgesAndCutIsocurves)
{
    KV_FACE* face = NaturalFace(Plane(0, 4, 0, 4));
    AddSquareHole(face, 1, 2);
    HEADER* h = Wrap(face);
    ASSERT_NE(h, nullptr);
    DISPLAYOBJ* root = Kv(h)->kvobject;
    std::vector<DISPLAYOBJ*> edges = Children(root);
    ASSERT_EQ(edges.size(), 8u);
    // Outer loop first, then the hole, in loop order.
    KV_TEDGE* te = face->ob->te0;
    for (int i = 0; i < 4; ++i, te = te->next) EXPECT_EQ(edges[i]->kvobp, te);
    te = face->ob->next->te0;
    for (int i = 4; i < 8; ++i, te = te->next) EXPECT_EQ(edges[i]->kvobp, te);
    ExpectTreeInvariants(h, root, nullptr);
    // A trimmed face's iso-curves come from the face's own slot, cut to the
    // face: u = 2 and v = 2 run along the hole's sides, each in two pieces
    // (one span each) on either side of it.
    EXPECT_EQ(root->bezlist.num, 4);
}

TEST_F(KvObjects, ATwoFaceShellHasFaceChildrenAndTwinnedSeamNodes)
{
    KV_TEDGE *ea = nullptr, *eb = nullptr;
    KV_SHELL* shell = TwoFaceShell(&ea, &eb);
    HEADER* h = Wrap(shell);
    ASSERT_NE(h, nullptr);
    DISPLAYOBJ* root = Kv(h)->kvobject;
    EXPECT_EQ(root->kvobp, shell);
    EXPECT_EQ(root->bezlist.num, 0);
    std::vector<DISPLAYOBJ*> faces = Children(root);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(Children(faces[0]).size(), 4u);
    EXPECT_EQ(Children(faces[1]).size(), 4u);
    DISPLAYOBJ* na = KvObjectNode(ea);
    DISPLAYOBJ* nb = KvObjectNode(eb);
    ASSERT_NE(na, nullptr);
    ASSERT_NE(nb, nullptr);
    EXPECT_EQ(na->twin, nb);
    EXPECT_EQ(nb->twin, na);
    EXPECT_NE(na->child, nullptr);
    EXPECT_EQ(nb->child, nullptr);  // the partner holds no curve of its own
    ExpectTreeInvariants(h, root, nullptr);

    // The same tree from bare nodes, as a file reader leaves them.
    std::vector<DISPLAYOBJ*> all;
    std::vector<std::vector<DISPLAYOBJ*>> links;
    std::function<void(DISPLAYOBJ*)> walk = [&](DISPLAYOBJ* n) {
        for (; n; n = n->next) {
            all.push_back(n);
            links.push_back({n->parent, n->child, n->next, n->prev, n->twin});
            walk(n->child);
        }
    };
    walk(root);
    ASSERT_EQ(all.size(), 1u + 2u + 8u + 7u);
    for (DISPLAYOBJ* n : all) {
        n->parent = n->child = n->next = n->prev = n->twin = nullptr;
        FreeBezlist(&n->bezlist);
    }
    for (DISPLAYOBJ* n : all) n->header = nullptr;
    EXPECT_EQ(RelinkDisplayTree(shell), 0);  // no header: nothing to relink into
    root->header = h;
    ASSERT_EQ(RelinkDisplayTree(shell), 1);
    for (size_t i = 0; i < all.size(); ++i) {
        std::vector<DISPLAYOBJ*> now = {all[i]->parent, all[i]->child, all[i]->next, all[i]->prev,
                                        all[i]->twin};
        EXPECT_EQ(now, links[i]) << i;
        EXPECT_EQ(all[i]->header, h);
    }
    EXPECT_EQ(na->child->bezlist.num, 1);  // spans rebuilt
    EXPECT_EQ(faces[0]->bezlist.num, 2);
}

TEST_F(KvObjects, IsocurveCountsFollowTheDensity)
{
    // Spans of the face, density: per direction, c curves per span (1
    // below density 1; at 1, two for a lone span, else one), none at the
    // domain start; a lone span at density 0 has none.
    struct Case {
        int nu, nv, d;
    } cases[] = {
        {1, 1, 0}, {1, 1, 1}, {1, 1, 3}, {2, 1, 1}, {3, 2, 0}, {3, 2, 2}, {2, 2, -1},
    };
    for (const Case& c : cases) {
        ConstParamDensity = c.d;
        HEADER* h = Wrap(NaturalFace(Plane(0, 1, 0, 1, c.nu, c.nv)));
        ASSERT_NE(h, nullptr);
        // Iso-curves at u are curves in v with nv spans and vice versa.
        int isou = 0, isov = 0;
        auto per = [&](int n) { return c.d < 1 ? 1 : c.d == 1 ? (n == 1 ? 2 : 1) : c.d; };
        if (c.nu >= 1 && !(c.d == 0 && c.nu == 1)) isou = c.nu * per(c.nu) - 1;
        if (c.nv >= 1 && !(c.d == 0 && c.nv == 1)) isov = c.nv * per(c.nv) - 1;
        const int want = isou * c.nv + isov * c.nu;
        EXPECT_EQ(Kv(h)->kvobject->bezlist.num, want) << c.nu << "x" << c.nv << " d " << c.d;
        EXPECT_EQ(Kv(h)->isodensity, c.d);
        // A rebuild gives the same spans.
        RegenBezlists(h);
        EXPECT_EQ(Kv(h)->kvobject->bezlist.num, want);
    }
}

// A cubic of two splines (a kink at the fifth point), two spans each.
KV_CURVE* KinkedCubic()
{
    std::vector<double> cv, knot = {0, 0, 0, 1, 2, 2, 2, 3, 4, 4, 4};
    for (int i = 0; i < 9; ++i) cv.insert(cv.end(), {(double)i, i == 4 ? 0.0 : 1.0 + 0.1 * i, 0.5 * i});
    const GK_NURB n = {3, 0, 4, 9, cv.data(), knot.data()};
    return NurbToKvCurve(&n);
}

double Gap(const double* p, std::vector<double> q)
{
    return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

// Records and points of two lists, exactly.
void ExpectSameSpans(const BEZLIST& a, const BEZLIST& b)
{
    ASSERT_EQ(a.num, b.num);
    for (int i = 0; i < a.num; ++i) {
        ASSERT_EQ(a.bez[i].order, b.bez[i].order) << i;
        EXPECT_EQ(a.bez[i].dim, b.bez[i].dim) << i;
        EXPECT_EQ(a.bez[i].is_rat, b.bez[i].is_rat) << i;
        const int k = a.bez[i].order * (a.bez[i].dim + a.bez[i].is_rat);
        EXPECT_EQ(std::vector<double>(a.bez[i].cv, a.bez[i].cv + k),
                  std::vector<double>(b.bez[i].cv, b.bez[i].cv + k))
            << i;
    }
}

// A rebuilt curve node holds its spans in one block: the spans the list
// made span by span holds, joined end to end from the first control point
// to the last; appending to it copies the points out first.
TEST_F(KvObjects, ACurveNodesSpansArePooledInOneBlock)
{
    KV_CURVE* crv = KinkedCubic();
    ASSERT_NE(crv, nullptr);
    ASSERT_EQ(crv->nbs, 2);
    HEADER* h = Wrap(crv);
    ASSERT_NE(h, nullptr);
    RegenBezlists(h);
    BEZLIST& l = Kv(h)->kvobject->bezlist;
    EXPECT_EQ(l.pooled, 1);
    EXPECT_EQ(l.max, l.num);
    BEZLIST each = {};
    AddKvCurveBezierSpans(&each, static_cast<KV_CURVE*>(Kv(h)->kvobject->kvobp));
    EXPECT_EQ(each.pooled, 0);
    ASSERT_EQ(each.num, 4);
    ExpectSameSpans(l, each);
    double p[3], q[3];
    ASSERT_EQ(EvalBezierPoint(&l.bez[0], 0.0, p), 1);
    EXPECT_NEAR(Gap(p, {0, 1, 0}), 0, 1e-12);
    for (int i = 0; i + 1 < l.num; ++i) {
        ASSERT_EQ(EvalBezierPoint(&l.bez[i], 1.0, p), 1);
        ASSERT_EQ(EvalBezierPoint(&l.bez[i + 1], 0.0, q), 1);
        EXPECT_NEAR(Gap(p, {q[0], q[1], q[2]}), 0, 1e-12) << i;
    }
    ASSERT_EQ(EvalBezierPoint(&l.bez[3], 1.0, p), 1);
    EXPECT_NEAR(Gap(p, {8, 1.8, 4}), 0, 1e-12);
    EXPECT_EQ(ShrinkBezlist(&l), 1);
    EXPECT_EQ(l.pooled, 1);

    BEZIER extra;
    ASSERT_EQ(AllocBezier(&extra, 3, 1, 2), 1);
    for (int i = 0; i < 8; ++i) extra.cv[i] = i;
    ASSERT_EQ(AddBezlistBezier(&l, &extra), 1);
    EXPECT_EQ(l.pooled, 0);
    ASSERT_EQ(l.num, 5);
    BEZLIST first = l;
    first.num = 4;
    ExpectSameSpans(first, each);
    EXPECT_EQ(l.bez[4].cv, extra.cv);
    FreeBezlist(&each);
    // The document frees the grown list span by span (leaks would show).

    // A heap failure while the points are copied out leaves the pooled list
    // as it was and the span with the caller.
    RegenBezlists(h);
    ASSERT_EQ(l.pooled, 1);
    int refused = 0;
    for (long n = 1; n < 20; ++n) {
        BEZIER more;
        ASSERT_EQ(AllocBezier(&more, 3, 1, 2), 1);
        gk_alloc_fail_at(n);
        const int rc = AddBezlistBezier(&l, &more);
        gk_alloc_fail_at(0);
        if (rc == 1) break;
        ++refused;
        free(more.cv);
        EXPECT_EQ(l.pooled, 1) << n;
        ASSERT_EQ(l.num, 4) << n;
        BEZLIST again = {};
        AddKvCurveBezierSpans(&again, static_cast<KV_CURVE*>(Kv(h)->kvobject->kvobp));
        ExpectSameSpans(l, again);
        FreeBezlist(&again);
    }
    EXPECT_EQ(refused, 5);  // the records, then each of the four spans
    EXPECT_EQ(l.pooled, 0);
    EXPECT_EQ(l.num, 5);
}

// Each GK allocation failing in turn while a curve node is rebuilt: the
// node gets the clean spans (made span by span when the pool has no room),
// or none when the spline could not be converted, as before pooling.
TEST_F(KvObjects, AllocSweepPooledCurveSpans)
{
    HEADER* h = Wrap(KinkedCubic());
    ASSERT_NE(h, nullptr);
    RegenBezlists(h);
    BEZLIST clean = {};
    AddKvCurveBezierSpans(&clean, static_cast<KV_CURVE*>(Kv(h)->kvobject->kvobp));
    ASSERT_EQ(clean.num, 4);
    int failures = 0, unpooled = 0;
    for (long n = 1; n < 200; ++n) {
        gk_alloc_fail_at(n);
        RegenBezlists(h);
        const bool failed = gk_alloc_count() >= n;
        gk_alloc_fail_at(0);
        const BEZLIST& l = Kv(h)->kvobject->bezlist;
        if (!failed) {
            EXPECT_EQ(l.pooled, 1);
            ExpectSameSpans(l, clean);
            break;
        }
        ++failures;
        if (l.num == clean.num) {
            ExpectSameSpans(l, clean);
            unpooled += l.pooled == 0;
        } else {
            EXPECT_LT(l.num, clean.num) << n;
        }
    }
    EXPECT_GT(failures, 0);
    EXPECT_GT(unpooled, 0) << "no failure reached the pooled block";
    FreeBezlist(&clean);
}

TEST_F(KvObjects, IsocurveSpansLieOnTheSurface)
{
    ConstParamDensity = 2;
    HEADER* h = Wrap(NaturalFace(Plane(0, 2, 0, 1, 2, 1)));
    ASSERT_NE(h, nullptr);
    const BEZLIST& l = Kv(h)->kvobject->bezlist;
    ASSERT_GT(l.num, 0);
    for (int i = 0; i < l.num; ++i)
        for (double f : {0.0, 0.5, 1.0}) {
            double p[3];
            ASSERT_EQ(EvalBezierPoint(&l.bez[i], f, p), 1);
            EXPECT_NEAR(p[2], 0.0, 1e-12);
            EXPECT_GE(p[0], -1e-12);
            EXPECT_LE(p[0], 2 + 1e-12);
        }
}

// ------------------------------------------------------------- wrapping
TEST_F(KvObjects, WrappingConvertsAndOwnsItsArgument)
{
    // A one-face shell becomes its face.
    KV_FACE* f = NaturalFace(Plane(0, 1, 0, 1));
    KV_SHELL* one = kv_bld_shell(nullptr, nullptr, nullptr, 0, f);
    HEADER* h = Wrap(one);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Kv(h)->kvobject->kvobp, f);
    EXPECT_EQ(f->owner, nullptr);
    // A smooth untrimmed surface becomes a face.
    h = Wrap(Plane(0, 1, 0, 1, 2, 2));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(kv_type(Kv(h)->kvobject->kvobp), KV_FACE_ID);
    // A surface with a crease becomes a shell.
    {
        const double ku[] = {0, 1, 2}, kvv[] = {0, 1};
        const double pts[] = {0, 0, 0, 1, 0, 1, 2, 0, 0, 0, 1, 0, 1, 1, 1, 2, 1, 0};
        int status = 0;
        KV_SURFACE* roof = kv_bld_srf_data(1, 2, ku, 1, 1, kvv, 0, 0, pts, 3, 0, &status);
        ASSERT_NE(roof, nullptr);
        h = Wrap(roof);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(kv_type(Kv(h)->kvobject->kvobp), KV_SHELL_ID);
    }
    // A 2-D curve is raised to z = 0.
    const double a[2] = {1, 2}, b[2] = {3, 5};
    h = Wrap(kv_crv_line(a, b, 2));
    ASSERT_NE(h, nullptr);
    auto* crv = static_cast<KV_CURVE*>(Kv(h)->kvobject->kvobp);
    EXPECT_EQ(crv->dim, 3);
    double p[3];
    ASSERT_EQ(kv_eval1_0(KvDomainEnd(crv), crv, p), 0);
    EXPECT_EQ(p[0], 3);
    EXPECT_EQ(p[1], 5);
    EXPECT_EQ(p[2], 0);
    // A kind that is not wrapped: the message, and the argument is gone
    // (the leak check at the end would find it otherwise).
    size_t from = ConsoleLines().size() - 1;
    KV_LIST* list = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(NewKvObject(list), nullptr);
    EXPECT_NE(ConsoleTextFrom(from).find("NewKvObject(): Couldn't convert input object: KV_LIST"),
              std::string::npos)
        << ConsoleTextFrom(from);
    EXPECT_EQ(NewKvObject(nullptr), nullptr);
    EXPECT_EQ(AddKvObject(nullptr), 0);
}

TEST_F(KvObjects, AHeaderWithATreeRefusesAnother)
{
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    HEADER* h = Wrap(kv_crv_line(a, b, 3));
    ASSERT_NE(h, nullptr);
    KV_CURVE* other = kv_crv_line(a, b, 3);
    headless::AnswerNextMessageBox(IDOK);
    EXPECT_EQ(AttachKvObject(h, other), 0);
    ASSERT_FALSE(headless::MessageBoxLog().empty());
    EXPECT_EQ(headless::MessageBoxLog().back().text, "New header has object attached");
    kv_delete(reinterpret_cast<KV_OB**>(&other));
    EXPECT_EQ(AttachKvObject(nullptr, nullptr), 0);
}

// A kernel object whose drawing nests seven deep: each of seven points
// opens a node and draws the next one.
KV_OB* g_chain[7];
int DrawChain(KV_OB* ob)
{
    int i = 0;
    while (i < 7 && g_chain[i] != ob) ++i;
    if (i == 7 || !DisplayStartObj(ob)) return 0;
    if (i + 1 < 7) kv_draw(g_chain[i + 1]);
    DisplayStopObj(ob);
    return 0;
}

TEST_F(KvObjects, TheSeventhLevelIsRefusedAndLeftOutOfTheTree)
{
    for (KV_OB*& p : g_chain) p = kv_new(KV_POINT_ID);
    KV_DRAW_FN old = kv_set_draw_fn(KV_POINT_ID, DrawChain);
    auto* k = static_cast<KVOBJHEADER*>(calloc(1, sizeof(KVOBJHEADER)));
    k->header.class_index = (int16_t)KvObjectClassIndex();
    headless::AnswerNextMessageBox(IDOK);
    ASSERT_EQ(AttachKvObject(&k->header, g_chain[0]), 1);
    kv_set_draw_fn(KV_POINT_ID, old);
    EXPECT_EQ(headless::MessageBoxLog().back().text, "Obj stack overflow in DisplayStartObj ()");
    EXPECT_EQ(DisplayBuildDepth(), 0);
    int depth = 0;
    for (DISPLAYOBJ* n = k->kvobject; n; n = n->child) {
        EXPECT_EQ(n->kvobp, g_chain[depth]);
        EXPECT_EQ(n->next, nullptr);
        ++depth;
    }
    EXPECT_EQ(depth, 6);
    EXPECT_EQ(g_chain[6]->ksm_hanger, nullptr);
    // Freeing the header deletes the root's object; the inner ones are ours.
    ObjectClasses[k->header.class_index].Free(&k->header);
    for (int i = 1; i < 7; ++i) kv_delete(&g_chain[i]);
}

// ------------------------------------------------------------- highlight
TEST_F(KvObjects, ABoundaryHighlightsBothSidesOfItsSeams)
{
    KV_TEDGE *ea = nullptr, *eb = nullptr;
    KV_SHELL* shell = TwoFaceShell(&ea, &eb);
    // Give the partner its own curve too, so that its curve node shows.
    const double p[3] = {1, 0, 0}, q[3] = {1, 1, 0};
    eb->edge = kv_crv_line(p, q, 3);
    HEADER* h = Wrap(shell);
    ASSERT_NE(h, nullptr);
    DISPLAYOBJ* nb = KvObjectNode(eb);
    ASSERT_NE(nb->child, nullptr);
    HighlightKvObject(ea->owner, 7);
    for (KV_TEDGE* te : {ea, eb}) {
        EXPECT_EQ(KvObjectNode(te)->highlight, 7);
        EXPECT_EQ(KvObjectNode(te)->child->highlight, 7);
    }
    // The other face's own edges are left alone.
    EXPECT_EQ(KvObjectNode(eb->next)->highlight, 0);
    EXPECT_EQ(KvObjectNode(eb->owner->owner)->highlight, 0);
    EXPECT_EQ(UnhighlightAllObjects(), 1);
    EXPECT_EQ(KvObjectNode(eb)->highlight, 0);
    EXPECT_EQ(UnhighlightAllObjects(), 0);
    // Selecting marks every node; the face's first edge also marks its
    // partner's curve.
    SetObjectHighlight(h, 1);
    EXPECT_TRUE(h->flags & kHeaderSelected);
    EXPECT_EQ(nb->child->highlight, 1);
    SetObjectHighlight(h, 0);
    EXPECT_FALSE(h->flags & kHeaderSelected);
    EXPECT_EQ(ClassOf(h)->Select(h), 1);
    EXPECT_NE(KvObjectNode(ea)->highlight, 0);
    EXPECT_EQ(ClassOf(h)->Unselect(h), 1);
    EXPECT_EQ(KvObjectNode(ea)->highlight, 0);
    EXPECT_EQ(ClassOf(h)->CanDelete(h), 1);
    EXPECT_EQ(ClassOf(h)->PointsAreOn(h), 0);
}

TEST_F(KvObjects, ACopyIsANewTreeOnACopiedObject)
{
    HEADER* h = Wrap(NaturalFace(Plane(0, 1, 0, 1)));
    ASSERT_NE(h, nullptr);
    h->layer = 0;
    h->red = 10;
    h->transparency = 3;
    h->flags |= kHeaderSelected;
    HEADER* c = CopyObject(h);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(Kv(c)->kvobject->kvobp, Kv(h)->kvobject->kvobp);
    EXPECT_EQ(c->red, 10);
    EXPECT_EQ(c->transparency, 3);
    EXPECT_TRUE(c->flags & kHeaderSelected);
    EXPECT_EQ(Kv(c)->kvobject->highlight, 1);
    ExpectTreeInvariants(c, Kv(c)->kvobject, nullptr);
    HookupObject(c);
    // Attributes of one wrapped object given to another.
    HEADER* d = Wrap(NaturalFace(Plane(0, 1, 0, 1)));
    ASSERT_NE(d, nullptr);
    CopyKvObjectAttributes(GetObjectKvObject(c), GetObjectKvObject(d));
    EXPECT_EQ(d->red, 10);
    EXPECT_EQ(d->transparency, 3);
}

// ------------------------------------------------------------- commands
TEST_F(KvObjects, SetcheckTogglesAndSaysSo)
{
    // The flag lives as long as the program: an earlier test may have left
    // it either way, so the two answers are read in turn.
    std::string text = Typed({"setcheck", "setcheck"});
    size_t on = text.find("Checking is on\n");
    size_t off = text.find("Checking is off\n");
    ASSERT_NE(on, std::string::npos) << text;
    ASSERT_NE(off, std::string::npos) << text;
    const bool was_off = on < off;
    text = Typed({"setcheck"});
    EXPECT_NE(text.find(was_off ? "Checking is on\n" : "Checking is off\n"), std::string::npos)
        << text;
    if (was_off) Typed({"setcheck"});
    EXPECT_EQ(kv_check_mode(), 0);  // the kernel's own mode stays off
}

TEST_F(KvObjects, CpAppliesToLaterWrapsOnly)
{
    HEADER* before = Wrap(NaturalFace(Plane(0, 1, 0, 1)));
    ASSERT_NE(before, nullptr);
    std::string text = Typed({"cp", "3"});
    EXPECT_NE(text.find("Constant parameter density"), std::string::npos) << text;
    EXPECT_EQ(ConstParamDensity, 3);
    HEADER* after = Wrap(NaturalFace(Plane(0, 1, 0, 1)));
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(Kv(before)->isodensity, 1);
    EXPECT_EQ(Kv(before)->kvobject->bezlist.num, 2);
    EXPECT_EQ(Kv(after)->isodensity, 3);
    EXPECT_EQ(Kv(after)->kvobject->bezlist.num, 4);
    // A rebuild of the old one keeps its own density.
    RegenBezlists(before);
    EXPECT_EQ(Kv(before)->kvobject->bezlist.num, 2);
}

TEST_F(KvObjects, KvdebugPrintsABlockPerNode)
{
    HEADER* h = Wrap(NaturalFace(Plane(0, 1, 0, 1)));
    ASSERT_NE(h, nullptr);
    h->flags |= kHeaderSelected;
    std::string text = Typed({"kvdebug"});
    std::regex node("(KV_\\w+) ptr (0x[0-9a-f]+) parent (\\(nil\\)|0x[0-9a-f]+)  next "
                    "(\\(nil\\)|0x[0-9a-f]+)  prev (\\(nil\\)|0x[0-9a-f]+)  child "
                    "(\\(nil\\)|0x[0-9a-f]+)  twin (\\(nil\\)|0x[0-9a-f]+)  kvobp (0x[0-9a-f]+) "
                    "hanger (0x[0-9a-f]+)\n    bezlist num = (\\d+) max = (\\d+)\n");
    std::vector<std::string> kinds;
    for (std::sregex_iterator it(text.begin(), text.end(), node), end; it != end; ++it) {
        kinds.push_back((*it)[1]);
        EXPECT_EQ((*it)[2], (*it)[9]);  // the object's hanger is the node
    }
    ASSERT_EQ(kinds.size(), 9u) << text;
    EXPECT_EQ(kinds[0], "KV_FACE");
    EXPECT_EQ(kinds[1], "KV_TEDGE");
    EXPECT_EQ(kinds[2], "KV_CURVE");
}

// A command that adds one wrapped line, for the undo test.
int AddLineCommand()
{
    const double a[3] = {0, 0, 0}, b[3] = {2, 1, 0};
    return AddKvObject(kv_crv_line(a, b, 3));
}

TEST_F(KvObjects, UndoAndRedoBringObjectsBackWithTheirSpans)
{
    RegisterCommand("TestAddLine", AddLineCommand);
    TypeLine("TestAddLine");
    ASSERT_EQ(CountHeaders(), 1);
    KVOBJHEADER* k = Kv(FirstHeader);
    EXPECT_EQ(k->kvobject->bezlist.num, 1);
    TypeLine("Undo");
    EXPECT_EQ(CountHeaders(), 0);
    EXPECT_EQ(k->kvobject->bezlist.num, 0);  // pooled: no spans
    EXPECT_EQ(k->kvobject->bezlist.bez, nullptr);
    TypeLine("Redo");
    ASSERT_EQ(CountHeaders(), 1);
    EXPECT_EQ(FirstHeader, &k->header);
    EXPECT_EQ(k->kvobject->bezlist.num, 1);
}

TEST_F(KvObjects, CreatePCurvesAddsACurvePerEdge)
{
    HEADER* h = Wrap(NaturalFace(Plane(0, 2, 0, 1)));
    ASSERT_NE(h, nullptr);
    // Until the drawing gives the nodes their display lists, give the first
    // edge's curve a line under the click by hand.
    VIEWPORT* top = nullptr;
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
        char text[64];
        GetWindowText(vp->hwnd, text, sizeof text);
        if (strcmp(text, "Top") == 0) top = vp;
    }
    ASSERT_NE(top, nullptr);
    // The first edge runs along v = 0 from (0, 0, 0) to (2, 0, 0): its
    // curve's display list as the drawing would make it, and a click on
    // its middle.
    DISPLAYOBJ* curve = Kv(h)->kvobject->child->child;
    DLIST* dl = FindOrNewDlist(&curve->dlists, top, 0, 0);
    for (int i = 0; i < curve->bezlist.num; ++i)
        AddBezierScreenLines(dl, &curve->bezlist.bez[i], top, top->rasterproj, 0.5);
    ASSERT_GT(dl->numlines, 0);
    DlineBounds(dl->lines, dl->numlines, &dl->rect);
    const double mid[3] = {1, 0, 0};
    double xy[2];
    ASSERT_TRUE(ProjectPointToScreen(mid, xy, top));
    FlipScreenY(top, xy);  // to window pixels
    const int wx = (int)std::floor(xy[0] + 0.5), wy = (int)std::floor(xy[1] + 0.5);
    // The click waits in the queue for the command's pick.
    PostMessage(top->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(wx, wy));
    PostMessage(top->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(wx, wy));
    RunCommand(FindCommand("CreatePCurves"));
    Settle();
    ASSERT_EQ(CountHeaders(), 5);
    int curves = 0;
    for (HEADER* o = FirstHeader; o; o = o->next) {
        KV_OB* ob = GetObjectKvObject(o);
        if (kv_type(ob) != KV_CURVE_ID) continue;
        ++curves;
        EXPECT_EQ(static_cast<KV_CURVE*>(ob)->dim, 3);
    }
    EXPECT_EQ(curves, 4);
    // One undo step takes all four away.
    TypeLine("Undo");
    EXPECT_EQ(CountHeaders(), 1);
}

TEST_F(KvObjects, IsocurvesAsRecordsNeedARecordList)
{
    ConstParamDensity = 3;
    HEADER* h = Wrap(NaturalFace(Plane(0, 1, 0, 1)));
    ASSERT_NE(h, nullptr);
    auto* face = static_cast<KV_FACE*>(GetObjectKvObject(h));
    LIST wrong;
    InitList(&wrong, sizeof(double), 4);
    headless::AnswerNextMessageBox(IDOK);
    EXPECT_EQ(GetNurbListFromKVFace(&wrong, face), 0);
    EXPECT_EQ(headless::MessageBoxLog().back().text,
              "Call InitList before GetNurbListFromKVFace() !");
    LIST records;
    InitList(&records, sizeof(GK_NURB), 4);
    ASSERT_EQ(GetNurbListFromKVFace(&records, face), 1);
    EXPECT_EQ(records.count, 4);  // two thirds each way
    for (int i = 0; i < records.count; ++i) {
        auto* n = static_cast<GK_NURB*>(GetListItem(&records, i));
        double p[3];
        ASSERT_EQ(EvalNurbPoint(n, NurbParamAt(n, 0.5), p), 1);
        EXPECT_NEAR(p[2], 0.0, 1e-12);
        FreeNurb(n);
    }
    FreeList(&records);
    FreeList(&wrong);
}

int StopAtOnce()
{
    return 1;
}

TEST_F(KvObjects, DrawingAKernelObjectPutsTheTreeBuilderBack)
{
    HEADER* h = Wrap(NaturalFace(Plane(0, 1, 0, 1)));
    ASSERT_NE(h, nullptr);
    VIEWPORT* vp = FirstViewport;
    ASSERT_NE(vp, nullptr);
    EXPECT_EQ(DrawKvObject(vp, GetObjectKvObject(h), 2, nullptr), 1);
    EXPECT_EQ(DrawKvObject(vp, GetObjectKvObject(h), 2, StopAtOnce), 0);
    // Wrapping still builds whole trees afterwards.
    HEADER* again = Wrap(NaturalFace(Plane(0, 1, 0, 1)));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Children(Kv(again)->kvobject).size(), 4u);
    EXPECT_EQ(Kv(again)->kvobject->bezlist.num, 2);
}

TEST_F(KvObjects, RecordsAreAddedAsObjectsAndNodesAnswerTheirScreenBox)
{
    // Inside a command's undo bracket, as a command adds them.
    BeginUndoRecord();
    std::vector<double> cv = {0, 0, 0, 1, 1, 0, 2, 0, 0};
    std::vector<double> knot = {0, 0, 1, 1};
    GK_NURB n = {3, 0, 3, 3, cv.data(), knot.data()};
    ASSERT_EQ(AddKvObjectFromNurb(&n), 1);
    ASSERT_NE(FirstHeader, nullptr);
    EXPECT_EQ(kv_type(GetObjectKvObject(FirstHeader)), KV_CURVE_ID);
    std::vector<double> scv = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    std::vector<double> ku = {0, 1}, kv = {0, 1};
    GK_NURBSRF s = {3, 0, {2, 2}, {2, 2}, {ku.data(), kv.data()}, scv.data()};
    ASSERT_EQ(AddKvObjectFromNurbSrf(&s), 1);
    EXPECT_EQ(kv_type(GetObjectKvObject(FirstHeader)), KV_FACE_ID);
    EXPECT_EQ(AddKvObjectFromNurb(nullptr), 0);
    EndUndoRecord();

    DISPLAYOBJ* root = Kv(FirstHeader)->kvobject;
    double box[4];
    // Added objects are drawn: the root's list covers the face.
    EXPECT_EQ(GetNodeScreenBox(root, FirstViewport, box), 1);
    DLIST* dl = FindOrNewDlist(&root->dlists, FirstViewport, 0, 0);
    ClearDlistContents(dl);
    DLINE line = {};
    line.x1 = 3, line.y1 = 4, line.x2 = 30, line.y2 = 40;
    ASSERT_EQ(AddDline(dl, &line), 1);
    DlineBounds(dl->lines, dl->numlines, &dl->rect);
    ASSERT_EQ(GetNodeScreenBox(root, FirstViewport, box), 1);
    EXPECT_EQ(box[0], 3);
    EXPECT_EQ(box[1], 4);
    EXPECT_EQ(box[2], 30);
    EXPECT_EQ(box[3], 40);
}

// ------------------------------------------------------------- utilities
TEST_F(KvObjects, ListOwnershipIsSetAndClearedOnListsOnly)
{
    KV_FACE* face = NaturalFace(Plane(0, 1, 0, 1));
    size_t from = ConsoleLines().size() - 1;
    clear_list_ownership(face);
    EXPECT_NE(ConsoleTextFrom(from).find("clear_list_ownership error - not an KV_LIST\n"),
              std::string::npos);
    SetListOwnership(face);  // nothing
    KV_LIST* list = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    KV_OB* member = kv_new(KV_POINT_ID);
    kv_list_add(list, member, 1);
    clear_list_ownership(list);
    EXPECT_EQ(list->link0->owned, 0);
    SetListOwnership(list);
    EXPECT_EQ(list->link0->owned, 1);
    kv_delete(reinterpret_cast<KV_OB**>(&list));
    kv_delete(reinterpret_cast<KV_OB**>(&face));
}

TEST_F(KvObjects, CurveQueries)
{
    const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0};
    KV_CURVE* line = kv_crv_line(a, b, 3);
    const double on[3] = {1, 0, 0}, off[3] = {1, 2e-6, 0};
    EXPECT_EQ(IsPointOnKvCurve(on, line), 1);
    EXPECT_EQ(IsPointOnKvCurve(off, line), 0);
    EXPECT_EQ(IsPointOnKvCurve(on, nullptr), 0);
    EXPECT_EQ(IsKvCurveClosed(line), 0);
    EXPECT_EQ(IsKvCircleCurve(line), 0);
    EXPECT_LT(KvDomainStart(line), KvDomainEnd(line));
    // The circle through a half circle's ends and middle is a whole circle
    // of the same radius.
    const double p1[3] = {1, 0, 0}, p2[3] = {0, 1, 0}, p3[3] = {-1, 0, 0};
    int status = 0;
    KV_CURVE* arc = kv_crv_arc_3pt(p1, p2, p3, 3, &status);
    ASSERT_NE(arc, nullptr);
    KV_CURVE* full = KvCurveCircle(line);  // collinear points: no circle
    EXPECT_EQ(full, nullptr);
    full = KvCurveCircle(arc);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(IsKvCurveClosed(full), 1);
    double p[3];
    ASSERT_EQ(kv_eval1_0(0.5 * (KvDomainStart(full) + KvDomainEnd(full)), full, p), 0);
    EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-9);
    kv_delete(reinterpret_cast<KV_OB**>(&full));
    kv_delete(reinterpret_cast<KV_OB**>(&arc));
    kv_delete(reinterpret_cast<KV_OB**>(&line));
}

TEST(KvUtilities, ParameterAndPointListsAreTidied)
{
    kv_init();
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    KV_CURVE* line = kv_crv_line(a, b, 3);
    const double t0 = KvDomainStart(line), t1 = KvDomainEnd(line);
    LIST list;
    InitList(&list, sizeof(double), 4);
    for (double v : {t1 - 1e-12, 0.5 + 1e-11, t0 + 1e-12, 0.5}) AddListItem(&list, &v);
    qsort(list.data, list.count, sizeof(double), CompareDoubles);
    CleanParameterList(&list, line);
    ASSERT_EQ(list.count, 3);
    auto* v = static_cast<double*>(list.data);
    EXPECT_EQ(v[0], t0);
    EXPECT_EQ(v[1], 0.5);
    EXPECT_EQ(v[2], t1);
    FreeList(&list);
    kv_delete(reinterpret_cast<KV_OB**>(&line));

    double three[] = {1, 1, 1, 1 + 1e-5, 1 + 2e-5, 1};
    int count = 3;
    DropRepeated2dPoints(three, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(three[0], 1 + 2e-5);  // the input's last point
    double pts[] = {0, 0, 0, 0, 1, 0, 1, 1e-5, 2, 0};
    count = 5;
    DropRepeated2dPoints(pts, &count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(pts[4], 2);
    EXPECT_EQ(CompareDoubles(&t0, &t1), -1);
    EXPECT_EQ(CompareDoubles(&t1, &t0), 1);
    EXPECT_EQ(CompareDoubles(&t0, &t0), 0);
}

}  // namespace

}  // namespace kvobject_test
