// Edge curves rebuilt from their parameter curves after a face's surface
// was bent: natural faces of a bicubic patch, a rational patch with knots of
// every multiplicity and a cylinder (with its seam), and a face trimmed by
// iso-segments inside the domain running both ways over parameter domains
// of their own; refusals (another trim, a shell) leave the face as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/kv_face_edges.h"
#include "kv/construct/kv_line.h"
#include "kv/construct/kv_topo_bld.h"
#include "kv/object/kv_ob.h"
#include "kv/object/kv_param.h"
#include "kv_srf_util.h"
#include "kv_topo_util.h"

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

TEST(FaceEdges, OtherTrimsAndFacesInShellsAreRefusedUnchanged)
{
    // A triangle: its hypotenuse runs along neither u nor v.
    KV_FACE* triangle =
        kv_bld_face(nullptr, nullptr, nullptr, kvtest::make_srf(bicubic_data()), 0, 0, nullptr);
    kvtest::polygon_bnd({0.5, 0.5, 1.5, 0.5, 1.5, 1.5}, 0, triangle);
    // Iso-segments outside, a diagonal in the hole: nothing is rebuilt,
    // not even the outer loop that comes first.
    KV_FACE* holed = rect_face(kvtest::make_srf(bicubic_data()), 0.2, 1.8, 0.2, 1.8);
    kvtest::polygon_bnd({0.5, 0.5, 0.5, 1.5, 1.5, 0.5}, 1, holed);
    // A natural face in a shell.
    KV_FACE* owned = kvtest::natural_face(kvtest::make_srf(bicubic_data()), 1);
    KV_SHELL* shell = kv_bld_shell(nullptr, nullptr, nullptr, 0, owned);
    ASSERT_TRUE(triangle && holed && owned && shell);
    for (KV_FACE* face : {triangle, holed, owned}) {
        bend(face->srf);
        KV_OB* before = kv_copy(face);
        EXPECT_EQ(kv_face_edges_rebuildable(face), 0);
        EXPECT_EQ(kv_face_rebuild_edges(face, 0.01), -1);
        EXPECT_EQ(kv_compare(face, before), 0);
        kv_delete(&before);
    }
    // A single edge off the iso-lines on its own.
    KV_TEDGE* hyp = triangle->ob->te0->prev;
    EXPECT_EQ(kv_te_rebuild_edge(triangle->srf, hyp, 0.01), -1);
    EXPECT_EQ(kv_face_rebuild_edges(nullptr, 0.01), -1);
    KV_OB* ob = triangle;
    kv_delete(&ob);
    ob = holed;
    kv_delete(&ob);
    ob = shell;
    kv_delete(&ob);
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
