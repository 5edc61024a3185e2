// Nearest parameters on objects of any class, nearest points on faces and
// on the faces of a shell, and the benchmark's closest-point queries run
// against a dense-sampling reference refined by golden section: no query
// may come back farther than the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "kv_closest_cases.h"
#include "kv/construct/curve/kv_closest_pt.h"
#include "kv/construct/kv_ob_closest.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/topology/kv_pt_class.h"
#include "face_shell_fixtures.h"
#include "kv_curve_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace ob_closest_test {

using kvtest::del;
using kvtest::make_spline;

namespace {

TEST(ObClosestParam, ClassesAndCodes)
{
    KV_SPLINE* line = make_spline(3, 1, {0, 2}, {0, 0, 0, 4, 0, 0});
    KV_CURVE* crv = kvtest::curve_of(make_spline(3, 1, {0, 2}, {0, 0, 0, 4, 0, 0}));
    KV_FACE* face = kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 1);
    const double P[3] = {1, 1, 0};
    double t = 9;
    EXPECT_EQ(kv_ob_closest_param(line, P, &t), 0);
    EXPECT_NEAR(t, 0.5, 1e-14);
    t = 9;
    EXPECT_EQ(kv_ob_closest_param(crv, P, &t), 0);
    EXPECT_NEAR(t, 0.5, 1e-14);
    // A face has no one parameter: refused, the parameter 0.
    t = 9;
    EXPECT_EQ(kv_ob_closest_param(face, P, &t), -3);
    EXPECT_EQ(t, 0.0);
    t = 9;
    EXPECT_EQ(kv_ob_closest_param(nullptr, P, &t), -2);
    EXPECT_EQ(t, 0.0);
    EXPECT_EQ(kv_ob_closest_param(line, nullptr, &t), -2);
    EXPECT_EQ(kv_ob_closest_param(line, P, nullptr), -1);
    // A trimmed edge answers in its own parameter: the natural boundary's
    // first edge runs along v = 0.
    KV_TEDGE* te = face->ob->te0;
    const double Q[3] = {0.3, -1, 0};
    t = 9;
    EXPECT_EQ(kv_ob_closest_param(te, Q, &t), 0);
    double uv[2];
    kv_eval1_0(t, te->pedge, uv);
    EXPECT_NEAR(uv[0], 0.3, 1e-12);
    EXPECT_NEAR(uv[1], 0.0, 1e-12);
    del(line);
    del(crv);
    del(face);
}

TEST(ObClosestParam, TheFirstOfEquidistantSpansWins)
{
    // (1, -1) lies as far from the start (0, 0) as from the end (2, 0).
    KV_SPLINE* vee = make_spline(2, 1, {0, 1, 2}, {0, 0, 1, 1, 2, 0});
    const double P[2] = {1, -1};
    double t = 9;
    ASSERT_EQ(kv_ob_closest_param(vee, P, &t), 0);
    EXPECT_EQ(t, 0.0);
    del(vee);
}

TEST(ObClosestUV, SurfacesFacesAndOthers)
{
    KV_SURFACE* srf = kvtest::plane_srf(0, 2, 0, 3);
    KV_FACE* face = kvtest::natural_face(kvtest::plane_srf(0, 2, 0, 3), 1);
    KV_SPLINE* line = make_spline(3, 1, {0, 1}, {0, 0, 0, 1, 0, 0});
    const double P[3] = {1.5, 2.5, 7};
    double uv[2] = {9, 9};
    EXPECT_EQ(kv_ob_closest_uv(srf, P, uv), 0);
    EXPECT_NEAR(uv[0], 1.5, 1e-9);
    EXPECT_NEAR(uv[1], 2.5, 1e-9);
    uv[0] = uv[1] = 9;
    EXPECT_EQ(kv_ob_closest_uv(face, P, uv), 0);
    EXPECT_NEAR(uv[0], 1.5, 1e-9);
    EXPECT_NEAR(uv[1], 2.5, 1e-9);
    uv[0] = uv[1] = 9;
    EXPECT_EQ(kv_ob_closest_uv(line, P, uv), -3);
    EXPECT_EQ(uv[0], 0.0);
    EXPECT_EQ(uv[1], 0.0);
    EXPECT_EQ(kv_ob_closest_uv(nullptr, P, uv), -2);
    EXPECT_EQ(kv_ob_closest_uv(srf, P, nullptr), -1);
    del(srf);
    del(face);
    del(line);
}

// The plane face [0, 4]^2 with the square hole [1, 3]^2.
KV_FACE* holed_face()
{
    KV_FACE* face = kvtest::natural_face(kvtest::plane_srf(0, 4, 0, 4), 1);
    kvtest::polygon_bnd({1, 1, 1, 3, 3, 3, 3, 1}, 1, face);
    return face;
}

// The nearest point of the face by sampling its parameter square (points
// classified by the face) refined on a finer grid about the best sample.
double brute_face_dist(KV_FACE* face, const double* p, double* best_uv)
{
    double best = HUGE_VAL;
    auto probe = [&](double u, double v) {
        int flag = 0;
        if (u < 0 || u > 4 || v < 0 || v > 4 || kv_face_pt_class(face, u, v, &flag) == 0) return;
        double Q[3];
        kv_eval2_0(u, v, face->srf, Q);
        const double d = std::hypot(Q[0] - p[0], Q[1] - p[1], Q[2] - p[2]);
        if (d < best) best = d, best_uv[0] = u, best_uv[1] = v;
    };
    for (int i = 0; i <= 200; ++i)
        for (int j = 0; j <= 200; ++j) probe(4.0 * i / 200, 4.0 * j / 200);
    const double u0 = best_uv[0], v0 = best_uv[1];
    for (int i = -100; i <= 100; ++i)
        for (int j = -100; j <= 100; ++j) probe(u0 + 0.0002 * i, v0 + 0.0002 * j);
    return best;
}

TEST(FaceClosestUV, ProjectionInsideOrOnTheNearestEdge)
{
    KV_FACE* face = holed_face();
    // Above the face, above the hole (nearest hole edge y = 1), beside it.
    const double pts[][3] = {{0.5, 2, 3}, {2, 1.4, 1}, {2.9, 2.2, -2}, {6, 5, 1}, {1.2, 2.5, 0}};
    for (const auto& p : pts) {
        double uv[2] = {0, 0}, ref_uv[2] = {0, 0};
        ASSERT_EQ(kv_face_closest_uv(face, p, uv), 1);
        double Q[3];
        kv_eval2_0(uv[0], uv[1], face->srf, Q);
        const double d = std::hypot(Q[0] - p[0], Q[1] - p[1], Q[2] - p[2]);
        const double ref = brute_face_dist(face, p, ref_uv);
        EXPECT_NEAR(d, ref, 1e-6);
        EXPECT_LE(d, ref + 1e-9);
    }
    del(face);
}

TEST(FacesClosestPt, BoxShellAgainstTheClosedForm)
{
    KV_SHELL* cube = kvtest::cube_shell();
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-2.0, 3.0);
    int wrong = 0;
    for (int k = 0; k < 60; ++k) {
        const double p[3] = {u(rng), u(rng), u(rng)};
        // The cube's surface point nearest p: clamp outside; inside, the
        // nearest side.
        double ref;
        const bool inside = p[0] > 0 && p[0] < 1 && p[1] > 0 && p[1] < 1 && p[2] > 0 && p[2] < 1;
        if (inside) {
            ref = 1.0;
            for (int c = 0; c < 3; ++c) ref = std::min({ref, p[c], 1 - p[c]});
        } else {
            double s = 0;
            for (int c = 0; c < 3; ++c) {
                const double d = p[c] - std::clamp(p[c], 0.0, 1.0);
                s += d * d;
            }
            ref = std::sqrt(s);
        }
        KV_FACE* f = k % 2 ? cube->face0->next : nullptr;  // with and without a hint
        double uv[2], Q[3], dist = -1;
        ASSERT_EQ(kv_faces_closest_pt(cube, p, &f, uv, Q, &dist), 1);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->owner, cube);
        double S[3];
        kv_eval2_0(uv[0], uv[1], f->srf, S);
        EXPECT_NEAR(std::hypot(S[0] - Q[0], S[1] - Q[1], S[2] - Q[2]), 0.0, 1e-12);
        EXPECT_NEAR(dist, std::hypot(Q[0] - p[0], Q[1] - p[1], Q[2] - p[2]), 1e-12);
        if (std::fabs(dist - ref) > 1e-9) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    // A point on a face ends the walk at that face.
    const double on[3] = {0.25, 0.5, 1.0};
    KV_FACE* f = nullptr;
    double uv[2], Q[3], dist = -1;
    ASSERT_EQ(kv_faces_closest_pt(cube, on, &f, uv, Q, &dist), 1);
    EXPECT_LT(dist, 1e-9);
    // A point 0.05 from one face and 0.01 from another: from every face as
    // the hint, the nearer one wins.
    const double near_two[3] = {0.5, 0.95, 0.99};
    KV_FACE* hint = cube->face0;
    do {
        f = hint;
        ASSERT_EQ(kv_faces_closest_pt(cube, near_two, &f, uv, Q, &dist), 1);
        EXPECT_NEAR(dist, 0.01, 1e-9);
        EXPECT_NEAR(Q[2], 1.0, 1e-9);
        hint = hint->next;
    } while (hint != cube->face0);
    del(cube);
}

// The queries of the closest-point benchmark: every answer at least as
// near as the reference (dense samples refined by golden section).
TEST(ClosestCheck, BenchmarkQueriesNeverWrong)
{
    std::vector<kvcases::Case> cases = kvcases::make_cases(20);
    int wrong = 0, total = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& p : c.points) {
            const double ref = kvcases::reference_dist(c.ob, p.data());
            double t = 0;
            int st = 0;
            const int found =
                kv_type(c.ob) == KV_SPLINE_ID
                    ? kv_bs_closest_pt(static_cast<KV_SPLINE*>(c.ob), p.data(), &t, &st)
                    : kv_crv_closest_pt(static_cast<KV_CURVE*>(c.ob), p.data(), &t, &st);
            EXPECT_EQ(found, 1);
            const double d1 = kvcases::dist_at(c.ob, t, p.data());
            double t2 = 0;
            EXPECT_EQ(kv_ob_closest_param(c.ob, p.data(), &t2), 0);
            const double d2 = kvcases::dist_at(c.ob, t2, p.data());
            total += 2;
            if (kvcases::is_wrong(d1, ref)) ++wrong;
            if (kvcases::is_wrong(d2, ref)) ++wrong;
            EXPECT_FALSE(kvcases::is_wrong(d1, ref)) << d1 << " vs " << ref;
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << total;
    EXPECT_GT(total, 0);
    kvcases::free_cases(&cases);
}

}  // namespace

}  // namespace ob_closest_test
