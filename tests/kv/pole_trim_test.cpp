// Faces trimmed by loops through a pole or an apex, as an exchange file
// brings them: a sphere face cut by the octant's loop (two meridians
// meeting at the pole and an arc of the equator), a cone face by a sector's
// loop (two rulings meeting at the apex and an arc), and the loops of a
// whole cap or cone, cut along the seam.  The loop is given as its 3-D
// curve, as its p-curve (the stretch along the pole line included) or as
// both, turned so that a meridian falls on the seam, next to it, or the
// seam inside the sector.  Truth: the sector's closed-form area; each
// piece classified by the surface points of a grid inside it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_join.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/intersect/face/kv_fsplit_tedl.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/topology/kv_cut_side.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"
#include "solid_props.h"

namespace pole_trim_test {

namespace {

using P3 = std::array<double, 3>;

// A surface of revolution about an axis through its pole: at(th, s) is the
// point at angle th about the axis, s = 0 at the pole and 1 on the circle
// the loops run along; k the area per radian of the sector from the pole
// to that circle, total the surface's area.
struct Body {
    const char* name;
    std::function<KV_SURFACE*()> srf;
    P3 (*at)(double th, double s);
    double (*theta)(const P3&);
    double (*s_of)(const P3&);
    double k, total;
    bool straight;  // meridians are lines
};

const double kR = 2;  // sphere radius
P3 sph_at(double th, double s)
{
    const double f = s * M_PI / 2;
    return {kR * std::cos(f), kR * std::sin(f) * std::cos(th), kR * std::sin(f) * std::sin(th)};
}
double sph_theta(const P3& P) { return std::atan2(P[2], P[1]); }
double sph_s(const P3& P) { return std::acos(std::fmax(-1.0, std::fmin(1.0, P[0] / kR))) / (M_PI / 2); }
// The same about the other pole.
P3 sph_at_s(double th, double s)
{
    P3 P = sph_at(th, s);
    P[0] = -P[0];
    return P;
}
double sph_s_s(const P3& P) { return sph_s({-P[0], P[1], P[2]}); }

// The cone with its apex at (0, 0, 2) and radius 2 at z = -2; the loops
// run along its circle of radius 1 at z = 0.
P3 cone_at(double th, double s) { return {s * std::cos(th), s * std::sin(th), 2 - 2 * s}; }
double cone_theta(const P3& P) { return std::atan2(P[1], P[0]); }
double cone_s(const P3& P) { return (2 - P[2]) / 2; }

KV_SURFACE* sphere_srf(bool transposed)
{
    const double C[3] = {0, 0, 0};
    int st = 0;
    KV_SURFACE* s = kv_srf_sphere(C, kR, &st);
    if (s && transposed) kv_srf_transpose(s);
    return s;
}

// The same sphere on a domain that starts off zero both ways.
KV_SURFACE* sphere_shifted()
{
    KV_SURFACE* s = sphere_srf(false);
    if (s) {
        kv_srf_reparam_u(s, 3, 9);
        kv_srf_reparam_v(s, -5, 7);
    }
    return s;
}

KV_SURFACE* cone_srf(bool apex_first, bool transposed)
{
    const double A[3] = {0, 0, 2}, B[3] = {0, 0, -2};
    int st = 0;
    KV_SURFACE* s = apex_first ? kv_srf_cone(A, B, 0, 2, &st) : kv_srf_cone(B, A, 2, 0, &st);
    if (s && transposed) kv_srf_transpose(s);
    return s;
}

const double kSphK = kR * kR, kSph = 4 * M_PI * kR * kR;
const double kConeK = std::sqrt(5.0) / 2, kCone = M_PI * 2 * std::sqrt(20.0);

std::vector<Body> bodies()
{
    return {
        {"sphere, poles along u", [] { return sphere_srf(false); }, sph_at, sph_theta, sph_s, kSphK, kSph,
         false},
        {"sphere, the other pole", [] { return sphere_srf(false); }, sph_at_s, sph_theta, sph_s_s, kSphK,
         kSph, false},
        {"sphere, poles along v", [] { return sphere_srf(true); }, sph_at, sph_theta, sph_s, kSphK, kSph, false},
        {"sphere, domain off zero", sphere_shifted, sph_at, sph_theta, sph_s, kSphK, kSph, false},
        {"cone, apex last", [] { return cone_srf(false, false); }, cone_at, cone_theta, cone_s, kConeK, kCone,
         true},
        {"cone, apex first", [] { return cone_srf(true, false); }, cone_at, cone_theta, cone_s, kConeK, kCone,
         true},
        {"cone, apex along v", [] { return cone_srf(false, true); }, cone_at, cone_theta, cone_s, kConeK,
         kCone, true},
    };
}

KV_CURVE* arc(const P3& a, const P3& m, const P3& b)
{
    int st = 0;
    return kv_crv_arc_3pt(a.data(), m.data(), b.data(), 3, &st);
}

// The meridian of angle th from s0 to s1.
KV_CURVE* meridian(const Body& B, double th, double s0, double s1)
{
    if (B.straight) return kv_crv_line(B.at(th, s0).data(), B.at(th, s1).data(), 3);
    return arc(B.at(th, s0), B.at(th, 0.5 * (s0 + s1)), B.at(th, s1));
}

KV_CURVE* join(std::vector<KV_CURVE*> parts)
{
    KV_CURVE* c = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) c = kv_crv_join_ends(&c, &parts[i]);
    return c;
}

double wrap(double a)
{
    return std::remainder(a, 2 * M_PI);
}

// Where the p-curves go: the coordinate across the pole line (along the
// meridians) and the one around, on the surface's domain d (u0, v0, u1, v1).
struct Frame {
    int along, around;
    double d[4];
    double pole, circle;  // values of `along`
    double seam;          // the seam's angle
};

Frame frame_of(KV_SURFACE* s, const Body& B)
{
    Frame f{};
    kv_domain((KV_OB*)s, f.d);
    f.around = s->formv ? 1 : 0;
    f.along = 1 - f.around;
    double uv[2];
    kv_srf_closest_param(s, B.at(0.3, 1).data(), 0, uv);
    f.circle = uv[f.along];
    // The pole side: the end of `along` whose points are the pole.
    double q[2] = {0, 0}, P[3];
    q[f.around] = f.d[f.around];
    q[f.along] = f.d[f.along];
    kv_eval2_0(q[0], q[1], (KV_OB*)s, P);
    const P3 O = B.at(0, 0);
    f.pole = std::hypot(P[0] - O[0], P[1] - O[1], P[2] - O[2]) < 1e-9 ? f.d[f.along] : f.d[f.along + 2];
    q[f.along] = 0.5 * (f.d[f.along] + f.d[f.along + 2]);
    kv_eval2_0(q[0], q[1], (KV_OB*)s, P);
    f.seam = B.theta({P[0], P[1], P[2]});
    return f;
}

// The around value of angle th; on the seam the end nearer `near`.
double around_of(KV_SURFACE* s, const Body& B, const Frame& f, double th, double near)
{
    double uv[2];
    kv_srf_closest_param(s, B.at(th, 0.5).data(), 0, uv);
    double r = uv[f.around];
    const double lo = f.d[f.around], hi = f.d[f.around + 2];
    if (std::fabs(r - lo) < 1e-9 * (hi - lo) || std::fabs(r - hi) < 1e-9 * (hi - lo))
        r = std::fabs(near - lo) < std::fabs(near - hi) ? lo : hi;
    return r;
}

KV_CURVE* pcurve(const Frame& f, const std::vector<std::array<double, 2>>& along_around)
{
    std::vector<double> pts;
    for (const auto& p : along_around) {
        double uv[2];
        uv[f.along] = p[0];
        uv[f.around] = p[1];
        pts.insert(pts.end(), {uv[0], uv[1], 0});
    }
    KV_CURVE* c = nullptr;
    kv_polyline(static_cast<int>(along_around.size()), pts.data(), &c);
    return c;
}

enum Route { k3d, k2d, kBoth };
const char* const kRouteName[] = {"3-D curve", "p-curve", "both curves"};

// The trimming loop and the test of a point against the region it bounds.
struct Loop {
    std::string name;
    KV_CURVE* c3 = nullptr;
    KV_CURVE* c2 = nullptr;
    std::function<int(const P3&)> inside;  // 1 in, 0 out, -1 too near the border to say
    double area = 0;
};

// The sector from the pole to the circle between angles a and a + w.
Loop sector(KV_SURFACE* s, const Body& B, const Frame& f, double a, double w, Route r)
{
    Loop L;
    const double b = a + w;
    if (r != k2d)
        L.c3 = join({meridian(B, a, 0, 1), arc(B.at(a, 1), B.at(a + w / 2, 1), B.at(b, 1)), meridian(B, b, 1, 0)});
    if (r != k3d) {
        const double mid = around_of(s, B, f, a + w / 2, 0);
        const double ra = around_of(s, B, f, a, mid), rb = around_of(s, B, f, b, mid);
        L.c2 = pcurve(f, {{f.pole, ra}, {f.circle, ra}, {f.circle, rb}, {f.pole, rb}, {f.pole, ra}});
    }
    const double* th = nullptr;
    (void)th;
    L.inside = [&B, a, w](const P3& P) {
        const double s1 = B.s_of(P), x = wrap(B.theta(P) - a - w / 2);
        if (std::fabs(s1 - 1) < 0.02 || std::fabs(std::fabs(x) - w / 2) < 0.02 || s1 < 0.02) return -1;
        return s1 < 1 && std::fabs(x) < w / 2 ? 1 : 0;
    };
    L.area = B.k * w;
    return L;
}

// The whole cap or cone from the pole to the circle, the loop closed along
// the seam: the circle, up the seam to the pole and down it again.
Loop seam_cap(KV_SURFACE* s, const Body& B, const Frame& f, Route r)
{
    (void)s;
    Loop L;
    const double a = f.seam;
    if (r != k2d)
        L.c3 = join({arc(B.at(a, 1), B.at(a + M_PI / 2, 1), B.at(a + M_PI, 1)),
                     arc(B.at(a + M_PI, 1), B.at(a + 1.5 * M_PI, 1), B.at(a + 2 * M_PI, 1)), meridian(B, a, 1, 0),
                     meridian(B, a, 0, 1)});
    if (r != k3d) {
        const double lo = f.d[f.around], hi = f.d[f.around + 2];
        L.c2 = pcurve(f, {{f.circle, lo}, {f.circle, hi}, {f.pole, hi}, {f.pole, lo}, {f.circle, lo}});
    }
    L.inside = [&B](const P3& P) {
        const double s1 = B.s_of(P);
        return std::fabs(s1 - 1) < 0.02 || s1 < 0.02 ? -1 : s1 < 1 ? 1 : 0;
    };
    L.area = B.k * 2 * M_PI;
    return L;
}

// A small circle of angular radius g through the sphere's pole (smooth
// there), centred towards angle a: the cap 2 pi R^2 (1 - cos g).
Loop pole_circle(const Body& B, double a, double g)
{
    Loop L;
    const P3 c = {std::cos(g), std::sin(g) * std::cos(a), std::sin(g) * std::sin(a)};
    const P3 e1 = {-std::sin(g), std::cos(g) * std::cos(a), std::cos(g) * std::sin(a)};
    const P3 e2 = {0, -std::sin(a), std::cos(a)};
    auto on = [&](double t) {
        P3 P;
        for (int i = 0; i < 3; ++i)
            P[i] = kR * (std::cos(g) * c[i] + std::sin(g) * (std::cos(t) * e1[i] + std::sin(t) * e2[i]));
        return P;
    };
    // t = pi is the pole.
    L.c3 = join({arc(on(M_PI), on(1.5 * M_PI), on(2 * M_PI)), arc(on(0), on(0.5 * M_PI), on(M_PI))});
    L.inside = [c, g](const P3& P) {
        const double x = std::acos(std::fmax(-1.0, std::fmin(1.0, (P[0] * c[0] + P[1] * c[1] + P[2] * c[2]) / kR)));
        return std::fabs(x - g) < 0.02 ? -1 : x < g ? 1 : 0;
    };
    (void)B;
    L.area = 2 * M_PI * kR * kR * (1 - std::cos(g));
    return L;
}

std::vector<KV_FACE*> ring_of(KV_FACE* f)
{
    std::vector<KV_FACE*> v;
    KV_FACE* g = f;
    do {
        v.push_back(g);
        g = g->next;
    } while (g && g != f && v.size() < 50);
    return v;
}

void free_ring(KV_FACE* f)
{
    for (KV_FACE* g : ring_of(f)) {
        g->next = g->prev = g;
        KV_OB* o = g;
        kv_delete(&o);
    }
}

void del(KV_CURVE* c)
{
    KV_OB* o = c;
    if (o) kv_delete(&o);
}

// Splits the natural face along the loop and judges the pieces: each one
// wholly inside the region or wholly out, the areas inside the loop's and
// the rest the surface's remainder.
void run(const Body& B, KV_SURFACE* srf, Loop L, const std::string& what)
{
    SCOPED_TRACE(what);
    KV_FACE* f = kvtest::natural_face(static_cast<KV_SURFACE*>(kv_copy((KV_OB*)srf)), 1);
    int nf = 0, ns = 0, err = 0;
    const int r = kv_face_split_crvs(f, L.c3, L.c2, 1, 1e-5, 0, &nf, &ns, &err);
    EXPECT_GE(r, 1);
    EXPECT_EQ(ns, 0);
    double in = 0, out = 0;
    for (KV_FACE* g : ring_of(f)) {
        EXPECT_EQ(kv_check((KV_OB*)g), 0);
        std::vector<kvtest::Loop> loops;
        double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
        for (KV_BOUNDARY* b : kvtest::bnds_of(g)) {
            loops.push_back(kvtest::sample_loop(b, 60));
            for (const auto& p : loops.back())
                for (int k = 0; k < 2; ++k) {
                    lo[k] = std::fmin(lo[k], p[k]);
                    hi[k] = std::fmax(hi[k], p[k]);
                }
        }
        int votes[2] = {0, 0};
        const int n = 12;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const double u = lo[0] + (hi[0] - lo[0]) * (i + 0.5) / n, v = lo[1] + (hi[1] - lo[1]) * (j + 0.5) / n;
                bool inside_face = false;
                for (const auto& l : loops)
                    if (kvtest::in_loop(l, u, v)) inside_face = !inside_face;
                if (!inside_face) continue;
                double P[3];
                kv_eval2_0(u, v, (KV_OB*)g->srf, P);
                const int c = L.inside({P[0], P[1], P[2]});
                if (c >= 0) ++votes[c];
            }
        EXPECT_TRUE(votes[0] == 0 || votes[1] == 0) << "a piece on both sides: " << votes[0] << " out, " << votes[1]
                                                    << " in";
        (votes[1] > votes[0] ? in : out) += kvtest::face_area3d(g, 100);
    }
    EXPECT_NEAR(in, L.area, 1e-3 * L.area);
    EXPECT_NEAR(out, B.total - L.area, 1e-3 * B.total);
    del(L.c3);
    del(L.c2);
    free_ring(f);
}

}  // namespace

// Sectors whose meridians lie on the seam, beside it or around it, from
// each of the three curve routes; a sector around the seam is two regions
// of the parameter plane, so only the 3-D curve describes it.
TEST(PoleTrim, SectorsThroughThePole)
{
    kv_init();
    std::mt19937 rng(190);
    std::uniform_real_distribution<double> any(-M_PI, M_PI);
    for (const Body& B : bodies()) {
        KV_SURFACE* s = B.srf();
        ASSERT_NE(s, nullptr) << B.name;
        const Frame f = frame_of(s, B);
        // Each meridian on the seam, the seam just outside the sector and
        // inside it, a narrower sector, and one anywhere.
        const double q = M_PI / 2;
        const std::vector<std::array<double, 2>> rows = {{0, q}, {-q, q}, {0.3, q}, {-0.3, q}, {2.5, 1.1}, {any(rng), q}};
        for (const auto& row : rows) {
            const double off = row[0], w = row[1];
            {
                const double a = f.seam + off;
                const double past = wrap(f.seam - a);  // the seam from a, in (-pi, pi]
                const bool around = (past > 1e-9 && past < w - 1e-9) || (past + 2 * M_PI > 1e-9 && past + 2 * M_PI < w - 1e-9);
                for (Route r : {k3d, k2d, kBoth}) {
                    if (around && r != k3d) continue;
                    const std::string what = std::string(B.name) + ", sector at seam + " + std::to_string(off) +
                                             ", width " + std::to_string(w) + ", " + kRouteName[r];
                    run(B, s, sector(s, B, f, a, w, r), what);
                }
            }
        }
        for (Route r : {k3d, k2d}) run(B, s, seam_cap(s, B, f, r), std::string(B.name) + ", cap cut along the seam, " + kRouteName[r]);
        KV_OB* o = s;
        kv_delete(&o);
    }
}

// A circle through the pole, smooth there: the cap it bounds, wherever it
// leaves the pole.
TEST(PoleTrim, SmallCircleThroughThePole)
{
    kv_init();
    const Body B = bodies()[0];
    KV_SURFACE* s = B.srf();
    for (double a : {0.0, 0.7, M_PI / 2, 2.0, -2.6})
        for (double g : {0.4, 1.0})
            run(B, s, pole_circle(B, a, g), "circle towards " + std::to_string(a) + ", radius " + std::to_string(g));
    KV_OB* o = s;
    kv_delete(&o);
}

// The check that keeps a fit judged short in (u, v) by a pole: a p-curve
// tracing its 3-D curve at another pace is matched through closest
// points; one off the curve is not.
TEST(PoleTrim, PcurveTracesItsCurve)
{
    kv_init();
    KV_SURFACE* s = sphere_srf(false);
    double d[4];
    kv_domain((KV_OB*)s, d);
    const double v = 0.3 * d[3], u0 = d[0] + 0.1 * (d[2] - d[0]), u1 = d[0] + 0.9 * (d[2] - d[0]);
    // The meridian at v as the surface's own points, and its p-curve as a
    // quadratic line whose middle point sits a fifth of the way along:
    // the same points, reached at another pace.
    double A[3], M[3], B[3];
    kv_eval2_0(u0, v, (KV_OB*)s, A);
    kv_eval2_0(0.5 * (u0 + u1), v, (KV_OB*)s, M);
    kv_eval2_0(u1, v, (KV_OB*)s, B);
    int st = 0;
    KV_CURVE* c3 = kv_crv_arc_3pt(A, M, B, 3, &st);
    ASSERT_NE(c3, nullptr);
    double cd[2];
    kv_domain((KV_OB*)c3, cd);
    KV_SPLINE* pc = kvtest::make_spline(2, 2, {cd[0], cd[0], cd[1], cd[1]},
                                        {u0, v, u0 + 0.2 * (u1 - u0), v, u1, v});
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(kv_pcrv_traces(s, (KV_OB*)pc, (KV_OB*)c3, 1e-6), 1);
    // Moved off the meridian by a tenth of the domain around.
    for (KV_NODE* n = pc->node0; n; n = n->next == pc->node0 ? nullptr : n->next) {
        if (n->Pw) n->Pw[1] += 0.1 * (d[3] - d[1]);
        if (n == pc->noden) break;
    }
    EXPECT_EQ(kv_pcrv_traces(s, (KV_OB*)pc, (KV_OB*)c3, 1e-6), 0);
    KV_OB* o = pc;
    kv_delete(&o);
    del(c3);
    o = s;
    kv_delete(&o);
}

}  // namespace pole_trim_test
