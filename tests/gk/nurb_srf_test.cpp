// Surface utilities: transposition and reversal as exact rearrangements,
// iso-curve CVs against surface points, extensions that keep the old
// surface and reach the distance, domains, closed and singular sides of
// surfaces of revolution, and control-polygon lengths.  Surface points
// come from the textbook definition (gk_test_util.h), not the library.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "gk/gkmath.h"
#include "gk/nurb_srf.h"
#include "gk/array.h"
#include "gk_test_util.h"

namespace nurb_srf_test {

namespace {

using gktest::ReportCapture;
using gktest::Surface;

// S(u, v) by the definition: tensor-product basis over the full knot
// vectors, homogeneous sum, then the division by the weight.
std::vector<double> srf_point(const GK_NURBSRF& s, double u, double v, bool ru = true,
                              bool rv = true)
{
    // Each CV takes dim + is_rat doubles, with the weight last when there is one, and CV (i, j)
    // starts at (i * cv_count[1] + j) * cvdim. In a rational 6 x 5 surface with cvdim 4, CV (2, 3)
    // starts at double 52.
    const int cvdim = s.dim + s.is_rat;
    // GK_NURBSRF stores order + cv_count - 2 knots per direction, two fewer than the textbook
    // formulas use, so they are expanded before the basis functions are formed.
    const auto Ku = gktest::full_knots(s.order[0], s.cv_count[0], s.knot[0]);
    const auto Kv = gktest::full_knots(s.order[1], s.cv_count[1], s.knot[1]);
    // The tests pass ru and rv as false at the upper end of a domain, so the basis there comes
    // from the last span inside it and not from the empty one beyond.
    const auto Nu = gktest::basis_all(Ku, s.order[0] - 1, 0, u, ru);
    const auto Nv = gktest::basis_all(Kv, s.order[1] - 1, 0, v, rv);
    std::vector<double> h(cvdim, 0.0);
    for (int i = 0; i < s.cv_count[0]; ++i)
        for (int j = 0; j < s.cv_count[1]; ++j)
            for (int k = 0; k < cvdim; ++k)
                h[k] += Nu[i] * Nv[j] * s.cv[(i * s.cv_count[1] + j) * cvdim + k];
    std::vector<double> p(s.dim);
    // The weight is itself a blended sum, so the division has to wait until all CVs are added.
    // Dividing CV by CV would give a different surface.
    for (int k = 0; k < s.dim; ++k) p[k] = h[k] / (s.is_rat ? h[s.dim] : 1.0);
    return p;
}

double dom(const GK_NURBSRF& s, int d, int end)
{
    // With the shortened knot vectors the domain runs from knot[order - 2] to knot[cv_count - 1].
    // For u of make_rational (order 3, 6 CVs) these are knot[1] = 0 and knot[5] = 3.
    return end ? s.knot[d][s.cv_count[d] - 1] : s.knot[d][s.order[d] - 2];
}

// A rational 6 x 5 surface: quadratic in u with a double inner knot,
// cubic in v.
Surface* make_rational()
{
    // The fixed seed makes every call build the same surface. Tests rely on this when they call
    // make_rational twice, change one result and compare it with the other.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> r(-1.0, 1.0), w(0.5, 2.0);
    std::vector<double> cv;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 5; ++j) {
            // The weight is drawn first because x, y and z are stored already multiplied by it.
            // Weights stay between 0.5 and 2, so the denominator in srf_point is positive all over
            // the domain.
            const double wt = w(rng);
            cv.push_back(wt * (i + 0.3 * r(rng)));
            cv.push_back(wt * (j + 0.3 * r(rng)));
            cv.push_back(wt * r(rng));
            cv.push_back(wt);
        }
    // The knot counts must agree with the orders and CV counts: 3 + 6 - 2 = 7 in u and 4 + 5 - 2 =
    // 7 in v.
    return new Surface(3, 1, 3, 4, 6, 5, cv, {0, 0, 1, 2, 2, 3, 3}, {0, 0, 0, 0.4, 1, 1, 1});
}

// The plane S(u, v) = (u, 2v, 0): CVs at the Greville abscissae.
Surface* make_plane()
{
    const std::vector<double> ku = {0, 0, 0, 1, 2.5, 4, 4, 4}, kv = {1, 1, 2, 3, 3};
    std::vector<double> gu(6), gv(4);
    // A Greville abscissa is the mean of order - 1 consecutive knots: in u 0, 1/3, 3.5/3, 2.5,
    // 3.5, 4 and in v 1, 1.5, 2.5, 3. A spline with these as coefficients reproduces its own
    // parameter, so x = u and y = 2v hold exactly up to rounding.
    GK_GetGrevAb(4, 6, ku.data(), 0, 5, gu.data());
    GK_GetGrevAb(3, 4, kv.data(), 0, 3, gv.data());
    std::vector<double> cv;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 4; ++j) {
            cv.push_back(gu[i]);
            cv.push_back(2 * gv[j]);
            cv.push_back(0.0);
        }
    return new Surface(3, 0, 4, 3, 6, 4, cv, ku, kv);
}

// Elements are treated as opaque blocks of bytes. The cases cover single rows and columns, a
// square matrix, a larger one and an element size of 3 that fits no arithmetic type.
TEST(TransposeMatrix, InPlaceAndIntoAnotherArray)
{
    struct Case {
        int rows, cols, size;
    } cases[] = {{3, 4, 8}, {1, 7, 16}, {7, 1, 4}, {50, 40, 8}, {2, 2, 3}};
    for (const auto& c : cases) {
        const int bytes = c.rows * c.cols * c.size;
        std::vector<unsigned char> a(bytes), out(bytes);
        for (int i = 0; i < bytes; ++i) a[i] = static_cast<unsigned char>(i * 7 + 1);
        ASSERT_EQ(GK_TransposeMatrix(c.rows, c.cols, c.size, a.data(), out.data()), 0);
        // Element (i, j) moves from index i * cols + j to j * rows + i. In the 3 x 4 case element
        // (1, 2) goes from index 6 to index 7.
        for (int i = 0; i < c.rows; ++i)
            for (int j = 0; j < c.cols; ++j)
                EXPECT_EQ(std::memcmp(&out[(j * c.rows + i) * c.size],
                                      &a[(i * c.cols + j) * c.size], c.size),
                          0);
        // Source and destination are now the same array. The result just checked element by
        // element serves as the expected value, so the two modes must agree byte for byte.
        std::vector<unsigned char> b = a;
        ASSERT_EQ(GK_TransposeMatrix(c.rows, c.cols, c.size, b.data(), b.data()), 0);
        EXPECT_EQ(b, out) << c.rows << "x" << c.cols;
    }
    ReportCapture cap;
    double x = 0;
    EXPECT_EQ(GK_TransposeMatrix(0, 1, 8, &x, &x), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_TransposeMatrix(1, 1, 8, nullptr, &x), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: row_count < 1 || column_count < 1 || element_size < 1 || "
                        "!pSource || !pDestination"));
}

// Transposing moves stored numbers without arithmetic, which is why the double application is
// compared with memcmp and not with a tolerance.
TEST(TransposeNurbSrf, ExchangesDirectionsAndTwiceIsTheIdentity)
{
    std::unique_ptr<Surface> s(make_rational());
    std::unique_ptr<Surface> orig(make_rational());
    ASSERT_EQ(GK_TransposeNurbSrf(&s->s), 0);
    EXPECT_EQ(s->s.order[0], 4);
    EXPECT_EQ(s->s.cv_count[0], 5);
    for (double u : {0.0, 0.7, 2.0, 3.0})
        for (double v : {0.0, 0.3, 1.0}) {
            // Both the parameters and the side flags change places. Each flag goes false at the
            // upper end of its own original domain, 3 for u and 1 for v.
            const auto a = srf_point(s->s, v, u, v < 1.0, u < 3.0);
            const auto b = srf_point(orig->s, u, v, u < 3.0, v < 1.0);
            EXPECT_LE(gktest::dist(a, b.data()), 1e-13);
        }
    ASSERT_EQ(GK_TransposeNurbSrf(&s->s), 0);
    EXPECT_EQ(std::memcmp(s->s.cv, orig->s.cv, 6 * 5 * 4 * sizeof(double)), 0);
    EXPECT_EQ(s->s.order[0], 3);
    EXPECT_EQ(std::memcmp(s->s.knot[0], orig->s.knot[0], 7 * sizeof(double)), 0);
    EXPECT_EQ(GK_TransposeNurbSrf(nullptr), GK_ILLEGAL_INPUT);
}

// dir is the direction that stays free along the iso-curve and t is the fixed parameter in the
// other one. The extracted CVs are checked as a curve: its points must lie on the surface at the
// same parameters.
TEST(GetNurbSrfIsoCVs, IsoCurvesOfTheSurface)
{
    std::unique_ptr<Surface> s(make_rational());
    const GK_NURBSRF& S = s->s;
    const int cvdim = 4;
    for (int dir : {0, 1}) {
        const int other = 1 - dir;
        const int n = S.cv_count[dir];
        // The list serves both directions. It holds the v knot 0.4, the simple u knot 1 and the
        // double u knot 2, and values past the end of the shorter v domain are skipped in the next
        // line.
        for (double t : {dom(S, other, 0), 0.25, 0.4, 0.55, 1.0, 2.0, 2.6, dom(S, other, 1)}) {
            if (t > dom(S, other, 1)) continue;
            std::vector<double> cv(n * cvdim);
            ASSERT_EQ(GK_GetNurbSrfIsoCVs(&S, dir, t, 0, n - 1, cv.data()), 0);
            // The iso-curve inherits order, knots and homogeneous CVs from the free direction, so
            // it needs the first order + n - 2 knots of that direction.
            gktest::Curve c(3, 1, S.order[dir], cv,
                            std::vector<double>(S.knot[dir], S.knot[dir] + S.order[dir] + n - 2));
            // At the upper end of the fixed direction the surface must be evaluated from the left.
            // The samples along the curve need the same care at k = 10.
            const bool right = t < dom(S, other, 1);
            for (int k = 0; k <= 10; ++k) {
                const double x = dom(S, dir, 0) + (dom(S, dir, 1) - dom(S, dir, 0)) * k / 10.0;
                const auto pc = gktest::reference_point(c.n, x, k < 10);
                const auto ps = dir == 0 ? srf_point(S, x, t, k < 10, right)
                                         : srf_point(S, t, x, right, k < 10);
                EXPECT_LE(gktest::dist(pc, ps.data()), 1e-12) << dir << " " << t << " " << x;
            }
            // A sub-range is the same slice.
            std::vector<double> part((n - 1) * cvdim);
            // CVs 1 to n - 1 are asked for, and the output starts with CV 1, hence the offset
            // cvdim in the comparison. In v this leaves 4 CVs, exactly the order and so the
            // shortest range accepted.
            ASSERT_EQ(GK_GetNurbSrfIsoCVs(&S, dir, t, 1, n - 1, part.data()), 0);
            for (size_t k = 0; k < part.size(); ++k) EXPECT_NEAR(part[k], cv[cvdim + k], 1e-13);
            // At a clamped end the edge CVs themselves.
            if (t == dom(S, other, 0) || t == dom(S, other, 1)) {
                const int edge = t == dom(S, other, 0) ? 0 : S.cv_count[other] - 1;
                for (int i = 0; i < n; ++i) {
                    const int ii = dir == 0 ? i : edge, jj = dir == 0 ? edge : i;
                    // At a clamped end one basis function is 1 and the others are 0, so the edge
                    // row or column must come back bit for bit. For dir 0 the index i runs over u
                    // and the edge fixes v.
                    EXPECT_EQ(std::memcmp(&cv[i * cvdim], S.cv + (ii * S.cv_count[1] + jj) * cvdim,
                                          cvdim * sizeof(double)),
                              0);
                }
            }
        }
    }
    ReportCapture cap;
    double out[64];
    EXPECT_EQ(GK_GetNurbSrfIsoCVs(nullptr, 0, 0.5, 0, 5, out), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_GetNurbSrfIsoCVs(&S, 2, 0.5, 0, 5, out), GK_ILLEGAL_INPUT);
    // In u there are 6 CVs, so index 6 is one past the last. The range 4 to 5 in the next call is
    // within bounds but holds 2 CVs, fewer than the order 3.
    EXPECT_EQ(GK_GetNurbSrfIsoCVs(&S, 0, 0.5, 0, 6, out), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_GetNurbSrfIsoCVs(&S, 0, 0.5, 4, 5, out), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: dir < 0 || dir > 1"));
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: cv0 < 0 || cv1 >= pNurbSrf->cv_count[dir]"));
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: cv1-cv0+1 < pNurbSrf->order[dir]"));
}

TEST(ReverseNurbSrf, ReversesOneDirection)
{
    // 3 x 2 grid, dim 1: CV(i, j) = 10 i + j.
    Surface g(1, 0, 2, 2, 3, 2, {0, 1, 10, 11, 20, 21}, {1, 2, 4}, {0, 1});
    // Rows 0 and 2 change places while the order within each row stays. The knots 1, 2, 4 are
    // negated and read backwards, which keeps them increasing.
    ASSERT_EQ(GK_ReverseNurbSrf(0, &g.s), 0);
    EXPECT_EQ(std::vector<double>(g.s.cv, g.s.cv + 6), (std::vector<double>{20, 21, 10, 11, 0, 1}));
    EXPECT_EQ(std::vector<double>(g.s.knot[0], g.s.knot[0] + 3), (std::vector<double>{-4, -2, -1}));

    for (int d : {0, 1}) {
        std::unique_ptr<Surface> s(make_rational()), orig(make_rational());
        ASSERT_EQ(GK_ReverseNurbSrf(d, &s->s), 0);
        for (double u : {0.0, 0.7, 2.5})
            for (double v : {0.1, 0.4, 0.9}) {
                // The reversed surface takes at -u the value the original has at u. The side flag
                // flips with the direction: u = 0 becomes the upper end of [-3, 0], and
                // approaching it from the left matches approaching 0 from the right.
                const auto a = srf_point(s->s, d == 0 ? -u : u, d == 1 ? -v : v, d == 1, d == 0);
                const auto b = srf_point(orig->s, u, v);
                EXPECT_LE(gktest::dist(a, b.data()), 1e-12) << d;
            }
    }
    EXPECT_EQ(GK_ReverseNurbSrf(2, &g.s), GK_ILLEGAL_INPUT);
}

TEST(ExtendNurbSrf, OldSurfaceKeptAndThePlaneReachesTheDistance)
{
    // side: the direction and end it moves.
    struct Side {
        // For GK_ExtendNurbSrf sides 1 and 3 are the lower and upper v ends, and 4 and 2 the lower
        // and upper u ends. GK_IsNurbSrfSideSingular numbers its sides differently, as the sphere
        // test below shows.
        int side, dir, end;
    } sides[] = {{1, 1, 0}, {2, 0, 1}, {3, 1, 1}, {4, 0, 0}};
    for (const auto& sd : sides)
        for (int method : {0, 1}) {
            for (int which : {0, 1}) {
                std::unique_ptr<Surface> s(which ? make_plane() : make_rational());
                std::unique_ptr<Surface> orig(which ? make_plane() : make_rational());
                const double d = 0.6;
                ASSERT_EQ(GK_ExtendNurbSrf(method, d, sd.side, 1, 1, &s->s), 0)
                    << sd.side << " " << method;
                EXPECT_EQ(s->s.order[0], orig->s.order[0]);
                // The domain grew on that side only.
                for (int dd : {0, 1})
                    for (int e : {0, 1}) {
                        // Exactly one of the four domain ends may move. The other three are
                        // compared without tolerance, so an extension that reparametrized the
                        // surface would fail here.
                        if (dd == sd.dir && e == sd.end)
                            EXPECT_NE(dom(s->s, dd, e), dom(orig->s, dd, e));
                        else
                            EXPECT_EQ(dom(s->s, dd, e), dom(orig->s, dd, e));
                    }
                for (int a = 0; a <= 6; ++a)
                    for (int b = 0; b <= 6; ++b) {
                        // Samples stay on the domain of the original, where both surfaces must
                        // give the same point at the same parameter. At the last sample both are
                        // taken from the left, because beyond it the extended one may already be
                        // in its new part.
                        const double u = dom(orig->s, 0, 0) +
                                         (dom(orig->s, 0, 1) - dom(orig->s, 0, 0)) * a / 6.0;
                        const double v = dom(orig->s, 1, 0) +
                                         (dom(orig->s, 1, 1) - dom(orig->s, 1, 0)) * b / 6.0;
                        const auto p = srf_point(s->s, u, v, a < 6, b < 6);
                        const auto q = srf_point(orig->s, u, v, a < 6, b < 6);
                        EXPECT_LE(gktest::dist(p, q.data()), 1e-11)
                            << sd.side << " m" << method << " " << which;
                    }
                // Only the plane has a known answer, since its edges are straight and a distance
                // in space can be read off one coordinate.
                if (which) {
                    // S = (u, 2v, 0): the new edge lies d beyond the old one.
                    const double u = dom(s->s, 0, sd.dir == 0 ? sd.end : 0);
                    const double v = dom(s->s, 1, sd.dir == 1 ? sd.end : 0);
                    const auto p = srf_point(s->s, u, v, sd.dir != 0 || sd.end == 0,
                                             sd.dir != 1 || sd.end == 0);
                    // Coordinate x follows u and y follows 2v. With d = 0.6 the u edges go from 0
                    // and 4 to -0.6 and 4.6, and the y edges from 2 and 6 to 1.4 and 6.6.
                    const double expect = sd.dir == 0
                                              ? dom(orig->s, 0, sd.end) + (sd.end ? d : -d)
                                              : 2 * dom(orig->s, 1, sd.end) + (sd.end ? d : -d);
                    EXPECT_NEAR(p[sd.dir], expect, 1e-12) << sd.side << " m" << method;
                }
            }
        }
    std::unique_ptr<Surface> s(make_plane());
    // There is no side 5, and a negative distance is refused rather than taken as a request to
    // trim.
    EXPECT_EQ(GK_ExtendNurbSrf(0, 1.0, 5, 1, 1, &s->s), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_ExtendNurbSrf(0, -1.0, 1, 1, 1, &s->s), GK_ILLEGAL_INPUT);
}

TEST(NurbSrfDomain, GetAndSet)
{
    std::unique_ptr<Surface> s(make_rational());
    double a = 0, b = 0;
    ASSERT_EQ(GK_GetNurbSrfDomain(&s->s, 0, &a, &b), 0);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(b, 3.0);
    ASSERT_EQ(GK_SetNurbSrfDomain(1, -2.0, 6.0, &s->s), 0);
    ASSERT_EQ(GK_GetNurbSrfDomain(&s->s, 1, &a, &b), 0);
    EXPECT_EQ(a, -2.0);
    EXPECT_EQ(b, 6.0);
    // Inner knots are carried along linearly: 0.4 of the way through [0, 1] becomes 0.4 of the way
    // through [-2, 6], which is 1.2.
    EXPECT_NEAR(s->s.knot[1][3], -2.0 + 0.4 * 8.0, 1e-14);
    ReportCapture cap;
    // An interval of zero length is turned down by GK_SetKnotDomain, and the surface function adds
    // its own report and returns -1.
    EXPECT_EQ(GK_SetNurbSrfDomain(0, 1.0, 1.0, &s->s), -1);
    EXPECT_TRUE(cap.saw("GK_SetNurbSrfDomain: GK_SetKnotDomain() failed"));
    EXPECT_EQ(GK_GetNurbSrfDomain(&s->s, 2, &a, &b), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: direction < 0 || direction > 1 || !pNurbSrf"));
}

// The unit circle as nine rational quadratic CVs (x, y, w), u on [0, 4].
const double kW = std::sqrt(0.5);
// Entries are homogeneous, with x and y already multiplied by w. The corner (1, 1) with weight kW
// is therefore stored as (kW, kW, kW). First and last entries are equal, which closes the circle.
const double kCircle[9][3] = {{1, 0, 1},     {kW, kW, kW},  {0, 1, 1},
                              {-kW, kW, kW}, {-1, 0, 1},    {-kW, -kW, kW},
                              {0, -1, 1},    {kW, -kW, kW}, {1, 0, 1}};
// The double knots split the circle into four quadratic arcs, one quarter turn per unit of
// parameter. Order 3 and 9 CVs call for 10 knots.
const std::vector<double> kCircleKnots = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};

// Revolves a rational profile (r, z, w) about z: profile along u, circle
// along v.
Surface* revolve(const std::vector<std::array<double, 3>>& profile, int order,
                 const std::vector<double>& knots)
{
    std::vector<double> cv;
    for (const auto& p : profile)
        for (const auto& c : kCircle) {
            // Weights of profile and circle multiply. Profile r and z are plain coordinates while
            // the circle is premultiplied, so c[2] is divided out first. Profile (1, -1, kW) with
            // circle (kW, kW, kW) gives w = 0.5 and the CV (0.5, 0.5, -0.5, 0.5).
            const double w = p[2] * c[2];
            cv.push_back(w * p[0] * c[0] / c[2]);
            cv.push_back(w * p[0] * c[1] / c[2]);
            cv.push_back(w * p[1]);
            cv.push_back(w);
        }
    return new Surface(3, 1, order, 3, static_cast<int>(profile.size()), 9, cv, knots,
                       kCircleKnots);
}

TEST(NurbSrfClosedAndSingular, CylinderAndSphereOfRevolution)
{
    // A cylinder of radius 2 and height 3: it closes around v, stays open along u, and none of its
    // sides shrinks to a point.
    std::unique_ptr<Surface> cyl(revolve({{2, 0, 1}, {2, 3, 1}}, 2, {0, 1}));
    EXPECT_EQ(GK_IsNurbSrfClosed(&cyl->s, 0), 0);
    EXPECT_EQ(GK_IsNurbSrfClosed(&cyl->s, 1), 1);
    for (int side = 1; side <= 4; ++side) EXPECT_EQ(GK_IsNurbSrfSideSingular(&cyl->s, side), 0);

    // The meridian from the south pole to the north pole.
    std::unique_ptr<Surface> sph(revolve(
        {{0, -1, 1}, {1, -1, kW}, {1, 0, 1}, {1, 1, kW}, {0, 1, 1}}, 3, {0, 0, 1, 1, 2, 2}));
    // This confirms that the construction really is the unit sphere before its classification is
    // tested. The value u = 1 is the double knot at the equator.
    for (double u : {0.3, 1.0, 1.7})
        for (double v : {0.2, 2.5}) {
            const auto p = srf_point(sph->s, u, v);
            EXPECT_NEAR(gktest::norm(p), 1.0, 1e-14);
        }
    EXPECT_EQ(GK_IsNurbSrfClosed(&sph->s, 0), 0);
    EXPECT_EQ(GK_IsNurbSrfClosed(&sph->s, 1), 1);
    // 1 = u-max and 3 = u-min are the poles.
    EXPECT_EQ(GK_IsNurbSrfSideSingular(&sph->s, 1), 1);
    EXPECT_EQ(GK_IsNurbSrfSideSingular(&sph->s, 2), 0);
    EXPECT_EQ(GK_IsNurbSrfSideSingular(&sph->s, 3), 1);
    EXPECT_EQ(GK_IsNurbSrfSideSingular(&sph->s, 4), 0);
    // Transposed, the poles are the v sides.
    ASSERT_EQ(GK_TransposeNurbSrf(&sph->s), 0);
    // Transposition carries the collapsed rows over to the v ends, and with them the closed
    // direction changes from 1 to 0.
    EXPECT_EQ(GK_IsNurbSrfSideSingular(&sph->s, 2), 1);
    EXPECT_EQ(GK_IsNurbSrfSideSingular(&sph->s, 4), 1);
    EXPECT_EQ(GK_IsNurbSrfSideSingular(&sph->s, 1), 0);
    EXPECT_EQ(GK_IsNurbSrfClosed(&sph->s, 0), 1);
    // A zero weight on a side.
    sph->s.cv[3] = 0.0;
    // With four doubles per CV, cv[3] is the weight of CV (0, 0), which lies on side 4. A point
    // cannot be formed there, so the answer is -1 instead of yes or no.
    EXPECT_EQ(GK_IsNurbSrfSideSingular(&sph->s, 4), -1);
    EXPECT_EQ(GK_IsNurbSrfSideSingular(&sph->s, 0), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_IsNurbSrfClosed(&sph->s, 2), GK_ILLEGAL_INPUT);
}

TEST(NurbSrfClosedAndSingular, PeriodicDirection)
{
    // Uniform cubic in v with its first three CVs repeated at the end, a
    // line in u.
    const int nv = 7;
    // With j % 4 the CVs 4, 5 and 6 repeat 0, 1 and 2 in both rows. Together with the uniform
    // knots this gives the result 2 for periodic, as opposed to 1 for ends that merely meet.
    std::vector<double> cv;
    const double ring[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < nv; ++j) {
            cv.push_back(ring[j % 4][0]);
            cv.push_back(ring[j % 4][1]);
            cv.push_back(i);
        }
    Surface s(3, 0, 2, 4, 2, nv, cv, {0, 1}, {0, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(GK_IsNurbSrfClosed(&s.s, 1), 2);
    EXPECT_EQ(GK_IsNurbSrfClosed(&s.s, 0), 0);
    // This is the x value of CV (1, 5), which has to equal CV (1, 1). Row 0 still wraps, so the
    // test shows that every row must do so.
    s.s.cv[(1 * nv + 5) * 3] += 0.5;  // one run no longer wraps
    EXPECT_EQ(GK_IsNurbSrfClosed(&s.s, 1), 0);
}

// Both Bezier records describe the polygon (0, 0), (3, 0), (3, 4) of length 3 + 4 = 7. In the
// rational one (6, 0, 2) and (6, 8, 2) must be divided by their weights first; raw values would
// give another length.
TEST(PolygonLength, BezierAndCurveWithWeights)
{
    double plain[] = {0, 0, 3, 0, 3, 4};
    double rational[] = {0, 0, 1, 6, 0, 2, 6, 8, 2};
    GK_BEZIER a{2, 0, 3, plain}, b{2, 1, 3, rational};
    double L = 0;
    ASSERT_EQ(GK_LengthBezierPolygon(&a, &L), 0);
    EXPECT_EQ(L, 7.0);
    ASSERT_EQ(GK_LengthBezierPolygon(&b, &L), 0);
    EXPECT_EQ(L, 7.0);
    gktest::Curve c(2, 1, 2, {0, 0, 1, 6, 0, 2, 6, 8, 2, 0, 0, 0.5}, {0, 1, 2, 3});
    ASSERT_EQ(GK_LengthNurbPolygon(&c.n, &L), 0);
    EXPECT_EQ(L, 12.0);  // 3 + 4 + 5 back to the start
    ReportCapture cap;
    // This is the weight of the fourth and last CV (3 * 3 + 2 = 11). Without a weight to divide by
    // the CV has no position, so no length can be given.
    c.n.cv[11] = 0.0;
    EXPECT_EQ(GK_LengthNurbPolygon(&c.n, &L), -1);
    EXPECT_TRUE(cap.saw("GK_LengthNurbPolygon: GK_LengthPolygon() failed"));
    EXPECT_EQ(GK_LengthBezierPolygon(nullptr, &L), GK_ILLEGAL_INPUT);
}

}  // namespace

}  // namespace nurb_srf_test
