// Sections, horizons and reflection lines of objects: the curves of bare
// surfaces and of the faces of shells against closed forms (points on the
// truth, total lengths against it for gaps and overlaps), faces clipped at
// their loops, lists carrying on past failing members, the reflection
// angle, zero directions, cancels, and the edges lying in a plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <set>
#include <vector>

#include "gk/error.h"
#include "gk/gk_types.h"
#include "kv/construct/curve/kv_ob_func_crvs.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_zero_srf_fn.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/eval/curve/kv_small_bld.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_test_util.h"
#include "ob_func_fixtures.h"
#include "seam_sweep.h"
#include "shtri_fixtures.h"

namespace ob_func_crvs_test {

using namespace kvtest;

namespace {

constexpr double kTol = 1e-5;

std::vector<KV_OB*> members(KV_LIST* l)
{
    std::vector<KV_OB*> out;
    if (!l) return out;
    l->link = l->link0;
    for (int i = 0; i < l->length; ++i) out.push_back(kv_list_next_ob(l));
    return out;
}

// Samples (200 per curve) off the truth by more than tol.
int wrong(KV_LIST* l, const std::function<double(const double*)>& dist)
{
    int bad = 0;
    for (KV_OB* c : members(l)) {
        double d[2];
        if (kv_domain(c, d) != 0) {
            ++bad;
            continue;
        }
        for (int i = 0; i <= 200; ++i) {
            double P[3] = {NAN, NAN, NAN};
            kv_eval1_0(d[0] + (d[1] - d[0]) * i / 200, c, P);
            if (!(dist(P) <= kTol)) ++bad;
        }
    }
    return bad;
}

void free_list(KV_LIST*& l)
{
    if (!l) return;
    KV_OB* ob = l;
    kv_delete(&ob);
    l = nullptr;
}

// The curve's points at n + 1 even steps of its domain (empty when it has
// none).
std::vector<std::array<double, 3>> samples(KV_OB* c, int n)
{
    std::vector<std::array<double, 3>> out;
    double d[2];
    if (kv_domain(c, d) != 0) return out;
    for (int i = 0; i <= n; ++i) {
        std::array<double, 3> P = {NAN, NAN, NAN};
        kv_eval1_0(d[0] + (d[1] - d[0]) * i / n, c, P.data());
        out.push_back(P);
    }
    return out;
}

// The summed polygon lengths of the curves (2000 chords each): a gap or a
// piece given twice shows against the closed form's length.
double total_length(KV_LIST* l)
{
    double len = 0;
    for (KV_OB* c : members(l)) {
        const auto s = samples(c, 2000);
        for (size_t i = 1; i < s.size(); ++i)
            len += std::hypot(s[i][0] - s[i - 1][0], s[i][1] - s[i - 1][1], s[i][2] - s[i - 1][2]);
    }
    return len;
}

// The summed signed areas the curves sweep about the z axis in the xy
// plane: the sense of a closed section made of pieces.
double xy_area(KV_LIST* l)
{
    double a = 0;
    for (KV_OB* c : members(l)) {
        const auto s = samples(c, 2000);
        for (size_t i = 1; i < s.size(); ++i) a += 0.5 * (s[i - 1][0] * s[i][1] - s[i][0] * s[i - 1][1]);
    }
    return a;
}

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Distance to the circle about c in the plane through c with unit normal
// n, of radius rho.
double circle_dist(const double* P, const double* c, const double* n, double rho)
{
    const double d[3] = {P[0] - c[0], P[1] - c[1], P[2] - c[2]};
    const double h = dot3(d, n);
    const double q[3] = {d[0] - h * n[0], d[1] - h * n[1], d[2] - h * n[2]};
    return std::hypot(std::sqrt(dot3(q, q)) - rho, h);
}

// Distance to the boundary of the square [lo, hi]^2 at height z.
double square_dist(const double* P, double lo, double hi, double z)
{
    const double c = 0.5 * (lo + hi), a = 0.5 * (hi - lo);
    const double e = std::fmax(std::fabs(P[0] - c), std::fabs(P[1] - c));
    return std::fabs(e - a) + std::fabs(P[2] - z);
}

KV_SHELL* box_shell(double lo, double d)
{
    const double P[3] = {lo, lo, lo}, D[3] = {d, d, d};
    return kv_bld_box_shell(P, D);
}

int cancel_always() { return GK_CANCEL; }

// Cancels at the g_cancel_at-th poll (counted in g_polls).
int g_cancel_at = 0, g_polls = 0;
int cancel_at() { return ++g_polls >= g_cancel_at ? GK_CANCEL : GK_SUCCESS; }

// A list lending ob and owning a new point (also in *pt); null when the
// heap failed.
KV_LIST* with_point(KV_OB* ob, KV_POINT** pt)
{
    *pt = kv_bld_point(3, nullptr);
    KV_LIST* l = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    if (!*pt || !l) return nullptr;
    kv_list_add(l, ob, 0);
    kv_list_add(l, *pt, 0);
    return l;
}

}  // namespace

// Shells cut by planes, each section against its closed form: every
// sample within the tolerance of the truth and the summed length equal to
// the truth's (a gap or a piece given twice shows there).  The sphere of
// two trimmed faces (seams of arcs) at five heights and tilted, also
// turned inside out; the box across (a square), slanted (the regular
// hexagon of side sqrt 2) and at its top (the top face's four edges, each
// once, and no marched curve); the box with a round hole through it (the
// square and the circle).
TEST(ObFuncCrvs, ShellsAreCutOnTheirClosedForms)
{
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1};
    const double s3 = 1 / std::sqrt(3.0), s6 = 1 / std::sqrt(6.0);
    const double T[3] = {s6, s6, 2 * s6}, H[3] = {s3, s3, s3};
    struct CASE {
        const char* name;
        std::function<KV_OB*()> make;
        double p[3];
        const double* n;
        std::function<double(const double*)> dist;
        double length;
        int count;  // -1: any
    };
    const double r = 2;
    auto sphere = [&] { return (KV_OB*)kv_sphere_shell(O, r); };
    auto inside_out = [&] { return (KV_OB*)kv_sphere_shell(O, -r); };
    auto on_sphere = [&](double h, const double* n) {
        const double c[3] = {h * n[0], h * n[1], h * n[2]};
        return [=](const double* P) { return circle_dist(P, c, n, std::sqrt(r * r - h * h)); };
    };
    auto circ = [&](double h) { return 2 * M_PI * std::sqrt(r * r - h * h); };
    auto box = [] { return (KV_OB*)box_shell(0, 2); };
    // The capped cylinder of radius 1 about z for 0 <= z <= 4, its seam the
    // ruling through (0, 1): the plane x = 0 holds it.
    auto cylinder = [] {
        const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 4};
        KV_OB* c = nullptr;
        return kv_cylinder(P, Q, 1, 1, &c) == 0 ? c : nullptr;
    };
    const double X[3] = {1, 0, 0};
    auto rulings_and_diameters = [](const double* P) {
        const double on_ruling = std::fabs(std::fabs(P[1]) - 1) + std::fabs(P[2] - 2) - 2;
        const double on_cap = std::fmin(std::fabs(P[2]), std::fabs(P[2] - 4)) + std::fmax(std::fabs(P[1]) - 1, 0.0);
        return std::fabs(P[0]) + std::fmin(std::fmax(on_ruling, 0.0), on_cap);
    };
    const CASE cases[] = {
        {"sphere z 0", sphere, {0, 0, 0}, Z, on_sphere(0, Z), circ(0), -1},
        {"sphere z 0.9", sphere, {0, 0, 0.9}, Z, on_sphere(0.9, Z), circ(0.9), -1},
        {"sphere z -1.5", sphere, {0, 0, -1.5}, Z, on_sphere(-1.5, Z), circ(1.5), -1},
        {"sphere z 1.9", sphere, {0, 0, 1.9}, Z, on_sphere(1.9, Z), circ(1.9), -1},
        {"sphere z -0.3", sphere, {1, 1, -0.3}, Z, on_sphere(-0.3, Z), circ(0.3), -1},
        {"sphere tilted", sphere, {0.5 * T[0], 0.5 * T[1], 0.5 * T[2]}, T, on_sphere(0.5, T), circ(0.5), -1},
        {"sphere inside out", inside_out, {0, 0, 0.9}, Z, on_sphere(0.9, Z), circ(0.9), -1},
        {"box across", box, {0, 0, 0.7}, Z, [](const double* P) { return square_dist(P, 0, 2, 0.7); }, 8, 4},
        {"box slanted", box, {1, 1, 1}, H,
         [&](const double* P) {
             // On a face of the cube and in the plane x + y + z = 3.
             double e = HUGE_VAL;
             for (int k = 0; k < 3; ++k) e = std::fmin(e, std::fmin(std::fabs(P[k]), std::fabs(P[k] - 2)));
             return e + std::fabs(P[0] + P[1] + P[2] - 3) * s3;
         },
         6 * std::sqrt(2.0), 6},
        {"box top", box, {0, 0, 2}, Z, [](const double* P) { return square_dist(P, 0, 2, 2); }, 8, 4},
        {"box with a hole", kvtest::holed_box, {0, 0, 0.5}, Z,
         [](const double* P) {
             return std::fmin(square_dist(P, -1, 1, 0.5), std::fabs(std::hypot(P[0], P[1]) - 0.5) + std::fabs(P[2] - 0.5));
         },
         8 + M_PI, -1},
        {"cylinder through its seam", cylinder, {0, 0, 0}, X, rulings_and_diameters, 12, 4},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.name);
        KV_OB* ob = k.make();
        ASSERT_NE(ob, nullptr);
        KV_LIST* l = nullptr;
        EXPECT_EQ(kv_ob_plane_section(ob, k.p, k.n, kTol, &l), 0);
        ASSERT_NE(l, nullptr);
        if (k.count >= 0) {
            EXPECT_EQ(l->length, k.count);
        }
        EXPECT_EQ(wrong(l, k.dist), 0);
        EXPECT_NEAR(total_length(l), k.length, 1e-4 * k.length);
        free_list(l);
        kv_delete(&ob);
    }
}

// The faces of the sphere turned inside out have their normals flipped:
// their curves run the other way round, so the section at z 0.9 sweeps
// the circle's area with the opposite sign.
TEST(ObFuncCrvs, FlippedFacesReverseTheirCurves)
{
    const double O[3] = {0, 0, 0}, p[3] = {0, 0, 0.9}, n[3] = {0, 0, 1};
    const double disc = M_PI * (4 - 0.81);
    double area[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        KV_SHELL* sh = kv_sphere_shell(O, i == 0 ? 2 : -2);
        ASSERT_NE(sh, nullptr);
        KV_LIST* l = nullptr;
        EXPECT_EQ(kv_ob_plane_section(sh, p, n, kTol, &l), 0);
        area[i] = xy_area(l);
        EXPECT_NEAR(std::fabs(area[i]), disc, 1e-4 * disc);
        free_list(l);
        del(sh);
    }
    EXPECT_LT(area[0] * area[1], 0);
}

// A face clipped at its loops: the plane face [0, 4] x [0, 3] with the
// square hole [1, 2]^2 cut across the hole at x 1.5 gives the two stretches
// from the outer loop to the hole, each record holding the crossed edges,
// its p-curve mapped onto the surface on its 3-D curve; a plane beside the
// face gives no record; the face's own plane marches nothing (the ring
// stays empty) and the section is the face's eight edges.  Missing face or
// ring -1; a cancel -32102 with the ring untouched.
TEST(ObFuncCrvs, FacesAreClippedAtTheirLoops)
{
    KV_FACE* f = kvtest::plane_face(4, 3, {0, 0, 4, 0, 4, 3, 0, 3}, {{1, 1, 1, 2, 2, 2, 2, 1}});
    ASSERT_NE(f, nullptr);
    double pl[4] = {2, 0, 0, -3};  // x = 1.5, the normal not unit
    KV_TEDL* ring = nullptr;
    EXPECT_EQ(kv_face_func_tedl(f, kv_zd_plane_fn, pl, kTol, &ring), 0);
    ASSERT_NE(ring, nullptr);
    std::vector<std::array<double, 2>> spans;
    KV_TEDL* t = ring;
    do {
        ASSERT_NE(t->te, nullptr);
        EXPECT_NE(t->ote0, nullptr);
        EXPECT_NE(t->ote1, nullptr);
        const auto s3 = samples(t->te->edge, 200);
        const auto s2 = samples(t->te->pedge, 200);
        ASSERT_EQ(s3.size(), 201u);
        ASSERT_EQ(s2.size(), 201u);
        for (size_t i = 0; i < s2.size(); ++i) {
            double S[3] = {NAN, NAN, NAN};
            kv_eval_srf_pt(s2[i][0], s2[i][1], f->srf, S);
            EXPECT_NEAR(S[0], 1.5, kTol);
            EXPECT_NEAR(std::fabs(S[2]) + std::fabs(s3[i][0] - 1.5) + std::fabs(s3[i][2]), 0, kTol);
        }
        spans.push_back({std::fmin(s3.front()[1], s3.back()[1]), std::fmax(s3.front()[1], s3.back()[1])});
        t = t->next;
    } while (t && t != ring);
    ASSERT_EQ(spans.size(), 2u);
    std::sort(spans.begin(), spans.end());
    EXPECT_NEAR(spans[0][0], 0, kTol);
    EXPECT_NEAR(spans[0][1], 1, kTol);
    EXPECT_NEAR(spans[1][0], 2, kTol);
    EXPECT_NEAR(spans[1][1], 3, kTol);
    kv_free_tedl_list(&ring);
    ring = nullptr;

    double beside[4] = {1, 0, 0, -5};
    EXPECT_EQ(kv_face_func_tedl(f, kv_zd_plane_fn, beside, kTol, &ring), 0);
    EXPECT_EQ(ring, nullptr);
    double own[4] = {0, 0, 3, 0.5 * kTol};
    EXPECT_EQ(kv_face_func_tedl(f, kv_zd_plane_fn, own, kTol, &ring), 0);
    EXPECT_EQ(ring, nullptr);
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1};
    KV_LIST* l = nullptr;
    EXPECT_EQ(kv_ob_plane_section(f, O, Z, kTol, &l), 0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->length, 8);
    EXPECT_NEAR(total_length(l), 18, 1e-9);
    free_list(l);

    // The top face of the box [0, 2]^3 within the tolerance of a plane
    // tilted across it (z = 2 + 1e-6 (x - 1)): left to its edges, although
    // the function's zero line crosses it at x = 1.
    {
        KV_SHELL* box = box_shell(0, 2);
        ASSERT_NE(box, nullptr);
        const double top[3] = {0, 0, 2};
        KV_FACE* face = nullptr;
        for (KV_FACE* g = box->face0; g; g = g->next == box->face0 ? nullptr : g->next)
            if (kv_srf_is_planar_pn(g->srf, 1e-12, top, Z)) face = g;
        ASSERT_NE(face, nullptr);
        double tilted[4] = {-1e-6, 0, 1, -2 + 1e-6};
        EXPECT_EQ(kv_face_func_tedl(face, kv_zd_plane_fn, tilted, kTol, &ring), 0);
        EXPECT_EQ(ring, nullptr);
        // Tilted further the face is marched: the line x = 1 across it.
        double steep[4] = {-1e-3, 0, 1, -2 + 1e-3};
        EXPECT_EQ(kv_face_func_tedl(face, kv_zd_plane_fn, steep, kTol, &ring), 0);
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(ring->next, ring);
        for (const auto& P : samples(ring->te->edge, 100)) EXPECT_NEAR(P[0], 1, kTol);
        kv_free_tedl_list(&ring);
        ring = nullptr;
        del(box);
    }

    EXPECT_EQ(kv_face_func_tedl(nullptr, kv_zd_plane_fn, pl, kTol, &ring), -1);
    EXPECT_EQ(kv_face_func_tedl(f, kv_zd_plane_fn, pl, kTol, nullptr), -1);
    GK_CANCEL_FUNC old = GK_SetCancelFunction(cancel_always);
    EXPECT_EQ(kv_face_func_tedl(f, kv_zd_plane_fn, pl, kTol, &ring), -32102);
    EXPECT_EQ(ring, nullptr);
    // Cancelled after the march or after the one segment's records:
    // nothing appended.
    for (int k : {2, 3}) {
        SCOPED_TRACE(k);
        g_cancel_at = k;
        g_polls = 0;
        GK_SetCancelFunction(cancel_at);
        EXPECT_EQ(kv_face_func_tedl(f, kv_zd_plane_fn, pl, kTol, &ring), -32102);
        EXPECT_EQ(g_polls, k);
        EXPECT_EQ(ring, nullptr);
    }
    g_cancel_at = 4;
    g_polls = 0;
    EXPECT_EQ(kv_face_func_tedl(f, kv_zd_plane_fn, pl, kTol, &ring), 0);
    EXPECT_EQ(g_polls, 3);
    ASSERT_NE(ring, nullptr);
    kv_free_tedl_list(&ring);
    ring = nullptr;
    GK_SetCancelFunction(cancel_always);
    EXPECT_EQ(kv_ob_plane_section(f, O, Z, kTol, &l), -32102);
    EXPECT_EQ(l == nullptr ? 0 : l->length, 0);
    free_list(l);
    GK_SetCancelFunction(old);
    del(f);
}

// The sphere shell r 2: the horizon along z is the equator; from the eye
// at d = 3r on the z axis the circle at height r^2 / d of radius
// r sqrt(1 - r^2 / d^2).  A list of the shell and a point gives the
// shell's curves and counts the point as its one failing member.
TEST(ObFuncCrvs, HorizonsOfAShell)
{
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1}, r = 2, d = 3 * r;
    KV_SHELL* sh = kv_sphere_shell(O, r);
    ASSERT_NE(sh, nullptr);
    KV_LIST* l = nullptr;
    EXPECT_EQ(kv_ob_horizon(sh, Z, 0, kTol, &l), 0);
    EXPECT_EQ(wrong(l, [&](const double* P) { return circle_dist(P, O, Z, r); }), 0);
    EXPECT_NEAR(total_length(l), 2 * M_PI * r, 1e-4 * r);
    const int alone = l ? l->length : 0;
    free_list(l);

    const double E[3] = {0, 0, d}, C[3] = {0, 0, r * r / d}, rho = r * std::sqrt(1 - r * r / (d * d));
    EXPECT_EQ(kv_ob_horizon(sh, E, 1, kTol, &l), 0);
    EXPECT_EQ(wrong(l, [&](const double* P) { return circle_dist(P, C, Z, rho); }), 0);
    EXPECT_NEAR(total_length(l), 2 * M_PI * rho, 1e-4 * rho);
    free_list(l);

    KV_POINT* pt = nullptr;
    KV_LIST* both = with_point(sh, &pt);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(kv_ob_horizon(both, Z, 0, kTol, &l), 1);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->length, alone);
    EXPECT_EQ(wrong(l, [&](const double* P) { return circle_dist(P, O, Z, r); }), 0);
    free_list(l);
    free_list(both);
    del(pt);
    del(sh);
}

// Closed solids turned so that a silhouette runs along a seam (the
// cylinder's seam ruling, the sphere's seam meridian through both poles,
// the torus's seam circle round its axis seen from an eye on the axis in
// the circle's plane), and turned away from it: every sample on the curved
// surface where its normal is across the view, the total length the
// closed form's (the torus seen slanting by quadrature of its silhouette,
// tan psi = -vx cos phi / vz).  The seam's stretch was taken for a
// boundary and dropped: the cylinder gave 20 for 40.  The torus seen in its
// plane shows its top and bottom circles (radius a) and two tube circles
// (radius b), crossing in four points that lie on span lines: the zero set
// ran along the spans' sides into those crossings, where a cell paired the
// crossing's own two records and dropped or garbled pieces (status 1 and
// 16 to 33 of 50), and a piece on the seam circle snapped its end across
// the seam.
TEST(ObFuncCrvs, HorizonsAlongSeams)
{
    using seamsweep::Shape;
    struct ROW {
        const char* name;
        seamsweep::Solid solid;
        double spin;
        double view[3];
        int eye;
        double length;
    };
    const double h = 20, r = 3, R = 2, a = 3, b = 1;
    // From (0, 0, -b) the torus shows its seam circle (radius a) and the
    // circle at tan(psi / 2) = (a + b) / (a - b).
    const double t = (a + b) / (a - b), eye_len = 2 * M_PI * (2 * a + b * (1 - t * t) / (1 + t * t));
    // Seen along (1, 0, 0.5): psi(phi) on both sides of the tube.
    double slant_len = 0;
    for (int side = 0; side < 2; ++side) {
        double prev[3] = {0, 0, 0};
        for (int i = 0; i <= 4096; ++i) {
            const double phi = 2 * M_PI * i / 4096, psi = std::atan(-std::cos(phi) / 0.5) + side * M_PI;
            const double X[3] = {(a + b * std::cos(psi)) * std::cos(phi), (a + b * std::cos(psi)) * std::sin(phi),
                                 b * std::sin(psi)};
            if (i > 0) slant_len += std::hypot(X[0] - prev[0], X[1] - prev[1], X[2] - prev[2]);
            for (int k = 0; k < 3; ++k) prev[k] = X[k];
        }
    }
    const seamsweep::Solid cyl = seamsweep::solid(Shape::Cylinder, r, h);
    const seamsweep::Solid sph = seamsweep::solid(Shape::PolarSphere, R);
    const seamsweep::Solid tor = seamsweep::solid(Shape::Torus, a, b);
    const ROW rows[] = {
        {"cylinder, seam on the silhouette", cyl, 0, {1, 0, 0.5}, 0, 2 * h},
        {"cylinder, seam on the other silhouette", cyl, 180, {1, 0, 0.5}, 0, 2 * h},
        {"cylinder, seam across the view", cyl, 90, {1, 0, 0.5}, 0, 2 * h},
        {"cylinder, seam on it from below", cyl, 270, {0, 1, -0.5}, 0, 2 * h},
        {"cylinder, seam away", cyl, 37, {0.6, -0.8, 2}, 0, 2 * h},
        {"sphere, horizon through the seam and poles", sph, 0, {0, 1, 0}, 0, 2 * M_PI * R},
        {"sphere turned, horizon through the seam", sph, 90, {1, 0, 0}, 0, 2 * M_PI * R},
        {"sphere, horizon across the seam", sph, 20, {1, 1, 1}, 0, 2 * M_PI * R},
        {"two-face sphere from the side", seamsweep::solid(Shape::Ball, R), 0, {1, 0, 0}, 0, 2 * M_PI * R},
        {"torus along its axis", tor, 0, {0, 0, 1}, 0, 4 * M_PI * a},
        {"torus, seam circle seen edge on", tor, 0, {0, 0, -b}, 1, eye_len},
        {"torus turned, seam circle seen edge on", tor, 60, {0, 0, -b}, 1, eye_len},
        {"torus slanting", tor, 0, {1, 0, 0.5}, 0, slant_len},
        {"torus from the side", tor, 0, {1, 0, 0}, 0, 4 * M_PI * (a + b)},
        {"torus from the side, turned", tor, 90, {1, 0, 0}, 0, 4 * M_PI * (a + b)},
        {"torus from the side, turned 30", tor, 30, {1, 0, 0}, 0, 4 * M_PI * (a + b)},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        seamsweep::Solid s = row.solid;
        s.spin = row.spin;
        KV_SHELL* sh = seamsweep::build(s);
        ASSERT_NE(sh, nullptr);
        KV_LIST* l = nullptr;
        EXPECT_EQ(kv_ob_horizon(sh, row.view, row.eye, kTol, &l), 0);
        ASSERT_NE(l, nullptr);
        // The distance to the curved surface, its own frame's closed form.
        auto side = [&](const double* P) {
            double p[3];
            seamsweep::to_own(s, P, p);
            const double rho = std::hypot(p[0], p[1]);
            if (s.shape == Shape::Cylinder) return rho - s.a;
            if (s.shape == Shape::Torus) return std::hypot(rho - s.a, p[2]) - s.b;
            return std::hypot(rho, p[2]) - s.a;
        };
        EXPECT_EQ(wrong(l,
                        [&](const double* P) {
                            double g[3], v[3];
                            for (int k = 0; k < 3; ++k) {
                                double Pp[3] = {P[0], P[1], P[2]}, Pm[3] = {P[0], P[1], P[2]};
                                Pp[k] += 1e-6;
                                Pm[k] -= 1e-6;
                                g[k] = (side(Pp) - side(Pm)) / 2e-6;
                                v[k] = row.eye ? P[k] - row.view[k] : row.view[k];
                            }
                            return std::fabs(side(P)) + 1e-2 * std::fabs(dot3(g, v)) / std::sqrt(dot3(v, v));
                        }),
                  0);
        EXPECT_NEAR(total_length(l), row.length, 1e-4 * row.length);
        free_list(l);
        del(sh);
    }
}

// A general sphere surface r 10 (polar axis x, its analytic kind cleared)
// cut and seen where the circles pass near a pole, where the surface's
// parameters crowd: each circle within the tolerance, whole (length), and
// in few spans.  A span judged by its point at the parameter of a mid
// point found halfway along the parameter plane, or mid points left where
// the normalised horizon function is below the Newton tolerance, split the
// curves into hundreds or thousands of spans.
TEST(ObFuncCrvs, SphereCirclesNearThePolesTakeFewSpans)
{
    const double O[3] = {0, 0, 0}, R = 10;
    int st = 0;
    KV_SURFACE* s = kv_srf_sphere(O, R, &st);
    ASSERT_NE(s, nullptr);
    s->stype = 0;
    struct CASE {
        const char* what;
        int eye;             // -1 a section (P, N), 1 a horizon from the eye P
        double P[3], N[3];   // N: the circle's axis
        double h;            // the circle's plane: N . X = h
    } cases[] = {
        {"section z 3", -1, {0, 0, 3}, {0, 0, 1}, 3},
        {"section x 9.5", -1, {9.5, 0, 0}, {1, 0, 0}, 9.5},
        {"horizon from (0, 0, 30)", 1, {0, 0, 30}, {0, 0, 1}, R * R / 30},
        {"horizon from (25, 0, 0)", 1, {25, 0, 0}, {1, 0, 0}, R * R / 25},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.what);
        const double C[3] = {k.h * k.N[0], k.h * k.N[1], k.h * k.N[2]}, rho = std::sqrt(R * R - k.h * k.h);
        KV_LIST* l = nullptr;
        const int rc = k.eye < 0 ? kv_ob_plane_section(s, k.P, k.N, kTol, &l) : kv_ob_horizon(s, k.P, 1, kTol, &l);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(wrong(l, [&](const double* P) { return circle_dist(P, C, k.N, rho); }), 0);
        EXPECT_NEAR(total_length(l), 2 * M_PI * rho, 1e-4 * rho);
        int spans = 0;
        for (KV_OB* m : members(l)) {
            if (kv_type(m) != KV_CURVE_ID) continue;
            KV_CURVE* c = static_cast<KV_CURVE*>(m);
            KV_SPLINE* b = c->bs0;
            for (int i = 0; b && i < c->nbs; ++i, b = b->next) {
                const std::vector<double> kn = knots_of(b);
                spans += static_cast<int>(std::set<double>(kn.begin(), kn.end()).size()) - 1;
            }
        }
        EXPECT_GT(spans, 0);
        EXPECT_LE(spans, 24);
        free_list(l);
    }
    del(s);
}

// A bare sphere surface r 2: the section at z 0.9 (a circle, the surface's
// whole domain), the horizon from the view along z (the equator), each
// curve on its closed form; a list of the sphere and a point gives the
// sphere's curves and counts the point as the one failing member; a point
// alone gives -1 and adds nothing; missing object or list address -1.
TEST(ObFuncCrvs, SurfacesAndListsGiveTheirCurves)
{
    const double O[3] = {0, 0, 0}, r = 2;
    int st = 0;
    KV_SURFACE* sphere = kv_srf_sphere(O, r, &st);
    ASSERT_NE(sphere, nullptr);
    const double p[3] = {0, 0, 0.9}, n[3] = {0, 0, 3};
    KV_LIST* l = nullptr;
    EXPECT_EQ(kv_ob_plane_section(sphere, p, n, kTol, &l), 0);
    ASSERT_NE(l, nullptr);
    EXPECT_GE(l->length, 1);
    const int alone = l->length;
    EXPECT_EQ(wrong(l, [&](const double* P) { return std::fabs(std::hypot(P[0], P[1], P[2]) - r) + std::fabs(P[2] - 0.9); }), 0);
    free_list(l);

    const double V[3] = {0, 0, 1};
    EXPECT_EQ(kv_ob_horizon(sphere, V, 0, kTol, &l), 0);
    ASSERT_NE(l, nullptr);
    EXPECT_GE(l->length, 1);
    EXPECT_EQ(wrong(l, [&](const double* P) { return std::fabs(std::hypot(P[0], P[1], P[2]) - r) + std::fabs(P[2]); }), 0);
    free_list(l);

    KV_POINT* pt = nullptr;
    KV_LIST* both = with_point(sphere, &pt);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(kv_ob_plane_section(both, p, n, kTol, &l), 1);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->length, alone);
    EXPECT_EQ(wrong(l, [&](const double* P) { return std::fabs(std::hypot(P[0], P[1], P[2]) - r) + std::fabs(P[2] - 0.9); }), 0);
    free_list(l);

    EXPECT_EQ(kv_ob_plane_section(pt, p, n, kTol, &l), -1);
    EXPECT_EQ(l == nullptr ? 0 : l->length, 0);
    free_list(l);
    EXPECT_EQ(kv_ob_func_curves(nullptr, nullptr, nullptr, kTol, &l), -1);
    EXPECT_EQ(kv_ob_func_curves(sphere, nullptr, nullptr, kTol, nullptr), -1);
    EXPECT_EQ(l, nullptr);
    free_list(both);
    del(pt);
    del(sphere);
}

// The angle a gives c = cos(a + 90 degrees) inside (-90, 90), 1 at and
// below -90, -1 at and above 90.  Reflection lines of a cylinder about z
// for view x, light y at a = -30 (c = 0.5) are its rulings at 15, 75, 195
// and 255 degrees; a zero view or light answers -1 before marching.
TEST(ObFuncCrvs, ReflectionAnglesAndZeroDirections)
{
    EXPECT_EQ(kv_refl_angle_c(-90), 1.0);
    EXPECT_EQ(kv_refl_angle_c(-120), 1.0);
    EXPECT_EQ(kv_refl_angle_c(100), -1.0);
    EXPECT_EQ(kv_refl_angle_c(90), -1.0);
    EXPECT_NEAR(kv_refl_angle_c(30), -0.5, 1e-15);
    EXPECT_NEAR(kv_refl_angle_c(-30), 0.5, 1e-15);
    EXPECT_NEAR(kv_refl_angle_c(-89), std::cos(1.0 * 3.14159265358979323846 / 180), 1e-15);

    const double P0[3] = {0, 0, -1}, P1[3] = {0, 0, 1};
    int st = 0;
    KV_SURFACE* cyl = kv_srf_cylinder(P0, P1, 1.0, &st);
    ASSERT_NE(cyl, nullptr);
    const double a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, zero[3] = {0, 0, 0};
    KV_LIST* l = nullptr;
    EXPECT_EQ(kv_ob_reflection_lines(cyl, a, b, -30, kTol, &l), 0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->length, 4);
    EXPECT_EQ(wrong(l, [&](const double* P) {
                  const double rho = std::hypot(P[0], P[1]);
                  return std::fabs(rho - 1) + std::fabs(2 * P[0] * P[1] / (rho * rho) - 0.5) / std::sqrt(3.0);
              }),
              0);
    free_list(l);
    EXPECT_EQ(kv_ob_reflection_lines(cyl, zero, b, -30, kTol, &l), -1);
    EXPECT_EQ(kv_ob_reflection_lines(cyl, a, zero, -30, kTol, &l), -1);
    EXPECT_EQ(l, nullptr);
    // A zero view direction for the horizon: the run fails, one failing
    // member, no curves.
    EXPECT_EQ(kv_ob_horizon(cyl, zero, 0, kTol, &l), 1);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->length, 0);
    free_list(l);
    del(cyl);
}

// Reflection lines of the sphere shell r 2 for view x and light y, where
// R . L = 2 (n.V)(n.L) = 2xy / r^2 with R the view mirrored about n: at
// a = -30 (c = 0.5) the curves xy = r^2 / 4 (two loops, each crossing the
// seam), every sample on them and the loops whole (length against the
// same curves sampled densely); at a = -90 (c = 1) and a = 100 (c = -1)
// the set shrinks to the points where R is L or -L: no failed member and
// no curve off them.
TEST(ObFuncCrvs, ReflectionLinesOfAShell)
{
    const double O[3] = {0, 0, 0}, r = 2;
    KV_SHELL* sh = kv_sphere_shell(O, r);
    ASSERT_NE(sh, nullptr);
    const double V[3] = {1, 0, 0}, L[3] = {0, 1, 0};
    // The loops xy = 1 on the sphere r 2: x = s cos t, y = s sin t with
    // s^2 sin 2t = 2, z = +-sqrt(4 - s^2), over t in (0, pi/2) and
    // (pi, 3 pi/2).
    double loop = 0;
    {
        // The quarter between the loop's turning points (s = r, z = 0).
        const int n = 200000;
        const double t0 = 0.5 * std::asin(0.5), t1 = M_PI / 2 - t0;
        double prev[3] = {};
        for (int zs : {1, -1})
            for (int i = 0; i <= n; ++i) {
                const double t = t0 + (t1 - t0) * i / n, s2 = std::fmin(4.0, 2 / std::sin(2 * t));
                const double s = std::sqrt(s2), z = zs * std::sqrt(4 - s2);
                const double P[3] = {s * std::cos(t), s * std::sin(t), z};
                if (i) loop += std::hypot(P[0] - prev[0], P[1] - prev[1], P[2] - prev[2]);
                std::copy(P, P + 3, prev);
            }
    }
    const double truth = 2 * loop;
    KV_LIST* l = nullptr;
    EXPECT_EQ(kv_ob_reflection_lines(sh, V, L, -30, kTol, &l), 0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(wrong(l, [&](const double* P) {
                  // The function's slope across the curve is about 2 / r.
                  return std::fabs(std::hypot(P[0], P[1], P[2]) - r) + std::fabs(P[0] * P[1] - 1) / r;
              }),
              0);
    EXPECT_NEAR(total_length(l), truth, 1e-4 * truth);
    free_list(l);
    for (double a : {-90.0, 100.0}) {
        SCOPED_TRACE(a);
        const double c = kv_refl_angle_c(a);
        EXPECT_EQ(kv_ob_reflection_lines(sh, V, L, a, kTol, &l), 0);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(wrong(l, [&](const double* P) {
                      return std::fabs(std::hypot(P[0], P[1], P[2]) - r) + std::fabs(2 * P[0] * P[1] / (r * r) - c);
                  }),
                  0);
        free_list(l);
    }
    del(sh);
}

// A box 0..2 x 0..3 x 0..1: the plane at its top (z = 1, also within the
// tolerance of it) holds the top face's four edges, each copied once
// (every box edge is a twin pair); a plane off by more than the tolerance
// or through the middle holds none; the plane x = 0 the four edges of the
// left face.
TEST(ObFuncCrvs, EdgesInThePlaneAreCopiedOnce)
{
    const double P[3] = {0, 0, 0}, D[3] = {2, 3, 1};
    KV_SHELL* box = kv_bld_box_shell(P, D);
    ASSERT_NE(box, nullptr);
    struct CASE {
        double p[3], n[3];
        int count;
    } cases[] = {
        {{0, 0, 1}, {0, 0, 1}, 4},
        {{5, 5, 1 + 0.5 * kTol}, {0, 0, 1}, 4},
        {{0, 0, 1 + 2 * kTol}, {0, 0, 1}, 0},
        {{0, 0, 0.5}, {0, 0, 1}, 0},
        {{0, 1, 1}, {1, 0, 0}, 4},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.count);
        for (int mode : {0, 1}) {
            KV_LIST* l = nullptr;
            EXPECT_EQ(kv_ob_edges_in_plane(mode, box, k.p, k.n, kTol, &l), 0);
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(l->length, k.count);
            // Distinct edges: their midpoints differ and lie in the plane.
            std::vector<std::array<double, 3>> mids;
            for (KV_OB* c : members(l)) {
                double d[2], M[3] = {NAN, NAN, NAN};
                ASSERT_EQ(kv_domain(c, d), 0);
                kv_eval1_0(0.5 * (d[0] + d[1]), c, M);
                const double off = k.n[0] * (M[0] - k.p[0]) + k.n[1] * (M[1] - k.p[1]) + k.n[2] * (M[2] - k.p[2]);
                EXPECT_LE(std::fabs(off), kTol);
                for (const auto& o : mids) EXPECT_GT(std::hypot(o[0] - M[0], o[1] - M[1], o[2] - M[2]), 0.1);
                mids.push_back({M[0], M[1], M[2]});
            }
            free_list(l);
        }
    }
    EXPECT_EQ(kv_ob_edges_in_plane(1, box, P, D, kTol, nullptr), -1);
    // Objects without trimmed edges add nothing.
    int st = 0;
    const double O[3] = {0, 0, 0};
    KV_SURFACE* sphere = kv_srf_sphere(O, 1.0, &st);
    ASSERT_NE(sphere, nullptr);
    KV_LIST* l = nullptr;
    EXPECT_EQ(kv_ob_edges_in_plane(1, sphere, O, D, kTol, &l), 0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->length, 0);
    free_list(l);
    del(sphere);
    KV_OB* ob = box;
    kv_delete(&ob);
}

}  // namespace ob_func_crvs_test
