// kv_x_ob_ob and its pair intersectors against closed forms: every point
// must lie within the pair's tolerance of both objects by an independent
// distance (segments, circles, spheres, cylinders, planes, boxes), every
// result curve sampled densely likewise, and the counts are the closed
// form's; each pair runs in both argument orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/kv_pts_arr.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/intersect/face/kv_isect.h"
#include "kv/intersect/face/kv_x_ob_ob.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "face_shell_fixtures.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace x_ob_ob_test {

namespace {

using V3 = std::array<double, 3>;

// Deletes a kernel object when the scope ends.
struct Owned {
    KV_OB* ob;
    explicit Owned(KV_OB* o) : ob(o) {}
    ~Owned()
    {
        if (ob) kv_delete(&ob);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    KV_OB* get() const { return ob; }
};

using Dist = std::function<double(const V3&)>;

double norm(const V3& a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}
V3 sub(const V3& a, const V3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot(const V3& a, const V3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Distances to the closed forms.
Dist seg_d(V3 a, V3 b)
{
    return [a, b](const V3& p) {
        const V3 ab = sub(b, a);
        const double s = std::clamp(dot(sub(p, a), ab) / dot(ab, ab), 0.0, 1.0);
        return norm(sub(p, {a[0] + s * ab[0], a[1] + s * ab[1], a[2] + s * ab[2]}));
    };
}
// The circle about c of radius r in the plane z = c[2].
Dist circle_d(V3 c, double r)
{
    return [c, r](const V3& p) {
        const double rho = std::hypot(p[0] - c[0], p[1] - c[1]);
        return std::hypot(rho - r, p[2] - c[2]);
    };
}
Dist sphere_d(V3 c, double r)
{
    return [c, r](const V3& p) { return std::fabs(norm(sub(p, c)) - r); };
}
// The plane z = h over [x0, x1] x [y0, y1].
Dist rect_d(double h, double x0, double x1, double y0, double y1)
{
    return [=](const V3& p) {
        const double dx = std::max({x0 - p[0], 0.0, p[0] - x1});
        const double dy = std::max({y0 - p[1], 0.0, p[1] - y1});
        return std::sqrt(dx * dx + dy * dy + (p[2] - h) * (p[2] - h));
    };
}
// The boundary of the box [0, L]^3.
Dist box_d(double L)
{
    return [L](const V3& p) {
        double out = 0, in = 1e300;
        for (int k = 0; k < 3; ++k) {
            const double e = std::max({-p[k], 0.0, p[k] - L});
            out += e * e;
            in = std::min({in, std::fabs(p[k]), std::fabs(L - p[k])});
        }
        return out > 0 ? std::sqrt(out) : in;
    };
}
// The cylinder about the z axis of radius r, z in [z0, z1].
Dist cyl_d(double r, double z0, double z1)
{
    return [=](const V3& p) {
        const double dz = std::max({z0 - p[2], 0.0, p[2] - z1});
        return std::hypot(std::hypot(p[0], p[1]) - r, dz);
    };
}
// The parabola (x, x^2, 0), x in [-1, 1], by dense sampling and a
// golden-section refinement.
double parabola_dist(const V3& p)
{
    auto d = [&p](double x) { return norm(sub(p, {x, x * x, 0})); };
    double best = -1;
    for (int i = 0; i <= 2000; ++i) {
        const double x = -1 + i * 0.001;
        if (best < -0.5 || d(x) < d(best)) best = x;
    }
    double lo = std::max(-1.0, best - 0.001), hi = std::min(1.0, best + 0.001);
    for (int k = 0; k < 60; ++k) {
        const double m1 = lo + (hi - lo) * 0.382, m2 = lo + (hi - lo) * 0.618;
        (d(m1) < d(m2) ? hi : lo) = d(m1) < d(m2) ? m2 : m1;
    }
    return d(0.5 * (lo + hi));
}

KV_OB* line(V3 a, V3 b)
{
    return kv_crv_line(a.data(), b.data(), 3);
}
KV_OB* circle(V3 c, double r)
{
    const double a[3] = {c[0] + r, c[1], c[2]}, b[3] = {c[0], c[1] + r, c[2]},
                 d[3] = {c[0] - r, c[1], c[2]};
    int st = 0;
    return kv_crv_circle_3pt(a, b, d, 3, &st);
}
// (x, x^2, 0) for x in [-1, 1]: one quadratic Bezier span.
KV_OB* parabola()
{
    return kvtest::make_spline(3, 2, {-1, -1, 1, 1}, {-1, 1, 0, 0, -1, 0, 1, 1, 0});
}
KV_SURFACE* plane_srf(double h, double lo, double hi)
{
    const double a[3] = {lo, lo, h}, b[3] = {hi, lo, h}, c[3] = {lo, hi, h};
    return kv_srf_plane_3pt(a, b, c);
}
KV_SURFACE* sphere_srf(double r)
{
    const double c[3] = {0, 0, 0};
    int st = 0;
    return kv_srf_sphere(c, r, &st);
}
KV_SURFACE* cyl_srf(double r)
{
    const double P[3] = {0, 0, -2}, Q[3] = {0, 0, 2};
    int st = 0;
    return kv_srf_cylinder(P, Q, r, &st);
}
KV_SHELL* box_shell(double L)
{
    const double P[3] = {0, 0, 0}, D[3] = {L, L, L};
    KV_SHELL* sh = nullptr;
    kv_block_corner_diag(P, D, &sh);
    return sh;
}

std::vector<KV_OB*> curves_of(KV_OB* res)
{
    std::vector<KV_OB*> out;
    if (!res) return out;
    if (kv_type(res) != KV_LIST_ID) return {res};
    auto* l = static_cast<KV_LIST*>(res);
    KV_LIST_LINK* k = l->link0;
    for (int i = 0; k && i < l->length; ++i, k = k->next) out.push_back(k->ob);
    return out;
}

std::vector<V3> samples(KV_OB* c, int n = 200)
{
    std::vector<V3> out;
    double d[2];
    if (kv_domain(c, d) < 0) return out;
    for (int i = 0; i <= n; ++i) {
        V3 P{};
        kv_eval1_0(d[0] + (d[1] - d[0]) * i / n, c, P.data());
        out.push_back(P);
    }
    return out;
}

double length_of(KV_OB* c)
{
    const std::vector<V3> s = samples(c, 2000);
    double L = 0;
    for (size_t i = 1; i < s.size(); ++i) L += norm(sub(s[i], s[i - 1]));
    return L;
}

// One run of kv_x_ob_ob.
struct XRun {
    int rc = 0, n = 0;
    double* pts = nullptr;
    KV_OB* res = nullptr;
    XRun(KV_OB* x, KV_OB* y) { rc = kv_x_ob_ob(x, y, &n, &pts, &res); }
    ~XRun()
    {
        kv_release(pts);
        if (res) kv_delete(&res);
    }
    V3 pt(int i) const { return {pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]}; }
    std::vector<KV_OB*> curves() const { return curves_of(res); }
    double curve_length() const
    {
        double L = 0;
        for (KV_OB* c : curves()) L += length_of(c);
        return L;
    }
};

// Every point and curve sample within tol of both objects.
void expect_on_both(const XRun& r, const Dist& dx, const Dist& dy, double tol, const char* what)
{
    for (int i = 0; i < r.n; ++i) {
        EXPECT_LE(dx(r.pt(i)), tol) << what << " point " << i;
        EXPECT_LE(dy(r.pt(i)), tol) << what << " point " << i;
    }
    for (KV_OB* c : r.curves()) {
        const std::vector<V3> s = samples(c);
        ASSERT_FALSE(s.empty()) << what;
        double worst = 0;
        for (const V3& P : s) worst = std::max({worst, dx(P), dy(P)});
        EXPECT_LE(worst, tol) << what << " curve";
    }
}

struct Pair {
    KV_OB* x;
    KV_OB* y;
    Dist dx, dy;
};

// Both orders: the same code, the same counts, both on both objects.
void both_orders(const Pair& p, double tol, int rc, int points, int curves, const char* what)
{
    for (int order = 0; order < 2; ++order) {
        SCOPED_TRACE(order ? "y, x" : "x, y");
        XRun r(order ? p.y : p.x, order ? p.x : p.y);
        EXPECT_EQ(r.rc, rc) << what;
        if (points >= 0) {
            EXPECT_EQ(r.n, points) << what;
        }
        if (curves >= 0) {
            EXPECT_EQ(static_cast<int>(r.curves().size()), curves) << what;
        }
        expect_on_both(r, p.dx, p.dy, tol, what);
    }
}

constexpr double kEps = 0.002;  // twice the fine tolerance

}  // namespace

TEST(XObOb, SegmentsAndCurvesInClosedForm)
{
    kvtest::KernelGuard guard;
    // Crossing at (1, 1).
    {
        Owned a(line({0, 0, 0}, {2, 2, 0})), b(line({0, 2, 0}, {2, 0, 0}));
        both_orders({a.get(), b.get(), seg_d({0, 0, 0}, {2, 2, 0}), seg_d({0, 2, 0}, {2, 0, 0})},
                    1e-9, 0, 1, 0, "crossing");
        XRun r(a.get(), b.get());
        ASSERT_EQ(r.n, 1);
        EXPECT_LT(norm(sub(r.pt(0), {1, 1, 0})), 1e-9);
        EXPECT_EQ(r.res, nullptr);
    }
    // Collinear: the overlap x in [1, 2] as a piece of the first curve, its
    // two ends as points.
    {
        Owned a(line({0, 0, 0}, {2, 0, 0})), b(line({1, 0, 0}, {3, 0, 0}));
        both_orders({a.get(), b.get(), seg_d({0, 0, 0}, {2, 0, 0}), seg_d({1, 0, 0}, {3, 0, 0})},
                    1e-9, 0, 2, 1, "overlap");
        XRun r(a.get(), b.get());
        ASSERT_EQ(r.n, 2);
        EXPECT_LT(norm(sub(r.pt(0), {1, 0, 0})), 1e-9);
        EXPECT_LT(norm(sub(r.pt(1), {2, 0, 0})), 1e-9);
        EXPECT_NEAR(r.curve_length(), 1, 1e-9);
    }
    // (t, t^2) against y = c.
    struct Par {
        double c;
        int rc, points;
    } const pars[] = {{0.01, 0, 2}, {1e-4, 0, -1}, {-0.001, 0, -1}, {-0.003, -5, 0}};
    for (const Par& c : pars) {
        SCOPED_TRACE(c.c);
        Owned p(parabola()), l(line({-2, c.c, 0}, {2, c.c, 0}));
        both_orders({p.get(), l.get(), parabola_dist, seg_d({-2, c.c, 0}, {2, c.c, 0})}, kEps, c.rc,
                    c.points, -1, "parabola");
        XRun r(p.get(), l.get());
        if (c.c > 0 && r.n == 2 && !r.res) {
            EXPECT_NEAR(std::fabs(r.pt(0)[0]), std::sqrt(c.c), 1e-6);
            EXPECT_NEAR(std::fabs(r.pt(1)[0]), std::sqrt(c.c), 1e-6);
        }
        if (c.rc == 0) {
            EXPECT_GE(r.n, 1);
        }
    }
    // The unit circle and the line y = 1 + d.
    struct Tan {
        double d;
        int rc, points;
    } const tans[] = {{-0.01, 0, 2}, {0.0005, 0, -1}, {0.01, -5, 0}};
    for (const Tan& c : tans) {
        SCOPED_TRACE(c.d);
        Owned ci(circle({0, 0, 0}, 1)), l(line({-2, 1 + c.d, 0}, {2, 1 + c.d, 0}));
        both_orders({ci.get(), l.get(), circle_d({0, 0, 0}, 1), seg_d({-2, 1 + c.d, 0}, {2, 1 + c.d, 0})},
                    kEps, c.rc, c.points, -1, "tangency");
        XRun r(ci.get(), l.get());
        if (c.rc == 0) {
            EXPECT_GE(r.n, 1);
        }
        if (c.d < 0 && r.n == 2) {
            const double x = std::sqrt(1 - (1 + c.d) * (1 + c.d));
            EXPECT_NEAR(std::fabs(r.pt(0)[0]), x, 1e-6);
            EXPECT_NEAR(std::fabs(r.pt(1)[0]), x, 1e-6);
        }
    }
}

TEST(XObOb, CurvesAgainstSurfacesFacesAndShells)
{
    kvtest::KernelGuard guard;
    // A line through the unit sphere.
    {
        Owned s(sphere_srf(1)), l(line({-2, 0.3, 0.2}, {2, 0.3, 0.2}));
        both_orders({l.get(), s.get(), seg_d({-2, 0.3, 0.2}, {2, 0.3, 0.2}), sphere_d({0, 0, 0}, 1)},
                    kEps, 0, 2, 0, "sphere");
        XRun r(l.get(), s.get());
        const double x = std::sqrt(1 - 0.13);
        ASSERT_EQ(r.n, 2);
        EXPECT_NEAR(r.pt(0)[0], -x, 1e-6);
        EXPECT_NEAR(r.pt(1)[0], x, 1e-6);
    }
    // A line r + d from a cylinder's axis.
    struct Cyl {
        double d;
        int rc, points;
    } const cyls[] = {{-0.3, 0, 2}, {0.0005, 0, -1}, {0.1, -5, 0}};
    for (const Cyl& c : cyls) {
        SCOPED_TRACE(c.d);
        Owned s(cyl_srf(1)), l(line({1 + c.d, -2, 0.5}, {1 + c.d, 2, 0.5}));
        both_orders({l.get(), s.get(), seg_d({1 + c.d, -2, 0.5}, {1 + c.d, 2, 0.5}), cyl_d(1, -2, 2)},
                    kEps, c.rc, c.points, -1, "cylinder");
        XRun r(l.get(), s.get());
        if (c.rc == 0) {
            EXPECT_GE(r.n, 1);
        }
    }
    // A circle in z = h against the plane z = 0: on it, within eps (the
    // whole circle a curve), or apart.
    struct Lev {
        double h;
        int rc;
    } const levs[] = {{0, 0}, {0.001, 0}, {0.01, -5}, {0.5, -5}};
    for (const Lev& c : levs) {
        SCOPED_TRACE(c.h);
        Owned s(plane_srf(0, -2, 2)), ci(circle({0, 0, c.h}, 1));
        both_orders({ci.get(), s.get(), circle_d({0, 0, c.h}, 1), rect_d(0, -2, 2, -2, 2)}, kEps, c.rc,
                    -1, c.rc == 0 ? 1 : 0, "level circle");
        XRun r(ci.get(), s.get());
        if (c.rc == 0) {
            EXPECT_NEAR(r.curve_length(), 2 * M_PI, 1e-3);
        }
    }
    // A line through the ball and the box shells.
    {
        Owned ball(kv_sphere_shell(nullptr, 1)), l(line({-2, 0.5, 0.5}, {2, 0.5, 0.5}));
        both_orders({l.get(), ball.get(), seg_d({-2, 0.5, 0.5}, {2, 0.5, 0.5}), sphere_d({0, 0, 0}, 1)},
                    0.01, 0, 2, 0, "ball shell");
        XRun r(l.get(), ball.get());
        ASSERT_EQ(r.n, 2);
        const double x = std::sqrt(0.5);
        EXPECT_NEAR(std::min(r.pt(0)[0], r.pt(1)[0]), -x, 1e-6);
        EXPECT_NEAR(std::max(r.pt(0)[0], r.pt(1)[0]), x, 1e-6);
    }
    {
        Owned box(box_shell(1)), l(line({-1, 0.5, 0.25}, {2, 0.5, 0.25}));
        both_orders({l.get(), box.get(), seg_d({-1, 0.5, 0.25}, {2, 0.5, 0.25}), box_d(1)}, 0.01, 0, 2, 0,
                    "box shell");
        // Through an edge of the box: found on two faces, reported once.
        Owned diag(line({-1, -1, 0.5}, {2, 2, 0.5}));
        XRun r(diag.get(), box.get());
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.n, 2);
        expect_on_both(r, seg_d({-1, -1, 0.5}, {2, 2, 0.5}), box_d(1), 0.01, "box corner");
    }
    // A curve lying in a face: the part inside the face is the curve.
    {
        Owned face(kvtest::natural_face(plane_srf(0, 0, 1), 1)),
            l(line({-1, 0.5, 0}, {3, 0.5, 0}));
        both_orders({l.get(), face.get(), seg_d({-1, 0.5, 0}, {3, 0.5, 0}), rect_d(0, 0, 1, 0, 1)}, 0.01, 0,
                    -1, 1, "curve in face");
        XRun r(l.get(), face.get());
        EXPECT_NEAR(r.curve_length(), 1, 1e-6);
    }
    // An open curve that comes down onto the plane and runs on it to its
    // end: the stretch on it ends at the curve's end, against the surface
    // and against a face.
    {
        KV_CURVE* bent = (KV_CURVE*)line({-1, 0.5, 1}, {0, 0.5, 0});
        KV_CURVE* flat = (KV_CURVE*)line({0, 0.5, 0}, {0.5, 0.5, 0});
        kv_crv_append(bent, flat);
        KV_OB* f = flat;
        kv_delete(&f);
        Owned own(bent);
        Owned s(plane_srf(0, -2, 2)), face(kvtest::natural_face(plane_srf(0, -2, 2), 1));
        auto bent_d = [](const V3& p) {
            return std::min(seg_d({-1, 0.5, 1}, {0, 0.5, 0})(p), seg_d({0, 0.5, 0}, {0.5, 0.5, 0})(p));
        };
        for (KV_OB* other : {s.get(), face.get()}) {
            SCOPED_TRACE(kv_type(other));
            both_orders({bent, other, bent_d, rect_d(0, -2, 2, -2, 2)}, 0.01, 0, -1, 1, "comes down");
            XRun r(bent, other);
            EXPECT_NEAR(r.curve_length(), 0.5, 1e-6);
        }
    }
}

TEST(XObOb, FacesShellsAndSurfacesInClosedForm)
{
    kvtest::KernelGuard guard;
    // A plane face at z = 0.5 and a sphere face: the circle of radius
    // sqrt(0.75).
    {
        Owned pf(kvtest::natural_face(plane_srf(0.5, -2, 2), 1)),
            sf(kvtest::natural_face(sphere_srf(1), 1));
        both_orders({pf.get(), sf.get(), rect_d(0.5, -2, 2, -2, 2), sphere_d({0, 0, 0}, 1)}, 0.01, 0, 0, -1,
                    "plane face, sphere face");
        XRun r(pf.get(), sf.get());
        EXPECT_NEAR(r.curve_length(), 2 * M_PI * std::sqrt(0.75), 1e-3);
        // Surfaces too: the surface-surface route.
        Owned ps(plane_srf(0.5, -2, 2)), ss(sphere_srf(1));
        both_orders({ps.get(), ss.get(), rect_d(0.5, -2, 2, -2, 2), sphere_d({0, 0, 0}, 1)}, 0.01, 0, -1, -1,
                    "plane, sphere");
        XRun s(ps.get(), ss.get());
        EXPECT_NEAR(s.curve_length(), 2 * M_PI * std::sqrt(0.75), 1e-3);
        // A surface against a face, either way round.
        both_orders({ps.get(), sf.get(), rect_d(0.5, -2, 2, -2, 2), sphere_d({0, 0, 0}, 1)}, 0.01, 0, 0, -1,
                    "plane, sphere face");
    }
    // The box 10^3 and a ball of radius 6 about its corner: three quarter
    // circles of radius 6.
    {
        Owned box(box_shell(10)), ball(kv_sphere_shell(nullptr, 6));
        both_orders({box.get(), ball.get(), box_d(10), sphere_d({0, 0, 0}, 6)}, 0.01, 0, 0, -1,
                    "box, ball");
        XRun r(box.get(), ball.get());
        EXPECT_NEAR(r.curve_length(), 3 * M_PI * 3, 1e-2);
    }
}

TEST(XObOb, ListsGatherEveryMember)
{
    kvtest::KernelGuard guard;
    Owned a(line({0, 0, 0}, {2, 2, 0}));
    KV_OB* hit = line({0, 2, 0}, {2, 0, 0});
    KV_OB* miss = line({5, 5, 0}, {6, 5, 0});
    // [hit, miss] gives what [miss, hit] gives: the crossing, code 0.
    for (int order = 0; order < 2; ++order) {
        KV_LIST* list = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
        kv_list_add(list, order ? miss : hit, 0);
        kv_list_add(list, order ? hit : miss, 0);
        Owned own(list);
        for (int swap = 0; swap < 2; ++swap) {
            XRun r(swap ? (KV_OB*)list : a.get(), swap ? a.get() : (KV_OB*)list);
            EXPECT_EQ(r.rc, 0) << order << swap;
            ASSERT_EQ(r.n, 1);
            EXPECT_LT(norm(sub(r.pt(0), {1, 1, 0})), 1e-9);
        }
    }
    // All members miss: -6.
    {
        KV_LIST* list = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
        kv_list_add(list, miss, 0);
        Owned own(list);
        XRun r(a.get(), list);
        EXPECT_EQ(r.rc, -6);
        EXPECT_EQ(r.n, 0);
    }
    // A curve list: its curves directly; the overlap of a member comes
    // back as a piece of the first curve, a KV_LIST member's curves of a
    // list-list pair are unpacked.
    {
        KV_CRVS_LIST* cl = kv_bld_crvl((KV_CURVE*)kv_copy(hit));
        kv_crvl_add(cl, (KV_CURVE*)line({1, 1, 0}, {3, 3, 0}));
        Owned own(cl);
        for (int swap = 0; swap < 2; ++swap) {
            XRun r(swap ? (KV_OB*)cl : a.get(), swap ? a.get() : (KV_OB*)cl);
            EXPECT_EQ(r.rc, 0);
            expect_on_both(r, seg_d({0, 0, 0}, {2, 2, 0}), seg_d({0, 0, 0}, {3, 3, 0}), 1e-9, "crvs list");
            EXPECT_NEAR(r.curve_length(), std::sqrt(2.0), 1e-9);
        }
        KV_LIST* la = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
        kv_list_add(la, a.get(), 0);
        Owned own_a(la);
        XRun r(la, cl);
        EXPECT_EQ(r.rc, 0);
        EXPECT_NEAR(r.curve_length(), std::sqrt(2.0), 1e-9);
    }
    // Lists against a surface, a face and a shell: members first.
    {
        Owned s(sphere_srf(1));
        Owned f(kvtest::natural_face(sphere_srf(1), 1));
        Owned ball(kv_sphere_shell(nullptr, 1));
        KV_CRVS_LIST* cl = kv_bld_crvl((KV_CURVE*)line({-2, 0, 0}, {2, 0, 0}));
        kv_crvl_add(cl, (KV_CURVE*)line({0, -2, 0.6}, {0, 2, 0.6}));
        Owned own(cl);
        KV_LIST* list = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
        kv_list_add(list, cl->crvs0->crv, 0);
        kv_list_add(list, cl->crvs0->next->crv, 0);
        Owned own_l(list);
        for (KV_OB* other : {s.get(), f.get(), ball.get()})
            for (KV_OB* l : {(KV_OB*)cl, (KV_OB*)list})
                for (int swap = 0; swap < 2; ++swap) {
                    XRun r(swap ? other : l, swap ? l : other);
                    EXPECT_EQ(r.rc, 0) << kv_type(other);
                    EXPECT_EQ(r.n, 4) << kv_type(other);
                    for (int i = 0; i < r.n; ++i) EXPECT_NEAR(norm(r.pt(i)), 1, 0.01);
                }
    }
    kv_delete(&hit);
    kv_delete(&miss);
}

TEST(XObOb, CodesAndOtherClasses)
{
    kvtest::KernelGuard guard;
    Owned a(line({0, 0, 0}, {2, 2, 0})), b(line({0, 2, 0}, {2, 0, 0}));
    Owned point(kvtest::make_point({1, 1, 0}));
    int n = 7;
    double* pts = nullptr;
    KV_OB* res = nullptr;
    EXPECT_EQ(kv_x_ob_ob(a.get(), b.get(), nullptr, &pts, &res), -1);
    EXPECT_EQ(kv_x_ob_ob(a.get(), b.get(), &n, nullptr, &res), -1);
    EXPECT_EQ(kv_x_ob_ob(a.get(), b.get(), &n, &pts, nullptr), -1);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(kv_x_ob_ob(nullptr, b.get(), &n, &pts, &res), -2);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(kv_x_ob_ob(a.get(), nullptr, &n, &pts, &res), -2);
    // A curve of two pieces that do not meet does not convert: -4 (so the
    // curve driver never sees a curve that is not connected).
    {
        KV_CURVE* two = (KV_CURVE*)line({0, 0, 0}, {1, 1, 0});
        KV_CURVE* far_piece = (KV_CURVE*)line({1.5, 1.5, 0}, {2, 2, 0});
        kv_crv_append(two, far_piece);
        KV_OB* f = far_piece;
        kv_delete(&f);
        Owned own(two);
        XRun r(b.get(), two);
        EXPECT_EQ(r.rc, -4);
        EXPECT_EQ(r.n, 0);
        EXPECT_EQ(r.res, nullptr);
    }
    // Every pair function: a missing output -1, a null input -2.
    using Fn = int (*)(KV_OB*, KV_OB*, int*, double**, KV_OB**);
    for (Fn fn : {kv_isect_crv_crv, kv_isect_crv_srf, kv_isect_crv_face, kv_isect_crv_shell,
                  kv_isect_crv_list, kv_isect_list_list, kv_isect_list_srf, kv_isect_list_face,
                  kv_isect_list_shell, kv_isect_srf_srf}) {
        EXPECT_EQ(fn(a.get(), b.get(), nullptr, &pts, &res), -1);
        EXPECT_EQ(fn(a.get(), b.get(), &n, nullptr, &res), -1);
        EXPECT_EQ(fn(a.get(), b.get(), &n, &pts, nullptr), -1);
        EXPECT_EQ(fn(nullptr, b.get(), &n, &pts, &res), -2);
        EXPECT_EQ(fn(a.get(), nullptr, &n, &pts, &res), -2);
    }
    // Points, plates, headers: nothing, also in check mode.
    kv_check_mode_on();
    for (int swap = 0; swap < 2; ++swap) {
        EXPECT_EQ(swap ? kv_x_ob_ob(a.get(), point.get(), &n, &pts, &res)
                       : kv_x_ob_ob(point.get(), a.get(), &n, &pts, &res),
                  0);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(pts, nullptr);
        EXPECT_EQ(res, nullptr);
    }
    kv_check_mode_off();
    // A list of another class as a list argument: -3.
    KV_OB* cp = kvtest::make_cp_list(3, {0, 0, 0, 1, 1, 1});
    EXPECT_EQ(kv_isect_crv_list(a.get(), cp, &n, &pts, &res), -3);
    EXPECT_EQ(kv_isect_list_srf(a.get(), cp, &n, &pts, &res), -3);
    kv_delete(&cp);
    // Inputs that do not convert.
    Owned s(sphere_srf(1));
    EXPECT_EQ(kv_isect_crv_crv(s.get(), b.get(), &n, &pts, &res), -3);
    EXPECT_EQ(kv_isect_crv_crv(a.get(), s.get(), &n, &pts, &res), -4);
    EXPECT_EQ(kv_isect_crv_srf(s.get(), s.get(), &n, &pts, &res), -3);
    EXPECT_EQ(kv_isect_crv_srf(a.get(), point.get(), &n, &pts, &res), -4);
    EXPECT_EQ(kv_isect_crv_face(a.get(), point.get(), &n, &pts, &res), -4);
    EXPECT_EQ(kv_isect_crv_shell(a.get(), point.get(), &n, &pts, &res), -3);
    EXPECT_EQ(kv_isect_srf_srf(point.get(), s.get(), &n, &pts, &res), -3);
    EXPECT_EQ(kv_isect_srf_srf(s.get(), point.get(), &n, &pts, &res), -4);
    EXPECT_EQ(kv_isect_face_face(point.get(), s.get(), &res), -3);
    EXPECT_EQ(kv_isect_face_face(s.get(), point.get(), &res), -4);
    EXPECT_EQ(kv_isect_shell_obj(point.get(), s.get(), &res), -3);
    EXPECT_EQ(kv_isect_shell_obj(s.get(), point.get(), &res), -4);
    EXPECT_EQ(kv_isect_face_face(s.get(), s.get(), nullptr), -1);
    EXPECT_EQ(kv_isect_shell_obj(nullptr, s.get(), &res), -2);
    EXPECT_EQ(pts, nullptr);
    EXPECT_EQ(res, nullptr);
    // Misses: the curve pairs -5, a shell the curve misses -4, shells whose
    // boxes are 0.02 apart -5, faces apart -5.
    Owned far(line({5, 5, 5}, {6, 5, 5}));
    Owned ball(kv_sphere_shell(nullptr, 1));
    EXPECT_EQ(kv_x_ob_ob(a.get(), far.get(), &n, &pts, &res), -5);
    EXPECT_EQ(kv_x_ob_ob(far.get(), s.get(), &n, &pts, &res), -5);
    EXPECT_EQ(kv_x_ob_ob(far.get(), ball.get(), &n, &pts, &res), -4);
    {
        const double P[3] = {1.02, 0, 0}, D[3] = {1, 1, 1};
        KV_SHELL* apart = nullptr;
        ASSERT_EQ(kv_block_corner_diag(P, D, &apart), 0);
        Owned a2(apart), box1(box_shell(1));
        XRun r(box1.get(), a2.get());
        EXPECT_EQ(r.rc, -5);
    }
    Owned pf(kvtest::natural_face(plane_srf(3, -2, 2), 1));
    Owned sf(kvtest::natural_face(sphere_srf(1), 1));
    EXPECT_EQ(kv_x_ob_ob(pf.get(), sf.get(), &n, &pts, &res), -5);
    // Shells that meet nowhere though their boxes do: -11.
    const double c5[3] = {5, 5, 5};
    Owned box(box_shell(10)), inside(kv_sphere_shell(c5, 1));
    XRun r(box.get(), inside.get());
    EXPECT_EQ(r.rc, -11);
    EXPECT_EQ(r.res, nullptr);
}

TEST(PtsArr, ConcatAndDedup)
{
    // Concatenation: a then b, b cleared; an empty b gives a's points anew.
    auto arr = [](std::vector<double> v) {
        auto* p = static_cast<double*>(kv_alloc_array(v.size(), sizeof(double)));
        std::copy(v.begin(), v.end(), p);
        return p;
    };
    double* a = arr({1, 2, 3});
    double* b = arr({4, 5, 6, 7, 8, 9});
    const double* old_a = a;
    ASSERT_EQ(kv_pts_concat(1, &a, 2, &b), 0);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(a, old_a);
    EXPECT_EQ(std::vector<double>(a, a + 9), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    old_a = a;
    ASSERT_EQ(kv_pts_concat(3, &a, 0, &b), 0);
    EXPECT_NE(a, old_a);
    EXPECT_EQ(std::vector<double>(a, a + 9), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // The new array cannot be had: both stay, -1.
    b = arr({0, 0, 0});
    double* keep_a = a;
    double* keep_b = b;
    kv_alloc_fail_at(1);
    EXPECT_EQ(kv_pts_concat(3, &a, 1, &b), -1);
    kv_alloc_fail_at(0);
    EXPECT_EQ(a, keep_a);
    EXPECT_EQ(b, keep_b);
    EXPECT_EQ(a[8], 9);
    kv_release(a);
    kv_release(b);
    EXPECT_EQ(kv_pts_concat(0, nullptr, 0, &b), -1);

    // Dedup: of equal points (within the fine tolerance) the last stays.
    struct Case {
        std::vector<double> in, out;
        int rc;
    } const cases[] = {
        {{0, 0, 0, 1, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, 0},                 // (A, B, A) -> (B, A)
        {{0, 0, 0, 0, 0, 0.0009}, {0, 0, 0.0009}, 0},                         // (A, A) -> (A)
        {{0, 0, 0, 0, 0, 0.0011}, {0, 0, 0, 0, 0, 0.0011}, 0},                // just apart
        {{1, 1, 1, 2, 2, 2, 1, 1, 1, 2, 2, 2}, {1, 1, 1, 2, 2, 2}, 0},
        {{1, 1, 1}, {1, 1, 1}, -2},
    };
    for (const Case& c : cases) {
        int n = static_cast<int>(c.in.size() / 3);
        double* p = arr(c.in);
        EXPECT_EQ(kv_pts_dedup(&n, &p), c.rc);
        EXPECT_EQ(std::vector<double>(p, p + 3 * n), c.out);
        kv_release(p);
    }
    // The thinned array cannot be had: -1, the points as they were.
    {
        int n = 3;
        double* p = arr({0, 0, 0, 1, 0, 0, 0, 0, 0});
        double* const old = p;
        kv_alloc_fail_at(1);
        EXPECT_EQ(kv_pts_dedup(&n, &p), -1);
        kv_alloc_fail_at(0);
        EXPECT_EQ(p, old);
        EXPECT_EQ(n, 3);
        kv_release(p);
    }
    int n = 2;
    double* p = nullptr;
    EXPECT_EQ(kv_pts_dedup(&n, &p), -1);
    EXPECT_EQ(kv_pts_dedup(nullptr, &p), -1);
}

}  // namespace x_ob_ob_test

namespace x_ob_ob_test {

namespace {

// The capped cylinder of radius r about the axis (0 x, 2 z) for |axis| <= 10.
KV_OB* capped_cyl(double r, int axis)
{
    double P[3] = {0, 0, 0}, Q[3] = {0, 0, 0};
    P[axis] = -10;
    Q[axis] = 10;
    KV_OB* out = nullptr;
    return kv_cylinder(P, Q, r, 1, &out) == 0 ? out : nullptr;
}

// The shell's face whose surface's middle lies on the lateral wall.
KV_OB* lateral_face(KV_OB* shell, double r, int axis)
{
    auto* sh = static_cast<KV_SHELL*>(shell);
    KV_FACE* f = sh->face0;
    for (int i = 0; f && i < 10; ++i, f = f->next) {
        double d[4], X[3];
        kv_domain((KV_OB*)f->srf, d);
        kv_eval2_0(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), (KV_OB*)f->srf, X);
        if (std::fabs(std::hypot(X[(axis + 1) % 3], X[(axis + 2) % 3]) - r) < 1e-6) return f;
    }
    return nullptr;
}

// The capped cylinder y^2 + z^2 = r^2, |x| <= 10: its wall.
Dist xcyl_d(double r)
{
    return [r](const V3& p) {
        const double dx = std::max(std::fabs(p[0]) - 10, 0.0);
        return std::hypot(std::hypot(p[1], p[2]) - r, dx);
    };
}

// x^2 + y^2 = R^2 and y^2 + z^2 = r^2, r <= R: the two closed curves y =
// r sin t, z = r cos t, x = +-sqrt(R^2 - r^2 sin^2 t), by Simpson's rule.
double crossing_length(double R, double r)
{
    auto speed = [R, r](double t) {
        const double s = std::sin(t), c = std::cos(t);
        const double x = std::sqrt(std::max(R * R - r * r * s * s, 0.0));
        const double dx = x > 1e-12 ? -r * r * s * c / x : r * std::fabs(c);
        return std::sqrt(dx * dx + r * r);
    };
    const int n = 20000;
    const double h = 2 * M_PI / n;
    double s = speed(0) + speed(2 * M_PI);
    for (int i = 1; i < n; ++i) s += (i % 2 ? 4 : 2) * speed(i * h);
    return 2 * s * h / 3;
}

}  // namespace

// Cylinders of radii 5 (about z) and 5 or 4 (about x) crossing at right
// angles: the two closed curves, faces and shells.  Equal radii touch at
// (0, +-5, 0), where the two ellipses in x = +-z cross.
TEST(XObOb, CrossingCylinders)
{
    kvtest::KernelGuard guard;
    struct Row {
        double r;
        double length;
    };
    // Equal radii: two ellipses of semi-axes 5 sqrt 2 and 5 (Simpson's rule
    // meets their kink at (0, +-5, 0) only to 2e-3).
    const double l55 = 2 * 4 * 5 * std::sqrt(2.0) * std::comp_ellint_2(1 / std::sqrt(2.0));
    EXPECT_NEAR(crossing_length(5, 5), l55, 3e-3);
    const Row rows[] = {{5, l55}, {4, crossing_length(5, 4)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.r);
        Owned cz(capped_cyl(5, 2)), cx(capped_cyl(row.r, 0));
        ASSERT_NE(cz.get(), nullptr);
        ASSERT_NE(cx.get(), nullptr);
        KV_OB* fz = lateral_face(cz.get(), 5, 2);
        KV_OB* fx = lateral_face(cx.get(), row.r, 0);
        ASSERT_NE(fz, nullptr);
        ASSERT_NE(fx, nullptr);
        const Dist dz = cyl_d(5, -10, 10), dx = xcyl_d(row.r);
        both_orders({fz, fx, dz, dx}, 0.01, 0, 0, -1, "lateral faces");
        both_orders({cz.get(), cx.get(), dz, dx}, 0.01, 0, 0, -1, "shells");
        for (int order = 0; order < 2; ++order) {
            XRun f(order ? fx : fz, order ? fz : fx);
            EXPECT_NEAR(f.curve_length(), row.length, 5e-3 * row.length) << "faces";
            XRun s(order ? cx.get() : cz.get(), order ? cz.get() : cx.get());
            EXPECT_NEAR(s.curve_length(), row.length, 5e-3 * row.length) << "shells";
        }
    }
}

}  // namespace x_ob_ob_test

namespace x_ob_ob_test {

// A line through the ball shell of radius 6 (two faces) near the seam of
// its faces: the two crossings, each on the sphere, and nothing else.
TEST(XObOb, LineThroughTheBallShellNearItsSeam)
{
    kvtest::KernelGuard guard;
    const V3 A{1.115599223, -5.837934802, 0.820948002}, B{2.209623344, 4.238102423, 3.627127310};
    ASSERT_NEAR(norm(A), 6, 1e-8);
    ASSERT_NEAR(norm(B), 6, 1e-8);
    const V3 D = sub(B, A);
    const V3 a{A[0] - D[0], A[1] - D[1], A[2] - D[2]}, b{B[0] + D[0], B[1] + D[1], B[2] + D[2]};
    Owned ball(kv_sphere_shell(nullptr, 6)), l(line(a, b));
    int n = 0;
    double* pts = nullptr;
    KV_OB* res = nullptr;
    EXPECT_EQ(kv_isect_crv_shell(l.get(), ball.get(), &n, &pts, &res), 0);
    ASSERT_EQ(n, 2);
    for (int i = 0; i < n; ++i) {
        const V3 P{pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]};
        EXPECT_LT(std::fabs(norm(P) - 6), 1e-6) << i;
        EXPECT_LT(std::min(norm(sub(P, A)), norm(sub(P, B))), 1e-6) << i;
    }
    kv_release(pts);
    if (res) kv_delete(&res);
    // A line passing 0.005 outside the sphere, nearest it at B: the misses
    // within the coarse tolerance stay when no face has a true crossing.
    const double s = 6.005 / 6;
    const V3 C{B[0] * s, B[1] * s, B[2] * s};
    const V3 E{-B[1], B[0], 0};  // perpendicular to B
    Owned near(line({C[0] - E[0], C[1] - E[1], C[2] - E[2]}, {C[0] + E[0], C[1] + E[1], C[2] + E[2]}));
    EXPECT_EQ(kv_isect_crv_shell(near.get(), ball.get(), &n, &pts, &res), 0);
    EXPECT_GE(n, 1);
    for (int i = 0; i < n; ++i) {
        const V3 P{pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]};
        EXPECT_LT(std::fabs(norm(P) - 6), 0.01) << i;
        EXPECT_LT(norm(sub(P, C)), 0.5) << i;
    }
    kv_release(pts);
    if (res) kv_delete(&res);
}

}  // namespace x_ob_ob_test
