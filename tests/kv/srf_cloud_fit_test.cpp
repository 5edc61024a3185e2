// Surfaces fitted to points and normals: shapes the bicubic net can hold
// (a plane, a paraboloid) come back to rounding, hard conditions hold at
// their parameters, held sides keep their curves, and exchanging u and v
// in the data exchanges them in the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/surface/kv_srf_cloud_fit.h"
#include "kv/construct/surface/kv_srf_coons.h"
#include "kv/construct/surface/kv_srf_join.h"
#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/object/base/kv_param.h"
#include "kv_test_util.h"

namespace srf_cloud_fit_test {

using namespace kvtest;

namespace {

// The evaluators and queries here take a KV_OB pointer, so each surface is passed through this
// cast. It makes no object and moves no ownership.
KV_OB* ob(KV_SURFACE* s) { return reinterpret_cast<KV_OB*>(s); }

// Points of f on an n x n grid over [-1, 1]^2, (u, v) = (x, y).
struct Cloud {
    // Two parameters per point in uv and three coordinates per point in pts, both in the same
    // point order, so index i means uv[2i], uv[2i+1] and pts[3i] to pts[3i+2].
    std::vector<double> uv, pts;
    // Gives a view into the two vectors, not a copy. The Cloud must outlive the set, and its
    // vectors must not grow while the set is in use.
    KSM_FIT_SET set() const { return {static_cast<int>(uv.size() / 2), uv.data(), pts.data()}; }
};

// Samples line by line: i fixes u and j runs fastest, so point (i, j) has index i * n + j. n must
// be at least 2, since the step divides by n - 1. With n = 5 the step is 0.5 and the coordinates
// are -1, -0.5, 0, 0.5, 1.
template <class F> Cloud grid_cloud(int n, F f)
{
    Cloud c;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double x = -1 + 2.0 * i / (n - 1), y = -1 + 2.0 * j / (n - 1);
            c.uv.insert(c.uv.end(), {x, y});
            c.pts.insert(c.pts.end(), {x, y, f(x, y)});
        }
    return c;
}

// Stands for "no conditions of this kind" in any of the four set arguments of the fit. When all
// four are empty the fit has nothing to work on and answers -4, as the last test expects.
const KSM_FIT_SET kNone = {0, nullptr, nullptr};

// The largest |S(u, v) - (u, v, f(u, v))| over a dense grid of [-1, 1]^2.
template <class F> double graph_error(KV_SURFACE* srf, F f)
{
    // All three coordinates count, so a surface of the right shape but with shifted parameters
    // fails too: S(u, v) must have x = u and y = v. The samples are 0.05 apart, denser than the
    // clouds being fitted, so bulges between data points show up.
    double e = 0;
    for (int i = 0; i <= 40; ++i)
        for (int j = 0; j <= 40; ++j) {
            const double u = -1 + i / 20.0, v = -1 + j / 20.0;
            double P[3];
            EXPECT_EQ(kv_eval2_0(u, v, ob(srf), P), 0);
            e = std::fmax(e, std::fabs(P[0] - u));
            e = std::fmax(e, std::fabs(P[1] - v));
            e = std::fmax(e, std::fabs(P[2] - f(u, v)));
        }
    return e;
}

double plane(double x, double y) { return 0.3 * x - 0.2 * y + 1; }
double bowl(double x, double y) { return x * x + y * y; }
double cap(double x, double y)
{
    // On [-1, 1]^2 the sum x * x + y * y is at most 2, so the root is at least that of 7 and the
    // function stays smooth over the whole cloud.
    return std::sqrt(9 - x * x - y * y);
}

// The start square made the long way: four straight cubic edges of n
// uniform spans on [0, n] (points at their Greville abscissae), their
// Coons surface, then the box's parameters.
KV_SPLINE* straight_edge(const double* P, const double* Q, int n)
{
    std::vector<double> knot, cv;
    // Knots in the convention without the extra outer pair: n + 5 of them for n + 3 cubic points,
    // with each end value three times. For n = 4 the clamp gives 0 0 0 1 2 3 4 4 4.
    for (int i = 0; i < n + 5; ++i) knot.push_back(std::clamp(i - 2, 0, n));
    for (int i = 0; i < n + 3; ++i) {
        // The mean of three consecutive knots, divided by n to become a fraction of the edge.
        // Points placed so make the cubic run along the line at constant speed. For n = 4 the
        // fractions are 0, 1/12, 1/4, 1/2, 3/4, 11/12, 1.
        const double s = (knot[i] + knot[i + 1] + knot[i + 2]) / (3.0 * n);
        for (int c = 0; c < 3; ++c) cv.push_back(P[c] + s * (Q[c] - P[c]));
    }
    // Dimension 3, not rational, order 4 (degree 3), n + 3 points. The record borrows the two
    // local vectors, so it is used before they go out of scope.
    const GK_NURB rec = {3, 0, 4, n + 3, cv.data(), knot.data()};
    KV_SPLINE* bs = nullptr;
    EXPECT_EQ(GK_ConvertNurbToKV_SPLINE(&rec, &bs), 0);
    return bs;
}

// Builds the reference surface that kv_srf_fit_start is compared with. The caller owns the result
// and must expect null if the Coons construction fails.
KV_SURFACE* coons_start(int k, int l, double u0, double u1, double v0, double v1)
{
    const double P00[3] = {0, 0, 0}, P10[3] = {1, 0, 0}, P11[3] = {1, 1, 0}, P01[3] = {0, 1, 0};
    // Opposite edges run the same way and have the same span count, k along u and l along v, and
    // neighbouring edges meet in the corners. Turning one edge round would twist the square.
    KV_SPLINE* e[4] = {straight_edge(P00, P10, k), straight_edge(P10, P11, l),
                       straight_edge(P01, P11, k), straight_edge(P00, P01, l)};
    KV_SURFACE* srf = kv_srf_4bs(e[0], e[1], e[2], e[3]);
    // The edges are freed whether or not a surface came out, so the null case leaks nothing.
    for (KV_SPLINE* x : e) del(x);
    if (srf) {
        // The edges were made on [0, k] and [0, l], so the surface has to be moved to the wanted
        // box. With k = 7 this takes [0, 7] to [-1.2, 1.2].
        kv_srf_reparam_u(srf, u0, u1);
        kv_srf_reparam_v(srf, v0, v1);
    }
    return srf;
}

}  // namespace

TEST(SrfFitStart, SameSurfaceAsTheCoonsSquare)
{
    // Knots to the last bit, points within rounding, the same flags and box.
    struct Case {
        int k, l;
        // The cases mix one span with forty, unequal counts, boxes far from zero and a u interval
        // only 1e-5 wide, where a different order of operations in the knots would change their
        // last bits.
        double u0, u1, v0, v1;
    } cases[] = {{1, 1, 0, 1, 0, 1},           {6, 6, -1, 1, -1, 1},
                 {7, 3, -1.2, 1.2, 0.1, 0.7},  {40, 13, -3.3e3, 17.25, 1e-3, 2e-3},
                 {5, 11, 0.3, 0.30001, -7, 9}, {12, 40, 123.456, 789.1, -0.5, 0.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.k << " x " << c.l << " over " << c.u0 << ", " << c.v0);
        KV_SURFACE* a = kv_srf_fit_start(c.k, c.l, c.u0, c.u1, c.v0, c.v1);
        KV_SURFACE* b = coons_start(c.k, c.l, c.u0, c.u1, c.v0, c.v1);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->dim, b->dim);
        EXPECT_EQ(a->stype, b->stype);
        EXPECT_EQ(a->mu, b->mu);
        EXPECT_EQ(a->mv, b->mv);
        EXPECT_EQ(a->nu, b->nu);
        EXPECT_EQ(a->nv, b->nv);
        EXPECT_EQ(a->ratu, b->ratu);
        EXPECT_EQ(a->ratv, b->ratv);
        EXPECT_EQ(a->formu, b->formu);
        EXPECT_EQ(a->formv, b->formv);
        EXPECT_EQ(a->poleu, b->poleu);
        EXPECT_EQ(a->polev, b->polev);
        for (int dir = 0; dir < 2; ++dir) {
            double *ka = nullptr, *kb = nullptr;
            const int na = GK_GetSurfaceKnotArray(a, dir, &ka),
                      nb = GK_GetSurfaceKnotArray(b, dir, &kb);
            // Fatal, because the loop below reads both arrays up to na.
            ASSERT_EQ(na, nb);
            // Exact comparison on purpose: the direct construction has to round its knots just as
            // the reparametrised Coons surface does. The points below get a tolerance instead.
            for (int i = 0; i < na; ++i) EXPECT_EQ(ka[i], kb[i]) << dir << " " << i;
            std::free(ka);
            std::free(kb);
        }
        int ca[2] = {0, 0}, cb[2] = {0, 0};
        double *pa = nullptr, *pb = nullptr;
        const int n = GK_GetSurfaceCVArray(a, ca, &pa);
        ASSERT_EQ(n, GK_GetSurfaceCVArray(b, cb, &pb));
        EXPECT_EQ(ca[0], cb[0]);
        EXPECT_EQ(ca[1], cb[1]);
        // n counts points, hence 3 * n coordinates. They lie in the unit square, so 4e-16 is less
        // than two machine epsilons.
        for (int i = 0; i < 3 * n; ++i) EXPECT_NEAR(pa[i], pb[i], 4e-16) << i;
        std::free(pa);
        std::free(pb);
        ASSERT_NE(a->box, nullptr);
        ASSERT_NE(b->box, nullptr);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(a->box->min[k], b->box->min[k], 4e-16);
            EXPECT_NEAR(a->box->max[k], b->box->max[k], 4e-16);
        }
        del(a);
        del(b);
    }
}

TEST(SrfFitStart, FlatUnitSquareOverTheBox)
{
    struct Case {
        int k, l, nu, nv;
    } cases[] = {{4, 3, 4, 3}, {1, 1, 1, 1}, {50, 41, 40, 40}};
    // Asking for 50 x 41 spans yields 40 x 40: the start caps each direction at 40 rather than
    // refusing. Smaller requests are taken as they are.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        KV_SURFACE* srf = kv_srf_fit_start(c.k, c.l, -1, 2, 0, 5);
        ASSERT_NE(srf, nullptr);
        int nu = 0, nv = 0;
        kv_q_spans2(ob(srf), &nu, &nv);
        EXPECT_EQ(nu, c.nu);
        EXPECT_EQ(nv, c.nv);
        EXPECT_EQ(srf->mu, 3);
        EXPECT_EQ(srf->mv, 3);
        EXPECT_EQ(srf->ratu | srf->ratv, 0);
        double dom[4];
        kv_domain(ob(srf), dom);
        // The domain comes back as both lower bounds, then both upper bounds: umin, vmin, umax,
        // vmax.
        EXPECT_DOUBLE_EQ(dom[0], -1);
        EXPECT_DOUBLE_EQ(dom[1], 0);
        EXPECT_DOUBLE_EQ(dom[2], 2);
        EXPECT_DOUBLE_EQ(dom[3], 5);
        // Our placement of the inner points keeps the map bilinear.
        for (double s : {0.0, 0.3, 1.0})
            for (double t : {0.0, 0.55, 1.0}) {
                double P[3];
                // A bilinear map sends the fraction (s, t) of the box to the point (s, t, 0). For
                // s = 0.3 the parameter is u = -1 + 0.9 = -0.1, and x must be 0.3.
                kv_eval2_0(-1 + 3 * s, 5 * t, ob(srf), P);
                EXPECT_NEAR(P[0], s, 1e-13);
                EXPECT_NEAR(P[1], t, 1e-13);
                EXPECT_NEAR(P[2], 0, 1e-15);
            }
        del(srf);
    }
    // Refused with null: an empty u interval, a reversed v interval, and zero spans in either
    // direction.
    EXPECT_EQ(kv_srf_fit_start(4, 4, 1, 1, 0, 1), nullptr);
    EXPECT_EQ(kv_srf_fit_start(4, 4, 0, 1, 2, 1), nullptr);
    EXPECT_EQ(kv_srf_fit_start(0, 4, 0, 1, 0, 1), nullptr);
    EXPECT_EQ(kv_srf_fit_start(4, 0, 0, 1, 0, 1), nullptr);
}

TEST(SrfCloudFit, RecoversShapesTheNetHolds)
{
    // A plane with srfcloud's fairing (its derivatives of order two vanish);
    // the paraboloid unfaired.
    const Cloud flat = grid_cloud(10, plane), cup = grid_cloud(15, bowl);
    struct Case {
        const char* name;
        const Cloud* cloud;
        double (*f)(double, double);
        // Here a and c go to the fit as fairing weights and lim bounds the graph error. The
        // paraboloid needs both weights zero, since its second derivatives are not zero and
        // fairing would pull it away from the data.
        double a, c, lim;
    } cases[] = {{"plane", &flat, plane, 0.01, 1e-4, 1e-12}, {"paraboloid", &cup, bowl, 0, 0, 1e-9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SURFACE* srf = kv_srf_fit_start(4, 4, -1.2, 1.2, -1.2, 1.2);
        // The sets come in the order soft points, hard points, soft normals, hard normals. The box
        // reaches 0.2 beyond the data on each side, so the outer spans are fitted from points in
        // part of their width.
        ASSERT_EQ(ksm_srf_fit_points_and_normals(srf, nullptr, c.cloud->set(), kNone, kNone,
                                                 kNone, c.a, 0, c.c, 1, 0),
                  0);
        EXPECT_LE(graph_error(srf, c.f), c.lim);
        // The box is the fitted net's, not the flat start's.
        ASSERT_NE(srf->box, nullptr);
        double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        // Rows are linked by vnext and the points of a row by unext. The surface is not rational,
        // so Pw can be read as plain coordinates. The flat start has z = 0 throughout, so a box
        // left over from it would miss the bowl's height.
        for (KV_SNODE* row = srf->node0; row; row = row->vnext)
            for (KV_SNODE* x = row; x; x = x->unext)
                for (int k = 0; k < 3; ++k) {
                    lo[k] = std::fmin(lo[k], x->Pw[k]);
                    hi[k] = std::fmax(hi[k], x->Pw[k]);
                }
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(srf->box->min[k], lo[k]) << k;
            EXPECT_EQ(srf->box->max[k], hi[k]) << k;
        }
        del(srf);
    }
}

TEST(SrfCloudFit, HardPointsAndNormalsHold)
{
    const Cloud cup = grid_cloud(9, bowl);
    // Hard points off the paraboloid, hard normals tilted from its own.
    const std::vector<double> huv = {0.1, 0.2, -0.5, 0.7}, hp = {0.1, 0.2, 0.5, -0.5, 0.7, 0.9};
    const std::vector<double> nuv = {0.6, -0.4, -0.3, -0.3};
    std::vector<double> nrm = {0.2, 0.1, 1, -0.3, 0.4, 1};
    // The same conditions must hold with the b term absent and present, so a change to the fairing
    // part of the system cannot loosen them.
    for (double b : {0.0, 0.02}) {
        SCOPED_TRACE(b);
        KV_SURFACE* srf = kv_srf_fit_start(5, 5, -1.2, 1.2, -1.2, 1.2);
        ASSERT_EQ(ksm_srf_fit_points_and_normals(srf, nullptr, cup.set(), {2, huv.data(), hp.data()},
                                                 kNone, {2, nuv.data(), nrm.data()}, 0.01, b,
                                                 1e-4, 1, 1),
                  0);
        for (int i = 0; i < 2; ++i) {
            double P[3], Pu[3], Pv[3];
            kv_eval2_1(huv[2 * i], huv[2 * i + 1], ob(srf), P, Pu, Pv);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(P[k], hp[3 * i + k], 1e-10);
            kv_eval2_1(nuv[2 * i], nuv[2 * i + 1], ob(srf), P, Pu, Pv);
            // A normal holds when both partial derivatives are perpendicular to it. Its length and
            // sign do not matter, which is why the vectors are not normalised.
            const double* N = &nrm[3 * i];
            EXPECT_NEAR(Pu[0] * N[0] + Pu[1] * N[1] + Pu[2] * N[2], 0, 1e-10);
            EXPECT_NEAR(Pv[0] * N[0] + Pv[1] * N[1] + Pv[2] * N[2], 0, 1e-10);
        }
        del(srf);
    }
}

TEST(SrfCloudFit, GridOfPointsFitsAsTheSamePointsUnordered)
{
    // Soft points on a tensor grid of parameters fold as one; the same
    // points with two of them exchanged (no grid) go one by one.  Both fits
    // agree within rounding, whatever else the fit holds, and unfaired
    // fits free of other conditions bring back the shapes the net holds
    // (the cap of the sphere of radius 3 to the bicubic's own error, about
    // 4e-5).
    struct Shape {
        const char* name;
        double (*f)(double, double);
        // Writes a normal of any length: for the two graphs it is (-fx, -fy, 1), and for the cap
        // the vector from the sphere's centre, of length 3.
        void (*normal)(double, double, double*);
        double recovered;  // the unfaired fit's largest error
    } shapes[] = {
        {"plane", plane, [](double, double, double* N) { N[0] = -0.3, N[1] = 0.2, N[2] = 1; },
         1e-12},
        {"paraboloid", bowl,
         [](double x, double y, double* N) { N[0] = -2 * x, N[1] = -2 * y, N[2] = 1; }, 1e-9},
        {"sphere cap", cap,
         [](double x, double y, double* N) { N[0] = x, N[1] = y, N[2] = cap(x, y); }, 1e-4}};
    enum Extra { NOTHING, FAIRING, HARD_POINTS, SOFT_NORMALS, HARD_NORMALS, HELD };
    const char* const extras[] = {"nothing else", "fairing",      "hard points",
                                  "soft normals", "hard normals", "a held side"};
    for (const Shape& sh : shapes)
        for (int e = NOTHING; e <= HELD; ++e) {
            SCOPED_TRACE(testing::Message() << sh.name << ", " << extras[e]);
            const Cloud grid = grid_cloud(12, sh.f);
            Cloud loose = grid;
            // Lines have 12 points, so 50 = 4 * 12 + 2 is the third point of the fifth line. It
            // shares u with point 51 and differs in v.
            const size_t k = 50;  // two neighbours of the fifth line
            // Parameters and points are exchanged together, so each point keeps its own parameters
            // and the data stays the same as a set. Only the order that makes it a grid is broken.
            std::swap(loose.uv[2 * k], loose.uv[2 * k + 2]);
            std::swap(loose.uv[2 * k + 1], loose.uv[2 * k + 3]);
            for (int c = 0; c < 3; ++c) std::swap(loose.pts[3 * k + c], loose.pts[3 * k + 3 + c]);
            // Conditions of the shape itself: its points and normals.
            const std::vector<double> cuv = {0.15, -0.35, -0.6, 0.45};
            std::vector<double> cpt, cnrm;
            for (size_t i = 0; i < cuv.size(); i += 2) {
                // Taken from the shape itself, these conditions agree with the cloud, so adding
                // them must not worsen the recovery of a shape the net can hold.
                cpt.insert(cpt.end(), {cuv[i], cuv[i + 1], sh.f(cuv[i], cuv[i + 1])});
                double N[3];
                sh.normal(cuv[i], cuv[i + 1], N);
                cnrm.insert(cnrm.end(), N, N + 3);
            }
            const KSM_FIT_SET cond_pts = {2, cuv.data(), cpt.data()},
                              cond_nrm = {2, cuv.data(), cnrm.data()};
            // The last entry is the side u = umin.
            const int held[4] = {0, 0, 0, 1};
            KV_SURFACE* fit[2];
            // Pass 0 fits the ordered grid and pass 1 the disturbed one, with all other arguments
            // equal. One extra is switched on at a time, so a disagreement points to the way the
            // fold combines with that condition.
            for (int p = 0; p < 2; ++p) {
                fit[p] = kv_srf_fit_start(4, 4, -1, 1, -1, 1);
                ASSERT_NE(fit[p], nullptr);
                ASSERT_EQ(ksm_srf_fit_points_and_normals(
                              fit[p], e == HELD ? held : nullptr, (p ? loose : grid).set(),
                              e == HARD_POINTS ? cond_pts : kNone,
                              e == SOFT_NORMALS ? cond_nrm : kNone,
                              e == HARD_NORMALS ? cond_nrm : kNone, e == FAIRING ? 0.01 : 0, 0,
                              e == FAIRING ? 1e-4 : 0, 1, 0.5),
                          0);
            }
            double size = 0, diff = 0;
            // Both nets started with the same 4 x 4 spans, so their nodes can be walked in step
            // with one end test.
            for (KV_SNODE *r0 = fit[0]->node0, *r1 = fit[1]->node0; r0;
                 r0 = r0->vnext, r1 = r1->vnext)
                for (KV_SNODE *x0 = r0, *x1 = r1; x0; x0 = x0->unext, x1 = x1->unext)
                    for (int c = 0; c < 3; ++c) {
                        size = std::fmax(size, std::fabs(x0->Pw[c]));
                        diff = std::fmax(diff, std::fabs(x0->Pw[c] - x1->Pw[c]));
                    }
            // Relative to the largest coordinate of the net, so the cap, about 3 high, gets a
            // wider margin than a shape of unit size.
            EXPECT_LE(diff, 1e-12 * size);
            // Fairing bends only the plane's net not at all; a held side
            // keeps the flat start's.
            if (e != HELD && (e != FAIRING || sh.f == plane)) {
                for (KV_SURFACE* x : fit) EXPECT_LE(graph_error(x, sh.f), sh.recovered);
            }
            for (KV_SURFACE* x : fit) del(x);
        }
}

TEST(SrfCloudFit, HeldSidesKeepTheirCurves)
{
    const Cloud cup = grid_cloud(9, bowl);
    // Side s holds the row at v = vmin, u = umax, v = vmax, u = umin.
    const double side_uv[4][2] = {{-1, -1.2}, {1.2, -1}, {-1, 1.2}, {-1.2, -1}};
    const double step[4][2] = {{1, 0}, {0, 1}, {1, 0}, {0, 1}};
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        int held[4] = {0, 0, 0, 0};
        // The entry is a number of rows to keep from that side. One row is enough to fix the
        // boundary curve; the rows behind it stay free.
        held[s] = 1;
        KV_SURFACE* srf = kv_srf_fit_start(4, 4, -1.2, 1.2, -1.2, 1.2);
        // The fit works on srf in place, so the start has to be copied first.
        KV_SURFACE* before = kv_srf_copy(srf, nullptr);
        ASSERT_EQ(ksm_srf_fit_points_and_normals(srf, held, cup.set(), kNone, kNone, kNone, 0.01,
                                                 0, 1e-4, 1, 0),
                  0);
        double moved = 0, kept = 0;
        for (int i = 0; i <= 10; ++i) {
            const double u = side_uv[s][0] + step[s][0] * 0.2 * i;
            const double v = side_uv[s][1] + step[s][1] * 0.2 * i;
            double P[3], Q[3];
            kv_eval2_0(u, v, ob(srf), P);
            kv_eval2_0(u, v, ob(before), Q);
            for (int k = 0; k < 3; ++k) kept = std::fmax(kept, std::fabs(P[k] - Q[k]));
            // Half way towards the centre the surface must have left the flat start. Without this
            // check a fit that did nothing would pass.
            kv_eval2_0(0.5 * u, 0.5 * v, ob(srf), P);
            kv_eval2_0(0.5 * u, 0.5 * v, ob(before), Q);
            moved = std::fmax(moved, std::fabs(P[2] - Q[2]));
        }
        // Exactly zero, not within a tolerance: the held points must come through the solve
        // unchanged.
        EXPECT_EQ(kept, 0);
        EXPECT_GT(moved, 0.1);
        del(before);
        del(srf);
    }
}

TEST(SrfCloudFit, SoftNormalsWeighBothDirectionsAlike)
{
    // Points of a paraboloid and normals of another shape: the weights
    // decide the compromise.  The data with u and v exchanged must give the
    // surface with u and v exchanged.
    const Cloud cup = grid_cloud(7, [](double x, double y) { return x * x + 0.5 * y * y + x * y; });
    Cloud swapped = cup;
    // Just the parameters are exchanged; the points in space and their order stay. The normals can
    // then serve both fits with the same index.
    for (size_t i = 0; i < cup.uv.size(); i += 2) {
        swapped.uv[i] = cup.uv[i + 1];
        swapped.uv[i + 1] = cup.uv[i];
    }
    std::vector<double> nrm;
    for (size_t i = 0; i < cup.uv.size(); i += 2) nrm.insert(nrm.end(), {0.3, -0.2, 1});
    for (double wn : {0.3, 1.0}) {
        SCOPED_TRACE(wn);
        KV_SURFACE* a = kv_srf_fit_start(3, 4, -1.1, 1.1, -1.3, 1.3);
        // The mirror of a: span counts and intervals are exchanged as well, since otherwise the
        // two nets could not describe the same surfaces.
        KV_SURFACE* b = kv_srf_fit_start(4, 3, -1.3, 1.3, -1.1, 1.1);
        const int n = static_cast<int>(cup.uv.size() / 2);
        ASSERT_EQ(ksm_srf_fit_points_and_normals(a, nullptr, cup.set(), kNone,
                                                 {n, cup.uv.data(), nrm.data()}, kNone, 0.01, 0,
                                                 1e-4, 1, wn),
                  0);
        ASSERT_EQ(ksm_srf_fit_points_and_normals(b, nullptr, swapped.set(), kNone,
                                                 {n, swapped.uv.data(), nrm.data()}, kNone, 0.01,
                                                 0, 1e-4, 1, wn),
                  0);
        double e = 0;
        for (int i = 0; i <= 20; ++i)
            for (int j = 0; j <= 20; ++j) {
                const double u = -1 + 0.1 * i, v = -1 + 0.1 * j;
                double P[3], Q[3];
                kv_eval2_0(u, v, ob(a), P);
                // b is evaluated at (v, u), which must give the very point a has at (u, v), with x
                // and y not exchanged.
                kv_eval2_0(v, u, ob(b), Q);
                for (int k = 0; k < 3; ++k) e = std::fmax(e, std::fabs(P[k] - Q[k]));
            }
        EXPECT_LE(e, 1e-10);
        del(a);
        del(b);
    }
}

TEST(SrfCloudFit, FailureCodesLeaveTheSurface)
{
    const Cloud cup = grid_cloud(5, bowl);
    // Side 0 asks for -1 rows. The valid entry beside it must not hide the error.
    const int bad_held[4] = {-1, 1, 0, 0};
    struct Case {
        const char* name;
        bool null_srf;
        const int* held;
        bool data;
        int code;
    } cases[] = {{"no surface", true, nullptr, true, -1},
                 {"negative held rows", false, bad_held, true, -2},
                 {"nothing to fit", false, nullptr, false, -4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SURFACE* srf = c.null_srf ? nullptr : kv_srf_fit_start(3, 3, -1, 1, -1, 1);
        // The fairing weights are zero too, so the case without data has neither points, normals
        // nor fairing to work with.
        EXPECT_EQ(ksm_srf_fit_points_and_normals(srf, c.held, c.data ? cup.set() : kNone, kNone,
                                                 kNone, kNone, 0, 0, 0, 1, 1),
                  c.code);
        if (srf) {
            double P[3];
            kv_eval2_0(0.5, 0.5, ob(srf), P);
            // The surface must still be the flat start: parameter 0.5 on [-1, 1] is three quarters
            // of the way, so x = 0.75 and z = 0. A fit to the bowl would instead give about x =
            // 0.5 and z = 0.5.
            EXPECT_NEAR(P[0], 0.75, 1e-13);
            EXPECT_NEAR(P[2], 0, 1e-15);
        }
        del(srf);
    }
}

}  // namespace srf_cloud_fit_test
