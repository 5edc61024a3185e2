// Fitting traced surface-surface chains into fitted segments, against
// closed forms: chains sampled from the line of two planes, the circle of a
// sphere and a plane, the ellipse of a cylinder and an oblique plane and the
// loop of two cylinders with perpendicular axes, each with exit and entry
// twins wherever it crosses a knot line or a seam.  The fitted curves must
// pass through every chain point with its tangent and stay within the fit
// tolerance of both surfaces' implicit equations.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_xss_fit.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv_srf_util.h"
#include "pole_fixtures.h"
#include "xss_chain_fixture.h"

namespace xss_fit_chains_test {

namespace {

using poletest::Srf;
using Residual = std::function<double(const double* X, int surface)>;

constexpr double kTol = 1e-4;
const double kPi = 3.14159265358979323846;

double deg(double d)
{
    return d * kPi / 180.0;
}

KV_SURFACE* plane3(double x0, double y0, double z0, double x1, double y1, double z1, double x2,
                   double y2, double z2)
{
    kv_init();
    const double a[3] = {x0, y0, z0}, b[3] = {x1, y1, z1}, c[3] = {x2, y2, z2};
    return kv_srf_plane_3pt(a, b, c);
}

// A cylinder of radius r: about z over z in [z0, z0 + h], or (along x) about
// the x axis over x in [z0, z0 + h]; u runs around in four quarter spans
// from the +x (+y) direction.
KV_SURFACE* cylinder(double r, double h, double z0, bool along_x, int formu)
{
    kv_init();
    kvtest::SrfData d = kvtest::cylinder_data(r, h);
    for (size_t i = 0; i + 3 < d.pts.size(); i += 4) {
        const double x = d.pts[i], y = d.pts[i + 1], z = d.pts[i + 2] + z0;
        d.pts[i] = along_x ? z : x;
        d.pts[i + 1] = along_x ? x : y;
        d.pts[i + 2] = along_x ? y : z;
    }
    d.formu = formu;
    return kvtest::make_srf(d);
}

// Headers own their psegs (with their trace points) and csegs.
struct Header {
    KV_XSS_HEADER* h = nullptr;
    Header(KV_SURFACE* A, KV_SURFACE* B)
    {
        h = kv_bld_xss_header(A, B, 1e-6, kTol, nullptr, nullptr, nullptr);
    }
    ~Header()
    {
        KV_OB* ob = h;
        kv_delete(&ob);
    }
    Header(const Header&) = delete;
    Header& operator=(const Header&) = delete;
    // A pseg of the chain (side codes 1, -1, 10, -10).
    KV_XSS_PSEG* add(KV_SSI_TPT* chain)
    {
        KV_XSS_PSEG* s = kv_bld_xss_pseg(h->pseg0, chain, chain->prev, 1, -1, 10, -10);
        if (!h->pseg0) h->pseg0 = s;
        return s;
    }
    int csegs() const
    {
        int n = 0;
        if (KV_XSS_CSEG* c = h->cseg0) do {
                ++n;
                c = c->next;
            } while (c != h->cseg0);
        return n;
    }
};

double len3(const double* a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

// Every member's points at its knots, with unit tangents.
struct KnotPt {
    double P[3], T[3];
};
std::vector<KnotPt> knot_points(KV_CURVE* crv)
{
    std::vector<KnotPt> out;
    KV_SPLINE* bs = crv->bs0;
    do {
        double last = -1e300;
        for (KV_NODE* n = bs->node0;; n = n->next) {
            if (*n->t != last) {
                KnotPt k;
                kv_eval_crv_d1(*n->t, bs, k.P, k.T);
                const double l = len3(k.T);
                for (double& x : k.T) x /= l;
                out.push_back(k);
                last = *n->t;
            }
            if (n == bs->noden) break;
        }
        bs = bs->next;
    } while (bs != crv->bs0);
    return out;
}

// Each point of the chain (an entry twin repeats its exit) is a knot point
// of the curve with the chain's tangent; the count of points that are not.
int points_off(KV_CURVE* crv, KV_SSI_TPT* chain)
{
    const std::vector<KnotPt> kp = knot_points(crv);
    int off = 0;
    KV_SSI_TPT* p = chain;
    do {
        bool on = false;
        for (const KnotPt& k : kp) {
            double d[3] = {k.P[0] - p->P[0], k.P[1] - p->P[1], k.P[2] - p->P[2]};
            const double c = k.T[0] * p->T[0] + k.T[1] * p->T[1] + k.T[2] * p->T[2];
            if (len3(d) < 1e-9 && c > 1 - 1e-9) on = true;
        }
        if (!on) ++off;
        p = p->next;
    } while (p != chain);
    return off;
}

// f at 1001 points of every member.
void each_sample(KV_CURVE* crv, const std::function<void(const double*)>& f)
{
    KV_SPLINE* bs = crv->bs0;
    do {
        const double t0 = *bs->node0->t, t1 = *bs->noden->t;
        for (int i = 0; i <= 1000; ++i) {
            double X[3];
            kv_eval_crv_pt(t0 + (t1 - t0) * i / 1000.0, bs, X);
            f(X);
        }
        bs = bs->next;
    } while (bs != crv->bs0);
}

// The largest residual of dense samples of the curve on either surface.
double worst_residual(KV_CURVE* crv, const Residual& res)
{
    double worst = 0;
    each_sample(crv, [&](const double* X) { worst = std::max({worst, res(X, 0), res(X, 1)}); });
    return worst;
}

// Smallest distance from X to dense samples of the curve.
double dist_to(KV_CURVE* crv, const double* X)
{
    double best = 1e300;
    each_sample(crv, [&](const double* P) {
        const double d[3] = {P[0] - X[0], P[1] - X[1], P[2] - X[2]};
        best = std::min(best, len3(d));
    });
    return best;
}

// The ellipse where the plane z = 1 + x / 2 cuts the unit cylinder about z,
// the cylinder periodic in u.
struct Ellipse {
    Srf cyl{cylinder(1, 2, 0, false, 2)};
    Srf pln{plane3(-2, -2, 0, 2, -2, 2, -2, 2, 0)};
    static void at(double f, double* X)
    {
        X[0] = std::cos(f);
        X[1] = std::sin(f);
        X[2] = 1 + 0.5 * X[0];
    }
    static double residual(const double* X, int s)
    {
        return s == 0 ? std::fabs(std::hypot(X[0], X[1]) - 1)
                      : std::fabs(X[2] - 1 - 0.5 * X[0]) / std::sqrt(1.25);
    }
    // The chain from a0 to a1 degrees in steps of 22.5 degrees.
    KV_SSI_TPT* chain(double a0, double a1, int* vid)
    {
        const int n = static_cast<int>(std::lround((a1 - a0) / 22.5));
        const std::vector<double> s =
            n ? xsstest::steps(deg(a0), deg(a1), n) : std::vector<double>{deg(a0)};
        return xsstest::trace_chain(cyl.s, pln.s, at, s, vid);
    }
};

}  // namespace

TEST(XssFitChains, ClosedFormChainsPassThroughEveryPoint)
{
    kv_init();
    struct Case {
        const char* name;
        KV_SURFACE* A;
        KV_SURFACE* B;
        xsstest::CurveFn C;
        std::vector<double> s;
        Residual res;
        int form;
    };
    const double r = std::sqrt(0.75), c0[3] = {0, 0, 0};
    const Case cases[] = {
        {"line of two planes", plane3(-2, -2, 0, 2, -2, 0, -2, 2, 0),
         plane3(0.3, -2, -2, 0.3, 2, -2, 0.3, -2, 2),
         [](double s, double* X) { X[0] = 0.3, X[1] = s, X[2] = 0; }, xsstest::steps(-1.5, 1.5, 4),
         [](const double* X, int s) { return s == 0 ? std::fabs(X[2]) : std::fabs(X[0] - 0.3); },
         0},
        {"circle of a sphere and a plane", kvtest::make_srf(kvtest::sphere_data(1, c0)),
         plane3(-2, -2, 0.5, 2, -2, 0.5, -2, 2, 0.5),
         [r](double f, double* X) { X[0] = r * std::cos(f), X[1] = r * std::sin(f), X[2] = 0.5; },
         xsstest::steps(0, 2 * kPi, 16),
         [](const double* X, int s) {
             return s == 0 ? std::fabs(len3(X) - 1) : std::fabs(X[2] - 0.5);
         },
         1},
        {"ellipse of a cylinder and an oblique plane", cylinder(1, 2, 0, false, 0),
         plane3(-2, -2, 0, 2, -2, 2, -2, 2, 0), Ellipse::at,
         xsstest::steps(deg(22.5), deg(382.5), 16), Ellipse::residual, 1},
        {"loop of perpendicular cylinders", cylinder(1, 2, -1, false, 0),
         cylinder(0.5, 4, -2, true, 0),
         [](double f, double* X) {
             X[1] = 0.5 * std::cos(f), X[2] = 0.5 * std::sin(f);
             X[0] = -std::sqrt(1 - X[1] * X[1]);
         },
         xsstest::steps(0, 2 * kPi, 16),
         [](const double* X, int s) {
             return s == 0 ? std::fabs(std::hypot(X[0], X[1]) - 1)
                           : std::fabs(std::hypot(X[1], X[2]) - 0.5);
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Srf A(c.A), B(c.B);
        int vid = 1;
        KV_SSI_TPT* chain = xsstest::trace_chain(A.s, B.s, c.C, c.s, &vid);
        ASSERT_NE(chain, nullptr);
        chain->tan = 1;  // carried to the segment's tan0
        xsstest::Work w(A.s, B.s, kTol);
        ASSERT_TRUE(w.ok);
        Header H(A.s, B.s);
        KV_XSS_PSEG* ps = H.add(chain);
        int err = 0;
        ASSERT_EQ(kv_xss_fit_chains(&w.w, H.h, 1, &err), 1);
        EXPECT_EQ(err, 0);
        KV_XSS_CSEG* cs = H.h->cseg0;
        ASSERT_NE(cs, nullptr);
        EXPECT_EQ(cs->V_id0, chain->V_id);
        EXPECT_EQ(cs->V_id1, chain->prev->V_id);
        EXPECT_EQ(cs->tan0, 1);
        EXPECT_EQ(cs->tan1, 0);
        EXPECT_EQ(cs->lhsA, ps->lhsA);
        EXPECT_EQ(cs->rhsA, ps->rhsA);
        EXPECT_EQ(cs->lhsB, ps->lhsB);
        EXPECT_EQ(cs->rhsB, ps->rhsB);
        EXPECT_EQ(cs->pcrvA, nullptr);
        EXPECT_EQ(cs->pcrvB, nullptr);
        KV_CURVE* crv = cs->crv;
        ASSERT_NE(crv, nullptr);
        EXPECT_EQ(crv->dim, 3);
        // The runs meet at the twins and join into one closed or open spline.
        EXPECT_EQ(crv->nbs, 1);
        EXPECT_EQ(crv->form, c.form);
        EXPECT_EQ(points_off(crv, chain), 0);
        EXPECT_LT(worst_residual(crv, c.res), kTol);
        EXPECT_EQ(kv_check(crv), 0);
        // The header holding segments without p-curves is valid by its own check.
        EXPECT_EQ(kv_check(H.h), 0);
    }
}

TEST(XssFitChains, SeamOfPeriodicCylinderHasNoSpanBetweenTwins)
{
    Ellipse e;
    ASSERT_EQ(e.cyl.s->formu, 2);
    int vid = 1;
    KV_SSI_TPT* chain = e.chain(45, 405, &vid);
    ASSERT_NE(chain, nullptr);
    // The chain holds the seam's twins: an exit at u = 4 and its entry at
    // u = 0, the same point.
    int seam = 0;
    for (KV_SSI_TPT* p = chain->next; p != chain->prev; p = p->next)
        if (p->type == 1 && p->sideA.uv[0] == 4.0 && p->next->sideA.uv[0] == 0.0) ++seam;
    ASSERT_EQ(seam, 1);
    xsstest::Work w(e.cyl.s, e.pln.s, kTol);
    ASSERT_TRUE(w.ok);
    Header H(e.cyl.s, e.pln.s);
    H.add(chain);
    for (int refine = 0; refine < 2; ++refine) {
        SCOPED_TRACE(refine);
        int err = 0;
        ASSERT_EQ(kv_xss_fit_chains(&w.w, H.h, refine, &err), 1);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(H.csegs(), 1);  // the earlier run's segment replaced
        EXPECT_EQ(e.cyl.s->formu, 2);
        KV_CURVE* crv = H.h->cseg0->crv;
        ASSERT_EQ(crv->nbs, 1);
        EXPECT_EQ(crv->form, 1);
        EXPECT_EQ(points_off(crv, chain), 0);
        if (refine) {
            EXPECT_LT(worst_residual(crv, Ellipse::residual), kTol);
        }
        // Every span joins two different points: none runs between twins.
        const std::vector<KnotPt> kp = knot_points(crv);
        for (size_t i = 1; i < kp.size(); ++i) {
            const double d[3] = {kp[i].P[0] - kp[i - 1].P[0], kp[i].P[1] - kp[i - 1].P[1],
                                 kp[i].P[2] - kp[i - 1].P[2]};
            EXPECT_GT(len3(d), 1e-3) << i;
        }
    }
}

namespace {

// A surface evaluated through a procedure that notes the forms the surface
// has at each evaluation (bit formu, bit 4 + formv) and evaluates the same
// geometry on a plain copy.
// With g_fail set every evaluation fails.
KV_SURFACE* g_shadow = nullptr;
int g_forms_seen = 0;
bool g_fail = false;

int spy_eval(double u, double v, int nu, int nv, KV_SURFACE* srf, double** out)
{
    g_forms_seen |= (1 << srf->formu) | (1 << (4 + srf->formv));
    if (g_fail) return -1;
    kv_srf_locate(g_shadow, &u, &v);
    return kv_eval_srf_span(u, v, nu, nv, g_shadow, out);
}

// The ellipse's chain a0 .. a1 in a header, with the trees made on the
// plain surfaces and the cylinder then evaluated through spy_eval.
struct Spied {
    Ellipse e;
    xsstest::Work w{e.cyl.s, e.pln.s, kTol};
    Srf shadow{cylinder(1, 2, 0, false, 2)};
    Header H{e.cyl.s, e.pln.s};
    KV_SSI_TPT* chain = nullptr;
    bool ok = false;
    Spied(double a0, double a1)
    {
        int vid = 1;
        chain = e.chain(a0, a1, &vid);
        if (chain) H.add(chain);
        g_shadow = shadow.s;
        g_forms_seen = 0;
        ok = w.ok && chain && kvtest::attach_srf_prc(e.cyl.s, spy_eval);
    }
    ~Spied()
    {
        g_shadow = nullptr;
        g_fail = false;
    }
    Spied(const Spied&) = delete;
    Spied& operator=(const Spied&) = delete;
};

}  // namespace

TEST(XssFitChains, PeriodicDirectionsAreClosedWhileFitting)
{
    Spied sp(45, 405);
    ASSERT_TRUE(sp.ok);
    int err = 0;
    EXPECT_EQ(kv_xss_fit_chains(&sp.w.w, sp.H.h, 1, &err), 1);
    EXPECT_EQ(err, 0);
    // u periodic (2) seen as closed, v open as it was; both back after.
    EXPECT_EQ(g_forms_seen, (1 << 1) | (1 << 4));
    EXPECT_EQ(sp.e.cyl.s->formu, 2);
    EXPECT_EQ(sp.e.cyl.s->formv, 0);
    EXPECT_EQ(points_off(sp.H.h->cseg0->crv, sp.chain), 0);
}

TEST(XssFitChains, RunsFailingOnTheSurfacesAreFittedOnTheLeafPatches)
{
    // The cylinder's evaluation fails once the trees are made: every run is
    // fitted again on its leaf patches, and the chain comes out whole.
    Spied sp(45, 315);
    ASSERT_TRUE(sp.ok);
    g_fail = true;
    int err = 0;
    EXPECT_EQ(kv_xss_fit_chains(&sp.w.w, sp.H.h, 1, &err), 1);
    EXPECT_EQ(err, 0);
    ASSERT_NE(sp.H.h->cseg0, nullptr);
    KV_CURVE* crv = sp.H.h->cseg0->crv;
    EXPECT_EQ(crv->nbs, 1);
    EXPECT_EQ(points_off(crv, sp.chain), 0);
    EXPECT_LT(worst_residual(crv, Ellipse::residual), kTol);
}

TEST(XssFitChains, RunsTwinsAndEmptyChains)
{
    Ellipse e;
    xsstest::Work w(e.cyl.s, e.pln.s, kTol);
    ASSERT_TRUE(w.ok);
    int err = 0;
    {
        // No psegs: 0 at once; a chain of one point gives nothing.
        Header H(e.cyl.s, e.pln.s);
        EXPECT_EQ(kv_xss_fit_chains(&w.w, H.h, 1, &err), 0);
        int vid = 1;
        KV_SSI_TPT* one = e.chain(10, 10, &vid);
        ASSERT_NE(one, nullptr);
        ASSERT_EQ(one->next, one);
        H.add(one);
        EXPECT_EQ(kv_xss_fit_chains(&w.w, H.h, 1, &err), 0);
        EXPECT_EQ(H.h->cseg0, nullptr);
        EXPECT_EQ(err, 0);
    }
    {
        // An exit placed on the spans ahead of it (as the span search may
        // leave a point on a span border): the run starting there starts at
        // its twin, and the chain fits whole.
        int vid = 1;
        KV_SSI_TPT* chain = e.chain(45, 315, &vid);
        ASSERT_NE(chain, nullptr);
        for (KV_SSI_TPT* p = chain->next; p != chain->prev; p = p->next)
            if (p->type == 1) p->sideA.patch = p->next->sideA.patch;
        Header H(e.cyl.s, e.pln.s);
        H.add(chain);
        ASSERT_EQ(kv_xss_fit_chains(&w.w, H.h, 1, &err), 1);
        KV_CURVE* crv = H.h->cseg0->crv;
        EXPECT_EQ(crv->nbs, 1);
        EXPECT_EQ(points_off(crv, chain), 0);
    }
    {
        // A twin that is not of kind -1: the run 90 .. 180 degrees fails on
        // the surfaces and on the patches; the curve is made of the others.
        int vid = 1;
        KV_SSI_TPT* chain = e.chain(45, 315, &vid);
        ASSERT_NE(chain, nullptr);
        int exits = 0;
        for (KV_SSI_TPT* p = chain->next; p != chain->prev; p = p->next)
            if (p->type == 1 && ++exits == 2) p->next->type = 0;
        ASSERT_EQ(exits, 3);
        Header H(e.cyl.s, e.pln.s);
        H.add(chain);
        ASSERT_EQ(kv_xss_fit_chains(&w.w, H.h, 1, &err), 1);
        EXPECT_EQ(err, 0);
        KV_CURVE* crv = H.h->cseg0->crv;
        EXPECT_EQ(crv->nbs, 2);  // 45 .. 90 and 180 .. 315
        EXPECT_EQ(crv->form, -1);
        EXPECT_EQ(points_off(crv, chain), 3);  // 112.5, 135, 157.5
        double X[3];
        Ellipse::at(deg(135), X);
        EXPECT_GT(dist_to(crv, X), 0.1);
        Ellipse::at(deg(200), X);
        EXPECT_LT(dist_to(crv, X), 1e-2);
        EXPECT_LT(worst_residual(crv, Ellipse::residual), kTol);
    }
}

TEST(XssFitRun, LeafPatchesAndTheSurfacesAgree)
{
    Ellipse e;
    xsstest::Work w(e.cyl.s, e.pln.s, kTol);
    ASSERT_TRUE(w.ok);
    int vid = 1;
    // 0 .. 90 degrees lies in the first span of the cylinder.
    KV_SSI_TPT* chain = e.chain(0, 90, &vid);
    ASSERT_NE(chain, nullptr);
    KV_SBX_NODE *la = nullptr, *lb = nullptr;
    ASSERT_EQ(kv_sbx_find_leaf(w.w.treeA, chain->sideA.patch, &la), 1);
    ASSERT_EQ(kv_sbx_find_leaf(w.w.treeB, chain->sideB.patch, &lb), 1);
    KV_SURFACE* pA = kv_bisp_get_bez_hom(la->patch);
    KV_SURFACE* pB = kv_bisp_get_bez_hom(lb->patch);
    for (int use = 0; use < 2; ++use) {
        SCOPED_TRACE(use);
        int err = 0;
        KV_SPLINE* bs =
            kv_xss_fit_run(e.cyl.s, e.pln.s, pA, pB, chain, chain->prev, kTol, 1, use, &err);
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(err, 0);
        KV_CURVE* crv = kv_crv_new(3);
        kv_crv_add_bs(crv, bs);
        EXPECT_EQ(points_off(crv, chain), 0);
        EXPECT_LT(worst_residual(crv, Ellipse::residual), kTol);
        KV_OB* ob = crv;
        kv_delete(&ob);
        // A run of one point, or without patches for the second evaluation.
        EXPECT_EQ(kv_xss_fit_run(e.cyl.s, e.pln.s, pA, pB, chain, chain, kTol, 1, use, &err),
                  nullptr);
        EXPECT_EQ(kv_xss_fit_run(e.cyl.s, e.pln.s, nullptr, nullptr, chain, chain->prev, kTol, 1, 1,
                                 &err),
                  nullptr);
    }
    kv_free_ssi_pt_ring(&chain);
}

TEST(XssFitChains, ErrorStopsAndKeepsEarlierSegments)
{
    // Three arcs of the ellipse, each across a knot line.
    Ellipse e;
    xsstest::Work w(e.cyl.s, e.pln.s, kTol);
    ASSERT_TRUE(w.ok);
    Header H(e.cyl.s, e.pln.s);
    int vid = 1;
    KV_SSI_TPT* chains[3];
    for (int k = 0; k < 3; ++k) {
        chains[k] = e.chain(22.5 + 135 * k, 112.5 + 135 * k, &vid);
        ASSERT_NE(chains[k], nullptr);
        H.add(chains[k]);
    }
    int err = 0;
    kv_alloc_fail_at(1000000000);
    ASSERT_EQ(kv_xss_fit_chains(&w.w, H.h, 1, &err), 3);
    const long made = kv_alloc_count();
    kv_alloc_fail_at(0);
    ASSERT_EQ(err, 0);
    // The heap failing at the last allocation, the third segment's record:
    // the first two stay.
    kv_alloc_fail_at(made);
    EXPECT_EQ(kv_xss_fit_chains(&w.w, H.h, 1, &err), 2);
    kv_alloc_fail_at(0);
    EXPECT_EQ(err, KV_BISP_HEAP);
    EXPECT_EQ(H.csegs(), 2);
    EXPECT_EQ(e.cyl.s->formu, 2);
    // Every allocation failing in turn, with the leaf patches out of reach
    // (so that a failed span is not fitted again on them): either the status
    // is set, the forms are back and the segments made stay whole, or every
    // chain is fitted whole.  A failure never costs a run silently.
    KV_SBX_NODE* trees[2] = {w.w.treeA, w.w.treeB};
    w.w.treeA = w.w.treeB = nullptr;
    int stopped = 0;
    for (long k = 1; k <= made; ++k) {
        err = 0;
        kv_alloc_fail_at(k);
        const int m = kv_xss_fit_chains(&w.w, H.h, 1, &err);
        kv_alloc_fail_at(0);
        ASSERT_EQ(e.cyl.s->formu, 2) << k;
        ASSERT_EQ(m, H.csegs()) << k;
        if (err != 0) ++stopped;
        ASSERT_TRUE(err != 0 || m == 3) << k;
        KV_XSS_CSEG* cs = H.h->cseg0;
        for (int j = 0; j < m; ++j, cs = cs->next)
            ASSERT_EQ(points_off(cs->crv, chains[j]), 0) << k;
    }
    EXPECT_GT(stopped, 0);
    w.w.treeA = trees[0];
    w.w.treeB = trees[1];
}

TEST(XssFitRun, HeapFailureInASpanIsReported)
{
    // Each allocation of a run's fit failing in turn (first span, appended
    // spans, splits of the refinement, boxes): a run comes back whole with
    // no status, or null with KV_BISP_HEAP, never null without a status.
    Ellipse e;
    int vid = 1;
    KV_SSI_TPT* chain = e.chain(0, 90, &vid);
    ASSERT_NE(chain, nullptr);
    int err = 0;
    kv_alloc_fail_at(1000000000);
    KV_SPLINE* clean =
        kv_xss_fit_run(e.cyl.s, e.pln.s, nullptr, nullptr, chain, chain->prev, kTol, 1, 0, &err);
    const long made = kv_alloc_count();
    kv_alloc_fail_at(0);
    ASSERT_NE(clean, nullptr);
    ASSERT_EQ(err, 0);
    int reported = 0;
    for (long k = 1; k <= made; ++k) {
        err = 0;
        kv_alloc_fail_at(k);
        KV_SPLINE* bs = kv_xss_fit_run(e.cyl.s, e.pln.s, nullptr, nullptr, chain, chain->prev, kTol,
                                       1, 0, &err);
        kv_alloc_fail_at(0);
        if (bs) {
            EXPECT_EQ(err, 0) << k;
            EXPECT_EQ(bs->n, clean->n) << k;
        } else {
            EXPECT_EQ(err, KV_BISP_HEAP) << k;
            ++reported;
        }
        kv_bs_free(&bs);
    }
    EXPECT_GT(reported, 0);
    kv_bs_free(&clean);
    kv_free_ssi_pt_ring(&chain);
}

}  // namespace xss_fit_chains_test
