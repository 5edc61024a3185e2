// The face-face driver and the shell face pairs against closed forms:
// every trimmed edge returned is sampled densely, and the samples must lie
// on the closed-form curve (circles, box edges) while the curves' lengths,
// centres and radii come out of the samples, never out of the kernel's own
// records.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/numeric/kv_tick.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/face/kv_f_pln_pln.h"
#include "kv/intersect/face/kv_face_tedls.h"
#include "kv/intersect/face/kv_segs_te.h"
#include "kv/intersect/face/kv_te_seg.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/intersect/face/kv_x_shell_faces.h"
#include "kv/intersect/face/kv_x_te_faces.h"
#include "kv/intersect/face/kv_xff.h"
#include "kv/intersect/face/kv_xff_header.h"
#include "kv/intersect/face/kv_xff_tools.h"
#include "kv/intersect/face/kv_xff_types.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_shell.h"
#include "face_shell_fixtures.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"
#include "seam_sweep.h"

namespace xff_test {

namespace {

using V3 = std::array<double, 3>;
constexpr double kPi = 3.14159265358979323846;

V3 sub(const V3& a, const V3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot(const V3& a, const V3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double len(const V3& a)
{
    return std::sqrt(dot(a, a));
}

// A free plane face with corners o, o + u, o + u + v, o + v.
KV_FACE* plane_face(const V3& o, const V3& u, const V3& v, int flip = 0)
{
    const V3 p1{o[0] + u[0], o[1] + u[1], o[2] + u[2]};
    const V3 p3{o[0] + v[0], o[1] + v[1], o[2] + v[2]};
    KV_FACE* f = kvtest::natural_face(kv_srf_plane_3pt(o.data(), p1.data(), p3.data()), 1);
    f->flipnorm = flip;
    return f;
}

KV_FACE* sphere_face(double r)
{
    const double C[3] = {0, 0, 0};
    int st = 0;
    return kvtest::natural_face(kv_srf_sphere(C, r, &st), 1);
}

// The cylinder about the x axis, x in [-2, 2].
KV_FACE* cyl_x_face(double r)
{
    const double P[3] = {-2, 0, 0}, Q[3] = {2, 0, 0};
    int st = 0;
    return kvtest::natural_face(kv_srf_cylinder(P, Q, r, &st), 1);
}

KV_FACE* cyl_y_face(double r)
{
    const double P[3] = {0, -2, 0}, Q[3] = {0, 2, 0};
    int st = 0;
    return kvtest::natural_face(kv_srf_cylinder(P, Q, r, &st), 1);
}

void free_face(KV_FACE*& f)
{
    KV_OB* o = (KV_OB*)f;
    kv_delete(&o);
    f = nullptr;
}

// The 3-D curve of an entry, or of its twin.
KV_OB* entry_curve(KV_TEDL* e)
{
    if (e->te->edge) return e->te->edge;
    return e->te->twin ? e->te->twin->edge : nullptr;
}

std::vector<V3> samples(KV_OB* c, int n)
{
    std::vector<V3> out;
    double d[2];
    if (!c || kv_domain(c, d) < 0) return out;
    for (int i = 0; i <= n; ++i) {
        V3 P;
        kv_eval1_0(d[0] + (d[1] - d[0]) * i / n, c, P.data());
        out.push_back(P);
    }
    return out;
}

// A request through kv_xff; the header keeps the rings.
struct XffRun {
    KV_XFF_HEADER* h = nullptr;
    int status = 0;
    std::vector<KV_TEDL*> a, b;
    ~XffRun() { kv_free_xff_header(&h); }
};

void run_xff(KV_FACE* fA, KV_FACE* fB, double ftol, XffRun& r)
{
    r.h = kv_bld_xff_header(fA, fB, nullptr, nullptr, ftol);
    kv_xff(r.h, &r.status);
    r.a = kvtest::ring(r.h->nteAdp);
    r.b = kvtest::ring(r.h->nteBdp);
}

// A circle of the closed form: centre, unit normal, radius.
struct Circle {
    V3 c, n;
    double r;
};

double circle_dist(const Circle& k, const V3& P)
{
    const V3 d = sub(P, k.c);
    const double h = dot(d, k.n);
    const V3 q{d[0] - h * k.n[0], d[1] - h * k.n[1], d[2] - h * k.n[2]};
    return std::hypot(h, len(q) - k.r);
}

// The samples of both rings' curves (and of their p-curves through their
// surfaces) against the circles: off-curve samples are wrong; each circle's
// length, centre and radius come from the samples assigned to it.
void check_circles(const XffRun& r, KV_FACE* fA, KV_FACE* fB, const std::vector<Circle>& ks,
                   double ftol)
{
    ASSERT_EQ(r.a.size(), r.b.size());
    std::vector<double> length(ks.size(), 0.0), rad(ks.size(), 0.0), wsum(ks.size(), 0.0);
    std::vector<V3> centre(ks.size(), V3{0, 0, 0});
    int wrong = 0;
    for (size_t i = 0; i < r.a.size(); ++i) {
        KV_TEDL* a = r.a[i];
        KV_TEDL* b = r.b[i];
        ASSERT_TRUE(a->te && b->te);
        EXPECT_EQ(a->te->twin, b->te);
        EXPECT_EQ(b->te->twin, a->te);
        EXPECT_TRUE((a->te->edge != nullptr) != (b->te->edge != nullptr));
        const std::vector<V3> s = samples(entry_curve(a), 200);
        ASSERT_FALSE(s.empty());
        for (size_t j = 0; j + 1 < s.size(); ++j) {
            size_t best = 0;
            for (size_t k = 1; k < ks.size(); ++k)
                if (circle_dist(ks[k], s[j]) < circle_dist(ks[best], s[j])) best = k;
            if (circle_dist(ks[best], s[j]) > ftol) ++wrong;
            const double l = len(sub(s[j + 1], s[j]));
            length[best] += l;
            for (int c = 0; c < 3; ++c) centre[best][c] += l * 0.5 * (s[j][c] + s[j + 1][c]);
            wsum[best] += l;
        }
        // Both p-curves through their surfaces stay on the circles.
        for (KV_TEDL* e : {a, b}) {
            KV_SURFACE* srf = (e == a ? fA : fB)->srf;
            double d[2];
            kv_domain((KV_OB*)e->te->pedge, d);
            for (int j = 0; j <= 50; ++j) {
                double uv[2];
                V3 P;
                kv_eval1_0(d[0] + (d[1] - d[0]) * j / 50, (KV_OB*)e->te->pedge, uv);
                kv_eval_srf_pt(uv[0], uv[1], srf, P.data());
                double best = 1e300;
                for (const Circle& k : ks) best = std::fmin(best, circle_dist(k, P));
                if (best > std::fmax(ftol, e->te->pe_tol) + 1e-9) ++wrong;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    for (size_t k = 0; k < ks.size(); ++k) {
        // Every circle lies inside both faces: its whole length is missing
        // unless covered.
        EXPECT_NEAR(length[k], 2 * kPi * ks[k].r, 1e-3) << "circle " << k;
        if (wsum[k] <= 0) continue;
        V3 c{centre[k][0] / wsum[k], centre[k][1] / wsum[k], centre[k][2] / wsum[k]};
        EXPECT_LT(len(sub(c, ks[k].c)), 1e-4) << "circle " << k;
    }
    // Radii: every sample's distance from the sampled centre.
    for (size_t i = 0; i < r.a.size(); ++i)
        for (const V3& P : samples(entry_curve(r.a[i]), 50)) {
            double best = 1e300;
            for (const Circle& k : ks) {
                const V3 d = sub(P, k.c);
                const double h = dot(d, k.n);
                best = std::fmin(best, std::fabs(std::sqrt(std::fmax(0.0, dot(d, d) - h * h)) - k.r));
            }
            EXPECT_LT(best, ftol);
        }
}

// An entry's start (end 0) or end point in its own direction: its
// p-curve through its face's surface.
V3 entry_end(KV_TEDL* e, KV_FACE* f, int end)
{
    double pd[2], uv[2];
    V3 X{0, 0, 0};
    kv_domain((KV_OB*)e->te->pedge, pd);
    kv_eval1_0(end ? pd[1] : pd[0], (KV_OB*)e->te->pedge, uv);
    kv_eval_srf_pt(uv[0], uv[1], f->srf, X.data());
    return X;
}

// Whether P lies strictly inside the straight edge's 3-D segment.
bool on_line_edge(KV_TEDGE* te, const V3& P)
{
    KV_OB* c = te->edge ? te->edge : (te->twin ? te->twin->edge : nullptr);
    const std::vector<V3> q = samples(c, 1);
    if (q.size() != 2) return false;
    const V3 d = sub(q[1], q[0]);
    const double t = dot(sub(P, q[0]), d) / dot(d, d);
    const V3 f{q[0][0] + t * d[0] - P[0], q[0][1] + t * d[1] - P[1], q[0][2] + t * d[2] - P[2]};
    return t > 1e-9 && t < 1 - 1e-9 && len(f) < 1e-9;
}

}  // namespace

// A plane z = 0.5 across the unit sphere: the circle of radius sqrt(0.75)
// about (0, 0, 0.5), by the sphere handler directly (sphere first) and
// through the swap wrapper (plane first, the curve on B's entries), with
// either face flipped.
TEST(Xff, PlaneAcrossASphereGivesTheClosedCircle)
{
    const Circle k{{0, 0, 0.5}, {0, 0, 1}, std::sqrt(0.75)};
    for (int plane_first = 0; plane_first < 2; ++plane_first)
        for (int flip = 0; flip < 2; ++flip) {
            KV_FACE* pl = plane_face({-2, -2, 0.5}, {4, 0, 0}, {0, 4, 0}, flip);
            KV_FACE* sp = sphere_face(1);
            KV_FACE* fA = plane_first ? pl : sp;
            KV_FACE* fB = plane_first ? sp : pl;
            {
                XffRun r;
                run_xff(fA, fB, 1e-7, r);
                EXPECT_EQ(r.status, 0);
                ASSERT_FALSE(r.a.empty()) << plane_first << flip;
                check_circles(r, fA, fB, {k}, 1e-6);
                // The 3-D curve stays with the handler's own first face.
                for (KV_TEDL* e : r.b) EXPECT_EQ(e->te->edge != nullptr, plane_first == 1);
                // The arcs end on the sphere's seam and inside the plane:
                // the sphere's entries name the seam edge through each end,
                // the plane's none.
                int tied = 0;
                for (size_t i = 0; i < r.a.size(); ++i)
                    for (KV_TEDL* e : {r.a[i], r.b[i]}) {
                        const bool on_sphere = (e == r.a[i]) == (fA == sp);
                        KV_FACE* f = e == r.a[i] ? fA : fB;
                        for (int end = 0; end < 2; ++end) {
                            KV_TEDGE* ote = end ? e->ote1 : e->ote0;
                            if (!on_sphere) {
                                EXPECT_EQ(ote, nullptr);
                                continue;
                            }
                            ASSERT_NE(ote, nullptr);
                            EXPECT_EQ(ote->owner->owner, f);
                            const V3 X = entry_end(e, f, end);
                            V3 Y;
                            kv_eval1_0(end ? e->t1 : e->t0, ote->edge ? ote->edge : ote->twin->edge, Y.data());
                            EXPECT_LT(len(sub(X, Y)), 1e-7);
                            EXPECT_LT(circle_dist(k, X), 1e-6);
                            ++tied;
                        }
                    }
                EXPECT_GT(tied, 0);
                // Both ends tangential: a point of both surfaces near the
                // middle decides as the ends do.
                for (size_t i = 0; i < r.a.size(); ++i) {
                    KV_TEDL* a = r.a[i];
                    KV_TEDL* b = r.b[i];
                    const int by_ends = kv_tedl_dir_ok(a, b, fA, fB);
                    a->ff_tan0 = a->ff_tan1 = 1;
                    EXPECT_EQ(kv_tedl_dir_ok(a, b, fA, fB), by_ends);
                    a->ff_tan0 = a->ff_tan1 = 0;
                }
            }
            free_face(pl);
            free_face(sp);
        }
}

// The unit sphere and the cylinder r 0.5 about y: the circles y = +-sqrt(0.75)
// of radius 0.5, both orders (sphere-cylinder directly, cylinder-sphere
// through its wrapper).  (About x both seams pass the same two points of
// the circles, where the segment builder gives one segment for two.)
TEST(Xff, SphereAndCylinderGiveTwoClosedCircles)
{
    const double x = std::sqrt(0.75);
    const std::vector<Circle> ks{{{0, x, 0}, {0, 1, 0}, 0.5}, {{0, -x, 0}, {0, 1, 0}, 0.5}};
    for (int cyl_first = 0; cyl_first < 2; ++cyl_first) {
        KV_FACE* sp = sphere_face(1);
        KV_FACE* cy = cyl_y_face(0.5);
        KV_FACE* fA = cyl_first ? cy : sp;
        KV_FACE* fB = cyl_first ? sp : cy;
        {
            XffRun r;
            run_xff(fA, fB, 1e-7, r);
            EXPECT_EQ(r.status, 0);
            ASSERT_FALSE(r.a.empty());
            check_circles(r, fA, fB, ks, 1e-6);
        }
        free_face(sp);
        free_face(cy);
    }
}

// A ball of radius 0.6 about the origin resting in the cone of apex (-1,
// 0, 0) along x (half-angle tangent 0.75): the contact circle x = -0.36 of
// radius 0.48, in either order (the cone first through its wrapper).
TEST(Xff, ABallRestingInAConeGivesItsContactCircle)
{
    const Circle k{{-0.36, 0, 0}, {1, 0, 0}, 0.48};
    for (int cone_first = 0; cone_first < 2; ++cone_first) {
        SCOPED_TRACE(cone_first);
        const double P[3] = {-0.7, 0, 0}, Q[3] = {0.5, 0, 0};
        int st = 0;
        KV_FACE* cn = kvtest::natural_face(kv_srf_cone(P, Q, 0.225, 1.125, &st), 1);
        KV_FACE* sp = sphere_face(0.6);
        KV_FACE* fA = cone_first ? cn : sp;
        KV_FACE* fB = cone_first ? sp : cn;
        {
            XffRun r;
            run_xff(fA, fB, 1e-7, r);
            EXPECT_EQ(r.status, 0);
            ASSERT_FALSE(r.a.empty());
            check_circles(r, fA, fB, {k}, 1e-6);
            // Touching all along: no side on either face.
            for (size_t i = 0; i < r.a.size(); ++i) {
                EXPECT_TRUE(r.a[i]->lhs == 0 && r.a[i]->rhs == 0);
                EXPECT_TRUE(r.b[i]->lhs == 0 && r.b[i]->rhs == 0);
            }
        }
        free_face(cn);
        free_face(sp);
    }
}

// A square tilted 30 degrees from the cylinder's cross-section (normal
// n = (cos 30, 0, sin 30), through the origin, spanning u = (-sin 30, 0,
// cos 30) in [-0.5, 0.5] and y in [-0.7, 0.7]) through the cylinder r 0.5
// about x: the ellipse x = -0.5 tan 30 sin f, y = 0.5 cos f, z = 0.5 sin f,
// cut by the square's sides u = +-0.5 where |sin f| > cos 30.  Both orders
// (the plane first goes through the cylinder-plane wrapper).
TEST(Xff, ATiltedSquareCutsEllipseArcsFromACylinder)
{
    const double c30 = std::cos(kPi / 6), s30 = std::sin(kPi / 6), t30 = s30 / c30;
    const V3 n{c30, 0, s30}, u{-s30, 0, c30};
    auto ellipse = [&](double f) { return V3{-0.5 * t30 * std::sin(f), 0.5 * std::cos(f), 0.5 * std::sin(f)}; };
    // The closed form's length inside the square, by fine summation.
    double want = 0;
    for (int i = 0; i < 200000; ++i) {
        const double f0 = 2 * kPi * i / 200000, f1 = 2 * kPi * (i + 1) / 200000;
        if (std::fabs(std::sin(0.5 * (f0 + f1))) <= c30) want += len(sub(ellipse(f1), ellipse(f0)));
    }
    for (int plane_first = 0; plane_first < 2; ++plane_first) {
        KV_FACE* sq = plane_face({0.5 * s30, -0.7, -0.5 * c30}, {-s30, 0, c30}, {0, 1.4, 0});
        KV_FACE* cy = cyl_x_face(0.5);
        KV_FACE* fA = plane_first ? sq : cy;
        KV_FACE* fB = plane_first ? cy : sq;
        {
            XffRun r;
            run_xff(fA, fB, 1e-7, r);
            EXPECT_EQ(r.status, 0);
            ASSERT_FALSE(r.a.empty());
            int wrong = 0, missing = 0;
            double total = 0;
            std::vector<V3> all;
            for (size_t i = 0; i < r.a.size(); ++i) {
                EXPECT_EQ(r.a[i]->te->twin, r.b[i]->te);
                const std::vector<V3> s = samples(entry_curve(r.a[i]), 400);
                for (size_t j = 0; j < s.size(); ++j) {
                    const V3& P = s[j];
                    if (std::fabs(std::hypot(P[1], P[2]) - 0.5) > 1e-6 || std::fabs(dot(P, n)) > 1e-6 ||
                        std::fabs(dot(P, u)) > 0.5 + 1e-6)
                        ++wrong;
                    if (j) total += len(sub(s[j], s[j - 1]));
                    all.push_back(P);
                }
            }
            for (int i = 0; i < 720; ++i) {
                const double f = 2 * kPi * (i + 0.5) / 720;
                if (std::fabs(std::sin(f)) > c30 - 0.01) continue;
                double best = 1e300;
                for (const V3& P : all) best = std::fmin(best, len(sub(P, ellipse(f))));
                if (best > 5e-3) ++missing;
            }
            EXPECT_EQ(wrong, 0) << plane_first;
            EXPECT_EQ(missing, 0) << plane_first;
            EXPECT_NEAR(total, want, 1e-4) << plane_first;
        }
        free_face(sq);
        free_face(cy);
    }
}

// Two unit squares crossing at 90 degrees: z = 0 over [0, 1]^2 and x = 0.5
// over y in [-0.5, 0.75], z in [-0.5, 0.5].  One line x = 0.5, z = 0 from
// y = 0 (A's edge y = 0; inside B) to y = 0.75 (B's edge; inside A): each
// end names the edge it lies on on that face and nothing on the other.
TEST(Xff, CrossingSquaresGiveOneLineTiedToTheEdgesAtItsEnds)
{
    KV_FACE* fA = plane_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    KV_FACE* fB = plane_face({0.5, -0.5, -0.5}, {0, 1.25, 0}, {0, 0, 1});
    XffRun r;
    run_xff(fA, fB, 1e-7, r);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.a.size(), 1u);
    ASSERT_EQ(r.b.size(), 1u);
    const std::vector<V3> s = samples(entry_curve(r.a[0]), 100);
    double total = 0;
    for (size_t j = 0; j < s.size(); ++j) {
        EXPECT_NEAR(s[j][0], 0.5, 1e-9);
        EXPECT_NEAR(s[j][2], 0, 1e-9);
        EXPECT_GE(s[j][1], -1e-9);
        EXPECT_LE(s[j][1], 0.75 + 1e-9);
        if (j) total += len(sub(s[j], s[j - 1]));
    }
    EXPECT_NEAR(total, 0.75, 1e-9);
    // Where each end lies, on each face, by the closed form: A's boundary
    // passes y = 0 only, B's y = 0.75 only.
    const V3 y0{0.5, 0, 0};
    for (KV_TEDL* e : {r.a[0], r.b[0]}) {
        const bool onA = e == r.a[0];
        KV_FACE* f = onA ? fA : fB;
        for (int end = 0; end < 2; ++end) {
            KV_TEDGE* ote = end ? e->ote1 : e->ote0;
            const V3 P = entry_end(e, f, end);
            if (onA == (len(sub(P, y0)) < 1e-9)) {
                EXPECT_TRUE(ote && ote->owner && ote->owner->owner == f);
                EXPECT_TRUE(ote && on_line_edge(ote, P)) << "side " << onA << " end " << end;
            } else {
                EXPECT_EQ(ote, nullptr) << "side " << onA << " end " << end;
            }
        }
    }
    r.a.clear();
    kv_free_xff_header(&r.h);
    free_face(fA);
    free_face(fB);
}

// Keep rows: a null header and fA == fB change nothing; boxes apart give
// empty rings without a status; pairs no handler takes go to the general
// method (a torus against a plane).
TEST(Xff, RequestsWithoutAnAnswerAreEmptyOrRefused)
{
    int st = 0;
    kv_xff(nullptr, &st);
    EXPECT_EQ(st, 0);
    KV_FACE* sq = plane_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    {
        XffRun r;
        run_xff(sq, sq, 1e-7, r);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.a.empty() && r.b.empty());
    }
    // Apart by 3 distance tolerances with ftol below: nothing, no status;
    // by 1.5 with ftol 2e-6 the boxes meet and the pair is intersected
    // (parallel planes: the plane handler finds nothing, no status).
    for (double gap : {3e-6, 1.5e-6}) {
        KV_FACE* up = plane_face({0, 0, gap}, {1, 0, 0}, {0, 1, 0});
        XffRun r;
        run_xff(sq, up, gap < 2e-6 ? 2e-6 : 1e-7, r);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.a.empty() && r.b.empty());
        kv_free_xff_header(&r.h);
        free_face(up);
    }
    {
        // A torus has no handler: the general method's two circles r 1 +-
        // sqrt(0.0525) at z = 0.1 (sampled within the edges' e_tol).
        const double C[3] = {0, 0, 0}, N[3] = {0, 0, 1};
        int tst = 0;
        KV_FACE* to = kvtest::natural_face(kv_srf_torus(C, N, 1, 0.25, &tst), 1);
        KV_FACE* pl = plane_face({-2, -2, 0.1}, {4, 0, 0}, {0, 4, 0});
        XffRun r;
        run_xff(pl, to, 1e-7, r);
        EXPECT_EQ(r.status, 0);
        ASSERT_EQ(r.a.size(), 2u);
        const double w = std::sqrt(0.0525);
        check_circles(r, pl, to, {{{0, 0, 0.1}, {0, 0, 1}, 1 + w}, {{0, 0, 0.1}, {0, 0, 1}, 1 - w}},
                      1e-4);
        kv_free_xff_header(&r.h);
        free_face(to);
        free_face(pl);
    }
    {
        KV_FACE* cx = cyl_x_face(0.5);
        KV_FACE* cy = cyl_y_face(0.5);
        XffRun r;
        run_xff(cx, cy, 1e-7, r);
        // Declined by the handler, marched by the general method (its
        // closed-form rows are in xff_general_test).
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(r.a.empty() || r.b.empty());
        kv_free_xff_header(&r.h);
        free_face(cx);
        free_face(cy);
    }
    {
        // Without face B, or with a face A that has no surface: nothing,
        // and no status.
        KV_FACE* other = plane_face({0.5, -1, -1}, {0, 2, 0}, {0, 0, 2});
        XffRun r;
        run_xff(sq, nullptr, 1e-7, r);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.a.empty() && r.b.empty());
        KV_SURFACE* keep = sq->srf;
        sq->srf = nullptr;
        XffRun bare;
        run_xff(sq, other, 1e-7, bare);
        sq->srf = keep;
        EXPECT_EQ(bare.status, 0);
        EXPECT_TRUE(bare.a.empty() && bare.b.empty());
        // The same pair with its surface back crosses along a line.
        XffRun whole;
        run_xff(sq, other, 1e-7, whole);
        EXPECT_EQ(whole.status, 0);
        EXPECT_EQ(whole.a.size(), 1u);
        free_face(other);
    }
    free_face(sq);
}

// The stop poll at each of its calls: the request ends with status 1 and
// empty rings wherever it fired, segment building included (LSan checks
// that nothing is left).
int stop_at_xff = 0, seen_xff = 0;
int stop_hook_xff(int, int)
{
    return ++seen_xff == stop_at_xff ? 1 : 0;
}

TEST(Xff, AStopAtAnyPollEndsTheRequestWithStatusOne)
{
    KV_FACE* pl = plane_face({-2, -2, 0.5}, {4, 0, 0}, {0, 4, 0});
    KV_FACE* sp = sphere_face(1);
    KV_TICK_FN old = kv_set_tick_callback(stop_hook_xff);
    stop_at_xff = -1;
    seen_xff = 0;
    {
        XffRun r;
        run_xff(sp, pl, 1e-7, r);
        EXPECT_EQ(r.status, 0);
    }
    const int polls = seen_xff;
    EXPECT_GT(polls, 1);
    for (int k = 1; k <= polls; ++k) {
        stop_at_xff = k;
        seen_xff = 0;
        XffRun r;
        run_xff(sp, pl, 1e-7, r);
        EXPECT_EQ(r.status, 1) << "poll " << k;
        EXPECT_TRUE(r.a.empty() && r.b.empty()) << "poll " << k;
    }
    kv_set_tick_callback(old);
    free_face(pl);
    free_face(sp);
}

// The segments of a single pair, made as kv_xff makes them; the set of
// (fA, fB) in *set.  Caller frees the holder.
KV_FPSEG_SET** pair_segs_xff(KV_FACE* fA, KV_FACE* fB, KV_FPSEG_SET** set)
{
    KV_TEFXD_HEAD* h1 = kv_bld_tefxd_head(nullptr);
    KV_TEFXD_HEAD* h2 = kv_bld_tefxd_head(nullptr);
    int st = 0, vctr = 0;
    kv_x_te_faces((KV_OB*)fA, (KV_OB*)fB, 0, 1, h1, &st);
    kv_x_te_faces((KV_OB*)fB, (KV_OB*)fA, 0, 1, h2, &st);
    kv_segs_sort_on_edge(h1, h2);
    KV_FPSEG_SET** sets = kv_bld_fpsegs_head(nullptr);
    kv_segs_build_te(h1, h2, &vctr, sets, 1);
    kv_xff_prune_segs(sets);
    kv_segs_bnd_contacts(h1, h2, &vctr, sets, 0, &st);
    kv_segs_bnd_contacts(h2, h1, &vctr, sets, 1, &st);
    *set = kv_fpsegs_get_set(fA, fB, sets);
    kv_free_tefxd(&h1);
    kv_free_tefxd(&h2);
    return sets;
}

struct SegCopy {
    int idA, idB, stype;
    double tan[3];
    KV_TEDGE *teA, *teB;
};

std::vector<SegCopy> seg_copy(KV_FPSEG_SET* set)
{
    std::vector<SegCopy> out;
    for (KV_TE_SEG* s : kvtest::ring(set->segs))
        out.push_back({s->V_idA, s->V_idB, s->stype, {s->tan[0], s->tan[1], s->tan[2]}, s->teA, s->teB});
    return out;
}

// A swapped handler failing at each allocation: the set comes back with
// its faces and segments as before, whatever the status; what the handler
// left is freed before the general method answers the pair (LSan).
TEST(Xff, AFailingSwappedHandlerLeavesTheSetAsItWas)
{
    KV_FACE* pl = plane_face({-2, -2, 0.5}, {4, 0, 0}, {0, 4, 0});
    KV_FACE* sp = sphere_face(1);
    KV_FPSEG_SET* set = nullptr;
    KV_FPSEG_SET** sets = pair_segs_xff(pl, sp, &set);
    ASSERT_TRUE(set && set->segs);
    const std::vector<SegCopy> before = seg_copy(set);
    int failed = 0;
    for (long n = 1; n < 5000; ++n) {
        KV_TEDL* ra = nullptr;
        KV_TEDL* rb = nullptr;
        int st = 0, vctr = 100;
        kv_alloc_fail_at(n);
        kv_xff_face_pair(&vctr, set, 1e-7, &ra, &rb, &st);
        const bool hit = kv_alloc_count() >= n;
        kv_alloc_fail_at(0);
        if (st) ++failed;
        else EXPECT_TRUE(ra && rb) << "n=" << n;
        EXPECT_EQ(set->faceA, pl);
        EXPECT_EQ(set->faceB, sp);
        const std::vector<SegCopy> now = seg_copy(set);
        ASSERT_EQ(now.size(), before.size());
        for (size_t i = 0; i < now.size(); ++i) {
            EXPECT_EQ(now[i].idA, before[i].idA);
            EXPECT_EQ(now[i].idB, before[i].idB);
            EXPECT_EQ(now[i].stype, before[i].stype);
            EXPECT_EQ(now[i].teA, before[i].teA);
            EXPECT_EQ(now[i].teB, before[i].teB);
            for (int c = 0; c < 3; ++c) EXPECT_EQ(now[i].tan[c], before[i].tan[c]);
        }
        if (st) {
            EXPECT_TRUE(ra == nullptr && rb == nullptr) << "n=" << n;
        }
        kv_free_tedl_list(&ra);
        kv_free_tedl_list(&rb);
        if (!hit) break;
        if (::testing::Test::HasFailure()) break;
    }
    // A handler that fails hands the pair to the general method, which
    // answers it: no run ends with a status.
    EXPECT_EQ(failed, 0);
    kv_free_fpsegs(&sets);
    free_face(pl);
    free_face(sp);
}

// Reversal in step and of one entry, on the plane-plane line of two
// crossing squares: the pair runs along nB x nA (kv_tedl_dir_ok 1) and
// against it once reversed; flipping exactly one face turns the verdict;
// the curves keep their domains and swap their end points; one entry's
// reversal negates its p-curve's domain, toggles revedge and exchanges its
// end fields, and twice restores it.
TEST(Xff, ReversalsTurnTheCurvesAndTheirEndFields)
{
    KV_FACE* fA = plane_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    KV_FACE* fB = plane_face({0.5, -0.5, -0.5}, {0, 2, 0}, {0, 0, 1});
    KV_FPSEG_SET* set = nullptr;
    KV_FPSEG_SET** sets = pair_segs_xff(fA, fB, &set);
    KV_TEDL* ra = nullptr;
    KV_TEDL* rb = nullptr;
    ASSERT_EQ(kv_f_pln_pln(set, 1e-7, &ra, &rb), 1);
    KV_TEDL* a = ra;
    KV_TEDL* b = rb;
    EXPECT_EQ(kv_tedl_dir_ok(a, b, fA, fB), 1);
    fB->flipnorm = 1;
    EXPECT_EQ(kv_tedl_dir_ok(a, b, fA, fB), 0);
    fA->flipnorm = 1;
    EXPECT_EQ(kv_tedl_dir_ok(a, b, fA, fB), 1);
    fA->flipnorm = fB->flipnorm = 0;
    double d0[2], d1[2];
    kv_domain(a->te->edge, d0);
    const std::vector<V3> s0 = samples(a->te->edge, 1);
    const int id0 = a->V_id0, id1 = a->V_id1;
    a->ff_tan0 = 1;
    kv_tedl_pair_reverse(ra, rb);
    kv_domain(a->te->edge, d1);
    const std::vector<V3> s1 = samples(a->te->edge, 1);
    EXPECT_EQ(d0[0], d1[0]);
    EXPECT_EQ(d0[1], d1[1]);
    EXPECT_LT(len(sub(s0[0], s1[1])), 1e-12);
    EXPECT_LT(len(sub(s0[1], s1[0])), 1e-12);
    EXPECT_TRUE(a->V_id0 == id1 && a->V_id1 == id0 && b->V_id0 == id1 && b->V_id1 == id0);
    EXPECT_TRUE(a->ff_tan1 == 1 && a->ff_tan0 == 0 && b->ff_tan1 == 1 && b->ff_tan0 == 0);
    a->ff_tan1 = b->ff_tan1 = 0;
    EXPECT_EQ(kv_tedl_dir_ok(a, b, fA, fB), 0);
    // The p-curve of B runs with the curve: its surface points.
    {
        double pd[2], uv[2];
        V3 P;
        kv_domain((KV_OB*)b->te->pedge, pd);
        kv_eval1_0(pd[0], (KV_OB*)b->te->pedge, uv);
        kv_eval_srf_pt(uv[0], uv[1], fB->srf, P.data());
        EXPECT_LT(len(sub(P, s1[0])), 1e-9);
    }
    // One entry.
    double pd0[2], pd1[2];
    kv_domain((KV_OB*)b->te->pedge, pd0);
    KV_TEDGE* e0 = b->te->twin;
    b->ote0 = e0;
    b->t0 = 0.25;
    b->eonf1 = -1;
    const int rev = b->te->revedge;
    kv_tedl_reverse(b);
    kv_domain((KV_OB*)b->te->pedge, pd1);
    EXPECT_EQ(pd1[0], -pd0[1]);
    EXPECT_EQ(pd1[1], -pd0[0]);
    EXPECT_EQ(b->te->revedge, !rev);
    EXPECT_TRUE(b->ote1 == e0 && b->ote0 == nullptr && b->t1 == 0.25 && b->t0 == 0);
    EXPECT_TRUE(b->eonf0 == -1 && b->eonf1 == 0);
    EXPECT_TRUE(b->V_id0 == id0 && b->V_id1 == id1);
    {
        // Still on the curve, now from its end.
        double uv[2];
        V3 P;
        kv_eval1_0(pd1[0], (KV_OB*)b->te->pedge, uv);
        kv_eval_srf_pt(uv[0], uv[1], fB->srf, P.data());
        EXPECT_LT(len(sub(P, s1[1])), 1e-9);
    }
    kv_tedl_reverse(b);
    EXPECT_EQ(b->te->revedge, rev);
    EXPECT_TRUE(b->ote0 == e0 && b->ote1 == nullptr);
    kv_free_tedl_list(&ra);
    kv_free_tedl_list(&rb);
    kv_free_fpsegs(&sets);
    free_face(fA);
    free_face(fB);
}

// The direction check after a handler turns a pair running against
// unit(nB x nA) back only for the cone pairs (cylinder-cone, cone-cylinder,
// cone-cone, cone-sphere, sphere-cone), by the form codes it is given.
TEST(Xff, TheDirectionCheckTurnsOnlyTheConePairs)
{
    KV_FACE* fA = plane_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    KV_FACE* fB = plane_face({0.5, -0.5, -0.5}, {0, 2, 0}, {0, 0, 1});
    KV_FPSEG_SET* set = nullptr;
    KV_FPSEG_SET** sets = pair_segs_xff(fA, fB, &set);
    KV_TEDL* ra = nullptr;
    KV_TEDL* rb = nullptr;
    ASSERT_EQ(kv_f_pln_pln(set, 1e-7, &ra, &rb), 1);
    kv_tedl_pair_reverse(ra, rb);
    ASSERT_EQ(kv_tedl_dir_ok(ra, rb, fA, fB), 0);
    const struct {
        int fa, fb, turns;
    } rows[] = {{2, 3, 1}, {3, 2, 1}, {3, 3, 1}, {3, 4, 1}, {4, 3, 1}, {1, 1, 0}, {2, 2, 0},
                {4, 4, 0}, {2, 4, 0}, {4, 2, 0}, {1, 3, 0}, {3, 1, 0}, {1, 2, 0}, {4, 1, 0}};
    for (const auto& row : rows) {
        kv_xff_check_dirs(row.fa, row.fb, set, ra, rb);
        EXPECT_EQ(kv_tedl_dir_ok(ra, rb, fA, fB), row.turns) << row.fa << " " << row.fb;
        if (row.turns) kv_tedl_pair_reverse(ra, rb);
    }
    kv_free_tedl_list(&ra);
    kv_free_tedl_list(&rb);
    kv_free_fpsegs(&sets);
    free_face(fA);
    free_face(fB);
}

// A cone's side face crossed by a cylinder's (the cone about z, apex at
// z = 4, base radius 2; the cylinder of radius 0.5 along y at z = 1.5): two
// loops.  With both ends of an entry marked tangential the direction test
// reads the middle of the piece: it passes as the driver left the pair
// and fails it turned round, and that agrees with the test's own cross
// product of the closed-form normals (cone outward, cylinder outward) at
// the curve's middle.
TEST(Xff, ADirectionBetweenTwoTangentEndsIsJudgedAtTheMiddle)
{
    kv_init();
    kvtest::KernelGuard guard;
    seamsweep::Solid cone = seamsweep::solid(seamsweep::Shape::Cone, 2, 0, 4);
    seamsweep::Solid cyl = seamsweep::solid(seamsweep::Shape::Cylinder, 0.5, 10);
    const double Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
    seamsweep::set_axes(cyl, Y, Z);
    cyl.at[2] = 1.5;
    KV_SHELL* sa = seamsweep::build(cone);
    KV_SHELL* sb = seamsweep::build(cyl);
    ASSERT_TRUE(sa && sb);
    KV_FACE* fa = kvtest::faces_of(sa)[0];
    KV_FACE* fb = kvtest::faces_of(sb)[0];
    XffRun r;
    run_xff(fa, fb, 1e-6, r);
    ASSERT_EQ(r.status, 0);
    ASSERT_GE(r.a.size(), 2u);
    for (size_t i = 0; i < r.a.size(); ++i) {
        KV_TEDL* a = r.a[i];
        KV_TEDL* b = r.b[i];
        // The middle's tangent against unit(nB x nA) of the closed forms.
        KV_OB* K = entry_curve(a);
        double d[2], P[3], T[3];
        ASSERT_EQ(kv_domain(K, d), 0);
        ASSERT_GE(kv_eval1_tan(0.5 * (d[0] + d[1]), K, P, T), 0);
        const double rho = std::hypot(P[0], P[1]);
        V3 nA{P[0] / rho, P[1] / rho, 0.5};  // the cone: slope 2 over 4
        V3 nB{P[0], 0, P[2] - 1.5};           // the cylinder about y at z 1.5
        const V3 x{nB[1] * nA[2] - nB[2] * nA[1], nB[2] * nA[0] - nB[0] * nA[2], nB[0] * nA[1] - nB[1] * nA[0]};
        EXPECT_GT(x[0] * T[0] + x[1] * T[1] + x[2] * T[2], 0.5 * len(x)) << "entry " << i;
        for (KV_TEDL* e : {a, b}) e->ff_tan0 = e->ff_tan1 = 1;
        EXPECT_EQ(kv_tedl_dir_ok(a, b, fa, fb), 1) << "entry " << i;
        kv_tedl_pair_reverse(a, b);
        EXPECT_EQ(kv_tedl_dir_ok(a, b, fa, fb), 0) << "entry " << i;
        kv_tedl_pair_reverse(a, b);
    }
    kv_free_xff_header(&r.h);
    kvtest::del(sa);
    kvtest::del(sb);
}

// The shell order up to the face pairs: edge/face passes, segments,
// kv_x_shell_faces.
struct ShellRun {
    KV_FACE_TEDLS* ra = nullptr;
    KV_FACE_TEDLS* rb = nullptr;
    int status = 0;
    ~ShellRun()
    {
        kv_free_face_tedls(&ra, 1);
        kv_free_face_tedls(&rb, 1);
    }
};

void run_shells(KV_SHELL* A, KV_SHELL* B, ShellRun& r)
{
    KV_TEFXD_HEAD* h1 = kv_bld_tefxd_head(nullptr);
    KV_TEFXD_HEAD* h2 = kv_bld_tefxd_head(nullptr);
    kv_x_te_faces((KV_OB*)A, (KV_OB*)B, 0, 0, h1, &r.status);
    if (!r.status) kv_x_te_faces((KV_OB*)B, (KV_OB*)A, 0, 0, h2, &r.status);
    kv_segs_sort_on_edge(h1, h2);
    KV_FPSEG_SET** sets = kv_bld_fpsegs_head(nullptr);
    int counter = 0;
    if (!r.status && sets) {
        const int b = kv_segs_build_te(h1, h2, &counter, sets, 1);
        if (b) r.status = b == 99 ? 1 : -2;
    }
    if (!r.status) kv_x_shell_faces(A, B, sets, &counter, 1e-7, &r.ra, &r.rb, &r.status);
    if (sets) kv_free_fpsegs(&sets);
    kv_free_tefxd(&h1);
    kv_free_tefxd(&h2);
}

KV_SHELL* box_shell(double lo)
{
    const double P[3] = {lo, lo, lo}, D[3] = {1, 1, 1};
    KV_SHELL* sh = nullptr;
    kv_block_corner_diag(P, D, &sh);
    return sh;
}

// On the boundary of the box [lo, lo + 1]^3.
bool on_box(const V3& P, double lo)
{
    double m = 1e300;
    for (int c = 0; c < 3; ++c) {
        if (P[c] < lo - 1e-9 || P[c] > lo + 1 + 1e-9) return false;
        m = std::fmin(m, std::fmin(std::fabs(P[c] - lo), std::fabs(P[c] - lo - 1)));
    }
    return m < 1e-9;
}

// Boxes [0, 1]^3 and [0.5, 1.5]^3: the closed form is the six segments of
// length 0.5 where the two boundaries cross, two on each of A's faces x, y,
// z = 1 and of B's faces x, y, z = 0.5, meeting at the face's corner of the
// common cube.  Per face one chain of two entries, 3 per shell, total
// length 3; the chain's ends name the edge of that face through them, the
// inner ends none.
TEST(XShellFaces, OverlappingBoxesGiveOneChainOfTwoPerCutFace)
{
    KV_SHELL* A = box_shell(0);
    KV_SHELL* B = box_shell(0.5);
    {
        ShellRun r;
        run_shells(A, B, r);
        ASSERT_EQ(r.status, 0);
        for (int side = 0; side < 2; ++side) {
            KV_FACE_TEDLS* recs = side ? r.rb : r.ra;
            KV_SHELL* own = side ? B : A;
            const double lo_own = side ? 0.5 : 0, lo_other = side ? 0 : 0.5;
            const std::vector<KV_FACE_TEDLS*> rs = kvtest::ring(recs);
            EXPECT_EQ(rs.size(), 3u) << "side " << side;
            double total = 0;
            int wrong = 0;
            for (KV_FACE_TEDLS* rec : rs) {
                EXPECT_EQ(rec->face->owner, own);
                ASSERT_NE(rec->chains, nullptr);
                EXPECT_EQ(rec->chains->next, nullptr);
                KV_TEDL_CHAIN* ch = rec->chains;
                ASSERT_TRUE(ch->first && ch->last && ch->first != ch->last);
                EXPECT_EQ(ch->first->next, ch->last);
                EXPECT_EQ(ch->last->prev, ch->first);
                EXPECT_EQ(ch->last->next, nullptr);
                EXPECT_EQ(ch->first->prev, nullptr);
                EXPECT_EQ(ch->first->V_id1, ch->last->V_id0);
                // The face's plane: its surface at the middle.
                double P0[3], N0[3];
                kv_eval_srf_pt_normal(0.5, 0.5, rec->face->srf, P0, N0);
                std::vector<V3> mids;
                for (KV_TEDL* e : {ch->first, ch->last}) {
                    const std::vector<V3> s = samples(entry_curve(e), 64);
                    ASSERT_EQ(s.size(), 65u);
                    for (size_t j = 0; j < s.size(); ++j) {
                        const V3 d{s[j][0] - P0[0], s[j][1] - P0[1], s[j][2] - P0[2]};
                        const V3 n{N0[0], N0[1], N0[2]};
                        if (std::fabs(dot(d, n)) > 1e-9 * len(n) || !on_box(s[j], lo_own) ||
                            !on_box(s[j], lo_other))
                            ++wrong;
                        if (j) total += len(sub(s[j], s[j - 1]));
                    }
                    mids.push_back(s[32]);
                }
                EXPECT_GT(len(sub(mids[0], mids[1])), 0.1);
                // Chain ends: on the face's own edge through them; the
                // inner ends on none.
                EXPECT_EQ(ch->first->ote1, nullptr);
                EXPECT_EQ(ch->last->ote0, nullptr);
                for (int end = 0; end < 2; ++end) {
                    KV_TEDL* e = end ? ch->last : ch->first;
                    KV_TEDGE* ote = end ? e->ote1 : e->ote0;
                    ASSERT_NE(ote, nullptr);
                    EXPECT_TRUE(ote->owner && ote->owner->owner == rec->face);
                    const V3 X = entry_end(e, rec->face, end);
                    EXPECT_TRUE(on_line_edge(ote, X)) << "side " << side << " end " << end;
                    // The end's edge parameter names the point too.
                    if (ote->edge) {
                        V3 Y;
                        kv_eval1_0(end ? e->t1 : e->t0, ote->edge, Y.data());
                        EXPECT_LT(len(sub(X, Y)), 1e-9);
                    }
                }
            }
            EXPECT_EQ(wrong, 0) << "side " << side;
            EXPECT_NEAR(total, 3, 1e-9) << "side " << side;
        }
    }
    KV_OB* a = (KV_OB*)A;
    KV_OB* b = (KV_OB*)B;
    kv_delete(&a);
    kv_delete(&b);
}

// The unit ball (its analytic sphere) and the box [-2, 2]^2 x [0.5, 2]:
// one circle of radius sqrt(0.75) about (0, 0, 0.5), on the ball's face and
// the box's floor; every sample of every piece on it, the pieces' lengths
// adding up to the whole circle on each shell.  The same ball on a
// general-typed net has no handler: the general method's circle.
TEST(XShellFaces, ABallThroughABoxFloorGivesOneCircleOnEachShell)
{
    KV_SHELL* box = nullptr;
    const double P[3] = {-2, -2, 0.5}, D[3] = {4, 4, 1.5};
    kv_block_corner_diag(P, D, &box);
    {
        // The general method marches the net: the same circle within the
        // pieces' e_tol, its whole length on each shell.
        KV_SHELL* net = kvtest::sphere_shell();
        ShellRun r;
        run_shells(net, box, r);
        EXPECT_EQ(r.status, 0);
        const Circle k{{0, 0, 0.5}, {0, 0, 1}, std::sqrt(0.75)};
        for (int side = 0; side < 2; ++side) {
            double total = 0;
            int wrong = 0;
            for (KV_FACE_TEDLS* rec : kvtest::ring(side ? r.rb : r.ra))
                for (KV_TEDL_CHAIN* ch = rec->chains; ch; ch = ch->next)
                    for (KV_TEDL* e = ch->first; e; e = e == ch->last ? nullptr : e->next) {
                        KV_TEDGE* te = e->te->edge ? e->te : e->te->twin;
                        const std::vector<V3> s = samples(entry_curve(e), 200);
                        for (size_t j = 0; j < s.size(); ++j) {
                            if (circle_dist(k, s[j]) > te->e_tol) ++wrong;
                            if (j) total += len(sub(s[j], s[j - 1]));
                        }
                    }
            EXPECT_EQ(wrong, 0) << "side " << side;
            EXPECT_NEAR(total, 2 * kPi * k.r, 1e-3) << "side " << side;
        }
        KV_OB* o = (KV_OB*)net;
        kv_delete(&o);
    }
    KV_FACE* sf = sphere_face(1);
    sf->next = sf->prev = sf;
    KV_SHELL* ball = kv_bld_shell(nullptr, nullptr, nullptr, 1, sf);
    ASSERT_TRUE(ball && box);
    kv_shell_box(ball);
    const Circle k{{0, 0, 0.5}, {0, 0, 1}, std::sqrt(0.75)};
    {
        ShellRun r;
        run_shells(ball, box, r);
        ASSERT_EQ(r.status, 0);
        for (int side = 0; side < 2; ++side) {
            const std::vector<KV_FACE_TEDLS*> rs = kvtest::ring(side ? r.rb : r.ra);
            ASSERT_EQ(rs.size(), 1u) << "side " << side;
            double total = 0;
            int wrong = 0;
            for (KV_TEDL_CHAIN* ch = rs[0]->chains; ch; ch = ch->next)
                for (KV_TEDL* e = ch->first; e; e = e == ch->last ? nullptr : e->next) {
                    const std::vector<V3> s = samples(entry_curve(e), 200);
                    for (size_t j = 0; j < s.size(); ++j) {
                        if (circle_dist(k, s[j]) > 1e-6) ++wrong;
                        if (j) total += len(sub(s[j], s[j - 1]));
                    }
                }
            EXPECT_EQ(wrong, 0) << "side " << side;
            EXPECT_NEAR(total, 2 * kPi * k.r, 1e-3) << "side " << side;
            if (side) {
                // The floor's plane.
                double P0[3], N0[3];
                kv_eval_srf_pt_normal(0.5, 0.5, rs[0]->face->srf, P0, N0);
                EXPECT_NEAR(P0[2], 0.5, 1e-12);
            }
        }
    }
    // A box whose face x = 1 touches the ball at one point: no curve, no
    // error.
    {
        KV_SHELL* side = nullptr;
        const double Q[3] = {1, -2, -2}, E[3] = {2, 4, 4};
        kv_block_corner_diag(Q, E, &side);
        ShellRun r;
        run_shells(ball, side, r);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.ra == nullptr && r.rb == nullptr);
        KV_OB* o = (KV_OB*)side;
        kv_delete(&o);
    }
    KV_OB* a = (KV_OB*)ball;
    KV_OB* b = (KV_OB*)box;
    kv_delete(&a);
    kv_delete(&b);
}

// Boxes apart by more than the box test's margin give no records; a stop
// at the shell pass's own poll is status 1 with nothing left (LSan).
TEST(XShellFaces, BoxesApartGiveNothingAndAStopIsStatusOne)
{
    KV_SHELL* A = box_shell(0);
    KV_SHELL* B = box_shell(1.0 + 5e-6);
    {
        ShellRun r;
        run_shells(A, B, r);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.ra == nullptr && r.rb == nullptr);
    }
    KV_SHELL* C = box_shell(0.5);
    KV_TICK_FN old = kv_set_tick_callback(stop_hook_xff);
    stop_at_xff = -1;
    seen_xff = 0;
    {
        ShellRun r;
        run_shells(A, C, r);
        EXPECT_EQ(r.status, 0);
    }
    const int polls = seen_xff;
    for (int k = 1; k <= polls; ++k) {
        stop_at_xff = k;
        seen_xff = 0;
        ShellRun r;
        run_shells(A, C, r);
        EXPECT_EQ(r.status, 1) << "poll " << k;
    }
    kv_set_tick_callback(old);
    for (KV_SHELL* s : {A, B, C}) {
        KV_OB* o = (KV_OB*)s;
        kv_delete(&o);
    }
}

}  // namespace xff_test
