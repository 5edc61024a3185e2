// Tubes around rails on surfaces, checked against the frame's closed form
// on a plane, Richardson differences of the evaluator, and the defining
// distances from rail points the test evaluates itself from the control
// points (not through the kernel's evaluators).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_tube.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/object/base/kv_box.h"

namespace tube_test {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A clamped spline with knots 0 .. n and the given control points.
KV_SPLINE* spline(int dim, int m, const std::vector<std::vector<double>>& pts)
{
    const int n = static_cast<int>(pts.size()) - m;
    KV_SPLINE* bs = kv_bld_bs_knots(dim, nullptr, nullptr, 0, m, n, 0, 0, 1);
    int k = 0;
    for (KV_NODE* x = bs->node0; k < n + m; x = x->next, ++k)
        for (int c = 0; c < dim; ++c) x->Pw[c] = pts[k][c];
    return bs;
}

// The square [-5, 5]^2 of the plane z = 0, S(u, v) = (u, v, 0).
KV_SURFACE* plane()
{
    const double k[2] = {-5, 5};
    const double p[12] = {-5, -5, 0, 5, -5, 0, -5, 5, 0, 5, 5, 0};
    int st = 0;
    return kv_bld_srf_data(1, 1, k, 1, 1, k, 0, 0, p, 3, 0, &st);
}

// A bicubic with two spans each way over [0, 2]^2, heights varying.
KV_SURFACE* bicubic()
{
    const double k[7] = {0, 0, 0, 1, 2, 2, 2};
    std::vector<double> p;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) {
            p.push_back(i * 0.6 + 0.1 * j);
            p.push_back(j * 0.5);
            p.push_back(0.4 * std::sin(1.3 * i + 0.7 * j) + 0.1 * i * j);
        }
    int st = 0;
    return kv_bld_srf_data(3, 2, k, 3, 2, k, 0, 0, p.data(), 3, 0, &st);
}

// A cubic rail inside the bicubic's domain, two spans over [0, 2].
KV_SPLINE* curved_rail()
{
    return spline(2, 3, {{0.2, 0.3}, {0.7, 1.4}, {1.1, 0.2}, {1.5, 1.6}, {1.8, 0.9}});
}

struct Tube {
    KV_SURFACE* base = nullptr;
    KV_SPLINE* rail = nullptr;
    KV_SPLINE* law = nullptr;
    KV_SURFACE* tube = nullptr;
    Tube() = default;
    Tube(const Tube&) = delete;
    Tube& operator=(const Tube&) = delete;
    ~Tube()
    {
        kv_free_srf(&tube);
        kv_bs_free(&rail);
        kv_bs_free(&law);
        kv_free_srf(&base);
    }
};

// All partials with orders i in u, m in v, i + m <= 3: D[m][i].
bool all_partials(KV_SURFACE* t, double u, double v, double D[4][4][3])
{
    double* out[10];
    int k = 0;
    for (int m = 0; m <= 3; ++m)
        for (int i = 0; i <= 3 - m; ++i) out[k++] = D[m][i];
    return kv_tube_eval(u, v, 3, 3, t, out) == 1;
}

// Radius of the tube at rail parameter u: the law of make() below is the
// polyline through 0.2, 0.45 and 0.3 at u = 0, 1 and 2.
double radius_at(const Tube& f, double u, double r)
{
    if (!f.law) return r;
    return u < 1 ? 0.2 + 0.25 * u : 0.45 - 0.15 * (u - 1);
}

TEST(Tube, StraightRailOverPlaneFollowsTheFrame)
{
    // c(u) = (-2 + 5u, 1): T = +x, N = +z, so right (T x N) is -y.
    Tube f;
    f.base = plane();
    f.rail = spline(2, 1, {{-2, 1}, {3, 1}});
    const double r = 1.0;
    f.tube = kv_bld_srf_tube(f.base, f.rail, 0, nullptr, r, 0, 2 * kPi, nullptr);
    ASSERT_NE(f.tube, nullptr);
    struct Case {
        const char* name;
        double v;
        double dir[3];
    } cases[] = {{"right", 0, {0, -1, 0}},
                 {"up", kPi / 2, {0, 0, 1}},
                 {"left", kPi, {0, 1, 0}},
                 {"down", 3 * kPi / 2, {0, 0, -1}}};
    for (const Case& c : cases)
        for (double u : {0.0, 0.3, 1.0}) {
            SCOPED_TRACE(c.name);
            double P[3];
            double* out[1] = {P};
            ASSERT_EQ(kv_tube_eval(u, c.v, 0, 0, f.tube, out), 1);
            const double Q[3] = {-2 + 5 * u, 1, 0};
            for (int q = 0; q < 3; ++q) EXPECT_NEAR(P[q], Q[q] + r * c.dir[q], 1e-12);
            // The surface evaluator goes through the procedure too.
            ASSERT_GE(kv_eval_srf_pt(u, c.v, f.tube, P), 0);
            for (int q = 0; q < 3; ++q) EXPECT_NEAR(P[q], Q[q] + r * c.dir[q], 1e-12);
        }
    // Closed-form partials: Pu = (5, 0, 0), d^m/dv^m along the circle.
    double D[4][4][3];
    const double v = 0.9;
    ASSERT_TRUE(all_partials(f.tube, 0.4, v, D));
    const double Pu[3] = {5, 0, 0};
    for (int q = 0; q < 3; ++q) EXPECT_NEAR(D[0][1][q], Pu[q], 1e-12);
    const double cyc_c[4] = {std::cos(v), -std::sin(v), -std::cos(v), std::sin(v)};
    const double cyc_s[4] = {std::sin(v), std::cos(v), -std::sin(v), -std::cos(v)};
    for (int m = 1; m <= 3; ++m) {
        EXPECT_NEAR(D[m][0][0], 0, 1e-12);
        EXPECT_NEAR(D[m][0][1], -r * cyc_c[m], 1e-12);
        EXPECT_NEAR(D[m][0][2], r * cyc_s[m], 1e-12);
        for (int i = 1; i + m <= 3; ++i)
            for (int q = 0; q < 3; ++q) EXPECT_NEAR(D[m][i][q], 0, 1e-12);
    }
    for (int i = 2; i <= 3; ++i)
        for (int q = 0; q < 3; ++q) EXPECT_NEAR(D[0][i][q], 0, 1e-12);
    // The frozen net holds the tube's points at the node knots.
    for (KV_SNODE* row = f.tube->node0; row; row = row->vnext)
        for (KV_SNODE* x = row; x; x = x->unext) {
            const double u = *x->u, a = *x->v;
            const double want[3] = {-2 + 5 * u, 1 - r * std::cos(a), r * std::sin(a)};
            for (int q = 0; q < 3; ++q) EXPECT_NEAR(x->Pw[q], want[q], 1e-12);
        }
}

TEST(Tube, AngleRangeSetsSpansAndKnots)
{
    struct Case {
        double a0, a1;
        int spans;
    } cases[] = {{-kPi / 2, kPi / 2, 1}, {0, 2 * kPi, 2}, {0, kPi + 0.0011, 2},
                 {0, kPi + 0.0009, 1}};
    for (const Case& c : cases) {
        Tube f;
        f.base = plane();
        f.rail = spline(2, 1, {{-2, 1}, {3, 1}});
        int status = 12345;
        f.tube = kv_bld_srf_tube(f.base, f.rail, 0, nullptr, 1, c.a0, c.a1, &status);
        ASSERT_NE(f.tube, nullptr);
        EXPECT_EQ(status, 12345);
        EXPECT_EQ(f.tube->nv, c.spans);
        EXPECT_EQ(f.tube->mv, 1);
        EXPECT_EQ(f.tube->stype, 0);
        EXPECT_TRUE(kv_srf_is_prc(f.tube));
        EXPECT_DOUBLE_EQ(*f.tube->node0->v, c.a0);
        EXPECT_DOUBLE_EQ(*f.tube->noden->v, c.a1);
        if (c.spans == 2) {
            EXPECT_DOUBLE_EQ(*f.tube->node0->vnext->v, (c.a0 + c.a1) / 2);
        }
    }
}

TEST(Tube, RejectsMissingRailWithBadSideAndKeepsStatus)
{
    KV_SURFACE* base = plane();
    int status = 777;
    for (int side : {-1, 4, 9}) {
        EXPECT_EQ(kv_bld_srf_tube(base, nullptr, side, nullptr, 1, 0, kPi, &status), nullptr);
        EXPECT_EQ(status, 777);
    }
    kv_free_srf(&base);
}

// Curved rail on the bicubic: constant radius, a linear radius law, and a
// rail along each side of the base surface.
struct Layout {
    const char* name;
    int side;        // -1: the curved rail
    bool law;
};
const Layout kSetups[] = {{"rail, constant radius", -1, false},
                         {"rail, radius law", -1, true},
                         {"side 0", 0, false},
                         {"side 1", 1, false},
                         {"side 2", 2, false},
                         {"side 3", 3, false}};

// True when the tube was built.
bool make(Tube& f, const Layout& s)
{
    f.base = bicubic();
    if (s.side < 0) f.rail = curved_rail();
    if (s.law) f.law = spline(1, 1, {{0.2}, {0.45}, {0.3}});
    f.tube = kv_bld_srf_tube(f.base, f.rail, s.side < 0 ? 0 : s.side, f.law, 0.3, -0.4,
                             2 * kPi - 0.4, nullptr);
    return f.tube != nullptr;
}

// The test's own B-spline evaluation (Cox-de Boor on the full clamped
// knots 0, 0, 0, 0, 1, 2, 2, 2, 2 of the cubic rail and base): the values
// and first derivatives of the five cubic basis functions at t in [0, 2].
void cubic_basis(double t, double N[5], double dN[5])
{
    const double U[9] = {0, 0, 0, 0, 1, 2, 2, 2, 2};
    double B[4][8] = {};
    for (int i = 0; i < 8; ++i)
        B[0][i] = (U[i] <= t && t < U[i + 1]) || (t == U[8] && U[i] < U[i + 1] && U[i + 1] == U[8]) ? 1 : 0;
    for (int k = 1; k <= 3; ++k)
        for (int i = 0; i + k < 8; ++i) {
            const double a = U[i + k] - U[i], b = U[i + k + 1] - U[i + 1];
            B[k][i] = (a > 0 ? (t - U[i]) / a * B[k - 1][i] : 0) + (b > 0 ? (U[i + k + 1] - t) / b * B[k - 1][i + 1] : 0);
        }
    for (int i = 0; i < 5; ++i) {
        const double a = U[i + 3] - U[i], b = U[i + 4] - U[i + 1];
        N[i] = B[3][i];
        dN[i] = (a > 0 ? 3 / a * B[2][i] : 0) - (b > 0 ? 3 / b * B[2][i + 1] : 0);
    }
}

// The rail point Q(u) = S(c(u)) and the unit normal Su x Sv there, from
// the control points of curved_rail() and bicubic() (u index fastest).
void rail_point(const Tube&, int side, double u, double* Q, double* N)
{
    double c[2];
    if (side < 0) {
        const double rail[5][2] = {{0.2, 0.3}, {0.7, 1.4}, {1.1, 0.2}, {1.5, 1.6}, {1.8, 0.9}};
        double b[5], db[5];
        cubic_basis(u, b, db);
        c[0] = c[1] = 0;
        for (int i = 0; i < 5; ++i)
            for (int q = 0; q < 2; ++q) c[q] += b[i] * rail[i][q];
    } else {
        const double fixed[4] = {0, 2, 2, 0};
        c[side % 2] = u;
        c[1 - side % 2] = fixed[side];
    }
    double bu[5], dbu[5], bv[5], dbv[5], Su[3] = {}, Sv[3] = {};
    cubic_basis(c[0], bu, dbu);
    cubic_basis(c[1], bv, dbv);
    for (int q = 0; q < 3; ++q) Q[q] = 0;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) {
            const double P[3] = {i * 0.6 + 0.1 * j, j * 0.5, 0.4 * std::sin(1.3 * i + 0.7 * j) + 0.1 * i * j};
            for (int q = 0; q < 3; ++q) {
                Q[q] += bu[i] * bv[j] * P[q];
                Su[q] += dbu[i] * bv[j] * P[q];
                Sv[q] += bu[i] * dbv[j] * P[q];
            }
        }
    const double X[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2], Su[0] * Sv[1] - Su[1] * Sv[0]};
    const double l = std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]);
    for (int q = 0; q < 3; ++q) N[q] = X[q] / l;
}

TEST(Tube, PointsLieAtTheRadiusAroundTheRail)
{
    for (const Layout& s : kSetups) {
        SCOPED_TRACE(s.name);
        Tube f;
        ASSERT_TRUE(make(f, s));
        EXPECT_DOUBLE_EQ(*f.tube->node0->u, 0);
        EXPECT_DOUBLE_EQ(*f.tube->noden->u, 2);
        if (s.side >= 0) {
            EXPECT_EQ(f.tube->nu, 2);  // the base's distinct knots
        }
        double worst_r = 0, worst_t = 0, worst_n = 0;
        const double h = 1e-5;
        // Interior rail points, so that the tangent difference is central.
        for (int a = 0; a < 60; ++a) {
            const double u = 2.0 * (a + 0.5) / 60;
            double Q[3], N[3], Qa[3], Qb[3], dummy[3];
            rail_point(f, s.side, u, Q, N);
            rail_point(f, s.side, u - h, Qa, dummy);
            rail_point(f, s.side, u + h, Qb, dummy);
            double T[3], lt = 0;
            for (int q = 0; q < 3; ++q) {
                T[q] = Qb[q] - Qa[q];
                lt += T[q] * T[q];
            }
            lt = std::sqrt(lt);
            const double r = radius_at(f, u, 0.3);
            for (int b = 0; b <= 40; ++b) {
                const double v = -0.4 + 2 * kPi * b / 40;
                double P[3];
                ASSERT_GE(kv_eval_srf_pt(u, v, f.tube, P), 0);
                double d = 0, dt = 0, dn = 0;
                for (int q = 0; q < 3; ++q) {
                    d += (P[q] - Q[q]) * (P[q] - Q[q]);
                    dt += (P[q] - Q[q]) * T[q] / lt;
                    dn += (P[q] - Q[q]) * N[q];
                }
                worst_r = std::fmax(worst_r, std::fabs(std::sqrt(d) - r));
                worst_t = std::fmax(worst_t, std::fabs(dt));
                worst_n = std::fmax(worst_n, std::fabs(dn - r * std::sin(v)));
            }
        }
        EXPECT_LT(worst_r, 1e-12);  // distance to the rail point
        EXPECT_LT(worst_t, 1e-8);   // in the rail's normal plane
        EXPECT_LT(worst_n, 1e-12);  // angle measured from the tangent plane
    }
}

// Central difference of g, refined by one Richardson step (error h^4).
template <class G> void richardson(G g, double h, double* out)
{
    double a[3], b[3], c[3], d[3];
    g(h, a);
    g(-h, b);
    g(h / 2, c);
    g(-h / 2, d);
    for (int q = 0; q < 3; ++q) {
        const double coarse = (a[q] - b[q]) / (2 * h), fine = (c[q] - d[q]) / h;
        out[q] = (4 * fine - coarse) / 3;
    }
}

TEST(Tube, PartialsAgreeWithRichardsonDifferences)
{
    const double h = 1e-3;
    for (const Layout& s : kSetups) {
        SCOPED_TRACE(s.name);
        Tube f;
        ASSERT_TRUE(make(f, s));
        for (double u : {0.35, 1.37}) {
            for (double v : {0.5, 2.9, 4.4}) {
                double D[4][4][3];
                ASSERT_TRUE(all_partials(f.tube, u, v, D));
                for (int m = 0; m <= 3; ++m)
                    for (int i = 0; i + m <= 3; ++i) {
                        if (i + m == 0) continue;
                        // Differentiate the order one lower, in u when i > 0.
                        const bool in_u = i > 0;
                        double R[3];
                        richardson(
                            [&](double e, double* X) {
                                double E[4][4][3];
                                all_partials(f.tube, in_u ? u + e : u, in_u ? v : v + e, E);
                                for (int q = 0; q < 3; ++q)
                                    X[q] = in_u ? E[m][i - 1][q] : E[m - 1][i][q];
                            },
                            h, R);
                        double scale = 1;
                        for (int q = 0; q < 3; ++q) scale = std::fmax(scale, std::fabs(R[q]));
                        for (int q = 0; q < 3; ++q)
                            EXPECT_NEAR(D[m][i][q], R[q], 1e-6 * scale)
                                << "u order " << i << ", v order " << m;
                    }
                // Narrower requests give the same entries in their row order.
                for (int nu = 0; nu <= 3; ++nu)
                    for (int nv = 0; nv <= 3; ++nv) {
                        double buf[16][3];
                        double* out[16];
                        for (int k = 0; k < 16; ++k) out[k] = buf[k];
                        ASSERT_EQ(kv_tube_eval(u, v, nu, nv, f.tube, out), 1);
                        const int top = nu > nv ? nu : nv;
                        int k = 0;
                        for (int m = 0; m <= nv; ++m)
                            for (int i = 0; i <= (nu < top - m ? nu : top - m); ++i, ++k)
                                for (int q = 0; q < 3; ++q)
                                    EXPECT_NEAR(buf[k][q], D[m][i][q],
                                                1e-12 * (1 + std::fabs(D[m][i][q])));
                    }
            }
        }
    }
}

TEST(Tube, FourthOrdersAndPolesReturnZero)
{
    Tube f;
    ASSERT_TRUE(make(f, kSetups[0]));
    const int orders[][2] = {{4, 0}, {0, 4}, {4, 4}, {3, 4}, {4, 1}};
    for (const auto& o : orders) {
        double buf[40][3] = {};
        buf[0][0] = 99;
        double* out[40];
        for (int k = 0; k < 40; ++k) out[k] = buf[k];
        EXPECT_EQ(kv_tube_eval(1.0, 0.5, o[0], o[1], f.tube, out), 0);
        EXPECT_EQ(buf[0][0], 99);
    }
    // A base whose side v = 0 collapses to a point: the side-0 tube has no
    // normal there, and the point evaluation falls back and fails too.
    KV_SURFACE* cone = bicubic();
    for (KV_SNODE* x = cone->node0; x; x = x->unext)
        for (int q = 0; q < 3; ++q) x->Pw[q] = q == 2 ? 1.0 : 0.5;
    KV_SURFACE* t = kv_bld_srf_tube(cone, nullptr, 0, nullptr, 0.3, 0, kPi, nullptr);
    ASSERT_NE(t, nullptr);
    double P[3];
    double* out[1] = {P};
    EXPECT_EQ(kv_tube_eval(0.7, 1.0, 0, 0, t, out), 0);
    kv_free_srf(&t);
    kv_free_srf(&cone);
}

TEST(Tube, BoxHoldsTheTube)
{
    for (const Layout& s : kSetups) {
        SCOPED_TRACE(s.name);
        Tube f;
        ASSERT_TRUE(make(f, s));
        double lo[3], hi[3];
        KV_BOX box{lo, hi};
        ASSERT_EQ(kv_tube_box(f.tube, 0, &box), 0);
        // Span mode: the span of u in [1, 2], v in the second half.
        f.tube->node = f.tube->node0->unext->vnext;
        double slo[3], shi[3];
        KV_BOX span{slo, shi};
        ASSERT_EQ(kv_tube_box(f.tube, 1, &span), 0);
        const double vm = *f.tube->node->v, ve = *f.tube->noden->v;
        for (int a = 0; a <= 40; ++a)
            for (int b = 0; b <= 40; ++b) {
                const double u = 2.0 * a / 40, v = -0.4 + 2 * kPi * b / 40;
                double P[3];
                kv_eval_srf_pt(u, v, f.tube, P);
                for (int q = 0; q < 3; ++q) {
                    EXPECT_GE(P[q], lo[q] - 1e-9);
                    EXPECT_LE(P[q], hi[q] + 1e-9);
                    if (u >= 1 && v >= vm && v <= ve) {
                        EXPECT_GE(P[q], slo[q] - 1e-9);
                        EXPECT_LE(P[q], shi[q] + 1e-9);
                    }
                }
            }
    }
    KV_SURFACE* plain = bicubic();
    double lo[3], hi[3];
    KV_BOX box{lo, hi};
    EXPECT_EQ(kv_tube_box(plain, 0, &box), 1);
    kv_free_srf(&plain);
}

TEST(Tube, UnitDerivativesOfAScaledCircle)
{
    // w = f e with e = (cos t, sin t, 0) and f = 2 + t^2: w / |w| = e.
    const double t = 0.8;
    const double fd[5] = {2 + t * t, 2 * t, 2, 0, 0};
    double e[5][3];
    for (int k = 0; k < 5; ++k) {
        const double c[4] = {std::cos(t), -std::sin(t), -std::cos(t), std::sin(t)};
        e[k][0] = c[k % 4];
        e[k][1] = c[(k + 1) % 4];
        e[k][2] = 0;
    }
    double w[5][3] = {};
    for (int k = 0; k < 5; ++k)
        for (int i = 0; i <= k; ++i) {
            double b = 1;
            for (int j = 1; j <= i; ++j) b = b * (k - i + j) / j;
            for (int q = 0; q < 3; ++q) w[k][q] += b * fd[i] * e[k - i][q];
        }
    double out[5][3];
    ASSERT_EQ(kv_unit_derivs(&w[0][0], &out[0][0], 4, 3), 0);
    for (int k = 0; k < 5; ++k)
        for (int q = 0; q < 3; ++q) EXPECT_NEAR(out[k][q], e[k][q], 1e-12) << k;
    // One coordinate: the sign, with zero derivatives.
    const double scalar[3] = {-2.5, 0.7, 3.0};
    double sign[3];
    ASSERT_EQ(kv_unit_derivs(scalar, sign, 2, 1), 0);
    EXPECT_DOUBLE_EQ(sign[0], -1);
    EXPECT_NEAR(sign[1], 0, 1e-15);
    EXPECT_NEAR(sign[2], 0, 1e-15);
    // A vanishing vector, and one negligible against its derivatives.
    double zero[2][3] = {{0, 0, 0}, {1, 0, 0}};
    EXPECT_EQ(kv_unit_derivs(&zero[0][0], &out[0][0], 1, 3), 1);
    double tiny[2][3] = {{1e-300, 0, 0}, {0, 1, 0}};
    EXPECT_EQ(kv_unit_derivs(&tiny[0][0], &out[0][0], 1, 3), 1);
}

TEST(Tube, SplineDerivativesInTheCurrentSpan)
{
    // One quadratic Bezier span: B(t) = (1-t)^2 p0 + 2t(1-t) p1 + t^2 p2.
    KV_SPLINE* bs = spline(2, 2, {{0, 0}, {1, 2}, {3, 1}});
    const double t = 0.3;
    double d[4][2];
    double* out[4] = {d[0], d[1], d[2], d[3]};
    kv_bs_find_node(t, bs);
    ASSERT_GE(kv_bs_derivs_at(t, 3, bs, out), 0);
    const double want[4][2] = {
        {2 * t * 0.7 + 3 * t * t, 2 * t * 0.7 * 2 + t * t},
        {2 * (1 - 2 * t) + 6 * t, 4 * (1 - 2 * t) + 2 * t},
        {-4 + 6, -8 + 2},
        {0, 0}};
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 2; ++c) EXPECT_NEAR(d[k][c], want[k][c], 1e-12) << k;
    kv_bs_free(&bs);
}

}  // namespace

}  // namespace tube_test
