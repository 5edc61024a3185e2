// Triangular Bezier patches: the kernel's evaluation against a blossom
// written here (de Casteljau over the net as a map of index triples, one
// barycentric argument per level: the point takes x every time, a partial
// takes the direction (-1, 1, 0) or (-1, 0, 1) in place of x, scaled by the
// falling factorial of the degree); rational partials against central
// differences of the Euclidean point; iso-curves against the patch along
// their lines; stream bytes written out by hand; the tabled messages.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kv/eval/curve/kv_bez.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_pob2.h"
#include "kv/object/base/kv_stream.h"
#include "kv/object/curve/kv_spline_geo.h"
#include "kv/object/surface/kv_tribez.h"
#include "kv_test_util.h"
#include "tribez_fixtures.h"

namespace tribez_test {

using namespace kvtest;

namespace {

using Bary = std::array<double, 3>;  // (w, u, v)
using Net = std::map<std::array<int, 3>, std::vector<double>>;  // (i, j, k) -> values

// The net by index triples (i the v power, j the u power, k the w power),
// read from the documented storage order.
Net net_of(const KV_TRIBEZIER* t)
{
    Net net;
    const int d = static_cast<int>(t->degree);
    const int c = static_cast<int>(t->dim + t->rat);
    int pos = 0;
    for (int m = 0; m <= d; ++m)
        for (int i = 0; i <= m; ++i, ++pos)
            net[{i, m - i, d - m}] = std::vector<double>(t->P + pos * c, t->P + (pos + 1) * c);
    return net;
}

// The blossom of the net at the given arguments (one per degree).
std::vector<double> blossom(Net net, int d, const std::vector<Bary>& args)
{
    for (int level = d; level > 0; --level) {
        const Bary& b = args[static_cast<size_t>(d - level)];
        Net next;
        for (int i = 0; i < level; ++i)
            for (int j = 0; i + j < level; ++j) {
                const int k = level - 1 - i - j;
                const auto& pw = net[{i, j, k + 1}];
                const auto& pu = net[{i, j + 1, k}];
                const auto& pv = net[{i + 1, j, k}];
                std::vector<double> q(pw.size());
                for (size_t x = 0; x < q.size(); ++x) q[x] = b[0] * pw[x] + b[1] * pu[x] + b[2] * pv[x];
                next[{i, j, k}] = q;
            }
        net = std::move(next);
    }
    return net[{0, 0, 0}];
}

const Bary kDu = {-1, 1, 0};
const Bary kDv = {-1, 0, 1};

// Homogeneous P, Pu, Pv, Puu, Puv, Pvv from the blossom.
std::vector<std::vector<double>> oracle_h(const KV_TRIBEZIER* t, double u, double v)
{
    const int d = static_cast<int>(t->degree);
    const Net net = net_of(t);
    const Bary x = {1 - u - v, u, v};
    const size_t c = t->dim + t->rat;
    auto with = [&](std::vector<Bary> dirs, double scale) {
        if (static_cast<int>(dirs.size()) > d) return std::vector<double>(c, 0.0);
        std::vector<Bary> args(static_cast<size_t>(d) - dirs.size(), x);
        args.insert(args.end(), dirs.begin(), dirs.end());
        auto r = blossom(net, d, args);
        for (double& y : r) y *= scale;
        return r;
    };
    const double d1 = d, d2 = static_cast<double>(d) * (d - 1);
    return {with({}, 1), with({kDu}, d1), with({kDv}, d1),
            with({kDu, kDu}, d2), with({kDu, kDv}, d2), with({kDv, kDv}, d2)};
}

// The Euclidean point of the oracle.
std::vector<double> oracle_pt(const KV_TRIBEZIER* t, double u, double v)
{
    const int d = static_cast<int>(t->degree);
    auto h = blossom(net_of(t), d, std::vector<Bary>(static_cast<size_t>(d), Bary{1 - u - v, u, v}));
    if (!t->rat) return h;
    std::vector<double> p(t->dim);
    for (size_t x = 0; x < p.size(); ++x) p[x] = h[x] / h[t->dim];
    return p;
}

struct Evaluated {
    int result;
    std::vector<std::vector<double>> out;
};

Evaluated eval(KV_TRIBEZIER* t, double u, double v, int n)
{
    Evaluated e{0, std::vector<std::vector<double>>(6, std::vector<double>(t->dim, NAN))};
    double* P[6];
    for (int k = 0; k < 6; ++k) P[k] = e.out[static_cast<size_t>(k)].data();
    e.result = kv_eval2(u, v, t, 1, n, P);
    return e;
}

double dist(const std::vector<double>& a, const std::vector<double>& b)
{
    double s = 0;
    for (size_t x = 0; x < a.size(); ++x) s += (a[x] - b[x]) * (a[x] - b[x]);
    return std::sqrt(s);
}

double norm(const std::vector<double>& a)
{
    return dist(a, std::vector<double>(a.size(), 0.0));
}

// Parameters over the whole triangle, corners and sides included.
std::vector<std::array<double, 2>> dense_uv(int n)
{
    std::vector<std::array<double, 2>> uv;
    for (int a = 0; a <= n; ++a)
        for (int b = 0; a + b <= n; ++b) uv.push_back({double(a) / n, double(b) / n});
    return uv;
}

struct Shape {
    int degree, dim, rat;
};

const Shape kShapes[] = {{1, 3, 0}, {2, 2, 0}, {3, 3, 0}, {4, 3, 0}, {5, 2, 0}, {14, 3, 0},
                         {1, 3, 1}, {2, 3, 1}, {3, 2, 1}, {4, 3, 1}, {5, 3, 1}, {14, 3, 1}};

}  // namespace

// ---------------------------------------------------------------------------
// Evaluation.

TEST(TribezEval, PointAndPartialsMatchTheBlossomOverTheTriangle)
{
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(testing::Message() << "degree " << s.degree << " dim " << s.dim << " rat " << s.rat);
        Held hold(make_tribez(s.degree, s.dim, s.rat));
        KV_TRIBEZIER* t = static_cast<KV_TRIBEZIER*>(hold.ob);
        for (auto [u, v] : dense_uv(s.degree > 5 ? 5 : 8)) {
            const Evaluated e = eval(t, u, v, 2);
            ASSERT_EQ(e.result, s.rat ? 2 : 0) << u << " " << v;
            if (!s.rat) {
                const auto h = oracle_h(t, u, v);
                for (int k = 0; k < 6; ++k)
                    EXPECT_LE(dist(e.out[k], h[k]), 1e-11 * (1 + norm(h[k])) * (1 + s.degree * s.degree))
                        << "output " << k << " at " << u << " " << v;
                continue;
            }
            // Rational: the point from the blossom, the partials by central
            // differences of the oracle's point (sides and corners shift the
            // stencil inward; the formulas are polynomial beyond the triangle).
            EXPECT_LE(dist(e.out[0], oracle_pt(t, u, v)), 1e-12);
            const double h = 1e-4;
            auto P = [&](double du, double dv) { return oracle_pt(t, u + du, v + dv); };
            std::vector<double> Pu(s.dim), Pv(s.dim), Puu(s.dim), Puv(s.dim), Pvv(s.dim);
            const auto p0 = P(0, 0), pe = P(h, 0), pw = P(-h, 0), pn = P(0, h), ps = P(0, -h);
            const auto pne = P(h, h), pnw = P(-h, h), pse = P(h, -h), psw = P(-h, -h);
            for (int x = 0; x < s.dim; ++x) {
                Pu[x] = (pe[x] - pw[x]) / (2 * h);
                Pv[x] = (pn[x] - ps[x]) / (2 * h);
                Puu[x] = (pe[x] - 2 * p0[x] + pw[x]) / (h * h);
                Pvv[x] = (pn[x] - 2 * p0[x] + ps[x]) / (h * h);
                Puv[x] = (pne[x] - pnw[x] - pse[x] + psw[x]) / (4 * h * h);
            }
            const double scale = 1 + s.degree * s.degree;
            EXPECT_LE(dist(e.out[1], Pu), 1e-6 * scale * (1 + norm(Pu)));
            EXPECT_LE(dist(e.out[2], Pv), 1e-6 * scale * (1 + norm(Pv)));
            EXPECT_LE(dist(e.out[3], Puu), 1e-4 * scale * (1 + norm(Puu)));
            EXPECT_LE(dist(e.out[4], Puv), 1e-4 * scale * (1 + norm(Puv)));
            EXPECT_LE(dist(e.out[5], Pvv), 1e-4 * scale * (1 + norm(Pvv)));
        }
    }
}

TEST(TribezEval, TheTabledFacts)
{
    // Degree 1: (0, 0, 0), (1, 0, 0), (0, 1, 0) in storage order: P(i = 0,
    // j = 0), P(0, 1) at u = 1, P(1, 0) at v = 1.
    KV_TRIBEZIER* t = static_cast<KV_TRIBEZIER*>(kv_new(KV_TRIBEZIER_ID));
    t->degree = 1;
    t->dim = 3;
    t->P = static_cast<double*>(kv_alloc_zero(9, sizeof(double)));
    t->P[3] = 1;
    t->P[7] = 1;
    Evaluated e = eval(t, 0.25, 0.5, 2);
    EXPECT_EQ(e.result, 0);
    EXPECT_EQ(e.out[0], (std::vector<double>{0.25, 0.5, 0}));
    EXPECT_EQ(e.out[1], (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(e.out[2], (std::vector<double>{0, 1, 0}));
    for (int k = 3; k < 6; ++k) EXPECT_EQ(e.out[k], (std::vector<double>{0, 0, 0}));  // above the degree
    double store[10][3];
    double* P[10];
    for (int k = 0; k < 10; ++k) P[k] = store[k];
    EXPECT_EQ(kv_eval2(0.25, 0.5, t, 1, 3, P), -1);  // third derivatives
    // Absent outputs are skipped.
    double* only_pv[3] = {nullptr, nullptr, store[0]};
    EXPECT_EQ(kv_eval2(0.25, 0.5, t, 1, 1, only_pv), 0);
    EXPECT_EQ(store[0][1], 1);
    // No points: nothing to evaluate.
    KV_TRIBEZIER* empty = static_cast<KV_TRIBEZIER*>(kv_new(KV_TRIBEZIER_ID));
    EXPECT_EQ(kv_eval2(0.25, 0.5, empty, 1, 0, P), -1);
    del(empty);
    del(t);
}

// Rational patches whose corner weights are zero: at the corner the point
// is the limit along the direction of the larger weight partial (v on a
// tie), result 1; asking for second partials there gives -1.
TEST(TribezEval, ZeroWeightCornersGiveTheLimitAlongTheSteeperWeight)
{
    struct Case {
        const char* what;
        std::vector<double> weights;  // net order, degree 2
        double u, v;                  // the corner
        double du, dv;                // the direction the limit is taken along
    };
    const Case cases[] = {
        {"origin, v steeper", {0, 1, 3, 1, 1, 1}, 0, 0, 0, 1},
        {"origin, u steeper", {0, 3, 1, 1, 1, 1}, 0, 0, 1, 0},
        {"origin, tie goes to v", {0, 2, 2, 1, 1, 1}, 0, 0, 0, 1},
        {"corner v = 1", {1, 1, 1, 1, 1, 0}, 0, 1, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Held hold(make_tribez(2, 3, 1));
        KV_TRIBEZIER* t = static_cast<KV_TRIBEZIER*>(hold.ob);
        for (int k = 0; k < 6; ++k) {
            double* p = t->P + 4 * k;
            const double w = c.weights[static_cast<size_t>(k)];
            for (int x = 0; x < 3; ++x) p[x] = p[x] / p[3] * w;
            p[3] = w;
        }
        const Evaluated e = eval(t, c.u, c.v, 1);
        ASSERT_EQ(e.result, 1);
        // The limit of the oracle's point along the direction, and its
        // derivative there by a one-sided difference of two near points.
        const double s1 = 1e-6, s2 = 2e-6;
        const auto q1 = oracle_pt(t, c.u + s1 * c.du, c.v + s1 * c.dv);
        const auto q2 = oracle_pt(t, c.u + s2 * c.du, c.v + s2 * c.dv);
        std::vector<double> limit(3), slope(3);
        for (int x = 0; x < 3; ++x) {
            limit[x] = 2 * q1[x] - q2[x];  // linear extrapolation to 0
            slope[x] = (q2[x] - q1[x]) / (s2 - s1);
        }
        EXPECT_LE(dist(e.out[0], limit), 1e-8);
        const int along = c.du != 0 ? 1 : 2;
        const double sign = c.du + c.dv;
        std::vector<double> partial = e.out[static_cast<size_t>(along)];
        for (double& y : partial) y *= sign;
        EXPECT_LE(dist(partial, slope), 1e-3 * (1 + norm(slope)));
        EXPECT_EQ(eval(t, c.u, c.v, 2).result, -1);
    }
}

// Zero weights at all three corners of a cubic: everywhere else the weight
// is positive and the point and partials follow the blossom (the partials by
// central differences); at the corners only the point and first partials.
TEST(TribezEval, ZeroWeightCornersElsewhereAsUsual)
{
    Held hold(make_tribez(3, 3, 1));
    KV_TRIBEZIER* t = static_cast<KV_TRIBEZIER*>(hold.ob);
    for (int pos : {0, 6, 9}) {  // (0, 0), (1, 0), (0, 1)
        double* p = t->P + 4 * pos;
        p[0] = p[1] = p[2] = p[3] = 0;
    }
    for (auto [u, v] : dense_uv(6)) {
        const bool corner = (u == 0 && v == 0) || (u == 1 && v == 0) || (u == 0 && v == 1);
        if (corner) {
            EXPECT_EQ(eval(t, u, v, 1).result, 1) << u << " " << v;
            EXPECT_EQ(eval(t, u, v, 2).result, -1) << u << " " << v;
            continue;
        }
        const Evaluated e = eval(t, u, v, 2);
        ASSERT_EQ(e.result, 2) << u << " " << v;
        EXPECT_LE(dist(e.out[0], oracle_pt(t, u, v)), 1e-12 * (1 + norm(e.out[0])));
        const double h = 1e-4;
        auto P = [&](double du, double dv) { return oracle_pt(t, u + du, v + dv); };
        const auto p0 = P(0, 0), pe = P(h, 0), pw = P(-h, 0), pn = P(0, h), ps = P(0, -h);
        const auto pne = P(h, h), pnw = P(-h, h), pse = P(h, -h), psw = P(-h, -h);
        std::vector<std::vector<double>> fd(6, std::vector<double>(3));
        for (int x = 0; x < 3; ++x) {
            fd[1][x] = (pe[x] - pw[x]) / (2 * h);
            fd[2][x] = (pn[x] - ps[x]) / (2 * h);
            fd[3][x] = (pe[x] - 2 * p0[x] + pw[x]) / (h * h);
            fd[4][x] = (pne[x] - pnw[x] - pse[x] + psw[x]) / (4 * h * h);
            fd[5][x] = (pn[x] - 2 * p0[x] + ps[x]) / (h * h);
        }
        for (int k = 1; k < 6; ++k)
            EXPECT_LE(dist(e.out[k], fd[k]), (k < 3 ? 1e-5 : 1e-3) * (1 + norm(fd[k])))
                << "output " << k << " at " << u << " " << v;
    }
}

TEST(TribezEval, VanishingWeightWithoutVanishingPointIsRefused)
{
    // Weight 0 at the origin but a stored point that is not zero there: the
    // net is not a homogeneous patch.
    Held hold(make_tribez(2, 3, 1));
    KV_TRIBEZIER* t = static_cast<KV_TRIBEZIER*>(hold.ob);
    t->P[3] = 0;
    t->P[0] = 1;
    EXPECT_EQ(eval(t, 0, 0, 0).result, -2);
    // Weight and point vanish with flat weights all round: no direction.
    for (int k = 0; k < 6; ++k) t->P[4 * k + 3] = 0;
    for (int x = 0; x < 3; ++x) t->P[x] = 0;
    EXPECT_EQ(eval(t, 0, 0, 0).result, -1);
}

// ---------------------------------------------------------------------------
// Iso-curves.

TEST(TribezIso, CurvesFollowThePatchAlongTheirLines)
{
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(testing::Message() << "degree " << s.degree << " rat " << s.rat);
        Held hold(make_tribez(s.degree, s.dim, s.rat));
        KV_TRIBEZIER* t = static_cast<KV_TRIBEZIER*>(hold.ob);
        for (double at : {0.0, 0.2, 0.55, 0.9}) {
            for (int dir = 0; dir <= 2; ++dir) {
                KV_SPLINE* c = kv_tribez_iso(t, at, dir);
                ASSERT_NE(c, nullptr) << dir << " " << at;
                Held hc(c);
                double dom[2];
                ASSERT_EQ(kv_domain(c, dom), 0);
                EXPECT_EQ(dom[0], 0);
                EXPECT_DOUBLE_EQ(dom[1], 1 - at);
                EXPECT_EQ(c->m, s.degree);
                EXPECT_EQ(c->rat, s.rat ? -1 : 0);
                for (int i = 0; i <= 10; ++i) {
                    const double x = (1 - at) * i / 10;
                    const double uv[3][2] = {{1 - at - x, x}, {at, x}, {x, at}};
                    std::vector<double> got(static_cast<size_t>(s.dim));
                    double* out[1] = {got.data()};
                    ASSERT_GE(kv_eval1(x, c, 1, 0, out), 0);
                    const auto want = oracle_pt(t, uv[dir][0], uv[dir][1]);
                    EXPECT_LE(dist(got, want), 1e-11 * (1 + norm(want)) * (1 + s.degree))
                        << "dir " << dir << " t " << at << " s " << x;
                }
            }
        }
        // The generic entry takes the two parameter directions and refuses
        // t off the triangle.
        EXPECT_EQ(kv_tribez_iso(t, 1.0, 1), nullptr);
        EXPECT_EQ(kv_tribez_iso(t, -1e-9, 1), nullptr);
        EXPECT_EQ(kv_tribez_iso(t, 0.5, 3), nullptr);
        KV_OB* g = kv_iso_crv(t, 0.25, 2);
        ASSERT_NE(g, nullptr);
        del(g);
    }
}

TEST(TribezIso, SideCurvesAreTheSideRowsOfTheNet)
{
    // Degree 3 at t = 0: v = 0 runs through positions 0, 1, 3, 6; u = 0
    // through 0, 2, 5, 9; u + v = 1 is the last row 6, 7, 8, 9.
    Held hold(make_tribez(3, 2, 0));
    KV_TRIBEZIER* t = static_cast<KV_TRIBEZIER*>(hold.ob);
    const int rows[3][4] = {{6, 7, 8, 9}, {0, 2, 5, 9}, {0, 1, 3, 6}};
    for (int dir = 0; dir <= 2; ++dir) {
        KV_SPLINE* c = kv_tribez_iso(t, 0.0, dir);
        ASSERT_NE(c, nullptr);
        double* pts[4];
        ASSERT_TRUE(kv_bez_points(c, pts));
        for (int l = 0; l < 4; ++l) {
            EXPECT_EQ(pts[l][0], t->P[2 * rows[dir][l]]) << dir << " " << l;
            EXPECT_EQ(pts[l][1], t->P[2 * rows[dir][l] + 1]) << dir << " " << l;
        }
        del(c);
    }
}


// ---------------------------------------------------------------------------
// Class slots.

TEST(TribezClass, BoxCopyCompareAndCheck)
{
    Held hold(make_tribez(3, 3, 0));
    KV_TRIBEZIER* t = static_cast<KV_TRIBEZIER*>(hold.ob);
    // Points inside the unit cube; the box is found from all of them.
    for (size_t k = 0; k < 30; ++k) t->P[k] = 0.05 + 0.9 * std::fabs(std::sin(3.1 * k));
    t->P[13] = 0.01;  // y of the fifth point
    t->P[26] = 0.99;  // z of the ninth
    double lo[3], hi[3];
    EXPECT_EQ(kv_update_box(t), 0);
    EXPECT_EQ(kv_get_box(t, lo, hi), 0);
    for (int x = 0; x < 3; ++x) {
        double a = 1e9, b = -1e9;
        for (int k = 0; k < 10; ++k) a = std::fmin(a, t->P[3 * k + x]), b = std::fmax(b, t->P[3 * k + x]);
        EXPECT_EQ(lo[x], a);
        EXPECT_EQ(hi[x], b);
    }
    EXPECT_EQ(lo[1], 0.01);
    EXPECT_EQ(hi[2], 0.99);
    EXPECT_EQ(kv_obj_box(t), nullptr);
    // A stored box is kept until it is marked empty again.
    const double plo[3] = {-5, -5, -5}, phi[3] = {5, 5, 5};
    EXPECT_EQ(kv_put_box(t, plo, phi), 0);
    EXPECT_EQ(kv_get_box(t, lo, hi), 0);
    EXPECT_EQ(lo[0], -5);
    EXPECT_EQ(hi[2], 5);
    // Rational: divided by the weight, a zero weight taken as 1.
    Held hr(make_tribez(1, 2, 1));
    KV_TRIBEZIER* r = static_cast<KV_TRIBEZIER*>(hr.ob);
    const double net[9] = {2, 4, 2, 3, 3, 1, 7, -1, 0};
    std::memcpy(r->P, net, sizeof net);
    EXPECT_EQ(kv_get_box(r, lo, hi), 0);
    EXPECT_EQ(lo[0], 1);
    EXPECT_EQ(hi[0], 7);
    EXPECT_EQ(lo[1], -1);
    EXPECT_EQ(hi[1], 3);

    EXPECT_EQ(kv_dim(t), 3);
    double d[4];
    EXPECT_EQ(kv_domain(t, d), 0);
    EXPECT_EQ(std::vector<double>(d, d + 4), (std::vector<double>{0, 0, 1, 1}));
    int nu = 0, nv = 0;
    EXPECT_EQ(kv_q_spans2(t, &nu, &nv), 0);
    EXPECT_EQ(nu + nv, 2);
    const double pt[3] = {0, 0, 0};
    double params[2];
    EXPECT_EQ(kv_closest_param(t, pt, params), -1);
    EXPECT_EQ(kv_pt_on_pob(t, pt, 1.0, params), -1);
    // Transforms leave the patch alone.
    KV_OB* before = kv_copy(t);
    EXPECT_EQ(kv_translate(t, pt), 0);
    EXPECT_EQ(kv_scale(t, pt, 3.0), 0);
    EXPECT_EQ(kv_compare(t, before), 0);
    EXPECT_EQ(std::memcmp(static_cast<KV_TRIBEZIER*>(before)->P, t->P, 30 * sizeof(double)), 0);
    del(before);

    EXPECT_EQ(kv_check(t), 0);
    EXPECT_EQ(kv_mem_size(t), sizeof(KV_TRIBEZIER) + 30 * sizeof(double));
    // Each field in its turn is the first difference.
    struct Diff {
        int message;
        void (*change)(KV_TRIBEZIER*);
    };
    const Diff diffs[] = {
        {1, [](KV_TRIBEZIER* c) { c->degree = 2; }},
        {2, [](KV_TRIBEZIER* c) { c->dim = 2; }},
        {3, [](KV_TRIBEZIER* c) { c->rat = 1; }},
        {4, [](KV_TRIBEZIER* c) { c->type = 7; }},
        {5, [](KV_TRIBEZIER* c) { c->P[29] += 1e-6; }},
        {5, [](KV_TRIBEZIER* c) { c->P[0] += 1e-6; }},
    };
    for (const Diff& df : diffs) {
        KV_TRIBEZIER* c = static_cast<KV_TRIBEZIER*>(kv_copy(t));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(kv_compare(t, c), 0);
        const uint32_t degree = c->degree, dim = c->dim, rat = c->rat;
        df.change(c);
        EXPECT_EQ(kv_compare(t, c), 500 + df.message);
        EXPECT_STREQ(kv_message(KV_TRIBEZIER_ID, 500 + df.message),
                     (std::to_string(df.message) + ": " +
                      (df.message == 5 ? "Different control point values"
                                       : std::string("Different ->") +
                                             (const char*[]){"", "degree", "dim", "rat", "type"}[df.message] +
                                             " values"))
                         .c_str());
        c->degree = degree, c->dim = dim, c->rat = rat;
        del(c);
    }
    const KV_MESSAGES* texts = kv_get_class(KV_TRIBEZIER_ID)->messages;
    EXPECT_STREQ(texts->check[0], "0: 1 (number of valid KV_TRIBEZIER kv_check() messages)");
    EXPECT_STREQ(texts->check[1], "1: The KV_TRIBEZIER class record has been corrupted.");
    EXPECT_STREQ(texts->compare[0], "0: 5 (number of valid KV_TRIBEZIER kv_compare() messages)");
    // A damaged class record is the one check message.
    KV_CLASS* cls = kv_get_class(KV_TRIBEZIER_ID);
    const int32_t size = cls->size;
    cls->size = size + 8;
    EXPECT_EQ(kv_check(t), 1);
    cls->size = size;
    EXPECT_EQ(kv_get_class(KV_TRIBEZIER_ID)->parent, KV_POB2_ID);
    EXPECT_EQ(kv_get_class(KV_TRIBEZIER_ID)->num_params, 2);
    EXPECT_EQ(kv_get_class(KV_TRIBEZIER_ID)->param_position, nullptr);
    EXPECT_EQ(kv_name_to_type("KV_TRIBEZIER"), KV_TRIBEZIER_ID);
}

TEST(TribezClass, DumpByLevel)
{
    Held hold(make_tribez(1, 2, 1));
    KV_TRIBEZIER* t = static_cast<KV_TRIBEZIER*>(hold.ob);
    const double net[9] = {1, 2, 1, 0.5, -1, 0.5, 3, 4, 2};
    std::memcpy(t->P, net, sizeof net);
    t->type = 9;
    char head[256];
    std::snprintf(head, sizeof head,
                  "triangle pointer: %p\n->dim             2\n->type            9\n"
                  "->degree          1\n->rat             1  (homogeneous rational)\n"
                  "->P              %p\n",
                  static_cast<void*>(t), static_cast<void*>(t->P));
    PrintCapture cap;
    EXPECT_EQ(kv_get_class(KV_TRIBEZIER_ID)->print(t, 0), 0);
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(kv_get_class(KV_TRIBEZIER_ID)->print(t, 1), 0);
    EXPECT_EQ(cap.text(), head);
    cap.clear();
    EXPECT_EQ(kv_get_class(KV_TRIBEZIER_ID)->print(t, 2), 0);
    EXPECT_EQ(cap.text(), std::string(head) + "[ 1 2 1 ]\n[ 0.5 -1 0.5 ][ 3 4 2 ]\n");
    cap.clear();
    t->rat = 0;
    t->dim = 3;
    EXPECT_EQ(kv_get_class(KV_TRIBEZIER_ID)->print(t, 1), 0);
    EXPECT_NE(cap.text().find("->rat             0  (not rational)\n"), std::string::npos);
    t->rat = 1;
    t->dim = 2;
}

// ---------------------------------------------------------------------------
// Streams.

namespace {

std::vector<unsigned char> file_bytes(KV_OB* ob, int* status)
{
    FILE* f = std::tmpfile();
    *status = kv_write(ob, f);
    std::vector<unsigned char> out(static_cast<size_t>(std::ftell(f)));
    std::rewind(f);
    EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
    std::fclose(f);
    return out;
}

KV_OB* read_file_bytes(const std::vector<unsigned char>& bytes)
{
    FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    KV_OB* ob = kv_read(f);
    std::fclose(f);
    return ob;
}

void put_be32(std::vector<unsigned char>& b, uint32_t x)
{
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(x >> s));
}

// The file bytes of a patch written out by hand: the name, four big-endian
// words, then each double as its low word and its high word, each big-endian.
std::vector<unsigned char> by_hand(int dim, int degree, int rat, int type, const std::vector<double>& net)
{
    const char name[] = "KV_TRIBEZIER";
    std::vector<unsigned char> b(name, name + sizeof name);
    for (int x : {dim, degree, rat, type}) put_be32(b, static_cast<uint32_t>(x));
    for (double d : net) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        put_be32(b, static_cast<uint32_t>(bits));
        put_be32(b, static_cast<uint32_t>(bits >> 32));
    }
    return b;
}

}  // namespace

TEST(TribezStream, FileBytesAreExactAndRoundTrip)
{
    Held hold(make_tribez(1, 1, 0));
    KV_TRIBEZIER* t = static_cast<KV_TRIBEZIER*>(hold.ob);
    t->P[0] = 1.0;
    t->P[1] = -2.5;
    t->P[2] = 1e-300;
    t->type = 200;
    int status = -9;
    const auto bytes = file_bytes(t, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(bytes, by_hand(1, 1, 0, 200, {1.0, -2.5, 1e-300}));
    // 1.0 as 00 00 00 00 3F F0 00 00 right after the four words.
    const unsigned char one[8] = {0, 0, 0, 0, 0x3F, 0xF0, 0, 0};
    ASSERT_GE(bytes.size(), 13u + 16u + 8u);
    EXPECT_EQ(std::memcmp(bytes.data() + 13 + 16, one, 8), 0);
    KV_OB* back = read_file_bytes(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(kv_compare(t, back), 0);
    EXPECT_EQ(static_cast<KV_TRIBEZIER*>(back)->type, 200u);
    del(back);
    // Larger patches through the file and through memory buffers, with
    // every shorter buffer refused.
    for (const Shape& s : kShapes) {
        Held h(make_tribez(s.degree, s.dim, s.rat));
        KV_OB* f = read_file_bytes(file_bytes(h.ob, &status));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(kv_compare(h.ob, f), 0);
        EXPECT_EQ(std::memcmp(static_cast<KV_TRIBEZIER*>(f)->P, static_cast<KV_TRIBEZIER*>(h.ob)->P,
                              kv_tribez_count(static_cast<KV_TRIBEZIER*>(f)) * sizeof(double)),
                  0);
        del(f);
        expect_stream_round_trip(h.ob, {}, s.degree > 5 ? 37 : 1);
    }
}

TEST(TribezStream, RefusedHeadersAndShortBodies)
{
    struct Bad {
        const char* what;
        int dim, degree, rat, type;
    };
    const Bad bad[] = {
        {"dim 0", 0, 1, 0, 0},      {"dim 16", 16, 1, 0, 0},     {"dim negative", -1, 1, 0, 0},
        {"degree 0", 1, 0, 0, 0},   {"degree 256", 1, 256, 0, 0}, {"degree negative", 1, -3, 0, 0},
        {"rat 2", 1, 1, 2, 0},      {"rat -1", 1, 1, -1, 0},      {"type 256", 1, 1, 0, 256},
        {"type negative", 1, 1, 0, -1},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        // A body as long as any header could ask for.
        EXPECT_EQ(read_file_bytes(by_hand(b.dim, b.degree, b.rat, b.type, std::vector<double>(64, 1.0))),
                  nullptr);
    }
    // The extremes that fit are taken.
    for (const Bad& good : {Bad{"dim 15", 15, 1, 1, 255}, Bad{"degree 255", 1, 255, 0, 0}}) {
        SCOPED_TRACE(good.what);
        const size_t n = static_cast<size_t>(good.dim + good.rat) * (good.degree + 1) * (good.degree + 2) / 2;
        KV_OB* ob = read_file_bytes(by_hand(good.dim, good.degree, good.rat, good.type, std::vector<double>(n, 0.5)));
        ASSERT_NE(ob, nullptr);
        EXPECT_EQ(kv_tribez_count(static_cast<KV_TRIBEZIER*>(ob)), n);
        del(ob);
    }
    // One double short; half a double short.
    auto b = by_hand(2, 2, 0, 0, std::vector<double>(11, 1.0));
    EXPECT_EQ(read_file_bytes(b), nullptr);
    b = by_hand(2, 2, 0, 0, std::vector<double>(12, 1.0));
    b.resize(b.size() - 4);
    EXPECT_EQ(read_file_bytes(b), nullptr);
    // The writer refuses what the reader would.
    KV_TRIBEZIER* t = static_cast<KV_TRIBEZIER*>(kv_new(KV_TRIBEZIER_ID));
    int status = 0;
    file_bytes(t, &status);
    EXPECT_EQ(status, -1);  // degree 0, dim 0, no points
    t->dim = 3;
    t->P = static_cast<double*>(kv_alloc_zero(3, sizeof(double)));
    EXPECT_EQ(file_bytes(t, &status).size(), 13u);  // the name only
    EXPECT_EQ(status, -1);                          // degree 0
    del(t);
}

// ---------------------------------------------------------------------------
// Draw.

namespace {

std::vector<std::vector<double>> g_spans;

int record_span(int count, double* points)
{
    g_spans.emplace_back(points, points + 4 * count);
    return 0;
}

int refuse_span(int, double*)
{
    return 1;
}

}  // namespace

TEST(TribezDraw, SidesThenThreeIsoCurvesPerDensityStep)
{
    KernelGuard guard;
    KV_BEZIER_CB old = kv_set_bezier_cb(record_span);
    Held hold(make_tribez(2, 3, 0));
    KV_TRIBEZIER* t = static_cast<KV_TRIBEZIER*>(hold.ob);
    for (int density : {0, 1, 3}) {
        SCOPED_TRACE(density);
        kv_set_iso_density(density);
        g_spans.clear();
        EXPECT_EQ(kv_draw(t), 0);
        ASSERT_EQ(g_spans.size(), 3u + 3u * density);
        // Curve n: direction 2, 1, 0 in turn at t = step / (density + 1);
        // its middle control point against the iso-curve's.
        for (size_t n = 0; n < g_spans.size(); ++n) {
            const int dir = (const int[]){2, 1, 0}[n % 3];
            const double at = static_cast<double>(n / 3) / (density + 1);
            KV_SPLINE* c = kv_tribez_iso(t, at, dir);
            ASSERT_NE(c, nullptr);
            double* pts[3];
            ASSERT_TRUE(kv_bez_points(c, pts));
            ASSERT_EQ(g_spans[n].size(), 12u);
            for (int l = 0; l < 3; ++l)
                for (int x = 0; x < 3; ++x) EXPECT_NEAR(g_spans[n][4 * l + x], pts[l][x], 1e-12) << n;
            del(c);
        }
    }
    kv_set_bezier_cb(refuse_span);
    EXPECT_EQ(kv_draw(t), -1);
    kv_set_bezier_cb(old);
    KV_TRIBEZIER* empty = static_cast<KV_TRIBEZIER*>(kv_new(KV_TRIBEZIER_ID));
    EXPECT_EQ(kv_draw(empty), -1);
    del(empty);
}

}  // namespace tribez_test
