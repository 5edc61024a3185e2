// Boundaries and trimmed edges: loop orientation and signed areas, natural
// boundaries of open, closed, periodic and collapsed surfaces inside faces
// that pass every check, the trimmed edge's evaluation, spans and deletion
// with a twin, and the topology builders' ring and twin rules.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/surface/kv_srf_kn.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/eval/curve/kv_small_bld.h"
#include "kv/object/base/kv_stream.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/topology/kv_boundary.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_spline_chk.h"
#include "kv/object/topology/kv_te_sing.h"
#include "kv/object/topology/kv_tedge.h"
#include "kv_curve_util.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace topo_test {

using namespace kvtest;

namespace {

double loop_area(KV_BOUNDARY* bnd)
{
    double total = 0;
    for (KV_TEDGE* te : edges_of(bnd)) {
        double a = 0;
        EXPECT_EQ(kv_pcrv_area(te->pedge, &a), 0);
        total += a;
    }
    return total;
}

TEST(LoopOrientation, SquaresCirclesAndFailures)
{
    kv_init();
    KV_BOUNDARY* ccw = polygon_bnd({0, 0, 1, 0, 1, 1, 0, 1}, 0, nullptr);
    KV_BOUNDARY* cw = polygon_bnd({0, 0, 0, 1, 1, 1, 1, 0}, 0, nullptr);
    EXPECT_EQ(kv_bnd_orientation(ccw), 1);
    EXPECT_NEAR(loop_area(ccw), 1.0, 1e-15);
    EXPECT_EQ(kv_bnd_orientation(cw), -1);
    EXPECT_NEAR(loop_area(cw), -1.0, 1e-15);

    // A rational circle as one closed pedge: the sign follows the direction.
    for (int dir : {1, -1}) {
        const double a[2] = {1, 0}, b[2] = {0, 1.0 * dir}, c[2] = {-1, 0};
        int status = -1;
        KV_CURVE* circle = kv_crv_circle_3pt(a, b, c, 2, &status);
        ASSERT_NE(circle, nullptr);
        ASSERT_NE(circle->bs0->rat, 0);
        double area = 0;
        ASSERT_EQ(kv_pcrv_area(circle, &area), 0);
        EXPECT_EQ(area > 0 ? 1 : -1, dir);
        KV_TEDGE* te =
            kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, 0, 0, -1, 1, circle, 0, nullptr);
        KV_BOUNDARY* loop = kv_bld_boundary(nullptr, nullptr, nullptr, 0, te);
        EXPECT_EQ(kv_bnd_orientation(loop), dir);
        // A weight that is not positive makes the area unknown.
        KV_NODE* mid = circle->bs0->node0->next;
        const double w = mid->Pw[2];
        mid->Pw[2] = 0;
        EXPECT_EQ(kv_pcrv_area(circle, &area), -1);
        EXPECT_EQ(kv_bnd_orientation(loop), 0);
        mid->Pw[2] = w;
        del(loop);
    }
    // A broken ring, a boundary without edges and a null curve.
    KV_TEDGE* last = ccw->te0->prev;
    last->next = nullptr;
    EXPECT_EQ(kv_bnd_orientation(ccw), 0);
    last->next = ccw->te0;
    // A pedge of another class has no area and no box.
    KV_CURVE* kept = ccw->te0->pedge;
    ccw->te0->pedge = reinterpret_cast<KV_CURVE*>(kept->bs0);
    EXPECT_EQ(kv_bnd_orientation(ccw), 0);
    kv_update_box(ccw);
    ccw->te0->pedge = kept;
    KV_BOUNDARY* empty = static_cast<KV_BOUNDARY*>(kv_new(KV_BOUNDARY_ID));
    EXPECT_EQ(kv_bnd_orientation(empty), 0);
    EXPECT_EQ(kv_bnd_orientation(nullptr), 0);
    double area = 0;
    EXPECT_EQ(kv_pcrv_area(nullptr, &area), -1);
    del(empty);
    del(ccw);
    del(cw);
}

// A square's corner cut off by a quarter circle: the arc's control polygon
// runs back along the corner, so the control polygons enclose nothing (the
// region is 1 - pi/4).  Either sense, at the origin and far from it, and
// with the curves on domains that start elsewhere than 0 (the points are
// taken across each curve's own domain).
TEST(LoopOrientation, QuarterCircleCuttingOffACorner)
{
    kv_init();
    const struct {
        double x, y;
        bool shifted;
    } places[] = {{0, 0, false}, {5, 7, false}, {0, 0, true}, {5, 7, true}};
    for (const auto& at : places)
        for (int dir : {1, -1}) {
            const double c[2] = {at.x, at.y}, h = std::sqrt(0.5);
            const double p0[2] = {c[0], c[1] - 1}, p1[2] = {c[0] + 1, c[1] - 1}, p2[2] = {c[0] + 1, c[1]};
            const double mid[2] = {c[0] + h, c[1] - h};
            int status = -1;
            // Counter-clockwise: along the bottom, up the side, back round
            // the arc; clockwise the other way.
            KV_CURVE* arc = dir > 0 ? kv_crv_arc_3pt(p2, mid, p0, 2, &status) : kv_crv_arc_3pt(p0, mid, p2, 2, &status);
            ASSERT_NE(arc, nullptr);
            if (at.shifted) kv_crv_reparam(arc, -3.5, -2);
            kv_obj_box(arc);
            const double t0 = at.shifted ? 4 : 0, t1 = at.shifted ? 6 : 1;
            KV_TEDGE* first = dir > 0 ? line_edge(p0, p1, nullptr, t0, t1) : line_edge(p2, p1, nullptr, t0, t1);
            if (dir > 0)
                line_edge(p1, p2, first, t0 + 3, t1 + 3);
            else
                line_edge(p1, p0, first, t0 + 3, t1 + 3);
            kv_bld_tedge(first, nullptr, nullptr, nullptr, 0, 0, -1, 1, arc, 0, nullptr);
            KV_BOUNDARY* loop = kv_bld_boundary(nullptr, nullptr, nullptr, 0, first);
            kv_update_box(loop);
            EXPECT_NEAR(std::fabs(loop_area(loop)), 0, 1e-12) << dir;
            EXPECT_EQ(kv_bnd_orientation(loop), dir) << at.x << ", " << dir << (at.shifted ? ", shifted" : "");
            del(loop);
        }
}

// A cubic from (0, 0) to (1, 0) on the domain [2, 5], its inner control
// points (1, -1.75) and (0, -1.75), closed by the line back on [0, 1]: the
// curve stays below the line, so the loop runs counter-clockwise with area
// 0.525 (0.3 times the depth 1.75), but its control polygon crosses itself
// and encloses nothing.  Taken from points on the cubic's own domain:
// points from 0 on (the polynomial carried back before 2) or across a
// width of 5 turn the loop the other way.  Either sense, at the origin and
// far from it.
TEST(LoopOrientation, CubicOnADomainAwayFromZero)
{
    kv_init();
    const double places[2][2] = {{0, 0}, {5, -7}};
    for (const double* at : places)
        for (int dir : {1, -1}) {
            std::vector<double> pts = {0, 0, 1, -1.75, 0, -1.75, 1, 0};
            for (size_t i = 0; i < pts.size(); ++i) pts[i] += at[i % 2];
            if (dir < 0)
                for (size_t i = 0; i < 2; ++i) std::swap(pts[i], pts[6 + i]), std::swap(pts[2 + i], pts[4 + i]);
            KV_CURVE* cubic = curve_of(make_spline(2, 3, {2, 2, 2, 5, 5, 5}, pts));
            kv_obj_box(cubic);
            KV_TEDGE* first = line_edge(&pts[6], &pts[0], nullptr, 0, 1);
            kv_bld_tedge(first, nullptr, nullptr, nullptr, 0, 0, -1, 1, cubic, 0, nullptr);
            KV_BOUNDARY* loop = kv_bld_boundary(nullptr, nullptr, nullptr, 0, first);
            kv_update_box(loop);
            EXPECT_NEAR(loop_area(loop), 0, 1e-12) << dir;
            EXPECT_EQ(kv_bnd_orientation(loop), dir) << at[0] << ", " << dir;
            del(loop);
        }
}

// A plane face [0, 3]^2 with a square hole: the hole checks as inner only
// when it runs clockwise, the outer loop only counter-clockwise.
TEST(LoopOrientation, HoleChecksAsInnerOnlyWhenClockwise)
{
    kv_init();
    KV_FACE* face = natural_face(plane_srf(0, 3, 0, 3), 1);
    ASSERT_NE(face, nullptr);
    KV_BOUNDARY* hole = polygon_bnd({1, 1, 1, 2, 2, 2, 2, 1}, 1, face);
    EXPECT_TRUE(face_checks(face));
    EXPECT_EQ(kv_bnd_orientation(hole), -1);
    hole->btype = 0;
    EXPECT_EQ(kv_check(hole), 11);
    hole->btype = 1;
    face->ob->btype = 1;
    EXPECT_EQ(kv_check(face->ob), 12);
    face->ob->btype = 0;
    KV_BOUNDARY* ccw_hole = polygon_bnd({1.2, 1.2, 1.8, 1.2, 1.8, 1.8, 1.2, 1.8}, 1, face);
    EXPECT_EQ(kv_check(ccw_hole), 12);
    // A hole that goes out and back encloses nothing: neither sense.
    KV_BOUNDARY* flat_hole = polygon_bnd({1.1, 1.1, 1.9, 1.9}, 1, face);
    EXPECT_EQ(kv_bnd_orientation(flat_hole), 0);
    EXPECT_EQ(kv_check(flat_hole), 12);
    del(face);
}

struct NaturalCase {
    const char* name;
    SrfData data;
    int formu, formv;  // expected after set-up
    int seams;         // twinned pairs
    int singular;      // edges at poles
    // Raised to full multiplicity after set-up when not zero: a knot line
    // where the surface stays smooth.
    double full_u = 0, full_v = 0;
};

SrfData periodic_data()
{
    // Periodic cubic in u (seven points, the last three repeating the first
    // three) by linear in v.
    SrfData d;
    d.mu = 3;
    d.nu = 4;
    d.mv = 1;
    d.nv = 1;
    d.ku = {-2, -1, 0, 1, 2, 3, 4, 5, 6};
    d.kv = {0, 2};
    const double x[4] = {1, 0, -1, 0}, y[4] = {0, 1.2, 0, -1};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 7; ++i) {
            d.pts.push_back(x[i % 4]);
            d.pts.push_back(y[i % 4]);
            d.pts.push_back(1.5 * j);
        }
    d.formu = 2;
    return d;
}

// Degree 2 by 3 over two by three spans, gently curved; rational with
// weights 0.8 .. 1.3 when asked.
SrfData open_data(bool rational)
{
    SrfData d;
    d.mu = 2;
    d.mv = 3;
    d.nu = 2;
    d.nv = 3;
    d.ku = {0, 0, 1, 2, 2};
    d.kv = {0, 0, 0, 1, 2.5, 3, 3, 3};
    d.rat = rational ? 1 : 0;
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 4; ++i) {
            d.pts.push_back(i);
            d.pts.push_back(0.7 * j);
            d.pts.push_back(0.1 * i * j - 0.05 * j * j);
            if (rational) d.pts.push_back(0.8 + 0.1 * ((i + 2 * j) % 6));
        }
    return d;
}

// The same surface with u and v exchanged.
SrfData swap_uv(const SrfData& a)
{
    SrfData d = a;
    std::swap(d.mu, d.mv);
    std::swap(d.nu, d.nv);
    std::swap(d.ku, d.kv);
    std::swap(d.formu, d.formv);
    const int cu = a.nu + a.mu, cv = a.nv + a.mv, w = a.dim + (a.rat ? 1 : 0);
    for (int j = 0; j < cv; ++j)
        for (int i = 0; i < cu; ++i)
            for (int q = 0; q < w; ++q) d.pts[(i * cv + j) * w + q] = a.pts[(j * cu + i) * w + q];
    return d;
}

std::vector<NaturalCase> natural_cases()
{
    const double c[3] = {0.5, -1, 2};
    return {
        {"open rational patch", open_data(true), 0, 0, 0, 0},
        {"open patch", open_data(false), 0, 0, 0, 0},
        {"open patch, full knots in u and v", open_data(true), 0, 0, 0, 0, 0.5, 1.5},
        {"cylinder", cylinder_data(2, 3), 1, 0, 1, 0},
        {"periodic", periodic_data(), 2, 0, 1, 0},
        {"sphere", sphere_data(1.5, c), 1, 0, 1, 2},
    };
}

TEST(NaturalBoundary, FacesPassEveryBoundaryAndEdgeTest)
{
    kv_init();
    for (const NaturalCase& nc : natural_cases()) {
        SCOPED_TRACE(nc.name);
        KV_SURFACE* srf = make_srf(nc.data);
        ASSERT_NE(srf, nullptr);
        if (nc.full_u != 0) {
            ASSERT_EQ(kv_srf_ins_knot_u(nc.full_u, srf->mu, srf, 1e-10), srf->mu);
        }
        if (nc.full_v != 0) {
            ASSERT_EQ(kv_srf_ins_knot_v(nc.full_v, srf->mv, srf, 1e-10), srf->mv);
        }
        EXPECT_EQ(srf->formu, nc.formu);
        EXPECT_EQ(srf->formv, nc.formv);
        double dom[4];
        ASSERT_EQ(kv_domain(srf, dom), 0);
        KV_FACE* face = natural_face(srf, 1);
        ASSERT_NE(face, nullptr);
        std::vector<int> codes;
        EXPECT_TRUE(face_checks(face, &codes));
        for (int c2 : codes) EXPECT_EQ(c2, 0);
        std::vector<KV_TEDGE*> te = edges_of(face->ob);
        ASSERT_EQ(te.size(), 4u);
        EXPECT_EQ(face->ob->btype, 0);
        int seams = 0, singular = 0;
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(te[s]->owner, face->ob);
            EXPECT_EQ(te[s]->gcon, -1);
            EXPECT_EQ(te[s]->mono, 1);
            if (te[s]->twin && s < 2) {
                EXPECT_EQ(te[s]->twin, te[s + 2]);
                EXPECT_NE(te[s]->edge, nullptr);
            } else if (te[s]->twin) {
                EXPECT_EQ(te[s]->twin, te[s - 2]);
                EXPECT_EQ(te[s - 2]->twin, te[s]);
                EXPECT_EQ(te[s]->edge, nullptr);
                EXPECT_EQ(te[s]->revedge, 1);
                EXPECT_NE(te[s]->revedge ^ face->flipnorm, te[s - 2]->revedge ^ face->flipnorm);
                ++seams;
            } else if (!te[s]->edge) {
                ++singular;
                double pole[3];
                EXPECT_EQ(kv_q_te_sing(te[s], 1, pole), s + 1);
                double P0[3], P1[3], P2[3], d[2];
                double* P[3] = {P0, P1, P2};
                ASSERT_EQ(kv_domain(te[s], d), 0);
                EXPECT_EQ(kv_eval1(0.5 * (d[0] + d[1]), te[s], 1, 2, P), 0);
                for (int i = 0; i < 3; ++i) {
                    EXPECT_DOUBLE_EQ(P0[i], pole[i]);
                    EXPECT_EQ(P1[i], 0.0);
                    EXPECT_EQ(P2[i], 0.0);
                }
                // The sphere's poles: centre (0.5, -1, 2), radius 1.5.
                const double pz = s == 0 ? 0.5 : 3.5;
                EXPECT_NEAR(P0[0], 0.5, 1e-12);
                EXPECT_NEAR(P0[1], -1.0, 1e-12);
                EXPECT_NEAR(P0[2], pz, 1e-12);
            }
        }
        EXPECT_EQ(seams, nc.seams);
        EXPECT_EQ(singular, nc.singular);
        // The 2-D box is the parameter rectangle.
        double lo[2], hi[2];
        ASSERT_EQ(kv_get_box(face->ob, lo, hi), 0);
        EXPECT_DOUBLE_EQ(lo[0], dom[0]);
        EXPECT_DOUBLE_EQ(lo[1], dom[1]);
        EXPECT_DOUBLE_EQ(hi[0], dom[2]);
        EXPECT_DOUBLE_EQ(hi[1], dom[3]);
        // Every 3-D point of the loop lies on the surface.
        for (KV_TEDGE* e : te) {
            double d[2];
            ASSERT_EQ(kv_domain(e, d), 0);
            for (int k = 0; k <= 96; ++k) {
                const double t = d[0] + (d[1] - d[0]) * k / 96;
                double X[3], uv[2], S[3];
                ASSERT_GE(kv_eval1_0(t, e, X), 0);
                ASSERT_GE(kv_eval1_0(t, e->pedge, uv), 0);
                ASSERT_GE(kv_eval2_0(uv[0], uv[1], srf, S), 0);
                for (int i = 0; i < 3; ++i) EXPECT_NEAR(X[i], S[i], 1e-12);
            }
        }
        del(face);
    }
}

// A surface creased along a full-multiplicity knot line: the sides that
// cross it are exact but kinked, so the untrimmed face is no valid face
// (edges and face must be tangent-continuous); the shell, split at the
// crease, is.
TEST(NaturalBoundary, CreasedSurfaceSidesAreExactAndItsShellPasses)
{
    kv_init();
    const struct {
        const char* name;
        SrfData data;
        int crossing;  // the sides crossing the crease: 1 and 3 (v) or 0 and 2 (u)
    } cases[] = {
        {"crease in v", wavy_data(0), 1},
        {"crease in v, rational", wavy_data(1), 1},
        {"crease in v, homogeneous", wavy_data(-1), 1},
        {"crease in u, rational", swap_uv(wavy_data(1)), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SURFACE* srf = make_srf(c.data);
        ASSERT_NE(srf, nullptr);
        EXPECT_EQ(kv_is_g1(srf), 0);
        KV_BOUNDARY* bnd = kv_srf_natural_bnd(srf, 1);
        ASSERT_NE(bnd, nullptr);
        std::vector<KV_TEDGE*> te = edges_of(bnd);
        ASSERT_EQ(te.size(), 4u);
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE(s);
            KV_OB* e = te[s]->edge;
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(kv_is_g1(e), s % 2 == c.crossing % 2 ? 0 : 1);
            kv_bs_g1_check_off();
            EXPECT_EQ(kv_check(e), 0);
            EXPECT_EQ(kv_check(te[s]->pedge), 0);
            kv_bs_g1_check_on();
            double d[2];
            ASSERT_EQ(kv_domain(te[s], d), 0);
            for (int k = 0; k <= 96; ++k) {
                const double t = d[0] + (d[1] - d[0]) * k / 96;
                double X[3], uv[2];
                ASSERT_GE(kv_eval1_0(t, e, X), 0);
                ASSERT_GE(kv_eval1_0(t, te[s]->pedge, uv), 0);
                const std::vector<double> S = srf_point(srf, uv[0], uv[1]);
                for (int i = 0; i < 3; ++i) EXPECT_NEAR(X[i], S[i], 1e-12) << t;
            }
        }
        del(bnd);
        KV_OB* ob = srf;
        KV_SHELL* shell = kv_shell_from_srf(&ob);
        ASSERT_NE(shell, nullptr);
        EXPECT_EQ(kv_check(shell), 0);
        ASSERT_NE(shell->face0, nullptr);
        EXPECT_NE(shell->face0->next, shell->face0);  // split at the crease
        del(shell);
    }
}

TEST(NaturalBoundary, WithoutEdgesLeavesRevedgeUnsetAndTwinsSeams)
{
    kv_init();
    KV_SURFACE* srf = make_srf(cylinder_data(1, 2));
    KV_BOUNDARY* bnd = kv_srf_natural_bnd(srf, 0);
    ASSERT_NE(bnd, nullptr);
    std::vector<KV_TEDGE*> te = edges_of(bnd);
    ASSERT_EQ(te.size(), 4u);
    for (KV_TEDGE* e : te) {
        EXPECT_EQ(e->edge, nullptr);
        EXPECT_EQ(e->revedge, -1);
        EXPECT_EQ(e->owner, bnd);
    }
    EXPECT_EQ(te[3]->twin, te[1]);
    EXPECT_EQ(te[1]->twin, te[3]);
    EXPECT_EQ(te[0]->twin, nullptr);
    // The seam partner keeps its own parameter interval without edges.
    double d[2];
    ASSERT_EQ(kv_domain(te[3], d), 0);
    EXPECT_EQ(d[0], 0.0);
    EXPECT_EQ(d[1], 1.0);
    EXPECT_EQ(bnd->owner, nullptr);
    del(bnd);
    EXPECT_EQ(kv_srf_natural_bnd(nullptr, 1), nullptr);
    del(srf);
}

// A trimmed edge over a pedge on [0, 1] whose 3-D curve runs against it over
// [-1, 0], with breaks at -1, -0.5 and 0.
struct Reversed {
    KV_FACE* face;
    KV_TEDGE* te;
    KV_SPLINE* curve;
};

Reversed reversed_edge()
{
    KV_SURFACE* srf = plane_srf(0, 2, 0, 2);
    // 3-D curve from (1, 0, 0) at -1 to (0, 0, 0) at 0, a quadratic with a
    // knot at -0.5 (uneven speed).
    KV_SPLINE* bs =
        make_spline(3, 2, {-1, -1, -0.5, 0, 0}, {1, 0, 0, 0.9, 0, 0, 0.3, 0, 0, 0, 0, 0});
    KV_CURVE* e = kv_crv_from_bs(bs);
    const double a[2] = {0, 0}, b[2] = {1, 0};
    KV_CURVE* p = kv_crv_line_t(0, 1, a, b, 2);
    kv_obj_box(p);
    kv_obj_box(e);
    KV_TEDGE* te = kv_bld_tedge(nullptr, nullptr, nullptr, e, 0.5, 1, -1, 1, p, 0, nullptr);
    KV_BOUNDARY* bnd = kv_bld_boundary(nullptr, nullptr, nullptr, 0, te);
    KV_FACE* face = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, bnd);
    return {face, te, bs};
}

TEST(TrimmedEdge, ReversedEvaluationAndSpanBreaks)
{
    kv_init();
    Reversed r = reversed_edge();
    for (double t : {0.0, 0.25, 0.5, 0.8, 1.0})
        for (int side : {1, -1}) {
            double P0[3], P1[3], P2[3], Q0[3], Q1[3], Q2[3];
            double* P[3] = {P0, P1, P2};
            double* Q[3] = {Q0, Q1, Q2};
            const int rp = kv_eval1(t, r.te, side, 2, P);
            const int rq = kv_eval1(-t, r.te->edge, -side, 2, Q);
            ASSERT_GE(rp, 0);
            EXPECT_EQ(rp, rq);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(P0[i], Q0[i]);
                EXPECT_EQ(P1[i], -Q1[i]);
                EXPECT_EQ(P2[i], Q2[i]);
            }
        }
    // Both sides of the break at t = 0.5 (the curve's -0.5): the reversed
    // edge's left side is the curve's right side.
    double L[3], R[3], D[3];
    kv_eval1_1_left(0.5, r.te, L, D);
    kv_eval1_1(-0.5, r.te->edge, R, D);
    EXPECT_EQ(L[0], R[0]);
    EXPECT_EQ(kv_span_count(r.te), 2);
    double breaks[3];
    ASSERT_EQ(kv_span_breaks(r.te, breaks), 3);
    EXPECT_EQ(breaks[0], 0.0);
    EXPECT_EQ(breaks[1], 0.5);
    EXPECT_EQ(breaks[2], 1.0);
    // Closest parameter and the point test come back in the edge's own
    // parameter.
    const double p[3] = {0.25, 0.1, 0};
    double t = 0;
    EXPECT_GE(kv_closest_param(r.te, p, &t), 0);
    double X[3];
    kv_eval1_0(t, r.te, X);
    EXPECT_NEAR(X[0], 0.25, 1e-9);
    EXPECT_GT(t, 0.0);
    // The point test through a straight reversed curve over [-1, 0].
    const double A[3] = {1, 0, 0}, B[3] = {0, 0, 0};
    KV_OB* kept = r.te->edge;
    r.te->edge = kv_crv_line_t(-1, 0, A, B, 3);
    const double on[3] = {0.25, 0, 0};
    EXPECT_EQ(kv_pt_on_pob(r.te, on, 1e-6, &t), 1);
    EXPECT_DOUBLE_EQ(t, 0.25);
    const double off[3] = {0.25, 0.1, 0};
    EXPECT_EQ(kv_pt_on_pob(r.te, off, 1e-6, &t), 0);
    kv_delete(&r.te->edge);
    r.te->edge = kept;
    // Parameter positions against the 3-D curve's domain [-1, 0].
    EXPECT_EQ(kv_t_position(r.te, -0.5), 1);
    EXPECT_EQ(kv_t_position(r.te, 0.5), 0);
    EXPECT_EQ(kv_dim(r.te), 3);
    double dom[2];
    ASSERT_EQ(kv_domain(r.te, dom), 0);
    EXPECT_EQ(dom[0], 0.0);
    EXPECT_EQ(dom[1], 1.0);
    EXPECT_EQ(kv_num_components(r.te), 2);
    EXPECT_EQ(kv_get_component(r.te, 0), r.te->edge);
    EXPECT_EQ(kv_get_component(r.te, 1), r.te->pedge);
    EXPECT_EQ(kv_get_component(r.te, 2), nullptr);
    EXPECT_EQ(kv_get_component(r.te, 3), nullptr);
    del(r.face);
}

TEST(TrimmedEdge, DeletingATwinHandsOverTheCurve)
{
    kv_init();
    KV_FACE* face = natural_face(make_srf(cylinder_data(1, 2)), 1);
    std::vector<KV_TEDGE*> te = edges_of(face->ob);
    KV_TEDGE* owner_edge = te[1];
    KV_TEDGE* partner = te[3];
    ASSERT_EQ(partner->twin, owner_edge);
    partner->gcon = 1;
    owner_edge->gcon = 1;
    KV_OB* curve = owner_edge->edge;
    // Take the curve's owner out of the ring and delete it.
    owner_edge->prev->next = owner_edge->next;
    owner_edge->next->prev = owner_edge->prev;
    owner_edge->next = owner_edge->prev = owner_edge;
    del(owner_edge);
    EXPECT_EQ(partner->edge, curve);
    EXPECT_EQ(partner->twin, nullptr);
    EXPECT_EQ(partner->gcon, -1);
    // Deleting an edge does not rejoin its ring: the neighbours lose their
    // links to it.
    KV_TEDGE* n = partner->next;
    KV_TEDGE* p = partner->prev;
    del(partner);
    EXPECT_EQ(n->prev, nullptr);
    EXPECT_EQ(p->next, nullptr);
    n->prev = p;
    p->next = n;
    face->ob->te0 = n;
    del(face);
}

TEST(TrimmedEdge, CreateCopyAndSingularDraw)
{
    kv_init();
    KV_TEDGE* te = static_cast<KV_TEDGE*>(kv_new(KV_TEDGE_ID));
    ASSERT_NE(te, nullptr);
    EXPECT_EQ(te->gcon, -1);
    EXPECT_EQ(te->next, nullptr);
    EXPECT_EQ(kv_dim(te), -1);
    EXPECT_EQ(kv_draw(te), -1);
    del(te);

    const double c[3] = {0, 0, 0};
    KV_FACE* face = natural_face(make_srf(sphere_data(1, c)), 1);
    std::vector<KV_TEDGE*> e = edges_of(face->ob);
    // The copy carries every field but no links, no owner and no twin.
    e[1]->gcon = 2;
    KV_TEDGE* copy = static_cast<KV_TEDGE*>(kv_copy(e[3]));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->twin, nullptr);
    EXPECT_EQ(copy->owner, nullptr);
    EXPECT_EQ(copy->next, nullptr);
    EXPECT_EQ(copy->revedge, 1);
    EXPECT_EQ(copy->edge, nullptr);
    EXPECT_NE(copy->pedge, e[3]->pedge);
    EXPECT_EQ(kv_compare(copy->pedge, e[3]->pedge), 0);
    del(copy);
    // A singular edge is drawn as the pole.
    static std::vector<double> drawn;
    drawn.clear();
    KV_DRAW_FN old = kv_set_draw_fn(KV_POINT_ID, [](KV_OB* ob) {
        KV_POINT* pt = static_cast<KV_POINT*>(ob);
        drawn.assign(pt->array, pt->array + pt->dim);
        return 0;
    });
    EXPECT_EQ(kv_draw(e[0]), 0);
    kv_set_draw_fn(KV_POINT_ID, old);
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_NEAR(drawn[2], -1.0, 1e-12);
    // Its point test and closest parameter use the pole.
    const double near_pole[3] = {0, 0, -1 + 1e-9};
    double t = 7;
    EXPECT_EQ(kv_pt_on_pob(e[0], near_pole, 1e-6, &t), 1);
    EXPECT_EQ(t, 0.0);
    EXPECT_EQ(kv_closest_param(e[0], near_pole, &t), 0);
    EXPECT_EQ(kv_span_count(e[0]), 0);
    double b[4];
    EXPECT_EQ(kv_span_breaks(e[0], b), -1);
    del(face);
}

TEST(TopologyBuilders, RingsOwnersAndTwins)
{
    kv_init();
    // Ring rule: a ring of one, then appended before the first.
    KV_BOUNDARY* a = kv_bld_boundary(nullptr, nullptr, nullptr, 0, nullptr);
    KV_BOUNDARY* b = kv_bld_boundary(a, nullptr, nullptr, 1, nullptr);
    KV_BOUNDARY* c = kv_bld_boundary(nullptr, b, nullptr, 1, nullptr);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->next, a);
    EXPECT_EQ(a->prev, c);
    // The face adopts the ring; without a surface its box is empty.
    KV_FACE* face = kv_bld_face(nullptr, nullptr, nullptr, nullptr, 1, 3, a);
    for (KV_BOUNDARY* x : {a, b, c}) EXPECT_EQ(x->owner, face);
    ASSERT_NE(face->box, nullptr);
    EXPECT_LT(face->box->max[0], face->box->min[0]);
    EXPECT_EQ(face->next, face);
    EXPECT_EQ(kv_num_components(face), 3);
    EXPECT_EQ(kv_get_component(face, -1), c);
    KV_SHELL* shell = kv_bld_shell(nullptr, nullptr, nullptr, 1, face);
    EXPECT_EQ(face->owner, shell);
    KV_PART* part = kv_bld_part(nullptr, nullptr, nullptr, shell);
    EXPECT_EQ(shell->owner, part);
    EXPECT_EQ(kv_num_components(part), 1);

    // A twin given to a new edge is taken from its old partner.
    const double p0[2] = {0, 0}, p1[2] = {1, 0};
    KV_TEDGE* t1 = line_edge(p0, p1, nullptr);
    KV_TEDGE* t2 = kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, 0, 1, 1, 1, nullptr, 0, t1);
    EXPECT_EQ(t1->twin, t2);
    t1->gcon = 1;
    KV_TEDGE* t3 = kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, 0, 1, 0, 1, nullptr, 0, t1);
    EXPECT_EQ(t1->twin, t3);
    EXPECT_EQ(t3->twin, t1);
    EXPECT_EQ(t2->twin, nullptr);
    EXPECT_EQ(t2->gcon, -1);
    KV_OB* r = t2;
    EXPECT_EQ(kv_free_bld_ring(&r), 0);
    EXPECT_EQ(r, nullptr);
    r = t3;
    kv_free_bld_ob(&r);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(t1->twin, nullptr);
    r = t1;
    kv_free_bld_ring(&r);

    // Freeing a ring of faces from any member frees them all and clears
    // the shell's first face.
    KV_FACE* f2 = kv_bld_face(face, nullptr, shell, nullptr, 0, 0, nullptr);
    EXPECT_EQ(face->next, f2);
    r = f2;
    EXPECT_EQ(kv_free_bld_ring(&r), 0);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(shell->face0, nullptr);
    r = part;
    kv_free_bld_ob(&r);
}

TEST(BoundarySlots, BoxComponentsTransformsAndDelete)
{
    kv_init();
    KV_FACE* face = natural_face(plane_srf(0, 3, 0, 3), 1);
    KV_BOUNDARY* outer = face->ob;
    // A hole poking past the domain: its box is clipped to the domain, and
    // an edge found without owner is adopted on the way.
    KV_BOUNDARY* hole = polygon_bnd({2, 1, 2, 2, 4, 2, 4, 1}, 1, face);
    hole->te0->next->owner = nullptr;
    kv_update_box(hole);
    double lo[2], hi[2];
    ASSERT_EQ(kv_get_box(hole, lo, hi), 0);
    EXPECT_EQ(lo[0], 2.0);
    EXPECT_EQ(hi[0], 3.0);
    EXPECT_EQ(hi[1], 2.0);
    EXPECT_EQ(hole->te0->next->owner, hole);
    // Without pedge boxes the domain is the box.
    KV_BOX* pb = hole->te0->pedge->box;
    std::vector<KV_BOX*> saved;
    for (KV_TEDGE* te : edges_of(hole)) {
        saved.push_back(te->pedge->box);
        te->pedge->box = nullptr;
        te->pedge->dim = 3;  // no box of the pedges' own dimension
    }
    kv_update_box(hole);
    ASSERT_EQ(kv_get_box(hole, lo, hi), 0);
    EXPECT_EQ(lo[0], 0.0);
    EXPECT_EQ(hi[1], 3.0);
    int k = 0;
    for (KV_TEDGE* te : edges_of(hole)) {
        te->pedge->box = saved[k++];
        te->pedge->dim = 2;
    }
    (void)pb;
    const double put_lo[2] = {0.5, 0.5}, put_hi[2] = {1, 1};
    EXPECT_EQ(kv_put_box(hole, put_lo, put_hi), 0);
    ASSERT_EQ(kv_get_box(hole, lo, hi), 0);
    EXPECT_EQ(lo[0], 0.5);
    // Components along both directions, counts, links, dimension.
    std::vector<KV_TEDGE*> e = edges_of(outer);
    EXPECT_EQ(kv_num_components(outer), 4);
    EXPECT_EQ(kv_get_component(outer, 0), e[0]);
    EXPECT_EQ(kv_get_component(outer, 2), e[2]);
    EXPECT_EQ(kv_get_component(outer, -1), e[3]);
    EXPECT_EQ(kv_next(outer), hole);
    EXPECT_EQ(kv_owner(outer), face);
    EXPECT_EQ(kv_dim(outer), 3);
    EXPECT_GT(kv_mem_size(outer), 4 * kv_mem_size(e[0]));
    // Transforms reach the 3-D curves and leave the pedges and the 2-D box.
    const double v[3] = {1, 2, 3};
    KV_BOX before = *outer->box;
    const double bx = before.max[0];
    EXPECT_EQ(kv_translate(outer, v), 0);
    double X[3];
    kv_eval1_0(0, e[0], X);
    EXPECT_EQ(X[2], 3.0);
    double uv[2];
    kv_eval1_0(0, e[0]->pedge, uv);
    EXPECT_EQ(uv[0], 0.0);
    EXPECT_EQ(outer->box->max[0], bx);
    const double back[3] = {-1, -2, -3};
    kv_translate(outer, back);
    EXPECT_EQ(kv_check(outer), 0);
    // Drawing goes through every edge in order.
    static std::vector<KV_OB*> drawn;
    drawn.clear();
    KV_DRAW_FN old = kv_set_draw_fn(KV_CURVE_ID, [](KV_OB* ob) {
        drawn.push_back(ob);
        return 0;
    });
    EXPECT_EQ(kv_draw(outer), 0);
    kv_set_draw_fn(KV_CURVE_ID, old);
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_EQ(drawn[3], e[3]->edge);
    // Deleting the first boundary moves the face's ring start.
    del(outer);
    EXPECT_EQ(face->ob, hole);
    EXPECT_EQ(hole->next, hole);
    del(face);
}

TEST(BoundarySlots, Dumps)
{
    kv_init();
    const double c[3] = {0, 0, 0};
    KV_FACE* face = natural_face(make_srf(sphere_data(1, c)), 1);
    PrintCapture cap;
    EXPECT_EQ(kv_print(face->ob, 1), 0);
    EXPECT_NE(cap.text().find("->btype 0 (outer boundary)\n"), std::string::npos);
    EXPECT_NE(cap.text().find("Boundary has 4 boundary tedges.\n"), std::string::npos);
    EXPECT_EQ(cap.text().find("Boundary Tedge"), std::string::npos);
    cap.clear();
    EXPECT_EQ(kv_print(face->ob, 4), 0);
    EXPECT_NE(cap.text().find("\nBoundary Tedge 2 of 4: "), std::string::npos);
    EXPECT_NE(cap.text().find("Singular twin edge at ( 0 0 -1 )\n"), std::string::npos);
    EXPECT_NE(cap.text().find("->revedge      1\n"), std::string::npos);
    EXPECT_NE(cap.text().find("->e_tol        0.000000\n"), std::string::npos);
    cap.clear();
    face->ob->btype = 7;
    kv_print(face->ob, 1);
    EXPECT_NE(cap.text().find("->btype 7 (illegal value)\n"), std::string::npos);
    face->ob->btype = 0;
    del(face);
}

TEST(SingularEdge, StrictTestFollowsTheSide)
{
    kv_init();
    const double c[3] = {0, 0, 0};
    KV_FACE* face = natural_face(make_srf(sphere_data(1, c)), 1);
    std::vector<KV_TEDGE*> e = edges_of(face->ob);
    double pole[3];
    EXPECT_EQ(kv_q_te_sing(e[0], 1, pole), 1);
    EXPECT_NEAR(pole[2], -1.0, 1e-15);
    EXPECT_EQ(kv_q_te_sing(e[2], 1, nullptr), 3);
    EXPECT_EQ(kv_q_te_sing(e[1], 0, nullptr), 0);  // has a curve
    EXPECT_EQ(kv_q_te_sing(e[3], 0, nullptr), 0);  // has a twin
    // Knots running against the side fail only the strict test.
    KV_SPLINE* bs = e[0]->pedge->bs0;
    std::swap(bs->node0->Pw[0], bs->noden->Pw[0]);
    EXPECT_EQ(kv_q_te_sing(e[0], 0, nullptr), 1);
    EXPECT_EQ(kv_q_te_sing(e[0], 1, nullptr), 0);
    std::swap(bs->node0->Pw[0], bs->noden->Pw[0]);
    EXPECT_EQ(kv_q_te_sing(nullptr, 0, nullptr), 0);
    del(face);
}

TEST(SmallBuilders, BldPoint)
{
    kv_init();
    KV_POINT* o = kv_bld_point(3, nullptr);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->dim, 3);
    EXPECT_EQ(o->array[2], 0.0);
    del(o);
    double xy[2] = {1, 2};
    EXPECT_EQ(kv_bld_point(0, xy), nullptr);
    KV_POINT* z = kv_bld_point(-2, nullptr);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->dim, 0);
    EXPECT_EQ(z->array, nullptr);
    del(z);
    double* own = static_cast<double*>(kv_alloc_zero(2, sizeof(double)));
    KV_POINT* p = kv_bld_point(2, own);
    EXPECT_EQ(p->array, own);
    del(p);
}

TEST(TopologyRecords, DeletesRepairRingsAndOwners)
{
    kv_init();
    KV_SHELL* s1 = kv_bld_shell(nullptr, nullptr, nullptr, 0, nullptr);
    KV_SHELL* s2 = kv_bld_shell(s1, nullptr, nullptr, 0, nullptr);
    KV_PART* part = kv_bld_part(nullptr, nullptr, nullptr, s1);
    EXPECT_EQ(s2->owner, part);
    EXPECT_EQ(kv_num_components(part), 2);
    KV_FACE* f1 = kv_bld_face(nullptr, nullptr, s1, nullptr, 0, 0, nullptr);
    KV_FACE* f2 = kv_bld_face(f1, nullptr, s1, nullptr, 0, 0, nullptr);
    s1->face0 = f1;
    EXPECT_EQ(kv_num_components(s1), 2);
    EXPECT_EQ(kv_get_component(s1, 1), f2);
    del(f1);
    EXPECT_EQ(s1->face0, f2);
    EXPECT_EQ(f2->next, f2);
    del(s1);
    EXPECT_EQ(part->oshell, s2);
    EXPECT_EQ(s2->next, s2);
    // Records made by create have null links.
    KV_OB* lone[] = {kv_new(KV_FACE_ID), kv_new(KV_SHELL_ID), kv_new(KV_PART_ID),
                     kv_new(KV_BOUNDARY_ID), kv_new(KV_TEDGE_ID)};
    for (KV_OB*& ob : lone) {
        ASSERT_NE(ob, nullptr);
        EXPECT_EQ(kv_next(ob), nullptr);
        EXPECT_EQ(kv_delete(&ob), 0);
    }
    KV_OB* p = part;
    kv_free_bld_ob(&p);
}

// The curve-list routines the topology operations return loose curves in.
TEST(CurveListNodes, RingOfThreeFreesAll)
{
    kv_init();
    const double a[2] = {0, 0}, b[2] = {1, 0};
    KV_CRVS* n1 = kv_bld_crvl_node(nullptr, nullptr, kv_crv_line(a, b, 2));
    KV_CRVS* n2 = kv_bld_crvl_node(nullptr, n1, kv_crv_line(a, b, 2));
    KV_CRVS* n3 = kv_bld_crvl_node(nullptr, n2, kv_crv_line(a, b, 2));
    ASSERT_TRUE(n1 && n2 && n3);
    EXPECT_EQ(n1->next, n2);
    EXPECT_EQ(n2->next, n3);
    n3->next = n1;
    n1->prev = n3;
    kv_crvl_nodes_free(&n2);
    EXPECT_EQ(n2, nullptr);
    KV_CRVS_LIST* list = kv_bld_crvl(kv_crv_line(a, b, 2));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->n, 1);
    EXPECT_EQ(list->crvs, list->crvs0);
    kv_crvl_free(&list);
    EXPECT_EQ(list, nullptr);
}

}  // namespace

}  // namespace topo_test
