// Transforms compose and invert; the constructors do what their geometry
// says; the appliers agree with one another on every point form.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "gk/gkmath.h"
#include "gk/nurb_ev.h"
#include "gk/transfrm.h"
#include "gk_test_util.h"

namespace transfrm_test {

namespace {

// Exercises 4x4 transforms acting on column vectors, with translation in the last column and the
// weight coming from the bottom row. Random matrices check algebraic laws such as composition and
// inversion, while the constructor tests push a few hand-computed points through each result. The
// point applier serves as the yardstick for those geometric checks, and the array version is in
// turn compared with the 4D one. Failure paths are checked by return code, by what is left in the
// output and, for several, by the captured report text. Random engines have fixed seeds, so runs
// repeat.
void random_xform(std::mt19937& rng, GK_XFORM m, bool affine)
{
    std::uniform_real_distribution<double> u(-2, 2);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = u(rng);
    for (int i = 0; i < 3; ++i) m[i][i] += 3.0;  // well away from singular
    // A bottom row of 0, 0, 0, 1 keeps the weight of a point at 1, so no perspective division
    // takes effect.
    if (affine) {
        m[3][0] = m[3][1] = m[3][2] = 0.0;
        m[3][3] = 1.0;
    } else {
        m[3][3] += 3.0;
    }
}

// The bound mixes absolute and relative error: with tol 1e-12, an expected entry of 9 may be off
// by 1e-11. A tol of 0 demands equal values.
void expect_xform_near(const GK_XFORM a, const GK_XFORM b, double tol)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a[r][c], b[r][c], tol * (1.0 + std::fabs(b[r][c]))) << r << "," << c;
}

// The assertion returns only from this helper, so a failure is recorded but the calling test
// carries on with whatever is in out.
void apply(const GK_XFORM m, const double* p, double* out)
{
    ASSERT_EQ(GK_Xform3DPoint(m, p, out), 0);
}

TEST(GkXform, ComposeAndInvert)
{
    std::mt19937 rng(2);
    GK_XFORM I;
    GK_IdentityXform(I);
    for (int trial = 0; trial < 40; ++trial) {
        GK_XFORM A, B, AB, Ai, Bi, ABi, BiAi, check;
        // The two remainders cover every pairing in each six trials: both affine at 0, neither at
        // 1, only A at 2, only B at 3.
        random_xform(rng, A, trial % 2 == 0);
        random_xform(rng, B, trial % 3 == 0);
        GK_MultiplyXform(A, B, AB);
        ASSERT_EQ(GK_InvertXform(A, Ai), 0);
        ASSERT_EQ(GK_InvertXform(B, Bi), 0);
        ASSERT_EQ(GK_InvertXform(AB, ABi), 0);
        GK_MultiplyXform(A, Ai, check);
        expect_xform_near(check, I, 1e-13);
        // The inverse of a product is the product of the inverses in reverse order.
        GK_MultiplyXform(Bi, Ai, BiAi);
        expect_xform_near(ABi, BiAi, 1e-12);
        // A*B applies B first.
        const double p[3] = {0.3, -1.2, 2.0};
        double bp[3], abp[3], direct[3];
        apply(B, p, bp);
        apply(A, bp, abp);
        apply(AB, p, direct);
        // This holds for projective matrices too: dividing by the weight after B only rescales the
        // homogeneous point, and the division after A cancels that scale.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(abp[i], direct[i], 1e-12);
        // In place: over A, over B, and inversion over itself.
        GK_XFORM a2, b2;
        // Copies are overwritten below, so A, B and AB stay intact as references.
        std::memcpy(a2, A, sizeof a2);
        std::memcpy(b2, B, sizeof b2);
        GK_MultiplyXform(a2, B, a2);
        GK_MultiplyXform(A, b2, b2);
        // Zero tolerance: aliasing the output with an input must not change the result at all.
        expect_xform_near(a2, AB, 0.0);
        expect_xform_near(b2, AB, 0.0);
        ASSERT_EQ(GK_InvertXform(a2, a2), 0);
        expect_xform_near(a2, ABi, 0.0);
    }
}

TEST(GkXform, SingularAndPermutationMatrices)
{
    // The zero first column makes the matrix exactly singular, so the outcome does not hinge on a
    // rounding threshold.
    GK_XFORM S = {{0, 1, 2, 3}, {0, 5, 6, 7}, {0, 9, 1, 2}, {0, 0, 0, 1}};
    GK_XFORM out;
    for (auto& row : out)
        for (double& v : row) v = 42.0;
    gktest::ReportCapture capture;
    EXPECT_EQ(GK_InvertXform(S, out), -1);
    EXPECT_TRUE(capture.saw("GK_InvertXform: singular matrix"));
    EXPECT_EQ(out[1][2], 42.0);  // not written
    // Every diagonal entry is zero, so elimination without row exchanges would divide by zero. The
    // inverse of a permutation is its transpose, which allows an exact comparison.
    GK_XFORM P = {{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {0, 1, 0, 0}};
    ASSERT_EQ(GK_InvertXform(P, out), 0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(out[r][c], P[c][r]);
    double M3[9] = {2, 0, 0, 0, 4, 0, 1, 0, 1}, inv3[9];
    ASSERT_EQ(GK_Invert3x3Matrix(M3, inv3), 0);
    EXPECT_DOUBLE_EQ(inv3[0], 0.5);
    EXPECT_DOUBLE_EQ(inv3[4], 0.25);
    // The third row is (1, 0, 1), so its first inverse entry is -1 / (2 * 1) = -0.5.
    EXPECT_DOUBLE_EQ(inv3[6], -0.5);
}

TEST(GkXform, IdentityAndZeroTests)
{
    GK_XFORM m;
    GK_IdentityXform(m);
    EXPECT_EQ(GK_IsIdentityXform(m), 1);
    // Negative zero compares equal to zero, so the test must go by value and not by bit pattern.
    m[0][1] = -0.0;
    EXPECT_EQ(GK_IsIdentityXform(m), 1);
    m[2][2] = 1.0000000001;
    EXPECT_EQ(GK_IsIdentityXform(m), 0);
    GK_XFORM z;
    for (auto& row : z)
        for (double& v : row) v = -0.0;
    EXPECT_EQ(GK_IsZeroXform(z), 1);
    z[3][3] = 1e-300;
    EXPECT_EQ(GK_IsZeroXform(z), 0);
}

TEST(GkXform, ConstructorsDoTheirGeometry)
{
    GK_XFORM m;
    double out[3];
    const double c[3] = {1, 2, 3};
    // Scale fixes its centre.
    ASSERT_EQ(GK_GetScaleXform(2.5, c, m), 0);
    apply(m, c, out);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(out[i], c[i]);
    const double p[3] = {2, 2, 3};
    apply(m, p, out);
    // 1 + 2.5 * (2 - 1) = 3.5.
    EXPECT_DOUBLE_EQ(out[0], 3.5);
    gktest::ReportCapture capture;
    // Negative zero counts as a zero scale. The refused call also replaces the earlier scale in m
    // with the identity.
    EXPECT_EQ(GK_GetScaleXform(-0.0, c, m), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_IsIdentityXform(m), 1);
    EXPECT_EQ(GK_GetTranslationXform(nullptr, m), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: scale == 0.0"));
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: !Delta"));
    // Non-uniform scale along rotated axes.
    const double s2 = std::sqrt(0.5);
    const double a0[3] = {s2, s2, 0}, a1[3] = {-s2, s2, 0};
    ASSERT_EQ(GK_GetNonUniformScaleXform(3, a0, 1, a1, 1, nullptr, nullptr, m), 0);
    // The (1, 1) part lies wholly along a0, so it grows threefold to (3, 3), while the 5 along the
    // omitted third axis keeps its factor of 1.
    const double q[3] = {1, 1, 5};
    apply(m, q, out);
    EXPECT_NEAR(out[0], 3, 1e-15);
    EXPECT_NEAR(out[1], 3, 1e-15);
    EXPECT_NEAR(out[2], 5, 1e-15);
    // Rotations.
    ASSERT_EQ(GK_GetRotationXform(nullptr, c, 0.0, 1.0, m), 0);
    EXPECT_EQ(GK_IsIdentityXform(m), 1);
    // With null axis and centre the turn is about z through the origin. Sine 1 and cosine 0 make a
    // quarter turn, taking x exactly onto y.
    ASSERT_EQ(GK_GetRotationXform(nullptr, nullptr, 1.0, 0.0, m), 0);
    const double x[3] = {1, 0, 0};
    apply(m, x, out);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 1.0);
    // Already of unit length: 4/9 + 1/9 + 4/9 = 1.
    const double axis[3] = {2.0 / 3, -1.0 / 3, 2.0 / 3};
    ASSERT_EQ(GK_GetRotationXform(axis, c, std::sin(0.7), std::cos(0.7), m), 0);
    apply(m, c, out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c[i], 1e-15);
    apply(m, p, out);
    EXPECT_NEAR(GK_Distance(3, out, c), GK_Distance(3, p, c), 1e-15);
    // Vector to vector.
    double v0[3] = {1, 2, 2}, v1[3] = {-2, 0, 1};
    GK_UnitVector(3, v0, v0);
    GK_UnitVector(3, v1, v1);
    ASSERT_EQ(GK_GetVectorToVectorXform(v0, v1, m), 0);
    double rv[3];
    GK_Xform3DVector(m, v0, rv);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rv[i], v1[i], 1e-15);
    ASSERT_EQ(GK_GetVectorToVectorXform(v0, v0, m), 0);
    EXPECT_EQ(GK_IsIdentityXform(m), 1);
    EXPECT_EQ(GK_GetVectorToVectorXform(v0, nullptr, m), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_IsIdentityXform(m), 1);
    // Projections.
    const double n[3] = {0, 0, 1}, pt[3] = {0, 0, 4};
    ASSERT_EQ(GK_GetPlaneProjectionXform(pt, n, m), 0);
    apply(m, p, out);
    EXPECT_EQ(out[2], 4.0);
    EXPECT_EQ(out[0], 2.0);
    const double plane[4] = {1, 1, 1, -3}, dir[3] = {1, 0, 0};
    ASSERT_EQ(GK_GetSkewProjectionXform(plane, dir, m), 0);
    // The point (2, 2, 3) sums to 7, so it slides by -4 along x to (-2, 2, 3), which sums to 3.
    // The other coordinates must not change even by rounding.
    apply(m, p, out);
    EXPECT_NEAR(out[0] + out[1] + out[2], 3.0, 1e-15);
    EXPECT_EQ(out[1], p[1]);
    EXPECT_EQ(out[2], p[2]);
    // This direction is perpendicular to the plane normal (1, 1, 1), so a line along it never
    // crosses the plane at a single point and no projection exists.
    const double along[3] = {1, -1, 0};
    EXPECT_EQ(GK_GetSkewProjectionXform(plane, along, m), -1);
}

TEST(GkXform, SegmentOntoSegment)
{
    const double A0[3] = {0, 0, 0}, A1[3] = {2, 0, 0};
    const double tol = 1e-9;
    GK_XFORM m;
    double out[3];
    // Pure translation.
    const double T0[3] = {1, 2, 3}, T1[3] = {3, 2, 3};
    ASSERT_EQ(GK_GetSegmentToSegmentXform(A0, A1, T0, T1, tol, m), 0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(m[r][c], r == c ? 1.0 : 0.0);
    EXPECT_EQ(m[0][3], 1.0);
    EXPECT_EQ(m[1][3], 2.0);
    // One segment degenerate, the other not.
    EXPECT_EQ(GK_GetSegmentToSegmentXform(A0, A0, T0, T1, tol, m), -1);
    // Equal and opposite: a half turn about the midpoint.
    ASSERT_EQ(GK_GetSegmentToSegmentXform(A0, A1, A1, A0, tol, m), 0);
    // Opposite directions do not fix the axis of the half turn, so only points on the segment,
    // which land the same for any valid axis, are checked.
    apply(m, A0, out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], A1[i], 1e-15);
    const double mid[3] = {1, 0, 0};
    apply(m, mid, out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], mid[i], 1e-15);
    // A general similarity carries the ends onto the ends.
    const double B0[3] = {-1, 4, 2}, B1[3] = {0.5, 2, 5};
    // The target is longer, about 3.905 against 2, so the transform must scale as well as rotate
    // and move.
    ASSERT_EQ(GK_GetSegmentToSegmentXform(A0, A1, B0, B1, tol, m), 0);
    apply(m, A0, out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], B0[i], 1e-14);
    apply(m, A1, out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], B1[i], 1e-14);
}

TEST(GkXform, PointAppliersAgreeOnEveryForm)
{
    std::mt19937 rng(4);
    GK_XFORM M;
    random_xform(rng, M, false);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int dim = 1; dim <= 3; ++dim)
        for (int is_rat = 0; is_rat <= 1; ++is_rat) {
            // The input stride leaves one unused slot after each point while the output is packed,
            // so mixing up the two strides would show.
            const int cvdim = dim + is_rat, count = 5, stride0 = cvdim + 1;
            std::vector<double> in(count * stride0), out(count * cvdim);
            // The shift puts rational weights between 1 and 3, away from zero.
            for (double& v : in) v = u(rng) + (is_rat ? 2.0 : 0.0);
            ASSERT_EQ(GK_XformPoints(M, dim, is_rat, count, stride0, in.data(), cvdim, out.data()),
                      0);
            for (int k = 0; k < count; ++k) {
                // The point lifted to (x, y, z, w) with missing coordinates 0.
                const double* p = &in[k * stride0];
                double h[4] = {0, 0, 0, is_rat ? p[dim] : 1.0};
                for (int i = 0; i < dim; ++i) h[i] = p[i];
                double r[4];
                GK_Xform4DPoint(M, h, r);
                const double* o = &out[k * cvdim];
                if (is_rat) {
                    // Rational output stays homogeneous and undivided; the other form has no slot
                    // for a weight and must be divided by it.
                    for (int i = 0; i < dim; ++i) EXPECT_NEAR(o[i], r[i], 1e-13);
                    EXPECT_NEAR(o[dim], r[3], 1e-13);
                } else {
                    for (int i = 0; i < dim; ++i) EXPECT_NEAR(o[i], r[i] / r[3], 1e-13);
                }
            }
            // In place with equal strides.
            std::vector<double> again(in.begin(), in.end());
            ASSERT_EQ(
                GK_XformPoints(M, dim, is_rat, count, stride0, again.data(), stride0, again.data()),
                0);
            for (int k = 0; k < count; ++k)
                for (int i = 0; i < cvdim; ++i)
                    EXPECT_EQ(again[k * stride0 + i], out[k * cvdim + i]);
        }
    // A zero weight stops at that point; the points before it are written.
    GK_XFORM W;
    GK_IdentityXform(W);
    // The weight becomes the x coordinate: the first point gives 2 / 2 = 1, the second has x = 0
    // and fails, leaving its 9s in place.
    W[3][0] = 1.0;
    W[3][3] = 0.0;
    double pts[6] = {2, 0, 0, 0, 1, 1}, res[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(GK_XformPoints(W, 3, 0, 2, 3, pts, 3, res), -1);
    EXPECT_EQ(res[0], 1.0);
    EXPECT_EQ(res[3], 9.0);
    double p3[3];
    GK_XFORM Z;
    GK_IdentityXform(Z);
    Z[3][3] = 0.0;
    const double q[3] = {1, 2, 3};
    EXPECT_EQ(GK_Xform3DPoint(Z, q, p3), -1);
    // Despite the failure the coordinates are written, without division.
    EXPECT_EQ(p3[2], 3.0);
    GK_XFORM Persp;
    GK_IdentityXform(Persp);
    Persp[3][2] = 1.0;
    double v3[3];
    // The bottom row 0, 0, 1, 1 is not affine, which is reported for a vector, yet the result of
    // the 3x3 part is still written.
    EXPECT_EQ(GK_Xform3DVector(Persp, q, v3), -1);
    EXPECT_EQ(v3[1], 2.0);

    double rp[4] = {2, 4, 6, 2};
    const double delta[3] = {1, 1, 1};
    // In homogeneous form the shift is multiplied by the weight: 2 + 1 * 2 = 4. The point itself
    // goes from (1, 2, 3) to (2, 3, 4).
    ASSERT_EQ(GK_TranslatePoints(delta, 3, 1, 1, rp), 0);
    EXPECT_EQ(rp[0], 4.0);
    EXPECT_EQ(rp[1], 6.0);
    EXPECT_EQ(rp[2], 8.0);
    EXPECT_EQ(rp[3], 2.0);
    gktest::ReportCapture capture;
    EXPECT_EQ(GK_TranslatePoints(delta, 3, 0, 0, rp), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: count < 1"));
}

TEST(GkXform, CurvesSurfacesAndPrimitives)
{
    gktest::Curve c(3, 1, 3, {0, 0, 0, 1, 1, 1, 0, 0.5, 2, 0, 0, 1, 1, 2, 1, 1}, {0, 0, 1, 2, 2});
    GK_XFORM M;
    const double axis[3] = {0, 0.6, 0.8}, centre[3] = {1, -1, 2};
    GK_GetRotationXform(axis, centre, std::sin(1.1), std::cos(1.1), M);
    M[0][3] += 3.0;
    std::vector<std::vector<double>> moved;
    // The curve is transformed in place, so the expected points must be taken first. The step 0.25
    // is exact in binary, so both loops visit the same nine parameters, including the end 2.
    for (double t = 0; t <= 2; t += 0.25) {
        double p[3], q[3];
        GK_EvNurbPoint(&c.n, 0, t, p);
        GK_Xform3DPoint(M, p, q);
        moved.emplace_back(q, q + 3);
    }
    ASSERT_EQ(GK_XformNurb(M, &c.n), 0);
    int i = 0;
    for (double t = 0; t <= 2; t += 0.25) {
        double p[3];
        GK_EvNurbPoint(&c.n, 0, t, p);
        EXPECT_LT(gktest::dist(moved[i++], p), 1e-13);
    }
    const auto cvs = c.cvs();
    GK_XFORM I, Z = {};
    GK_IdentityXform(I);
    EXPECT_EQ(GK_XformNurb(I, &c.n), 0);
    // A zero matrix is turned down with 1, and like the identity it must leave the control points
    // exactly as they were.
    EXPECT_EQ(GK_XformNurb(Z, &c.n), 1);
    EXPECT_EQ(c.cvs(), cvs);

    gktest::Surface s(3, 0, 2, 2, 2, 2, {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1}, {0, 1}, {0, 1});
    GK_XFORM T;
    const double d[3] = {0, 0, 5};
    GK_GetTranslationXform(d, T);
    ASSERT_EQ(GK_XformNurbSrf(T, &s.s), 0);
    // Index 11 is the z of the last control point: 1 + 5 = 6.
    EXPECT_EQ(s.s.cv[11], 6.0);

    GK_Block block = {};
    GK_IdentityXform(block.xform);
    EXPECT_EQ(GK_XformBlock(T, &block), 0);
    EXPECT_EQ(block.xform[2][3], 5.0);
    // A second application accumulates on the stored placement instead of replacing it.
    EXPECT_EQ(GK_XformBlock(T, &block), 0);
    EXPECT_EQ(block.xform[2][3], 10.0);
    EXPECT_EQ(GK_XformBlock(Z, &block), 1);
    GK_Torus torus = {};  // a zero placement: corners already in world coordinates
    EXPECT_EQ(GK_XformTorus(T, &torus), 1);
    EXPECT_EQ(GK_IsZeroXform(torus.xform), 1);
    GK_Sphere sphere = {};
    GK_IdentityXform(sphere.xform);
    EXPECT_EQ(GK_XformSphere(I, &sphere), 0);
    gktest::ReportCapture capture;
    EXPECT_EQ(GK_XformSlab(T, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: !xform || !pSlab"));
}

}  // namespace

}  // namespace transfrm_test
