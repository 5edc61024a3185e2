// Edge curves rebuilt from their parameter curves after a face's surface
// was bent: natural faces of a bicubic patch, a rational patch with knots of
// every multiplicity and a cylinder (with its seam), and a face trimmed by
// iso-segments inside the domain running both ways over parameter domains
// of their own; refusals (another trim, a shell) leave the face as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/face/kv_face_edges.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_srf_util.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv_curve_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace face_edges_test {

namespace {

using kvtest::SrfData;

// A bicubic patch of two by two spans with wavy heights.
SrfData bicubic_data()
{
    SrfData d;
    d.mu = d.mv = 3;
    d.nu = d.nv = 2;
    d.ku = d.kv = {0, 0, 0, 1, 2, 2, 2};
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) {
            d.pts.push_back(i + 0.2 * std::sin(j));
            d.pts.push_back(j + 0.1 * i * i);
            d.pts.push_back(std::sin(0.8 * i) * std::cos(0.5 * j));
        }
    return d;
}

// Bends the surface's control net by a non-affine map (homogeneous
// coordinates are left as stored: the map is the net's, not the shape's).
void bend(KV_SURFACE* srf)
{
    for (KV_SNODE* row = srf->node0; row; row = row->vnext == srf->node0 ? nullptr : row->vnext)
        for (KV_SNODE* n = row; n; n = n->unext == row ? nullptr : n->unext)
            if (n->Pw) {
                const double x = n->Pw[0], y = n->Pw[1];
                n->Pw[0] = x + 0.15 * y * y;
                n->Pw[2] += 0.2 * x * x - 0.1 * x * y;
            }
    kv_update_box(srf);
}

// Every edge with a 3-D curve runs over the surface along its parameter
// curve: edge(t) = S(pedge(t)) at 41 parameters of the pedge's domain.
void expect_on_surface(KV_FACE* face, const char* what)
{
    for (KV_BOUNDARY* b : kvtest::bnds_of(face))
        for (KV_TEDGE* te : kvtest::edges_of(b)) {
            if (!te->edge) continue;
            EXPECT_EQ(te->e_tol, 0) << what;
            EXPECT_EQ(te->revedge, 0) << what;
            EXPECT_EQ(te->gcon, -1) << what;
            if (te->twin) {
                EXPECT_EQ(te->twin->revedge, 1) << what;
            }
            double d[2];
            ASSERT_EQ(kv_domain(te->pedge, d), 0);
            for (int i = 0; i <= 40; ++i) {
                const double t = d[0] + (d[1] - d[0]) * i / 40.0;
                double uv[2], want[3], got[3];
                ASSERT_EQ(kv_eval1_0(t, te->pedge, uv), 0);
                ASSERT_EQ(kv_eval2_0(uv[0], uv[1], face->srf, want), 0);
                ASSERT_EQ(kv_eval1_0(t, te->edge, got), 0) << what;
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(got[k], want[k], 1e-12) << what << " t=" << t;
            }
        }
}

// A free face on srf bounded by the rectangle [u0, u1] x [v0, v1] of
// straight edges over [0, 1] each, with placeholder 3-D lines.
KV_FACE* rect_face(KV_SURFACE* srf, double u0, double u1, double v0, double v1)
{
    KV_FACE* face = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, nullptr);
    kvtest::polygon_bnd({u0, v0, u1, v0, u1, v1, u0, v1}, 0, face);
    return face;
}

TEST(FaceEdges, RebuiltEdgesFollowTheBentSurfaceAlongTheirIsoSegments)
{
    const double c[3] = {0, 0, 0};
    struct Case {
        const char* name;
        KV_FACE* face;
        bool checks = true;
    } cases[] = {
        {"natural bicubic", kvtest::natural_face(kvtest::make_srf(bicubic_data()), 1)},
        {"natural rational", kvtest::natural_face(kvtest::make_srf(kvtest::wavy_data(1)), 1),
         false},
        {"natural homogeneous", kvtest::natural_face(kvtest::make_srf(kvtest::wavy_data(-1)), 1),
         false},
        {"natural cylinder",
         kvtest::natural_face(kvtest::make_srf(kvtest::cylinder_data(2, 3)), 1)},
        {"inner rectangle", rect_face(kvtest::make_srf(bicubic_data()), 0.5, 1.5, 0.25, 1.75)},
        // Ends on interior and full knots of the rational surface.
        {"rectangle on knots", rect_face(kvtest::make_srf(kvtest::wavy_data(1)), 1, 3.5, 0.3, 1.5)},
        {"sphere cap", rect_face(kvtest::make_srf(kvtest::sphere_data(1, c)), 0.5, 3, 1.2, 1.8)},
    };
    for (Case& k : cases) {
        ASSERT_NE(k.face, nullptr) << k.name;
        // The face's own edges first, then again after the bend.
        ASSERT_EQ(kv_face_rebuild_edges(k.face, 0.01), 0) << k.name;
        // The placeholder lines of the rectangles were off the surface; the
        // wavy surface's v iso-curves (an empty span) fail the spline check
        // however they are made.
        if (k.checks) {
            EXPECT_TRUE(kvtest::face_checks(k.face)) << k.name;
        }
        expect_on_surface(k.face, k.name);
        bend(k.face->srf);
        ASSERT_EQ(kv_face_rebuild_edges(k.face, 0.01), 0) << k.name;
        expect_on_surface(k.face, k.name);
        for (KV_BOUNDARY* b : kvtest::bnds_of(k.face))
            for (KV_TEDGE* te : kvtest::edges_of(b))
                if (te->edge) {
                    EXPECT_EQ(static_cast<KV_CURVE*>(te->edge)->nbs, 1) << k.name;
                }
        KV_OB* ob = k.face;
        kv_delete(&ob);
    }
}

TEST(FaceEdges, AnEdgeThatIsABareSplineBecomesACurve)
{
    KV_FACE* face = rect_face(kvtest::make_srf(bicubic_data()), 0.5, 1.5, 0.25, 1.75);
    KV_TEDGE* te = face->ob->te0;
    KV_CURVE* crv = static_cast<KV_CURVE*>(te->edge);
    te->edge = crv->bs0;  // the line's only member, taken out of the curve
    crv->bs0 = crv->bs = nullptr;
    crv->nbs = 0;
    KV_OB* empty = crv;
    kv_delete(&empty);
    ASSERT_EQ(kv_face_rebuild_edges(face, 0.01), 0);
    EXPECT_EQ(kv_type(te->edge), KV_CURVE_ID);
    expect_on_surface(face, "bare spline");
    KV_OB* ob = face;
    kv_delete(&ob);
}

// A loop of one edge on the circle of radius r about (cu, cv), clockwise
// (a hole), its 3-D curve a placeholder off the surface.
KV_BOUNDARY* circle_hole(KV_FACE* face, double cu, double cv, double r)
{
    int err = 0;
    const double c2[2] = {cu, cv}, c3[3] = {cu, cv, 0}, n[3] = {0, 0, 1};
    KV_SPLINE* p = kv_bs_circle_cr(c2, r, nullptr, 2, &err);
    KV_SPLINE* e = kv_bs_circle_cr(c3, r, n, 3, &err);
    kv_bs_reverse(p);
    kv_bs_reverse(e);
    KV_CURVE* pc = kvtest::curve_of(p, 1);
    KV_CURVE* ec = kvtest::curve_of(e, 1);
    kv_obj_box(pc);
    kv_obj_box(ec);
    KV_TEDGE* te = kv_bld_tedge(nullptr, nullptr, nullptr, ec, 0, 0, -1, 1, pc, 0, nullptr);
    KV_BOUNDARY* bnd = kv_bld_boundary(face->ob, nullptr, face, 1, te);
    kv_update_box(bnd);
    return bnd;
}

// Largest distance from S(pedge(t)) to the edge curve (nearest point by
// sampling) over 61 parameters of every edge with a 3-D curve.
double worst_gap(KV_FACE* face)
{
    double worst = 0;
    for (KV_BOUNDARY* b : kvtest::bnds_of(face))
        for (KV_TEDGE* te : kvtest::edges_of(b)) {
            if (!te->edge) continue;
            double d[2];
            if (kv_domain(te->pedge, d) != 0) return 1e9;
            for (int i = 0; i <= 60; ++i) {
                const double t = d[0] + (d[1] - d[0]) * i / 60.0;
                double uv[2], want[3];
                if (kv_eval1_0(t, te->pedge, uv) != 0 ||
                    kv_eval2_0(uv[0], uv[1], face->srf, want) != 0)
                    return 1e9;
                double gap = 0;
                kvtest::crv_nearest_t(static_cast<KV_CURVE*>(te->edge),
                                      kvtest::Pt(want, want + 3), &gap, 301);
                worst = std::fmax(worst, gap);
            }
        }
    return worst;
}

// Other trims are fitted onto the bent surface to the tolerance: a circular
// hole in a bicubic face and a triangle's hypotenuse.
TEST(FaceEdges, OtherTrimsAreFittedWithinTheTolerance)
{
    KV_FACE* holed = rect_face(kvtest::make_srf(bicubic_data()), 0.2, 1.8, 0.2, 1.8);
    circle_hole(holed, 1, 1, 0.45);
    KV_FACE* triangle =
        kv_bld_face(nullptr, nullptr, nullptr, kvtest::make_srf(bicubic_data()), 0, 0, nullptr);
    kvtest::polygon_bnd({0.5, 0.5, 1.5, 0.5, 1.5, 1.5}, 0, triangle);
    for (KV_FACE* face : {holed, triangle}) {
        EXPECT_EQ(kv_face_edges_rebuildable(face), 1);
        ASSERT_EQ(kv_face_rebuild_edges(face, 0.01), 0);
        bend(face->srf);
        EXPECT_GT(worst_gap(face), 0.05);  // the bend moved the surface away
        ASSERT_EQ(kv_face_rebuild_edges(face, 0.01), 0);
        EXPECT_LE(worst_gap(face), 0.01);
        for (KV_BOUNDARY* b : kvtest::bnds_of(face))
            for (KV_TEDGE* te : kvtest::edges_of(b)) {
                const bool iso = kv_pcrv_side_code(te->pedge) != 0;
                EXPECT_EQ(te->e_tol, iso ? 0 : 0.01);
                EXPECT_EQ(te->revedge, 0);
                EXPECT_EQ(kv_type(te->edge), KV_CURVE_ID);
            }
        EXPECT_TRUE(kvtest::face_checks(face));
        kvtest::del(face);
    }
}

// A failing edge (a parameter curve of one point) after edges that could be
// rebuilt: nothing is installed; a face in a shell is refused outright.
TEST(FaceEdges, FailuresAndFacesInShellsLeaveTheFaceUnchanged)
{
    KV_FACE* failing = rect_face(kvtest::make_srf(bicubic_data()), 0.2, 1.8, 0.2, 1.8);
    KV_CURVE* dot = kvtest::curve_of(kvtest::make_spline(2, 1, {0, 1}, {1, 1, 1, 1}));
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    KV_TEDGE* te = kv_bld_tedge(nullptr, nullptr, nullptr, (KV_OB*)kv_crv_line_t(0, 1, a, b, 3), 0,
                                0, -1, 1, dot, 0, nullptr);
    kv_bld_boundary(failing->ob, nullptr, failing, 1, te);
    KV_FACE* owned = kvtest::natural_face(kvtest::make_srf(bicubic_data()), 1);
    KV_SHELL* shell = kv_bld_shell(nullptr, nullptr, nullptr, 0, owned);
    ASSERT_TRUE(failing && owned && shell);
    for (KV_FACE* face : {failing, owned}) {
        bend(face->srf);
        KV_OB* before = kv_copy(face);
        EXPECT_EQ(kv_face_rebuild_edges(face, 0.01), -1);
        EXPECT_EQ(kv_compare(face, before), 0);
        kv_delete(&before);
    }
    EXPECT_EQ(kv_face_edges_rebuildable(failing), 1);
    EXPECT_EQ(kv_face_edges_rebuildable(owned), 0);
    EXPECT_EQ(kv_te_rebuild_edge(failing->srf, te, 0.01), -1);
    EXPECT_EQ(kv_face_rebuild_edges(nullptr, 0.01), -1);
    kvtest::del(failing);
    kvtest::del(shell);
}

TEST(FaceEdges, SideCodesOfParameterCurves)
{
    struct Case {
        double a[2], b[2];
        int code;
    } cases[] = {
        {{0, 1}, {2, 1}, 1}, {{2, 0}, {2, 3}, 2},      {{2, 1}, {0, 1}, 3},
        {{2, 3}, {2, 0}, 4}, {{0, 0}, {1, 1e-300}, 0},
    };
    for (const Case& k : cases) {
        KV_OB* line = (KV_OB*)kv_crv_line_t(0, 1, k.a, k.b, 2);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(kv_pcrv_side_code((KV_CURVE*)line), k.code) << k.a[0] << "," << k.a[1];
        kv_delete(&line);
    }
    // A 3-D line is no parameter curve.
    const double p[3] = {0, 0, 0}, q[3] = {1, 0, 0};
    KV_OB* line3 = (KV_OB*)kv_crv_line_t(0, 1, p, q, 3);
    EXPECT_EQ(kv_pcrv_side_code((KV_CURVE*)line3), 0);
    kv_delete(&line3);
}

}  // namespace

}  // namespace face_edges_test
