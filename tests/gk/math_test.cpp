// Vector and matrix routines: overflow-safe lengths, tolerance tests,
// boxes, polygon length, Greville abscissae, curvature and end derivatives.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "gk/bez_ev.h"
#include "gk/gkmath.h"
#include "gk/nurb_ev.h"
#include "gk_test_util.h"

namespace math_test {

namespace {

// Calls the vector, box, curvature and matrix routines directly on small stack arrays and compares
// return codes and output arguments with values worked out by hand. Where no simple number is at
// hand, a second path gives the answer: a plain sum of distances, or the Bezier and NURBS
// evaluators run on the control points a routine produced. Tests share no state, but within a test
// the order counts, since outputs such as boxes and matrices feed later calls. A ReportCapture is
// set up ahead of the failing calls whose error text is then looked up.
TEST(GkVector, LengthsAvoidOverflowAndUnderflow)
{
    // Squaring 1e200 gives infinity in a double and squaring 1e-200 gives zero, so a plain root of
    // summed squares fails the first, second and fourth rows.
    const struct {
        int dim;
        double v[4];
        double len;
    } cases[] = {
        {3, {1e200, 1e200, 1e200}, 1.7320508075688772e200},
        {3, {1e-200, 1e-200, 0}, 1.4142135623730951e-200},
        {2, {3, -4}, 5},
        {2, {1e300, 1e300}, 1.4142135623730951e300},
        {2, {0, 0}, 0},
        {1, {-2.5}, 2.5},
        {3, {0, 0, 0}, 0},
        {3, {2, 3, 6}, 7},
        {4, {1, 1, 1, 1}, 2},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(GK_VectorLength(c.dim, c.v), c.len) << c.dim;
        const double zero[4] = {0, 0, 0, 0};
        EXPECT_DOUBLE_EQ(GK_Distance(c.dim, zero, c.v), c.len);
    }
    const double p[2] = {1.5, -7};
    EXPECT_EQ(GK_Distance(2, p, p), 0.0);
    const double a[3] = {0, 0, 0}, b[3] = {2, 4, 4}, q[3] = {1, 2, 5};
    // The midpoint of a and b is (1, 2, 2), which leaves q three units away along z.
    EXPECT_DOUBLE_EQ(GK_DistanceToMidpoint(3, q, a, b), 3.0);
}

TEST(GkVector, EqualityAndParallelTests)
{
    const double z[2] = {0, 0}, tiny[2] = {1e-17, 0}, one[2] = {1, 0}, near[2] = {1 + 1e-7, 0};
    EXPECT_EQ(GK_IsEqualPoint(2, z, tiny), 1);
    EXPECT_EQ(GK_IsEqualPoint(2, one, near), 0);
    EXPECT_EQ(GK_IsEqualPoint(2, one, one), 1);
    // Starts at -1 so that the zero expected below must have been written by the call.
    double cross = -1;
    // The arguments are A.A, A.B and B.B, so the cross term is 1 * 4 - 2 * 2 = 0.
    EXPECT_EQ(GK_IsParallel(1, 2, 4, &cross), 1);  // A = (1,0), B = (2,0)
    EXPECT_EQ(cross, 0.0);
    EXPECT_EQ(GK_IsParallel(1, 0, 1, nullptr), 0);      // perpendicular units
    EXPECT_EQ(GK_IsParallel(1e-20, 0, 1, nullptr), 1);  // negligible A
    EXPECT_EQ(GK_PointsWithinTolerance(2, one, near, -1.0), 0);
    // The tolerance is held against the squared distance: the points lie 1e-7 apart, which squares
    // to 1e-14, between the two limits tried here.
    EXPECT_EQ(GK_PointsWithinTolerance(2, one, near, 2e-14), 1);
    EXPECT_EQ(GK_PointsWithinTolerance(2, one, near, 0.5e-14), 0);
}

TEST(GkVector, CrossProductUnitVectorAndReverse)
{
    double a[3] = {1, 0, 0}, b[3] = {0, 2, 0}, c[3], s = -1;
    EXPECT_EQ(GK_CrossProduct(a, b, c, &s), 0);
    EXPECT_EQ(c[0], 0.0);
    EXPECT_EQ(c[1], 0.0);
    EXPECT_EQ(c[2], 2.0);
    // s is the sine of the angle: |c| / (|a| |b|) = 2 / (1 * 2).
    EXPECT_EQ(s, 1.0);
    const double zero[3] = {0, 0, 0};
    // The return code adds 1 for a zero first vector and 2 for a zero second one, hence 3 for
    // both.
    EXPECT_EQ(GK_CrossProduct(zero, b, c, &s), 1);
    EXPECT_EQ(GK_CrossProduct(a, zero, c, &s), 2);
    EXPECT_EQ(GK_CrossProduct(zero, zero, c, &s), 3);
    EXPECT_EQ(c[2], 0.0);
    EXPECT_EQ(s, 0.0);
    // In place: the product may overwrite an input.
    double x[3] = {1, 2, 3}, y[3] = {-2, 0.5, 4};
    // Written with literals because x is overwritten by the call; the values are 6.5, -10 and 4.5.
    const double want[3] = {2 * 4 - 3 * 0.5, 3 * -2 - 1 * 4, 1 * 0.5 - 2 * -2};
    GK_CrossProduct(x, y, x, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], want[i], 1e-14);
    double v[3] = {3, 0, 4};
    EXPECT_EQ(GK_UnitVector(3, v, v), 0);
    EXPECT_DOUBLE_EQ(v[0], 0.6);
    EXPECT_DOUBLE_EQ(v[2], 0.8);
    double items[6] = {1, 2, 3, 4, 5, 6};
    // Three items of two doubles: the items swap places while the coordinates inside each keep
    // their order.
    EXPECT_EQ(GK_ReverseArray(2, 3, items), 0);
    const double rev[6] = {5, 6, 3, 4, 1, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(items[i], rev[i]);
    EXPECT_EQ(GK_ReverseArray(0, 3, items), -1);
    EXPECT_DOUBLE_EQ(GK_DegreesToRadians(180.0), 3.141592653589793);
    EXPECT_DOUBLE_EQ(GK_GradiansToRadians(200.0), 3.141592653589793);
}

TEST(GkVector, PointOnSegment)
{
    const double P0[2] = {0, 0}, P1[2] = {4, 0};
    // Codes: 0 off the segment, 1 between the ends, 2 at P0, 3 at P1. The parameter is set even on
    // a miss and is clamped, so (-1, 0) gives 0 and not -0.25. The point 1e-4 above P0 passes a
    // tolerance of 1e-6 because its squared distance is 1e-8.
    const struct {
        double q[2];
        int rc;
        double t;
    } cases[] = {{{1, 0}, 1, 0.25},
                 {{-1, 0}, 0, 0.0},
                 {{0, 1e-4}, 2, 0.0},
                 {{4, 0}, 3, 1.0},
                 {{2, 1}, 0, 0.5}};
    for (const auto& c : cases) {
        double t = -1;
        EXPECT_EQ(GK_IsPointOnSegment(2, P0, P1, c.q, 1e-6, &t), c.rc) << c.q[0] << "," << c.q[1];
        EXPECT_DOUBLE_EQ(t, c.t);
    }
}

TEST(GkBox, BoundingBoxesAndDistances)
{
    const double pts[] = {1, 2, 1, 4, -2, 2, 3, 6, 3};  // rational 2-D: (1,2), (2,-1), (1,2)
    double mn[2], mx[2];
    // The flag after the points, 1 here, starts a new box, so mn and mx may be uninitialised. With
    // 0 the later calls grow the box already held there, and return 1 only when it changed.
    EXPECT_EQ(GK_GetBoundingBox(2, 1, 3, pts, 1, mn, mx), 0);
    EXPECT_EQ(mn[0], 1.0);
    EXPECT_EQ(mx[0], 2.0);
    EXPECT_EQ(mn[1], -1.0);
    EXPECT_EQ(mx[1], 2.0);
    const double inside[] = {1.5, 0.5};
    EXPECT_EQ(GK_GetBoundingBox(2, 0, 1, inside, 0, mn, mx), 0);
    const double outside[] = {5, 0.5};
    EXPECT_EQ(GK_GetBoundingBox(2, 0, 1, outside, 0, mn, mx), 1);
    EXPECT_EQ(mx[0], 5.0);
    // Weights of opposite sign, 1 and -1, are refused with a code of their own.
    const double negative[] = {1, 1, 1, 2, 2, -1};
    EXPECT_EQ(GK_GetBoundingBox(2, 1, 2, negative, 1, mn, mx), -2);
    gktest::ReportCapture capture;
    double bad_mn[2] = {3, 0}, bad_mx[2] = {1, 1};
    EXPECT_EQ(GK_GetBoundingBox(2, 0, 1, inside, 0, bad_mn, bad_mx), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: *min++ > *max++"));

    const double O[3] = {0, 0, 0}, V[3] = {1, 1, 1}, bmin[3] = {0, 0, 0}, bmax[3] = {1, 1, 1};
    double low, high;
    // The extents are dot products with V as given, not scaled to unit length: corner (1, 1, 1)
    // gives 3 rather than the square root of 3.
    GK_GetBoxExtentsAlongVector(O, V, bmin, bmax, &low, &high);
    EXPECT_EQ(low, 0.0);
    EXPECT_EQ(high, 3.0);

    // Codes: 0 inside, 1 on the boundary, 2 outside. The far distance runs to the farthest corner,
    // so (-1, -1, -1) measures to (1, 1, 1), the root of 3 * 4.
    const struct {
        double p[3];
        int rc;
        double near, far;
    } cases[] = {{{0.5, 0.5, 0.5}, 0, 0.0, std::sqrt(0.75)},
                 {{2, 0.5, 0.5}, 2, 1.0, std::sqrt(4 + 0.25 + 0.25)},
                 {{1, 1, 0}, 1, 0.0, std::sqrt(3.0)},
                 {{-1, -1, -1}, 2, std::sqrt(3.0), std::sqrt(12.0)}};
    for (const auto& c : cases) {
        double nd = -1, fd = -1;
        EXPECT_EQ(GK_DistanceToBox(3, c.p, bmin, bmax, &nd, &fd), c.rc);
        EXPECT_DOUBLE_EQ(nd, c.near);
        EXPECT_DOUBLE_EQ(fd, c.far);
    }
    // The plane is 2z - 4 = 0 with a normal of length 2, so the projection has to divide by the
    // squared length to land on z = 2.
    const double plane[4] = {0, 0, 2, -4}, P[3] = {1, 2, 7};
    double out[3];
    EXPECT_EQ(GK_ProjectPointToPlane(plane, P, out), GK_SUCCESS);
    EXPECT_EQ(out[2], 2.0);
    EXPECT_EQ(GK_ProjectPointToPlane(plane, nullptr, out), GK_SUCCESS);
    EXPECT_EQ(out[2], 2.0);
    const double flat[4] = {0, 0, 0, 1};
    EXPECT_EQ(GK_ProjectPointToPlane(flat, P, out), GK_ILLEGAL_INPUT);
}

TEST(GkPolygon, LengthSumsInBlocks)
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int count : {2, 129, 257, 1000}) {
        std::vector<double> pts;
        for (int i = 0; i < count; ++i)
            for (int d = 0; d < 3; ++d) pts.push_back(u(rng));
        double naive = 0.0;
        for (int i = 1; i < count; ++i) naive += GK_Distance(3, &pts[3 * (i - 1)], &pts[3 * i]);
        double len = -1;
        // A stride of 0 means tightly packed points, here three doubles each.
        ASSERT_EQ(GK_LengthPolygon(3, 0, count, pts.data(), 0, &len), 0);
        // The bound is relative to the length, since adding in another order rounds differently.
        EXPECT_NEAR(len, naive, 1e-12 * naive) << count;
    }
    // A rational square of side 1 with weights 2 (stride 4 given explicitly).
    const double sq[] = {0, 0, 0, 2, 2, 0, 0, 2, 2, 2, 0, 2, 0, 2, 0, 2};
    double len = -1;
    // The polygon is not closed for the caller: four corners give three sides, hence 3 and not 4.
    ASSERT_EQ(GK_LengthPolygon(3, 1, 4, sq, 4, &len), 0);
    EXPECT_DOUBLE_EQ(len, 3.0);
    gktest::ReportCapture capture;
    const double zero_w[] = {0, 0, 0, 1, 1, 1, 1, 0};
    EXPECT_EQ(GK_LengthPolygon(3, 1, 2, zero_w, 0, &len), -1);
    // On failure the length is reset to 0 rather than left at the 3 from the call before.
    EXPECT_EQ(len, 0.0);
    EXPECT_TRUE(capture.saw("GK_LengthPolygon: Zero weight"));
    EXPECT_EQ(GK_LengthPolygon(3, 0, 1, sq, 0, &len), GK_ILLEGAL_INPUT);
}

TEST(GkKnotsMath, GrevilleAbscissae)
{
    const double k[] = {0, 0, 0, 1, 2, 3, 3, 3};
    double g[6];
    ASSERT_EQ(GK_GetGrevAb(4, 6, k, 0, 5, g), 0);
    // Each abscissa averages order - 1 = 3 consecutive knots: the second is (0 + 0 + 1) / 3, the
    // fifth (2 + 3 + 3) / 3.
    const double want[6] = {0, 1.0 / 3, 1, 2, 8.0 / 3, 3};
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(g[i], want[i]);
    double g2[2];
    // Results are stored from slot 0 whatever the first index, so g2[0] belongs to control point
    // 1.
    ASSERT_EQ(GK_GetGrevAb(2, 3, k + 2, 1, 2, g2), 0);  // order 2: the knot itself
    EXPECT_EQ(g2[0], k[3]);
    EXPECT_EQ(GK_GetGrevAb(4, 6, k, 3, 2, g), GK_ILLEGAL_INPUT);
}

TEST(GkCurvature, CurvatureVectorsOfCirclesAndSpheres)
{
    // Circle of radius 2, any speed: K points to the centre with length 1/2.
    const double D1[3] = {0, 6, 0}, D2[3] = {-18, 1, 0};  // at (2, 0), speed 3, tangential accel 1
    double T[3], K[3];
    // K is D2 less its part along T, over |D1| squared: (-18, 0, 0) / 36 gives -0.5.
    EXPECT_EQ(GK_EvCurvature(3, D1, D2, T, K), 0);
    EXPECT_DOUBLE_EQ(T[1], 1.0);
    EXPECT_DOUBLE_EQ(K[0], -0.5);
    EXPECT_NEAR(K[1], 0.0, 1e-17);
    const double zero[3] = {0, 0, 0}, d2[3] = {0, 2, 0};
    // With a zero first derivative the tangent comes from the direction of d2, and -2 tells the
    // caller so; without d2 there is no tangent and T is zero.
    EXPECT_EQ(GK_EvCurvature(3, zero, d2, T, K), -2);
    EXPECT_EQ(T[1], 1.0);
    EXPECT_EQ(GK_EvCurvature(3, zero, nullptr, T, K), -1);
    EXPECT_EQ(T[0], 0.0);
    // Sphere of radius 3 at the north pole parametrised by (x, y): the normal
    // curvature is 1/3 towards the centre in every tangent direction.
    const double R = 3;
    const double Su[3] = {1, 0, 0}, Sv[3] = {0, 1, 0}, Suu[3] = {0, 0, -1 / R}, Suv[3] = {0, 0, 0},
                 Svv[3] = {0, 0, -1 / R}, N[3] = {0, 0, 1};
    for (double a : {0.0, 0.7, 2.0}) {
        const double dir[3] = {std::cos(a), std::sin(a), 0};
        double Kn[3];
        EXPECT_EQ(GK_EvNormalCurvature(Su, Sv, Suu, Suv, Svv, N, dir, Kn), 0);
        EXPECT_NEAR(Kn[2], -1 / R, 1e-15);
    }
}

TEST(GkCurvature, SurfaceNormalFromQuadrantAtADegeneratePoint)
{
    const double Su[3] = {1, 0, 0}, Sv[3] = {0, 0, 0};
    const double Suu[3] = {0, 0, 0}, Suv[3] = {0, 1, 0}, Svv[3] = {0, 0, 0};
    double N[3];
    // Su x Sv vanishes here, so the normal is the limit on approach from a quadrant. Its leading
    // term is u (Su x Suv) = (0, 0, u), which is why the sign flips between quadrants 1 and 2. A
    // return of 1 marks this limit, 0 an ordinary cross product.
    EXPECT_EQ(GK_EvSrfNormal(1, Su, Sv, Suu, Suv, Svv, N), 1);
    EXPECT_DOUBLE_EQ(N[2], 1.0);
    EXPECT_EQ(GK_EvSrfNormal(2, Su, Sv, Suu, Suv, Svv, N), 1);  // (l, m) = (-1, +1)
    EXPECT_DOUBLE_EQ(N[2], -1.0);
    const double Sv2[3] = {0, 1, 0};
    EXPECT_EQ(GK_EvSrfNormal(1, Su, Sv2, Suu, Suv, Svv, N), 0);
    EXPECT_DOUBLE_EQ(N[2], 1.0);
}

TEST(GkEndDerivatives, BezierCVsFromDerivatives)
{
    const double P0[2] = {1, 1}, D1[2] = {3, 0}, D2[2] = {0, 6};
    double P1[2], P2[2];
    // For a cubic P1 = P0 + D1 / 3 = (2, 1), and P2 = D2 / 6 + 2 P1 - P0 = (3, 2). P1 must be
    // computed first because P2 is built on it.
    GK_Get2ndBezCVFrom1rstDer(2, 4, P0, D1, P1);
    GK_Get3rdBezCVFrom2ndDer(2, 4, P0, P1, D2, P2);
    // The last control point is arbitrary: at t = 0 the first two derivatives depend on the first
    // three alone.
    const double cv[8] = {P0[0], P0[1], P1[0], P1[1], P2[0], P2[1], 7, 3};
    double p[2], d1[2], d2[2];
    double* out[3] = {p, d1, d2};
    GK_EvBezier(2, 0, 4, cv, 0, 1, 0, 2, out);
    for (int i = 0; i < 2; ++i) {
        EXPECT_DOUBLE_EQ(d1[i], D1[i]);
        EXPECT_DOUBLE_EQ(d2[i], D2[i]);
    }
    // From a curvature vector: the second derivative has |D1|^2 K.
    const double K[2] = {0, 0.5};
    EXPECT_EQ(GK_Get3rdBezCVFromCurvature(2, 4, P0, P1, K, P2), 0);
    const double cv2[8] = {P0[0], P0[1], P1[0], P1[1], P2[0], P2[1], 7, 3};
    GK_EvBezier(2, 0, 4, cv2, 0, 1, 0, 2, out);
    EXPECT_DOUBLE_EQ(d2[1], 9 * 0.5);
}

TEST(GkEndDerivatives, CurveEndsMeetPointAndDerivatives)
{
    const struct {
        int is_rat;
        std::vector<double> cv;
        std::vector<double> knots;
    } curves[] = {
        {0, {0, 0, 1, 1, 2, 0, 3, 1}, {0, 0, 0, 1, 1, 1}},
        {1, {0, 0, 1, 2, 2, 2, 2, 0, 1.5, 3, 3, 1, 4, 0, 1, 5, 1, 2}, {0, 0, 0, 1, 2, 3, 3, 3}},
    };
    const double P[2] = {0.5, -1}, D1[2] = {2, 1}, D2[2] = {-1, 3};
    for (const auto& c : curves)
        for (int end : {-1, 1}) {
            // Built anew for each end. Fixing an end to second order takes three control points,
            // and the first curve has only four, so setting one end would disturb the other.
            gktest::Curve crv(2, c.is_rat, 4, c.cv, c.knots);
            ASSERT_EQ(GK_SetNurbEndDerivatives(P, D1, D2, end, &crv.n), 0);
            const double t = end > 0 ? crv.t1() : crv.t0();
            double p[2], d1[2], d2[2];
            // The side argument makes the evaluator look inwards from the end: from below at t1,
            // from above at t0.
            GK_EvNurb2Der(&crv.n, 0, t, end > 0 ? -1 : 1, p, d1, d2);
            for (int i = 0; i < 2; ++i) {
                EXPECT_NEAR(p[i], P[i], 1e-12) << c.is_rat << " " << end;
                EXPECT_NEAR(d1[i], D1[i], 1e-11) << c.is_rat << " " << end;
                EXPECT_NEAR(d2[i], D2[i], 1e-10) << c.is_rat << " " << end;
            }
        }
}

TEST(GkMatrix, HeapMatricesAndPowerToBezier)
{
    double** m = GK_AllocateMatrix(3, 5);
    ASSERT_NE(m, nullptr);
    // One row pointer more than there are rows: m[3] points just past the 15 doubles, which lie in
    // a single block.
    for (int i = 0; i <= 3; ++i) EXPECT_EQ(m[i], m[0] + 5 * i);
    m[2][4] = 1.0;
    // Takes the address of the pointer so that it can null it, which turns a second free into a
    // report instead of a double free.
    GK_FreeMatrix(&m);
    EXPECT_EQ(m, nullptr);
    gktest::ReportCapture capture;
    GK_FreeMatrix(&m);
    GK_FreeMatrix(nullptr);
    EXPECT_EQ(GK_AllocateMatrix(0, 5), nullptr);
    EXPECT_TRUE(capture.saw("*matrix_addr = 0"));
    EXPECT_TRUE(capture.saw("matrix_addr = 0"));
    EXPECT_TRUE(capture.saw("GK_AllocateMatrix: row_count < 1 || column_count < 1"));

    double I[9];
    GK_IdentityMatrix(3, I);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(I[i], (i % 4 == 0) ? 1.0 : 0.0);

    // The matrix takes power coefficients to Bezier CVs of the same cubic.
    double M[16];
    // Rows stay four entries apart at every degree, so degree 1 uses only the top left 2 x 2
    // corner of M.
    for (int degree = 1; degree <= 3; ++degree) {
        ASSERT_EQ(GK_GetPowerToBezierMatrix(degree, M), 0);
        const double a[4] = {0.5, -1, 2, 3};
        double cv[4];
        for (int i = 0; i <= degree; ++i) {
            cv[i] = 0;
            // Example for degree 3: the second control point is a0 + a1 / 3 = 0.5 - 1/3.
            for (int k = 0; k <= degree; ++k) cv[i] += M[4 * i + k] * a[k];
        }
        for (double t : {0.0, 0.3, 1.0}) {
            double p, poly = 0;
            double* out[1] = {&p};
            GK_EvBezier(1, 0, degree + 1, cv, 0, 1, t, 0, out);
            // Horner's scheme, from the highest coefficient down.
            for (int k = degree; k >= 0; --k) poly = poly * t + a[k];
            EXPECT_NEAR(p, poly, 1e-14);
        }
    }
    // M still holds the degree 3 matrix from the last pass; this entry is 1 / degree.
    EXPECT_EQ(M[4 * 1 + 1], 1.0 / 3);
    EXPECT_EQ(GK_GetPowerToBezierMatrix(1, nullptr), GK_ILLEGAL_INPUT);
}

}  // namespace

}  // namespace math_test
