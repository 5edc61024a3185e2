// Point editing: moved edit points of open, closed, periodic and rational
// curves are met exactly (textbook evaluator), control points write back
// exactly, a rank-one system gives the minimum-norm solution, the refused
// ranges and counts, and surfaces edited through their iso-curves in
// either direction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "gk/editpts.h"
#include "gk/nurb.h"
#include "gk/nurb_srf.h"
#include "gk_test_util.h"

namespace editpts_test {

namespace {

using gktest::Curve;
using gktest::ReportCapture;

// The generator is seeded by the caller, so a test gets the same CVs on every run and a failure
// can be repeated. Coordinates lie one CV after another.
std::vector<double> random_cvs(int count, int dim, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-3, 3);
    std::vector<double> cv(count * dim);
    for (double& x : cv) x = d(rng);
    return cv;
}

// An open, closed (clamped, last CV = first) or periodic planar cubic.
std::unique_ptr<Curve> cubic(int closed, int cv_count)
{
    auto cv = random_cvs(cv_count, 2, 7 + closed);
    std::vector<double> k;
    if (closed == 2) {
        // A cubic with n CVs needs n + 2 knots here; equal spacing together with the last three
        // CVs repeating the first three makes it periodic. With 9 CVs, 6, 7 and 8 are copies of 0,
        // 1 and 2.
        for (int i = 0; i < cv_count + 2; ++i) k.push_back(i);
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 2; ++c) cv[(cv_count - 3 + i) * 2 + c] = cv[i * 2 + c];
    } else {
        // Clamped knots make the curve start and end at its first and last CV, so copying one CV
        // closes it in position, with no promise about the tangent at the seam.
        k = gktest::clamped_knots(4, cv_count);
        if (closed == 1)
            for (int c = 0; c < 2; ++c) cv[(cv_count - 1) * 2 + c] = cv[c];
    }
    return std::make_unique<Curve>(2, 0, 4, cv, k);
}

TEST(GkEditPoints, MovedEditPointsAreMetExactly)
{
    struct Case {
        const char* name;
        int closed;
        int cv_count;
    };
    const Case cases[] = {{"open, four CVs", 0, 4},
                          {"open", 0, 8},
                          {"closed", 1, 8},
                          {"periodic", 2, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto curve = cubic(c.closed, c.cv_count);
        edit_info* ei = nullptr;
        double** ep = nullptr;
        int count = 0;
        // The call hands out an edit record and an array of points. The caller moves the points in
        // place, GK_EditNurbPoints solves for the CVs that meet them, and GK_FreeEditInfo ends the
        // session.
        ASSERT_EQ(GK_GetNurbEditPoints(&curve->n, c.closed, &ei, &count, &ep), 0);
        // There is one edit point for each independent CV: a closed curve with 8 CVs has 7,
        // because the last repeats the first, and a periodic cubic with 9 has 6, because three
        // repeat.
        const int N = c.closed == 1 ? c.cv_count - 1 : c.closed == 2 ? c.cv_count - 3 : c.cv_count;
        ASSERT_EQ(count, N);
        // The edit points start on the curve.
        for (int k = 0; k < count; ++k)
            EXPECT_LT(gktest::dist(gktest::reference_point(curve->n, ei->t[k]), ep[k]), 1e-12);
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> d(-0.5, 0.5);
        std::vector<std::vector<double>> moved;
        for (int k = 0; k < count; ++k) {
            ep[k][0] += d(rng);
            ep[k][1] += d(rng);
            // The targets are copied before the solve, so the curve is checked against what was
            // asked for even if the solve writes to ep. The second check below then shows that ep
            // still agrees with the curve.
            moved.push_back({ep[k][0], ep[k][1]});
        }
        ASSERT_EQ(GK_EditNurbPoints(ei), 0);
        for (int k = 0; k < count; ++k) {
            const auto p = gktest::reference_point(curve->n, ei->t[k]);
            EXPECT_LT(gktest::dist(p, moved[k].data()), 1e-12) << k;
            EXPECT_LT(gktest::dist(p, ep[k]), 1e-12) << k;
        }
        if (c.closed == 1) {
            // Exact equality is asked for because the seam CV has to be a copy of the first; a
            // value solved separately could differ by rounding.
            EXPECT_EQ(curve->n.cv[2 * (c.cv_count - 1)], curve->n.cv[0]);
            EXPECT_EQ(curve->n.cv[2 * (c.cv_count - 1) + 1], curve->n.cv[1]);
        }
        if (c.closed == 2) {
            EXPECT_TRUE(GK_IsPeriodicCVs(2, 4, c.cv_count, curve->n.cv));
        }
        // The address of the pointer is passed so that the call can null it, which keeps a stale
        // record from being used again.
        EXPECT_EQ(GK_FreeEditInfo(&ei), 0);
        EXPECT_EQ(ei, nullptr);
    }
}

TEST(GkEditPoints, RationalCurveKeepsItsWeightsAndMeetsThePoints)
{
    // A quarter circle, then two more rational CVs.
    const double w = std::sqrt(0.5);
    // Stored times their weights, the last two CVs are the points (-1, 2) with weight 0.8 and (-2,
    // 1) with weight 1.
    Curve c(2, 1, 3, {1, 0, 1, w, w, w, 0, 1, 1, -0.8, 1.6, 0.8, -2, 1, 1},
            {0, 0, 1, 2, 3, 3});
    const std::vector<double> weights = {1, w, 1, 0.8, 1};
    // Five parameters for five CVs make a square system. Each parameter lies where the basis
    // function of the same index is not zero, so the system can be solved and all five points can
    // be met.
    const double t[5] = {0, 0.6, 1.4, 2.2, 3};
    edit_info* ei = nullptr;
    double** cp = nullptr;
    ASSERT_EQ(GK_EditNurbPointsBegin(&c.n, 0, 0, 4, 5, t, nullptr, 0, 0, &ei, &cp), 0);
    std::vector<std::vector<double>> moved;
    for (int k = 0; k < 5; ++k) {
        // The shift grows with k: the first point stays put and the last moves by (0.4, -0.8).
        cp[k][0] += 0.1 * k;
        cp[k][1] -= 0.05 * k * k;
        moved.push_back({cp[k][0], cp[k][1]});
    }
    ASSERT_EQ(GK_EditNurbPoints(ei), 0);
    // The flag is false for the last point alone: t = 3 is the end of the domain, so it is
    // evaluated from the span to its left.
    for (int k = 0; k < 5; ++k)
        EXPECT_LT(gktest::dist(gktest::reference_point(c.n, t[k], k < 4), moved[k].data()), 1e-12)
            << k;
    // Moving points must not touch the weights. They are compared exactly, since multiplying and
    // dividing them back could already change the last bit.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c.n.cv[3 * i + 2], weights[i]) << i;
    GK_FreeEditInfo(&ei);
}

TEST(GkEditPoints, OnlyTheRangeMovesAndTheRestCountsAsFixed)
{
    auto curve = cubic(0, 8);
    const auto before = curve->cvs();
    // The four free CVs, 2 to 5, get four parameters, each inside the support of its own CV. More
    // points than free CVs could in general be met only approximately.
    const double t[4] = {1.2, 2.0, 2.7, 3.5};
    edit_info* ei = nullptr;
    double** cp = nullptr;
    // Both ends of the CV range are inclusive, so 2 and 5 free four CVs.
    ASSERT_EQ(GK_EditNurbPointsBegin(&curve->n, 0, 2, 5, 4, t, nullptr, 0, 0, &ei, &cp), 0);
    std::vector<std::vector<double>> moved;
    for (int k = 0; k < 4; ++k) {
        cp[k][1] += 0.3;
        moved.push_back({cp[k][0], cp[k][1]});
    }
    ASSERT_EQ(GK_EditNurbPoints(ei), 0);
    const auto after = curve->cvs();
    // CVs outside the range still shape the curve at the edited parameters, so the solve has to
    // allow for them while leaving them bit for bit as they were.
    for (int i = 0; i < 8; ++i)
        if (i < 2 || i > 5) {
            EXPECT_EQ(after[2 * i], before[2 * i]) << i;
            EXPECT_EQ(after[2 * i + 1], before[2 * i + 1]) << i;
        }
    for (int k = 0; k < 4; ++k)
        EXPECT_LT(gktest::dist(gktest::reference_point(curve->n, t[k]), moved[k].data()), 1e-12);
    GK_FreeEditInfo(&ei);
}

TEST(GkEditPoints, PointsAtOneParameterGiveTheMinimumNormSolution)
{
    auto curve = cubic(0, 5);
    // Four equal parameters give four identical equations, so the system has rank one for five
    // unknown CVs: the targets cannot all be met and the solution is not unique.
    const double t[4] = {0.7, 0.7, 0.7, 0.7};
    edit_info* ei = nullptr;
    double** cp = nullptr;
    ASSERT_EQ(GK_EditNurbPointsBegin(&curve->n, 0, 0, 4, 4, t, nullptr, 0, 0, &ei, &cp), 0);
    double mean[2] = {0, 0};
    for (int k = 0; k < 4; ++k) {
        // The targets are pulled apart on purpose. The x shifts 0, 0.2, 0.4 and 0.6 average 0.3
        // and the y shift is -0.1 throughout; least squares can only meet the mean.
        cp[k][0] += 0.2 * k;
        cp[k][1] -= 0.1;
        mean[0] += cp[k][0] / 4;
        mean[1] += cp[k][1] / 4;
    }
    ASSERT_EQ(GK_EditNurbPoints(ei), 0);
    // CV_i = b_i m / |b|^2, b the basis values at 0.7 (textbook).
    const auto u = gktest::full_knots(4, 5, curve->n.knot);
    const auto b = gktest::basis_all(u, 3, 0, 0.7, true);
    double bb = 0.0;
    // Among all CVs with sum b_i CV_i = m, the smallest are multiples of b, and dividing by |b|^2
    // makes the sum come out as m. It is the CVs themselves that are kept small, not their change,
    // so the old ones do not appear in the result.
    for (int i = 0; i < 5; ++i) bb += b[i] * b[i];
    for (int i = 0; i < 5; ++i)
        for (int c = 0; c < 2; ++c) EXPECT_NEAR(curve->n.cv[2 * i + c], b[i] * mean[c] / bb, 1e-12);
    EXPECT_LT(gktest::dist(gktest::reference_point(curve->n, 0.7), mean), 1e-12);
    GK_FreeEditInfo(&ei);
}

TEST(GkEditPoints, RefusedRangesAndCounts)
{
    struct Case {
        const char* name;
        int closed, cv0, cv1, t_count;
        int code;
        const char* text;
    };
    // The rows with -3 pass the argument checks and are turned down at the decomposition step; the
    // others fail before it. The number 9 for cv1 is just one past the last index of a curve with
    // 9 CVs.
    const Case cases[] = {
        {"cv1 = cv0", 0, 2, 2, 3, GK_ILLEGAL_INPUT,
         "ILLEGAL INPUT: tension < 0.0 || stiffness < 0.0 || cv0 < 0 || cv1 <= cv0"},
        {"cv1 past the CVs", 0, 0, 9, 3, GK_ILLEGAL_INPUT, "ILLEGAL INPUT: cv1 >= nurb->cv_count"},
        {"is_closed 3", 3, 0, 4, 3, GK_ILLEGAL_INPUT, "ILLEGAL INPUT: is_closed < 0 || is_closed > 2"},
        {"no edit points", 0, 0, 4, 0, GK_ILLEGAL_INPUT,
         "ILLEGAL INPUT: !edit_info_addr || !cp_addr || !nurb || !t || t_count < 1"},
        {"one edit point", 0, 0, 4, 1, -3, "GK_NRsvd() failed in GK_EditNurbPointsBegin"},
        {"closed range of one CV", 1, 0, 1, 3, -3, "GK_NRsvd() failed in GK_EditNurbPointsBegin"},
        {"periodic range of one CV", 2, 0, 3, 3, -3,
         "GK_NRsvd() failed in GK_EditNurbPointsBegin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A closure code of 3 describes no curve that could be built, so that row borrows the open
        // one and passes the bad code to the call alone.
        auto curve = cubic(c.closed == 3 ? 0 : c.closed, 9);
        const auto before = curve->cvs();
        const double t[3] = {1, 2, 3};
        // Any non-null address will do here, as neither pointer is followed. Starting from null
        // would hide a call that forgets to clear its outputs when it refuses.
        edit_info* ei = reinterpret_cast<edit_info*>(&curve);
        double** cp = reinterpret_cast<double**>(&curve);
        ReportCapture cap;
        EXPECT_EQ(GK_EditNurbPointsBegin(&curve->n, c.closed, c.cv0, c.cv1, c.t_count, t, nullptr,
                                         0, 0, &ei, &cp),
                  c.code);
        EXPECT_TRUE(cap.saw(c.text));
        EXPECT_EQ(ei, nullptr);
        EXPECT_EQ(cp, nullptr);
        EXPECT_EQ(curve->cvs(), before);
    }
    ReportCapture cap;
    // A null address and the address of a null pointer are separate mistakes with separate texts,
    // so a second free of the same record is reported too.
    EXPECT_EQ(GK_FreeEditInfo(nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: !edit_info_addr"));
    edit_info* none = nullptr;
    EXPECT_EQ(GK_FreeEditInfo(&none), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: !ei"));
    EXPECT_EQ(GK_EditNurbPoints(nullptr), GK_ILLEGAL_INPUT);
}

TEST(GkControlPoints, MovedPointsWriteBackExactly)
{
    const double w = std::sqrt(0.5);
    // The eight control points of the unit circle's square, with the first repeated at the end.
    // Odd entries are the corners, which carry the weight w.
    const double xy[9][2] = {{1, 0},   {1, 1},  {0, 1},  {-1, 1}, {-1, 0},
                             {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    const double C[2] = {0, 0}, X[2] = {1, 0}, Y[2] = {0, 1};
    Curve circle(2, 1, 3, gktest::circle_cvs(2, C, X, Y, 1.0), gktest::circle_knots());
    edit_info* ei = nullptr;
    double** cp = nullptr;
    int count = 0;
    // This record holds the control points themselves, divided by their weights, and needs no
    // solve. GK_SetNurbCVsFromEditInfo writes them back and GK_FreeEditPoints releases the record.
    ASSERT_EQ(GK_NewEditInfo(&circle.n, 1, &ei, &count, &cp), 0);
    ASSERT_EQ(count, 8);
    for (int i = 0; i < 8; ++i) {
        // The expected value goes through the same multiplication and division by w as the
        // library's, so that rounding is the same on both sides and exact comparison is possible.
        EXPECT_EQ(cp[i][0], xy[i][0] * (i % 2 ? w : 1.0) / (i % 2 ? w : 1.0));
        EXPECT_NEAR(cp[i][1], xy[i][1], 1e-15);
    }
    cp[0][0] = 2.0;
    cp[3][1] = 5.0;
    GK_SetNurbCVsFromEditInfo(ei);
    EXPECT_EQ(circle.n.cv[0], 2.0);
    // CV 3 is a corner, so the new y of 5 is stored as 5w = 3.5355 while its weight stays
    // unchanged.
    EXPECT_EQ(circle.n.cv[3 * 3 + 1], 5.0 * w);
    EXPECT_EQ(circle.n.cv[3 * 3 + 2], w);
    EXPECT_EQ(circle.n.cv[3 * 8], 2.0);  // the seam follows
    GK_FreeEditPoints(&ei);
    EXPECT_EQ(ei, nullptr);

    auto open = cubic(0, 6);
    ASSERT_EQ(GK_NewEditInfo(&open->n, 0, &ei, &count, &cp), 0);
    ASSERT_EQ(count, 6);
    cp[0][1] = -4.0;
    cp[5][0] = 9.0;
    const double first_x = open->n.cv[0];
    GK_SetNurbCVsFromEditInfo(ei);
    EXPECT_EQ(open->n.cv[0], first_x);  // an open curve has no seam to follow
    EXPECT_EQ(open->n.cv[1], -4.0);
    EXPECT_EQ(open->n.cv[2 * 5], 9.0);
    GK_FreeEditPoints(&ei);

    auto per = cubic(2, 9);
    ASSERT_EQ(GK_NewEditInfo(&per->n, 2, &ei, &count, &cp), 0);
    // Nine CVs less the three repeated ones leave six to edit.
    ASSERT_EQ(count, 6);
    cp[1][0] = 42.0;
    GK_SetNurbCVsFromEditInfo(ei);
    EXPECT_EQ(per->n.cv[2 * 1], 42.0);
    // CV 7 repeats CV 1, six places earlier, so the one moved point has to be written to both
    // places.
    EXPECT_EQ(per->n.cv[2 * 7], 42.0);
    GK_FreeEditPoints(&ei);

    ReportCapture cap;
    EXPECT_EQ(GK_NewEditInfo(&per->n, 3, &ei, &count, &cp), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: is_closed < 0 || is_closed > 2 || !edit_info_addr || "
                        "!cp_count_addr || !cp_addr || !nurb"));
}

using gktest::reference_srf_point;

TEST(GkEditSurface, EditedIsoCurvesAreInterpolatedInEitherDirection)
{
    const int cases[][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};  // direction, rational
    for (const auto& c : cases) {
        const int direction = c[0], rat = c[1];
        SCOPED_TRACE(direction ? "second direction" : "first direction");
        SCOPED_TRACE(rat ? "rational" : "polynomial");
        const int nu = 5, nv = 6, cvdim = 3 + rat;
        // d is the edited direction, the one across which the iso-curves are spaced; each
        // iso-curve runs along the other direction, 1 - d.
        const int d = direction & 1;
        // Weights vary only across the iso-curves, so every iso-curve has
        // the same weights and the lift below has a closed form.
        auto weight = [&](int k) { return rat ? 0.5 + 0.3 * k : 1.0; };
        // The seed is the same in all four cases, so the rational and the polynomial surfaces
        // share their Euclidean control points.
        const auto xyz = random_cvs(nu * nv, 3, 11);
        std::vector<double> cv;
        for (int i = 0; i < nu; ++i)
            for (int j = 0; j < nv; ++j) {
                const double w = weight(d ? i : j);
                for (int c = 0; c < 3; ++c) cv.push_back(w * xyz[(i * nv + j) * 3 + c]);
                if (rat) cv.push_back(w);
            }
        gktest::Surface srf(3, rat, 4, 3, nu, nv, cv, gktest::clamped_knots(4, nu),
                            gktest::clamped_knots(3, nv));
        GK_NURBSRF_EDIT rec;
        ASSERT_EQ(GK_EditNurbSrfBegin(&srf.s, direction, &rec), 0);
        ASSERT_EQ(rec.iso_count, srf.s.cv_count[d]);
        // Greville abscissae of the edited direction, by hand.
        const int o = srf.s.order[d];
        std::vector<double> g;
        for (int i = 0; i < rec.iso_count; ++i) {
            double a = 0.0;
            // A Greville abscissa is the mean of order - 1 successive knots, starting at knot i
            // since the outermost knot is not stored. For order 4 and 5 CVs the knots 0 0 0 1 2 2
            // 2 give 0, 1/3, 1, 5/3, 2.
            for (int j = 0; j < o - 1; ++j) a += srf.s.knot[d][i + j];
            g.push_back(a / (o - 1));
        }
        // This wrapper takes the edited direction first whatever d is, so the checks below need no
        // branch on direction.
        auto at = [&](double a, double b) {
            return d ? reference_srf_point(srf.s, b, a) : reference_srf_point(srf.s, a, b);
        };
        const double B = srf.s.knot[1 - d][srf.s.cv_count[1 - d] - 1];
        // Iso-curve 2 moves; the others must stay where they were.
        std::vector<std::vector<double>> kept;
        // Eleven samples are kept for each iso-curve, so sample j of curve i is found later at
        // index i * 11 + j.
        for (int i = 0; i < rec.iso_count; ++i)
            for (int j = 0; j <= 10; ++j) kept.push_back(at(g[i], B * j / 10));
        GK_NURB& iso = rec.iso[2];
        // The stored z carries the weight, so adding (1 + j) times the weight raises control point
        // j by exactly 1 + j in space.
        for (int j = 0; j < iso.cv_count; ++j) iso.cv[cvdim * j + 2] += (1.0 + j) * weight(j);
        // The edit fits the surface to the iso-curves in the record, and the end call closes the
        // record. The loops after it count with g.size(), so that rec is not read once it has
        // ended.
        ASSERT_EQ(GK_EditNurbSrf(&rec), 0);
        ASSERT_EQ(GK_EditNurbSrfEnd(&rec), 0);
        for (int i = 0; i < static_cast<int>(g.size()); ++i)
            for (int j = 0; j <= 10; ++j) {
                const double b = B * j / 10;
                const auto p = at(g[i], b);
                if (i == 2) {
                    // The moved iso-curve: the old one lifted by
                    // sum N_k w_k (1 + k) / sum N_k w_k.
                    const auto kb = gktest::full_knots(srf.s.order[1 - d], srf.s.cv_count[1 - d],
                                                       srf.s.knot[1 - d]);
                    // The last sample lies on the end of the domain, so the flag turns false there
                    // and the basis is taken from the last span.
                    const auto N = gktest::basis_all(kb, srf.s.order[1 - d] - 1, 0, b, j < 10);
                    double lift = 0.0, W = 0.0;
                    for (int k = 0; k < srf.s.cv_count[1 - d]; ++k) {
                        lift += N[k] * weight(k) * (1.0 + k);
                        W += N[k] * weight(k);
                    }
                    lift /= W;
                    const auto& old = kept[i * 11 + j];
                    EXPECT_NEAR(p[0], old[0], 1e-12);
                    EXPECT_NEAR(p[1], old[1], 1e-12);
                    EXPECT_NEAR(p[2], old[2] + lift, 1e-12);
                } else {
                    EXPECT_LT(gktest::dist(p, kept[i * 11 + j].data()), 1e-12) << i << " " << j;
                }
            }
    }
}

// A surface periodic in the edited direction stays periodic: one iso-curve
// per distinct row, edits at the seam and away from it move the wrapped
// rows with the rows they repeat, so points and first and second
// derivatives across the seam agree; the moved iso-curve is interpolated
// and the others stay.
TEST(GkEditSurface, PeriodicDirectionStaysPeriodic)
{
    struct Case {
        // moved is the iso-curve to lift: 0 lies on the seam and the others away from it, which
        // exercises both ways the repeated rows can be affected.
        int direction, rat, moved;
    };
    const Case cases[] = {{0, 0, 0}, {0, 0, 2}, {1, 0, 0}, {1, 1, 0}, {0, 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "direction " << c.direction << ", rational " << c.rat
                                        << ", iso-curve " << c.moved);
        const int d = c.direction, cvdim = 3 + c.rat;
        // A cubic periodic direction repeats three rows, so 7 rows leave 4 that are independent.
        const int np = 7, no = 5;  // periodic rows (4 distinct), open rows
        const int nu = d ? no : np, nv = d ? np : no;
        auto weight = [&](int k) { return c.rat ? 0.5 + 0.3 * k : 1.0; };  // across the isos
        const auto xyz = random_cvs(np * no, 3, 23);
        std::vector<double> cv(nu * nv * cvdim);
        for (int a = 0; a < np; ++a)
            for (int b = 0; b < no; ++b) {
                const int src = (a % 4) * no + b;  // rows 4..6 repeat rows 0..2
                // a counts along the periodic direction and b along the open one. The grid is
                // stored with the second surface direction fastest, so the two swap places in the
                // index when d is 1.
                double* p = &cv[((d ? b * nv + a : a * nv + b)) * cvdim];
                for (int k = 0; k < 3; ++k) p[k] = weight(b) * xyz[src * 3 + k];
                if (c.rat) p[3] = weight(b);
            }
        std::vector<double> kp;
        for (int i = 0; i < np + 2; ++i) kp.push_back(i);  // uniform: periodic
        const auto ko = gktest::clamped_knots(3, no);
        gktest::Surface srf(3, c.rat, d ? 3 : 4, d ? 4 : 3, nu, nv, cv, d ? ko : kp, d ? kp : ko);
        // The value 2 means periodic, not merely closed. If the surface were not recognised as
        // such, the edit would be tried on all 7 rows and the rest of the test would make no
        // sense.
        ASSERT_EQ(GK_IsNurbSrfClosed(&srf.s, d), 2);
        // The periodic knots are 0 to 8 and the domain runs from knot[2] = 2 to knot[6] = 6. The
        // open direction has 5 CVs of order 3, hence three unit spans and an end at 3.
        const double s0 = 2.0, s1 = np - 1.0, B = no - 2.0;
        auto at = [&](double a, double b) {
            return d ? reference_srf_point(srf.s, b, a) : reference_srf_point(srf.s, a, b);
        };

        GK_NURBSRF_EDIT rec;
        ASSERT_EQ(GK_EditNurbSrfBegin(&srf.s, c.direction, &rec), 0);
        ASSERT_EQ(rec.iso_count, 4);
        std::vector<std::vector<double>> kept;
        for (int i = 0; i < 4; ++i)  // abscissae 2, 3, 4, 5: the first at the seam
            for (int j = 0; j <= 10; ++j) kept.push_back(at(s0 + i, B * j / 10));
        GK_NURB& iso = rec.iso[c.moved];
        for (int j = 0; j < iso.cv_count; ++j) iso.cv[cvdim * j + 2] += (1.0 + j) * weight(j);
        ASSERT_EQ(GK_EditNurbSrf(&rec), 0);
        ASSERT_EQ(GK_EditNurbSrfEnd(&rec), 0);

        for (int j = 0; j <= 10; ++j) {
            const double b = B * j / 10;
            // The curve across the seam at b, from the surface's CVs.
            const auto kb = gktest::full_knots(3, no, srf.s.knot[1 - d]);
            const auto N = gktest::basis_all(kb, 2, 0, b, j < 10);
            // Summing the surface's CVs over the open direction with the basis values at b leaves
            // the homogeneous CVs of the curve that crosses the seam at that b.
            std::vector<double> across(np * cvdim, 0.0);
            for (int a = 0; a < np; ++a)
                for (int k = 0; k < no; ++k)
                    for (int e = 0; e < cvdim; ++e)
                        across[a * cvdim + e] +=
                            N[k] * srf.s.cv[(d ? k * nv + a : a * nv + k) * cvdim + e];
            Curve curve(3, c.rat, 4, across, kp);
            // The start is evaluated from its right and the end from its left, which are the two
            // sides of the seam. A cubic with simple knots is continuous up to the second
            // derivative, so point and both derivatives must match.
            const auto start = gktest::reference_derivatives(curve.n, s0, 2, true);
            const auto end = gktest::reference_derivatives(curve.n, s1, 2, false);
            for (int k = 0; k < 3; ++k)
                for (int e = 0; e < 3; ++e)
                    EXPECT_NEAR(start[k][e], end[k][e], 1e-9) << "derivative " << k << ", b " << b;
            // The moved iso-curve is lifted by sum N w (1 + k) / sum N w.
            double lift = 0.0, W = 0.0;
            for (int k = 0; k < no; ++k) {
                lift += N[k] * weight(k) * (1.0 + k);
                W += N[k] * weight(k);
            }
            for (int i = 0; i < 4; ++i) {
                // A copy is taken so that the lift goes to the moved iso-curve alone; the kept
                // samples stay as the reference for the other three.
                auto want = kept[i * 11 + j];
                if (i == c.moved) want[2] += lift / W;
                EXPECT_LT(gktest::dist(at(s0 + i, b), want.data()), 1e-12) << i << " " << b;
            }
        }
    }
}

}  // namespace

}  // namespace editpts_test
