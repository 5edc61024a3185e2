// Segments turned round, oriented face evaluation and the segment at an
// entry's end.  Normals are checked against the closed form of the
// surfaces (a plane, the unit sphere and its pole).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/intersect/face/kv_te_seg.h"
#include "kv/intersect/face/kv_xff_util.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace xff_util_test {

namespace {

// Both vertex ids get the same value and the tangent is a unit vector in the xy-plane, so its dot
// product with (1, 0, 0) is the cosine of angle_deg. A null ring starts a new one; otherwise the
// segment joins the given ring. The new segment itself is returned, not the head.
KV_TE_SEG* xu_seg(KV_TE_SEG* ring, int id, int stype, double angle_deg)
{
    const double a = angle_deg * M_PI / 180;
    const double pt[3] = {1, 2, 3}, tan[3] = {std::cos(a), std::sin(a), 0};
    return kv_bld_te_seg(ring, id, id, pt, tan, stype, 0, nullptr, nullptr, nullptr, nullptr, 0, 0,
                         nullptr, nullptr, 0, 0, 0, 0);
}

}  // namespace

TEST(XffUtil, SwapExchangesSidesAndTwiceIsTheIdentity)
{
    // These addresses are mere tokens to compare. No object stands behind them, so the swap may
    // move the pointers but must not follow them.
    KV_TEDGE* ea = reinterpret_cast<KV_TEDGE*>(0x100);
    KV_TEDGE* eb = reinterpret_cast<KV_TEDGE*>(0x200);
    const double pt[3] = {1, 2, 3}, tan[3] = {0, 0.6, 0.8}, uvA[2] = {0.1, 0.2}, uvB[2] = {0.3, 0.4},
                 duvA[2] = {1, 0}, duvB[2] = {0, -1};
    // The A and B values differ in each pair, so a pair left unexchanged shows up in the checks
    // below. Only stype and side belong to the segment as a whole.
    KV_TE_SEG* s = kv_bld_te_seg(nullptr, 5, 6, pt, tan, -2, 1, uvA, uvB, duvA, duvB, 1, 0, ea, eb,
                                 0.25, 0.75, 1, -1);
    KV_TE_SEG before;
    // The whole struct is copied, ring links included, so the later memcmp also catches a change
    // to a field that no check names.
    std::memcpy(&before, s, sizeof before);
    for (int negate = 0; negate < 2; ++negate) {
        kv_te_seg_swap(s, negate);
        // Ids, orientations, edges, parameters and continuities trade places whatever negate says.
        // stype changes sign, -2 to 2, while side stays 1.
        EXPECT_TRUE(s->V_idA == 6 && s->V_idB == 5 && s->ornA == 0 && s->ornB == 1 && s->teA == eb &&
                    s->teB == ea && s->tA == 0.75 && s->tB == 0.25 && s->contA == -1 &&
                    s->contB == 1 && s->stype == 2 && s->side == 1);
        const double sg = negate ? -1 : 1;
        EXPECT_TRUE(s->uvA[0] == 0.3 && s->uvA[1] == 0.4 && s->uvB[0] == 0.1 && s->uvB[1] == 0.2);
        // The uv directions trade sides and take the sign as well. With negate set, duvB = (0, -1)
        // arrives in duvA as (0, 1), and duvA = (1, 0) arrives in duvB as (-1, 0).
        EXPECT_TRUE(s->duvA[0] == 0 && s->duvA[1] == -sg && s->duvB[0] == sg && s->duvB[1] == 0);
        EXPECT_TRUE(s->tan[1] == 0.6 * sg && s->tan[2] == 0.8 * sg);
        EXPECT_TRUE(s->pt[0] == 1 && s->pt[1] == 2 && s->pt[2] == 3);
        // The second swap must restore each bit, which a sign change applied twice does exactly,
        // even for the zero components. It also gives the next pass of the loop the same starting
        // segment.
        kv_te_seg_swap(s, negate);
        EXPECT_EQ(std::memcmp(&before, s, sizeof before), 0) << "negate " << negate;
    }
    // A set turns every segment with negation and exchanges its faces.
    KV_FACE* fa = reinterpret_cast<KV_FACE*>(0x10);
    KV_FACE* fb = reinterpret_cast<KV_FACE*>(0x20);
    // After the loop s is back at stype -2 and tangent (0, 0.6, 0.8). The segment added here has
    // stype 2 and tangent (1, 0, 0), so the ring holds one of each sign, and s->next reaches the
    // new one.
    xu_seg(s, 9, 2, 0);
    KV_FPSEG_SET* set = kv_bld_fpseg_set(nullptr, fa, fb, s);
    kv_fpseg_set_swap(set);
    EXPECT_TRUE(set->faceA == fb && set->faceB == fa);
    EXPECT_EQ(s->stype, 2);
    EXPECT_EQ(s->tan[2], -0.8);
    EXPECT_EQ(s->next->stype, -2);
    EXPECT_EQ(s->next->tan[0], -1);
    kv_free_fpseg_ring(&set);
}

TEST(XffUtil, FaceNormalsFollowFlipnorm)
{
    // The plane (u, v, 0): normal +z, -z with flipnorm.
    KV_FACE* f = kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 0);
    for (int flip = 0; flip < 2; ++flip) {
        f->flipnorm = flip;
        double P[3], Su[3], Sv[3], N[3];
        // The evaluators report success as a value of 0 or more and a null face as -1.
        // kv_face_nrm_d2 differs: 1 means a normal was found and 0 that none was.
        EXPECT_GE(kv_face_eval_nrm(0.25, 0.5, f, P, Su, Sv, N), 0);
        EXPECT_TRUE(P[0] == 0.25 && P[1] == 0.5 && P[2] == 0);
        // The partials are expected to be the same for both values of flip. flipnorm turns the
        // normal alone, so a caller cannot recover the oriented normal from Su x Sv without
        // looking at the flag.
        EXPECT_TRUE(Su[0] == 1 && Sv[1] == 1);
        EXPECT_DOUBLE_EQ(N[2], flip ? -1 : 1);
        double Q[3], M[3];
        EXPECT_GE(kv_face_pt_nrm(0.25, 0.5, f, Q, M), 0);
        EXPECT_DOUBLE_EQ(M[2], N[2]);
    }
    double P[3], N[3];
    EXPECT_EQ(kv_face_pt_nrm(0, 0, nullptr, P, N), -1);
    // A point a rounding error off the domain, as intersections leave them,
    // is continued from the end span.
    {
        // The loop above left flipnorm at 1, so it is cleared to make +z the expected normal
        // again.
        f->flipnorm = 0;
        KV_SPT_GRID2 g;
        const double uv[2] = {1 + 1e-12, 0.5};
        double Nd[3];
        EXPECT_EQ(kv_face_nrm_d2(uv, f, kv_init_spt_d2(&g), Nd), 1);
        EXPECT_DOUBLE_EQ(Nd[2], 1);
    }
    kvtest::del(f);
    // The unit sphere: at a pole the first partials are parallel and the
    // second-order normal is the radius direction there.
    int st = 0;
    const double C[3] = {0, 0, 0};
    KV_FACE* ball = kvtest::natural_face(kv_srf_sphere(C, 1, &st), 0);
    ASSERT_NE(ball, nullptr);
    double dom[4];
    // The bounds come as u low, v low, u high, v high, which is why u below is mixed from dom[0]
    // and dom[2], and v from dom[1] and dom[3].
    kv_domain(ball->srf, dom);
    for (int flip = 0; flip < 2; ++flip) {
        ball->flipnorm = flip;
        // Both ends of u are taken besides an interior value, since a degenerate row of the
        // surface can only be met by landing on it exactly.
        for (const double u : {dom[0], 0.37 * dom[0] + 0.63 * dom[2], dom[2]}) {
            const double uv[2] = {u, 0.31 * dom[1] + 0.69 * dom[3]};
            KV_SPT_GRID2 g;
            // The grid lives in g on the stack, and the returned pointer gives access to its
            // entries. After the normal call the first entry holds the surface point, which is
            // read as X below.
            KV_SPOINT* grid = kv_init_spt_d2(&g);
            double Nd[3];
            ASSERT_EQ(kv_face_nrm_d2(uv, ball, grid, Nd), 1);
            const double* X = grid->P;
            // Outward or inward, the same for every point of the sphere.
            const double r = std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]);
            EXPECT_NEAR(r, 1, 1e-12);
            // Centre and origin coincide, so X / r is the unit radius. The dot product is then 1
            // for an outward unit normal and -1 for an inward one.
            const double dot = (Nd[0] * X[0] + Nd[1] * X[1] + Nd[2] * X[2]) / r;
            double Nref[3], Pref[3];
            // The reference normal is taken at the middle of u, away from the ends, where first
            // partials suffice. Only its sign against the radius is used, so the test need not
            // know which side the sphere's parametrization faces.
            kv_face_pt_nrm(0.5 * (dom[0] + dom[2]), uv[1], ball, Pref, Nref);
            const double ref = Nref[0] * Pref[0] + Nref[1] * Pref[1] + Nref[2] * Pref[2];
            EXPECT_NEAR(dot, ref > 0 ? 1 : -1, 1e-9) << "u " << u << " flip " << flip;
        }
    }
    KV_SPT_GRID2 g;
    const double uv[2] = {0, 0};
    double Nd[3];
    EXPECT_EQ(kv_face_nrm_d2(uv, nullptr, kv_init_spt_d2(&g), Nd), 0);
    kvtest::del(ball);
}

TEST(XffUtil, CurveDirectionReversed)
{
    const double a[3] = {0, 0, 0}, b[3] = {2, 4, 4};
    KV_CURVE* c = kv_crv_line_t(0, 3, a, b, 3);
    for (int rev = 0; rev < 2; ++rev) {
        double D[3];
        EXPECT_GE(kv_crv_dir(rev, 1.5, c, D), 0);
        // The result is the derivative, not a unit vector. The chord (2, 4, 4) has length 6 and is
        // run through in 3 units of parameter, giving (2/3, 4/3, 4/3) of length 2, negated when
        // rev is set.
        const double s = rev ? -1 : 1;
        EXPECT_NEAR(D[0], s * 2 / 3.0, 1e-15);
        EXPECT_NEAR(D[1], s * 4 / 3.0, 1e-15);
        EXPECT_NEAR(D[2], s * 4 / 3.0, 1e-15);
    }
    kvtest::del(c);
}

TEST(XffUtil, EntryEndTakesTheBestAlignedSegment)
{
    // With this direction a segment's dot product is cos(angle). The limit is about 0.99127, so
    // 7.4 degrees (0.99167) passes and 7.8 degrees (0.99075) does not.
    const double dir[3] = {1, 0, 0};
    // The window is 1 - sin(0.5 deg), about 7.6 degrees.
    struct Row {
        const char* name;
        std::vector<std::pair<int, double>> segs;  // (stype, angle) with id 4
        int sign;
        // The index follows the order in segs, which is also the order of insertion. The tie
        // between 3 and -3 degrees therefore needs a strict comparison in the search: an equal dot
        // must not replace the earlier find.
        int want;  // index into segs, -1 none
    } rows[] = {
        {"the better of two inside the window, the worse first in the ring",
         {{-2, 6}, {-2, 2}, {-2, 4}}, -1, 1},
        {"equal dots: the first", {{2, 3}, {2, -3}}, 1, 0},
        {"the sign filters", {{2, 0.1}, {-2, 5}}, -1, 1},
        {"pole-side stypes count by their sign", {{3, 1}, {-3, 0}}, 1, 0},
        {"an stype of 0 has no sign", {{0, 0}, {2, 3}}, 1, 1},
        {"outside the window", {{-2, 7.8}}, -1, -1},
        {"just inside the window", {{-2, 7.4}}, -1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KV_TE_SEG* ring = nullptr;
        // The pointers are kept so that the result can be compared by identity; two segments of
        // equal content would not pass for each other.
        std::vector<KV_TE_SEG*> made;
        // A segment of another vertex, aligned exactly, comes first.
        ring = xu_seg(nullptr, 7, row.sign * 2, 0);
        // Each call passes the same head, so the segment with id 7 stays in front. It has the
        // wanted sign and a dot of 1, and would win each row if the id were not compared.
        for (const auto& s : row.segs) made.push_back(xu_seg(ring, 4, s.first, s.second));
        KV_FPSEG_SET* set = kv_bld_fpseg_set(nullptr, nullptr, nullptr, ring);
        KV_TE_SEG* got = kv_fpseg_find_end(4, row.sign, dir, set);
        EXPECT_EQ(got, row.want < 0 ? nullptr : made[row.want]);
        kv_free_fpseg_ring(&set);
    }
    EXPECT_EQ(kv_fpseg_find_end(4, 1, dir, nullptr), nullptr);
}


// A straight curve's direction from its control points, against the unit
// chord from its start to its end; every curve that is not a single
// degree-one span with positive weights is refused.
TEST(XffUtil, LineDirectionIsTheUnitChordOfOneStraightSpan)
{
    struct Case {
        const char* name;
        KV_OB* crv;
        int dim;
        std::vector<double> want;  // empty: refused
    };
    // The chord is (3, -4, 0) of length 5, hence the expected (0.6, -0.8, 0) and its negative for
    // the reversed curve.
    const double P0[3] = {1, 2, 3}, P1[3] = {4, -2, 3};
    KV_CURVE* turned = kv_crv_line_t(0.3, 1.7, P0, P1, 3);
    kv_crv_reverse(turned);
    const double Q0[2] = {0, 0}, Q1[2] = {0, -2};
    // Collinear members: straight, yet not one span.
    const double R0[3] = {0, 0, 0}, R1[3] = {1, 0, 0}, R2[3] = {2, 0, 0};
    KV_CURVE* second = kv_crv_line_t(1, 2, R1, R2, 3);
    KV_CURVE* two_lines = kv_crv_append(kv_crv_line_t(0, 1, R0, R1, 3), second);
    // Appending leaves the second curve object for the caller to delete. two_lines is still used
    // after this, so it must not depend on that object.
    KV_OB* emptied = (KV_OB*)second;
    kv_delete(&emptied);
    // The knot lists hold points + degree - 1 values, so two points of degree one take two knots.
    // A last argument of 1 stores weights beside the points and -1 multiplies them in: (2, 0, 0)
    // with weight 2 and (0.5, 1.5, 2) with weight 0.5 are again (1, 0, 0) and (1, 3, 4), so both
    // rows expect (0, 3, 4) / 5.
    const Case cases[] = {
        {"polynomial spline", kvtest::make_spline(3, 1, {0, 2}, {1, 2, 3, 4, -2, 3}), 3, {0.6, -0.8, 0}},
        {"curve of one line", (KV_OB*)kv_crv_line_t(0.3, 1.7, P0, P1, 3), 3, {0.6, -0.8, 0}},
        {"reversed curve", (KV_OB*)turned, 3, {-0.6, 0.8, 0}},
        {"plane line", (KV_OB*)kv_crv_line_t(0, 1, Q0, Q1, 2), 2, {0, -1}},
        {"weights beside the points", kvtest::make_spline(3, 1, {0, 1}, {1, 0, 0, 2, 1, 3, 4, 0.5}, 1), 3, {0, 0.6, 0.8}},
        {"weights multiplied in", kvtest::make_spline(3, 1, {0, 1}, {2, 0, 0, 2, 0.5, 1.5, 2, 0.5}, -1), 3, {0, 0.6, 0.8}},
        {"a negative weight", kvtest::make_spline(3, 1, {0, 1}, {1, 0, 0, -1, 1, 3, 4, 1}, 1), 3, {}},
        {"a zero weight", kvtest::make_spline(3, 1, {0, 1}, {1, 0, 0, 1, 1, 3, 4, 0}, 1), 3, {}},
        {"a curve of two lines", (KV_OB*)two_lines, 3, {}},
        {"degree two", kvtest::make_spline(3, 2, {0, 0, 1, 1}, {0, 0, 0, 1, 0, 0, 2, 0, 0}), 3, {}},
        {"two spans", kvtest::make_spline(3, 1, {0, 1, 2}, {0, 0, 0, 1, 0, 0, 2, 0, 0}), 3, {}},
        {"coincident ends", kvtest::make_spline(3, 1, {0, 1}, {1, 1, 1, 1, 1, 1}), 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.crv, nullptr);
        double T[3] = {9, 9, 9};
        const int r = kv_crv_line_dir(c.crv, T);
        EXPECT_EQ(r, c.want.empty() ? 0 : 1);
        for (size_t i = 0; i < c.want.size(); ++i) EXPECT_NEAR(T[i], c.want[i], 1e-15) << i;
        // The table owns its curves, and each one is deleted at the end of its own pass. kv_delete
        // takes the address of a pointer, and c is const, so a local copy is handed over.
        KV_OB* o = c.crv;
        kv_delete(&o);
    }
    double T[3];
    EXPECT_EQ(kv_crv_line_dir(nullptr, T), 0);
}


// A plain line evaluated from its two control points gives the
// evaluator's bits (point and first derivative, through the generic entry
// and the curve's own), densely along the domain: both ends, the middle
// and the parameters beside it (where the evaluator turns the span round),
// signed zeros, a span within the evaluator's epsilon.  Everything else is
// refused with nothing written: weights, two members or spans, degree
// two, a periodic span, a parameter off the domain.
TEST(XffUtil, LineEvaluationIsTheEvaluatorsBitForBit)
{
    // Negative zero equals zero under ==, but its bits differ, so the memcmp checks below notice a
    // lost sign.
    const double nz = -0.0;
    const double P0[3] = {nz, 2.5, 0}, P1[3] = {4e5, nz, -1.0 / 3};
    const double Q0[2] = {0.1, nz}, Q1[2] = {nz, -0.7};
    KV_CURVE* turned = kv_crv_line_t(0.3, 1.7, P0, P1, 3);
    kv_crv_reverse(turned);
    struct Case {
        const char* name;
        KV_OB* crv;
        int dim;
    };
    const Case plain[] = {
        {"spline", kvtest::make_spline(3, 1, {-2, 3.1}, {nz, 1, nz, 2, nz, 0}), 3},
        {"curve", (KV_OB*)kv_crv_line_t(0.3, 1.7, P0, P1, 3), 3},
        {"reversed curve", (KV_OB*)turned, 3},
        {"plane line", (KV_OB*)kv_crv_line_t(-5, -4.9, Q0, Q1, 2), 2},
        {"span within the epsilon", (KV_OB*)kv_crv_line_t(0, 1e-16, P0, P1, 3), 3},
        {"one coordinate", kvtest::make_spline(1, 1, {0, 0.7}, {nz, 3}), 1},
    };
    for (const Case& c : plain) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.crv, nullptr);
        double d[2];
        ASSERT_EQ(kv_domain(c.crv, d), 0);
        const double mid = 0.5 * (d[0] + d[1]);
        std::vector<double> ts{d[0], d[1], mid, std::nextafter(mid, d[0]), std::nextafter(mid, d[1])};
        for (int i = 1; i < 199; ++i) ts.push_back(d[0] + (d[1] - d[0]) * i / 199.0);
        for (double t : ts) {
            // All buffers start with the same 7s, so the full three doubles can be compared for
            // curves of one or two coordinates too. A component left alone matches, and one
            // written by just one of the two functions does not.
            double P[3] = {7, 7, 7}, D[3] = {7, 7, 7}, EP[3] = {7, 7, 7}, ED[3] = {7, 7, 7};
            ASSERT_EQ(kv_crv_line_eval(c.crv, t, P, D), 1) << t;
            ASSERT_GE(kv_eval1_1(t, c.crv, EP, ED), 0) << t;
            EXPECT_EQ(std::memcmp(P, EP, sizeof P), 0) << t;
            EXPECT_EQ(std::memcmp(D, ED, sizeof D), 0) << t;
            double Q[3] = {7, 7, 7};
            // The derivative is optional, and leaving it out must not change a bit of the point.
            ASSERT_EQ(kv_crv_line_eval(c.crv, t, Q, nullptr), 1) << t;
            EXPECT_EQ(std::memcmp(Q, EP, sizeof Q), 0) << t;
            // kv_eval_crv takes a KV_CURVE, so the cases that are bare splines skip this
            // comparison. The node on the stack merely lends w as the place for the point.
            if (c.crv->rec == KV_CURVE_ID) {
                double w[3] = {7, 7, 7};
                KV_CPOINT nd;
                nd.next = nd.prev = nullptr;
                nd.P = w;
                ASSERT_GE(kv_eval_crv(t, 0, (KV_CURVE*)c.crv, &nd), 0) << t;
                EXPECT_EQ(std::memcmp(w, EP, sizeof w), 0) << t;
            }
        }
        double P[3] = {7, 7, 7};
        // Being 1e-9 outside the domain is already a refusal, with no continuation from the end
        // span as the face normal gives.
        EXPECT_EQ(kv_crv_line_eval(c.crv, d[0] - 1e-9, P, nullptr), 0);
        EXPECT_EQ(kv_crv_line_eval(c.crv, d[1] + 1e-9, P, nullptr), 0);
        EXPECT_EQ(P[0], 7);
        KV_OB* o = c.crv;
        kv_delete(&o);
    }
    const double R0[3] = {0, 0, 0}, R1[3] = {1, 0, 0}, R2[3] = {2, 0, 0};
    KV_CURVE* second = kv_crv_line_t(1, 2, R1, R2, 3);
    KV_CURVE* two_lines = kv_crv_append(kv_crv_line_t(0, 1, R0, R1, 3), second);
    KV_OB* emptied = (KV_OB*)second;
    kv_delete(&emptied);
    // The parameter 0.5 used below lies inside the domain of each of these curves, so a refusal
    // must come from the curve's form and not from the parameter.
    const Case refused[] = {
        {"weights beside the points", kvtest::make_spline(3, 1, {0, 1}, {1, 0, 0, 2, 1, 3, 4, 0.5}, 1), 3},
        {"weights multiplied in", kvtest::make_spline(3, 1, {0, 1}, {2, 0, 0, 2, 0.5, 1.5, 2, 0.5}, -1), 3},
        {"a curve of two lines", (KV_OB*)two_lines, 3},
        {"two spans", kvtest::make_spline(3, 1, {0, 1, 2}, {0, 0, 0, 1, 0, 0, 2, 0, 0}), 3},
        {"degree two", kvtest::make_spline(3, 2, {0, 0, 1, 1}, {0, 0, 0, 1, 0, 0, 2, 0, 0}), 3},
        {"periodic span", kvtest::make_spline(3, 1, {0, 1}, {0, 0, 0, 1, 1, 0}, 0, 1), 3},
        {"four coordinates", kvtest::make_spline(4, 1, {0, 1}, {0, 0, 0, 0, 1, 1, 1, 1}), 4},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.crv, nullptr);
        // Four entries leave room for the four-coordinate case, and the 7s show that a refusal
        // touched neither the point nor the derivative.
        double P[4] = {7, 7, 7, 7}, D[4] = {7, 7, 7, 7};
        EXPECT_EQ(kv_crv_line_eval(c.crv, 0.5, P, D), 0);
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(P[i] == 7 && D[i] == 7) << i;
        KV_OB* o = c.crv;
        kv_delete(&o);
    }
    // A span that lost its end point is no line to read.
    KV_SPLINE* bare = kvtest::make_spline(3, 1, {0, 1}, {0, 0, 0, 1, 1, 0});
    ASSERT_NE(bare, nullptr);
    // The end point's pointer is set aside while the node goes without it, and is put back before
    // kv_delete so that the spline is whole again when it is released.
    double* keep = bare->noden->Pw;
    bare->noden->Pw = nullptr;
    double P[3] = {7, 7, 7};
    EXPECT_EQ(kv_crv_line_eval((KV_OB*)bare, 0.5, P, nullptr), 0);
    EXPECT_EQ(P[0], 7);
    bare->noden->Pw = keep;
    KV_OB* o = (KV_OB*)bare;
    kv_delete(&o);
    EXPECT_EQ(kv_crv_line_eval(nullptr, 0, P, nullptr), 0);
}

}  // namespace xff_util_test
