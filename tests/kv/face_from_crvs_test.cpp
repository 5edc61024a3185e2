// Faces from two and four boundary curves, against closed forms: ruled
// surfaces between lines and arcs (every sample on the segment between the
// two curves' points, at the fraction itself when the weights agree), the
// bilinear patch of four straight sides given in any order and direction,
// a planar face with a curved side (every boundary sample on its curve,
// every sample in the plane), and the net blend's position rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/face/kv_face_crvs.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace face_from_crvs_test {

using namespace kvtest;

namespace {

using V3 = std::array<double, 3>;

KV_SPLINE* seg(const V3& a, const V3& b)
{
    return make_spline(3, 1, {0, 1}, {a[0], a[1], a[2], b[0], b[1], b[2]});
}

// A circular arc of one rational quadratic span about C in the plane of the
// unit axes X, Y, from angle a0 to a1 (either way, under 180 degrees).
KV_SPLINE* arc(const V3& C, const V3& X, const V3& Y, double r, double a0, double a1)
{
    const double h = std::fabs(a1 - a0) / 2, mid = (a0 + a1) / 2, w = std::cos(h);
    std::vector<double> pts;
    const double ang[3] = {a0, mid, a1};
    const double rad[3] = {r, r / w, r};
    const double wt[3] = {1, w, 1};
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c)
            pts.push_back(C[c] + rad[k] * (std::cos(ang[k]) * X[c] + std::sin(ang[k]) * Y[c]));
        pts.push_back(wt[k]);
    }
    return make_spline(3, 2, {0, 0, 1, 1}, pts, 1);
}

double dist(const V3& a, const V3& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The spline's point at the fraction f of its domain, run backwards when
// rev, by the test's own de Boor.
V3 crv_at(KV_SPLINE* bs, double f, bool rev)
{
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    if (rev) f = 1 - f;
    std::vector<double> p = eval(bs, t0 + f * (t1 - t0));
    return {p[0], p[1], p[2]};
}

// The surface's point at the fractions (s, t) of its domain.
V3 srf_at(KV_SURFACE* srf, double s, double t)
{
    double ur[2], vr[2], P[4] = {0, 0, 0, 0};
    kv_srf_domain_uv(srf, ur, vr);
    EXPECT_GE(kv_eval2_0(ur[0] + s * (ur[1] - ur[0]), vr[0] + t * (vr[1] - vr[0]), srf, P), 0);
    return {P[0], P[1], P[2]};
}

V3 bilinear(const V3& P00, const V3& P10, const V3& P01, const V3& P11, double s, double t)
{
    V3 r;
    for (int c = 0; c < 3; ++c)
        r[c] = (1 - s) * (1 - t) * P00[c] + s * (1 - t) * P10[c] + (1 - s) * t * P01[c] +
               s * t * P11[c];
    return r;
}

int faces_in(KV_OB* ob)
{
    if (kv_type(ob) != KV_SHELL_ID) return 0;
    return static_cast<int>(ring(static_cast<KV_SHELL*>(ob)->face0).size());
}

constexpr double kQ = M_PI / 2;
const V3 kO{0, 0, 0}, kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};

}  // namespace

// Every sample of the surface lies on the segment from P's point to Q's at
// the same fraction (the rulings), at the fraction itself when the two
// curves carry the same weights; u runs from P to Q.
TEST(SrfBetweenCrvs, RulingsJoinTheCurvesPointsAtEqualFractions)
{
    struct CASE {
        const char* name;
        KV_SPLINE* P;
        KV_SPLINE* Q;
        int revP, keepQ;
        bool exact;  // the point at fraction s of the ruling
        bool as_curves;
    };
    const CASE cases[] = {
        {"parallel lines", seg({0, 0, 0}, {4, 0, 0}), seg({0, 3, 0}, {4, 3, 0}), 0, 1, true, false},
        {"P reversed", seg({0, 0, 0}, {4, 0, 0}), seg({0, 3, 0}, {4, 3, 0}), 1, 1, true, false},
        {"Q reversed", seg({0, 0, 0}, {4, 0, 0}), seg({0, 3, 0}, {4, 3, 0}), 0, 0, true, false},
        {"both reversed, skew lines", seg({0, 0, 0}, {4, 0, 1}), seg({0, 3, 2}, {1, 5, 0}), 1, 0,
         true, false},
        {"arcs of one angle in parallel planes", arc(kO, kX, kY, 1, 0, kQ),
         arc({0, 0, 2}, kX, kY, 3, 0.3, 0.3 + kQ), 0, 1, true, false},
        {"arcs sharing their ends", arc(kO, kX, kY, 1, 0, kQ),
         arc({1, 1, 0}, kX, kY, 1, -kQ, -2 * kQ), 0, 1, true, false},
        // Different weights: the ruling's point moves off the fraction but
        // stays on the segment.
        {"arc and a line of three spans", arc(kO, kX, kY, 2, 0, 1.2),
         make_spline(3, 1, {0, 0.2, 0.7, 1}, {3, 0, 1, 3, 1, 1, 2, 2, 1, 0, 3, 1}), 0, 1, false,
         false},
        {"a cubic and a quadratic of two spans",
         make_spline(3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, -1, 0, 3, 0, 0}),
         make_spline(3, 2, {0, 0, 0.3, 1, 1}, {0, 2, 1, 1, 3, 1, 2, 3, 2, 3, 2, 1}), 0, 0, true,
         false},
        {"the lines as curves", seg({0, 0, 0}, {4, 0, 0}), seg({0, 3, 0}, {4, 3, 0}), 1, 0, true,
         true},
    };
    for (const CASE& c : cases) {
        KV_OB* P = c.P;
        KV_OB* Q = c.Q;
        if (c.as_curves) {
            P = kv_crv_from_bs(kv_bs_copy(c.P, nullptr, nullptr));
            Q = kv_crv_from_bs(kv_bs_copy(c.Q, nullptr, nullptr));
        }
        KV_SURFACE* srf = kv_srf_between_crvs(P, Q, c.revP, c.keepQ);
        ASSERT_NE(srf, nullptr) << c.name;
        double ur[2], vr[2];
        kv_srf_domain_uv(srf, ur, vr);
        EXPECT_EQ(ur[0], 0) << c.name;
        EXPECT_EQ(ur[1], 1) << c.name;
        EXPECT_EQ(vr[0], 0) << c.name;
        EXPECT_EQ(vr[1], 1) << c.name;
        double worst = 0, worst_exact = 0;
        for (int it = 0; it <= 20; ++it)
            for (int is = 0; is <= 8; ++is) {
                const double t = it / 20.0, s = is / 8.0;
                const V3 a = crv_at(c.P, t, c.revP != 0), b = crv_at(c.Q, t, c.keepQ == 0);
                const V3 S = srf_at(srf, s, t);
                worst = std::max(worst, dist(S, a) + dist(S, b) - dist(a, b));
                if (is == 0) worst_exact = std::max(worst_exact, dist(S, a));
                if (is == 8) worst_exact = std::max(worst_exact, dist(S, b));
                if (c.exact) {
                    V3 L;
                    for (int k = 0; k < 3; ++k) L[k] = (1 - s) * a[k] + s * b[k];
                    worst_exact = std::max(worst_exact, dist(S, L));
                }
            }
        EXPECT_LT(worst, 1e-9) << c.name;
        EXPECT_LT(worst_exact, 1e-9) << c.name;
        del(srf);
        if (c.as_curves) {
            kv_delete(&P);
            kv_delete(&Q);
        }
        KV_SPLINE* p = c.P;
        KV_SPLINE* q = c.Q;
        del(p);
        del(q);
    }
}

TEST(SrfBetweenCrvs, RefusesWhatItCannotRule)
{
    KV_SPLINE* line = seg({0, 0, 0}, {1, 0, 0});
    KV_POINT* pt = make_point({0, 1, 0});
    KV_FACE* face = natural_face(plane_srf(0, 1, 0, 1), 1);
    KV_TEDGE* te = face->ob->te0;
    KV_SPLINE* flat = make_spline(2, 1, {0, 1}, {0, 0, 1, 1});
    EXPECT_EQ(kv_srf_between_crvs(nullptr, line, 0, 1), nullptr);
    EXPECT_EQ(kv_srf_between_crvs(line, nullptr, 0, 1), nullptr);
    EXPECT_EQ(kv_srf_between_crvs(line, pt, 0, 1), nullptr);
    // A trimmed edge needs the rail fit, which is not there.
    EXPECT_EQ(kv_srf_between_crvs(te, line, 0, 1), nullptr);
    EXPECT_EQ(kv_srf_between_crvs(line, te, 0, 1), nullptr);
    EXPECT_EQ(kv_srf_between_crvs(flat, flat, 0, 1), nullptr);
    del(line);
    del(pt);
    del(face);
    del(flat);
}

// The blend's rule drawn as nets (row j = n on top): S keeps its border
// rows and its inner rows away from the sides, T gives its border columns
// and its inner columns away from the rows, the rest is averaged.  S is
// marked z = 0 with weight 1, T z = 100 with weight 3.
TEST(SrfCoonsBlend, PositionRuleOnNetsOfSeveralSizes)
{
    struct CASE {
        int m, n;
        std::vector<std::string> rows;  // j = n first; S, T or A(verage)
    };
    const CASE cases[] = {
        {5, 6, {"SSSSSS", "TASSAT", "TTAATT", "TTAATT", "TTAATT", "TASSAT", "SSSSSS"}},
        {6, 5, {"SSSSSSS", "TASSSAT", "TTAAATT", "TTAAATT", "TASSSAT", "SSSSSSS"}},
        {3, 3, {"SSSS", "TAAT", "TAAT", "SSSS"}},
        {2, 2, {"SSS", "TAT", "SSS"}},
        {1, 4, {"SS", "TT", "TT", "TT", "SS"}},
        {4, 1, {"SSSSS", "SSSSS"}},
    };
    for (const CASE& c : cases) {
        SrfData d[2];
        for (int k = 0; k < 2; ++k) {
            d[k].mu = d[k].mv = 1;
            d[k].nu = c.m;
            d[k].nv = c.n;
            for (int i = 0; i <= c.m; ++i) d[k].ku.push_back(i);
            for (int j = 0; j <= c.n; ++j) d[k].kv.push_back(j);
            d[k].rat = 1;
            for (int j = 0; j <= c.n; ++j)
                for (int i = 0; i <= c.m; ++i) {
                    const double z = k == 0 ? 0 : 100, w = k == 0 ? 1 : 3;
                    d[k].pts.insert(d[k].pts.end(), {double(i), double(j), z, w});
                }
        }
        // Rational in both directions, then in u only (the weights are
        // constant, so either kind holds): the weight is blended either way.
        for (int only_u = 0; only_u < 2; ++only_u) {
            KV_SURFACE* S = make_srf(d[0]);
            KV_SURFACE* T = make_srf(d[1]);
            ASSERT_TRUE(S->ratu && S->ratv && T->ratu && T->ratv);
            if (only_u) S->ratv = T->ratv = 0;
            ASSERT_EQ(kv_srf_coons_blend(S, T), 0) << c.m << " x " << c.n;
            double zmax = 0;
            for (int j = 0; j <= c.n; ++j)
                for (int i = 0; i <= c.m; ++i) {
                    const char want = c.rows[c.n - j][i];
                    const double z = want == 'S' ? 0 : want == 'T' ? 100 : 50;
                    const double w = want == 'S' ? 1 : want == 'T' ? 3 : 2;
                    KV_SNODE* nd = kv_srf_node_at(S, i, j);
                    ASSERT_NE(nd, nullptr);
                    EXPECT_EQ(nd->Pw[0], i) << c.m << " x " << c.n << " at " << i << ", " << j;
                    EXPECT_EQ(nd->Pw[1], j) << c.m << " x " << c.n << " at " << i << ", " << j;
                    EXPECT_EQ(nd->Pw[2], z) << c.m << " x " << c.n << " at " << i << ", " << j;
                    EXPECT_EQ(nd->Pw[3], w) << c.m << " x " << c.n << " at " << i << ", " << j;
                    zmax = std::max(zmax, z);
                }
            // The box follows the new net.
            ASSERT_NE(S->box, nullptr);
            EXPECT_EQ(S->box->max[2], zmax) << c.m << " x " << c.n;
            del(S);
            del(T);
        }
    }
}

TEST(SrfCoonsBlend, NetsOfAnotherLayoutAreRefused)
{
    SrfData a = cubic_data(2, 2), b = cubic_data(3, 2), r = cubic_data(2, 2);
    for (SrfData* d : {&a, &b, &r})
        for (int j = 0; j < d->nv + d->mv; ++j)
            for (int i = 0; i < d->nu + d->mu; ++i) {
                d->pts.insert(d->pts.end(), {double(i), double(j), 0.1 * i * j});
                if (d == &r) d->pts.push_back(1 + 0.1 * i);
            }
    r.rat = 1;
    KV_SURFACE* A = make_srf(a);
    KV_SURFACE* B = make_srf(b);
    KV_SURFACE* R = make_srf(r);
    KV_OB* before = kv_copy(A);
    EXPECT_EQ(kv_srf_coons_blend(A, B), -1);
    EXPECT_EQ(kv_srf_coons_blend(A, R), -1);
    EXPECT_EQ(kv_srf_coons_blend(A, nullptr), -1);
    EXPECT_EQ(kv_srf_coons_blend(nullptr, A), -1);
    EXPECT_EQ(kv_compare(A, before), 0);
    // Transposed layouts differ in degree and span counts.
    KV_SURFACE* C = make_srf(b);
    kv_srf_transpose(C);
    EXPECT_EQ(kv_srf_coons_blend(B, C), -1);
    del(A);
    del(B);
    del(R);
    del(C);
    kv_delete(&before);
}

// Two curves: which end of A starts the boundary (side), and B turned to
// run with it; each case names the truth: B reversed or not, and whether
// the ruling's point sits at the fraction itself.
TEST(FaceFrom2Crvs, BoundaryDirectionsAndTheRuledClosedForm)
{
    struct CASE {
        const char* name;
        KV_SPLINE* A;
        KV_SPLINE* B;
        int side;
        bool revB;      // the truth: B runs against A's boundary direction
        double Lu, Lv;  // the domain by net lengths; 0: not checked
    };
    const CASE cases[] = {
        {"parallel lines", seg({0, 0, 0}, {4, 0, 0}), seg({0, 3, 0}, {4, 3, 0}), 0, false, 3, 4},
        {"parallel lines, side 1", seg({0, 0, 0}, {4, 0, 0}), seg({0, 3, 0}, {4, 3, 0}), 1, true, 3,
         4},
        {"opposed lines", seg({0, 0, 0}, {4, 0, 0}), seg({4, 3, 0}, {0, 3, 0}), 0, true, 3, 4},
        {"opposed lines, side 1", seg({0, 0, 0}, {4, 0, 0}), seg({4, 3, 0}, {0, 3, 0}), 1, false, 3,
         4},
        // B's start meets A's end E: B turned to end there.
        {"B starts at A's end", seg({0, 0, 0}, {4, 0, 0}), seg({4, 0, 0}, {0, 3, 0}), 0, true, 0,
         0},
        {"B ends at A's end", seg({0, 0, 0}, {4, 0, 0}), seg({0, 3, 0}, {4, 0, 0}), 0, false, 0, 0},
        // The meeting end decides even where the direction vote would not
        // turn B (it runs on the way A does).
        {"B runs on from A's end", seg({0, 0, 0}, {4, 0, 0}), seg({4, 0, 0}, {8, 1, 0}), 0, true, 0,
         0},
        // Only A's start meets B.
        {"B starts at A's start", seg({0, 0, 0}, {4, 0, 0}), seg({0, 0, 0}, {2, 3, 1}), 0, false, 0,
         0},
        {"B ends at A's start", seg({0, 0, 0}, {4, 0, 0}), seg({2, 3, 1}, {0, 0, 0}), 0, true, 0,
         0},
        {"B ends at A's start, side 1", seg({0, 0, 0}, {4, 0, 0}), seg({2, 3, 1}, {4, 0, 0}), 1,
         true, 0, 0},
        {"within the fine tolerance", seg({0, 0, 0}, {4, 0, 0}), seg({4.0009, 0, 0}, {0, 3, 0}), 0,
         true, 0, 0},
        {"two arcs sharing their ends", arc(kO, kX, kY, 1, 0, kQ),
         arc({1, 1, 0}, kX, kY, 1, -kQ, -2 * kQ), 0, false, 0, 0},
        {"two arcs sharing their ends, side 1", arc(kO, kX, kY, 1, 0, kQ),
         arc({1, 1, 0}, kX, kY, 1, -kQ, -2 * kQ), 1, true, 0, 0},
        {"arcs apart, one way", arc(kO, kX, kY, 1, 0, kQ), arc({0, 0, 2}, kX, kY, 1, 0.2, 0.2 + kQ),
         0, false, 0, 0},
        {"arcs apart, opposed", arc(kO, kX, kY, 1, 0, kQ), arc({0, 0, 2}, kX, kY, 1, kQ, 0), 0,
         true, 0, 0},
        {"arcs apart, opposed, side 1", arc(kO, kX, kY, 1, 0, kQ), arc({0, 0, 2}, kX, kY, 1, kQ, 0),
         1, false, 0, 0},
        // Too near perpendicular counts as opposed.
        {"perpendicular", seg({0, 0, 0}, {1, 0, 0}), seg({0.5, 1, 0}, {0.5, 1, 1}), 0, true, 0, 0},
        {"perpendicular, side 1", seg({0, 0, 0}, {1, 0, 0}), seg({0.5, 1, 0}, {0.5, 1, 1}), 1,
         false, 0, 0},
    };
    for (const CASE& c : cases) {
        KV_OB* out = nullptr;
        ASSERT_EQ(kv_face_from_2crvs(c.side, c.A, c.B, &out), 0) << c.name;
        ASSERT_EQ(kv_type(out), KV_SURFACE_ID) << c.name;
        KV_SURFACE* srf = static_cast<KV_SURFACE*>(out);
        double ur[2], vr[2];
        kv_srf_domain_uv(srf, ur, vr);
        if (c.Lu > 0) {
            EXPECT_NEAR(ur[0], 0, 1e-12) << c.name;
            EXPECT_NEAR(ur[1], c.Lu, 1e-12) << c.name;
            EXPECT_NEAR(vr[0], 0, 1e-12) << c.name;
            EXPECT_NEAR(vr[1], c.Lv, 1e-12) << c.name;
        }
        double worst = 0;
        for (int it = 0; it <= 20; ++it)
            for (int is = 0; is <= 8; ++is) {
                const double t = it / 20.0, s = is / 8.0;
                const V3 a = crv_at(c.A, t, c.side == 1), b = crv_at(c.B, t, c.revB);
                V3 L;
                for (int k = 0; k < 3; ++k) L[k] = (1 - s) * a[k] + s * b[k];
                worst = std::max(worst, dist(srf_at(srf, s, t), L));
            }
        EXPECT_LT(worst, 1e-9) << c.name;
        kv_delete(&out);
        KV_SPLINE* a = c.A;
        KV_SPLINE* b = c.B;
        del(a);
        del(b);
    }
}

TEST(FaceFrom2Crvs, KinkedCurvesGiveAShellAndBadInputsTheirCodes)
{
    KV_SPLINE* A = make_spline(3, 1, {0, 1, 2}, {0, 0, 0, 1, 0, 0, 1, 1, 0});
    KV_SPLINE* B = make_spline(3, 1, {0, 1, 2}, {0, 0, 1, 1, 0, 1, 1, 1, 1});
    KV_OB* out = nullptr;
    ASSERT_EQ(kv_face_from_2crvs(0, A, B, &out), 0);
    EXPECT_EQ(faces_in(out), 2);
    kv_delete(&out);
    // A curve is merged first.
    KV_CURVE* crv = kv_crv_from_bs(make_spline(3, 1, {0, 1}, {0, 0, 0, 1, 0, 0}));
    KV_SPLINE* line = seg({0, 1, 0}, {1, 1, 0});
    ASSERT_EQ(kv_face_from_2crvs(0, crv, line, &out), 0);
    EXPECT_EQ(kv_type(out), KV_SURFACE_ID);
    kv_delete(&out);

    KV_FACE* face = natural_face(plane_srf(0, 1, 0, 1), 1);
    KV_POINT* pt = make_point({0, 1, 0});
    EXPECT_EQ(kv_face_from_2crvs(0, A, B, nullptr), -1);
    out = A;
    EXPECT_EQ(kv_face_from_2crvs(0, nullptr, B, &out), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(kv_face_from_2crvs(0, A, nullptr, &out), -1);
    EXPECT_EQ(kv_face_from_2crvs(2, A, B, &out), -2);
    EXPECT_EQ(kv_face_from_2crvs(-1, A, B, &out), -2);
    EXPECT_EQ(kv_face_from_2crvs(0, pt, B, &out), -2);
    EXPECT_EQ(kv_face_from_2crvs(0, A, pt, &out), -2);
    EXPECT_EQ(kv_face_from_2crvs(0, face->ob->te0, line, &out), -2);
    EXPECT_EQ(out, nullptr);
    del(A);
    del(B);
    del(crv);
    del(line);
    del(face);
    del(pt);
}

// Four straight sides of a twisted quadrilateral, in every order and
// direction, from either end of A: the bilinear patch through the corners,
// u along A from its side end, v from A towards the opposite side.
TEST(FaceFrom4Crvs, FourLinesInAnyOrderGiveTheBilinearPatch)
{
    const V3 P00{0, 0, 0}, P10{2, 0, 0}, P11{2.5, 3, 1}, P01{0, 3, 0.5};
    const V3 ends[4][2] = {{P00, P10}, {P10, P11}, {P11, P01}, {P01, P00}};
    const int perms[6][3] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}};
    int runs = 0;
    for (int side = 0; side < 2; ++side)
        for (int rev = 0; rev < 16; ++rev)
            for (const auto& p : perms) {
                KV_SPLINE* s[4];
                for (int k = 0; k < 4; ++k)
                    s[k] =
                        (rev >> k) & 1 ? seg(ends[k][1], ends[k][0]) : seg(ends[k][0], ends[k][1]);
                KV_OB* out = nullptr;
                const int rc = kv_face_from_4crvs(side, s[0], s[p[0]], s[p[1]], s[p[2]], &out);
                const std::string name = "side " + std::to_string(side) + " rev " +
                                         std::to_string(rev) + " order " + std::to_string(p[0]) +
                                         std::to_string(p[1]) + std::to_string(p[2]);
                ASSERT_EQ(rc, 0) << name;
                ASSERT_EQ(kv_type(out), KV_SURFACE_ID) << name;
                // A's boundary start: its start for side 0, its end for 1.
                const bool a_from_p00 = (side == 1) == ((rev & 1) != 0);
                double worst = 0;
                for (int it = 0; it <= 6; ++it)
                    for (int is = 0; is <= 6; ++is) {
                        const double s_ = is / 6.0, t = it / 6.0;
                        const V3 want = bilinear(P00, P10, P01, P11, a_from_p00 ? s_ : 1 - s_, t);
                        worst = std::max(worst,
                                         dist(srf_at(static_cast<KV_SURFACE*>(out), s_, t), want));
                    }
                EXPECT_LT(worst, 1e-9) << name;
                kv_delete(&out);
                for (KV_SPLINE*& k : s) del(k);
                ++runs;
            }
    EXPECT_EQ(runs, 192);
}

// A planar face with an arc for one side and sides of other degrees and
// spans: every boundary sample on its curve at the same fraction, every
// sample in the plane; the blend's interior is not checked against a closed
// form (it averages the two nets).
TEST(FaceFrom4Crvs, PlanarFaceWithACurvedSideKeepsItsBoundaries)
{
    // A: the lower arc of radius 2 about (1, 0), from angle 0.4 - pi to
    // -0.4; the face is the region above it up to y = 3.
    KV_SPLINE* A = arc({1, 0, 0}, kX, kY, 2, -M_PI + 0.4, -0.4);
    const V3 a0 = crv_at(A, 0, false), a1 = crv_at(A, 1, false);
    const V3 c0{a0[0], 3, 0}, c1{a1[0], 3, 0};
    // B: A's end up to c1 as a quadratic of two spans; C: c1 back to c0; D:
    // c0 down to A's start, cubic.
    KV_SPLINE* B =
        make_spline(3, 2, {0, 0, 0.4, 1, 1},
                    {a1[0], a1[1], 0, a1[0], a1[1] + 0.6, 0, a1[0], 1.8, 0, a1[0], 3, 0});
    KV_SPLINE* C = seg(c1, c0);
    KV_SPLINE* D = make_spline(3, 3, {0, 0, 0, 1, 1, 1},
                               {c0[0], 3, 0, c0[0], 2, 0, c0[0], 0.5, 0, a0[0], a0[1], 0});
    for (int side = 0; side < 2; ++side) {
        KV_OB* out = nullptr;
        ASSERT_EQ(kv_face_from_4crvs(side, A, C, D, B, &out), 0);
        ASSERT_EQ(kv_type(out), KV_SURFACE_ID);
        KV_SURFACE* srf = static_cast<KV_SURFACE*>(out);
        // Boundaries: v = 0 is A from its side end, v = 1 is C (run the same
        // way), u = 0 the side from A's start corner, u = 1 the other.
        const bool s1 = side == 1;
        double worst = 0, off_plane = 0;
        for (int k = 0; k <= 40; ++k) {
            const double f = k / 40.0;
            worst = std::max(worst, dist(srf_at(srf, f, 0), crv_at(A, f, s1)));
            worst = std::max(worst, dist(srf_at(srf, f, 1), crv_at(C, f, !s1)));
            // D runs from c0 to A's start, B from A's end to c1.
            worst = std::max(
                worst, dist(srf_at(srf, 0, f), s1 ? crv_at(B, f, false) : crv_at(D, f, true)));
            worst = std::max(
                worst, dist(srf_at(srf, 1, f), s1 ? crv_at(D, f, true) : crv_at(B, f, false)));
            for (int j = 0; j <= 10; ++j)
                off_plane = std::max(off_plane, std::fabs(srf_at(srf, f, j / 10.0)[2]));
        }
        EXPECT_LT(worst, 1e-9) << "side " << side;
        EXPECT_LT(off_plane, 1e-12) << "side " << side;
        // The arc's samples are on the circle.
        for (int k = 0; k <= 40; ++k) {
            const V3 P = srf_at(srf, k / 40.0, 0);
            EXPECT_NEAR(dist(P, {1, 0, 0}), 2, 1e-9);
        }
        kv_delete(&out);
    }
    del(A);
    del(B);
    del(C);
    del(D);
}

TEST(FaceFrom4Crvs, GapsNullsEdgesAndCreases)
{
    const V3 P00{0, 0, 0}, P10{2, 0, 0}, P11{2, 3, 0}, P01{0, 3, 0};
    KV_SPLINE* A = seg(P00, P10);
    KV_SPLINE* B = seg(P10, P11);
    KV_SPLINE* C = seg(P11, P01);
    KV_SPLINE* D = seg(P01, P00);
    KV_SPLINE* gap = seg(P01, {0, 0.002, 0});      // misses A's start
    KV_SPLINE* near = seg(P01, {0, 0.0009, 0});    // within the fine tolerance
    KV_SPLINE* stray = seg({5, 5, 5}, {6, 6, 6});  // meets nothing
    KV_FACE* face = natural_face(plane_srf(0, 2, 0, 3), 1);
    KV_OB* out = A;
    EXPECT_EQ(kv_face_from_4crvs(0, A, B, C, D, nullptr), -1);
    EXPECT_EQ(kv_face_from_4crvs(0, A, B, C, gap, &out), -2);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(kv_face_from_4crvs(0, A, B, stray, D, &out), -2);
    EXPECT_EQ(kv_face_from_4crvs(0, A, stray, C, D, &out), -2);
    EXPECT_EQ(kv_face_from_4crvs(0, nullptr, B, C, D, &out), -2);
    EXPECT_EQ(kv_face_from_4crvs(0, A, B, nullptr, D, &out), -2);
    EXPECT_EQ(kv_face_from_4crvs(2, A, B, C, D, &out), -2);
    // The face's edge along v = 0 is A's segment: it chains, then the side
    // surfaces refuse it (no rail fit).
    KV_TEDGE* bottom = nullptr;
    for (KV_TEDGE* te : edges_of(face->ob)) {
        double P[4] = {0, 0, 0, 0}, Q[4] = {0, 0, 0, 0}, d[2];
        kv_domain(te, d);
        kv_eval1_0(d[0], te, P);
        kv_eval1_0_left(d[1], te, Q);
        if (std::fabs(P[1]) < 1e-12 && std::fabs(Q[1]) < 1e-12) bottom = te;
    }
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(kv_face_from_4crvs(0, bottom, B, C, D, &out), -3);
    EXPECT_EQ(kv_face_from_4crvs(0, A, B, C, D, &out), 0);
    kv_delete(&out);
    EXPECT_EQ(kv_face_from_4crvs(0, A, B, C, near, &out), 0);
    kv_delete(&out);
    // Kinked opposite sides: the surface creases, the result is its shell.
    KV_SPLINE* Ak = make_spline(3, 1, {0, 1, 2}, {0, 0, 0, 1, 0, 0, 2, 0, 1});
    KV_SPLINE* Ck = make_spline(3, 1, {0, 1, 2}, {2, 3, 1, 1, 3, 0, 0, 3, 0});
    KV_SPLINE* Bk = seg({2, 0, 1}, {2, 3, 1});
    ASSERT_EQ(kv_face_from_4crvs(0, Ak, Bk, Ck, D, &out), 0);
    EXPECT_EQ(faces_in(out), 2);
    kv_delete(&out);
    for (KV_SPLINE* s : {A, B, C, D, gap, near, stray, Ak, Ck, Bk}) del(s);
    del(face);
}

}  // namespace face_from_crvs_test
