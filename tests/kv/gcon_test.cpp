// Edge continuity across seams (a closed box, a cylinder split in two),
// its cache and resets; surface feet by Newton steps; the meeting point of
// a spline's end tangents.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/face/kv_gcon.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace gcon_test {

using kvtest::del;

namespace {

// A shell of faces, each bounded by its surface's natural boundary with 3-D
// edges, the faces chained in the order given.
KV_SHELL* shell_of(const std::vector<KV_SURFACE*>& srfs)
{
    KV_FACE* first = nullptr;
    KV_FACE* last = nullptr;
    for (KV_SURFACE* s : srfs) {
        KV_BOUNDARY* bnd = kv_srf_natural_bnd(s, 1);
        last = kv_bld_face(nullptr, last, nullptr, s, 0, 0, bnd);
        if (!first) first = last;
    }
    return kv_bld_shell(nullptr, nullptr, nullptr, 0, first);
}

std::vector<KV_TEDGE*> edges_of(KV_SHELL* sh)
{
    std::vector<KV_TEDGE*> out;
    KV_FACE* f = sh->face0;
    do {
        for (KV_BOUNDARY* b : kvtest::bnds_of(f))
            for (KV_TEDGE* e : kvtest::edges_of(b)) out.push_back(e);
        f = f->next;
    } while (f != sh->face0);
    return out;
}

bool same_point(const double* a, const double* b)
{
    return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]) < 1e-9;
}

// Start, middle and end of a 3-D edge.
void ends(KV_OB* crv, double (*p)[3])
{
    double dom[2];
    kv_domain(crv, dom);
    kv_eval_crv_pt(dom[0], crv, p[0]);
    kv_eval_crv_pt(0.5 * (dom[0] + dom[1]), crv, p[1]);
    kv_eval_crv_pt(dom[1], crv, p[2]);
}

// Twins the edges that run along one 3-D curve: the later edge gives its
// curve up and takes the earlier one's, reversed when it runs against it.
void twin_shared_edges(KV_SHELL* sh)
{
    std::vector<KV_TEDGE*> es = edges_of(sh);
    for (size_t i = 0; i < es.size(); ++i)
        for (size_t k = i + 1; k < es.size(); ++k) {
            KV_TEDGE* a = es[i];
            KV_TEDGE* b = es[k];
            if (a->twin || b->twin || !a->edge || !b->edge) continue;
            double pa[3][3], pb[3][3];
            ends(a->edge, pa);
            ends(b->edge, pb);
            if (!same_point(pa[1], pb[1])) continue;
            const bool along = same_point(pa[0], pb[0]) && same_point(pa[2], pb[2]);
            const bool against = same_point(pa[0], pb[2]) && same_point(pa[2], pb[0]);
            if (!along && !against) continue;
            kv_delete(&b->edge);
            b->revedge = against ? 1 : 0;
            a->twin = b;
            b->twin = a;
        }
}

// The unit square (u, v, 0) moved by the row-major 4 x 4 matrix.
KV_SURFACE* square(const double* m)
{
    KV_SURFACE* s = kvtest::plane_srf(0, 1, 0, 1);
    kv_transform_4x4(s, m);
    return s;
}

KV_SHELL* unit_box()
{
    const double m[6][16] = {
        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},  // z = 0
        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1},  // z = 1
        {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1},  // y = 0
        {1, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 1},  // y = 1
        {0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1},  // x = 0
        {0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1},  // x = 1
    };
    std::vector<KV_SURFACE*> sides;
    for (const auto& t : m) sides.push_back(square(t));
    KV_SHELL* sh = shell_of(sides);
    twin_shared_edges(sh);
    return sh;
}

// Half of the rational cylinder of radius 2 and height 3: u over [0, 2]
// (y >= 0) or [2, 4].
KV_SURFACE* half_cylinder(int half)
{
    kvtest::SrfData all = kvtest::cylinder_data(2, 3);
    kvtest::SrfData d = all;
    d.nu = 3;
    d.ku =
        half == 0 ? std::vector<double>{0, 0, 1, 1, 2, 2} : std::vector<double>{2, 2, 3, 3, 4, 4};
    d.pts.clear();
    for (int j = 0; j < 2; ++j)
        for (int i = 4 * half; i <= 4 * half + 4; ++i)
            for (int c = 0; c < 4; ++c) d.pts.push_back(all.pts[(j * 9 + i) * 4 + c]);
    return kvtest::make_srf(d);
}

TEST(EdgeContinuity, BoxEdgesMeetAtAnAngleAndTheAnswerIsKept)
{
    kv_init();
    KV_SHELL* box = unit_box();
    std::vector<KV_TEDGE*> es = edges_of(box);
    ASSERT_EQ(es.size(), 24u);
    for (KV_TEDGE* e : es) {
        ASSERT_NE(e->twin, nullptr);
        EXPECT_EQ(e->gcon, -1);
    }
    for (KV_TEDGE* e : es) {
        EXPECT_EQ(kv_te_gcon(e, nullptr), 0);
        EXPECT_EQ(e->gcon, 0);
        EXPECT_EQ(e->twin->gcon, 0);
    }
    // The stored answer is returned as it is, not computed again.
    es[0]->gcon = 1;
    EXPECT_EQ(kv_te_gcon(es[0], nullptr), 1);
    EXPECT_EQ(kv_te_gcon_compute(es[0], nullptr), 0);
    // -2 marks a seam twinned with its own reversed copy and stays.
    es[1]->gcon = -2;
    EXPECT_EQ(kv_te_gcon(es[1], nullptr), -2);
    EXPECT_EQ(kv_te_gcon_compute(es[1], nullptr), -2);

    // Resetting one face clears its edges and their twins on other faces.
    KV_FACE* f = box->face0;
    EXPECT_EQ(kv_face_reset_gcon(f, nullptr), nullptr);
    for (KV_BOUNDARY* b : kvtest::bnds_of(f))
        for (KV_TEDGE* e : kvtest::edges_of(b)) {
            EXPECT_EQ(e->gcon, -1);
            EXPECT_EQ(e->twin->gcon, -1);
        }
    // Any other mode clears only edges without twin: none here.
    int mode = 1;
    for (KV_TEDGE* e : es) kv_te_gcon(e, nullptr);
    EXPECT_EQ(kv_shell_reset_gcon(box, &mode), &mode);
    for (KV_TEDGE* e : es) EXPECT_EQ(e->gcon, 0);
    kv_shell_reset_gcon(box, nullptr);
    for (KV_TEDGE* e : es) EXPECT_EQ(e->gcon, -1);
    EXPECT_EQ(kv_te_gcon(nullptr, nullptr), -1);
    del(box);
}

TEST(EdgeContinuity, CylinderSplitAtSmoothSeams)
{
    KV_SHELL* cyl = shell_of({half_cylinder(0), half_cylinder(1)});
    twin_shared_edges(cyl);
    int seams = 0, naked = 0;
    for (KV_TEDGE* e : edges_of(cyl)) {
        if (e->twin) {
            ++seams;
            EXPECT_EQ(kv_te_gcon(e, nullptr), 1);
            EXPECT_EQ(e->twin->gcon, 1);
        } else {
            // Without twin: undecided, and asked again every time.
            ++naked;
            EXPECT_EQ(kv_te_gcon(e, nullptr), -1);
            EXPECT_EQ(e->gcon, -1);
        }
    }
    EXPECT_EQ(seams, 4);
    EXPECT_EQ(naked, 4);
    // The mode that spares twinned edges clears the naked ones only.
    int mode = 1;
    kv_shell_reset_gcon(cyl, &mode);
    for (KV_TEDGE* e : edges_of(cyl)) EXPECT_EQ(e->gcon, e->twin ? 1 : -1);
    kv_face_reset_gcon(cyl->face0, nullptr);
    for (KV_TEDGE* e : edges_of(cyl)) EXPECT_EQ(e->gcon, -1);
    del(cyl);
}

TEST(EdgeContinuity, AnExactEdgeFindsItsMiddleOnTheSurface)
{
    // Face A is the square [0, 1]^2 of z = 0 with x a cubic in u whose
    // derivative vanishes at u = 0.5: no foot iteration can start there.
    kvtest::SrfData d;
    d.mu = 3;
    d.ku = {0, 0, 0, 1, 1, 1};
    d.kv = {0, 1};
    for (int j = 0; j < 2; ++j)
        for (double x : {0.0, 1.0, 0.0, 1.0}) d.pts.insert(d.pts.end(), {x, double(j), 0.0});
    KV_SHELL* sh = shell_of({kvtest::make_srf(d), kvtest::plane_srf(0, 1, -1, 0)});
    twin_shared_edges(sh);
    KV_TEDGE* te = nullptr;
    for (KV_TEDGE* e : edges_of(sh))
        if (e->twin && e->edge) te = e;
    ASSERT_NE(te, nullptr);
    // The shared edge becomes a line along y = 0 whose middle is at x = 0.7
    // (or 0.3 run the other way), while each pedge's middle stays at the
    // stationary point of face A.
    double a[3];
    kv_eval_crv_pt(0.0, te->edge, a);
    const bool forward = a[0] < 0.5;
    kv_delete(&te->edge);
    te->edge = kvtest::make_spline(3, 2, {0, 0, 1, 1},
                                   forward ? std::vector<double>{0, 0, 0, 0.9, 0, 0, 1, 0, 0}
                                           : std::vector<double>{1, 0, 0, 0.1, 0, 0, 0, 0, 0});
    for (double tol : {1e-3, 0.0}) {
        te->e_tol = te->twin->e_tol = tol;
        te->gcon = te->twin->gcon = -1;
        // Through the pedge the middle is undecided; an exact edge is
        // found on the surface and the coplanar faces meet smoothly.
        EXPECT_EQ(kv_te_gcon_compute(te, nullptr), tol > 0 ? -1 : 1) << tol;
    }
    del(sh);
}

// A single bicubic patch over [0, 1]^2 with a hill in the middle.
kvtest::SrfData bicubic()
{
    kvtest::SrfData d;
    d.mu = d.mv = 3;
    d.ku = {0, 0, 0, 1, 1, 1};
    d.kv = {0, 0, 0, 1, 1, 1};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            d.pts.push_back(i / 3.0);
            d.pts.push_back(j / 3.0 + 0.05 * i);
            d.pts.push_back((i == 1 || i == 2) && (j == 1 || j == 2) ? 0.4 : 0.1 * i);
        }
    return d;
}

// P = S(uv) + d N(uv): its foot is uv.
void off_surface(KV_SURFACE* s, const double* uv, double d, double* P)
{
    double S[3], N[3];
    ASSERT_GE(kv_eval_srf_pt_normal(uv[0], uv[1], s, S, N), 0);
    for (int c = 0; c < 3; ++c) P[c] = S[c] + d * N[c];
}

TEST(SurfaceFoot, NewtonReachesTheClosedFormFoot)
{
    for (double scale : {1.0, 1e-3}) {
        SCOPED_TRACE(scale);
        const double origin[3] = {0, 0, 0};
        // A plane: the foot is the perpendicular drop.
        KV_SURFACE* plane = kvtest::plane_srf(0, 4, 0, 4);
        kv_scale(plane, origin, scale);
        const double P[3] = {1.3 * scale, 2.7 * scale, 5 * scale};
        double uv[2] = {2, 2};
        EXPECT_EQ(kv_srf_foot_newton(P, uv, plane), 1);
        EXPECT_NEAR(uv[0], 1.3, 1e-9);
        EXPECT_NEAR(uv[1], 2.7, 1e-9);
        del(plane);

        // A cylinder of radius 1: the foot lies on the ray from the axis.
        KV_SURFACE* cyl = kvtest::make_srf(kvtest::cylinder_data(1, 3));
        kv_scale(cyl, origin, scale);
        const double a = 0.9;
        const double Q[3] = {1.2 * std::cos(a) * scale, 1.2 * std::sin(a) * scale, 1.2 * scale};
        double cuv[2] = {0.45, 0.5};
        EXPECT_EQ(kv_srf_foot_newton(Q, cuv, cyl), 1);
        double F[3];
        kv_eval_srf_pt(cuv[0], cuv[1], cyl, F);
        // Steps end below 1e-8, whatever the size.
        EXPECT_NEAR(F[0], std::cos(a) * scale, 1e-8);
        EXPECT_NEAR(F[1], std::sin(a) * scale, 1e-8);
        EXPECT_NEAR(F[2], 1.2 * scale, 1e-8);
        del(cyl);

        // A bicubic patch, in B-spline and in power form.
        KV_SURFACE* patch = kvtest::make_srf(bicubic());
        kv_scale(patch, origin, scale);
        KV_SURFACE* power = kv_bibez_to_pow(kvtest::make_srf(bicubic()));
        kv_scale(power, origin, scale);
        ASSERT_EQ(power->stype, 101);
        const double foot[2] = {0.35, 0.6};
        // The general evaluator reads power coefficients as control points:
        // the point comes from the B-spline form.
        double R[3];
        off_surface(patch, foot, 0.01 * scale, R);
        for (KV_SURFACE* s : {patch, power}) {
            double puv[2] = {0.4, 0.55};
            SCOPED_TRACE(s->stype);
            EXPECT_EQ(kv_srf_foot_newton(R, puv, s), 1);
            EXPECT_NEAR(puv[0], foot[0], 1e-7);
            EXPECT_NEAR(puv[1], foot[1], 1e-7);
        }
        del(patch);
        del(power);
    }
}

TEST(SurfaceFoot, StepsStayInTheDomainAndDegenerateSpotsFail)
{
    // A point beyond the plane's edge: the foot is clamped to the side.
    KV_SURFACE* plane = kvtest::plane_srf(0, 1, 0, 1);
    const double P[3] = {3, 0.5, 1};
    double uv[2] = {0.5, 0.5};
    kv_srf_foot_newton(P, uv, plane);
    EXPECT_EQ(uv[0], 1);
    EXPECT_NEAR(uv[1], 0.5, 1e-12);
    del(plane);
    // Where u and v partials are parallel there is no tangent plane.
    kvtest::SrfData d;
    d.ku = {0, 1};
    d.kv = {0, 1};
    d.pts = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
    KV_SURFACE* flat = kvtest::make_srf(d);
    double fuv[2] = {0.5, 0.5};
    EXPECT_EQ(kv_srf_foot_newton(P, fuv, flat), 0);
    del(flat);
    // Nearly parallel partials are judged against their lengths: a large
    // sliver whose cross product is still of length 1 has no reliable
    // tangent plane either.
    d.pts = {0, 0, 0, 1000, 0, 0, 1000, 1e-3, 0, 2000, 1e-3, 0};
    KV_SURFACE* sliver = kvtest::make_srf(d);
    const double S[3] = {1000, 5e-4, 1};
    double suv[2] = {0.5, 0.5};
    EXPECT_EQ(kv_srf_foot_newton(S, suv, sliver), 0);
    del(sliver);
    EXPECT_EQ(kv_srf_foot_newton(P, uv, nullptr), 0);
}

TEST(TangentsMeet, ArcsOfOneAndTwoSpans)
{
    const double c[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
    double out[3];
    // A quarter circle of one span: its shoulder.
    KV_SPLINE* quarter = kv_bs_arc(c, z, 1, x, 0, M_PI / 2, 3);
    ASSERT_NE(quarter, nullptr);
    ASSERT_EQ(quarter->n, 1);
    EXPECT_EQ(kv_bs_tangents_meet(quarter, out), 1);
    EXPECT_NEAR(out[0], 1, 1e-12);
    EXPECT_NEAR(out[1], 1, 1e-12);
    EXPECT_NEAR(out[2], 0, 1e-12);
    del(quarter);
    // A half circle: its end tangents are parallel.
    KV_SPLINE* half = kv_bs_arc(c, z, 1, x, 0, M_PI, 3);
    ASSERT_NE(half, nullptr);
    ASSERT_GT(half->n, 1);
    EXPECT_EQ(kv_bs_tangents_meet(half, out), 0);
    del(half);
    // 120 degrees in two spans: the tangents meet at 1 / cos 60 on the
    // bisector.
    KV_SPLINE* arc = kv_bs_arc(c, z, 1, x, 0, 2 * M_PI / 3, 3);
    ASSERT_NE(arc, nullptr);
    ASSERT_GT(arc->n, 1);
    EXPECT_EQ(kv_bs_tangents_meet(arc, out), 1);
    EXPECT_NEAR(out[0], 2 * std::cos(M_PI / 3), 1e-9);
    EXPECT_NEAR(out[1], 2 * std::sin(M_PI / 3), 1e-9);
    del(arc);
    // A leg of zero length.
    KV_SPLINE* dup = kvtest::make_spline(3, 1, {0, 1, 2}, {0, 0, 0, 0, 0, 0, 1, 0, 0});
    EXPECT_EQ(kv_bs_tangents_meet(dup, out), 0);
    del(dup);
    EXPECT_EQ(kv_bs_tangents_meet(nullptr, out), 0);
}

}  // namespace

}  // namespace gcon_test
