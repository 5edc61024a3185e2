// Exact point classification: crossings of the ray towards increasing v
// with loops of lines, rational arcs and cubics against a winding number
// sampled densely, the vertex rule (passing through, turning back, vertical
// runs), points on the boundary, failed cuts that raise the uncertainty
// flag, the inner point of a face and the turn of a boundary at a vertex.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "kv/construct/kv_err_hook.h"
#include "kv/eval/curve/kv_cp_sorted.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/intersect/face/kv_vtx_turn.h"
#include "kv/intersect/face/kv_x_bnd_ray.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/topology/kv_pt_class.h"
#include "kv/topology/kv_te_seam.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"
#include "loop_fixtures.h"

namespace pt_class_test {

using namespace kvtest;

namespace {

struct HookLog {
    static std::vector<std::array<int, 2>> calls;
    static int hook(int code, int detail, int, int, int* status)
    {
        calls.push_back({code, detail});
        if (status) *status = code;
        return code;
    }
};
std::vector<std::array<int, 2>> HookLog::calls;

// Replaces the error hook while alive.
struct HookScope {
    KV_ERROR_HOOK saved = kv_error_hook;
    HookScope()
    {
        HookLog::calls.clear();
        kv_error_hook = HookLog::hook;
    }
    ~HookScope() { kv_error_hook = saved; }
};

void free_face(KV_FACE* f)
{
    KV_OB* ob = f;
    kv_delete(&ob);
}

// The polygon face of one outer loop through the points.
KV_FACE* poly_face(const std::vector<double>& uv, double lo = -10, double hi = 10)
{
    KV_FACE* f = bare_face(lo, hi, lo, hi);
    polygon_bnd(uv, 0, f);
    return f;
}

}  // namespace

TEST(PtClass, AgreesWithTheSampledWindingNumber)
{
    kv_init();
    for (int transposed = 0; transposed < 2; ++transposed) {
        KV_FACE* face = mixed_face(transposed);
        const std::vector<Poly> loops = sample_loops(face, 300);
        std::mt19937 rng(7 + transposed);
        std::uniform_real_distribution<double> U(-1.5, 6.5);
        int inside = 0, outside = 0;
        for (int i = 0; i < 2000; ++i) {
            const double u = U(rng), v = U(rng);
            bool near = false;
            for (const Poly& p : loops) near = near || poly_dist(p, u, v) < 1e-4;
            if (near) continue;
            int flag = -1;
            const int got = kv_face_pt_class(face, u, v, &flag);
            const int want = oracle_class(loops, u, v);
            ASSERT_EQ(got, want) << "transposed " << transposed << " at " << u << ", " << v;
            EXPECT_EQ(flag, 0);
            (want ? inside : outside)++;
        }
        EXPECT_GT(inside, 500);
        EXPECT_GT(outside, 500);
        free_face(face);
    }
}

TEST(PtClass, HighDegreeMembersUseTheHeapScratch)
{
    kv_init();
    // A degree-11 Bezier from (4, 0) to (0, 4), monotone, closing a triangle.
    std::vector<double> pts;
    for (int i = 0; i <= 11; ++i) {
        const double s = i / 11.0;
        pts.push_back(4 - 4 * s * s);
        pts.push_back(4 * s);
    }
    KV_FACE* face = bare_face(-1, 5, -1, 5);
    spline_loop({{seg2(0, 0, 4, 0)}, {bez2(11, pts)}, {seg2(0, 4, 0, 0)}}, 0, face);
    const std::vector<Poly> loops = sample_loops(face, 300);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> U(-0.5, 4.5);
    for (int i = 0; i < 400; ++i) {
        const double u = U(rng), v = U(rng);
        if (poly_dist(loops[0], u, v) < 1e-4) continue;
        int flag = 0;
        ASSERT_EQ(kv_face_pt_class(face, u, v, &flag), oracle_class(loops, u, v)) << u << ", " << v;
        EXPECT_EQ(flag, 0);
    }
    free_face(face);
}

TEST(PtClass, VertexRuleAndBoundaryPoints)
{
    kv_init();
    struct Case {
        const char* what;
        std::vector<double> loop;
        double u, v;
        int want;
    };
    const std::vector<double> diamond = {0, -1, 1, 0, 0, 1, -1, 0};
    const std::vector<double> ell = {0, 0, 4, 0, 4, 2, 2, 2, 2, 2.5, 2, 3, 0, 3};
    const std::vector<double> hexagon = {0, 0, 3, 0, 4, 1, 4, 1.5, 4, 2, 3, 3, 0, 3};
    const Case cases[] = {
        {"through the top and bottom vertices", diamond, 0, -0.5, 1},
        {"through the top vertex from its middle", diamond, 0, 0, 1},
        {"turned back at the right vertex", diamond, 1, -0.5, 0},
        {"on the right vertex", diamond, 1, 0, -1},
        {"through a vertical run of two vertices", ell, 2, 1, 1},
        {"on the vertical run", ell, 2, 2.25, -1},
        {"at the top of the vertical run", ell, 2, 3, -1},
        {"turned back at a vertical run", hexagon, 4, 0.5, 0},
        {"on the turned-back run", hexagon, 4, 1.2, -1},
        {"on a straight edge", ell, 1, 0, -1},
        {"on a slanted edge", hexagon, 3.5, 0.5, -1},
        {"just inside a slanted edge", hexagon, 3.5, 0.5 + 1e-9, 1},
        {"just below a slanted edge", hexagon, 3.5, 0.5 - 1e-9, 0},
    };
    for (const Case& c : cases) {
        KV_FACE* face = poly_face(c.loop);
        int flag = -1;
        EXPECT_EQ(kv_face_pt_class(face, c.u, c.v, &flag), c.want) << c.what;
        EXPECT_EQ(flag, 0) << c.what;
        free_face(face);
    }
}

TEST(PtClass, RayAgainstOneEdge)
{
    kv_init();
    KV_FACE* face = poly_face({0, 0, 4, 0, 4, 2, 0, 2});
    KV_TEDGE* bottom = face->ob->te0;
    int flag = -1;
    // 1e-10 below a straight edge counts the crossing; on it ends the count.
    EXPECT_EQ(kv_x_bnd_ray(2, -1e-10, bottom, &flag), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(kv_x_bnd_ray(2, 0, bottom, &flag), -1);
    EXPECT_EQ(kv_x_bnd_ray(2, 1e-3, bottom, &flag), 0);
    // A point outside a loop's box is decided by the box alone: a box made
    // too small misses a point the curves would hold.
    const double lo[2] = {0, 0}, hi[2] = {1, 1};
    kv_put_box(face->ob, lo, hi);
    EXPECT_EQ(kv_pt_in_bnds(3, 1, face->ob->te0, 1, &flag), 0);
    EXPECT_EQ(kv_pt_in_bnds(3, 1, face->ob->te0, 0, &flag), 1);
    kv_update_box(face->ob);
    EXPECT_EQ(kv_pt_in_bnds(3, 1, face->ob->te0, 1, &flag), 1);
    EXPECT_EQ(kv_pt_in_bnds(3, 1, face->ob->te0, 0, &flag), 0);
    free_face(face);

    // A face without loops holds every point.
    KV_FACE* bare = bare_face(0, 1, 0, 1);
    EXPECT_EQ(kv_face_pt_class(bare, 5, 5, &flag), 1);
    free_face(bare);
}

TEST(PtClass, ExactCutsOfArcsAndCubics)
{
    kv_init();
    // A quarter arc about (2, 3) of radius 0.8: the ray from below crosses
    // it at the circle's height, above it not at all.
    KV_SPLINE* arc = quarter(2, 3, 0.8, 0, 1);
    const double u = 2.3, h = 3 + std::sqrt(0.64 - 0.09);
    int fail = -1;
    EXPECT_EQ(kv_x_ray_bs(u, h - 1e-6, arc, &fail), 1);
    EXPECT_EQ(fail, 0);
    EXPECT_EQ(kv_x_ray_bs(u, h + 1e-6, arc, &fail), 0);
    EXPECT_EQ(kv_x_ray_bs(u, h, arc, &fail), -1);
    // A three-span cubic: the span search finds the crossing's span.
    KV_SPLINE* c3 =
        spl2(3, {0, 0, 0, 1, 2, 3, 3, 3}, {0, 6, 0, 5, -0.2, 4, -0.5, 3, -0.8, 1, -1, 0});
    for (double t : {0.3, 1.0, 1.7, 2.6}) {
        const std::vector<double> P = eval(c3, t);
        EXPECT_EQ(kv_x_ray_bs(P[0], P[1], c3, &fail), -1) << t;
        EXPECT_EQ(kv_x_ray_bs(P[0], P[1] - 1e-7, c3, &fail), 1) << t;
        EXPECT_EQ(kv_x_ray_bs(P[0], P[1] + 1e-7, c3, &fail), 0) << t;
        EXPECT_EQ(fail, 0);
    }
    for (KV_SPLINE* bs : {arc, c3}) {
        KV_OB* ob = bs;
        kv_delete(&ob);
    }
}

TEST(PtClass, UndecidableCubicRaisesTheFlagWhileTheRestCounts)
{
    kv_init();
    HookScope hook;
    // u runs 0 -> 3 -> -2 -> 1: three crossings of u = 0.5 in one span, which
    // an edge marked monotone should never have.
    KV_SPLINE* bad = bez2(3, {0, 0, 3, 1, -2, 2, 1, 3});
    int fail = -1;
    EXPECT_EQ(kv_x_ray_bs(0.5, 0.1, bad, &fail), 0);
    EXPECT_EQ(fail, 2);  // the hook's stored code is overwritten
    ASSERT_EQ(HookLog::calls.size(), 1u);
    EXPECT_EQ(HookLog::calls[0][0], 6004);
    EXPECT_EQ(HookLog::calls[0][1], 2);

    KV_FACE* face = bare_face(-5, 5, -5, 5);
    spline_loop({{bad, seg2(1, 3, 0.2, 5)}, {seg2(0.2, 5, 0, 0)}}, 0, face);
    int flag = -1;
    EXPECT_EQ(kv_x_bnd_ray(0.5, 0.1, face->ob->te0, &flag), 1);  // the line above
    EXPECT_EQ(flag, 1);
    // The classification goes on with the flag raised and passes it out.
    flag = 0;
    EXPECT_EQ(kv_face_pt_class(face, 0.5, 0.1, &flag), 1);
    EXPECT_EQ(flag, 1);
    // An edge not marked monotone is uncertain whatever its counts.
    face->ob->te0->next->mono = 0;
    EXPECT_EQ(kv_x_bnd_ray(0.1, 0.5, face->ob->te0->next, &flag), 1);
    EXPECT_EQ(flag, 1);
    free_face(face);
}

TEST(PtClass, WalksEndOnLoopsInsideTheStripAndStepOverEmptyEdges)
{
    kv_init();
    // An open member alone in its ring ends at the column of the ray: the
    // walk comes back to it and counts nothing.
    KV_FACE* face = bare_face(-5, 5, -5, 5);
    spline_loop({{seg2(0, 0, 1, 1)}}, 0, face);
    EXPECT_EQ(kv_ray_vertex_run(1, 0, face->ob->te0->pedge->bs0, face->ob->te0, 1e-10), 0);
    free_face(face);
    // An edge without a parameter curve between two others is stepped over.
    face = bare_face(-5, 5, -5, 5);
    spline_loop({{seg2(-1, 1, 0, 2)}, {seg2(0, 2, 1, 1)}, {seg2(1, 1, -1, 1)}}, 0, face);
    KV_TEDGE* second = face->ob->te0->next;
    KV_CURVE* kept = second->pedge;
    second->pedge = nullptr;
    EXPECT_EQ(kv_ray_vertex_run(0, 0, face->ob->te0->pedge->bs0, face->ob->te0, 1e-10), 0);
    second->pedge = kept;
    EXPECT_EQ(kv_ray_vertex_run(0, 0, face->ob->te0->pedge->bs0, face->ob->te0, 1e-10), 1);
    EXPECT_EQ(kv_ray_vertex_run(0, 1.5, face->ob->te0->pedge->bs0, face->ob->te0, 1e-10), 1);
    EXPECT_EQ(kv_ray_vertex_run(0, 2, face->ob->te0->pedge->bs0, face->ob->te0, 1e-10), -1);
    free_face(face);
}

TEST(PtClass, PositionCodesAndChordBoxes)
{
    kv_init();
    struct Case {
        double t, a, b;
        int want;
    };
    const Case cases[] = {
        {-1, 0, 1, -2}, {0.05, 0, 1, -1}, {0.5, 0, 1, 0}, {0.95, 0, 1, 1}, {2, 0, 1, 2},
        {2, 1, 0, -2},  {0.95, 1, 0, -1}, {0.5, 1, 0, 0}, {0.05, 1, 0, 1}, {-1, 1, 0, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kv_t_in_interval(c.t, c.a, c.b, 0.1), c.want) << c.t << " " << c.a << " " << c.b;
    KV_SPLINE* bs = bez2(3, {4, 0, 5, 9, 6, -3, 3, 2});
    double lo[2] = {-7, -7}, hi[2] = {-7, -7};
    kv_bs_chord_box(bs, lo, hi);
    EXPECT_EQ(lo[0], 3);
    EXPECT_EQ(lo[1], 0);
    EXPECT_EQ(hi[0], 4);
    EXPECT_EQ(hi[1], 2);
    KV_OB* ob = bs;
    kv_delete(&ob);
}

TEST(InnerPoint, LiesInsideTheFace)
{
    kv_init();
    std::vector<KV_FACE*> faces;
    // A square with a square hole in its middle.
    KV_FACE* holed = poly_face({0, 0, 4, 0, 4, 4, 0, 4});
    polygon_bnd({1, 1, 1, 3, 3, 3, 3, 1}, 1, holed);
    faces.push_back(holed);
    // A thin L.
    faces.push_back(poly_face({0, 0, 10, 0, 10, 0.1, 0.1, 0.1, 0.1, 10, 0, 10}));
    // An annulus of quarter arcs.
    KV_FACE* ring = bare_face(-3, 3, -3, 3);
    spline_loop({{quarter(0, 0, 2, 0, 1), quarter(0, 0, 2, 1, 1)},
                 {quarter(0, 0, 2, 2, 1), quarter(0, 0, 2, 3, 1)}},
                0, ring);
    spline_loop({{quarter(0, 0, 1, 0, -1), quarter(0, 0, 1, -1, -1), quarter(0, 0, 1, -2, -1),
                  quarter(0, 0, 1, -3, -1)}},
                1, ring);
    faces.push_back(ring);
    // Every line u = const fails: the horizontal edges are not monotone.
    KV_FACE* failing = poly_face({0, 0, 4, 0, 4, 4, 0, 4});
    for (KV_TEDGE* te : edges_of(failing->ob))
        if (te->pedge->box->min[1] == te->pedge->box->max[1]) te->mono = 0;
    faces.push_back(failing);
    // A face far from the origin: the lines start at its box.
    faces.push_back(poly_face({100, 100, 101, 100, 101, 101, 100, 101}, 90, 110));
    for (size_t i = 0; i < faces.size(); ++i) {
        double u = 0, v = 0;
        int flag = -1;
        ASSERT_EQ(kv_face_inner_uv(faces[i], &u, &v, 1e-4, &flag), 1) << i;
        EXPECT_EQ(flag, 0) << i;
        int f2 = -1;
        EXPECT_EQ(kv_face_pt_class(faces[i], u, v, &f2), 1) << i << ": " << u << ", " << v;
        if (i == 3) {
            EXPECT_EQ(v, 0.0 + kv_subdiv_fraction(2) * 4 * 0.98);  // a line v = const won
        }
        if (i == 4) {
            EXPECT_DOUBLE_EQ(u, 100.49);  // the first line, u = const
            EXPECT_DOUBLE_EQ(v, 0.48 * 100 + 0.52 * 101);
        }
        free_face(faces[i]);
    }
    // Nothing wide enough.
    KV_FACE* narrow = poly_face({0, 0, 1, 0, 1, 1, 0, 1});
    double u = 0, v = 0;
    int flag = 0;
    EXPECT_EQ(kv_face_inner_uv(narrow, &u, &v, 4.0, &flag), 0);
    free_face(narrow);
}

TEST(InnerPoint, HalvingFractions)
{
    for (int k = 1; k <= 8; ++k) {
        const int n = 1 << k;
        std::set<int> seen;
        for (int i = 2; i <= n; ++i) {
            const double f = kv_subdiv_fraction(i) * n;
            const int j = static_cast<int>(std::lround(f));
            EXPECT_EQ(f, j) << i;
            EXPECT_TRUE(j > 0 && j < n) << i;
            seen.insert(j);
        }
        EXPECT_EQ(static_cast<int>(seen.size()), n - 1) << k;
    }
    EXPECT_EQ(kv_subdiv_fraction(2), 0.5);
    EXPECT_EQ(kv_subdiv_fraction(5), 0.125);
    EXPECT_EQ(kv_subdiv_fraction(8), 0.875);
}

TEST(VertexTurn, TurnRulesOnPlaneTangents)
{
    kv_init();
    const double d4 = 0.4 * std::acos(-1.0) / 180, d6 = 0.6 * std::acos(-1.0) / 180;
    struct Case {
        const char* what;
        std::vector<double> t1, k1, t2, k2;
        int want;
    };
    const Case cases[] = {
        {"straight", {1, 0}, {}, {1, 0}, {}, 0},
        {"left", {1, 0}, {}, {0, 1}, {}, 1},
        {"right", {1, 0}, {}, {0, -1}, {}, -1},
        {"parallel within the tolerance", {1, 0}, {}, {std::cos(d4), std::sin(d4)}, {}, 0},
        {"just beyond it", {1, 0}, {}, {std::cos(d6), std::sin(d6)}, {}, 1},
        {"cusp without curvatures", {1, 0}, {}, {-1, 0}, {}, 3},
        {"cusp, equal curvatures", {1, 0}, {0, 1}, {-1, 0}, {0, 1}, 2},
        {"cusp, both signed >= 0", {1, 0}, {0, 1}, {-1, 0}, {0, -1}, -1},
        {"cusp, both signed <= 0", {1, 0}, {0, -1}, {-1, 0}, {0, 1}, 1},
        {"cusp, the larger leaving curvature", {1, 0}, {0, 1}, {-1, 0}, {0, 2}, 1},
        {"cusp, the larger arriving curvature", {1, 0}, {0, 2}, {-1, 0}, {0, 1}, -1},
        {"cusp, opposite, negative first", {1, 0}, {0, -1}, {-1, 0}, {0, -2}, -1},
    };
    for (const Case& c : cases) {
        const double* k1 = c.k1.empty() ? nullptr : c.k1.data();
        const double* k2 = c.k2.empty() ? nullptr : c.k2.data();
        EXPECT_EQ(kv_tan_turn(nullptr, c.t1.data(), k1, c.t2.data(), k2, 2), c.want) << c.what;
    }
    // A normal pointing down turns the senses around.
    const double down[3] = {0, 0, -1}, a[2] = {1, 0}, b[2] = {0, 1};
    EXPECT_EQ(kv_tan_turn(down, a, nullptr, b, nullptr, 2), -1);

    // At the corner of two lines; the same curve at the same parameter.
    KV_SPLINE* in = seg2(0, 0, 1, 0);
    KV_SPLINE* out = seg2(1, 0, 1, 1);
    double t1[2], t2[2];
    int code = -1;
    EXPECT_EQ(kv_vtx_turn(nullptr, 0, 1, in, 0, 0, out, t1, t2, &code), 1);
    EXPECT_EQ(code, 0);
    EXPECT_NEAR(t1[0], 1, 1e-15);
    EXPECT_NEAR(t2[1], 1, 1e-15);
    EXPECT_EQ(kv_vtx_turn(nullptr, 1, 1, in, 1, 0, out, t1, t2, &code), 1);  // both reversed
    EXPECT_NEAR(t1[0], -1, 1e-15);
    EXPECT_EQ(kv_vtx_turn(nullptr, 0, 0.5, in, 0, 0.5, in, t1, t2, &code), 0);
    EXPECT_EQ(kv_vtx_turn(nullptr, 0, 0.5, nullptr, 0, 0.5, in, t1, t2, &code), 99);
    EXPECT_EQ(code, 1);
    // A cusp of two arcs of one circle meeting head on is decided by their
    // curvatures (equal: 2).
    KV_SPLINE* q1 = quarter(0, 0, 1, 0, 1);
    KV_SPLINE* q2 = quarter(0, 0, 1, 1, -1);
    EXPECT_EQ(kv_vtx_turn(nullptr, 0, 1, q1, 0, 0, q2, t1, t2, &code), 2);
    for (KV_SPLINE* bs : {in, out, q1, q2}) {
        KV_OB* ob = bs;
        kv_delete(&ob);
    }
}

TEST(SortedValues, InsertKeepsAscendingOrder)
{
    kv_init();
    KV_CP_LIST* list = nullptr;
    for (double x : {1.0, 3.0, 2.0, 0.5, 3.0, 2.5}) EXPECT_EQ(kv_cp_list_add_sorted(x, &list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->dim, 1);
    EXPECT_EQ(values_of(list), (std::vector<double>{0.5, 1, 2, 2.5, 3, 3}));
    EXPECT_EQ(list->cpn->P[0], 3);
    EXPECT_EQ(list->cp1->prev, nullptr);
    EXPECT_EQ(kv_cp_list_add_sorted(1.0, nullptr), 0);  // no list wanted
    kv_cp_list_free(&list);
    KV_CP_LIST* three = nullptr;
    for (double x : {1.0, 3.0, 2.0}) kv_cp_list_add_sorted(x, &three);
    EXPECT_EQ(values_of(three), (std::vector<double>{1, 2, 3}));
    kv_cp_list_free(&three);
}

TEST(SeamEdge, TwinInTheSameLoop)
{
    kv_init();
    KV_FACE* face = poly_face({0, 0, 1, 0, 1, 1, 0, 1});
    std::vector<KV_TEDGE*> e = edges_of(face->ob);
    EXPECT_EQ(kv_te_is_seam(e[1]), 0);
    e[1]->twin = e[3];
    e[3]->twin = e[1];
    e[1]->gcon = -2;
    EXPECT_EQ(kv_te_is_seam(e[1]), 1);
    EXPECT_EQ(kv_te_is_seam(e[3]), 0);  // its own mark is not set
    e[1]->gcon = 0;
    EXPECT_EQ(kv_te_is_seam(e[1]), 0);
    e[1]->twin = e[3]->twin = nullptr;
    EXPECT_EQ(kv_te_is_seam(nullptr), 0);
    free_face(face);
}

}  // namespace pt_class_test
