// Faces split along trimmed-edge lists and along given curves.  Results
// are checked against closed forms by the test's own measures: piece areas
// by a Green sum over densely sampled p-curves (3-D areas by quadrature of
// |Su x Sv| over the sampled pieces), a grid of points classified by
// crossing counts of the sampled loops, loops closed in the plane, twins
// mutual, S(pedge) on the 3-D edge, kv_check on every piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "face_shell_fixtures.h"
#include "kv/construct/curve/kv_bs_trim.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/intersect/face/kv_fsplit_tedl.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_tedl_cos.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/topology/kv_access.h"
#include "kv_topo_util.h"
#include "te_face_fixtures.h"

namespace fsplit_tedl_test {

namespace {

using kvtest::in_loop;
using kvtest::Loop;
using kvtest::loop_area;
using kvtest::sample_loop;

double face_area(KV_FACE* f) { return kvtest::face_uv_area(f); }

struct Sampled {
    std::vector<Loop> loops;
    bool has(double u, double v) const
    {
        bool in = false;
        for (const Loop& l : loops)
            if (in_loop(l, u, v)) in = !in;
        return in;
    }
};

Sampled sampled(KV_FACE* f, int n = 400)
{
    Sampled s;
    for (KV_BOUNDARY* b : kvtest::bnds_of(f)) s.loops.push_back(sample_loop(b, n));
    return s;
}

void del(KV_CURVE* c)
{
    KV_OB* o = c;
    kv_delete(&o);
}

// Loops closed exactly in the plane, twins mutual with the stated
// continuity (1 across faces, -2 within one loop), S(pedge) on the 3-D
// curve, kv_check on every piece (a slit hole encloses nothing: 12).
void check_pieces(const std::vector<KV_FACE*>& faces)
{
    for (KV_FACE* g : faces) {
        bool slit_hole = false;
        for (KV_BOUNDARY* b : kvtest::bnds_of(g)) {
            const bool slit = b->btype == 1 && std::fabs(loop_area(sample_loop(b))) < 1e-12;
            slit_hole |= slit;
            EXPECT_EQ(kv_check(b), slit ? 12 : 0);
            EXPECT_TRUE(b->btype == 0 || b->btype == 1);
            for (KV_TEDGE* te : kvtest::edges_of(b)) {
                EXPECT_EQ(kv_check(te), 0);
                EXPECT_EQ(te->owner, b);
                double d[2], e[2], a[2], c[2];
                kv_domain((KV_OB*)te->pedge, d);
                kv_domain((KV_OB*)te->next->pedge, e);
                kv_eval1_0_left(d[1], (KV_OB*)te->pedge, a);
                kv_eval1_0(e[0], (KV_OB*)te->next->pedge, c);
                EXPECT_NEAR(a[0], c[0], 1e-12);
                EXPECT_NEAR(a[1], c[1], 1e-12);
                if (te->twin) {
                    EXPECT_EQ(te->twin->twin, te);
                    EXPECT_EQ(te->gcon, te->twin->gcon);
                    if (te->gcon == -2) {
                        EXPECT_EQ(te->twin->owner, te->owner);
                    }
                }
                KV_OB* X = kv_te_edge(te);
                if (!X) continue;
                // The 3-D curves meet where the loop goes on.
                KV_OB* Y = kv_te_edge(te->next);
                if (Y) {
                    double xd[2], yd[2], A[3], B[3];
                    kv_domain(X, xd);
                    kv_domain(Y, yd);
                    kv_eval1_0(te->revedge == 1 ? xd[0] : xd[1], X, A);
                    kv_eval1_0(te->next->revedge == 1 ? yd[1] : yd[0], Y, B);
                    EXPECT_LT(std::hypot(A[0] - B[0], A[1] - B[1], A[2] - B[2]), 1e-12);
                }
                // S(pedge) on the 3-D curve (the cut's two curves share
                // their image, not always their speed).
                for (int i = 0; i <= 20; ++i) {
                    const double p = d[0] + (d[1] - d[0]) * i / 20;
                    double uv[2], S[3], Q[3], t = 0;
                    kv_eval1_0(p, (KV_OB*)te->pedge, uv);
                    kv_eval2_0(uv[0], uv[1], (KV_OB*)g->srf, S);
                    ASSERT_EQ(kv_crv_closest_param(X, S, 0, &t), 0);
                    kv_eval1_0(t, X, Q);
                    EXPECT_LT(std::hypot(S[0] - Q[0], S[1] - Q[1], S[2] - Q[2]), te->e_tol + 1e-6);
                }
            }
        }
        if (!slit_hole) {
            EXPECT_EQ(kv_check(g), 0);
        }
    }
}

KV_FACE* unit_square(bool hole)
{
    KV_FACE* f = kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 1);
    if (hole) kvtest::polygon_bnd({0.4, 0.4, 0.4, 0.6, 0.6, 0.6, 0.6, 0.4}, 1, f);
    return f;
}

KV_CURVE* polyline(const std::vector<double>& xyz)
{
    KV_CURVE* c = nullptr;
    kv_polyline((int)xyz.size() / 3, xyz.data(), &c);
    return c;
}

// Counter-clockwise about z (clockwise with cw).
KV_CURVE* circle(double cx, double cy, double r, bool cw = false)
{
    const double s = cw ? -1 : 1;
    const double A[3] = {cx + r, cy, 0}, B[3] = {cx, cy + s * r, 0}, C[3] = {cx - r, cy, 0};
    int st = 0;
    return kv_crv_circle_3pt(A, B, C, 3, &st);
}

std::array<double, 4> dom(KV_FACE* f)
{
    double d[4] = {};
    kv_domain((KV_OB*)f->srf, d);
    return {d[0], d[2], d[1], d[3]};  // u0, u1, v0, v1
}

std::array<double, 3> at(KV_FACE* f, double u, double v)
{
    std::array<double, 3> P{};
    kv_eval2_0(u, v, (KV_OB*)f->srf, P.data());
    return P;
}

KV_FACE* cyl_face()
{
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 2};
    int st = 0;
    return kvtest::natural_face(kv_srf_cylinder(P, Q, 1.0, &st), 1);
}

// The ruling at v0 + 0.3 (v1 - v0), reaching 0.5 beyond both ends.
KV_CURVE* cyl_ruling(KV_FACE* f)
{
    const auto d = dom(f);
    const double vm = d[2] + 0.3 * (d[3] - d[2]);
    auto a = at(f, d[0], vm), b = at(f, d[1], vm);
    const double L = std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
    std::vector<double> pts(6);
    for (int i = 0; i < 3; ++i) {
        pts[i] = a[i] - 0.5 * (b[i] - a[i]) / L;
        pts[3 + i] = b[i] + 0.5 * (b[i] - a[i]) / L;
    }
    return polyline(pts);
}

// The circle about the axis at u0 + 0.4 (u1 - u0), through the seam.
KV_CURVE* cyl_circle(KV_FACE* f)
{
    const auto d = dom(f);
    const double um = d[0] + 0.4 * (d[1] - d[0]);
    auto A = at(f, um, d[2] + 0.7 * (d[3] - d[2])), B = at(f, um, d[3]), C = at(f, um, d[2] + 0.3 * (d[3] - d[2]));
    int st = 0;
    return kv_crv_circle_3pt(A.data(), B.data(), C.data(), 3, &st);
}

KV_FACE* sphere_face()
{
    const double C[3] = {0, 0, 0};
    int st = 0;
    return kvtest::natural_face(kv_srf_sphere(C, 2.0, &st), 1);
}

// The unit direction of the sphere face's point at the middle of its domain.
std::array<double, 3> cap_dir(KV_FACE* f)
{
    const auto d = dom(f);
    auto P = at(f, 0.5 * (d[0] + d[1]), 0.5 * (d[2] + d[3]));
    const double n = std::hypot(P[0], P[1], P[2]);
    return {P[0] / n, P[1] / n, P[2] / n};
}

// The circle where the plane at distance 2 cos 0.3 along cap_dir cuts the
// sphere of radius 2.
KV_CURVE* sphere_cap_circle(KV_FACE* f)
{
    const auto c = cap_dir(f);
    std::array<double, 3> a = std::fabs(c[2]) < 0.9 ? std::array<double, 3>{0, 0, 1} : std::array<double, 3>{1, 0, 0};
    std::array<double, 3> e1 = {c[1] * a[2] - c[2] * a[1], c[2] * a[0] - c[0] * a[2], c[0] * a[1] - c[1] * a[0]};
    const double n1 = std::hypot(e1[0], e1[1], e1[2]);
    for (double& x : e1) x /= n1;
    const std::array<double, 3> e2 = {c[1] * e1[2] - c[2] * e1[1], c[2] * e1[0] - c[0] * e1[2], c[0] * e1[1] - c[1] * e1[0]};
    const double h = 2.0 * std::cos(0.3), r = 2.0 * std::sin(0.3);
    double A[3], B[3], D[3];
    for (int i = 0; i < 3; ++i) {
        A[i] = h * c[i] + r * e1[i];
        B[i] = h * c[i] + r * e2[i];
        D[i] = h * c[i] - r * e1[i];
    }
    int st = 0;
    return kv_crv_circle_3pt(A, B, D, 3, &st);
}

// The 3-D area of the face: midpoint quadrature of |Su x Sv| over an
// n x n grid of its surface's domain, points kept by the sampled loops.
double area3d(KV_FACE* f, int n = 300)
{
    const Sampled s = sampled(f, 200);
    std::array<double, 4> d = {1e300, -1e300, 1e300, -1e300};
    for (const auto& p : s.loops[0]) {
        d[0] = std::min(d[0], p[0]);
        d[1] = std::max(d[1], p[0]);
        d[2] = std::min(d[2], p[1]);
        d[3] = std::max(d[3], p[1]);
    }
    const double du = (d[1] - d[0]) / n, dv = (d[3] - d[2]) / n;
    double a = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double u = d[0] + (i + 0.5) * du, v = d[2] + (j + 0.5) * dv;
            if (!s.has(u, v)) continue;
            double P[3], Su[3], Sv[3];
            kv_eval2_1(u, v, (KV_OB*)f->srf, P, Su, Sv);
            const double c[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2], Su[0] * Sv[1] - Su[1] * Sv[0]};
            a += std::hypot(c[0], c[1], c[2]) * du * dv;
        }
    return a;
}

// One split along a 3-D curve: the answer, the counts, and per piece the
// label of the closed-form region its grid points fall in with that
// region's area; every grid point of the face in exactly one piece.
struct Case {
    const char* name;
    std::function<KV_FACE*()> face;
    std::function<KV_CURVE*(KV_FACE*)> crv;
    int ret, new_faces, slits;
    // Region label at (u, v), -1 outside the face (a hole).
    std::function<int(double, double)> label;
    std::map<int, double> areas;  // by label; NAN skips
    int first;                    // label of the caller's face record, -1 any
};

const double kPi16 = M_PI / 16;

std::vector<Case> cases()
{
    auto hole = [](double u, double v) { return u > 0.4 && u < 0.6 && v > 0.4 && v < 0.6; };
    auto disc = [](double u, double v) { return std::hypot(u - 0.5, v - 0.5) < 0.25; };
    KV_FACE* probe = cyl_face();
    const auto d = dom(probe);
    const double A = (d[1] - d[0]) * (d[3] - d[2]);
    kvtest::free_face_ring(probe);
    const double vm = d[2] + 0.3 * (d[3] - d[2]), um = d[0] + 0.4 * (d[1] - d[0]);
    const double t6 = std::tan(6 * M_PI / 180);
    return {
        // Upwards at u = 0.5: the face keeps the left side.
        {"across", [] { return unit_square(false); }, [](KV_FACE*) { return polyline({0.5, -0.5, 0, 0.5, 1.5, 0}); },
         1, 1, 0, [](double u, double) { return u < 0.5 ? 0 : 1; }, {{0, 0.5}, {1, 0.5}}, 0},
        {"across downwards", [] { return unit_square(false); },
         [](KV_FACE*) { return polyline({0.5, 1.5, 0, 0.5, -0.5, 0}); }, 1, 1, 0,
         [](double u, double) { return u < 0.5 ? 0 : 1; }, {{0, 0.5}, {1, 0.5}}, 1},
        // Counter-clockwise: the disc carries the cut in its direction.
        {"closed", [] { return unit_square(false); }, [](KV_FACE*) { return circle(0.5, 0.5, 0.25); }, 1, 1, 0,
         [=](double u, double v) { return disc(u, v) ? 1 : 0; }, {{0, 1 - kPi16}, {1, kPi16}}, 1},
        {"closed clockwise", [] { return unit_square(false); }, [](KV_FACE*) { return circle(0.5, 0.5, 0.25, true); },
         1, 1, 0, [=](double u, double v) { return disc(u, v) ? 1 : 0; }, {{0, 1 - kPi16}, {1, kPi16}}, 0},
        {"slit", [] { return unit_square(false); }, [](KV_FACE*) { return polyline({0.3, 0.5, 0, 0.7, 0.5, 0}); }, 0,
         0, 1, [](double, double) { return 0; }, {{0, 1.0}}, 0},
        {"hanging slit", [] { return unit_square(false); },
         [](KV_FACE*) { return polyline({0.5, -0.5, 0, 0.5, 0.5, 0}); }, 0, 0, 1, [](double, double) { return 0; },
         {{0, 1.0}}, 0},
        {"hanging slit from the end", [] { return unit_square(false); },
         [](KV_FACE*) { return polyline({0.5, 0.5, 0, 0.5, 1.5, 0}); }, 0, 0, 1, [](double, double) { return 0; },
         {{0, 1.0}}, 0},
        {"bridge", [] { return unit_square(true); }, [](KV_FACE*) { return polyline({0.5, -0.5, 0, 0.5, 0.45, 0}); },
         0, 0, 1, [=](double u, double v) { return hole(u, v) ? -1 : 0; }, {{0, 0.96}}, 0},
        {"corner to corner", [] { return unit_square(false); },
         [](KV_FACE*) { return polyline({-0.5, -0.5, 0, 1.5, 1.5, 0}); }, 1, 1, 0,
         [](double u, double v) { return v > u ? 0 : 1; }, {{0, 0.5}, {1, 0.5}}, 0},
        {"three kinked stretches", [] { return unit_square(false); },
         [](KV_FACE*) { return polyline({0.3, -0.5, 0, 0.3, 1.5, 0, 0.7, 1.5, 0, 0.7, -0.5, 0}); }, 2, 2, 0,
         [](double u, double) { return u < 0.3 ? 0 : u > 0.7 ? 2 : 1; }, {{0, 0.3}, {1, 0.4}, {2, 0.3}}, -1},
        // A kink of 6 degrees inside the face: a slit, then the cut from
        // its tip closes it.
        {"kink of 6 degrees", [] { return unit_square(false); },
         [=](KV_FACE*) { return polyline({0.5, -0.5, 0, 0.5, 0.5, 0, 0.5 + t6, 1.5, 0}); }, 1, 1, 0,
         [=](double u, double v) { return u < (v < 0.5 ? 0.5 : 0.5 + (v - 0.5) * t6) ? 0 : 1; },
         {{0, 0.5 + 0.125 * t6}, {1, 0.5 - 0.125 * t6}}, 0},
        {"hole moves", [] { return unit_square(true); }, [](KV_FACE*) { return polyline({0.2, -0.5, 0, 0.2, 1.5, 0}); },
         1, 1, 0, [=](double u, double v) { return hole(u, v) ? -1 : u < 0.2 ? 0 : 1; }, {{0, 0.2}, {1, 0.76}}, 0},
        {"through the hole", [] { return unit_square(true); },
         [](KV_FACE*) { return polyline({0.5, -0.5, 0, 0.5, 1.5, 0}); }, 1, 1, 0,
         [=](double u, double v) { return hole(u, v) ? -1 : u < 0.5 ? 0 : 1; }, {{0, 0.48}, {1, 0.48}}, -1},
        {"circle about the hole", [] { return unit_square(true); }, [](KV_FACE*) { return circle(0.5, 0.5, 0.35); }, 1,
         1, 0,
         [=](double u, double v) { return hole(u, v) ? -1 : std::hypot(u - 0.5, v - 0.5) < 0.35 ? 1 : 0; },
         {{0, 1 - M_PI * 0.35 * 0.35}, {1, M_PI * 0.35 * 0.35 - 0.04}}, 1},
        {"cylinder ruling", cyl_face, cyl_ruling, 1, 1, 0, [=](double, double v) { return v > vm ? 0 : 1; },
         {{0, 0.7 * A}, {1, 0.3 * A}}, -1},
        {"cylinder circle across the seam", cyl_face, cyl_circle, 1, 1, 0,
         [=](double u, double) { return u < um ? 0 : 1; }, {{0, 0.4 * A}, {1, 0.6 * A}}, -1},
        {"sphere cap", sphere_face, sphere_cap_circle, 1, 1, 0, nullptr, {}, -1},
    };
}

void run_case(const Case& c)
{
    SCOPED_TRACE(c.name);
    KV_FACE* f = c.face();
    KV_CURVE* k = c.crv(f);
    ASSERT_NE(k, nullptr);
    const double lo[2] = {f->ob->box->min[0], f->ob->box->min[1]};
    const double hi[2] = {f->ob->box->max[0], f->ob->box->max[1]};
    int nf = -7, ns = -7, err = 0;
    EXPECT_EQ(kv_face_split_crvs_1(f, k, nullptr, 1e-6, 1, &nf, &ns, &err), c.ret);
    EXPECT_EQ(nf, c.new_faces);
    EXPECT_EQ(ns, c.slits);
    EXPECT_EQ(err, 0);
    const std::vector<KV_FACE*> ring = kvtest::face_ring(f);
    ASSERT_EQ(ring.size(), (size_t)(1 + c.new_faces));
    check_pieces(ring);
    if (c.label) {
        std::vector<Sampled> s;
        for (KV_FACE* g : ring) s.push_back(sampled(g));
        std::vector<std::map<int, int>> votes(ring.size());
        int wrong = 0;
        for (int i = 1; i < 20; ++i)
            for (int j = 1; j < 20; ++j) {
                const double u = lo[0] + (hi[0] - lo[0]) * (i / 20.0 + 0.013);
                const double v = lo[1] + (hi[1] - lo[1]) * (j / 20.0 + 0.007);
                const int want = c.label(u, v);
                int n = 0;
                for (size_t r = 0; r < ring.size(); ++r)
                    if (s[r].has(u, v)) {
                        ++n;
                        ++votes[r][want];
                    }
                if (want < 0 ? n != 0 : n != 1) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        // Each piece is one region: all its grid points carry one label.
        std::map<int, int> seen;
        for (size_t r = 0; r < ring.size(); ++r) {
            std::string vs;
            for (auto& kv : votes[r]) vs += " " + std::to_string(kv.first) + ":" + std::to_string(kv.second);
            ASSERT_EQ(votes[r].size(), 1u) << "piece " << r << vs;
            const int lab = votes[r].begin()->first;
            ++seen[lab];
            if (r == 0 && c.first >= 0) {
                EXPECT_EQ(lab, c.first);
            }
            EXPECT_NEAR(face_area(ring[r]), c.areas.at(lab), 2e-5) << "piece " << r;
        }
        EXPECT_EQ(seen.size(), ring.size());
    }
    del(k);
    kvtest::free_face_ring(f);
}

}  // namespace

TEST(FaceSplitTedl, CasesAgainstClosedForms)
{
    for (const Case& c : cases()) run_case(c);
}

// The sphere face cut by the plane at 2 cos 0.3 along a direction: the cap
// has area 2 pi R^2 (1 - cos 0.3), the two pieces together the sphere's.
TEST(FaceSplitTedl, SphereCapAreas)
{
    KV_FACE* f = sphere_face();
    KV_CURVE* k = sphere_cap_circle(f);
    int nf = 0, ns = 0, err = 0;
    ASSERT_EQ(kv_face_split_crvs_1(f, k, nullptr, 1e-6, 1, &nf, &ns, &err), 1);
    const std::vector<KV_FACE*> ring = kvtest::face_ring(f);
    ASSERT_EQ(ring.size(), 2u);
    const double cap = 2 * M_PI * 4 * (1 - std::cos(0.3));
    const double a0 = area3d(ring[0]), a1 = area3d(ring[1]);
    EXPECT_NEAR(a0 + a1, 16 * M_PI, 0.01 * 16 * M_PI);
    EXPECT_NEAR(std::min(a0, a1), cap, 0.01 * cap);
    // The pole edges of the outer loop run over [min, max] of their
    // varying coordinate.
    int poles = 0;
    for (KV_FACE* g : ring) {
        KV_TEDGE* te = g->ob->te0;
        do {
            if (!te->twin && !kv_te_edge(te)) {
                double dd[2], a[2], b[2];
                kv_domain((KV_OB*)te->pedge, dd);
                kv_eval1_0(dd[0], (KV_OB*)te->pedge, a);
                kv_eval1_0_left(dd[1], (KV_OB*)te->pedge, b);
                const int c = std::fabs(b[0] - a[0]) >= std::fabs(b[1] - a[1]) ? 0 : 1;
                EXPECT_DOUBLE_EQ(dd[0], std::fmin(a[c], b[c]));
                EXPECT_DOUBLE_EQ(dd[1], std::fmax(a[c], b[c]));
                ++poles;
            }
            te = te->next;
        } while (te != g->ob->te0);
    }
    EXPECT_EQ(poles, 2);
    check_pieces(ring);
    del(k);
    kvtest::free_face_ring(f);
}

namespace {

// Cuts running through a pole.  Every edge with a 3-D curve that reaches
// a pole line is a meridian or ruling of the surface, so its p-curve keeps
// its around coordinate all the way into the pole.  The cuts and the seam
// divide the face into sectors (the seam's two sides are one uv region
// each), whose 3-D areas are k times their angles.
struct PoleCase {
    const char* name;
    std::function<KV_FACE*()> face;
    std::function<KV_CURVE*()> crv;
    std::vector<double> cuts;  // angles of the cut's meridians or rulings
    double k;                  // area per radian of sector
};

KV_FACE* cone_face()
{
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 2};
    int st = 0;
    return kvtest::natural_face(kv_srf_cone(P, Q, 1.0, 0.0, &st), 1);
}

// Up the ruling at angle a from below the base to the apex, down the one
// at b to below the base again.
KV_CURVE* cone_rulings(double a, double b)
{
    const double s = 1.15, z = -0.3;
    return polyline({s * std::cos(a), s * std::sin(a), z, 0, 0, 2, s * std::cos(b), s * std::sin(b), z});
}

// From pole to pole down the meridian at angle a and back up the one at
// b: the lune between them has area 2 R^2 (b - a).
KV_CURVE* sphere_lune(double a, double b)
{
    const double N[3] = {2, 0, 0}, S[3] = {-2, 0, 0};
    const double A[3] = {0, 2 * std::cos(a), 2 * std::sin(a)}, B[3] = {0, 2 * std::cos(b), 2 * std::sin(b)};
    int st = 0;
    KV_CURVE* down = kv_crv_arc_3pt(N, A, S, 3, &st);
    KV_CURVE* up = kv_crv_arc_3pt(S, B, N, 3, &st);
    return kv_crv_join_ends(&down, &up);
}

std::vector<PoleCase> pole_cases()
{
    const double L = std::sqrt(5.0);  // the cone's slant
    return {
        {"sphere lune", sphere_face, [] { return sphere_lune(-2.0, -1.0); }, {-2.0, -1.0}, 8},
        {"sphere lune across the seam", sphere_face, [] { return sphere_lune(-0.5, 0.6); }, {-0.5, 0.6}, 8},
        // One smooth curve through both poles (no kink to cut it at): the
        // second meridian leaves the pole at its own place on the pole line.
        {"sphere halves, a great circle", sphere_face, [] { return sphere_lune(-1.0, -1.0 + M_PI); },
         {-1.0, -1.0 + M_PI}, 8},
        {"sphere lune turning 0.01 at the pole", sphere_face,
         [] { return sphere_lune(0.3, 0.3 + M_PI - 0.01); }, {0.3, 0.3 + M_PI - 0.01}, 8},
        {"cone two rulings", cone_face, [] { return cone_rulings(0.5, 2.5); }, {0.5, 2.5}, 0.5 * L},
        {"cone rulings across the seam", cone_face, [] { return cone_rulings(-0.4, 1.0); }, {-0.4, 1.0},
         0.5 * L},
    };
}

// The angle of P about the surface's axis: about x from y towards z for
// the sphere, about z from x towards y for the cone.
double pole_angle(KV_FACE* f, const std::array<double, 3>& P)
{
    const auto d = dom(f);
    const auto N = at(f, d[0], 0.5 * (d[2] + d[3])), S = at(f, d[1], 0.5 * (d[2] + d[3]));
    const bool about_x = std::fabs(N[0] - S[0]) > std::fabs(N[2] - S[2]);
    return about_x ? std::atan2(P[2], P[1]) : std::atan2(P[1], P[0]);
}

}  // namespace

TEST(FaceSplitTedl, CutsThroughAPole)
{
    for (const PoleCase& c : pole_cases()) {
        SCOPED_TRACE(c.name);
        KV_FACE* f = c.face();
        KV_CURVE* k = c.crv();
        ASSERT_NE(k, nullptr);
        const auto d = dom(f);
        const std::vector<double> seam = {pole_angle(f, at(f, 0.5 * (d[0] + d[1]), d[2]))};
        int nf = 0, ns = 0, err = 0;
        EXPECT_EQ(kv_face_split_crvs_1(f, k, nullptr, 1e-6, 1, &nf, &ns, &err), 2);
        EXPECT_EQ(ns, 0);
        const std::vector<KV_FACE*> ring = kvtest::face_ring(f);
        // The pole lines: the fixed coordinate of each collapsed edge.
        std::vector<std::pair<int, double>> poles;
        for (KV_FACE* g : ring)
            for (KV_BOUNDARY* b : kvtest::bnds_of(g))
                for (KV_TEDGE* te : kvtest::edges_of(b)) {
                    if (kv_te_edge(te)) continue;
                    double d[2], a[2], e[2];
                    kv_domain((KV_OB*)te->pedge, d);
                    kv_eval1_0(d[0], (KV_OB*)te->pedge, a);
                    kv_eval1_0_left(d[1], (KV_OB*)te->pedge, e);
                    const int fixed = std::fabs(e[0] - a[0]) < std::fabs(e[1] - a[1]) ? 0 : 1;
                    poles.push_back({fixed, a[fixed]});
                }
        EXPECT_FALSE(poles.empty());
        auto on_pole = [&](const double* uv) {
            for (auto& p : poles)
                if (std::fabs(uv[p.first] - p.second) < 1e-9) return p.first;
            return -1;
        };
        int reaching = 0;
        for (KV_FACE* g : ring)
            for (KV_BOUNDARY* b : kvtest::bnds_of(g))
                for (KV_TEDGE* te : kvtest::edges_of(b)) {
                    if (!kv_te_edge(te)) continue;
                    double d[2], a[2], e[2];
                    kv_domain((KV_OB*)te->pedge, d);
                    kv_eval1_0(d[0], (KV_OB*)te->pedge, a);
                    kv_eval1_0_left(d[1], (KV_OB*)te->pedge, e);
                    const int fa = on_pole(a), fe = on_pole(e);
                    if (fa < 0 && fe < 0) continue;
                    ++reaching;
                    const int around = 1 - (fa >= 0 ? fa : fe);
                    double worst = 0;
                    for (int i = 0; i <= 40; ++i) {
                        double uv[2];
                        kv_eval1_0(d[0] + (d[1] - d[0]) * i / 40, (KV_OB*)te->pedge, uv);
                        worst = std::max(worst, std::fabs(uv[around] - a[around]));
                    }
                    EXPECT_LT(worst, 1e-6) << "edge from (" << a[0] << ", " << a[1] << ") to (" << e[0]
                                           << ", " << e[1] << ")";
                }
        EXPECT_GE(reaching, 4);
        check_pieces(ring);
        // The sectors between the cut angles and the seam's.
        std::vector<double> ang = seam;
        for (double a : c.cuts) ang.push_back(std::remainder(a, 2 * M_PI));
        std::sort(ang.begin(), ang.end());
        std::vector<double> want;
        for (size_t i = 0; i < ang.size(); ++i)
            want.push_back(c.k * (i + 1 < ang.size() ? ang[i + 1] - ang[i] : ang[0] + 2 * M_PI - ang[i]));
        std::sort(want.begin(), want.end());
        EXPECT_EQ(ring.size(), want.size());
        std::vector<double> got;
        for (KV_FACE* g : ring) got.push_back(area3d(g, 60));
        std::sort(got.begin(), got.end());
        for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
            EXPECT_NEAR(got[i], want[i], 0.01 * want[i]) << i;
        del(k);
        kvtest::free_face_ring(f);
    }
}

// Two vertical lines across the square at u = a and b as the two members
// of one curve of form -1.
KV_CURVE* two_members(double a, double b)
{
    KV_CURVE* c = polyline({a, -1, 0, a, 2, 0});
    KV_CURVE* d = polyline({b, -1, 0, b, 2, 0});
    KV_SPLINE* bs = d->bs0;
    d->bs0 = nullptr;
    d->nbs = 0;
    bs->prev = bs->next = c->bs0;
    c->bs0->next = c->bs0->prev = bs;
    c->nbs = 2;
    c->form = -1;
    del(d);
    return c;
}

TEST(FaceSplitTedl, Refusals)
{
    KV_FACE* f = unit_square(false);
    int nf = 5, ns = 5, err = 0;
    EXPECT_EQ(kv_face_apply_tedls(f, 1e-6, nullptr, 1, &nf, &ns, &err), -1);
    EXPECT_EQ(nf, 0);
    EXPECT_EQ(ns, 0);
    nf = ns = 5;
    EXPECT_EQ(kv_face_split_crvs_1(f, nullptr, nullptr, 1e-6, 1, &nf, &ns, &err), -1);
    EXPECT_EQ(nf + ns, 0);
    // A curve off the face: no cut.
    KV_CURVE* off = polyline({2, 2, 0, 3, 3, 0});
    EXPECT_EQ(kv_face_split_crvs_1(f, off, nullptr, 1e-6, 1, &nf, &ns, &err), -1);
    // Lists of unequal counts.
    KV_CURVE* two = two_members(0.2, 0.8);
    KV_CURVE* one = polyline({0.2, -1, 0, 0.2, 2, 0});
    EXPECT_EQ(kv_face_split_crvs_1(f, two, one, 1e-6, 1, &nf, &ns, &err), -1);
    EXPECT_EQ(kvtest::face_ring(f).size(), 1u);
    EXPECT_EQ(kvtest::edges_of(f->ob).size(), 4u);
    del(off);
    del(two);
    del(one);
    kvtest::free_face_ring(f);
}

// A curve of form -1 is the list of its members: each member a cut.
TEST(FaceSplitTedl, MemberListsAreCuts)
{
    KV_FACE* f = unit_square(false);
    KV_CURVE* a = two_members(0.25, 0.75);
    int nf = 0, ns = 0, err = 0;
    EXPECT_EQ(kv_face_split_crvs_1(f, a, nullptr, 1e-6, 1, &nf, &ns, &err), 2);
    std::vector<double> areas;
    for (KV_FACE* g : kvtest::face_ring(f)) areas.push_back(face_area(g));
    std::sort(areas.begin(), areas.end());
    ASSERT_EQ(areas.size(), 3u);
    EXPECT_NEAR(areas[0], 0.25, 1e-6);
    EXPECT_NEAR(areas[1], 0.25, 1e-6);
    EXPECT_NEAR(areas[2], 0.5, 1e-6);
    check_pieces(kvtest::face_ring(f));
    del(a);
    kvtest::free_face_ring(f);
}

// Kinks of 6 degrees split the cut (two cut edges between the pieces), 4
// do not (one).
TEST(FaceSplitTedl, KinksOfSixDegreesSplitFourDoNot)
{
    for (double deg : {6.0, 4.0}) {
        KV_FACE* f = unit_square(false);
        const double t = std::tan(deg * M_PI / 180);
        KV_CURVE* k = polyline({0.5, -0.5, 0, 0.5, 0.5, 0, 0.5 + t, 1.5, 0});
        int nf = 0, ns = 0, err = 0;
        EXPECT_EQ(kv_face_split_crvs_1(f, k, nullptr, 1e-6, 1, &nf, &ns, &err), 1);
        int cut = 0;
        for (KV_TEDGE* te : kvtest::edges_of(f->ob))
            if (te->gcon == 1) ++cut;
        EXPECT_EQ(cut, deg > 5 ? 2 : 1) << deg;
        EXPECT_NEAR(face_area(f), 0.5 + 0.125 * t, 1e-5) << deg;
        del(k);
        kvtest::free_face_ring(f);
    }
}

// Snapping: an end within the snap distance of a vertex lands on it and
// splits no edge; with a smaller distance the edge is split there.
TEST(FaceSplitTedl, EndNearAVertexSnapsOrSplits)
{
    for (double snap : {1e-5, 1e-6}) {
        SCOPED_TRACE(snap);
        KV_FACE* f = unit_square(false);
        const double e = 5e-6;
        KV_CURVE* k = polyline({-0.5 + e, -0.5, 0, 1.5 + e, 1.5, 0});
        int failed = 0;
        KV_TEDL* ring = kv_bld_tedl_crv_on_srf(f, nullptr, k, 1e-9, 1, &failed);
        ASSERT_NE(ring, nullptr);
        ASSERT_EQ(ring->next, ring);
        int nf = 0, ns = 0, err = 0;
        EXPECT_EQ(kv_face_split_tedl(f, snap, ring, &nf, &ns, &err), 1);
        const std::vector<KV_FACE*> r = kvtest::face_ring(f);
        ASSERT_EQ(r.size(), 2u);
        const size_t edges = kvtest::edges_of(r[0]->ob).size() + kvtest::edges_of(r[1]->ob).size();
        EXPECT_EQ(edges, snap > e ? 6u : 8u);
        // The cut's 3-D start on the vertex, or on the bottom edge at e.
        double P[3], d[2];
        kv_domain(ring->te->edge, d);
        kv_eval1_0(d[0], ring->te->edge, P);
        EXPECT_NEAR(P[0], snap > e ? 0.0 : e, 1e-12);
        EXPECT_NEAR(P[1], 0, 1e-12);
        // The boundary edges there meet the cut exactly, in 3-D and in the
        // plane.
        double uv[2], pd[2];
        kv_domain((KV_OB*)ring->te->pedge, pd);
        kv_eval1_0(pd[0], (KV_OB*)ring->te->pedge, uv);
        int meet = 0;
        for (KV_FACE* g : r)
            for (KV_TEDGE* te : kvtest::edges_of(g->ob)) {
                if (!te->edge || te->gcon == 1) continue;
                double xd[2], A[3], qd[2], a[2];
                kv_domain(te->edge, xd);
                kv_domain((KV_OB*)te->pedge, qd);
                for (int end = 0; end < 2; ++end) {
                    kv_eval1_0(xd[end], te->edge, A);
                    if (std::hypot(A[0] - P[0], A[1] - P[1], A[2] - P[2]) > 1e-9) continue;
                    ++meet;
                    EXPECT_EQ(A[0], P[0]);
                    EXPECT_EQ(A[1], P[1]);
                    EXPECT_EQ(A[2], P[2]);
                    kv_eval1_0(qd[te->revedge == 1 ? 1 - end : end], (KV_OB*)te->pedge, a);
                    EXPECT_EQ(a[0], uv[0]);
                    EXPECT_EQ(a[1], uv[1]);
                }
            }
        EXPECT_EQ(meet, 2);
        check_pieces(r);
        kv_free_tedl_list(&ring);
        del(k);
        kvtest::free_face_ring(f);
    }
}

// Free ends closer than the snap distance meet exactly; ends a third of
// the shortest cut apart or more never merge.
TEST(FaceSplitTedl, FreeEndsMeetWithinTheSnapDistance)
{
    struct Row {
        double gap, snap;
        bool meet;
    } rows[] = {{0.5e-3, 1e-3, true}, {0.05, 1.0, false}, {0.2, 1.0, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.gap);
        KV_FACE* f = unit_square(false);
        KV_CURVE* a = polyline({0.3, 0.5, 0, 0.5, 0.5, 0});
        KV_CURVE* b = polyline({0.5 + row.gap, 0.5, 0, 0.5 + row.gap, 0.6, 0});
        int failed = 0;
        KV_TEDL* ring = kv_bld_tedl_crv_on_srf(f, nullptr, a, 1e-9, 1, &failed);
        KV_TEDL* rb = kv_bld_tedl_crv_on_srf(f, nullptr, b, 1e-9, 1, &failed);
        kv_tedl_ring_join(rb, &ring);
        ASSERT_EQ(ring->next->next, ring);
        const int before = kv_tedl_snap_free_ends(ring, row.snap);
        EXPECT_EQ(before, row.meet ? 1 : 0);
        double P[3], Q[3], d[2], e[2];
        kv_domain(ring->te->edge, d);
        kv_domain(ring->next->te->edge, e);
        kv_eval1_0_left(d[1], ring->te->edge, P);
        kv_eval1_0(e[0], ring->next->te->edge, Q);
        if (row.meet) {
            EXPECT_EQ(std::hypot(P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]), 0.0);
            double uv[2], wv[2], pd[2], qd[2];
            kv_domain((KV_OB*)ring->te->pedge, pd);
            kv_domain((KV_OB*)ring->next->te->pedge, qd);
            kv_eval1_0_left(pd[1], (KV_OB*)ring->te->pedge, uv);
            kv_eval1_0(qd[0], (KV_OB*)ring->next->te->pedge, wv);
            EXPECT_EQ(uv[0], wv[0]);
            EXPECT_EQ(uv[1], wv[1]);
        } else {
            EXPECT_NEAR(Q[0] - P[0], row.gap, 1e-12);
        }
        kv_free_tedl_list(&ring);
        del(a);
        del(b);
        kvtest::free_face_ring(f);
    }
}

// A cut of one face of the cube: the edges it lands on are split with
// their twins in the neighbouring faces at the same point; the other faces
// are not cut, and a slit in another face is not counted.
TEST(FaceSplitTedl, FaceOfAShellOnly)
{
    KV_SHELL* sh = kvtest::cube_shell();
    std::vector<KV_FACE*> faces = kvtest::faces_of(sh);
    ASSERT_EQ(faces.size(), 6u);
    // The face on z = 0 and another one.
    KV_FACE* bottom = nullptr;
    for (KV_FACE* g : faces)
        if (g->box && g->box->max[2] < 1e-9) bottom = g;
    ASSERT_NE(bottom, nullptr);
    KV_FACE* other = bottom == faces[0] ? faces[1] : faces[0];
    // A slit in the other face, made first.
    {
        const auto od = dom(other);
        auto A = at(other, od[0] + 0.3 * (od[1] - od[0]), od[2] + 0.5 * (od[3] - od[2]));
        auto B = at(other, od[0] + 0.6 * (od[1] - od[0]), od[2] + 0.5 * (od[3] - od[2]));
        KV_CURVE* s = polyline({A[0], A[1], A[2], B[0], B[1], B[2]});
        int nf = 0, ns = 0, err = 0;
        EXPECT_EQ(kv_face_split_crvs_1(other, s, nullptr, 1e-6, 1, &nf, &ns, &err), 0);
        EXPECT_EQ(ns, 1);
        del(s);
    }
    std::map<KV_FACE*, size_t> counts;
    for (KV_FACE* g : faces) counts[g] = kvtest::edges_of(g->ob).size();
    KV_CURVE* k = polyline({0.5, -0.5, 0, 0.5, 1.5, 0});
    int nf = 0, ns = 0, err = 0;
    EXPECT_EQ(kv_face_split_crvs_1(bottom, k, nullptr, 1e-6, 1, &nf, &ns, &err), 1);
    EXPECT_EQ(ns, 0);
    EXPECT_EQ(kvtest::faces_of(sh).size(), 7u);
    KV_FACE* piece = bottom->next;
    EXPECT_EQ(kv_face_count_slits(bottom, piece->next), 0);
    EXPECT_EQ(kv_face_count_slits(other, other->next), 1);
    int neighbours_split = 0;
    for (KV_FACE* g : faces) {
        if (g == bottom) continue;
        const size_t now = kvtest::edges_of(g->ob).size();
        if (now == counts[g] + 1) {
            ++neighbours_split;
            // The twins of the split edges meet the cut at (0.5, 0 or 1, 0).
            for (KV_TEDGE* te : kvtest::edges_of(g->ob)) {
                if (!te->twin || (te->twin->owner->owner != bottom && te->twin->owner->owner != piece)) continue;
                double P[3], Q[3], d[2];
                KV_OB* X = kv_te_edge(te);
                kv_domain(X, d);
                kv_eval1_0(d[0], X, P);
                kv_eval1_0(d[1], X, Q);
                for (const double* R : {P, Q})
                    if (std::fabs(R[0] - 0.5) < 1e-6) {
                        EXPECT_NEAR(R[2], 0, 1e-12);
                        EXPECT_TRUE(std::fabs(R[1]) < 1e-12 || std::fabs(R[1] - 1) < 1e-12);
                    }
            }
        } else {
            EXPECT_EQ(now, counts[g]);
        }
    }
    EXPECT_EQ(neighbours_split, 2);
    for (KV_FACE* g : kvtest::faces_of(sh))
        for (KV_BOUNDARY* b : kvtest::bnds_of(g))
            for (KV_TEDGE* te : kvtest::edges_of(b)) {
                ASSERT_NE(te->twin, nullptr);
                EXPECT_EQ(te->twin->twin, te);
            }
    EXPECT_NEAR(face_area(bottom) + face_area(piece), 1.0, 1e-9);
    del(k);
    KV_OB* o = sh;
    kv_delete(&o);
}

// The corner test at (1, 0) of the unit square, between the bottom edge
// and the right one: cuts into the square pass, cuts out of it fail, a cut
// within 1 - cos <= 1.745e-4 (about 1.07 degrees) of a boundary direction
// is turned onto it (a tie: in).
TEST(FaceSplitTedl, CornerTest)
{
    KV_FACE* f = unit_square(false);
    KV_TEDGE* E = nullptr;
    for (KV_TEDGE* te : kvtest::edges_of(f->ob)) {
        double d[2], P[2];
        kv_domain((KV_OB*)te->pedge, d);
        kv_eval1_0_left(d[1], (KV_OB*)te->pedge, P);
        if (std::fabs(P[0] - 1) < 1e-12 && std::fabs(P[1]) < 1e-12) E = te;
    }
    ASSERT_NE(E, nullptr);
    struct Row {
        double dx, dy;
        int in;
    } rows[] = {{-1, 1, 1}, {-1, 0.01, 1}, {-0.01, 1, 1}, {1, -1, 0}, {1, 1, 0}, {-1, -0.05, 0},
                {-1, -1e-3, 1}, {-1, -0.01, 1}, {1e-3, 1, 1}, {0.01, 1, 1}, {0.05, 1, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.dx) + " " + std::to_string(r.dy));
        // Leaving the vertex (end 0), and arriving at it (end 1).
        KV_CURVE* out = polyline({1, 0, 0, 1 + 0.3 * r.dx, 0.3 * r.dy, 0});
        KV_CURVE* in = polyline({1 + 0.3 * r.dx, 0.3 * r.dy, 0, 1, 0, 0});
        kv_crv_drop_dim(out, 2);
        kv_crv_drop_dim(in, 2);
        EXPECT_EQ(kv_cut_in_corner(E, out, 0), r.in);
        EXPECT_EQ(kv_cut_in_corner(E, in, 1), r.in);
        del(out);
        del(in);
    }
    // At the vertex two edges end only once; the count stops at the first.
    KV_CURVE* c = polyline({1, 0, 0, 0.5, 0.5, 0});
    kv_crv_drop_dim(c, 2);
    EXPECT_EQ(kv_face_te_at_pt(f, c, 0, 1), E);
    EXPECT_EQ(kv_face_te_at_pt(f, c, 1, 1), nullptr);
    del(c);
    kvtest::free_face_ring(f);
}

// Region search: one region at once; of several, by the point test
// (boundary mode when the point lies on a loop), then the nearest edge.
TEST(FaceSplitTedl, FindFace)
{
    KV_FACE* f = unit_square(false);
    KV_CURVE* k = polyline({0.5, -0.5, 0, 0.5, 1.5, 0});
    int nf = 0, ns = 0, err = 0;
    ASSERT_EQ(kv_face_split_crvs_1(f, k, nullptr, 1e-6, 1, &nf, &ns, &err), 1);
    KV_FACE* g = f->next;
    auto cut_te = [](std::vector<double> uv) {
        KV_TEDGE* te = kvtest::line_edge(uv.data(), uv.data() + 2, nullptr);
        return te;
    };
    int code = 9;
    KV_TEDGE* left = cut_te({0.1, 0.2, 0.3, 0.4});
    KV_TEDGE* right = cut_te({0.7, 0.2, 0.9, 0.4});
    KV_TEDGE* on = cut_te({0.5, 0.1, 0.5, 0.9});
    KV_TEDGE* off = cut_te({3, 3, 4, 4});
    EXPECT_EQ(kv_tedl_find_face(f, f, left, &code), f);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(kv_tedl_find_face(g, f, left, &code), g);  // one region
    EXPECT_EQ(code, 1);
    EXPECT_EQ(kv_tedl_find_face(f, f, right, &code), g);
    EXPECT_EQ(code, 1);
    EXPECT_NE(kv_tedl_find_face(f, f, on, &code), nullptr);
    EXPECT_EQ(code, -1);
    // Off both: the nearest edge end to (3, 3, 0) decides, boundary mode.
    EXPECT_EQ(kv_tedl_find_face(f, f, off, &code), g);
    EXPECT_EQ(code, -1);
    for (KV_TEDGE* te : {left, right, on, off}) {
        KV_OB* o = te;
        kv_delete(&o);
    }
    del(k);
    kvtest::free_face_ring(f);
}

// An edge split that fails (its 3-D parameter outside the edge): -1, the
// edges as they were.
TEST(FaceSplitTedl, FailedEdgeSplit)
{
    KV_FACE* f = unit_square(false);
    KV_CURVE* k = polyline({0.5, -0.5, 0, 0.5, 1.5, 0});
    int failed = 0;
    KV_TEDL* ring = kv_bld_tedl_crv_on_srf(f, nullptr, k, 1e-6, 1, &failed);
    ASSERT_NE(ring, nullptr);
    ASSERT_NE(ring->ote0, nullptr);
    ring->t0 = 7;
    int nf = 3, ns = 3, err = 0;
    EXPECT_EQ(kv_face_split_tedl(f, 1e-9, ring, &nf, &ns, &err), -1);
    EXPECT_EQ(nf + ns, 0);
    EXPECT_EQ(kvtest::edges_of(f->ob).size(), 4u);
    EXPECT_EQ(kvtest::face_ring(f).size(), 1u);
    EXPECT_EQ(kv_tedl_split_ote(ring, ring, 0), 1);
    KV_TEDGE* te = ring->te;
    ring->te = nullptr;
    EXPECT_EQ(kv_tedl_split_ote(ring, ring, 1), 1);
    ring->te = te;
    kv_free_tedl_list(&ring);
    del(k);
    kvtest::free_face_ring(f);
}

TEST(FaceSplitTedl, SwapContents)
{
    KV_FACE* a = unit_square(false);
    KV_FACE* b = unit_square(true);
    KV_SURFACE* sa = a->srf;
    KV_BOUNDARY* ob = b->ob;
    kv_face_swap_contents(a, b);
    EXPECT_EQ(b->srf, sa);
    EXPECT_EQ(a->ob, ob);
    for (KV_FACE* g : {a, b})
        for (KV_BOUNDARY* bd : kvtest::bnds_of(g)) EXPECT_EQ(bd->owner, g);
    EXPECT_EQ(kvtest::bnds_of(a).size(), 2u);
    kvtest::free_face_ring(a);
    kvtest::free_face_ring(b);
}

}  // namespace fsplit_tedl_test

namespace fsplit_tedl_test {

// A cut whose 3-D end lies off the edge it lands on (here 1e-8 above it):
// the edge parts take the cut's end point exactly, in 3-D and in the plane.
TEST(FaceSplitTedl, SplitEdgePartsMeetTheCutEnd)
{
    KV_FACE* f = unit_square(false);
    KV_CURVE* k = polyline({0.5, -0.5, 0, 0.5, 1.5, 0});
    int failed = 0;
    KV_TEDL* ring = kv_bld_tedl_crv_on_srf(f, nullptr, k, 1e-9, 1, &failed);
    ASSERT_NE(ring, nullptr);
    const double moved[3] = {0.5, 1e-8, 1e-8};
    ASSERT_EQ(kv_crv_snap_end((KV_CURVE*)ring->te->edge, 0, 0, moved), 1);
    int nf = 0, ns = 0, err = 0;
    EXPECT_EQ(kv_face_split_tedl(f, 1e-9, ring, &nf, &ns, &err), 1);
    int meet = 0;
    for (KV_FACE* g : kvtest::face_ring(f))
        for (KV_TEDGE* te : kvtest::edges_of(g->ob)) {
            if (!te->edge || te->gcon == 1) continue;
            double xd[2], A[3];
            kv_domain(te->edge, xd);
            for (int end = 0; end < 2; ++end) {
                kv_eval1_0(xd[end], te->edge, A);
                if (std::hypot(A[0] - moved[0], A[1] - moved[1], A[2] - moved[2]) > 1e-6) continue;
                ++meet;
                EXPECT_EQ(A[0], moved[0]);
                EXPECT_EQ(A[1], moved[1]);
                EXPECT_EQ(A[2], moved[2]);
            }
        }
    EXPECT_EQ(meet, 2);
    kv_free_tedl_list(&ring);
    KV_OB* o = k;
    kv_delete(&o);
    kvtest::free_face_ring(f);
}

}  // namespace fsplit_tedl_test
