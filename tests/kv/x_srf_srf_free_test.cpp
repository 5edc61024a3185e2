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
#include <tuple>
#include <vector>

#include "kv/eval/kv_crv_eval.h"
#include "kv/intersect/ssi/kv_x_srf_srf.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/kv_crv_ring.h"
#include "kv/object/kv_init.h"
#include "kv/object/kv_ob.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "x_srf_srf_free_fixtures.h"
#include "xss_drive_fixtures.h"
#include "xss_test_util.h"

namespace {

using P3 = std::array<double, 3>;
using kvtest::SrfData;
using xssfree::Graph;

constexpr double kPi = 3.14159265358979323846;

double dist(const P3& a, const P3& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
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
        return P3{c[0] + std::cos(ph) * std::cos(th), c[1] + std::cos(ph) * std::sin(th), c[2] + std::sin(ph)};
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

// Distance from X to the sampled curves: the nearest sample, refined by
// Newton on its member spline.
double curve_dist(const P3& X, const std::vector<CurveSample>& S)
{
    double best = 1e300;
    const CurveSample* near = nullptr;
    for (const CurveSample& s : S)
        if (dist(X, s.X) < best) {
            best = dist(X, s.X);
            near = &s;
        }
    if (!near) return best;
    const double t0 = *near->bs->node0->t, t1 = *near->bs->noden->t;
    double t = near->t;
    for (int it = 0; it < 20; ++it) {
        P3 C, D1, D2;
        kv_eval_crv_d2(t, near->bs, C.data(), D1.data(), D2.data());
        best = std::fmin(best, dist(X, C));
        double f = 0, df = 0;
        for (int k = 0; k < 3; ++k) {
            f += (C[k] - X[k]) * D1[k];
            df += D1[k] * D1[k] + (C[k] - X[k]) * D2[k];
        }
        if (df <= 0) break;
        t = std::fmin(t1, std::fmax(t0, t - f / df));
    }
    P3 C;
    kv_eval_crv_pt(t, near->bs, C.data());
    return std::fmin(best, dist(X, C));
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
    double far = 0;   // worst distance of a crossing from the result
    double off = 0;   // worst distance of a result sample from either surface
};

Verdict judge(const Truth& A, const Truth& B, const std::vector<KV_CURVE*>& crvs, int n, int steps)
{
    Verdict v;
    std::vector<CurveSample> S;
    for (KV_CURVE* c : crvs) sample_curve(c, 40, &S);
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
void pcurves_off(const KV_XSS_CSEG* c, const Truth& A, const Truth& B, double* to_crv, double* to_other)
{
    std::vector<CurveSample> S;
    sample_curve(c->crv, 40, &S);
    for (const auto& [pc, on, other] :
         {std::tuple<KV_CURVE*, const Truth*, const Truth*>{c->pcrvA, &A, &B}, {c->pcrvB, &B, &A}}) {
        ASSERT_NE(pc, nullptr);
        std::vector<CurveSample> T;
        sample_curve(pc, 40, &T);
        for (const CurveSample& t : T) {
            const std::vector<double> P = kvtest::srf_sum(on->net, t.X[0], t.X[1], 1, 1, 0, 0);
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
constexpr double kOnSurfaces = 1.25 * kFtol;

struct Transversal {
    const char* name;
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
    return {{"crossing", of(xssfree::crossing_sheet()), of(xssfree::crossing_wall()), 1, false, 40, {0.5, 4}},
            {"loop in one patch pair", of(xssfree::loop_cap()), of(xssfree::loop_sheet()), 1, true, 30, {}},
            {"bump through a plane", of(xssfree::bump()), flat_truth(-0.06), 1, true, 30, {}},
            {"bump, loop near its sides", of(xssfree::bump()), flat_truth(-0.07), 1, true, 30, {}},
            {"bump, corners cut off", of(xssfree::bump()), flat_truth(-0.12), 4, false, 30, {}},
            {"sphere net", sphere_truth(), of(xssfree::sphere_sheet()), 1, true, 50, {}},
            {"periodic tube", tube_truth(), of(xssfree::tube_sheet()), 1, true, 50, {}}};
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
        EXPECT_LT(to_crv, 2 * kFtol);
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
        const SrfData a = xssfree::touch(1, Q[0], Q[1]).data(), b = xssfree::touch(-1, Q[0], Q[1]).data();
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
        const std::vector<KV_XSS_REFPT*> refs = kvtest::ring(run.h.refpt0);
        ASSERT_FALSE(refs.empty());
        int contacts = 0;
        for (KV_XSS_REFPT* q : refs) {
            EXPECT_LT(dist(P3{q->Va[0], q->Va[1], q->Va[2]}, Q), 1e-6);
            EXPECT_LT(dist(P3{q->Vb[0], q->Vb[1], q->Vb[2]}, Q), 1e-6);
            if (std::abs(q->ptype) == 1) ++contacts;
        }
        EXPECT_EQ(contacts, 1);
    }
}

}  // namespace
