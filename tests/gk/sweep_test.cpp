// Sweep surfaces: shapes placed at their rail parameters lie on the surface
// at their arc-length knots, one-rail sections lie in the rail's normal
// planes, two-rail sections end on both rails, a closed circular sweep is a
// torus; the knot rules (straight rail, corner, closed), the copied last
// shape, many shapes, and the refusals with their texts.  Rails and
// surfaces are measured with the textbook evaluator and dense sampling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "gk/error.h"
#include "gk/nurb.h"
#include "gk/sweep.h"
#include "gk_test_util.h"

namespace sweep_test {

namespace {

using gktest::Curve;
using gktest::ReportCapture;
using V3 = std::vector<double>;

auto* const dot = &gktest::dot3;
auto* const cross = &gktest::cross3;

// Normalises in place. A zero vector would divide by zero, so callers pass tangents or axes with
// some length.
void unit(double* v)
{
    const double l = std::sqrt(dot(v, v));
    for (int i = 0; i < 3; ++i) v[i] /= l;
}

V3 srf_point(const GK_NURBSRF& s, double u, double v)
{
    return gktest::reference_srf_point(s, u, v);
}

// Owns the arrays a sweep writes into s and releases them with std::free. The zero initialisation
// matters: a test that stops before the sweep fills s frees null pointers, which does nothing.
// Don't copy an Owned, since both copies would free the same arrays.
struct Owned {
    GK_NURBSRF s{};
    ~Owned()
    {
        std::free(s.cv);
        std::free(s.knot[0]);
        std::free(s.knot[1]);
    }
    std::vector<double> knots(int d) const
    {
        // A knot vector here holds order + cv_count - 2 values, with no extra knot at either end:
        // order 4 with 4 CVs gives 6.
        return std::vector<double>(s.knot[d], s.knot[d] + s.order[d] + s.cv_count[d] - 2);
    }
};

// A rail measured by dense sampling: arc length against parameter.
struct Measured {
    // Only a reference is kept, so the rail must outlive this object; BentSweep relies on its
    // member order for that.
    const GK_NURB& rail;
    std::vector<double> t, s;
    std::vector<V3> pts;
    explicit Measured(const GK_NURB& r) : rail(r)
    {
        // The domain runs from knot[order-2] to knot[cv_count-1]; for an order 4 rail with 6 CVs
        // that is knot[2] to knot[5].
        const double a = r.knot[r.order - 2], b = r.knot[r.cv_count - 1];
        const int n = 20000;
        // Starting prev at the first sample makes the first step add nothing, so s begins at 0 and
        // keeps one entry per entry of t.
        V3 prev = gktest::reference_point(r, a);
        double acc = 0.0;
        for (int i = 0; i <= n; ++i) {
            const double ti = a + (b - a) * i / n;
            // The flag is true for each sample but the last, which sits on the end of the domain.
            const V3 p = gktest::reference_point(r, ti, i < n);
            acc += std::sqrt((p[0] - prev[0]) * (p[0] - prev[0]) + (p[1] - prev[1]) * (p[1] - prev[1]) +
                             (p[2] - prev[2]) * (p[2] - prev[2]));
            prev = p;
            pts.push_back(p);
            t.push_back(ti);
            s.push_back(acc);
        }
    }
    double length(double t0, double t1) const { return at(t1) - at(t0); }
    // Arc length at tt by linear interpolation in the table. Clamping the index to 1 and up gives
    // the start of the domain an interval too: there i = 1 and f = 0, so the result is s[0] = 0. A
    // parameter outside the domain extrapolates from the end interval.
    double at(double tt) const
    {
        const auto it = std::lower_bound(t.begin(), t.end(), tt);
        const size_t i = std::min<size_t>(std::max<size_t>(it - t.begin(), 1), t.size() - 1);
        const double f = (tt - t[i - 1]) / (t[i] - t[i - 1]);
        return s[i - 1] + f * (s[i] - s[i - 1]);
    }
    double param(double len) const
    {
        const auto it = std::lower_bound(s.begin(), s.end(), len);
        const size_t i = std::min<size_t>(std::max<size_t>(it - s.begin(), 1), s.size() - 1);
        const double f = s[i] > s[i - 1] ? (len - s[i - 1]) / (s[i] - s[i - 1]) : 0.0;
        return t[i - 1] + f * (t[i] - t[i - 1]);
    }
    // Rail point P and unit tangent T at tt, from the exact derivatives and not the samples. The
    // flag turns false at the end of the domain, as in the constructor. The first derivative must
    // not vanish, because unit divides by its length.
    void frame(double tt, double* P, double* T) const
    {
        const auto d = gktest::reference_derivatives(rail, tt, 1, tt < t.back());
        for (int i = 0; i < 3; ++i) {
            P[i] = d[0][i];
            T[i] = d[1][i];
        }
        unit(T);
    }
    // Measures to the closest sample and not to the curve between samples. Samples lie on the
    // rail, so the result can only be equal to or larger than the true distance, and a bound that
    // holds here holds for the rail.
    double distance(const V3& q) const { return gktest::dist(q, pts[nearest(q)].data()); }
    // Linear scan over all 20001 samples; on a tie the earlier sample wins.
    size_t nearest(const V3& q) const
    {
        size_t best = 0;
        for (size_t i = 1; i < pts.size(); ++i)
            if (gktest::dist(q, pts[i].data()) < gktest::dist(q, pts[best].data())) best = i;
        return best;
    }
};

// A rational circle of radius r about P in the plane normal to T (9 CVs,
// homogeneous); start direction X0 (perpendicular to T) or any.
std::vector<double> circle_shape(const double* P, const double* T, double r)
{
    // This is T x (1,1,1), perpendicular to T by construction. It vanishes when T is parallel to
    // (1,1,1), where the next line substitutes (1,-1,0). For T = (0,0,1) it gives (-1,1,0).
    double X[3] = {T[1] - T[2], T[2] - T[0], T[0] - T[1]};
    if (dot(X, X) < 1e-12) X[0] = 1.0, X[1] = -1.0, X[2] = 0.0;
    // Subtracting dot(X, T) * T removes the component along T only if T has unit length, so
    // callers pass a normalised tangent.
    const double along = dot(X, T);
    for (int i = 0; i < 3; ++i) X[i] -= along * T[i];
    unit(X);
    double Y[3];
    // With Y = T x X, the axes X, Y, T form a right-handed frame, so each circle is oriented the
    // same way about its own tangent.
    cross(T, X, Y);
    return gktest::circle_cvs(3, P, X, Y, r);
}

using gktest::circle_knots;

// A 3-D cubic rail of 6 CVs.
std::unique_ptr<Curve> bent_rail()
{
    return std::make_unique<Curve>(
        3, 0, 4, std::vector<double>{0, 0, 0, 3, 1, 1, 5, -2, 3, 8, 0, 5, 10, 3, 6, 13, 2, 8},
        gktest::clamped_knots(4, 6));
}

// The rational unit-circle-like rail of radius R in z = 0 (closed).
std::unique_ptr<Curve> ring_rail(double R)
{
    // The ring starts at (R, 0, 0) heading in +y, and its parameter runs from 0 to 4, one unit per
    // quarter. The closed tests depend on this start and on 4 being the same point as 0.
    const double C[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
    return std::make_unique<Curve>(3, 1, 3, gktest::circle_cvs(3, C, X, Y, R), circle_knots());
}

// Owns the shapes' CVs and hands out the pointer array that GK_SWEEP_INPUT::shape_cv needs. The
// array is a snapshot: after adding a shape or assigning a new vector to an entry of cv, call
// ptrs() again. A test may null an entry of the array without losing the CVs, and the next ptrs()
// restores it.
struct Shapes {
    std::vector<std::vector<double>> cv;
    std::vector<double*> ptr;
    std::vector<double> knot;
    void add(std::vector<double> c) { cv.push_back(std::move(c)); }
    double** ptrs()
    {
        ptr.clear();
        for (auto& c : cv) ptr.push_back(c.data());
        return ptr.data();
    }
};

// Fills an input that only borrows: sh, rail and t must stay alive through the sweep. Everything
// not set here is zero, which means an open sweep with no second rail, no copied last shape, frame
// type 0, blend option 0 and no plane normal.
GK_SWEEP_INPUT one_rail_input(Shapes& sh, GK_NURB* rail, double* t, int order, int cv_count,
                              int is_rat, double tol)
{
    GK_SWEEP_INPUT in{};
    in.shape_count = static_cast<int>(sh.cv.size());
    in.shape_is_rat = is_rat;
    in.shape_order = order;
    in.shape_cv_count = cv_count;
    in.shape_knot = sh.knot.data();
    in.shape_cv = sh.ptrs();
    in.tolerance = tol;
    in.apRail[0] = rail;
    in.aRailParameter[0] = t;
    return in;
}

// The sweep knot nearest to `value`.
double nearest_knot(const Owned& o, double value)
{
    // The sweep's knots come from its own arc length, which can differ slightly from the sampled
    // one. Tests therefore evaluate at the knot found here and not at the measured length.
    double best = o.s.knot[0][0];
    for (double k : o.knots(0))
        if (std::fabs(k - value) < std::fabs(best - value)) best = k;
    return best;
}

// The shape's own points at dense parameters against the surface there.
double shape_gap(const GK_NURBSRF& s, double u, const std::vector<double>& shape, int order,
                 const std::vector<double>& knot, int is_rat)
{
    Curve c(3, is_rat, order, shape, knot);
    double worst = 0.0;
    for (int i = 0; i <= 40; ++i) {
        // Both sides are evaluated at the same v, so this demands that the surface keep the
        // shape's parametrisation, which is stricter than lying on the surface. surface_distance
        // is the measure for the weaker demand.
        const double v = c.t0() + (c.t1() - c.t0()) * i / 40;
        const V3 a = gktest::reference_point(c.n, v, i < 40);
        worst = std::max(worst, gktest::dist(a, srf_point(s, u, v).data()));
    }
    return worst;
}

// The simplest sweep: a single cubic span with knots 0,0,0,6,6,6, hence 4 rows. The rail's
// parameter runs from 0 to 1 while the sweep's runs over the length 6, so the end shapes are
// looked up at u = 0 and u = L.
TEST(GkSweep, StraightRailTwoShapesGivesOneSpanAndThirdFrames)
{
    const double L = 6.0;
    Curve rail(3, 0, 2, {0, 0, 0, 0, 0, L}, {0, 1});
    const double P0[3] = {0, 0, 0}, P1[3] = {0, 0, L}, T[3] = {0, 0, 1};
    Shapes sh;
    sh.knot = circle_knots();
    sh.add(circle_shape(P0, T, 1.0));
    sh.add(circle_shape(P1, T, 2.0));
    double t[2] = {0, 1};
    GK_SWEEP_INPUT in = one_rail_input(sh, &rail.n, t, 3, 9, 1, 1e-3);
    Owned o;
    ASSERT_EQ(GK_1RailSweep(&in, &o.s), GK_SUCCESS);
    EXPECT_EQ(o.s.cv_count[0], 4);
    const auto k = o.knots(0);
    ASSERT_EQ(k.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(k[i], i < 3 ? 0.0 : L, 1e-9) << i;
    EXPECT_LT(shape_gap(o.s, 0.0, sh.cv[0], 3, sh.knot, 1), 1e-9);
    EXPECT_LT(shape_gap(o.s, L, sh.cv[1], 3, sh.knot, 1), 1e-9);
    // A shared pointer would also make Owned free memory that belongs to the vector in sh.
    EXPECT_NE(o.s.knot[1], sh.knot.data());  // its own copy

    // The rows' frames sit at the thirds of the rail.
    const double gt[4] = {0, L / 3, 2 * L / 3, L}, c[2] = {0, L};
    // The thirds are the averages of three consecutive knots: (0+0+0)/3 = 0, (0+0+6)/3 = 2,
    // (0+6+6)/3 = 4 and 6. GetSweepFrameAb takes these arc lengths in gt and returns rail
    // parameters in p, here 0, 1/3, 2/3 and 1.
    double p[4];
    ASSERT_EQ(GetSweepFrameAb(&rail.n, nullptr, 2, t, nullptr, 4, gt, c, p, nullptr), 0);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(p[i], i / 3.0, 1e-9) << i;
}

// Shapes of radius r_i in the normal planes at the rail parameters t_i.
struct BentSweep {
    // rail must be declared before m, because m binds to rail->n while the members are being
    // constructed. radii needs at least as many entries as params; extra ones are ignored.
    std::unique_ptr<Curve> rail = bent_rail();
    Measured m{rail->n};
    Shapes sh;
    std::vector<double> t;
    explicit BentSweep(const std::vector<double>& params, const std::vector<double>& radii)
        : t(params)
    {
        sh.knot = circle_knots();
        for (size_t i = 0; i < t.size(); ++i) {
            double P[3], T[3];
            m.frame(t[i], P, T);
            sh.add(circle_shape(P, T, radii[i]));
        }
    }
};

// The shape at 1.2 lies between whole rail parameters. Each shape is checked at its arc-length
// knot first, then the sections are checked for squareness to the rail.
TEST(GkSweep, OneRailShapesOnSurfaceAndSectionsPerpendicular)
{
    struct Case {
        const char* name;
        int frame_type;
        int blend_option;
    };
    const Case cases[] = {{"rotation-minimising, blend 0", 0, 0},
                          {"rotation-minimising, blend 1", 0, 1}};
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        BentSweep b({0.0, 1.2, 2.0, 3.0}, {0.5, 0.8, 0.4, 0.6});
        const double tol = 0.01;
        GK_SWEEP_INPUT in = one_rail_input(b.sh, &b.rail->n, b.t.data(), 3, 9, 1, tol);
        in.frame_type = cs.frame_type;
        in.blend_option = cs.blend_option;
        Owned o;
        ASSERT_EQ(GK_1RailSweep(&in, &o.s), GK_SUCCESS);
        for (size_t i = 0; i < b.t.size(); ++i) {
            // Sweep parameters count arc length from the first shape, so the length is taken from
            // t[0] and not from the start of the rail.
            const double s = b.m.length(b.t[0], b.t[i]);
            const double u = nearest_knot(o, s);
            EXPECT_NEAR(u, s, tol) << "shape " << i;
            EXPECT_LT(shape_gap(o.s, u, b.sh.cv[i], 3, b.sh.knot, 1), tol) << "shape " << i;
        }
        // Sections are circles about a rail point in its normal plane:
        // exactly where the rows were interpolated (the Greville
        // abscissae), and between them up to the interpolation's own error.
        const auto k = o.knots(0);
        const double U = k.back();
        // Largest distance of a section's points from the normal plane through its centre. The
        // circle's parameter runs from 0 to 4, so v = 0 and v = 2 are opposite points and their
        // midpoint is the centre. The rail sample nearest to that centre supplies the tangent, and
        // eight points at v = 0, 0.5, ... 3.5 are projected on it.
        auto off_plane = [&](double u) {
            const V3 a = srf_point(o.s, u, 0.0), c = srf_point(o.s, u, 2.0);
            const V3 centre = {0.5 * (a[0] + c[0]), 0.5 * (a[1] + c[1]), 0.5 * (a[2] + c[2])};
            double P[3], T[3], worst = 0.0;
            b.m.frame(b.m.t[b.m.nearest(centre)], P, T);
            for (int j = 0; j < 8; ++j) {
                const V3 q = srf_point(o.s, u, 0.5 * j);
                const double d[3] = {q[0] - centre[0], q[1] - centre[1], q[2] - centre[2]};
                worst = std::max(worst, std::fabs(dot(d, T)));
            }
            return worst;
        };
        // There are cv_count + 2 knots, so k[i + 2] stays in range up to the last row.
        for (int i = 0; i < o.s.cv_count[0]; ++i)
            EXPECT_LT(off_plane((k[i] + k[i + 1] + k[i + 2]) / 3), tol / 10) << "row " << i;
        double worst = 0.0;
        for (int i = 0; i <= 60; ++i) worst = std::max(worst, off_plane(U * i / 60));
        EXPECT_LT(worst, tol);
    }
}

// Distance from q to the surface: a pattern search on the textbook
// evaluator from (u, v), steps halving from 0.02 to 1e-9.
double surface_distance(const GK_NURBSRF& s, const V3& q, double u, double v)
{
    // The search is clamped to the domain in both directions and does not wrap round a closed one,
    // so a start on the seam explores only one side of it.
    const double u0 = s.knot[0][s.order[0] - 2], u1 = s.knot[0][s.cv_count[0] - 1];
    const double v0 = s.knot[1][s.order[1] - 2], v1 = s.knot[1][s.cv_count[1] - 1];
    double best = gktest::dist(q, srf_point(s, u, v).data());
    // The step halves only after none of the nine trial points improves, which takes 25 halvings
    // from 0.02 to below 1e-9. An improving trial moves (u, v) at once, so the remaining trials of
    // that pass start from the new point. The search is local and gives an upper bound of the true
    // distance, so the start must already be close.
    for (double h = 0.02; h > 1e-9;) {
        bool moved = false;
        for (int a = -1; a <= 1; ++a)
            for (int b = -1; b <= 1; ++b) {
                const double uu = std::clamp(u + a * h, u0, u1), vv = std::clamp(v + b * h, v0, v1);
                const double d = gktest::dist(q, srf_point(s, uu, vv).data());
                if (d < best) best = d, u = uu, v = vv, moved = true;
            }
        if (!moved) h *= 0.5;
    }
    return best;
}

// Every placed shape lies on the surface within the tolerance: dense
// points of each shape, placed at the rail's interior knots or between
// them, measured by a closest-point search of their own.  Knots from the
// rail refits alone left the first case 1.6 tolerances off (the sections
// are only C1 at the shapes).
TEST(GkSweep, PlacedShapesLieOnTheSurfaceWithinTheTolerance)
{
    struct Case {
        const char* name;
        std::vector<double> t;
        int blend_option;
        bool two_rails;
    };
    const Case cases[] = {
        {"at the rail knots, blend 0", {0.0, 1.0, 2.0, 3.0}, 0, false},
        {"at the rail knots, blend 1", {0.0, 1.0, 2.0, 3.0}, 1, false},
        {"between the rail knots", {0.0, 0.5, 1.5, 2.5, 3.0}, 0, false},
        {"two rails", {0.0, 1.0, 2.0, 3.0}, 1, true},
    };
    const double tol = 1e-3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Five radii serve all cases; those with four shapes leave the last one unused.
        const std::vector<double> radii = {0.5, 0.8, 0.4, 0.7, 0.6};
        BentSweep b(c.t, radii);
        GK_SWEEP_INPUT in = one_rail_input(b.sh, &b.rail->n, b.t.data(), 3, 9, 1, tol);
        in.blend_option = c.blend_option;
        // Two rails: the bent rail and its copy 1.5 higher, the shapes
        // reaching from one to the other (circles through both points).
        Curve upper(3, 0, 4, {0, 0, 1.5, 3, 1, 2.5, 5, -2, 4.5, 8, 0, 6.5, 10, 3, 7.5, 13, 2, 9.5},
                    gktest::clamped_knots(4, 6));
        if (c.two_rails) {
            // Replaces each shape by a circle of radius 0.75 centred halfway between the rails. X
            // is vertical, so v = 0 meets the upper rail and v = 2 the lower one. Z is the tangent
            // without its vertical part and is the circle's normal, which requires a tangent that
            // is not vertical.
            for (size_t i = 0; i < b.t.size(); ++i) {
                double P[3], T[3];
                b.m.frame(b.t[i], P, T);
                const double up[3] = {0, 0, 1.5}, mid[3] = {P[0], P[1], P[2] + 0.75};
                double X[3] = {up[0], up[1], up[2]}, Y[3];
                unit(X);
                double Z[3] = {T[0], T[1], T[2]};
                const double along = dot(Z, X);
                for (int k = 0; k < 3; ++k) Z[k] -= along * X[k];
                unit(Z);
                cross(Z, X, Y);
                b.sh.cv[i] = gktest::circle_cvs(3, mid, X, Y, 0.75);
            }
            // The assignments above replaced the CV buffers, so the pointers already stored in the
            // input are stale and must be collected again.
            in.shape_cv = b.sh.ptrs();
            in.apRail[1] = &upper.n;
            in.aRailParameter[1] = b.t.data();
        }
        Owned o;
        ASSERT_EQ(c.two_rails ? GK_2RailSweep(&in, nullptr, nullptr, &o.s) : GK_1RailSweep(&in, &o.s),
                  GK_SUCCESS);
        for (size_t i = 0; i < b.t.size(); ++i) {
            // The lower rail's length also serves the two-rail case: the upper rail is a
            // translated copy, so its arc lengths are equal and averaging the two changes nothing.
            const double u = nearest_knot(o, b.m.length(b.t[0], b.t[i]));
            Curve shape(3, 1, 3, b.sh.cv[i], b.sh.knot);
            double worst = 0.0;
            for (int j = 0; j < 24; ++j) {
                // j stops at 23 because v = 4 would repeat the point at v = 0.
                const double v = 4.0 * j / 24;
                worst = std::max(worst, surface_distance(o.s, gktest::reference_point(shape.n, v), u, v));
            }
            EXPECT_LT(worst, tol) << "shape " << i << " at rail parameter " << b.t[i];
        }
    }
}

// Frame type 1 has to keep the sections in the rail's plane, whether the normal is supplied or
// left at zero for the sweep to find.
TEST(GkSweep, PlanarFramesKeepTheSurfaceInTheRailPlane)
{
    // A plane cubic in z = 2 and segments along its in-plane normal.
    Curve rail(3, 0, 4, {0, 0, 2, 2, 3, 2, 5, -1, 2, 8, 2, 2, 10, 0, 2},
               gktest::clamped_knots(4, 5));
    Measured m(rail.n);
    Shapes sh;
    sh.knot = {0, 1};
    std::vector<double> t = {0.0, 1.0, 2.0};
    for (double ti : t) {
        double P[3], T[3];
        m.frame(ti, P, T);
        // The tangent turned by 90 degrees within z = 2. Each segment is 2 long and centred on its
        // rail point.
        const double N[3] = {-T[1], T[0], 0.0};
        sh.add({P[0] - N[0], P[1] - N[1], P[2], P[0] + N[0], P[1] + N[1], P[2]});
    }
    for (int given : {0, 1}) {
        SCOPED_TRACE(given ? "normal given" : "least-squares normal");
        GK_SWEEP_INPUT in = one_rail_input(sh, &rail.n, t.data(), 2, 2, 0, 1e-2);
        in.frame_type = 1;
        // Neither unit length nor pointing up is needed: -3 in z must give the same plane.
        if (given) in.plane_normal[2] = -3.0;
        Owned o;
        ASSERT_EQ(GK_1RailSweep(&in, &o.s), GK_SUCCESS);
        // The surface is not rational, so each CV takes 3 doubles. If every CV has z = 2, every
        // surface point has too, which makes the CVs enough to check.
        for (int i = 0; i < o.s.cv_count[0] * o.s.cv_count[1]; ++i)
            EXPECT_NEAR(o.s.cv[3 * i + 2], 2.0, 1e-9) << i;
        for (size_t i = 0; i < t.size(); ++i) {
            const double u = nearest_knot(o, m.length(0.0, t[i]));
            EXPECT_LT(shape_gap(o.s, u, sh.cv[i], 2, sh.knot, 0), 1e-2) << i;
        }
    }
}

// The sweep covers only part of the rail, from 0.5 to 2.5. The second shape's pointer is nulled so
// that the last section has to come from the first shape, carried into the frame at 2.5.
TEST(GkSweep, CopiedLastShapeArrivesUnchangedInTheLastFrame)
{
    BentSweep b({0.5, 2.5}, {0.7, 0.7});
    GK_SWEEP_INPUT in = one_rail_input(b.sh, &b.rail->n, b.t.data(), 3, 9, 1, 1e-3);
    in.copy_last_shape = 1;
    in.shape_cv[1] = nullptr;
    Owned o;
    ASSERT_EQ(GK_1RailSweep(&in, &o.s), GK_SUCCESS);
    const double U = o.knots(0).back();
    double P[3], T[3];
    b.m.frame(2.5, P, T);
    for (int j = 0; j <= 16; ++j) {
        const V3 q = srf_point(o.s, U, 0.25 * j);
        // A circle of radius 0.7 about the rail point in its normal plane means each point is 0.7
        // away and has no component along the tangent.
        const double d[3] = {q[0] - P[0], q[1] - P[1], q[2] - P[2]};
        EXPECT_NEAR(std::sqrt(dot(d, d)), 0.7, 1e-3) << j;
        EXPECT_NEAR(dot(d, T), 0.0, 1e-3) << j;
    }
}

TEST(GkSweep, ClosedCircularSweepIsATorus)
{
    const double R = 5.0, r = 1.0;
    auto rail = ring_rail(R);
    const double P[3] = {R, 0, 0}, T[3] = {0, 1, 0};
    Shapes sh;
    sh.knot = circle_knots();
    sh.add(circle_shape(P, T, r));
    // An empty entry keeps shape_count at 2. Its pointer is set to null below, since data() of an
    // empty vector need not be null; the closed sweep then ends on the first shape.
    sh.add({});
    double t[2] = {0, 4};
    GK_SWEEP_INPUT in = one_rail_input(sh, &rail->n, t, 3, 9, 1, 1e-4);
    in.is_closed = 1;
    in.shape_cv[1] = nullptr;
    Owned o;
    ASSERT_EQ(GK_1RailSweep(&in, &o.s), GK_SUCCESS);
    EXPECT_GE(o.s.cv_count[0], 6);
    const auto k = o.knots(0);
    // A periodic knot vector continues past the domain, so the end is k[cv_count - 1] and the
    // start k[2], not the first and last knots. The end is the ring's circumference, 10 pi or
    // about 31.416.
    const double U = k[o.s.cv_count[0] - 1];
    EXPECT_NEAR(U, 2 * GK_PI * R, 1e-3);
    double worst = 0.0;
    for (int i = 0; i <= 50; ++i)
        for (int j = 0; j <= 12; ++j) {
            const V3 q = srf_point(o.s, k[2] + (U - k[2]) * i / 50, 4.0 * j / 12);
            // rho is the offset from the ring's centre circle in the xy plane, so hypot(rho, z)
            // must equal r. The point (6, 0, 0) gives rho = 1 and an error of 0.
            const double rho = std::hypot(q[0], q[1]) - R;
            worst = std::max(worst, std::fabs(std::hypot(rho, q[2]) - r));
        }
    EXPECT_LT(worst, 1e-3);
}

TEST(GkSweep, ClosedSweepHoldsItsShapesAcrossTheSeam)
{
    // Radius 1.5 at the seam, 0.3 a little past a quarter: the sections are
    // only C1 at both, and the spans on both sides of the seam need refining.
    const double R = 5.0;
    auto rail = ring_rail(R);
    Measured m(rail->n);
    Shapes sh;
    sh.knot = circle_knots();
    // Parameter 4 is the ring's end, the same point as 0, so only the first two shapes get CVs and
    // the third is left null for the closure.
    double t[3] = {0, 1.3, 4};
    const double radii[2] = {1.5, 0.3};
    for (int i = 0; i < 2; ++i) {
        double P[3], T[3];
        m.frame(t[i], P, T);
        sh.add(circle_shape(P, T, radii[i]));
    }
    sh.add({});
    const double tol = 1e-4;
    GK_SWEEP_INPUT in = one_rail_input(sh, &rail->n, t, 3, 9, 1, tol);
    in.is_closed = 1;
    in.shape_cv[2] = nullptr;
    Owned o;
    ASSERT_EQ(GK_1RailSweep(&in, &o.s), GK_SUCCESS);
    EXPECT_TRUE(GK_IsPeriodicKnotVector(4, o.s.cv_count[0], o.s.knot[0]));
    // The first shape sits on the seam at sweep parameter 0, and the second is looked up at its
    // arc-length knot.
    const double at[2] = {0.0, nearest_knot(o, m.length(0.0, t[1]))};
    for (int i = 0; i < 2; ++i) {
        Curve shape(3, 1, 3, sh.cv[i], sh.knot);
        double worst = 0.0;
        for (int j = 0; j < 16; ++j) {
            const double v = 4.0 * j / 16;
            worst = std::max(worst, surface_distance(o.s, gktest::reference_point(shape.n, v),
                                                     at[i], v));
        }
        EXPECT_LT(worst, tol) << "shape " << i;
    }
}

TEST(GkSweep, CornerAboveNinetyDegreesCutsItsSpansInThree)
{
    // Up 5, then down and out at 135 degrees from the first leg.
    Curve rail(3, 0, 2, {0, 0, 0, 0, 0, 5, 3, 0, 2}, {0, 1, 2});
    Shapes sh;
    sh.knot = {0, 1};
    sh.add({-1, 0, 0, 1, 0, 0});
    sh.add({3, -1, 2, 3, 1, 2});
    double t[2] = {0, 2};
    GK_SWEEP_INPUT in = one_rail_input(sh, &rail.n, t, 2, 2, 0, 1e-4);
    // GetSweepKnots is called directly here, so the order must be set beforehand and the knots
    // freed by hand below.
    GK_NURBSRF s{};
    s.order[0] = 4;
    double c[2];
    ASSERT_EQ(GetSweepKnots(&rail.n, nullptr, 2, t, nullptr, 1e-4, 0, &s, c), 0);
    // The legs are 5 and sqrt(18), about 4.243, long, so L is about 9.243. Cutting each in three
    // gives interior knots near 1.667, 3.333, 5, 6.414 and 7.828, with the corner itself a knot at
    // 5.
    const double a = 5.0, L = 5.0 + std::sqrt(18.0);
    const std::vector<double> want = {0, 0, 0, a / 3, 2 * a / 3, a, a + (L - a) / 3,
                                      a + 2 * (L - a) / 3, L, L, L};
    ASSERT_EQ(s.cv_count[0] + 2, static_cast<int>(want.size()));
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(s.knot[0][i], want[i], 1e-6) << i;
    EXPECT_NEAR(c[1], L, 1e-6);
    std::free(s.knot[0]);
    Owned o;
    EXPECT_EQ(GK_1RailSweep(&in, &o.s), GK_SUCCESS);
}

// Calls GetSweepKnots with its closed flag set. A periodic cubic with n spans has n + 3 CVs: knots
// 0, 2, 4 make two spans and 5 CVs, and adding 1 and 3 makes four spans and 7 CVs. The domain
// therefore occupies knot[2] to knot[6].
TEST(GkSweep, ClosedSweepWithFewRowsGetsTwoMoreKnots)
{
    // One straight refit span, halved at both closed ends: five CVs over
    // [0, 4], then the midpoints of the two spans.
    Curve side(3, 0, 2, {0, 0, 0, 4, 0, 0}, {0, 1});
    Owned o;
    o.s.order[0] = 4;
    double c[2];
    double t[2] = {0, 1};
    ASSERT_EQ(GetSweepKnots(&side.n, nullptr, 2, t, nullptr, 1e-4, 1, &o.s, c), 0);
    ASSERT_EQ(o.s.cv_count[0], 7);
    const double want[5] = {0, 1, 2, 3, 4};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(o.s.knot[0][2 + i], want[i], 1e-9) << i;
    EXPECT_TRUE(GK_IsPeriodicKnotVector(4, 7, o.s.knot[0]));
    EXPECT_NEAR(c[1], 4.0, 1e-9);
}

TEST(GkSweep, ManyShapesMoveToTheHeapAndStillLieOnTheSurface)
{
    const int count = 40;
    // The rail's parameter equals its length, so shape i sits at z = i, at rail parameter i and at
    // sweep parameter i.
    Curve rail(3, 0, 2, {0, 0, 0, 0, 0, 39}, {0, 39});
    Shapes sh;
    sh.knot = circle_knots();
    std::vector<double> t;
    const double T[3] = {0, 0, 1};
    for (int i = 0; i < count; ++i) {
        const double P[3] = {0, 0, double(i)};
        sh.add(circle_shape(P, T, 1.0 + 0.3 * std::sin(i)));
        t.push_back(i);
    }
    GK_SWEEP_INPUT in = one_rail_input(sh, &rail.n, t.data(), 3, 9, 1, 1e-3);
    Owned o;
    // Must exist before the sweep runs, so that any report the sweep makes is caught.
    ReportCapture cap;
    ASSERT_EQ(GK_1RailSweep(&in, &o.s), GK_SUCCESS);
    // Shapes on rows are not checked twice: the frames kept their arc length.
    EXPECT_TRUE(ReportCapture::messages().empty());
    for (int i = 0; i < count; ++i)
        EXPECT_LT(shape_gap(o.s, nearest_knot(o, i), sh.cv[i], 3, sh.knot, 1), 1e-3) << i;
}

// Exponents 5 and 100 must yield bit-identical CVs, which is why the vectors are compared exactly
// and without a tolerance. The first pass stores its CVs (9 per row, 4 doubles each) and the
// second compares against them.
TEST(GkSweep, BlendExponentIsClampedToFive)
{
    BentSweep b({0.0, 1.5, 3.0}, {0.5, 0.9, 0.4});
    std::vector<double> first;
    for (double e : {5.0, 100.0}) {
        GK_SWEEP_INPUT in = one_rail_input(b.sh, &b.rail->n, b.t.data(), 3, 9, 1, 1e-3);
        in.blend_exponent = e;
        Owned o;
        ASSERT_EQ(GK_1RailSweep(&in, &o.s), GK_SUCCESS);
        std::vector<double> cv(o.s.cv, o.s.cv + o.s.cv_count[0] * 9 * 4);
        if (first.empty())
            first = cv;
        else
            EXPECT_EQ(cv, first);
    }
}

// A quadratic arch from (-w, 0, z) over (0, 2h, z) to (w, 0, z).
std::vector<double> arch(double w, double h, double z)
{
    // The middle CV is at twice the height because a quadratic reaches only half way to it: 0.5 *
    // 2h = h at the middle.
    return {-w, 0, z, 0, 2 * h, z, w, 0, z};
}

// Section callback for GK_2RailSweep. It appends the two rail parameters of each call to the
// vector passed as user, so the test can count the calls and check their order.
int count_rows(void* user, double a, double b, GK_NURB* section)
{
    auto* seen = static_cast<std::vector<double>*>(user);
    seen->push_back(a);
    seen->push_back(b);
    EXPECT_EQ(section->cv_count, 3);
    return 0;
}

// Each arch runs from the first rail at v = 0 to the second at v = 1. Its middle CV is raised by 1
// in y, which lifts the arch 0.5 above the midpoint of its chord.
TEST(GkSweep, TwoRailSectionsReachBothRails)
{
    // Two bent rails; arches spanning them at the shapes' parameters.
    Curve r0(3, 0, 4, {-1, 0, 0, -1.5, 0, 3, -2, 1, 6, -1, 0, 9}, gktest::clamped_knots(4, 4));
    Curve r1(3, 0, 4, {1, 0, 0, 1.5, 0.5, 3, 3, 0, 6, 2, 0, 9}, gktest::clamped_knots(4, 4));
    Measured m0(r0.n), m1(r1.n);
    std::vector<double> t = {0.0, 0.5, 1.0};
    Shapes sh;
    sh.knot = {0, 0, 1, 1};
    for (double ti : t) {
        const V3 a = gktest::reference_point(r0.n, ti, ti < 1), b = gktest::reference_point(r1.n, ti, ti < 1);
        sh.add({a[0], a[1], a[2], 0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]) + 1.0,
                0.5 * (a[2] + b[2]), b[0], b[1], b[2]});
    }
    const double tol = 1e-2;
    GK_SWEEP_INPUT in = one_rail_input(sh, &r0.n, t.data(), 3, 3, 0, tol);
    in.apRail[1] = &r1.n;
    in.aRailParameter[1] = t.data();
    Owned o;
    std::vector<double> seen;
    ASSERT_EQ(GK_2RailSweep(&in, &seen, count_rows, &o.s), GK_SUCCESS);
    // Two numbers per call, so this means one callback per row of CVs.
    EXPECT_EQ(static_cast<int>(seen.size()), 2 * o.s.cv_count[0]);
    // seen alternates between the rails, so a stride of 2 compares like with like: the parameters
    // must strictly increase on both.
    for (size_t i = 2; i < seen.size(); i += 2) {
        EXPECT_LT(seen[i - 2], seen[i]);
        EXPECT_LT(seen[i - 1], seen[i + 1]);
    }
    const auto k = o.knots(0);
    const double U = k[o.s.cv_count[0] - 1];
    for (int i = 0; i <= 30; ++i) {
        const double u = U * i / 30;
        EXPECT_LT(m0.distance(srf_point(o.s, u, 0.0)), tol) << u;
        EXPECT_LT(m1.distance(srf_point(o.s, u, 1.0)), tol) << u;
    }
    // The shapes lie on the surface at their (averaged) sweep parameters.
    for (size_t i = 0; i < t.size(); ++i) {
        const double s = 0.5 * (m0.length(0, t[i]) + m1.length(0, t[i]));
        EXPECT_LT(shape_gap(o.s, nearest_knot(o, s), sh.cv[i], 3, sh.knot, 0), tol) << i;
    }
}

// The copied shape must grow in all its dimensions and not just stretch between the rails: a half
// width going from 1 to 3 triples the arch height too. The rails are mirror images, so the top of
// the arch stays at x = 0.
TEST(GkSweep, TwoRailCopiedShapeScalesWithTheHalfWidth)
{
    // Straight rails spreading from half width 1 to 3 over a length of 10.
    Curve r0(3, 0, 2, {-1, 0, 0, -3, 0, 10}, {0, 1});
    Curve r1(3, 0, 2, {1, 0, 0, 3, 0, 10}, {0, 1});
    Shapes sh;
    sh.knot = {0, 0, 1, 1};
    sh.add(arch(1, 0.5, 0));
    sh.add({});
    double t[2] = {0, 1};
    GK_SWEEP_INPUT in = one_rail_input(sh, &r0.n, t, 3, 3, 0, 1e-4);
    in.apRail[1] = &r1.n;
    in.aRailParameter[1] = t;
    in.copy_last_shape = 1;
    in.shape_cv[1] = nullptr;
    Owned o;
    ASSERT_EQ(GK_2RailSweep(&in, nullptr, nullptr, &o.s), GK_SUCCESS);
    const double U = o.knots(0).back();
    const V3 mid = srf_point(o.s, U, 0.5), a = srf_point(o.s, U, 0.0), b = srf_point(o.s, U, 1.0);
    EXPECT_NEAR(mid[0], 0.0, 1e-9);
    EXPECT_NEAR(mid[1], 1.5, 1e-9);  // the arch height 0.5 times 3
    EXPECT_NEAR(mid[2], 10.0, 1e-9);
    EXPECT_NEAR(a[0], -3.0, 1e-9);
    EXPECT_NEAR(b[0], 3.0, 1e-9);
}

TEST(GkSweep, RefusalsReportTheirTextsAndClearTheOutput)
{
    auto rail = bent_rail();
    Shapes sh;
    sh.knot = circle_knots();
    const double P[3] = {0, 0, 0}, T[3] = {1, 0, 0};
    sh.add(circle_shape(P, T, 1));
    sh.add(circle_shape(P, T, 1));
    struct Case {
        const char* text;
        void (*change)(GK_SWEEP_INPUT*);
    };
    // Static because the cases store plain function pointers, which a capturing lambda cannot
    // become. back decreases; late starts inside the rail's domain, which only a closed sweep
    // refuses.
    static double late[2] = {0.5, 3.0}, back[2] = {2.0, 1.0};
    const Case cases[] = {
        {"ILLEGAL INPUT: pInput->shape_count < 2", [](GK_SWEEP_INPUT* in) { in->shape_count = 1; }},
        {"ILLEGAL INPUT: pInput->shape_is_rat < 0 || pInput->shape_is_rat > 1",
         [](GK_SWEEP_INPUT* in) { in->shape_is_rat = 2; }},
        {"ILLEGAL INPUT: pInput->shape_order < 2 || pInput->shape_order > pInput->shape_cv_count",
         [](GK_SWEEP_INPUT* in) { in->shape_order = 10; }},
        {"ILLEGAL INPUT: pInput->tolerance < 0.0", [](GK_SWEEP_INPUT* in) { in->tolerance = -1; }},
        {"ILLEGAL INPUT: pInput->blend_option < 0 || pInput->blend_option > 1",
         [](GK_SWEEP_INPUT* in) { in->blend_option = 2; }},
        {"ILLEGAL INPUT: pInput->aRailParameter[i][j-1] >= pInput->aRailParameter[i][j]",
         [](GK_SWEEP_INPUT* in) { in->aRailParameter[0] = back; }},
        {"ILLEGAL INPUT: t0 != pInput->aRailParameter[i][0]",
         [](GK_SWEEP_INPUT* in) {
             in->is_closed = 1;
             in->aRailParameter[0] = late;
         }},
        {"ILLEGAL INPUT: pInput->apRail[i]",
         [](GK_SWEEP_INPUT* in) { in->apRail[1] = in->apRail[0]; }},
        {"ILLEGAL INPUT: !pInput->shape_cv[pInput->shape_count-1]",
         [](GK_SWEEP_INPUT* in) { in->shape_cv[1] = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double t[2] = {0.0, 3.0};
        // Rebuilding the input for each case undoes the previous change, including a shape pointer
        // nulled through shape_cv.
        GK_SWEEP_INPUT in = one_rail_input(sh, &rail->n, t, 3, 9, 1, 1e-3);
        c.change(&in);
        GK_NURBSRF out;
        // Filled with a non-zero pattern so that null pointers afterwards prove the refusal
        // cleared the output. An Owned would not do here, as it would free the pattern if the
        // check failed.
        std::memset(&out, 0x5a, sizeof out);
        ReportCapture cap;
        EXPECT_EQ(GK_1RailSweep(&in, &out), GK_ILLEGAL_INPUT);
        EXPECT_TRUE(cap.saw(c.text));
        // A refusal reports twice: the failed condition itself, then the check that failed in the
        // calling sweep.
        EXPECT_TRUE(cap.saw("ILLEGAL INPUT: CheckSweepInput(1,pInput) != GK_SUCCESS"));
        EXPECT_EQ(out.cv, nullptr);
        EXPECT_EQ(out.knot[0], nullptr);
        EXPECT_EQ(out.knot[1], nullptr);
    }
    // Starting late is fine for an open sweep.
    double t[2] = {0.5, 3.0};
    GK_SWEEP_INPUT in = one_rail_input(sh, &rail->n, t, 3, 9, 1, 1e-2);
    Owned o;
    EXPECT_EQ(GK_1RailSweep(&in, &o.s), GK_SUCCESS);
    ReportCapture cap;
    GK_NURBSRF none{};
    // The input just accepted by the one-rail sweep has a null second rail, which the two-rail
    // sweep must refuse.
    EXPECT_EQ(GK_2RailSweep(&in, nullptr, nullptr, &none), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: !pInput->apRail[i]||!pInput->apRail[i]->knot||!pInput->"
                        "apRail[i]->cv||pInput->apRail[i]->dim<1||pInput->apRail[i]->is_rat<0||"
                        "pInput->apRail[i]->is_rat>1 ||pInput->apRail[i]->order<2||pInput->"
                        "apRail[i]->cv_count<pInput->apRail[i]->order"));
}

}  // namespace

}  // namespace sweep_test
