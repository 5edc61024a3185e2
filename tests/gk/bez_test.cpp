// Bezier array utilities keep the curve; the constructors pass through
// what they are given; Bezier trees keep leaves in order and boxes nested.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "gk/bez.h"
#include "gk/bez_ev.h"
#include "gk/gkmath.h"
#include "gk/nurb_ev.h"
#include "gk/tree.h"
#include "gk_test_util.h"

namespace bez_test {

namespace {

// Evaluates the curve on the domain [0, 1] with no derivatives, which is why out needs only one
// row. dim leaves out the weight: a rational curve with dim 2 has three doubles per CV but gives
// two coordinates back.
std::vector<double> point_of(int dim, int is_rat, int order, const double* cv, double t)
{
    std::vector<double> p(dim);
    double* out[1] = {p.data()};
    GK_EvBezier(dim, is_rat, order, cv, 0, 1, t, 0, out);
    return p;
}

// Largest distance between a(t) and b(map(t)); b has order_b CVs (the
// same order as a unless given).
double max_gap(int dim, int is_rat, int order, const double* a, const double* b,
               const std::function<double(double)>& map, int order_b = 0)
{
    // Takes 51 evenly spaced samples of a. The map turns a parameter of a into the parameter of b
    // that should give the same point, so a split half or a raised degree can be compared with its
    // source.
    double gap = 0;
    for (int i = 0; i <= 50; ++i) {
        const double t = i / 50.0;
        const auto p = point_of(dim, is_rat, order, a, t);
        const auto q = point_of(dim, is_rat, order_b ? order_b : order, b, map(t));
        gap = std::max(gap, gktest::dist(p, q.data()));
    }
    return gap;
}

// Five CVs of three doubles, stored as (w*x, w*y, w), with weights 1, 2, 1.5, 1 and 1.2. The
// unequal weights make the tests fail if the last column is not carried through with the others.
const std::vector<double> kRationalQuartic = {0, 0, 1, 2, 3, 2, 3, 0, 1.5, 5, 4, 1, 6, 1, 1.2};

TEST(GkBezierOps, SplitAndDegreeElevationKeepTheCurve)
{
    // The split gets dimension 3 because it works on homogeneous CVs, while max_gap gets dimension
    // 2 plus the rational flag. Parameter s of the left half is s * t on the source; on the right
    // half it is t + s * (1 - t), so with t = 0.3, s = 0.5 maps to 0.65.
    for (double t : {0.5, 0.3, 0.9}) {
        std::vector<double> left(15), right(15);
        GK_SplitBezier(3, 5, kRationalQuartic.data(), t, left.data(), right.data());
        EXPECT_LT(
            max_gap(2, 1, 5, left.data(), kRationalQuartic.data(), [&](double s) { return s * t; }),
            1e-14);
        EXPECT_LT(max_gap(2, 1, 5, right.data(), kRationalQuartic.data(),
                          [&](double s) { return t + s * (1 - t); }),
                  1e-14);
        // Left in place over the input.
        std::vector<double> cv = kRationalQuartic;
        GK_SplitBezier(3, 5, cv.data(), t, cv.data(), right.data());
        EXPECT_EQ(cv, left);
    }
    // Going from order 5 to order 6 adds one CV, so the result takes 6 * 3 = 18 doubles. The
    // trailing 5 in the max_gap call is the order of the source, which differs from that of the
    // raised curve.
    std::vector<double> up(18);
    GK_IncreaseBezierDegree(3, 5, kRationalQuartic.data(), up.data());
    EXPECT_LT(max_gap(
                  2, 1, 6, up.data(), kRationalQuartic.data(), [](double s) { return s; }, 5),
              1e-14);
    // Working in place needs room for the sixth CV before the call, hence the resize. The result
    // must equal the separate-array result exactly, not just within a tolerance.
    std::vector<double> in_place = kRationalQuartic;
    in_place.resize(18);
    GK_IncreaseBezierDegree(3, 5, in_place.data(), in_place.data());
    EXPECT_EQ(in_place, up);
}

TEST(GkBezierOps, ReweightingKeepsTheShape)
{
    // A quarter circle with end weights 2 and 0.5: back to standard form.
    const double h = std::sqrt(0.5);
    std::vector<double> arc = {2, 0, 2, h, h, h, 0, 0.5, 0.5};
    const std::vector<double> before = arc;
    // Asks for weight 1 at CVs 0 and 2. Scaling CV i by 0.5 * 2^i does that: 2 * 0.5 = 1, h * 0.5
    // * 2 = h and 0.5 * 0.5 * 4 = 1, so the middle weight stays at h.
    ASSERT_EQ(GK_ReweightBezier(3, 3, arc.data(), 0, 1.0, 2, 1.0), 0);
    EXPECT_EQ(arc[2], 1.0);
    EXPECT_EQ(arc[8], 1.0);
    // The same point set, traversed with another parameter.
    for (int i = 0; i <= 20; ++i) {
        // Equal parameters no longer give equal points, so interior samples are checked against
        // the unit circle. Only the two ends can be compared with the earlier curve directly.
        const auto p = point_of(2, 1, 3, arc.data(), i / 20.0);
        EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-15);
    }
    EXPECT_LT(
        gktest::dist(point_of(2, 1, 3, arc.data(), 0), point_of(2, 1, 3, before.data(), 0).data()),
        1e-15);
    EXPECT_LT(
        gktest::dist(point_of(2, 1, 3, arc.data(), 1), point_of(2, 1, 3, before.data(), 1).data()),
        1e-15);
    gktest::ReportCapture capture;
    // Each row breaks one precondition and names the exact report it must cause. The first row
    // asks for two different weights on the same CV; the last uses index 3, one past the end for
    // order 3.
    const struct {
        int i0;
        double w0;
        int i1;
        double w1;
        const char* text;
    } bad[] = {
        {1, 1.0, 1, 2.0, "ILLEGAL INPUT: i0 == i1 && w0 != w1"},
        {0, 0.0, 2, 1.0, "ILLEGAL INPUT: w0 == 0.0 || w1 == 0.0"},
        {0, -1.0, 2, 1.0, "ILLEGAL INPUT: w0 < 0.0 && w1 > 0.0"},
        {0, 1.0, 2, -1.0, "ILLEGAL INPUT: w0 > 0.0 && w1 < 0.0"},
        {0, 1.0, 3, 1.0, "ILLEGAL INPUT: i0 < 0 || i1 > order-1"},
    };
    for (const auto& b : bad) {
        // Clearing first makes the count of one below apply to this call alone.
        capture.messages().clear();
        EXPECT_EQ(GK_ReweightBezier(3, 3, arc.data(), b.i0, b.w0, b.i1, b.w1), GK_ILLEGAL_INPUT);
        ASSERT_EQ(capture.messages().size(), 1u);
        EXPECT_EQ(capture.messages()[0], b.text);
    }
    // The middle weight is 0, and no scaling can turn it into the requested 1, so the call must be
    // refused.
    std::vector<double> zero_w = {1, 0, 1, 1, 1, 0, 0, 1, 1};
    EXPECT_EQ(GK_ReweightBezier(3, 3, zero_w.data(), 0, 1.0, 1, 1.0), GK_ILLEGAL_INPUT);
}

TEST(GkBezierOps, DimensionRationalFormAndPowers)
{
    // Each CV grows from three doubles to four, so two CVs need 8 of the 9 allocated. The new zero
    // coordinate goes in before the weight: (1, 2, 0.5) becomes (1, 2, 0, 0.5).
    std::vector<double> cv = {1, 2, 0.5, 3, 4, 2, 0, 0, 0};
    ASSERT_EQ(GK_ChangeBezierDim(2, 1, 2, cv.data(), 3), 0);
    const std::vector<double> grown = {1, 2, 0, 0.5, 3, 4, 0, 2};
    EXPECT_EQ(std::vector<double>(cv.begin(), cv.begin() + 8), grown);
    // The two trailing zeros are room for the weights. Each CV gains a weight of 1, so the second
    // one moves from offset 2 to offset 3.
    std::vector<double> plain = {1, 2, 3, 4, 0, 0};
    GK_MakeBezierRational(2, 2, plain.data());
    const std::vector<double> rational = {1, 2, 1, 3, 4, 1};
    EXPECT_EQ(plain, rational);
    std::vector<double> p = {1, 1, 1};
    // CV i is multiplied by 2^i, which gives 1, 2, 4.
    GK_ScaleBezierByPowers(2.0, 1, 3, p.data());
    const std::vector<double> powers = {1, 2, 4};
    EXPECT_EQ(p, powers);
}

TEST(GkBezierConstruct, CurvesThroughPoints)
{
    const double P0[2] = {0, 0}, M[2] = {1, 2}, P2[2] = {4, 0};
    double C1[2];
    GK_QuadraticBezierThrough3Points(2, P0, M, P2, C1);
    const double cv[6] = {P0[0], P0[1], C1[0], C1[1], P2[0], P2[1]};
    const double d0 = GK_Distance(2, M, P0), d1 = GK_Distance(2, M, P2);
    // The curve meets M at the parameter given by chord lengths. Here d0 = sqrt(5) and d1 =
    // sqrt(13), so t is about 0.383 rather than 0.5.
    const auto at = point_of(2, 0, 3, cv, d0 / (d0 + d1));
    EXPECT_NEAR(at[0], M[0], 1e-14);
    EXPECT_NEAR(at[1], M[1], 1e-14);
    // When the middle point coincides with an end there is no usable chord ratio, and C1 falls on
    // the middle of the chord, x = 2.
    GK_QuadraticBezierThrough3Points(2, P0, P0, P2, C1);
    EXPECT_EQ(C1[0], 2.0);

    const double Q1[2] = {1, 1}, Q2[2] = {3, 1.5}, P3[2] = {4, 0};
    double A[2], B[2];
    GK_CubicBezierThrough4Points(2, P0, Q1, Q2, P3, A, B);
    const double cubic[8] = {P0[0], P0[1], A[0], A[1], B[0], B[1], P3[0], P3[1]};
    bool hit1 = false, hit2 = false;
    // The parameters at which the cubic reaches Q1 and Q2 are not assumed, so a fine scan looks
    // for a sample within 1e-4 of each.
    for (int i = 0; i <= 100000; ++i) {
        const auto p = point_of(2, 0, 4, cubic, i / 100000.0);
        hit1 |= gktest::dist(p, Q1) < 1e-4;
        hit2 |= gktest::dist(p, Q2) < 1e-4;
    }
    EXPECT_TRUE(hit1);
    EXPECT_TRUE(hit2);

    const double T0[2] = {0, 1}, T3[2] = {0, -1};
    ASSERT_EQ(GK_CubicBezierFromEndTangents(2, P0, T0, P3, T3, A, B), 0);
    EXPECT_EQ(A[0], 0.0);  // the legs run along the tangents
    EXPECT_EQ(B[0], 4.0);
    EXPECT_DOUBLE_EQ(A[1], 4.0 * 2.0 / 3.0);  // tangent perpendicular to the chord: (2 - 0)/3 * d
    // This start tangent points away from P3. The leg has the same length as in the perpendicular
    // case, 2/3 of the chord of 4, but runs along -x.
    const double away[2] = {-1, 0};
    GK_CubicBezierFromEndTangents(2, P0, away, P3, T3, A, B);
    EXPECT_DOUBLE_EQ(A[0], -4.0 * 2.0 / 3.0);
    // Coincident end points leave no chord to scale the legs by, and the return value is 1.
    EXPECT_EQ(GK_CubicBezierFromEndTangents(2, P0, T0, P0, T3, A, B), 1);
}

TEST(GkBezierConstruct, CubicFit)
{
    // Points of a quarter circle: ends, unit tangents and the middle point.
    const double P0[2] = {1, 0}, T0[2] = {0, 1}, P3[2] = {0, 1}, T3[2] = {-1, 0};
    const double M[2] = {std::sqrt(0.5), std::sqrt(0.5)};
    double C1[2], C2[2];
    ASSERT_EQ(GK_CubicBezierFit(2, P0, T0, P3, T3, M, 1e-3, C1, C2), 0);
    const double cv[8] = {P0[0], P0[1], C1[0], C1[1], C2[0], C2[1], P3[0], P3[1]};
    // Only the distance to M counts, not the parameter where it is reached, so the smallest of
    // 2001 samples is held against the fit tolerance.
    double best = 1e9;
    for (int i = 0; i <= 2000; ++i)
        best = std::min(best, gktest::dist(point_of(2, 0, 4, cv, i / 2000.0), M));
    EXPECT_LT(best, 1e-3);
    // This end tangent is exactly opposite to T0, which gives return code 1. Coincident end points
    // have their own code, 2.
    const double T3opp[2] = {0, -1};
    EXPECT_EQ(GK_CubicBezierFit(2, P0, T0, P3, T3opp, M, 1e-3, C1, C2), 1);
    EXPECT_EQ(GK_CubicBezierFit(2, P0, T0, P0, T3, M, 1e-3, C1, C2), 2);
    double h = 0;
    // Both inner points sit on the ends, so the tangent legs have zero length. The call returns -1
    // and still writes h, which goes from 0 to 1.
    EXPECT_EQ(GK_GetCubicTangentScale(2, P0, P0, P3, P3, 0.5, M, &h), -1);
    EXPECT_EQ(h, 1.0);
}

// In-order walk of a tree's leaves.
void leaves(const GK_TREE_BOX* n, std::vector<const GK_TREE_BOX*>* out, int depth, int* max_depth)
{
    if (!n) return;
    *max_depth = std::max(*max_depth, depth);
    // Both leaf kinds are handled here so that one walk serves the NURB tree and the Bezier tree.
    // The type must be tested before the cast below, because leaves are not GK_TREE_NODE records.
    if (n->type == GK_TREE_SPAN_LEAF || n->type == GK_TREE_SEGMENT_LEAF) {
        out->push_back(n);
        return;
    }
    const auto* node = reinterpret_cast<const GK_TREE_NODE*>(n);
    // Left is visited before right, which puts the leaves into out in parameter order. A child may
    // be null, as the right one is in a tree with a single span.
    for (const GK_TREE_BOX* c : {static_cast<const GK_TREE_BOX*>(node->left),
                                 static_cast<const GK_TREE_BOX*>(node->right)}) {
        if (!c) continue;
        for (int i = 0; i < 3; ++i) {
            EXPECT_LE(n->min[i], c->min[i]);
            EXPECT_GE(n->max[i], c->max[i]);
        }
        leaves(c, out, depth + 1, max_depth);
    }
}

TEST(GkTrees, NurbTreesKeepLeavesInOrder)
{
    for (int spans : {1, 2, 3, 5, 9}) {
        // A clamped curve of order 4 has n - 3 spans, so spans + 3 CVs are needed. The counts 3, 5
        // and 9 are not powers of two and cannot give a perfectly even tree.
        const int order = 4, n = spans + order - 1;
        std::vector<double> cv;
        for (int i = 0; i < n; ++i)
            cv.insert(cv.end(), {double(i), std::sin(i * 1.3), 0.5 * i, 1.0 + 0.1 * i});
        gktest::Curve c(3, 1, order, cv, gktest::clamped_knots(order, n));
        GK_NURB_TREE* tree = nullptr;
        ASSERT_EQ(GK_NewNurbTree(&c.n, &tree), 0);
        EXPECT_EQ(tree->span_count, spans);
        EXPECT_EQ(tree->node.box.type, GK_TREE_NURB_HEADER);
        // With one or two spans the header points straight at the leaves, with no inner node
        // between them.
        if (spans == 1) {
            EXPECT_EQ(tree->node.left, &tree->leaf[0].box);
            EXPECT_EQ(tree->node.right, nullptr);
        }
        if (spans == 2) {
            EXPECT_EQ(tree->node.left, &tree->leaf[0].box);
            EXPECT_EQ(tree->node.right, &tree->leaf[1].box);
        }
        std::vector<const GK_TREE_BOX*> order_seen;
        int depth = 0;
        leaves(&tree->node.box, &order_seen, 0, &depth);
        ASSERT_EQ(static_cast<int>(order_seen.size()), spans);
        // Limits the height so that the tree cannot degrade into a chain: 9 spans allow
        // ceil(log2(9)) + 1 = 5 levels below the header.
        EXPECT_LE(depth, static_cast<int>(std::ceil(std::log2(std::max(spans, 1)))) + 1);
        for (int i = 0; i < spans; ++i) {
            const auto* leaf = reinterpret_cast<const GK_TREE_SPAN*>(order_seen[i]);
            // The walk must meet the leaves in the order they are stored, so leaf[i] can be
            // indexed directly by span number.
            EXPECT_EQ(leaf, &tree->leaf[i]);
            EXPECT_EQ(leaf->span, i);
            // Samples the curve over the leaf's own interval. The box has to contain each point,
            // with 1e-12 allowed for rounding in the evaluation.
            for (int k = 0; k <= 20; ++k) {
                double p[3];
                GK_EvNurbPoint(&c.n, 0, leaf->t0 + (leaf->t1 - leaf->t0) * k / 20, p);
                for (int d = 0; d < 3; ++d) {
                    EXPECT_GE(p[d], leaf->box.min[d] - 1e-12);
                    EXPECT_LE(p[d], leaf->box.max[d] + 1e-12);
                }
            }
        }
        GK_FreeNurbTree(&tree);
    }
}

TEST(GkTrees, BezierTreeSegments)
{
    const double cubic[] = {0, 0, 1, 2, 3, -1, 4, 1};
    GK_BEZIER_TREE* tree = nullptr;
    ASSERT_EQ(GK_NewBezierTree(2, 0, 4, cubic, 0, &tree), 0);
    std::vector<const GK_TREE_BOX*> segs;
    int depth = 0;
    leaves(&tree->box, &segs, 0, &depth);
    ASSERT_EQ(segs.size(), 8u);
    // t carries the end of the previous segment. Starting at 0, matching each t0 exactly and
    // finishing at 1 shows that the segments cover the domain without gaps or overlaps.
    double t = 0;
    for (const GK_TREE_BOX* b : segs) {
        const auto* s = reinterpret_cast<const GK_TREE_SEGMENT*>(b);
        EXPECT_EQ(s->t0, t);
        t = s->t1;
        // The segment's CVs describe the curve on [t0, t1].
        EXPECT_LT(
            max_gap(2, 0, 4, s->cv, cubic, [&](double u) { return s->t0 + u * (s->t1 - s->t0); }),
            1e-14);
    }
    EXPECT_EQ(t, 1.0);
    std::free(tree);
    gktest::ReportCapture capture;
    // tree still holds the address just freed, so the null check that follows shows that a refused
    // call resets the output pointer.
    EXPECT_EQ(GK_NewBezierTree(2, 0, 1, cubic, 0, &tree), GK_ILLEGAL_INPUT);
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(GK_NewNurbTree(nullptr, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: !ppNurbTree || !pNurb"));
}

}  // namespace

}  // namespace bez_test
