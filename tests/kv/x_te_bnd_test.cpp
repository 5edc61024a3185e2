// A trimmed edge against the boundary of a face: straight and cubic edges
// across polygonal planar faces (crossings in closed form and by dense
// sampling) give one record per crossing and none extra; a crossing at a
// vertex gives one record; an edge running along a boundary edge; an
// owned edge gets its (u, v) and meeting classes; a comb with more than a
// hundred meetings; the error path.  The clean-up of curve-curve points and
// the sort-and-merge of records on hand-made rings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/locate/kv_x_te_bnd.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/curve/kv_ccxd.h"
#include "kv/intersect/curve/kv_xcc.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/topology/kv_access.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace x_te_bnd_test {

namespace {

// A face of the plane (u, v, 0) bounded by the polygon (loop direction).
KV_FACE* poly_face(const std::vector<double>& loop)
{
    KV_FACE* f =
        kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(-50, 50, -50, 50), 0, 0, nullptr);
    kvtest::polygon_bnd(loop, 0, f);
    kv_update_box((KV_OB*)f);
    return f;
}

KV_TEDGE* loose(KV_OB* c)
{
    kv_obj_box(c);
    return kv_bld_tedge(nullptr, nullptr, nullptr, c, 0, 0, -1, 1, nullptr, 0, nullptr);
}

double dist3(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Where the plane curve crosses the segments of the closed polygon: dense
// samples of the side function of each segment, sign changes bisected,
// kept when the foot lies on the segment.
std::vector<std::array<double, 3>> crossings(KV_OB* crv, const std::vector<double>& loop)
{
    double dom[2];
    kv_domain(crv, dom);
    std::vector<std::array<double, 3>> out;
    const size_t n = loop.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        const double* p = &loop[2 * i];
        const double* q = &loop[2 * ((i + 1) % n)];
        auto side = [&](double t, double* X) {
            kv_eval_crv_pt(t, crv, X);
            return (q[0] - p[0]) * (X[1] - p[1]) - (q[1] - p[1]) * (X[0] - p[0]);
        };
        const int N = 4000;
        double X[3];
        double prev = side(dom[0], X);
        for (int k = 1; k <= N; ++k) {
            const double t1 = dom[0] + (dom[1] - dom[0]) * k / N;
            const double cur = side(t1, X);
            if ((prev < 0) != (cur < 0)) {
                double lo = dom[0] + (dom[1] - dom[0]) * (k - 1) / N, hi = t1;
                const bool neg_lo = prev < 0;
                for (int j = 0; j < 100; ++j) {
                    const double m = 0.5 * (lo + hi);
                    ((side(m, X) < 0) == neg_lo ? lo : hi) = m;
                }
                side(0.5 * (lo + hi), X);
                const double ex = q[0] - p[0], ey = q[1] - p[1];
                const double s = ((X[0] - p[0]) * ex + (X[1] - p[1]) * ey) / (ex * ex + ey * ey);
                if (s > 1e-9 && s < 1 - 1e-9) out.push_back({X[0], X[1], 0.5 * (lo + hi)});
            }
            prev = cur;
        }
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a[2] < b[2]; });
    return out;
}

std::vector<KV_TEFXD*> recs_of(KV_TEFXD* ring)
{
    std::vector<KV_TEFXD*> v;
    KV_TEFXD* r = ring;
    while (r && v.size() < 10000) {
        v.push_back(r);
        r = r->next;
        if (r == ring) break;
    }
    return v;
}

// Hook that records the last report.
int hook_code = 0, hook_detail = 0;
int record_hook(int code, int detail, int cls, int severity, int* status)
{
    hook_code = code;
    hook_detail = detail;
    return kv_sys_error(code, detail, cls, severity, status);
}

}  // namespace

TEST(TeXBnd, OneRecordPerCrossingOfPolygonalFaces)
{
    kv_init();
    const std::vector<std::vector<double>> polys = {
        {0, 0, 4, 0, 4, 4, 0, 4},                     // square
        {0, 0, 6, 0, 6, 2, 2, 2, 2, 5, 0, 5},         // L
        {0, 0, 5, 0, 5, 5, 3.5, 1.5, 1.5, 1.5, 0, 5},  // notch
    };
    struct Edge {
        const char* name;
        KV_OB* (*make)();
    };
    const Edge edges[] = {
        {"line", [] {
             const double a[3] = {-1, 0.7, 0}, b[3] = {7, 3.9, 0};
             return (KV_OB*)kv_crv_line_t(0, 1, a, b, 3);
         }},
        {"steep line", [] {
             const double a[3] = {1.1, -1, 0}, b[3] = {3.3, 6, 0};
             return (KV_OB*)kv_crv_line_t(-2, 5, a, b, 3);
         }},
        {"cubic", [] {
             return (KV_OB*)kvtest::make_spline(3, 3, {0, 0, 0, 1, 2, 2, 2},
                                                {-1, 1, 0, 1.5, 6, 0, 3, -2, 0, 4.5, 5, 0, 7, 3, 0});
         }},
    };
    int total = 0;
    for (size_t pi = 0; pi < polys.size(); ++pi) {
        KV_FACE* f = poly_face(polys[pi]);
        for (const Edge& e : edges) {
            KV_OB* crv = e.make();
            KV_TEDGE* te = loose(crv);
            const auto want = crossings(crv, polys[pi]);
            KV_TEFXD* ring = nullptr;
            int32_t st = 5, err = 5;
            kv_te_x_bnd(te, f, kv_tol_dist, &ring, &st, &err);
            EXPECT_EQ(st, 0);
            EXPECT_EQ(err, 0);
            const auto got = recs_of(ring);
            ASSERT_EQ(got.size(), want.size()) << e.name << " poly " << pi;
            total += (int)got.size();
            for (size_t k = 0; k < got.size(); ++k) {
                KV_TEFXD* r = got[k];
                const double W[3] = {want[k][0], want[k][1], 0};
                EXPECT_LT(dist3(r->pt, W), 1e-9) << e.name << " poly " << pi << " k " << k;
                EXPECT_NEAR(r->t, want[k][2], 1e-9) << e.name;
                ASSERT_NE(r->hits, nullptr);
                KV_TEFXD_HIT* h = r->hits;
                EXPECT_EQ(h->next, h);
                EXPECT_EQ(h->face, f);
                // The hit lies on its boundary edge at bte_t, (u, v) the point.
                double B[3];
                ASSERT_NE(h->bte, nullptr);
                kv_eval_crv_pt(h->bte_t, kv_te_edge(h->bte), B);
                EXPECT_LT(dist3(B, W), 1e-9);
                EXPECT_NEAR(h->uv[0], W[0], 1e-9);
                EXPECT_NEAR(h->uv[1], W[1], 1e-9);
                // A loose edge: the raw point, no classes, no (u, v).
                EXPECT_EQ(h->tan_own, 11111);
                EXPECT_EQ(h->tan_twin, 11111);
                EXPECT_EQ(h->side0, 100);
                EXPECT_EQ(h->side1, 100);
                EXPECT_EQ(r->uv[0], 1e11);
                if (k) {
                    EXPECT_LT(got[k - 1]->t, r->t);
                }
            }
            kv_free_tefxd_ring(&ring);
            kvtest::del(te);
        }
        kvtest::del(f);
    }
    EXPECT_GT(total, 15);
}

TEST(TeXBnd, AVertexGivesOneRecordAndAnOverlapItsMarkers)
{
    kv_init();
    KV_FACE* f = poly_face({0, 0, 4, 0, 4, 4, 0, 4});
    // Through the corners (0, 0) and (4, 4): two boundary edges meet at
    // each, one record each.
    {
        const double a[3] = {-1, -1, 0}, b[3] = {5, 5, 0};
        KV_TEDGE* te = loose((KV_OB*)kv_crv_line_t(0, 1, a, b, 3));
        KV_TEFXD* ring = nullptr;
        int32_t st = 0, err = 0;
        kv_te_x_bnd(te, f, kv_tol_dist, &ring, &st, &err);
        const auto got = recs_of(ring);
        ASSERT_EQ(got.size(), 2u);
        const double c0[3] = {0, 0, 0}, c1[3] = {4, 4, 0};
        EXPECT_LT(dist3(got[0]->pt, c0), 1e-12);
        EXPECT_LT(dist3(got[1]->pt, c1), 1e-12);
        for (KV_TEFXD* r : got) {
            // The hit sits on one of the two edges, at that edge's end.
            double dom[2];
            kv_domain(kv_te_edge(r->hits->bte), dom);
            EXPECT_TRUE(std::fabs(r->hits->bte_t - dom[0]) < 1e-9 || std::fabs(r->hits->bte_t - dom[1]) < 1e-9);
            // The curves cross there: neither side runs along the boundary.
            EXPECT_EQ(r->hits->side0, 100);
            EXPECT_EQ(r->hits->side1, 100);
        }
        kv_free_tefxd_ring(&ring);
        kvtest::del(te);
    }
    // Along the bottom edge from outside to its middle: where the curves
    // run together the side code is 4.
    {
        const double a[3] = {-1, 0, 0}, b[3] = {2, 0, 0};
        KV_TEDGE* te = loose((KV_OB*)kv_crv_line_t(0, 1, a, b, 3));
        KV_TEFXD* ring = nullptr;
        int32_t st = 0, err = 0;
        kv_te_x_bnd(te, f, kv_tol_dist, &ring, &st, &err);
        EXPECT_EQ(st, 0);
        const auto got = recs_of(ring);
        ASSERT_EQ(got.size(), 2u);
        const double c0[3] = {0, 0, 0}, c1[3] = {2, 0, 0};
        EXPECT_LT(dist3(got[0]->pt, c0), 1e-12);
        EXPECT_LT(dist3(got[1]->pt, c1), 1e-12);
        EXPECT_EQ(got[0]->hits->side1, 4);
        EXPECT_EQ(got[1]->hits->side0, 4);
        EXPECT_EQ(got[1]->hits->side1, 100);
        kv_free_tefxd_ring(&ring);
        kvtest::del(te);
    }
    kvtest::del(f);
}

// An edge lifted off the face's plane meets the boundary where the lift is
// within the distance tolerance, though the curves' boxes are then apart.
TEST(TeXBnd, ALiftWithinTheToleranceStillMeetsTheBoundary)
{
    kv_init();
    KV_FACE* f = poly_face({0, 0, 4, 0, 4, 4, 0, 4});
    const struct {
        double lift;  // in units of the distance tolerance
        size_t want;  // crossings of x = 0 and x = 4 at y = 1
    } rows[] = {{0, 2}, {0.6, 2}, {-0.9, 2}, {5, 0}};
    for (const auto& row : rows) {
        const double z = row.lift * kv_tol_dist;
        const double a[3] = {-1, 1, z}, b[3] = {5, 1, z};
        KV_TEDGE* te = loose((KV_OB*)kv_crv_line_t(0, 1, a, b, 3));
        KV_TEFXD* ring = nullptr;
        int32_t st = 5, err = 5;
        kv_te_x_bnd(te, f, kv_tol_dist, &ring, &st, &err);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(err, 0);
        const auto got = recs_of(ring);
        ASSERT_EQ(got.size(), row.want) << "lift " << row.lift;
        for (size_t k = 0; k < got.size(); ++k) {
            const double W[3] = {4.0 * k, 1, 0};
            EXPECT_LT(dist3(got[k]->pt, W), 2 * kv_tol_dist) << "lift " << row.lift << " k " << k;
        }
        kv_free_tefxd_ring(&ring);
        kvtest::del(te);
    }
    kvtest::del(f);
}

TEST(TeXBnd, AnOwnedEdgeGetsItsParametersAndMeetingClasses)
{
    kv_init();
    // Face a's edge from (1, 3) to (1, -1)... crosses face b's square.
    KV_SHELL* sh = kvtest::plane_pair_shell({-3, -1, 1, -1, 1, 3, -3, 3}, {0, 0, 4, 0, 4, 4, 0, 4});
    KV_FACE* fa = sh->face0;
    KV_FACE* fb = fa->next;
    KV_TEDGE* E = nullptr;
    for (KV_TEDGE* e : kvtest::edges_of(fa->ob)) {
        double P[3];
        kv_eval_crv_pt(0.5, kv_te_edge(e), P);
        if (std::fabs(P[0] - 1) < 1e-12) E = e;
    }
    ASSERT_NE(E, nullptr);
    KV_TEFXD* ring = nullptr;
    int32_t st = 0, err = 0;
    kv_te_x_bnd(E, fb, kv_tol_dist, &ring, &st, &err);
    EXPECT_EQ(st, 0);
    const auto got = recs_of(ring);
    // It enters b's square across its bottom edge at (1, 0) and leaves it
    // ... never: it ends at (1, 3) inside.  One crossing.
    ASSERT_EQ(got.size(), 1u);
    const double W[3] = {1, 0, 0};
    EXPECT_LT(dist3(got[0]->pt, W), 1e-12);
    EXPECT_NEAR(got[0]->uv[0], 1, 1e-12);
    EXPECT_NEAR(got[0]->uv[1], 0, 1e-12);
    // Both faces lie in one plane with the same normal.
    EXPECT_EQ(got[0]->hits->tan_own, 2);
    EXPECT_EQ(got[0]->hits->tan_twin, 11111);
    kv_free_tefxd_ring(&ring);
    kvtest::del(sh);
}

// A tolerant edge (neither its line nor its p-curve within the distance
// tolerance: evaluated as its line projected onto its face's plane) whose
// 3-D line lies 1e-7 beside its p-curve's image, across the edge in the
// plane: the p-curve read at the line's parameter misses the 3-D point by
// that much, so the record's (u, v) is the projection's (u = 1 + 1e-7),
// landing on the point within rounding.  (At 1e-10 the evaluator's own
// projection stays on the p-curve's (u, v) as well.)
TEST(TeXBnd, AnEdgeBesideItsPcurveGetsTheProjectedParameters)
{
    kv_init();
    KV_SHELL* sh = kvtest::plane_pair_shell({-3, -1, 1, -1, 1, 3, -3, 3}, {0, 0, 4, 0, 4, 4, 0, 4});
    KV_FACE* fa = sh->face0;
    KV_FACE* fb = fa->next;
    KV_TEDGE* E = nullptr;
    for (KV_TEDGE* e : kvtest::edges_of(fa->ob)) {
        double P[3];
        kv_eval_crv_pt(0.5, kv_te_edge(e), P);
        if (std::fabs(P[0] - 1) < 1e-12) E = e;
    }
    ASSERT_NE(E, nullptr);
    ASSERT_EQ(kv_type(E->edge), KV_CURVE_ID);
    KV_SPLINE* bs = static_cast<KV_CURVE*>(E->edge)->bs0;
    const double shift = 1e-7;
    for (KV_NODE* x = bs->node0; x; x = x->next) {
        x->Pw[0] += shift;
        if (x == bs->noden) break;
    }
    kv_update_box(E->edge);
    E->e_tol = E->pe_tol = 1e-5;
    KV_TEFXD* ring = nullptr;
    int32_t st = 0, err = 0;
    kv_te_x_bnd(E, fb, kv_tol_dist, &ring, &st, &err);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(err, 0);
    const auto got = recs_of(ring);
    ASSERT_EQ(got.size(), 1u);
    // Where the shifted line crosses b's bottom side.
    const double W[3] = {1 + shift, 0, 0};
    EXPECT_LT(dist3(got[0]->pt, W), 1e-14);
    double S[3];
    ASSERT_GE(kv_eval2_0(got[0]->uv[0], got[0]->uv[1], fa->srf, S), 0);
    EXPECT_LT(dist3(S, got[0]->pt), 1e-14);
    EXPECT_NEAR(got[0]->uv[0], 1 + shift, 1e-14);
    EXPECT_NEAR(got[0]->uv[1], 0, 1e-14);
    // The boundary edge's own point, read from its p-curve.
    ASSERT_NE(got[0]->hits, nullptr);
    ASSERT_GE(kv_eval2_0(got[0]->hits->uv[0], got[0]->hits->uv[1], fb->srf, S), 0);
    EXPECT_LT(dist3(S, got[0]->pt), 1e-14);
    kv_free_tefxd_ring(&ring);
    kvtest::del(sh);
}

// The edges of the unit cube in its face x = 1 against the face x = 1 of
// a box beside it (the same square, shifted across a side, across a
// corner, a smaller square inside): each record lies where the edge meets
// the box's square (closed form: on the edge's segment and on a side of
// the square), and its (u, v) on the edge's own face, on its twin's face
// and on the box's face each give that point on the surface.
TEST(TeXBnd, CubeEdgesInABoxFacePlaneGetTheirSurfacePoints)
{
    kv_init();
    struct Row {
        const char* name;
        double p[3], d[3];
        int min_recs;
    };
    const Row rows[] = {
        {"same square", {1, 0, 0}, {1, 1, 1}, 8},
        {"shifted in y", {1, 0.5, 0}, {1, 1, 1}, 6},
        {"shifted across a corner", {1, 0.5, 0.5}, {1, 1, 1}, 4},
        {"smaller square inside", {1, 0.25, 0.25}, {0.5, 0.5, 0.5}, 0},
    };
    for (const Row& row : rows) {
        const double o[3] = {0, 0, 0}, one[3] = {1, 1, 1};
        KV_SHELL *a = nullptr, *b = nullptr;
        ASSERT_EQ(kv_block_corner_diag(o, one, &a), 0);
        ASSERT_EQ(kv_block_corner_diag(row.p, row.d, &b), 0);
        KV_FACE* fb = nullptr;
        for (KV_FACE* f : kvtest::ring(b->face0)) {
            double dom[4], S[3];
            kv_domain(f->srf, dom);
            kv_eval2_0(0.5 * (dom[0] + dom[2]), 0.5 * (dom[1] + dom[3]), f->srf, S);
            if (std::fabs(S[0] - 1) < 1e-12) fb = f;
        }
        ASSERT_NE(fb, nullptr) << row.name;
        // On a side of the box's square [y0, y1] x [z0, z1] at x = 1.
        const double y0 = row.p[1], y1 = row.p[1] + row.d[1], z0 = row.p[2], z1 = row.p[2] + row.d[2];
        auto on_square = [&](const double* X) {
            const double e = 1e-12;
            const bool in_y = X[1] > y0 - e && X[1] < y1 + e, in_z = X[2] > z0 - e && X[2] < z1 + e;
            return std::fabs(X[0] - 1) < e && ((in_y && (std::fabs(X[2] - z0) < e || std::fabs(X[2] - z1) < e)) ||
                                               (in_z && (std::fabs(X[1] - y0) < e || std::fabs(X[1] - y1) < e)));
        };
        int n = 0;
        for (KV_FACE* f : kvtest::ring(a->face0))
            for (KV_BOUNDARY* bd : kvtest::bnds_of(f))
                for (KV_TEDGE* te : kvtest::edges_of(bd)) {
                    double dom[2], P0[3], P1[3];
                    KV_OB* E = kv_te_edge(te);
                    kv_domain(E, dom);
                    kv_eval_crv_pt(dom[0], E, P0);
                    kv_eval_crv_pt(dom[1], E, P1);
                    if (std::fabs(P0[0] - 1) > 1e-12 || std::fabs(P1[0] - 1) > 1e-12) continue;
                    KV_TEFXD* ring = nullptr;
                    int32_t st = 5, err = 5;
                    kv_te_x_bnd(te, fb, kv_tol_dist, &ring, &st, &err);
                    EXPECT_EQ(st, 0);
                    EXPECT_EQ(err, 0);
                    for (KV_TEFXD* r : recs_of(ring)) {
                        ++n;
                        // On the edge's segment (x = 1, between its ends) and on the square.
                        double cr[3] = {0, 0, 0}, len = 0;
                        for (int i = 0; i < 3; ++i) len += (P1[i] - P0[i]) * (P1[i] - P0[i]);
                        const double s = ((r->pt[1] - P0[1]) * (P1[1] - P0[1]) + (r->pt[2] - P0[2]) * (P1[2] - P0[2])) / len;
                        for (int i = 0; i < 3; ++i) cr[i] = P0[i] + s * (P1[i] - P0[i]);
                        EXPECT_LT(dist3(cr, r->pt), 1e-12) << row.name;
                        EXPECT_TRUE(s > -1e-12 && s < 1 + 1e-12) << row.name;
                        EXPECT_TRUE(on_square(r->pt)) << row.name << " " << r->pt[1] << ", " << r->pt[2];
                        double S[3];
                        kv_eval2_0(r->uv[0], r->uv[1], kv_te_face(te)->srf, S);
                        EXPECT_LT(dist3(S, r->pt), 1e-12) << row.name << " own face";
                        kv_eval2_0(r->uv_twin[0], r->uv_twin[1], kv_te_face(te->twin)->srf, S);
                        EXPECT_LT(dist3(S, r->pt), 1e-12) << row.name << " twin face";
                        ASSERT_NE(r->hits, nullptr);
                        kv_eval2_0(r->hits->uv[0], r->hits->uv[1], fb->srf, S);
                        EXPECT_LT(dist3(S, r->pt), 1e-12) << row.name << " box face";
                        // The boundary edge's own point there.
                        double Bp[3];
                        kv_eval_crv_pt(r->hits->bte_t, kv_te_edge(r->hits->bte), Bp);
                        EXPECT_LT(dist3(Bp, r->pt), 1e-12) << row.name;
                    }
                    kv_free_tefxd_ring(&ring);
                }
        EXPECT_GE(n, row.min_recs) << row.name;
        if (row.min_recs == 0) {
            EXPECT_EQ(n, 0) << row.name;
        }
        kvtest::del(a);
        kvtest::del(b);
    }
}

TEST(TeXBnd, ACombWithMoreThanAHundredMeetings)
{
    kv_init();
    // 60 teeth of width 0.3 every 0.5 along x.
    std::vector<double> loop = {0, 0};
    for (int i = 0; i < 60; ++i) {
        const double x = 0.5 * i;
        loop.insert(loop.end(), {x + 0.1, 0, x + 0.1, 2, x + 0.4, 2, x + 0.4, 0});
    }
    loop.insert(loop.end(), {30, 0, 30, -1, 0, -1});
    loop.erase(loop.begin(), loop.begin() + 2);
    loop.insert(loop.begin(), {0, 0});
    KV_FACE* f = poly_face(loop);
    // A zigzag (straight spans) between y = 0.6 and 1.5 across all teeth.
    std::vector<double> knots = {0}, pts;
    for (int i = 0; i <= 28; ++i) {
        pts.insert(pts.end(), {-1 + 1.13 * i, i % 2 ? 1.5 : 0.6, 0});
        knots.push_back(i + 1.0);
    }
    knots.pop_back();
    KV_OB* crv = (KV_OB*)kvtest::make_spline(3, 1, knots, pts);
    KV_TEDGE* te = loose(crv);
    const auto want = crossings(crv, loop);
    ASSERT_EQ(want.size(), 120u);
    KV_TEFXD* ring = nullptr;
    int32_t st = 0, err = 0;
    kv_te_x_bnd(te, f, kv_tol_dist, &ring, &st, &err);
    const auto got = recs_of(ring);
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k]->t, want[k][2], 1e-9) << k;
    kv_free_tefxd_ring(&ring);
    kvtest::del(te);
    kvtest::del(f);
}

TEST(TeXBnd, AFailureReportsItsStepAndReturnsNothing)
{
    kv_init();
    KV_FACE* f = poly_face({0, 0, 4, 0, 4, 4, 0, 4});
    const double a[3] = {-1, 0.7, 0}, b[3] = {7, 3.9, 0};
    KV_TEDGE* te = loose((KV_OB*)kv_crv_line_t(0, 1, a, b, 3));
    KV_ERROR_HOOK old = kv_error_hook;
    kv_error_hook = record_hook;
    int failures = 0;
    for (long n = 1; n < 400; ++n) {
        KV_TEFXD* ring = reinterpret_cast<KV_TEFXD*>(&n);
        int32_t st = 0, err = 0;
        hook_code = hook_detail = 0;
        kv_alloc_fail_at(n);
        kv_te_x_bnd(te, f, kv_tol_dist, &ring, &st, &err);
        const long made = kv_alloc_count();
        kv_alloc_fail_at(0);
        if (st == 2) {
            ++failures;
            EXPECT_EQ(ring, nullptr) << n;
            EXPECT_EQ(err, 4347) << n;
            EXPECT_EQ(hook_code, 4347);
            EXPECT_EQ(hook_detail, 4);
        } else {
            EXPECT_EQ(recs_of(ring).size(), 2u) << n;
            kv_free_tefxd_ring(&ring);
            if (made < n) break;
        }
    }
    kv_error_hook = old;
    EXPECT_GT(failures, 0);
    // An edge without any 3-D curve leaves the result alone.
    KV_TEDGE* bare = kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, 0, 0, -1, 1, nullptr, 0, nullptr);
    KV_TEFXD* keep = reinterpret_cast<KV_TEFXD*>(&failures);
    int32_t st = 3, err = 3;
    kv_te_x_bnd(bare, f, kv_tol_dist, &keep, &st, &err);
    EXPECT_EQ(keep, reinterpret_cast<KV_TEFXD*>(&failures));
    EXPECT_EQ(st, 0);
    kvtest::del(bare);
    kvtest::del(te);
    kvtest::del(f);
}

namespace {

// A request over two curves with a hand-made point ring.
struct CleanCase {
    KV_CURVE* A;
    KV_CURVE* B;
    KV_XCC_HEADER* hdr;
    CleanCase(KV_CURVE* a, KV_CURVE* b) : A(a), B(b), hdr(kv_bld_xcc_header(a, b, 1e-6, nullptr)) {}
    ~CleanCase()
    {
        kv_free_xcc_header(&hdr);
        kvtest::del(A);
        kvtest::del(B);
    }
    KV_CCXD* add(double s, double t, double dist = 0, int from = 0, int to = 0)
    {
        double P[3], Q[3];
        kv_eval_crv_pt(s, (KV_OB*)A, P);
        kv_eval_crv_pt(t, (KV_OB*)B, Q);
        KV_CCXD* x = kv_bld_ccxd_node(hdr->ccxd0, nullptr, s, t, P, Q, dist, 0, 3);
        if (!hdr->ccxd0) hdr->ccxd0 = x;
        x->from = from;
        x->to = to;
        return x;
    }
    std::vector<KV_CCXD*> pts() const
    {
        std::vector<KV_CCXD*> v;
        KV_CCXD* x = hdr->ccxd0;
        while (x) {
            v.push_back(x);
            x = x->next;
            if (x == hdr->ccxd0) break;
        }
        return v;
    }
};

KV_CURVE* seg(double x0, double y0, double x1, double y1)
{
    const double a[3] = {x0, y0, 0}, b[3] = {x1, y1, 0};
    return kv_crv_line_t(0, 1, a, b, 3);
}

KV_CURVE* arc_like()
{
    KV_SPLINE* bs = kvtest::make_spline(3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0});
    return kv_crv_from_bs(bs);
}

// A record at pt / t with one hit at uv (the point's x, y) on face.
KV_TEFXD* rec_at(KV_TEFXD* ring, const double* pt, double t, int side0, int side1, KV_TEDGE* bte,
                 double bte_t)
{
    const int tan[2] = {11111, 11111}, side[2] = {side0, side1};
    KV_TEFXD_HIT* h = kv_bld_tefxd_hit(nullptr, nullptr, pt, tan, side, bte, bte_t);
    return kv_bld_tefxd(ring, 0, pt, nullptr, t, 1e11, 1e11, nullptr, h);
}

}  // namespace

TEST(CcxdClean, TwoStraightSegmentsKeepTheirEndResults)
{
    kv_init();
    {
        // An end result and an interior one: the interior one goes.
        CleanCase c(seg(0, 0, 4, 0), seg(-2, 0, 2, 0));
        c.add(0, 0.5, 0, -1, 0);
        c.add(0.25, 0.75, 0, 1, 1);
        kv_ccxd_clean(c.hdr);
        const auto p = c.pts();
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0]->s, 0);
    }
    {
        // Neither at an end: the rule drops nothing.
        CleanCase c(seg(0, 0, 4, 0), seg(-2, 1, 2, -1));
        c.add(0.25, 0.5, 0, 1, 1);
        c.add(0.75, 0.6, 0, 1, 1);
        kv_ccxd_clean(c.hdr);
        EXPECT_EQ(c.pts().size(), 2u);
    }
    {
        // Both at ends: both stay, markers untouched.
        CleanCase c(seg(0, 0, 4, 0), seg(-2, 0, 2, 0));
        c.add(0, 0.5, 0, 1, 0);
        c.add(0.5, 1, 0, 0, 1);
        kv_ccxd_clean(c.hdr);
        const auto p = c.pts();
        ASSERT_EQ(p.size(), 2u);
        EXPECT_EQ(p[0]->from, 1);
        EXPECT_EQ(p[1]->to, 1);
    }
    {
        // Three, the outer two at ends: only the first.
        CleanCase c(seg(0, 0, 4, 0), seg(-2, 0, 6, 0));
        c.add(0, 0.25);
        c.add(0.5, 0.5);
        c.add(1, 0.75);
        kv_ccxd_clean(c.hdr);
        const auto p = c.pts();
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0]->s, 0);
    }
}

TEST(CcxdClean, NeighboursMergeIntoTheBetterEndsAreMarkedInteriorsDropped)
{
    kv_init();
    {
        // Two results 1e-9 apart: the successor (smaller dist, neither at an
        // end) wins; flags ORed; the successor's `to` kept.
        CleanCase c(arc_like(), seg(1, -1, 1, 2));
        KV_CCXD* k = c.add(0.4, 0.5, 1e-7, 1, 0);
        KV_CCXD* n = c.add(0.4 + 1e-9, 0.5 + 1e-9, 1e-8, 0, 1);
        n->parallel = 1;
        k->at_s_knot = 1;
        kv_ccxd_clean(c.hdr);
        const auto p = c.pts();
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0]->s, 0.4 + 1e-9);
        EXPECT_EQ(p[0]->dist, 1e-8);
        EXPECT_EQ(p[0]->parallel, 1);
        EXPECT_EQ(p[0]->at_s_knot, 1);
        EXPECT_EQ(p[0]->from, 1);
        EXPECT_EQ(p[0]->to, 1);
    }
    {
        // The kept one with the smaller dist stays as it is.
        CleanCase c(arc_like(), seg(1, -1, 1, 2));
        c.add(0.4, 0.5, 1e-8, 1, 1);
        c.add(0.4 + 1e-9, 0.5, 1e-7, 1, 1);
        kv_ccxd_clean(c.hdr);
        const auto p = c.pts();
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0]->s, 0.4);
    }
    {
        // Ends of A; B's start with the tangents agreeing; unmarked interior
        // points after the first are dropped.
        CleanCase c(arc_like(), seg(1, 0, 2, 1));
        c.add(0, 0.5);
        c.add(0.3, 0.5);
        c.add(0.5, 0);
        c.add(0.7, 0.5);
        c.add(1, 0.5);
        kv_ccxd_clean(c.hdr);
        const auto p = c.pts();
        ASSERT_EQ(p.size(), 3u);
        EXPECT_EQ(p[0]->s, 0);
        EXPECT_EQ(p[0]->from, -1);
        EXPECT_EQ(p[1]->s, 0.5);
        EXPECT_EQ(p[1]->from, -1);
        EXPECT_EQ(p[1]->to, 0);
        EXPECT_EQ(p[2]->s, 1);
        EXPECT_EQ(p[2]->to, -1);
    }
    {
        // B ending there with the tangents opposed marks `to`... and from.
        CleanCase c(arc_like(), seg(2, 1, 1, 0));
        c.add(0.2, 0.5, 0, 1, 1);
        c.add(0.5, 1);
        kv_ccxd_clean(c.hdr);
        const auto p = c.pts();
        ASSERT_EQ(p.size(), 2u);
        // t at its end, c < 0: from when (t0: no) == (c > 0: no); to when
        // (not at t1: no) != (c > 0: no) is false.
        EXPECT_EQ(p[1]->from, -1);
        EXPECT_EQ(p[1]->to, 0);
    }
}

TEST(TefxdSortMerge, ManyRecordsSortedAndCoincidentOnesMerged)
{
    kv_init();
    // Records in scrambled order: a full stack table, and more than it holds.
    for (int n : {100, 150}) {
        KV_TEFXD* ring = nullptr;
        for (int i = 0; i < n; ++i) {
            const int k = (i * 37) % n;
            const double pt[3] = {double(k), 0, 0};
            KV_TEFXD* r = rec_at(ring, pt, 0.01 * k, 100, 100, nullptr, 1e11);
            if (!ring) ring = r;
        }
        EXPECT_EQ(kv_tefxd_sort_merge(&ring), 0);
        const auto got = recs_of(ring);
        ASSERT_EQ(got.size(), size_t(n));
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(got[i]->pt[0], i);
            EXPECT_EQ(got[i]->prev, got[(i + n - 1) % n]);
        }
        kv_free_tefxd_ring(&ring);
    }

    // Two records at one point: the earlier one goes, its side code 4
    // moving to the later with its boundary edge and parameter.
    KV_TEDGE* e1 = kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, 0, 0, -1, 1, nullptr, 0, nullptr);
    KV_TEDGE* e2 = kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, 0, 0, -1, 1, nullptr, 0, nullptr);
    struct Case {
        const char* name;
        int s0a, s1a, s0b, s1b;  // records a (t 0.5) and b (t 0.5 + 1e-11)
        size_t left;
        int s0, s1;
        KV_TEDGE* bte;
    };
    const Case cases[] = {
        {"plain", 100, 100, 100, 100, 1, 100, 100, e2},
        {"start marker handed on", 4, 100, 100, 100, 1, 4, 100, e1},
        {"end marker swapped first", 100, 4, 100, 100, 1, 100, 4, e1},
        {"start then end: both stay", 4, 100, 100, 4, 2, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        KV_TEFXD* rg = nullptr;
        const double far[3] = {9, 9, 0}, P[3] = {1, 2, 0};
        rg = rec_at(rg, far, 0.9, 100, 100, nullptr, 1e11);
        rec_at(rg, P, 0.5 + 1e-11, c.s0b, c.s1b, e2, 0.25);
        rec_at(rg, P, 0.5, c.s0a, c.s1a, e1, 0.75);
        EXPECT_EQ(kv_tefxd_sort_merge(&rg), 0);
        const auto g = recs_of(rg);
        ASSERT_EQ(g.size(), c.left + 1) << c.name;
        if (c.left == 1) {
            EXPECT_EQ(g[0]->hits->side0, c.s0) << c.name;
            EXPECT_EQ(g[0]->hits->side1, c.s1) << c.name;
            EXPECT_EQ(g[0]->hits->bte, c.bte) << c.name;
            EXPECT_EQ(g[0]->hits->bte_t, c.bte == e1 ? 0.75 : 0.25) << c.name;
        } else {
            EXPECT_EQ(g[0]->hits->side0, 4) << c.name;
            EXPECT_EQ(g[1]->hits->side1, 4) << c.name;
        }
        EXPECT_EQ(g.back()->pt[0], 9);
        kv_free_tefxd_ring(&rg);
    }
    // At one point and t but on hits apart in v (or in u): both stay.
    for (int k = 0; k < 2; ++k) {
        KV_TEFXD* rg = nullptr;
        const double P[3] = {1, 2, 0};
        rg = rec_at(rg, P, 0.5, 100, 100, e1, 0.5);
        KV_TEFXD* b = rec_at(rg, P, 0.5, 100, 100, e2, 0.5);
        b->hits->uv[k] += 1e-6;
        EXPECT_EQ(kv_tefxd_sort_merge(&rg), 0);
        EXPECT_EQ(recs_of(rg).size(), 2u) << k;
        kv_free_tefxd_ring(&rg);
    }
    kvtest::del(e1);
    kvtest::del(e2);
}

}  // namespace x_te_bnd_test
