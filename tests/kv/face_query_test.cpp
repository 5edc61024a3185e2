// Loop orientation, edges through points, natural boundaries, sample points,
// sides of p-curves, and the outer, point and containment tests as far as
// they go without the trimmed-edge/face intersection.
#include <gtest/gtest.h>

#include <vector>

#include "face_shell_fixtures.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_stream.h"
#include "kv/topology/kv_face_query.h"
#include "kv/topology/kv_shell_outer.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace face_query_test {

using namespace kvtest;

namespace {

TEST(BndOrient, NaturalLoopCounterClockwiseReversedClockwise)
{
    KV_FACE* face = natural_face(plane_srf(0, 3, 0, 1), 1);
    EXPECT_EQ(kv_bnd_orient(face->ob), 0);
    int st = 0;
    EXPECT_EQ(kv_bnd_orient_st(face->ob, &st), 0);
    EXPECT_EQ(st, 0);
    // A hole running clockwise, tall and wide.
    for (const std::vector<double>& uv :
         {std::vector<double>{0.2, 0.2, 0.2, 0.8, 0.4, 0.8, 0.4, 0.2},
          std::vector<double>{1, 0.4, 1, 0.6, 2.5, 0.6, 2.5, 0.4}}) {
        KV_BOUNDARY* hole = polygon_bnd(uv, 1, face);
        EXPECT_EQ(kv_bnd_orient(hole), 1);
    }
    EXPECT_EQ(kv_bnd_orient_st(nullptr, &st), -2);
    KV_OB* o = face;
    kv_delete(&o);
}

TEST(BndOrient, UndecidedLoopReportsAndGivesMinusOne)
{
    // A loop squeezed into a line: the extents shrink below the tolerance.
    KV_BOUNDARY* bnd = polygon_bnd({0, 0, 1e-12, 0, 1e-12, 1e-12}, 0, nullptr);
    int st = 0;
    EXPECT_EQ(kv_bnd_orient_st(bnd, &st), -1);
    EXPECT_EQ(st, 7760);
    EXPECT_EQ(kv_bnd_orient(bnd), -1);
    KV_OB* o = bnd;
    kv_delete(&o);
}

// The first cut line v = 0.65717610598 of a unit box runs through the
// leftmost corner (0, h) of a flap, where the loop turns back up: the
// crossing there is passed over for a lower line, whichever way the loop
// runs.
TEST(BndOrient, ACutThroughAVertexIsSkipped)
{
    const double h = 0.65717610598;
    const std::vector<double> ccw = {0.4, 0, 1, 0, 1, 1, 0.2, 1, 0, h, 0.4, 0.9};
    std::vector<double> cw;
    for (size_t i = ccw.size(); i >= 2; i -= 2) cw.insert(cw.end(), {ccw[i - 2], ccw[i - 1]});
    const struct {
        const char* what;
        const std::vector<double>& uv;
        int orient;
    } cases[] = {{"counter-clockwise", ccw, 0}, {"clockwise", cw, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KV_BOUNDARY* bnd = polygon_bnd(c.uv, 0, nullptr);
        ASSERT_NE(bnd, nullptr);
        int st = 0;
        EXPECT_EQ(kv_bnd_orient_st(bnd, &st), c.orient);
        EXPECT_EQ(st, 0);
        KV_OB* o = bnd;
        kv_delete(&o);
    }
}

TEST(FaceEdgeAtPt, CornerInsideAndNone)
{
    KV_SHELL* cube = cube_shell();
    KV_FACE* f = cube->face0;
    double P0[3];
    ASSERT_EQ(kv_shell_sample_pt(cube, P0), 1);
    KV_TE_AT at{nullptr, -1};
    int st = 0;
    EXPECT_EQ(kv_face_edge_at_pt(P0, f, &at, &st), 2);
    EXPECT_EQ(at.te, f->ob->te0);
    double d[2];
    kv_domain(kv_te_edge(at.te), d);
    EXPECT_EQ(at.t, d[0]);
    // The middle of the first edge.
    double M[3];
    kv_eval1_0(0.5 * (d[0] + d[1]), kv_te_edge(f->ob->te0), M);
    EXPECT_EQ(kv_face_edge_at_pt(M, f, &at, &st), 1);
    const double far[3] = {5, 5, 5};
    EXPECT_EQ(kv_face_edge_at_pt(far, f, &at, &st), 0);
    KV_OB* o = cube;
    kv_delete(&o);
}

TEST(TeTNearEnd, FlipnormAndRevedgeDecide)
{
    KV_FACE* face = natural_face(plane_srf(0, 1, 0, 1), 1);
    KV_TEDGE* te = face->ob->te0;  // 3-D curve on [0, 1]
    struct CASE {
        double t;
        int flip, rev, want;
    } cases[] = {{0.9, 0, 0, 1}, {0.1, 0, 0, 0}, {0.9, 1, 0, 0}, {0.1, 1, 0, 1}, {0.5, 0, 0, 0}};
    for (const CASE& c : cases) {
        face->flipnorm = c.flip;
        te->revedge = c.rev;
        EXPECT_EQ(kv_te_t_near_end(c.t, te), c.want) << c.t << " " << c.flip;
    }
    te->revedge = 0;
    face->flipnorm = 0;
    EXPECT_EQ(kv_te_t_near_end(0.5, nullptr), 0);
    KV_OB* o = face;
    kv_delete(&o);
}

TEST(FaceNaturalBnd, NaturalFacesOnlyAndNeighbouringCorners)
{
    const double c[3] = {0, 0, 0};
    KV_FACE* plane = natural_face(plane_srf(0, 1, 0, 2), 1);
    KV_FACE* sphere = natural_face(make_srf(sphere_data(1, c)), 1);
    EXPECT_EQ(kv_face_has_natural_bnd(plane), 1);
    EXPECT_EQ(kv_face_has_natural_bnd(sphere), 1);
    // A diagonal 3-D edge between opposite corners of an open patch.
    const double A[3] = {0, 0, 0}, B[3] = {1, 2, 0};
    KV_OB* old = plane->ob->te0->edge;
    plane->ob->te0->edge = kv_crv_line(A, B, 3);
    EXPECT_EQ(kv_face_has_natural_bnd(plane), 0);
    kv_delete(&plane->ob->te0->edge);
    plane->ob->te0->edge = old;
    // A hole makes the face trimmed.
    polygon_bnd({0.2, 0.2, 0.2, 0.8, 0.4, 0.8}, 1, plane);
    EXPECT_EQ(kv_face_has_natural_bnd(plane), 0);
    KV_OB* a = plane;
    KV_OB* b = sphere;
    kv_delete(&a);
    kv_delete(&b);
}

TEST(PcrvOnSide, EachSideAndNone)
{
    struct CASE {
        double a[2], b[2];
        int side;
    } cases[] = {{{0, 0}, {1, 0}, 1},    {{1, 0}, {1, 2}, 2}, {{1, 2}, {0, 2}, 3},
                 {{0, 2}, {0, 0}, 4},    {{0, 1}, {1, 1}, 0}, {{0, 0}, {1, 2}, 0},
                 {{0, 1e-12}, {1, 0}, 1}};
    for (const CASE& c : cases) {
        KV_CURVE* crv = kv_crv_line_t(0, 1, c.a, c.b, 2);
        EXPECT_EQ(kv_pcrv_on_side(crv, 0, 1, 0, 2, 1e-10, 1e-10), c.side);
        KV_OB* o = crv;
        kv_delete(&o);
    }
}

TEST(ShellSetOuter, DecidedValuesStayUndecidedAndOpenGiveZero)
{
    KV_SHELL* cube = cube_shell();
    cube->outer = -1;
    EXPECT_EQ(kv_shell_set_outer(cube), -1);
    cube->outer = 1;
    EXPECT_EQ(kv_shell_set_outer(cube), 1);
    // 2 is decided again: the cube's normals point out.
    cube->outer = 2;
    EXPECT_EQ(kv_shell_set_outer(cube), 1);
    KV_SHELL* sheet = sheet_shell(1);
    EXPECT_EQ(kv_shell_set_outer(sheet), 0);
    EXPECT_EQ(sheet->outer, 0);
    KV_OB* a = cube;
    KV_OB* b = sheet;
    kv_delete(&a);
    kv_delete(&b);
}

TEST(ShellOuter, TwoIsWrittenAsNotDecided)
{
    KV_SHELL* cube = cube_shell();
    cube->outer = 2;
    KV_MEMBUF* buf = kv_write_to_buf(cube);
    ASSERT_TRUE(buf);
    KV_OB* back = kv_read_from_buf(buf);
    kv_buf_free(&buf);
    ASSERT_TRUE(back);
    EXPECT_EQ(static_cast<KV_SHELL*>(back)->outer, 0);
    KV_OB* a = cube;
    kv_delete(&a);
    kv_delete(&back);
}

// A point outside the shell's box, or a shell with a naked edge, is
// answered without starting the ray (no allocation); a point inside the
// box starts it.
TEST(PtInShell, OutsideTheBoxAndApartShells)
{
    KV_SHELL* a = cube_shell();
    KV_SHELL* b = cube_shell();
    KV_SHELL* sheet = sheet_shell(0);
    struct Case {
        const char* name;
        KV_SHELL* shell;
        double P[3];
        bool ray;  // whether the ray step starts
        int in;
    } cases[] = {
        {"beyond every corner", a, {3, 3, 3}, false, 0},
        {"beside one face only", a, {0.5, 0.5, 1.2}, false, 0},
        {"below the box", a, {0.5, -0.01, 0.5}, false, 0},
        {"inside the box", a, {0.3, 0.6, 0.4}, true, 1},
        {"sheet with naked edges", sheet, {0.5, 0.5, 0}, false, 0},
    };
    for (const Case& c : cases) {
        kv_alloc_fail_at(1000000000);
        EXPECT_EQ(kv_pt_in_shell(c.P, c.shell, 1e-6), c.in) << c.name;
        const long made = kv_alloc_count();
        kv_alloc_fail_at(0);
        EXPECT_EQ(made > 0, c.ray) << c.name;
    }
    const double d[3] = {5, 0, 0};
    kv_translate(b, d);
    kv_alloc_fail_at(1000000000);
    EXPECT_EQ(kv_shell_in_shell(a, b, 1e-6), 0);
    EXPECT_EQ(kv_alloc_count(), 0) << "boxes apart: no sample point, no ray";
    kv_alloc_fail_at(0);
    EXPECT_EQ(kv_shell_in_shell(nullptr, b, 1e-6), 0);
    KV_OB* x = a;
    KV_OB* y = b;
    KV_OB* z = sheet;
    kv_delete(&x);
    kv_delete(&y);
    kv_delete(&z);
}

}  // namespace

}  // namespace face_query_test
