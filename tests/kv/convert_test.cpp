// Conversions to the class a caller needs, faces and shells from surfaces,
// shell reversal and the outer value's naked-edge rule: inputs untouched,
// results of the right shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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

// A spline made the curve's own member gives what the copying conversion
// gives: the same members (split at the same kinks) and the input's points.
TEST_F(Conversions, ASplineTakenIntoItsCurveIsWhatACopyGives)
{
    struct Row {
        const char* name;
        int m;
        std::vector<double> knots, points;
        int members;
    };
    const Row rows[] = {
        {"two kinks", 1, {0, 1, 2, 3}, {0, 0, 1, 0, 1, 1, 2, 1}, 3},
        {"closed square", 1, {0, 1, 2, 3, 4}, {0, 0, 1, 0, 1, 1, 0, 1, 0, 0}, 4},
        {"smooth cubic", 3, {0, 0, 0, 1, 2, 2, 3, 4, 4, 4}, {0, 0, 1, 2, 2, 3, 3, 1, 4, 0, 5, 2, 6, 2, 7, 0}, 1},
        {"cubic kinked at a triple knot", 3, {0, 0, 0, 1, 1, 1, 2, 2, 2},
         {0, 0, 1, 1, 2, 1, 3, 0, 4, 2, 5, 2, 6, 0}, 2},
    };
    for (const Row& r : rows) {
        KV_SPLINE* input = kvtest::make_spline(2, r.m, r.knots, r.points);
        ASSERT_NE(input, nullptr) << r.name;
        KV_OB* copied = nullptr;
        ASSERT_EQ(kv_convert_to_crv(input, &copied), 0) << r.name;
        auto* taken = static_cast<KV_SPLINE*>(kv_copy(input));
        KV_SPLINE* const member = taken;
        KV_OB* made = nullptr;
        ASSERT_EQ(kv_convert_spline_to_crv(&taken, &made), 0) << r.name;
        EXPECT_EQ(taken, nullptr) << r.name;
        ASSERT_EQ(kv_type(made), KV_CURVE_ID) << r.name;
        auto* crv = static_cast<KV_CURVE*>(made);
        EXPECT_EQ(crv->nbs, r.members) << r.name;
        bool found = false;
        KV_SPLINE* b = crv->bs0;
        for (int i = 0; i < crv->nbs; ++i, b = b->next) found = found || b == member;
        EXPECT_TRUE(found) << r.name << ": the spline is not one of the members";
        EXPECT_EQ(kv_compare(made, copied), 0) << r.name;
        // Along the whole domain the curve is the input's de Boor value.
        const double t0 = r.knots[static_cast<size_t>(r.m - 1)], t1 = r.knots[r.knots.size() - static_cast<size_t>(r.m)];
        for (int k = 0; k <= 64; ++k) {
            const double t = t0 + (t1 - t0) * k / 64.0;
            const std::vector<double> want = kvtest::eval(input, std::min(t, t1 - 1e-12));
            double got[2];
            ASSERT_GE(kv_eval1_0(std::min(t, t1 - 1e-12), made, got), 0) << r.name;
            EXPECT_NEAR(got[0], want[0], 1e-9) << r.name << " t " << t;
            EXPECT_NEAR(got[1], want[1], 1e-9) << r.name << " t " << t;
        }
        kv_delete(&made);
        kv_delete(&copied);
        kv_delete(reinterpret_cast<KV_OB**>(&input));
    }
    // What is not a spline is left to the caller; a missing output.
    KV_SURFACE* srf = kvtest::plane_srf(0, 1, 0, 1);
    auto* not_spline = reinterpret_cast<KV_SPLINE*>(srf);
    KV_OB* out = nullptr;
    EXPECT_EQ(kv_convert_spline_to_crv(&not_spline, &out), -3);
    EXPECT_EQ(not_spline, reinterpret_cast<KV_SPLINE*>(srf));
    EXPECT_EQ(out, nullptr);
    KV_SPLINE* none = nullptr;
    EXPECT_EQ(kv_convert_spline_to_crv(&none, &out), -3);
    EXPECT_EQ(kv_convert_spline_to_crv(nullptr, &out), -3);
    KV_SPLINE* kept = kvtest::make_spline(2, 1, {0, 1}, {0, 0, 1, 0});
    EXPECT_EQ(kv_convert_spline_to_crv(&kept, nullptr), -1);
    EXPECT_NE(kept, nullptr);
    kv_delete(reinterpret_cast<KV_OB**>(&kept));
    kv_delete(reinterpret_cast<KV_OB**>(&srf));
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
