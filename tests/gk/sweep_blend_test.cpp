// Sweep shape blending: the weights read back through shapes built so
// that each section CV shows one shape's weight (its sign through the
// mirroring of negative weights), checked against the Hermite closed form,
// partition of unity, interpolation at the shapes and the sharpening
// formula; carrying between frames against coordinates written out here;
// refusals and the grid that cannot be had.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "gk/sweep_blend.h"
#include "gk/transfrm.h"
#include "gk_test_util.h"

namespace sweep_blend_test {

namespace {

using gktest::ReportCapture;

// The destructor releases the grid with std::free, so cv must stay null or come from malloc. The
// braces on s zero the record, so cv starts out null and the flags and counts a test leaves alone
// are 0. Do not copy one of these: both copies would free the same grid.
struct OwnedSrf {
    GK_NURBSRF s{};
    ~OwnedSrf() { std::free(s.cv); }
};

GK_RAIL_FRAME identity_frame()
{
    return GK_RAIL_FRAME{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
}

// A frame turned about a slanted axis and moved.
GK_RAIL_FRAME turned_frame(double angle, const double* origin)
{
    // The axis has unit length, since 0.2304 + 0.36 + 0.4096 = 1. The columns of R are then
    // orthonormal and can serve directly as the frame's axes.
    const double a[3] = {0.48, 0.6, 0.64};
    GK_XFORM R;
    GK_GetRotationXform(a, nullptr, std::sin(angle), std::cos(angle), R);
    GK_RAIL_FRAME f;
    for (int i = 0; i < 3; ++i) {
        f.origin[i] = origin[i];
        f.x_axis[i] = R[i][0];
        f.y_axis[i] = R[i][1];
        f.z_axis[i] = R[i][2];
    }
    return f;
}

// The signed weights of N shapes at each gt: shape i has N CVs, CV k =
// (d_ik, d_ik, 0), all frames the identity, so section CV k is
// (|w_k|, w_k, 0).
std::vector<std::vector<double>> weights(int option, int closed, double exponent,
                                         const std::vector<double>& c,
                                         const std::vector<double>& gt,
                                         const double* shape_scale = nullptr)
{
    // The grid has one row per parameter and one column per shape, so the weight of shape k at
    // gt[j] sits in CV j * N + k, three doubles each. Only shape k has a nonzero CV k, so the
    // blended sum there holds that one weight and nothing from the others.
    const int N = static_cast<int>(c.size()), n = static_cast<int>(gt.size());
    std::vector<std::vector<double>> shapes(N, std::vector<double>(3 * N, 0.0));
    std::vector<const double*> cv(N);
    for (int i = 0; i < N; ++i) {
        shapes[i][3 * i] = shapes[i][3 * i + 1] = 1.0;
        cv[i] = shapes[i].data();
    }
    std::vector<GK_RAIL_FRAME> sf(N, identity_frame()), tf(n, identity_frame());
    OwnedSrf out;
    out.s.cv_count[0] = n;
    out.s.cv_count[1] = N;
    EXPECT_EQ(GK_MakeSweepBlend(&out.s, exponent, option, closed, 0, n, gt.data(), nullptr,
                                tf.data(), N, c.data(), shape_scale, sf.data(), cv.data(), nullptr),
              GK_SUCCESS);
    std::vector<std::vector<double>> w(n, std::vector<double>(N));
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < N; ++k) {
            const double* p = out.s.cv + (j * N + k) * 3;
            // Mirroring flips y and leaves x alone. A weight of -0.2 therefore enters as 0.2 times
            // (1, -1, 0) and reads back as (0.2, -0.2, 0): x gives the magnitude and y the sign.
            EXPECT_NEAR(std::fabs(p[1]), p[0], 1e-15);
            EXPECT_EQ(p[2], 0.0);
            w[j][k] = p[1];
        }
    return w;
}

// Gives per evenly spaced values from the start of each interval, then the last parameter itself,
// so per * (c.size() - 1) + 1 in all. Index j / per is therefore the interval of value j, except
// for the final value, which lies one past the last interval. The values at the shapes are exact,
// because k = 0 adds nothing to c[i].
std::vector<double> spread(const std::vector<double>& c, int per)
{
    std::vector<double> g;
    for (size_t i = 0; i + 1 < c.size(); ++i)
        for (int k = 0; k < per; ++k) g.push_back(c[i] + (c[i + 1] - c[i]) * k / per);
    g.push_back(c.back());
    return g;
}

TEST(SweepBlendWeights, HermiteFunctionsAddUpToOneAndFollowTheCubic)
{
    const std::vector<double> params[] = {{0, 1}, {0, 0.5, 2}, {1, 2, 2.5, 4, 7}};
    for (int closed = 0; closed < 2; ++closed)
        for (const auto& c : params) {
            // In a closed sweep shape 0 also stands at the last parameter. With two shapes the
            // only interval would run from shape 0 to itself, and there would be no left and right
            // weight to tell apart.
            if (closed && c.size() < 3) continue;
            const auto gt = spread(c, 8);
            const auto w = weights(0, closed, 0.0, c, gt);
            const int N = static_cast<int>(c.size());
            for (size_t j = 0; j < gt.size(); ++j) {
                double sum = 0.0;
                for (double x : w[j]) sum += x;
                EXPECT_NEAR(sum, 1.0, 1e-15);
                // Within [c_i, c_i+1]: the left shape 1 - 3u^2 + 2u^3.
                const int i = std::min(static_cast<int>(j) / 8, N - 2);
                const double u = (gt[j] - c[i]) / (c[i + 1] - c[i]);
                const double h = 1 - 3 * u * u + 2 * u * u * u;
                // For three shapes in a closed sweep, interval 1 runs from shape 1 to shape 0, not
                // to shape 2.
                const int left = i, right = (closed && i + 1 == N - 1) ? 0 : i + 1;
                if (left != right) {
                    EXPECT_NEAR(w[j][left], h, 1e-15);
                    EXPECT_NEAR(w[j][right], 1.0 - h, 1e-15);
                }
            }
            if (closed) {
                EXPECT_EQ(w.back()[0], 1.0);  // shape 0 owns the end
            }
        }
}

TEST(SweepBlendWeights, ExponentSharpensAndIsClampedToFive)
{
    const std::vector<double> c = {0, 2};
    const auto gt = spread(c, 10);
    const auto w1 = weights(0, 0, 1.0, c, gt);
    for (size_t j = 0; j < gt.size(); ++j) {
        // At u = 0.2, h is 0.896, so a is about 0.6445 and b about 0.000117. The left weight rises
        // from 0.896 to about 0.9998, which is the sharpening.
        const double u = gt[j] / 2.0, h = 1 - 3 * u * u + 2 * u * u * u;
        // p = 2: h^2 and (1-h)^2, then squared and normalised.
        const double a = std::pow(h, 4), b = std::pow(1 - h, 4);
        EXPECT_NEAR(w1[j][0], a / (a + b), 1e-14);
        EXPECT_NEAR(w1[j][1], b / (a + b), 1e-14);
    }
    const std::vector<double> c3 = {0, 1, 3, 4};
    const auto g3 = spread(c3, 5);
    for (int option = 0; option < 2; ++option) {
        // Exact equality is meant here: once clamped, 9 and 5 must run through the same
        // arithmetic. The comparison of 4 with 5 shows that the exponent still has an effect just
        // below the limit, so the equalities are not met by ignoring it.
        EXPECT_EQ(weights(option, 0, 9.0, c3, g3), weights(option, 0, 5.0, c3, g3));
        EXPECT_EQ(weights(option, 0, -9.0, c3, g3), weights(option, 0, -5.0, c3, g3));
        EXPECT_NE(weights(option, 0, 4.0, c3, g3), weights(option, 0, 5.0, c3, g3));
    }
}

TEST(SweepBlendWeights, InterpolatingFunctionsAreOneAtTheirShapes)
{
    const std::vector<double> params[] = {{0, 1}, {0, 1, 3}, {0, 0.5, 2, 2.2}, {1, 2, 4, 5, 7, 8}};
    bool negative_seen = false;
    for (int closed = 0; closed < 2; ++closed)
        for (const auto& c : params) {
            const int N = static_cast<int>(c.size());
            if (closed && N == 3) continue;  // kind 0 then
            // The trace number holds the shape count and the closed flag: 41 is the closed sweep
            // through four shapes.
            SCOPED_TRACE(N * 10 + closed);
            const auto w = weights(1, closed, 0.0, c, c);
            for (int i = 0; i < N; ++i) {
                // At the last parameter of a closed sweep the weight belongs to shape 0, so the
                // last shape is expected to have none there.
                const int own = (closed && i == N - 1) ? 0 : i;
                // Exactly 1; the others are the squares of rounding.
                for (int k = 0; k < N; ++k) {
                    if (k == own) {
                        EXPECT_EQ(w[i][k], 1.0);
                    } else {
                        EXPECT_NEAR(w[i][k], 0.0, 1e-30);
                    }
                }
            }
            if (N < 3) continue;
            // Squared normalisation: the magnitudes add up to 1 everywhere.
            const auto gt = spread(c, 7);
            const auto wb = weights(1, closed, 0.0, c, gt);
            for (const auto& row : wb) {
                double sum = 0.0;
                for (double x : row) {
                    sum += std::fabs(x);
                    // Gathered over all the cases and checked after the loops. Without a negative
                    // weight somewhere, adding up magnitudes would test no more than adding up the
                    // weights themselves.
                    negative_seen |= x < 0.0;
                }
                EXPECT_NEAR(sum, 1.0, 1e-14);
            }
        }
    EXPECT_TRUE(negative_seen);  // such shapes enter mirrored
    // Two shapes, open: linear.
    const auto lin = weights(1, 0, 0.0, {0, 4}, {1.0});
    EXPECT_DOUBLE_EQ(lin[0][0], 0.75);
    EXPECT_DOUBLE_EQ(lin[0][1], 0.25);
}

// At the ends the open interpolating functions leave along the slope of
// the quadratic through the data of the three end shapes.  Squared and
// normalised, a function f that vanishes at the end gives w ~ sign(f) f^2,
// so w / h^2 at distance h tells f' there.
TEST(SweepBlendWeights, InterpolatingFunctionsLeaveTheEndsAlongTheQuadratic)
{
    const std::vector<double> c = {1, 2, 4, 5, 7};
    const int N = static_cast<int>(c.size());
    // Small enough that the terms left out of w / h^2, which shrink with h, stay under the 1e-3
    // tolerance.
    const double h = 1e-5;
    const auto w = weights(1, 0, 0.0, c, {c[0] + h, c[N - 1] - h});
    // Derivative at x of the Lagrange basis of node a among the nodes a, b, d.
    auto lagrange_slope = [](double a, double b, double d, double x) {
        // The derivative of (x - b)(x - d) / ((a - b)(a - d)) with respect to x, by the product
        // rule.
        return ((x - b) + (x - d)) / ((a - b) * (a - d));
    };
    for (int k = 1; k <= 2; ++k) {
        // The remainders pick the other two of the first three nodes. For k = 1 the slope at 1 is
        // (1 - 4) / ((2 - 4)(2 - 1)) = 1.5, so 2.25 is expected. For k = 2 it is -1/6, so the
        // weight is negative, about -0.028 h^2.
        const double fs = lagrange_slope(c[k], c[(k + 1) % 3], c[(k + 2) % 3], c[0]);
        EXPECT_NEAR(w[0][k] / (h * h), (fs < 0 ? -1 : 1) * fs * fs, 1e-3) << "start " << k;
        const int e = N - 1 - k;
        // The sign test is the reverse of the one at the start, because the sample lies h before
        // the end and a function rising to zero there is still negative. For e = 2 the slope at 7
        // is 2 / ((4 - 5)(4 - 7)) = 2/3, so -4/9 is expected; for e = 3 it is -1.5, giving +2.25.
        const double ge = lagrange_slope(c[e], c[e == N - 3 ? N - 2 : N - 3], c[N - 1], c[N - 1]);
        EXPECT_NEAR(w[1][e] / (h * h), (ge > 0 ? -1 : 1) * ge * ge, 1e-3) << "end " << e;
    }
}

// A zero scale at an end shape hands its weight to the neighbour everywhere but at its own
// parameter. At 0.3 the plain weights are 0.784 and 0.216; with shape 0 shrunk they become 0 and
// 1. At 0.0 shape 0 keeps its full weight, since the section there is that shape.
TEST(SweepBlendWeights, ShapeShrunkToAPointOnlyAtItsOwnPlace)
{
    const std::vector<double> c = {0, 1, 2};
    const std::vector<double> gt = {0.0, 0.3, 1.5, 2.0};
    const double scale_first[3] = {0, 1, 1}, scale_last[3] = {1, 1, 0};
    const auto plain = weights(0, 0, 0.0, c, gt);
    const auto wf = weights(0, 0, 0.0, c, gt, scale_first);
    const auto wl = weights(0, 0, 0.0, c, gt, scale_last);
    EXPECT_EQ(wf[0], plain[0]);
    for (int j = 1; j < 4; ++j) {
        EXPECT_EQ(wf[j][0], 0.0);
        EXPECT_DOUBLE_EQ(wf[j][1], plain[j][0] + plain[j][1]);
    }
    EXPECT_EQ(wl[3], plain[3]);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(wl[j][2], 0.0);
        EXPECT_DOUBLE_EQ(wl[j][1], plain[j][1] + plain[j][2]);
    }
}

TEST(SweepBlendCarry, PointsGoToTheirFrameCoordinatesScaled)
{
    const double P[3] = {1, -2, 3}, Q[3] = {-4, 0.5, 2};
    const GK_RAIL_FRAME from = turned_frame(0.7, P), to = turned_frame(-2.1, Q);
    const double pts[2][3] = {{2, 2, 2}, {-1, 0, 5}};
    const double w = 0.5;
    struct Case {
        double a, x;
        int rat;
    };
    // With a single shape the blend weight is 1, so the result shows the carrying alone. The case
    // with both scales 0 covers the rule that a zero scale counts as 1 when points are carried,
    // which avoids a division by zero.
    for (const Case& k : {Case{2, 3, 0}, Case{0, 0, 0}, Case{2, 3, 1}, Case{1.5, 0.5, 1}}) {
        std::vector<double> shape;
        for (const auto& p : pts) {
            // Rational CVs are homogeneous: the coordinates are stored already multiplied by the
            // weight, with the weight after them.
            for (double v : p) shape.push_back(k.rat ? v * w : v);
            if (k.rat) shape.push_back(w);
        }
        const double* cv[1] = {shape.data()};
        const double c[1] = {0.0}, gt[1] = {0.0}, a[1] = {k.a}, x[1] = {k.x};
        OwnedSrf out;
        out.s.is_rat = k.rat;
        out.s.cv_count[0] = 1;
        out.s.cv_count[1] = 2;
        ASSERT_EQ(
            GK_MakeSweepBlend(&out.s, 0.0, 0, 0, 0, 1, gt, x, &to, 1, c, a, &from, cv, nullptr),
            GK_SUCCESS);
        EXPECT_EQ(out.s.dim, 3);
        const double ea = k.a == 0.0 ? 1.0 : k.a, ex = k.x == 0.0 ? 1.0 : k.x;
        const int cvdim = 3 + k.rat;
        for (int m = 0; m < 2; ++m) {
            const double d[3] = {pts[m][0] - P[0], pts[m][1] - P[1], pts[m][2] - P[2]};
            const double co[3] = {
                d[0] * from.x_axis[0] + d[1] * from.x_axis[1] + d[2] * from.x_axis[2],
                d[0] * from.y_axis[0] + d[1] * from.y_axis[1] + d[2] * from.y_axis[2],
                d[0] * from.z_axis[0] + d[1] * from.z_axis[1] + d[2] * from.z_axis[2]};
            const double* got = out.s.cv + m * cvdim;
            const double W = k.rat ? got[3] : 1.0;
            if (k.rat) {
                // The shape's scale goes into the weight as well. For a = 1.5 and w = 0.5 the
                // carried weight is 0.75, while the coordinates about the frame are scaled by 0.5
                // / 1.5.
                EXPECT_NEAR(W, ea * w, 1e-15);
            }
            for (int i = 0; i < 3; ++i) {
                const double want =
                    Q[i] +
                    ex / ea * (co[0] * to.x_axis[i] + co[1] * to.y_axis[i] + co[2] * to.z_axis[i]);
                EXPECT_NEAR(got[i] / W, want, 1e-13);
            }
        }
    }
}

TEST(SweepBlendCarry, SectionInItsShapesFrameReproducesTheShape)
{
    const int N = 4, cols = 3;
    const std::vector<double> c = {0, 1, 2.5, 3};
    std::vector<GK_RAIL_FRAME> frames;
    std::vector<std::vector<double>> shapes;
    std::vector<const double*> cv;
    // The same array is passed for the sections and for the shapes, so the two scales cancel in
    // the points. The weights are still multiplied by the shape's scale, which is why the
    // comparison divides by the weight on both sides.
    const double scales[N] = {1, 2, 0.5, 3};
    for (int i = 0; i < N; ++i) {
        const double o[3] = {double(i), 2.0 * i, -1.0};
        frames.push_back(turned_frame(0.4 * i + 0.1, o));
        std::vector<double> s;
        for (int k = 0; k < cols; ++k) {
            const double wt = 0.5 + 0.25 * k;
            s.insert(s.end(), {wt * (i + k), wt * (1 - k), wt * (k * i), wt});
        }
        shapes.push_back(s);
    }
    std::vector<double> last = shapes[N - 1];
    // This is the homogeneous x of a CV whose weight is 0.5, so the point moves from x = 3 to x =
    // 5, far beyond the tolerance if the original last shape were used instead.
    last[0] += 1.0;  // the replacement of the last shape is the one used
    for (auto& s : shapes) cv.push_back(s.data());
    for (int option = 0; option < 2; ++option)
        for (int closed = 0; closed < 2; ++closed) {
            OwnedSrf out;
            out.s.is_rat = 1;
            // Two rows more than there are shapes, with writing started at row 1. The first CV of
            // section j is then (1 + j) * cols, and row 0 is there to show that the call clears
            // the grid and leaves rows outside its range alone.
            out.s.cv_count[0] = N + 2;
            out.s.cv_count[1] = cols;
            const int rows = closed ? N - 1 : N;  // a closed sweep ends at shape 0
            ASSERT_EQ(GK_MakeSweepBlend(&out.s, 0.0, option, closed, 1, rows, c.data(), scales,
                                        frames.data(), N, c.data(), scales, frames.data(),
                                        cv.data(), last.data()),
                      GK_SUCCESS);
            for (int j = 0; j < rows; ++j) {
                // Row N - 1 is reached only when the sweep is open, so the replacement shape is
                // compared only there.
                const double* want = (j == N - 1) ? last.data() : shapes[j].data();
                for (int k = 0; k < cols; ++k) {
                    const double* got = out.s.cv + ((1 + j) * cols + k) * 4;
                    for (int i = 0; i < 3; ++i)
                        EXPECT_NEAR(got[i] / got[3], want[4 * k + i] / want[4 * k + 3], 1e-13);
                }
            }
            for (int k = 0; k < 4 * cols; ++k) EXPECT_EQ(out.s.cv[k], 0.0);  // row 0 untouched
        }
}

TEST(SweepBlendCarry, NegativeWeightEntersMirrored)
{
    const double o[3] = {0, 0, 0};
    const GK_RAIL_FRAME f = turned_frame(1.0, o);
    GK_XFORM T, M;
    GK_GetSweepShapeXform(&f, 1.0, &f, 1.0, 0, T);
    // The fifth argument asks for the mirrored transform. With equal frames and scales the plain
    // one is the identity, so the difference between the two results is the mirroring alone.
    GK_GetSweepShapeXform(&f, 1.0, &f, 1.0, 1, M);
    // The frame's origin is zero, so p has frame coordinates (0.3, 2, 1). Mirroring turns the 2
    // into -2, a move of -4 along the y axis.
    const double p[3] = {0.3 * f.x_axis[0] + 2 * f.y_axis[0] + f.z_axis[0],
                         0.3 * f.x_axis[1] + 2 * f.y_axis[1] + f.z_axis[1],
                         0.3 * f.x_axis[2] + 2 * f.y_axis[2] + f.z_axis[2]};
    double a[3], b[3];
    GK_Xform3DPoint(T, p, a);
    GK_Xform3DPoint(M, p, b);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(a[i], p[i], 1e-15);
        EXPECT_NEAR(b[i], p[i] - 4 * f.y_axis[i], 1e-14);  // reflected in the x-z plane
    }
}

TEST(SweepBlendGrid, RefusalsAndTheGridThatCannotBeHad)
{
    const double c[2] = {0, 1}, gt[1] = {0.5};
    const double shape[3] = {1, 2, 3};
    const double* cv[2] = {shape, shape};
    GK_RAIL_FRAME f[2] = {identity_frame(), identity_frame()};
    ReportCapture cap;
    OwnedSrf out;
    // 65536 rows of 65536 CVs make 2^32, a count that a 32-bit int cannot hold, and about 96 GiB
    // of coordinates. The call must fail without allocating a smaller grid from a wrapped product,
    // and must leave the record as it was.
    out.s.cv_count[0] = 1 << 16;
    out.s.cv_count[1] = 1 << 16;
    EXPECT_EQ(
        GK_MakeSweepBlend(&out.s, 0, 0, 0, 0, 1, gt, nullptr, f, 2, c, nullptr, f, cv, nullptr),
        GK_OUT_OF_MEMORY);
    EXPECT_EQ(out.s.cv, nullptr);
    EXPECT_EQ(out.s.dim, 0);

    out.s.cv_count[0] = 1;
    out.s.cv_count[1] = 1;
    // Three refusals follow: shape parameters that decrease, a first row of 1 in a grid whose only
    // row is 0, and a null record.
    const double back[2] = {1, 0};
    EXPECT_EQ(
        GK_MakeSweepBlend(&out.s, 0, 0, 0, 0, 1, gt, nullptr, f, 2, back, nullptr, f, cv, nullptr),
        GK_ILLEGAL_INPUT);
    EXPECT_EQ(
        GK_MakeSweepBlend(&out.s, 0, 0, 0, 1, 1, gt, nullptr, f, 2, c, nullptr, f, cv, nullptr),
        GK_ILLEGAL_INPUT);
    EXPECT_EQ(
        GK_MakeSweepBlend(nullptr, 0, 0, 0, 0, 1, gt, nullptr, f, 2, c, nullptr, f, cv, nullptr),
        GK_ILLEGAL_INPUT);
    // Four calls have failed by now but three messages are expected: the refusals report, the grid
    // that could not be had does not.
    EXPECT_EQ(cap.messages().size(), 3u);
    EXPECT_EQ(out.s.cv, nullptr);
    // A grid the record already held is replaced.
    out.s.cv = static_cast<double*>(std::malloc(3 * sizeof(double)));
    EXPECT_EQ(
        GK_MakeSweepBlend(&out.s, 0, 0, 0, 0, 1, gt, nullptr, f, 2, c, nullptr, f, cv, nullptr),
        GK_SUCCESS);
    EXPECT_EQ(out.s.cv[2], 3.0);
}

}  // namespace

}  // namespace sweep_blend_test
