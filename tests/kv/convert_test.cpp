// Conversions to the class a caller needs, faces and shells from surfaces,
// shell reversal and the outer value's naked-edge rule: inputs untouched,
// results of the right shape.
#include <gtest/gtest.h>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/kv_convert.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/topology/kv_shell_outer.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace convert_test {

namespace {

class Conversions : public ::testing::Test {
protected:
    void SetUp() override { kv_init(); }
};

int EdgeCount(KV_FACE* face)
{
    int n = 0;
    for (KV_BOUNDARY* b : kvtest::bnds_of(face)) n += (int)kvtest::edges_of(b).size();
    return n;
}

TEST_F(Conversions, SplinesAndCurvesBecomeCurvesAndSplines)
{
    const double a[3] = {0, 0, 0}, b[3] = {1, 2, 0}, c[3] = {3, 2, 0};
    KV_CURVE* line = kv_crv_line(a, b, 3);
    KV_OB* crv = nullptr;
    ASSERT_EQ(kv_convert_to_crv(line->bs0, &crv), 0);
    ASSERT_EQ(kv_type(crv), KV_CURVE_ID);
    EXPECT_EQ(static_cast<KV_CURVE*>(crv)->nbs, 1);
    EXPECT_NE(static_cast<KV_CURVE*>(crv)->bs0, line->bs0);  // a copy
    kv_delete(&crv);

    const double pts[] = {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]};
    KV_CURVE* poly = nullptr;
    ASSERT_EQ(kv_polyline(3, pts, &poly), 0);
    KV_SPLINE* bs = nullptr;
    ASSERT_EQ(kv_convert_to_bs(poly, &bs), 0);
    double d[2], p[3];
    ASSERT_EQ(kv_domain(bs, d), 0);
    ASSERT_EQ(kv_eval1_0(d[1], bs, p), 0);
    EXPECT_NEAR(p[0], 3, 1e-12);
    EXPECT_EQ(poly->nbs, 1);  // one spline of two legs, untouched
    kv_delete(reinterpret_cast<KV_OB**>(&bs));
    // As a curve it is split at its kink.
    ASSERT_EQ(kv_convert_to_crv(poly, &crv), 0);
    EXPECT_EQ(static_cast<KV_CURVE*>(crv)->nbs, 2);
    EXPECT_EQ(poly->nbs, 1);
    kv_delete(&crv);

    // Classes that do not convert, and a missing output.
    KV_SURFACE* srf = kvtest::plane_srf(0, 1, 0, 1);
    EXPECT_EQ(kv_convert_to_crv(srf, &crv), -3);
    EXPECT_EQ(crv, nullptr);
    EXPECT_EQ(kv_convert_to_bs(srf, &bs), -3);
    EXPECT_EQ(kv_convert_to_crv(poly, nullptr), -1);
    KV_FACE* face = nullptr;
    EXPECT_EQ(kv_convert_to_face(line, &face), -3);
    kv_delete(reinterpret_cast<KV_OB**>(&srf));
    kv_delete(reinterpret_cast<KV_OB**>(&poly));
    kv_delete(reinterpret_cast<KV_OB**>(&line));
}

TEST_F(Conversions, SurfacesBecomeFacesAndShells)
{
    KV_SURFACE* srf = kvtest::plane_srf(0, 2, 0, 1);
    KV_FACE* face = nullptr;
    ASSERT_EQ(kv_convert_to_face(srf, &face), 0);
    EXPECT_NE(face->srf, srf);
    EXPECT_EQ(EdgeCount(face), 4);
    KV_FACE* copy = nullptr;
    ASSERT_EQ(kv_convert_to_face(face, &copy), 0);
    EXPECT_EQ(EdgeCount(copy), 4);
    kv_delete(reinterpret_cast<KV_OB**>(&copy));
    kv_delete(reinterpret_cast<KV_OB**>(&face));

    // A shell takes the surface and clears the caller's pointer; an open
    // patch is not closed, a sphere (closed around, collapsed at both
    // poles) is.
    KV_OB* open = srf;
    KV_SHELL* shell = kv_shell_from_srf(&open);
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(open, nullptr);
    EXPECT_EQ(shell->outer, 0);
    EXPECT_EQ(shell->face0->owner, shell);
    kv_delete(reinterpret_cast<KV_OB**>(&shell));
    const double centre[3] = {0, 0, 0};
    KV_OB* sphere = kvtest::make_srf(kvtest::sphere_data(1.0, centre));
    shell = kv_shell_from_srf(&sphere);
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->outer, 1);
    kv_shell_flip(shell);
    EXPECT_EQ(shell->outer, -1);
    EXPECT_EQ(shell->face0->flipnorm, 1);
    kv_delete(reinterpret_cast<KV_OB**>(&shell));
    KV_OB* line = nullptr;
    EXPECT_EQ(kv_shell_from_srf(&line), nullptr);
}

TEST_F(Conversions, AShellWithANakedEdgeIsOpen)
{
    KV_FACE* a = kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 1);
    KV_SHELL* shell = kv_shell_from_faces(a);
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->outer, 0);
    EXPECT_EQ(a->owner, shell);
    shell->outer = 1;  // claimed closed, but its edges are naked
    kv_shell_set_outer(shell);
    EXPECT_EQ(shell->outer, 0);
    kv_delete(reinterpret_cast<KV_OB**>(&shell));
    EXPECT_EQ(kv_shell_from_faces(nullptr), nullptr);
}

}  // namespace

}  // namespace convert_test
