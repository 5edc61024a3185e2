// Ruling sweeps: every sample of the fitted curves satisfies both implicit
// equations within the fit tolerance, the traces cover the closed-form
// curve inside both domains, and configurations of rulings give lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_kn.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/analytic/kv_x_ss_sweep.h"
#include "kv/intersect/analytic/kv_xss_sweep.h"
#include "kv/intersect/analytic/kv_xss_util.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv_test_util.h"
#include "xss_test_util.h"

namespace x_ss_sweep_test {

namespace {

using xsst::P3;
using xsst::dot;
using xsst::sub;
using xsst::add;
using xsst::scale;
using xsst::cross;
using xsst::len;
using xsst::unit;

using xsst::Surf;
using xsst::plane;
using xsst::sphere;
using xsst::cyl;
using xsst::cone;

struct Pair : xsst::Pair {
    using xsst::Pair::Pair;
};

using xsst::Sample;
using xsst::samples;
int nsplines(KV_CRVS_LIST* l, int deg)
{
    int n = 0;
    if (!l) return 0;
    for (KV_CRVS* c = l->crvs0; c; c = c->next) {
        KV_SPLINE* bs = c->crv->bs0;
        do {
            if (bs->m == deg) ++n;
            bs = bs->next;
        } while (bs != c->crv->bs0);
    }
    return n;
}

}  // namespace

using Routine = int (*)(KV_XSS_3D_HEADER*, int, int*);
int cne_cne(KV_XSS_3D_HEADER* h, int, int* err)
{
    return kv_x_cne_cne(h, err);
}
// The sphere-cone rows give the cone first, so the routine sees the swap
// the other way round (its swap 1: the sphere is srfB).
int cne_sph(KV_XSS_3D_HEADER* h, int swap, int* err)
{
    return kv_x_sph_cne(h, 1 - swap, err);
}

// One configuration: A is srfA unless swapped (then the routine's
// first-named surface is srfB).
struct Case {
    const char* name;
    Routine fn;
    Surf a, b;  // a the routine's first-named surface
    int res;    // 0 declined
    int fitted, lines, pts;
    double line_len = 0;  // length of every line, 0 unchecked
    bool one_way = false;  // the exchanged pair is another configuration
};

// Points of the true intersection inside both domains, found on the
// test's own parametrisation of `a` (a cylinder or cone: angle and height)
// by sign changes of b's function along each ruling.
std::vector<P3> truth(const Surf& a, const Surf& b)
{
    std::vector<P3> out;
    const P3 w = unit(sub(a.b, a.a));
    const double L = len(sub(a.b, a.a));
    const P3 t = std::fabs(w[0]) < 0.9 ? P3{1, 0, 0} : P3{0, 1, 0};
    const P3 e1 = unit(cross(w, t)), e2 = cross(w, e1);
    const double r1 = a.kind == 2 ? a.r0 : a.r1;
    auto X = [&](double ph, double h) {
        const double rr = a.r0 + (r1 - a.r0) * h / L;
        return add(add(a.a, scale(h, w)), add(scale(rr * std::cos(ph), e1), scale(rr * std::sin(ph), e2)));
    };
    auto inside_b = [&](const P3& P) {
        if (b.kind == 2 || b.kind == 3) {
            const double h = dot(sub(P, b.a), unit(sub(b.b, b.a)));
            return h > 1e-6 && h < len(sub(b.b, b.a)) - 1e-6;
        }
        return true;
    };
    const int nh = 600;
    for (int i = 0; i < 360; ++i) {
        const double ph = 2 * M_PI * i / 360;
        double h0 = 1e-6, f0 = b.f(X(ph, h0));
        for (int j = 1; j <= nh; ++j) {
            const double h1 = 1e-6 + (L - 2e-6) * j / nh, f1 = b.f(X(ph, h1));
            if ((f0 < 0) != (f1 < 0)) {
                double lo = h0, hi = h1, flo = f0;
                for (int k = 0; k < 60; ++k) {
                    const double m = 0.5 * (lo + hi), fm = b.f(X(ph, m));
                    if ((fm < 0) == (flo < 0))
                        lo = m, flo = fm;
                    else
                        hi = m;
                }
                const P3 P = X(ph, 0.5 * (lo + hi));
                if (inside_b(P)) out.push_back(P);
            }
            h0 = h1;
            f0 = f1;
        }
    }
    return out;
}

// How far X lies beyond the height range of a cylinder or cone (0 inside
// it, and for the other kinds).
double beyond_heights(const Surf& a, const P3& X)
{
    if (a.kind != 2 && a.kind != 3) return 0.0;
    const double L = len(sub(a.b, a.a)), h = dot(sub(X, a.a), unit(sub(a.b, a.a)));
    return std::max({0.0, -h, h - L});
}

// The largest distance from a true point to the nearest sample.
double gap(const std::vector<P3>& t, const std::vector<Sample>& s)
{
    double worst = 0;
    for (const P3& P : t) {
        double best = 1e9;
        for (const Sample& x : s) best = std::min(best, len(sub(P, x.X)));
        worst = std::max(worst, best);
    }
    return worst;
}

void run(const Case& c, bool swap, bool print = false)
{
    SCOPED_TRACE(std::string(c.name) + (swap ? ", swapped" : ""));
    KV_SURFACE* sa = c.a.make();
    KV_SURFACE* sb = c.b.make();
    const double ftol = 1e-5;
    Pair f(swap ? sb : sa, swap ? sa : sb, ftol);
    int err = 0;
    const int res = c.fn(f.h, swap ? 1 : 0, &err);
    const auto s = samples(f.h->x_crvs, 64);
    const int fitted = nsplines(f.h->x_crvs, 3) + nsplines(f.h->x_crvs, 2);
    const int lines = nsplines(f.h->x_crvs, 1);
    double worst = 0, outside = 0;
    for (const Sample& x : s) {
        worst = std::max({worst, std::fabs(c.a.f(x.X)), std::fabs(c.b.f(x.X))});
        outside = std::max({outside, beyond_heights(c.a, x.X), beyond_heights(c.b, x.X)});
    }
    if (print) printf("%s: res %d err %d fitted %d lines %d pts %d worst %g\n", c.name, res, err, fitted, lines, f.npts(), worst);
    EXPECT_EQ(res, c.res);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(fitted > 0, c.fitted > 0);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(f.npts(), c.pts);
    EXPECT_LE(worst, lines && !fitted ? 1e-10 : ftol);
    EXPECT_LE(outside, ftol);
    if (c.line_len > 0) {
        for (KV_CRVS* k = f.h->x_crvs ? f.h->x_crvs->crvs0 : nullptr; k; k = k->next) {
            KV_SPLINE* bs = k->crv->bs0;
            const P3 A{bs->node0->Pw[0], bs->node0->Pw[1], bs->node0->Pw[2]};
            const P3 B{bs->noden->Pw[0], bs->noden->Pw[1], bs->noden->Pw[2]};
            EXPECT_NEAR(len(sub(A, B)), c.line_len, 1e-9);
        }
    }
    if (c.a.kind >= 2 && fitted) {
        const auto t = truth(c.a, c.b);
        EXPECT_GT(t.size(), 100u);
        EXPECT_LT(gap(t, s), 0.05);
    }
    for (int i = 0; i < f.npts(); ++i) {
        KV_CPOINT* p = f.h->x_pts->cp1;
        for (int k = 0; k < i; ++k) p = p->next;
        const P3 X{p->P[0], p->P[1], p->P[2]};
        EXPECT_NEAR(c.a.f(X), 0, 1e-7);
        EXPECT_NEAR(c.b.f(X), 0, 1e-7);
    }
}

// Cases of every pair; lines and touching points per configuration.
const Case kCases[] = {
    {"cylinder, oblique plane: ellipse arcs", kv_x_cyl_pln, cyl({0, 0, -3}, {0, 0, 3}, 1), plane({0, 0, 0.5}, {0.3, 0, 1}), 1, 1, 0, 0},
    // The same moved so that the first point swept lies at the origin.
    {"cylinder, oblique plane: ellipse from the origin", kv_x_cyl_pln, cyl({0, -1, -3.5}, {0, -1, 2.5}, 1), plane({0, -1, 0}, {0.3, 0, 1}), 1, 1, 0, 0},
    // The ellipse rises over the cylinder's top across a knot line and
    // comes back 1.5e-4 past it: the arc ends on the top both times.
    {"cylinder, plane leaving the top just before a knot line", kv_x_cyl_pln, cyl({0, 0, -3}, {0, 0, 3}, 1), plane({0, 0, 1.2448348762192545}, {-1.7553089316961799, -0.95858779165375152, 1}), 1, 1, 0, 0},
    {"cylinder, perpendicular plane: circle arcs", kv_x_cyl_pln, cyl({0, 0, -3}, {0, 0, 3}, 1), plane({0, 0, 0.5}, {0, 0, 1}), 1, 1, 0, 0},
    {"cylinder, plane cutting the end: arcs in the domain", kv_x_cyl_pln, cyl({0, 0, -3}, {0, 0, 3}, 1), plane({0, 0, 2.5}, {1, 0, 1.5}), 1, 1, 0, 0},
    {"cylinder, plane along the axis: two lines", kv_x_cyl_pln, cyl({0, 0, -3}, {0, 0, 3}, 1), plane({0.5, 0, 0}, {1, 0, 0}), 1, 0, 2, 0, 6},
    {"cylinder, tangent plane: one line", kv_x_cyl_pln, cyl({0, 0, -3}, {0, 0, 3}, 1), plane({1, 0, 0}, {1, 0, 0}), 1, 0, 1, 0, 6},
    {"cylinder, plane apart", kv_x_cyl_pln, cyl({0, 0, -3}, {0, 0, 3}, 1), plane({0, 0, 5}, {0.3, 0, 1}), 1, 0, 0, 0},
    {"cone, oblique plane: ellipse", kv_x_cne_pln, cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), plane({0, 0, 1.5}, {0.3, 0.1, 1}), 1, 1, 0, 0},
    {"cone, steep plane: hyperbola", kv_x_cne_pln, cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), plane({0.4, 0, 1.5}, {1, 0, 0.1}), 1, 1, 0, 0},
    {"cone, plane through the apex: two rulings", kv_x_cne_pln, cone({0, 0, 0}, {0, 0, 3}, 0, 2), plane({0, 0, 0}, {1, 0, 0}), 1, 0, 2, 0, std::sqrt(13.0)},
    {"sphere centred on the cone's axis: two circles", cne_sph, cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), sphere({0, 0, 1.5}, 1.5), 1, 2, 0, 0},
    {"sphere through the apex: the branch leaving it", cne_sph, cone({0, 0, 0}, {0, 0, 3}, 0, 2), sphere({0, 0, 1}, 1), 1, 1, 0, 1},
    // The upper branch rises over the cone's top and comes back 1e-4 rad
    // past a knot ruling where only the lower branch lies on both.
    {"sphere over the cone's top, the upper branch back just past a knot ruling", cne_sph, cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), sphere({1.120043075718385, -0.43070118241688155, 2}, 1.4), 1, 1, 0, 0},
    {"sphere touching the cone", cne_sph, cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), sphere({1.6972135954999579, 0.0, 1.276393202250021}, 0.5), 1, 0, 0, 1},
    {"sphere apart", cne_sph, cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), sphere({5, 0, 1}, 0.5), 1, 0, 0, 0},
    {"cylinder and cone", kv_x_cyl_cne, cyl({0.3, 0, -3}, {0.3, 0, 4}, 0.8), cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), 1, 2, 0, 0},
    {"cone with a ruling along the cylinder's axis", kv_x_cyl_cne, cyl({0, 0, -1}, {0, 0, 4}, 1), cone({0.2, 0, -0.5}, {0.927606875108999, 0, 2.4104275004359956}, 0.3, 1.05), 1, 1, 0, 0},
    {"two cones", cne_cne, cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), cone({0.2, 0, -1}, {0.2, 0, 4}, 2, 0.4), 1, 2, 0, 0},
    {"two cones sharing an apex: its rulings", cne_cne, cone({0, 0, 0}, {0, 0, 3}, 0, 2), cone({0, 0, 0}, {2, 0, 3}, 0, 1.5), 1, 0, 2, 0},
    {"two cones sharing only the apex", cne_cne, cone({0, 0, 0}, {0, 0, 3}, 0, 2), cone({0, 0, 0}, {0, 0, -3}, 0, 2), 1, 0, 0, 0},
    {"apex of A on cone B: declined", cne_cne, cone({0, 0, 0}, {0, 0, 3}, 0, 2), cone({-1, 0, -1}, {-1, 0, 2}, 0.5, 2), 0, 0, 0, 0, 0, true},
};

TEST(XSweep, ConfigurationsAgainstImplicitEquations)
{
    for (const Case& c : kCases)
        for (bool swap : {false, true})
            if (!swap || !c.one_way) run(c, swap);
}

// A cylinder with 49 knot circles against a steep plane: the seeds outgrow
// the seed list's first allocation (64 points).  Every knot circle inside
// the plane's height range gives its two closed-form points, and every seed
// lies on both surfaces.
TEST(XSweep, KnotIsoPointsBeyondTheFirstAllocation)
{
    const int knots = 49;
    const Surf a = cyl({0, 0, -3}, {0, 0, 3}, 1), b = plane({0, 0, 0}, {1, 0, 0.4});
    KV_SURFACE* sa = a.make();
    const double u0 = *sa->node0->u, u1 = *sa->noden->u;
    for (int i = 1; i <= knots; ++i) ASSERT_EQ(kv_srf_ins_knot_u(u0 + (u1 - u0) * i / (knots + 1), 1, sa, 1e-10), 1);
    Pair f(sa, b.make());
    KV_XSS_PTS seeds;
    int st = 0;
    const int n = kv_xss_knot_iso_pts(f.h->srfA, f.h->srfB, &seeds, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(n, seeds.n);
    for (int i = 0; i < seeds.n; ++i) {
        const P3 X{seeds.p[3 * i], seeds.p[3 * i + 1], seeds.p[3 * i + 2]};
        EXPECT_NEAR(a.f(X), 0, 1e-7);
        EXPECT_NEAR(b.f(X), 0, 1e-7);
    }
    // The plane x = -0.4 z meets the circle at height z at (-0.4 z, +-y, z).
    int expected = 0;
    for (int i = 1; i <= knots; ++i) {
        const double z = -3 + 6.0 * i / (knots + 1), x = -0.4 * z;
        if (std::fabs(x) >= 1) continue;
        for (double y : {std::sqrt(1 - x * x), -std::sqrt(1 - x * x)}) {
            ++expected;
            double best = 1e9;
            for (int k = 0; k < seeds.n; ++k) best = std::min(best, len(sub({x, y, z}, {seeds.p[3 * k], seeds.p[3 * k + 1], seeds.p[3 * k + 2]})));
            EXPECT_LT(best, 1e-9) << z;
        }
    }
    EXPECT_GT(expected, 64);
    EXPECT_GE(seeds.n, expected);
    kv_xss_pts_free(&seeds);
}


namespace {

// Angle roots: A(cos t) = +-sin t B(cos t), checked by substitution.
TEST(TrigPolyRoots, Cases)
{
    struct Case {
        const char* name;
        std::vector<double> A, B;
        std::vector<double> t;  // expected, empty: check by substitution only
        int n;
    } cases[] = {
        {"vanishing", {0, 0}, {0}, {}, -1},
        {"c = 0.5", {-0.5, 1}, {0}, {std::acos(0.5), 2 * M_PI - std::acos(0.5)}, 2},
        {"c = 1 gives one angle", {-1, 1}, {0}, {0}, 1},
        {"c = -1 gives one angle", {1, 1}, {0}, {M_PI}, 1},
        {"no root", {2, 0, 1}, {0}, {}, 0},
        {"cos = sin", {0, 1}, {1}, {M_PI / 4, 3 * M_PI / 4, 5 * M_PI / 4, 7 * M_PI / 4}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double out[16];
        const int n = kv_trig_poly_roots(c.A.data(), (int)c.A.size() - 1, c.B.data(), (int)c.B.size() - 1, out);
        ASSERT_EQ(n, c.n);
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(out[i], c.t[i], 1e-7);
            if (i) {
                EXPECT_LT(out[i - 1], out[i]);
            }
        }
    }
}

TEST(PtIsNew, DistanceTolerance)
{
    double p[9] = {1, 2, 3, 1 + 0.9e-6, 2, 3, 1, 2 + 1.1e-6, 3};
    EXPECT_EQ(kv_pt_is_new(p, 0), 1);
    EXPECT_EQ(kv_pt_is_new(p, 1), 0);
    double q[6] = {1, 2, 3, 1, 2 + 1.1e-6, 3};
    EXPECT_EQ(kv_pt_is_new(q, 1), 1);
}

// Branch +1 runs with increasing angle: the circle nearer the cone's apex
// turns counter-clockwise about the cone's axis (small end to large end),
// the other one clockwise; swapping the surfaces changes neither.
TEST(XSweep, BranchDirections)
{
    for (int swap : {0, 1}) {
        KV_SURFACE* c = cone({0, 0, 0}, {0, 0, 3}, 0.5, 2).make();
        KV_SURFACE* s = sphere({0, 0, 1.5}, 1.5).make();
        Pair f(swap ? s : c, swap ? c : s);
        int err = 0;
        ASSERT_EQ(kv_x_sph_cne(f.h, 1 - swap, &err), 1);
        int seen[2] = {0, 0};
        for (KV_CRVS* k = f.h->x_crvs->crvs0; k; k = k->next) {
            KV_SPLINE* bs = k->crv->bs0;
            do {
                const double t0 = *bs->node0->t, t1 = *bs->noden->t;
                for (int i = 1; i < 8; ++i) {
                    P3 X, T;
                    kv_eval_crv_d1(t0 + (t1 - t0) * i / 8, bs, X.data(), T.data());
                    const double turn = dot(cross({X[0], X[1], 0}, T), {0, 0, 1});
                    const bool low = X[2] < 1.0;
                    EXPECT_GT(low ? turn : -turn, 0) << X[2];
                    seen[low ? 0 : 1] = 1;
                }
                bs = bs->next;
            } while (bs != k->crv->bs0);
        }
        EXPECT_EQ(seen[0] + seen[1], 2);
    }
}

// A cone ruling parallel to the cylinder's axis: the quadratic's leading
// coefficient vanishes there; the point is the linear root, far away or
// none, never an infinity or NaN.  (The pair itself is a row of kCases.)
TEST(XSweep, RulingAlongTheCylinderAxisHasItsPoint)
{
    const double ta = 0.25, sa = ta / std::sqrt(1 + ta * ta), ca = 1 / std::sqrt(1 + ta * ta);
    const Surf cy = cyl({0, 0, -1}, {0, 0, 4}, 1);
    const Surf cn = cone({0.2, 0, -0.5}, {0.2 + 3 * sa, 0, -0.5 + 3 * ca}, 0.3, 1.05);
    KV_SURFACE* a = cy.make();
    KV_SURFACE* b = cn.make();
    Pair f(a, b);
    int st = 0;
    const auto* ycl = static_cast<const KV_CYL_PROP*>(kv_srf_form_rec(a, &st));
    const auto* cne = static_cast<const KV_CNE_PROP*>(kv_srf_form_rec(b, &st));
    ASSERT_TRUE(ycl && cne);
    // The record as the pair routine builds it, then the angle where the
    // ruling runs along w: D has no u, v part.
    KV_SWEEP_REC r{};
    const double H = cne->r2 * cne->length / (cne->r2 - cne->r1);
    double apex[3], toapex[3];
    for (int i = 0; i < 3; ++i) apex[i] = cne->c2[i] - H * cne->axis[i], toapex[i] = -cne->axis[i];
    kv_sweep_rec_frame(&r, ycl->start, ycl->axis);
    kv_sweep_rec_swept(&r, apex, toapex, (cne->r1 - cne->r2) / cne->length, ycl->radius);
    double best = 0, bestA = 1e9;
    for (int i = 0; i < 200000; ++i) {
        const double th = 2 * M_PI * i / 200000;
        const double Du = r.ax[0] + r.k * (std::sin(th) * r.e1[0] + std::cos(th) * r.e2[0]);
        const double Dv = r.ax[1] + r.k * (std::sin(th) * r.e1[1] + std::cos(th) * r.e2[1]);
        if (Du * Du + Dv * Dv < bestA) bestA = Du * Du + Dv * Dv, best = th;
    }
    ASSERT_LT(bestA, 1e-8);
    for (int br : {1, -1}) {
        double P[3] = {0, 0, 0}, T[3] = {0, 0, 0};
        r.branch = br;
        if (kv_cyl_cne_pt(best, &r, P, br)) {
            EXPECT_TRUE(std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]));
            EXPECT_EQ(kv_cyl_cne_eval(best, &r, P, T), 0);
            EXPECT_TRUE(std::isfinite(T[0]) && std::isfinite(T[1]) && std::isfinite(T[2]));
        }
    }
}

}  // namespace

}  // namespace x_ss_sweep_test
