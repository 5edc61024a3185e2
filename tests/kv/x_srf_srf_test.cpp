// The two surface-surface intersection drivers: what they refuse, the
// cheap routes before marching (coincident planar regions, analytic
// pairs), the final joining of the 3-D header's curves, the replacement of
// its points, and what an interrupt leaves behind on both routes.
// Truths: closed forms of planes, squares and cylinders, and dense samples
// of the results against them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/numeric/kv_tick.h"
#include "kv/intersect/ssi/kv_x_srf_srf.h"
#include "kv/intersect/ssi/kv_xss_header.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace x_srf_srf_test {

namespace {

using P3 = std::array<double, 3>;

double dist(const P3& a, const P3& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The progress hook counts its calls and asks to stop (non-zero) at call
// g_stop_at.
int g_ticks = 0;
int g_stop_at = 1 << 30;
int tick_hook(int, int)
{
    return ++g_ticks >= g_stop_at;
}
struct Ticks {
    KV_TICK_FN old;
    explicit Ticks(int stop_at = 1 << 30)
    {
        g_ticks = 0;
        g_stop_at = stop_at;
        old = kv_set_tick_callback(tick_hook);
    }
    ~Ticks() { kv_set_tick_callback(old); }
    Ticks(const Ticks&) = delete;
    Ticks& operator=(const Ticks&) = delete;
};

P3 add(const P3& a, const P3& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

// The parallelogram o + s e1 + t e2, s and t in [0, 1], as a plane; with
// general the same net without the plane's type.
KV_SURFACE* quad(const P3& o, const P3& e1, const P3& e2, bool general = false)
{
    const P3 p1 = add(o, e1), p2 = add(o, e2);
    KV_SURFACE* s = kv_srf_plane_3pt(o.data(), p1.data(), p2.data());
    if (s && general) s->stype = KV_BS_GENERAL;
    return s;
}

// A one-span bicubic over the unit square with heights f at the Greville
// abscissae (exact for maps bilinear in x and y).
KV_SURFACE* sheet(const std::function<double(double, double)>& f)
{
    return kvtest::make_srf(kvtest::greville_bicubic(
        1, 1, [&](double x, double y, int, int) { return P3{x, y, f(x, y)}; }));
}

// The bump z = -0.3 ((x - 1/2)^2 + (y - 1/2)^2) over the unit square,
// exact: the cubic control values of (x - 1/2)^2 are 1/4, -1/12, -1/12,
// 1/4.  Its top (1/2, 1/2, 0).
KV_SURFACE* bump()
{
    kvtest::SrfData d = kvtest::cubic_data(1, 1);
    const double g[4] = {0.25, -1.0 / 12, -1.0 / 12, 0.25};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) d.pts.insert(d.pts.end(), {i / 3.0, j / 3.0, -0.3 * (g[i] + g[j])});
    return kvtest::make_srf(d);
}

KV_CURVE* line(const P3& a, const P3& b)
{
    return kv_crv_line(a.data(), b.data(), 3);
}

// A 3-D header over two surfaces it owns, holding one earlier curve far
// away in x_crvs and one earlier point in x_pts, or empty lists, or none.
struct Hdr {
    KV_XSS_3D_HEADER* h = nullptr;
    KV_SURFACE* a;
    KV_SURFACE* b;
    // earlier: 1 the earlier curve and point, 0 empty lists, -1 no lists.
    Hdr(KV_SURFACE* sa, KV_SURFACE* sb, int earlier = 1) : a(sa), b(sb)
    {
        if (earlier < 0) {
            h = static_cast<KV_XSS_3D_HEADER*>(kv_new(KV_XSS_3D_HEADER_ID));
            h->srfA = a;
            h->srfB = b;
            h->ftol = 1e-4;
            return;
        }
        h = kv_bld_xss3d(a, b, nullptr, nullptr, nullptr, 1e-4);
        if (h && earlier) {
            kv_crvl_add(h->x_crvs, line({40, 40, 40}, {41, 40, 40}));
            const double P[3] = {9, 9, 9};
            kv_cp_list_append(h->x_pts, P, 3);
        }
    }
    ~Hdr()
    {
        kv_free_xss3d(&h);
        if (b != a) kvtest::del(b);
        kvtest::del(a);
    }
    Hdr(const Hdr&) = delete;
    Hdr& operator=(const Hdr&) = delete;
};

struct Sample {
    P3 X;
    int crv;
};
// Points at per + 1 parameters of every member of every curve of the list.
std::vector<Sample> samples(KV_CRVS_LIST* l, int per)
{
    std::vector<Sample> out;
    int k = 0;
    for (KV_CRVS* n = l ? l->crvs0 : nullptr; n; n = n->next, ++k) {
        KV_SPLINE* bs = n->crv->bs0;
        do {
            const double t0 = *bs->node0->t, t1 = *bs->noden->t;
            for (int i = 0; i <= per; ++i) {
                Sample s{{}, k};
                kv_eval_crv_pt(t0 + (t1 - t0) * i / per, bs, s.X.data());
                out.push_back(s);
            }
            bs = bs->next;
        } while (bs != n->crv->bs0);
    }
    return out;
}

// The curve's end points.
void ends(KV_CURVE* c, P3* s, P3* e)
{
    double d[2];
    ASSERT_EQ(kv_crv_domain(c, d), 0);
    kv_eval_crv_pt(d[0], c, s->data());
    kv_eval_crv_pt(d[1], c, e->data());
}

// Whether consecutive members of the curve meet within tol.
bool chained(KV_CURVE* c, double tol)
{
    KV_SPLINE* bs = c->bs0;
    for (int i = 0; i + 1 < c->nbs; ++i, bs = bs->next) {
        P3 e, s;
        kv_eval_crv_pt(*bs->noden->t, bs, e.data());
        kv_eval_crv_pt(*bs->next->node0->t, bs->next, s.data());
        if (dist(e, s) > tol) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Refusals and the box test.

TEST(XSrfSrf, RefusalsAndBoxMissesTouchNothing)
{
    kv_init();
    int status = 77;
    kv_x_srf_srf(nullptr, 0, nullptr, 1, &status);
    EXPECT_EQ(status, 77);
    const P3 O{0, 0, 0};
    struct Row {
        const char* name;
        std::function<KV_SURFACE*()> a, b;  // b null: a given twice
        double tol;
    };
    auto sphere = [](P3 c) {
        return [c] {
            int st = 0;
            return kv_srf_sphere(c.data(), 1.0, &st);
        };
    };
    auto square = [](double z, bool general) {
        return [z, general] { return quad({0, 0, z}, {1, 0, 0}, {0, 1, 0}, general); };
    };
    const Row rows[] = {
        {"the same surface twice", sphere(O), nullptr, 0},
        {"negative tolerance", sphere(O), sphere({1, 0, 0}), -1e-3},
        {"boxes apart", sphere(O), sphere({2.5, 0, 0}), 0.4},
        // The tilted plane's box holds the sheet's, which lies 1.4 from it.
        {"a box on one side of a plane",
         [] { return quad({-7, -7, 7}, {14, 0, -14}, {0, 14, 0}); },
         [] { return sheet([](double x, double y) { return 2 + x * y; }); }, 0.5},
        {"planes 2e-6 apart", square(0, false), square(2e-6, false), 0},
        {"planar nets 2e-6 apart", square(0, true), square(2e-6, true), 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        KV_SURFACE* a = r.a();
        Hdr H(a, r.b ? r.b() : a);
        ASSERT_NE(H.h, nullptr);
        KV_OB* before = kv_copy(H.h);
        Ticks ticks;
        status = 77;
        kv_x_srf_srf(H.h, r.tol, nullptr, 1, &status);
        EXPECT_EQ(status, 77);
        EXPECT_EQ(g_ticks, 0);
        EXPECT_EQ(kv_compare(H.h, before), 0);
        kv_delete(&before);
    }
}

// eps = tolerance + the distance tolerance (1e-6): a sheet whose lowest
// corner stands g above the plane z = 0 passes the box test when g <= eps.
// A run that passes sets the status to 0; a miss leaves it alone.
TEST(XSrfSrf, ToleranceZeroMeansTheDistanceTolerance)
{
    kv_init();
    struct Row {
        double tol, gap;
        bool runs;
    } rows[] = {{0, 0.5e-6, true}, {0, 1.5e-6, false}, {1e-6, 1.5e-6, true}, {1e-6, 2.5e-6, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.tol << " " << r.gap);
        const double g = r.gap;
        Hdr H(quad({-5, -5, 0}, {10, 0, 0}, {0, 10, 0}),
              sheet([g](double x, double y) { return g + 0.2 * x + 0.3 * y + 0.1 * x * y; }));
        int status = 77;
        kv_x_srf_srf(H.h, r.tol, nullptr, 1, &status);
        EXPECT_EQ(status, r.runs ? 0 : 77);
    }
}

// ---------------------------------------------------------------------------
// Coincident planar regions: the overlap of the unit squares at (0, 0) and
// (1/2, 1/2) is the square [1/2, 1]^2, perimeter 2.

// Distance of X from the outline of [1/2, 1]^2 in z = 0.
double off_outline(const P3& X)
{
    const double dx = std::fmin(std::fabs(X[0] - 0.5), std::fabs(X[0] - 1));
    const double dy = std::fmin(std::fabs(X[1] - 0.5), std::fabs(X[1] - 1));
    const bool inx = X[0] > 0.5 - 1e-9 && X[0] < 1 + 1e-9, iny = X[1] > 0.5 - 1e-9 && X[1] < 1 + 1e-9;
    double d = 1e9;
    if (inx) d = std::fmin(d, dy);
    if (iny) d = std::fmin(d, dx);
    return std::hypot(d, X[2]);
}

// The samples run over the whole outline: each of 80 points of it lies
// within 0.01 of a sample, and the samples' chords add up to 2.
void expect_outline(const std::vector<Sample>& s)
{
    double worst = 0, length = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        worst = std::fmax(worst, off_outline(s[i].X));
        if (i > 0 && s[i].crv == s[i - 1].crv) length += dist(s[i].X, s[i - 1].X);
    }
    EXPECT_LT(worst, 1e-9);
    EXPECT_NEAR(length, 2, 1e-6);
    for (int k = 0; k < 80; ++k) {
        const double t = 0.5 * (k % 20) / 20;
        const P3 q = k < 20 ? P3{0.5 + t, 0.5, 0} : k < 40 ? P3{1, 0.5 + t, 0} : k < 60 ? P3{1 - t, 1, 0} : P3{0.5, 1 - t, 0};
        double best = 1e9;
        for (const Sample& x : s) best = std::fmin(best, dist(q, x.X));
        EXPECT_LT(best, 0.01) << k;
    }
}

TEST(XSrfSrf, CoplanarSquaresGiveTheirOverlapOutlineWithoutMarching)
{
    kv_init();
    // Planes with empty lists, planar nets with none (the overlap list
    // made, the others left missing).
    for (bool general : {false, true}) {
        SCOPED_TRACE(general ? "planar nets" : "planes");
        Hdr H(quad({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, general),
              quad({0.5, 0.5, 0}, {1, 0, 0}, {0, 1, 0}, general), general ? -1 : 0);
        Ticks ticks;
        int status = 77;
        kv_x_srf_srf(H.h, 0, nullptr, 1, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(g_ticks, 0);  // the marching stages poll the hook
        if (general) {
            EXPECT_EQ(H.h->x_crvs, nullptr);
            EXPECT_EQ(H.h->x_pts, nullptr);
        } else {
            EXPECT_EQ(H.h->x_crvs->n, 0);
            EXPECT_EQ(H.h->x_pts->n, 0);
        }
        ASSERT_NE(H.h->x_crvs_ov, nullptr);
        ASSERT_EQ(H.h->x_crvs_ov->n, 1);
        KV_CURVE* c = H.h->x_crvs_ov->crvs0->crv;
        EXPECT_EQ(c->nbs, 4);
        EXPECT_TRUE(chained(c, 1e-12));
        P3 s, e;
        ends(c, &s, &e);
        EXPECT_LT(dist(s, e), 1e-12);
        expect_outline(samples(H.h->x_crvs_ov, 40));
    }
}

// ---------------------------------------------------------------------------
// The final joining.

// Ten earlier member splines in eight curves, shuffled, forming two chains
// (six along a zigzag at z = 5, one joint of them 1e-9 apart, and four along
// y at z = 7); an overlap chain of two members given as two curves; an
// empty curve in each list, which adds nothing; a line starting 1e-3
// beyond the end of the second chain; and an
// oblique plane through a cylinder, whose ellipse (semi-axes 1 and 1/cos 30)
// the analytic route gives in pieces.  Afterwards x_crvs holds four
// connected curves and x_crvs_ov one.
TEST(XSrfSrf, JoiningTakesEveryCurveEarlierOnesIncluded)
{
    kv_init();
    int st = 0;
    const P3 c0{0, 0, -3}, c1{0, 0, 3};
    const double th = std::acos(-1.0) / 6;
    const P3 n{std::sin(th), 0, std::cos(th)};
    // The plane through the origin with normal n: a 20 x 20 square.
    const P3 e1{std::cos(th), 0, -std::sin(th)}, e2{0, 1, 0};
    const P3 o{-10 * e1[0] - 10 * e2[0], -10 * e1[1] - 10 * e2[1], -10 * e1[2] - 10 * e2[2]};
    Hdr H(kv_srf_cylinder(c0.data(), c1.data(), 1.0, &st),
          quad(o, {20 * e1[0], 20 * e1[1], 20 * e1[2]}, {0, 20, 0}), 0);
    ASSERT_NE(H.h, nullptr);
    std::vector<P3> a, b;
    for (int i = 0; i <= 6; ++i) a.push_back({double(i), 0.5 * (i % 2), 5});
    for (int i = 0; i <= 4; ++i) b.push_back({0, double(i), 7});
    const P3 gap{0, 0, 1e-9};
    auto A = [&](int i) { return line(a[i], i == 2 ? add(a[3], gap) : a[i + 1]); };
    auto B = [&](int i) { return line(b[i], b[i + 1]); };
    // Two curves of two members each (the emptied second ones freed).
    auto two = [](KV_CURVE* c, KV_CURVE* d) {
        kv_crv_append(c, d);
        kvtest::del(d);
        return c;
    };
    KV_CURVE* a34 = two(A(3), A(4));
    KV_CURVE* a12 = two(A(1), A(2));
    // An empty curve among them adds nothing.
    // A line starting 1e-3 beyond chain B's end stays a curve of its own.
    const P3 l0 = add(b[4], {1e-3, 0, 0}), l1 = add(l0, {0, 1, 0});
    for (KV_CURVE* c : {a34, B(2), A(0), kv_crv_new(3), B(0), line(l0, l1), A(5), a12, B(3), B(1)})
        kv_crvl_add(H.h->x_crvs, c);
    const P3 q0{3, 3, 3}, q1{4, 3, 3}, q2{4, 4, 3};
    kv_crvl_add(H.h->x_crvs_ov, line(q1, q2));
    kv_crvl_add(H.h->x_crvs_ov, kv_crv_new(3));
    kv_crvl_add(H.h->x_crvs_ov, line(q0, q1));
    int status = 77;
    kv_x_srf_srf(H.h, 0, nullptr, 1, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(H.h->x_crvs->n, 4);
    int seen = 0;
    for (KV_CRVS* k = H.h->x_crvs->crvs0; k; k = k->next) {
        KV_CURVE* c = k->crv;
        P3 s, e;
        ends(c, &s, &e);
        EXPECT_TRUE(chained(c, 1e-8));
        if (s[2] == 5) {
            seen |= 1;
            EXPECT_EQ(c->nbs, 6);
            EXPECT_EQ(dist(s, a[0]), 0);
            EXPECT_EQ(dist(e, a[6]), 0);
        } else if (s[2] == 7 && c->nbs == 1) {
            seen |= 8;
            EXPECT_EQ(dist(s, l0), 0);
            EXPECT_EQ(dist(e, l1), 0);
        } else if (s[2] == 7) {
            seen |= 2;
            EXPECT_EQ(c->nbs, 4);
            EXPECT_EQ(dist(s, b[0]), 0);
            EXPECT_EQ(dist(e, b[4]), 0);
        } else {
            // The ellipse: closed, on the cylinder and the plane, its
            // distances from the centre running from 1 to 1 / cos 30.
            seen |= 4;
            EXPECT_LT(dist(s, e), 1e-9);
            KV_CRVS_LIST one{};
            one.crvs0 = k;
            KV_CRVS* next = k->next;
            k->next = nullptr;
            double worst = 0, rmin = 1e9, rmax = 0;
            for (const Sample& x : samples(&one, 200)) {
                const double r = std::hypot(x.X[0], x.X[1]);
                worst = std::fmax(worst, std::fabs(r - 1));
                worst = std::fmax(worst, std::fabs(x.X[0] * n[0] + x.X[2] * n[2]));
                const double R = std::sqrt(x.X[0] * x.X[0] + x.X[1] * x.X[1] + x.X[2] * x.X[2]);
                rmin = std::fmin(rmin, R);
                rmax = std::fmax(rmax, R);
            }
            k->next = next;
            EXPECT_LT(worst, 1e-4);
            EXPECT_NEAR(rmin, 1, 1e-4);
            EXPECT_NEAR(rmax, 1 / std::cos(th), 1e-4);
        }
    }
    EXPECT_EQ(seen, 15);
    ASSERT_EQ(H.h->x_crvs_ov->n, 1);
    KV_CURVE* ov = H.h->x_crvs_ov->crvs0->crv;
    EXPECT_EQ(ov->nbs, 2);
    P3 s, e;
    ends(ov, &s, &e);
    EXPECT_EQ(dist(s, q0), 0);
    EXPECT_EQ(dist(e, q2), 0);
}

// ---------------------------------------------------------------------------
// Points.

// Marching replaces x_pts when it finds reference points (the bump touching
// the plane z = 0 at its top) and leaves it alone otherwise (two crossing
// nets).
TEST(XSrfSrf, MarchingReplacesThePointsOnlyWhenItFindsSome)
{
    kv_init();
    {
        Hdr H(bump(), quad({-5, -5, 0}, {10, 0, 0}, {0, 10, 0}));
        // An overlap list holding only an empty curve is left empty.
        kv_crvl_add(H.h->x_crvs_ov, kv_crv_new(3));
        int status = 77;
        kv_x_srf_srf(H.h, 0, nullptr, 1, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(H.h->x_crvs_ov->n, 0);
        ASSERT_EQ(H.h->x_pts->n, 1);
        const double* P = H.h->x_pts->cp1->P;
        EXPECT_LT(dist({P[0], P[1], P[2]}, {0.5, 0.5, 0}), 1e-5);
        EXPECT_EQ(H.h->x_crvs->n, 1);  // the earlier curve only
    }
    {
        Hdr H(kvtest::make_srf(kvtest::wave_net(2)), kvtest::make_srf(kvtest::wall_net(2)));
        KV_CP_LIST* pts = H.h->x_pts;
        int status = 77;
        kv_x_srf_srf(H.h, 0, nullptr, 1, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(H.h->x_pts, pts);
        ASSERT_EQ(pts->n, 1);
        EXPECT_EQ(pts->cp1->P[0], 9);
        EXPECT_GE(H.h->x_crvs->n, 2);
    }
}

// ---------------------------------------------------------------------------
// Interrupts.

// The interrupt pairs: two crossing bicubics of 2 x 2 spans, and the
// rational cylinder net (closed around, formu 1) with a tilted planar net
// across it.
std::array<KV_SURFACE*, 2> interrupt_pair(int which)
{
    if (which == 0)
        return {kvtest::make_srf(kvtest::wave_net(2)), kvtest::make_srf(kvtest::wall_net(2))};
    kvtest::SrfData tilt;
    tilt.ku = tilt.kv = {-2, 2};
    for (double y : {-2.0, 2.0})
        for (double x : {-2.0, 2.0}) tilt.pts.insert(tilt.pts.end(), {x, y, 1 + 0.3 * x});
    return {kvtest::make_srf(kvtest::cylinder_data(1, 2)), kvtest::make_srf(tilt)};
}

std::array<int, 4> forms_of(KV_SURFACE* a, KV_SURFACE* b)
{
    return {a->formu, a->formv, b->formu, b->formv};
}

// Stopped at any poll, the 3-D route answers -1 at once and leaves the
// header's lists as they were and the surfaces' forms.
TEST(XSrfSrf, AnInterruptLeavesTheHeaderAsItWas)
{
    kv_init();
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which);
        std::array<KV_SURFACE*, 2> s = interrupt_pair(which);
        Hdr H(s[0], s[1]);
        const std::array<int, 4> forms = forms_of(s[0], s[1]);
        EXPECT_EQ(forms[0], which);
        KV_OB* before = kv_copy(H.h);
        int polls = 0;
        {
            std::array<KV_SURFACE*, 2> t = interrupt_pair(which);
            Hdr C(t[0], t[1]);
            Ticks ticks;
            int status = 77;
            kv_x_srf_srf(C.h, 0, nullptr, 1, &status);
            ASSERT_EQ(status, 0);
            EXPECT_GT(C.h->x_crvs->n, 1);
            polls = g_ticks;
        }
        ASSERT_GT(polls, 2);
        for (int k = 1; k <= polls; ++k) {
            SCOPED_TRACE(k);
            Ticks ticks(k);
            int status = 77;
            kv_x_srf_srf(H.h, 0, nullptr, 1, &status);
            EXPECT_EQ(status, -1);
            EXPECT_EQ(g_ticks, k);
            EXPECT_EQ(kv_compare(H.h, before), 0);
            EXPECT_EQ(forms_of(s[0], s[1]), forms);
        }
        kv_delete(&before);
    }
}

// ---------------------------------------------------------------------------
// The working-header route.

struct Work {
    KV_XSS_HEADER h{};
    KV_SURFACE* a;
    KV_SURFACE* b;
    Work(KV_SURFACE* sa, KV_SURFACE* sb, double eps = 1e-6) : a(sa), b(sb)
    {
        h.srfA = a;
        h.srfB = b;
        h.eps = eps;
        h.ftol = 1e-4;
    }
    ~Work()
    {
        kv_free_xss_lists(&h);
        kvtest::del(a);
        kvtest::del(b);
    }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
    std::vector<KV_XSS_PSEG*> psegs() { return kvtest::ring(h.pseg0); }
    std::vector<KV_XSS_CSEG*> csegs() { return kvtest::ring(h.cseg0); }
    std::vector<KV_XSS_REFPT*> refpts() { return kvtest::ring(h.refpt0); }
};

TEST(XSrfSrfEps, ACoincidentRegionIsTheWholeResult)
{
    kv_init();
    for (bool general : {false, true}) {
        SCOPED_TRACE(general ? "planar nets" : "planes");
        Work W(quad({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, general),
               quad({0.5, 0.5, 0}, {1, 0, 0}, {0, 1, 0}, general));
        Ticks ticks;
        int status = 77;
        kv_x_srf_srf_eps(&W.h, nullptr, 1, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(g_ticks, 0);
        const std::vector<KV_XSS_CSEG*> c = W.csegs();
        ASSERT_EQ(c.size(), 4u);
        EXPECT_EQ(W.psegs().size(), 4u);
        KV_CRVS_LIST* l = kv_bld_crvl(nullptr);
        for (KV_XSS_CSEG* s : c) {
            const int codes[4] = {s->lhsA, s->rhsA, s->lhsB, s->rhsB};
            int ten = 0;
            for (int x : codes) ten += std::abs(x) == 10;
            EXPECT_GT(ten, 0);
            kv_crvl_add(l, kv_crv_copy(s->crv, nullptr));
        }
        expect_outline(samples(l, 40));
        kv_crvl_free(&l);
    }
}

// A unit square and a tilted square touching it only at the corner
// (1, 1, 0): the coincident-region pass finds no region but that corner,
// which the result holds once, after a point the header held before.
TEST(XSrfSrfEps, ATouchingCornerIsReportedOnce)
{
    kv_init();
    for (int row = 0; row < 3; ++row) {
        const bool general = row == 1, earlier = row == 2;
        SCOPED_TRACE(row);
        Work W(quad({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, general),
               quad({1, 1, 0}, {1, 0, 1}, {0, 1, 1}, general));
        const double F[3] = {9, 9, 9}, uv[2] = {0, 0};
        if (earlier) W.h.refpt0 = kv_bld_xss_refpt(nullptr, 1, F, F, uv, uv, 0, 0);
        int status = 77;
        kv_x_srf_srf_eps(&W.h, nullptr, 1, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(W.csegs().size(), 0u);
        const std::vector<KV_XSS_REFPT*> r = W.refpts();
        ASSERT_EQ(r.size(), earlier ? 2u : 1u);
        const KV_XSS_REFPT* c = r.back();
        EXPECT_LT(dist({c->Va[0], c->Va[1], c->Va[2]}, {1, 1, 0}), 1e-9);
        if (earlier) {
            EXPECT_EQ(r[0]->Va[0], 9);
        }
    }
}

// The unit square in z = 0 and the square standing across it in x = 1/2
// meet in the segment x = 1/2, z = 0, y in [0, 1]; a segment the header
// held before is no coincident region, and marching adds the crossing: its
// 3-D curve on that line from end to end, both p-curves mapping onto it.
TEST(XSrfSrfEps, MarchingAddsToEarlierSegments)
{
    kv_init();
    for (bool earlier : {false, true}) {
        SCOPED_TRACE(earlier);
        Work W(quad({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, true), quad({0.5, -0.5, -0.5}, {0, 2, 0}, {0, 0, 1}, true));
        if (earlier)
            W.h.cseg0 = kv_bld_xss_cseg(nullptr, 2, 3, line({9, 9, 9}, {9, 9, 10}), nullptr, nullptr, 0, 0, 0,
                                        0, 0, 0);
        int status = 77;
        kv_x_srf_srf_eps(&W.h, nullptr, 1, &status);
        EXPECT_EQ(status, 0);
        std::vector<KV_XSS_CSEG*> c = W.csegs();
        ASSERT_EQ(c.size(), earlier ? 2u : 1u);
        const KV_XSS_CSEG* s = c.back();
        ASSERT_TRUE(s->crv && s->pcrvA && s->pcrvB);
        double d[3][2];
        const KV_CURVE* crvs[3] = {s->crv, s->pcrvA, s->pcrvB};
        for (int k = 0; k < 3; ++k) ASSERT_EQ(kv_crv_domain(const_cast<KV_CURVE*>(crvs[k]), d[k]), 0);
        double worst = 0, ymin = 1e9, ymax = -1e9;
        for (int i = 0; i <= 100; ++i) {
            P3 X, SA, SB;
            double ua[2], ub[2];
            kv_eval_crv_pt(d[0][0] + (d[0][1] - d[0][0]) * i / 100, s->crv, X.data());
            kv_eval_crv_pt(d[1][0] + (d[1][1] - d[1][0]) * i / 100, s->pcrvA, ua);
            kv_eval_crv_pt(d[2][0] + (d[2][1] - d[2][0]) * i / 100, s->pcrvB, ub);
            kv_eval_srf_pt(ua[0], ua[1], W.a, SA.data());
            kv_eval_srf_pt(ub[0], ub[1], W.b, SB.data());
            worst = std::fmax(worst, std::hypot(X[0] - 0.5, X[2]));
            worst = std::fmax(worst, std::fmax(dist(SA, X), dist(SB, X)));
            ymin = std::fmin(ymin, X[1]);
            ymax = std::fmax(ymax, X[1]);
        }
        EXPECT_LT(worst, 1e-4);
        EXPECT_NEAR(ymin, 0, 1e-6);
        EXPECT_NEAR(ymax, 1, 1e-6);
    }
}

// Vertex numbers on the working-header route: the two points a hit makes
// share its one new number, so trace points share a number exactly when
// they lie at one place; the segments' ends carry their points' numbers;
// no trace point keeps an owner once the working record is gone.
// Crossing bicubics; the bump cut by the plane z = -0.06 below its top (a
// loop inside one patch pair, found by splitting it); and the trough
// z = (x - 1/2)^2 - 0.05 cut by z = 0 in two lines.
TEST(XSrfSrfEps, OneVertexNumberPerPlace)
{
    kv_init();
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        KV_SURFACE* a = row == 0 ? kvtest::make_srf(kvtest::wave_net(2)) : row == 1 ? bump() : nullptr;
        if (row == 2) {
            kvtest::SrfData d = kvtest::cubic_data(1, 1);
            const double g[4] = {0.25, -1.0 / 12, -1.0 / 12, 0.25};
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) d.pts.insert(d.pts.end(), {i / 3.0, j / 3.0, g[i] - 0.05});
            a = kvtest::make_srf(d);
        }
        const double c = row == 1 ? -0.06 : 0;
        Work W(a, row == 0 ? kvtest::make_srf(kvtest::wall_net(2)) : quad({-1, -1, c}, {3, 0, 0}, {0, 3, 0}),
               1e-3);
        int status = 77;
        kv_x_srf_srf_eps(&W.h, nullptr, 1, &status);
        ASSERT_EQ(status, 0);
        std::vector<KV_SSI_TPT*> pts;
        for (KV_XSS_PSEG* g : W.psegs())
            for (KV_SSI_TPT* p : kvtest::ring(g->first)) {
                pts.push_back(p);
                EXPECT_EQ(p->owner, nullptr);
            }
        ASSERT_GE(pts.size(), 4u);
        if (row == 2) {
            EXPECT_EQ(W.psegs().size(), 2u);
        }
        int shared = 0;
        for (size_t i = 0; i < pts.size(); ++i)
            for (size_t j = i + 1; j < pts.size(); ++j) {
                const double d = dist({pts[i]->P[0], pts[i]->P[1], pts[i]->P[2]},
                                      {pts[j]->P[0], pts[j]->P[1], pts[j]->P[2]});
                const bool same = pts[i]->V_id == pts[j]->V_id;
                shared += same;
                EXPECT_EQ(same, d < 1e-6) << pts[i]->V_id << " " << pts[j]->V_id << " " << d;
            }
        EXPECT_EQ(shared > 0, row < 2);
        for (KV_XSS_CSEG* c : W.csegs()) {
            bool found = false;
            for (KV_XSS_PSEG* g : W.psegs())
                found |= g->first->V_id == c->V_id0 && g->last->V_id == c->V_id1;
            EXPECT_TRUE(found);
        }
        if (row != 2) continue;
        // The lines x = 1/2 -+ sqrt(0.05), z = 0, y over [0, 1].
        ASSERT_EQ(W.csegs().size(), 2u);
        double worst = 0, xs[2] = {0, 0};
        int k = 0;
        for (KV_XSS_CSEG* c : W.csegs()) {
            double d[2];
            ASSERT_EQ(kv_crv_domain(c->crv, d), 0);
            double ymin = 1e9, ymax = -1e9;
            for (int i = 0; i <= 50; ++i) {
                P3 X;
                kv_eval_crv_pt(d[0] + (d[1] - d[0]) * i / 50, c->crv, X.data());
                worst = std::fmax(worst, std::fabs(X[2]));
                worst = std::fmax(worst, std::fabs(std::fabs(X[0] - 0.5) - std::sqrt(0.05)));
                ymin = std::fmin(ymin, X[1]);
                ymax = std::fmax(ymax, X[1]);
                xs[k] = X[0];
            }
            EXPECT_NEAR(ymin, 0, 1e-6);
            EXPECT_NEAR(ymax, 1, 1e-6);
            ++k;
        }
        EXPECT_LT(worst, 1e-4);
        EXPECT_GT(std::fabs(xs[0] - xs[1]), 0.4);  // one on each side
    }
}

// Stopped at any poll: -1, and every trace point left in the header's
// psegs belongs to no patch pair (the pairs went with the working record);
// the forms are back.
TEST(XSrfSrfEps, AnInterruptLeavesPsegsWithoutOwners)
{
    kv_init();
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which);
        int polls = 0;
        {
            std::array<KV_SURFACE*, 2> s = interrupt_pair(which);
            Work W(s[0], s[1], 1e-3);
            Ticks ticks;
            int status = 77;
            kv_x_srf_srf_eps(&W.h, nullptr, 1, &status);
            ASSERT_EQ(status, 0);
            EXPECT_FALSE(W.csegs().empty());
            polls = g_ticks;
        }
        ASSERT_GT(polls, 2);
        int with_psegs = 0;
        for (int k = 1; k <= polls; ++k) {
            SCOPED_TRACE(k);
            std::array<KV_SURFACE*, 2> s = interrupt_pair(which);
            const std::array<int, 4> forms = forms_of(s[0], s[1]);
            Work W(s[0], s[1], 1e-3);
            Ticks ticks(k);
            int status = 77;
            kv_x_srf_srf_eps(&W.h, nullptr, 1, &status);
            EXPECT_EQ(status, -1);
            EXPECT_EQ(g_ticks, k);
            EXPECT_EQ(forms_of(s[0], s[1]), forms);
            with_psegs += !W.psegs().empty();
            for (KV_XSS_PSEG* g : W.psegs())
                for (KV_SSI_TPT* p : kvtest::ring(g->first)) EXPECT_EQ(p->owner, nullptr);
        }
        EXPECT_GT(with_psegs, 0);
    }
}

}  // namespace

}  // namespace x_srf_srf_test
