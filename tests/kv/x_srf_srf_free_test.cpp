// The whole surface-surface intersection on free-form pairs, through both
// drivers.  Truths: each surface's own closed form (the bicubics are exact
// polynomial graphs, the sphere and the tube are exact), giving points
// along iso-lines of either surface and a signed side function of the
// other.  Every sign change of the side function along the iso-lines,
// refined by bisection, must lie within ftol of a result curve; every
// sample of a result curve must lie within ftol of both surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/intersect/ssi/kv_ssi_link.h"
#include "kv/intersect/ssi/kv_x_srf_srf.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "ssi_link_fixtures.h"
#include "x_srf_srf_free_fixtures.h"
#include "xss_drive_fixtures.h"
#include "xss_test_util.h"

namespace x_srf_srf_free_test {

namespace {

using P3 = std::array<double, 3>;
using kvtest::SrfData;
using xssfree::Graph;

constexpr double kPi = 3.14159265358979323846;

double dist(const P3& a, const P3& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// A surface as the test knows it: its net, points over [0, 1]^2 of a
// parametrisation of its own, a side function changing sign across the
// unbounded surface, and an upper bound of the distance to the bounded
// one.
struct Truth {
    SrfData net;
    std::function<P3(double, double)> at;
    std::function<double(const P3&)> side;
    std::function<double(const P3&)> gap;
};

Truth of(const Graph& g)
{
    Truth t;
    t.net = g.data();
    t.at = [g](double a, double b) { return g.at(g.o + g.n * a, g.o + g.n * b); };
    t.side = [g](const P3& X) { return X[g.up()] - g.height(X[g.s], X[g.t]); };
    // The foot of X by Gauss-Newton over the graph's domain, from the
    // point straight above or below X.
    t.gap = [g](const P3& X) {
        auto clamp = [&](double x) { return std::fmin(g.o + g.n, std::fmax(g.o, x)); };
        double x = clamp(X[g.s]), y = clamp(X[g.t]);
        double best = dist(X, g.at(x, y));
        const double h = 1e-6;
        for (int it = 0; it < 8; ++it) {
            const P3 S = g.at(x, y), Sx = g.at(x + h, y), Sy = g.at(x, y + h);
            double a = 0, b = 0, c = 0, rx = 0, ry = 0;
            for (int k = 0; k < 3; ++k) {
                const double dx = (Sx[k] - S[k]) / h, dy = (Sy[k] - S[k]) / h;
                a += dx * dx;
                b += dx * dy;
                c += dy * dy;
                rx += dx * (X[k] - S[k]);
                ry += dy * (X[k] - S[k]);
            }
            const double det = a * c - b * b;
            x = clamp(x + (c * rx - b * ry) / det);
            y = clamp(y + (a * ry - b * rx) / det);
            best = std::fmin(best, dist(X, g.at(x, y)));
        }
        return best;
    };
    return t;
}

Truth sphere_truth()
{
    Truth t;
    t.net = xssfree::sphere_net();
    const P3 c = {t.net.pts[0], t.net.pts[1], t.net.pts[2] + 1};  // the south pole lies 1 below
    t.at = [c](double a, double b) {
        const double th = 2 * kPi * a, ph = kPi * (b - 0.5);
        return P3{c[0] + std::cos(ph) * std::cos(th), c[1] + std::cos(ph) * std::sin(th),
                  c[2] + std::sin(ph)};
    };
    t.side = [c](const P3& X) { return dist(X, c) - 1; };
    t.gap = [c](const P3& X) { return std::fabs(dist(X, c) - 1); };
    return t;
}

Truth tube_truth()
{
    Truth t;
    t.net = xssfree::tube();
    const double r = t.net.pts[0], h = t.net.pts[t.net.pts.size() - 2];
    t.at = [r, h](double a, double b) {
        return P3{r * std::cos(2 * kPi * a), r * std::sin(2 * kPi * a), h * b};
    };
    t.side = [r](const P3& X) { return std::hypot(X[0], X[1]) - r; };
    t.gap = [r, h](const P3& X) {
        return std::hypot(std::hypot(X[0], X[1]) - r, std::fmax(0.0, std::fmax(-X[2], X[2] - h)));
    };
    return t;
}

// Samples of result curves: point, member spline and its parameter.
struct CurveSample {
    P3 X;
    KV_SPLINE* bs;
    double t;
};

void sample_curve(KV_CURVE* c, int per, std::vector<CurveSample>* out)
{
    KV_SPLINE* bs = c->bs0;
    do {
        const double t0 = *bs->node0->t, t1 = *bs->noden->t;
        for (int i = 0; i <= per; ++i) {
            CurveSample s{{}, bs, t0 + (t1 - t0) * i / per};
            kv_eval_crv_pt(s.t, bs, s.X.data());
            out->push_back(s);
        }
        bs = bs->next;
    } while (bs != c->bs0);
}

// Distance from X to the sampled curves: on every member spline the
// nearest sample, refined by Newton on the spline (members meeting at a
// point all get their turn).
double curve_dist(const P3& X, const std::vector<CurveSample>& S)
{
    double best = 1e300;
    for (size_t i = 0; i < S.size();) {
        size_t k = i;
        const CurveSample* near = &S[i];
        for (; k < S.size() && S[k].bs == S[i].bs; ++k)
            if (dist(X, S[k].X) < dist(X, near->X)) near = &S[k];
        i = k;
        const double t0 = *near->bs->node0->t, t1 = *near->bs->noden->t;
        double t = near->t;
        best = std::fmin(best, dist(X, near->X));
        for (int it = 0; it < 20; ++it) {
            P3 C, D1, D2;
            kv_eval_crv_d2(t, near->bs, C.data(), D1.data(), D2.data());
            best = std::fmin(best, dist(X, C));
            double f = 0, df = 0;
            for (int c = 0; c < 3; ++c) {
                f += (C[c] - X[c]) * D1[c];
                df += D1[c] * D1[c] + (C[c] - X[c]) * D2[c];
            }
            if (df <= 0) break;
            t = std::fmin(t1, std::fmax(t0, t - f / df));
        }
        P3 C;
        kv_eval_crv_pt(t, near->bs, C.data());
        best = std::fmin(best, dist(X, C));
    }
    return best;
}

// The crossings of surface `on` with surface `by`: sign changes of by's
// side function along n + 1 iso-lines each way of on's parametrisation
// (steps steps each), refined by bisection; those within tol of by's
// bounded surface.
std::vector<P3> crossings(const Truth& on, const Truth& by, int n, int steps, double tol)
{
    std::vector<P3> out;
    for (int dir = 0; dir < 2; ++dir)
        for (int i = 0; i <= n; ++i) {
            const double c = static_cast<double>(i) / n;
            auto point = [&](double s) { return dir == 0 ? on.at(c, s) : on.at(s, c); };
            double prev = by.side(point(0));
            for (int k = 1; k <= steps; ++k) {
                double lo = static_cast<double>(k - 1) / steps, hi = static_cast<double>(k) / steps;
                const double cur = by.side(point(hi));
                if ((prev < 0) != (cur < 0)) {
                    const bool neg = prev < 0;
                    for (int it = 0; it < 50; ++it) {
                        const double mid = 0.5 * (lo + hi);
                        ((by.side(point(mid)) < 0) == neg ? lo : hi) = mid;
                    }
                    const P3 X = point(0.5 * (lo + hi));
                    if (by.gap(X) < tol) out.push_back(X);
                }
                prev = cur;
            }
        }
    return out;
}

struct Verdict {
    int crossings = 0;
    double far = 0;  // worst distance of a crossing from the result
    double off = 0;  // worst distance of a result sample from either surface
};

Verdict judge(const Truth& A, const Truth& B, const std::vector<KV_CURVE*>& crvs, int n, int steps)
{
    Verdict v;
    std::vector<CurveSample> S;
    for (KV_CURVE* c : crvs) sample_curve(c, 200, &S);
    for (const CurveSample& s : S) {
        v.off = std::fmax(v.off, std::fmax(A.gap(s.X), B.gap(s.X)));
    }
    for (const auto& [on, by] : {std::pair<const Truth*, const Truth*>{&A, &B}, {&B, &A}})
        for (const P3& X : crossings(*on, *by, n, steps, 1e-9)) {
            ++v.crossings;
            v.far = std::fmax(v.far, curve_dist(X, S));
        }
    return v;
}

std::vector<KV_CURVE*> curves(KV_CRVS_LIST* l)
{
    std::vector<KV_CURVE*> out;
    for (KV_CRVS* c = l ? l->crvs0 : nullptr; c; c = c->next) out.push_back(c->crv);
    return out;
}

// The working-header route on two nets it owns.
struct HeaderRun {
    KV_XSS_HEADER h{};
    int status = -5;
    HeaderRun(const SrfData& a, const SrfData& b, double eps, double ftol)
    {
        h.srfA = kvtest::make_srf(a);
        h.srfB = kvtest::make_srf(b);
        h.eps = eps;
        h.ftol = ftol;
        kv_x_srf_srf_eps(&h, nullptr, 1, &status);
    }
    ~HeaderRun()
    {
        kv_free_xss_lists(&h);
        kvtest::del(h.srfA);
        kvtest::del(h.srfB);
    }
    HeaderRun(const HeaderRun&) = delete;
    HeaderRun& operator=(const HeaderRun&) = delete;
    std::vector<KV_CURVE*> curves() const
    {
        std::vector<KV_CURVE*> out;
        for (KV_XSS_CSEG* c : kvtest::ring(h.cseg0)) out.push_back(c->crv);
        return out;
    }
};

// A cseg's p-curves against its 3-D curve: the worst distance from the 3-D
// curve of the points the p-curves give on their nets (by the test's own
// sums), and the worst distance of those points from the other surface.
void pcurves_off(const KV_XSS_CSEG* c, const Truth& A, const Truth& B, double* to_crv,
                 double* to_other)
{
    std::vector<CurveSample> S;
    sample_curve(c->crv, 200, &S);
    for (const auto& [pc, on, other] :
         {std::tuple<KV_CURVE*, const Truth*, const Truth*>{c->pcrvA, &A, &B},
          {c->pcrvB, &B, &A}}) {
        ASSERT_NE(pc, nullptr);
        std::vector<CurveSample> T;
        sample_curve(pc, 40, &T);
        const SrfData& d = on->net;
        for (const CurveSample& t : T) {
            // Rounding may put a parameter a hair outside the domain.
            const double u = std::fmin(d.ku[d.nu + d.mu - 1], std::fmax(d.ku[d.mu - 1], t.X[0]));
            const double v = std::fmin(d.kv[d.nv + d.mv - 1], std::fmax(d.kv[d.mv - 1], t.X[1]));
            const std::vector<double> P = kvtest::srf_sum(d, u, v, 1, 1, 0, 0);
            const P3 X = {P[0], P[1], P[2]};
            *to_crv = std::fmax(*to_crv, curve_dist(X, S));
            *to_other = std::fmax(*to_other, other->gap(X));
        }
    }
}

P3 end_of(KV_CURVE* c, int which)
{
    double d[2];
    P3 X;
    kv_crv_domain(c, d);
    kv_eval_crv_pt(d[which], c, X.data());
    return X;
}

// The plane z = c as a bilinear net over [-1, 2]^2.
Truth flat_truth(double c)
{
    Truth t;
    t.net = xssfree::flat(-1, 2, c);
    t.at = [c](double a, double b) { return P3{-1 + 3 * a, -1 + 3 * b, c}; };
    t.side = [c](const P3& X) { return X[2] - c; };
    t.gap = [c](const P3& X) {
        auto clamp = [](double x) { return std::fmin(2.0, std::fmax(-1.0, x)); };
        return dist(X, P3{clamp(X[0]), clamp(X[1]), c});
    };
    return t;
}

constexpr double kFtol = 1e-4;
// The fits check their curves against the true intersection at the
// middles of their pieces; between those places a curve may stray a
// little further (a tenth of the tolerance seen on the loop).
constexpr double kOnSurfaces = kFtol;

struct Transversal {
    std::string name;
    Truth A, B;
    int n;  // curves
    bool closed;
    int min_crossings;
    std::vector<double> end_x;  // x of the open curve's two ends
};

std::vector<Transversal> transversal_rows()
{
    // The bump's loop has radius sqrt(-c / 0.3): inside its span for c =
    // -0.06 and -0.07 (0.017 from the sides), four arcs across the corners
    // for c = -0.12.
    std::vector<Transversal> rows = {
        {"crossing",
         of(xssfree::crossing_sheet()),
         of(xssfree::crossing_wall()),
         1,
         false,
         40,
         {0.5, 4}},
        {"loop in one patch pair",
         of(xssfree::loop_cap()),
         of(xssfree::loop_sheet()),
         1,
         true,
         30,
         {}},
        {"bump through a plane", of(xssfree::bump()), flat_truth(-0.06), 1, true, 30, {}},
        {"bump, loop near its sides", of(xssfree::bump()), flat_truth(-0.07), 1, true, 30, {}},
        {"bump, corners cut off", of(xssfree::bump()), flat_truth(-0.12), 4, false, 30, {}},
        {"sphere net", sphere_truth(), of(xssfree::sphere_sheet()), 1, true, 50, {}},
        {"sphere net cut along its equator knot line",
         sphere_truth(),
         of(xssfree::equator_sheet()),
         1,
         true,
         50,
         {}},
        {"periodic tube", tube_truth(), of(xssfree::tube_sheet()), 1, true, 50, {}},
        {"periodic tube cut along its seam",
         tube_truth(),
         of(xssfree::upright_sheet(0)),
         2,
         false,
         40,
         {}},
        {"sphere net cut along its seam meridian",
         sphere_truth(),
         of(xssfree::upright_sheet(0.1)),
         1,
         true,
         50,
         {}}};
    // Each pair again with the surfaces exchanged.
    const size_t n = rows.size();
    for (size_t i = 0; i < n; ++i) {
        Transversal t = rows[i];
        std::swap(t.A, t.B);
        t.name += ", exchanged";
        rows.push_back(t);
    }
    return rows;
}

// Each pair meets in one curve (four for the cut corners), open or closed:
// through kv_x_srf_srf that many curves after the joining, no points;
// every crossing of the iso-line grids lies on them and they lie on both
// surfaces.
TEST(XSrfSrfFree, TransversalPairsThroughThe3dDriver)
{
    kv_init();
    for (const Transversal& r : transversal_rows()) {
        SCOPED_TRACE(r.name);
        xsst::Pair p(kvtest::make_srf(r.A.net), kvtest::make_srf(r.B.net), kFtol);
        int status = -5;
        kv_x_srf_srf(p.h, 0.0, nullptr, 1, &status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(p.npts(), 0);
        EXPECT_TRUE(!p.h->x_crvs_ov || p.h->x_crvs_ov->n == 0);
        const std::vector<KV_CURVE*> c = curves(p.h->x_crvs);
        ASSERT_EQ(static_cast<int>(c.size()), r.n);
        for (KV_CURVE* k : c) {
            const P3 E0 = end_of(k, 0), E1 = end_of(k, 1);
            if (r.closed) {
                EXPECT_LT(dist(E0, E1), 1e-8);
            } else {
                EXPECT_GT(dist(E0, E1), 0.1);
            }
            if (!r.end_x.empty()) {
                EXPECT_NEAR(std::fmin(E0[0], E1[0]), r.end_x[0], kFtol);
                EXPECT_NEAR(std::fmax(E0[0], E1[0]), r.end_x[1], kFtol);
            }
        }
        const Verdict v = judge(r.A, r.B, c, 24, 100);
        EXPECT_GE(v.crossings, r.min_crossings);
        EXPECT_LT(v.far, kFtol);
        EXPECT_LT(v.off, kOnSurfaces);
    }
}

// The same pairs through kv_x_srf_srf_eps: fitted csegs passing the same
// oracle, p-curves that map onto their 3-D curves, ends that meet sharing
// their vertex number, the chain closed or open as the curve is.
TEST(XSrfSrfFree, TransversalPairsThroughTheHeaderDriver)
{
    kv_init();
    for (const Transversal& r : transversal_rows()) {
        SCOPED_TRACE(r.name);
        HeaderRun run(r.A.net, r.B.net, kv_tol_dist, kFtol);
        ASSERT_EQ(run.status, 0);
        EXPECT_EQ(run.h.refpt0, nullptr);
        const std::vector<KV_XSS_CSEG*> cs = kvtest::ring(run.h.cseg0);
        ASSERT_FALSE(cs.empty());
        const Verdict v = judge(r.A, r.B, run.curves(), 24, 100);
        EXPECT_GE(v.crossings, r.min_crossings);
        EXPECT_LT(v.far, kFtol);
        EXPECT_LT(v.off, kOnSurfaces);
        double to_crv = 0, to_other = 0;
        for (KV_XSS_CSEG* c : cs) pcurves_off(c, r.A, r.B, &to_crv, &to_other);
        // Each of the p-curve's points and the 3-D curve lies within the
        // tolerance of the true curve.
        EXPECT_LT(to_crv, kFtol);
        EXPECT_LT(to_other, kOnSurfaces);
        // Ends: those that meet share their number; the unmatched ones are
        // the open curve's two ends.
        int loose = 0;
        for (KV_XSS_CSEG* c : cs)
            for (int e = 0; e < 2; ++e) {
                const P3 X = end_of(c->crv, e);
                const int id = e ? c->V_id1 : c->V_id0;
                int met = 0;
                for (KV_XSS_CSEG* d : cs)
                    for (int f = 0; f < 2; ++f) {
                        if (d == c && f == e) continue;
                        if (dist(X, end_of(d->crv, f)) > 1e-7) continue;
                        ++met;
                        EXPECT_EQ(id, f ? d->V_id1 : d->V_id0);
                    }
                if (!met) ++loose;
            }
        EXPECT_EQ(loose, r.closed ? 0 : 2 * r.n);
    }
}

// Bicubics touching at one point, inside spans, at a corner of four spans
// and on a side of both: no curve, and one point, the contact, through
// both drivers (on the header route a reference point of a contact).
TEST(XSrfSrfFree, BicubicsTouchingAtAPoint)
{
    kv_init();
    const P3 rows[] = {{1.3, 0.7, 0}, {1, 1, 0}, {1.3, 0, 0}};
    for (const P3& Q : rows) {
        SCOPED_TRACE(Q[0] + 10 * Q[1]);
        const SrfData a = xssfree::touch(1, Q[0], Q[1]).data(),
                      b = xssfree::touch(-1, Q[0], Q[1]).data();
        xsst::Pair p(kvtest::make_srf(a), kvtest::make_srf(b), kFtol);
        int status = -5;
        kv_x_srf_srf(p.h, 0.0, nullptr, 1, &status);
        ASSERT_EQ(status, 0);
        EXPECT_TRUE(!p.h->x_crvs || p.h->x_crvs->n == 0);
        EXPECT_TRUE(!p.h->x_crvs_ov || p.h->x_crvs_ov->n == 0);
        ASSERT_EQ(p.npts(), 1);
        EXPECT_LT(dist(p.pt(0), Q), 1e-6);

        HeaderRun run(a, b, kv_tol_dist, kFtol);
        ASSERT_EQ(run.status, 0);
        EXPECT_EQ(run.h.cseg0, nullptr);
        EXPECT_EQ(run.h.pseg0, nullptr);
        // One reference point: on a side of both the side curves touch
        // there too, and the coincident-region pass must not add it again.
        const std::vector<KV_XSS_REFPT*> refs = kvtest::ring(run.h.refpt0);
        ASSERT_EQ(refs.size(), 1u);
        EXPECT_LT(dist(P3{refs[0]->Va[0], refs[0]->Va[1], refs[0]->Va[2]}, Q), 1e-6);
        EXPECT_LT(dist(P3{refs[0]->Vb[0], refs[0]->Vb[1], refs[0]->Vb[2]}, Q), 1e-6);
        EXPECT_EQ(std::abs(refs[0]->ptype), 1);
    }
}

// The arch z = 4 y x (1 - x) over [0, 1]^2 stands on the plane z = 0 along
// its sides y = 0 (tangent to the plane only at its ends), x = 0 and x = 1;
// the plane in one span and in two (its knot line x = 0.5 crossing the
// sides), first or second.  Truth: the three sides, and the arch's and the plane's heights.
struct ArchTruth {
    // The point at s in [0, 3] along the sides: (0, 1) down to the origin,
    // along y = 0, up to (1, 1).
    static P3 along(double s)
    {
        if (s <= 1) return {0, 1 - s, 0};
        if (s <= 2) return {s - 1, 0, 0};
        return {1, s - 2, 0};
    }
    // An upper bound of the distance of X from both surfaces.
    static double gap(const P3& X)
    {
        auto clamp = [](double x) { return std::fmin(1.0, std::fmax(0.0, x)); };
        const double x = clamp(X[0]), y = clamp(X[1]);
        return std::fmax(std::fabs(X[2]), dist(X, P3{x, y, 4 * y * x * (1 - x)}));
    }
};

void expect_on_the_sides(const std::vector<KV_CURVE*>& crvs, double tol)
{
    std::vector<CurveSample> S;
    for (KV_CURVE* c : crvs) sample_curve(c, 200, &S);
    ASSERT_FALSE(S.empty());
    double off = 0, far = 0;
    for (const CurveSample& s : S) {
        off = std::fmax(off, ArchTruth::gap(s.X));
        // On one of the three sides.
        const double dx = std::fmin(std::fabs(s.X[0]), std::fabs(s.X[0] - 1));
        off = std::fmax(off, std::fmin(dx, std::fabs(s.X[1])));
    }
    for (int i = 0; i <= 300; ++i) far = std::fmax(far, curve_dist(ArchTruth::along(0.01 * i), S));
    EXPECT_LT(off, tol);
    EXPECT_LT(far, tol);
}

TEST(XSrfSrfFree, ArchStandingOnAPlaneAlongThreeSides)
{
    kv_init();
    const SrfData arch = xssdrive::arch();
    const P3 tangent[2] = {{0, 0, 0}, {1, 0, 0}};
    auto at_a_tangent_corner = [&](const P3& X) {
        return std::fmin(dist(X, tangent[0]), dist(X, tangent[1])) < 1e-6;
    };
    // The plane in one span and in two, as surface A or as surface B.
    for (int row = 0; row < 4; ++row) {
        const int spans = 1 + row % 2;
        const bool exchanged = row >= 2;
        SCOPED_TRACE(testing::Message() << spans << (exchanged ? " exchanged" : ""));
        const SrfData plane = xssdrive::plane_z0(spans);
        const SrfData& first = exchanged ? arch : plane;
        const SrfData& second = exchanged ? plane : arch;
        // Header route: the three sides as three csegs, chained by their
        // vertex numbers from (1, 1) to (0, 1) or back; the tangent corners
        // as reference points.
        HeaderRun run(first, second, kv_tol_dist, kFtol);
        ASSERT_EQ(run.status, 0);
        const std::vector<KV_XSS_CSEG*> cs = kvtest::ring(run.h.cseg0);
        EXPECT_EQ(cs.size(), 3u);
        expect_on_the_sides(run.curves(), kFtol);
        Truth A, B;
        A.net = first;
        B.net = second;
        A.gap = B.gap = ArchTruth::gap;
        double to_crv = 0, to_other = 0;
        for (KV_XSS_CSEG* c : cs) pcurves_off(c, A, B, &to_crv, &to_other);
        EXPECT_LT(to_crv, kFtol);
        EXPECT_LT(to_other, kFtol);
        for (KV_XSS_CSEG* c : cs)
            for (int e = 0; e < 2; ++e) {
                const P3 X = end_of(c->crv, e);
                for (KV_XSS_CSEG* d : cs)
                    for (int f = 0; f < 2; ++f) {
                        if (d == c || dist(X, end_of(d->crv, f)) > 1e-7) continue;
                        EXPECT_EQ(e ? c->V_id1 : c->V_id0, f ? d->V_id1 : d->V_id0);
                    }
            }
        const std::vector<KV_XSS_REFPT*> refs = kvtest::ring(run.h.refpt0);
        EXPECT_EQ(refs.size(), 2u);
        for (KV_XSS_REFPT* q : refs)
            EXPECT_TRUE(at_a_tangent_corner(P3{q->Va[0], q->Va[1], q->Va[2]}));

        // 3-D route: the sides joined into one curve; the tangent corners
        // as points.
        xsst::Pair p(kvtest::make_srf(first), kvtest::make_srf(second), kFtol);
        int status = -5;
        kv_x_srf_srf(p.h, 0.0, nullptr, 1, &status);
        ASSERT_EQ(status, 0);
        const std::vector<KV_CURVE*> c = curves(p.h->x_crvs);
        ASSERT_EQ(c.size(), 1u);
        expect_on_the_sides(c, kFtol);
        const P3 E0 = end_of(c[0], 0), E1 = end_of(c[0], 1);
        EXPECT_LT(std::fmin(dist(E0, P3{0, 1, 0}) + dist(E1, P3{1, 1, 0}),
                            dist(E0, P3{1, 1, 0}) + dist(E1, P3{0, 1, 0})),
                  kFtol);
        ASSERT_EQ(p.npts(), 2);
        for (int i = 0; i < 2; ++i) EXPECT_TRUE(at_a_tangent_corner(p.pt(i)));
    }
}

// P (key 1) and Q (key 2) as the only loose points of run: linked into one
// pseg of the two, owned by a pair, or both left loose.
void expect_linked(ssilink::Work& run, KV_SSI_TPT* P, KV_SSI_TPT* Q, bool linked)
{
    kv_ring_add_node(P, &run.w.pts);
    kv_ring_add_node(Q, &run.w.pts);
    int st = 0;
    kv_ssi_link_loose_pts(&run.w, &run.res, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(run.res.pseg0 != nullptr, linked);
    EXPECT_EQ(run.w.pts == nullptr, linked);
    EXPECT_EQ(run.points(), 2);
    if (linked) {
        EXPECT_EQ(ssilink::ids(run.res.pseg0->first), (std::vector<int>{1, 2}));
        EXPECT_NE(P->owner, nullptr);
        EXPECT_EQ(P->owner, Q->owner);
    }
}

// Loose points are paired along a line where both surfaces agree whatever
// their types (points on a surface's side carry +-2), which is how a side
// of one surface lying on the other is traced; elsewhere a pair still
// needs a plain entry or exit.  A: z = 0 with (u, v) = (x, y); B: x = 2
// with (u, v) = (y, z + 2), meeting along an iso-line of both; C: the
// vertical plane over A's diagonal x = y with oblique parameters
// (P0 + a (4, 4, 4) + b (0, 0, 8), u = 48^0.5 a, v = 8 b), meeting A along
// no iso-line of either.
TEST(XSrfSrfFree, LoosePointsOnASharedIsoLineArePairedWhateverTheirTypes)
{
    kv_init();
    ssilink::Srf A(ssilink::plane3({0, 0, 0}, {4, 0, 0}, {0, 4, 0}));
    ssilink::Srf B(ssilink::plane3({2, 0, -2}, {2, 4, -2}, {2, 0, 2}));
    ssilink::Srf C(ssilink::plane3({0, 0, -4}, {4, 4, 0}, {0, 0, 4}));
    const double s = std::sqrt(48.0) / 4;  // C's u per unit of x
    struct Case {
        bool iso;
        int start, end;
        bool linked;
    } cases[] = {{true, -2, 2, true},   {true, -2, 1, true},  {true, -1, 2, true},
                 {false, -2, 2, false}, {false, -1, 2, true}, {false, -2, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.iso << " " << c.start << " " << c.end);
        KV_SURFACE* other = c.iso ? B.s : C.s;
        ssilink::Work run(A.s, other);
        // From y = 3 down to y = 1 along the iso-line, or from (1, 1) to
        // (3, 3) along the diagonal (C's v 3 and 1 there).
        KV_SSI_TPT* P = c.iso ? ssilink::make_pt(A.s, B.s, 2, 3, 3, 2, c.start, 1)
                              : ssilink::make_pt(A.s, C.s, 1, 1, s, 3, c.start, 1, -1);
        KV_SSI_TPT* Q = c.iso ? ssilink::make_pt(A.s, B.s, 2, 1, 1, 2, c.end, 2)
                              : ssilink::make_pt(A.s, C.s, 3, 3, 3 * s, 1, c.end, 2, -1);
        ASSERT_LT(std::fabs(P->P[2]), 1e-12);
        ASSERT_LT(std::fabs(Q->P[2]), 1e-12);
        expect_linked(run, P, Q, c.linked);
    }
}

// Loose points on an iso-line of one surface that lies on the other (here
// a circle of a cylinder cut by the plane z = 1, no iso-line of the plane)
// are paired however long the arc between them, whatever their types, when
// their tangents run along the iso-line.
TEST(XSrfSrfFree, LoosePointsAlongAnIsoLineOfOneSurfaceArePaired)
{
    kv_init();
    ssilink::Srf A(kvtest::make_srf(kvtest::cylinder_data(1, 2)));
    ASSERT_NE(A.s, nullptr);
    struct Case {
        const char* name;
        double v;  // the circle's v (z = 2 v), the plane through it
        int start, end;
        double bend;  // Q's tangent turned about z (radians)
        bool linked;
    } cases[] = {{"plain", 0.5, -1, 1, 0, true},
                 {"plain start", 0.5, -1, 2, 0, true},
                 {"on sides", 0.5, -2, 2, 0, true},
                 {"tangent off the line", 0.5, -1, 1, 0.6, false},
                 {"a hair below the domain", -1e-13, -2, 2, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ssilink::Srf B(kvtest::make_srf(xssfree::flat(-2, 2, 2 * c.v)));
        ASSERT_NE(B.s, nullptr);
        // P and Q at u = 0.3 and 1.4 of the circle (about 100 degrees
        // apart), P's tangent turned towards Q.
        auto at = [&](double u, int type, int key, double sense) {
            const std::vector<double> X = kvtest::srf_point(A.s, u, c.v);
            return ssilink::make_pt(A.s, B.s, u, c.v, X[0], X[1], type, key, sense);
        };
        KV_SSI_TPT* P = at(0.3, c.start, 1, 1);
        KV_SSI_TPT* Q = at(1.4, c.end, 2, 1);
        if ((Q->P[0] - P->P[0]) * P->T[0] + (Q->P[1] - P->P[1]) * P->T[1] < 0) {
            kv_free_ssi_pt_ring(&P);
            kv_free_ssi_pt_ring(&Q);
            P = at(0.3, c.start, 1, -1);
            Q = at(1.4, c.end, 2, -1);
        }
        ssilink::Work run(A.s, B.s);
        const double cb = std::cos(c.bend), sb = std::sin(c.bend), tx = Q->T[0], ty = Q->T[1];
        Q->T[0] = cb * tx - sb * ty, Q->T[1] = sb * tx + cb * ty;
        expect_linked(run, P, Q, c.linked);
    }
}

// On a surface closed in u (or v) both ends of the domain are the seam: two
// points on the seam of the tube, one seen at the start of the domain and
// one at its end, share that parameter; with the tube taken as open they do
// not.  The tube's parameters run over [1, 5] around and [0, 1] along, or
// the other way round.
kvtest::SrfData shifted_tube(bool around_v)
{
    kvtest::SrfData d = xssfree::tube();
    for (double& k : d.ku) k += 1;
    if (!around_v) return d;
    kvtest::SrfData t = d;
    std::swap(t.mu, t.mv);
    std::swap(t.nu, t.nv);
    std::swap(t.ku, t.kv);
    std::swap(t.formu, t.formv);
    const int cu = d.nu + d.mu, cv = d.nv + d.mv, np = 4;
    t.pts.clear();
    for (int i = 0; i < cu; ++i)
        for (int j = 0; j < cv; ++j)
            t.pts.insert(t.pts.end(), d.pts.begin() + (j * cu + i) * np,
                         d.pts.begin() + (j * cu + i + 1) * np);
    return t;
}

TEST(XSrfSrfFree, PointsOnBothEndsOfAClosedDirectionShareTheSeam)
{
    kv_init();
    ssilink::Srf B(kvtest::make_srf(xssfree::upright_sheet(0).data()));
    ASSERT_NE(B.s, nullptr);
    for (bool around_v : {false, true}) {
        ssilink::Srf A(kvtest::make_srf(shifted_tube(around_v)));
        ASSERT_NE(A.s, nullptr);
        const int w = around_v ? 1 : 0;
        for (int form : {2, 1, 0}) {
            SCOPED_TRACE(testing::Message() << around_v << " " << form);
            (around_v ? A.s->formv : A.s->formu) = form;
            // The seam is x = 0.8, y = 0; B's (u, v) is (x + 2, z + 2).
            auto at = [&](double around, double along, int type, int key) {
                return around_v ? ssilink::make_pt(A.s, B.s, along, around, 2.8, 2 + 2 * along,
                                                   type, key)
                                : ssilink::make_pt(A.s, B.s, around, along, 2.8, 2 + 2 * along,
                                                   type, key);
            };
            KV_SSI_TPT* P = at(1, 0.2, -1, 1);
            KV_SSI_TPT* Q = at(5, 0.7, 1, 2);
            EXPECT_LT(std::hypot(P->P[0] - 0.8, P->P[1]), 1e-12);
            EXPECT_LT(std::hypot(Q->P[0] - 0.8, Q->P[1]), 1e-12);
            int error = 0;
            EXPECT_EQ(kv_ssi_iso_link_side(A.s, B.s, P, Q, 0, w, &error) != 0, form > 0);
            EXPECT_EQ(error, 0);
            // Nor are they on one line of the other parameter.
            EXPECT_EQ(kv_ssi_iso_link_side(A.s, B.s, P, Q, 0, 1 - w, &error), 0);
            kv_free_ssi_pt_ring(&P);
            kv_free_ssi_pt_ring(&Q);
        }
    }
}

}  // namespace

}  // namespace x_srf_srf_free_test
